/*
 * Turns system error codes and HRESULTs into fixed English texts. Lookup searches two constant
 * tables, and both the CMessage methods and the free FormatMessageA functions get their texts from
 * it. The free functions can also place the text in a caller's format through ApplyFormat; the
 * string-reference overload does that work and the other two wrap it. They differ on unknown
 * codes: CMessage stores a replacement text, while the free functions use an empty one.
 */
#include "framework/base/comext/Message.h"

#include <cstring>

#include "platform/core/HResult.h"

namespace Win32Ext {

namespace {

// One row of a text table. The texts are literals, so the pointers Lookup returns stay valid for
// the whole run.
struct Entry {
  DWORD code;
  const char* text;
};

// Texts for system error codes, by code.
constexpr Entry kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file: too many open files."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to process this command."},
    {ERROR_BAD_FORMAT, "The program or file has an invalid format."},
    {ERROR_INVALID_ACCESS, "The access code is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory is available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for the message number."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_BADKEY, "Configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
};

// Texts for result codes that are not wrapped system error codes.
constexpr Entry kResultTexts[] = {
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error"},
    {static_cast<DWORD>(E_PENDING), "The data necessary to complete this operation is not yet available."},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
    {static_cast<DWORD>(REGDB_E_READREGDB), "Could not read key from registry"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), "The component runtime has not been initialized"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), "The component library could not be found"},
    {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
    {static_cast<DWORD>(RPC_E_TIMEOUT), "This operation returned because the timeout period expired."},
    {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
    {static_cast<DWORD>(DISP_E_OVERFLOW), "Out of present range."},
    {static_cast<DWORD>(DISP_E_BADINDEX), "Invalid index."},
    {static_cast<DWORD>(STG_E_FILENOTFOUND), "The file could not be found."},
    {static_cast<DWORD>(STG_E_PATHNOTFOUND), "The path could not be found."},
    {static_cast<DWORD>(STG_E_ACCESSDENIED), "Access denied."},
    {static_cast<DWORD>(STG_E_INSUFFICIENTMEMORY), "There is insufficient memory available to complete operation."},
    {static_cast<DWORD>(STG_E_FILEALREADYEXISTS), "The file already exists."},
    {static_cast<DWORD>(STG_E_INVALIDNAME), "The name is not valid."},
    {static_cast<DWORD>(STG_E_SHAREVIOLATION), "A share violation has occurred."},
    {static_cast<DWORD>(STG_E_INVALIDHEADER), "The file is not a valid compound file."},
    {static_cast<DWORD>(STG_E_MEDIUMFULL), "There is insufficient disk space to complete operation."},
};

// Finds the text for a plain system code or an HRESULT, or null when neither table has it. For
// example, 0x80070005 is a failure of facility 7 (FACILITY_WIN32), so it is reduced to 5 and gives
// "Access is denied."; E_FAIL belongs to another facility and is looked up whole.
const char* Lookup(DWORD code) {
  const auto hr = static_cast<HRESULT>(code);
  // An HRESULT that wraps a system error code has that code's text.
  if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) code = HRESULT_CODE(hr);
  for (const auto& e : kSystemTexts)
    if (e.code == code) return e.text;
  // Wrapped system codes have been reduced by now, so a FACILITY_WIN32 result listed in this table
  // would never match; its text belongs in kSystemTexts under the plain code.
  for (const auto& e : kResultTexts)
    if (e.code == code) return e.text;
  return nullptr;
}

// Applies a caller's format with the text as its one string argument. Only "%s" (and "%%") are
// honoured, so a format can never read arguments that are not there.
std::string ApplyFormat(const char* format, const std::string& text) {
  // The result is built separately and the inserted text is not scanned again, so percent signs
  // inside the text come out unchanged.
  std::string out;
  bool used = false;
  for (const char* p = format; *p; ++p) {
    // Reading p[1] stays within the format, because p[0] is not the terminator. Both characters
    // are consumed, so "%%s" gives a literal "%s" and not the text.
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      out += text;
      used = true;
      ++p;
    } else {
      // Other specifiers, a second "%s" and a lone percent sign at the end are copied as they
      // stand: "Open: %s (%d)" with "Access is denied." gives "Open: Access is denied. (%d)".
      out += *p;
    }
  }
  return out;
}

}  // namespace

// Code 0 skips the lookup, so the success text is not stored; calling FormatMessageA(0) directly
// does store it.
CMessage::CMessage(DWORD code) {
  if (code != 0) FormatMessageA(code);
}

// Stores the text for the code in the object. Returns 1 when the code is known, or 0 when the
// replacement text was stored, so there is a message to show in both cases.
int CMessage::FormatMessageA(DWORD code) {
  const char* text = Lookup(code);
  int result = 1;
  if (!text) {
    // This relies on ERROR_MR_MID_NOT_FOUND staying in kSystemTexts; without that row, text would
    // be null when it reaches strncpy.
    text = Lookup(ERROR_MR_MID_NOT_FOUND);
    result = 0;
  }
  std::strncpy(m_text, text, sizeof m_text - 1);
  // strncpy writes no terminator when the text fills the space it is given, so the last byte is
  // set here; longer texts are cut.
  m_text[sizeof m_text - 1] = '\0';
  return result;
}

// The :: is needed, since the plain name would call this method again without end. It reads the
// thread's last error at the moment of the call, so call it before anything else that may change
// that value.
int CMessage::GetLastError() { return FormatMessageA(::GetLastError()); }

// Puts the text in `out` and returns a pointer into it, which is valid only until `out` is changed
// or destroyed. `format` must not point into `out`, because `out` is overwritten before the format
// is read.
const char* FormatMessageA(DWORD code, std::string& out, const char* format) {
  const char* text = Lookup(code);
  out = text ? text : "";
  // The format is applied even to an unknown code, where the text is empty: "Error: %s" then gives
  // "Error: ".
  if (format) out = ApplyFormat(format, out);
  return out.c_str();
}

std::string FormatMessageA(DWORD code, const char* format) {
  std::string out;
  // The string argument selects the overload above; its returned pointer is not needed, because
  // `out` itself is returned.
  FormatMessageA(code, out, format);
  return out;
}

// Writes the text into a caller's buffer of `size` bytes, terminator included, and returns the
// buffer. A text that does not fit is cut without notice.
char* FormatMessageA(DWORD code, char* buffer, DWORD size, const char* format) {
  // A size of 0 must stop here, because size - 1 would wrap to the largest DWORD and remove the
  // limit on the copy.
  if (!buffer || size == 0) return buffer;
  std::string out;
  FormatMessageA(code, out, format);
  // One byte is kept for the terminator: with size 8, "Access is denied." is stored as the seven
  // characters "Access " and a null.
  const size_t n = out.size() < size - 1 ? out.size() : size - 1;
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace Win32Ext
