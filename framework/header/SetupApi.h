// The device information set and the configuration manager, over the host's device source
// (platform/devices): CDeviceInfoSet holds a set and its current device, CSetupApi makes sets of
// the devices of a class and reads their properties, Cfg32Func answers a device node's id and
// status. Classes map to devices through platform::devices::MapDeviceClass.
//
// Driver installation has no counterpart here: those operations answer FALSE with the last
// error ERROR_NOT_SUPPORTED. Without a device manager the sets are empty.
//
//   CSetupApi setup;
//   if (setup.GetClassDevs(&GUID_DEVCLASS_PORTS, DIGCF_PRESENT, nullptr))
//     for (DWORD i = 0; setup.EnumDeviceInfo(i); ++i) {
//       std::string id;
//       setup.GetDeviceRegistryProperty(SPDRP_HARDWAREID, id);
//     }
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "platform/registry/Registry.h"

namespace platform::devices {
struct DeviceInfo;
}

using HDEVINFO = void*;
using DEVINST = DWORD;
using DI_FUNCTION = UINT;

// The current device of a set. DevInst is the device node handle.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_CLASSINSTALL_HEADER {
  DWORD cbSize;
  DI_FUNCTION InstallFunction;
};

struct SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;
  DWORD Scope;
  DWORD HwProfile;
};

struct SP_REMOVEDEVICE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD Scope;
  DWORD HwProfile;
};

struct SP_DEVINSTALL_PARAMS_A {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  void* InstallMsgHandler;
  void* InstallMsgHandlerContext;
  void* FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  CHAR DriverPath[260];
};

inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x4;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD SPINT_ACTIVE = 0x1;

inline constexpr DWORD SPDRP_DEVICEDESC = 0x0;
inline constexpr DWORD SPDRP_HARDWAREID = 0x1;
inline constexpr DWORD SPDRP_LOCATION_INFORMATION = 0xD;

inline constexpr DI_FUNCTION DIF_REMOVE = 0x5;
inline constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
inline constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x2;
inline constexpr DWORD DI_REMOVEDEVICE_GLOBAL = 0x1;
inline constexpr DWORD DI_NEEDREBOOT = 0x100;
inline constexpr DWORD DI_ENUMSINGLEINF = 0x10000;

inline constexpr ULONG DN_STARTED = 0x8;
inline constexpr ULONG DN_HAS_PROBLEM = 0x400;
inline constexpr ULONG CM_PROB_DISABLED = 22;

class CDeviceInfoSet {
 public:
  explicit CDeviceInfoSet(HDEVINFO set = nullptr, const SP_DEVINFO_DATA* data = nullptr);
  virtual ~CDeviceInfoSet() = default;
  // Takes the other's set handle and current device; the set stays the other's.
  virtual void Assign(const CDeviceInfoSet& other);

  void SetDeviceInfoSet(HDEVINFO set, const SP_DEVINFO_DATA* data);
  void SetSetHandle(HDEVINFO set) { m_hDevInfo = set; }
  // Copies the data, or clears the current device.
  void SetDeviceInfoData(const SP_DEVINFO_DATA* data);
  HDEVINFO GetSetHandle() const { return m_hDevInfo; }
  const SP_DEVINFO_DATA& GetDeviceInfoData() const { return m_DevInfoData; }

 protected:
  HDEVINFO m_hDevInfo = nullptr;
  SP_DEVINFO_DATA m_DevInfoData{};
};

class CSetupApi : public CDeviceInfoSet {
 public:
  CSetupApi();
  // Binds the device source at once when the handle is not 0.
  CSetupApi(HDEVINFO set, const SP_DEVINFO_DATA* data);
  explicit CSetupApi(const CDeviceInfoSet& other);
  CSetupApi(const CSetupApi&) = delete;
  CSetupApi& operator=(const CSetupApi&) = delete;
  ~CSetupApi() override;

  // TRUE when the device manager answers.
  BOOL LoadSetupApi();
  // Binds on first use, then tells whether bound.
  BOOL CheckSetupApi();
  BOOL IsLoaded() const { return m_bLoaded; }
  BOOL FreeSetupApi();
  // Destroys the held set when this object made it; a set received from elsewhere stays.
  BOOL DestroyDeviceInfoList();

  // Replaces the held set by the devices of a class (null: every device); DIGCF_DEVICEINTERFACE
  // lists the class's interfaces. The enumerator keeps the devices whose hardware id starts
  // with it and a backslash.
  BOOL GetClassDevs(const GUID* cls, DWORD flags, const char* enumerator);
  // Makes the device at index the current device; FALSE (ERROR_NO_MORE_ITEMS) past the end.
  BOOL EnumDeviceInfo(DWORD index);
  // The interface at index of an interface set of that class; FALSE past the end.
  BOOL EnumDeviceInterfaces(const GUID* cls, DWORD index, SP_DEVICE_INTERFACE_DATA* data);

  // SPDRP_DEVICEDESC, SPDRP_HARDWAREID (the first id), SPDRP_LOCATION_INFORMATION of the
  // current device; FALSE for a property the device does not have.
  BOOL GetDeviceRegistryProperty(DWORD property, std::string& text);
  BOOL SetDeviceRegistryProperty(DWORD property, const std::string& text);
  BOOL GetDeviceInstanceId(std::string& text);
  // The interface's path (its device node); its device becomes the current device.
  BOOL GetDeviceInterfacePath(const SP_DEVICE_INTERFACE_DATA* data, std::string& path);

  BOOL CallInstallFunction(DI_FUNCTION function);
  BOOL SetClassInstallParams(SP_CLASSINSTALL_HEADER* params, DWORD size);
  BOOL GetDeviceInstallParams(SP_DEVINSTALL_PARAMS_A* params);
  BOOL SetDeviceInstallParams(SP_DEVINSTALL_PARAMS_A* params);
  BOOL BuildDriverInfoList(DWORD driverType);
  // FALSE without asking anything when params is null or size is below the header's 8 bytes.
  BOOL CallClassInstaller(SP_CLASSINSTALL_HEADER* params, DWORD size);
  BOOL ChangeState(DWORD stateChange, DWORD hwProfile);
  BOOL RemoveDevice(DWORD hwProfile);
  BOOL CreateInfDriverList(const GUID* cls, const char* infPath, HWND parent);
  BOOL InstallClass(const char* infPath, DWORD flags);
  BOOL CopyOEMInf(const char* infPath, std::string& destination);
  BOOL ScanFileQueue(void* queue, DWORD flags, HWND window, DWORD* result);
  virtual UINT OnScanFileQueue(UINT /*notification*/, UINT_PTR /*flags*/, UINT_PTR, UINT_PTR) { return 0; }
  // Called with the name of a setup step that failed; records nothing.
  virtual BOOL ReportFailure(const char* /*function*/) { return FALSE; }

 protected:
  // The current device of the held set; null when there is none.
  const platform::devices::DeviceInfo* CurrentDevice() const;

 private:
  const platform::devices::DeviceInfo* DeviceToRead(std::string& text) const;

 private:
  BOOL m_bLoaded = FALSE;
  BOOL m_bOwnsSet = FALSE;
};

// The configuration manager: a device node's id and status.
class Cfg32Func {
 public:
  Cfg32Func();
  virtual ~Cfg32Func() { FreeCfgMgr32(); }

  BOOL IsLoaded() const { return m_bLoaded; }
  BOOL LoadCfgMgr32();
  BOOL FreeCfgMgr32();
  // The device's instance id; with cut, the text before its last backslash.
  BOOL GetDeviceId(DEVINST node, std::string& id, BOOL cut);
  BOOL Reenumerate(BOOL retryInstallation);
  // Fills the status word and problem number.
  BOOL GetStatus(DEVINST node);
  BOOL IsDisabled(DEVINST node);
  BOOL IsDeviceDisabled(DEVINST node) { return IsDisabled(node); }
  BOOL IsStarted(DEVINST node);
  BOOL OpenDevNodeKey(DEVINST node, DWORD flags, HKEY* key);
  ULONG GetLastStatus() const { return m_ulStatus; }
  ULONG GetLastProblem() const { return m_ulProblem; }

 private:
  ULONG m_ulStatus = 0;
  ULONG m_ulProblem = 0;
  BOOL m_bLoaded = FALSE;
};
