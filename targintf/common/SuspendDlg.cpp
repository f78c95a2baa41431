/*
 * Edits the handling in the list rows first and in the configuration only on OK. OnInitDialog
 * copies each item into a row whose item data holds the pending handling, the radio buttons change
 * that data for the selected rows, and DoDataExchange writes it back when saving. Row numbers
 * double as item indexes, so rows must not be sorted and items not added or removed while the
 * dialog is open.
 */
#include "targintf/common/SuspendDlg.h"

#include <string>

#include "platform/win/HtmlHelp.h"

namespace {

const char* SuspendHandlingText(LONG handling) {
  return handling > 0 ? "Suspend" : handling == 0 ? "Don't suspend" : "Leave unchanged";
}

int SuspendRadioOf(LONG handling) {
  return handling > 0    ? CSuspendDlg::kSuspend
         : handling == 0 ? CSuspendDlg::kDontSuspend
                         : CSuspendDlg::kLeaveUnchanged;
}

// Undoes the widening done when the data was set: -2 is stored sign-extended to pointer size, and
// the cast to LONG cuts it back to -2.
LONG SuspendRowData(const CListCtrl& list, int row) {
  return static_cast<LONG>(static_cast<LONG_PTR>(list.GetItemData(row)));
}

}  // namespace

BEGIN_MESSAGE_MAP(CSuspendDlg, CDialog)
ON_NOTIFY(NM_CLICK, CSuspendDlg::kList, &CSuspendDlg::OnListClick)
ON_BN_CLICKED(CSuspendDlg::kSuspend, &CSuspendDlg::OnSuspend)
ON_BN_CLICKED(CSuspendDlg::kDontSuspend, &CSuspendDlg::OnDontSuspend)
ON_BN_CLICKED(CSuspendDlg::kLeaveUnchanged, &CSuspendDlg::OnLeaveUnchanged)
ON_BN_CLICKED(CSuspendDlg::kHelp, &CSuspendDlg::OnHelp)
END_MESSAGE_MAP()

CSuspendDlg::CSuspendDlg(CoSuspendCfg& cfg, CWnd* parent) : CDialog(IDD, parent), m_cfg(cfg) {}

// Must run before ShowDialog is called, which without a runner reports FALSE and shows nothing.
void CSuspendDlg::Install() { CoSuspendCfg::SetDialogRunner(&CSuspendDlg::Run); }

BOOL CSuspendDlg::Run(HWND parent, CoSuspendCfg& cfg) {
  CSuspendDlg dialog(cfg, CWnd::FromHandle(parent));
  return dialog.DoModal() == IDOK;
}

void CSuspendDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kList, m_list);
  // The rest is for saving only. Cancel does not come here with the save flag, so pending changes
  // are then lost with the rows.
  if (!dx->m_bSaveAndValidate) return;
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    const LONG handling = SuspendRowData(m_list, row);
    CoSuspendItem* item = m_cfg.GetItem(row);
    // The lock is checked twice: in the row data for items locked when the dialog opened, and in
    // the item for one locked since.
    if (handling != kLockedRow && item != nullptr && !item->IsLocked()) item->SetHandling(handling);
  }
}

BOOL CSuspendDlg::OnInitDialog() {
  // Must come first: the base class runs DoDataExchange, which attaches m_list to its control.
  CDialog::OnInitDialog();
  // Keeps the selection visible when a click on a radio button takes the focus from the list.
  m_list.ModifyStyle(0, LVS_SHOWSELALWAYS);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_list.InsertColumn(0, "Peripheral", LVCFMT_LEFT, 150);
  m_list.InsertColumn(1, "Handling", LVCFMT_LEFT, 150);
  m_list.InsertColumn(2, "Locked", LVCFMT_LEFT, 150);
  for (int i = 0; i < m_cfg.GetItemCount(); ++i) {
    CoSuspendItem* item = m_cfg.GetItem(i);
    const LONG handling = item->GetHandling();
    const BOOL locked = item->IsLocked();
    const int row = m_list.InsertItem(i, item->GetName().c_str());
    m_list.SetItemText(row, 1, SuspendHandlingText(handling));
    m_list.SetItemText(row, 2, locked ? "locked" : "");
    m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(locked ? kLockedRow : handling)));
  }
  UpdateButtons();
  return TRUE;
}

void CSuspendDlg::UpdateButtons() {
  const int first = m_list.GetNextItem(-1, LVNI_SELECTED);
  bool anyUnlocked = false;
  for (int row = first; row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
    CoSuspendItem* item = m_cfg.GetItem(row);
    if (item != nullptr && !item->IsLocked()) anyUnlocked = true;
  }
  for (int id : {kSuspend, kDontSuspend, kLeaveUnchanged}) {
    if (CWnd* radio = GetDlgItem(id)) radio->EnableWindow(anyUnlocked ? TRUE : FALSE);
  }
  // With nothing selected, or only locked rows, the buttons are greyed and keep their last check
  // mark.
  if (first < 0 || !anyUnlocked) return;
  // The stored handling of the first selected item, not the row's pending one.
  CoSuspendItem* item = m_cfg.GetItem(first);
  const int checked = SuspendRadioOf(item != nullptr ? item->GetHandling() : -1);
  for (int id : {kSuspend, kDontSuspend, kLeaveUnchanged})
    CheckDlgButton(id, id == checked ? BST_CHECKED : BST_UNCHECKED);
}

void CSuspendDlg::SetSelectedRows(LONG handling) {
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
    // Skipped so that the marker survives; overwriting it would make the row look editable to
    // DoDataExchange.
    if (SuspendRowData(m_list, row) == kLockedRow) continue;
    m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(handling)));
    m_list.SetItemText(row, 1, SuspendHandlingText(handling));
  }
}

void CSuspendDlg::OnListClick(NMHDR*, LRESULT* result) {
  UpdateButtons();
  if (result != nullptr) *result = 0;
}

void CSuspendDlg::OnSuspend() { SetSelectedRows(1); }
void CSuspendDlg::OnDontSuspend() { SetSelectedRows(0); }
void CSuspendDlg::OnLeaveUnchanged() { SetSelectedRows(-1); }

void CSuspendDlg::OnHelp() {
  const DWORD context = m_cfg.GetHelpContext();
  CWinApp* app = AfxGetApp();
  // Context 0, the default of a configuration without Init, means there is no help topic.
  if (context == 0 || app == nullptr || app->m_pszHelpFilePath == nullptr) return;
  HtmlHelp(m_hWnd, app->m_pszHelpFilePath, HH_HELP_CONTEXT, context);
}
