// The private-profile (ini file) calls of the original platform, with its rules (see README.md).
// Paths are used as given (relative to the working folder); the 8-bit text is UTF-8.
#pragma once

#include "platform/core/Types.h"

// Copies the value of key in section into buffer (size characters with the null) and returns its
// length. Absent: the default (trailing blanks removed; null means ""). Too long: cut to size-1
// characters, result size-1. A null section lists the section names, a null key the key names of
// the section, as "a\0b\0\0"; when the list does not fit it is cut, ends in two nulls and the
// result is size-2.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName);
// The value as a decimal number (leading sign allowed, reading stops at the first non-digit; a
// value that does not start with a number gives 0); the default when the key is absent or empty.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// Sets key=value, creating the file and the section as needed. A null value deletes the key, a
// null key deletes the section. FALSE when the file cannot be written, and for a section, key or
// value with a line break (it would add entries of its own) or a key that would read back as
// something else (one with '=', or starting with '[' or ';').
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// The section's entries as "key=value\0...\0\0"; cut like the name lists (result size-2).
DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);
// Replaces the section's entries with the "key=value\0...\0\0" list; null deletes the section.
// An entry with a line break or one starting with '[' is refused (FALSE).
BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR entries, LPCSTR fileName);
// The section names, as GetPrivateProfileString with a null section.
DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName);

namespace platform {

// How many writes of this process to the ini file `path` failed because the file could not be
// opened, read or written whole (a full disk, a file-size limit); refused entries do not count.
// A caller that writes a file entry by entry checks it once at the end instead of every call.
unsigned ProfileWriteFailures(const char* path);

}  // namespace platform
