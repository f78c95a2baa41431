// Test support: the processes an end-to-end test or a benchmark runs the system against, each
// piece optional, on loopback with private folders, ports and locks, and every process it
// started ended again.
//
//   krvtest::ProcessRig rig;
//   rig.StartSimulator(board);          // krvsim on a board file (KRV_FTDI_SIM set)
//   rig.StartBroker();                  // zan_hub on a free port (ZAN_HOME, ZAN_HUB_PORT, KRV_RUNTIME_DIR)
//   rig.StartServer("LOMA");            // a device access server, listed by the broker
//   rig.LoadClient("my test");          // zan_api.so, initialised
//   rig.RegisterComponent(KRV_BIN_DIR "/krvutils.so");   // in a private registry
//   ...
//   rig.Stop();                         // also on destruction: server, broker, simulator
//
// Each Start... returns false with rig.error set when the piece does not come up. The pieces are
// usable on their own (Broker, Server, ClientLibrary, SimProcess). Needs KRV_BIN_DIR and links
// zan_common (and the component runtime when components are registered).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Process.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "zan/common/ZanHubClient.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanApi.h"
#include "zan/include/ZanHubProtocol.h"

namespace krvtest {

// A port claimed among the test programs of this user: an exclusive lock on a file named after
// the port in a shared folder, held until the claim is dropped (or the process ends). FreePort
// passes over ports another running program claimed: two programs that chose the same free port
// at once would both start a broker on it, and the one whose broker found the port taken would go
// on with the other's (its servers registered there, its clients handed the other's servers).
class PortClaim {
 public:
  PortClaim() = default;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;
  PortClaim(PortClaim&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  PortClaim& operator=(PortClaim&& other) noexcept {
    if (this != &other) {
      Drop();
      fd_ = other.fd_;
      path_ = std::move(other.path_);
      other.fd_ = -1;
    }
    return *this;
  }
  ~PortClaim() { Drop(); }

  // False when another program holds the port's claim (or the lock folder cannot be used).
  bool Take(uint16_t port) {
    Drop();
    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/krvtest-ports-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    path_ = folder + "/" + std::to_string(port);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The file is removed when the claim is dropped: a lock taken on a file removed meanwhile
    // (not the one at the path now) claims nothing.
    struct stat held, named;
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0 && fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return true;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  void Drop() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// A TCP port no socket holds right now and no other test program claimed, for a program that
// binds it later; the claim goes to `claim`, else it is held for the rest of this process. The
// port is chosen at random below the kernel's range of automatically bound ports: a port of that
// range can be taken by any outgoing connection of a test running beside this one between
// choosing it and binding it (a broker started by a server then cannot listen, and nothing
// retries). The range's own ports are the fallback when nothing lies below it.
inline uint16_t FreePort(PortClaim* claim = nullptr) {
  static std::vector<PortClaim> kept;
  PortClaim local;
  PortClaim& held = claim ? *claim : local;
  int low = 32768;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  if (!(range >> low)) low = 32768;
  constexpr int kFirst = 20000;
  static std::minstd_rand pick(static_cast<unsigned>(std::random_device{}() ^ static_cast<unsigned>(getpid())));
  for (int attempt = 0; low - kFirst > 1000 && attempt < 200; ++attempt) {
    const int port = kFirst + static_cast<int>(pick() % static_cast<unsigned>(low - kFirst));
    if (!held.Take(static_cast<uint16_t>(port))) continue;
    int fd = zan_listen_tcp("127.0.0.1", static_cast<uint16_t>(port));
    if (fd < 0) continue;
    zan_close_socket(fd);
    if (!claim) kept.push_back(std::move(local));
    return static_cast<uint16_t>(port);
  }
  held.Drop();
  int fd = zan_listen_tcp("127.0.0.1", 0);
  const int port = zan_socket_port(fd);
  zan_close_socket(fd);
  return static_cast<uint16_t>(port);
}

// The broker's short requests (zan/common): one request with its answer, is it up, end it.
inline bool BrokerRequest(uint16_t port, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>* answer) {
  return zan_hub_request(port, packet, len, answer);
}
inline bool BrokerUp(uint16_t port) { return zan_hub_answers(port); }
// The process id the broker on the port shows in its welcome; 0 when none answers.
inline uint32_t BrokerPid(uint16_t port) {
  uint32_t pid = 0;
  return zan_hub_answers(port, 5000, &pid) ? pid : 0;
}
inline bool TerminateBroker(uint16_t port, uint32_t guard = ZANHPAS_TERMINATE_GUARD) {
  return zan_hub_terminate(port, guard);
}

// The servers the broker lists (selector 1: the running ones); false when the answer is not a
// well-formed list.
inline bool BrokerList(uint16_t port, uint32_t selector, std::vector<zan_server_info>* out,
                       const char* clientName = "test rig") {
  zanhpas_get_servers request{};
  request.selector = selector;
  zan_set_text(request.client.name, clientName);
  request.client.pid = static_cast<uint32_t>(getpid());
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_get_servers(request, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  if (!BrokerRequest(port, buf, n, &answer) || answer.empty()) return false;
  out->clear();
  for (size_t i = 0; i < answer.size(); ++i) {
    zanhpas_server_entry e;
    if (!zanhpas_decode_server_entry(answer[i].data(), answer[i].size(), e)) return false;
    if (e.last != (i + 1 == answer.size() ? 1 : 0)) return false;
    if (answer.size() == 1 && e.count == 0) break;  // the empty answer
    if (e.count != answer.size()) return false;
    out->push_back(e.info);
  }
  return true;
}

// The broker's installation and its port: a private ZAN_HOME (with zanhpas/ and servers/), lock
// folder (KRV_RUNTIME_DIR) and port (ZAN_HUB_PORT), set in the environment on construction.
// Start() runs zan_hub; ProvideForServers() instead installs it where a server starts it itself.
// A broker still running at destruction is asked to end, and killed when it does not.
struct Broker {
  TempDir home;
  TempDir runtime;
  PortClaim claim;
  uint16_t port = FreePort(&claim);
  platform::Process process;
  // The environment naming this installation, put back when the broker object goes.
  std::optional<ScopedEnv> homeEnv, portEnv, runtimeEnv;

  Broker() {
    std::filesystem::create_directories(home.Path() + "/zanhpas");
    std::filesystem::create_directories(home.Path() + "/servers");
    homeEnv.emplace("ZAN_HOME", home.Path());
    portEnv.emplace("ZAN_HUB_PORT", std::to_string(port));
    runtimeEnv.emplace("KRV_RUNTIME_DIR", runtime.Path());
  }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  ~Broker() { Stop(); }

  // The chosen port can be taken between choosing and binding (by any socket of a test running
  // beside this one, outgoing ones included): a broker that ends at once gets a fresh port. The
  // broker that answers must be this one (its process id in the welcome), not a program's that
  // holds the port already.
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!process.Start(std::string(KRV_BIN_DIR) + "/zan_hub", {})) return false;
      const uint32_t own = static_cast<uint32_t>(process.Pid());
      if (WaitFor([&] { return BrokerPid(port) == own || !process.IsRunning(); }) && process.IsRunning()) return true;
      if (process.IsRunning()) return false;  // up but not answering within the bound
      port = FreePort(&claim);
      portEnv.reset();
      portEnv.emplace("ZAN_HUB_PORT", std::to_string(port));
    }
    return false;
  }
  void ProvideForServers() {
    std::filesystem::create_symlink(std::string(KRV_BIN_DIR) + "/zan_hub", home.Path() + "/zanhpas/zan_hub");
  }
  // Ends the broker this object started, or the one a server started for it, and every server
  // still running from this installation (a server the test did not end would otherwise outlive
  // the test and keep its output pipe, and with it the test runner, waiting).
  void Stop() {
    if (process.IsRunning()) {
      TerminateBroker(port);
      if (process.Wait(5000) != WAIT_OBJECT_0) process.Terminate();
    } else if (BrokerUp(port)) {
      TerminateBroker(port);
      WaitFor([&] { return !BrokerUp(port); }, 10000);
    }
    EndProcessesStartedFrom(home.Path() + "/");
  }

  // The processes whose program path (argv[0]) lies below `dir`: asked to end, killed after 5 s.
  // One that has ended counts as ended before it is reaped: such a process is no child of the
  // test (its parent, a server, ended first), and the system's init may take a second to reap it.
  static void EndProcessesStartedFrom(const std::string& dir) {
    std::vector<pid_t> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
      std::string program;
      std::getline(cmdline, program, '\0');
      if (program.rfind(dir, 0) != 0) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (kill(pid, SIGTERM) == 0) left.push_back(pid);
    }
    for (const pid_t pid : left) {
      if (!WaitFor([&] { return platform::Process::StartTicks(pid) == 0; }, 5000)) kill(pid, SIGKILL);
    }
  }
};

// A device access server (LOMA by default) in a private working folder, its output in
// work/out.txt, registered with the broker on `brokerPort`. Stop() asks it to end through
// `askToEnd` when one is set (the server's own protocol), then ends it by signal after a bound.
struct Server {
  TempDir work;
  platform::Process process;
  uint16_t port = 0;
  std::string log = work.Path() + "/out.txt";
  std::function<void(uint16_t port)> askToEnd;

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // Starts `program` of the built programs and waits until the broker lists it; `config` goes to
  // zan_server_config.ini in the working folder.
  bool Start(uint16_t brokerPort, const std::string& program = "LOMA", const std::string& config = "") {
    if (!config.empty()) std::ofstream(work.Path() + "/zan_server_config.ini") << config;
    process.RedirectOutput(log);
    if (!process.Start(std::string(KRV_BIN_DIR) + "/" + program, {}, work.Path())) return false;
    std::vector<zan_server_info> list;
    if (!WaitFor([&] { return (BrokerList(brokerPort, 1, &list) && !list.empty()) || !process.IsRunning(); }))
      return false;
    if (list.empty()) return false;
    port = static_cast<uint16_t>(std::stoi(zan_text(list[0].port)));
    return true;
  }
  void Stop() {
    if (!process.IsRunning()) return;
    if (askToEnd && port) askToEnd(port);
    if (process.Wait(10000) != WAIT_OBJECT_0) process.Terminate();
  }
  std::string Output() const { return ReadAll(log); }
};

// zan_api.so loaded by path (once per process) and its function table.
inline const zan_api_table* LoadClientTable(uint32_t version, zan_error_word* error) {
  static void* lib = dlopen(KRV_BIN_DIR "/zan_api.so", RTLD_NOW);
  if (!lib) return nullptr;
  auto load = reinterpret_cast<zan_api_load_fn>(dlsym(lib, ZAN_API_LOAD_NAME));
  return load ? load(version, error) : nullptr;
}

class ProcessRig {
 public:
  ProcessRig() = default;
  ProcessRig(const ProcessRig&) = delete;
  ProcessRig& operator=(const ProcessRig&) = delete;
  ~ProcessRig() { Stop(); }

  // krvsim on a board file (a path), with its pid file in a folder of the rig.
  bool StartSimulator(const std::string& boardFile, const std::vector<std::string>& extraArgs = {}) {
    sim = std::make_unique<SimProcess>();
    if (sim->Start(boardFile, simFolder.Path(), extraArgs)) return true;
    error = "krvsim: " + sim->error;
    return false;
  }
  bool StartBroker() {
    if (!broker) broker = std::make_unique<Broker>();
    if (broker->Start()) return true;
    error = "the broker did not come up";
    return false;
  }
  // A server listed by the broker (started first when it is not running); through the loaded
  // client library, the server is asked to end on Stop.
  bool StartServer(const std::string& program = "LOMA", const std::string& config = "") {
    if (!broker && !StartBroker()) return false;
    server = std::make_unique<Server>();
    server->askToEnd = [this](uint16_t) { TerminateServerThroughClient(); };
    if (server->Start(broker->port, program, config)) return true;
    error = program + " did not register with the broker; its output: " + server->Output();
    return false;
  }
  // The client library, initialised for a client of that name.
  const zan_api_table* LoadClient(const char* clientName, uint32_t version = 4) {
    zan_error_word e = 0;
    api = LoadClientTable(version, &e);
    if (!api) {
      const char* why = dlerror();
      error = std::string("zan_api.so: ") + (why ? why : "no function table");
      return nullptr;
    }
    zan_client_info c;
    zan_set_text(c.name, clientName);
    api->init(&c, &e);
    if (e != 0) {
      error = "zan_api init failed";
      return api = nullptr;
    }
    return api;
  }
  // Registers a component library in the rig's private registry ($KRV_REGISTRY_DIR while the rig
  // runs); the library stays loaded.
  bool RegisterComponent(const std::string& library) {
    if (!registry) registry = std::make_unique<ComponentRegistry>();
    if (registry->Register(library)) return true;
    error = registry->error;
    return false;
  }
  // Names the serial target of krvsim's board by `com` ("COM7") in the rig's private registry.
  bool PinSerialPort(const std::string& com) {
    if (!sim || sim->serialPath.empty()) return error = "krvsim runs no serial target", false;
    if (!registry) registry = std::make_unique<ComponentRegistry>();
    if (PinComPort(com, sim->serialPath)) return true;
    error = "cannot pin " + com + " in the registry";
    return false;
  }
  // Ends what was started, the server first.
  void Stop() {
    server.reset();
    broker.reset();
    sim.reset();
    registry.reset();
  }

  TempDir simFolder;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<Broker> broker;
  std::unique_ptr<Server> server;
  std::unique_ptr<ComponentRegistry> registry;
  const zan_api_table* api = nullptr;
  std::string error;

 private:
  void TerminateServerThroughClient() {
    if (!api) return;
    zan_error_word e = 0;
    zan_server_list list;
    api->get_zan_servers("localhost", &list, &e);
    if (e != 0 || list.count != 1) return;
    const uint32_t zero[4] = {};
    zan_port* port = api->open_port(nullptr, &list.servers[0], zero, &e);
    if (!port) return;
    api->terminate_server(port, 0, &e);
    api->close_port(port, &e);
  }
};

}  // namespace krvtest
