/*
 * Runs the dialog that chooses between stopping and no action for eight trap classes, and sets an
 * automatic or a fixed base address. OnInitDialog fills the list from the settings object; from
 * then on the text in the action column is the working state, which the buttons, the Space key and
 * a header double-click change for the selected rows. DoDataExchange turns that text back into
 * settings when the dialog's data is saved. Without a settings object the dialog still opens but
 * stores no settings.
 */
#include "targintf/zircel2/ExceptionDlg.h"

#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"
#include "platform/win/HtmlHelp.h"

namespace {

// Strings of the dialog: the trap classes from 2000, the columns and actions.
constexpr UINT kTrapClassString = 2000;
constexpr UINT kTrapNoneString = 400;
constexpr UINT kTrapNumberColumn = 401;
constexpr UINT kTrapDescriptionColumn = 402;
constexpr UINT kTrapActionColumn = 403;
constexpr UINT kTrapStopString = 404;
constexpr int kTrapClassCount = 8;

}  // namespace

BEGIN_MESSAGE_MAP(CExceptionDlg, CDialog)
ON_BN_CLICKED(CExceptionDlg::kActionNone, &CExceptionDlg::OnActionNone)
ON_BN_CLICKED(CExceptionDlg::kActionStop, &CExceptionDlg::OnActionStop)
ON_BN_CLICKED(CExceptionDlg::kPositionAuto, &CExceptionDlg::OnPositionAuto)
ON_BN_CLICKED(CExceptionDlg::kPositionAddress, &CExceptionDlg::OnPositionAddress)
ON_NOTIFY(LVN_ITEMCHANGED, CExceptionDlg::kTrapList, &CExceptionDlg::OnItemChanged)
ON_NOTIFY(HDN_ITEMDBLCLICK, CExceptionDlg::kTrapList, &CExceptionDlg::OnHeaderDoubleClick)
ON_NOTIFY(LVN_KEYDOWN, CExceptionDlg::kTrapList, &CExceptionDlg::OnListKeyDown)
ON_BN_CLICKED(CExceptionDlg::kHelpButton, &CExceptionDlg::OnHelp)
END_MESSAGE_MAP()

CExceptionDlg::CExceptionDlg(CWnd* parent) : CDialog(IDD, parent) { m_history.SetKeyName("ExceptionAdrHistory"); }

CExceptionDlg::~CExceptionDlg() {
  if (m_pHistoryStorage) m_history.Save(m_pHistoryStorage.Get());
}

void CExceptionDlg::SetHistoryStorage(DIZEBStorage* storage) {
  m_pHistoryStorage = storage;
  // Emptied first so that entries from an earlier storage do not mix with the new ones; with null
  // the history stays empty and the destructor saves nothing.
  m_history.RemoveAll();
  if (storage) m_history.Load(storage);
}

std::string CExceptionDlg::String(UINT id) const {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

BOOL CExceptionDlg::OnInitDialog() {
  // The address box and m_nPosition must be ready before CDialog::OnInitDialog, because that call
  // runs DoDataExchange, which sets the address and enables the box by position.
  m_address.SubclassDlgItem(kAddressBox, this);
  BOOL automatic = TRUE;
  if (m_pSettings) m_pSettings->GetAutomaticBase(&automatic, nullptr);
  m_nPosition = automatic ? 0 : 1;
  CDialog::OnInitDialog();
  m_address.SetHistory(&m_history);
  // SetHistory shows the most recent entry; the settings' address is what the box starts with.
  if (m_pSettings) {
    DWORD base = 0;
    m_pSettings->GetAutomaticBase(nullptr, &base);
    m_address.SetAdr(base);
  }
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  RECT client{};
  m_list.GetClientRect(&client);
  const int width = client.right - client.left;
  // The widths split the client area into 10, 70 and 20 percent: 400 pixels give 40, 280 and 80.
  m_list.InsertColumn(0, String(kTrapNumberColumn).c_str(), LVCFMT_RIGHT, width / 10);
  m_list.InsertColumn(1, String(kTrapDescriptionColumn).c_str(), LVCFMT_LEFT, width * 7 / 10);
  m_list.InsertColumn(2, String(kTrapActionColumn).c_str(), LVCFMT_LEFT, width / 5);
  for (int trap = 0; trap < kTrapClassCount; ++trap) {
    // The row index equals the trap class, which DoDataExchange relies on when saving; class 3
    // shows string 2003.
    const int row = m_list.InsertItem(trap, platform::Format("%i", trap).c_str());
    m_list.SetItemText(row, 1, String(kTrapClassString + static_cast<UINT>(trap)).c_str());
    const BOOL stop = m_pSettings && m_pSettings->IsWatched(static_cast<DWORD>(trap));
    m_list.SetItemText(row, 2, String(stop ? kTrapStopString : kTrapNoneString).c_str());
  }
  m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateActionFromSelection();
  if (!m_strCaptionPrefix.empty()) {
    char caption[256] = {};
    GetWindowText(caption, sizeof caption);
    SetWindowText(platform::Format("%s - %s", m_strCaptionPrefix.c_str(), caption).c_str());
  }
  return TRUE;
}

void CExceptionDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kTrapList, m_list);
  DDX_Radio(dx, kActionNone, m_nAction);
  DDX_Radio(dx, kPositionAuto, m_nPosition);
  if (!dx->m_bSaveAndValidate) {
    if (m_pSettings) {
      DWORD base = 0;
      m_pSettings->GetAutomaticBase(nullptr, &base);
      m_address.SetAdr(base);
    }
    m_address.EnableWindow(m_nPosition == 1);
    return;
  }
  if (!m_pSettings) return;
  const std::string none = String(kTrapNoneString), stop = String(kTrapStopString);
  for (int row = 0; row < kTrapClassCount && row < m_list.GetItemCount(); ++row) {
    const std::string action = m_list.GetItemText(row, 2);
    // The action is recovered by comparing the displayed text, so the two strings must differ; a
    // row showing neither leaves its setting unchanged.
    if (action == none)
      m_pSettings->SetWatched(static_cast<DWORD>(row), FALSE);
    else if (action == stop)
      m_pSettings->SetWatched(static_cast<DWORD>(row), TRUE);
  }
  // The address is read in both positions: text that does not parse keeps the dialog open.
  ULONG address = 0;
  if (!m_address.GetAdr(&address)) {
    dx->PrepareCtrl(kAddressBox);
    // Fail throws, so SetAutomaticBase is not reached with an address that did not parse.
    dx->Fail();
  }
  // The address is passed along in the automatic position too, not just in the fixed one.
  m_pSettings->SetAutomaticBase(m_nPosition == 0, address);
}

void CExceptionDlg::SetSelectedActions(BOOL stop) {
  const std::string text = String(stop ? kTrapStopString : kTrapNoneString);
  // Changes only the displayed text; the settings follow when the dialog's data is saved. Starting
  // at -1 includes row 0 in the search.
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
    m_list.SetItemText(row, 2, text.c_str());
}

void CExceptionDlg::UpdateActionFromSelection() {
  const std::string stop = String(kTrapStopString);
  int action = -2;  // no row seen yet
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
    const int rowAction = m_list.GetItemText(row, 2) == stop ? 1 : 0;
    // Reduces the selection to 1 for stop, 0 for none or -1 for mixed. Rows reading stop, none,
    // stop give 1, then -1, and -1 stays because no row value equals it.
    if (action == -2)
      action = rowAction;
    else if (action != rowAction)
      action = -1;
  }
  // With nothing selected, the buttons and m_nAction keep their last state.
  if (action == -2) return;
  m_nAction = action;
  // A mixed selection (-1) clears both buttons.
  CheckDlgButton(kActionNone, action == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kActionStop, action == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CExceptionDlg::OnActionNone() { SetSelectedActions(FALSE); }

void CExceptionDlg::OnActionStop() { SetSelectedActions(TRUE); }

void CExceptionDlg::OnPositionAuto() { m_address.EnableWindow(FALSE); }

void CExceptionDlg::OnPositionAddress() {
  m_address.EnableWindow(TRUE);
  m_address.SetFocus();
}

void CExceptionDlg::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateActionFromSelection();
  if (result) *result = 0;
}

void CExceptionDlg::OnHeaderDoubleClick(NMHDR*, LRESULT* result) {
  // The selected rows take the action whose button is checked; with a mixed selection neither is,
  // so they are set to none.
  SetSelectedActions(IsDlgButtonChecked(kActionStop) == BST_CHECKED);
  if (result) *result = 0;
}

void CExceptionDlg::OnListKeyDown(NMHDR* nm, LRESULT* result) {
  if (result) *result = 0;
  if (!nm || reinterpret_cast<NMLVKEYDOWN*>(nm)->wVKey != VK_SPACE) return;
  // Space inverts the checked action: stop becomes none, while none or a mixed selection becomes
  // stop for the selected rows.
  SetSelectedActions(IsDlgButtonChecked(kActionStop) != BST_CHECKED);
  // The next Space reads the button again, so it has to match the new row text.
  UpdateActionFromSelection();
}

void CExceptionDlg::OnHelp() {
  CWinApp* app = AfxGetApp();
  // Without an application object or a help file path the button does nothing.
  if (app == nullptr || app->m_pszHelpFilePath == nullptr) return;
  HtmlHelp(m_hWnd, app->m_pszHelpFilePath, HH_HELP_CONTEXT, kHelpContext);
}
