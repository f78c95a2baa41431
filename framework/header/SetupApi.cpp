/*
 * Keeps lists of devices read from the host's device source behind opaque set handles, and answers
 * queries about one current device of such a list. GetClassDevs builds a list, an Enum call picks
 * a position in it, and the property, id and path readers look that position up again. The
 * position travels in the Reserved field as index plus one, so 0 means that nothing is picked.
 * Installation calls end in FALSE, while Cfg32Func asks the source about a node directly, without
 * a set. Both classes need their bound flag set before they answer queries.
 */
#include "framework/header/SetupApi.h"

#include <vector>

#include "platform/core/HResult.h"
#include "platform/devices/DeviceSource.h"

namespace {

// What a set handle points to: the devices listed, of one class.
struct DeviceSet {
  GUID cls = GUID_NULL;
  bool interfaces = false;
  std::vector<platform::devices::DeviceInfo> devices;
};

// The cast is unchecked, so a handle must be one that GetClassDevs made and that has not been
// destroyed since.
DeviceSet* SetOf(HDEVINFO handle) { return static_cast<DeviceSet*>(handle); }

// Callers reach this only once their bound check has passed; an unbound object answers FALSE and
// leaves the last error as it was.
BOOL NotSupported() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

CDeviceInfoSet::CDeviceInfoSet(HDEVINFO set, const SP_DEVINFO_DATA* data) { SetDeviceInfoSet(set, data); }

void CDeviceInfoSet::Assign(const CDeviceInfoSet& other) { SetDeviceInfoSet(other.m_hDevInfo, &other.m_DevInfoData); }

void CDeviceInfoSet::SetDeviceInfoSet(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  m_hDevInfo = set;
  SetDeviceInfoData(data);
}

void CDeviceInfoSet::SetDeviceInfoData(const SP_DEVINFO_DATA* data) {
  if (data) {
    m_DevInfoData = *data;
  } else {
    // Clearing puts Reserved at 0, which CurrentDevice takes as no current device.
    m_DevInfoData = SP_DEVINFO_DATA{};
    m_DevInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
  }
}

CSetupApi::CSetupApi() = default;

CSetupApi::CSetupApi(HDEVINFO set, const SP_DEVINFO_DATA* data) : CDeviceInfoSet(set, data) {
  if (set) LoadSetupApi();
}

// The ownership flag stays FALSE, so the destructor leaves the set to its maker, which must
// outlive the use of this object.
CSetupApi::CSetupApi(const CDeviceInfoSet& other) {
  Assign(other);
  if (m_hDevInfo) LoadSetupApi();
}

CSetupApi::~CSetupApi() {
  DestroyDeviceInfoList();
  FreeSetupApi();
}

BOOL CSetupApi::LoadSetupApi() {
  // Only success is remembered: after a failure the next call asks the source again.
  if (!m_bLoaded) m_bLoaded = platform::devices::DeviceSourceAvailable();
  return m_bLoaded;
}

BOOL CSetupApi::CheckSetupApi() { return LoadSetupApi(); }

// Clears the flag only. The held set stays in place, and the readers refuse to use it until the
// source is bound again.
BOOL CSetupApi::FreeSetupApi() {
  m_bLoaded = FALSE;
  return TRUE;
}

BOOL CSetupApi::DestroyDeviceInfoList() {
  // An owned set is freed also when the source was let go: nothing else would free it.
  if (m_hDevInfo && m_bOwnsSet) delete SetOf(m_hDevInfo);
  // Handle and ownership are cleared together, so a second call, such as the destructor's after an
  // explicit one, deletes nothing.
  m_hDevInfo = nullptr;
  m_bOwnsSet = FALSE;
  return TRUE;
}

// The binding check comes first, so a failure there leaves the old set usable. A list without
// devices still gives TRUE; the first EnumDeviceInfo then reports the end.
BOOL CSetupApi::GetClassDevs(const GUID* cls, DWORD flags, const char* enumerator) {
  if (!CheckSetupApi()) return FALSE;
  DestroyDeviceInfoList();
  auto* set = new DeviceSet;
  set->interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
  // Without a class GUID every class is listed; a listed device is a present one.
  const bool allClasses = !cls || (flags & DIGCF_ALLCLASSES);
  if (cls) set->cls = *cls;
  set->devices = platform::devices::ListDevices(allClasses ? nullptr : cls, enumerator ? enumerator : "");
  m_hDevInfo = set;
  m_bOwnsSet = TRUE;
  // A position left from the previous set would otherwise pick an unrelated device in the new one.
  SetDeviceInfoData(nullptr);
  return TRUE;
}

BOOL CSetupApi::EnumDeviceInfo(DWORD index) {
  if (!m_bLoaded || !m_hDevInfo) return FALSE;
  const DeviceSet* set = SetOf(m_hDevInfo);
  // Past the end the current device stays the one picked before.
  if (index >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  m_DevInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
  m_DevInfoData.ClassGuid = set->cls;
  m_DevInfoData.DevInst = set->devices[index].node;
  // Index 0 is stored as 1, and CurrentDevice turns it back into devices[0].
  m_DevInfoData.Reserved = index + 1;
  return TRUE;
}

BOOL CSetupApi::EnumDeviceInterfaces(const GUID* cls, DWORD index, SP_DEVICE_INTERFACE_DATA* data) {
  if (!m_bLoaded || !m_hDevInfo || !cls || !data) return FALSE;
  const DeviceSet* set = SetOf(m_hDevInfo);
  // A set listed without the interface flag, or for another class, looks like the end of the list,
  // so an enumerating loop simply stops.
  if (!set->interfaces || set->cls != *cls || index >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
  data->InterfaceClassGuid = *cls;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index + 1;
  return TRUE;
}

const platform::devices::DeviceInfo* CSetupApi::CurrentDevice() const {
  if (!m_hDevInfo) return nullptr;
  const DeviceSet* set = SetOf(m_hDevInfo);
  const ULONG_PTR index = m_DevInfoData.Reserved;
  // With three devices, Reserved 1 to 3 gives devices[0] to devices[2], while 0 and 4 give null.
  // The pointer leads into the set's own vector and dies with the set.
  return index >= 1 && index <= set->devices.size() ? &set->devices[index - 1] : nullptr;
}

// The current device of a bound set, the text emptied; null (the last error set) when none.
const platform::devices::DeviceInfo* CSetupApi::DeviceToRead(std::string& text) const {
  text.clear();
  // No last error is set here; ERROR_NOT_FOUND is kept for a bound set without a current device.
  if (!m_bLoaded || !m_hDevInfo) return nullptr;
  const platform::devices::DeviceInfo* device = CurrentDevice();
  if (!device) SetLastError(ERROR_NOT_FOUND);
  return device;
}

BOOL CSetupApi::GetDeviceRegistryProperty(DWORD property, std::string& text) {
  const platform::devices::DeviceInfo* device = DeviceToRead(text);
  if (!device) return FALSE;
  const std::string* value = property == SPDRP_DEVICEDESC            ? &device->description
                             : property == SPDRP_HARDWAREID           ? &device->hardwareId
                             : property == SPDRP_LOCATION_INFORMATION ? &device->location
                                                                      : nullptr;
  // An unknown property code and an empty value end alike, with text already emptied by
  // DeviceToRead.
  if (!value || value->empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  text = *value;
  return TRUE;
}

BOOL CSetupApi::SetDeviceRegistryProperty(DWORD, const std::string&) {
  // Device properties belong to the device manager's rules; they are not written from here.
  return m_bLoaded ? NotSupported() : FALSE;
}

BOOL CSetupApi::GetDeviceInstanceId(std::string& text) {
  const platform::devices::DeviceInfo* device = DeviceToRead(text);
  if (!device) return FALSE;
  text = device->instanceId;
  return TRUE;
}

BOOL CSetupApi::GetDeviceInterfacePath(const SP_DEVICE_INTERFACE_DATA* data, std::string& path) {
  path.clear();
  if (!m_bLoaded || !m_hDevInfo || !data) return FALSE;
  const DeviceSet* set = SetOf(m_hDevInfo);
  // Reserved is a position in the set held now, so data must come from EnumDeviceInterfaces on
  // this same set.
  if (!set->interfaces || data->Reserved < 1 || data->Reserved > set->devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD index = static_cast<DWORD>(data->Reserved - 1);
  // Filled as EnumDeviceInfo does it, so GetDeviceRegistryProperty can follow directly for the
  // interface's device.
  m_DevInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
  m_DevInfoData.ClassGuid = set->cls;
  m_DevInfoData.DevInst = set->devices[index].node;
  m_DevInfoData.Reserved = index + 1;
  path = set->devices[index].path;
  return TRUE;
}

BOOL CSetupApi::CallInstallFunction(DI_FUNCTION) { return m_bLoaded && m_hDevInfo ? NotSupported() : FALSE; }
BOOL CSetupApi::SetClassInstallParams(SP_CLASSINSTALL_HEADER*, DWORD) {
  return m_bLoaded && m_hDevInfo ? NotSupported() : FALSE;
}
BOOL CSetupApi::GetDeviceInstallParams(SP_DEVINSTALL_PARAMS_A*) { return m_bLoaded && m_hDevInfo ? NotSupported() : FALSE; }
BOOL CSetupApi::SetDeviceInstallParams(SP_DEVINSTALL_PARAMS_A*) { return m_bLoaded && m_hDevInfo ? NotSupported() : FALSE; }
BOOL CSetupApi::BuildDriverInfoList(DWORD) { return m_bLoaded && m_hDevInfo ? NotSupported() : FALSE; }

BOOL CSetupApi::CallClassInstaller(SP_CLASSINSTALL_HEADER* params, DWORD size) {
  if (!params || size < sizeof(SP_CLASSINSTALL_HEADER)) return FALSE;
  // ReportFailure is virtual and its return value becomes the result, so an override decides what
  // the caller sees.
  if (!SetClassInstallParams(params, size)) return ReportFailure("SetupDiSetClassInstallParams");
  if (!CallInstallFunction(params->InstallFunction)) return ReportFailure("SetupDiCallClassInstaller");
  return TRUE;
}

BOOL CSetupApi::ChangeState(DWORD stateChange, DWORD hwProfile) {
  SP_DEVINSTALL_PARAMS_A install{};
  install.cbSize = sizeof install;
  if (!GetDeviceInstallParams(&install)) return ReportFailure("SetupDiGetDeviceInstallParams");
  install.Flags &= ~DI_NEEDREBOOT;
  if (!SetDeviceInstallParams(&install)) return ReportFailure("SetupDiSetDeviceInstallParams");
  SP_PROPCHANGE_PARAMS change{};
  // The header's cbSize covers the header alone, 8 bytes; the size passed below covers the whole
  // record, 20 bytes. The header must stay the first member, as its address stands for the
  // record's.
  change.ClassInstallHeader = {sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE};
  change.StateChange = stateChange;
  change.Scope = DICS_FLAG_CONFIGSPECIFIC;
  change.HwProfile = hwProfile;
  return CallClassInstaller(&change.ClassInstallHeader, sizeof change);
}

BOOL CSetupApi::RemoveDevice(DWORD hwProfile) {
  SP_REMOVEDEVICE_PARAMS removal{};
  removal.ClassInstallHeader = {sizeof(SP_CLASSINSTALL_HEADER), DIF_REMOVE};
  removal.Scope = DI_REMOVEDEVICE_GLOBAL;
  removal.HwProfile = hwProfile;
  return CallClassInstaller(&removal.ClassInstallHeader, sizeof removal);
}

BOOL CSetupApi::CreateInfDriverList(const GUID*, const char*, HWND) {
  if (!CheckSetupApi()) return FALSE;
  // The held set is gone after this call although the call fails; only an unbound source leaves it
  // in place.
  DestroyDeviceInfoList();
  NotSupported();
  return ReportFailure("CreateDeviceInfoList");
}

BOOL CSetupApi::InstallClass(const char*, DWORD) { return CheckSetupApi() ? NotSupported() : FALSE; }

BOOL CSetupApi::CopyOEMInf(const char*, std::string& destination) {
  destination.clear();
  return CheckSetupApi() ? NotSupported() : FALSE;
}

BOOL CSetupApi::ScanFileQueue(void*, DWORD, HWND, DWORD* result) {
  if (result) *result = 0;
  return CheckSetupApi() ? NotSupported() : FALSE;
}

Cfg32Func::Cfg32Func() { LoadCfgMgr32(); }

BOOL Cfg32Func::LoadCfgMgr32() {
  // The queries below do not bind by themselves, so if the source was unavailable at construction,
  // call this again before using them.
  if (!m_bLoaded) m_bLoaded = platform::devices::DeviceSourceAvailable();
  return m_bLoaded;
}

BOOL Cfg32Func::FreeCfgMgr32() {
  m_bLoaded = FALSE;
  return TRUE;
}

BOOL Cfg32Func::GetDeviceId(DEVINST node, std::string& id, BOOL cut) {
  id.clear();
  platform::devices::DeviceInfo device;
  if (!m_bLoaded || !platform::devices::DeviceByNode(node, device)) return FALSE;
  id = device.instanceId;
  if (cut) {
    const size_t slash = id.rfind('\\');
    // With cut, "A\B\C" becomes "A\B"; an id without a backslash stays whole.
    if (slash != std::string::npos) id.erase(slash);
  }
  return TRUE;
}

BOOL Cfg32Func::Reenumerate(BOOL) { return m_bLoaded ? NotSupported() : FALSE; }

BOOL Cfg32Func::GetStatus(DEVINST node) {
  platform::devices::DeviceInfo device;
  // On failure the status and problem of the last successful query remain, so check the result
  // before reading GetLastStatus or GetLastProblem.
  if (!m_bLoaded || !platform::devices::DeviceByNode(node, device)) return FALSE;
  m_ulStatus = device.started ? DN_STARTED : 0;
  m_ulProblem = 0;
  if (device.disabled) {
    // Assigned, not combined: a disabled device loses DN_STARTED even when the source also calls
    // it started.
    m_ulStatus = DN_HAS_PROBLEM;
    m_ulProblem = CM_PROB_DISABLED;
  }
  return TRUE;
}

BOOL Cfg32Func::IsDisabled(DEVINST node) {
  // FALSE also covers a node that cannot be found, so it does not prove that the device is
  // enabled.
  return GetStatus(node) && (m_ulStatus & DN_HAS_PROBLEM) && m_ulProblem == CM_PROB_DISABLED;
}

BOOL Cfg32Func::IsStarted(DEVINST node) { return GetStatus(node) && (m_ulStatus & DN_STARTED) && m_ulProblem == 0; }

BOOL Cfg32Func::OpenDevNodeKey(DEVINST, DWORD, HKEY* key) {
  if (key) *key = nullptr;
  return m_bLoaded ? NotSupported() : FALSE;
}
