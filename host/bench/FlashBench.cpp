// The programming throughput of the main job on the simulated boards: a 1 MiB random image
// programmed through the flash server, the target interface, LOMA and krvsim into the Cortex bench
// board, with krvsim's counters taken around every step. A link of a real FT2232H probe is modelled
// as
//   link time = TCK pulses / the TCK set + USB round trips x 125 us
// and the job is compared with the link's limit for the same bytes:
//   T_data  = link time of a plain RAM download of the image in one-entry 1 KiB lists, eight
//             queued (the target port's form), through zan_api.so, LOMA and krvsim, measured in
//             this run
//   T_flash = the board time of the job's driver commands (krvsim's flash_busy_us)
//   T_job   = link time of the whole job + T_flash;  target: T_limit / T_job >= 0.8
// Then verify (by driver CRC and by read) and the checksums (driver, target interface, host)
// side by side, and a whole krvhost run as a user starts it. The program step also runs with the
// driver commands sent as before (KRV_DRIVER_CMD_CLASSIC=1), so both models print side by side.
// Then the MCD library's 1 MiB RAM read, and every other family's generated board programmed with
// its example against its own wire (a serial line: its characters at the host's rate and its
// turns), all in one table. See README.md beside this file.
#include <dlfcn.h>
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
#include "sim/IntelHex.h"
#include "tests/support/ProcessRig.h"
#include "zan/mcd/include/mcd_api.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using Clock = std::chrono::steady_clock;

constexpr double kTck = 30e6;  // modelled TCK of an FT2232H where no step set one
double g_tckModel = 0;         // --tck: every scan at this TCK, not at the one the step set

// The TCK a step's scans are modelled at: the one the probe was set to, unless --tck names one.
double ModelTck(double set) { return g_tckModel > 0 ? g_tckModel : set > 0 ? set : kTck; }
constexpr double kRoundTrip = 125e-6;  // modelled USB round trip (one high-speed microframe)
constexpr uint32_t kImageBytes = 1u << 20;
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kEntry = 1024;      // the target port's list entry
const char* const kQueuedDownload = "RAM download, 1 KiB lists, 8 queued";
constexpr double kTarget = 0.8;
const char* const kMcdStep = "MCD library, 1 MiB RAM read";

const std::string kShare = KRV_BENCH_SHARE_DIR;
const std::string kBoard = kShare + "/krvbench";
const std::string kNoCrcBoard = kShare + "/krvbench-nocrc";

// ---------------------------------------------------------------- krvsim's counters

struct Counters {
  double tck = 0, roundTrips = 0, usbWrites = 0, usbReads = 0, drwBytes = 0, drvCmds = 0, flashBusyUs = 0;
  // The serial line: bytes each way, the times the host sent after an answer, their line time.
  double serialIn = 0, serialOut = 0, serialTurns = 0, serialLineNs = 0;
  // Settings, not counts: the later sample's TCK, host rate and bits per character.
  double tckHz = 0, serialBaud = 0, serialFrameBits = 0;
  bool driverBusy = false;

  Counters operator-(const Counters& o) const {
    Counters d = *this;
    d.tck = tck - o.tck;
    d.roundTrips = roundTrips - o.roundTrips;
    d.usbWrites = usbWrites - o.usbWrites;
    d.usbReads = usbReads - o.usbReads;
    d.drwBytes = drwBytes - o.drwBytes;
    d.drvCmds = drvCmds - o.drvCmds;
    d.flashBusyUs = flashBusyUs - o.flashBusyUs;
    d.serialIn = serialIn - o.serialIn;
    d.serialOut = serialOut - o.serialOut;
    d.serialTurns = serialTurns - o.serialTurns;
    d.serialLineNs = serialLineNs - o.serialLineNs;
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
    serialIn += o.serialIn;
    serialOut += o.serialOut;
    serialTurns += o.serialTurns;
    serialLineNs += o.serialLineNs;
    tckHz = o.tckHz;
    serialBaud = o.serialBaud;
    serialFrameBits = o.serialFrameBits;
    return *this;
  }
  // The scans at the TCK the probe was set to (the modelled probe's when none was set).
  double Scan() const { return tck / ModelTck(tckHz); }
  // Every wire of the board: the probe's scans and round trips, the serial line's characters at
  // the host's rate and its turns (each a round trip of a USB serial adapter).
  double Link() const { return Scan() + (roundTrips + serialTurns) * kRoundTrip + serialLineNs / 1e9; }
  double Flash() const { return flashBusyUs / 1e6; }
  // The link time with the scans at `hz` (another step's clock), for the same wire at the same TCK.
  double LinkAt(double hz) const {
    Counters c = *this;
    c.tckHz = hz;
    return c.Link();
  }
};

// krvsim's `state` answer (or a line that holds its fields) as counters.
Counters ParseState(const std::string& text) {
  Counters c;
  std::istringstream in(text);
  const std::map<std::string, double*> keys = {{"tck", &c.tck},
                                               {"round_trips", &c.roundTrips},
                                               {"usb_writes", &c.usbWrites},
                                               {"usb_reads", &c.usbReads},
                                               {"drw_bytes", &c.drwBytes},
                                               {"drv_cmds", &c.drvCmds},
                                               {"flash_busy_us", &c.flashBusyUs},
                                               {"serial_in", &c.serialIn},
                                               {"serial_out", &c.serialOut},
                                               {"serial_turns", &c.serialTurns},
                                               {"serial_line_ns", &c.serialLineNs},
                                               {"tck_hz", &c.tckHz},
                                               {"serial_baud", &c.serialBaud},
                                               {"serial_frame_bits", &c.serialFrameBits}};
  for (std::string item; in >> item;) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (const auto k = keys.find(key); k != keys.end()) *k->second = std::strtod(value.c_str(), nullptr);
    if (key == "driver") c.driverBusy = value == "busy";
  }
  return c;
}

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
  Counters Sample() { return ParseState(Command("state")); }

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

// A port of the rig's LOMA on its one device, connected, reset and halted; null when that fails.
zan_port* OpenDevice(const zan_api_table* api) {
  zan_server_list servers;
  zan_error_word e = 0;
  api->get_zan_servers("localhost", &servers, &e);
  if (e || servers.count != 1) return nullptr;
  const uint32_t zero[4] = {};
  zan_port* port = api->open_port(nullptr, &servers.servers[0], zero, &e);
  if (!port) return nullptr;
  api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
  zan_device_info info;
  if (!e) api->connect_to_device(port, 0, &info, &e);
  if (!e) api->init_device(port, zero, ZAN_DIO_RESET_AND_HALT, &e);
  if (!e) return port;
  api->close_port(port, &e);
  return nullptr;
}

// Asks LOMA to end and closes the port.
void CloseDevice(const zan_api_table* api, zan_port* port) {
  zan_error_word e = 0;
  api->terminate_server(port, 0, &e);
  api->close_port(port, &e);
}

// `bytes` of `data` into RAM at `ram` in one-entry lists of 1 KiB, over again from `ram` where
// `ramSize` is smaller; up to `queued` lists sent before the oldest is waited for (1: each waited
// for on its own). `operation`: the Cortex port's write in 32-bit units (9), else the device's
// default width.
bool WriteLists(const zan_api_table* api, zan_port* port, uint32_t ram, uint32_t ramSize, const uint8_t* data,
                uint32_t bytes, uint8_t operation, uint32_t queued) {
  constexpr uint32_t kMostQueued = 8;
  queued = std::clamp<uint32_t>(queued, 1, kMostQueued);
  zan_transaction t[kMostQueued];
  zan_list lists[kMostQueued];
  const uint32_t count = (bytes + kEntry - 1) / kEntry;
  uint32_t sent = 0, waited = 0;
  while (waited < count) {
    while (sent < count && sent - waited < queued) {
      const uint32_t k = sent % queued, off = sent * kEntry;
      t[k] = zan_transaction{};
      t[k].operation = operation;
      t[k].count = static_cast<uint16_t>(std::min(kEntry, bytes - off));
      t[k].address = ram + off % ramSize;
      t[k].data = const_cast<uint8_t*>(data + off);
      lists[k] = zan_list{};
      lists[k].count = 1;
      lists[k].entries = &t[k];
      zan_error_word le = 0;
      api->send_list(port, &lists[k], &le);
      if (le) return false;
      ++sent;
    }
    const uint32_t k = waited % queued;
    zan_error_word le = 0;
    api->wait_list(port, 1000, &lists[k], &le);
    if (le || t[k].error || t[k].done != t[k].count) return false;
    ++waited;
  }
  return true;
}

// True when krvsim's RAM holds `expected` at `address` (16 bytes).
bool RamHolds(Control& control, uint32_t address, const uint8_t* expected) {
  char hex[40] = {};
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", expected[i]);
  return strcasecmp(control.Command("peek " + std::to_string(address) + " 16").c_str(),
                    (std::string("ok ") + hex).c_str()) == 0;
}

// The image into the board's RAM in one-entry lists of 1 KiB, each sent and waited for on its own,
// then with eight queued as the target port sends them, through a LOMA of the rig; the second is
// the link's part of the job's data.
bool RamDownload(krvtest::ProcessRig& rig, const std::vector<uint8_t>& image) {
  const zan_api_table* api = rig.api;
  zan_port* port = OpenDevice(api);
  if (!port) return false;
  bool ok = true;
  {
    Control control(rig.sim->controlPort);
    Measure(control, "RAM download, one-entry 1 KiB lists",
            [&] { return WriteLists(api, port, kRam, kImageBytes, image.data(), kImageBytes, 9, 1); });
    // The same lists with up to eight of them sent before the oldest is waited for, as the
    // target port's block writes send them: LOMA takes the lists that have arrived together and
    // runs their writes in as few probe batches as the batch's results allow.
    Measure(control, kQueuedDownload,
            [&] { return WriteLists(api, port, kRam, kImageBytes, image.data(), kImageBytes, 9, 8); });
    // The bytes must have arrived: a sample at the start and at the end.
    for (uint32_t at : {0u, kImageBytes - 16}) {
      if (!RamHolds(control, kRam + at, image.data() + at)) {
        std::fprintf(stderr, "krv_flash_bench: the RAM does not hold the download at +0x%X\n", at);
        ok = false;
      }
    }
  }
  CloseDevice(api, port);
  return ok;
}

// ---------------------------------------------------------------- the MCD library

// The RAM read back through the MCD library (mcdxzan.so, loaded with dlopen as a debugger loads
// it) on the rig's LOMA: the Cortex-M core opened, 1 MiB read in lists of the library's largest
// payload (16 KiB) in 1 KiB transactions. True when every byte equals the image.
bool McdRead(const std::vector<uint8_t>& image) {
  void* lib = dlopen(KRV_BIN_DIR "/mcdxzan.so", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", dlerror());
    return false;
  }
  auto find = [lib](const char* name) { return dlsym(lib, name); };
#define KRV_MCD(name) reinterpret_cast<decltype(&name)>(find(#name))
  mcd_api_version_st v{MCD_API_VER_MAJOR, MCD_API_VER_MINOR, MCD_API_VER_AUTHOR};
  mcd_impl_version_info_st impl{};
  mcd_server_st* server = nullptr;
  mcd_core_st* core = nullptr;
  const char* failed = nullptr;
  if (KRV_MCD(mcd_initialize_f)(&v, &impl) != MCD_RET_ACT_NONE)
    failed = "mcd_initialize_f";
  else if (KRV_MCD(mcd_open_server_f)("",
                                      "McdServerName=\"LOMA\" McdAccHw.Frequency=30000000 McdExitIfLastClient=false",
                                      &server) != MCD_RET_ACT_NONE)
    failed = "mcd_open_server_f";
  if (!failed) {
    mcd_core_con_info_st system{}, info{};
    uint32_t n = 1;
    KRV_MCD(mcd_qry_systems_f)(0, &n, &system);
    n = 1;
    if (KRV_MCD(mcd_qry_cores_f)(&system, 0, &n, &info) != MCD_RET_ACT_NONE || n != 1) {
      failed = "mcd_qry_cores_f (one core)";
    } else {
      const mcd_return_et opened = KRV_MCD(mcd_open_core_f)(&info, &core);
      if (opened != MCD_RET_ACT_NONE && opened != MCD_RET_ACT_HANDLE_EVENT) failed = "mcd_open_core_f";
    }
  }
  bool ok = !failed;
  std::vector<uint8_t> data(kImageBytes);
  constexpr uint32_t kPiece = 1024, kList = 16384;
  std::vector<mcd_tx_st> tx(kList / kPiece);
  for (uint32_t off = 0; ok && off < kImageBytes; off += kList) {
    for (uint32_t i = 0; i < kList / kPiece; ++i) {
      tx[i] = mcd_tx_st{};
      tx[i].addr.address = kRam + off + i * kPiece;
      tx[i].addr.mem_space_id = 1;
      tx[i].access_type = MCD_TX_AT_R;
      tx[i].data = data.data() + off + i * kPiece;
      tx[i].num_bytes = kPiece;
    }
    mcd_txlist_st list{tx.data(), kList / kPiece, 0};
    ok = KRV_MCD(mcd_execute_txlist_f)(core, &list) == MCD_RET_ACT_NONE && list.num_tx_ok == kList / kPiece;
    if (!ok) failed = "mcd_execute_txlist_f";
  }
  if (failed) {
    mcd_error_info_st error{};
    KRV_MCD(mcd_qry_error_info_f)(core, &error);
    std::fprintf(stderr, "krv_flash_bench: MCD library: %s failed: %s\n", failed, error.error_str);
  }
  if (ok && data != image) {
    std::fprintf(stderr, "krv_flash_bench: the MCD library's read differs from the RAM's contents\n");
    ok = false;
  }
  if (core) KRV_MCD(mcd_close_core_f)(core);
  if (server) KRV_MCD(mcd_close_server_f)(server);
  KRV_MCD(mcd_exit_f)();
#undef KRV_MCD
  return ok;
}

// krvsim on the MCD board and a LOMA: its RAM filled with the image, then the MCD library's read
// of it as a measured step; LOMA ends afterwards.
bool McdStep(krvtest::ProcessRig& rig, const std::vector<uint8_t>& image) {
  if (!rig.StartSimulator(KRV_BENCH_BOARDS_DIR "/krvbench-mcd.ini") || !rig.StartServer("LOMA")) {
    std::fprintf(stderr, "krv_flash_bench: the MCD board: %s\n", rig.error.c_str());
    return false;
  }
  zan_port* port = OpenDevice(rig.api);
  bool ok = port && WriteLists(rig.api, port, kRam, kImageBytes, image.data(), kImageBytes, 9, 8);
  if (ok) {
    Control control(rig.sim->controlPort);
    ok = Measure(control, kMcdStep, [&] { return McdRead(image); }).ok;
  }
  if (port) CloseDevice(rig.api, port);
  rig.server.reset();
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
  // A hex file (or any format the server reads) into the modules, as krvhost loads it.
  bool Open(const std::string& file) { return server_->OpenFile(Bstr(file).Get(), 1, Variant()) == S_OK; }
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
  std::printf("\n%-44s %9s %9s %9s %7s %11s %9s %10s %7s %9s\n", "step", "wall s", "link s", "flash s", "TCK MHz",
              "tck", "round tr.", "drw bytes", "cmds", "link+fl s");
  for (const Step& s : g_steps) {
    const Counters& c = s.counters;
    std::printf("%-44s %9.3f %9.3f %9.3f %7.1f %11.0f %9.0f %10.0f %7.0f %9.3f%s\n", s.name.c_str(), s.wall, c.Link(),
                c.Flash(), ModelTck(c.tckHz) / 1e6, c.tck, c.roundTrips, c.drwBytes, c.drvCmds, c.Link() + c.Flash(),
                s.ok ? "" : "  FAILED");
  }
}

const char* const kProgramStep = "program (erase per sector, program)";
const char* const kClassicProgramStep = "program, driver commands as before";

// The figures of a program step: T_job, T_limit / T_job, round trips per driver command, wall.
struct JobFigures {
  double tJob = 0, ratio = 0, roundTripsPerCommand = 0, wall = 0, tLimit = 0, tFlash = 0, tckHz = 0;
};

JobFigures PrintModel(const char* title, const char* programStep, const Counters& polls, size_t driverBytes) {
  const Step* data = Find(kQueuedDownload);
  const Step* job = Find(programStep);
  if (!data || !job) return {};
  // The download's scans at the job's TCK: the same wire at the same clock.
  const double tData = data->counters.LinkAt(job->counters.tckHz);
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
  std::printf("\nthroughput model, %s (link = TCK / its clock + round trips x 125 us)\n", title);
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
  return {tJob, tLimit / tJob, perCommand, job->wall, tLimit, tFlash, job->counters.tckHz};
}

// The RAM download's rate, the port's form and with queued lists, at the program step's TCK.
void PrintDownloads(double tckHz) {
  std::printf("\nRAM download of 1 MiB (scans at the program step's %.1f MHz)\n", tckHz / 1e6);
  for (const char* name : {"RAM download, one-entry 1 KiB lists", kQueuedDownload})
    if (const Step* s = Find(name)) {
      Counters scans = s->counters;
      scans.roundTrips = 0;
      std::printf("  %-40s modelled %.2f MB/s (its scans alone %.2f MB/s, %.0f round trips), wall %.2f MB/s\n", name,
                  kImageBytes / s->counters.LinkAt(tckHz) / 1e6, kImageBytes / scans.LinkAt(tckHz) / 1e6,
                  s->counters.roundTrips, kImageBytes / s->wall / 1e6);
    }
}

// ---------------------------------------------------------------- the run

// A private registry with the built components, the way `register /s` installs them, and the
// suite's krv.ini named for the user.
bool Register(const std::string& registry, const std::string& krvIni, const std::string& log,
              const std::string& com = "", const std::string& tty = "") {
  std::filesystem::create_directories(registry);
  setenv("KRV_REGISTRY_DIR", registry.c_str(), 1);
  std::ofstream user(registry + "/user.reg", std::ios::binary);
  user << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quendra\\Korvan4\\4.5]\r\n\"ZebIni\"=\"" << krvIni << "\"\r\n";
  // A serial board's pseudo-terminal is the COM port its configuration names.
  if (!com.empty())
    user << "\r\n[HKEY_CURRENT_USER\\Software\\Quendra\\Korvan4\\4.5\\SerialPorts]\r\n\"" << com << "\"=\"" << tty
         << "\"\r\n";
  user.close();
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

// ---------------------------------------------------------------- the families

// A generated board of a family with a flash driver, as the build ships it (share/NAME).
struct FamilyBoard {
  const char* family;
  const char* board;
  bool serial;                  // programmed over its serial line (a pseudo-terminal mapped to its COM name)
  uint8_t writeOp = ZAN_TRA_W;  // the plain download's write: the device's default width, or the
                                // Cortex port's 32-bit units (9)
};

const FamilyBoard kFamilies[] = {
    {"Cortex-M, the default board", "cm-sim", false, 9},
    {"second-generation 32-bit", "zr2-multi", false},
    {"first-generation 32-bit", "zr16-first", false},
    {"16-bit over JTAG", "pemrel", false},
    {"16-bit over QLK", "fennic", false},
    {"serial monitor (serial line)", "skiff-ostrelx", true},
    {"8-bit bootstrap loader", "bravel-bsl", true},
};

// The value of `key=` in a board or configuration file ("ram=0xD0000000,0x10000" gives the text
// after the '=' up to a ';'), or empty.
std::string FileValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    return value;
  }
  return "";
}

// A family's row: the program step of its example and its link's limit for the same bytes.
struct FamilyRow {
  FamilyBoard board{};
  double imageBytes = 0;
  Counters job;     // the program step
  double wall = 0;  // the program step's wall time
  // The RAM download of as many bytes in one-entry 1 KiB lists, eight queued (the data's limit on a
  // probe's wire), scaled to the example's bytes; when the family's RAM does not take it, the data bits at
  // TCK and one round trip a KiB.
  Counters data;
  bool dataMeasured = false;
  bool ok = false;
  std::string note;
};

// The child's half of a family's job: the flash server on `config` (as krvhost creates it)
// connects and loads `image`; the program step runs between two samples of krvsim's counters,
// written to stdout as "before STATE", "after STATE", "wall SECONDS" and "result ok|failed".
int JobChild(const std::string& config, const std::string& image, int controlPort, const std::string& log) {
  CoInitialize(nullptr);
  int status = 1;
  {
    Server server(config, log);
    Control control(controlPort);
    if (server.Ready() && control.Ok() && server.Connect() && server.Open(image)) {
      const std::string before = control.Command("state");
      const auto start = Clock::now();
      const bool ok = SUCCEEDED(server->ProgramSections());
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("before %s\nafter %s\nwall %.6f\n", before.c_str(), control.Command("state").c_str(), wall);
      status = ok ? 0 : 1;
    }
    std::printf("result %s\n", status == 0 ? "ok" : "failed");
  }
  CoUninitialize();
  return status;
}

// One family's row: the plain RAM download on its board (JTAG families), then krvsim afresh, the
// suite registered with the board's krv.ini (a serial board's pseudo-terminal as its COM name),
// and the job in a child process; the board's flash must then hold the example byte for byte.
bool RunFamily(krvtest::ProcessRig& rig, const std::string& work, FamilyRow* row) {
  const std::string name = row->board.board;
  // The default board's files lie in share itself.
  const std::string dir = std::string(KRV_SHARE_DIR) + (name == "cm-sim" ? "" : "/" + name);
  const std::string boardFile = dir + "/sim/" + name + ".ini", config = dir + "/Targets/" + name + ".cfg";
  const std::string example = dir + "/examples/" + name + "-demo.hex";
  std::map<uint32_t, uint8_t> image;
  std::string hexError;
  if (!sim::ReadIntelHex(example, &image, &hexError) || image.empty())
    return row->note = "no example " + example + (hexError.empty() ? "" : ": " + hexError), false;
  row->imageBytes = static_cast<double>(image.size());

  if (!row->board.serial) {
    // The data's limit: random bytes as many as the example's into the board's RAM.
    const std::string ram = FileValue(boardFile, "ram");
    const uint32_t ramBase = static_cast<uint32_t>(std::strtoul(ram.c_str(), nullptr, 0));
    const size_t comma = ram.find(',');
    const uint32_t ramSize =
        comma == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(ram.c_str() + comma + 1, nullptr, 0));
    std::vector<uint8_t> data(image.size());
    std::mt19937 random(7);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    if (ramSize >= kEntry && rig.StartSimulator(boardFile) && rig.StartServer("LOMA")) {
      if (zan_port* port = OpenDevice(rig.api)) {
        Control control(rig.sim->controlPort);
        const Counters before = control.Sample();
        const uint32_t bytes = static_cast<uint32_t>(data.size()) & ~(kEntry - 1);
        const uint32_t span = ramSize & ~(kEntry - 1), last = bytes - kEntry;
        row->dataMeasured = WriteLists(rig.api, port, ramBase, span, data.data(), bytes, row->board.writeOp, 8) &&
                            RamHolds(control, ramBase + last % span, data.data() + last);
        const Counters d = control.Sample() - before;
        if (row->dataMeasured) {
          const double scale = row->imageBytes / bytes;
          row->data.tck = d.tck * scale;
          row->data.roundTrips = d.roundTrips * scale;
        }
        CloseDevice(rig.api, port);
      }
      rig.server.reset();
    }
    if (!row->dataMeasured) row->note = "data limit from the wire (the RAM download did not run)";
  }

  if (!rig.StartSimulator(boardFile)) return row->note = rig.error, false;
  std::string com, tty;
  if (row->board.serial) {
    com = FileValue(config, "PortSel");
    tty = rig.sim->serialPath;
    if (com.empty() || tty.empty()) return row->note = "no COM name or no pseudo-terminal", false;
  }
  if (!Register(work + "/registry-" + name, dir + "/krv.ini", work + "/register-" + name + ".log", com, tty))
    return row->note = "register /s failed", false;
  const std::string out = work + "/job-" + name + ".out";
  platform::Process child;
  child.RedirectOutput(out);
  const bool ran = child.Start("/proc/self/exe", {"--job", config, example, std::to_string(rig.sim->controlPort),
                                                  work + "/korvan-" + name + ".log"}) &&
                   child.Wait(1800000) == WAIT_OBJECT_0;
  std::ifstream result(out);
  Counters before, after;
  std::string verdict;
  for (std::string line; std::getline(result, line);) {
    if (line.rfind("before ", 0) == 0) before = ParseState(line);
    if (line.rfind("after ", 0) == 0) after = ParseState(line);
    if (line.rfind("wall ", 0) == 0) row->wall = std::strtod(line.c_str() + 5, nullptr);
    if (line.rfind("result ", 0) == 0) verdict = line.substr(7);
  }
  if (!ran || verdict != "ok") return row->note = "the job failed (" + out + ", korvan-" + name + ".log)", false;
  row->job = after - before;
  if (row->board.serial && (row->job.serialBaud <= 0 || row->job.serialFrameBits <= 0 || row->job.serialIn <= 0))
    return row->note = "the serial line carried nothing (krvsim's line counters)", false;

  // The flash must hold the example byte for byte.
  Control control(rig.sim->controlPort);
  const std::string dump = work + "/flash-" + name + ".bin";
  const std::string answer = control.Command("flash-dump " + dump);
  const size_t at = answer.find("base=");
  if (answer.rfind("ok", 0) != 0 || at == std::string::npos) return row->note = "flash-dump: " + answer, false;
  const uint32_t base = static_cast<uint32_t>(std::strtoul(answer.c_str() + at + 5, nullptr, 0));
  const std::vector<uint8_t> flash = ReadFile(dump);
  for (const auto& [address, value] : image)
    if (address < base || address - base >= flash.size() || flash[address - base] != value)
      return row->note = "the flash differs from the example at " + Hex(address), false;
  return row->ok = true;
}

// The rows of the families (of the one board `only` names, when it names one).
int RunFamilies(krvtest::ProcessRig& rig, const std::string& work, const std::string& only,
                std::vector<FamilyRow>* rows) {
  int status = 0;
  for (const FamilyBoard& board : kFamilies) {
    if (!only.empty() && only != board.board) continue;
    FamilyRow row;
    row.board = board;
    if (!RunFamily(rig, work, &row)) {
      std::fprintf(stderr, "krv_flash_bench: %s (%s): %s\n", board.family, board.board, row.note.c_str());
      status = 1;
    }
    rows->push_back(row);
  }
  return status;
}

// One table, family by family, each job against its own link model.
void PrintFamilies(const JobFigures& cortex, const std::vector<FamilyRow>& rows) {
  std::printf(
      "\nfamily by family (T_job = the program step's link time + T_flash; T_limit = the same data's link "
      "time + T_flash;\n  link = scans at the TCK the probe was set to + probe round trips x 125 us; a serial "
      "line's characters\n  with their start, data and stop bits at the host's rate + its turns x 125 us)\n");
  std::printf("%-30s %-13s %8s %10s %9s %9s %9s %7s %7s %8s %8s  %s\n", "family", "board", "bytes", "wire", "T_flash s",
              "T_limit s", "T_job s", "lim/job", "rt/cmd", "wall s", "wall/job", "data rate");
  auto wire = [](double tckHz) {
    char text[24];
    std::snprintf(text, sizeof text, "%.1f MHz", ModelTck(tckHz) / 1e6);
    return std::string(text);
  };
  if (cortex.tJob > 0)
    std::printf("%-30s %-13s %8u %10s %9.3f %9.3f %9.3f %7.3f %7.2f %8.3f %8.2f\n", "Cortex-M, 1 MiB bench board",
                "krvbench", kImageBytes, wire(cortex.tckHz).c_str(), cortex.tFlash, cortex.tLimit, cortex.tJob,
                cortex.ratio, cortex.roundTripsPerCommand, cortex.wall, cortex.wall / cortex.tJob);
  for (const FamilyRow& r : rows) {
    if (!r.ok) {
      std::printf("%-30s %-13s FAILED: %s\n", r.board.family, r.board.board, r.note.c_str());
      continue;
    }
    const Counters& c = r.job;
    const double tFlash = c.Flash(), tJob = c.Link() + tFlash;
    std::string rate, wireText = wire(c.tckHz);
    // The data's link at the job's TCK (the plain download runs at the server's own clock).
    double tData = r.data.LinkAt(c.tckHz), dataRoundTrips = r.data.roundTrips;
    if (r.board.serial) {
      // The line carries the data at best at its character rate.
      const double lineRate = c.serialFrameBits > 0 ? c.serialBaud / c.serialFrameBits : 0;
      tData = lineRate > 0 ? r.imageBytes / lineRate : 0;
      dataRoundTrips = 0;
      char text[96];
      std::snprintf(text, sizeof text, "%.0f B/s of the line's %.0f B/s (%.0f%%)", r.imageBytes / c.Link(), lineRate,
                    lineRate > 0 ? 100 * r.imageBytes / c.Link() / lineRate : 0.0);
      rate = text;
      std::snprintf(text, sizeof text, "%.0f bd %.0f bit", c.serialBaud, c.serialFrameBits);
      wireText = text;
    } else if (!r.dataMeasured) {
      tData = r.imageBytes * 8 / ModelTck(c.tckHz) + r.imageBytes / kEntry * kRoundTrip;
      dataRoundTrips = r.imageBytes / kEntry;
      rate = "(data limit from the wire)";
    }
    const double tLimit = tData + tFlash;
    char perCommand[16] = "-";  // the 8-bit loader runs no driver commands
    if (c.drvCmds > 0)
      std::snprintf(perCommand, sizeof perCommand, "%.2f", (c.roundTrips + c.serialTurns - dataRoundTrips) / c.drvCmds);
    std::printf("%-30s %-13s %8.0f %10s %9.3f %9.3f %9.3f %7.3f %7s %8.3f %8.2f  %s\n", r.board.family, r.board.board,
                r.imageBytes, wireText.c_str(), tFlash, tLimit, tJob, tLimit / tJob, perCommand, r.wall, r.wall / tJob,
                rate.c_str());
  }
  if (const Step* s = Find(kMcdStep)) {
    // A read's limit: its scans and one round trip a list (16 KiB, the library's largest payload).
    const Counters& c = s->counters;
    const double tJob = c.Link(), tLimit = c.Scan() + kImageBytes / 16384.0 * kRoundTrip;
    char rate[96];
    std::snprintf(rate, sizeof rate, "modelled %.2f MB/s, wall %.2f MB/s", kImageBytes / tJob / 1e6,
                  kImageBytes / s->wall / 1e6);
    std::printf("%-30s %-13s %8u %10s %9.3f %9.3f %9.3f %7.3f %7s %8.3f %8.2f  %s\n", "MCD library, RAM read",
                "krvbench-mcd", kImageBytes, wire(c.tckHz).c_str(), 0.0, tLimit, tJob, tLimit / tJob, "-", s->wall,
                s->wall / tJob, rate);
  }
  std::printf(
      "  rt/cmd: round trips (and serial turns) per driver command beyond the data's; the MCD read's T_limit: "
      "its scans + one round trip a 16 KiB list\n");
}

int Run(const std::string& work, bool withHost, const std::string& only) {
  const std::string imagePath = work + "/image.bin";
  std::vector<uint8_t> image(kImageBytes);
  std::mt19937 random(54);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

  std::filesystem::create_directories(work + "/home");
  setenv("HOME", (work + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);

  krvtest::ProcessRig rig;
  if ((only.empty() && !rig.StartSimulator(kBoard + "/sim/krvbench.ini")) || !rig.StartBroker()) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", rig.error.c_str());
    return 1;
  }
  // The target interface starts LOMA from the installation, as in `make run`.
  std::filesystem::create_directories(rig.broker->home.Path() + "/servers/LOMA");
  std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", rig.broker->home.Path() + "/servers/LOMA/LOMA");
  if (!rig.LoadClient("krv flash bench")) {
    std::fprintf(stderr, "krv_flash_bench: %s\n", rig.error.c_str());
    return 1;
  }
  if (!only.empty()) {
    // One family's row alone.
    std::vector<FamilyRow> rows;
    int status = RunFamilies(rig, work, only, &rows);
    if (rows.empty()) {
      std::fprintf(stderr, "krv_flash_bench: no family board %s\n", only.c_str());
      status = 2;
    }
    PrintFamilies({}, rows);
    return status;
  }
  const size_t driverBytes = ReadFile(kBoard + "/sim/flashdrv-krvbench.bin").size();
  if (driverBytes == 0 ||
      ReadFile(kBoard + "/sim/flashdrv-krvbench.bin") != ReadFile(kNoCrcBoard + "/sim/flashdrv-krvbench-nocrc.bin")) {
    std::fprintf(stderr, "krv_flash_bench: the boards' driver images are missing or differ (build with make bench)\n");
    return 1;
  }
  std::printf("krvsim %s; the bench board %s/sim/krvbench.ini\n", rig.sim->startLine.c_str(), kBoard.c_str());
  if (!rig.StartServer("LOMA")) {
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

  // A debugger's read of 1 MiB of RAM through the MCD library.
  if (!McdStep(rig, image)) status = 1;

  // Every other family with a generated board and a driver: its example programmed as a user's
  // job does, against its own link.
  std::vector<FamilyRow> rows;
  status |= RunFamilies(rig, work, "", &rows);

  PrintSteps();
  const JobFigures before = PrintModel("driver commands as before", kClassicProgramStep, classicPolls, driverBytes);
  const JobFigures after = PrintModel("driver commands now", kProgramStep, polls, driverBytes);
  std::printf("\nbefore -> now: T_limit / T_job %.3f -> %.3f, round trips per command %.2f -> %.2f, program wall "
              "%.3f s -> %.3f s (wall / T_job %.2f -> %.2f)\n",
              before.ratio, after.ratio, before.roundTripsPerCommand, after.roundTripsPerCommand, before.wall,
              after.wall, before.tJob > 0 ? before.wall / before.tJob : 0.0,
              after.tJob > 0 ? after.wall / after.tJob : 0.0);
  PrintDownloads(ModelTck(after.tckHz));
  PrintFamilies(after, rows);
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
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--job" && i + 4 < argc) {
      // The bench's own child: one family's job (see RunFamily).
      return JobChild(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]), argv[i + 4]);
    } else if (a == "--no-host") {
      withHost = false;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--family" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--tck" && i + 1 < argc && std::strtod(argv[i + 1], nullptr) > 0) {
      g_tckModel = std::strtod(argv[++i], nullptr) * 1e6;
    } else {
      std::fprintf(stderr, "usage: krv_flash_bench [--no-host] [--keep] [--family BOARD] [--tck MHZ]\n");
      return 2;
    }
  }
  TempDir work;
  const int status = Run(work.Path(), withHost, only);
  if (keep) {
    const std::string kept = std::filesystem::temp_directory_path() / "krv_flash_bench";
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
    std::filesystem::copy(work.Path(), kept, std::filesystem::copy_options::recursive, ec);
    std::printf("the run's folder (logs, flash dump) is kept in %s\n", kept.c_str());
  }
  return status;
}
