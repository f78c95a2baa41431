/*
 * Drives a monitor on the target over a serial line that a client object reaches through a server.
 * A monitor command is one byte answered by kAck, then any arguments and data, then a closing
 * kEnd; SendCommand and WaitCommandEnd frame this, on top of Send and Receive. Connect opens the
 * access, sends the monitor image to the loader and runs the init commands, and the memory, call
 * and start methods rely on that. Answers carry no tag, so a command's bytes must be read before
 * the next command is sent, or they would be taken for its answer.
 */
#include "targintf/monitor/CortexMLomaSkiffTargetPort.h"

#include <algorithm>

#include "components/targintf/zanclient/ZanClient.h"
#include "framework/header/ComponentResources.h"
#include "platform/win/CommonDialogs.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

constexpr DWORD kCmLomaPieceMs = 20;      // the header's time-out of a write without reply
constexpr DWORD kCmLomaDefaultMs = 100;   // a time-out of 0 with replies expected
constexpr DWORD kCmLomaSizeReplyMs = 200;  // the loader's answer to the image size
// Largest data part ReadMonExtData asks for; a bigger request is refused before anything is sent.
constexpr DWORD kCmLomaMaxDataIn = 511;

// Lowest byte first, as the monitor's addresses, values and the image size travel: 0x1234 becomes
// 34 12 00 00.
void CmLomaPutLe(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD CmLomaGetLe(const BYTE* in) {
  // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
  // by 24 would run into the sign bit of an int.
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<DWORD>(in[3]) << 24);
}

// Sum of the bytes modulo 65536, to compare with the two sum bytes the monitor returns: 258 bytes
// of 0xFF add up to 65790, which gives 0x00FE.
WORD CmLomaByteSum(const BYTE* data, DWORD count) {
  DWORD sum = 0;
  for (DWORD i = 0; i < count; ++i) sum += data[i];
  return static_cast<WORD>(sum & 0xFFFF);
}

}  // namespace

CCortexMLomaSkiffTargetPort::CCortexMLomaSkiffTargetPort(CSetup* setup, CInfo* info)
    : CSkiffWord32TargetPort(setup, info) {}

CCortexMLomaSkiffTargetPort::~CCortexMLomaSkiffTargetPort() { Close(); }

// Only keeps the owner; the server is not touched until Connect, which creates the client with
// this owner.
BOOL CCortexMLomaSkiffTargetPort::Init(CZEBDiagHelper* owner) {
  m_pOwner = owner;
  return TRUE;
}

// Does nothing without a client, so the destructor may run it again after an explicit call. The
// client is released last because both calls before it go through it.
void CCortexMLomaSkiffTargetPort::Close() {
  if (!m_pClient) return;
  m_pClient->KillServer();
  m_pClient->Exit();
  m_pClient.reset();
}

// ---------------------------------------------------------------- framing

BOOL CCortexMLomaSkiffTargetPort::Send(const BYTE* data, DWORD count, DWORD replies, DWORD timeoutMs) {
  // The number of expected reply bytes is passed along with the data. With none expected the
  // caller's time-out is replaced by 20 ms; with replies expected, a time-out of 0 becomes 100 ms.
  if (!m_pClient) return FALSE;
  if (replies == 0)
    timeoutMs = kCmLomaPieceMs;
  else if (timeoutMs == 0)
    timeoutMs = kCmLomaDefaultMs;
  if (!m_pClient->WriteSerial(count, data, replies, timeoutMs)) return ReportError(IDS_SKIFF_PORT_ERROR, "");
  return TRUE;
}

// A short or empty answer still returns TRUE; only a failed transfer is reported here. Callers
// must compare read with the count they need.
BOOL CCortexMLomaSkiffTargetPort::Receive(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs) {
  read = 0;
  if (!m_pClient) return FALSE;
  uint32_t got = 0;
  if (!m_pClient->ReadSerial(count, buffer, &got, timeoutMs)) return ReportError(IDS_SKIFF_PORT_ERROR, "");
  read = got;
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::SendCommand(BYTE command) {
  if (!Send(&command, 1, 1, kReplyMs)) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (!Receive(1, &answer, read, kReplyMs)) return FALSE;
  // Silence and a wrong byte are told apart: no answer names the command in the message, any other
  // byte than kAck counts as a protocol failure.
  if (read == 0) return ReportError(IDS_SKIFF_NO_ACKNOWLEDGE, static_cast<unsigned>(command));
  if (answer != kAck) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  return TRUE;
}

// Takes the closing byte off the line. A command that skipped this would leave it to be read as
// the next command's acknowledge.
BOOL CCortexMLomaSkiffTargetPort::WaitCommandEnd() {
  BYTE answer = 0;
  DWORD read = 0;
  if (!Receive(1, &answer, read, kReplyMs)) return FALSE;
  if (read == 0 || answer != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::CheckConnection() {
  if (!m_pClient) return FALSE;
  // Leftover bytes from an earlier exchange would shift the two-byte answer, so they are dropped
  // first. The calls bypass Send and Receive to keep a missing answer silent: BootSarnA and
  // ReadMonExtData use this as a plain probe.
  m_pClient->FlushSerial();
  const BYTE ping = kCmdPing;
  if (!m_pClient->WriteSerial(1, &ping, 2, kReplyMs)) return FALSE;
  BYTE answer[2] = {};
  uint32_t got = 0;
  if (!m_pClient->ReadSerial(2, answer, &got, kReplyMs)) return FALSE;
  return got == 2 && answer[0] == kAck && answer[1] == kEnd;
}

BOOL CCortexMLomaSkiffTargetPort::ReadWord(DWORD address, DWORD& value) {
  BYTE bytes[4];
  CmLomaPutLe(bytes, address);
  // Five replies are announced with the address: four data bytes and the closing byte, which
  // WaitCommandEnd reads. The caller's value is set only after both have arrived.
  if (!SendCommand(kCmdReadWord) || !Send(bytes, 4, 5, kReplyMs)) return FALSE;
  DWORD read = 0;
  if (!Receive(4, bytes, read, kReplyMs)) return FALSE;
  if (read != 4) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  if (!WaitCommandEnd()) return FALSE;
  value = CmLomaGetLe(bytes);
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::WriteWord(DWORD address, DWORD value, DWORD mask) {
  // A mask of 0 means the whole word, just like all ones. Any other mask costs a read first: old
  // 0x12345678, value 0x0000AB00 and mask 0x0000FF00 write 0x1234AB78.
  if (mask != 0 && mask != 0xFFFFFFFF) {
    DWORD old = 0;
    if (!ReadWord(address, old)) return FALSE;
    value = (value & mask) | (old & ~mask);
  }
  BYTE bytes[8];
  CmLomaPutLe(bytes, address);
  CmLomaPutLe(bytes + 4, value);
  return SendCommand(kCmdWriteWord) && Send(bytes, 4, 0, 0) && Send(bytes + 4, 4, 1, kReplyMs) && WaitCommandEnd();
}

BOOL CCortexMLomaSkiffTargetPort::WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) {
  // Each piece is a complete command with its own checksum, so a failure leaves the earlier pieces
  // written. A length of 0 sends nothing and succeeds.
  for (DWORD done = 0; done < length;) {
    const DWORD piece = std::min(kBlockSize, length - done);
    BYTE head[6];
    CmLomaPutLe(head, address + done);
    head[4] = static_cast<BYTE>(piece);
    head[5] = static_cast<BYTE>(piece >> 8);
    // The header goes out without waiting; the three replies, two sum bytes and the closing byte,
    // come after the data.
    if (!SendCommand(kCmdWriteBlock) || !Send(head, 6, 0, 0) || !Send(data + done, piece, 3, kReplyMs)) return FALSE;
    BYTE sum[2] = {};
    DWORD read = 0;
    if (!Receive(2, sum, read, kReplyMs)) return FALSE;
    if (read != 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
    const WORD host = CmLomaByteSum(data + done, piece);
    const WORD target = static_cast<WORD>(sum[0] | (sum[1] << 8));
    if (host != target) {
      Log(10, "WriteBlock/CS-Error(0x%08X-0x%08X): CS-Host=0x%04X, CS-Targ=0x%04X", address + done,
          address + done + piece - 1, host, target);
      return ReportError(IDS_SKIFF_WRITE_CHECKSUM);
    }
    if (!WaitCommandEnd()) return FALSE;
    done += piece;
  }
  return TRUE;
}

// Sends one command without splitting, and the length has two bytes in the header, so callers must
// keep it below 65536.
BOOL CCortexMLomaSkiffTargetPort::ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) {
  BYTE head[6];
  CmLomaPutLe(head, address);
  head[4] = static_cast<BYTE>(length);
  head[5] = static_cast<BYTE>(length >> 8);
  // The time-out grows by one millisecond per byte. For 256 bytes the reply has 259: data at 0 to
  // 255, the sum at 256 and 257, the closing byte at 258.
  if (!SendCommand(kCmdReadBlock) || !Send(head, 4, 0, 0) || !Send(head + 4, 2, length + 3, length + kReplyMs))
    return FALSE;
  std::vector<BYTE> reply(length + 3);
  DWORD read = 0;
  if (!Receive(length + 3, reply.data(), read, length + kReplyMs)) return FALSE;
  // One byte less than asked for is let through here, so that the checksum is judged first and a
  // missing closing byte gets its own message.
  if (read < length + 2) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  const WORD host = CmLomaByteSum(reply.data(), length);
  const WORD target = static_cast<WORD>(reply[length] | (reply[length + 1] << 8));
  if (host != target) {
    Log(10, "ReadBlock/CS-Error(0x%08X-0x%08X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + length - 1, host,
        target);
    return ReportError(IDS_SKIFF_READ_CHECKSUM);
  }
  if (read < length + 3 || reply[length + 2] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  // The caller's buffer is filled only now, so a failed read leaves it as it was.
  std::copy(reply.begin(), reply.begin() + length, buffer);
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result) {
  BYTE bytes[8];
  CmLomaPutLe(bytes, argument);
  if (second) CmLomaPutLe(bytes + 4, *second);
  // The monitor answers after the last argument word: four result bytes and the closing byte, or
  // the closing byte alone. The count therefore goes with whichever word is sent last, and the
  // pieces before it expect nothing.
  const DWORD replies = result ? 5 : 1;
  if (!SendCommand(kCmdCall)) return FALSE;
  if (!Send(&function, 1, 0, 0)) return FALSE;
  if (second) {
    if (!Send(bytes, 4, 0, 0) || !Send(bytes + 4, 4, replies, kReplyMs)) return FALSE;
  } else if (!Send(bytes, 4, replies, kReplyMs)) {
    return FALSE;
  }
  // The result is stored before the closing byte is checked, so it may have changed even when the
  // call returns FALSE.
  if (result) {
    BYTE word[4] = {};
    DWORD read = 0;
    if (!Receive(4, word, read, kReplyMs)) return FALSE;
    if (read != 4) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
    *result = CmLomaGetLe(word);
  }
  return WaitCommandEnd();
}

// ---------------------------------------------------------------- connect and boot

BOOL CCortexMLomaSkiffTargetPort::OpenDeviceAccess() {
  // A client left by an earlier Connect is used again, since Disconnect keeps it and only Close
  // releases it.
  if (!m_pClient) m_pClient = std::make_unique<CZanClient>(m_pOwner);
  if (!m_pClient->Init(m_pSetup->GetZanApiPath().c_str(), nullptr)) {
    m_pClient->Exit();
    return FALSE;
  }
  // An open port is kept. Otherwise a running server is tried first, and only if that fails is one
  // started and opened again; the port, not the return values, decides the result.
  if (!m_pClient->Port() && !m_pClient->OpenServer(*m_pSetup) && m_pClient->StartServer(*m_pSetup))
    m_pClient->OpenServer(*m_pSetup);
  return m_pClient->Port() ? TRUE : FALSE;
}

// Blocks until the user confirms, which is why Connect shows it after the access is open and just
// before the boot. The setup's own text wins over the resource text; if neither exists the box
// appears empty.
void CCortexMLomaSkiffTargetPort::ShowResetPrompt() {
  if (!m_pSetup->m_reqReset.GetItemValue()) return;
  std::string text = m_pSetup->m_reqResetMsg.GetItemValue();
  if (text.empty() && !ZEBHeader::LoadComponentString(IDS_SKIFF_RESET_TARGET, text)) text.clear();
  MessageBox(nullptr, text.c_str(), m_pOwner ? m_pOwner->GetSourceName().c_str() : nullptr,
             MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

BOOL CCortexMLomaSkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  if (!OpenDeviceAccess()) return ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  ShowResetPrompt();
  // Only chip kind 0x502 has a boot path here. BootSarnA reports its own cause first, so a failed
  // boot yields this general message in addition.
  if (m_nChipKind != 0x502 || !BootSarnA()) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  return m_pSetup->GetExecInitCmds() ? ExecInitCmds() : TRUE;
}

void CCortexMLomaSkiffTargetPort::Disconnect() {
  if (m_pClient) m_pClient->DisconnectDevice();
}

BOOL CCortexMLomaSkiffTargetPort::BootSarnA() {
  m_pClient->FlushSerial();
  // The setup's rate is capped, and the capped value is what the information shows. OpenSerial
  // takes it in whole thousands, so 57600 would be passed as 57.
  const DWORD baud = std::min(m_pSetup->m_baudRate.GetItemValue(), kSarnAMaxBaud);
  if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(baud);
  if (!m_pClient->OpenSerial(static_cast<uint8_t>(baud / 1000))) {
    // The monitor may run already.
    m_pClient->FlushSerial();
    if (!CheckConnection()) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
    Log(50, "Connected to already running Target");
    return TRUE;
  }
  // Only the first monitor section is sent, and it must be copied completely. Its start address
  // serves the log line alone; the loader receives just the size and the bytes.
  SectionList::CSection* section = m_pTargMon->MonitorList().GetFirstSection(FALSE);
  if (!section || section->GetSize() == 0) return ReportError(IDS_SKIFF_INVALID_IMAGE);
  std::vector<BYTE> bytes(section->GetSize());
  ULONG copied = 0;
  if (section->GetDataByOffset(0, section->GetSize(), bytes.data(), &copied) != SectionList::ERR_NONE ||
      copied != section->GetSize())
    return ReportError(IDS_SKIFF_INVALID_IMAGE);
  const DWORD start = section->GetStartAddr();
  BYTE size[4];
  CmLomaPutLe(size, static_cast<DWORD>(bytes.size()));
  // The size is sent up to three times while the loader answers with something other than 0x01. No
  // answer at all ends the boot at once, without another try.
  for (int attempt = 1;; ++attempt) {
    if (!Send(size, 4, 1, kCmLomaSizeReplyMs)) return FALSE;
    BYTE answer = 0;
    DWORD read = 0;
    if (!Receive(1, &answer, read, kCmLomaSizeReplyMs)) return FALSE;
    if (read == 0) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
    if (answer == 0x01) break;
    if (attempt == 3) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  }
  Log(50, "Send monitor section: 0x%08X-0x%08X", start, start + static_cast<DWORD>(bytes.size()) - 1);
  if (!Send(bytes.data(), static_cast<DWORD>(bytes.size()), 2, kReplyMs)) return FALSE;
  BYTE done[2] = {};
  DWORD read = 0;
  if (!Receive(2, done, read, kReplyMs)) return FALSE;
  if (read < 2) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  // Both bytes must be right, 0x01 followed by kAck. The ping afterwards shows that the monitor
  // now really answers commands.
  if (done[0] != 0x01 || done[1] != kAck) return ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  if (!CheckConnection()) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::ExecInitCmds() {
  CInitCmdList* list = m_pSetup->GetInitCmdList();
  if (!list) return FALSE;
  for (int i = 0; i < list->GetSize(); ++i) {
    const InitCmdEntry* cmd = list->GetCmd(i);
    if (!cmd) return FALSE;
    BOOL done = FALSE;
    // ExecSetCopy sets done for the commands it handles itself, and its result then counts. What
    // it leaves must be an exec-opcode command, which becomes a function call with no result;
    // other ids are reported. The first failure ends the list, with the earlier commands already
    // carried out.
    BOOL ok = ExecSetCopy(*cmd, done);
    if (!done) {
      if (cmd->id != CZEBTargInitCmdList::kExecOpcode) return ReportUnknownInitCmd(*list, i);
      ok = CallFunction(kFuncExecOpcode, cmd->arg[0], nullptr, nullptr);
    }
    if (!ok) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- user program and extension

BOOL CCortexMLomaSkiffTargetPort::StartUserApp(DWORD start, DWORD /*waitMs*/, BOOL* running) {
  if (!m_pClient) return FALSE;
  BYTE bytes[4];
  CmLomaPutLe(bytes, start);
  // The closing byte confirms the start, so running is set only after it and is left untouched on
  // failure.
  if (!SendCommand(kCmdStart) || !Send(bytes, 4, 1, kReplyMs) || !WaitCommandEnd()) return FALSE;
  if (running) *running = TRUE;
  return TRUE;
}

BOOL CCortexMLomaSkiffTargetPort::WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) {
  const DWORD bytes = elementSize * count;
  if (!m_pClient || (bytes != 0 && !data)) return FALSE;
  BYTE head[4];
  CmLomaPutLe(head, address);
  if (!SendCommand(kCmdWriteData)) return FALSE;
  // Without data the address is the last piece, so it has to announce the closing byte itself;
  // otherwise the data does.
  if (bytes == 0) return Send(head, 4, 1, kReplyMs) && WaitCommandEnd();
  return Send(head, 4, 0, 0) && Send(data, bytes, 1, kReplyMs) && WaitCommandEnd();
}

BOOL CCortexMLomaSkiffTargetPort::ReadMonExtData(DWORD /*timeoutMs*/, DWORD elementSize, DWORD count, BYTE* buffer,
                                                 BOOL* done) {
  const DWORD expected = elementSize * count;
  // A request for 0 bytes passes, one for more than 511 does not, and done is left unwritten when
  // the arguments are refused.
  if (!m_pClient || !buffer || !done || expected > kCmLomaMaxDataIn) return FALSE;
  *done = FALSE;
  // A monitor busy with the driver answers nothing yet.
  if (!CheckConnection()) return TRUE;
  const BYTE command = kCmdReadData;
  // Acknowledge, data and closing byte are fetched in one read, so SendCommand, which reads the
  // acknowledge alone, does not fit. Eight elements of 4 bytes make a reply of 34: kAck at 0, data
  // at 1 to 32, kEnd at 33.
  if (!Send(&command, 1, expected + 2, kReplyMs)) return FALSE;
  std::vector<BYTE> reply(expected + 2);
  DWORD read = 0;
  if (!Receive(expected + 2, reply.data(), read, kReplyMs)) return FALSE;
  if (read == 0) return ReportError(IDS_SKIFF_NO_ACKNOWLEDGE, static_cast<unsigned>(command));
  if (reply[0] != kAck || read < expected + 1) return ReportError(IDS_SKIFF_PROTOCOL_FAILED);
  if (read < expected + 2 || reply[expected + 1] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  // Data is handed over only when the frame is complete, and done turns TRUE after it. Success
  // with done FALSE therefore means the caller should ask again later.
  std::copy(reply.begin() + 1, reply.begin() + 1 + expected, buffer);
  *done = TRUE;
  return TRUE;
}
