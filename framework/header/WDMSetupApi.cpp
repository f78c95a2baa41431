/*
 * Keeps an owned list of device entries, built by walking the device manager's interfaces or
 * devices and adjusted by arrival and removal notifications. For each device found, the hardware
 * identifier picks an entry class, FillEntry copies the properties, and the entry joins the list.
 * Enumerate and EnumerateAll reuse an existing list unless a refresh is asked for. The list owns
 * the entries, so a pointer from GetEntry or FindEntry lasts only as long as its entry stays
 * listed.
 */
#include "framework/header/WDMSetupApi.h"

#include <strings.h>

#include "framework/header/ZEBDiagHelper.h"

CWDMSetupApi::CWDMSetupApi(CZEBDiagHelper* owner, int notificationFlag)
    : CDeviceNotificationHandler(notificationFlag), m_pOwner(owner) {
  m_entryClasses.push_back([] { return std::make_unique<CWDMDeviceEntry>(); });
}

// The window goes first, so that no notification can reach the list while it is being emptied.
CWDMSetupApi::~CWDMSetupApi() {
  DestroyNotifyWindow();
  RemoveAllDevices();
}

// Factories are asked in list order and the first entry that accepts the identifier wins; refused
// ones are destroyed at once. On nullptr the callers skip the device.
std::unique_ptr<CWDMDeviceEntry> CWDMSetupApi::CreateEntry(const std::string& id) {
  for (const EntryClass& make : m_entryClasses) {
    std::unique_ptr<CWDMDeviceEntry> entry = make();
    if (entry && entry->Accepts(id)) return entry;
  }
  return nullptr;
}

void CWDMSetupApi::OnDeviceArrival(const char* path) { AddDevice(path, &m_guidInterfaceClass); }

// The returned owner is discarded, which destroys the entry here.
void CWDMSetupApi::OnDeviceRemoval(const char* path) { RemoveEntryByPath(path); }

// Reads properties of the device this object currently stands on, so it must run before the
// enumeration moves on. A missing location is stored as empty text, while a missing instance
// identifier or description is simply not set.
void CWDMSetupApi::FillEntry(CWDMDeviceEntry& entry, const std::string& hardwareId) {
  std::string text;
  entry.SetHardwareId(hardwareId);
  entry.SetLocation(GetDeviceRegistryProperty(SPDRP_LOCATION_INFORMATION, text) ? text : std::string());
  if (GetDeviceInstanceId(text)) entry.SetInstanceId(text);
  if (GetDeviceRegistryProperty(SPDRP_DEVICEDESC, text)) entry.SetDescription(text);
  entry.Assign(*this);
}

BOOL CWDMSetupApi::Enumerate(BOOL refresh, const GUID* interfaceClass, const char* enumerator, BOOL presentOnly) {
  if (m_bEnumerated && !refresh) return TRUE;
  RemoveAllDevices();
  DWORD flags = interfaceClass ? DIGCF_DEVICEINTERFACE : DIGCF_ALLCLASSES;
  if (presentOnly && !enumerator) flags |= DIGCF_PRESENT;
  if (!GetClassDevs(interfaceClass, flags, enumerator)) return FALSE;
  if (m_pOwner && m_pOwner->IsLogLevel(100)) m_pOwner->LevelPrintf(2, "%s", GetListName());
  SetDeviceInfoData(nullptr);
  SP_DEVICE_INTERFACE_DATA data{};
  // With no wanted path each interface is tried, and the ignored result means that a device that
  // cannot be added does not stop the walk.
  for (DWORD index = 0; EnumDeviceInterfaces(interfaceClass, index, &data); ++index) AddInterfaceDevice(&data, nullptr);
  m_bEnumerated = TRUE;
  return TRUE;
}

BOOL CWDMSetupApi::RefreshInterfaces(const GUID& interfaceClass) {
  // A successful walk that yields no entries also counts as FALSE.
  return Enumerate(TRUE, &interfaceClass, nullptr, TRUE) && !m_entries.empty();
}

BOOL CWDMSetupApi::RefreshAll(BOOL refresh) {
  LoadSetupApi();
  return Enumerate(refresh, nullptr, nullptr, TRUE);
}

BOOL CWDMSetupApi::EnumerateAll(BOOL refresh) {
  if (m_bEnumerated && !refresh) return TRUE;
  RemoveAllDevices();
  if (!GetClassDevs(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr)) return FALSE;
  std::string hardwareId;
  // This walks devices rather than interfaces, so the entries get no interface path here, and
  // neither AcceptEntry nor OnAdded is called.
  for (DWORD index = 0; EnumDeviceInfo(index); ++index) {
    if (!GetDeviceRegistryProperty(SPDRP_HARDWAREID, hardwareId)) continue;
    std::unique_ptr<CWDMDeviceEntry> entry = CreateEntry(hardwareId);
    if (!entry) continue;
    FillEntry(*entry, hardwareId);
    m_entries.push_back(std::move(entry));
  }
  m_bEnumerated = TRUE;
  return TRUE;
}

BOOL CWDMSetupApi::AddDevice(const char* path, const GUID* interfaceClass) {
  const DWORD flags = (interfaceClass ? DIGCF_DEVICEINTERFACE : DIGCF_ALLCLASSES) | DIGCF_PRESENT;
  if (!GetClassDevs(interfaceClass, flags, nullptr)) return FALSE;
  SetDeviceInfoData(nullptr);
  SP_DEVICE_INTERFACE_DATA data{};
  for (DWORD index = 0; EnumDeviceInterfaces(interfaceClass, index, &data); ++index)
    if (AddInterfaceDevice(&data, path)) {
      m_bEnumerated = TRUE;
      return TRUE;
    }
  return FALSE;
}

BOOL CWDMSetupApi::AddInterfaceDevice(const SP_DEVICE_INTERFACE_DATA* data, const char* wantedPath) {
  // Paths stay as the device manager gives them and compare in any letter case.
  std::string path;
  if (!GetDeviceInterfacePath(data, path)) return FALSE;
  // The path is compared before the properties are read, so an unwanted device costs no entry.
  if (wantedPath && strcasecmp(wantedPath, path.c_str()) != 0) return FALSE;
  std::string hardwareId;
  if (!GetDeviceRegistryProperty(SPDRP_HARDWAREID, hardwareId)) return FALSE;
  std::unique_ptr<CWDMDeviceEntry> entry = CreateEntry(hardwareId);
  if (!entry) return FALSE;
  FillEntry(*entry, hardwareId);
  entry->SetInterfacePath(path);
  // The entry is complete by now, so AcceptEntry can judge all its fields; a refusal destroys it.
  if (!AcceptEntry(entry.get())) return FALSE;
  // The size before the push is the index the entry is about to take: with 3 entries held it is
  // told 3.
  entry->OnAdded(static_cast<int>(m_entries.size()), m_pOwner);
  m_entries.push_back(std::move(entry));
  return TRUE;
}

CWDMDeviceEntry* CWDMSetupApi::GetEntry(int position) const {
  return position >= 0 && static_cast<size_t>(position) < m_entries.size() ? m_entries[position].get() : nullptr;
}

// Compares addresses without dereferencing the argument, so it can test whether a pointer is still
// listed.
CWDMDeviceEntry* CWDMSetupApi::FindEntry(const CWDMDeviceEntry* entry) const {
  for (const auto& held : m_entries)
    if (held.get() == entry) return held.get();
  return nullptr;
}

// Hands ownership to the caller. Later entries move down one position, so an index kept from
// before may name another device.
std::unique_ptr<CWDMDeviceEntry> CWDMSetupApi::RemoveEntryByPath(const char* path) {
  if (!path) return nullptr;
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if (strcasecmp((*it)->GetInterfacePath().c_str(), path) == 0) {
      // Ownership is moved out before the erase, which would otherwise destroy the entry along
      // with its slot.
      std::unique_ptr<CWDMDeviceEntry> entry = std::move(*it);
      m_entries.erase(it);
      return entry;
    }
  return nullptr;
}
