/*
 * Keeps the stored settings of a Zircel debug target and the collected facts about its core as
 * keyed items in two collections, and resolves port, reset mode and clock choices from them. The
 * settings object lists its member items once the generation and kind of core are known. Loading
 * then fills them from storage and corrects values that depend on one another, and storing writes
 * them back with a few entries rewritten. The facts object lists its items on construction, and
 * its core generation number decides which reset modes the settings object offers or accepts. Port
 * queries share one path that first resolves a communication device selection to the port type it
 * names. The init command list parser adds alternative register spellings.
 */
#include "targintf/zircel2/Setup.h"

#include <span>
#include <type_traits>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBTargetWrappers.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CInitCmdList

BOOL CInitCmdList::IsCmdSupported(DWORD id) const { return id == kSet || id == kCopy || id == kWait; }

// The token goes to the base parser as written, and an alias is tried only after that fails, so a
// name the base already knows is never redirected. Aliases apply to register names alone: a failed
// number or a null token ends here with FALSE.
BOOL CInitCmdList::ParseArg(const char* token, BOOL registerName, DWORD& value) const {
  if (CZEBTargInitCmdList::ParseArg(token, registerName, value)) return TRUE;
  if (!registerName || !token) return FALSE;
  // Older scripts spell the external bus unit's address select registers with an "R".
  static const char* const kZrEbuAliases[][2] = {{"EBU_ADDRSEL0", "EBU_ADDSEL0"},
                                                 {"EBU_ADDRSEL1", "EBU_ADDSEL1"},
                                                 {"EBU_ADDRSEL2", "EBU_ADDSEL2"},
                                                 {"EBU_ADDRSEL3", "EBU_ADDSEL3"}};
  // The alias replaces the whole token, ignoring case, and the base parser then supplies the
  // value: "ebu_addrsel1" is looked up as "EBU_ADDSEL1". If the base does not know the replacement
  // either, its FALSE is the result.
  for (const auto& alias : kZrEbuAliases)
    if (platform::EqualsNoCase(token, alias[0])) return CZEBTargInitCmdList::ParseArg(alias[1], TRUE, value);
  return FALSE;
}

// ---------------------------------------------------------------- CSetup

namespace {

// The JTAG clocks of the device access port type, in kHz.
struct ZrJtagClock {
  unsigned kHz;
  const char* text;
};
// The number is what a lister receives as the clock value and the text is only its label, so the
// two must agree in each row. The rows are reported in this order.
const ZrJtagClock kZrJtagClocks[] = {
    {1000, "1 MHz"}, {2000, "2 MHz"}, {5000, "5 MHz"}, {10000, "10 MHz"}, {20000, "20 MHz"}};

// Every property of the new map is in the old one with an equal value (any case), and both have
// as many.
bool SameCommDevProperties(const CMyCommDevPropMap& before, const CMyCommDevPropMap& after) {
  // The walk below visits only the new map, so a property that was dropped would go unnoticed
  // without this check. With old {a=1, b=2} and new {a=1}, every new entry matches, yet the sizes
  // 2 and 1 show the change.
  if (before.Size() != after.Size()) return false;
  bool same = true;
  // The flag only ever goes from true to false, so one mismatch decides the result whatever
  // entries follow it.
  after.Walk([&](const std::string& name, const std::string& value) {
    std::string old;
    if (!before.Get(name, &old) || !platform::EqualsNoCase(old.c_str(), value.c_str())) same = false;
  });
  return same;
}

}  // namespace

// The first generation has a single item list, so it can be declared at once. For the second, the
// list depends on whether the core is the master, so it stays empty here until DeclareItems is
// called.
CSetup::CSetup(ZircelGeneration generation)
    : CSetupItemCollection(FALSE),
      m_qlkMode(generation),
      m_connOption(generation),
      m_resetMode(generation),
      m_generation(generation) {
  if (m_generation == ZircelGen1) Declare(TRUE);
}

// The list holds the addresses of member items, and members are destroyed before the base class.
// It is emptied here so that the base never holds pointers to dead items.
CSetup::~CSetup() { RemoveAll(); }

// An item that is not declared is still initialised, with no owner and outside the list. Code may
// therefore read any bound item on either generation and gets its initial value, for example TRUE
// from the JTAG id check on the first generation, where that key is not listed.
template <class Item, class T>
void CSetup::Bind(Item& item, bool declare, const char* key, const T& initial, WORD changeClass, BOOL stored) {
  item.Init(declare ? this : nullptr, key, initial, changeClass, stored, FALSE);
  // The test is made at compile time, so item types not derived from the BOOL item need no such
  // method.
  if constexpr (std::is_base_of_v<CSetupItem_BOOL, Item>) item.SetVariantAsI4(TRUE);
  if (declare) AddItem(&item);
}

// Unlike Bind, this leaves an undeclared script item untouched: it gets neither a key nor a mode.
void CSetup::BindScript(CInitScriptItem& item, bool declare, const char* key, WORD changeClass,
                        const char* cmdListKey) {
  if (!declare) return;
  item.Init(this, key, changeClass, TRUE);
  // Scripts start in command list mode. Load sets the mode again to suit the storage it reads.
  item.SetScriptMode(key, TRUE, cmdListKey);
  AddItem(&item);
}

// The caller's flag counts only for the second generation; a first generation core is always
// treated as the master.
void CSetup::DeclareItems(BOOL isMaster) { Declare(m_generation == ZircelGen1 ? TRUE : isMaster); }

// One list for both generations and both kinds of core: `all` is declared by every set, the
// others by the set they name. The first generation has no other cores.
void CSetup::Declare(BOOL isMaster) {
  // Declaring may happen more than once, so the old list goes first; otherwise the same members
  // would be listed twice. Every value bound below also returns to its initial value, so a load
  // has to come after this call, not before it.
  RemoveAll();
  const bool g1 = m_generation == ZircelGen1;
  const bool g2 = !g1;
  const bool master = isMaster || g1;
  const bool all = true;
  const bool g2master = g2 && master;
  const bool g2all = g2;
  const std::string none;

  // Enumerations bind through their typed base.
  auto choice = [&](CEnumSetupItemBase& item, bool declare, const char* key, LONG initial, WORD changeClass) {
    // The qualified call selects the LONG item's Init explicitly, whatever Init the enumeration
    // types have themselves. Choices are always bound as stored.
    item.CSetupItem<LONG>::Init(declare ? this : nullptr, key, initial, changeClass, TRUE, FALSE);
    if (declare) AddItem(&item);
  };
  // Items join the list in the order of these calls. The number after the initial value is the
  // change class and the last flag tells whether the item is stored.
  choice(m_portType, all, "PortType", ZrQvyPortDefault, 1);
  Bind(m_commDevSel, all, "CommDevSel", none, 1, TRUE);
  // Only a master starts with a named port; another core starts with an empty name.
  Bind(m_targetPort, all, "TargetPort", std::string(master ? "Default" : ""), 0, TRUE);
  Bind(m_targetPortId, all, "TargetPortId", DWORD{0}, 0, FALSE);
  Bind(m_zanIsDefault, all, "ZanIsDefault", FALSE, 0, FALSE);
  // The value is in kHz, so the initial clock is 10 MHz.
  Bind(m_maxJtagClk, all, "MaxJtagClk", DWORD{10000}, 1, TRUE);
  Bind(m_checkJtagId, g2all, "CheckJtagId", TRUE, 1, TRUE);
  Bind(m_scanJtag, all, "ScanJTAG", FALSE, 1, TRUE);
  Bind(m_prav1ViaPod, all, "Prav1ViaPod", FALSE, 1, TRUE);
  Bind(m_etksArbiterMode, all, "EtksArbiterMode", 0, 1, FALSE);
  Bind(m_refreshJtag, all, "RefreshJtag", FALSE, 1, TRUE);
  Bind(m_refreshHarr, all, "RefreshHarr", FALSE, 1, TRUE);
  Bind(m_reenablePrav, g2all, "ReenablePrav", TRUE, 1, TRUE);
  Bind(m_reduceJtagClock, all, "ReduceJtagClock", FALSE, 1, TRUE);
  Bind(m_useQlk, all, "UseQlk", FALSE, 1, TRUE);
  choice(m_qlkMode, all, "QlkMode", QlkIo2Pin, 1);
  // Declared as stored, never saved.
  Bind(m_jtagMuxPort, all, "JtagMuxPort", -1, 1, FALSE);
  Bind(m_useNewJtagEngine, all, "UseNewJtagEngine", g1 ? FALSE : TRUE, 1, FALSE);
  choice(m_connOption, all, "ConnOption", ZEBTargConnDefault, 1);
  Bind(m_resetWaitTime, all, "ResetWaitTime", DWORD{500}, 1, TRUE);
  choice(m_resetMode, all, "ResetMode", ResetModeDefault, 1);
  Bind(m_diswdtOnReset, all, "DiswdtOnReset", FALSE, 1, TRUE);
  Bind(m_setPllOnReset, all, "SetPllOnReset", DWORD{0}, 1, TRUE);
  Bind(m_setPllOnReset2, all, "SetPllOnReset2", DWORD{0}, 1, TRUE);
  // The one key that only a second generation core other than the master declares.
  Bind(m_improvedInactiveAfterResetDetection, g2 && !master, "ImprovedInactiveAfterResetDetection", TRUE, 0, FALSE);
  Bind(m_execInitCmds, master, "ExecInitCmds", TRUE, 1, TRUE);
  BindScript(m_initScript, master, "InitScript", 1, "");
  Bind(m_failOnResetMalfunction, master, "FailOnResetMalfunction", FALSE, 1, TRUE);
  Bind(m_resetPulseLen, master, "ResetPulseLen", DWORD{10}, 1, TRUE);
  Bind(m_addResetDelay, master, "AddResetDelay", DWORD{0}, 1, TRUE);
  Bind(m_useTrstOnReset, master, "UseTrstOnReset", FALSE, 1, FALSE);
  Bind(m_execEmemInitOnReset, g2master, "ExecEmemInitOnReset", DWORD{0}, 0, FALSE);
  Bind(m_maxTry, all, "MaxTry", DWORD{1}, 1, TRUE);
  Bind(m_useTranslateAddr, g2all, "UseTranslateAddr", TRUE, 2, TRUE);
  Bind(m_downloadToAllRams, g2all, "DownloadToAllRams", FALSE, 0, TRUE);
  Bind(m_haltAfterReset, all, "HaltAfterReset", FALSE, 2, TRUE);
  Bind(m_simioAddr, all, "SimioAddr", std::string("g_JtagSimioAccess"), 2, TRUE);
  Bind(m_useStmForPtm, all, "UseStmForPtm", 1, 2, TRUE);
  Bind(m_execOnStartCmds, all, "ExecOnStartCmds", FALSE, 2, TRUE);
  BindScript(m_onStartScript, all, "OnStartScript", 2, "OnStart");
  Bind(m_execOnHaltCmds, all, "ExecOnHaltCmds", FALSE, 2, TRUE);
  BindScript(m_onHaltScript, all, "OnHaltScript", 2, "OnHalt");
  Bind(m_useTriggerToBreak, all, "UseTriggerToBreak", TRUE, 2, TRUE);
  Bind(m_useIoinfoHalt, all, "UseIoinfoHalt", g1 ? FALSE : TRUE, 2, TRUE);
  Bind(m_useOstateStable, all, "UseOstateStable", g1 ? FALSE : TRUE, 2, TRUE);
  Bind(m_allowJtagResetWhileRunning, all, "AllowJtagResetWhileRunning", TRUE, 2, TRUE);
  Bind(m_maxAccRetry, all, "MaxAccRetry", DWORD{1}, 2, TRUE);
  // The initial delay is 100 on the first generation and 10 on the second; the braces need an
  // unsigned value, hence the suffixes.
  Bind(m_accRetryDelay, all, "AccRetryDelay", DWORD{g1 ? 100u : 10u}, 2, TRUE);
  Bind(m_defPravReserved, all, "DefPravReserved", none, 0, FALSE);
  Bind(m_useRestartWhileRunningHandling, g2all, "UseRestartWhileRunningHandling", FALSE, 0, FALSE);
  // Another core lacks these three and keeps them FALSE.
  Bind(m_debugResetOnDisconnect, g2master, "DebugResetOnDisconnect", FALSE, 0, TRUE);
  Bind(m_ignoreEmemAccessErrors, g2all, "IgnoreEmemAccessErrors", FALSE, 0, FALSE);
  Bind(m_remapEmemAccess, g2all, "RemapEmemAccess", FALSE, 0, FALSE);
  Bind(m_enableAutomaticHsmStart, g2master, "EnableAutomaticHsmStart", FALSE, 0, FALSE);
  Bind(m_enableAutomaticHsmRunControl, g2master, "EnableAutomaticHsmRunControl", FALSE, 0, FALSE);
  Bind(m_ivIcacheOnHalt, g2all, "IvIcacheOnHalt", TRUE, 2, TRUE);
  Bind(m_ivPlbOnHalt, g2all, "IvPlbOnHalt", TRUE, 2, TRUE);
  Bind(m_suspendSlaveCores, g2all, "SuspendSlaveCores", FALSE, 0, TRUE);
  // The key is common to both generations but its change class is not: 2 on the first, 0 on the
  // second.
  Bind(m_filterMemAcc, all, "FilterMemAcc", TRUE, g1 ? 2 : 0, TRUE);
  // The first generation's own keys, before the device access settings.
  Bind(m_handleFlashBug, g1, "HandleFlashBug", FALSE, 1, TRUE);
  Bind(m_handleEdBootBug, g1, "HandleEdBootBug", FALSE, 1, TRUE);
  Bind(m_edBootBugChangePc, g1, "EdBootBugChangePc", DWORD{0xD4000000}, 1, TRUE);
  Bind(m_handleAbmHeader, g1, "HandleAbmHeader", FALSE, 1, TRUE);
  Bind(m_useExtAbmHeader, g1, "UseExtAbmHeader", FALSE, 1, TRUE);
  Bind(m_handleBromZr002Bug, g1, "HandleBromZr002Bug", FALSE, 1, TRUE);
  Bind(m_waitForStartOfBootCode, g1, "WaitForStartOfBootCode", FALSE, 1, FALSE);
  Bind(m_handleEbuInitBug, g1, "HandleEbuInitBug", FALSE, 1, TRUE);
  Bind(m_velkoDAddrTrans, g1, "VelkoDAddrTrans", FALSE, 2, TRUE);
  Bind(m_alwaysSetSusp, g1, "AlwaysSetSusp", FALSE, 2, TRUE);
  Bind(m_suspStmOnHalt, g1, "SuspSTMOnHalt", FALSE, 2, TRUE);
  Bind(m_handleSwBrpCacheBug, g1, "HandleSwBrpCacheBug", FALSE, 2, TRUE);
  Bind(m_pxrosHrSupport, g1, "PxrosHrSupport", FALSE, 2, FALSE);
  Bind(m_useAllProtRegSets, g1, "UseAllProtRegSets", FALSE, 2, FALSE);
  Bind(m_handlePravZr028Bug, g1, "HandlePravZr028Bug", FALSE, 2, TRUE);
  Bind(m_suspendPvxWhileHalted, g1, "SuspendPvxWhileHalted", FALSE, 0, TRUE);
  // The device access settings: the client library and LOMA under this system's names.
  Bind(m_zanDllPath, master, "ZanDllPath", std::string("zan_api.so"), 1, TRUE);
  Bind(m_zanHost, master, "ZanHost", none, 1, TRUE);
  Bind(m_zanTryStartSrv, master, "ZanTryStartSrv", TRUE, 1, TRUE);
  Bind(m_zanSrvPath, master, "ZanSrvPath", std::string(kZanLomaServerPath), 1, TRUE);
  Bind(m_zanStopSrv, master, "ZanStopSrv", TRUE, 1, TRUE);
  Bind(m_zanResetHelperBreakAddr, master, "ZanResetHelperBreakAddr", std::string("main"), 1, TRUE);
  Bind(m_zanResetMode, master, "ZanResetMode", 2, 1, TRUE);
  Bind(m_zanRemoveLogFile, master, "ZanRemoveLogFile", FALSE, 1, TRUE);
  Bind(m_zanForwardSerNum, master, "ZanForwardSerNum", FALSE, 1, TRUE);
  Bind(m_zanSrvSel, master, "ZanSrvSel", -1, 1, TRUE);
  Bind(m_zanPortType, master, "ZanPortType", 0, 1, TRUE);
  Bind(m_zanPortSel, master, "ZanPortSel", 0, 1, TRUE);
}

// The order matters: the script modes are set before the items are read, and the corrections come
// after, since reading would overwrite them. The result is that of reading the items; the later
// steps do not alter it.
BOOL CSetup::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // A target database keeps the scripts as command lists, a workspace as text.
  const BOOL cmdLists = IsTargbaseStorage(node);
  // Each script's own name and command list key are handed back to it, so only the mode changes.
  for (CInitScriptItem* script : {&m_initScript, &m_onStartScript, &m_onHaltScript}) {
    script->SetScriptMode(script->GetScriptName().c_str(), cmdLists, script->GetCmdListKey().c_str());
    script->SetTargbaseStorage(cmdLists);
  }
  const BOOL all = CSetupItemCollection::LoadValue(node, diag);
  if (cmdLists) {
    // In a target database Store keeps these flags inside the scripts' keys and removes the
    // separate entries, so the general load above cannot supply them.
    m_onStartScript.LoadExecFlag(node, m_execOnStartCmds);
    m_onHaltScript.LoadExecFlag(node, m_execOnHaltCmds);
  }
  // A small clock was stored in MHz.
  if (m_maxJtagClk.GetItemValue() < 50) m_maxJtagClk.SetItemValue(m_maxJtagClk.GetItemValue() * 1000);
  // Every core reaches its probe through the device access server.
  m_portType.SetItemValue(ZrQvyPortZan);
  const tagTargetPortStruct* port =
      FindTargetPort(GetEffectivePortType(m_portType.GetItemValue()), m_targetPort.GetItemValue().c_str());
  // The id is not a stored item; it is derived from the stored port name. If the name is unknown
  // for this port type, the id keeps the value it had.
  if (port) m_targetPortId.SetItemValue(port->id);
  std::string portTypeDefault;
  try {
    node.ReadString("PortTypeDefault", portTypeDefault, nullptr);
  } catch (const CZEBException&) {
    // A failed read counts as an absent entry, so the default flag keeps its value and the load
    // goes on.
    portTypeDefault.clear();
  }
  if (!portTypeDefault.empty() && platform::EqualsNoCase(portTypeDefault.c_str(), "ZAN"))
    m_zanIsDefault.SetItemValue(TRUE);
  return all;
}

// The items are written first, because the steps after that replace or remove entries the general
// store has just made. If that first write fails, nothing further is touched.
BOOL CSetup::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  if (!CSetupItemCollection::Store(node, diag)) return FALSE;
  try {
    // In a target database the exec flags live only inside the scripts' keys.
    const std::pair<CInitScriptItem*, CSetupItem_BOOL*> flags[] = {{&m_onStartScript, &m_execOnStartCmds},
                                                                   {&m_onHaltScript, &m_execOnHaltCmds}};
    for (const auto& [script, flag] : flags) {
      // A script kept as text leaves its flag as an ordinary entry, and a flag without a name has
      // no entry to move.
      if (!script->IsCmdListMode() || !*flag->GetName()) continue;
      // The flag is saved into the script's key before its separate entry is removed, so a failure
      // in the save leaves the separate entry in place.
      script->SaveExecFlag(node, *flag);
      node.RemoveEntry(flag->GetName());
    }
    // For these port types the entry is overwritten with the name of the type found in the device
    // selection. If the selection names no type, or an unknown one, the entry stays as the general
    // store wrote it.
    if (m_portType.GetItemValue() >= ZrQvyPortCommDev) {
      CMyCommDevPropMap props;
      props.Parse(m_commDevSel.GetItemValue());
      std::string type;
      if (props.GetType(type))
        if (const tagPortTypeStruct* named = FindPortType(type.c_str())) node.WriteString("PortType", named->name);
    }
  } catch (const CZEBException&) {
  }
  return TRUE;
}

// The change mark is not an item, so the collection's copy does not carry it and it is copied by
// hand.
BOOL CSetup::CopyFrom(const CSetup& other) {
  m_bCommDevSelChanged = other.m_bCommDevSelChanged;
  return CSetupItemCollection::CopyFrom(static_cast<const CSetupItemCollection&>(other));
}

// The old selection has to be parsed before the item is overwritten. The mark compares only with
// the selection just replaced, so setting the same text twice clears it again. Differences in the
// case of a value do not count as a change, and null is treated as an empty selection.
void CSetup::SetCommDevSel(const char* text) {
  CMyCommDevPropMap before, after;
  before.Parse(m_commDevSel.GetItemValue());
  after.Parse(text ? text : "");
  m_commDevSel.SetItemValue(text ? text : "");
  m_bCommDevSelChanged = SameCommDevProperties(before, after) ? FALSE : TRUE;
}

// Init receives the item's present owner, key, class and flags again, so only the text is lost.
void CSetup::ClearHostName() {
  // Value and working copy, without telling the owner.
  m_zanHost.Init(m_zanHost.GetOwner(), m_zanHost.GetName(), std::string(), m_zanHost.GetId(), m_zanHost.IsStored(),
                 m_zanHost.IsOwned());
}

// A communication device is only an indirection: the real type stands in the selection text. When
// the selection yields 0, the communication device type itself is returned, so callers must be
// ready to get it back.
int CSetup::GetEffectivePortType(int portType) const {
  if (portType != ZrQvyPortCommDev) return portType;
  CMyCommDevPropMap props;
  props.Parse(m_commDevSel.GetItemValue());
  const int named = props.GetPortTypeId();
  return named ? named : portType;
}

// The id is looked up afresh from the port name, not read from the id item. A name unknown to the
// effective port type is tried under the default type, and 0 means that neither knows it.
DWORD CSetup::GetTargetPortId() const {
  const char* name = m_targetPort.GetItemValue().c_str();
  if (const tagTargetPortStruct* port = FindTargetPort(GetEffectivePortType(m_portType.GetItemValue()), name))
    return port->id;
  if (const tagTargetPortStruct* port = FindTargetPort(ZrQvyPortDefault, name)) return port->id;
  return 0;
}

// A known id sets both id and name, which keeps the pair in step. For an unknown id the id item is
// cleared, and the outcome then depends on the id: 0 selects "Default" and succeeds, while any
// other value returns FALSE and leaves the name as it was.
BOOL CSetup::SetTargetPortById(DWORD id) {
  if (const tagTargetPortStruct* port = FindTargetPortById(GetEffectivePortType(m_portType.GetItemValue()), id)) {
    m_targetPortId.SetItemValue(id);
    m_targetPort.SetItemValue(port->name);
    return TRUE;
  }
  m_targetPortId.SetItemValue(0);
  if (id != 0) return FALSE;
  m_targetPort.SetItemValue("Default");
  return TRUE;
}

// An unknown id leaves the present port type in place.
BOOL CSetup::SetPortTypeIfKnown(int id) {
  if (!FindPortTypeById(id)) return FALSE;
  m_portType.SetItemValue(id);
  return TRUE;
}

void CSetup::ListConnOptions(CConnOptionLister* lister) const {
  if (!lister) return;
  // The table has no separate count; the first null entry ends it.
  for (int i = 0; const tagConnOption* option = m_connOption.GetEntry(i); ++i)
    lister->OnConnOption(option->value, option->description, option->flag);
}

// The result is the number of modes reported. A null lister is allowed, so a caller can count
// first.
int CSetup::ListResetModes(CResetModeLister* lister, const CInfo& info) const {
  static const int kZrGen6Modes[] = {ResetModeDefault, ResetModeSystem, ResetModeApplication, ResetModeBlock};
  static const int kZrGen3Modes[] = {ResetModeDefault, ResetModeSystem};
  static const int kZrGen45Modes[] = {ResetModeDefault, ResetModeSoftware, ResetModeApplication};
  const int core = info.GetCoreGeneration();
  // The span stays empty unless generation and core number match a case below. A first generation
  // core numbered 1 or 2, for instance, gets no modes and the result is 0.
  std::span<const int> modes;
  if (m_generation == ZircelGen2 && core == 6)
    modes = kZrGen6Modes;
  else if (m_generation == ZircelGen1 && core == 3)
    modes = kZrGen3Modes;
  else if (m_generation == ZircelGen1 && (core == 4 || core == 5))
    modes = kZrGen45Modes;
  int listed = 0;
  for (int id : modes) {
    const tagResetModeStruct* mode = FindResetMode(id, m_generation);
    // A mode without a description for this generation is left out of both the report and the
    // count.
    if (!mode) continue;
    if (lister) lister->OnResetMode(id, mode->description);
    ++listed;
  }
  return listed;
}

// TRUE means the setting was left alone, FALSE that it was replaced by the default mode. Cores
// other than number 6 are not checked. The accepted cases are the same four that ListResetModes
// offers for core 6, so a mode added to one place belongs in the other too.
BOOL CSetup::ValidateResetMode(const CInfo& info) {
  if (info.GetCoreGeneration() != 6) return TRUE;
  switch (m_resetMode.GetItemValue()) {
    case ResetModeDefault:
    case ResetModeSystem:
    case ResetModeApplication:
    case ResetModeBlock:
      return TRUE;
    default:
      m_resetMode.SetItemValue(ResetModeDefault);
      return FALSE;
  }
}

void CSetup::ListJtagClocks(int portType, CJtagClkListerClient* lister) const {
  // Clocks are known only for the device access port type; for any other type the lister is not
  // called.
  if (!lister || portType != ZrQvyPortZan) return;
  for (const ZrJtagClock& clock : kZrJtagClocks) lister->OnJtagClock(clock.kHz, clock.text);
}

// The selection is the caller's text, not the stored one, so clocks can be listed for a choice
// that has not been applied yet. It is parsed only for the communication device type; other types
// pass straight through.
void CSetup::ListJtagClocksForSelection(int portType, const char* selection, CJtagClkListerClient* lister) const {
  if (portType == ZrQvyPortCommDev) {
    CMyCommDevPropMap props;
    props.Parse(selection ? selection : "");
    portType = props.GetPortTypeId();
  }
  ListJtagClocks(portType, lister);
}

// As with the clocks, the port type comes from the text passed in, and the stored selection plays
// no part. Null is parsed as empty text.
void CSetup::ListTargetPortsForSelection(const char* selection, CTargetPortLister* lister) const {
  CMyCommDevPropMap props;
  props.Parse(selection ? selection : "");
  ListTargetPorts(props.GetPortTypeId(), lister);
}

// ---------------------------------------------------------------- CInfo

CInfo::CInfo(ZircelGeneration generation)
    : CSetupItemCollection(FALSE), m_actualConnOption(generation), m_generation(generation) {
  const bool g1 = m_generation == ZircelGen1;
  const bool g2 = !g1;
  const bool all = true;
  // Follows the same rule as the settings' Bind: an undeclared item still gets its initial value
  // but no owner and no place in the list. All items here have change class 0 and are marked as
  // stored.
  auto bind = [this](auto& item, bool declare, const char* key, auto initial) {
    using Item = std::remove_reference_t<decltype(item)>;
    // The parameter is a reference, and a base class test on a reference type is always false. The
    // reference is therefore stripped first; without that, neither this test nor the BOOL one
    // below would ever hold.
    if constexpr (std::is_base_of_v<CEnumSetupItemBase, Item>)
      item.CSetupItem<LONG>::Init(declare ? this : nullptr, key, initial, 0, TRUE, FALSE);
    else
      item.Init(declare ? this : nullptr, key, initial, 0, TRUE, FALSE);
    if constexpr (std::is_base_of_v<CSetupItem_BOOL, Item>) item.SetVariantAsI4(TRUE);
    if (declare) AddItem(&item);
  };
  const std::string none;
  // The binder deduces the type of the initial value, so a plain 0 would arrive as an int. The
  // named constant keeps it a DWORD, and the braced DWORD and LONG values further down serve the
  // same end.
  const DWORD zero = 0;
  bind(m_coreName, g2, "CoreName", none);
  bind(m_fullCoreName, all, "FullCoreName", none);
  // A second generation core counts as the master until this item is set otherwise.
  bind(m_isMaster, g2, "IsMaster", TRUE);
  bind(m_masterCoreName, g2, "MasterCoreName", none);
  bind(m_isFakeDualCore, g2, "IsFakeDualCore", TRUE);
  bind(m_extClock, all, "ExtClock", zero);
  bind(m_intClock, all, "IntClock", zero);
  bind(m_sysClock, all, "SysClock", zero);
  bind(m_stmClock, g2, "StmClock", zero);
  bind(m_coreRegsBaseAddr, g2, "CoreRegsBaseAddr", zero);
  bind(m_psprBaseAddr, g2, "PsprBaseAddr", zero);
  bind(m_dsprBaseAddr, g2, "DsprBaseAddr", zero);
  bind(m_icacheBaseAddr, g2, "IcacheBaseAddr", zero);
  bind(m_pcon1Addr, g2, "Pcon1Addr", zero);
  bind(m_etkConnected, all, "EtkConnected", FALSE);
  bind(m_testModeSupport, all, "TestModeSupport", FALSE);
  bind(m_haltedByReset, all, "HaltedByReset", FALSE);
  bind(m_haltedByBreak, all, "HaltedByBreak", FALSE);
  bind(m_pravEnaByDbg, all, "PravEnaByDbg", FALSE);
  bind(m_vetrsgcBugHandlingAddr, all, "VetrsgcBugHandlingAddr", zero);
  bind(m_detectAbmModeType, all, "DetectAbmModeType", zero);
  bind(m_abmModeDetected, all, "AbmModeDetected", FALSE);
  bind(m_resetDetected, all, "ResetDetected", FALSE);
  bind(m_expectedJtagId, all, "ExpectedJtagId", zero);
  bind(m_currentIoinfo, all, "CurrentIoinfo", zero);
  bind(m_lastIoinfo, all, "LastIoinfo", zero);
  bind(m_accessErrorCounter, all, "AccessErrorCounter", zero);
  bind(m_allowHandleSwBrpCacheBug, g1, "AllowHandleSwBrpCacheBug", FALSE);
  bind(m_allowHandleEdBootBug, g1, "AllowHandleEdBootBug", FALSE);
  bind(m_allowHandleFlashBug, g1, "AllowHandleFlashBug", FALSE);
  bind(m_allowHandleAbmHeader, g1, "AllowHandleAbmHeader", FALSE);
  bind(m_allowHaltAfterReset, all, "AllowHaltAfterReset", FALSE);
  bind(m_allowHandleBromZr002Bug, g1, "AllowHandleBromZr002Bug", FALSE);
  bind(m_allowHandleEbuInitBug, g1, "AllowHandleEbuInitBug", FALSE);
  bind(m_allowHandlePravZr028Bug, g1, "AllowHandlePravZr028Bug", FALSE);
  bind(m_allowSuspendPvxWhileHalted, g1, "AllowSuspendPvxWhileHalted", FALSE);
  bind(m_allowSuspendSlaveCores, g2, "AllowSuspendSlaveCores", FALSE);
  bind(m_hasQlk, all, "HasQlk", FALSE);
  bind(m_hasXwp, all, "HasXwp", FALSE);
  bind(m_hasXwpCan, all, "HasXwpCan", FALSE);
  bind(m_hasWideQlkTest, g2, "HasWideQlkTest", FALSE);
  bind(m_hasWideQlk, g2, "HasWideQlk", FALSE);
  bind(m_numOfSimioChannels, all, "NumOfSimioChannels", zero);
  bind(m_ptmTicksPerSecond, all, "PtmTicksPerSecond", zero);
  bind(m_ptmLastTicks, all, "PtmLastTicks", zero);
  bind(m_prsAvail, all, "PrsAvail", zero);
  bind(m_prsUsage, all, "PrsUsage", zero);
  bind(m_ioinfoHaltMask, g2, "IoinfoHaltMask", zero);
  bind(m_bsCoreIdx, g2, "BsCoreIdx", zero);
  bind(m_pllCalc, all, "PllCalc", none);
  bind(m_defSuspMode, g2, "DefSuspMode", DWORD{2});
  bind(m_inactiveAfterReset, g2, "InactiveAfterReset", FALSE);
  bind(m_coldStartMode, g2, "ColdStartMode", FALSE);
  bind(m_actualConnOption, g2, "ActualConnOption", LONG{ZEBTargConnDefault});
  bind(m_hsmDebuggerAvailable, g2, "HsmDebuggerAvailable", FALSE);
  bind(m_hsmBootEnabled, g2, "HsmBootEnabled", FALSE);
}

// The listed items are members here too, so the list must be emptied before they are destroyed.
CInfo::~CInfo() { RemoveAll(); }

// The whole name must match, ignoring case. The number comes from the table, not from the digits
// of the name: "ZR-1-3-1" gives 4 and "ZR-1-6" gives 5, while "ZR-1-6E" gives 6. Only the names of
// the object's own generation are searched, and a null or unknown name returns FALSE with the
// earlier number kept.
BOOL CInfo::SetCoreGeneration(const char* coreType) {
  struct ZrCoreGeneration {
    const char* type;
    int generation;
  };
  static const ZrCoreGeneration kZrGen2Cores[] = {{"ZR-1-6E", 6}, {"ZR-1-6P", 6}};
  static const ZrCoreGeneration kZrGen1Cores[] = {
      {"ZR-1-0", 1}, {"ZR-1-2", 2}, {"ZR-1-3", 3}, {"ZR-1-3-1", 4}, {"ZR-1-6", 5}};
  if (!coreType) return FALSE;
  // The two tables are arrays of different lengths, so one side is made a span explicitly and the
  // other converts to it.
  const std::span<const ZrCoreGeneration> cores =
      m_generation == ZircelGen1 ? std::span<const ZrCoreGeneration>(kZrGen1Cores) : kZrGen2Cores;
  for (const ZrCoreGeneration& core : cores) {
    if (!platform::EqualsNoCase(coreType, core.type)) continue;
    m_nCoreGeneration = core.generation;
    return TRUE;
  }
  return FALSE;
}

// The general link flag is a precondition for every mode. The two-pin mode needs nothing more, the
// others need their own flag as well, and the two wide modes also require the second generation.
// An unknown mode is not supported.
BOOL CInfo::IsQlkModeSupported(int mode) const {
  if (!m_hasQlk.GetItemValue()) return FALSE;
  switch (mode) {
    case QlkIo2Pin:
      return TRUE;
    case QlkIoXwp:
      return m_hasXwp.GetItemValue();
    case QlkIoXwpCan:
      return m_hasXwpCan.GetItemValue();
    case QlkIoQlk2T:
      return m_generation == ZircelGen2 && m_hasWideQlkTest.GetItemValue();
    case QlkIoQlk2:
      return m_generation == ZircelGen2 && m_hasWideQlk.GetItemValue();
    default:
      return FALSE;
  }
}
