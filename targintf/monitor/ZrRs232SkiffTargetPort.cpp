/*
 * Boots a Zircel controller over the serial line and starts the monitor on it. Connect checks its
 * preconditions, opens the port and hands over to Boot, which wakes the bootstrap loader, sends
 * the padded loader and the monitor's sections, then waits for one acknowledge byte. Init commands
 * follow at the boot rate, and ExecScrm comes last because it may change the rate. A loader that
 * stays silent sends Boot to AttachRunning instead. When Boot fails, Connect disconnects, so the
 * stages below return without closing the port themselves.
 */
#include "targintf/monitor/ZrRs232SkiffTargetPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

void ZrSleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Least significant byte first: 0x12345678 is appended as 78 56 34 12.
void ZrPutLe(std::vector<BYTE>& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

// Allows twelve bit times a byte, doubled, plus fixed margins. 1024 bytes at 115200 baud give 106
// * 2 + 10 = 222, so 1222 ms; without a port or a rate the result is 1010 ms. The 32-bit product
// holds for pieces up to 357913 bytes.
DWORD CZrRs232SkiffTargetPort::BlockSumMs(DWORD piece) {
  const DWORD baud = m_pSerPort ? m_pSerPort->GetBaudRate() : 0;
  const DWORD transfer = baud ? piece * 12000 / baud * 2 + 10 : 10;
  return transfer + 1000;
}

// Only a system error of the line is a port error here.
BOOL CZrRs232SkiffTargetPort::ReportPortError() {
  if (!m_pSerPort || m_pSerPort->GetLastError() == 0) return FALSE;
  return CCortexMRs232SkiffTargetPort::ReportPortError();
}

BOOL CZrRs232SkiffTargetPort::CallFunction(BYTE function, DWORD, const DWORD*, DWORD*, DWORD timeoutMs) {
  return SendCommand(kCmdCall) && SendBytes(1, &function) && WaitCommandEnd(timeoutMs);
}

BOOL CZrRs232SkiffTargetPort::ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd) {
  switch (cmd.id) {
    case CZEBTargInitCmdList::kEInit:
      return CallFunction(kFuncEInit, 0, nullptr, nullptr, 1000);
    case CZEBTargInitCmdList::kSrst:
      return CallFunction(kFuncSrst, 0, nullptr, nullptr, 1000);
    case CZEBTargInitCmdList::kSet:
    case CZEBTargInitCmdList::kCopy: {
      BOOL done = FALSE;
      return ExecSetCopy(cmd, done);
    }
    default:
      return ReportUnknownInitCmd(list, index);
  }
}

BOOL CZrRs232SkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  // Boot uses the monitor and the setup without testing them again, so both must be present here.
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  m_bKLine = m_pSetup->m_kLineProt.GetItemValue();
  if (!OpenPort()) {
    ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
    Disconnect();
    return FALSE;
  }
  ShowResetPrompt();
  if (Boot()) return TRUE;
  Disconnect();
  return FALSE;
}

// TRUE with count 0 means silence and FALSE a failed send or read, so callers must test both.
BOOL CZrRs232SkiffTargetPort::WakeLoader(DWORD& count) {
  count = 0;
  std::memset(m_ackBuffer, 0, sizeof m_ackBuffer);
  m_pSerPort->Purge(TRUE, TRUE);
  const BYTE zero = 0;
  if (!SendBytes(1, &zero)) return FALSE;
  const DWORD waiting = m_pSerPort->WaitForInput(10, 100 + m_pSerPort->GetTransferTime(10));
  if (waiting == 0) return TRUE;
  DWORD read = 0;
  // The limit keeps a long answer inside m_ackBuffer.
  if (!ReadBytes(std::min<DWORD>(m_pSerPort->GetInputCount(), kBootBufferSize), m_ackBuffer, read, 0)) return FALSE;
  count = read;
  return TRUE;
}

BOOL CZrRs232SkiffTargetPort::Boot() {
  BOOL workaround = m_pSetup->m_lumeraEdBootWorkaround.GetItemValue();
  const DWORD loaderSize = m_pSetup->m_loaderSize.GetItemValue();
  const DWORD loaderStart = m_pSetup->m_loaderStart.GetItemValue();
  // The loader goes out of the 256-byte boot buffer.
  if (loaderSize == 0 || loaderSize > kBootBufferSize) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  // With the workaround on, the body runs twice: the first pass sends the loader, clears the flag
  // and waits 100 ms, the second wakes the loader and sends it again before leaving the loop.
  for (;;) {
    DWORD count = 0;
    if (!WakeLoader(count)) return ReportPortError();
    // Silence is no failure here: Boot's result is then that of AttachRunning, and nothing below
    // runs.
    if (count == 0) return AttachRunning();
    Log(50, "Acknowledge code 0x%02X received", m_ackBuffer[count - 1]);
    DWORD start = 0;
    std::vector<BYTE> loader;
    if (!FirstSection(m_pTargMon->LoaderList(), start, loader) || loader.size() > loaderSize)
      return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
    // Zeros pad a short loader to the fixed length: 40 bytes with a size of 100 go out as 40 plus
    // 60 zeros. The two size checks above keep the copy inside the buffer.
    std::memset(m_bootBuffer, 0, sizeof m_bootBuffer);
    std::memcpy(m_bootBuffer, loader.data(), loader.size());
    Log(50, "Send loader section: 0x%08X-0x%08X", loaderStart, loaderStart + loaderSize - 1);
    const BOOL skipFirst = m_pInfo && m_pInfo->m_lumeraKlineBug.GetItemValue() && m_bKLine;
    if (!SendBytes(skipFirst ? loaderSize - 1 : loaderSize, m_bootBuffer + (skipFirst ? 1 : 0))) return FALSE;
    if (!workaround) break;
    Log(10, "Apply Lumera ED boot workaround... ");
    workaround = FALSE;
    ZrSleep(100);
  }
  // The second send reuses m_bootBuffer, which WakeLoader leaves alone, and includes the first
  // byte. Silence is an error this time.
  if (m_pInfo && m_pInfo->m_zrkdAscBslBug.GetItemValue()) {
    ZrSleep(100);
    DWORD count = 0;
    if (!WakeLoader(count) || count == 0) return FALSE;
    if (!SendBytes(loaderSize, m_bootBuffer)) return FALSE;
  }
  ZrSleep(10);
  SectionList::CSectionList& monitor = m_pTargMon->MonitorList();
  // Sections go out as bare bytes in index order; their addresses appear in the log alone.
  for (ULONG i = 0; i < monitor.GetSectionCount(); ++i) {
    SectionList::CSection* section = monitor.GetSectionByIndex(i);
    if (!section || section->GetSize() == 0) continue;
    Log(50, "Send monitor section: 0x%08X-0x%08X", section->GetStartAddr(), section->GetEndAddr());
    std::vector<BYTE> bytes(section->GetSize());
    ULONG copied = 0;
    if (section->GetDataByOffset(0, section->GetSize(), bytes.data(), &copied) != SectionList::ERR_NONE ||
        copied != section->GetSize())
      return ReportError(IDS_SKIFF_INVALID_IMAGE);
    if (!SendBytes(static_cast<DWORD>(bytes.size()), bytes.data())) return FALSE;
  }
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, 1000)) return FALSE;
  if (read != 1 || answer != kAck) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  if (m_pSetup->GetExecInitCmds() && !ExecInitCmds()) return FALSE;
  if (!m_pSetup->m_scrmSupport.GetItemValue()) return TRUE;
  return ExecScrm();
}

// One PLL word makes 1 + 4 + 4 = 9 bytes, three make 17. Without an info object, or with a count
// of 0, the block holds one PLL word.
std::vector<BYTE> CZrRs232SkiffTargetPort::MakeScrmBlock(DWORD baudGen) const {
  const UINT count = m_pInfo ? m_pInfo->m_pllValueCount.GetItemValue() : 1;
  std::vector<BYTE> block{kFuncScrm};
  ZrPutLe(block, m_pSetup->m_zrPllValue.GetItemValue());
  if (count >= 2) ZrPutLe(block, m_pSetup->m_zrPllValue2.GetItemValue());
  if (count >= 3) ZrPutLe(block, m_pSetup->m_zrPllValue3.GetItemValue());
  ZrPutLe(block, baudGen);
  return block;
}

BOOL CZrRs232SkiffTargetPort::ExecScrm() {
  const DWORD current = m_pSerPort->GetBaudRate();
  DWORD baud = m_pSetup->m_scrmBaudRate.GetItemValue();
  if (baud == 0) baud = current;
  DWORD baudGen = m_pSetup->m_zrAscBgValue.GetItemValue();
  if (baudGen == 0 && !CalcZrAscBaudGen(baud, baudGen)) return ReportError(IDS_SKIFF_ASC_BG_CALC);
  if (!SendCommand(kCmdCall)) return FALSE;
  const std::vector<BYTE> block = MakeScrmBlock(baudGen);
  if (m_pInfo && m_pInfo->m_pllValueCount.GetItemValue() <= 1)
    Log(50, "Execute SCRM command: PLLCON=0x%08X, ASC0_BG=0x%08X", m_pSetup->m_zrPllValue.GetItemValue(), baudGen);
  else
    Log(50, "Execute SCRM command: PLL=0x%08X,0x%08X,0x%08X ASC0_BG=0x%08X", m_pSetup->m_zrPllValue.GetItemValue(),
        m_pSetup->m_zrPllValue2.GetItemValue(), m_pSetup->m_zrPllValue3.GetItemValue(), baudGen);
  if (!SendBytes(static_cast<DWORD>(block.size()), block.data())) return FALSE;
  ZrSleep(100);
  // The block must leave at the old rate, so the host changes over after it; CheckConnection then
  // tests the line at the new rate.
  if (baud != current) {
    if (!m_pSerPort->SetBaudRate(baud)) return ReportError(IDS_SKIFF_BAUDRATE_CHANGE);
    if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(baud);
    Log(50, "Baud rate changed to %d", static_cast<int>(baud));
  }
  if (!CheckConnection()) return ReportError(IDS_SKIFF_SCRM_CONNECTION_LOST);
  return TRUE;
}
