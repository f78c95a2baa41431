// The setup and the information of the Cortex target interface. CSetup holds what the user
// configures (probe access path, JTAG chain and clock, debug port, connect and reset options,
// command scripts, device access settings, chip options), loaded from and stored into the
// component's storage node; it is also the device access client's setup (CZanSetup). CInfo holds
// what the component knows of the target at run time; it is never stored by the component.
//
//   CSetup setup;
//   setup.Declare(TRUE);
//   setup.Load(node, &diag);            // "PortType" is 2 afterwards, whatever the node held
//   if (setup.IsReconnectRequired()) ...
//
// Items are members and are reached by member or by name (case-blind).
#pragma once

#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/header/SetupItem.h"
#include "targintf/arm/SetupEnums.h"
#include "targintf/common/ZEBTargInitCmdList.h"

class CZEBStdioFileWrapper;

// The commands this component's scripts accept: SET, COPY, SET16, COPY16, SET8, COPY8, WAIT,
// SETCP and EXECOPCODE.
class CInitCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD id) const override;
};

using CInitScriptItem = CSetupItem_InitScriptT<CInitCmdList>;

class CSetup : public CSetupItemCollection, public CZanSetup {
 public:
  CSetup();
  ~CSetup() override;

  // Declares the 56 items (names, defaults, change classes, stored flags) in their order.
  void Declare(BOOL flag);

  // Load and store with the component's own steps (signature, exec flags, port type, target port).
  using CSetupItemCollection::Load;
  using CSetupItemCollection::LoadValue;
  using CSetupItemCollection::Store;
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL CopyFrom(const CSetup& other);
  void Reset() override;

  const std::string& GetCoreType() const { return m_strCoreType; }
  void SetCoreType(const std::string& type) { m_strCoreType = type; }
  const std::string& GetProtocolName() const { return m_strProtocol; }
  void SetProtocolName(const std::string& name) { m_strProtocol = name; }
  // The core description the scripts read default commands from; not used by this build.
  void SetCoreDescription(IUnknown* core) { m_pCoreDescription = core; }
  void SetCommDevConfig(const std::string& config) { m_commDevSel.SetVariable(config); }

  BOOL IsReconnectRequired() const { return (GetChangedMask() & 1) != 0; }
  void ClearChangedMask();

  // Port type helpers.
  LONG GetEffectivePortType() const;
  BOOL SetPortTypeValue(LONG value);
  // 1 stands for the installed device's kind.
  void ListTargetPorts(LONG portType, CTargetPortLister& lister) const;
  const tagTargetPortStruct* FindTargetPort(LONG portType, const char* name) const;
  const tagTargetPortStruct* FindTargetPortById(LONG portType, DWORD id) const;
  DWORD GetCurrentTargetPortId() const;
  void ListClocks(LONG portType, CPortTypeMaxJtagCLkLister& lister) const;
  void ListClocksOfConfig(const std::string& config, CPortTypeMaxJtagCLkLister& lister) const;
  void ListTargetPortsOfConfig(const std::string& config, CTargetPortLister& lister) const;
  const tagPortTypeStruct* PortTypeOfConfig(const std::string& config) const;
  void ListConnOptions(CConnOptionLister& lister) const;

  // The device access settings (CZanSetup) over the Zan items.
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
  // No reset helper break address is kept: null, and a set is ignored.
  const char* GetResetHelperBreak() const { return nullptr; }
  void SetResetHelperBreak(const char*) {}
  int GetResetMode() const { return m_zanResetMode.GetItemValue(); }
  void SetResetMode(int mode) { m_zanResetMode.SetItemValue(mode); }
  BOOL GetRemoveServerLog() const override { return m_zanRemoveLogFile.GetItemValue(); }
  void SetRemoveServerLog(BOOL on) override { m_zanRemoveLogFile.SetItemValue(on); }
  // The probe serial number is not forwarded: 0, and a set is ignored.
  DWORD GetProbeSerialNumber() const { return 0; }
  void SetProbeSerialNumber(DWORD) {}
  int GetServerSelection() const override { return m_zanSrvSel.GetItemValue(); }
  void SetServerSelection(int selection) override { m_zanSrvSel.SetItemValue(selection); }
  int GetPortType() const override { return m_zanPortType.GetItemValue(); }
  void SetPortType(int type) override { m_zanPortType.SetItemValue(type); }
  int GetPortSelection() const override { return m_zanPortSel.GetItemValue(); }
  void SetPortSelection(int selection) override { m_zanPortSel.SetItemValue(selection); }

  // The twenty keys a slave core takes from its master, in order.
  static const char* const kMasterOptions[20];

  CPortType m_portType;
  CSetupItem_CString m_commDevSel;
  CSetupItem_BOOL m_jtagViaPod;
  CSetupItem_CString m_targetPort;
  CSetupItem_ULONG m_targetPortId;
  CSetupItem_ULONG m_jtagTapNumber;
  CSetupItem_ULONG m_jtagNumOfTaps;
  CSetupItem_ULONG m_jtagNumIrBefore;
  CSetupItem_ULONG m_jtagNumIrAfter;
  CSetupItem_ULONG m_maxJtagClk;
  CSetupItem_BOOL m_adaptiveJtagPhaseShift;
  CDpType m_dpType;
  CSetupItem_BOOL m_useQlk;
  CQlkMode m_qlkMode;
  CTargConnOption m_connOption;
  CSetupItem_BOOL m_useExtReset;
  CSetupItem_ULONG m_resetWaitTime;
  CSetupItem_BOOL m_haltAfterReset;
  CSetupItem_ULONG m_changeJtagClk;
  CSetupItem_BOOL m_execInitCmds;
  CSetupItem_BOOL m_invalidateCache;
  CSetupItem_ULONG m_resetPulsLen;
  CSetupItem_BOOL m_useTrstOnReset;
  CSetupItem_ULONG m_maxTry;
  CInitScriptItem m_initScript;
  CSetupItem_CString m_simioAddr;
  CSetupItem_BOOL m_execOnStartCmds;
  CInitScriptItem m_onStartScript;
  CSetupItem_BOOL m_execOnHaltCmds;
  CInitScriptItem m_onHaltScript;
  CSetupItem_DWORD m_exceptionMask;
  CSetupItem_UINT m_defUserStreamChannel;
  CSetupItem_BOOL m_ignoreReadErrorOnMaskedWrite;
  CSetupItem_BOOL m_useHwStartMode;
  CSetupItem_BOOL m_useSysRstRequest;
  CSetupItem_BOOL m_forceEndOfReset;
  CSetupItem_BOOL m_startupConfig;
  CSetupItem_DWORD m_startupCpsr;
  CSetupItem_DWORD m_startupPc;
  CSetupItem_DWORD m_hwConWaitTime;
  CSetupItem_BOOL m_forceHaltDuringHar;
  CSetupItem_BOOL m_reconfigBmiForDebug;
  CSetupItem_DWORD m_reconfigBmiPinSet;
  CSetupItem_DWORD m_reconfigBmiClockRate;
  CSetupItem_BOOL m_clearRstStatusBeforeReset;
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
  CSetupItem_BOOL m_isUsedByTester;

 private:
  // The steps after the items were read: exec flags, port type 2, target port identifier.
  void AfterLoad(CZEBStorageWrapper& node);

  std::string m_strCoreType;
  std::string m_strProtocol;
  IUnknown* m_pCoreDescription = nullptr;
};

class CInfo : public CSetupItemCollection, public CSetupItemVisitor {
 public:
  CInfo();
  ~CInfo() override;

  // Writes "  key:  text\n" for every item with a text form; a failing line is skipped.
  void DumpTo(CZEBStdioFileWrapper& file);
  void Visit(CSetupItemBase& item) override;

  BOOL IsSecurityModuleCore() const { return m_cortexProcessorType.GetItemValue() == ZEBCortexProcZrtam3; }
  BOOL IsSarnB() const { return m_cortexProcessorType.GetItemValue() == ZEBCortexProcSarnB; }
  BOOL IsSarnA() const { return m_cortexProcessorType.GetItemValue() == ZEBCortexProcSarnA; }
  BOOL IsSecurityModuleMultiCore() const { return m_multiCoreMode.GetItemValue() == ZEBCortexMcrcLumeraHsm; }
  BOOL IsQlkModeAvailable(LONG mode) const;

  CSetupItem_CString m_fullCoreName;
  CSetupItem_ULONG m_extClock;
  CSetupItem_ULONG m_intClock;
  CSetupItem_ULONG m_sysClock;
  CSetupItem_BOOL m_bigEndian;
  CSetupItem_BOOL m_canSimio;
  CSetupItem_BOOL m_canSecureDebug;
  CSetupItem_BOOL m_canSecureTrace;
  CSetupItem_UINT m_numOfSimioChannels;
  CSetupItem_DWORD m_lastDataFaultAddr;
  CSetupItem_DWORD m_lastInstructionFaultAddr;
  CSetupItem_DWORD m_lastWatchFaultAddr;
  CSetupItem_BOOL m_isMaster;
  CSetupItem_CString m_masterCoreName;
  CSetupItem_BOOL m_isMasterEnabled;
  CSetupItem_BOOL m_isSlave;
  CSetupItem_BOOL m_testModeSupport;
  CSetupItem_UINT m_detectAbmModeType;
  CSetupItem_UINT m_abmModeDetected;
  CSetupItem_DWORD m_etmBase;
  CSetupItem_DWORD m_etbBase;
  CSetupItem_DWORD m_tpiuBase;
  CSetupItem_DWORD m_ctiBase[4];
  CSetupItem_DWORD m_traceFunnelBase;
  CSetupItem_DWORD m_iceCrusherAddr;
  // Data TLB size, instruction TLB size, data TLB entries, instruction TLB entries, then size,
  // ways, sets and entry size of the data cache and of the instruction cache.
  CSetupItem_DWORD m_cacheTlb[12];
  CSetupItem_DWORD m_numOfBcr;
  CSetupItem_DWORD m_numOfWcr;
  CSetupItem_DWORD m_contextMask;
  CSetupItem_DWORD m_numOfFpb;
  CSetupItem_DWORD m_numOfLiteral;
  CSetupItem_DWORD m_numOfDwt;
  CSetupItem_DWORD m_executeOpcodeAddr;
  CSetupItem_DWORD m_romTableAddr;
  CSetupItem_BOOL m_hasIcePick;
  CSetupItem_DWORD m_icePickTapNum;
  CSetupItem_DWORD m_vglBaseAddr;
  CSetupItem_BOOL m_hasCJtag;
  CSetupItem_BOOL m_hasXwp;
  CSetupItem_DWORD m_isTestChip;
  CSetupItem_BOOL m_hasDebugAhb;
  CSetupItem_ULONG m_coreNumber;
  CSetupItem_DWORD m_chipJtagTapNumber;
  CSetupItem_DWORD m_chipJtagNumOfTaps;
  CSetupItem_DWORD m_chipJtagNumIrBefore;
  CSetupItem_DWORD m_chipJtagNumIrAfter;
  CSystemInitType m_systemInitType;
  CCortexProcessorType m_cortexProcessorType;
  CSetupItem_BOOL m_hasQlk;
  CSetupItem_BOOL m_hasWideQlkTest;
  CSetupItem_BOOL m_hasWideQlk;
  CCortexMultiCoreRunControlMode m_multiCoreMode;
  CSetupItem_BOOL m_inactiveAfterReset;
  CSetupItem_UINT m_numOfActiveCores;

 private:
  CZEBStdioFileWrapper* m_pDumpFile = nullptr;
};
