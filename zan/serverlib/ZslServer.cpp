#include "zan/serverlib/ZslServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "zan/common/ZanConnectionIo.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanServerRules.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"
#include "zan/serverlib/ZslDummyDevice.h"
#include "zan/serverlib/ZslRequestPath.h"

namespace {

constexpr uint8_t kNone = ZAN_NO_CONNECTION_INDEX;
constexpr int kConnectionIndices = 64;
// How long the registration with the broker may wait for each packet.
constexpr int kPacketTimeoutMs = 10000;
// How long each retry of the registration waits for a starting broker's port.
constexpr uint32_t kBrokerStartWaitMs = 5000;
constexpr int kRegistrationRetries = 4;
constexpr const char* kScannerName = "ZAN Device Scanner";
constexpr const char* kNotConnected = "NotConnected";
// The flag byte of a channel fatal error (no device error of the port).
constexpr uint8_t kRefusedChannelFlag = 0x10;

// The connection index table, shared by every client connection of the process: connection
// index -> client connection index (255 = free), and the cursor of the last index handed out.
std::atomic<uint8_t> g_index_table[kConnectionIndices];
std::mutex g_index_mutex;
uint8_t g_index_cursor = kConnectionIndices - 1;
std::once_flag g_index_once;

void InitIndexTable() {
  std::call_once(g_index_once, [] {
    for (auto& entry : g_index_table) entry = kNone;
  });
}

// Gives out the first free connection index after the cursor, cyclically; kNone when all 64
// are taken.
uint8_t AllocateIndex(uint8_t client_connection) {
  std::lock_guard<std::mutex> lock(g_index_mutex);
  for (int step = 1; step <= kConnectionIndices; ++step) {
    const uint8_t index = static_cast<uint8_t>((g_index_cursor + step) % kConnectionIndices);
    if (g_index_table[index] != kNone) continue;
    g_index_table[index] = client_connection;
    g_index_cursor = index;
    return index;
  }
  return kNone;
}

void FreeIndex(uint8_t index) {
  if (index < kConnectionIndices) g_index_table[index] = kNone;
}

zan_client_info NotConnectedClient() {
  zan_client_info c;
  zan_set_text(c.name, kNotConnected);
  zan_set_text(c.vendor, "NoName");
  zan_set_text(c.date, "Jul 14 1789");
  return c;
}

}  // namespace

// ---- State ---------------------------------------------------------------------------------

struct ZslDeviceRecord {
  int state = 1;  // 1 not connected, 2 connected, 3 initialized
  zan_device_info info;
  uint32_t key[4] = {};
  bool key_valid = false;
  uint32_t reset_count = 0;
  uint32_t init_count = 0;
  uint32_t users = 0;
  bool hard_reset = false;

  ZslDeviceRecord() { info.id0 = info.id1 = ZAN_NO_ID_REGISTER; }
};

struct ZslSlot;

struct ZslConnection {
  int fd = -1;
  std::atomic<int> state{0};  // 0 free, 1 welcomed, 2 identified, 3 closed (its device port not yet told)
  uint32_t received = 0;
  std::atomic<uint32_t> sent{0};
  uint8_t buf[ZAN_MAX_PACKET_SIZE] = {};
  zan_client_info client = NotConnectedClient();
  std::atomic<ZslSlot*> slot{nullptr};
  std::atomic<uint8_t> index{kNone};  // connection index
  uint8_t number = 0;                 // client connection index
  std::atomic<uint32_t> seen_resets{0};
  std::atomic<uint32_t> seen_inits{0};
  // Requests of this connection at its slot's worker, of this session (new with every accept):
  // the connection is not read from while one is there.
  std::atomic<int> in_work{0};
  std::atomic<uint32_t> session{0};
  // A closed connection's end went to its slot's worker (main loop only).
  bool close_posted = false;
  bool initialized = false;
  uint8_t initialized_sel = kNone;
  bool lock_holder = false;
  bool local_peer = false;
  // Who holds the peer's socket: another user's peer (or one whose owner cannot be told) is
  // refused a session and a terminate.
  zan_peer_owner owner = zan_peer_owner::Unknown;
  uint32_t owner_uid = 0;
  bool is_broker = false;
  // The packet being assembled in `buf` (main loop only): bytes so far, when its first came.
  size_t have = 0;
  uint64_t started_ms = 0;
  std::mutex send_mutex;
  // Under send_mutex: the replies the peer has not taken yet, and whether a reply was lost
  // because the socket failed or the peer left too many untaken.
  zan_outbox out;
  bool send_failed = false;
};

struct ZslSlot {
  ZslSlot(zan_server_state& server, uint32_t queue_size) : server(server), queue(queue_size) {}
  zan_server_state& server;
  uint8_t port_type = 0;
  uint8_t instance = 0;
  zan_port_executor* executor = nullptr;
  ZslRequestQueue queue;
  std::unique_ptr<ZslRequestLayer> layer;
  // The records are touched by the main loop and by reply routing on other threads; the mutex
  // is taken last and held only briefly.
  std::mutex records_mutex;
  ZslDeviceRecord records[ZSL_DEVICE_SELECTIONS];
  std::atomic<uint8_t> selection[kConnectionIndices];

  ZslDeviceRecord* RecordOf(uint8_t index) {
    if (index >= kConnectionIndices) return nullptr;
    const uint8_t sel = selection[index];
    return sel < ZSL_DEVICE_SELECTIONS ? &records[sel] : nullptr;
  }
  void ResetRecords() {
    std::lock_guard<std::mutex> lock(records_mutex);
    for (auto& r : records) r = ZslDeviceRecord{};
  }

  // The slot's worker: the device requests that wait for their reply (lists, connect, init, the
  // end of a connection's use of the port), and the submits of queued requests, run on it in
  // arrival order, so that a device that is slow or never answers holds none of the main loop.
  // A job is a list packet or a step of a connection's session; an empty one submits what is
  // queued.
  struct Job {
    std::vector<uint8_t> packet;
    std::function<void()> run;
    uint8_t number = 0;
    uint32_t session = 0;
  };
  ~ZslSlot() { StopWorker(); }
  std::mutex jobs_mutex;
  std::condition_variable jobs_cv;
  std::deque<Job> jobs;
  bool jobs_stop = false;
  std::thread worker;
  void Post(Job job) {
    {
      std::lock_guard<std::mutex> lock(jobs_mutex);
      jobs.push_back(std::move(job));
    }
    jobs_cv.notify_one();
  }
  // Takes out the waiting lists of a connection index (not one that runs).
  std::vector<Job> DropJobs(uint8_t index) {
    std::lock_guard<std::mutex> lock(jobs_mutex);
    std::vector<Job> dropped;
    std::erase_if(jobs, [&](Job& job) {
      if (job.run || job.packet.empty() || job.packet[3] != index) return false;
      dropped.push_back(std::move(job));
      return true;
    });
    return dropped;
  }
  // Ends the worker after the request it runs.
  void StopWorker() {
    {
      std::lock_guard<std::mutex> lock(jobs_mutex);
      jobs_stop = true;
    }
    jobs_cv.notify_all();
    if (worker.joinable()) worker.join();
  }
};

struct zan_server_state {
  zan_server_buffer buffer;
  zan_server_info& info = buffer.info;
  uint32_t key[4] = {};
  std::mutex key_mutex;
  uint32_t queue_size = 0;
  std::FILE* log = nullptr;
  std::string command_line;
  int listener = -1;
  int loopback_listener = -1;
  int wake = -1;  // eventfd that zan_server_stop writes
  std::vector<std::unique_ptr<ZslSlot>> slots;
  std::array<ZslConnection, ZSL_MAX_CLIENT_CONNECTIONS> connections;
  int connected = 0;
  std::atomic<int> run_state{0};
  std::atomic<bool> stop{false};
  ZslEvent loop_ended;
  std::atomic<bool> loop_running{false};
  uint32_t broker_pid = 0;  // of the broker this server registered with
  zan_port_executor* dummy_executor = nullptr;
  std::vector<zan_port_executor*> owned;  // every executor, freed once at the end

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  zan_error_word Start();
  zan_error_word CreateSlots();
  zan_error_word RegisterOnce();
  zan_error_word Register();
  void Loop();
  void FreeSlots();
  void Accept(int fd);
  zan_error_word Handle(ZslConnection& c, size_t size, bool& identified_now, bool& terminate);
  // Closes the connections whose started packet or untaken replies are past the packet bound,
  // and those whose replies were lost; the milliseconds until the next bound ends (-1: none).
  int CloseOverdue();
  // Logs the end of a connection's session and closes it.
  void Drop(ZslConnection& c);
  // Closes a connection's socket at once; its port learns of the end on the slot's worker once
  // nothing of the connection runs there (EndClosed), and the connection is free after that.
  void Close(ZslConnection& c);
  void EndClosed();
  void Free(ZslConnection& c);
  // Makes the loop look at the connections again (a reply is waiting, or was lost).
  void Wake();
  bool Send(ZslConnection& c, const uint8_t* packet, size_t n);
  bool SendWord(ZslConnection& c, uint8_t type, uint32_t word);

  zan_error_word ClientId(ZslConnection& c, size_t len);
  zan_error_word Connect(ZslConnection& c, size_t len);
  void ConnectThroughSlot(ZslSlot& slot, ZslConnection& c, const uint8_t* packet);
  zan_error_word Init(ZslConnection& c, size_t len);
  void InitDevice(ZslSlot& slot, ZslConnection& c, const uint8_t* packet);
  zan_error_word Disconnect(ZslConnection& c, size_t len);
  zan_error_word Terminate(ZslConnection& c, size_t len, bool& terminate);
  zan_error_word DeviceRequest(ZslConnection& c, size_t len);
  zan_error_word InitThroughSlot(ZslSlot& slot, uint8_t index, const uint32_t key[4], uint32_t option);
  void Release(ZslConnection& c);
  // The executor forgets a connection index: its queued requests, reservations and channel.
  void Forget(ZslSlot& slot, uint8_t index);
  void SlotFailed(ZslSlot& slot, zan_error_word error);
  // Hands a connection's request (its packet of `len` bytes), or a step of its session, to the
  // slot's worker; the connection is not read from until it has run.
  void PostRequest(ZslSlot& slot, ZslConnection& c, size_t len);
  void PostStep(ZslSlot& slot, ZslConnection& c, std::function<void()> step);
  // A reply of a step on a worker: one that cannot leave closes the connection, as on the loop.
  void SendFromWorker(ZslConnection& c, const uint8_t* packet, size_t n);
  // The slot worker's loop, and the end of a request there (run or dropped).
  void Work(ZslSlot& slot);
  void JobDone(const ZslSlot::Job& job);

  // Reply routing of a slot (any thread).
  void Route(ZslSlot& slot, const uint8_t* reply);
  void SendRouted(ZslSlot& slot, ZslConnection& c, const uint8_t* reply);
  void FatalToSlot(ZslSlot& slot, zan_error_word error);
  // A request of a peer that is not this user's: one line in the log and on standard error.
  void Refused(const ZslConnection& c, const char* what);
};

void zan_server_state::Refused(const ZslConnection& c, const char* what) {
  const std::string who = zan_peer_owner_text(c.owner, c.owner_uid);
  Log("Warning: %s of %s refused (not this server's user)\n", what, who.c_str());
  std::fprintf(stderr, "%s: %s of %s refused: this server serves only user %u\n", zan_text(info.name).c_str(), what,
               who.c_str(), static_cast<unsigned>(geteuid()));
}

void zan_server_state::Log(const char* format, ...) {
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(log, format, args);
  va_end(args);
  std::fflush(log);
}

// ---- Start ---------------------------------------------------------------------------------

zan_error_word zan_server_state::CreateSlots() {
  // Port counts: an entry without instances must give neither a type nor executors.
  for (size_t type = 0; type < ZAN_NUM_PORT_TYPES; ++type) {
    zan_port_table_entry& e = buffer.ports[type];
    if (e.instances == 0) {
      if (e.port_type != 0 || e.executors != nullptr) return ZAN_ERR_PARAMETER;
      continue;
    }
    e.port_type = static_cast<uint32_t>(type);
    info.port_count[type] = e.instances;
  }
  int total = 0;
  for (const auto& e : buffer.ports)
    if (e.executors) total += e.instances;
  if (total == 0 || total > ZSL_MAX_PORT_INSTANCES) return ZAN_ERR_PARAMETER;
  for (size_t type = 0; type < ZAN_NUM_PORT_TYPES; ++type) {
    const zan_port_table_entry& e = buffer.ports[type];
    if (!e.executors) continue;
    for (uint8_t i = 0; i < e.instances; ++i) {
      if (e.executors[i] == nullptr) return ZAN_ERR_PARAMETER;
      auto slot = std::make_unique<ZslSlot>(*this, queue_size);
      ZslSlot* s = slot.get();
      s->port_type = static_cast<uint8_t>(type);
      s->instance = i;
      s->executor = e.executors[i];
      for (auto& sel : s->selection) sel = kNone;
      s->layer = std::make_unique<ZslRequestLayer>(s->queue, [this, s](const uint8_t* reply) { Route(*s, reply); });
      s->layer->SetExecutor(s->executor);
      zan_error_word error = 0;
      s->executor->bind(
          s->executor, [](void* ctx) { return static_cast<ZslSlot*>(ctx)->layer->Fetch(); },
          [](void* ctx, const uint8_t* reply) { static_cast<ZslSlot*>(ctx)->layer->Deliver(reply); },
          [](void* ctx, zan_error_word word) { static_cast<ZslSlot*>(ctx)->layer->ErrorNotify(word); }, s, &error);
      s->executor->reset(s->executor);
      try {
        s->worker = std::thread([this, s] { Work(*s); });
      } catch (const std::system_error&) {
        return ZAN_ERR_SERVER_CORE;
      }
      slots.push_back(std::move(slot));
    }
  }
  return 0;
}

zan_error_word zan_server_state::Start() {
  info.library_version[0] = ZSL_LIBRARY_VERSION_MAJOR;
  info.library_version[1] = ZSL_LIBRARY_VERSION_MINOR;
  info.reserved = 0;
  std::memset(info.port_count, 0, sizeof info.port_count);
  // The DummyDevice joins as port type 1 unless the server brings one or asks for none.
  if (!buffer.no_dummy_device && buffer.ports[ZAN_PORT_DUMMY_DEVICE].instances == 0) {
    dummy_executor = zan_port_executor_new(zsl_dummy_device_new(buffer.dummy_device_date.c_str(), queue_size != 0), -1, 1);
    buffer.ports[ZAN_PORT_DUMMY_DEVICE].instances = 1;
    buffer.ports[ZAN_PORT_DUMMY_DEVICE].executors = &dummy_executor;
  }
  // The library frees every executor handed to it, also when the start fails.
  for (const auto& e : buffer.ports)
    if (e.instances && e.executors)
      for (uint8_t i = 0; i < e.instances; ++i)
        if (e.executors[i]) owned.push_back(e.executors[i]);
  zan_error_word error = CreateSlots();
  if (error) return error;
  {
    std::lock_guard<std::mutex> lock(key_mutex);
    info.key_required = (key[0] | key[1] | key[2] | key[3]) ? 1 : 0;
  }
  // Other interfaces than the local host are served only to clients that know the password.
  if (!zan_is_loopback_address(buffer.listen_address) && !info.key_required) return ZAN_ERR_PARAMETER;
  for (uint8_t i = 0; i < ZSL_MAX_CLIENT_CONNECTIONS; ++i) connections[i].number = i;
  InitIndexTable();
  info.pid = static_cast<uint32_t>(getpid());
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || !zan_open_server_listeners(buffer.listen_address, listener, loopback_listener))
    return ZAN_ERR_NO_SERVER;
  const int port = zan_socket_port(listener);
  zan_set_text(info.port, port < 0 ? std::string() : std::to_string(port));
  if (port < 0) return ZAN_ERR_CONNECTION;
  return Register();
}

// ---- Registration --------------------------------------------------------------------------

std::string zsl_registration_name(const char* command_line, const std::string& folder, const std::string& home,
                                  bool anonymous) {
  if (anonymous || command_line == nullptr) return {};
  std::string text = zsl_program_name(command_line);
  const size_t exe = text.find(".exe");
  if (exe != std::string::npos) text.erase(exe);
  if (text.empty() || text.size() > 64) return {};
  return zan_is_installed_folder(folder, home, text) ? text : std::string();
}

std::string zsl_program_name(const char* command_line) {
  std::string text = command_line ? command_line : "";
  if (!text.empty() && text[0] == '"') {
    text.erase(0, 1);
    text = text.substr(0, text.find('"'));
  } else {
    text = text.substr(0, text.find(' '));
  }
  const size_t slash = text.find_last_of("\\/");
  if (slash != std::string::npos) text.erase(0, slash + 1);
  return text;
}

zan_error_word zan_server_state::RegisterOnce() {
  zan_set_text(info.host, "(ZAN Client will know)");
  int fd = zan_connect_tcp("127.0.0.1", zan_broker_port());
  if (fd < 0) return ZAN_ERR_ZANHPAS;
  // A broker of another user would hand this server to its own user's clients.
  uint32_t uid = 0;
  if (const zan_peer_owner owner = zan_peer_owner_of(fd, &uid); owner != zan_peer_owner::Own) {
    zan_close_socket(fd);
    const std::string who = zan_peer_owner_text(owner, uid);
    Log("The broker on port %u is held by %s, not by this server's user -> not registered\n",
        static_cast<unsigned>(zan_broker_port()), who.c_str());
    std::fprintf(stderr, "%s: the broker on port %u is held by %s, not by user %u; not registered\n",
                 zan_text(info.name).c_str(), static_cast<unsigned>(zan_broker_port()), who.c_str(),
                 static_cast<unsigned>(geteuid()));
    return ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
  }
  zan_set_receive_timeout(fd, kPacketTimeoutMs);
  zan_set_send_timeout(fd, kPacketTimeoutMs);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word error = 0;
  zan_welcome_packet welcome;
  if (!zan_receive_packet(fd, buf, error)) {
    zan_close_socket(fd);
    return error;
  }
  if (buf[2] != ZANHPAS_PKT_WELCOME || !zan_decode_welcome(buf, zan_packet_size(buf), welcome)) {
    zan_close_socket(fd);
    return ZAN_ERR_CONNECTION | ZAN_ERR_ZANHPAS;
  }
  // The broker connects back as a client with the process id of its welcome.
  broker_pid = welcome.info.pid;
  char cwd[4096];
  const std::string folder = getcwd(cwd, sizeof cwd) ? cwd : "";
  zanhpas_register reg;
  reg.info = info;
  zan_set_text(reg.name,
               zsl_registration_name(command_line.c_str(), folder, zan_home(), buffer.anonymous_registration != 0));
  const size_t n = zanhpas_encode_register(reg, buf, sizeof buf);
  const bool sent = zan_send_all(fd, buf, n);
  zan_close_socket(fd);
  // A registration that did not leave is not one.
  return sent ? 0 : ZAN_ERR_CONNECTION | ZAN_ERR_ZANHPAS;
}

zan_error_word zan_server_state::Register() {
  zan_error_word error = RegisterOnce();
  if (error == 0) {
    Log("NOTE: Will not record interaction with ZAN Device Scanner tool\n\n");
    Log("ZAN Server has host port %s\n", zan_text(info.port).c_str());
    return 0;
  }
  if (error != ZAN_ERR_ZANHPAS) {
    Log("Fatal server init error 0x%8.8X\n", error);
    return error;
  }
  // The log file is the server's own; a start that fails also says why on standard error.
  std::string program = zsl_program_name(command_line.c_str());
  if (program.empty()) program = zan_text(info.name);
  const unsigned port = zan_broker_port();
  const std::string home = zan_home();
  if (home.empty()) {
    Log("Fatal error: ZAN_HOME environment variable undefined\n");
    std::fprintf(stderr, "%s: no broker answers on port %u, and ZAN_HOME is not set to start one\n", program.c_str(),
                 port);
    return ZAN_ERR_ZANHPAS;
  }
  zan_start_broker(home);
  for (int attempt = 0; attempt < kRegistrationRetries; ++attempt) {
    // A broker that was just started needs a moment to open its port.
    zan_wait_for_broker(kBrokerStartWaitMs);
    error = RegisterOnce();
    if (error == 0) {
      Log("ZAN Server has host port %s\n", zan_text(info.port).c_str());
      return 0;
    }
  }
  std::fprintf(stderr, "%s: no broker answers on port %u, and none could be started from %s/zanhpas/zan_hub\n",
               program.c_str(), port, home.c_str());
  return error;
}

// ---- Main loop -----------------------------------------------------------------------------

void zan_server_state::Loop() {
  Log("Waiting for first ZAN Client\n");
  run_state = ZSL_STATE_RUNNING;
  bool end = false;
  while (!end && !stop) {
    EndClosed();
    const int wait = CloseOverdue();
    pollfd fds[3 + ZSL_MAX_CLIENT_CONNECTIONS];
    int owner[3 + ZSL_MAX_CLIENT_CONNECTIONS];
    nfds_t n = 0;
    fds[n] = {wake, POLLIN, 0};
    owner[n++] = -2;
    for (int fd : {listener, loopback_listener})
      if (fd >= 0) {
        fds[n] = {fd, POLLIN, 0};
        owner[n++] = -1;
      }
    for (auto& c : connections)
      if (c.state == 1 || c.state == 2) {
        short events = POLLIN;
        {
          // A peer that has not taken its replies is not read from until it has; the broker's
          // connection is watched for its end all the same.
          std::lock_guard<std::mutex> lock(c.send_mutex);
          if (!c.out.empty()) events = c.is_broker ? POLLIN | POLLOUT : POLLOUT;
          // Nor one whose request is still at its slot's worker (only its end is seen).
          else if (c.in_work > 0 && !c.is_broker) events = 0;
        }
        fds[n] = {c.fd, events, 0};
        owner[n++] = c.number;
      }
    const int ready = poll(fds, n, wait);
    if (ready == 0) continue;  // a bound ended: looked at above
    if (ready < 0) {
      Log("ERROR select() returned %d\n", errno);
      if (errno != EINTR) usleep(10000);  // a broken set must not spin
      continue;
    }
    if (stop) break;
    if (fds[0].revents) {
      uint64_t count;
      if (read(wake, &count, sizeof count) < 0) count = 0;
    }
    for (nfds_t k = 0; k < n && !end; ++k) {
      if (owner[k] < 0 || fds[k].revents == 0) continue;
      ZslConnection& c = connections[static_cast<size_t>(owner[k])];
      bool terminate = false;
      bool identified_now = false;
      zan_error_word error = 0;
      if (fds[k].revents & POLLOUT) {
        std::lock_guard<std::mutex> lock(c.send_mutex);
        if (!c.out.Flush(c.fd)) error = ZAN_ERR_CONNECTION;
      }
      const bool readable = (fds[k].events & POLLIN) && (fds[k].revents & (POLLIN | POLLHUP | POLLERR));
      if (error == 0 && readable) {
        if (c.is_broker && c.state == 2) {
          // The broker's connection says something or ends: the broker is gone, the server ends.
          terminate = true;
        } else {
          // Only a whole packet is handled; a part of one waits for the rest without holding up
          // the other connections.
          const zan_receive_result got = zan_receive_some(c.fd, c.buf, c.have, c.started_ms);
          if (got == zan_receive_result::Partial) continue;
          const size_t size = c.have;
          c.have = 0;
          error = got == zan_receive_result::Whole ? Handle(c, size, identified_now, terminate) : ZAN_ERR_CONNECTION;
        }
      } else if (error == 0 && (fds[k].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        error = ZAN_ERR_CONNECTION;  // a peer that took no replies is gone
      }
      const bool scanner = zan_text(c.client.name) == kScannerName;
      if (identified_now && !scanner) {
        Log("CC %02d: New ZAN Client \"%s\" (PID %d)\n", c.number, zan_text(c.client.name).c_str(),
            static_cast<int>(c.client.pid));
        Log("       %d ZAN Clients connected (max. %d, one is ZANHPAS)\n\n", connected, ZSL_MAX_CLIENT_CONNECTIONS);
      }
      if (error == 0 && !terminate) continue;
      if (terminate) {
        // The reply to an accepted terminate request leaves before the connection closes.
        std::lock_guard<std::mutex> lock(c.send_mutex);
        c.out.Drain(c.fd, static_cast<int>(buffer.packet_timeout_ms));
      }
      Drop(c);
      if (terminate) {
        Log("CC %02d: Termination request accepted\n", c.number);
        end = true;
      }
    }
    if (end) break;
    for (nfds_t k = 0; k < n; ++k)
      if (owner[k] == -1 && (fds[k].revents & POLLIN)) Accept(fds[k].fd);
  }
  run_state = ZSL_STATE_ENDED;
  FreeSlots();
}

int zan_server_state::CloseOverdue() {
  const uint32_t bound = buffer.packet_timeout_ms;
  int next = -1;
  for (auto& c : connections) {
    if (c.state != 1 && c.state != 2) continue;
    int left = -1;
    if (c.have != 0) {
      left = zan_ms_left(c.started_ms, bound);
      if (left == 0) {
        Log("CC %02d: Packet incomplete after %u ms (%zu of %zu bytes) -> connection closed\n", c.number, bound, c.have,
            c.have >= 2 ? zan_packet_size(c.buf) : size_t{0});
        Drop(c);
        continue;
      }
    }
    bool lost;
    int out_left = -1;
    size_t untaken = 0;
    {
      std::lock_guard<std::mutex> lock(c.send_mutex);
      lost = c.send_failed;
      if (!c.out.empty()) {
        out_left = zan_ms_left(c.out.oldest_ms(), bound);
        untaken = c.out.size();
      }
    }
    if (lost || out_left == 0) {
      if (lost)
        Log("CC %02d: Replies lost -> connection closed\n", c.number);
      else
        Log("CC %02d: Replies not taken after %u ms (%zu bytes left) -> connection closed\n", c.number, bound, untaken);
      Drop(c);
      continue;
    }
    if (out_left > 0 && (left < 0 || out_left < left)) left = out_left;
    if (left > 0 && (next < 0 || left < next)) next = left;
  }
  return next;
}

void zan_server_state::Drop(ZslConnection& c) {
  const bool scanner = zan_text(c.client.name) == kScannerName;
  --connected;
  if (c.state == 2 && !scanner) {
    Log("CC %02d: Session closed (%u bytes received, %u sent)\n", c.number, c.received, c.sent.load());
    Log("       %d ZAN Clients connected (max. %d, one is ZANHPAS)\n\n", connected, ZSL_MAX_CLIENT_CONNECTIONS);
  } else if (c.state == 1) {
    Log("CC %02d: Session \"Ping by ZAN Client\" closed\n", c.number);
  }
  Close(c);
}

void zan_server_state::Wake() {
  const uint64_t one = 1;
  if (wake >= 0 && write(wake, &one, sizeof one) < 0) return;  // a full counter wakes the loop as well
}

void zan_server_state::FreeSlots() {
  for (auto& slot : slots) slot->StopWorker();
  for (zan_port_executor* e : owned) e->free(e, 0);
  owned.clear();
  slots.clear();
}

void zan_server_state::Accept(int listen_fd) {
  ZslConnection* free_connection = nullptr;
  for (auto& c : connections)
    if (c.state == 0) {
      free_connection = &c;
      break;
    }
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    Log("Warning: Accept of (ZAN?) Client failed (%08X)\n", ZAN_ERR_CONNECTION);
    return;
  }
  if (free_connection == nullptr) {
    zan_close_socket(fd);  // all 32 client connections are taken
    return;
  }
  ZslConnection& c = *free_connection;
  ++c.session;
  c.in_work = 0;
  c.received = 0;
  c.sent = 0;
  c.client = NotConnectedClient();
  c.slot = nullptr;
  c.index = kNone;
  c.seen_resets = 0;
  c.seen_inits = 0;
  c.initialized = false;
  c.initialized_sel = kNone;
  c.lock_holder = false;
  c.close_posted = false;
  c.is_broker = false;
  c.local_peer = zan_is_local_peer(fd);
  // Looked up while the peer waits for the welcome, so its socket is still there to be found.
  c.owner = zan_peer_owner_of(fd, &c.owner_uid);
  c.have = 0;
  zan_tune_socket(fd);
  // The welcome goes to a socket that has taken nothing yet; every later reply goes through the
  // connection's outbox and never waits.
  zan_set_send_timeout(fd, static_cast<int>(buffer.packet_timeout_ms));
  uint8_t buf[ZAN_WELCOME_SIZE];
  zan_welcome_packet welcome;
  welcome.info = info;
  const size_t n = zan_encode_welcome(welcome, buf, sizeof buf);
  if (!zan_send_all(fd, buf, n)) {
    Log("Warning: Accept of (ZAN?) Client failed (%08X)\n", ZAN_ERR_CONNECTION);
    zan_close_socket(fd);
    return;
  }
  c.sent = static_cast<uint32_t>(n);
  c.fd = fd;
  c.state = 1;
  connected = 0;
  for (const auto& other : connections)
    if (other.state == 1 || other.state == 2) ++connected;
}

void zan_server_state::Close(ZslConnection& c) {
  {
    std::lock_guard<std::mutex> lock(c.send_mutex);
    if (c.lock_holder) {
      std::lock_guard<std::mutex> key_lock(key_mutex);
      key[3] = 0;
    }
    c.lock_holder = false;
    c.state = 3;
    c.is_broker = false;
    c.have = 0;
    c.out.Clear();
    c.send_failed = false;
    zan_close_socket(c.fd);
  }
  c.close_posted = false;
  // Its lists that wait at the worker do not run.
  ZslSlot* slot = c.slot;
  if (slot != nullptr && c.index < kConnectionIndices)
    for (const ZslSlot::Job& job : slot->DropJobs(c.index)) JobDone(job);
  EndClosed();
}

void zan_server_state::EndClosed() {
  for (auto& c : connections) {
    if (c.state != 3 || c.close_posted || c.in_work > 0) continue;
    c.close_posted = true;
    ZslSlot* slot = c.slot;
    if (slot == nullptr) {
      Free(c);
      continue;
    }
    // A connection that never initialized its device still leaves its reservations and channel.
    // The step counts as no request of the connection (which is free, and may be taken again,
    // once it has run).
    ZslConnection* closed = &c;
    slot->Post({{},
                [this, closed, slot] {
                  if (closed->initialized)
                    Release(*closed);
                  else
                    Forget(*slot, closed->index);
                  Free(*closed);
                },
                kNone,
                0});
  }
}

void zan_server_state::Free(ZslConnection& c) {
  {
    std::lock_guard<std::mutex> lock(c.send_mutex);
    const uint8_t index = c.index;
    if (index < kConnectionIndices && g_index_table[index] == c.number) FreeIndex(index);
    c.index = kNone;
    c.slot = nullptr;
    c.initialized = false;
    c.initialized_sel = kNone;
    c.state = 0;
  }
  Wake();
}

bool zan_server_state::Send(ZslConnection& c, const uint8_t* packet, size_t n) {
  std::lock_guard<std::mutex> lock(c.send_mutex);
  if (n == 0 || c.fd < 0 || c.send_failed || !c.out.Send(c.fd, packet, n)) return false;
  c.sent += static_cast<uint32_t>(n);
  return true;
}

bool zan_server_state::SendWord(ZslConnection& c, uint8_t type, uint32_t word) {
  uint8_t buf[ZAN_WORD_PACKET_SIZE];
  return Send(c, buf, zan_encode_word_packet({type, c.index, word}, buf, sizeof buf));
}

zan_error_word zan_server_state::Handle(ZslConnection& c, size_t size, bool& identified_now, bool& terminate) {
  if (c.state != 1 && c.state != 2) return ZAN_ERR_CONNECTION;
  if (size < ZAN_PACKET_HEADER_SIZE || size > ZAN_MAX_PACKET_SIZE) {
    c.buf[2] = ZAN_PKT_NO_PKT_IN_BUF;
    return ZAN_ERR_CONNECTION;
  }
  c.received += static_cast<uint32_t>(size);
  const uint8_t type = c.buf[2];
  // Until a client has identified itself with the server's key it may only identify itself.
  if (c.state == 1 && type != ZAN_PKTCS_CLIENT_ID) return ZAN_ERR_CONNECTION;
  switch (type) {
    case ZAN_PKTCS_CLIENT_ID: {
      const bool was_identified = c.state == 2;
      const zan_error_word error = ClientId(c, size);
      identified_now = error == 0 && !was_identified && c.state == 2;
      return error;
    }
    case ZAN_PKTCSD_DISCONNECT_DEVICE:
      return Disconnect(c, size);
    case ZAN_PKTCS_TERMINATE_SERVER:
      return Terminate(c, size, terminate);
    case ZAN_PKTCSD_CONNECT_TO_DEVICE:
      return Connect(c, size);
    case ZAN_PKTCSD_INIT_DEVICE:
      return Init(c, size);
    case ZAN_PKTCSD_LIST:
    case ZAN_PKTCSD_CHANNEL_INSTALL:
    case ZAN_PKTCSD_CHANNEL_SEND_MSG:
    case ZAN_PKTCSD_CHANNEL_FLUSH:
    case ZAN_PKTCSD_CHANNEL_REQUEST_MSG:
    case ZAN_PKTCSD_CHANNEL_CLOSE:
      return DeviceRequest(c, size);
    default:
      return ZAN_ERR_CONNECTION;
  }
}

// ---- Client requests -----------------------------------------------------------------------

zan_error_word zan_server_state::ClientId(ZslConnection& c, size_t len) {
  zan_client_id_request id;
  if (len != ZAN_CLIENT_ID_REQUEST_SIZE || !zan_decode_client_id(c.buf, len, id)) return ZAN_ERR_CONNECTION;
  if (!zan_peer_is_trusted(c.owner)) {
    // Answered as a wrong key is: the connection stays without a session.
    Refused(c, "session");
    return SendWord(c, ZAN_PKTSC_CLIENT_ID, ZAN_ERR_SERVER_LOCKED) ? 0 : ZAN_ERR_CONNECTION;
  }
  c.client = id.client;
  zan_error_word error = 0;
  bool broker_connected = false;
  for (const auto& other : connections)
    if (&other != &c && other.is_broker && other.state == 2) broker_connected = true;
  if (!broker_connected && zan_is_broker_claim(c.client, c.local_peer, broker_pid)) {
    // The broker identifies itself with zero key words; its claim is checked instead.
    c.is_broker = true;
  } else {
    std::lock_guard<std::mutex> lock(key_mutex);
    if (key[3] != 0) {
      if (std::memcmp(id.key, key, sizeof key) != 0) error = ZAN_ERR_SERVER_LOCKED;
    } else if (id.key[0] != key[0] || id.key[1] != key[1] || id.key[2] != key[2]) {
      error = ZAN_ERR_SERVER_LOCKED;
    } else if (id.key[3] != 0) {
      key[3] = id.key[3];
      c.lock_holder = true;
    }
  }
  if (!SendWord(c, ZAN_PKTSC_CLIENT_ID, error)) return ZAN_ERR_CONNECTION;
  if (error == 0) c.state = 2;
  return 0;
}

zan_error_word zan_server_state::Connect(ZslConnection& c, size_t len) {
  if (len != ZAN_CONNECT_REQUEST_SIZE) return ZAN_ERR_CONNECTION;
  const uint8_t port_type = c.buf[4];
  const uint8_t instance = c.buf[5];
  ZslSlot* slot = nullptr;
  for (auto& s : slots)
    if (s->port_type == port_type && s->instance == instance) slot = s.get();
  if (slot == nullptr) {
    // No such port: nothing is bound.
    zan_connect_reply reply;
    reply.connection = c.index;
    reply.error = ZAN_ERR_PORT_ACCESS;
    uint8_t buf[ZAN_CONNECT_REPLY_SIZE];
    return Send(c, buf, zan_encode_connect_reply(reply, buf, sizeof buf)) ? 0 : ZAN_ERR_CONNECTION;
  }
  auto packet = std::make_shared<std::vector<uint8_t>>(c.buf, c.buf + len);
  ZslConnection* connection = &c;
  ZslSlot* left = c.slot;
  if (left == nullptr || left == slot) {
    PostStep(*slot, c, [this, slot, connection, packet] { ConnectThroughSlot(*slot, *connection, packet->data()); });
    return 0;
  }
  // Leaving a port: the connection's reservations and channel there go, also when it never
  // initialized the device; that port's worker tells it, then the new port's worker connects.
  PostStep(*left, c, [this, left, slot, connection, packet] {
    if (connection->initialized)
      Release(*connection);
    else
      Forget(*left, connection->index);
    PostStep(*slot, *connection,
             [this, slot, connection, packet] { ConnectThroughSlot(*slot, *connection, packet->data()); });
  });
  return 0;
}

void zan_server_state::ConnectThroughSlot(ZslSlot& slot_ref, ZslConnection& c, const uint8_t* packet) {
  ZslSlot* slot = &slot_ref;
  const uint8_t sel = packet[6];
  const bool map_only = packet[7] != 0;
  zan_error_word error = 0;
  zan_device_info info;
  {
    uint8_t index = c.index;
    if (index >= kConnectionIndices || g_index_table[index] != c.number) {
      index = AllocateIndex(c.number);
      c.index = index;
    }
    c.slot = slot;
    if (index == kNone) {
      error = ZAN_ERR_SERVER_CORE;  // all 64 connection indices are taken
    } else if (!map_only) {
      slot->selection[index] = sel;
      uint8_t request[ZAN_EXEC_CONNECT_REQUEST_SIZE] = {};
      zan_encode_header({static_cast<uint16_t>(sizeof request), ZAN_PKTCSD_CONNECT_TO_DEVICE, index}, request);
      request[4] = sel;
      uint8_t reply[ZAN_MAX_PACKET_SIZE];
      error = slot->layer->Request(request, reply);
      if (error == 0 && reply[2] == ZAN_PKTDSC_CONNECT_TO_DEVICE) {
        error |= reply[4];
        zan_decode_device_info(reply + 8, info);
        if (reply[5] == 0) {
          const uint32_t id0 = info.id0, id1 = info.id1;
          info = zan_device_info{};
          info.id0 = id0;
          info.id1 = id1;
          zan_set_text(info.name, "Unknown Device");
        }
      } else if (error == 0) {
        error = ZAN_ERR_DEVICE_ACCESS;
      }
      bool reset_layer = false;
      if (sel < ZSL_DEVICE_SELECTIONS) {
        std::lock_guard<std::mutex> lock(slot->records_mutex);
        ZslDeviceRecord& rec = slot->records[sel];
        if (error & ZAN_ERR_DEVICE_RESET) {
          ++rec.reset_count;
          error &= ~ZAN_ERR_DEVICE_RESET;
        }
        if (error) {
          rec.hard_reset = false;
          reset_layer = true;
        } else if (info.id0 != rec.info.id0 || info.id1 != rec.info.id1) {
          rec.info = info;
          rec.key_valid = false;
          rec.hard_reset = false;
          reset_layer = true;
          Log("SP %02d.%02d: New device \"%.32s\" detected\n\n", slot->port_type, slot->instance,
              zan_text(info.name).c_str());
        }
        if (error) rec.state = 1;
        else if (rec.state == 1) rec.state = 2;
      }
      if (reset_layer) slot->layer->Reset();
      if (error && error != ZAN_ERR_DEVICE_ACCESS) {
        slot->selection[index] = kNone;
        FreeIndex(index);
        c.index = kNone;
      }
    }
  }
  zan_connect_reply reply;
  reply.connection = c.index;
  reply.error = error;
  reply.device = info;
  uint8_t buf[ZAN_CONNECT_REPLY_SIZE];
  SendFromWorker(c, buf, zan_encode_connect_reply(reply, buf, sizeof buf));
}

zan_error_word zan_server_state::InitThroughSlot(ZslSlot& slot, uint8_t index, const uint32_t key_words[4],
                                                uint32_t option) {
  uint8_t request[ZAN_EXEC_INIT_REQUEST_SIZE] = {};
  zan_encode_header({static_cast<uint16_t>(sizeof request), ZAN_PKTCSD_INIT_DEVICE, index}, request);
  zan_put_u32(request + 4, option);
  for (int i = 0; i < 4; ++i) zan_put_u32(request + 8 + 4 * i, key_words[i]);
  uint8_t reply[ZAN_MAX_PACKET_SIZE];
  zan_error_word error = slot.layer->Request(request, reply);
  if (error == 0) error = reply[2] == ZAN_PKTDSC_INIT_DEVICE ? reply[4] : ZAN_ERR_DEVICE_ACCESS;
  return error;
}

zan_error_word zan_server_state::Init(ZslConnection& c, size_t len) {
  // Only the 24-byte form is taken; the 44-byte form with a 256-bit key closes the connection.
  if (len != ZAN_INIT_REQUEST_SIZE || c.buf[3] != c.index) return ZAN_ERR_CONNECTION;
  ZslSlot* slot = c.slot;
  const uint8_t index = c.index;
  if (slot == nullptr || index >= kConnectionIndices)  // no device port connected: nothing runs
    return SendWord(c, ZAN_PKTDSC_INIT_DEVICE, ZAN_ERR_PORT_ACCESS) ? 0 : ZAN_ERR_CONNECTION;
  auto packet = std::make_shared<std::vector<uint8_t>>(c.buf, c.buf + len);
  ZslConnection* connection = &c;
  PostStep(*slot, c, [this, slot, connection, packet] { InitDevice(*slot, *connection, packet->data()); });
  return 0;
}

void zan_server_state::InitDevice(ZslSlot& slot_ref, ZslConnection& c, const uint8_t* packet) {
  const uint32_t option_in = zan_get_u32(packet + 4);
  uint32_t request_key[4];
  for (int i = 0; i < 4; ++i) request_key[i] = zan_get_u32(packet + 8 + 4 * i);
  zan_error_word error = 0;
  ZslSlot* slot = &slot_ref;
  const uint8_t index = c.index;
  const uint8_t sel = index < kConnectionIndices ? slot->selection[index].load() : kNone;
  if (index >= kConnectionIndices) {
    error = ZAN_ERR_PORT_ACCESS;  // no device port connected: nothing runs
  } else if (sel >= ZSL_DEVICE_SELECTIONS) {
    error = ZAN_ERR_SERVER_CORE;
  } else {
    ZslDeviceRecord& rec = slot->records[sel];
    uint32_t option = option_in;
    bool key_valid;
    uint32_t rec_key[4];
    {
      std::lock_guard<std::mutex> lock(slot->records_mutex);
      if (rec.state != 2 && rec.state != 3) error = ZAN_ERR_DEVICE_ACCESS;
      // The first user of a device resets it with the reset pin; later users attach.
      if (!error && !c.initialized && rec.users == 0) rec.hard_reset = false;
      if (option & ZAN_DIO_RESET) {
        option &= ~ZAN_DIO_RESET;
        if (!rec.hard_reset) option |= ZAN_DIO_HARD_RESET;
      }
      key_valid = rec.key_valid;
      std::memcpy(rec_key, rec.key, sizeof rec_key);
    }
    auto note_result = [&](zan_error_word& e, uint32_t used_option) {
      std::lock_guard<std::mutex> lock(slot->records_mutex);
      if (e & ZAN_ERR_DEVICE_RESET) {
        ++rec.reset_count;
        e &= ~ZAN_ERR_DEVICE_RESET;
      }
      if (used_option & ZAN_DIO_HARD_RESET) rec.hard_reset = true;
    };
    if (!error && key_valid) {
      const uint32_t zero[4] = {};
      error = InitThroughSlot(*slot, index, zero, option);
      note_result(error, option);
      if (error == ZAN_ERR_DEVICE_LOCKED && std::memcmp(request_key, rec_key, sizeof rec_key) == 0) {
        error = InitThroughSlot(*slot, index, request_key, 0);
        {
          std::lock_guard<std::mutex> lock(slot->records_mutex);
          ++rec.init_count;
        }
        note_result(error, 0);
      }
      if (error & ZAN_ERR_DEVICE_LOCKED) {
        std::lock_guard<std::mutex> lock(slot->records_mutex);
        rec.key_valid = false;
      }
    } else if (!error) {
      error = InitThroughSlot(*slot, index, request_key, option);
      const bool keyed = request_key[0] | request_key[1] | request_key[2] | request_key[3];
      if (keyed) {
        std::lock_guard<std::mutex> lock(slot->records_mutex);
        ++rec.init_count;
      }
      note_result(error, option);
      if (!error) {
        std::lock_guard<std::mutex> lock(slot->records_mutex);
        std::memcpy(rec.key, request_key, sizeof rec.key);
        rec.key_valid = true;
      }
    }
    if (!error) {
      std::lock_guard<std::mutex> lock(slot->records_mutex);
      rec.state = 3;
      // A connection counts once as a user, however often it initializes.
      if (!c.initialized) ++rec.users;
      c.initialized = true;
      c.initialized_sel = sel;
      c.seen_resets = rec.reset_count;
      c.seen_inits = rec.init_count;
    }
  }
  uint8_t buf[ZAN_WORD_PACKET_SIZE];
  SendFromWorker(c, buf, zan_encode_word_packet({ZAN_PKTDSC_INIT_DEVICE, c.index, error}, buf, sizeof buf));
}

void zan_server_state::Release(ZslConnection& c) {
  ZslSlot* slot = c.slot;
  const uint8_t index = c.index;
  const uint8_t sel = c.initialized_sel;
  c.initialized = false;
  c.initialized_sel = kNone;
  if (slot == nullptr) return;
  Forget(*slot, index);
  bool users_left = false;
  {
    std::lock_guard<std::mutex> lock(slot->records_mutex);
    if (sel < ZSL_DEVICE_SELECTIONS && slot->records[sel].users > 0) --slot->records[sel].users;
    for (const auto& rec : slot->records)
      if (rec.users) users_left = true;
  }
  if (!users_left) {
    uint8_t reply[ZAN_MAX_PACKET_SIZE];
    uint8_t request[ZAN_CLIENT_CON_CLOSED_SIZE];
    zan_encode_header({static_cast<uint16_t>(sizeof request), ZAN_PKTSD_CLIENT_CON_CLOSED, ZAN_ALL_CONNECTIONS_CLOSED},
                      request);
    slot->layer->Request(request, reply);
    slot->layer->Reset();
  }
}

void zan_server_state::Forget(ZslSlot& slot, uint8_t index) {
  if (index >= kConnectionIndices) return;
  for (const ZslSlot::Job& job : slot.DropJobs(index)) JobDone(job);
  slot.queue.Drop(index);
  uint8_t reply[ZAN_MAX_PACKET_SIZE];
  uint8_t request[ZAN_CLIENT_CON_CLOSED_SIZE];
  zan_encode_header({static_cast<uint16_t>(sizeof request), ZAN_PKTSD_CLIENT_CON_CLOSED, index}, request);
  slot.layer->Request(request, reply);
  slot.selection[index] = kNone;
}

zan_error_word zan_server_state::Disconnect(ZslConnection& c, size_t len) {
  if (len != ZAN_DISCONNECT_REQUEST_SIZE || c.buf[3] != c.index) return ZAN_ERR_CONNECTION;
  ZslSlot* slot = c.slot;
  if (!c.initialized || slot == nullptr) return SendWord(c, ZAN_PKTDSC_DISCONNECT_DEVICE, 0) ? 0 : ZAN_ERR_CONNECTION;
  ZslConnection* connection = &c;
  PostStep(*slot, c, [this, connection] {
    Release(*connection);
    uint8_t buf[ZAN_WORD_PACKET_SIZE];
    SendFromWorker(*connection, buf,
                   zan_encode_word_packet({ZAN_PKTDSC_DISCONNECT_DEVICE, connection->index, 0}, buf, sizeof buf));
  });
  return 0;
}

zan_error_word zan_server_state::Terminate(ZslConnection& c, size_t len, bool& terminate) {
  if (len != ZAN_WORD_PACKET_SIZE) return ZAN_ERR_CONNECTION;
  // Only the broker or a client of this user on the local host may end the server, and only
  // while no other client than the requester and the broker is connected.
  if (!zan_peer_is_trusted(c.owner)) Refused(c, "terminate request");
  const bool allowed = (c.is_broker || c.local_peer) && c.owner == zan_peer_owner::Own && connected <= 2;
  if (!SendWord(c, ZAN_PKTSC_TERMINATE_SERVER, allowed ? 0 : ZAN_ERR_COMMAND_FAILED)) return ZAN_ERR_CONNECTION;
  terminate = allowed;
  return 0;
}

void zan_server_state::SlotFailed(ZslSlot& slot, zan_error_word error) {
  slot.ResetRecords();
  slot.queue.Empty();
  FatalToSlot(slot, error);
}

zan_error_word zan_server_state::DeviceRequest(ZslConnection& c, size_t len) {
  const uint8_t type = c.buf[2];
  const bool list = type == ZAN_PKTCSD_LIST;
  if (list && len < ZAN_LIST_HEADER_SIZE) return ZAN_ERR_CONNECTION;
  ZslSlot* slot = c.slot;
  const uint8_t index = c.index;
  if (slot == nullptr || index >= kConnectionIndices) {
    // No device port connected: the request is refused and nothing runs.
    uint8_t buf[ZAN_WORD_PACKET_SIZE];
    return Send(c, buf, zan_encode_fatal_reply(ZAN_ERR_PORT_ACCESS, buf, sizeof buf)) ? 0 : ZAN_ERR_CONNECTION;
  }
  // The request runs, and its reply is routed, under the connection's own index.
  c.buf[3] = index;
  const uint32_t control = list ? zan_get_u32(c.buf + 8) : 0;
  if (list && control != ZAN_LIST_CONTROL_IGNORE && !(control & ZAN_LIST_CONTROL_REPORT_RESET)) {
    PostRequest(*slot, c, len);  // answered from the slot's worker
    return 0;
  }
  // Someone initialized the device with a key since this connection did: it must start again.
  {
    std::unique_lock<std::mutex> lock(slot->records_mutex);
    ZslDeviceRecord* rec = slot->RecordOf(index);
    if (rec && c.seen_inits != rec->init_count) {
      const uint32_t word = rec->reset_count > c.seen_resets ? ZAN_ERR_DEVICE_RESET | ZAN_ERR_DEVICE_LOCKED
                                                             : ZAN_ERR_DEVICE_LOCKED;
      c.seen_resets = rec->reset_count;
      lock.unlock();
      uint8_t buf[ZAN_WORD_PACKET_SIZE];
      return Send(c, buf, zan_encode_word_packet({ZAN_PKTDSC_FATAL_ERROR, ZAN_FATAL_CONNECTION_BYTE, word}, buf, sizeof buf))
                 ? 0
                 : ZAN_ERR_CONNECTION;
    }
  }
  if (list && (control & ZAN_LIST_CONTROL_IGNORE)) return 0;  // dropped unexecuted, no reply
  if (!list && !slot->queue.Exists()) {
    // Without a queue no port carries channels (the DummyDevice says so too): a channel request
    // is refused at once rather than holding up the loop for a reply that never comes.
    zan_channel_reply r;
    r.type = ZAN_PKTDSC_CHANNEL_FATAL_ERROR;
    r.connection = index;
    r.request = c.buf[2];
    r.code = ZAN_CHANNEL_ERR_DATA;
    r.flags = kRefusedChannelFlag;
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    return Send(c, buf, zan_encode_channel_reply(r, buf, sizeof buf)) ? 0 : ZAN_ERR_CONNECTION;
  }
  if (slot->queue.Exists()) {
    if (slot->queue.Enqueue(c.buf) != 0) {
      SlotFailed(*slot, ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);  // full for 2 s
      return 0;
    }
    slot->Post({});  // an executor busy elsewhere takes the request when it is free
    return 0;
  }
  // Without a queue only lists come here (channel requests were refused above).
  PostRequest(*slot, c, len);
  return 0;
}

void zan_server_state::PostRequest(ZslSlot& slot, ZslConnection& c, size_t len) {
  ++c.in_work;
  slot.Post({std::vector<uint8_t>(c.buf, c.buf + len), {}, c.number, c.session});
}

void zan_server_state::PostStep(ZslSlot& slot, ZslConnection& c, std::function<void()> step) {
  ++c.in_work;
  slot.Post({{}, std::move(step), c.number, c.session});
}

void zan_server_state::SendFromWorker(ZslConnection& c, const uint8_t* packet, size_t n) {
  if (Send(c, packet, n)) return;
  {
    std::lock_guard<std::mutex> lock(c.send_mutex);
    if (c.state != 1 && c.state != 2) return;  // closed meanwhile
    c.send_failed = true;
  }
  Wake();
}

void zan_server_state::Work(ZslSlot& slot) {
  for (;;) {
    ZslSlot::Job job;
    {
      std::unique_lock<std::mutex> lock(slot.jobs_mutex);
      slot.jobs_cv.wait(lock, [&] { return slot.jobs_stop || !slot.jobs.empty(); });
      if (slot.jobs_stop) return;
      job = std::move(slot.jobs.front());
      slot.jobs.pop_front();
    }
    if (job.run) {
      job.run();
      JobDone(job);
      continue;
    }
    if (job.packet.empty()) {
      slot.layer->Submit();
      continue;
    }
    uint8_t reply[ZAN_MAX_PACKET_SIZE];
    const zan_error_word error = slot.layer->Request(job.packet.data(), reply);
    if (error) SlotFailed(slot, error);
    else Route(slot, reply);
    JobDone(job);
  }
}

void zan_server_state::JobDone(const ZslSlot::Job& job) {
  // Its connection may be read from again.
  if (job.number < ZSL_MAX_CLIENT_CONNECTIONS) {
    ZslConnection& c = connections[job.number];
    if (c.session == job.session && c.in_work > 0) --c.in_work;
  }
  Wake();
}

// ---- Reply routing -------------------------------------------------------------------------

void zan_server_state::FatalToSlot(ZslSlot& slot, zan_error_word error) {
  uint8_t fatal[ZAN_WORD_PACKET_SIZE];
  zan_encode_fatal_reply(error, fatal, sizeof fatal);
  Route(slot, fatal);
}

void zan_server_state::Route(ZslSlot& slot, const uint8_t* reply) {
  const uint8_t type = reply[2];
  if (type == ZAN_PKTDSC_FATAL_ERROR) {
    for (auto& c : connections)
      if (c.state == 2 && c.slot == &slot) SendRouted(slot, c, reply);
    return;
  }
  const uint8_t index = reply[3];
  if (index >= kConnectionIndices) return;
  const uint8_t number = g_index_table[index];
  if (number >= ZSL_MAX_CLIENT_CONNECTIONS) return;
  ZslConnection& c = connections[number];
  if (c.slot != &slot || c.index != index) return;  // another server's, or gone meanwhile
  switch (type) {
    case ZAN_PKTDSC_LIST:
    case ZAN_PKTDSC_CHANNEL_ACK:
    case ZAN_PKTDSC_CHANNEL_RECEIVE_MSG:
    case ZAN_PKTDSC_CHANNEL_CLOSE:
    case ZAN_PKTDSC_CHANNEL_FATAL_ERROR:
      SendRouted(slot, c, reply);
      return;
    default:
      FatalToSlot(slot, ZAN_ERR_FATAL);
  }
}

void zan_server_state::SendRouted(ZslSlot& slot, ZslConnection& c, const uint8_t* reply) {
  std::lock_guard<std::mutex> lock(c.send_mutex);
  if (c.state != 2) return;
  const size_t size = zan_get_u16(reply);
  if (size < ZAN_PACKET_HEADER_SIZE || size > ZAN_MAX_PACKET_SIZE) return;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  std::memcpy(buf, reply, size);
  const uint8_t type = buf[2];
  const uint8_t index = c.index;
  {
    std::lock_guard<std::mutex> records_lock(slot.records_mutex);
    ZslDeviceRecord* rec = slot.RecordOf(index);
    const bool list = type == ZAN_PKTDSC_LIST && size >= ZAN_LIST_HEADER_SIZE;
    if ((list && (buf[4] & ZAN_ERR_DEVICE_RESET)) ||
        (type == ZAN_PKTDSC_CHANNEL_FATAL_ERROR && size >= 7 && (buf[6] & 1))) {
      if (rec) c.seen_resets = ++rec->reset_count;
    } else if (type == ZAN_PKTDSC_FATAL_ERROR) {
      buf[3] = index;
      if (index < kConnectionIndices && g_index_table[index] == c.number) FreeIndex(index);
      c.index = kNone;
    } else if (list && (zan_get_u32(buf + 8) & ZAN_LIST_CONTROL_REPORT_RESET) && rec &&
               rec->reset_count > c.seen_resets) {
      buf[4] |= ZAN_ERR_DEVICE_RESET;
      c.seen_resets = rec->reset_count;
    }
  }
  // Never waits for the peer: what it does not take now leaves when it can, or the loop closes
  // the connection once the packet bound has passed.
  if (c.send_failed) return;
  const bool waiting = !c.out.empty();
  if (!c.out.Send(c.fd, buf, size)) {
    c.send_failed = true;
    Wake();
    return;
  }
  c.sent += static_cast<uint32_t>(size);
  if (!waiting && !c.out.empty()) Wake();
}

// ---- Interface -----------------------------------------------------------------------------

zan_server_state* zan_server_new(const zan_server_buffer& buffer, const char* command_line, const uint32_t key[4],
                                 uint32_t queue_size, std::FILE* log, zan_error_word* error) {
  auto* state = new zan_server_state;
  state->buffer = buffer;
  if (key) std::memcpy(state->key, key, sizeof state->key);
  state->queue_size = queue_size;
  state->log = log;
  state->command_line = command_line ? command_line : "";
  const zan_error_word result = state->Start();
  state->run_state = result ? ZSL_STATE_START_FAILED : ZSL_STATE_STARTED;
  *error |= result;
  return state;
}

void zan_server_run(zan_server_state* state, zan_error_word* error) {
  // A server whose registration failed may still serve (unregistered); one without a listener
  // or device ports cannot.
  if (state == nullptr || state->listener < 0 || state->slots.empty() || state->run_state == ZSL_STATE_ENDED) {
    *error |= ZAN_ERR_SERVER_CORE;
    return;
  }
  state->loop_running = true;
  state->Loop();
  state->loop_running = false;
  state->loop_ended.Set();
}

void zan_server_run_threaded(zan_server_state* state, void (*exit_function)(), zan_error_word* error) {
  if (state == nullptr) {
    *error |= ZAN_ERR_SERVER_CORE;
    return;
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([state, exit_function, ended] {
      zan_error_word ignored = 0;
      zan_server_run(state, &ignored);
      zan_server_stop(state, &ignored);
      *ended = true;
      if (exit_function) exit_function();
    }).detach();
  } catch (const std::system_error&) {
    *error |= ZAN_ERR_FATAL;
    return;
  }
  // Until the loop runs (a server whose registration failed runs all the same); a loop that
  // ended without running never will.
  for (;;) {
    const int run_state = state->run_state;
    if (run_state == ZSL_STATE_RUNNING) break;
    if (run_state != ZSL_STATE_STARTED) *error |= ZAN_ERR_SERVER_CORE;
    if (*ended) return;
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void zan_server_stop(zan_server_state* state, zan_error_word* error) {
  if (state == nullptr) return;
  state->stop = true;
  if (state->wake >= 0) {
    const uint64_t one = 1;
    if (write(state->wake, &one, sizeof one) != sizeof one) *error |= ZAN_ERR_FATAL;
  }
  if (state->loop_running && !state->loop_ended.Wait(2000)) *error |= ZAN_ERR_TIMEOUT;
}

void zan_server_delete(zan_server_state* state, zan_error_word* error) {
  if (state == nullptr) return;
  zan_server_stop(state, error);
  // A loop that outlived the stop's bound still uses the state: it is freed only after it.
  while (state->loop_running) state->loop_ended.Wait(100);
  zan_close_socket(state->listener);
  zan_close_socket(state->loopback_listener);
  for (auto& c : state->connections)
    if (c.state != 0) {
      std::lock_guard<std::mutex> lock(c.send_mutex);
      c.state = 0;
      if (c.index < kConnectionIndices && g_index_table[c.index] == c.number) FreeIndex(c.index);
      zan_close_socket(c.fd);
    }
  state->FreeSlots();
  zan_close_socket(state->wake);
  delete state;
}

const zan_server_info& zan_server_get_info(const zan_server_state* state) { return state->info; }
int zan_server_run_state(const zan_server_state* state) { return state->run_state; }
