/*
 * Loads one controller from its configuration key and the types database, and serves the result
 * through the COM interfaces. Init resolves the family, type and step descriptions, then creates
 * the cores and internal memory devices they name, and Unload undoes all of this. Lookups go from
 * the most specific source to the most general, with the configuration key ahead of the
 * descriptions. The interface methods check their pointers, then run their work inside Call with
 * the owning database, while SetType rewrites the key and loads the object anew.
 */
#include "components/targbase/McuInfo.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/InfoObject.h"
#include "components/targbase/McuList.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargbaseMessages.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/header/ComponentResources.h"

using InfoObject::ArgError;
using InfoObject::Call;
using InfoObject::ReturnText;
using InfoObject::Text;

namespace {

// Separate codes let a report tell which piece of the types database was missing when loading
// stopped.
constexpr DWORD kNoTypesKey = 0x01000001;
constexpr DWORD kNoMasters = 0x01000004;
constexpr DWORD kNoCoreDescription = 0x01000007;
constexpr DWORD kNoCoreFamily = 0x01000008;
constexpr DWORD kNoCoreType = 0x01000009;
constexpr DWORD kNoMemDevDescription = 0x0100000D;

using InfoObject::kWarning;
constexpr int kMessage = 2;

// A path of the configuration's TypeInfo entry: relative paths resolve below the installation's
// CPU database folder and may not leave it; empty when it cannot be placed.
std::string TypeInfoPath(const std::string& entry) {
  // Backslashes are turned first, because on systems where they are ordinary characters the whole
  // entry would otherwise count as a single file name.
  std::string text = entry;
  for (char& c : text)
    if (c == '\\') c = '/';
  const std::filesystem::path given(text);
  if (given.is_absolute()) return given.lexically_normal().string();
  CZEBInstInfoWrapper info;
  std::string folder;
  if (!info.Create() || !info.GetCpuDbsPath(folder) || folder.empty()) return {};
  for (char& c : folder)
    if (c == '\\') c = '/';
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path full = (base / given).lexically_normal();
  // With the folder /db, the entry arm\x.ini becomes /db/arm/x.ini and is arm/x.ini relative to
  // the folder, so it passes. The entry ..\x.ini becomes /x.ini, whose relative form starts with
  // "..", and gives an empty path. Normalising before the comparison also catches a ".." in the
  // middle of the entry.
  const std::filesystem::path inside = full.lexically_relative(base);
  if (inside.empty() || *inside.begin() == "..") return {};
  return full.string();
}

}  // namespace

KRV_DISPATCH_TABLE(DIZEBMcuInfo) {
  using D = DIZEBMcuInfo;
  // The numbers are the dispatch ids and have gaps, such as 4 and 7. A client may keep an id after
  // looking up the name, so existing ids must stay as they are and a new member needs an unused
  // one.
  static const platform::DispatchTable table{
      platform::DispMethod("GetName", 1, &D::GetName),
      platform::DispMethod("GetType", 2, &D::GetType),
      platform::DispMethod("GetStep", 3, &D::GetStep),
      platform::DispMethod("GetFamily", 5, &D::GetFamily),
      platform::DispMethod("GetDescription", 6, &D::GetDescription),
      platform::DispMethod("IsEnabled", 8, &D::IsEnabled),
      platform::DispMethod("SetEnabled", 9, &D::SetEnabled),
      platform::DispMethod("GetIntClock", 10, &D::GetIntClock),
      platform::DispMethod("SetIntClock", 11, &D::SetIntClock),
      platform::DispMethod("GetExtClock", 12, &D::GetExtClock),
      platform::DispMethod("GetHighestAddr", 14, &D::GetHighestAddr),
      platform::DispMethod("GetNumOfCores", 15, &D::GetNumOfCores),
      platform::DispMethod("GetCoreInfo", 16, &D::GetCoreInfo),
      platform::DispMethod("GetNumOfMemDevs", 18, &D::GetNumOfMemDevs),
      platform::DispMethod("GetMemDevInfo", 19, &D::GetMemDevInfo),
      platform::DispMethod("AddMemDev", 21, &D::AddMemDev),
      platform::DispMethod("QueryStringEntry", 22, &D::QueryStringEntry),
      platform::DispMethod("QueryNumEntry", 23, &D::QueryNumEntry),
      platform::DispMethod("Remove", 25, &D::Remove),
      platform::DispMethod("WriteStringEntry", 26, &D::WriteStringEntry),
      platform::DispMethod("WriteNumEntry", 27, &D::WriteNumEntry),
      platform::DispMethod("GetCoreInfoEx", 29, &D::GetCoreInfoEx),
      platform::DispMethod("GetMemDevInfoEx", 30, &D::GetMemDevInfoEx)};
  return table;
}

CoZEBMcuInfo::~CoZEBMcuInfo() { Unload(); }

// ---- filling and emptying ----

bool CoZEBMcuInfo::Init(CoZEBTargbase* db, CZEBStorageWrapper& key, const std::string& name,
                        const std::string& family, const std::string& type, bool lenient) {
  // Owner, key and names are stored before the first check, so after a false return the object
  // still has what SetType needs for another try. A false return does not undo what was loaded up
  // to then; Unload does that.
  m_pOwner = db;
  m_key = key;
  m_strName = name;
  m_strFamily = family;
  m_strType = type;
  CZEBDiagHelper& diag = db->Diag();
  // The helper is set before a chain is opened, since the elements added later take it over for
  // their own warnings.
  m_familyDesc.SetDiag(&diag);
  m_typeDesc.SetDiag(&diag);
  m_stepDesc.SetDiag(&diag);

  CZEBStorageWrapper types;
  if (!db->GetTypesStorage().IsValid() || !db->GetTypesStorage().OpenKey("Types", FALSE, types) || !types.IsValid()) {
    diag.InternalError(kNoTypesKey, nullptr);
    return false;
  }
  // An empty family ends loading without a message, even when lenient.
  if (family.empty()) return false;
  // Lenient loading goes on with an empty family chain, on which the later lookups simply find
  // nothing.
  if (!m_familyDesc.OpenKey(types, family.c_str(), FALSE) && !lenient) {
    diag.FormatResourceError(IDS_TARGBASE_UNKNOWN_FAMILY, E_FAIL, 0, name.c_str(), family.c_str());
    return false;
  }

  // A description from a file of its own takes precedence over the one in the types database.
  // Failing to load it is not fatal: m_typeDesc stays empty and the lookup in the family below
  // takes over.
  std::string typeInfo;
  if (m_key.ReadString("TypeInfo", typeInfo) && !typeInfo.empty()) {
    const std::string path = TypeInfoPath(typeInfo);
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper file;
    bool loaded = false;
    // A storage exception is turned into "not loaded" here; otherwise it would end Init instead of
    // leading to the fallback.
    try {
      loaded = !path.empty() && handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, TRUE, file) &&
               file.IsValid() && m_typeDesc.OpenKey(file, type.c_str(), FALSE);
    } catch (const CZEBException&) {
      loaded = false;
    }
    if (diag.IsLogLevel(10)) {
      if (loaded)
        diag.LevelPrintf(kMessage, "Separate TypeInfo %s loaded", path.c_str());
      else
        diag.LevelPrintf(kWarning, "Failed to load separate TypeInfo %s, using defaults !",
                         path.empty() ? typeInfo.c_str() : path.c_str());
    }
  }
  if (m_typeDesc.IsEmpty() && !FindTypeDescription(type, lenient)) return false;

  // The alias is looked up among the families, not in a separate TypeInfo file. It replaces
  // m_strType, so GetType reports the alias target, while the key's own Type entry stays
  // unchanged. Only one step is taken: an alias in the new description is not followed.
  std::string alias;
  if (m_typeDesc.ReadString("Alias", alias) && !alias.empty()) {
    m_typeDesc.Clear();
    m_strType = alias;
    if (!FindTypeDescription(alias, lenient)) return false;
  }

  // A type without masters stops a strict load; a lenient one continues with no cores.
  std::string masters;
  const bool hasMasters = m_typeDesc.ReadString("Masters", masters) && !masters.empty();
  if (!hasMasters && !lenient) {
    diag.InternalError(kNoMasters, nullptr);
    return false;
  }
  // Cores must exist before the memory devices, because CreateInternalMemDev asks FindCore whether
  // the core a device depends on is there.
  for (const std::string& core : SplitMcuList(masters))
    if (!CreateMasterCore(core)) return false;

  std::string devices;
  m_typeDesc.ReadString("MemDevs", devices);
  for (const std::string& device : SplitMcuList(devices))
    if (!CreateInternalMemDev(device)) return false;

  std::string external;
  if (m_key.ReadString("MemDevs", external) && !external.empty() && diag.IsLogLevel(10))
    diag.LevelPrintf(kWarning, "External memory devices not supported !");

  // A step that has no description is not an error. m_stepDesc then stays empty and queries fall
  // through to the type.
  m_key.ReadString("Step", m_strStep);
  if (!m_strStep.empty()) m_typeDesc.OpenKeyInChain(m_strStep.c_str(), FALSE, m_stepDesc);
  m_bEnabled = m_key.ReadFlag("Enabled", 0) != 0;
  ReadNum3("IntClock", m_dwIntClock);
  ReadNum3("ExtClock", m_dwExtClock);
  ReadNum3("HighestAddr", m_dwHighestAddr);
  LoadRegisters();
  // Sinks are told last, when the cores, devices, clocks and registers are all in place to be
  // queried.
  FireChanged();
  return true;
}

// Tries the current family first. Lenient loading accepts a miss and leaves m_typeDesc empty; a
// strict one goes on to search the other families.
bool CoZEBMcuInfo::FindTypeDescription(const std::string& type, bool lenient) {
  if (m_familyDesc.OpenKeyInChain(type.c_str(), FALSE, m_typeDesc)) return true;
  if (lenient) return true;
  CZEBStorageWrapper types;
  m_pOwner->GetTypesStorage().OpenKey("Types", FALSE, types);
  CZEBStorageEnumWrapper keys;
  if (types.IsValid()) types.CreateEnum(keys);
  for (std::string family; keys.IsValid() && keys.GetNextKey(family);) {
    // Each family is opened into m_familyDesc itself, so when the type is found the matching
    // family chain is already in place. The first family in storage order that has the type wins,
    // and m_strFamily follows it.
    if (!m_familyDesc.OpenKey(types, family.c_str(), FALSE)) continue;
    if (m_familyDesc.OpenKeyInChain(type.c_str(), FALSE, m_typeDesc)) {
      m_strFamily = family;
      return true;
    }
  }
  // The search has left the last family tried in m_familyDesc, so everything is cleared before
  // reporting; otherwise an unrelated family would answer later lookups.
  m_strFamily.clear();
  m_familyDesc.Clear();
  m_typeDesc.Clear();
  m_pOwner->Diag().FormatResourceError(IDS_TARGBASE_UNKNOWN_TYPE, E_FAIL, 0, m_strName.c_str(), type.c_str());
  return false;
}

// Needs a description below the type that names both Family and Type; without any of these the
// load fails with its own code.
bool CoZEBMcuInfo::CreateMasterCore(const std::string& name) {
  CZEBDiagHelper& diag = m_pOwner->Diag();
  CInfoStgChain description(&diag);
  if (!m_typeDesc.OpenKeyInChain(name.c_str(), FALSE, description)) return diag.InternalError(kNoCoreDescription, nullptr), false;
  std::string family, type;
  if (!description.ReadString("Family", family)) return diag.InternalError(kNoCoreFamily, nullptr), false;
  if (!description.ReadString("Type", type)) return diag.InternalError(kNoCoreType, nullptr), false;

  CZEBStorageWrapper key;
  std::string oldName;
  // Settings stored under the core's former name are used if that key has an Enabled entry of 0 or
  // 1. The default of 99 makes a key without the entry fail the test, and the current name is then
  // used.
  if (description.ReadString("OldName", oldName) && !oldName.empty()) {
    CZEBStorageWrapper oldKey;
    if (m_key.OpenKey(oldName.c_str(), FALSE, oldKey) && oldKey.IsValid()) {
      const ULONG enabled = oldKey.ReadLong("Enabled", 99);
      if (enabled == 0 || enabled == 1) key = oldKey;
    }
  }
  // The core's key is created when it does not exist, unlike a memory device's key, which has to
  // be there already.
  if (!key.IsValid() && (!m_key.OpenKey(name.c_str(), TRUE, key) || !key.IsValid())) {
    diag.FormatResourceError(IDS_TARGBASE_CORE_KEY, E_FAIL, 0, m_strName.c_str(), name.c_str());
    return false;
  }
  platform::ComPtr<CoZEBCoreInfo> core;
  if (FAILED(platform::CreateInstance(&core)) || !core) return false;
  // A core that fails to initialise is dropped. If its description has a nonzero IsOptional, the
  // result is still true and the controller loads without it; otherwise the whole load fails.
  if (!core->Init(m_pOwner, this, description, key, true, name, family, type)) {
    core->Deinit();
    ULONG optional = 0;
    description.ReadLong("IsOptional", optional, 0);
    return optional != 0;
  }
  // Detach passes the reference to the list, and Unload releases it.
  m_masters.push_back(core.Detach());
  if (diag.IsTraceLevel()) diag.LevelPrintf(kMessage, "Master CoreInfo %s created", name.c_str());
  return true;
}

bool CoZEBMcuInfo::CreateInternalMemDev(const std::string& name) {
  CZEBDiagHelper& diag = m_pOwner->Diag();
  CInfoStgChain description(&diag);
  if (!m_typeDesc.OpenKeyInChain(name.c_str(), FALSE, description))
    return diag.InternalError(kNoMemDevDescription, nullptr), false;
  std::string core;
  // A device tied to a core that was not created, such as an optional one that failed, is skipped
  // and counts as success.
  if (description.ReadString("DependsOnCore", core) && !core.empty() && !FindCore(core)) return true;
  std::string alias;
  // The alias is a path from the root of the types storage, so it starts with a part like "Types",
  // not with a device name. Opening it replaces the description, which is why DependsOnCore is
  // read beforehand.
  if (description.ReadString("Alias", alias) && !alias.empty() &&
      !description.OpenKey(m_pOwner->GetTypesStorage(), alias.c_str(), FALSE))
    return diag.InternalError(kNoMemDevDescription, nullptr), false;
  CZEBStorageWrapper key;
  if (!m_key.OpenKey(name.c_str(), FALSE, key) || !key.IsValid()) {
    diag.FormatResourceError(IDS_TARGBASE_MEMDEV_KEY, E_FAIL, 0, m_strName.c_str(), name.c_str());
    return false;
  }
  platform::ComPtr<CoZEBMemDevInfo> device;
  if (FAILED(platform::CreateInstance(&device)) || !device) return false;
  if (!device->Init(m_pOwner, this, &description, key, true, name)) return false;
  m_internalDevs.push_back(device.Detach());
  if (diag.IsTraceLevel()) diag.LevelPrintf(kMessage, "MemDevInfo(int) %s created", name.c_str());
  return true;
}

// The type's Registers key hides the family's completely; the two lists are not merged.
void CoZEBMcuInfo::LoadRegisters() {
  CInfoStgChain registers(m_familyDesc.IsEmpty() ? nullptr : &m_pOwner->Diag());
  if (!m_typeDesc.OpenKeyInChain("Registers", FALSE, registers) &&
      !m_familyDesc.OpenKeyInChain("Registers", FALSE, registers))
    return;
  CZEBStorageEnumWrapper elements;
  // Lists the names in the first element only, so registers that exist just in a base are not
  // picked up, although a value may come from one.
  registers.CreateEnum(elements);
  int isKey = 0;
  for (std::string name; elements.IsValid() && elements.GetNextElement(isKey, name);) {
    // The loop ends at the first subkey, so the registers are the entries listed ahead of it.
    if (isKey) break;
    ULONG address = 0;
    registers.ReadLong(name.c_str(), address, 0);
    m_registers.emplace_back(name, address);
  }
}

// Stores the new choice in the key, then empties and reloads the object from it. The strings come
// by reference and must not be this object's own fields, because Unload clears those before Init
// reads the arguments.
bool CoZEBMcuInfo::SetType(const std::string& family, const std::string& type, const std::string& step, bool force) {
  if (!m_pOwner) return false;
  if (!force && family == m_strFamily && type == m_strType && step == m_strStep) return true;
  if (!family.empty()) m_key.WriteString("Family", family.c_str());
  if (!type.empty()) m_key.WriteString("Type", type.c_str());
  // "(other)" is the closing entry of the step list and stands for no particular step, so it is
  // stored as a missing entry, like an empty step.
  if (step.empty() || !strcasecmp(step.c_str(), "(other)"))
    m_key.RemoveEntry("Step");
  else
    m_key.WriteString("Step", step.c_str());
  CoZEBTargbase* db = m_pOwner;
  // Copies are taken because Unload resets the owner, the key and the name that Init needs.
  CZEBStorageWrapper key = m_key;
  const std::string name = m_strName;
  Unload();
  // Lenient, so a family or type the database does not describe can still be selected.
  return Init(db, key, name, family, type, true);
}

// Can run repeatedly, as it does when the destructor follows an earlier call: the second time the
// lists are empty and there is nothing to release.
void CoZEBMcuInfo::Unload() {
  m_privateConfigs.ReleaseAll();
  m_registers.clear();
  m_bEnabled = false;
  m_dwIntClock = m_dwExtClock = m_dwHighestAddr = 0;
  // Each list is emptied before its items are let go, so code that runs during Deinit or Release
  // cannot find a half-dismantled item through this object.
  auto release = [](auto& list) {
    auto items = std::move(list);
    list.clear();
    for (auto* item : items) {
      item->Deinit();
      item->Release();
    }
  };
  // Devices go before cores, the reverse of the order in Init. The descriptions, the key and the
  // owner are dropped only afterwards, so they remain in place while the items shut down.
  release(m_internalDevs);
  release(m_externalDevs);
  release(m_slaves);
  release(m_masters);
  m_stepDesc.Clear();
  m_typeDesc.Clear();
  m_familyDesc.Clear();
  m_strName.clear();
  m_strFamily.clear();
  m_strType.clear();
  m_strStep.clear();
  m_key.Destroy();
  m_pOwner = nullptr;
}

void CoZEBMcuInfo::FireChanged() {
  m_events.Fire([&](_IZEBMcuInfoEvents* sink) { return sink->OnMcuInfoChanged(this); });
}

// ---- the editor's operations ----

bool CoZEBMcuInfo::SetEnabled(bool enabled, bool) {
  // Enabling needs both a family and a type, and a missing family is reported first. Disabling has
  // no such condition.
  if (enabled && (m_strFamily.empty() || m_strType.empty())) {
    std::string format, text;
    ZEBHeader::LoadComponentString(m_strFamily.empty() ? IDS_TARGBASE_NO_FAMILY : IDS_TARGBASE_NO_TYPE, format);
    // The resource text serves as the format and gets one argument, the controller's name. A
    // message longer than 255 characters is cut off.
    char buffer[256];
    snprintf(buffer, sizeof buffer, format.c_str(), m_strName.c_str());
    platform::ReportError(E_FAIL, CoZEBTargbase::kName, buffer);
    if (m_pOwner) m_pOwner->Fail(E_FAIL);
    return false;
  }
  m_key.WriteFlag("Enabled", enabled ? 1 : 0);
  m_bEnabled = enabled;
  return true;
}

// Asks the key, then the type, then the family; the step is not consulted, unlike in
// QueryNumEntry. The current value is passed as its own default, so a complete miss leaves it
// unchanged.
bool CoZEBMcuInfo::ReadNum3(const char* name, ULONG& value) {
  return m_key.ReadLong(name, value, value) || m_typeDesc.ReadLong(name, value, value) ||
         m_familyDesc.ReadLong(name, value, value);
}

// Both limits must be found, and both are inclusive. With IntClockMin 1000 and IntClockMax 8000,
// 8000 is accepted and 8001 refused; if either entry is missing, no value is accepted.
bool CoZEBMcuInfo::SetClock(const char* name, ULONG& field, ULONG value) {
  ULONG low = 0, high = 0;
  if (!ReadNum3((std::string(name) + "Min").c_str(), low) || !ReadNum3((std::string(name) + "Max").c_str(), high) ||
      value < low || value > high)
    return false;
  field = value;
  m_key.WriteLong(name, value, FALSE, 0);
  return true;
}

// The device's key must already exist below the controller's key; it is not created here.
bool CoZEBMcuInfo::AddMemDev(const std::string& name) {
  CZEBStorageWrapper key;
  if (name.empty() || !m_key.OpenKey(name.c_str(), FALSE, key) || !key.IsValid()) return false;
  platform::ComPtr<CoZEBMemDevInfo> device;
  if (FAILED(platform::CreateInstance(&device)) || !device) return false;
  const bool created = device->Init(m_pOwner, this, nullptr, key, false, name);
  m_externalDevs.push_back(device.Detach());
  if (m_pOwner->Diag().IsTraceLevel()) m_pOwner->Diag().LevelPrintf(kMessage, "MemDevInfo(ext) %s created", name.c_str());
  std::string list;
  m_key.ReadString("MemDevs", list);
  m_key.WriteString("MemDevs", AppendToMcuList(list, name).c_str());
  FireChanged();
  return created;
}

// Internal devices belong to the type, so the request is answered with true and nothing is
// removed.
bool CoZEBMcuInfo::RemoveMemDev(CoZEBMemDevInfo* device) {
  if (device->Internal()) return true;
  // The list entry is rewritten first. If that fails, the method returns before the device's key
  // or object has been touched.
  try {
    std::string list;
    m_key.ReadString("MemDevs", list);
    m_key.WriteString("MemDevs", RemoveFromMcuList(list, device->Name()).c_str());
  } catch (const CZEBException&) {
    return false;
  }
  m_key.RemoveKey(device->Name().c_str());
  // The name is needed for the steps above, so the object goes last: this Release may free the
  // device, and the caller must hold its own reference to use it afterwards.
  for (auto it = m_externalDevs.begin(); it != m_externalDevs.end(); ++it) {
    if (*it != device) continue;
    m_externalDevs.erase(it);
    device->Deinit();
    device->Release();
    break;
  }
  FireChanged();
  return true;
}

// Masters and slaves share one numbering, masters first. With two masters and one slave, index 2
// becomes 0 in the slave list and gives the slave, while 3 gives null.
CoZEBCoreInfo* CoZEBMcuInfo::GetCore(size_t index) const {
  if (index < m_masters.size()) return m_masters[index];
  index -= m_masters.size();
  return index < m_slaves.size() ? m_slaves[index] : nullptr;
}

CoZEBCoreInfo* CoZEBMcuInfo::FindMasterCore(const std::string& name) const {
  for (CoZEBCoreInfo* core : m_masters)
    if (core->AnswersTo(name)) return core;
  return nullptr;
}

CoZEBCoreInfo* CoZEBMcuInfo::FindSlaveCore(const std::string& name) const {
  for (CoZEBCoreInfo* core : m_slaves)
    if (core->AnswersTo(name)) return core;
  return nullptr;
}

// A master takes precedence over a slave that answers to the same name.
CoZEBCoreInfo* CoZEBMcuInfo::FindCore(const std::string& name) const {
  CoZEBCoreInfo* core = FindMasterCore(name);
  return core ? core : FindSlaveCore(name);
}

// Numbered like the cores: internal devices first, then external ones, so adding an external
// device does not shift the internal indexes.
CoZEBMemDevInfo* CoZEBMcuInfo::GetMemDev(size_t index) const {
  if (index < m_internalDevs.size()) return m_internalDevs[index];
  index -= m_internalDevs.size();
  return index < m_externalDevs.size() ? m_externalDevs[index] : nullptr;
}

CoZEBMemDevInfo* CoZEBMcuInfo::FindMemDev(const std::string& name) const {
  for (const auto* list : {&m_internalDevs, &m_externalDevs})
    for (CoZEBMemDevInfo* device : *list)
      if (device->AnswersTo(name)) return device;
  return nullptr;
}

// Takes the lowest free number. With Memory0 and Memory2 present the result is Memory1. Only
// loaded devices are checked, not keys that exist in storage alone.
std::string CoZEBMcuInfo::MakeMemDevName() const {
  for (int n = 0;; ++n) {
    std::string name = "Memory" + std::to_string(n);
    if (!FindMemDev(name)) return name;
  }
}

// Removes only the stored keys; the core and device objects stay loaded until Unload.
void CoZEBMcuInfo::RemoveChildKeys() {
  for (const auto* list : {&m_slaves, &m_masters})
    for (CoZEBCoreInfo* core : *list) m_key.RemoveKey(core->Name().c_str());
  for (const auto* list : {&m_internalDevs, &m_externalDevs})
    for (CoZEBMemDevInfo* device : *list) m_key.RemoveKey(device->Name().c_str());
}

// The loop does not stop at a match, so the last of several equal names counts. Without a match,
// address keeps its value.
bool CoZEBMcuInfo::GetRegAddrFromName(const std::string& name, ULONG& address) const {
  bool found = false;
  for (const auto& [reg, value] : m_registers)
    if (!strcasecmp(reg.c_str(), name.c_str())) address = value, found = true;
  return found;
}

// If several registers share an address, the one loaded last gives the name.
bool CoZEBMcuInfo::GetRegNameFromAddr(ULONG address, std::string& name) const {
  bool found = false;
  for (const auto& [reg, value] : m_registers)
    if (value == address) name = reg, found = true;
  return found;
}

bool CoZEBMcuInfo::GetCpuDbName(std::string& name) {
  if (m_key.ReadString("CpuDb", name) || m_typeDesc.ReadString("CpuDb", name) ||
      m_familyDesc.ReadString("CpuDb", name))
    return true;
  // In edit mode a missing entry is only reported through the return value, without an error
  // message.
  if (m_pOwner && !m_pOwner->IsEditMode()) m_pOwner->Diag().FormatResourceError(IDS_TARGBASE_NO_CPUDB, E_FAIL, 0);
  return false;
}

// ---- IZEBQueryEntry ----



HRESULT CoZEBMcuInfo::AccPrivateInfo(BSTR name, DIZEBStorage** storage) {
  if (!storage) return ArgError(m_pOwner, E_POINTER);
  *storage = nullptr;
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    const std::string key = Text(name);
    // "." means the controller's own key in AccPrivateConfig and has no counterpart among the
    // descriptions.
    if (key == ".") return E_FAIL;
    CInfoStgChain found;
    // The most specific description that has the key wins: step, type, then family. The caller
    // gets only the first node of the chain found, with a reference of its own because the chain
    // ends with this block.
    if (!m_stepDesc.OpenKeyInChain(key.c_str(), FALSE, found) && !m_typeDesc.OpenKeyInChain(key.c_str(), FALSE, found) &&
        !m_familyDesc.OpenKeyInChain(key.c_str(), FALSE, found))
      return E_FAIL;
    *storage = found.GetNode().GetUnknown();
    (*storage)->AddRef();
    return S_OK;
  });
}

HRESULT CoZEBMcuInfo::AccPrivateConfig(BSTR name, DIZEBStorage** storage) {
  if (!storage) return ArgError(m_pOwner, E_POINTER);
  *storage = nullptr;
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    const std::u16string key(name, SysStringLen(name));
    // A repeated request gets the object joined the first time, with a new reference for the
    // caller. Unload empties this cache.
    if (DIZEBStorage* held = m_privateConfigs.Find(key)) {
      held->AddRef();
      *storage = held;
      return S_OK;
    }
    const std::string text = Text(name);
    CZEBStorageWrapper primary;
    if (text == ".") {
      if (!m_key.IsValid()) return E_FAIL;
      primary = m_key;
    } else if (!m_key.OpenKey(text.c_str(), TRUE, primary) || !primary.IsValid()) {
      return E_FAIL;
    }
    // The result is deliberately not checked: secondary stays null when no description has the
    // key, as is the case for ".", and the configuration part is used without it.
    platform::ComPtr<DIZEBStorage> secondary;
    AccPrivateInfo(name, &secondary);
    platform::ComPtr<DIZEBStorage> joined = CreateInfoStg(primary.GetUnknown(), secondary.Get());
    if (!joined) return ArgError(m_pOwner, E_OUTOFMEMORY);
    m_privateConfigs.Add(key, joined.Get());
    *storage = joined.Detach();
    return S_OK;
  });
}


// ---- IZEBMcuInfo ----

#define KRV_MCU_TEXT(Member, expression)                                                           \
  HRESULT CoZEBMcuInfo::Member(BSTR* out) {                                                        \
    if (!out) return ArgError(m_pOwner, E_POINTER);                                                \
    return Call(m_pOwner, false, [&]() -> HRESULT { return ReturnText(m_pOwner, expression, out); }); \
  }
KRV_MCU_TEXT(GetName, m_strName)
KRV_MCU_TEXT(GetType, m_strType)
KRV_MCU_TEXT(GetStep, m_strStep)
KRV_MCU_TEXT(GetFamily, m_strFamily)
#undef KRV_MCU_TEXT

HRESULT CoZEBMcuInfo::GetDescription(BSTR* description) {
  if (!description) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    std::string text;
    // Without a Description the type name is shown, which after an alias is the alias target.
    if (!m_typeDesc.ReadString("Description", text)) text = m_strType;
    return ReturnText(m_pOwner, text, description);
  });
}

HRESULT CoZEBMcuInfo::IsEnabled() {
  // The answer lies in the success code. S_FALSE also passes SUCCEEDED, so callers have to compare
  // with S_OK.
  return Call(m_pOwner, false, [&] { return m_bEnabled ? S_OK : S_FALSE; });
}

HRESULT CoZEBMcuInfo::IsEnabled(LONG* enabled) {
  if (!enabled) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *enabled = m_bEnabled ? 1 : 0;
    return S_OK;
  });
}

// The clock and address getters answer S_FALSE with the value.
#define KRV_MCU_NUMBER(Member, field)                        \
  HRESULT CoZEBMcuInfo::Member(ULONG* out) {                 \
    if (!out) return ArgError(m_pOwner, E_POINTER);          \
    return Call(m_pOwner, false, [&]() -> HRESULT {          \
      *out = field;                                          \
      return S_FALSE;                                        \
    });                                                      \
  }
KRV_MCU_NUMBER(GetIntClock, m_dwIntClock)
KRV_MCU_NUMBER(GetExtClock, m_dwExtClock)
KRV_MCU_NUMBER(GetHighestAddr, m_dwHighestAddr)
#undef KRV_MCU_NUMBER

HRESULT CoZEBMcuInfo::GetNumOfCores(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *count = static_cast<ULONG>(m_masters.size() + m_slaves.size());
    // An empty list is reported as S_FALSE, with the count still set to 0.
    return *count ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBMcuInfo::GetCoreInfo(ULONG index, IZEBCoreInfo** core) {
  if (!core) return ArgError(m_pOwner, E_POINTER);
  *core = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    CoZEBCoreInfo* found = GetCore(index);
    // An index past the end is S_FALSE with a null pointer here, whereas the IDispatch variant
    // below fails with E_INVALIDARG.
    return found ? InfoObject::ReturnObject(found, core) : S_FALSE;
  });
}

HRESULT CoZEBMcuInfo::GetNumOfMemDevs(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *count = static_cast<ULONG>(m_internalDevs.size() + m_externalDevs.size());
    return *count ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBMcuInfo::GetMemDevInfo(ULONG index, IZEBMemDevInfo** device) {
  if (!device) return ArgError(m_pOwner, E_POINTER);
  *device = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    CoZEBMemDevInfo* found = GetMemDev(index);
    return found ? InfoObject::ReturnObject(found, device) : S_FALSE;
  });
}

HRESULT CoZEBMcuInfo::GetTargbase(IZEBTargbase** targbase) {
  if (!targbase) return ArgError(m_pOwner, E_POINTER);
  *targbase = nullptr;
  return Call(m_pOwner, false, [&] { return InfoObject::ReturnObject(m_pOwner, targbase); });
}

// ---- DIZEBMcuInfo ----

HRESULT CoZEBMcuInfo::SetEnabled(LONG enabled) {
  // When the inner SetEnabled refuses, it has already recorded its error with the owner, so that
  // code is fetched rather than set again.
  return Call(m_pOwner, true, [&]() -> HRESULT { return SetEnabled(enabled != 0, true) ? S_OK : m_pOwner->GetLastErrorCode(); });
}

HRESULT CoZEBMcuInfo::SetIntClock(ULONG clock) {
  return Call(m_pOwner, true, [&]() -> HRESULT { return SetIntClockValue(clock) ? S_OK : m_pOwner->Fail(E_INVALIDARG); });
}

HRESULT CoZEBMcuInfo::GetCoreInfo(ULONG index, IDispatch** core) {
  if (!core) return ArgError(m_pOwner, E_POINTER);
  *core = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    CoZEBCoreInfo* found = GetCore(index);
    // The cast chooses the automation interface of the object as the IDispatch to hand out.
    return found ? InfoObject::ReturnObject(static_cast<DIZEBCoreInfo*>(found), core) : E_INVALIDARG;
  });
}

HRESULT CoZEBMcuInfo::GetMemDevInfo(ULONG index, IDispatch** device) {
  if (!device) return ArgError(m_pOwner, E_POINTER);
  *device = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    CoZEBMemDevInfo* found = GetMemDev(index);
    return found ? InfoObject::ReturnObject(static_cast<DIZEBMemDevInfo*>(found), device) : E_INVALIDARG;
  });
}

HRESULT CoZEBMcuInfo::AddMemDev(BSTR name, IDispatch** device) {
  if (!device) return ArgError(m_pOwner, E_POINTER);
  *device = nullptr;
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, true, [&]() -> HRESULT {
    if (!AddMemDev(Text(name))) return m_pOwner->Fail(E_FAIL);
    // AddMemDev appends to the external list, so the last element is the new device.
    return InfoObject::ReturnObject(static_cast<DIZEBMemDevInfo*>(m_externalDevs.back()), device);
  });
}

HRESULT CoZEBMcuInfo::Remove() {
  platform::ComPtr<CoZEBMcuInfo> self(this);  // the database releases its reference
  // A local copy is used because removal may unload this object and reset m_pOwner while the call
  // is still running.
  CoZEBTargbase* db = m_pOwner;
  return Call(db, false, [&]() -> HRESULT {
    db->RemoveMcu(this);
    return S_OK;
  });
}



// Accepts a name or an index in the one argument; ParseKey decides which, and a key it cannot read
// is an invalid argument.
HRESULT CoZEBMcuInfo::GetCoreInfoEx(VARIANT key, DIZEBCoreInfo** core) {
  if (!core) return ArgError(m_pOwner, E_POINTER);
  *core = nullptr;
  bool isName = false;
  std::string name;
  ULONG index = 0;
  if (FAILED(InfoObject::ParseKey(key, isName, name, index))) return ArgError(m_pOwner, E_INVALIDARG);
  const HRESULT hr = Call(m_pOwner, false, [&]() -> HRESULT {
    CoZEBCoreInfo* found = isName ? FindCore(name) : GetCore(index);
    return found ? InfoObject::ReturnObject(found, core) : S_FALSE;
  });
  // While the object has an owner, a failed lookup is softened to S_FALSE with the pointer as it
  // stands; without an owner the failure is passed on.
  return FAILED(hr) && m_pOwner ? S_FALSE : hr;
}

HRESULT CoZEBMcuInfo::GetMemDevInfoEx(VARIANT key, DIZEBMemDevInfo** device) {
  if (!device) return ArgError(m_pOwner, E_POINTER);
  *device = nullptr;
  bool isName = false;
  std::string name;
  ULONG index = 0;
  if (FAILED(InfoObject::ParseKey(key, isName, name, index))) return ArgError(m_pOwner, E_INVALIDARG);
  const HRESULT hr = Call(m_pOwner, false, [&]() -> HRESULT {
    // A name is matched against internal devices first, then external ones; an index follows the
    // same order.
    CoZEBMemDevInfo* found = isName ? FindMemDev(name) : GetMemDev(index);
    return found ? InfoObject::ReturnObject(found, device) : S_FALSE;
  });
  return FAILED(hr) && m_pOwner ? S_FALSE : hr;
}

// ---- the members every info object serves alike ----

HRESULT CoZEBMcuInfo::QueryStringEntry(BSTR name, BSTR* value) {
  // The configuration overrides the descriptions: an entry in the key hides the same one in the
  // step, the step hides the type, and the type hides the family.
  return InfoObject::QueryString(m_pOwner, name, value, [&](const std::string& e, std::string& t) {
    return m_key.ReadString(e.c_str(), t) || m_stepDesc.ReadString(e.c_str(), t) || m_typeDesc.ReadString(e.c_str(), t) ||
           m_familyDesc.ReadString(e.c_str(), t);
  });
}

HRESULT CoZEBMcuInfo::QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) {
  // Same order as for texts. If all four miss, the family chain, asked last, supplies the default.
  return InfoObject::QueryNum(m_pOwner, name, defaultValue, value, [&](const std::string& e, ULONG& v, ULONG d) {
    return m_key.ReadLong(e.c_str(), v, d) || m_stepDesc.ReadLong(e.c_str(), v, d) || m_typeDesc.ReadLong(e.c_str(), v, d) ||
           m_familyDesc.ReadLong(e.c_str(), v, d);
  });
}

HRESULT CoZEBMcuInfo::RemovePrivateConfig(BSTR name) { return InfoObject::RemovePrivateConfig(m_pOwner, m_key, name); }

HRESULT CoZEBMcuInfo::WriteStringEntry(BSTR name, BSTR value) {
  return InfoObject::WriteStringEntry(m_pOwner, m_key, name, value);
}

// Writes to the key alone. A value already loaded into a field, such as m_dwIntClock for IntClock,
// is not changed by this.
HRESULT CoZEBMcuInfo::WriteNumEntry(BSTR name, ULONG value) { return InfoObject::WriteNumEntry(m_pOwner, m_key, name, value); }
