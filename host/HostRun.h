// One run of krvhost: creates the flash programming server by its ProgID, initialises it with the
// target configuration, connects, runs the job, and disconnects and cleans up on every path.
// Progress goes to stderr (one redrawn line per module on a terminal, else one line per action),
// results to stdout, errors to stderr as one line each with the step, the server's text, its
// code and the device.
#pragma once

#include <functional>
#include <string>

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
  kExitLogIncomplete = 5,  // the job was done, but the --log file could not be written whole
  kExitCancelled = 130,
};

// Where a run's lines go. The console's (Run without one): progress and errors on stderr, each
// error as "krvhost: LINE", results on stdout. Lines come without a line end.
class RunOutput {
 public:
  virtual ~RunOutput() = default;
  // The server's progress events: the flash module, its action text and percent, info texts;
  // Finish ends what a module's progress showed.
  virtual void Module(const std::string& name) = 0;
  virtual void Action(const std::string& text) = 0;
  virtual void Percent(int percent) = 0;
  virtual void Info(const std::string& text) = 0;
  virtual void Finish() = 0;
  // "loaded FILE: ..." (not with -q).
  virtual void Note(const std::string& line) = 0;
  // A result line of the job ("programmed FILE: ...", "erased", ...).
  virtual void Result(const std::string& line) = 0;
  // A failed step's line, and a hint after it.
  virtual void Error(const std::string& line) = 0;
  virtual void Hint(const std::string& line) = 0;
};

// Runs the job of the options; answers the exit code. Installs the Ctrl-C handling for the run:
// the first Ctrl-C cancels the running job (and the run ends with 130 after disconnecting), a
// second ends the process at once.
int Run(const Options& options);
// The same with the run's lines going to `output` (called on the calling thread, and for the
// progress events on the threads the server fires them on).
int Run(const Options& options, RunOutput& output);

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
