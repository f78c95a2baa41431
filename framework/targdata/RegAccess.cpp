/*
 * Reads and writes one register word by driving a communication object obtained from the debug
 * server. SetSink stores the server and its queue, and Connect makes the object, through which
 * both accesses then run. An access sets the address (and the value for a write), executes and
 * then collects value and status, all under one lock. Without an object or a server the accesses
 * fail at once.
 */
#include "framework/targdata/RegAccess.h"

CRegAccess::CRegAccess(const CRegAccess& other)
    : CSyncExecImmediateCommObj(other),
      m_pDebugSrvQueue(other.m_pDebugSrvQueue),
      m_pRegCommObj(other.m_pRegCommObj),
      m_dwLastValue(other.m_dwLastValue) {}

CRegAccess& CRegAccess::operator=(const CRegAccess& other) {
  if (this != &other) {
    CSyncExecImmediateCommObj::operator=(other);
    m_pDebugSrvQueue = other.m_pDebugSrvQueue;
    m_pRegCommObj = other.m_pRegCommObj;
    m_dwLastValue = other.m_dwLastValue;
  }
  return *this;
}

CRegAccess::~CRegAccess() = default;

void CRegAccess::SetSink(IUnknown* debugServer, int connect) {
  SetDebugSrv(debugServer);
  // The old object is let go before the new server is looked at, so a null or unsuitable server
  // leaves no stale object behind.
  AttachCommObj(nullptr);
  m_pRegCommObj = nullptr;
  m_pDebugSrvQueue = nullptr;
  if (!debugServer) return;
  debugServer->QueryInterface(IID_PPV_ARGS(&m_pDebugSrvQueue));
  Connect(connect);
}

void CRegAccess::Connect(int force) {
  if (force || IsTargetConnected()) CreateCommObj(tagTARGET_COMM_OBJECTS(1));
}

int CRegAccess::IsTargetConnected() {
  platform::ComPtr<IZEBTargetState> state;
  IUnknown* server = GetSink();
  if (!server || FAILED(server->QueryInterface(IID_PPV_ARGS(&state))) || !state) return 0;
  BOOL connected = FALSE;
  return SUCCEEDED(state->IsTargetConnected(&connected)) && connected ? 1 : 0;
}

int CRegAccess::CreateCommObj(tagTARGET_COMM_OBJECTS kind) {
  // Cleared first, so that a failure on the way out leaves accesses reporting no target instead of
  // using the earlier object.
  m_pRegCommObj = nullptr;
  if (!m_pDebugSrvQueue || !GetSink()) return 0;
  IUnknown* object = nullptr;
  try {
    COleCmdTarHelper server(GetSink(), &CMDGROUP_ZebDebugServer);
    if (FAILED(server.CreateCommObj(kind, &object, nullptr)) || !object) return 0;
  } catch (const platform::ComException&) {
    return 0;
  }
  object->QueryInterface(IID_PPV_ARGS(&m_pRegCommObj));
  AttachCommObj(object);  // takes the reference over
  return m_pRegCommObj ? 1 : 0;
}

tagREADRES CRegAccess::ReadRegister(ULONG address, ULONG* value) {
  std::lock_guard lock(m_accessLock);
  if (!m_pRegCommObj || !GetSink()) return READRES_NOTARGET;
  if (m_pRegCommObj->SetAddress(address) != 0) return READRES_NOTARGET;
  // The address must be set before the execution, and the value is valid only after it has
  // finished.
  if (ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE) != S_OK) return READRES_NOTARGET;
  if (!IsAccessSuccess(m_pRegCommObj->GetValue(&m_dwLastValue))) return READRES_NOTARGET;
  if (value) *value = m_dwLastValue;
  return READRES_READ;
}

int CRegAccess::WriteRegister(ULONG address, ULONG value, int flag) {
  std::lock_guard lock(m_accessLock);
  if (!m_pRegCommObj || !GetSink()) return 0;
  if (m_pRegCommObj->SetAddress(address) != 0 || m_pRegCommObj->SetValue(value) != 0) return 0;
  if (ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(flag ? 5 : 2), TRUE) != S_OK) return 0;
  // GetValue also delivers the access status, so a write refreshes the last value too.
  return IsAccessSuccess(m_pRegCommObj->GetValue(&m_dwLastValue)) ? 1 : 0;
}
