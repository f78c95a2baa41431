// The control channel: one text command per line, one answer line per command, "ok ..." or
// "error ...". Commands: peek A N, poke A HEX, flash-dump F, flash-load F, fault NAME ARGS,
// access A SIZE r|w [VALUE], trap CLASS TIN, power sleep|on (maker boards: idle|down|sleep|on), reset, state,
// trace LEVEL, quit.
#pragma once

#include <string>

#include "sim/Model.h"

namespace sim {

class ControlChannel {
 public:
  static constexpr uint32_t kMaxPeek = 1U << 20;

  explicit ControlChannel(Model& model) : model_(model) {}
  // Runs one command line; returns the answer without its line end.
  std::string Execute(const std::string& line);
  bool QuitRequested() const { return quit_; }

 private:
  Model& model_;
  bool quit_ = false;
};

}  // namespace sim
