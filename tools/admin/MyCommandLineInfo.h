// The administration tool's command line. A parameter beginning with "-" is a switch; one
// beginning with "/" is a switch unless its leading letters are followed by a further "/", which
// makes it an absolute path ("/PathInfo=/tmp/p.ini" is a switch, "/tmp/r.rpt" and "/srv/" are
// paths; write a root-level folder with its trailing slash). Switch names are case-blind and
// tested in table order; /?, /h and --help ask for the usage; a switch that matches none is kept
// in m_strUnknown (the first such) and sets nothing.
#pragma once

#include <string>

class CMyCommandLineInfo {
 public:
  // One parameter; `flag` when it is a switch (the text then comes without its "/" or "-"). False
  // for a switch that matches none.
  bool ParseParam(const char* param, bool flag);
  void ParseCommandLine(int argc, const char* const* argv);
  // Whether a parameter is a switch by the rule above.
  static bool IsSwitch(const char* param);

  // Which field the next plain parameter fills: 0 location, 1 release file, 2 release text,
  // 3 report file, 4 path-information file, 6 data folder.
  int m_nPendingValue = 0;
  std::string m_strLocation;
  std::string m_strReleaseFile;
  std::string m_strReleaseText;
  std::string m_strReportFile;
  std::string m_strPathInfoFile;
  std::string m_strDataFolder;
  int m_bClearCurrentUser = 0;
  int m_bGenReleaseVer = 0;
  int m_bGenAdminReport = 0;
  int m_bPathInfo = 0;
  int m_bCreateUserData = 0;
  int m_bCreateUserDataCommon = 0;
  int m_bCreateAppData = 0;
  int m_bCreateVokData = 0;
  int m_bSetupUserData = 0;
  int m_bSetupFileAssoc = 0;
  int m_bCreateFileAssoc = 0;
  int m_bHelp = 0;
  // The first switch that matches none, as it was given ("/Bogus"); empty when none did.
  std::string m_strUnknown;
};
