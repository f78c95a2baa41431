// Test support: stand-ins for the debugger host's objects that the framework's host services
// talk to. Every fake records what it was asked and answers with a result the test sets.
//
//   platform::ComPtr<fakes::CFakeServiceProvider> host;
//   platform::CreateInstance(&host);
//   platform::ComPtr<fakes::CFakeLogBuffer> buffer;
//   platform::CreateInstance(&buffer);
//   host->Offer(IID_IZebGlobalLogMessageBuffer, buffer->GetUnknown());
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/commands/OleCmdTarHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/Com.h"
#include "platform/win/Window.h"

namespace fakes {

// A host object with a service provider: each service is an object registered under its id.
class CFakeServiceProvider : public platform::ObjectRoot, public IServiceProvider {
 public:
  BEGIN_COM_MAP(CFakeServiceProvider)
  COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()

  void Offer(REFGUID service, IUnknown* object) { services_[service] = object; }
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto it = services_.find(service);
    if (it == services_.end() || !it->second) return E_NOINTERFACE;
    return it->second->QueryInterface(iid, object);
  }

 private:
  std::map<GUID, platform::ComPtr<IUnknown>> services_;
};

// The global log message buffer: keeps each message, frees its text.
class CFakeLogBuffer : public platform::ObjectRoot, public IZebGlobalLogMessageBuffer {
 public:
  BEGIN_COM_MAP(CFakeLogBuffer)
  COM_INTERFACE_ENTRY(IZebGlobalLogMessageBuffer)
  END_COM_MAP()

  struct Message {
    double time;
    LONG level;
    bool nullText;
    std::string text;
    LONG reserved;
  };
  HRESULT AddMessage(tagZEBGLOBALLOGMSG* message) override {
    messages.push_back({message->time, message->level, message->text == nullptr, platform::BstrToUtf8(message->text),
                        message->reserved});
    SysFreeString(message->text);
    return result;
  }
  std::vector<Message> messages;
  HRESULT result = S_OK;
};

// The expression clipboard: keeps each text.
class CFakeExprClipboard : public platform::ObjectRoot, public IZebExprClipboard {
 public:
  BEGIN_COM_MAP(CFakeExprClipboard)
  COM_INTERFACE_ENTRY(IZebExprClipboard)
  END_COM_MAP()

  HRESULT SaveExpressionText(BSTR text) override {
    texts.push_back(platform::BstrToUtf8(text));
    return result;
  }
  std::vector<std::string> texts;
  HRESULT result = S_OK;
};

// A watch expression with a text.
class CFakeExpr : public platform::ObjectRoot, public IZebExpr {
 public:
  BEGIN_COM_MAP(CFakeExpr)
  COM_INTERFACE_ENTRY(IZebExpr)
  END_COM_MAP()

  HRESULT GetExpressionText(BSTR* out) override {
    if (FAILED(result)) return result;
    return platform::Bstr(text).CopyTo(out);
  }
  std::string text;
  HRESULT result = S_OK;
};

// A host object with the reset-event interface: keeps each (kind, value).
class CFakeResetEventHost : public platform::ObjectRoot, public IZebResetEventHost {
 public:
  BEGIN_COM_MAP(CFakeResetEventHost)
  COM_INTERFACE_ENTRY(IZebResetEventHost)
  END_COM_MAP()

  HRESULT FireResetEvent(tagRESETTYPE kind, LONG value) override {
    events.emplace_back(kind, value);
    return result;
  }
  std::vector<std::pair<LONG, LONG>> events;
  HRESULT result = S_OK;
};

// A communication object of the debug server: a source of _ZebCommObjectEvents.
class CFakeCommObject : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CFakeCommObject)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The events with the arguments of the event descriptions; the number of sinks called.
  size_t FireProcessed(LONG value, bool flag) {
    return events_.Fire(DISPID_NotifyCommObjProccessed, GetUnknown(), value, flag);
  }
  size_t FireRemoved(LONG value) { return events_.Fire(DISPID_NotifyCommObjRemoved, GetUnknown(), value); }
  size_t SinkCount() { return events_.SinkCount(); }

  platform::DispEventSource events_{this, DIID__ZebCommObjectEvents};
};

// A communication object of the debug server: a source of _ZebCommObjectEvents that reads or
// writes one register word when the fake debug server processes it.
class CFakeRegCommObject : public platform::ObjectRoot,
                           public platform::ConnectionPointContainerImpl,
                           public IZEBCommObject,
                           public IZEBObjectIdentity,
                           public IZEBRegCommObject {
 public:
  BEGIN_COM_MAP(CFakeRegCommObject)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IZEBCommObject)
  COM_INTERFACE_ENTRY(IZEBObjectIdentity)
  COM_INTERFACE_ENTRY(IZEBRegCommObject)
  END_COM_MAP()

  HRESULT SetSyncQueued(BOOL queued) override {
    std::lock_guard lock(mutex);
    calls.push_back(queued ? "queued" : "unqueued");
    return S_OK;
  }
  HRESULT SetDetached(BOOL detached) override {
    std::lock_guard lock(mutex);
    calls.push_back(detached ? "detached" : "attached");
    return S_OK;
  }
  HRESULT IsBusyInQueue(LONG, BOOL* busy) override {
    *busy = busyInQueue;
    return S_OK;
  }
  HRESULT SetAddress(ULONG a) override {
    address = a;
    return addressAnswer;
  }
  HRESULT GetValue(ULONG* v) override {
    *v = value;
    return status;
  }
  HRESULT SetValue(ULONG v) override {
    value = v;
    return 0;
  }
  HRESULT SetNotifyWindow(HWND window) override {
    notifyWindow = window;
    return S_OK;
  }
  HRESULT SetNotifyMessage(UINT message) override {
    notifyMessage = message;
    return S_OK;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  size_t SinkCount() { return events_.SinkCount(); }

  // Set by the caller before queueing, by the debug server while processing.
  ULONG address = 0;
  ULONG value = 0;
  HRESULT status = S_OK;      // the access status GetValue answers
  HRESULT addressAnswer = 0;  // what SetAddress answers
  std::atomic<BOOL> busyInQueue{FALSE};
  HWND notifyWindow = nullptr;  // where and what the object posts once it has run
  UINT notifyMessage = 0;
  platform::DispEventSource events_{this, DIID__ZebCommObjectEvents};

 private:
  std::mutex mutex;
  std::vector<std::string> calls;
};

// The error bits of an array object's read: one bit per address, set where it failed.
class CFakeCommErrorBits : public platform::ObjectRoot, public IZebCommErrorBits {
 public:
  BEGIN_COM_MAP(CFakeCommErrorBits)
  COM_INTERFACE_ENTRY(IZebCommErrorBits)
  END_COM_MAP()

  HRESULT GetBitInfo(LONG what, LONG* flag) override {
    if (what != 1 || !flag) return E_INVALIDARG;
    *flag = std::find(bits.begin(), bits.end(), true) != bits.end();
    return S_OK;
  }
  HRESULT GetBits(ULONG bitCount, BYTE* buffer, ULONG first, ULONG* copied) override {
    ULONG n = 0;
    for (; n < bitCount && first + n < bits.size(); ++n) {
      if (n % 8 == 0) buffer[n / 8] = 0;
      if (bits[first + n]) buffer[n / 8] |= BYTE(1u << (n % 8));
    }
    *copied = n;
    return S_OK;
  }

  std::vector<bool> bits;
};

// A memory communication object: when the fake debug server runs it, it writes the data given
// since its last run into the server's byte map, or else reads its span from there; then it posts
// its notification message with itself (one reference) in lParam.
class CFakeArrayCommObject : public platform::ObjectRoot, public IZebCommArrayObj, public IZEBObjectIdentity {
 public:
  BEGIN_COM_MAP(CFakeArrayCommObject)
  COM_INTERFACE_ENTRY(IZebCommArrayObj)
  COM_INTERFACE_ENTRY(IZEBObjectIdentity)
  END_COM_MAP()

  HRESULT SetNotifyWindow(HWND w) override {
    std::lock_guard lock(mutex);
    window = w;
    return S_OK;
  }
  HRESULT SetNotifyMessage(UINT m) override {
    std::lock_guard lock(mutex);
    message = m;
    return S_OK;
  }
  HRESULT GetErrorBits(IZebCommErrorBits** out) override {
    std::lock_guard lock(mutex);
    platform::ComPtr<CFakeCommErrorBits> bits;
    platform::CreateInstance(&bits);
    bits->bits = errors;
    *out = bits.Detach();
    return S_OK;
  }
  HRESULT GetAddress(ULONG* a) override {
    std::lock_guard lock(mutex);
    *a = address;
    return S_OK;
  }
  HRESULT SetAddress(ULONG a) override {
    std::lock_guard lock(mutex);
    address = a;
    return S_OK;
  }
  HRESULT GetSize(ULONG* n) override {
    std::lock_guard lock(mutex);
    *n = size;
    return S_OK;
  }
  HRESULT SetSize(ULONG n) override {
    std::lock_guard lock(mutex);
    size = n;
    return S_OK;
  }
  HRESULT WriteData(ULONG offset, ULONG count, const BYTE* data, ULONG* written) override {
    std::lock_guard lock(mutex);
    if (toWrite.size() < offset + count) toWrite.resize(offset + count);
    std::copy(data, data + count, toWrite.begin() + offset);
    *written = count;
    return S_OK;
  }
  HRESULT ReadData(ULONG offset, ULONG count, BYTE* data, ULONG* read) override {
    std::lock_guard lock(mutex);
    ULONG n = 0;
    for (; n < count && offset + n < bytes.size(); ++n) data[n] = bytes[offset + n];
    *read = n;
    return S_OK;
  }
  HRESULT IsBusyInQueue(LONG, BOOL* busy) override {
    *busy = FALSE;
    return S_OK;
  }

  std::mutex mutex;
  HWND window = nullptr;
  UINT message = 0;
  ULONG address = 0;
  ULONG size = 0;
  std::vector<BYTE> toWrite;  // given since the last run
  std::vector<BYTE> bytes;    // of the last read
  std::vector<bool> errors;   // of the last read
};

// The debug server: an execution queue whose communication thread (a thread of its own)
// processes the objects of the immediate queue in order and then fires their processed and
// removed events; the target state, the communication thread's checks and command 200, which
// makes register communication objects (kind 2: array objects over the server's byte map, taken
// from standard queues 0 and 1 in order once no register object waits). Each face can be hidden.
class CFakeCommDebugServer : public platform::ObjectRoot,
                             public IZEBExecutionQueue,
                             public IZEBTargetState,
                             public IZEBCommThread,
                             public IZEBCoreTargIntfAccess,
                             public IOleCommandTarget {
 public:
  CFakeCommDebugServer() : worker_([this] { Run(); }) {}
  ~CFakeCommDebugServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  BEGIN_COM_MAP(CFakeCommDebugServer)
  COM_INTERFACE_ENTRY(IZEBExecutionQueue)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY_FUNC_BLIND(QueryOptional)
  END_COM_MAP()

  HRESULT QueryOptional(REFIID iid, void** object) {
    if (iid == IID_IZEBTargetState && offerTargetState)
      *object = static_cast<IZEBTargetState*>(this);
    else if (iid == IID_IZEBCoreTargIntfAccess && targIntfObject)
      *object = static_cast<IZEBCoreTargIntfAccess*>(this);
    else if (iid == IID_IZEBCommThread && offerCommThread)
      *object = static_cast<IZEBCommThread*>(this);
    else if ((iid == IID_IZEBControllerInfo || iid == IID_IZEBControllerInfo2) && controllerInfo)
      return controllerInfo->QueryInterface(iid, object);  // the controller information of the core
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // ---- the queue: the immediate queue processes; refresh queues keep their objects ----
  // CreateQueue and NextQueue hand out a queue locked once for the caller.
  HRESULT CreateQueue(LONG kind, LONG flags, LONG* handle) override {
    std::lock_guard lock(mutex_);
    if (!createQueues) return E_FAIL;
    *handle = nextHandle_++;
    RefreshQueue& queue = queues_[*handle];
    queue.kind = kind;
    queue.flags = flags;
    queue.locks = 1;
    return S_OK;
  }
  HRESULT AddToQueue(IUnknown* object, LONG handle, tagQUEUE_OBJ_EXEC_MODE mode) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end()) return E_INVALIDARG;
    it->second.objects.emplace_back(object, mode);
    return S_OK;
  }
  HRESULT AddToStdQueue(IUnknown* object, tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE mode) override {
    if (auto* array = dynamic_cast<CFakeArrayCommObject*>(object)) {
      if (queue != 0 && queue != 1) return E_INVALIDARG;
      if (FAILED(addResult)) return addResult;
      {
        std::lock_guard lock(mutex_);
        arrayPending_.emplace_back(platform::ComPtr<CFakeArrayCommObject>(array), mode);
        ++queued_;
        stdQueues.emplace_back(queue, mode);
      }
      wake_.notify_all();
      return S_OK;
    }
    auto* fake = dynamic_cast<CFakeRegCommObject*>(object);
    if (!fake) return E_INVALIDARG;
    if (FAILED(addResult)) return addResult;
    if (queue != VQUEUE_IMMEDIATE) {  // a refresh queue keeps the object
      std::lock_guard lock(mutex_);
      stdQueues.emplace_back(queue, mode);
      refreshed.emplace_back(fake);
      return S_OK;
    }
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(platform::ComPtr<CFakeRegCommObject>(fake), mode);
      ++queued_;
    }
    wake_.notify_all();
    return S_OK;
  }
  HRESULT RemoveFromQueue(IUnknown* object, LONG handle) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end()) return E_INVALIDARG;
    auto& objects = it->second.objects;
    for (auto o = objects.begin(); o != objects.end(); ++o)
      if (o->first.Get() == object) {
        objects.erase(o);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT SetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG period) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end() || failSetPeriod) return E_INVALIDARG;
    (state == TARGETSTATE_RUNNING ? it->second.running : it->second.halted) = period;
    return S_OK;
  }
  HRESULT GetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG* period) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end() || it->second.unreadable) return E_INVALIDARG;
    *period = state == TARGETSTATE_RUNNING ? it->second.running : it->second.halted;
    return S_OK;
  }
  HRESULT NextQueue(LONG kind, LONG flags, LONG previous, LONG* handle) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.upper_bound(previous);
    if (it == queues_.end()) {
      *handle = 0;
      return S_OK;
    }
    it->second.kind = kind;
    it->second.flags = flags;
    ++it->second.locks;
    *handle = it->first;
    return S_OK;
  }
  HRESULT LockQueue(LONG handle, LONG* result) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end()) return E_INVALIDARG;
    *result = ++it->second.locks;
    return S_OK;
  }
  HRESULT UnlockQueue(LONG handle, LONG* result) override {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(handle);
    if (it == queues_.end()) return E_INVALIDARG;
    if (it->second.locks == 0) {
      ++overUnlocks;  // released more often than locked
      return E_UNEXPECTED;
    }
    *result = --it->second.locks;
    return S_OK;
  }

  // ---- the core's target interface, for capability queries ----
  HRESULT GetTargIntfObject(IUnknown** object) override {
    if (!targIntfObject) return E_FAIL;
    *object = targIntfObject.Get();
    (*object)->AddRef();
    return S_OK;
  }

  // ---- target state and communication thread ----
  HRESULT IsTargetConnected(BOOL* connected) override {
    *connected = targetConnected;
    return S_OK;
  }
  HRESULT IsAlive(BOOL* alive) override {
    *alive = threadAlive;
    return S_OK;
  }
  HRESULT CheckStalled(DWORD, BOOL* stalled) override {
    if (!threadStalled) *stalled = FALSE;
    return S_OK;
  }

  // ---- commands: 200 makes a register communication object ----
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT* out) override {
    if (group && *group == CMDGROUP_ZebDebugServer && id == ZEB_DEBUGSERVER_CMD_TARGET_CONTEXT && contextObject) {
      CVariantArray contextOut(out, TRUE);
      if (contextOut.GetSize() < 1) return E_INVALIDARG;
      contextObject->AddRef();
      contextOut[0] = contextObject.Get();
      return S_OK;
    }
    if (!group || *group != CMDGROUP_ZebDebugServer || id != ZEBCMD_CREATE_COMM_OBJ) return OLECMDERR_E_NOTSUPPORTED;
    CVariantArray inList(in, FALSE);
    CVariantArray outList(out, TRUE);
    if (inList.GetSize() < 1 || outList.GetSize() < 1) return E_INVALIDARG;
    kinds.push_back(static_cast<unsigned int>(inList[0]));
    if (static_cast<unsigned int>(inList[0]) == 2 && arrayObjects) {
      platform::ComPtr<CFakeArrayCommObject> array;
      HRESULT hr = platform::CreateInstance(&array);
      if (FAILED(hr)) return hr;
      madeArrays.push_back(array);
      outList[0] = static_cast<IUnknown*>(static_cast<IZebCommArrayObj*>(array.Detach()));
      return S_OK;
    }
    platform::ComPtr<CFakeRegCommObject> object;
    HRESULT hr = platform::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    made.push_back(object);
    outList[0] = static_cast<IUnknown*>(object.Detach()->GetUnknown());
    return S_OK;
  }

  // ---- the test's handles ----
  // Holds the communication thread (objects stay queued) or lets it go on.
  void SetProcessing(bool on) {
    {
      std::lock_guard lock(mutex_);
      processing_ = on;
    }
    wake_.notify_all();
  }
  // Waits (bounded) until count objects were processed in all.
  bool WaitProcessed(size_t count) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, std::chrono::seconds(10), [&] { return processed_.size() >= count; });
  }
  std::vector<LONG> ProcessedModes() {
    std::lock_guard lock(mutex_);
    return processed_;
  }
  size_t QueuedCount() {
    std::lock_guard lock(mutex_);
    return queued_;
  }
  ULONG Register(ULONG address) {
    std::lock_guard lock(mutex_);
    return registers_[address];
  }
  void SetRegister(ULONG address, ULONG value) {
    std::lock_guard lock(mutex_);
    registers_[address] = value;
  }
  // The byte map that array objects read and write; addresses in `unreadable` fail.
  BYTE Byte(ULONG address) {
    std::lock_guard lock(mutex_);
    return memory_[address];
  }
  void SetBytes(ULONG address, std::vector<BYTE> bytes) {
    std::lock_guard lock(mutex_);
    for (BYTE b : bytes) memory_[address++] = b;
  }
  void SetUnreadable(ULONG first, ULONG last) {
    std::lock_guard lock(mutex_);
    for (uint64_t a = first; a <= last; ++a) unreadable_.insert(ULONG(a));
  }
  // The next read gives this many bytes fewer than asked.
  void ShortenNextRead(ULONG missing) {
    std::lock_guard lock(mutex_);
    shortBy_ = missing;
  }
  // Runs the objects of a refresh queue once, as its period would.
  void RunRefreshQueue(LONG handle) {
    {
      std::lock_guard lock(mutex_);
      for (auto& [object, mode] : queues_.at(handle).objects)
        if (auto* array = dynamic_cast<CFakeArrayCommObject*>(object.Get())) {
          arrayPending_.emplace_back(platform::ComPtr<CFakeArrayCommObject>(array), mode);
          ++queued_;
        }
    }
    wake_.notify_all();
  }
  // Command 200 kind 2 makes array objects (else register objects).
  std::atomic<bool> arrayObjects{true};
  std::vector<platform::ComPtr<CFakeArrayCommObject>> madeArrays;
  // (standard queue, mode) of every array object added, and of every register object added to a
  // standard queue other than the immediate one (kept in `refreshed`, not processed).
  std::vector<std::pair<LONG, LONG>> stdQueues;
  std::vector<platform::ComPtr<CFakeRegCommObject>> refreshed;
  // Command 202 answers this object (not offered while null).
  platform::ComPtr<IUnknown> contextObject;
  // The controller information the server answers for (not offered while null).
  platform::ComPtr<IUnknown> controllerInfo;

  std::atomic<BOOL> targetConnected{TRUE};
  std::atomic<BOOL> threadAlive{TRUE};
  std::atomic<bool> threadStalled{false};
  std::atomic<bool> offerTargetState{true};
  std::atomic<bool> offerCommThread{true};
  std::atomic<HRESULT> addResult{S_OK};
  // The access status the next processed objects get.
  std::atomic<HRESULT> accessStatus{S_OK};
  std::vector<unsigned int> kinds;  // of command 200
  std::vector<platform::ComPtr<CFakeRegCommObject>> made;

  // A refresh queue: its periods, how often it is locked, its objects with their modes.
  struct RefreshQueue {
    LONG kind = 0, flags = 0;
    ULONG running = 0, halted = 0;
    LONG locks = 0;
    bool unreadable = false;  // its periods cannot be read
    std::vector<std::pair<platform::ComPtr<IUnknown>, tagQUEUE_OBJ_EXEC_MODE>> objects;
  };
  // A queue made by the test, unlocked. The handles count up from 1.
  LONG AddRefreshQueue(ULONG running, ULONG halted) {
    std::lock_guard lock(mutex_);
    RefreshQueue& queue = queues_[nextHandle_];
    queue.running = running;
    queue.halted = halted;
    return nextHandle_++;
  }
  RefreshQueue Queue(LONG handle) {
    std::lock_guard lock(mutex_);
    return queues_.at(handle);
  }
  size_t QueueCount() {
    std::lock_guard lock(mutex_);
    return queues_.size();
  }
  void SetQueueUnreadable(LONG handle) {
    std::lock_guard lock(mutex_);
    queues_.at(handle).unreadable = true;
  }
  // Handed out through the core's target-interface access face (not offered while null).
  platform::ComPtr<IUnknown> targIntfObject;
  std::atomic<bool> createQueues{true};
  std::atomic<bool> failSetPeriod{false};
  std::atomic<int> overUnlocks{0};

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (processing_ && (!pending_.empty() || !arrayPending_.empty())); });
      if (stop_) return;
      if (pending_.empty()) {
        RunArray(lock);
        continue;
      }
      auto [object, mode] = std::move(pending_.front());
      pending_.pop_front();
      // A write mode stores the value; every mode reads it back.
      if (mode == 2 || mode == 5) registers_[object->address] = object->value;
      object->value = registers_[object->address];
      object->status = accessStatus;
      processed_.push_back(mode);
      lock.unlock();
      object->events_.Fire(DISPID_NotifyCommObjProccessed, object->GetUnknown(), LONG{0}, true);
      object->events_.Fire(DISPID_NotifyCommObjRemoved, object->GetUnknown(), LONG{0});
      object = nullptr;
      lock.lock();
      done_.notify_all();
    }
  }

  // One array object: a write of the data given since its last run, else a read; then the
  // notification (with the server's lock released).
  void RunArray(std::unique_lock<std::mutex>& lock) {
    auto [object, mode] = std::move(arrayPending_.front());
    arrayPending_.pop_front();
    HWND window = nullptr;
    UINT message = 0;
    {
      std::lock_guard objectLock(object->mutex);
      if (!object->toWrite.empty()) {
        ULONG a = object->address;
        for (BYTE b : object->toWrite) memory_[a++] = b;
        object->toWrite.clear();
      } else {
        const ULONG count = object->size > shortBy_ ? object->size - shortBy_ : 0;
        shortBy_ = 0;
        object->bytes.assign(count, 0);
        object->errors.assign(object->size, false);
        for (ULONG i = 0; i < object->size; ++i) {
          const ULONG a = object->address + i;
          if (unreadable_.count(a))
            object->errors[i] = true;
          else if (i < count)
            object->bytes[i] = memory_[a];
        }
      }
      window = object->window;
      message = object->message;
    }
    lock.unlock();
    IUnknown* unknown = static_cast<IZebCommArrayObj*>(object.Get());
    unknown->AddRef();
    if (!window || !PostMessage(window, message, 0, reinterpret_cast<LPARAM>(unknown))) unknown->Release();
    object = nullptr;
    lock.lock();
    // Counted once its message is posted, so a test that waited for it finds the message.
    processed_.push_back(mode);
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::pair<platform::ComPtr<CFakeArrayCommObject>, tagQUEUE_OBJ_EXEC_MODE>> arrayPending_;
  std::map<ULONG, BYTE> memory_;
  std::set<ULONG> unreadable_;
  ULONG shortBy_ = 0;
  std::deque<std::pair<platform::ComPtr<CFakeRegCommObject>, tagQUEUE_OBJ_EXEC_MODE>> pending_;
  std::vector<LONG> processed_;
  std::map<ULONG, ULONG> registers_;
  size_t queued_ = 0;
  std::map<LONG, RefreshQueue> queues_;
  LONG nextHandle_ = 1;
  bool processing_ = true;
  bool stop_ = false;
  std::thread worker_;  // last: it starts once everything else is there
};

// A debug server as a target interface sees it: the current core, the notification that the
// target runs after a reset, the communication thread's bracket and the setup change
// notification, each counted; each face but the first can be hidden.
class CFakeTargIntfDebugServer : public platform::ObjectRoot,
                                 public IZEBDebugServer,
                                 public IZEBDebugServerRunState,
                                 public IZEBCommThread,
                                 public IZEBSetupChangeNotify {
 public:
  BEGIN_COM_MAP(CFakeTargIntfDebugServer)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY_FUNC_BLIND(QueryOptional)
  END_COM_MAP()

  HRESULT QueryOptional(REFIID iid, void** object) {
    if (iid == IID_IZEBDebugServerRunState && offerRunState)
      *object = static_cast<IZEBDebugServerRunState*>(this);
    else if (iid == IID_IZEBCommThread && offerCommThread)
      *object = static_cast<IZEBCommThread*>(this);
    else if (iid == IID_IZEBSetupChangeNotify && offerSetupNotify)
      *object = static_cast<IZEBSetupChangeNotify*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  HRESULT GetServiceObject(IUnknown** service) override {
    *service = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** object) override { return core.CopyTo(object); }
  // The setup change notification goes to this object itself.
  HRESULT GetSetupChangeTarget(IUnknown** object) override {
    *object = static_cast<IZEBDebugServer*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT NotifyRunningAfterReset(BOOL running) override {
    runningAfterReset.push_back(running);
    return S_OK;
  }
  HRESULT BeginBracket() override {
    brackets += '(';
    return S_OK;
  }
  HRESULT EndBracket() override {
    brackets += ')';
    return S_OK;
  }
  HRESULT IsAlive(BOOL* alive) override {
    *alive = TRUE;
    return S_OK;
  }
  HRESULT CheckStalled(DWORD, BOOL* stalled) override {
    *stalled = FALSE;
    return S_OK;
  }
  HRESULT SetupChanged() override {
    ++setupChanges;
    return S_OK;
  }

  platform::ComPtr<IUnknown> core;
  bool offerRunState = true, offerCommThread = true, offerSetupNotify = true;
  std::vector<BOOL> runningAfterReset;
  std::string brackets;
  int setupChanges = 0;
};

// The host's controller information over a list of registers, answered as the host's arrays:
// one record of 68 strings and 79 numbers per register. A test may answer raw arrays instead.
class CFakeControllerInfo : public platform::ObjectRoot, public IZEBControllerInfo, public IZEBControllerInfo2 {
 public:
  BEGIN_COM_MAP(CFakeControllerInfo)
  COM_INTERFACE_ENTRY(IZEBControllerInfo)
  COM_INTERFACE_ENTRY_FUNC_BLIND(QuerySecond)
  END_COM_MAP()
  HRESULT QuerySecond(REFIID iid, void** object) {
    if (iid != IID_IZEBControllerInfo2 || !offerSecond) return E_NOINTERFACE;
    *object = static_cast<IZEBControllerInfo2*>(this);
    AddRef();
    return S_OK;
  }

  struct Register {
    std::string name;
    ULONG width = 32;
    ULONG address = 0xFFFFFFFF;  // none
    std::vector<std::pair<ULONG, ULONG>> pairs;
    std::vector<std::string> fields;
  };

  static SAFEARRAY* Strings(const std::vector<std::string>& texts) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
      platform::Bstr text(texts[i]);
      BSTR element = text.Get();
      SafeArrayPutElement(a, &i, &element);  // the array takes a copy
    }
    return a;
  }
  static SAFEARRAY* Numbers(const std::vector<ULONG>& values) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
      ULONG v = values[i];
      SafeArrayPutElement(a, &i, &v);
    }
    return a;
  }
  // One record in the host's layout; vacant slots hold marker values.
  static void AppendRecord(const Register& r, std::vector<std::string>& s, std::vector<ULONG>& n) {
    s.insert(s.end(), {r.name, r.name + " register", "text2", "text3"});
    for (size_t k = 0; k < 32; ++k) {
      s.push_back(k < r.fields.size() ? r.fields[k] : "vacant");
      s.push_back(k < r.fields.size() ? r.fields[k] + " field" : "vacant");
    }
    n.insert(n.end(), {0x11, 0x21, r.width, 0x23, 0x24, static_cast<ULONG>(r.pairs.size())});
    for (size_t k = 0; k < 4; ++k) {
      n.push_back(k < r.pairs.size() ? r.pairs[k].first : 0xDEAD);
      n.push_back(k < r.pairs.size() ? r.pairs[k].second : 0xDEAD);
    }
    n.push_back(static_cast<ULONG>(r.fields.size()));
    for (size_t k = 0; k < 32; ++k) {
      n.push_back(k < r.fields.size() ? static_cast<ULONG>(k) : 0xDEAD);
      n.push_back(k < r.fields.size() ? 1 : 0xDEAD);
    }
  }

  HRESULT LoadRegisterDescription(BSTR name, LONG, LONG, LONG* result) override {
    loaded = platform::BstrToUtf8(name);
    *result = 7;
    return S_OK;
  }
  HRESULT UnloadRegisterDescription(LONG* result) override {
    *result = 8;
    return S_OK;
  }
  HRESULT GetAllRegisters(SAFEARRAY** strings, SAFEARRAY** numbers) override {
    std::vector<std::string> s;
    std::vector<ULONG> n;
    for (const auto& r : registers) AppendRecord(r, s, n);
    return Answer(s, n, strings, numbers);
  }
  HRESULT GetRegister(BSTR name, SAFEARRAY** strings, SAFEARRAY** numbers) override {
    const Register* r = Find(platform::BstrToUtf8(name));
    if (!r) return E_INVALIDARG;
    std::vector<std::string> s;
    std::vector<ULONG> n;
    AppendRecord(*r, s, n);
    return Answer(s, n, strings, numbers);
  }
  HRESULT GetRegisterAddress(BSTR name, ULONG* address) override {
    const Register* r = Find(platform::BstrToUtf8(name));
    *address = r ? r->address : 0xFFFFFFFF;
    return S_OK;
  }
  HRESULT GetWordSize(ULONG* size) override {
    *size = 4;
    return S_OK;
  }
  HRESULT GetCoreRegisters(BSTR* text) override { return platform::Bstr("R0 R1 PC").CopyTo(text); }
  HRESULT GetRegisterBlocks(SAFEARRAY** strings) override {
    *strings = Strings(blockStrings);
    return S_OK;
  }
  HRESULT GetBlockRegisters(BSTR, SAFEARRAY** names) override {
    std::vector<std::string> all;
    for (const auto& r : registers) all.push_back(r.name);
    *names = Strings(all);
    return S_OK;
  }
  HRESULT GetBitAddress(BSTR, ULONG* address, ULONG* bit, LONG* result) override {
    *address = 0x100;
    *bit = 3;
    *result = 1;
    return S_OK;
  }

  std::vector<Register> registers;
  std::vector<std::string> blockStrings;
  bool offerSecond = true;
  // When set, changes the arrays of every record answer before they go.
  std::function<void(std::vector<std::string>&, std::vector<ULONG>&)> mangle;
  std::string loaded;

 private:
  const Register* Find(const std::string& name) const {
    for (const auto& r : registers)
      if (r.name == name) return &r;
    return nullptr;
  }
  HRESULT Answer(std::vector<std::string>& s, std::vector<ULONG>& n, SAFEARRAY** strings, SAFEARRAY** numbers) {
    if (mangle) mangle(s, n);
    *strings = Strings(s);
    *numbers = Numbers(n);
    return S_OK;
  }
};

}  // namespace fakes
