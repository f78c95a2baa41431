// Small helpers that several of the server's source files share (used by their .cpp files only).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Automation.h"
#include "platform/core/WindowTypes.h"

namespace korvan {

// The diagnostic log level from which the server and its module objects trace their calls.
inline constexpr DWORD kTraceLevel = 100;

// A parent window handed over as the 32-bit value the automation interfaces carry.
inline HWND ToWindow(LONG parent) { return reinterpret_cast<HWND>(static_cast<intptr_t>(parent)); }

// The variant itself or the one it refers to.
inline const VARIANT& Deref(const VARIANT& value) {
  return value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal ? *value.pvarVal : value;
}

// The text without the blanks (spaces and tabs) before and after it.
inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace korvan
