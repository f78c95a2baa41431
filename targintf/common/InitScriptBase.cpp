/*
 * Keeps initialisation commands in one of two forms, chosen by m_nCmdListMode: free text lines
 * with a check state each, or the command list behind GetInitCmdList. In script mode that list
 * still works as the syntax checker and receives the translated commands, so its content is not
 * lasting there. SetScriptMode supplies the names Load and Save use and has to come before them.
 * ConvertToScript moves from the list to text, and the next successful Save then removes the
 * stored commands.
 */
#include "targintf/common/InitScriptBase.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/SetupItem.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"
#include "targintf/common/ZEBTargInitCmdList.h"

// Null names become empty texts. An empty cmdListKey means that the commands are stored directly
// in the node given to Load and Save, not in a key below it.
void CInitScriptBase::SetScriptMode(const char* name, BOOL cmdListMode, const char* cmdListKey) {
  m_strName = name ? name : "";
  m_nCmdListMode = cmdListMode ? 1 : 0;
  m_strCmdListKey = cmdListKey ? cmdListKey : "";
}

BOOL CInitScriptBase::SetCoreInfo(IUnknown* core) { return GetInitCmdList().SetCoreInfo(core); }

// ---------------------------------------------------------------- checks

BOOL CInitScriptBase::PrepareLine(const std::string& line, std::string& command) {
  const char* blanks = " \t\r\n";
  const size_t first = line.find_first_not_of(blanks);
  // A blank line leaves command untouched, so callers must not use it after FALSE.
  if (first == std::string::npos) return FALSE;
  const size_t last = line.find_last_not_of(blanks);
  command = line.substr(first, last - first + 1);
  const char lead = command[0];
  // Comment lines are recognised after trimming: "  # reset" becomes "# reset" and answers FALSE.
  return lead == '#' || lead == '/' || lead == ';' ? FALSE : TRUE;
}

// The result doubles as a line state: 0 for an accepted command, otherwise the list's error code.
// Code and text are fetched right after the failed check, as both come from the list's last error.
int CInitScriptBase::CheckCommand(const std::string& command, std::string* message) {
  CZEBTargInitCmdList& list = GetInitCmdList();
  if (list.CheckCmdText(command.c_str())) return 0;
  if (message) *message = list.GetLastErrorText();
  return list.GetLastError();
}

BOOL CInitScriptBase::CheckLine(const std::string& line) {
  std::string command;
  return !PrepareLine(line, command) || CheckCommand(command, nullptr) == 0;
}

BOOL CInitScriptBase::CheckScript(int& errors) {
  errors = 0;
  for (ScriptLine& line : m_lines) {
    std::string command;
    // Blank and comment lines keep the state they had, which is -1 for lines added by AddLine.
    if (!PrepareLine(line.text, command)) continue;
    line.state = CheckCommand(command, nullptr);
    if (line.state > 0) ++errors;
  }
  return errors == 0;
}

// Passing the last hit as after walks through the errors: with errors at 2 and 5, -1 gives 2, 2
// gives 5, and 5 gives -1. It relies on the states set by CheckScript.
int CInitScriptBase::FindErrorLine(int after, std::string* message) {
  for (int i = after < -1 ? 0 : after + 1; i < static_cast<int>(m_lines.size()); ++i) {
    if (m_lines[i].state <= 0) continue;
    if (message) {
      std::string command;
      message->clear();
      // Only the error code is kept per line, so the text is obtained by checking the command
      // again.
      if (PrepareLine(m_lines[i].text, command)) CheckCommand(command, message);
    }
    return i;
  }
  return -1;
}

void CInitScriptBase::ResetLineStates() {
  for (ScriptLine& line : m_lines) line.state = -1;
}

BOOL CInitScriptBase::AllLinesUnchecked(int& count) const {
  count = 0;
  for (const ScriptLine& line : m_lines)
    if (line.state != -1) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------- content

void CInitScriptBase::Clear() {
  if (IsCmdListMode())
    GetInitCmdList().RemoveAll();
  else
    m_lines.clear();
}

BOOL CInitScriptBase::AddLine(const std::string& text) {
  // In list mode the command list can refuse the text; a script line is accepted as it is and
  // judged later by CheckScript.
  if (IsCmdListMode()) return GetInitCmdList().AddCmdText(text.c_str());
  m_lines.push_back(ScriptLine{text, -1});
  return TRUE;
}

BOOL CInitScriptBase::SetText(const std::string& text, BOOL crlf) {
  // The old content is gone even if a later line is refused, and the lines added up to then stay.
  Clear();
  const std::string separator = crlf ? "\r\n" : "\n";
  size_t start = 0;
  // A separator at the end adds no extra line, while an empty line in between is kept: "a\n\nb\n"
  // gives "a", "" and "b".
  while (start < text.size()) {
    const size_t end = text.find(separator, start);
    if (end == std::string::npos) return AddLine(text.substr(start));  // the rest, not empty
    if (!AddLine(text.substr(start, end - start))) return FALSE;
    start = end + separator.size();
  }
  return TRUE;
}

BOOL CInitScriptBase::GetText(std::string& text, BOOL crlf) {
  const char* end = crlf ? "\r\n" : "\n";
  text.clear();
  const int count = GetLineCount();
  for (int i = 0; i < count; ++i) {
    std::string line;
    // The last line gets its separator too, so SetText with the same crlf restores the script
    // lines, an empty last one included, if none contains the separator. A line that cannot be
    // read is left out.
    if (GetLine(i, line)) text += line + end;
  }
  return TRUE;
}

int CInitScriptBase::GetLineCount() {
  return IsCmdListMode() ? GetInitCmdList().GetSize() : static_cast<int>(m_lines.size());
}

BOOL CInitScriptBase::GetLine(int index, std::string& text) {
  if (IsCmdListMode()) return GetInitCmdList().GetCmdText(index, text, FALSE);
  const char* line = GetScriptLine(index);
  if (!line) return FALSE;
  text = line;
  return TRUE;
}

// The pointer refers to the stored line and holds only until the lines change.
const char* CInitScriptBase::GetScriptLine(int index) const {
  return index >= 0 && index < static_cast<int>(m_lines.size()) ? m_lines[index].text.c_str() : nullptr;
}

int CInitScriptBase::GetLineState(int index) const {
  return index >= 0 && index < static_cast<int>(m_lines.size()) ? m_lines[index].state : -1;
}

BOOL CInitScriptBase::Copy(CInitScriptBase& other) {
  if (this == &other) return TRUE;
  // Only core info, mode, drop flag and content are taken over; the script name and the list key
  // stay, so the copy is still stored in its own place.
  SetCoreInfo(other.GetInitCmdList().GetCoreInfo());
  m_nCmdListMode = other.m_nCmdListMode;
  m_nDropOldCmds = other.m_nDropOldCmds;
  // The mode was copied just above, so this tests the other object's mode.
  if (IsCmdListMode())
    GetInitCmdList().CopyFrom(other.GetInitCmdList());
  else
    m_lines = other.m_lines;
  return TRUE;
}

BOOL CInitScriptBase::IsEqual(CInitScriptBase& other) {
  if (IsCmdListMode() != other.IsCmdListMode()) return FALSE;
  // Script lines are compared by text alone; check states do not matter.
  return IsCmdListMode() ? GetInitCmdList().IsEqual(other.GetInitCmdList()) : LinesEqual(other);
}

BOOL CInitScriptBase::LinesEqual(const CInitScriptBase& other) const {
  if (m_lines.size() != other.m_lines.size()) return FALSE;
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].text != other.m_lines[i].text) return FALSE;
  return TRUE;
}

BOOL CInitScriptBase::TranslateScript(CZEBTargInitCmdList& list) {
  // GetCmdList passes the same list that CheckCommand uses for checking, so the list is a
  // by-product of the script here and earlier entries are dropped.
  list.RemoveAll();
  BOOL all = TRUE;
  for (const ScriptLine& line : m_lines) {
    std::string command;
    if (!PrepareLine(line.text, command)) continue;
    // A faulty line is skipped and the rest still translated; the FALSE at the end tells that the
    // list is incomplete.
    if (CheckCommand(command, nullptr) == 0)
      list.AddCmdText(command.c_str());
    else
      all = FALSE;
  }
  return all;
}

// In script mode each call translates the lines anew, and one faulty line is enough for null. The
// list returned is the object's own and changes with its next translation.
CZEBTargInitCmdList* CInitScriptBase::GetCmdList() {
  CZEBTargInitCmdList& list = GetInitCmdList();
  if (IsCmdListMode()) return &list;
  return TranslateScript(list) ? &list : nullptr;
}

BOOL CInitScriptBase::ConvertToScript() {
  CZEBTargInitCmdList& list = GetInitCmdList();
  m_lines.clear();
  BOOL all = TRUE;
  for (int i = 0; i < list.GetSize(); ++i) {
    std::string text;
    if (list.GetCmdText(i, text, FALSE))
      m_lines.push_back(ScriptLine{text, -1});
    else
      all = FALSE;
  }
  m_lines.push_back(ScriptLine{});
  m_nCmdListMode = 0;
  // Makes Save remove the stored command entries, which the script replaces.
  m_nDropOldCmds = 1;
  // Emptied only now, after the loop has read each command as text.
  list.RemoveAll();
  return all;
}

// ---------------------------------------------------------------- storage

BOOL CInitScriptBase::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  try {
    if (IsCmdListMode()) {
      if (m_strCmdListKey.empty()) return GetInitCmdList().Load(node, diag);
      CZEBStorageWrapper key;
      if (!node.OpenKey(m_strCmdListKey.c_str(), FALSE, key)) return TRUE;  // nothing stored yet
      return GetInitCmdList().Load(key, diag);
    }
    std::string text;
    if (!node.ReadText(m_strName.c_str(), text)) return TRUE;  // no script stored
    SetText(text, FALSE);
  } catch (const CZEBException&) {
    return FALSE;
  }
  int errors = 0;
  // Lines with errors stay loaded although the result is FALSE, so the script can still be shown
  // and corrected.
  if (CheckScript(errors)) return TRUE;
  if (diag && diag->IsLogLevel(50)) {
    diag->FormatError("Script '%s' contains %d errors !", E_FAIL, 0, m_strName.c_str(), errors);
    for (int line = FindErrorLine(-1, nullptr); line >= 0; line = FindErrorLine(line, nullptr)) {
      std::string message;
      FindErrorLine(line - 1, &message);
      diag->FormatError("  Line %d: %s ", E_FAIL, 0, line + 1, message.c_str());
    }
  }
  return FALSE;
}

BOOL CInitScriptBase::Save(CZEBStorageWrapper& node) {
  if (IsCmdListMode()) {
    if (m_strCmdListKey.empty()) return GetInitCmdList().Save(node);
    try {
      CZEBStorageWrapper key;
      if (node.OpenKey(m_strCmdListKey.c_str(), TRUE, key)) GetInitCmdList().Save(key);
    } catch (const CZEBException&) {
    }
    return TRUE;
  }
  std::string text;
  GetText(text, FALSE);
  try {
    // The script is written before the old commands are removed, so a failed write leaves them
    // stored.
    if (!node.WriteText(m_strName.c_str(), text.c_str())) return FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
  // The flag is not cleared here, so later saves in script mode repeat the removal.
  if (m_nDropOldCmds) {
    if (!m_strCmdListKey.empty()) {
      try {
        node.RemoveKey(m_strCmdListKey.c_str());
      } catch (const CZEBException&) {
      }
    } else {
      // Without a key of their own the commands lie in the node itself, as "InitCmd0" to
      // "InitCmd98". Each removal has its own try block, so one that throws does not stop the
      // rest.
      for (int i = 0; i < 99; ++i) {
        try {
          node.RemoveEntry(platform::Format("InitCmd%d", i).c_str());
        } catch (const CZEBException&) {
        }
      }
    }
  }
  return TRUE;
}

BOOL CInitScriptBase::LoadExecFlag(CZEBStorageWrapper& node, CSetupItem_BOOL& flag) {
  if (!IsCmdListMode()) return FALSE;
  try {
    CZEBStorageWrapper key;
    if (!node.OpenKey(m_strName.c_str(), FALSE, key)) return FALSE;
    // The flag's current value is handed over as the fallback for a missing entry.
    flag.SetVariable(key.ReadFlag("ExecInitCmds", flag.GetItemValue()) ? TRUE : FALSE);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Writes whichever form is active; an exception ends the output quietly and does not reach the
// caller.
void CInitScriptBase::Dump(CZEBStdioFileWrapper& file) {
  try {
    if (IsCmdListMode()) {
      file.WriteString(platform::Format("  %s Commands:\n", m_strName.c_str()).c_str());
      CZEBTargInitCmdList& list = GetInitCmdList();
      if (list.GetSize() == 0)
        file.WriteString("    No commands defined\n");
      else
        list.Dump(file);
      return;
    }
    file.WriteString(platform::Format("  %s Script:\n", m_strName.c_str()).c_str());
    for (const ScriptLine& line : m_lines) file.WriteString(platform::Format("    %s\n", line.text.c_str()).c_str());
    if (m_lines.empty()) file.WriteString("    Script is empty\n");
  } catch (...) {
  }
}
