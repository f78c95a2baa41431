/*
 * Loads a file's version block into memory, copies its fixed part into the object's base and
 * answers string queries from the block. ReadFileVersionInfo must run first, because it also picks
 * the language and code page from which GetValue builds its query path. DllGetVersion stands apart
 * and asks a library's own export instead.
 */
#include "framework/base/system/ModuleVersion.h"

#include <cstdio>
#include <cstring>

#include "platform/core/HResult.h"
#include "platform/core/LittleEndian.h"
#include "platform/resources/Resources.h"

namespace Win32Ext {

CModuleVersion::CModuleVersion() : VS_FIXEDFILEINFO{} {}

int CModuleVersion::ReadFileVersionInfo(const char* file) {
  m_language = 0x0409;
  m_codePage = 1252;
  static_cast<VS_FIXEDFILEINFO&>(*this) = VS_FIXEDFILEINFO{};
  if (!file) return 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(file, &handle);
  if (size == 0) return 0;
  m_versionData.assign(size, 0);
  if (!GetFileVersionInfo(file, handle, size, m_versionData.data())) {
    m_versionData.clear();
    return 0;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(m_versionData.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return 0;
  // The cast selects the base part, so that the copy leaves the virtual table pointer and the
  // class's own members alone.
  std::memcpy(static_cast<VS_FIXEDFILEINFO*>(this), value, sizeof(VS_FIXEDFILEINFO));
  if (VerQueryValue(m_versionData.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    // The first pair is the language, then the code page: bytes 09 04 E4 04 give 0x0409 and
    // 0x04E4, which is 1252.
    const BYTE* pair = static_cast<const BYTE*>(value);
    m_language = platform::GetLE<WORD>(pair);
    m_codePage = platform::GetLE<WORD>(pair + 2);
  }
  // A 0 from here still leaves the block loaded, so GetValue can answer.
  return dwSignature == VS_FFI_SIGNATURE ? 1 : 0;
}

int CModuleVersion::ReadFileVersionInfo(HINSTANCE module) {
  const std::string path = module ? platform::ModulePath(module) : platform::ExecutablePath();
  if (path.empty()) return 0;
  return ReadFileVersionInfo(path.c_str());
}

int CModuleVersion::GetValue(const char* name, std::string& text) const {
  if (m_versionData.empty() || !name) return 0;
  char path[300];
  // The path needs four hexadecimal digits for each number; the defaults give
  // "\StringFileInfo\040904e4\" and the name.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", m_language, m_codePage, name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(m_versionData.data(), path, &value, &length)) return 0;
  text = length ? static_cast<const char*>(value) : "";
  return 1;
}

int CModuleVersion::GetValue(const char* name, char* buffer, unsigned length) const {
  std::string text;
  // The size plus 1 counts the terminator: a value of 8 characters needs a length of 9. On failure
  // the buffer stays untouched.
  if (!buffer || !GetValue(name, text) || text.size() + 1 > length) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int CModuleVersion::DllGetVersion(const char* file, _DllVersionInfo& info) {
  const HMODULE library = file ? LoadLibrary(file) : nullptr;
  if (!library) return 0;
  using DllGetVersionProc = HRESULT (*)(_DllVersionInfo*);
  const auto proc = reinterpret_cast<DllGetVersionProc>(GetProcAddress(library, "DllGetVersion"));
  int result = 0;
  if (proc) {
    info = _DllVersionInfo{};
    // The export reads cbSize to learn which form of the record it may fill, so it is set before
    // the call.
    info.cbSize = sizeof(_DllVersionInfo);
    result = SUCCEEDED(proc(&info)) ? 1 : 0;
  }
  FreeLibrary(library);
  return result;
}

}  // namespace Win32Ext
