/*
 * Carries request packets to a USB box and its replies back, with one slot per box. Submit wakes
 * the writer thread, which fetches packets and packs them into one bulk OUT transfer; the reader
 * thread keeps reads queued on the IN pipe, cuts the byte stream into packets and delivers them.
 * Bind takes a slot from state 0 to 1, Open to 2, and Close back to 1 or on to 3; AttachBox picks
 * only slots in state 1, so Bind has to come first. Close holds the slot's lock while it joins the
 * pipe threads, which is why those threads take the lock through LockFromPipe.
 */
#include "zan/boxserver/ZsuTransport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/core/Debug.h"
#include "zan/include/ZanProtocol.h"

using platform::usb::UsbStatus;
using platform::usb::UsbTransfer;

namespace {

void ZsuSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t Low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The upper size limit also protects the reader's packet_, which holds ZSU_MAX_PACKET bytes: a
// claimed size of 1088 still fits, 1089 is rejected.
bool GoodReplyHead(uint16_t size, uint8_t type, uint8_t connection) {
  return size >= ZAN_PACKET_HEADER_SIZE && size <= ZSU_MAX_PACKET && ((type >= 0xC3 && type <= 0xCF) || type == 0xEC) &&
         (connection < 64 || connection == 0xBC);
}

constexpr uint8_t kInitRequest = 0x44;
constexpr uint32_t kInitHardReset = 0x2;

}  // namespace

// ---- Worker threads --------------------------------------------------------------------------

bool CThreadBase::StartThread() {
  // A thread that has ended stays joinable until it is joined, and assigning over a joinable
  // std::thread ends the process. A thread cannot join itself, so a call from the old thread is
  // refused.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    thread_.join();
  }
  // Cleared only after the old thread is joined; otherwise that thread could miss its stop request
  // and carry on.
  terminate_ = false;
  try {
    thread_ = std::thread([this] { ThreadRoutine(); });
  } catch (const std::system_error&) {
    return false;
  }
  char text[96];
  std::snprintf(text, sizeof text, "++++++++++ CThreadBase::StartThread: 0x%08X  - 0x%08X\n", Low32(this),
                static_cast<uint32_t>(std::hash<std::thread::id>{}(thread_.get_id())));
  OutputDebugStringA(text);
  return true;
}

void CThreadBase::ShutdownThread() {
  // The flag is set before the wake-up so that the woken thread finds it. A thread that stops
  // itself returns without joining and stays joinable until StartThread or JoinThread collects it.
  terminate_ = true;
  WakeThread();
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  char text[96];
  std::snprintf(text, sizeof text, "---------- CThreadBase::ShutdownThread: 0x%08X  - 0x%08X\n", Low32(this),
                static_cast<uint32_t>(std::hash<std::thread::id>{}(thread_.get_id())));
  OutputDebugStringA(text);
  thread_.join();
}

// Destroying a joinable std::thread ends the process, so on the thread itself, where joining is
// impossible, it is detached.
void CThreadBase::JoinThread() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
  else if (thread_.joinable())
    thread_.detach();
}

// ---- Pipes -----------------------------------------------------------------------------------

CZSU1_Pipe::~CZSU1_Pipe() {
  // Done here and not in the base class, because ShutdownThread calls WakeThread, which is pure
  // virtual there.
  ShutdownThread();
  JoinThread();
}

void CZSU1_Pipe::SetCallbacks(zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify, void* context) {
  fetch_ = fetch;
  deliver_ = deliver;
  notify_ = notify;
  context_ = context;
}

uint32_t CZSU1_Pipe::BindEndpoint(platform::usb::UsbDevice& device, uint8_t endpoint) {
  if (pipe_.IsBound()) return ZSU_ERR_BOUND;
  if (!WantDirection(endpoint)) return ZSU_ERR_DIRECTION;
  // Each completed transfer wakes the worker, so it need not sit out the timeout in WaitForWork.
  pipe_.SetCompletionCallback([this] { WakeThread(); });
  if (pipe_.Bind(device, endpoint) != platform::usb::USB_OK) return ZSU_ERR_OPEN;
  pipe_.Reset();
  // One block for all buffers, allocated once per binding.
  pool_.assign(count_ * size_, 0);
  {
    std::lock_guard<std::mutex> guard(freeLock_);
    free_.clear();
    // Hands out count_ pointers into pool_, size_ bytes apart; the reader's 12 buffers of 4096
    // take 49152 bytes. They stay valid because pool_ is not resized before the next binding.
    for (size_t i = 0; i < count_; ++i) free_.push_back(pool_.data() + i * size_);
  }
  pipe_.Reset();
  ZsuSleep(50);
  // Clears what an earlier binding left; with failed_ still set, Submit would go on refusing.
  errors_ = 0;
  failed_ = false;
  if (!StartThread()) {
    pipe_.Unbind();
    return ZSU_ERR_THREAD;
  }
  return 0;
}

void CZSU1_Pipe::Unbind() {
  // The thread stops before the pipe is unbound. When a failing pipe closes its slot from its own
  // thread, this call does not wait, and the emptied free list leaves that thread nothing to
  // submit.
  ShutdownThread();
  pipe_.Unbind();
  std::lock_guard<std::mutex> guard(freeLock_);
  free_.clear();
}

void CZSU1_Pipe::WakeThread() {
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    // The wake-up is remembered, so one that arrives between two waits makes the next wait return
    // at once. Several merge into one, so a woken thread has to take all completed transfers, not
    // just one.
    woken_ = true;
  }
  wake_.notify_all();
}

void CZSU1_Pipe::WaitForWork(int timeoutMs) {
  std::unique_lock<std::mutex> lock(wakeLock_);
  wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return woken_ || terminate_; });
  woken_ = false;
}

uint8_t* CZSU1_Pipe::TakeFree() {
  std::lock_guard<std::mutex> guard(freeLock_);
  // Null means that no buffer is free at the moment; callers must expect it.
  if (free_.empty()) return nullptr;
  uint8_t* b = free_.back();
  free_.pop_back();
  return b;
}

void CZSU1_Pipe::PutFree(uint8_t* buffer) {
  if (buffer == nullptr) return;
  std::lock_guard<std::mutex> guard(freeLock_);
  free_.push_back(buffer);
}

void CZSU1_Pipe::TransferFailed(UsbStatus status) {
  // A good transfer sets the count back to 0. The limit test is "greater than 10", so ten failures
  // in a row can each be followed by a reset and the eleventh fails the pipe.
  ++errors_;
  ZsuSleep(20);
  ErrorHandling(status);
}

bool CZSU1_Pipe::ErrorHandling(UsbStatus status) {
  // Every pending buffer returns to the free list, or the pipe would lose it for good. Salvage
  // comes first because it still reads the buffer's data.
  for (const UsbTransfer& t : pipe_.AbortAll()) {
    Salvage(t);
    PutFree(t.data);
  }
  // The tests run in this order, so a reset is tried only while the count is within the limit and
  // the device is present; a reset that fails also fails the pipe.
  if (errors_ > ZSU_MAX_ERRORS || platform::usb::UsbDeviceGone(status) || pipe_.Reset() != platform::usb::USB_OK) {
    Fail(status);
    return false;
  }
  return true;
}

void CZSU1_Pipe::Fail(UsbStatus status) {
  // Only the first failure of a binding gets past this line, so the log line, the notification and
  // the closing of the slot happen once.
  if (failed_.exchange(true)) return;
  terminate_ = true;
  if (dev_ && dev_->log) {
    std::fprintf(dev_->log, "  ERROR: USB port %d: pipe 0x%02X failed (status %u, %u errors in a row)\n", dev_->number,
                 pipe_.Endpoint(), static_cast<unsigned>(status), static_cast<unsigned>(errors_));
    std::fflush(dev_->log);
  }
  if (notify_) notify_(context_, ZAN_ERR_DEVICE_ACCESS);
  if (dev_) dev_->PipeFailed();
}

// ---- Reader ----------------------------------------------------------------------------------

void CZSU1_CfiReader::QueueReads() {
  while (uint8_t* b = TakeFree()) {
    const UsbStatus s = pipe_.Submit(b, size_, b);
    if (s != platform::usb::USB_OK) {
      // The refused buffer goes back before the error handling. The next attempt to queue comes
      // from the loop in ThreadRoutine.
      PutFree(b);
      TransferFailed(s);
      return;
    }
  }
}

void CZSU1_CfiReader::ThreadRoutine() {
  QueueReads();
  while (!terminate_) {
    WaitForWork(100);
    // Checked on each pass, at least about every 100 ms when idle, so that held-back counts are
    // written even if no further reply comes.
    if (badHeads_ > 0 && std::chrono::steady_clock::now() - lastBadLine_ >= kBadHeadLinePeriod) ReportBadHeads();
    UsbTransfer t;
    // Oldest first matters: a packet may begin in one transfer and end in the next.
    while (!terminate_ && pipe_.TakeOldest(0, &t)) {
      if (t.status == platform::usb::USB_OK) {
        errors_ = 0;
        Process(t.data, t.done);
        // The buffer is given back only after Process, which reads straight from it.
        PutFree(t.data);
      } else {
        PutFree(t.data);
        TransferFailed(t.status);
      }
    }
    if (!terminate_) QueueReads();
  }
  ReportBadHeads();
}

void CZSU1_CfiReader::NoteBadHead(uint16_t length, unsigned dropped) {
  if (dev_ == nullptr || dev_->log == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!badLineWritten_ || now - lastBadLine_ >= kBadHeadLinePeriod) {
    // The first of a run is written as it is; the rest are counted (ReportBadHeads).
    ReportBadHeads();
    std::fprintf(dev_->log,
                 "  WARNING: USB port %d: bad reply head (size %u, type 0x%02X, connection 0x%02X), "
                 "%u bytes dropped\n",
                 dev_->number, length, packet_[2], packet_[3], dropped);
    std::fflush(dev_->log);
    badLineWritten_ = true;
    lastBadLine_ = now;
    return;
  }
  ++badHeads_;
  badBytes_ += dropped;
}

void CZSU1_CfiReader::ReportBadHeads() {
  if (badHeads_ == 0 || dev_ == nullptr || dev_->log == nullptr) return;
  std::fprintf(dev_->log, "  WARNING: USB port %d: %u more bad reply heads, %llu bytes dropped\n", dev_->number,
               badHeads_, static_cast<unsigned long long>(badBytes_));
  std::fflush(dev_->log);
  badHeads_ = 0;
  badBytes_ = 0;
  // The summary starts a new period as well, so the next bad head within 10 seconds is counted and
  // not written.
  lastBadLine_ = std::chrono::steady_clock::now();
}

void CZSU1_CfiReader::Salvage(const UsbTransfer& t) {
  // A read that completed before the abort still carries its replies.
  if (t.status == platform::usb::USB_OK && t.done > 0) Process(t.data, t.done);
}

void CZSU1_CfiReader::Process(const uint8_t* data, size_t size) {
  // have_, need_ and skip_ survive between calls, so head, body or padding may be split across
  // transfers. If a 10-byte reply is cut after 7 bytes, have_ is 7 and need_ 10; the next call
  // copies 3 bytes and then skips 2 of padding.
  size_t at = 0;
  while (at < size) {
    if (skip_ > 0) {
      const size_t n = std::min(skip_, size - at);
      at += n;
      skip_ -= n;
      continue;
    }
    if (have_ < ZAN_PACKET_HEADER_SIZE) {
      const size_t n = std::min(ZAN_PACKET_HEADER_SIZE - have_, size - at);
      std::memcpy(packet_ + have_, data + at, n);
      have_ += n;
      at += n;
      if (have_ < ZAN_PACKET_HEADER_SIZE) break;
      const uint16_t length = zan_get_u16(packet_);
      // Tested before GoodReplyHead, which would reject a zero size and cost the rest of the
      // buffer.
      if (length == 0) {  // four bytes of filler
        have_ = 0;
        continue;
      }
      if (!GoodReplyHead(length, packet_[2], packet_[3])) {
        // The count covers the head already copied plus the unread rest: a bad head at the start
        // of 512 bytes gives 512 - 4 + 4 = 512.
        NoteBadHead(length, static_cast<unsigned>(size - at + have_));
        ResetAssembly();
        return;  // the rest of this buffer goes with it
      }
      need_ = length;
    }
    // For a packet that is only a head this is 0, and the packet is delivered in the same pass.
    const size_t n = std::min(need_ - have_, size - at);
    std::memcpy(packet_ + have_, data + at, n);
    have_ += n;
    at += n;
    if (have_ == need_) {
      ReportBadHeads();  // the box answers sensibly again
      // The callback gets the assembly buffer itself, which the next packet overwrites; it must be
      // finished with the data when it returns.
      if (deliver_) deliver_(context_, packet_);
      // Packets are padded to four bytes in the stream: a size of 10 leaves 2 bytes to skip, a
      // size of 12 none.
      skip_ = ((need_ + 3) & ~size_t{3}) - need_;
      have_ = need_ = 0;
    }
  }
}

// ---- Writer ----------------------------------------------------------------------------------

void CZSU1_CfiWriter::Work() {
  // Set before the wake-up so that the woken thread finds it.
  work_ = true;
  WakeThread();
}

void CZSU1_CfiWriter::ThreadRoutine() {
  while (!terminate_) {
    WaitForWork(100);
    UsbTransfer t;
    while (!terminate_ && pipe_.TakeOldest(0, &t)) {
      PutFree(t.data);
      if (t.status == platform::usb::USB_OK) {
        errors_ = 0;
      } else {
        TransferFailed(t.status);
      }
      // A returned buffer, even from a failed transfer, lets a gather that found none run again.
      if (noBuffer_) {
        noBuffer_ = false;
        work_ = true;
      }
    }
    // The flag is cleared before the gather, so a Work call made during it causes another pass.
    if (!terminate_ && work_.exchange(false)) Gather();
  }
}

void CZSU1_CfiWriter::Gather() {
  // Taken before the first fetch, so that no packet is fetched without a place to put it.
  uint8_t* b = TakeFree();
  if (b == nullptr) {
    noBuffer_ = true;  // gathered again when a buffer comes back
    return;
  }
  size_t length = 0;
  bool hardReset = false, more = false;
  for (;;) {
    const uint8_t* p = fetch_ ? fetch_(context_) : nullptr;
    if (p == nullptr || p[2] == ZAN_PKT_NO_PKT_IN_BUF) break;
    const size_t size = zan_get_u16(p);
    if (size < ZAN_PACKET_HEADER_SIZE || size > ZSU_MAX_PACKET) continue;  // never from the library
    // Each packet starts on a four-byte boundary: 10 bytes take 12, the last two zero.
    const size_t padded = (size + 3) & ~size_t{3};
    std::memcpy(b + length, p, size);
    std::memset(b + length + size, 0, padded - size);
    length += padded;
    // The size test ensures that the flag word at offset 4 lies inside the packet.
    if (p[2] == kInitRequest && size >= 8 && (zan_get_u32(p + 4) & kInitHardReset)) {
      // The box drops what waits on IN before it answers a hard reset: the reader pauses.
      ZsuSleep(100);
      // Waits for the reader's thread to end but does not abort its pipe, so reads already queued
      // stay there until the restart.
      if (dev_) dev_->StopReader();
      ZsuSleep(50);
      hardReset = true;
      break;
    }
    // Keeps the buffer from overflowing: at most 6080 bytes are in it when another packet of up to
    // 1088 is added, which makes 7168 of the 8192.
    if (length > ZSU_GATHER_LIMIT) {
      more = true;
      break;
    }
  }
  // Nothing was fetched, so no empty transfer is sent.
  if (length == 0) {
    PutFree(b);
    return;
  }
  // Rounds up to whole 64-byte units: 100 bytes become 128, with the last 28 zeroed.
  const size_t total = (length + ZSU_WRITE_GRANULARITY - 1) / ZSU_WRITE_GRANULARITY * ZSU_WRITE_GRANULARITY;
  std::memset(b + length, 0, total - length);
  const UsbStatus s = pipe_.Submit(b, total, b);
  if (s != platform::usb::USB_OK) {
    PutFree(b);
    TransferFailed(s);
  }
  if (hardReset) {
    ZsuSleep(50);
    if (dev_) dev_->StartReader();
    more = true;  // what waits behind the init goes in the next transfer
  }
  if (more) {
    // Makes the next pass gather at once instead of after the wait's timeout.
    work_ = true;
    WakeThread();
  }
}

// ---- Slots -----------------------------------------------------------------------------------

namespace {

CZSU1_CfiDev* DevOf(zan_port_executor* entry) { return static_cast<CZSU1_CfiDev*>(entry->self); }

void ZsuEntryFree(zan_port_executor* entry, uint32_t) {
  CZSU1_CfiDev* dev = DevOf(entry);
  const uint32_t r = dev->Close(true);
  // A slot that holds no box answers ZSU_ERR_NOT_OPEN, which is normal when it is freed and is not
  // logged.
  if (r != 0 && r != ZSU_ERR_NOT_OPEN && dev->log)
    std::fprintf(dev->log, "FATAL ERROR: USB port %d (%08Xh)\n", dev->number, r);
}

void ZsuEntryBind(zan_port_executor* entry, zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify,
                  void* context, zan_error_word* error) {
  if (DevOf(entry)->Bind(fetch, deliver, notify, context) != 0) *error |= ZAN_ERR_SERVER_ECF;
}

void ZsuEntrySubmit(zan_port_executor* entry, uint32_t, zan_error_word* error) {
  // Error bits are added to the caller's word and earlier ones kept. A failed writer or a slot
  // without a box counts as a device error, anything else as a server error.
  const uint32_t r = DevOf(entry)->Submit();
  if (r == ZSU_ERR_WRITER || r == ZSU_ERR_NOT_OPEN)
    *error |= ZAN_ERR_DEVICE_DATA;
  else if (r != 0)
    *error |= ZAN_ERR_SERVER_ECF;
}

void ZsuEntryReset(zan_port_executor*) {}

}  // namespace

uint32_t zsu_read_unique_id(platform::usb::UsbDevice& device) {
  std::vector<uint8_t> record;
  // Callers take 0 as "no answer", so a record too short for the identifier counts as unreadable.
  if (device.GetStringDescriptor(5, &record) != platform::usb::USB_OK || record.size() < 4) return 0;
  return zan_get_u32(record.data());
}

CZSU1_CfiDev::CZSU1_CfiDev() {
  // Both pipes and the table entry point back to this object, so a slot must not move in memory.
  reader_.dev_ = this;
  writer_.dev_ = this;
  entry_.port_type = ZAN_PORT_USB;
  entry_.self = this;
  entry_.free = ZsuEntryFree;
  entry_.bind = ZsuEntryBind;
  entry_.submit = ZsuEntrySubmit;
  entry_.reset = ZsuEntryReset;
}

CZSU1_CfiDev::~CZSU1_CfiDev() { Close(true); }

uint32_t CZSU1_CfiDev::Bind(zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify, void* context) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state_ != 0) return ZSU_ERR_BOUND;
  // deliver runs on the reader's thread and fetch on the writer's, with the same context, so the
  // two may be called at the same time.
  reader_.SetCallbacks(nullptr, deliver, notify, context);
  writer_.SetCallbacks(fetch, nullptr, notify, context);
  state_ = 1;
  return 0;
}

uint32_t CZSU1_CfiDev::Submit() {
  // No lock is taken: the state and the failure flag are atomic. No packet is passed either; the
  // writer fetches what waits.
  if (state_ != 2) return ZSU_ERR_NOT_OPEN;
  if (writer_.Failed()) return ZSU_ERR_WRITER;
  writer_.Work();
  return 0;
}

uint32_t CZSU1_CfiDev::Open(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An open slot reports success without looking at the path.
  if (state_ == 2) return 0;
  if (path.empty() || path.size() > ZSU_DEVICE_PATH_MAX) return ZSU_ERR_OPEN;
  if (device_.Open(path) != platform::usb::USB_OK) return ZSU_ERR_USB_OPEN;
  std::vector<uint8_t> configuration;
  uint8_t interface = 0, alternate = 0;
  if (device_.GetConfigurationDescriptor(&configuration) != platform::usb::USB_OK ||
      !platform::usb::FindInterface(configuration, 2, &interface, &alternate)) {
    device_.Close();
    return ZSU_ERR_INTERFACE;
  }
  if (device_.SetConfiguration(ZSU_CONFIGURATION, interface, alternate) != platform::usb::USB_OK) {
    device_.Close();
    return ZSU_ERR_OPEN;
  }
  // Drops a half-assembled packet of an earlier connection. It has to come before BindEndpoint
  // starts the thread that uses these counters.
  reader_.ResetAssembly();
  uint32_t r = reader_.BindEndpoint(device_, ZSU_READER_ENDPOINT);
  if (r == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r = writer_.BindEndpoint(device_, ZSU_WRITER_ENDPOINT);
    // The reader's thread is already running here and must end before the device is closed.
    if (r != 0) reader_.Unbind();
  }
  if (r != 0) {
    device_.Unconfigure();
    device_.Close();
    return r;
  }
  // Set last, so Submit refuses until both pipes are bound.
  state_ = 2;
  return 0;
}

uint32_t CZSU1_CfiDev::Close(bool freed) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state_ != 2) {
    // Freeing a slot that is not open still moves it to state 3, which keeps AttachBox from
    // choosing it.
    if (freed) state_ = 3;
    return ZSU_ERR_NOT_OPEN;
  }
  // Set before the threads are joined: a pipe thread that waits for the lock sees it and gives up,
  // where otherwise each side would wait for the other.
  closing_ = true;
  reader_.Unbind();
  writer_.Unbind();
  device_.Unconfigure();
  device_.Close();
  // uid_ is kept, so that AttachBox can return the same box to this slot.
  attached_ = false;
  state_ = freed ? 3 : 1;
  closing_ = false;
  return 0;
}

bool CZSU1_CfiDev::AttachTo(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  path_ = path.substr(0, ZSU_DEVICE_PATH_MAX);
  const uint32_t r = Open(path_);
  if (r != 0) {
    if (log) std::fprintf(log, "  ERROR: USB port %d: the box could not be opened (%08Xh)\n", number, r);
    return false;
  }
  // The box may have gone since AttachBox read its identifier through another handle, so it is
  // read again here.
  uid_ = zsu_read_unique_id(device_);
  if (uid_ == 0) {
    if (log) std::fprintf(log, "  ERROR: USB port %d: the box left during the attach\n", number);
    Close();
    return false;
  }
  cls_ = ZSU_JTAG_INTERFACE_CLASS;
  attached_ = true;
  return true;
}

bool CZSU1_CfiDev::BoxAnswers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return state_ == 2 && zsu_read_unique_id(device_) != 0;
}

bool CZSU1_CfiDev::LockFromPipe(std::unique_lock<std::recursive_mutex>& guard) {
  // A slot being closed waits for the pipes' threads: they never wait for it.
  while (!guard.try_lock()) {
    if (closing_ || state_ != 2) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Checked again under the lock, since the slot may have closed just before it was obtained.
  return !closing_ && state_ == 2;
}

void CZSU1_CfiDev::PipeFailed() {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  // Close runs on the failing pipe's own thread here; it joins the other pipe's thread but not
  // this one.
  if (LockFromPipe(guard)) Close();
}

void CZSU1_CfiDev::StartReader() {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  // A reader that failed in the meantime stays stopped.
  if (LockFromPipe(guard) && !reader_.Failed()) reader_.StartThread();
}

// ---- Driver ----------------------------------------------------------------------------------

CZSU1_CfiDrv::CZSU1_CfiDrv() = default;
CZSU1_CfiDrv::~CZSU1_CfiDrv() = default;

uint32_t CZSU1_CfiDrv::CreateSlots(uint32_t count, std::FILE* log) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (created_) return ZSU_ERR_BOUND;
  created_ = true;
  // A count of 20 gives 16 slots. The loop below still sets up the whole array, because Dev does
  // not check its index against slots_.
  slots_ = std::min(count, ZSU_MAX_DEVICES);
  for (uint32_t i = 0; i < ZSU_MAX_DEVICES; ++i) {
    devs_[i].number = static_cast<int>(i);
    devs_[i].log = log;
  }
  return 0;
}

void CZSU1_CfiDrv::Refresh() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (uint32_t i = 0; i < slots_; ++i)
    if (devs_[i].State() == 2 && !devs_[i].BoxAnswers()) devs_[i].Close();
}

int CZSU1_CfiDrv::AttachBox(uint32_t uid) {
  // Slots whose box has left go back to state 1 first and can then be chosen below.
  Refresh();
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A box that is open in a slot already stays there (it is reported again, for example at the
  // start and by its arrival).
  for (uint32_t i = 0; i < slots_; ++i)
    if (devs_[i].State() == 2 && devs_[i].UniqueId() == uid) return static_cast<int>(i);
  for (const platform::usb::UsbDeviceEntry& e : platform::usb::ListUsbDevices(ZSU_JTAG_INTERFACE_CLASS)) {
    platform::usb::UsbDevice device;
    if (device.Open(e.path) != platform::usb::USB_OK) break;
    const uint32_t id = zsu_read_unique_id(device);
    // This handle serves only to read the identifier and is closed before AttachTo opens the same
    // path.
    device.Close();
    if (id == 0 || id != uid) continue;
    // Three passes, best match first: the slot that last held this box, then one that has held
    // none, then any bound slot. With box A gone from slot 0 and slot 1 unused, a new box B takes
    // slot 1 and A returns to slot 0; with slot 1 taken, a third box would get slot 0.
    int chosen = -1;
    for (uint32_t i = 0; i < slots_ && chosen < 0; ++i)
      if (devs_[i].State() == 1 && devs_[i].UniqueId() == uid) chosen = static_cast<int>(i);
    for (uint32_t i = 0; i < slots_ && chosen < 0; ++i)
      if (devs_[i].State() == 1 && !devs_[i].Attached() && devs_[i].UniqueId() == 0) chosen = static_cast<int>(i);
    for (uint32_t i = 0; i < slots_ && chosen < 0; ++i)
      if (devs_[i].State() == 1) chosen = static_cast<int>(i);
    if (chosen < 0) return -1;
    return devs_[static_cast<uint32_t>(chosen)].AttachTo(e.path) ? chosen : -1;
  }
  return -1;
}
