/*
 * Edits the software protection flags of a sector list through tick boxes. Opening the dialog
 * turns each sector into a row, and the ticks stay in the list control until OK writes them back,
 * so Cancel changes no sector. Each row carries its sector's index as item data, which links the
 * two passes. The vector is held by reference and must outlive the dialog.
 */
#include "components/korvan/ui/SWProtDlg.h"

#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kSWProtHelpContext = 2000;
}  // namespace

BEGIN_MESSAGE_MAP(CSWProtDlg, CDialog)
  ON_BN_CLICKED(IDC_SELECT_ALL, &CSWProtDlg::OnSelectAll)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CSWProtDlg::OnHelp)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_SECTOR_LIST, &CSWProtDlg::OnItemStateChanged)
  ON_NOTIFY(LVN_ODSTATECHANGED, IDC_SECTOR_LIST, &CSWProtDlg::OnItemStateChanged)
END_MESSAGE_MAP()

CSWProtDlg::CSWProtDlg(const std::vector<CoFlashSector*>& sectors, CWnd* parent)
    : CDialog(IDD, parent), m_sectors(sectors) {}

void CSWProtDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SECTOR_LIST, m_sectorList);
}

BOOL CSWProtDlg::OnInitDialog() {
  // Binds m_sectorList through DoDataExchange; the list cannot be used before this.
  CDialog::OnInitDialog();
  m_sectorList.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
  m_sectorList.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(2, "End", LVCFMT_LEFT, 85);
  m_sectorList.SetExtendedStyle(m_sectorList.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  for (size_t index = 0; index < m_sectors.size(); ++index) {
    const CoFlashSector* sector = m_sectors[index];
    // Null entries get no row, so row and index can drift apart: for sector, null, sector, rows 0
    // and 1 carry indexes 0 and 2.
    if (!sector) continue;
    const int row =
        m_sectorList.InsertItem(m_sectorList.GetItemCount(), platform::Format("%i", static_cast<int>(index)).c_str());
    if (row < 0) continue;
    const ULONG start = sector->FirstDataAddress();
    m_sectorList.SetItemText(row, 1, platform::Format("0x%08X", start).c_str());
    m_sectorList.SetItemText(row, 2, platform::Format("0x%08X", start + sector->Size() - 1).c_str());
    m_sectorList.SetItemData(row, static_cast<DWORD_PTR>(index));
    m_sectorList.SetCheck(row, sector->IsSWProtected());
  }
  UpdateSelectAll();
  return TRUE;
}

BOOL CSWProtDlg::AllRowsTicked() {
  const int rows = m_sectorList.GetItemCount();
  for (int row = 0; row < rows; ++row)
    if (!m_sectorList.GetCheck(row)) return FALSE;
  // With no rows the answer is FALSE, which keeps the Select All caption.
  return rows > 0;
}

void CSWProtDlg::UpdateSelectAll() {
  CWnd* button = GetDlgItem(IDC_SELECT_ALL);
  if (!button) return;
  button->EnableWindow(m_sectorList.GetItemCount() > 0);
  button->SetWindowText(KorvanDialogText(m_hResource, AllRowsTicked() ? IDS_UNSELECT_ALL : IDS_SELECT_ALL).c_str());
}

void CSWProtDlg::OnItemStateChanged(NMHDR*, LRESULT* result) {
  UpdateSelectAll();
  *result = 0;
}

void CSWProtDlg::OnSelectAll() {
  // Taken before the loop, since the ticks it depends on change with each SetCheck. Any unticked
  // row means that all get ticked.
  const BOOL tick = !AllRowsTicked();
  for (int row = 0; row < m_sectorList.GetItemCount(); ++row) m_sectorList.SetCheck(row, tick);
  UpdateSelectAll();
  GotoDlgCtrl(GetDlgItem(IDOK));
}

void CSWProtDlg::OnOK() {
  for (int row = 0; row < m_sectorList.GetItemCount(); ++row) {
    const size_t index = static_cast<size_t>(m_sectorList.GetItemData(row));
    // Goes by the stored index, not the row number, and repeats the null check made when the list
    // was filled.
    if (index < m_sectors.size() && m_sectors[index]) m_sectors[index]->SetSWProtected(m_sectorList.GetCheck(row));
  }
  EndDialog(IDOK);
}

void CSWProtDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kSWProtHelpContext); }

BOOL ShowKorvanSWProtDialog(HWND parent, const std::vector<CoFlashSector*>& sectors) {
  // The dialog is modal, so the caller's vector stays valid throughout. By the time TRUE is
  // returned, OnOK has already updated the sectors' flags.
  CSWProtDlg dialog(sectors, parent ? CWnd::FromHandle(parent) : nullptr);
  return dialog.DoModal() == IDOK;
}
