/*
 * Turns progress events into text on one stream. Each public method of Progress holds lock_ for
 * its whole body, so events arriving on different threads cannot mix within a line; Redraw and
 * Prefix take no lock and rely on the caller's. drawn_ is true while the last line on the stream
 * is unfinished, and the methods check it before they start, erase or end a line.
 */
#include "host/Progress.h"

namespace krvhost {

void Progress::Module(const std::string& name) {
  std::lock_guard guard(lock_);
  if (name == module_) return;
  if (drawn_) {
    std::fputc('\n', out_);
    drawn_ = false;
  }
  module_ = name;
  action_.clear();
  percent_ = -1;
}

void Progress::Action(const std::string& text) {
  std::lock_guard guard(lock_);
  if (quiet_ || text.empty()) return;
  action_ = text;
  percent_ = -1;
  if (terminal_) {
    Redraw();
  } else {
    std::fprintf(out_, "%s%s\n", Prefix().c_str(), text.c_str());
    std::fflush(out_);
  }
}

void Progress::Percent(int percent) {
  std::lock_guard guard(lock_);
  if (quiet_ || !terminal_ || percent == percent_) return;
  percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  Redraw();
}

void Progress::Info(const std::string& text) {
  std::lock_guard guard(lock_);
  if (quiet_ || text.empty()) return;
  if (drawn_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s%s\n", Prefix().c_str(), text.c_str());
  drawn_ = false;
  // The info line has taken the place of the redrawn one, so the running action is drawn again
  // below it.
  if (terminal_ && !action_.empty()) Redraw();
  std::fflush(out_);
}

void Progress::Finish() {
  std::lock_guard guard(lock_);
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
  action_.clear();
  percent_ = -1;
  std::fflush(out_);
}

std::string JobSummary(uint64_t bytes, double seconds) {
  // A job too short for the clock still gets a rate: one microsecond at least.
  const double kib = static_cast<double>(bytes) / 1024.0 / (seconds > 1e-6 ? seconds : 1e-6);
  char rate[48];
  // From 1023.5 on, %.0f would round up to "1024 KiB/s", so the unit changes there: 1023.6 prints
  // as "1.00 MiB/s".
  if (kib < 1023.5)
    std::snprintf(rate, sizeof rate, "%.0f KiB/s", kib);
  else
    std::snprintf(rate, sizeof rate, "%.2f MiB/s", kib / 1024.0);
  char text[128];
  std::snprintf(text, sizeof text, "%llu byte%s in %.2f s (%s)", static_cast<unsigned long long>(bytes),
                bytes == 1 ? "" : "s", seconds < 0 ? 0.0 : seconds, rate);
  return text;
}

void Progress::Redraw() {
  std::fprintf(out_, "\r\033[K%s%s", Prefix().c_str(), action_.c_str());
  if (percent_ >= 0) std::fprintf(out_, " %3d%%", percent_);
  drawn_ = true;
  std::fflush(out_);
}

}  // namespace krvhost
