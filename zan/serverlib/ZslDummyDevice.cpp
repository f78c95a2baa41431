/*
 * Emulates a device in memory behind the function pointers of a zan_device_port. The factory at
 * the end fills that table, and the functions before it find their state through the port's
 * instance pointer. Read and Write first pass Admit, which checks size, alignment and lock, then
 * ask Locate where the bytes lie, so nothing moves until Init has accepted the unlock key. Channel
 * messages use plain memory in map 1: the host writes one mailbox, and Notify copies the message
 * to the other and signals the host. There is no locking here, so calls must come one at a time,
 * as the port executor makes them.
 */
#include "zan/serverlib/ZslDummyDevice.h"

#include <algorithm>
#include <cstring>

#include "zan/include/ZanPackets.h"

namespace {

constexpr uint32_t kMemorySize = 4096;
constexpr uint32_t kMailboxMapSize = 256;
constexpr uint32_t kToDevice = 0;     // host-to-device mailbox in map 1
constexpr uint32_t kFromDevice = 128;  // device-to-host mailbox in map 1
// Each mailbox owns 128 bytes of map 1, so its message space is that less the header.
constexpr uint32_t kMailboxData = 128 - ZAN_MAILBOX_HEADER_SIZE;
constexpr uint32_t kScratchAddress = 1024;
constexpr uint32_t kScratchSize = 16;
// State of the host's mailbox once the device took the message. It differs from
// ZAN_MAILBOX_MESSAGE, so the next Notify does not echo the same message again.
constexpr uint8_t kMailboxTaken = 0xB0;

struct Dummy {
  zan_device_port port;  // first: the record is one allocation
  uint8_t memory[kMemorySize] = {};
  uint8_t mailboxes[kMailboxMapSize] = {};
  uint8_t description[ZAN_ECF_NAME_INFO_SIZE] = {};
  uint8_t scratch[kScratchSize] = {};
  bool reset_pending = false;
  bool unlocked = false;
  int32_t events = 0;
  zan_port_fatal_fn fatal = nullptr;
  zan_port_message_fn message = nullptr;
  void* context = nullptr;
};

Dummy& Of(zan_device_port* port) { return *static_cast<Dummy*>(port->instance); }

void SetMailboxHeader(uint8_t* at, uint8_t state, uint16_t length) {
  at[0] = 'L';
  at[1] = state;
  zan_put_u16(at + 2, length);
}

// Besides storing the callbacks, this puts the device back to locked and turns channels on by
// zeroing the scratch area. Memory and mailboxes keep their contents.
void InstallCallbacks(zan_device_port* port, zan_port_fatal_fn fatal, zan_port_message_fn message, void* context,
                      zan_error_word*) {
  Dummy& d = Of(port);
  d.fatal = fatal;
  d.message = message;
  d.context = context;
  d.reset_pending = false;
  d.unlocked = false;
  std::memset(d.scratch, 0, sizeof d.scratch);
}

// Frees the port record too, as it is a member of the Dummy; the caller's pointer is dead
// afterwards.
void Close(zan_device_port* port, uint32_t) { delete &Of(port); }

void Connect(zan_device_port* port, uint8_t sel, zan_device_info* info, uint8_t* error) {
  Dummy& d = Of(port);
  *info = zan_device_info{};
  if (sel != 0) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (d.reset_pending) *error |= ZAN_ERR_DEVICE_RESET;
  d.reset_pending = false;
  info->id0 = ZAN_DUMMY_DEVICE_ID0;
  info->id1 = ZAN_DUMMY_DEVICE_ID1;
  zan_set_text(info->name, "DummyDevice");
  info->maps[0] = 2;
  info->maps[1] = 2;
}

// The reset runs before the key is judged. A hard reset with the unlock key therefore ends
// unlocked and reports DEVICE_RESET only, while one with a zero key also reports DEVICE_LOCKED.
void Init(zan_device_port* port, uint8_t, const uint32_t* key, uint32_t option, uint8_t* error) {
  Dummy& d = Of(port);
  if (option & ZAN_DIO_HARD_RESET) {
    std::memset(d.memory, 0, sizeof d.memory);
    d.reset_pending = true;
    d.unlocked = false;
    // An echo not yet fetched is dropped. The host's mailbox and the scratch area are left as they
    // are.
    SetMailboxHeader(d.mailboxes + kFromDevice, ZAN_MAILBOX_EMPTY, 0);
  }
  if (d.reset_pending) *error |= ZAN_ERR_DEVICE_RESET;
  d.reset_pending = false;
  const bool zero = key[0] == 0 && key[1] == 0 && key[2] == 0 && key[3] == 0;
  // A zero key passes on a device already unlocked but never unlocks one. Any other wrong key
  // reports DEVICE_LOCKED without changing the state.
  if (std::memcmp(key, ZAN_DUMMY_DEVICE_KEY, sizeof ZAN_DUMMY_DEVICE_KEY) == 0)
    d.unlocked = true;
  else if (!(zero && d.unlocked))
    *error |= ZAN_ERR_DEVICE_LOCKED;
}

// The size and alignment rules, a pending reset and the lock; false: nothing moves.
bool Admit(Dummy& d, uint32_t address, uint16_t count, uint8_t* error) {
  // Allowed are 1 byte anywhere, 2 at an even address, and multiples of 4 up to 1024 at a multiple
  // of 4; a count of 0 falls under the last rule. So 6 bytes at 0 or 4 bytes at 2 are refused.
  // This comes before the lock check, so a malformed access to a locked device answers
  // DEVICE_DATA.
  if (count > 1024 || count == 3 || (count > 3 && count % 4 != 0) || (count % 4 == 0 && address % 4 != 0) ||
      (count == 2 && address % 2 != 0)) {
    *error |= ZAN_ERR_DEVICE_DATA;
    return false;
  }
  if (d.reset_pending) *error |= ZAN_ERR_DEVICE_RESET;
  d.reset_pending = false;
  if (!d.unlocked) {
    *error |= ZAN_ERR_DEVICE_LOCKED;
    return false;
  }
  return true;
}

// Where an access of `count` bytes lands: the bytes of the area from `address` and how many of
// them it may move, or null when the map or address is not served.
uint8_t* Locate(Dummy& d, uint8_t map, uint32_t address, uint16_t count, bool writing, uint16_t& movable) {
  // Needs address below size, or the subtraction would wrap around. For 8 bytes at 4092 in map 0
  // it gives min(8, 4096 - 4092) = 4.
  const auto within = [&](uint8_t* area, uint32_t size) -> uint8_t* {
    movable = static_cast<uint16_t>(std::min<uint32_t>(count, size - address));
    return area + address;
  };
  movable = 0;
  // Past the end the pointer is still not null but movable is 0, so callers answer DEVICE_DATA;
  // null is what makes them answer DEVICE_ACCESS.
  if (map == 0) return address < kMemorySize ? within(d.memory, kMemorySize) : d.memory;
  if (map == 1) return address < kMailboxMapSize ? within(d.mailboxes, kMailboxMapSize) : d.mailboxes;
  if (map == ZAN_MAP_ACCESS_HW) {
    // The description record can only be read, and only from its start; a write here falls through
    // to null.
    if (address == 0 && !writing) return within(d.description, sizeof d.description);
    // Just this exact address is served: 1028 gives null although it lies inside the 16 bytes.
    if (address == kScratchAddress) {
      movable = static_cast<uint16_t>(std::min<uint32_t>(count, kScratchSize));
      return d.scratch;
    }
  }
  return nullptr;
}

void Read(zan_device_port* port, uint8_t, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
          uint8_t* error) {
  Dummy& d = Of(port);
  *done = 0;
  if (!Admit(d, address, count, error)) return;
  uint16_t movable = 0;
  const uint8_t* from = Locate(d, map, address, count, false, movable);
  if (from == nullptr) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (movable) std::memcpy(buf, from, movable);
  *done = movable;
  // A short transfer keeps the bytes that fit and tells the caller through both done and the
  // error.
  if (movable < count && *error == 0) *error = ZAN_ERR_DEVICE_DATA;
}

void Write(zan_device_port* port, uint8_t, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf,
           uint16_t* done, uint8_t* error) {
  Dummy& d = Of(port);
  *done = 0;
  if (!Admit(d, address, count, error)) return;
  uint16_t movable = 0;
  uint8_t* to = Locate(d, map, address, count, true, movable);
  if (to == nullptr) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (movable) std::memcpy(to, buf, movable);
  *done = movable;
  if (movable < count && *error == 0) *error = ZAN_ERR_DEVICE_DATA;
}


// The echo: a message in the host-to-device mailbox is taken and comes back through the
// device-to-host mailbox. An echo the host has not taken yet stays where it is, and a new message
// waits in the host's mailbox until it is taken: neither is overwritten.
void Notify(zan_device_port* port, uint8_t) {
  Dummy& d = Of(port);
  uint8_t* in = d.mailboxes + kToDevice;
  uint8_t* out = d.mailboxes + kFromDevice;
  // The host has not taken the last echo, so the new message stays marked as a message and a later
  // call picks it up.
  if (out[0] == 'L' && out[1] == ZAN_MAILBOX_MESSAGE) return;
  // Nothing new from the host. Writing an empty header also replaces the mark the host left when
  // it took the previous echo.
  if (in[1] != ZAN_MAILBOX_MESSAGE) {
    SetMailboxHeader(out, ZAN_MAILBOX_EMPTY, 0);
    return;
  }
  in[1] = kMailboxTaken;
  // The length comes from the host, so it is capped to keep the copy inside the 128-byte mailbox.
  const uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(zan_get_u16(in + 2), kMailboxData));
  std::memcpy(out + ZAN_MAILBOX_HEADER_SIZE, in + ZAN_MAILBOX_HEADER_SIZE, length);
  SetMailboxHeader(out, ZAN_MAILBOX_MESSAGE, length);
  // Comes last, when data and header are both in place, because it wakes the thread that collects
  // the echo.
  if (d.message) d.message(d.context);
}

int32_t Poll(zan_device_port* port, uint8_t, int32_t* counter) {
  Dummy& d = Of(port);
  // With channels off, -1 lies at or below any threshold from -1 up, so the executor drops the
  // request instead of refusing it.
  if (zan_get_u32(d.scratch) != 0) {
    *counter = -1;
    return 0;
  }
  *counter = ++d.events;
  return 1;
}

}  // namespace

// The caller owns the result and must release it through port_close. The date pointer is stored as
// given, so its text has to outlive the port.
zan_device_port* zsl_dummy_device_new(const char* date, bool queue_mode) {
  auto* d = new Dummy;
  zan_device_port& port = d->port;
  port.name = "DummyDevice";
  port.vendor = ZAN_VENDOR_NAME;
  const uint8_t version[4] = {3, 5, 1, 0};
  std::memcpy(port.version, version, sizeof version);
  port.date = date;
  port.port_type = ZAN_PORT_DUMMY_DEVICE;
  port.instance = d;
  port.port_install_callbacks = InstallCallbacks;
  port.port_close = Close;
  port.port_connect_device = Connect;
  port.port_init_device = Init;
  port.port_read = Read;
  port.port_write = Write;
  port.port_set_base_address = zan_port_base_address_zero;
  port.port_channel_notify = Notify;
  port.port_channel_poll = Poll;
  zan_ecf_name_info record;
  zan_set_text(record.name, "DummyDevice");
  zan_set_text(record.provider, ZAN_VENDOR_NAME);
  record.version[0] = 1;
  record.version[1] = 0;
  zan_set_text(record.build_date, date);
  record.channels = queue_mode ? 1 : 0;
  zan_encode_ecf_name_info(record, d->description);
  // The device's mailbox starts empty, so that a channel from the device installs at once.
  SetMailboxHeader(d->mailboxes + kFromDevice, ZAN_MAILBOX_EMPTY, 0);
  return &port;
}

void zan_port_base_address_zero(zan_device_port*, uint8_t, uint32_t upper, uint8_t* error) {
  if (upper != 0) *error |= ZAN_ERR_DEVICE_DATA;
}
