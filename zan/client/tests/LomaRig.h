// For programs without GoogleTest (the benchmarks): the test bench's process rig with the client
// library loaded, the broker and LOMA started on loopback with their folders, port and locks
// redirected to private temporary places. The program defines ZAN_BIN_DIR, the folder of the
// built programs and modules.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#ifndef KRV_BIN_DIR
#define KRV_BIN_DIR ZAN_BIN_DIR
#endif
#include "tests/support/ProcessRig.h"

namespace lomarig {

struct LomaRig : krvtest::ProcessRig {
  zan_server_info server{};

  // Loads the library, starts the broker and LOMA and waits for each; the environment LOMA needs
  // beyond that is the caller's to set first.
  bool Start(const char* clientName) {
    if (!LoadClient(clientName) || !StartBroker() || !StartServer("LOMA")) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    zan_server_list list;
    zan_error_word e = 0;
    api->get_zan_servers("localhost", &list, &e);
    if (e != 0 || list.count != 1) return false;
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
  // Ends LOMA through `port` (closed here).
  void EndServer(zan_port* port) {
    zan_error_word e = 0;
    if (port) {
      api->terminate_server(port, 0, &e);
      api->close_port(port, &e);
    }
  }
  // Ends LOMA through `port`, then everything else the rig started.
  void Stop(zan_port* port) {
    EndServer(port);
    ProcessRig::Stop();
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
