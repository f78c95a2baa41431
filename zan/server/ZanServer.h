// The device access server's network side: start-up with the single-instance lock, the
// listener, registration with the broker (starting it when absent), and the one-thread loop
// over the listener and up to 32 client connections with the packet handlers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zan/common/ZanConnectionIo.h"
#include "zan/common/ZanServerRules.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanProtocol.h"
#include "zan/server/ZsExecLayer.h"

// Result codes of the start-up (the program's exit code before zan_exit_status).
constexpr uint32_t ZAN_SERVER_ANOTHER_RUNNING = 0xFFFFFFFFu;
constexpr uint32_t ZAN_SERVER_NO_LISTENER = 0xEEEE0001u;
constexpr uint32_t ZAN_SERVER_NOT_REGISTERED = 0xD5CC0DA5u;
// Result codes of the helpers and handlers; any nonzero result closes the connection.
constexpr uint32_t ZAN_HELPER_ACCEPT_FAILED = 0xD5CC0001u;
constexpr uint32_t ZAN_HELPER_SOCKET_OPTION = 0xD5CC0002u;
constexpr uint32_t ZAN_HELPER_SEND_FAILED = 0xD5CC0003u;
constexpr uint32_t ZAN_HELPER_BAD_PACKET = 0xD5CC0004u;

constexpr int ZAN_MAX_CONNECTIONS = 32;
// The build date the server and its device slots report.
constexpr const char* ZAN_SERVER_BUILD_DATE = "Aug 12 2013";

// How much of the packet trace a server with a trace sink writes. Every level writes the
// sessions, the requests with their details and errors; the transactions of a list are written
// at level 2 only for a list that reports an error, at level 3 for every list.
constexpr uint32_t ZAN_TRACE_REQUESTS = 1;
constexpr uint32_t ZAN_TRACE_FAILED_LISTS = 2;
constexpr uint32_t ZAN_TRACE_ALL_LISTS = 3;

// How long a started packet may take to arrive whole (and a reply to leave) before the server
// closes that connection; the broker bounds its peers the same way.
constexpr uint32_t ZAN_DEFAULT_PACKET_TIMEOUT_MS = 10000;
// How long the server waits, after registering, for the broker to connect back and identify
// itself (the broker may spend two of its 10 s waits on each registration before ours).
constexpr uint32_t ZAN_DEFAULT_BROKER_TIMEOUT_MS = 30000;

// What the program entry hands to the server.
struct zan_server_params {
  uint32_t key[4] = {};                      // server key; all zero: no key required
  // The interface to listen on: "any" or 0.0.0.0 for every interface, else an address. The
  // server listens on the loopback interface as well, where the broker connects back.
  std::string listen_address = "127.0.0.1";
  std::FILE* trace = nullptr;                // trace sink, none by default
  uint32_t trace_level = ZAN_TRACE_ALL_LISTS;  // 1..3, with a trace sink
  uint32_t packet_timeout_ms = ZAN_DEFAULT_PACKET_TIMEOUT_MS;
  uint32_t broker_timeout_ms = ZAN_DEFAULT_BROKER_TIMEOUT_MS;
  // The program's name in its lines on standard error; empty: the server's name.
  std::string program;
};

// The name a server's lines on standard error begin with: the parameters' program, else the
// server's name.
inline std::string zan_server_program(const zan_server_info& info, const zan_server_params& params) {
  return params.program.empty() ? zan_text(info.name) : params.program;
}

// One client connection.
struct zan_connection {
  int fd = -1;
  uint8_t buf[ZAN_MAX_PACKET_SIZE] = {};
  zan_client_info client;
  uint8_t index = ZAN_NO_CONNECTION_INDEX;
  bool lock_owner = false;
  bool identified = false;
  bool local_peer = false;  // the peer is on the local host
  // Who holds the peer's socket: another user's peer (or one whose owner cannot be told) is
  // refused a session and a terminate.
  zan_peer_owner owner = zan_peer_owner::Unknown;
  uint32_t owner_uid = 0;
  bool is_broker = false;   // the registered broker's connection
  zan_session* session = nullptr;
  // The packet being received: bytes in `buf` so far, and when its first byte arrived.
  size_t have = 0;
  uint64_t started_ms = 0;
  // The replies the peer has not taken yet; the loop reads no further packet until it has.
  zan_outbox out;
};

class ZanServer {
 public:
  ZanServer(zan_server_info& info, CZsExecLayer& layer, const zan_server_params& params, std::string registration_name);
  ZanServer(const ZanServer&) = delete;
  ZanServer& operator=(const ZanServer&) = delete;
  ~ZanServer();

  // Listens, registers with the broker and serves until a terminate request is accepted.
  // Returns 0, ZAN_SERVER_NO_LISTENER or ZAN_SERVER_NOT_REGISTERED (also when the broker does
  // not identify itself in time after the registration).
  uint32_t Start();

  // Runs the handler of the packet in the connection's buffer (`len` bytes as received); a
  // nonzero result closes the connection. The loop calls it for every packet it receives.
  uint32_t HandlePacket(zan_connection& c, size_t len, bool& identification, bool& terminate);
  // The same for the packet at `p`.
  uint32_t HandlePacket(zan_connection& c, const uint8_t* p, size_t len, bool& identification, bool& terminate);

 private:
  uint32_t RegisterAtBroker();
  // Opens the listener on the configured address and, when that is not reachable as
  // 127.0.0.1, a second one on the loopback interface with the same port.
  bool Listen();
  // Serves until a terminate request is accepted (0) or the broker fails to identify itself
  // (ZAN_SERVER_NOT_REGISTERED).
  uint32_t Loop();
  void Accept(int listener);
  void Close(int index);
  // Closes the connections whose started packet is overdue or whose replies have waited past
  // the packet bound; returns the milliseconds until the next one is due (-1: none).
  int CloseStalled();
  // Receives and handles what has arrived on connection `i`; false when it was closed.
  bool Serve(int i, bool& terminate);
  uint32_t IdentifyClient(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t ConnectToDevice(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t DisconnectDevice(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t InitDevice(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t ExecuteList(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t KepFexec(zan_connection& c, const uint8_t* p, size_t len);
  uint32_t TerminateServer(zan_connection& c, const uint8_t* p, size_t len, bool& terminate);
  uint32_t Send(zan_connection& c, const uint8_t* buf, size_t n);
  uint32_t SendWord(zan_connection& c, uint8_t type, uint32_t word);
  uint32_t SendFatal(zan_connection& c, zan_error_word error);
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A request of a peer that is not this user's: one line in the trace and on standard error.
  void Refused(const zan_connection& c, const char* what);
  double Seconds() const;
  // The name the server's lines on standard error begin with.
  std::string Program() const { return zan_server_program(info_, params_); }

  zan_server_info& info_;
  CZsExecLayer& layer_;
  zan_server_params params_;
  std::string registration_name_;
  int listener_ = -1;
  int loopback_listener_ = -1;  // -1 when the configured listener takes loopback connections
  zan_connection* connections_[ZAN_MAX_CONNECTIONS] = {};
  uint16_t connected_ = 0;
  uint32_t broker_pid_ = 0;
  bool broker_connected_ = false;
  bool foreign_broker_ = false;  // the broker's port is held by another user
  bool broker_identified_ = false;  // the slots were initialised by the broker's identification
  // The broker's connection has ended: no broker lists this server any more, so it ends once its
  // last client has gone (a later run's broker starts a server of its own, which needs the probe).
  bool broker_gone_ = false;
  // The packets of one connection that wait to be handled, in order: at most kReadAhead at a
  // time and kMostServed in one turn of the connection.
  static constexpr size_t kReadAhead = 8;
  static constexpr size_t kMostServed = 64;
  std::array<std::array<uint8_t, ZAN_MAX_PACKET_SIZE>, kReadAhead> ahead_{};
  size_t ahead_len_[kReadAhead] = {};
};

// The whole server run: takes the single-instance lock (ZAN_SERVER_ANOTHER_RUNNING when another
// server holds it), raises the priority where allowed, chooses the registration name, and runs
// the server. Frees nothing it was handed.
uint32_t zan_server_main(zan_server_info& info, CZsExecLayer& layer, const zan_server_params& params);

// Fills the server-information block every build of the server starts from.
void zan_fill_loma_server_info(zan_server_info& info, uint32_t device_slots);
