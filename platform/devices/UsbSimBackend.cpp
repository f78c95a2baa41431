/*
 * Turns each USB call into a request frame to the simulator's bridge and unpacks the reply.
 * Everything passes through Call, which connects when needed and drops the connection on any link
 * or framing error; its callers hold lock_, so one request and its reply are finished before the
 * next begins. Open puts the connection's number into the handle, and HandleCall checks it before
 * sending. The bridge doesn't push anything: Bulk reads and WaitEvents ask repeatedly, and
 * PollEvents spreads the events to records_.
 */
#include "platform/devices/UsbSimBackend.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/LittleEndian.h"
#include "platform/devices/SimBridgeSocket.h"

namespace platform::usb {
namespace {

// These values go over the wire and count up from 1 to 9, so an operation put in the middle would
// renumber those after it.
enum : uint8_t {
  kOpList = 1,
  kOpOpen,
  kOpClose,
  kOpDescriptor,
  kOpConfigure,
  kOpWrite,
  kOpRead,
  kOpResetPipe,
  kOpEvents
};
enum : uint8_t { kEventArrival = 1, kEventRemoval = 2 };

constexpr uint32_t kUsbMaxFrame = 1u << 20;  // the bridge closes on larger frames
constexpr int kUsbReplyTimeoutMs = 10000;    // the bridge answers at once; this only guards a hang
constexpr size_t kUsbPathField = 64;
// Four bytes of instance, two of vendor id, two of product id and the 64-byte path field make 72.
constexpr size_t kUsbListRecord = 72;
// How long an IN transfer that found nothing waits before it asks again.
constexpr auto kUsbPollPause = std::chrono::microseconds(300);
// How often a wait for device events asks the bridge's event record.
constexpr int kUsbEventPollMs = 5;

// Status 4 has no case here and would become USB_ERR_IO; Open turns it into USB_ERR_BUSY before it
// gets this far.
UsbStatus FromBridge(uint8_t status) {
  switch (status) {
    case 0:
      return USB_OK;
    case 1:
      return USB_ERR_NOT_OPEN;
    case 2:
      return USB_ERR_NO_DEVICE;
    case 3:
      return USB_ERR_ENDPOINT;
    case 6:
      return USB_ERR_PARAMETER;
    default:
      return USB_ERR_IO;
  }
}

}  // namespace

UsbSimBackend::~UsbSimBackend() { Disconnect(); }

bool UsbSimBackend::Connect() {
  if (fd_ >= 0) return true;
  fd_ = sim_bridge::ConnectTo(address_);
  // Counted for each successful connect, so the first connection is 1 and 0 can stand for none in
  // recordOf_.
  if (fd_ >= 0) ++connection_;
  return fd_ >= 0;
}

void UsbSimBackend::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool UsbSimBackend::Call(uint8_t op, const Bytes& payload, uint8_t* status, Bytes* fields) {
  if (!Connect()) return false;
  Bytes frame;
  frame.reserve(payload.size() + 5);
  // The length counts the operation byte and the payload but not itself. Open's 64-byte payload
  // gives a length of 65 and a frame of 69 bytes.
  sim_bridge::PutU32(frame, static_cast<uint32_t>(payload.size() + 1));
  frame.push_back(op);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // One deadline covers the head and the body of the reply together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUsbReplyTimeoutMs);
  uint8_t head[5];
  // After a failure here the position in the stream is unknown and a late reply could be taken for
  // the next one, so the connection is given up.
  if (!sim_bridge::SendAll(fd_, frame.data(), frame.size()) || !sim_bridge::ReadAll(fd_, head, 5, deadline)) {
    Disconnect();
    return false;
  }
  const uint32_t len = GetLE<uint32_t>(head);
  // The length includes the status byte, so 0 can't be right. The upper limit is checked before
  // the buffer is sized from it.
  if (len == 0 || len > kUsbMaxFrame) {
    Disconnect();
    return false;
  }
  fields->assign(len - 1, 0);
  if (len > 1 && !sim_bridge::ReadArrived(fd_, fields->data(), len - 1, deadline)) {
    Disconnect();
    return false;
  }
  *status = head[4];
  return true;
}

UsbStatus UsbSimBackend::List(std::vector<UsbDeviceEntry>* out) {
  std::lock_guard<std::mutex> guard(lock_);
  out->clear();
  uint8_t status = 0;
  Bytes f;
  if (!Call(kOpList, {}, &status, &f)) return USB_ERR_IO;
  if (status != 0) return FromBridge(status);
  if (f.size() < 4) return USB_ERR_IO;
  const uint32_t n = GetLE<uint32_t>(f.data());
  // Dividing avoids the overflow that multiplying a large count could bring. A reply of 148 bytes
  // has room for (148 - 4) / 72 = 2 records.
  if (n > (f.size() - 4) / kUsbListRecord) return USB_ERR_IO;  // the count must match the records
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = f.data() + 4 + i * kUsbListRecord;
    UsbDeviceEntry e;
    e.instance = GetLE<uint32_t>(p);
    e.vendorId = GetLE<uint16_t>(p + 4);
    e.productId = GetLE<uint16_t>(p + 6);
    // The path ends at its first zero byte, or at 64 when it fills the field.
    size_t len = 0;
    while (len < kUsbPathField && p[8 + len]) ++len;
    e.path.assign(reinterpret_cast<const char*>(p + 8), len);
    out->push_back(std::move(e));
  }
  return USB_OK;
}

UsbStatus UsbSimBackend::Open(const std::string& path, uint64_t* handle) {
  std::lock_guard<std::mutex> guard(lock_);
  *handle = 0;
  // At least one zero must remain in the field, so 63 characters is the longest path.
  if (path.empty() || path.size() >= kUsbPathField) return USB_ERR_PARAMETER;
  Bytes p(kUsbPathField, 0);
  std::memcpy(p.data(), path.data(), path.size());
  uint8_t status = 0;
  Bytes f;
  if (!Call(kOpOpen, p, &status, &f)) return USB_ERR_IO;
  if (status == 4) return USB_ERR_BUSY;
  if (status != 0) return FromBridge(status);
  // The bridge's id becomes the low half of the handle and the connection number the high half: id
  // 5 on connection 2 is 0x0000000200000005.
  if (f.size() < 4) return USB_ERR_IO;
  *handle = (static_cast<uint64_t>(connection_) << 32) | GetLE<uint32_t>(f.data());
  return USB_OK;
}

UsbStatus UsbSimBackend::HandleCall(uint8_t op, uint64_t handle, const Bytes& extra, Bytes* fields) {
  std::lock_guard<std::mutex> guard(lock_);
  // Checking fd_ here also keeps Call from reconnecting, which would send an old id over a new
  // connection.
  if (fd_ < 0 || (handle >> 32) != connection_) return USB_ERR_NO_DEVICE;  // the connection it came from broke
  Bytes p;
  // The cast drops the connection number and leaves the bridge's own id.
  sim_bridge::PutU32(p, static_cast<uint32_t>(handle));
  p.insert(p.end(), extra.begin(), extra.end());
  uint8_t status = 0;
  // A broken link takes its handles with it, so the caller sees a device that is gone and not an
  // I/O error.
  if (!Call(op, p, &status, fields)) return USB_ERR_NO_DEVICE;
  return FromBridge(status);
}

// The outcome is dropped. For a handle of an earlier connection nothing is sent at all.
void UsbSimBackend::Close(uint64_t handle) {
  Bytes f;
  HandleCall(kOpClose, handle, {}, &f);
}

UsbStatus UsbSimBackend::GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                                       std::vector<uint8_t>* out) {
  out->clear();
  Bytes f;
  // max travels low byte first, so 0x0102 is sent as 02 01.
  const UsbStatus s =
      HandleCall(kOpDescriptor, handle, {type, index, static_cast<uint8_t>(max), static_cast<uint8_t>(max >> 8)}, &f);
  if (s != USB_OK) return s;
  // The data follows a four-byte count that must agree with the reply's size: an 18-byte
  // descriptor arrives as 22 bytes.
  if (f.size() < 4 || GetLE<uint32_t>(f.data()) != f.size() - 4 || f.size() - 4 > max) return USB_ERR_IO;
  out->assign(f.begin() + 4, f.end());
  return USB_OK;
}

UsbStatus UsbSimBackend::SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface,
                                          uint8_t alternate) {
  Bytes f;
  return HandleCall(kOpConfigure, handle, {configuration, interface, alternate}, &f);
}

UsbStatus UsbSimBackend::Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done, int waitMs) {
  *done = 0;
  // The 64 bytes kept free leave room for the operation, handle, endpoint and size in front of the
  // data.
  if (size > kUsbMaxFrame - 64) return USB_ERR_PARAMETER;
  Bytes f;
  if (!(endpoint & 0x80)) {
    Bytes p{endpoint};
    sim_bridge::PutU32(p, static_cast<uint32_t>(size));
    p.insert(p.end(), data, data + size);
    const UsbStatus s = HandleCall(kOpWrite, handle, p, &f);
    // The bridge's count is capped, so done never exceeds what the caller handed over.
    if (s == USB_OK && f.size() >= 4) *done = std::min<size_t>(GetLE<uint32_t>(f.data()), size);
    return s;
  }
  // The bridge answers at once with what waits: ask again until something came or the wait ends.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  Bytes p{endpoint};
  sim_bridge::PutU32(p, static_cast<uint32_t>(size));
  for (;;) {
    // HandleCall takes and frees lock_ on every round, so other calls, such as a write this read
    // is waiting on, get through in between.
    const UsbStatus s = HandleCall(kOpRead, handle, p, &f);
    if (s != USB_OK) return s;
    // The test against size also keeps the copy below within the caller's buffer.
    if (f.size() < 4 || GetLE<uint32_t>(f.data()) != f.size() - 4 || f.size() - 4 > size) return USB_ERR_IO;
    if (f.size() > 4) {
      std::memcpy(data, f.data() + 4, f.size() - 4);
      *done = f.size() - 4;
      return USB_OK;
    }
    // Tested after the read, so a wait of 0 still asks once. Finding nothing is USB_OK with done
    // at 0.
    if (std::chrono::steady_clock::now() >= end) return USB_OK;
    std::this_thread::sleep_for(kUsbPollPause);
  }
}

UsbStatus UsbSimBackend::ResetPipe(uint64_t handle, uint8_t endpoint) {
  Bytes f;
  return HandleCall(kOpResetPipe, handle, {endpoint}, &f);
}

// ---- Device events ---------------------------------------------------------------------------

uint64_t UsbSimBackend::SubscribeEvents() {
  // Added before the poll, so that events the poll brings reach the new record too.
  const uint64_t id = records_.Add();
  PollEvents();  // the bridge keeps a connection's record from its first call on
  return id;
}

void UsbSimBackend::UnsubscribeEvents(uint64_t id) { records_.Remove(id); }

void UsbSimBackend::PollEvents() {
  std::lock_guard<std::mutex> guard(lock_);
  uint8_t status = 0;
  Bytes f;
  if (!Call(kOpEvents, {}, &status, &f) || status != 0) {
    // Said once per break: the waits go on asking until the bridge answers again.
    if (!eventsBroken_) records_.Lose();
    eventsBroken_ = true;
    recordOf_ = 0;
    return;
  }
  // Also true when another call, such as List, lost the link and reconnected unseen here:
  // recordOf_ is then 1 and connection_ 2. On the very first poll recordOf_ is 0 and nothing was
  // broken, so no loss is reported.
  if (recordOf_ != connection_) {
    // This call started the record of a new connection: what happened meanwhile is unknown.
    if (recordOf_ != 0 || eventsBroken_) records_.Lose();
    recordOf_ = connection_;
    eventsBroken_ = false;
  }
  if (f.size() < 4) return;
  const uint32_t n = GetLE<uint32_t>(f.data());
  // One byte for the kind of event, then the path field: 65 bytes.
  constexpr size_t kRecord = 1 + kUsbPathField;
  if (n > (f.size() - 4) / kRecord) {
    records_.Lose();  // the count must match the events
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = f.data() + 4 + i * kRecord;
    // Kinds other than these two are skipped without upsetting the records after them.
    if (p[0] != kEventArrival && p[0] != kEventRemoval) continue;
    size_t len = 0;
    while (len < kUsbPathField && p[1 + len]) ++len;
    records_.Post({p[0] == kEventArrival, std::string(reinterpret_cast<const char*>(p + 1), len)});
  }
}

bool UsbSimBackend::WaitEvents(uint64_t id, std::vector<UsbDeviceEvent>* out, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool lost = false;
    // Looks before asking the bridge, since another waiter's poll may already have filled this
    // record.
    if (records_.Take(id, out, &lost)) return !lost;
    PollEvents();
    if (records_.Take(id, out, &lost)) return !lost;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // lock_ is not held during the pause, so transfers go on while someone waits for events.
    records_.WaitFor(id, static_cast<int>(std::min<int64_t>(left.count(), kUsbEventPollMs)));
  }
}

}  // namespace platform::usb
