// The service control manager and one service, as the suite uses them for kernel-driver
// services. Linux has no service control manager and the suite installs no kernel drivers, so
// this is a database without services: the manager opens, it lists no driver services, opening
// a service fails with ERROR_SERVICE_DOES_NOT_EXIST and creating one with ERROR_NOT_SUPPORTED.
// Failing operations keep the system error code and give 0; nothing throws.
#pragma once

#include "platform/core/HResult.h"
#include "platform/core/Types.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

struct ENUM_SERVICE_STATUSA {
  char* lpServiceName;
  char* lpDisplayName;
  SERVICE_STATUS ServiceStatus;
};

inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr DWORD SERVICE_DRIVER = 0x0B;
inline constexpr DWORD SERVICE_STATE_ALL = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

namespace Win32Ext {

class CSCManager {
 public:
  CSCManager() = default;
  CSCManager(const CSCManager&) = delete;
  CSCManager& operator=(const CSCManager&) = delete;
  virtual ~CSCManager();

  // 1 at once when already open.
  int Open(DWORD access);
  void Close();
  SC_HANDLE GetHandle() const { return m_handle; }
  int IsOpen() const { return m_handle ? 1 : 0; }
  DWORD GetLastError() const { return m_lastError; }

  // Opens a service into `service` (a CService converts to the reference of its handle).
  int OpenServiceA(SC_HANDLE& service, const char* name, DWORD access);
  int OpenServiceToQueryConfig(SC_HANDLE& service, const char* name) { return OpenServiceA(service, name, 3); }
  int OpenServiceToChangeConfig(SC_HANDLE& service, const char* name) { return OpenServiceA(service, name, 7); }
  int CreateDriver(const char* name, const char* binaryPath, const char* dependencies, DWORD startType,
                   DWORD errorControl);
  // The driver services: *list (freed by the caller with delete[]) and their count.
  int EnumerateExistingDriverServices(ENUM_SERVICE_STATUSA** list, DWORD& count);

 private:
  int Fail(DWORD error) {
    m_lastError = error;
    return 0;
  }
  SC_HANDLE m_handle = nullptr;
  DWORD m_lastError = 0;
};

class CService {
 public:
  CService() = default;
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;
  virtual ~CService();

  operator SC_HANDLE__*&() { return m_handle; }
  SC_HANDLE GetHandle() const { return m_handle; }
  int IsOpen() const { return m_handle ? 1 : 0; }
  DWORD GetLastError() const { return m_lastError; }

  int Start(DWORD argc, const char** argv);
  // Asks the service to stop and returns at once.
  int Stop();
  int QueryRunning(int& running);
  int Delete();
  int ChangeStartType(DWORD startType);
  int QueryStartType(DWORD& startType);
  // The service's binary path; null when it cannot be had.
  const char* QueryPath();
  void Close();

 private:
  int Fail() {
    m_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  SC_HANDLE m_handle = nullptr;
  DWORD m_lastError = 0;
};

}  // namespace Win32Ext
