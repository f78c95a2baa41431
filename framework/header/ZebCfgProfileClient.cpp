/*
 * Binds one configuration entry to a shared profile and keeps that binding in step with the
 * profile's events. Connecting takes the profile interface, forgets the old state, advises the
 * sink and then declares the entry; values then travel under the id the profile returned. Three
 * flags carry the state: loaded and saved are set only for a declared entry, and a cleared event
 * drops all three. Reads and writes declare the entry when that is still to be done, so it may be
 * described before or after connecting. Without a connection, values live in a cache.
 */
#include "framework/header/ZebCfgProfileClient.h"

#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CZebCfgEvtClient

KRV_DISPATCH_TABLE(CZebCfgEvtClient) {
  static const platform::DispatchTable table{
      platform::DispMethod("ProfileChanges", DISPID_ProfileChanges, &CZebCfgEvtClient::OnProfileChanges)};
  return table;
}

CZebCfgEvtClient::~CZebCfgEvtClient() { UnadviseEvents(); }

// The event interface is dispatch-only, so one IDispatch pointer answers all three ids. No
// reference is added because AddRef and Release count nothing here.
HRESULT CZebCfgEvtClient::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__ZebCfgProfileEvents) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZebCfgEvtClient::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return platform::DispatchTableOf<CZebCfgEvtClient>().GetIDsOfNames(iid, names, count, ids);
}

HRESULT CZebCfgEvtClient::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excepInfo, UINT* argErr) {
  const platform::DispatchTable& table = platform::DispatchTableOf<CZebCfgEvtClient>();
  if (!table.Find(id, flags)) return S_OK;  // events this sink does not handle
  return table.Invoke(this, id, iid, flags, params, result, excepInfo, argErr);
}

HRESULT CZebCfgEvtClient::OnProfileChanges(ULONG change) {
  switch (change) {
    case PROFILE_INITIALIZED:
      OnProfileInitialized();
      break;
    case PROFILE_LOADED:
      OnProfileLoaded();
      break;
    case PROFILE_SAVED:
      OnProfileSaved();
      break;
    case PROFILE_CLEARED:
      OnProfileCleared();
      break;
    default:
      break;
  }
  return S_OK;
}

// The old subscription ends first, even when the new profile is null. The reference and the cookie
// are stored only after a successful advise, so a failure leaves the sink unadvised.
HRESULT CZebCfgEvtClient::AdviseEvents(IUnknown* profile) {
  UnadviseEvents();
  if (!profile) return E_POINTER;
  DWORD cookie = platform::kCookieNotConnected;
  const HRESULT hr = platform::Advise(profile, static_cast<IDispatch*>(this), DIID__ZebCfgProfileEvents, &cookie);
  if (FAILED(hr)) return hr;
  profile->AddRef();
  m_pEventSource = profile;
  m_dwEventCookie = cookie;
  return hr;
}

void CZebCfgEvtClient::UnadviseEvents() {
  IUnknown* source = m_pEventSource;
  // The member is emptied before the outgoing calls, so a nested call finds no source to release a
  // second time; the local pointer holds the reference until the unadvise is done.
  m_pEventSource = nullptr;
  if (source && m_dwEventCookie != platform::kCookieNotConnected)
    platform::Unadvise(source, DIID__ZebCfgProfileEvents, &m_dwEventCookie);
  m_dwEventCookie = platform::kCookieNotConnected;
  if (source) source->Release();
}

// ---------------------------------------------------------------- CZebCfgProfileClientImpl

namespace {

std::string ComponentString(UINT id) {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

platform::Variant BoolVariant(BOOL value) { return platform::Variant(value != FALSE); }

}  // namespace

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl() : m_defaultValue(false) {}

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(const char* section, const char* keySpec) {
  SetEntry(section, keySpec);
}

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(const char* section, const char* keySpec, BOOL defaultValue) {
  SetEntry(section, keySpec);
  // SetEntry resets the default flag through ParseEntrySpec, so the boolean default must be stored
  // after it; it replaces a default given in the key text.
  m_defaultValue = BoolVariant(defaultValue);
  m_bHasDefault = TRUE;
}

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId) { SetEntry(sectionId, keySpecId); }

// The temporary strings live until the delegated constructor returns, so their c_str pointers stay
// valid while it copies them.
CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId, BOOL defaultValue)
    : CZebCfgProfileClientImpl(ComponentString(sectionId).c_str(), ComponentString(keySpecId).c_str(), defaultValue) {}

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId, UINT firstTextId, UINT lastTextId)
    : CZebCfgProfileClientImpl(sectionId, keySpecId) {
  LoadEnumStrings(firstTextId, lastTextId);
}

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(tagZEBConfigEntryId id) { SetConfigEntry(id); }

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(tagZEBConfigEntryId id, int index) { SetConfigEntry(id, index); }

CZebCfgProfileClientImpl::CZebCfgProfileClientImpl(tagZEBConfigEntryId id, const char* text) {
  SetConfigEntry(id, text);
}

CZebCfgProfileClientImpl::~CZebCfgProfileClientImpl() {
  // Runs while the members still exist, since Disconnect may read a last value into the cache. The
  // sink's own destructor then finds nothing left to unadvise.
  CZebCfgProfileClientImpl::Disconnect();
  m_enumStrings.clear();
}

void CZebCfgProfileClientImpl::SetEntry(const char* section, const char* keySpec) {
  m_bReadOnly = FALSE;
  // The flags describe the previous entry; clearing them makes the next InitEntry declare this
  // one. During construction the call reaches this class's version, not an override in a derived
  // class.
  OnProfileCleared();
  m_strSection = section ? section : "";
  ParseEntrySpec(keySpec);
}

void CZebCfgProfileClientImpl::SetEntry(UINT sectionId, UINT keySpecId) {
  SetEntry(ComponentString(sectionId).c_str(), ComponentString(keySpecId).c_str());
}

// The text is trimmed at the left; "key" alone declares nothing; "key/type:default" gives the
// entry its type and default.
void CZebCfgProfileClientImpl::ParseEntrySpec(const char* keySpec) {
  m_bHasDefault = FALSE;
  m_bPathEntry = FALSE;
  std::string spec = keySpec ? keySpec : "";
  // For a text of blanks only, find_first_not_of gives npos and everything is erased, leaving an
  // empty key.
  spec.erase(0, spec.find_first_not_of(" \t\r\n"));
  const size_t slash = spec.find('/');
  if (slash == std::string::npos) {
    m_strKey = spec;
    return;
  }
  m_strKey = spec.substr(0, slash);
  const std::string rest = spec.substr(slash + 1);
  // Only the first colon splits, so a default may itself contain colons. "BaudRate/DWORD:1C200"
  // gives the key BaudRate, the type DWORD and the default text 1C200; without a colon, substr
  // takes the whole rest as the type.
  const size_t colon = rest.find(':');
  const std::string typeName = rest.substr(0, colon);
  const std::string defaultText = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  int isPath = 0;
  const VARTYPE type = GetDefType(typeName.c_str(), isPath);
  if (type == VT_EMPTY) return;
  SetDefValue(defaultText.c_str(), type, m_defaultValue);
  m_bPathEntry = isPath;
  m_bHasDefault = TRUE;
}

void CZebCfgProfileClientImpl::ApplyDirector(const char* key) {
  m_bReadOnly = FALSE;
  OnProfileCleared();
  m_bPathEntry = FALSE;
  if (!m_director.IsValid()) return;
  m_strSection = m_director.GetSection();
  m_strKey = key ? key : "";
  int isPath = 0;
  m_bHasDefault = m_director.GetDefaultValue(m_defaultValue, isPath);
  m_bPathEntry = isPath;
  m_bDebugServerValue = m_director.IsDebugServerValue();
  m_bProtectWsp = m_director.ProtectWriteToWsp();
  m_bProtectCfg = m_director.ProtectWriteToCfg();
  m_bProtectIni = m_director.ProtectWriteToIni();
}

void CZebCfgProfileClientImpl::SetConfigEntry(tagZEBConfigEntryId id) {
  m_director.SetConfigEntry(id);
  ApplyDirector(m_director.GetKey());
}

void CZebCfgProfileClientImpl::SetConfigEntry(tagZEBConfigEntryId id, int index) {
  m_director.SetConfigEntry(id);
  ApplyDirector(m_director.GetKey(index));
}

void CZebCfgProfileClientImpl::SetConfigEntry(tagZEBConfigEntryId id, const char* text) {
  m_director.SetConfigEntry(id);
  ApplyDirector(m_director.GetKey(text));
}

BOOL CZebCfgProfileClientImpl::LoadEnumStrings(UINT first, UINT last) {
  m_enumStrings.clear();
  if (last < first) return FALSE;
  m_enumStrings.resize(last - first + 1);
  for (UINT id = first; id <= last; ++id)
    if (!ZEBHeader::LoadComponentString(id, m_enumStrings[id - first])) return FALSE;
  return TRUE;
}

// The three protections are handed over only when InitEntry declares the entry, so a change made
// afterwards waits for the next declaration.
void CZebCfgProfileClientImpl::SetWriteToWspOnly(BOOL only) {
  m_bProtectIni = m_bProtectCfg = only;
  m_bProtectWsp = !only;
}

void CZebCfgProfileClientImpl::SetWriteToIniOnly(BOOL only) {
  m_bProtectWsp = m_bProtectCfg = only;
  m_bProtectIni = !only;
}

HRESULT CZebCfgProfileClientImpl::Connect(IUnknown* host) {
  if (!host) return E_POINTER;
  if (m_bDebugServerValue) return ConnectProfile(host);
  platform::ComPtr<IZEBDebugServer> server;
  if (FAILED(host->QueryInterface(IID_IZEBDebugServer, reinterpret_cast<void**>(&server))) || !server)
    return ConnectTo(host);
  platform::ComPtr<IUnknown> profile;
  if (FAILED(server->GetServiceObject(&profile)) || !profile) return E_NOINTERFACE;
  return ConnectTo(profile);
}

// Only a debug server is taken; the current connection stays when the object is refused.
HRESULT CZebCfgProfileClientImpl::ConnectProfile(IUnknown* object) {
  if (!object) return E_NOINTERFACE;
  platform::ComPtr<IUnknown> server;
  if (FAILED(object->QueryInterface(IID_IZEBDebugServer, reinterpret_cast<void**>(&server))) || !server)
    return E_NOINTERFACE;
  return ConnectTo(object);
}

// An entry declared in another profile is no entry of the new one: the client starts undeclared.
HRESULT CZebCfgProfileClientImpl::ConnectTo(IUnknown* profile) {
  HRESULT hr = ConnectInterface(profile);
  if (FAILED(hr)) return hr;
  OnProfileCleared();
  hr = AdviseEvents(GetInterface());
  if (FAILED(hr)) return hr;
  // If declaring fails, the connection and the subscription stay, and the initialised event or a
  // later read or write tries again.
  return InitEntry();
}

HRESULT CZebCfgProfileClientImpl::Disconnect() {
  // The value must be read before the interface goes, since GetValue answers from the cache once
  // disconnected. A failed read keeps the older cached value.
  if (IsConnected()) {
    platform::Variant current;
    if (SUCCEEDED(GetValue(&current)) && m_bLoaded) m_cachedValue = current;
  }
  UnadviseEvents();
  ReleaseInterface();
  OnProfileCleared();
  return S_OK;
}

HRESULT CZebCfgProfileClientImpl::InitEntry() {
  // S_OK here does not mean declared: without a default nothing is sent, so GetValue and PutValue
  // test the flags afterwards.
  if (m_bDeclared || !m_bHasDefault) return S_OK;
  ULONG id = ZEBCFG_NO_ENTRY;
  HRESULT hr = m_bPathEntry ? InitPathEntry(m_strSection.c_str(), m_strKey.c_str(), &m_defaultValue, &id)
                            : CZebCfgProfBaseWrapper::InitEntry(m_strSection.c_str(), m_strKey.c_str(), &m_defaultValue, &id);
  if (FAILED(hr)) return hr;
  m_dwEntryId = id;
  m_bDeclared = TRUE;
  // The entry already counts as declared, so results from here on do not reach the caller. The
  // read-only flag is sent only if the enumeration texts, when there are any, were accepted.
  if (!m_enumStrings.empty()) hr = InitEnumArray(id, m_enumStrings);
  if (m_bReadOnly && SUCCEEDED(hr)) PutReadOnlyFlag(id, TRUE);
  if (m_bProtectWsp) PutProtectWspFlagID(id, TRUE);
  if (m_bProtectIni) PutProtectIniFileFlagID(id, TRUE);
  if (m_bProtectCfg) PutProtectTargetCfgFlagID(id, TRUE);
  return S_OK;
}

HRESULT CZebCfgProfileClientImpl::GetValue(VARIANT* value) {
  if (!value) return E_POINTER;
  if (!IsConnected()) return VariantCopy(value, &m_cachedValue);
  InitEntry();
  if (!m_bDeclared) return E_FAIL;
  const HRESULT hr = GetEntryValueID(m_dwEntryId, value);
  m_bLoaded = SUCCEEDED(hr);
  return hr;
}

HRESULT CZebCfgProfileClientImpl::GetValue(VARIANT* value, VARTYPE type) {
  const HRESULT hr = GetValue(value);
  if (FAILED(hr) || value->vt == type) return hr;
  VARIANT converted;
  VariantInit(&converted);
  // Converting into a separate variant keeps the value intact on failure. On success the caller's
  // variant takes over the contents, so converted must not be cleared.
  if (SUCCEEDED(VariantChangeType(&converted, value, 0, type))) {
    VariantClear(value);
    *value = converted;
  }
  return hr;
}

HRESULT CZebCfgProfileClientImpl::PutValue(const VARIANT& value) {
  if (!IsConnected()) {
    // Kept only locally: ConnectTo does not write the cache to the profile.
    m_cachedValue = value;
    return S_OK;
  }
  InitEntry();
  if (!m_bLoaded && m_bDeclared) {
    platform::Variant scratch;
    m_bLoaded = SUCCEEDED(GetEntryValueID(m_dwEntryId, &scratch));
  }
  if (!m_bLoaded) return E_FAIL;
  platform::Variant copy(value);
  return PutEntryValueID(m_dwEntryId, &copy);
}

BOOL CZebCfgProfileClientImpl::IsDefaultValue() {
  platform::Variant value;
  // Types must match exactly: a VT_I4 value of 1 does not equal a VT_UI4 default of 1. Without a
  // connection the cached value is compared.
  if (FAILED(GetValue(&value)) || value.vt != m_defaultValue.vt) return FALSE;
  const VARIANT& d = m_defaultValue;
  switch (d.vt) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      return value.uiVal == d.uiVal;
    case VT_I4:
    case VT_UI4:
      return value.ulVal == d.ulVal;
    case VT_R4:
      return value.fltVal == d.fltVal;
    case VT_R8:
      return value.dblVal == d.dblVal;
    case VT_BSTR:
      // An empty string may be a null BSTR, whose length reads as 0, so characters are compared
      // only when there are some.
      return SysStringByteLen(value.bstrVal) == SysStringByteLen(d.bstrVal) &&
             (SysStringByteLen(d.bstrVal) == 0 ||
              std::char_traits<char16_t>::compare(value.bstrVal, d.bstrVal, SysStringLen(d.bstrVal)) == 0);
    case VT_UI1:
      return value.bVal == d.bVal;
    case VT_I8:
    case VT_UI8:
      return value.ullVal == d.ullVal;
    default:
      return FALSE;
  }
}

BOOL CZebCfgProfileClientImpl::IsIniProfile() {
  tagProfileType type = ProfileTypeNone;
  std::string path;
  // Only S_OK counts; another success code such as S_FALSE gives FALSE.
  return GetProfileType(&type, path) == S_OK && type == ProfileTypeIniFile;
}

void CZebCfgProfileClientImpl::OnProfileInitialized() { InitEntry(); }

void CZebCfgProfileClientImpl::OnProfileLoaded() {
  if (m_bDeclared) m_bLoaded = TRUE;
}

void CZebCfgProfileClientImpl::OnProfileSaved() {
  if (m_bDeclared) m_bSaved = TRUE;
}

// m_dwEntryId keeps its old number, but GetValue and PutValue do not use it until InitEntry has
// stored a new one.
void CZebCfgProfileClientImpl::OnProfileCleared() { m_bDeclared = m_bLoaded = m_bSaved = FALSE; }
