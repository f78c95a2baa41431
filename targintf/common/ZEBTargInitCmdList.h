// Target initialisation commands: short lists of typed commands (write a location, copy one
// location into another, wait, ...) that a target port runs at connect, start or halt. The list
// keeps fixed 16-byte records, turns each to and from its one-line text ("SET 0x10, 0x12",
// "set,0x10 0x12 0xFF"), asks its concrete subclass which commands it supports and keeps itself in
// a settings storage node as "InitCmd0", "InitCmd1", ...
//
//   class CMyCmdList : public CZEBTargInitCmdList {
//     BOOL IsCmdSupported(DWORD id) const override { return id == 1 || id == 7; }
//   };
//   CMyCmdList list;
//   if (!list.AddCmdText("SET 0x40000000 1")) show(list.GetLastErrorText());
//
// CSetupItem_InitScriptT<L> is the setup item that carries one such list under a key of its own.
// Nothing raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"
#include "targintf/common/InitScriptBase.h"

class CZEBStorageWrapper;
class CZEBStdioFileWrapper;
class CZEBDiagHelper;
class CoZEBInitScript;

// One command: id, number of arguments given and three arguments (unused ones 0).
struct InitCmdEntry {
  WORD id = 0;
  WORD count = 0;
  DWORD arg[3] = {0, 0, 0};
  bool operator==(const InitCmdEntry& other) const {
    return id == other.id && count == other.count && arg[0] == other.arg[0] && arg[1] == other.arg[1] &&
           arg[2] == other.arg[2];
  }
};

// A row of the command table.
struct InitCmdDesc {
  DWORD id;
  const char* name;
  int minArgs;
  int maxArgs;
  int regFlags[3];
};

class CZEBTargInitCmdList {
 public:
  // The command ids of the table.
  enum : WORD {
    kSet = 1, kCopy = 2, kSet16 = 3, kCopy16 = 4, kSet8 = 5, kCopy8 = 6, kWait = 7, kDisWdt = 8, kEInit = 9,
    kSrst = 10, kOstrelInit = 11, kArmInit = 12, kSetCp = 13, kSetSpr = 14, kSetDcr = 15, kExecOpcode = 16,
  };
  // The error codes of the last failure.
  enum : int {
    kErrSyntax = 1, kErrUnknownCmd = 2, kErrMissingParam = 3, kErrUnknownReg = 4, kErrInvalidParam = 5,
    kErrNotSupported = 6, kErrEmpty = 7,
  };

  CZEBTargInitCmdList() = default;
  CZEBTargInitCmdList(const CZEBTargInitCmdList&) = delete;
  CZEBTargInitCmdList& operator=(const CZEBTargInitCmdList&) = delete;
  virtual ~CZEBTargInitCmdList() { ResetList(); }

  // The core whose register names the texts may use (null: numbers only).
  virtual BOOL SetCoreInfo(IUnknown* core);
  // Empties the list and lets go of the core.
  virtual void Reset() { ResetList(); }
  virtual BOOL ValidateCmd(const InitCmdEntry& cmd);
  // The text of a record; numeric: every argument as "0x%X".
  virtual BOOL FormatCmd(const InitCmdEntry& cmd, std::string& text, BOOL numeric);
  virtual const InitCmdDesc* FindCmdById(DWORD id) const;
  virtual const InitCmdDesc* FindCmdByName(const char* name) const;
  virtual BOOL GetCmdName(DWORD id, std::string& name) const;
  virtual BOOL ParseArg(const char* token, BOOL registerName, DWORD& value) const;
  virtual BOOL FormatArg(DWORD value, BOOL registerName, std::string& text) const;
  virtual BOOL IsCmdSupported(DWORD id) const = 0;

  int GetSize() const { return static_cast<int>(m_cmds.size()); }
  const InitCmdEntry* GetCmd(int index) const;
  BOOL GetCmdText(int index, std::string& text, BOOL numeric);
  BOOL SetCmd(int index, const InitCmdEntry& cmd);
  BOOL SetCmdText(int index, const char* text);
  int RemoveCmd(int index);
  BOOL CheckCmdText(const char* text);
  BOOL AddCmd(const InitCmdEntry& cmd);
  BOOL AddCmdText(const char* text);
  BOOL ParseCmd(const char* text, InitCmdEntry& cmd);
  // Drops the other's records that this list does not support (error 6 stays).
  BOOL CopyFrom(const CZEBTargInitCmdList& other);
  BOOL IsEqual(const CZEBTargInitCmdList& other) const { return m_cmds == other.m_cmds; }
  // Empties the command array only; the core stays attached.
  void RemoveAll() { m_cmds.clear(); }
  IUnknown* GetCoreInfo() const { return m_coreInfo; }
  // Reads "InitCmd0", "InitCmd1", ... up to the first missing or empty entry; a text that does not
  // parse is skipped (logged "Invalid init command: %s !") and makes the result FALSE.
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag);
  BOOL Save(CZEBStorageWrapper& node);
  void Dump(CZEBStdioFileWrapper& file);
  void SetError(int code, const char* text);
  int GetLastError() const { return m_nLastError; }
  const std::string& GetLastErrorText() const { return m_strLastError; }

  static const InitCmdDesc* Table();

 protected:
  void ResetList() {
    m_cmds.clear();
    m_coreInfo.Destroy();
  }

  mutable CZEBCoreInfoWrapper m_coreInfo;
  std::vector<InitCmdEntry> m_cmds;
  int m_nLastError = 0;
  std::string m_strLastError;
};

// The setup item of an init script over a command list of type L (a CZEBTargInitCmdList): by
// default in command-list mode with its "InitCmd%d" entries and its "ExecInitCmds" flag under a
// key of the item's name; SetScriptMode chooses the script-text form. Its automation value is
// the script object (DIZEBInitScript); it has no text form.
class CSetupItemInitScriptBase : public CSetupItemBase, public CInitScriptBase {
 public:
  CSetupItemInitScriptBase();
  ~CSetupItemInitScriptBase() override;
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "InitScript"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override { return Load(node, diag); }
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  void Update() override {}
  BOOL Format(std::string&) const override { return FALSE; }
  VARTYPE GetVarType() const override { return VT_DISPATCH; }
  // The script object: one per item while it is attached.
  void GetValue(VARIANT* out) const override;
  // Another script object's text, or a text; the item changes when the content does.
  BOOL SetValue(const VARIANT& in) override;
  BOOL CopyFrom(const CSetupItemBase& other) override;
  BOOL IsEqual(const CSetupItemBase& other) const override;
  // Detaches the script object and empties the content.
  void Reset() override;
  void Accept(CSetupItemVisitor& visitor) override { visitor.Visit(*this); }
  void OnChanged() override { NotifyChanged(); }

  // Writes the flag item's value as "ExecInitCmds" into the item's key.
  BOOL SaveExecFlag(CZEBStorageWrapper& node, const CSetupItem_BOOL& flag);
  // Signature storages read default commands differently; this item only keeps the answer.
  void SetTargbaseStorage(BOOL on) { m_bTargbase = on; }
  BOOL IsTargbaseStorage() const { return m_bTargbase; }

  // All lines, each followed by "\n".
  std::string GetText() const;
  // Clears, then adds every line between "\n"; stops at the first that cannot be added (FALSE).
  BOOL SetText(const std::string& text);
  using CInitScriptBase::GetText;
  using CInitScriptBase::SetText;

  using CInitScriptBase::GetInitCmdList;
  const CZEBTargInitCmdList& GetInitCmdList() const {
    return const_cast<CSetupItemInitScriptBase*>(this)->GetInitCmdList();
  }

 private:
  void DetachScript();

  BOOL m_bTargbase = FALSE;
  mutable CoZEBInitScript* m_pScript = nullptr;  // one reference while attached
};

template <class L>
class CSetupItem_InitScriptT : public CSetupItemInitScriptBase {
 public:
  using CSetupItemBase::Init;
  // Command-list mode with the commands under a key of the item's name.
  void Init(CSetupItemCollectionBase* owner, const char* name, WORD id, BOOL stored) {
    CSetupItemBase::Init(owner, name, id, stored, FALSE);
    SetScriptMode(name, TRUE, name);
  }
  CZEBTargInitCmdList& GetInitCmdList() override { return m_list; }
  L& List() { return m_list; }

 private:
  L m_list;
};
