/*
 * Wraps a port executor in another one that logs the packets passing through it. zsl_trace_new
 * fills an entry whose self pointer leads back to its Trace, and the entry's functions use that to
 * forward calls to the inner executor. TraceBind chooses the path: at level 0 the inner executor
 * gets the caller's callbacks directly, otherwise it gets TraceFetch and TraceDeliver, which print
 * a packet and pass it on. Print writes a whole entry under the Trace's mutex, with more detail
 * for lists at levels 2 and 3.
 */
#include "zan/serverlib/ZslPacketTrace.h"

#include <chrono>
#include <mutex>
#include <string>

#include "zan/include/ZanPackets.h"

namespace {

// Allocated by zsl_trace_new and deleted by TraceFree together with the inner executor; the log is
// borrowed and stays open. Callers hold a pointer to entry, so the object must not move.
struct Trace {
  zan_port_executor entry;
  zan_port_executor* inner = nullptr;
  std::FILE* log = nullptr;
  // 0 logs nothing, 1 logs packet lines, 2 adds the list header and 3 adds the transactions and
  // results.
  int level = 0;
  zan_fetch_fn fetch = nullptr;
  zan_deliver_fn deliver = nullptr;
  zan_error_notify_fn notify = nullptr;
  void* context = nullptr;
  char name[16] = {};
  std::mutex mutex;  // packets of the main loop and of the channel thread
};

// Valid only for entries made by zsl_trace_new, whose self is a Trace.
Trace& TraceOf(zan_port_executor* entry) { return *static_cast<Trace*>(entry->self); }

// Types without a case give "?"; Print writes the hex value beside the name, so they can still be
// told apart.
const char* PacketName(uint8_t type) {
  switch (type) {
    case ZAN_PKT_UNKNOWN: return "ZAN_PKT_UNKNOWN";
    case ZAN_PKTCSD_CONNECT_TO_DEVICE: return "ZAN_PKTCSD_CONNECT_TO_DEVICE";
    case ZAN_PKTCSD_INIT_DEVICE: return "ZAN_PKTCSD_INIT_DEVICE";
    case ZAN_PKTCSD_LIST: return "ZAN_PKTCSD_LIST";
    case ZAN_PKTCSD_PING_TEST: return "ZAN_PKTCSD_PING_TEST";
    case ZAN_PKTCSD_CHANNEL_INSTALL: return "ZAN_PKTCSD_CHANNEL_INSTALL";
    case ZAN_PKTCSD_CHANNEL_SEND_MSG: return "ZAN_PKTCSD_CHANNEL_SEND_MSG";
    case ZAN_PKTCSD_CHANNEL_FLUSH: return "ZAN_PKTCSD_CHANNEL_FLUSH";
    case ZAN_PKTCSD_CHANNEL_REQUEST_MSG: return "ZAN_PKTCSD_CHANNEL_REQUEST_MSG";
    case ZAN_PKTCSD_CHANNEL_CLOSE: return "ZAN_PKTCSD_CHANNEL_CLOSE";
    case ZAN_PKTSD_PROPRIETARY: return "ZAN_PKTSD_PROPRIETARY";
    case ZAN_PKTSD_CLIENT_CON_CLOSED: return "ZAN_PKTSD_CLIENT_CON_CLOSED";
    case ZAN_PKTDSC_CONNECT_TO_DEVICE: return "ZAN_PKTDSC_CONNECT_TO_DEVICE";
    case ZAN_PKTDSC_INIT_DEVICE: return "ZAN_PKTDSC_INIT_DEVICE";
    case ZAN_PKTDSC_LIST: return "ZAN_PKTDSC_LIST";
    case ZAN_PKTDSC_PING_TEST: return "ZAN_PKTDSC_PING_TEST";
    case ZAN_PKTDSC_FATAL_ERROR: return "ZAN_PKTDSC_FATAL_ERROR";
    case ZAN_PKTDSC_CHANNEL_ACK: return "ZAN_PKTDSC_CHANNEL_ACK";
    case ZAN_PKTDSC_CHANNEL_RECEIVE_MSG: return "ZAN_PKTDSC_CHANNEL_RECEIVE_MSG";
    case ZAN_PKTDSC_CHANNEL_CLOSE: return "ZAN_PKTDSC_CHANNEL_CLOSE";
    case ZAN_PKTDSC_CHANNEL_FATAL_ERROR: return "ZAN_PKTDSC_CHANNEL_FATAL_ERROR";
    case ZAN_PKTDS_PROPRIETARY: return "ZAN_PKTDS_PROPRIETARY";
    case ZAN_PKTDS_CLIENT_CON_CLOSED: return "ZAN_PKTDS_CLIENT_CON_CLOSED";
    case ZAN_PKT_NO_PKT_IN_BUF: return "ZAN_PKT_NO_PKT_IN_BUF";
    case ZAN_PKT_FATAL_ERROR: return "ZAN_PKT_FATAL_ERROR";
    default: return "?";
  }
}

// Indexed by the low two bits of the transaction type; the trailing spaces keep the columns
// aligned.
const char* const kTransactionNames[4] = {"TRA_R ", "TRA_W ", "TRA_RW", "TRA_WR"};

// Seconds since the first time stamp the process took.
double Seconds() {
  // Set once, by the first call, even if two threads arrive together. The steady clock keeps time
  // stamps from jumping when the system time is changed.
  static const auto start = std::chrono::steady_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<double>(us.count()) / 1e6;
}

// At most the first 16 bytes, the highest first.
void PrintData(std::FILE* f, const uint8_t* data, size_t n) {
  std::fprintf(f, "  Data: ");
  // The test runs before the decrement, so n = 4 prints data[3] down to data[0], n = 20 starts at
  // data[15], and n = 0 prints no bytes.
  for (size_t i = n < 16 ? n : 16; i-- > 0;) std::fprintf(f, "%2.2X ", data[i]);
  std::fprintf(f, "LSB\n");
}

// Walks the request with the same bounds checks as the list engine and stops at the first
// transaction that does not fit. It runs at fetch time, so it shows what was asked for, not what
// succeeded.
void PrintTransactions(std::FILE* f, const uint8_t* p, size_t len) {
  const bool reservation = (zan_get_u16(p + 6) & ZAN_LC_RESERVE_ADDR_RANGE) != 0;
  size_t in = ZAN_LIST_HEADER_SIZE;
  for (unsigned i = 0; i < p[5]; ++i) {
    if (in + ZAN_TRANSACTION_HEADER_SIZE > len) break;
    const uint8_t type = p[in];
    const uint8_t map = p[in + 1];
    const uint16_t n = zan_get_u16(p + in + 2);
    const uint32_t address = zan_get_u32(p + in + 4);
    // Reservation entries are bare headers, so the next one follows directly whatever the type
    // says.
    const size_t data_size = reservation ? 0 : zan_transaction_data_size(type, n);
    if (in + ZAN_TRANSACTION_HEADER_SIZE + data_size > len) break;
    const uint8_t* data = p + in + ZAN_TRANSACTION_HEADER_SIZE;
    in += ZAN_TRANSACTION_HEADER_SIZE + data_size;
    if (type >= ZAN_TRA_64BIT_BASE_ADDR && type < ZAN_TRA_FILL) {
      std::fprintf(f, "  Trans %2d: Type TRA_64BIT_BASE_ADDR, 64 bit base addr 0x%8.8X\n", i, address);
    } else if (type >= ZAN_TRA_FILL && type < 48 && !reservation) {
      std::fprintf(f, "  Trans %2d: Type TRA_FILL, addr 0x%8.8X, map %2.2d, value 0x%8.8X, bytes %d\n", i, address,
                   map, zan_get_u32(data), n);
    } else if (reservation) {
      std::fprintf(f, "  Trans %2d: Addr Range Res %s (0x%2.2X), addr 0x%8.8X, map %2d, bytes %d\n", i,
                   kTransactionNames[type & 3], type, address, map, n);
    } else {
      std::fprintf(f, "  Trans %2d: Type %s (0x%2.2X), addr 0x%8.8X, map %2d, bytes %d\n", i,
                   kTransactionNames[type & 3], type, address, map, n);
      // Kind 0 is a plain read and brings no data in the request.
      if (type < ZAN_TRA_64BIT_BASE_ADDR && (type & 3) != 0) PrintData(f, data, n);
    }
  }
}

void PrintResults(std::FILE* f, const uint8_t* p, size_t len) {
  size_t at = ZAN_LIST_HEADER_SIZE;
  for (unsigned i = 0; i < p[6]; ++i) {
    if (at + ZAN_RESULT_HEADER_SIZE > len) break;
    const uint8_t status = p[at];
    const uint8_t error = p[at + 1];
    const uint16_t done = zan_get_u16(p + at + 2);
    const size_t data_size = zan_result_data_size(status, done);
    if (at + ZAN_RESULT_HEADER_SIZE + data_size > len) break;
    if (error)
      std::fprintf(f, "  Trans %2d: Status 0x%2.2X, ERROR 0x%2.2X, bytes ok %d\n", i, status, error, done);
    else
      std::fprintf(f, "  Trans %2d: Status 0x%2.2X, no error, bytes ok %d\n", i, status, done);
    // Passing done rather than data_size limits the dump to the bytes reported as read.
    if (status & ZAN_RES_DATA_FOLLOWS) PrintData(f, p + at + ZAN_RESULT_HEADER_SIZE, done);
    at += ZAN_RESULT_HEADER_SIZE + data_size;
  }
}

void Print(Trace& t, const uint8_t* p) {
  const uint8_t type = p[2];
  // Leaving before the lock keeps fetches that found no packet from filling the log.
  if (type == ZAN_PKT_NO_PKT_IN_BUF) return;
  const size_t size = zan_get_u16(p);
  // len bounds the reads below, while the log shows the size exactly as the packet states it.
  const size_t len = size < ZAN_MAX_PACKET_SIZE ? size : ZAN_MAX_PACKET_SIZE;
  // Held until after the flush, so entries from two threads do not mix their lines.
  std::lock_guard<std::mutex> lock(t.mutex);
  std::FILE* f = t.log;
  std::fprintf(f, "\n%4.6f\n", Seconds());
  std::fprintf(f, "%s: %s (0x%2.2X), size %4d, con %2d\n", t.name, PacketName(type), type, static_cast<int>(size), p[3]);
  // Guards reads by packet length: has(5) means that p[4] belongs to the packet.
  const auto has = [&](size_t n) { return len >= n; };
  switch (type) {
    case ZAN_PKTCSD_CONNECT_TO_DEVICE:
      if (has(5)) std::fprintf(f, "  Device select: %d\n", p[4]);
      break;
    case ZAN_PKTCSD_INIT_DEVICE:
      if (has(ZAN_EXEC_INIT_REQUEST_SIZE)) {
        std::fprintf(f, "  Init option: 0x%8.8X\n", zan_get_u32(p + 4));
        // Whether a key came, never its words.
        bool given = false;
        for (int i = 0; i < 4; ++i) given = given || zan_get_u32(p + 8 + 4 * i) != 0;
        std::fprintf(f, "  Device key:  %s\n", given ? "given" : "none");
      }
      break;
    case ZAN_PKTDSC_CONNECT_TO_DEVICE:
      if (!has(ZAN_EXEC_CONNECT_REPLY_SIZE)) break;
      if (p[4] != 0) {
        std::fprintf(f, "  ERROR code: 0x%8.8X\n", p[4]);
      } else if (p[5] != 0) {
        zan_device_info info;
        zan_decode_device_info(p + 8, info);
        std::fprintf(f, "  Device info: ID0: 0x%8.8X, ID1: 0x%8.8X, name: %s\n", info.id0, info.id1,
                     std::string(zan_text(info.name)).c_str());
      } else {
        std::fprintf(f, "  Device ID0: 0x%8.8X, ID1: 0x%8.8X\n", zan_get_u32(p + 8), zan_get_u32(p + 12));
      }
      break;
    case ZAN_PKTDSC_INIT_DEVICE:
    case ZAN_PKTDSC_LIST:
      if (has(5) && p[4] != 0) std::fprintf(f, "  ERROR code: 0x%8.8X\n", p[4]);
      break;
    case ZAN_PKTDSC_FATAL_ERROR:
      if (has(8)) std::fprintf(f, "  ERROR code: 0x%8.8X\n", zan_get_u32(p + 4));
      break;
    default:
      break;
  }
  if (t.level >= 2 && has(ZAN_LIST_HEADER_SIZE)) {
    // Request and reply place these fields differently: list ID and count are bytes 4 and 5 in a
    // request, but 5 and 6 in a reply, where byte 4 is the error.
    if (type == ZAN_PKTCSD_LIST) {
      std::fprintf(f, "  List ID: %3d, items: %2.2d, status: 0x%8.8X, control: 0x%4.4X\n", p[4], p[5],
                   zan_get_u32(p + 8), zan_get_u16(p + 6));
      if (t.level >= 3) PrintTransactions(f, p, len);
    } else if (type == ZAN_PKTDSC_LIST) {
      std::fprintf(f, "  List ID: %3d, items: %2.2d, status: 0x%8.8X\n", p[5], p[6], zan_get_u32(p + 8));
      // A reply with an error shows its results already at level 2, so the failing transaction can
      // be found without full tracing.
      if (t.level >= 3 || p[4] != 0) PrintResults(f, p, len);
    }
  }
  std::fflush(f);
}

// Logs the request before the inner executor sees it and returns the same pointer. Print reads the
// packet at once, so the bound fetch must return a readable one.
const uint8_t* TraceFetch(void* context) {
  Trace& t = *static_cast<Trace*>(context);
  const uint8_t* request = t.fetch(t.context);
  Print(t, request);
  return request;
}

// Logs before forwarding, so the reply's entry comes ahead of anything the receiver does in
// response.
void TraceDeliver(void* context, const uint8_t* reply) {
  Trace& t = *static_cast<Trace*>(context);
  Print(t, reply);
  t.deliver(t.context, reply);
}

// Writes no log entry; it is needed because the inner executor holds the Trace as context, while
// the caller's callback expects its own.
void TraceNotify(void* context, zan_error_word error) {
  Trace& t = *static_cast<Trace*>(context);
  t.notify(t.context, error);
}

void TraceFree(zan_port_executor* entry, uint32_t reserved) {
  Trace* t = &TraceOf(entry);
  // The inner executor goes first, since its callbacks may still point at this Trace. The delete
  // also destroys entry, so the caller's pointer is dead afterwards.
  t->inner->free(t->inner, reserved);
  delete t;
}

void TraceBind(zan_port_executor* entry, zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify,
               void* context, zan_error_word* error) {
  Trace& t = TraceOf(entry);
  // Stored before the inner bind, so the wrappers already have their targets if a callback runs
  // during that call.
  t.fetch = fetch;
  t.deliver = deliver;
  t.notify = notify;
  t.context = context;
  if (t.level == 0)
    t.inner->bind(t.inner, fetch, deliver, notify, context, error);
  else
    t.inner->bind(t.inner, TraceFetch, TraceDeliver, TraceNotify, &t, error);
}

// Passes the inner executor as the object, not the wrapper. Nothing is logged here; the packet
// shows up when it is fetched.
void TraceSubmit(zan_port_executor* entry, uint32_t reserved, zan_error_word* error) {
  Trace& t = TraceOf(entry);
  t.inner->submit(t.inner, reserved, error);
}

void TraceReset(zan_port_executor* entry) {
  Trace& t = TraceOf(entry);
  t.inner->reset(t.inner);
}

}  // namespace

zan_port_executor* zsl_trace_new(zan_port_executor* executor, std::FILE* log, const char* name, int slot, int level) {
  // On a null return nothing was taken over and the caller still owns the executor. On success it
  // belongs to the wrapper and is released through entry.free.
  if (executor == nullptr || log == nullptr) return nullptr;
  auto* t = new Trace;
  t->inner = executor;
  t->log = log;
  t->level = level;
  // At most five characters of the name are kept: "device" with slot 2 becomes "devic2". A null
  // name leaves just the slot number.
  std::snprintf(t->name, sizeof t->name, "%.5s%d", name ? name : "", slot);
  t->entry.port_type = executor->port_type;
  t->entry.self = t;
  t->entry.free = TraceFree;
  t->entry.bind = TraceBind;
  t->entry.submit = TraceSubmit;
  t->entry.reset = TraceReset;
  // Starts the clock now, so logged times count from the first wrapper's creation rather than from
  // the first packet.
  Seconds();
  return &t->entry;
}
