// The debugger host that runs some of the framework's users: its debug server object and its
// desktop. The host is not part of the suite; only the operations the framework calls are named
// here. The debug server's named operations sit at the places the host serves them; the places
// before and between them answer E_NOTIMPL unless a host fills them.
#pragma once

#include "interfaces/ZEBHost.h"
#include "platform/com/Com.h"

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
};
KRV_INTERFACE_IID(IZEBDebugServer, "FB6B1BC0-E5AB-11D1-9B98-006097804445")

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
  virtual HRESULT Reserved16() { return E_NOTIMPL; }
  // VARIANT_TRUE when the host has a user who may be asked.
  virtual HRESULT GetUserInteractive(VARIANT_BOOL* interactive) = 0;
};
KRV_INTERFACE_IID(IZEBHostPlatform, "107540B0-2EE6-11D4-9613-005004F6C039")
