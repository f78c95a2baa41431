/*
 * Turns the argument list into flag and text fields. ParseCommandLine asks IsSwitch about each
 * parameter, strips the leading character of a switch and hands the rest to ParseParam, which sets
 * a flag, stores a value attached to the switch, or leaves a number in m_nPendingValue. That
 * number is what ties a switch to a value given as a separate parameter, so parameters must be
 * parsed in their given order.
 */
#include "tools/admin/MyCommandLineInfo.h"

#include <cctype>
#include <cstring>

#include "platform/core/Text.h"

namespace {

// A switch compared by its first characters, with a value that may follow in the same
// parameter behind one separator of any kind.
struct AdminValueSwitch {
  const char* name;
  int pending;
};

bool AdminPrefixIs(const std::string& text, const char* name) {
  const size_t length = std::strlen(name);
  return text.size() >= length && platform::EqualsNoCase(std::string_view(text).substr(0, length), name);
}

}  // namespace

// The character that ends the leading run of letters and digits decides. "/help" runs to the
// terminator and "/?" stops at once, so both are switches, while "/srv/" stops at a slash and is a
// path.
bool CMyCommandLineInfo::IsSwitch(const char* param) {
  if (!param || (param[0] != '/' && param[0] != '-')) return false;
  if (param[0] == '-') return true;
  const char* at = param + 1;
  while (*at && std::isalnum(static_cast<unsigned char>(*at))) ++at;
  return *at != '/';
}

void CMyCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* param = argv[i] ? argv[i] : "";
    const bool flag = IsSwitch(param);
    if (!ParseParam(flag ? param + 1 : param, flag) && m_strUnknown.empty()) m_strUnknown = param;
  }
}

bool CMyCommandLineInfo::ParseParam(const char* param, bool flag) {
  const std::string text = param ? param : "";
  if (!flag) {
    std::string* fields[] = {&m_strLocation,     &m_strReleaseFile, &m_strReleaseText, &m_strReportFile,
                             &m_strPathInfoFile, nullptr,           &m_strDataFolder};
    // Slot 5 is null and numbers outside 0 to 6 are not looked up; in both cases the text goes to
    // m_strLocation.
    std::string* target = m_nPendingValue >= 0 && m_nPendingValue <= 6 ? fields[m_nPendingValue] : nullptr;
    *(target ? target : &m_strLocation) = text;
    // A pending number serves one value; the next plain parameter is a location again and replaces
    // an earlier one.
    m_nPendingValue = 0;
    return true;
  }

  if (platform::EqualsNoCase(text, "ClearCurrentUser")) {
    m_bClearCurrentUser = 1;
    return true;
  }
  // GenReleaseVer, Version, GenAdminReport and PathInfo, in table order.
  static const AdminValueSwitch kValueSwitches[] = {
      {"GenReleaseVer", 1}, {"Version", 2}, {"GenAdminReport", 3}, {"PathInfo", 4}};
  for (const AdminValueSwitch& entry : kValueSwitches) {
    if (!AdminPrefixIs(text, entry.name)) continue;
    if (entry.pending == 1) m_bGenReleaseVer = 1;
    if (entry.pending == 3) m_bGenAdminReport = 1;
    if (entry.pending == 4) m_bPathInfo = 1;
    const size_t length = std::strlen(entry.name);
    if (text.size() > length + 2) {
      // The value behind one separator character, taken only when it has two characters or more.
      std::string* fields[] = {nullptr, &m_strReleaseFile, &m_strReleaseText, &m_strReportFile, &m_strPathInfoFile};
      *fields[entry.pending] = text.substr(length + 1);
    } else {
      // For "/PathInfo p.ini" the 4 is kept here and "p.ini" then lands in m_strPathInfoFile. A
      // flag switch in between leaves the number waiting unless it sets its own.
      m_nPendingValue = entry.pending;
    }
    return true;
  }
  struct AdminFlagSwitch {
    const char* name;
    int* flag;
    bool dataFolder;
  };
  const AdminFlagSwitch kFlagSwitches[] = {
      {"CreateUserData", &m_bCreateUserData, true},   {"CreateUserDataCommon", &m_bCreateUserDataCommon, false},
      {"CreateAppData", &m_bCreateAppData, true},     {"CreateVokData", &m_bCreateVokData, true},
      {"SetupUserData", &m_bSetupUserData, false},    {"SetupFileAssoc", &m_bSetupFileAssoc, false},
      {"CreateFileAssoc", &m_bCreateFileAssoc, false}};
  for (const AdminFlagSwitch& entry : kFlagSwitches) {
    if (!platform::EqualsNoCase(text, entry.name)) continue;
    *entry.flag = 1;
    if (entry.dataFolder) m_nPendingValue = 6;
    return true;
  }
  // One dash is already gone when the text arrives, so "--help" is compared as "-help".
  for (const char* help : {"?", "h", "help", "-help"}) {
    if (platform::EqualsNoCase(text, help)) {
      m_bHelp = 1;
      return true;
    }
  }
  return false;
}
