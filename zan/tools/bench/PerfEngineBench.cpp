// The measurement engine's four figures against LOMA's dummy device through zan_api.so, next to
// the round trip of a plain TCP ping-pong on loopback measured in the same run. The target: a
// one-transaction list's turnaround within twice the plain round trip.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "zan/client/tests/LomaRig.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/tools/PerfEngine.h"

namespace {

// Holds the one port and measurement state that every BM_Engine run works on, so Start has to
// succeed before s.api and s.port can be used.
struct Rig : lomarig::LomaRig {
  zan_port* port = nullptr;
  perf_state s;

  bool Start() {
    if (!LomaRig::Start("perf bench")) return false;
    port = Open(ZAN_PORT_DUMMY_DEVICE);
    if (!port) return false;
    zan_error_word e = 0;
    zan_device_info info;
    api->connect_to_device(port, 0, &info, &e);
    api->init_device(port, ZAN_DUMMY_DEVICE_KEY, 0, &e);
    s.api = api;
    s.port = port;
    s.block_bytes = 1024;
    s.transaction_bytes = 4;
    s.lists = 1;
    // A device reset reported on its own still counts as a good start; any other bit left in the
    // word fails it.
    return (e & ~ZAN_ERR_DEVICE_RESET) == 0;
  }
  void Stop() { LomaRig::Stop(port); }
};

Rig g_rig;

void BM_TcpRoundTrip(benchmark::State& state) {
  // Port 0 lets the system pick a free port, which is read back for the client.
  int listener = zan_listen_tcp("127.0.0.1", 0);
  const int port = zan_socket_port(listener);
  std::thread echo([listener] {
    int fd = accept(listener, nullptr, nullptr);
    int one = 1;
    // Set on both ends, since Nagle's algorithm could otherwise delay the small messages and
    // distort the baseline.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char b[8];
    while (zan_recv_all(fd, b, 8) == 8 && zan_send_all(fd, b, 8)) {
    }
    close(fd);
  });
  int fd = zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(port));
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char b[8] = {};
  for (auto _ : state) {
    const uint64_t start = zan_time_stamp();
    zan_send_all(fd, b, 8);
    zan_recv_all(fd, b, 8);
    // SetIterationTime takes seconds, so a stamp difference of 250 is passed as 0.00025.
    state.SetIterationTime(static_cast<double>(zan_time_stamp() - start) / 1e6);
  }
  // Closing the client end first makes the echo thread's receive come up short and ends its loop;
  // joining before that would wait forever.
  close(fd);
  echo.join();
  close(listener);
}
BENCHMARK(BM_TcpRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Measure and Which must name the same measurement, because the counters are read from
// stats[Which] after Measure has run.
template <bool (*Measure)(perf_state&), int Which>
void BM_Engine(benchmark::State& state) {
  perf_state& s = g_rig.s;
  s.lists = static_cast<uint32_t>(state.range(0));
  // The library may call this function several times with growing iteration counts; clearing keeps
  // earlier runs, and the other list count, out of the figures.
  perf_clear_results(s);
  for (auto _ : state) {
    const uint64_t start = zan_time_stamp();
    if (!Measure(s)) {
      state.SkipWithError("measurement failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(zan_time_stamp() - start) / 1e6);
  }
  const perf_stats& st = s.stats[Which];
  state.counters["average"] = st.average;
  state.counters["minimum"] = st.minimum;
  state.counters["maximum"] = st.maximum;
}
BENCHMARK(BM_Engine<perf_measure_single, PERF_SINGLE>)->Name("single_tps")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine<perf_measure_multi, PERF_MULTI>)->Name("multi_tps")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine<perf_measure_block, PERF_BLOCK>)->Name("block_bytes_per_s")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine<perf_measure_turnaround, PERF_TURNAROUND>)->Name("turnaround_s")->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return lomarig::RunBenchmarks(g_rig, argc, argv, "the broker and LOMA with the dummy device"); }
