// The setup and the information of the 16-bit target interface. CSetup holds what the user
// configures (port type, communication device, target port, JTAG clock, QLK interface, connect and
// reset options, the init, start and halt command lists, debug behaviour, the device access
// settings), loaded from and stored into the component's storage key; it is also the device access
// client's setup (CZanSetup). CInfo holds the run-time values the target interface and its port
// fill; the component never edits it.
//
//   CSetup setup;
//   setup.Load(node, &diag);             // "PortType" is 2 afterwards, whatever the node held
//   if (setup.IsConnectionChanged()) ...  // a class 1 item changed: reconnect
//
// Items are members, declared in their load and store order by the constructor; their change
// class is their item id (1: connection settings, 2: debug settings), which the collection ORs into
// its change mask.
#pragma once

#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"
#include "targintf/common/ZEBTargInitCmdList.h"

class CZEBStdioFileWrapper;

// ---------------------------------------------------------------- enumerations

enum tagMyPortType : LONG { OstrelPortDefault = 1, OstrelPortZan = 2, OstrelPortCommDev = 3 };
enum tagZEBTargConnOption : LONG {
  ZEBTargConnDefault = 0,
  ZEBTargConnReset = 1,
  ZEBTargConnBreak = 2,
  ZEBTargConnKeepRunning = 3
};
enum tagResetMode : LONG {
  OstrelResetDefault = 0,
  OstrelResetClass03 = 1,
  OstrelResetClass13 = 2,
  OstrelResetClass23 = 3
};
enum EQlkIoType : LONG { QlkIo2Pin = 2, QlkIoXwp = 3, QlkIoXwpCan = 4 };

// A target port (IO pod) of a port type.
struct tagTargetPortStruct {
  DWORD id;
  const char* name;
  const char* description;
};

struct tagPortTypeStruct {
  tagMyPortType value;
  const char* name;
  const char* description;
  const tagTargetPortStruct* targetPorts;  // ended by an entry without a name
};

template <class E>
struct tagOstrelEnumEntry {
  E value;
  const char* name;
  const char* description;
};
using tagConnOption = tagOstrelEnumEntry<tagZEBTargConnOption>;
using tagResetModeStruct = tagOstrelEnumEntry<tagResetMode>;
using tagQlkModeStruct = tagOstrelEnumEntry<EQlkIoType>;

// The static tables, each ended by an entry without a name.
extern const tagPortTypeStruct g_ostrelPortTypes[];
extern const tagConnOption g_ostrelConnOptions[];
extern const tagResetModeStruct g_ostrelResetModes[];
extern const tagQlkModeStruct g_ostrelQlkModes[];

// The identifier of the single target port every port type offers.
constexpr DWORD kOstrelDefaultTargetPortId = 0x20FF0000;

class CPortType : public CEnumSetupItem<tagMyPortType, tagPortTypeStruct> {
 public:
  CPortType() : CEnumSetupItem(g_ostrelPortTypes) {}
};
class CTargConnOption : public CEnumSetupItem<tagZEBTargConnOption, tagConnOption> {
 public:
  CTargConnOption() : CEnumSetupItem(g_ostrelConnOptions) {}
};
class CResetMode : public CEnumSetupItem<tagResetMode, tagResetModeStruct> {
 public:
  CResetMode() : CEnumSetupItem(g_ostrelResetModes) {}
};
class CQlkMode : public CEnumSetupItem<EQlkIoType, tagQlkModeStruct> {
 public:
  CQlkMode() : CEnumSetupItem(g_ostrelQlkModes) {}
};

// Listers of the setup pages: one call per entry, in table order.
class CConnOptionLister {
 public:
  virtual ~CConnOptionLister() = default;
  virtual void OnConnOption(LONG value, const char* description) = 0;
};
class CResetModeLister {
 public:
  virtual ~CResetModeLister() = default;
  virtual void OnResetMode(LONG value, const char* description) = 0;
};
class CQlkModeLister {
 public:
  virtual ~CQlkModeLister() = default;
  virtual void OnQlkMode(LONG value, const char* description) = 0;
};
class CJtagClkListerClient {
 public:
  virtual ~CJtagClkListerClient() = default;
  virtual void OnJtagClock(DWORD kHz, const char* text) = 0;
};
class CTargetPortLister {
 public:
  virtual ~CTargetPortLister() = default;
  virtual void OnTargetPort(const tagTargetPortStruct& port) = 0;
};

// ---------------------------------------------------------------- command lists

// The commands the family's lists accept: SET, COPY, WAIT, DISWDT and EINIT.
class CInitCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD id) const override;
};

using CInitScriptItem = CSetupItem_InitScriptT<CInitCmdList>;

// The check of a list's text as a setup page makes it: in command-list mode every line is parsed
// into the list; status "No errors found", or "Line %d: %s" for the first failing line, whose
// zero-based index goes to `errorLine` (-1 when none). In script mode the text becomes the script.
BOOL CheckInitCmdText(CSetupItemInitScriptBase& item, const std::string& text, std::string& status, int* errorLine);

// ---------------------------------------------------------------- CSetup

class CSetup : public CSetupItemCollection, public CZanSetup {
 public:
  static constexpr WORD kDefaultBreakLevel = 17;

  CSetup();
  ~CSetup() override;

  using CSetupItemCollection::Load;
  using CSetupItemCollection::LoadValue;
  using CSetupItemCollection::Store;
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override { return Load(node, diag); }
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL CopyFrom(const CSetup& other);

  // ---- tables and choices ----
  static const tagPortTypeStruct* FindPortTypeById(LONG id);
  // Ignoring case; null for none.
  static const tagPortTypeStruct* FindPortType(const char* name);
  // "SetPortType" of the model; the name SetPortType is the device access face's.
  BOOL SetPortTypeValue(LONG id);
  void ListConnOptions(CConnOptionLister& lister) const;
  void ListResetModes(CResetModeLister& lister) const;
  void ListQlkModes(CQlkModeLister& lister) const;
  void ListJtagClocks(LONG portType, const char* commDev, CJtagClkListerClient& client) const;
  void ListTargetPorts(const char* commDev, CTargetPortLister& lister) const;
  // The entry with the name (ignoring case), else the entry "Default"; null when neither.
  static const tagTargetPortStruct* FindTargetPortByName(LONG portType, const char* name);
  static const tagTargetPortStruct* FindTargetPort(LONG portType, DWORD id);
  // The port type of a communication device's "Type" property; 0 when none names one.
  static LONG PortTypeOfCommDev(const std::string& commDev);
  // The port type the target port list is chosen by: for port type 3 the selected device's.
  LONG GetEffectivePortType() const;
  void SetCommDevSel(const char* text);
  BOOL IsCommDevChanged() const { return m_bCommDevChanged; }
  BOOL SetTargetPort(const char* name);
  void SetHandleTrapNmi(BOOL on) { SetHandleTrap(0, on); }
  void SetHandleTrapStkOf(BOOL on) { SetHandleTrap(1, on); }
  void SetHandleTrapStkUf(BOOL on) { SetHandleTrap(2, on); }
  void SetHandleTrapClassB(BOOL on) { SetHandleTrap(3, on); }
  DWORD GetPtmTimerDivider() const;
  WORD GetDefaultBreakLevel() const { return kDefaultBreakLevel; }

  // ---- change mask ----
  BOOL IsConnectionChanged() const { return (GetChangedMask() & 1) != 0; }
  BOOL IsDebugChanged() const { return (GetChangedMask() & 2) != 0; }
  void SetConnectionChanged(BOOL on);
  void ClearChangedMask() { ResetChangedMask(); }

  // ---- CZanSetup over the Zan items (the port type is always JTAG) ----
  std::string GetZanApiPath() const override { return m_zanDllPath.GetItemValue(); }
  void SetZanApiPath(const std::string& path) override { m_zanDllPath.SetItemValue(path); }
  std::string GetHostName() const override { return m_zanHost.GetItemValue(); }
  void SetHostName(const std::string& host) override { m_zanHost.SetItemValue(host); }
  BOOL IsLocalHost() const override { return ZanIsLocalHostName(m_zanHost.GetItemValue()); }
  void ClearHostName() override { m_zanHost.SetItemValue(std::string()); }
  BOOL GetTryStartServer() const override { return m_zanTryStartSrv.GetItemValue(); }
  void SetTryStartServer(BOOL on) override { m_zanTryStartSrv.SetItemValue(on); }
  std::string GetServerPath() const override { return m_zanSrvPath.GetItemValue(); }
  void SetServerPath(const std::string& path) override { m_zanSrvPath.SetItemValue(path); }
  BOOL GetStopServerOnExit() const override { return m_zanStopSrv.GetItemValue(); }
  void SetStopServerOnExit(BOOL on) override { m_zanStopSrv.SetItemValue(on); }
  BOOL GetRemoveServerLog() const override { return m_zanRemoveLogFile.GetItemValue(); }
  void SetRemoveServerLog(BOOL on) override { m_zanRemoveLogFile.SetItemValue(on); }
  int GetServerSelection() const override { return m_zanSrvSel.GetItemValue(); }
  void SetServerSelection(int selection) override { m_zanSrvSel.SetItemValue(selection); }
  int GetPortType() const override { return 3; }
  void SetPortType(int) override {}
  int GetPortSelection() const override { return m_zanPortSel.GetItemValue(); }
  void SetPortSelection(int selection) override { m_zanPortSel.SetItemValue(selection); }

  CPortType m_portType;
  CSetupItem_CString m_commDevSel;
  CSetupItem_BOOL m_zanIsDefault;
  CSetupItem_CString m_targetPort;
  CSetupItem_ULONG m_targetPortId;
  CSetupItem_ULONG m_maxJtagClk;
  CSetupItem_BOOL m_scanJtag;
  CSetupItem_BOOL m_useQlk;
  CQlkMode m_qlkMode;
  CSetupItem_int m_jtagMuxPort;
  CSetupItem_BOOL m_useNewJtagEngine;
  CTargConnOption m_connOption;
  CSetupItem_ULONG m_resetWaitTime;
  CSetupItem_DWORD m_setPllOnReset;
  CSetupItem_ULONG m_setClockOnReset;
  CSetupItem_ULONG m_changeJtagClk;
  CSetupItem_BOOL m_execInitCmds;
  CInitScriptItem m_initScript;
  CResetMode m_resetMode;
  CSetupItem_ULONG m_delayAfterReset;
  CSetupItem_ULONG m_maxTry;
  CSetupItem_CString m_simioAddr;
  CSetupItem_DWORD m_monExtStubStart;
  CSetupItem_int m_ptmMode;
  CSetupItem_WORD m_opsenVal;
  CSetupItem_WORD m_breakLevel;
  CSetupItem_WORD m_handleTraps;
  CSetupItem_BOOL m_enableExtCorr;
  CSetupItem_BOOL m_haltAfterReset;
  CSetupItem_BOOL m_reduceJtagClock;
  CSetupItem_BOOL m_execOnStartCmds;
  CInitScriptItem m_onStartScript;
  CSetupItem_BOOL m_execOnHaltCmds;
  CInitScriptItem m_onHaltScript;
  CSetupItem_BOOL m_allowJtagResetWhileRunning;
  CSetupItem_ULONG m_maxAccRetry;
  CSetupItem_ULONG m_accRetryDelay;
  CSetupItem_BOOL m_enableWdtWhileRunning;
  CSetupItem_CString m_zanDllPath;
  CSetupItem_CString m_zanHost;
  CSetupItem_BOOL m_zanTryStartSrv;
  CSetupItem_CString m_zanSrvPath;
  CSetupItem_BOOL m_zanStopSrv;
  CSetupItem_BOOL m_zanRemoveLogFile;
  CSetupItem_int m_zanSrvSel;
  CSetupItem_int m_zanPortSel;

 private:
  void SetHandleTrap(int bit, BOOL on);

  BOOL m_bCommDevChanged = FALSE;
};

// ---------------------------------------------------------------- CInfo

class CInfo : public CSetupItemCollection, public CSetupItemVisitor {
 public:
  CInfo();
  ~CInfo() override;

  // QLK mode 2 needs "HasQlk", 3 also "HasXwp", 4 also "HasXwpCan"; other modes are not supported.
  BOOL IsQlkModeSupported(LONG mode) const;
  // Writes "  key:  text\n" for every item with a text form; a failing line is skipped.
  void DumpTo(CZEBStdioFileWrapper& file);
  void Visit(CSetupItemBase& item) override;

  CSetupItem_CString m_fullCoreName;
  CSetupItem_ULONG m_extClock;
  CSetupItem_ULONG m_intClock;
  CSetupItem_ULONG m_lastIntClock;
  CSetupItem_DWORD m_expectedJtagId;
  CSetupItem_BOOL m_testModeSupport;
  CSetupItem_BOOL m_hasQlk;
  CSetupItem_BOOL m_hasXwp;
  CSetupItem_BOOL m_hasXwpCan;
  CSetupItem_BOOL m_hasVetr;
  CSetupItem_BOOL m_hasIcache;
  CSetupItem_BOOL m_isFennicUle;
  CSetupItem_WORD m_currentIoinfo;
  CSetupItem_WORD m_lastIoinfo;
  CSetupItem_UINT m_accessErrorCounter;
  CSetupItem_UINT m_numOfSimioChannels;
  CSetupItem_BOOL m_syncSigSupported;
  CSetupItem_BOOL m_extCurrSupported;
  CSetupItem_BOOL m_ptmSupported;
  CSetupItem_DWORD m_ptmTicksPerSecond;
  CSetupItem_DWORD m_ptmLastTicks;
  CSetupItem_int m_connectRetries;
  CSetupItem_BOOL m_enaPravDone;
  CSetupItem_CString m_pllCalc;

 private:
  CZEBStdioFileWrapper* m_pDumpFile = nullptr;
};
