// One run of krvhost: creates the flash programming server by its ProgID, initialises it with the
// target configuration, connects, runs the job, and disconnects and cleans up on every path.
// Progress goes to stderr (one redrawn line per module on a terminal, else one line per action),
// results to stdout, errors to stderr as one line each with the step, the server's text, its
// code and the device.
#pragma once

#include <functional>

#include "host/HostOptions.h"

struct DIZEBKorvan;
struct IZEBErrorInfoSink;

namespace krvhost {

enum ExitCode {
  kExitDone = 0,
  kExitJobFailed = 1,
  kExitUsage = 2,
  kExitDifferences = 3,
  kExitSetup = 4,
  kExitCancelled = 130,
};

// Runs the job of the options; answers the exit code. Installs the Ctrl-C handling for the run:
// the first Ctrl-C cancels the running job (and the run ends with 130 after disconnecting), a
// second ends the process at once.
int Run(const Options& options);

// The same steps for a window that works with the server (the window host's openers): creates,
// initialises and connects it as a job does (the options' configuration, --set, --log), calls
// `use` with it, then disconnects and cleans up. Answers use's code, or the failed step's.
int WithServer(const Options& options, const std::function<int(DIZEBKorvan* server)>& use);

// Asked when connecting fails, with the server and the sink holding what the connection step
// reported: true connects again, false ends the run as a failed connection.
using ConnectFailed = std::function<bool(DIZEBKorvan* server, IZEBErrorInfoSink* errors)>;
int WithServer(const Options& options, const std::function<int(DIZEBKorvan* server)>& use,
               const ConnectFailed& connectFailed);

}  // namespace krvhost
