/*
 * Brings up a PowerPC target over a serial line, then runs its init commands. Connect opens the
 * port, shows the reset prompt and calls Boot, which either loads loader and monitor or attaches
 * to a monitor that already runs. Up to the change of baud rate each byte waits for its echo;
 * after it, whole blocks go out. SetRegister needs the monitor's function calls, so init commands
 * come last.
 */
#include "targintf/monitor/PpcRs232SkiffTargetPort.h"

#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

// Most significant byte first, whatever the host's byte order: 0x12345678 becomes 12 34 56 78.
void PpcPutBe(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (24 - 8 * i));
}

}  // namespace

BOOL CPpcRs232SkiffTargetPort::SendEchoed(BYTE byte) {
  DWORD written = 0;
  if (!m_pSerPort->Write(1, &byte, &written) || written != 1) return FALSE;
  BYTE echo = 0;
  DWORD read = 0;
  return m_pSerPort->Read(1, &echo, &read, 100) && read == 1 && echo == byte;
}

BOOL CPpcRs232SkiffTargetPort::SendEchoedWord(DWORD word) {
  BYTE bytes[4];
  PpcPutBe(bytes, word);
  for (BYTE b : bytes)
    if (!SendEchoed(b)) return FALSE;
  return TRUE;
}

BOOL CPpcRs232SkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  m_bKLine = m_pSetup->m_kLineProt.GetItemValue();
  if (!OpenPort()) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  ShowResetPrompt();
  if (!Boot()) return FALSE;
  return m_pSetup->GetExecInitCmds() ? ExecInitCmds() : TRUE;
}

BOOL CPpcRs232SkiffTargetPort::Boot() {
  // Stale input would otherwise be taken for the echo of the first password byte.
  m_pSerPort->Purge(TRUE, TRUE);
  if (!SendEchoedWord(m_pSetup->m_bootPasswd0.GetItemValue()) ||
      !SendEchoedWord(m_pSetup->m_bootPasswd1.GetItemValue())) {
    // No boot mode listens: a monitor may run already, at the loader's rate.
    if (!m_pSerPort->SetBaudRate(kLoaderBaud)) return FALSE;
    return AttachRunning();
  }
  DWORD start = 0;
  std::vector<BYTE> loader;
  if (!FirstSection(m_pTargMon->LoaderList(), start, loader)) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  // The loader's start address and its length in bytes go ahead of its code, both echoed too.
  if (!SendEchoedWord(start) || !SendEchoedWord(static_cast<DWORD>(loader.size()))) return FALSE;
  for (BYTE b : loader)
    if (!SendEchoed(b)) return FALSE;
  if (!m_pSerPort->SetBaudRate(kLoaderBaud)) return FALSE;
  if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(kLoaderBaud);
  if (!CheckConnection()) return FALSE;

  std::vector<BYTE> monitor;
  if (!FirstSection(m_pTargMon->MonitorList(), start, monitor)) return FALSE;
  // The loader is told a count of 32-bit words, not bytes: a monitor of 4096 bytes is announced as
  // 1024.
  const DWORD words = static_cast<DWORD>(monitor.size()) / 4;
  BYTE head[8];
  PpcPutBe(head, start);
  PpcPutBe(head + 4, words);
  DWORD written = 0;
  if (!m_pSerPort->Write(8, head, &written) || written != 8) return FALSE;
  if (!m_pSerPort->Write(words * 4, monitor.data(), &written) || written != words * 4) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (!m_pSerPort->Read(1, &answer, &read, 100) || read != 1 || answer != kAck)
    return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  return CheckConnection();
}

// A missing mask, 0 or 0xFFFFFFFF writes the whole register without reading it first.
BOOL CPpcRs232SkiffTargetPort::SetRegister(const InitCmdEntry& cmd, DWORD readOpcode, DWORD writeOpcode) {
  const DWORD field = RegisterField(cmd.arg[0]);
  DWORD value = cmd.arg[1];
  const DWORD mask = cmd.count >= 3 ? cmd.arg[2] : 0;
  if (mask != 0 && mask != 0xFFFFFFFF) {
    DWORD old = 0;
    if (!CallFunction(kFuncReadReg, readOpcode | field, nullptr, &old, 100)) return FALSE;
    // Bits outside the mask keep their old state: old 0x12345678, value 0xFF00 and mask 0xFFFF
    // give 0x1234FF00.
    value = (value & mask) | (old & ~mask);
  }
  return CallFunction(kFuncWriteReg, writeOpcode | field, &value, nullptr, 100);
}

BOOL CPpcRs232SkiffTargetPort::ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd) {
  switch (cmd.id) {
    case CZEBTargInitCmdList::kSetSpr:
      // RegisterField fills in the register: number 0x110 gives 0x104000, so the write instruction
      // becomes 0x7C1043A6.
      return SetRegister(cmd, 0x7C0002A6, 0x7C0003A6);
    case CZEBTargInitCmdList::kSetDcr:
      return SetRegister(cmd, 0x7C000286, 0x7C000386);
    default:
      return CCortexMRs232SkiffTargetPort::ExecInitCmd(list, index, cmd);
  }
}
