/*
 * Drives a target through a communication device by sending numbered commands and waiting for
 * their outcome. Operations pack little-endian parameters, pass them through Command and, where
 * the data may be long, split it to fit the limits of the open channel. A device must first be
 * attached or created and a channel opened, because OpenChannel stores the limits that the
 * transfer loops divide by. A refused command comes back as a status and usually goes to
 * ReportError, while malformed replies are thrown as exceptions inside Guarded. Command also keeps
 * a record of the last command, which WriteDiagInfo prints.
 */
#include "targintf/common/CommDevCommonProtHandler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Text.h"
#include "targintf/common/ZEBTargInitCmdList.h"

namespace {

// Firmware command codes.
enum : WORD {
  kCdpSectionTable = 0x100,
  kCdpSectionData = 0x101,
  kCdpInitCommands = 0x102,
  kCdpReadSectionTable = 0x103,
  kCdpReadSectionData = 0x104,
  kCdpCheck = 0x105,
  kCdpWriteValues = 0x114,
  kCdpReadValues = 0x115,
  kCdpWriteBlock = 0x120,
  kCdpReadBlock = 0x121,
  kCdpFill = 0x122,
  kCdpCopy = 0x123,
  kCdpCrc = 0x124,
  kCdpFamilyControl = 0x130,
  kCdpTimeMeasurement = 0x131,
  kCdpValidity = 0x132,
  kCdpSetSwBrp = 0x133,
  kCdpClearSwBrp = 0x134,
  kCdpStreamWrite = 0x141,
  kCdpStreamRead = 0x142,
  kCdpSyncConfig = 0x160,
};

// Compared with the code of a caught exception in HandleCommDevException, not with the status that
// Command returns.
constexpr HRESULT kCdpTimeoutCode = static_cast<HRESULT>(0x8000000A);
// Serves both as the cap on units per command and as the size limit of a main section, since both
// travel in 16-bit fields.
constexpr DWORD kCdpField16 = 0xFFFF;

// A parameter block or data part, little endian, filled field by field.
class CCdpBlock {
 public:
  // Bits above the low 16 are dropped without notice, so callers must limit counts first: 0x12345
  // would be stored as 45 23.
  CCdpBlock& U16(DWORD value) {
    m_bytes.push_back(static_cast<BYTE>(value));
    m_bytes.push_back(static_cast<BYTE>(value >> 8));
    return *this;
  }
  // The order of the chained calls is the byte layout of the command, so reordering them changes
  // what the target receives. 0x12345678 is stored as 78 56 34 12.
  CCdpBlock& U32(DWORD value) {
    for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<BYTE>(value >> shift));
    return *this;
  }
  // The pointer is valid only until the next U16 or U32 call, because appending may move the
  // vector's storage. An empty block gives null together with size 0.
  const BYTE* Data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  ULONG Size() const { return static_cast<ULONG>(m_bytes.size()); }

 private:
  std::vector<BYTE> m_bytes;
};

// Writes into a buffer the caller has already sized, with no bounds check. WriteSections and
// WriteCommandList use it to fill tables in place instead of appending.
void CdpPut16(BYTE* at, DWORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

void CdpPut32(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

// Assembling the value byte by byte keeps it independent of the host's byte order and of the
// alignment of the reply buffer.
DWORD CdpGet16(const BYTE* at) { return at[0] | (static_cast<DWORD>(at[1]) << 8); }

DWORD CdpGet32(const BYTE* at) { return CdpGet16(at) | (CdpGet16(at + 2) << 16); }

// The access field of a command: the width code, with bit 29 of the access word as bit 15 for the
// value writes.
DWORD CdpAccessField(DWORD access, bool writeFlag) {
  // An access word of 0x20000002 gives 0x8002 for a value write and 0x0002 for a read.
  return (access & 0xF) | (writeFlag && (access & (1u << 29)) ? 0x8000u : 0u);
}

// The units one command may carry: what is left of size after overhead, per unit, and at most
// what a 16-bit count field holds.
DWORD CdpPerCommand(DWORD size, DWORD overhead, DWORD unit) {
  // The size test comes first because the unsigned subtraction would otherwise wrap to a huge
  // count. With size 100, overhead 20 and unit 12 the result is 6. Callers must treat 0 as an
  // error, since a loop that advances by 0 would never end.
  return size < overhead ? 0 : std::min<DWORD>((size - overhead) / unit, kCdpField16);
}

// The code matters: HandleCommDevException picks the protocol message by comparing with
// E_UNEXPECTED.
[[noreturn]] void CdpProtocolError() { ThrowZEBException(E_UNEXPECTED, nullptr, nullptr); }

// A reply must have exactly the size asked for.
void CdpExpectExact(ULONG received, ULONG expected) {
  if (received != expected) CdpProtocolError();
}

}  // namespace

// ---------------------------------------------------------------- helpers

void CCommDevCommonProtHandler::ClearDiagnostics() {
  m_dwLastCmd = m_dwLastResult = m_dwExpBytes = m_dwRetBytes = m_dwLastTimeout = 0;
}

// Sends one command and blocks until it completes or the wait fails. A reply buffer selects the
// wait that also fetches data; without one only the status is awaited. Calls that pass FALSE for
// record leave the diagnostics of the previous command in place. A status other than S_OK is
// returned, not thrown, so each caller has to test it.
HRESULT CCommDevCommonProtHandler::Command(WORD code, const BYTE* params, ULONG paramBytes, const BYTE* data,
                                           ULONG dataBytes, DWORD timeout, BYTE* reply, ULONG replyBytes,
                                           ULONG* received, BOOL record) {
  // Stored before sending, so that a send that throws still leaves the failing command's code in
  // the diagnostics. The last result is stored only after the wait and then still belongs to an
  // earlier command.
  if (record) m_dwLastCmd = code;
  const ULONG transaction = m_device.SendCommand(m_lChannel, code, paramBytes, params, dataBytes, data);
  if (record) m_dwLastTimeout = timeout;
  HRESULT status = S_OK;
  ULONG got = 0;
  if (reply) {
    if (record) {
      // Set before the wait so that an exception leaves the expected size and a received count of
      // 0, not the figures of an earlier reply.
      m_dwExpBytes = replyBytes;
      m_dwRetBytes = 0;
    }
    status = m_device.WaitCommandReply(transaction, timeout, replyBytes, reply, &got);
    if (record) m_dwRetBytes = got;
  } else {
    status = m_device.WaitCommand(transaction, timeout);
  }
  if (record) m_dwLastResult = static_cast<DWORD>(status);
  // Without a reply buffer this is 0. An exception skips the assignment, so callers start their
  // own counter at 0.
  if (received) *received = got;
  return status;
}

// ---------------------------------------------------------------- virtual operations

BOOL CCommDevCommonProtHandler::AttachCommDev(CZEBDiagHelper* owner, IUnknown* device) {
  // Takes over a device the caller already has. The owner is stored before the attempt and stays
  // set even when attaching fails.
  m_pOwner = owner;
  try {
    m_device.Create(device, TRUE);
    m_device.SetAbort(FALSE);
    // Zero makes Close skip Cleanup, because this device was set up elsewhere.
    m_dwOwnsDevice = 0;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Loading and initialising are tried separately so that each failure gets its own message. The
// ownership flag is set to 1 only after Init has succeeded.
BOOL CCommDevCommonProtHandler::CreateCommDev(CZEBDiagHelper* owner, const char* progId, IUnknown* config) {
  m_pOwner = owner;
  // A null progId is replaced because name is used both for Create and as text in the failure
  // message.
  const char* name = progId ? progId : "";
  try {
    m_device.Create(name, TRUE);
    // The sinks are handed over before Init so that they are already in place while it runs. Both
    // are optional.
    if (owner && owner->GetErrorInfoSink()) m_device.SetErrorInfoSink(owner->GetErrorInfoSink());
    if (owner && owner->GetLogSink()) m_device.SetLogLevel(owner->GetLevel(), owner->GetLogSink());
  } catch (...) {
    ReportMessage(IDS_COMMDEV_LOAD_FAILED, name);
    return FALSE;
  }
  try {
    m_device.Init(nullptr, nullptr, config, nullptr, nullptr);
  } catch (...) {
    ReportMessage(IDS_COMMDEV_INIT_FAILED);
    return FALSE;
  }
  m_dwOwnsDevice = 1;
  m_device.SetAbort(TRUE);
  return TRUE;
}

void CCommDevCommonProtHandler::Close() {
  if (!m_device.IsValid()) return;
  try {
    // Cleanup is reserved for a device that CreateCommDev initialised; an attached one is only
    // destroyed. Exceptions end here, so closing cannot throw into a caller that is shutting down.
    if (m_dwOwnsDevice) m_device.Cleanup();
    m_device.Destroy();
  } catch (...) {
  }
  ClearDiagnostics();
}

// Prints the values Command recorded. A write that throws ends the output at that point, and the
// caller gets no sign of it.
void CCommDevCommonProtHandler::WriteDiagInfo(CZEBStdioFileWrapper& file) {
  try {
    file.WriteString(platform::Format("  LastCmd:      0x%04X\n", m_dwLastCmd).c_str());
    file.WriteString(platform::Format("  LastResult:   0x%04X\n", m_dwLastResult).c_str());
    file.WriteString(
        platform::Format("  ExpBytes:     %d (0x%04X)\n", static_cast<int>(m_dwExpBytes), m_dwExpBytes).c_str());
    file.WriteString(
        platform::Format("  RetBytes:     %d (0x%04X)\n", static_cast<int>(m_dwRetBytes), m_dwRetBytes).c_str());
    file.WriteString(platform::Format("  LastTimeout:  %d\n", static_cast<int>(m_dwLastTimeout)).c_str());
  } catch (...) {
  }
}

BOOL CCommDevCommonProtHandler::SetLogLevel(DWORD level, IZEBLogSink* sink) {
  try {
    m_device.SetLogLevel(level, sink);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CCommDevCommonProtHandler::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  try {
    m_device.SetErrorInfoSink(sink);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Element 2 of the channel information limits the bytes of a reply, while element 1 limits the
// bytes of a command.
DWORD CCommDevCommonProtHandler::GetMaxReadSize() { return m_dwChannelInfo[2]; }

DWORD CCommDevCommonProtHandler::GetMaxReadValues() {
  // The 8 bytes are the four 16-bit fields that ReadValues puts in front, and each value needs a
  // 4-byte address in the command. A limit of 1024 gives 254 values; a limit below 8 gives 0 and
  // avoids the unsigned wrap.
  return m_dwChannelInfo[1] < 8 ? 0 : (m_dwChannelInfo[1] - 8) / 4;
}

// Keeps the low 16 bits, the width of the space field in the memory commands. Those commands all
// pass their space through here.
WORD CCommDevCommonProtHandler::MapMemorySpace(DWORD space) { return static_cast<WORD>(space); }

UINT CCommDevCommonProtHandler::GetErrorStringId(DWORD code) {
  // Covers 28 consecutive codes, so the string resources must be consecutive and in the same
  // order: 0x8003 selects the first identifier plus 3. A return of 0 means there is no text for
  // the code.
  return code >= 0x8000 && code <= 0x801B ? IDS_COMMDEV_RESULT_FIRST + (code - 0x8000) : 0;
}

void CCommDevCommonProtHandler::ReportError(DWORD code) {
  const UINT id = GetErrorStringId(code);
  // A code without a string is dropped silently, as is any code when no owner is set. The caller's
  // FALSE is then the only sign of the failure.
  if (id == 0) return;
  std::string text;
  if (!ZEBHeader::LoadComponentString(id, text, 255) || !m_pOwner) return;
  m_pOwner->ReportError(text.c_str(), E_FAIL, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------- the device and its channel

LONG CCommDevCommonProtHandler::ShowCommDevSetup(HWND parent) {
  // A missing device and an exception both return 0, so the caller cannot tell them apart.
  if (!m_device.IsValid()) return 0;
  try {
    return m_device.ShowSetup(parent);
  } catch (...) {
    return 0;
  }
}

// Collects all channel data in locals and copies it to the members only after every device call
// has succeeded. A failed attempt therefore leaves the previous channel number and limits
// unchanged.
BOOL CCommDevCommonProtHandler::OpenChannel(LONG kind, ULONG flags) {
  try {
    const LONG channel = m_device.OpenChannel(kind, flags, 0);
    ULONG info[3] = {0, 0, 0};
    m_device.GetChannelInfo(info);
    std::string type = m_device.GetTypeText();
    const DWORD serial = m_device.GetFirstChannelParam();
    const DWORD second = m_device.GetSecondChannelParam();
    std::copy(info, info + 3, m_dwChannelInfo);
    m_strType = std::move(type);
    m_dwSerialNumber = serial;
    m_dwSecondValue = second;
    m_lChannel = channel;
    // Starts the record afresh so that it does not mix commands of two channels.
    ClearDiagnostics();
    return TRUE;
  } catch (...) {
    ReportMessage(IDS_COMMDEV_OPEN_CHANNEL);
    return FALSE;
  }
}

void CCommDevCommonProtHandler::CloseChannel(BOOL force) {
  // The value -1 stands for no open channel. With force set, the device is asked to close even
  // then.
  if (m_lChannel != -1 || force) {
    try {
      m_device.CloseChannel(m_lChannel);
    } catch (...) {
    }
  }
  // Reset even when closing threw, so a second call without force does nothing.
  m_lChannel = -1;
  m_dwSerialNumber = 0;
}

// Sends a command without parameters or recording, so it can be called repeatedly without
// overwriting the diagnostics of the last real operation. An exception means FALSE, with no
// message.
BOOL CCommDevCommonProtHandler::CheckConnection() {
  try {
    return Command(kCdpCheck, nullptr, 0, nullptr, 0, m_dwDefaultTimeout, nullptr, 0, nullptr, FALSE) == S_OK;
  } catch (...) {
    return FALSE;
  }
}

BOOL CCommDevCommonProtHandler::CheckCommDevVersion(DWORD minimum) {
  ULONG major = 0, minor = 0, revision = 0;
  try {
    IZEBVersionInfo* info = nullptr;
    // The version is asked for by the type text that OpenChannel stored, so a channel should have
    // been opened before.
    m_device.GetVersion(m_strType, &info);
    if (!info) ThrowZEBException(E_POINTER, nullptr, nullptr);
    const HRESULT hr1 = info->MJRelease(&major), hr2 = info->MNRelease(&minor), hr3 = info->Revision(&revision);
    // Released before the results are examined, because throwing first would leak the reference.
    info->Release();
    if (FAILED(hr1) || FAILED(hr2) || FAILED(hr3)) ThrowZEBException(E_FAIL, nullptr, nullptr);
  } catch (...) {
    ReportMessage(IDS_COMMDEV_VERSION_QUERY);
    // A version that cannot be determined does not stop the caller: the message is shown and the
    // check counts as passed.
    return TRUE;
  }
  // Packs major into the top 8 bits, minor into the next 8 and revision into the low 16, so that
  // one unsigned comparison ranks them in that order. Version 2.5.300 becomes 0x0205012C. The
  // minimum must be packed in the same way.
  const DWORD found = (major << 24) + ((minor & 0xFF) << 16) + (revision & 0xFFFF);
  if (found >= minimum) return TRUE;
  const std::string required =
      platform::Format("%d.%d.%d", static_cast<int>(minimum >> 24), static_cast<int>((minimum >> 16) & 0xFF),
                       static_cast<int>(minimum & 0xFFFF));
  const std::string present =
      platform::Format("%d.%d.%d", static_cast<int>(major), static_cast<int>(minor), static_cast<int>(revision));
  ReportMessage(IDS_COMMDEV_WRONG_VERSION, "cdubq.dll", required.c_str(), present.c_str());
  return FALSE;
}

// Asks for the channel's text merely to see whether the call throws; the text itself is discarded.
BOOL CCommDevCommonProtHandler::CheckChannel() {
  try {
    m_device.GetChannelText(m_lChannel);
    return TRUE;
  } catch (...) {
    ReportMessage(IDS_COMMDEV_LOST);
    return FALSE;
  }
}

// TRUE means that the channel still answers, not that the interrupted operation worked. Codes
// other than the two tested get no message here, but the channel is checked for them too.
BOOL CCommDevCommonProtHandler::HandleCommDevException(const CZEBException& e) {
  if (e.m_hr == kCdpTimeoutCode)
    ReportMessage(IDS_COMMDEV_TIMEOUT);
  else if (e.m_hr == E_UNEXPECTED)
    ReportMessage(IDS_COMMDEV_PROTOCOL);
  return CheckChannel();
}

// ---------------------------------------------------------------- sections and command lists

BOOL CCommDevCommonProtHandler::WriteSections(SectionList::CSectionList& bootList,
                                              SectionList::CSectionList& mainList) {
  // Sends a table of all sections first and then their bytes, boot section before main sections.
  // The table holds a 16-bit entry count and the 16-bit polynomial, followed by 8 bytes per entry:
  // address, size and checksum.
  const DWORD maxCommand = m_dwChannelInfo[1];
  std::vector<BYTE> table;
  try {
    table.assign(maxCommand, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
    return FALSE;
  }
  SectionList::CSection* boot = bootList.GetFirstSection(FALSE);
  const ULONG mainCount = mainList.GetSectionCount();
  // Counts the 4-byte head, 8 bytes for each main section and 8 for a boot entry. That room is
  // sent even without a boot section and then stays zero. Three main sections give 36 bytes. The
  // 64-bit arithmetic keeps a large section count from wrapping past the limit test.
  const unsigned long long size = 12ull + 8ull * mainCount;
  // The table must fit one command; each entry's size field has 16 bits (15 for the boot section)
  // and the checksum needs the section's bytes.
  bool fits = size <= maxCommand;
  DWORD entries = 0;
  auto put = [&](SectionList::CSection* section, DWORD sizeFlag, DWORD sizeLimit) {
    if (!section || section->GetSize() > sizeLimit || !section->HasData()) {
      fits = false;
      return;
    }
    BYTE* entry = table.data() + 4 + 8 * entries++;
    // A new calculator for each section keeps one checksum from running on into the next.
    CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
    CdpPut32(entry, section->GetStartAddr());
    // A boot section is limited to 0x7FFF bytes so that bit 15 is free for its mark: size 0x1234
    // is sent as 0x9234.
    CdpPut16(entry + 4, section->GetSize() | sizeFlag);
    CdpPut16(entry + 6, crc.CalcBlock(section->GetSize(), section->GetBuffer(0, FALSE)));
  };
  // Testing fits before each entry ensures that nothing is written past the table. It also means
  // all sections are examined before the first command, so an unusable one stops the download with
  // nothing sent.
  if (fits && boot) put(boot, 0x8000, 0x7FFF);
  for (ULONG i = 0; fits && i < mainCount; ++i) put(mainList.GetSectionByIndex(i), 0, kCdpField16);
  if (!fits) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  CdpPut16(table.data(), entries);
  // Sent along so that the table names the polynomial its checksums were calculated with.
  CdpPut16(table.data() + 2, CZEBCRCCalculator::c_dwCRC16Polynom);
  const BOOL sent = Guarded([&] {
    const HRESULT status =
        Command(kCdpSectionTable, table.data(), static_cast<ULONG>(size), nullptr, 0, m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
  if (!sent) return FALSE;
  // The data follows only after the table was accepted. If a later section fails, the ones before
  // it have already been sent.
  if (boot && !WriteSectionData(*boot, m_dwDefaultTimeout)) return FALSE;
  for (ULONG i = 0; i < mainCount; ++i)
    if (!WriteSectionData(*mainList.GetSectionByIndex(i), m_dwDefaultTimeout)) return FALSE;
  return TRUE;
}

BOOL CCommDevCommonProtHandler::WriteSectionData(SectionList::CSection& section, DWORD timeout) {
  const DWORD size = section.GetSize();
  // Tested before the buffer, so an empty section succeeds even if it has no data pointer.
  if (size == 0) return TRUE;
  const BYTE* data = section.GetBuffer(0, FALSE);
  if (!data) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    // The 6 bytes are the address and the 16-bit count. With a limit of 1030, each command carries
    // up to 1024 bytes, and a section of 2500 goes out as 1024, 1024 and 452.
    const DWORD per = CdpPerCommand(m_dwChannelInfo[1], 6, 1);
    for (DWORD done = 0; done < size;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, size - done);
      CCdpBlock params;
      params.U32(section.GetStartAddr() + done).U16(n);
      const HRESULT status = Command(kCdpSectionData, params.Data(), params.Size(), data + done, n, timeout);
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      done += n;
    }
    return TRUE;
  });
}

// Rebuilds the list from the target's table, first adding sections without data and then reading
// their bytes. The commands are not recorded, and a refused one returns FALSE without a report. A
// failure after the old sections were removed leaves the list incomplete.
BOOL CCommDevCommonProtHandler::ReadSections(SectionList::CSectionList& list) {
  return Guarded([&] {
    const DWORD maxReply = GetMaxReadSize();
    std::vector<BYTE> table(maxReply, 0);
    ULONG got = 0;
    const HRESULT status =
        Command(kCdpReadSectionTable, nullptr, 0, nullptr, 0, m_dwDefaultTimeout, table.data(), maxReply, &got, FALSE);
    if (status != S_OK) return FALSE;
    // The entry count must fit what arrived in the buffer.
    const ULONG usable = std::min<ULONG>(got, maxReply);
    if (usable < 4) CdpProtocolError();
    const DWORD count = CdpGet16(table.data());
    // Three entries need 28 bytes. The 64-bit sum cannot wrap, and the test comes before the list
    // is emptied, so a truncated table costs the caller none of its sections.
    if (4ull + 8ull * count > usable) CdpProtocolError();
    list.RemoveSections(FALSE);
    for (DWORD i = 0; i < count; ++i) {
      const BYTE* entry = table.data() + 4 + 8 * i;
      if (list.AddSection(CdpGet32(entry), CdpGet16(entry + 4), nullptr, SectionList::ADD_SEPARATE) !=
          SectionList::ERR_NONE)
        return FALSE;
    }
    // Only the reply limit matters here, because the bytes travel in the reply and the command
    // itself carries just 6 bytes of parameters.
    const DWORD per = std::min<DWORD>(maxReply, kCdpField16);
    for (ULONG i = 0; i < list.GetSectionCount(); ++i) {
      SectionList::CSection* section = list.GetSectionByIndex(i);
      BYTE* buffer = section ? section->GetBuffer(0, TRUE) : nullptr;
      if (!buffer) return FALSE;
      for (DWORD done = 0; done < section->GetSize();) {
        if (per == 0) CdpProtocolError();
        const DWORD n = std::min(per, section->GetSize() - done);
        CCdpBlock params;
        params.U32(section->GetStartAddr() + done).U16(n);
        ULONG chunk = 0;
        if (Command(kCdpReadSectionData, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout, buffer + done, n,
                    &chunk, FALSE) != S_OK)
          return FALSE;
        // A short chunk has to be an error: done advances by n, so missing bytes would leave an
        // unnoticed gap in the section.
        CdpExpectExact(chunk, n);
        done += n;
      }
    }
    return TRUE;
  });
}

// Each command starts with a 16-bit count and a 16-bit continuation mark, followed by 16 bytes per
// entry: id, count and three arguments. The code parameter lets the same layout serve different
// commands.
BOOL CCommDevCommonProtHandler::WriteCommandList(const CZEBTargInitCmdList& list, WORD code) {
  const DWORD maxCommand = m_dwChannelInfo[1];
  std::vector<BYTE> buffer;
  try {
    buffer.assign(maxCommand, 0);
  } catch (const std::bad_alloc&) {
    if (m_pOwner) m_pOwner->SetLastErrorCode(E_OUTOFMEMORY);
    return FALSE;
  }
  const DWORD total = list.GetSize() > 0 ? static_cast<DWORD>(list.GetSize()) : 0;
  // An empty list, or a negative size treated as empty, succeeds without sending anything.
  if (total == 0) return TRUE;
  return Guarded([&] {
    // Reserves 20 bytes although the head takes 4, so a command may stay one entry below its
    // limit. With a limit of 100 it carries 5 entries in 84 bytes.
    const DWORD per = CdpPerCommand(maxCommand, 20, 16);
    for (DWORD done = 0; done < total;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, total - done);
      CdpPut16(buffer.data(), n);
      // The first command of a list carries 0 and the following ones 1, which marks them as a
      // continuation.
      CdpPut16(buffer.data() + 2, done == 0 ? 0 : 1);
      for (DWORD j = 0; j < n; ++j) {
        const InitCmdEntry* cmd = list.GetCmd(static_cast<int>(done + j));
        // Entries are fetched while sending, so commands with earlier entries may already have
        // been carried out when one is found missing.
        if (!cmd) {
          if (m_pOwner) m_pOwner->InternalError(kMissingListEntry, nullptr);
          return FALSE;
        }
        BYTE* entry = buffer.data() + 4 + 16 * j;
        CdpPut16(entry, cmd->id);
        CdpPut16(entry + 2, cmd->count);
        for (int a = 0; a < 3; ++a) CdpPut32(entry + 4 + 4 * a, cmd->arg[a]);
      }
      // The buffer is reused between rounds. Sending exactly 4 + 16 * n bytes keeps entries of the
      // previous, fuller command out of a shorter last one.
      const HRESULT status = Command(code, buffer.data(), 4 + 16 * n, nullptr, 0, m_dwDefaultTimeout);
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      done += n;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::WriteInitCommands(const CZEBTargInitCmdList& list) {
  return WriteCommandList(list, kCdpInitCommands);
}

// ---------------------------------------------------------------- memory

BOOL CCommDevCommonProtHandler::ReadValidity(DWORD count, IZEBFlagArray* flags) {
  // Fetches the flags of the units of a partly failed read and writes them at the cursor of flags.
  // The command carries only a count and no address, so it must directly follow the read it refers
  // to. Without a flag array the result is FALSE, which turns a partial read into a failed one for
  // ReadValues and ReadBlock.
  if (!flags) return FALSE;
  return Guarded([&] {
    const DWORD units = std::min<DWORD>(count, kCdpField16);
    // Leaves room for the 2-byte count and the bitmap, with some bytes to spare. For 100 units it
    // gives 12 + 8 = 20 bytes, of which 2 + 13 are needed.
    const ULONG replyBytes = ((units / 8 + 1) & ~3u) + 8;
    std::vector<BYTE> reply(replyBytes, 0);
    CCdpBlock params;
    params.U16(units);
    ULONG got = 0;
    if (Command(kCdpValidity, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout, reply.data(), replyBytes,
                &got) != S_OK)
      return FALSE;
    const ULONG usable = std::min(got, replyBytes);
    if (usable < 2) CdpProtocolError();
    if (CdpGet16(reply.data()) != units) {
      // Replaces the successful status of this command, because callers pass m_dwLastResult to
      // ReportError after a FALSE.
      m_dwLastResult = kInvalidArgument;
      return FALSE;
    }
    // The bitmap must hold a bit for every unit.
    if (usable < 2 + (units + 7) / 8) CdpProtocolError();
    return SUCCEEDED(flags->WriteBitsAtCursor(units, reply.data() + 2, nullptr)) ? TRUE : FALSE;
  });
}

BOOL CCommDevCommonProtHandler::WriteValue(DWORD access, DWORD space, DWORD address, DWORD value, DWORD mask,
                                           BOOL* ok) {
  // Sends a single unit in the layout of WriteValues, with the default timeout. On failure ok is
  // left as it was, so the caller should set it beforehand.
  return Guarded([&] {
    CCdpBlock params;
    params.U16(CdpAccessField(access, true)).U16(1).U16(MapMemorySpace(space)).U16(0);
    params.U32(address).U32(value).U32(mask);
    const HRESULT status = Command(kCdpWriteValues, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    if (ok) *ok = TRUE;
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ReadValue(DWORD access, DWORD space, DWORD address, DWORD* value, BOOL* valid) {
  return Guarded([&] {
    CCdpBlock params, data;
    params.U16(CdpAccessField(access, false)).U16(1).U16(MapMemorySpace(space)).U16(0);
    // Reads carry the addresses in the data part, whereas value writes mix them with values and
    // masks in the parameter block.
    data.U32(address);
    BYTE reply[4] = {0, 0, 0, 0};
    ULONG got = 0;
    const HRESULT status = Command(kCdpReadValues, params.Data(), params.Size(), data.Data(), data.Size(),
                                   m_dwDefaultTimeout, reply, sizeof reply, &got);
    // An unreadable address is a normal outcome: the call returns TRUE, valid becomes FALSE and
    // value keeps its old content. Callers must look at valid before using value.
    if (status == static_cast<HRESULT>(kPartlyFailed)) {
      if (valid) *valid = FALSE;
      return TRUE;
    }
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    CdpExpectExact(got, sizeof reply);
    if (value) *value = CdpGet32(reply);
    if (valid) *valid = TRUE;
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::WriteValues(DWORD access, DWORD space, DWORD count, const DWORD* addresses,
                                            const DWORD* values, const DWORD* masks, IZEBFlagArray*, BOOL* ok) {
  if (ok) *ok = TRUE;
  if (count && (!addresses || !values)) {
    if (ok) *ok = FALSE;
    ReportError(kInvalidArgument);
    return FALSE;
  }
  const BOOL done = Guarded([&] {
    // A unit takes 12 bytes for address, value and mask. The head needs 8 of the 20 bytes set
    // aside, so a limit of 1024 gives 83 units and 1004 bytes.
    const DWORD per = CdpPerCommand(m_dwChannelInfo[1], 20, 12);
    for (DWORD at = 0; at < count;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, count - at);
      CCdpBlock params;
      params.U16(CdpAccessField(access, true)).U16(n).U16(MapMemorySpace(space)).U16(0);
      // Without a mask array, each unit is sent with all mask bits set.
      for (DWORD i = at; i < at + n; ++i) params.U32(addresses[i]).U32(values[i]).U32(masks ? masks[i] : 0xFFFFFFFF);
      const HRESULT status =
          Command(kCdpWriteValues, params.Data(), params.Size(), nullptr, 0, GetTransferTimeout(access & 0xF, n));
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      at += n;
    }
    return TRUE;
  });
  // Units of earlier commands may already be written when a later command fails; ok does not tell
  // how many.
  if (!done && ok) *ok = FALSE;
  return done;
}

BOOL CCommDevCommonProtHandler::ReadValues(DWORD access, DWORD space, DWORD count, const DWORD* addresses,
                                           DWORD* values, IZEBFlagArray* flags, BOOL* ok) {
  // A return of TRUE with ok set to FALSE means that the transfer ran to its end but some units
  // could not be read. The flag array then tells which.
  if (ok) *ok = TRUE;
  if (count && (!addresses || !values)) {
    if (ok) *ok = FALSE;
    ReportError(kInvalidArgument);
    return FALSE;
  }
  const BOOL done = Guarded([&] {
    const DWORD per = std::min<DWORD>(GetMaxReadValues(), kCdpField16);
    for (DWORD at = 0; at < count;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, count - at);
      CCdpBlock params, data;
      params.U16(CdpAccessField(access, false)).U16(n).U16(MapMemorySpace(space)).U16(0);
      for (DWORD i = at; i < at + n; ++i) data.U32(addresses[i]);
      std::vector<BYTE> reply(4 * n, 0);
      ULONG got = 0;
      const HRESULT status = Command(kCdpReadValues, params.Data(), params.Size(), data.Data(), data.Size(),
                                     GetTransferTimeout(access & 0xF, n), reply.data(), 4 * n, &got);
      if (status == static_cast<HRESULT>(kPartlyFailed)) {
        if (ok) *ok = FALSE;
        // Stores only whole values that really arrived: with n = 4 and 10 bytes received, two are
        // stored and the other two elements stay unchanged.
        const DWORD arrived = std::min<ULONG>(got, 4 * n) / 4;
        for (DWORD i = 0; i < arrived; ++i) values[at + i] = CdpGet32(reply.data() + 4 * i);
        // Has to run before the next read command, and its flags land right after those of the
        // units already handled. The loop then goes on, so one bad unit does not end the whole
        // read.
        if (!ReadValidity(n, flags)) {
          ReportError(m_dwLastResult);
          return FALSE;
        }
      } else if (status != S_OK) {
        if (ok) *ok = FALSE;
        ReportError(status);
        return FALSE;
      } else {
        CdpExpectExact(got, 4 * n);
        for (DWORD i = 0; i < n; ++i) values[at + i] = CdpGet32(reply.data() + 4 * i);
        // The units of a complete command are valid: their flags are cleared so that the next
        // command's flags land at its own offset.
        if (flags) flags->ClearNextFlags(n);
      }
      at += n;
    }
    return TRUE;
  });
  if (!done && ok) *ok = FALSE;
  return done;
}

BOOL CCommDevCommonProtHandler::WriteBlock(DWORD access, DWORD space, DWORD address, DWORD length, const BYTE* data,
                                           IZEBFlagArray*, BOOL* ok) {
  // A null pointer is accepted for length 0, which sends nothing and still sets ok to TRUE. On
  // failure ok is not touched, unlike in ReadBlock.
  if (length && !data) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    // The 14 bytes are the address, a zero word and three 16-bit fields, so a limit of 1024 leaves
    // 1010 data bytes.
    const DWORD per = CdpPerCommand(m_dwChannelInfo[1], 14, 1);
    for (DWORD at = 0; at < length;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, length - at);
      CCdpBlock params;
      params.U32(address + at).U32(0).U16(n).U16(access & 0xF).U16(MapMemorySpace(space));
      // Here n counts bytes whatever the access width, so the timeout is requested with 1 in place
      // of the width code.
      const HRESULT status =
          Command(kCdpWriteBlock, params.Data(), params.Size(), data + at, n, GetTransferTimeout(1, n));
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      at += n;
    }
    if (ok) *ok = TRUE;
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ReadBlock(DWORD access, DWORD space, DWORD address, DWORD length, BYTE* buffer,
                                          IZEBFlagArray* flags, BOOL* ok) {
  if (ok) *ok = TRUE;
  if (length && !buffer) {
    if (ok) *ok = FALSE;
    ReportError(kInvalidArgument);
    return FALSE;
  }
  const BOOL done = Guarded([&] {
    const DWORD per = std::min<DWORD>(GetMaxReadSize(), kCdpField16);
    for (DWORD at = 0; at < length;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, length - at);
      CCdpBlock params;
      params.U32(address + at).U32(0).U16(n).U16(access & 0xF).U16(MapMemorySpace(space));
      ULONG got = 0;
      const HRESULT status = Command(kCdpReadBlock, params.Data(), params.Size(), nullptr, 0, GetTransferTimeout(1, n),
                                     buffer + at, n, &got);
      // The reply was received directly in the caller's buffer, so nothing needs copying. The
      // validity request treats each byte as one unit, and the loop continues with the next part.
      if (status == static_cast<HRESULT>(kPartlyFailed)) {
        if (ok) *ok = FALSE;
        if (!ReadValidity(n, flags)) {
          ReportError(m_dwLastResult);
          return FALSE;
        }
      } else if (status != S_OK) {
        if (ok) *ok = FALSE;
        ReportError(status);
        return FALSE;
      } else {
        CdpExpectExact(got, n);
        if (flags) flags->ClearNextFlags(n);
      }
      at += n;
    }
    return TRUE;
  });
  if (!done && ok) *ok = FALSE;
  return done;
}

// One command is enough for any count, because the target does the filling and the count has a
// 32-bit field. What grows with the count is at most the time to wait.
BOOL CCommDevCommonProtHandler::FillMemory(DWORD access, DWORD space, DWORD address, DWORD count, DWORD pattern) {
  return Guarded([&] {
    CCdpBlock params;
    params.U32(address).U32(0).U32(pattern).U32(count).U16(access & 0xF).U16(MapMemorySpace(space));
    const HRESULT status =
        Command(kCdpFill, params.Data(), params.Size(), nullptr, 0, GetTransferTimeout(access & 0xF, count));
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

// There is a single space field, so source and destination lie in the same memory space. Each
// address is followed by a zero word, as in the block commands.
BOOL CCommDevCommonProtHandler::CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length) {
  return Guarded([&] {
    CCdpBlock params;
    params.U32(source).U32(0).U32(destination).U32(0).U32(length).U16(MapMemorySpace(space));
    const HRESULT status = Command(kCdpCopy, params.Data(), params.Size(), nullptr, 0, GetTransferTimeout(1, length));
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) {
  // The length field has 16 bits: 0x10000 would be sent as 0 and give the checksum of something
  // else, so it is refused up front.
  if (length > kCdpField16) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    CCdpBlock params;
    // The polynomial is the one WriteSections uses for its table.
    params.U32(address).U32(0).U16(length).U16(MapMemorySpace(space)).U16(CZEBCRCCalculator::c_dwCRC16Polynom);
    BYTE reply[2] = {0, 0};
    ULONG got = 0;
    const HRESULT status = Command(kCdpCrc, params.Data(), params.Size(), nullptr, 0, GetTransferTimeout(1, length),
                                   reply, sizeof reply, &got);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    CdpExpectExact(got, sizeof reply);
    if (crc) *crc = static_cast<WORD>(CdpGet16(reply));
    return TRUE;
  });
}

// ---------------------------------------------------------------- family, time and breakpoints

BOOL CCommDevCommonProtHandler::FamilyControl1() {
  return Guarded([&] {
    CCdpBlock params;
    // The second field matches the number of 32-bit words in the data part: none here, one in
    // FamilyControl2 and FamilyControl3.
    params.U16(0x8000).U16(0);
    const HRESULT status = Command(kCdpFamilyControl, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::FamilyControl2(DWORD value, BOOL* valid) {
  return Guarded([&] {
    CCdpBlock params, data;
    params.U16(1).U16(1);
    data.U32(value);
    const HRESULT status =
        Command(kCdpFamilyControl, params.Data(), params.Size(), data.Data(), data.Size(), m_dwDefaultTimeout);
    // A partial failure is reported but still returns TRUE, so the caller has to examine valid.
    // ReadValue treats the same status without a report.
    if (status == static_cast<HRESULT>(kPartlyFailed)) {
      ReportError(status);
      if (valid) *valid = FALSE;
      return TRUE;
    }
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    if (valid) *valid = TRUE;
    return TRUE;
  });
}

// Differs from FamilyControl2 in its sub-code and in treating a partial failure like any other
// error.
BOOL CCommDevCommonProtHandler::FamilyControl3(DWORD value) {
  return Guarded([&] {
    CCdpBlock params, data;
    params.U16(2).U16(1);
    data.U32(value);
    const HRESULT status =
        Command(kCdpFamilyControl, params.Data(), params.Size(), data.Data(), data.Size(), m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

namespace {

// Sub-codes of the time measurement command.
enum : DWORD {
  kCdpTimeOn = 1,
  kCdpTimeOff = 2,
  kCdpTimeRead = 3,
  kCdpTimePrepare = 4,
  kCdpTimeBase = 5,
  // The plain read sub-code with bit 15 set; ReadTimeMeasurement chooses between the two.
  kCdpTimeReadFlag = 0x8003
};

}  // namespace

BOOL CCommDevCommonProtHandler::EnableTimeMeasurement(BOOL on) {
  return Guarded([&] {
    CCdpBlock params;
    params.U32(0).U16(on ? kCdpTimeOn : kCdpTimeOff);
    // The command is awaited together with a reply of up to 4 bytes, whose content and length are
    // not used.
    BYTE reply[4] = {0, 0, 0, 0};
    const HRESULT status =
        Command(kCdpTimeMeasurement, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout, reply, sizeof reply);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::PrepareTimeMeasurement(DWORD value) {
  return Guarded([&] {
    CCdpBlock params;
    // The leading word carries a value for this sub-code; the other time measurement calls send 0
    // there.
    params.U32(value).U16(kCdpTimePrepare);
    BYTE reply[4] = {0, 0, 0, 0};
    const HRESULT status =
        Command(kCdpTimeMeasurement, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout, reply, sizeof reply);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ReadTimeMeasurement(DWORD flag, DWORD* ticks) {
  return Guarded([&] {
    CCdpBlock params;
    params.U32(0).U16(flag ? kCdpTimeReadFlag : kCdpTimeRead);
    BYTE reply[4] = {0, 0, 0, 0};
    ULONG got = 0;
    const HRESULT status = Command(kCdpTimeMeasurement, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout,
                                   reply, sizeof reply, &got);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    // The length is checked before ticks is written, so a bad reply leaves the caller's variable
    // unchanged.
    CdpExpectExact(got, sizeof reply);
    if (ticks) *ticks = CdpGet32(reply);
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ReadTimeBase(DWORD* value) {
  return Guarded([&] {
    CCdpBlock params;
    params.U32(0).U16(kCdpTimeBase);
    BYTE reply[4] = {0, 0, 0, 0};
    ULONG got = 0;
    const HRESULT status = Command(kCdpTimeMeasurement, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout,
                                   reply, sizeof reply, &got);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    // A reply of the wrong size is a quiet FALSE here, where ReadTimeMeasurement throws a protocol
    // error.
    if (got != sizeof reply) return FALSE;
    if (value) *value = CdpGet32(reply);
    return TRUE;
  });
}

// The word returned in saved has to be kept by the caller, because ClearSwBreakpoint sends it back
// to the target for the same address.
BOOL CCommDevCommonProtHandler::SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) {
  return Guarded([&] {
    CCdpBlock params, data;
    // The address goes out twice, in the parameter block and in the data part; ClearSwBreakpoint
    // does the same.
    params.U32(address);
    data.U32(address);
    BYTE reply[8] = {};
    ULONG got = 0;
    const HRESULT result = Command(kCdpSetSwBrp, params.Data(), params.Size(), data.Data(), data.Size(),
                                   m_dwDefaultTimeout, reply, sizeof reply, &got);
    if (result != S_OK) {
      ReportError(result);
      return FALSE;
    }
    if (got < sizeof reply) CdpProtocolError();
    if (saved) *saved = CdpGet32(reply);
    if (status) *status = CdpGet32(reply + 4);
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) {
  return Guarded([&] {
    CCdpBlock params, data;
    params.U32(address).U32(saved);
    data.U32(address);
    BYTE reply[2] = {0, 0};
    ULONG got = 0;
    const HRESULT result = Command(kCdpClearSwBrp, params.Data(), params.Size(), data.Data(), data.Size(),
                                   m_dwDefaultTimeout, reply, sizeof reply, &got);
    if (result != S_OK) {
      ReportError(result);
      return FALSE;
    }
    // The status is 16 bits here, against 32 bits in SetSwBreakpoint, and is widened for the
    // caller.
    if (got < sizeof reply) CdpProtocolError();
    if (status) *status = CdpGet16(reply);
    return TRUE;
  });
}

// ---------------------------------------------------------------- user streams and sync

BOOL CCommDevCommonProtHandler::WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) {
  // Cleared first and raised after each accepted part, so that it tells how much was taken even
  // when a later command fails.
  if (written) *written = 0;
  if (length && !data) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    const DWORD per = CdpPerCommand(m_dwChannelInfo[1], 4, 1);
    for (DWORD at = 0; at < length;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, length - at);
      CCdpBlock params;
      params.U16(channel).U16(n);
      BYTE reply[2] = {0, 0};
      ULONG got = 0;
      const HRESULT status = Command(kCdpStreamWrite, params.Data(), params.Size(), data + at, n, m_dwDefaultTimeout,
                                     reply, sizeof reply, &got);
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      CdpExpectExact(got, sizeof reply);
      const DWORD accepted = CdpGet16(reply);
      // The firmware cannot take more than it was sent.
      if (accepted > n) CdpProtocolError();
      if (written) *written += accepted;
      // Partial acceptance ends the call with TRUE, and sending the rest is left to the caller.
      // With 100 bytes in parts of 40, replies of 40 and 25 give written = 65.
      if (accepted < n) return TRUE;
      at += n;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read) {
  if (read) *read = 0;
  if (size && !buffer) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    const DWORD per = std::min<DWORD>(GetMaxReadSize(), kCdpField16);
    for (DWORD at = 0; at < size;) {
      if (per == 0) CdpProtocolError();
      const DWORD n = std::min(per, size - at);
      CCdpBlock params;
      params.U16(channel).U16(n);
      ULONG got = 0;
      const HRESULT status =
          Command(kCdpStreamRead, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout, buffer + at, n, &got);
      if (status != S_OK) {
        ReportError(status);
        return FALSE;
      }
      // A larger count would carry at beyond size, and the unsigned size - at of the next round
      // would wrap.
      if (got > n) CdpProtocolError();
      // An empty reply ends the read successfully, while a short one just leads to another
      // request. For size 100 and parts of 64, replies of 64, 10 and 0 give read = 74.
      if (got == 0) return TRUE;
      if (read) *read += got;
      at += got;
    }
    return TRUE;
  });
}

BOOL CCommDevCommonProtHandler::SetSyncConfig(const DWORD* words) {
  if (!words) {
    ReportError(kInvalidArgument);
    return FALSE;
  }
  return Guarded([&] {
    CCdpBlock params;
    // The caller must supply at least five words, as no length is passed. They are sent in order
    // as 20 bytes.
    for (int i = 0; i < 5; ++i) params.U32(words[i]);
    const HRESULT status = Command(kCdpSyncConfig, params.Data(), params.Size(), nullptr, 0, m_dwDefaultTimeout);
    if (status != S_OK) {
      ReportError(status);
      return FALSE;
    }
    return TRUE;
  });
}
