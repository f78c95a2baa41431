/*
 * Holds the settings of a target interface and the facts gathered about a target, both as
 * collections of named items. The CSetup constructor gives every item its name and default; Load
 * and Store leave most of the work to the collection and then handle the entries whose place or
 * form depends on the kind of storage. Port types, target ports and the lists offered for
 * selection come from tables that end with a null name. A port type that refers to a communication
 * device is first resolved to the type named in that device's property text. CInfo can also write
 * its items to a text file, acting as its own visitor.
 */
#include "targintf/ostrel/Setup.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBTargetWrappers.h"
#include "platform/core/Text.h"
#include "targintf/common/CommDevPropMap.h"

namespace {

// One list of target ports for all three port types.
const tagTargetPortStruct kOstrelTargetPorts[] = {
    {kOstrelDefaultTargetPortId, "Default", "(Default)"},
    {0, nullptr, nullptr},
};

// Equal sizes plus every property of after found in before with the same value mean equal sets, so
// the order of the properties in the text does not matter.
bool SameOstrelCommDevProps(const CCommDevPropMap& before, const CCommDevPropMap& after) {
  if (before.Size() != after.Size()) return false;
  bool same = true;
  after.Walk([&](const std::string& name, const std::string& value) {
    std::string old;
    if (!before.Get(name, &old) || old != value) same = false;
  });
  return same;
}

// The switch of a start or halt list: "ExecInitCmds" in the list's command sub-key.
void LoadOstrelExecFlag(CZEBStorageWrapper& node, const CInitScriptItem& script, CSetupItem_BOOL& flag) {
  // A missing sub-key or a storage exception leaves the flag as it was; loading does not count
  // this as a failure.
  try {
    CZEBStorageWrapper key;
    if (!node.OpenKey(script.GetCmdListKey().c_str(), FALSE, key)) return;
    // The flag's present value is the default, so what the collection read from the node itself
    // survives when the sub-key has no entry.
    flag.SetVariable(key.ReadFlag("ExecInitCmds", flag.GetItemValue()) ? TRUE : FALSE);
  } catch (const CZEBException&) {
  }
}

// Moves the flag from the node into the list's sub-key. The collection has already written it
// under its own name, such as "ExecOnStartCmds", and that copy is removed once the new entry is
// written.
BOOL StoreOstrelExecFlag(CZEBStorageWrapper& node, const CInitScriptItem& script, const CSetupItem_BOOL& flag) {
  try {
    CZEBStorageWrapper key;
    if (!node.OpenKey(script.GetCmdListKey().c_str(), TRUE, key)) return FALSE;
    key.WriteFlag("ExecInitCmds", flag.GetItemValue() ? 1 : 0);
    node.RemoveEntry(flag.GetName());
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

}  // namespace

// Searches stop at the null name, so the value in the closing row is never compared. Names are
// matched without regard to case, and Store writes them to storage, so renaming one affects saved
// setups.
const tagPortTypeStruct g_ostrelPortTypes[] = {
    {OstrelPortDefault, "Default", "(default)", kOstrelTargetPorts},
    {OstrelPortZan, "ZAN", "Quendra Device Access Server", kOstrelTargetPorts},
    {OstrelPortCommDev, "CommDev", "", kOstrelTargetPorts},
    {OstrelPortDefault, nullptr, nullptr, nullptr},
};

// Here and in the two tables below, the listing functions pass on value and description; they use
// the name only to find the end.
const tagConnOption g_ostrelConnOptions[] = {
    {ZEBTargConnDefault, "Default", "(default)"},
    {ZEBTargConnReset, "Reset", "Reset target system"},
    {ZEBTargConnBreak, "Break", "Break running application"},
    {ZEBTargConnKeepRunning, "KeepRunning", "Keep application running"},
    {ZEBTargConnDefault, nullptr, nullptr},
};

const tagResetModeStruct g_ostrelResetModes[] = {
    {OstrelResetDefault, "Default", "Power-on Reset"},
    {OstrelResetClass03, "class_0_3", "System Reset"},
    {OstrelResetClass13, "class_1_3", "Application Reset"},
    {OstrelResetClass23, "class_2_3", "Internal Application Reset"},
    {OstrelResetDefault, nullptr, nullptr},
};

const tagQlkModeStruct g_ostrelQlkModes[] = {
    {QlkIo2Pin, "2PIN", "2Pin QLK"},
    {QlkIoXwp, "XWP", "Single Pin"},
    {QlkIoXwpCan, "XWPCAN", "XWP over CAN"},
    {QlkIo2Pin, nullptr, nullptr},
};

// ---------------------------------------------------------------- command lists

BOOL CInitCmdList::IsCmdSupported(DWORD id) const {
  // Only the low 16 bits identify the command; whatever the upper half carries does not influence
  // the answer.
  switch (id & 0xFFFF) {
    case kSet:
    case kCopy:
    case kWait:
    case kDisWdt:
    case kEInit:
      return TRUE;
    default:
      return FALSE;
  }
}

// Replaces the item's content with text and checks it, as a command list or as a script depending
// on the item's mode. The status text counts lines from 1 and errorLine from 0, with -1 when there
// is no error to point at.
BOOL CheckInitCmdText(CSetupItemInitScriptBase& item, const std::string& text, std::string& status, int* errorLine) {
  if (errorLine) *errorLine = -1;
  if (item.IsCmdListMode()) {
    CZEBTargInitCmdList& list = item.GetInitCmdList();
    // The old commands are dropped before the first line is checked. If a line fails, the list is
    // left with the lines before it, and OnChanged is not called.
    list.RemoveAll();
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at line feeds and drops a carriage return before them. Empty lines inside the text
    // are kept, so that the reported numbers match what the user sees; a line feed at the very end
    // adds no further line.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (list.AddCmdText(lines[i].c_str())) continue;
      status = platform::Format("Line %d: %s", static_cast<int>(i) + 1, list.GetLastErrorText().c_str());
      if (errorLine) *errorLine = static_cast<int>(i);
      return FALSE;
    }
    item.OnChanged();
    status = "No errors found";
    return TRUE;
  }
  // The text is set before the check, so the item holds the new script even when errors are found.
  item.SetText(text, FALSE);
  int errors = 0;
  if (item.CheckScript(errors)) {
    status = "No errors found";
    return TRUE;
  }
  std::string message;
  const int line = item.FindErrorLine(-1, &message);
  status = platform::Format("Line %d: %s", line + 1, message.c_str());
  if (errorLine) *errorLine = line;
  return FALSE;
}

// ---------------------------------------------------------------- CSetup

CSetup::CSetup() : CSetupItemCollection(FALSE) {
  // The collection receives the addresses of the members and does not copy the items, so each
  // member is initialised before it is added and the destructor has to empty the collection.
  auto add = [this](CSetupItemBase& item) { AddItem(&item); };
  // The qualified call selects the Init of the base template; the mode items further down are
  // initialised the same way.
  m_portType.CSetupItem<LONG>::Init(this, "PortType", OstrelPortDefault, 1, TRUE, FALSE);
  add(m_portType);
  m_commDevSel.Init(this, "CommDevSel", std::string(), 1, TRUE, FALSE);
  add(m_commDevSel);
  m_zanIsDefault.Init(this, "ZanIsDefault", FALSE, 0, FALSE, FALSE);
  add(m_zanIsDefault);
  m_targetPort.Init(this, "TargetPort", std::string("Default"), 0, TRUE, FALSE);
  add(m_targetPort);
  m_targetPortId.Init(this, "TargetPortId", 0, 0, FALSE, FALSE);
  add(m_targetPortId);
  // The clock is kept in kHz, the unit in which ListJtagClocks reports its choices.
  m_maxJtagClk.Init(this, "MaxJtagClk", 1250, 1, TRUE, FALSE);
  add(m_maxJtagClk);
  m_scanJtag.Init(this, "ScanJtag", FALSE, 1, TRUE, FALSE);
  add(m_scanJtag);
  m_useQlk.Init(this, "UseQlk", FALSE, 1, TRUE, FALSE);
  add(m_useQlk);
  m_qlkMode.CSetupItem<LONG>::Init(this, "QlkMode", QlkIo2Pin, 1, TRUE, FALSE);
  add(m_qlkMode);
  m_jtagMuxPort.Init(this, "JtagMuxPort", -1, 1, FALSE, FALSE);
  add(m_jtagMuxPort);
  m_useNewJtagEngine.Init(this, "UseNewJtagEngine", FALSE, 1, FALSE, FALSE);
  add(m_useNewJtagEngine);
  m_connOption.CSetupItem<LONG>::Init(this, "ConnOption", ZEBTargConnDefault, 1, TRUE, FALSE);
  add(m_connOption);
  m_resetWaitTime.Init(this, "ResetWaitTime", 500, 1, TRUE, FALSE);
  add(m_resetWaitTime);
  m_setPllOnReset.Init(this, "SetPllOnReset", 0, 1, TRUE, FALSE);
  add(m_setPllOnReset);
  m_setClockOnReset.Init(this, "SetClockOnReset", 0, 1, TRUE, FALSE);
  add(m_setClockOnReset);
  m_changeJtagClk.Init(this, "ChangeJtagClk", 0xFFFFFFFF, 1, TRUE, FALSE);
  add(m_changeJtagClk);
  m_execInitCmds.Init(this, "ExecInitCmds", FALSE, 1, TRUE, FALSE);
  add(m_execInitCmds);
  m_initScript.Init(this, "InitScript", 1, TRUE);
  // The initial list has an empty sub-key name, so its switch "ExecInitCmds" is an ordinary item
  // of the node. The start and halt lists have sub-keys of their own and keep a switch of that
  // name inside them.
  m_initScript.SetScriptMode("InitScript", TRUE, "");
  add(m_initScript);
  m_resetMode.CSetupItem<LONG>::Init(this, "ResetMode", OstrelResetDefault, 1, TRUE, FALSE);
  add(m_resetMode);
  m_delayAfterReset.Init(this, "DelayAfterReset", 0, 1, FALSE, FALSE);
  add(m_delayAfterReset);
  m_maxTry.Init(this, "MaxTry", 5, 1, TRUE, FALSE);
  add(m_maxTry);
  m_simioAddr.Init(this, "SimioAddr", std::string("g_JtagSimioAccess"), 2, TRUE, FALSE);
  add(m_simioAddr);
  m_monExtStubStart.Init(this, "MonExtStubStart", 0x00E007F0, 2, TRUE, FALSE);
  add(m_monExtStubStart);
  m_ptmMode.Init(this, "PtmMode", 0, 2, TRUE, FALSE);
  add(m_ptmMode);
  m_opsenVal.Init(this, "OpsenVal", 0xFFFF, 2, TRUE, FALSE);
  add(m_opsenVal);
  m_breakLevel.Init(this, "BreakLevel", kDefaultBreakLevel, 2, TRUE, FALSE);
  add(m_breakLevel);
  m_handleTraps.Init(this, "HandleTraps", 0, 2, TRUE, FALSE);
  add(m_handleTraps);
  m_enableExtCorr.Init(this, "EnableExtCorr", TRUE, 2, TRUE, FALSE);
  add(m_enableExtCorr);
  m_haltAfterReset.Init(this, "HaltAfterReset", TRUE, 2, TRUE, FALSE);
  add(m_haltAfterReset);
  m_reduceJtagClock.Init(this, "ReduceJtagClock", FALSE, 2, TRUE, FALSE);
  add(m_reduceJtagClock);
  m_execOnStartCmds.Init(this, "ExecOnStartCmds", FALSE, 2, TRUE, FALSE);
  add(m_execOnStartCmds);
  m_onStartScript.Init(this, "OnStartScript", 2, TRUE);
  // All three scripts begin in command list mode; Load changes that to suit the storage it is
  // given.
  m_onStartScript.SetScriptMode("OnStartScript", TRUE, "OnStart");
  add(m_onStartScript);
  m_execOnHaltCmds.Init(this, "ExecOnHaltCmds", FALSE, 2, TRUE, FALSE);
  add(m_execOnHaltCmds);
  m_onHaltScript.Init(this, "OnHaltScript", 2, TRUE);
  m_onHaltScript.SetScriptMode("OnHaltScript", TRUE, "OnHalt");
  add(m_onHaltScript);
  m_allowJtagResetWhileRunning.Init(this, "AllowJtagResetWhileRunning", FALSE, 2, TRUE, FALSE);
  add(m_allowJtagResetWhileRunning);
  m_maxAccRetry.Init(this, "MaxAccRetry", 1, 2, TRUE, FALSE);
  add(m_maxAccRetry);
  m_accRetryDelay.Init(this, "AccRetryDelay", 100, 2, TRUE, FALSE);
  add(m_accRetryDelay);
  m_enableWdtWhileRunning.Init(this, "EnableWdtWhileRunning", FALSE, 2, TRUE, FALSE);
  add(m_enableWdtWhileRunning);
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
  m_zanRemoveLogFile.Init(this, "ZanRemoveLogFile", FALSE, 1, TRUE, FALSE);
  add(m_zanRemoveLogFile);
  m_zanSrvSel.Init(this, "ZanSrvSel", -1, 1, TRUE, FALSE);
  add(m_zanSrvSel);
  m_zanPortSel.Init(this, "ZanPortSel", 0, 1, TRUE, FALSE);
  add(m_zanPortSel);
}

// The collection is a base class and is destroyed after the members, so its item pointers are
// dropped here while the items still exist.
CSetup::~CSetup() { RemoveAll(); }

BOOL CSetup::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // A target database keeps the lists as commands, a workspace as script text.
  const BOOL cmdLists = IsTargbaseStorage(node);
  // The mode is switched before the collection loads, so that each script is read in the form this
  // storage uses. Name and sub-key are passed back unchanged.
  for (CInitScriptItem* script : {&m_initScript, &m_onStartScript, &m_onHaltScript}) {
    script->SetScriptMode(script->GetScriptName().c_str(), cmdLists, script->GetCmdListKey().c_str());
    script->SetTargbaseStorage(cmdLists);
  }
  const BOOL all = CSetupItemCollection::Load(node, diag);
  // Runs after the collection's Load because the value just read from the node serves as the
  // default for the sub-key's entry.
  if (m_onStartScript.IsCmdListMode()) LoadOstrelExecFlag(node, m_onStartScript, m_execOnStartCmds);
  if (m_onHaltScript.IsCmdListMode()) LoadOstrelExecFlag(node, m_onHaltScript, m_execOnHaltCmds);
  // A small clock was stored in MHz.
  if (m_maxJtagClk.GetItemValue() < 50) m_maxJtagClk.SetVariable(m_maxJtagClk.GetItemValue() * 1000);
  // Values below 50 are taken as MHz and scaled to kHz: 5 becomes 5000, while 50 and above stay as
  // they are.
  if (m_changeJtagClk.GetItemValue() < 50) m_changeJtagClk.SetVariable(m_changeJtagClk.GetItemValue() * 1000);
  // The port type read from storage is replaced in every case. This has to precede SetTargetPort,
  // which looks the port name up under the current type.
  m_portType.SetVariable(OstrelPortZan);
  // Sets the port again under its loaded name in order to bring the identifier in line with it.
  SetTargetPort(m_targetPort.GetItemValue().c_str());
  std::string portTypeDefault;
  BOOL present = FALSE;
  try {
    present = node.ReadString("PortTypeDefault", portTypeDefault, nullptr);
  } catch (const CZEBException&) {
    // An unreadable entry is treated like a missing one and does not make the load fail.
    present = FALSE;
  }
  // The item is only ever switched on here; a missing entry or another name leaves it as it was.
  if (present && platform::EqualsNoCase(portTypeDefault.c_str(), "ZAN")) m_zanIsDefault.SetVariable(TRUE);
  // Reports the result of the collection's Load alone; the steps after it do not change the
  // answer.
  return all;
}

BOOL CSetup::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // Has to come first: the steps below remove or overwrite entries that this call writes. A
  // failure is remembered and the remaining steps still run, so as much as possible is stored.
  BOOL all = CSetupItemCollection::Store(node, diag);
  if (m_onStartScript.IsCmdListMode() && !StoreOstrelExecFlag(node, m_onStartScript, m_execOnStartCmds)) all = FALSE;
  if (m_onHaltScript.IsCmdListMode() && !StoreOstrelExecFlag(node, m_onHaltScript, m_execOnHaltCmds)) all = FALSE;
  // For a communication device the entry "PortType" is overwritten with the name of the type the
  // device text contains. If that type is absent or unknown, the entry stays as the collection
  // wrote it.
  if (m_portType.GetItemValue() >= OstrelPortCommDev) {
    CCommDevPropMap props;
    props.Parse(m_commDevSel.GetItemValue());
    std::string type;
    if (props.GetType(type)) {
      if (const tagPortTypeStruct* named = FindPortType(type.c_str())) {
        try {
          if (!node.WriteString("PortType", named->name)) all = FALSE;
        } catch (const CZEBException&) {
          all = FALSE;
        }
      }
    }
  }
  return all;
}

BOOL CSetup::CopyFrom(const CSetup& other) {
  // This flag is a plain member and not an item, so the collection's CopyFrom does not carry it
  // over.
  m_bCommDevChanged = other.m_bCommDevChanged;
  return CSetupItemCollection::CopyFrom(static_cast<const CSetupItemCollection&>(other));
}

// Gives null for an identifier that is not in the table; the result points into the static table
// and must not be freed.
const tagPortTypeStruct* CSetup::FindPortTypeById(LONG id) {
  for (const tagPortTypeStruct* entry = g_ostrelPortTypes; entry->name; ++entry)
    if (entry->value == id) return entry;
  return nullptr;
}

const tagPortTypeStruct* CSetup::FindPortType(const char* name) {
  if (!name) return nullptr;
  for (const tagPortTypeStruct* entry = g_ostrelPortTypes; entry->name; ++entry)
    if (platform::EqualsNoCase(entry->name, name)) return entry;
  return nullptr;
}

BOOL CSetup::SetPortTypeValue(LONG id) {
  // An identifier without a table entry is refused and the present port type is kept.
  if (!FindPortTypeById(id)) return FALSE;
  m_portType.SetVariable(id);
  return TRUE;
}

void CSetup::ListConnOptions(CConnOptionLister& lister) const {
  for (const tagConnOption* entry = g_ostrelConnOptions; entry->name; ++entry)
    lister.OnConnOption(entry->value, entry->description);
}

void CSetup::ListResetModes(CResetModeLister& lister) const {
  for (const tagResetModeStruct* entry = g_ostrelResetModes; entry->name; ++entry)
    lister.OnResetMode(entry->value, entry->description);
}

void CSetup::ListQlkModes(CQlkModeLister& lister) const {
  for (const tagQlkModeStruct* entry = g_ostrelQlkModes; entry->name; ++entry)
    lister.OnQlkMode(entry->value, entry->description);
}

// Finds the port type named inside a device's property text. Text that cannot be parsed, has no
// type or names an unknown one gives 0.
LONG CSetup::PortTypeOfCommDev(const std::string& commDev) {
  CCommDevPropMap props;
  if (!props.Parse(commDev)) return 0;
  std::string type;
  if (!props.GetType(type)) return 0;
  const tagPortTypeStruct* named = FindPortType(type.c_str());
  return named ? named->value : 0;
}

// Looks through a communication device to the port type behind it; other types are returned as
// they are stored.
LONG CSetup::GetEffectivePortType() const {
  const LONG type = m_portType.GetItemValue();
  return type == OstrelPortCommDev ? PortTypeOfCommDev(m_commDevSel.GetItemValue()) : type;
}

void CSetup::ListJtagClocks(LONG portType, const char* commDev, CJtagClkListerClient& client) const {
  // The device is resolved first, so that one leading to the ZAN port offers the same clocks as
  // the ZAN port chosen directly. Other types report nothing to the client.
  if (portType == OstrelPortCommDev) portType = PortTypeOfCommDev(commDev ? commDev : "");
  if (portType != OstrelPortZan) return;
  static const struct {
    DWORD kHz;
    const char* text;
  } kClocks[] = {{1000, "1 MHz"}, {2000, "2 MHz"}, {5000, "5 MHz"}, {10000, "10 MHz"}};
  for (const auto& clock : kClocks) client.OnJtagClock(clock.kHz, clock.text);
}

void CSetup::ListTargetPorts(const char* commDev, CTargetPortLister& lister) const {
  // Works from the device text passed in, not from the stored selection, so ports can be listed
  // for a device that has not been chosen yet. Null is treated as empty text.
  const tagPortTypeStruct* entry = FindPortTypeById(PortTypeOfCommDev(commDev ? commDev : ""));
  if (!entry || !entry->targetPorts) return;
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port) lister.OnTargetPort(*port);
}

// An exact name wins over the "Default" entry, wherever the two stand in the list, so the loop
// continues after finding the fallback. A null or unknown name therefore gives "Default"; null
// comes back only if the type has no ports or no such entry.
const tagTargetPortStruct* CSetup::FindTargetPortByName(LONG portType, const char* name) {
  const tagPortTypeStruct* entry = FindPortTypeById(portType);
  if (!entry || !entry->targetPorts) return nullptr;
  const tagTargetPortStruct* fallback = nullptr;
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port) {
    if (name && platform::EqualsNoCase(port->name, name)) return port;
    if (!fallback && platform::EqualsNoCase(port->name, "Default")) fallback = port;
  }
  return fallback;
}

// Unlike the search by name there is no fallback: an identifier that is not listed gives null.
const tagTargetPortStruct* CSetup::FindTargetPort(LONG portType, DWORD id) {
  const tagPortTypeStruct* entry = FindPortTypeById(portType);
  if (!entry || !entry->targetPorts) return nullptr;
  for (const tagTargetPortStruct* port = entry->targetPorts; port->name; ++port)
    if (port->id == id) return port;
  return nullptr;
}

void CSetup::SetCommDevSel(const char* text) {
  CCommDevPropMap before, after;
  // The old selection has to be parsed before SetVariable replaces it, or both sides would be the
  // new text and no change would ever show.
  before.Parse(m_commDevSel.GetItemValue());
  after.Parse(text ? text : "");
  m_commDevSel.SetVariable(text ? text : "");
  // The flag describes the latest call only; setting the same selection a second time clears it
  // again.
  m_bCommDevChanged = SameOstrelCommDevProps(before, after) ? FALSE : TRUE;
}

// The lookup uses the effective port type, so with a communication device the ports of the type
// behind it count. When no port is found, FALSE is returned and both items keep their values.
BOOL CSetup::SetTargetPort(const char* name) {
  // The identifier follows the name being set, so that the two always agree.
  const tagTargetPortStruct* port = FindTargetPortByName(GetEffectivePortType(), name);
  if (!port) return FALSE;
  m_targetPortId.SetVariable(port->id);
  m_targetPort.SetVariable(name ? name : "");
  return TRUE;
}

// Changes a single bit and keeps the others: with 0x0005 stored, switching bit 3 on gives 0x000D
// and switching bit 2 off gives 0x0001. Valid bits are 0 to 15, since the mask is cut to a WORD.
void CSetup::SetHandleTrap(int bit, BOOL on) {
  const WORD mask = static_cast<WORD>(1u << bit);
  const WORD value = m_handleTraps.GetItemValue();
  m_handleTraps.SetVariable(on ? static_cast<WORD>(value | mask) : static_cast<WORD>(value & ~mask));
}

// Modes 1 and 2 divide by 4 and mode 3 by 2. All others, including the initial 0, give 1, so the
// result is never 0 and can be used as a divisor.
DWORD CSetup::GetPtmTimerDivider() const {
  switch (m_ptmMode.GetItemValue()) {
    case 1:
    case 2:
      return 4;
    case 3:
      return 2;
    default:
      return 1;
  }
}

void CSetup::SetConnectionChanged(BOOL on) {
  // Bit 0 is the connection's change mark. It is changed by resetting the whole mask and raising
  // the other bits again: with mask 5 and on FALSE, others is 4 and only that is reported
  // afterwards.
  const DWORD others = GetChangedMask() & ~1u;
  ResetChangedMask();
  if (others) OnItemChanged("", static_cast<WORD>(others));
  if (on) OnItemChanged("", 1);
}

// ---------------------------------------------------------------- CInfo

CInfo::CInfo() : CSetupItemCollection(FALSE) {
  // The helpers below initialise an item to empty, 0 or FALSE and add it in one step, so that no
  // item can be initialised and then forgotten in the collection.
  auto text = [this](CSetupItem_CString& item, const char* name) {
    item.Init(this, name, std::string(), 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto number = [this](CSetupItemNumber& item, const char* name) {
    item.Init(this, name, 0, 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto flag = [this](CSetupItem_BOOL& item, const char* name) {
    item.Init(this, name, FALSE, 0, TRUE, FALSE);
    AddItem(&item);
  };
  auto word = [this](CSetupItem_WORD& item, const char* name) {
    item.Init(this, name, 0, 0, TRUE, FALSE);
    AddItem(&item);
  };
  text(m_fullCoreName, "FullCoreName");
  number(m_extClock, "ExtClock");
  number(m_intClock, "IntClock");
  number(m_lastIntClock, "LastIntClock");
  number(m_expectedJtagId, "ExpectedJtagId");
  flag(m_testModeSupport, "TestModeSupport");
  flag(m_hasQlk, "HasQlk");
  flag(m_hasXwp, "HasXwp");
  flag(m_hasXwpCan, "HasXwpCan");
  flag(m_hasVetr, "HasVetr");
  flag(m_hasIcache, "HasIcache");
  flag(m_isFennicUle, "IsFennicUle");
  word(m_currentIoinfo, "CurrentIoinfo");
  word(m_lastIoinfo, "LastIoinfo");
  number(m_accessErrorCounter, "AccessErrorCounter");
  number(m_numOfSimioChannels, "NumOfSimioChannels");
  flag(m_syncSigSupported, "SyncSigSupported");
  flag(m_extCurrSupported, "ExtCurrSupported");
  flag(m_ptmSupported, "PtmSupported");
  number(m_ptmTicksPerSecond, "PtmTicksPerSecond");
  number(m_ptmLastTicks, "PtmLastTicks");
  m_connectRetries.Init(this, "ConnectRetries", 0, 0, TRUE, FALSE);
  AddItem(&m_connectRetries);
  flag(m_enaPravDone, "EnaPravDone");
  text(m_pllCalc, "PllCalc");
}

// Drops the item pointers before the members they point to are destroyed, as in CSetup.
CInfo::~CInfo() { RemoveAll(); }

// Every mode needs QLK itself, and the two XWP modes also need their own feature flag. An unknown
// mode is not supported.
BOOL CInfo::IsQlkModeSupported(LONG mode) const {
  const BOOL qlk = m_hasQlk.GetItemValue();
  switch (mode) {
    case QlkIo2Pin:
      return qlk;
    case QlkIoXwp:
      return qlk && m_hasXwp.GetItemValue();
    case QlkIoXwpCan:
      return qlk && m_hasXwpCan.GetItemValue();
    default:
      return FALSE;
  }
}

void CInfo::DumpTo(CZEBStdioFileWrapper& file) {
  // The pointer lends the caller's file to Visit, which Accept calls for the items. It is cleared
  // afterwards, so that no reference to the file remains when the caller closes it.
  m_pDumpFile = &file;
  Accept(*this);
  m_pDumpFile = nullptr;
}

void CInfo::Visit(CSetupItemBase& item) {
  // Outside DumpTo there is no file, and a visit does nothing.
  if (!m_pDumpFile) return;
  std::string text;
  // An item that cannot be formatted is left out, and the dump goes on with the next one.
  if (!item.Format(text)) return;
  try {
    m_pDumpFile->WriteString(platform::Format("  %s:  %s\n", item.GetName(), text.c_str()).c_str());
  } catch (...) {
    // a line that cannot be written is skipped
  }
}
