// The debugger host that runs the components, as far as the framework calls it: its GUI frame,
// its target state, its other objects known by identifier, and the framework's own faces that the
// host calls (command handlers, GUI control items and the menu-items container). The host is not
// part of the suite; every operation not named here is its own business.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/Module.h"

struct IStorage;
class CFindStringArray;
struct tagOleGuiCtrlEntry;

// The phase in which a GUI item is inserted: 0 at start-up, later phases as the host chooses.
// Its values belong to the host; the framework passes them through.
enum tagGUIInitOrderEntry : LONG {};
// Global GUI commands to GUI control handlers; values of the host.
enum GBLOLEGUICMDS : DWORD {};

// The host's GUI frame. Items are known by the local id under which they were registered; a
// result below 0 means not done.
struct IGUIFrame : IUnknown {
  virtual HRESULT RegisterCommandItem(ULONG localId, ULONG commandId, IUnknown* owner, const GUID* group,
                                      IUnknown* guiObject) = 0;
  virtual HRESULT InsertMenuAndToolbarItem(ULONG localId, LONG category, LONG stringId, HMODULE module) = 0;
  virtual HRESULT InsertMenuItem(ULONG localId, LONG category, LONG stringId, HMODULE module) = 0;
  virtual HRESULT InsertToolbarItem(ULONG localId, LONG category, LONG stringId, HMODULE module) = 0;
  // Removes everything the frame holds under the local id.
  virtual HRESULT RemoveCommandItem(ULONG localId) = 0;
  virtual HRESULT InsertControlItem(ULONG localId, ULONG toolbarCategory, LONG width, BSTR clsid) = 0;
  // Creates a view of the item's view server: the view server without a reference (the host
  // owns its views) and the view's settings storage with one reference for the caller.
  virtual HRESULT AddViewServer(ULONG guiItemId, IUnknown** viewServer, IStorage** storage) = 0;
  virtual HRESULT PopupViewServer(ULONG guiItemId, IUnknown* viewServer) = 0;
  virtual HRESULT UnloadViewServer(ULONG guiItemId, IUnknown* viewServer) = 0;
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT SetItemTextPart2(ULONG localId, BSTR text) = 0;
  virtual HRESULT SetItemTextPart1(ULONG localId, BSTR text) = 0;
  virtual HRESULT GetViewServerWithFocus(ULONG guiItemId, IUnknown** viewServer) = 0;
  // A null owner withdraws the recently-used file command.
  virtual HRESULT SetMRUFileCommand(ULONG commandId, IUnknown* owner, const GUID* group) = 0;
  // opened: 1 when a view opened the file, 0 when it closed.
  virtual HRESULT SetMRUSourceFile(BSTR path, LONG opened) = 0;
};
KRV_INTERFACE_IID(IGUIFrame, "53E22AD4-013B-11D2-B296-00A02457BF0F")

// The debugger's frame: the GUI frame with views that belong to the active debugger, the state
// of a GUI item and the notice that a view went.
struct IZEBDebuggerFrame : IGUIFrame {
  virtual HRESULT ReservedSlot18() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot19() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot20() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot21() { return E_NOTIMPL; }
  // Bit 0x100 of state: the item is disabled by the GUI filter.
  virtual HRESULT GetGUIItemState(ULONG guiItemId, DWORD* state) = 0;
  virtual HRESULT ReservedSlot23() { return E_NOTIMPL; }
  // As AddViewServer and PopupViewServer, for a view of the active debugger.
  virtual HRESULT AddActiveDebuggerViewServer(ULONG guiItemId, IUnknown** viewServer, IStorage** storage) = 0;
  virtual HRESULT PopupActiveDebuggerViewServer(ULONG guiItemId, IUnknown* viewServer) = 0;
  virtual HRESULT ReservedSlot26() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot27() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot28() { return E_NOTIMPL; }
  virtual HRESULT ReservedSlot29() { return E_NOTIMPL; }
  virtual HRESULT ViewServerRemoved(ULONG guiItemId, IUnknown* viewServer) = 0;
};
KRV_INTERFACE_IID(IZEBDebuggerFrame, "49BFE0AC-A0C8-4D3D-874A-6E4DAC8F07EE")
// Bit of IZEBDebuggerFrame::GetGUIItemState.
inline constexpr DWORD ZEB_GUIITEM_DISABLED_BY_FILTER = 0x100;

// The target state of the host's debug server.
struct IZEBTargetState : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT IsTargetConnected(BOOL* connected) = 0;
};
KRV_INTERFACE_IID(IZEBTargetState, "A03ACA22-82F2-11D1-B21E-00A02457BF0F")

// How the debug server executes a communication object in a queue; values of the host.
enum tagQUEUE_OBJ_EXEC_MODE : LONG {};
// The debug server's standard queues; 0 is the immediate queue.
enum tagVQUEUE_STD_QUEUES : LONG { VQUEUE_IMMEDIATE = 0 };
// Target states of the queue periods.
enum tagTARGETSTATE : LONG { TARGETSTATE_HALTED = 2, TARGETSTATE_RUNNING = 3 };

// The debug server's execution queues. Refresh queues are numbered by handles; a handle that
// CreateQueue and NextQueue deliver is locked for the caller.
struct IZEBExecutionQueue : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  virtual HRESULT CreateQueue(LONG kind, LONG flags, LONG* handle) = 0;
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT AddToQueue(IUnknown* object, LONG handle, tagQUEUE_OBJ_EXEC_MODE mode) = 0;
  virtual HRESULT AddToStdQueue(IUnknown* object, tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE mode) = 0;
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT RemoveFromQueue(IUnknown* object, LONG handle) = 0;
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT Reserved12() { return E_NOTIMPL; }
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT Reserved14() { return E_NOTIMPL; }
  virtual HRESULT Reserved15() { return E_NOTIMPL; }
  virtual HRESULT Reserved16() { return E_NOTIMPL; }
  virtual HRESULT Reserved17() { return E_NOTIMPL; }
  virtual HRESULT Reserved18() { return E_NOTIMPL; }
  virtual HRESULT Reserved19() { return E_NOTIMPL; }
  virtual HRESULT SetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG period) = 0;
  virtual HRESULT GetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG* period) = 0;
  virtual HRESULT Reserved22() { return E_NOTIMPL; }
  virtual HRESULT Reserved23() { return E_NOTIMPL; }
  virtual HRESULT NextQueue(LONG kind, LONG flags, LONG previous, LONG* handle) = 0;
  virtual HRESULT Reserved25() { return E_NOTIMPL; }
  virtual HRESULT LockQueue(LONG handle, LONG* result) = 0;
  virtual HRESULT UnlockQueue(LONG handle, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBExecutionQueue, "28CDD978-BBD4-11D1-B261-00A02457BF0F")

// The debug server's communication thread.
struct IZEBCommThread : IUnknown {
  // A target interface's bracket around work on the caller's thread (its setup dialog) that the
  // communication thread must not meet.
  virtual HRESULT BeginBracket() { return E_NOTIMPL; }
  virtual HRESULT EndBracket() { return E_NOTIMPL; }
  // FALSE when the thread no longer runs.
  virtual HRESULT IsAlive(BOOL* alive) = 0;
  // Leaves stalled TRUE (as the caller preset it) when the thread has not answered within the
  // time-out.
  virtual HRESULT CheckStalled(DWORD timeout, BOOL* stalled) = 0;
};
KRV_INTERFACE_IID(IZEBCommThread, "92432B0B-C690-4E3D-86E6-21AB54470A79")

// A target communication object as its synchronous callers see it.
struct IZEBCommObject : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  // 1 while the object is queued for a caller that waits for it.
  virtual HRESULT SetSyncQueued(BOOL queued) = 0;
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  // 1 when a caller lets the object go, 0 when one takes it.
  virtual HRESULT SetDetached(BOOL detached) = 0;
};
KRV_INTERFACE_IID(IZEBCommObject, "823E60CE-6551-47E7-BDE2-053A64DF7519")

// The base interface of every communication object: its identity, and whether it is still
// busy in a queue.
struct IZEBObjectIdentity : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  // The window the object posts its notification message to once it has run.
  virtual HRESULT SetNotifyWindow(HWND) { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT IsBusyInQueue(LONG handle, BOOL* busy) = 0;
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT Reserved14() { return E_NOTIMPL; }
  // The notification message.
  virtual HRESULT SetNotifyMessage(UINT) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(IZEBObjectIdentity, "28CDD976-BBD4-11D1-B261-00A02457BF0F")

// The access errors of a memory communication object's last read: bit i (least significant
// first) of byte k stands for the object's address + 8k + i, set when that address could not be
// accessed.
struct IZebCommErrorBits : IUnknown {
  // what 1: flag non-zero when any error bit is set.
  virtual HRESULT GetBitInfo(LONG what, LONG* flag) = 0;
  // Copies up to bitCount bits from bit `first` into buffer (whole bytes); copied: the bits given.
  virtual HRESULT GetBits(ULONG bitCount, BYTE* buffer, ULONG first, ULONG* copied) = 0;
};
KRV_INTERFACE_IID(IZebCommErrorBits, "851355D1-7476-4941-8B0A-32AC16796A3F")

// A communication object that reads or writes a block of target memory. After it has run in a
// queue it posts its notification message to its notification window.
struct IZebCommArrayObj : IUnknown {
  virtual HRESULT SetNotifyWindow(HWND window) = 0;
  virtual HRESULT SetNotifyMessage(UINT message) = 0;
  // The error bits of the last read (an IZebCommErrorBits, one reference).
  virtual HRESULT GetErrorBits(IZebCommErrorBits** bits) = 0;
  virtual HRESULT GetAddress(ULONG* address) = 0;
  virtual HRESULT SetAddress(ULONG address) = 0;
  virtual HRESULT GetSize(ULONG* size) = 0;
  virtual HRESULT SetSize(ULONG size) = 0;
  // Data to write at the object's address + offset on its next run; written: the bytes taken.
  virtual HRESULT WriteData(ULONG offset, ULONG count, const BYTE* data, ULONG* written) = 0;
  // The bytes of the last read from offset; read: the bytes given.
  virtual HRESULT ReadData(ULONG offset, ULONG count, BYTE* data, ULONG* read) = 0;
};
KRV_INTERFACE_IID(IZebCommArrayObj, "851303F7-F85D-11D1-B290-00A02457BF0F")

// A communication object that reads or writes one 32-bit register word by address. SetAddress
// and SetValue answer 0 when taken; GetValue answers the access status (0, 0x00040400 and
// 0x00040402 are success).
struct IZEBRegCommObject : IUnknown {
#define KRV_RESERVED(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_RESERVED(0)
  KRV_RESERVED(1)
  KRV_RESERVED(2) KRV_RESERVED(3) KRV_RESERVED(4) KRV_RESERVED(5) KRV_RESERVED(6) KRV_RESERVED(7) KRV_RESERVED(8)
      KRV_RESERVED(9) KRV_RESERVED(10) KRV_RESERVED(11) KRV_RESERVED(12) KRV_RESERVED(13) KRV_RESERVED(14)
          KRV_RESERVED(15) KRV_RESERVED(16) KRV_RESERVED(17) KRV_RESERVED(18) KRV_RESERVED(19) KRV_RESERVED(20)
              KRV_RESERVED(21) KRV_RESERVED(22) KRV_RESERVED(23) KRV_RESERVED(24) KRV_RESERVED(25)
#undef KRV_RESERVED
                  virtual HRESULT SetAddress(ULONG address) = 0;
  virtual HRESULT GetValue(ULONG* value) = 0;
  virtual HRESULT SetValue(ULONG value) = 0;
};
KRV_INTERFACE_IID(IZEBRegCommObject, "851303F9-F85D-11D1-B290-00A02457BF0F")

// The host's description of the controller of a core: its special function registers with
// addresses, widths and bit fields, their blocks, the core registers and the word size. A register
// record is 68 strings and 79 numbers of the two arrays (see ControllerInfo.h).
struct IZEBControllerInfo : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT LoadRegisterDescription(BSTR name, LONG reserved1, LONG reserved2, LONG* result) = 0;
  virtual HRESULT UnloadRegisterDescription(LONG* result) = 0;
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT GetAllRegisters(SAFEARRAY** strings, SAFEARRAY** numbers) = 0;
  virtual HRESULT GetRegister(BSTR name, SAFEARRAY** strings, SAFEARRAY** numbers) = 0;
  virtual HRESULT GetRegisterAddress(BSTR name, ULONG* address) = 0;
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT Reserved12() { return E_NOTIMPL; }
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT GetWordSize(ULONG* size) = 0;
  virtual HRESULT Reserved15() { return E_NOTIMPL; }
  virtual HRESULT Reserved16() { return E_NOTIMPL; }
  virtual HRESULT GetCoreRegisters(BSTR* text) = 0;
  virtual HRESULT GetRegisterBlocks(SAFEARRAY** strings) = 0;
  virtual HRESULT GetBlockRegisters(BSTR block, SAFEARRAY** names) = 0;
};
KRV_INTERFACE_IID(IZEBControllerInfo, "5BE25B92-0709-11D4-8050-006097125629")

struct IZEBControllerInfo2 : IUnknown {
  virtual HRESULT GetBitAddress(BSTR name, ULONG* address, ULONG* bit, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBControllerInfo2, "26554151-4593-4045-8B26-078ABCD22767")

// The host's register service: registers by name, read and written through an identifier.
struct IZEBRegisterService : IUnknown {
  // The register's identifier; all ones for a name the service does not know.
  virtual HRESULT LookupRegister(LPCOLESTR name, ULONG* id) = 0;
  // The buffer holds as many bytes as the register is wide.
  virtual HRESULT ReadRegister(ULONG id, BYTE* buffer) = 0;
  virtual HRESULT WriteRegister(ULONG id, const BYTE* buffer) = 0;
};
KRV_INTERFACE_IID(IZEBRegisterService, "4A1D3DD2-CDDD-11D1-B266-00A02457BF0F")

// The host's platform object: which kind of desktop the host is (tagPlatformType).
struct IZEBPlatformObject : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT GetPlatformType(LONG* type) = 0;
};
KRV_INTERFACE_IID(IZEBPlatformObject, "4AF8A9AF-3043-4F52-B0F2-04A2740F6767")

// The host frame's conversion of a plain frame type into its own.
struct IZEBFrameTypeConversion : IUnknown {
#define KRV_FRAMETYPE_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_FRAMETYPE_SLOT(3)
  KRV_FRAMETYPE_SLOT(4) KRV_FRAMETYPE_SLOT(5) KRV_FRAMETYPE_SLOT(6) KRV_FRAMETYPE_SLOT(7) KRV_FRAMETYPE_SLOT(8)
      KRV_FRAMETYPE_SLOT(9) KRV_FRAMETYPE_SLOT(10) KRV_FRAMETYPE_SLOT(11) KRV_FRAMETYPE_SLOT(12) KRV_FRAMETYPE_SLOT(13)
          KRV_FRAMETYPE_SLOT(14) KRV_FRAMETYPE_SLOT(15) KRV_FRAMETYPE_SLOT(16) KRV_FRAMETYPE_SLOT(17)
              KRV_FRAMETYPE_SLOT(18) KRV_FRAMETYPE_SLOT(19) KRV_FRAMETYPE_SLOT(20) KRV_FRAMETYPE_SLOT(21)
#undef KRV_FRAMETYPE_SLOT
                  virtual HRESULT ConvertFrameType(UINT plainFrameType, UINT* frameType) = 0;
};
KRV_INTERFACE_IID(IZEBFrameTypeConversion, "8621EEBA-42B8-4A13-9DBA-F868BE7F35A6")

// A component of the host that knows its debug server (the identifier is shared with the target
// interfaces' base interface; only its debug-server place is used here).
struct IZEBHostComponent1 : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT GetDebugServer(IUnknown** debugServer) = 0;
};
KRV_INTERFACE_IID(IZEBHostComponent1, "395E8E2E-4AC9-4161-8D63-43BD8F001A10")

// The debug server at the debug-server place (slot 10) of whatever object answers
// IID_IZEBHostComponent1. The identifier is shared with the target interfaces' base interface,
// whose C++ declaration differs, so the place is reached through the interface's table as a
// binary client does: calling it through IZEBHostComponent1 would name a type the object is not.
inline HRESULT GetHostComponentDebugServer(IUnknown* component, IUnknown** debugServer) {
  if (debugServer == nullptr) return E_POINTER;
  *debugServer = nullptr;
  void* place = nullptr;
  if (component == nullptr || FAILED(component->QueryInterface(IID_IZEBHostComponent1, &place)) || place == nullptr)
    return E_NOINTERFACE;
  using DebugServerSlot = HRESULT (*)(void* self, IUnknown** debugServer);
  const DebugServerSlot slot = (*static_cast<DebugServerSlot* const*>(place))[10];
  const HRESULT hr = slot(place, debugServer);
  static_cast<IUnknown*>(place)->Release();
  return hr;
}

// A component of the host that hands out its server object.
struct IZEBHostComponent2 : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT GetServerObject(IUnknown** object) = 0;
};
KRV_INTERFACE_IID(IZEBHostComponent2, "3AB9159F-9D3F-4C6D-A8AF-BA2C16058DF7")

// A host frame that tells its name (kind 1: the name its settings are kept under).
struct IZEBNamedFrame : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT GetFrameName(LONG kind, BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBNamedFrame, "482AEC37-76B7-4EA7-BDF8-3DCE8E8C2634")

// A host frame that hands out its host (which answers IZEBDesktop).
struct IZEBFrameWithHost : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT GetHostObject(IUnknown** host) = 0;
};
KRV_INTERFACE_IID(IZEBFrameWithHost, "44D25EA1-314C-11D4-9613-005004F6C039")

// The host's other objects, known by identifier.
KRV_DEFINE_GUID(IID_IZEBHostSettingsFolder, "6E4C170D-308A-11D4-9613-005004F6C039");
KRV_DEFINE_GUID(IID_IZEBWindowHostPlatform, "A61DC4A2-9F60-4057-8F6C-1FA2D99302D1");

// The host's collection of debuggers behind the settings folder identifier, as far as the
// configuration profile's dispatch face walks it: the count (slot 17) and an item (slot 18); an
// item hands out its debugger object through IZEBHostCollectionItem. The same interface hands out
// the host's default folder for files (slot 16).
struct IZEBHostCollection : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT Reserved12() { return E_NOTIMPL; }
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT Reserved14() { return E_NOTIMPL; }
  virtual HRESULT Reserved15() { return E_NOTIMPL; }
  virtual HRESULT GetDefaultFolder(BSTR* folder) {
    if (folder) *folder = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetItem(LONG index, IUnknown** item) = 0;
};
constexpr const IID& KrvIidOf(std::type_identity<IZEBHostCollection>) { return IID_IZEBHostSettingsFolder; }

struct IZEBHostCollectionItem : IUnknown {
  virtual HRESULT GetObject(IUnknown** object) = 0;
};
KRV_INTERFACE_IID(IZEBHostCollectionItem, "2612A6BA-B2BF-49BD-9F95-99CA13A2C5A2")

// The COM face of a component's command handler. FALSE results of the handler arrive as E_FAIL
// (E_INVALIDARG for GroupContainsCmd).
struct IZEBMenuItem : IUnknown {
  virtual HRESULT SetOwnSrvUnk(IUnknown* server) = 0;
  virtual HRESULT SetDelegateSrvUnk(IUnknown* server) = 0;
  virtual HRESULT SetOwnViewSrvUnk(IUnknown* server) = 0;
  virtual HRESULT AddGUIItems(IUnknown* frame, IUnknown* storage) = 0;
  virtual HRESULT RemoveGUIItems() = 0;
  virtual HRESULT StoreSettings() = 0;
  virtual HRESULT PostAddGUIItems(tagGUIInitOrderEntry order) = 0;
  virtual HRESULT PreRemoveGUIItems(tagGUIInitOrderEntry order) = 0;
  virtual HRESULT GroupContainsCmd(const GUID* group, ULONG commandId) = 0;
  // The command group and the command id of the map's first entry (E_FAIL without one).
  virtual HRESULT GetFirstCommand(GUID* group, ULONG* commandId) = 0;
  // Creates the view-server item objects from the list of view servers available to the
  // component (an in-process list of the caller).
  virtual HRESULT CreateViewServerObjects(CFindStringArray* available) = 0;
};
KRV_INTERFACE_IID(IZEBMenuItem, "9070F42F-7CA9-4709-B38E-B62642E0E789")

// The COM face of a GUI control handler.
struct IZEBGUICtrlItem : IUnknown {
  virtual HRESULT put_ItemOwner(IUnknown* owner) = 0;
  // E_FAIL when the handler accepted the entry, S_OK when it refused it (see the handler).
  virtual HRESULT InitCtrlEntry(const tagOleGuiCtrlEntry* entry) = 0;
  virtual HRESULT AddGUIOLECtrlItemEntry(IUnknown* frame) = 0;
  virtual HRESULT RemoveGUIOLECtrlItemEntry() = 0;
  virtual HRESULT PostAddGUIOLECtrlItemEntry(tagGUIInitOrderEntry order) = 0;
  virtual HRESULT PreRemoveGUIOLECtrlItemEntry(tagGUIInitOrderEntry order) = 0;
};
KRV_INTERFACE_IID(IZEBGUICtrlItem, "E999E843-A524-4A1B-8577-921FA4220F37")

// The menu-items container of a component: its command handlers, GUI control items and view
// servers, shown to the host as one command target (it answers IOleCommandTarget too).
struct IZEBMenuItemsContainer : IUnknown {
  virtual HRESULT SetOwnSrvUnk(IUnknown* server) = 0;
  virtual HRESULT SetDelegateSrvUnk(IUnknown* server) = 0;
  virtual HRESULT SetOwnViewSrvUnk(IUnknown* server) = 0;
  // Creates one GUI control handler per entry of the table (ended by toolbar category -1).
  virtual HRESULT AddGUICtrlItems(const tagOleGuiCtrlEntry* table) = 0;
  virtual HRESULT AddMenuItem(IUnknown* item) = 0;
  virtual HRESULT RemoveMenuItem(IUnknown* item) = 0;
  virtual HRESULT InitGuiFrame(IUnknown* frame, IStorage* storage) = 0;
  virtual HRESULT CleanupGuiFrame() = 0;
  virtual HRESULT StoreSettings() = 0;
};
KRV_INTERFACE_IID(IZEBMenuItemsContainer, "7DE912F4-5382-4D36-B918-D64EF083D3A6")

// The host's factory of storage file dialog objects (the host's service object may offer it):
// makes an object that answers IZEBLocalSettingsStorage from the dialog's two texts.
struct IZEBLocalSettingsStorageFactory : IUnknown {
#define KRV_STGFACTORY_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_STGFACTORY_SLOT(3) KRV_STGFACTORY_SLOT(4) KRV_STGFACTORY_SLOT(5) KRV_STGFACTORY_SLOT(6)
  KRV_STGFACTORY_SLOT(7) KRV_STGFACTORY_SLOT(8) KRV_STGFACTORY_SLOT(9) KRV_STGFACTORY_SLOT(10)
  KRV_STGFACTORY_SLOT(11) KRV_STGFACTORY_SLOT(12) KRV_STGFACTORY_SLOT(13) KRV_STGFACTORY_SLOT(14)
  KRV_STGFACTORY_SLOT(15) KRV_STGFACTORY_SLOT(16) KRV_STGFACTORY_SLOT(17)
#undef KRV_STGFACTORY_SLOT
  virtual HRESULT CreateLocalSettingsStorage(BSTR first, BSTR second, IUnknown** object) = 0;
};
KRV_INTERFACE_IID(IZEBLocalSettingsStorageFactory, "32CBAAD9-FDA3-43F5-9D98-B1BE775C2EA1")

// The site the host gives each component object: kind 2 answers the object that owns the
// component's storage, kind 3 that owner's storage.
struct IZEBComponentSite : IUnknown {
#define KRV_COMPSITE_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_COMPSITE_SLOT(3) KRV_COMPSITE_SLOT(4) KRV_COMPSITE_SLOT(5) KRV_COMPSITE_SLOT(6) KRV_COMPSITE_SLOT(7)
  KRV_COMPSITE_SLOT(8) KRV_COMPSITE_SLOT(9) KRV_COMPSITE_SLOT(10) KRV_COMPSITE_SLOT(11) KRV_COMPSITE_SLOT(12)
#undef KRV_COMPSITE_SLOT
  virtual HRESULT GetSiteObject(LONG kind, IUnknown** object) = 0;
};
KRV_INTERFACE_IID(IZEBComponentSite, "544D05E0-EB50-11D1-B41B-006097804445")
inline constexpr LONG ZEB_SITE_STORAGE_OWNER = 2;
inline constexpr LONG ZEB_SITE_OWNER_STORAGE = 3;

// The host platform of a window's COM object: slot 7 answers non-zero when the window lives in
// a managed host frame.
struct IZEBWindowHostPlatform : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT IsManagedHostFrame(DWORD* managed) = 0;
};
constexpr const IID& KrvIidOf(std::type_identity<IZEBWindowHostPlatform>) { return IID_IZEBWindowHostPlatform; }

// What the host asks of a view server (a dual interface known by two identifiers).
struct IZebViewSrv : IDispatch {
  virtual HRESULT GetVersion(BSTR* version) = 0;
  virtual HRESULT GetErrorInfo(BSTR* text) = 0;
  virtual HRESULT Init(IUnknown* debugServer, IUnknown* storage) = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT GetTitle(BSTR* title) = 0;
  virtual HRESULT StoreSettings() = 0;
  virtual HRESULT GetDbgServer(IUnknown** server) = 0;
  virtual HRESULT HelpFunc(UINT helpId) = 0;
  virtual HRESULT InitFuncServerIntf(IUnknown* server, GUID* iid, DWORD value) = 0;
  virtual HRESULT RestoreSettings() = 0;
};
KRV_INTERFACE_IID(IZebViewSrv, "17A8F3B0-F464-11D1-9BA6-006097804445")
KRV_DEFINE_GUID(IID_IZebViewSrv2, "BC7004A3-4373-40CC-A706-95D064F33223");

// The framework's property page as its sheet drives it.
struct IZEBPropPage : IUnknown {
  virtual HRESULT AddObject(IUnknown* object) = 0;
  virtual HRESULT CompleteObjectLists() = 0;
  virtual HRESULT ReleaseObjects() = 0;
  virtual HRESULT SetPageId(const GUID* id) = 0;
  virtual HRESULT SetPageId2(const GUID* id) = 0;
  virtual HRESULT GetPageId2(GUID* id) = 0;
  virtual HRESULT GetGroupName(BSTR* name) = 0;
  virtual HRESULT SetGroupName(const OLECHAR* name) = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT OK() = 0;
  virtual HRESULT Cancel() = 0;
  virtual HRESULT SetActive(LONG* result) = 0;
  virtual HRESULT KillActive(LONG* result) = 0;
  virtual HRESULT QueryCancel(LONG* result) = 0;
  virtual HRESULT WizardBack(LONG* result) = 0;
  virtual HRESULT WizardNext(LONG* result) = 0;
  virtual HRESULT WizardFinish(LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBPropPage, "6BA01B46-9499-4D66-A984-F5F6EBCBB58A")

// The page site of a wizard sheet.
struct IZEBWizardPageSite : IUnknown {
  virtual HRESULT SetWizardButtons(DWORD buttons) = 0;
  virtual HRESULT SetActivePageById(GUID id) = 0;
  virtual HRESULT GetActivePageId(GUID* id) = 0;
  virtual HRESULT SetActivePageByIndex(LONG index) = 0;
  virtual HRESULT GetActivePageIndex(LONG* index) = 0;
  virtual HRESULT SetCaption(BSTR caption, UINT style) = 0;
  virtual HRESULT SetFinishText(BSTR text) = 0;
  virtual HRESULT EndDialog(LONG result) = 0;
  // Removes the first tree node with that text and every page below it; E_INVALIDARG when the
  // sheet has no such node (always outside a tree).
  virtual HRESULT RemovePageNode(BSTR text) = 0;
};
KRV_INTERFACE_IID(IZEBWizardPageSite, "24DDFBC0-6918-4114-BD66-764707B75470")

// An object that hands out the page objects of its property pages for a page identifier.
struct IZEBPropPageProvider : IUnknown {
  virtual HRESULT Reserved() { return E_NOTIMPL; }
  virtual HRESULT EnumPropertyPages(const GUID* pageId, IEnumUnknown** pages) = 0;
};
KRV_INTERFACE_IID(IZEBPropPageProvider, "AA0AC73A-D4F8-4470-9C16-6D9EC20F809A")

