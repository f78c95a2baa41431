// The progress of the server's jobs from its events (3 action text, 4 percent, 5 module, 6 info
// text). On a terminal one line per module is redrawn with the action and its percent; elsewhere
// every action text is one line, and the percent is left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace krvhost {

class Progress {
 public:
  Progress(FILE* out, bool terminal, bool quiet) : out_(out), terminal_(terminal), quiet_(quiet) {}

  void Module(const std::string& name);
  void Action(const std::string& text);
  void Percent(int percent);
  void Info(const std::string& text);
  // Ends a redrawn line, so that what follows starts on a line of its own.
  void Finish();

 private:
  void Redraw();
  std::string Prefix() const { return module_.empty() ? std::string() : module_ + ": "; }

  std::mutex lock_;
  FILE* out_;
  bool terminal_;
  bool quiet_;
  bool drawn_ = false;
  std::string module_;
  std::string action_;
  int percent_ = -1;
};

// The end of a job's result line: "1048576 bytes in 2.98 s (344 KiB/s)", the bytes the job
// handled, its wall time and the rate. The rate is in KiB/s (whole) while that figure stays below
// 1024, else in MiB/s with two decimals ("1.53 MiB/s"); 1 KiB is 1024 bytes.
std::string JobSummary(uint64_t bytes, double seconds);

}  // namespace krvhost
