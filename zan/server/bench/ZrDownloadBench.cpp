// RAM download of 1 MiB to the simulated newer 32-bit board through zan_api.so, LOMA and krvsim:
// word writes over JTAG (zr-newer.ini) and QLK block writes over the two-pin wire
// (zr-newer-qlk.ini), both at 10 MHz. Besides the wall time it reports krvsim's counters for the
// transfer and the rate a real probe would reach, modelled as
//   time = TCK cycles / 10 MHz + USB round trips x 125 us
// over the bytes moved. Target: the QLK block writes at least 1.5 times the JTAG word-write rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zan/server/bench/SimBenchRig.h"

namespace {

constexpr uint32_t kRam = 0xD0000000;
constexpr uint32_t kBytes = 1u << 20;
constexpr double kTck = 10e6;
constexpr double kTarget = 1.5;
constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};  // the boards' key

struct Board {
  const char* name;
  const char* file;
};
constexpr Board kBoards[] = {{"jtag_word_writes_1MiB", "zr-newer-locked.ini"},
                             {"qlk_block_writes_1MiB", "zr-newer-qlk.ini"}};

struct Rig : simbench::SimBenchRig {
  std::vector<uint8_t> image;

  bool Start(const Board& b) {
    // The board with 1 MiB of RAM, so that the whole download lands in one piece.
    std::string board = simbench::BoardText(std::string(ZAN_BOARDS_DIR "/") + b.file);
    const size_t at = board.find("ram=0xD0000000,0x10000");
    if (at == std::string::npos) return false;
    board.replace(at, 22, "ram=0xD0000000,0x100000");
    if (!StartAll(board, "zr bench")) return false;
    zan_error_word e = 0;
    zan_device_info info;
    api->connect_to_device(port, 0, &info, &e);
    api->init_device(port, kKey, ZAN_DIO_RESET_AND_HALT, &e);
    e |= SetClock(static_cast<uint32_t>(kTck));
    std::fprintf(stderr, "%s: device \"%s\" ID 0x%08X, connect, init and clock: 0x%08X; %s\n", b.file,
                 zan_text(info.name).c_str(), info.id0, e, Control("state").c_str());
    image.resize(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    return e == 0;
  }
  // Whether krvsim's RAM holds the image.
  bool Landed() {
    static const char* kHex = "0123456789abcdef";
    std::string expected = "ok ";
    for (uint8_t byte : image) {
      expected += kHex[byte >> 4];
      expected += kHex[byte & 15];
    }
    return Control("peek " + std::to_string(kRam) + " " + std::to_string(kBytes)) == expected;
  }
};

double g_rates[2] = {};

// One board: its own krvsim, broker and LOMA for the time of the benchmark.
void Download(benchmark::State& state, size_t i) {
  Rig rig;
  if (!rig.Start(kBoards[i])) {
    state.SkipWithError("could not start krvsim, the broker and LOMA");
    rig.Stop();
    return;
  }
  g_rates[i] = rig.Measure(state, kBytes, kTck,
                           [&] { return rig.Move(ZAN_TRA_W, 0, kRam, rig.image.data(), kBytes); });
  if (g_rates[i] > 0 && !rig.Landed()) {
    g_rates[i] = 0;
    state.SkipWithError("krvsim's RAM differs from the download");
  }
  rig.Stop();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (size_t i = 0; i < 2; ++i)
    benchmark::RegisterBenchmark(kBoards[i].name, [i](benchmark::State& state) { Download(state, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ratio = g_rates[0] > 0 ? g_rates[1] / g_rates[0] : 0;
  std::printf("modelled at 10 MHz: JTAG word writes %.3f MB/s, QLK block writes %.3f MB/s, ratio %.2f (target %.1f): %s\n",
              g_rates[0], g_rates[1], ratio, kTarget, ratio >= kTarget ? "met" : "not met");
  return 0;
}
