// What the system is: the version record the suite's version tests read, the 64-bit test and
// the administrator test.
//
// On Linux the record holds the kernel's facts: the platform identifier is 0 (neither the NT nor
// the 9x family, so every Windows test answers false and GetWinVers "(unknown)"), the major,
// minor and build numbers are the first three numbers of the kernel release, and the service
// pack text is the system name and release ("Linux 6.1.0-18-amd64").
#pragma once

#include "platform/core/Types.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

namespace Win32Ext {

class CWinVers : public OSVERSIONINFOA {
 public:
  // Reads the running system's version.
  CWinVers();

  int IsWinNT() const { return dwPlatformId == VER_PLATFORM_WIN32_NT; }
  int IsWin9x() const { return dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }
  int IsNT4() const { return IsWinNT() && dwMajorVersion == 4; }
  int IsNT5() const { return IsWinNT() && dwMajorVersion == 5; }
  int IsNT6() const { return IsWinNT() && dwMajorVersion == 6; }
  int IsNT7() const { return IsWinNT() && dwMajorVersion == 7; }
  int IsWin2000OrLater() const { return IsWinNT() && dwMajorVersion >= 5 && dwMajorVersion <= 7; }
  int IsWin2000() const { return IsNtVersion(5, 0); }
  int IsWinXP() const { return IsNtVersion(5, 1); }
  int IsXPOrLater() const { return IsWinNT() && (IsWinXP() || dwMajorVersion == 6 || dwMajorVersion == 7); }
  int IsWinVista() const { return IsNtVersion(6, 0); }
  int IsWin7() const { return IsNtVersion(6, 1); }
  int IsWin8() const { return IsNtVersion(6, 2); }
  int IsWin95() const { return IsWin9x() && dwMinorVersion == 0; }
  int IsWin98() const { return IsWin9x() && dwMinorVersion != 0; }  // also true for ME
  int IsWinME() const { return IsWin9x() && dwMinorVersion == 90; }

  DWORD GetMajorVersion() const { return dwMajorVersion; }
  DWORD GetMinorVersion() const { return dwMinorVersion; }
  DWORD GetBuildNumber() const { return dwBuildNumber; }
  const char* GetCDSVersion() const { return szCSDVersion; }
  // "Win8", "Win7", "Vista", "WinXP", "Win2000", "WinNT4", "Win95", "WinME", "Win98" or
  // "(unknown)".
  const char* GetWinVers() const;

  // Non-zero when the system is a 64-bit one. The original asked whether its 32-bit process ran
  // on a 64-bit system; a native process on Linux answers for the system it runs on. Worked out
  // once per process.
  static int Running64BitVersion();

 private:
  int IsNtVersion(DWORD major, DWORD minor) const {
    return IsWinNT() && dwMajorVersion == major && dwMinorVersion == minor;
  }

  static int m_bWoWFuncLoaded;
  static int m_bIsWow64;
};

// Non-zero when the process runs with administrator rights: on Linux, as effective user 0.
int RunningAsAdmin();

}  // namespace Win32Ext
