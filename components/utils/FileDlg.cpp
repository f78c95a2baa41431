/*
 * Holds the state of the file dialog and the rules by which files are accepted, while the pages of
 * the sheet do the showing. Clients set properties and lists first, then DoModal builds a request,
 * runs either the installed hook or CFileDlg, and stores the outcome. During the run the pages
 * call back into this object: LoadFilters for a new folder, then SelectFilter, then CheckFile and
 * MatchesFilter for each file. Work on files goes out through Fire, which calls the connected
 * event sinks.
 */
#include "components/utils/FileDlg.h"

#include <filesystem>
#include <mutex>

#include "components/utils/FileDlgSheet.h"
#include "components/utils/Guard.h"
#include "components/utils/ObjectHelpers.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/profile/PrivateProfile.h"

namespace krvutils {
namespace {

// Guards the one process-wide hook returned by Sheet(). Take it before calling Sheet(), as
// SetFileDlgSheet and DoModal do.
std::mutex g_sheetLock;
FileDlgSheet& Sheet() {
  static FileDlgSheet sheet;
  return sheet;
}

// The size includes the terminating zero, so longer values are cut to 255 characters.
constexpr int kProfileText = 256;  // texts of the filter and configuration files: 255 characters

std::string FilterFileOf(const std::string& folder) {
  std::string path = folder;
  // Either slash counts as an ending, so "/cfg" and "/cfg/" both give "/cfg/filter.ini".
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + "filter.ini";
}

// A text of an ini file read as the private-profile functions read it, at most 255 characters.
std::string ReadIniText(const std::string& path, const std::string& section, const std::string& key) {
  char buffer[kProfileText] = {};
  GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

}  // namespace

FileDlgSheet SetFileDlgSheet(FileDlgSheet sheet) {
  std::lock_guard<std::mutex> lock(g_sheetLock);
  // After the swap the parameter holds the former hook, which the caller can keep and install
  // again later.
  std::swap(Sheet(), sheet);
  return sheet;
}

// No filter file is bound at first; LoadFilters sets the path once it finds one.
CoZEBFileDlg::CoZEBFileDlg() : m_filterFile(static_cast<const char*>(nullptr), "Main") {}

CoZEBFileDlg::~CoZEBFileDlg() = default;

HRESULT CoZEBFileDlg::PutText(std::string& field, BSTR text) {
  // Null is refused, but an empty string is accepted and clears the field.
  if (!text) return E_INVALIDARG;
  return GuardUnexpected([&] {
    field = platform::BstrToUtf8(text);
    return S_OK;
  });
}

HRESULT CoZEBFileDlg::PutName(std::string& field, BSTR text) {
  // Empty names are refused as well, so the description section and key keep their former value,
  // at first "Main" and "Description".
  if (!text || SysStringLen(text) == 0) return E_INVALIDARG;
  return PutText(field, text);
}

HRESULT CoZEBFileDlg::get_FileName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  return GuardUnexpected([&] { return platform::Bstr(m_fileName).CopyTo(name); });
}

HRESULT CoZEBFileDlg::Count(const std::vector<std::string>& list, LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(list.size());
  return S_OK;
}

HRESULT CoZEBFileDlg::At(const std::vector<std::string>& list, LONG index, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return E_INVALIDARG;
  return GuardUnexpected([&] { return platform::Bstr(list[index]).CopyTo(text); });
}

HRESULT CoZEBFileDlg::ClearLastUsed() {
  m_lastUsed.clear();
  return S_OK;
}

HRESULT CoZEBFileDlg::AddLastUsed(BSTR path) {
  return GuardUnexpected([&] {
    AddLastUsed(platform::BstrToUtf8(path), false);
    return S_OK;
  });
}

// The path must not refer to an element of m_lastUsed: the insert can move the elements, and path
// is still compared afterwards.
void CoZEBFileDlg::AddLastUsed(const std::string& path, bool toFront) {
  if (toFront) {
    m_lastUsed.insert(m_lastUsed.begin(), path);
    // The search starts behind the new first entry, which would otherwise match itself. With "/b"
    // added to {"/a", "/B"} the list becomes {"/b", "/a"}.
    for (auto it = m_lastUsed.begin() + 1; it != m_lastUsed.end();) {
      it = platform::EqualsNoCase(*it, path) ? m_lastUsed.erase(it) : it + 1;
    }
    return;
  }
  for (const auto& entry : m_lastUsed) {
    if (platform::EqualsNoCase(entry, path)) return;
  }
  m_lastUsed.push_back(path);
}

HRESULT CoZEBFileDlg::ClearFolders() {
  m_folders.clear();
  return S_OK;
}

HRESULT CoZEBFileDlg::AddFolder(BSTR folder) {
  return GuardUnexpected([&] {
    std::string text = platform::BstrToUtf8(folder);
    // An empty folder and one already listed are ignored with S_OK, so clients need not check for
    // them.
    if (text.empty()) return S_OK;
    if (text.back() != '\\') text += '\\';
    for (const auto& entry : m_folders) {
      if (platform::EqualsNoCase(entry, text)) return S_OK;
    }
    m_folders.push_back(text);
    return S_OK;
  });
}

HRESULT CoZEBFileDlg::put_IniFiles(LONG value) {
  if (value > 1) return E_INVALIDARG;
  m_iniFiles = value;
  return S_OK;
}

void CoZEBFileDlg::AddFilter(const std::string& name, const std::string& rule) {
  for (const auto& known : m_filterNames) {
    if (platform::EqualsNoCase(known, name)) return;
  }
  // Names and rules are parallel lists: one index must address both, so they are only appended to
  // and cleared together.
  m_filterNames.push_back(name);
  m_filterRules.push_back(rule);
}

void CoZEBFileDlg::LoadFilters(const std::string& folder) {
  m_filterNames.clear();
  m_filterRules.clear();
  m_selectedFilter = -1;
  const std::string file = FilterFileOf(folder);
  if (!IsFile(file)) {
    // Unbinding keeps DoModal from writing a selection into the filter file of a folder visited
    // earlier.
    m_filterFile.SetIniFilePath(nullptr);
    m_filterFileBound = false;
    return;
  }
  m_filterFile.SetIniFilePath(file.c_str());
  m_filterFileBound = true;
  m_selectedFilter = static_cast<LONG>(GetPrivateProfileInt("Main", "SelectedFilter", -1, file.c_str()));
  for (int i = 0; i < 256; ++i) {
    const std::string name = ReadIniText(file, "Main", platform::Format("FilterName%d", i));
    const std::string rule = ReadIniText(file, "Main", platform::Format("FilterRule%d", i));
    // Numbering must be without gaps: if FilterName2 is missing, FilterName3 is not read. At most
    // the numbers 0 to 255 are tried.
    if (name.empty() || rule.empty()) break;
    AddFilter(name, rule);
  }
}

void CoZEBFileDlg::DropFilter() {
  m_activeFilter.reset();
  m_selectedFilter = -1;
}

bool CoZEBFileDlg::SelectFilter(int index) {
  DropFilter();
  if (index < 0 || static_cast<size_t>(index) >= m_filterRules.size()) return false;
  // The rule is parsed into a property map built on an empty description, so the map holds just
  // what the rule asks for. MatchesFilter compares a file's own map with it.
  CCfgFileDesc none;
  auto map = std::make_unique<CCfgFilePropMap>(none);
  map->AddPropString(m_filterRules[index]);
  m_activeFilter = std::move(map);
  m_selectedFilter = index;
  return true;
}

bool CoZEBFileDlg::MatchesFilter(const std::string& path) const {
  if (!m_activeFilter) return true;
  CCfgFileDesc desc;
  if (!ReadCfgFileDesc(path, &desc)) return true;
  return CCfgFilePropMap(desc).Matches(*m_activeFilter);
}

bool CoZEBFileDlg::CheckFile(const std::string& path) const {
  // The check applies only when section, key and value are all set; leaving one empty lets every
  // file pass.
  if (m_checkSection.empty() || m_checkKey.empty() || m_checkValue.empty()) return true;
  if (m_iniFiles != 1 || !IsFile(path)) return false;
  // With CheckValue "Server" an entry "SERVER 2" passes and "Serv" fails, because it is shorter
  // than the prefix.
  const std::string value = ReadIniText(path, m_checkSection, m_checkKey);
  // Equal bytes leave the character boundaries where CheckValue has them, so the prefix is
  // always whole characters.
  return value.size() >= m_checkValue.size() &&
         platform::EqualsNoCase(std::string_view(value).substr(0, m_checkValue.size()), m_checkValue);
}

bool CoZEBFileDlg::ReadDescription(const std::string& path, std::string& text) const {
  if (m_iniFiles != 1 || !IsFile(path)) return false;
  text = ReadIniText(path, m_descriptionSection, m_descriptionKey);
  return true;
}

HRESULT CoZEBFileDlg::Fire(DISPID id, std::vector<platform::Variant> args, std::string* outText) {
  HRESULT fired = S_OK;
  m_events.ForEachSink([&](IUnknown* sink) {
    BSTR out = nullptr;
    // Arguments go last first; the out text is the last argument.
    std::vector<VARIANT> list;
    // For FireOnNewFile the list is {out text, folder}, and for FireOnCopyFile it is {source,
    // newFile}.
    if (outText) {
      VARIANT byRef;
      VariantInit(&byRef);
      byRef.vt = VT_BSTR | VT_BYREF;
      byRef.pbstrVal = &out;
      list.push_back(byRef);
    }
    // These are plain VARIANT copies that share their strings with args, which stays the owner and
    // must outlive the Invoke.
    for (auto it = args.rbegin(); it != args.rend(); ++it) list.push_back(*it);
    DISPPARAMS params{list.empty() ? nullptr : list.data(), nullptr, static_cast<UINT>(list.size()), 0};
    platform::Variant result;
    static_cast<IDispatch*>(sink)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                          nullptr, nullptr);
    platform::Variant number;
    // Only negative results count as failures. An empty result converts to 0 and leaves fired
    // alone; with several sinks the last negative value is returned.
    if (SUCCEEDED(VariantChangeType(&number, &result, 0, VT_I4)) && number.lVal < 0) fired = number.lVal;
    else if (result.vt == VT_ERROR && result.scode < 0) fired = result.scode;
    if (outText && out) *outText = platform::BstrToUtf8(out);
    SysFreeString(out);
  });
  return fired;
}

HRESULT CoZEBFileDlg::FireOnHelp(LONG page) { return Fire(1, {platform::Variant(page)}, nullptr); }

HRESULT CoZEBFileDlg::FireOnNewFile(const std::string& folder, std::string& newFile) {
  return Fire(2, {platform::Variant(folder)}, &newFile);
}

HRESULT CoZEBFileDlg::FireOnCopyFile(const std::string& newFile, const std::string& source) {
  return Fire(3, {platform::Variant(newFile), platform::Variant(source)}, nullptr);
}

HRESULT CoZEBFileDlg::FireOnEditFile(const std::string& file) { return Fire(4, {platform::Variant(file)}, nullptr); }

HRESULT CoZEBFileDlg::FireOnRemoveFile(const std::string& file) { return Fire(5, {platform::Variant(file)}, nullptr); }

HRESULT CoZEBFileDlg::FireOnDefaultFile(const std::string& folder, std::string& newFile) {
  return Fire(6, {platform::Variant(folder)}, &newFile);
}

HRESULT CoZEBFileDlg::DoModal(LONGLONG parent, LONG* result) {
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    if (m_title.empty()) m_title = "Select File";  // the dialog's default caption
    FileDlgSheetRequest request;
    request.parent = reinterpret_cast<HWND>(static_cast<intptr_t>(parent));
    request.title = m_title;
    request.hasLastUsedPage = !m_lastUsed.empty();
    // Page 1 is the browse page only when the last-used page exists. Without it the browse page is
    // page 0, so the start page must be 0 whatever the browse mode says.
    request.startPage = request.hasLastUsedPage && m_browseMode != 0 ? 1 : 0;
    request.browseFromCurrentDir = m_browseFromCurrentDir != 0;
    FileDlgSheet sheet;
    {
      std::lock_guard<std::mutex> lock(g_sheetLock);
      // The hook is copied so that it runs without the lock; a hook that calls SetFileDlgSheet
      // would otherwise block on the mutex.
      sheet = Sheet();
    }
    FileDlgSheetResult outcome;
    outcome.activePage = request.startPage;
    if (sheet) {
      outcome = sheet(*this, request);
    } else {
      CFileDlg dialog(m_title.c_str(), this, request.parent ? CWnd::FromHandle(request.parent) : nullptr,
                      request.hasLastUsedPage, static_cast<UINT>(request.startPage));
      dialog.m_BrowsePage.m_bBrowseFromCurrentDir = request.browseFromCurrentDir;
      const INT_PTR shown = dialog.DoModal();
      outcome.accepted = shown == IDOK;
      // A result of -1 means that no dialog ran, so the active page stays the start page set
      // above.
      if (shown != -1) outcome.activePage = dialog.m_nActivePage;
    }
    if (outcome.accepted) {
      // The selection is stored only after OK and only when the current folder has a filter file;
      // -1 stands for no filter.
      if (m_filterFileBound) m_filterFile.WriteLong("Main", "SelectedFilter", m_selectedFilter);
      *result = 1;
    } else {
      *result = 0;
    }
    // The page index is turned back into a mode: page 0 means last-used (0) only if that page was
    // there, and everything else is browsing (1).
    m_browseMode = request.hasLastUsedPage && outcome.activePage == 0 ? 0 : 1;
    return S_OK;
  });
}

}  // namespace krvutils
