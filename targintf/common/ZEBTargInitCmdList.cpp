/*
 * Turns one-line target commands into fixed records and back, and offers such a list as a setup
 * item. Text is split into tokens, matched against the command table, its arguments read as
 * register names or numbers, and the record checked with the subclass before it joins the list;
 * formatting walks the same table the other way. Loading and saving use these two paths with
 * numbered storage entries. The setup item adds change notices and an automation object that it
 * creates on demand and must detach before it goes away.
 */
#include "targintf/common/ZEBTargInitCmdList.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBCompSetup.h"
#include "platform/com/Com.h"
#include "platform/core/Text.h"
#include "targintf/common/ZEBInitScript.h"

namespace {

// The row with id 0 ends the table and stops both searches, so new rows go before it. The numbers
// after the name are the fewest and most arguments, at most 3 to fit InitCmdEntry::arg. The flags
// mark arguments that may be register names: COPY allows them for its first two, SET for the first
// only.
const InitCmdDesc kCommands[] = {
    {1, "SET", 2, 3, {1, 0, 0}},        {2, "COPY", 2, 3, {1, 1, 0}},    {3, "SET16", 2, 3, {1, 0, 0}},
    {4, "COPY16", 2, 3, {1, 1, 0}},     {5, "SET8", 2, 3, {1, 0, 0}},    {6, "COPY8", 2, 3, {1, 1, 0}},
    {7, "WAIT", 1, 1, {0, 0, 0}},       {8, "DISWDT", 0, 0, {0, 0, 0}},  {9, "EINIT", 0, 0, {0, 0, 0}},
    {10, "SRST", 0, 0, {0, 0, 0}},      {11, "OSTRELINIT", 1, 1, {0, 0, 0}}, {12, "ARMINIT", 2, 3, {0, 0, 0}},
    {13, "SETCP", 2, 3, {1, 0, 0}},     {14, "SETSPR", 2, 3, {1, 0, 0}}, {15, "SETDCR", 2, 3, {1, 0, 0}},
    {16, "EXECOPCODE", 1, 3, {0, 0, 0}}, {0, nullptr, 0, 0, {0, 0, 0}}};

// Indexed directly by error code 1 to 7, so the order must match the kErr values; slot 0 is a
// filler.
const char* const kErrorTexts[] = {nullptr,
                                   "Syntax error in command '%s' !",
                                   "Unknown command '%s' !",
                                   "Missing parameter in command '%s' !",
                                   "Unknown register name !",
                                   "Invalid parameter in command '%s' !",
                                   "Command '%s' not supported !",
                                   "Empty lines not supported !"};

// The tokens of a command text: separated by commas, blanks and tabs, each cut to 32 bytes.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  // The added blank closes the last token, which would otherwise be lost. Runs of separators give
  // no empty tokens: "SET 0x10, 0x12" yields "SET", "0x10" and "0x12".
  for (char c : text + " ") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!current.empty()) tokens.push_back(current.substr(0, 32));
      current.clear();
    } else {
      current += c;
    }
  }
  return tokens;
}

}  // namespace

const InitCmdDesc* CZEBTargInitCmdList::Table() { return kCommands; }

void CZEBTargInitCmdList::SetError(int code, const char* text) {
  m_nLastError = code;
  // A code outside 1 to 7 is recorded, but the text of the previous error stays.
  if (code < 1 || code > 7) return;
  m_strLastError = text ? platform::Format(kErrorTexts[code], text) : kErrorTexts[code];
}

const InitCmdDesc* CZEBTargInitCmdList::FindCmdById(DWORD id) const {
  for (const InitCmdDesc* row = kCommands; row->id; ++row)
    if (row->id == id) return row;
  return nullptr;
}

const InitCmdDesc* CZEBTargInitCmdList::FindCmdByName(const char* name) const {
  if (!name) return nullptr;
  for (const InitCmdDesc* row = kCommands; row->id; ++row)
    if (platform::EqualsNoCase(row->name, name)) return row;
  return nullptr;
}

BOOL CZEBTargInitCmdList::GetCmdName(DWORD id, std::string& name) const {
  const InitCmdDesc* row = FindCmdById(id);
  if (!row) return FALSE;
  name = row->name;
  return TRUE;
}

BOOL CZEBTargInitCmdList::SetCoreInfo(IUnknown* core) {
  if (core)
    m_coreInfo.Attach(core);
  else
    m_coreInfo.Destroy();
  return TRUE;
}

// A register name of the attached core, else a number (decimal, "0x" hex, b/h suffixes, sign).
BOOL CZEBTargInitCmdList::ParseArg(const char* token, BOOL registerName, DWORD& value) const {
  // Names come before numbers, so a token that is both is taken as the register. A lookup that
  // raises counts as no match and the token is then tried as a number.
  if (registerName && m_coreInfo.IsValid()) {
    try {
      ULONG address = 0;
      if (m_coreInfo.GetRegAddrFromName(token, address)) {
        value = address;
        return TRUE;
      }
    } catch (const CZEBException&) {
    }
  }
  LONG number = 0;
  if (!StrVal(token, &number, NumTypeDetect)) return FALSE;
  // Negative input wraps to its unsigned pattern: -1 becomes 0xFFFFFFFF.
  value = static_cast<DWORD>(number);
  return TRUE;
}

BOOL CZEBTargInitCmdList::FormatArg(DWORD value, BOOL registerName, std::string& text) const {
  if (registerName && m_coreInfo.IsValid()) {
    try {
      std::string name;
      if (m_coreInfo.GetRegNameFromAddr(value, name) && !name.empty()) {
        text = name;
        return TRUE;
      }
    } catch (const CZEBException&) {
    }
  }
  text = platform::Format("0x%X", static_cast<unsigned>(value));
  return TRUE;
}

BOOL CZEBTargInitCmdList::ValidateCmd(const InitCmdEntry& cmd) {
  // Only the id is checked here; the argument count and values are not looked at.
  if (IsCmdSupported(cmd.id)) return TRUE;
  const InitCmdDesc* row = FindCmdById(cmd.id);
  SetError(kErrNotSupported, row ? row->name : "");
  return FALSE;
}

BOOL CZEBTargInitCmdList::ParseCmd(const char* text, InitCmdEntry& cmd) {
  // The record is cleared first and filled step by step, so after a FALSE it may hold an id and
  // some arguments. Use it only when the result is TRUE.
  cmd = InitCmdEntry{};
  if (!text || !*text) {
    SetError(kErrEmpty, nullptr);
    return FALSE;
  }
  const std::vector<std::string> tokens = Tokens(text);
  if (tokens.empty()) {
    SetError(kErrSyntax, text);
    return FALSE;
  }
  const InitCmdDesc* row = FindCmdByName(tokens[0].c_str());
  if (!row) {
    SetError(kErrUnknownCmd, text);
    return FALSE;
  }
  cmd.id = static_cast<WORD>(row->id);
  size_t next = 1;
  // Reads up to maxArgs arguments and may stop early once minArgs are there. "COPY 0x10 0x20" ends
  // with count 2 and arg {0x10, 0x20, 0}, while "COPY 0x10" fails with kErrMissingParam.
  while (cmd.count < row->maxArgs) {
    if (next >= tokens.size()) {
      if (cmd.count >= row->minArgs) break;
      SetError(kErrMissingParam, text);
      return FALSE;
    }
    DWORD value = 0;
    if (!ParseArg(tokens[next++].c_str(), row->regFlags[cmd.count], value)) {
      SetError(kErrInvalidParam, text);
      return FALSE;
    }
    cmd.arg[cmd.count++] = value;
  }
  return ValidateCmd(cmd);
}

BOOL CZEBTargInitCmdList::FormatCmd(const InitCmdEntry& cmd, std::string& text, BOOL numeric) {
  const InitCmdDesc* row = FindCmdById(cmd.id);
  if (!row) {
    SetError(kErrUnknownCmd, nullptr);
    return FALSE;
  }
  // Keeps the loop below inside the three slots of arg and regFlags, since a record can come from
  // a caller and not from ParseCmd.
  if (cmd.count > 3) return FALSE;
  text = row->name;
  for (int i = 0; i < cmd.count; ++i) {
    std::string arg;
    FormatArg(cmd.arg[i], numeric ? FALSE : row->regFlags[i], arg);
    text += " " + arg;
  }
  return TRUE;
}

const InitCmdEntry* CZEBTargInitCmdList::GetCmd(int index) const {
  // The pointer leads into the vector, so adding or removing commands can make it invalid.
  return index >= 0 && index < GetSize() ? &m_cmds[index] : nullptr;
}

BOOL CZEBTargInitCmdList::GetCmdText(int index, std::string& text, BOOL numeric) {
  const InitCmdEntry* cmd = GetCmd(index);
  return cmd ? FormatCmd(*cmd, text, numeric) : FALSE;
}

BOOL CZEBTargInitCmdList::SetCmd(int index, const InitCmdEntry& cmd) {
  if (!GetCmd(index)) return FALSE;
  m_cmds[index] = cmd;
  return TRUE;
}

BOOL CZEBTargInitCmdList::SetCmdText(int index, const char* text) {
  InitCmdEntry cmd;
  return ParseCmd(text, cmd) && SetCmd(index, cmd);
}

int CZEBTargInitCmdList::RemoveCmd(int index) {
  if (GetCmd(index)) m_cmds.erase(m_cmds.begin() + index);
  return 0;
}

BOOL CZEBTargInitCmdList::CheckCmdText(const char* text) {
  // The parsed record is thrown away; the list stays as it is, but a failure still sets the last
  // error.
  InitCmdEntry cmd;
  return ParseCmd(text, cmd);
}

BOOL CZEBTargInitCmdList::AddCmd(const InitCmdEntry& cmd) {
  if (!ValidateCmd(cmd)) return FALSE;
  m_cmds.push_back(cmd);
  return TRUE;
}

BOOL CZEBTargInitCmdList::AddCmdText(const char* text) {
  InitCmdEntry cmd;
  return ParseCmd(text, cmd) && AddCmd(cmd);
}

BOOL CZEBTargInitCmdList::CopyFrom(const CZEBTargInitCmdList& other) {
  // Without this test the clear below would empty the source as well.
  if (this == &other) return TRUE;
  SetCoreInfo(other.GetCoreInfo());
  m_cmds.clear();
  BOOL all = TRUE;
  // A refused record does not stop the copy: the rest still follow in their order and the result
  // is FALSE.
  for (const InitCmdEntry& cmd : other.m_cmds)
    if (!AddCmd(cmd)) all = FALSE;
  return all;
}

BOOL CZEBTargInitCmdList::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  m_cmds.clear();
  BOOL all = TRUE;
  try {
    for (int i = 0;; ++i) {
      std::string text;
      node.ReadString(platform::Format("InitCmd%d", i).c_str(), text, "");
      if (text.empty()) break;
      // Parsing uses the core attached at this moment, so entries with register names need
      // SetCoreInfo before Load.
      if (AddCmdText(text.c_str())) continue;
      all = FALSE;
      if (diag && diag->IsLogLevel(10)) diag->LevelPrintf(2, "Invalid init command: %s !", text.c_str());
    }
  } catch (const CZEBException&) {
    return FALSE;
  }
  return all;
}

BOOL CZEBTargInitCmdList::Save(CZEBStorageWrapper& node) {
  try {
    int i = 0;
    for (; i < GetSize(); ++i) {
      std::string text;
      // Arguments are saved as numbers, so the entries can be read back without a core attached.
      if (!FormatCmd(m_cmds[i], text, TRUE)) break;
      node.WriteString(platform::Format("InitCmd%d", i).c_str(), text.c_str());
    }
    // One entry left over from a longer list saved before.
    const std::string stale = platform::Format("InitCmd%d", i);
    std::string text;
    node.ReadString(stale.c_str(), text, "");
    if (!text.empty()) node.RemoveEntry(stale.c_str());
  } catch (const CZEBException&) {
  }
  return TRUE;
}

void CZEBTargInitCmdList::Dump(CZEBStdioFileWrapper& file) {
  for (int i = 0; i < GetSize(); ++i) {
    std::string text;
    if (FormatCmd(m_cmds[i], text, FALSE))
      file.WriteString(platform::Format("    InitCmd%2d: %s\n", i, text.c_str()).c_str());
  }
}

// ---------------------------------------------------------------- CSetupItemInitScriptBase

CSetupItemInitScriptBase::CSetupItemInitScriptBase() = default;

CSetupItemInitScriptBase::~CSetupItemInitScriptBase() { DetachScript(); }

void CSetupItemInitScriptBase::DetachScript() {
  if (!m_pScript) return;
  // Clients may hold their own references, so the script object can outlive this item and has to
  // be detached. Detach comes before Release, as the pointer may be dead afterwards.
  m_pScript->Detach();
  m_pScript->Release();
  m_pScript = nullptr;
}

std::string CSetupItemInitScriptBase::GetText() const {
  std::string all;
  const_cast<CSetupItemInitScriptBase*>(this)->CInitScriptBase::GetText(all, FALSE);
  return all;
}

BOOL CSetupItemInitScriptBase::SetText(const std::string& text) {
  const std::string before = GetText();
  const BOOL ok = CInitScriptBase::SetText(text, FALSE);
  // The notice depends on the text and not on ok, because a SetText that fails halfway has already
  // replaced the old content.
  if (GetText() != before) NotifyChanged();
  return ok;
}

BOOL CSetupItemInitScriptBase::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  const std::string before = GetText();
  const BOOL ok = CInitScriptBase::Load(node, diag);
  if (GetText() != before) NotifyChanged();
  return ok;
}

BOOL CSetupItemInitScriptBase::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  // An item that is not stored counts as success with nothing written.
  if (!IsStored()) return TRUE;
  return CInitScriptBase::Save(node);
}

BOOL CSetupItemInitScriptBase::SaveExecFlag(CZEBStorageWrapper& node, const CSetupItem_BOOL& flag) {
  CZEBStorageWrapper key;
  try {
    return node.OpenKey(GetScriptName().c_str(), TRUE, key) &&
           key.WriteFlag("ExecInitCmds", flag.GetItemValue() ? 1 : 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

void CSetupItemInitScriptBase::GetValue(VARIANT* out) const {
  if (!out) return;
  // VariantClear frees what the variant holds, so the caller must pass an initialised one. It
  // stays VT_EMPTY if no script object can be made.
  VariantClear(out);
  auto* self = const_cast<CSetupItemInitScriptBase*>(this);
  if (!m_pScript && FAILED(CoZEBInitScript::CreateFor(self, &m_pScript))) {
    m_pScript = nullptr;
    return;
  }
  // The item keeps the first reference for later calls; this one belongs to the caller, who gives
  // it up by clearing the variant.
  m_pScript->AddRef();
  out->vt = VT_DISPATCH;
  out->pdispVal = static_cast<DIZEBInitScript*>(m_pScript);
}

BOOL CSetupItemInitScriptBase::SetValue(const VARIANT& in) {
  // A null BSTR is a valid empty string and empties the script.
  if (in.vt == VT_BSTR) return SetText(in.bstrVal ? platform::BstrToUtf8(in.bstrVal) : std::string());
  if (in.vt != VT_DISPATCH || !in.pdispVal) return FALSE;
  platform::ComPtr<DIZEBInitScript> script;
  if (FAILED(in.pdispVal->QueryInterface(IID_PPV_ARGS(&script)))) return FALSE;
  platform::Bstr text;
  if (script->GetText(&text) != S_OK) return FALSE;
  // Only the text is taken over; the item keeps its own script object.
  return SetText(text.Utf8());
}

BOOL CSetupItemInitScriptBase::CopyFrom(const CSetupItemBase& other) {
  auto* script = dynamic_cast<CSetupItemInitScriptBase*>(const_cast<CSetupItemBase*>(&other));
  if (!script) return FALSE;
  // Equal content returns before the notice, so listeners hear only of real differences.
  if (script == this || CInitScriptBase::IsEqual(*script)) return TRUE;
  const BOOL ok = Copy(*script);
  NotifyChanged();
  return ok;
}

BOOL CSetupItemInitScriptBase::IsEqual(const CSetupItemBase& other) const {
  auto* script = dynamic_cast<CSetupItemInitScriptBase*>(const_cast<CSetupItemBase*>(&other));
  return script && const_cast<CSetupItemInitScriptBase*>(this)->CInitScriptBase::IsEqual(*script);
}

void CSetupItemInitScriptBase::Reset() {
  // Script objects handed out earlier are cut off before the content empties; the next GetValue
  // makes a new one.
  DetachScript();
  CInitScriptBase::Clear();
  CSetupItemBase::Reset();
}
