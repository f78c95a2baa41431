#include "framework/controls/ProgramFileDlg.h"

#include <fstream>
#include <vector>

#include "framework/base/FilePath.h"
#include "framework/base/ZEBException.h"
#include "platform/registry/Registry.h"

namespace {

// The bar form ("Text (*.x)|*.x|...|") as the dialog's pairs ("Text (*.x)\0*.x\0...\0\0").
std::string PairsOf(const std::string& filter) {
  std::string pairs = filter;
  for (char& c : pairs) {
    if (c == '|') c = '\0';
  }
  if (pairs.empty() || pairs.back() != '\0') pairs.push_back('\0');
  pairs.push_back('\0');
  return pairs;
}

}  // namespace

CZEBFileDialog::CZEBFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                               const char* filter, HWND parent)
    : m_defaultExtension(defaultExtension ? defaultExtension : ""),
      m_open(open),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filter(filter ? filter : ""),
      m_parent(parent) {}

INT_PTR CZEBFileDialog::DoModal() {
  std::vector<char> file(4096, '\0');
  m_fileName.copy(file.data(), file.size() - 1);
  const std::string pairs = PairsOf(m_filter);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_parent;
  ofn.lpstrFilter = m_filter.empty() ? nullptr : pairs.c_str();
  ofn.nFilterIndex = m_filterIndex;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = m_initialFolder.empty() ? nullptr : m_initialFolder.c_str();
  ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
  ofn.Flags = m_flags;
  ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
  const BOOL ok = m_open ? GetOpenFileName(&ofn) : GetSaveFileName(&ofn);
  if (!ok) return IDCANCEL;
  m_path = file.data();
  m_filterIndex = ofn.nFilterIndex;
  return IDOK;
}

void CZEBFileDialog::OnTypeChange() {
  if (m_outer) m_outer->OnTypeChange();
}

CProgramFileDlg::~CProgramFileDlg() { delete m_pFileDlg; }

bool CProgramFileDlg::FileOpens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

void CProgramFileDlg::CreateFullPathAndPieces(const std::string& path) {
  if (path.empty()) return;
  m_strFilePath = path;
  const size_t slash = path.find_last_of("/\\");
  m_strFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  m_strFileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

BOOL CProgramFileDlg::ReadLastUsedFromStorage(IUnknown* storage, const char* valueName, int /*length*/, BOOL noTest,
                                              BOOL mustExist) {
  m_bMustExist = mustExist;
  m_strValueName = valueName ? valueName : "";
  m_storage.Close();
  m_strFilePath.clear();
  try {
    if (storage && m_storage.Create(storage)) {
      m_storage.ReadString(m_strValueName.c_str(), m_strFilePath, "");
    } else {
      char buffer[261] = {};
      DWORD size = sizeof buffer - 1;
      if (RegGetValue(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, m_strValueName.c_str(), RRF_RT_REG_SZ, nullptr,
                      buffer, &size) == ERROR_SUCCESS) {
        m_strFilePath = buffer;
      }
    }
  } catch (const CZEBException&) {
    m_strFilePath.clear();
  }
  const std::string path = m_strFilePath;
  if (!noTest) TestFile(path.c_str());
  if (!path.empty()) m_strLastExt = Win32Ext::CFilePath(path.c_str()).GetExt();
  if (!m_bAccepted) {
    if (mustExist && noTest) m_bLastFileExists = FileOpens(path);
    CreateFullPathAndPieces(path);
  }
  return !path.empty();
}

BOOL CProgramFileDlg::TestFile(const char* path) {
  const std::string text = path ? path : "";
  if (m_bMustExist) {
    m_bAccepted = FileOpens(text);
    if (m_bAccepted) m_strFilePath = text;
  } else {
    m_strFilePath = text;
    m_bAccepted = !text.empty();
  }
  return m_bAccepted;
}

void CProgramFileDlg::StoreRecentlyUsed() {
  try {
    if (m_storage.IsValid()) {
      m_storage.WriteString(m_strValueName.c_str(), m_strFilePath.c_str());
      return;
    }
  } catch (const CZEBException&) {
    return;
  }
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueEx(key, m_strValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(m_strFilePath.c_str()),
                static_cast<DWORD>(m_strFilePath.size() + 1));
  RegCloseKey(key);
}

BOOL CProgramFileDlg::DoModalAndSave() {
  if (!m_pFileDlg || m_pFileDlg->DoModal() != IDOK) return m_bAccepted;
  if (TestFile(m_pFileDlg->GetPathName().c_str())) StoreRecentlyUsed();
  return m_bAccepted;
}

BOOL CProgramFileDlg::AskForFile(std::string& path) {
  const BOOL accepted = DoModalAndSave();
  if (accepted) path = m_strFilePath;
  return accepted;
}
