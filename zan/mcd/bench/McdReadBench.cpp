// A 1 MiB RAM read of the Cortex-M4 board through the MCD library (mcdxzan.so, loaded with dlopen
// as a debugger loads it: lists of 16 KiB, the library's largest payload, in 1 KiB transactions),
// beside the same read through the device access client (zan_api.so, lists of 4 KiB entries),
// over the same LOMA and krvsim. Both report krvsim's counters per read and the rate a real
// FT2232H probe would reach at 30 MHz TCK, modelled as
//   time = TCK cycles / 30 MHz + USB round trips x 125 us
// over the bytes read.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zan/mcd/include/mcd_api.h"
#include "zan/server/bench/SimBenchRig.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kBytes = 1u << 20;
constexpr double kTck = 30e6;  // modelled TCK of an FT2232H

// The MCD library on the rig's LOMA: one server and the Cortex-M core opened through its exports.
struct McdCore {
  void* lib = nullptr;
  mcd_server_st* server = nullptr;
  mcd_core_st* core = nullptr;
  decltype(&mcd_execute_txlist_f) execute = nullptr;
  std::string error;

  template <class F>
  F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
  }
  bool Open() {
    lib = dlopen(ZAN_BIN_DIR "/mcdxzan.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      error = dlerror();
      return false;
    }
    mcd_api_version_st v{MCD_API_VER_MAJOR, MCD_API_VER_MINOR, MCD_API_VER_AUTHOR};
    mcd_impl_version_info_st impl{};
    execute = Find<decltype(&mcd_execute_txlist_f)>("mcd_execute_txlist_f");
    if (Find<decltype(&mcd_initialize_f)>("mcd_initialize_f")(&v, &impl) != MCD_RET_ACT_NONE ||
        Find<decltype(&mcd_open_server_f)>("mcd_open_server_f")(
            "", "McdServerName=\"LOMA\" McdAccHw.Frequency=10000000 McdExitIfLastClient=false", &server) !=
            MCD_RET_ACT_NONE) {
      error = "initialise or open the server";
      return false;
    }
    mcd_core_con_info_st system{}, info{};
    uint32_t n = 1;
    Find<decltype(&mcd_qry_systems_f)>("mcd_qry_systems_f")(0, &n, &system);
    n = 1;
    const mcd_return_et r = Find<decltype(&mcd_qry_cores_f)>("mcd_qry_cores_f")(&system, 0, &n, &info);
    if (r != MCD_RET_ACT_NONE || n != 1 || info.core_type != 40) {
      error = "no Cortex-M core listed";
      return false;
    }
    const mcd_return_et o = Find<decltype(&mcd_open_core_f)>("mcd_open_core_f")(&info, &core);
    if (o != MCD_RET_ACT_NONE && o != MCD_RET_ACT_HANDLE_EVENT) {
      error = "open the core";
      return false;
    }
    return true;
  }
  void Close() {
    if (!lib) return;
    if (core) Find<decltype(&mcd_close_core_f)>("mcd_close_core_f")(core);
    if (server) Find<decltype(&mcd_close_server_f)>("mcd_close_server_f")(server);
    Find<decltype(&mcd_exit_f)>("mcd_exit_f")();
    core = nullptr;
    server = nullptr;
  }
  // `bytes` of memory space 1 from `base` in lists of the largest payload; 0 when all were read.
  zan_error_word Read(uint32_t base, uint8_t* data, uint32_t bytes) {
    constexpr uint32_t kPiece = 1024, kList = 16384;
    std::vector<mcd_tx_st> tx(kList / kPiece);
    for (uint32_t off = 0; off < bytes; off += kList) {
      const uint32_t n = std::min(kList, bytes - off) / kPiece;
      for (uint32_t i = 0; i < n; ++i) {
        tx[i] = mcd_tx_st{};
        tx[i].addr.address = base + off + i * kPiece;
        tx[i].addr.mem_space_id = 1;
        tx[i].access_type = MCD_TX_AT_R;
        tx[i].data = data + off + i * kPiece;
        tx[i].num_bytes = kPiece;
      }
      mcd_txlist_st list{tx.data(), n, 0};
      if (execute(core, &list) != MCD_RET_ACT_NONE || list.num_tx_ok != n) return ZAN_ERR_COMMAND_FAILED;
    }
    return 0;
  }
};

struct Rig : simbench::SimBenchRig {
  std::vector<uint8_t> image;

  bool Start() {
    // The Cortex-M4 board with 1 MiB of RAM, filled through the client library first.
    const std::string board = simbench::ReplaceFirst(simbench::BoardText(ZAN_BOARDS_DIR "/cortex-m4.ini"),
                                                     "ram=0x20000000,0x20000", "ram=0x20000000,0x100000");
    if (!StartAll(board, "mcd bench")) return false;
    zan_device_info info;
    zan_error_word e = ConnectHalted(&info, 30000000);
    image.resize(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
    e |= Move(ZAN_TRA_W, 0, kRam, image.data(), kBytes);
    std::fprintf(stderr, "device \"%s\" ID 0x%08X, connect, init, clock and fill: 0x%08X\n",
                 zan_text(info.name).c_str(), info.id0, e);
    return e == 0;
  }
};

Rig g_rig;

void BM_ClientRead(benchmark::State& state) {
  std::vector<uint8_t> data(kBytes);
  g_rig.Measure(state, kBytes, kTck, [&] { return g_rig.Move(ZAN_TRA_R, 0, kRam, data.data(), kBytes); });
  if (data != g_rig.image) state.SkipWithError("the read differs from the RAM's contents");
}

void BM_McdRead(benchmark::State& state) {
  McdCore mcd;
  if (!mcd.Open()) {
    state.SkipWithError(("MCD library: " + mcd.error).c_str());
    mcd.Close();
    return;
  }
  std::vector<uint8_t> data(kBytes);
  g_rig.Measure(state, kBytes, kTck, [&] { return mcd.Read(kRam, data.data(), kBytes); });
  if (data != g_rig.image) state.SkipWithError("the MCD read differs from the RAM's contents");
  mcd.Close();
}

BENCHMARK(BM_ClientRead)->Name("client_ram_read_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_McdRead)->Name("mcd_ram_read_1MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return lomarig::RunBenchmarks(g_rig, argc, argv, "krvsim, the broker and LOMA with the Cortex-M4 board");
}
