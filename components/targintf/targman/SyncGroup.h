// CSyncGroup: cores of one controller that start and stop together. The group keeps its
// members (each with a reference, so that a core removed meanwhile stays valid), orders the
// calls (the master core first to start, last to stop) and records the result of its check as
// a text; each member's target interface does the work through its sync group handling.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Com.h"

class CoCore;
class CoTarget;

class CSyncGroup {
 public:
  CSyncGroup() = default;
  CSyncGroup(const CSyncGroup&) = delete;
  CSyncGroup& operator=(const CSyncGroup&) = delete;
  virtual ~CSyncGroup();

  virtual BOOL SetNumber(LONG number);
  // Clear, then no number.
  virtual void Reset();

  void Clear();
  // The owning target's own core of the name and controller that the given core carries.
  BOOL AddCore(IDispatch* core, CoTarget* target);
  BOOL IsReady();
  BOOL PrepareGo(LONG runMode);
  BOOL ExecuteGo();
  BOOL PrepareBreak();
  BOOL ExecuteBreak();
  BOOL UndoPrepare();
  BOOL SetRunCtrlSyncObj(IDispatch* core, IUnknown* object);
  BOOL Check();
  std::string GetCheckText();
  LONG GetNumber() const { return m_nNumber; }

 private:
  using Members = std::vector<platform::ComPtr<CoCore>>;
  // Under the lock: the master (first member without master) when every member shares the
  // first member's controller; null otherwise.
  CoCore* SameMcuMaster();
  // The first member without master; null when none.
  CoCore* Master();
  template <class F>
  BOOL Prepare(BOOL& flag, F&& call);
  void SetCheckText(const std::string& text);

  std::recursive_mutex m_lock;
  LONG m_nNumber = -1;
  Members m_members;
  BOOL m_bGoPrepared = FALSE;
  BOOL m_bBreakPrepared = FALSE;
  std::string m_strCheckText = "No check done !";
};
