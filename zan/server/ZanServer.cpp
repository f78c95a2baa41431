#include "zan/server/ZanServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/core/NamedMutex.h"
#include "platform/core/Time.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanServerRules.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"
#include "zan/server/ZanServerTrace.h"

namespace {

// After starting the broker, how long the server waits for its port before each new try.
constexpr DWORD kBrokerStartWaitMs = 5000;
constexpr int kRegistrationRetries = 4;

const char* ErrorOrNone(const std::string& text) { return text.empty() ? "none" : text.c_str(); }

}  // namespace

void zan_fill_loma_server_info(zan_server_info& info, uint32_t device_slots) {
  info = zan_server_info{};
  zan_set_text(info.name, "LOMA");
  zan_set_text(info.vendor, ZAN_VENDOR_NAME);
  zan_set_text(info.date, ZAN_SERVER_BUILD_DATE);
  info.server_version[0] = 3;
  info.server_version[1] = 4;
  info.api_version[0] = 4;
  info.api_version[1] = 0;
  info.port_count[ZAN_PORT_DUMMY_DEVICE] = 1;
  info.port_count[ZAN_PORT_JTAG] = static_cast<uint8_t>(device_slots);
}

uint32_t zan_server_main(zan_server_info& info, CZsExecLayer& layer, const zan_server_params& params) {
  // A start that fails says why in one line on standard error, whatever the trace settings.
  const std::string program = zan_server_program(info, params);
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
    return ZAN_SERVER_NOT_REGISTERED;
  }
  platform::NamedMutex mutex(ZAN_SERVER_MUTEX);
  if (!mutex.TryLock()) {
    // A lock that cannot be used at all has said why on standard error already.
    if (mutex.Problem().empty())
      std::fprintf(stderr, "%s: another device access server is already running on this host (lock %s)\n",
                 program.c_str(), ZAN_SERVER_MUTEX);
    return ZAN_SERVER_ANOTHER_RUNNING;
  }
  // A raised priority needs privileges on this platform; without them the server runs as it is.
  setpriority(PRIO_PROCESS, 0, -10);
  const std::string name = zan_text(info.name);
  info.library_version[0] = 3;
  info.library_version[1] = 0;
  ZanServer server(info, layer, params, zan_is_installed_server(name) ? name : std::string());
  return server.Start();
}

ZanServer::ZanServer(zan_server_info& info, CZsExecLayer& layer, const zan_server_params& params,
                     std::string registration_name)
    : info_(info), layer_(layer), params_(params), registration_name_(std::move(registration_name)) {}

ZanServer::~ZanServer() {
  for (int i = 0; i < ZAN_MAX_CONNECTIONS; ++i)
    if (connections_[i]) Close(i);
  zan_close_socket(listener_);
  zan_close_socket(loopback_listener_);
}

void ZanServer::Trace(const char* format, ...) {
  if (params_.trace == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(params_.trace, format, args);
  va_end(args);
  std::fflush(params_.trace);
}

void ZanServer::Refused(const zan_connection& c, const char* what) {
  const std::string who = zan_peer_owner_text(c.owner, c.owner_uid);
  std::fprintf(stderr, "%s: %s of %s refused: this server serves only user %u\n", zan_text(info_.name).c_str(), what,
               who.c_str(), static_cast<unsigned>(geteuid()));
  Trace("%4.6f CC %02d: %s of %s refused (not this server's user)\n", Seconds(), c.index, what, who.c_str());
}

double ZanServer::Seconds() const { return static_cast<double>(zan_time_stamp()) / 1e6; }

uint32_t ZanServer::Start() {
  const bool keyed = params_.key[0] || params_.key[1] || params_.key[2] || params_.key[3];
  info_.key_required = keyed ? 1 : 0;
  info_.pid = static_cast<uint32_t>(getpid());

  if (!Listen()) {
    const std::string address = params_.listen_address.empty() ? "any" : params_.listen_address;
    std::fprintf(stderr, "%s: cannot listen on address %s: %s\n", Program().c_str(), address.c_str(),
                 std::strerror(errno));
    return ZAN_SERVER_NO_LISTENER;
  }
  zan_set_text(info_.host, "");
  const int port = zan_socket_port(listener_);
  zan_set_text(info_.port, std::to_string(port));

  uint32_t result = RegisterAtBroker();
  if (result != 0 && foreign_broker_) return result;
  if (result != 0) {
    const std::string home = zan_home();
    const unsigned broker_port = zan_broker_port();
    if (home.empty()) {
      std::fprintf(stderr, "%s: no broker answers on port %u, and ZAN_HOME is not set to start one\n",
                   Program().c_str(), broker_port);
      return result;
    }
    if (!zan_start_broker(home)) {
      std::fprintf(stderr, "%s: no broker answers on port %u, and %s/zanhpas/zan_hub could not be started\n",
                   Program().c_str(), broker_port, home.c_str());
      return result;
    }
    // The broker needs a moment to open its port; each new try waits for it, within a bound.
    for (int attempt = 0; attempt < kRegistrationRetries && result != 0; ++attempt) {
      zan_wait_for_broker(kBrokerStartWaitMs);
      result = RegisterAtBroker();
      if (foreign_broker_) return result;
    }
    if (result != 0) {
      std::fprintf(stderr, "%s: the broker started from %s/zanhpas/zan_hub did not take the registration on port %u\n",
                   Program().c_str(), home.c_str(), broker_port);
      return result;
    }
  }
  Trace("ZAN Server has host port %d\n\n", port);
  return Loop();
}

bool ZanServer::Listen() {
  return zan_open_server_listeners(params_.listen_address, listener_, loopback_listener_);
}

uint32_t ZanServer::RegisterAtBroker() {
  int fd = zan_connect_tcp("127.0.0.1", zan_broker_port());
  if (fd < 0) return ZAN_SERVER_NOT_REGISTERED;
  // A broker of another user would hand this server to its own user's clients.
  uint32_t uid = 0;
  if (const zan_peer_owner owner = zan_peer_owner_of(fd, &uid); owner != zan_peer_owner::Own) {
    std::fprintf(stderr, "%s: the broker on port %u is held by %s, not by user %u; not registered\n",
                 zan_text(info_.name).c_str(), static_cast<unsigned>(zan_broker_port()),
                 zan_peer_owner_text(owner, uid).c_str(), static_cast<unsigned>(geteuid()));
    zan_close_socket(fd);
    foreign_broker_ = true;
    return ZAN_SERVER_NOT_REGISTERED;
  }
  zan_set_receive_timeout(fd, 10000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word error = 0;
  zan_welcome_packet welcome;
  if (!zan_receive_packet(fd, buf, error) || buf[2] != ZANHPAS_PKT_WELCOME) {
    zan_close_socket(fd);
    return ZAN_SERVER_NOT_REGISTERED;
  }
  // The broker's process id names the peer whose identification may initialise the slots.
  if (zan_decode_welcome(buf, zan_packet_size(buf), welcome)) broker_pid_ = welcome.info.pid;
  zanhpas_register reg;
  reg.info = info_;
  zan_set_text(reg.name, registration_name_);
  const size_t n = zanhpas_encode_register(reg, buf, sizeof buf);
  const bool sent = zan_send_all(fd, buf, n);
  zan_close_socket(fd);
  return sent ? 0 : ZAN_SERVER_NOT_REGISTERED;
}

uint32_t ZanServer::Loop() {
  Trace("%4.6f Waiting for first ZAN Client\n\n", Seconds());
  connected_ = 0;
  const ULONGLONG registered = GetTickCount64();
  bool terminate = false;
  uint32_t result = 0;
  while (!terminate) {
    // A registration the broker never completes leaves the slots uninitialised: every client
    // would be refused. Say so and end instead of serving nothing.
    int wait = -1;
    if (!broker_identified_) {
      const ULONGLONG waited = GetTickCount64() - registered;
      if (waited >= params_.broker_timeout_ms) {
        std::fprintf(stderr, "%s: the broker did not identify itself within %u ms after the registration; ending\n",
                     Program().c_str(), params_.broker_timeout_ms);
        Trace("%4.6f ERROR broker did not identify itself within %u ms -> server ends\n", Seconds(),
              params_.broker_timeout_ms);
        result = ZAN_SERVER_NOT_REGISTERED;
        break;
      }
      wait = static_cast<int>(params_.broker_timeout_ms - waited);
    }
    const int stalled = CloseStalled();
    if (stalled >= 0 && (wait < 0 || stalled < wait)) wait = stalled;

    pollfd fds[2 + ZAN_MAX_CONNECTIONS];
    int index_of[2 + ZAN_MAX_CONNECTIONS];
    nfds_t n = 0;
    for (int i = 0; i < ZAN_MAX_CONNECTIONS; ++i) {
      if (connections_[i] == nullptr) continue;
      // A peer that has not taken its replies is not read from until it has.
      fds[n] = {connections_[i]->fd, static_cast<short>(connections_[i]->out.empty() ? POLLIN : POLLOUT), 0};
      index_of[n++] = i;
    }
    const nfds_t first_listener = n;
    for (int fd : {listener_, loopback_listener_}) {
      if (fd < 0) continue;
      fds[n] = {fd, POLLIN, 0};
      index_of[n++] = -1;
    }
    const int ready = poll(fds, n, wait);
    if (ready == 0) continue;  // a time-out: overdue packets and the broker are looked at above
    if (ready < 0) {
      Trace("ERROR select() returned %d\n", errno);
      continue;
    }
    for (nfds_t k = 0; k < first_listener && !terminate; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = index_of[k];
      zan_connection& c = *connections_[i];
      if (fds[k].events & POLLOUT) {
        // The rest of its replies, as far as the peer takes them now.
        if (!(fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) && c.out.Flush(c.fd)) continue;
        Close(i);
        continue;
      }
      Serve(i, terminate);
    }
    if (terminate) break;
    if (broker_gone_ && connected_ == 0) {
      Trace("%4.6f The broker has ended and no client is left -> server ends\n", Seconds());
      break;
    }
    for (nfds_t k = first_listener; k < n; ++k)
      if (fds[k].revents & POLLIN) Accept(fds[k].fd);
  }
  layer_.ExitSlots();
  return result;
}

namespace {

// Takes what has arrived of the connection's next packet: Partial when it has not arrived whole.
zan_receive_result ReceiveArrived(zan_connection& c) {
  for (;;) {
    const size_t had = c.have;
    const zan_receive_result got = zan_receive_some(c.fd, c.buf, c.have, c.started_ms);
    if (got != zan_receive_result::Partial || c.have == had) return got;
  }
}

}  // namespace

bool ZanServer::Serve(int i, bool& terminate) {
  zan_connection& c = *connections_[i];
  // The whole packets that have arrived wait in a ring, in order, as long as they are lists: a
  // client that sends lists without waiting for each answer has them run together. A part of a
  // packet waits for the rest without holding up the other connections, and one call serves at
  // most kMostServed packets.
  size_t head = 0, queued = 0, offered = 0, served = 0;
  bool failed = false, lists = true, grouped = false;
  const auto take = [&] {
    while (!failed && lists && queued < kReadAhead && served + queued < kMostServed) {
      const zan_receive_result got = ReceiveArrived(c);
      if (got == zan_receive_result::Partial) break;
      if (got == zan_receive_result::Failed) {
        failed = true;
        break;
      }
      const size_t slot = (head + queued++) % kReadAhead;
      std::memcpy(ahead_[slot].data(), c.buf, c.have);
      ahead_len_[slot] = c.have;
      c.have = 0;
      lists = c.buf[2] == ZAN_PKTCSD_LIST;
    }
  };
  // The queued lists not offered yet go to the execution layer, which may announce them to the
  // device; until it takes some, every queued list is offered again.
  const auto offer = [&] {
    if (!c.identified) return;
    const uint8_t* requests[kReadAhead];
    size_t lens[kReadAhead];
    size_t n = 0;
    for (size_t k = grouped ? offered : 0; k < queued; ++k) {
      const size_t slot = (head + k) % kReadAhead;
      if (ahead_[slot][2] != ZAN_PKTCSD_LIST) break;
      requests[n] = ahead_[slot].data();
      lens[n++] = ahead_len_[slot];
    }
    if (n == 0) return;
    const bool before = grouped;
    if (layer_.AnnounceLists(c.session, requests, lens, n)) grouped = true;
    if (grouped) offered = (before ? offered : 0) + n;
  };
  const auto end_group = [&] {
    if (grouped) layer_.EndLists(c.session);
    grouped = false;
    offered = 0;
  };
  take();
  while (queued > 0) {
    // Lists that arrived meanwhile join the ones announced before the next one runs.
    take();
    const uint8_t* p = ahead_[head].data();
    const size_t len = ahead_len_[head];
    if (p[2] == ZAN_PKTCSD_LIST)
      offer();
    else
      end_group();
    head = (head + 1) % kReadAhead;
    --queued;
    if (offered > 0) --offered;
    ++served;
    // Each packet is answered on its own, in the order it came.
    bool identification = false;
    const uint32_t handled = HandlePacket(c, p, len, identification, terminate);
    if (identification && handled == 0 && zan_text(c.client.name) != "ZAN Device Scanner") {
      Trace("%4.6f CC %02d: New ZAN Client \"%s\" (PID %d)\n", Seconds(), i, zan_text(c.client.name).c_str(),
            static_cast<int>(c.client.pid));
      Trace("                %d ZAN Clients connected (max. %d, one is ZANHPAS)\n\n", connected_, ZAN_MAX_CONNECTIONS);
    }
    if (handled != 0 || terminate) {
      end_group();
      // The reply to an accepted terminate request leaves before the connection closes.
      if (terminate) c.out.Drain(c.fd, static_cast<int>(params_.packet_timeout_ms));
      Close(i);
      if (terminate) Trace("%4.6f CC %02d: Termination request accepted\n", Seconds(), i);
      return false;
    }
  }
  end_group();
  if (!failed) return true;
  Close(i);
  return false;
}

int ZanServer::CloseStalled() {
  int next = -1;
  for (int i = 0; i < ZAN_MAX_CONNECTIONS; ++i) {
    zan_connection* c = connections_[i];
    if (c == nullptr) continue;
    if (!c->out.empty()) {
      // Replies wait for the peer at most as long as a packet may take to arrive.
      const int left = zan_ms_left(c->out.oldest_ms(), params_.packet_timeout_ms);
      if (left == 0) {
        Trace("%4.6f CC %02d: Replies not taken after %u ms (%zu bytes left) -> connection closed\n", Seconds(), i,
              params_.packet_timeout_ms, c->out.size());
        Close(i);
        continue;
      }
      if (next < 0 || left < next) next = left;
    }
    if (c->have == 0) continue;
    const int left = zan_ms_left(c->started_ms, params_.packet_timeout_ms);
    if (left == 0) {
      Trace("%4.6f CC %02d: Packet incomplete after %u ms (%zu of %zu bytes) -> connection closed\n", Seconds(), i,
            params_.packet_timeout_ms, c->have, c->have >= 2 ? zan_packet_size(c->buf) : size_t{0});
      Close(i);
      continue;
    }
    if (next < 0 || left < next) next = left;
  }
  return next;
}

void ZanServer::Accept(int listener) {
  int index = 0;
  while (index < ZAN_MAX_CONNECTIONS && connections_[index] != nullptr) ++index;
  sockaddr_in peer{};
  socklen_t peer_len = sizeof peer;
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
  if (fd < 0) {
    Trace("%4.6f Warning: Accept of (ZAN?) Client failed\n", Seconds());
    return;
  }
  if (index == ZAN_MAX_CONNECTIONS) {
    // Every connection index is in use: the newcomer is closed without a welcome.
    zan_close_socket(fd);
    return;
  }
  auto* c = new zan_connection;
  c->fd = fd;
  c->index = static_cast<uint8_t>(index);
  c->local_peer = zan_is_local_peer(fd);
  // Looked up while the peer waits for the welcome, so its socket is still there to be found.
  c->owner = zan_peer_owner_of(fd, &c->owner_uid);
  // The welcome goes to a socket that has taken nothing yet; every later reply goes through the
  // connection's outbox and never waits for the peer.
  zan_set_send_timeout(fd, static_cast<int>(params_.packet_timeout_ms));
  uint8_t buf[ZAN_WELCOME_SIZE];
  zan_welcome_packet welcome;
  welcome.info = info_;
  const size_t n = zan_encode_welcome(welcome, buf, sizeof buf);
  if (!zan_tune_socket(fd) || !zan_send_all(fd, buf, n)) {
    Trace("%4.6f Warning: Accept of (ZAN?) Client failed\n", Seconds());
    zan_close_socket(c->fd);
    delete c;
    return;
  }
  connections_[index] = c;
  ++connected_;
}

void ZanServer::Close(int index) {
  zan_connection* c = connections_[index];
  if (c == nullptr) return;
  if (c->identified) layer_.FreeSession(c->session);
  c->session = nullptr;
  if (c->lock_owner) params_.key[3] = 0;
  if (c->is_broker) {
    broker_connected_ = false;
    broker_gone_ = true;
  }
  c->index = ZAN_NO_CONNECTION_INDEX;
  zan_close_socket(c->fd);
  --connected_;
  if (zan_text(c->client.name) != "ZAN Device Scanner") {
    Trace("%4.6f CC %02d: Session closed\n", Seconds(), index);
    Trace("       %d ZAN Clients connected (max. %d, one is ZANHPAS)\n\n", connected_, ZAN_MAX_CONNECTIONS);
  }
  delete c;
  connections_[index] = nullptr;
}

uint32_t ZanServer::HandlePacket(zan_connection& c, size_t len, bool& identification, bool& terminate) {
  return HandlePacket(c, c.buf, len, identification, terminate);
}

uint32_t ZanServer::HandlePacket(zan_connection& c, const uint8_t* p, size_t len, bool& identification,
                                 bool& terminate) {
  identification = false;
  if (len < ZAN_PACKET_HEADER_SIZE || len > ZAN_MAX_PACKET_SIZE) return ZAN_HELPER_BAD_PACKET;
  switch (p[2]) {
    case ZAN_PKTCS_CLIENT_ID:
      identification = true;
      return IdentifyClient(c, p, len);
    case ZAN_PKTCSD_KEP_FEXEC:
      return KepFexec(c, p, len);
    case ZAN_PKTCSD_DISCONNECT_DEVICE:
      return DisconnectDevice(c, p, len);
    case ZAN_PKTCS_TERMINATE_SERVER:
      return TerminateServer(c, p, len, terminate);
    case ZAN_PKTCSD_CONNECT_TO_DEVICE:
      return ConnectToDevice(c, p, len);
    case ZAN_PKTCSD_INIT_DEVICE:
      return InitDevice(c, p, len);
    case ZAN_PKTCSD_LIST:
      return ExecuteList(c, p, len);
    default:
      return ZAN_HELPER_BAD_PACKET;
  }
}

uint32_t ZanServer::Send(zan_connection& c, const uint8_t* buf, size_t n) {
  return n != 0 && c.out.Send(c.fd, buf, n) ? 0 : ZAN_HELPER_SEND_FAILED;
}

uint32_t ZanServer::SendWord(zan_connection& c, uint8_t type, uint32_t word) {
  uint8_t buf[ZAN_WORD_PACKET_SIZE];
  return Send(c, buf, zan_encode_word_packet({type, c.index, word}, buf, sizeof buf));
}

uint32_t ZanServer::SendFatal(zan_connection& c, zan_error_word error) {
  uint8_t buf[ZAN_WORD_PACKET_SIZE];
  return Send(c, buf, zan_encode_fatal_reply(error, buf, sizeof buf));
}

uint32_t ZanServer::IdentifyClient(zan_connection& c, const uint8_t* p, size_t len) {
  zan_client_id_request id;
  if (!zan_decode_client_id(p, len, id)) return ZAN_HELPER_BAD_PACKET;
  if (!zan_peer_is_trusted(c.owner)) {
    Refused(c, "session");
    SendWord(c, ZAN_PKTSC_CLIENT_ID, ZAN_ERR_SERVER_LOCKED);
    c.out.Drain(c.fd, static_cast<int>(params_.packet_timeout_ms));
    return ZAN_HELPER_BAD_PACKET;  // the connection closes
  }
  c.client = id.client;
  // A second identification on the connection starts afresh: the earlier session, its slot
  // binding and reservations, and a lock this connection set, are released first.
  if (c.identified) {
    layer_.FreeSession(c.session);
    c.session = nullptr;
    c.identified = false;
  }
  if (c.lock_owner) {
    params_.key[3] = 0;
    c.lock_owner = false;
  }
  // The broker may claim its connection once, from the local host, with the process id it
  // showed in its welcome when the server registered.
  const bool broker = !broker_connected_ && zan_is_broker_claim(c.client, c.local_peer, broker_pid_);
  uint32_t* key = params_.key;
  bool mismatch;
  if (key[3] != 0) {
    mismatch = std::memcmp(id.key, key, sizeof id.key) != 0;
  } else {
    mismatch = id.key[0] != key[0] || id.key[1] != key[1] || id.key[2] != key[2];
    if (!mismatch && id.key[3] != 0) {
      key[3] = id.key[3];
      c.lock_owner = true;
    }
  }
  // The broker identifies itself with zero key words; its claim is checked above instead.
  if (broker) mismatch = false;
  const uint32_t sent = SendWord(c, ZAN_PKTSC_CLIENT_ID, mismatch ? ZAN_ERR_SERVER_LOCKED : 0);
  if (!mismatch) {
    if (broker) {
      c.is_broker = true;
      broker_connected_ = true;
      broker_identified_ = true;
      layer_.InitSlots();
    } else {
      c.session = layer_.NewSession(c.client, c.index);
      c.identified = true;
    }
  }
  return sent;
}

uint32_t ZanServer::ConnectToDevice(zan_connection& c, const uint8_t* p, size_t len) {
  const double start = Seconds();
  zan_connect_request req;
  if (!zan_decode_connect(p, len, req)) return ZAN_HELPER_BAD_PACKET;
  Trace("%4.6f CC %02d: connect_to_device() start\n", start, c.index);
  if (c.session == nullptr) return SendFatal(c, 0);
  zan_connect_reply reply;
  reply.connection = c.index;
  layer_.BindSession(c.session, req.port_type, req.port_index);
  if (req.map_port_only) {
    Trace("ZAN_PKTCS_CTDO_MAP_PORT_ONLY\n");
  } else {
    layer_.ConnectToDevice(c.session, req.device_sel, reply.device, reply.error);
    Trace("device_sel %d, error %s\n", req.device_sel, ErrorOrNone(zan_error_text(reply.error)));
    if (reply.error < 2 && params_.trace) zan_print_device_info(reply.device, params_.trace);
  }
  Trace("%4.6f CC %02d: connect_to_device() end (%1.3f ms)\n\n", Seconds(), c.index, (Seconds() - start) * 1000);
  uint8_t buf[ZAN_CONNECT_REPLY_SIZE];
  return Send(c, buf, zan_encode_connect_reply(reply, buf, sizeof buf));
}

uint32_t ZanServer::DisconnectDevice(zan_connection& c, const uint8_t* p, size_t len) {
  if (!zan_decode_disconnect(p, len)) return ZAN_HELPER_BAD_PACKET;
  Trace("%4.6f CC %02d: disconnect_device()\n\n", Seconds(), c.index);
  if (c.session == nullptr) return SendFatal(c, 0);
  zan_error_word error = 0;
  layer_.DisconnectDevice(c.session, error);
  if (error > 15) return SendFatal(c, error);
  return SendWord(c, ZAN_PKTDSC_DISCONNECT_DEVICE, error);
}

uint32_t ZanServer::InitDevice(zan_connection& c, const uint8_t* p, size_t len) {
  const double start = Seconds();
  zan_init_request req;
  if (!zan_decode_init(p, len, req)) return ZAN_HELPER_BAD_PACKET;
  Trace("%4.6f CC %02d: init_device() start\n", start, c.index);
  uint32_t result;
  if (c.session == nullptr) {
    result = SendFatal(c, 0);
  } else {
    // The device sees the key words as they stand from offset 8 of the request.
    uint32_t key[9] = {};
    if (req.long_key) {
      key[0] = req.key_type;
      for (int i = 0; i < 8; ++i) key[1 + i] = req.key[i];
    } else {
      for (int i = 0; i < 4; ++i) key[i] = req.key[i];
    }
    zan_error_word error = 0;
    layer_.InitDevice(c.session, req.option, key, error);
    if (params_.trace) {
      Trace("%s", zan_init_option_text(req.option).c_str());
      // Whether a key came, never its words.
      const bool wide = (req.option & ZAN_DIO_NO_DEFAULT_KEY_TYPE) != 0;
      bool given = false;
      for (int i = wide ? 1 : 0; i < (wide ? 9 : 4); ++i) given = given || key[i] != 0;
      Trace("device_key  %s%s\n", wide ? "ZAN_KEY_TYPE_256BIT " : "", given ? "given" : "none");
      Trace("error %s\n", ErrorOrNone(zan_error_text(error)));
    }
    result = error > 0xFF ? SendFatal(c, error) : SendWord(c, ZAN_PKTDSC_INIT_DEVICE, error);
  }
  Trace("%4.6f CC %02d: init_device() end (%1.3f ms)\n\n", Seconds(), c.index, (Seconds() - start) * 1000);
  return result;
}

uint32_t ZanServer::ExecuteList(zan_connection& c, const uint8_t* p, size_t len) {
  zan_list_header h;
  if (!zan_decode_list_header(p, len, h)) return ZAN_HELPER_BAD_PACKET;
  if (h.control & ZAN_LIST_CONTROL_IGNORE) return 0;
  const double start = Seconds();
  Trace("%4.6f CC %02d: execute_list(list_id %d) start\n", start, c.index, h.list_id);
  uint32_t result;
  if (c.session == nullptr) {
    result = SendFatal(c, 0);
  } else {
    uint8_t reply[ZAN_MAX_PACKET_SIZE];
    zan_error_word error = 0;
    const size_t size = layer_.ExecuteList(c.session, p, len, reply, sizeof reply, error);
    if (error > 0xFF || size == 0) {
      Trace("error %s\n", ErrorOrNone(zan_error_text(error)));
      result = SendFatal(c, error);
    } else {
      if (params_.trace) {
        const uint32_t level = params_.trace_level;
        if (level >= ZAN_TRACE_ALL_LISTS || (level == ZAN_TRACE_FAILED_LISTS && error != 0))
          Trace("%s", zan_list_trace_text(p, len, reply, size).c_str());
        if (error) Trace("list error %s\n", zan_error_text(error).c_str());
      }
      reply[4] |= static_cast<uint8_t>(error);
      result = Send(c, reply, size);
    }
  }
  Trace("%4.6f CC %02d: execute_list(list_id %d) end (%1.3f ms)\n\n", Seconds(), c.index, h.list_id,
        (Seconds() - start) * 1000);
  return result;
}

uint32_t ZanServer::KepFexec(zan_connection& c, const uint8_t* p, size_t len) {
  Trace("%4.6f CC %02d: kep_fexec()\n\n", Seconds(), c.index);
  zan_fexec_request req;
  if (!zan_decode_fexec(p, len, req)) return ZAN_HELPER_BAD_PACKET;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  uint8_t* result = buf + ZAN_FEXEC_HEADER_SIZE;
  const uint32_t room = static_cast<uint32_t>(sizeof buf - ZAN_FEXEC_HEADER_SIZE);
  uint32_t length = req.capacity < room ? req.capacity : room;
  uint32_t status = 0;
  layer_.KepFexec(c.session, req.function_id, req.length, req.data, length, result, status);
  zan_fexec_reply reply;
  reply.connection = c.index;
  reply.status = status;
  if (length > req.capacity || length > room) {
    reply.error = ZAN_ERR_SERVER_CORE;
    length = 0;
  }
  reply.length = length;
  reply.data = result;
  return Send(c, buf, zan_encode_fexec_reply(reply, buf, sizeof buf));
}

uint32_t ZanServer::TerminateServer(zan_connection& c, const uint8_t* p, size_t len, bool& terminate) {
  zan_word_packet req;
  if (!zan_decode_word_packet(p, len, ZAN_PKTCS_TERMINATE_SERVER, req)) return ZAN_HELPER_BAD_PACKET;
  if (!zan_peer_is_trusted(c.owner)) Refused(c, "terminate request");
  Trace("%4.6f CC %02d: terminate_server()", Seconds(), c.index);
  // Only the broker's connection or a client of this user on the local host may end the server,
  // and only while no third connection is open.
  const bool allowed =
      (c.is_broker || c.local_peer) && c.owner == zan_peer_owner::Own && connected_ <= 2;
  Trace(allowed ? " success\n\n" : " failed\n\n");
  const uint32_t sent = SendWord(c, ZAN_PKTSC_TERMINATE_SERVER, allowed ? 0 : ZAN_ERR_COMMAND_FAILED);
  if (allowed && sent == 0) terminate = true;
  return sent;
}
