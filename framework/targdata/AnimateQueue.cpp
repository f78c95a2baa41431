/*
 * Manages refresh queues on a debug server through its COM interfaces. The base part holds one
 * queue handle, knows whether it owns a lock on it, and reads the queue's two periods, one for a
 * running and one for a halted target; 0 means switched off. The settings part keeps the wanted
 * periods, finds a queue that has them or creates one, attaches to it, and loads or saves the
 * periods. The object part places a COM object in the attached queue. The object has to leave the
 * queue before the handle changes, because removal needs both.
 */
#include "framework/targdata/AnimateQueue.h"

#include <cstdio>
#include <mutex>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "interfaces/ZEBTargIntf.h"

namespace {

// The debug server's queue kind and flags for refresh queues.
constexpr LONG kQueueKind = 4;
constexpr LONG kQueueFlags = 2;
constexpr ULONG kCapFastRunningAccess = 289;
constexpr ULONG kCapRunningAccess = 278;
constexpr DWORD kBusyPause = 250;
constexpr ULONGLONG kBusyLimit = 3000;
constexpr const char* kProfileKey = "AnimateQueue";

// Shared by all helpers and possibly set from another thread, hence atomic; null means that no
// messages are pumped while waiting.
std::atomic<CAnimateObjectHelper::MessagePump> g_pump{nullptr};

// Nothing notifies the local condition variable and the predicate stays false, so the wait ends
// only when the clock says that the time is up. Going through the clock keeps the pause on the
// same time base as the busy limit.
void Pause(const CZebClock& clock, DWORD milliseconds) {
  std::mutex mutex;
  std::condition_variable wake;
  std::unique_lock lock(mutex);
  clock.WaitUntil(wake, lock, milliseconds, [] { return false; });
}

}  // namespace

// ---------------------------------------------------------------- base

CAnimateQueueBaseHelper::CAnimateQueueBaseHelper(IUnknown* debugServer) : m_pDbgSrv(debugServer) {
  // A virtual call in a constructor reaches only this class's version, so a derived class with its
  // own check has to run it again.
  if (m_pDbgSrv) CheckCap_MemAccWhileRunning();
}

// The lock ownership and the fetched queue interface are left out on purpose of the list: the copy
// refers to the same queue, but the unlock stays with the helper that holds the lock.
CAnimateQueueBaseHelper::CAnimateQueueBaseHelper(const CAnimateQueueBaseHelper& other)
    : m_pDbgSrv(other.m_pDbgSrv),
      m_hQueue(other.m_hQueue),
      m_bFastRunningAccess(other.m_bFastRunningAccess),
      m_bRunningAccess(other.m_bRunningAccess),
      m_ulCachedRunningPeriod(other.m_ulCachedRunningPeriod),
      m_ulCachedHoldedPeriod(other.m_ulCachedHoldedPeriod),
      m_pClock(other.m_pClock) {}

CAnimateQueueBaseHelper& CAnimateQueueBaseHelper::operator=(const CAnimateQueueBaseHelper& other) {
  // Without this test FreeQueue() would unlock the queue and clear the handle that is about to be
  // copied.
  if (this == &other) return *this;
  // Has to come before the server changes, because the unlock goes through the old server's queue
  // interface.
  FreeQueue();
  // The fetched interface belongs to one server; it is kept only if the server stays the same.
  if (m_pDbgSrv != other.m_pDbgSrv) m_queue = nullptr;
  m_pDbgSrv = other.m_pDbgSrv;
  m_hQueue = other.m_hQueue;
  m_bOwnsLock = false;
  m_bFastRunningAccess = other.m_bFastRunningAccess;
  m_bRunningAccess = other.m_bRunningAccess;
  m_ulCachedRunningPeriod = other.m_ulCachedRunningPeriod;
  m_ulCachedHoldedPeriod = other.m_ulCachedHoldedPeriod;
  m_pClock = other.m_pClock;
  return *this;
}

CAnimateQueueBaseHelper::~CAnimateQueueBaseHelper() { FreeQueue(); }

// Dropping the fetched interface makes the next Queue() call ask the new server.
void CAnimateQueueBaseHelper::SetDebugSrvUnknown(IUnknown* debugServer) {
  m_pDbgSrv = debugServer;
  m_queue = nullptr;
}

// Fetches the interface on first use and keeps it. The result is null without a server or if the
// server lacks the interface, so callers have to test it; a failed request is repeated on the next
// call.
IZEBExecutionQueue* CAnimateQueueBaseHelper::Queue() {
  if (!m_queue && m_pDbgSrv) m_pDbgSrv->QueryInterface(IID_IZEBExecutionQueue, reinterpret_cast<void**>(&m_queue));
  return m_queue.Get();
}

// Finds out whether memory can be read while the target runs, by going from the server to its
// target interface. Both flags are cleared first, so a failure at any step leaves them at "not
// possible". The return value covers fast access only.
int CAnimateQueueBaseHelper::CheckCap_MemAccWhileRunning() {
  m_bFastRunningAccess = 0;
  m_bRunningAccess = 0;
  if (!m_pDbgSrv) return 0;
  platform::ComPtr<IZEBCoreTargIntfAccess> access;
  if (FAILED(m_pDbgSrv->QueryInterface(IID_IZEBCoreTargIntfAccess, reinterpret_cast<void**>(&access))) || !access)
    return 0;
  platform::ComPtr<IUnknown> object;
  if (FAILED(access->GetTargIntfObject(&object)) || !object) return 0;
  platform::ComPtr<IZEBTargIntf> targIntf;
  if (FAILED(object->QueryInterface(IID_IZEBTargIntf, reinterpret_cast<void**>(&targIntf))) || !targIntf) return 0;
  // A failed request counts as a missing capability.
  auto query = [&](ULONG id) {
    ULONG value = 0;
    return SUCCEEDED(targIntf->QueryCapabilities(1, &id, &value)) && value != 0;
  };
  // Slower access is asked for only if fast access is missing, so at most one flag is set. Code
  // that accepts either kind has to test both flags.
  if (query(kCapFastRunningAccess))
    m_bFastRunningAccess = 1;
  else
    m_bRunningAccess = query(kCapRunningAccess) ? 1 : 0;
  return m_bFastRunningAccess;
}

// Any failure on the way counts as not connected, which sends GetQueuePeriod() to the cached
// periods.
int CAnimateQueueBaseHelper::IsTargetConnected() {
  if (!m_pDbgSrv) return 0;
  platform::ComPtr<IZEBTargetState> state;
  if (FAILED(m_pDbgSrv->QueryInterface(IID_IZEBTargetState, reinterpret_cast<void**>(&state))) || !state) return 0;
  BOOL connected = FALSE;
  if (FAILED(state->IsTargetConnected(&connected))) return 0;
  return connected ? 1 : 0;
}

// Reads one period of a queue; handle 0 stands for the held queue. On failure period and enabled
// keep the values the caller put in.
int CAnimateQueueBaseHelper::GetQueuePeriod(int running, ULONG& period, int& enabled, LONG handle) {
  // Without a target the values remembered by Atach() are given, whatever handle was passed, and
  // the call succeeds even if they are 0.
  if (!IsTargetConnected()) {
    period = running ? m_ulCachedRunningPeriod : m_ulCachedHoldedPeriod;
    enabled = period != 0;
    return 1;
  }
  const LONG queueHandle = handle ? handle : m_hQueue;
  IZEBExecutionQueue* queue = Queue();
  if (!queueHandle || !queue) return 0;
  ULONG value = 0;
  if (FAILED(queue->GetQueuePeriod(queueHandle, GetTargetState(running), &value))) return 0;
  period = value;
  enabled = value != 0;
  return 1;
}

// A failed read and a period that is switched off both come back as 0; callers that must tell them
// apart use GetQueuePeriod().
ULONG CAnimateQueueBaseHelper::GetQueuePeriodRunningState(LONG handle) {
  ULONG period = 0;
  int enabled = 0;
  return GetQueuePeriod(TRUE, period, enabled, handle) ? period : 0;
}

ULONG CAnimateQueueBaseHelper::GetQueuePeriodHoldedState(LONG handle) {
  ULONG period = 0;
  int enabled = 0;
  return GetQueuePeriod(FALSE, period, enabled, handle) ? period : 0;
}

// Passes on the value the server reports; 0 also stands for a null handle, a missing interface or
// a failed call.
LONG CAnimateQueueBaseHelper::LockQueue(LONG handle) {
  IZEBExecutionQueue* queue = Queue();
  LONG result = 0;
  if (!handle || !queue || FAILED(queue->LockQueue(handle, &result))) return 0;
  return result;
}

LONG CAnimateQueueBaseHelper::UnlockQueue(LONG handle) {
  IZEBExecutionQueue* queue = Queue();
  LONG result = 0;
  if (!handle || !queue || FAILED(queue->UnlockQueue(handle, &result))) return 0;
  return result;
}

// Takes over the handle together with a lock the caller already has: none is taken here, yet
// FreeQueue() will release one. The lock on the previous queue is dropped first.
void CAnimateQueueBaseHelper::Atach(LONG handle) {
  FreeQueue();
  m_hQueue = handle;
  m_bOwnsLock = handle != 0;
  CheckCap_MemAccWhileRunning();
  // The periods are remembered for the time without a target. If the target is already
  // disconnected, the read returns the cached value itself, so the cache stays unchanged.
  m_ulCachedRunningPeriod = GetQueuePeriodRunningState(handle);
  m_ulCachedHoldedPeriod = GetQueuePeriodHoldedState(handle);
}

void CAnimateQueueBaseHelper::CopyTo(LONG handle, int lock) {
  // Attaching frees the held lock; the extra lock belongs to whoever asked for it.
  Atach(handle);
  if (lock) LockQueue(handle);
}

// Gives the handle away without unlocking it, so a lock owned until now becomes the receiver's to
// release. The cached periods go too, and later reads without a target give 0.
LONG CAnimateQueueBaseHelper::Detach() {
  const LONG handle = m_hQueue;
  m_hQueue = 0;
  m_bOwnsLock = false;
  m_ulCachedRunningPeriod = 0;
  m_ulCachedHoldedPeriod = 0;
  return handle;
}

LONG CAnimateQueueBaseHelper::CopyFrom() { return Detach(); }

// Unlocks only a lock this helper owns; a copied handle is merely forgotten. Unlike Detach(), the
// cached periods survive.
void CAnimateQueueBaseHelper::FreeQueue() {
  if (m_hQueue && m_bOwnsLock) UnlockQueue(m_hQueue);
  m_hQueue = 0;
  m_bOwnsLock = false;
}

// ---------------------------------------------------------------- queue settings

CAnimateQueueHelper::CAnimateQueueHelper(IUnknown* debugServer) : CAnimateQueueBaseHelper(nullptr) {
  // The base constructor cannot reach this class's capability check: run it here.
  m_pDbgSrv = debugServer;
  // The base received null and so skipped its own check; this call is the only one during
  // construction.
  if (m_pDbgSrv) CheckCap_MemAccWhileRunning();
}

// Adds the lower limit for the running period to the base check: 25 with fast access, otherwise
// 500. ChkPeriod() relies on this limit matching the fast access flag.
int CAnimateQueueHelper::CheckCap_MemAccWhileRunning() {
  const int fast = CAnimateQueueBaseHelper::CheckCap_MemAccWhileRunning();
  m_ulMinRunningPeriod = fast ? 25 : 500;
  return fast;
}

// The result tells whether at least one state is switched on. The settings are stored in either
// case, so 0 and 0 switch both off and return 0.
int CAnimateQueueHelper::InitSettings(ULONG running, ULONG halted) {
  m_ulRunningPeriod = running;
  m_ulHoldedPeriod = halted;
  m_bRunningEnabled = running != 0;
  m_bHoldedEnabled = halted != 0;
  return running != 0 || halted != 0;
}

// With both periods 0 only the settings change; a queue already held is not touched.
int CAnimateQueueHelper::InitQueue(ULONG running, ULONG halted) {
  if (!InitSettings(running, halted)) return 0;
  return ApplySettingsToQueue();
}

// Stores a period and sends it to the queue. kNoValue keeps the stored setting and sends it again.
// A period of 200 is stored, enabled and sent as 200; a following 0 disables the state and sends
// 0. The members change even if the server then refuses the call.
int CAnimateQueueHelper::SetOnePeriod(int running, ULONG period, LONG handle) {
  const LONG queueHandle = handle ? handle : m_hQueue;
  if (period != kNoValue) {
    GetPeriod(running) = period;
    GetPeriodEnableFlag(running) = period != 0;
  }
  const ULONG sent = GetPeriodEnableFlag(running) ? GetPeriod(running) : 0;
  IZEBExecutionQueue* queue = Queue();
  return queue && SUCCEEDED(queue->SetQueuePeriod(queueHandle, GetTargetState(running), sent)) ? 1 : 0;
}

int CAnimateQueueHelper::SetQueueHoldedPeriod(ULONG period, LONG handle) { return SetOnePeriod(FALSE, period, handle); }

int CAnimateQueueHelper::SetQueueRunningPeriod(ULONG period, LONG handle) { return SetOnePeriod(TRUE, period, handle); }

int CAnimateQueueHelper::SetQueuePeriod(ULONG running, ULONG halted, LONG handle) {
  int ok = SetQueueHoldedPeriod(halted, handle);
  // The running period is sent only if memory can be read while the target runs. The call stands
  // before "&& ok" so that it is made even if the halted period failed.
  if (m_bFastRunningAccess || m_bRunningAccess) ok = SetQueueRunningPeriod(running, handle) && ok;
  return ok;
}

// The stored period and its enable flag are passed by reference, so a successful read replaces the
// settings with the queue's values.
int CAnimateQueueHelper::GetQueuePeriod(int running, LONG handle) {
  return CAnimateQueueBaseHelper::GetQueuePeriod(running, GetPeriod(running), GetPeriodEnableFlag(running), handle);
}

int CAnimateQueueHelper::GetQueuePeriod(LONG handle) {
  int ok = GetQueuePeriod(FALSE, handle);
  if (m_bFastRunningAccess || m_bRunningAccess) {
    ok = GetQueuePeriod(TRUE, handle) && ok;
  } else {
    // Without any access during a run there is nothing to read, and the running setting is forced
    // to off.
    m_ulRunningPeriod = 0;
    m_bRunningEnabled = 0;
  }
  return ok;
}

// Sets a new value unless it is kNoValue, moves it by a number of steps and fits it into the
// limits. The result tells whether the stored period differs from before: without fast access, one
// step down from 500 gives 400, is raised to 500 again and returns 0.
int CAnimateQueueHelper::ChkPeriod(int running, int steps, ULONG value) {
  ULONG& period = GetPeriod(running);
  const ULONG before = period;
  if (value != kNoValue && value != period) period = value;
  const ULONG step = running ? (m_bFastRunningAccess ? 25 : 100) : 100;
  if (steps != 0) {
    // Steps down never wrap below 0.
    const long long moved = static_cast<long long>(period) + static_cast<long long>(steps) * step;
    period = moved < 0 ? 0 : moved > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(moved);
  }
  // A disabled period skips the limits; otherwise its 0 would be raised to the minimum.
  if (GetPeriodEnableFlag(running)) {
    const ULONG minimum = running ? m_ulMinRunningPeriod : m_ulMinHoldedPeriod;
    if (period < minimum) period = minimum;
    if (period > m_ulMaxPeriod) period = m_ulMaxPeriod;
    // Rounds down to a whole step: with fast access, 60 plus one step is 85 and becomes 75, if the
    // maximum allows it. The running minimums 25 and 500 are multiples of their steps, so rounding
    // does not go below them.
    period -= period % step;
  }
  return period != before;
}

int CAnimateQueueHelper::ChkPeriodRunning(int steps, ULONG value) { return ChkPeriod(TRUE, steps, value); }

int CAnimateQueueHelper::ChkPeriodHolded(int steps, ULONG value) { return ChkPeriod(FALSE, steps, value); }

// Walks through the server's queues, each time passing the previous handle to get the next. A
// queue that does not match is unlocked before moving on; a match is returned still locked, and
// Atach() takes that lock over.
LONG CAnimateQueueHelper::FindQueue(ULONG running, ULONG halted) {
  CheckCap_MemAccWhileRunning();
  IZEBExecutionQueue* queue = Queue();
  if (!queue) return 0;
  LONG previous = 0;
  for (;;) {
    LONG handle = 0;
    // A debug server that hands out the same queue again would keep this loop going for good.
    if (FAILED(queue->NextQueue(kQueueKind, kQueueFlags, previous, &handle)) || handle == 0 || handle == previous)
      return 0;
    ULONG queueHalted = 0, queueRunning = 0;
    int enabled = 0;
    bool read = CAnimateQueueBaseHelper::GetQueuePeriod(FALSE, queueHalted, enabled, handle) != 0;
    if (read && m_bFastRunningAccess)
      read = CAnimateQueueBaseHelper::GetQueuePeriod(TRUE, queueRunning, enabled, handle) != 0;
    if (read && queueHalted == halted && queueRunning == running) return handle;
    UnlockQueue(handle);
    previous = handle;
  }
}

LONG CAnimateQueueHelper::CreateNewQueue(ULONG running, ULONG halted) {
  IZEBExecutionQueue* queue = Queue();
  LONG handle = 0;
  if (!queue || FAILED(queue->CreateQueue(kQueueKind, kQueueFlags, &handle)) || handle == 0) return 0;
  // Has to run before the periods are set, because SetQueuePeriod() uses the flags to decide
  // whether to send the running period.
  CheckCap_MemAccWhileRunning();
  // This also writes the periods into the settings, so a disabled state that still had a stored
  // period now holds 0. If the server refuses, the new queue is released rather than kept with the
  // wrong periods.
  if (!SetQueuePeriod(running, halted, handle)) {
    UnlockQueue(handle);
    return 0;
  }
  return handle;
}

LONG CAnimateQueueHelper::CreateNewQueue() {
  // During a temporary disconnection the periods remembered by Atach() count, not the settings.
  if (m_bTemporaryDisconnected) return CreateNewQueue(m_ulCachedRunningPeriod, m_ulCachedHoldedPeriod);
  return CreateNewQueue(m_bRunningEnabled ? m_ulRunningPeriod : 0, m_bHoldedEnabled ? m_ulHoldedPeriod : 0);
}

// Prefers an existing queue with the same periods and creates one only if none is found. If both
// fail, the queue held so far remains attached.
int CAnimateQueueHelper::ApplySettingsToQueue() {
  const bool wanted = m_bTemporaryDisconnected ? (m_ulCachedRunningPeriod != 0 || m_ulCachedHoldedPeriod != 0)
                                               : (m_bRunningEnabled || m_bHoldedEnabled);
  if (!wanted) {
    FreeQueue();
    return 0;
  }
  LONG handle = FindQueue(m_bRunningEnabled ? m_ulRunningPeriod : 0, m_bHoldedEnabled ? m_ulHoldedPeriod : 0);
  if (!handle) handle = CreateNewQueue();
  if (!handle) return 0;
  // The new handle is obtained before this call drops the old lock.
  Atach(handle);
  return 1;
}

// ---------------------------------------------------------------- persistence

BOOL CAnimateQueueHelper::ReadProfilePeriod(CZEBStorageWrapper& profile, const char* name, ULONG& value) {
  // Cleared first, so a missing key leaves 0, which InitSettings() takes as switched off.
  value = 0;
  try {
    CZEBLegacyStorageWrapper key;
    if (!profile.IsValid() || !key.Open(kProfileKey, profile, FALSE)) return FALSE;
    return key.ReadLong(name, value, 0);
  } catch (const CZEBException&) {
    // An exception may come after the value was written; the caller still gets 0.
    value = 0;
    return FALSE;
  }
}

BOOL CAnimateQueueHelper::WriteProfilePeriod(CZEBStorageWrapper& profile, const char* name, ULONG value) {
  try {
    CZEBLegacyStorageWrapper key;
    if (!profile.IsValid() || !key.Open(kProfileKey, profile, FALSE)) return FALSE;
    return key.WriteLong(name, value, FALSE, 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CAnimateQueueHelper::ReadRunningPeriodFromProfile(CZEBStorageWrapper& profile, ULONG& value) {
  return ReadProfilePeriod(profile, "RunningPeriod", value);
}

// Reads straight into the member: a failed read sets the stored period to 0, and the enable flag
// is not adjusted.
BOOL CAnimateQueueHelper::ReadRunningPeriodFromProfile(CZEBStorageWrapper& profile) {
  return ReadProfilePeriod(profile, "RunningPeriod", m_ulRunningPeriod);
}

BOOL CAnimateQueueHelper::ReadHoldedPeriodFromProfile(CZEBStorageWrapper& profile, ULONG& value) {
  return ReadProfilePeriod(profile, "HoldedPeriod", value);
}

BOOL CAnimateQueueHelper::ReadHoldedPeriodFromProfile(CZEBStorageWrapper& profile) {
  return ReadProfilePeriod(profile, "HoldedPeriod", m_ulHoldedPeriod);
}

BOOL CAnimateQueueHelper::WriteRunningPeriodToProfile(CZEBStorageWrapper& profile) {
  return WriteProfilePeriod(profile, "RunningPeriod", m_ulRunningPeriod);
}

BOOL CAnimateQueueHelper::WriteHoldedPeriodToProfile(CZEBStorageWrapper& profile) {
  return WriteProfilePeriod(profile, "HoldedPeriod", m_ulHoldedPeriod);
}

BOOL CAnimateQueueHelper::RemoveCurrentProfileEntries(CZEBStorageWrapper& profile) {
  try {
    if (!profile.IsValid()) return FALSE;
    CZEBLegacyStorageWrapper key;
    if (key.OpenExisting(kProfileKey, profile, FALSE)) {
      if (key.ExistEntry("RunningPeriod")) key.RemoveEntry("RunningPeriod");
      if (key.ExistEntry("HoldedPeriod")) key.RemoveEntry("HoldedPeriod");
      // The key is closed before its parent removes it.
      key.Close();
    }
    return profile.RemoveKey(kProfileKey);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// The results of the two reads can be ignored, because a failed read leaves 0. Without a target,
// or if applying is suppressed, the settings are only stored and the call succeeds.
int CAnimateQueueHelper::ReadFromProfile(CZEBStorageWrapper& profile) {
  ULONG running = 0, halted = 0;
  ReadRunningPeriodFromProfile(profile, running);
  ReadHoldedPeriodFromProfile(profile, halted);
  if (!InitSettings(running, halted)) return 0;
  if (!IsTargetConnected() || m_bDoNotApplyAfterRead) return 1;
  return ApplySettingsToQueue();
}

int CAnimateQueueHelper::WriteToProfile(CZEBStorageWrapper& profile) {
  // The settings are refreshed from the queue, or from the cached periods without a target, before
  // they are saved. If that fails, the old entries are removed and the result is 0.
  if (GetQueuePeriod(0)) {
    const BOOL running = WriteRunningPeriodToProfile(profile);
    const BOOL halted = WriteHoldedPeriodToProfile(profile);
    return running && halted;
  }
  RemoveCurrentProfileEntries(profile);
  return 0;
}

// Reads a numbered pair, for index 2 "RunningPeriod2" and "HoldedPeriod2". Both entries must
// exist; otherwise the current settings stay untouched, unlike in ReadFromProfile(). The longest
// possible name has 24 characters and fits the buffers.
int CAnimateQueueHelper::ReadFromStorage(int index, CZEBStorageWrapper& storage, int noApply) {
  char runningName[32], haltedName[32];
  std::snprintf(runningName, sizeof runningName, "RunningPeriod%d", index);
  std::snprintf(haltedName, sizeof haltedName, "HoldedPeriod%d", index);
  ULONG running = 0, halted = 0;
  try {
    if (!storage.IsValid() || !storage.ExistEntry(runningName) || !storage.ExistEntry(haltedName)) return 0;
    storage.ReadLong(runningName, running, 0);
    storage.ReadLong(haltedName, halted, 0);
  } catch (const CZEBException&) {
    return 0;
  }
  if (!InitSettings(running, halted)) return 0;
  if (noApply || !IsTargetConnected()) return 1;
  return ApplySettingsToQueue();
}

int CAnimateQueueHelper::WriteToStorage(int index, CZEBStorageWrapper& storage) {
  if (!GetQueuePeriod(0) || !storage.IsValid()) return 0;
  char runningName[32], haltedName[32];
  std::snprintf(runningName, sizeof runningName, "RunningPeriod%d", index);
  std::snprintf(haltedName, sizeof haltedName, "HoldedPeriod%d", index);
  try {
    // The second entry is written only if the first one succeeded.
    return storage.WriteLong(runningName, m_ulRunningPeriod, FALSE, 0) &&
           storage.WriteLong(haltedName, m_ulHoldedPeriod, FALSE, 0);
  } catch (const CZEBException&) {
    return 0;
  }
}

int CAnimateQueueHelper::RemoveStorageEntries(int index, CZEBStorageWrapper& storage) {
  char runningName[32], haltedName[32];
  std::snprintf(runningName, sizeof runningName, "RunningPeriod%d", index);
  std::snprintf(haltedName, sizeof haltedName, "HoldedPeriod%d", index);
  try {
    if (!storage.IsValid()) return 0;
    // An entry that does not exist counts as removed, and a failure with the first does not keep
    // the second from being tried.
    const BOOL running = !storage.ExistEntry(runningName) || storage.RemoveEntry(runningName);
    const BOOL halted = !storage.ExistEntry(haltedName) || storage.RemoveEntry(haltedName);
    return running && halted;
  } catch (const CZEBException&) {
    return 0;
  }
}

// ---------------------------------------------------------------- communication object

void CAnimateObjectHelper::SetMessagePump(MessagePump pump) { g_pump = pump; }

CAnimateObjectHelper::CAnimateObjectHelper(IUnknown* debugServer) : CAnimateQueueBaseHelper(debugServer) {}

// The copy holds its own reference to the object and knows that it is queued, but ownership of the
// queue place is not copied.
CAnimateObjectHelper::CAnimateObjectHelper(const CAnimateObjectHelper& other)
    : CAnimateQueueBaseHelper(other), m_pCommObj(other.m_pCommObj), m_bQueued(other.m_bQueued), m_mode(other.m_mode) {
  if (m_pCommObj) m_pCommObj->AddRef();
}

CAnimateObjectHelper& CAnimateObjectHelper::operator=(const CAnimateObjectHelper& other) {
  if (this == &other) return *this;
  // Removal needs the old object, handle and server, so it comes before the base assignment
  // replaces them.
  ClearAll();
  CAnimateQueueBaseHelper::operator=(other);
  m_pCommObj = other.m_pCommObj;
  if (m_pCommObj) m_pCommObj->AddRef();
  m_bQueued = other.m_bQueued;
  m_bOwnsQueued = false;
  m_mode = other.m_mode;
  return *this;
}

// Runs before the base destructor frees the queue, so the object leaves while the handle is still
// held.
CAnimateObjectHelper::~CAnimateObjectHelper() { ClearAll(); }

int CAnimateObjectHelper::PrepareCommObj(IUnknown* object, tagQUEUE_OBJ_EXEC_MODE mode) {
  // A queued object must not be exchanged, because RemoveCommObjFromQueue() names it by this
  // pointer.
  if (m_bQueued) return 0;
  m_mode = mode;
  // The new reference is taken before the old one is released; if both are the same object, it
  // could otherwise be destroyed in between.
  if (object) object->AddRef();
  if (m_pCommObj) m_pCommObj->Release();
  m_pCommObj = object;
  return 1;
}

int CAnimateObjectHelper::AddCommObjToQueue() {
  IZEBExecutionQueue* queue = Queue();
  if (!m_pCommObj || !m_hQueue || m_bQueued || !queue) return 0;
  platform::ComPtr<IZEBObjectIdentity> identity;
  m_pCommObj->QueryInterface(IID_IZEBObjectIdentity, reinterpret_cast<void**>(&identity));
  if (identity) {
    // The debug server may still be executing the object from an earlier round: give it up to
    // three seconds, keeping the thread's window messages flowing, then add it in any case.
    const ULONGLONG start = m_pClock->Milliseconds();
    for (;;) {
      BOOL busy = FALSE;
      if (FAILED(identity->IsBusyInQueue(m_hQueue, &busy)) || !busy) break;
      // With pauses of 250 ms the limit of 3000 ms is reached after about twelve rounds.
      if (m_pClock->Milliseconds() - start >= kBusyLimit) break;
      Pause(*m_pClock, kBusyPause);
      // The pointer is loaded once, so the test and the call see the same function even if it is
      // exchanged meanwhile.
      if (MessagePump pump = g_pump.load()) pump();
    }
  }
  if (FAILED(queue->AddToQueue(m_pCommObj, m_hQueue, m_mode))) return 0;
  m_bQueued = 1;
  m_bOwnsQueued = true;
  return 1;
}

int CAnimateObjectHelper::AddCommObjToQueue(IUnknown* object, tagQUEUE_OBJ_EXEC_MODE mode) {
  // A different mode is no match: the mode is handed over on adding, so the object has to be taken
  // out and added again.
  if (object == m_pCommObj && mode == m_mode && m_bQueued) return 1;
  // If removal fails, the queued flag stays set; PrepareCommObj() then refuses the new object and
  // the final call returns 0.
  RemoveCommObjFromQueue();
  PrepareCommObj(object, mode);
  return AddCommObjToQueue();
}

// An object that is not queued counts as success. After a failed removal the flags stay set, so
// the call can be repeated.
int CAnimateObjectHelper::RemoveCommObjFromQueue() {
  if (!m_bQueued) return 1;
  IZEBExecutionQueue* queue = Queue();
  if (!queue || !m_pCommObj || FAILED(queue->RemoveFromQueue(m_pCommObj, m_hQueue))) return 0;
  m_bQueued = 0;
  m_bOwnsQueued = false;
  return 1;
}

void CAnimateObjectHelper::ClearAll() {
  // A copy leaves the object's place in the queue to the helper that put it there.
  if (m_bOwnsQueued) RemoveCommObjFromQueue();
  // The flags and the reference are cleared even if the removal failed.
  m_bQueued = 0;
  m_bOwnsQueued = false;
  if (m_pCommObj) m_pCommObj->Release();
  m_pCommObj = nullptr;
}

// Needs a queued object and at least one period that is not 0; without a target the cached periods
// decide.
int CAnimateObjectHelper::IsQueueWorking() {
  if (!m_hQueue || !m_bQueued) return 0;
  return GetQueuePeriodRunningState(0) != 0 || GetQueuePeriodHoldedState(0) != 0;
}

void CAnimateObjectHelper::CopyTo(LONG handle, int lock, int insert) {
  if (m_bQueued && insert && handle == m_hQueue) return;
  // Has to come first, because the base call replaces the handle that the removal needs. Without
  // insert the object stays prepared and can be added later.
  RemoveCommObjFromQueue();
  CAnimateQueueBaseHelper::CopyTo(handle, lock);
  if (insert) AddCommObjToQueue();
}

void CAnimateObjectHelper::CopyToAndInsertAlways(LONG handle, int lock) {
  if (handle == m_hQueue) return;
  RemoveCommObjFromQueue();
  CAnimateQueueBaseHelper::CopyTo(handle, lock);
  AddCommObjToQueue();
}

// The object is taken out while the handle is still known, then the handle is given away with its
// lock. The helper keeps its reference to the object.
LONG CAnimateObjectHelper::CopyFrom() {
  RemoveCommObjFromQueue();
  return Detach();
}
