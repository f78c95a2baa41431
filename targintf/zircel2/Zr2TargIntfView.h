// The debug-system view server "ZEB.Zircel2TargIntfView.4.5" ("Zircel2 Debug System Window"): a
// windowed control whose only content is the debug-system window (Zr2TargIntfWnd.h). The host
// gives it its debug server and a storage (Init), then the target interface
// (InitFuncServerIntf), through which the window finds the trigger switch handler. It is
// registered as a class and as a view server of the second-generation core class (registry
// script 117); unregistration keeps the host's keys.
#pragma once

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/ZebViewSrvIntf.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "platform/ui/AtlCtl.h"
#include "targintf/zircel2/Zr2TargIntfWnd.h"

// The view server's own interface: the view-server members, nothing of its own.
struct IZEBZr2TargIntfView : IZebViewSrv {};
KRV_INTERFACE_IID(IZEBZr2TargIntfView, "0793E5B9-FE3D-47A5-B50A-C5D7C93230D3")
KRV_DEFINE_GUID(CLSID_Zr2TargIntfView, "2BA3B19F-822A-415B-A169-E194E3878E93");

inline constexpr const char* kZr2TargIntfViewProgId = "ZEB.Zircel2TargIntfView.4.5";
inline constexpr const char* kZr2TargIntfViewDescription = "Zircel2 Debug System Window";

// The view-server events' status bar: it sets no text and fires nothing.
class CZr2TargIntfViewStatusBar : public CZebViewSrvEventStatusBar {
 protected:
  void FireStatusBarChanged(CVariantArray&) override {}
  void FireStatusBarTooltipsChanged(CVariantArray&) override {}
};

class CoZr2TargIntfView : public platform::ObjectRoot,
                          public CComCoClass<CoZr2TargIntfView, &CLSID_Zr2TargIntfView>,
                          public platform::NoTypeInfo<IZEBZr2TargIntfView>,
                          public CComControl<CoZr2TargIntfView>,
                          public IOleObjectImpl<CoZr2TargIntfView>,
                          public IOleInPlaceObjectWindowlessImpl<CoZr2TargIntfView>,
                          public IOleInPlaceActiveObjectImpl<CoZr2TargIntfView>,
                          public IOleControlImpl<CoZr2TargIntfView>,
                          public IViewObjectExImpl<CoZr2TargIntfView>,
                          public IPersistStreamInitImpl<CoZr2TargIntfView>,
                          public IPersistStorageImpl<CoZr2TargIntfView>,
                          public IQuickActivateImpl<CoZr2TargIntfView>,
                          public IDataObjectImpl<CoZr2TargIntfView>,
                          public IProvideClassInfo2Impl<&CLSID_Zr2TargIntfView, &DIID_ZebViewSrvEvents>,
                          public ISpecifyPropertyPagesImpl<CoZr2TargIntfView>,
                          public IOleCommandTarget,
                          public ZEBLogSourceImpl<CoZr2TargIntfView>,
                          public ZEBErrorInfoSourceImpl<CoZr2TargIntfView>,
                          public platform::ConnectionPointContainerImpl {
 public:
  CoZr2TargIntfView();
  ~CoZr2TargIntfView() override;
  void FinalRelease();

  BEGIN_COM_MAP(CoZr2TargIntfView)
  COM_INTERFACE_ENTRY(IZEBZr2TargIntfView)
  COM_INTERFACE_ENTRY2(IDispatch, IZEBZr2TargIntfView)
  COM_INTERFACE_ENTRY2(IZebViewSrv, IZEBZr2TargIntfView)
  COM_INTERFACE_ENTRY_IID(IID_IZebViewSrv2, IZEBZr2TargIntfView)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY(IZEBLogSource)
  COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  COM_INTERFACE_ENTRY(IZEBErrorInfoSource)
  END_COM_MAP()

  BEGIN_PROP_MAP(CoZr2TargIntfView)
  END_PROP_MAP()

  BEGIN_MSG_MAP(CoZr2TargIntfView)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  CHAIN_MSG_MAP(CComControl<CoZr2TargIntfView>)
  END_MSG_MAP()

  // The registration entry's work: script 117 with the view server's values.
  static HRESULT UpdateRegistry(const platform::ClassEntry& entry, const std::string& modulePath, bool registering);

  CZEBDiagHelper& Diag() { return m_diag; }
  CZr2TargIntfWnd& GetWindow() { return m_wndTargIntf; }
  CZEBStorageWrapper& GetStorage() { return m_storage; }

  // ---- IDispatch (no names: the members are called through the vtable) ----
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // ---- IZebViewSrv, IZebViewSrv2 ----
  HRESULT GetVersion(BSTR* version) override;
  HRESULT GetErrorInfo(BSTR*) override { return E_NOTIMPL; }
  HRESULT Init(IUnknown* debugServer, IUnknown* storage) override;
  HRESULT Cleanup() override;
  HRESULT GetTitle(BSTR*) override { return E_INVALIDARG; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT GetDbgServer(IUnknown** server) override;
  HRESULT HelpFunc(UINT) override { return S_OK; }
  HRESULT InitFuncServerIntf(IUnknown* server, GUID* iid, DWORD value) override;
  HRESULT RestoreSettings() override { return S_OK; }

  // The control's own drawing, seen where its window is absent (a container that renders it): a
  // short text centred on the bounds.
  HRESULT OnDraw(ATL_DRAWINFO& di) override;

  // ---- IOleCommandTarget ----
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return E_NOTIMPL; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  // The window follows the control's size.
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);

  CZr2TargIntfViewStatusBar m_statusBar;
  platform::DispEventSource m_viewSrvEvents{this, DIID_ZebViewSrvEvents};
  CZEBDiagHelper m_diag{nullptr};
  CZr2TargIntfWnd m_wndTargIntf;
  CZEBStorageWrapper m_storage;
  IUnknown* m_pDebugServer = nullptr;  // one reference
};

// The class entry of the module's table.
platform::ClassEntry Zr2TargIntfViewClassEntry();
