// RAM download of 1 MiB to the simulated newer 32-bit board through the device access port's
// WriteBlock (lists of 32 entries of 1 KiB), over JTAG (zr-newer.ini) and QLK (zr-newer-qlk.ini)
// at 10 MHz, with LOMA and krvsim. Besides the wall time it reports krvsim's counters and the
// rate a real probe would reach (zan/server/bench/SimBenchRig.h); zan_zr_bench gives LOMA's own
// figures for the same boards with the library's 4 KiB entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "framework/header/ZEBDiagHelper.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "zan/server/bench/SimBenchRig.h"

namespace {

KRV_DEFINE_GUID(kZrPortBenchComponent, "3A9E5C71-08B4-4D2F-A6C3-91E7F20B5D84");

constexpr DWORD kRam = 0xD0000000;
constexpr uint32_t kBytes = 1u << 20;
constexpr double kTck = 10e6;

struct ZrBoard {
  const char* name;
  const char* file;
};
constexpr ZrBoard kZrBoards[] = {{"port_jtag_writeblock_1MiB", "zr-newer-locked.ini"},
                                 {"port_qlk_writeblock_1MiB", "zr-newer-qlk.ini"}};

double g_zrRates[2] = {};

void PortDownload(benchmark::State& state, size_t i) {
  simbench::SimBenchRig rig;
  // 1 MiB of RAM and no key (the port's client unlocks with the zero key).
  std::string board = simbench::BoardText(std::string(ZAN_BOARDS_DIR "/") + kZrBoards[i].file);
  board = std::regex_replace(board, std::regex("ram=0xD0000000,0x10000"), "ram=0xD0000000,0x100000");
  board = std::regex_replace(board, std::regex("\nkey=[^\n]*"), "\n");
  if (!rig.StartAll(board, "zr port bench")) {
    state.SkipWithError("could not start krvsim, the broker and LOMA");
    rig.Stop();
    return;
  }
  CZEBDiagHelper diag(&kZrPortBenchComponent);
  CSetup setup(ZircelGen2);
  CInfo info(ZircelGen2);
  setup.DeclareItems(TRUE);
  setup.SetZanApiPath("zan_api.so");  // the one beside the program, this build's
  setup.SetPortType(ZAN_PORT_JTAG);
  setup.SetTryStartServer(FALSE);
  setup.m_maxJtagClk.SetItemValue(static_cast<ULONG>(kTck / 1000));
  setup.m_useTranslateAddr.SetItemValue(FALSE);
  info.SetCoreGeneration("ZR-1-6E");
  DWORD context[CZircelPort::kContextWords] = {};
  auto* port = new CZanZrQVYPort(&setup, &info, &diag);
  port->SetBaseAddresses(0xF8810000, 0, 0, 0xF0000400);
  port->SetContextBuffer(context);
  BOOL running = FALSE;
  if (!port->Init(0, nullptr) || !port->Connect(1, 0, nullptr, &running)) {
    state.SkipWithError("the port did not connect");
  } else {
    std::vector<BYTE> image(kBytes);
    for (uint32_t b = 0; b < kBytes; ++b) image[b] = static_cast<BYTE>(b * 7 + (b >> 11));
    std::fprintf(stderr, "%s: JTAG ID 0x%08X, clock %u kHz\n", kZrBoards[i].file,
                 static_cast<unsigned>(port->GetJtagId()), static_cast<unsigned>(port->GetUsedJtagClock()));
    g_zrRates[i] = rig.Measure(state, kBytes, kTck, [&]() -> zan_error_word {
      return port->WriteBlock(1, kRam, kBytes, image.data(), nullptr) == 0 ? 0 : ZAN_ERR_DEVICE_DATA;
    });
  }
  port->Exit();
  delete port;
  rig.Stop();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (size_t i = 0; i < 2; ++i)
    benchmark::RegisterBenchmark(kZrBoards[i].name, [i](benchmark::State& state) { PortDownload(state, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "modelled at 10 MHz through the port's WriteBlock: JTAG %.3f MB/s, QLK %.3f MB/s (zan_zr_bench: LOMA's own)\n",
      g_zrRates[0], g_zrRates[1]);
  return 0;
}
