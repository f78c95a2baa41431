// krvhost's command line: the job, its file, the target configuration and the options of one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krvhost {

enum class Command { Program, Erase, Verify, Checksum, Empty, Protect };

struct Options {
  Command command = Command::Program;
  std::string file;                      // program, verify, checksum
  std::string config;                    // -t, else $KRV_TARGET
  std::optional<uint32_t> base;          // --base: the file is a binary image placed there
  std::optional<std::vector<long>> sectors;  // --sectors: erase, empty and protect these only
  std::vector<std::pair<std::string, std::string>> settings;  // --set NAME=VALUE, in order
  std::string logFile;
  long logLevel = 10;
  bool verify = true;                    // program: --no-verify turns the verify step off
  bool quiet = false;                    // -q: no progress
  bool readBack = false;                 // verify --read: VerifyByCrc=0 is among the settings
};

// `krvhost [-t CFG] show NAME [ARGS] [--shot FILE.png [--layout FILE]]` and `krvhost show --list`: a window
// of the window host.
struct ShowOptions {
  bool list = false;  // --list: the names and their summaries
  std::string name;
  std::vector<std::string> args;  // what follows NAME, --shot and its file taken out
  std::string shot;               // --shot FILE.png: save the window once drawn, then close it
  std::string layout;             // --layout FILE (with --shot): the layout faults of the saved window
  std::string config;             // -t, else $KRV_TARGET; may stay empty (a window that needs it says so)
  std::vector<std::string> jobOptions;  // the job options given before `show` (not -t), as given
};

// The usage text printed for --help and after a usage error.
const char* Usage();

// Parses the arguments after the program name. On a usage error answers false with `error` set.
bool ParseOptions(const std::vector<std::string>& args, const char* targetFromEnvironment, Options* options,
                  std::string* error);

// Whether the arguments ask for `show`: its word first, after any -t CFG and job options.
bool IsShowCommand(const std::vector<std::string>& args);

// Parses the arguments of `show`. On a usage error answers false with `error` set.
bool ParseShowOptions(const std::vector<std::string>& args, const char* targetFromEnvironment, ShowOptions* options,
                      std::string* error);

// Why the run must not start because one of its output files is one of its input files (the
// image, the target configuration, a workspace or another file named among the arguments), which
// the output would overwrite: "--log app.hex is the run's input app.hex". Empty when none is.
std::string OutputOverInput(const Options& options);
std::string OutputOverInput(const ShowOptions& options);

// "0,3-5,7" to the sector indexes in the order given, ranges expanded; false on anything else.
bool ParseSectorList(const std::string& text, std::vector<long>* sectors);

}  // namespace krvhost
