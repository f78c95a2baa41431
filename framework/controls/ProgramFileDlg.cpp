/*
 * Lets the user choose a file, starting from the one used last, and remembers the choice. The last
 * path comes from a storage object or, without one, from the current user's registry;
 * ProcessLastUsed then accepts it or splits it to preset a dialog. OpenFileDlg only builds the
 * CZEBFileDialog, and DoModalAndSave shows it, tests the chosen path and stores it. Once
 * m_bAccepted is set no dialog is built. While the dialog is open, a static hook turns its
 * notifications into handler calls, which go on to the outer object.
 */
#include "framework/controls/ProgramFileDlg.h"

#include <fstream>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/FileSystem.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"
#include "platform/win/Window.h"

namespace {

// The bar form ("Text (*.x)|*.x|...|") as the dialog's pairs ("Text (*.x)\0*.x\0...\0\0").
std::string PairsOf(const std::string& filter) {
  std::string pairs = filter;
  for (char& c : pairs) {
    if (c == '|') c = '\0';
  }
  // The last pattern needs its own end and the list a second one: "Text (*.x)|*.x" gets two nulls,
  // the same text with a closing bar just one.
  if (pairs.empty() || pairs.back() != '\0') pairs.push_back('\0');
  pairs.push_back('\0');
  return pairs;
}

}  // namespace

CZEBFileDialog::CZEBFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                               const char* filter, HWND parent, DWORD structSize)
    : m_defaultExtension(defaultExtension ? defaultExtension : ""),
      m_open(open),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filter(filter ? filter : ""),
      m_parent(parent),
      m_structSize(structSize) {}

INT_PTR CZEBFileDialog::DoModal() {
  std::vector<char> file(4096, '\0');
  // Copies at most size - 1 characters, so the last byte stays null and a name that is too long is
  // cut but still terminated.
  m_fileName.copy(file.data(), file.size() - 1);
  // Has to live until the dialog returns, because ofn holds only a pointer into it.
  const std::string pairs = PairsOf(m_filter);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = m_structSize != 0 ? m_structSize : sizeof ofn;
  ofn.hwndOwner = m_parent;
  ofn.lpstrFilter = m_filter.empty() ? nullptr : pairs.c_str();
  ofn.nFilterIndex = m_filterIndex;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = m_initialFolder.empty() ? nullptr : m_initialFolder.c_str();
  ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
  // OFN_ENABLEHOOK makes the system call lpfnHook, and OFN_EXPLORER makes it send the CDN_
  // notifications that HookProc handles.
  ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
  // The hook is static, so the object travels in lCustData and is recovered there.
  ofn.lCustData = reinterpret_cast<LPARAM>(this);
  ofn.lpfnHook = &CZEBFileDialog::HookProc;
  m_fileNameBox = m_fileName;
  const BOOL ok = m_open ? GetOpenFileName(&ofn) : GetSaveFileName(&ofn);
  // The dialog's window no longer exists once the call has returned.
  m_dialog = nullptr;
  // A failed call counts as a cancel as well; m_path keeps its earlier value.
  if (!ok) return IDCANCEL;
  m_path = file.data();
  m_filterIndex = ofn.nFilterIndex;
  return IDOK;
}

UINT_PTR CZEBFileDialog::HookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY) return 0;
  const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
  if (notice == nullptr || notice->lpOFN == nullptr) return 0;
  auto* self = reinterpret_cast<CZEBFileDialog*>(notice->lpOFN->lCustData);
  if (self == nullptr) return 0;
  self->m_dialog = dialog;
  switch (notice->hdr.code) {
    case CDN_INITDONE:
      self->OnInitDone();
      break;
    case CDN_SELCHANGE:
      if (notice->pszFile != nullptr) self->m_fileNameBox = notice->pszFile;
      self->OnFileNameChange();
      break;
    case CDN_FOLDERCHANGE:
      self->OnFolderChange();
      break;
    case CDN_TYPECHANGE:
      // Taken over before the handler runs, so that OnTypeChange already sees the new index.
      self->m_filterIndex = notice->lpOFN->nFilterIndex;
      self->OnTypeChange();
      break;
    case CDN_FILEOK: {
      if (notice->lpOFN->lpstrFile != nullptr) {
        const std::string chosen = notice->lpOFN->lpstrFile;
        // Either slash ends the folder part: "C:\dir\a.exe" gives "a.exe", and a text without one
        // is used whole.
        const size_t slash = chosen.find_last_of("/\\");
        self->m_fileNameBox = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
      }
      const int keep = self->OnFileNameOK();
      // A dialog hook hands its answer back through DWLP_MSGRESULT and returns non-zero to make it
      // count. A non-zero keep leaves the dialog open, 0 lets it close.
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, keep);
      return keep != 0;
    }
    default:
      break;
  }
  return 0;
}

int CZEBFileDialog::OnFileNameOK() { return m_outer ? m_outer->OnFileNameOK() : 0; }

void CZEBFileDialog::OnInitDone() {
  if (m_outer) m_outer->OnInitDone();
}

void CZEBFileDialog::OnFileNameChange() {
  if (m_outer) m_outer->OnFileNameChange();
}

void CZEBFileDialog::OnFolderChange() {
  if (m_outer) m_outer->OnFolderChange();
}

void CZEBFileDialog::OnTypeChange() {
  if (m_outer) m_outer->OnTypeChange();
}

CProgramFileDlg::CProgramFileDlg(IUnknown* storage, UINT filterId, UINT defExtId, UINT titleId, const char* valueName,
                                 HWND parent, UINT defaultFileId, BOOL alwaysAsk, const char* titleSuffix,
                                 BOOL mustExist) {
  // Must be taken here, in the function the client calls, since the return address identifies the
  // client's module, whose resources the text IDs refer to. Inside a helper it would point into
  // this class, so helpers receive the module as a parameter.
  HMODULE module = platform::ModuleFromAddress(__builtin_return_address(0));
  m_bMustExist = mustExist;
  m_strValueName = valueName ? valueName : "";
  ReadLastUsedStorage(storage, valueName, defaultFileId, module);
  ProcessLastUsed(alwaysAsk);
  // Only prepares the dialog; DoModalAndSave shows it.
  if (!m_bAccepted) OpenFileDlgFrom(module, filterId, defExtId, titleId, parent, titleSuffix, 0);
}

CProgramFileDlg::CProgramFileDlg(const CProgramFileDlg& other) { CopyFrom(other); }

CProgramFileDlg& CProgramFileDlg::operator=(const CProgramFileDlg& other) {
  if (this != &other) {
    // The old dialog was built from the old settings, and CopyFrom does not replace the pointer.
    // The self-assignment test keeps an object from losing its own dialog.
    delete m_pFileDlg;
    m_pFileDlg = nullptr;
    CopyFrom(other);
  }
  return *this;
}

// m_pFileDlg is left out on purpose: each object deletes its own dialog, and a dialog reports to
// the object that built it. A copy therefore needs its own OpenFileDlg call before it can ask.
void CProgramFileDlg::CopyFrom(const CProgramFileDlg& other) {
  m_strFileName = other.m_strFileName;
  m_strFolder = other.m_strFolder;
  m_strLastExt = other.m_strLastExt;
  m_strFilter = other.m_strFilter;
  m_strDefExt = other.m_strDefExt;
  m_strTitle = other.m_strTitle;
  m_strFilePath = other.m_strFilePath;
  m_strValueName = other.m_strValueName;
  m_storage = other.m_storage;
  m_bAccepted = other.m_bAccepted;
  m_bMustExist = other.m_bMustExist;
  m_bLastFileExists = other.m_bLastFileExists;
}

CProgramFileDlg::~CProgramFileDlg() {
  delete m_pFileDlg;
  CloseStorage();
}

// Existence is judged by opening for reading, so a file that cannot be read counts as missing. The
// stream closes on return.
bool CProgramFileDlg::FileOpens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

void CProgramFileDlg::CreateFullPathAndPieces(const std::string& path) {
  if (path.empty()) return;
  std::string full, folder, file;
  // The leading :: selects the free function instead of this method. The three members change
  // together, and only on success.
  if (!::CreateFullPathAndPieces(path.c_str(), full, folder, file)) return;
  m_strFilePath = full;
  m_strFolder = folder;
  m_strFileName = file;
}

void CProgramFileDlg::CloseStorage() { m_storage.Close(); }

void CProgramFileDlg::ReadLastUsedStorage(IUnknown* storage, const char* valueName, UINT defaultFileId,
                                          HMODULE module) {
  CloseStorage();
  // Cleared first, so that a failed read leaves an empty path and not the one from an earlier
  // call.
  m_strFilePath.clear();
  const std::string name = valueName ? valueName : "";
  try {
    if (storage && m_storage.Create(storage)) {
      std::string fallback;
      if (defaultFileId != kNoDefaultFileId) platform::LoadStringText(module, defaultFileId, fallback);
      m_storage.ReadString(name.c_str(), m_strFilePath, fallback.c_str());
    } else {
      char buffer[261] = {};
      // The last byte stays out of reach and null. A value that does not fit makes the call fail,
      // and the path stays empty.
      DWORD size = sizeof buffer - 1;
      if (RegGetValue(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                      &size) == ERROR_SUCCESS) {
        m_strFilePath = buffer;
      }
    }
  } catch (const CZEBException&) {
    m_strFilePath.clear();
  }
}

BOOL CProgramFileDlg::ProcessLastUsed(BOOL alwaysAsk) {
  // A copy, because TestFile may write m_strFilePath.
  const std::string path = m_strFilePath;
  // With alwaysAsk the path is not tested for acceptance and merely presets the dialog.
  if (!alwaysAsk) TestFile(path.c_str());
  if (!path.empty()) m_strLastExt = Win32Ext::CFilePath(path.c_str()).GetExt();
  if (!m_bAccepted) {
    // Without alwaysAsk, TestFile has just failed to open this file, so there is nothing left to
    // find out.
    if (m_bMustExist && alwaysAsk) m_bLastFileExists = FileOpens(path);
    CreateFullPathAndPieces(path);
  }
  // Tells whether a last path was known, not whether it was accepted.
  return !path.empty();
}

BOOL CProgramFileDlg::ReadLastUsedFromStorage(IUnknown* storage, const char* valueName, UINT defaultFileId,
                                              BOOL alwaysAsk, BOOL mustExist) {
  // Set before ProcessLastUsed, whose tests depend on it.
  m_bMustExist = mustExist;
  m_strValueName = valueName ? valueName : "";
  ReadLastUsedStorage(storage, valueName, defaultFileId, platform::ModuleFromAddress(__builtin_return_address(0)));
  return ProcessLastUsed(alwaysAsk);
}

BOOL CProgramFileDlg::ProcessExternalPesistance(const char* path, BOOL alwaysAsk, BOOL mustExist) {
  m_bMustExist = mustExist;
  m_strFilePath = path ? path : "";
  return ProcessLastUsed(alwaysAsk);
}

BOOL CProgramFileDlg::OpenFileDlg(UINT filterId, UINT defExtId, UINT titleId, HWND parent, const char* titleSuffix,
                                  DWORD flags) {
  return OpenFileDlgFrom(platform::ModuleFromAddress(__builtin_return_address(0)), filterId, defExtId, titleId, parent,
                         titleSuffix, flags);
}

BOOL CProgramFileDlg::OpenFileDlgFrom(HMODULE module, UINT filterId, UINT defExtId, UINT titleId, HWND parent,
                                      const char* titleSuffix, DWORD flags) {
  // The result says whether a dialog exists, so an accepted path without one gives FALSE. Testing
  // here as well saves loading the texts for nothing.
  if (m_bAccepted || m_pFileDlg != nullptr) return m_pFileDlg != nullptr;
  std::string filter, defExt, title;
  platform::LoadStringText(module, filterId, filter);
  platform::LoadStringText(module, defExtId, defExt);
  platform::LoadStringText(module, titleId, title);
  return OpenFileDlg(filter.c_str(), defExt.c_str(), title.c_str(), parent, titleSuffix, flags);
}

BOOL CProgramFileDlg::OpenFileDlg(const char* filter, const char* defExt, const char* title, HWND parent,
                                  const char* titleSuffix, DWORD flags) {
  if (m_bAccepted || m_pFileDlg != nullptr) return m_pFileDlg != nullptr;
  m_strFilter = filter ? filter : "";
  m_strDefExt = defExt ? defExt : "";
  // GetActiveWindow sees only the calling thread's windows; the foreground window, which may
  // belong to another process, is the second choice.
  if (parent == nullptr) parent = ::GetActiveWindow();
  if (parent == nullptr) parent = ::GetForegroundWindow();
  if (m_strFolder.empty()) QueryZEBPath(m_strFolder);
  flags |= OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (m_bMustExist) flags |= OFN_FILEMUSTEXIST;
  // A file that must exist but was not found is not offered by name; its folder still serves as
  // the starting point.
  const std::string name = !m_bMustExist || m_bLastFileExists ? m_strFileName : std::string();
  m_pFileDlg = new CZEBFileDialog(TRUE, m_strDefExt.c_str(), name.c_str(), flags, m_strFilter.c_str(), parent);
  if (title != nullptr && *title != '\0') {
    m_strTitle = title;
    if (titleSuffix != nullptr) m_strTitle += std::string(" ") + titleSuffix;
    m_pFileDlg->m_title = m_strTitle;
  }
  m_pFileDlg->m_initialFolder = m_strFolder;
  // Routes the dialog's notifications to this object, which must therefore stay alive while the
  // dialog is shown.
  m_pFileDlg->SetOuterDlg(this);
  return TRUE;
}

BOOL CProgramFileDlg::TestFile(const char* path) {
  const std::string text = path ? path : "";
  if (m_bMustExist) {
    // On failure m_strFilePath keeps its earlier value.
    m_bAccepted = FileOpens(text);
    if (m_bAccepted) m_strFilePath = text;
  } else {
    m_strFilePath = text;
    // Existence is not required here, so any non-empty path is accepted.
    m_bAccepted = !text.empty();
  }
  return m_bAccepted;
}

void CProgramFileDlg::StoreRecentlyUsed() {
  try {
    // A valid storage takes the value instead of the registry. If writing to it throws, the choice
    // is not stored at all; the registry is no fallback for that.
    if (m_storage.IsValid()) {
      m_storage.WriteString(m_strValueName.c_str(), m_strFilePath.c_str());
      return;
    }
  } catch (const CZEBException&) {
    return;
  }
  HKEY key = nullptr;
  // Opens the key, or creates it at the first use.
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // A REG_SZ size includes the closing null: "C:\a" has 4 characters and is written as 5 bytes.
  RegSetValueEx(key, m_strValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(m_strFilePath.c_str()),
                static_cast<DWORD>(m_strFilePath.size() + 1));
  RegCloseKey(key);
}

BOOL CProgramFileDlg::DoModalAndSave() {
  // Without a dialog, or after a cancel, the earlier state stands: TRUE if the last path had
  // already been accepted, which then needs no question.
  if (!m_pFileDlg || m_pFileDlg->DoModal() != IDOK) return m_bAccepted;
  // TestFile has to run first, as it puts the chosen path into m_strFilePath, from which
  // StoreRecentlyUsed writes.
  if (TestFile(m_pFileDlg->GetPathName().c_str())) StoreRecentlyUsed();
  return m_bAccepted;
}

BOOL CProgramFileDlg::AskForFile(std::string& path) {
  const BOOL accepted = DoModalAndSave();
  // The caller's path stays untouched when nothing was accepted.
  if (accepted) path = m_strFilePath;
  return accepted;
}
