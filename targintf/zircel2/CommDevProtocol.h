// The probe command protocol of the communication-device port (CCommDevZrQVYPort): the command
// codes of the command and trace channels, the sizes and field offsets of the fixed blocks, the
// flag words, the probe statuses with the string ids of their messages, and a little-endian
// writer and reader. Every block is written and read field by field, never by a struct copy.
//
//   CdBlock block(CdConnectBlockBytes);
//   block.Put32(CdConnect::kTargetPort, code);
//   block.Put16(CdConnect::kOption, option);
//   CdReader reply(bytes, size);
//   const DWORD id = reply.Get32(CdConnectReply::kJtagId);
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Types.h"

namespace CdProt {

// ---- command channel ----
enum Command : WORD {
  kInitCmdList = 0x102,
  kOnHaltCmdList = 0x106,
  kOnStartCmdList = 0x107,
  kReadErrorMap = 0x132,
  kWriteStream = 0x141,
  kReadStream = 0x142,
  kDiagnostics = 0x400,
  kConnect = 0x410,
  kDisconnect = 0x411,
  kReset = 0x412,
  kEnablePrav = 0x413,
  kApplySetup = 0x414,
  kSetSwBreakpoint = 0x420,
  kClearSwBreakpoint = 0x421,
  kInvalidateCache = 0x422,
  kSetTriggers = 0x423,
  kGetTriggers = 0x424,
  kProtectedWrite = 0x425,
  kApplySuspend = 0x426,
  kClearTriggers = 0x42B,
  kTransferRecords = 0x42D,
  kGo = 0x430,
  kGetRunState = 0x431,
  kBreak = 0x432,
  kSetDcacheRanges = 0x433,
  kStartTargetRoutine = 0x440,
  kPollTargetRoutine = 0x441,
  kReadPvxContext = 0x460,
  kSetPvxBreakpoint = 0x461,
  kClearPvxBreakpoint = 0x462,
  kTriggerPvxChannel = 0x463,
  kWrite = 0x470,
  kRead = 0x471,
  kWriteBlock = 0x472,
  kReadBlock = 0x473,
  kChecksum = 0x476,
  kArbitration = 0x477,
  kEmemCtrl = 0x478,
  // ---- trace channel ----
  kOpenTrace = 0x900,
  kGetTraceStatus = 0x901,
  kReadTraceRecords = 0x902,
  kEnableTrace = 0x903,
};

// Channel kinds and open flags of the two channels.
constexpr LONG kCommandChannelKind = 0x27, kTraceChannelKind = 0x41;
constexpr ULONG kCommandChannelFlags = 0x50000, kTraceChannelFlags = 0x2030000;
constexpr DWORD kDefaultTimeout = 5000;

// A command list record (the init, OnHalt and OnStart lists) and the list head.
constexpr DWORD kCmdRecordBytes = 16, kCmdListHeadBytes = 4;
// The checksum mode: the framework's 16-bit CRC.
constexpr DWORD kChecksumMode = 0x6003;
// The largest checksum range one command covers (its size field is 16 bits).
constexpr DWORD kMaxChecksumBytes = 0xFFFF;

// ---- the connect block (0x410) ----
constexpr size_t kConnectBlockBytes = 128;
namespace Connect {
constexpr size_t kTargetPort = 0, kCoreRegs = 4, kPcon1 = 8, kStm = 12, kScu = 20, kVgl = 24, kVetrsgc = 32,
                 kFlags = 36, kExpectedJtagId = 40, kPll = 44, kPll2 = 48, kJtagMuxPort = 60, kPspr = 64, kIcache = 68,
                 kDspr = 72, kMaxJtagClk = 76, kIoinfoHaltReg = 80, kIoinfoHaltIndex = 84, kResetWords = 88,
                 kCoreVersion = 96, kOption = 98, kSetupFlags = 100, kIoinfoHaltMask = 102, kResetWaitTime = 104,
                 kTryCount = 106, kDetectAbm = 110, kPravConfig = 112, kBsCoreIdx = 116, kDefSuspMode = 118,
                 kJtagResetKind = 120, kResetPulseLen = 122, kAddResetDelay = 124;
}  // namespace Connect
// Bits ORed into the target port code.
constexpr DWORD kPortQlk = 0x02, kPortNewJtagEngine = 0x40;
// Connect flags (offset 36).
enum ConnectFlag : DWORD {
  kCfScanJtag = 0x1,
  kCfMaster = 0x2,
  kCfDiswdt = 0x4,
  kCfAlways = 0x8,
  kCfExecInitCmds = 0x10,
  kCfPrav1ViaPod = 0x20,
  kCfCheckJtagId = 0x40,
  kCfHaltAfterReset = 0x400,
  kCfSetPll = 0x4000,
  kCfIoinfoHalt = 0x8000,
  kCfResetWords = 0x20000,
  kCfOption4 = 0x40000,
  kCfVersion6 = 0x140000,
  kCfMasterAlways = 0x800000,
  kCfOption3 = 0x1000000,
  kCfTrstOnReset = 0x2000000,
};

// ---- the connect reply (216 bytes) ----
constexpr size_t kConnectReplyBytes = 216;
namespace ConnectReply {
constexpr size_t kJtagId = 0, kStatus = 4, kJtagClock = 24, kRunning = 28, kVoltage = 30, kTraceWord = 32,
                 kStateFlags = 36, kAbmMode = 38, kStreamChannels = 40, kIoinfo = 42, kCount1 = 46, kCount2 = 48,
                 kClients = 52, kContext = 60;
}  // namespace ConnectReply
// Connect state flags (offset 36).
enum ConnectState : WORD {
  kCsEtk = 0x01,
  kCsTestMode = 0x02,
  kCsHaltedByReset = 0x04,
  kCsPravByDebugger = 0x08,
  kCsHaltedByBreak = 0x10,
  kCsNotVglioOwner = 0x20,
  kCsCantBreak = 0x40,
  kCsResetDetected = 0x100,
  kCsHardwareReset = 0x200,
};

// ---- the start block (0x430, 44 bytes) ----
constexpr size_t kStartBlockBytes = 44;
namespace Start {
constexpr size_t kAddress = 0, kFlags = 4, kStreams = 8, kTtf = 28, kTimerWord = 32, kStepTrigger = 36,
                 kPravConfig = 38, kInitialWait = 40, kIoinfoHaltMask = 42;
}  // namespace Start
enum StartFlag : DWORD {
  kSfRunOption = 0x1,
  kSfStreams = 0x2,
  kSfIvPlbOnHalt = 0x8,
  kSfReduceJtagClock = 0x20,
  kSfSingleStep = 0x40,
  kSfTtf = 0x80,
  kSfTimeMeasurement = 0x100,
  kSfAllowHaltAfterReset = 0x200,
  kSfHaltAfterReset = 0x400,
  kSfOnStartCmds = 0x800,
  kSfOnHaltCmds = 0x1000,
  kSfIvIcacheOnHalt = 0x4000,
  kSfOstateStable = 0x10000,
  kSfAlways = 0x60000,
  kSfMaskInterrupts = 0x80000,
};

// ---- the run-state reply (0x430-0x432, 208 bytes) ----
constexpr size_t kRunStateBytes = 208;
namespace RunState {
constexpr size_t kStatus = 0, kStartSnapshot = 4, kStopSnapshot = 16, kIoinfo = 28, kEvents = 48, kContext = 52;
}  // namespace RunState
enum RunEvent : DWORD {
  kEvReset = 0x02,
  kEvStreamFailed = 0x04,
  kEvUndetermined = 0x08,
  kEvStartSnapshot = 0x10,
  kEvStopSnapshot = 0x20,
};

// ---- the reset reply (0x412, 188 bytes) ----
constexpr size_t kResetReplyBytes = 188;
namespace ResetReply {
constexpr size_t kStatus = 0, kRunning = 20, kFlags = 22, kIoinfo = 24, kCount1 = 26, kCount2 = 28, kContext = 32;
}  // namespace ResetReply

// The register context inside the replies.
constexpr size_t kContextBytes = 156;
// Other fixed replies.
constexpr size_t kDiagnosticsBytes = 32, kTriggerRecordBytes = 100, kRoutineReplyBytes = 32, kTransferRecordBytes = 172,
                 kTraceStatusBytes = 20, kTraceRecordBytes = 10;

// ---- probe statuses ----
enum Status : WORD {
  kOk = 0,
  kRunning = 1,
  kTargetFailed = 0x8000,
  kPartly = 0x8009,
  kConnectionToTargetLost = 0x800E,
  kCantBreak = 0xC014,
  kColdStart = 0xC028,
};
// The string id of a status's message: 0x8000 + n is 36103 + n (n 0 to 0x1C), 0xC000 + n is
// 35840 + n (n 0 to 0x28); 0 for any other status.
constexpr UINT StatusMessageId(DWORD status) {
  if (status >= 0x8000 && status <= 0x801C) return 36103 + (status - 0x8000);
  if (status >= 0xC000 && status <= 0xC028) return 35840 + (status - 0xC000);
  return 0;
}

// Writes a block field by field (little endian); writes outside the block are dropped.
class CdBlock {
 public:
  explicit CdBlock(size_t size = 0) : m_bytes(size, 0) {}
  void Put8(size_t at, BYTE v) {
    if (at < m_bytes.size()) m_bytes[at] = v;
  }
  void Put16(size_t at, DWORD v) {
    Put8(at, static_cast<BYTE>(v));
    Put8(at + 1, static_cast<BYTE>(v >> 8));
  }
  void Put32(size_t at, DWORD v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  // Appends at the end.
  void Add16(DWORD v) {
    m_bytes.resize(m_bytes.size() + 2);
    Put16(m_bytes.size() - 2, v);
  }
  void Add32(DWORD v) {
    m_bytes.resize(m_bytes.size() + 4);
    Put32(m_bytes.size() - 4, v);
  }
  void AddBytes(const BYTE* data, size_t n) {
    if (data && n) m_bytes.insert(m_bytes.end(), data, data + n);
  }
  const BYTE* Data() const { return m_bytes.data(); }
  ULONG Size() const { return static_cast<ULONG>(m_bytes.size()); }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Reads fields of a reply; a field beyond the returned bytes reads 0.
class CdReader {
 public:
  CdReader(const BYTE* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
  BYTE Get8(size_t at) const { return at < m_size ? m_data[at] : 0; }
  WORD Get16(size_t at) const { return static_cast<WORD>(Get8(at) | (Get8(at + 1) << 8)); }
  DWORD Get32(size_t at) const { return Get16(at) | (static_cast<DWORD>(Get16(at + 2)) << 16); }
  size_t Size() const { return m_size; }

 private:
  const BYTE* m_data;
  size_t m_size;
};

}  // namespace CdProt
