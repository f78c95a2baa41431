/*
 * Keeps the debug connection's settings and the facts known about the target as two collections of
 * named items. CSetup::Declare registers the settings with their defaults and has to run before
 * they are loaded or stored. Load and LoadValue read the items and then let AfterLoad work out the
 * values that depend on others, while Store adds what the plain item store does not cover. The
 * port methods turn a port type or a connection string into entries of static tables and pass them
 * to lister callbacks. CInfo registers its items in its constructor and writes them to a file by
 * visiting itself.
 */
#include "targintf/arm/Setup.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBTargetWrappers.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CInitCmdList

BOOL CInitCmdList::IsCmdSupported(DWORD id) const { return (id >= kSet && id <= kWait) || id == kSetCp || id == kExecOpcode; }

// ---------------------------------------------------------------- CSetup

const char* const CSetup::kMasterOptions[20] = {
    "PortType",       "CommDevSel",    "JtagViaPod",     "TargetPort",      "JtagTapNumber",
    "JtagNumOfTaps",  "JtagNumIrBefore", "JtagNumIrAfter", "MaxJtagClk",    "AdaptiveJtagPhaseShift",
    "DpType",         "UseQlk",        "QlkMode",        "ConnOption",      "UseExtReset",
    "ResetWaitTime",  "ChangeJtagClk", "ExecInitCmds",   "InvalidateCache", "ResetPulsLen"};

// Registers no items; they get their names and defaults in Declare.
CSetup::CSetup() : CSetupItemCollection(FALSE) {}

// The items are members and are destroyed before the base collection, so their pointers are taken
// out of it while they still exist.
CSetup::~CSetup() { RemoveAll(); }

// Starting from an empty collection lets Declare run again without registering an item twice. The
// BOOL argument has no effect.
void CSetup::Declare(BOOL) {
  RemoveAll();
  // The collection receives the member's address, so the items must stay where they are as long as
  // they are registered.
  auto add = [this](CSetupItemBase& item) { AddItem(&item); };
  // The qualified call selects the Init of CSetupItem<LONG>, which takes the numeric default,
  // whatever Init the item's own class declares. The other choice items below do the same.
  m_portType.CSetupItem<LONG>::Init(this, "PortType", JtagCortexPortDefault, 1, TRUE, FALSE);
  add(m_portType);
  m_commDevSel.Init(this, "CommDevSel", std::string(), 1, TRUE, FALSE);
  add(m_commDevSel);
  m_jtagViaPod.Init(this, "JtagViaPod", FALSE, 0, TRUE, FALSE);
  add(m_jtagViaPod);
  m_targetPort.Init(this, "TargetPort", std::string("Default"), 0, TRUE, FALSE);
  add(m_targetPort);
  // Derived from the port type and the TargetPort name: AfterLoad sets it again after each load,
  // so a loaded value does not last.
  m_targetPortId.Init(this, "TargetPortId", 0, 0, FALSE, FALSE);
  add(m_targetPortId);
  // Together the next four defaults describe a chain with a single TAP, number 0, and no
  // instruction-register bits on either side of it.
  m_jtagTapNumber.Init(this, "JtagTapNumber", 0, 0, TRUE, FALSE);
  add(m_jtagTapNumber);
  m_jtagNumOfTaps.Init(this, "JtagNumOfTaps", 1, 0, TRUE, FALSE);
  add(m_jtagNumOfTaps);
  m_jtagNumIrBefore.Init(this, "JtagNumIrBefore", 0, 0, TRUE, FALSE);
  add(m_jtagNumIrBefore);
  m_jtagNumIrAfter.Init(this, "JtagNumIrAfter", 0, 0, TRUE, FALSE);
  add(m_jtagNumIrAfter);
  m_maxJtagClk.Init(this, "MaxJtagClk", 1000, 1, TRUE, FALSE);
  add(m_maxJtagClk);
  m_adaptiveJtagPhaseShift.Init(this, "AdaptiveJtagPhaseShift", FALSE, 1, TRUE, FALSE);
  add(m_adaptiveJtagPhaseShift);
  m_dpType.CSetupItem<LONG>::Init(this, "DpType", JtagCortexDpJtag, 1, TRUE, FALSE);
  add(m_dpType);
  m_useQlk.Init(this, "UseQlk", FALSE, 1, TRUE, FALSE);
  add(m_useQlk);
  m_qlkMode.CSetupItem<LONG>::Init(this, "QlkMode", QlkIo2Pin, 1, TRUE, FALSE);
  add(m_qlkMode);
  m_connOption.CSetupItem<LONG>::Init(this, "ConnOption", ZEBTargConnDefault, 1, TRUE, FALSE);
  add(m_connOption);
  m_useExtReset.Init(this, "UseExtReset", TRUE, 1, TRUE, FALSE);
  add(m_useExtReset);
  m_resetWaitTime.Init(this, "ResetWaitTime", 500, 1, TRUE, FALSE);
  add(m_resetWaitTime);
  m_haltAfterReset.Init(this, "HaltAfterReset", FALSE, 1, TRUE, FALSE);
  add(m_haltAfterReset);
  m_changeJtagClk.Init(this, "ChangeJtagClk", 0xFFFFFFFF, 1, TRUE, FALSE);
  add(m_changeJtagClk);
  m_execInitCmds.Init(this, "ExecInitCmds", FALSE, 1, TRUE, FALSE);
  add(m_execInitCmds);
  m_invalidateCache.Init(this, "InvalidateCache", TRUE, 1, TRUE, FALSE);
  add(m_invalidateCache);
  m_resetPulsLen.Init(this, "ResetPulsLen", 10, 1, FALSE, FALSE);
  add(m_resetPulsLen);
  m_useTrstOnReset.Init(this, "UseTrstOnReset", FALSE, 1, FALSE, FALSE);
  add(m_useTrstOnReset);
  m_maxTry.Init(this, "MaxTry", 1, 1, FALSE, FALSE);
  add(m_maxTry);
  m_initScript.Init(this, "InitScript", 0, TRUE);
  add(m_initScript);
  m_simioAddr.Init(this, "SimioAddr", std::string("g_JtagSimioAccess"), 0, TRUE, FALSE);
  add(m_simioAddr);
  // This flag and the script after it form a pair, as do ExecOnHaltCmds and OnHaltScript: when the
  // script has commands, AfterLoad and Store also pass the flag through the script item.
  m_execOnStartCmds.Init(this, "ExecOnStartCmds", FALSE, 0, TRUE, FALSE);
  add(m_execOnStartCmds);
  m_onStartScript.Init(this, "OnStartScript", 0, TRUE);
  add(m_onStartScript);
  m_execOnHaltCmds.Init(this, "ExecOnHaltCmds", FALSE, 0, TRUE, FALSE);
  add(m_execOnHaltCmds);
  m_onHaltScript.Init(this, "OnHaltScript", 0, TRUE);
  add(m_onHaltScript);
  m_exceptionMask.Init(this, "ExceptionMask", 0, 0, TRUE, FALSE);
  add(m_exceptionMask);
  m_defUserStreamChannel.Init(this, "DefUserStreamChannel", 0, 0, TRUE, FALSE);
  add(m_defUserStreamChannel);
  m_ignoreReadErrorOnMaskedWrite.Init(this, "IgnoreReadErrorOnMaskedWrite", FALSE, 0, TRUE, FALSE);
  add(m_ignoreReadErrorOnMaskedWrite);
  m_useHwStartMode.Init(this, "UseHwStartMode", FALSE, 0, TRUE, FALSE);
  add(m_useHwStartMode);
  m_useSysRstRequest.Init(this, "UseSysRstRequest", FALSE, 0, TRUE, FALSE);
  add(m_useSysRstRequest);
  m_forceEndOfReset.Init(this, "ForceEndOfReset", FALSE, 1, TRUE, FALSE);
  add(m_forceEndOfReset);
  m_startupConfig.Init(this, "StartupConfig", TRUE, 0, TRUE, FALSE);
  add(m_startupConfig);
  m_startupCpsr.Init(this, "StartupCPSR", 0xD3, 0, TRUE, FALSE);
  add(m_startupCpsr);
  m_startupPc.Init(this, "StartupPC", 0, 0, TRUE, FALSE);
  add(m_startupPc);
  m_hwConWaitTime.Init(this, "HwConWaitTime", 0xFFFFFFFF, 1, FALSE, FALSE);
  add(m_hwConWaitTime);
  m_forceHaltDuringHar.Init(this, "ForceHaltDuringHar", FALSE, 1, TRUE, FALSE);
  add(m_forceHaltDuringHar);
  m_reconfigBmiForDebug.Init(this, "ReconfigBmiForDebug", FALSE, 1, TRUE, FALSE);
  add(m_reconfigBmiForDebug);
  m_reconfigBmiPinSet.Init(this, "ReconfigBmiPinSet", 0, 1, TRUE, FALSE);
  add(m_reconfigBmiPinSet);
  m_reconfigBmiClockRate.Init(this, "ReconfigBmiClockRate", 20, 1, FALSE, FALSE);
  add(m_reconfigBmiClockRate);
  m_clearRstStatusBeforeReset.Init(this, "ClearRstStatusBeforeReset", TRUE, 0, TRUE, FALSE);
  add(m_clearRstStatusBeforeReset);
  // The client library and LOMA under this system's module and program names.
  m_zanDllPath.Init(this, "ZanDllPath", std::string("zan_api.so"), 1, TRUE, FALSE);
  add(m_zanDllPath);
  m_zanHost.Init(this, "ZanHost", std::string(), 1, TRUE, FALSE);
  add(m_zanHost);
  m_zanTryStartSrv.Init(this, "ZanTryStartSrv", TRUE, 1, TRUE, FALSE);
  add(m_zanTryStartSrv);
  m_zanSrvPath.Init(this, "ZanSrvPath", std::string(kZanLomaServerPath), 1, TRUE, FALSE);
  add(m_zanSrvPath);
  m_zanStopSrv.Init(this, "ZanStopSrv", TRUE, 1, TRUE, FALSE);
  add(m_zanStopSrv);
  m_zanResetMode.Init(this, "ZanResetMode", 2, 1, TRUE, FALSE);
  add(m_zanResetMode);
  m_zanRemoveLogFile.Init(this, "ZanRemoveLogFile", FALSE, 1, TRUE, FALSE);
  add(m_zanRemoveLogFile);
  m_zanSrvSel.Init(this, "ZanSrvSel", -1, 1, TRUE, FALSE);
  add(m_zanSrvSel);
  m_zanPortType.Init(this, "ZanPortType", 0, 1, TRUE, FALSE);
  add(m_zanPortType);
  m_zanPortSel.Init(this, "ZanPortSel", 0, 1, TRUE, FALSE);
  add(m_zanPortSel);
  m_isUsedByTester.Init(this, "IsUsedByTester", FALSE, 0, FALSE, FALSE);
  add(m_isUsedByTester);
}

void CSetup::ClearChangedMask() { ResetChangedMask(); }

void CSetup::Reset() {
  // The command lists are emptied explicitly, in addition to the reset of the registered items.
  m_initScript.Clear();
  m_onStartScript.Clear();
  m_onHaltScript.Clear();
  CSetupItemCollection::Reset();
}

// Runs after the items are read, since each step here uses or replaces a loaded value.
void CSetup::AfterLoad(CZEBStorageWrapper& node) {
  // With an empty command list the flag keeps what the collection's own load left in it.
  if (m_onStartScript.GetInitCmdList().GetSize() > 0) m_onStartScript.LoadExecFlag(node, m_execOnStartCmds);
  if (m_onHaltScript.GetInitCmdList().GetSize() > 0) m_onHaltScript.LoadExecFlag(node, m_execOnHaltCmds);
  // Whatever port type was loaded is replaced by this one. It has to come before the lookup below,
  // which asks GetEffectivePortType for the table to search.
  m_portType.SetVariable(JtagCortexPortZan);
  const tagTargetPortStruct* port = FindTargetPort(GetEffectivePortType(), m_targetPort.GetItemValue().c_str());
  // An id of 0 stands for no matching port; it is also the item's default.
  m_targetPortId.SetVariable(port ? port->id : 0);
}

BOOL CSetup::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  const BOOL targbase = IsTargbaseStorage(node);
  // The scripts must know the kind of storage before the collection starts to read them.
  for (CInitScriptItem* script : {&m_initScript, &m_onStartScript, &m_onHaltScript}) script->SetTargbaseStorage(targbase);
  const BOOL all = CSetupItemCollection::Load(node, diag);
  // Done even when some items failed to load, so the derived values match whatever the items now
  // hold. The result still reports only the collection's own load.
  AfterLoad(node);
  return all;
}

// Takes the same steps as Load around the collection's LoadValue; a change to the preparation or
// to the follow-up belongs in both.
BOOL CSetup::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  const BOOL targbase = IsTargbaseStorage(node);
  for (CInitScriptItem* script : {&m_initScript, &m_onStartScript, &m_onHaltScript}) script->SetTargbaseStorage(targbase);
  const BOOL all = CSetupItemCollection::LoadValue(node, diag);
  AfterLoad(node);
  return all;
}

BOOL CSetup::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // A failure is remembered but does not stop the later steps, so as much as possible is written.
  BOOL all = CSetupItemCollection::Store(node, diag);
  // The flag is saved through the script only when there are commands, matching the condition in
  // AfterLoad.
  if (m_onStartScript.GetInitCmdList().GetSize() > 0 && !m_onStartScript.SaveExecFlag(node, m_execOnStartCmds))
    all = FALSE;
  if (m_onHaltScript.GetInitCmdList().GetSize() > 0 && !m_onHaltScript.SaveExecFlag(node, m_execOnHaltCmds))
    all = FALSE;
  // For a communication device, the general port type is replaced in storage by the name of the
  // specific kind found in CommDevSel. This follows the collection's store, which would otherwise
  // overwrite it. If the kind is unknown, the entry stays as the collection wrote it.
  if (m_portType.GetItemValue() == JtagCortexPortCommDev) {
    const tagPortTypeStruct* named = FindPortTypeByName(CommDevTypeOf(m_commDevSel.GetItemValue()).c_str());
    if (named) {
      try {
        if (!node.WriteString("PortType", named->name)) all = FALSE;
      } catch (const CZEBException&) {
        // A storage exception becomes a FALSE result, so the caller sees it like the other
        // failures of this step.
        all = FALSE;
      }
    }
  }
  return all;
}

BOOL CSetup::CopyFrom(const CSetup& other) {
  // The two strings are not registered items, so the collection's copy would miss them.
  m_strCoreType = other.m_strCoreType;
  m_strProtocol = other.m_strProtocol;
  // The cast selects the collection's overload; without it the call would be given a CSetup.
  return CSetupItemCollection::CopyFrom(static_cast<const CSetupItemCollection&>(other));
}

// Only JtagCortexPortCommDev is resolved further, to the kind named in CommDevSel. If that name is
// unknown, the general type itself is returned, so callers have to accept it as well.
LONG CSetup::GetEffectivePortType() const {
  const LONG type = m_portType.GetItemValue();
  if (type != JtagCortexPortCommDev) return type;
  const tagPortTypeStruct* named = FindPortTypeByName(CommDevTypeOf(m_commDevSel.GetItemValue()).c_str());
  return named ? named->value : type;
}

BOOL CSetup::SetPortTypeValue(LONG value) {
  // A value without a table entry is refused and the current port type stays.
  if (!FindPortType(value)) return FALSE;
  m_portType.SetItemValue(value);
  return TRUE;
}

void CSetup::ListTargetPorts(LONG portType, CTargetPortLister& lister) const {
  // The default type stands for the installed device, so its ports are listed instead.
  // FindTargetPort makes no such substitution and searches the default type's own table.
  const tagPortTypeStruct* entry = FindPortType(portType == JtagCortexPortDefault ? InstalledCommDevKind() : portType);
  if (!entry || !entry->targetPorts) return;
  // The table ends with an entry whose name is null; the same holds for the other port loops.
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port) lister.OnTargetPort(*port);
}

// An exact name, compared without case, wins wherever it is in the table. Otherwise the first
// entry called "Default" is returned: with the entries "Default" and "A", the name "a" gives "A",
// while "B" or a null name gives "Default". Null means that the type has no ports or that neither
// name was found.
const tagTargetPortStruct* CSetup::FindTargetPort(LONG portType, const char* name) const {
  const tagPortTypeStruct* entry = FindPortType(portType);
  if (!entry || !entry->targetPorts) return nullptr;
  const tagTargetPortStruct* fallback = nullptr;
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port) {
    if (name && platform::EqualsNoCase(port->name, name)) return port;
    if (!fallback && platform::EqualsNoCase(port->name, "Default")) fallback = port;
  }
  return fallback;
}

// Unlike the search by name this has no fallback: an id missing from the type's table gives null.
const tagTargetPortStruct* CSetup::FindTargetPortById(LONG portType, DWORD id) const {
  const tagPortTypeStruct* entry = FindPortType(portType);
  if (!entry || !entry->targetPorts) return nullptr;
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port)
    if (port->id == id) return port;
  return nullptr;
}

DWORD CSetup::GetCurrentTargetPortId() const {
  const std::string& name = m_targetPort.GetItemValue();
  if (const tagTargetPortStruct* port = FindTargetPort(GetEffectivePortType(), name.c_str())) return port->id;
  // Reached only when the effective type has no port table, or a table with neither this name nor
  // "Default", because FindTargetPort already falls back by itself.
  if (const tagTargetPortStruct* port = FindTargetPort(JtagCortexPortDefault, name.c_str())) return port->id;
  return 0;
}

void CSetup::ListClocks(LONG portType, CPortTypeMaxJtagCLkLister& lister) const {
  const LONG kind = portType == JtagCortexPortDefault ? InstalledCommDevKind() : portType;
  const tagPortTypeStruct* entry = FindPortType(kind);
  // The lister is given the resolved kind, so a request for the default type reports the installed
  // device's kind. A type without a clock list causes no callback.
  if (entry && entry->clocks) lister.OnClockList(kind, entry->clocks);
}

const tagPortTypeStruct* CSetup::PortTypeOfConfig(const std::string& config) const {
  const tagPortTypeStruct* named = FindPortTypeByName(CommDevTypeOf(config).c_str());
  // The port type table must contain JtagCortexPortDefault, because the two methods below use the
  // result without a null check.
  return named ? named : FindPortType(JtagCortexPortDefault);
}

void CSetup::ListClocksOfConfig(const std::string& config, CPortTypeMaxJtagCLkLister& lister) const {
  ListClocks(PortTypeOfConfig(config)->value, lister);
}

void CSetup::ListTargetPortsOfConfig(const std::string& config, CTargetPortLister& lister) const {
  ListTargetPorts(PortTypeOfConfig(config)->value, lister);
}

void CSetup::ListConnOptions(CConnOptionLister& lister) const {
  // The option table also ends with a null name, so a new option goes before that entry.
  for (const tagConnOption* option = g_connOptions; option->name; ++option)
    lister.OnConnOption(option->value, option->description);
}

// ---------------------------------------------------------------- CInfo

CInfo::CInfo() : CSetupItemCollection(FALSE) {
  // These four helpers initialise an item and register it at once, so an item cannot be set up and
  // then forgotten in the collection. Each covers one kind of item; text items start empty and
  // choices start at 0.
  auto text = [this](CSetupItem_CString& item, const char* name) {
    item.Init(this, name, std::string(), 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto number = [this](CSetupItemNumber& item, const char* name, DWORD initial) {
    item.Init(this, name, initial, 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto flag = [this](CSetupItem_BOOL& item, const char* name, BOOL initial) {
    item.Init(this, name, initial, 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto choice = [this](CEnumSetupItemBase& item, const char* name) {
    item.CSetupItem<LONG>::Init(this, name, 0, 0, TRUE, FALSE);
    AddItem(&item);
  };
  text(m_fullCoreName, "FullCoreName");
  number(m_extClock, "ExtClock", 0);
  number(m_intClock, "IntClock", 0);
  number(m_sysClock, "SysClock", 0);
  flag(m_bigEndian, "BigEndian", FALSE);
  flag(m_canSimio, "CanSimio", FALSE);
  flag(m_canSecureDebug, "CanSecureDebug", FALSE);
  flag(m_canSecureTrace, "CanSecureTrace", FALSE);
  number(m_numOfSimioChannels, "NumOfSimioChannels", 0);
  number(m_lastDataFaultAddr, "LastDataFaultAddr", 0);
  number(m_lastInstructionFaultAddr, "LastInstructionFaultAddr", 0);
  number(m_lastWatchFaultAddr, "LastWatchFaultAddr", 0);
  flag(m_isMaster, "IsMaster", TRUE);
  text(m_masterCoreName, "MasterCoreName");
  flag(m_isMasterEnabled, "IsMasterEnabled", TRUE);
  flag(m_isSlave, "IsSlave", FALSE);
  flag(m_testModeSupport, "TestModeSupport", FALSE);
  number(m_detectAbmModeType, "DetectAbmModeType", 0);
  number(m_abmModeDetected, "AbmModeDetected", 0);
  // The name is also the label that Visit prints, which is why some names are whole phrases.
  number(m_etmBase, "ETM base address", 0);
  number(m_etbBase, "ETB base address", 0);
  number(m_tpiuBase, "TPIU base address", 0);
  static const char* const kCti[4] = {"CTI1 base address", "CTI2 base address", "CTI3 base address",
                                      "CTI4 base address"};
  // The index is one less than the number in the name: m_ctiBase[0] is "CTI1 base address".
  for (int i = 0; i < 4; ++i) number(m_ctiBase[i], kCti[i], 0);
  number(m_traceFunnelBase, "TraceFunnel base address", 0);
  number(m_iceCrusherAddr, "ICE Crusher address", 0);
  // The position in this table gives each m_cacheTlb element its meaning: index 4 is the data
  // cache size and index 8 the instruction cache size. Reordering the names without the code that
  // uses the indices would mix up the values.
  static const char* const kCacheTlb[12] = {
      "Data TLB size on target", "Instruction TLB size on target", "Number of data TLB entries",
      "Number of instruction TLB entries", "Data cache size", "Data cache ways", "Data cache sets",
      "Data cache entry size", "Instruction cache size", "Instruction cache ways", "Instruction cache sets",
      "Instruction cache entry size"};
  for (int i = 0; i < 12; ++i) number(m_cacheTlb[i], kCacheTlb[i], 0);
  // The nonzero defaults from here on apply until a value for the actual target is set.
  number(m_numOfBcr, "NumOfBcr", 6);
  number(m_numOfWcr, "NumOfWcr", 2);
  number(m_contextMask, "ContextMask", 0x30);
  number(m_numOfFpb, "NumOfFpb", 8);
  number(m_numOfLiteral, "NumOfLiteral", 2);
  number(m_numOfDwt, "NumOfDwt", 4);
  number(m_executeOpcodeAddr, "ExecuteOpcodeAddr", 0x20000000);
  number(m_romTableAddr, "RomTableAddr", 0xFFFFFFFF);
  flag(m_hasIcePick, "HasIcePick", FALSE);
  number(m_icePickTapNum, "IcePickTapNum", 0);
  number(m_vglBaseAddr, "VglBaseAddr", 0);
  flag(m_hasCJtag, "HasCJtag", FALSE);
  flag(m_hasXwp, "HasXwp", FALSE);
  number(m_isTestChip, "IsTestChip", 0);
  flag(m_hasDebugAhb, "HasDebugAhb", TRUE);
  number(m_coreNumber, "Core Number", 0);
  // As in the setup's own chain items, the defaults mean one TAP, number 0, with no bits around
  // it.
  number(m_chipJtagTapNumber, "ChipJtagTapNumber", 0);
  number(m_chipJtagNumOfTaps, "ChipJtagNumOfTaps", 1);
  number(m_chipJtagNumIrBefore, "ChipJtagNumIrBefore", 0);
  number(m_chipJtagNumIrAfter, "ChipJtagNumIrAfter", 0);
  choice(m_systemInitType, "System init type");
  choice(m_cortexProcessorType, "Cortex processor type");
  flag(m_hasQlk, "HasQlk", FALSE);
  flag(m_hasWideQlkTest, "HasWideQlkTest", FALSE);
  flag(m_hasWideQlk, "HasWideQlk", FALSE);
  choice(m_multiCoreMode, "Cortex MultiCoreRunControl mode");
  flag(m_inactiveAfterReset, "InactiveAfterReset", FALSE);
  number(m_numOfActiveCores, "NumOfActiveCores", 0);
}

// As in CSetup, the member items leave the collection before they are destroyed.
CInfo::~CInfo() { RemoveAll(); }

// Each mode needs everything the one before it needs, plus one more flag. A security module core
// with HasQlk and HasWideQlkTest but without HasWideQlk offers QlkIo2Pin and QlkIoQlk2T, but not
// QlkIoQlk2. Without HasQlk, or on another core, no mode is available.
BOOL CInfo::IsQlkModeAvailable(LONG mode) const {
  const BOOL base = IsSecurityModuleCore() && m_hasQlk.GetItemValue();
  switch (mode) {
    case QlkIo2Pin: return base;
    case QlkIoQlk2T: return base && m_hasWideQlkTest.GetItemValue();
    case QlkIoQlk2: return base && m_hasWideQlkTest.GetItemValue() && m_hasWideQlk.GetItemValue();
    default: return FALSE;
  }
}

void CInfo::DumpTo(CZEBStdioFileWrapper& file) {
  // The file is passed to Visit through this member because Visit receives only the item. It is
  // set just for the duration of the walk, so the caller keeps ownership of the file.
  m_pDumpFile = &file;
  Accept(*this);
  m_pDumpFile = nullptr;
}

void CInfo::Visit(CSetupItemBase& item) {
  // Outside DumpTo there is no file, and a visit does nothing.
  if (!m_pDumpFile) return;
  std::string text;
  // An item that cannot be shown as text gets no line, not even its name.
  if (!item.Format(text)) return;
  try {
    m_pDumpFile->WriteString(platform::Format("  %s:  %s\n", item.GetName(), text.c_str()).c_str());
  } catch (...) {
    // a line that cannot be written is skipped
  }
}
