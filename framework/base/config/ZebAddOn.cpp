/*
 * Keeps track of debugger add-ons, from their registration to the running component. Registry
 * entries give the name, ProgID and class id, and a collection of them can answer a provider's
 * queries by index. The loadable entries are filled from such a provider on the debug server, and
 * each ties its component to a settings storage below the workspace profile. Loading follows a
 * fixed order: identify the entry, open or mark its storage, ask the debug server, create and
 * initialise the component, then restore its settings. Unloading asks the server again and cleans
 * up before the references are released.
 */
#include "framework/base/config/ZebAddOn.h"

#include <new>

#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/profile/RegKeyMan.h"
#include "framework/base/wrappers/ZEBMsgBoxWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "platform/com/Com.h"
#include "platform/core/Text.h"
#include "platform/win/CommonDialogs.h"

namespace {

// Flag inside an add-on's own settings storage, written by SetLoadEnable and read back by
// GetLoadEnable.
constexpr const char* kLoadState = "LOAD_STATE";
constexpr ULONG kNameLimit = 30;   // longer sub-key names end an enumeration
constexpr ULONG kTextLimit = 126;  // descriptions and ProgIDs

// The ProgID of a registered class; false when it has none.
bool RegisteredProgId(const GUID& clsid, std::string& progId) {
  // ProgIDFromCLSID allocates the text with the COM task allocator, so it has to go back through
  // CoTaskMemFree.
  LPOLESTR text = nullptr;
  if (FAILED(ProgIDFromCLSID(clsid, &text)) || !text) return false;
  progId = platform::BstrToUtf8(text);
  CoTaskMemFree(text);
  return true;
}

// The debug server's provider interface; null when it has none.
platform::ComPtr<IZEBAddOnProvider> Provider(IUnknown* debugServer) {
  platform::ComPtr<IZEBAddOnProvider> provider;
  if (debugServer) debugServer->QueryInterface(IID_IZEBAddOnProvider, reinterpret_cast<void**>(&provider));
  return provider;
}

HRESULT GiveText(const std::string& text, BSTR* out) { return platform::Bstr(text).CopyTo(out); }

}  // namespace

// ---- CZebRegAddOnEntry ----

CZebRegAddOnEntry::CZebRegAddOnEntry(const char* name, const char* basePath, HKEY root) {
  // BaseInit sets the root to HKEY_LOCAL_MACHINE, so the caller's root must be stored after it.
  // Root and base path must both be in place before InitFromKeyName opens the key.
  CZebRegAddOnEntry::BaseInit();
  m_hRoot = root;
  m_strBasePath = basePath ? basePath : kAddOnsKey;
  if (name) InitFromKeyName(name);
}

// Name, description, ProgID and base path are left as they are; only the identity, the flags and
// the root are reset.
void CZebRegAddOnEntry::BaseInit() {
  m_bValid = 0;
  m_clsid = GUID{};
  m_strClsid.clear();
  m_hRoot = HKEY_LOCAL_MACHINE;
  m_bHidden = 0;
  m_bLoadAlways = 0;
}

int CZebRegAddOnEntry::GetSzValue(CRegKeyMan& key, const char* name, std::string& text) {
  char buffer[kTextLimit + 1] = {};
  if (key.GetSzValue(name, buffer, sizeof buffer) != 0) {
    text.clear();
    return 0;
  }
  text = buffer;
  return 1;
}

int CZebRegAddOnEntry::CLSIDFromProgIdString(CRegKeyMan& key) {
  // An empty ProgID counts as a missing one. Running out of memory is also reported as 0, so the
  // entry just stays invalid and the caller sees no exception.
  try {
    if (!GetSzValue(key, "ProgID", m_strProgId) || m_strProgId.empty()) return 0;
    return SUCCEEDED(platform::ClsidFromProgId(m_strProgId, &m_clsid)) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int CZebRegAddOnEntry::CLSIDFromCLSIDString(CRegKeyMan& key) {
  try {
    std::string text;
    if (!GetSzValue(key, "CLSID", text)) return 0;
    // The text is kept as registered, before it is parsed, and ClsidText later returns this
    // spelling. A class id that parses is still refused when its class has no ProgID, so a valid
    // entry has both.
    m_strClsid = text;
    const std::u16string wide = platform::Utf8ToUtf16(text);
    if (FAILED(CLSIDFromString(wide.c_str(), &m_clsid))) return 0;
    return RegisteredProgId(m_clsid, m_strProgId) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int CZebRegAddOnEntry::InitFromKeyName(const char* name) {
  m_strName = name ? name : "";
  m_bValid = 0;
  CRegKeyMan key;
  if (key.OpenKey(m_hRoot, (m_strBasePath + "\\" + m_strName).c_str(), FALSE) != 0) return m_bValid;
  // The ProgID has precedence and "CLSID" is read only when that way fails. With a "ProgID" that
  // no longer resolves but a good "CLSID", the second call replaces the ProgID with the registered
  // one.
  m_bValid = CLSIDFromProgIdString(key);
  if (!m_bValid) m_bValid = CLSIDFromCLSIDString(key);
  if (m_bValid) GetSzValue(key, "", m_strDescription);
  return m_bValid;
}

const std::string& CZebRegAddOnEntry::ClsidText() {
  // The text is built on first use and then cached. Code that changes m_clsid must clear
  // m_strClsid, as TakeAddOnData does, or the old text would be returned.
  if (m_strClsid.empty()) m_strClsid = platform::GuidToString(m_clsid);
  return m_strClsid;
}

// ---- CZebAddOnEntry ----

CZebAddOnEntry::CZebAddOnEntry(const char* name, const char* basePath, HKEY root)
    : CZebRegAddOnEntry(name, basePath, root) {
  // The base's constructor ran its own BaseInit; the fields of this class start here.
  m_bLoadEnable = 0;
  m_nLoadState = 0;
  m_dwLogCookie = kNoCookie;
  // The result is not checked here; later code tests m_pErrorSink for null before calling it.
  CoZEBErrorInfoSinkImpl::CreateInstance(&m_pErrorSink);
}

CZebAddOnEntry::CZebAddOnEntry(IUnknown* debugServer) : CZebAddOnEntry() {
  if (debugServer) InitFromDebugServer(debugServer);
}

CZebAddOnEntry::CZebAddOnEntry(IUnknown* debugServer, unsigned int index) : CZebAddOnEntry() {
  if (debugServer) InitFromDebugServer(debugServer, index);
}

CZebAddOnEntry::CZebAddOnEntry(const CZebAddOnEntry& other) : CZebRegAddOnEntry(other) { CopyFrom(other); }

CZebAddOnEntry& CZebAddOnEntry::operator=(const CZebAddOnEntry& other) {
  if (this != &other) {
    CZebRegAddOnEntry::operator=(other);
    // CopyFrom overwrites the raw pointers without releasing them, so the old references must be
    // given up first.
    ReleaseAll();  // other's references keep what both hold alive
    CopyFrom(other);
  }
  return *this;
}

// The copy shares the component, the error sink and the log cookie with the other entry, holding
// its own reference to each of the two objects. The target must hold none of its own when this is
// called.
void CZebAddOnEntry::CopyFrom(const CZebAddOnEntry& other) {
  m_bLoadEnable = other.m_bLoadEnable;
  m_nLoadState = other.m_nLoadState;
  m_pComponent = ZEBWrapper::AddRefed(other.m_pComponent);
  m_settings = other.m_settings;
  m_pErrorSink = ZEBWrapper::AddRefed(other.m_pErrorSink);
  m_dwLogCookie = other.m_dwLogCookie;
}

CZebAddOnEntry::~CZebAddOnEntry() { ReleaseAll(); }

// This only gives up references and closes the storage. Calling Cleanup on the component and
// leaving the log are Unload's work.
void CZebAddOnEntry::ReleaseAll() {
  ZEBWrapper::ReleaseAndClear(m_pComponent);
  ZEBWrapper::ReleaseAndClear(m_pErrorSink);
  m_settings.Close();
}

void CZebAddOnEntry::BaseInit() {
  CZebRegAddOnEntry::BaseInit();
  m_bLoadEnable = 0;
  m_nLoadState = 0;
  m_dwLogCookie = kNoCookie;
  // The old sink is released before CreateInstance writes a new pointer over it.
  ZEBWrapper::ReleaseAndClear(m_pErrorSink);
  CoZEBErrorInfoSinkImpl::CreateInstance(&m_pErrorSink);
}

int CZebAddOnEntry::InitFromDebugServer(IUnknown* debugServer) {
  m_bValid = 0;
  platform::ComPtr<IZEBAddOnProvider> provider = Provider(debugServer);
  if (!provider) return 0;
  platform::Bstr name, description, progId;
  GUID clsid{};
  // GetAddOnData runs while the arguments are evaluated, and the texts and class id are passed by
  // reference, so TakeAddOnData sees the filled values.
  return TakeAddOnData(provider->GetAddOnData(&name, &description, &progId, &clsid), name, description, progId,
                       clsid);
}

int CZebAddOnEntry::InitFromDebugServer(IUnknown* debugServer, unsigned int index) {
  m_bValid = 0;
  platform::ComPtr<IZEBAddOnProvider> provider = Provider(debugServer);
  if (!provider) return 0;
  platform::Bstr name, description, progId;
  GUID clsid{};
  if (TakeAddOnData(provider->GetAddOnData(index, &name, &description, &progId, &clsid), name, description, progId,
                    clsid)) {
    int hidden = 0, loadAlways = 0;
    // The flags are asked for only once the add-on's data is complete. If the provider can't give
    // them, the entry keeps the values it had, 0 and 0 for a new one.
    if (SUCCEEDED(provider->GetAddOnFlags(index, &hidden, &loadAlways))) {
      m_bHidden = hidden;
      m_bLoadAlways = loadAlways;
    }
  }
  return m_bValid;
}

int CZebAddOnEntry::TakeAddOnData(HRESULT hr, const platform::Bstr& name, const platform::Bstr& description,
                                  const platform::Bstr& progId, const GUID& clsid) {
  // The callers have already set m_bValid to 0, so a failed query returns 0 and leaves the earlier
  // texts in place.
  if (FAILED(hr)) return m_bValid;
  m_strName = name.Utf8();
  m_strDescription = description.Utf8();
  m_strProgId = progId.Utf8();
  m_clsid = clsid;
  m_strClsid.clear();
  // All three texts are required: a provider that gives a name and a ProgID but an empty
  // description yields an invalid entry. The class id is not part of the test.
  m_bValid = !m_strName.empty() && !m_strDescription.empty() && !m_strProgId.empty();
  return m_bValid;
}

void CZebAddOnEntry::SetLoadEnable(int enable) {
  // Without an open storage the call changes nothing, not even m_bLoadEnable, so the member
  // doesn't claim a state that was not written.
  if (!m_settings.CZEBStorageWrapper::IsValid()) return;
  m_settings.WriteFlag(kLoadState, enable);
  m_bLoadEnable = enable;
}

int CZebAddOnEntry::GetLoadEnable() {
  // An open storage has the last word, and a missing or unreadable flag counts as 0. Without a
  // storage the remembered value is returned, which CheckCfgProfForLoad may have set from the
  // configuration.
  if (m_settings.CZEBStorageWrapper::IsValid()) {
    try {
      m_bLoadEnable = m_settings.ReadFlag(kLoadState, 0);
    } catch (const CZEBException&) {
      m_bLoadEnable = 0;
    }
  }
  return m_bLoadEnable;
}

// Closes the storage but keeps its contents; SuspendFromLoad removes them when asked to.
void CZebAddOnEntry::DeleteStgObj() {
  m_settings.Close();
  m_bLoadEnable = 0;
}

int CZebAddOnEntry::MarkOrCheckStgForLoad(CZEBLegacyStorageWrapper& profile, int checkOnly) {
  if (!m_bValid || !profile.CZEBStorageWrapper::IsValid()) return 0;
  // An already open storage answers 1 without its flag being read; marking still writes the flag.
  if (m_settings.CZEBStorageWrapper::IsValid()) {
    if (!checkOnly) SetLoadEnable(1);
    return 1;
  }
  if (m_settings.OpenExisting(m_strName.c_str(), profile, FALSE)) {
    if (checkOnly)
      GetLoadEnable();
    else
      SetLoadEnable(1);
  }
  // Reached with no storage only when the profile has none to open under this name. Just marking
  // goes on to Open, so a mere check stops at an existing storage.
  if (!checkOnly && !m_settings.CZEBStorageWrapper::IsValid() && m_settings.Open(m_strName.c_str(), profile, FALSE))
    SetLoadEnable(1);
  AdjustLoadState();
  return IsMarkedForLoad();
}

int CZebAddOnEntry::CheckCfgProfForLoad(CZEBLegacyStorageWrapper& profile, CZEBStorageWrapper& configuration) {
  if (!m_bValid || !configuration.IsValid()) return 0;
  int flag = 0;
  try {
    // The configuration holds one flag per add-on, under the add-on's name. No such flag means 0,
    // and the entry's state stays untouched.
    if (!configuration.ReadFlag(m_strName.c_str(), flag, 0)) return 0;
  } catch (const CZEBException&) {
    return 0;
  }
  m_bLoadEnable = flag;
  // With a flag of 1 and a usable profile, the add-on's storage is opened and LOAD_STATE is
  // written as 1, which carries the request from the configuration into the workspace.
  if (flag && !m_settings.CZEBStorageWrapper::IsValid() && profile.CZEBStorageWrapper::IsValid() &&
      m_settings.Open(m_strName.c_str(), profile, FALSE)) {
    SetLoadEnable(1);
  }
  AdjustLoadState();
  return IsMarkedForLoad();
}

int CZebAddOnEntry::SuspendFromLoad(CZEBLegacyStorageWrapper& profile, int deleteStorage) {
  if (!m_bValid || !profile.CZEBStorageWrapper::IsValid()) return 0;
  // The order matters: the 0 can be written only while the storage is open, and the storage is
  // closed before its key is removed from the profile. The component itself is not touched, so
  // AdjustAddOnLoad calls Unload beforehand.
  SetLoadEnable(0);
  m_nLoadState = 0;
  DeleteStgObj();
  int result = 1;
  if (deleteStorage) {
    try {
      result = profile.RemoveKey(m_strName.c_str()) ? 1 : 0;
    } catch (const CZEBException&) {
      result = 0;
    }
  }
  AdjustLoadState();
  return result;
}

int CZebAddOnEntry::LoadUnloadRequest(int load, IUnknown* debugServer) {
  platform::ComPtr<IZEBAddOnProvider> provider = Provider(debugServer);
  // A debug server without the provider interface, or a null one, has no say and the request is
  // granted. With a provider only S_OK grants it; S_FALSE, though a success code, is a refusal.
  if (!provider) return 1;
  return provider->LoadUnloadRequest(load, platform::Bstr(m_strName), platform::Bstr(ClsidText())) == S_OK ? 1 : 0;
}

HRESULT CZebAddOnEntry::LoadAddOn(IUnknown* debugServer, IUnknown* host) {
  if (m_pComponent) return S_OK;
  m_dwLogCookie = kNoCookie;
  // The server is asked last, once the entry is valid and has either an open storage or the
  // load-always flag. An entry with neither gives E_INVALIDARG without any request being made.
  if ((!m_settings.CZEBStorageWrapper::IsValid() && !m_bLoadAlways) || !m_bValid || !LoadUnloadRequest(1, debugServer))
    return E_INVALIDARG;

  HRESULT hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZEBComponent,
                                reinterpret_cast<void**>(&m_pComponent));
  if (FAILED(hr)) {
    m_pComponent = nullptr;
    return hr;
  }
  // The sink is emptied and attached before Init, so that errors reported during Init belong to
  // this load and reach ErrorHandler.
  if (m_pErrorSink) m_pErrorSink->Clear();
  m_pComponent->SetErrorInfoSink(m_pErrorSink);

  platform::ComPtr<IZEBLogSink> logSink;
  if (debugServer) {
    // E_NOINTERFACE just means a server without logging, and loading goes on. Any other failure is
    // thrown.
    const HRESULT query = debugServer->QueryInterface(IID_IZEBLogSink, reinterpret_cast<void**>(&logSink));
    if (FAILED(query) && query != E_NOINTERFACE) {
      // The add-on is not initialised: it is not kept as loaded.
      ZEBWrapper::ReleaseAndClear(m_pComponent);
      throw platform::ComException(query, "IZEBLogSink");
    }
  }
  if (logSink) {
    LONG level = 10;
    // The level is set again on failure because the call might have changed the variable. The
    // component gets its level before Init and can log from there on.
    if (FAILED(logSink->GetLogLevel(&level))) level = 10;
    m_pComponent->SetLogLevel(static_cast<ULONG>(level), logSink);
  }

  // Both VARIANTs only lend their pointers for the duration of Init. No VariantClear follows,
  // since it would release a reference to the server that was never taken here.
  VARIANT server{};
  server.vt = VT_UNKNOWN;
  server.punkVal = debugServer;
  VARIANT storage{};
  storage.vt = VT_UNKNOWN;
  // An add-on loaded through the load-always flag alone gets a null storage pointer and must cope
  // with it.
  storage.punkVal = m_settings.CZEBStorageWrapper::IsValid() ? m_settings.GetInterface() : nullptr;
  hr = m_pComponent->Init(server, storage, host);

  // Must come before Unload, which clears the sink and with it the details to be shown.
  ErrorHandler(hr);
  if (FAILED(hr)) {
    Unload(debugServer);
    // With a storage open this stores 0, so the failed load is also on record in the workspace.
    SetLoadEnable(0);
    AdjustLoadState();
    return hr;
  }
  if (!logSink) return hr;
  // Registration comes last, so a failed Init leaves no log cookie to take back.
  return logSink->RegisterSource(m_pComponent, &m_dwLogCookie);
}

void CZebAddOnEntry::Unload(IUnknown* debugServer) {
  if (!m_pComponent) return;
  // A refusal by the debug server leaves the component loaded and fully connected.
  if (!LoadUnloadRequest(0, debugServer)) return;
  // Cleanup runs while the error sink and the log are still attached; they are detached
  // afterwards, and the reference goes last.
  m_pComponent->Cleanup();
  if (m_pErrorSink) {
    m_pComponent->SetErrorInfoSink(nullptr);
    m_pErrorSink->Clear();
  }
  m_pComponent->SetLogLevel(0, nullptr);
  if (m_dwLogCookie != kNoCookie) {
    platform::ComPtr<IZEBLogSink> logSink;
    if (debugServer && SUCCEEDED(debugServer->QueryInterface(IID_IZEBLogSink, reinterpret_cast<void**>(&logSink))))
      logSink->UnregisterSource(m_dwLogCookie);
    m_dwLogCookie = kNoCookie;
  }
  ZEBWrapper::ReleaseAndClear(m_pComponent);
}

int CZebAddOnEntry::ErrorHandler(HRESULT hr) {
  // 1 means there was nothing to show, which includes a failure without a sink; 0 means a failure
  // was handled.
  if (SUCCEEDED(hr) || !m_pErrorSink) return 1;
  CZEBMsgBoxWrapper box;
  if (box.Create()) {
    box.AttachErrorInfoSink(m_pErrorSink);
    box.Show(nullptr, platform::Format("%s Error Details", m_strName.c_str()), nullptr, MB_ICONERROR);
  }
  // Cleared even when the message box could not be created, so these errors don't appear with the
  // next failure.
  m_pErrorSink->Clear();
  return 0;
}

HRESULT CZebAddOnEntry::RestoreSettings() {
  if (!m_pComponent) return E_INVALIDARG;
  const HRESULT hr = m_pComponent->RestoreSettings();
  ErrorHandler(hr);
  return hr;
}

HRESULT CZebAddOnEntry::StoreSettings() {
  if (!m_pComponent) return E_INVALIDARG;
  // The result is returned unchanged after any error display. E_INVALIDARG above only says that
  // nothing is loaded, which the collection's StoreSettings filters out.
  const HRESULT hr = m_pComponent->StoreSettings();
  ErrorHandler(hr);
  return hr;
}

HRESULT CZebAddOnEntry::AdjustAddOnLoad(IUnknown* debugServer, IUnknown* host, CZEBLegacyStorageWrapper& profile,
                                        int deleteFlag) {
  // The mark tells how things stand and m_nLoadState what is wanted. Marked with state 0 leads to
  // unloading, unmarked with a nonzero state to loading, and the two agreeing cases return S_OK
  // without doing anything.
  if (IsMarkedForLoad()) {
    if (m_nLoadState) return S_OK;
    // Settings are stored while the component still exists, and not at all when the storage is
    // about to be deleted.
    if (!deleteFlag) StoreSettings();
    Unload(debugServer);
    return SuspendFromLoad(profile, deleteFlag) ? S_OK : E_FAIL;
  }
  if (!m_nLoadState) return S_OK;
  // Marking comes first because it opens the settings storage that LoadAddOn requires and hands to
  // the component.
  if (!MarkOrCheckStgForLoad(profile, 0)) return E_FAIL;
  const HRESULT hr = LoadAddOn(debugServer, host);
  if (FAILED(hr)) return hr;
  return RestoreSettings();
}

int CZebAddOnEntry::CanUnloadNow() {
  if (!m_pComponent) return 0;
  ULONG id = 1, value = 0;
  // A failed query counts as no, and so does an entry without a component.
  return SUCCEEDED(m_pComponent->QueryCapabilities(1, &id, &value)) && value ? 1 : 0;
}

// The returned pointer carries its own reference, which the caller has to release.
IZEBComponent* CZebAddOnEntry::GetAddIn() { return ZEBWrapper::AddRefed(m_pComponent); }

// ---- CZebAddOnCollectionBase ----

CZebRegAddOnEntry* CZebAddOnCollectionBase::operator[](int index) const {
  if (index < 0 || index >= NoOfAddOns()) return nullptr;
  return m_list[static_cast<size_t>(index)].get();
}

int CZebAddOnCollectionBase::GetIndexFromName(const char* name) const {
  // With equal names the first entry wins; -1 means none matched.
  for (int i = 0; i < NoOfAddOns(); ++i)
    if (*m_list[static_cast<size_t>(i)] == name) return i;
  return -1;
}

// ---- CZebRegAddOnCollection ----

int CZebRegAddOnCollection::LoadDbgSuppportedAddOnList(const char* debuggerName, int reset) {
  if (reset) {
    m_names.clear();
    m_descriptions.clear();
  }
  CRegKeyMan addOns;
  if (addOns.OpenKey(HKEY_LOCAL_MACHINE, CZebRegAddOnEntry::kAddOnsKey, FALSE) == 0) {
    addOns.ResetKeyEnum();
    char name[kNameLimit + 1] = {};
    while (addOns.GetNextKeyName(name, sizeof name) == 0) {
      CRegKeyMan key;
      if (key.OpenKey(&addOns, name, FALSE) != 0) continue;
      char description[kTextLimit + 1] = {};
      if (key.GetSzValue("", description, sizeof description) != 0) description[0] = '\0';
      ULONG supported = 0;
      // Support is a nonzero number stored under the debugger's name in the add-on's key. A
      // missing value, a 0 or a null debuggerName skips the add-on.
      if (!debuggerName || key.GetDwordValue(debuggerName, supported) != 0 || !supported) continue;
      // The name and description lists take every supported add-on, m_list only those passing the
      // test below, so their indexes can differ. With A, a hidden B that is not load-always, and
      // C, C is 2 in the names but 1 in m_list.
      m_names.emplace_back(name);
      m_descriptions.emplace_back(description);
      auto entry = std::make_unique<CZebRegAddOnEntry>(name, CZebRegAddOnEntry::kAddOnsKey, HKEY_LOCAL_MACHINE);
      ULONG flag = 0;
      if (key.GetDwordValue("Hidden", flag) == 0) entry->SetHiddenState(flag ? 1 : 0);
      flag = 0;
      if (key.GetDwordValue("LoadAlways", flag) == 0) entry->SetInitialLoadState(flag ? 1 : 0);
      if (!entry->IsValidEntry() || (entry->IsHidden() && !entry->ShouldAlwaysLoaded())) continue;
      m_list.push_back(std::move(entry));
    }
  }
  // Tells whether m_list has entries, not whether names were found: a single supported but invalid
  // add-on gives a name and still 0.
  return m_list.empty() ? 0 : 1;
}

const std::string& CZebRegAddOnCollection::GetAddOnName(int index) const {
  if (index < 0 || index >= GetNumberOfAddOns()) throw CInvalidArgException();
  return m_names[static_cast<size_t>(index)];
}

const std::string& CZebRegAddOnCollection::GetAddOnDescr(int index) const {
  if (index < 0 || index >= static_cast<int>(m_descriptions.size())) throw CInvalidArgException();
  return m_descriptions[static_cast<size_t>(index)];
}

int CZebRegAddOnCollection::IsAddOnSupported(const char* name) const {
  // Exact, case-sensitive comparison; a null name matches nothing.
  for (const std::string& known : m_names)
    if (name && known == name) return 1;
  return 0;
}

int CZebRegAddOnCollection::IsAddOnDescrSupported(const char* description) const {
  for (const std::string& known : m_descriptions)
    if (description && known == description) return 1;
  return 0;
}

HRESULT CZebRegAddOnCollection::GetAddOnDataFromProf(unsigned int index, BSTR* name, BSTR* description, BSTR* progId,
                                                     GUID* clsid) {
  // All pointers are checked before anything is written, so E_POINTER leaves the caller's
  // variables untouched.
  if (!name || !description || !progId || !clsid) return E_POINTER;
  // The index counts entries of m_list, not the names of GetAddOnName. It is compared unsigned
  // before the cast, so 0xFFFFFFFF is rejected as too large and never turns into -1.
  const CZebRegAddOnEntry* entry = index < static_cast<unsigned>(NoOfAddOns()) ? (*this)[static_cast<int>(index)]
                                                                                : nullptr;
  if (!entry) return E_INVALIDARG;
  GiveText(entry->GetName(), name);
  GiveText(entry->GetDescription(), description);
  GiveText(entry->GetProgID(), progId);
  *clsid = *entry->GetClsid();
  return S_OK;
}

HRESULT CZebRegAddOnCollection::GetAddOnFlagsFromProf(unsigned int index, int* hidden, int* loadAlways) {
  if (!hidden || !loadAlways) return E_POINTER;
  // Uses the same index as GetAddOnDataFromProf, so data and flags for one number describe the
  // same add-on.
  const CZebRegAddOnEntry* entry = index < static_cast<unsigned>(NoOfAddOns()) ? (*this)[static_cast<int>(index)]
                                                                                : nullptr;
  if (!entry) return E_INVALIDARG;
  *hidden = entry->IsHidden();
  *loadAlways = entry->ShouldAlwaysLoaded();
  return S_OK;
}

// ---- CZebAddOnCollection ----

CZebAddOnCollection::~CZebAddOnCollection() {
  // With a null server there is no provider to refuse, so each loaded component gets its Cleanup
  // before the entries are destroyed.
  Unload(nullptr);
  DeleteStgObj();
}

CZebAddOnEntry* CZebAddOnCollection::operator[](int index) const {
  // The cast relies on m_list holding CZebAddOnEntry objects, the type InitFromWorkspace puts in.
  // Null for a bad index passes through.
  return static_cast<CZebAddOnEntry*>(CZebAddOnCollectionBase::operator[](index));
}

bool CZebAddOnCollection::Load(CZebAddOnEntry& entry, IUnknown* debugServer, IUnknown* host) {
  // Settings are restored only after a successful load, and the add-on counts as loaded only when
  // both succeed.
  return SUCCEEDED(entry.LoadAddOn(debugServer, host)) && SUCCEEDED(entry.RestoreSettings());
}

int CZebAddOnCollection::InitFromWorkspace(CZEBStorageWrapper& workspace, IUnknown* debugServer, IUnknown* host) {
  int loaded = 0;
  platform::ComPtr<IZEBAddOnProvider> provider = Provider(debugServer);
  LONG count = 0;
  // Without a provider or a count, the present list is kept and used below.
  if (provider && SUCCEEDED(provider->GetCount(&count))) {
    ClearAddOnList();
    for (LONG i = 0; i < count; ++i) {
      auto entry = std::make_unique<CZebAddOnEntry>(debugServer, static_cast<unsigned>(i));
      // Invalid entries are left out, so a position in m_list can be lower than the provider's
      // index.
      if (entry->IsValidEntry()) m_list.push_back(std::move(entry));
    }
  }

  if (workspace.IsValid()) {
    DeleteStgObj();
    m_profile.Open(kProfileStorage, workspace, FALSE);
    if (m_profile.CZEBStorageWrapper::IsValid()) {
      try {
        m_bDeleteFlag = m_profile.ReadFlag(kDeleteFlag, 0);
      } catch (const CZEBException&) {
        m_bDeleteFlag = 0;
      }
      for (int i = 0; i < NoOfAddOns(); ++i) {
        CZebAddOnEntry& entry = *(*this)[i];
        // The check comes first and leaves the storage flag alone. Only a load-always add-on that
        // fails it is then marked: with a stored LOAD_STATE of 0, the second call finds the
        // storage open and writes 1.
        if (entry.MarkOrCheckStgForLoad(m_profile, 1) ||
            (entry.ShouldAlwaysLoaded() && entry.MarkOrCheckStgForLoad(m_profile, 0))) {
          if (Load(entry, debugServer, host)) ++loaded;
        }
      }
    }
  }

  CZEBPrivCoreInfoStorage configuration("LoadedAddOn", debugServer);
  if (configuration.IsValid()) {
    for (int i = 0; i < NoOfAddOns(); ++i) {
      CZebAddOnEntry& entry = *(*this)[i];
      // Add-ons loaded from the workspace are skipped, so the configuration adds to that set and
      // no add-on is counted twice.
      if (!entry.IsAddOnLoaded() && entry.CheckCfgProfForLoad(m_profile, configuration) &&
          Load(entry, debugServer, host))
        ++loaded;
    }
  }
  return loaded ? 1 : 0;
}

HRESULT CZebAddOnCollection::AdjustAddOnLoad(IUnknown* debugServer, IUnknown* host) {
  return AdjustAddOnLoad(nullptr, debugServer, host);
}

HRESULT CZebAddOnCollection::AdjustAddOnLoad(CZebAddOnEntry* only, IUnknown* debugServer, IUnknown* host) {
  if (!m_profile.CZEBStorageWrapper::IsValid()) return E_INVALIDARG;
  HRESULT result = S_OK;
  for (int i = 0; i < NoOfAddOns(); ++i) {
    CZebAddOnEntry* entry = (*this)[i];
    const HRESULT hr = entry->AdjustAddOnLoad(debugServer, host, m_profile, m_bDeleteFlag);
    // Every entry is adjusted even when one is named; the parameter only selects whose failure is
    // returned. Without it, the last failure wins: results of E_FAIL, S_OK and E_INVALIDARG give
    // E_INVALIDARG.
    if (FAILED(hr) && (!only || entry == only)) result = hr;
  }
  return result;
}

HRESULT CZebAddOnCollection::StoreSettings() {
  if (!m_profile.CZEBStorageWrapper::IsValid()) return E_INVALIDARG;
  m_profile.WriteFlag(kDeleteFlag, m_bDeleteFlag);
  HRESULT result = S_OK;
  for (int i = 0; i < NoOfAddOns(); ++i) {
    CZebAddOnEntry* entry = (*this)[i];
    // A failure doesn't end the loop, so the remaining add-ons still get to store their settings,
    // and the last failure is returned.
    const HRESULT hr = entry->StoreSettings();
    // An add-on that is not loaded has nothing to store.
    if (FAILED(hr) && entry->IsAddOnLoaded()) result = hr;
  }
  return result;
}

void CZebAddOnCollection::Unload(IUnknown* debugServer) {
  for (int i = 0; i < NoOfAddOns(); ++i) (*this)[i]->Unload(debugServer);
}

void CZebAddOnCollection::CleanUp(IUnknown* debugServer) {
  // Components go before the storages, because they were given their settings storage in Init and
  // may use it until Cleanup.
  Unload(debugServer);
  DeleteStgObj();
}

void CZebAddOnCollection::AdjustLoadState() {
  for (int i = 0; i < NoOfAddOns(); ++i) (*this)[i]->AdjustLoadState();
}
