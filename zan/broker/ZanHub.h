// The broker of the device access family (zan_hub, the ZANHPAS): it keeps the list of running
// device access servers, lists them and the servers it can start, starts servers on request
// and ends on a guarded terminate request. One thread serves every connection from one poll
// loop: a packet is taken as far as it has arrived and an answer handed to the socket as far as
// it takes it, so a peer that drips, stalls or idles holds up no other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "zan/common/ZanConnectionIo.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanProtocol.h"

// One line of zan_hub.ids: a server the broker can start.
struct zanhpas_ids_entry {
  char exe[64] = {};  // executable base name, NUL-terminated
  zan_server_info info;
};

// The startable servers of a zan_hub.ids file, in file order, at most 16.
struct zanhpas_ids_table {
  zanhpas_ids_entry entries[ZANHPAS_MAX_SERVERS];
  int count = 0;
};

// Reads a zan_hub.ids file into `table`; a missing file leaves it empty.
void zanhpas_read_ids_file(const std::string& path, zanhpas_ids_table& table);
// Parses one line of the file; false when it holds no entry.
bool zanhpas_parse_ids_line(const char* line, zanhpas_ids_entry& entry);

// Where a slot stands: free, on one of the steps of a registration's back connection, or
// registered (its kept connection becoming readable means that the server has ended).
enum class zanhpas_slot_stage { Free, Connecting, Welcome, Reply, Registered };

// A server slot: the connection to the server, its registered description and, while the
// registration runs, the packet being received and the identification still to be sent.
struct zanhpas_server_slot {
  int fd = -1;
  zan_server_info info;
  uint8_t connection = ZAN_NO_CONNECTION_INDEX;
  zanhpas_slot_stage stage = zanhpas_slot_stage::Free;
  uint64_t step_ms = 0;  // when the current registration step began
  uint8_t buf[ZAN_MAX_PACKET_SIZE] = {};
  size_t have = 0;
  uint64_t first_byte_ms = 0;
  zan_outbox out;
};

// An accepted request connection: the welcome and the answer on their way out, the request
// packet as far as it has arrived.
struct zanhpas_request_peer {
  int fd = -1;
  uint64_t accepted_ms = 0;
  uint8_t buf[ZAN_MAX_PACKET_SIZE] = {};
  size_t have = 0;
  uint64_t first_byte_ms = 0;
  zan_outbox out;
  bool answered = false;  // closes once the answer has left
  uint64_t answered_ms = 0;
  // Who holds the peer's socket (looked up at the accept): only this user's peers are served.
  zan_peer_owner owner = zan_peer_owner::Unknown;
  uint32_t owner_uid = 0;
};

class ZanHub {
 public:
  // `diag` receives the broker's diagnostic lines (none when null). `port` is the TCP port on
  // 127.0.0.1; `home` the installation root (empty when ZAN_HOME is missing).
  ZanHub(std::FILE* diag, uint16_t port, std::string home);
  ZanHub(const ZanHub&) = delete;
  ZanHub& operator=(const ZanHub&) = delete;
  ~ZanHub();

  // The whole run: single-instance lock, port probe, listener, start-up and the loop. Returns
  // the broker's result: 0 after a terminate request, -1 when another broker holds the lock,
  // 512 (ZANHPAS) when the port is in use or cannot be opened.
  int32_t Run();

 private:
  int32_t Start();
  int32_t Loop();
  void ResetSlot(int index);
  void FillOwnBlocks();
  void Accept();
  void ServePeer(zanhpas_request_peer& peer, short revents);
  void HandleRequest(zanhpas_request_peer& peer);
  void Register(const uint8_t* packet, size_t len);
  zan_error_word ConnectServer(int index, const zanhpas_register& reg);
  void AdvanceRegistration(int index, short revents);
  void EndRegistration(int index, zan_error_word error);
  uint64_t NextDeadline() const;
  bool SendServerList(zanhpas_request_peer& peer, const uint8_t* packet, size_t len);
  bool StartServer(zanhpas_request_peer& peer, const uint8_t* packet, size_t len);
  void Answered(zanhpas_request_peer& peer, bool sent);
  bool RunServer(const zanhpas_ids_entry& entry);
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A request of a peer that is not this user's: one line in the diagnostics and on standard error.
  void Refused(const char* what, const std::string& who);

  std::FILE* diag_;
  uint16_t port_;
  std::string home_;
  int listener_ = -1;
  zanhpas_server_slot slots_[ZANHPAS_MAX_SERVERS];
  std::list<zanhpas_request_peer> peers_;
  zanhpas_ids_table ids_;
  zan_server_info own_info_;
  zan_client_info own_client_;
  uint32_t token_ = 0;
  bool terminate_ = false;
  std::string last_client_name_;
  uint32_t last_client_pid_ = 0;
};

// The program's entry: runs the broker with ZAN_HOME, ZAN_HUB_PORT and, when ZAN_HUB_TRACE is
// set, diagnostics on standard output. Returns the broker's result.
int32_t zanhpas_main();
