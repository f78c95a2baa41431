// The standard interfaces the suite implements or calls, with their standard IIDs.
#pragma once

#include "platform/com/Automation.h"

// Method order in this and the following interfaces is the vtable layout that callers use, so
// methods must not be reordered or inserted. The BSTRs handed out by the getters belong to the
// caller, who frees them with SysFreeString.
struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};
KRV_INTERFACE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119")

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  // The strings passed to these setters stay the caller's, unlike the BSTRs that the IErrorInfo
  // getters hand over.
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};
KRV_INTERFACE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119")

struct ISupportErrorInfo : IUnknown {
  // The answer is S_OK for yes and S_FALSE for no. Both count as success, so callers compare with
  // S_OK instead of using SUCCEEDED.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};
KRV_INTERFACE_IID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119")

struct IConnectionPointContainer;

// One live connection as IEnumConnections::Next returns it. pUnk carries a reference that the
// receiver must release, and dwCookie is the value Unadvise takes.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  // Returns S_FALSE when fewer than count items were left. fetched may be null only when count is
  // 1, because the caller otherwise cannot tell how many entries to release.
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** clone) = 0;
};
KRV_INTERFACE_IID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07")

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The connection point keeps its own reference to the sink until Unadvise gets the cookie back.
  // A sink that also holds its source forms a reference cycle until then.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};
KRV_INTERFACE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07")

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** clone) = 0;
};
KRV_INTERFACE_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07")

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  // The point returned carries a reference for the caller, who releases it apart from the
  // container.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
KRV_INTERFACE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07")

struct IEnumUnknown : IUnknown {
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** clone) = 0;
};
KRV_INTERFACE_IID(IEnumUnknown, "00000100-0000-0000-C000-000000000046")

struct IServiceProvider : IUnknown {
  // service names the provider wanted and iid the interface wanted on it. The object returned may
  // be another one than the object asked, so QueryInterface rules of identity do not link the two.
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** object) = 0;
};
KRV_INTERFACE_IID(IServiceProvider, "6D5140C1-7436-11CE-8034-00AA006009FA")

struct OLECMD {
  // cmdID is filled in by the caller and cmdf by the target, as a combination of OLECMDF bits.
  ULONG cmdID;
  DWORD cmdf;
};

// A variable-length structure: rgwz is only the first character of a buffer of cwBuf characters,
// so the caller allocates more than sizeof(OLECMDTEXT). The target reports the length it used in
// cwActual.
struct OLECMDTEXT {
  DWORD cmdtextf;
  ULONG cwActual;
  ULONG cwBuf;
  OLECHAR rgwz[1];
};

// These are bits to be combined: a command that can be run now reports 0x1 | 0x2 = 0x3.
inline constexpr DWORD OLECMDF_SUPPORTED = 0x1;
inline constexpr DWORD OLECMDF_ENABLED = 0x2;
inline constexpr DWORD OLECMDF_LATCHED = 0x4;
inline constexpr DWORD OLECMDF_NINCHED = 0x8;
inline constexpr DWORD OLECMDF_INVISIBLE = 0x10;
inline constexpr DWORD OLECMDF_DEFHIDEONCTXTMENU = 0x20;
inline constexpr DWORD OLECMDTEXTF_NONE = 0;
inline constexpr DWORD OLECMDTEXTF_NAME = 1;
inline constexpr DWORD OLECMDTEXTF_STATUS = 2;
// The execution options are alternatives, not bits: 3 asks for help and is not 1 and 2 together.
inline constexpr DWORD OLECMDEXECOPT_DODEFAULT = 0;
inline constexpr DWORD OLECMDEXECOPT_PROMPTUSER = 1;
inline constexpr DWORD OLECMDEXECOPT_DONTPROMPTUSER = 2;
inline constexpr DWORD OLECMDEXECOPT_SHOWHELP = 3;
// The literal does not fit a signed 32-bit value, hence the unsigned suffix and the cast. The set
// top bit makes FAILED true for it.
inline constexpr HRESULT OLECMDERR_E_DISABLED = static_cast<HRESULT>(0x80040101u);
inline constexpr HRESULT OLECMDERR_E_NOHELP = static_cast<HRESULT>(0x80040102u);
inline constexpr HRESULT OLECMDERR_E_CANCELED = static_cast<HRESULT>(0x80040103u);

struct IOleCommandTarget : IUnknown {
  virtual HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) = 0;
  virtual HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) = 0;
};
KRV_INTERFACE_IID(IOleCommandTarget, "B722BCCB-4E68-101B-A2BC-00AA00404770")

inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;
inline constexpr DWORD INTERFACE_USES_DISPEX = 0x4;
inline constexpr DWORD INTERFACE_USES_SECURITY_MANAGER = 0x8;

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  // mask selects the option bits to change and enabled gives their new values. With mask 0x3 and
  // enabled 0x1, bit 0x1 is set, bit 0x2 is cleared and the others stay.
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};
KRV_INTERFACE_IID(IObjectSafety, "CB5BDC81-93C1-11CF-8F20-00805F2CD064")

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
KRV_INTERFACE_IID(IPersist, "0000010C-0000-0000-C000-000000000046")

struct IStorage;  // platform/storage

// Calls follow a fixed order: InitNew or Load once, then Save, after which the object leaves the
// storage unwritten until SaveCompleted. After HandsOffStorage it holds no storage until
// SaveCompleted passes one. GetClassID, inherited, comes before IsDirty in the vtable.
struct IPersistStorage : IPersist {
  // S_OK means changed and S_FALSE unchanged, so SUCCEEDED does not tell them apart.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;
};
KRV_INTERFACE_IID(IPersistStorage, "0000010A-0000-0000-C000-000000000046")
