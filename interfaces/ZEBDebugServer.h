// The debugger host that runs some of the framework's users: its debug server object and its
// desktop. The host is not part of the suite; only the operations the framework calls are named
// here. The debug server's named operations sit at the places the host serves them; the places
// before and between them answer E_NOTIMPL unless a host fills them.
#pragma once

#include "interfaces/ZEBHost.h"
#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

// The debug server of the host: its presence marks an object as a debug server.
struct IZEBDebugServer : IUnknown {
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
  // The host's service object (configuration profile, storage factory, folders).
  virtual HRESULT GetServiceObject(IUnknown** service) = 0;
  // The host's main frame object (its GUI frame).
  virtual HRESULT GetMainFrame(IUnknown** frame) {
    if (frame) *frame = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT Reserved15() { return E_NOTIMPL; }
  // The description object of the current core (it answers IZEBCoreInfo).
  virtual HRESULT GetCoreObject(IUnknown** core) = 0;
  // The host's error collector (it answers IZEBErrorInfoSink).
  virtual HRESULT GetErrorInfoObject(IUnknown** object) {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT Reserved18() { return E_NOTIMPL; }
  virtual HRESULT Reserved19() { return E_NOTIMPL; }
  virtual HRESULT Reserved20() { return E_NOTIMPL; }
  virtual HRESULT Reserved21() { return E_NOTIMPL; }
  // The object that takes the notification of a changed target setup (it answers
  // IZEBSetupChangeNotify).
  virtual HRESULT GetSetupChangeTarget(IUnknown** object) {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
};
KRV_INTERFACE_IID(IZEBDebugServer, "FB6B1BC0-E5AB-11D1-9B98-006097804445")

// The debug server's notification that the target runs on its own after a reset.
struct IZEBDebugServerRunState : IUnknown {
#define KRV_DEBUGSERVER_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_DEBUGSERVER_SLOT(3) KRV_DEBUGSERVER_SLOT(4) KRV_DEBUGSERVER_SLOT(5) KRV_DEBUGSERVER_SLOT(6)
  KRV_DEBUGSERVER_SLOT(7) KRV_DEBUGSERVER_SLOT(8) KRV_DEBUGSERVER_SLOT(9) KRV_DEBUGSERVER_SLOT(10)
  KRV_DEBUGSERVER_SLOT(11) KRV_DEBUGSERVER_SLOT(12) KRV_DEBUGSERVER_SLOT(13) KRV_DEBUGSERVER_SLOT(14)
  KRV_DEBUGSERVER_SLOT(15) KRV_DEBUGSERVER_SLOT(16) KRV_DEBUGSERVER_SLOT(17) KRV_DEBUGSERVER_SLOT(18)
  KRV_DEBUGSERVER_SLOT(19) KRV_DEBUGSERVER_SLOT(20) KRV_DEBUGSERVER_SLOT(21) KRV_DEBUGSERVER_SLOT(22)
#undef KRV_DEBUGSERVER_SLOT
  virtual HRESULT NotifyRunningAfterReset(BOOL running) = 0;
};
KRV_INTERFACE_IID(IZEBDebugServerRunState, "C3553C5A-9974-4071-9D42-FC74F9373B77")

// Told by a target interface that its setup was changed (the object that the debug server's
// GetSetupChangeTarget gives).
struct IZEBSetupChangeNotify : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT SetupChanged() = 0;
};
KRV_INTERFACE_IID(IZEBSetupChangeNotify, "2A404E0A-FC47-4887-B908-E2494896F102")

// The host's GUI frame, which the debug server's main frame answers: IGUIFrame (ZEBHost.h).

// The host's desktop (its main interface).
struct IZEBDesktop : IUnknown {
  // The debug server that is current on the desktop; which is 0 for the current one.
  virtual HRESULT GetDebugServer(LONG which, IUnknown** debugServer) = 0;
  // The OLE storage of the main frame.
  virtual HRESULT GetMainFrameStorage(IUnknown** storage) {
    if (storage) *storage = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  // The host's platform object (IZEBHostPlatform).
  virtual HRESULT GetPlatform(IUnknown** platformObject) {
    if (platformObject) *platformObject = nullptr;
    return E_NOTIMPL;
  }
};
KRV_INTERFACE_IID(IZEBDesktop, "6E4C170E-308A-11D4-9613-005004F6C039")

// The debug server's command group; command 205 creates an expression evaluator (VT_UNKNOWN out).
KRV_DEFINE_GUID(CGID_ZEBDebugServer, "2E90CFBA-AC4B-4304-B59B-DBE27591C3D6");
inline constexpr DWORD ZEB_DEBUGSERVER_CMD_EXPR_EVALUATOR = 205;

// The debug server's expression evaluator: an expression is parsed, then evaluated into a
// VARIANT (VT_I4 for an address); the size is that of the evaluated value in bytes.
struct IZebExprEvaluator : IUnknown {
  // A null site detaches the evaluator.
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT Parse(BSTR text) = 0;
  // A result typed by the caller (vt set on entry) asks for that type.
  virtual HRESULT Evaluate(VARIANT* result) = 0;
  virtual HRESULT GetSize(ULONG* size) = 0;
};
KRV_INTERFACE_IID(IZebExprEvaluator, "082A4DFC-C308-4282-A5AB-AA19089191B4")

// What the evaluator knows of the last evaluated expression; queried from the evaluator.
struct IZebExprInfo : IUnknown {
  // S_OK with the address when the expression has one.
  virtual HRESULT GetAddress(ULONG* address) = 0;
  // S_OK with the name of the expression's type when it has one.
  virtual HRESULT GetTypeName(BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZebExprInfo, "85908AC6-3643-47D6-A4D9-F85AEB42AF51")

// The host's platform object; the components ask it whether the user may be asked (dialogs).
struct IZEBHostPlatform : IUnknown {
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
  // The host's main window (the owner of the components' dialogs).
  virtual HRESULT GetMainWindowHandle(HWND* window) {
    if (window) *window = nullptr;
    return E_NOTIMPL;
  }
  // VARIANT_TRUE when the host has a user who may be asked.
  virtual HRESULT GetUserInteractive(VARIANT_BOOL* interactive) = 0;
};
KRV_INTERFACE_IID(IZEBHostPlatform, "107540B0-2EE6-11D4-9613-005004F6C039")

// The main window object of the host's open platform; the platform object answers it too.
struct IZEBOpenPlatformWindow : IUnknown {
#define KRV_OPENPLATFORM_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_OPENPLATFORM_SLOT(3) KRV_OPENPLATFORM_SLOT(4) KRV_OPENPLATFORM_SLOT(5) KRV_OPENPLATFORM_SLOT(6)
  KRV_OPENPLATFORM_SLOT(7) KRV_OPENPLATFORM_SLOT(8) KRV_OPENPLATFORM_SLOT(9) KRV_OPENPLATFORM_SLOT(10)
  KRV_OPENPLATFORM_SLOT(11) KRV_OPENPLATFORM_SLOT(12) KRV_OPENPLATFORM_SLOT(13) KRV_OPENPLATFORM_SLOT(14)
  KRV_OPENPLATFORM_SLOT(15) KRV_OPENPLATFORM_SLOT(16) KRV_OPENPLATFORM_SLOT(17) KRV_OPENPLATFORM_SLOT(18)
  KRV_OPENPLATFORM_SLOT(19) KRV_OPENPLATFORM_SLOT(20) KRV_OPENPLATFORM_SLOT(21) KRV_OPENPLATFORM_SLOT(22)
#undef KRV_OPENPLATFORM_SLOT
  // The main window's handle.
  virtual HRESULT GetWindowHandle(HWND* window) = 0;
};
KRV_INTERFACE_IID(IZEBOpenPlatformWindow, "70B0DB53-5EDA-4DCC-B05D-86FD3FF12AFE")

// ---- events and services of the debugger host's objects ----

// The events of a target communication object (a dispatch event interface): DISPID 1, the
// object was processed (object, VT_I4, VT_BOOL); DISPID 2, it was removed from its queue
// (object, VT_I4).
KRV_DEFINE_GUID(DIID__ZebCommObjectEvents, "EA63A6ED-A575-4DE4-B124-238E5112DA7B");
inline constexpr DISPID DISPID_NotifyCommObjProccessed = 1;
inline constexpr DISPID DISPID_NotifyCommObjRemoved = 2;

// Reset kinds raised on the host's reset-event interface; the host defines kinds of its own.
enum tagRESETTYPE : LONG {
  RESETTYPE_SCOPE_END = 5,           // raised when a reset-event firer ends
  RESETTYPE_LAST_STORED_EVENT = 99,  // the host raises its last stored event again
};

// The host's reset-event interface: one operation raises a reset event of a kind with a value.
struct IZebResetEventHost : IUnknown {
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
  virtual HRESULT Reserved16() { return E_NOTIMPL; }
  virtual HRESULT Reserved17() { return E_NOTIMPL; }
  virtual HRESULT Reserved18() { return E_NOTIMPL; }
  virtual HRESULT Reserved19() { return E_NOTIMPL; }
  virtual HRESULT Reserved20() { return E_NOTIMPL; }
  virtual HRESULT Reserved21() { return E_NOTIMPL; }
  virtual HRESULT Reserved22() { return E_NOTIMPL; }
  virtual HRESULT Reserved23() { return E_NOTIMPL; }
  virtual HRESULT Reserved24() { return E_NOTIMPL; }
  virtual HRESULT Reserved25() { return E_NOTIMPL; }
  virtual HRESULT FireResetEvent(tagRESETTYPE kind, LONG value) = 0;
};
KRV_INTERFACE_IID(IZebResetEventHost, "206A84C1-E116-11D1-B26D-00A02457BF0F")

// The events of the host's trace object: refreshes (two values of the trace's choosing) and
// changes of its state.
enum tagTRACESTATE : ULONG {};
struct ITraceEvtSinkEx : IUnknown {
  virtual HRESULT OnRefresh(ULONG first, ULONG second) = 0;
  virtual HRESULT OnStatusChanged(ULONG state) = 0;
};
KRV_INTERFACE_IID(ITraceEvtSinkEx, "6853FD50-6618-4F94-8264-F17E788ED19A")

// The refresh events of the host's source code object.
struct ISrcCodeEvt : IUnknown {
  virtual HRESULT OnRefresh(ULONG value) = 0;
};
KRV_INTERFACE_IID(ISrcCodeEvt, "099C4293-7A67-4A3E-A5F0-979B731E2FD1")

// The events of a paged trace: its size and its current page changed.
struct IPagedTraceEvtSink : IUnknown {
  virtual HRESULT OnSizeChanged(int size) = 0;
  virtual HRESULT OnPageChanged(UINT page) = 0;
};
KRV_INTERFACE_IID(IPagedTraceEvtSink, "C3465377-F517-40DF-B0FC-83ABAAF6EB78")

// A watch expression of the host; its text is what the expression clipboard takes.
struct IZebExpr : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT GetExpressionText(BSTR* text) = 0;
};
KRV_INTERFACE_IID(IZebExpr, "5E81D9B7-9F5E-4AE3-AB38-2FA389DD0500")

// The host's expression clipboard, a service of its objects (service and interface identifier
// are the same).
struct IZebExprClipboard : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  // The caller keeps the text.
  virtual HRESULT SaveExpressionText(BSTR text) = 0;
};
KRV_INTERFACE_IID(IZebExprClipboard, "4BA59298-74DC-42EF-9D16-BDB66433792A")

// One message for the host's global log message buffer.
struct tagZEBGLOBALLOGMSG {
  double time;    // sent as 0.0
  LONG level;     // sent as 50
  BSTR text;      // owned by the buffer once the message is handed over
  LONG reserved;  // sent as 0
};

// The host's global log message buffer, a service of its objects (service and interface
// identifier are the same).
struct IZebGlobalLogMessageBuffer : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  // Takes the message's text over, whatever the result.
  virtual HRESULT AddMessage(tagZEBGLOBALLOGMSG* message) = 0;
};
KRV_INTERFACE_IID(IZebGlobalLogMessageBuffer, "A3D58D96-AFCA-49DA-AB98-3932E53893A9")

// The debug server's symbol browser dialog, a service of the server (service and interface
// identifier are the same). The modes and initial values belong to the server.
enum tagSYMBOLBROWSERMODE : LONG {};
struct IZEBSymbolBrowser : IUnknown {
  virtual HRESULT SetMode(LONG mode) = 0;
  virtual HRESULT SetInitialValues(VARIANT first, VARIANT second) = 0;
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT SetParentWindow(HWND parent) = 0;
  virtual HRESULT PutMessageID(LONG id) = 0;
  virtual HRESULT GetDialogWindow(HWND* window) = 0;
  virtual HRESULT GetAddress(LONG* address) = 0;
  virtual HRESULT GetParameter(LONG* parameter) = 0;
  virtual HRESULT GetLabel(BSTR* label) = 0;
  // S_OK when the user chose a symbol.
  virtual HRESULT DoModal() = 0;
};
KRV_INTERFACE_IID(IZEBSymbolBrowser, "42232B52-0281-49FC-81FE-6BE6DE0DA164")

// The target context that the debug server creates on command 202: the register service's
// access by handle, the instruction pointer, and closing. It shares the register service's
// identifier.
struct IZEBTargetContext : IZEBRegisterService {
  virtual HRESULT GetIP(ULONG* ip) = 0;
  virtual HRESULT SetIP(ULONG ip) = 0;
#define KRV_TARGETCONTEXT_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  KRV_TARGETCONTEXT_SLOT(8) KRV_TARGETCONTEXT_SLOT(9) KRV_TARGETCONTEXT_SLOT(10) KRV_TARGETCONTEXT_SLOT(11)
  KRV_TARGETCONTEXT_SLOT(12) KRV_TARGETCONTEXT_SLOT(13)
#undef KRV_TARGETCONTEXT_SLOT
  // The window and message the context posts to when its registers changed.
  virtual HRESULT RegisterNotification(HWND, UINT) { return E_NOTIMPL; }
  // 0: the context closes itself (it leaves its site).
  virtual HRESULT Close(LONG how) = 0;
};
inline constexpr IID IID_IZEBTargetContext = IID_IZEBRegisterService;
constexpr const IID& KrvIidOf(std::type_identity<IZEBTargetContext>) { return IID_IZEBTargetContext; }
inline constexpr DWORD ZEB_DEBUGSERVER_CMD_TARGET_CONTEXT = 202;

// The add-ons that a debug server supports, which its workspace loads into the session. The
// debug server answers from the registry's AddOns key (CZebRegAddOnCollection).
struct IZEBAddOnProvider : IUnknown {
  virtual HRESULT GetCount(LONG* count) = 0;
  // The add-on at index: its name, description, ProgID and class id.
  virtual HRESULT GetAddOnData(ULONG index, BSTR* name, BSTR* description, BSTR* progId, GUID* clsid) = 0;
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  // The one add-on of a debug server that offers a single one.
  virtual HRESULT GetAddOnData(BSTR* name, BSTR* description, BSTR* progId, GUID* clsid) = 0;
  virtual HRESULT GetAddOnFlags(ULONG index, int* hidden, int* loadAlways) = 0;
  // load 1: may the add-on be loaded, 0: unloaded; the class id as braced text. S_OK allows it.
  virtual HRESULT LoadUnloadRequest(int load, BSTR name, BSTR clsid) = 0;
};
KRV_INTERFACE_IID(IZEBAddOnProvider, "7FB430F1-1605-11D4-960B-005004F6C039")

// The HTML help of a module's pages and views: the help file, and the topic of a page or view
// identifier shown for a window. Hosts hand it out as a service of their objects: a debug
// server's under SID_ZEBDebugSrvHelpService, property pages and charts under their own.
struct IZEBHtmlHelp : IUnknown {
  // The debug server the help belongs to (not referenced).
  virtual HRESULT put_DebugSrv(IUnknown* debugServer) = 0;
  virtual HRESULT get_HelpFilePath(BSTR* path) = 0;
  // S_OK when the help viewer opened.
  virtual HRESULT ShowHTMLHelp(REFGUID page, HWND window) = 0;
};
KRV_INTERFACE_IID(IZEBHtmlHelp, "13C93C54-C839-493A-9C4D-1F3A1C0DC568")
KRV_DEFINE_GUID(SID_ZEBDebugSrvHelpService, "9903D5D7-F59E-40A0-8EC8-3C8504545FE0");
