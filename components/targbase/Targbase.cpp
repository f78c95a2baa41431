/*
 * Implements the target configuration component: it loads, creates, edits and closes one
 * configuration at a time and hands out the MCU objects built from it. Two interfaces share this
 * state, one for native callers that may show dialogs and one for scripts through the dispatch
 * table, whose methods mostly forward to the first. CreateMcu fills m_mcus, which owns one
 * reference per object, and CloseConfiguration empties it before the storage is detached. Script
 * calls must close a loaded configuration before opening another, and edit mode starts with
 * OpenFile and ends with CloseFile or cleanup.
 */
#include "components/targbase/Targbase.h"

#include <unistd.h>

#include "components/targbase/InfoObject.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/McuList.h"
#include "components/targbase/TargbaseMessages.h"
#include "components/targbase/TargetSelection.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/HtmlHelp.h"
#include "framework/base/wrappers/InstallPaths.h"

using InfoObject::ArgError;
using InfoObject::ReturnText;
using InfoObject::Text;

// Callers bind to these numbers, so an existing id must keep its meaning. Description uses id 10
// for both reading and writing, and 11, 14 and 20 have no row.
KRV_DISPATCH_TABLE(DIZEBTargbase) {
  using D = DIZEBTargbase;
  static const platform::DispatchTable table{
      platform::DispGet("Version", 1, &D::get_Version),
      platform::DispMethod("Init", 2, &D::Init),
      platform::DispMethod("Cleanup", 3, &D::Cleanup),
      platform::DispGet("IsLoaded", 4, &D::get_IsLoaded),
      platform::DispGet("EditMode", 5, &D::get_EditMode),
      platform::DispGet("FilePath", 6, &D::get_FilePath),
      platform::DispMethod("LoadFile", 7, &D::LoadFile),
      platform::DispMethod("OpenFile", 8, &D::OpenFile),
      platform::DispMethod("CloseFile", 9, &D::CloseFile),
      platform::DispGet("Description", 10, &D::get_Description),
      platform::DispPut("Description", 10, &D::put_Description),
      platform::DispGet("NumOfMcus", 12, &D::get_NumOfMcus),
      platform::DispGet("McuInfo", 13, &D::get_McuInfo),
      platform::DispMethod("QueryStringEntry", 15, &D::QueryStringEntry),
      platform::DispMethod("QueryNumEntry", 16, &D::QueryNumEntry),
      platform::DispMethod("AddMcu", 17, &D::AddMcu),
      platform::DispMethod("WriteStringEntry", 18, &D::WriteStringEntry),
      platform::DispMethod("WriteNumEntry", 19, &D::WriteNumEntry),
      platform::DispGet("Mcu", 21, &D::get_Mcu)};
  return table;
}

CoZEBTargbase::CoZEBTargbase()
    : ZEBComponentImpl(kTargbaseFrameMessages, "ZEBTargbase", kDescription, kVersion), CTargbaseConfig(CZEBComponentFrame::m_diag) {}

// Releases the MCU objects if the owner never called Cleanup; after a cleanup the list is already
// empty.
CoZEBTargbase::~CoZEBTargbase() { CloseConfiguration(); }

HRESULT CoZEBTargbase::FinalConstruct() {
  const HRESULT hr = ZEBComponentImpl::FinalConstruct();
  SetComponentName(kName);
  Diag().SetSourceName(kName);
  return hr;
}

// ---- state ----

bool CoZEBTargbase::CheckEditMode() {
  // Only OpenFile sets the flag, so a configuration loaded with LoadFile is refused here and the
  // error is reported through the diagnostics.
  if (m_bEditMode) return true;
  Diag().FormatResourceError(IDS_TARGBASE_EDIT_MODE, E_FAIL, 0);
  return false;
}

// Compares names exactly, including case. The returned pointer carries no extra reference; it
// stays valid only as long as m_mcus holds the object.
CoZEBMcuInfo* CoZEBTargbase::FindMcu(const std::string& name) const {
  for (CoZEBMcuInfo* mcu : m_mcus)
    if (mcu->Name() == name) return mcu;
  return nullptr;
}

void CoZEBTargbase::CloseConfiguration() {
  std::vector<CoZEBMcuInfo*> mcus;
  // Swapping first leaves m_mcus empty while Unload and Release run, so code they call finds no
  // half-released entries. It also makes a second call harmless for the list.
  mcus.swap(m_mcus);
  for (CoZEBMcuInfo* mcu : mcus) {
    mcu->Unload();
    mcu->Release();
  }
  // Comes last, so the MCU objects are unloaded while the configuration is still attached.
  DetachConfiguration();
}

// Builds one MCU object from its key and appends it to m_mcus. In lenient mode an incomplete Init
// is accepted and the object is kept; in strict mode it is unloaded and dropped, and the caller
// gets false.
bool CoZEBTargbase::CreateMcu(CZEBStorageWrapper& key, const std::string& name, const std::string& family,
                              const std::string& type, bool lenient) {
  platform::ComPtr<CoZEBMcuInfo> mcu;
  if (FAILED(platform::CreateInstance(&mcu)) || !mcu) {
    Fail(E_OUTOFMEMORY);
    return false;
  }
  const bool complete = mcu->Init(this, key, name, family, type, lenient);
  if (lenient) {
    // Fill it again leniently with the step its key holds, so that a lenient load keeps "Step".
    std::string step;
    key.ReadString("Step", step);
    mcu->SetType(family, type, step, true);
  } else if (!complete) {
    // The ComPtr still holds the only reference taken here and releases it on return, so just the
    // unloading has to be done by hand.
    mcu->Unload();
    return false;
  } else if (Diag().IsTraceLevel()) {
    Diag().Printf("McuInfo %s created", name.c_str());
  }
  // Detach hands the reference to m_mcus without releasing it. RemoveMcu and CloseConfiguration
  // give it back with Release.
  m_mcus.push_back(mcu.Detach());
  return true;
}

bool CoZEBTargbase::AddMcu(const std::string& name, const std::string& family, const std::string& type,
                           bool lenient) {
  // The key must be open before CreateMcu, since the object is initialised from it. The name goes
  // into the "MCUs" list only after the object exists, so a failed strict creation does not leave
  // a listed name behind.
  CZEBStorageWrapper& config = GetConfig();
  CZEBStorageWrapper key;
  if (!config.IsValid() || !config.OpenKey(name.c_str(), TRUE, key) || !key.IsValid()) {
    Diag().FormatResourceError(IDS_TARGBASE_MCU_KEY, E_FAIL, 0, name.c_str());
    return false;
  }
  if (!CreateMcu(key, name, family, type, lenient)) return false;
  std::string list;
  config.ReadString("MCUs", list);
  if (!config.WriteString("MCUs", AppendToMcuList(list, name).c_str())) {
    Diag().FormatResourceError(IDS_TARGBASE_CFG_ENTRY, E_FAIL, 0, "MCUs");
    return false;
  }
  // Fired last, so a sink that reads the component back finds both the object and the stored list
  // updated.
  FireMcuListChanged();
  return true;
}

// Takes the MCU out of the stored list first. If that list cannot be read or written, the method
// returns with the MCU's keys and object untouched.
HRESULT CoZEBTargbase::RemoveMcu(CoZEBMcuInfo* mcu) {
  CZEBStorageWrapper& config = GetConfig();
  std::string list;
  if (!config.IsValid() || !config.ReadString("MCUs", list))
    return Diag().FormatResourceError(IDS_TARGBASE_CFG_ENTRY, E_FAIL, 0, "MCUs");
  if (!config.WriteString("MCUs", RemoveFromMcuList(list, mcu->Name()).c_str()))
    return Diag().FormatResourceError(IDS_TARGBASE_CFG_ENTRY, E_FAIL, 0, "MCUs");
  // The child keys go before the MCU's own key. Both steps need the object, the second for its
  // name, so they precede the Release below.
  mcu->RemoveChildKeys();
  config.RemoveKey(mcu->Name().c_str());
  for (auto it = m_mcus.begin(); it != m_mcus.end(); ++it) {
    if (*it != mcu) continue;
    // Erasing invalidates the iterator, so the loop must end in this pass. After the Release, the
    // caller may use the pointer only if it holds a reference of its own.
    m_mcus.erase(it);
    mcu->Unload();
    mcu->Release();
    break;
  }
  FireMcuListChanged();
  return S_OK;
}

void CoZEBTargbase::FireMcuListChanged() {
  m_mcuListEvents.Fire([&](_IZEBTargbaseEvents* sink) { return sink->OnMcuListChanged(this); });
}

// ---- component frame hooks ----

HRESULT CoZEBTargbase::OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  HRESULT hr;
  // An object in setup1 is taken as the host rather than as setup data. The base class then gets
  // an empty variant in its place, and MayAskUser and the parent window lookup use the host later.
  if (setup1.vt == VT_UNKNOWN) {
    m_pHost = setup1.punkVal;
    VARIANT empty;
    VariantInit(&empty);
    hr = ZEBComponentImpl::OnInit(empty, setup2, host);
  } else {
    hr = ZEBComponentImpl::OnInit(setup1, setup2, host);
  }
  if (FAILED(hr)) return hr;
  // Opened only after the base class has initialised; its failure becomes the result of the
  // initialisation.
  return OpenTypesStorage();
}

HRESULT CoZEBTargbase::OnCleanup() {
  // Forgetting the host makes MayAskUser answer true again until another host is passed in.
  m_pHost = nullptr;
  CloseTypesStorage();
  CloseConfiguration();
  m_bEditMode = false;
  return ZEBComponentImpl::OnCleanup();
}

void CoZEBTargbase::OnSetLogLevel(ULONG level, IZEBLogSink* sink) {
  ZEBComponentImpl::OnSetLogLevel(level, sink);
  // Subscribes this component to the log sink it has just been given, so that later level changes
  // can arrive in OnLogLevelChanged.
  Diag().AdviseLogSink(static_cast<_IZEBLogSinkEvents*>(this));
}

HRESULT CoZEBTargbase::OnLogLevelChanged(LONG level) {
  // Passes the present sink back in, so only the level changes.
  Diag().SetLogLevel(static_cast<DWORD>(level), Diag().GetLogSink(), nullptr);
  return S_OK;
}

// ---- IZEBTargbase ----

HRESULT CoZEBTargbase::IsInfoFileLoaded() {
  // Both results are success codes, so a caller has to compare with S_OK; SUCCEEDED would be true
  // either way.
  return Guarded(TRUE, [&] { return IsConfigLoaded() ? S_OK : S_FALSE; });
}

bool CoZEBTargbase::MayAskUser() {
  // Without a host nobody can forbid dialogs, so asking is allowed. With one, each step from
  // desktop to platform to the interactive flag must succeed, and any failure counts as no.
  if (!m_pHost) return true;
  platform::ComPtr<IZEBDesktop> desktop;
  platform::ComPtr<IUnknown> object;
  platform::ComPtr<IZEBHostPlatform> hostPlatform;
  VARIANT_BOOL interactive = VARIANT_FALSE;
  return SUCCEEDED(m_pHost->QueryInterface(IID_PPV_ARGS(&desktop))) && desktop &&
         SUCCEEDED(desktop->GetPlatform(&object)) && object &&
         SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&hostPlatform))) && hostPlatform &&
         SUCCEEDED(hostPlatform->GetUserInteractive(&interactive)) && interactive == VARIANT_TRUE;
}

// Loads all or nothing: a failure closes whatever was read up to then, and the path is recorded
// only after success.
HRESULT CoZEBTargbase::LoadStrict(const std::string& path) {
  const HRESULT hr = LoadConfiguration(path.c_str(), false);
  if (FAILED(hr)) {
    CloseConfiguration();
    return hr;
  }
  SetConfigPath(path);
  return S_OK;
}

// Loads the file named by path or, if it is empty or does not exist, lets the user choose one.
// S_FALSE means that nothing was loaded by this call, for example because a configuration is open
// already or no dialog may be shown.
HRESULT CoZEBTargbase::LoadInfoFile(BSTR* path, HWND parent) {
  return Guarded(TRUE, [&]() -> HRESULT {
    if (IsConfigLoaded()) return S_FALSE;
    std::string file = path ? Text(*path) : std::string(), missing;
    HRESULT result = S_OK;
    if (!file.empty() && access(file.c_str(), F_OK) != 0) {
      // Moves the name to missing and leaves file empty, which leads into the selection below. For
      // "/cfg/a" that does not exist, the warning names "/cfg/a" and the dialog follows.
      missing.swap(file);
      result = S_FALSE;
    }
    if (file.empty()) {
      if (!MayAskUser()) return S_FALSE;
      if (!parent) parent = ZEBParentHandle(m_pHost);
      if (!missing.empty()) {
        const std::string text =
            "Target configuration file " + missing + "\n cannot be loaded! - Please select other location!";
        MessageBoxA(parent, text.c_str(), "Missing target configuration", MB_OK | MB_ICONWARNING);
      }
      // Starts as null because SelTargbase writes it only on S_OK; hold then frees the string on
      // every way out.
      BSTR chosen = nullptr;
      result = SelTargbase(parent, 0, &chosen);
      platform::Bstr hold;
      hold.Attach(chosen);
      if (result != S_OK) {
        CloseConfiguration();
        return result;
      }
      file = hold.Utf8();
      if (path && Text(*path) != file) {
        // The copy is made before the old string is freed, so running out of memory leaves the
        // caller with its original, still valid string.
        BSTR copy = platform::Bstr(file).Detach();
        if (!copy) return Fail(E_OUTOFMEMORY);
        SysFreeString(*path);
        *path = copy;
      }
      // The dialog's edit and copy handlers may have left a configuration loaded.
      if (IsConfigLoaded()) CloseConfiguration();
    }
    if (result != S_OK || IsConfigLoaded()) return result;
    return LoadStrict(file);
  });
}

HRESULT CoZEBTargbase::CreateInfoFile(BSTR* path, HWND parent, BSTR) {
  return Guarded(TRUE, [&]() -> HRESULT {
    std::string file = path ? Text(*path) : std::string();
    const HRESULT hr = NewConfiguration(*this, file, parent, 0);
    // Only S_OK changes the caller's path; with other success codes such as S_FALSE it keeps its
    // old value.
    if (hr == S_OK && path) {
      BSTR copy = platform::Bstr(file).Detach();
      if (!copy) return Fail(E_OUTOFMEMORY);
      SysFreeString(*path);
      *path = copy;
    }
    return hr;
  });
}

HRESULT CoZEBTargbase::CloseInfoFile() {
  return Guarded(TRUE, [&] {
    CloseConfiguration();
    return S_OK;
  });
}

HRESULT CoZEBTargbase::EditInfoFile(BSTR path, HWND parent, BSTR) {
  // The arguments are checked before anything is closed, so a null or empty path leaves the
  // present configuration loaded.
  if (!path) return Fail(E_POINTER);
  const std::string file = Text(path);
  if (file.empty()) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    if (!parent) parent = ZEBParentHandle(m_pHost);
    CloseConfiguration();
    // Passes true where LoadStrict passes false. The configuration is loaded again even if the
    // same file was open, so the editor starts from what is on disk.
    HRESULT hr = LoadConfiguration(file.c_str(), true);
    if (FAILED(hr)) {
      CloseConfiguration();
      return hr;
    }
    SetConfigPath(file);
    // A file that cannot be written is no reason to stop: the user is warned and the editor opens
    // all the same.
    if (!GetConfig().IsFileWritable()) {
      std::string warning;
      ZEBHeader::LoadComponentString(IDS_TARGBASE_WRITE_PROTECTED, warning);
      MessageBoxA(parent, warning.c_str(), ComponentDescription().c_str(), MB_OK | MB_ICONWARNING);
    }
    hr = RunEditor(*this, parent);
    // Only a failure closes the configuration. After any success code from the editor it stays
    // loaded for the caller.
    if (FAILED(hr)) CloseConfiguration();
    return hr;
  });
}

HRESULT CoZEBTargbase::GetDescription(LONG join, BSTR* description) {
  if (!description) return Fail(E_POINTER);
  return Guarded(TRUE, [&]() -> HRESULT {
    std::string text;
    const HRESULT hr = ReadDescription(join != 0, text);
    // S_FALSE is passed on like an error, without a string being returned.
    if (hr != S_OK) return hr;
    return ReturnText(this, text, description);
  });
}

HRESULT CoZEBTargbase::GetNumOfMcus(ULONG* count) {
  if (!count) return Fail(E_POINTER);
  return Guarded(TRUE, [&] {
    *count = static_cast<ULONG>(m_mcus.size());
    // The count is written in both cases; S_FALSE only marks an empty list.
    return *count ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBTargbase::GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) {
  if (!mcu) return Fail(E_POINTER);
  *mcu = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    CoZEBMcuInfo* found = GetMcuAt(index);
    // An index without an MCU gives S_FALSE and a null pointer, not an error. get_McuInfo turns
    // the same case into E_INVALIDARG.
    return found ? InfoObject::ReturnObject(found, mcu) : S_FALSE;
  });
}

HRESULT CoZEBTargbase::QueryStringEntry(BSTR name, BSTR* value) {
  if (!name) return Fail(E_INVALIDARG);
  if (!value) return Fail(E_POINTER);
  return Guarded(TRUE, [&]() -> HRESULT {
    // Having no configuration is an error, while an entry that cannot be read is just S_FALSE, so
    // callers can tell the two apart.
    if (!IsConfigLoaded()) return Fail(E_UNEXPECTED);
    std::string text;
    if (!GetConfig().ReadString(Text(name).c_str(), text)) return S_FALSE;
    return ReturnText(this, text, value);
  });
}

HRESULT CoZEBTargbase::QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) {
  if (!name) return Fail(E_INVALIDARG);
  if (!value) return Fail(E_POINTER);
  return Guarded(TRUE, [&]() -> HRESULT {
    if (!IsConfigLoaded()) return Fail(E_UNEXPECTED);
    return GetConfig().ReadLong(Text(name).c_str(), *value, defaultValue) ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBTargbase::AccPrivateConfig(BSTR name, DIZEBStorage** storage) {
  if (!name) return Fail(E_INVALIDARG);
  if (!storage) return Fail(E_POINTER);
  *storage = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    if (!IsConfigLoaded()) return E_FAIL;
    const std::string key = Text(name);
    // "." stands for the root of the configuration itself; other names are opened as keys below
    // it.
    if (key == ".") {
      GetConfig().GetUnknown()->AddRef();
      *storage = GetConfig().GetUnknown();
      return S_OK;
    }
    CZEBStorageWrapper node;
    if (!GetConfig().OpenKey(key.c_str(), TRUE, node) || !node.IsValid()) return E_FAIL;
    // The caller needs a reference of its own, because node is a local wrapper that ends with this
    // block.
    node.GetUnknown()->AddRef();
    *storage = node.GetUnknown();
    return S_OK;
  });
}

HRESULT CoZEBTargbase::RemovePrivateConfig(BSTR name) {
  if (!name) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    const std::string key = Text(name);
    // The root can be handed out by AccPrivateConfig but not removed. This is checked before the
    // loaded state, so "." gets this message even when no configuration is open.
    if (key == ".") return Diag().FormatResourceError(IDS_TARGBASE_PRIVATE_REMOVE, E_FAIL, 0, key.c_str());
    if (!IsConfigLoaded()) return E_FAIL;
    GetConfig().RemoveKey(key.c_str());
    return S_OK;
  });
}

HRESULT CoZEBTargbase::SelTargbase(HWND parent, LONG, BSTR* path) {
  if (!path) return Fail(E_POINTER);
  return Guarded(TRUE, [&]() -> HRESULT {
    std::string chosen;
    if (!parent) parent = ZEBParentHandle(m_pHost);
    const HRESULT hr = SelectTarget(*this, parent, chosen);
    // The path is written only on S_OK. Other results, such as a cancelled selection, are returned
    // with the caller's variable unchanged.
    if (hr == S_OK) return ReturnText(this, chosen, path);
    return hr;
  });
}

// ---- IZEBTargbaseEx ----

HRESULT CoZEBTargbase::SetLoadCpuDbs(LONG load) {
  // Only zero or non-zero matters: after setting 5, GetLoadCpuDbs returns 1.
  m_bLoadCpuDbs = load != 0;
  return S_OK;
}
HRESULT CoZEBTargbase::GetLoadCpuDbs(LONG* load) {
  if (!load) return E_POINTER;
  *load = m_bLoadCpuDbs ? 1 : 0;
  return S_OK;
}
HRESULT CoZEBTargbase::SetCheckFamilyRequired(LONG check) {
  // The qualification is needed: without it the call would resolve to this very method, with the
  // bool converted to LONG, and recurse without end.
  CTargbaseConfig::SetCheckFamilyRequired(check != 0);
  return S_OK;
}
HRESULT CoZEBTargbase::GetCheckFamilyRequired(LONG* check) {
  if (!check) return E_POINTER;
  *check = CTargbaseConfig::GetCheckFamilyRequired() ? 1 : 0;
  return S_OK;
}

// ---- DIZEBTargbase ----

HRESULT CoZEBTargbase::get_Version(BSTR* text) { return GetVersion(nullptr, text); }

HRESULT CoZEBTargbase::Init() {
  VARIANT empty;
  VariantInit(&empty);
  // Passes no setup data and no host, as a script has neither to offer.
  return FrameInit(empty, empty, nullptr);
}

HRESULT CoZEBTargbase::get_IsLoaded(VARIANT_BOOL* loaded) {
  if (!loaded) return Fail(E_POINTER);
  *loaded = platform::ToVariantBool(IsConfigLoaded());
  return S_OK;
}

HRESULT CoZEBTargbase::get_EditMode(VARIANT_BOOL* editMode) {
  if (!editMode) return Fail(E_POINTER);
  *editMode = platform::ToVariantBool(m_bEditMode);
  return S_OK;
}

HRESULT CoZEBTargbase::get_FilePath(BSTR* path) {
  if (!path) return Fail(E_POINTER);
  // Asks for the loaded state first, so with no configuration open the result is an empty string,
  // not a path left from earlier.
  return Guarded(TRUE, [&] { return ReturnText(this, IsConfigLoaded() ? GetConfigPath() : std::string(), path); });
}

HRESULT CoZEBTargbase::LoadFile(BSTR path) { return OpenOrLoad(path, false, false); }

HRESULT CoZEBTargbase::OpenFile(BSTR path, LONG create) { return OpenOrLoad(path, true, create != 0); }

// Shared body of LoadFile and OpenFile. Unlike EditInfoFile it does not close a loaded
// configuration itself but refuses with an error, so a script cannot lose its open one by
// accident.
HRESULT CoZEBTargbase::OpenOrLoad(BSTR path, bool edit, bool create) {
  return Guarded(TRUE, [&]() -> HRESULT {
    if (IsConfigLoaded()) return Diag().FormatResourceError(IDS_TARGBASE_CLOSE_FIRST, E_FAIL, 0);
    const std::string file = Text(path);
    if (file.empty()) return Fail(E_INVALIDARG);
    HRESULT hr;
    if (create) {
      // A newly created file is reported as S_FALSE, which lets the caller tell it from an
      // existing file that was loaded with S_OK.
      hr = CreateEmptyConfiguration(file.c_str()) ? S_FALSE : GetLastErrorCode();
      if (FAILED(hr))
        CloseConfiguration();
      else
        SetConfigPath(file);
    } else {
      hr = LoadStrict(file);
    }
    // SUCCEEDED also accepts the S_FALSE of a new file, so created and loaded files both enter
    // edit mode, and a failed call leaves the flag as it was.
    if (SUCCEEDED(hr) && edit) m_bEditMode = true;
    return hr;
  });
}

HRESULT CoZEBTargbase::CloseFile() {
  return Guarded(TRUE, [&] {
    CloseConfiguration();
    // From here CheckEditMode refuses again until the next successful OpenFile.
    m_bEditMode = false;
    return S_OK;
  });
}

HRESULT CoZEBTargbase::get_Description(BSTR* text) { return GetDescription(0, text); }

HRESULT CoZEBTargbase::put_Description(BSTR text) {
  return EditGuard([&]() -> HRESULT { return WriteDescription(Text(text)) ? S_OK : E_FAIL; });
}

HRESULT CoZEBTargbase::get_NumOfMcus(ULONG* count) { return GetNumOfMcus(count); }

HRESULT CoZEBTargbase::get_McuInfo(ULONG index, IDispatch** mcu) {
  if (!mcu) return Fail(E_POINTER);
  *mcu = nullptr;
  platform::ComPtr<IZEBMcuInfo> found;
  // S_FALSE for an unknown index has to be caught here too, since found would be null and the next
  // line uses it.
  if (GetMcuInfo(index, &found) != S_OK) return Fail(E_INVALIDARG);
  return found->QueryInterface(IID_PPV_ARGS(mcu));
}

// The dispatch table has no row for id 14, so only a direct call through the interface gets here.
HRESULT CoZEBTargbase::Reserved14(LONG) { return Fail(E_NOTIMPL); }

HRESULT CoZEBTargbase::AddMcu(BSTR name, BSTR family, BSTR type, IDispatch** mcu) {
  if (mcu) *mcu = nullptr;
  return EditGuard([&]() -> HRESULT {
    // Adds leniently, so a family or type that Init finds incomplete still gives an MCU the script
    // can go on filling.
    if (!AddMcu(Text(name), Text(family), Text(type), true)) return GetLastErrorCode();
    if (!mcu || m_mcus.empty()) return S_OK;
    // CreateMcu appends, so the new object is the last one. A caller that passes no mcu pointer
    // just gets S_OK.
    return m_mcus.back()->QueryInterface(IID_PPV_ARGS(mcu));
  });
}

HRESULT CoZEBTargbase::WriteStringEntry(BSTR name, BSTR value) {
  return EditGuard([&]() -> HRESULT {
    if (!name || !value) return Fail(E_INVALIDARG);
    const std::string key = Text(name), text = Text(value);
    // An empty value deletes the entry, so a script cannot store an empty string this way.
    if (text.empty()) GetConfig().RemoveEntry(key.c_str());
    else GetConfig().WriteString(key.c_str(), text.c_str());
    return S_OK;
  });
}

HRESULT CoZEBTargbase::WriteNumEntry(BSTR name, ULONG value) {
  return EditGuard([&]() -> HRESULT {
    if (!name) return Fail(E_INVALIDARG);
    GetConfig().WriteLong(Text(name).c_str(), value, FALSE, 0);
    return S_OK;
  });
}

HRESULT CoZEBTargbase::get_Mcu(VARIANT selector, DIZEBMcuInfo** mcu) {
  if (!mcu) return Fail(E_POINTER);
  *mcu = nullptr;
  bool isName = false;
  std::string name;
  ULONG index = 0;
  // The selector is either a name or an index, and ParseKey tells which by setting isName. A
  // selector it cannot use fails here; a usable one that matches no MCU gives S_FALSE and null
  // below.
  if (const HRESULT hr = InfoObject::ParseKey(selector, isName, name, index); FAILED(hr)) return Fail(hr);
  return Guarded(TRUE, [&]() -> HRESULT {
    CoZEBMcuInfo* found = isName ? FindMcu(name) : GetMcuAt(index);
    return found ? InfoObject::ReturnObject(found, mcu) : S_FALSE;
  });
}

std::string TargbaseHelpFile() {
  std::string folder;
  if (!QueryZEBHelpPath(folder) || folder.empty()) return {};
  // Adds the slash only when the folder lacks one: "/opt/help" and "/opt/help/" both give
  // "/opt/help/korvanhost.chm".
  return folder + (folder.back() == '/' ? "" : "/") + "korvanhost.chm";
}

BOOL OpenTargbaseHelp(UINT context, HWND owner) {
  const std::string file = TargbaseHelpFile();
  // An empty file name means the help folder is unknown, and the help viewer is then not called at
  // all. TRUE means a help window was actually returned.
  return !file.empty() && HtmlHelp(owner, file.c_str(), HH_HELP_CONTEXT, context) != nullptr;
}
