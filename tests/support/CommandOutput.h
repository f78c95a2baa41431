// Test support: outside tools that judge our files. What a command (run by the shell) writes to
// standard output, and whether the tools are installed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline bool HavePython() { return access("/usr/bin/python3", X_OK) == 0; }
// Python's olefile reads compound files.
inline bool HaveOlefile() {
  return HavePython() && std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0;
}
inline bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }
