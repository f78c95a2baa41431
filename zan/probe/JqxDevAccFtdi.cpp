/*
 * Drives an FTDI chip in MPSSE mode as a debug probe for JTAG, QLK, XWP and SWD. Setup calls write
 * to the chip at once, while the Queue methods append commands to buffer_ and add a Record for
 * each answer they expect. Execute sends the batch, reads the answers back and aligns them, and
 * the Get methods then take the results in the order they were queued. The pin bytes, the clock
 * divisor and the TAP state are tracked in members that change when a command is queued, not when
 * it is sent, so a batch that is dropped leaves them ahead of the hardware.
 */
#include "zan/probe/JqxDevAccFtdi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "zan/probe/JqxProbe.h"

namespace {

// The sixteen states of the IEEE 1149.1 TAP controller and their TMS successors.
enum Tap : uint8_t { TLR, RTI, SELDR, CAPDR, SHDR, EX1DR, PAUDR, EX2DR, UPDDR, SELIR, CAPIR, SHIR, EX1IR, PAUIR, EX2IR, UPDIR };
// The row is the current state and the column is the TMS level at the clock.
constexpr uint8_t kNext[16][2] = {
    {RTI, TLR},     {RTI, SELDR},  {CAPDR, SELIR}, {SHDR, EX1DR}, {SHDR, EX1DR},  {PAUDR, UPDDR},
    {PAUDR, EX2DR}, {SHDR, UPDDR}, {RTI, SELDR},   {CAPIR, TLR},  {SHIR, EX1IR},  {SHIR, EX1IR},
    {PAUIR, UPDIR}, {PAUIR, EX2IR}, {SHIR, UPDIR}, {RTI, SELDR},
};
// Indexed by JqxTapState, so both orders must agree. JQX_TAP_UNKNOWN has no entry here; Navigate
// handles it before looking up the table.
constexpr Tap kTracked[8] = {TLR, RTI, PAUDR, PAUIR, SHDR, SHIR, CAPDR, CAPIR};

struct TmsPath {
  uint8_t bits = 0;   // first clock in bit 0
  uint8_t count = 0;  // 0 when already there
};

// The shortest TMS sequence between two states (breadth first; at most 7 clocks between any two).
TmsPath ShortestPath(Tap from, Tap to) {
  // A state is marked as seen when it is queued, so it enters the queue once and 16 places are
  // enough. The entry for the start state stays empty, which gives a count of 0 when from equals
  // to.
  TmsPath path[16];
  bool seen[16] = {};
  Tap queue[16];
  size_t head = 0, tail = 0;
  queue[tail++] = from;
  seen[from] = true;
  while (head < tail) {
    Tap s = queue[head++];
    if (s == to) return path[s];
    for (uint8_t tms = 0; tms < 2; ++tms) {
      Tap n = static_cast<Tap>(kNext[s][tms]);
      if (seen[n]) continue;
      seen[n] = true;
      // Later clocks go into higher bits, the order in which a TMS command shifts them out. From
      // Run-Test/Idle to Shift-DR the levels are 1, 0, 0, stored as bits 0x01 and count 3.
      path[n] = {static_cast<uint8_t>(path[s].bits | tms << path[s].count), static_cast<uint8_t>(path[s].count + 1)};
      queue[tail++] = n;
    }
  }
  return {};
}

uint8_t Lo(size_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(size_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

bool BitOf(const uint8_t* data, size_t i) { return data && ((data[i / 8] >> (i % 8)) & 1); }

}  // namespace

CJqxDevAccFtdi::~CJqxDevAccFtdi() {
  if (handle_) Close();
}

// Takes over the open handle, which the destructor closes. Nothing is sent to the chip yet, and a
// library version mismatch is only reported through the sink, so the result is JQX_OK either way.
uint32_t CJqxDevAccFtdi::Init(FT_HANDLE handle, DWORD chipType, const zan_ecf_info& record, const std::string& serial,
                              const JqxMessageSink& sink) {
  handle_ = handle;
  chipType_ = chipType;
  record_ = record;
  serial_ = serial.substr(0, 16);
  variant_ = zan_text(record.name).find("GRTV") != std::string::npos;
  tap_ = JQX_TAP_UNKNOWN;
  DWORD version = 0;
  FT_GetLibraryVersion(&version);
  if (version != FT_LIBRARY_VERSION && sink) {
    sink(platform::Format("WARNING: ftd2xx.dll version is 0x%8.8lX (expected 0x%8.8lX)\n", version, FT_LIBRARY_VERSION));
    sink("         Please also check the FTDI USB driver version!\n\n");
  }
  return JQX_OK;
}

// ---- Direct writes ---------------------------------------------------------------------------

uint32_t CJqxDevAccFtdi::WritePinBytes() {
  // Written straight to the chip, so it takes effect ahead of commands still waiting in buffer_.
  const uint8_t bytes[] = {0x80, lowValue_, lowDir_, 0x82, highValue_, highDir_};
  DWORD written = 0;
  return FT_Write(handle_, bytes, sizeof bytes, &written) == FT_OK && written == sizeof bytes ? JQX_OK : JQX_E_PROBE;
}

uint32_t CJqxDevAccFtdi::WriteLowByte() {
  const uint8_t bytes[] = {0x80, lowValue_, lowDir_};
  DWORD written = 0;
  return FT_Write(handle_, bytes, sizeof bytes, &written) == FT_OK && written == sizeof bytes ? JQX_OK : JQX_E_PROBE;
}

uint32_t CJqxDevAccFtdi::Configure(const uint32_t* kind, const uint8_t* swd, const uint8_t* uart) {
  // The pointers are kept, not the values behind them, so the caller's variables must stay valid
  // as long as this object is used.
  kind_ = kind;
  swd_ = swd;
  uart_ = uart;
  uint32_t k = Interface();
  // Bit 0 is the clock pin. It is driven for JTAG and QLK but left an input for XWP or no
  // interface, so there the engine can clock without a signal on that pin.
  if (k == JQX_IF_XWP || k == 0)
    lowDir_ = static_cast<uint8_t>((lowDir_ & 0xF8) | 0x48);
  else
    lowDir_ = static_cast<uint8_t>((lowDir_ & 0xF9) | 0x49);
  // With variant_ set, the data output starts as an input, and QueueLinesForSending turns it on
  // when needed.
  if (!variant_) lowDir_ |= 0x02;
  bool bit6 = Uart() || (Swd() && k == JQX_IF_QLK);
  lowValue_ = static_cast<uint8_t>((lowValue_ & ~0x40) | (bit6 ? 0x40 : 0));
  return WritePinBytes();
}

void CJqxDevAccFtdi::Close() {
  if (!handle_) return;
  FT_ResetDevice(handle_);
  FT_Close(handle_);
  // Clearing the handle makes a second Close, such as the destructor's, do nothing.
  handle_ = nullptr;
  Sleep(2);
}

uint32_t CJqxDevAccFtdi::ClockDivisor(uint32_t hz, uint32_t* divisor) {
  uint32_t k = Interface();
  if (k == JQX_IF_JTAG && hz > 10000000) hz = 10000000;
  if (Swd() && (k == JQX_IF_QLK || k == JQX_IF_XWP) && hz > 15000000) hz = 15000000;
  if ((record_.features & 0x01000000) && hz > 10000000) hz = 10000000;
  uint32_t base = chipType_ == FT_DEVICE_2232H ? 30000000 : 6000000;
  // Dividing by hz + 1 rounds so that the resulting rate does not exceed the request: 4 MHz on a
  // 30 MHz base gives d = 7 and 3.75 MHz. A request of 0 is also covered, as it ends at the 0xFFFF
  // limit, about 457 Hz on that base.
  uint32_t d = hz < base ? base / (hz + 1) : 0;
  if (d > 0xFFFF) d = 0xFFFF;
  if (divisor) *divisor = d;
  return base / (d + 1);
}

uint32_t CJqxDevAccFtdi::SetClock(uint32_t hz, uint32_t* divisor) {
  uint32_t d = 0;
  uint32_t clock = ClockDivisor(hz, &d);
  if (divisor) *divisor = d;
  const uint8_t bytes[] = {0x86, Lo(d), Hi(d)};
  DWORD written = 0;
  if (FT_Write(handle_, bytes, sizeof bytes, &written) != FT_OK || written != sizeof bytes) return JQX_E_PROBE;
  // Remembered only after a successful write, because Reopen restores the clock from it.
  lastDivisor_ = d;
  (void)clock;
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::Reopen() {
  if (handle_) FT_Close(handle_);
  handle_ = nullptr;
  Sleep(2);
  FT_HANDLE h = nullptr;
  if (serial_.empty() || FT_OpenEx(serial_.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK) return JQX_E_PROBE;
  // Stored before the setup steps, so that Close can still release the handle if one of them
  // fails.
  handle_ = h;
  if (jqx_configure_channel(h, chipType_) != FT_OK || WritePinBytes() != JQX_OK) return JQX_E_PROBE;
  // The engine came up afresh: its clock and the TAP position are not what they were.
  if (lastDivisor_ <= 0xFFFF) {
    const uint8_t bytes[] = {0x86, Lo(lastDivisor_), Hi(lastDivisor_)};
    DWORD written = 0;
    if (FT_Write(handle_, bytes, sizeof bytes, &written) != FT_OK) return JQX_E_PROBE;
  }
  tap_ = JQX_TAP_UNKNOWN;
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::ReadPins(uint32_t* word) {
  *word = 0;
  if (!handle_) return JQX_E_PROBE;
  // Read the low pins, read the high pins, then 0x87 makes the chip return the two bytes at once
  // instead of waiting to fill a packet.
  const uint8_t bytes[] = {0x81, 0x83, 0x87};
  DWORD written = 0;
  FT_STATUS st = FT_Write(handle_, bytes, sizeof bytes, &written);
  // Other errors are not retried. Reopen has already written the tracked pin levels and the clock
  // again, so the repeated read sees the pins as they were set.
  if (st == FT_IO_ERROR) {
    // The USB link was lost: open the probe again by its serial number and repeat once.
    if (Reopen() != JQX_OK) return JQX_E_PROBE;
    st = FT_Write(handle_, bytes, sizeof bytes, &written);
  }
  if (st != FT_OK || written != sizeof bytes) return JQX_E_PROBE;
  uint8_t pins[2];
  if (ReadBack(pins, 2) != JQX_OK) return JQX_E_PROBE;
  *word = static_cast<uint32_t>(pins[0]) << 8 | pins[1];
  return JQX_OK;
}

// ---- Batch -----------------------------------------------------------------------------------

bool CJqxDevAccFtdi::Room(size_t bytes, size_t records, size_t answerBytes) const {
  // The extra byte is kept free for the 0x87 that Execute appends without asking for room. Answers
  // are limited as well as commands, since they are read back only after the whole batch was sent.
  return buffer_.size() + bytes + 1 <= kBufferSize && records_.size() + records <= kMaxRecords &&
         pendingAnswer_ + answerBytes <= kBufferSize;
}

// Drops commands that were queued but not executed. The results of the last Execute are not
// touched and can still be fetched.
void CJqxDevAccFtdi::BeginBatch() {
  batchOpen_ = true;
  buffer_.clear();
  records_.clear();
  pendingAnswer_ = 0;
}

uint32_t CJqxDevAccFtdi::QueueClock(uint32_t hz, uint32_t* divisor) {
  uint32_t d = 0;
  ClockDivisor(hz, &d);
  if (divisor) *divisor = d;
  if (!Room(3)) return JQX_E_PROBE;
  Append({0x86, Lo(d), Hi(d)});
  // Set on queueing, so a Reopen before the batch is sent would already use the new rate.
  lastDivisor_ = d;
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueWaitClocks(uint32_t count, bool lineFlag) {
  if (count > kMaxWaitClocks) return JQX_E_PROBE;
  size_t whole = count / 8, rest = count % 8;
  bool onlyWait = lineFlag && Interface() != JQX_IF_XWP;
  if (!Room((onlyWait ? 6 : 0) + (whole ? 3 + whole : 0) + (rest ? 3 : 0))) return JQX_E_PROBE;
  // The clocks carry data bits, so they repeat the present level of the data pin to keep the line
  // from changing during the wait.
  uint8_t fill = (lowValue_ & 0x02) ? 0xFF : 0x00;
  if (onlyWait) {
    // The clock pin becomes an input: the clocks pass without reaching the target.
    uint8_t value = lowValue_;
    // Bit 3 takes over the clock pin's level for the wait. Only the local copy is changed, so
    // AppendLowByte below can bring the tracked state back.
    if (chipType_ == FT_DEVICE_2232H && Interface() == JQX_IF_QLK)
      value = static_cast<uint8_t>((value & ~0x08) | ((value & 0x01) << 3));
    Append({0x80, value, static_cast<uint8_t>(lowDir_ & ~0x01)});
  }
  // Length fields hold the count minus one. A wait of 20 clocks becomes two whole bytes and one
  // command for the remaining 4 bits.
  if (whole) {
    Append({0x19, Lo(whole - 1), Hi(whole - 1)});
    buffer_.insert(buffer_.end(), whole, fill);
  }
  if (rest) Append({0x1B, static_cast<uint8_t>(rest - 1), fill});
  if (onlyWait) AppendLowByte();
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueuePins(uint32_t pinWord, uint32_t directionWord) {
  if (!Room(6)) return JQX_E_PROBE;
  highValue_ = static_cast<uint8_t>(pinWord & 0xFF);
  lowValue_ = static_cast<uint8_t>((pinWord >> 8) & 0xFF);
  // A 1 in directionWord means input. Unless all 16 bits are set, only bits 2, 3 and 13 of the
  // caller's word count, and bit 10, the low byte's data input pin, is forced to input.
  if ((directionWord & 0xFFFF) != 0xFFFF) directionWord = (directionWord & 0x200C) | 0x400;
  highDir_ = static_cast<uint8_t>(~directionWord & 0xFF);
  // Bits 0 and 3 keep the direction they had. A directionWord of 0 becomes 0x0400, so with both of
  // these driven the low byte ends up as 0xF2 | 0x09 = 0xFB.
  lowDir_ = static_cast<uint8_t>(((~directionWord >> 8) & 0xF6) | (lowDir_ & 0x09));
  AppendHighByte();
  AppendLowByte();
  return JQX_OK;
}

// Queues up to 6 bytes without checking for space, so callers must have reserved them with Room.
// The level in bit 7 is what TDI holds during the TMS clocks.
uint32_t CJqxDevAccFtdi::Navigate(JqxTapState target, bool tdi) {
  uint8_t level = tdi ? 0x80 : 0x00;
  Tap from;
  if (tap_ == JQX_TAP_UNKNOWN) {
    Append({0x4B, 0x06, static_cast<uint8_t>(level | 0x7F)});  // seven ones reach Test-Logic-Reset
    from = TLR;
  } else {
    from = kTracked[tap_];
  }
  TmsPath p = ShortestPath(from, kTracked[target]);
  // When the TAP is already in the target state nothing is queued. This is how a scan continues
  // after an earlier one left the shift state open with keep.
  if (p.count) Append({0x4B, static_cast<uint8_t>(p.count - 1), static_cast<uint8_t>(level | p.bits)});
  tap_ = target;
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueTapReset(bool tmsReset) {
  if (!tmsReset) {
    tap_ = JQX_TAP_RESET;  // as after a TRST pulse the caller drove
    return JQX_OK;
  }
  if (!Room(6)) return JQX_E_PROBE;
  // Forgetting the state makes Navigate send the seven ones, which reset the TAP from wherever it
  // is, followed by one zero into Run-Test/Idle.
  tap_ = JQX_TAP_UNKNOWN;
  return Navigate(JQX_TAP_IDLE, false);
}

uint32_t CJqxDevAccFtdi::QueueTms(uint32_t count, uint64_t pattern) {
  // One TMS command carries at most 7 clocks, as bit 7 is the TDI level. A 56-bit pattern takes 8
  // commands, 24 bytes. tap_ is not updated here, so the caller must bring it in line with
  // QueueTapReset before the next scan.
  if (count > 64 || !Room((count + 6) / 7 * 3)) return JQX_E_PROBE;
  for (uint32_t done = 0; done < count;) {
    uint32_t k = std::min<uint32_t>(7, count - done);
    Append({0x4B, static_cast<uint8_t>(k - 1), static_cast<uint8_t>((pattern >> done) & ((1u << k) - 1))});
    done += k;
  }
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueIdleBits() {
  if (!Room(6)) return JQX_E_PROBE;
  if (chipType_ == FT_DEVICE_2232C) {
    lowDir_ |= 0x08;
    AppendLowByte();
  }
  Append({0x1B, 0x02, 0x00});
  return JQX_OK;
}

// ---- JTAG scans ------------------------------------------------------------------------------

uint32_t CJqxDevAccFtdi::QueueIrScan(uint32_t bits, const uint8_t* data) {
  return Scan(JQX_TAP_SHIFT_IR, JqxScan::WriteOnly, bits, data, false);
}

uint32_t CJqxDevAccFtdi::QueueDrScan(JqxScan mode, uint32_t bits, const uint8_t* data, bool keep) {
  return Scan(JQX_TAP_SHIFT_DR, mode, bits, data, keep);
}

uint32_t CJqxDevAccFtdi::Scan(JqxTapState shift, JqxScan mode, uint32_t n, const uint8_t* data, bool keep) {
  if (Interface() != JQX_IF_JTAG) return JQX_E_NOT_AVAILABLE;
  if (n == 0) return JQX_OK;
  if (n > kMaxScanBits) return JQX_E_PROBE;
  bool writes = mode != JqxScan::ReadOnly, reads = mode != JqxScan::WriteOnly;
  // The last bit is held back because it has to go out together with TMS = 1. With keep the TAP
  // stays in the shift state and all n bits go out as plain data.
  uint32_t m = keep ? n : n - 1;
  size_t whole = m / 8, rest = m % 8;
  // Counts the 6 bytes for Navigate, 3 plus the data for whole bytes, up to 3 for the remaining
  // bits and up to 6 for leaving the shift state.
  size_t need = 6 + (whole ? 3 + (writes ? whole : 0) : 0) + (rest ? 2 + (writes ? 1 : 0) : 0) + (keep ? 0 : 6);
  // Without keep, the bit read through TMS takes a byte of its own. For n = 32 that is 3 whole
  // bytes, one byte with 7 bits and one with the last bit, 5 in all.
  size_t answer = reads ? (keep ? (n + 7) / 8 : (n + 6) / 8 + 1) : 0;
  if (!Room(need, reads ? 1 : 0, answer)) return JQX_E_PROBE;

  Navigate(shift, false);
  uint8_t byteOp = mode == JqxScan::WriteOnly ? 0x19 : mode == JqxScan::ReadOnly ? 0x2C : 0x39;
  uint8_t bitOp = mode == JqxScan::WriteOnly ? 0x1B : mode == JqxScan::ReadOnly ? 0x2E : 0x3B;
  if (whole) {
    Append({byteOp, Lo(whole - 1), Hi(whole - 1)});
    if (writes) {
      // A null data pointer shifts zeros.
      for (size_t i = 0; i < whole; ++i) buffer_.push_back(data ? data[i] : 0);
    }
  }
  if (rest) {
    Append({bitOp, static_cast<uint8_t>(rest - 1)});
    if (writes) buffer_.push_back(data ? static_cast<uint8_t>(data[whole] & ((1u << rest) - 1)) : 0);
  }
  if (!keep) {
    // The last bit goes out with the TMS clock that leaves the shift state (read with it
    // when the scan reads: one clock, so the bit lands in bit 7), then on to Run-Test/Idle.
    uint8_t level = writes && BitOf(data, n - 1) ? 0x80 : 0x00;
    Tap exit1 = shift == JQX_TAP_SHIFT_DR ? EX1DR : EX1IR;
    TmsPath rest2 = ShortestPath(exit1, RTI);
    if (reads) {
      Append({0x6B, 0x00, static_cast<uint8_t>(level | 0x01)});
      Append({0x4B, static_cast<uint8_t>(rest2.count - 1), static_cast<uint8_t>(level | rest2.bits)});
    } else {
      // From Exit1 the path to Run-Test/Idle is 1, 0. Put behind the exit clock it gives TMS 1, 1,
      // 0 in one command, and rest2.count is already the length field for three clocks.
      Append({0x4B, rest2.count, static_cast<uint8_t>(level | 0x01 | rest2.bits << 1)});
    }
    tap_ = JQX_TAP_IDLE;
  }
  if (reads) {
    Record r;
    r.bits = n;
    r.tmsRead = keep ? 0 : 1;
    records_.push_back(r);
    pendingAnswer_ += answer;
  }
  return JQX_OK;
}

// ---- Sending and reading back ----------------------------------------------------------------

uint32_t CJqxDevAccFtdi::Flush() {
  size_t done = 0;
  uint32_t result = JQX_OK;
  while (done < buffer_.size()) {
    // The driver may accept less than offered, so the loop goes on from what was written. On an
    // error the rest of the buffer is thrown away. The records stay, because Execute still needs
    // them to read the answers.
    DWORD piece = static_cast<DWORD>(std::min<size_t>(32768, buffer_.size() - done)), written = 0;
    if (!handle_ || FT_Write(handle_, buffer_.data() + done, piece, &written) != FT_OK || written == 0) {
      result = JQX_E_PROBE;
      break;
    }
    done += written;
  }
  buffer_.clear();
  batchOpen_ = false;
  return result;
}

uint32_t CJqxDevAccFtdi::ReadBack(uint8_t* out, size_t n) {
  std::vector<uint8_t> got;
  got.reserve(n);
  while (got.size() < n) {
    DWORD waiting = 0;
    // The timeout restarts whenever some bytes have arrived, so it limits the gap between portions
    // and not the whole transfer.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (!handle_ || FT_GetQueueStatus(handle_, &waiting) != FT_OK) return JQX_E_PROBE;
      if (waiting) break;
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(readTimeoutMs_)) return JQX_E_PROBE;
      std::this_thread::yield();
    }
    // More than the answer waits: read all of it and keep the last n bytes.
    size_t want = waiting > n - got.size() ? waiting : std::min<size_t>(waiting, n - got.size());
    size_t old = got.size();
    got.resize(old + want);
    DWORD read = 0;
    if (FT_Read(handle_, got.data() + old, static_cast<DWORD>(want), &read) != FT_OK) return JQX_E_PROBE;
    got.resize(old + read);
    // Bytes left over from an earlier exchange come in first, so cutting at the front keeps the
    // newest n.
    if (got.size() > n) got.erase(got.begin(), got.end() - static_cast<long>(n));
  }
  std::memcpy(out, got.data(), n);
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::Execute() {
  // Makes the chip send its answers immediately; Room has kept this byte free.
  Append({0x87});
  if (Flush() != JQX_OK) {
    records_.clear();
    pendingAnswer_ = 0;
    return JQX_E_PROBE;
  }
  results_.clear();
  answer_.clear();
  nextResult_ = 0;
  if (records_.empty()) return JQX_OK;

  std::vector<uint8_t> raw(pendingAnswer_);
  std::vector<Record> records;
  // Taken out before reading, so that a failed read leaves neither old records nor results behind.
  records.swap(records_);
  pendingAnswer_ = 0;
  if (ReadBack(raw.data(), raw.size()) != JQX_OK) return JQX_E_PROBE;

  // Each record's bits become contiguous from bit 0 of its own bytes: a bit-mode read of k bits
  // arrives in the top k bits of its byte, and the bit read through TMS in bit 7 of its own.
  size_t at = 0;
  for (Record& r : records) {
    bool jtag = r.kind == RecordKind::Scan || r.kind == RecordKind::RegisterJtag;
    // Must match the answer size that was reserved when the record was queued, or the records
    // after it would be cut at the wrong place.
    size_t inBytes = jtag && r.tmsRead ? (r.bits + 6) / 8 + 1 : (r.bits + 7) / 8;
    r.offset = answer_.size();
    if (!jtag) {
      answer_.insert(answer_.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + inBytes));
    } else {
      uint32_t m = r.tmsRead ? r.bits - 1 : r.bits;
      size_t whole = m / 8, rest = m % 8;
      JqxBits bits(raw.data() + at, whole * 8);
      // For a 12-bit scan that left the shift state, m is 11: one whole byte, then 3 bits in the
      // top of the second byte, moved down by 5. Bit 7 of the third byte becomes bit 11.
      if (rest) bits.PushValue(raw[at + whole] >> (8 - rest), static_cast<unsigned>(rest));
      if (r.tmsRead) bits.Push((raw[at + inBytes - 1] >> 7) & 1);
      std::vector<uint8_t> b = bits.bytes();
      b.resize((r.bits + 7) / 8);
      answer_.insert(answer_.end(), b.begin(), b.end());
    }
    at += inBytes;
  }
  results_ = std::move(records);
  return JQX_OK;
}

// Hands out each result once. Getters that pass a record on to another getter step nextResult_
// back first. The answer pointer is valid until the next Execute.
const CJqxDevAccFtdi::Record* CJqxDevAccFtdi::NextResult(const uint8_t** answer) {
  if (nextResult_ >= results_.size()) return nullptr;
  const Record* r = &results_[nextResult_++];
  *answer = answer_.data() + r->offset;
  return r;
}

// ---- Line switching and raw pieces -----------------------------------------------------------

uint32_t CJqxDevAccFtdi::QueueLinesForSending() {
  if (!Room(3)) return JQX_E_PROBE;
  // The direction switch depends on the hardware: bit 3 of the low byte on a 2232C, the direction
  // of the data pin itself when variant_ is set, otherwise bits 4 and 5 of the high byte.
  if (chipType_ == FT_DEVICE_2232C) {
    lowValue_ |= 0x08;
    lowDir_ |= 0x08;
    AppendLowByte();
  } else if (variant_) {
    lowDir_ |= 0x02;
    AppendLowByte();
  } else if (!(Swd() && !(highValue_ & 0x10))) {
    highValue_ = static_cast<uint8_t>((highValue_ & ~0x10) | 0x20);
    AppendHighByte();
  }
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueLinesForReceiving() {
  if (!Room(3)) return JQX_E_PROBE;
  if (chipType_ == FT_DEVICE_2232C) {
    lowValue_ &= static_cast<uint8_t>(~0x08);
    AppendLowByte();
  } else if (variant_) {
    lowDir_ &= static_cast<uint8_t>(~0x02);
    AppendLowByte();
  } else {
    // Bits 4 and 5 swap their levels in one pin command, the reverse of the sending case.
    highValue_ = static_cast<uint8_t>((highValue_ & ~0x20) | 0x10);
    AppendHighByte();
  }
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueBitsOut(const JqxBits& bits) {
  size_t whole = bits.size() / 8, rest = bits.size() % 8;
  if (!Room((whole ? 3 + whole : 0) + (rest ? 3 : 0))) return JQX_E_PROBE;
  if (whole) {
    Append({0x19, Lo(whole - 1), Hi(whole - 1)});
    buffer_.insert(buffer_.end(), bits.bytes().begin(), bits.bytes().begin() + static_cast<long>(whole));
  }
  if (rest) Append({0x1B, static_cast<uint8_t>(rest - 1), bits.bytes()[whole]});
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueRead(uint32_t bytes, bool fallingEdge) {
  // The length field has 16 bits and holds the count minus one, hence the limit of 65536.
  if (bytes == 0 || bytes > 65536 || !Room(3, 1, bytes)) return JQX_E_PROBE;
  Append({static_cast<uint8_t>(fallingEdge ? 0x2C : 0x28), Lo(bytes - 1), Hi(bytes - 1)});
  Expect(RecordKind::Raw, bytes);
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueRaw(const uint8_t* bytes, size_t size) {
  // No record is made, so an answer caused by these bytes is not expected by Execute. Commands
  // that read belong in QueueRead.
  if (!Room(size)) return JQX_E_PROBE;
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::GetRawResult(std::vector<uint8_t>* bytes) {
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  bytes->assign(a, a + (r->bits + 7) / 8);
  return JQX_OK;
}

// ---- Telegrams -------------------------------------------------------------------------------

uint32_t CJqxDevAccFtdi::QueueQlkTelegram(const JqxBits& telegram, uint32_t replyBits, uint32_t waitClocks) {
  JqxBits bits = telegram;
  if (bits.Get(bits.size() - 1)) bits.Push(false);  // the line returns to 0 after a final 1
  JqxBits padded;
  // The padding goes in front, where zeros are just idle line before the start bit, so that the
  // telegram ends exactly with the last clock before the lines are switched. A telegram of 26 bits
  // gets 6 zeros and takes 4 bytes.
  for (size_t i = 0; i < (8 - bits.size() % 8) % 8; ++i) padded.Push(false);
  for (size_t i = 0; i < bits.size(); ++i) padded.Push(bits.Get(i));
  size_t out = padded.size() / 8;
  // Besides the wait and the value, 8 clocks are added for the start bit and six CRC bits, with
  // one to spare, and the sum is rounded up. 32 reply bits and 34 wait clocks give 10 bytes.
  size_t in = (static_cast<size_t>(replyBits) + waitClocks + 15) / 8;
  // The 12 bytes are two line switches and two command headers of 3 bytes each. Since they are
  // reserved here, the results of the line calls below need no check.
  if (replyBits > 0xFFFF || in > 65536 || !Room(12 + out, 1, in)) return JQX_E_PROBE;
  QueueLinesForSending();
  Append({0x19, Lo(out - 1), Hi(out - 1)});
  buffer_.insert(buffer_.end(), padded.bytes().begin(), padded.bytes().end());
  QueueLinesForReceiving();
  Append({static_cast<uint8_t>(variant_ ? 0x2C : 0x28), Lo(in - 1), Hi(in - 1)});
  Expect(RecordKind::QlkTelegram, in, static_cast<uint16_t>(replyBits));
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueXwpTelegram(const JqxBits& telegram, uint32_t replyBits, uint32_t waitClocks) {
  JqxBits cells = JqxBitCodec::XwpEncode(telegram);
  size_t out = cells.size() / 8;
  // Each reply bit may last 6 cells. The 48 cells added before rounding up are the two leading
  // bits and six CRC bits at that length. 32 reply bits and 34 wait clocks give 35 bytes.
  size_t in = (static_cast<size_t>(waitClocks) + 6 * static_cast<size_t>(replyBits) + 55) / 8;
  if (replyBits > 0xFFFF || in > 65536 || !Room(12 + out, 1, in)) return JQX_E_PROBE;
  QueueLinesForSending();
  Append({0x19, Lo(out - 1), Hi(out - 1)});
  buffer_.insert(buffer_.end(), cells.bytes().begin(), cells.bytes().end());
  QueueLinesForReceiving();
  Append({0x28, Lo(in - 1), Hi(in - 1)});
  Expect(RecordKind::XwpTelegram, in, static_cast<uint16_t>(replyBits));
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::QueueTelegram(uint32_t code, uint32_t dataBits, uint64_t data, uint32_t replyBits,
                                       uint32_t waitClocks) {
  // Refused here, because BuildTelegram would cut the length silently.
  if (dataBits > 62) return JQX_E_PROBE;
  JqxBits t = JqxBitCodec::BuildTelegram(code, dataBits, data);
  if (Interface() == JQX_IF_QLK) return QueueQlkTelegram(t, replyBits, waitClocks);
  if (Interface() == JQX_IF_XWP) return QueueXwpTelegram(t, replyBits, waitClocks);
  return JQX_E_NOT_AVAILABLE;
}

uint32_t CJqxDevAccFtdi::GetQlkReply(uint64_t* value) {
  *value = 0;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  if (r->kind == RecordKind::XwpTelegram) {
    // Put the record back, since GetXwpReply fetches it itself.
    --nextResult_;
    return GetXwpReply(value);
  }
  if (r->kind == RecordKind::SimWords) {
    // Eight bytes, least significant first.
    for (int i = 7; i >= 0; --i) *value = *value << 8 | a[i];
    return JQX_OK;
  }
  if (r->kind != RecordKind::QlkTelegram) return JQX_E_INVALID;
  return JqxBitCodec::DecodeQlkReply(a, r->bits / 8, r->replyBits, value);
}

uint32_t CJqxDevAccFtdi::GetXwpReply(uint64_t* value) {
  *value = 0;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  if (r->kind != RecordKind::XwpTelegram) return JQX_E_INVALID;
  JqxBitCodec::XwpDecoded d;
  uint32_t st = JqxBitCodec::XwpDecode(a, r->bits / 8, &d);
  // Kept even if decoding failed. Comparing the two shows how far the device's pulses are off: a 1
  // and a 0 seen as 7 and 4 cells give 11 measured against 9 nominal.
  xwpMeasured_ = d.measuredCells;
  xwpNominal_ = d.nominalCells;
  return st != JQX_OK ? st : JqxBitCodec::DecodeXwpReply(d, r->replyBits, value);
}

uint32_t CJqxDevAccFtdi::GetQlkLine(uint32_t code, std::vector<uint32_t>* words) {
  words->clear();
  if (Interface() == JQX_IF_XWP) return JQX_E_NOT_AVAILABLE;
  // Both refusals come before NextResult, so they leave the result in place for another getter.
  if (code != 10 && code != 26) return JQX_E_PROBE;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (r && r->kind == RecordKind::SimWords) {
    // Each simulator reply word carries one 32-bit line word in its low bits.
    for (uint32_t i = 0; i < r->bits / 64; ++i) words->push_back(zan_get_u32(a + 8 * i));
    return JQX_OK;
  }
  if (!r || r->kind != RecordKind::QlkTelegram) return JQX_E_PROBE;
  // The word count comes from the reply bits given at queueing, 32 per word. The start and CRC
  // bits of further words are not part of that number, so the wait clocks must have covered them.
  return JqxBitCodec::DecodeQlkLine(code, a, r->bits / 8, r->replyBits / 32, words);
}

uint32_t CJqxDevAccFtdi::GetScanResult(uint32_t* bits, uint8_t* data, size_t capacity) {
  *bits = 0;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  if (r->kind == RecordKind::QlkTelegram || r->kind == RecordKind::XwpTelegram) {
    // Telegram results are decoded by their own getter. The record pointer stays usable, because
    // stepping back does not change results_.
    --nextResult_;
    uint64_t value = 0;
    uint32_t st = r->kind == RecordKind::QlkTelegram ? GetQlkReply(&value) : GetXwpReply(&value);
    // At most 8 bytes are copied, and fewer if the caller's buffer is smaller; bits still reports
    // the full reply length.
    size_t n = std::min<size_t>((r->replyBits + 7) / 8, std::min<size_t>(8, capacity));
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    *bits = r->replyBits;
    return st;
  }
  size_t n = (r->bits + 7) / 8;
  // The record counts as fetched even when the buffer is too small.
  if (n > capacity) return JQX_E_PROBE;
  std::memcpy(data, a, n);
  *bits = r->bits;
  return JQX_OK;
}

// ---- Register access -------------------------------------------------------------------------

uint32_t CJqxDevAccFtdi::QueueRegisterRead(uint32_t reg, uint32_t width, uint32_t turnaround, uint32_t waitClocks) {
  if (Interface() == JQX_IF_JTAG) {
    // The answer needs the acknowledge at bit n - width - 2 or earlier, which is turnaround + 4.
    // As the first possible place is bit 5, a read needs a turnaround of at least 1.
    uint32_t n = turnaround + width + 6;
    if (width > 32 || n > 4096) return JQX_E_PROBE;
    JqxBits out;
    out.PushValue(reg & 0xF, 4);
    while (out.size() < n) out.Push(true);
    uint32_t st = QueueDrScan(JqxScan::ReadWrite, n, out.bytes().data());
    if (st == JQX_OK) {
      // QueueDrScan has just added this record. Changing its kind sends the answer through the
      // register check, and replyBits carries the width.
      records_.back().kind = RecordKind::RegisterJtag;
      records_.back().replyBits = static_cast<uint16_t>(width);
    }
    return st;
  }
  // The upper three of the 7 data bits select the width and the lower four the register: register
  // 5 at 32 bits is 80 + 5 = 85. Other widths work over JTAG only.
  uint32_t select = width == 8 ? 48 : width == 16 ? 64 : width == 32 ? 80 : 0;
  if (!select) return JQX_E_PROBE;
  return QueueTelegram(26, 7, select + (reg & 0xF), width, waitClocks);
}

uint32_t CJqxDevAccFtdi::QueueRegisterWrite(uint32_t reg, uint32_t width, uint32_t value, uint32_t turnaround,
                                            uint32_t waitClocks) {
  if (width == 0 || width > 32) return JQX_E_PROBE;
  // A shift by 32 would be undefined, so a full-width value is left as it is.
  if (width < 32) value &= (1u << width) - 1;
  if (Interface() == JQX_IF_JTAG) {
    uint32_t n = turnaround + width + 6;
    if (n > 4096) return JQX_E_PROBE;
    // Shortening only takes away ones between the register number and the value. With 32 bits in
    // all, widths up to 27 still fit.
    if (limit32_ && n > 32) n = 32;
    // The value must fit between the register number and the last bit.
    if (n < width + 5) return JQX_E_PROBE;
    JqxBits out;
    out.PushValue(reg & 0xF, 4);
    while (out.size() < n - width - 1) out.Push(true);
    // The value ends right before the last bit. For width 8 and turnaround 4, n is 18: ones fill
    // bits 4 to 8, the value takes bits 9 to 16 and bit 17 is a one.
    out.PushValue(value, width);
    out.Push(true);
    uint32_t st = QueueDrScan(JqxScan::ReadWrite, n, out.bytes().data());
    if (st == JQX_OK) {
      records_.back().kind = RecordKind::RegisterJtag;
      records_.back().replyBits = static_cast<uint16_t>(width);
      records_.back().extra = 1;  // a write: no value to hand out
    }
    return st;
  }
  // The value is widened before the shift so that its top four bits are not lost. No reply bits
  // are asked for, so success is six zero bits after the start bit.
  return QueueTelegram(8, width + 4, (reg & 0xF) | static_cast<uint64_t>(value) << 4, 0, waitClocks);
}

namespace {

// Checks a JTAG register answer: bits 1..4 repeat the register number, then ones until a zero
// acknowledge bit. A read's value follows the acknowledge, which must come no later than bit
// n - w - 2; a write (no `value`) returns nothing, so its acknowledge may come anywhere in the
// scan (a write cut to 32 scan bits sees it while its own value is still going in).
uint32_t CheckRegisterAnswer(const uint8_t* a, uint32_t n, uint32_t w, uint32_t reg, uint32_t* value) {
  JqxBits bits(a, n);
  // Bit 0 is not looked at. A mismatch here means the answer is shifted or belongs to another
  // register.
  if (bits.Value(1, 4) != (reg & 0xF)) return JQX_E_INVALID;
  size_t ack = 5;
  while (ack < n && bits.Get(ack)) ++ack;
  // A 32-bit read with turnaround 1 has n = 39, and an acknowledge at bit 5 just fits, since 5 +
  // 32 + 2 = 39.
  if (value ? ack + w + 2 > n : ack >= n) return JQX_E_NO_ANSWER;
  if (value) *value = static_cast<uint32_t>(bits.Value(ack + 1, w));
  return JQX_OK;
}

}  // namespace

uint32_t CJqxDevAccFtdi::GetRegisterRead(uint32_t reg, uint32_t* value) {
  *value = 0xEEEEEEEE;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  if (r->kind == RecordKind::RegisterJtag) {
    uint32_t v = 0;
    uint32_t st = CheckRegisterAnswer(a, r->bits, r->replyBits, reg, &v);
    if (st == JQX_OK) *value = v;
    return st;
  }
  // Not a JTAG scan: step back and let GetQlkReply decode it, which also passes XWP records on. In
  // this path the value counts only with JQX_OK.
  --nextResult_;
  uint64_t v = 0;
  uint32_t st = GetQlkReply(&v);
  *value = static_cast<uint32_t>(v);
  return st;
}

uint32_t CJqxDevAccFtdi::GetRegisterWriteStatus(uint32_t reg) {
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  // Passing no value pointer selects the looser acknowledge rule for writes.
  if (r->kind == RecordKind::RegisterJtag) return CheckRegisterAnswer(a, r->bits, r->replyBits, reg, nullptr);
  --nextResult_;
  uint64_t v = 0;
  return GetQlkReply(&v);
}

// ---- SWD -------------------------------------------------------------------------------------

uint32_t CJqxDevAccFtdi::QueueSwdTransfer(bool apndp, bool rnw, uint32_t data, uint32_t addressBits) {
  if (Interface() == JQX_IF_XWP) return SwdXwpTransfer(apndp, rnw, data, addressBits);
  if (Interface() != JQX_IF_QLK) return JQX_E_NOT_AVAILABLE;
  // A read returns one byte with the acknowledge, four data bytes and one with the parity; a write
  // returns the acknowledge only.
  size_t answer = rnw ? 6 : 1;
  if (!Room(4 * 3 + 4 + 2 + 3 + 8 + 3, 1, answer)) return JQX_E_PROBE;
  QueueLinesForSending();
  Append({0x19, 0x00, 0x00, JqxBitCodec::SwdRequest(apndp, rnw, addressBits)});
  QueueLinesForReceiving();
  Append({0x2A, 0x03});  // turnaround and the 3-bit acknowledge: the top four bits of a byte
  if (rnw) {
    Append({0x28, 0x04, 0x00});  // 32 data bits and parity
  } else {
    // Turnaround, 32 data bits, parity; the rest of the last byte idles low.
    JqxBits out;
    // The data phase is queued before the acknowledge is known, so it goes out whatever the target
    // answers. The caller learns of a refusal only from GetSwdResult.
    out.Push(false);
    out.PushValue(data, 32);
    out.Push(JqxBitCodec::Parity32(data));
    while (out.size() < 40) out.Push(false);
    QueueLinesForSending();
    Append({0x19, 0x04, 0x00});
    buffer_.insert(buffer_.end(), out.bytes().begin(), out.bytes().end());
  }
  lowValue_ |= 0x02;  // release the data line
  AppendLowByte();
  Expect(RecordKind::SwdQlk, answer, 0, rnw ? 1u : 0u);
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::SwdXwpTransfer(bool apndp, bool rnw, uint32_t data, uint32_t addressBits) {
  // The same fields, XWP-encoded: the request out, the acknowledge (and a read's data and
  // parity) back as XWP bits; a write's data and parity follow as their own pulse train.
  JqxBits request;
  request.PushValue(JqxBitCodec::SwdRequest(apndp, rnw, addressBits), 8);
  JqxBits cells = JqxBitCodec::XwpEncode(request);
  // The acknowledge has 3 bits, and a read adds 32 data bits and the parity, 36 in all. At 6 cells
  // per bit with the same 48 spare cells this gives 33 bytes for a read and 9 for a write.
  size_t in = (6 * static_cast<size_t>(rnw ? 36 : 3) + 55) / 8;
  JqxBits dataCells;
  if (!rnw) {
    JqxBits d;
    d.PushValue(data, 32);
    // 33 bits are already an odd count, so the encoder appends no extra 0 behind the parity.
    d.Push(JqxBitCodec::Parity32(data));
    dataCells = JqxBitCodec::XwpEncode(d);
  }
  if (!Room(18 + cells.size() / 8 + dataCells.size() / 8, 1, in)) return JQX_E_PROBE;
  QueueLinesForSending();
  Append({0x19, Lo(cells.size() / 8 - 1), Hi(cells.size() / 8 - 1)});
  buffer_.insert(buffer_.end(), cells.bytes().begin(), cells.bytes().end());
  QueueLinesForReceiving();
  Append({0x28, Lo(in - 1), Hi(in - 1)});
  if (!rnw) {
    QueueLinesForSending();
    Append({0x19, Lo(dataCells.size() / 8 - 1), Hi(dataCells.size() / 8 - 1)});
    buffer_.insert(buffer_.end(), dataCells.bytes().begin(), dataCells.bytes().end());
    QueueLinesForReceiving();
  }
  Expect(RecordKind::SwdXwp, in, 0, rnw ? 1u : 0u);
  return JQX_OK;
}

uint32_t CJqxDevAccFtdi::GetSwdResult(uint32_t* data) {
  *data = 0;
  const uint8_t* a = nullptr;
  const Record* r = NextResult(&a);
  if (!r) return JQX_E_PROBE;
  uint32_t ack = 0, value = 0;
  bool parity = false;
  if (r->kind == RecordKind::SwdQlk) {
    // The four bits read arrive in bits 4 to 7, the turnaround first, so the acknowledge sits in
    // the top three.
    ack = a[0] >> 5;
    if (r->extra) {
      value = zan_get_u32(a + 1);
      parity = a[5] & 1;
    }
  } else if (r->kind == RecordKind::SwdXwp) {
    JqxBitCodec::XwpDecoded d;
    uint32_t st = JqxBitCodec::XwpDecode(a, r->bits / 8, &d);
    if (st != JQX_OK) return st;
    if (d.bits.size() < (r->extra ? 36u : 3u)) return JQX_E_INVALID;
    // Unlike in a telegram reply, no leading bits are dropped: the acknowledge starts with the
    // first decoded bit.
    ack = static_cast<uint32_t>(d.bits.Value(0, 3));
    value = static_cast<uint32_t>(d.bits.Value(3, 32));
    parity = d.bits.Get(35);
  } else {
    return JQX_E_INVALID;
  }
  // A line that stays high reads as 7, so no target drove it. FAULT (4) becomes JQX_E_PROBE, and
  // WAIT (2) falls under JQX_E_INVALID with the remaining codes, so callers cannot tell it from a
  // garbled answer.
  if (ack == 7) return JQX_E_NO_ANSWER;
  if (ack == 4) return JQX_E_PROBE;
  if (ack != 1) return JQX_E_INVALID;
  if (r->extra) {
    // The data is handed out only when its parity fits; otherwise it stays 0.
    if (parity != JqxBitCodec::Parity32(value)) return JQX_E_INVALID;
    *data = value;
  }
  return JQX_OK;
}
