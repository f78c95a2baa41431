// krvsim: the simulated probe and Cortex-M target that tests and `make run` talk to.
//
//   krvsim --board FILE [--listen HOST:PORT] [--control HOST:PORT] [--trace LEVEL]
//          [--trace-file FILE] [--pid-file FILE] [--hdl HOST:PORT] [--commdev HOST:PORT] [--usb HOST:PORT]
//
// Prints one line "krvsim ftdi=HOST:P control=HOST:Q" (and " hdl=HOST:R" with the HDL port of a
// QLK board, " commdev=HOST:R" with the communication device's link, " usb=HOST:U" with the USB
// bridge of a board with boxes) once the ports listen, then
// serves until
// SIGTERM, SIGINT or the control channel's `quit`.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/Model.h"
#include "sim/Server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: krvsim --board FILE [--listen HOST:PORT] [--control HOST:PORT] [--trace LEVEL]\n"
    "              [--trace-file FILE] [--pid-file FILE] [--hdl HOST:PORT] [--commdev HOST:PORT]\n"
    "              [--usb HOST:PORT]\n"
    "       krvsim --help\n";

// A usage error: what is wrong in one line, then the usage.
int Usage(const std::string& what) {
  fprintf(stderr, "krvsim: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string boardPath, listen = "127.0.0.1:0", control = "127.0.0.1:0", traceLevel, traceFile, pidFile, hdl, commdev, usb;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    std::string* target = arg == "--board"        ? &boardPath
                          : arg == "--listen"     ? &listen
                          : arg == "--control"    ? &control
                          : arg == "--trace"      ? &traceLevel
                          : arg == "--trace-file" ? &traceFile
                          : arg == "--pid-file"   ? &pidFile
                          : arg == "--hdl"        ? &hdl
                          : arg == "--commdev"    ? &commdev
                          : arg == "--usb"        ? &usb
                                                  : nullptr;
    if (!target) return Usage("unknown option " + arg);
    if (i + 1 >= argc) return Usage("option " + arg + " needs a value");
    *target = argv[++i];
  }
  if (boardPath.empty()) return Usage("no board file given (--board FILE)");

  sim::Board board;
  std::string error;
  if (!board.Load(boardPath, &error)) {
    fprintf(stderr, "krvsim: board %s: %s\n", boardPath.c_str(), error.c_str());
    return 1;
  }
  sim::Model model(board);
  if (!traceFile.empty() && !model.trace.OpenFile(traceFile)) {
    fprintf(stderr, "krvsim: cannot open trace file %s\n", traceFile.c_str());
    return 1;
  }
  if (!traceLevel.empty() && !model.trace.SetLevel(traceLevel)) return Usage("unknown trace level " + traceLevel);
  if (!model.Start(&error)) {
    fprintf(stderr, "krvsim: %s\n", error.c_str());
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sim::Server server(model);
  if (!server.Listen(listen, control, &error, hdl, commdev, usb)) {
    fprintf(stderr, "krvsim: %s\n", error.c_str());
    return 1;
  }
  if (!pidFile.empty()) {
    std::ofstream(pidFile) << getpid() << "\n";
  }
  printf("%s\n", server.StartLine().c_str());
  fflush(stdout);
  server.Run(&g_stop);
  const sim::Counters& c = model.trace.counters;
  fprintf(stderr,
          "krvsim: stopped; tck=%llu usb_writes=%llu usb_reads=%llu round_trips=%llu drw_bytes=%llu drv_cmds=%llu "
          "flash_busy_us=%llu qlk_telegrams=%llu qlk_refused=%llu\n",
          static_cast<unsigned long long>(c.tckCycles), static_cast<unsigned long long>(c.usbWrites),
          static_cast<unsigned long long>(c.usbReads), static_cast<unsigned long long>(c.usbRoundTrips),
          static_cast<unsigned long long>(c.drwBytes), static_cast<unsigned long long>(c.drvCmds),
          static_cast<unsigned long long>(c.flashBusyUs), static_cast<unsigned long long>(c.qlkTelegrams),
          static_cast<unsigned long long>(c.qlkRefused));
  if (!pidFile.empty()) unlink(pidFile.c_str());
  return 0;
}
