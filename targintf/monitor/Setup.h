// The setup of the monitor target interface: how the target is reached (port type and COM port,
// baud rate, K-line, device access server), how it is booted (bootstrap loader kind, reset prompt,
// loader and monitor images, single chip reset values per family) and what runs after the boot
// (init commands, control-line commands on connect and disconnect). CSetup is also the device
// access client's setup (CZanSetup).
//
//   CSetup setup;
//   setup.Load(node, &diag);          // older setups ("PortNum") converted
//   CCtrlCmdList& onConnect = setup.GetOnConnectCmds();
//   int com = setup.GetComPortNumber();
//
// Items are members, in their load and store order; enumeration items store their choice's name.
#pragma once

#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/header/ComPortHelper.h"
#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"
#include "targintf/common/ZEBTargInitCmdList.h"

class CZEBStdioFileWrapper;

// ---------------------------------------------------------------- enumerations

enum tagMyPortType : LONG { SkiffPortDefault = 1, SkiffPortCom = 5, SkiffPortLoma = 6 };
enum tagSkiffType : LONG { SkiffMonAsc = 1, SkiffMonCan = 2 };

// A CAN port of a port type; a list ends at an entry without text.
struct tagCanPortStruct {
  DWORD number;
  const char* text;
};

// The nine words of a port type.
struct tagPortTypeStruct {
  tagMyPortType value;
  const char* name;
  const char* description;
  const DWORD* ascBaudRates;  // ended by 0; null: none
  const DWORD* canBaudRates;  // ended by 0; null: none
  DWORD flags;
  const char* progId;  // required component; null: none
  const tagCanPortStruct* canPorts;
  BOOL resetOnConnect;
};

struct tagMonTypeStruct {
  tagSkiffType value;
  const char* name;
  const char* description;
};

// Flag bits of a port type.
inline constexpr DWORD kSkiffPortKLine = 0x1;
inline constexpr DWORD kSkiffPortCtrlCmds = 0x2;
inline constexpr DWORD kSkiffPortCommDevSetup = 0x4;
inline constexpr DWORD kSkiffPortRs232Drv = 0x8;

// Both tables end at an entry without a name.
extern const tagPortTypeStruct g_skiffPortTypes[];
extern const tagMonTypeStruct g_skiffMonTypes[];
// The baud rate lists A, S (SarnA controllers), C, and the CAN list of STM32 controllers; each
// ended by 0.
extern const DWORD g_skiffBaudListA[];
extern const DWORD g_skiffBaudListS[];
extern const DWORD g_skiffBaudListC[];
extern const DWORD g_skiffCanBaudListStm32[];

// The communication-device kinds 2 to 4 that older setups convert to have no entry of the table:
// such a value is stored as its number and read back from it.
class CPortType : public CEnumSetupItem<tagMyPortType, tagPortTypeStruct> {
 public:
  CPortType() : CEnumSetupItem(g_skiffPortTypes) {}
  using CEnumSetupItemBase::Load;
  using CEnumSetupItemBase::LoadValue;
  using CEnumSetupItemBase::Store;
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;

 private:
  // The stored number of a kind without an entry; FALSE for any other text.
  BOOL ReadKind(CZEBStorageWrapper& node, LONG& value) const;
};
class CMonType : public CEnumSetupItem<tagSkiffType, tagMonTypeStruct> {
 public:
  CMonType() : CEnumSetupItem(g_skiffMonTypes) {}
};

// ---------------------------------------------------------------- control-line commands

// Commands on the serial port's control lines: raise or drop RTS or DTR, or wait up to a second.
class CCtrlCmdList {
 public:
  enum : int { kSet = 1, kClr = 2, kWait = 3 };
  enum : DWORD { kLineRts = 1, kLineDtr = 2 };
  struct Cmd {
    int kind;
    DWORD value;
  };

  // "set RTS", "CLR,dtr", "wait 100": verb and value separated by blanks or commas, case-blind,
  // at most 63 characters read; a wait above 1000 ms, another verb or line name fail.
  static BOOL ParseCmd(const char* text, Cmd& cmd);
  // "%s %s" (verb and line) or "%s %d" (wait and milliseconds).
  static std::string FormatCmd(const Cmd& cmd);

  BOOL AddCmdText(const char* text);
  void RemoveAll() { m_cmds.clear(); }
  int GetSize() const { return static_cast<int>(m_cmds.size()); }
  const Cmd& GetCmd(int index) const { return m_cmds.at(static_cast<size_t>(index)); }
  const std::vector<Cmd>& Cmds() const { return m_cmds; }
  BOOL IsEqual(const CCtrlCmdList& other) const;
  void CopyFrom(const CCtrlCmdList& other) { m_cmds = other.m_cmds; }

  // Entries prefix "%d" from 0 up to the first missing or empty one; a text that does not parse
  // ends the load with FALSE and leaves the list empty.
  BOOL Load(CZEBStorageWrapper& node, const char* prefix);
  // Every entry, then removes the entry after the last.
  BOOL Save(CZEBStorageWrapper& node, const char* prefix) const;
  // "  <label> %2d: %s\n" per entry.
  void Dump(CZEBStdioFileWrapper& file, const char* label) const;

 private:
  std::vector<Cmd> m_cmds;
};

// ---------------------------------------------------------------- init commands

// The init commands: which kinds the controller architecture (the information's "ArchType")
// allows, and the register name aliases.
class CInitCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD id) const override;
  BOOL ParseArg(const char* token, BOOL registerName, DWORD& value) const override;
  void SetArchType(DWORD archType) { m_dwArchType = archType; }
  DWORD GetArchType() const { return m_dwArchType; }

 private:
  DWORD m_dwArchType = 0;
};

using CSkiffInitScriptItem = CSetupItem_InitScriptT<CInitCmdList>;

// ---------------------------------------------------------------- CSetup

class CSetup : public CSetupItemCollection, public CZanSetup {
 public:
  CSetup();
  ~CSetup() override;

  using CSetupItemCollection::Load;
  using CSetupItemCollection::LoadValue;
  using CSetupItemCollection::Store;
  // Items, then the control-line lists, then the conversion of older setups.
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override { return Load(node, diag); }
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  void Reset() override;
  BOOL CopyFrom(const CSetup& other);
  // The items' dump and both control-line lists.
  void Dump(CZEBStdioFileWrapper& file) override;

  // ---- what the ports read ----
  // The init script's command list; null when a script does not translate.
  CInitCmdList* GetInitCmdList();
  BOOL GetExecInitCmds() const { return m_execInitCmds.GetItemValue(); }
  // "PortSel" as a COM port number: a number, "COMn" or a present port's description; else 1.
  int GetComPortNumber();
  CCtrlCmdList& GetOnConnectCmds() { return m_onConnect; }
  CCtrlCmdList& GetOnDisconnectCmds() { return m_onDisconnect; }

  // ---- port selection ----
  // From a "COMn: description" entry: "PortSel" := the name, or the description when asked and
  // not empty. FALSE (nothing changed) for an entry without a colon after its first character.
  BOOL SetPortSelFromEntry(const std::string& entry, BOOL byDescription);
  // 0 when "PortSel" is the entry's name, 1 when its description (case-blind); -1 for neither.
  int CheckPortSel(const std::string& entry) const;

  // ---- port types ----
  static const tagPortTypeStruct* FindPortType(LONG value);
  static DWORD GetPortTypeFlags(LONG value);
  static const char* GetPortTypeProgId(LONG value);
  static BOOL GetPortTypeResetSupport(LONG value);
  // 2, 3 or 4 for the first registered communication device ("ZEB.UBQCommDev.4.5",
  // "ZEB.UBQ2CommDev.4.5", "ZEB.KWMBCommDev.4.5"); 0 when none is.
  static LONG GetDefaultCommDevPortType();
  // The device a port of type 2 to 4 is made for: the type's required component, else the
  // device the default above pairs with the type; null for other types.
  static const char* GetCommDevProgId(LONG value);
  // The port type whose required component is progId (case-blind); else the default above.
  static LONG GetPortTypeFromName(const std::string& progId);

  // ---- listers: one call per line ----
  struct Lister {
    virtual ~Lister() = default;
    virtual void OnEntry(LONG value, const std::string& text, BOOL selected) = 0;
  };
  // Port types whose component is present; type 5 as one "COM%d: %s" line per present COM port
  // (or "COM%d: PC Serial Port %d" for 0 to 31 when the device list is not available).
  void ListPortTypes(Lister& lister);
  // typeName: the controller's type text ("Sarn1" and "STM32" choose their lists).
  void ListBaudRates(Lister& lister, LONG portType, LONG monType, const std::string& typeName) const;
  BOOL ListCanPorts(Lister& lister) const;
  void ListMonTypes(Lister& lister, BOOL asc, BOOL can) const;
  void ListMonTypesOfPortType(Lister& lister, LONG portType) const;

  // ---- setters of the page and the target interface ----
  BOOL SetPortTypeValue(LONG value);
  // Empties "PortSel".
  void ClearPortSel() { m_portSel.SetVariable(std::string()); }
  BOOL SetResetOnConnect(BOOL on);
  BOOL SetResetWaitTime(DWORD ms);
  BOOL SetExtStartMode(BOOL on);
  BOOL SetBaudRate(DWORD baud);
  BOOL SetKLineProt(BOOL on);
  BOOL SetUseRS232Drv(BOOL on);
  BOOL SetMonType(LONG value);
  BOOL SetUseExtMon(BOOL on);
  BOOL SetMonitorPath(const std::string& path);
  BOOL SetMon2Path(const std::string& path);
  BOOL SetCanPortNum(DWORD number);
  BOOL IsPortChanged() const { return m_bPortChanged; }
  void SetPortChanged(BOOL on) { m_bPortChanged = on; }

  // ---- CZanSetup over the Zan items ----
  std::string GetZanApiPath() const override { return m_zanDllPath.GetItemValue(); }
  void SetZanApiPath(const std::string& path) override { m_zanDllPath.SetItemValue(path); }
  std::string GetHostName() const override { return m_zanHost.GetItemValue(); }
  void SetHostName(const std::string& host) override { m_zanHost.SetItemValue(host); }
  BOOL IsLocalHost() const override;
  void ClearHostName() override { m_zanHost.SetItemValue(std::string()); }
  BOOL GetTryStartServer() const override { return m_zanTryStartSrv.GetItemValue(); }
  void SetTryStartServer(BOOL on) override { m_zanTryStartSrv.SetItemValue(on); }
  std::string GetServerPath() const override { return m_zanSrvPath.GetItemValue(); }
  void SetServerPath(const std::string& path) override { m_zanSrvPath.SetItemValue(path); }
  BOOL GetStopServerOnExit() const override { return m_zanStopSrv.GetItemValue(); }
  void SetStopServerOnExit(BOOL on) override { m_zanStopSrv.SetItemValue(on); }
  int GetResetMode() const { return m_zanResetMode.GetItemValue(); }
  void SetResetMode(int mode) { m_zanResetMode.SetItemValue(mode); }
  BOOL GetRemoveServerLog() const override { return m_zanRemoveLogFile.GetItemValue(); }
  void SetRemoveServerLog(BOOL on) override { m_zanRemoveLogFile.SetItemValue(on); }
  int GetServerSelection() const override { return m_zanSrvSel.GetItemValue(); }
  void SetServerSelection(int selection) override { m_zanSrvSel.SetItemValue(selection); }
  int GetPortType() const override { return m_zanPortType.GetItemValue(); }
  void SetPortType(int type) override { m_zanPortType.SetItemValue(type); }
  int GetPortSelection() const override { return m_zanPortSel.GetItemValue(); }
  void SetPortSelection(int selection) override { m_zanPortSel.SetItemValue(selection); }

  CSetupItem_int m_portNum;
  CPortType m_portType;
  CSetupItem_CString m_portSel;
  CSetupItem_BOOL m_reqReset;
  CSetupItem_CString m_reqResetMsg;
  CSetupItem_BOOL m_resetOnConnect;
  CSetupItem_ULONG m_resetWaitTime;
  CSetupItem_BOOL m_execInitCmds;
  CSetupItem_BOOL m_extStartMode;
  CSkiffInitScriptItem m_initScript;
  CSetupItem_ULONG m_baudRate;
  CSetupItem_BOOL m_kLineProt;
  CSetupItem_BOOL m_useRS232Drv;
  CSetupItem_ULONG m_canPortNum;
  CMonType m_monType;
  CSetupItem_BOOL m_checkAckCode;
  CSetupItem_BOOL m_alwaysEINIT;
  CSetupItem_BOOL m_useExtMon;
  CSetupItem_CString m_monitorPath;
  CSetupItem_DWORD m_loaderStart;
  CSetupItem_DWORD m_loaderSize;
  CSetupItem_BOOL m_useExtMon2;
  CSetupItem_CString m_mon2Path;
  CSetupItem_DWORD m_mon2Start;
  CSetupItem_BOOL m_scrmSupport;
  CSetupItem_ULONG m_scrmBaudRate;
  CSetupItem_BYTE m_rstconH;
  CSetupItem_ULONG m_s0brl;
  CSetupItem_BOOL m_useChangedBaudRate;
  CSetupItem_WORD m_ov2PllCon;
  CSetupItem_WORD m_ov2Asc0Bg;
  CSetupItem_WORD m_ov2CanBtr;
  CSetupItem_DWORD m_zrPllValue;
  CSetupItem_DWORD m_zrPllValue2;
  CSetupItem_DWORD m_zrPllValue3;
  CSetupItem_DWORD m_zrAscBgValue;
  CSetupItem_DWORD m_zrCanBtrValue;
  CSetupItem_ULONG m_fennicScrmClock;
  CSetupItem_CString m_fennicScrmPllValue;
  CSetupItem_CString m_fennicScrmBrgValue;
  CSetupItem_ULONG m_maxReadBlockSize;
  CSetupItem_DWORD m_bootPasswd0;
  CSetupItem_DWORD m_bootPasswd1;
  CSetupItem_CString m_zanDllPath;
  CSetupItem_CString m_zanHost;
  CSetupItem_BOOL m_zanTryStartSrv;
  CSetupItem_CString m_zanSrvPath;
  CSetupItem_BOOL m_zanStopSrv;
  CSetupItem_int m_zanResetMode;
  CSetupItem_BOOL m_zanRemoveLogFile;
  CSetupItem_int m_zanSrvSel;
  CSetupItem_int m_zanPortType;
  CSetupItem_int m_zanPortSel;
  CSetupItem_BOOL m_lumeraEdBootWorkaround;

 private:
  CCtrlCmdList m_onConnect;
  CCtrlCmdList m_onDisconnect;
  CComPortHelper m_comPorts;
  BOOL m_bPortChanged = FALSE;
};
