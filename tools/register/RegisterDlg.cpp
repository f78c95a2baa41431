/*
 * Shows a registration run in a dialog and performs it on the dialog's own thread. OnInitDialog
 * sets up the list and posts WM_START_RUN; OnStartRun then calls Run, whose lines and status text
 * come back through the overrides here. AddListLine handles waiting messages, so other handlers
 * can be entered in the middle of the run. m_bRunning guards against that, and m_nCloseRequest
 * holds a wish to close until Run has returned.
 */
#include "tools/register/RegisterDlg.h"

#include "tools/register/RegisterApp.h"

BEGIN_MESSAGE_MAP(CRegisterDlg, CDialog)
ON_MESSAGE(CRegisterDlg::WM_START_RUN, &CRegisterDlg::OnStartRun)
ON_BN_CLICKED(IDC_REGISTER_HELP, &CRegisterDlg::OnHelp)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRegisterDlg::CRegisterDlg(CRegisterApp& app, CWnd* parent) : CDialog(IDD, parent), CRegisterRun(app) {}

CRegisterDlg::~CRegisterDlg() = default;

void CRegisterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_REGISTER_LIST, m_list);
}

BOOL CRegisterDlg::OnInitDialog() {
  // Must come first: the base class calls DoDataExchange, which attaches m_list to its control.
  CDialog::OnInitDialog();
  SetWindowText("Register KRV4 Components");
  m_list.InsertColumn(0, "", LVCFMT_LEFT, 200);
  // The marks: state image 1 ok, 2 failed; black is transparent.
  m_stateImages.Create(13, 13, ILC_COLOR24 | ILC_MASK, 2, 0);
  // The order fixes the state numbers AddListLine uses: a list control counts state images from 1,
  // and 0 shows none.
  for (UINT id : {IDB_STATE_OK, IDB_STATE_FAILED}) {
    CBitmap bitmap;
    if (bitmap.LoadBitmap(id)) m_stateImages.Add(&bitmap, RGB(0, 0, 0));
  }
  m_list.SetImageList(&m_stateImages, LVSIL_STATE);
  SetDlgItemText(IDC_REGISTER_STATUS, "Registering ...");
  PostMessage(WM_START_RUN);
  return TRUE;
}

void CRegisterDlg::EnableButtons(BOOL enable) {
  for (int id : {IDOK, IDCANCEL, IDC_REGISTER_HELP}) {
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable);
  }
}

LRESULT CRegisterDlg::OnStartRun(WPARAM, LPARAM) {
  if (m_bRunning) return 0;
  m_bRunning = true;
  m_wait = std::make_unique<CWaitCursor>();
  EnableButtons(FALSE);
  Run();
  m_wait.reset();
  EnableButtons(TRUE);
  // Cleared before the dialog is closed, since OnOK would otherwise only store another request and
  // the silent dialog would stay open.
  m_bRunning = false;
  if (m_bSilent) {
    OnOK();
  } else if (m_nCloseRequest != 0) {
    EndDialog(m_nCloseRequest);
  }
  return 0;
}

void CRegisterDlg::AddListLine(const char* text, int ok) {
  if (!m_list.GetSafeHwnd()) {
    CRegisterRun::AddListLine(text, ok);
    return;
  }
  // The wait cursor is released while messages are handled and taken again at the end, but only if
  // the run is still going on.
  m_wait.reset();
  const int row = m_list.GetItemCount();
  if (!text) {
    m_list.InsertItem(row, kSeparator);
  } else {
    if (!ok) ++m_nFailedLines;
    m_list.InsertItem(LVIF_TEXT | LVIF_STATE, row, text, INDEXTOSTATEIMAGEMASK(ok ? 1 : 2), LVIS_STATEIMAGEMASK, 0,
                      0);
  }
  m_list.EnsureVisible(row, FALSE);
  // The window messages waiting now; registered messages (from 0xC000) stay queued for the
  // dialog's own loop.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0xBFFF, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop that waits for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessage(m_hWnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (m_bRunning) m_wait = std::make_unique<CWaitCursor>();
}

void CRegisterDlg::SetStatusText(const std::string& text, COLORREF color) {
  m_strStatus = text;
  // Stored before the control is invalidated, because OnCtlColor reads it when the text is
  // repainted.
  m_statusColor = color;
  SetDlgItemText(IDC_REGISTER_STATUS, text.c_str());
  if (CWnd* status = GetDlgItem(IDC_REGISTER_STATUS)) status->Invalidate();
}

HBRUSH CRegisterDlg::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
  if (control && control->GetDlgCtrlID() == IDC_REGISTER_STATUS) dc->SetTextColor(m_statusColor);
  return brush;
}

void CRegisterDlg::OnOK() {
  if (m_bRunning) {
    m_nCloseRequest = IDOK;
    return;
  }
  CDialog::OnOK();
}

void CRegisterDlg::OnCancel() {
  if (m_bRunning) {
    m_nCloseRequest = IDCANCEL;
    return;
  }
  CDialog::OnCancel();
}

void CRegisterDlg::OnHelp() { AfxMessageBox(RegisterUsageText(), MB_OK | MB_ICONINFORMATION); }
