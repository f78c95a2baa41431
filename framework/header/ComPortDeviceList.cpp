/*
 * Builds the list of COM ports from the "Ports" device classes and remembers one selected port.
 * EnumeratePorts walks the device set and makes entries from the devices that have both a hardware
 * id and a port name; GetCount starts it when nothing has been enumerated yet. The selection is
 * kept as a name, not as an entry pointer, so it does not depend on entry objects that a refresh
 * replaces.
 */
#include "framework/header/ComPortDeviceList.h"

#include <cctype>

#include "platform/devices/DeviceSource.h"

BOOL CComPortDeviceEntry::Accepts(const std::string& id) {
  m_strAcceptedName = id;
  for (char& c : m_strAcceptedName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m_strAcceptedName.find("COM") != std::string::npos;
}

CComPortDeviceList::CComPortDeviceList(BOOL deferEnumeration, CZEBDiagHelper* owner, int notificationFlag)
    : CWDMSetupApi(owner, notificationFlag) {
  m_entryClasses.clear();
  m_entryClasses.push_back([] { return std::make_unique<CComPortDeviceEntry>(); });
  if (LoadSetupApi()) {
    m_classGuids = platform::devices::ClassGuidsFromName("Ports");
    if (!m_classGuids.empty() && !deferEnumeration) EnumeratePorts(FALSE, nullptr, TRUE);
  }
}

int CComPortDeviceList::GetCount() {
  if (!m_bEnumerated) EnumeratePorts(FALSE, nullptr, TRUE);
  return CWDMSetupApi::GetCount();
}

BOOL CComPortDeviceList::EnumeratePorts(BOOL refresh, const char* enumerator, BOOL presentOnly) {
  if (!LoadSetupApi() || m_classGuids.empty()) return FALSE;
  if (m_bEnumerated && !refresh) return TRUE;
  RemoveAllDevices();
  // Naming an enumerator drops the present-only filter: the flags are then 0 even when presentOnly
  // is TRUE.
  const DWORD flags = presentOnly && !enumerator ? DIGCF_PRESENT : 0;
  if (!GetClassDevs(&m_classGuids.front(), flags, enumerator)) return FALSE;
  std::string hardwareId, portName;
  for (DWORD index = 0; EnumDeviceInfo(index); ++index) {
    // A device lacking either value is passed over; the walk ends when EnumDeviceInfo fails for an
    // index.
    if (!GetDeviceRegistryProperty(SPDRP_HARDWAREID, hardwareId) || !GetPortName(portName)) continue;
    std::unique_ptr<CWDMDeviceEntry> entry = CreateEntry(portName);
    if (!entry) continue;
    FillEntry(*entry, hardwareId);
    m_entries.push_back(std::move(entry));
  }
  m_bEnumerated = TRUE;
  return TRUE;
}

BOOL CComPortDeviceList::GetPortName(std::string& name) {
  name.clear();
  if (!m_cfg.IsLoaded()) return FALSE;
  const platform::devices::DeviceInfo* device = CurrentDevice();
  if (!device || device->portName.empty()) return FALSE;
  name = device->portName;
  return TRUE;
}

BOOL CComPortDeviceList::IsSelected(const CWDMDeviceEntry* entry) const {
  return entry && entry->GetName() == m_strSelected;
}

BOOL CComPortDeviceList::Select(const CWDMDeviceEntry* entry) {
  // An entry that is not found in this list leaves the earlier selection in place.
  const CWDMDeviceEntry* held = FindEntry(entry);
  if (!held) return FALSE;
  m_strSelected = held->GetName();
  return TRUE;
}

// Compares case-sensitively with the upper-cased names, so "com7" does not select COM7. It does
// not enumerate: on a deferred list that has not been read yet it ends with no selection.
void CComPortDeviceList::SelectByName(const std::string& name) {
  m_strSelected = name;
  for (const auto& entry : m_entries)
    if (entry->GetName() == name) return;
  m_strSelected.clear();
}

int CComPortDeviceList::ForEachEntry(CComPortDeviceLister& lister) {
  // GetCount also fills a deferred list before the loop reads m_entries.
  if (GetCount() == 0) return 0;
  int position = 0;
  for (const auto& entry : m_entries) {
    lister.OnEntry(position, entry.get(), IsEntrySelected(entry.get()));
    ++position;
  }
  return position;
}
