/*
 * Drives a 32-bit core through a ZAN client: it connects and resets the device, halts and starts
 * the core, moves memory and register words, runs short target routines and exchanges bytes with
 * rings in target memory. Run control works on DBGSR; its last value stays in m_dwDebugStatus and
 * the go commands are built from that copy, so a status read has to come first. Accesses are
 * gathered into lists. When a queued routine ends, its saved context can stay owed to the core
 * while m_bRoutineHeld is set; RunList has LetRoutineGo write it back before a list that leaves
 * plain memory. IsFirstGeneration switches to separate connect, go and after-halt sequences.
 */
#include "targintf/zircel2/ZanZrPort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Time.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/zircel2/Setup.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

// The debug enable words: the placeholder pair widened to words, written alternately.
constexpr DWORD kZrDebugEnableWords[2] = {JOU_DEBUG_ENABLE_BYTES[0], JOU_DEBUG_ENABLE_BYTES[1]};
// The control word of the bus-master block: the protection opened and closed, the reset watch,
// halt or run after reset, the watchdog words of a reset connect.
constexpr DWORD kZrProtectOpen = 0xC0, kZrProtectClose = 0x40, kZrResetWatch = 0xC000;
// The two words share bit 16 and differ in bit 17 alone. They are written whole, without reading
// the control word first.
constexpr DWORD kZrHaltAfterReset = 0x30000, kZrRunAfterReset = 0x10000;
// The same pattern four bits lower: both words carry bit 12, and bit 13 makes the difference.
constexpr DWORD kZrWatchdogOff = 0x1000, kZrWatchdogOn = 0x3000;
// Status bits of the bus-master block.
constexpr DWORD kZrProtectionOpen = 0x10, kZrResetWatchIntact = 1u << 18;

// Answers 8 and 9 of wait_list: the server's transient device-data state (with or without a reset).
bool ZrTransient(zan_error_word error) { return (error & ~ZAN_ERR_DEVICE_RESET) == ZAN_ERR_DEVICE_DATA; }

// The value of a masked write over the register's old value.
DWORD ZrMerged(DWORD old, const CZircelPort::SideWrite& write) {
  // A mask of 0 means the same as a full mask: the value replaces the register whole. Otherwise
  // old 0x12345678 with mask 0xFF and value 0xAB gives 0x123456AB.
  if (write.mask == 0 || write.mask == 0xFFFFFFFF) return write.value;
  return (old & ~write.mask) | (write.value & write.mask);
}

// TRUE when the entries [first, last) were all answered whole and without an error.
bool ZrEntriesDone(const zan_transaction* entries, DWORD first, DWORD last) {
  // Lets a caller judge one part of a list that failed as a whole. An entry that moved fewer bytes
  // than asked counts as not done even without an error, and an empty range counts as done.
  for (DWORD i = first; i < last; ++i)
    if (entries[i].error != 0 || entries[i].done != entries[i].count) return false;
  return true;
}

// Flags are numbered by byte offset in the caller's block, so an unread word at offset 8 sets
// flags 8 to 11.
void ZrTell(IZEBFlagArray* reporter, DWORD first, DWORD count) {
  if (!reporter) return;
  for (DWORD i = 0; i < count; ++i) reporter->SetFlag(first + i);
}

}  // namespace

CZanZrQVYPort::CZanZrQVYPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag)
    : CZircelPort(setup, info, diag), m_client(this, diag) {
  // Read once per port object: the exact text 1 turns the queued routine lists off, while an unset
  // variable or other text leaves them on.
  const char* classic = std::getenv("KRV_DRIVER_CMD_CLASSIC");
  m_bQueuedRoutines = !(classic && std::strcmp(classic, "1") == 0);
}

CZanZrQVYPort::~CZanZrQVYPort() = default;

BOOL CZanZrQVYPort::LogLevel(DWORD level) const { return m_pDiag && m_pDiag->IsLogLevel(level); }

// Answers FALSE whatever happens, so that a caller can report and fail in one return statement.
// Without a diagnostics helper the message is dropped and the answer stays the same.
BOOL CZanZrQVYPort::ReportError(const char* text) {
  if (m_pDiag) m_pDiag->ReportError(text, E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

BOOL CZanZrQVYPort::ReportResourceError(UINT id) {
  if (m_pDiag) m_pDiag->ResourceError(id, E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

// ---- life cycle ----

BOOL CZanZrQVYPort::Init(DWORD, CZEBStorageWrapper*) {
  // A repeated call while the port is initialized changes nothing, so a serial number stored by a
  // connect is kept until Exit clears the flag.
  if (!m_bInitialized) {
    m_dwSerialNumber = 0x7FFFFFFF;
    m_bInitialized = TRUE;
  }
  return TRUE;
}

// The order matters: the device is disconnected through the client while its server still runs,
// then the server is ended, and the client itself goes last.
BOOL CZanZrQVYPort::Exit() {
  DisconnectDevice();
  m_client.KillServer();
  m_client.Exit();
  m_bInitialized = FALSE;
  return TRUE;
}

// Clearing m_bConnected is what lets a later connect do its work, since both connect sequences
// return at once with TRUE while it is set.
BOOL CZanZrQVYPort::DisconnectDevice() {
  m_client.DisconnectDevice();
  m_bConnected = FALSE;
  return TRUE;
}

// Brings up the client, finds or starts a server, then runs the connect sequence. A port that is
// already connected answers TRUE at once, and in that case the running output is left as the
// caller set it.
BOOL CZanZrQVYPort::Connect(DWORD option, DWORD pravConfig, IUnknown*, BOOL* running) {
  if (!m_pSetup) return FALSE;
  if (m_bConnected) return TRUE;
  m_dwPravConfig = pravConfig;
  const std::string apiPath = m_pSetup->GetZanApiPath();
  if (!m_client.Init(apiPath.c_str(), nullptr)) {
    m_client.Exit();
    return FALSE;
  }
  // A server that already runs is preferred; one is started only when the first open fails, and
  // the open is then tried a second time. The outcome of that second open is judged by the port
  // test below.
  if (!m_client.Port() && !m_client.OpenServer(*m_pSetup) && m_client.StartServer(*m_pSetup))
    m_client.OpenServer(*m_pSetup);
  // The general message appears only when the client has not recorded a cause of its own.
  if (!m_client.Port()) return m_client.CauseRecorded() ? FALSE : ReportResourceError(IDS_ZR_NO_ZAN_SERVER);
  BOOL pvxReset = FALSE;
  // On a USB port option 1 becomes option 2 plus a PVX reset, so the reset request, watchdog, PLL
  // and init command steps of option 1 are skipped. Reset calls the sequence directly with option
  // 1 and does run them.
  if (m_client.PortType() == ZAN_PORT_USB && option == 1) {
    option = 2;
    pvxReset = TRUE;
  }
  BOOL scratch = FALSE;
  if (ConnectSequence(option, pvxReset, running ? running : &scratch)) return TRUE;
  // The sequence may have failed after the device was connected, so the device is let go and what
  // still waits on the port is cancelled before the failure is answered.
  m_client.DisconnectDevice();
  zan_cancel_and_disconnect(m_client.Port(), kListWaitMs);
  return FALSE;
}

// Lays out the trigger registers in the order of a trigger record: entries 0 to 7 are events, 8 to
// 15 addresses, 16 to 18 the SWEVT, EXEVT and CREVT words. Unit 3, for example, has its event at
// kTrEvt + 24 (entry 3) and its address at kTrAdr + 24 (entry 11). For core versions other than 6
// the table stays zero.
void CZanZrQVYPort::FillTriggerAddressTable() {
  std::memset(m_dwTriggerAddr, 0, sizeof m_dwTriggerAddr);
  if (CoreVersion() != 6) return;
  for (int i = 0; i < 8; ++i) {
    m_dwTriggerAddr[i] = m_dwCoreRegBase + kTrEvt + 8 * i;
    m_dwTriggerAddr[8 + i] = m_dwCoreRegBase + kTrAdr + 8 * i;
  }
  m_dwTriggerAddr[16] = m_dwCoreRegBase + kSWEVT;
  m_dwTriggerAddr[17] = m_dwCoreRegBase + kEXEVT;
  m_dwTriggerAddr[18] = m_dwCoreRegBase + kCREVT;
}

// Option 1 adds the reset-time setup, option 3 leaves the core running or halted as it was found,
// and the other options halt it. m_bConnected is set as the last step, so a failure on the way
// leaves the port counted as not connected and the sequence can be run again.
BOOL CZanZrQVYPort::ConnectSequence(DWORD option, BOOL pvxReset, BOOL* running) {
  if (IsFirstGeneration()) return ConnectSequenceGen1(option, pvxReset, running);
  if (!m_pSetup || !m_pInfo) return FALSE;
  if (m_bConnected) return TRUE;
  uint32_t id = 0;
  if (!m_client.ConnectDevice(static_cast<int>(option), 0, &id)) return FALSE;
  m_dwJtagId = id;
  m_dwSerialNumber = 0;
  FillTriggerAddressTable();

  if (option == 1) {
    DWORD first = 0, second = 0;
    // Each reset mode is a pair of words written 10 ms apart, the second being the first with one
    // bit taken back: bit 25 for the system reset, bit 31 for the application reset. A different
    // mode leaves first at 0 and requests no reset here.
    switch (m_pSetup->m_resetMode.GetItemValue()) {
      case ResetModeSystem:
        first = 0x3030000, second = 0x1030000;
        break;
      case ResetModeApplication:
        first = 0xC0030000, second = 0x40030000;
        break;
      default:
        break;
    }
    if (first) {
      if (!ProtectedWrite(0, kResetRequest, first)) return FALSE;
      Sleep(10);
      if (!ProtectedWrite(0, kResetRequest, second)) return FALSE;
      Sleep(10);
    }
  }

  if (m_client.PortType() == ZAN_PORT_JTAG) {
    // What is kept is the clock the client answers, which the setup's maximum only asked for.
    m_dwUsedJtagClk = m_client.SetJtagClock(m_pSetup->m_maxJtagClk.GetItemValue(), FALSE);
    std::string name;
    if (m_client.GetProbeName(&name)) m_strDevice = name;
    m_dwSerialNumber = 0;
  }

  // Bit 1 of this status tells whether the core is halted and bit 0 whether debug is enabled.
  // EnableDebug and BreakCore read the status again, so the tests further down work on a newer
  // value.
  if (!ReadDBGSR(TRUE)) return ReportError("Failed to read target state !");
  *running = (m_dwDebugStatus & 2) == 0;
  if (!(m_dwDebugStatus & 1) && !EnableDebug()) return ReportError("Failed to enable target PRAV !");

  if (option != 3) {
    // The forced form arms the break trigger even when the core already reads as halted. It arises
    // only from Reset on a USB port, because Connect has turned option 1 into 2 there.
    if (!BreakCore(option == 1 && m_client.PortType() == ZAN_PORT_USB, 0))
      return ReportError("Failed to break running target !");
    // The break trigger is not left behind for the next go.
    if (CoreVersion() == 6) ClearTriggerRegisters();
    *running = FALSE;
    // Both configuration words are best effort: a word that cannot be read is left alone, and a
    // failed write does not end the connect.
    DWORD config = 0;
    if (ReadReg(m_dwVglBase + kVglConfig1, &config)) WriteReg(m_dwVglBase + kVglConfig1, config | 2);
    if (ReadReg(m_dwVglBase + kVglConfig0, &config)) {
      // The upper four bits of the low byte go to 3 first and then to 0, in two writes: 0xC5
      // becomes 0x35 and then 0x05.
      config = (config & ~0xC0u) | 0x30;
      WriteReg(m_dwVglBase + kVglConfig0, config);
      WriteReg(m_dwVglBase + kVglConfig0, config & ~0xF0u);
    }
  }

  // The order is watchdog, PLL, init commands, so the user's commands run with the watchdog and
  // clock settings already made. A PLL word of 0 in the setup leaves the PLL as it is.
  if (option == 1) {
    if (CoreVersion() == 6 &&
        !WriteReg(m_dwVglBase + kVglControl, m_pSetup->m_diswdtOnReset.GetItemValue() ? kZrWatchdogOff : kZrWatchdogOn))
      return ReportResourceError(IDS_ZR_DISABLE_WDT);
    const DWORD pll = m_pSetup->m_setPllOnReset.GetItemValue();
    if (pll && CoreVersion() == 6 && !ChangePll(pll, m_pSetup->m_setPllOnReset2.GetItemValue()))
      return ReportResourceError(IDS_ZR_CHANGE_PLL);
    if (m_pSetup->m_execInitCmds.GetItemValue() && !ExecInitCmdList(m_pSetup->m_initScript.List()))
      return ReportResourceError(IDS_ZR_EXEC_INIT_CMDS);
  }

  // Holds after the break above, and with option 3 when the core was found halted. Setting
  // m_dwSuspendOnRun to 0 keeps bit 4 out of the next go command, whatever the core showed before.
  if (m_dwDebugStatus & 2) {
    m_dwSuspendOnRun = 0;
    if (!SaveContext(m_pContext)) return ReportError("Failed to read target context !");
  }
  if (pvxReset && !ProtectedWrite(0, kPvxReset, 0)) return ReportError("Failed to reset PVX !");

  if (!WriteReg(m_dwVglBase + kVglControl,
                m_pSetup->m_haltAfterReset.GetItemValue() ? kZrHaltAfterReset : kZrRunAfterReset))
    return ReportResourceError(IDS_ZR_HALT_AFTER_RESET);

  m_pInfo->m_numOfSimioChannels.SetItemValue(1);
  m_client.SetRunIndicator(*running);
  m_bConnected = TRUE;
  return TRUE;
}

BOOL CZanZrQVYPort::Reset(BOOL* running) {
  // Without this the sequence would see m_bConnected and return at once without a reset. The
  // server connection itself is kept.
  DisconnectDevice();
  BOOL scratch = FALSE;
  BOOL* state = running ? running : &scratch;
  if (ConnectSequence(1, m_client.PortType() == ZAN_PORT_USB, state)) {
    m_client.SetRunIndicator(*state);
    return TRUE;
  }
  return ReportError("Failed to reset target device !");
}

// ---- debug enable, DBGSR, protected writes ----

BOOL CZanZrQVYPort::ReadDBGSR(BOOL report) {
  if (!m_pSetup) return FALSE;
  // A failed read leaves 0, which the bit tests take for a running core with debug disabled;
  // callers therefore have to look at the answer before they use the status.
  m_dwDebugStatus = 0;
  if (ReadReg(m_dwCoreRegBase + kDBGSR, &m_dwDebugStatus)) return TRUE;
  if (report) ReportError("Failed to read DBGSR !");
  return FALSE;
}

// Writes the pair twice, in the order 0, 1, 0, 1. The writes alone do not count as success: the
// status read afterwards has to show bit 0.
BOOL CZanZrQVYPort::EnableDebug() {
  for (int i = 0; i < 4; ++i)
    if (!WriteReg(m_dwVglBase + kVglEnable, kZrDebugEnableWords[i & 1])) return FALSE;
  return ReadDBGSR(TRUE) && (m_dwDebugStatus & 1);
}

// Gets the debug status back after a disturbance by reconnecting every 100 ms for up to about a
// second, and enables debug when it was lost. The running output is written on success only, and
// report covers the failed enable, not the timeout.
BOOL CZanZrQVYPort::EnablePrav(BOOL report, BOOL* running) {
  const DWORD started = GetTickCount();
  while (!ReadDBGSR(FALSE)) {
    // The unsigned difference holds across a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is
    // 0x20 ms.
    if (GetTickCount() - started >= 1000) return FALSE;
    Sleep(100);
    m_client.Reconnect();
  }
  if (!(m_dwDebugStatus & 1) && !EnableDebug()) {
    if (report) ReportError("Failed to enable target PRAV !");
    return FALSE;
  }
  if (running) *running = (m_dwDebugStatus & 2) == 0;
  return TRUE;
}

// Writes one word to a register behind the core's write protection. Cores 1 to 3 need a password
// sequence, cores from 4 on an open and a close command in the bus-master block; a version below 1
// is refused without an access.
BOOL CZanZrQVYPort::ProtectedWrite(BYTE map, DWORD address, DWORD value) {
  const int core = CoreVersion();
  if (core >= 1 && core <= 3) {
    // The watchdog word pair guards the older cores' protected registers: opened by a password
    // and a modify access with bit 0 clear, closed again the same way with bit 0 set.
    const DWORD s = m_dwScuBase;
    uint32_t c0 = 0, c1 = 0;
    if (!m_client.ReadU32(map, s + 0x20, &c0)) return FALSE;
    // With bit 0 clear the protection is already open, so a plain write is enough and the state is
    // left as found.
    if (!(c0 & 1)) return m_client.WriteU32(map, address, value, TRUE);
    if (!m_client.ReadU32(map, s + 0x20, &c0) || !m_client.ReadU32(map, s + 0x24, &c1)) return FALSE;
    // With c0 = 0x12345603 and bits 2 and 3 of c1 giving 8, password is 0x123456F9 and modify
    // 0x123456F2. The closing pair is then 0x123456F8 and 0x123456F3: its password has bit 0 clear
    // because the first modify access has cleared that bit in the register.
    const DWORD password = (c0 & ~0x0Eu) | (c1 & 0x0C) | 0xF0;
    const DWORD modify = (c0 & 0xFFFFFF00) | 0xF2;
    DWORD values[5] = {password, modify, value, password & ~1u, modify | 1};
    const DWORD addresses[5] = {s + 0x20, s + 0x20, address, s + 0x20, s + 0x20};
    zan_transaction entries[5];
    for (int i = 0; i < 5; ++i)
      zan_set_entry(&entries[i], map, ZAN_OP_WRITE32 & 3, ZAN_OP_WRITE32 & 0x0C, addresses[i], 4, &values[i]);
    // Sent as one list and tried once. After a part of it has run, bit 0 of the register may have
    // changed, and the opening password computed above would no longer match it.
    return RunList(entries, 5, 1) == kMemOk;
  }
  if (core < 4) return FALSE;
  uint32_t status = 0;
  if (!m_client.ReadU32(0, m_dwVglBase + kVglStatus, &status)) return FALSE;
  // Protection that someone else has opened is used and stays open; only an opening made here is
  // closed again below.
  if (status & kZrProtectionOpen) return m_client.WriteU32(map, address, value, TRUE);
  if (!m_client.WriteU32(0, m_dwVglBase + kVglControl, kZrProtectOpen, TRUE)) return FALSE;
  // The result is kept rather than returned at once, so that the protection is closed again also
  // after a failed write. A failed close fails the call even when the write went through.
  const BOOL ok = m_client.WriteU32(map, address, value, TRUE);
  if (!m_client.WriteU32(0, m_dwVglBase + kVglControl, kZrProtectClose, TRUE)) return FALSE;
  return ok;
}

// Changes the PLL with bit 0 of the first control word set around it: set the bit, write the
// second word, write the new first word, wait for status bit 2, then clear the bit. Each control
// write is protected, because ProtectedWrite may have to open the registers anew.
BOOL CZanZrQVYPort::ChangePll(DWORD con0, DWORD con1) {
  uint32_t value = 0;
  // The second read overwrites the first, so value goes on as the control word; the status read
  // counts here only for its success.
  if (!m_client.ReadU32(0, kPllStatus, &value) || !m_client.ReadU32(0, kPllCon0, &value)) return FALSE;
  if (!ProtectedWrite(0, kPllCon0, value | 1) || !ProtectedWrite(0, kPllCon1, con1) ||
      !ProtectedWrite(0, kPllCon0, con0))
    return FALSE;
  const DWORD started = GetTickCount();
  for (;;) {
    if (!m_client.ReadU32(0, kPllStatus, &value)) return FALSE;
    // A status bit still clear after 100 ms ends the wait without failing the call; a status that
    // cannot be read does fail it.
    if ((value & 4) || GetTickCount() - started >= 100) break;
    Sleep(1);
  }
  if (!m_client.ReadU32(0, kPllCon0, &value)) return FALSE;
  return ProtectedWrite(0, kPllCon0, value & ~1u);
}

// Runs the commands in order and stops at the first that fails; those already done stay done. An
// empty list succeeds. In both register commands the third argument is a mask, where 0 and all
// ones mean the whole word and save the read of the old value.
BOOL CZanZrQVYPort::ExecInitCmdList(const CZEBTargInitCmdList& list) {
  for (int i = 0; i < list.GetSize(); ++i) {
    const InitCmdEntry* cmd = list.GetCmd(i);
    if (!cmd) return FALSE;
    const DWORD mask = cmd->arg[2];
    const bool merge = mask != 0 && mask != 0xFFFFFFFF;
    uint32_t old = 0;
    switch (cmd->id) {
      // Arguments: address, value, mask. The masked-out bits come from the register itself.
      case CZEBTargInitCmdList::kSet: {
        DWORD value = cmd->arg[1];
        if (merge) {
          if (!m_client.ReadU32(0, cmd->arg[0], &old)) return FALSE;
          value = (old & ~mask) | (value & mask);
        }
        if (!ProtectedWrite(0, cmd->arg[0], value)) return FALSE;
        break;
      }
      // Arguments: source address, target address, mask. The mask picks the bits taken from the
      // source: source 0x1122, target 0xAABB and mask 0x00FF leave 0xAA22 in the target.
      case CZEBTargInitCmdList::kCopy: {
        uint32_t value = 0;
        if (!m_client.ReadU32(0, cmd->arg[0], &value)) return FALSE;
        if (merge) {
          if (!m_client.ReadU32(0, cmd->arg[1], &old)) return FALSE;
          value = (value & mask) | (old & ~mask);
        }
        if (!ProtectedWrite(0, cmd->arg[1], value)) return FALSE;
        break;
      }
      case CZEBTargInitCmdList::kWait:
        // The setup's scripts accept WAIT: its argument in milliseconds.
        Sleep(cmd->arg[0]);
        break;
      default:
        return FALSE;
    }
  }
  return TRUE;
}

// Drops the result, so that a failing user script fails neither the go nor the halt it is attached
// to.
void CZanZrQVYPort::ExecScriptQuietly(BOOL exec, const CZEBTargInitCmdList& list) {
  if (exec && list.GetSize() > 0) ExecInitCmdList(list);
}

// ---- run control ----

BOOL CZanZrQVYPort::WriteProtectedReg(DWORD path, DWORD address, DWORD value) {
  return ProtectedWrite(MapOf(path), TargetAddress(path, address, nullptr), value);
}

// Uses the unit pair index and index + 1, hence the upper limit of 6, with addresses 0 and
// 0xFFFFFFFE. For index 2 that sets event word 2, address words 10 and 11, and the mask 0x0C.
BOOL CZanZrQVYPort::ProgramStepTrigger(int index) {
  if (CoreVersion() != 6 || index < 0 || index > 6) return FALSE;
  DWORD record[kTriggerWords] = {};
  record[index] = 0x3022;
  record[index + 1] = 0;
  record[8 + index] = 0;
  record[8 + index + 1] = 0xFFFFFFFE;
  record[kTriggerMaskWord] = 3u << index;
  return SetTriggers(record);
}

// Halts the core and answers TRUE only when the status read afterwards shows it halted. A negative
// stepTrigger halts through DBGSR itself, other values through a trigger. A core already halted is
// left alone unless flag is set.
BOOL CZanZrQVYPort::BreakCore(BOOL flag, int stepTrigger) {
  BOOL running = FALSE;
  if (!EnablePrav(FALSE, &running)) return FALSE;
  if (running || flag) {
    if (stepTrigger < 0) {
      // Sets bits 1 and 2 on top of the status EnablePrav has just read, so the other bits keep
      // their state.
      if (!WriteReg(m_dwCoreRegBase + kDBGSR, m_dwDebugStatus | 6)) return FALSE;
    } else if (IsFirstGeneration()) {
      if (!ArmBreakTrigger(stepTrigger, m_dwPravConfig)) return FALSE;
    } else if (CoreVersion() == 6 && !ProgramStepTrigger(stepTrigger)) {
      return FALSE;
    }
  }
  // This is a single read without a wait: a core that has not stopped by now counts as not halted.
  if (!ReadDBGSR(TRUE) || !(m_dwDebugStatus & 2)) return FALSE;
  if (IsFirstGeneration() && SwBrpCacheRepairAsked()) {
    DWORD pc = 0;
    // Its outcome does not change the halt's.
    if (ReadReg(m_dwCoreRegBase + kPC, &pc)) RepairSwBreakpointCache(pc);
  }
  return TRUE;
}

// Everything that must be in place when the core runs (program counter, step trigger, user script,
// interrupt mask, reset watch) is written before the DBGSR word that starts it. A failed mask or
// watch write does not stop the go.
BOOL CZanZrQVYPort::Go(DWORD start, DWORD initialWait, BOOL singleStep, int stepTrigger, DWORD pravConfig,
                       BOOL maskInterrupts, BOOL* running) {
  if (IsFirstGeneration()) return GoGen1(start, initialWait, singleStep, stepTrigger, pravConfig, running);
  if (!m_pSetup) return FALSE;
  if (m_pInfo) m_pInfo->m_resetDetected.SetItemValue(FALSE);
  m_dwLastStartAddress = start;
  // A start of 0xFFFFFFFF means to go on from where the program counter stands.
  if (start != 0xFFFFFFFF && !WriteReg(m_dwCoreRegBase + kPC, start)) return FALSE;
  if (singleStep && !ProgramStepTrigger(stepTrigger)) return FALSE;
  // The stream descriptor lies in target memory and the program may build it anew, so each go
  // drops the copy and the next stream access reads it again.
  m_bStreamsEnabled = m_dwSimio[0] != 0xFFFFFFFF;
  m_bStreamDescriptorValid = FALSE;
  ExecScriptQuietly(m_pSetup->m_execOnStartCmds.GetItemValue(), m_pSetup->m_onStartScript.List());
  if (maskInterrupts) {
    DWORD icr = 0;
    if (ReadReg(m_dwCoreRegBase + kICR, &icr) && (icr & 0x8000)) {
      // Saved only when bit 15 was set, so the saved word cannot be 0; GetRunState uses nonzero as
      // the sign that interrupts have to be enabled again.
      m_dwSavedInterruptEnable = icr;
      WriteReg(m_dwCoreRegBase + kICR, icr & ~0x8000u);
    }
  }
  if (m_pSetup->m_useOstateStable.GetItemValue())
    m_bResetWatchArmed = WriteReg(m_dwVglBase + kVglControl, kZrResetWatch);
  // Clears bits 1 and 4 and sets bit 2: status 0x13 gives 0x05, or 0x15 when the core's suspend
  // state is to be kept.
  DWORD command = (m_dwDebugStatus & ~0x12u) | 4;
  if (m_dwSuspendOnRun) command |= 0x10;
  if (!WriteReg(m_dwCoreRegBase + kDBGSR, command)) return FALSE;
  m_client.SetRunIndicator(TRUE);
  if (initialWait) {
    // The wait is capped at half a second. The state is then really read, so a step that has ended
    // meanwhile gets its after-halt work here; without a wait the core is just reported as
    // running.
    Sleep(std::min<DWORD>(initialWait, 500));
    BOOL unsettled = FALSE, reset = FALSE;
    return GetRunState(FALSE, 0, running, &unsettled, &reset);
  }
  if (running) *running = TRUE;
  return TRUE;
}

// Polls the core and, when it finds it halted, does the after-halt work: interrupt bit, context,
// triggers, script. An unreadable status is no error: it is answered as running and unsettled with
// TRUE, so that the caller polls again.
BOOL CZanZrQVYPort::GetRunState(BOOL, DWORD, BOOL* running, BOOL* unsettled, BOOL* resetDetected) {
  if (!m_pSetup) return FALSE;
  BOOL scratch[3] = {};
  running = running ? running : &scratch[0];
  unsettled = unsettled ? unsettled : &scratch[1];
  resetDetected = resetDetected ? resetDetected : &scratch[2];
  if (IsFirstGeneration()) {
    // The undetermined output keeps what the caller set unless the state cannot be read.
    if (!ReadDBGSR(TRUE)) {
      m_client.SetRunIndicator(TRUE);
      *running = TRUE;
      *unsettled = TRUE;
      return TRUE;
    }
    *running = (m_dwDebugStatus & 2) == 0;
    m_client.SetRunIndicator(*running);
    return *running ? TRUE : AfterHaltGen1(FALSE);
  }
  *unsettled = FALSE;
  *resetDetected = FALSE;
  if (!ReadDBGSR(FALSE)) {
    m_client.SetRunIndicator(TRUE);
    *running = TRUE;
    *unsettled = TRUE;
    return TRUE;
  }
  // Kept apart because EnableDebug below reads the status again into the member.
  const DWORD dbgsr = m_dwDebugStatus;
  if (m_bResetWatchArmed) {
    DWORD status = 0;
    // The watch word was written at the go. Its status bit found clear means that a reset has come
    // in between; the watch is then armed again so that the next reset shows too. An unreadable
    // status word reports nothing.
    if (ReadReg(m_dwVglBase + kVglStatus, &status) && !(status & kZrResetWatchIntact)) {
      *resetDetected = TRUE;
      if (m_pInfo) m_pInfo->m_resetDetected.SetItemValue(TRUE);
      if (LogLevel(10)) m_pDiag->LevelResourcePrintf(nullptr, 1, IDS_ZR_UNEXPECTED_RESET);
      m_bResetWatchArmed = WriteReg(m_dwVglBase + kVglControl, kZrResetWatch);
    }
  }
  if (!(dbgsr & 2)) {
    m_client.SetRunIndicator(TRUE);
    *running = TRUE;
    // After a reset the control words written at the connect are written again, the halt-or-run
    // word first and for core 6 the watchdog word after it.
    if (m_pSetup->m_reenablePrav.GetItemValue()) {
      if (!(dbgsr & 1) && !EnableDebug()) ReportError("Failed to re-enable target PRAV !");
      if (*resetDetected) {
        WriteReg(m_dwVglBase + kVglControl,
                 m_pSetup->m_haltAfterReset.GetItemValue() ? kZrHaltAfterReset : kZrRunAfterReset);
        if (CoreVersion() == 6)
          WriteReg(m_dwVglBase + kVglControl,
                   m_pSetup->m_diswdtOnReset.GetItemValue() ? kZrWatchdogOff : kZrWatchdogOn);
      }
    }
    return TRUE;
  }
  m_client.SetRunIndicator(FALSE);
  *running = FALSE;
  if (m_dwSavedInterruptEnable) {
    DWORD icr = 0;
    // Sets bit 15 in the present word instead of writing the saved one back, so other bits the
    // program changed while it ran are kept.
    if (ReadReg(m_dwCoreRegBase + kICR, &icr)) WriteReg(m_dwCoreRegBase + kICR, icr | 0x8000);
    m_dwSavedInterruptEnable = 0;
  }
  // Bit 6 of the status is carried into bit 4 of the next go command: 0x43 gives 1, 0x03 gives 0.
  m_dwSuspendOnRun = (dbgsr >> 6) & 1;
  // The context is saved before the halt script runs, so register changes made by the script are
  // not in it. Break takes the two steps the other way round.
  if (!SaveContext(m_pContext)) return FALSE;
  if (CoreVersion() == 6) ClearTriggerRegisters();
  ExecScriptQuietly(m_pSetup->m_execOnHaltCmds.GetItemValue(), m_pSetup->m_onHaltScript.List());
  return TRUE;
}

// The halt on request: what GetRunState does after a halt is done here without waiting for a poll.
BOOL CZanZrQVYPort::Break(int stepTrigger) {
  if (!BreakCore(FALSE, stepTrigger)) return ReportError("Failed to break running target !");
  if (IsFirstGeneration()) {
    m_client.SetRunIndicator(FALSE);
    return AfterHaltGen1(TRUE);
  }
  m_client.SetRunIndicator(FALSE);
  m_dwSuspendOnRun = (m_dwDebugStatus >> 6) & 1;
  if (m_pSetup) ExecScriptQuietly(m_pSetup->m_execOnHaltCmds.GetItemValue(), m_pSetup->m_onHaltScript.List());
  if (!SaveContext(m_pContext)) return ReportError("Failed to read target context !");
  if (CoreVersion() == 6) ClearTriggerRegisters();
  return TRUE;
}

// Runs a short routine at start with eight words in the data registers. The order is: save the
// context, load the parameters and the program counter, arm the trigger, mask interrupts, go.
// PollTargetRoutine has to follow, since it is what puts the saved context back.
BOOL CZanZrQVYPort::StartTargetRoutine(DWORD start, const DWORD* data) {
  if (IsFirstGeneration()) return StartAtGen1(start, data);
  if (!m_pSetup || !m_pInfo || !data) return FALSE;
  if (!SaveContext(m_dwRoutineContext)) return FALSE;
  BYTE bytes[32];
  std::memcpy(bytes, data, sizeof bytes);
  if (WriteBlockCore(m_dwCoreRegBase + kDataRegs, sizeof bytes, bytes, nullptr) != kMemOk) return FALSE;
  if (!WriteReg(m_dwCoreRegBase + kPC, start) || CoreVersion() != 6) return FALSE;
  DWORD record[kTriggerWords] = {};
  // Record word 16 is the SWEVT entry, and mask bit 8 stands for it. It halts the core on the
  // debug instruction that ends the routine.
  record[16] = 0x2A;
  record[kTriggerMaskWord] = 1u << 8;
  if (!SetTriggers(record)) return FALSE;
  DWORD icr = 0;
  if (!ReadReg(m_dwCoreRegBase + kICR, &icr) || !WriteReg(m_dwCoreRegBase + kICR, icr & ~0x8000u)) return FALSE;
  // Unlike in Go, bit 4 is set in each case: status 0x03 gives 0x15.
  return WriteReg(m_dwCoreRegBase + kDBGSR, (m_dwDebugStatus & ~0x16u) | 0x14);
}

// TRUE with finished FALSE means that the routine still runs; FALSE is a real failure. The results
// are copied out only after the context is back, so a failed restore delivers none.
BOOL CZanZrQVYPort::PollTargetRoutine(BOOL* finished, DWORD* data) {
  if (finished) *finished = FALSE;
  // A core whose debug status cannot be read is taken for still running, except when the device
  // is lost: then no later poll can read it either, and the wait for the routine ends at once.
  if (!ReadDBGSR(FALSE)) return m_client.DeviceLost() ? FALSE : TRUE;
  if (!(m_dwDebugStatus & 2)) return TRUE;
  BYTE bytes[32] = {};
  // The results have to be fetched before the restore, which writes the data registers over.
  if (ReadBlockCore(m_dwCoreRegBase + kDataRegs, sizeof bytes, bytes, nullptr) != kMemOk) return FALSE;
  // The first generation saves the context only with a context buffer attached: nothing else is
  // written back.
  if ((!IsFirstGeneration() || m_bRoutineContextSaved) && !RestoreContext(m_dwRoutineContext)) return FALSE;
  m_bRoutineContextSaved = FALSE;
  if (data) std::memcpy(data, bytes, sizeof bytes);
  if (finished) *finished = TRUE;
  return TRUE;
}

BOOL CZanZrQVYPort::QueuedRoutinesOffered() const {
  return m_bQueuedRoutines && m_pSetup && m_pInfo && HasTriggerUnits();
}

// Plain memory can be reached while the core still holds the routine's registers. The first entry
// that lies elsewhere has the held context written back before the list goes.
BOOL CZanZrQVYPort::LetRoutineGoForList(const zan_transaction* entries, DWORD count) {
  for (DWORD i = 0; i < count; ++i)
    if (!IsPlainMemory(entries[i].map, entries[i].address, entries[i].count)) return LetRoutineGo(FALSE);
  return TRUE;
}

// Needs debug enabled and the core halted, at one of three places: the routine's end, the saved
// program counter, or the start address of a go-on that failed. Context word 34 is the program
// counter: address and data registers fill words 0 to 31, the 12-byte block after them words 32 to
// 34.
BOOL CZanZrQVYPort::HeldCoreIsOurs(DWORD status, DWORD pc) const {
  return (status & 3) == 3 && (pc == m_dwRoutineEndPc || pc == m_dwRoutineContext[34] || pc == m_dwHeldStartPc);
}

// Writes the held context and side writes back. On failure the routine stays held and a later call
// tries again, unless giveUp drops the debt. With left set the core is taken as no longer standing
// in the routine, so only the side writes go. TRUE when nothing is held.
BOOL CZanZrQVYPort::LetRoutineGo(BOOL giveUp, BOOL left) {
  if (!m_bRoutineHeld) return TRUE;
  // Cleared first: the lists below go as they are, and nothing here comes back through the link.
  m_bRoutineHeld = FALSE;
  const DWORD r = m_dwCoreRegBase;
  zan_transaction entries[kMaxEntries];
  DWORD n = 0, status = 0, pc = 0;
  DWORD old[kMaxSideWrites] = {}, values[kMaxSideWrites];
  // The core must still stand halted, with debug enabled, where the routine ended (or where a
  // write-back or a start that failed part way left the program counter): a core that was reset
  // or started from outside since has lost the routine's registers, and the context is not
  // written over its own. The held side writes' registers are read with it.
  BOOL ok = AddCoreEntry(entries, &n, FALSE, TRUE, r + kDBGSR, 4, &status) &&
            AddCoreEntry(entries, &n, FALSE, TRUE, r + kPC, 4, &pc);
  for (int i = 0; ok && i < m_nHeldWrites; ++i)
    ok = AddCoreEntry(entries, &n, FALSE, TRUE, m_heldWrites[i].address, 4, &old[i]);
  ok = ok && RunRoutineList(entries, n, 3) == kMemOk;
  const BOOL ours = !left && HeldCoreIsOurs(status, pc);
  if (ok && !ours && LogLevel(10))
    m_pDiag->LevelPrintf(1, "Target routine left by the core (DBGSR 0x%08X, PC 0x%08X): context not written back",
                         static_cast<unsigned>(status), static_cast<unsigned>(pc));
  // The context, then the side writes, in one list as a routine's end writes them.
  BYTE context[kContextBytes];
  std::memcpy(context, m_dwRoutineContext, sizeof context);
  n = 0;
  // When the core is not ours this is skipped while ok stays TRUE, so the list below consists of
  // the side writes alone and restored is 0.
  if (ok && ours) ok = AddContextEntries(entries, &n, TRUE, context);
  const DWORD restored = n;
  for (int i = 0; ok && i < m_nHeldWrites; ++i) {
    values[i] = ZrMerged(old[i], m_heldWrites[i]);
    ok = AddCoreEntry(entries, &n, TRUE, TRUE, m_heldWrites[i].address, 4, &values[i]);
  }
  // Writing the same words again is harmless: a transient answer is tried again. The side
  // writes' own failures do not count.
  const BOOL sent = ok && restored > 0;
  // Seven context entries and two side writes make nine; when just the ninth fails, entries 0 to 6
  // are done and the routine counts as let go.
  ok = ok && (n == 0 || RunRoutineList(entries, n, 3) == kMemOk || ZrEntriesDone(entries, 0, restored));
  if (!ok && !giveUp) {
    // A write-back that failed may have set some registers: the next routine does not go on
    // from this one.
    m_bPartlyWrittenBack = m_bPartlyWrittenBack || sent;
    m_bRoutineHeld = TRUE;
    return FALSE;
  }
  m_bPartlyWrittenBack = FALSE;
  m_nHeldWrites = 0;
  m_bRoutineContextSaved = FALSE;
  return ok;
}

// Appends one core register access to a list. It refuses when the list is full or the address
// translation would shorten the access, and then adds nothing. The entry keeps the data pointer,
// so the caller's variable has to live until the list has run.
BOOL CZanZrQVYPort::AddCoreEntry(zan_transaction* entries, DWORD* count, BOOL write, BOOL word, DWORD address,
                                 DWORD bytes, void* data) const {
  if (*count >= kMaxEntries) return FALSE;
  DWORD size = bytes;
  const DWORD target = TargetAddress(1, address, &size);
  // ReadBlock of the second generation pads block reads below the peripherals: those keep their
  // way.
  if (size != bytes || (!word && !IsFirstGeneration() && target < 0xF0000000)) return FALSE;
  const uint8_t op = word ? (write ? ZAN_OP_WRITE32 : ZAN_OP_READ32) : (write ? ZAN_TRA_W : ZAN_TRA_R);
  zan_set_entry(&entries[(*count)++], MapOf(1), op & 3, op & 0x0C, target, static_cast<uint16_t>(bytes), data);
  return TRUE;
}

// Reading and writing share this layout of 156 bytes: address registers at 0, data registers at
// 64, the block from 0xFE00 at 128, then four words at 140, 144, 148 and 152. The last two are not
// in address order: 0xFE3C lies before 0xFE38. It takes seven entries.
BOOL CZanZrQVYPort::AddContextEntries(zan_transaction* entries, DWORD* count, BOOL write, BYTE* context) const {
  static const DWORD kWords[4] = {0xFE28, 0xFE2C, 0xFE3C, 0xFE38};
  const DWORD r = m_dwCoreRegBase;
  if (!AddCoreEntry(entries, count, write, FALSE, r + kAddrRegs, 64, context) ||
      !AddCoreEntry(entries, count, write, FALSE, r + kDataRegs, 64, context + 64) ||
      !AddCoreEntry(entries, count, write, FALSE, r + 0xFE00, 12, context + 128))
    return FALSE;
  for (int i = 0; i < 4; ++i)
    if (!AddCoreEntry(entries, count, write, TRUE, r + kWords[i], 4, context + 140 + 4 * i)) return FALSE;
  return TRUE;
}

// Does the work of StartTargetRoutine in one read list, one write list and the go.
// kRoutineStepByStep is answered while nothing of the new routine has been written, so the caller
// can still take the slower way; kRoutineFailed means that writes may have reached the core.
CZircelPort::RoutineAnswer CZanZrQVYPort::StartTargetRoutineQueued(DWORD start, const DWORD* data,
                                                                   const SideWrite* writes, int count) {
  if (!data || count < 0 || count > kMaxSideWrites || (count && !writes) || !QueuedRoutinesOffered())
    return kRoutineStepByStep;
  // A held routine goes on into this one when this start's side writes are the held routine's
  // own (still in place: the end's were held with it); otherwise it is let go first.
  BOOL held = m_bRoutineHeld && !m_bPartlyWrittenBack && count == m_nStartWrites;
  for (int i = 0; held && i < count; ++i)
    held = writes[i].address == m_startWrites[i].address && writes[i].value == m_startWrites[i].value &&
           writes[i].mask == m_startWrites[i].mask;
  if (held) return GoOnFromHeldRoutine(start, data);
  if (m_bRoutineHeld && !LetRoutineGo(FALSE)) return kRoutineStepByStep;
  const BOOL firstGeneration = IsFirstGeneration();
  // The first generation keeps the context only with a context buffer attached.
  const BOOL saveContext = !firstGeneration || m_pContext != nullptr;
  const DWORD r = m_dwCoreRegBase;
  zan_transaction entries[kMaxEntries];
  DWORD n = 0;
  DWORD old[kMaxSideWrites] = {};
  DWORD icr = 0;
  BYTE context[kContextBytes] = {};
  BOOL ok = TRUE;
  for (int i = 0; ok && i < count; ++i) ok = AddCoreEntry(entries, &n, FALSE, TRUE, writes[i].address, 4, &old[i]);
  ok = ok && AddCoreEntry(entries, &n, FALSE, TRUE, r + kICR, 4, &icr);
  if (saveContext) ok = ok && AddContextEntries(entries, &n, FALSE, context);
  // Reads can be repeated, hence three tries; the write list further down gets a single one.
  if (!ok || RunList(entries, n, 3) != kMemOk) return kRoutineStepByStep;
  // The member is filled only after the whole list was read, so a failed read does not spoil a
  // context saved earlier.
  if (saveContext) std::memcpy(m_dwRoutineContext, context, sizeof context);
  if (firstGeneration) m_bRoutineContextSaved = saveContext;

  DWORD values[kMaxSideWrites];
  BYTE parameters[32];
  std::memcpy(parameters, data, sizeof parameters);
  DWORD pc = start, zero = 0, event = 0x2A;
  // The interrupt enable bit that is cleared is bit 8 on the first generation and bit 15 on later
  // cores.
  DWORD routineIcr = icr & ~(firstGeneration ? 0x100u : 0x8000u);
  TriggerClearWrite clears[kTriggerClearWrites];
  const int cleared = PlanTriggerClear(clears);
  n = 0;
  for (int i = 0; ok && i < count; ++i) {
    values[i] = ZrMerged(old[i], writes[i]);
    ok = AddCoreEntry(entries, &n, TRUE, TRUE, writes[i].address, 4, &values[i]);
  }
  // Entries from here on are the ones the routine cannot do without. A list that failed just in
  // the side writes before this mark still leads to the go.
  const DWORD sides = n;
  ok = ok && AddCoreEntry(entries, &n, TRUE, FALSE, r + kDataRegs, sizeof parameters, parameters) &&
       AddCoreEntry(entries, &n, TRUE, TRUE, r + kPC, 4, &pc);
  // The trigger of the routine's debug instruction (SWEVT), as SetTriggers programs it.
  for (int i = 0; ok && i < cleared; ++i) ok = AddCoreEntry(entries, &n, TRUE, TRUE, clears[i].address, 4, &zero);
  ok = ok && AddCoreEntry(entries, &n, TRUE, TRUE, r + kSWEVT, 4, &event) &&
       AddCoreEntry(entries, &n, TRUE, TRUE, r + kICR, 4, &routineIcr);
  if (!ok) return kRoutineStepByStep;
  if (RunList(entries, n, 1) != kMemOk && !ZrEntriesDone(entries, sides, n)) {
    // What was written is unknown: the trigger is cleared with the others at the next halt.
    m_dwTriggerInUse |= 1u << 8;
    return kRoutineFailed;
  }
  // Replaces the whole set instead of adding to it, because the list has just cleared the planned
  // trigger registers and left SWEVT armed.
  m_dwTriggerInUse = 1u << 8;
  // Remembered for the next start, which may go on from this routine only with the same side
  // writes.
  std::copy(writes, writes + count, m_startWrites);
  m_nStartWrites = count;
  // The go is a write of its own, made once the list is known to be in. Both masks give the same
  // word because the OR sets bit 2 again: status 0x03 becomes 0x15.
  return WriteReg(r + kDBGSR, (m_dwDebugStatus & ~(firstGeneration ? 0x12u : 0x16u)) | 0x14) ? kRoutineDone
                                                                                             : kRoutineFailed;
}

// The short way from one routine into the next. It saves the write-back and the new save of the
// context, which stays in m_dwRoutineContext and is still owed after this routine.
CZircelPort::RoutineAnswer CZanZrQVYPort::GoOnFromHeldRoutine(DWORD start, const DWORD* data) {
  const DWORD r = m_dwCoreRegBase;
  zan_transaction entries[kMaxEntries];
  DWORD n = 0, status = 0, pc = 0, next = start;
  BYTE parameters[32];
  std::memcpy(parameters, data, sizeof parameters);
  // The held routine's context, side writes, interrupt control word and trigger stay as they are:
  // the parameters and the start address go in one list behind a read of where the core stands,
  // and the go follows once that read shows it still halted where the routine was held.
  if (!AddCoreEntry(entries, &n, FALSE, TRUE, r + kDBGSR, 4, &status) ||
      !AddCoreEntry(entries, &n, FALSE, TRUE, r + kPC, 4, &pc) ||
      !AddCoreEntry(entries, &n, TRUE, FALSE, r + kDataRegs, sizeof parameters, parameters) ||
      !AddCoreEntry(entries, &n, TRUE, TRUE, r + kPC, 4, &next))
    return kRoutineStepByStep;  // nothing written: the step-by-step way lets the routine go first
  const BOOL done = RunRoutineList(entries, n, 1) == kMemOk;
  // When the list fails, its first two entries may still have been answered, and then they tell
  // where the core stands.
  const BOOL read = done || ZrEntriesDone(entries, 0, 2);
  // The saved program counter is no accepted place here, because the caller comes this way only
  // when no write-back has got part way.
  const BOOL where = read && (status & 3) == 3 && (pc == m_dwRoutineEndPc || pc == m_dwHeldStartPc);
  // A start that does not go may have left the start address in the program counter; the
  // context stays owed.
  m_dwHeldStartPc = start;
  if (read && !where) {
    // Reset, run or halted elsewhere since the routine ended: nothing goes, and the context is
    // not written over the core's own (the side writes go back).
    LetRoutineGo(TRUE, TRUE);
    return kRoutineFailed;
  }
  // The routine stays held on this path, so the context can still be written back later.
  if (!read || !(done || ZrEntriesDone(entries, 2, n))) return kRoutineFailed;
  m_dwDebugStatus = status;
  // The core is about to run again, so nothing is held until the next poll finds the routine's
  // end. The start's side writes remain in the registers, and that poll brings new end writes.
  m_bRoutineHeld = FALSE;
  m_nHeldWrites = 0;
  return WriteReg(r + kDBGSR, (m_dwDebugStatus & ~(IsFirstGeneration() ? 0x12u : 0x16u)) | 0x14) ? kRoutineDone
                                                                                                 : kRoutineFailed;
}

// Reads status, results and program counter in a single list, so a finished routine costs one
// exchange. kRoutineDone says that the poll worked; finished tells whether the routine has ended.
CZircelPort::RoutineAnswer CZanZrQVYPort::PollTargetRoutineQueued(BOOL* finished, DWORD* data, const SideWrite* writes,
                                                                  int count) {
  if (count < 0 || count > kMaxSideWrites || (count && !writes) || !QueuedRoutinesOffered()) return kRoutineStepByStep;
  const DWORD r = m_dwCoreRegBase;
  zan_transaction entries[kMaxEntries];
  DWORD n = 0;
  DWORD status = 0, pc = 0;
  BYTE results[32] = {};
  DWORD old[kMaxSideWrites] = {};
  // The entries after DBGSR are read after it: a halted core's results and registers are final.
  BOOL ok = AddCoreEntry(entries, &n, FALSE, TRUE, r + kDBGSR, 4, &status) &&
            AddCoreEntry(entries, &n, FALSE, FALSE, r + kDataRegs, sizeof results, results) &&
            AddCoreEntry(entries, &n, FALSE, TRUE, r + kPC, 4, &pc);
  // The first generation saves the context only with a context buffer attached. A saved context
  // is held at the end, with the end's side writes: both go to the core before anything but the
  // next routine reaches it. Without one the side writes go at once, merged into their
  // registers as read with the poll.
  const BOOL hold = !IsFirstGeneration() || m_bRoutineContextSaved;
  for (int i = 0; ok && !hold && i < count; ++i)
    ok = AddCoreEntry(entries, &n, FALSE, TRUE, writes[i].address, 4, &old[i]);
  // A poll with no routine running lets a held one go first, as any other access does.
  if (!ok || RunList(entries, n, 3) != kMemOk) return kRoutineStepByStep;
  if (finished) *finished = FALSE;
  // The go command of the next start is built from this status.
  m_dwDebugStatus = status;
  if (!(status & 2)) return kRoutineDone;

  if (hold) {
    std::copy(writes, writes + count, m_heldWrites);
    m_nHeldWrites = count;
    // Both addresses start out equal; they part when a go-on writes its start address and then
    // does not run.
    m_dwRoutineEndPc = m_dwHeldStartPc = pc;
    m_bPartlyWrittenBack = FALSE;
    m_bRoutineHeld = TRUE;
  } else if (count) {
    DWORD values[kMaxSideWrites];
    n = 0;
    for (int i = 0; ok && i < count; ++i) {
      values[i] = ZrMerged(old[i], writes[i]);
      ok = AddCoreEntry(entries, &n, TRUE, TRUE, writes[i].address, 4, &values[i]);
    }
    // The side writes' own failures do not fail the poll.
    if (ok) RunRoutineList(entries, n, 1);
  }
  if (data) std::memcpy(data, results, sizeof results);
  if (finished) *finished = TRUE;
  return kRoutineDone;
}

// Taken from the context buffer and not from the core, so it tells where the core stood when the
// context was last saved.
BOOL CZanZrQVYPort::GetHaltPc(DWORD* pc) {
  if (m_client.PortType() != ZAN_PORT_USB || !m_pContext || !pc) return FALSE;
  *pc = m_pContext[34];
  return TRUE;
}

// ---- memory ----

int CZanZrQVYPort::Read(DWORD path, DWORD width, DWORD address, DWORD* value) {
  // Tries an access up to three times and writes value only on success. A width other than 8 or 16
  // bits is read as 32.
  const BYTE map = MapOf(path);
  const DWORD target = TargetAddress(path, address, nullptr);
  for (int attempt = 0; attempt < 3; ++attempt) {
    BOOL ok;
    DWORD result = 0;
    switch (width & 0xF) {
      case kWidth8: {
        uint8_t v = 0;
        ok = m_client.ReadU8(map, target, &v);
        result = v;
        break;
      }
      case kWidth16: {
        uint16_t v = 0;
        ok = m_client.ReadU16(map, target, &v);
        result = v;
        break;
      }
      default: {
        uint32_t v = 0;
        ok = m_client.ReadU32(map, target, &v);
        result = v;
        break;
      }
    }
    if (ok) {
      if (value) *value = result;
      return kMemOk;
    }
  }
  return kMemFailed;
}

// A partial mask is merged in the host: old 0x1234, value 0xABCD and mask 0x00F0 write 0x12C4. A
// failed read answers its own code with nothing written, while a failed write answers kMemInDoubt,
// as it may have arrived. The protected form applies to 32-bit writes only.
int CZanZrQVYPort::Write(DWORD path, DWORD width, DWORD address, DWORD value, DWORD mask, BOOL quiet) {
  const DWORD w = width & 0xF;
  const DWORD full = w == kWidth8 ? 0xFF : w == kWidth16 ? 0xFFFF : 0xFFFFFFFF;
  if (mask != 0 && mask != full) {
    DWORD old = 0;
    const int read = Read(path, w, address, &old);
    if (read != kMemOk) return read;
    value = (old & ~mask) | (value & mask);
  }
  const BYTE map = MapOf(path);
  const DWORD target = TargetAddress(path, address, nullptr);
  BOOL ok;
  if ((width & kProtectedWrite) && w == kWidth32)
    ok = ProtectedWrite(map, target, value);
  else if (w == kWidth8)
    ok = m_client.WriteU8(map, target, static_cast<uint8_t>(value), !quiet);
  else if (w == kWidth16)
    ok = m_client.WriteU16(map, target, static_cast<uint16_t>(value), !quiet);
  else
    ok = m_client.WriteU32(map, target, value, !quiet);
  return ok ? kMemOk : kMemInDoubt;
}

int CZanZrQVYPort::RunList(zan_transaction* entries, DWORD count, int tries) {
  // A context that could not go back fails the list as a failed transfer does.
  if (!LetRoutineGoForList(entries, count)) return kMemFailed;
  return RunRoutineList(entries, count, tries);
}

// Sends a list without looking at a held routine. LetRoutineGo has to use this form, and so do the
// lists that work on the held routine itself.
int CZanZrQVYPort::RunRoutineList(zan_transaction* entries, DWORD count, int tries) {
  zan_list list;
  // The count is narrowed to 8 bits, so a list has to stay within 255 entries; callers keep to
  // kMaxEntries.
  list.count = static_cast<uint8_t>(count);
  list.entries = entries;
  zan_error_word error = 0;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // The qualified call goes straight to the base class, past whatever the client's own class
    // puts in front of it.
    error = m_client.CZanClient::SendList(&list);
    // A send that fails is not repeated: whether the list got out is unknown. Only a transient
    // answer while waiting leads to another try, and the last answer decides.
    if (!m_client.CheckResult(error, "send_list", TRUE)) return kMemInDoubt;
    error = m_client.WaitList(kListWaitMs, &list);
    if (!ZrTransient(error)) break;
  }
  return m_client.CheckResult(error, "wait_list", FALSE) ? kMemOk : kMemFailed;
}

// Protected words go one by one, since each may need the protection opened and closed around it;
// the others go in lists. A failure does not tell how many entries were written.
int CZanZrQVYPort::WriteList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                             const DWORD*, DWORD) {
  if (count && (!addresses || !values)) return kMemFailed;
  const BYTE map = MapOf(path);
  if (width & kProtectedWrite) {
    for (DWORD i = 0; i < count; ++i)
      if (!ProtectedWrite(map, TargetAddress(path, addresses[i], nullptr), values[i])) return kMemFailed;
    return kMemOk;
  }
  const DWORD w = width & 0xF;
  const uint8_t op = w == kWidth8 ? ZAN_OP_WRITE : w == kWidth16 ? ZAN_OP_WRITE16 : ZAN_OP_WRITE32;
  const uint16_t size = w == kWidth8 ? 1 : w == kWidth16 ? 2 : 4;
  zan_transaction entries[kMaxEntries];
  for (DWORD done = 0; done < count;) {
    const DWORD n = std::min<DWORD>(kMaxEntries, count - done);
    // Values hold one DWORD per entry whatever the width; the 1 or 2 bytes sent are the first ones
    // in memory, which are the low ones on a little-endian host.
    for (DWORD i = 0; i < n; ++i)
      zan_set_entry(&entries[i], map, op & 3, op & 0x0C, TargetAddress(path, addresses[done + i], nullptr), size,
                    const_cast<DWORD*>(&values[done + i]));
    if (RunList(entries, n, 1) != kMemOk) return kMemInDoubt;
    done += n;
  }
  return kMemOk;
}

int CZanZrQVYPort::ReadList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                            IZEBFlagArray*) {
  if (count && (!addresses || !values)) return kMemFailed;
  const BYTE map = MapOf(path);
  const DWORD w = width & 0xF;
  const uint8_t op = w == kWidth8 ? ZAN_OP_READ : w == kWidth16 ? ZAN_OP_READ16 : ZAN_OP_READ32;
  const uint16_t size = w == kWidth8 ? 1 : w == kWidth16 ? 2 : 4;
  zan_transaction entries[kMaxEntries];
  for (DWORD done = 0; done < count;) {
    const DWORD n = std::min<DWORD>(kMaxEntries, count - done);
    for (DWORD i = 0; i < n; ++i) {
      // A narrow read fills just the first 1 or 2 bytes, so the rest of the DWORD has to be
      // cleared beforehand.
      values[done + i] = 0;
      zan_set_entry(&entries[i], map, op & 3, op & 0x0C, TargetAddress(path, addresses[done + i], nullptr), size,
                    &values[done + i]);
    }
    const int result = RunList(entries, n, 3);
    if (result != kMemOk) return result;
    done += n;
  }
  return kMemOk;
}

BOOL CZanZrQVYPort::ReadWord(DWORD path, DWORD address, DWORD* value) {
  uint32_t v = 0;
  if (!m_client.ReadU32(MapOf(path), TargetAddress(path, address, nullptr), &v)) return FALSE;
  *value = v;
  return TRUE;
}

BOOL CZanZrQVYPort::WriteWord(DWORD path, DWORD address, DWORD value) {
  return m_client.WriteU32(MapOf(path), TargetAddress(path, address, nullptr), value, TRUE);
}

// Sorts a failed write by asking the core: one that still answers makes it a plain failure, one
// that does not leaves the outcome in doubt.
int CZanZrQVYPort::WriteFailure() { return EnablePrav(TRUE, nullptr) ? kMemFailed : kMemInDoubt; }

// Writes whole words in lists and merges the ragged ends. Nine bytes at 0x1002 become a merge of 2
// bytes into the word at 0x1000, one word at 0x1004 and a merge of 3 bytes into the word at
// 0x1008.
int CZanZrQVYPort::WriteBlock(DWORD path, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray*) {
  if (size && !data) return kMemFailed;
  DWORD pos = 0;
  // A head that does not start on a word is merged into its word.
  if ((address & 3) && size) {
    const DWORD aligned = address & ~3u;
    const DWORD skip = address & 3;
    const DWORD n = std::min<DWORD>(4 - skip, size);
    DWORD word = 0;
    if (!ReadWord(path, aligned, &word)) return WriteFailure();
    std::memcpy(reinterpret_cast<BYTE*>(&word) + skip, data, n);
    if (!WriteWord(path, aligned, word)) return WriteFailure();
    pos = n;
  }
  const BYTE map = MapOf(path);
  zan_transaction entries[kMaxEntries];
  DWORD used = 0;
  while (size - pos >= 4) {
    DWORD chunk = std::min<DWORD>(kMaxEntryBytes, (size - pos) & ~3u);
    // The translation may shorten the chunk; the rest is taken up by the next round, because pos
    // moves on by what was really used.
    const DWORD target = TargetAddress(path, address + pos, &chunk);
    zan_set_entry(&entries[used++], map, ZAN_TRA_W, 0, target, static_cast<uint16_t>(chunk),
                  const_cast<BYTE*>(data + pos));
    pos += chunk;
    // The list goes out when it is full or when no whole word is left, so no entry is waiting when
    // the tail is handled.
    if (used == kMaxEntries || size - pos < 4) {
      const int result = RunList(entries, used, 1);
      if (result == kMemInDoubt) return kMemInDoubt;
      if (result != kMemOk) return WriteFailure();
      used = 0;
    }
  }
  // A tail of 1 to 3 bytes is merged into its word.
  if (pos < size) {
    const DWORD at = address + pos;
    DWORD word = 0;
    if (!ReadWord(path, at, &word)) return WriteFailure();
    std::memcpy(&word, data + pos, size - pos);
    if (!WriteWord(path, at, word)) return WriteFailure();
  }
  return kMemOk;
}

// Reads as much as it can: bytes that stay unreadable are flagged in reporter, left unchanged in
// the buffer and turn the answer into kMemPartly. Only kMemInDoubt ends the read early.
int CZanZrQVYPort::ReadBlock(DWORD path, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter) {
  if (size && !buffer) return kMemFailed;
  int result = kMemOk;
  DWORD pos = 0;
  // The first generation asks the core after every failed transfer before it reads word by
  // word; a core that does not answer ends the read.
  const BOOL firstGeneration = IsFirstGeneration();
  // On the second generation this answers false without asking the core, so such a read goes on
  // with the next piece.
  auto connectionLost = [&]() {
    if (!firstGeneration || EnablePrav(TRUE, nullptr)) return false;
    ReportResourceError(IDS_ZR_CONNECTION_LOST);
    return true;
  };
  if ((address & 3) && size) {
    const DWORD skip = address & 3;
    const DWORD n = std::min<DWORD>(4 - skip, size);
    DWORD word = 0;
    if (ReadWord(path, address & ~3u, &word)) {
      std::memcpy(buffer, reinterpret_cast<BYTE*>(&word) + skip, n);
    } else if (connectionLost()) {
      return kMemInDoubt;
    } else {
      ZrTell(reporter, 0, n);
      result = kMemPartly;
    }
    pos = n;
  }
  const BYTE map = MapOf(path);
  // One piece of a list: where it goes in the caller's buffer and how much of its padded read
  // is asked for.
  struct ZrPiece {
    DWORD address;  // before translation
    DWORD offset;
    DWORD count;
  };
  std::vector<ZrPiece> pieces;
  // Runs in step with pieces. The list entries point into these buffers; growing the outer vector
  // moves the inner ones, which keeps their storage where it is.
  std::vector<std::vector<BYTE>> padded;
  zan_transaction entries[kMaxEntries];
  auto flush = [&]() -> int {
    if (pieces.empty()) return kMemOk;
    // The answer tells whether to go on, not whether all was read: pieces that failed are noted in
    // result, and the lambda still answers kMemOk.
    const int sent = RunList(entries, static_cast<DWORD>(pieces.size()), 3);
    if (sent == kMemInDoubt) return kMemInDoubt;
    if (sent != kMemOk && connectionLost()) return kMemInDoubt;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const ZrPiece& piece = pieces[i];
      if (sent == kMemOk) {
        // The first generation read straight into the caller's buffer.
        if (!firstGeneration) std::memcpy(buffer + piece.offset, padded[i].data(), piece.count);
        continue;
      }
      // The failed list is read again word by word.
      for (DWORD off = 0; off < piece.count; off += 4) {
        DWORD word = 0;
        if (ReadWord(path, piece.address + off, &word)) {
          std::memcpy(buffer + piece.offset + off, &word, 4);
        } else if (connectionLost()) {
          return kMemInDoubt;
        } else {
          ZrTell(reporter, piece.offset + off, 4);
          result = kMemPartly;
        }
      }
    }
    pieces.clear();
    padded.clear();
    return kMemOk;
  };
  while (size - pos >= 4) {
    DWORD chunk = std::min<DWORD>(kMaxEntryBytes, (size - pos) & ~3u);
    const DWORD target = TargetAddress(path, address + pos, &chunk);
    // The second generation pads the count to 16 bytes below the peripherals and reads through
    // a buffer of its own; the first sends the exact count into the caller's buffer.
    const DWORD asked = !firstGeneration && target < 0xF0000000 ? (chunk + 15) & ~15u : chunk;
    // A chunk of 20 bytes is asked for as 32 and copied out as 20. The first generation needs no
    // buffer but gets an empty one, so that the indices stay equal.
    padded.emplace_back(firstGeneration ? 0 : asked);
    zan_set_entry(&entries[pieces.size()], map, ZAN_TRA_R, 0, target, static_cast<uint16_t>(asked),
                  firstGeneration ? buffer + pos : padded.back().data());
    pieces.push_back({address + pos, pos, chunk});
    pos += chunk;
    if (pieces.size() == kMaxEntries || size - pos < 4)
      if (flush() == kMemInDoubt) return kMemInDoubt;
  }
  if (pos < size) {
    DWORD word = 0;
    if (ReadWord(path, address + pos, &word)) {
      std::memcpy(buffer + pos, &word, size - pos);
    } else if (connectionLost()) {
      return kMemInDoubt;
    } else {
      ZrTell(reporter, pos, size - pos);
      result = kMemPartly;
    }
  }
  return result;
}

// Computes a CRC-16 over the range block by block. A block that was read in part ends it too,
// since a sum over bytes that did not arrive would mean nothing; checksum is then not written.
int CZanZrQVYPort::Checksum(DWORD path, DWORD address, DWORD size, DWORD* checksum) {
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  crc.Clear();
  std::vector<BYTE> block(kMaxEntryBytes);
  for (DWORD pos = 0; pos < size;) {
    const DWORD n = std::min<DWORD>(kMaxEntryBytes, size - pos);
    const int result = ReadBlock(path, address + pos, n, block.data(), nullptr);
    if (result != kMemOk) return result;
    if (!EnablePrav(TRUE, nullptr)) return kMemInDoubt;
    crc.AddBlock(n, block.data());
    pos += n;
  }
  if (checksum) *checksum = crc.GetCRC();
  return kMemOk;
}

// ---- user data streams ----

BOOL CZanZrQVYPort::LoadStreamDescriptor() {
  // A channel address given since the last go counts: the core moves the host's waiting bytes
  // before the go it prepares.
  if (!m_bStreamsEnabled && m_dwSimio[0] != 0xFFFFFFFF) {
    m_bStreamsEnabled = TRUE;
    m_bStreamDescriptorValid = FALSE;
  }
  if (!m_bStreamsEnabled) return FALSE;
  if (m_bStreamDescriptorValid) return TRUE;
  // The 20 bytes are the magic word, two 16-bit ring sizes, two ring addresses and a reserved
  // word. With a wrong magic the copy stays invalid, so the next call reads it again and finds a
  // descriptor the program has set up since.
  BYTE bytes[20] = {};
  if (ReadBlockCore(m_dwSimio[0], sizeof bytes, bytes, nullptr) != kMemOk) return FALSE;
  std::memcpy(&m_streamDescriptor.magic, bytes, 4);
  std::memcpy(&m_streamDescriptor.sizeA, bytes + 4, 2);
  std::memcpy(&m_streamDescriptor.sizeB, bytes + 6, 2);
  std::memcpy(&m_streamDescriptor.ringA, bytes + 8, 4);
  std::memcpy(&m_streamDescriptor.ringB, bytes + 12, 4);
  std::memcpy(&m_streamDescriptor.reserved, bytes + 16, 4);
  m_bStreamDescriptorValid = m_streamDescriptor.magic == kStreamMagic;
  return m_bStreamDescriptorValid;
}

// The descriptor comes from the target: a ring of no size or one past the top of the address
// space is refused before anything is written.
BOOL CZanZrQVYPort::RingUsable(DWORD ring, DWORD size) const {
  // The sum is made in 64 bits so that it cannot wrap. The 4 covers the two indices before the
  // data: a ring at 0xFFFFFFF0 may hold 12 bytes, which ends exactly at the top, but not 16.
  return size != 0 && static_cast<uint64_t>(ring) + 4 + size <= 0x100000000ull;
}

// Puts host bytes into ring A, which starts with a 16-bit read index and a 16-bit write index. The
// host moves the write index only. A full ring is no error: written tells how many bytes went in,
// possibly 0.
BOOL CZanZrQVYPort::WriteStream(DWORD, DWORD count, const BYTE* data, DWORD* written) {
  if (written) *written = 0;
  if (!LoadStreamDescriptor()) return FALSE;
  const DWORD ring = m_streamDescriptor.ringA;
  const DWORD size = m_streamDescriptor.sizeA;
  if (!RingUsable(ring, size)) return FALSE;
  DWORD readIndex = 0, writeIndex = 0;
  if (ReadCore(kWidth16, ring, &readIndex) != kMemOk || ReadCore(kWidth16, ring + 2, &writeIndex) != kMemOk)
    return FALSE;
  // Indices outside the ring would lead the accesses below past its end.
  if (readIndex >= size || writeIndex >= size) return FALSE;
  // One place stays empty so that a full ring differs from an empty one. With size 8 the ring is
  // full at read 3 and write 2, and at read 0 and write 7; it holds 7 bytes at most.
  auto full = [&](DWORD index) { return readIndex == index + 1 || (readIndex == 0 && index + 1 == size); };
  DWORD done = 0;
  while (done < count && data && !full(writeIndex)) {
    const DWORD at = ring + 4 + writeIndex;
    DWORD n = 1;
    if (at & 1) {
      DWORD half = 0;
      if (ReadCore(kWidth16, at - 1, &half) != kMemOk) return FALSE;
      // The ring is written in 16-bit accesses, so a byte at an odd address is merged into the
      // upper half of the halfword below it and the neighbour is kept.
      half = (half & 0x00FF) | (static_cast<DWORD>(data[done]) << 8);
      if (WriteCore(kWidth16, at - 1, half, 0xFFFF) != kMemOk) return FALSE;
    } else if (count - done >= 2 && writeIndex + 1 < size && !full(writeIndex + 1)) {
      // Two bytes go in one access when both fit before the wrap and the ring does not fill up
      // after the first.
      const DWORD half = data[done] | (static_cast<DWORD>(data[done + 1]) << 8);
      if (WriteCore(kWidth16, at, half, 0xFFFF) != kMemOk) return FALSE;
      n = 2;
    } else {
      DWORD half = 0;
      if (ReadCore(kWidth16, at, &half) != kMemOk) return FALSE;
      half = (half & 0xFF00) | data[done];
      if (WriteCore(kWidth16, at, half, 0xFFFF) != kMemOk) return FALSE;
    }
    done += n;
    writeIndex += n;
    if (writeIndex >= size) writeIndex -= size;
  }
  // The index follows the data, so the target does not see bytes that are not there yet. When an
  // access fails before this, the index has not moved and written stays 0.
  if (done && WriteCore(kWidth16, ring + 2, writeIndex, 0xFFFF) != kMemOk) return FALSE;
  if (written) *written = done;
  return TRUE;
}

// The counterpart for ring B, where the host moves the read index only. Equal indices mean an
// empty ring, which gives TRUE with read 0.
BOOL CZanZrQVYPort::ReadStream(DWORD, DWORD maximum, BYTE* buffer, DWORD* read) {
  if (read) *read = 0;
  if (!LoadStreamDescriptor()) return FALSE;
  const DWORD ring = m_streamDescriptor.ringB;
  const DWORD size = m_streamDescriptor.sizeB;
  if (!RingUsable(ring, size)) return FALSE;
  DWORD readIndex = 0, writeIndex = 0;
  if (ReadCore(kWidth16, ring, &readIndex) != kMemOk || ReadCore(kWidth16, ring + 2, &writeIndex) != kMemOk)
    return FALSE;
  if (readIndex >= size || writeIndex >= size) return FALSE;
  DWORD done = 0;
  while (readIndex != writeIndex && done < maximum && buffer) {
    DWORD half = 0;
    // Fetches the halfword that holds the byte: for read index 3 it is the one at data offset 2,
    // and its upper half is the byte wanted.
    if (ReadCore(kWidth16, ring + 4 + (readIndex & ~1u), &half) != kMemOk) return FALSE;
    if (readIndex & 1) {
      buffer[done++] = static_cast<BYTE>(half >> 8);
      ++readIndex;
    } else {
      buffer[done++] = static_cast<BYTE>(half);
      ++readIndex;
      // The upper half comes from the same access only if that byte has been written, the caller
      // has room for it and the ring does not end before it.
      if (readIndex != writeIndex && done < maximum && readIndex < size) {
        buffer[done++] = static_cast<BYTE>(half >> 8);
        ++readIndex;
      }
    }
    if (readIndex >= size) readIndex = 0;
  }
  // Moving the read index gives the space back to the target, so it waits until the bytes are in
  // the caller's buffer.
  if (done && WriteCore(kWidth16, ring, readIndex, 0xFFFF) != kMemOk) return FALSE;
  if (read) *read = done;
  return TRUE;
}

// ---- trace, suspend, emulation memory, report ----

BOOL CZanZrQVYPort::GetTraceStatus(BYTE* record20) {
  if (record20) std::memset(record20, 0, 16);
  return TRUE;
}

// Answers an empty trace as a success, so a caller sees zero records and no error.
BOOL CZanZrQVYPort::ReadTraceRecords(DWORD, DWORD, BYTE*, DWORD* read) {
  if (read) *read = 0;
  return TRUE;
}

// Applies the configured suspend behaviour to each peripheral. Items that are locked, have a
// negative handling or carry the address 0xFFFFFFFF are skipped. A failure is remembered in the
// answer, and the remaining items are still done.
BOOL CZanZrQVYPort::ApplySuspend(DWORD path, CoSuspendCfg* config) {
  if (!config) return TRUE;
  BOOL ok = TRUE;
  if (IsFirstGeneration()) {
    for (int i = 0; i < config->GetItemCount(); ++i) {
      CoSuspendItem* item = config->GetItem(i);
      if (!item || item->IsLocked() || item->GetHandling() < 0 || item->GetAddress() == 0xFFFFFFFF) continue;
      const DWORD handling = static_cast<DWORD>(item->GetHandling());
      if (!SetPeripheralSuspend(item->GetAddress(), handling)) ok = FALSE;
      // Tells GoGen1 whether the timer has to be released before the core runs.
      if (item->GetAddress() == m_dwStmBase) m_bTimerSuspended = handling != 0;
    }
    return ok;
  }
  for (int i = 0; i < config->GetItemCount(); ++i) {
    CoSuspendItem* item = config->GetItem(i);
    if (!item || item->IsLocked() || item->GetHandling() < 0 || item->GetAddress() == 0xFFFFFFFF) continue;
    const DWORD mode = item->GetHandling() != 0 && m_pInfo ? m_pInfo->m_defSuspMode.GetItemValue() : 0;
    DWORD value = 0;
    if (Read(path, kWidth32, item->GetAddress(), &value) != kMemOk) {
      ok = FALSE;
      continue;
    }
    // Bits 24 to 27 hold the mode; a register that already has it is not written.
    if (((value >> 24) & 0xF) == (mode & 0xF)) continue;
    // Puts the mode in and sets bit 28 with it: value 0x02000001 and mode 1 give 0x11000001.
    const DWORD word = ((mode & 0xF) << 24) | (value & 0xF0FFFFFF) | 0x10000000;
    if (Write(path, kWidth32 | kProtectedWrite, item->GetAddress(), word, 0xFFFFFFFF, FALSE) != kMemOk) ok = FALSE;
  }
  return ok;
}

BOOL CZanZrQVYPort::EmemCtrl(DWORD view, BOOL enable, BOOL setZero, DWORD offset, DWORD size) {
  if (IsFirstGeneration()) return FALSE;
  if (LogLevel(75)) m_pDiag->Printf("EmemCtrl...\n");
  const BYTE map = view == 0 ? 1 : 0;
  BOOL result = TRUE;
  if (enable) {
    const DWORD base = view == 0 ? 0xF00E6000 : 0xF90E6000;
    uint32_t value = 0;
    // The chain stops at the first failure. The writes at offset 0x34 add one bit at a time: 2, 6,
    // 14 set bit 1, then bit 2, then bit 3.
    result = m_client.WriteU32(map, base, 0, TRUE) && m_client.ReadU32(map, base, &value) &&
             m_client.WriteU32(map, base + 0x34, 2, TRUE) && m_client.WriteU32(map, base + 0x34, 6, TRUE) &&
             m_client.WriteU32(map, base + 0x34, 14, TRUE) && m_client.WriteU32(map, base + 0x20, 0, TRUE);
    if (LogLevel(75)) m_pDiag->Printf("%s", result ? "  ENABLE ok\n" : "  ENABLE failed\n");
  }
  // Runs whether or not the enable above worked; the answer at the end is still that of the
  // enable, except that a failed zero write answers FALSE at once.
  if (setZero) {
    std::vector<BYTE> zeros(256, 0);
    const DWORD start = offset + (view == 0 ? 0xAF000000 : 0xBF000000);
    for (DWORD pos = 0; pos < size;) {
      // 600 bytes go out as 256, 256 and 88, all from the same zero buffer.
      const DWORD n = std::min<DWORD>(256, size - pos);
      zan_transaction entry;
      zan_set_entry(&entry, map, ZAN_TRA_W, 0, start + pos, static_cast<uint16_t>(n), zeros.data());
      if (RunList(&entry, 1, 1) != kMemOk) {
        if (LogLevel(75)) m_pDiag->Printf("  SETZERO failed\n");
        return FALSE;
      }
      pos += n;
    }
    if (LogLevel(75)) m_pDiag->Printf("  SETZERO ok\n");
  }
  return result;
}

void CZanZrQVYPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD) {
  WriteJtagTargetInfo(file);
  try {
    char* text = nullptr;
    size_t size = 0;
    if (std::FILE* memory = open_memstream(&text, &size)) {
      m_client.WriteDiagInfo(memory);
      // Closing the stream is what makes text and size final, so it comes before the text is used.
      // The buffer belongs to the caller of open_memstream and is freed below.
      std::fclose(memory);
      if (text) file.WriteString(text);
    }
    std::free(text);
  } catch (...) {
    // the dump ends here
  }
}

// ---- the first generation ----

void CZanZrQVYPort::MatchProbeDescription(const char* text, BOOL firstGeneration, BOOL* first, BOOL* second) {
  const std::string description = text ? text : "";
  // The words are searched with a blank on both sides, so one at the very start or end of the
  // description does not match.
  auto has = [&description](const char* word) { return description.find(word) != std::string::npos; };
  if (first) *first = has(" MiniDrubble ") || has(" miniDrubble ");
  if (second)
    *second = has(" QF ") || has(" Calvora ") || has(" XJ ") || (!firstGeneration && has(" Application Kit "));
}

// Bit 2 is the suspend state and bit 4 goes with each change: a word of 0 becomes 0x14 when
// suspending, 0x04 becomes 0x10 when releasing. A register already in the wanted state is not
// written, which saves the protected access.
BOOL CZanZrQVYPort::SetPeripheralSuspend(DWORD address, DWORD handling) {
  DWORD old = 0;
  if (Read(1, kWidth32, address, &old) != kMemOk) return FALSE;
  DWORD value;
  if (handling) {
    if (old & 4) return TRUE;
    value = old | 0x14;
  } else {
    if (!(old & 4)) return TRUE;
    value = (old & ~4u) | 0x10;
  }
  return WriteProtectedReg(1, address, value);
}

// Arms a trigger meant to halt the core wherever it runs: its range starts at 0 and ends at or
// just below the top of the address space. The form depends on the core: trigger records for
// versions 5 and 6, a register block for the older ones, where only positions 0 and 1 exist.
BOOL CZanZrQVYPort::ArmBreakTrigger(int position, DWORD setMask) {
  if (CoreVersion() == 6) return ProgramStepTrigger(position);
  if (CoreVersion() == 5) {
    // Units p and p + 1: the 1.6 core has no unit 8 for position 7.
    if (position < 0 || position > 6) return FALSE;
    DWORD record[kTriggerWords] = {};
    // The lower address stays 0 from the initialization. Position 2 uses words 2 and 11 and the
    // mask 0x0C.
    record[position] = 0x3032;
    record[8 + position + 1] = 0xFFFFFFFE;
    record[kTriggerMaskWord] = 3u << position;
    return SetTriggers(record);
  }
  if (position < 0 || position > 1) return FALSE;
  BYTE block[kPravBlockBytes] = {};
  // One flag in each half moves with the position: position 1 gives 0x00020002.
  const DWORD upper = 0xFFFFFFFF, event = 0x22, flags = 0x00010001u << position;
  std::memcpy(block + kPravCodeUpper + 4 * position, &upper, 4);
  block[kPravCodeMode + position] = 0x29;
  std::memcpy(block + kPravTrEvt + 4 * position, &event, 4);
  std::memcpy(block + kPravFlags, &flags, 4);
  return WritePravRegs(block, setMask);
}

// Needs the permission in the info, the wish in the setup and the value 2 in bits 8 to 12 of the
// status: 0x0203 qualifies, 0x0103 does not.
BOOL CZanZrQVYPort::SwBrpCacheRepairAsked() const {
  return m_pInfo && m_pSetup && m_pInfo->m_allowHandleSwBrpCacheBug.GetItemValue() &&
         m_pSetup->m_handleSwBrpCacheBug.GetItemValue() && ((m_dwDebugStatus >> 8) & 0x1F) == 2;
}

// Plants a debug instruction near the halt address, invalidates the cache and lets the core run
// onto it, then puts back the interrupt word, the program counter and the scratch word. The core
// must be halted on entry.
BOOL CZanZrQVYPort::RepairSwBreakpointCache(DWORD haltAddress) {
  if (!m_pSetup) return FALSE;
  // A scratch word in the same 256-byte block as the halt address.
  DWORD scratch = (haltAddress & ~3u) + 64;
  // For a halt at 0x100010E4 the first choice, 0x10001124, lies in the next block, so the word at
  // 0x100010A4 is taken instead.
  if ((haltAddress >> 8) != (scratch >> 8)) scratch = (haltAddress & ~3u) - 64;
  if (CoreVersion() == 3) scratch = TranslateLocalAddress(scratch, nullptr);
  DWORD saved = 0, back = 0;
  if (!ReadReg(scratch, &saved) || !WriteReg(scratch, 0xA0000000) || !ReadReg(scratch, &back)) return FALSE;
  // A word that does not keep the value is not writable memory, so the trick cannot be used there;
  // this counts as done, not as a failure.
  if (back != 0xA0000000) return TRUE;
  if (!InvalidateCache()) return FALSE;
  DWORD icr = 0;
  if (!WriteReg(m_dwCoreRegBase + kPC, scratch) || !ReadReg(m_dwCoreRegBase + kICR, &icr) ||
      !WriteReg(m_dwCoreRegBase + kICR, icr & ~0x100u) ||
      !WriteReg(m_dwCoreRegBase + kDBGSR, (m_dwDebugStatus & 0xE9) | 0x14))
    return FALSE;
  // The core stops at once on the debug instruction of the scratch word.
  BOOL halted = FALSE;
  // Gives the core about 100 ms in 20 polls to stop.
  for (int i = 0; i < 20 && !halted; ++i) {
    if (!ReadDBGSR(TRUE)) return FALSE;
    halted = (m_dwDebugStatus & 2) != 0;
    if (!halted) Sleep(5);
  }
  return halted && WriteReg(m_dwCoreRegBase + kICR, icr) && WriteReg(m_dwCoreRegBase + kPC, haltAddress) &&
         WriteReg(scratch, saved);
}

// Takes the wish from the setup and, if it is set, suspends the timer at once. m_bTimerSuspended
// then has GoGen1 release it before the core runs.
BOOL CZanZrQVYPort::TakeOverTimerSuspend() {
  m_bTimerSuspendRequest = m_pSetup && m_pSetup->m_suspStmOnHalt.GetItemValue();
  if (!m_bTimerSuspendRequest) return TRUE;
  if (!SetPeripheralSuspend(m_dwStmBase, 1)) return FALSE;
  m_bTimerSuspended = TRUE;
  return TRUE;
}

// Waits up to 100 ms for bit 0 of the flash ready word. A read that fails counts as not ready yet
// and is tried again.
BOOL CZanZrQVYPort::HandleFlashPowerOn() {
  // Without a known flash ready word there is nothing to wait for.
  if (!m_dwFlashReady) return TRUE;
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD ready = 0;
    if (ReadReg(m_dwFlashReady, &ready) && (ready & 1)) return TRUE;
    if (GetTickCount() - started >= 100) return FALSE;
    Sleep(1);
  }
}

// Cores 4 and 5 take both setup words through ChangePll. Older ones have a single register, and an
// address of 0 for it fails the call.
BOOL CZanZrQVYPort::ProgramPllGen1() {
  const DWORD pll = m_pSetup->m_setPllOnReset.GetItemValue();
  if (CoreVersion() == 4 || CoreVersion() == 5) return ChangePll(pll, m_pSetup->m_setPllOnReset2.GetItemValue());
  return m_dwPllClc && WriteProtectedReg(1, m_dwPllClc, pll);
}

// Reconnects with a reset and, when a break address is set, lets the core run up to it. With the
// address 0xFFFFFFFF the reset alone is the whole job.
BOOL CZanZrQVYPort::ResetHelperGen1() {
  m_client.DisconnectDevice();
  uint32_t id = 0;
  if (!m_client.ConnectDevice(1, 0, &id)) return FALSE;
  if (m_dwResetBreak == 0xFFFFFFFF) return TRUE;
  // The reset cleared the debug enable: until it is set again the core takes no go and no
  // trigger halts it.
  if (!EnablePrav(TRUE, nullptr)) return FALSE;
  // A code trigger on the break address: units 0 and 1 of the 1.6 core, code range 0 of the
  // older core's sets (break before make, so that the core stops before that instruction).
  BOOL armed;
  if (CoreVersion() == 5) {
    DWORD record[kTriggerWords] = {};
    record[0] = 0x3032;
    // Both ends of the range get the same address, so the trigger covers that one instruction.
    record[8] = m_dwResetBreak;
    record[9] = m_dwResetBreak;
    record[kTriggerMaskWord] = 3;
    armed = SetTriggers(record);
  } else {
    BYTE block[kPravBlockBytes] = {};
    const DWORD event = 0x2A, flags = 0x00010001;
    std::memcpy(block + kPravCodeLower, &m_dwResetBreak, 4);
    std::memcpy(block + kPravCodeUpper, &m_dwResetBreak, 4);
    block[kPravCodeMode] = 0x29;
    std::memcpy(block + kPravTrEvt, &event, 4);
    std::memcpy(block + kPravFlags, &flags, 4);
    armed = WritePravRegs(block, m_dwPravConfig);
  }
  if (!armed || !ReadDBGSR(TRUE) || !WriteReg(m_dwCoreRegBase + kDBGSR, (m_dwDebugStatus & ~0x12u) | 4)) {
    ClearTriggers();
    return FALSE;
  }
  const DWORD started = GetTickCount();
  // Ends on a halt, on an unreadable status or when the setup's wait time is over. The three are
  // not told apart: the caller reads the status itself and breaks a core that is still running.
  while (ReadDBGSR(FALSE) && !(m_dwDebugStatus & 2) &&
         GetTickCount() - started < m_pSetup->m_resetWaitTime.GetItemValue())
    Sleep(5);
  ClearTriggers();
  return TRUE;
}

// The first generation's counterpart of ConnectSequence, with the same options and the same rule
// that m_bConnected is set last. It clears its triggers after the break, and also when the break
// fails.
BOOL CZanZrQVYPort::ConnectSequenceGen1(DWORD option, BOOL pvxReset, BOOL* running) {
  if (m_bConnected) return TRUE;
  if (!m_pSetup || !m_pInfo) return FALSE;
  uint32_t id = 0;
  if (!m_client.ConnectDevice(static_cast<int>(option), 0, &id)) return FALSE;
  m_dwJtagId = id;
  m_dwSerialNumber = 0;
  BuildPravAddressTable();
  const int core = CoreVersion();
  const BOOL vargul = core == 4 || core == 5;

  if (option == 1 && m_pSetup->m_resetMode.GetItemValue() != 0 && !ResetHelperGen1()) return FALSE;
  if (m_pSetup->m_handleFlashBug.GetItemValue() && vargul && !HandleFlashPowerOn())
    return ReportResourceError(IDS_ZR_HANDLE_FLASH);
  if (m_client.PortType() == ZAN_PORT_JTAG) {
    m_dwUsedJtagClk = m_client.SetJtagClock(m_pSetup->m_maxJtagClk.GetItemValue(), FALSE);
    std::string name;
    if (m_client.GetProbeName(&name)) {
      MatchProbeDescription(name.c_str(), TRUE, &m_bProbeFirst, &m_bProbeSecond);
      m_strDevice = name;
    }
  }

  if (!ReadDBGSR(TRUE)) return ReportError("Failed to read target state !");
  *running = (m_dwDebugStatus & 2) == 0;
  if (!(m_dwDebugStatus & 1) && !EnableDebug()) return ReportError("Failed to enable target PRAV !");

  if (option == 3) {
    m_bTimerSuspendRequest = m_pSetup->m_suspStmOnHalt.GetItemValue();
  }
  if (option != 3) {
    // The PVX reset request also serves as the force flag, so the break trigger is then armed even
    // for a core that reads as halted.
    if (!BreakCore(pvxReset, 0)) {
      ClearTriggers();
      return ReportError("Failed to break running target !");
    }
    // The break trigger is not left behind for the next go.
    ClearTriggers();
    *running = FALSE;
  }
  if (option == 1) {
    if (vargul) {
      if (!WriteReg(m_dwVglBase + kVglControl,
                    m_pSetup->m_diswdtOnReset.GetItemValue() ? kZrWatchdogOff : kZrWatchdogOn))
        return ReportResourceError(IDS_ZR_DISABLE_WDT);
    } else if (m_pSetup->m_diswdtOnReset.GetItemValue()) {
      // Older cores have the watchdog turned off by bit 3 of this word, behind the write
      // protection. The other bits are kept, which is why it is read first.
      DWORD wdt = 0;
      if (!ReadReg(m_dwScuBase + 0x24, &wdt) || !WriteProtectedReg(1, m_dwScuBase + 0x24, wdt | 8))
        return ReportResourceError(IDS_ZR_DISABLE_WDT);
    }
    if (m_pSetup->m_setPllOnReset.GetItemValue() && !ProgramPllGen1()) return ReportResourceError(IDS_ZR_CHANGE_PLL);
    if (m_pInfo->m_allowHandleEbuInitBug.GetItemValue() && m_pSetup->m_handleEbuInitBug.GetItemValue()) {
      if (!WriteReg(m_dwCoreRegBase + kSWEVT, 0)) return ReportResourceError(IDS_ZR_WRITE_SWEVT);
      if (!m_dwEbuClc || !WriteProtectedReg(1, m_dwEbuClc, 1)) return ReportResourceError(IDS_ZR_ENABLE_EBU);
    }
    if (m_pSetup->m_execInitCmds.GetItemValue() && !ExecInitCmdList(m_pSetup->m_initScript.List()))
      return ReportResourceError(IDS_ZR_EXEC_INIT_CMDS);
  }

  // Reached after the break, and with option 3 when the core was found halted. The timer is
  // suspended before the context is read.
  if (!*running) {
    if (!TakeOverTimerSuspend()) return FALSE;
    m_dwSuspendOnRun = (m_dwDebugStatus >> 6) & 1;
    if (!SaveContext(m_pContext)) return ReportError("Failed to read target context !");
  }
  if (pvxReset && !WriteProtectedReg(1, kPvxReset, 0)) return ReportError("Failed to reset PVX !");

  m_pInfo->m_numOfSimioChannels.SetItemValue(1);
  m_client.SetRunIndicator(*running);
  m_bConnected = TRUE;
  return TRUE;
}

// The work after a halt, in two orders. After Break the user's script runs before the context is
// saved; after a halt found by polling the context comes first and the script last. The cache
// repair is missing from the first order because BreakCore has already done it.
BOOL CZanZrQVYPort::AfterHaltGen1(BOOL fromBreak) {
  if (m_bTimerSuspendRequest) {
    if (!SetPeripheralSuspend(m_dwStmBase, 1)) return FALSE;
    m_bTimerSuspended = TRUE;
  }
  m_dwSuspendOnRun = (m_dwDebugStatus >> 6) & 1;
  if (fromBreak) {
    ExecScriptQuietly(m_pSetup->m_execOnHaltCmds.GetItemValue(), m_pSetup->m_onHaltScript.List());
    if (!SaveContext(m_pContext)) return ReportError("Failed to read target context !");
    ClearTriggers();
    return TRUE;
  }
  if (!SaveContext(m_pContext)) return FALSE;
  if (SwBrpCacheRepairAsked()) {
    DWORD pc = 0;
    // The context just saved holds the program counter, so the core is asked only when there is no
    // context buffer.
    if (m_pContext)
      pc = m_pContext[34];
    else if (!ReadReg(m_dwCoreRegBase + kPC, &pc))
      return FALSE;
    if (!RepairSwBreakpointCache(pc)) return FALSE;
  }
  ClearTriggers();
  ExecScriptQuietly(m_pSetup->m_execOnHaltCmds.GetItemValue(), m_pSetup->m_onHaltScript.List());
  return TRUE;
}

// The first generation's go. If the cache cannot be invalidated, nothing else is touched. Unlike
// Go it reads the run state in each case, with or without a wait, so a core that halts at once
// gets its after-halt work here.
BOOL CZanZrQVYPort::GoGen1(DWORD start, DWORD initialWait, BOOL arm, int position, DWORD setMask, BOOL* running) {
  if (!m_pSetup) return FALSE;
  if (!InvalidateCache()) return FALSE;
  m_dwLastStartAddress = start;
  if (start != 0xFFFFFFFF && !WriteReg(m_dwCoreRegBase + kPC, start)) return FALSE;
  if (arm && !ArmBreakTrigger(position, setMask)) return FALSE;
  m_bTimerSuspendRequest = m_pSetup->m_suspStmOnHalt.GetItemValue();
  // The timer has to run again with the core. The flag is cleared only when the release worked, so
  // the next go tries again.
  if (m_bTimerSuspended && SetPeripheralSuspend(m_dwStmBase, 0)) m_bTimerSuspended = FALSE;
  m_bStreamsEnabled = m_dwSimio[0] != 0xFFFFFFFF;
  m_bStreamDescriptorValid = FALSE;
  ExecScriptQuietly(m_pSetup->m_execOnStartCmds.GetItemValue(), m_pSetup->m_onStartScript.List());
  DWORD command = (m_dwDebugStatus & ~0x12u) | 4;
  if (m_dwSuspendOnRun) command |= 0x10;
  if (!WriteReg(m_dwCoreRegBase + kDBGSR, command)) return FALSE;
  m_client.SetRunIndicator(TRUE);
  if (initialWait) Sleep(std::min<DWORD>(initialWait, 500));
  BOOL scratch = FALSE, unsettled = FALSE, reset = FALSE;
  return GetRunState(FALSE, 0, running ? running : &scratch, &unsettled, &reset);
}

// Starts a routine as StartTargetRoutine does, but saves the context only when a context buffer is
// attached; m_bRoutineContextSaved tells PollTargetRoutine whether there is something to restore.
BOOL CZanZrQVYPort::StartAtGen1(DWORD pc, const DWORD* registers) {
  if (!m_pSetup || !m_pInfo || !registers) return FALSE;
  // Cleared before the save, so that a failed save does not leave the mark of an earlier routine
  // behind.
  m_bRoutineContextSaved = FALSE;
  if (m_pContext) {
    if (!SaveContext(m_dwRoutineContext)) return FALSE;
    m_bRoutineContextSaved = TRUE;
  }
  const int core = CoreVersion();
  if (core != 4 && core != 5 && !WriteProtectedReg(1, kPvxReset, 0)) return ReportError("Failed to reset PVX !");
  BYTE bytes[32];
  std::memcpy(bytes, registers, sizeof bytes);
  if (WriteBlockCore(m_dwCoreRegBase + kDataRegs, sizeof bytes, bytes, nullptr) != kMemOk ||
      !WriteReg(m_dwCoreRegBase + kPC, pc))
    return FALSE;
  // SWEVT halts on the routine's debug instruction; the next halt clears it again.
  BOOL armed;
  if (core == 5) {
    DWORD record[kTriggerWords] = {};
    record[16] = 0x2A;
    record[kTriggerMaskWord] = 1u << 8;
    armed = SetTriggers(record);
  } else {
    BYTE block[kPravBlockBytes] = {};
    const DWORD event = 0x2A, flags = 0x10;
    std::memcpy(block + kPravEvents, &event, 4);
    std::memcpy(block + kPravFlags, &flags, 4);
    armed = WritePravRegs(block, m_dwPravConfig);
  }
  DWORD icr = 0;
  // Bit 8 enables interrupts on this generation. It is cleared so that the routine runs
  // undisturbed; the go below is given only with the trigger armed and this bit written.
  if (!armed || !ReadReg(m_dwCoreRegBase + kICR, &icr) || !WriteReg(m_dwCoreRegBase + kICR, icr & ~0x100u))
    return FALSE;
  return WriteReg(m_dwCoreRegBase + kDBGSR, (m_dwDebugStatus & ~0x12u) | 0x14);
}
