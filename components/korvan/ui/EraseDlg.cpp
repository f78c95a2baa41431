/*
 * Lets the user choose between erasing the whole flash and erasing ticked sectors. No erase is
 * started here: OK writes the ticks as selection marks into the module's sectors, sets
 * m_bEraseChip and ends with IDOK. Each list row carries its sector index as item data, which
 * links FillList with OnOK. Calls to the module can throw CZEBException, which is caught around
 * them and reported in a message box.
 */
#include "components/korvan/ui/EraseDlg.h"

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kEraseHelpContext = 1400;
}  // namespace

BEGIN_MESSAGE_MAP(CEraseDlg, CDialog)
  ON_BN_CLICKED(IDC_SELECT_ALL, &CEraseDlg::OnSelectAll)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CEraseDlg::OnHelp)
  ON_MESSAGE(WM_HELP, &CEraseDlg::OnHelpInfo)
  ON_BN_CLICKED(IDC_ERASE_WHOLE, &CEraseDlg::OnEraseChoice)
  ON_BN_CLICKED(IDC_ERASE_SELECTED, &CEraseDlg::OnEraseChoice)
  // A list that keeps its rows tells check changes by LVN_ITEMCHANGED of the state image.
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_SECTOR_LIST, &CEraseDlg::OnItemStateChanged)
  ON_NOTIFY(LVN_ODSTATECHANGED, IDC_SECTOR_LIST, &CEraseDlg::OnItemStateChanged)
END_MESSAGE_MAP()

CEraseDlg::CEraseDlg(CFlashModWrapper& module, CWnd* parent) : CDialog(IDD, parent), m_module(module) {}

void CEraseDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SECTOR_LIST, m_sectorList);
}

// The base call attaches m_sectorList through the exchange, so the columns and styles come after
// it.
BOOL CEraseDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_sectorList.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
  m_sectorList.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(2, "End", LVCFMT_LEFT, 85);
  m_sectorList.SetExtendedStyle(m_sectorList.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  FillList();
  try {
    // Chip erase counts only while the module is ready; sector erase as the module says.
    const BOOL chip = m_module.IsReady() && m_module.CanEraseChip();
    m_bCanEraseSector = m_module.CanEraseSector() ? TRUE : FALSE;
    // Whole erase is offered with either ability, sector erase only with its own.
    m_bCanErase = chip || m_bCanEraseSector;
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
  CheckDlgButton(IDC_ERASE_WHOLE, m_bCanErase ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_ERASE_SELECTED, BST_UNCHECKED);
  UpdateEnabling();
  UpdateSelectAll();
  return TRUE;
}

void CEraseDlg::FillList() {
  m_sectorList.DeleteAllItems();
  try {
    const LONG count = m_module.NumOfSectors();
    for (LONG index = 0; index < count; ++index) {
      CFlashSectorWrapper sector;
      if (!m_module.Sector(index, sector)) continue;
      // A protected sector is listed once it has been unlocked; a locked or software protected one
      // is left out regardless.
      if (sector.Locked() || sector.SWProtection() || (sector.Protected() && !sector.Unlocked())) continue;
      const int row = m_sectorList.InsertItem(m_sectorList.GetItemCount(), platform::Format("%i", index).c_str());
      if (row < 0) continue;
      const ULONG start = sector.RangeStartAddr(0);
      m_sectorList.SetItemText(row, 1, platform::Format("0x%08X", start).c_str());
      // The end is inclusive: start 0x8000 and size 0x4000 give 0x0000BFFF.
      m_sectorList.SetItemText(row, 2, platform::Format("0x%08X", start + sector.RangeSize(0) - 1).c_str());
      // Rows and sectors part ways at the first sector left out: without sector 1, row 1 is sector
      // 2.
      m_sectorList.SetItemData(row, static_cast<DWORD_PTR>(index));
    }
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
}

void CEraseDlg::UpdateEnabling() {
  if (CWnd* whole = GetDlgItem(IDC_ERASE_WHOLE)) whole->EnableWindow(m_bCanErase);
  if (CWnd* selected = GetDlgItem(IDC_ERASE_SELECTED)) selected->EnableWindow(m_bCanEraseSector);
  const BOOL list = m_bCanEraseSector && IsDlgButtonChecked(IDC_ERASE_SELECTED) == BST_CHECKED;
  m_sectorList.EnableWindow(list);
  if (CWnd* button = GetDlgItem(IDC_SELECT_ALL)) button->EnableWindow(list && m_sectorList.GetItemCount() > 0);
}

// An empty list counts as not all ticked, so the button then offers to select all.
BOOL CEraseDlg::AllRowsTicked() {
  const int rows = m_sectorList.GetItemCount();
  for (int row = 0; row < rows; ++row)
    if (!m_sectorList.GetCheck(row)) return FALSE;
  return rows > 0;
}

void CEraseDlg::UpdateSelectAll() {
  CWnd* button = GetDlgItem(IDC_SELECT_ALL);
  if (!button) return;
  button->SetWindowText(KorvanDialogText(m_hResource, AllRowsTicked() ? IDS_UNSELECT_ALL : IDS_SELECT_ALL).c_str());
}

void CEraseDlg::OnEraseChoice() { UpdateEnabling(); }

void CEraseDlg::OnItemStateChanged(NMHDR*, LRESULT* result) {
  UpdateSelectAll();
  *result = 0;
}

void CEraseDlg::OnSelectAll() {
  // Decided once before the loop, because each SetCheck can change what AllRowsTicked would
  // answer. With 2 of 3 rows ticked all get ticked; with 3 of 3 all are cleared.
  const BOOL tick = !AllRowsTicked();
  for (int row = 0; row < m_sectorList.GetItemCount(); ++row) m_sectorList.SetCheck(row, tick);
  UpdateSelectAll();
  GotoDlgCtrl(GetDlgItem(IDOK));
}

void CEraseDlg::OnOK() {
  try {
    // Clears the unlisted sectors too, so that an earlier mark cannot stay on a sector the list
    // does not show.
    const LONG count = m_module.NumOfSectors();
    for (LONG index = 0; index < count; ++index) {
      CFlashSectorWrapper sector;
      if (m_module.Sector(index, sector)) sector.SetSelected(0);
    }
    for (int row = 0; row < m_sectorList.GetItemCount(); ++row) {
      CFlashSectorWrapper sector;
      if (m_module.Sector(static_cast<LONG>(m_sectorList.GetItemData(row)), sector))
        sector.SetSelected(m_sectorList.GetCheck(row) ? 1 : 0);
    }
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
    // The dialog stays open and m_bEraseChip unchanged, so the user can try again or cancel.
    return;
  }
  m_bEraseChip = IsDlgButtonChecked(IDC_ERASE_WHOLE) == BST_CHECKED;
  EndDialog(IDOK);
}

void CEraseDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kEraseHelpContext); }
