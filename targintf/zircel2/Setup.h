// The setup and the information of one core of the 32-bit family's target interfaces, for both
// generations. CSetup holds what the user configures (port type and communication device, JTAG
// clock, QLK, connection and reset handling, halt handling, retries, the memory access filter,
// the three init scripts, the device access settings) and is the device access client's setup
// (CZanSetup). CInfo holds what the core target interface learns at run time, with the core
// generation. The generation (the module's unless given) picks the item set:
//
//   CInfo info;                            // "IsMaster" TRUE
//   CSetup setup;
//   setup.DeclareItems(info.m_isMaster.GetItemValue());   // the first generation declares on construction
//   setup.LoadValue(node, &diag);          // "PortType" is 2 afterwards
//   if (setup.IsReconnectRequired()) ...   // change class 1; class 2: IsApplyRequired
//
// Items are members and are found by key in any letter case; a key that the core's item set
// lacks is found by no look-up. Nothing raises.
#pragma once

#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/header/SetupItem.h"
#include "targintf/common/ZEBTargInitCmdList.h"
#include "targintf/zircel2/SetupEnums.h"

// The commands the family's scripts accept (SET, COPY and WAIT); with register names on,
// "EBU_ADDRSELn" (n 0 to 3, any case) stands for the register "EBU_ADDSELn" when the core knows
// no register of the name itself.
class CInitCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD id) const override;
  BOOL ParseArg(const char* token, BOOL registerName, DWORD& value) const override;
};

using CInitScriptItem = CSetupItem_InitScriptT<CInitCmdList>;

class CInfo;

class CSetup : public CSetupItemCollection, public CZanSetup {
 public:
  explicit CSetup(ZircelGeneration generation = GetZircelModuleGeneration());
  ~CSetup() override;

  ZircelGeneration GetGeneration() const { return m_generation; }

  // Second generation: declares the items of the master core or of another core, in order.
  // First generation: declares its one fixed set again, whatever the flag (the constructor
  // declared it already).
  void DeclareItems(BOOL isMaster);

  // The load: the script form chosen by the storage's signature, the items, the exec flags of a
  // target database, "MaxJtagClk" below 50 taken as MHz, "PortType" 2, "TargetPortId" and
  // "ZanIsDefault" from "PortTypeDefault". TRUE when every item loaded; the steps after the
  // items run in any case.
  using CSetupItemCollection::Load;
  using CSetupItemCollection::LoadValue;
  using CSetupItemCollection::Store;
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override { return Load(node, diag); }
  // The save: the stored items, then in a target database the exec flags as "ExecInitCmds" in
  // the scripts' keys, and for a communication device whose "Type" names a port type that name
  // as "PortType". FALSE (nothing after the items written) when an item failed.
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Save(CZEBStorageWrapper& node, CZEBDiagHelper* diag) { return Store(node, diag); }
  // The comm-device selection changed flag, then every item.
  BOOL CopyFrom(const CSetup& other);

  BOOL IsReconnectRequired() const { return (GetChangedMask() & 1) != 0; }
  BOOL IsApplyRequired() const { return (GetChangedMask() & 2) != 0; }

  // A new communication-device selection; the changed flag is 0 when it holds the same
  // properties as before (values compared in any case), else 1.
  void SetCommDevSel(const char* text);
  BOOL GetCommDevSelChanged() const { return m_bCommDevSelChanged; }
  BOOL GetUseQlk() const { return m_useQlk.GetItemValue(); }

  // ---- the enumerations and their lists ----
  // The port type, or for 3 the port type that "Type" of "CommDevSel" names (3 when none).
  int GetEffectivePortType(int portType) const;
  // The target port "TargetPort" names in the effective port type, else in port type 1; 0 when
  // neither has it.
  DWORD GetTargetPortId() const;
  // The code the communication-device port puts into its connect block: the same row.
  DWORD GetTargetPortCode() const { return GetTargetPortId(); }
  // "TargetPortId" and "TargetPort" from a port of the effective port type; an unknown id sets 0
  // and is FALSE, except 0, which selects "Default".
  BOOL SetTargetPortById(DWORD id);
  BOOL SetPortTypeIfKnown(int id);
  void ListConnOptions(CConnOptionLister* lister) const;
  // The reset modes the core generation offers, in the order of the list; their number.
  int ListResetModes(CResetModeLister* lister, const CInfo& info) const;
  // A core of generation 6 whose "ResetMode" it does not offer gets mode 0 (FALSE).
  BOOL ValidateResetMode(const CInfo& info);
  // Port type 2 offers five clocks, the others none.
  void ListJtagClocks(int portType, CJtagClkListerClient* lister) const;
  void ListJtagClocksForSelection(int portType, const char* selection, CJtagClkListerClient* lister) const;
  void ListTargetPortsForSelection(const char* selection, CTargetPortLister* lister) const;

  // ---- the device access settings (CZanSetup) ----
  std::string GetZanApiPath() const override { return m_zanDllPath.GetItemValue(); }
  void SetZanApiPath(const std::string& path) override { m_zanDllPath.SetItemValue(path); }
  std::string GetHostName() const override { return m_zanHost.GetItemValue(); }
  void SetHostName(const std::string& host) override { m_zanHost.SetItemValue(host); }
  BOOL IsLocalHost() const override { return ZanIsLocalHostName(m_zanHost.GetItemValue()); }
  // Empties the host without a notification.
  void ClearHostName() override;
  BOOL GetTryStartServer() const override { return m_zanTryStartSrv.GetItemValue(); }
  void SetTryStartServer(BOOL on) override { m_zanTryStartSrv.SetItemValue(on); }
  std::string GetServerPath() const override { return m_zanSrvPath.GetItemValue(); }
  void SetServerPath(const std::string& path) override { m_zanSrvPath.SetItemValue(path); }
  BOOL GetStopServerOnExit() const override { return m_zanStopSrv.GetItemValue(); }
  void SetStopServerOnExit(BOOL on) override { m_zanStopSrv.SetItemValue(on); }
  std::string GetResetHelperBreakAddr() const { return m_zanResetHelperBreakAddr.GetItemValue(); }
  void SetResetHelperBreakAddr(const std::string& symbol) { m_zanResetHelperBreakAddr.SetItemValue(symbol); }
  int GetZanResetMode() const { return m_zanResetMode.GetItemValue(); }
  void SetZanResetMode(int mode) { m_zanResetMode.SetItemValue(mode); }
  BOOL GetRemoveServerLog() const override { return m_zanRemoveLogFile.GetItemValue(); }
  void SetRemoveServerLog(BOOL on) override { m_zanRemoveLogFile.SetItemValue(on); }
  BOOL GetForwardSerNum() const { return m_zanForwardSerNum.GetItemValue(); }
  void SetForwardSerNum(BOOL on) { m_zanForwardSerNum.SetItemValue(on); }
  int GetServerSelection() const override { return m_zanSrvSel.GetItemValue(); }
  void SetServerSelection(int selection) override { m_zanSrvSel.SetItemValue(selection); }
  int GetPortType() const override { return m_zanPortType.GetItemValue(); }
  void SetPortType(int type) override { m_zanPortType.SetItemValue(type); }
  int GetPortSelection() const override { return m_zanPortSel.GetItemValue(); }
  void SetPortSelection(int selection) override { m_zanPortSel.SetItemValue(selection); }

  // The items of both generations; a generation's set declares only its own.
  CPortType m_portType;
  CSetupItem_CString m_commDevSel;
  CSetupItem_CString m_targetPort;
  CSetupItem_ULONG m_targetPortId;
  CSetupItem_BOOL m_zanIsDefault;
  CSetupItem_ULONG m_maxJtagClk;
  CSetupItem_BOOL m_checkJtagId;
  CSetupItem_BOOL m_scanJtag;
  CSetupItem_BOOL m_prav1ViaPod;
  CSetupItem_int m_etksArbiterMode;
  CSetupItem_BOOL m_refreshJtag;
  CSetupItem_BOOL m_refreshHarr;
  CSetupItem_BOOL m_reenablePrav;
  CSetupItem_BOOL m_reduceJtagClock;
  CSetupItem_BOOL m_useQlk;
  CQlkMode m_qlkMode;
  CSetupItem_int m_jtagMuxPort;
  CSetupItem_BOOL m_useNewJtagEngine;
  CTargConnOption m_connOption;
  CSetupItem_ULONG m_resetWaitTime;
  CResetMode m_resetMode;
  CSetupItem_BOOL m_diswdtOnReset;
  CSetupItem_DWORD m_setPllOnReset;
  CSetupItem_DWORD m_setPllOnReset2;
  CSetupItem_BOOL m_improvedInactiveAfterResetDetection;
  CSetupItem_BOOL m_execInitCmds;
  CInitScriptItem m_initScript;
  CSetupItem_BOOL m_failOnResetMalfunction;
  CSetupItem_ULONG m_resetPulseLen;
  CSetupItem_ULONG m_addResetDelay;
  CSetupItem_BOOL m_useTrstOnReset;
  CSetupItem_DWORD m_execEmemInitOnReset;
  CSetupItem_ULONG m_maxTry;
  CSetupItem_BOOL m_useTranslateAddr;
  CSetupItem_BOOL m_downloadToAllRams;
  CSetupItem_BOOL m_haltAfterReset;
  CSetupItem_CString m_simioAddr;
  CSetupItem_int m_useStmForPtm;
  CSetupItem_BOOL m_execOnStartCmds;
  CInitScriptItem m_onStartScript;
  CSetupItem_BOOL m_execOnHaltCmds;
  CInitScriptItem m_onHaltScript;
  CSetupItem_BOOL m_useTriggerToBreak;
  CSetupItem_BOOL m_useIoinfoHalt;
  CSetupItem_BOOL m_useOstateStable;
  CSetupItem_BOOL m_allowJtagResetWhileRunning;
  CSetupItem_ULONG m_maxAccRetry;
  CSetupItem_ULONG m_accRetryDelay;
  CSetupItem_CString m_defPravReserved;
  CSetupItem_BOOL m_useRestartWhileRunningHandling;
  CSetupItem_BOOL m_debugResetOnDisconnect;
  CSetupItem_BOOL m_ignoreEmemAccessErrors;
  CSetupItem_BOOL m_remapEmemAccess;
  CSetupItem_BOOL m_enableAutomaticHsmStart;
  CSetupItem_BOOL m_enableAutomaticHsmRunControl;
  CSetupItem_BOOL m_ivIcacheOnHalt;
  CSetupItem_BOOL m_ivPlbOnHalt;
  CSetupItem_BOOL m_suspendSlaveCores;
  CSetupItem_BOOL m_filterMemAcc;
  // First generation only: the workaround switches and their companions.
  CSetupItem_BOOL m_handleFlashBug;
  CSetupItem_BOOL m_handleEdBootBug;
  CSetupItem_DWORD m_edBootBugChangePc;
  CSetupItem_BOOL m_handleAbmHeader;
  CSetupItem_BOOL m_useExtAbmHeader;
  CSetupItem_BOOL m_handleBromZr002Bug;
  CSetupItem_BOOL m_waitForStartOfBootCode;
  CSetupItem_BOOL m_handleEbuInitBug;
  CSetupItem_BOOL m_velkoDAddrTrans;
  CSetupItem_BOOL m_alwaysSetSusp;
  CSetupItem_BOOL m_suspStmOnHalt;
  CSetupItem_BOOL m_handleSwBrpCacheBug;
  CSetupItem_BOOL m_pxrosHrSupport;
  CSetupItem_BOOL m_useAllProtRegSets;
  CSetupItem_BOOL m_handlePravZr028Bug;
  CSetupItem_BOOL m_suspendPvxWhileHalted;
  // The device access settings (master core only).
  CSetupItem_CString m_zanDllPath;
  CSetupItem_CString m_zanHost;
  CSetupItem_BOOL m_zanTryStartSrv;
  CSetupItem_CString m_zanSrvPath;
  CSetupItem_BOOL m_zanStopSrv;
  CSetupItem_CString m_zanResetHelperBreakAddr;
  CSetupItem_int m_zanResetMode;
  CSetupItem_BOOL m_zanRemoveLogFile;
  CSetupItem_BOOL m_zanForwardSerNum;
  CSetupItem_int m_zanSrvSel;
  CSetupItem_int m_zanPortType;
  CSetupItem_int m_zanPortSel;

 private:
  // Binds the item; only a declared item joins the collection (an item the set lacks keeps its
  // value without an owner).
  template <class Item, class T>
  void Bind(Item& item, bool declare, const char* key, const T& initial, WORD changeClass, BOOL stored);
  void BindScript(CInitScriptItem& item, bool declare, const char* key, WORD changeClass, const char* cmdListKey);
  void Declare(BOOL isMaster);

  ZircelGeneration m_generation;
  BOOL m_bCommDevSelChanged = FALSE;
};

class CInfo : public CSetupItemCollection {
 public:
  explicit CInfo(ZircelGeneration generation = GetZircelModuleGeneration());
  ~CInfo() override;

  ZircelGeneration GetGeneration() const { return m_generation; }
  int GetCoreGeneration() const { return m_nCoreGeneration; }
  // The core generation of a core type name (any case); FALSE and nothing set for a name the
  // generation does not know.
  BOOL SetCoreGeneration(const char* coreType);
  // Whether the controller's debug interfaces allow the QLK mode.
  BOOL IsQlkModeSupported(int mode) const;

  CSetupItem_CString m_coreName;
  CSetupItem_CString m_fullCoreName;
  CSetupItem_BOOL m_isMaster;
  CSetupItem_CString m_masterCoreName;
  CSetupItem_BOOL m_isFakeDualCore;
  CSetupItem_ULONG m_extClock;
  CSetupItem_ULONG m_intClock;
  CSetupItem_ULONG m_sysClock;
  CSetupItem_ULONG m_stmClock;
  CSetupItem_DWORD m_coreRegsBaseAddr;
  CSetupItem_DWORD m_psprBaseAddr;
  CSetupItem_DWORD m_dsprBaseAddr;
  CSetupItem_DWORD m_icacheBaseAddr;
  CSetupItem_DWORD m_pcon1Addr;
  CSetupItem_BOOL m_etkConnected;
  CSetupItem_BOOL m_testModeSupport;
  CSetupItem_BOOL m_haltedByReset;
  CSetupItem_BOOL m_haltedByBreak;
  CSetupItem_BOOL m_pravEnaByDbg;
  CSetupItem_DWORD m_vetrsgcBugHandlingAddr;
  CSetupItem_UINT m_detectAbmModeType;
  CSetupItem_BOOL m_abmModeDetected;
  CSetupItem_BOOL m_resetDetected;
  CSetupItem_DWORD m_expectedJtagId;
  CSetupItem_DWORD m_currentIoinfo;
  CSetupItem_DWORD m_lastIoinfo;
  CSetupItem_UINT m_accessErrorCounter;
  CSetupItem_BOOL m_allowHandleSwBrpCacheBug;
  CSetupItem_BOOL m_allowHandleEdBootBug;
  CSetupItem_BOOL m_allowHandleFlashBug;
  CSetupItem_BOOL m_allowHandleAbmHeader;
  CSetupItem_BOOL m_allowHaltAfterReset;
  CSetupItem_BOOL m_allowHandleBromZr002Bug;
  CSetupItem_BOOL m_allowHandleEbuInitBug;
  CSetupItem_BOOL m_allowHandlePravZr028Bug;
  CSetupItem_BOOL m_allowSuspendPvxWhileHalted;
  CSetupItem_BOOL m_allowSuspendSlaveCores;
  CSetupItem_BOOL m_hasQlk;
  CSetupItem_BOOL m_hasXwp;
  CSetupItem_BOOL m_hasXwpCan;
  CSetupItem_BOOL m_hasWideQlkTest;
  CSetupItem_BOOL m_hasWideQlk;
  CSetupItem_UINT m_numOfSimioChannels;
  CSetupItem_DWORD m_ptmTicksPerSecond;
  CSetupItem_DWORD m_ptmLastTicks;
  CSetupItem_DWORD m_prsAvail;
  CSetupItem_DWORD m_prsUsage;
  CSetupItem_DWORD m_ioinfoHaltMask;
  CSetupItem_UINT m_bsCoreIdx;
  CSetupItem_CString m_pllCalc;
  CSetupItem_UINT m_defSuspMode;
  CSetupItem_BOOL m_inactiveAfterReset;
  CSetupItem_BOOL m_coldStartMode;
  CTargConnOption m_actualConnOption;
  CSetupItem_BOOL m_hsmDebuggerAvailable;
  CSetupItem_BOOL m_hsmBootEnabled;

 private:
  ZircelGeneration m_generation;
  int m_nCoreGeneration = 0;
};
