// zan_api.so: the device access client library. It speaks the device access protocol to the
// servers (one TCP connection per port handle) and the broker protocol to the broker.
//
// A client list becomes one or more list packets: an entry longer than ZAN_CLIENT_PIECE bytes is
// cut into pieces, and pieces are packed into a packet while both the request and its reply
// stay within the packet limit and 255 transactions. The server answers a connection's packets
// in order, so queued lists are completed front to back; the results of every piece go back
// into the client's entries and buffers.
#include "zan/include/ZanApi.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"

namespace {

// The largest piece of one entry in one packet: a multiple of every access width, and small
// enough that request and reply of one piece fit a packet.
constexpr uint16_t ZAN_CLIENT_PIECE = 1024;
static_assert(ZAN_CLIENT_PIECE % 4 == 0 && ZAN_CLIENT_PIECE <= ZAN_FILL_BUFFER_SIZE, "fill pieces must fit a server");
// Time-outs of the requests that are answered at once, and of exchange_list.
constexpr int kRequestTimeoutMs = 30000;
constexpr uint32_t kExchangeTimeoutMs = 30000;
// The broker sends its welcome as it accepts: a peer on its port that has sent none within this
// bound is another program holding the port, and the request fails then rather than after the
// whole request time-out.
constexpr int kBrokerWelcomeTimeoutMs = 10000;
// Bound on one packet's remaining bytes once its first byte arrived.
constexpr int kPacketTimeoutMs = 10000;
// How long install_channel waits for the server's answer. A server whose port has no message
// channels may drop the request without an answer.
constexpr int kChannelTimeoutMs = 5000;

// Where a channel's mailbox lies in device memory: the family's dummy device keeps the mailbox
// from the host at map 1 address 0 and the one to the host at map 1 address 128, each with 124
// bytes of message data behind its 4-byte header.
constexpr uint8_t kMailboxMap = 1;
constexpr uint32_t kMailboxToDevice = 0;
constexpr uint32_t kMailboxFromDevice = 128;
constexpr uint16_t kMailboxSize = 124;
// The byte of the access-hardware name record that tells whether the port has channels.
constexpr uint32_t kNameRecordAddress = 0;

using Clock = std::chrono::steady_clock;

// One part of a client entry sent as one wire transaction.
struct Piece {
  uint16_t entry;
  uint16_t offset;
  uint16_t count;
};

struct Packet {
  uint8_t list_id = 0;
  std::vector<Piece> pieces;
};

// A client list sent and not yet waited for.
struct Pending {
  zan_list* list = nullptr;
  std::vector<Packet> packets;
  size_t received = 0;  // packets answered
  zan_error_word error = 0;
  bool cancelled = false;  // results are no longer written into the client's memory
  bool complete() const { return received == packets.size(); }
};

struct Port {
  zan_port handle{};  // first, so that the handle's address is the port's
  std::mutex mu;
  uint32_t state = ZAN_PORT_STATE_CLOSED;
  zan_server_info server;
  uint8_t port_type = 0;
  uint8_t instance = 0;
  uint8_t device_sel = 0;
  zan_device_info device;
  std::string mode;
  int fd = -1;
  uint8_t index = 0;
  uint8_t next_list_id = 0;
  std::deque<Pending> pending;
  // Message channel: the number installed on this connection (-1 none), the number whose
  // install request awaits its answer (-1 none), and that answer once it came.
  int channel = -1;
  int install_pending = -1;
  bool install_answered = false;
  zan_channel_reply install_reply;

  Port() {
    handle.state = &state;
    handle.server = &server;
    handle.port_type = &port_type;
    handle.instance = &instance;
    handle.device_sel = &device_sel;
    handle.device = &device;
    handle.mode = mode.c_str();
  }
  ~Port() { zan_close_socket(fd); }
};

struct Library {
  std::mutex mu;
  zan_client_info client;
  uint32_t token = 0;
  std::map<zan_port*, std::shared_ptr<Port>> ports;
};

Library& Lib() {
  static Library lib;
  return lib;
}

zan_client_info ClientInfo(uint32_t* token = nullptr) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mu);
  if (lib.token == 0) {
    std::random_device rd;
    lib.token = rd() | 1u;
  }
  if (lib.client.name[0] == 0) {
    zan_set_text(lib.client.name, "zan_api");
    zan_set_text(lib.client.vendor, ZAN_VENDOR_NAME);
    lib.client.api_version[0] = ZAN_API_VERSION_MAJOR;
    lib.client.api_version[1] = ZAN_API_VERSION_MINOR;
  }
  if (token) *token = lib.token;
  return lib.client;
}

std::shared_ptr<Port> Find(zan_port* handle) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mu);
  auto it = lib.ports.find(handle);
  return it == lib.ports.end() ? nullptr : it->second;
}

void Or(zan_error_word* error, zan_error_word bits) {
  if (error) *error |= bits;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The connection is lost or out of step: close it and fail every queued list.
void Break(Port& p) {
  zan_close_socket(p.fd);
  for (auto& pend : p.pending) {
    if (!pend.complete()) pend.error |= ZAN_ERR_CONNECTION;
    pend.received = pend.packets.size();
  }
}

// Receives one packet before the deadline; TIMEOUT when none arrives (the connection stays),
// CONNECTION when the connection fails (it is closed).
bool ReceiveBy(Port& p, uint8_t* buf, Clock::time_point deadline, zan_error_word& error) {
  if (p.fd < 0) {
    error |= ZAN_ERR_CONNECTION;
    return false;
  }
  if (!zan_wait_readable(p.fd, RemainingMs(deadline))) {
    error |= ZAN_ERR_TIMEOUT;
    return false;
  }
  // The socket's receive time-out (kPacketTimeoutMs, set once at the connect) bounds the
  // packet's rest.
  zan_error_word e = 0;
  if (!zan_receive_packet(p.fd, buf, e)) {
    error |= ZAN_ERR_CONNECTION;
    Break(p);
    return false;
  }
  return true;
}

bool IsChannelPacket(uint8_t type) {
  return type == ZAN_PKTDSC_CHANNEL_ACK || type == ZAN_PKTDSC_CHANNEL_RECEIVE_MSG ||
         type == ZAN_PKTDSC_CHANNEL_CLOSE || type == ZAN_PKTDSC_CHANNEL_FATAL_ERROR;
}

// Takes note of a channel packet: the server answers channel requests and reports the loss of
// a channel on its own time, between the answers to the other requests.
void NoteChannelPacket(Port& p, const uint8_t* buf) {
  zan_channel_reply r;
  if (zan_decode_channel_reply(buf, zan_packet_size(buf), r)) {
    if (r.request == ZAN_PKTCSD_CHANNEL_INSTALL && p.install_pending >= 0) {
      if (r.type == ZAN_PKTDSC_CHANNEL_ACK && r.code == 0) p.channel = p.install_pending;
      p.install_pending = -1;
      p.install_answered = true;
      p.install_reply = r;
    } else if (r.type == ZAN_PKTDSC_CHANNEL_FATAL_ERROR) {
      p.channel = -1;  // the server uninstalled the channel
    }
  } else if (buf[2] == ZAN_PKTDSC_CHANNEL_CLOSE) {
    p.channel = -1;
  }
  // Messages arrive only for credits given; this library gives none.
}

// Receives the next packet that is not a channel packet.
bool ReceiveReply(Port& p, uint8_t* buf, Clock::time_point deadline, zan_error_word& error) {
  for (;;) {
    if (!ReceiveBy(p, buf, deadline, error)) return false;
    if (!IsChannelPacket(buf[2])) return true;
    NoteChannelPacket(p, buf);
  }
}

bool KindReads(uint8_t op) { return op < ZAN_TRA_64BIT_BASE_ADDR && (op & 3) != ZAN_TRA_W; }

// The status bits that mark an entry whose access failed.
uint8_t FailedStatus(uint8_t op) {
  if (KindReads(op)) return (op & 3) == ZAN_TRA_R ? ZAN_RES_READ_FAILED : ZAN_RES_READ_FAILED | ZAN_RES_WRITE_FAILED;
  return ZAN_RES_WRITE_FAILED;
}

// Writes the results of one answered packet into the client's entries.
void ApplyReply(Port& p, Pending& pend, const uint8_t* buf) {
  const Packet& packet = pend.packets[pend.received];
  const size_t size = zan_packet_size(buf);
  zan_word_packet fatal;
  zan_list_reply_reader reader;
  zan_transaction* entries = pend.list->entries;
  if (pend.received == 0 && !pend.cancelled)
    for (uint8_t i = 0; i < pend.list->count; ++i) {
      entries[i].status = 0;
      entries[i].error = 0;
      entries[i].done = 0;
    }
  if (zan_decode_word_packet(buf, size, ZAN_PKTDSC_FATAL_ERROR, fatal)) {
    const zan_error_word word = fatal.word ? fatal.word : ZAN_ERR_FATAL;
    pend.error |= word;
    // The server ran none of the packet: each of its entries failed. The entry's error byte
    // takes the device classes of the word, or DEVICE_ACCESS when it has none.
    const uint8_t failure = static_cast<uint8_t>(word) ? static_cast<uint8_t>(word) : ZAN_ERR_DEVICE_ACCESS;
    if (!pend.cancelled)
      for (const Piece& piece : packet.pieces) {
        zan_transaction& t = entries[piece.entry];
        t.error |= failure;
        t.status |= FailedStatus(t.operation);
      }
  } else if (reader.Open(buf, size) && reader.header().list_id == packet.list_id &&
             reader.header().count == packet.pieces.size()) {
    pend.error |= reader.header().error;
    for (const Piece& piece : packet.pieces) {
      zan_wire_result r;
      if (!reader.Next(r)) {
        pend.error |= ZAN_ERR_CONNECTION;
        Break(p);
        return;
      }
      if (pend.cancelled) continue;
      zan_transaction& t = entries[piece.entry];
      const bool failed_before = t.error != 0;
      t.status |= r.status;
      t.error |= r.error;
      pend.error |= r.error;
      if (failed_before) continue;  // bytes after a failed piece do not count
      uint16_t done = r.done > piece.count ? piece.count : r.done;
      if (r.data && KindReads(t.operation) && t.data)
        std::memcpy(static_cast<uint8_t*>(t.data) + piece.offset, r.data, done);
      t.done = static_cast<uint16_t>(t.done + done);
    }
  } else {
    pend.error |= ZAN_ERR_CONNECTION;
    Break(p);
    return;
  }
  ++pend.received;
}

// Receives answers until `target` is complete (every list before it completes too). False with
// TIMEOUT or CONNECTION in `error` otherwise.
bool ReceiveUntil(Port& p, const Pending* target, Clock::time_point deadline, zan_error_word& error) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  for (Pending& pend : p.pending) {
    while (!pend.complete()) {
      if (!ReceiveReply(p, buf, deadline, error)) return false;
      ApplyReply(p, pend, buf);
    }
    if (&pend == target) return true;
  }
  return true;
}

// Answers every queued list before a request that is answered at once.
bool Drain(Port& p, zan_error_word& error) {
  if (p.pending.empty()) return true;
  return ReceiveUntil(p, &p.pending.back(), Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs), error);
}

// Sends a request and receives its answer. A fatal-error reply gives its word and false.
bool Request(Port& p, const uint8_t* packet, size_t len, uint8_t* reply, zan_error_word& error) {
  if (p.fd < 0) {
    error |= ZAN_ERR_CONNECTION;
    return false;
  }
  if (!Drain(p, error)) return false;
  if (!len || !zan_send_all(p.fd, packet, len)) {
    error |= ZAN_ERR_CONNECTION;
    Break(p);
    return false;
  }
  if (!ReceiveReply(p, reply, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs), error)) {
    if (error & ZAN_ERR_TIMEOUT) Break(p);  // the late answer would put the connection out of step
    return false;
  }
  zan_word_packet fatal;
  // Servers put 0xBC or the connection's own index into a fatal-error reply's header.
  if (zan_decode_word_packet(reply, zan_packet_size(reply), ZAN_PKTDSC_FATAL_ERROR, fatal)) {
    error |= fatal.word ? fatal.word : ZAN_ERR_FATAL;
    return false;
  }
  return true;
}

// A request whose answer is an 8-byte word packet of type `type`.
void WordRequest(Port& p, const uint8_t* packet, size_t len, uint8_t type, zan_error_word& error) {
  uint8_t reply[ZAN_MAX_PACKET_SIZE];
  if (!Request(p, packet, len, reply, error)) return;
  zan_word_packet w;
  if (!zan_decode_word_packet(reply, zan_packet_size(reply), type, w)) {
    error |= ZAN_ERR_CONNECTION;
    Break(p);
    return;
  }
  error |= w.word;
}

bool IsBaseAddress(uint8_t op) { return op >= ZAN_TRA_64BIT_BASE_ADDR && op < ZAN_TRA_FILL; }
bool IsFill(uint8_t op) { return op >= ZAN_TRA_FILL && op < 0x30; }

// Calls f(offset, count) for each piece of an entry: accesses and fills longer than
// ZAN_CLIENT_PIECE are cut (a fill's pieces start on a multiple of 4 bytes, so each repeats the
// pattern in the same byte order), everything else is one piece.
template <class F>
void ForEachPiece(const zan_transaction& t, F f) {
  const bool cut = t.operation < ZAN_TRA_64BIT_BASE_ADDR || IsFill(t.operation);
  uint16_t offset = 0;
  do {
    const uint16_t left = static_cast<uint16_t>(t.count - offset);
    const uint16_t n = cut && left > ZAN_CLIENT_PIECE ? ZAN_CLIENT_PIECE : left;
    f(offset, n);
    offset = static_cast<uint16_t>(offset + n);
  } while (cut && offset < t.count);
}

// What pieces add to a packet: request bytes, reply bytes and transactions.
struct Load {
  size_t req = 0, rep = 0, count = 0;
  void Add(const zan_transaction& t, uint16_t n) {
    req += ZAN_TRANSACTION_HEADER_SIZE + zan_transaction_data_size(t.operation, n);
    rep += ZAN_RESULT_HEADER_SIZE + (KindReads(t.operation) ? zan_round4(n) : 0);
    ++count;
  }
};

// Cuts a client list into packets. An entry marked ZAN_TRA_GROUP_MARK belongs with the next
// one: a run of marked entries and the entry after it go into one packet, so that the server
// runs them together, whenever they fit one. The server starts every packet with the upper
// address bits at 0, so a packet after the first begins with the list's last base address
// again when that is not 0. False (PARAMETER) for a list without entries or an entry without
// a buffer where one is needed.
bool Split(Port& p, const zan_list& list, Pending& pend) {
  if (list.count == 0 || !list.entries) return false;
  Packet packet;
  Load load;
  int base_entry = -1;  // the base address in force, or -1 for 0
  // The server sizes a reply with a 12-byte head, as a request.
  auto fits = [&](const Load& more, const Load& in) {
    return ZAN_LIST_HEADER_SIZE + in.req + more.req <= ZAN_MAX_PACKET_SIZE &&
           ZAN_LIST_HEADER_SIZE + in.rep + more.rep <= ZAN_MAX_PACKET_SIZE && in.count + more.count <= 255;
  };
  // What a further packet holds before its first own piece.
  auto fresh = [&] {
    Load l;
    if (base_entry >= 0) l.Add(list.entries[base_entry], 0);
    return l;
  };
  auto close = [&] {
    if (packet.pieces.empty()) return;
    packet.list_id = ++p.next_list_id;
    pend.packets.push_back(std::move(packet));
    packet = Packet{};
    load = Load{};
  };
  auto add = [&](uint16_t entry, uint16_t offset, uint16_t n, const Load& piece) {
    if (packet.pieces.empty() && !pend.packets.empty() && base_entry >= 0 &&
        !IsBaseAddress(list.entries[entry].operation)) {
      packet.pieces.push_back({static_cast<uint16_t>(base_entry), 0, list.entries[base_entry].count});
      load = fresh();
    }
    packet.pieces.push_back({entry, offset, n});
    load.req += piece.req;
    load.rep += piece.rep;
    load.count += piece.count;
  };
  uint16_t group_end = 0;  // entries below it belong to a group already placed
  for (uint16_t i = 0; i < list.count; ++i) {
    const zan_transaction& t = list.entries[i];
    const bool access = t.operation < ZAN_TRA_64BIT_BASE_ADDR;
    if (!t.data && ((access && t.count) || t.operation >= ZAN_TRA_FILL)) return false;
    if (i >= group_end) {
      uint16_t last = i;
      while (last + 1 < list.count && list.entries[last].status == ZAN_TRA_GROUP_MARK) ++last;
      group_end = static_cast<uint16_t>(last + 1);
      if (last > i) {
        Load group;
        for (uint16_t k = i; k <= last; ++k)
          ForEachPiece(list.entries[k], [&](uint16_t, uint16_t n) { group.Add(list.entries[k], n); });
        // A group too large for any packet is cut where it must be.
        if (!fits(group, load) && fits(group, fresh())) close();
      }
    }
    ForEachPiece(t, [&](uint16_t offset, uint16_t n) {
      Load piece;
      piece.Add(t, n);
      if (!fits(piece, packet.pieces.empty() ? fresh() : load)) close();
      add(i, offset, n, piece);
    });
    if (IsBaseAddress(t.operation)) base_entry = t.address ? i : -1;
  }
  close();
  return true;
}

void SendList(Port& p, zan_list* list, zan_error_word& error) {
  if (!list) {
    error |= ZAN_ERR_PARAMETER;
    return;
  }
  if (p.fd < 0) {
    error |= ZAN_ERR_CONNECTION;
    return;
  }
  Pending pend;
  pend.list = list;
  if (!Split(p, *list, pend)) {
    error |= ZAN_ERR_PARAMETER;
    return;
  }
  for (const Packet& packet : pend.packets) {
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    // Of the list's control bits only the reset report travels: the server then reports a device
    // reset another client caused since this client's last list.
    zan_list_builder b(buf, sizeof buf, {p.index, packet.list_id, 0, 0, list->flags & ZAN_LIST_CONTROL_REPORT_RESET});
    for (const Piece& piece : packet.pieces) {
      const zan_transaction& t = list->entries[piece.entry];
      zan_wire_transaction w;
      w.type = t.operation;
      w.map = t.map;
      w.count = piece.count;
      w.address = t.address + piece.offset;
      if (IsFill(t.operation)) {
        std::memcpy(&w.pattern, t.data, sizeof w.pattern);
      } else if (t.data) {
        w.data = static_cast<const uint8_t*>(t.data) + piece.offset;
      }
      b.Add(w);
    }
    const size_t n = b.Finish();
    if (!n || !zan_send_all(p.fd, buf, n)) {
      // Packets already sent are answered; the list is failed as a whole.
      error |= n ? ZAN_ERR_CONNECTION : ZAN_ERR_PARAMETER;
      if (n) Break(p);
      return;
    }
  }
  p.pending.push_back(std::move(pend));
}

void WaitList(Port& p, uint32_t timeout_ms, zan_list* list, zan_error_word& error) {
  auto it = p.pending.begin();
  while (it != p.pending.end() && (it->list != list || it->cancelled)) ++it;
  if (it == p.pending.end()) {
    error |= ZAN_ERR_LIST_SEQUENCE;
    return;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  zan_error_word e = 0;
  if (!ReceiveUntil(p, &*it, deadline, e) && !it->complete()) {
    error |= e;
    if (e & ZAN_ERR_TIMEOUT) return;  // still queued: a later wait or cancel takes it
  }
  error |= it->error;
  p.pending.erase(it);
}

void CancelLists(Port& p, uint32_t timeout_ms, zan_error_word& error) {
  for (auto& pend : p.pending) pend.cancelled = true;
  if (!p.pending.empty()) {
    zan_error_word e = 0;
    if (!ReceiveUntil(p, &p.pending.back(), Clock::now() + std::chrono::milliseconds(timeout_ms), e)) {
      if (e & ZAN_ERR_TIMEOUT) {
        Break(p);
        error |= ZAN_ERR_TIMEOUT;
      }
    }
  }
  p.pending.clear();
}

// ---- Table functions -----------------------------------------------------------------------

#define ZAN_WITH_PORT(handle, error)          \
  auto port_ = Find(handle);                  \
  if (!port_) {                               \
    Or(error, ZAN_ERR_PARAMETER);             \
    return;                                   \
  }                                           \
  std::lock_guard<std::mutex> lock_(port_->mu); \
  Port& p = *port_;                           \
  zan_error_word e = 0;

void api_cancel_lists(zan_port* port, uint32_t timeout_ms, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  CancelLists(p, timeout_ms, e);
  Or(error, e);
}

void api_close_port(zan_port* port, zan_error_word* error) {
  std::shared_ptr<Port> p;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mu);
    auto it = lib.ports.find(port);
    if (it == lib.ports.end()) {
      Or(error, ZAN_ERR_PARAMETER);
      return;
    }
    p = it->second;
    lib.ports.erase(it);
  }
  std::lock_guard<std::mutex> lock(p->mu);
  for (auto& pend : p->pending) pend.cancelled = true;
  p->pending.clear();
  zan_close_socket(p->fd);
  p->state = ZAN_PORT_STATE_CLOSED;
}

void Connect(Port& p, uint8_t sel, bool map_only, zan_device_info* info, zan_error_word& e) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE], reply[ZAN_MAX_PACKET_SIZE];
  const size_t n =
      zan_encode_connect({p.index, p.port_type, p.instance, sel, static_cast<uint8_t>(map_only ? 1 : 0)}, buf, sizeof buf);
  if (!Request(p, buf, n, reply, e)) return;
  zan_connect_reply r;
  if (!zan_decode_connect_reply(reply, zan_packet_size(reply), r)) {
    e |= ZAN_ERR_CONNECTION;
    Break(p);
    return;
  }
  e |= r.error;
  // A server may hand out the connection index with the connect; later requests carry it.
  if (r.connection != ZAN_NO_CONNECTION_INDEX) p.index = r.connection;
  if (!map_only && info) *info = r.device;
  if (!map_only) p.device = r.device;
}

void api_connect_to_device(zan_port* port, uint8_t device_sel, zan_device_info* info, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  Connect(p, device_sel, false, info, e);
  if ((e & ~ZAN_ERR_DEVICE_RESET) == 0) {
    p.device_sel = device_sel;
    p.state = ZAN_PORT_STATE_CONNECTED;
  }
  Or(error, e);
}

void api_disconnect_device(zan_port* port, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  uint8_t buf[8];
  WordRequest(p, buf, zan_encode_disconnect(p.index, buf, sizeof buf), ZAN_PKTDSC_DISCONNECT_DEVICE, e);
  if (p.fd >= 0) p.state = ZAN_PORT_STATE_OPEN;
  Or(error, e);
}

void api_send_list(zan_port* port, zan_list* list, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  SendList(p, list, e);
  Or(error, e);
}

void api_wait_list(zan_port* port, uint32_t timeout_ms, zan_list* list, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  WaitList(p, timeout_ms, list, e);
  Or(error, e);
}

void api_exchange_list(zan_port* port, zan_list* list, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  SendList(p, list, e);
  if (e == 0) WaitList(p, kExchangeTimeoutMs, list, e);
  Or(error, e);
}

// Ends the use of the library: every port still open is closed (its queued lists cancelled
// within the time-out, all ports together), its handle no longer valid, and the client record
// forgotten, so that a later init starts afresh.
void api_exit(uint32_t timeout_ms, zan_error_word* error) {
  std::map<zan_port*, std::shared_ptr<Port>> ports;
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mu);
    ports.swap(lib.ports);
    lib.client = zan_client_info{};
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  zan_error_word e = 0;
  for (auto& [handle, port] : ports) {
    std::lock_guard<std::mutex> lock(port->mu);
    CancelLists(*port, static_cast<uint32_t>(RemainingMs(deadline)), e);
    zan_close_socket(port->fd);
    port->state = ZAN_PORT_STATE_CLOSED;
  }
  Or(error, e);
}

uint32_t api_get_port_state(zan_port* port) {
  auto p = Find(port);
  if (!p) return ZAN_PORT_STATE_CLOSED;
  std::lock_guard<std::mutex> lock(p->mu);
  return p->state;
}

// One request to the broker on `host`; the answer's packets until the broker closes or the
// last packet of a list answer came.
bool BrokerRequest(const char* host, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>& answer,
                   zan_error_word& e) {
  const char* h = host && *host ? host : "localhost";
  int fd = zan_connect_tcp(h, zan_broker_port());
  if (fd < 0) {
    e |= ZAN_ERR_ZANHPAS;
    return false;
  }
  // A broker of another user of this host would hand out its own user's servers.
  if (!zan_peer_is_trusted(zan_peer_owner_of(fd))) {
    zan_close_socket(fd);
    e |= ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
    return false;
  }
  zan_set_receive_timeout(fd, kBrokerWelcomeTimeoutMs);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_welcome_packet w;
  zan_error_word r = 0;
  if (!zan_receive_packet(fd, buf, r) || !zan_decode_welcome(buf, zan_packet_size(buf), w) ||
      w.type != ZANHPAS_PKT_WELCOME || w.marker != ZAN_BYTE_ORDER_MARKER || !zan_send_all(fd, packet, len)) {
    zan_close_socket(fd);
    e |= ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
    return false;
  }
  zan_set_receive_timeout(fd, kRequestTimeoutMs);
  for (;;) {
    r = 0;
    if (!zan_receive_packet(fd, buf, r)) break;
    answer.emplace_back(buf, buf + zan_packet_size(buf));
    if (buf[2] != ZANHPAS_PKT_SERVER_ENTRY || buf[5] == 1) break;
  }
  zan_close_socket(fd);
  return true;
}

void GetServers(const char* host, uint32_t selector, zan_server_list* list, zan_error_word* error) {
  if (!list) {
    Or(error, ZAN_ERR_PARAMETER);
    return;
  }
  list->count = 0;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_get_servers({selector, ClientInfo()}, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  zan_error_word e = 0;
  if (BrokerRequest(host, buf, n, answer, e)) {
    for (const auto& a : answer) {
      zanhpas_server_entry entry;
      if (!zanhpas_decode_server_entry(a.data(), a.size(), entry)) {
        e |= ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
        break;
      }
      if (entry.count == 0) break;
      if (list->count < ZAN_MAX_SERVERS) {
        zan_server_info& info = list->servers[list->count++];
        info = entry.info;
        // The broker names its own host "localhost"; a remote broker's servers live on its host.
        if (host && *host && zan_text(info.host) == "localhost") zan_set_text(info.host, host);
      }
    }
    if (answer.empty()) e |= ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
  }
  Or(error, e);
}

void api_get_zan_servers(const char* host, zan_server_list* list, zan_error_word* error) {
  GetServers(host, ZANHPAS_SELECT_RUNNING, list, error);
}

void api_get_zan_startable_servers(const char* host, zan_server_list* list, zan_error_word* error) {
  GetServers(host, 0, list, error);
}

void api_init(const zan_client_info* client, zan_error_word* error) {
  if (!client) {
    Or(error, ZAN_ERR_PARAMETER);
    return;
  }
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mu);
  lib.client = *client;
}

void api_init_device(zan_port* port, const uint32_t* key, uint32_t option, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  zan_init_request r;
  r.connection = p.index;
  r.option = option;
  if (key)
    for (int i = 0; i < 4; ++i) r.key[i] = key[i];
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  WordRequest(p, buf, zan_encode_init(r, buf, sizeof buf), ZAN_PKTDSC_INIT_DEVICE, e);
  if ((e & ~ZAN_ERR_DEVICE_RESET) == 0) p.state = ZAN_PORT_STATE_INITIALISED;
  Or(error, e);
}

// Reads the port's access-hardware name record; false with the list's error word when it fails.
bool ReadNameRecord(Port& p, zan_ecf_name_info& record, zan_error_word& error) {
  uint8_t bytes[ZAN_ECF_NAME_INFO_SIZE] = {};
  zan_transaction t{ZAN_TRA_R, ZAN_MAP_ACCESS_HW, ZAN_ECF_NAME_INFO_SIZE, 0, 0, 0, kNameRecordAddress, bytes};
  zan_list l;
  l.count = 1;
  l.entries = &t;
  zan_error_word e = 0;
  SendList(p, &l, e);
  if (e == 0) WaitList(p, kRequestTimeoutMs, &l, e);
  error |= e;
  if ((e & ~ZAN_ERR_DEVICE_RESET) != 0) return false;
  zan_decode_ecf_name_info(bytes, record);
  return true;
}

// Installs message channel `number` of `kind` on the port's connection. The port's device must
// say that it has channels (its name record), so that no server is sent a request it does not
// know. A number that is taken gives CHANNEL_MTF; any other refusal CHANNEL_ACCESS.
void InstallChannel(Port& p, uint32_t kind, uint32_t number, zan_error_word& error) {
  if (p.fd < 0) {
    error |= ZAN_ERR_CONNECTION;
    return;
  }
  if (p.state < ZAN_PORT_STATE_CONNECTED) {
    error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  // One channel per connection; an install still unanswered keeps the port busy.
  if (p.channel >= 0 || p.install_pending >= 0) {
    error |= ZAN_ERR_CHANNEL_ACCESS;
    return;
  }
  zan_ecf_name_info record;
  if (!ReadNameRecord(p, record, error)) {
    error |= ZAN_ERR_CHANNEL_ACCESS;
    return;
  }
  if (record.channels == 0) {
    error |= ZAN_ERR_CHANNEL_ACCESS;
    return;
  }
  zan_channel_install r;
  r.connection = p.index;
  r.channel = static_cast<uint8_t>(number);
  r.kind = static_cast<uint8_t>(kind);
  r.map = kMailboxMap;
  r.size = kMailboxSize;
  r.address = kind == ZAN_CHANNEL_TO_DEVICE ? kMailboxToDevice : kMailboxFromDevice;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zan_encode_channel_install(r, buf, sizeof buf);
  if (!zan_send_all(p.fd, buf, n)) {
    error |= ZAN_ERR_CONNECTION;
    Break(p);
    return;
  }
  p.install_pending = static_cast<int>(number);
  p.install_answered = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kChannelTimeoutMs);
  while (!p.install_answered) {
    zan_error_word e = 0;
    // A late answer after a time-out is still taken (NoteChannelPacket).
    if (!ReceiveBy(p, buf, deadline, e)) {
      error |= e | ZAN_ERR_CHANNEL_ACCESS;
      return;
    }
    if (IsChannelPacket(buf[2])) {
      NoteChannelPacket(p, buf);
      continue;
    }
    zan_word_packet fatal;
    p.install_pending = -1;
    if (zan_decode_word_packet(buf, zan_packet_size(buf), ZAN_PKTDSC_FATAL_ERROR, fatal)) {
      error |= (fatal.word ? fatal.word : ZAN_ERR_FATAL) | ZAN_ERR_CHANNEL_ACCESS;
    } else {
      error |= ZAN_ERR_CONNECTION;  // nothing else is due on this connection now
      Break(p);
    }
    return;
  }
  const zan_channel_reply& a = p.install_reply;
  if (a.type == ZAN_PKTDSC_CHANNEL_FATAL_ERROR)
    error |= ZAN_ERR_CHANNEL_ACCESS | (a.flags & 0x0F);
  else if (a.code == ZAN_CHANNEL_ACK_INSTALLED)
    error |= ZAN_ERR_CHANNEL_MTF;
  else if (a.code != 0)
    error |= ZAN_ERR_CHANNEL_ACCESS;
}

void api_install_channel(zan_port* port, uint32_t kind, uint32_t* number, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  if (!number || *number >= ZAN_MAX_CHANNELS || kind > ZAN_CHANNEL_TO_DEVICE) {
    Or(error, ZAN_ERR_PARAMETER);
    return;
  }
  if (!Drain(p, e)) {
    Or(error, e);
    return;
  }
  InstallChannel(p, kind, *number, e);
  Or(error, e);
}

void api_map_port(zan_port* port, uint32_t, uint8_t port_type, uint8_t instance, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  const uint8_t old_type = p.port_type, old_instance = p.instance;
  p.port_type = port_type;
  p.instance = instance;
  Connect(p, 0, true, nullptr, e);
  if (e & ~ZAN_ERR_DEVICE_RESET) {
    p.port_type = old_type;
    p.instance = old_instance;
  } else {
    p.state = ZAN_PORT_STATE_OPEN;
  }
  Or(error, e);
}

zan_port* api_open_port(void*, const zan_server_info* server, const uint32_t* key, zan_error_word* error) {
  if (!server) {
    Or(error, ZAN_ERR_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Port>();
  p->server = *server;
  const std::string host = zan_text(server->host);
  const std::string port_text = zan_text(server->port);
  char* end = nullptr;
  const unsigned long number = std::strtoul(port_text.c_str(), &end, 10);
  if (port_text.empty() || *end || number == 0 || number > 65535) {
    Or(error, ZAN_ERR_PARAMETER);
    return nullptr;
  }
  p->fd = zan_connect_tcp(host.empty() ? "localhost" : host.c_str(), static_cast<uint16_t>(number));
  if (p->fd < 0) {
    Or(error, ZAN_ERR_NO_SERVER);
    return nullptr;
  }
  // A server of another user of this host would see this client's data and drive its own probe.
  if (!zan_peer_is_trusted(zan_peer_owner_of(p->fd))) {
    Or(error, ZAN_ERR_NO_SERVER | ZAN_ERR_SERVER_LOCKED);
    return nullptr;
  }
  zan_tune_socket(p->fd);
  zan_set_receive_timeout(p->fd, kPacketTimeoutMs);
  zan_error_word e = 0;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_welcome_packet w;
  if (!ReceiveBy(*p, buf, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs), e) ||
      !zan_decode_welcome(buf, zan_packet_size(buf), w) || w.type != ZAN_PKTSC_WELCOME ||
      w.marker != ZAN_BYTE_ORDER_MARKER) {
    Or(error, e ? e : ZAN_ERR_CONNECTION);
    return nullptr;
  }
  zan_client_id_request id;
  id.client = ClientInfo(&id.token);
  if (key)
    for (int i = 0; i < 4; ++i) id.key[i] = key[i];
  uint8_t reply[ZAN_MAX_PACKET_SIZE];
  if (!Request(*p, buf, zan_encode_client_id(id, buf, sizeof buf), reply, e)) {
    Or(error, e);
    return nullptr;
  }
  zan_word_packet r;
  if (!zan_decode_word_packet(reply, zan_packet_size(reply), ZAN_PKTSC_CLIENT_ID, r)) {
    Or(error, ZAN_ERR_CONNECTION);
    return nullptr;
  }
  if (r.word) {
    Or(error, r.word);
    return nullptr;
  }
  p->index = r.connection;
  p->state = ZAN_PORT_STATE_OPEN;
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mu);
  lib.ports[&p->handle] = p;
  return &p->handle;
}

void api_sleep_ms(uint32_t ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void api_start_server(const zan_server_info* server, uint32_t, zan_error_word* error) {
  if (!server) {
    Or(error, ZAN_ERR_PARAMETER);
    return;
  }
  zanhpas_start_server s;
  s.client = ClientInfo();
  s.info = *server;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_start_server(s, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  zan_error_word e = 0;
  if (BrokerRequest(server->host[0] && zan_text(server->host) != "localhost" ? server->host : nullptr, buf, n,
                    answer, e)) {
    zan_word_packet r;
    if (answer.size() != 1 ||
        !zan_decode_word_packet(answer[0].data(), answer[0].size(), ZANHPAS_PKT_START_RESULT, r))
      e |= ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
    else
      e |= r.word;
  }
  Or(error, e);
}

void api_terminate_server(zan_port* port, uint32_t, zan_error_word* error) {
  ZAN_WITH_PORT(port, error)
  uint8_t buf[8];
  WordRequest(p, buf, zan_encode_word_packet({ZAN_PKTCS_TERMINATE_SERVER, p.index, 0}, buf, sizeof buf),
              ZAN_PKTSC_TERMINATE_SERVER, e);
  Or(error, e);
}

zan_api_table MakeTable(uint16_t version) {
  zan_api_table t{};
  t.api_version[0] = ZAN_API_VERSION_MAJOR;
  t.api_version[1] = ZAN_API_VERSION_MINOR;
  t.table_version = version;
  t.size = sizeof(zan_api_table);
  t.cancel_lists = api_cancel_lists;
  t.close_port = api_close_port;
  t.connect_to_device = api_connect_to_device;
  t.disconnect_device = api_disconnect_device;
  t.exchange_list = api_exchange_list;
  t.exit = api_exit;
  t.get_port_state = api_get_port_state;
  t.get_zan_servers = api_get_zan_servers;
  t.get_zan_startable_servers = api_get_zan_startable_servers;
  t.init = api_init;
  t.init_device = api_init_device;
  t.install_channel = api_install_channel;
  t.map_port = api_map_port;
  t.open_port = api_open_port;
  t.send_list = api_send_list;
  t.sleep_ms = api_sleep_ms;
  t.start_server = api_start_server;
  t.terminate_server = api_terminate_server;
  t.wait_list = api_wait_list;
  return t;
}

const zan_api_table kTable3 = MakeTable(3);
const zan_api_table kTable4 = MakeTable(4);

}  // namespace

extern "C" __attribute__((visibility("default"))) const zan_api_table* zan_api_load(uint32_t table_version,
                                                                                      zan_error_word* error) {
  switch (table_version) {
    case 3:
      return &kTable3;
    case 4:
      return &kTable4;
    default:
      Or(error, ZAN_ERR_PARAMETER);
      return nullptr;
  }
}
