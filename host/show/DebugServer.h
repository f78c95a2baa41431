// The host's debug server as the framework's memory views see it: execution queues that run
// communication objects on one worker thread, the target state, the target interface of the
// connected target (as the core's target interface and as the service IZEBTargIntf), and command
// 200 of the debug server's command group, which makes memory communication objects (kind 2).
//
//   platform::ComPtr<CHostDebugServer> server;
//   platform::CreateInstance(&server);
//   server->SetTargIntf(targetInterface);   // from the connected flash server's GetTargIntf
//   CMemDoc doc(server->GetUnknown());
//
// Standard queues 0 and 1 run their objects in the order they were added. Refresh queues (made
// by CreateQueue, found by NextQueue, kept while locked) run theirs again and again at the
// queue's period for the target state (the halted period unless SetTargetRunning); a period of
// 0 stops them. RemoveFromQueue with handle 1 drops an object's runs still waiting in the
// standard queues; other handles take it out of that refresh queue. There is no expression
// evaluator (command 205) and no symbols.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/targdata/MemTargetIntf.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/com/StdInterfaces.h"

// The access errors of one read: a bit per byte, set where the byte could not be read.
class CHostCommErrorBits : public platform::ObjectRoot, public IZebCommErrorBits {
 public:
  BEGIN_COM_MAP(CHostCommErrorBits)
  COM_INTERFACE_ENTRY(IZebCommErrorBits)
  END_COM_MAP()

  HRESULT GetBitInfo(LONG what, LONG* flag) override;
  HRESULT GetBits(ULONG bitCount, BYTE* buffer, ULONG first, ULONG* copied) override;

  std::vector<bool> m_bits;
};

// A memory communication object. A run writes the data given since the last run at the
// object's address, or else reads Size bytes there; then it posts its notification message
// (wParam 0, lParam the object's IUnknown with one reference for the receiver). A write the
// target refuses sets the error bits of its bytes.
class CHostCommArrayObj : public platform::ObjectRoot, public IZebCommArrayObj, public IZEBObjectIdentity {
 public:
  BEGIN_COM_MAP(CHostCommArrayObj)
  COM_INTERFACE_ENTRY(IZebCommArrayObj)
  COM_INTERFACE_ENTRY(IZEBObjectIdentity)
  END_COM_MAP()

  HRESULT SetNotifyWindow(HWND window) override;
  HRESULT SetNotifyMessage(UINT message) override;
  HRESULT GetErrorBits(IZebCommErrorBits** bits) override;
  HRESULT GetAddress(ULONG* address) override;
  HRESULT SetAddress(ULONG address) override;
  HRESULT GetSize(ULONG* size) override;
  HRESULT SetSize(ULONG size) override;
  HRESULT WriteData(ULONG offset, ULONG count, const BYTE* data, ULONG* written) override;
  HRESULT ReadData(ULONG offset, ULONG count, BYTE* data, ULONG* read) override;
  HRESULT IsBusyInQueue(LONG handle, BOOL* busy) override;

  // One run on the server's worker thread; memory null: no target (a read or write fails as a
  // whole).
  void Run(CMemTargetIntf2* memory);
  // Whether the last run was a write the target refused (its error bits mark the bytes).
  bool WriteFailed();

 private:
  void ForgetLastRun();  // m_lock held

  std::mutex m_lock;
  HWND m_hWnd = nullptr;
  UINT m_uMsg = 0;
  ULONG m_ulAddress = 0;
  ULONG m_ulSize = 0;
  std::vector<BYTE> m_toWrite;  // given since the last run
  std::vector<BYTE> m_data;     // of the last read
  std::vector<bool> m_errors;   // of the last run
  bool m_bWriteFailed = false;  // the last run was a refused write
  bool m_bBusy = false;
};

class CHostDebugServer : public platform::ObjectRoot,
                         public IZEBExecutionQueue,
                         public IZEBTargetState,
                         public IZEBCoreTargIntfAccess,
                         public IServiceProvider,
                         public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CHostDebugServer)
  COM_INTERFACE_ENTRY(IZEBExecutionQueue)
  COM_INTERFACE_ENTRY(IZEBTargetState)
  COM_INTERFACE_ENTRY(IZEBCoreTargIntfAccess)
  COM_INTERFACE_ENTRY(IServiceProvider)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  CHostDebugServer();
  ~CHostDebugServer();

  // The connected target's interface object (null: no target). Refresh queues run only while
  // there is one.
  void SetTargIntf(IUnknown* targIntf);
  void SetTargetRunning(bool running);

  // IZEBExecutionQueue
  HRESULT CreateQueue(LONG kind, LONG flags, LONG* handle) override;
  HRESULT AddToQueue(IUnknown* object, LONG handle, tagQUEUE_OBJ_EXEC_MODE mode) override;
  HRESULT AddToStdQueue(IUnknown* object, tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE mode) override;
  HRESULT RemoveFromQueue(IUnknown* object, LONG handle) override;
  HRESULT SetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG period) override;
  HRESULT GetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG* period) override;
  HRESULT NextQueue(LONG kind, LONG flags, LONG previous, LONG* handle) override;
  HRESULT LockQueue(LONG handle, LONG* result) override;
  HRESULT UnlockQueue(LONG handle, LONG* result) override;
  // IZEBTargetState
  HRESULT IsTargetConnected(BOOL* connected) override;
  // IZEBCoreTargIntfAccess
  HRESULT GetTargIntfObject(IUnknown** object) override;
  // IServiceProvider: IZEBTargIntf (and what else the target interface object answers).
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;
  // IOleCommandTarget: command 200 of the debug server's group, kind 2.
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct RefreshQueue {
    ULONG running = 0, halted = 0;
    LONG locks = 0;
    Clock::time_point due{};
    std::vector<platform::ComPtr<CHostCommArrayObj>> objects;
  };

  void Work();
  // The period of a refresh queue for the current target state.
  ULONG PeriodOf(const RefreshQueue& queue) const;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<platform::ComPtr<CHostCommArrayObj>> m_std;  // standard queues 0 and 1, in order
  std::map<LONG, RefreshQueue> m_queues;
  LONG m_nextHandle = 0x100;  // never 1: RemoveFromQueue(object, 1) means the standard queues
  platform::ComPtr<IUnknown> m_targIntf;
  platform::ComPtr<CMemTargetIntf2> m_memory;
  bool m_running = false;
  bool m_stop = false;
  std::thread m_worker;  // last: it starts once everything else is there
};
