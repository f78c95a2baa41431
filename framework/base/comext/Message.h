// System texts for error codes: the framework's CMessage buffer and the FormatMessageA helpers.
//
// A code is a system error code (ERROR_*) or an HRESULT; an HRESULT that wraps a system error
// code (FACILITY_WIN32) has that code's text. The texts are the system's own message table of
// this platform layer; a code without a text has the empty text.
#pragma once

#include <string>

#include "platform/core/Types.h"

namespace Win32Ext {

// The error code that a look-up of a code without text reports (the system's "message number not
// found" code).
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The system text of an error code, at most 255 characters.
class CMessage {
 public:
  // Empty text; with a non-zero code, FormatMessageA(code).
  explicit CMessage(DWORD code = 0);

  // Looks the code up: 1 with its text in the buffer; 0 when the code has no text, and the
  // buffer then holds the text of the look-up's own failure.
  int FormatMessageA(DWORD code);
  // FormatMessageA with the calling thread's last error code.
  int GetLastError();

  operator const char*() const { return m_text; }

 private:
  char m_text[256] = {};
};

// out becomes the system text of code, or, when format is not null, format with the text as its
// one "%s" argument (any other conversion in format is written as it stands). Returns out's text.
const char* FormatMessageA(DWORD code, std::string& out, const char* format);
// The same, as a new string.
std::string FormatMessageA(DWORD code, const char* format);
// The system text into the caller's buffer (at most size - 1 characters and a terminator; the
// format is applied as above). Returns the buffer.
char* FormatMessageA(DWORD code, char* buffer, DWORD size, const char* format);

}  // namespace Win32Ext
