// The debug-system window: a frame with a toolbar (read the status, write the configuration) and
// a tab window of four views over the trigger switch handler that the target interface hands
// out: its trigger lines with status and captured flag, the fixed form of the two debug pins,
// and every item of its configuration and of its status.
//
//   CZr2TargIntfWnd window;                   // a member of the view server
//   window.CreateIn(controlWindow, rect);     // a visible child frame
//   window.AttachTargIntf(targIntf);          // events advised, the debug system fetched
//   window.DetachAll();                       // everything let go
//
// The target interface's connection events only post messages to the window (WM_USER+99
// connected, WM_USER+98 disconnected); the connected flag enables the two toolbar commands.
#pragma once

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "framework/header/ZEBTargetWrappers.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/ui/Afx.h"
#include "targintf/common/TabWnd.h"
#include "targintf/zircel2/DebugSystemWrapper.h"

class CZr2TargIntfWnd;

inline constexpr UINT WM_ZR2TARGINTF_CONNECTED = WM_USER + 99;
inline constexpr UINT WM_ZR2TARGINTF_DISCONNECTED = WM_USER + 98;
inline constexpr UINT kZr2TargIntfTabWndId = 4677;

// The target interface of the window: its connection events become messages to the owner.
class CZr2TargIntfWnd_TargIntfWrapper : public CZEBComponentWrapper<CZr2TargIntfWnd_TargIntfWrapper, IZEBTargIntf> {
 public:
  CZr2TargIntfWnd_TargIntfWrapper() = default;
  CZr2TargIntfWnd_TargIntfWrapper(const CZr2TargIntfWnd_TargIntfWrapper&) = delete;
  CZr2TargIntfWnd_TargIntfWrapper& operator=(const CZr2TargIntfWnd_TargIntfWrapper&) = delete;
  ~CZr2TargIntfWnd_TargIntfWrapper() override { Destroy(); }

  void SetOwner(CWnd* owner) { m_sink.owner = owner; }
  // The target interface's events (_IZEBTargIntfEvents) in place of the component's.
  void AdviseEvents() override;
  void UnadviseEvents() override;
  BOOL IsAdvised() const { return m_dwTargIntfCookie != 0; }

 private:
  struct CEventSink : AtlExt::CSimpleIUnknownImpl<_IZEBTargIntfEvents> {
    CWnd* owner = nullptr;
    HRESULT OnConnected() override { return Post(WM_ZR2TARGINTF_CONNECTED); }
    HRESULT OnDisconnecting() override { return Post(WM_ZR2TARGINTF_DISCONNECTED); }
    HRESULT OnTargetStateChanged() override { return S_OK; }
    HRESULT OnTargetHalted() override { return S_OK; }
    HRESULT OnCommDevNotification() override { return S_OK; }
    HRESULT OnTargetReset() override { return S_OK; }
    HRESULT Post(UINT message);
  };
  CEventSink m_sink;
  DWORD m_dwTargIntfCookie = 0;
};

// "Trigger Lines": list 315 of the lines 1 to 7 with their status and captured flags.
class CTriggerLineView : public CFormView {
  DECLARE_DYNCREATE(CTriggerLineView)

 public:
  CTriggerLineView();
  // Setting the owner refills the list.
  void SetOwner(CZr2TargIntfWnd* owner);
  CListCtrl& GetList() { return m_list; }
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Fill();
  CListCtrl m_list;
  CZr2TargIntfWnd* m_pOwner = nullptr;
  BOOL m_bFirstExchange = TRUE;
};

// "Trigger Pins": the fixed form of the two debug pins; it holds no data.
class CTriggerPinView : public CFormView {
  DECLARE_DYNCREATE(CTriggerPinView)

 public:
  CTriggerPinView();
  void SetOwner(CZr2TargIntfWnd* owner) { m_pOwner = owner; }
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CZr2TargIntfWnd* m_pOwner = nullptr;
  BOOL m_bFirstExchange = TRUE;
};

// "Configuration" (mode 0) and "Status" (mode 1): every item of the object with its value text,
// refilled each time the tab becomes active; context menu 223.
class CDbgSysListView : public CListView {
  DECLARE_DYNCREATE(CDbgSysListView)

 public:
  CDbgSysListView() = default;
  // The source and the owner; adds the columns "Item" and "Value".
  void SetMode(int mode, CZr2TargIntfWnd* owner);
  int GetMode() const { return m_nMode; }
  void Refill();
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The context menu as loaded (menu 223).
  CMenu& GetContextMenu() { return m_menu; }

 private:
  CMenu m_menu;
  int m_nMode = 0;
  CZr2TargIntfWnd* m_pOwner = nullptr;
};

class CZr2TargIntfWnd : public CFrameWnd {
 public:
  CZr2TargIntfWnd();
  ~CZr2TargIntfWnd() override;

  // The window as a visible child of parent at rect (no title, no menu); FALSE when the
  // toolbar or a view cannot be made.
  BOOL CreateIn(HWND parent, const RECT& rect);
  // The host control (borrowed): set after creation, cleared when the control's window goes.
  void SetHost(void* host) { m_pHost = host; }
  void* GetHost() const { return m_pHost; }

  // Attaches to the object as target interface (events advised) and fetches its debug system;
  // TRUE when there is one. Errors are swallowed.
  BOOL AttachTargIntf(IUnknown* object);
  // Lets go of the debug system, the dispatch target interface and the target interface.
  void DetachAll();

  // The debug system's setup (mode 0) or information (mode 1) object; FALSE without one.
  BOOL GetDebugObject(int mode, IDispatch** object);
  BOOL HasDebugSystem() const { return m_debugSystem.IsValid(); }
  BOOL IsConnected() const { return m_bConnected; }

  CToolBar& GetToolBar() { return m_wndToolBar; }
  MfcExt::CTabWnd& GetTabWnd() { return m_wndTab; }
  CTriggerLineView* GetTriggerLineView() const { return m_pLineView; }
  CTriggerPinView* GetTriggerPinView() const { return m_pPinView; }
  CDbgSysListView* GetConfigView() const { return m_pConfigView; }
  CDbgSysListView* GetStatusView() const { return m_pStatusView; }

  // Runs the loading data exchange of the current tab's view.
  void RefreshCurrentTab();

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  void PostNcDestroy() override;
  LRESULT OnConnected(WPARAM, LPARAM);
  LRESULT OnDisconnected(WPARAM, LPARAM);
  void OnReadStatus();
  void OnWriteConfig() {}
  void OnUpdateTargetCommand(CCmdUI* cmdUI);
  void OnListUpdate() {}
  void OnUpdateListUpdate(CCmdUI* cmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  void* m_pHost = nullptr;
  CToolBar m_wndToolBar;
  MfcExt::CTabWnd m_wndTab;
  CTriggerLineView* m_pLineView = nullptr;
  CTriggerPinView* m_pPinView = nullptr;
  CDbgSysListView* m_pConfigView = nullptr;
  CDbgSysListView* m_pStatusView = nullptr;
  CZr2TargIntfWnd_TargIntfWrapper m_targIntf;
  CZEBTargIntfWrapper2 m_dispTargIntf;
  CZEBDebugSystemWrapper m_debugSystem;
  int m_bConnected = 0;
};
