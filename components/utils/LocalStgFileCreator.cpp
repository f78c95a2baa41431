/*
 * Lets the user choose a local storage file and opens or creates it as a root storage that carries
 * an identifying header. The creator holds the filters, the accepted identifiers, the minimum
 * version and the last path; a dialog object is built on it for each request and shares that state
 * by reference. A chosen path passes TestFile first, and ShowFileDialog then opens or creates the
 * storage, checks or writes its header and hands the IStorage to the caller. Filters and
 * identifiers must therefore be set before a dialog is shown or a header checked.
 */
#include "components/utils/LocalStgFileCreator.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "components/utils/Guard.h"
#include "components/utils/ObjectHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/storage/Storage.h"

namespace krvutils {
namespace {

// The child key that marks a storage as ours: CheckStorageHeader compares its Name, Identifier and
// Version, while Date and Comment are only written.
constexpr const char* kHeaderKey = "Header";
constexpr const char* kRecentKey = "RecentlyUsedRootNode";

// Lower case, because the filters keep their extensions in lower case and are compared exactly.
std::string ExtOf(const std::string& path) {
  return platform::ToLower(Win32Ext::CFilePath(path.c_str()).GetExt());
}

// The leading decimal digits of a text; 0 without any.
ULONG LeadingNumber(const std::string& text) {
  ULONG value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<ULONG>(c - '0');
  }
  return value;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  COleDateTimeMS when;
  // std::tm counts years from 1900 and months from 0, hence the two corrections. The milliseconds
  // are always 0.
  when.SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
  return when.Format("%d.%m.%Y %H:%M:%S:%MS");
}

// The address of a function in this library leads to the module that contains it, so the version
// information is the library's own and not that of the host process.
HMODULE ThisModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ExtOf)); }

}  // namespace

// Takes three forms. "Data" gives pattern *.* and extension *; "Data|stg" gives *.stg and stg;
// "Data|*.stg;*.st2|stg" names the pattern and the extension separately. The second form yields
// the filter line "Data (*.stg)|*.stg|".
CLocalStorageSelectFilter CLocalStorageSelectFilter::Parse(LONG storageType, LONG legacyType, const std::string& text) {
  CLocalStorageSelectFilter entry;
  entry.m_storageType = storageType;
  entry.m_legacyType = legacyType;
  std::string description;
  const size_t bar = text.find('|');
  if (bar == std::string::npos) {
    description = text;
    entry.m_pattern = "*.*";
    entry.m_ext = "*";
  } else {
    description = text.substr(0, bar);
    const std::string rest = text.substr(bar + 1);
    const size_t second = rest.find('|');
    if (second == std::string::npos) {
      entry.m_ext = rest;
      entry.m_pattern = "*." + rest;
    } else {
      entry.m_pattern = rest.substr(0, second);
      entry.m_ext = rest.substr(second + 1);
    }
    entry.m_ext = platform::ToLower(entry.m_ext);
    entry.m_pattern = platform::ToLower(entry.m_pattern);
  }
  entry.m_filterLine = description + " (" + entry.m_pattern + ")|" + entry.m_pattern + "|";
  return entry;
}

// The minimum holds three numbers in its upper three bytes, and the lowest byte is ignored:
// 0x04050000 asks for 4.5.0. "4.10" passes, as 10 is compared with 5 as a number, and "4.4.9" does
// not. Parts missing from the text count as 0.
bool VersionAccepted(const std::string& version, ULONG minimum) {
  if (minimum == 0) return true;
  ULONG parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= version.size(); ++i) {
    const size_t dot = i < 2 ? version.find('.', start) : std::string::npos;
    parts[i] = LeadingNumber(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const ULONG wanted[3] = {(minimum >> 24) & 0xFF, (minimum >> 16) & 0xFF, (minimum >> 8) & 0xFF};
  for (int i = 0; i < 3; ++i) {
    // The first part that differs decides; later ones no longer matter.
    if (parts[i] != wanted[i]) return parts[i] > wanted[i];
  }
  return true;
}

// ---- The dialog ----

CZEBLocalStgFileDialog::CZEBLocalStgFileDialog(CZEBLocalStgFileCreator& creator, int mode)
    : m_creator(creator), m_mode(mode) {
  m_strTitle = creator.m_title;
  if (!creator.m_filters.empty()) {
    m_storageType = creator.m_filters.front().m_storageType;
    bool attached = false;
    // The settings are optional, and an exception from them counts as having none: the reader then
    // gets a null storage.
    try {
      attached = creator.m_settings.IsValid() && m_recentKey.Open(kRecentKey, creator.m_settings, FALSE);
    } catch (const CZEBException&) {
      attached = false;
    }
    ReadLastUsedFromStorage(attached ? static_cast<IUnknown*>(m_recentKey.GetUnknown()) : nullptr,
                            creator.StorageIdentifier().c_str(), -1, TRUE, mode == 1);
  }
  // The order matters: this may replace the last path and extension read above, and BuildFilter
  // chooses its first filter by that extension.
  ApplyLastStoragePath();
  BuildFilter();
}

void CZEBLocalStgFileDialog::ApplyLastStoragePath() {
  const std::string& path = m_creator.m_lastStoragePath;
  if (path.empty()) return;
  m_strFilePath = path;
  m_strLastExt = Win32Ext::CFilePath(path.c_str()).GetExt();
  // DoModalAndSave returns this flag when the dialog is cancelled, so a path that is merely
  // proposed must not count as accepted.
  m_bAccepted = FALSE;
  // Only mode 1 uses this, to decide whether CreateFileDialog proposes the old file name.
  if (m_mode == 1) m_bLastFileExists = FileOpens(path);
  CreateFullPathAndPieces(path);
}

// Puts the best matching filter first: the one with the last extension, else the one with the last
// storage type, else the first registered. As this changes the order, m_positions maps each place
// in the dialog to its index in m_filters; with three filters and the second one chosen, places 0,
// 1, 2 map to 1, 0, 2.
void CZEBLocalStgFileDialog::BuildFilter() {
  m_strFilter.clear();
  m_positions.clear();
  const auto& filters = m_creator.m_filters;
  // A value equal to the size means "none found yet" and keeps both search loops running.
  size_t first = filters.size();
  for (size_t i = 0; i < filters.size() && first == filters.size(); ++i) {
    if (filters[i].m_ext == m_strLastExt) first = i;
  }
  for (size_t i = 0; i < filters.size() && first == filters.size(); ++i) {
    if (filters[i].m_storageType == m_storageType) first = i;
  }
  if (first == filters.size() && !filters.empty()) {
    first = 0;
    m_storageType = filters[0].m_storageType;
  }
  if (first < filters.size()) {
    m_strDefExt = filters[first].m_ext;
    m_strFilter += filters[first].m_filterLine;
    m_positions[0] = first;
  }
  int position = 1;
  for (size_t i = 0; i < filters.size(); ++i) {
    if (i == first) continue;
    m_strFilter += filters[i].m_filterLine;
    m_positions[position++] = i;
  }
  // Each filter line already ends in a bar, so this one makes the double bar that closes the list.
  m_strFilter += "|";
}

BOOL CZEBLocalStgFileDialog::CreateFileDialog(HWND parent) {
  // Destroys the previous parent window before the new one is built; the assignment alone would do
  // it the other way round.
  m_parentWindow.reset();
  m_parentWindow = std::make_unique<CZebDlgParentWindow>(parent, m_creator.m_owner, ZEB_DESKTOP_ANY);
  if (m_strFolder.empty()) QueryZEBPath(m_strFolder);
  BOOL open = TRUE;
  std::string name = m_strFileName;
  DWORD flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  // Modes 0 and 1 show an open dialog, the others a save dialog. Mode 1 demands an existing file
  // and drops a proposed name that could not be opened.
  switch (m_mode) {
    case 0: flags |= OFN_EXTENSIONDIFFERENT; break;
    case 1:
      flags |= OFN_FILEMUSTEXIST | OFN_EXTENSIONDIFFERENT;
      if (!m_bLastFileExists) name.clear();
      break;
    case 2: open = FALSE; break;
    case 3:
      open = FALSE;
      flags |= OFN_EXTENSIONDIFFERENT;
      break;
    default:
      open = FALSE;
      name.clear();
      break;
  }
  // The dialog is an owned raw pointer, so one from an earlier call has to be freed here.
  delete m_pFileDlg;
  m_pFileDlg = new CZEBFileDialog(open, m_strDefExt.c_str(), name.c_str(), flags, m_strFilter.c_str(),
                                  m_parentWindow->GetHandle());
  if (!m_strTitle.empty()) m_pFileDlg->m_title = m_strTitle;
  m_pFileDlg->m_initialFolder = m_strFolder;
  m_pFileDlg->SetOuterDlg(this);
  // The dialog counts filters from 1 and the creator from 0, with -1 for no choice yet: index 0
  // becomes 1.
  if (m_creator.m_selectedFilterIndex != -1) m_pFileDlg->m_filterIndex = static_cast<DWORD>(m_creator.m_selectedFilterIndex + 1);
  return m_pFileDlg != nullptr;
}

BOOL CZEBLocalStgFileDialog::DoModalAndSave() {
  if (!m_pFileDlg || m_pFileDlg->DoModal() != IDOK) return m_bAccepted;
  // The filter choice is remembered even when TestFile then refuses the file.
  m_creator.m_selectedFilterIndex = static_cast<LONG>(m_pFileDlg->m_filterIndex) - 1;
  if (TestFile(m_pFileDlg->GetPathName().c_str())) StoreRecentlyUsed();
  return m_bAccepted;
}

void CZEBLocalStgFileDialog::OnTypeChange() {
  if (!m_pFileDlg) return;
  const int position = static_cast<int>(m_pFileDlg->m_filterIndex) - 1;
  // The position must go through the map, because BuildFilter may have moved a filter to the
  // front.
  const auto it = m_positions.find(position);
  if (it == m_positions.end() || it->second >= m_creator.m_filters.size()) return;
  const std::string& ext = m_creator.m_filters[it->second].m_ext;
  // The catch-all filter has no extension to put on the name.
  if (ext == "*") return;
  m_pFileDlg->m_defaultExtension = ext;
  std::string& box = m_pFileDlg->m_fileNameBox;
  const HWND dialog = m_pFileDlg->GetDialogWindow();
  const HWND nameBox = dialog ? GetDlgItem(dialog, edt1) : nullptr;
  if (dialog) SendMessage(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(ext.c_str()));
  if (nameBox) {
    // The extra byte takes the terminating zero; GetWindowText returns the length without it, and
    // the resize trims to that.
    box.assign(static_cast<size_t>(GetWindowTextLength(nameBox)) + 1, '\0');
    box.resize(static_cast<size_t>(GetWindowText(nameBox, box.data(), static_cast<int>(box.size()))));
  }
  if (box.empty()) return;
  // Cuts at the first dot: with xml chosen, "data.stg" becomes "data.xml" and "my.old.stg" becomes
  // "my.xml".
  box = box.substr(0, box.find('.')) + "." + ext;
  if (nameBox) SetWindowText(nameBox, box.c_str());
}

// True means that the storage is open and its header fits. The extension picks the backing for the
// first try, and on failure the user is told about a lock or damage.
bool CZEBLocalStgFileDialog::OpenAndCheckStorage(const std::string& path, CRootZEBStorage& storage) {
  bool opened = storage.OpenExistingFile(path.c_str(), static_cast<tagZEBStorageType>(m_creator.GetStorageTypeFromExt(path)), FALSE);
  // The second try lets the root storage choose a backing; a lock or corruption the first try
  // met stays the reason, not the complaint of a backing the file was never meant for.
  HRESULT firstError = opened ? S_OK : storage.GetLastError();
  if (!opened && firstError == S_OK && m_creator.GetStorageTypeFromExt(path) == ZEBStorageStruct) {
    // The storage handler answers a compound file it cannot open with S_FALSE and no reason;
    // the compound file layer itself tells whether another open holds it or it is damaged.
    Win32Ext::CStorage probe;
    if (!probe.OpenExisting(path.c_str(), nullptr, FALSE)) firstError = probe.GetLastError();
  }
  if (!opened) opened = storage.OpenExistingFile(path.c_str(), tagZEBStorageType(0), FALSE);
  if (opened) {
    // Only mode 1 reports a header that does not fit. In mode 3 TestFile can still accept the
    // file, and ShowFileDialog writes a new header into it.
    const bool fits = m_creator.CheckStorageHeader(storage);
    if (!fits && m_mode == 1) {
      ZEBMessageBox(platform::Format("Selected ZEB local storage %s is not compatible with current ZEB version",
                                     path.c_str()).c_str(),
                    MB_ICONERROR, m_creator.m_owner, static_cast<const char*>(nullptr));
    }
    return fits;
  }
  const bool firstTells = firstError == STG_E_LOCKVIOLATION || firstError == STG_E_SHAREVIOLATION ||
                          firstError == STG_E_INUSE || firstError == STG_E_DOCFILECORRUPT;
  const HRESULT error = firstTells ? firstError : storage.GetLastError();
  if (error == STG_E_LOCKVIOLATION || error == STG_E_SHAREVIOLATION || error == STG_E_INUSE) {
    ZEBMessageBox(platform::Format("Selected ZEB local storage is in use - stop other ZEB process to  %s", path.c_str()).c_str(),
                  MB_ICONERROR, m_creator.m_owner, static_cast<const char*>(nullptr));
  } else if (error == STG_E_DOCFILECORRUPT) {
    // The file is deleted only after a yes, and the answer stays false either way, so the user has
    // to choose again.
    if (ZEBMessageBox(platform::Format("Selected ZEB local storage is corrupt - confirm to delete %s", path.c_str()).c_str(),
                      MB_ICONERROR | MB_YESNO, m_creator.m_owner, static_cast<const char*>(nullptr)) == IDYES) {
      std::remove(path.c_str());
    }
  }
  return false;
}

// Decides whether a chosen path is acceptable and records its path and type for the caller. Only
// modes 1 and 3 look at the file; the others accept any non-empty path.
BOOL CZEBLocalStgFileDialog::TestFile(const char* path) {
  const std::string text = path ? path : "";
  if (m_mode != 1 && m_mode != 3) {
    m_strFilePath = text;
    m_bAccepted = !text.empty();
    m_storageType = m_creator.GetStorageTypeFromExt(text);
    return m_bAccepted;
  }
  if (!IsFile(text)) return FALSE;
  CRootZEBStorage storage;
  if (OpenAndCheckStorage(text, storage)) {
    // The type comes from the storage that opened, since the second try may have found another
    // backing than the extension suggests. It is closed so that the caller can open the file
    // again.
    m_storageType = storage.GetType();
    storage.Close();
    m_strFilePath = text;
    m_bAccepted = TRUE;
    return TRUE;
  }
  storage.Close();
  // GetLegacyTypeFromExt answers 5 when no legacy type is registered for the extension. Any other
  // value accepts the file as a legacy one, with storage type 0.
  const LONG legacy = m_creator.GetLegacyTypeFromExt(text);
  if (legacy != 5) {
    m_strFilePath = text;
    m_bAccepted = TRUE;
    m_storageType = 0;
    m_legacyType = legacy;
  } else if (m_mode == 3) {
    m_strFilePath = text;
    m_bAccepted = TRUE;
    m_storageType = m_creator.GetStorageTypeFromExt(text);
  } else {
    m_bAccepted = FALSE;
  }
  return m_bAccepted;
}

// ---- The creator ----

CZEBLocalStgFileCreator::CZEBLocalStgFileCreator() : m_versionInfo(ThisModule()) {}

// Sets the caller's pointer to null before copying, so a failure does not leave an old value in
// it.
HRESULT CZEBLocalStgFileCreator::GetText(const std::string& field, BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  return GuardUnexpected([&] { return platform::Bstr(field).CopyTo(text); });
}

HRESULT CZEBLocalStgFileCreator::SetText(std::string& field, BSTR text) {
  return GuardUnexpected([&] {
    field = platform::BstrToUtf8(text);
    return S_OK;
  });
}

// Settings may be null; the dialogs then work without a stored recent path.
HRESULT CZEBLocalStgFileCreator::Initialize(IUnknown* owner, IUnknown* settings) {
  m_owner = owner;
  if (!settings) return S_OK;
  return GuardUnexpected([&] { return m_settings.Create(settings) ? S_OK : E_FAIL; });
}

HRESULT CZEBLocalStgFileCreator::GetMinimumVersion(ULONG* version) {
  if (!version) return E_INVALIDARG;
  *version = m_minimumVersion;
  return S_OK;
}

// Packed the way VersionAccepted unpacks it; 0 switches the version check off.
HRESULT CZEBLocalStgFileCreator::SetMinimumVersion(ULONG version) {
  m_minimumVersion = version;
  return S_OK;
}

// The identifier found by the latest header check comes before the first configured one, so a
// header rewritten after a match keeps its kind.
std::string CZEBLocalStgFileCreator::StorageIdentifier() const {
  if (!m_matchedIdentifier.empty()) return m_matchedIdentifier;
  return m_identifiers.empty() ? std::string() : m_identifiers.front();
}

HRESULT CZEBLocalStgFileCreator::GetStorageIdentifier(BSTR* identifier) { return GetText(StorageIdentifier(), identifier); }

// Adds to the identifiers already known and skips duplicates: "A1;B2, A1" adds A1 and B2. A dot
// separates too, so an identifier cannot contain one.
HRESULT CZEBLocalStgFileCreator::SetStorageIdentifier(BSTR identifiers) {
  return GuardUnexpected([&] {
    const std::string text = platform::BstrToUtf8(identifiers);
    size_t start = 0;
    while (start <= text.size()) {
      // Without another separator the search gives npos; the minimum turns it into the text's end,
      // so the last token is taken and the loop then stops.
      const size_t end = std::min(text.find_first_of(";,. \t", start), text.size());
      const std::string token = text.substr(start, end - start);
      if (!token.empty() && std::find(m_identifiers.begin(), m_identifiers.end(), token) == m_identifiers.end()) {
        m_identifiers.push_back(token);
      }
      start = end + 1;
    }
    return S_OK;
  });
}

// An entry with the same extension is replaced as a whole, its legacy type going back to 5. For an
// extension that has both types, call this before AddLegacyTypeString.
HRESULT CZEBLocalStgFileCreator::AddStorageTypeString(LONG storageType, BSTR filter) {
  try {
    CLocalStorageSelectFilter entry = CLocalStorageSelectFilter::Parse(storageType, 5, platform::BstrToUtf8(filter));
    for (auto& known : m_filters) {
      if (known.m_ext == entry.m_ext) {
        known = entry;
        return S_OK;
      }
    }
    m_filters.push_back(entry);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CZEBLocalStgFileCreator::AddLegacyTypeString(LONG legacyType, BSTR filter) {
  try {
    CLocalStorageSelectFilter entry = CLocalStorageSelectFilter::Parse(0, legacyType, platform::BstrToUtf8(filter));
    for (auto& known : m_filters) {
      if (known.m_ext == entry.m_ext) {
        // Only the legacy type changes here; the storage type and pattern registered earlier stay.
        known.m_legacyType = legacyType;
        return S_OK;
      }
    }
    m_filters.push_back(entry);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

LONG CZEBLocalStgFileCreator::GetStorageTypeFromExt(const std::string& path) const {
  const std::string ext = ExtOf(path);
  if (ext.empty()) return 0;
  for (const auto& entry : m_filters) {
    if (entry.m_ext == ext) {
      // An entry registered only as legacy has type 0 and falls through to the built-in extensions
      // below.
      if (entry.m_storageType != 0) return entry.m_storageType;
      break;
    }
  }
  if (ext == "xml") return ZEBStorageXml;
  if (ext == "stg") return ZEBStorageStruct;
  return 0;
}

LONG CZEBLocalStgFileCreator::GetLegacyTypeFromExt(const std::string& path) const {
  const std::string ext = ExtOf(path);
  if (ext.empty()) return 5;
  for (const auto& entry : m_filters) {
    if (entry.m_ext == ext) return entry.m_legacyType;
  }
  return 5;
}

// Tells a storage with a foreign or outdated header from one without any, which CheckStorageHeader
// answers alike with false.
bool CZEBLocalStgFileCreator::HasHeader(CZEBLegacyStorageWrapper& storage) {
  try {
    CZEBLegacyStorageWrapper header;
    return header.OpenExisting(kHeaderKey, storage, TRUE);
  } catch (const CZEBException&) {
    return false;
  }
}

// Accepts a storage whose header has this library's product name, one of the registered
// identifiers and a sufficient version. With no identifiers registered every storage is refused.
bool CZEBLocalStgFileCreator::CheckStorageHeader(CZEBLegacyStorageWrapper& storage) {
  // Cleared first, so that a refused storage does not leave the previous match behind in
  // StorageIdentifier.
  m_matchedIdentifier.clear();
  try {
    CZEBLegacyStorageWrapper header;
    if (!header.OpenExisting(kHeaderKey, storage, TRUE)) return false;
    std::string name, identifier, version;
    if (!header.ReadString("Name", name) || name != m_versionInfo.GetProductName()) return false;
    if (!header.ReadString("Identifier", identifier)) return false;
    if (std::find(m_identifiers.begin(), m_identifiers.end(), identifier) == m_identifiers.end()) return false;
    // Noted before the version check, so the identifier is known even when the storage proves too
    // old.
    m_matchedIdentifier = identifier;
    if (m_minimumVersion == 0) return true;
    return header.ReadString("Version", version) && VersionAccepted(version, m_minimumVersion);
  } catch (const CZEBException&) {
    return false;
  }
}

// Success depends on the last write, the identifier; the results of the other writes are not
// looked at. An empty comment is not written, so one already in the header stays.
bool CZEBLocalStgFileCreator::WriteStorageHeader(CZEBLegacyStorageWrapper& storage) {
  try {
    CZEBLegacyStorageWrapper header;
    if (!header.Open(kHeaderKey, storage, FALSE)) return false;
    header.WriteString("Name", m_versionInfo.GetProductName().c_str());
    header.WriteString("Version", m_versionInfo.GetVersion().c_str());
    header.WriteString("Date", Now().c_str());
    if (!m_comment.empty()) header.WriteString("Comment", m_comment.c_str());
    const bool written = header.WriteString("Identifier", StorageIdentifier().c_str());
    // The root saves only when asked: the header must reach the file.
    if (written) storage.FullSave();
    return written;
  } catch (const CZEBException&) {
    return false;
  }
}

bool CZEBLocalStgFileCreator::RunDialog(CZEBLocalStgFileDialog& dialog, HWND parent, std::string& path) {
  return dialog.CreateFileDialog(parent) && dialog.AskForFile(path);
}

// Cancelling the dialog and failing to open or create the storage both give E_INVALIDARG.
HRESULT CZEBLocalStgFileCreator::ShowFileDialog(LONG mode, HWND parent, IStorage** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  return GuardUnexpected([&] {
    CZEBLocalStgFileDialog dialog(*this, mode);
    std::string path;
    if (!RunDialog(dialog, parent, path)) return E_INVALIDARG;
    const auto type = static_cast<tagZEBStorageType>(dialog.m_storageType);
    CRootZEBStorage storage;
    bool done = false;
    try {
      // Mode 1 opens read-only and insists on a fitting header. Mode 3 opens for writing and
      // renews the header, or creates the file when it does not open. Modes 0 and 2 create it.
      switch (mode) {
        case 1: done = storage.OpenExistingFile(path.c_str(), type, TRUE) && CheckStorageHeader(storage); break;
        case 3:
          done = storage.OpenExistingFile(path.c_str(), type, FALSE)
                     ? WriteStorageHeader(storage)
                     : storage.CreateNewFile(path.c_str(), type) && WriteStorageHeader(storage);
          break;
        case 0:
        case 2: done = storage.CreateNewFile(path.c_str(), type) && WriteStorageHeader(storage); break;
        default: break;
      }
    } catch (const CZEBException&) {
      done = false;
    }
    if (!done) return E_INVALIDARG;
    // Set only after success, so a file that failed is not proposed by the next dialog.
    m_lastStoragePath = path;
    *out = storage.DetachIStorage();
    return *out ? S_OK : E_INVALIDARG;
  });
}

// Answers only the path and type without opening the storage afterwards, and remembers the path as
// soon as it is chosen.
HRESULT CZEBLocalStgFileCreator::ShowFileDialogPath(LONG mode, HWND parent, LONG* storageType, BSTR* path) {
  if (!storageType || !path) return E_FAIL;
  *path = nullptr;
  return GuardUnexpected([&] {
    CZEBLocalStgFileDialog dialog(*this, mode);
    std::string chosen;
    if (!RunDialog(dialog, parent, chosen)) return E_INVALIDARG;
    m_lastStoragePath = chosen;
    *storageType = dialog.m_storageType;
    return platform::Bstr(chosen).CopyTo(path);
  });
}

HRESULT CZEBLocalStgFileCreator::CreateObject(BSTR path, LONG storageType, LONG create, LONG readOnly, IStorage** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  return GuardUnexpected([&] {
    const std::string file = platform::BstrToUtf8(path);
    const auto type = static_cast<tagZEBStorageType>(storageType);
    CRootZEBStorage storage;
    bool done = false;
    try {
      bool opened = false;
      // With create 0 an existing file is tried first, and its header decides whether it is used,
      // marked or refused. A file that does not open is created all the same.
      if (!create) {
        opened = storage.OpenExistingFile(file.c_str(), type, readOnly);
        if (opened && !CheckStorageHeader(storage)) {
          // A header of another product or kind, or of a too old version, stays: the file is
          // not ours to take. A file without any header gets ours.
          if (HasHeader(storage)) return E_FAIL;
          done = WriteStorageHeader(storage);
        } else {
          done = opened;
        }
      }
      if (create || !opened) done = storage.CreateNewFile(file.c_str(), type) && WriteStorageHeader(storage);
    } catch (const CZEBException&) {
      done = false;
    }
    if (!done) return E_FAIL;
    *out = storage.DetachIStorage();
    if (!*out) return E_FAIL;
    m_lastStoragePath = file;
    return S_OK;
  });
}

HRESULT CZEBLocalStgFileCreator::GetRecentlyUsedPath(BSTR* path) {
  if (!path) return E_INVALIDARG;
  return GuardUnexpected([&] {
    if (m_recentlyUsedPath.empty()) {
      // This dialog is never shown: its constructor reads the stored path. An empty result is not
      // kept as final, so the next call looks again.
      CZEBLocalStgFileDialog dialog(*this, 2);
      m_recentlyUsedPath = dialog.ChosenPath();
    }
    return GetText(m_recentlyUsedPath, path);
  });
}

HRESULT CZEBLocalStgFileCreator::SetRecentlyUsedPath(BSTR path) {
  return GuardUnexpected([&] {
    m_recentlyUsedPath = platform::BstrToUtf8(path);
    // Without filters the path stays in this object only and is not written to the settings.
    if (!m_filters.empty()) {
      CZEBLocalStgFileDialog dialog(*this, 2);
      dialog.SetChosenPath(m_recentlyUsedPath);
      dialog.StoreRecentlyUsed();
    }
    return S_OK;
  });
}

HRESULT CZEBLocalStgFileCreator::GetSelectedFilterIndex(LONG* index) {
  if (!index) return E_INVALIDARG;
  *index = m_selectedFilterIndex;
  return S_OK;
}

// Counts places in the dialog's list from 0, not indexes of m_filters; -1 leaves the choice to the
// dialog.
HRESULT CZEBLocalStgFileCreator::SetSelectedFilterIndex(LONG index) {
  m_selectedFilterIndex = index;
  return S_OK;
}

}  // namespace krvutils
