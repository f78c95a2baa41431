/*
 * Turns the command line into Options or ShowOptions and refuses what does not fit together before
 * a run starts. IsShowCommand tells which of the two parsers applies. Both parsers fill a local
 * object and move it to the caller only on success, so a usage error leaves the caller's options
 * untouched. Job options before `show` are split off and passed on as given, without a check of
 * their values. OutputOverInput is a separate step on the parsed options, as it has to look at the
 * disk.
 */
#include "host/HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace krvhost {

namespace {

bool ParseNumber(const std::string& text, unsigned long long limit, unsigned long long* value) {
  // strtoull would take a sign and negate the value in unsigned arithmetic, so "-1" would come out
  // as a huge number.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull sets errno on overflow but does not clear it on success; an old error would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  // Base 0 goes by the prefix: "16" and "0x10" both give 16, while "010" is octal and gives 8. A
  // rest such as the "x" in "12x" is caught by the test of `end`.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > limit) return false;
  *value = v;
  return true;
}

// Both results are written only when the name is found. `needsFile` decides how many words
// ParseOptions accepts after the options.
bool CommandByName(const std::string& name, Command* command, bool* needsFile) {
  static const struct {
    const char* name;
    Command command;
    bool file;
  } kCommands[] = {{"program", Command::Program, true}, {"erase", Command::Erase, false},
                   {"verify", Command::Verify, true},   {"checksum", Command::Checksum, true},
                   {"empty", Command::Empty, false},    {"protect", Command::Protect, false}};
  for (const auto& c : kCommands)
    if (name == c.name) {
      *command = c.command;
      *needsFile = c.file;
      return true;
    }
  return false;
}

// The job options: whether the word is one, and whether it takes a value.
bool IsJobOption(const std::string& word, bool* takesValue) {
  // These two lists must name the same options as the branches of ParseOptions. One missing here
  // stops the walk in ShowWordAt, and a `show` behind it is no longer found; one in the wrong list
  // makes the walk take a value for a word, or a word for a value.
  static const char* const kWithValue[] = {"-t", "--base", "--sectors", "--set", "--log", "--log-level"};
  static const char* const kFlags[] = {"--no-verify", "--read", "-q"};
  for (const char* o : kWithValue)
    if (word == o) return *takesValue = true;
  for (const char* o : kFlags)
    if (word == o) {
      *takesValue = false;
      return true;
    }
  return false;
}

// The position of `show` after the options before it (args.size() when there is none).
size_t ShowWordAt(const std::vector<std::string>& args) {
  // A value is stepped over together with its option, so in "-t show erase" the word "show" is the
  // configuration's name and no command. An option whose value is missing can carry `at` past the
  // end; the bounds test below covers that.
  size_t at = 0;
  bool takesValue = false;
  while (at < args.size() && IsJobOption(args[at], &takesValue)) at += takesValue ? 2 : 1;
  return at < args.size() && args[at] == "show" ? at : args.size();
}

}  // namespace

const char* Usage() {
  // One string literal, so the pointer stays valid for the whole run. The log level 10 named in
  // the text repeats the default in Options; change both together.
  return "usage: krvhost [-t CFG] [options] program FILE | erase | verify FILE | checksum FILE | empty | protect\n"
         "       krvhost [-t CFG] show NAME [ARGS] [--shot FILE.png [--layout FILE]] | show --list\n"
         "       krvhost [-t CFG] [options] show logwin [--shot FILE.png]\n"
         "  program   load FILE, program it, verify it (not with --no-verify), compare the checksums (when\n"
         "            a flash module can calculate one)\n"
         "  erase     erase the whole flash, or the sectors of --sectors\n"
         "  verify    compare the flash with FILE\n"
         "  checksum  the target's and the host's checksum of FILE's sections, and the file's own\n"
         "  empty     test whether the flash (or the sectors of --sectors) is erased\n"
         "  protect   protect the whole flash, or the sectors of --sectors\n"
         "  show      shows the window NAME (with ARGS) until it is closed; --list names the windows;\n"
         "            --shot saves its picture as FILE.png once drawn and closes it (no display needed with\n"
         "            QT_QPA_PLATFORM=offscreen); --layout writes what the picture shows cut or covered into\n"
         "            FILE, one line each (texts wider than their control, controls over each other)\n"
         "options:\n"
         "  -t CFG            the target configuration (default: $KRV_TARGET)\n"
         "  --base ADDR       FILE is a binary image placed at ADDR\n"
         "  --sectors LIST    sector indexes of each flash module, e.g. 0,3-5\n"
         "  --set NAME=VALUE  a parameter of the flash modules, the server or the target interface (each\n"
         "                    that knows NAME takes it), for this run only (never stored)\n"
         "  --no-verify       program without verifying\n"
         "  --read            verify: compare byte for byte, reading the flash back, instead of by CRC\n"
         "                    (VerifyByCrc=0 for this run)\n"
         "  --log FILE        the server's log file; --log-level N its level (default 10)\n"
         "  -q                no progress output (the results and each job's summary line stay)\n"
         "exit codes: 0 done, 1 a job failed, 2 usage, 3 differences, checksum mismatch or not empty,\n"
         "            4 setup or connection, 5 done but the --log file incomplete, 130 cancelled (Ctrl-C);\n"
         "            ended early by another signal: 128 + its number (129 SIGHUP, 141 SIGPIPE, 143 SIGTERM,\n"
         "            153 SIGXFSZ), after the job was cancelled and the target disconnected\n";
}

// The list is cleared first and filled item by item, so after a false answer it may hold the items
// before the bad one: use it only after true. Repeated indexes are kept.
bool ParseSectorList(const std::string& text, std::vector<long>* sectors) {
  sectors->clear();
  size_t at = 0;
  // The end itself counts as a position, so that "0," yields an empty last item, which ParseNumber
  // refuses; an empty text fails the same way.
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t dash = item.find('-');
    unsigned long long first = 0, last = 0;
    if (dash == std::string::npos) {
      // The limit also bounds the expansion below: a single range adds at most 65536 entries.
      if (!ParseNumber(item, 0xFFFF, &first)) return false;
      last = first;
    } else if (!ParseNumber(item.substr(0, dash), 0xFFFF, &first) || !ParseNumber(item.substr(dash + 1), 0xFFFF, &last) ||
               last < first) {
      return false;
    }
    // "3-5" adds 3, 4 and 5; a single index has first equal to last and adds just itself.
    for (unsigned long long i = first; i <= last; ++i) sectors->push_back(static_cast<long>(i));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !sectors->empty();
}

bool IsShowCommand(const std::vector<std::string>& args) { return ShowWordAt(args) < args.size(); }

bool ParseShowOptions(const std::vector<std::string>& args, const char* targetFromEnvironment, ShowOptions* options,
                      std::string* error) {
  ShowOptions o;
  const size_t show = ShowWordAt(args);
  if (show >= args.size()) {
    *error = "no command given";
    return false;
  }
  for (size_t i = 0; i < show; ++i) {
    bool takesValue = false;
    IsJobOption(args[i], &takesValue);
    if (takesValue && i + 1 >= show) {
      *error = "option " + args[i] + " needs a value";
      return false;
    }
    // The target configuration is the one option taken apart here, and the last -t wins. The
    // others keep their order and spelling in jobOptions, each value right behind its option,
    // which OutputOverInput relies on to find --log.
    if (args[i] == "-t") {
      o.config = args[++i];
      continue;
    }
    o.jobOptions.push_back(args[i]);
    if (takesValue) o.jobOptions.push_back(args[++i]);
  }
  size_t at = show + 1;
  // Recognised only directly after `show`; behind a NAME it would be an argument of the window.
  if (at < args.size() && args[at] == "--list") {
    if (at + 1 != args.size()) {
      *error = "show --list takes nothing more";
      return false;
    }
    o.list = true;
    *options = std::move(o);
    return true;
  }
  if (at >= args.size() || args[at].empty() || args[at][0] == '-') {
    *error = "show needs a NAME (krvhost show --list names them)";
    return false;
  }
  o.name = args[at++];
  bool haveShot = false, haveLayout = false;
  for (; at < args.size(); ++at) {
    // After NAME only these two words belong to the host. Anything else goes to the window as it
    // stands, even a word with a dash: "show NAME -q" passes "-q" on and does not make the run
    // quiet.
    if (args[at] != "--shot" && args[at] != "--layout") {
      o.args.push_back(args[at]);
      continue;
    }
    const bool shot = args[at] == "--shot";
    // A reference to the flag of the option at hand, so one path serves both options and setting
    // `given` below marks the right one.
    bool& given = shot ? haveShot : haveLayout;
    if (given || at + 1 >= args.size() || args[at + 1].empty()) {
      *error = given ? "show: " + args[at] + " given twice" : "option " + args[at] + " needs a value";
      return false;
    }
    (shot ? o.shot : o.layout) = args[++at];
    given = true;
  }
  // Tested after the loop, so --layout may stand before --shot.
  if (haveLayout && !haveShot) {
    *error = "show: --layout goes with --shot";
    return false;
  }
  if (o.config.empty() && targetFromEnvironment) o.config = targetFromEnvironment;
  *options = std::move(o);
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, const char* targetFromEnvironment, Options* options,
                  std::string* error) {
  Options o;
  // Words that are no options, gathered apart so that options may stand before or after the
  // command: "erase --sectors 0" and "--sectors 0 erase" mean the same.
  std::vector<std::string> words;
  // Whether --log-level and --read were given. The level has a default, so its value cannot tell;
  // both are judged after the loop, when the command and --log are known.
  bool haveLevel = false, readBack = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` onto the value, so the loop does not read it as an option or word. The next
    // argument is taken whatever it looks like, even "-q".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "-t") {
      if (!value(&o.config)) return false;
    } else if (a == "--base") {
      unsigned long long address = 0;
      if (!value(&v)) return false;
      // The limit keeps the address within 32 bits, so the cast below loses nothing.
      if (!ParseNumber(v, 0xFFFFFFFFull, &address)) {
        *error = "--base: not an address: " + v;
        return false;
      }
      o.base = static_cast<uint32_t>(address);
    } else if (a == "--sectors") {
      std::vector<long> list;
      if (!value(&v)) return false;
      if (!ParseSectorList(v, &list)) {
        *error = "--sectors: not a list of sector indexes: " + v;
        return false;
      }
      o.sectors = std::move(list);
    } else if (a == "--set") {
      if (!value(&v)) return false;
      // The first equals sign splits, so "A=B=C" sets A to "B=C". An empty value, as in "A=", is
      // accepted; an empty name is not.
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--set: expected NAME=VALUE, got " + v;
        return false;
      }
      o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--log") {
      if (!value(&o.logFile)) return false;
    } else if (a == "--log-level") {
      unsigned long long level = 0;
      if (!value(&v)) return false;
      if (!ParseNumber(v, 1000, &level)) {
        *error = "--log-level: not a level: " + v;
        return false;
      }
      o.logLevel = static_cast<long>(level);
      haveLevel = true;
    } else if (a == "--no-verify") {
      o.verify = false;
    } else if (a == "--read") {
      readBack = true;
    } else if (a == "-q") {
      o.quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else {
      // A lone "-" ends up here as well, since an option needs at least one character after the
      // dash.
      words.push_back(a);
    }
  }
  if (words.empty()) {
    *error = "no command given";
    return false;
  }
  bool needsFile = false;
  if (!CommandByName(words[0], &o.command, &needsFile)) {
    *error = "unknown command " + words[0];
    return false;
  }
  // Counts the command itself: two words with a FILE, else one.
  if (words.size() != (needsFile ? 2u : 1u)) {
    *error = words[0] + (needsFile ? " needs one FILE" : " takes no FILE");
    return false;
  }
  if (needsFile) o.file = words[1];
  // From here on options are checked against the command, which may have come after them.
  if (o.base && !needsFile) {
    *error = "--base needs a command with a FILE";
    return false;
  }
  if (o.sectors && o.command != Command::Erase && o.command != Command::Empty && o.command != Command::Protect) {
    *error = "--sectors goes with erase, empty and protect";
    return false;
  }
  if (!o.verify && o.command != Command::Program) {
    *error = "--no-verify goes with program";
    return false;
  }
  if (readBack) {
    if (o.command != Command::Verify) {
      *error = "--read goes with verify";
      return false;
    }
    // A module parameter for this run like any --set, after them, so that it holds.
    o.settings.emplace_back("VerifyByCrc", "0");
    o.readBack = true;
  }
  if (haveLevel && o.logFile.empty()) {
    *error = "--log-level needs --log";
    return false;
  }
  // An empty -t value counts as none given and falls back to the environment; an empty variable
  // then ends in the error below.
  if (o.config.empty() && targetFromEnvironment) o.config = targetFromEnvironment;
  if (o.config.empty()) {
    *error = "no target configuration: give -t CFG or set KRV_TARGET";
    return false;
  }
  *options = std::move(o);
  return true;
}

namespace {

// The first output that is the same file as an input (both exist: a file not there yet is no
// input), as "--log OUT is the run's input IN".
std::string FirstClash(const std::vector<std::pair<std::string, std::string>>& outputs,
                       const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  for (const auto& [option, output] : outputs) {
    // With an error code these calls answer false instead of throwing, so a path that cannot be
    // examined counts as no clash.
    std::error_code ec;
    if (output.empty() || !fs::exists(output, ec)) continue;
    for (const std::string& input : inputs) {
      // Compares the files and not the spelling: "app.hex" and "./app.hex" clash, and so does a
      // link to the same file. Inputs that are no regular files are passed over, so a device may
      // serve as both input and output.
      if (input.empty() || !fs::is_regular_file(input, ec) || !fs::equivalent(output, input, ec)) continue;
      return option + " " + output + " is the run's input " + input + ": writing it would destroy it; name another file";
    }
  }
  return {};
}

}  // namespace

std::string OutputOverInput(const Options& options) {
  // Options not given are empty strings here, which FirstClash skips.
  return FirstClash({{"--log", options.logFile}}, {options.file, options.config});
}

std::string OutputOverInput(const ShowOptions& options) {
  std::vector<std::pair<std::string, std::string>> outputs = {{"--shot", options.shot}, {"--layout", options.layout}};
  // Looks at each --log given, also one that a later --log replaces. The bound leaves room for the
  // value at i + 1.
  for (size_t i = 0; i + 1 < options.jobOptions.size(); ++i)
    if (options.jobOptions[i] == "--log") outputs.emplace_back("--log", options.jobOptions[i + 1]);
  // A window's arguments may be files or plain words such as a module index; FirstClash ignores
  // those that name no existing file.
  std::vector<std::string> inputs = options.args;
  inputs.push_back(options.config);
  return FirstClash(outputs, inputs);
}

}  // namespace krvhost
