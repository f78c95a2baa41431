// Refresh queues of the host's debug server. Views that show live target data keep it current by
// putting communication objects into a numbered refresh queue, which the debug server executes at
// one period while the target runs and another while it is halted. Views whose periods match
// share a queue, so these helpers look for a matching queue before they create one.
//
//   CAnimateQueueHelper queue(debugServer);
//   queue.InitQueue(250, 500);                 // finds or creates a queue, attaches to it
//   CAnimateObjectHelper refresh(debugServer);
//   refresh.CopyTo(queue.GetObj(), TRUE, FALSE);
//   refresh.AddCommObjToQueue(commObject, mode);
//
// A helper holds at most one queue handle, locked for it; FreeQueue and the destructor unlock it.
// A copy shares the handle without a lock of its own (and, for an object helper, without the
// object's place in the queue): its destructor leaves both to the original, so every lock is
// released exactly once. Used on the owner's user-interface thread.
#pragma once

#include "framework/base/system/ZebClock.h"
#include "interfaces/ZEBHost.h"

class CZEBStorageWrapper;

class CAnimateQueueBaseHelper {
 public:
  explicit CAnimateQueueBaseHelper(IUnknown* debugServer = nullptr);
  CAnimateQueueBaseHelper(const CAnimateQueueBaseHelper& other);
  CAnimateQueueBaseHelper& operator=(const CAnimateQueueBaseHelper& other);
  virtual ~CAnimateQueueBaseHelper();

  // Attaches to handle (see Atach), then locks it once more when lock is non-zero.
  virtual void CopyTo(LONG handle, int lock);
  // Detach.
  virtual LONG CopyFrom();
  // The debug server is not reference-counted here: its owner keeps it alive.
  virtual void SetDebugSrvUnknown(IUnknown* debugServer);
  // Asks the core's target interface for reading while running: fast (capability 289), else
  // plain (278). Returns the fast flag.
  virtual int CheckCap_MemAccWhileRunning();

  IUnknown* GetDbgSrv() const { return m_pDbgSrv; }
  LONG GetObj() const { return m_hQueue; }
  int IsQueueActive() const { return m_hQueue != 0; }
  int HasFastRunningAccess() const { return m_bFastRunningAccess; }
  int HasRunningAccess() const { return m_bRunningAccess; }

  int IsTargetConnected();
  static tagTARGETSTATE GetTargetState(int running) { return running ? TARGETSTATE_RUNNING : TARGETSTATE_HALTED; }
  // The period of one state of handle (the held queue when 0); 0 when it cannot be read.
  ULONG GetQueuePeriodRunningState(LONG handle);
  ULONG GetQueuePeriodHoldedState(LONG handle);
  // The queue interface's result value; 0 for handle 0 or on failure.
  LONG LockQueue(LONG handle);
  LONG UnlockQueue(LONG handle);
  // Frees the held queue and keeps handle, already locked by whoever delivered it; re-checks
  // the capabilities and caches both periods of the handle.
  void Atach(LONG handle);
  // Forgets handle and cached periods without unlocking: the caller takes the lock over.
  LONG Detach();
  // Unlocks the held handle (when the lock is this object's) and forgets it.
  void FreeQueue();

  // The pause of the busy wait (250 ms each) goes through this clock; tests move its time.
  void SetClock(const CZebClock& clock) { m_pClock = &clock; }

 protected:
  // With the target connected asks the queue for the period of handle (the held one when 0);
  // without the target answers the cached period of the state. enabled: the period is not 0.
  int GetQueuePeriod(int running, ULONG& period, int& enabled, LONG handle);
  IZEBExecutionQueue* Queue();  // no reference added; null without the interface

  IUnknown* m_pDbgSrv = nullptr;
  LONG m_hQueue = 0;
  int m_bFastRunningAccess = 0;
  int m_bRunningAccess = 0;
  ULONG m_ulCachedRunningPeriod = 0;
  ULONG m_ulCachedHoldedPeriod = 0;
  // The held handle's lock is this object's (not a copy's).
  bool m_bOwnsLock = false;
  const CZebClock* m_pClock = &CZebClock::System();

 private:
  platform::ComPtr<IZEBExecutionQueue> m_queue;
};

class CAnimateQueueHelper : public CAnimateQueueBaseHelper {
 public:
  static constexpr ULONG kNoValue = 0xFFFFFFFF;

  explicit CAnimateQueueHelper(IUnknown* debugServer = nullptr);

  // Also sets the smallest running period: 25 with fast running access, else 500.
  int CheckCap_MemAccWhileRunning() override;
  // Frees the queue when no period is wanted (0), else finds a queue with the wanted periods or
  // creates one and attaches to it (1); 0 when that fails.
  virtual int ApplySettingsToQueue();
  virtual BOOL ReadRunningPeriodFromProfile(CZEBStorageWrapper& profile, ULONG& value);
  virtual BOOL ReadRunningPeriodFromProfile(CZEBStorageWrapper& profile);
  virtual BOOL ReadHoldedPeriodFromProfile(CZEBStorageWrapper& profile, ULONG& value);
  virtual BOOL ReadHoldedPeriodFromProfile(CZEBStorageWrapper& profile);
  virtual BOOL WriteRunningPeriodToProfile(CZEBStorageWrapper& profile);
  virtual BOOL WriteHoldedPeriodToProfile(CZEBStorageWrapper& profile);
  virtual BOOL RemoveCurrentProfileEntries(CZEBStorageWrapper& profile);

  // InitSettings, then ApplySettingsToQueue when a period is not 0.
  int InitQueue(ULONG running, ULONG halted);
  // Stores both periods; a period not 0 is enabled. Whether either is not 0.
  int InitSettings(ULONG running, ULONG halted);
  // The halted period, and the running one when the target can be read while it runs.
  int SetQueuePeriod(ULONG running, ULONG halted, LONG handle);
  // kNoValue keeps the stored period; the queue gets the period when enabled, else 0.
  int SetQueueHoldedPeriod(ULONG period, LONG handle);
  int SetQueueRunningPeriod(ULONG period, LONG handle);
  // Reads the halted period and, with either running capability, the running one (otherwise the
  // running period becomes 0 and disabled).
  int GetQueuePeriod(LONG handle);
  int GetQueuePeriod(int running, LONG handle);
  // Take value (unless kNoValue), add steps, and while enabled keep it within the limits on
  // the step's grid. Whether the period changed.
  int ChkPeriodRunning(int steps, ULONG value);
  int ChkPeriodHolded(int steps, ULONG value);
  ULONG& GetPeriod(int running) { return running ? m_ulRunningPeriod : m_ulHoldedPeriod; }
  int& GetPeriodEnableFlag(int running) { return running ? m_bRunningEnabled : m_bHoldedEnabled; }

  // A queue with exactly these periods (locked for the caller), or 0.
  LONG FindQueue(ULONG running, ULONG halted);
  // A new queue with these periods (locked for the caller), or 0.
  LONG CreateNewQueue(ULONG running, ULONG halted);
  LONG CreateNewQueue();

  // "AnimateQueue" with "RunningPeriod" and "HoldedPeriod" below profile.
  int ReadFromProfile(CZEBStorageWrapper& profile);
  int WriteToProfile(CZEBStorageWrapper& profile);
  // "RunningPeriod%d" and "HoldedPeriod%d" directly in storage.
  int ReadFromStorage(int index, CZEBStorageWrapper& storage, int noApply);
  int WriteToStorage(int index, CZEBStorageWrapper& storage);
  int RemoveStorageEntries(int index, CZEBStorageWrapper& storage);

  int GetDoNotApplyAfterReadFromProfileFlag() const { return m_bDoNotApplyAfterRead; }
  void SetDoNotApplyAfterReadFromProfileFlag(int flag) { m_bDoNotApplyAfterRead = flag; }
  void SetTemporaryDisonnectedFlag(int flag) { m_bTemporaryDisconnected = flag; }

 protected:
  int SetOnePeriod(int running, ULONG period, LONG handle);
  int ChkPeriod(int running, int steps, ULONG value);
  BOOL ReadProfilePeriod(CZEBStorageWrapper& profile, const char* name, ULONG& value);
  BOOL WriteProfilePeriod(CZEBStorageWrapper& profile, const char* name, ULONG value);

  ULONG m_ulRunningPeriod = 25;
  ULONG m_ulHoldedPeriod = 100;
  ULONG m_ulMinRunningPeriod = 500;
  ULONG m_ulMinHoldedPeriod = 100;
  ULONG m_ulMaxPeriod = 60000;
  int m_bRunningEnabled = 0;
  int m_bHoldedEnabled = 0;
  int m_bDoNotApplyAfterRead = 0;
  int m_bTemporaryDisconnected = 0;
};

class CAnimateObjectHelper : public CAnimateQueueBaseHelper {
 public:
  // The thread's window messages are dispatched through this while the helper waits for a busy
  // object; nothing until the user interface installs its loop.
  using MessagePump = void (*)();
  static void SetMessagePump(MessagePump pump);

  explicit CAnimateObjectHelper(IUnknown* debugServer = nullptr);
  CAnimateObjectHelper(const CAnimateObjectHelper& other);
  CAnimateObjectHelper& operator=(const CAnimateObjectHelper& other);
  ~CAnimateObjectHelper() override;

  // Removes the object from the queue, then detaches.
  LONG CopyFrom() override;
  // A queued object stays when insert is set and handle is the held one; otherwise the object
  // leaves the queue, the helper attaches (and locks) and the object goes in when insert is set.
  virtual void CopyTo(LONG handle, int lock, int insert);
  void CopyTo(LONG handle, int lock) override { CopyTo(handle, lock, FALSE); }
  // Nothing when handle is the held one; otherwise remove, attach, add.
  void CopyToAndInsertAlways(LONG handle, int lock);

  // 0 while the object is queued; otherwise keeps object (one reference) and mode.
  int PrepareCommObj(IUnknown* object, tagQUEUE_OBJ_EXEC_MODE mode);
  // Puts the held object into the held queue, waiting up to 3 s while it is still busy there.
  int AddCommObjToQueue();
  int AddCommObjToQueue(IUnknown* object, tagQUEUE_OBJ_EXEC_MODE mode);
  int RemoveCommObjFromQueue();
  void ClearAll();
  int IsQueueWorking();
  int IsQueued() const { return m_bQueued; }
  IUnknown* GetCommObj() const { return m_pCommObj; }

 private:
  IUnknown* m_pCommObj = nullptr;
  int m_bQueued = 0;
  tagQUEUE_OBJ_EXEC_MODE m_mode = tagQUEUE_OBJ_EXEC_MODE(0);
  // The object's place in the queue is this helper's (not a copy's).
  bool m_bOwnsQueued = false;
};
