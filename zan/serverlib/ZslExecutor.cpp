// The port executor: serialises every call into one device port, turns request packets into
// its operations and carries the message channels of its port on a channel thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/serverlib/ZslDevicePort.h"
#include "zan/serverlib/ZslListEngine.h"
#include "zan/serverlib/ZslRequestPath.h"

namespace {

constexpr uint8_t kNoIndex = 255;
constexpr int kConnections = 64;
constexpr int kSelections = 16;
// How long a submit waits for an executor that is busy on another thread.
constexpr auto kLockWait = std::chrono::milliseconds(ZSL_REQUEST_WAIT_MS);

// The mailbox header's mark, and its state once the host took the message (ZAN_MAILBOX_MESSAGE and
// ZAN_MAILBOX_EMPTY are the others).
constexpr uint8_t kMailboxMark = 'L';
constexpr uint8_t kTakenByHost = 0xB1;
// The record a kind-1 install writes behind the mailbox header: the marker word, the port
// type's low byte, seven zero bytes.
constexpr uint16_t kInstallRecordSize = 12;
// The 0xDF flag byte carries the port's error byte with this bit.
constexpr uint8_t kChannelFlag = 0x10;

// Takes the mutex within the bound. A polled try_lock rather than a timed mutex: the timed
// wait is invisible to the thread sanitizer, which then takes every unlock for a fault.
bool LockWithin(std::mutex& mutex, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool IsChannelRequest(uint8_t type) {
  return type >= ZAN_PKTCSD_CHANNEL_INSTALL && type <= ZAN_PKTCSD_CHANNEL_CLOSE;
}

size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

// One message channel; a mailbox size of 0 means not installed.
struct Channel {
  uint8_t owner = kNoIndex;
  uint8_t sel = 0;
  uint8_t kind = 0;
  uint8_t map = 0;
  uint16_t size = 0;
  uint8_t credits = 0;
  uint32_t address = 0;
  uint32_t upper = 0;
};

struct Executor {
  zan_port_executor entry;
  zan_device_port* port = nullptr;
  int32_t timeout_ms = -1;
  int32_t channel_threshold = 1;
  std::mutex mutex;
  zan_fetch_fn fetch = nullptr;
  zan_deliver_fn deliver = nullptr;
  zan_error_notify_fn notify = nullptr;
  void* context = nullptr;
  const uint8_t* hand = nullptr;  // the request in hand (valid until the next fetch)
  uint8_t reply[ZAN_MAX_PACKET_SIZE] = {};
  uint8_t selection[kConnections];  // device selection per connection index
  zan_reservation reservations[ZSL_MAX_RESERVATIONS];
  uint8_t reservation_count = 0;
  zan_reservation_table table() { return {reservations, ZSL_MAX_RESERVATIONS, &reservation_count}; }

  // Message channels; everything below `thread_mutex` is touched under `mutex` only.
  Channel channels[ZAN_MAX_CHANNELS];
  uint8_t channel_of[kConnections];  // channel number per connection index
  bool worked[kSelections] = {};     // mailboxes of the device worked on in this pass
  ZslEvent event;
  std::atomic<bool> run{false};
  std::mutex thread_mutex;  // guards `thread` (start, join)
  std::thread thread;
};

Executor& Of(zan_port_executor* entry) { return *static_cast<Executor*>(entry->self); }

void OnPortFatal(void* context, zan_error_word error) {
  Executor& x = *static_cast<Executor*>(context);
  if (x.notify) x.notify(x.context, error | ZAN_ERR_SERVER_ECF);
}

// A message arrived in a mailbox: the channel thread makes a pass.
void OnPortMessage(void* context) { static_cast<Executor*>(context)->event.Set(); }

uint8_t SelectionOf(const Executor& x, uint8_t connection) {
  return connection < kConnections ? x.selection[connection] : kNoIndex;
}

void DeliverFatal(Executor& x, zan_error_word error) {
  zan_encode_fatal_reply(error, x.reply, sizeof x.reply);
  x.deliver(x.context, x.reply);
}

// ---- Channel tables -------------------------------------------------------------------------

void ClearChannels(Executor& x) {
  for (Channel& c : x.channels) c = Channel{};
  std::memset(x.channel_of, kNoIndex, sizeof x.channel_of);
}

// Uninstalls the channel of a connection and forgets the mapping.
void DropChannel(Executor& x, uint8_t connection) {
  if (connection >= kConnections) return;
  const uint8_t number = x.channel_of[connection];
  x.channel_of[connection] = kNoIndex;
  if (number < ZAN_MAX_CHANNELS && x.channels[number].owner == connection) x.channels[number] = Channel{};
}

void DeliverChannelReply(Executor& x, uint8_t type, uint8_t connection, uint8_t request, uint8_t code,
                         uint8_t flags) {
  zan_channel_reply r;
  r.type = type;
  r.connection = connection;
  r.request = request;
  r.code = code;
  r.flags = flags;
  zan_encode_channel_reply(r, x.reply, sizeof x.reply);
  x.deliver(x.context, x.reply);
}

// A channel fatal error to a connection: its channel is gone (the client takes it so).
void Refuse(Executor& x, uint8_t connection, uint8_t request, uint8_t code, uint8_t port_error) {
  DropChannel(x, connection);
  DeliverChannelReply(x, ZAN_PKTDSC_CHANNEL_FATAL_ERROR, connection, request, code,
                      static_cast<uint8_t>(port_error | kChannelFlag));
}

// ---- Device access for channels -------------------------------------------------------------

uint8_t SetUpper(Executor& x, uint8_t sel, uint32_t upper) {
  uint8_t error = 0;
  x.port->port_set_base_address(x.port, sel, upper, &error);
  return error;
}

// Moves `n` bytes; true when all of them moved without error. `error` gets the port's byte.
bool WriteAll(Executor& x, uint8_t sel, uint8_t map, uint32_t address, const uint8_t* data, uint16_t n,
              uint8_t& error) {
  uint16_t done = 0;
  x.port->port_write(x.port, sel, map, address, n, data, &done, &error);
  return error == 0 && done == n;
}

bool ReadAll(Executor& x, uint8_t sel, uint8_t map, uint32_t address, uint8_t* data, uint16_t n, uint8_t& error) {
  uint16_t done = 0;
  x.port->port_read(x.port, sel, map, address, n, data, &done, &error);
  return error == 0 && done == n;
}

bool WriteHeader(Executor& x, const Channel& c, uint8_t state, uint16_t length, uint8_t& error) {
  uint8_t header[ZAN_MAILBOX_HEADER_SIZE] = {kMailboxMark, state};
  zan_put_u16(header + 2, length);
  return WriteAll(x, c.sel, c.map, c.address, header, sizeof header, error);
}

// Whether the device of `sel` carries channels in this pass. False: the request is dropped
// (`refused` false) or, past the threshold, refused and the channel thread ends after the pass.
bool DeviceHasChannels(Executor& x, uint8_t sel, bool& refused) {
  refused = false;
  if (x.worked[sel]) return true;
  int32_t counter = 0;
  if (x.port->port_channel_poll(x.port, sel, &counter) == 0) {
    if (counter > x.channel_threshold) {
      refused = true;
      x.run = false;
    }
    return false;
  }
  x.worked[sel] = true;
  return true;
}

// ---- Channel requests -----------------------------------------------------------------------

void Install(Executor& x, const uint8_t* request, uint8_t connection, uint8_t sel) {
  const uint8_t type = ZAN_PKTCSD_CHANNEL_INSTALL;
  zan_channel_install r;
  // A mailbox has to hold its message in one packet, and a kind-1 mailbox its install record:
  // anything else would reach past the mailbox into device memory.
  if (!zan_decode_channel_install(request, zan_get_u16(request), r) || r.channel >= ZAN_MAX_CHANNELS ||
      r.size == 0 || r.size > ZAN_MAX_PACKET_SIZE - ZAN_PACKET_HEADER_SIZE ||
      (r.kind == ZAN_CHANNEL_TO_DEVICE && r.size < kInstallRecordSize))
    return Refuse(x, connection, type, ZAN_CHANNEL_ERR_MAILBOX, 0);
  // A connection has one channel; a taken number stays as it is.
  if (x.channels[r.channel].size != 0 || x.channel_of[connection] != kNoIndex)
    return DeliverChannelReply(x, ZAN_PKTDSC_CHANNEL_ACK, connection, type, ZAN_CHANNEL_ACK_INSTALLED, 0);
  const uint16_t span = static_cast<uint16_t>(r.size + ZAN_MAILBOX_HEADER_SIZE);
  for (int mode = 0; mode < 2; ++mode) {
    uint16_t allowed = 0;
    uint8_t status = 0;
    zan_check_reservation(x.reservations, x.reservation_count, sel, connection, mode, r.map, r.upper, r.address, span,
                          allowed, status);
    if (allowed < span) return Refuse(x, connection, type, ZAN_CHANNEL_ERR_RESERVED, 0);
  }
  Channel c;
  c.owner = connection;
  c.sel = sel;
  c.kind = r.kind;
  c.map = r.map;
  c.size = r.size;
  c.address = r.address;
  c.upper = r.upper;
  uint8_t error = SetUpper(x, sel, r.upper);
  if (r.kind == ZAN_CHANNEL_TO_DEVICE) {
    uint8_t record[kInstallRecordSize] = {};
    zan_put_u32(record, JOU_CHANNEL_INSTALL_MARKER);
    record[4] = static_cast<uint8_t>(x.port->port_type);
    if (error != 0 || !WriteHeader(x, c, ZAN_MAILBOX_EMPTY, 0, error) ||
        !WriteAll(x, sel, r.map, r.address + ZAN_MAILBOX_HEADER_SIZE, record, sizeof record, error))
      return Refuse(x, connection, type, ZAN_CHANNEL_ERR_HEADER, error);
  } else if (r.kind == ZAN_CHANNEL_FROM_DEVICE) {
    uint8_t header[ZAN_MAILBOX_HEADER_SIZE] = {};
    if (error != 0 || !ReadAll(x, sel, r.map, r.address, header, sizeof header, error))
      return Refuse(x, connection, type, ZAN_CHANNEL_ERR_HEADER, error);
    if (header[0] != kMailboxMark || (header[1] != ZAN_MAILBOX_MESSAGE && header[1] != ZAN_MAILBOX_EMPTY))
      return Refuse(x, connection, type, ZAN_CHANNEL_ERR_MAILBOX, 0);
  } else {
    return Refuse(x, connection, type, ZAN_CHANNEL_ERR_KIND, 0);
  }
  x.channels[r.channel] = c;
  x.channel_of[connection] = r.channel;
  DeliverChannelReply(x, ZAN_PKTDSC_CHANNEL_ACK, connection, type, 0, 0);
}

void Send(Executor& x, const uint8_t* request, uint8_t connection) {
  const uint8_t type = ZAN_PKTCSD_CHANNEL_SEND_MSG;
  const uint8_t number = x.channel_of[connection];
  if (number >= ZAN_MAX_CHANNELS) return Refuse(x, connection, type, ZAN_CHANNEL_ERR_DATA, 0);
  const Channel& c = x.channels[number];
  const size_t size = std::clamp<size_t>(zan_get_u16(request), ZAN_PACKET_HEADER_SIZE, ZAN_MAX_PACKET_SIZE);
  const uint16_t length = static_cast<uint16_t>(size - ZAN_PACKET_HEADER_SIZE);
  const uint16_t padded = static_cast<uint16_t>(Padded(length));
  // A message longer than the mailbox would be written past it: nothing is written.
  if (padded > c.size) return Refuse(x, connection, type, ZAN_CHANNEL_ERR_MAILBOX, 0);
  uint8_t data[ZAN_MAX_PACKET_SIZE] = {};
  std::memcpy(data, request + ZAN_PACKET_HEADER_SIZE, length);
  uint8_t error = SetUpper(x, c.sel, c.upper);
  if (error != 0 || (padded && !WriteAll(x, c.sel, c.map, c.address + ZAN_MAILBOX_HEADER_SIZE, data, padded, error)) ||
      !WriteHeader(x, c, ZAN_MAILBOX_MESSAGE, length, error))
    return Refuse(x, connection, type, ZAN_CHANNEL_ERR_DATA, error);
}

// Runs one channel request of a pass; its reply, if any, is delivered.
void Dispatch(Executor& x, const uint8_t* request) {
  const uint8_t type = request[2];
  const uint8_t connection = request[3];
  if (connection >= kConnections) return;
  const uint8_t sel = SelectionOf(x, connection);
  // A connection without a device on this port has no mailboxes to work on.
  if (sel >= kSelections) return Refuse(x, connection, type, ZAN_CHANNEL_ERR_DATA, ZAN_ERR_DEVICE_ACCESS);
  bool refused = false;
  if (!DeviceHasChannels(x, sel, refused)) {
    if (refused) Refuse(x, connection, type, ZAN_CHANNEL_ERR_DATA, 0);
    return;
  }
  const uint8_t number = x.channel_of[connection];
  switch (type) {
    case ZAN_PKTCSD_CHANNEL_INSTALL:
      return Install(x, request, connection, sel);
    case ZAN_PKTCSD_CHANNEL_SEND_MSG:
      return Send(x, request, connection);
    case ZAN_PKTCSD_CHANNEL_FLUSH:
      return DeliverChannelReply(x, ZAN_PKTDSC_CHANNEL_ACK, connection, type, 0, 0);
    case ZAN_PKTCSD_CHANNEL_REQUEST_MSG:
      if (number < ZAN_MAX_CHANNELS && zan_get_u16(request) > ZAN_PACKET_HEADER_SIZE) {
        Channel& c = x.channels[number];
        c.credits = static_cast<uint8_t>(std::min(255, c.credits + request[4]));
      }
      return;
    case ZAN_PKTCSD_CHANNEL_CLOSE:
      DropChannel(x, connection);
      zan_encode_header({static_cast<uint16_t>(ZAN_PACKET_HEADER_SIZE), ZAN_PKTDSC_CHANNEL_CLOSE, connection}, x.reply);
      x.deliver(x.context, x.reply);
      return;
    default:
      return DeliverFatal(x, ZAN_ERR_CONNECTION);
  }
}

// Takes one message from an installed kind-0 mailbox that has credits.
void PollChannel(Executor& x, Channel& c) {
  const uint8_t type = ZAN_PKTCSD_CHANNEL_REQUEST_MSG;
  const uint8_t owner = c.owner;
  bool refused = false;
  if (!DeviceHasChannels(x, c.sel, refused)) {
    if (refused) Refuse(x, owner, type, ZAN_CHANNEL_ERR_DATA, 0);
    return;
  }
  uint8_t header[ZAN_MAILBOX_HEADER_SIZE] = {};
  uint8_t error = SetUpper(x, c.sel, c.upper);
  if (error != 0 || !ReadAll(x, c.sel, c.map, c.address, header, sizeof header, error))
    return Refuse(x, owner, type, ZAN_CHANNEL_ERR_HEADER, error);
  // Empty, or still marked as taken by the host: the device has nothing new.
  if (header[0] == kMailboxMark && (header[1] == ZAN_MAILBOX_EMPTY || header[1] == kTakenByHost)) return;
  const uint16_t length = zan_get_u16(header + 2);
  if (header[0] != kMailboxMark || header[1] != ZAN_MAILBOX_MESSAGE || length > c.size)
    return Refuse(x, owner, type, ZAN_CHANNEL_ERR_MAILBOX, 0);
  --c.credits;
  uint8_t* reply = x.reply;
  std::memset(reply, 0, ZAN_MAX_PACKET_SIZE);
  const uint16_t padded = static_cast<uint16_t>(Padded(length));
  if (padded &&
      !ReadAll(x, c.sel, c.map, c.address + ZAN_MAILBOX_HEADER_SIZE, reply + ZAN_PACKET_HEADER_SIZE, padded, error))
    return Refuse(x, owner, type, ZAN_CHANNEL_ERR_DATA, error);
  zan_encode_header(
      {static_cast<uint16_t>(ZAN_PACKET_HEADER_SIZE + length), ZAN_PKTDSC_CHANNEL_RECEIVE_MSG, owner}, reply);
  x.deliver(x.context, reply);
  if (!WriteHeader(x, c, kTakenByHost, length, error)) Refuse(x, owner, type, ZAN_CHANNEL_ERR_HEADER, error);
}

// ---- Requests -------------------------------------------------------------------------------

void Execute(Executor& x, const uint8_t* request) {
  zan_device_port* port = x.port;
  const uint8_t type = request[2];
  const uint8_t connection = request[3];
  const size_t size = zan_get_u16(request);
  uint8_t* reply = x.reply;
  std::memset(reply, 0, ZAN_MAX_PACKET_SIZE);
  switch (type) {
    case ZAN_PKTCSD_CONNECT_TO_DEVICE: {
      if (size < ZAN_EXEC_CONNECT_REQUEST_SIZE) return DeliverFatal(x, ZAN_ERR_CONNECTION);
      const uint8_t sel = request[4];
      if (connection < kConnections) x.selection[connection] = sel;
      zan_device_info info;
      uint8_t error = 0;
      port->port_connect_device(port, sel, &info, &error);
      zan_encode_header({static_cast<uint16_t>(ZAN_EXEC_CONNECT_REPLY_SIZE), ZAN_PKTDSC_CONNECT_TO_DEVICE, connection},
                        reply);
      reply[4] = error;
      reply[5] = 1;
      zan_encode_device_info(info, reply + 8);
      break;
    }
    case ZAN_PKTCSD_INIT_DEVICE: {
      if (size < ZAN_EXEC_INIT_REQUEST_SIZE) return DeliverFatal(x, ZAN_ERR_CONNECTION);
      uint32_t key[4];
      for (int i = 0; i < 4; ++i) key[i] = zan_get_u32(request + 8 + 4 * i);
      uint8_t error = 0;
      port->port_init_device(port, SelectionOf(x, connection), key, zan_get_u32(request + 4), &error);
      zan_encode_header({static_cast<uint16_t>(ZAN_EXEC_INIT_REPLY_SIZE), ZAN_PKTDSC_INIT_DEVICE, connection}, reply);
      reply[4] = error;
      break;
    }
    case ZAN_PKTCSD_LIST:
      zsl_run_list(port, SelectionOf(x, connection), x.table(), request, reply);
      break;
    case ZAN_PKTSD_CLIENT_CON_CLOSED:
      // A closed connection's ranges and channel go with it; when the last user left, all.
      if (connection == ZAN_ALL_CONNECTIONS_CLOSED) {
        for (zan_reservation& r : x.reservations) r = zan_reservation{};
        x.reservation_count = 0;
        ClearChannels(x);
      } else if (connection < kConnections) {
        x.selection[connection] = kNoIndex;
        zan_release_reservations(x.table(), connection);
        DropChannel(x, connection);
      }
      zan_encode_header({static_cast<uint16_t>(ZAN_CLIENT_CON_CLOSED_SIZE), ZAN_PKTDS_CLIENT_CON_CLOSED, connection},
                        reply);
      break;
    case ZAN_PKT_NO_PKT_IN_BUF:
      return;
    default:
      return DeliverFatal(x, ZAN_ERR_CONNECTION);
  }
  x.deliver(x.context, reply);
}

// ---- The channel thread ---------------------------------------------------------------------

// One pass under the executor mutex: queued requests, the kind-0 mailboxes, then the ports
// hear which devices' mailboxes were worked on.
void Pass(Executor& x) {
  int last_send = -1;
  for (;;) {
    if (x.hand == nullptr) x.hand = x.fetch(x.context);
    const uint8_t* request = x.hand;
    const uint8_t type = request[2];
    if (type == ZAN_PKT_NO_PKT_IN_BUF) {
      x.hand = nullptr;
      break;
    }
    if (!IsChannelRequest(type)) {
      x.hand = nullptr;
      Execute(x, request);
      break;
    }
    if (type == ZAN_PKTCSD_CHANNEL_SEND_MSG) {
      // One send per channel and pass: the device first takes the message of the one before.
      const uint8_t connection = request[3];
      const int number = connection < kConnections ? x.channel_of[connection] : kNoIndex;
      if (number < static_cast<int>(ZAN_MAX_CHANNELS)) {
        if (number <= last_send) break;
        last_send = number;
      }
    }
    x.hand = nullptr;
    Dispatch(x, request);
  }
  for (Channel& c : x.channels)
    if (c.size != 0 && c.kind == ZAN_CHANNEL_FROM_DEVICE && c.credits > 0) PollChannel(x, c);
  for (int sel = 0; sel < kSelections; ++sel) {
    if (!x.worked[sel]) continue;
    x.port->port_channel_notify(x.port, static_cast<uint8_t>(sel));
    x.worked[sel] = false;
  }
}

void ChannelThread(Executor* x) {
  while (x->run) {
    // A wait that times out (or fails) still makes a pass.
    if (x->timeout_ms < 0) {
      while (!x->event.Wait(std::numeric_limits<uint32_t>::max())) {
      }
    } else {
      x->event.Wait(static_cast<uint32_t>(x->timeout_ms));
    }
    if (!x->run) break;
    std::lock_guard<std::mutex> lock(x->mutex);
    Pass(*x);
    // A send that waits for the next pass gets it without another wake-up from outside.
    if (x->hand != nullptr) x->event.Set();
  }
}

// Starts the channel thread unless it runs; a thread that ended is joined first. Called without
// the executor mutex: a thread that is ending may still need it for its last pass.
void StartChannelThread(Executor& x) {
  std::lock_guard<std::mutex> lock(x.thread_mutex);
  if (x.run) return;
  if (x.thread.joinable()) x.thread.join();
  x.run = true;
  x.thread = std::thread(ChannelThread, &x);
}

void StopChannelThread(Executor& x) {
  std::lock_guard<std::mutex> lock(x.thread_mutex);
  x.run = false;
  x.event.Set();
  if (x.thread.joinable()) x.thread.join();
}

// ---- The entry ------------------------------------------------------------------------------

void ExecutorFree(zan_port_executor* entry, uint32_t) {
  Executor* x = &Of(entry);
  StopChannelThread(*x);
  x->port->port_close(x->port, 0);
  delete x;
}

void ExecutorBind(zan_port_executor* entry, zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify,
                  void* context, zan_error_word* error) {
  Executor& x = Of(entry);
  std::lock_guard<std::mutex> lock(x.mutex);
  x.fetch = fetch;
  x.deliver = deliver;
  x.notify = notify;
  x.context = context;
  x.hand = nullptr;
  std::memset(x.selection, kNoIndex, sizeof x.selection);
  for (zan_reservation& r : x.reservations) r = zan_reservation{};
  x.reservation_count = 0;
  ClearChannels(x);
  x.port->port_install_callbacks(x.port, OnPortFatal, OnPortMessage, &x, error);
}

void ExecutorSubmit(zan_port_executor* entry, uint32_t, zan_error_word* error) {
  Executor& x = Of(entry);
  if (!x.fetch) return;
  if (!LockWithin(x.mutex, kLockWait)) {
    *error |= ZAN_ERR_TIMEOUT;
    return;
  }
  bool channel = false;
  {
    std::lock_guard<std::mutex> lock(x.mutex, std::adopt_lock);
    for (;;) {
      if (x.hand == nullptr) x.hand = x.fetch(x.context);
      const uint8_t* request = x.hand;
      if (request[2] == ZAN_PKT_NO_PKT_IN_BUF) {
        x.hand = nullptr;
        break;
      }
      // The channel thread takes channel requests, and what is queued behind them.
      if (IsChannelRequest(request[2])) {
        channel = true;
        break;
      }
      x.hand = nullptr;
      Execute(x, request);
    }
  }
  if (!channel) return;
  StartChannelThread(x);
  x.event.Set();
}

void ExecutorReset(zan_port_executor* entry) {
  // The channel thread ends at its next wake-up, which comes now.
  Executor& x = Of(entry);
  x.run = false;
  x.event.Set();
}

}  // namespace

zan_port_executor* zan_port_executor_new(zan_device_port* port, int32_t timeout_ms, int32_t channel_threshold) {
  if (port == nullptr || !port->port_install_callbacks || !port->port_close || !port->port_connect_device ||
      !port->port_init_device || !port->port_read || !port->port_write || !port->port_set_base_address ||
      !port->port_channel_notify || !port->port_channel_poll)
    return nullptr;
  auto* x = new Executor;
  x->port = port;
  x->timeout_ms = timeout_ms;
  x->channel_threshold = channel_threshold;
  std::memset(x->selection, kNoIndex, sizeof x->selection);
  ClearChannels(*x);
  x->entry.port_type = port->port_type;
  x->entry.self = x;
  x->entry.free = ExecutorFree;
  x->entry.bind = ExecutorBind;
  x->entry.submit = ExecutorSubmit;
  x->entry.reset = ExecutorReset;
  return &x->entry;
}
