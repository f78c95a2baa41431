/*
 * Implements the property sheet in which the user picks a file, with a page of recently used files
 * and a page for browsing folders. CFileDlgPage carries what both share: the buttons, the tool tip
 * and the acceptance of the selection; the derived pages supply the list and translate its rows
 * into paths. Both pages work directly on the CoZEBFileDlg object, loading from it and saving to
 * it in DoDataExchange. Rows carry an index into m_Entries as item data, so the entries and the
 * list must be kept in step. A file action fires an event to the client and, on S_OK, reloads the
 * page.
 */
#include "components/utils/FileDlgSheet.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "framework/base/system/SHFolderBrowser.h"
#include "framework/header/ZEBCfgFileWrappers.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

namespace krvutils {
namespace {

namespace fs = std::filesystem;

// These numbers tie the layout maps and message maps below to the controls of the dialog
// templates, so a change has to be made in both places.
constexpr UINT IDC_FD_FOLDER_LABEL = 227, IDC_FD_FOLDER = 206, IDC_FD_BROWSE = 207, IDC_FD_FILTER_LABEL = 302,
               IDC_FD_FILTER = 301, IDC_FD_FILTER_EDIT = 213, IDC_FD_FILES_LABEL = 228, IDC_FD_DESCRIPTIONS = 215,
               IDC_FD_LIST = 208, IDC_FD_DEFAULT = 230, IDC_FD_NEW = 209, IDC_FD_COPY = 210, IDC_FD_EDIT = 211,
               IDC_FD_REMOVE = 212, IDC_FD_LAST_USED_LABEL = 229, IDC_FD_REMOVE_FROM_LIST = 214;
constexpr UINT IDS_FD_CAPTION = 101, IDS_FD_INVALID = 102, IDS_FD_BROWSE_TITLE = 103, IDS_FD_REMOVE = 104,
               IDS_FD_HINT = 105;
constexpr LONG kFdMargins = MAKELONG(8, 8);
constexpr LONG kFdComboFrame = 8;  // a closed drop-down list: its field and the frame around it

// Short forms for the two maps below: a fixed gap of 8, a stretching filler and the end of a
// group.
#define FD_GAP WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 8)
#define FD_FILLER WINRECT(WINRECT_REST, 0, 0)
#define FD_END_GROUP WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0)

// Layout of the browse page from top to bottom: folder row, filter row, list heading, list,
// buttons. Each WINRECT_COLUMNS group needs its own FD_END_GROUP, and the last FD_END_GROUP closes
// the outer WINRECT_ROWS. The list is the WINRECT_REST entry among the rows, so it takes the
// height left over.
WINRECT g_browsePageMap[] = {
    WINRECT(WINRECT_ROWS, 0, kFdMargins),
    WINRECT(WINRECT_TOFIT, IDC_FD_FOLDER_LABEL, 0),
    FD_GAP,
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_REST, IDC_FD_FOLDER, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_BROWSE, 0),
    FD_END_GROUP,
    FD_GAP,
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_TOFIT, IDC_FD_FILTER_LABEL, 0),
    FD_GAP,
    WINRECT(WINRECT_REST, IDC_FD_FILTER, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_FILTER_EDIT, 0),
    FD_END_GROUP,
    FD_GAP,
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_TOFIT, IDC_FD_FILES_LABEL, 0),
    FD_FILLER,
    WINRECT(WINRECT_TOFIT, IDC_FD_DESCRIPTIONS, 0),
    FD_END_GROUP,
    FD_GAP,
    WINRECT(WINRECT_REST, IDC_FD_LIST, 0),
    FD_GAP,
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_TOFIT, IDC_FD_DEFAULT, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_NEW, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_COPY, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_EDIT, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_REMOVE, 0),
    FD_FILLER,
    FD_END_GROUP,
    FD_END_GROUP,
    WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0),
};

// The same scheme without the folder and filter rows. This page has no default-file button, but
// one that takes a file off the list.
WINRECT g_lastUsedPageMap[] = {
    WINRECT(WINRECT_ROWS, 0, kFdMargins),
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_TOFIT, IDC_FD_LAST_USED_LABEL, 0),
    FD_FILLER,
    WINRECT(WINRECT_TOFIT, IDC_FD_DESCRIPTIONS, 0),
    FD_END_GROUP,
    FD_GAP,
    WINRECT(WINRECT_REST, IDC_FD_LIST, 0),
    FD_GAP,
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_TOFIT, IDC_FD_NEW, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_COPY, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_EDIT, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_REMOVE, 0),
    FD_GAP,
    WINRECT(WINRECT_TOFIT, IDC_FD_REMOVE_FROM_LIST, 0),
    FD_FILLER,
    FD_END_GROUP,
    FD_END_GROUP,
    WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0),
};

#undef FD_GAP
#undef FD_FILLER
#undef FD_END_GROUP

std::string FileDlgString(UINT id) {
  std::string text;
  // The function's own address selects the module, so the strings come from the binary that
  // contains this code and not from the host program.
  platform::LoadStringText(platform::ModuleFromAddress(reinterpret_cast<const void*>(&FileDlgString)), id, text);
  return text;
}

// A folder as the pages keep it: "\" read as "/", ending in "/".
std::string FolderText(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A folder the pages can enter: a directory that may be searched.
bool CanEnterFolder(const std::string& folder) {
  // The error code overload makes an unreadable path count as no folder instead of throwing. For a
  // directory, X_OK asks for the right to search it.
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) && access(folder.c_str(), X_OK) == 0;
}

std::string CurrentDirectory() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The folder part of a full path ("/" at its end), empty for a path without one.
std::string FolderOfPath(const std::string& path) {
  // The cut keeps the last separator: "/cfg/a.ini" gives "/cfg/" and "C:\cfg\a.ini" gives
  // "C:/cfg/".
  const std::string text = FolderText(path.empty() ? path : path.substr(0, path.find_last_of("/\\") + 1));
  return path.find_first_of("/\\") == std::string::npos ? std::string() : text;
}

// A full path: from the root, with a file name.
bool IsFullFilePath(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\') && path.back() != '/' && path.back() != '\\';
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The "Description" lines of the file's "Main" section, read through the configuration file
// utilities; false when any of it fails.
bool GetFileDescription(const std::string& path, std::string& description) {
  CZEBCfgFileUtilsWrapper utilities;
  if (!utilities.Create()) return false;
  CZEBCfgFileWrapper file;
  DIZEBCfgFile* opened = nullptr;
  if (!utilities.OpenCfgFile(path.c_str(), &opened) || opened == nullptr) return false;
  const BOOL attached = file.Attach(opened);
  // Released whether or not Attach succeeded, so that the reference handed out by OpenCfgFile is
  // not leaked.
  opened->Release();
  return attached && file.GetFullDescription(description) != FALSE;
}

// Shows the item's text of a list box entry for the page: the description when asked for and
// there is one, else the name.
const std::string& ShownText(const CoZEBFileDlg& dlg, const CFileEntry& entry) {
  return dlg.m_iniFiles != 0 && dlg.m_showDescriptions != 0 && !entry.description.empty() ? entry.description
                                                                                          : entry.name;
}

}  // namespace

// ---------------------------------------------------------------- CFileDlgPage

BEGIN_MESSAGE_MAP(CFileDlgPage, CSizeablePage)
ON_BN_CLICKED(IDC_FD_DEFAULT, &CFileDlgPage::OnDefault)
ON_BN_CLICKED(IDC_FD_NEW, &CFileDlgPage::OnNew)
ON_BN_CLICKED(IDC_FD_COPY, &CFileDlgPage::OnCopy)
ON_BN_CLICKED(IDC_FD_EDIT, &CFileDlgPage::OnEdit)
ON_BN_CLICKED(IDC_FD_REMOVE, &CFileDlgPage::OnRemove)
ON_BN_CLICKED(IDC_FD_DESCRIPTIONS, &CFileDlgPage::OnShowDescriptions)
ON_LBN_DBLCLK(IDC_FD_LIST, &CFileDlgPage::OnListDblClk)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFileDlgPage::CFileDlgPage(UINT templateId, WINRECT* map, CoZEBFileDlg* dlg, CFileDlg* sheet)
    : CSizeablePage(templateId, map), m_pDlg(dlg), m_pSheet(sheet) {
  // Help is switched on for each page here; the CFileDlg constructor removes the flag again when
  // the client did not ask for a Help button.
  m_psp.dwFlags |= PSP_HASHELP;
}

// OnDestroy normally deletes the tool tip and sets the pointer to null, which makes this delete do
// nothing.
CFileDlgPage::~CFileDlgPage() { delete m_pToolTip; }

// The base page knows no folder; CBrowsePage overrides this, and TargetFolder copes with the
// FALSE.
BOOL CFileDlgPage::GetCurrentFolder(std::string&) { return FALSE; }

BOOL CFileDlgPage::OnSetActive() {
  if (m_pDlg == nullptr) return FALSE;
  EnableDlgItem(this, IDC_FD_NEW, m_pDlg->m_allowNew != 0);
  EnableDlgItem(this, IDC_FD_COPY, m_pDlg->m_allowCopy != 0);
  EnableDlgItem(this, IDC_FD_EDIT, m_pDlg->m_allowEdit != 0);
  EnableDlgItem(this, IDC_FD_REMOVE, m_pDlg->m_allowRemove != 0);
  // Activation happens on every page change, so the tool tip is made only once. If creating it
  // fails the pointer stays null and the next activation tries again.
  if (m_pToolTip == nullptr) {
    auto* tip = new CMyToolTipCtrl;
    if (tip->Create(this)) {
      // Times are in milliseconds: the tip stays for up to 30 seconds and appears after a tenth of
      // a second.
      tip->SetDelayTime(TTDT_AUTOPOP, 30000);
      tip->SetDelayTime(TTDT_INITIAL, 100);
      tip->SetDelayTime(TTDT_RESHOW, 100);
      tip->Activate(TRUE);
      tip->AddTool(&m_List, "");
      m_pToolTip = tip;
    } else {
      delete tip;
    }
    EnableToolTips(TRUE);
  }
  PostRefresh();
  return CSizeablePage::OnSetActive();
}

void CFileDlgPage::DoDataExchange(CDataExchange* dx) {
  CSizeablePage::DoDataExchange(dx);
  // Only loading concerns the shared controls, since OnShowDescriptions stores the check box as
  // soon as it is clicked.
  if (dx->m_bSaveAndValidate || m_pDlg == nullptr) return;
  if (m_pDlg->m_iniFiles != 0) {
    EnableDlgItem(this, IDC_FD_DESCRIPTIONS, TRUE);
    CheckButton(this, IDC_FD_DESCRIPTIONS, m_pDlg->m_showDescriptions != 0 ? BST_CHECKED : BST_UNCHECKED);
  } else {
    EnableDlgItem(this, IDC_FD_DESCRIPTIONS, FALSE);
  }
}

void CFileDlgPage::UpdateButtons() {
  std::string file;
  const BOOL selected = GetSelectedFile(file);
  EnableDlgItem(this, IDC_FD_COPY, selected);
  EnableDlgItem(this, IDC_FD_EDIT, selected);
  EnableDlgItem(this, IDC_FD_REMOVE, selected);
}

BOOL CFileDlgPage::OnApply() {
  // Only the active page may decide on the file; otherwise the selection of the hidden page could
  // replace the one the user sees.
  if (m_pSheet == nullptr || m_pSheet->GetActivePage() != this) return CSizeablePage::OnApply();
  std::string file;
  if (!GetSelectedFile(file)) {
    MessageBox(FileDlgString(IDS_FD_INVALID).c_str(), nullptr, MB_OK | MB_ICONERROR);
    // FALSE refuses the OK, so the sheet stays open and the user can select a file.
    return FALSE;
  }
  m_pDlg->m_fileName = file;
  // The chosen file moves to the front of the last-used list, and other spellings of it that
  // differ only in case are removed.
  m_pDlg->AddLastUsed(file, true);
  return CSizeablePage::OnApply();
}

std::string CFileDlgPage::TargetFolder() {
  std::string file, folder;
  // The selected file's own folder comes first, because on the last-used page each entry can lie
  // in a different folder. The result may be empty.
  if (GetSelectedFile(file)) return FolderOfPath(file);
  if (GetCurrentFolder(folder)) return folder;
  return std::string();
}

// The two events differ only in which one is fired; the client creates the file and can return its
// path.
void CFileDlgPage::NewOrDefault(bool isDefault) {
  const std::string folder = TargetFolder();
  std::string newFile;
  const HRESULT fired = isDefault ? m_pDlg->FireOnDefaultFile(folder, newFile) : m_pDlg->FireOnNewFile(folder, newFile);
  if (fired == S_OK) {
    // If the client returned no path the folder is kept instead. It ends in "/", so IsFullFilePath
    // rejects it and the browse page stays where it is.
    m_pDlg->m_fileName = newFile.empty() ? folder : newFile;
    // With the selection gone, RefreshList on the browse page looks for m_fileName and so can
    // select the new file; a remembered row would win over it.
    ClearListSelection();
    Reload();
  }
  PostRefresh();
}

void CFileDlgPage::OnDefault() { NewOrDefault(true); }

void CFileDlgPage::OnNew() { NewOrDefault(false); }

void CFileDlgPage::OnCopy() {
  std::string source;
  // There must be a source before the save dialog opens. The dialog only finds out the target
  // path; the copying is left to the client's event.
  if (!GetSelectedFile(source)) return;
  CFileDialog save(FALSE, m_pDlg->m_copyDefExt.c_str(), nullptr,
                   OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, m_pDlg->m_copyFilter.c_str(), this);
  save.m_ofn.lpstrTitle = m_pDlg->m_copyTitle.c_str();
  // The dialog structure receives only a pointer to the text, so this string has to live until
  // DoModal returns.
  const std::string folder = FolderOfPath(source);
  if (!folder.empty()) save.m_ofn.lpstrInitialDir = folder.c_str();
  if (save.DoModal() != IDOK) return;
  const std::string target = save.GetPathName();
  if (m_pDlg->FireOnCopyFile(target, source) == S_OK) {
    m_pDlg->m_fileName = target;
    ClearListSelection();
    Reload();
  }
  PostRefresh();
}

void CFileDlgPage::OnEdit() {
  std::string file;
  if (!GetSelectedFile(file)) return;
  CWaitCursor wait;
  if (m_pDlg->FireOnEditFile(file) == S_OK) {
    m_pDlg->m_fileName = file;
    ClearListSelection();
    // Reloading after an edit picks up a changed description, and the file can drop out of the
    // list if it no longer passes the check or the filter.
    Reload();
  }
  PostRefresh();
}

void CFileDlgPage::OnRemove() {
  std::string file;
  if (!GetSelectedFile(file)) {
    PostRefresh();
    return;
  }
  if (MessageBox(FileDlgString(IDS_FD_REMOVE).c_str(), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  if (m_pDlg->FireOnRemoveFile(file) == S_OK) {
    ClearListSelection();
    // m_fileName may name a file in another folder. Without this flag, removing "/b/y.ini" while
    // m_fileName is "/a/x.ini" would make the next load jump from "/b/" to "/a/".
    m_bKeepFolder = TRUE;
    Reload();
  }
  PostRefresh();
}

void CFileDlgPage::OnShowDescriptions() {
  if (m_pDlg->m_iniFiles == 0) return;
  m_pDlg->m_showDescriptions = IsButtonChecked(this, IDC_FD_DESCRIPTIONS) ? 1 : 0;
  // The entries hold both name and description, so switching needs only a refill of the list and
  // no reading of files.
  RefreshList();
}

void CFileDlgPage::OnListDblClk() {
  // A double click acts as OK and therefore goes through the same checks in OnApply.
  if (m_pSheet != nullptr) m_pSheet->PressButton(PSBTN_OK);
}

void CFileDlgPage::OnDestroy() {
  if (m_pToolTip != nullptr) {
    // The window is destroyed before its object is deleted, and the null pointer tells the mouse
    // handlers that there is no tool tip any more.
    if (m_pToolTip->m_hWnd != nullptr) m_pToolTip->DestroyWindow();
    delete m_pToolTip;
    m_pToolTip = nullptr;
  }
  CSizeablePage::OnDestroy();
}

BOOL CFileDlgPage::PreTranslateMessage(MSG* msg) {
  // The range covers the mouse moves and the clicks of the left, right and middle buttons. The
  // tool tip sees the mouse only through these relayed messages.
  if (m_pToolTip != nullptr && m_pToolTip->m_hWnd != nullptr && msg->message >= WM_MOUSEMOVE &&
      msg->message <= WM_MBUTTONDBLCLK)
    m_pToolTip->RelayEvent(msg);
  return CSizeablePage::PreTranslateMessage(msg);
}

INT_PTR CFileDlgPage::OnToolHitTest(CPoint point, TOOLINFOA* info) const {
  const INT_PTR hit = CSizeablePage::OnToolHitTest(point, info);
  if (hit == -1 || m_pToolTip == nullptr || info == nullptr || info->hwnd != m_hWnd || m_List.m_hWnd == nullptr)
    return hit;
  // The point arrives in the page's coordinates but ItemFromPoint wants the list's, so it is
  // converted by way of the screen.
  POINT at = point;
  ::ClientToScreen(m_hWnd, &at);
  ::ScreenToClient(m_List.m_hWnd, &at);
  BOOL outside = TRUE;
  const UINT item = m_List.ItemFromPoint(CPoint(at), outside);
  // The hit test is const by its signature, while GetItemFile and the tool tip calls need a
  // non-const page.
  auto* self = const_cast<CFileDlgPage*>(this);
  std::string path;
  if (!outside && self->GetItemFile(static_cast<int>(item), path)) {
    // The path of the last item shown is remembered, so the file is opened for its description
    // only when the mouse reaches another item, not on each move.
    if (path != m_pToolTip->m_strPath) {
      m_pToolTip->m_strPath = path;
      std::string description;
      if (GetFileDescription(path, description)) m_pToolTip->SetDescription(description);
      m_pToolTip->UpdateTipText(fs::path(path).filename().string().c_str(), &self->m_List);
    }
  } else if (!m_pToolTip->m_strPath.empty()) {
    // Off the items the remembered path is cleared too, so coming back to the same item fills the
    // tip again.
    m_pToolTip->m_strPath.clear();
    m_pToolTip->UpdateTipText("", &self->m_List);
    m_pToolTip->SetDescription("");
  }
  return hit;
}

// ---------------------------------------------------------------- CBrowsePage

BEGIN_MESSAGE_MAP(CBrowsePage, CFileDlgPage)
ON_BN_CLICKED(IDC_FD_BROWSE, &CBrowsePage::OnBrowseFolder)
ON_CBN_SELCHANGE(IDC_FD_FOLDER, &CBrowsePage::OnFolderChange)
ON_CBN_SELCHANGE(IDC_FD_FILTER, &CBrowsePage::OnFilterChange)
ON_LBN_SELCHANGE(IDC_FD_LIST, &CBrowsePage::OnListSelChange)
ON_MESSAGE(WM_FILEDLG_REFRESH, &CBrowsePage::OnRefresh)
ON_COMMAND(ID_HELP, &CBrowsePage::OnHelp)
ON_REGISTERED_MESSAGE(WM_WINMGR, &CBrowsePage::OnWinMgr)
END_MESSAGE_MAP()

CBrowsePage::CBrowsePage(CoZEBFileDlg* dlg, CFileDlg* sheet) : CFileDlgPage(IDD, g_browsePageMap, dlg, sheet) {}

// Saving writes the folder list back to the dialog object. Loading settles the current folder,
// reads it and then fills the controls in that order, because both fills depend on
// m_strCurrentFolder and the list also on m_Entries.
void CBrowsePage::DoDataExchange(CDataExchange* dx) {
  CFileDlgPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FD_FOLDER, m_FolderCombo);
  DDX_Control(dx, IDC_FD_FILTER, m_FilterCombo);
  DDX_Control(dx, IDC_FD_LIST, m_List);
  if (dx->m_bSaveAndValidate) {
    m_pDlg->m_folders.clear();
    const int count = m_FolderCombo.GetCount();
    if (count == CB_ERR) return;
    const int selected = m_FolderCombo.GetCurSel();
    std::string text;
    // The selected folder goes first, as the next opening starts in the front folder if the file
    // name has none. With A, B, C in the box and B selected, the saved order is B, A, C.
    if (selected != CB_ERR) {
      m_FolderCombo.GetLBText(selected, text);
      m_pDlg->m_folders.push_back(text);
    }
    for (int i = 0; i < count; ++i) {
      if (i == selected) continue;
      m_FolderCombo.GetLBText(i, text);
      m_pDlg->m_folders.push_back(text);
    }
    return;
  }
  // The flag holds for one load only. Otherwise a full m_fileName in a different folder clears the
  // current folder, which makes the code below move there.
  if (m_bKeepFolder) {
    m_bKeepFolder = FALSE;
  } else if (IsFullFilePath(m_pDlg->m_fileName) &&
             !platform::EqualsNoCase(FolderOfPath(m_pDlg->m_fileName), m_strCurrentFolder)) {
    m_strCurrentFolder.clear();
  }
  CWaitCursor wait;
  if (m_strCurrentFolder.empty()) {
    // The start folder is taken from the file name, else from the first listed folder, else from
    // the current directory.
    std::string folder = FolderOfPath(m_pDlg->m_fileName);
    if (folder.empty())
      folder = m_pDlg->m_folders.empty() ? FolderText(CurrentDirectory()) : FolderText(m_pDlg->m_folders.front());
    if (!ReadFolder(folder)) {
      // The last resort is the parent of the current directory: "/home/cfg" gives "/home/". If
      // that cannot be read either, m_Entries stays empty.
      folder = FolderText(fs::path(CurrentDirectory()).parent_path().string());
      ReadFolder(folder);
    }
    // Set only after ReadFolder, which compares its argument with the old value to see whether the
    // filters must be loaded.
    m_strCurrentFolder = folder;
  } else {
    ReadFolder(m_strCurrentFolder);
  }
  FillFolderCombo(TRUE);
  RefreshList();
}

// Fills m_Entries with the files of the folder that pass the mask, the check entry and the active
// filter. The folder must end in "/", since names are appended to it directly. FALSE means it
// could not be opened, and the entries are then already cleared; an empty folder gives TRUE.
BOOL CBrowsePage::ReadFolder(const std::string& folder) {
  // Filters belong to the folder, so they are loaded only on a change; rereading the same folder
  // keeps the user's choice in the box. FillFilterCombo has to run before DropFilter, which resets
  // the stored selection it reads.
  if (folder != m_strCurrentFolder) {
    m_pDlg->LoadFilters(folder);
    FillFilterCombo();
  }
  m_pDlg->DropFilter();
  m_pDlg->SelectFilter(GetComboFilter());
  m_Entries.clear();
  if (!CanEnterFolder(folder)) return FALSE;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return FALSE;
  const std::string mask = m_pDlg->m_fileMask.empty() ? "*" : m_pDlg->m_fileMask;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code fileError;
    // A file whose state cannot be read is skipped without ending the scan, hence the separate
    // error code.
    if (!it->is_regular_file(fileError)) continue;
    const std::string name = it->path().filename().string();
    // Case is ignored, so the mask "*.ini" also accepts "A.INI". An empty mask became "*" above.
    if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    const std::string path = folder + name;
    if (!m_pDlg->CheckFile(path) || !m_pDlg->MatchesFilter(path)) continue;
    CFileEntry entry{name, std::string()};
    if (m_pDlg->m_iniFiles != 0) m_pDlg->ReadDescription(path, entry.description);
    m_Entries.push_back(std::move(entry));
  }
  return TRUE;
}

// With refill the box is rebuilt from the folder list; without it the existing items stay and only
// the selection follows the current folder.
void CBrowsePage::FillFolderCombo(BOOL refill) {
  if (refill) {
    m_FolderCombo.ResetContent();
    for (size_t i = 0; i < m_pDlg->m_folders.size(); ++i) {
      const std::string folder = FolderText(m_pDlg->m_folders[i]);
      // Folders that cannot be entered are left out, and as saving rebuilds m_folders from the
      // box, they leave the list then as well.
      if (!CanEnterFolder(folder)) continue;
      const int item = m_FolderCombo.AddString(folder.c_str());
      if (item >= 0) m_FolderCombo.SetItemData(item, i);
    }
  }
  int item = m_FolderCombo.FindStringExact(-1, m_strCurrentFolder.c_str());
  // A folder reached by browsing may not be listed yet; adding it here also puts it into m_folders
  // at the next save.
  if (item == CB_ERR) item = m_FolderCombo.AddString(m_strCurrentFolder.c_str());
  m_FolderCombo.SetCurSel(item);
}

void CBrowsePage::FillFilterCombo() {
  m_FilterCombo.ResetContent();
  if (m_pDlg->m_filterNames.empty()) {
    m_FilterCombo.EnableWindow(FALSE);
    return;
  }
  m_FilterCombo.EnableWindow(TRUE);
  int item = m_FilterCombo.AddString("(none)");
  // The item data is the filter's index, with -1 for no filter, so GetComboFilter does not depend
  // on the position in the box.
  m_FilterCombo.SetItemData(item, static_cast<DWORD_PTR>(-1));
  // "(none)" stays selected if the stored selection matches no loaded filter.
  int selected = item;
  for (size_t i = 0; i < m_pDlg->m_filterNames.size(); ++i) {
    item = m_FilterCombo.AddString(m_pDlg->m_filterNames[i].c_str());
    m_FilterCombo.SetItemData(item, i);
    if (static_cast<LONG>(i) == m_pDlg->m_selectedFilter) selected = item;
  }
  m_FilterCombo.SetCurSel(selected);
}

int CBrowsePage::GetComboFilter() {
  const int selected = m_FilterCombo.GetCurSel();
  // The cast through the signed type turns the stored DWORD_PTR back into -1. An empty, disabled
  // box has no selection and gives -1 too.
  return selected == CB_ERR ? -1 : static_cast<int>(static_cast<intptr_t>(m_FilterCombo.GetItemData(selected)));
}

void CBrowsePage::RefreshList() {
  // The selection must be read before ResetContent, which discards it. The entry index is
  // remembered because the row can change when names and descriptions are swapped.
  const int selected = m_List.GetCurSel();
  const int remembered = selected == LB_ERR ? -1 : static_cast<int>(m_List.GetItemData(selected));
  m_List.ResetContent();
  int select = -1;
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const int item = m_List.AddString(ShownText(*m_pDlg, m_Entries[i]).c_str());
    if (item < 0) continue;
    m_List.SetItemData(item, i);
  }
  // A separate pass after all strings are in, since in a sorted list a later insertion can shift
  // rows found earlier.
  for (int item = 0; item < m_List.GetCount(); ++item) {
    const size_t entry = static_cast<size_t>(m_List.GetItemData(item));
    // Without a remembered entry, the row whose full path equals m_fileName is selected, case
    // ignored.
    if (remembered == -1 ? platform::EqualsNoCase(m_strCurrentFolder + m_Entries[entry].name, m_pDlg->m_fileName)
                         : static_cast<int>(entry) == remembered)
      select = item;
  }
  if (select != -1) m_List.SetCurSel(select);
  UpdateButtons();
}

BOOL CBrowsePage::GetSelectedFile(std::string& file) {
  if (m_List.m_hWnd == nullptr) return FALSE;
  return GetItemFile(m_List.GetCurSel(), file);
}

BOOL CBrowsePage::GetItemFile(int index, std::string& file) {
  // The lower bound also rejects the -1 that GetCurSel returns when nothing is selected.
  if (index < 0 || index >= m_List.GetCount()) return FALSE;
  const size_t entry = static_cast<size_t>(m_List.GetItemData(index));
  if (entry >= m_Entries.size() || m_Entries[entry].name.empty()) return FALSE;
  file = m_strCurrentFolder + m_Entries[entry].name;
  return TRUE;
}

BOOL CBrowsePage::GetCurrentFolder(std::string& folder) {
  if (m_strCurrentFolder.empty()) return FALSE;
  folder = m_strCurrentFolder;
  return TRUE;
}

void CBrowsePage::ClearListSelection() {
  if (m_List.m_hWnd != nullptr) m_List.SetCurSel(-1);
}

void CBrowsePage::GoToFolder(const std::string& folder) {
  CWaitCursor wait;
  if (ReadFolder(folder)) {
    // The current folder changes only after a successful read, because ReadFolder needs the old
    // value to notice the change and load the new folder's filters.
    m_strCurrentFolder = folder;
    FillFolderCombo(FALSE);
    RefreshList();
  } else {
    ReadFolder(m_strCurrentFolder);
  }
}

void CBrowsePage::OnBrowseFolder() {
  const std::string title = FileDlgString(IDS_FD_BROWSE_TITLE);
  std::string start;
  if (m_bBrowseFromCurrentDir) {
    start = CurrentDirectory();
  } else if (const int selected = m_FolderCombo.GetCurSel(); selected != CB_ERR) {
    m_FolderCombo.GetLBText(selected, start);
  }
  Win32Ext::CSHFolderBrowser browser(title.c_str(), m_hWnd);
  const char* chosen = browser.BrowseForFolderExt(start.c_str());
  if (chosen == nullptr) return;
  // The chosen path is brought to the form the pages keep, so "/cfg" becomes "/cfg/" before file
  // names are appended.
  GoToFolder(FolderText(chosen));
}

void CBrowsePage::OnFolderChange() {
  const int selected = m_FolderCombo.GetCurSel();
  if (selected == CB_ERR) return;
  std::string folder;
  m_FolderCombo.GetLBText(selected, folder);
  GoToFolder(FolderText(folder));
}

void CBrowsePage::OnFilterChange() {
  // The folder is unchanged, so ReadFolder leaves the filter list alone and just applies the item
  // now selected in the box.
  if (ReadFolder(m_strCurrentFolder)) RefreshList();
}

void CBrowsePage::OnListSelChange() { UpdateButtons(); }

LRESULT CBrowsePage::OnRefresh(WPARAM, LPARAM) {
  m_List.SetFocus();
  if (const int selected = m_List.GetCurSel(); selected != LB_ERR) m_List.SetCurSel(selected);
  if (m_List.GetCount() == 0 && m_bHint) {
    // Cleared before the box opens, since messages are still handled while it is up and another
    // refresh would show the hint again.
    m_bHint = FALSE;
    MessageBox(FileDlgString(IDS_FD_HINT).c_str(), "Hint", MB_OK | MB_ICONINFORMATION);
  }
  UpdateButtons();
  return 0;
}

// Help reports 1 for browsing and 0 for the last-used page, even when the browse page is the only
// one in the sheet.
void CBrowsePage::OnHelp() { m_pDlg->FireOnHelp(1); }

LRESULT CBrowsePage::OnWinMgr(WPARAM, LPARAM lParam) {
  auto* notify = reinterpret_cast<WINMGRNOTIFY*>(lParam);
  if (notify == nullptr || notify->hdr.code != WINMGR_GETSIZEINFO ||
      (notify->hdr.idFrom != IDC_FD_FOLDER && notify->hdr.idFrom != IDC_FD_FILTER))
    return 0;
  // A drop-down list's window holds its list too; in the layout it is as high as its closed box.
  const HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(notify->hdr.idFrom));
  // With -1 as its index, CB_GETITEMHEIGHT gives the height of the closed selection field and not
  // of a list row.
  const LONG field =
      combo != nullptr ? static_cast<LONG>(::SendMessage(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) : 0;
  if (field <= 0) return 0;
  // Desired and maximum height are both set so that the layout cannot stretch the box: a field of
  // 16 gives 24.
  notify->sizeinfo.szDesired.cy = notify->sizeinfo.szMax.cy = field + kFdComboFrame;
  return TRUE;
}

// ---------------------------------------------------------------- CLastUsedPage

BEGIN_MESSAGE_MAP(CLastUsedPage, CFileDlgPage)
ON_BN_CLICKED(IDC_FD_REMOVE_FROM_LIST, &CLastUsedPage::OnRemoveFromList)
ON_MESSAGE(WM_FILEDLG_REFRESH, &CLastUsedPage::OnRefresh)
ON_COMMAND(ID_HELP, &CLastUsedPage::OnHelp)
END_MESSAGE_MAP()

CLastUsedPage::CLastUsedPage(CoZEBFileDlg* dlg, CFileDlg* sheet) : CFileDlgPage(IDD, g_lastUsedPageMap, dlg, sheet) {}

void CLastUsedPage::DoDataExchange(CDataExchange* dx) {
  CFileDlgPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FD_LIST, m_List);
  if (dx->m_bSaveAndValidate) {
    // The list is rebuilt from the entries, which drops those the user removed and those
    // BuildEntries left out because the file is missing or fails the check.
    m_pDlg->m_lastUsed.clear();
    for (const CFileEntry& entry : m_Entries)
      if (!entry.name.empty()) m_pDlg->AddLastUsed(entry.name, false);
    return;
  }
  CWaitCursor wait;
  BuildEntries();
  RefreshList();
}

void CLastUsedPage::BuildEntries() {
  m_Entries.clear();
  auto add = [&](const std::string& path) {
    if (!FileExists(path) || !m_pDlg->CheckFile(path)) return;
    CFileEntry entry{path, std::string()};
    if (m_pDlg->m_iniFiles != 0) m_pDlg->ReadDescription(path, entry.description);
    m_Entries.push_back(std::move(entry));
  };
  const std::string fileName = m_pDlg->m_fileName;
  // The current file leads the list, and the loop skips its other occurrence so that it is not
  // shown twice.
  if (!fileName.empty()) add(fileName);
  for (const std::string& path : m_pDlg->m_lastUsed)
    if (!platform::EqualsNoCase(path, fileName)) add(path);
}

void CLastUsedPage::RefreshList() {
  m_List.ResetContent();
  int select = -1;
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const int item = m_List.AddString(ShownText(*m_pDlg, m_Entries[i]).c_str());
    if (item < 0) continue;
    m_List.SetItemData(item, i);
    if (select == -1 && !m_pDlg->m_fileName.empty() && platform::EqualsNoCase(m_Entries[i].name, m_pDlg->m_fileName))
      select = item;
  }
  // If the current file is not in the list the first row is selected, so that OK has a file
  // whenever the list is not empty.
  if (select == -1 && m_List.GetCount() > 0) select = 0;
  if (select != -1) m_List.SetCurSel(select);
}

BOOL CLastUsedPage::GetSelectedFile(std::string& file) {
  if (m_List.m_hWnd == nullptr) return FALSE;
  return GetItemFile(m_List.GetCurSel(), file);
}

BOOL CLastUsedPage::GetItemFile(int index, std::string& file) {
  if (index < 0 || index >= m_List.GetCount()) return FALSE;
  const size_t entry = static_cast<size_t>(m_List.GetItemData(index));
  if (entry >= m_Entries.size() || m_Entries[entry].name.empty()) return FALSE;
  // On this page an entry's name is already the full path, so no folder is put in front.
  file = m_Entries[entry].name;
  return TRUE;
}

void CLastUsedPage::ClearListSelection() {
  if (m_List.m_hWnd != nullptr) m_List.SetCurSel(-1);
}

void CLastUsedPage::OnRemoveFromList() {
  const int selected = m_List.GetCurSel();
  std::string file;
  if (!GetItemFile(selected, file)) return;
  // The entry is blanked, not erased: erasing entry 1 of three would leave the last row pointing
  // at index 2 of a list of two. It must happen before DeleteString, while the row still holds its
  // index.
  m_Entries[static_cast<size_t>(m_List.GetItemData(selected))].name.clear();
  m_List.DeleteString(static_cast<UINT>(selected));
  const int count = m_List.GetCount();
  // The row that moved up is selected, or the new last one: after deleting row 2 of three, row 1
  // is selected.
  if (count > 0) m_List.SetCurSel(selected < count ? selected : count - 1);
}

LRESULT CLastUsedPage::OnRefresh(WPARAM, LPARAM) { return 0; }

void CLastUsedPage::OnHelp() { m_pDlg->FireOnHelp(0); }

// ---------------------------------------------------------------- CFileDlg

CFileDlg::CFileDlg(LPCSTR caption, CoZEBFileDlg* dlg, CWnd* parent, BOOL withLastUsed, UINT startPage)
    : CResizablePropertySheet(caption, parent, startPage),
      m_LastUsedPage(dlg, this),
      m_BrowsePage(dlg, this),
      m_pDlg(dlg) {
  // The order of adding fixes the page numbers that DoModal relies on: last-used is 0 when
  // present, and browsing is 1, or 0 on its own.
  if (withLastUsed) AddPage(&m_LastUsedPage);
  AddPage(&m_BrowsePage);
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  if (dlg != nullptr && dlg->m_helpButton != 0) {
    m_psh.dwFlags |= PSH_HASHELP;
  } else {
    // The layer's sheet shows Help for any page that has help: without the Help button the pages
    // have none.
    m_psh.dwFlags &= ~PSH_HASHELP;
    m_LastUsedPage.m_psp.dwFlags &= ~PSP_HASHELP;
    m_BrowsePage.m_psp.dwFlags &= ~PSP_HASHELP;
  }
}

BOOL CFileDlg::OnInitDialog() {
  const BOOL result = CResizablePropertySheet::OnInitDialog();
  // The fixed dialog frame is exchanged for a sizing border, and the extended modal frame style is
  // removed to go with it.
  ModifyStyle(DS_MODALFRAME | WS_SYSMENU, WS_THICKFRAME);
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE,
                     ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME));
  return result;
}

LRESULT CFileDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The index is taken before the base class handles the message, while the sheet's window still
  // exists; CoZEBFileDlg::DoModal reads the member after the sheet has closed.
  if (message == WM_DESTROY) m_nActivePage = GetActiveIndex();
  return CResizablePropertySheet::WindowProc(message, wParam, lParam);
}

}  // namespace krvutils
