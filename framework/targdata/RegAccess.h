// One 32-bit register word by address, read or written through a register communication object
// of the debug server that runs through its immediate queue, waiting for the result.
//
//   CRegAccess registers;
//   registers.SetSink(debugServer, FALSE);     // the object is made once the target is connected
//   ULONG value = 0;
//   if (registers.ReadRegister(0xF0000010, &value) == READRES_READ) ...
//
// Reads and writes are serialised: address, value and execution of one access never interleave
// with another's.
#pragma once

#include <mutex>

#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/SyncExecImmediateCommObj.h"
#include "framework/targdata/MemAccess.h"

class CRegAccess : public CSyncExecImmediateCommObj {
 public:
  explicit CRegAccess(const CZebClock& clock = CZebClock::System()) : CSyncExecImmediateCommObj(clock) {}
  // A copy holds the same debug server and communication object and has its own lock. The
  // object's events do not tell its callers apart: one access at a time through the object.
  CRegAccess(const CRegAccess& other);
  CRegAccess& operator=(const CRegAccess& other);
  ~CRegAccess() override;

  // Takes the debug server (null: none) and lets the previous object go; the register object
  // is made at once when connect is set or the target is connected.
  void SetSink(IUnknown* debugServer, int connect);
  // Makes the register object when force is set or the target is connected.
  void Connect(int force);

  // READRES_READ with the value, READRES_NOTARGET on any failure.
  tagREADRES ReadRegister(ULONG address, ULONG* value);
  // 1 when written; flag non-zero executes in mode 5, else 2.
  int WriteRegister(ULONG address, ULONG value, int flag);
  ULONG GetLastValue() const { return m_dwLastValue; }

  // The access statuses that count as success.
  static bool IsAccessSuccess(HRESULT status) { return status == 0 || status == 0x00040400 || status == 0x00040402; }

 protected:
  int IsTargetConnected();
  // Makes a communication object of the kind and attaches it; 1 when it is a register object.
  int CreateCommObj(tagTARGET_COMM_OBJECTS kind);
  IUnknown* GetSink() const { return GetDebugSrv(); }

 private:
  platform::ComPtr<IZEBExecutionQueue> m_pDebugSrvQueue;
  platform::ComPtr<IZEBRegCommObject> m_pRegCommObj;
  ULONG m_dwLastValue = 0;
  std::mutex m_accessLock;
};
