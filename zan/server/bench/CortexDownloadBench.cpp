// RAM download of 1 MiB to the simulated Cortex-M board through zan_api.so, LOMA and krvsim, and
// the upload back. Besides the wall time it reports krvsim's counters for the transfer and the
// rate a real FT2232H probe would reach at 30 MHz TCK, modelled as
//   time = TCK cycles / 30 MHz + USB round trips x 125 us
// over the bytes moved. Target for the download: at least 1.5 MB/s modelled.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zan/server/bench/SimBenchRig.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kBytes = 1u << 20;
constexpr double kTck = 30e6;  // modelled TCK of an FT2232H

struct Rig : simbench::SimBenchRig {
  std::vector<uint8_t> image, back;

  bool Start() {
    // The default board with 1 MiB of RAM, so that the whole download lands in one piece.
    const std::string board = simbench::ReplaceFirst(simbench::BoardText(ZAN_SHARE_DIR "/sim/cm-sim.ini"),
                                                     "ram=0x20000000,0x10000", "ram=0x20000000,0x100000");
    // The driver image the build generated for the default board goes beside this one.
    std::error_code ec;
    std::filesystem::copy_file(ZAN_SHARE_DIR "/sim/flashdrv-cm-sim.bin", simFolder / "flashdrv-cm-sim.bin", ec);
    if (!StartAll(board, "cortex bench")) return false;
    zan_device_info info;
    // Ask for 30 MHz TCK (the server caps JTAG at 10 MHz): the clock sets the clocks of the 1 us
    // wait before each DRW read; the download has none.
    const zan_error_word e = ConnectHalted(&info, 30000000);
    std::fprintf(stderr, "device \"%s\" ID 0x%08X, connect, init and clock: 0x%08X; %s\n", zan_text(info.name).c_str(),
                 info.id0, e, Control("state").c_str());
    image.resize(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    back.resize(kBytes);
    return e == 0;
  }
};

Rig g_rig;

void Transfer(benchmark::State& state, uint8_t op) {
  uint8_t* data = op == ZAN_TRA_W ? g_rig.image.data() : g_rig.back.data();
  g_rig.Measure(state, kBytes, kTck, [&] { return g_rig.Move(op, 0, kRam, data, kBytes); });
  if (op == ZAN_TRA_R && g_rig.back != g_rig.image) state.SkipWithError("read back differs from the download");
}

void BM_RamDownload(benchmark::State& state) { Transfer(state, ZAN_TRA_W); }
void BM_RamUpload(benchmark::State& state) { Transfer(state, ZAN_TRA_R); }
BENCHMARK(BM_RamDownload)->Name("ram_download_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RamUpload)->Name("ram_upload_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return lomarig::RunBenchmarks(g_rig, argc, argv, "krvsim, the broker and LOMA with the Cortex-M board"); }
