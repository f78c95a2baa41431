// The programming throughput of the main job on the simulated board: a 1 MiB random image
// programmed through the flash server, the target interface, LOMA and krvsim, with krvsim's
// counters taken around every step. A link of a real FT2232H probe is modelled as
//   link time = TCK pulses / 30 MHz + USB round trips x 125 us
// and the job is compared with the link's limit for the same bytes:
//   T_data  = link time of a plain RAM download of the image in one-entry 1 KiB lists (the
//             target port's form) through zan_api.so, LOMA and krvsim, measured in this run
//   T_flash = the board time of the job's driver commands (krvsim's flash_busy_us)
//   T_job   = link time of the whole job + T_flash;  target: T_limit / T_job >= 0.8
// Then verify (by driver CRC and by read) and the checksums (driver, target interface, host)
// side by side, and a whole krvhost run as a user starts it. The program step also runs with the
// driver commands sent as before (KRV_DRIVER_CMD_CLASSIC=1), so both models print side by side.
// See README.md beside this file.
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/FlashMods.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "tests/support/ProcessRig.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using Clock = std::chrono::steady_clock;

constexpr double kTck = 30e6;          // modelled TCK of an FT2232H
constexpr double kRoundTrip = 125e-6;  // modelled USB round trip (one high-speed microframe)
constexpr uint32_t kImageBytes = 1u << 20;
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kEntry = 1024;      // the target port's list entry
constexpr double kTarget = 0.8;

const std::string kShare = KRV_BENCH_SHARE_DIR;
const std::string kBoard = kShare + "/krvbench";
const std::string kNoCrcBoard = kShare + "/krvbench-nocrc";

// ---------------------------------------------------------------- krvsim's counters

struct Counters {
  double tck = 0, roundTrips = 0, usbWrites = 0, usbReads = 0, drwBytes = 0, drvCmds = 0, flashBusyUs = 0;
  bool driverBusy = false;

  Counters operator-(const Counters& o) const {
    Counters d;
    d.tck = tck - o.tck;
    d.roundTrips = roundTrips - o.roundTrips;
    d.usbWrites = usbWrites - o.usbWrites;
    d.usbReads = usbReads - o.usbReads;
    d.drwBytes = drwBytes - o.drwBytes;
    d.drvCmds = drvCmds - o.drvCmds;
    d.flashBusyUs = flashBusyUs - o.flashBusyUs;
    return d;
  }
  Counters& operator+=(const Counters& o) {
    tck += o.tck;
    roundTrips += o.roundTrips;
    usbWrites += o.usbWrites;
    usbReads += o.usbReads;
    drwBytes += o.drwBytes;
    drvCmds += o.drvCmds;
    flashBusyUs += o.flashBusyUs;
    return *this;
  }
  double Link() const { return tck / kTck + roundTrips * kRoundTrip; }
  double Flash() const { return flashBusyUs / 1e6; }
};

// A connection to krvsim's control channel.
class Control {
 public:
  explicit Control(int port) : fd_(zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(port))) {}
  ~Control() { zan_close_socket(fd_); }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  bool Ok() const { return fd_ >= 0; }

  std::string Command(const std::string& command) {
    const std::string line = command + "\n";
    if (fd_ < 0 || !zan_send_all(fd_, line.data(), line.size())) return "error: control channel";
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        return answer;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "error: control channel closed";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  Counters Sample() {
    Counters c;
    std::istringstream in(Command("state"));
    const std::map<std::string, double*> keys = {
        {"tck", &c.tck},         {"round_trips", &c.roundTrips}, {"usb_writes", &c.usbWrites},
        {"usb_reads", &c.usbReads}, {"drw_bytes", &c.drwBytes},  {"drv_cmds", &c.drvCmds},
        {"flash_busy_us", &c.flashBusyUs}};
    for (std::string item; in >> item;) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      if (const auto k = keys.find(key); k != keys.end()) *k->second = std::strtod(value.c_str(), nullptr);
      if (key == "driver") c.driverBusy = value == "busy";
    }
    return c;
  }

 private:
  int fd_;
  std::string buffer_;
};

// While it lives, samples krvsim's counters every millisecond on a connection of its own and adds
// up the link traffic between two samples that both saw the driver busy: the host's polls for a
// running command (with the little else that overlaps them).
class PollSampler {
 public:
  explicit PollSampler(int port) : control_(port) {
    thread_ = std::thread([this] {
      Counters last = control_.Sample();
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Counters now = control_.Sample();
        if (last.driverBusy && now.driverBusy) busy_ += now - last;
        last = now;
      }
    });
  }
  ~PollSampler() { Stop(); }
  PollSampler(const PollSampler&) = delete;
  PollSampler& operator=(const PollSampler&) = delete;
  Counters Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return busy_;
  }

 private:
  Control control_;
  std::atomic<bool> stop_{false};
  Counters busy_;
  std::thread thread_;
};

// ---------------------------------------------------------------- measured steps

struct Step {
  std::string name;
  Counters counters;
  double wall = 0;
  bool ok = false;
};

std::vector<Step> g_steps;

// Runs `body` as a measured step and keeps its figures.
Step& Measure(Control& control, const std::string& name, const std::function<bool()>& body) {
  const Counters before = control.Sample();
  const auto start = Clock::now();
  Step step;
  step.name = name;
  step.ok = body();
  step.wall = std::chrono::duration<double>(Clock::now() - start).count();
  step.counters = control.Sample() - before;
  if (!step.ok) std::fprintf(stderr, "krv_flash_bench: %s failed\n", name.c_str());
  g_steps.push_back(step);
  return g_steps.back();
}

const Step* Find(const std::string& name) {
  for (const Step& s : g_steps)
    if (s.name == name && s.ok) return &s;
  return nullptr;
}

// ---------------------------------------------------------------- the plain RAM download

// The image into the board's RAM in one-entry lists of 1 KiB, each sent and waited for on its own
// as the target port does, through a LOMA of the rig; the link's part of the job's data.
bool RamDownload(krvtest::ProcessRig& rig, const std::vector<uint8_t>& image) {
  const zan_api_table* api = rig.api;
  zan_server_list servers;
  zan_error_word e = 0;
  api->get_zan_servers("localhost", &servers, &e);
  if (e || servers.count != 1) return false;
  const uint32_t zero[4] = {};
  zan_port* port = api->open_port(nullptr, &servers.servers[0], zero, &e);
  if (!port) return false;
  api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
  zan_device_info info;
  if (!e) api->connect_to_device(port, 0, &info, &e);
  if (!e) api->init_device(port, zero, ZAN_DIO_RESET_AND_HALT, &e);
  bool ok = e == 0;
  if (ok) {
    Control control(rig.sim->controlPort);
    Measure(control, "RAM download, one-entry 1 KiB lists", [&] {
      for (uint32_t off = 0; off < kImageBytes; off += kEntry) {
        zan_transaction t;
        t.operation = 9;  // write, 32-bit units
        t.count = static_cast<uint16_t>(kEntry);
        t.address = kRam + off;
        t.data = const_cast<uint8_t*>(image.data() + off);
        zan_list list;
        list.count = 1;
        list.entries = &t;
        zan_error_word le = 0;
        api->send_list(port, &list, &le);
        if (!le) api->wait_list(port, 1000, &list, &le);
        if (le || t.error || t.done != t.count) return false;
      }
      return true;
    });
    // The same lists with up to kQueued of them sent before the oldest is waited for, as the
    // target port's block writes send them: the client library queues lists and the server runs
    // them one by one, each with its own probe batch.
    Measure(control, "RAM download, 1 KiB lists, 8 queued", [&] {
      constexpr uint32_t kQueued = 8;
      zan_transaction t[kQueued];
      zan_list lists[kQueued];
      uint32_t sent = 0, waited = 0;
      while (waited < kImageBytes / kEntry) {
        while (sent < kImageBytes / kEntry && sent - waited < kQueued) {
          const uint32_t k = sent % kQueued;
          t[k] = zan_transaction{};
          t[k].operation = 9;
          t[k].count = static_cast<uint16_t>(kEntry);
          t[k].address = kRam + sent * kEntry;
          t[k].data = const_cast<uint8_t*>(image.data() + sent * kEntry);
          lists[k] = zan_list{};
          lists[k].count = 1;
          lists[k].entries = &t[k];
          zan_error_word le = 0;
          api->send_list(port, &lists[k], &le);
          if (le) return false;
          ++sent;
        }
        const uint32_t k = waited % kQueued;
        zan_error_word le = 0;
        api->wait_list(port, 1000, &lists[k], &le);
        if (le || t[k].error || t[k].done != t[k].count) return false;
        ++waited;
      }
      return true;
    });
    // The bytes must have arrived: a sample at the start and at the end.
    for (uint32_t at : {0u, kImageBytes - 16}) {
      char hex[40] = {};
      for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", image[at + i]);
      if (strcasecmp(control.Command("peek " + std::to_string(kRam + at) + " 16").c_str(), (std::string("ok ") + hex).c_str()) != 0) {
        std::fprintf(stderr, "krv_flash_bench: the RAM does not hold the download at +0x%X\n", at);
        ok = false;
      }
    }
  }
  api->terminate_server(port, 0, &e);
  api->close_port(port, &e);
  return ok;
}

// ---------------------------------------------------------------- the flash server

std::string Hex(unsigned long value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%lX", value);
  return buf;
}

// The flash server created by its ProgID, initialised with a target configuration and connected;
// disconnected and cleaned up on destruction.
class Server {
 public:
  Server(const std::string& config, const std::string& log) {
    if (FAILED(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &server_))) {
      std::fprintf(stderr, "krv_flash_bench: KRV.Korvan.4.5 cannot be created (registry %s)\n",
                   std::getenv("KRV_REGISTRY_DIR"));
      return;
    }
    server_->SetLogFile(Bstr(log).Get(), 10);
    if (FAILED(server_->Init(Bstr(config).Get()))) {
      std::fprintf(stderr, "krv_flash_bench: Init(%s) failed (server log %s)\n", config.c_str(), log.c_str());
      return;
    }
    initialised_ = true;
  }
  ~Server() {
    if (connected_) server_->DisconnectTarget();
    if (initialised_) server_->Cleanup();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Ready() const { return initialised_; }
  DIZEBKorvan* operator->() { return server_.Get(); }

  bool Connect() {
    LONG connected = 0;
    connected_ = SUCCEEDED(server_->ConnectTarget(&connected)) && connected;
    return connected_;
  }
  bool Disconnect() {
    connected_ = false;
    return SUCCEEDED(server_->DisconnectTarget());
  }
  bool Load(const std::string& image) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(server_->LoadBinaryFile(Bstr(image).Get(), Variant(static_cast<uint32_t>(0)), VARIANT_TRUE, &loaded)) &&
           loaded == VARIANT_TRUE;
  }
  // A module parameter on every module, as krvhost's --set does; held for this run only.
  bool SetModuleParam(const std::string& name, int32_t value) {
    return krvhost::SetModuleParam(server_.Get(), name, Variant(value));
  }
  bool Verify() {
    LONG differences = -1;
    return SUCCEEDED(server_->VerifySections(nullptr, &differences)) && differences == 0;
  }
  bool Checksum(LONG onTarget, LONG* sum) { return SUCCEEDED(server_->CalcSectionsCheckSum(onTarget, 0, sum)); }

 private:
  ComPtr<DIZEBKorvan> server_;
  bool initialised_ = false;
  bool connected_ = false;
};

// ---------------------------------------------------------------- the report

void PrintSteps() {
  std::printf("\n%-44s %9s %9s %9s %11s %9s %10s %7s %9s\n", "step", "wall s", "link s", "flash s", "tck",
              "round tr.", "drw bytes", "cmds", "link+fl s");
  for (const Step& s : g_steps) {
    const Counters& c = s.counters;
    std::printf("%-44s %9.3f %9.3f %9.3f %11.0f %9.0f %10.0f %7.0f %9.3f%s\n", s.name.c_str(), s.wall, c.Link(),
                c.Flash(), c.tck, c.roundTrips, c.drwBytes, c.drvCmds, c.Link() + c.Flash(), s.ok ? "" : "  FAILED");
  }
}

const char* const kProgramStep = "program (erase per sector, program)";
const char* const kClassicProgramStep = "program, driver commands as before";

// The figures of a program step: T_job, T_limit / T_job, round trips per driver command, wall.
struct JobFigures {
  double tJob = 0, ratio = 0, roundTripsPerCommand = 0, wall = 0;
};

JobFigures PrintModel(const char* title, const char* programStep, const Counters& polls, size_t driverBytes) {
  const Step* data = Find("RAM download, one-entry 1 KiB lists");
  const Step* job = Find(programStep);
  if (!data || !job) return {};
  const double tData = data->counters.Link();
  const double tFlash = job->counters.Flash();
  const double tLink = job->counters.Link();
  const double tJob = tLink + tFlash;
  const double tLimit = tData + tFlash;
  const double perByte = tData / kImageBytes;
  // The job moves the image and one driver download (read back once when VerifyDrv is on).
  const double jobData = (kImageBytes + driverBytes) * perByte;
  const double pollLink = polls.Link();
  const double commands = tLink - jobData - pollLink;
  const double cmds = job->counters.drvCmds;
  std::printf("\nthroughput model, %s (link = TCK / 30 MHz + round trips x 125 us)\n", title);
  std::printf("  T_data  (1 MiB RAM download, same run)   %8.3f s  (%.3f ms per KiB, %.2f MB/s)\n", tData,
              tData / (kImageBytes / 1024.0) * 1e3, kImageBytes / tData / 1e6);
  std::printf("  T_flash (flash_busy_us of the job)       %8.3f s\n", tFlash);
  std::printf("  T_limit = T_data + T_flash               %8.3f s\n", tLimit);
  std::printf("  T_job   = link %.3f s + T_flash           %8.3f s  (wall %.3f s)\n", tLink, tJob, job->wall);
  std::printf("  T_limit / T_job                          %8.3f    target %.1f: %s\n", tLimit / tJob, kTarget,
              tLimit / tJob >= kTarget ? "met" : "not met");
  std::printf("  split of T_job:\n");
  std::printf("    data (image + %zu-byte driver at T_data's rate) %8.3f s  %5.1f%%\n", driverBytes, jobData,
              100 * jobData / tJob);
  std::printf("    flash (driver commands running)           %8.3f s  %5.1f%%\n", tFlash, 100 * tFlash / tJob);
  std::printf("    command traffic (the rest of the link)    %8.3f s  %5.1f%%  (%.0f commands, %.1f ms each)\n",
              commands, 100 * commands / tJob, cmds, cmds > 0 ? commands / cmds * 1e3 : 0.0);
  std::printf("    polls (link while the driver ran)         %8.3f s  %5.1f%%  (%.0f round trips)\n", pollLink,
              100 * pollLink / tJob, polls.roundTrips);
  const double perCommand = cmds > 0 ? (job->counters.roundTrips - data->counters.roundTrips) / cmds : 0.0;
  std::printf("  the job's driver commands beyond the limit: %.3f s of link time, %.2f round trips per command\n",
              tJob - tLimit, perCommand);
  // The loopback's own cost of moving the data (LOMA and krvsim on this machine's CPU): the RAM
  // download's wall time beyond its modelled time, which the job pays for the same bytes.
  const double loopback = std::max(0.0, data->wall - tData);
  std::printf("  program wall / T_job                     %8.3f  (%.3f without the loopback's %.3f s for the data)\n",
              job->wall / tJob, (job->wall - loopback) / tJob, loopback);
  return {tJob, tLimit / tJob, perCommand, job->wall};
}

// The RAM download's rate, the port's form and with queued lists.
void PrintDownloads() {
  std::printf("\nRAM download of 1 MiB\n");
  for (const char* name : {"RAM download, one-entry 1 KiB lists", "RAM download, 1 KiB lists, 8 queued"})
    if (const Step* s = Find(name))
      std::printf("  %-40s modelled %.2f MB/s (its scans alone %.2f MB/s, %.0f round trips), wall %.2f MB/s\n", name,
                  kImageBytes / s->counters.Link() / 1e6, kImageBytes / (s->counters.tck / kTck) / 1e6,
                  s->counters.roundTrips, kImageBytes / s->wall / 1e6);
}

// ---------------------------------------------------------------- the run

// A private registry with the built components, the way `register /s` installs them, and the
// suite's krv.ini named for the user.
bool Register(const std::string& registry, const std::string& krvIni, const std::string& log) {
  std::filesystem::create_directories(registry);
  setenv("KRV_REGISTRY_DIR", registry.c_str(), 1);
  std::ofstream(registry + "/user.reg", std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quendra\\Korvan4\\4.5]\r\n\"ZebIni\"=\"" << krvIni << "\"\r\n";
  platform::Process reg;
  reg.RedirectOutput(log);
  if (!reg.Start(KRV_BIN_DIR "/register", {"/s", KRV_BIN_DIR}) || reg.Wait(60000) != WAIT_OBJECT_0 ||
      reg.ExitCode() != 0) {
    std::fprintf(stderr, "krv_flash_bench: register /s %s failed (see %s)\n", KRV_BIN_DIR, log.c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::string& work, bool withHost) {
  const std::string imagePath = work + "/image.bin";
  std::vector<uint8_t> image(kImageBytes);
  std::mt19937 random(54);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  const size_t driverBytes = ReadFile(kBoard + "/sim/flashdrv-krvbench.bin").size();
  if (driverBytes == 0 || ReadFile(kBoard + "/sim/flashdrv-krvbench.bin") !=
                              ReadFile(kNoCrcBoard + "/sim/flashdrv-krvbench-nocrc.bin")) {
    std::fprintf(stderr, "krv_flash_bench: the boards' driver images are missing or differ (build with make bench)\n");
    return 1;
  }

  std::filesystem::create_directories(work + "/home");
  setenv("HOME", (work + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);

  krvtest::ProcessRig rig;
  if (!rig.StartSimulator(kBoard + "/sim/krvbench.ini") || !rig.StartBroker()) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", rig.error.c_str());
    return 1;
  }
  // The target interface starts LOMA from the installation, as in `make run`.
  std::filesystem::create_directories(rig.broker->home.Path() + "/servers/LOMA");
  std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", rig.broker->home.Path() + "/servers/LOMA/LOMA");
  std::printf("krvsim %s; the bench board %s/sim/krvbench.ini\n", rig.sim->startLine.c_str(), kBoard.c_str());

  if (!rig.StartServer("LOMA") || !rig.LoadClient("krv flash bench")) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", rig.error.c_str());
    return 1;
  }
  if (!RamDownload(rig, image)) return 1;
  rig.server.reset();  // LOMA ended on request above; the job's target interface starts its own

  if (!Register(work + "/registry", kBoard + "/krv.ini", work + "/register.log")) return 1;
  CoInitialize(nullptr);
  int status = 0;
  Counters polls, classicPolls;
  // The program step once more with the driver commands sent as before (one debug register
  // access per list, the 10 ms and 20 ms sleeps before the polls): the figures side by side.
  setenv("KRV_DRIVER_CMD_CLASSIC", "1", 1);
  {
    Control control(rig.sim->controlPort);
    Server server(kBoard + "/Targets/krvbench.cfg", work + "/korvan-classic.log");
    if (!server.Ready() || !server.Connect() || !server.Load(imagePath)) {
      std::fprintf(stderr, "krv_flash_bench: the run with the driver commands as before does not connect\n");
      return 1;
    }
    PollSampler sampler(rig.sim->controlPort);
    Measure(control, kClassicProgramStep, [&] { return SUCCEEDED(server->ProgramSections()); });
    classicPolls = sampler.Stop();
  }
  unsetenv("KRV_DRIVER_CMD_CLASSIC");
  LONG targetSum = 0, hostSum = 0, interfaceSum = 0;
  {
    Control control(rig.sim->controlPort);
    Server server(kBoard + "/Targets/krvbench.cfg", work + "/korvan.log");
    if (!server.Ready()) return 1;
    if (!Measure(control, "connect (driver start, protection queries)", [&] { return server.Connect(); }).ok) return 1;
    if (!server.Load(imagePath)) {
      std::fprintf(stderr, "krv_flash_bench: the image does not load at 0\n");
      return 1;
    }
    {
      PollSampler sampler(rig.sim->controlPort);
      Measure(control, kProgramStep, [&] { return SUCCEEDED(server->ProgramSections()); });
      polls = sampler.Stop();
    }
    Measure(control, "verify, VerifyByCrc 1", [&] { return server.SetModuleParam("VerifyByCrc", 1) && server.Verify(); });
    Measure(control, "verify, VerifyByCrc 0", [&] { return server.SetModuleParam("VerifyByCrc", 0) && server.Verify(); });
    Measure(control, "checksum on the target, driver CalcCrc", [&] { return server.Checksum(1, &targetSum); });
    Measure(control, "checksum on the host", [&] { return server.Checksum(0, &hostSum); });
    Measure(control, "disconnect", [&] { return server.Disconnect(); });
    if (targetSum != hostSum) {
      std::fprintf(stderr, "krv_flash_bench: target checksum %s, host %s\n", Hex(targetSum).c_str(), Hex(hostSum).c_str());
      status = 1;
    }
    // The flash must hold the image.
    const std::string dump = work + "/flash-dump.bin";
    if (control.Command("flash-dump " + dump).rfind("ok", 0) != 0 || ReadFile(dump) != image) {
      std::fprintf(stderr, "krv_flash_bench: the board's flash does not hold the image\n");
      status = 1;
    }
  }

  if (withHost) {
    // The whole run as a user starts it: connect, program, verify, checksums, disconnect.
    Control control(rig.sim->controlPort);
    Measure(control, "krvhost program (the whole run, a process)", [&] {
      platform::Process host;
      host.RedirectOutput(work + "/krvhost.out");
      return host.Start(KRV_BIN_DIR "/krvhost",
                        {"-q", "-t", kBoard + "/Targets/krvbench.cfg", "--base", "0", "program", imagePath}) &&
             host.Wait(600000) == WAIT_OBJECT_0 && host.ExitCode() == 0;
    });
  }

  // The board without the driver's CalcCrc, its flash holding the image: the checksum on the
  // target goes through the target interface, which reads the flash back.
  if (!rig.StartSimulator(kNoCrcBoard + "/sim/krvbench-nocrc.ini")) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", rig.error.c_str());
    return 1;
  }
  {
    Control control(rig.sim->controlPort);
    if (control.Command("flash-load " + imagePath) != "ok") {
      std::fprintf(stderr, "krv_flash_bench: flash-load on the board without CalcCrc failed\n");
      return 1;
    }
    Server server(kNoCrcBoard + "/Targets/krvbench-nocrc.cfg", work + "/korvan-nocrc.log");
    if (!server.Ready() || !server.Connect() || !server.Load(imagePath)) {
      std::fprintf(stderr, "krv_flash_bench: the board without CalcCrc does not connect\n");
      return 1;
    }
    Measure(control, "checksum on the target, target interface", [&] { return server.Checksum(1, &interfaceSum); });
    if (interfaceSum != hostSum) {
      std::fprintf(stderr, "krv_flash_bench: checksum through the target interface %s, host %s\n",
                   Hex(interfaceSum).c_str(), Hex(hostSum).c_str());
      status = 1;
    }
  }
  CoUninitialize();

  // The 16-bit family's board: its example programmed and verified by krvhost through the 16-bit
  // target interface, each a process run as a user starts it; reported with the other steps.
  if (withHost) {
    const std::string pemrel = kShare + "/pemrel";
    if (!rig.StartSimulator(pemrel + "/sim/pemrel.ini") ||
        !Register(work + "/registry-pemrel", pemrel + "/krv.ini", work + "/register-pemrel.log")) {
      std::fprintf(stderr, "krv_flash_bench: the 16-bit board pemrel: %s\n", rig.error.c_str());
      return 1;
    }
    Control control(rig.sim->controlPort);
    for (const char* job : {"program", "verify"}) {
      Measure(control, std::string("krvhost ") + job + ", the 16-bit board pemrel (a process)", [&] {
        platform::Process host;
        host.RedirectOutput(work + "/krvhost-pemrel-" + job + ".out");
        return host.Start(KRV_BIN_DIR "/krvhost",
                          {"-q", "-t", pemrel + "/Targets/pemrel.cfg", job, pemrel + "/examples/pemrel-demo.hex"}) &&
               host.Wait(600000) == WAIT_OBJECT_0 && host.ExitCode() == 0;
      });
    }
  }

  PrintSteps();
  const JobFigures before = PrintModel("driver commands as before", kClassicProgramStep, classicPolls, driverBytes);
  const JobFigures after = PrintModel("driver commands now", kProgramStep, polls, driverBytes);
  std::printf("\nbefore -> now: T_limit / T_job %.3f -> %.3f, round trips per command %.2f -> %.2f, program wall "
              "%.3f s -> %.3f s (wall / T_job %.2f -> %.2f)\n",
              before.ratio, after.ratio, before.roundTripsPerCommand, after.roundTripsPerCommand, before.wall,
              after.wall, before.tJob > 0 ? before.wall / before.tJob : 0.0,
              after.tJob > 0 ? after.wall / after.tJob : 0.0);
  PrintDownloads();
  std::printf("\nchecksums: driver %s, target interface %s, host %s\n", Hex(targetSum).c_str(), Hex(interfaceSum).c_str(),
              Hex(hostSum).c_str());
  for (const Step& s : g_steps)
    if (!s.ok) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool withHost = true;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-host") {
      withHost = false;
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: krv_flash_bench [--no-host] [--keep]\n");
      return 2;
    }
  }
  TempDir work;
  const int status = Run(work.Path(), withHost);
  if (keep) {
    const std::string kept = std::filesystem::temp_directory_path() / "krv_flash_bench";
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
    std::filesystem::copy(work.Path(), kept, std::filesystem::copy_options::recursive, ec);
    std::printf("the run's folder (logs, flash dump) is kept in %s\n", kept.c_str());
  }
  return status;
}
