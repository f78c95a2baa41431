// Runs one target communication object of the debug server through its immediate queue and,
// when asked, waits until the debug server's communication thread has processed it. The wait is
// bounded: it ends after 30 s, when the target is no longer connected, or when the communication
// thread is gone or stalled; time is measured on the given clock.
//
//   class CMyAccess : public CSyncExecImmediateCommObj { ... };   // AttachCommObj(object)
//   access.SetDebugSrv(debugServer);
//   HRESULT hr = access.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE);   // RPC_E_TIMEOUT: gave up
//
// The notifications arrive on the communication thread; one lock guards the object, the debug
// server, the flags and the sink's connection. The wait itself runs outside the lock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "framework/base/comext/ZebCommObjSink.h"
#include "framework/base/system/ZebClock.h"
#include "interfaces/ZEBHost.h"

class CSyncExecImmediateCommObj : public CZebCommObjSink {
 public:
  explicit CSyncExecImmediateCommObj(const CZebClock& clock = CZebClock::System());
  // A copy holds the same object (a reference of its own) and debug server; it is not queued
  // and not connected.
  CSyncExecImmediateCommObj(const CSyncExecImmediateCommObj& other);
  CSyncExecImmediateCommObj& operator=(const CSyncExecImmediateCommObj& other);
  ~CSyncExecImmediateCommObj() override;

  void NotifyCommObjProccessed(IUnknown* commObj, LONG value, LONG flag) override;
  void NotifyCommObjRemoved(IUnknown* commObj, LONG value) override;

  // The debug server (not owned); a connected sink is disconnected first.
  virtual void SetDebugSrv(IUnknown* debugServer);
  // Puts the object into the debug server's immediate queue; while it is queued, remembers the
  // mode and queues it again once the debug server has removed it (S_OK). E_FAIL without
  // object, debug server or queue.
  virtual HRESULT InsertObjInQueue(tagQUEUE_OBJ_EXEC_MODE mode);

  // Queues the object and, with wait, waits for it: RPC_E_TIMEOUT when the wait gave up. Without
  // wait the object is let go once it is queued. E_FAIL without object.
  HRESULT ExecImmediate(tagQUEUE_OBJ_EXEC_MODE mode, BOOL wait);
  // Queues the object without waiting and keeps it.
  HRESULT InsertToExecImmediate(tagQUEUE_OBJ_EXEC_MODE mode);

  static constexpr DWORD m_dwWaitTime = 30000;          // the longest wait
  static constexpr DWORD m_dwWaitPollPeriod = 50;       // one slice of the wait
  static constexpr DWORD m_dwCommThreadTimeOut = 5000;  // for the communication thread's check

 protected:
  // Takes over the caller's reference on object (may be null); the previous object is told that
  // it is detached and let go, the new one that it is attached.
  void AttachCommObj(IUnknown* object);
  IUnknown* GetCommObj() const { return m_pCommObj; }
  IUnknown* GetDebugSrv() const { return m_pDebugSrv; }
  // TRUE when the object was processed in time.
  BOOL WaitForSync();

 private:
  BOOL IsOwnObject(IUnknown* object);
  void SetReady();

  IUnknown* m_pCommObj = nullptr;   // one reference
  IUnknown* m_pDebugSrv = nullptr;  // not owned
  // The ready event: auto-reset, signalled at first.
  std::mutex m_readyMutex;
  std::condition_variable m_readyChanged;
  bool m_bReady = true;
  BOOL m_bQueued = FALSE;
  BOOL m_bRequeue = FALSE;
  tagQUEUE_OBJ_EXEC_MODE m_requeueMode{};
  mutable std::recursive_mutex m_lock;
  const CZebClock* m_pClock;
};
