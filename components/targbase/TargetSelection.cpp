/*
 * Runs the selection dialog for target configurations, answers the events it raises, and carries
 * out the creation of a new configuration. SelectTarget fills the dialog with the stored history,
 * shows it and saves the history after OK; while it is open, events reach OnEvent, which passes
 * them to the CTargFileDlg handlers. New files go through NewConfiguration, which lets the wizard
 * work on a temporary file and puts the result in place only after it finishes. The history lives
 * either in an ini file or in the registry, and loading and saving must use the same one.
 */
#include "components/targbase/TargetSelection.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "components/targbase/InfoObject.h"
#include "components/targbase/NewTargetDlg.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargbaseMessages.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBCfgFileWrappers.h"
#include "platform/registry/Registry.h"
#include "platform/win/CommonDialogs.h"

namespace {

constexpr DWORD kNoFileDialog = 0x01000017;  // internal error: the file dialog object is missing
constexpr const char* kHistoryKey = "Software\\Quendra\\Korvan4\\4.5\\Targbase";
// Separated by bars for the dialog object; AskForTarget needs the same choices separated by zero
// characters and has its own copy.
constexpr const char* kFilter = "Target Config Files (*.cfg)|*.cfg|All Files (*.*)|*.*||";
constexpr const char* kNewTitle = "New Target Configuration";
constexpr UINT kSelectionHelpContext = 8600;  // the help topic of the selection dialog

// A stand-in for the wizard (tests); none: the wizard itself.
NewTargetWizard g_wizard = nullptr;

using InfoObject::Text;

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare file name gives an empty folder, which TempFileIn takes to mean the system's temporary
// folder.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A switch of the key "Targbase" of an ini storage; the default when anything is missing.
bool ReadSwitch(CZEBStorageWrapper& ini, const char* name, bool defaultValue) {
  try {
    CZEBStorageWrapper key;
    if (ini.IsValid() && ini.OpenKey("Targbase", FALSE, key) && key.IsValid())
      return key.ReadFlag(name, defaultValue ? 1 : 0) != 0;
  } catch (const CZEBException&) {
  }
  return defaultValue;
}

// A handler or file that cannot be opened leaves ini invalid, and ReadSwitch then answers with the
// default, false.
bool ZebIniSwitch(const char* name) {
  CZEBStorageHandlerWrapper handler;
  CZEBStorageWrapper ini;
  try {
    if (handler.Create()) handler.OpenZebIni(FALSE, TRUE, ini);
  } catch (const CZEBException&) {
  }
  return ReadSwitch(ini, name, false);
}

// "UseFolderHistory" of the zeb.ini in the user's data folder (default true).
bool UseFolderHistory() {
  std::string folder;
  if (!ZEBGetPersonalApplicationPath(folder)) return true;
  const std::string path = folder + "/zeb.ini";
  if (access(path.c_str(), F_OK) != 0) return true;
  CZEBStorageHandlerWrapper handler;
  CZEBStorageWrapper ini;
  try {
    // If this fails, ini stays invalid and the result is true, the same as for a missing file.
    if (handler.Create()) handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, TRUE, ini);
  } catch (const CZEBException&) {
  }
  return ReadSwitch(ini, "UseFolderHistory", true);
}

// The user data folder's Targbase.ini; empty when the installation information is missing.
std::string HistoryIniPath() {
  CZEBInstInfoWrapper info;
  std::string folder;
  if (!info.Create() || !info.GetUserOrAppDataPath(folder) || folder.empty()) return {};
  return folder + "/Targbase.ini";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // Empty lines are dropped and a last line without a line feed is kept, so "a", an empty line and
  // "b" give two entries.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) out.push_back(text.substr(at, end - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

std::vector<std::string> DialogList(DIZEBFileDlg* dialog, bool folders) {
  std::vector<std::string> out;
  LONG count = 0;
  (folders ? dialog->get_FolderCount(&count) : dialog->get_LastUsedCount(&count));
  // count stays 0 when the query above fails, and an item that cannot be read is left out without
  // ending the list.
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr item;
    if (SUCCEEDED(folders ? dialog->get_Folder(i, &item) : dialog->get_LastUsed(i, &item)))
      out.push_back(item.Utf8());
  }
  return out;
}

bool RegString(HKEY key, const std::string& name, std::string& value) {
  char buffer[1024] = {};
  // One byte is held back so that the buffer always ends in zero. A stored string need not be
  // terminated, and one longer than 1023 bytes makes the query fail, so it counts as missing.
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  value.assign(buffer, strnlen(buffer, size));
  return true;
}

// The type is checked as well as the result; value is meaningful only when this returns true.
bool RegDword(HKEY key, const char* name, DWORD& value) {
  DWORD size = sizeof value, type = 0;
  return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

void SetRegDword(HKEY key, const char* name, DWORD value) {
  RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The stored size includes the terminating zero, as REG_SZ expects.
void SetRegString(HKEY key, const std::string& name, const std::string& value) {
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
}

// A new empty file in `folder` (the system's temporary folder when empty) that the caller owns;
// empty when it cannot be made.
std::string TempFileIn(std::string folder) {
  if (folder.empty()) {
    const char* tmp = getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  }
  // mkstemp replaces the six X in place and creates the file itself, so the name is taken from the
  // moment it returns.
  std::string pattern = folder + "/TMPXXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  // Only the name is needed from here on; the empty file stays behind to reserve it.
  close(fd);
  return pattern;
}

// A file beside `target` (same folder, so that a rename replaces the target at once).
std::string TempFileBeside(const std::string& target) { return TempFileIn(FolderPart(target)); }

// Copies source over target through a file beside the target and a rename.
bool ReplaceFile(const std::string& source, const std::string& target) {
  // The detour is needed because source may lie on another file system, where a direct rename
  // fails. A failed copy leaves the old target untouched.
  const std::string beside = TempFileBeside(target);
  if (beside.empty()) return false;
  std::error_code error;
  // Overwriting has to be allowed, since TempFileBeside has already created the file.
  std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing, error);
  if (error || rename(beside.c_str(), target.c_str()) != 0) {
    unlink(beside.c_str());
    return false;
  }
  return true;
}

// The save dialog of the new-target flow; empty when cancelled.
std::string AskForTarget(HWND parent, const std::string& folder, const std::string& initialName) {
  // Carries the suggested name into the dialog and the chosen path out of it.
  char file[4096] = {};
  snprintf(file, sizeof file, "%s", initialName.c_str());
  // Pairs of text and pattern, each ended by a zero character, with one more zero closing the
  // list. It has to remain a char array, because a conversion through a C string would stop at the
  // first zero.
  static const char filter[] = "Target Config Files (*.cfg)\0*.cfg\0All Files (*.*)\0*.*\0\0";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = parent;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = kNewTitle;
  // The dialog asks before an existing file is chosen, which is why NewConfiguration replaces the
  // target without asking again.
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  ofn.lpstrDefExt = "cfg";
  return GetSaveFileName(&ofn) ? std::string(file) : std::string();
}

}  // namespace

// ---- the file dialog client ----

bool CZEBFileDlgWrapper::Create() {
  // Returns false only when the dialog object cannot be had. If connecting the events fails, the
  // result is still true and m_bAdvised stays false, which tells Destroy that there is nothing to
  // disconnect.
  Destroy();
  CZEBUtilitiesWrapper utilities;
  platform::ComPtr<IUnknown> object;
  if (!utilities.Create(static_cast<const char*>(nullptr)) || !utilities.CreateObject(&object, "KRV.FileDlg.4.5", nullptr) || !object ||
      FAILED(object->QueryInterface(IID_PPV_ARGS(&m_pDialog))))
    return false;
  // The sink's callback holds this pointer, so the wrapper must stay at its address while
  // connected, and Destroy must run before it goes away.
  if (SUCCEEDED(platform::CreateDispatchSink(
          DIID__DZEBFileDlgEvents, [this](DISPID id, DISPPARAMS* params) { return OnEvent(id, params); }, &m_pSink)) &&
      SUCCEEDED(platform::Advise(m_pDialog.Get(), m_pSink.Get(), DIID__DZEBFileDlgEvents, &m_dwCookie)))
    m_bAdvised = true;
  return true;
}

void CZEBFileDlgWrapper::Destroy() {
  // Disconnecting needs the dialog object, so it comes before both references are dropped.
  if (m_bAdvised && m_pDialog) platform::Unadvise(m_pDialog.Get(), DIID__DZEBFileDlgEvents, &m_dwCookie);
  m_bAdvised = false;
  m_pSink = nullptr;
  m_pDialog = nullptr;
}

// Arguments arrive last first; out paths are VT_BSTR | VT_BYREF.
HRESULT CZEBFileDlgWrapper::OnEvent(DISPID id, DISPPARAMS* params) {
  // Turns the reversed order around: with two arguments, arg(0) is rgvarg[1] and arg(1) is
  // rgvarg[0]. An argument that was not passed gives null.
  auto arg = [&](UINT n) -> VARIANT* {
    return params && n < params->cArgs ? &params->rgvarg[params->cArgs - 1 - n] : nullptr;
  };
  // Accepts a string passed by value or by reference; anything else, or a missing argument, reads
  // as empty.
  auto text = [&](UINT n) {
    VARIANT* v = arg(n);
    if (!v) return std::string();
    if (v->vt == VT_BSTR) return Text(v->bstrVal);
    if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) return Text(*v->pbstrVal);
    return std::string();
  };
  auto giveBack = [&](UINT n, const std::string& path) {
    VARIANT* v = arg(n);
    if (path.empty() || !v || v->vt != (VT_BSTR | VT_BYREF) || !v->pbstrVal) return;
    // The old string behind the reference is freed before it is replaced, and Detach passes
    // ownership of the new one to the side that raised the event.
    SysFreeString(*v->pbstrVal);
    *v->pbstrVal = platform::Bstr(path).Detach();
  };
  bool handled = false;
  std::string path;
  switch (id) {
    case 1: {
      VARIANT* v = arg(0);
      handled = OnHelp(v && v->vt == VT_I4 ? v->lVal : 0);
      break;
    }
    case 2:
      handled = OnNewFile(text(0), path);
      // The path is written back only after success; otherwise the caller's string keeps its
      // value.
      if (handled) giveBack(1, path);
      break;
    case 3:
      handled = OnCopyFile(text(0), text(1));
      break;
    case 4:
      handled = OnEditFile(text(0));
      break;
    case 5:
      handled = OnDeleteFile(text(0));
      break;
    case 6:
      handled = OnNewFromDefault(text(0), path);
      if (handled) giveBack(1, path);
      break;
    default:
      break;
  }
  // S_FALSE stands both for an event number not listed here and for a handler that declined or
  // failed.
  return handled ? S_OK : S_FALSE;
}

// ---- the database's handlers ----

// The help viewer has no counterpart here; the event counts as handled.
bool CTargFileDlg::OnHelp(LONG) {
  if (!m_pDb) return false;
  OpenTargbaseHelp(kSelectionHelpContext, nullptr);
  return true;
}

bool CTargFileDlg::NewFile(const std::string& name, std::string& path, int mode) {
  if (!m_pDb) return false;
  // path goes in as the requested name and comes out as the file that was really saved, which the
  // save dialog or the library may have changed.
  path = name;
  // The comparison with S_OK matters: a cancelled wizard gives S_FALSE, which SUCCEEDED would
  // accept.
  if (NewConfiguration(*m_pDb, path, nullptr, mode) != S_OK) return false;
  if (Dialog()) Dialog()->put_FileName(platform::Bstr(name).Get());
  return true;
}

bool CTargFileDlg::OnNewFile(const std::string& name, std::string& path) { return NewFile(name, path, 0); }
bool CTargFileDlg::OnNewFromDefault(const std::string& name, std::string& path) { return NewFile(name, path, 1); }

bool CTargFileDlg::OnCopyFile(const std::string& newName, const std::string& source) {
  if (!m_pDb) return false;
  std::error_code error;
  // An existing file of the new name is overwritten without a question here.
  std::filesystem::copy_file(source, newName, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::string format;
    ZEBHeader::LoadComponentString(IDS_TARGBASE_CFG_CREATE, format);
    char text[512];
    snprintf(text, sizeof text, format.c_str(), newName.c_str());
    MessageBoxA(nullptr, text, m_pDb->ComponentDescription().c_str(), MB_OK | MB_ICONERROR);
    return false;
  }
  Profile::CIniProfile copy(newName.c_str(), "Main");
  std::string description;
  copy.ReadString("Main", "Description", "", description, 255);
  // The copy is marked before the editor opens, so the user already sees the changed text there:
  // "Board" becomes "Board (copy)". An empty description stays empty.
  if (!description.empty()) copy.WriteString("Main", "Description", (description + " (copy)").c_str());
  // When the editor does not end with S_OK the dialog's file name is not changed, but the copied
  // file remains.
  if (m_pDb->EditInfoFile(platform::Bstr(newName).Get(), nullptr, nullptr) != S_OK) return false;
  if (Dialog()) Dialog()->put_FileName(platform::Bstr(newName).Get());
  return true;
}

bool CTargFileDlg::OnEditFile(const std::string& name) {
  return m_pDb && m_pDb->EditInfoFile(platform::Bstr(name).Get(), nullptr, nullptr) == S_OK;
}

bool CTargFileDlg::OnDeleteFile(const std::string& name) {
  if (!m_pDb) return false;
  unlink(name.c_str());
  return true;
}

// ---- history ----

std::string TargetsFolder() {
  std::string folder;
  CZEBInstInfoWrapper info;
  // Tries the installation information first, then the installation path, and last the current
  // directory; the last two get "/Targets/" appended.
  if (info.Create() && info.GetTargetsPath(folder) && !folder.empty()) return folder;
  if (!QueryZEBPath(folder)) {
    char cwd[4096];
    folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/Targets/";
}

// Expects a dialog whose lists are already cleared, because entries are only added here.
void LoadTargetHistory(DIZEBFileDlg* dialog, bool iniVariant) {
  const bool useHistory = UseFolderHistory();
  if (iniVariant) {
    const std::string path = HistoryIniPath();
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper ini;
    try {
      // With no usable ini file the dialog keeps its empty lists and the settings made by the
      // caller.
      if (path.empty() || access(path.c_str(), F_OK) != 0 || !handler.Create() ||
          !handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, TRUE, ini) || !ini.IsValid())
        return;
      if (useHistory) {
        std::string text;
        ini.ReadText("TargetSelection", text);
        bool first = true;
        for (const std::string& file : Lines(text)) {
          dialog->AddLastUsed(platform::Bstr(file).Get());
          // The first file of the list is preselected; SaveTargetHistory writes the files in the
          // order in which the dialog returns them.
          if (first) dialog->put_FileName(platform::Bstr(file).Get());
          first = false;
        }
        text.clear();
        ini.ReadText("BrowsedFolder", text);
        for (const std::string& folder : Lines(text)) dialog->AddFolder(platform::Bstr(folder).Get());
      } else {
        dialog->AddFolder(platform::Bstr(TargetsFolder()).Get());
      }
      // A missing flag counts as 0 here and switches the setting off, whereas the registry branch
      // leaves the dialog's setting alone when the value is missing.
      dialog->put_ShowDescriptions(ini.ReadFlag("ShowDesc", 0) != 0 ? 1 : 0);
      dialog->put_BrowseMode(ini.ReadFlag("BrowseMode", 0) != 0 ? 1 : 0);
    } catch (const CZEBException&) {
    }
    return;
  }
  HKEY key = nullptr;
  // Without the key, as before the first save, the targets folder is the only one offered.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kHistoryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    dialog->AddFolder(platform::Bstr(TargetsFolder()).Get());
    return;
  }
  if (useHistory) {
    DWORD size = 0;
    if (RegDword(key, "TargetSelectionSize", size)) {
      // The limit of 1024 keeps a damaged count from causing an endless row of lookups.
      for (DWORD i = 0; i < size && i < 1024; ++i) {
        std::string file;
        // A missing entry is skipped and the later ones are still read. Only entry 0 can be
        // preselected, so when that one is missing no file name is set.
        if (!RegString(key, "TargetSelection" + std::to_string(i), file)) continue;
        dialog->AddLastUsed(platform::Bstr(file).Get());
        if (i == 0) dialog->put_FileName(platform::Bstr(file).Get());
      }
    }
    // Only a missing count leads to the targets folder; a stored count of 0 adds no folder at all.
    if (RegDword(key, "BrowsedFolderSize", size)) {
      for (DWORD i = 0; i < size && i < 1024; ++i) {
        std::string folder;
        if (RegString(key, "BrowsedFolder" + std::to_string(i), folder))
          dialog->AddFolder(platform::Bstr(folder).Get());
      }
    } else {
      dialog->AddFolder(platform::Bstr(TargetsFolder()).Get());
    }
  } else {
    dialog->AddFolder(platform::Bstr(TargetsFolder()).Get());
  }
  DWORD value = 0;
  if (RegDword(key, "ShowDesc", value)) dialog->put_ShowDescriptions(value != 0 ? 1 : 0);
  if (RegDword(key, "BrowseMode", value)) dialog->put_BrowseMode(value != 0 ? 1 : 0);
  RegCloseKey(key);
}

// Both lists and both settings are read from the dialog before anything is opened, and are then
// written in the form LoadTargetHistory expects for the same variant.
void SaveTargetHistory(DIZEBFileDlg* dialog, bool iniVariant) {
  const std::vector<std::string> files = DialogList(dialog, false), folders = DialogList(dialog, true);
  LONG show = 0;
  LONG mode = 0;
  dialog->get_ShowDescriptions(&show);
  dialog->get_BrowseMode(&mode);
  if (iniVariant) {
    const std::string path = HistoryIniPath();
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper ini;
    try {
      if (path.empty() || !handler.Create() || !handler.CreateFile(ZEBStorageIni, path.c_str(), ini) || !ini.IsValid())
        return;
      ini.WriteFlag("ShowDesc", show != 0);
      ini.WriteFlag("BrowseMode", mode != 0);
      std::string text;
      // One name per line, which Lines takes apart again on loading.
      for (const std::string& file : files) text += file + "\n";
      ini.WriteText("TargetSelection", text.c_str());
      text.clear();
      for (const std::string& folder : folders) text += folder + "\n";
      ini.WriteText("BrowsedFolder", text.c_str());
    } catch (const CZEBException&) {
    }
    return;
  }
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kHistoryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // The count decides what is read back. After a shrink from five files to three, TargetSelection3
  // and TargetSelection4 remain in the key but are no longer looked at.
  SetRegDword(key, "TargetSelectionSize", static_cast<DWORD>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) SetRegString(key, "TargetSelection" + std::to_string(i), files[i]);
  SetRegDword(key, "BrowsedFolderSize", static_cast<DWORD>(folders.size()));
  for (size_t i = 0; i < folders.size(); ++i) SetRegString(key, "BrowsedFolder" + std::to_string(i), folders[i]);
  SetRegDword(key, "ShowDesc", show != 0 ? 1 : 0);
  SetRegDword(key, "BrowseMode", mode != 0 ? 1 : 0);
  RegCloseKey(key);
}

// ---- the flows ----

HRESULT SelectTarget(CoZEBTargbase& db, HWND parent, std::string& chosen) {
  // Returns S_OK with chosen set, or S_FALSE when the dialog was cancelled or could not be shown;
  // in the latter cases chosen keeps its value.
  CTargFileDlg dialog(&db);
  if (!dialog.Create()) return db.Diag().InternalError(kNoFileDialog, nullptr);
  DIZEBFileDlg* d = dialog.Dialog();
  auto text = [](const char* t) { return platform::Bstr(t); };
  d->put_Title(text("Select Target Configuration").Get());
  d->put_FileMask(text("*.cfg").Get());
  d->put_IniFiles(1);
  d->put_ShowDescriptions(1);
  d->put_AllowNew(1);
  d->put_AllowCopy(1);
  d->put_AllowEdit(1);
  d->put_AllowRemove(1);
  d->put_CopyTitle(text(kNewTitle).Get());
  d->put_CopyFilter(text(kFilter).Get());
  d->put_CopyDefExt(text("cfg").Get());
  // Section, key and value name the same root entry and the same 12 character prefix that
  // LoadConfiguration checks.
  d->put_CheckSection(text("Main").Get());
  d->put_CheckKey(text("Signature").Get());
  d->put_CheckValue(text("ZEB_TARGBASE").Get());
  d->ClearLastUsed();
  d->ClearFolders();
  // Read once and used for both loading and saving, so that a change of the ini file while the
  // dialog is open cannot split the history over two places.
  const bool iniVariant = ZebIniSwitch("ReadFileDlgSettingsFromUserData");
  // Comes after the fixed settings above, since a stored choice for showing descriptions has to
  // replace the 1 set there.
  LoadTargetHistory(d, iniVariant);
  d->put_BrowseFromCurrentDir(ZebIniSwitch("StartSelectFolderInCurrentDirectory") ? 1 : 0);

  // Valid only while the dialog runs; it points to a local object and is therefore reset below
  // before that object is destroyed.
  db.m_pCurrentSelDlg = &dialog;
  LONG ok = 0;
  const HRESULT shown = d->DoModal(static_cast<LONGLONG>(reinterpret_cast<intptr_t>(parent)), &ok);
  HRESULT hr = S_FALSE;
  if (SUCCEEDED(shown) && ok == 1) {
    platform::Bstr name;
    d->get_FileName(&name);
    chosen = name.Utf8();
    SaveTargetHistory(d, iniVariant);
    hr = S_OK;
  }
  db.m_pCurrentSelDlg = nullptr;
  dialog.Destroy();
  return hr;
}

// Returns the previous wizard so that the caller can put it back afterwards; null selects
// RunNewTargetWizard.
NewTargetWizard SetNewTargetWizard(NewTargetWizard wizard) {
  NewTargetWizard previous = g_wizard;
  g_wizard = wizard;
  return previous;
}

// path is a full file name, a folder or something else on entry, and the saved file on S_OK.
// S_FALSE means that the wizard or the save dialog was cancelled, and path is then unchanged. The
// configuration open before is closed in every case.
HRESULT NewConfiguration(CoZEBTargbase& db, std::string& path, HWND parent, int mode) {
  db.CloseConfiguration();
  db.SetConfigPath("");
  std::error_code error;
  // The error argument makes a missing path count as no folder instead of raising an exception.
  // "/cfg/a.cfg" then gets its temporary file in "/cfg", an existing folder gets it inside, and a
  // bare "a.cfg" gets it in the system's temporary folder.
  const bool folder = std::filesystem::is_directory(path, error);
  // A full path names a file: absolute, with a name; anything else is the save dialog's folder.
  const bool fullPath = !path.empty() && path.front() == '/' && path.back() != '/' && !folder;
  // The wizard always works on a file of its own, so that nothing the caller named is touched
  // before it finishes.
  const std::string temp = fullPath ? TempFileBeside(path) : TempFileIn(folder ? path : std::string());
  if (temp.empty() || !db.CreateEmptyConfiguration(temp.c_str())) {
    // CreateEmptyConfiguration has already reported its own failure, so only its code is passed
    // on; a missing temporary file has not been reported yet.
    if (!temp.empty()) unlink(temp.c_str());
    return temp.empty() ? db.Diag().FormatResourceError(IDS_TARGBASE_CFG_OPEN, E_FAIL, 0, path.c_str())
                        : db.GetLastErrorCode();
  }
  CZEBCfgFileUtilsWrapper utilities;
  // A missing library is only logged. The wizard still runs, but without default configurations to
  // choose from.
  bool haveLibrary = false;
  try {
    if (!utilities.Create())
      db.Diag().LevelPrintf(1, "Failed to create Targets Library Handler !");
    else if (!(haveLibrary = utilities.HasTargetsLib()))
      db.Diag().LevelPrintf(1, "Missing targets library file Targets.dat/zpp !");
  } catch (const CZEBException&) {
    haveLibrary = false;
  }

  std::string defaultConfig;
  // The guarded editing operations refuse to work without edit mode, so it is on exactly as long
  // as the wizard runs.
  db.SetEditMode(true);
  const int answer = g_wizard ? g_wizard(db, haveLibrary, parent, mode, defaultConfig)
                              : RunNewTargetWizard(db, haveLibrary ? &utilities : nullptr, parent, mode, defaultConfig);
  db.SetEditMode(false);
  db.CloseConfiguration();  // writes what the wizard built into the temporary file

  // Stays S_FALSE on each path where the user cancels, since nothing below then changes it.
  HRESULT hr = S_FALSE;
  std::string target = fullPath ? path : std::string();
  // A default was picked: the file comes from the library, and what is in the temporary file is
  // not used.
  if (answer == IDOK && haveLibrary && !defaultConfig.empty()) {
    if (target.empty()) {
      const std::string name = FileNamePart(defaultConfig);
      const std::string chosen = AskForTarget(parent, path, name);
      if (!chosen.empty()) target = chosen;
    }
    if (!target.empty()) {
      // ExtractCfgFile may change the name it is given. The copy keeps target as the user chose it
      // for the error message, and target takes over the final name only after success.
      std::string destination = target;
      bool saved = false;
      try {
        saved = utilities.ExtractCfgFile(defaultConfig.c_str(), FALSE, destination);
      } catch (const CZEBException&) {
      }
      if (!saved) {
        hr = db.Diag().FormatResourceError(IDS_TARGBASE_SAVE_DEFAULT, E_FAIL, 0, defaultConfig.c_str(), target.c_str());
      } else {
        target = destination;
        hr = db.LoadConfiguration(target.c_str(), false);
        // A strict load can stop halfway with some controllers already created, so they are
        // removed again.
        if (FAILED(hr)) db.CloseConfiguration();
      }
    }
  } else if (answer == IDOK) {
    if (target.empty()) target = AskForTarget(parent, path, FileNamePart(temp));
    if (!target.empty()) {
      // In the same folder a rename is enough and replaces the target in one step. Across folders,
      // as from "/tmp" to "/cfg", ReplaceFile copies first and then renames within the target's
      // folder.
      const bool replaced = FolderPart(temp) == FolderPart(target) ? rename(temp.c_str(), target.c_str()) == 0
                                                                   : ReplaceFile(temp, target);
      hr = replaced ? db.LoadConfiguration(target.c_str(), false)
                    : db.Diag().FormatResourceError(IDS_TARGBASE_CFG_CREATE, E_FAIL, 0, target.c_str());
      if (FAILED(hr)) db.CloseConfiguration();
    }
  }
  // Cleans up after every outcome above; when the file was renamed to the target its old name no
  // longer exists and the call has no effect.
  unlink(temp.c_str());
  // Only a loaded configuration gets a path; otherwise it stays empty, as set at the start.
  if (hr == S_OK) {
    db.SetConfigPath(target);
    path = target;
  }
  return hr;
}
