// The init script of a target interface in one of two forms: a command list (every line a valid
// init command, kept as "InitCmd%d" entries by CZEBTargInitCmdList) or a free script text
// (comments and blank lines allowed, kept as one multi-line text entry and checked line by line).
// CInitScriptBase holds the script lines or hands over to its command list, checks lines and
// scripts, converts a command list into a script and keeps itself in a settings storage node.
//
//   item.SetScriptMode("InitScript", FALSE, "");     // script text under "InitScript"
//   item.SetText("; reset the watchdog\nSET 0x10 0x20\n", FALSE);
//   int errors = 0;
//   if (!item.CheckScript(errors)) show(item.FindErrorLine(-1, &message));
//   CZEBTargInitCmdList* run = item.GetCmdList();   // null while a line is faulty
//
// Nothing raises; the command list's last error tells why a command failed.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

struct IUnknown;
class CZEBTargInitCmdList;
class CZEBStorageWrapper;
class CZEBStdioFileWrapper;
class CZEBDiagHelper;
class CSetupItem_BOOL;

// One line of a script: its text as entered and its check state (-1 not checked, 0 a valid
// command, 1 to 7 the init command error; blank and comment lines stay -1).
struct ScriptLine {
  std::string text;
  int state = -1;
};

class CInitScriptBase {
 public:
  CInitScriptBase() = default;
  CInitScriptBase(const CInitScriptBase&) = delete;
  CInitScriptBase& operator=(const CInitScriptBase&) = delete;
  virtual ~CInitScriptBase() = default;

  // The owner hears of a change of content.
  virtual void OnChanged() {}
  // The item's own command list.
  virtual CZEBTargInitCmdList& GetInitCmdList() = 0;

  // name: the entry of the script text (and in command-list mode the key of "ExecInitCmds");
  // cmdListKey: the child key of the "InitCmd%d" entries, empty for the item's own node.
  void SetScriptMode(const char* name, BOOL cmdListMode, const char* cmdListKey);
  const std::string& GetScriptName() const { return m_strName; }
  const std::string& GetCmdListKey() const { return m_strCmdListKey; }
  BOOL IsCmdListMode() const { return m_nCmdListMode != 0; }
  BOOL GetDropOldCmds() const { return m_nDropOldCmds != 0; }
  BOOL SetCoreInfo(IUnknown* core);

  // ---- checks ----
  // The line trimmed of blanks, tabs and line ends; FALSE for an empty or a comment line
  // (first character '#', '/' or ';').
  static BOOL PrepareLine(const std::string& line, std::string& command);
  // 0 for a valid command, else the list's error code (and its text into message).
  int CheckCommand(const std::string& command, std::string* message);
  BOOL CheckLine(const std::string& line);
  // Stores every command line's state; TRUE when none failed.
  BOOL CheckScript(int& errors);
  // The first faulty line after the index (-1: from the start) with its message; -1 when none.
  int FindErrorLine(int after, std::string* message);
  void ResetLineStates();
  BOOL AllLinesUnchecked(int& count) const;

  // ---- content ----
  void Clear();
  BOOL AddLine(const std::string& text);
  // Clears, then adds every piece between "\r\n" (crlf) or "\n" separators; stops at the first
  // piece that cannot be added (FALSE, the lines before it stay).
  BOOL SetText(const std::string& text, BOOL crlf);
  BOOL GetText(std::string& text, BOOL crlf);
  int GetLineCount();
  BOOL GetLine(int index, std::string& text);
  const char* GetScriptLine(int index) const;
  int GetLineState(int index) const;
  BOOL Copy(CInitScriptBase& other);
  BOOL IsEqual(CInitScriptBase& other);
  BOOL LinesEqual(const CInitScriptBase& other) const;
  // The script's commands into list; TRUE when every command line was valid.
  BOOL TranslateScript(CZEBTargInitCmdList& list);
  // The list to execute; null when a script line is faulty.
  CZEBTargInitCmdList* GetCmdList();
  // Turns the command list into script lines and switches to script mode.
  BOOL ConvertToScript();

  // ---- storage ----
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag);
  BOOL Save(CZEBStorageWrapper& node);
  // Command-list mode: the flag "ExecInitCmds" of the item's key into flag; FALSE when the key
  // is missing (the flag unchanged).
  BOOL LoadExecFlag(CZEBStorageWrapper& node, CSetupItem_BOOL& flag);
  void Dump(CZEBStdioFileWrapper& file);

  // ---- dialog support (in krv_framework_header_ui, InitScriptDialogs.cpp) ----
  // The content with CR LF ends as the edit's text.
  void ShowInEdit(HWND edit);
  // The executable list's commands (with register names) as the list box's strings; FALSE (the
  // list box unchanged) when a script line is faulty.
  BOOL FillListBox(HWND listBox);
  // Takes and checks the edit's text: "No errors found" and TRUE, or the faulty line selected
  // and scrolled into view with "Line %d: %s" (FALSE; no message when the list gave no reason).
  BOOL CheckEditText(HWND edit, std::string& message);
  // The list box's strings as the command list; the first string refused is selected and handed
  // back (FALSE).
  BOOL CheckListBox(HWND listBox, std::string& text);

 protected:
  std::string m_strName;
  std::vector<ScriptLine> m_lines;
  std::string m_strCmdListKey;
  int m_nCmdListMode = 1;
  int m_nDropOldCmds = 0;
};
