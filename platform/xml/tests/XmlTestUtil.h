// The xmllint check of the DOM tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/core/Process.h"

namespace xmltest {

inline bool HaveXmllint() { return access("/usr/bin/xmllint", X_OK) == 0; }

// xmllint's verdict on a file: true when it parses it without complaint.
inline bool XmllintAccepts(const std::string& path) {
  platform::Process p;
  if (!p.Start("/usr/bin/xmllint", {"--noout", "--nonet", path})) return false;
  if (p.Wait(30000) != WAIT_OBJECT_0) {
    p.Terminate();
    return false;
  }
  return p.ExitCode() == 0;
}

}  // namespace xmltest
