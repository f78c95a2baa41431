// Reads the resource scripts of a module's res/ folder (a subset of the original's resource
// script language, described in ../README.md) into one resource blob.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/resources/ResourceBlob.h"

namespace platform {

class ResourceScript {
 public:
  // Compiles one script; paths in it are relative to its folder. On a fault returns false and
  // sets Error() to "file:line: what".
  bool Compile(const std::string& path);
  // Compiles script text as if read from path (for tests).
  bool CompileText(const std::string& path, const std::string& text);
  // The blob of everything compiled so far, string table included.
  std::vector<BYTE> Blob() const;
  const std::string& Error() const { return error_; }

 private:
  ResourceBlobWriter writer_;
  std::map<std::string, long long> defines_;
  std::map<UINT, std::string> strings_;
  std::string error_;

  friend class ScriptParser;
};

}  // namespace platform
