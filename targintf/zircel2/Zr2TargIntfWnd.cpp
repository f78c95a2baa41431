/*
 * Shows a debug system's state in a frame window with a toolbar and four tabs. AttachTargIntf
 * takes the target interface, obtains the debug system from it and keeps both; the views hold no
 * interfaces and ask GetDebugObject for the setup or information object whenever they fill.
 * Filling happens when a tab is selected, and for the trigger lines also on attach, connect and
 * status read. Target events arrive in a sink that merely posts messages, so the connected flag
 * changes in the window's own message handling. DetachAll lets the interfaces go, starting with
 * the debug system.
 */
#include "targintf/zircel2/Zr2TargIntfWnd.h"

#include <cstdio>
#include <string>

#include "framework/base/comext/ZEBException.h"
#include "framework/commands/ZEBContextMenuManager.h"
#include "interfaces/ZEBCompSetup.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"
#include "targintf/zircel2/res/Zr2TargIntfViewRes.h"

namespace {

// An item's value of the debug system's setup or information object, by name.
HRESULT DbgSysValueText(IDispatch* object, BSTR name, BSTR* text) {
  // The information interface is tried first and the setup interface second, so one list view can
  // serve both kinds of object; an object with neither gives E_NOINTERFACE.
  platform::ComPtr<DIZEBCompInfo> info;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&info)))) return info->ValueText(name, text);
  platform::ComPtr<DIZEBCompSetup> setup;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&setup)))) return setup->ValueText(name, text);
  return E_NOINTERFACE;
}

HRESULT DbgSysCount(IDispatch* object, LONG* count) {
  platform::ComPtr<DIZEBCompInfo> info;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&info)))) return info->Count(count);
  platform::ComPtr<DIZEBCompSetup> setup;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&setup)))) return setup->Count(count);
  return E_NOINTERFACE;
}

// The index counts from 0, as Refill passes it, up to one less than the result of DbgSysCount.
HRESULT DbgSysName(IDispatch* object, LONG index, BSTR* name) {
  platform::ComPtr<DIZEBCompInfo> info;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&info)))) return info->Name(index, name);
  platform::ComPtr<DIZEBCompSetup> setup;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&setup)))) return setup->Name(index, name);
  return E_NOINTERFACE;
}

// A status item's value as a flag: non-zero is set.
bool DbgSysFlag(DIZEBCompInfo* info, const char* format, int line) {
  char name[32];
  std::snprintf(name, sizeof name, format, line);
  platform::Variant value;
  ZEBWrapper::Check(info->GetValue(platform::Bstr(name), &value));
  LONG number = 0;
  if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE;
  // Other types are converted in place: the text "3" becomes 3 and counts as set, while text that
  // is no number fails to convert, leaves number at 0 and counts as clear.
  if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4))) number = value.lVal;
  return number != 0;
}

}  // namespace

// ---------------------------------------------------------------- the target interface wrapper

HRESULT CZr2TargIntfWnd_TargIntfWrapper::CEventSink::Post(UINT message) {
  // Posting returns at once, so the event's sender does not wait for the window to redraw. With no
  // owner or no window the event is dropped and still answered with S_OK.
  if (CWnd* target = owner; target != nullptr && target->GetSafeHwnd() != nullptr)
    ::PostMessage(target->GetSafeHwnd(), message, 0, 0);
  return S_OK;
}

void CZr2TargIntfWnd_TargIntfWrapper::AdviseEvents() {
  // A cookie of 0 means not subscribed, so a repeated call does not subscribe twice.
  if (m_dwTargIntfCookie != 0 || m_pI == nullptr) return;
  DWORD cookie = 0;
  ZEBWrapper::Check(platform::Advise(m_pI, static_cast<_IZEBTargIntfEvents*>(&m_sink),
                                     platform::IidOf<_IZEBTargIntfEvents>(), &cookie));
  // Stored only after the check has passed; a failed subscription leaves 0 and can be tried again.
  m_dwTargIntfCookie = cookie;
}

void CZr2TargIntfWnd_TargIntfWrapper::UnadviseEvents() {
  if (m_dwTargIntfCookie == 0) return;
  DWORD cookie = m_dwTargIntfCookie;
  // Cleared before the call out, so a nested or second call returns early instead of using the
  // cookie twice.
  m_dwTargIntfCookie = 0;
  if (m_pI) platform::Unadvise(m_pI, platform::IidOf<_IZEBTargIntfEvents>(), &cookie);
}

// ---------------------------------------------------------------- "Trigger Lines"

IMPLEMENT_DYNCREATE(CTriggerLineView, CFormView)

CTriggerLineView::CTriggerLineView() : CFormView(IDD_TRIGGERLINEVIEW) {}

// With the window present, UpdateData(FALSE) runs DoDataExchange and so Fill, which makes the list
// show the new owner's data straight away. A null owner empties it.
void CTriggerLineView::SetOwner(CZr2TargIntfWnd* owner) {
  m_pOwner = owner;
  if (GetSafeHwnd() != nullptr) UpdateData(FALSE);
}

void CTriggerLineView::DoDataExchange(CDataExchange* dx) {
  CFormView::DoDataExchange(dx);
  DDX_Control(dx, IDC_TRIGGER_LINE_LIST, m_list);
  // The exchange runs on every refresh, but the columns must be added once; otherwise each refresh
  // would add three more.
  if (m_bFirstExchange) {
    m_bFirstExchange = FALSE;
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.InsertColumn(0, "Line", LVCFMT_LEFT, 70);
    m_list.InsertColumn(1, "Status", LVCFMT_LEFT, 70);
    m_list.InsertColumn(2, "Captured", LVCFMT_LEFT, 70);
  }
  // The list is output only, so an exchange in the saving direction has nothing to do.
  if (!dx->m_bSaveAndValidate) Fill();
}

void CTriggerLineView::Fill() {
  // Emptying comes first, so without an owner or a debug system the tab shows no rows rather than
  // old ones.
  m_list.DeleteAllItems();
  platform::ComPtr<IDispatch> object;
  if (m_pOwner == nullptr || !m_pOwner->GetDebugObject(1, &object)) return;
  platform::ComPtr<DIZEBCompInfo> info;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&info)))) return;
  try {
    for (int line = 1; line <= 7; ++line) {
      const bool status = DbgSysFlag(info.Get(), "TLS.TL%d", line);
      const bool captured = DbgSysFlag(info.Get(), "TCTL.TL%d", line);
      char text[16];
      std::snprintf(text, sizeof text, "%d", line);
      const int row = m_list.InsertItem(m_list.GetItemCount(), text);
      if (row < 0) return;
      m_list.SetItemData(row, static_cast<DWORD_PTR>(line));
      m_list.SetItemText(row, 1, status ? "y" : "n");
      m_list.SetItemText(row, 2, captured ? "y" : "n");
    }
  } catch (...) {
    // The rows read so far stay.
  }
}

LRESULT CTriggerLineView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tab window sends this with wParam 1 as the tab comes up; the values are read again then,
  // and the message still goes on to the base class.
  if (message == MfcExt::WM_TABWND_SELECT && wParam == 1) UpdateData(FALSE);
  return CFormView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- "Trigger Pins"

IMPLEMENT_DYNCREATE(CTriggerPinView, CFormView)

CTriggerPinView::CTriggerPinView() : CFormView(IDD_TRIGGERPINVIEW) {}

// Fills the lists on the first exchange only. The loop relies on the control ids running without
// gaps from USAGE0 to SPEED1; an id without a control is skipped, and a list that already has
// entries keeps them.
void CTriggerPinView::DoDataExchange(CDataExchange* dx) {
  CFormView::DoDataExchange(dx);
  if (!m_bFirstExchange) return;
  m_bFirstExchange = FALSE;
  // Each list's single entry, as the form's initial data.
  for (int id = IDC_TRIGGER_PIN_USAGE0; id <= IDC_TRIGGER_PIN_SPEED1; ++id)
    if (HWND list = ::GetDlgItem(m_hWnd, id); list != nullptr && ::SendMessage(list, CB_GETCOUNT, 0, 0) == 0)
      ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None, Input, Output"));
}

// ---------------------------------------------------------------- "Configuration", "Status"

IMPLEMENT_DYNCREATE(CDbgSysListView, CListView)

BOOL CDbgSysListView::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                             CCreateContext* context) {
  // Report style is forced here because the columns added by SetMode show only in that style.
  if (!CListView::Create(className, title, style | LVS_REPORT, rect, parent, id, context)) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE,
                     ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  CListCtrl& list = GetListCtrl();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_menu.LoadMenu(IDR_TARGINTFVIEW_MENU);
  return TRUE;
}

// Needs the list's window to exist and is meant for one call per view, since each call inserts
// both columns again. The mode goes unchanged to GetDebugObject: 0 selects the setup object, any
// other value the information object.
void CDbgSysListView::SetMode(int mode, CZr2TargIntfWnd* owner) {
  m_nMode = mode;
  m_pOwner = owner;
  CListCtrl& list = GetListCtrl();
  list.InsertColumn(0, "Item", LVCFMT_LEFT, 200);
  list.InsertColumn(1, "Value", LVCFMT_LEFT, 200);
}

void CDbgSysListView::Refill() {
  CListCtrl& list = GetListCtrl();
  list.DeleteAllItems();
  platform::ComPtr<IDispatch> object;
  if (m_pOwner == nullptr || !m_pOwner->GetDebugObject(m_nMode, &object)) return;
  LONG count = 0;
  // Anything but S_OK, S_FALSE included, leaves the list empty.
  if (DbgSysCount(object.Get(), &count) != S_OK) return;
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr name, text;
    // Name and value are both fetched before the row is added; the first failure ends the fill and
    // keeps the earlier rows.
    if (FAILED(DbgSysName(object.Get(), i, &name)) || FAILED(DbgSysValueText(object.Get(), name, &text))) return;
    const int row = list.InsertItem(list.GetItemCount(), name.Utf8().c_str());
    if (row < 0) return;
    // A null BSTR is a valid empty string, so it is shown as an empty cell.
    list.SetItemText(row, 1, text.Get() ? text.Utf8().c_str() : "");
  }
}

LRESULT CDbgSysListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MfcExt::WM_TABWND_SELECT && wParam == 1) Refill();
  if (message == WM_RBUTTONDOWN && m_pOwner != nullptr && m_menu.GetSafeHmenu() != nullptr) {
    // Mouse coordinates are signed 16-bit values: 0xFFFE must become -2, not 65534, so the cast to
    // short comes before widening.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ::ClientToScreen(m_hWnd, &at);
    // A popup can be tracked only from a submenu, so the first one is taken from the loaded menu
    // bar.
    CZEBTrackPopupMenu popup(::GetSubMenu(m_menu.GetSafeHmenu(), 0));
    // Naming the frame as owner sends the chosen command to its message map rather than to this
    // list.
    popup.TrackPopupMenu(at.x, at.y, m_pOwner, TPM_LEFTALIGN | TPM_RIGHTBUTTON);
    return 0;
  }
  return CListView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the window

BEGIN_MESSAGE_MAP(CZr2TargIntfWnd, CFrameWnd)
ON_MESSAGE(WM_ZR2TARGINTF_CONNECTED, &CZr2TargIntfWnd::OnConnected)
ON_MESSAGE(WM_ZR2TARGINTF_DISCONNECTED, &CZr2TargIntfWnd::OnDisconnected)
ON_COMMAND(ID_DBGSYS_READ_STATUS, &CZr2TargIntfWnd::OnReadStatus)
ON_UPDATE_COMMAND_UI(ID_DBGSYS_READ_STATUS, &CZr2TargIntfWnd::OnUpdateTargetCommand)
ON_COMMAND(ID_DBGSYS_WRITE_CONFIG, &CZr2TargIntfWnd::OnWriteConfig)
ON_UPDATE_COMMAND_UI(ID_DBGSYS_WRITE_CONFIG, &CZr2TargIntfWnd::OnUpdateTargetCommand)
ON_COMMAND(ID_TARGINTFVIEW_UPDATE, &CZr2TargIntfWnd::OnListUpdate)
ON_UPDATE_COMMAND_UI(ID_TARGINTFVIEW_UPDATE, &CZr2TargIntfWnd::OnUpdateListUpdate)
END_MESSAGE_MAP()

CZr2TargIntfWnd::CZr2TargIntfWnd() { m_targIntf.SetOwner(this); }

CZr2TargIntfWnd::~CZr2TargIntfWnd() {
  // The interfaces and the event subscription go first, while the window that the sink posts to
  // still exists.
  DetachAll();
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

BOOL CZr2TargIntfWnd::CreateIn(HWND parent, const RECT& rect) {
  CCreateContext context;
  // The empty context travels through the frame's creation to OnCreateClient, which passes it on
  // to each AddView.
  return Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, CWnd::FromHandle(parent), nullptr, 0, &context);
}

// Returning FALSE at any step makes the frame's creation fail, and CreateIn reports that to the
// control. The dynamic_cast results cover both a view that was not created and one of another
// class.
BOOL CZr2TargIntfWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP) ||
      !m_wndToolBar.LoadToolBar(IDR_ZR2TARGINTFVIEW_TOOLBAR))
    return FALSE;
  m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  if (!m_wndTab.Create(this, this, kZr2TargIntfTabWndId)) return FALSE;
  m_pLineView =
      dynamic_cast<CTriggerLineView*>(m_wndTab.AddView("Trigger Lines", RUNTIME_CLASS(CTriggerLineView), context));
  if (m_pLineView == nullptr) return FALSE;
  m_pPinView =
      dynamic_cast<CTriggerPinView*>(m_wndTab.AddView("Trigger Pins", RUNTIME_CLASS(CTriggerPinView), context));
  if (m_pPinView == nullptr) return FALSE;
  m_pConfigView =
      dynamic_cast<CDbgSysListView*>(m_wndTab.AddView("Configuration", RUNTIME_CLASS(CDbgSysListView), context));
  if (m_pConfigView == nullptr) return FALSE;
  m_pStatusView = dynamic_cast<CDbgSysListView*>(m_wndTab.AddView("Status", RUNTIME_CLASS(CDbgSysListView), context));
  if (m_pStatusView == nullptr) return FALSE;
  m_wndTab.SelectTab(0);
  // The forms' first exchange binds their controls.
  m_pLineView->OnInitialUpdate();
  m_pPinView->OnInitialUpdate();
  // The owner is set after the initial update, so the controls are bound and the columns exist
  // when SetOwner fills the list; the fill during the initial update found no owner and left it
  // empty.
  m_pLineView->SetOwner(this);
  m_pPinView->SetOwner(this);
  m_pConfigView->SetMode(0, this);
  m_pStatusView->SetMode(1, this);
  return TRUE;
}

void CZr2TargIntfWnd::PostNcDestroy() {
  // Views are destroyed along with the frame's child windows, so these pointers must not outlive
  // it.
  m_pLineView = nullptr;
  m_pPinView = nullptr;
  m_pConfigView = nullptr;
  m_pStatusView = nullptr;
  CFrameWnd::PostNcDestroy();
}

BOOL CZr2TargIntfWnd::AttachTargIntf(IUnknown* object) {
  try {
    m_targIntf.Create(object, TRUE);
  } catch (...) {
    // Without events (or without the interface): the checks below decide.
  }
  try {
    if (!m_targIntf.IsValid() || !m_dispTargIntf.Attach(object)) return FALSE;
    // The previous debug system is dropped before the new one is requested, so a failure from here
    // on leaves none instead of one belonging to the former target.
    m_debugSystem.Detach();
    platform::ComPtr<IUnknown> system;
    if (m_dispTargIntf.GetInterface()->GetDebugSystem(&system) != S_OK || !system) return FALSE;
    if (!m_debugSystem.Attach(system.Get())) return FALSE;
    RefreshCurrentTab();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void CZr2TargIntfWnd::DetachAll() {
  // Released in the reverse order of attaching, as the debug system was obtained through the
  // target interface.
  m_debugSystem.Detach();
  m_dispTargIntf.Detach();
  m_targIntf.Destroy();
}

BOOL CZr2TargIntfWnd::GetDebugObject(int mode, IDispatch** object) {
  if (!m_debugSystem.IsValid()) return FALSE;
  try {
    // Exceptions from the wrapper become FALSE, so callers have a single failure case and simply
    // show an empty list.
    return mode == 0 ? m_debugSystem.GetSetup(object) : m_debugSystem.GetInfo(object);
  } catch (...) {
    return FALSE;
  }
}

// With another tab in front nothing is read here; the trigger lines catch up when their tab is
// selected.
void CZr2TargIntfWnd::RefreshCurrentTab() {
  // Only the trigger line view exchanges data; the lists are filled as their tab comes up.
  if (CWnd* view = m_wndTab.GetActiveView(); view != nullptr && view == m_pLineView) m_pLineView->UpdateData(FALSE);
}

LRESULT CZr2TargIntfWnd::OnConnected(WPARAM, LPARAM) {
  // Set before the control bars are updated, because OnUpdateTargetCommand reads this flag.
  m_bConnected = 1;
  RefreshCurrentTab();
  UpdateControlBars();
  return 0;
}

LRESULT CZr2TargIntfWnd::OnDisconnected(WPARAM, LPARAM) {
  // The views are not refilled, so the rows last read stay visible after a disconnect.
  m_bConnected = 0;
  UpdateControlBars();
  return 0;
}

void CZr2TargIntfWnd::OnReadStatus() {
  try {
    // The view is refreshed only after a successful read.
    if (m_debugSystem.IsValid() && m_debugSystem.ReadStatus()) RefreshCurrentTab();
  } catch (...) {
    // The views stay as they were.
  }
}

// Reading the status and writing the configuration share this rule: both are enabled only between
// a connected and a disconnected message.
void CZr2TargIntfWnd::OnUpdateTargetCommand(CCmdUI* cmdUI) { cmdUI->Enable(m_bConnected != 0); }

// Updating the list does not depend on the connection, so it stays enabled throughout.
void CZr2TargIntfWnd::OnUpdateListUpdate(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }
