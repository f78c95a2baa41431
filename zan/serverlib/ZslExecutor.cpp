// The port executor: serialises every call into one device port and turns request packets
// into its operations.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "zan/include/ZanPackets.h"
#include "zan/serverlib/ZslDevicePort.h"
#include "zan/serverlib/ZslListEngine.h"
#include "zan/serverlib/ZslRequestPath.h"

namespace {

constexpr uint8_t kNoSelection = 255;
// How long a submit waits for an executor that is busy on another thread.
constexpr auto kLockWait = std::chrono::milliseconds(ZSL_REQUEST_WAIT_MS);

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
  uint8_t reply[ZAN_MAX_PACKET_SIZE] = {};
  uint8_t selection[64];  // device selection per connection index
  zan_reservation reservations[ZSL_MAX_RESERVATIONS];
  uint8_t reservation_count = 0;
  zan_reservation_table table() { return {reservations, ZSL_MAX_RESERVATIONS, &reservation_count}; }
};

Executor& Of(zan_port_executor* entry) { return *static_cast<Executor*>(entry->self); }

void OnPortFatal(void* context, zan_error_word error) {
  Executor& x = *static_cast<Executor*>(context);
  if (x.notify) x.notify(x.context, error | ZAN_ERR_SERVER_ECF);
}

void OnPortMessage(void*) {
  // Channel messages are carried by the channel thread; without one there is nothing to wake.
}

uint8_t SelectionOf(const Executor& x, uint8_t connection) {
  return connection < 64 ? x.selection[connection] : kNoSelection;
}

void DeliverFatal(Executor& x, zan_error_word error) {
  zan_encode_fatal_reply(error, x.reply, sizeof x.reply);
  x.deliver(x.context, x.reply);
}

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
      if (connection < 64) x.selection[connection] = sel;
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
      if (connection < 64) x.selection[connection] = kNoSelection;
      // A closed connection's ranges go with it; when the last user left, all of them.
      if (connection == ZAN_ALL_CONNECTIONS_CLOSED) {
        for (zan_reservation& r : x.reservations) r = zan_reservation{};
        x.reservation_count = 0;
      } else {
        zan_release_reservations(x.table(), connection);
      }
      zan_encode_header({static_cast<uint16_t>(ZAN_CLIENT_CON_CLOSED_SIZE), ZAN_PKTDS_CLIENT_CON_CLOSED, connection},
                        reply);
      break;
    case ZAN_PKTCSD_CHANNEL_INSTALL:
    case ZAN_PKTCSD_CHANNEL_SEND_MSG:
    case ZAN_PKTCSD_CHANNEL_FLUSH:
    case ZAN_PKTCSD_CHANNEL_REQUEST_MSG:
    case ZAN_PKTCSD_CHANNEL_CLOSE: {
      // A port without channels: at or below the threshold the request is dropped unanswered,
      // above it refused. Ports with channels are refused as well until channels are carried.
      int32_t counter = 0;
      const int32_t channels = port->port_channel_poll(port, SelectionOf(x, connection), &counter);
      if (channels == 0 && counter <= x.channel_threshold) return;
      zan_channel_reply r;
      r.type = ZAN_PKTDSC_CHANNEL_FATAL_ERROR;
      r.connection = connection;
      r.request = type;
      r.code = ZAN_CHANNEL_ERR_HEADER;
      r.flags = 0x10 | ZAN_ERR_DEVICE_ACCESS;
      zan_encode_channel_reply(r, reply, ZAN_MAX_PACKET_SIZE);
      break;
    }
    case ZAN_PKT_NO_PKT_IN_BUF:
      return;
    default:
      return DeliverFatal(x, ZAN_ERR_CONNECTION);
  }
  x.deliver(x.context, reply);
}

void ExecutorFree(zan_port_executor* entry, uint32_t) {
  Executor* x = &Of(entry);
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
  std::memset(x.selection, kNoSelection, sizeof x.selection);
  x.port->port_install_callbacks(x.port, OnPortFatal, OnPortMessage, &x, error);
}

void ExecutorSubmit(zan_port_executor* entry, uint32_t, zan_error_word* error) {
  Executor& x = Of(entry);
  if (!x.fetch) return;
  if (!LockWithin(x.mutex, kLockWait)) {
    *error |= ZAN_ERR_TIMEOUT;
    return;
  }
  std::lock_guard<std::mutex> lock(x.mutex, std::adopt_lock);
  for (;;) {
    const uint8_t* request = x.fetch(x.context);
    if (request[2] == ZAN_PKT_NO_PKT_IN_BUF) break;
    Execute(x, request);
  }
}

void ExecutorReset(zan_port_executor*) {
  // Ends the channel thread's work; an executor without a running channel thread has none.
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
  std::memset(x->selection, kNoSelection, sizeof x->selection);
  x->entry.port_type = port->port_type;
  x->entry.self = x;
  x->entry.free = ExecutorFree;
  x->entry.bind = ExecutorBind;
  x->entry.submit = ExecutorSubmit;
  x->entry.reset = ExecutorReset;
  return &x->entry;
}
