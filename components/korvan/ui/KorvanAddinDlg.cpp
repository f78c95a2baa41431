/*
 * Runs the server's main window: a list of flash modules, the sectors and loaded sections of the
 * selected one, and buttons that start jobs on it. OnInitDialog sets up the controls and helpers,
 * then posts a message on which OnStartup connects to the server and picks the first module. Job
 * handlers check what they need, call PrepareJob, run the job through m_ui by module index, and
 * then rebuild the sector list and the buttons. OnExit asks its questions before the window
 * closes, and OnDestroy saves the settings and lets go of the server.
 */
#include "components/korvan/ui/KorvanAddinDlg.h"

#include <cstdio>
#include <ctime>

#include "components/korvan/Korvan.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/GeneralSetupDlg.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "components/korvan/ui/TestEmptyDlg.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/core/Text.h"
#include "platform/ui/DC.h"
#include "platform/win/HtmlHelp.h"

namespace {

constexpr const char* kFrontendKey = "Frontend";
constexpr const char* kAutoStartProg = "AutoStartProgAfterDownload";
constexpr const char* kAutoCloseExecCmd = "AutoCloseExecCmdDialog";
// Item data of a range row: (sector << 24) + (range << 16) + kRangeRowMark.
constexpr DWORD_PTR kRangeRowMark = 0xFFFF;

// The low word tells the two kinds of row apart: the mark for a range, a section number for a
// section. Section numbers therefore have to stay below 0xFFFF.
BOOL IsSectionRow(DWORD_PTR data) { return (data & 0xFFFF) != kRangeRowMark; }

// The buttons of a selected module.
constexpr int kModuleButtons[] = {IDC_MAIN_ERASE,      IDC_MAIN_PROGRAM, IDC_MAIN_VERIFY,
                                  IDC_MAIN_TEST_EMPTY, IDC_HW_PROTECT,   IDC_MAIN_STATE,
                                  IDC_MAIN_SETUP,      IDC_MAIN_INFO,    IDC_SW_PROTECT};

}  // namespace

BEGIN_MESSAGE_MAP(CKorvanAddinDlg, CDialog)
ON_WM_DESTROY()
ON_WM_PAINT()
ON_MESSAGE(WM_QUERYDRAGICON, &CKorvanAddinDlg::OnQueryDragIcon)
ON_MESSAGE(WM_HELP, &CKorvanAddinDlg::OnHelpInfo)
ON_MESSAGE(CKorvanAddinDlg::kStartupMessage, &CKorvanAddinDlg::OnStartup)
ON_MESSAGE(KorvanEventMessage::TargetAttached, &CKorvanAddinDlg::OnTargetChanged)
ON_MESSAGE(KorvanEventMessage::TargetReleased, &CKorvanAddinDlg::OnTargetChanged)
ON_CBN_SELCHANGE(IDC_FLASHMOD_LIST, &CKorvanAddinDlg::OnModuleSelected)
ON_NOTIFY(NM_CLICK, IDC_MAIN_SECTOR_LIST, &CKorvanAddinDlg::OnSectorListClick)
ON_BN_CLICKED(IDC_FLASHMOD_ENABLE, &CKorvanAddinDlg::OnEnable)
ON_BN_CLICKED(IDC_REMOVE_SELECTED, &CKorvanAddinDlg::OnRemoveSelected)
ON_BN_CLICKED(IDC_REMOVE_ALL, &CKorvanAddinDlg::OnRemoveAll)
ON_BN_CLICKED(IDC_MAIN_ERASE, &CKorvanAddinDlg::OnErase)
ON_BN_CLICKED(IDC_MAIN_PROGRAM, &CKorvanAddinDlg::OnProgram)
ON_BN_CLICKED(IDC_PROGRAM_ALL, &CKorvanAddinDlg::OnProgramAll)
ON_BN_CLICKED(IDC_MAIN_VERIFY, &CKorvanAddinDlg::OnVerify)
ON_BN_CLICKED(IDC_VERIFY_ALL, &CKorvanAddinDlg::OnVerifyAll)
ON_BN_CLICKED(IDC_HW_PROTECT, &CKorvanAddinDlg::OnHwProtect)
ON_BN_CLICKED(IDC_MAIN_SETUP, &CKorvanAddinDlg::OnSetup)
ON_BN_CLICKED(IDC_SW_PROTECT, &CKorvanAddinDlg::OnSwProtect)
ON_BN_CLICKED(IDC_MAIN_INFO, &CKorvanAddinDlg::OnInfo)
ON_BN_CLICKED(IDC_MAIN_TEST_EMPTY, &CKorvanAddinDlg::OnTestEmpty)
ON_BN_CLICKED(IDC_MAIN_ABOUT, &CKorvanAddinDlg::OnAbout)
ON_BN_CLICKED(IDC_HELP_BUTTON, &CKorvanAddinDlg::OnHelp)
ON_BN_CLICKED(IDC_MAIN_GENERAL, &CKorvanAddinDlg::OnGeneral)
ON_BN_CLICKED(IDC_MAIN_EXIT, &CKorvanAddinDlg::OnExit)
ON_BN_CLICKED(IDC_EDIT_SECTION, &CKorvanAddinDlg::OnNothing)
ON_BN_CLICKED(IDC_MAIN_STATE, &CKorvanAddinDlg::OnNothing)
END_MESSAGE_MAP()

CKorvanAddinDlg::CKorvanAddinDlg(IUnknown* server, CWnd* parent) : CDialog(IDD, parent), m_pServerObject(server) {
  m_hIcon = LoadIcon(ZEBHeader::ComponentModule(), MAKEINTRESOURCE(IDI_KORVAN));
  if (!m_pServerObject) return;
  // The window holds its own reference as long as it lives; the destructor gives it back.
  m_pServerObject->AddRef();
  platform::ComPtr<IZEBKorvan> korvan;
  HWND window = nullptr;
  // A parent window named by the server replaces the one passed to the constructor. If the query
  // fails or yields no window, the passed one stays.
  if (SUCCEEDED(m_pServerObject->QueryInterface(IID_PPV_ARGS(&korvan))) && korvan &&
      SUCCEEDED(korvan->GetParentWindow(&window)) && window)
    m_pParentWnd = CWnd::FromHandle(window);
}

CKorvanAddinDlg::~CKorvanAddinDlg() {
  if (m_pServerObject) m_pServerObject->Release();
  if (m_hIcon) DestroyIcon(m_hIcon);
}

CDialog* CreateKorvanMainWindow(IUnknown* server, CWnd* parent) { return new CKorvanAddinDlg(server, parent); }

std::string CKorvanAddinDlg::Text(UINT id) const { return KorvanDialogText(ZEBHeader::ComponentModule(), id); }

// Chooses one icon by precedence, so a sector that is both locked and software protected shows 5.
// When read protection is installed, it decides the icon and the sector's own protected and
// unlocked flags are not looked at. The results are one-based positions in the state image list
// that OnInitDialog fills; 0 means no icon.
int CKorvanAddinDlg::SectorStateImage(BOOL locked, BOOL swProtected, BOOL readProtInstalled, BOOL readProtDisabled,
                                      BOOL isProtected, BOOL unlocked) {
  if (locked) return 5;
  if (swProtected) return 2;
  if (readProtInstalled) return readProtDisabled ? 4 : 3;
  if (isProtected) return unlocked ? 4 : 3;
  return 0;
}

BOOL CKorvanAddinDlg::WriteProtocolHead(const std::string& path, const char* serverVersion) {
  // Binary mode keeps the written "\r\n" pairs as they are, where Windows text mode would put a
  // second "\r" before each "\n". Opening for writing also empties a log left from an earlier run.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return FALSE;
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char date[16] = {};
  char clock[16] = {};
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  const std::string dashes(58, '-');
  std::fprintf(file, "%s\r\n\r\n  ZEB Korvan Server V%s - Verify Log\r\n\r\n    created: %s, %s\r\n\r\n%s\r\n\r\n",
               dashes.c_str(), serverVersion, date, clock, dashes.c_str());
  // The short text can still be in the stdio buffer here, so a failed write may show only when the
  // file is closed.
  return std::fclose(file) == 0;
}

void CKorvanAddinDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FLASHMOD_LIST, m_moduleList);
  DDX_Control(dx, IDC_MAIN_SECTOR_LIST, m_sectorList);
}

BOOL CKorvanAddinDlg::OnInitDialog() {
  // The base call has to come first: its data exchange attaches m_moduleList and m_sectorList,
  // which are used below.
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_sectorList.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
  m_sectorList.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(2, "End", LVCFMT_LEFT, 85);
  m_sectorList.InsertColumn(3, "Size", LVCFMT_LEFT, 36);
  // Starts with room for two images and grows by three, enough for the five bitmaps below.
  m_stateImages.Create(13, 13, ILC_COLOR24 | ILC_MASK, 2, 3);
  // The order fixes the numbers SectorStateImage returns: the first bitmap is state 1, the locked
  // one state 5. Reordering the list means changing that method as well.
  for (UINT id :
       {IDB_STATE_MARKED, IDB_STATE_SW_PROTECTED, IDB_STATE_PROTECTED, IDB_STATE_UNLOCKED, IDB_STATE_LOCKED}) {
    CBitmap bitmap;
    // White is the mask colour, so white pixels of the bitmaps come out transparent.
    if (bitmap.LoadBitmap(id)) m_stateImages.Add(&bitmap, RGB(255, 255, 255));
  }
  m_sectorList.SetImageList(&m_stateImages, LVSIL_STATE);
  m_sectorList.SetExtendedStyle(m_sectorList.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);

  m_bVerifyProt = 0;
  m_strProtocolFile = kDefaultProtocolFile;
  // Both helpers are tried before giving up, so the user is told about each one that is missing.
  BOOL failed = FALSE;
  if (!CreateErrorSink(m_errorSink)) {
    ::MessageBox(m_hWnd, Text(IDS_NO_ERROR_SINK).c_str(), kKorvanProductTitle, MB_OK);
    failed = TRUE;
  }
  if (!CreateUserInterface(m_ui)) {
    ::MessageBox(m_hWnd, Text(IDS_NO_KORVAN_UI).c_str(), kKorvanProductTitle, MB_OK);
    failed = TRUE;
  }
  if (failed) {
    // Returning here skips the post below, so OnStartup does not run for a window that is closing.
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ui.SetParentWindow(m_hWnd);
  m_ui.SetStartImmediately(TRUE);
  m_ui.SetCloseWhenDone(FALSE);
  m_ui.SetShowErrors(TRUE);
  m_ui.SetShowTime(FALSE);
  m_nLastModule = 0;
  // Posted rather than called, so that connecting, and the message box it may show, waits until
  // the dialog has finished initialising.
  PostMessage(kStartupMessage);
  return TRUE;
}

// Works in stages: create the server and check its version, set the error sink, read the stored
// settings, then choose a module. If the first stage fails the window stays open without a server;
// a failure in a later stage costs only that stage.
LRESULT CKorvanAddinDlg::OnStartup(WPARAM, LPARAM) {
  try {
    m_server.Create(m_pServerObject, TRUE);
    std::string text;
    platform::ComPtr<IZEBVersionInfo> info;
    m_server.GetVersion(text, &info);
    // Without version info these stay zero and the server is refused as 0.0.0. With it, 1.16.9 is
    // refused, while 1.17.0 and 2.0.0 pass.
    ULONG major = 0, minor = 0, revision = 0;
    if (info) {
      info->MJRelease(&major);
      info->MNRelease(&minor);
      info->Revision(&revision);
    }
    const std::string found = platform::Format("%lu.%lu.%lu", static_cast<unsigned long>(major),
                                               static_cast<unsigned long>(minor), static_cast<unsigned long>(revision));
    // 1.17.0 field by field; the build is not compared.
    const bool lower = major != 1 ? major < 1 : minor != 17 ? minor < 17 : false;
    if (lower) {
      const std::string message = platform::Format(Text(IDS_WRONG_VERSION).c_str(), kRequiredVersion, found.c_str());
      ::MessageBox(m_hWnd, message.c_str(), kKorvanProductTitle, MB_OK | MB_ICONERROR);
      m_server.Destroy();
    }
  } catch (const CZEBException&) {
    m_server.Destroy();
  }
  if (HasServer()) {
    try {
      m_server.SetErrorInfoSink(m_errorSink.GetSink());
    } catch (const CZEBException&) {
    }
    CZEBStorageWrapper workspace;
    try {
      if (m_server.GetWorkspace(workspace) && workspace.IsValid() && workspace.OpenKey(kFrontendKey, TRUE, m_settings))
        ReadSettings();
    } catch (const CZEBException&) {
      // After a failed read the key is dropped, so WriteSettings does not write to it later.
      m_settings.Destroy();
    }
    m_server.m_hWnd = m_hWnd;
  }
  // Has to follow ReadSettings, which supplies m_bVerifyOnExit. A program or verify job clears the
  // pending flag again.
  if (m_bVerifyOnExit) m_bVerifyPending = TRUE;
  if (HasServer()) {
    m_ui.SetServerObject(m_server.GetServer());
    try {
      const LONG count = m_server.GetNumOfFlashMods();
      // The first module that already has loaded sections wins over the remembered one; if there
      // is none, the index from the settings stays.
      for (LONG index = 0; index < count; ++index) {
        CFlashModWrapper module;
        if (m_server.GetFlashMod(index, module) && module.NumOfSections() != 0) {
          m_nLastModule = index;
          break;
        }
      }
    } catch (const CZEBException&) {
    }
  }
  SetTitle();
  // The list is still empty here, so SelectModule finds no selection and takes m_nLastModule.
  // FillModuleList then selects the same index in the list.
  SelectModule();
  if (!HasServer()) RefreshEnable();  // without a server every module control stays disabled
  FillModuleList();
  return 0;
}

LRESULT CKorvanAddinDlg::OnTargetChanged(WPARAM, LPARAM) {
  // The list texts show readiness and protection, which can change with the target. The enable box
  // needs its own refresh because FillModuleList does not touch it.
  FillModuleList();
  RefreshEnable();
  return 0;
}

void CKorvanAddinDlg::SetTitle() { SetWindowText(Text(IsIconic() ? IDS_MAIN_TITLE_ICONIC : IDS_MAIN_TITLE).c_str()); }

// Lets a CZEBException through to OnStartup, which then drops the key; members read before the
// failure keep their new values.
void CKorvanAddinDlg::ReadSettings() {
  if (!m_settings.IsValid()) return;
  m_nLastModule = static_cast<LONG>(m_settings.ReadLong("LastModule", 0));
  m_bVerifyProt = m_settings.ReadFlag("VerifyProt", 0);
  std::string file;
  m_settings.ReadString("VerifyProtFile", file, "");
  m_strProtocolFile = file.empty() ? kDefaultProtocolFile : file;
  m_bVerifyOnExit = m_settings.ReadFlag("VerifyOnExit", 0);
  m_bStoreLoadedSections = m_settings.ReadFlag("StoreLoadedSections", 0);
}

// Keeps a failed write to itself, since it also runs while the window is being destroyed. Entries
// written before the failure stay written.
void CKorvanAddinDlg::WriteSettings() {
  if (!m_settings.IsValid()) return;
  try {
    m_settings.WriteLong("LastModule", static_cast<ULONG>(m_nLastModule), FALSE, 0);
    m_settings.WriteFlag("VerifyProt", m_bVerifyProt);
    m_settings.WriteString("VerifyProtFile", m_strProtocolFile.c_str());
    m_settings.WriteFlag("VerifyOnExit", m_bVerifyOnExit);
    m_settings.WriteFlag("StoreLoadedSections", m_bStoreLoadedSections);
  } catch (const CZEBException&) {
  }
}

void CKorvanAddinDlg::SelectModule() {
  if (!HasServer()) return;
  const int selected = m_moduleList.GetCurSel();
  const LONG index = selected == CB_ERR ? m_nLastModule : selected;
  // The previous module is let go before the next is fetched, so a failed fetch leaves no module
  // and the refreshes below disable its buttons.
  m_module.Detach();
  try {
    if (m_server.GetFlashMod(index, m_module) && m_module.IsValid()) {
      m_module.Advise();
      // Stored only once the module has been reached and advised, because the jobs pass this index
      // to m_ui while their checks look at m_module.
      m_nLastModule = index;
    }
  } catch (const CZEBException&) {
    m_module.Detach();
  }
  RefreshEnable();
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnModuleSelected() { SelectModule(); }

void CKorvanAddinDlg::FillModuleList() {
  CComboBox* list = &m_moduleList;
  // Has to be read before ResetContent, which clears the selection.
  const int remembered = list->GetCurSel();
  list->ResetContent();
  if (HasServer()) {
    try {
      const LONG count = m_server.GetNumOfFlashMods();
      for (LONG index = 0; index < count; ++index) {
        CFlashModWrapper module;
        if (!m_server.GetFlashMod(index, module)) continue;
        std::string text = module.Name();
        const std::string description = module.Description();
        if (!description.empty()) text += ": " + description;
        // Only one suffix is added, and not being ready comes before protection, which is then not
        // queried.
        if (!module.IsReady())
          text += Text(IDS_NOT_READY);
        else if (module.ChipProtectionActive())
          text += Text(IDS_PROTECTED);
        list->AddString(text.c_str());
      }
    } catch (const CZEBException&) {
    }
  }
  // A refill keeps the user's selection, and the first fill takes m_nLastModule. Setting the
  // selection from code sends no change notification, so OnModuleSelected does not run from here.
  if (remembered != CB_ERR)
    list->SetCurSel(remembered < list->GetCount() ? remembered : 0);
  else if (m_nLastModule < list->GetCount())
    list->SetCurSel(m_nLastModule);
  FillSectorList();
  RefreshModuleButtons();
}

// If the module's state cannot be read, the box shows unchecked but stays usable, since only the
// lack of a module disables it.
void CKorvanAddinDlg::RefreshEnable() {
  CWnd* box = GetDlgItem(IDC_FLASHMOD_ENABLE);
  if (!box) return;
  BOOL enabled = FALSE;
  if (HasModule()) {
    try {
      enabled = m_module.Enabled() ? TRUE : FALSE;
    } catch (const CZEBException&) {
    }
  }
  box->EnableWindow(HasModule());
  CheckDlgButton(IDC_FLASHMOD_ENABLE, enabled ? BST_CHECKED : BST_UNCHECKED);
}

// Builds one row for each range and, below it, one for each section loaded there. A failure part
// way leaves the rows made so far. The section buttons are refreshed last because they are worked
// out from the finished rows.
void CKorvanAddinDlg::FillSectorList() {
  m_sectorList.DeleteAllItems();
  if (HasModule()) {
    try {
      const BOOL readProtInstalled = m_module.ReadProtectionInstalled() ? TRUE : FALSE;
      const BOOL readProtDisabled = readProtInstalled && m_module.ReadProtectionDisabled();
      // Counts sections across the whole module and does not restart with each range, because
      // OnRemoveSelected hands this number to m_module.Section.
      DWORD_PTR sectionRow = 0;
      const LONG sectors = m_module.NumOfSectors();
      for (LONG s = 0; s < sectors; ++s) {
        CFlashSectorWrapper sector;
        if (!m_module.Sector(s, sector)) continue;
        const int image = SectorStateImage(sector.Locked(), sector.SWProtection(), readProtInstalled, readProtDisabled,
                                           sector.Protected(), sector.Unlocked());
        const LONG ranges = sector.NumOfRanges();
        for (LONG r = 0; r < ranges; ++r) {
          CFlashRangeWrapper range;
          if (!sector.Range(r, range)) continue;
          // Ranges get a letter only where a sector has several: sector 3 shows as "3a" and "3b"
          // with two ranges, but as plain "3" with one.
          const char letter = ranges < 2 ? ' ' : static_cast<char>('a' + r);
          const ULONG start = range.StartAddr();
          const ULONG size = range.Size();
          const int row =
              m_sectorList.InsertItem(m_sectorList.GetItemCount(), platform::Format("%i%c", s, letter).c_str());
          if (row < 0) continue;
          m_sectorList.SetItemText(row, 1, platform::Format("0x%08X", start).c_str());
          // The end is the last address inside the range: a start of 0x1000 and a size of 0x4000
          // give 0x00004FFF. The size column divides by 1024 and drops the remainder, here 16K.
          m_sectorList.SetItemText(row, 2, platform::Format("0x%08X", start + size - 1).c_str());
          m_sectorList.SetItemText(row, 3, platform::Format("%iK", static_cast<int>(size / 1024)).c_str());
          m_sectorList.SetItemState(row, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(image)), LVIS_STATEIMAGEMASK);
          // Range 1 of sector 2 gives the base 0x02010000. Its own row then holds 0x0201FFFF, and
          // a row for section 5 holds 0x02010005.
          const DWORD_PTR base = (static_cast<DWORD_PTR>(s) << 24) + (static_cast<DWORD_PTR>(r) << 16);
          m_sectorList.SetItemData(row, base + kRangeRowMark);
          const LONG sections = range.NumOfSections();
          for (LONG n = 0; n < sections; ++n) {
            CKorvanSectionWrapper section;
            if (!range.Section(n, section)) continue;
            const ULONG first = static_cast<ULONG>(section.SectionStart());
            const ULONG last = first + static_cast<ULONG>(section.SectionSize()) - 1;
            const int sub = m_sectorList.InsertItem(m_sectorList.GetItemCount(), "");
            if (sub < 0) continue;
            m_sectorList.SetItemText(sub, 1, platform::Format("    0x%08X", first).c_str());
            m_sectorList.SetItemText(sub, 2, platform::Format("    0x%08X", last).c_str());
            m_sectorList.SetItemData(sub, base + sectionRow++);
          }
        }
      }
    } catch (const CZEBException&) {
    }
  }
  RefreshSectionButtons();
}

void CKorvanAddinDlg::EnableControl(int id, BOOL enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

// Counts from the rows themselves, so it must run after the list is filled. Selected range rows do
// not count: removing needs at least one selected section, editing exactly one.
void CKorvanAddinDlg::RefreshSectionButtons() {
  int sections = 0;
  int selected = 0;
  const int rows = m_sectorList.GetItemCount();
  for (int row = 0; row < rows; ++row) {
    if (!IsSectionRow(m_sectorList.GetItemData(row))) continue;
    ++sections;
    if (m_sectorList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) ++selected;
  }
  const BOOL any = HasModule() && sections > 0;
  EnableControl(IDC_REMOVE_ALL, any);
  EnableControl(IDC_REMOVE_SELECTED, any && selected > 0);
  EnableControl(IDC_EDIT_SECTION, any && selected == 1);
}

void CKorvanAddinDlg::OnSectorListClick(NMHDR*, LRESULT* result) {
  RefreshSectionButtons();
  // Zero lets the list carry on with its own handling of the click.
  if (result) *result = 0;
}

void CKorvanAddinDlg::RefreshModuleButtons() {
  if (!HasModule()) {
    for (int id : kModuleButtons) EnableControl(id, FALSE);
    return;
  }
  // If a query throws, the buttons not yet reached keep the state they had.
  try {
    EnableControl(IDC_MAIN_SETUP, m_module.FamilyCapability2() != 0);
    EnableControl(IDC_SW_PROTECT, m_module.IsReady() != 0);
    EnableControl(IDC_MAIN_ERASE, m_module.CanEraseChip() || m_module.CanEraseSector());
    EnableControl(IDC_HW_PROTECT, m_module.CanProtectChip() || m_module.CanProtectSector());
    EnableControl(IDC_MAIN_TEST_EMPTY, m_module.CanEmptyTest() != 0);
    if (!m_module.FamilyCapability3()) EnableControl(IDC_MAIN_STATE, FALSE);
    EnableControl(IDC_MAIN_INFO, m_module.FamilyCapability4() != 0);
    // Programming and verifying need loaded data as well as the module's ability, so these two
    // buttons change whenever sections are removed; that is why the remove handlers call this
    // method.
    const BOOL loaded = m_module.NumOfSections() != 0;
    EnableControl(IDC_MAIN_PROGRAM, loaded && m_module.CanProgram());
    EnableControl(IDC_MAIN_VERIFY, loaded && m_module.CanVerify());
  } catch (const CZEBException&) {
  }
}

void CKorvanAddinDlg::ShowErrors(const char* leadingText) {
  if (!m_errorSink.IsValid()) return;
  try {
    m_errorSink.Show(m_hWnd, leadingText, kKorvanProductTitle);
    // Cleared once shown, so the next failure does not list these errors again.
    m_errorSink.Clear();
  } catch (const CZEBException&) {
  }
}

void CKorvanAddinDlg::OnEnable() {
  if (!HasModule()) return;
  const BOOL on = IsDlgButtonChecked(IDC_FLASHMOD_ENABLE) == BST_CHECKED;
  {
    CWaitCursor wait;
    try {
      m_module.SetEnabled(on);
    } catch (const CZEBException&) {
      ShowErrors(Text(IDS_CANT_ACTIVATE).c_str());
      // The click has already changed the box, so a failed activation has to take the check mark
      // back.
      CheckDlgButton(IDC_FLASHMOD_ENABLE, BST_UNCHECKED);
    }
  }
  // Switching a module can change its suffix in the list. The rebuild also brings the sector list
  // and the buttons up to date.
  FillModuleList();
}

// Works in two steps: it marks each selected section in the module, then asks the module to clear
// its data in the mode that goes with the marks. If marking throws, the clearing is skipped.
void CKorvanAddinDlg::OnRemoveSelected() {
  if (!HasModule()) return;
  try {
    const int rows = m_sectorList.GetItemCount();
    for (int row = 0; row < rows; ++row) {
      const DWORD_PTR data = m_sectorList.GetItemData(row);
      if (!IsSectionRow(data) || !(m_sectorList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) continue;
      CKorvanSectionWrapper section;
      // The low word is the module-wide section number that FillSectorList stored in the row.
      if (m_module.Section(static_cast<LONG>(data & 0xFFFF), section)) section.SetSectionSelected(TRUE);
    }
    m_module.ClearLoadedData(1);
  } catch (const CZEBException&) {
    ShowErrors(nullptr);
  }
  // Needed because the numbers in the old rows no longer fit once sections are gone.
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnRemoveAll() {
  if (!HasModule()) return;
  try {
    m_module.ClearLoadedData(0);
  } catch (const CZEBException&) {
    ShowErrors(nullptr);
  }
  FillSectorList();
  RefreshModuleButtons();
}

// Reads the setting anew before each job, because OnGeneral can change it in between. A missing
// parameter, a failure or no server counts as 0, and the job window then stays open.
void CKorvanAddinDlg::PrepareJob() {
  LONG close = 0;
  try {
    if (!HasServer() || !m_server.GetConfigParam(kAutoCloseExecCmd, close)) close = 0;
  } catch (const CZEBException&) {
    close = 0;
  }
  m_ui.SetCloseWhenDone(close);
}

void CKorvanAddinDlg::OnErase() {
  if (!HasModule()) return;
  PrepareJob();
  m_ui.EraseDialog(m_nLastModule);
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnProgram() {
  if (!HasModule() || !m_ui.IsValid()) return;
  PrepareJob();
  m_ui.ExecProgramSections(m_nLastModule);
  // Both flags matter at exit: OnExit no longer verifies or offers to keep the sections, and
  // OnDestroy clears them.
  m_bVerifyPending = FALSE;
  m_bJobDone = TRUE;
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnProgramAll() {
  if (!HasServer() || !m_ui.IsValid()) return;
  PrepareJob();
  // Passes -1 where OnProgram passes an index. No module needs to be selected for this, only a
  // server.
  m_ui.ExecProgramSections(-1);
  m_bVerifyPending = FALSE;
  m_bJobDone = TRUE;
  FillSectorList();
  RefreshModuleButtons();
}

// With the protocol switched on, the job starts only if a file is named and its head could be
// written. With it off, an empty name is passed.
void CKorvanAddinDlg::Verify(LONG module) {
  std::string protocol;
  if (m_bVerifyProt) {
    if (m_strProtocolFile.empty()) return;
    if (!WriteProtocolHead(m_strProtocolFile, CoKorvan::kVersion)) return;
    protocol = m_strProtocolFile;
  }
  PrepareJob();
  m_ui.ExecVerifySections(module, protocol.c_str());
  m_bVerifyPending = FALSE;
  m_bJobDone = TRUE;
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnVerify() {
  if (!HasModule() || !m_ui.IsValid()) return;
  Verify(m_nLastModule);
}

void CKorvanAddinDlg::OnVerifyAll() {
  if (!HasServer() || !m_ui.IsValid()) return;
  Verify(-1);
}

void CKorvanAddinDlg::OnHwProtect() {
  if (!HasModule() || !m_ui.IsValid()) return;
  PrepareJob();
  m_ui.ProtectionDialog(m_nLastModule);
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnSetup() {
  if (!HasModule()) return;
  try {
    // The lists are rebuilt only when the dialog reports a result other than zero.
    if (m_module.ShowSetup(m_hWnd)) {
      FillSectorList();
      RefreshModuleButtons();
    }
  } catch (const CZEBException&) {
    ShowErrors(nullptr);
  }
}

void CKorvanAddinDlg::OnSwProtect() {
  if (!HasModule()) return;
  try {
    if (m_module.ShowSWProtection(m_hWnd)) {
      FillSectorList();
      RefreshModuleButtons();
    }
  } catch (const CZEBException&) {
    ShowErrors(nullptr);
  }
}

void CKorvanAddinDlg::OnInfo() {
  if (!HasModule()) return;
  try {
    m_module.ShowInfo(m_hWnd);
  } catch (const CZEBException&) {
    ShowErrors(nullptr);
  }
}

void CKorvanAddinDlg::OnTestEmpty() {
  if (!HasModule()) return;
  CTestEmptyDlg dialog(m_module, this);
  dialog.DoModal();
  FillSectorList();
  RefreshModuleButtons();
}

void CKorvanAddinDlg::OnAbout() {
  if (!HasServer()) return;
  try {
    m_server.ShowAbout(m_hWnd);
  } catch (...) {
  }
}

void CKorvanAddinDlg::OnHelp() { ShowKorvanHelp(m_hWnd, ZEBHeader::ComponentModule(), kHelpTopic); }

// F1 leads to the same topic as the Help button.
LRESULT CKorvanAddinDlg::OnHelpInfo(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}

void CKorvanAddinDlg::OnGeneral() {
  CGeneralSetupDlg dialog(this);
  dialog.m_bVerifyOnExit = m_bVerifyOnExit;
  dialog.m_bStoreLoadedSections = m_bStoreLoadedSections;
  // The two automatic options live in the server's configuration, not in m_settings. Each is read
  // in its own try block, so a failure with one does not stop the other; an option that cannot be
  // read shows as off.
  LONG value = 0;
  try {
    if (HasServer() && m_server.GetConfigParam(kAutoStartProg, value))
      dialog.m_bAutoStartProgAfterDownload = value != 0;
  } catch (const CZEBException&) {
  }
  value = 0;
  try {
    if (HasServer() && m_server.GetConfigParam(kAutoCloseExecCmd, value)) dialog.m_bAutoCloseExecCmdDialog = value != 0;
  } catch (const CZEBException&) {
  }
  dialog.m_bVerifyProt = m_bVerifyProt;
  dialog.m_strVerifyProtFile = m_strProtocolFile;
  if (dialog.DoModal() != IDOK) return;
  m_bVerifyOnExit = dialog.m_bVerifyOnExit;
  m_bStoreLoadedSections = dialog.m_bStoreLoadedSections;
  // Set afresh on each OK, so exit verification becomes pending again even if an earlier job had
  // cleared it.
  m_bVerifyPending = m_bVerifyOnExit ? TRUE : FALSE;
  if (HasServer()) {
    try {
      m_server.PutConfigParam(kAutoStartProg, static_cast<LONG>(dialog.m_bAutoStartProgAfterDownload));
    } catch (const CZEBException&) {
    }
    try {
      m_server.PutConfigParam(kAutoCloseExecCmd, static_cast<LONG>(dialog.m_bAutoCloseExecCmdDialog));
    } catch (const CZEBException&) {
    }
  }
  m_bVerifyProt = dialog.m_bVerifyProt;
  m_strProtocolFile = dialog.m_strVerifyProtFile;
  WriteSettings();
}

void CKorvanAddinDlg::OnExit() {
  if (m_bVerifyPending && HasServer()) {
    BOOL differences = FALSE;
    try {
      CWaitCursor wait;
      const LONG count = m_server.GetNumOfFlashMods();
      // Stops at the first module that differs, since one difference is enough for the question.
      // Disabled modules and those without loaded sections are skipped.
      for (LONG index = 0; index < count && !differences; ++index) {
        CFlashModWrapper module;
        if (!m_server.GetFlashMod(index, module)) continue;
        if (!module.Enabled() || module.NumOfSections() == 0) continue;
        differences = module.VerifySections("") != 0;
      }
    } catch (const CZEBException&) {
      // A verify that cannot be carried out counts as no difference, so the window can still be
      // closed.
      differences = FALSE;
    }
    if (differences && ::MessageBox(m_hWnd, Text(IDS_QUIT_WITH_DIFFERENCES).c_str(), kKorvanProductTitle,
                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  // The offer to keep the sections is made only if no program or verify job ran and keeping is not
  // already switched on.
  if (!m_bJobDone && !m_bStoreLoadedSections && HasServer()) {
    BOOL loaded = FALSE;
    try {
      const LONG count = m_server.GetNumOfFlashMods();
      for (LONG index = 0; index < count && !loaded; ++index) {
        CFlashModWrapper module;
        if (m_server.GetFlashMod(index, module)) loaded = module.Enabled() && module.NumOfSections() != 0;
      }
    } catch (const CZEBException&) {
    }
    // Yes sets the same flag as the general settings do. OnDestroy saves it, so the choice also
    // holds for the next session.
    if (loaded &&
        ::MessageBox(m_hWnd, Text(IDS_KEEP_SECTIONS).c_str(), kKorvanProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
      m_bStoreLoadedSections = TRUE;
  }
  EndDialog(IDOK);
}

// The window has no Cancel: Return and the close button take the exit rule.
void CKorvanAddinDlg::OnOK() { OnExit(); }
void CKorvanAddinDlg::OnCancel() { OnExit(); }

// The order matters: settings are written while their key is open, m_ui and m_module let go of the
// server first, and the sections are cleared while it still exists. Only then is the server
// destroyed.
void CKorvanAddinDlg::OnDestroy() {
  WriteSettings();
  m_settings.Destroy();
  m_ui.SetServerObject(nullptr);
  m_module.Detach();
  if (HasServer()) {
    // Sections survive only when no job ran and keeping is on. After a job they are cleared even
    // if m_bStoreLoadedSections is set.
    if (m_bJobDone || !m_bStoreLoadedSections) {
      try {
        const LONG count = m_server.GetNumOfFlashMods();
        for (LONG index = 0; index < count; ++index) {
          CFlashModWrapper module;
          if (m_server.GetFlashMod(index, module)) module.ClearLoadedData(0);
        }
      } catch (const CZEBException&) {
      }
    }
    m_server.m_hWnd = nullptr;
    m_server.Destroy();
  }
  m_ui.Detach();
  m_errorSink.Destroy();
  // Closes the help windows this program opened, which could otherwise outlive the main window.
  HtmlHelp(nullptr, nullptr, HH_CLOSE_ALL, 0);
  CDialog::OnDestroy();
}

void CKorvanAddinDlg::OnPaint() {
  if (!IsIconic()) {
    CWnd::OnPaint();
    return;
  }
  // Created only on this path: it validates the paint region, which would leave the base class
  // nothing to paint in the normal case.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  FillRect(dc.GetSafeHdc(), &client, GetSysColorBrush(COLOR_BTNFACE));
  // The added 1 rounds an odd gap up: a client width of 35 and an icon width of 32 give (3 + 1) /
  // 2 = 2.
  const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

// The icon stays the window's own; the destructor destroys it.
LRESULT CKorvanAddinDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
