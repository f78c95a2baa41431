/*
 * Lets a container choose a target configuration file through a control that embeds a dialog
 * holding a list, a path field and two buttons. The dialog forwards its notifications to the
 * control, which keeps the state: the selected path, the enabled flag and the paths behind the
 * list rows. Creating the dialog triggers StartFace, which fills the list from the registry and
 * the targets folder. User choices and the TargetPath property all pass through SelectPath, which
 * stores the path and then fires SelectionChanged. Double-clicking a row or naming a new file also
 * fires SelectionConfirmed.
 */
#include "components/targbase/SelCtrl.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "components/targbase/TargetSelection.h"
#include "components/targbase/res/resource.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/registry/Registry.h"

namespace {

constexpr const char* kSelCtrlSuiteKey = "Software\\Quendra\\Korvan4\\4.5";
constexpr const char* kSelCtrlSignature = "ZEB_TARGBASE";
// Equals the character count of kSelCtrlSignature, so the two must change together.
constexpr size_t kSelCtrlSignatureLength = 12;
constexpr const char* kSelCtrlFilter = "Target Description Files (*.cfg)|*.cfg|";

// Values that are neither REG_SZ nor REG_EXPAND_SZ count as not found, and so does one longer than
// 1023 bytes, because the query then fails. Environment references in a REG_EXPAND_SZ are returned
// unexpanded.
std::string SelCtrlRegString(HKEY key, const std::string& name, bool& found) {
  char buffer[1024] = {};
  // The last byte is held back and stays zero, since registry strings need not be stored with a
  // terminator.
  DWORD size = sizeof buffer - 1, type = 0;
  found = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
          (type == REG_SZ || type == REG_EXPAND_SZ);
  return found ? std::string(buffer, strnlen(buffer, size)) : std::string();
}

}  // namespace

// The getter and setter of a property share one dispatch id, which is how automation tells a
// property from two separate methods.
KRV_DISPATCH_TABLE(IZEBTargetInfoSelCtrl) {
  static const platform::DispatchTable table{platform::DispGet("TargetPath", 1, &IZEBTargetInfoSelCtrl::get_TargetPath),
                                             platform::DispPut("TargetPath", 1, &IZEBTargetInfoSelCtrl::put_TargetPath),
                                             platform::DispGet("Enabled", 2, &IZEBTargetInfoSelCtrl::get_Enabled),
                                             platform::DispPut("Enabled", 2, &IZEBTargetInfoSelCtrl::put_Enabled)};
  return table;
}

KRV_DISPATCH_TABLE(_IZEBTargetInfoSelEvents) {
  static const platform::DispatchTable table{
      platform::DispMethod("SelectionChanged", kSelectionChangedId, &_IZEBTargetInfoSelEvents::SelectionChanged),
      platform::DispMethod("SelectionConfirmed", kSelectionConfirmedId, &_IZEBTargetInfoSelEvents::SelectionConfirmed)};
  return table;
}

// ---------------------------------------------------------------- the face

BEGIN_MESSAGE_MAP(CTargetInfoSelFace, CDialog)
ON_LBN_SELCHANGE(IDC_SEL_LIST, &CTargetInfoSelFace::OnListSelChange)
ON_LBN_DBLCLK(IDC_SEL_LIST, &CTargetInfoSelFace::OnListDblClk)
ON_BN_CLICKED(IDC_SEL_BROWSE, &CTargetInfoSelFace::OnBrowse)
ON_BN_CLICKED(IDC_SEL_CREATE, &CTargetInfoSelFace::OnCreateTargetInfo)
END_MESSAGE_MAP()

CTargetInfoSelFace::CTargetInfoSelFace(CTargetInfoSelCtrl& control) : CDialog(IDD_TARGETINFOSEL), m_control(control) {}

// The face's window already exists here although Create has not yet returned, so StartFace can
// reach its controls.
BOOL CTargetInfoSelFace::OnInitDialog() {
  m_control.StartFace();
  return TRUE;
}

void CTargetInfoSelFace::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SEL_PATH, m_control.m_strSelectedPath);
}

void CTargetInfoSelFace::OnListSelChange() { m_control.OnListSelChange(); }
void CTargetInfoSelFace::OnListDblClk() { m_control.OnListDblClk(); }
void CTargetInfoSelFace::OnBrowse() { m_control.OnBrowse(); }
void CTargetInfoSelFace::OnCreateTargetInfo() { m_control.OnCreateTargetInfo(); }

// ---------------------------------------------------------------- the control

CTargetInfoSelCtrl::CTargetInfoSelCtrl() { m_bWindowOnly = TRUE; }

CTargetInfoSelCtrl::~CTargetInfoSelCtrl() {
  if (m_face.m_hWnd) m_face.DestroyWindow();
}

HWND CTargetInfoSelCtrl::CreateControlWindow(HWND parent, RECT& pos) {
  HWND hwnd = CComControl<CTargetInfoSelCtrl>::CreateControlWindow(parent, pos);
  if (hwnd == nullptr) return nullptr;
  // If the face cannot be created, the control window is still returned; the properties keep
  // working because the code behind them checks the face's handle first.
  if (!m_face.Create(IDD_TARGETINFOSEL, CWnd::FromHandle(hwnd))) return hwnd;
  ::SetWindowPos(m_face.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_face.ShowWindow(SW_SHOW);
  return hwnd;
}

void CTargetInfoSelCtrl::Exchange(bool save) {
  // An exchange that fails ends quietly; one in progress is not entered again.
  if (m_bInExchange || !m_face.m_hWnd) return;
  m_bInExchange = true;
  try {
    m_face.UpdateData(save ? TRUE : FALSE);
  } catch (...) {
  }
  m_bInExchange = false;
}

// Paths are cleared before filling because their positions must match the rows of the new list.
// ApplyEnabled comes last to apply an Enabled value set before the face existed.
void CTargetInfoSelCtrl::StartFace() {
  m_paths.clear();
  m_paths.reserve(8);
  Exchange(false);
  FillList();
  ApplyEnabled();
}

// Registry entries go in first, so a file that is also in the targets folder keeps its earlier row
// and is not listed twice.
void CTargetInfoSelCtrl::FillList() {
  // The recent selections of the installation's key.
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSelCtrlSuiteKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD count = 0, size = sizeof count, type = 0;
    if (RegQueryValueEx(key, "TargetSelectionSize", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
      // A count of 3 reads TargetSelection0 to TargetSelection2; a missing number is skipped
      // without ending the loop.
      for (DWORD i = 0; i < count; ++i) {
        bool found = false;
        const std::string path = SelCtrlRegString(key, "TargetSelection" + std::to_string(i), found);
        if (found) AddPath(path);
      }
    }
    RegCloseKey(key);
  }
  // The configuration files of the targets folder, in the order the folder gives them.
  std::string folder = TargetsFolder();
  // An empty folder name stays empty, so opendir fails and nothing is added; appending the slash
  // regardless would list the root directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The extension matches in any case, so "A.CFG" is taken; the length test keeps the pointer
      // arithmetic inside the name.
      if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".cfg") != 0) continue;
      struct stat info {};
      if (stat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) AddPath(folder + name);
    }
    closedir(dir);
  }
}

// Adds a row only for a file whose signature matches. Duplicates are found by exact text, so two
// spellings of one path count as different.
void CTargetInfoSelCtrl::AddPath(const std::string& path) {
  for (const std::string& listed : m_paths)
    if (listed == path) return;
  char signature[33] = {};
  GetPrivateProfileString("Main", "Signature", "", signature, sizeof signature, path.c_str());
  // Only the first 12 characters are compared, ignoring case: "zeb_targbase2" passes, "ZEB_TARG"
  // does not.
  if (strlen(signature) < kSelCtrlSignatureLength ||
      strncasecmp(signature, kSelCtrlSignature, kSelCtrlSignatureLength) != 0)
    return;
  char description[257] = {};
  GetPrivateProfileString("Main", "Description", "", description, sizeof description, path.c_str());
  // A file without a description is listed under its path.
  const std::string text = description[0] ? description : path;
  HWND list = m_face.m_hWnd ? ::GetDlgItem(m_face.m_hWnd, IDC_SEL_LIST) : nullptr;
  if (!list) return;
  const int index = static_cast<int>(::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  if (index < 0) return;
  // The row index returned by the list box is also the slot in m_paths, which lets the selection
  // handlers turn a row back into a path. With five paths stored, row 5 grows the vector to six.
  if (static_cast<size_t>(index) >= m_paths.size()) m_paths.resize(static_cast<size_t>(index) + 1);
  m_paths[static_cast<size_t>(index)] = path;
}

// The path is stored before the event fires, so a handler that reads TargetPath gets the new
// value.
void CTargetInfoSelCtrl::SelectPath(const std::string& path) {
  m_strSelectedPath = path;
  m_events.Fire(kSelectionChangedId, path.c_str());
}

// Clears the row highlight and writes the field directly, for a path that has no row.
void CTargetInfoSelCtrl::ShowOutsideList(const std::string& path) {
  if (!m_face.m_hWnd) return;
  ::SendDlgItemMessage(m_face.m_hWnd, IDC_SEL_LIST, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  m_face.SetDlgItemText(IDC_SEL_PATH, path.c_str());
}

void CTargetInfoSelCtrl::ApplyEnabled() {
  if (!m_face.m_hWnd) return;
  for (int id : {IDC_SEL_LIST, IDC_SEL_CREATE, IDC_SEL_BROWSE})
    if (HWND item = ::GetDlgItem(m_face.m_hWnd, id)) ::EnableWindow(item, m_nEnabled != 0);
}

// The caller receives its own string and must free it.
HRESULT CTargetInfoSelCtrl::get_TargetPath(BSTR* path) {
  if (!path) return E_POINTER;
  *path = platform::Bstr(m_strSelectedPath).Detach();
  return S_OK;
}

// A null string is taken as the empty path. A path that is not listed is accepted too, without
// checking the file, and SelectionChanged fires even if the value is unchanged.
HRESULT CTargetInfoSelCtrl::put_TargetPath(BSTR path) {
  const std::string text = path ? platform::BstrToUtf8(path) : std::string();
  for (size_t i = 0; i < m_paths.size(); ++i) {
    if (m_paths[i] != text) continue;
    // LB_SETCURSEL sends no selection notification to the dialog, so SelectPath below is the one
    // source of the event.
    if (m_face.m_hWnd) {
      ::SendDlgItemMessage(m_face.m_hWnd, IDC_SEL_LIST, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      m_face.SetDlgItemText(IDC_SEL_PATH, text.c_str());
    }
    SelectPath(text);
    return S_OK;
  }
  ShowOutsideList(text);
  SelectPath(text);
  return S_OK;
}

HRESULT CTargetInfoSelCtrl::get_Enabled(LONG* enabled) {
  if (!enabled) return E_POINTER;
  *enabled = m_nEnabled;
  return S_OK;
}

HRESULT CTargetInfoSelCtrl::put_Enabled(LONG enabled) {
  m_nEnabled = enabled;
  ApplyEnabled();
  return S_OK;
}

void CTargetInfoSelCtrl::OnListSelChange() {
  const int item = static_cast<int>(::SendDlgItemMessage(m_face.m_hWnd, IDC_SEL_LIST, LB_GETCURSEL, 0, 0));
  if (item < 0 || static_cast<size_t>(item) >= m_paths.size()) return;
  SelectPath(m_paths[static_cast<size_t>(item)]);
  // Copies the stored path into the field, so it has to follow SelectPath.
  Exchange(false);
}

void CTargetInfoSelCtrl::OnListDblClk() {
  const int item = static_cast<int>(::SendDlgItemMessage(m_face.m_hWnd, IDC_SEL_LIST, LB_GETCURSEL, 0, 0));
  // The selection is stored and announced again first, so a client hears of the change before the
  // confirmation.
  if (item >= 0 && static_cast<size_t>(item) < m_paths.size()) SelectPath(m_paths[static_cast<size_t>(item)]);
  m_events.Fire(kSelectionConfirmedId);
}

// Returns an empty string when the user cancels, which both callers treat as no choice.
std::string CTargetInfoSelCtrl::AskForFile(bool mustExist) {
  DWORD flags = OFN_HIDEREADONLY;
  if (mustExist) flags |= OFN_FILEMUSTEXIST;
  CFileDialog dialog(TRUE, "cfg", nullptr, flags, kSelCtrlFilter, CWnd::FromHandle(m_hWnd));
  // The dialog opens in the targets folder; the process's current directory stays as it is.
  const std::string folder = TargetsFolder();
  // The dialog holds only a pointer to this text, so the string must outlive DoModal.
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return std::string();
  return dialog.GetPathName();
}

// Browsing only changes the selection; unlike naming a new file, it does not confirm it.
void CTargetInfoSelCtrl::OnBrowse() {
  const std::string path = AskForFile(true);
  if (path.empty()) return;
  SelectPath(path);
  ShowOutsideList(path);
}

void CTargetInfoSelCtrl::OnCreateTargetInfo() {
  // The file is only named here; whoever creates the configuration there writes it.
  const std::string path = AskForFile(false);
  if (path.empty()) return;
  SelectPath(path);
  ShowOutsideList(path);
  m_events.Fire(kSelectionConfirmedId);
}
