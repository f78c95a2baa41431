// RAM download of 1 MiB to the simulated Cortex-M board through zan_api.so, LOMA and krvsim, and
// the upload back. Besides the wall time it reports krvsim's counters for the transfer and the
// rate a real FT2232H probe would reach at 30 MHz TCK, modelled as
//   time = TCK cycles / 30 MHz + USB round trips x 125 us
// over the bytes moved. Target for the download: at least 1.5 MB/s modelled.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zan/client/tests/LomaRig.h"
#include "zan/server/LomaSelOptions.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kBytes = 1u << 20;
constexpr uint32_t kEntry = 0x1000;      // bytes per list entry (the library sends 1 KiB pieces)
constexpr uint32_t kEntriesPerList = 64;
constexpr double kTck = 30e6;            // modelled TCK of an FT2232H
constexpr double kRoundTrip = 125e-6;    // modelled USB round trip (one high-speed microframe)

struct Rig : lomarig::LomaRig {
  int control = -1;
  zan_port* port = nullptr;
  std::vector<uint8_t> image, back;

  // One control channel command of krvsim; the answer line.
  std::string Control(const std::string& command) {
    const std::string line = command + "\n";
    if (!zan_send_all(control, line.data(), line.size())) return {};
    std::string answer;
    char c = 0;
    while (zan_recv_all(control, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  std::map<std::string, double> Counters() {
    std::map<std::string, double> out;
    std::istringstream in(Control("state"));
    for (std::string item; in >> item;) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq);
      if (key == "tck" || key == "usb_writes" || key == "usb_reads" || key == "round_trips" || key == "drw_bytes")
        out[key] = std::stod(item.substr(eq + 1));
    }
    return out;
  }

  bool StartSim() {
    // The default board with 1 MiB of RAM, so that the whole download lands in one piece.
    std::ifstream f(ZAN_SHARE_DIR "/sim/cm-sim.ini");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string board = ss.str();
    const size_t at = board.find("ram=0x20000000,0x10000");
    if (at == std::string::npos) return false;
    board.replace(at, 22, "ram=0x20000000,0x100000");
    // The driver image the build generated for the default board goes beside this one.
    std::error_code ec;
    std::filesystem::copy_file(ZAN_SHARE_DIR "/sim/flashdrv-cm-sim.bin", simFolder / "flashdrv-cm-sim.bin", ec);
    if (!StartSimulator(simFolder.Write("board.ini", board))) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    control = zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(sim->controlPort));
    return control >= 0;
  }

  bool Start() {
    if (!StartSim() || !LomaRig::Start("cortex bench")) return false;
    port = Open(ZAN_PORT_JTAG);
    if (!port) return false;
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    zan_device_info info;
    api->connect_to_device(port, 0, &info, &e);
    api->init_device(port, zero, ZAN_DIO_RESET_AND_HALT, &e);
    // Ask for 30 MHz TCK (the server caps JTAG at 10 MHz): the clock sets the clocks of the 1 us
    // wait before each DRW read; the download has none.
    uint8_t hz[4] = {0x80, 0xC3, 0xC9, 0x01};  // 30000000
    zan_transaction clock;
    clock.operation = ZAN_TRA_W;
    clock.map = ZAN_MAP_ACCESS_HW;
    clock.count = 4;
    clock.address = LOMA_OPT_JTAG_TCK_FREQUENCY;
    clock.data = hz;
    zan_list l;
    l.count = 1;
    l.entries = &clock;
    api->exchange_list(port, &l, &e);
    std::fprintf(stderr, "device \"%s\" ID 0x%08X, connect, init and clock: 0x%08X; %s\n", zan_text(info.name).c_str(),
                 info.id0, e, Control("state").c_str());
    image.resize(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    back.resize(kBytes);
    return e == 0;
  }
  void Stop() {
    EndServer(port);
    if (control >= 0) Control("quit");
    zan_close_socket(control);
    ProcessRig::Stop();
  }

  // The whole RAM in lists of 1 KiB-cut entries; the first error word.
  zan_error_word Move(uint8_t op, uint8_t* data) {
    std::vector<zan_transaction> entries;
    for (uint32_t off = 0; off < kBytes; off += kEntry) {
      zan_transaction t;
      t.operation = op;
      t.count = static_cast<uint16_t>(kEntry);
      t.address = kRam + off;
      t.data = data + off;
      entries.push_back(t);
    }
    for (size_t i = 0; i < entries.size(); i += kEntriesPerList) {
      zan_list list;
      list.count = static_cast<uint8_t>(std::min<size_t>(kEntriesPerList, entries.size() - i));
      list.entries = entries.data() + i;
      zan_error_word e = 0;
      api->exchange_list(port, &list, &e);
      if (e) return e;
    }
    return 0;
  }
};

Rig g_rig;

void Transfer(benchmark::State& state, uint8_t op) {
  std::map<std::string, double> sum;
  for (auto _ : state) {
    const auto before = g_rig.Counters();
    const auto start = std::chrono::steady_clock::now();
    const zan_error_word e = g_rig.Move(op, op == ZAN_TRA_W ? g_rig.image.data() : g_rig.back.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (e) {
      state.SkipWithError("transfer failed");
      break;
    }
    for (const auto& [key, value] : g_rig.Counters()) sum[key] += value - before.at(key);
  }
  if (op == ZAN_TRA_R && g_rig.back != g_rig.image) state.SkipWithError("read back differs from the download");
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  for (const auto& [key, value] : sum) state.counters[key] = value / n;
  const double modelled = sum["tck"] / n / kTck + sum["round_trips"] / n * kRoundTrip;
  state.counters["tck_s"] = sum["tck"] / n / kTck;
  state.counters["usb_s"] = sum["round_trips"] / n * kRoundTrip;
  state.counters["modelled_s"] = modelled;
  state.counters["modelled_MBps"] = kBytes / modelled / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_RamDownload(benchmark::State& state) { Transfer(state, ZAN_TRA_W); }
void BM_RamUpload(benchmark::State& state) { Transfer(state, ZAN_TRA_R); }
BENCHMARK(BM_RamDownload)->Name("ram_download_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RamUpload)->Name("ram_upload_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return lomarig::RunBenchmarks(g_rig, argc, argv, "krvsim, the broker and LOMA with the Cortex-M board"); }
