// Small helpers of the modules' value and parameter tables.
#pragma once

#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "platform/com/Variant.h"

namespace korvan {

// Names of values and parameters compare without regard to case.
inline bool IsName(const char* name, const char* known) { return name && strcasecmp(name, known) == 0; }

// Gives the value to a caller's variant; TRUE.
template <class T>
BOOL GiveValue(VARIANT& value, const T& v) {
  platform::Variant(v).Detach(&value);
  return TRUE;
}

inline bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace korvan
