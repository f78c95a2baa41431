/*
 * Lists USB devices by interface class, opens them with one back-end handle shared per path, and
 * moves bulk data through queued pipes. A class is first mapped to vendor and product ids; the
 * device list and the change source both look that mapping up. A device and the pipes bound to it
 * hold the same shared handle, and their back-end results pass through its Note, so a lost device
 * is remembered for all of them. Each pipe runs one thread that carries out its queue in order,
 * while callers submit, collect and abort under the pipe's mutex.
 */
#include "platform/devices/UsbDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "platform/devices/DeviceSource.h"
#include "platform/devices/UsbLibBackend.h"
#include "platform/devices/UsbSimBackend.h"
#include "platform/win/DeviceChange.h"

namespace platform::usb {

// Owned jointly by the devices and pipes on one path. Holding the back end as well keeps it alive
// until the handle is closed, even after SetUsbBackend has installed another.
struct UsbSharedHandle {
  std::shared_ptr<UsbBackend> backend;
  uint64_t handle = 0;
  std::string path;
  std::atomic<bool> gone{false};
  ~UsbSharedHandle() {
    // 0 marks a handle that was not opened, so a failed Open closes nothing.
    if (handle) backend->Close(handle);
  }
  // Passes the status through and latches gone, which is not cleared again: Submit then refuses,
  // and the next Open of the path makes a fresh handle.
  UsbStatus Note(UsbStatus s) {
    if (s == USB_ERR_NO_DEVICE) gone = true;
    return s;
  }
};

namespace {

// Open takes this lock while it holds g_sharedLock, so code under this lock must not open or close
// a device: the reverse order could deadlock.
std::mutex g_backendLock;
std::shared_ptr<UsbBackend> g_backend;

std::shared_ptr<UsbBackend> Backend() {
  std::lock_guard<std::mutex> guard(g_backendLock);
  if (!g_backend) {
    const char* sim = std::getenv("KRV_USB_SIM");
    // A variable that is set but empty counts as unset.
    if (sim && *sim)
      g_backend = std::make_shared<UsbSimBackend>(sim);
    else
      g_backend = std::make_shared<UsbLibBackend>();
  }
  return g_backend;
}

// The handles shared by path: the one a new Open joins (while it has not answered "gone").
std::mutex g_sharedLock;
// Weak, so the table itself keeps no device open; an expired entry makes the next Open start anew.
std::map<std::string, std::weak_ptr<UsbSharedHandle>> g_shared;

// How long one IN transfer waits before the pipe looks at its abort flag again.
constexpr int kInSliceMs = 20;
// How long an OUT transfer may take.
constexpr int kOutWaitMs = 5000;

// The present devices of a class: path and instance.
std::map<std::string, uint32_t> UsbPresent(const GUID& cls) {
  std::map<std::string, uint32_t> now;
  for (const UsbDeviceEntry& e : ListUsbDevices(cls)) now[e.path] = e.instance;
  return now;
}

// The changes of a mapped class for one registration, from the back end's events: a removal of a
// device of the class it knows, an arrival of a path that the device list then shows in the
// class. A back end without events, or one that may have missed some, has its device list
// compared with the last one: a device that came back (a new instance on the same path) is a
// removal and an arrival.
class UsbClassSource : public platform::DeviceInterfaceSource {
 public:
  // Subscribes before listing, so a device that arrives in between is not missed. It may then show
  // up in both the list and the events; the instance check in Wait drops the repeat.
  explicit UsbClassSource(const GUID& cls) : cls_(cls), backend_(Backend()) {
    subscription_ = backend_->SubscribeEvents();
    known_ = UsbPresent(cls_);
  }
  ~UsbClassSource() override {
    if (subscription_) backend_->UnsubscribeEvents(subscription_);
  }
  void Wait(std::vector<platform::DeviceInterfaceChange>* out, int timeoutMs) override {
    if (subscription_ == 0) return PollList(out, timeoutMs);
    std::vector<UsbDeviceEvent> events;
    if (!backend_->WaitEvents(subscription_, &events, timeoutMs)) {
      Compare(out);
      return;
    }
    std::optional<std::map<std::string, uint32_t>> present;  // listed at the first arrival
    for (const UsbDeviceEvent& e : events) {
      if (!e.arrival) {
        // Removal events carry no class; known_ is the filter, and a path it doesn't hold goes
        // unreported.
        if (known_.erase(e.path)) out->push_back({false, e.path});
        continue;
      }
      if (!present) present = UsbPresent(cls_);
      const auto found = present->find(e.path);
      if (found == present->end()) continue;  // another class's device, or gone again
      const auto seen = known_.find(e.path);
      // With instance 7 known, an arrival listed as 7 is a repeat and is skipped; listed as 8, it
      // is reported as a removal followed by an arrival.
      if (seen != known_.end() && seen->second == found->second) continue;  // reported already
      if (seen != known_.end()) out->push_back({false, e.path});            // its removal was missed
      known_[e.path] = found->second;
      out->push_back({true, e.path});
    }
  }

 private:
  // Removals go out before arrivals, so a replugged path reads in the right order. From {A:1, B:2}
  // to {A:1, B:3, C:4} the changes are B removed, B arrived, C arrived.
  void Compare(std::vector<platform::DeviceInterfaceChange>* out) {
    std::map<std::string, uint32_t> now = UsbPresent(cls_);
    for (const auto& [path, instance] : known_) {
      const auto found = now.find(path);
      if (found == now.end() || found->second != instance) out->push_back({false, path});
    }
    for (const auto& [path, instance] : now) {
      const auto found = known_.find(path);
      if (found == known_.end() || found->second != instance) out->push_back({true, path});
    }
    known_ = std::move(now);
  }
  // Compares at least once, even with a timeout of 0. The last sleep may overrun the limit: for 50
  // ms the comparisons fall at about 0, 20, 40 and 60 ms.
  void PollList(std::vector<platform::DeviceInterfaceChange>* out, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Compare(out);
      if (!out->empty() || std::chrono::steady_clock::now() >= end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
    }
  }

  GUID cls_;
  // Kept so that the subscription is given back to the back end that issued it.
  std::shared_ptr<UsbBackend> backend_;
  uint64_t subscription_ = 0;
  std::map<std::string, uint32_t> known_;
};

}  // namespace

UsbBackend& CurrentUsbBackend() { return *Backend(); }

std::shared_ptr<UsbBackend> SetUsbBackend(std::shared_ptr<UsbBackend> backend) {
  std::lock_guard<std::mutex> guard(g_backendLock);
  // After the swap the parameter holds the old back end, which is thus released by the caller and
  // not under the lock.
  std::swap(g_backend, backend);
  return backend;
}

void MapUsbInterfaceClass(const GUID& cls, uint16_t vendorId, uint16_t productId) {
  platform::devices::DeviceMatch match;
  match.subsystem = "usb";
  match.devtype = "usb_device";
  match.vendorId = vendorId;
  match.productId = productId;
  platform::devices::MapDeviceClass(cls, match);
  // The class is captured by value because the factory outlives this call.
  platform::SetDeviceInterfaceSource(cls, [cls] { return std::make_unique<UsbClassSource>(cls); });
}

std::vector<UsbDeviceEntry> ListUsbDevices(const GUID& cls) {
  std::vector<UsbDeviceEntry> out;
  const std::optional<platform::devices::DeviceMatch> match = platform::devices::FindDeviceClass(cls);
  if (!match || match->subsystem != "usb") return out;
  std::vector<UsbDeviceEntry> all;
  if (Backend()->List(&all) != USB_OK) return out;
  // Both ids 0 take every USB device; if only one is 0, it must match as 0.
  for (UsbDeviceEntry& e : all)
    if ((!match->vendorId && !match->productId) || (e.vendorId == match->vendorId && e.productId == match->productId))
      out.push_back(std::move(e));
  std::sort(out.begin(), out.end(), [](const UsbDeviceEntry& a, const UsbDeviceEntry& b) { return a.path < b.path; });
  return out;
}

// ---- Devices --------------------------------------------------------------------------------

UsbStatus UsbDevice::Open(const std::string& path) {
  // Must come before the guard: Close takes the same non-recursive mutex.
  Close();
  // Held across the back end's Open, so two threads opening one path end up with one handle.
  std::lock_guard<std::mutex> guard(g_sharedLock);
  std::shared_ptr<UsbSharedHandle> shared = g_shared[path].lock();
  if (!shared || shared->gone) {
    auto fresh = std::make_shared<UsbSharedHandle>();
    fresh->backend = Backend();
    fresh->path = path;
    const UsbStatus s = fresh->backend->Open(path, &fresh->handle);
    if (s != USB_OK) {
      fresh->handle = 0;
      return s;
    }
    shared = fresh;
    g_shared[path] = shared;
  }
  shared_ = shared;
  path_ = path;
  return USB_OK;
}

void UsbDevice::Close() {
  std::shared_ptr<UsbSharedHandle> last;
  {
    std::lock_guard<std::mutex> guard(g_sharedLock);
    last = std::move(shared_);
    shared_.reset();
  }
  // The back end's handle closes here when this was its last user, outside the table's lock.
}

UsbStatus UsbDevice::GetDescriptor(uint8_t type, uint8_t index, uint16_t max, std::vector<uint8_t>* out) {
  out->clear();
  if (!shared_) return USB_ERR_NOT_OPEN;
  return shared_->Note(shared_->backend->GetDescriptor(shared_->handle, type, index, max, out));
}

UsbStatus UsbDevice::GetStringDescriptor(uint8_t index, std::vector<uint8_t>* out) {
  std::vector<uint8_t> d;
  const UsbStatus s = GetDescriptor(3, index, 255, &d);
  out->clear();
  if (s != USB_OK) return s;
  // The head: its length (at most what came) and type 3.
  if (d.size() < 2 || d[1] != 3 || d[0] < 2 || d[0] > d.size()) return USB_ERR_PARAMETER;
  // Bytes past the stated length are dropped: 04 03 41 00 gives 41 00, and a length of 2 gives an
  // empty result.
  out->assign(d.begin() + 2, d.begin() + d[0]);
  return USB_OK;
}

UsbStatus UsbDevice::GetConfigurationDescriptor(std::vector<uint8_t>* out, uint16_t max) {
  return GetDescriptor(2, 0, max, out);
}

UsbStatus UsbDevice::SetConfiguration(uint8_t configuration, uint8_t interface, uint8_t alternate) {
  if (!shared_) return USB_ERR_NOT_OPEN;
  return shared_->Note(shared_->backend->SetConfiguration(shared_->handle, configuration, interface, alternate));
}

UsbStatus UsbDevice::Unconfigure() { return SetConfiguration(0, 0, 0); }

bool FindInterface(const std::vector<uint8_t>& configuration, uint8_t endpoints, uint8_t* interface,
                   uint8_t* alternate) {
  // Descriptors follow one another: length, type, ...; an interface descriptor (type 4) holds its
  // number at 2, the alternate setting at 3 and its count of endpoints at 4.
  size_t at = 0;
  while (at + 2 <= configuration.size()) {
    const size_t length = configuration[at];
    // A length below 2 could stall the walk, and one past the end means a cut or malformed
    // descriptor. The outputs stay untouched.
    if (length < 2 || at + length > configuration.size()) return false;
    // For a 9-byte configuration head followed by 09 04 00 00 02, the walk steps from 0 to 9 and
    // compares the 2 at offset 13 with the wanted count.
    if (configuration[at + 1] == 4 && length >= 9 && configuration[at + 4] == endpoints) {
      *interface = configuration[at + 2];
      *alternate = configuration[at + 3];
      return true;
    }
    at += length;
  }
  return false;
}

// ---- Pipes ----------------------------------------------------------------------------------

UsbStatus UsbPipe::Bind(UsbDevice& device, uint8_t endpoint) {
  if (shared_) return USB_ERR_BUSY;
  if (!device.shared_) return USB_ERR_NOT_OPEN;
  // Endpoint number 0 is the control endpoint, not a bulk one: 0x80 is refused, 0x81 passes.
  if ((endpoint & 0x0F) == 0) return USB_ERR_ENDPOINT;
  shared_ = device.shared_;
  endpoint_ = endpoint;
  // Unbind leaves stop_ set; unless cleared before the thread starts, Run would return at once.
  stop_ = false;
  abort_ = false;
  thread_ = std::thread([this] { Run(); });
  return USB_OK;
}

// The transfers AbortAll hands back are dropped here, so a caller that needs their tags calls
// AbortAll first. Not for the completion callback: the pipe's thread cannot join itself.
void UsbPipe::Unbind() {
  if (!shared_) return;
  AbortAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Only after the join, as Run uses shared_ without the mutex.
  shared_.reset();
}

UsbStatus UsbPipe::Submit(uint8_t* data, size_t size, void* tag) {
  if (!shared_) return USB_ERR_NOT_OPEN;
  if (shared_->gone) return USB_ERR_NO_DEVICE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e;
    e.t.data = data;
    e.t.size = size;
    e.t.tag = tag;
    // A deque keeps references to its elements valid on push_back, so running_ survives new
    // submissions.
    queue_.push_back(e);
  }
  cv_.notify_all();
  return USB_OK;
}

size_t UsbPipe::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool UsbPipe::TakeOldest(int timeoutMs, UsbTransfer* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only the front counts, so transfers come back in the order submitted.
  auto ready = [&] { return !queue_.empty() && queue_.front().completed; };
  if (!ready() && timeoutMs > 0) cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  if (!ready()) return false;
  *out = queue_.front().t;
  queue_.pop_front();
  return true;
}

std::vector<UsbTransfer> UsbPipe::AbortAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  abort_ = true;
  cv_.notify_all();
  // Run sees abort_ between IN slices of 20 ms; an OUT transfer is not cut short and may hold this
  // wait for its 5000 ms limit.
  cv_.wait(lock, [&] { return running_ == nullptr; });
  std::vector<UsbTransfer> out;
  for (Entry& e : queue_) {
    // Transfers that had already completed keep their own status and byte count.
    if (!e.completed) e.t.status = USB_ERR_ABORTED;
    out.push_back(e.t);
  }
  queue_.clear();
  abort_ = false;
  halted_ = false;
  return out;
}

UsbStatus UsbPipe::Reset() {
  if (!shared_) return USB_ERR_NOT_OPEN;
  const UsbStatus s = shared_->Note(shared_->backend->ResetPipe(shared_->handle, endpoint_));
  // If the reset fails the pipe stays halted; otherwise the thread goes on with the next
  // uncompleted transfer.
  if (s == USB_OK) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      halted_ = false;
    }
    cv_.notify_all();
  }
  return s;
}

void UsbPipe::Run() {
  const bool in = (endpoint_ & 0x80) != 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Entry* next = nullptr;
    cv_.wait(lock, [&] {
      if (stop_) return true;
      if (abort_ || halted_) return false;
      for (Entry& e : queue_)
        if (!e.completed) {
          next = &e;
          return true;
        }
      return false;
    });
    if (stop_) return;
    // Set before unlocking, so AbortAll waits and leaves the queue entry in place while the
    // transfer uses the caller's buffer.
    running_ = next;
    uint8_t* data = next->t.data;
    const size_t size = next->t.size;
    lock.unlock();
    size_t done = 0;
    UsbStatus status = USB_OK;
    for (;;) {
      // An IN transfer completes with the first data: 64 bytes into a 512-byte buffer end it with
      // done = 64. An empty slice is repeated with the whole buffer.
      status = shared_->Note(
          shared_->backend->Bulk(shared_->handle, endpoint_, data, size, &done, in ? kInSliceMs : kOutWaitMs));
      // An IN transfer waits until something came, or it is aborted.
      if (!in || status != USB_OK || done > 0 || size == 0) break;
      std::lock_guard<std::mutex> look(mutex_);
      if (abort_ || stop_) {
        status = USB_ERR_ABORTED;
        break;
      }
    }
    lock.lock();
    running_->completed = true;
    running_->t.status = status;
    running_->t.done = done;
    running_ = nullptr;
    // If the second of three transfers fails, it can still be taken, but the third waits for Reset
    // or AbortAll. An abort does not halt the pipe.
    if (status != USB_OK && status != USB_ERR_ABORTED) halted_ = true;
    cv_.notify_all();
    lock.unlock();
    // Runs unlocked and with running_ null, so the callback may call Submit, TakeOldest or
    // AbortAll without blocking on its own thread.
    if (callback_) callback_();
    lock.lock();
  }
}

}  // namespace platform::usb
