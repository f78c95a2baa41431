// The class library's OLE side: interface maps with nested interface parts, dispatch maps over
// the component runtime's dispatch tables, connection maps, class factories that put a class
// into a module's class table, the dispatch driver, OLE fonts, and the control container (the
// manager, containers and sites that host controls in a window, CWnd::CreateControl).
// Everything runs on the user-interface thread.
//
//   class CThing : public CCmdTarget {
//    public:
//     CThing() { EnableAutomation(); }
//     LONG GetValue() { return m_value; }
//     void SetValue(LONG v) { m_value = v; }
//     LONG m_value = 0;
//     DECLARE_DISPATCH_MAP()
//     DECLARE_OLECREATE(CThing)
//   };
//   BEGIN_DISPATCH_MAP(CThing, CCmdTarget)
//     DISP_PROPERTY_EX(CThing, "Value", GetValue, SetValue, VT_I4)   // dispid 1
//   END_DISPATCH_MAP()
//   IMPLEMENT_OLECREATE(CThing, "KRV.Thing", 0x12345678, 0x1234, 0x1234, 1, 2, 3, 4, 5, 6, 7, 8)
//   const platform::ClassEntry kClasses[] = {AFX_OLECREATE_ENTRY(CThing, "Thing Class")};
//   KRV_COMPONENT_MODULE(kClasses)
#pragma once

#include <cstdarg>
#include <exception>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "platform/com/OleInterfaces.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropExchange.h"

using LPOLEOBJECT = IOleObject*;
using LPOLECLIENTSITE = IOleClientSite*;
using LPOLEINPLACEOBJECT = IOleInPlaceObject*;
using LPOLEINPLACEACTIVEOBJECT = IOleInPlaceActiveObject*;
using LPOLEINPLACESITE = IOleInPlaceSite*;
using LPOLEINPLACEFRAME = IOleInPlaceFrame*;
using LPOLEINPLACEUIWINDOW = IOleInPlaceUIWindow*;
using LPFONTDISP = IFontDisp*;
using LPCLSID = CLSID*;
using LPSTORAGE = IStorage*;
using LPSTREAM = IStream*;
using LPPERSISTSTORAGE = IPersistStorage*;
using LPPROPERTYPAGESITE = IPropertyPageSite*;

// ---- Interface maps ----

#define DECLARE_INTERFACE_MAP()                         \
 protected:                                             \
  static const AFX_INTERFACEMAP* GetThisInterfaceMap(); \
                                                        \
 public:                                                \
  const AFX_INTERFACEMAP* GetInterfaceMap() const override;

#define BEGIN_INTERFACE_MAP(theClass, theBase)                                                \
  const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); } \
  const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap() {                                   \
    typedef theBase TheBaseClass;                                                             \
    _Pragma("GCC diagnostic push") _Pragma(                                                   \
        "GCC diagnostic ignored \"-Winvalid-offsetof\"") static const AFX_INTERFACEMAP_ENTRY _interfaceEntries[] = {
#define INTERFACE_PART(theClass, iid, localClass) {&(iid), offsetof(theClass, m_x##localClass)},
// An aggregate: the member theAggr is the IUnknown* of an inner object, asked for what the
// parts do not answer.
#define INTERFACE_AGGREGATE(theClass, theAggr) {nullptr, offsetof(theClass, theAggr)},
#define END_INTERFACE_MAP()                                                                                       \
  { nullptr, static_cast<size_t>(-1) }                                                                            \
  }                                                                                                               \
  ;                                                                                                               \
  _Pragma("GCC diagnostic pop") static const AFX_INTERFACEMAP interfaceMap = {&TheBaseClass::GetThisInterfaceMap, \
                                                                              &_interfaceEntries[0]};             \
  return &interfaceMap;                                                                                           \
  }

// A nested interface part: the class declares its members after BEGIN_INTERFACE_PART and
// implements IUnknown's three (usually through pThis->External...).
#define BEGIN_INTERFACE_PART(localClass, baseClass)             \
  class X##localClass : public baseClass {                      \
   public:                                                      \
    HRESULT QueryInterface(REFIID iid, void** object) override; \
    ULONG AddRef() override;                                    \
    ULONG Release() override;
#define BEGIN_INTERFACE_PART_DERIVE(localClass, baseClass) \
  class X##localClass : public baseClass {                 \
   public:
#define INIT_INTERFACE_PART(theClass, localClass)
#define INIT_INTERFACE_PART_DERIVE(theClass, localClass)
#define END_INTERFACE_PART(localClass) \
  }                                    \
  m_x##localClass;                     \
  friend class X##localClass;
#define END_INTERFACE_PART_OPTIONAL(localClass) END_INTERFACE_PART(localClass)

// In a part's member: pThis is the object that holds the part.
#define METHOD_PROLOGUE(theClass, localClass)                                                               \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") theClass* pThis = \
      reinterpret_cast<theClass*>(reinterpret_cast<BYTE*>(this) - offsetof(theClass, m_x##localClass));     \
  _Pragma("GCC diagnostic pop")(void) pThis;
#define METHOD_PROLOGUE_EX(theClass, localClass) METHOD_PROLOGUE(theClass, localClass)
#define METHOD_PROLOGUE_EX_(theClass, localClass) METHOD_PROLOGUE(theClass, localClass)

// A part's IUnknown members as the holding object's (the usual body of the three).
#define AFX_IMPLEMENT_PART_IUNKNOWN(theClass, localClass)                      \
  HRESULT theClass::X##localClass::QueryInterface(REFIID iid, void** object) { \
    METHOD_PROLOGUE(theClass, localClass)                                      \
    return pThis->ExternalQueryInterface(&iid, object);                        \
  }                                                                            \
  ULONG theClass::X##localClass::AddRef() {                                    \
    METHOD_PROLOGUE(theClass, localClass)                                      \
    return pThis->ExternalAddRef();                                            \
  }                                                                            \
  ULONG theClass::X##localClass::Release() {                                   \
    METHOD_PROLOGUE(theClass, localClass)                                      \
    return pThis->ExternalRelease();                                           \
  }

// Module states: one per process here, so entering one does nothing.
#ifndef AFX_MANAGE_STATE
#define AFX_MANAGE_STATE(state) static_cast<void>(state)
#endif
struct AFX_MODULE_STATE;
inline AFX_MODULE_STATE* AfxGetStaticModuleState() { return nullptr; }
inline AFX_MODULE_STATE* AfxGetModuleState() { return nullptr; }

// ---- Dispatch maps ----

namespace afx {

// One item of a dispatch map: a method, or a property's get and put. id DISPID_UNKNOWN: numbered
// by its place in the map (1, 2, ...; a base class's map one level up: (level << 16) | place).
struct DispItem {
  std::vector<platform::DispatchEntry> entries;
};

// The value of a dispatch argument as a C++ parameter of type P (numbers, BOOL, VARIANT_BOOL,
// BSTR, const char*, std::string, interfaces, VARIANT, VARIANT*).
template <class P>
struct DispArg {
  using Raw = std::remove_cv_t<std::remove_reference_t<P>>;
  static constexpr bool kIsText = std::is_same_v<Raw, const char*> || std::is_same_v<Raw, std::string>;
  struct Held {
    platform::Variant value;
    std::string text;
  };
  static HRESULT Load(const VARIANT& src, Held& held) {
    if constexpr (kIsText) {
      HRESULT hr = VariantChangeType(&held.value, &src, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      held.text = held.value.ToUtf8();
      return S_OK;
    } else {
      return platform::detail::InArg<P>::Load(src, held.value);
    }
  }
  static decltype(auto) Pass(Held& held) {
    if constexpr (std::is_same_v<Raw, const char*>)
      return static_cast<const char*>(held.text.c_str());
    else if constexpr (std::is_same_v<Raw, std::string>)
      return static_cast<const std::string&>(held.text);
    else
      return platform::detail::InArg<P>::Pass(held.value);
  }
};

// A C++ result stored into a VARIANT of type vt (VT_EMPTY: its natural type). A BSTR result is
// taken over.
template <class R>
HRESULT StoreResult(R&& value, VARTYPE vt, VARIANT* out) {
  using Raw = std::remove_cv_t<std::remove_reference_t<R>>;
  platform::Variant v;
  if constexpr (std::is_same_v<Raw, BSTR>) {
    v.vt = VT_BSTR;
    v.bstrVal = value;
  } else if constexpr (std::is_same_v<Raw, VARIANT> || std::is_same_v<Raw, platform::Variant>) {
    v = static_cast<const VARIANT&>(value);
  } else if constexpr (std::is_pointer_v<Raw> && std::is_base_of_v<IUnknown, std::remove_pointer_t<Raw>>) {
    // Interface results are handed over with the reference the member gave.
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<Raw>>) {
      v.vt = VT_DISPATCH;
      v.pdispVal = value;
    } else {
      v.vt = VT_UNKNOWN;
      v.punkVal = value;
    }
  } else if constexpr (std::is_same_v<Raw, BOOL>) {
    v = platform::Variant(static_cast<int32_t>(value));
    if (vt == VT_EMPTY) vt = VT_BOOL;
  } else {
    v = platform::Variant(value);
  }
  if (vt != VT_EMPTY && vt != VT_VARIANT && v.vt != vt) {
    HRESULT hr = v.ChangeType(vt);
    if (FAILED(hr)) return hr;
  }
  if (out == nullptr) return S_OK;
  return v.Detach(out);
}

HRESULT DispCallFailed();  // the current exception as a failed HRESULT with error info

template <class C, class R, class... P, size_t... K>
HRESULT CallMember(C* self, R (C::*fn)(P...), DISPPARAMS* params, UINT first, VARTYPE vtRet, VARIANT* result,
                   UINT* argErr, bool* called, std::index_sequence<K...>) {
  std::tuple<typename DispArg<P>::Held...> held;
  const UINT given = params->cArgs;
  HRESULT hr = S_OK;
  // rgvarg holds the arguments last first; a put's value (first == 1) is rgvarg[0].
  ((hr = SUCCEEDED(hr) ? DispArg<P>::Load(params->rgvarg[given - 1 - K], std::get<K>(held)) : hr,
    (FAILED(hr) && argErr) ? (void)(*argErr = given - 1 - static_cast<UINT>(K)) : (void)0),
   ...);
  (void)first;
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  *called = true;
  try {
    if constexpr (std::is_void_v<R>) {
      (self->*fn)(DispArg<P>::Pass(std::get<K>(held))...);
      return S_OK;
    } else {
      return StoreResult((self->*fn)(DispArg<P>::Pass(std::get<K>(held))...), vtRet, result);
    }
  } catch (...) {
    return DispCallFailed();
  }
}

template <class C, class R, class... P>
platform::DispatchEntry MemberEntry(const char* name, DISPID id, platform::DispKind kind, R (C::*fn)(P...),
                                    VARTYPE vtRet) {
  platform::DispatchEntry e{name, id, kind, {}};
  e.invoke = [fn, vtRet](void* object, DISPPARAMS* params, VARIANT* result, UINT* argErr, bool* called) -> HRESULT {
    if (params == nullptr) return E_INVALIDARG;
    if (params->cArgs != sizeof...(P)) return DISP_E_BADPARAMCOUNT;
    C* self = static_cast<C*>(static_cast<CCmdTarget*>(object));
    return CallMember(self, fn, params, 0, vtRet, result, argErr, called, std::index_sequence_for<P...>{});
  };
  return e;
}

template <class C, class R, class... P>
DispItem DispFunction(const char* name, DISPID id, R (C::*fn)(P...), VARTYPE vtRet) {
  return {{MemberEntry(name, id, platform::DispKind::Method, fn, vtRet)}};
}

// A property of get and set members; a null member leaves that side out.
template <class C, class G, class S>
DispItem DispPropertyEx(const char* name, DISPID id, G get, S set, VARTYPE vt) {
  DispItem item;
  if constexpr (!std::is_null_pointer_v<G>)
    item.entries.push_back(MemberEntry(name, id, platform::DispKind::Get, get, vt));
  if constexpr (!std::is_null_pointer_v<S>)
    item.entries.push_back(MemberEntry(name, id, platform::DispKind::Put, set, VT_EMPTY));
  return item;
}

// A property kept in a member variable; `changed` (may be null) is called after a put.
template <class C, class T>
DispItem DispPropertyMember(const char* name, DISPID id, T C::*member, void (C::*changed)(), VARTYPE vt) {
  DispItem item;
  platform::DispatchEntry get{name, id, platform::DispKind::Get, {}};
  get.invoke = [member, vt](void* object, DISPPARAMS* params, VARIANT* result, UINT*, bool* called) -> HRESULT {
    if (params != nullptr && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    C* self = static_cast<C*>(static_cast<CCmdTarget*>(object));
    *called = true;
    if constexpr (std::is_same_v<T, std::string>)
      return StoreResult(platform::Variant(self->*member), vt, result);
    else
      return StoreResult(self->*member, vt, result);
  };
  platform::DispatchEntry put{name, id, platform::DispKind::Put, {}};
  put.invoke = [member, changed](void* object, DISPPARAMS* params, VARIANT*, UINT* argErr, bool* called) -> HRESULT {
    if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    C* self = static_cast<C*>(static_cast<CCmdTarget*>(object));
    using Arg = std::conditional_t<std::is_same_v<T, std::string>, std::string, T>;
    typename DispArg<Arg>::Held held;
    if (FAILED(DispArg<Arg>::Load(params->rgvarg[0], held))) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    *called = true;
    self->*member = DispArg<Arg>::Pass(held);
    if (changed != nullptr) (self->*changed)();
    return S_OK;
  };
  item.entries = {std::move(get), std::move(put)};
  return item;
}

}  // namespace afx

struct AFX_DISPMAP {
  const AFX_DISPMAP* (*pfnGetBaseMap)();
  std::vector<afx::DispItem> items;
};

// The dispatch table of an object's dispatch maps (its own and its bases'), built once per map.
const platform::DispatchTable& AfxDispatchTableOf(const AFX_DISPMAP* map);

#define DECLARE_DISPATCH_MAP()                    \
 protected:                                       \
  static const AFX_DISPMAP* GetThisDispatchMap(); \
                                                  \
 public:                                          \
  const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                        \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
  const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                  \
    typedef baseClass TheBaseClass;                                                    \
    static const AFX_DISPMAP dispatchMap {                                             \
      &TheBaseClass::GetThisDispatchMap, {
#define END_DISPATCH_MAP() \
  }                        \
  }                        \
  ;                        \
  return &dispatchMap;     \
  }

// The parameter and result type lists of the entries (VTS_*) are given as in the class library;
// the member's own signature decides the conversions.
#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams) \
  ::afx::DispFunction(szExternalName, DISPID_UNKNOWN, &theClass::pfnMember, vtRetVal),
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams) \
  ::afx::DispFunction(szExternalName, dispid, &theClass::pfnMember, vtRetVal),
#define DISP_PROPERTY_EX(theClass, szExternalName, pfnGet, pfnSet, vtPropType) \
  ::afx::DispPropertyEx<theClass>(szExternalName, DISPID_UNKNOWN, &theClass::pfnGet, &theClass::pfnSet, vtPropType),
#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType) \
  ::afx::DispPropertyEx<theClass>(szExternalName, dispid, &theClass::pfnGet, &theClass::pfnSet, vtPropType),
#define DISP_PROPERTY(theClass, szExternalName, memberName, vtPropType)                      \
  ::afx::DispPropertyMember<theClass>(szExternalName, DISPID_UNKNOWN, &theClass::memberName, \
                                      static_cast<void (theClass::*)()>(nullptr), vtPropType),
#define DISP_PROPERTY_ID(theClass, szExternalName, dispid, memberName, vtPropType)   \
  ::afx::DispPropertyMember<theClass>(szExternalName, dispid, &theClass::memberName, \
                                      static_cast<void (theClass::*)()>(nullptr), vtPropType),
#define DISP_PROPERTY_NOTIFY(theClass, szExternalName, memberName, pfnAfterSet, vtPropType)                          \
  ::afx::DispPropertyMember<theClass>(szExternalName, DISPID_UNKNOWN, &theClass::memberName, &theClass::pfnAfterSet, \
                                      vtPropType),
#define DISP_PROPERTY_NOTIFY_ID(theClass, szExternalName, dispid, memberName, pfnAfterSet, vtPropType)       \
  ::afx::DispPropertyMember<theClass>(szExternalName, dispid, &theClass::memberName, &theClass::pfnAfterSet, \
                                      vtPropType),

// Parameter lists of the dispatch driver and FireEvent: one character per argument.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"  // const char* (UTF-8)
#define VTS_DISPATCH "\x09"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"     // BOOL
#define VTS_VARIANT "\x0C"  // const VARIANT*
#define VTS_UNKNOWN "\x0D"
#define VTS_UI1 "\x11"
#define VTS_COLOR VTS_I4
#define VTS_HANDLE VTS_I4

// ---- Connection maps ----

struct AFX_CONNECTIONMAP {
  const AFX_CONNECTIONMAP* (*pfnGetBaseMap)();
  std::vector<const IID*> iids;
};

#define DECLARE_CONNECTION_MAP()                          \
 protected:                                               \
  static const AFX_CONNECTIONMAP* GetThisConnectionMap(); \
                                                          \
 public:                                                  \
  const AFX_CONNECTIONMAP* GetConnectionMap() const override;
#define BEGIN_CONNECTION_MAP(theClass, theBase)                                                  \
  const AFX_CONNECTIONMAP* theClass::GetConnectionMap() const { return GetThisConnectionMap(); } \
  const AFX_CONNECTIONMAP* theClass::GetThisConnectionMap() {                                    \
    typedef theBase TheBaseClass;                                                                \
    static const AFX_CONNECTIONMAP connectionMap {                                               \
      &TheBaseClass::GetThisConnectionMap, {
#define CONNECTION_PART(theClass, iid, localClass) &(iid),
#define END_CONNECTION_MAP() \
  }                          \
  }                          \
  ;                          \
  return &connectionMap;     \
  }
// The connection point of an event interface of the map (EnableConnections made it); null when
// the map has none. Fire dispatch events with Fire, custom ones with ForEachSink.
platform::DispEventSource* AfxGetConnectionPoint(CCmdTarget* target, REFIID iid);
// Adds a connection point for an event interface outside the maps (connections are enabled).
platform::DispEventSource* AfxAddConnectionPoint(CCmdTarget* target, REFIID iid);

// ---- Exceptions ----

class COleException : public CException {
 public:
  explicit COleException(SCODE sc = E_FAIL) : m_sc(sc) {}
  const char* what() const noexcept override { return "OLE exception"; }
  static SCODE Process(const std::exception* e);
  SCODE m_sc;
};

// A failed call through IDispatch: the code, the text and the HRESULT of the callee.
class COleDispatchException : public CException {
 public:
  COleDispatchException(const std::string& description, UINT helpId, WORD code)
      : m_wCode(code), m_strDescription(description), m_dwHelpContext(helpId) {}
  const char* what() const noexcept override { return "OLE dispatch exception"; }
  WORD m_wCode;
  SCODE m_scError = S_OK;
  std::string m_strSource;
  std::string m_strDescription;
  std::string m_strHelpFile;
  DWORD m_dwHelpContext;
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT helpId = 0);

// ---- Class factories ----

class COleObjectFactory {
 public:
  constexpr COleObjectFactory(REFCLSID clsid, CCmdTarget* (*create)(), BOOL multiInstance, LPCSTR progId)
      : m_clsid(clsid), m_pfnCreate(create), m_bMultiInstance(multiInstance), m_lpszProgID(progId) {}
  // A new object of the class: aggregated (iid IUnknown only) when outer is given.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) const;
  REFCLSID GetClassID() const { return m_clsid; }

  CLSID m_clsid;
  CCmdTarget* (*m_pfnCreate)();
  BOOL m_bMultiInstance;
  LPCSTR m_lpszProgID;
};

// Creates an object of a command-target class for a class table (or a factory).
HRESULT AfxOleCreateObject(CCmdTarget* (*create)(), IUnknown* outer, REFIID iid, void** object);
// An object a class table made: it holds its module (DllCanUnloadNow) while it lives.
template <class T>
class AfxModuleLocked final : public T {
 public:
  AfxModuleLocked() { platform::LockModule(); }
  ~AfxModuleLocked() override { platform::UnlockModule(); }
};
template <class T>
HRESULT AfxOleCreatorOf(IUnknown* outer, REFIID iid, void** object) {
  return AfxOleCreateObject([]() -> CCmdTarget* { return new AfxModuleLocked<T>; }, outer, iid, object);
}

#define DECLARE_OLECREATE(class_name)     \
 public:                                  \
  static const COleObjectFactory factory; \
  static const GUID guid;

#define IMPLEMENT_OLECREATE(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                    \
  const COleObjectFactory class_name::factory(                                                    \
      class_name::guid, []() -> CCmdTarget* { return new AfxModuleLocked<class_name>; }, FALSE, external_name);
#define DECLARE_OLECREATE_EX(class_name) DECLARE_OLECREATE(class_name)
#define IMPLEMENT_OLECREATE_EX(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  IMPLEMENT_OLECREATE(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
// No type libraries: the type library declarations of a class say nothing.
#define DECLARE_OLETYPELIB(class_name)
#define IMPLEMENT_OLETYPELIB(class_name, tlid, wVerMajor, wVerMinor)
// The class's row of the module's class table (KRV_COMPONENT_MODULE): it registers and creates by
// CLSID and ProgID like any component class.
#define AFX_OLECREATE_ENTRY(class_name, description_text)                                                   \
  ::platform::ClassEntry {                                                                                  \
    .clsid = class_name::guid, .progId = class_name::factory.m_lpszProgID, .description = description_text, \
    .create = &AfxOleCreatorOf<class_name>, .threadingModel = "Apartment"                                   \
  }

// ---- The dispatch driver ----

// Calls an IDispatch by id. A failed call throws COleDispatchException (the callee's exception
// info) or COleException.
class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease = TRUE)
      : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}
  COleDispatchDriver(const COleDispatchDriver& other);
  COleDispatchDriver& operator=(const COleDispatchDriver& other);
  ~COleDispatchDriver() { ReleaseDispatch(); }

  BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
  BOOL CreateDispatch(LPCSTR progId, COleException* error = nullptr);
  void AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
  LPDISPATCH DetachDispatch();
  void ReleaseDispatch();

  // Results: VT_I2 short*, VT_I4 LONG*, VT_R4 float*, VT_R8 double*, VT_BOOL BOOL*, VT_BSTR
  // std::string*, VT_DISPATCH LPDISPATCH*, VT_UNKNOWN LPUNKNOWN*, VT_VARIANT VARIANT*, VT_UI1
  // BYTE*, VT_EMPTY none. Arguments by the VTS_ list.
  void InvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...);
  void InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, va_list args);
  void GetProperty(DISPID id, VARTYPE vtProp, void* value) const;
  // The value follows as in a variable argument list; the list itself starts after a promoted
  // word (a va_list may not start after a VARTYPE).
  template <typename... Value>
  void SetProperty(DISPID id, VARTYPE vtProp, Value... value) {
    SetPropertyList(id, vtProp, value...);
  }
  void SetPropertyList(DISPID id, UINT vtProp, ...);

  operator LPDISPATCH() const { return m_lpDispatch; }

  LPDISPATCH m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;
};

// The arguments of a VTS_ list as variants (first argument first).
std::vector<platform::Variant> AfxArgsFromList(const BYTE* paramInfo, va_list args);

// ---- OLE fonts ----

struct FONTDESC {
  UINT cbSizeofstruct;
  LPOLESTR lpstrName;
  CY cySize;  // points in ten-thousandths
  SHORT sWeight;
  SHORT sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};
using LPFONTDESC = FONTDESC*;

// An IFont (and IFontDisp: Name, Size, Bold, Italic, Underline, Strikethrough, Weight, Charset)
// whose get_hFont is a layer font made from the description.
HRESULT OleCreateFontIndirect(LPFONTDESC desc, REFIID iid, LPVOID* font);

// An OLE colour as a COLORREF: a system colour (0x80000000 | index) through GetSysColor, an RGB
// value as it is; the palette is not used. E_INVALIDARG for an unknown system colour or type.
HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE palette, COLORREF* result);

// The rich text font of the text object model; only the members the framework calls, in their
// order. Booleans are tomTrue (-1) or tomFalse (0).
struct ITextFont : IDispatch {
  virtual HRESULT SetBackColor(LONG colour) = 0;
  virtual HRESULT SetBold(LONG value) = 0;
  virtual HRESULT SetForeColor(LONG colour) = 0;
  virtual HRESULT SetItalic(LONG value) = 0;
  virtual HRESULT SetName(BSTR name) = 0;
  virtual HRESULT SetSize(float size) = 0;
  virtual HRESULT SetStrikeThrough(LONG value) = 0;
  virtual HRESULT SetUnderline(LONG value) = 0;
  virtual HRESULT SetWeight(LONG weight) = 0;
};
KRV_INTERFACE_IID(ITextFont, "8CC497C3-A1DF-11CE-8098-00AA0047BE5D")

namespace platform {

// The user's decimal separator: the LC_NUMERIC locale's ("." in a program that sets none).
char UserDecimalSeparator();

// Makes UserDecimalSeparator answer `separator` while it lives (for tests).
class ScopedDecimalSeparator {
 public:
  explicit ScopedDecimalSeparator(char separator);
  ~ScopedDecimalSeparator();
  ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
  ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

 private:
  char m_previous;
};

}  // namespace platform

// ---- Sites and containers ----

class COleControlSite;
class COleControlContainer;

// One entry of a container's list: a control's site or a plain child window.
class COleControlSiteOrWnd {
 public:
  COleControlSiteOrWnd() = default;
  explicit COleControlSiteOrWnd(COleControlSite* site);
  explicit COleControlSiteOrWnd(HWND hwnd) : m_hWnd(hwnd) {}
  HWND m_hWnd = nullptr;
  COleControlSite* m_pSite = nullptr;
  BOOL m_bAutoRadioButton = FALSE;
};

// Makes the containers and sites of windows that host controls.
class COccManager {
 public:
  virtual ~COccManager() = default;
  virtual COleControlContainer* CreateContainer(CWnd* wnd);
  virtual COleControlSite* CreateSite(COleControlContainer* container);
  // The keyboard interface of a dialog holding controls; the default is the dialog manager's.
  virtual BOOL IsDialogMessage(CWnd* dialog, LPMSG msg);
};

// Lets windows host controls, through `manager` (null: the library's own).
void AfxEnableControlContainer(COccManager* manager = nullptr);
COccManager* AfxGetOccManager();

class COleControlContainer : public CCmdTarget {
 public:
  explicit COleControlContainer(CWnd* wnd);
  ~COleControlContainer() override;

  // A control's site in the window: created, activated in place at rect, the site kept. The
  // HRESULT of the site's creation when it failed (no site kept).
  virtual BOOL CreateControl(CWnd* wndCtrl, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, UINT id,
                             COleControlSite** site = nullptr, HRESULT* failure = nullptr);
  // The ambient property `id` for a site; FALSE when the container has none.
  virtual BOOL GetAmbientProp(COleControlSite* site, DISPID id, VARIANT* value);
  // The ambient font from a layer font (null: the window's font).
  void CreateOleFont(CFont* font);
  COleControlSite* FindItem(UINT id) const;
  void OnUIActivate(COleControlSite* site);
  void OnUIDeactivate(COleControlSite* site);
  // Takes a site out and deletes it (the control is closed and released).
  void DestroySite(COleControlSite* site);

  CWnd* m_pWnd;
  std::map<HWND, COleControlSite*> m_siteMap;
  std::list<COleControlSiteOrWnd*> m_listSitesOrWnds;
  COleControlSite* m_pSiteUIActive = nullptr;
  COleControlSite* m_pSiteFocus = nullptr;
  COLORREF m_crBack;
  COLORREF m_crFore;
  LPFONTDISP m_pOleFont = nullptr;

  BEGIN_INTERFACE_PART(OleIPFrame, IOleInPlaceFrame)
  HRESULT GetWindow(HWND* hwnd) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT GetBorder(LPRECT border) override;
  HRESULT RequestBorderSpace(LPCBORDERWIDTHS widths) override;
  HRESULT SetBorderSpace(LPCBORDERWIDTHS widths) override;
  HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
  HRESULT InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
  HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
  HRESULT RemoveMenus(HMENU shared) override;
  HRESULT SetStatusText(LPCOLESTR text) override;
  HRESULT EnableModeless(BOOL enable) override;
  HRESULT TranslateAccelerator(MSG* msg, WORD id) override;
  END_INTERFACE_PART(OleIPFrame)

  BEGIN_INTERFACE_PART(OleContainer, IOleContainer)
  HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** moniker) override;
  HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) override;
  HRESULT LockContainer(BOOL lock) override;
  END_INTERFACE_PART(OleContainer)

  DECLARE_INTERFACE_MAP()
};

class COleControlSite : public CCmdTarget {
 public:
  explicit COleControlSite(COleControlContainer* container);
  ~COleControlSite() override;

  // Creates the control (CoCreateInstance), sets this site, activates it in place at rect as a
  // child of the container's window with the id and the style's WS_TABSTOP, WS_GROUP,
  // WS_DISABLED and WS_VISIBLE, and ties wndCtrl (may be null) to its window. The creation's
  // HRESULT (REGDB_E_CLASSNOTREG for a class that is not registered: nothing is kept).
  virtual HRESULT CreateControl(CWnd* wndCtrl, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT* rect,
                                UINT id);
  // Closes the control (its window goes) and releases it.
  virtual void DestroyControl();
  virtual HRESULT DoVerb(LONG verb, LPMSG msg = nullptr);
  void GetControlInfo();
  virtual BOOL IsWindowlessActive() const { return FALSE; }
  DWORD GetStyle() const;
  void MoveWindow(int x, int y, int width, int height);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void SetFocus();
  void InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, va_list args);
  void GetProperty(DISPID id, VARTYPE vtProp, void* value) const;
  void SetPropertyV(DISPID id, VARTYPE vtProp, va_list args);
  // Where the control is, in the container window's client coordinates.
  void SetObjectRects(const RECT& rect);

  COleControlContainer* m_pCtrlCont;
  HWND m_hWnd = nullptr;
  CWnd* m_pWndCtrl = nullptr;
  UINT m_nID = 0;
  CRect m_rect;
  CLSID m_clsid{};
  DWORD m_dwStyle = 0;
  DWORD m_dwMiscStatus = 0;
  CONTROLINFO m_ctlInfo{};
  LPOLEOBJECT m_pObject = nullptr;
  LPOLEINPLACEOBJECT m_pInPlaceObject = nullptr;
  LPOLEINPLACEACTIVEOBJECT m_pActiveObject = nullptr;
  COleDispatchDriver m_dispDriver;
  BOOL m_bInPlaceActive = FALSE;
  BOOL m_bUIActive = FALSE;
  BOOL m_bIsWindowless = FALSE;

  BEGIN_INTERFACE_PART(OleClientSite, IOleClientSite)
  HRESULT SaveObject() override;
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT GetContainer(IOleContainer** container) override;
  HRESULT ShowObject() override;
  HRESULT OnShowWindow(BOOL show) override;
  HRESULT RequestNewObjectLayout() override;
  END_INTERFACE_PART(OleClientSite)

  BEGIN_INTERFACE_PART(OleIPSite, IOleInPlaceSiteWindowless)
  HRESULT GetWindow(HWND* hwnd) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT CanInPlaceActivate() override;
  HRESULT OnInPlaceActivate() override;
  HRESULT OnUIActivate() override;
  HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                           LPOLEINPLACEFRAMEINFO frameInfo) override;
  HRESULT Scroll(SIZE extent) override;
  HRESULT OnUIDeactivate(BOOL undoable) override;
  HRESULT OnInPlaceDeactivate() override;
  HRESULT DiscardUndoState() override;
  HRESULT DeactivateAndUndo() override;
  HRESULT OnPosRectChange(LPCRECT pos) override;
  HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override;
  HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) override;
  HRESULT RequestUIActivate() override;
  HRESULT CanWindowlessActivate() override;
  HRESULT GetCapture() override;
  HRESULT SetCapture(BOOL capture) override;
  HRESULT GetFocus() override;
  HRESULT SetFocus(BOOL focus) override;
  HRESULT GetDC(LPCRECT rect, DWORD flags, HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT InvalidateRect(LPCRECT rect, BOOL erase) override;
  HRESULT InvalidateRgn(HRGN region, BOOL erase) override;
  HRESULT ScrollRect(INT dx, INT dy, LPCRECT scroll, LPCRECT clip) override;
  HRESULT AdjustRect(LPRECT rect) override;
  HRESULT OnDefWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  END_INTERFACE_PART(OleIPSite)

  BEGIN_INTERFACE_PART(OleControlSite, IOleControlSite)
  HRESULT OnControlInfoChanged() override;
  HRESULT LockInPlaceActive(BOOL lock) override;
  HRESULT GetExtendedControl(IDispatch** control) override;
  HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
  HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) override;
  HRESULT OnFocus(BOOL gotFocus) override;
  HRESULT ShowPropertyFrame() override;
  END_INTERFACE_PART(OleControlSite)

  // The ambient properties (IDispatch): the container's answers.
  BEGIN_INTERFACE_PART(AmbientProps, IDispatch)
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;
  END_INTERFACE_PART(AmbientProps)

  DECLARE_INTERFACE_MAP()

 private:
  void ReleaseObject();
};

// ---- Property exchange ----

BOOL PX_Short(CPropExchange* px, const char* name, short& value, short defaultValue = 0);
BOOL PX_Long(CPropExchange* px, const char* name, LONG& value, LONG defaultValue = 0);
BOOL PX_ULong(CPropExchange* px, const char* name, ULONG& value, ULONG defaultValue = 0);
BOOL PX_Bool(CPropExchange* px, const char* name, BOOL& value, BOOL defaultValue = FALSE);
BOOL PX_Double(CPropExchange* px, const char* name, double& value, double defaultValue = 0);
BOOL PX_Float(CPropExchange* px, const char* name, float& value, float defaultValue = 0);
BOOL PX_String(CPropExchange* px, const char* name, std::string& value, const std::string& defaultValue = {});
BOOL PX_Color(CPropExchange* px, const char* name, OLE_COLOR& value, OLE_COLOR defaultValue = 0);

// A control's properties as named values in a stream (the layer's own record format: per
// property the name, the type and the value, little endian), for controls that keep their
// properties in a storage's "Contents" stream or in a stream of their container.
struct AfxPropRecord {
  std::string name;
  platform::Variant value;
};
HRESULT AfxWritePropRecords(IStream* stream, const std::vector<AfxPropRecord>& records);
HRESULT AfxReadPropRecords(IStream* stream, std::vector<AfxPropRecord>& records);
// The exchange over such records: loading reads from `records`, saving appends to them.
class CRecordPropExchange : public CPropExchange {
 public:
  CRecordPropExchange(std::vector<AfxPropRecord>& records, BOOL loading) : m_records(records) { m_bLoading = loading; }
  BOOL ExchangeProp(const char* name, VARTYPE type, void* value, const void* defaultValue = nullptr) override;
  BOOL ExchangeBlobProp(const char*, BYTE**, const BYTE* = nullptr) override { return FALSE; }
  BOOL ExchangeFontProp(const char*, CFontHolder&, const FONTDESC*, IDispatch*) override { return FALSE; }
  BOOL ExchangePersistentProp(const char*, IUnknown**, REFIID, IUnknown*) override { return FALSE; }

 private:
  std::vector<AfxPropRecord>& m_records;
};
