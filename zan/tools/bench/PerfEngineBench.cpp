// The measurement engine's four figures against LOMA's dummy device through zan_api.so, next to
// the round trip of a plain TCP ping-pong on loopback measured in the same run. The target: a
// one-transaction list's turnaround within twice the plain round trip.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/Process.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/tools/PerfEngine.h"

namespace {

struct Rig {
  std::string home, runtime, work;
  platform::Process hub, loma;
  const zan_api_table* api = nullptr;
  zan_port* port = nullptr;
  perf_state s;

  static std::string TempDir() {
    char tmpl[] = "/tmp/zanbenchXXXXXX";
    return mkdtemp(tmpl);
  }
  bool Start() {
    home = TempDir();
    runtime = TempDir();
    work = TempDir();
    std::filesystem::create_directories(home + "/zanhpas");
    int fd = zan_listen_tcp("127.0.0.1", 0);
    const int hub_port = zan_socket_port(fd);
    zan_close_socket(fd);
    setenv("ZAN_HOME", home.c_str(), 1);
    setenv("ZAN_HUB_PORT", std::to_string(hub_port).c_str(), 1);
    setenv("KRV_RUNTIME_DIR", runtime.c_str(), 1);
    void* lib = dlopen(ZAN_BIN_DIR "/zan_api.so", RTLD_NOW);
    if (!lib) return false;
    zan_error_word e = 0;
    api = reinterpret_cast<zan_api_load_fn>(dlsym(lib, ZAN_API_LOAD_NAME))(4, &e);
    zan_client_info c;
    zan_set_text(c.name, "perf bench");
    api->init(&c, &e);
    if (!hub.Start(ZAN_BIN_DIR "/zan_hub", {})) return false;
    zan_server_list list;
    for (int i = 0; i < 2000; ++i) {  // up to 20 s for the broker to answer
      e = 0;
      api->get_zan_servers("localhost", &list, &e);
      if (e == 0) break;
      usleep(10000);
    }
    if (e != 0 || !loma.Start(ZAN_BIN_DIR "/LOMA", {}, work)) return false;
    for (int i = 0; i < 2000; ++i) {  // up to 20 s for the server to register
      e = 0;
      api->get_zan_servers("localhost", &list, &e);
      if (e == 0 && list.count == 1) break;
      usleep(10000);
    }
    if (list.count != 1) return false;
    const uint32_t zero[4] = {};
    port = api->open_port(nullptr, &list.servers[0], zero, &e);
    if (!port) return false;
    zan_device_info info;
    api->map_port(port, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
    api->connect_to_device(port, 0, &info, &e);
    api->init_device(port, ZAN_DUMMY_DEVICE_KEY, 0, &e);
    s.api = api;
    s.port = port;
    s.block_bytes = 1024;
    s.transaction_bytes = 4;
    s.lists = 1;
    return (e & ~ZAN_ERR_DEVICE_RESET) == 0;
  }
  void Stop() {
    zan_error_word e = 0;
    if (port) {
      api->terminate_server(port, 0, &e);
      api->close_port(port, &e);
    }
    loma.Wait(5000);
    loma.Terminate();
    hub.Terminate();
    for (const auto& d : {home, runtime, work}) std::filesystem::remove_all(d);
  }
};

Rig g_rig;

void BM_TcpRoundTrip(benchmark::State& state) {
  int listener = zan_listen_tcp("127.0.0.1", 0);
  const int port = zan_socket_port(listener);
  std::thread echo([listener] {
    int fd = accept(listener, nullptr, nullptr);
    int one = 1;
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
    state.SetIterationTime(static_cast<double>(zan_time_stamp() - start) / 1e6);
  }
  close(fd);
  echo.join();
  close(listener);
}
BENCHMARK(BM_TcpRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

template <bool (*Measure)(perf_state&), int Which>
void BM_Engine(benchmark::State& state) {
  perf_state& s = g_rig.s;
  s.lists = static_cast<uint32_t>(state.range(0));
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g_rig.Start()) {
    std::fprintf(stderr, "could not start the broker and LOMA with the dummy device\n");
    g_rig.Stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  g_rig.Stop();
  benchmark::Shutdown();
  return 0;
}
