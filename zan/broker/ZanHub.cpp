/*
 * Runs a single-threaded broker on the loopback interface that keeps a table of running servers
 * and answers short requests to list them, start one, register one or end the broker. One poll
 * loop drives two kinds of non-blocking connection: request peers, which get a welcome, send one
 * packet and are closed after the answer, and server slots, which the broker itself connects to
 * and then keeps open as a sign of life. Registration advances in steps, one slot stage at a time,
 * so a slow server or peer holds up nobody else. The host-wide lock, the listener, the broker's
 * own identity blocks and the program table must be ready before the loop starts.
 */
#include "zan/broker/ZanHub.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "platform/core/NamedMutex.h"
#include "platform/core/Time.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"

namespace {

// How long the broker waits for a registering server's welcome and reply, and for a request
// packet of a peer it has accepted.
constexpr int kWaitMs = 10000;
// Line buffers hold one character more for the terminator, so fgets takes at most 315 characters.
// The rest of a longer line comes from the next read and is parsed as a line of its own.
constexpr size_t kIdsLineLength = 315;
// Request connections served at once; further peers wait in the listener's backlog.
constexpr size_t kMaxPeers = 256;

// Starts a TCP connection without waiting for it to be taken (a server whose backlog is full
// would otherwise hold the broker). The non-blocking socket, or -1.
int ConnectWithoutWait(const sockaddr_in& addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // With these two errors the connection goes on in the background; AdvanceRegistration learns how
  // it ended from SO_ERROR once poll reports the socket.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
      errno != EINTR) {
    close(fd);
    return -1;
  }
  return fd;
}

// A base name that names a file inside its folder: letters, digits, '.', '-', '_', not
// starting with '.'.
bool SafeBaseName(const char* name) {
  // Together with the missing slash in the allowed set, this rules out "", "." and "..", which
  // would name a folder other than the one meant.
  if (name[0] == 0 || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Copies the next double-quoted string at or after `p` into `out` (cut to `cap` - 1
// characters); returns the position after its closing quote, or nullptr.
const char* TakeQuoted(const char* p, char* out, size_t cap) {
  const char* open = std::strchr(p, '"');
  if (open == nullptr) return nullptr;
  const char* close = std::strchr(open + 1, '"');
  if (close == nullptr) return nullptr;
  size_t n = static_cast<size_t>(close - open - 1);
  // An overlong string is cut, not refused: a cap of 32 keeps 31 characters. The returned position
  // still follows the real closing quote, so the next field is found as usual. There are no
  // escapes; the next quote always ends the string.
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, open + 1, n);
  out[n] = 0;
  return close + 1;
}

// When a request connection is closed if it has not moved on: before its first byte a request
// may keep the peer waiting 10 s; from its first byte the whole packet must arrive within 10 s,
// however it drips; an answer must leave within 10 s.
uint64_t PeerDeadline(const zanhpas_request_peer& peer) {
  // A peer accepted at 1000 ms has until 11000. If its first byte comes at 9000 the deadline moves
  // to 19000, and later bytes do not move it again.
  const uint64_t since = peer.answered ? peer.answered_ms : peer.have == 0 ? peer.accepted_ms : peer.first_byte_ms;
  return since + kWaitMs;
}

}  // namespace

// ---- zan_hub.ids ---------------------------------------------------------------------------

bool zanhpas_parse_ids_line(const char* line, zanhpas_ids_entry& entry) {
  char text[kIdsLineLength + 1];
  std::strncpy(text, line, kIdsLineLength);
  // strncpy writes no terminator when the line fills all 315 characters.
  text[kIdsLineLength] = 0;
  // This comes before the quotes are looked at, so a '#' ends the line even inside a quoted
  // string.
  if (char* hash = std::strchr(text, '#')) *hash = 0;

  char name[32], exe[64], vendor[32];
  const char* p = TakeQuoted(text, name, sizeof name);
  if (p) p = TakeQuoted(p, exe, sizeof exe);
  if (p) p = TakeQuoted(p, vendor, sizeof vendor);
  // The entry is untouched up to here, so a line without three quoted strings leaves the caller's
  // table as it was.
  if (p == nullptr) return false;

  entry = zanhpas_ids_entry{};
  std::memcpy(entry.exe, exe, sizeof exe);
  zan_set_text(entry.info.name, name);
  zan_set_text(entry.info.vendor, vendor);
  int v[10] = {};
  // The result counts the numbers converted before the first mismatch, and can be negative when
  // nothing follows the quotes. Without a leading version no port pair is read either.
  const int n = std::sscanf(p, " V%d.%d PT%d %d PT%d %d PT%d %d PT%d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                            &v[6], &v[7], &v[8], &v[9]);
  if (n >= 2) {
    entry.info.server_version[0] = static_cast<uint8_t>(v[0]);
    entry.info.server_version[1] = static_cast<uint8_t>(v[1]);
  } else {
    // A line without a version announces version 1.0.
    entry.info.server_version[0] = 1;
    entry.info.server_version[1] = 0;
  }
  for (int pair = 0; pair < 4; ++pair) {
    // Pair 0 needs 4 numbers, pair 1 needs 6, and so on. " V2.5 PT3 4" converts 4: pair 0 sets
    // port_count[3] to 4, and pair 1 ends the loop. A type without its count is dropped.
    if (n < 4 + 2 * pair) break;
    const int type = v[2 + 2 * pair];
    // The type is used as an index, so a value outside 1 to 63 is skipped. A type named twice
    // keeps its last count.
    if (type >= 1 && type <= 63) entry.info.port_count[type] = static_cast<uint8_t>(v[3 + 2 * pair]);
  }
  return true;
}

// A missing file leaves an empty table and is no error: the broker still runs, but has no program
// to offer or start.
void zanhpas_read_ids_file(const std::string& path, zanhpas_ids_table& table) {
  table.count = 0;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char line[kIdsLineLength + 1];
  while (table.count < static_cast<int>(ZANHPAS_MAX_SERVERS) && std::fgets(line, sizeof line, f)) {
    // The count grows only for a line that parsed, so the next line reuses the entry after a
    // comment, a blank or a malformed one.
    if (zanhpas_parse_ids_line(line, table.entries[table.count])) ++table.count;
  }
  std::fclose(f);
}

// ---- The broker ----------------------------------------------------------------------------

ZanHub::ZanHub(std::FILE* diag, uint16_t port, std::string home) : diag_(diag), port_(port), home_(std::move(home)) {
  for (int i = 0; i < static_cast<int>(ZANHPAS_MAX_SERVERS); ++i) ResetSlot(i);
}

// The listener and the kept server connections stay open when the loop returns and are closed only
// here.
ZanHub::~ZanHub() {
  zan_close_socket(listener_);
  for (auto& peer : peers_) zan_close_socket(peer.fd);
  for (auto& slot : slots_) zan_close_socket(slot.fd);
}

void ZanHub::Line(const char* format, ...) {
  if (diag_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(diag_, format, args);
  va_end(args);
  // Flushed at each line so that the trace is complete up to the last event even if the process is
  // killed.
  std::fflush(diag_);
}

// Written to standard error as well because Line prints nothing when the diagnostic stream is off.
void ZanHub::Refused(const char* what, const std::string& who) {
  Line("Warning - %s of %s refused: the broker serves only user %u\n", what, who.c_str(),
       static_cast<unsigned>(geteuid()));
  std::fprintf(stderr, "zan_hub: %s of %s refused: the broker serves only user %u\n", what, who.c_str(),
               static_cast<unsigned>(geteuid()));
}

// Brings a slot back to Free from any stage and closes its connection. It overwrites the server's
// name and PID, so a caller that logs them must do so first. Setting `have` to 0 keeps the bytes
// of a half-received packet from being taken as the start of the next server's.
void ZanHub::ResetSlot(int index) {
  zanhpas_server_slot& slot = slots_[index];
  zan_close_socket(slot.fd);
  slot.info = zan_server_info{};
  zan_set_text(slot.info.host, "Unknown");
  zan_set_text(slot.info.port, "Unknown");
  zan_set_text(slot.info.name, "Unknown");
  zan_set_text(slot.info.vendor, "Unknown");
  zan_set_text(slot.info.date, "Jul 14 1789");
  slot.connection = ZAN_NO_CONNECTION_INDEX;
  slot.stage = zanhpas_slot_stage::Free;
  slot.step_ms = 0;
  slot.have = 0;
  slot.first_byte_ms = 0;
  slot.out.Clear();
}

// Two views of the same process: own_info_ goes out in the welcome to every request peer,
// own_client_ in the client ID packet to each registering server. Both must be filled before the
// loop runs.
void ZanHub::FillOwnBlocks() {
  own_info_ = zan_server_info{};
  zan_set_text(own_info_.host, "localhost");
  zan_set_text(own_info_.port, std::to_string(port_));
  zan_set_text(own_info_.name, ZANHPAS_CLIENT_NAME);
  zan_set_text(own_info_.vendor, ZAN_VENDOR_NAME);
  own_info_.server_version[0] = 3;
  own_info_.server_version[1] = 0;
  own_info_.api_version[0] = 4;
  own_info_.api_version[1] = 0;
  own_info_.library_version[0] = 255;
  own_info_.library_version[1] = 255;
  zan_set_text(own_info_.date, __DATE__);
  own_info_.pid = static_cast<uint32_t>(getpid());

  own_client_ = zan_client_info{};
  zan_set_text(own_client_.name, ZANHPAS_CLIENT_NAME);
  zan_set_text(own_client_.vendor, ZAN_VENDOR_NAME);
  own_client_.client_version[0] = 3;
  own_client_.client_version[1] = 0;
  own_client_.api_version[0] = 4;
  own_client_.api_version[1] = 0;
  zan_set_text(own_client_.date, __DATE__);
  own_client_.pid = own_info_.pid;
}

int32_t ZanHub::Run() {
  // The lock is a local held across Start, so it covers the broker's whole run and goes when Run
  // returns.
  platform::NamedMutex mutex("ZAN_ZANHPAS_Server");
  if (!mutex.TryLock()) {
    // The diagnostic stream is optional; a start that fails always says why on standard error.
    // A lock that cannot be used at all has said why on standard error already.
    if (mutex.Problem().empty())
      std::fprintf(stderr, "zan_hub: another broker is already running on this host (lock ZAN_ZANHPAS_Server)\n");
    return -1;
  }
  return Start();
}

// Returns only when the port cannot be had or the loop ends. The program table is read once here,
// so an edit of the file takes effect at the next start. One token is drawn per run and sent to
// every server that registers.
int32_t ZanHub::Start() {
  // Another program on the port: the broker cannot serve it.
  int probe = zan_connect_tcp("127.0.0.1", port_);
  // A connection that succeeds means somebody listens there. The probe has to come before the
  // broker's own listen, or it would meet the broker itself.
  if (probe >= 0) {
    zan_close_socket(probe);
    Line("FATAL ERROR: Host port %s already used\n", std::to_string(port_).c_str());
    std::fprintf(stderr, "zan_hub: port %u on 127.0.0.1 is already used by another program\n",
                 static_cast<unsigned>(port_));
    return static_cast<int32_t>(ZAN_ERR_ZANHPAS);
  }
  listener_ = zan_listen_tcp("127.0.0.1", port_);
  if (listener_ < 0) {
    std::fprintf(stderr, "zan_hub: cannot listen on 127.0.0.1 port %u: %s\n", static_cast<unsigned>(port_),
                 std::strerror(errno));
    return static_cast<int32_t>(ZAN_ERR_ZANHPAS);
  }
  // The loop accepts only when poll says so, but a peer may be gone by then.
  fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
  FillOwnBlocks();
  zanhpas_read_ids_file((home_.empty() ? std::string() : home_) + "/zanhpas/zan_hub.ids", ids_);
  for (int i = 0; i < static_cast<int>(ZANHPAS_MAX_SERVERS); ++i) ResetSlot(i);
  std::mt19937 rng(static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()));
  token_ = rng();
  return Loop();
}

// Every pass rebuilds the poll set, waits until an event or the nearest deadline, then handles
// slots, peers and new connections in that order. A slot taken by a peer's registration in this
// pass has no poll entry yet, and neither has a newly accepted peer; both are first served in the
// next pass.
int32_t ZanHub::Loop() {
  Line("ZANHPAS waiting for ZAN Servers and ZAN Clients\n");
  std::vector<pollfd> fds;
  std::vector<zanhpas_request_peer*> peer_of;
  while (!terminate_) {
    // The listener (while fewer than kMaxPeers requests are open), every slot's connection, and
    // every request connection.
    fds.clear();
    peer_of.clear();
    // At the limit the listener stays in the set with no events asked for, so that it is always
    // entry 0. With slots 0 and 2 in use, slot_entry holds 1 and 2 for them, first_peer is 3 and
    // the peers follow from there.
    fds.push_back({listener_, static_cast<short>(peers_.size() < kMaxPeers ? POLLIN : 0), 0});
    int slot_entry[ZANHPAS_MAX_SERVERS];
    for (int i = 0; i < static_cast<int>(ZANHPAS_MAX_SERVERS); ++i) {
      const zanhpas_server_slot& slot = slots_[i];
      slot_entry[i] = -1;
      if (slot.stage == zanhpas_slot_stage::Free) continue;
      // The end of a connection started without waiting is reported as writable, whether it
      // succeeded or failed.
      short events = slot.stage == zanhpas_slot_stage::Connecting ? POLLOUT : POLLIN;
      if (!slot.out.empty()) events |= POLLOUT;
      slot_entry[i] = static_cast<int>(fds.size());
      fds.push_back({slot.fd, events, 0});
    }
    const size_t first_peer = fds.size();
    for (auto& peer : peers_) {
      short events = peer.answered ? 0 : POLLIN;
      if (!peer.out.empty()) events |= POLLOUT;
      fds.push_back({peer.fd, events, 0});
      // These pointers hold for the pass: peers are removed only after all have been served, and
      // Accept adds new ones last.
      peer_of.push_back(&peer);
    }
    const uint64_t deadline = NextDeadline();
    const uint64_t now = GetTickCount64();
    // With a deadline of 12000 and a clock of 9500 poll waits 2500 ms; a deadline already past
    // gives 0, and none at all gives -1, an endless wait. No deadline lies more than 10 s ahead,
    // so the cast cannot overflow.
    const int timeout = deadline == UINT64_MAX ? -1 : deadline <= now ? 0 : static_cast<int>(deadline - now);
    // An interrupted wait carries on with no events, so that deadlines are still checked.
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) continue;

    for (int i = 0; i < static_cast<int>(ZANHPAS_MAX_SERVERS); ++i) {
      const short revents = slot_entry[i] < 0 ? 0 : fds[slot_entry[i]].revents;
      if (slots_[i].stage == zanhpas_slot_stage::Registered) {
        // A kept server connection that becomes readable means that the server has ended.
        if (revents == 0) continue;
        Line("ZAN Server \"%s\" (PID %d) on %d terminated\n", zan_text(slots_[i].info.name).c_str(),
             static_cast<int>(slots_[i].info.pid), i);
        ResetSlot(i);
      } else if (slots_[i].stage != zanhpas_slot_stage::Free) {
        AdvanceRegistration(i, revents);
      }
    }
    // Peers without events are served too, since ServePeer is also where their deadline is
    // enforced. A terminate request ends the round at once.
    for (size_t k = 0; k < peer_of.size() && !terminate_; ++k) ServePeer(*peer_of[k], fds[first_peer + k].revents);
    // A negative descriptor is the mark of a finished peer; the code relies on zan_close_socket
    // leaving one behind.
    peers_.remove_if([](const zanhpas_request_peer& peer) { return peer.fd < 0; });
    if (!terminate_ && (fds[0].revents & POLLIN)) Accept();
  }
  // Answers still waiting in a peer's output are dropped on termination.
  for (auto& peer : peers_) zan_close_socket(peer.fd);
  peers_.clear();
  return 0;
}

// Must agree with the limits that AdvanceRegistration and ServePeer apply: a later value here
// would let a stalled connection outlive its time. Registered slots have no deadline, so an idle
// broker sleeps until something happens.
uint64_t ZanHub::NextDeadline() const {
  uint64_t deadline = UINT64_MAX;
  for (const auto& slot : slots_) {
    if (slot.stage != zanhpas_slot_stage::Free && slot.stage != zanhpas_slot_stage::Registered)
      deadline = std::min(deadline, slot.step_ms + kWaitMs);
  }
  for (const auto& peer : peers_) deadline = std::min(deadline, PeerDeadline(peer));
  return deadline;
}

void ZanHub::Accept() {
  // `taken` bounds the work of one call separately, because a peer whose welcome fails is removed
  // again and does not raise the list's size.
  for (size_t taken = 0; peers_.size() < kMaxPeers && taken < kMaxPeers; ++taken) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The usual way out: the listener does not block, so an empty backlog ends the loop here.
    if (fd < 0) return;
    zanhpas_request_peer& peer = peers_.emplace_back();
    peer.fd = fd;
    peer.accepted_ms = GetTickCount64();
    // Looked up while the peer waits for the welcome, so its socket is still there to be found.
    peer.owner = zan_peer_owner_of(fd, &peer.owner_uid);
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    zan_welcome_packet welcome;
    welcome.type = ZANHPAS_PKT_WELCOME;
    welcome.info = own_info_;
    const size_t n = zan_encode_welcome(welcome, buf, sizeof buf);
    if (!peer.out.Send(fd, buf, n)) {
      Line("Warning - Client Crashed during connection.\n");
      zan_close_socket(peer.fd);
      peers_.pop_back();
    }
  }
}

// Output goes first, then input, then the closing of an answered peer, and last the deadline. A
// peer whose answer leaves at once is thus closed in the same call that read its request.
void ZanHub::ServePeer(zanhpas_request_peer& peer, short revents) {
  const auto crashed = [&] {
    Line("Warning - Client Crashed during connection.\n");
    zan_close_socket(peer.fd);
  };
  if ((revents & POLLOUT) && !peer.out.Flush(peer.fd)) return crashed();
  // A hang-up also goes through the receive, so a request that arrived whole before the peer
  // closed its end is still handled.
  if (!peer.answered && (revents & (POLLIN | POLLHUP | POLLERR))) {
    switch (zan_receive_some(peer.fd, peer.buf, peer.have, peer.first_byte_ms)) {
      case zan_receive_result::Failed:
        return crashed();
      case zan_receive_result::Whole:
        HandleRequest(peer);
        break;
      case zan_receive_result::Partial:
        break;
    }
  }
  // HandleRequest may have closed the connection already.
  if (peer.fd < 0) return;
  if (peer.answered && peer.out.empty()) {
    zan_close_socket(peer.fd);
  } else if (GetTickCount64() >= PeerDeadline(peer)) {
    crashed();
  }
}

// Takes one whole packet and leaves the peer either answered or closed, so no peer gets a second
// request. The helpers return false for a packet they cannot decode, which falls through to the
// rejection at the end.
void ZanHub::HandleRequest(zanhpas_request_peer& peer) {
  const uint8_t* buf = peer.buf;
  const size_t len = zan_packet_size(buf);
  zan_packet_header h;
  // A header that cannot be decoded becomes an unknown type, so the ownership check below still
  // runs and the switch rejects it.
  if (!zan_decode_header(buf, len, h)) h.type = ZAN_PKT_UNKNOWN;
  zan_word_packet word;
  if (peer.owner != zan_peer_owner::Own) {
    // The broker serves its own user only: another user's server would take this user's
    // clients, another user's client would use this user's probes or end the broker.
    const char* what = h.type == ZANHPAS_PKT_REGISTER_SERVER ? "registration"
                       : h.type == ZANHPAS_PKT_TERMINATE     ? "terminate request"
                       : h.type == ZANHPAS_PKT_START_SERVER  ? "server start request"
                       : h.type == ZANHPAS_PKT_GET_SERVERS   ? "server list request"
                                                             : "request";
    Refused(what, zan_peer_owner_text(peer.owner, peer.owner_uid));
    zan_close_socket(peer.fd);
    return;
  }
  switch (h.type) {
    case ZANHPAS_PKT_REGISTER_SERVER:
      // The request connection has done its part; the server may close its end at once.
      zan_close_socket(peer.fd);
      // The packet lies in the peer's own buffer, which outlives the closed socket because the
      // peer is removed only after the round.
      Register(buf, len);
      return;
    case ZANHPAS_PKT_GET_SERVERS:
      if (SendServerList(peer, buf, len)) return;
      break;
    case ZANHPAS_PKT_START_SERVER:
      if (StartServer(peer, buf, len)) return;
      break;
    case ZANHPAS_PKT_TERMINATE:
      // The right type is not enough; the packet must carry the guard word too. It names no
      // client, so the log shows the last one that asked for a list or a start.
      if (zan_decode_word_packet(buf, len, ZANHPAS_PKT_TERMINATE, word) && word.word == ZANHPAS_TERMINATE_GUARD) {
        Line("ZAN Client \"%s\" (PID %d) requested ZANHPAS to terminate\n", last_client_name_.c_str(),
             static_cast<int>(last_client_pid_));
        zan_close_socket(peer.fd);
        terminate_ = true;
        return;
      }
      break;
    default:
      break;
  }
  Line("Warning - Unknown client -> rejected\n");
  zan_close_socket(peer.fd);
}

// Takes the first free slot and starts the broker's own connection to the server; the result is
// only logged, as the requester's connection is closed by now. The host in the packet is replaced,
// since only local servers are served.
void ZanHub::Register(const uint8_t* packet, size_t len) {
  zanhpas_register reg;
  if (!zanhpas_decode_register(packet, len, reg)) {
    Line("Warning - Unknown client -> rejected\n");
    return;
  }
  zan_set_text(reg.info.host, "localhost");
  int index = 0;
  while (index < static_cast<int>(ZANHPAS_MAX_SERVERS) && slots_[index].stage != zanhpas_slot_stage::Free) ++index;
  if (index == static_cast<int>(ZANHPAS_MAX_SERVERS)) {
    Line("Warning - Too many ZAN Servers -> ignored\n");
    return;
  }
  const zan_error_word error = ConnectServer(index, reg);
  if (error != 0) EndRegistration(index, error);
}

zan_error_word ZanHub::ConnectServer(int index, const zanhpas_register& reg) {
  // The slot is taken from here on; the steps that follow run from the loop, each bounded.
  zanhpas_server_slot& slot = slots_[index];
  // Reset before filling, and filled before anything can fail: EndRegistration logs the name and
  // PID from the slot. An error return leaves the slot in Connecting without a connection, so the
  // caller must end the registration before the next poll.
  ResetSlot(index);
  slot.info = reg.info;
  slot.stage = zanhpas_slot_stage::Connecting;
  slot.step_ms = GetTickCount64();
  sockaddr_in addr{};
  const std::string port_text = zan_text(reg.info.port);
  if (zan_resolve_address("127.0.0.1", port_text.c_str(), &addr) != 0 || addr.sin_port == 0) return ZAN_ERR_NO_SERVER;
  slot.fd = ConnectWithoutWait(addr);
  return slot.fd < 0 ? ZAN_ERR_NO_SERVER : 0;
}

// Moves one slot along Connecting, Welcome, Reply and Registered; a failure at any step frees it.
// It is called in each pass, with or without events, because the time limit is checked at its end.
void ZanHub::AdvanceRegistration(int index, short revents) {
  zanhpas_server_slot& slot = slots_[index];
  const uint64_t now = GetTickCount64();
  if (slot.stage == zanhpas_slot_stage::Connecting && revents != 0) {
    int so_error = 0;
    socklen_t size = sizeof so_error;
    // Writable alone does not mean connected: a refused connection is reported the same way, and
    // only SO_ERROR tells them apart.
    if (getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &so_error, &size) != 0 || so_error != 0)
      return EndRegistration(index, ZAN_ERR_NO_SERVER);
    if (!zan_tune_socket(slot.fd)) return EndRegistration(index, ZAN_ERR_CONNECTION);
    // The port the registration names must be held by this user's server.
    uint32_t uid = 0;
    if (const zan_peer_owner owner = zan_peer_owner_of(slot.fd, &uid); owner != zan_peer_owner::Own) {
      Refused("registration", "a server port held by " + zan_peer_owner_text(owner, uid));
      return ResetSlot(index);
    }
    slot.stage = zanhpas_slot_stage::Welcome;
    // The time starts anew for each step, so steps of 9 s each pass although the registration
    // takes 27 s in all.
    slot.step_ms = now;
    return;
  }
  if ((revents & POLLOUT) && !slot.out.Flush(slot.fd)) return EndRegistration(index, ZAN_ERR_CONNECTION);
  if (slot.stage != zanhpas_slot_stage::Connecting && (revents & (POLLIN | POLLHUP | POLLERR))) {
    switch (zan_receive_some(slot.fd, slot.buf, slot.have, slot.first_byte_ms)) {
      case zan_receive_result::Failed:
        return EndRegistration(index, ZAN_ERR_CONNECTION);
      case zan_receive_result::Partial:
        break;
      case zan_receive_result::Whole: {
        const size_t len = zan_packet_size(slot.buf);
        // Makes room for the next packet; the bytes of this one stay in slot.buf and are decoded
        // below with the length taken before.
        slot.have = 0;
        if (slot.stage == zanhpas_slot_stage::Welcome) {
          zan_welcome_packet welcome;
          if (!zan_decode_welcome(slot.buf, len, welcome) || welcome.type != ZAN_PKTSC_WELCOME ||
              welcome.marker != ZAN_BYTE_ORDER_MARKER)
            return EndRegistration(index, ZAN_ERR_CONNECTION);
          // The server that answers on the port must be the one that registered. A different name
          // or PID means that another server holds the port.
          if (zan_text(welcome.info.name) != zan_text(slot.info.name) || welcome.info.pid != slot.info.pid)
            return EndRegistration(index, ZAN_ERR_NO_SERVER | ZAN_ERR_CONNECTION);
          zan_client_id_request id;
          id.token = token_;
          id.client = own_client_;
          uint8_t buf[ZAN_MAX_PACKET_SIZE];
          const size_t n = zan_encode_client_id(id, buf, sizeof buf);
          if (!slot.out.Send(slot.fd, buf, n)) return EndRegistration(index, ZAN_ERR_CONNECTION);
          slot.stage = zanhpas_slot_stage::Reply;
          slot.step_ms = now;
          return;
        }
        zan_word_packet reply;
        if (!zan_decode_word_packet(slot.buf, len, ZAN_PKTSC_CLIENT_ID, reply))
          return EndRegistration(index, ZAN_ERR_CONNECTION);
        slot.connection = reply.connection;
        // A server that reports itself as locked still registers: a word with only that bit
        // becomes 0, while any other bit ends the registration.
        const zan_error_word error = reply.word & ~ZAN_ERR_SERVER_LOCKED;
        if (error != 0) return EndRegistration(index, error);
        // From here on the broker sends nothing and expects nothing on this connection, and the
        // slot appears in the list of running servers.
        slot.stage = zanhpas_slot_stage::Registered;
        slot.out.Clear();
        Line("ZAN Server \"%s\" (PID %d) on %d\n", zan_text(slot.info.name).c_str(), static_cast<int>(slot.info.pid),
             index);
        return;
      }
    }
  }
  // Each step (the connection taken, the welcome whole, the reply whole) has 10 s.
  if (now - slot.step_ms >= static_cast<uint64_t>(kWaitMs))
    EndRegistration(index, ZAN_ERR_TIMEOUT | ZAN_ERR_CONNECTION);
}

void ZanHub::EndRegistration(int index, zan_error_word error) {
  // One server that cannot be reached costs its own registration only.
  Line("Warning - ZAN Server \"%s\" (PID %d) not registered: %s\n", zan_text(slots_[index].info.name).c_str(),
       static_cast<int>(slots_[index].info.pid), zan_error_text(error).c_str());
  ResetSlot(index);
}

// Sends one entry per server, each with the total count and a flag on the last: three servers give
// count 3 with flags 0, 0, 1. Any selector other than the running one lists the program table
// instead.
bool ZanHub::SendServerList(zanhpas_request_peer& peer, const uint8_t* packet, size_t len) {
  zanhpas_get_servers request;
  if (!zanhpas_decode_get_servers(packet, len, request)) return false;
  std::vector<const zan_server_info*> list;
  if (request.selector == ZANHPAS_SELECT_RUNNING) {
    for (const auto& slot : slots_)
      if (slot.stage == zanhpas_slot_stage::Registered) list.push_back(&slot.info);
  } else {
    for (int i = 0; i < ids_.count; ++i) list.push_back(&ids_.entries[i].info);
  }
  uint8_t buf[ZANHPAS_SERVER_ENTRY_SIZE];
  zanhpas_server_entry entry;
  entry.count = static_cast<uint8_t>(list.size());
  bool sent = true;
  // An empty list is still answered, by a single entry with count 0 and the last flag set, so the
  // client does not wait in vain.
  if (list.empty()) {
    entry.last = 1;
    const size_t n = zanhpas_encode_server_entry(entry, buf, sizeof buf);
    sent = peer.out.Send(peer.fd, buf, n);
  }
  for (size_t i = 0; i < list.size() && sent; ++i) {
    entry.info = *list[i];
    entry.last = i + 1 == list.size() ? 1 : 0;
    const size_t n = zanhpas_encode_server_entry(entry, buf, sizeof buf);
    sent = peer.out.Send(peer.fd, buf, n);
  }
  last_client_name_ = zan_text(request.client.name);
  last_client_pid_ = request.client.pid;
  Line("ZAN Client \"%s\" (PID %d) requested ZAN Server list\n", last_client_name_.c_str(),
       static_cast<int>(last_client_pid_));
  Answered(peer, sent);
  return true;
}

// Looks the wanted name up in the program table and starts the program named there, never one
// named by the request. Result 0 says that the program was started; it enters the running list
// only after its own registration.
bool ZanHub::StartServer(zanhpas_request_peer& peer, const uint8_t* packet, size_t len) {
  zanhpas_start_server request;
  if (!zanhpas_decode_start_server(packet, len, request)) return false;
  const std::string wanted = zan_text(request.info.name);
  uint32_t result = ZAN_ERR_COMMAND_FAILED;
  for (int i = 0; i < ids_.count; ++i) {
    if (zan_text(ids_.entries[i].info.name) == wanted) {
      if (RunServer(ids_.entries[i])) result = 0;
      // Only the first entry with the name is tried, even if its start fails.
      break;
    }
  }
  uint8_t buf[ZAN_WORD_PACKET_SIZE];
  const size_t n = zan_encode_word_packet({ZANHPAS_PKT_START_RESULT, 0, result}, buf, sizeof buf);
  const bool sent = peer.out.Send(peer.fd, buf, n);
  last_client_name_ = zan_text(request.client.name);
  last_client_pid_ = request.client.pid;
  Line("ZAN Client \"%s\" (PID %d) requested IDS start\n", last_client_name_.c_str(),
       static_cast<int>(last_client_pid_));
  Answered(peer, sent);
  return true;
}

// Marks the request as done, which stops further reading and gives the answer its own 10 s.
// ServePeer does the closing.
void ZanHub::Answered(zanhpas_request_peer& peer, bool sent) {
  if (!sent) {
    Line("Warning - Client Crashed during connection.\n");
    zan_close_socket(peer.fd);
    return;
  }
  // The connection closes once the answer has left (at once, as a rule).
  peer.answered = true;
  peer.answered_ms = GetTickCount64();
}

bool ZanHub::RunServer(const zanhpas_ids_entry& entry) {
  // Only a program named in zan_hub.ids, from its own folder below the installation's server
  // folder, is ever started; the name cannot leave that folder.
  if (home_.empty() || !SafeBaseName(entry.exe)) return false;
  const std::string folder = home_ + "/servers/" + entry.exe;
  // With home "/opt/zan" and the program "LOMA" this runs /opt/zan/servers/LOMA/LOMA in the folder
  // /opt/zan/servers/LOMA.
  return zan_run_program_in(folder + "/" + entry.exe, folder);
}

// Checks the configured port before anything is opened and returns the broker's result as the exit
// code. Tracing to standard output needs a ZAN_HUB_TRACE that is not empty.
int32_t zanhpas_main() {
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "zan_hub: %s\n", problem.c_str());
    return static_cast<int32_t>(ZAN_ERR_ZANHPAS);
  }
  std::FILE* diag = nullptr;
  if (const char* trace = std::getenv("ZAN_HUB_TRACE"); trace && *trace) diag = stdout;
  ZanHub hub(diag, zan_broker_port(), zan_home());
  return hub.Run();
}
