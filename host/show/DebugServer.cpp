/*
 * Reads and writes target memory on a worker thread, so that windows need not wait for the target.
 * An owner gets a memory object from Exec, sets its span and notify window, and puts it on a
 * standard queue for one run or on a refresh queue for repeated ones. Work picks objects under
 * m_mutex and calls their Run, which goes through the adapter made by SetTargIntf and posts a
 * message at the end. The owner then fetches bytes with ReadData and marks with GetErrorBits. Each
 * object guards its own state with m_lock.
 */
#include "host/show/DebugServer.h"

#include <algorithm>

#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/VariantArgs.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/win/Window.h"

namespace {

// Command 200's kind of a memory communication object.
constexpr unsigned kHostArrayObjKind = 2;
// RemoveFromQueue's handle for the standard queues.
constexpr LONG kHostStdQueuesHandle = 1;

}  // namespace

// ---- CHostCommErrorBits ----

HRESULT CHostCommErrorBits::GetBitInfo(LONG what, LONG* flag) {
  if (!flag) return E_POINTER;
  if (what != 1) return E_INVALIDARG;
  *flag = std::find(m_bits.begin(), m_bits.end(), true) != m_bits.end() ? 1 : 0;
  return S_OK;
}

// Copies marks from index first on, packed low bit first, so that first itself lands in bit 0 of
// buffer[0]. With 12 marks, first 8 and bitCount 10, n stops at 4: marks 8 to 11 fill bits 0 to 3
// and copied is 4.
HRESULT CHostCommErrorBits::GetBits(ULONG bitCount, BYTE* buffer, ULONG first, ULONG* copied) {
  if (!buffer || !copied) return E_POINTER;
  ULONG n = 0;
  for (; n < bitCount && uint64_t(first) + n < m_bits.size(); ++n) {
    if (n % 8 == 0) buffer[n / 8] = 0;
    if (m_bits[first + n]) buffer[n / 8] |= BYTE(1u << (n % 8));
  }
  *copied = n;
  return S_OK;
}

// ---- CHostCommArrayObj ----

HRESULT CHostCommArrayObj::SetNotifyWindow(HWND window) {
  std::lock_guard lock(m_lock);
  m_hWnd = window;
  return S_OK;
}

HRESULT CHostCommArrayObj::SetNotifyMessage(UINT message) {
  std::lock_guard lock(m_lock);
  m_uMsg = message;
  return S_OK;
}

HRESULT CHostCommArrayObj::GetErrorBits(IZebCommErrorBits** bits) {
  if (!bits) return E_POINTER;
  platform::ComPtr<CHostCommErrorBits> made;
  const HRESULT hr = platform::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard lock(m_lock);
    made->m_bits = m_errors;
  }
  *bits = made.Detach();
  return S_OK;
}

HRESULT CHostCommArrayObj::GetAddress(ULONG* address) {
  if (!address) return E_POINTER;
  std::lock_guard lock(m_lock);
  *address = m_ulAddress;
  return S_OK;
}

HRESULT CHostCommArrayObj::SetAddress(ULONG address) {
  std::lock_guard lock(m_lock);
  if (address != m_ulAddress) ForgetLastRun();
  m_ulAddress = address;
  return S_OK;
}

HRESULT CHostCommArrayObj::GetSize(ULONG* size) {
  if (!size) return E_POINTER;
  std::lock_guard lock(m_lock);
  *size = m_ulSize;
  return S_OK;
}

HRESULT CHostCommArrayObj::SetSize(ULONG size) {
  std::lock_guard lock(m_lock);
  if (size != m_ulSize) ForgetLastRun();
  m_ulSize = size;
  return S_OK;
}

// The bytes and marks of the last run belong to its span: aimed elsewhere, the object holds none
// until it has run for the new span. (A run's completion can still be waiting to be handled when
// the owner aims the object at a new span; it must not take the old span's bytes for the new.)
void CHostCommArrayObj::ForgetLastRun() {
  m_data.clear();
  m_errors.clear();
}

// Stages the bytes for the next Run, which writes the whole buffer from m_ulAddress on. Offset 4
// with count 2 on an empty buffer makes six bytes, the first four zero.
HRESULT CHostCommArrayObj::WriteData(ULONG offset, ULONG count, const BYTE* data, ULONG* written) {
  if (!written || (count && !data)) return E_POINTER;
  std::lock_guard lock(m_lock);
  if (m_toWrite.size() < size_t(offset) + count) m_toWrite.resize(size_t(offset) + count);
  std::copy(data, data + count, m_toWrite.begin() + offset);
  *written = count;
  return S_OK;
}

HRESULT CHostCommArrayObj::ReadData(ULONG offset, ULONG count, BYTE* data, ULONG* read) {
  if (!read || (count && !data)) return E_POINTER;
  std::lock_guard lock(m_lock);
  ULONG n = 0;
  // Fewer bytes than asked for, even none after ForgetLastRun, is still S_OK, so the caller has to
  // look at read. Unreadable bytes come as 0; GetErrorBits tells them apart.
  for (; n < count && size_t(offset) + n < m_data.size(); ++n) data[n] = m_data[offset + n];
  *read = n;
  return S_OK;
}

bool CHostCommArrayObj::WriteFailed() {
  std::lock_guard lock(m_lock);
  return m_bWriteFailed;
}

HRESULT CHostCommArrayObj::IsBusyInQueue(LONG, BOOL* busy) {
  if (!busy) return E_POINTER;
  std::lock_guard lock(m_lock);
  *busy = m_bBusy;
  return S_OK;
}

// Staged bytes make the run a write; otherwise it reads m_ulSize bytes. It works on copies of the
// span, with m_lock free during the memory access, so the owner's calls do not wait for the
// target.
void CHostCommArrayObj::Run(CMemTargetIntf2* memory) {
  ULONG address = 0, size = 0;
  std::vector<BYTE> toWrite;
  {
    std::lock_guard lock(m_lock);
    m_bBusy = true;
    address = m_ulAddress;
    size = m_ulSize;
    // The swap empties the staging buffer, so these bytes are written once and a WriteData during
    // the run belongs to the next one.
    toWrite.swap(m_toWrite);
  }
  if (!toWrite.empty()) {
    const bool written = memory && SUCCEEDED(memory->Write(address, ULONG(toWrite.size()), toWrite.data()));
    std::lock_guard lock(m_lock);
    m_bWriteFailed = !written;
    m_errors.assign(toWrite.size(), !written);
  } else {
    std::vector<BYTE> data(size, 0);
    // All marks start as errors, so with no adapter or a failed Read the whole span counts as
    // unreadable.
    std::vector<bool> errors(size, true);
    IZEBFlagArray* flags = memory ? memory->GetFlagArray() : nullptr;
    if (flags && size) flags->InitFlags(size, 0);
    if (memory && size && SUCCEEDED(memory->Read(address, size, data.data()))) {
      // The flag array marks the bytes that could not be read.
      std::vector<BYTE> bits((size + 7) / 8, 0);
      ULONG got = 0;
      if (flags) flags->ReadBits(size, bits.data(), 0, &got);
      for (ULONG i = 0; i < size; ++i) {
        // Byte i is bit i % 8 of bits[i / 8]: byte 10 is bit 2 of bits[1]. Bytes past got, or all
        // of them without a flag array, count as read.
        errors[i] = i < got && ((bits[i / 8] >> (i % 8)) & 1);
        if (errors[i]) data[i] = 0;
      }
    } else {
      std::fill(data.begin(), data.end(), 0);
    }
    std::lock_guard lock(m_lock);
    if (m_ulAddress != address || m_ulSize != size) {
      // Aimed at another span while it ran (a refresh meeting a new request): these bytes are not
      // the new span's, and the run for it follows.
      m_bBusy = false;
      return;
    }
    m_data.swap(data);
    m_errors.swap(errors);
    m_bWriteFailed = false;
  }
  HWND window = nullptr;
  UINT message = 0;
  {
    std::lock_guard lock(m_lock);
    // Busy ends before the message goes out, so a handler that asks IsBusyInQueue on receipt does
    // not find this run still under way.
    m_bBusy = false;
    window = m_hWnd;
    message = m_uMsg;
  }
  IUnknown* unknown = static_cast<IZebCommArrayObj*>(this);
  // The message carries its own reference, which keeps the object alive until the window handles
  // it and which the receiver must release. If nothing was posted, it is given back here.
  unknown->AddRef();
  if (!window || !PostMessage(window, message, 0, reinterpret_cast<LPARAM>(unknown))) unknown->Release();
}

// ---- CHostDebugServer ----

CHostDebugServer::CHostDebugServer() : m_worker([this] { Work(); }) {}

// Work looks at m_stop between batches: a batch under way is finished before join returns, while
// objects still waiting are not run.
CHostDebugServer::~CHostDebugServer() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_worker.join();
}

void CHostDebugServer::SetTargIntf(IUnknown* targIntf) {
  {
    // Stored before the adapter is made, since the adapter comes back through QueryService for it.
    // m_mutex has to be free by then, as QueryService takes it.
    std::lock_guard lock(m_mutex);
    m_targIntf = targIntf;
  }
  // The adapter asks this server's service for the target interface.
  platform::ComPtr<CMemTargetIntf2> memory;
  if (targIntf && SUCCEEDED(platform::CreateInstance(&memory)))
    memory->SetClientSite(static_cast<IServiceProvider*>(this));
  {
    std::lock_guard lock(m_mutex);
    m_memory = memory;
    const Clock::time_point now = Clock::now();
    for (auto& [handle, queue] : m_queues) queue.due = now;
  }
  m_wake.notify_all();
}

void CHostDebugServer::SetTargetRunning(bool running) {
  {
    std::lock_guard lock(m_mutex);
    m_running = running;
  }
  m_wake.notify_all();
}

// The caller holds m_mutex. A period of 0 means no refresh while the target is in that state.
ULONG CHostDebugServer::PeriodOf(const RefreshQueue& queue) const { return m_running ? queue.running : queue.halted; }

HRESULT CHostDebugServer::CreateQueue(LONG, LONG, LONG* handle) {
  if (!handle) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *handle = m_nextHandle++;
  // This first lock belongs to the creator; UnlockQueue gives it up and ends the queue when no
  // other is held.
  m_queues[*handle].locks = 1;
  return S_OK;
}

HRESULT CHostDebugServer::AddToQueue(IUnknown* object, LONG handle, tagQUEUE_OBJ_EXEC_MODE) {
  platform::ComPtr<IZebCommArrayObj> face;
  if (!object || FAILED(object->QueryInterface(IID_IZebCommArrayObj, reinterpret_cast<void**>(&face))))
    return E_INVALIDARG;
  // The worker calls Run on the class itself, so an object of another class is refused even if it
  // has the interface. An object added twice is held twice and run twice a round.
  auto* made = dynamic_cast<CHostCommArrayObj*>(face.Get());
  if (!made) return E_INVALIDARG;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(handle);
    if (it == m_queues.end()) return E_INVALIDARG;
    it->second.objects.emplace_back(made);
  }
  m_wake.notify_all();
  return S_OK;
}

HRESULT CHostDebugServer::AddToStdQueue(IUnknown* object, tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE) {
  if (queue != 0 && queue != 1) return E_INVALIDARG;
  platform::ComPtr<IZebCommArrayObj> face;
  if (!object || FAILED(object->QueryInterface(IID_IZebCommArrayObj, reinterpret_cast<void**>(&face))))
    return E_INVALIDARG;
  auto* made = dynamic_cast<CHostCommArrayObj*>(face.Get());
  if (!made) return E_INVALIDARG;
  {
    std::lock_guard lock(m_mutex);
    if (m_stop) return E_UNEXPECTED;
    m_std.emplace_back(made);
  }
  m_wake.notify_all();
  return S_OK;
}

// Takes the object out of the waiting lists only; one the worker has already put in its batch
// still runs, and its message can arrive after this returns.
HRESULT CHostDebugServer::RemoveFromQueue(IUnknown* object, LONG handle) {
  platform::ComPtr<IZebCommArrayObj> face;
  if (!object || FAILED(object->QueryInterface(IID_IZebCommArrayObj, reinterpret_cast<void**>(&face))))
    return E_INVALIDARG;
  auto* made = dynamic_cast<CHostCommArrayObj*>(face.Get());
  std::lock_guard lock(m_mutex);
  if (handle == kHostStdQueuesHandle) {
    // Every waiting entry of the object goes, and finding none is no error; a refresh queue below
    // loses one entry per call and reports a miss.
    m_std.erase(std::remove_if(m_std.begin(), m_std.end(), [&](const auto& o) { return o.Get() == made; }),
                m_std.end());
    return S_OK;
  }
  auto it = m_queues.find(handle);
  if (it == m_queues.end()) return E_INVALIDARG;
  auto& objects = it->second.objects;
  auto at = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.Get() == made; });
  if (at == objects.end()) return E_INVALIDARG;
  objects.erase(at);
  return S_OK;
}

HRESULT CHostDebugServer::SetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG period) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(handle);
    if (it == m_queues.end()) return E_INVALIDARG;
    (state == TARGETSTATE_RUNNING ? it->second.running : it->second.halted) = period;
    it->second.due = Clock::now() + std::chrono::milliseconds(period);
  }
  m_wake.notify_all();
  return S_OK;
}

HRESULT CHostDebugServer::GetQueuePeriod(LONG handle, tagTARGETSTATE state, ULONG* period) {
  if (!period) return E_POINTER;
  std::lock_guard lock(m_mutex);
  auto it = m_queues.find(handle);
  if (it == m_queues.end()) return E_INVALIDARG;
  *period = state == TARGETSTATE_RUNNING ? it->second.running : it->second.halted;
  return S_OK;
}

// Walks the queues by rising handle: with queues 2 and 5, previous 2 gives 5 and previous 5 gives
// 0, the end. The previous queue may be gone by then. Each queue found comes locked, and the
// caller must call UnlockQueue for it.
HRESULT CHostDebugServer::NextQueue(LONG, LONG, LONG previous, LONG* handle) {
  if (!handle) return E_POINTER;
  std::lock_guard lock(m_mutex);
  auto it = m_queues.upper_bound(previous);
  if (it == m_queues.end()) {
    *handle = 0;
    return S_OK;
  }
  ++it->second.locks;
  *handle = it->first;
  return S_OK;
}

HRESULT CHostDebugServer::LockQueue(LONG handle, LONG* result) {
  if (!result) return E_POINTER;
  std::lock_guard lock(m_mutex);
  auto it = m_queues.find(handle);
  if (it == m_queues.end()) return E_INVALIDARG;
  *result = ++it->second.locks;
  return S_OK;
}

HRESULT CHostDebugServer::UnlockQueue(LONG handle, LONG* result) {
  if (!result) return E_POINTER;
  // Declared before the lock, so it is destroyed after it: the objects are released with m_mutex
  // free.
  std::vector<platform::ComPtr<CHostCommArrayObj>> dropped;
  std::lock_guard lock(m_mutex);
  auto it = m_queues.find(handle);
  if (it == m_queues.end() || it->second.locks == 0) return E_INVALIDARG;
  *result = --it->second.locks;
  // The last lock gone, the queue goes with its objects.
  if (*result == 0) {
    dropped.swap(it->second.objects);
    m_queues.erase(it);
  }
  return S_OK;
}

HRESULT CHostDebugServer::IsTargetConnected(BOOL* connected) {
  if (!connected) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *connected = m_targIntf ? TRUE : FALSE;
  return S_OK;
}

HRESULT CHostDebugServer::GetTargIntfObject(IUnknown** object) {
  if (!object) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *object = m_targIntf.Get();
  if (!*object) return E_FAIL;
  (*object)->AddRef();
  return S_OK;
}

HRESULT CHostDebugServer::QueryService(REFGUID, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  platform::ComPtr<IUnknown> targIntf;
  {
    std::lock_guard lock(m_mutex);
    targIntf = m_targIntf;
  }
  return targIntf ? targIntf->QueryInterface(iid, object) : E_NOINTERFACE;
}

HRESULT CHostDebugServer::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) {
  if (!group || *group != CMDGROUP_ZebDebugServer) return OLECMDERR_E_UNKNOWNGROUP;
  for (ULONG i = 0; i < count; ++i)
    commands[i].cmdf = commands[i].cmdID == ZEBCMD_CREATE_COMM_OBJ ? OLECMDF_SUPPORTED | OLECMDF_ENABLED : 0;
  return S_OK;
}

HRESULT CHostDebugServer::Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT* out) {
  if (!group || *group != CMDGROUP_ZebDebugServer) return OLECMDERR_E_UNKNOWNGROUP;
  if (id != ZEBCMD_CREATE_COMM_OBJ) return OLECMDERR_E_NOTSUPPORTED;
  CVariantArray inList(in, FALSE);
  CVariantArray outList(out, TRUE);
  if (inList.GetSize() < 1 || outList.GetSize() < 1) return E_INVALIDARG;
  if (static_cast<unsigned>(inList[0]) != kHostArrayObjKind) return E_INVALIDARG;
  platform::ComPtr<CHostCommArrayObj> object;
  const HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  outList[0] = static_cast<IUnknown*>(static_cast<IZebCommArrayObj*>(object.Detach()));
  return S_OK;
}

// Each pass waits for a standard request, the next due time or the stop, gathers a batch under
// m_mutex and runs it with the lock released, because the adapter may call QueryService and owners
// may queue more meanwhile.
void CHostDebugServer::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    // The earliest refresh queue due (only with a target and a period for its state).
    Clock::time_point next = Clock::time_point::max();
    for (auto& [handle, queue] : m_queues)
      if (m_targIntf && PeriodOf(queue) && !queue.objects.empty()) next = std::min(next, queue.due);
    const auto ready = [&] { return m_stop || !m_std.empty(); };
    if (next == Clock::time_point::max())
      m_wake.wait(lock, ready);
    else
      m_wake.wait_until(lock, next, ready);
    if (m_stop) return;
    std::vector<platform::ComPtr<CHostCommArrayObj>> batch;
    // Standard requests go first and one at a time, so refreshing waits until none is left.
    if (!m_std.empty()) {
      batch.push_back(std::move(m_std.front()));
      m_std.pop_front();
    } else {
      const Clock::time_point now = Clock::now();
      for (auto& [handle, queue] : m_queues) {
        const ULONG period = PeriodOf(queue);
        if (!m_targIntf || !period || queue.objects.empty() || queue.due > now) continue;
        batch.insert(batch.end(), queue.objects.begin(), queue.objects.end());
        // Counted from now, not from the missed due time, so a late worker does not catch up:
        // period 200, due at 1000 and reached at 1450 gives 1650.
        queue.due = now + std::chrono::milliseconds(period);
      }
    }
    // Own references to the adapter and the objects keep them alive if SetTargIntf,
    // RemoveFromQueue or UnlockQueue drops theirs during the run.
    platform::ComPtr<CMemTargetIntf2> memory = m_memory;
    lock.unlock();
    for (auto& object : batch) object->Run(memory.Get());
    batch.clear();
    memory = nullptr;
    lock.lock();
  }
}
