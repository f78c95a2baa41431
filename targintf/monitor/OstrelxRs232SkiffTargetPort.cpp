/*
 * Boots a target monitor over a COM port, optionally a K-line, and exchanges commands with it.
 * Connect opens the port and calls Boot, which wakes the bootstrap loader with a zero byte, sends
 * loader and monitor and runs the configured init steps; if no loader answers, it tries to join a
 * monitor that is already running. The commands share one framing: SendCommand clears the line and
 * waits for the acknowledge, SendAddress and SendBytes deliver the parameters, and WaitCommandEnd
 * takes the closing byte. m_pSerPort and m_bKLine are used throughout, and m_bKLine has to be
 * right before the first byte goes out, since it decides whether echoes are read.
 */
#include "targintf/monitor/OstrelxRs232SkiffTargetPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/base/comext/Message.h"
#include "framework/header/ComponentResources.h"
#include "platform/win/CommonDialogs.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

constexpr DWORD kOstrelxReplyMs = 2000;

// Byte sum modulo 65536, compared with the sum the monitor returns for a block. The bytes FF FF 03
// give 0x0201.
WORD OstrelxByteSum(const BYTE* data, DWORD count) {
  DWORD sum = 0;
  for (DWORD i = 0; i < count; ++i) sum += data[i];
  return static_cast<WORD>(sum & 0xFFFF);
}

void OstrelxSleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

COstrelxRs232SkiffTargetPort::COstrelxRs232SkiffTargetPort(CSetup* setup, CInfo* info)
    : CSkiffWord16TargetPort(setup, info) {
  // Read once here; OpenPort uses this copy of the number.
  if (m_pSetup) m_nComPort = m_pSetup->GetComPortNumber();
}

COstrelxRs232SkiffTargetPort::~COstrelxRs232SkiffTargetPort() = default;

// Drops the port object. The on-disconnect control commands run in ClosePort and need that object,
// so Disconnect has to come before Close if they are to run.
void COstrelxRs232SkiffTargetPort::Close() { m_pSerPort.reset(); }

// ---------------------------------------------------------------- line and framing

BOOL COstrelxRs232SkiffTargetPort::ReportPortError() {
  // Turns the port's last error into text: the system message where there is one, otherwise the
  // hexadecimal code, and an empty text for error 0. It hands back ReportError's result, so
  // callers can return it directly.
  const DWORD error = m_pSerPort ? m_pSerPort->GetLastError() : 0;
  if (error == 0) return ReportError(IDS_SKIFF_PORT_ERROR, "");
  Win32Ext::CMessage message;
  const std::string text =
      message.FormatMessageA(error) ? std::string(message) : platform::Format("Unassigned system error 0x%X", error);
  return ReportError(IDS_SKIFF_PORT_ERROR, text.c_str());
}

// A timeout is not a failure here: the call returns TRUE with `read` below `count`, and each
// caller decides what a short answer means.
BOOL COstrelxRs232SkiffTargetPort::ReadBytes(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs) {
  read = 0;
  if (!m_pSerPort) return FALSE;
  if (!m_pSerPort->Read(count, buffer, &read, timeoutMs)) return ReportPortError();
  return TRUE;
}

// Writes in pieces of kPieceSize. On a K-line the echo of each piece is read back before the next
// goes out, so that the following read finds the monitor's answer and not this program's own
// bytes.
BOOL COstrelxRs232SkiffTargetPort::SendBytes(DWORD count, const BYTE* data) {
  if (!m_pSerPort) return FALSE;
  std::vector<BYTE> echo;
  for (DWORD done = 0; done < count;) {
    const DWORD piece = std::min(kPieceSize, count - done);
    DWORD written = 0;
    if (!m_pSerPort->Write(piece, data + done, &written)) return ReportPortError();
    if (written < piece) return ReportError(IDS_SKIFF_PORT_ERROR, "write failed");
    if (m_bKLine) {
      // A K-line gives every byte back; only the count is checked.
      echo.resize(piece);
      DWORD read = 0;
      if (!m_pSerPort->Read(piece, echo.data(), &read, 100) || read != piece)
        return ReportError(IDS_SKIFF_KLINE_FAILED);
    }
    done += piece;
  }
  return TRUE;
}

BOOL COstrelxRs232SkiffTargetPort::SendCommand(BYTE command) {
  if (!m_pSerPort) return FALSE;
  // Old input is discarded first; a leftover byte would otherwise be taken for the acknowledge of
  // this command.
  m_pSerPort->Purge(TRUE, TRUE);
  if (!SendBytes(1, &command)) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, kOstrelxReplyMs)) return FALSE;
  // Silence and a wrong answer are reported differently: the first names the command, the second
  // is a protocol error.
  if (read == 0) return ReportError(IDS_SKIFF_NO_ACKNOWLEDGE, static_cast<unsigned>(command));
  if (answer != kAck) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  return TRUE;
}

// Takes the byte that closes a command. A missing byte and a wrong one give the same error.
BOOL COstrelxRs232SkiffTargetPort::WaitCommandEnd(DWORD timeoutMs) {
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, timeoutMs)) return FALSE;
  if (read == 0 || answer != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

// Sends the address low byte first, with the tail in the same write. Address 0x00E012 and a size
// of 0x0100 go out as 12 E0 00 00 01. The buffer leaves room for a tail of at most 5 bytes.
BOOL COstrelxRs232SkiffTargetPort::SendAddress(DWORD address, const BYTE* tail, DWORD tailCount) {
  BYTE bytes[8] = {static_cast<BYTE>(address), static_cast<BYTE>(address >> 8), static_cast<BYTE>(address >> 16)};
  if (tailCount) std::memcpy(bytes + 3, tail, tailCount);
  return SendBytes(3 + tailCount, bytes);
}

// The function byte goes out only after the call command has been acknowledged; the chain stops at
// the first step that fails.
BOOL COstrelxRs232SkiffTargetPort::CallFunction(BYTE function, DWORD timeoutMs) {
  return SendCommand(kCmdCall) && SendBytes(1, &function) && WaitCommandEnd(timeoutMs);
}

BOOL COstrelxRs232SkiffTargetPort::CallFunctionWord(BYTE function, WORD word, DWORD timeoutMs) {
  const BYTE bytes[3] = {function, static_cast<BYTE>(word), static_cast<BYTE>(word >> 8)};
  return SendCommand(kCmdCall) && SendBytes(3, bytes) && WaitCommandEnd(timeoutMs);
}

BOOL COstrelxRs232SkiffTargetPort::ReadWord(DWORD address, WORD& value) {
  if (!SendCommand(kCmdReadWord) || !SendAddress(address, nullptr, 0)) return FALSE;
  BYTE bytes[2] = {};
  DWORD read = 0;
  if (!ReadBytes(2, bytes, read, kOstrelxReplyMs)) return FALSE;
  if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  // The end byte is checked before `value` is set, so a failed read leaves the caller's variable
  // alone.
  if (!WaitCommandEnd(kOstrelxReplyMs)) return FALSE;
  value = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
  return TRUE;
}

// A partial mask costs an extra ReadWord: with old 0x1234, value 0x0F00 and mask 0x0F00, the word
// written is 0x1F34. A mask of 0 counts as a full write, like 0xFFFF.
BOOL COstrelxRs232SkiffTargetPort::WriteWord(DWORD address, WORD value, WORD mask) {
  if (mask != 0 && mask != 0xFFFF) {
    WORD old = 0;
    if (!ReadWord(address, old)) return FALSE;
    value = static_cast<WORD>((value & mask) | (old & ~mask));
  }
  const BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
  return SendCommand(kCmdWriteWord) && SendAddress(address, bytes, 2) && WaitCommandEnd(kOstrelxReplyMs);
}

// Each piece is a command of its own: acknowledge, address and size, data, then the monitor's
// checksum and end byte. A failure leaves the earlier pieces written.
BOOL COstrelxRs232SkiffTargetPort::WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) {
  for (DWORD done = 0; done < length;) {
    const DWORD piece = std::min(kPieceSize, length - done);
    const BYTE size[2] = {static_cast<BYTE>(piece), static_cast<BYTE>(piece >> 8)};
    if (!SendCommand(kCmdWriteBlock) || !SendAddress(address, size, 2) || !SendBytes(piece, data + done)) return FALSE;
    BYTE sum[2] = {};
    DWORD read = 0;
    if (!ReadBytes(2, sum, read, kOstrelxReplyMs)) return FALSE;
    if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
    const WORD host = OstrelxByteSum(data + done, piece);
    const WORD target = static_cast<WORD>(sum[0] | (sum[1] << 8));
    if (host != target) {
      Log(10, "WriteBlock/CS-Error(0x%06X-0x%06X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + piece - 1, host,
          target);
      return ReportError(IDS_SKIFF_WRITE_CHECKSUM);
    }
    if (!WaitCommandEnd(kOstrelxReplyMs)) return FALSE;
    // `address` moves along with `done`, so the next command and the range in the log message both
    // refer to the current piece.
    address += piece;
    done += piece;
  }
  return TRUE;
}

// The data is read straight into `buffer`, so after a checksum error the buffer holds the received
// bytes; only a TRUE result vouches for them. The whole length goes into one command with a 16-bit
// size.
BOOL COstrelxRs232SkiffTargetPort::ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) {
  Log(100, "COstrelxRs232SkiffTargetPort::ReadBlock(0x%06X-0x%06X) ...", address, address + length - 1);
  const BYTE size[2] = {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8)};
  if (!SendCommand(kCmdReadBlock) || !SendAddress(address, size, 2)) return FALSE;
  DWORD read = 0;
  // On a K-line each byte gets one more millisecond: 1000 bytes are allowed 3000 ms instead of
  // 2000.
  if (!ReadBytes(length, buffer, read, kOstrelxReplyMs + (m_bKLine ? length : 0))) return FALSE;
  if (read != length) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  BYTE sum[2] = {};
  if (!ReadBytes(2, sum, read, kOstrelxReplyMs)) return FALSE;
  if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  const WORD host = OstrelxByteSum(buffer, length);
  const WORD target = static_cast<WORD>(sum[0] | (sum[1] << 8));
  if (host != target) {
    Log(10, "ReadBlock/CS-Error(0x%06X-0x%06X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + length - 1, host,
        target);
    return ReportError(IDS_SKIFF_READ_CHECKSUM);
  }
  return WaitCommandEnd(kOstrelxReplyMs);
}

// Unlike a block write, this sends no count and gets no checksum back; the end byte is the only
// confirmation.
BOOL COstrelxRs232SkiffTargetPort::WriteData(DWORD address, DWORD count, const BYTE* data) {
  return SendCommand(kCmdWriteData) && SendAddress(address, nullptr, 0) && SendBytes(count, data) &&
         WaitCommandEnd(kOstrelxReplyMs);
}

BOOL COstrelxRs232SkiffTargetPort::CheckConnection() {
  if (!m_pSerPort) return FALSE;
  // The ping is sent without SendCommand, because a wrong or missing answer is an ordinary result
  // here and must not be reported as a protocol error. Acknowledge and end byte are read together.
  m_pSerPort->Purge(TRUE, TRUE);
  const BYTE ping = kCmdPing;
  if (!SendBytes(1, &ping)) return FALSE;
  BYTE answer[2] = {};
  DWORD read = 0;
  if (!ReadBytes(2, answer, read, kOstrelxReplyMs)) return FALSE;
  return read == 2 && answer[0] == kAck && answer[1] == kEnd;
}

// ---------------------------------------------------------------- port and control lines

void COstrelxRs232SkiffTargetPort::ExecCtrlCmd(const CCtrlCmdList::Cmd& cmd) {
  // A line without modem lines (a pseudo-terminal) ignores the line commands.
  switch (cmd.kind) {
    case CCtrlCmdList::kSet:
    case CCtrlCmdList::kClr:
      if (!m_pSerPort) return;
      // `value` names the line: kLineRts switches RTS, and any other value switches DTR.
      if (cmd.value == CCtrlCmdList::kLineRts)
        m_pSerPort->SetRTS(cmd.kind == CCtrlCmdList::kSet);
      else
        m_pSerPort->SetDTR(cmd.kind == CCtrlCmdList::kSet);
      return;
    case CCtrlCmdList::kWait:
      // For a wait, `value` is the time in milliseconds; it needs no port.
      OstrelxSleep(cmd.value);
      return;
    default:
      return;
  }
}

void COstrelxRs232SkiffTargetPort::RunCtrlCmds(const CCtrlCmdList& list) {
  for (const CCtrlCmdList::Cmd& cmd : list.Cmds()) ExecCtrlCmd(cmd);
}

// A port that is already open is kept, but it is purged and the on-connect control commands run
// again.
BOOL COstrelxRs232SkiffTargetPort::OpenPort() {
  if (!m_pSerPort) m_pSerPort = std::make_unique<CommDev::CSerPortWin32>();
  if (!m_pSerPort->IsOpen()) {
    const DWORD baud = m_pSetup->m_baudRate.GetItemValue();
    Log(50, "Try to open port COM%d ...", m_nComPort);
    if (!m_pSerPort->Open(m_nComPort, baud, 4096, 4096, 0, 0)) {
      // The error is reported before ClosePort, while the port object still holds the state of the
      // failed open.
      if (m_pSerPort->IsHeldByAnother())
        ReportPortInUse(m_nComPort);
      else
        ReportPortError();
      ClosePort();
      return FALSE;
    }
    Log(50, "Port COM%d opened, %d Baud, K-Line: %s", m_nComPort, static_cast<int>(baud), m_bKLine ? "yes" : "no");
  }
  m_pSerPort->Purge(TRUE, TRUE);
  RunCtrlCmds(m_pSetup->GetOnConnectCmds());
  // Records the rate the port itself reports rather than the one in the setup.
  if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(m_pSerPort->GetBaudRate());
  return TRUE;
}

void COstrelxRs232SkiffTargetPort::ClosePort() {
  if (!m_pSerPort) return;
  // The control commands act on the lines of the open port, so they run before it is closed.
  if (m_pSetup) RunCtrlCmds(m_pSetup->GetOnDisconnectCmds());
  m_pSerPort->Close();
}

void COstrelxRs232SkiffTargetPort::Disconnect() { ClosePort(); }

// ---------------------------------------------------------------- boot

BOOL COstrelxRs232SkiffTargetPort::FailConnect() {
  // Closes the port and returns FALSE, so that Connect can fail in one statement once the open has
  // been tried.
  Disconnect();
  return FALSE;
}

BOOL COstrelxRs232SkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  // The loader goes out of the 256-byte boot buffer.
  if (m_pSetup->m_loaderSize.GetItemValue() > kBootBufferSize) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  // Set before the port is opened, because SendBytes reads echoes according to it from the first
  // byte on.
  m_bKLine = m_pSetup->m_kLineProt.GetItemValue();
  if (!OpenPort()) {
    ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
    return FailConnect();
  }
  if (m_pSetup->m_reqReset.GetItemValue()) {
    std::string text = m_pSetup->m_reqResetMsg.GetItemValue();
    if (text.empty() && !ZEBHeader::LoadComponentString(IDS_SKIFF_RESET_TARGET, text)) text.clear();
    MessageBox(nullptr, text.c_str(), m_pOwner ? m_pOwner->GetSourceName().c_str() : nullptr,
               MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  }
  return Boot() ? TRUE : FailConnect();
}

// Returns TRUE with a monitor that answers. A freshly loaded one also goes through the configured
// init commands, the SCRM call and EINIT; one found already running is taken as it is, and none of
// these steps is repeated.
BOOL COstrelxRs232SkiffTargetPort::Boot() {
  m_pSerPort->Purge(TRUE, TRUE);
  const BYTE zero = 0;
  if (!SendBytes(1, &zero)) return FALSE;
  if (m_pSerPort->WaitForInput(1, kOstrelxReplyMs) == 0) {
    // No bootstrap loader listens; maybe the monitor runs already.
    const int monitor = CheckConnection() ? 1 : TakeOverMonitor();
    if (monitor > 0) {
      Log(50, "Connected to already running Target");
      return TRUE;
    }
    // A target that answered as a monitor has power and a line: the monitor is what failed.
    return ReportError(monitor == 0 ? IDS_SKIFF_PROTOCOL_FAILED : IDS_SKIFF_BSL_NOT_RESPONDING);
  }
  // Everything that came; of more than the buffer holds, the last bytes are kept.
  m_dwBootBytes = 0;
  // The input count is taken again on every pass, since more bytes can arrive while the earlier
  // ones are being read.
  for (DWORD waiting = m_pSerPort->GetInputCount(); waiting > 0; waiting = m_pSerPort->GetInputCount()) {
    std::vector<BYTE> bytes(waiting);
    DWORD read = 0;
    if (!ReadBytes(waiting, bytes.data(), read, 0)) return FALSE;
    if (read == 0) break;
    for (DWORD i = 0; i < read; ++i) {
      // With 256 bytes held, the oldest is shifted out for each new one, so the last byte received
      // always stands at m_dwBootBytes - 1.
      if (m_dwBootBytes == kBootBufferSize) {
        std::memmove(m_bootBuffer, m_bootBuffer + 1, kBootBufferSize - 1);
        --m_dwBootBytes;
      }
      m_bootBuffer[m_dwBootBytes++] = bytes[i];
    }
  }
  if (m_dwBootBytes == 0) return ReportPortError();
  // Logged now because SendLoader clears and refills the same buffer.
  Log(50, "Acknowledge code 0x%02X received", m_bootBuffer[m_dwBootBytes - 1]);
  if (!SendLoader()) return FALSE;
  SectionList::CSectionList& monitor = m_pTargMon->MonitorList();
  // The sections go out back to back in list order; the monitor's one acknowledge is read after
  // the last of them.
  for (ULONG i = 0; i < monitor.GetSectionCount(); ++i) {
    SectionList::CSection* section = monitor.GetSectionByIndex(i);
    if (!section || section->GetSize() == 0) continue;
    Log(50, "Send monitor section: 0x%06X-0x%06X", section->GetStartAddr(), section->GetEndAddr());
    std::vector<BYTE> bytes(section->GetSize());
    ULONG copied = 0;
    if (section->GetDataByOffset(0, section->GetSize(), bytes.data(), &copied) != SectionList::ERR_NONE ||
        copied != section->GetSize())
      return ReportError(IDS_SKIFF_BAD_MONITOR_FILE, "");
    if (!SendBytes(static_cast<DWORD>(bytes.size()), bytes.data())) return FALSE;
  }
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, kOstrelxReplyMs)) return FALSE;
  if (read == 0 || answer != kAck) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  // These steps send monitor commands, so they have to wait for the acknowledge above. The first
  // one that fails ends the boot, and Connect then closes the port.
  if (m_pSetup->GetExecInitCmds() && !ExecInitCmds()) return FALSE;
  if (m_pSetup->m_scrmSupport.GetItemValue() && !ExecScrm()) return FALSE;
  if (m_pSetup->m_alwaysEINIT.GetItemValue() && !CallFunction(kFuncEInit, kOstrelxReplyMs)) return FALSE;
  return TRUE;
}

// A monitor whose host ended in the middle of a command (a program killed while it wrote a
// block, a driver time-out) still waits for the rest of that command, and the zero byte and the
// ping of a new connect only become part of it. Zero bytes complete whatever command it waits
// in: the longest rest is an address, a length and a block of 4096 bytes. The monitor answers
// the command so completed and ignores zero bytes between commands, as the zero byte of every
// connect shows; whatever it answers is drained before the ping.
int COstrelxRs232SkiffTargetPort::TakeOverMonitor() {
  // Address, length and data add up to 4101 bytes with 4096-byte blocks, so up to 16 full pieces
  // and a last one of 5 bytes are sent.
  constexpr DWORD kLongestCommandRest = 3 + 2 + kPieceSize;
  // In pieces, so that a line that gives no echo, or a monitor that answers early, ends it soon.
  constexpr DWORD kFillPiece = 256;
  const std::vector<BYTE> zeros(kFillPiece, 0);
  Log(50, "No answer to the ping: completing a command the monitor may still wait in ...");
  bool answered = false;
  for (DWORD sent = 0; sent < kLongestCommandRest && !answered; sent += kFillPiece) {
    // A failed send, which on a K-line includes a missing echo, counts as nobody there.
    if (!SendBytes(std::min(kFillPiece, kLongestCommandRest - sent), zeros.data())) return -1;
    answered = m_pSerPort->GetInputCount() > 0;
  }
  // The zeros cross the line at its rate (ten bits a byte); the answer comes after them, and a
  // quiet line ends what it says.
  const uint64_t baud = std::max<DWORD>(m_pSerPort->GetBaudRate(), 1);
  // At 9600 baud the 4101 bytes need 4271 ms, and with the 2000 ms reply time the first wait is
  // 6271 ms. The lower bound of 1 on the rate keeps the division from failing on a rate of 0.
  DWORD wait = static_cast<DWORD>(kLongestCommandRest * 10000ull / baud) + kOstrelxReplyMs;
  std::vector<BYTE> answer(kPieceSize);
  // Reads what arrives until the line has been quiet for `quietMs` after the first wait; false
  // when the port fails.
  auto drain = [&](DWORD firstMs, DWORD quietMs) {
    for (DWORD waitMs = firstMs; m_pSerPort->WaitForInput(1, waitMs) > 0; waitMs = quietMs) {
      answered = true;
      DWORD read = 0;
      const DWORD waiting = std::min<DWORD>(m_pSerPort->GetInputCount(), kPieceSize);
      // At least one byte is requested even if the count reads 0, so a pass always tries to
      // consume something.
      if (!ReadBytes(std::max<DWORD>(waiting, 1), answer.data(), read, 0)) return false;
    }
    return true;
  };
  // A port failure while draining gives 0, not -1, so Boot reports a protocol error for it.
  if (!drain(wait, 100)) return 0;
  if (!answered) return -1;
  Log(50, "The monitor answered the completed command");
  // On a busy host the rest of that answer can still be on its way when the ping goes out: what
  // came late is drained and the ping sent again, a few times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (CheckConnection()) return 1;
    if (!drain(200, 200)) return 0;
  }
  return 0;
}

// Sends loaderSize bytes from the cleared boot buffer, so a section shorter than loaderSize is
// padded with zeros. It relies on Connect having checked loaderSize against the buffer size.
BOOL COstrelxRs232SkiffTargetPort::SendLoader() {
  const DWORD loaderStart = m_pSetup->m_loaderStart.GetItemValue();
  const DWORD loaderSize = m_pSetup->m_loaderSize.GetItemValue();
  SectionList::CSection* section = m_pTargMon->LoaderList().GetFirstSection(FALSE);
  if (!section || section->GetSize() > loaderSize) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  std::memset(m_bootBuffer, 0, sizeof m_bootBuffer);
  ULONG copied = 0;
  if (section->GetDataByOffset(0, section->GetSize(), m_bootBuffer, &copied) != SectionList::ERR_NONE ||
      copied != section->GetSize())
    return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  Log(50, "Send loader section: 0x%06X-0x%06X", loaderStart, loaderStart + loaderSize - 1);
  // The erratum's loader over a K-line takes 31 bytes without the first.
  if (m_bKLine && m_bBslErratum) return SendBytes(31, m_bootBuffer + 1);
  return SendBytes(loaderSize, m_bootBuffer);
}

// Carries out the configured commands in list order. The first failure or unknown command ends the
// run, and the effects of the earlier ones stay.
BOOL COstrelxRs232SkiffTargetPort::ExecInitCmds() {
  CInitCmdList* list = m_pSetup->GetInitCmdList();
  if (!list) return FALSE;
  for (int i = 0; i < list->GetSize(); ++i) {
    const InitCmdEntry* cmd = list->GetCmd(i);
    if (!cmd) return FALSE;
    BOOL ok = FALSE;
    switch (cmd->id) {
      case CZEBTargInitCmdList::kSet:
        // The third argument is an optional mask; with only two, the full word is written.
        ok = WriteWord(cmd->arg[0], static_cast<WORD>(cmd->arg[1]),
                       cmd->count >= 3 ? static_cast<WORD>(cmd->arg[2]) : static_cast<WORD>(0xFFFF));
        break;
      case CZEBTargInitCmdList::kCopy: {
        WORD value = 0;
        ok =
            ReadWord(cmd->arg[0], value) &&
            WriteWord(cmd->arg[1], value, cmd->count >= 3 ? static_cast<WORD>(cmd->arg[2]) : static_cast<WORD>(0xFFFF));
        break;
      }
      case CZEBTargInitCmdList::kEInit:
        ok = CallFunction(kFuncEInit, kOstrelxReplyMs);
        break;
      case CZEBTargInitCmdList::kSrst:
        ok = CallFunction(kFuncSrst, kOstrelxReplyMs);
        break;
      case CZEBTargInitCmdList::kOstrelInit:
        ok = CallFunctionWord(kFuncOstrelInit, static_cast<WORD>(cmd->arg[0]), kOstrelxReplyMs);
        break;
      default:
        return ReportUnknownInitCmd(*list, i);
    }
    if (!ok) return FALSE;
  }
  return TRUE;
}

// Builds the parameters for the part at hand, sends them as one function call, follows the monitor
// to the new baud rate and pings it there. Parts without a parameter layout return TRUE with
// nothing sent.
BOOL COstrelxRs232SkiffTargetPort::ExecScrm() {
  DWORD clock = m_pInfo ? m_pInfo->m_intClock.GetItemValue() : 0;
  const DWORD current = m_pSerPort->GetBaudRate();
  DWORD baud = m_pSetup->m_scrmBaudRate.GetItemValue();
  // A configured rate of 0 means keep the current one, and the port is then not switched further
  // down.
  if (baud == 0) baud = current;
  std::vector<BYTE> params = {kFuncScrm};
  auto addWord = [&params](WORD word) {
    params.push_back(static_cast<BYTE>(word));
    params.push_back(static_cast<BYTE>(word >> 8));
  };
  // Bits 8 to 11 of the chip kind select the layout: 0x200 and 0x210 both yield 2 and are told
  // apart below, while any other value takes this byte-sized form.
  if (((m_nChipKind >> 8) & 0xF) != 2) {
    DWORD reload = m_pSetup->m_s0brl.GetItemValue();
    // 0xFFFFFFFF in the setup asks for a reload value computed from the baud rate and clock; any
    // other value is used as configured.
    if (reload == 0xFFFFFFFF) {
      if (m_pInfo && m_pInfo->m_intClock.GetItemValue() == 0) m_pInfo->m_intClock.SetVariable(20000000);
      reload = CalcAscReload(baud, m_pInfo ? m_pInfo->m_intClock.GetItemValue() : 20000000);
    }
    const BYTE rstcon = m_pSetup->m_rstconH.GetItemValue();
    params.push_back(rstcon);
    params.push_back(static_cast<BYTE>(reload));
    Log(50, "Execute SCRM command: RSTCON_H=0x%02X, S0BRL=0x%02X", rstcon, static_cast<unsigned>(reload & 0xFF));
  } else if (m_nChipKind == 0x200) {
    const WORD pllcon = m_pSetup->m_ov2PllCon.GetItemValue();
    WORD baudGen = m_pSetup->m_ov2Asc0Bg.GetItemValue();
    clock = CalcPemrelxClock(pllcon);
    Log(50, "New internal clock selected: %d kHz", static_cast<int>(clock));
    // 0xFFFF plays the same part here: the baud generator value is then derived from the rate and
    // the newly selected clock.
    if (baudGen == 0xFFFF) baudGen = CalcAscBaudGen(baud, clock);
    addWord(pllcon);
    addWord(baudGen);
    Log(50, "Execute SCRM command: PLLCON=0x%04X, ASC0_BG=0x%04X", pllcon, baudGen);
  } else if (m_nChipKind == 0x210) {
    SkiffFennicxScrmBlock block;
    if (!CalcFennicxScrmBlock(block)) return FALSE;
    for (WORD word :
         {block.pllcon0, block.pllcon1, block.pllcon2, block.pllcon3Init, block.pllcon3Final, block.brgl, block.brgh})
      addWord(word);
  } else {
    // No single chip reset command for the other parts of the family.
    return TRUE;
  }
  // No end byte is awaited, unlike in CallFunction. After 100 ms the ping at the new rate is the
  // confirmation, and its purge discards whatever arrived during the change.
  if (!SendCommand(kCmdCall) || !SendBytes(static_cast<DWORD>(params.size()), params.data())) return FALSE;
  OstrelxSleep(100);
  if (baud != current) {
    if (!m_pSerPort->SetBaudRate(baud)) return ReportError(IDS_SKIFF_BAUDRATE_CHANGE);
    Log(50, "Baud rate changed to %d", static_cast<int>(baud));
  }
  if (!CheckConnection()) return ReportError(IDS_SKIFF_SCRM_CONNECTION_LOST);
  // The shared information is updated only after the ping was answered, so a lost connection
  // leaves the old values.
  if (m_pInfo) {
    m_pInfo->m_intClock.SetVariable(clock);
    m_pInfo->m_currBaudRate.SetVariable(baud);
  }
  return TRUE;
}

// ---------------------------------------------------------------- memory

BOOL COstrelxRs232SkiffTargetPort::FailedWordValue(BOOL* valid) {
  // Supplies 0x8000 as the value of a word that could not be read and clears the flag; `valid` may
  // be null.
  if (valid) *valid = FALSE;
  return 0x8000;
}

// ---------------------------------------------------------------- user program and extension

BOOL COstrelxRs232SkiffTargetPort::StartUserApp(DWORD start, DWORD /*waitMs*/, BOOL* running) {
  if (!m_pSerPort) return FALSE;
  if (!SendCommand(kCmdStart) || !SendAddress(start, nullptr, 0)) return FALSE;
  // Set once the monitor has acknowledged the command and the address has been sent; the read that
  // follows does not change it.
  if (running) *running = TRUE;
  // The closing byte is waited for, its absence ignored.
  BYTE answer = 0;
  DWORD read = 0;
  m_pSerPort->Read(1, &answer, &read, kOstrelxReplyMs);
  return TRUE;
}

BOOL COstrelxRs232SkiffTargetPort::WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) {
  // Null data is accepted for a size of 0 only.
  if (!m_pSerPort || (elementSize * count != 0 && !data)) return FALSE;
  return WriteData(address, elementSize * count, data);
}

BOOL COstrelxRs232SkiffTargetPort::ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer,
                                                  BOOL* done) {
  // No command is sent: the monitor delivers the data by itself when its routine ends. FALSE is an
  // error, TRUE with `*done` FALSE means call again.
  if (!m_pSerPort || !buffer || !done) return FALSE;
  const DWORD expected = elementSize * count;
  *done = FALSE;
  // Not there yet: the routine still runs, unless the line has hung up (then it never comes).
  m_pSerPort->SetLastError(0);
  // Nothing is read until all expected bytes are waiting, so a partial answer is not split between
  // two calls. The last error was cleared just before, so a broken pipe seen here belongs to this
  // wait.
  if (m_pSerPort->WaitForInput(expected, timeoutMs) < expected)
    return m_pSerPort->GetLastError() == ERROR_BROKEN_PIPE ? ReportPortError() : TRUE;
  DWORD read = 0;
  if (!ReadBytes(expected, buffer, read, 0)) return FALSE;
  if (read < expected) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  // The end byte follows the data and has to be taken as well before the result counts as
  // complete.
  if (!WaitCommandEnd(kOstrelxReplyMs)) return FALSE;
  *done = TRUE;
  return TRUE;
}
