/*
 * Builds the child frame that fills the control's window, with the log view in its pane and, on
 * demand, the input bar at its bottom. CreateInside leads to OnCreateClient, which makes the view
 * and links it back; WM_DESTROY undoes the link. Requests from the view and the bar go through the
 * frame to the owning control, and without an owner they answer FALSE, 0, E_NOINTERFACE or a log
 * level of 10. The bar's object outlives its window, so its history survives hiding.
 */
#include "tools/logpane/LogpaneFrame.h"

#include "framework/commands/DesktopWindow.h"
#include "framework/commands/ZEBContextMenuManager.h"
#include "tools/logpane/LogView.h"
#include "tools/logpane/Logpane.h"
#include "tools/logpane/SetupDlg.h"
#include "tools/logpane/res/resource.h"

namespace {

// a * b / c rounded to the nearest, as the platform's MulDiv does.
int LogpaneMulDiv(int a, int b, int c) {
  // The product is widened so that it cannot overflow int. The half is added away from zero
  // because division truncates: 10 * 120 / 72 gives (1200 + 36) / 72 = 17, where plain division
  // gives 16. c must be positive.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

CLogpaneFrame::CLogpaneFrame() = default;

CLogpaneFrame::~CLogpaneFrame() {
  // Destroying the window here and not in the base destructor keeps this class's WindowProc in
  // force, so WM_DESTROY still unlinks the view.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CLogpaneFrame::CreateInside(CWnd* parent, const RECT& rect) {
  CCreateContext context;  // no view class: OnCreateClient makes the log view
  if (!Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, nullptr, 0, &context)) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE,
                     ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  return TRUE;
}

BOOL CLogpaneFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  auto* view = new CLogView;
  // The view deletes itself with its window, so m_pView is only borrowed and WindowProc must drop
  // it in time.
  view->m_bAutoDelete = true;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (!view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, client, this, AFX_IDW_PANE_FIRST, nullptr)) {
    delete view;
    return FALSE;
  }
  m_pView = view;
  view->SetFrame(this);
  SetActiveView(view, FALSE);
  LOGFONT font{};
  HDC dc = ::GetDC(nullptr);
  // A negative height asks for the character height without internal leading: 10 points at 96 dpi
  // give (960 + 36) / 72 = 13, stored as -13.
  font.lfHeight = -LogpaneMulDiv(10, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(nullptr, dc);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = 0;  // ANSI
  strcpy(font.lfFaceName, "Courier");
  // A window does not own its font, so m_font is a member and outlives this call.
  if (m_font.CreateFontIndirect(&font)) view->SetFont(&m_font, FALSE);
  view->OnInitialUpdate();
  return TRUE;
}

LRESULT CLogpaneFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY && m_pView) {
    m_pView->SetFrame(nullptr);
    m_pView = nullptr;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

BOOL CLogpaneFrame::GetCountAndFirst(ULONG& count, LONG& first) {
  return m_pOwner && m_pOwner->ServiceCountAndFirst(count, first);
}
BOOL CLogpaneFrame::GetEntry(LONG index, ZEBLogEntry& entry) {
  return m_pOwner && m_pOwner->ServiceEntry(index, entry);
}
void CLogpaneFrame::ClearList() {
  if (m_pOwner) m_pOwner->ServiceClear();
}
BOOL CLogpaneFrame::SaveList(const std::string& path) { return m_pOwner && m_pOwner->ServiceSave(path); }
BOOL CLogpaneFrame::SaveRange(const std::string& path, LONG first, LONG count) {
  return m_pOwner && m_pOwner->ServiceSaveRange(path, first, count);
}
BOOL CLogpaneFrame::CopyRange(LONG first, LONG count) { return m_pOwner && m_pOwner->ServiceCopy(first, count); }
BOOL CLogpaneFrame::GetEntryText(LONG index, std::string& text) {
  return m_pOwner && m_pOwner->ServiceEntryText(index, text);
}
LONG CLogpaneFrame::GetLogLevel() { return m_pOwner ? m_pOwner->ServiceGetLogLevel() : 10; }
void CLogpaneFrame::SetLogLevel(LONG level) {
  if (m_pOwner) m_pOwner->ServiceSetLogLevel(level);
}
HRESULT CLogpaneFrame::GetDbgServer(IUnknown** server) {
  if (server) *server = nullptr;
  return m_pOwner ? m_pOwner->GetDbgServer(server) : E_NOINTERFACE;
}

BOOL CLogpaneFrame::ShowSetupDialog(HWND parent) {
  if (m_pView == nullptr) return FALSE;
  platform::ComPtr<IUnknown> server;
  GetDbgServer(&server);
  CZebDlgParentWindow window(parent, server.Get(), ZEB_DESKTOP_ANY);
  CSetupDlg sheet(&window);
  // The page edits a copy, so Cancel leaves the view's columns as they were.
  sheet.m_columnsPage.GetColumns() = m_pView->GetColumns();
  if (sheet.DoModal() != IDOK) return FALSE;
  m_pView->GetColumns() = sheet.m_columnsPage.GetColumns();
  m_pView->RebuildColumns(TRUE);
  return TRUE;
}

// ---------------------------------------------------------------- the command input bar

void CLogpaneFrame::ShowInputBar(BOOL show) {
  if (m_hWnd == nullptr) return;
  if (show) {
    if (m_inputBar.m_hWnd != nullptr) return;
    if (!m_inputBar.Create(this, IDD_CMDBAR, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP | CBRS_TOOLTIPS | CBRS_FLYBY,
                           IDD_CMDBAR))
      return;
    ShowControlBar(&m_inputBar, TRUE, FALSE);
    m_inputBar.AttachControls();
    m_inputBar.SetFrame(this);
  } else if (m_inputBar.m_hWnd != nullptr) {
    ShowControlBar(&m_inputBar, FALSE, FALSE);
    m_inputBar.DestroyWindow();
  }
}

BOOL CLogpaneFrame::IsInputBarVisible() const {
  // Reads the bar's own style bit, so a hidden parent does not count, as it would with
  // IsWindowVisible.
  return m_inputBar.m_hWnd != nullptr && (::GetWindowLong(m_inputBar.m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

BOOL CLogpaneFrame::ExecuteCommand(const std::string& command) { return m_pOwner && m_pOwner->ServiceExecute(command); }

LONG CLogpaneFrame::CompleteCommand(const std::string& text, std::string& completed) {
  return m_pOwner ? m_pOwner->ServiceComplete(text, completed) : 0;
}

void CLogpaneFrame::RunCandidateMenu(const std::string& text) {
  if (m_pOwner == nullptr) return;
  std::vector<std::string>& candidates = m_inputBar.Candidates();
  // The handler appends to this same vector through AddCompletion during the call below, so
  // leftovers must go first.
  candidates.clear();
  if (!m_pOwner->ServiceListCompletions(text)) return;
  CZEBTrackPopupMenu menu;
  // Item i carries the first id plus i; candidates past the id range get no item.
  for (size_t i = 0; i < candidates.size() && ID_CMD_CANDIDATE_FIRST + i <= ID_CMD_CANDIDATE_LAST; ++i)
    menu.AppendMenuA(MF_STRING, ID_CMD_CANDIDATE_FIRST + i, candidates[i].c_str());
  POINT at = m_inputBar.PopupPoint();
  menu.TrackPopupMenu(at.x, at.y, m_inputBar.m_hWnd ? static_cast<CWnd*>(&m_inputBar) : nullptr, TPM_RIGHTBUTTON);
}
