#include "tools/register/CommandLineInfo.h"

#include <cstring>

bool CMyCommandLineInfo::ParseParam(const char* param, bool flag) {
  if (!param) return true;
  if (!flag) {
    // A quoted folder that ends in a backslash arrives with the closing quote still attached.
    m_strWorkPath = param;
    if (!m_strWorkPath.empty() && m_strWorkPath.back() == '"') m_strWorkPath.pop_back();
    return true;
  }
  // "--help" as every other program of the suite takes it.
  if (std::strcmp(param, "-help") == 0) {
    m_bHelp = 1;
    return true;
  }
  // The first character alone decides, so /unregister is /u and /silent is /s.
  switch (param[0]) {
    case 'a':
    case 'A':
      m_bAll = 1;
      return true;
    case 'u':
    case 'U':
      m_bUnregister = 1;
      return true;
    case 's':
    case 'S':
      m_bSilent = 1;
      return true;
    case '?':
    case 'h':
    case 'H':
      m_bHelp = 1;
      return true;
    case 'w':
      m_bFilesOnly = 1;
      return true;
    default:
      break;
  }
  if (std::strcmp(param, "RegOle") == 0) {
    m_bRegOle = 1;
    return true;
  }
  if (std::strcmp(param, "NoUnregOld") == 0) {
    m_bNoUnregOld = 1;
    return true;
  }
  // Anything else is a mistake that would otherwise register with settings the user did not ask
  // for: it is reported, and nothing runs.
  return false;
}

void CMyCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg || !*arg) continue;
    const bool flag = arg[0] == '-' || (arg[0] == '/' && !std::strchr(arg + 1, '/'));
    if (!ParseParam(flag ? arg + 1 : arg, flag) && m_strUnknown.empty()) m_strUnknown = arg;
  }
}
