// The registration run: every step, in order, with one list line per step and a status text at
// the end. The progress dialog drives it; on its own it prints the lines to standard output.
#pragma once

#include <string>

#include "platform/core/Types.h"

class CRegisterApp;

class CRegisterRun {
 public:
  // The line between the parts of the run.
  static constexpr const char* kSeparator = "---------------------------";

  explicit CRegisterRun(CRegisterApp& app) : m_app(app) {}
  virtual ~CRegisterRun() = default;

  // The whole run (older installation, suite entries, components, OLE32 check, status, file
  // associations). Never interrupted; failed steps are marked and the run goes on.
  void Run();

  // One line of the list: the separator (27 hyphens) for a null text, else the text with an ok
  // or failed mark.
  virtual void AddListLine(const char* text, int ok);
  virtual void SetStatusText(const std::string& text, COLORREF color);

  // 1 when no line of the run was marked failed.
  int AllLinesOk() const { return m_nFailedLines == 0 ? 1 : 0; }
  const std::string& GetStatusText() const { return m_strStatus; }

  int m_bRegister = 1;
  int m_bAll = 0;
  int m_bSilent = 0;
  int m_bRegOle = 0;
  int m_bNoUnregOld = 0;
  int m_bFilesOnly = 0;
  std::string m_strWorkPath;

 protected:
  CRegisterApp& m_app;
  int m_nFailedLines = 0;
  std::string m_strStatus;
  COLORREF m_statusColor = 0;
};
