// Small helpers of the DOM tests: a temporary folder, file contents and the xmllint check.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/Process.h"

namespace xmltest {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/krvxmlXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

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
