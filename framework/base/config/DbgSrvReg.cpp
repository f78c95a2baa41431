/*
 * Reads debugger configurations from the machine's registry, hands the chosen one over through a
 * numbered profile under the current user, and creates the COM servers it names. LoadDbgServer
 * writes a profile with load flag 1 and then creates the debug server;
 * LoadNextProfileWaitForLoading looks for a profile with that flag, creates the symbol engine and
 * the architecture server from it and deletes it. A workspace object can travel along: the profile
 * carries its class id and its cookie in the running object table. CDbgSrvRegCollection keeps the
 * valid configurations and follows their chains of master debuggers.
 */
#include "framework/base/config/DbgSrvReg.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "framework/base/profile/RegKeyMan.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Runtime.h"
#include "platform/core/Guid.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/ControlWrappers.h"

namespace {

constexpr const char* kDebugServer = "Debug Server";
constexpr const char* kArchServer = "CPU Architecture Server";
constexpr const char* kSymbolEngine = "Symbol Engine";
constexpr const char* kLoadFlag = "LoadFlag";
constexpr const char* kRotId = "WorkspaceObjectROTId";
constexpr const char* kRotClsid = "WorkspaceObjectROTCLSID";
constexpr ULONG kSubKeyNameLimit = 30;   // longer sub-key names end an enumeration
constexpr ULONG kValueTextLimit = 126;  // descriptions and configuration names
constexpr ULONG kClsidLimit = 77;
constexpr ULONG kIconLimit = 386;
// Bits added to the load flag as the servers come up: a profile starts with 1, becomes 9 after the
// symbol engine and 13 after the architecture server.
constexpr DWORD kSymbolEngineCreated = 8;
constexpr DWORD kArchServerCreated = 4;

// A text value of at most limit characters; false (and an empty text) when it cannot be read.
bool ReadText(CRegKeyMan& key, const char* name, ULONG limit, std::string& text) {
  // One character more than the limit, for the terminator; the copy through c_str() below drops
  // the unused rest.
  std::string buffer(limit + 1, '\0');
  if (key.GetSzValue(name, buffer.data(), limit + 1) != 0) {
    text.clear();
    return false;
  }
  text = buffer.c_str();
  return true;
}

// The key's default value as a class id in brace form.
bool ReadClsid(CRegKeyMan& key, GUID& clsid, std::string* text = nullptr) {
  std::string value;
  if (!ReadText(key, "", kClsidLimit, value)) return false;
  const auto parsed = platform::GuidFromString(value);
  if (!parsed) return false;
  // Written only after the text has parsed, so a failed read leaves the caller's clsid and text as
  // they were.
  clsid = *parsed;
  if (text) *text = value;
  return true;
}

std::string ProfileKeyPath(const std::string& keyName) { return std::string(CDbgSrvReg::kBasePath) + "\\" + keyName; }

}  // namespace

// ---- CDbgSrvReg ----

CDbgSrvReg::CDbgSrvReg(HKEY root, const char* name) {
  // The root selects the source: the machine's key holds an installed configuration, the user's
  // key a profile written by WriteToUserPart. With another root nothing is read.
  if (root == HKEY_LOCAL_MACHINE)
    InitFromDebuggerCfg(name);
  else if (root == HKEY_CURRENT_USER)
    m_bValid = InitFromFromUserPart(name);
}

int CDbgSrvReg::InitFromDebuggerCfg(const char* configurationName) {
  m_strCfgName = configurationName ? configurationName : "";
  BasicInitCfg();
  // The name is appended to the path BasicInitCfg prepares, so that call has to come first.
  m_strCfgKey += m_strCfgName;
  m_bValid = 0;
  CRegKeyMan key;
  if (key.OpenKey(HKEY_LOCAL_MACHINE, m_strCfgKey.c_str(), FALSE) == 0) {
    // All three searches run even when one fails, so whatever was found is filled in; the
    // configuration is valid only when each of them found a server.
    const int debugServer = FindAnyServer(key, kDebugServer, m_strDbgSrvName, m_strDbgSrvDescr, m_clsidDbgSrv, true);
    const int archServer = FindServer(key, kArchServer, m_strArchSrvName, m_strArchSrvDescr, m_clsidArchSrv);
    const int symbolEngine =
        FindServer(key, kSymbolEngine, m_strSymEngineName, m_strSymEngineDescr, m_clsidSymEngine);
    m_bValid = debugServer && archServer && symbolEngine;
  }
  CRegKeyMan master;
  m_strMasterCfg.clear();
  // A missing key or value leaves m_strMasterCfg empty and has no influence on the result.
  if (master.OpenKey(HKEY_LOCAL_MACHINE, (m_strCfgKey + "\\Master Debugger").c_str(), FALSE) == 0)
    ReadText(master, "", kValueTextLimit, m_strMasterCfg);
  return m_bValid;
}

// Walks the sub-keys of subKey and settles on the first acceptable one, returning 1; servers that
// cannot be opened are passed over, and 0 means that none was left.
int CDbgSrvReg::FindAnyServer(CRegKeyMan& key, const char* subKey, std::string& name, std::string& description,
                              GUID& clsid, bool withIcon) {
  CRegKeyMan servers;
  if (servers.OpenKey(&key, subKey, FALSE) != 0) return 0;
  servers.ResetKeyEnum();
  char serverName[kSubKeyNameLimit + 1] = {};
  while (servers.GetNextKeyName(serverName, sizeof serverName) == 0) {
    CRegKeyMan server;
    if (server.OpenKey(&servers, serverName, FALSE) != 0) continue;
    std::string serverDescription;
    // A missing description merely gives an empty text, while a missing or malformed class id
    // rules the server out.
    ReadText(server, "Description", kValueTextLimit, serverDescription);
    GUID serverClsid{};
    if (!ReadClsid(server, serverClsid)) continue;
    // A second read keeps the servers found before: only one whose description is that name.
    if (!name.empty() && serverDescription != name) continue;
    if (name.empty()) {
      name = serverName;
      description = serverDescription;
    }
    clsid = serverClsid;
    if (withIcon) {
      std::string icon;
      ReadText(server, "Icon", kIconLimit, icon);
      // The icon is given as module and bitmap number: "srv.dll,102" gives srv.dll and 102.
      // Without a comma, substr takes the whole text as the module and the number is 0.
      const size_t comma = icon.find(',');
      m_strIconModule = icon.substr(0, comma);
      m_nIconBitmapId = comma == std::string::npos ? 0 : std::atoi(icon.c_str() + comma + 1);
    }
    return 1;
  }
  return 0;
}

// The number follows kProfileName without padding, the form GetCurrentProfile parses back.
void CDbgSrvReg::SetCurrentProfile(int n) { SetCurrentProfile(platform::Format("%s%d", kProfileName, n).c_str()); }

void CDbgSrvReg::SetCurrentProfile(const char* keyName) {
  BasicInitProf();
  m_strUserKey += keyName ? keyName : "";
}

// Finds kProfileName anywhere in the text and reads the digits behind it. Without digits atoi
// gives 0, so such a name counts as profile 0; a null text or one without kProfileName gives
// kNoProfile.
int CDbgSrvReg::GetCurrentProfile(const char* keyName) {
  const char* found = keyName ? std::strstr(keyName, kProfileName) : nullptr;
  if (!found) return kNoProfile;
  return std::atoi(found + std::strlen(kProfileName));
}

int CDbgSrvReg::InitFromFromUserPart(const char* profileKeyName) {
  SetCurrentProfile(profileKeyName);
  return ReadFromUserPart();
}

// m_dwLoadFlag changes only when the value could be read; a failure keeps the previous flag.
int CDbgSrvReg::ReadUserFlag() {
  CRegKeyMan key;
  if (key.OpenKey(HKEY_CURRENT_USER, m_strUserKey.c_str(), FALSE) != 0) return 0;
  ULONG flag = 0;
  if (key.GetDwordValue(kLoadFlag, flag) != 0) return 0;
  m_dwLoadFlag = flag;
  return 1;
}

int CDbgSrvReg::WriteUserFlag() {
  CRegKeyMan key;
  if (key.OpenKey(HKEY_CURRENT_USER, m_strUserKey.c_str(), TRUE) != 0) return 0;
  return key.SetDwordValue(kLoadFlag, m_dwLoadFlag) == 0 ? 1 : 0;
}

// Reads the stored flag first, so the bits are added to what the registry holds and not to this
// object's older copy: 8 added to a stored 1 writes 9.
int CDbgSrvReg::ChangeUserFlag(DWORD bits) {
  if (!ReadUserFlag()) return 0;
  m_dwLoadFlag |= bits;
  return WriteUserFlag();
}

ULONG CDbgSrvReg::ReadLoadFlag(const char* keyName) {
  CRegKeyMan key;
  ULONG flag = 0;
  // All bits set stands for a flag that cannot be read; it differs from 1, so
  // LoadNextProfileWaitForLoading passes such a profile over.
  if (key.OpenKey(HKEY_CURRENT_USER, ProfileKeyPath(keyName ? keyName : "").c_str(), FALSE) != 0 ||
      key.GetDwordValue(kLoadFlag, flag) != 0)
    return 0xFFFFFFFF;
  return flag;
}

// Marks each profile number found as a bit in a 32-bit mask and returns the lowest clear one.
// Profiles 0, 1 and 3 give the mask 11, so the answer is 2. When the base key cannot be opened,
// the mask stays 0 and so does the answer.
ULONG CDbgSrvReg::FindEmptyProfile() {
  uint32_t taken = 0;
  CRegKeyMan key;
  if (key.OpenKey(HKEY_CURRENT_USER, kBasePath, FALSE) == 0) {
    key.ResetKeyEnum();
    char name[kSubKeyNameLimit + 1] = {};
    while (key.GetNextKeyName(name, sizeof name) == 0) {
      // The remainder keeps the shift within the mask; number 35 marks bit 3.
      if (std::strstr(name, kProfileName)) taken |= 1u << (static_cast<uint32_t>(GetCurrentProfile(name)) % 32);
    }
  }
  for (ULONG n = 0; n < 32; ++n)
    if (!(taken & (1u << n))) return n;
  return kNoProfile;
}

int CDbgSrvReg::CreateNewUserProfileToLoad() {
  const ULONG n = FindEmptyProfile();
  if (n == kNoProfile) return 0;
  SetCurrentProfile(static_cast<int>(n));
  // The value LoadNextProfileWaitForLoading looks for: the profile is written and no server has
  // been created from it yet.
  m_dwLoadFlag = 1;
  return WriteToUserPart();
}

int CDbgSrvReg::WriteServerUserCfg(CRegKeyMan& key, const char* subKey, const std::string& name,
                                   const std::string& description, const GUID& clsid, const std::string& path) {
  CRegKeyMan server;
  if (server.OpenKey(&key, subKey, TRUE) != 0) return 0;
  // The class id goes into the key's default value, where ReadClsid looks for it.
  if (server.SetSzValue("Server", name.c_str()) != 0 || server.SetSzValue("Description", description.c_str()) != 0 ||
      server.SetCLSID("", clsid) != 0)
    return 0;
  // An empty path writes no ConfigPath value and is not a failure.
  if (!path.empty() && server.SetSzValue("ConfigPath", path.c_str()) != 0) return 0;
  return 1;
}

int CDbgSrvReg::WriteToUserPart() {
  CRegKeyMan key;
  if (key.OpenKey(HKEY_CURRENT_USER, m_strUserKey.c_str(), TRUE) != 0) return 0;
  if (!WriteServerUserCfg(key, kDebugServer, m_strDbgSrvName, m_strDbgSrvDescr, m_clsidDbgSrv, m_strAltCfgPath) ||
      !WriteServerUserCfg(key, kArchServer, m_strArchSrvName, m_strArchSrvDescr, m_clsidArchSrv, "") ||
      !WriteServerUserCfg(key, kSymbolEngine, m_strSymEngineName, m_strSymEngineDescr, m_clsidSymEngine, "") ||
      key.SetSzValue("Description", m_strCfgName.c_str()) != 0)
    return 0;
  if (m_bWspRegistered)
    m_bWspRegistered = key.SetDwordValue(kRotId, m_dwWspCookie) == 0 && key.SetCLSID(kRotClsid, m_clsidWsp) == 0;
  // The flag comes last, so a new profile is not seen as waiting before its servers and
  // description are in place.
  return WriteUserFlag();
}

int CDbgSrvReg::ReadServerUserCfg(CRegKeyMan& key, const char* subKey, std::string& name, std::string& description,
                                  GUID& clsid, std::string& /*path*/) {
  CRegKeyMan server;
  std::string text;
  // The class id's own text is kept as well, because it forms the registry paths looked up below.
  if (server.OpenKey(&key, subKey, FALSE) != 0 || !ReadClsid(server, clsid, &text)) return 0;
  // The class's registered name and ProgID: the registration is the truth, not the profile.
  if (!platform::ReadClassesRootText("CLSID\\" + text, &description)) description.clear();
  if (!platform::ReadClassesRootText("CLSID\\" + text + "\\ProgID", &name)) name.clear();
  return 1;
}

int CDbgSrvReg::ReadFromUserPart() {
  CRegKeyMan key;
  if (key.OpenKey(HKEY_CURRENT_USER, m_strUserKey.c_str(), FALSE) != 0) return 0;
  if (!ReadServerUserCfg(key, kDebugServer, m_strDbgSrvName, m_strDbgSrvDescr, m_clsidDbgSrv, m_strAltCfgPath) ||
      !ReadServerUserCfg(key, kArchServer, m_strArchSrvName, m_strArchSrvDescr, m_clsidArchSrv, m_strAltCfgPath) ||
      !ReadServerUserCfg(key, kSymbolEngine, m_strSymEngineName, m_strSymEngineDescr, m_clsidSymEngine,
                         m_strAltCfgPath) ||
      !ReadText(key, "Description", kValueTextLimit, m_strCfgName))
    return 0;
  // Read into locals, so that the cookie and class id members change only when both values are
  // present; a profile without them is still valid.
  ULONG cookie = 0;
  GUID clsid{};
  m_bWspRegistered = key.GetDwordValue(kRotId, cookie) == 0 && key.GetCLSID(kRotClsid, &clsid) == 0;
  if (m_bWspRegistered) {
    m_dwWspCookie = cookie;
    m_clsidWsp = clsid;
  }
  // A profile without a readable load flag counts as unreadable, even when everything else was
  // found.
  return ReadUserFlag();
}

void CDbgSrvReg::DeleteUserCfg() {
  // Guards the deletions below, which may only strike a numbered profile key.
  if (static_cast<ULONG>(GetCurrentProfile()) == kNoProfile) return;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, m_strUserKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    // RegDeleteKey refuses a key that still has sub-keys, so the three server keys go before the
    // profile itself.
    for (const char* sub : {kDebugServer, kArchServer, kSymbolEngine}) RegDeleteKey(key, sub);
    RegCloseKey(key);
  }
  RegDeleteKey(HKEY_CURRENT_USER, m_strUserKey.c_str());
  m_strUserKey.clear();
}

int CDbgSrvReg::FillListBox(CListBox& list) const { return list.AddString(m_strCfgName.c_str()); }

int CDbgSrvReg::AddDebugServerLargeIconToList(CImageList& list, ULONG maskColour) {
  m_nImageListIndex = -1;
  if (m_nIconBitmapId == -1) return 0;
  // The module comes from the registry: only its resources are read.
  HMODULE module = LoadLibraryEx(m_strIconModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  CBitmap bitmap;
  if (bitmap.LoadBitmap(module, static_cast<UINT>(m_nIconBitmapId))) m_nImageListIndex = list.Add(&bitmap, maskColour);
  // The image list has made its own copy of the picture, so the bitmap and then its module can go.
  bitmap.DeleteObject();
  FreeLibrary(module);
  if (m_nImageListIndex < 0) m_nImageListIndex = -1;
  return m_nImageListIndex != -1 ? 1 : 0;
}

// ---- CDbgSrvRegCollection ----

const char* const CDbgSrvRegCollection::m_lpszPossibleDbgCfg[3] = {"Zircel Debugger", "PVX/DMA Debugger",
                                                                   "QZV OstrelX Debugger"};

CDbgSrvRegCollection::CDbgSrvRegCollection()
    : m_largeIcons(std::make_unique<CImageList>()), m_smallIcons(std::make_unique<CImageList>()) {
  // The table's order becomes the index order of operator[]; a candidate lacking one of its three
  // servers is dropped, which shifts the later ones down.
  for (const char* name : m_lpszPossibleDbgCfg) {
    auto configuration = std::make_unique<CDbgSrvReg>(HKEY_LOCAL_MACHINE, name);
    if (configuration->IsValidCfg()) m_list.push_back(std::move(configuration));
  }
}

CDbgSrvRegCollection::~CDbgSrvRegCollection() {
  DeleteDebuggerConfigurations();
  ClearImageList();
}

// Adds the names in index order and returns the number of configurations, not the result of the
// list box.
int CDbgSrvRegCollection::FillListBox(CListBox& list) const {
  for (const auto& configuration : m_list) configuration->FillListBox(list);
  return NoOfConfigurations();
}

// Loads the icons on first use, recognised by the missing handle. The colour matters only for that
// load; later calls get the existing list whatever colour they pass, until ClearImageList empties
// it.
CImageList& CDbgSrvRegCollection::GetLargeIconList(ULONG maskColour) {
  if (!m_largeIcons->GetSafeHandle()) LoadLargeImageList(maskColour);
  return *m_largeIcons;
}

void CDbgSrvRegCollection::ClearImageList() {
  m_largeIcons->DeleteImageList();
  m_smallIcons->DeleteImageList();
}

int CDbgSrvRegCollection::LoadLargeImageList(ULONG maskColour) {
  m_largeIcons->DeleteImageList();
  if (!m_largeIcons->Create(32, 32, ILC_COLOR24 | ILC_MASK, NoOfConfigurations(), 1)) return 0;
  // One missing icon turns the result to 0, but the remaining icons are still added. A
  // configuration without an icon takes no place in the list, so image positions can differ from
  // configuration indexes.
  int all = 1;
  for (const auto& configuration : m_list) {
    if (!configuration->AddDebugServerLargeIconToList(*m_largeIcons, maskColour)) all = 0;
  }
  return all;
}

CDbgSrvReg* CDbgSrvRegCollection::operator[](int index) const {
  if (index < 0 || index >= NoOfConfigurations()) return nullptr;
  return m_list[static_cast<size_t>(index)].get();
}

CDbgSrvReg* CDbgSrvRegCollection::operator[](const char* name) const {
  int position = -1;
  return GetDebugSrvCfgByName(name, position);
}

// Compares names exactly, including case. The position is -1 whenever null is returned, which
// SetActiveDebugger relies on for its index.
CDbgSrvReg* CDbgSrvRegCollection::GetDebugSrvCfgByName(const char* name, int& position) const {
  position = -1;
  if (!name) return nullptr;
  for (int i = 0; i < NoOfConfigurations(); ++i) {
    if (std::strcmp(m_list[static_cast<size_t>(i)]->GetCfgName(), name) == 0) {
      position = i;
      return m_list[static_cast<size_t>(i)].get();
    }
  }
  return nullptr;
}

// Follows the master names until a configuration needs no master, which gives 1. A null or unknown
// name anywhere in the chain gives 0. If A needs B and B needs A, the second insertion of A fails
// and ends the loop with 0.
int CDbgSrvRegCollection::IsValidConfiguration(const char* name) const {
  std::set<std::string> visited;
  const CDbgSrvReg* configuration = (*this)[name];
  while (configuration) {
    if (!visited.insert(configuration->GetCfgName()).second) return 0;  // a cycle
    if (!configuration->MasterDbgNeeded()) return 1;
    configuration = (*this)[configuration->GetMasterDbgCfg()];
  }
  return 0;
}

int CDbgSrvRegCollection::SetActiveDebugger(const char* name) {
  // Reset before the check, so a rejected name leaves no active configuration instead of the
  // previous one.
  m_active = -1;
  if (!IsValidConfiguration(name)) return 0;
  GetDebugSrvCfgByName(name, m_active);
  return 1;
}

const char* CDbgSrvRegCollection::GetDebugSrvName() const {
  const CDbgSrvReg* active = GetDbgCfg();
  return active ? active->GetDbgSrvName() : nullptr;
}

const char* CDbgSrvRegCollection::GetMasterDbgCfg() const {
  const CDbgSrvReg* active = GetDbgCfg();
  return active ? active->GetMasterDbgCfg() : nullptr;
}

int CDbgSrvRegCollection::MasterDbgNeeded() const {
  const CDbgSrvReg* active = GetDbgCfg();
  return active && active->MasterDbgNeeded() ? 1 : 0;
}

// The list owns the configurations, so pointers obtained from operator[] or GetDebugSrvCfgByName
// are invalid afterwards; the active index is reset with them.
void CDbgSrvRegCollection::DeleteDebuggerConfigurations() {
  m_list.clear();
  m_active = -1;
}

// ---- CDbgSrvRegLoad ----

CDbgSrvRegLoad::~CDbgSrvRegLoad() {
  // Each field is set to null before its Release, because Release can run foreign code that comes
  // back to this object. The debug server goes last.
  for (IUnknown** held : {&m_pWorkspace, &m_pSymEngine, &m_pArchSrv, &m_pDbgSrv}) {
    if (IUnknown* object = *held) {
      *held = nullptr;
      object->Release();
    }
  }
}

// With an outer object the server is aggregated, and COM then accepts only IID_IUnknown as the
// requested interface. LoadAggregatedServer asks for just that; LoadDbgServer asks for another
// interface and therefore needs m_pOuter to be null.
HRESULT CDbgSrvRegLoad::LoadServer(const GUID& clsid, const GUID& iid, IUnknown** object) {
  return CoCreateInstance(clsid, m_pOuter, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object));
}

void CDbgSrvRegLoad::RevokeWorkspace() {
  RevokeActiveObject(m_dwWspCookie, nullptr);
  m_bWspRegistered = 0;
}

HRESULT CDbgSrvRegLoad::InsertWspIntoROT(const GUID& clsid, IUnknown* workspace) {
  // Only one cookie is kept, so the earlier entry must go before its cookie is overwritten.
  if (m_bWspRegistered) RevokeWorkspace();
  DWORD cookie = 0;
  // A strong registration holds a reference of its own, which keeps the workspace alive until
  // RevokeWorkspace.
  const HRESULT hr = RegisterActiveObject(workspace, clsid, ACTIVEOBJECT_STRONG, &cookie);
  if (SUCCEEDED(hr)) {
    m_clsidWsp = clsid;
    m_dwWspCookie = cookie;
    m_bWspRegistered = 1;
  }
  return hr;
}

HRESULT CDbgSrvRegLoad::LoadDbgServer() {
  // The profile is written before the server is created, so it can already be found during
  // creation. It also records the workspace entry, so InsertWspIntoROT has to be called
  // beforehand.
  if (!CreateNewUserProfileToLoad()) return E_INVALIDARG;
  if (m_pDbgSrv) {
    m_pDbgSrv->Release();
    m_pDbgSrv = nullptr;
  }
  const HRESULT hr = LoadServer(m_clsidDbgSrv, IID_IZEBDebugServer, &m_pDbgSrv);
  if (FAILED(hr)) {
    m_pDbgSrv = nullptr;
    // Without a debug server nobody is to pick the profile up, so it is removed again.
    DeleteUserCfg();
  }
  // Taken over by the debug server, or left behind by one that failed: no longer offered.
  if (m_bWspRegistered) RevokeWorkspace();
  return hr;
}

void CDbgSrvRegLoad::ReleaseDbgSrv() {
  if (IUnknown* server = m_pDbgSrv) {
    m_pDbgSrv = nullptr;
    server->Release();
  }
  // Runs even when no server was held, so a profile left from an earlier load goes as well.
  DeleteUserCfg();
}

// Lets go of what LoadAggregatedServer obtained; the debug server and the profile stay.
void CDbgSrvRegLoad::RelaseAggregatedServer() {
  for (IUnknown** held : {&m_pSymEngine, &m_pArchSrv, &m_pWorkspace}) {
    if (IUnknown* object = *held) {
      *held = nullptr;
      object->Release();
    }
  }
}

HRESULT CDbgSrvRegLoad::LoadAggregatedServer() {
  if (m_pSymEngine) {
    m_pSymEngine->Release();
    m_pSymEngine = nullptr;
  }
  HRESULT hr = LoadServer(m_clsidSymEngine, IID_IUnknown, &m_pSymEngine);
  if (SUCCEEDED(hr)) {
    // A flag that cannot be written gives E_FAIL, yet the architecture server is still tried and
    // its success does not clear the error. The objects created so far stay held.
    if (!ChangeUserFlag(kSymbolEngineCreated)) hr = E_FAIL;
    if (m_pArchSrv) {
      m_pArchSrv->Release();
      m_pArchSrv = nullptr;
    }
    const HRESULT arch = LoadServer(m_clsidArchSrv, IID_IUnknown, &m_pArchSrv);
    if (FAILED(arch))
      hr = arch;
    else if (!ChangeUserFlag(kArchServerCreated))
      hr = E_FAIL;
  }
  if (!m_bWspRegistered) return hr;
  // The workspace is optional: when the lookup fails, the result of the server loading is returned
  // unchanged.
  IUnknown* workspace = nullptr;
  if (FAILED(GetActiveObject(m_clsidWsp, nullptr, &workspace)) || !workspace) return hr;
  // The lookup's reference becomes the one this object keeps.
  if (m_pWorkspace) m_pWorkspace->Release();
  m_pWorkspace = workspace;
  // Revoked only after this object has its own reference, since the table's strong entry may have
  // held the last other one.
  RevokeWorkspace();
  return hr;
}

HRESULT CDbgSrvRegLoad::LoadNextProfileWaitForLoading(IUnknown* outer) {
  // Stays the result when no waiting profile can be read.
  HRESULT result = E_INVALIDARG;
  CRegKeyMan profiles;
  if (profiles.OpenKey(HKEY_CURRENT_USER, kBasePath, FALSE) != 0) return result;
  profiles.ResetKeyEnum();
  char name[kSubKeyNameLimit + 1] = {};
  while (profiles.GetNextKeyName(name, sizeof name) == 0) {
    // Only a flag of exactly 1 qualifies; a profile already carrying bit 8 or 4 has been started
    // on and is passed over.
    if (static_cast<ULONG>(GetCurrentProfile(name)) == kNoProfile || ReadLoadFlag(name) != 1) continue;
    SetOuterUnknown(outer);
    SetCurrentProfile(name);
    m_bValid = ReadFromUserPart();
    if (!m_bValid) continue;
    // Works on the class ids and workspace entry just read from the profile. After a failure the
    // search goes on, so the result is that of the last profile tried; the first success ends it.
    result = LoadAggregatedServer();
    if (SUCCEEDED(result)) {
      DeleteUserCfg();
      break;
    }
  }
  return result;
}
