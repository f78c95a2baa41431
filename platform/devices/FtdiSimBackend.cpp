/*
 * Turns each bridge operation into one request frame on a single TCP connection and waits for its
 * reply before the next one can start. Listing and opening make the connection when there is none,
 * and opening yields a handle that records the connection it belongs to. The operations on a
 * handle never reconnect: once the link drops, its old handles answer FT_IO_ERROR until they are
 * closed. One recursive mutex guards the socket, the handle set and the device list, and is
 * recursive because the public calls nest into helpers that lock again.
 */
#include "platform/devices/FtdiSimBackend.h"

#include <chrono>
#include <cstring>

#include "platform/core/LittleEndian.h"
#include "platform/devices/SimBridgeSocket.h"

namespace platform {
namespace {

// These values go over the wire, counting up from OP_LIST = 1 to OP_READ = 10, so inserting one in
// the middle renumbers those after it.
enum : uint8_t { OP_LIST = 1, OP_OPEN, OP_CLOSE, OP_RESET, OP_PURGE, OP_CYCLE, OP_SETBITMODE, OP_WRITE, OP_QUEUE, OP_READ };

constexpr uint32_t kMaxFrame = 1u << 20;  // the bridge closes on larger frames
constexpr int kReplyTimeoutMs = 10000;    // a bridge answers at once; this only guards a hang
// Four u32 values (16 bytes), a 16 byte serial number and a 64 byte description: 16 + 16 + 64 =
// 96.
constexpr size_t kDeviceRecord = 96;

// Ends at the first zero byte or at the field's width, so text that fills the whole field needs no
// terminator.
std::string FieldText(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

FtdiSimBackend::FtdiSimBackend(std::string address) : address_(std::move(address)) {}

FtdiSimBackend::~FtdiSimBackend() {
  Disconnect();
  // Handles still open get no close request; dropping the link has already ended them on the
  // bridge's side.
  for (SimHandle* h : handles_) delete h;
}

// The number rises only when a new link is made, so the first is 1 and a handle with a lower
// number than the current one is stale.
bool FtdiSimBackend::Connect() {
  if (fd_ >= 0) return true;
  fd_ = sim_bridge::ConnectTo(address_);
  if (fd_ >= 0) ++connection_;
  return fd_ >= 0;
}

void FtdiSimBackend::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// The caller holds lock_, so requests and replies cannot interleave. After a failed transfer the
// link is dropped rather than reused, because a late reply would be taken for the answer to the
// next request.
bool FtdiSimBackend::Call(uint8_t op, const Bytes& payload, uint8_t* status, Bytes* fields) {
  if (!Connect()) return false;
  // The frame: u32 len (op + payload), u8 op, payload.
  Bytes frame;
  frame.reserve(payload.size() + 5);
  // The length counts the op but not itself: a payload of 8 bytes gives a length of 9 and 13 bytes
  // on the wire.
  sim_bridge::PutU32(frame, static_cast<uint32_t>(payload.size() + 1));
  frame.push_back(op);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // One deadline covers both the reply's head and its fields.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  uint8_t head[5];
  if (!sim_bridge::SendAll(fd_, frame.data(), frame.size()) || !sim_bridge::ReadAll(fd_, head, 5, deadline)) {
    Disconnect();
    return false;
  }
  uint32_t len = GetLE<uint32_t>(head);
  // The reply's length includes the status byte, so 0 is malformed. The upper bound is tested
  // before the length sizes a buffer.
  if (len == 0 || len > kMaxFrame) {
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

// Compares the pointer with the set without following it, so a handle already closed is refused
// instead of read.
FtdiSimBackend::SimHandle* FtdiSimBackend::Find(FT_HANDLE handle) {
  auto* h = static_cast<SimHandle*>(handle);
  return handles_.count(h) ? h : nullptr;
}

FT_STATUS FtdiSimBackend::CreateDeviceInfoList(DWORD* count) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  *count = 0;
  // Cleared before the request, so a failure leaves an empty list and a count of 0, not old
  // entries.
  devices_.clear();
  uint8_t status = 0;
  Bytes f;
  if (!Call(OP_LIST, {}, &status, &f)) return FT_IO_ERROR;
  if (status != FT_OK) return status;
  if (f.size() < 4) return FT_IO_ERROR;
  uint32_t n = GetLE<uint32_t>(f.data());
  // Dividing avoids the overflow that n * 96 could have in 32 bits. A reply of 196 bytes allows
  // (196 - 4) / 96 = 2 records.
  if (n > (f.size() - 4) / kDeviceRecord) return FT_IO_ERROR;  // the count must match the records
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = f.data() + 4 + i * kDeviceRecord;
    FtdiDeviceInfo d;
    d.flags = GetLE<uint32_t>(p);
    d.type = GetLE<uint32_t>(p + 4);
    d.id = GetLE<uint32_t>(p + 8);
    d.location = GetLE<uint32_t>(p + 12);
    d.serial = FieldText(p + 16, 16);
    d.description = FieldText(p + 32, 64);
    // A channel this process holds open lists its handle.
    for (SimHandle* h : handles_)
      if (h->connection == connection_ && !h->serial.empty() && h->serial == d.serial) d.handle = h;
    devices_.push_back(d);
  }
  *count = n;
  return FT_OK;
}

// Mode 0 opens by index, 1 by serial number and 2 by description. The payload always has all three
// fields, 4 + 4 + 64 = 72 bytes, whichever one the mode uses.
FT_STATUS FtdiSimBackend::OpenCall(uint32_t mode, uint32_t index, const std::string& name, FT_HANDLE* handle) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  Bytes p;
  sim_bridge::PutU32(p, mode);
  sim_bridge::PutU32(p, index);
  // At most 63 characters are sent, so the 64 byte field always ends in a zero.
  for (size_t i = 0; i < 64; ++i) p.push_back(i < name.size() && i < 63 ? static_cast<uint8_t>(name[i]) : 0);
  uint8_t status = 0;
  Bytes f;
  if (!Call(OP_OPEN, p, &status, &f)) return FT_IO_ERROR;
  if (status != FT_OK) return status;
  if (f.size() < 4) return FT_IO_ERROR;
  auto* h = new SimHandle{GetLE<uint32_t>(f.data()), connection_, 0, {}};
  // The serial number lets a later listing find this handle. For an index or a description it
  // comes from the last listing, and stays empty if that has no match.
  if (mode == 1) h->serial = name;
  else if (mode == 0 && index < devices_.size()) h->serial = devices_[index].serial;
  else
    for (const FtdiDeviceInfo& d : devices_)
      if (d.description == name) h->serial = d.serial;
  handles_.insert(h);
  *handle = h;
  return FT_OK;
}

FT_STATUS FtdiSimBackend::Open(int index, FT_HANDLE* handle) {
  return OpenCall(0, static_cast<uint32_t>(index), {}, handle);
}

FT_STATUS FtdiSimBackend::OpenEx(const std::string& name, DWORD mode, FT_HANDLE* handle) {
  return OpenCall(mode == FT_OPEN_BY_SERIAL_NUMBER ? 1 : 2, 0, name, handle);
}

// The bridge knows a handle by its own id, which leads the payload; `extra` follows it. Without
// `fields` the reply's data is dropped and only the status counts.
FT_STATUS FtdiSimBackend::HandleCall(uint8_t op, FT_HANDLE handle, const Bytes& extra, Bytes* fields) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  SimHandle* h = Find(handle);
  if (!h) return FT_INVALID_HANDLE;
  // A handle of an earlier connection died with it: the bridge closed it.
  if (h->connection != connection_ || fd_ < 0) return FT_IO_ERROR;
  Bytes p;
  sim_bridge::PutU32(p, h->id);
  p.insert(p.end(), extra.begin(), extra.end());
  uint8_t status = 0;
  Bytes local;
  if (!Call(op, p, &status, fields ? fields : &local)) return FT_IO_ERROR;
  return status;
}

FT_STATUS FtdiSimBackend::Close(FT_HANDLE handle) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  SimHandle* h = Find(handle);
  if (!h) return FT_INVALID_HANDLE;
  FT_STATUS st = FT_OK;
  if (h->connection == connection_ && fd_ >= 0) st = HandleCall(OP_CLOSE, handle);
  // The handle is freed whatever the bridge answered, so a second Close gives FT_INVALID_HANDLE.
  handles_.erase(h);
  delete h;
  return st == FT_IO_ERROR ? FT_OK : st;  // the bridge closes handles of a lost link itself
}

FT_STATUS FtdiSimBackend::ResetDevice(FT_HANDLE handle) { return HandleCall(OP_RESET, handle); }

FT_STATUS FtdiSimBackend::Purge(FT_HANDLE handle, ULONG mask) {
  Bytes p;
  sim_bridge::PutU32(p, mask);
  return HandleCall(OP_PURGE, handle, p);
}

FT_STATUS FtdiSimBackend::CyclePort(FT_HANDLE handle) { return HandleCall(OP_CYCLE, handle); }

// Sends nothing, but checks the handle and the link as HandleCall does, so settings kept on this
// side also fail after a lost connection.
FT_STATUS FtdiSimBackend::LocalCall(FT_HANDLE handle) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  SimHandle* h = Find(handle);
  if (!h) return FT_INVALID_HANDLE;
  return h->connection == connection_ && fd_ >= 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FtdiSimBackend::SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
  if (inSize < 64 || outSize < 64 || inSize > 65536 || outSize > 65536) return FT_INVALID_PARAMETER;
  return LocalCall(handle);
}
FT_STATUS FtdiSimBackend::SetChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR) { return LocalCall(handle); }
FT_STATUS FtdiSimBackend::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG) {
  // Held across both steps so that a Close in another thread cannot free the handle between the
  // check and the store.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  FT_STATUS st = LocalCall(handle);
  if (st == FT_OK) Find(handle)->readTimeoutMs = readMs;
  return st;
}
FT_STATUS FtdiSimBackend::SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
  if (ms < 1) return FT_INVALID_PARAMETER;
  return LocalCall(handle);
}
FT_STATUS FtdiSimBackend::SetFlowControl(FT_HANDLE handle, USHORT, UCHAR, UCHAR) { return LocalCall(handle); }

FT_STATUS FtdiSimBackend::SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
  return HandleCall(OP_SETBITMODE, handle, Bytes{mask, mode});
}

FT_STATUS FtdiSimBackend::GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) {
  Bytes f;
  FT_STATUS st = HandleCall(OP_QUEUE, handle, {}, &f);
  if (st == FT_OK && f.size() < 4) st = FT_IO_ERROR;
  *bytesWaiting = st == FT_OK ? GetLE<uint32_t>(f.data()) : 0;
  return st;
}

// `*read` is the fill position and is not reset here, so the caller passes it as 0. The lock is
// taken anew for each request, which lets other calls in while this one waits.
FT_STATUS FtdiSimBackend::Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  ULONG timeoutMs = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (SimHandle* h = Find(handle)) timeoutMs = h->readTimeoutMs;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto* out = static_cast<uint8_t*>(buffer);
  // READ hands out what waits at once; keep asking until all came or the read time-out passed.
  for (;;) {
    Bytes p, f;
    sim_bridge::PutU32(p, size - *read);
    FT_STATUS st = HandleCall(OP_READ, handle, p, &f);
    if (st != FT_OK) return st;
    uint32_t got = f.size() >= 4 ? GetLE<uint32_t>(f.data()) : 0;
    // The count must equal the bytes that follow it and fit the space left, or the copy below
    // would overrun a buffer.
    if (f.size() < 4 || got != f.size() - 4 || got > size - *read) return FT_IO_ERROR;
    std::memcpy(out + *read, f.data() + 4, got);
    *read += got;
    // Tested after a request, so a time-out of 0 still asks once. A time-out is no error: the
    // caller sees it as `*read` below `size`.
    if (*read == size || std::chrono::steady_clock::now() >= deadline) return FT_OK;
    if (got == 0) usleep(500);
  }
}

FT_STATUS FtdiSimBackend::Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written) {
  Bytes p;
  sim_bridge::PutU32(p, size);
  const auto* data = static_cast<const uint8_t*>(buffer);
  p.insert(p.end(), data, data + size);
  // The 5 stands for the op and the handle id that are added later, which makes this the frame's
  // length value. With the 4 byte size in `p`, the most data one call takes is 1048576 - 5 - 4 =
  // 1048567 bytes.
  if (p.size() + 5 > kMaxFrame) return FT_INVALID_PARAMETER;
  Bytes f;
  FT_STATUS st = HandleCall(OP_WRITE, handle, p, &f);
  *written = st == FT_OK && f.size() >= 4 ? GetLE<uint32_t>(f.data()) : 0;
  return st;
}

// The version is a constant of this library, given only for a live handle.
FT_STATUS FtdiSimBackend::GetDriverVersion(FT_HANDLE handle, DWORD* version) {
  FT_STATUS st = LocalCall(handle);
  *version = st == FT_OK ? FT_LIBRARY_VERSION : 0;
  return st;
}

}  // namespace platform
