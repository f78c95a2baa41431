/*
 * Runs a debug probe as a transport for a target core: it encodes each debugger request as a
 * little-endian parameter block, sends it over a command or trace channel and decodes the reply.
 * Nearly all traffic goes through Command, which records the last exchange for the diagnostic
 * dump; ExactCommand adds a length check. InitCommDev must attach the device before Connect opens
 * the command channel, loads the scripts and fills the info object; DisconnectDevice and then Exit
 * undo this. Large memory, stream and trace requests are split by the device's parameter and reply
 * limits, and, while an ETK is attached, memory reads also by its timing. Refused commands come
 * back as a status, while exceptions from the device are caught in the public methods and mostly
 * reported as a lost device. The last debug status, the arbitration grant and the register context
 * are shared state that later calls depend on.
 */
#include "targintf/zircel2/CommDevZrPort.h"

#include <algorithm>
#include <cstring>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Text.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/zircel2/DcacheHandler.h"
#include "targintf/zircel2/Setup.h"

using namespace CdProt;

namespace {

// The reset request words of the reset modes (master core only), zero-terminated.
constexpr WORD kCdSystemResetWords[] = {0x0303, 0x0103};
// BuildConnectBlock copies at most three words into the four-word slot at offsets 88 to 95, so
// even this longest list is followed by a zero word.
constexpr WORD kCdApplicationResetWords[] = {0xCC03, 0x0403, 0x4003};

// Entry i describes bit i of the connect state flags, from kCsEtk (0x01) to kCsCantBreak (0x40).
// Connect indexes the table by bit number, so the order must follow the ConnectState values.
const char* const kCdConnectStateLines[7] = {
    "ConnectState: ETK detected",          "ConnectState: Test mode detected",
    "ConnectState: Core halted by reset",  "ConnectState: PRAV enabled by debugger",
    "ConnectState: Core halted by break",  "ConnectState: Not owner of VGLIO port object",
    "ConnectState: Can't break on connect"};

// Serves both outcomes of the reset check in Connect: an error when m_failOnResetMalfunction is
// set, otherwise a log line.
const char* const kCdNoResetText = "No target reset detected ! Check reset signal !";

}  // namespace

CCommDevZrQVYPort::CCommDevZrQVYPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag)
    : CZircelPort(setup, info, diag) {
  // An ETK counts as absent until a connect reply reports one; the ETK read limits stay off as
  // long as this is FALSE.
  if (m_pInfo) m_pInfo->m_etkConnected.SetItemValue(FALSE);
}

// Releases the device without sending a disconnect command. Exceptions are swallowed because one
// that leaves a destructor ends the program.
CCommDevZrQVYPort::~CCommDevZrQVYPort() {
  try {
    m_device.Destroy();
  } catch (...) {
  }
}

// TRUE implies that m_pDiag is not null, which is why callers use m_pDiag right after this test
// without checking it again.
BOOL CCommDevZrQVYPort::LogLevel(DWORD level) const { return m_pDiag && m_pDiag->IsLogLevel(level); }

// The result is FALSE in every case, so that a failing method can report and leave with one return
// statement.
BOOL CCommDevZrQVYPort::ResourceError(UINT id) {
  if (m_pDiag) m_pDiag->ResourceError(id, E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

// Without an info object the core counts as not master, which leaves out the master-specific reset
// and disconnect handling.
BOOL CCommDevZrQVYPort::IsMaster() const { return m_pInfo && m_pInfo->m_isMaster.GetItemValue(); }

// Turns the width code into a byte count for the probe. Just the low four bits are looked at, so
// flags above them do not disturb the choice, and an unknown code falls back to 4 bytes.
WORD CCommDevZrQVYPort::ProbeWidth(DWORD width) {
  switch (width & 0xF) {
    case kWidth8:
      return 1;
    case kWidth16:
      return 2;
    default:
      return 4;
  }
}

// ---------------------------------------------------------------- life cycle

BOOL CCommDevZrQVYPort::InitCommDev(IUnknown* device) {
  // A second call keeps the device already attached and ignores the new one; Exit must run before
  // another device can be set.
  if (m_bInitialized) return TRUE;
  if (LogLevel(100)) m_pDiag->Printf("CCommDevZrQVYPort: Init");
  try {
    m_device.Create(device, TRUE);
  } catch (...) {
    // No message is reported here; the caller has to act on the FALSE.
    return FALSE;
  }
  m_bCleanup = FALSE;
  m_bInitialized = TRUE;
  return TRUE;
}

// Opens nothing and ignores its arguments: it succeeds only if InitCommDev has attached a device
// before.
BOOL CCommDevZrQVYPort::Init(DWORD, CZEBStorageWrapper*) { return m_bInitialized; }

// Cleanup and Destroy have separate try blocks so that a failing Cleanup cannot keep the device
// from being released. Channel numbers and m_bConnected are not touched here; DisconnectDevice
// resets them and needs a valid device to tell the probe, so it belongs before this call.
BOOL CCommDevZrQVYPort::Exit() {
  if (m_device.IsValid()) {
    try {
      if (m_bCleanup) m_device.Cleanup();
    } catch (...) {
    }
    try {
      m_device.Destroy();
    } catch (...) {
    }
  }
  m_strFirmware.clear();
  m_bInitialized = FALSE;
  m_strDevice.clear();
  m_strAdditional.clear();
  return TRUE;
}

// Keeps the helper even when no device is attached yet, since SetCommDevLogLevel takes its log
// sink from it later. The pointer is not owned and must stay valid until it is replaced; null
// detaches it here but leaves the sinks already given to the device.
void CCommDevZrQVYPort::SetOwnerDiag(CZEBDiagHelper* helper) {
  m_pOwnerDiag = helper;
  if (!helper || !m_device.IsValid()) return;
  try {
    if (IZEBErrorInfoSink* sink = helper->GetErrorInfoSink()) m_device.SetErrorInfoSink(sink);
    if (helper->HasLogSink()) m_device.SetLogLevel(helper->GetLevel(), helper->GetLogSink());
  } catch (...) {
  }
}

// Changes the level while keeping the owner's log sink; without an owner the device gets a null
// sink.
void CCommDevZrQVYPort::SetCommDevLogLevel(DWORD level) {
  if (!m_device.IsValid()) return;
  try {
    m_device.SetLogLevel(level, m_pOwnerDiag ? m_pOwnerDiag->GetLogSink() : nullptr);
  } catch (...) {
  }
}

// ---------------------------------------------------------------- transport

DWORD CCommDevZrQVYPort::Command(WORD code, const CdBlock& param, DWORD timeout, DWORD expected, BYTE* reply,
                                 ULONG* got, const BYTE* data, DWORD dataBytes, LONG channel) {
  // Stored before sending, so that the dump names this command even if the device throws. In that
  // case m_dwLastResult still holds the result of the command before it.
  m_dwLastCmd = code;
  m_dwLastTimeout = timeout;
  m_dwExpBytes = expected;
  m_dwRetBytes = 0;
  // A channel of -2 selects the command channel. It cannot be -1, because that value marks a
  // closed channel in m_lCmdChannel and m_lTraceChannel.
  const ULONG transaction = m_device.SendCommand(channel == -2 ? m_lCmdChannel : channel, code, param.Size(),
                                                 param.Size() ? param.Data() : nullptr, dataBytes, data);
  HRESULT status;
  ULONG returned = 0;
  // Without a buffer or an expected length just the status is awaited, and the returned byte count
  // stays 0.
  if (reply && expected)
    status = m_device.WaitCommandReply(transaction, timeout, expected, reply, &returned);
  else
    status = m_device.WaitCommand(transaction, timeout);
  // A reply may be shorter than expected even with status kOk. The caller must check the count,
  // use ExactCommand, or start from a zeroed buffer.
  m_dwRetBytes = returned;
  // The wait result is kept as a plain number so that it can be compared with the probe statuses
  // such as kRunning or kPartly.
  m_dwLastResult = static_cast<DWORD>(status);
  if (got) *got = returned;
  return m_dwLastResult;
}

// For replies that make sense only when complete. A wrong length with kOk becomes an exception and
// so ends in the caller's catch block, usually as a lost device; with another status the length is
// not checked and the status is returned.
DWORD CCommDevZrQVYPort::ExactCommand(WORD code, const CdBlock& param, DWORD expected, BYTE* reply, DWORD timeout) {
  ULONG got = 0;
  const DWORD status = Command(code, param, timeout, expected, reply, &got);
  if (status == kOk && got != expected) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  return status;
}

// Just reports: m_bConnected and the channels keep their state, so the owner still has to call
// DisconnectDevice before a new Connect can do anything.
void CCommDevZrQVYPort::ReportDeviceLost() { ResourceError(IDS_CD_DEVICE_LOST); }

// Reports why a command was refused, then asks the probe for its diagnostic block. That query runs
// through Command itself, so afterwards the dump shows 0x0400 as the last command instead of the
// refused one; a caller that needs the old values must take them first.
void CCommDevZrQVYPort::ReportProbeError(DWORD status, const char* text) {
  if (m_pDiag) {
    std::string message;
    // A given text replaces the message of the status. Otherwise 0x8009 loads string 36112 and
    // 0xC014 loads 35860; a status without an id, kOk included, produces no message here and just
    // the diagnostics follow.
    if (text)
      m_pDiag->ReportError(text, E_FAIL, nullptr, nullptr, 0);
    else if (const UINT id = StatusMessageId(status); id && ZEBHeader::LoadComponentString(id, message))
      m_pDiag->ReportError(message.c_str(), E_FAIL, nullptr, nullptr, 0);
  }
  // Cleared before the query so that a failure leaves the block marked invalid and WriteDiagInfo
  // does not print values of an earlier error.
  m_bDiagValid = FALSE;
  BYTE block[kDiagnosticsBytes] = {};
  bool ok = false;
  // Callers are often inside their own try block. Catching here keeps a failed query from also
  // being reported as a lost device.
  try {
    ok = ExactCommand(kDiagnostics, CdBlock(), kDiagnosticsBytes, block) == kOk;
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    m_diagBlock = {};
    ResourceError(IDS_CD_NO_DIAGNOSTICS);
    return;
  }
  const CdReader r(block, sizeof block);
  // The order of the pointers is the order of the 32-bit words in the reply: entry i is read from
  // offset 4 * i, and eight words fill the 32 bytes.
  DWORD* words[8] = {&m_diagBlock.lastAddr,     &m_diagBlock.ioinfo,
                     &m_diagBlock.lastQvyError, &m_diagBlock.lastSupervisorQvyError,
                     &m_diagBlock.qvyErrorLine, &m_diagBlock.protErrorLine,
                     &m_diagBlock.addInfo4,     &m_diagBlock.addInfo5};
  for (int i = 0; i < 8; ++i) *words[i] = r.Get32(4 * i);
  m_bDiagValid = TRUE;
  if (m_pInfo) m_pInfo->m_currentIoinfo.SetItemValue(m_diagBlock.ioinfo);
  // Bit 7 takes precedence over the two low bits, so a value of 0x83 is reported as a locked JTAG
  // only.
  if (m_diagBlock.ioinfo & 0x80)
    ResourceError(IDS_CD_JTAG_LOCKED);
  else if (m_diagBlock.ioinfo & 0x3)
    ResourceError(IDS_CD_IDLE_OR_SLEEP);
  if (LogLevel(75)) {
    m_pDiag->Printf("Last address: 0x%08X", m_diagBlock.lastAddr);
    m_pDiag->Printf("IOINFO value: 0x%04X", m_diagBlock.ioinfo);
    m_pDiag->Printf("Last JTAG error: 0x%04X", m_diagBlock.lastQvyError);
    m_pDiag->Printf("Last supervisor JTAG error: 0x%04X", m_diagBlock.lastSupervisorQvyError);
  }
}

// Loads one script into the probe; the code says which of the three lists it becomes. The list
// goes out in a single command, and one that does not fit the parameter limit is refused unsent
// rather than split.
BOOL CCommDevZrQVYPort::SendCmdList(WORD code, const CZEBTargInitCmdList& list) {
  const int n = list.GetSize();
  // Three entries give 3 * 16 + 4 = 52 bytes. A record is two 16-bit fields and three 32-bit
  // arguments, whatever number of arguments the command uses.
  const DWORD size = kCmdRecordBytes * static_cast<DWORD>(n) + kCmdListHeadBytes;
  if (size > MaxParam()) return FALSE;
  CdBlock block;
  block.Add16(static_cast<DWORD>(n));
  block.Add16(0);
  for (int i = 0; i < n; ++i) {
    const InitCmdEntry* cmd = list.GetCmd(i);
    // A missing entry is sent as a zero record, so the number of records still matches the count
    // in the head.
    block.Add16(cmd ? cmd->id : 0);
    block.Add16(cmd ? cmd->count : 0);
    for (int a = 0; a < 3; ++a) block.Add32(cmd ? cmd->arg[a] : 0);
  }
  return Command(code, block) == kOk;
}

// ---------------------------------------------------------------- connect

WORD CCommDevZrQVYPort::SetupFlagsWord() const {
  // Connect and ApplySetup both take the word from here, so the same options reach the probe at
  // connect time and when they are changed later.
  if (!m_pSetup) return 0;
  const CSetup& s = *m_pSetup;
  DWORD w = 0;
  if (s.m_useTranslateAddr.GetItemValue()) w |= 0x1;
  if (s.m_refreshJtag.GetItemValue()) w |= 0x2;
  // The one bit that comes from the port's own state and not from the setup object.
  if (m_bAllowHaltAfterReset) w |= 0x4;
  if (s.m_refreshHarr.GetItemValue()) w |= 0x8;
  if (s.m_reenablePrav.GetItemValue()) w |= 0x40;
  // Both arbiter modes contain bit 0x2, the bit of m_refreshJtag, so the refresh is requested with
  // an arbiter whatever that option says.
  if (s.m_etksArbiterMode.GetItemValue() == 1) w |= 0x12;
  if (s.m_etksArbiterMode.GetItemValue() == 2) w |= 0x32;
  if (s.m_allowJtagResetWhileRunning.GetItemValue()) w |= 0x800;
  return static_cast<WORD>(w);
}

// Builds the whole connect request without sending it. The block starts zeroed, so a field that is
// skipped below reaches the probe as 0.
CdBlock CCommDevZrQVYPort::BuildConnectBlock(DWORD option, DWORD pravConfig) const {
  CdBlock b(kConnectBlockBytes);
  if (!m_pSetup || !m_pInfo) return b;
  const CSetup& s = *m_pSetup;
  const CInfo& info = *m_pInfo;
  const BOOL master = info.m_isMaster.GetItemValue();
  const int version = CoreVersion();
  // The option alone is not enough, the hardware must have the interface too. This one decision
  // also governs the port code, the TRST flag and the JTAG reset kind further down.
  const BOOL qlk = info.m_hasQlk.GetItemValue() && s.m_useQlk.GetItemValue();
  DWORD port = s.GetTargetPortCode();
  if (qlk) {
    port |= kPortQlk;
    // The mode adds bits to the port code; mode 4, for example, ORs in 0x30 on top of kPortQlk. A
    // mode not listed leaves just kPortQlk.
    switch (static_cast<int>(s.m_qlkMode.GetItemValue())) {
      case 3:
        port |= 0x10;
        break;
      case 4:
        port |= 0x30;
        break;
      case 5:
        port |= 0x80;
        break;
      case 6:
        port |= 0x100;
        break;
      default:
        break;
    }
  }
  if (s.m_useNewJtagEngine.GetItemValue()) port |= kPortNewJtagEngine;
  b.Put32(Connect::kTargetPort, port);
  b.Put32(Connect::kCoreRegs, m_dwCoreRegBase);
  b.Put32(Connect::kPcon1, info.m_pcon1Addr.GetItemValue());
  b.Put32(Connect::kStm, m_dwStmBase);
  b.Put32(Connect::kScu, m_dwScuBase);
  b.Put32(Connect::kVgl, m_dwVglBase);
  b.Put32(Connect::kVetrsgc, info.m_vetrsgcBugHandlingAddr.GetItemValue());
  // The reset request words of the reset mode (master core only).
  std::vector<WORD> resetWords;
  // For other cores, and for the remaining reset modes, the list stays empty; this also keeps
  // kCfResetWords off.
  if (master) {
    if (s.m_resetMode.GetItemValue() == ResetModeSystem)
      resetWords.assign(std::begin(kCdSystemResetWords), std::end(kCdSystemResetWords));
    else if (s.m_resetMode.GetItemValue() == ResetModeApplication)
      resetWords.assign(std::begin(kCdApplicationResetWords), std::end(kCdApplicationResetWords));
  }
  const DWORD coreIdx = info.m_bsCoreIdx.GetItemValue();
  // The halt line is used for core indexes 0 to 2 only. With a higher index the flag, register,
  // index and mask are all left out together.
  const BOOL ioinfoHalt = s.m_useIoinfoHalt.GetItemValue() && coreIdx <= 2;
  const DWORD pll = s.m_setPllOnReset.GetItemValue();
  DWORD flags = kCfAlways;
  if (s.m_scanJtag.GetItemValue()) flags |= kCfScanJtag;
  if (master) flags |= kCfMaster;
  if (master && s.m_checkJtagId.GetItemValue()) flags |= kCfCheckJtagId;
  if (s.m_diswdtOnReset.GetItemValue()) flags |= kCfDiswdt;
  if (s.m_prav1ViaPod.GetItemValue()) flags |= kCfPrav1ViaPod;
  if (s.m_execInitCmds.GetItemValue()) flags |= kCfExecInitCmds;
  if (s.m_haltAfterReset.GetItemValue()) flags |= kCfHaltAfterReset;
  if (pll) flags |= kCfSetPll;
  // kCfVersion6 is two bits, 0x100000 and 0x40000, and the second is the same bit as kCfOption4.
  // Version 6 therefore sets that bit for every option and also on cores that are not master.
  if (version == 6) flags |= kCfVersion6;
  if (ioinfoHalt) flags |= kCfIoinfoHalt;
  // Over QLK neither TRST nor a JTAG reset kind is requested; compare the jtagReset choice below.
  if (s.m_useTrstOnReset.GetItemValue() && !qlk) flags |= kCfTrstOnReset;
  if (master) {
    if (!resetWords.empty()) flags |= kCfResetWords;
    if (option == 4) flags |= kCfOption4;
    flags |= kCfMasterAlways;
    if (option == 3) flags |= kCfOption3;
  }
  b.Put32(Connect::kFlags, flags);
  b.Put32(Connect::kExpectedJtagId, version == 6 ? info.m_expectedJtagId.GetItemValue() : 0);
  // The second PLL word is meaningful only with the first; if the first is 0, both fields and the
  // flag stay 0.
  if (pll) {
    b.Put32(Connect::kPll, pll);
    b.Put32(Connect::kPll2, s.m_setPllOnReset2.GetItemValue());
  }
  b.Put32(Connect::kJtagMuxPort, static_cast<DWORD>(s.m_jtagMuxPort.GetItemValue()));
  b.Put32(Connect::kPspr, info.m_psprBaseAddr.GetItemValue());
  b.Put32(Connect::kIcache, info.m_icacheBaseAddr.GetItemValue());
  b.Put32(Connect::kDspr, info.m_dsprBaseAddr.GetItemValue());
  b.Put32(Connect::kMaxJtagClk, s.m_maxJtagClk.GetItemValue());
  if (ioinfoHalt) {
    // For core index 1 this gives register 0xF0000424 and index 3, and the mask below becomes
    // 0x100 << 3 = 0x800. The three values must keep using the same index.
    b.Put32(Connect::kIoinfoHaltReg, 0xF0000420 + 4 * coreIdx);
    b.Put32(Connect::kIoinfoHaltIndex, coreIdx + 2);
  }
  for (size_t i = 0; i < resetWords.size() && i < 3; ++i) b.Put16(Connect::kResetWords + 2 * i, resetWords[i]);
  b.Put16(Connect::kCoreVersion, static_cast<DWORD>(version));
  // Option 4 is sent as option 1; on a master core kCfOption4 in the flags tells the two apart.
  b.Put16(Connect::kOption, (option == 4 ? 1 : option) & 0xF);
  b.Put16(Connect::kSetupFlags, SetupFlagsWord());
  if (ioinfoHalt) b.Put16(Connect::kIoinfoHaltMask, 0x100U << (coreIdx + 2));
  b.Put16(Connect::kResetWaitTime, s.m_resetWaitTime.GetItemValue());
  // Version 6 with option 1 gets one try more than configured: a setting of 3 is sent as 4.
  b.Put16(Connect::kTryCount, s.m_maxTry.GetItemValue() + (version == 6 && option == 1 ? 1 : 0));
  if (master) b.Put16(Connect::kDetectAbm, info.m_detectAbmModeType.GetItemValue());
  b.Put16(Connect::kPravConfig, pravConfig);
  b.Put16(Connect::kBsCoreIdx, coreIdx);
  b.Put16(Connect::kDefSuspMode, info.m_defSuspMode.GetItemValue());
  DWORD jtagReset = 0;
  // Kind 0 if QLK or TRST is in use; otherwise 2 where the info object reports the wide QLK and 1
  // where it does not.
  if (!qlk && !s.m_useTrstOnReset.GetItemValue()) jtagReset = info.m_hasWideQlk.GetItemValue() ? 2 : 1;
  b.Put16(Connect::kJtagResetKind, jtagReset);
  b.Put16(Connect::kResetPulseLen, s.m_resetPulseLen.GetItemValue());
  b.Put16(Connect::kAddResetDelay, s.m_addResetDelay.GetItemValue());
  return b;
}

BOOL CCommDevZrQVYPort::Connect(DWORD option, DWORD pravConfig, IUnknown* targIntf, BOOL* running) {
  if (running) *running = FALSE;
  // A repeated call does nothing and leaves *running at FALSE whatever the core is doing;
  // GetRunState gives the real state.
  if (m_bConnected) return TRUE;
  if (!m_pSetup || !m_pInfo) return FALSE;
  CSetup& s = *m_pSetup;
  CInfo& info = *m_pInfo;
  // A grant from an earlier connection must not carry over, since it would lift the ETK limits on
  // reads.
  m_bArbitrationGranted = FALSE;
  // The channel outlives a failed connect: a retry skips the opening and reuses it until
  // DisconnectDevice closes it.
  if (!m_bChannelOpen) {
    try {
      m_lCmdChannel = m_device.OpenChannel(kCommandChannelKind, kCommandChannelFlags,
                                           static_cast<ULONG>(reinterpret_cast<uintptr_t>(targIntf)));
      m_device.GetChannelInfo(m_dwChannelInfo);
      m_device.GetTypeText(m_strDevice);
      m_dwSerialNumber = m_device.GetFirstChannelParam();
      m_device.GetFirmwareText(m_strFirmware);
      m_bChannelOpen = TRUE;
    } catch (...) {
      return ResourceError(IDS_CD_OPEN_CHANNEL);
    }
  }
  try {
    // The list must be in the probe before the connect command, whose kCfExecInitCmds flag asks
    // for its execution. Failing to load it ends the connect, unlike the OnHalt and OnStart lists
    // below.
    if (s.m_execInitCmds.GetItemValue() && !SendCmdList(kInitCmdList, s.m_initScript.List()))
      return ResourceError(IDS_CD_LOAD_INIT_CMDS);
    const BOOL master = info.m_isMaster.GetItemValue();
    // This must come before the block is built and before the reset check: with option 2 the check
    // for a detected reset does not apply.
    if (s.m_resetMode.GetItemValue() == ResetModeBlock && (option == 0 || option == 1)) {
      if (LogLevel(10))
        m_pDiag->LevelPrintf(1, "Reset mode 'block' selected --> switching to Connect option 'Break' !");
      option = 2;
    }
    if (master) {
      const int mode = s.m_resetMode.GetItemValue();
      // The name is copied before the validation, so the message shows the configured mode even if
      // the mode is replaced. The validation in turn precedes BuildConnectBlock, which reads the
      // mode.
      const char* name = GetResetModeName(mode);
      const std::string modeName = name ? name : "";
      if (!s.ValidateResetMode(info) && LogLevel(10))
        m_pDiag->LevelPrintf(1, "ResetMode '%s' not supported, using 'Default' !", modeName.c_str());
    }
    const CdBlock block = BuildConnectBlock(option, pravConfig);
    // At least one try is counted, so a setting of 0 cannot produce a zero timeout. Three tries
    // with a reset wait of 500 give 2 * 3 * (500 + 2500) = 18000.
    const DWORD tries = std::max<DWORD>(1, s.m_maxTry.GetItemValue());
    const DWORD timeout = 2 * tries * (s.m_resetWaitTime.GetItemValue() + 2500);
    BYTE reply[kConnectReplyBytes] = {};
    ULONG got = 0;
    const DWORD status = Command(kConnect, block, timeout, kConnectReplyBytes, reply, &got);
    // A cold start also has to bring the full 216 bytes. With any other status the reply may be
    // short, and the reader below then returns 0 for the absent fields.
    if ((status == kOk || status == kColdStart) && got != kConnectReplyBytes)
      ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
    const CdReader r(reply, got);
    const WORD state = r.Get16(ConnectReply::kStateFlags);
    if (LogLevel(75))
      m_pDiag->Printf("Reset diag: IOINFO: 0x%04X, Cnt1: %d, Cnt2: %d, Flags: 0x%04X", r.Get16(ConnectReply::kIoinfo),
                      r.Get16(ConnectReply::kCount1), r.Get16(ConnectReply::kCount2), state);
    // From here to the status check the results are stored even for a refused connect, so the info
    // object describes the last attempt and not just the last success.
    m_dwJtagId = r.Get32(ConnectReply::kJtagId);
    if (s.m_scanJtag.GetItemValue()) {
      for (int i = 0; i < 4; ++i) m_dwClientType[i] = r.Get16(ConnectReply::kClients + 2 * i);
      m_bClientsValid = TRUE;
    } else {
      m_bClientsValid = FALSE;
    }
    m_dwUsedJtagClk = r.Get32(ConnectReply::kJtagClock);
    const WORD voltage = r.Get16(ConnectReply::kVoltage);
    // Bit 15 is a flag and the rest is the voltage in tenths: 0x8021 stores 33 and sets
    // m_bIntVoltageUsed.
    SetExtVoltageTenths(voltage & 0x7FFF);
    m_bIntVoltageUsed = (voltage & 0x8000) != 0;
    // An ETK is taken into account only with an arbiter mode selected. EtkListLimit and
    // EtkBlockLimit rely on this flag.
    info.m_etkConnected.SetItemValue(s.m_etksArbiterMode.GetItemValue() != 0 && (state & kCsEtk) != 0);
    info.m_testModeSupport.SetItemValue((state & kCsTestMode) != 0);
    info.m_coldStartMode.SetItemValue(status == kColdStart);
    // Bits 0 to 6 have a text in the table; the higher bits, such as kCsResetDetected, are
    // evaluated further down.
    if (LogLevel(75) && status != kColdStart)
      for (int bit = 0; bit < 7; ++bit)
        if (state & (1U << bit)) m_pDiag->Printf("%s", kCdConnectStateLines[bit]);
    if (master && info.m_detectAbmModeType.GetItemValue())
      info.m_abmModeDetected.SetItemValue(r.Get16(ConnectReply::kAbmMode) != 0);
    info.m_numOfSimioChannels.SetItemValue(r.Get16(ConnectReply::kStreamChannels));
    if (status != kOk) {
      // A cold start returns FALSE without an error message; the caller recognises it by
      // m_coldStartMode.
      if (status != kColdStart) ReportProbeError(status);
      return FALSE;
    }
    // The check compares the caller's option, possibly changed above, and not the value sent:
    // option 4 travels as 1 but is not checked here.
    if (master && !(state & kCsTestMode) && option == 1) {
      if (!(state & kCsResetDetected)) {
        // The port stays not connected: a later Connect checks again.
        if (s.m_failOnResetMalfunction.GetItemValue()) {
          if (m_pDiag) m_pDiag->ReportError(kCdNoResetText, E_FAIL, nullptr, nullptr, 0);
          return FALSE;
        }
        if (LogLevel(10)) m_pDiag->LevelPrintf(1, "%s", kCdNoResetText);
      }
      // The flags are read back from the block that was sent, so the message depends on what was
      // really requested: reset words were asked for, yet the probe reports a hardware reset.
      if ((CdReader(block.Data(), block.Size()).Get32(Connect::kFlags) & kCfResetWords) && (state & kCsHardwareReset) &&
          (state & kCsResetDetected) && LogLevel(10))
        m_pDiag->LevelPrintf(1, "OJCONF reset failed ! Hardware reset executed");
    }
    // Run state and register context are taken over only after all checks have passed, so a
    // refused connect leaves the previous ones in place.
    m_dwDebugStatus = r.Get32(ConnectReply::kStatus);
    if (running) *running = r.Get16(ConnectReply::kRunning) != 0;
    m_wTraceWord = r.Get16(ConnectReply::kTraceWord);
    CopyContext(reply + ConnectReply::kContext);
    // Loading the OnHalt or OnStart list may fail without undoing the connect; the error is
    // reported and the port still becomes connected.
    if (s.m_onHaltScript.List().GetSize() > 0 && !SendCmdList(kOnHaltCmdList, s.m_onHaltScript.List()))
      ResourceError(IDS_CD_LOAD_ONHALT_CMDS);
    if (s.m_onStartScript.List().GetSize() > 0 && !SendCmdList(kOnStartCmdList, s.m_onStartScript.List()))
      ResourceError(IDS_CD_LOAD_ONSTART_CMDS);
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  // Set as the last step, so each earlier return leaves the port not connected.
  m_bConnected = TRUE;
  return TRUE;
}

// The caller must supply 156 readable bytes, as the reader is told that size without a check. All
// three replies end with the context: 60 + 156 = 216 for connect, 32 + 156 = 188 for reset and 52
// + 156 = 208 for the run state.
void CCommDevZrQVYPort::CopyContext(const BYTE* from) {
  if (!m_pContext) return;
  const CdReader r(from, kContextBytes);
  for (int i = 0; i < kContextWords; ++i) m_pContext[i] = r.Get32(4 * i);
}

// Cannot fail: every step that talks to the device swallows its exceptions, so the port ends up
// closed and a new Connect is possible even after the device was lost.
BOOL CCommDevZrQVYPort::DisconnectDevice() {
  if (m_bConnected) {
    try {
      CdBlock flags;
      // The value 2 asks for the debug reset, and just a master core with that option set sends
      // it.
      flags.Add16(IsMaster() && m_pSetup && m_pSetup->m_debugResetOnDisconnect.GetItemValue() ? 2 : 0);
      Command(kDisconnect, flags);
    } catch (...) {
    }
  }
  m_bChannelOpen = FALSE;
  try {
    // The channel number decides and not m_bConnected, so a channel left over from a failed
    // Connect is closed too.
    if (m_lCmdChannel != -1 && m_device.IsValid()) m_device.CloseChannel(m_lCmdChannel);
  } catch (...) {
  }
  m_lCmdChannel = -1;
  CloseTrace();
  m_bConnected = FALSE;
  m_wTraceWord = 0;
  return TRUE;
}

BOOL CCommDevZrQVYPort::Reset(BOOL* running) {
  if (running) *running = FALSE;
  if (!m_bConnected || !m_pSetup) return FALSE;
  const BOOL master = IsMaster();
  // Only a master core passes a reset wait. It goes to the probe and also extends the timeout: a
  // wait of 500 makes it 5500, other cores use 5000.
  const DWORD wait = master ? m_pSetup->m_resetWaitTime.GetItemValue() : 0;
  try {
    CdBlock p;
    p.Add16(m_pInfo ? m_pInfo->m_ioinfoHaltMask.GetItemValue() : 0);
    p.Add16(wait);
    BYTE reply[kResetReplyBytes] = {};
    ULONG got = 0;
    // Sent directly and not through Command, so the last-command values in the dump keep
    // describing the exchange before the reset.
    const ULONG transaction = m_device.SendCommand(m_lCmdChannel, kReset, p.Size(), p.Data(), 0, nullptr);
    const DWORD status =
        static_cast<DWORD>(m_device.WaitCommandReply(transaction, wait + 5000, kResetReplyBytes, reply, &got));
    const CdReader r(reply, got);
    if (master && LogLevel(75))
      m_pDiag->Printf("Reset diag: IOINFO: 0x%04X, Cnt1: %d, Cnt2: %d, Flags: 0x%04X", r.Get16(ResetReply::kIoinfo),
                      r.Get16(ResetReply::kCount1), r.Get16(ResetReply::kCount2), r.Get16(ResetReply::kFlags));
    if (status != kOk) {
      ReportProbeError(status);
      return FALSE;
    }
    // A short reply carries no context: the device counts as lost and nothing is copied.
    if (got < kResetReplyBytes) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
    m_dwDebugStatus = r.Get32(ResetReply::kStatus);
    if (running) *running = r.Get16(ResetReply::kRunning) != 0;
    CopyContext(reply + ResetReply::kContext);
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

BOOL CCommDevZrQVYPort::EnablePrav(BOOL report, BOOL* running) {
  if (!m_bConnected) return FALSE;
  if (running) *running = FALSE;
  try {
    BYTE reply[2] = {};
    // A refused command returns FALSE without a message; the report argument affects just the
    // message for a lost device.
    if (Command(kEnablePrav, CdBlock(), kDefaultTimeout, 2, reply) != kOk) return FALSE;
    if (running) *running = (reply[0] & 1) != 0;
    return TRUE;
  } catch (...) {
    if (report) ReportDeviceLost();
    return FALSE;
  }
}

// Sends changed options to a connected probe without reconnecting. The statuses of the commands
// are not evaluated, so FALSE means that the port is not ready or that the device threw.
BOOL CCommDevZrQVYPort::ApplySetup() {
  if (!m_bConnected || !m_pSetup) return FALSE;
  try {
    CdBlock p;
    p.Add16(SetupFlagsWord());
    Command(kApplySetup, p);
    // An empty list is not sent, so the probe is not told about it; Go leaves the matching execute
    // flag off in that case.
    if (m_pSetup->m_onHaltScript.List().GetSize() > 0) SendCmdList(kOnHaltCmdList, m_pSetup->m_onHaltScript.List());
    if (m_pSetup->m_onStartScript.List().GetSize() > 0) SendCmdList(kOnStartCmdList, m_pSetup->m_onStartScript.List());
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- trace channel

BOOL CCommDevZrQVYPort::OpenTrace(DWORD* config) {
  // Cleared first, so that a failed reopening does not leave the trace marked as open.
  m_bTraceOpen = FALSE;
  try {
    // An existing channel is reused. If the command below is refused the channel stays open, and a
    // later call can try again with another configuration.
    if (m_lTraceChannel == -1) m_lTraceChannel = m_device.OpenChannel(kTraceChannelKind, kTraceChannelFlags, 0);
    CdBlock p;
    p.Add32(config ? *config : 0);
    if (Command(kOpenTrace, p, kDefaultTimeout, 0, nullptr, nullptr, nullptr, 0, m_lTraceChannel) == kOk)
      m_bTraceOpen = TRUE;
  } catch (...) {
    ReportDeviceLost();
  }
  return m_bTraceOpen;
}

// Also called by DisconnectDevice, possibly without a channel. The number is reset even if closing
// throws, so a dead channel is not used again.
void CCommDevZrQVYPort::CloseTrace() {
  try {
    if (m_lTraceChannel != -1 && m_device.IsValid()) m_device.CloseChannel(m_lTraceChannel);
  } catch (...) {
  }
  m_lTraceChannel = -1;
  m_bTraceOpen = FALSE;
}

// The target must hold 20 bytes. The length is not checked; bytes a short reply did not bring
// arrive as 0 from the cleared buffer.
BOOL CCommDevZrQVYPort::GetTraceStatus(BYTE* record20) {
  if (m_lTraceChannel == -1) return FALSE;
  try {
    BYTE reply[kTraceStatusBytes] = {};
    if (Command(kGetTraceStatus, CdBlock(), kDefaultTimeout, kTraceStatusBytes, reply, nullptr, nullptr, 0,
                m_lTraceChannel) != kOk)
      return FALSE;
    if (record20) std::memcpy(record20, reply, kTraceStatusBytes);
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::ReadTraceRecords(DWORD first, DWORD count, BYTE* records, DWORD* read) {
  if (read) *read = 0;
  if (m_lTraceChannel == -1 || !records) return FALSE;
  // Counts whole records of 10 bytes: a reply limit of 1024 allows 102 records, or 1020 bytes, per
  // command. A limit below 10 gives 0 and is rejected, because the loop would never advance.
  const DWORD perCommand = MaxReply() / kTraceRecordBytes;
  if (perCommand == 0) return FALSE;
  DWORD done = 0;
  try {
    while (done < count) {
      const DWORD n = std::min(perCommand, count - done);
      CdBlock p;
      p.Add32(first + done);
      p.Add32(n);
      ULONG got = 0;
      if (Command(kReadTraceRecords, p, kDefaultTimeout, n * kTraceRecordBytes, records + done * kTraceRecordBytes,
                  &got, nullptr, 0, m_lTraceChannel) != kOk)
        return FALSE;
      // A record cut off at the end of a reply is not counted. Its bytes may lie in the buffer, so
      // the caller must trust *read.
      done += got / kTraceRecordBytes;
      if (read) *read = done;
      // A short reply ends the reading and is still a success; *read may then be less than count.
      if (got < n * kTraceRecordBytes) break;
    }
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

// Needs an open channel but does not look at m_bTraceOpen, and it leaves that flag unchanged.
BOOL CCommDevZrQVYPort::SwitchTrace(BOOL on) {
  if (m_lTraceChannel == -1) return FALSE;
  try {
    CdBlock p;
    p.Add16(on ? 1 : 0);
    return Command(kEnableTrace, p, kDefaultTimeout, 0, nullptr, nullptr, nullptr, 0, m_lTraceChannel) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// ---------------------------------------------------------------- streams

BOOL CCommDevZrQVYPort::WriteStream(DWORD channel, DWORD count, const BYTE* data, DWORD* written) {
  if (written) *written = 0;
  // Each command starts with a channel and a length of two bytes each, so a limit of 4 or less
  // leaves no room for data.
  if (!m_bConnected || MaxParam() <= 4) return FALSE;
  DWORD done = 0;
  try {
    while (done < count) {
      const DWORD n = std::min(MaxParam() - 4, count - done);
      CdBlock p;
      p.Add16(channel);
      p.Add16(n);
      p.AddBytes(data + done, n);
      BYTE reply[2] = {};
      if (Command(kWriteStream, p, kDefaultTimeout, 2, reply) != kOk) return FALSE;
      // Limited to n, so that a larger number from the probe cannot push done past count and the
      // data pointer past its end.
      const DWORD accepted = std::min<DWORD>(CdReader(reply, 2).Get16(0), n);
      done += accepted;
      if (written) *written = done;
      // Taking less than offered ends the call with TRUE; the caller must compare *written with
      // count and send the rest later.
      if (accepted < n) break;
    }
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

BOOL CCommDevZrQVYPort::ReadStream(DWORD channel, DWORD maximum, BYTE* buffer, DWORD* read) {
  if (read) *read = 0;
  if (!m_bConnected || !buffer || MaxReply() == 0) return FALSE;
  DWORD done = 0;
  try {
    while (done < maximum) {
      const DWORD n = std::min(MaxReply(), maximum - done);
      CdBlock p;
      p.Add16(channel);
      p.Add16(n);
      ULONG got = 0;
      if (Command(kReadStream, p, kDefaultTimeout, n, buffer + done, &got) != kOk) return FALSE;
      // Unlike ReadTraceRecords, a short reply does not end the loop. It asks again until the
      // buffer is full or a command returns no bytes.
      if (got == 0) break;
      done += got;
      if (read) *read = done;
    }
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- breakpoints, triggers, routines

int CCommDevZrQVYPort::SetSwBreakpoint(DWORD address, DWORD* saved) {
  // Returns 0 when the breakpoint is set, 1 when the probe refused it or the reply is incomplete,
  // and -1 when the connection is lost.
  try {
    CdBlock p;
    p.Add32(address);
    BYTE reply[4] = {};
    ULONG got = 0;
    const DWORD status = Command(kSetSwBreakpoint, p, kDefaultTimeout, 4, reply, &got);
    if (got != 4) return 1;
    // The saved word is handed out even if the connection to the target broke, because
    // ClearSwBreakpoint needs it to undo the breakpoint.
    if (status == kOk || status == kConnectionToTargetLost) {
      if (saved) *saved = CdReader(reply, 4).Get32(0);
      return status == kOk ? 0 : -1;
    }
    return 1;
  } catch (...) {
    ReportDeviceLost();
    return -1;
  }
}

// The saved value must be the one SetSwBreakpoint returned for this address; the port keeps no
// copy.
BOOL CCommDevZrQVYPort::ClearSwBreakpoint(DWORD address, DWORD saved) {
  try {
    CdBlock p;
    p.Add32(address);
    p.Add32(saved);
    return Command(kClearSwBreakpoint, p) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::InvalidateCache() {
  try {
    CdBlock p;
    p.Add32(3);
    return Command(kInvalidateCache, p) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::ClearTriggers() {
  try {
    return Command(kClearTriggers, CdBlock()) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::SetTriggers(const DWORD* record) {
  if (!record) return FALSE;
  try {
    CdBlock p;
    // The record must hold kTriggerWords words; they go out in the order in which GetTriggers
    // returns them.
    for (int i = 0; i < kTriggerWords; ++i) p.Add32(record[i]);
    return Command(kSetTriggers, p) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::GetTriggers(DWORD* record) {
  try {
    BYTE reply[kTriggerRecordBytes] = {};
    if (ExactCommand(kGetTriggers, CdBlock(), kTriggerRecordBytes, reply) != kOk) return FALSE;
    // A null record just tests whether the triggers can be read. The caller's words are written
    // only after the complete 100 bytes have arrived.
    if (record)
      for (int i = 0; i < kTriggerWords; ++i) record[i] = CdReader(reply, sizeof reply).Get32(4 * i);
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// Starts the routine and returns without waiting for its end; the result comes from
// PollTargetRoutine.
BOOL CCommDevZrQVYPort::StartTargetRoutine(DWORD start, const DWORD* data) {
  try {
    CdBlock p;
    p.Add32(start);
    // Eight words are sent in any case, zeros without data, so the block is always 4 + 32 = 36
    // bytes.
    for (int i = 0; i < 8; ++i) p.Add32(data ? data[i] : 0);
    const DWORD status = Command(kStartTargetRoutine, p);
    if (status != kOk) {
      ReportProbeError(status);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::PollTargetRoutine(BOOL* finished, DWORD* data) {
  if (finished) *finished = FALSE;
  try {
    BYTE reply[kRoutineReplyBytes] = {};
    ULONG got = 0;
    const DWORD status = Command(kPollTargetRoutine, CdBlock(), kDefaultTimeout, kRoutineReplyBytes, reply, &got);
    // Still running is a success with *finished FALSE: the caller polls again and must not read
    // data yet.
    if (status == kRunning) return TRUE;
    if (status != kOk) {
      ReportProbeError(status);
      return FALSE;
    }
    // The eight result words count only when complete; a short reply is handled like a lost
    // device.
    if (got != kRoutineReplyBytes) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
    if (finished) *finished = TRUE;
    if (data)
      for (int i = 0; i < 8; ++i) data[i] = CdReader(reply, got).Get32(4 * i);
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// ---------------------------------------------------------------- co-processor

BOOL CCommDevZrQVYPort::ReadPvxContext(DWORD path, DWORD* record) {
  try {
    if (!record) return FALSE;
    // The record brings the register block base (word 13) and the context save area (word 14).
    CdBlock p;
    p.Add32(record[13]);
    p.Add32(record[14]);
    p.Add16(path);
    BYTE reply[60] = {};
    if (ExactCommand(kReadPvxContext, p, sizeof reply, reply) != kOk) return FALSE;
    const CdReader r(reply, sizeof reply);
    // The reply holds 15 words. Words 2 to 14 go to record[0] to record[12], and words 0 and 1 to
    // record[15] and record[16]; record[13] and record[14] stay as the inputs. The caller's array
    // therefore needs 17 words.
    for (int i = 0; i <= 12; ++i) record[i] = r.Get32(8 + 4 * i);
    record[15] = r.Get32(0);
    record[16] = r.Get32(4);
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// Returns 0, 1 or -1 as SetSwBreakpoint does, but any status other than kOk gives 1 here, and the
// reply length is not checked.
int CCommDevZrQVYPort::SetPvxBreakpoint(DWORD path, DWORD address, DWORD* saved) {
  try {
    CdBlock p;
    p.Add32(address);
    p.Add16(path);
    BYTE reply[4] = {};
    if (Command(kSetPvxBreakpoint, p, kDefaultTimeout, 4, reply) != kOk) return 1;
    if (saved) *saved = CdReader(reply, 4).Get32(0);
    return 0;
  } catch (...) {
    ReportDeviceLost();
    return -1;
  }
}

BOOL CCommDevZrQVYPort::ClearPvxBreakpoint(DWORD path, DWORD address, DWORD saved) {
  try {
    CdBlock p;
    p.Add32(address);
    p.Add32(saved);
    p.Add16(path);
    return Command(kClearPvxBreakpoint, p) == kOk;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::TriggerPvxChannel(DWORD path, const DWORD* request, int* result) {
  if (!request) return FALSE;
  try {
    // request: R0 to R3, R4, R5.
    CdBlock p;
    // The probe expects the four 32-bit registers in descending order, R3 first, followed by R4
    // and R5 as 16-bit values.
    p.Add32(request[3]);
    p.Add32(request[2]);
    p.Add32(request[1]);
    p.Add32(request[0]);
    p.Add16(request[4]);
    p.Add16(request[5]);
    p.Add16(path);
    BYTE reply[4] = {};
    // The low half of R5 is the part that is sent, and it also extends the timeout: 2000 there
    // gives 7000.
    if (Command(kTriggerPvxChannel, p, (request[5] & 0xFFFF) + 5000, 4, reply) != kOk) return FALSE;
    // The result is bit 2 of the reply word, so 0x4 gives 1 and 0x3 gives 0. The return value says
    // just that the command worked.
    if (result) *result = (CdReader(reply, 4).Get32(0) >> 2) & 1;
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// ---------------------------------------------------------------- memory

int CCommDevZrQVYPort::Write(DWORD path, DWORD width, DWORD address, DWORD value, DWORD mask, BOOL quiet) {
  // A mask of 0 writes the whole value; the probe merges every entry by its mask.
  if (mask == 0) mask = 0xFFFFFFFF;
  try {
    CdBlock p;
    DWORD status;
    // The two commands have different heads: the protected one starts with the count and the path
    // and carries no width, the plain one has path, width, count and a zero word. The address,
    // value and mask triple is the same.
    if (width & kProtectedWrite) {
      p.Add16(1);
      p.Add16(path);
      p.Add32(address);
      p.Add32(value);
      p.Add32(mask);
      status = Command(CdProt::kProtectedWrite, p);
    } else {
      p.Add16(path);
      p.Add16(ProbeWidth(width));
      p.Add16(1);
      p.Add16(0);
      p.Add32(address);
      p.Add32(value);
      p.Add32(mask);
      status = Command(kWrite, p);
    }
    if (status == kOk) return kMemOk;
    // With quiet set a refusal is visible in the result only. A lost device is reported
    // regardless.
    if (!quiet) ReportProbeError(status, platform::Format("Write at 0x%08X failed !", address).c_str());
    return kMemFailed;
  } catch (...) {
    ReportDeviceLost();
    // In doubt and not failed: the exception does not tell whether the probe had already carried
    // out the write.
    return kMemInDoubt;
  }
}

int CCommDevZrQVYPort::Read(DWORD path, DWORD width, DWORD address, DWORD* value) {
  try {
    CdBlock p;
    p.Add16(path);
    p.Add16(ProbeWidth(width));
    p.Add16(1);
    p.Add16(0);
    // The address is not part of the parameter block but travels as the data of the command, in
    // little-endian order, as in ReadList.
    BYTE addr[4] = {static_cast<BYTE>(address), static_cast<BYTE>(address >> 8), static_cast<BYTE>(address >> 16),
                    static_cast<BYTE>(address >> 24)};
    BYTE reply[4] = {};
    ULONG got = 0;
    const DWORD status = Command(kRead, p, kDefaultTimeout, 4, reply, &got, addr, 4);
    // A failed read is not reported here; *value is left unchanged and the caller decides what to
    // show.
    if (status != kOk || got != 4) return kMemFailed;
    if (value) *value = CdReader(reply, 4).Get32(0);
    return kMemOk;
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
}

int CCommDevZrQVYPort::WriteList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                                 const DWORD* masks, DWORD) {
  if (count == 0) return kMemOk;
  if (!addresses || !values) return kMemFailed;
  const BOOL isProtected = (width & kProtectedWrite) != 0;
  const DWORD head = isProtected ? 16 : 20;
  // One entry takes 12 bytes. With a limit of 1024 a plain write packs (1024 - 20) / 12 = 83
  // entries and a protected one 84.
  const DWORD perCommand = MaxParam() > head ? (MaxParam() - head) / 12 : 0;
  if (perCommand == 0) return kMemFailed;
  try {
    for (DWORD done = 0; done < count;) {
      const DWORD n = std::min(perCommand, count - done);
      CdBlock p;
      if (isProtected) {
        p.Add16(n);
        p.Add16(path);
      } else {
        p.Add16(path);
        p.Add16(ProbeWidth(width));
        p.Add16(n);
        p.Add16(0);
      }
      for (DWORD i = done; i < done + n; ++i) {
        p.Add32(addresses[i]);
        p.Add32(values[i]);
        // No mask array and a mask of 0 both mean the whole value, as in Write.
        p.Add32(masks && masks[i] ? masks[i] : 0xFFFFFFFF);
      }
      const DWORD status = Command(isProtected ? CdProt::kProtectedWrite : CdProt::kWrite, p);
      // Stops at the first refused command. Entries of earlier commands are already written and
      // are not rolled back.
      if (status != kOk) {
        ReportProbeError(status);
        return kMemFailed;
      }
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
  return kMemOk;
}

// Fetches the error bits of the command just before, so it must directly follow a kPartly status
// with the same element count. It has no try block: exceptions go to the catch blocks of ReadList
// and ReadBlock.
int CCommDevZrQVYPort::ReadErrorMap(DWORD count, DWORD firstElement, IZEBFlagArray* reporter) {
  CdBlock p;
  p.Add16(count);
  // Room for the 16-bit count and one bit per element, with reserve: 64 elements give (9 & ~3) + 8
  // = 16 bytes, where 10 are needed.
  const DWORD size = ((count / 8 + 1) & ~3U) + 8;
  std::vector<BYTE> reply(size);
  ULONG got = 0;
  if (Command(kReadErrorMap, p, kDefaultTimeout, size, reply.data(), &got) != kOk) return kMemFailed;
  const CdReader r(reply.data(), got);
  // The map repeats the element count. A different number means it belongs to another command, or
  // that the reply was too short to hold one.
  if (r.Get16(0) != count) return kMemFailed;
  if (reporter)
    for (DWORD i = 0; i < count; ++i)
      if (r.Get8(2 + i / 8) & (1U << (i % 8))) reporter->SetFlag(firstElement + i);
  return kMemOk;
}

// Returns how many single reads one command may hold so that the ETK is not blocked too long; 0
// means no limit.
DWORD CCommDevZrQVYPort::EtkListLimit() const {
  if (!m_pSetup || !m_pInfo || !m_pInfo->m_etkConnected.GetItemValue() || m_bArbitrationGranted) return 0;
  const int mode = m_pSetup->m_etksArbiterMode.GetItemValue();
  const BOOL coreRuns = (m_dwDebugStatus & 2) == 0;
  // Mode 1 limits the reads at all times, mode 2 only while the core runs. A granted arbitration
  // has already lifted the limit above.
  if (!(mode == 1 || (mode == 2 && coreRuns))) return 0;
  const DWORD f = m_pSetup->m_reduceJtagClock.GetItemValue() && coreRuns ? 300 : m_pSetup->m_maxJtagClk.GetItemValue();
  const DWORD period = std::max<DWORD>(1, f ? 1000000 / f : 1);
  const BOOL qlk = m_pSetup->m_useQlk.GetItemValue();
  const DWORD budget = (qlk ? 55000 : 70000) / period;
  // With a clock setting of 10000 the period is 100 and the budget 70000 / 100 = 700, so (700 -
  // 200) / 104 gives 4 reads; over QLK it is (550 - 200) / 218 = 1. The test against 200 keeps the
  // unsigned subtraction from wrapping.
  DWORD n = budget <= 200 ? 0 : (budget - 200) / (qlk ? 218 : 104);
  n = std::min<DWORD>(n, 4);
  // At least one read must be allowed even if it breaks the timing, because a 0 would tell
  // ReadList that there is no limit. The reduced clock of 300 leads here: its budget is just 21.
  if (n == 0) {
    n = 1;
    if (LogLevel(1))
      m_pDiag->WarningPrintf("CCommDevZrQVYPort: ReadMemMulti: Target access exceeds ETK timing restriction !");
  }
  return n;
}

// The counterpart of EtkListLimit for block reads: the conditions are the same, but the result is
// a byte count, again with 0 for no limit.
DWORD CCommDevZrQVYPort::EtkBlockLimit(DWORD address, DWORD size) const {
  if (!m_pSetup || !m_pInfo || !m_pInfo->m_etkConnected.GetItemValue() || m_bArbitrationGranted) return 0;
  const int mode = m_pSetup->m_etksArbiterMode.GetItemValue();
  const BOOL coreRuns = (m_dwDebugStatus & 2) == 0;
  if (!(mode == 1 || (mode == 2 && coreRuns))) return 0;
  const DWORD f = m_pSetup->m_reduceJtagClock.GetItemValue() && coreRuns ? 300 : m_pSetup->m_maxJtagClk.GetItemValue();
  const DWORD period = std::max<DWORD>(1, f ? 1000000 / f : 1);
  // An address or size that is not a multiple of 4 lowers the time budget and raises the fixed
  // cost below.
  const BOOL unaligned = (address % 4) != 0 || (size % 4) != 0;
  DWORD bytes;
  if (m_pSetup->m_useQlk.GetItemValue()) {
    const DWORD h = unaligned ? 45000 : 55000, g = unaligned ? 308 : 254;
    bytes = g < h / period ? ((h / period - g) * 4 / 656) * 4 : 0;
  } else {
    const DWORD h = unaligned ? 60000 : 70000, g = unaligned ? 286 : 243;
    // Aligned with a clock setting of 10000: 700 - 243 = 457, shifted right by 4 gives 28 bytes.
    // The same read unaligned gives 600 - 286 = 314 and so 16 bytes. The comparison with g comes
    // first so that the unsigned difference cannot wrap.
    bytes = g < h / period ? ((h / period - g) >> 4) & ~3U : 0;
  }
  bytes = std::min<DWORD>(bytes, 64);
  // Raised to one word for the same reason as in EtkListLimit: 0 would switch the limit off.
  if (bytes < 4) {
    bytes = 4;
    if (LogLevel(1))
      m_pDiag->WarningPrintf("CCommDevZrQVYPort: ReadBlock: Target access exceeds ETK timing restriction !");
  }
  return bytes;
}

int CCommDevZrQVYPort::ReadList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                                IZEBFlagArray* reporter) {
  if (count == 0) return kMemOk;
  if (!addresses || !values) return kMemFailed;
  // Three limits apply: the addresses must fit the request, the values must fit the reply, and an
  // attached ETK may reduce the number further.
  DWORD perCommand = MaxParam() > 8 ? (MaxParam() - 8) / 4 : 0;
  perCommand = std::min<DWORD>(perCommand, MaxReply() / 4);
  if (const DWORD etk = EtkListLimit()) perCommand = std::min(perCommand, etk);
  if (perCommand == 0) return kMemFailed;
  BOOL partly = FALSE;
  try {
    for (DWORD done = 0; done < count;) {
      const DWORD n = std::min(perCommand, count - done);
      CdBlock p;
      p.Add16(path);
      p.Add16(ProbeWidth(width));
      p.Add16(n);
      p.Add16(0);
      CdBlock addr;
      for (DWORD i = done; i < done + n; ++i) addr.Add32(addresses[i]);
      std::vector<BYTE> reply(4 * n);
      ULONG got = 0;
      const DWORD status = Command(kRead, p, kDefaultTimeout, 4 * n, reply.data(), &got, addr.Data(), addr.Size());
      if (status == kPartly) {
        // Passing done as the first element makes the reporter's flags count through the caller's
        // whole list and not from the start of each command.
        if (ReadErrorMap(n, done, reporter) != kMemOk) return kMemFailed;
        partly = TRUE;
      } else if (status != kOk || got < 4 * n) {
        return kMemFailed;
      }
      const CdReader r(reply.data(), got);
      // After a partial result the remaining values are still usable. A value the reply did not
      // bring is stored as 0, so the flags in the reporter are what tells good from bad.
      for (DWORD i = 0; i < n; ++i) values[done + i] = r.Get32(4 * i);
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
  return partly ? kMemPartly : kMemOk;
}

int CCommDevZrQVYPort::WriteBlock(DWORD path, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray*) {
  if (size == 0) return kMemOk;
  if (!data) return kMemFailed;
  // The 8 bytes are the head built below, and 0xFFFF is the most its 16-bit length field can
  // express.
  const DWORD perCommand = std::min<DWORD>(MaxParam() > 8 ? MaxParam() - 8 : 0, 0xFFFF);
  if (perCommand == 0) return kMemFailed;
  try {
    for (DWORD done = 0; done < size;) {
      const DWORD n = std::min(perCommand, size - done);
      CdBlock p;
      p.Add32(address + done);
      p.Add16(n);
      p.Add16(path);
      // A refused block is not reported, and earlier blocks stay written. The error reporter is
      // not filled for writes.
      if (Command(kWriteBlock, p, kDefaultTimeout, 0, nullptr, nullptr, data + done, n) != kOk) return kMemFailed;
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
  return kMemOk;
}

int CCommDevZrQVYPort::ReadBlock(DWORD path, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter) {
  if (size == 0) return kMemOk;
  if (!buffer) return kMemFailed;
  DWORD perCommand = std::min<DWORD>(MaxReply(), 0xFFFF);
  // The limit is computed once for the whole range. It is a multiple of 4, so pieces of that size
  // keep an aligned start address aligned.
  if (const DWORD etk = EtkBlockLimit(address, size)) perCommand = std::min(perCommand, etk);
  if (perCommand == 0) return kMemFailed;
  BOOL partly = FALSE;
  try {
    for (DWORD done = 0; done < size;) {
      const DWORD n = std::min(perCommand, size - done);
      CdBlock p;
      p.Add32(address + done);
      p.Add16(n);
      p.Add16(path);
      ULONG got = 0;
      const DWORD status = Command(kReadBlock, p, kDefaultTimeout, n, buffer + done, &got);
      if ((status & 0x8000) || got < n) {
        // Both an error status and a short reply lead here, but only kPartly may go on; a short
        // reply with kOk fails the read.
        if (status != kPartly) return kMemFailed;
        // The elements of a block read are bytes, so the flags are byte offsets from the start of
        // the caller's range.
        if (ReadErrorMap(n, done, reporter) != kMemOk) return kMemFailed;
        partly = TRUE;
      }
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
  return partly ? kMemPartly : kMemOk;
}

int CCommDevZrQVYPort::Checksum(DWORD path, DWORD address, DWORD size, DWORD* checksum) {
  // One command covers at most 65535 bytes, and the 16-bit CRCs of two commands cannot be
  // joined into the CRC of the whole range.
  if (size > kMaxChecksumBytes) {
    if (m_pDiag)
      m_pDiag->ReportError(platform::Format("Checksum range of %u bytes exceeds 65535 bytes !", size).c_str(), E_FAIL,
                           nullptr, nullptr, 0);
    return kMemFailed;
  }
  try {
    CdBlock p;
    p.Add32(kChecksumMode);
    p.Add32(address);
    p.Add16(size);
    p.Add16(path);
    BYTE reply[4] = {};
    ULONG got = 0;
    const DWORD status = Command(kChecksum, p, kDefaultTimeout, 4, reply, &got);
    if (status == kOk && got == 4) {
      if (checksum) *checksum = CdReader(reply, 4).Get32(0);
      return kMemOk;
    }
    // An incomplete reply with kOk also ends here; it has no status message, so just the probe's
    // diagnostics are reported.
    ReportProbeError(status);
    return kMemFailed;
  } catch (...) {
    ReportDeviceLost();
    return kMemInDoubt;
  }
}

// ---------------------------------------------------------------- run control

BOOL CCommDevZrQVYPort::RunStateReply(const BYTE* reply, BOOL* resetDetected) {
  // Callers must have checked that all 208 bytes arrived, since the reader is given that size
  // unconditionally.
  const CdReader r(reply, kRunStateBytes);
  if (resetDetected) *resetDetected = FALSE;
  m_dwDebugStatus = r.Get32(RunState::kStatus);
  // Bit 1 of the debug status means halted. The ETK limits test the same bit in the stored status,
  // so it must be updated with each full reply.
  const BOOL running = (m_dwDebugStatus & 2) == 0;
  if (m_pInfo) m_pInfo->m_currentIoinfo.SetItemValue(r.Get32(RunState::kIoinfo));
  // The context is taken over from a halted core only; while it runs, the registers of the last
  // halt are kept.
  if (!running) CopyContext(reply + RunState::kContext);
  const DWORD events = r.Get32(RunState::kEvents);
  // Each snapshot is three words, the start one at offsets 4 to 12 and the stop one at 16 to 24.
  // The event bits say which of them the reply carries, so samples without their bit are left
  // alone.
  if (events & kEvStartSnapshot)
    SetTimerSamples(FALSE, r.Get32(RunState::kStartSnapshot), r.Get32(RunState::kStartSnapshot + 4),
                    r.Get32(RunState::kStartSnapshot + 8));
  if (events & kEvStopSnapshot)
    SetTimerSamples(TRUE, r.Get32(RunState::kStopSnapshot), r.Get32(RunState::kStopSnapshot + 4),
                    r.Get32(RunState::kStopSnapshot + 8));
  if ((events & kEvStreamFailed) && LogLevel(1)) m_pDiag->LevelResourcePrintf(nullptr, 1, IDS_CD_SIMIO_FAILED);
  if ((events & kEvUndetermined) && LogLevel(1)) m_pDiag->LevelResourcePrintf(nullptr, 1, IDS_CD_RUN_STATE_UNKNOWN);
  if (events & kEvReset) {
    if (resetDetected) *resetDetected = TRUE;
    // Stays set until the next Go clears it, so a reset remains visible even if the caller passed
    // no pointer for it.
    if (m_pInfo) m_pInfo->m_resetDetected.SetItemValue(TRUE);
    if (LogLevel(1)) m_pDiag->LevelResourcePrintf(nullptr, 1, IDS_CD_UNEXPECTED_RESET);
  }
  return running;
}

BOOL CCommDevZrQVYPort::Go(DWORD start, DWORD initialWait, BOOL singleStep, int stepTrigger, DWORD pravConfig,
                           BOOL maskInterrupts, BOOL* running) {
  if (running) *running = FALSE;
  if (!m_pSetup || !m_pInfo) return FALSE;
  const CSetup& s = *m_pSetup;
  m_pInfo->m_resetDetected.SetItemValue(FALSE);
  // With an arbiter mode but no grant the probe must not wait for an early halt, so the wait is
  // dropped; the timeout below shrinks with it.
  if (s.m_etksArbiterMode.GetItemValue() && !m_bArbitrationGranted) initialWait = 0;
  DWORD flags = kSfAlways;
  if (m_bLevel2Trace) flags |= kSfRunOption;
  if (s.m_reduceJtagClock.GetItemValue()) flags |= kSfReduceJtagClock;
  if (m_bAllowHaltAfterReset) flags |= kSfAllowHaltAfterReset;
  if (s.m_haltAfterReset.GetItemValue()) flags |= kSfHaltAfterReset;
  if (singleStep) flags |= kSfSingleStep;
  // Masking interrupts applies to single steps alone; for a normal start the argument has no
  // effect.
  if (singleStep && maskInterrupts) flags |= kSfMaskInterrupts;
  BOOL streams = FALSE;
  // 0xFFFFFFFF marks an unused stream slot. All four slots are sent below anyway, so their
  // positions stay fixed.
  for (int i = 0; i < 4; ++i) streams = streams || m_dwSimio[i] != 0xFFFFFFFF;
  if (streams) flags |= kSfStreams;
  // The option alone is not enough: an empty list was never sent to the probe by Connect or
  // ApplySetup, so its execution must not be requested.
  if (s.m_execOnHaltCmds.GetItemValue() && m_pSetup->m_onHaltScript.List().GetSize() > 0) flags |= kSfOnHaltCmds;
  if (s.m_execOnStartCmds.GetItemValue() && m_pSetup->m_onStartScript.List().GetSize() > 0) flags |= kSfOnStartCmds;
  if (m_bTtfEnabled) flags |= kSfTtf;
  if (m_bTimeMeasurement) flags |= kSfTimeMeasurement;
  if (s.m_ivIcacheOnHalt.GetItemValue()) flags |= kSfIvIcacheOnHalt;
  if (s.m_ivPlbOnHalt.GetItemValue()) flags |= kSfIvPlbOnHalt;
  if (s.m_useOstateStable.GetItemValue()) flags |= kSfOstateStable;
  CdBlock b(kStartBlockBytes);
  b.Put32(Start::kAddress, start);
  m_dwLastStartAddress = start;
  b.Put32(Start::kFlags, flags);
  for (int i = 0; i < 4; ++i) b.Put32(Start::kStreams + 4 * i, m_dwSimio[i]);
  if (m_bTtfEnabled) b.Put32(Start::kTtf, m_dwTtfAddress);
  b.Put32(Start::kTimerWord, m_dwTimerWord);
  b.Put16(Start::kStepTrigger, static_cast<DWORD>(stepTrigger));
  b.Put16(Start::kPravConfig, pravConfig);
  b.Put16(Start::kInitialWait, initialWait);
  b.Put16(Start::kIoinfoHaltMask, s.m_useIoinfoHalt.GetItemValue() ? m_pInfo->m_ioinfoHaltMask.GetItemValue() : 0);
  try {
    BYTE reply[kRunStateBytes] = {};
    ULONG got = 0;
    // The wait runs inside the probe, so the timeout has to include it; the mask matches the 16
    // bits that fit the block.
    const DWORD status = Command(kGo, b, (initialWait & 0xFFFF) + 5000, kRunStateBytes, reply, &got);
    // The core was still running when the wait ended. No full run state is evaluated here, just
    // the IOINFO value is taken.
    if (status == kRunning) {
      if (running) *running = TRUE;
      m_pInfo->m_currentIoinfo.SetItemValue(CdReader(reply, got).Get32(RunState::kIoinfo));
      return TRUE;
    }
    if (status == kOk && got == kRunStateBytes) {
      // The core may already have halted again, for example after a single step; *running then
      // becomes FALSE and the new context is in place.
      const BOOL runs = RunStateReply(reply, nullptr);
      if (running) *running = runs;
      return TRUE;
    }
    ReportProbeError(status);
    return FALSE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::GetRunState(BOOL repeat, DWORD option, BOOL* running, BOOL* unsettled, BOOL* resetDetected) {
  if (running) *running = FALSE;
  if (unsettled) *unsettled = FALSE;
  if (resetDetected) *resetDetected = FALSE;
  DWORD flags = 0;
  if (repeat) flags |= 0x1;
  if (m_pSetup && m_pSetup->m_useOstateStable.GetItemValue()) flags |= 0x4;
  // One flag covers all four slots; a single slot in use sets it.
  for (int i = 0; i < 4; ++i)
    if (m_dwSimio[i] != 0xFFFFFFFF) flags |= 0x2;
  if (option) flags |= 0x8;
  CdBlock p;
  p.Add32(flags);
  for (int i = 0; i < 4; ++i) p.Add32(m_dwSimio[i]);
  try {
    BYTE reply[kRunStateBytes] = {};
    ULONG got = 0;
    const DWORD status = Command(kGetRunState, p, kDefaultTimeout, kRunStateBytes, reply, &got);
    // Reported as running and unsettled: the stored debug status, context and timer samples are
    // not renewed by this call.
    if (status == kRunning) {
      if (running) *running = TRUE;
      if (unsettled) *unsettled = TRUE;
      if (m_pInfo) m_pInfo->m_currentIoinfo.SetItemValue(CdReader(reply, got).Get32(RunState::kIoinfo));
      return TRUE;
    }
    if (status == kOk && got == kRunStateBytes) {
      const BOOL runs = RunStateReply(reply, resetDetected);
      if (running) *running = runs;
      return TRUE;
    }
    ReportProbeError(status);
    return FALSE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::Break(int stepTrigger) {
  CdBlock p;
  // Bit 0 says that a trigger number follows: trigger 3 sends the words 3 and 3, while a negative
  // one sends 2 and 0.
  p.Add16((stepTrigger >= 0 ? 1 : 0) | 2);
  p.Add16(stepTrigger >= 0 ? static_cast<DWORD>(stepTrigger) : 0);
  try {
    BYTE reply[kRunStateBytes] = {};
    ULONG got = 0;
    DWORD status = Command(kBreak, p, kDefaultTimeout, kRunStateBytes, reply, &got);
    // Any status except kCantBreak is treated as kOk, because the run state in the reply decides.
    // A reply that is not complete still fails below, with just the diagnostics reported.
    if (status != kCantBreak) status = kOk;
    if (status == kOk && got == kRunStateBytes) {
      // The break counts as successful only if the core is really halted afterwards.
      if (RunStateReply(reply, nullptr)) return ResourceError(IDS_CD_BREAK_FAILED);
      return TRUE;
    }
    ReportProbeError(status);
    return FALSE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

// ---------------------------------------------------------------- the rest

BOOL CCommDevZrQVYPort::ApplySuspend(DWORD path, CoSuspendCfg* config) {
  // No configuration means nothing to do and is a success, as is one in which no item qualifies.
  if (!config) return TRUE;
  std::vector<std::pair<DWORD, DWORD>> entries;
  for (int i = 0; i < config->GetItemCount(); ++i) {
    CoSuspendItem* item = config->GetItem(i);
    // Locked items and items with a negative handling are left as they are on the target; they are
    // not sent at all.
    if (!item || item->IsLocked() || item->GetHandling() < 0) continue;
    // A handling of 0 writes 0, any other writes the default suspend mode of the info object.
    entries.emplace_back(item->GetAddress(),
                         item->GetHandling() != 0 && m_pInfo ? m_pInfo->m_defSuspMode.GetItemValue() : 0);
  }
  if (entries.empty()) return TRUE;
  const DWORD perCommand = MaxParam() > 16 ? (MaxParam() - 16) / 12 : 0;
  if (perCommand == 0) {
    // Sets the error code without reporting a message; FALSE alone would not tell the caller the
    // reason.
    if (m_pDiag) m_pDiag->SetLastErrorCode(E_OUTOFMEMORY);
    return FALSE;
  }
  try {
    for (size_t done = 0; done < entries.size();) {
      const size_t n = std::min<size_t>(perCommand, entries.size() - done);
      CdBlock p;
      p.Add16(static_cast<DWORD>(n));
      p.Add16(path);
      for (size_t i = done; i < done + n; ++i) {
        p.Add32(entries[i].first);
        p.Add32(entries[i].second);
        p.Add32(0);
      }
      const DWORD status = Command(kApplySuspend, p);
      // This status fails quietly, without a message or a diagnostic query; every other refusal is
      // reported.
      if (status == kTargetFailed) return FALSE;
      if (status != kOk) {
        ReportProbeError(status);
        return FALSE;
      }
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

BOOL CCommDevZrQVYPort::SetDcacheRanges(void* handler) {
  // The cast is unchecked, so the caller must pass a CoDcacheHandler behind the void pointer. Null
  // means there are no ranges to set.
  auto* ranges = static_cast<CoDcacheHandler*>(handler);
  if (!ranges) return TRUE;
  const DWORD perCommand = MaxParam() > 16 ? (MaxParam() - 16) / 8 : 0;
  if (perCommand == 0) {
    if (m_pDiag) m_pDiag->SetLastErrorCode(E_OUTOFMEMORY);
    return FALSE;
  }
  const size_t count = ranges->GetEntryCount();
  try {
    // An empty handler sends no command and returns TRUE, so ranges set earlier are not cleared by
    // it.
    for (size_t done = 0; done < count;) {
      const size_t n = std::min<size_t>(perCommand, count - done);
      CdBlock p;
      p.Add32(0xC0000000);
      p.Add16(0);
      p.Add16(static_cast<DWORD>(n));
      for (size_t i = done; i < done + n; ++i) {
        const CoDcacheHandler::Entry* entry = ranges->GetEntry(i);
        p.Add32(entry ? entry->first : 0);
        p.Add32(entry ? entry->second : 0);
      }
      BYTE reply[4] = {};
      if (ExactCommand(kSetDcacheRanges, p, 4, reply) != kOk) return FALSE;
      done += n;
    }
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
  return TRUE;
}

// Exchanges both records with the probe in place: 136 + 36 = 172 bytes go out and the same number
// come back. They are overwritten only after a complete reply, so a failure leaves them unchanged.
BOOL CCommDevZrQVYPort::TransferRecords(BYTE* record136, BYTE* record36) {
  if (!record136 || !record36) return FALSE;
  try {
    CdBlock p;
    p.AddBytes(record136, 136);
    p.AddBytes(record36, 36);
    BYTE reply[kTransferRecordBytes] = {};
    if (ExactCommand(kTransferRecords, p, kTransferRecordBytes, reply) != kOk) return FALSE;
    std::memcpy(record136, reply, 136);
    std::memcpy(record36, reply + 136, 36);
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::RequestArbitration(BOOL request, BOOL* granted) {
  if (granted) *granted = FALSE;
  try {
    CdBlock p;
    // Bit 1 marks a change and bit 0 the wanted state: 3 requests the arbitration and 2 releases
    // it. GetArbitration sends 0 and just queries.
    p.Add16((request ? 1 : 0) | 2);
    BYTE reply[2] = {};
    if (Command(kArbitration, p, kDefaultTimeout, 2, reply) != kOk) return FALSE;
    // The stored grant switches off the ETK read limits and lets Go keep its initial wait. TRUE
    // from this method means that the probe answered; *granted tells whether access was given.
    m_bArbitrationGranted = CdReader(reply, 2).Get16(0) == 1;
    if (granted) *granted = m_bArbitrationGranted;
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::GetArbitration(BOOL* granted) {
  if (granted) *granted = FALSE;
  try {
    CdBlock p;
    p.Add16(0);
    BYTE reply[2] = {};
    if (Command(kArbitration, p, kDefaultTimeout, 2, reply) != kOk) return FALSE;
    // A query also renews the stored grant, so a grant that was withdrawn meanwhile brings the ETK
    // limits back.
    m_bArbitrationGranted = CdReader(reply, 2).Get16(0) == 1;
    if (granted) *granted = m_bArbitrationGranted;
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

BOOL CCommDevZrQVYPort::EmemCtrl(DWORD view, BOOL enable, BOOL setZero, DWORD offset, DWORD size) {
  try {
    CdBlock p;
    // The view is reduced to bit 0, and each action has its own bit: view 1 with enable and
    // without zeroing sends 0x1001.
    p.Add32((view ? 1 : 0) | (enable ? 0x1000 : 0) | (setZero ? 0x2000 : 0));
    p.Add32(offset);
    p.Add32(size);
    BYTE reply[8] = {};
    if (Command(kEmemCtrl, p, kDefaultTimeout, 8, reply) != kOk) return FALSE;
    const CdReader r(reply, 8);
    // The two words use the bits of the request, one for actions that succeeded and one for those
    // that failed; an action in neither was not carried out and is not logged. A failed action
    // shows up in the log only, the method still returns TRUE.
    const DWORD ok = r.Get32(0), failed = r.Get32(4);
    if (LogLevel(75)) {
      m_pDiag->Printf("EmemCtrl results ...\n");
      if ((ok | failed) & 0x1000) m_pDiag->Printf("%s", (ok & 0x1000) ? "  ENABLE ok\n" : "  ENABLE failed\n");
      if ((ok | failed) & 0x2000) m_pDiag->Printf("%s", (ok & 0x2000) ? "  SETZERO ok\n" : "  SETZERO failed\n");
    }
    return TRUE;
  } catch (...) {
    ReportDeviceLost();
    return FALSE;
  }
}

void CCommDevZrQVYPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD) {
  WriteJtagTargetInfo(file);
  // From here on just stored values are printed and no command is sent, so the dump also works
  // after the device was lost.
  try {
    auto put = [&file](const std::string& text) { file.WriteString(text.c_str()); };
    put(platform::Format("\nComponent Version: %d.%d.%d.%d\n", 0, 6, 11, 4413));
    put("\nCommunication device:\n");
    put(platform::Format("  Type/Revision:  %s\n", m_strDevice.c_str()));
    put(platform::Format("  Serial Number:  %d\n", static_cast<int>(m_dwSerialNumber)));
    put(platform::Format("  Firmware:       %s\n", m_strFirmware.c_str()));
    put("\nCommunication protocol handler:\n");
    put(platform::Format("  LastCmd:      0x%04X\n", m_dwLastCmd));
    put(platform::Format("  LastResult:   0x%04X\n", m_dwLastResult));
    put(platform::Format("  ExpBytes:     %d (0x%04X)\n", static_cast<int>(m_dwExpBytes), m_dwExpBytes));
    put(platform::Format("  RetBytes:     %d (0x%04X)\n", static_cast<int>(m_dwRetBytes), m_dwRetBytes));
    put(platform::Format("  LastTimeout:  %d\n", static_cast<int>(m_dwLastTimeout)));
    put("\nProtocol diagnostic output:\n");
    // Without a valid block the dump ends here, so any output added later for all cases has to go
    // above this test.
    if (!m_bDiagValid) {
      put("  Diagnostic output invalid !\n");
      return;
    }
    const ProbeDiag& d = m_diagBlock;
    put(platform::Format("  LastAddr:               0x%08X\n", d.lastAddr));
    put(platform::Format("  IOINFO:                 0x%08X\n", d.ioinfo));
    put(platform::Format("  LastQvyError:           0x%04X\n", d.lastQvyError));
    put(platform::Format("  LastSupervisorQvyError: 0x%04X\n", d.lastSupervisorQvyError));
    put(platform::Format("  QvyErrorLine:           %d\n", static_cast<int>(d.qvyErrorLine)));
    put(platform::Format("  ProtErrorLine:          %d\n", static_cast<int>(d.protErrorLine)));
    put(platform::Format("  AddInfo4:               %d (0x%08X)\n", static_cast<int>(d.addInfo4), d.addInfo4));
    put(platform::Format("  AddInfo5:               %d (0x%08X)\n", static_cast<int>(d.addInfo5), d.addInfo5));
  } catch (...) {
    // the dump ends here
  }
}
