/*
 * Loads one processor core from configuration storage, links it to its master or slave cores, and
 * answers queries about it through a plain COM interface and a dispatch interface. Init has to run
 * first: it stores the back pointers, opens the family and type entries, then the protocol, and
 * finally resolves the master. Later lookups go from the specific to the general, with the
 * configuration key first where it takes part, then the controller's description, the type entry
 * and the family entry. Changes are written to the configuration key. Master and slaves hold raw
 * pointers to each other, so Deinit must undo both sides before a core goes away.
 */
#include "components/targbase/CoreInfo.h"

#include <algorithm>
#include <cstdio>

#include "components/targbase/InfoObject.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/McuList.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargbaseMessages.h"
#include "framework/header/ComponentResources.h"

using InfoObject::ArgError;
using InfoObject::Call;
using InfoObject::ReturnText;
using InfoObject::Text;

namespace {

// Each failed lookup has its own code, so an internal error tells which entry was absent: the
// first three belong to the steps of Init in order, kNoProtocolsKey to OpenProtocol, and the
// component codes are passed into ComponentGuid.
constexpr DWORD kNoCoresKey = 0x0100000A;
constexpr DWORD kNoCoreFamilyKey = 0x0100000B;
constexpr DWORD kNoCoreTypeKey = 0x0100000C;
constexpr DWORD kNoWordSize = 0x0100000E;
constexpr DWORD kNoDbgSrv = 0x0100000F;
constexpr DWORD kNoArchSrv = 0x01000010;
constexpr DWORD kNoSymEng = 0x01000011;
constexpr DWORD kNoTargIntf = 0x01000012;
constexpr DWORD kNoProtocolsKey = 0x01000013;

using InfoObject::kWarning;

// The first element of a comma list, trimmed.
std::string FirstElement(const std::string& list) {
  const std::vector<std::string> elements = SplitMcuList(list);
  // An empty list has to be caught here, because front() on an empty vector is undefined. Callers
  // see the empty string as "nothing named".
  return elements.empty() ? std::string() : elements.front();
}

}  // namespace

// The methods are taken through DIZEBCoreInfo and not through CoZEBCoreInfo, because the class
// also has overloads of the same names for the other interface, such as IsEnabled() next to
// IsEnabled(LONG*).
KRV_DISPATCH_TABLE(DIZEBCoreInfo) {
  using D = DIZEBCoreInfo;
  // The numbers are dispatch ids that late-bound clients may have stored, so an entry must keep
  // its id. The gaps at 14, 23 and 31 are not free for closing up. The table is built once, on the
  // first call.
  static const platform::DispatchTable table{
      platform::DispMethod("GetName", 1, &D::GetName),
      platform::DispMethod("GetType", 2, &D::GetType),
      platform::DispMethod("GetFamily", 3, &D::GetFamily),
      platform::DispMethod("GetDescription", 4, &D::GetDescription),
      platform::DispMethod("IsEnabled", 5, &D::IsEnabled),
      platform::DispMethod("SetEnabled", 6, &D::SetEnabled),
      platform::DispMethod("GetWordSize", 7, &D::GetWordSize),
      platform::DispMethod("GetProtName", 8, &D::GetProtName),
      platform::DispMethod("SetProtocol", 9, &D::SetProtocol),
      platform::DispMethod("GetProtDescription", 10, &D::GetProtDescription),
      platform::DispMethod("IsMasterCore", 11, &D::IsMasterCore),
      platform::DispMethod("GetNumOfSlaves", 12, &D::GetNumOfSlaves),
      platform::DispMethod("GetSlaveInfo", 13, &D::GetSlaveInfo),
      platform::DispMethod("QueryStringEntry", 15, &D::QueryStringEntry),
      platform::DispMethod("QueryNumEntry", 16, &D::QueryNumEntry),
      platform::DispMethod("GetMcuInfo", 17, &D::GetMcuInfo),
      platform::DispMethod("GetMasterInfo", 18, &D::GetMasterInfo),
      platform::DispMethod("AddSlave", 19, &D::AddSlave),
      platform::DispMethod("RemoveSlave", 20, &D::RemoveSlave),
      platform::DispMethod("WriteStringEntry", 21, &D::WriteStringEntry),
      platform::DispMethod("WriteNumEntry", 22, &D::WriteNumEntry),
      platform::DispMethod("GetVisibleName", 24, &D::GetVisibleName),
      platform::DispMethod("GetVisibleType", 25, &D::GetVisibleType),
      platform::DispMethod("GetControllerInfo", 26, &D::GetControllerInfo),
      platform::DispMethod("GetCpuDbName", 27, &D::GetCpuDbName),
      platform::DispMethod("GetCpuDbRegCount", 28, &D::GetCpuDbRegCount),
      platform::DispMethod("GetRegAddrFromName", 29, &D::GetRegAddrFromName),
      platform::DispMethod("GetRegNameFromAddr", 30, &D::GetRegNameFromAddr),
      platform::DispMethod("GetRegInfo", 32, &D::GetRegInfo)};
  return table;
}

// FinalRelease calls Deinit too, so it can run twice for one object. The second run finds a null
// master and empty lists and changes nothing.
CoZEBCoreInfo::~CoZEBCoreInfo() { Deinit(); }

// ---- filling and emptying ----

bool CoZEBCoreInfo::Init(CoZEBTargbase* db, CoZEBMcuInfo* mcu, const CInfoStgChain& description,
                         CZEBStorageWrapper& key, bool master, const std::string& name, const std::string& family,
                         const std::string& type) {
  // The back pointers and names are set before anything can fail, because the error paths and
  // OpenProtocol read m_pOwner, m_pMcu, m_strName and m_strType.
  m_pOwner = db;
  m_pMcu = mcu;
  m_desc.CopyFrom(description);
  m_key = key;
  m_bMaster = master;
  m_strName = name;
  m_strFamily = family;
  m_strType = type;
  CZEBDiagHelper& diag = db->Diag();

  CZEBStorageWrapper cores;
  // The three keys are nested: Cores, then the family, then the type inside that family. A type is
  // therefore found only under its own family. The comma expression reports the error and then
  // returns false.
  if (!db->GetTypesStorage().OpenKey("Cores", FALSE, cores) || !cores.IsValid())
    return diag.InternalError(kNoCoresKey, nullptr), false;
  if (!cores.OpenKey(family.c_str(), FALSE, m_familyEntry) || !m_familyEntry.IsValid())
    return diag.InternalError(kNoCoreFamilyKey, nullptr), false;
  if (!m_familyEntry.OpenKey(type.c_str(), FALSE, m_typeEntry) || !m_typeEntry.IsValid())
    return diag.InternalError(kNoCoreTypeKey, nullptr), false;

  std::string protocol;
  // A missing or empty Protocol is no error, since a slave can still take over its master's in
  // ResolveMaster. A named protocol that cannot be opened ends Init before Enabled is read, so a
  // freshly created core stays disabled.
  if (m_key.ReadString("Protocol", protocol) && !protocol.empty() && !OpenProtocol(protocol)) return false;
  m_bEnabled = m_key.ReadFlag("Enabled", 0) != 0;
  // This must follow the protocol step: ResolveMaster copies the master's protocol just when
  // m_strProtocol is still empty, so a core's own setting wins.
  if (!m_bMaster) ResolveMaster();
  if (!m_familyEntry.ReadLong("WordSize", m_dwWordSize, 0)) return diag.InternalError(kNoWordSize, nullptr), false;

  m_strVisibleName.clear();
  // The first source that has the entry wins: configuration, description, then type entry. An
  // entry that is present but empty also ends the search.
  if (!m_key.ReadString("VisibleName", m_strVisibleName) && !m_desc.ReadString("VisibleName", m_strVisibleName))
    m_typeEntry.ReadString("VisibleName", m_strVisibleName);
  // A visible name that the controller already resolves to a core would make lookups by name
  // ambiguous. It is dropped, and GetVisibleName then shows m_strName. The warning depends on the
  // log level, the clearing does not.
  if (!m_strVisibleName.empty() && mcu->FindCore(m_strVisibleName)) {
    if (diag.IsLogLevel(10))
      diag.LevelPrintf(kWarning, "Core '%s': Visible core name '%s' is not unique !", name.c_str(),
                       m_strVisibleName.c_str());
    m_strVisibleName.clear();
  }
  m_typeEntry.ReadString("VisibleType", m_strVisibleType);
  // The full name is a cache that GetVisibleName fills on demand. It is emptied here because the
  // visible name it was built from may have changed.
  m_strFullVisibleName.clear();

  // Reads a number under its main entry name and, if that is absent, under the alternative one.
  // With no MultiCoreIndex but BsCoreIdx = 2, for example, the index becomes 2. The main entry
  // wins when both exist.
  auto layout = [&](const char* entry, const char* alternative, ULONG& field, ULONG defaultValue) {
    if (!m_desc.ReadLong(entry, field, defaultValue) && alternative) m_desc.ReadLong(alternative, field, defaultValue);
  };
  layout("MultiCoreIndex", "BsCoreIdx", m_dwMultiCoreIndex, 0);
  layout("CodeRamSize", nullptr, m_dwCodeRamSize, 0);
  layout("CodeRamStartLocal", nullptr, m_dwCodeRamStartLocal, kNoStart);
  layout("CodeRamStartGlobal", "PsprBaseAddr", m_dwCodeRamStartGlobal, kNoStart);
  layout("DataRamSize", nullptr, m_dwDataRamSize, 0);
  layout("DataRamStartLocal", nullptr, m_dwDataRamStartLocal, kNoStart);
  layout("DataRamStartGlobal", "DsprBaseAddr", m_dwDataRamStartGlobal, kNoStart);
  return true;
}

// Returns the core to the unloaded state that other methods recognise by a null m_pOwner.
// m_strProtocol and m_key are left as they are, which is why SetProtocol clears the protocol name
// itself.
void CoZEBCoreInfo::Deinit() {
  m_bEnabled = false;
  m_dwWordSize = 0;
  // Both directions are cut: this core leaves its master's list, and each slave forgets this core.
  // The links hold no references, so one left behind would dangle once the object is destroyed.
  DetachFromMaster();
  for (CoZEBCoreInfo* slave : m_slaves) slave->m_pMaster = nullptr;
  m_slaves.clear();
  m_typeEntry.Destroy();
  m_familyEntry.Destroy();
  m_desc.Clear();
  m_strName.clear();
  m_strFamily.clear();
  m_strType.clear();
  m_strVisibleName.clear();
  m_strVisibleType.clear();
  m_strFullVisibleName.clear();
  m_pMcu = nullptr;
  m_pOwner = nullptr;
}

void CoZEBCoreInfo::DetachFromMaster() {
  if (!m_pMaster) return;
  auto& list = m_pMaster->m_slaves;
  // The erase-remove pair takes out each occurrence of this core and keeps the order of the
  // others, but slaves behind it move down by one index in GetSlaveInfo.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_pMaster = nullptr;
}

bool CoZEBCoreInfo::OpenProtocol(const std::string& name) {
  CZEBDiagHelper& diag = m_pOwner->Diag();
  // The name is kept even if the lookups below fail, so Protocol() still gives the configured
  // name.
  m_strProtocol = name;
  // The old entries are dropped first. Otherwise a failure below would leave ComponentGuid reading
  // the target interface of the previous protocol.
  m_protocolEntry.Destroy();
  m_protocolTypeEntry.Destroy();
  CZEBStorageWrapper protocols;
  if (!m_pOwner->GetTypesStorage().OpenKey("Protocols", FALSE, protocols) || !protocols.IsValid())
    return diag.InternalError(kNoProtocolsKey, nullptr), false;
  // A missing Protocols key is an internal error, while an unknown protocol name comes from the
  // configuration and is reported with the controller, core and protocol names.
  if (!protocols.OpenKey(name.c_str(), FALSE, m_protocolEntry) || !m_protocolEntry.IsValid()) {
    diag.FormatResourceError(IDS_TARGBASE_UNKNOWN_PROTOCOL, E_FAIL, 0, m_pMcu->Name().c_str(), m_strName.c_str(),
                             name.c_str());
    return false;
  }
  // The sub-key for this core type is optional. Without it ComponentGuid falls back to the
  // protocol's own TargIntf entry.
  if (!m_protocolEntry.OpenKey(m_strType.c_str(), FALSE, m_protocolTypeEntry)) m_protocolTypeEntry.Destroy();
  return true;
}

// Finds the master in three steps: the configured Master entry, else the first element of the
// Masters list, then a lookup in the controller. The link is set on both sides or, on failure, on
// neither. A slave can only be linked to a master that FindMasterCore already returns at this
// moment.
void CoZEBCoreInfo::ResolveMaster() {
  DetachFromMaster();
  std::string name;
  if (m_key.ReadString("Master", name) && !name.empty()) {
    // Any configured name that begins with these five characters is replaced: "Dravo" and "Dravo2"
    // both become "Core". A shorter string such as "Drav" does not match.
    if (name.compare(0, 5, "Dravo") == 0) name = "Core";
  } else {
    std::string list;
    GetMasterList(list);
    name = FirstElement(list);
  }
  CoZEBCoreInfo* master = name.empty() ? nullptr : m_pMcu->FindMasterCore(name);
  // A core must not become its own master. That case is handled like a name that was not found.
  if (master == this) master = nullptr;
  if (!master) {
    // In edit mode the core stays unlinked without a message. SetEnabled(true) will still refuse
    // it until a master is set.
    if (!m_pOwner->IsEditMode())
      m_pOwner->Diag().FormatResourceError(IDS_TARGBASE_INVALID_MASTER, E_FAIL, 0, name.c_str());
    return;
  }
  m_pMaster = master;
  if (std::find(master->m_slaves.begin(), master->m_slaves.end(), this) == master->m_slaves.end())
    master->m_slaves.push_back(this);
  // The inherited protocol is opened for this core's own type but not written to the
  // configuration. An unusable one is reported by OpenProtocol and does not undo the link.
  if (m_strProtocol.empty() && !master->m_strProtocol.empty()) OpenProtocol(master->m_strProtocol);
}

// ---- the editor's operations ----

HRESULT CoZEBCoreInfo::Report(UINT id, const char* argument) {
  if (m_pOwner) return m_pOwner->Diag().FormatResourceError(id, E_FAIL, 0, argument);
  std::string format;
  ZEBHeader::LoadComponentString(id, format);
  char text[256];
  // The resource text serves as the format and takes the one string argument. The result is cut at
  // 255 characters plus the terminating null.
  snprintf(text, sizeof text, format.c_str(), argument);
  return platform::ReportError(E_FAIL, CoZEBTargbase::kName, text);
}

// All refusals come before the first change, so a refused call leaves the configuration and the
// flag as they were. A slave needs a linked and enabled master. A master needs a protocol unless
// its family is "Bravel", and it can be disabled only once its slaves are. Disabling a slave has
// no condition.
bool CoZEBCoreInfo::SetEnabled(bool enabled) {
  if (enabled) {
    if (!m_bMaster && !m_pMaster) return Report(IDS_TARGBASE_NO_MASTER, m_strName.c_str()), false;
    if (m_pMaster && !m_pMaster->m_bEnabled) return Report(IDS_TARGBASE_MASTER_DISABLED, m_strName.c_str()), false;
    if (m_bMaster && m_strProtocol.empty() && m_strFamily != "Bravel")
      return Report(IDS_TARGBASE_NO_PROTOCOL, m_strName.c_str()), false;
    // The controller is switched on only after the checks above, so a refused core does not enable
    // it as a side effect.
    if (m_pMcu && !m_pMcu->Enabled()) m_pMcu->SetEnabled(true, true);
  } else if (m_bMaster) {
    std::string names;
    // Collects the enabled slaves for the message. If A and C are enabled and B is not, the text
    // is "A, C"; an empty string means nothing blocks the change.
    for (CoZEBCoreInfo* slave : m_slaves)
      if (slave->m_bEnabled) names += (names.empty() ? "" : ", ") + slave->m_strName;
    if (!names.empty()) return Report(IDS_TARGBASE_SLAVES_ENABLED, names.c_str()), false;
  }
  m_key.WriteFlag("Enabled", enabled ? 1 : 0);
  m_bEnabled = enabled;
  return true;
}

// The entry is written first because ResolveMaster reads the name back from the key. An empty name
// does not mean "no master": ResolveMaster then takes the first element of the Masters list.
void CoZEBCoreInfo::SetMaster(const std::string& name) {
  m_key.WriteString("Master", name.c_str());
  DetachFromMaster();
  ResolveMaster();
}

// Writes the new protocol and reloads the whole core through Deinit and Init, so everything
// derived from the protocol is read again. A false result means Init failed, after the new name
// was already written.
bool CoZEBCoreInfo::SetProtocol(const std::string& name) {
  m_key.WriteString("Protocol", name.c_str());
  // These references keep the database and the controller alive during the reload, as m_pOwner and
  // m_pMcu hold none.
  platform::ComPtr<IZEBTargbase> db(m_pOwner);
  platform::ComPtr<IZEBMcuInfo> mcu(m_pMcu);
  CoZEBTargbase* owner = m_pOwner;
  CoZEBMcuInfo* controller = m_pMcu;
  // Deinit clears the description and the strings, and Init takes its arguments by reference. They
  // must therefore be copied first; passing the members would hand Init emptied values.
  CInfoStgChain description;
  description.CopyFrom(m_desc);
  CZEBStorageWrapper key = m_key;
  const bool master = m_bMaster;
  const std::string coreName = m_strName, family = m_strFamily, type = m_strType;
  // Deinit lets the slaves go; the core stays their master, so they are linked again.
  const std::vector<CoZEBCoreInfo*> slaves = m_slaves;
  Deinit();
  // Init sets the protocol name just when the key has a non-empty one. Without this line an empty
  // new name would leave the old protocol in place.
  m_strProtocol.clear();
  const bool ok = Init(owner, controller, description, key, master, coreName, family, type);
  for (CoZEBCoreInfo* slave : slaves) {
    slave->m_pMaster = this;
    m_slaves.push_back(slave);
  }
  return ok;
}

// Offers the protocols from the description that are usable here: known in the types storage, with
// an installed target interface, a description and no Hidden flag. The lister is cleared even when
// the call fails, and true can mean an empty list.
bool CoZEBCoreInfo::ListProtocols(IProtocolLister& lister) {
  lister.Clear();
  if (!m_pOwner) return false;
  std::string list;
  if (!m_desc.ReadString("Protocols", list)) return false;
  CZEBStorageWrapper protocols;
  m_pOwner->GetTypesStorage().OpenKey("Protocols", FALSE, protocols);
  int index = 0;
  for (std::string name : SplitMcuList(list)) {
    // Names are limited to 31 characters before the lookup, so a longer name is searched for and
    // listed in its cut form.
    if (name.size() > 31) name.resize(31);
    CZEBStorageWrapper key;
    std::string targIntf, description;
    if (!protocols.IsValid() || !protocols.OpenKey(name.c_str(), FALSE, key) || !key.IsValid()) continue;
    if (!key.ReadString("TargIntf", targIntf) || !CTargbaseConfig::IsProtocolListInstalled(targIntf)) continue;
    if (!key.ReadString("Description", description)) continue;
    const int canSetup = key.ReadFlag("CanSetup", 0);
    if (key.ReadFlag("Hidden", 0)) continue;
    // The index advances only for protocols that are added. If the second of three is hidden, the
    // first gets 0 and the third gets 1.
    lister.Add(index++, name, description, canSetup != 0);
  }
  return true;
}

bool CoZEBCoreInfo::GetProtocolTargIntf(const std::string& protocol, std::string& progIds) {
  CZEBStorageWrapper protocols, key;
  return m_pOwner && m_pOwner->GetTypesStorage().OpenKey("Protocols", FALSE, protocols) && protocols.IsValid() &&
         protocols.OpenKey(protocol.c_str(), FALSE, key) && key.IsValid() && key.ReadString("TargIntf", progIds);
}

// The description overrides the type entry, which overrides the family entry. The lists are not
// merged.
bool CoZEBCoreInfo::GetMasterList(std::string& list) {
  return m_desc.ReadString("Masters", list) || (m_typeEntry.IsValid() && m_typeEntry.ReadString("Masters", list)) ||
         (m_familyEntry.IsValid() && m_familyEntry.ReadString("Masters", list));
}

void CoZEBCoreInfo::MarkAddOnLoaded() {
  CZEBStorageWrapper addOn;
  if (m_key.IsValid() && m_key.OpenKey("LoadedAddOn", TRUE, addOn) && addOn.IsValid()) addOn.WriteFlag("ZEBKorvan", 1);
}

// ---- IZEBQueryEntry ----



HRESULT CoZEBCoreInfo::AccPrivateInfo(BSTR name, DIZEBStorage** storage) {
  // The name "." stands for the description's own node. Other names are searched as sub-keys in
  // the description chain, then in the type entry, then in the family entry. The caller receives
  // its own reference and must release it.
  if (!storage) return ArgError(m_pOwner, E_POINTER);
  *storage = nullptr;
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    const std::string key = Text(name);
    CZEBStorageWrapper node;
    if (key == ".") {
      node = m_desc.GetNode();
    } else {
      CInfoStgChain found;
      if (m_desc.OpenKeyInChain(key.c_str(), FALSE, found))
        node = found.GetNode();
      else if (!m_typeEntry.OpenKey(key.c_str(), FALSE, node) || !node.IsValid())
        m_familyEntry.OpenKey(key.c_str(), FALSE, node);
    }
    if (!node.IsValid()) return E_FAIL;
    *storage = node.GetUnknown();
    (*storage)->AddRef();
    return S_OK;
  });
}



// ---- IZEBCoreInfo ----

#define KRV_CORE_TEXT(Member, expression)                                                           \
  HRESULT CoZEBCoreInfo::Member(BSTR* out) {                                                        \
    if (!out) return ArgError(m_pOwner, E_POINTER);                                                 \
    return Call(m_pOwner, false, [&]() -> HRESULT { return ReturnText(m_pOwner, expression, out); }); \
  }
// These getters share the null check and the guarded call. GetVisibleType falls back to the plain
// type when no visible one was read.
KRV_CORE_TEXT(GetName, m_strName)
KRV_CORE_TEXT(GetType, m_strType)
KRV_CORE_TEXT(GetFamily, m_strFamily)
KRV_CORE_TEXT(GetVisibleType, m_strVisibleType.empty() ? m_strType : m_strVisibleType)
#undef KRV_CORE_TEXT

HRESULT CoZEBCoreInfo::GetDescription(BSTR* description) {
  if (!description) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    std::string text;
    if (!m_desc.ReadString("Description", text)) return S_OK;
    return ReturnText(m_pOwner, text, description);
  });
}

// S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED() would accept a
// disabled core as well.
HRESULT CoZEBCoreInfo::IsEnabled() {
  return Call(m_pOwner, false, [&] { return m_bEnabled ? S_OK : S_FALSE; });
}

HRESULT CoZEBCoreInfo::GetWordSize(ULONG* size) {
  if (!size) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *size = m_dwWordSize;
    return S_OK;
  });
}

// Turns a ProgID entry into a class id. With enabledOnly set, a disabled core answers S_FALSE and
// clsid is not written. A missing entry is an internal error, while a ProgID that cannot be
// resolved is reported as a missing component.
HRESULT CoZEBCoreInfo::ComponentGuid(const char* entry, DWORD internalError, bool enabledOnly, GUID* clsid) {
  if (!clsid) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    if (enabledOnly && !m_bEnabled) return S_FALSE;
    std::string progIds;
    // The target interface depends on the protocol, so it is looked up in the configuration key,
    // then in the protocol's sub-key for this core type, then in the protocol itself. The other
    // components come from the type or family entry.
    const bool found = std::string(entry) == "TargIntf"
                           ? (m_key.ReadString(entry, progIds) ||
                              (m_protocolTypeEntry.IsValid() && m_protocolTypeEntry.ReadString(entry, progIds)) ||
                              (m_protocolEntry.IsValid() && m_protocolEntry.ReadString(entry, progIds)))
                           : ReadTypeOrFamily(entry, progIds);
    // A configuration may name several target interfaces; the first one serves the core.
    const std::string progId = FirstElement(progIds);
    if (!found || progId.empty()) return m_pOwner->Diag().InternalError(internalError, nullptr);
    if (!CTargbaseConfig::ProgIdToClsid(progId, *clsid))
      return m_pOwner->Diag().FormatResourceError(IDS_TARGBASE_COMPONENT_MISSING, E_FAIL, 0, progIds.c_str());
    return S_OK;
  });
}

bool CoZEBCoreInfo::ReadTypeOrFamily(const char* name, std::string& value) {
  return m_typeEntry.ReadString(name, value) || m_familyEntry.ReadString(name, value);
}

// The debug and architecture servers are withheld from a disabled core. The symbol engine and the
// target interface below are resolved for a disabled core too.
HRESULT CoZEBCoreInfo::GetDbgSrvGuid(GUID* clsid) { return ComponentGuid("DbgSrv", kNoDbgSrv, true, clsid); }
HRESULT CoZEBCoreInfo::GetArchSrvGuid(GUID* clsid) { return ComponentGuid("ArchSrv", kNoArchSrv, true, clsid); }
HRESULT CoZEBCoreInfo::GetSymEngGuid(GUID* clsid) { return ComponentGuid("SymEng", kNoSymEng, false, clsid); }
HRESULT CoZEBCoreInfo::GetTargIntfGuid(GUID* clsid) { return ComponentGuid("TargIntf", kNoTargIntf, false, clsid); }

HRESULT CoZEBCoreInfo::GetCpuDbPath(BSTR* path) {
  if (!path) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    std::string name;
    if (!m_pMcu || !m_pMcu->GetCpuDbName(name)) return E_FAIL;
    return ReturnText(m_pOwner, name, path);
  });
}

HRESULT CoZEBCoreInfo::GetProtName(BSTR* name) {
  if (!name) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    // Walks from this core up through its masters and returns the first protocol name that is set.
    // This covers a slave whose master received its protocol after the two were linked.
    for (const CoZEBCoreInfo* core = this; core; core = core->m_pMaster)
      if (!core->m_strProtocol.empty()) return ReturnText(m_pOwner, core->m_strProtocol, name);
    return S_FALSE;
  });
}

HRESULT CoZEBCoreInfo::GetProtDescription(BSTR* description) {
  if (!description) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [] { return S_OK; });
}

HRESULT CoZEBCoreInfo::IsMasterCore() { return m_bMaster ? S_OK : S_FALSE; }

HRESULT CoZEBCoreInfo::GetNumOfSlaves(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *count = m_bEnabled ? static_cast<ULONG>(m_slaves.size()) : 0;
    return *count ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBCoreInfo::GetSlaveInfo(ULONG index, IZEBCoreInfo** slave) {
  if (!slave) return ArgError(m_pOwner, E_POINTER);
  *slave = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    if (!m_bEnabled || index >= m_slaves.size()) return S_FALSE;
    return InfoObject::ReturnObject(m_slaves[index], slave);
  });
}

HRESULT CoZEBCoreInfo::GetMcuInfo(IZEBMcuInfo** mcu) {
  if (!mcu) return ArgError(m_pOwner, E_POINTER);
  *mcu = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT { return m_pMcu ? InfoObject::ReturnObject(m_pMcu, mcu) : S_FALSE; });
}

HRESULT CoZEBCoreInfo::GetMasterInfo(IZEBCoreInfo** master) {
  if (!master) return ArgError(m_pOwner, E_POINTER);
  *master = nullptr;
  return Call(m_pOwner, false,
              [&]() -> HRESULT { return m_pMaster ? InfoObject::ReturnObject(m_pMaster, master) : S_FALSE; });
}

HRESULT CoZEBCoreInfo::GetVisibleName(LONG full, BSTR* name) {
  if (!name) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    const std::string& shown = m_strVisibleName.empty() ? m_strName : m_strVisibleName;
    if (!full) return ReturnText(m_pOwner, shown, name);
    if (m_strFullVisibleName.empty()) {
      // The conditional yields a temporary string, and binding it to a const reference keeps it
      // alive to the end of the block. A controller "M" and a core "Core0" give "M.Core0"; without
      // a controller name the dot is left out too.
      const std::string& mcuName = m_pMcu ? m_pMcu->Name() : std::string();
      m_strFullVisibleName = mcuName + (mcuName.empty() ? "" : ".") + shown;
    }
    return ReturnText(m_pOwner, m_strFullVisibleName, name);
  });
}

// The field comes by reference so that it is read inside the guard and not before it. As *out
// already holds the default, a refused read still leaves the caller a defined value.
HRESULT CoZEBCoreInfo::Number(const ULONG& field, ULONG defaultValue, ULONG* out) {
  if (!out) return ArgError(m_pOwner, E_POINTER);
  *out = defaultValue;
  if (!m_pOwner) return E_FAIL;  // unloaded: as every operation; only a refusing guard answers S_FALSE
  const HRESULT hr = Call(m_pOwner, false, [&] {
    *out = field;
    return S_OK;
  });
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CoZEBCoreInfo::GetRegAddrFromName(BSTR name, ULONG* address) {
  if (!address) return ArgError(m_pOwner, E_POINTER);
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    return m_pMcu && m_pMcu->GetRegAddrFromName(Text(name), *address) ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBCoreInfo::GetRegNameFromAddr(ULONG address, BSTR* name) {
  if (!name) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    std::string text;
    if (!m_pMcu || !m_pMcu->GetRegNameFromAddr(address, text)) return S_FALSE;
    return ReturnText(m_pOwner, text, name);
  });
}

// No CPU database is attached to any controller: its information object never exists.
HRESULT CoZEBCoreInfo::GetControllerInfo(IUnknown** info) {
  if (!info) return ArgError(m_pOwner, E_POINTER);
  *info = nullptr;
  return E_FAIL;
}

// ---- DIZEBCoreInfo ----

HRESULT CoZEBCoreInfo::IsEnabled(LONG* enabled) {
  if (!enabled) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *enabled = m_bEnabled ? 1 : 0;
    return S_OK;
  });
}

HRESULT CoZEBCoreInfo::SetEnabled(LONG enabled) {
  // Any non-zero value enables the core. The refusal was already reported through the database, so
  // its last error code becomes the result.
  return Call(m_pOwner, true, [&]() -> HRESULT { return SetEnabled(enabled != 0) ? S_OK : m_pOwner->GetLastErrorCode(); });
}

HRESULT CoZEBCoreInfo::SetProtocol(BSTR name) {
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  // The pointer is copied because the reload sets m_pOwner to null in Deinit before Init restores
  // it.
  CoZEBTargbase* db = m_pOwner;
  return Call(db, true, [&]() -> HRESULT { return SetProtocol(Text(name)) ? S_OK : db->GetLastErrorCode(); });
}

HRESULT CoZEBCoreInfo::IsMasterCore(LONG* master) {
  if (!master) return ArgError(m_pOwner, E_POINTER);
  *master = m_bMaster ? 1 : 0;
  return S_OK;
}

HRESULT CoZEBCoreInfo::GetSlaveInfo(ULONG index, IDispatch** slave) {
  if (!slave) return ArgError(m_pOwner, E_POINTER);
  *slave = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    // The dispatch variants of these getters fail with E_INVALIDARG where the IZEBCoreInfo ones
    // answer S_FALSE.
    if (!m_bEnabled || index >= m_slaves.size()) return E_INVALIDARG;
    return InfoObject::ReturnObject(static_cast<DIZEBCoreInfo*>(m_slaves[index]), slave);
  });
}

HRESULT CoZEBCoreInfo::GetMcuInfo(IDispatch** mcu) {
  if (!mcu) return ArgError(m_pOwner, E_POINTER);
  *mcu = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    return m_pMcu ? InfoObject::ReturnObject(static_cast<DIZEBMcuInfo*>(m_pMcu), mcu) : E_INVALIDARG;
  });
}

HRESULT CoZEBCoreInfo::GetMasterInfo(IDispatch** master) {
  if (!master) return ArgError(m_pOwner, E_POINTER);
  *master = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    return m_pMaster ? InfoObject::ReturnObject(static_cast<DIZEBCoreInfo*>(m_pMaster), master) : E_INVALIDARG;
  });
}

HRESULT CoZEBCoreInfo::AddSlave(BSTR core) {
  if (!core) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, true, [&]() -> HRESULT {
    CoZEBCoreInfo* slave = m_pMcu ? m_pMcu->FindSlaveCore(Text(core)) : nullptr;
    if (!slave) return E_INVALIDARG;
    slave->SetMaster(m_strName);
    // SetMaster normally adds the slave to this list through ResolveMaster. The search keeps it
    // from being listed twice.
    if (std::find(m_slaves.begin(), m_slaves.end(), slave) == m_slaves.end()) m_slaves.push_back(slave);
    return S_OK;
  });
}

HRESULT CoZEBCoreInfo::RemoveSlave(BSTR core) {
  if (!core) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, true, [&]() -> HRESULT {
    CoZEBCoreInfo* slave = m_pMcu ? m_pMcu->FindSlaveCore(Text(core)) : nullptr;
    if (!slave) return E_INVALIDARG;
    slave->SetMaster("");
    m_slaves.erase(std::remove(m_slaves.begin(), m_slaves.end(), slave), m_slaves.end());
    return S_OK;
  });
}



HRESULT CoZEBCoreInfo::GetControllerInfo(IDispatch** info) {
  if (!info) return ArgError(m_pOwner, E_POINTER);
  *info = nullptr;
  return E_FAIL;
}

HRESULT CoZEBCoreInfo::GetCpuDbName(BSTR* name) {
  if (!name) return ArgError(m_pOwner, E_POINTER);
  return S_FALSE;
}

HRESULT CoZEBCoreInfo::GetCpuDbRegCount(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return S_FALSE;
}

HRESULT CoZEBCoreInfo::GetRegInfo(VARIANT key, DIZEBRegInfo** info) {
  if (!info) return ArgError(m_pOwner, E_POINTER);
  *info = nullptr;
  bool isName = false;
  std::string name;
  ULONG index = 0;
  // A key is either a name or an index that starts at 1, so the number 0 is refused like an
  // unreadable key. A valid key gets S_FALSE and a null object.
  if (FAILED(InfoObject::ParseKey(key, isName, name, index)) || (!isName && index == 0))
    return ArgError(m_pOwner, E_INVALIDARG);
  return S_FALSE;
}

HRESULT CoZEBCoreInfo::Reserved39(IUnknown** out) {
  if (!out) return ArgError(m_pOwner, E_POINTER);
  *out = nullptr;
  return S_FALSE;
}

HRESULT CoZEBCoreInfo::Reserved40(LONG, IUnknown** out) {
  if (!out) return ArgError(m_pOwner, E_POINTER);
  *out = nullptr;
  return S_FALSE;
}

// ---- the members every info object serves alike ----

HRESULT CoZEBCoreInfo::QueryStringEntry(BSTR name, BSTR* value) {
  return InfoObject::QueryString(m_pOwner, name, value, [&](const std::string& e, std::string& t) {
    return m_key.ReadString(e.c_str(), t) || m_desc.ReadString(e.c_str(), t) || m_typeEntry.ReadString(e.c_str(), t) ||
           m_familyEntry.ReadString(e.c_str(), t);
  });
}

HRESULT CoZEBCoreInfo::QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) {
  return InfoObject::QueryNum(m_pOwner, name, defaultValue, value, [&](const std::string& e, ULONG& v, ULONG d) {
    return m_key.ReadLong(e.c_str(), v, d) || m_desc.ReadLong(e.c_str(), v, d) || m_typeEntry.ReadLong(e.c_str(), v, d) ||
           m_familyEntry.ReadLong(e.c_str(), v, d);
  });
}

HRESULT CoZEBCoreInfo::RemovePrivateConfig(BSTR name) { return InfoObject::RemovePrivateConfig(m_pOwner, m_key, name); }

// The entry goes to this core's configuration key. Members that Init loaded, such as m_bEnabled,
// are not updated here; SetEnabled and SetProtocol change key and state together.
HRESULT CoZEBCoreInfo::WriteStringEntry(BSTR name, BSTR value) {
  return InfoObject::WriteStringEntry(m_pOwner, m_key, name, value);
}

HRESULT CoZEBCoreInfo::WriteNumEntry(BSTR name, ULONG value) { return InfoObject::WriteNumEntry(m_pOwner, m_key, name, value); }

HRESULT CoZEBCoreInfo::AccPrivateConfig(BSTR name, DIZEBStorage** storage) {
  return InfoObject::PlainPrivateConfig(m_pOwner, m_key, name, storage);
}
