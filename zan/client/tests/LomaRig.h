// For programs without GoogleTest (the benchmarks): zan_api.so loaded by path, and the broker and
// LOMA started on loopback with their folders, port and locks redirected to private temporary
// places. The program defines ZAN_BIN_DIR, the folder of the built programs and modules.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Process.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanApi.h"

namespace lomarig {

inline std::string TempDir() {
  char tmpl[] = "/tmp/zanbenchXXXXXX";
  return mkdtemp(tmpl);
}

struct LomaRig {
  std::string home, runtime, work;
  platform::Process hub, loma;
  const zan_api_table* api = nullptr;
  zan_server_info server{};

  // Loads the library, starts the broker and LOMA (its output into work/loma.out) and waits up to
  // 20 s for each; the environment LOMA needs beyond that is the caller's to set first.
  bool Start(const char* clientName) {
    home = TempDir();
    runtime = TempDir();
    work = TempDir();
    std::filesystem::create_directories(home + "/zanhpas");
    int fd = zan_listen_tcp("127.0.0.1", 0);
    const int hubPort = zan_socket_port(fd);
    zan_close_socket(fd);
    setenv("ZAN_HOME", home.c_str(), 1);
    setenv("ZAN_HUB_PORT", std::to_string(hubPort).c_str(), 1);
    setenv("KRV_RUNTIME_DIR", runtime.c_str(), 1);
    void* lib = dlopen(ZAN_BIN_DIR "/zan_api.so", RTLD_NOW);
    if (!lib) return false;
    zan_error_word e = 0;
    api = reinterpret_cast<zan_api_load_fn>(dlsym(lib, ZAN_API_LOAD_NAME))(4, &e);
    if (!api) return false;
    zan_client_info c;
    zan_set_text(c.name, clientName);
    api->init(&c, &e);
    if (!hub.Start(ZAN_BIN_DIR "/zan_hub", {})) return false;
    zan_server_list list;
    for (int i = 0; i < 2000; ++i) {
      e = 0;
      api->get_zan_servers("localhost", &list, &e);
      if (e == 0) break;
      usleep(10000);
    }
    loma.RedirectOutput(work + "/loma.out");
    if (e != 0 || !loma.Start(ZAN_BIN_DIR "/LOMA", {}, work)) return false;
    for (int i = 0; i < 2000; ++i) {
      e = 0;
      api->get_zan_servers("localhost", &list, &e);
      if (e == 0 && list.count == 1) break;
      usleep(10000);
    }
    if (list.count != 1) return false;
    server = list.servers[0];
    return true;
  }
  // A port of the server, mapped to `portType`; null on any error.
  zan_port* Open(uint8_t portType) {
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    zan_port* port = api->open_port(nullptr, &server, zero, &e);
    if (port) api->map_port(port, 0, portType, 0, &e);
    return e ? nullptr : port;
  }
  // Ends LOMA through `port` (closed here), then the broker, and removes the folders.
  void Stop(zan_port* port) {
    zan_error_word e = 0;
    if (port) {
      api->terminate_server(port, 0, &e);
      api->close_port(port, &e);
    }
    loma.Wait(5000);
    loma.Terminate();
    hub.Terminate();
    for (const auto& d : {home, runtime, work})
      if (!d.empty()) std::filesystem::remove_all(d);
  }
};

// The main program of a benchmark over a rig: starts it (any type with Start and Stop), runs the
// benchmarks and stops it; 1 when `what` could not be started.
template <class Rig>
int RunBenchmarks(Rig& rig, int argc, char** argv, const char* what) {
  benchmark::Initialize(&argc, argv);
  if (!rig.Start()) {
    std::fprintf(stderr, "could not start %s\n", what);
    rig.Stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  rig.Stop();
  benchmark::Shutdown();
  return 0;
}

}  // namespace lomarig
