/*
 * Keeps the monitor connection's settings, moves them to and from storage and offers the choices
 * for them. CSetup registers its items with the base collection, which loads, stores, resets,
 * copies and dumps them; the two control command lists are not items, so each of those methods
 * handles them in a second step. Port and monitor types come from static tables that end at an
 * entry without a name, and the List methods pass their entries to a Lister with the current
 * choice marked. Load also converts the old numeric port setting into a port type and port name.
 */
#include "targintf/monitor/Setup.h"

#include <cstring>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/devices/SerialLine.h"

// The closing 0 ends the walk in ListBaudRates, so each list needs it and cannot hold 0 as a rate.
const DWORD g_skiffBaudListA[] = {2400, 4800, 9600, 19200, 38400, 57600, 0};
const DWORD g_skiffBaudListS[] = {2400, 4800, 9600, 14400, 19200, 28800, 0};
const DWORD g_skiffBaudListC[] = {10000, 20000, 50000, 0};
const DWORD g_skiffCanBaudListStm32[] = {125, 0};

namespace {

// Holds just the end mark, an entry without text. ListCanPorts returns FALSE for a port type that
// uses it.
const tagCanPortStruct kSkiffNoCanPorts[] = {{0, nullptr}};

// The sizes are compared first, so "COM1" does not match "COM10"; letter case is ignored.
bool SkiffSameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool SkiffIsRegistered(const char* progId) {
  CLSID clsid{};
  return progId && SUCCEEDED(platform::ClsidFromProgId(progId, &clsid));
}

}  // namespace

// The last entry repeats the value SkiffPortDefault, so loops must stop at the null name and not
// at a value. FindPortType returns the first entry that matches.
const tagPortTypeStruct g_skiffPortTypes[] = {
    {SkiffPortDefault, "Default", "(default)", g_skiffBaudListA, nullptr, 0, nullptr, kSkiffNoCanPorts, FALSE},
    {SkiffPortCom, "COMX", "PC Serial Port %d", g_skiffBaudListA, nullptr, kSkiffPortKLine | kSkiffPortCtrlCmds,
     nullptr, kSkiffNoCanPorts, FALSE},
    {SkiffPortLoma, "LOMA", "UART-over-XWP via LOMA", g_skiffBaudListC, nullptr, 0, nullptr, kSkiffNoCanPorts, FALSE},
    {SkiffPortDefault, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, FALSE},
};

const tagMonTypeStruct g_skiffMonTypes[] = {
    {SkiffMonAsc, "ASC", "ASC bootstrap loader"},
    {SkiffMonCan, "CAN", "CAN bootstrap loader"},
    {SkiffMonAsc, nullptr, nullptr},
};

// ---------------------------------------------------------------- CPortType

namespace {

constexpr LONG kSkiffFirstCommDevKind = 2;
constexpr LONG kSkiffLastCommDevKind = 4;

bool SkiffIsCommDevKind(LONG value) { return value >= kSkiffFirstCommDevKind && value <= kSkiffLastCommDevKind; }

}  // namespace

// Accepts just a number from 2 to 4 and leaves value alone otherwise. "3" gives 3, while an empty
// text, a name such as "COMX" or the number 5 returns FALSE and sends the caller to the base
// class.
BOOL CPortType::ReadKind(CZEBStorageWrapper& node, LONG& value) const {
  std::string text;
  try {
    node.ReadString(GetName(), text, "");
  } catch (const CZEBException&) {
    return FALSE;
  }
  LONG number = 0;
  if (text.empty() || !StrVal(text.c_str(), &number, NumTypeDetect) || !SkiffIsCommDevKind(number)) return FALSE;
  value = number;
  return TRUE;
}

// The number form is tried first; whatever ReadKind turns down is read as an ordinary enum entry,
// and the base class decides on success.
BOOL CPortType::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  LONG kind = 0;
  if (!ReadKind(node, kind)) return CEnumSetupItemBase::Load(node, diag);
  SetVariable(kind);
  return TRUE;
}

BOOL CPortType::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  LONG kind = 0;
  if (!ReadKind(node, kind)) return CEnumSetupItemBase::LoadValue(node, diag);
  SetItemValue(kind);
  return TRUE;
}

// Types 2 to 4 are written as decimal text, the form ReadKind accepts, so type 3 is stored as "3"
// and comes back as 3. Other values, and an item that is not stored, go to the base class.
BOOL CPortType::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  if (!IsStored() || !SkiffIsCommDevKind(GetItemValue())) return CEnumSetupItemBase::Store(node, diag);
  try {
    return node.WriteString(GetName(), std::to_string(GetItemValue()).c_str());
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// ---------------------------------------------------------------- CCtrlCmdList

BOOL CCtrlCmdList::ParseCmd(const char* text, Cmd& cmd) {
  if (!text) return FALSE;
  // Only the first 63 characters count; strnlen also keeps the copy from running past a shorter
  // text.
  const std::string line(text, strnlen(text, 63));
  std::vector<std::string> words;
  std::string word;
  for (char ch : line) {
    // Runs of separators make no empty words, so "set, RTS" and "set RTS" both give two words.
    if (ch == ' ' || ch == '\t' || ch == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  // Exactly two words are allowed: "wait 100 ms" is refused rather than cut short.
  if (words.size() != 2) return FALSE;
  if (SkiffSameText(words[0], "set") || SkiffSameText(words[0], "clr")) {
    // The kind is set before the line name is checked, so after a FALSE the contents of cmd must
    // not be used. AddCmdText keeps to this by storing the command only on success.
    cmd.kind = SkiffSameText(words[0], "set") ? kSet : kClr;
    if (SkiffSameText(words[1], "RTS"))
      cmd.value = kLineRts;
    else if (SkiffSameText(words[1], "DTR"))
      cmd.value = kLineDtr;
    else
      return FALSE;
    return TRUE;
  }
  if (SkiffSameText(words[0], "wait")) {
    LONG ms = 0;
    // Both ends of the range count: 0 and 1000 are accepted, 1001 is not.
    if (!StrVal(words[1].c_str(), &ms, NumTypeDetect) || ms < 0 || ms > 1000) return FALSE;
    cmd.kind = kWait;
    cmd.value = static_cast<DWORD>(ms);
    return TRUE;
  }
  return FALSE;
}

// Writes the form that ParseCmd reads, so a saved command loads back unchanged. An unknown kind
// gives an empty text, which Load would take for the end of the list.
std::string CCtrlCmdList::FormatCmd(const Cmd& cmd) {
  switch (cmd.kind) {
    case kSet:
    case kClr:
      return platform::Format("%s %s", cmd.kind == kSet ? "set" : "clr", cmd.value == kLineRts ? "RTS" : "DTR");
    case kWait:
      return platform::Format("%s %d", "wait", static_cast<int>(cmd.value));
    default:
      return {};
  }
}

BOOL CCtrlCmdList::AddCmdText(const char* text) {
  Cmd cmd{};
  if (!ParseCmd(text, cmd)) return FALSE;
  m_cmds.push_back(cmd);
  return TRUE;
}

// Order counts: the same commands in a different sequence are not equal.
BOOL CCtrlCmdList::IsEqual(const CCtrlCmdList& other) const {
  if (m_cmds.size() != other.m_cmds.size()) return FALSE;
  for (size_t i = 0; i < m_cmds.size(); ++i)
    if (m_cmds[i].kind != other.m_cmds[i].kind || m_cmds[i].value != other.m_cmds[i].value) return FALSE;
  return TRUE;
}

// Reads prefix0, prefix1 and so on, such as OnConnect0, until an entry is missing or empty. If the
// first is already missing, the result is an empty list and TRUE.
BOOL CCtrlCmdList::Load(CZEBStorageWrapper& node, const char* prefix) {
  m_cmds.clear();
  try {
    for (int i = 0;; ++i) {
      std::string text;
      if (!node.ReadString(platform::Format("%s%d", prefix, i).c_str(), text, "") || text.empty()) return TRUE;
      if (!AddCmdText(text.c_str())) {
        // One bad entry drops the commands before it as well, so a control sequence is never left
        // half loaded.
        m_cmds.clear();
        return FALSE;
      }
    }
  } catch (const CZEBException&) {
    m_cmds.clear();
    return FALSE;
  }
}

BOOL CCtrlCmdList::Save(CZEBStorageWrapper& node, const char* prefix) const {
  try {
    for (size_t i = 0; i < m_cmds.size(); ++i)
      node.WriteString(platform::Format("%s%d", prefix, static_cast<int>(i)).c_str(), FormatCmd(m_cmds[i]).c_str());
    // Removing the entry behind the last one marks the new end. If two commands replace five,
    // entry 2 goes and Load stops there, without reaching the old entries 3 and 4.
    node.RemoveEntry(platform::Format("%s%d", prefix, static_cast<int>(m_cmds.size())).c_str());
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

void CCtrlCmdList::Dump(CZEBStdioFileWrapper& file, const char* label) const {
  // A failed write ends the dump of this list quietly; the caller is not told.
  try {
    for (size_t i = 0; i < m_cmds.size(); ++i)
      file.WriteString(
          platform::Format("  %s %2d: %s\n", label, static_cast<int>(i), FormatCmd(m_cmds[i]).c_str()).c_str());
  } catch (const CZEBException&) {
  }
}

// ---------------------------------------------------------------- CInitCmdList

BOOL CInitCmdList::IsCmdSupported(DWORD id) const {
  // Only the low 16 bits choose the command, so bits above them do not change the answer.
  switch (id & 0xFFFF) {
    case kSet:
    case kCopy:
      return TRUE;
    case kEInit:
    case kSrst:
    case kOstrelInit:
      return m_dwArchType == 1 || m_dwArchType == 2;
    case kSetSpr:
    case kSetDcr:
      // The PowerPC port's ExecInitCmd carries out these two commands itself, through SetRegister.
      return m_dwArchType == 4;
    case kExecOpcode:
      return m_dwArchType == 4 || m_dwArchType == 5;
    default:
      return FALSE;
  }
}

// The base class gets the first try, so a name it knows is never replaced. Only a failed register
// name is looked up among the aliases and tried again: EBU_ADDSEL0 is then parsed as EBU_ADDRSEL0.
// Tokens that are not register names fail at once.
BOOL CInitCmdList::ParseArg(const char* token, BOOL registerName, DWORD& value) const {
  if (CZEBTargInitCmdList::ParseArg(token, registerName, value)) return TRUE;
  if (!registerName || !token) return FALSE;
  static const char* const kAliases[][2] = {
      {"EBU_ADDSEL0", "EBU_ADDRSEL0"},
      {"EBU_ADDSEL1", "EBU_ADDRSEL1"},
      {"EBU_ADDSEL2", "EBU_ADDRSEL2"},
      {"EBU_ADDSEL3", "EBU_ADDRSEL3"},
  };
  for (const auto& alias : kAliases)
    if (strcasecmp(token, alias[0]) == 0) return CZEBTargInitCmdList::ParseArg(alias[1], registerName, value);
  return FALSE;
}

// ---------------------------------------------------------------- CSetup

CSetup::CSetup() : CSetupItemCollection(FALSE) {
  // The collection gets the address of a member, not an item of its own. An item that is
  // initialised but not added would be left out of the collection's load, store and copy.
  auto add = [this](CSetupItemBase& item) { AddItem(&item); };
  // Remains for older setups: Load turns a value other than 0 into a port type and, for COM ports,
  // a port name.
  m_portNum.Init(this, "PortNum", 0, 0, FALSE, FALSE);
  add(m_portNum);
  m_portType.CSetupItem<LONG>::Init(this, "PortType", SkiffPortDefault, 0, TRUE, FALSE);
  add(m_portType);
  m_portSel.Init(this, "PortSel", std::string(), 0, TRUE, FALSE);
  add(m_portSel);
  m_reqReset.Init(this, "ReqReset", FALSE, 0, TRUE, FALSE);
  add(m_reqReset);
  m_reqResetMsg.Init(this, "ReqResetMsg", std::string(), 0, TRUE, FALSE);
  add(m_reqResetMsg);
  m_resetOnConnect.Init(this, "ResetOnConnect", TRUE, 0, TRUE, FALSE);
  add(m_resetOnConnect);
  m_resetWaitTime.Init(this, "ResetWaitTime", 500, 0, TRUE, FALSE);
  add(m_resetWaitTime);
  m_execInitCmds.Init(this, "ExecInitCmds", FALSE, 0, TRUE, FALSE);
  add(m_execInitCmds);
  m_extStartMode.Init(this, "ExtStartMode", FALSE, 0, TRUE, FALSE);
  add(m_extStartMode);
  m_initScript.Init(this, "InitScript", 0, TRUE);
  add(m_initScript);
  // The PowerPC port opens the line at this rate. The default 9600 is not in g_skiffBaudListC, so
  // with that list no rate is marked as current until another one is chosen.
  m_baudRate.Init(this, "BaudRate", 9600, 0, TRUE, FALSE);
  add(m_baudRate);
  m_kLineProt.Init(this, "KLineProt", FALSE, 0, TRUE, FALSE);
  add(m_kLineProt);
  m_useRS232Drv.Init(this, "UseRS232Drv", TRUE, 0, TRUE, FALSE);
  add(m_useRS232Drv);
  m_canPortNum.Init(this, "CanPortNum", 1, 0, TRUE, FALSE);
  add(m_canPortNum);
  m_monType.CSetupItem<LONG>::Init(this, "MonType", SkiffMonAsc, 0, TRUE, FALSE);
  add(m_monType);
  m_checkAckCode.Init(this, "CheckAckCode", TRUE, 0, TRUE, FALSE);
  add(m_checkAckCode);
  m_alwaysEINIT.Init(this, "AlwaysEINIT", FALSE, 0, TRUE, FALSE);
  add(m_alwaysEINIT);
  m_useExtMon.Init(this, "UseExtMon", FALSE, 0, TRUE, FALSE);
  add(m_useExtMon);
  m_monitorPath.Init(this, "MonitorPath", std::string(), 0, TRUE, FALSE);
  add(m_monitorPath);
  m_loaderStart.Init(this, "LoaderStart", 0, 0, FALSE, FALSE);
  add(m_loaderStart);
  m_loaderSize.Init(this, "LoaderSize", 0, 0, FALSE, FALSE);
  add(m_loaderSize);
  m_useExtMon2.Init(this, "UseExtMon2", FALSE, 0, TRUE, FALSE);
  add(m_useExtMon2);
  m_mon2Path.Init(this, "Mon2Path", std::string(), 0, TRUE, FALSE);
  add(m_mon2Path);
  m_mon2Start.Init(this, "Mon2Start", 0xFFFFFFFF, 0, TRUE, FALSE);
  add(m_mon2Start);
  m_scrmSupport.Init(this, "SCRMSupport", FALSE, 0, TRUE, FALSE);
  add(m_scrmSupport);
  m_scrmBaudRate.Init(this, "SCRMBaudRate", 0, 0, TRUE, FALSE);
  add(m_scrmBaudRate);
  m_rstconH.Init(this, "RSTCON_H", 0, 0, TRUE, FALSE);
  add(m_rstconH);
  m_s0brl.Init(this, "S0BRL", 0xFFFFFFFF, 0, TRUE, FALSE);
  add(m_s0brl);
  m_useChangedBaudRate.Init(this, "UseChangedBaudRate", FALSE, 0, TRUE, FALSE);
  add(m_useChangedBaudRate);
  m_ov2PllCon.Init(this, "Ov2PLLCON", 0x7103, 0, TRUE, FALSE);
  add(m_ov2PllCon);
  m_ov2Asc0Bg.Init(this, "Ov2ASC0BG", 0xFFFF, 0, TRUE, FALSE);
  add(m_ov2Asc0Bg);
  m_ov2CanBtr.Init(this, "Ov2CANBTR", 0xFFFF, 0, TRUE, FALSE);
  add(m_ov2CanBtr);
  m_zrPllValue.Init(this, "ZrPllValue", 0, 0, TRUE, FALSE);
  add(m_zrPllValue);
  m_zrPllValue2.Init(this, "ZrPllValue2", 0, 0, TRUE, FALSE);
  add(m_zrPllValue2);
  m_zrPllValue3.Init(this, "ZrPllValue3", 0, 0, TRUE, FALSE);
  add(m_zrPllValue3);
  m_zrAscBgValue.Init(this, "ZrAscBgValue", 0, 0, TRUE, FALSE);
  add(m_zrAscBgValue);
  m_zrCanBtrValue.Init(this, "ZrCanBtrValue", 0, 0, TRUE, FALSE);
  add(m_zrCanBtrValue);
  m_fennicScrmClock.Init(this, "FennicScrmClock", 40000000, 0, TRUE, FALSE);
  add(m_fennicScrmClock);
  m_fennicScrmPllValue.Init(this, "FennicScrmPllValue", std::string(), 0, FALSE, FALSE);
  add(m_fennicScrmPllValue);
  m_fennicScrmBrgValue.Init(this, "FennicScrmBrgValue", std::string(), 0, FALSE, FALSE);
  add(m_fennicScrmBrgValue);
  m_maxReadBlockSize.Init(this, "MaxReadBlockSize", 0, 0, TRUE, FALSE);
  add(m_maxReadBlockSize);
  // The PowerPC boot sends this word before BootPasswd1, each with the most significant byte
  // first, and tries to attach to a running monitor if an echo fails.
  m_bootPasswd0.Init(this, "BootPasswd0", 0x5A1E3C97, 0, TRUE, FALSE);
  add(m_bootPasswd0);
  m_bootPasswd1.Init(this, "BootPasswd1", 0x6B2D4F81, 0, TRUE, FALSE);
  add(m_bootPasswd1);
  // The client library and LOMA under this system's module and program names.
  m_zanDllPath.Init(this, "ZanDllPath", std::string("zan_api.so"), 0, FALSE, FALSE);
  add(m_zanDllPath);
  m_zanHost.Init(this, "ZanHost", std::string(), 0, FALSE, FALSE);
  add(m_zanHost);
  m_zanTryStartSrv.Init(this, "ZanTryStartSrv", TRUE, 0, FALSE, FALSE);
  add(m_zanTryStartSrv);
  m_zanSrvPath.Init(this, "ZanSrvPath", std::string(kZanLomaServerPath), 0, FALSE, FALSE);
  add(m_zanSrvPath);
  m_zanStopSrv.Init(this, "ZanStopSrv", TRUE, 0, FALSE, FALSE);
  add(m_zanStopSrv);
  m_zanResetMode.Init(this, "ZanResetMode", 2, 0, FALSE, FALSE);
  add(m_zanResetMode);
  m_zanRemoveLogFile.Init(this, "ZanRemoveLogFile", FALSE, 0, FALSE, FALSE);
  add(m_zanRemoveLogFile);
  m_zanSrvSel.Init(this, "ZanSrvSel", -1, 0, FALSE, FALSE);
  add(m_zanSrvSel);
  m_zanPortType.Init(this, "ZanPortType", 0, 0, FALSE, FALSE);
  add(m_zanPortType);
  m_zanPortSel.Init(this, "ZanPortSel", 0, 0, FALSE, FALSE);
  add(m_zanPortSel);
  m_lumeraEdBootWorkaround.Init(this, "LumeraEdBootWorkaround", FALSE, 0, TRUE, FALSE);
  add(m_lumeraEdBootWorkaround);
}

// The members are destroyed before the base class destructor runs, so the collection has to let go
// of their addresses here.
CSetup::~CSetup() { RemoveAll(); }

BOOL CSetup::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // A failure is remembered but does not stop the load: both command lists are still read, and the
  // result is TRUE only if all three parts succeeded.
  BOOL ok = CSetupItemCollection::Load(node, diag);
  if (!m_onConnect.Load(node, "OnConnect")) ok = FALSE;
  if (!m_onDisconnect.Load(node, "OnDisconnect")) ok = FALSE;
  // Older setups kept the port as a number.
  const int portNum = m_portNum.GetItemValue();
  // The old number counts only while the port type is still the default, so a setup that names
  // another type keeps it.
  if (m_portType.GetItemValue() == SkiffPortDefault && portNum != 0) {
    // The old codes do not follow the order of the types: 256 becomes 4, 257 becomes 2 and 258
    // becomes 3.
    switch (portNum) {
      case 256:
        m_portType.SetVariable(4);
        break;
      case 257:
        m_portType.SetVariable(2);
        break;
      case 258:
        m_portType.SetVariable(3);
        break;
      default:
        m_portType.SetVariable(SkiffPortCom);
        // Only the low byte is the port number: 3 gives "COM3", and so would 0x103.
        m_portSel.SetVariable(platform::Format("COM%d", portNum & 0xFF));
        break;
    }
  }
  return ok;
}

BOOL CSetup::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // As in Load, one failed part does not keep the others from being written.
  BOOL ok = CSetupItemCollection::Store(node, diag);
  if (!m_onConnect.Save(node, "OnConnect")) ok = FALSE;
  if (!m_onDisconnect.Save(node, "OnDisconnect")) ok = FALSE;
  return ok;
}

void CSetup::Reset() {
  CSetupItemCollection::Reset();
  // The lists are not items of the collection, so its Reset does not reach them.
  m_onConnect.RemoveAll();
  m_onDisconnect.RemoveAll();
}

BOOL CSetup::CopyFrom(const CSetup& other) {
  const BOOL ok = CSetupItemCollection::CopyFrom(other);
  m_onConnect.CopyFrom(other.m_onConnect);
  m_onDisconnect.CopyFrom(other.m_onDisconnect);
  // This flag is no setup item either and has to be copied by hand, as would any further plain
  // member.
  m_bPortChanged = other.m_bPortChanged;
  return ok;
}

void CSetup::Dump(CZEBStdioFileWrapper& file) {
  CSetupItemCollection::Dump(file);
  m_onConnect.Dump(file, "OnConnect");
  m_onDisconnect.Dump(file, "OnDisconnect");
}

// Returns null when the script item has no command list; the PowerPC port's Connect then refuses
// to start. The list belongs to the setup, so callers must not delete it.
CInitCmdList* CSetup::GetInitCmdList() {
  CZEBTargInitCmdList* list = m_initScript.GetCmdList();
  return list ? &m_initScript.List() : nullptr;
}

int CSetup::GetComPortNumber() { return m_comPorts.GetPortNumber(m_portSel.GetItemValue()); }

// Stores one part of a list entry as the selected port. If the description is wanted but empty,
// the name is used instead; an entry that cannot be split leaves the selection alone.
BOOL CSetup::SetPortSelFromEntry(const std::string& entry, BOOL byDescription) {
  std::string name, description;
  if (!CComPortHelper::SplitPortText(entry, name, description)) return FALSE;
  m_portSel.SetVariable(byDescription && !description.empty() ? description : name);
  return TRUE;
}

// Tells which part of the entry the stored selection matches: 0 the name, 1 the description, -1
// neither. The name is tested first, so it wins if both match.
int CSetup::CheckPortSel(const std::string& entry) const {
  std::string name, description;
  if (!CComPortHelper::SplitPortText(entry, name, description)) return -1;
  const std::string& sel = m_portSel.GetItemValue();
  if (SkiffSameText(sel, name)) return 0;
  if (SkiffSameText(sel, description)) return 1;
  return -1;
}

// The result points into the static table, so it stays valid and is not to be freed. Null means
// the value has no entry, which the callers have to check.
const tagPortTypeStruct* CSetup::FindPortType(LONG value) {
  for (const tagPortTypeStruct* entry = g_skiffPortTypes; entry->name; ++entry)
    if (entry->value == value) return entry;
  return nullptr;
}

DWORD CSetup::GetPortTypeFlags(LONG value) {
  const tagPortTypeStruct* entry = FindPortType(value);
  return entry ? entry->flags : 0;
}

const char* CSetup::GetPortTypeProgId(LONG value) {
  const tagPortTypeStruct* entry = FindPortType(value);
  return entry ? entry->progId : nullptr;
}

BOOL CSetup::GetPortTypeResetSupport(LONG value) {
  const tagPortTypeStruct* entry = FindPortType(value);
  return entry ? entry->resetOnConnect : FALSE;
}

// The communication devices of port types 2 to 4, in the order the default is chosen.
const struct {
  LONG type;
  const char* progId;
} kSkiffCommDevTypes[] = {{2, "ZEB.UBQCommDev.4.5"}, {3, "ZEB.UBQ2CommDev.4.5"}, {4, "ZEB.KWMBCommDev.4.5"}};

// A program id in the port type table goes first; the device list is the fallback. Null means that
// the type has no communication device.
const char* CSetup::GetCommDevProgId(LONG value) {
  if (const char* progId = GetPortTypeProgId(value)) return progId;
  for (const auto& device : kSkiffCommDevTypes)
    if (device.type == value) return device.progId;
  return nullptr;
}

// The first registered device in table order wins: with types 3 and 4 installed the result is 3. 0
// means that none is registered.
LONG CSetup::GetDefaultCommDevPortType() {
  for (const auto& device : kSkiffCommDevTypes)
    if (SkiffIsRegistered(device.progId)) return device.type;
  return 0;
}

// A name missing from the table does not give an error but the default device's type, or 0 if no
// device is registered.
LONG CSetup::GetPortTypeFromName(const std::string& progId) {
  for (const tagPortTypeStruct* entry = g_skiffPortTypes; entry->name; ++entry)
    if (entry->progId && SkiffSameText(entry->progId, progId)) return entry->value;
  return GetDefaultCommDevPortType();
}

void CSetup::ListPortTypes(Lister& lister) {
  const LONG current = m_portType.GetItemValue();
  for (const tagPortTypeStruct* entry = g_skiffPortTypes; entry->name; ++entry) {
    // A type that depends on a component which is not registered is left out; types without a
    // program id need no such check.
    if (entry->progId && !SkiffIsRegistered(entry->progId)) continue;
    if (entry->value != SkiffPortCom) {
      lister.OnEntry(entry->value, entry->description, entry->value == current);
      continue;
    }
    if (m_comPorts.RefreshPortList()) {
      for (int i = 0; i < m_comPorts.GetPortCount(); ++i) {
        const auto& [number, description] = m_comPorts.GetPort(i);
        // Each COM port is passed with the same type value and the same current mark, so only the
        // text tells the ports apart.
        lister.OnEntry(entry->value, CComPortHelper::FormatPortText(number, description), entry->value == current);
      }
    } else {
      // Without a port list from the system, COM0 to COM31 are offered whether they exist or not.
      for (int number = 0; number < 32; ++number)
        lister.OnEntry(entry->value, platform::Format("COM%d: PC Serial Port %d", number, number),
                       entry->value == current);
    }
  }
}

void CSetup::ListBaudRates(Lister& lister, LONG portType, LONG monType, const std::string& typeName) const {
  const tagPortTypeStruct* entry = FindPortType(portType);
  if (!entry) return;
  const DWORD* list = nullptr;
  if (monType == SkiffMonAsc) {
    list = entry->ascBaudRates;
    // The match is a case-sensitive search anywhere in the type name. LOMA is left out because it
    // has its own list of rates, which must not be replaced.
    if (typeName.find("Sarn1") != std::string::npos && portType != SkiffPortLoma) list = g_skiffBaudListS;
  } else if (monType == SkiffMonCan) {
    list = entry->canBaudRates;
    // This replaces the port type's CAN list even where that is null, so an STM32 type gets a rate
    // in any case.
    if (typeName.find("STM32") != std::string::npos) list = g_skiffCanBaudListStm32;
  }
  if (!list) return;
  const DWORD current = m_baudRate.GetItemValue();
  std::vector<DWORD> seen;
  for (const DWORD* rate = list; *rate; ++rate) {
    // A rate that occurs twice in a list is passed on once, at its first place.
    bool listed = false;
    for (DWORD s : seen) listed = listed || s == *rate;
    if (listed) continue;
    seen.push_back(*rate);
    lister.OnEntry(static_cast<LONG>(*rate), std::to_string(*rate), *rate == current);
  }
}

BOOL CSetup::ListCanPorts(Lister& lister) const {
  const tagPortTypeStruct* entry = FindPortType(m_portType.GetItemValue());
  // A list with nothing but its end mark counts as no CAN ports, so the caller can tell this from
  // a filled list.
  if (!entry || !entry->canPorts || !entry->canPorts->text) return FALSE;
  for (const tagCanPortStruct* port = entry->canPorts; port->text; ++port)
    lister.OnEntry(static_cast<LONG>(port->number), port->text, port->number == m_canPortNum.GetItemValue());
  return TRUE;
}

void CSetup::ListMonTypes(Lister& lister, BOOL asc, BOOL can) const {
  for (const tagMonTypeStruct* entry = g_skiffMonTypes; entry->name; ++entry)
    if ((entry->value == SkiffMonAsc && asc) || (entry->value == SkiffMonCan && can))
      lister.OnEntry(entry->value, entry->description, entry->value == m_monType.GetItemValue());
}

// A null rate list means that the port type does not offer that bootstrap loader. An unknown port
// type lists nothing.
void CSetup::ListMonTypesOfPortType(Lister& lister, LONG portType) const {
  const tagPortTypeStruct* entry = FindPortType(portType);
  if (entry) ListMonTypes(lister, entry->ascBaudRates != nullptr, entry->canBaudRates != nullptr);
}

// A value without an entry in g_skiffPortTypes is refused and the former type stays.
BOOL CSetup::SetPortTypeValue(LONG value) {
  if (!FindPortType(value)) return FALSE;
  m_portType.SetVariable(value);
  return TRUE;
}

BOOL CSetup::SetResetOnConnect(BOOL on) {
  m_resetOnConnect.SetVariable(on);
  return TRUE;
}

BOOL CSetup::SetResetWaitTime(DWORD ms) {
  m_resetWaitTime.SetVariable(ms);
  return TRUE;
}

BOOL CSetup::SetExtStartMode(BOOL on) {
  m_extStartMode.SetVariable(on);
  return TRUE;
}

// Only 0 is refused. Other rates are taken without a look at the lists, so a rate that
// ListBaudRates does not offer can be set.
BOOL CSetup::SetBaudRate(DWORD baud) {
  if (baud == 0) return FALSE;
  m_baudRate.SetVariable(baud);
  return TRUE;
}

BOOL CSetup::SetKLineProt(BOOL on) {
  m_kLineProt.SetVariable(on);
  return TRUE;
}

BOOL CSetup::SetUseRS232Drv(BOOL on) {
  m_useRS232Drv.SetVariable(on);
  return TRUE;
}

// Checked against the two known loaders, so ListMonTypes can find an entry for a value set here.
BOOL CSetup::SetMonType(LONG value) {
  if (value != SkiffMonAsc && value != SkiffMonCan) return FALSE;
  m_monType.SetVariable(value);
  return TRUE;
}

BOOL CSetup::SetUseExtMon(BOOL on) {
  m_useExtMon.SetVariable(on);
  return TRUE;
}

BOOL CSetup::SetMonitorPath(const std::string& path) {
  m_monitorPath.SetVariable(path);
  return TRUE;
}

BOOL CSetup::SetMon2Path(const std::string& path) {
  m_mon2Path.SetVariable(path);
  return TRUE;
}

// The number is not compared with the port type's CAN ports; an unlisted one is stored, and
// ListCanPorts then marks no entry.
BOOL CSetup::SetCanPortNum(DWORD number) {
  m_canPortNum.SetVariable(number);
  return TRUE;
}

BOOL CSetup::IsLocalHost() const { return ZanIsLocalHostName(m_zanHost.GetItemValue()); }
