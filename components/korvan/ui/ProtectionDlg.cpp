/*
 * Lets the user remove or install protection on one flash module and carries out the choice once
 * OK is confirmed. Opening the dialog reads the module's state, sets the captions and fills the
 * area list. From then on the ticks live only in the list, until an install passes them to the
 * sectors as selection flags. Check changes come back as notifications that keep the Select All
 * caption in step. A failed operation leaves the dialog open with the list read anew; a successful
 * one ends it with m_bDone set.
 */
#include "components/korvan/ui/ProtectionDlg.h"

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kProtectionHelpContext = 1500;
}  // namespace

BEGIN_MESSAGE_MAP(CProtectionDlg, CDialog)
  ON_BN_CLICKED(IDC_SELECT_ALL, &CProtectionDlg::OnSelectAll)
  ON_BN_CLICKED(IDC_PROT_SETUP, &CProtectionDlg::OnSetup)
  ON_BN_CLICKED(IDC_PROT_CURRENT, &CProtectionDlg::OnCurrent)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CProtectionDlg::OnHelp)
  ON_MESSAGE(WM_HELP, &CProtectionDlg::OnHelpInfo)
  ON_BN_CLICKED(IDC_REMOVE_PROT, &CProtectionDlg::OnChoice)
  ON_BN_CLICKED(IDC_INSTALL_PROT, &CProtectionDlg::OnChoice)
  // A list that keeps its rows tells check changes by LVN_ITEMCHANGED of the state image.
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_AREA_LIST, &CProtectionDlg::OnItemStateChanged)
  ON_NOTIFY(LVN_ODSTATECHANGED, IDC_AREA_LIST, &CProtectionDlg::OnItemStateChanged)
END_MESSAGE_MAP()

CProtectionDlg::CProtectionDlg(CFlashModWrapper& module, CZEBErrorInfoSinkWrapper& errorSink, CWnd* parent)
    : CDialog(IDD, parent), m_module(module), m_errorSink(errorSink) {}

void CProtectionDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_AREA_LIST, m_areaList);
}

BOOL CProtectionDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which binds m_areaList, so it must come before the columns
  // are inserted.
  CDialog::OnInitDialog();
  m_areaList.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
  m_areaList.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
  m_areaList.InsertColumn(2, "End", LVCFMT_LEFT, 85);
  m_areaList.InsertColumn(3, "Sectors", LVCFMT_LEFT, 85);
  m_areaList.SetExtendedStyle(m_areaList.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  BOOL installed = FALSE, readProtected = FALSE;
  try {
    LONG bmi = 0;
    // A failed query and a value of 0 both mean no BMI support. The three queries share one try,
    // so a throw leaves the later flags at FALSE and the dialog still opens.
    m_bBmi = m_module.GetInternalValue("BmiSupported", bmi) && bmi != 0;
    installed = m_module.ProtectionInstalled() ? TRUE : FALSE;
    readProtected = m_module.ReadProtectionInstalled() ? TRUE : FALSE;
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
  const std::string suffix = m_bBmi ? " and BMI configuration" : "";
  if (CWnd* remove = GetDlgItem(IDC_REMOVE_PROT)) {
    remove->EnableWindow(installed);
    remove->SetWindowText(("Remove all Protection" + suffix).c_str());
  }
  if (CWnd* install = GetDlgItem(IDC_INSTALL_PROT))
    install->SetWindowText(((installed ? "Change current Protection" : "Install new Protection") + suffix).c_str());
  // Install is the starting choice even when protection is present. UpdateEnabling reads the
  // Remove button, so the buttons are set before it runs.
  CheckDlgButton(IDC_REMOVE_PROT, BST_UNCHECKED);
  CheckDlgButton(IDC_INSTALL_PROT, BST_CHECKED);
  UpdateEnabling();
  CheckDlgButton(IDC_GLOBAL_PROT, readProtected ? BST_CHECKED : BST_UNCHECKED);
  FillList();
  UpdateSelectAll();
  return TRUE;
}

// One row per run of consecutive sectors of one protection area; an area met again after
// another one gets a row of its own.
void CProtectionDlg::FillList() {
  m_areaList.DeleteAllItems();
  try {
    const LONG count = m_module.NumOfSectors();
    LONG index = 0;
    while (index < count) {
      CFlashSectorWrapper first;
      if (!m_module.Sector(index, first)) break;
      const LONG area = first.Parameter();
      // A negative area marks a sector that belongs to none; it gets no row, and it also ends a
      // run.
      if (area < 0) {
        ++index;
        continue;
      }
      const ULONG start = first.RangeStartAddr(0);
      ULONG size = first.RangeSize(0);
      LONG last = index;
      // Extends the run while the next sector has the same area. Areas 0, 0, 1, 1, 0 give three
      // rows, with sectors "0 - 1", "2 - 3" and "4".
      while (last + 1 < count) {
        CFlashSectorWrapper next;
        // An unreadable sector ends the run here; the outer loop then meets it again and stops the
        // list.
        if (!m_module.Sector(last + 1, next) || next.Parameter() != area) break;
        size += next.RangeSize(0);
        ++last;
      }
      const int row = m_areaList.InsertItem(m_areaList.GetItemCount(), platform::Format("%i", area).c_str());
      if (row >= 0) {
        m_areaList.SetItemText(row, 1, platform::Format("0x%08X", start).c_str());
        // The end address is inclusive: start 0x80000000 with size 0x4000 shows 0x80003FFF.
        m_areaList.SetItemText(row, 2, platform::Format("0x%08X", start + size - 1).c_str());
        const std::string sectors =
            last == index ? platform::Format("%d", index) : platform::Format("%d - %d", index, last);
        m_areaList.SetItemText(row, 3, sectors.c_str());
        // InstallProtection finds the sector again through this index, since row numbers and
        // sector indexes differ.
        m_areaList.SetItemData(row, static_cast<DWORD_PTR>(index));
        m_areaList.SetCheck(row, first.Protected() ? TRUE : FALSE);
      }
      index = last + 1;
    }
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
}

void CProtectionDlg::UpdateEnabling() {
  // Area ticks and the global option matter only to an install, so choosing Remove greys them out.
  const BOOL areas = IsDlgButtonChecked(IDC_REMOVE_PROT) != BST_CHECKED;
  m_areaList.EnableWindow(areas);
  if (CWnd* all = GetDlgItem(IDC_SELECT_ALL)) all->EnableWindow(areas);
  if (CWnd* global = GetDlgItem(IDC_GLOBAL_PROT)) global->EnableWindow(areas);
}

BOOL CProtectionDlg::AllRowsTicked() {
  const int rows = m_areaList.GetItemCount();
  for (int row = 0; row < rows; ++row)
    if (!m_areaList.GetCheck(row)) return FALSE;
  // An empty list does not count as fully ticked, so the button then reads as Select All.
  return rows > 0;
}

void CProtectionDlg::UpdateSelectAll() {
  CWnd* button = GetDlgItem(IDC_SELECT_ALL);
  if (!button) return;
  button->EnableWindow(m_areaList.GetItemCount() > 0 && IsDlgButtonChecked(IDC_REMOVE_PROT) != BST_CHECKED);
  button->SetWindowText(KorvanDialogText(m_hResource, AllRowsTicked() ? IDS_UNSELECT_ALL : IDS_SELECT_ALL).c_str());
}

void CProtectionDlg::OnChoice() { UpdateEnabling(); }

void CProtectionDlg::OnItemStateChanged(NMHDR*, LRESULT* result) {
  UpdateSelectAll();
  *result = 0;
}

void CProtectionDlg::OnSelectAll() {
  // Decided once before the loop, because every SetCheck changes what AllRowsTicked returns. A
  // partly ticked list becomes fully ticked; only a full one is cleared.
  const BOOL tick = !AllRowsTicked();
  for (int row = 0; row < m_areaList.GetItemCount(); ++row) m_areaList.SetCheck(row, tick);
  UpdateSelectAll();
  GotoDlgCtrl(GetDlgItem(IDOK));
}

void CProtectionDlg::OnSetup() {
  try {
    // An exception from the setup is dropped and this dialog simply stays open.
    m_module.ShowSetupEx(m_hWnd, 1);
  } catch (const CZEBException&) {
  }
}

void CProtectionDlg::OnCurrent() {
  // Rebuilds the rows from the module, so ticks not yet installed are lost. The global option
  // keeps its state.
  FillList();
  UpdateSelectAll();
}

BOOL CProtectionDlg::RemoveProtection() {
  CWaitCursor wait;
  try {
    m_module.RemoveProtection();
    return TRUE;
  } catch (const CZEBException&) {
    m_errorSink.Show(m_hWnd, "Remove protection failed !", kKorvanProductTitle);
    // Emptied after showing, so that these errors do not linger in the sink for the next
    // operation.
    m_errorSink.Clear();
    return FALSE;
  }
}

// Copies the ticks to the sectors first, then starts the install, which gets only the global
// option and whether anything was ticked.
BOOL CProtectionDlg::InstallProtection() {
  const LONG global = IsDlgButtonChecked(IDC_GLOBAL_PROT) == BST_CHECKED ? 1 : 0;
  LONG anyTicked = 0;
  try {
    for (int row = 0; row < m_areaList.GetItemCount(); ++row) {
      const BOOL ticked = m_areaList.GetCheck(row);
      CFlashSectorWrapper sector;
      // Unticked rows are written too, which clears a selection left by an earlier attempt.
      if (m_module.Sector(static_cast<LONG>(m_areaList.GetItemData(row)), sector)) sector.SetSelected(ticked ? 1 : 0);
      if (ticked) anyTicked = 1;
    }
    // Declared inside the try, so the wait cursor is gone before the handler shows its message.
    CWaitCursor wait;
    return m_module.InstallProtection(global, anyTicked);
  } catch (const CZEBException&) {
    m_errorSink.Show(m_hWnd, "Install protection failed !", kKorvanProductTitle);
    m_errorSink.Clear();
    return FALSE;
  }
}

void CProtectionDlg::OnOK() {
  // Reset first, so that answering No leaves FALSE for the caller; the dialog then stays open.
  m_bDone = FALSE;
  if (KorvanMessageBox(KorvanDialogText(m_hResource, IDS_PROTECTION_NOTE).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  m_bDone = IsDlgButtonChecked(IDC_REMOVE_PROT) == BST_CHECKED ? RemoveProtection() : InstallProtection();
  if (m_bDone) {
    KorvanMessageBox(
        "Protection operation successful\nYou have to reset/reconnect the target to see changed protection settings",
        MB_OK | MB_ICONWARNING);
    EndDialog(IDOK);
    return;
  }
  // After an exception the sink's text has already been shown and this general message follows it.
  // A FALSE returned without an exception gets this message alone.
  KorvanMessageBox("Protection operation failed !", MB_OK | MB_ICONERROR);
  FillList();
  UpdateSelectAll();
}

void CProtectionDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kProtectionHelpContext); }
