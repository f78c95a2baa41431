#include "framework/base/system/Service.h"

namespace Win32Ext {

namespace {

// The one handle of the (empty) service database.
SC_HANDLE__* ManagerHandle() {
  static char database;
  return reinterpret_cast<SC_HANDLE__*>(&database);
}

}  // namespace

CSCManager::~CSCManager() { Close(); }

int CSCManager::Open(DWORD) {
  if (!m_handle) m_handle = ManagerHandle();
  return 1;
}

void CSCManager::Close() { m_handle = nullptr; }

int CSCManager::OpenServiceA(SC_HANDLE&, const char*, DWORD) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
}

int CSCManager::CreateDriver(const char*, const char*, const char*, DWORD, DWORD) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  return Fail(ERROR_NOT_SUPPORTED);
}

int CSCManager::EnumerateExistingDriverServices(ENUM_SERVICE_STATUSA** list, DWORD& count) {
  if (list) *list = nullptr;
  if (!m_handle) return 0;
  count = 0;
  return 1;
}

CService::~CService() { Close(); }

// A service is never open here (no service exists), so every operation fails on the handle.
int CService::Start(DWORD, const char**) { return Fail(); }
int CService::Stop() { return Fail(); }
int CService::QueryRunning(int&) { return Fail(); }
int CService::Delete() { return Fail(); }
int CService::ChangeStartType(DWORD) { return Fail(); }
int CService::QueryStartType(DWORD&) { return Fail(); }
const char* CService::QueryPath() {
  Fail();
  return nullptr;
}
void CService::Close() { m_handle = nullptr; }

}  // namespace Win32Ext
