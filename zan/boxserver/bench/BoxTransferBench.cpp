// 64 KiB written to the simulated Cortex-M board's RAM and read back, through the USB box server
// and krvsim's USB box, beside the same through LOMA and krvsim's FT2232 probe. The box reaches
// the device directly, so only the wall time compares the two; LOMA's line also carries krvsim's
// counters and the rate a real FT2232H would reach at 30 MHz TCK.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zan/server/bench/SimBenchRig.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kBytes = 64 * 1024;
constexpr double kTck = 30e6;
constexpr const char* kBoxServer = "zan_server_usb11_jtag_over_usb_box";

struct Rig : simbench::SimBenchRig {
  krvtest::Server box;
  zan_port* loma = nullptr;
  zan_port* boxPort = nullptr;
  std::vector<uint8_t> image, back;

  zan_error_word ConnectAndInit(zan_port* p) {
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    zan_device_info info;
    api->connect_to_device(p, 0, &info, &e);
    api->init_device(p, zero, ZAN_DIO_HOT_ATTACH, &e);
    return e;
  }

  bool Start() {
    const std::string board = simbench::BoardText(ZAN_SHARE_DIR "/sim/cm-sim.ini") + "\n[box]\nuid=0x5A000001\n";
    std::error_code ec;
    std::filesystem::copy_file(ZAN_SHARE_DIR "/sim/flashdrv-cm-sim.bin", simFolder / "flashdrv-cm-sim.bin", ec);
    if (!StartSimulator(simFolder.Write("board.ini", board), {"--usb", "127.0.0.1:0"})) return false;
    const size_t at = sim->startLine.find(" usb=");
    if (at == std::string::npos) return false;
    setenv("KRV_USB_SIM", sim->startLine.substr(at + 5).c_str(), 1);
    control = zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(sim->controlPort));
    if (control < 0 || !LomaRig::Start("box bench")) return false;
    port = loma = Open(ZAN_PORT_JTAG);
    if (!loma || ConnectAndInit(loma) != 0 || SetClock(30000000) != 0) return false;
    // The box server beside LOMA, found by its name once the broker lists both.
    if (!box.Start(broker->port, kBoxServer)) return false;
    zan_server_info boxInfo{};
    const bool listed = krvtest::WaitFor([&] {
      zan_server_list list;
      zan_error_word e = 0;
      api->get_zan_servers("localhost", &list, &e);
      for (uint32_t i = 0; i < list.count; ++i)
        if (zan_text(list.servers[i].name) == "JTAG over USB MARBBox") boxInfo = list.servers[i];
      return zan_text(boxInfo.name) == "JTAG over USB MARBBox";
    });
    if (!listed) return false;
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    // The box is attached shortly after the start.
    if (!krvtest::WaitFor([&] {
          if (boxPort) api->close_port(boxPort, &e);
          e = 0;
          boxPort = api->open_port(nullptr, &boxInfo, zero, &e);
          if (boxPort) api->map_port(boxPort, 0, ZAN_PORT_USB, 0, &e);
          return boxPort && e == 0 && ConnectAndInit(boxPort) == 0;
        }))
      return false;
    image.resize(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    back.resize(kBytes);
    return true;
  }
  void Stop() {
    EndServer(boxPort);
    boxPort = nullptr;
    box.Stop();
    SimBenchRig::Stop();
  }
};

Rig g_rig;

void Transfer(benchmark::State& state, zan_port* through, uint8_t op) {
  g_rig.port = through;
  uint8_t* data = op == ZAN_TRA_W ? g_rig.image.data() : g_rig.back.data();
  g_rig.Measure(state, kBytes, kTck, [&] { return g_rig.Move(op, 0, kRam, data, kBytes); });
  // The box clocks no JTAG the simulator counts: only its wall time says anything.
  if (through == g_rig.boxPort)
    for (const char* modelled : {"tck_s", "usb_s", "modelled_s", "modelled_MBps"}) state.counters.erase(modelled);
  if (op == ZAN_TRA_R && g_rig.back != g_rig.image) state.SkipWithError("read back differs from what was written");
  g_rig.port = g_rig.loma;
}

void BM_BoxWrite(benchmark::State& state) { Transfer(state, g_rig.boxPort, ZAN_TRA_W); }
void BM_BoxRead(benchmark::State& state) { Transfer(state, g_rig.boxPort, ZAN_TRA_R); }
void BM_LomaWrite(benchmark::State& state) { Transfer(state, g_rig.loma, ZAN_TRA_W); }
void BM_LomaRead(benchmark::State& state) { Transfer(state, g_rig.loma, ZAN_TRA_R); }
BENCHMARK(BM_BoxWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LomaWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LomaRead)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lomarig::RunBenchmarks(g_rig, argc, argv, "krvsim, LOMA and the box server"); }
