// The HDL simulator's text port on the QLK device (`--hdl HOST:PORT`, sim/boards/MAKER-DEVICES.md,
// "HDL port"): one session per connection. The port greets with a text holding "Welcome!"; each
// command is answered by one NUL-terminated text. A command ends at a NUL or a line end, or where
// the client stops sending (the probe side sends its commands without a terminator and waits for
// the answer).
//
//   release                                          OK
//   drive qlk0=L qlk1=L porst_n=L trst_n=L testmode_n=L   OK (L: 0, 1, Z or L; porst_n=0 holds the reset line)
//   qlk_set_timeout N                                OK
//   qlk_telegram 0xBITS LENGTH WORDBITS WORDS        the reply words "0x.. 0x.." or "TIMEOUT"
//   anything else                                    ERROR ...
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sim/QlkDevice.h"
#include "sim/Trace.h"

namespace sim {

class HdlSession {
 public:
  static constexpr size_t kMaxCommand = 4000;  // the probe side's answer buffer holds no more either

  // `resetLine` is told when the session holds the reset line (porst_n=0) or lets it go.
  HdlSession(QlkDevice& device, std::function<void(bool)> resetLine, Trace& trace);
  ~HdlSession();

  static const char* Greeting() { return "krvsim HDL QLK port. Welcome!"; }
  // One command; returns the answer text (the caller appends its NUL).
  std::string Execute(const std::string& command);
  unsigned Timeout() const { return timeout_; }

 private:
  std::string Drive(const std::string& args);
  std::string Telegram(const std::string& args);
  void HoldReset(bool hold);

  QlkDevice& device_;
  std::function<void(bool)> resetLine_;
  Trace& trace_;
  bool reset_ = false;
  unsigned timeout_ = 0;
};

}  // namespace sim
