// Test support: removes the display variables (or sets DISPLAY) for one test and puts them back,
// so that a test of the no-display rules does not depend on the developer's session.
#pragma once

#include "tests/support/ScopedEnv.h"

class DisplayEnvironment {
 public:
  explicit DisplayEnvironment(const char* display) : display_("DISPLAY", display), wayland_("WAYLAND_DISPLAY", nullptr) {}

 private:
  ScopedEnv display_;
  ScopedEnv wayland_;
};
