/*
 * Talks to a controller over one serial port, first through its bootstrap loader and then to the
 * monitor that loader starts. Connect opens the port, shows the optional reset prompt, picks a
 * boot by chip kind and finally runs the setup's init commands, which need the monitor to be up.
 * The monitor commands share one frame: SendCommand sends a code and takes kAck, SendBytes sends
 * the operands, ReadBytes fetches results and WaitCommandEnd takes kEnd. The methods share
 * m_pSerPort and m_bKLine, so the K-line flag must be set before the first byte goes out.
 * Multi-byte values are little-endian for the monitor and big-endian for the chip kind 0x500
 * loader.
 */
#include "targintf/monitor/CortexMRs232SkiffTargetPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/base/comext/Message.h"
#include "framework/header/ComponentResources.h"
#include "platform/win/CommonDialogs.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

constexpr BYTE kStmSync = 0x7F, kStmAckByte = 0x79, kStmNack = 0x1F;
// A running monitor gives this answer to the zero byte that BootSarn sends first, which tells it
// apart from a waiting loader.
constexpr BYTE kSarnRunning = 0xA5;

// Adds the bytes modulo 65536, the sum the monitor reports for a block: FF 02 gives 0x0101. Both
// block transfers compare it with the target's value.
WORD CortexMByteSum(const BYTE* data, DWORD count) {
  DWORD sum = 0;
  for (DWORD i = 0; i < count; ++i) sum += data[i];
  return static_cast<WORD>(sum & 0xFFFF);
}

void CortexMSleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Writes the lowest byte first, whatever the host's own byte order: 0x20001000 becomes 00 10 00
// 20. The caller provides room for four bytes.
void CortexMPutLe(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

// Without a setup the port number keeps its default of 1; SetComPortNumber can still change it
// before the port is opened.
CCortexMRs232SkiffTargetPort::CCortexMRs232SkiffTargetPort(CSetup* setup, CInfo* info)
    : CSkiffWord32TargetPort(setup, info) {
  if (m_pSetup) m_nComPort = m_pSetup->GetComPortNumber();
}

CCortexMRs232SkiffTargetPort::~CCortexMRs232SkiffTargetPort() = default;

// Drops the port object without running the setup's disconnect commands; those run in ClosePort,
// so Disconnect has to come first where they matter.
void CCortexMRs232SkiffTargetPort::Close() { m_pSerPort.reset(); }

// ---------------------------------------------------------------- line and framing

BOOL CCortexMRs232SkiffTargetPort::ReportPortError() {
  // A zero error code means the system has no reason to give, as after a plain timeout, so the
  // message goes out with an empty detail text.
  const DWORD error = m_pSerPort ? m_pSerPort->GetLastError() : 0;
  if (error == 0) return ReportError(IDS_SKIFF_PORT_ERROR, "");
  Win32Ext::CMessage message;
  const std::string text =
      message.FormatMessageA(error) ? std::string(message) : platform::Format("Unassigned system error 0x%X", error);
  return ReportError(IDS_SKIFF_PORT_ERROR, text.c_str());
}

// A timeout is not a failure here: the method returns TRUE with fewer bytes in read, possibly
// none, so each caller has to compare read with what it expected.
BOOL CCortexMRs232SkiffTargetPort::ReadBytes(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs) {
  read = 0;
  if (!m_pSerPort) return FALSE;
  if (!m_pSerPort->Read(count, buffer, &read, timeoutMs)) return ReportPortError();
  return TRUE;
}

// Splits the data into pieces of at most kPieceSize, so 10000 bytes go out as 4096, 4096 and 1808.
// A count of zero succeeds without touching the line, and data may then be null.
BOOL CCortexMRs232SkiffTargetPort::SendBytes(DWORD count, const BYTE* data) {
  if (!m_pSerPort) return FALSE;
  std::vector<BYTE> echo;
  for (DWORD done = 0; done < count;) {
    const DWORD piece = std::min(kPieceSize, count - done);
    DWORD written = 0;
    if (!m_pSerPort->Write(piece, data + done, &written)) return ReportPortError();
    if (written < piece) return ReportError(IDS_SKIFF_PORT_ERROR, "write failed");
    // The echo must be taken off the line before the next piece or reply, otherwise the host's own
    // bytes would be read as the target's answer.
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

BOOL CCortexMRs232SkiffTargetPort::SendCommand(BYTE command) {
  if (!m_pSerPort) return FALSE;
  // Purging first keeps leftovers of an aborted command, such as an unread command end, from being
  // taken for this command's acknowledge.
  m_pSerPort->Purge(TRUE, TRUE);
  if (!SendBytes(1, &command)) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, ReplyMs())) return FALSE;
  if (read == 0) return ReportError(IDS_SKIFF_NO_ACKNOWLEDGE, static_cast<unsigned>(command));
  if (answer != kAck) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  return TRUE;
}

// Takes the closing kEnd byte. It must be called after all result bytes have been read, since it
// judges whatever byte comes next.
BOOL CCortexMRs232SkiffTargetPort::WaitCommandEnd(DWORD timeoutMs) {
  BYTE answer = 0;
  DWORD read = 0;
  if (!ReadBytes(1, &answer, read, timeoutMs)) return FALSE;
  if (read == 0 || answer != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

// Sends the function code and one or two arguments as operands of kCmdCall. Code 0x41 with
// argument 0x12345678 and no second one sends 41 78 56 34 12. The timeout applies separately to
// the result and to the command end, so a call with a result can wait about twice that long; the
// acknowledge uses ReplyMs.
BOOL CCortexMRs232SkiffTargetPort::CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result,
                                                DWORD timeoutMs) {
  BYTE bytes[9] = {function};
  CortexMPutLe(bytes + 1, argument);
  DWORD count = 5;
  if (second) {
    CortexMPutLe(bytes + 5, *second);
    count = 9;
  }
  if (!SendCommand(kCmdCall) || !SendBytes(count, bytes)) return FALSE;
  // A null result means no result bytes are awaited, so the caller's choice has to match what the
  // function sends back.
  if (result) {
    BYTE word[4] = {};
    DWORD read = 0;
    if (!ReadBytes(4, word, read, timeoutMs)) return FALSE;
    if (read != 4) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
    *result = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<DWORD>(word[3]) << 24);
  }
  return WaitCommandEnd(timeoutMs);
}

BOOL CCortexMRs232SkiffTargetPort::ReadWord(DWORD address, DWORD& value) {
  BYTE bytes[4] = {};
  CortexMPutLe(bytes, address);
  if (!SendCommand(kCmdReadWord) || !SendBytes(4, bytes)) return FALSE;
  DWORD read = 0;
  if (!ReadBytes(4, bytes, read, ReplyMs())) return FALSE;
  if (read != 4) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  // The value is handed over only after the command end has arrived, so a failed read leaves the
  // caller's variable untouched.
  if (!WaitCommandEnd(ReplyMs())) return FALSE;
  value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return TRUE;
}

BOOL CCortexMRs232SkiffTargetPort::WriteWord(DWORD address, DWORD value, DWORD mask) {
  // A mask of 0 counts as no mask, like all ones, and writes the whole word without reading. Other
  // masks merge with the old word: old 0x11223344, value 0xAABBCCDD and mask 0x0000FFFF write
  // 0x1122CCDD. The read and the write are two commands, so the target can change the word in
  // between.
  if (mask != 0 && mask != 0xFFFFFFFF) {
    DWORD old = 0;
    if (!ReadWord(address, old)) return FALSE;
    value = (value & mask) | (old & ~mask);
  }
  BYTE bytes[8];
  CortexMPutLe(bytes, address);
  CortexMPutLe(bytes + 4, value);
  return SendCommand(kCmdWriteWord) && SendBytes(8, bytes) && WaitCommandEnd(ReplyMs());
}

// Each piece is a complete command with its own header, checksum and end byte, so after a failure
// the earlier pieces are already written. A length of zero sends nothing and succeeds.
BOOL CCortexMRs232SkiffTargetPort::WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) {
  for (DWORD done = 0; done < length;) {
    const DWORD piece = std::min(kPieceSize, length - done);
    BYTE head[6];
    CortexMPutLe(head, address);
    head[4] = static_cast<BYTE>(piece);
    head[5] = static_cast<BYTE>(piece >> 8);
    if (!SendCommand(kCmdWriteBlock) || !SendBytes(6, head) || !SendBytes(piece, data + done)) return FALSE;
    BYTE sum[2] = {};
    DWORD read = 0;
    if (!ReadBytes(2, sum, read, BlockSumMs(piece))) return FALSE;
    if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
    const WORD host = CortexMByteSum(data + done, piece);
    const WORD target = static_cast<WORD>(sum[0] | (sum[1] << 8));
    // A mismatch returns with the command end still unread; the purge in the next SendCommand
    // clears it away.
    if (host != target) {
      Log(10, "WriteBlock/CS-Error(0x%08X-0x%08X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + piece - 1, host,
          target);
      return ReportError(IDS_SKIFF_WRITE_CHECKSUM);
    }
    if (!WaitCommandEnd(ReplyMs())) return FALSE;
    address += piece;
    done += piece;
  }
  return TRUE;
}

// Reads the whole length with one command. The header has only two bytes for the length, and
// MaxReadPiece keeps requests at 4096, well inside that range.
BOOL CCortexMRs232SkiffTargetPort::ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) {
  BYTE head[6];
  CortexMPutLe(head, address);
  head[4] = static_cast<BYTE>(length);
  head[5] = static_cast<BYTE>(length >> 8);
  if (!SendCommand(kCmdReadBlock) || !SendBytes(6, head)) return FALSE;
  DWORD read = 0;
  // A K-line gets one extra millisecond per byte: 4096 bytes with a ReplyMs of 500 may take 4596
  // ms.
  if (!ReadBytes(length, buffer, read, ReplyMs() + (m_bKLine ? length : 0))) return FALSE;
  if (read != length) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  BYTE sum[2] = {};
  if (!ReadBytes(2, sum, read, ReplyMs())) return FALSE;
  if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  // The data is already in the caller's buffer when the sums are compared, so the buffer is valid
  // only if the method returns TRUE.
  const WORD host = CortexMByteSum(buffer, length);
  const WORD target = static_cast<WORD>(sum[0] | (sum[1] << 8));
  if (host != target) {
    Log(10, "ReadBlock/CS-Error(0x%08X-0x%08X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + length - 1, host,
        target);
    return ReportError(IDS_SKIFF_READ_CHECKSUM);
  }
  return WaitCommandEnd(ReplyMs());
}

// Pings the monitor and expects exactly kAck and kEnd. A missing or wrong answer returns FALSE
// without a report, which leaves the choice of message to the caller.
BOOL CCortexMRs232SkiffTargetPort::CheckConnection() {
  if (!m_pSerPort) return FALSE;
  m_pSerPort->Purge(TRUE, TRUE);
  const BYTE ping = kCmdPing;
  if (!SendBytes(1, &ping)) return FALSE;
  BYTE answer[2] = {};
  DWORD read = 0;
  if (!ReadBytes(2, answer, read, ReplyMs())) return FALSE;
  return read == 2 && answer[0] == kAck && answer[1] == kEnd;
}

// ---------------------------------------------------------------- port and control lines

void CCortexMRs232SkiffTargetPort::RunCtrlCmds(const CCtrlCmdList& list) {
  // A line without modem lines (a pseudo-terminal) ignores the line commands.
  for (const CCtrlCmdList::Cmd& cmd : list.Cmds()) {
    // Waits run even without a port, while line changes need one. Any line value other than
    // kLineRts drives DTR.
    if (cmd.kind == CCtrlCmdList::kWait) {
      CortexMSleep(cmd.value);
    } else if (m_pSerPort && (cmd.kind == CCtrlCmdList::kSet || cmd.kind == CCtrlCmdList::kClr)) {
      if (cmd.value == CCtrlCmdList::kLineRts)
        m_pSerPort->SetRTS(cmd.kind == CCtrlCmdList::kSet);
      else
        m_pSerPort->SetDTR(cmd.kind == CCtrlCmdList::kSet);
    }
  }
}

// For chip kind 0x502 a setup rate of 115200 opens at 28800, while 19200 stays as it is. Other
// chip kinds use the setup's rate.
DWORD CCortexMRs232SkiffTargetPort::OpenBaudRate() const {
  const DWORD baud = m_pSetup->m_baudRate.GetItemValue();
  // The SarnA loader runs at 28800 baud at most.
  return m_nChipKind == 0x502 && baud > 28800 ? 28800 : baud;
}

BOOL CCortexMRs232SkiffTargetPort::OpenPort() {
  if (!m_pSerPort) m_pSerPort = std::make_unique<CommDev::CSerPortWin32>();
  // A port that is already open is kept at its present rate, but the purge and the connect
  // commands below run on every call, also when BootStm32 opens the line again.
  if (!m_pSerPort->IsOpen()) {
    const DWORD baud = OpenBaudRate();
    Log(50, "Try to open port COM%d ...", m_nComPort);
    if (!m_pSerPort->Open(m_nComPort, baud, 4096, 4096, 0, 0)) {
      if (m_pSerPort->IsHeldByAnother())
        ReportPortInUse(m_nComPort);
      else
        ReportPortError();
      return FALSE;
    }
    Log(50, "Port COM%d opened, %d Baud, K-Line: %s", m_nComPort, static_cast<int>(baud), m_bKLine ? "yes" : "no");
  }
  m_pSerPort->Purge(TRUE, TRUE);
  RunCtrlCmds(m_pSetup->GetOnConnectCmds());
  if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(m_pSerPort->GetBaudRate());
  return TRUE;
}

void CCortexMRs232SkiffTargetPort::ClosePort() {
  if (!m_pSerPort) return;
  // The disconnect commands switch the port's control lines, so they have to run before it closes.
  if (m_pSetup) RunCtrlCmds(m_pSetup->GetOnDisconnectCmds());
  m_pSerPort->Close();
}

void CCortexMRs232SkiffTargetPort::Disconnect() { ClosePort(); }

// The text comes from the setup, else from the resources, else it stays empty. The message box
// holds up Connect, which gives the user time to reset the target before the first loader byte is
// sent.
void CCortexMRs232SkiffTargetPort::ShowResetPrompt() {
  if (!m_pSetup->m_reqReset.GetItemValue()) return;
  std::string text = m_pSetup->m_reqResetMsg.GetItemValue();
  if (text.empty() && !ZEBHeader::LoadComponentString(IDS_SKIFF_RESET_TARGET, text)) text.clear();
  MessageBox(nullptr, text.c_str(), m_pOwner ? m_pOwner->GetSourceName().c_str() : nullptr,
             MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

BOOL CCortexMRs232SkiffTargetPort::AttachRunning() {
  if (!CheckConnection()) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  Log(50, "Connected to already running Target");
  return TRUE;
}

// Accepts the section only if all its bytes could be copied. The start address is set last, so it
// is unchanged after a failure; bytes may already have been resized by then.
BOOL CCortexMRs232SkiffTargetPort::FirstSection(SectionList::CSectionList& list, DWORD& start,
                                                std::vector<BYTE>& bytes) {
  SectionList::CSection* section = list.GetFirstSection(FALSE);
  if (!section || section->GetSize() == 0) return FALSE;
  bytes.assign(section->GetSize(), 0);
  ULONG copied = 0;
  if (section->GetDataByOffset(0, section->GetSize(), bytes.data(), &copied) != SectionList::ERR_NONE ||
      copied != section->GetSize())
    return FALSE;
  start = section->GetStartAddr();
  return TRUE;
}

// ---------------------------------------------------------------- connect and boots

BOOL CCortexMRs232SkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  // The boots fetch the monitor image from m_pTargMon and the init commands come from the setup,
  // so both are checked before the port is opened.
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  m_bKLine = m_pSetup->m_kLineProt.GetItemValue();
  if (!OpenPort()) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  ShowResetPrompt();
  BOOL booted = FALSE;
  switch (m_nChipKind) {
    case 0x500:
      booted = BootStm32();
      break;
    case 0x501:
      booted = BootSarnB();
      break;
    case 0x502:
      booted = BootSarnA();
      break;
    // An unknown chip kind leaves booted at FALSE and ends in the start-monitor failure below.
    default:
      break;
  }
  if (!booted) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  return m_pSetup->GetExecInitCmds() ? ExecInitCmds() : TRUE;
}

// Reports nothing itself, because a missing acknowledge during the synchronisation is a normal
// case that leads to AttachRunning.
BOOL CCortexMRs232SkiffTargetPort::StmAck(DWORD timeoutMs) {
  BYTE answer = 0;
  DWORD read = 0;
  return m_pSerPort->Read(1, &answer, &read, timeoutMs) && read == 1 && answer == kStmAckByte;
}

// The loader wants each command code followed by its complement, so 0x21 goes out as 21 DE.
BOOL CCortexMRs232SkiffTargetPort::StmCommand(BYTE code) {
  const BYTE bytes[2] = {code, static_cast<BYTE>(~code)};
  return SendBytes(2, bytes) && StmAck();
}

// The loader takes the address with its highest byte first, then the XOR of the four bytes:
// 0x20001000 is sent as 20 00 10 00 30.
BOOL CCortexMRs232SkiffTargetPort::StmAddress(DWORD address) {
  const BYTE bytes[5] = {static_cast<BYTE>(address >> 24), static_cast<BYTE>(address >> 16),
                         static_cast<BYTE>(address >> 8), static_cast<BYTE>(address),
                         static_cast<BYTE>((address >> 24) ^ (address >> 16) ^ (address >> 8) ^ address)};
  return SendBytes(5, bytes) && StmAck();
}

// Synchronises with the loader, asks for its command codes, writes the first monitor section and
// starts it. If the synchronisation or the query fails, the parity goes back to none and a running
// monitor gets its chance to answer.
BOOL CCortexMRs232SkiffTargetPort::BootStm32() {
  // The system loader's line has even parity. A line that cannot carry parity (a pseudo-terminal)
  // refuses the change and is closed by it: the failure is logged and the line opened again as it
  // was.
  if (!m_pSerPort->SetParity(2)) {
    Log(10, "Failed to set even parity on COM%d: the boot goes on without parity", m_nComPort);
    if (!m_pSerPort->IsOpen() && !OpenPort()) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  }
  CortexMSleep(5);
  BOOL synced = FALSE;
  m_pSerPort->Purge(TRUE, TRUE);
  // Silence ends the loop at once; only a byte other than ACK or NACK leads to another try, up to
  // 32 in all.
  for (int attempt = 0; attempt < 32 && !synced; ++attempt) {
    const BYTE sync = kStmSync;
    if (!SendBytes(1, &sync)) break;
    if (m_pSerPort->WaitForInput(1, 200) == 0) break;
    BYTE answer = 0;
    DWORD read = 0;
    if (!m_pSerPort->Read(1, &answer, &read, 0) || read != 1) break;
    // A loader that took the sync byte as a command answers NACK: it listens.
    synced = answer == kStmAckByte || answer == kStmNack;
  }
  BYTE version = 0;
  BYTE codes[11] = {};
  if (synced) {
    m_pSerPort->Purge(TRUE, TRUE);
    synced = StmCommand(0x00);
    if (synced) {
      const DWORD pieceSize = ReadPieceSize();
      BYTE reply[13] = {};
      DWORD got = 0;
      // The 13 reply bytes are a count, the version and eleven command codes. With a piece size of
      // 8 they are read as 8 and 5 bytes; a short piece ends the query.
      while (synced && got < sizeof reply) {
        DWORD read = 0;
        const DWORD piece = std::min<DWORD>(pieceSize, sizeof reply - got);
        synced = m_pSerPort->Read(piece, reply + got, &read, 500) && read == piece;
        got += read;
      }
      // The count byte is the number of following bytes less one, so 11 stands for the version and
      // eleven codes. Another count means the table would not fit, and the boot falls back to
      // AttachRunning.
      synced = synced && reply[0] == 11 && StmAck();
      version = reply[1];
      std::memcpy(codes, reply + 2, sizeof codes);
    }
  }
  if (!synced) {
    if (!m_pSerPort->SetParity(0)) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
    return AttachRunning();
  }
  DWORD start = 0;
  std::vector<BYTE> bytes;
  if (!FirstSection(m_pTargMon->MonitorList(), start, bytes)) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  Log(50, "Send monitor section: 0x%08X-0x%08X", start, start + static_cast<DWORD>(bytes.size()) - 1);
  // The codes come from the loader's own list, where Go is the fifth entry and Write the sixth.
  const BYTE go = codes[4], write = codes[5];
  for (DWORD done = 0; done < bytes.size();) {
    const DWORD piece = std::min<DWORD>(127, static_cast<DWORD>(bytes.size()) - done);
    // A write frame is the length less one, the data and the XOR of all these bytes. The data AA
    // 55 gives 01 AA 55 FE.
    std::vector<BYTE> frame{static_cast<BYTE>(piece - 1)};
    frame.insert(frame.end(), bytes.begin() + done, bytes.begin() + done + piece);
    BYTE check = 0;
    for (BYTE b : frame) check ^= b;
    frame.push_back(check);
    if (!StmCommand(write) || !StmAddress(start + done) || !SendBytes(static_cast<DWORD>(frame.size()), frame.data()) ||
        !StmAck())
      return ReportPortError();
    done += piece;
  }
  if (!StmCommand(go) || !StmAddress(start)) return ReportPortError();
  // The monitor talks without parity, so the line has to change back after Go and before the first
  // byte to the monitor.
  if (!m_pSerPort->SetParity(0)) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  CortexMSleep(version < 0x30 ? 50 : 100);
  const BYTE zero = 0;
  BYTE answer = 0;
  DWORD read = 0;
  // Any single byte counts as the answer to the zero byte; the ping in CheckConnection then
  // decides whether it really is the monitor.
  if (!SendBytes(1, &zero) || !m_pSerPort->Read(1, &answer, &read, 200) || read != 1)
    return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  return CheckConnection();
}

BOOL CCortexMRs232SkiffTargetPort::BootSarnA() { return BootSarn(TRUE); }

BOOL CCortexMRs232SkiffTargetPort::BootSarnB() { return BootSarn(FALSE); }

// Both loaders are woken by a zero byte. SarnB answers it directly with 0xD5, while SarnA also
// needs a mode byte, 0x12 on a K-line or 0x6C otherwise, and then answers 0x5D. After that both
// take the image size, the image and a final ping in the same way.
BOOL CCortexMRs232SkiffTargetPort::BootSarn(BOOL sarnA) {
  m_pSerPort->Purge(TRUE, TRUE);
  const BYTE zero = 0;
  if (!SendBytes(1, &zero)) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (sarnA) {
    if (m_pSerPort->WaitForInput(1, 200) > 0) {
      if (!ReadBytes(1, &answer, read, 0)) return FALSE;
      // Only a lone 0xA5 counts as a running monitor; with more input waiting, the boot carries on
      // with the mode byte.
      if (read == 1 && answer == kSarnRunning && m_pSerPort->GetInputCount() == 0) return AttachRunning();
    }
    const BYTE mode = m_bKLine ? 0x12 : 0x6C;
    m_pSerPort->Purge(TRUE, FALSE);
    if (!SendBytes(1, &mode)) return FALSE;
  }
  if (m_pSerPort->WaitForInput(1, 200) == 0) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  if (!ReadBytes(1, &answer, read, 500)) return FALSE;
  if (!sarnA && answer == kSarnRunning) return AttachRunning();
  if (answer != (sarnA ? 0x5D : 0xD5)) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  DWORD start = 0;
  std::vector<BYTE> bytes;
  if (!FirstSection(m_pTargMon->MonitorList(), start, bytes)) return ReportError(IDS_SKIFF_INVALID_IMAGE);
  BYTE size[4];
  CortexMPutLe(size, static_cast<DWORD>(bytes.size()));
  // The size goes out up to three times until the loader answers 0x01. Another answer causes a
  // repeat, but silence fails at once.
  for (int attempt = 1;; ++attempt) {
    if (!SendBytes(4, size)) return FALSE;
    if (!m_pSerPort->Read(1, &answer, &read, 200) || read != 1) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
    if (answer == 0x01) break;
    if (attempt == 3) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  }
  Log(50, "Send monitor section: 0x%08X-0x%08X", start, start + static_cast<DWORD>(bytes.size()) - 1);
  if (!SendBytes(static_cast<DWORD>(bytes.size()), bytes.data())) return FALSE;
  if (m_pSerPort->WaitForInput(2, 200) < 2) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  BYTE done[2] = {};
  if (!ReadBytes(2, done, read, 500)) return FALSE;
  // Both bytes have to arrive in this order, 0x01 and then kAck, before the monitor is pinged.
  if (read != 2 || done[0] != 0x01 || done[1] != kAck) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  if (!CheckConnection()) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  return TRUE;
}

// ---------------------------------------------------------------- init commands

BOOL CCortexMRs232SkiffTargetPort::ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd) {
  BOOL done = FALSE;
  const BOOL ok = ExecSetCopy(cmd, done);
  if (done) return ok;
  if (cmd.id == CZEBTargInitCmdList::kExecOpcode)
    return CallFunction(kFuncExecOpcode, cmd.arg[0], nullptr, nullptr, 100);
  return ReportUnknownInitCmd(list, index);
}

// Runs the commands in list order and stops at the first failure, leaving the effects of earlier
// ones in the target. An empty list succeeds.
BOOL CCortexMRs232SkiffTargetPort::ExecInitCmds() {
  CInitCmdList* list = m_pSetup->GetInitCmdList();
  if (!list) return FALSE;
  for (int i = 0; i < list->GetSize(); ++i) {
    const InitCmdEntry* cmd = list->GetCmd(i);
    if (!cmd || !ExecInitCmd(*list, i, *cmd)) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- user program and extension

BOOL CCortexMRs232SkiffTargetPort::StartUserApp(DWORD start, DWORD /*waitMs*/, BOOL* running) {
  if (!m_pSerPort) return FALSE;
  BYTE bytes[4];
  CortexMPutLe(bytes, start);
  // The running flag is set only after the monitor has confirmed the start with its command end;
  // on failure it keeps the caller's value.
  if (!SendCommand(kCmdStart) || !SendBytes(4, bytes) || !WaitCommandEnd(ReplyMs())) return FALSE;
  if (running) *running = TRUE;
  return TRUE;
}

// Sends elementSize times count bytes, so 3 elements of 4 bytes make 12. Neither number is
// transmitted, so the receiver must already know how much to expect. Null data is accepted only
// when the product is zero.
BOOL CCortexMRs232SkiffTargetPort::WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) {
  if (!m_pSerPort || (elementSize * count != 0 && !data)) return FALSE;
  BYTE bytes[4];
  CortexMPutLe(bytes, address);
  return SendCommand(kCmdWriteData) && SendBytes(4, bytes) && SendBytes(elementSize * count, data) &&
         WaitCommandEnd(ReplyMs());
}

// Polls for the data of a routine on the target and sends no command itself. TRUE with done FALSE
// means not ready, call again; TRUE with done TRUE means the buffer is filled; FALSE is an error.
BOOL CCortexMRs232SkiffTargetPort::ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer,
                                                  BOOL* done) {
  if (!m_pSerPort || !buffer || !done) return FALSE;
  const DWORD expected = elementSize * count;
  *done = FALSE;
  // Not there yet: the routine still runs, unless the line has hung up (then it never comes).
  m_pSerPort->SetLastError(0);
  if (m_pSerPort->WaitForInput(expected, timeoutMs) < expected)
    return m_pSerPort->GetLastError() == ERROR_BROKEN_PIPE ? ReportPortError() : TRUE;
  DWORD read = 0;
  // All expected bytes are already waiting, so the read needs no timeout; the command end is not
  // part of that count and is awaited separately.
  if (!ReadBytes(expected, buffer, read, 0)) return FALSE;
  if (read < expected) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  if (!WaitCommandEnd(ReplyMs())) return FALSE;
  *done = TRUE;
  return TRUE;
}
