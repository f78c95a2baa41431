// The base of view servers that are OLE controls: the view-server interface the host calls
// (IZebViewSrv under both its identifiers), the in-place object with the dock frames'
// deactivation, the command target over the control's command map, storage persistence through
// the storage property exchange, and the view-server events.
#pragma once

#include "framework/commands/ZebViewSrvIntf.h"
#include "interfaces/ZEBHost.h"
#include "platform/ui/OleControl.h"

class CViewSrvCtrl : public COleControl, public CZebViewSrvIntf {
  DECLARE_DYNCREATE(CViewSrvCtrl)

 public:
  CViewSrvCtrl();
  ~CViewSrvCtrl() override;

  // A concrete control answers these with its class data.
  HRESULT GetClassID(LPCLSID clsid) override {
    (void)clsid;
    return E_NOTIMPL;
  }
  UINT GetUserTypeNameID() override { return 0; }
  DWORD GetMiscStatus() override { return 0; }
  virtual const CLSID* _GetClassID() { return nullptr; }

  BEGIN_INTERFACE_PART(ZebViewSrv, IZebViewSrv)
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override;
  HRESULT GetVersion(BSTR* version) override;
  HRESULT GetErrorInfo(BSTR* text) override;
  HRESULT Init(IUnknown* debugServer, IUnknown* storage) override;
  HRESULT Cleanup() override;
  HRESULT GetTitle(BSTR* title) override;
  HRESULT StoreSettings() override;
  HRESULT GetDbgServer(IUnknown** server) override;
  HRESULT HelpFunc(UINT helpId) override;
  HRESULT InitFuncServerIntf(IUnknown* server, GUID* iid, DWORD value) override;
  HRESULT RestoreSettings() override;
  END_INTERFACE_PART(ZebViewSrv)

  BEGIN_INTERFACE_PART(DockOleInPlaceObject, IOleInPlaceObjectWindowless)
  HRESULT GetWindow(HWND* hwnd) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  HRESULT ReactivateAndUndo() override;
  HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT GetDropTarget(IDropTarget** target) override;
  END_INTERFACE_PART(DockOleInPlaceObject)

  BEGIN_INTERFACE_PART(OleCommandTarget, IOleCommandTarget)
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;
  END_INTERFACE_PART(OleCommandTarget)

  BEGIN_INTERFACE_PART(PersistStorage, IPersistStorage)
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT InitNew(IStorage* storage) override;
  HRESULT Load(IStorage* storage) override;
  HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT SaveCompleted(IStorage* storage) override;
  HRESULT HandsOffStorage() override;
  END_INTERFACE_PART(PersistStorage)

  DECLARE_INTERFACE_MAP()

 protected:
  void ZebViewSrvDefDocModifyState() override {}
  // Set by InitNew, Save: the control has its properties.
  BOOL m_bInitialized = FALSE;
  BOOL m_bPendingUIActivation = FALSE;
};
