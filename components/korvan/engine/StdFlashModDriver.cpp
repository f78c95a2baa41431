// The driver protocol of the standard flash module: download, start and stop of the driver, the
// exchanges (waiting, polled, monitor mode with data) and the commands.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/ProtPassword.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cut to whole milliseconds, so 9.9 ms counts as 9. The steady clock keeps a change of the system
// time from ending or prolonging a time-out.
ULONG ElapsedMs(Clock::time_point since) {
  return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

void SleepPoll() { std::this_thread::sleep_for(std::chrono::milliseconds(CStdFlashMod::kPollInterval)); }

// Internal errors of the protection commands.
constexpr DWORD kChipProtNotSet = 0x02000008;
constexpr DWORD kSectorProtNotSet = 0x02000009;
constexpr DWORD kSectorProtNotRemoved = 0x02000006;

// In milliseconds. These three are fixed here and do not come from m_timeouts, so the settings of
// the nine named time-outs leave checksum, empty test and monitor-mode reads unaffected.
constexpr ULONG kCrcTimeout = 5000;
constexpr ULONG kEmptyTimeout = 5000;
constexpr ULONG kMonitorReadTimeout = 10000;

}  // namespace

// ---- memory through the flash interface ----

BOOL CStdFlashMod::IntfRead(ULONG address, ULONG length, BYTE* buffer) {
  // Only CZEBException becomes FALSE. Callers such as DownloadDriver run outside StartDriver's try
  // blocks and count on getting a plain FALSE here.
  try {
    return m_flashIntf->ReadMemory(CFlashIntf::kModuleAccess, address, length, buffer, 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CStdFlashMod::IntfWrite(ULONG address, ULONG length, const BYTE* data) {
  try {
    return m_flashIntf->WriteMemory(CFlashIntf::kModuleAccess, address, length, data);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Logs only the eight parameter words, so data sent or read along with an exchange stay out of the
// trace. ms is the allowed time before the exchange and the time taken after it.
void CStdFlashMod::TraceBlock(const FlashDrvParamBlock& b, bool before, ULONG ms) {
  Log(kLevelSetup, 2, "%s: %04X,%04X,%04X,%04X,%04X,%04X,%04X,%04X, %s: %u ms", before ? "ExecMonExt" : "MonExtResult",
      b.w[0], b.w[1], b.w[2], b.w[3], b.w[4], b.w[5], b.w[6], b.w[7], before ? "Timeout" : "Time", ms);
}

std::string CStdFlashMod::GetDrvResultText(USHORT result) {
  // The built-in table comes first, so the device entry is asked only for codes the table does not
  // know.
  if (const char* text = FlashDrv::ResultText(result)) return text;
  std::string text;
  try {
    // Code 0x1A asks for "Message_001A". A look-up that throws is treated like a missing entry, so
    // naming an error cannot raise a second one.
    if (m_memDev.IsValid()) m_memDev.QueryStringEntry(platform::Format("Message_%04X", result).c_str(), text);
  } catch (const CZEBException&) {
    text.clear();
  }
  return text.empty() ? platform::Format("Unknown driver return code %04X", result) : text;
}

// The command is passed separately because an answer overwrites the whole block, word 0 included.
// A caller must keep the command code from before the exchange to name it in the report.
BOOL CStdFlashMod::CheckDrvResult(USHORT command, const FlashDrvParamBlock& block) {
  const USHORT result = block.w[7];
  if (result == DRV_OK) return TRUE;
  // The can't-program text is built from the whole answer block and the bus mode; the other codes
  // need only the result word.
  const std::string text =
      result == DRV_ERR_CANT_PROGRAM ? FlashDrv::CantProgramText(block, m_extMode) : GetDrvResultText(result);
  ReportError(KE_DRIVER_ERROR, E_FAIL, FlashDrv::CommandName(command).c_str(), text.c_str());
  return FALSE;
}

// ---- download ----

BOOL CStdFlashMod::DownloadDriver(SectionList::CSectionList& image, ULONG& drvStart, BOOL backupRam, BOOL verify) {
  // The backup starts out valid and loses that mark at the first section that cannot be read or
  // stored. A failed backup does not stop the download: StartDriver warns about it and StopDriver
  // then leaves the RAM as it is.
  if (backupRam) {
    m_bakDrvRamValid = TRUE;
    m_backupRam.RemoveSections(FALSE);
  }
  const SectionList::CSection* first = image.GetSectionByIndex(0);
  if (!first) return FALSE;
  // drvStart is a reference. An unset start becomes the address the image was built for, and
  // StartDriver passes m_drvStart, so the later exchanges start the driver at that address.
  if (drvStart == kNotSet) drvStart = first->GetStartAddr();
  // All sections move by the same distance, which keeps their layout. With a first section at
  // 0x1000 and a start of 0x20000000 the shift is 0x1FFFF000, and a section at 0x1800 lands at
  // 0x20000800. Signed 64-bit arithmetic allows a move downwards as well.
  const int64_t shift = int64_t{drvStart} - int64_t{first->GetStartAddr()};
  for (ULONG i = 0; i < image.GetSectionCount(); ++i) {
    SectionList::CSection* section = image.GetSectionByIndex(i);
    const ULONG size = section->GetSize();
    const int64_t at = int64_t{section->GetStartAddr()} + shift;
    // A shift that would move a section across either end of the address space is refused.
    if (at < 0 || at + size > int64_t{0x100000000}) {
      ReportError(KE_INVALID_DRIVER_START);
      return FALSE;
    }
    const ULONG address = static_cast<ULONG>(at);
    const BYTE* data = section->GetBuffer(0, FALSE);
    if (!data) return FALSE;
    // Must come before the write below, which destroys the old contents. The backup is stored
    // under the moved address, so RestoreDriverRam needs no shift.
    if (backupRam) {
      std::vector<BYTE> saved(size);
      if (!IntfRead(address, size, saved.data()) ||
          m_backupRam.AddSection(address, size, saved.data(), SectionList::ADD_SEPARATE) != SectionList::ERR_NONE)
        m_bakDrvRamValid = FALSE;
    }
    Log(100, 2, "Download driver section 0x%08X-0x%08X", address, address + size - 1);
    // A failure here or in the check below leaves the sections already written on the target.
    if (!IntfWrite(address, size, data)) return FALSE;
    if (verify) {
      std::vector<BYTE> back(size);
      if (!IntfRead(address, size, back.data()) || std::memcmp(back.data(), data, size) != 0) {
        Log(kLevelResults, 0, "Driver section 0x%08X-0x%08X invalid on target", address, address + size - 1);
        return FALSE;
      }
    }
  }
  return TRUE;
}

// ---- exchanges ----

BOOL CStdFlashMod::ExecDrvCmdWait(ULONG start, ULONG count, BYTE* buffer, ULONG timeout) {
  // Monitor mode loads the extension once, at the first exchange after a driver start. StopDriver
  // and the failure path of StartDriver clear the flag, so the next start loads it again.
  if (m_monExtMonitorMode && !m_monitorPrepared) {
    m_flashIntf->LoadMonitorExtension(start);
    m_monitorPrepared = TRUE;
  }
  return m_flashIntf->ExecuteMonitorExtension(start, count, buffer, timeout, 0);
}

BOOL CStdFlashMod::ExecDrvCmdWaitBlock(FlashDrvParamBlock& block, ULONG timeout, BOOL reportFailure) {
  TraceBlock(block, true, timeout);
  const Clock::time_point sent = Clock::now();
  // The exchange works on a copy, so on a failure the caller's block still holds the command it
  // sent.
  BYTE buffer[FlashDrvParamBlock::kSize];
  block.ToBytes(buffer);
  BOOL finished = FALSE;
  try {
    finished = ExecDrvCmdWait(m_drvStart, FlashDrvParamBlock::kSize, buffer, timeout);
  } catch (const CZEBException&) {
    finished = FALSE;
  }
  if (!finished) {
    if (reportFailure) ReportError(KE_DRIVER_EXEC_FAILED);
    return FALSE;
  }
  block.FromBytes(buffer);
  TraceBlock(block, false, ElapsedMs(sent));
  return TRUE;
}

BOOL CStdFlashMod::ClassicPollFromEnvironment() {
  const char* classic = std::getenv("KRV_DRIVER_CMD_CLASSIC");
  // Only the exact value "1" selects the fixed polling. It is read when the module is constructed,
  // so a later change of the environment does not reach an existing module.
  return classic && std::strcmp(classic, "1") == 0;
}

// A time-out of 0 shows the job as done rather than dividing by it.
BOOL CStdFlashMod::PollTimedOut(ULONG elapsed, ULONG timeout, BOOL reportProgress, BOOL timeoutIsDone, LONG& shown,
                                LONG& ended) {
  if (reportProgress) {
    // The product is formed in 64 bits because elapsed * 100 passes 32 bits after about 43 million
    // ms. 1500 ms of 6000 shows 25, and a late poll stays at 100.
    const LONG percent = timeout ? static_cast<LONG>(std::min<uint64_t>(100, uint64_t{elapsed} * 100 / timeout)) : 100;
    // Fires only on a change. The callers start shown at -1, so a first value of 0 percent is
    // passed on too.
    if (percent != shown) FireProgress(shown = percent);
  }
  if (elapsed < timeout) return FALSE;
  if (timeoutIsDone) {
    ended = FlashJobDone;
  } else {
    ReportError(KE_DRIVER_TIMEOUT, E_FAIL, static_cast<int>(elapsed));
    ended = FlashJobFailed;
  }
  return TRUE;
}

// The start alone (the module polls itself); the first poll when the command's expected time has
// passed, then polls with gaps growing from 250 us to kPollInterval (a command never seen before:
// at once, then every kPollInterval). A cancel is seen within kPollInterval whatever the wait.
LONG CStdFlashMod::ExecDrvCmdPolled(FlashDrvParamBlock& block, ULONG timeout, BOOL reportProgress,
                                    BOOL timeoutIsDone) {
  if (m_classicPoll) return ExecDrvCmdPolledClassic(block, timeout, reportProgress, timeoutIsDone);
  using std::chrono::microseconds;
  TraceBlock(block, true, timeout);
  const Clock::time_point start = Clock::now();
  const USHORT command = block.w[0];
  // Program time grows with the burst count in word 4, so its expectation is kept per burst: 100
  // us learned and 8 bursts to write give a first poll at 800 us. The max avoids a division by 0
  // below. It is read now because the answer overwrites word 4.
  const double units = command == DRV_PROGRAM ? std::max<double>(1, block.w[4]) : 1;
  // An unseen command is entered with 0, which means nothing is known yet. References into a
  // std::map stay valid when other entries are added, so this one can be held through the loop.
  double& expected = m_expectedUs[command];
  BYTE buffer[FlashDrvParamBlock::kSize];
  block.ToBytes(buffer);
  try {
    // A time-out of 0 only starts the command, and TRUE means it has already finished. That path
    // learns nothing, so the expectation stays as it was.
    if (ExecDrvCmdWait(m_drvStart, FlashDrvParamBlock::kSize, buffer, 0)) {
      if (IsCancelled()) return FlashJobCancelled;
    } else {
      const Clock::time_point deadline = start + std::chrono::milliseconds(timeout);
      // Capped at the deadline, so an expectation longer than the time-out cannot delay the last
      // poll beyond it.
      Clock::time_point next = std::min(start + microseconds(static_cast<int64_t>(expected * units)), deadline);
      // With a known time the gaps run 250 us, 500 us, 1 ms, 2 ms, 4 ms, 8 ms and then 10 ms,
      // finding a slightly late answer quickly. Without one they are 10 ms from the start.
      microseconds gap = expected > 0 ? microseconds(250) : std::chrono::milliseconds(kPollInterval);
      Clock::time_point running = start;  // when a poll last found it running
      int polls = 0;
      LONG shown = -1;
      for (;;) {
        if (IsCancelled()) {
          Log(100, 2, "FlashDrv cancelled");
          return FlashJobCancelled;
        }
        const Clock::time_point now = Clock::now();
        if (now < next) {
          // Sleeps at most one poll interval and goes round again, so the cancel check above also
          // runs during a long expected wait.
          std::this_thread::sleep_for(std::min<Clock::duration>(next - now, std::chrono::milliseconds(kPollInterval)));
          continue;
        }
        ULONG answered = 0;
        ++polls;
        if (m_flashIntf->ExchangeMonitorData(FlashDrvParamBlock::kSize, buffer, 0, &answered)) {
          // Learns the time this command takes: answered at the first poll, the next one is asked
          // a very little earlier (a miss costs polls, a late poll only the time it is late); else
          // the next waits a little longer than this one took, or until it was last seen running
          // when the polls were far apart (it is then found with short gaps).
          const Clock::time_point answeredAt = Clock::now();
          const auto us = [&](Clock::time_point t) {
            return static_cast<double>(std::chrono::duration_cast<microseconds>(t - start).count()) / units;
          };
          // The 2 us are spread over the bursts. At 100 us per burst and 8 bursts the next
          // expectation is 99.75 us, so the first poll comes 2 us earlier in total. Repeated
          // first-poll hits thus creep towards the real time, never below 0.
          if (polls == 1 && expected > 0)
            expected = std::max(0.0, expected - 2 / units);
          else
            expected = answeredAt - running <= std::chrono::milliseconds(1) ? us(answeredAt) * 1.02 : us(running);
          break;
        }
        LONG ended = FlashJobDone;
        // Asked only after a poll that found no answer, so an answer that is there at the deadline
        // still counts.
        if (PollTimedOut(ElapsedMs(start), timeout, reportProgress, timeoutIsDone, shown, ended)) {
          if (ended != FlashJobDone) return ended;
          break;
        }
        running = Clock::now();
        // The cap puts a last poll at the deadline even when the gap would reach past it.
        next = std::min(running + gap, deadline);
        gap = std::min<microseconds>(gap * 2, std::chrono::milliseconds(kPollInterval));
      }
    }
  } catch (const CZEBException&) {
    return Fail(KE_DRIVER_EXEC_FAILED);
  }
  block.FromBytes(buffer);
  TraceBlock(block, false, ElapsedMs(start));
  return FlashJobDone;
}

// Neither reads nor updates m_expectedUs. Each answer is therefore noticed up to one poll interval
// late, plus the time of the exchange itself.
LONG CStdFlashMod::ExecDrvCmdPolledClassic(FlashDrvParamBlock& block, ULONG timeout, BOOL reportProgress,
                                           BOOL timeoutIsDone) {
  TraceBlock(block, true, timeout);
  const Clock::time_point start = Clock::now();
  BYTE buffer[FlashDrvParamBlock::kSize];
  block.ToBytes(buffer);
  try {
    if (ExecDrvCmdWait(m_drvStart, FlashDrvParamBlock::kSize, buffer, kPollInterval)) {
      // A cancel wins over an answer that has already arrived; the answer is dropped and block
      // keeps the command.
      if (IsCancelled()) return FlashJobCancelled;
    } else {
      LONG shown = -1;
      for (;;) {
        if (IsCancelled()) {
          Log(100, 2, "FlashDrv cancelled");
          return FlashJobCancelled;
        }
        SleepPoll();
        ULONG answered = 0;
        if (m_flashIntf->ExchangeMonitorData(FlashDrvParamBlock::kSize, buffer, 0, &answered)) break;
        LONG ended = FlashJobDone;
        if (PollTimedOut(ElapsedMs(start), timeout, reportProgress, timeoutIsDone, shown, ended)) {
          if (ended != FlashJobDone) return ended;
          break;
        }
      }
    }
  } catch (const CZEBException&) {
    return Fail(KE_DRIVER_EXEC_FAILED);
  }
  block.FromBytes(buffer);
  TraceBlock(block, false, ElapsedMs(start));
  return FlashJobDone;
}

LONG CStdFlashMod::ExecDrvCmdSendData(FlashDrvParamBlock& block, const BYTE* data, ULONG length, ULONG timeout) {
  // Refused rather than cut short, because the block already tells the driver how much data to
  // expect. GetMaxBursts and VerifyBlockByDriver size their pieces by the same limit.
  if (length > MonitorDataLimit()) return Fail(KE_DRIVER_EXEC_FAILED);
  // Zeroed because an exchange of fixed size also sends the bytes behind the data.
  BYTE buffer[kMonitorBuffer] = {};
  block.ToBytes(buffer);
  if (length) std::memcpy(buffer + FlashDrvParamBlock::kSize, data, length);
  TraceBlock(block, true, timeout);
  // Without exact exchanges the size is the same for any length: 16 bytes for the eight words plus
  // kMonitorDataShort, 1024, make 1040. With them, 512 bytes of data are sent as 528.
  const ULONG size = HasExactExchange() ? FlashDrvParamBlock::kSize + length : 1040;
  const Clock::time_point start = Clock::now();
  try {
    if (ExecDrvCmdWait(m_drvStart, size, buffer, 0)) {
      if (IsCancelled()) return FlashJobCancelled;
    } else {
      for (;;) {
        if (IsCancelled()) {
          Log(100, 2, "FlashDrv cancelled");
          return FlashJobCancelled;
        }
        ULONG answered = 0;
        // Only the parameter block comes back, so the data part of the buffer is not read again.
        if (m_flashIntf->ExchangeMonitorData(FlashDrvParamBlock::kSize, buffer, 0, &answered)) break;
        const ULONG elapsed = ElapsedMs(start);
        SleepPoll();
        if (elapsed >= timeout) {
          ReportError(KE_DRIVER_TIMEOUT, E_FAIL, static_cast<int>(elapsed));
          return FlashJobFailed;
        }
      }
    }
  } catch (const CZEBException&) {
    return Fail(KE_DRIVER_EXEC_FAILED);
  }
  block.FromBytes(buffer);
  TraceBlock(block, false, ElapsedMs(start));
  return FlashJobDone;
}

// The answer arrives with the data first and the block behind them, the reverse of
// ExecDrvCmdSendData. Data and block reach the caller only after a complete answer.
LONG CStdFlashMod::ExecDrvCmdReadData(FlashDrvParamBlock& block, BYTE* data, ULONG length, ULONG timeout) {
  if (length > kMonitorData) return Fail(KE_DRIVER_EXEC_FAILED);
  BYTE buffer[kMonitorBuffer] = {};
  block.ToBytes(buffer);
  TraceBlock(block, true, timeout);
  const Clock::time_point start = Clock::now();
  const ULONG wanted = FlashDrvParamBlock::kSize + length;
  try {
    // The result is ignored on purpose: this exchange has the size of the block alone and cannot
    // carry the data. They are fetched by the polls below, which ask for data and block together.
    ExecDrvCmdWait(m_drvStart, FlashDrvParamBlock::kSize, buffer, 0);
    for (;;) {
      if (IsCancelled()) {
        Log(100, 2, "FlashDrv cancelled");
        return FlashJobCancelled;
      }
      SleepPoll();
      // Cleared before every poll, so nothing of the command or of an earlier poll can pass for
      // read data.
      std::memset(buffer, 0, sizeof buffer);
      ULONG answered = 0;
      if (m_flashIntf->ExchangeMonitorData(wanted, buffer, 0, &answered)) {
        // A read-back of another size than asked holds no usable data.
        if (answered != wanted) return Fail(KE_DRIVER_EXEC_FAILED);
        break;
      }
      const ULONG elapsed = ElapsedMs(start);
      if (elapsed >= timeout) {
        ReportError(KE_DRIVER_TIMEOUT, E_FAIL, static_cast<int>(elapsed));
        return FlashJobFailed;
      }
    }
  } catch (const CZEBException&) {
    return Fail(KE_DRIVER_EXEC_FAILED);
  }
  if (length) std::memcpy(data, buffer, length);
  // For 512 bytes read the exchange is 528 long and the block starts at offset 512.
  block.FromBytes(buffer + length);
  TraceBlock(block, false, ElapsedMs(start));
  return FlashJobDone;
}

// ---- the transfer buffer ----

BOOL CStdFlashMod::TestTransferBuffer() {
  // An unset size is 0xFFFFFFFF and would otherwise ask for vectors of nearly 4 GB.
  if (m_trBufSize == 0 || m_trBufSize == kNotSet) return FALSE;
  std::vector<BYTE> pattern(m_trBufSize);
  // Adding the page number makes neighbouring 256-byte pages differ: offset 0x005 holds 0x05 and
  // offset 0x105 holds 0x06. A plain counter would look right even if address bit 8 had no effect.
  for (ULONG i = 0; i < m_trBufSize; ++i) pattern[i] = static_cast<BYTE>((i >> 8) + i);
  if (!IntfWrite(m_trBufStart, m_trBufSize, pattern.data())) return ReportError(KE_WRITE_TRBUF_FAILED), FALSE;
  std::vector<BYTE> back(m_trBufSize, 0);
  if (!IntfRead(m_trBufStart, m_trBufSize, back.data())) return ReportError(KE_READ_BACK_TRBUF_FAILED), FALSE;
  if (back != pattern) return ReportError(KE_INVALID_TRBUF_CONTENTS), FALSE;
  return TRUE;
}

// The length is not compared with m_trBufSize here, so that is up to the caller: ProgramBlock
// checks it first and VerifyBlockByDriver cuts its pieces to fit.
BOOL CStdFlashMod::WriteTransferBuffer(ULONG length, const BYTE* data, BOOL verify) {
  if (!IntfWrite(m_trBufStart, length, data)) return ReportError(KE_WRITE_TRBUF_FAILED), FALSE;
  if (!verify) return TRUE;
  std::vector<BYTE> back(length, 0);
  if (!IntfRead(m_trBufStart, length, back.data())) return ReportError(KE_READ_BACK_TRBUF_FAILED), FALSE;
  if (std::memcmp(back.data(), data, length) != 0) return ReportError(KE_INVALID_TRBUF_CONTENTS), FALSE;
  return TRUE;
}

// Goes on after a failed write, so one bad section does not keep the others from being restored;
// the result tells whether all of them were.
BOOL CStdFlashMod::RestoreDriverRam() {
  BOOL ok = TRUE;
  for (ULONG i = 0; i < m_backupRam.GetSectionCount(); ++i) {
    SectionList::CSection* section = m_backupRam.GetSectionByIndex(i);
    const BYTE* data = section->GetBuffer(0, FALSE);
    if (!data || !IntfWrite(section->GetStartAddr(), section->GetSize(), data)) ok = FALSE;
  }
  if (!m_backupTrBuf.empty() && !IntfWrite(m_trBufStart, static_cast<ULONG>(m_backupTrBuf.size()), m_backupTrBuf.data()))
    ok = FALSE;
  return ok;
}

BOOL CStdFlashMod::StagePassword() {
  // A part count of 0 means it was not set and is taken as one part.
  CProtPassword password(m_passwordSize, m_passwordParts ? m_passwordParts : 1);
  if (!password.Parse(m_settings.password.c_str())) return ReportError(KE_INVALID_PASSWORD_FORMAT), FALSE;
  const std::vector<BYTE>& bytes = password.Bytes();
  // The password itself never reaches the log.
  Log(kLevelSetup, 2, "Password: %u bytes", static_cast<unsigned>(bytes.size()));
  // Read back whatever the verifyTrBuf setting says, so a transfer error shows up here and not as
  // a password the device refuses.
  return WriteTransferBuffer(static_cast<ULONG>(bytes.size()), bytes.data(), TRUE);
}

// ---- start and stop ----

LONG CStdFlashMod::StartDriver(BOOL readInfo, BOOL removeProtection) {
  // External RAM needs no driver, so the values a driver would answer are set here. The burst size
  // follows the bus mode: 1 for modes 1 and 4, 4 for modes 5 and 6, otherwise 2. ProgramBlock then
  // writes straight to memory.
  if (m_ramType) {
    m_flashCaps = CAPS_PROGRAM | CAPS_READABLE;
    m_burstSize = (m_extMode == 1 || m_extMode == 4) ? 1 : (m_extMode == 5 || m_extMode == 6) ? 4 : 2;
    m_trBufSize = 4096;
    return FlashJobDone;
  }
  // Every failed step below ends here: the extension is unloaded, arbitration is given up and the
  // start failure is reported after the step's own error. Exceptions of this tidying are swallowed
  // so that the report still goes out.
  auto failure = [&]() -> LONG {
    try {
      if (m_monitorPrepared) {
        m_monitorPrepared = FALSE;
        m_flashIntf->UnloadMonitorExtension();
      }
      if (m_flashIntf->ArbitrationNeeded()) m_flashIntf->UnlockArbitration();
    } catch (const CZEBException&) {
    }
    return Fail(KE_DRIVER_INIT_FAILED);
  };
  try {
    if (m_flashIntf->ArbitrationNeeded() && !m_flashIntf->LockArbitration()) {
      ReportError(KE_LOCK_ARBITRATION_FAILED);
      return failure();
    }
  } catch (const CZEBException&) {
    ReportError(KE_LOCK_ARBITRATION_FAILED);
    return failure();
  }
  if (!DownloadDriver(m_driverImage, m_drvStart, m_settings.bakDrvRam, m_settings.verifyDrv)) return failure();
  LONG monitorMode = 0;
  try {
    // Asked on each start and before the first exchange, because ExecDrvCmdWait decides by it
    // whether to load the extension. A query that fails or throws means normal mode.
    m_monExtMonitorMode = m_flashIntf->QueryTargetValue(296, &monitorMode) && monitorMode != 0 ? TRUE : FALSE;
  } catch (const CZEBException&) {
    m_monExtMonitorMode = FALSE;
  }

  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_INIT);
  block.w[1] = Upper();
  block.w[2] = static_cast<USHORT>(m_intMcuClock);
  // The clock goes out in three forms: a value of 20000 gives words 20000, 50 and 20. A clock of 0
  // sends 0 instead of dividing by it.
  block.w[3] = static_cast<USHORT>(m_intMcuClock ? 1000000u / m_intMcuClock : 0);
  block.w[4] = static_cast<USHORT>(m_intMcuClock / 1000);
  // No report from the exchange itself, since failure() reports the failed start.
  if (!ExecDrvCmdWaitBlock(block, m_timeouts[InitTO], FALSE) || !CheckDrvResult(DRV_INIT, block)) return failure();

  if (readInfo) {
    // Size and start come from the driver only where nothing was chosen before, so a placement
    // already set takes precedence.
    if (m_trBufSize == kNotSet) m_trBufSize = block.w[0];
    if (m_trBufStart == kNotSet) m_trBufStart = block.Pair(1);
    m_flashCaps = block.w[4];
    m_flashCaps2 = block.w[5];
    // Word 3 holds two values, the erased byte in its low half and a burst code in its high half:
    // 0x40FF means fill 0xFF and bursts of 64.
    SetFillByte(static_cast<BYTE>(block.w[3]));
    const ULONG code = block.w[3] >> 8;
    // One byte cannot hold 256 or 512, so 0xFF and 0xFE stand for them, and 0 falls back to the
    // size taken from the driver file. The codes 1 to 0xFD are the size itself.
    m_burstSize = code == 0 ? m_burstSizeFromFile : code == 0xFF ? 256 : code == 0xFE ? 512 : code;
    Log(kLevelSteps, 2, "TrBuf: 0x%08X-0x%08X, FillByte: 0x%02X, BurstSize: %u (0x%X)", m_trBufStart,
        m_trBufStart + m_trBufSize - 1, m_fillByte, m_burstSize, m_burstSize);
    if (m_trBufSize == 0) {
      ReportError(KE_INVALID_TRBUF_SIZE);
      return failure();
    }
  }
  // Taken on every start, also without readInfo, because the protection branches below decide by
  // it.
  m_flashCfg = block.w[6];

  // The transfer buffer must lie inside the address space and clear of the driver it serves.
  if (m_trBufSize != 0 && m_trBufSize != kNotSet) {
    const uint64_t bufEnd = uint64_t{m_trBufStart} + m_trBufSize;
    bool clash = bufEnd > 0x100000000ull;
    const SectionList::CSection* first = m_driverImage.GetSectionByIndex(0);
    // The image keeps its original addresses, so the shift of the download is worked out again to
    // compare where the sections really lie.
    const int64_t shift = first ? int64_t{m_drvStart} - int64_t{first->GetStartAddr()} : 0;
    for (ULONG i = 0; !clash && i < m_driverImage.GetSectionCount(); ++i) {
      const SectionList::CSection* s = m_driverImage.GetSectionByIndex(i);
      const int64_t at = int64_t{s->GetStartAddr()} + shift;
      // Both ranges exclude their end, so touching is allowed: a buffer from 0x20001000 with size
      // 0x1000 does not clash with a section starting at 0x20002000.
      clash = at < static_cast<int64_t>(bufEnd) && int64_t{m_trBufStart} < at + s->GetSize();
    }
    if (clash) {
      ReportError(KE_CANT_USE_TRBUF, E_FAIL, m_trBufStart, static_cast<ULONG>(bufEnd - 1));
      return failure();
    }
  }

  // Has to come after Init, which may have supplied the placement, and before the pattern test and
  // the password, which overwrite the buffer. A failed read marks the whole backup invalid, driver
  // sections included.
  if (m_settings.bakDrvRam) {
    m_backupTrBuf.assign(m_trBufSize, 0);
    if (!IntfRead(m_trBufStart, m_trBufSize, m_backupTrBuf.data())) {
      m_backupTrBuf.clear();
      m_bakDrvRamValid = FALSE;
    }
  }
  if (m_settings.checkTrBuf && !TestTransferBuffer()) {
    ReportError(KE_CANT_USE_TRBUF, E_FAIL, m_trBufStart, m_trBufStart + m_trBufSize - 1);
    return failure();
  }

  if (m_flashCfg & CFG_CHIP_PROT_ACTIVE) {
    // Only an outright failure stops the start. The answer 0, still protected, has been logged as
    // a warning and the start goes on.
    if (DisableChipProtection() == FlashJobFailed) {
      ReportError(KE_DISABLE_CHIP_PROT_FAILED);
      return failure();
    }
  } else if (IsProtectionInstalled()) {  // the driver's FlashCfg bit 2, or the family's own answer
    Log(kLevelSteps, 2, "Protection is installed");
    if (m_settings.disableProtection || removeProtection) {
      if (DisableProtectionOnTarget() == FlashJobFailed) {
        ReportError(KE_DISABLE_CHIP_PROT_FAILED);
        return failure();
      }
    } else if (QueryProtection() == FlashJobCancelled) {
      return FlashJobCancelled;
    }
  } else {
    // The driver reports no protection, so marks left on the sectors by an earlier start are
    // dropped.
    for (CoFlashSector* sector : m_sectors) {
      sector->SetHWProtected(FALSE);
      sector->SetUnlocked(FALSE);
    }
  }
  if (m_settings.bakDrvRam && !m_bakDrvRamValid) Log(kLevelResults, 1, "Backup driver RAM failed !");
  CheckAbmMode();
  return FlashJobDone;
}

// The order matters: the clean-up command still needs the loaded extension, the RAM is put back
// once the driver is no longer needed, and arbitration is held until that is done. The result
// covers the unload and the restore; a failed clean-up is only reported.
BOOL CStdFlashMod::StopDriver() {
  if (m_ramType) return TRUE;
  BOOL ok = TRUE;
  if (Caps(CAPS_CLEANUP)) {
    // Failures are reported; the stop goes on.
    FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CLEANUP);
    block.w[1] = Upper();
    if (ExecDrvCmdWaitBlock(block, m_timeouts[InitTO], TRUE)) CheckDrvResult(DRV_CLEANUP, block);
  }
  if (m_monitorPrepared) {
    // Cleared before the call, so an unload that throws is not tried again and the next start
    // loads the extension anew.
    m_monitorPrepared = FALSE;
    try {
      m_flashIntf->UnloadMonitorExtension();
    } catch (const CZEBException&) {
      ok = FALSE;
    }
  }
  // Skipped without a valid backup, because writing back a partial one would mix old and new
  // contents.
  if (m_settings.bakDrvRam && m_bakDrvRamValid && m_state > FlashModIdle && !RestoreDriverRam()) ok = FALSE;
  try {
    if (m_flashIntf->ArbitrationNeeded()) m_flashIntf->UnlockArbitration();
  } catch (const CZEBException&) {
  }
  return ok;
}

// ---- commands ----

namespace {

// Runs a polled command and checks its result word: 1, 0 (cancelled) or -1.
template <class M>
LONG Polled(M* module, FlashDrvParamBlock& block, ULONG timeout, BOOL progress = FALSE) {
  // Saved first because the answer overwrites word 0, and the error report names the command.
  const USHORT command = block.w[0];
  const LONG result = module->ExecDrvCmdPolled(block, timeout, progress, FALSE);
  if (result != FlashJobDone) return result;
  return module->CheckDrvResult(command, block) ? FlashJobDone : FlashJobFailed;
}

}  // namespace

LONG CStdFlashMod::EraseChipOnTarget() {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHIP_ERASE);
  block.w[1] = Upper();
  // The driver tells nothing about its progress, so the percentage shown is the share of the
  // time-out used up.
  return Polled(this, block, m_timeouts[ChipEraseTO], TRUE);
}

LONG CStdFlashMod::EraseSectorOnTarget(ULONG index, CoFlashSector* sector) {
  // A skipped sector counts as done so that the rest of the job goes on; m_sectorsSkipped keeps
  // the tally. Software protection always skips, hardware protection only when the driver cannot
  // change sector protection.
  if (sector->IsSWProtected() || (sector->IsHWProtected() && !sector->IsUnlocked() && !Caps(CAPS_SECTOR_PROT))) {
    ReportError(KE_SECTOR_PROTECTED_SKIP, E_FAIL, index);
    ++m_sectorsSkipped;
    return FlashJobDone;
  }
  if (sector->IsHWProtected() && !sector->IsUnlocked()) return UnlockSector(index, sector);
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_SECTOR_ERASE);
  block.w[1] = Upper();
  block.SetPair(2, sector->FirstTargetAddress());
  block.w[4] = static_cast<USHORT>(index);
  block.SetPair(5, sector->Size());
  const LONG result = Polled(this, block, m_timeouts[SectorEraseTO]);
  // The driver's time comes back as a 32-bit value, low word first, and is added up over the
  // calls: words 0x86A0 and 0x0001 add 100000.
  if (result == FlashJobDone && Caps(CAPS_TICKS)) m_lastDrvTicks += block.w[4] | (ULONG{block.w[5]} << 16);
  return result;
}

// In monitor mode the data travel with the exchange, so its limit applies as well: a buffer of
// 4096, a limit of 1024 and bursts of 256 give 4. The answer 0 has been reported and means nothing
// can be programmed.
ULONG CStdFlashMod::GetMaxBursts() {
  ULONG buffer = m_trBufSize == kNotSet ? 0 : m_trBufSize;
  if (m_monExtMonitorMode) buffer = std::min(buffer, MonitorDataLimit());
  if (m_burstSize == 0 || buffer < m_burstSize) {
    ReportError(KE_NO_BURST_SIZE);
    return 0;
  }
  return buffer / m_burstSize;
}

LONG CStdFlashMod::ProgramBlock(ULONG address, ULONG length, ULONG bursts, const BYTE* data) {
  if (m_ramType) {
    if (!IntfWrite(address, length, data)) return Fail(KE_WRITE_DIRECT_MEMDEV_FAILED);
    return FlashJobDone;
  }
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_PROGRAM, static_cast<USHORT>(m_burstSize));
  block.w[1] = Upper();
  block.SetPair(2, address);
  block.w[4] = static_cast<USHORT>(bursts);
  block.SetPair(5, m_trBufStart);
  LONG result;
  // Here the data go along with the command and the transfer buffer is not written. The whole
  // exchange gets a single burst time-out.
  if (m_monExtMonitorMode) {
    result = ExecDrvCmdSendData(block, data, length, m_timeouts[ProgBurstTO]);
  } else {
    if (length > m_trBufSize) return Fail(KE_NO_BURST_SIZE);
    if (!WriteTransferBuffer(length, data, m_settings.verifyTrBuf)) return FlashJobFailed;
    // The time-out grows with the number of bursts: 8 bursts at 200 ms each may take 1600 ms.
    result = ExecDrvCmdPolled(block, bursts * m_timeouts[ProgBurstTO], FALSE, FALSE);
  }
  if (result != FlashJobDone) return result;
  if (!CheckDrvResult(DRV_PROGRAM, block)) return FlashJobFailed;
  if (Caps(CAPS_TICKS)) m_lastDrvTicks += block.w[4] | (ULONG{block.w[5]} << 16);
  return FlashJobDone;
}

LONG CStdFlashMod::VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) {
  *differences = 0;
  // With a 4096-byte buffer outside monitor mode, 5000 bytes go out as 2048, 2048 and 904. An
  // unset size counts as 0 and is refused below, which also keeps the loop from running without
  // advancing.
  ULONG piece = std::min<ULONG>(kVerifyPiece, m_trBufSize == kNotSet ? 0 : m_trBufSize);
  if (m_monExtMonitorMode) piece = std::min(piece, MonitorDataLimit());
  if (piece == 0) return Fail(KE_INVALID_TRBUF_SIZE);
  for (ULONG done = 0; done < length;) {
    const ULONG count = std::min(piece, length - done);
    FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_VERIFY, static_cast<USHORT>(m_burstSize));
    block.w[1] = Upper();
    block.SetPair(2, address + done);
    block.w[4] = static_cast<USHORT>(count);
    block.SetPair(5, m_trBufStart);
    LONG result;
    if (m_monExtMonitorMode) {
      result = ExecDrvCmdSendData(block, data + done, count, m_timeouts[ProgBurstTO]);
    } else {
      if (!WriteTransferBuffer(count, data + done, m_settings.verifyTrBuf)) return FlashJobFailed;
      result = ExecDrvCmdPolled(block, m_timeouts[ProgBurstTO], FALSE, FALSE);
    }
    if (result != FlashJobDone) return result;
    // Differences are a finding and not an error: their count from word 0 is added and the next
    // piece follows. FlashJobDone therefore says only that the comparison ran, and the caller has
    // to look at the total.
    if (block.w[7] == DRV_VERIFY_DIFFERENCES)
      *differences += block.w[0];
    else if (!CheckDrvResult(DRV_VERIFY, block))
      return FlashJobFailed;
    done += count;
  }
  return FlashJobDone;
}

LONG CStdFlashMod::ChecksumByDriver(ULONG address, ULONG length, ULONG mode, ULONG* checksum) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CALC_CRC);
  // Unlike the other commands, word 1 is the low half of the address here, with the high half in
  // word 2.
  block.w[1] = static_cast<USHORT>(address);
  block.w[2] = static_cast<USHORT>(address >> 16);
  block.w[3] = static_cast<USHORT>(length);
  block.w[4] = static_cast<USHORT>(mode);
  // The checksum parameter is used both ways: its low 16 bits go in as the preset, and it is
  // replaced only when the call succeeds.
  block.w[5] = static_cast<USHORT>(*checksum);
  const LONG result = ExecDrvCmdPolled(block, kCrcTimeout, FALSE, FALSE);
  if (result != FlashJobDone) return result;
  // Drivers that leave the preset untouched still answer the checksum; a driver error makes the
  // first word no checksum, so it fails the call rather than be reported as a value.
  if (block.w[7] != DRV_OK && block.w[7] != FlashDrvParamBlock::kNotExecuted) {
    CheckDrvResult(DRV_CALC_CRC, block);
    return FlashJobFailed;
  }
  *checksum = block.w[0];
  return FlashJobDone;
}

LONG CStdFlashMod::TestEmptyByDriver(ULONG address, ULONG length) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_TEST_EMPTY);
  block.w[1] = Upper();
  block.SetPair(2, address);
  block.SetPair(5, length);
  const LONG result = ExecDrvCmdPolled(block, kEmptyTimeout, FALSE, FALSE);
  // In this method 0 means not empty, so a cancel, also 0, is turned into a failure to keep it
  // from passing as a finding.
  if (result != FlashJobDone) return result == FlashJobCancelled ? FlashJobFailed : result;
  // Only a result word of 0 says empty; any other code says not empty, without an error.
  return block.w[7] == DRV_OK ? FlashJobDone : 0;
}

LONG CStdFlashMod::ProtectChipOnTarget() {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHIP_PROT);
  block.w[1] = Upper();
  // Word 2 chooses the direction, 1 to protect and 2 to disable. For both, word 0 of the answer is
  // the resulting state, where 0 means unprotected.
  block.w[2] = 1;
  const LONG result = Polled(this, block, m_timeouts[ChipProtTO]);
  if (result != FlashJobDone) return result;
  if (block.w[0] == 0) {
    m_diag->InternalError(kChipProtNotSet, m_name.c_str());
    return FlashJobFailed;
  }
  // Keeps IsChipProtectionActive right until the next driver start reads the configuration word
  // again.
  m_flashCfg |= CFG_CHIP_PROT_ACTIVE;
  return FlashJobDone;
}

LONG CStdFlashMod::DisableChipProtection() {
  // The command carries only the size of the password, so the bytes must be in the transfer buffer
  // before it is sent.
  if (m_passwordSize != 0 && !StagePassword()) return FlashJobFailed;
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHIP_PROT);
  block.w[1] = Upper();
  block.w[2] = 2;
  block.w[3] = static_cast<USHORT>(m_passwordSize);
  const LONG result = Polled(this, block, m_timeouts[ChipProtTO]);
  // 0 is reserved for a chip that stays protected, so a cancel is returned as a failure, and
  // StartDriver then gives up.
  if (result != FlashJobDone) return result == FlashJobCancelled ? FlashJobFailed : result;
  if (block.w[0] == 0) {
    m_flashCfg &= ~ULONG{CFG_CHIP_PROT_ACTIVE};
    return FlashJobDone;
  }
  Log(kLevelResults, 1, "WARNING: Couldn't disable chip protection !");
  m_flashCfg |= CFG_CHIP_PROT_ACTIVE;
  return 0;
}

LONG CStdFlashMod::ProtectSectorOnTarget(ULONG index, CoFlashSector* sector) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_SECTOR_PROT);
  block.w[1] = Upper();
  // The sector is named by its index alone; no address is sent.
  block.w[4] = static_cast<USHORT>(index);
  block.w[5] = 1;
  const LONG result = Polled(this, block, m_timeouts[SectorProtTO]);
  if (result != FlashJobDone) return result;
  // The mark takes the state the driver answered before that state is judged, so it is also right
  // when the command had no effect.
  sector->SetHWProtected(block.w[0] != 0);
  if (block.w[0] == 0) {
    m_diag->InternalError(kSectorProtNotSet, m_name.c_str());
    return FlashJobFailed;
  }
  return FlashJobDone;
}

LONG CStdFlashMod::UnlockSector(ULONG index, CoFlashSector* sector) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_SECTOR_PROT);
  block.w[1] = Upper();
  block.w[4] = static_cast<USHORT>(index);
  // 2 asks for removal where ProtectSectorOnTarget sends 1, so here a word 0 other than 0 in the
  // answer is the failure.
  block.w[5] = 2;
  block.w[6] = static_cast<USHORT>(m_passwordSize);
  const LONG result = Polled(this, block, m_timeouts[SectorProtTO]);
  if (result != FlashJobDone) return result;
  sector->SetHWProtected(block.w[0] != 0);
  if (block.w[0] != 0) {
    m_diag->InternalError(kSectorProtNotRemoved, m_name.c_str());
    return FlashJobFailed;
  }
  return FlashJobDone;
}

BOOL CStdFlashMod::SetMarginLevel(ULONG level, ULONG /*index*/, CoFlashSector* sector) {
  static const char* const kModes[] = {"", "Normal read", "Detect weak zeros", "Detect weak ones"};
  // A level outside 1 to 3 becomes mode 0, which also keeps the index within kModes. Word 4 still
  // carries the level as it was given.
  const USHORT mode = level >= 1 && level <= 3 ? static_cast<USHORT>(level) : 0;
  Log(kLevelSteps, 2, "  Margin control set to '%s' mode", kModes[mode]);
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_MARGIN_CTRL);
  block.w[1] = Upper();
  // Without a sector the command is addressed to the start of the module.
  block.SetPair(2, sector ? sector->FirstTargetAddress() : m_startAddr);
  block.w[4] = static_cast<USHORT>(level);
  block.w[5] = mode;
  if (Polled(this, block, m_timeouts[InitTO]) != FlashJobDone) return FALSE;
  m_marginCtrlPending = block.w[0];
  m_lastMarginCtrlVal = block.w[0];
  // The driver answers the mode now in force, so TRUE means the requested one was really taken.
  // Both margin fields keep the answered mode even when it differs.
  return block.w[0] == mode;
}

BOOL CStdFlashMod::SendGetType(ULONG timeout, USHORT ids[4]) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_GET_TYPE);
  block.w[1] = Upper();
  // On a failure ids is left untouched, so the caller must not read it after FALSE.
  if (!ExecDrvCmdWaitBlock(block, timeout, TRUE) || !CheckDrvResult(DRV_GET_TYPE, block)) return FALSE;
  for (int i = 0; i < 4; ++i) ids[i] = block.w[i];
  return TRUE;
}

BOOL CStdFlashMod::ReadMemory(ULONG address, ULONG length, BYTE* buffer, ULONG /*flags*/) {
  if (!Caps(CAPS_READ)) {
    const BOOL wasPrepared = m_monitorPrepared;
    // A driver that cannot read is stopped before the interface reads the memory directly. The
    // restart passes no readInfo, so placement, capabilities and burst size stay as they were
    // learned.
    if (wasPrepared) StopDriver();
    const BOOL ok = IntfRead(address, length, buffer);
    if (wasPrepared) StartDriver(FALSE, FALSE);
    return ok;
  }
  ULONG piece = m_trBufSize == kNotSet ? 0 : m_trBufSize;
  // Reads are bounded by what ExecDrvCmdReadData accepts, 4096 less the 16 bytes of the block, so
  // at most 4080 a piece.
  if (m_monExtMonitorMode) piece = std::min(piece, kMonitorData);
  if (piece == 0) return ReportError(KE_INVALID_TRBUF_SIZE), FALSE;
  for (ULONG done = 0; done < length;) {
    const ULONG count = std::min(piece, length - done);
    FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_READ);
    block.w[1] = Upper();
    block.SetPair(2, address + done);
    block.w[4] = static_cast<USHORT>(count);
    block.SetPair(5, m_trBufStart);
    LONG result;
    if (m_monExtMonitorMode) {
      result = ExecDrvCmdReadData(block, buffer + done, count, kMonitorReadTimeout);
      if (result == FlashJobDone && !CheckDrvResult(DRV_READ, block)) result = FlashJobFailed;
    } else {
      result = Polled(this, block, kShortTimeout);
      // Outside monitor mode a read takes two steps: the driver copies the flash into the transfer
      // buffer, then the interface fetches it from there. The driver's result is checked first,
      // since the buffer holds old data after an error.
      if (result == FlashJobDone && !IntfRead(m_trBufStart, count, buffer + done)) result = FlashJobFailed;
    }
    // Pieces read before the failure stay in the caller's buffer, so its contents count only when
    // the result is TRUE.
    if (result != FlashJobDone) return FALSE;
    done += count;
  }
  return TRUE;
}
