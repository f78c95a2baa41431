// The registry calls of the original platform, kept in REGEDIT4 files (see README.md).
// Every call returns a system error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ...) as a LONG and leaves the thread's last error alone, as the original does.
#pragma once

#include <string>

#include "platform/core/HResult.h"
#include "platform/core/Types.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// The predefined keys. HKEY_CLASSES_ROOT is the merged view of Software\Classes of the user
// hive and of the machine hive; the user's entries win.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights of a key handle.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx. Every key is kept (volatile keys are kept too).
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key. subKey null or "" opens a new handle to key itself.
// ERROR_FILE_NOT_FOUND when absent; ERROR_ACCESS_DENIED when write access is asked of a hive
// whose file this process may not write.
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens a key, creating it and the keys on the way when absent. disposition (may be null) gets
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Names with control characters are refused
// (ERROR_INVALID_PARAMETER): they could not be stored.
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                    void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);

// Reads a value (null or "" name: the default value). With data null only the type and the size
// are given; a buffer that is too small gives ERROR_MORE_DATA and the needed size in *size.
// Texts are returned as stored; when a stored text lacks its terminating null and the buffer has
// room, one is added (not counted in *size). REG_EXPAND_SZ comes back unexpanded.
LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);

// Type filter and options of RegGetValue.
inline constexpr DWORD RRF_RT_REG_NONE = 0x0001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x0002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x0004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x0008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x0010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x0020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x0040;
inline constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
inline constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
inline constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
inline constexpr DWORD RRF_NOEXPAND = 0x10000000;
inline constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// Reads a value of subKey (null: key itself) the checked way: the type must pass the RRF_RT_*
// filter (ERROR_UNSUPPORTED_TYPE otherwise), a DWORD or QWORD must have its size
// (ERROR_DATATYPE_MISMATCH), texts always end with a null, and a REG_EXPAND_SZ is expanded from
// the environment and reported as REG_SZ unless RRF_NOEXPAND is given.
LONG RegGetValue(HKEY key, LPCSTR subKey, LPCSTR name, DWORD flags, LPDWORD type, PVOID data, LPDWORD size);

// Stores a value of any type; texts should include their terminating null in size.
LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, LPCSTR name);

// Enumerates sub-keys in case-blind alphabetical order. *nameSize is the buffer size in
// characters on entry and the name's length (without the null) on success; ERROR_MORE_DATA
// when the name does not fit, ERROR_NO_MORE_ITEMS past the end. keyClass and lastWrite, when
// given, receive an empty class and a zero time.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                  LPDWORD classSize, FILETIME* lastWrite);
// Enumerates values in creation order; name and data follow the rules of RegEnumKeyEx and
// RegQueryValueEx.
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize);
// Counts and longest lengths (names in characters without the null, data in bytes); any out may
// be null.
LONG RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                     LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                     LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWrite);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some). subKey "" deletes
// key itself; a predefined key cannot be deleted.
LONG RegDeleteKey(HKEY key, LPCSTR subKey);
// Deletes a sub-key with everything below it; subKey null deletes everything below key and its
// values, keeping key.
LONG RegDeleteTree(HKEY key, LPCSTR subKey);

// Makes a predefined key stand for another open key in this process (newKey null restores it).
// Registration code calls it with HKEY_CLASSES_ROOT and HKEY_CURRENT_USER\Software\Classes to
// register per user.
LONG RegOverridePredefKey(HKEY key, HKEY newKey);

// Replaces %NAME% references with the values of environment variables; references to unknown
// names stay as they are. Returns the size in characters, with the null, that the result needs;
// the result is written only when it fits into size characters.
DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size);

namespace platform {

// The folder that holds the hive files: $KRV_REGISTRY_DIR, else $XDG_CONFIG_HOME/quendra/registry,
// else ~/.config/quendra/registry.
std::string RegistryDirectory();
// %NAME% expansion into a string, as ExpandEnvironmentStrings.
std::string ExpandEnvironment(const std::string& text);

}  // namespace platform
