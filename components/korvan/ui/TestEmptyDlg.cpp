/*
 * Runs an empty test on the sectors the user ticks and shows the results in the same list. Start
 * turns the ticks into selection flags on the module's sectors, has the module test the selected
 * ones, and then rebuilds the list to pick up the new states. The dialog stays open afterwards, so
 * tests can be repeated, but each rebuild drops the ticks.
 */
#include "components/korvan/ui/TestEmptyDlg.h"

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kTestEmptyHelpContext = 2100;
}  // namespace

BEGIN_MESSAGE_MAP(CTestEmptyDlg, CDialog)
  ON_BN_CLICKED(IDC_START, &CTestEmptyDlg::OnStart)
  ON_BN_CLICKED(IDC_SELECT_ALL, &CTestEmptyDlg::OnSelectAll)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CTestEmptyDlg::OnHelp)
  // A list that keeps its rows tells check changes by LVN_ITEMCHANGED of the state image.
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_SECTOR_LIST, &CTestEmptyDlg::OnItemStateChanged)
  ON_NOTIFY(LVN_ODSTATECHANGED, IDC_SECTOR_LIST, &CTestEmptyDlg::OnItemStateChanged)
END_MESSAGE_MAP()

CTestEmptyDlg::CTestEmptyDlg(CFlashModWrapper& module, CWnd* parent) : CDialog(IDD, parent), m_module(module) {}

const char* CTestEmptyDlg::EmptyStateText(LONG state) {
  // Every value other than -1 and 1 reads as "not empty", 0 included.
  return state == -1 ? "(not tested)" : state == 1 ? "empty" : "not empty";
}

void CTestEmptyDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SECTOR_LIST, m_sectorList);
}

BOOL CTestEmptyDlg::OnInitDialog() {
  // The list control is bound during this call, so columns and rows come after it.
  CDialog::OnInitDialog();
  m_sectorList.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
  m_sectorList.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(2, "End", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(3, "Result", LVCFMT_LEFT, 85);
  m_sectorList.SetExtendedStyle(m_sectorList.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  FillList();
  UpdateSelectAll();
  return TRUE;
}

void CTestEmptyDlg::FillList() {
  m_sectorList.DeleteAllItems();
  try {
    const LONG count = m_module.NumOfSectors();
    for (LONG index = 0; index < count; ++index) {
      CFlashSectorWrapper sector;
      // Unreadable and locked sectors are left out, so a row's number may be lower than its sector
      // index; the item data keeps the real index.
      if (!m_module.Sector(index, sector) || sector.Locked()) continue;
      const int row = m_sectorList.InsertItem(m_sectorList.GetItemCount(), platform::Format("%i", index).c_str());
      if (row < 0) continue;
      // The sector's start (its first range) and start plus its size (all ranges) minus 1.
      const ULONG start = sector.RangeStartAddr(0);
      ULONG size = 0;
      // Adds up all ranges: a start of 0x10000 with ranges of 0x4000 and 0x2000 gives size 0x6000
      // and an end of 0x15FFF.
      for (LONG range = 0, ranges = sector.NumOfRanges(); range < ranges; ++range) size += sector.RangeSize(range);
      m_sectorList.SetItemText(row, 1, platform::Format("0x%08X", start).c_str());
      m_sectorList.SetItemText(row, 2, platform::Format("0x%08X", start + size - 1).c_str());
      m_sectorList.SetItemText(row, 3, EmptyStateText(sector.EmptyState()));
      m_sectorList.SetItemData(row, static_cast<DWORD_PTR>(index));
    }
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
}

BOOL CTestEmptyDlg::AllRowsTicked() {
  const int rows = m_sectorList.GetItemCount();
  for (int row = 0; row < rows; ++row)
    if (!m_sectorList.GetCheck(row)) return FALSE;
  // FALSE for an empty list, so nothing to tick never counts as all ticked.
  return rows > 0;
}

void CTestEmptyDlg::UpdateSelectAll() {
  CWnd* button = GetDlgItem(IDC_SELECT_ALL);
  if (!button) return;
  button->EnableWindow(m_sectorList.GetItemCount() > 0);
  button->SetWindowText(KorvanDialogText(m_hResource, AllRowsTicked() ? IDS_UNSELECT_ALL : IDS_SELECT_ALL).c_str());
}

void CTestEmptyDlg::OnItemStateChanged(NMHDR*, LRESULT* result) {
  UpdateSelectAll();
  *result = 0;
}

void CTestEmptyDlg::OnSelectAll() {
  // Fixed before the loop, because setting the first check may already change the answer.
  const BOOL tick = !AllRowsTicked();
  for (int row = 0; row < m_sectorList.GetItemCount(); ++row) m_sectorList.SetCheck(row, tick);
  UpdateSelectAll();
  // Moves the focus to Start, the likely next step after choosing sectors.
  GotoDlgCtrl(GetDlgItem(IDC_START));
}

void CTestEmptyDlg::OnStart() {
  BOOL anyTicked = FALSE;
  try {
    const LONG count = m_module.NumOfSectors();
    // Clears the selection on all readable sectors, not just the listed ones. A locked sector has
    // no row, so a flag left on it would otherwise stay set and go into the test.
    for (LONG index = 0; index < count; ++index) {
      CFlashSectorWrapper sector;
      if (m_module.Sector(index, sector)) sector.SetSelected(0);
    }
    for (int row = 0; row < m_sectorList.GetItemCount(); ++row) {
      const BOOL ticked = m_sectorList.GetCheck(row);
      CFlashSectorWrapper sector;
      if (m_module.Sector(static_cast<LONG>(m_sectorList.GetItemData(row)), sector)) sector.SetSelected(ticked ? 1 : 0);
      anyTicked = anyTicked || ticked;
    }
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
    // If the selection could not be passed on completely, no test is started.
    return;
  }
  // With nothing ticked the old selection is already cleared, but the module is not called and the
  // list stays as it is.
  if (!anyTicked) return;
  {
    // The block limits the wait cursor to the test itself; it ends before the list is refilled.
    CWaitCursor wait;
    try {
      m_module.EmptyTestSelectedSectors();
    } catch (const CZEBException&) {
      KorvanMessageBox("Test empty failed !", MB_OK | MB_ICONERROR);
    }
  }
  // Runs after a failed test too, so the list shows whatever states the sectors now report.
  FillList();
  UpdateSelectAll();
}

void CTestEmptyDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kTestEmptyHelpContext); }
