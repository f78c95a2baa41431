/*
 * Drives one object through the debug server's immediate queue and turns two callbacks into a
 * synchronous result. InsertObjInQueue clears the ready flag and queues the object;
 * NotifyCommObjProccessed sets the flag, which ends WaitForSync, and NotifyCommObjRemoved ends the
 * queued state or starts a postponed run. m_lock guards the object and the queue flags,
 * m_readyMutex just the ready flag; where both are needed, m_lock is taken first. m_lock must be
 * free during the wait, or the callbacks could not get in.
 */
#include "framework/commands/SyncExecImmediateCommObj.h"

namespace {

template <class I>
platform::ComPtr<I> Ask(IUnknown* object) {
  platform::ComPtr<I> p;
  if (object) object->QueryInterface(IID_PPV_ARGS(&p));
  return p;
}

}  // namespace

CSyncExecImmediateCommObj::CSyncExecImmediateCommObj(const CZebClock& clock) : m_pClock(&clock) {}

CSyncExecImmediateCommObj::CSyncExecImmediateCommObj(const CSyncExecImmediateCommObj& other)
    : CZebCommObjSink(other), m_pClock(other.m_pClock) {
  std::lock_guard lock(other.m_lock);
  m_pCommObj = other.m_pCommObj;
  if (m_pCommObj) m_pCommObj->AddRef();
  m_pDebugSrv = other.m_pDebugSrv;
}

CSyncExecImmediateCommObj& CSyncExecImmediateCommObj::operator=(const CSyncExecImmediateCommObj& other) {
  if (this == &other) return *this;
  IUnknown* object = nullptr;
  IUnknown* debugServer = nullptr;
  {
    // The m_lock mutexes of the two objects are held one after the other, not together, so that
    // two threads assigning the objects to each other do not block one another here.
    std::lock_guard lock(other.m_lock);
    object = other.m_pCommObj;
    if (object) object->AddRef();
    debugServer = other.m_pDebugSrv;
  }
  std::lock_guard lock(m_lock);
  UnadviseSource();
  CZebCommObjSink::operator=(other);
  if (m_pCommObj) m_pCommObj->Release();
  m_pCommObj = object;
  m_pDebugSrv = debugServer;
  m_bQueued = FALSE;
  m_bRequeue = FALSE;
  return *this;
}

CSyncExecImmediateCommObj::~CSyncExecImmediateCommObj() {
  // No notification may still run on the communication thread once the members go; the sink
  // lets the object go before the object is released.
  EndEvents();
  std::lock_guard lock(m_lock);
  m_pDebugSrv = nullptr;
  if (m_pCommObj) m_pCommObj->Release();
  m_pCommObj = nullptr;
}

void CSyncExecImmediateCommObj::SetDebugSrv(IUnknown* debugServer) {
  std::lock_guard lock(m_lock);
  if (IsConnected()) UnadviseSource();
  m_pDebugSrv = debugServer;
}

void CSyncExecImmediateCommObj::AttachCommObj(IUnknown* object) {
  std::lock_guard lock(m_lock);
  // The flags describe the old object; a removal notice that still arrives for it fails
  // IsOwnObject and changes nothing.
  m_bQueued = FALSE;
  m_bRequeue = FALSE;
  if (m_pCommObj) {
    if (IsConnected() && GetSource() == m_pCommObj) UnadviseSource();
    if (auto old = Ask<IZEBCommObject>(m_pCommObj)) old->SetDetached(TRUE);
    m_pCommObj->Release();
  }
  m_pCommObj = object;
  if (auto taken = Ask<IZEBCommObject>(m_pCommObj)) taken->SetDetached(FALSE);
}

HRESULT CSyncExecImmediateCommObj::InsertObjInQueue(tagQUEUE_OBJ_EXEC_MODE mode) {
  std::lock_guard lock(m_lock);
  if (m_bQueued) {
    // Several calls while the object is queued lead to one further run, with the mode of the last
    // call.
    m_requeueMode = mode;
    m_bRequeue = TRUE;
    return S_OK;
  }
  if (!m_pCommObj) return E_FAIL;
  auto queue = Ask<IZEBExecutionQueue>(m_pDebugSrv);
  if (!queue) return E_FAIL;  // not marked as queued: a later call may queue it
  {
    std::lock_guard ready(m_readyMutex);
    // The flag starts as true and may also hold a signal from an earlier run; either would end the
    // next wait before the object has run.
    m_bReady = false;
  }
  // Set before the call because m_lock is recursive: a removal reported from inside AddToStdQueue
  // on this thread clears the flag, and setting it afterwards would undo that.
  m_bQueued = TRUE;
  if (auto object = Ask<IZEBCommObject>(m_pCommObj)) object->SetSyncQueued(TRUE);
  const HRESULT hr = queue->AddToStdQueue(m_pCommObj, VQUEUE_IMMEDIATE, mode);
  if (FAILED(hr)) m_bQueued = FALSE;
  return hr;
}

HRESULT CSyncExecImmediateCommObj::ExecImmediate(tagQUEUE_OBJ_EXEC_MODE mode, BOOL wait) {
  HRESULT hr;
  if (!wait) {
    {
      std::lock_guard lock(m_lock);
      if (!m_pCommObj) return E_FAIL;
      hr = InsertObjInQueue(mode);
    }
    AttachCommObj(nullptr);
    return hr;
  }
  {
    std::lock_guard lock(m_lock);
    if (!m_pCommObj) return E_FAIL;
    // Connected before queueing, so that an early notification is not missed.
    if (!IsConnected()) AdviseSource(m_pCommObj);
    hr = InsertObjInQueue(mode);
  }
  if (SUCCEEDED(hr) && !WaitForSync()) hr = RPC_E_TIMEOUT;
  std::lock_guard lock(m_lock);
  // After a timeout the object may still be queued; the connection then stays until
  // NotifyCommObjRemoved drops it.
  if (!m_bQueued && !m_bRequeue) UnadviseSource();
  return hr;
}

HRESULT CSyncExecImmediateCommObj::InsertToExecImmediate(tagQUEUE_OBJ_EXEC_MODE mode) {
  std::lock_guard lock(m_lock);
  if (!m_pCommObj) return E_FAIL;
  if (!IsConnected()) AdviseSource(m_pCommObj);
  return InsertObjInQueue(mode);
}

BOOL CSyncExecImmediateCommObj::WaitForSync() {
  const ULONGLONG start = m_pClock->Milliseconds();
  for (;;) {
    platform::ComPtr<IZEBCommThread> thread;
    platform::ComPtr<IZEBTargetState> state;
    {
      // The interfaces are asked for anew in each round; the ComPtrs hold references, so they stay
      // usable once the lock is released.
      std::lock_guard lock(m_lock);
      thread = Ask<IZEBCommThread>(m_pDebugSrv);
      state = Ask<IZEBTargetState>(m_pDebugSrv);
    }
    BOOL alive = TRUE;
    if (thread && SUCCEEDED(thread->IsAlive(&alive)) && !alive) return FALSE;
    {
      std::unique_lock ready(m_readyMutex);
      if (m_pClock->WaitUntil(m_readyChanged, ready, m_dwWaitPollPeriod, [this] { return m_bReady; })) {
        m_bReady = false;  // auto-reset: one waiter takes the signal
        return TRUE;
      }
    }
    BOOL connected = TRUE;
    if (state && SUCCEEDED(state->IsTargetConnected(&connected)) && !connected) return FALSE;
    if (thread) {
      // Preset to TRUE, so a check that fails without writing a result ends the wait; alive and
      // connected are preset so that a failed call lets it go on.
      BOOL stalled = TRUE;
      thread->CheckStalled(m_dwCommThreadTimeOut, &stalled);
      if (stalled) return FALSE;
    }
    // The limit must be exceeded: with 30000 ms elapsed the loop goes on, with 30050 it gives up.
    if (m_pClock->Milliseconds() - start > m_dwWaitTime) return FALSE;
  }
}

BOOL CSyncExecImmediateCommObj::IsOwnObject(IUnknown* object) {
  // Compares identity interfaces, since two IUnknown pointers to one object can differ; without an
  // own object nothing matches.
  auto own = Ask<IZEBObjectIdentity>(m_pCommObj);
  auto other = Ask<IZEBObjectIdentity>(object);
  return own && own.Get() == other.Get();
}

void CSyncExecImmediateCommObj::SetReady() {
  {
    std::lock_guard ready(m_readyMutex);
    m_bReady = true;
  }
  m_readyChanged.notify_all();
}

// m_bQueued stays set here: until the removal notice arrives, a new request is postponed rather
// than queued twice.
void CSyncExecImmediateCommObj::NotifyCommObjProccessed(IUnknown* commObj, LONG, LONG) {
  std::lock_guard lock(m_lock);
  if (!IsOwnObject(commObj)) return;
  if (auto object = Ask<IZEBCommObject>(m_pCommObj)) object->SetSyncQueued(FALSE);
  SetReady();
}

void CSyncExecImmediateCommObj::NotifyCommObjRemoved(IUnknown* commObj, LONG) {
  std::lock_guard lock(m_lock);
  if (!IsOwnObject(commObj)) return;
  m_bQueued = FALSE;
  if (m_bRequeue) {
    m_bRequeue = FALSE;
    if (FAILED(InsertObjInQueue(m_requeueMode))) SetReady();  // a waiter stops
  } else {
    UnadviseSource();
  }
}
