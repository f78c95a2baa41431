// Version information of a module: the fixed words, the language and code page pairs, and the
// string values per language ("CompanyName", "FileVersion", ...). The block that
// GetFileVersionInfo hands out is this encoding, little endian, with the fixed words at a
// 4-byte boundary so that a caller may read them in place:
//
//   "KRVVER01", u32 total size, u32 zero, VS_FIXEDFILEINFO (52 bytes),
//   u32 pair count, pairs (u16 language, u16 code page),
//   u32 table count, tables: key text ("040904B0"), u32 value count,
//   values: name text, value text followed by a null byte     (text = u16 length, bytes)
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Types.h"

// The fixed part, as the original defines it (13 words, 52 bytes).
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003Fu;
inline constexpr DWORD VOS__WINDOWS32 = 0x00000004u;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

namespace platform {

struct VersionStringTable {
  std::string key;  // language and code page as 8 hex digits, e.g. "040904B0"
  std::vector<std::pair<std::string, std::string>> values;
};

struct VersionInfo {
  VS_FIXEDFILEINFO fixed{};
  std::vector<std::pair<WORD, WORD>> translations;
  std::vector<VersionStringTable> tables;
};

std::vector<BYTE> EncodeVersionInfo(const VersionInfo& info);

// Looks a value up in an encoded block by the original's paths: "\" (the fixed words, 52 bytes),
// "\VarFileInfo\Translation" (the pairs, 4 bytes each) and "\StringFileInfo\<key>\<name>"
// (the text and its length in characters with the null; 0 for an empty text). Case-blind.
bool QueryVersionValue(const BYTE* block, size_t size, std::string_view path, const void** value, UINT* length);

}  // namespace platform
