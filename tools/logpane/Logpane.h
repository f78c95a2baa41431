// The command and log window "KRV.Logpane.4.5": a windowed control that the host shows as a view
// server. A child frame with the log view covers its window; the control alone talks to the log
// list, the command handler, the configuration profile (the log level) and the settings storage,
// and the frame hands it the view's requests.
#pragma once

#include <string>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/ZebViewSrvIntf.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBLogpane.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AtlCtl.h"
#include "tools/logpane/LogpaneFrame.h"

class CLogView;

// The frame and its input bar are held inside this object, so the bar's history lasts as long as
// the control while the windows come and go. The host calls in through the COM interfaces; the
// view and the bar call in through the Service methods, by way of the frame.
class CoLogpane : public platform::ObjectRoot,
                  public CComCoClass<CoLogpane, &CLSID_CoLogpane>,
                  public platform::NoTypeInfo<IZebViewSrv>,
                  public IZEBLogpane,
                  public IZEBLogWin,
                  public _IZEBLogListEvents,
                  public IZEBSetupDialog,
                  public CComControl<CoLogpane>,
                  public IPersistStreamInitImpl<CoLogpane>,
                  public IOleControlImpl<CoLogpane>,
                  public IOleObjectImpl<CoLogpane>,
                  public IOleInPlaceActiveObjectImpl<CoLogpane>,
                  public IViewObjectExImpl<CoLogpane>,
                  public IOleInPlaceObjectWindowlessImpl<CoLogpane>,
                  public IPersistStorageImpl<CoLogpane>,
                  public ISpecifyPropertyPagesImpl<CoLogpane>,
                  public IQuickActivateImpl<CoLogpane>,
                  public IDataObjectImpl<CoLogpane>,
                  public IProvideClassInfo2Impl<&CLSID_CoLogpane, &DIID_ZebViewSrvEvents, &LIBID_ZEBLib, 4, 5>,
                  public platform::ConnectionPointContainerImpl,
                  public IOleCommandTarget,
                  public CZEBMfcViewSrvEventsConnPoint {
 public:
  // Module.cpp's class table takes this text; the DESCRIPTION variable of its registry script is a
  // separate literal with the same words, so a change has to reach both.
  static constexpr const char* kDescription = "KRV Command- and Log Window";

  CoLogpane();
  ~CoLogpane() override;

  // IPersist and IOleWindow are each a base of more than one interface here, so a plain cast would
  // be ambiguous; the ENTRY2 rows name the branch to go through. A query for IID_IZebViewSrv2 gets
  // the IZebViewSrv pointer.
  BEGIN_COM_MAP(CoLogpane)
  COM_INTERFACE_ENTRY_IID(IID_IZebViewSrv2, IZebViewSrv)
  COM_INTERFACE_ENTRY(IZebViewSrv)
  COM_INTERFACE_ENTRY2(IDispatch, IZebViewSrv)
  COM_INTERFACE_ENTRY(IZEBLogpane)
  COM_INTERFACE_ENTRY(IZEBLogWin)
  COM_INTERFACE_ENTRY(_IZEBLogListEvents)
  COM_INTERFACE_ENTRY(IZEBSetupDialog)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  BEGIN_PROP_MAP(CoLogpane)
  END_PROP_MAP()

  BEGIN_MSG_MAP(CoLogpane)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  CHAIN_MSG_MAP(CComControl<CoLogpane>)
  END_MSG_MAP()

  // The control window with the frame covering it.
  HWND CreateControlWindow(HWND parent, RECT& pos) override;
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  // The control's window sized by its container (a frame laying out its pane): the frame inside
  // covers it again.
  LRESULT OnSize(UINT, WPARAM, LPARAM size, BOOL& handled);

  // ---- IZebViewSrv (IZebViewSrv2) ----
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override;
  HRESULT GetVersion(BSTR* text) override;
  HRESULT GetErrorInfo(BSTR* text) override;
  // A null debugServer is accepted: CmdInputTest.cpp passes one with a storage, expects S_FALSE,
  // and then stores and restores the history under that storage.
  HRESULT Init(IUnknown* debugServer, IUnknown* storage) override;
  HRESULT Cleanup() override;
  HRESULT GetTitle(BSTR* title) override;
  HRESULT StoreSettings() override;
  // The frame's ShowSetupDialog receives the pointer in a ComPtr, which releases it, so a server
  // handed out must carry a reference for the caller.
  HRESULT GetDbgServer(IUnknown** server) override;
  HRESULT HelpFunc(UINT id) override;
  HRESULT InitFuncServerIntf(IUnknown* server, GUID* iid, DWORD flags) override;
  HRESULT RestoreSettings() override;

  // ---- IZEBLogpane ----
  HRESULT SetCommandHandler(IUnknown* handler) override;
  // Showing a visible bar keeps its window. Hiding destroys the window, which loses the input text
  // but keeps the history.
  HRESULT ShowCommandBar(BOOL show) override;
  HRESULT IsCommandBarVisible(BOOL* visible) override;
  HRESULT ClearHistory() override;
  HRESULT AddToHistory(BSTR command) override;
  // With execute set, the text runs only after the bar was shown once, because ShowInputBar makes
  // the link to the frame; hiding leaves that link in place, so later calls run without a bar
  // window. With no handler nothing runs, and S_OK still comes back.
  HRESULT SetCommandText(BSTR command, BOOL execute) override;
  HRESULT GetCommandText(BSTR* text) override;
  // Meant to be called by the handler from inside ListCompletions: RunCandidateMenu empties the
  // candidates just before it asks and reads them right after.
  HRESULT AddCompletion(BSTR candidate) override;
  // An empty text gives E_INVALIDARG, so ClearInfoText is the way to blank the line. Without a bar
  // window the text is dropped, though S_OK comes back.
  HRESULT SetInfoText(BSTR text) override;
  HRESULT GetInfoText(BSTR* text) override;
  HRESULT ClearInfoText() override;

  // ---- IZEBLogWin ----
  HRESULT SetLogList(IUnknown* list) override;
  HRESULT SetPauseScrolling(BOOL paused) override;
  HRESULT GetPauseScrolling(BOOL* paused) override;

  // ---- _IZEBLogListEvents ----
  HRESULT OnLogListChanged(LONG count, LONG firstIndex) override;

  // ---- IZEBSetupDialog ----
  HRESULT ShowSetupDialog(HWND parent, BOOL* accepted) override;

  // ---- IOleCommandTarget ----
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

  // ---- services to the frame ----
  BOOL ServiceCountAndFirst(ULONG& count, LONG& first);
  BOOL ServiceEntry(LONG index, ZEBLogEntry& entry);
  void ServiceClear();
  BOOL ServiceSave(const std::string& path);
  BOOL ServiceSaveRange(const std::string& path, LONG first, LONG count);
  BOOL ServiceCopy(LONG first, LONG count);
  BOOL ServiceEntryText(LONG index, std::string& text);
  LONG ServiceGetLogLevel();
  void ServiceSetLogLevel(LONG level);
  BOOL ServiceExecute(const std::string& command);
  // FALSE keeps the menu closed even when candidates were added.
  BOOL ServiceListCompletions(const std::string& text);
  LONG ServiceComplete(const std::string& text, std::string& completed);

  // The view while the control has a window; null otherwise.
  CLogView* GetView() const;

 private:
  void DetachLogList();

  // Held by value: CLogpaneFrame overrides PostNcDestroy with an empty body so that the end of its
  // window does not delete this member, as CFrameWnd would.
  CLogpaneFrame m_frame;
  CZEBStorageWrapper m_settings;
  IUnknown* m_pDebugServer = nullptr;
  CZebCfgProfileClientImpl m_logLevel{ZEBCFG_SYSTEM_REPORT_LEVEL};
  IZEBLogList* m_pLogList = nullptr;
  // A connection-point cookie has meaning only for the source that issued it, so it has to change
  // together with m_pLogList.
  DWORD m_dwLogListCookie = 0;
  // Null while no handler is set: Enter then beeps and leaves the text in the input, selected.
  IZEBCommandHandler* m_pCommandHandler = nullptr;
  platform::DispEventSource m_viewSrvEvents{this, DIID_ZebViewSrvEvents};
};
