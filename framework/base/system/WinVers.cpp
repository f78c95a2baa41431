/*
 * Fills a Windows-style version record from uname and answers questions about the running system.
 * The constructor parses the kernel release once per object, and GetWinVers only reads the record.
 * Running64BitVersion is independent of the record and caches its answer in two statics.
 */
#include "framework/base/system/WinVers.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Win32Ext {

int CWinVers::m_bWoWFuncLoaded = 0;
int CWinVers::m_bIsWow64 = 0;

CWinVers::CWinVers() : OSVERSIONINFOA{} {
  dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  utsname names{};
  if (uname(&names) != 0) return;
  // "6.1.0-18-amd64": the numbers up to the first character that is neither digit nor dot.
  DWORD* const parts[] = {&dwMajorVersion, &dwMinorVersion, &dwBuildNumber};
  const char* p = names.release;
  for (DWORD* part : parts) {
    char* end = nullptr;
    *part = static_cast<DWORD>(std::strtoul(p, &end, 10));
    // A release such as "6.8-rc1" stops here after 6 and 8, and the build number keeps its 0.
    if (end == p || *end != '.') break;
    p = end + 1;
  }
  const std::string text = std::string(names.sysname) + " " + names.release;
  // The record starts zeroed and the last byte is never written, so a cut text is still
  // terminated.
  std::strncpy(szCSDVersion, text.c_str(), sizeof szCSDVersion - 1);
}

const char* CWinVers::GetWinVers() const {
  if (IsWinNT()) {
    if (IsWin8()) return "Win8";
    if (IsWin7()) return "Win7";
    if (IsWinVista()) return "Vista";
    if (IsWinXP()) return "WinXP";
    if (IsWin2000()) return "Win2000";
    if (dwMajorVersion == 4) return "WinNT4";
  } else if (IsWin9x()) {
    if (dwMinorVersion == 0) return "Win95";
    if (dwMinorVersion == 90) return "WinME";
    return "Win98";
  }
  return "(unknown)";
}

int CWinVers::Running64BitVersion() {
  // Racing first calls work out the same answer.
  if (!__atomic_load_n(&m_bWoWFuncLoaded, __ATOMIC_ACQUIRE)) {
    int is64 = sizeof(void*) == 8 ? 1 : 0;
    utsname names{};
    // A 64-bit build already proves the point; a 32-bit one asks the kernel. "s390x" is named
    // because it is 64-bit without "64" in its name.
    if (!is64 && uname(&names) == 0) is64 = std::strstr(names.machine, "64") || !std::strcmp(names.machine, "s390x");
    __atomic_store_n(&m_bIsWow64, is64, __ATOMIC_RELAXED);
    // The flag is stored last, with release order, so a thread that reads 1 also sees the finished
    // answer.
    __atomic_store_n(&m_bWoWFuncLoaded, 1, __ATOMIC_RELEASE);
  }
  return __atomic_load_n(&m_bIsWow64, __ATOMIC_RELAXED);
}

int RunningAsAdmin() { return geteuid() == 0 ? 1 : 0; }

}  // namespace Win32Ext
