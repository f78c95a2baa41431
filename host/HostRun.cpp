#include "host/HostRun.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/FlashMods.h"
#include "host/Progress.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"

namespace krvhost {

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

constexpr const char* kServerProgId = "KRV.Korvan.4.5";

// Codes of the server that say a target or a module is not ready rather than that a job failed.
bool IsNotReadyCode(DWORD code) { return code == 0x9002 || code == 0x9114 || code == 0x9115; }

// ---------------------------------------------------------------- Ctrl-C and the other ends

// A run ends early as on Ctrl-C (SIGINT) also on SIGTERM (`kill`, `timeout`), SIGHUP (the terminal
// closed), SIGPIPE (nobody reads its output any more: `krvhost ... | head -1`) and SIGXFSZ (a file
// grew past the size limit, `ulimit -f`): the first of them is passed through a pipe to the
// watcher thread, which cancels the running job (nothing else may be called from a signal
// handler); the job stops at its next safe point, the target is disconnected, the servers the
// run started end as after any run, and the exit code is 128 + the signal's number (130 for
// Ctrl-C). A write that met SIGPIPE or SIGXFSZ fails as on a full disk, and those two come again
// with every such write: only a second SIGINT, SIGTERM or SIGHUP ends the process at once.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
int g_cancelPipe[2] = {-1, -1};
volatile sig_atomic_t g_cancelSignal = 0;  // the signal that cancelled the run, 0: none
volatile sig_atomic_t g_interrupts = 0;    // SIGINT, SIGTERM and SIGHUP so far

void OnEndSignal(int signal) {
  if (signal != SIGPIPE && signal != SIGXFSZ) {
    g_interrupts = g_interrupts + 1;
    if (g_interrupts > 1) {
      static const char kText[] = "\nkrvhost: cancelled\n";
      (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
      _exit(128 + signal);
    }
  }
  if (g_cancelSignal != 0) return;
  g_cancelSignal = signal;
  const char c = 'c';
  (void)!write(g_cancelPipe[1], &c, 1);
}

// "SIGTERM" for the signals above.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "a signal";
  }
}

class CancelWatcher {
 public:
  CancelWatcher() {
    g_interrupts = 0;
    g_cancelSignal = 0;
    if (pipe2(g_cancelPipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &sa, &previous_[i]);
    installed_ = true;
    thread_ = std::thread([this] { Watch(); });
  }
  ~CancelWatcher() {
    if (!installed_) return;
    const char c = 'q';
    (void)!write(g_cancelPipe[1], &c, 1);
    thread_.join();
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &previous_[i], nullptr);
    close(g_cancelPipe[0]);
    close(g_cancelPipe[1]);
    g_cancelPipe[0] = g_cancelPipe[1] = -1;
  }
  CancelWatcher(const CancelWatcher&) = delete;
  CancelWatcher& operator=(const CancelWatcher&) = delete;

  // The server whose job a Ctrl-C cancels (null: none yet, or no longer).
  void Watch(DIZEBKorvan* server) {
    std::lock_guard guard(lock_);
    server_ = server;
  }
  bool Cancelled() const { return g_cancelSignal != 0; }
  // The signal that cancelled the run (SIGINT for Ctrl-C), 0 when none did.
  int Signal() const { return g_cancelSignal; }

 private:
  void Watch() {
    for (;;) {
      char c = 0;
      const ssize_t n = read(g_cancelPipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == 'q') return;
      std::lock_guard guard(lock_);
      if (server_) server_->Cancel();
    }
  }

  struct sigaction previous_[std::size(kEndSignals)] {};
  bool installed_ = false;
  std::thread thread_;
  std::mutex lock_;
  DIZEBKorvan* server_ = nullptr;
};

// ---------------------------------------------------------------- errors

struct ErrorRecord {
  std::string text;
  std::string source;
  DWORD code = 0;
};

// A server text on one line: each line break, with the blanks around it, becomes one blank (the
// server's texts put a break before an indented detail: "Loading file failed:\n %s").
std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      line += text[i];
      continue;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
    if (!line.empty() && i + 1 < text.size()) line += ' ';
  }
  return line;
}

// The error records the server pushes while a step runs.
class CHostErrorSink : public platform::ObjectRoot, public IZEBErrorInfoSink {
 public:
  BEGIN_COM_MAP(CHostErrorSink)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
  END_COM_MAP()

  HRESULT PushErrorInfo(IErrorInfo* info) override {
    if (!info) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    records_.emplace_back(info);
    return S_OK;
  }
  HRESULT GetFirstErrorInfo(BOOL remove, IErrorInfo** info) override { return At(0, remove, info); }
  HRESULT GetNextErrorInfo(IErrorInfo** info) override { return At(position_ + 1, FALSE, info); }
  HRESULT GetLastErrorInfo(BOOL remove, IErrorInfo** info) override {
    std::lock_guard guard(lock_);
    return AtLocked(static_cast<long>(records_.size()) - 1, remove, info);
  }
  HRESULT GetPrevErrorInfo(IErrorInfo** info) override { return At(position_ - 1, FALSE, info); }
  HRESULT Clear() override {
    std::lock_guard guard(lock_);
    records_.clear();
    position_ = -1;
    return S_OK;
  }

  // The codes of the records pushed since the last Take, oldest first; the records stay.
  std::vector<DWORD> Codes() {
    std::lock_guard guard(lock_);
    std::vector<DWORD> codes;
    for (const ComPtr<IErrorInfo>& info : records_) {
      DWORD code = 0;
      info->GetHelpContext(&code);
      codes.push_back(code);
    }
    return codes;
  }

  // The text of the oldest record pushed since the last Take (empty: none); the records stay.
  std::string FirstText() {
    std::lock_guard guard(lock_);
    Bstr text;
    if (records_.empty() || FAILED(records_.front()->GetDescription(&text))) return {};
    return text.Utf8();
  }

  // The records pushed since the last call, oldest first; the sink is empty afterwards.
  std::vector<ErrorRecord> Take() {
    std::vector<ComPtr<IErrorInfo>> taken;
    {
      std::lock_guard guard(lock_);
      taken.swap(records_);
      position_ = -1;
    }
    std::vector<ErrorRecord> out;
    for (const ComPtr<IErrorInfo>& info : taken) {
      ErrorRecord r;
      Bstr text, source;
      if (SUCCEEDED(info->GetDescription(&text))) r.text = text.Utf8();
      if (SUCCEEDED(info->GetSource(&source))) r.source = source.Utf8();
      info->GetHelpContext(&r.code);
      r.text = OneLine(r.text);
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  HRESULT At(long index, BOOL remove, IErrorInfo** info) {
    std::lock_guard guard(lock_);
    return AtLocked(index, remove, info);
  }
  HRESULT AtLocked(long index, BOOL remove, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index < 0 || index >= static_cast<long>(records_.size())) return S_FALSE;
    position_ = index;
    records_[index].CopyTo(info);
    if (remove) {
      records_.erase(records_.begin() + index);
      position_ = index - 1;
    }
    return S_OK;
  }

  std::mutex lock_;
  std::vector<ComPtr<IErrorInfo>> records_;
  long position_ = -1;
};

std::string Hex(unsigned long value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*lX", digits, value);
  return buf;
}

// What the target database's internal errors say of the target configuration or its types
// ("Internal error 01000012h ..."), or empty for any other text: the database reports a missing
// entry only by its code.
std::string TargetDatabaseMeaning(const std::string& text) {
  static const struct {
    unsigned code;
    const char* meaning;
  } kMeanings[] = {
      {0x01000001, "the types have no Types key"},
      {0x01000004, "the controller description names no Masters"},
      {0x01000007, "a core named in Masters has no description"},
      {0x01000008, "the core description has no Family entry"},
      {0x01000009, "the core description has no Type entry"},
      {0x0100000A, "the types have no Cores key"},
      {0x0100000B, "Cores has no key for the core's family"},
      {0x0100000C, "the core family has no key for the core's type"},
      {0x0100000D, "a memory device named in MemDevs has no description"},
      {0x0100000E, "the core family has no WordSize entry"},
      {0x0100000F, "no DbgSrv entry for the core's type or family"},
      {0x01000010, "no ArchSrv entry for the core's type or family"},
      {0x01000011, "no SymEng entry for the core's type or family"},
      {0x01000012, "no TargIntf entry for the core: the target configuration names no target interface"},
      {0x01000013, "the types have no Protocols key"},
  };
  unsigned code = 0;
  if (std::sscanf(text.c_str(), "Internal error %8Xh", &code) != 1) return {};
  for (const auto& m : kMeanings)
    if (m.code == code) return m.meaning;
  return {};
}

// A value for --set: a number when the whole text is one, else the text.
Variant SettingValue(const std::string& text) {
  if (!text.empty()) {
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 0);
    if (errno == 0 && *end == '\0' && n >= INT32_MIN && n <= UINT32_MAX) return Variant(static_cast<int32_t>(n));
  }
  return Variant(text);
}

// The server's and the modules' code for a parameter name they do not know.
constexpr DWORD kUnknownParamCode = 0x900E;
// The server's code for a target interface entry it could not find in the configuration.
constexpr DWORD kNoTargIntfEntryCode = 0x9004;

bool OnlyUnknownParam(const std::vector<DWORD>& codes) {
  return !codes.empty() && std::all_of(codes.begin(), codes.end(), [](DWORD c) { return c == kUnknownParamCode; });
}

// Whether the file names itself a target configuration: an entry "Signature" in its section
// "Main" that begins with "ZEB_TARGBASE" (both compared without regard to case).
bool HasTargbaseSignature(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto trimmed = [](std::string text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
  };
  bool inMain = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (!line.empty() && line[0] == '[') {
      inMain = strcasecmp(line.c_str(), "[Main]") == 0;
    } else if (const size_t eq = line.find('=');
               inMain && eq != std::string::npos && strcasecmp(trimmed(line.substr(0, eq)).c_str(), "Signature") == 0) {
      return strncasecmp(trimmed(line.substr(eq + 1)).c_str(), "ZEB_TARGBASE", 12) == 0;
    }
  }
  return false;
}

// Whether the file is hex records without a single data record: Intel hex records of other types
// than data (or data records of no bytes), or S-records other than S1 to S3. The server's readers
// take such a file for no file of theirs.
bool HoldsNoDataRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool records = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == ':' && line.size() >= 11 &&
        line.find_first_not_of("0123456789ABCDEFabcdef", 1) == std::string::npos) {
      if (line.compare(7, 2, "00") == 0 && line.compare(1, 2, "00") != 0) return false;
    } else if (line.size() >= 4 && (line[0] == 'S' || line[0] == 's') &&
               std::isdigit(static_cast<unsigned char>(line[1]))) {
      if (line[1] >= '1' && line[1] <= '3') return false;
    } else {
      return false;
    }
    records = true;
  }
  return records;
}

// Why the log file cannot be written, or empty when it can (or none is asked for): the server
// answers such a file only with a failure code.
std::string LogFileProblem(const std::string& path) {
  if (path.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "is a folder";
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
  // Nothing is created here: the server makes the file.
  if (fs::exists(path, ec)) return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
  const std::string where = folder.empty() ? std::string(".") : folder.string();
  if (access(where.c_str(), W_OK) != 0) return "the folder " + where + ": " + std::strerror(errno);
  return {};
}

// "0x00000000-0x0000000F, 0x20000000-0x2000001F": the ranges with their first and last address.
std::string RangeList(const std::vector<AddressRange>& ranges) {
  std::string text;
  for (const AddressRange& r : ranges) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "0x%08llX-0x%08llX", static_cast<unsigned long long>(r.begin),
                  static_cast<unsigned long long>(r.end - 1));
    text += (text.empty() ? "" : ", ") + std::string(buf);
  }
  return text;
}

// ---------------------------------------------------------------- the run

using JobClock = std::chrono::steady_clock;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char fixed[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(fixed, sizeof fixed, format, args);
  va_end(args);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof fixed) {
    text = fixed;
  } else if (n >= 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

// Where an Intel hex file holds a character that is no hex digit inside a record ("line 3: 'G' is
// not a hex digit"), or empty. The server's reader decodes any character to some value and
// leaves the damage to the record checksum, which reports it as a bad checksum or, when the
// values happen to add up, takes the line as data. Files that are not text are left to the reader.
std::string HexDigitProblem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t number = 0;
  auto bad = [&](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isprint(u) ? Format("line %zu: '%c' is not a hex digit", number, c)
                           : Format("line %zu: the character 0x%02X is not a hex digit", number, u);
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.find('\0') != std::string::npos) return {};
    if (line.empty() || line[0] != ':') continue;  // a comment line to the reader
    // Count, address and type, then as many data bytes as the count says, then the checksum.
    size_t end = std::min<size_t>(line.size(), 9);
    for (size_t i = 1; i < end; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return bad(line[i]);
    if (end < 9) continue;  // too short: the reader's invalid record
    const size_t count = std::stoul(line.substr(1, 2), nullptr, 16);
    end = std::min(line.size(), 9 + 2 * count + 2);
    for (size_t i = 9; i < end; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return bad(line[i]);
  }
  return {};
}

// The console's output: progress and errors on stderr, results on stdout.
class ConsoleOutput : public RunOutput {
 public:
  explicit ConsoleOutput(bool quiet) : progress_(stderr, isatty(STDERR_FILENO) == 1, quiet) {}
  void Module(const std::string& name) override { progress_.Module(name); }
  void Action(const std::string& text) override { progress_.Action(text); }
  void Percent(int percent) override { progress_.Percent(percent); }
  void Info(const std::string& text) override { progress_.Info(text); }
  void Finish() override { progress_.Finish(); }
  void Note(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  void Result(const std::string& line) override {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);  // in its place among the progress when stdout is a pipe or a file
  }
  void Error(const std::string& line) override { std::fprintf(stderr, "krvhost: %s\n", line.c_str()); }
  void Hint(const std::string& line) override { std::fprintf(stderr, "krvhost: hint: %s\n", line.c_str()); }

 private:
  Progress progress_;
};

double SecondsSince(JobClock::time_point start) {
  return std::chrono::duration<double>(JobClock::now() - start).count();
}

class Runner {
 public:
  Runner(const Options& options, RunOutput* output) : o_(options), out_(output) {}
  int Run();
  int RunWith(const std::function<int(DIZEBKorvan*)>& use);
  void SetConnectFailed(ConnectFailed connectFailed) { connectFailed_ = std::move(connectFailed); }

 private:
  struct Module {
    std::string name;
    ComPtr<DIZEBFlashMod> object;
  };

  int Setup();
  int Job();
  void Shutdown();

  int Program();
  int Verify(bool report);
  // "N pieces, CRC-16 equal", "N bytes, equal byte for byte" or both: what the verify compared.
  std::string VerifiedText();
  int Checksums(bool withFile);
  int Erase();
  int Empty();
  int Protect();
  int Load();
  // --set NAME=VALUE: every module that knows the name takes it, and the server (its own options,
  // else the target interface's setup); a name none knows or a value one refuses fails the run.
  int Set(const std::string& name, const Variant& value);

  // Reports a failed step (every record the server pushed, else the HRESULT) and answers the exit
  // code: `exitCode`, or 4 when the server says a target or module is not ready.
  int Fail(const std::string& step, HRESULT hr, int exitCode, const std::string& hint = "");
  // Runs one call of the server as a step: the sink is emptied first. A step during which the
  // run was cancelled counts as failed, whatever the server answered, so no result is printed.
  template <class F>
  HRESULT Step(F&& call) {
    errors_->Take();
    const HRESULT hr = call();
    return watcher_.Cancelled() && SUCCEEDED(hr) ? E_ABORT : hr;
  }
  bool ReadyModules(std::vector<Module>* modules, int* exitCode);
  int SelectSectors(const std::vector<Module>& modules);

  const Options& o_;
  RunOutput* out_;
  CancelWatcher watcher_;
  ComPtr<DIZEBKorvan> server_;
  ComPtr<CHostErrorSink> errors_;
  ConnectFailed connectFailed_;
  ComPtr<IDispatch> events_;
  DWORD cookie_ = 0;
  bool initialised_ = false;
  bool connected_ = false;
  bool logIncomplete_ = false;  // --log: the log file could not be written whole
  // The bytes of the file the modules took in the last load: what program, verify and checksum handle.
  uint64_t loadedBytes_ = 0;
  // What the job has begun to do to the flash ("written", "erased", "protected"); empty before.
  std::string changing_;
};

int Runner::Run() {
  return RunWith([this](DIZEBKorvan*) { return Job(); });
}

int Runner::RunWith(const std::function<int(DIZEBKorvan*)>& use) {
  int code = Setup();
  if (code == kExitDone && !watcher_.Cancelled()) code = use(server_.Get());
  Shutdown();
  if (watcher_.Cancelled()) {
    // A job cancelled while it changed the flash leaves it half done: say so.
    const int signal = watcher_.Signal();
    const std::string cancelled = signal == SIGINT ? "cancelled" : std::string("cancelled by ") + SignalName(signal);
    out_->Error(changing_.empty() ? cancelled
                                  : cancelled + ": the flash may now be partly " + changing_ + "; run the job again");
    return 128 + signal;
  }
  return code == kExitDone && logIncomplete_ ? kExitLogIncomplete : code;
}

int Runner::Fail(const std::string& step, HRESULT hr, int exitCode, const std::string& hint) {
  out_->Finish();
  if (watcher_.Cancelled()) {
    // What the cancelled job reports is the cancel itself.
    if (errors_) errors_->Take();
    return 128 + watcher_.Signal();
  }
  const std::vector<ErrorRecord> records = errors_ ? errors_->Take() : std::vector<ErrorRecord>();
  for (const ErrorRecord& r : records) {
    std::string where;
    if (r.code) where = Hex(r.code, 4);
    if (!r.source.empty()) where += (where.empty() ? "" : ", ") + r.source;
    const std::string meaning = TargetDatabaseMeaning(r.text);
    out_->Error(step + ": " + r.text + (meaning.empty() ? "" : " [" + meaning + "]") +
                (where.empty() ? "" : " (" + where + ")"));
    if (IsNotReadyCode(r.code)) exitCode = kExitSetup;
  }
  if (records.empty()) out_->Error(step + " failed (" + Hex(static_cast<ULONG>(hr), 8) + ")");
  if (!hint.empty()) out_->Hint(hint);
  return exitCode;
}

int Runner::Setup() {
  if (!o_.file.empty()) {
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(o_.file, statusError);
    const char* why = !std::filesystem::exists(status)            ? "no such file"
                      : std::filesystem::is_directory(status)     ? "is a folder, not a program file"
                      : !std::filesystem::is_regular_file(status) ? "not a regular file"
                                                                  : nullptr;
    if (why) {
      out_->Error(o_.file + ": " + why);
      return kExitSetup;
    }
  }
  // A folder is no target configuration (a file without the signature, an empty one too, is said
  // so after the server's init); a missing name is looked up by the server (in the installation's
  // Targets folder too).
  if (std::error_code ec; !o_.config.empty() && std::filesystem::is_directory(o_.config, ec)) {
    out_->Error(o_.config + ": is a folder, not a target configuration");
    return kExitSetup;
  }
  CoInitialize(nullptr);
  HRESULT hr = platform::CreateInstanceByProgId(kServerProgId, &server_);
  if (FAILED(hr)) {
    const char* registry = std::getenv("KRV_REGISTRY_DIR");
    out_->Error(
        Format("create the server: %s cannot be created (%s)", kServerProgId, Hex(static_cast<ULONG>(hr), 8).c_str()));
    out_->Hint(Format("nothing registered? Run `register /s FOLDER` over the components' folder%s%s",
                      registry ? "; the registry is KRV_REGISTRY_DIR=" : "", registry ? registry : ""));
    return kExitSetup;
  }
  platform::CreateInstance(&errors_);
  server_->SetErrorInfoSink(static_cast<IZEBErrorInfoSink*>(errors_.Get()));
  platform::CreateDispatchSink(
      DIID__DZEBKorvanEvents,
      [this](DISPID id, DISPPARAMS* params) -> HRESULT {
        if (!params || params->cArgs == 0) return S_OK;
        const Variant arg(params->rgvarg[params->cArgs - 1]);
        const std::string text = arg.vt == VT_BSTR ? platform::BstrToUtf8(arg.bstrVal) : std::string();
        switch (id) {
          case KorvanEventActionText: out_->Action(text); break;
          case KorvanEventProgress: out_->Percent(arg.ToInt32()); break;
          case KorvanEventFlashMod: out_->Module(text); break;
          case KorvanEventInfoText: out_->Info(text); break;
          default: break;
        }
        return S_OK;
      },
      &events_);
  if (events_) platform::Advise(server_.Get(), events_.Get(), DIID__DZEBKorvanEvents, &cookie_);
  if (const std::string why = LogFileProblem(o_.logFile); !why.empty()) {
    out_->Error("--log " + o_.logFile + ": " + why);
    return kExitSetup;
  }
  if (!o_.logFile.empty() && FAILED(server_->SetLogFile(Bstr(o_.logFile).Get(), o_.logLevel)))
    return Fail("log file " + o_.logFile, E_FAIL, kExitSetup);

  hr = Step([&] { return server_->Init(Bstr(o_.config).Get()); });
  if (FAILED(hr) && !watcher_.Cancelled() && std::filesystem::is_regular_file(o_.config) &&
      !HasTargbaseSignature(o_.config)) {
    // The server takes such a file as a workspace without target and then misses the target
    // interface's entry: say what is wrong with the file instead.
    const std::vector<DWORD> codes = errors_->Codes();
    if (std::find(codes.begin(), codes.end(), kNoTargIntfEntryCode) != codes.end()) {
      out_->Finish();
      errors_->Take();
      out_->Error(o_.config + " is not a target configuration (no ZEB_TARGBASE signature)");
      return kExitSetup;
    }
  }
  if (FAILED(hr)) {
    std::string hint;
    if (!std::filesystem::exists(o_.config))
      hint = "the target configuration " + o_.config +
             " is not here; a relative name is looked up in the installation's Targets folder, then here";
    return Fail("init " + o_.config, hr, kExitSetup, hint);
  }
  initialised_ = true;

  for (const auto& setting : o_.settings) {
    const std::string& name = setting.first;  // a named variable: lambdas below capture it
    if (const int code = Set(name, SettingValue(setting.second)); code != kExitDone) return code;
  }

  LONG connected = 0;
  watcher_.Watch(server_.Get());
  hr = Step([&] { return server_->ConnectTarget(&connected); });
  out_->Finish();
  while ((FAILED(hr) || !connected) && connectFailed_ && !watcher_.Cancelled() &&
         connectFailed_(server_.Get(), static_cast<IZEBErrorInfoSink*>(errors_.Get()))) {
    connected = 0;
    hr = Step([&] { return server_->ConnectTarget(&connected); });
    out_->Finish();
  }
  if (FAILED(hr) || !connected) {
    // A guess only where the target interface could not reach a device at all: after a cause of
    // its own (the server in use, an unusable broker port) it would name another.
    std::string hint;
    if (!std::getenv("KRV_FTDI_SIM") && errors_->FirstText().rfind("Failed to connect target device", 0) == 0)
      hint = "KRV_FTDI_SIM is not set: the simulated probe has no board to reach (start krvsim and export its address)";
    return Fail("connect", FAILED(hr) ? hr : E_FAIL, kExitSetup, hint);
  }
  connected_ = true;
  return kExitDone;
}

void Runner::Shutdown() {
  out_->Finish();
  watcher_.Watch(nullptr);
  if (!server_) return;
  if (connected_ && FAILED(Step([&] { return server_->DisconnectTarget(); }))) Fail("disconnect", E_FAIL, 0);
  connected_ = false;
  if (!o_.logFile.empty()) {
    // The log ends before the cleanup lets the server's log list go: a log the disk could not
    // take whole is said so, not left cut short in silence.
    const HRESULT hr = server_->SetLogFile(Bstr("").Get(), 0);
    if (FAILED(hr)) {
      logIncomplete_ = true;
      out_->Error("warning: the log " + o_.logFile + " is incomplete: it could not be written whole (" +
                  (hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL) ? std::string("the disk is full")
                                                             : Hex(static_cast<ULONG>(hr), 8)) +
                  ")");
    }
  }
  if (initialised_ && FAILED(Step([&] { return server_->Cleanup(); }))) Fail("cleanup", E_FAIL, 0);
  initialised_ = false;
  if (events_) platform::Unadvise(server_.Get(), DIID__DZEBKorvanEvents, &cookie_);
  server_->SetErrorInfoSink(nullptr);
  server_ = nullptr;
  events_ = nullptr;
  errors_ = nullptr;
  CoUninitialize();
}

int Runner::Job() {
  switch (o_.command) {
    case Command::Program: return Program();
    case Command::Verify: {
      const int code = Load();
      return code != kExitDone ? code : Verify(true);
    }
    case Command::Checksum: {
      const int code = Load();
      return code != kExitDone ? code : Checksums(true);
    }
    case Command::Erase: return Erase();
    case Command::Empty: return Empty();
    case Command::Protect: return Protect();
  }
  return kExitUsage;
}

int Runner::Load() {
  std::error_code sizeError;
  if (std::filesystem::file_size(o_.file, sizeError) == 0 && !sizeError) {
    out_->Error("no data in " + o_.file);
    return kExitJobFailed;
  }
  HRESULT hr;
  std::vector<AddressRange> taken;
  if (o_.base) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = Step([&] {
      return server_->LoadBinaryFile(Bstr(o_.file).Get(), Variant(static_cast<uint32_t>(*o_.base)), VARIANT_TRUE, &loaded);
    });
    if ((FAILED(hr) || loaded != VARIANT_TRUE) && !watcher_.Cancelled() && errors_->Codes().empty()) {
      // The server refuses an image no module holds whole without a word: say where it lies and
      // where the flash is.
      out_->Finish();
      std::error_code sizeError;
      const uint64_t size = std::filesystem::file_size(o_.file, sizeError);
      std::string flash;
      for (const ComPtr<DIZEBFlashMod>& module : FlashMods(server_.Get())) {
        Bstr name;
        module->get_Name(&name);
        const std::vector<AddressRange> ranges = ModuleFlashRanges(module.Get());
        if (!ranges.empty()) flash += (flash.empty() ? "" : "; ") + name.Utf8() + " " + RangeList(ranges);
      }
      errors_->Take();
      out_->Error(Format("load %s: its %llu bytes from --base %s (%s) do not lie wholly in the flash of one module%s%s",
                         o_.file.c_str(), static_cast<unsigned long long>(size), Hex(*o_.base, 8).c_str(),
                         RangeList({{*o_.base, *o_.base + size}}).c_str(), flash.empty() ? "" : ": ", flash.c_str()));
      return kExitJobFailed;
    }
    if (FAILED(hr) || loaded != VARIANT_TRUE)
      return Fail("load " + o_.file, FAILED(hr) ? hr : E_FAIL, kExitJobFailed,
                  "the image must lie wholly in the flash of one module, from --base " + Hex(*o_.base, 8));
  } else {
    if (const std::string problem = HexDigitProblem(o_.file); !problem.empty()) {
      out_->Error("load " + o_.file + ": " + problem);
      return kExitJobFailed;
    }
    // The server streams the file's data into the modules; S_FALSE: some bytes went into none.
    hr = Step([&] { return server_->OpenFile(Bstr(o_.file).Get(), 1, Variant()); });
    if (FAILED(hr) && !watcher_.Cancelled() && HoldsNoDataRecord(o_.file)) {
      errors_->Take();
      out_->Error("no data in " + o_.file);
      return kExitJobFailed;
    }
    if (FAILED(hr)) return Fail("load " + o_.file, hr, kExitJobFailed);
    const std::vector<AddressRange> file = FileRanges(server_.Get());
    if (file.empty()) {
      errors_->Take();
      out_->Error("no data in " + o_.file);
      return kExitJobFailed;
    }
    const std::vector<AddressRange> outside = RangesOutside(file, LoadedRanges(server_.Get()));
    errors_->Take();
    if (hr != S_OK) {
      out_->Finish();
      uint64_t bytes = 0;
      for (const AddressRange& r : outside) bytes += r.Size();
      if (outside.empty())
        out_->Error("load " + o_.file + ": some bytes lie outside every flash module");
      else
        out_->Error(Format("load %s: %llu bytes at %s lie outside every flash module", o_.file.c_str(),
                           static_cast<unsigned long long>(bytes), RangeList(outside).c_str()));
      out_->Hint("--set IgnoreMappingErrors=1 loads only what the flash modules take");
      return kExitJobFailed;
    }
    taken = RangesOutside(file, outside);
  }
  // What the modules took.
  uint64_t bytes = 0;
  size_t count = 1;
  if (o_.base) {
    bytes = std::filesystem::file_size(o_.file);
  } else {
    for (const AddressRange& r : taken) bytes += r.Size();
    count = taken.size();
  }
  loadedBytes_ = bytes;
  if (!o_.quiet)
    out_->Note(Format("loaded %s: %llu bytes in %zu section%s", o_.file.c_str(), static_cast<unsigned long long>(bytes),
                      count, count == 1 ? "" : "s"));
  return kExitDone;
}

int Runner::Set(const std::string& name, const Variant& value) {
  bool taken = false;
  for (const ComPtr<DIZEBFlashMod>& module : FlashMods(server_.Get())) {
    const HRESULT hr = Step([&] { return module->put_ConfigParam(Bstr(name).Get(), value); });
    if (SUCCEEDED(hr))
      taken = true;
    else if (!OnlyUnknownParam(errors_->Codes()))  // a module that does not know the name is no failure
      return Fail("--set " + name, hr, kExitUsage);
  }
  // A name of the server's own options may be a module's too (AllowOverwrite): both take it.
  const HRESULT hr = Step([&] { return server_->PutConfigParam(Bstr(name).Get(), value); });
  if (FAILED(hr) && !taken && o_.readBack && name == "VerifyByCrc" && OnlyUnknownParam(errors_->Codes())) {
    // --read asks the flash modules to read the flash back; none of this target's can.
    errors_->Take();
    out_->Finish();
    out_->Error(
        "verify --read: the flash of this target cannot be read back; verify without --read compares "
        "checksums");
    return kExitUsage;
  }
  if (FAILED(hr) && !(taken && OnlyUnknownParam(errors_->Codes()))) return Fail("--set " + name, hr, kExitUsage);
  errors_->Take();
  return kExitDone;
}

int Runner::Program() {
  int code = Load();
  if (code != kExitDone) return code;
  const JobClock::time_point start = JobClock::now();
  changing_ = "written";
  const HRESULT hr = Step([&] { return server_->ProgramSections(); });
  const double seconds = SecondsSince(start);
  out_->Finish();
  if (FAILED(hr)) return Fail("program", hr, kExitJobFailed);
  out_->Result("programmed " + o_.file + ": " + JobSummary(loadedBytes_, seconds));
  if (o_.verify && (code = Verify(true)) != kExitDone) return code;
  // No module that can checksum the target (the 8-bit family's loader): the verify was the check.
  LONG canChecksum = 0;
  if (server_->AnyFlashModCanCalcCheckSum(&canChecksum) != S_OK) return kExitDone;
  return Checksums(false);
}

int Runner::Verify(bool report) {
  LONG differences = 0;
  const JobClock::time_point start = JobClock::now();
  const HRESULT hr = Step([&] { return server_->VerifySections(nullptr, &differences); });
  const double seconds = SecondsSince(start);
  out_->Finish();
  if (FAILED(hr) && watcher_.Cancelled()) return Fail("verify", hr, kExitJobFailed);
  if (differences > 0) {
    errors_->Take();
    out_->Result(Format("verify: %ld difference%s", static_cast<long>(differences), differences == 1 ? "" : "s"));
    return kExitDifferences;
  }
  if (FAILED(hr)) return Fail("verify", hr, kExitJobFailed);
  if (report) {
    out_->Result("verify: " + VerifiedText() + "; " + JobSummary(loadedBytes_, seconds));
  }
  return kExitDone;
}

std::string Runner::VerifiedText() {
  // What the modules compared in their last verify: each module tells it by internal values.
  ULONG crc16 = 0, crc32 = 0, bytes = 0;
  for (const ComPtr<DIZEBFlashMod>& module : FlashMods(server_.Get())) {
    auto value = [&](const char* name) -> ULONG {
      Variant v;
      return SUCCEEDED(module->get_InternalValue(Bstr(name).Get(), &v)) ? static_cast<ULONG>(v.ToInt32()) : 0;
    };
    crc16 += value("VerifiedCrc16Pieces");
    crc32 += value("VerifiedCrc32Pieces");
    bytes += value("VerifiedBytes");
  }
  errors_->Take();
  auto count = [](ULONG n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (crc16) add(count(crc16, "piece") + ", CRC-16 equal");
  if (crc32) add(count(crc32, "piece") + ", CRC-32 equal");
  if (bytes) add(count(bytes, "byte") + ", equal byte for byte");
  return text.empty() ? "no differences" : text;
}

int Runner::Checksums(bool withFile) {
  LONG target = 0, host = 0, file = 0;
  const JobClock::time_point start = JobClock::now();
  HRESULT hr = Step([&] { return server_->CalcSectionsCheckSum(1, 0, &target); });
  out_->Finish();
  if (FAILED(hr)) return Fail("checksum on the target", hr, kExitJobFailed);
  hr = Step([&] { return server_->CalcSectionsCheckSum(0, 0, &host); });
  if (FAILED(hr)) return Fail("checksum on the host", hr, kExitJobFailed);
  std::string line = "checksum: target " + Hex(static_cast<ULONG>(target), 4) + ", host " + Hex(static_cast<ULONG>(host), 4);
  if (withFile && !o_.base && SUCCEEDED(Step([&] { return server_->CalcFileSectionsCheckSum(0, 0, &file); })))
    line += ", file " + Hex(static_cast<ULONG>(file), 4);
  out_->Result(line + "; " + JobSummary(loadedBytes_, SecondsSince(start)));
  if (target != host) {
    out_->Result("checksum: the target's differs from the host's");
    return kExitDifferences;
  }
  return kExitDone;
}

bool Runner::ReadyModules(std::vector<Module>* modules, int* exitCode) {
  for (ComPtr<DIZEBFlashMod>& object : FlashMods(server_.Get())) {
    Module m;
    m.object = std::move(object);
    LONG enabled = 0, ready = 0;
    Bstr name;
    m.object->get_Enabled(&enabled);
    m.object->get_IsReady(&ready);
    m.object->get_Name(&name);
    m.name = name.Utf8();
    if (enabled && ready) modules->push_back(std::move(m));
  }
  errors_->Take();
  if (!modules->empty()) return true;
  out_->Error("no flash module is ready");
  *exitCode = kExitSetup;
  return false;
}

int Runner::SelectSectors(const std::vector<Module>& modules) {
  for (const Module& m : modules) {
    LONG count = 0;
    m.object->get_NumOfSectors(&count);
    std::vector<ComPtr<DIZEBFlashSector>> sectors;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IDispatch> dispatch;
      ComPtr<DIZEBFlashSector> sector;
      if (SUCCEEDED(m.object->get_Sector(i, &dispatch)) && dispatch)
        dispatch->QueryInterface(IID_DIZEBFlashSector, reinterpret_cast<void**>(&sector));
      if (!sector) return Fail("select sectors of " + m.name, E_FAIL, kExitJobFailed);
      sector->put_Selected(0);
      sectors.push_back(std::move(sector));
    }
    for (long index : *o_.sectors) {
      if (index >= count) {
        out_->Error(Format("--sectors: %s has %ld sectors (0 to %ld), not %ld", m.name.c_str(), static_cast<long>(count),
                           static_cast<long>(count) - 1, index));
        return kExitUsage;
      }
      sectors[static_cast<size_t>(index)]->put_Selected(1);
    }
  }
  return kExitDone;
}

int Runner::Erase() {
  HRESULT hr;
  if (o_.sectors) {
    std::vector<Module> modules;
    int code = kExitDone;
    if (!ReadyModules(&modules, &code)) return code;
    if ((code = SelectSectors(modules)) != kExitDone) return code;
    changing_ = "erased";
    hr = Step([&] { return server_->EraseSelectedSectors(); });
  } else {
    changing_ = "erased";
    hr = Step([&] { return server_->EraseChip(); });
  }
  out_->Finish();
  if (FAILED(hr)) return Fail("erase", hr, kExitJobFailed);
  out_->Result("erased");
  return kExitDone;
}

int Runner::Empty() {
  std::vector<Module> modules;
  int code = kExitDone;
  if (!ReadyModules(&modules, &code)) return code;
  if (o_.sectors && (code = SelectSectors(modules)) != kExitDone) return code;
  bool allEmpty = true;
  for (const Module& m : modules) {
    out_->Module(m.name);
    LONG empty = 0;
    const HRESULT hr = Step([&] {
      return o_.sectors ? m.object->EmptyTestSelectedSectors(&empty) : m.object->EmptyTestChip(&empty);
    });
    out_->Finish();
    if (FAILED(hr)) return Fail("empty test of " + m.name, hr, kExitJobFailed);
    out_->Result(m.name + (empty ? ": empty" : ": not empty"));
    if (!empty) allEmpty = false;
  }
  return allEmpty ? kExitDone : kExitDifferences;
}

int Runner::Protect() {
  std::vector<Module> modules;
  int code = kExitDone;
  if (!ReadyModules(&modules, &code)) return code;
  if (o_.sectors && (code = SelectSectors(modules)) != kExitDone) return code;
  changing_ = "protected";
  for (const Module& m : modules) {
    out_->Module(m.name);
    const HRESULT hr = Step([&] { return o_.sectors ? m.object->ProtectSelectedSectors() : m.object->ProtectChip(); });
    out_->Finish();
    if (FAILED(hr)) return Fail("protect " + m.name, hr, kExitJobFailed);
    out_->Result(m.name + ": protected");
  }
  return kExitDone;
}

}  // namespace

int Run(const Options& options) {
  ConsoleOutput console(options.quiet);
  Runner runner(options, &console);
  return runner.Run();
}

int Run(const Options& options, RunOutput& output) {
  Runner runner(options, &output);
  return runner.Run();
}

int WithServer(const Options& options, const std::function<int(DIZEBKorvan* server)>& use) {
  ConsoleOutput console(options.quiet);
  Runner runner(options, &console);
  return runner.RunWith(use);
}

int WithServer(const Options& options, const std::function<int(DIZEBKorvan* server)>& use,
               const ConnectFailed& connectFailed) {
  ConsoleOutput console(options.quiet);
  Runner runner(options, &console);
  runner.SetConnectFailed(connectFailed);
  return runner.RunWith(use);
}

}  // namespace krvhost
