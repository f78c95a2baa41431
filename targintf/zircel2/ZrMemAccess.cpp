/*
 * Forwards memory accesses to a bound core object, adding the access path that was chosen when it
 * was bound. Attach and Detach swap the counted core pointer and the path under the object's lock,
 * and the access methods go through Forward, which takes the same lock, checks the binding and
 * turns exceptions into E_UNEXPECTED. Attach has to come before the first access, because without
 * a core the calls end in E_FAIL. The core's own result is passed back unchanged.
 */
#include "targintf/zircel2/ZrMemAccess.h"

#include <mutex>

#include "targintf/zircel2/ZrCoreTargIntf.h"

CoMemAccess::~CoMemAccess() { Detach(); }

BOOL CoMemAccess::Attach(CoZrCoreTargIntf* core, DWORD path) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // The new reference is taken before the old one is released, so attaching the same core again
  // cannot drop its last reference in between.
  if (core) core->GetControllingUnknown()->AddRef();
  if (m_pCore) m_pCore->GetControllingUnknown()->Release();
  m_pCore = core;
  m_dwPath = path;
  return TRUE;
}

void CoMemAccess::Detach() {
  // The pointer is taken out under the lock but released after it. The release may be the last one
  // and run the core's destruction, which should not happen while this object is locked.
  CoZrCoreTargIntf* core = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    core = m_pCore;
    m_pCore = nullptr;
    m_dwPath = 0;
  }
  if (core) core->GetControllingUnknown()->Release();
}

template <class F>
HRESULT CoMemAccess::Forward(F&& call) {
  try {
    // Holding the lock during the call keeps the core bound until it returns: a Detach on another
    // thread waits. The mutex is recursive, so a call that comes back on the same thread does not
    // block itself.
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    if (!m_pCore) return E_FAIL;
    return call(*m_pCore);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoMemAccess::Read(ULONG address, ULONG count, BYTE* buffer) {
  // Read and Write check the buffer before taking the lock. The filter methods below pass their
  // pointers on as they are.
  if (!buffer) return E_POINTER;
  return Forward([&](CoZrCoreTargIntf& core) { return core.MemAccess_Read(m_dwPath, address, count, buffer); });
}

HRESULT CoMemAccess::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!buffer) return E_POINTER;
  return Forward([&](CoZrCoreTargIntf& core) { return core.MemAccess_Write(m_dwPath, address, count, buffer); });
}

HRESULT CoMemAccess::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return Forward([&](CoZrCoreTargIntf& core) { return core.WriteMem(m_dwPath, mode, address, value, mask); });
}

HRESULT CoMemAccess::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  return Forward([&](CoZrCoreTargIntf& core) { return core.ReadMem(m_dwPath, mode, address, value); });
}

HRESULT CoMemAccess::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                   IUnknown* progress) {
  return Forward([&](CoZrCoreTargIntf& core) {
    return core.WriteMemMulti(m_dwPath, mode, count, addresses, values, progress);
  });
}

HRESULT CoMemAccess::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                  IZEBFlagArray* flags) {
  return Forward(
      [&](CoZrCoreTargIntf& core) { return core.ReadMemMulti(m_dwPath, mode, count, addresses, values, flags); });
}

HRESULT CoMemAccess::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  return Forward([&](CoZrCoreTargIntf& core) {
    return core.WriteBlock(m_dwPath, mode, start, count, data, progress);
  });
}

HRESULT CoMemAccess::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  return Forward([&](CoZrCoreTargIntf& core) { return core.ReadBlock(m_dwPath, mode, start, count, data, flags); });
}
