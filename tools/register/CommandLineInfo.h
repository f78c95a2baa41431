// The registration tool's command line: register [/a] [/u] [/s] [/w] [/RegOle] [/NoUnregOld] [path].
#pragma once

#include <string>

class CMyCommandLineInfo {
 public:
  // One parameter; `flag` when it began with "/" or "-" (the text then comes without it). False
  // for a switch the tool does not know.
  bool ParseParam(const char* param, bool flag);
  // Every argument after the program name. A parameter beginning with "-" is a switch; one
  // beginning with "/" is a switch unless it holds a further "/", which makes it an absolute
  // path ("/s" is a switch, "/opt/korvan" and "/srv/" are folders).
  void ParseCommandLine(int argc, const char* const* argv);

  std::string m_strWorkPath;
  int m_bAll = 0;
  int m_bUnregister = 0;
  int m_bSilent = 0;
  int m_bHelp = 0;
  int m_bRegOle = 0;
  int m_bNoUnregOld = 0;
  int m_bFilesOnly = 0;
  // The first switch the tool does not know, as it was given ("/bogus"); empty when none was.
  std::string m_strUnknown;
};
