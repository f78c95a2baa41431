/*
 * Runs a target's monitor by commands: booting and stopping it, starting a program, and moving
 * data to and from its extensions. StartMonitor sends the caller's boot block, while the other
 * operations pack their parameters low byte first; all pass through Command inside Guarded, where
 * a reply of the wrong length is thrown as a protocol error. A failed status goes to ReportError,
 * which at once asks the target for its diagnostic block. WriteDiagInfo later prints that block
 * together with the two words StartMonitor kept from the loader's answer.
 */
#include "targintf/monitor/CommDevSkiffProtHandler.h"

#include <cstring>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "platform/core/Text.h"

namespace {

// Monitor firmware commands.
enum : WORD {
  kSkiffCdDiagnostics = 0x400,
  kSkiffCdStartMonitor = 0x410,
  kSkiffCdStopMonitor = 0x411,
  kSkiffCdStartProgram = 0x430,
  kSkiffCdWriteMonExt = 0x440,
  kSkiffCdReadMonExt = 0x441,
};

constexpr ULONG kSkiffCdBootReplyBytes = 4;

// Stores the low byte first, so 0x1234 becomes 34 12. Bits above the sixteenth are dropped
// silently, which is why callers check their sizes and counts before packing.
void SkiffCdPut16(std::vector<BYTE>& b, DWORD v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}

void SkiffCdPut32(std::vector<BYTE>& b, DWORD v) {
  SkiffCdPut16(b, v & 0xFFFF);
  SkiffCdPut16(b, v >> 16);
}

DWORD SkiffCdGet16(const BYTE* at) { return at[0] | (static_cast<DWORD>(at[1]) << 8); }

// Put together byte by byte, so neither the host's byte order nor the alignment of the address
// matters. The halves are DWORDs, so moving a high word such as 0xF000 up by 16 does not overflow
// a signed int.
DWORD SkiffCdGet32(const BYTE* at) { return SkiffCdGet16(at) | (SkiffCdGet16(at + 2) << 16); }

// Being noreturn, it can end a branch without a return value. It is called only from the functions
// handed to Guarded.
[[noreturn]] void SkiffCdProtocolError() { ThrowZEBException(E_UNEXPECTED, nullptr, nullptr); }

}  // namespace

// Exceptions raised while writing this part are swallowed, so a diagnostic file that cannot take
// it does no further harm. The base class's part is outside the try, and its exceptions do reach
// the caller.
void CCommDevSkiffProtHandler::WriteDiagInfo(CZEBStdioFileWrapper& file) {
  CCommDevCommonProtHandler::WriteDiagInfo(file);
  try {
    auto line = [&file](const std::string& text) { file.WriteString(text.c_str()); };
    line("\nTarget information:\n");
    line(platform::Format("  AckCode:      0x%02X\n", static_cast<unsigned>(m_wAckCode)));
    line(platform::Format("  TargBTR:      0x%02X\n", static_cast<unsigned>(m_wTargBTR)));
    line("\nProtocol diagnostic output:\n");
    if (!m_bDiagValid) {
      line("  Diagnostic output invalid !\n");
      return;
    }
    // The block holds a 32-bit address at 0, six 16-bit words at 4 to 14 and single bytes at 16 to
    // 18. The lines are printed in another order than the fields lie.
    const BYTE* d = m_diagBlock;
    line(platform::Format("  ErrorLine:    %d\n", static_cast<int>(SkiffCdGet16(d + 8))));
    line(platform::Format("  LastAddr:     0x%08X\n", SkiffCdGet32(d)));
    line(platform::Format("  ProtError:    %d\n", static_cast<int>(SkiffCdGet16(d + 4))));
    line(platform::Format("  LastInitCmd:  %d\n", static_cast<int>(SkiffCdGet16(d + 6))));
    line(platform::Format("  LastCmdCode:  0x%02X\n", static_cast<unsigned>(d[16])));
    line(platform::Format("  LastCmdAck:   0x%02X\n", static_cast<unsigned>(d[17])));
    line(platform::Format("  LastCmdEnd:   0x%02X\n", static_cast<unsigned>(d[18])));
    line(platform::Format("  DiagValue1:   0x%04X\n", SkiffCdGet16(d + 10)));
    line(platform::Format("  DiagValue2:   0x%04X\n", SkiffCdGet16(d + 12)));
    line(platform::Format("  DiagValue3:   0x%04X\n", SkiffCdGet16(d + 14)));
  } catch (...) {
  }
}

UINT CCommDevSkiffProtHandler::GetErrorStringId(DWORD code) {
  // Codes in this range are string ids already and are returned unchanged. The two codes after it
  // need a mapping, and the rest is left to the base class.
  if (code >= IDS_SKIFF_CD_RESULT_FIRST && code <= IDS_SKIFF_CD_RESULT_LAST) return code;
  if (code == 0x8008) return IDS_SKIFF_CD_RESULT_8008;
  if (code == 0x800C) return IDS_SKIFF_CD_RESULT_800C;
  return CCommDevCommonProtHandler::GetErrorStringId(code);
}

void CCommDevSkiffProtHandler::ReportError(DWORD code) {
  CCommDevCommonProtHandler::ReportError(code);
  // Cleared before the fetch, so that if the fetch fails, an older block cannot pass as the one
  // for this error.
  m_bDiagValid = FALSE;
  // The fetch leaves the last command's diagnostics as they are.
  try {
    // The reply goes into a local block first and is copied only when the status is S_OK and the
    // length is full. A failed fetch is not passed to ReportError, which would call itself again.
    BYTE block[kDiagBlockBytes] = {};
    ULONG received = 0;
    const HRESULT status = Command(kSkiffCdDiagnostics, nullptr, 0, nullptr, 0, m_dwDefaultTimeout, block,
                                   kDiagBlockBytes, &received, FALSE);
    if (status == S_OK && received == kDiagBlockBytes) {
      std::memcpy(m_diagBlock, block, kDiagBlockBytes);
      m_bDiagValid = TRUE;
    }
  } catch (...) {
  }
  if (!m_bDiagValid) {
    std::memset(m_diagBlock, 0, kDiagBlockBytes);
    ReportMessage(IDS_SKIFF_CD_NO_DIAG_OUTPUT);
  }
}

BOOL CCommDevSkiffProtHandler::OpenMonitorChannel() { return OpenChannel(kChannelKind, kChannelFlags); }

BOOL CCommDevSkiffProtHandler::StartMonitor(const BYTE* block, DWORD /*option*/) {
  // A null block is refused without a report. Otherwise kBootBlockBytes are sent from it, so the
  // caller must supply at least that many.
  if (!block) return FALSE;
  return Guarded([&] {
    BYTE reply[kSkiffCdBootReplyBytes] = {};
    ULONG received = 0;
    const HRESULT status = Command(kSkiffCdStartMonitor, block, kBootBlockBytes, nullptr, 0, kTransferTimeout, reply,
                                   kSkiffCdBootReplyBytes, &received);
    // The length is checked before the status because the answer is used in both cases. A boot
    // that fails with a short reply therefore ends as a protocol error and not with its own
    // status.
    if (received != kSkiffCdBootReplyBytes) SkiffCdProtocolError();
    // The loader's answer counts also when the boot failed: it tells why.
    m_wAckCode = static_cast<WORD>(SkiffCdGet16(reply));
    m_wTargBTR = static_cast<WORD>(SkiffCdGet16(reply + 2));
    if (status != S_OK) {
      ReportError(static_cast<DWORD>(status));
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevSkiffProtHandler::StopMonitor() {
  // Cleared before the command is sent, so the boot answer is gone even when stopping fails.
  m_wAckCode = m_wTargBTR = 0;
  return Guarded([&] {
    std::vector<BYTE> params;
    SkiffCdPut16(params, 0);
    const HRESULT status =
        Command(kSkiffCdStopMonitor, params.data(), static_cast<ULONG>(params.size()), nullptr, 0, kTransferTimeout);
    if (status != S_OK) {
      ReportError(static_cast<DWORD>(status));
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevSkiffProtHandler::StartProgram(DWORD start, BOOL* running) {
  // Set first, so the caller finds FALSE after any failure.
  if (running) *running = FALSE;
  return Guarded([&] {
    std::vector<BYTE> params;
    SkiffCdPut32(params, start);
    SkiffCdPut32(params, 0);
    BYTE reply[2] = {};
    ULONG received = 0;
    const HRESULT status = Command(kSkiffCdStartProgram, params.data(), static_cast<ULONG>(params.size()), nullptr, 0,
                                   m_dwDefaultTimeout, reply, sizeof reply, &received);
    // Here the status comes first: after a failed start the reply is not looked at, so its length
    // does not matter.
    if (status != S_OK) {
      ReportError(static_cast<DWORD>(status));
      return FALSE;
    }
    if (received != sizeof reply) SkiffCdProtocolError();
    // Only the lowest bit counts: a reply of 3 means running, 2 does not.
    if (running) *running = (SkiffCdGet16(reply) & 1) ? TRUE : FALSE;
    return TRUE;
  });
}

BOOL CCommDevSkiffProtHandler::WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) {
  // Multiplied in 64 bits, since 0x10000 times 0x10000 would wrap to 0 in 32 and hide the null
  // check on data. Once both factors are within 0xFFFF, the product is at most 0xFFFE0001 and fits
  // a ULONG. With zero bytes data may be null, and the command is still sent.
  const unsigned long long bytes = static_cast<unsigned long long>(elementSize) * count;
  if (elementSize > 0xFFFF || count > 0xFFFF || (bytes && !data)) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    std::vector<BYTE> params;
    SkiffCdPut32(params, address);
    SkiffCdPut16(params, elementSize);
    SkiffCdPut16(params, count);
    const HRESULT status = Command(kSkiffCdWriteMonExt, params.data(), static_cast<ULONG>(params.size()), data,
                                   static_cast<ULONG>(bytes), m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(static_cast<DWORD>(status));
      return FALSE;
    }
    return TRUE;
  });
}

// Has three outcomes: FALSE for an error, TRUE with done set when the buffer was filled, and TRUE
// with done FALSE when no data was delivered. A caller must therefore test done before using the
// buffer.
BOOL CCommDevSkiffProtHandler::ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer,
                                              BOOL* done) {
  if (done) *done = FALSE;
  const unsigned long long bytes = static_cast<unsigned long long>(elementSize) * count;
  // The timeout is limited as well because it travels as a 16-bit parameter.
  if (elementSize > 0xFFFF || count > 0xFFFF || timeoutMs > 0xFFFF || (bytes && !buffer)) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    std::vector<BYTE> params;
    SkiffCdPut16(params, elementSize);
    SkiffCdPut16(params, count);
    SkiffCdPut16(params, timeoutMs);
    // The extra byte keeps data() a real address when zero bytes are asked for. Command is still
    // told the exact size.
    std::vector<BYTE> reply(static_cast<size_t>(bytes) + 1);
    ULONG received = 0;
    // The target gets timeoutMs as a parameter, so the host waits that long on top of its default
    // before giving up.
    const HRESULT status = Command(kSkiffCdReadMonExt, params.data(), static_cast<ULONG>(params.size()), nullptr, 0,
                                   m_dwDefaultTimeout + timeoutMs, reply.data(), static_cast<ULONG>(bytes), &received);
    const DWORD code = static_cast<DWORD>(status);
    // Bit 15 marks an error, as in 0x8008. Any other code except 0, for instance 1, is no failure
    // and leaves done at FALSE and the buffer untouched.
    if (code & 0x8000) {
      ReportError(code);
      return FALSE;
    }
    if (code != 0) return TRUE;
    if (received != bytes) SkiffCdProtocolError();
    // Copied only after the length check, so the buffer never receives a partial reply. The test
    // on bytes avoids calling memcpy with a null buffer, which is not allowed even for size zero.
    if (bytes) std::memcpy(buffer, reply.data(), static_cast<size_t>(bytes));
    if (done) *done = TRUE;
    return TRUE;
  });
}
