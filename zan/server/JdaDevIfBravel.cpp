/*
 * Talks to a debug monitor by queuing 16-bit shifts, running them as one batch and matching the
 * words that come back to the frames sent. Begin opens a batch, the queue methods fill it, Run
 * executes it and fetches the words, and Receive takes them in order, so frames must be received
 * in the order they were queued. All frames share one sequence counter, which restarts at zero
 * when the monitor is told to run. While the target is halted, the bytes under the monitor's work
 * area live in a save buffer that reads and writes consult and that resuming puts back.
 */
#include "zan/server/JdaDevIfBravel.h"

#include <algorithm>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/probe/JouDeviceAccess.h"
#include "zan/server/SelDevIfVargul.h"

namespace {

constexpr uint32_t kLow64K = 0x10000;
constexpr uint32_t kBlockBoundary = 0x1F000;  // writes below it go in chunks of 128 bytes
constexpr uint32_t kMonitorResetCell = 0x4F177;
constexpr uint8_t kMonitorResetValue = 0x80;
constexpr uint32_t kPinMask = 0x0020EFFD;
constexpr uint32_t kQlkMaxWait = 34;  // the wait cycles of the activation telegrams' timing

// The top four bits, the version field of a JTAG ID, are ignored, so 0x1ABCDEF1 and 0x3ABCDEF1
// count as the same part.
bool HasRole(uint32_t id, ZanDeviceRole role) {
  for (uint32_t part : zan_device_ids_with_role(role))
    if ((part & 0x0FFFFFFFu) == (id & 0x0FFFFFFFu)) return true;
  return false;
}

}  // namespace

// ---- State -------------------------------------------------------------------------------------

void CJdaDevIfBravel::SetAccess(CJouDeviceAccess* access, uint32_t jtagId) {
  access_ = access;
  interface_ = access ? access->GetInterface() : 0;
  id_ = jtagId;
}

// Needs the interface set by SetAccess, because the block size is chosen from it. The halted flag
// and the work area address are left as they were.
void CJdaDevIfBravel::ResetState() {
  counter_ = 0;
  saveFilled_ = false;
  idle_ = BRAVEL_IDLE_DEFAULT;
  firstConnect_ = true;
  block_ = interface_ == JQX_IF_XWP ? BRAVEL_BLOCK_XWP : BRAVEL_BLOCK;
}

// A value above the limit is refused and the old setting stays in force.
bool CJdaDevIfBravel::SetIdleFrames(uint32_t n) {
  if (n > BRAVEL_IDLE_MAX) return false;
  idle_ = n;
  return true;
}

bool CJdaDevIfBravel::Jtag() const { return interface_ == JQX_IF_JTAG; }
bool CJdaDevIfBravel::HighPage() const { return HasRole(id_, ZAN_ROLE_HIGH_PAGE); }
bool CJdaDevIfBravel::MonitorResetPart() const { return HasRole(id_, ZAN_ROLE_MONITOR_RESET); }
// High-page parts keep both control cells at other addresses, so code that works on either kind of
// part asks here instead of using a constant.
uint32_t CJdaDevIfBravel::ControlCell() const { return HighPage() ? bravel::kControlHigh : bravel::kControl; }
uint32_t CJdaDevIfBravel::Control2Cell() const { return HighPage() ? bravel::kControl2High : bravel::kControl2; }
uint32_t CJdaDevIfBravel::WorkArea() const { return bravel::WorkArea(breakHigh, breakLow); }

// ---- Words -------------------------------------------------------------------------------------

void CJdaDevIfBravel::Begin() {
  // Words of the previous batch that were not taken yet are lost here, so answers must be
  // collected before the next batch is opened.
  access_->BeginBatch();
  queued_ = 0;
  selects_ = 0;
  words_.clear();
  next_ = 0;
}

uint32_t CJdaDevIfBravel::Shift(uint16_t word) {
  // The low byte goes first: 0x1234 is sent as 0x34, 0x12, and Run joins the bytes the same way.
  // Only a shift that was queued is counted, since Run fetches one result for each.
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  const uint32_t st = access_->QueueDrShift(16, bytes, false);
  if (!st) ++queued_;
  return st;
}

uint32_t CJdaDevIfBravel::Idle(uint32_t n) {
  uint32_t st = JQX_OK;
  for (uint32_t i = 0; i < n && !st; ++i) st = Shift(bravel::kWordIdle);
  return st;
}

// With the default of three idle frames one word costs four shifts, and each of those shifts
// brings a word back that Collect has to step over or use.
uint32_t CJdaDevIfBravel::ShiftFrame(uint16_t word) {
  const uint32_t st = Shift(word);
  return st ? st : Idle(idle_);
}

uint32_t CJdaDevIfBravel::ShiftByte(uint8_t b) { return ShiftFrame(bravel::Word(b)); }

uint32_t CJdaDevIfBravel::Select() {
  // Client 0 is the monitor's link; on QLK the words then go through instruction 0xC1.
  uint32_t st = sel_queue_client_select(access_, 0, 3);
  // JTAG needs no instruction scan here. Elsewhere the select is counted so that Run reads its
  // reply first; otherwise that reply would be taken for a data word.
  if (!st && !Jtag()) {
    ++selects_;
    st = access_->QueueIrScan(8, SEL_IR_CLIENT);
  }
  return st;
}

// Results come back in the order they were queued. The counts are not cleared here, so a second
// Run needs a Begin before it. After an error the word list may be short or end in a zero word and
// must not be used.
uint32_t CJdaDevIfBravel::Run() {
  uint32_t st = access_->Execute();
  for (uint32_t i = 0; i < selects_ && !st; ++i) st = sel_read_select_reply(access_);
  for (uint32_t i = 0; i < queued_ && !st; ++i) {
    uint8_t b[2] = {};
    st = access_->GetScanResult(16, b, sizeof b);
    words_.push_back(static_cast<uint16_t>(b[0] | b[1] << 8));
  }
  return st;
}

bool CJdaDevIfBravel::NextWord(uint16_t* w) {
  if (next_ >= words_.size()) return false;
  *w = words_[next_++];
  return true;
}

// Gives the number of idle words to send after the data, so that the cell is written before the
// frame is closed. The count must be at least 1, or the last address wraps. At a 10 MHz clock with
// three idle frames, 5 us gives 50005 / 21 + 1 = 2382, then 2382 / 4 + 1 = 596 words.
uint32_t CJdaDevIfBravel::WriteDelayFrames(uint32_t address, uint32_t count) const {
  const uint32_t last = address + count - 1;
  uint32_t us = 5;
  // Tests for overlap, not for equality, so a longer write that merely passes over these cells
  // also gets the 200 us wait. It comes first because the long wait must win over the other cases.
  if (address <= bravel::kLongOp2 && last >= bravel::kLongOp1) {
    us = 200;
  } else if (last > 0xBFFF) {
    return 0;
  }
  const uint32_t khz = access_->GetClock() / 1000;
  return ((us * (khz + 1)) / 21 + 1) / (idle_ + 1) + 1;
}

// ---- Frames ------------------------------------------------------------------------------------

uint32_t CJdaDevIfBravel::AnswerLengthOf(const Frame& f) { return bravel::AnswerLength(f.command, f.count); }

uint32_t CJdaDevIfBravel::QueueHead(Frame& f) {
  uint32_t st = JQX_OK;
  for (uint8_t b : bravel::RequestHead(f.command, f.address, f.count))
    if (!st) st = ShiftByte(b);
  return st;
}

// Ends a frame whose head and data are already queued. The whole request is built again just to
// get its last byte, which depends on the sequence number handed out here.
uint32_t CJdaDevIfBravel::QueueTrailer(Frame& f) {
  const bool write = !bravel::IsRead(f.command);
  uint32_t st = write ? Idle(WriteDelayFrames(f.address, f.count)) : JQX_OK;
  f.sequence = counter_++;
  // This frame keeps the number it was given; the one after it starts at 0. The last data byte
  // decides: a write of 0xC0 restarts the count, while Connect's 0x20, 0, 0 does not.
  if (write && (f.address == bravel::kControl || f.address == bravel::kControlHigh) && f.data.back() >= 0xC0)
    counter_ = 0;
  const std::vector<uint8_t> r =
      bravel::Request(f.command, f.address, f.count, write ? f.data.data() : nullptr, f.sequence);
  if (!st) st = ShiftByte(f.sequence);
  if (!st) st = ShiftByte(r.back());
  if (!st) st = ShiftFrame(bravel::kWordFrameEnd);
  if (!st) st = ShiftFrame(bravel::kWordClosing);
  return st;
}

uint32_t CJdaDevIfBravel::QueueFrame(Frame& f) {
  uint32_t st = QueueHead(f);
  // A frame without data still shifts one filler byte for each byte of its count, which gives the
  // monitor the shifts in which to answer.
  for (uint32_t i = 0; i < f.count && !st; ++i) st = ShiftByte(f.data.empty() ? 1 : f.data[i]);
  return st ? st : QueueTrailer(f);
}

// The wanted length is a total, not an increment, so bytes gathered earlier by FlowControl count.
// Words without a byte are skipped, and words after the last byte wanted stay for the next frame.
// Running out of words is an echo error, while a word without the link also clears the halted
// flag.
uint32_t CJdaDevIfBravel::Collect(Frame& f, uint32_t want) {
  uint16_t w = 0;
  while (f.answer.size() < want) {
    if (!NextWord(&w)) return BRAVEL_E_ECHO;
    if (!bravel::HasLink(w)) {
      halted_ = false;
      return BRAVEL_E_NO_LINK;
    }
    if (bravel::HasByte(w)) f.answer.push_back(bravel::ByteOf(w));
  }
  return JQX_OK;
}

uint32_t CJdaDevIfBravel::Verify(Frame& f) {
  uint8_t status = 0;
  const auto check = bravel::CheckAnswer(f.answer, f.command, f.address, f.count, f.data.data(), true, f.sequence,
                                         f.readOut, &status);
  // A malformed answer carries no usable status, so the last status keeps its earlier value. A
  // checksum error still records it.
  if (check == bravel::AnswerCheck::Frame) return BRAVEL_E_ECHO;
  lastStatus_ = status;
  if (check == bravel::AnswerCheck::Checksum) return BRAVEL_E_CHECKSUM;
  switch (status) {
    case 0:
    case 8: return JQX_OK;
    case 1:
    case 2:
    case 4: return JQX_E_INVALID;
    default: return JQX_E_PROBE;
  }
}

// Inside a block write: runs what is queued and reads the echo so far. The echo of the head and
// of every data byte before the last one sent must be there; the last one's may lag (a long target
// operation), and is then polled for.
uint32_t CJdaDevIfBravel::FlowControl(Frame& f, uint32_t sent) {
  if (uint32_t st = Run()) return st;
  const uint32_t head = static_cast<uint32_t>(bravel::RequestHead(f.command, f.address, f.count).size());
  // The full echo is one byte, the head and the bytes sent; this is one less. With a head of 5
  // bytes and 128 sent, 133 means the last echo is late and is polled for, 134 means done, and any
  // other length is an error.
  const uint32_t expected = 1 + head + sent - 1;
  // Asking for exactly what has arrived keeps a late echo from being reported as an error here.
  if (uint32_t st = Collect(f, static_cast<uint32_t>(f.answer.size()) + Available()); st) return st;
  if (f.answer.size() == expected) {
    uint32_t polls = 0;
    while (f.answer.size() == expected) {
      if (++polls > BRAVEL_POLL_LIMIT) return BRAVEL_E_ECHO;
      Begin();
      uint32_t st = Idle(5);
      if (!st) st = Run();
      if (!st) st = Collect(f, static_cast<uint32_t>(f.answer.size()) + Available());
      if (st) return st;
    }
  }
  if (f.answer.size() != expected + 1) return BRAVEL_E_ECHO;
  // Opens a new batch for the rest of the same frame. The answer bytes stay in the frame, so the
  // final Receive still checks the whole echo.
  Begin();
  return JQX_OK;
}

// The bytes the fetched words not yet taken carry.
uint32_t CJdaDevIfBravel::Available() const {
  uint32_t n = 0;
  for (size_t i = next_; i < words_.size(); ++i)
    if (bravel::HasByte(words_[i])) ++n;
  return n;
}

// Sends one write frame, split over several batches where the echo must be checked on the way. For
// 50 bytes below 64K with a block of 20, the echo is checked after 20, 40 and 50 bytes. A chunk
// that starts at or above 64K goes out without these stops.
uint32_t CJdaDevIfBravel::WriteChunk(uint32_t address, const uint8_t* data, uint32_t count) {
  Begin();
  Frame f = WriteFrame(address, data, count);
  uint32_t st = QueueHead(f);
  for (uint32_t at = 0; at < count && !st; at += block_) {
    const uint32_t part = std::min(block_, count - at);
    bool flowed = false;
    for (uint32_t i = at; i < at + part && !st; ++i) {
      st = ShiftByte(data[i]);
      flowed = false;
      const uint32_t target = address + i;
      // These cells start a long operation, so the echo is awaited before the next byte is sent.
      // If the cell ends its part, the flag spares a second check with nothing queued.
      if (!st && (target == bravel::kLongOp1 || target == bravel::kLongOp2)) {
        st = FlowControl(f, i + 1);
        flowed = true;
      }
    }
    if (!st && !flowed && address < kLow64K) st = FlowControl(f, at + part);
  }
  if (!st) st = QueueTrailer(f);
  if (!st) st = Run();
  return st ? st : Receive(f);
}

// ---- Memory ------------------------------------------------------------------------------------

uint32_t CJdaDevIfBravel::ReadTarget(uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* done) {
  // The count done moves on only after a block's answer was verified, so after a failure it covers
  // the good blocks before it.
  for (uint32_t at = 0; at < count;) {
    const uint32_t n = std::min(block_, count - at);
    Begin();
    Frame f = bravel::ReadFrame(address + at, n, buffer + at);
    uint32_t st = QueueFrame(f);
    if (!st) st = Run();
    if (!st) st = Receive(f);
    if (st) return st;
    at += n;
    *done = at;
  }
  return JQX_OK;
}

uint32_t CJdaDevIfBravel::WriteTarget(uint32_t address, uint32_t count, const uint8_t* data) {
  for (uint32_t at = 0; at < count;) {
    // The size follows from where each chunk starts. With a block of 20, 200 bytes at 0x1EF80 go
    // as 128, which reaches 0x1F000, and then as 20, 20, 20 and 12.
    const uint32_t chunk = address + at < kBlockBoundary ? BRAVEL_BLOCK : block_;
    const uint32_t n = std::min(chunk, count - at);
    if (uint32_t st = WriteChunk(address + at, data + at, n)) return st;
    at += n;
  }
  return JQX_OK;
}

uint32_t CJdaDevIfBravel::Read(uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* done) {
  *done = 0;
  const uint32_t st = ReadTarget(address, count, buffer, done);
  // The monitor uses this memory itself, so what was just read there is replaced by the saved
  // bytes. This is also done after a failed read, for the part that was completed.
  if (saveFilled_) {
    const uint32_t wa = saveAt_;
    for (uint32_t i = 0; i < *done; ++i)
      if (address + i >= wa && address + i < wa + bravel::kWorkAreaSize) buffer[i] = save_[address + i - wa];
  }
  return st;
}

// Splits a write around the saved area. With 16 saved bytes at 0x100, 32 bytes written to 0xF8 go
// as 8 to the target, 16 to the save buffer and 8 to the target at 0x110. If the first part fails,
// the save buffer is untouched and the count done is 0, even if some chunks were written.
uint32_t CJdaDevIfBravel::Write(uint32_t address, uint32_t count, const uint8_t* data, uint32_t* done) {
  *done = 0;
  const uint32_t wa = saveAt_, waEnd = wa + bravel::kWorkAreaSize, end = address + count;
  if (!saveFilled_ || end <= wa || address >= waEnd) {
    const uint32_t st = WriteTarget(address, count, data);
    if (!st) *done = count;
    return st;
  }
  // The work area is the monitor's while it runs: its bytes go into the save buffer, which go and
  // step write back.
  if (address < wa) {
    if (uint32_t st = WriteTarget(address, wa - address, data)) return st;
  }
  for (uint32_t a = std::max(address, wa); a < std::min(end, waEnd); ++a) save_[a - wa] = data[a - address];
  if (end > waEnd) {
    if (uint32_t st = WriteTarget(waEnd, end - waEnd, data + (waEnd - address))) {
      *done = waEnd - address;
      return st;
    }
  }
  *done = count;
  return JQX_OK;
}

// ---- Connect and reset -------------------------------------------------------------------------

uint32_t CJdaDevIfBravel::Connect(bool halt) {
  // Queues the link start, and for a halt three frames behind it, as one batch, so the link state
  // is known only after everything was sent. The words of the link start must be passed over
  // before the first answer is collected. Without a halt a missing link is no error; it just
  // leaves the halted flag clear.
  Begin();
  uint32_t st = Select();
  uint32_t statusWords = 5;
  if (Jtag()) {
    for (uint16_t w : {bravel::kWordIdle, bravel::kWordIdle, bravel::kWordIdle, bravel::kWordLinkStart})
      if (!st) st = Shift(w);
    statusWords = 9;
    for (int i = 0; i < 5 && !st; ++i) st = Shift(bravel::kWordIdle);
  } else {
    for (uint16_t w : {bravel::kWordIdle, bravel::kWordLinkStart, bravel::kWordLinkStart2, bravel::kWordIdle,
                       bravel::kWordIdle})
      if (!st) st = Shift(w);
    counter_ = 0;
  }
  halted_ = false;
  command = 0;
  protected_ = false;
  // The break address and the protected flag must be reset before the frames are built, since the
  // work area address and the write command come from them.
  breakHigh = bravel::kBreakpointHighDefault;
  breakLow = 0;
  // On JTAG a later connect goes on with the current sequence number; only the first after
  // ResetState starts at 0.
  if (firstConnect_) {
    counter_ = 0;
    firstConnect_ = false;
  }
  std::array<uint8_t, 16> area{};
  const uint8_t control[3] = {0x20, 0, 0}, stopped[2] = {0, 0};
  Frame fa = bravel::ReadFrame(WorkArea(), bravel::kWorkAreaSize, area.data());
  Frame fc = WriteFrame(ControlCell(), control, 3);
  Frame fs = WriteFrame(bravel::kStoppedAt, stopped, 2);
  if (halt) {
    if (!st) st = QueueFrame(fa);
    if (!st) st = QueueFrame(fc);
    if (!st) st = QueueFrame(fs);
  }
  zan_sleep_ms(10);
  if (!st) st = Run();
  if (st) return st;
  uint16_t w = 0;
  // Leaves the last word of the link start in w, which tells whether the link is up, and puts the
  // next word at the first answer.
  for (uint32_t i = 0; i < statusWords; ++i) NextWord(&w);
  halted_ = bravel::HasLink(w);
  if (!halt) return JQX_OK;
  if (!halted_) return BRAVEL_E_NO_LINK;
  if ((st = Receive(fa))) return st;
  // The area counts as saved once its own answer is verified, even if one of the two writes behind
  // it fails. Its address is kept because the break address may change later.
  save_ = area;
  saveFilled_ = true;
  saveAt_ = fa.address;
  if ((st = Receive(fc))) return st;
  return Receive(fs);
}

// Resets the target by a write through the monitor, then starts the link afresh. The reset frame's
// answer is not checked; the next Begin drops it.
uint32_t CJdaDevIfBravel::MonitorReset(bool halt) {
  Begin();
  uint32_t st = Select();
  if (!st) st = Shift(bravel::kWordLinkStart);
  if (!st) st = Shift(bravel::kWordBreak);
  const uint8_t value = kMonitorResetValue;
  // Built by hand because WriteFrame picks the command by the protected flag, and this write needs
  // the protected one whatever the flag says.
  Frame reset;
  reset.command = bravel::Command(bravel::kOpWrite1Protected, kMonitorResetCell);
  reset.address = kMonitorResetCell;
  reset.count = 1;
  reset.data.assign(&value, &value + 1);
  if (!st) st = QueueFrame(reset);
  if (!st) st = Run();
  if (st) return st;
  zan_sleep_ms(1);
  Begin();
  st = Select();
  for (uint16_t w : {bravel::kWordIdle, bravel::kWordLinkStart, bravel::kWordIdle, bravel::kWordLinkStart2,
                     bravel::kWordIdle, bravel::kWordIdle})
    if (!st) st = Shift(w);
  if (!st) st = Run();
  if (st) return st;
  counter_ = 0;
  saveFilled_ = false;
  halted_ = bravel::HasLink(words_.back());
  if (halt) return halted_ ? JQX_OK : BRAVEL_E_NO_LINK;
  if (!halted_) return JQX_OK;
  // Let the core run from its reset.
  const uint8_t stopped[2] = {0, 0}, run = 0xC0;
  Begin();
  Frame fs = WriteFrame(bravel::kStoppedAt, stopped, 2);
  Frame fc = WriteFrame(bravel::kControl, &run, 1);
  st = QueueFrame(fs);
  if (!st) st = QueueFrame(fc);
  if (!st) st = Run();
  if (!st) st = Receive(fs);
  if (!st) st = Receive(fc);
  halted_ = false;
  // The control write starts the core, so the link may be gone before its answer arrives; that
  // counts as success.
  return st == BRAVEL_E_NO_LINK ? JQX_OK : st;
}

uint32_t CJdaDevIfBravel::PinReset(bool halt) {
  const uint32_t w = access_->GetPinOutputs();
  const uint32_t b = w & kPinMask;
  uint32_t st = JQX_OK;
  if (halt && interface_ == JQX_IF_QLK) {
    // The mode line (pin word bit 1 on the QLK wiring, bit 12 on JTAG) stays low through the
    // release of the reset line, so that the core starts in the monitor.
    const uint32_t m = w & ~((1u << 1) | (1u << 12));
    // The steps and their delays run as one batch, 12,800 us in all, so the host's own timing
    // cannot stretch them. The reset line is low for 4000 us, and the original pin word is put
    // back at the end.
    const uint32_t a = m | (7u << 24);
    access_->BeginBatch();
    const std::pair<uint32_t, uint32_t> steps[] = {{a, 100},
                                                   {a & ~JOU_PIN_RESET, 4000},
                                                   {a, 700},
                                                   {m | (1u << 26), 4000},
                                                   {m | (1u << 26), 4000}};
    for (const auto& [pins, us] : steps) {
      if (!st) st = access_->QueuePins(pins);
      if (!st) st = access_->QueueDelay(us, false);
    }
    if (!st) st = access_->QueuePins(w);
    if (!st) st = access_->Execute();
  } else {
    // The mask drops bits 1 and 12, the mode lines. They are set again unless a halt is wanted, so
    // on JTAG the core finds its mode line low when reset is released.
    uint32_t p = b | (1u << 30) | (halt ? (1u << 29) : ((1u << 12) | (1u << 1)));
    st = access_->SetPins(p);
    if (!st) zan_sleep_ms(50);
    p |= JOU_PIN_TRST | JOU_PIN_RESET;
    if (!st) st = access_->SetPins(p);
    if (!st) zan_sleep_ms(5);
    p &= ~(1u << 30);
    if (!st) st = access_->SetPins(p);
    p |= 1u << 31;
    if (!st) st = access_->SetPins(p);
    if (!st) st = access_->SetPins(w | (1u << 30));
  }
  if (!st) {
    // On JTAG, TRST took the TAP to Test-Logic-Reset and the access walks from there; a QLK or
    // XWP port waits for its activation again after the reset line was low.
    access_->BeginBatch();
    st = Jtag() ? access_->QueueTrst(false) : sel_queue_qlk_activation(access_, kQlkMaxWait);
    if (!st) st = access_->Execute();
    // Reads two replies of the activation; only a probe error makes the reset fail.
    for (int i = 0; i < 2 && !st && !Jtag(); ++i) {
      uint64_t v = 0;
      const uint32_t reply = access_->GetQlkReply(&v);
      if (reply == JQX_E_PROBE) st = reply;
    }
  }
  // Done after a failure too, as the monitor's state is unknown by then. Even a halting reset
  // leaves the halted flag clear until a later link check, such as Connect, finds the link.
  counter_ = 0;
  halted_ = false;
  saveFilled_ = false;
  zan_sleep_ms(100);
  return st;
}

// With a halt wanted, the monitor reset reports a missing link, while the pin reset does not look
// for it.
uint32_t CJdaDevIfBravel::Reset(bool halt) { return MonitorResetPart() ? MonitorReset(halt) : PinReset(halt); }

// ---- Run control -------------------------------------------------------------------------------

uint32_t CJdaDevIfBravel::Resume(bool step) {
  // The run command must be queued last, since the monitor gives up control on it and could no
  // longer restore the work area. Bytes that Write put into the save buffer reach the target here.
  Begin();
  const uint8_t zero = 0, run = step ? bravel::kRunStep : bravel::kRunGo;
  Frame f2 = WriteFrame(Control2Cell(), &zero, 1);
  Frame fa = WriteFrame(saveAt_, save_.data(), bravel::kWorkAreaSize);
  Frame fc = WriteFrame(ControlCell(), &run, 1);
  const bool restore = saveFilled_;
  uint32_t st = QueueFrame(f2);
  if (!st && restore) st = QueueFrame(fa);
  if (!st) st = QueueFrame(fc);
  if (!st) st = Run();
  if (!st) st = Receive(f2);
  if (!st && restore) {
    st = Receive(fa);
    // Cleared only when the restore was confirmed, so that the saved bytes are not given up after
    // a failed write.
    if (!st) saveFilled_ = false;
  }
  if (!st) st = Receive(fc);
  // The monitor may leave before its last answer is out.
  if (st == BRAVEL_E_NO_LINK) st = JQX_OK;
  counter_ = 0;
  halted_ = false;
  if (st || !step) return st;
  return WaitLink(10, false);
}

uint32_t CJdaDevIfBravel::Break() { return WaitLink(4, true); }

// Sends n idle words and takes the link as up if any of them shows it. The reads are queued before
// this is known, and their answers are left uncollected when there is no link. With n at 0 the
// caller has already seen the link.
uint32_t CJdaDevIfBravel::WaitLink(uint32_t n, bool breakFirst) {
  Begin();
  uint32_t st = breakFirst ? Shift(bravel::kWordBreak) : JQX_OK;
  if (!st) st = Idle(n);
  std::array<uint8_t, 16> area{};
  uint8_t at[2] = {}, reason[3] = {};
  Frame fa = bravel::ReadFrame(WorkArea(), bravel::kWorkAreaSize, area.data());
  Frame fs = bravel::ReadFrame(bravel::kStoppedAt, 2, at);
  Frame fc = bravel::ReadFrame(ControlCell(), 3, reason);
  if (!st) st = QueueFrame(fa);
  if (!st) st = QueueFrame(fs);
  if (!st) st = QueueFrame(fc);
  if (!st) st = Run();
  if (st) return st;
  uint16_t w = 0;
  // Passes over the word that came back with the break itself, which does not count as a sign of
  // the link.
  if (breakFirst) NextWord(&w);
  bool link = n == 0;
  for (uint32_t i = 0; i < n; ++i)
    if (NextWord(&w) && bravel::HasLink(w)) link = true;
  halted_ = link;
  if (!link) return BRAVEL_E_NO_LINK;
  if ((st = Receive(fa))) return st;
  save_ = area;
  saveFilled_ = true;
  saveAt_ = fa.address;
  if ((st = Receive(fs))) return st;
  if ((st = Receive(fc))) return st;
  // The high byte comes first: 0x12, 0x34 means 0x1234. The new value is stored only after its
  // write was verified, so until then the field matches the target.
  stoppedAt_ = static_cast<uint16_t>(at[0] << 8 | at[1]);
  const uint16_t adjusted = bravel::AdjustStoppedAt(stoppedAt_, reason);
  if (adjusted == stoppedAt_) return JQX_OK;
  // Both bytes, so that a borrow from the high byte is not lost.
  const uint8_t bytes[2] = {static_cast<uint8_t>(adjusted >> 8), static_cast<uint8_t>(adjusted)};
  Begin();
  Frame fw = WriteFrame(bravel::kStoppedAt, bytes, 2);
  st = QueueFrame(fw);
  if (!st) st = Run();
  if (!st) st = Receive(fw);
  if (!st) stoppedAt_ = adjusted;
  return st;
}

// Sends no break, so a running target keeps running. Once the flag is set the link is not touched
// again. When the link appears, WaitLink saves the work area and reads the stop address before the
// halt is reported; on an error the output is not written.
uint32_t CJdaDevIfBravel::PollHalted(uint8_t* halted) {
  if (!halted_) {
    Begin();
    uint32_t st = Idle(10);
    if (!st) st = Run();
    if (st) return st;
    for (uint16_t w : words_)
      if (bravel::HasLink(w)) halted_ = true;
    if (halted_) {
      if ((st = WaitLink(0, false))) return st;
    }
  }
  *halted = halted_ ? 1 : 0;
  return JQX_OK;
}
