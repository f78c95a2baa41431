/*
 * Drives a Bravel target through its monitor over JTAG: 16-bit words are shifted in batches, and
 * each of them brings one word back. Begin opens a batch, Shift and the Queue methods fill it, Run
 * executes it and keeps the returned words, and Receive or Collect takes the answer bytes out in
 * the order the frames were queued. InitDevice and RunControl reset and connect; Read and Write
 * move target memory (map 0) or the handler's own registers (map 1). After the core enters the
 * monitor, cache_ holds the work area as it was found; memory accesses go through that copy and
 * Resume writes it back.
 */
#include "zan/chipserver/ChipDevIfBravel.h"

#include <algorithm>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/include/ZanProtocol.h"

namespace {

constexpr uint32_t kIrIdcode = 0x04, kIrBypass = 0xFF, kIrSelect = 0xC0, kIrClient = 0xC1;
constexpr uint32_t kBypassPattern = 0x12345678;
// Bits 1 and 12 are outside the mask, so PinReset alone decides them: low for a halting reset,
// high otherwise.
constexpr uint32_t kPinMask = 0x0020EFFD;
constexpr uint32_t kPollRounds = 10000;
constexpr uint8_t kHitFlagsClear = 0xF0;
constexpr uint32_t kOptionVariant1 = 0xA0100, kOptionVariant0 = 0xA0200;

}  // namespace

// ---- Words -------------------------------------------------------------------------------------

void CChipDevIfBravel::Begin() {
  // Unread words of the previous batch are dropped here, so a caller collects what it needs before
  // it begins another.
  probe_->Begin();
  queued_ = 0;
  words_.clear();
  next_ = 0;
}

uint32_t CChipDevIfBravel::Shift(uint16_t word) {
  // Low byte first, the order in which Run puts the returned words together: 0x8A50 travels as
  // 0x50, 0x8A.
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  const uint32_t st = probe_->ShiftDr(16, bytes, false);
  // Only accepted shifts are counted, so that Run fetches exactly as many results as the batch
  // will give. Scans made directly with WriteDr stay uncounted.
  if (st == JDA_OK) ++queued_;
  return st;
}

uint32_t CChipDevIfBravel::Idle(uint32_t n) {
  uint32_t st = JDA_OK;
  for (uint32_t i = 0; i < n && st == JDA_OK; ++i) st = Shift(bravel::kWordIdle);
  return st;
}

uint32_t CChipDevIfBravel::ShiftByte(uint8_t b) {
  const uint32_t st = Shift(bravel::Word(b));
  // With poll_ = 2 a byte takes three words, itself and two idle ones. Its answer may come in a
  // later word, which is why Collect passes over words without a byte.
  return st ? st : Idle(poll_);
}

uint32_t CChipDevIfBravel::Run() {
  uint32_t st = probe_->Execute();
  // Results are appended in shift order, and a failed fetch ends the loop. The count is cleared
  // either way.
  for (uint32_t i = 0; i < queued_ && st == JDA_OK; ++i) {
    const uint8_t* d = nullptr;
    st = probe_->FetchResult(16, &d);
    if (st == JDA_OK) words_.push_back(static_cast<uint16_t>(d[0] | d[1] << 8));
  }
  queued_ = 0;
  return st;
}

bool CChipDevIfBravel::NextWord(uint16_t* w) {
  if (next_ >= words_.size()) return false;
  *w = words_[next_++];
  return true;
}

uint32_t CChipDevIfBravel::Available() const {
  // Looks ahead from next_ without moving it, so that a Collect of this many further bytes cannot
  // run out of words.
  uint32_t n = 0;
  for (size_t i = next_; i < words_.size(); ++i)
    if (bravel::HasByte(words_[i])) ++n;
  return n;
}

uint32_t CChipDevIfBravel::WorkArea() const { return bravel::WorkArea(areaHigh_, areaLow_); }

// ---- Frames ------------------------------------------------------------------------------------

uint32_t CChipDevIfBravel::QueueHead(Frame& f) {
  uint32_t st = JDA_OK;
  for (uint8_t b : bravel::RequestHead(f.command, f.address, f.count))
    if (st == JDA_OK) st = ShiftByte(b);
  return st;
}

uint32_t CChipDevIfBravel::QueueTrailer(Frame& f) {
  const bool write = !f.data.empty();
  // The frame keeps the number it was sent with, because several frames may be queued before the
  // first answer is checked.
  f.sequence = sequence_++;
  // A control write whose last data byte is 192 or more restarts the numbering: this frame still
  // carries the old count, the next one carries 0.
  if (write && f.address == bravel::kControl && f.data.back() > 191) sequence_ = 0;
  // The whole request is built only for its last byte, which goes out after the sequence number;
  // head and data have been shifted by now.
  const std::vector<uint8_t> r =
      bravel::Request(f.command, f.address, f.count, write ? f.data.data() : nullptr, f.sequence);
  uint32_t st = ShiftByte(f.sequence);
  if (!st) st = ShiftByte(r.back());
  if (!st) st = Shift(bravel::kWordFrameEnd);
  if (!st) st = Idle(poll_);
  if (!st) st = Shift(bravel::kWordClosing);
  if (!st) st = Idle(poll_);
  return st;
}

uint32_t CChipDevIfBravel::QueueFrame(Frame& f) {
  uint32_t st = QueueHead(f);
  // A read has no data to send, so a filler byte of 1 goes out for each byte asked for; the answer
  // needs those words to come back in.
  for (uint32_t i = 0; i < f.count && !st; ++i) st = ShiftByte(f.data.empty() ? 1 : f.data[i]);
  return st ? st : QueueTrailer(f);
}

uint32_t CChipDevIfBravel::Collect(Frame& f, uint32_t want) {
  uint16_t w = 0;
  // `want` is the total length of the answer, not the number of further bytes: with 3 bytes held
  // and `want` 5, two more are taken. The words after them stay for the next frame.
  while (f.answer.size() < want) {
    if (!NextWord(&w)) return CHIP_BRAVEL_E_FRAME;
    if (!bravel::HasLink(w)) {
      connected_ = false;
      return CHIP_BRAVEL_E_NO_LINK;
    }
    if (bravel::HasByte(w)) f.answer.push_back(bravel::ByteOf(w));
  }
  connected_ = true;
  return JDA_OK;
}

uint32_t CChipDevIfBravel::Check(Frame& f) {
  uint8_t status = 0;
  // The data byte of a one-byte write is not compared.
  const auto check = bravel::CheckAnswer(f.answer, f.command, f.address, f.count, f.data.data(), f.count != 1,
                                         f.sequence, f.readOut, &status);
  if (check == bravel::AnswerCheck::Frame) return CHIP_BRAVEL_E_FRAME;
  if (check == bravel::AnswerCheck::Checksum) return CHIP_BRAVEL_E_CHECKSUM;
  // Map 1 shows this status at address 1. An answer that fails the frame or checksum test leaves
  // the previous one in place.
  lastStatus_ = status;
  if (status == 0 || status == 8) return JDA_OK;
  if (status == 1 || status == 2 || status == 4) return JDA_BAD_ECHO;
  return JDA_FAILURE;
}

uint32_t CChipDevIfBravel::Receive(Frame& f) {
  const uint32_t st = Collect(f, bravel::AnswerLength(f.command, f.count));
  return st ? st : Check(f);
}

// Rounds of five idle words until the answer holds `want` bytes.
uint32_t CChipDevIfBravel::AwaitByte(Frame& f, uint32_t want) {
  // Every round begins a new batch, so the caller must have collected all bytes of the last one.
  // An answer that is already long enough costs no round.
  for (uint32_t round = 0; f.answer.size() < want; ++round) {
    if (round >= kPollRounds) return CHIP_BRAVEL_E_FRAME;
    Begin();
    // Room for five bytes at one byte per poll_ + 1 words: with poll_ = 1 a round is 10 words.
    // More than five bytes is therefore a frame error.
    uint32_t st = Idle(5 * (poll_ + 1));
    if (!st) st = Run();
    if (st) return st;
    const uint32_t got = Available();
    if (got > 5) return CHIP_BRAVEL_E_FRAME;
    if ((st = Collect(f, static_cast<uint32_t>(f.answer.size()) + got))) return st;
  }
  return JDA_OK;
}

uint32_t CChipDevIfBravel::WriteChunk(uint32_t address, const uint8_t* data, uint32_t count) {
  Begin();
  Frame f = WriteFrame(address, data, count);
  // The number of answer bytes that come before the first data byte's, so data byte i is answered
  // once the answer holds head + i + 1 bytes.
  const uint32_t head = 1 + static_cast<uint32_t>(bravel::RequestHead(f.command, address, count).size());
  uint32_t st = QueueHead(f);
  bool longOp = false;
  for (uint32_t i = 0; i < count && !st; ++i) {
    st = ShiftByte(data[i]);
    const uint32_t target = address + i;
    // With three bytes and a long target at the second, bytes 0 and 1 run together and the answer
    // is polled up to head + 2; byte 2 then runs alone and is polled up to head + 3.
    if (!st && (longOp || target == bravel::kLongOp1 || target == bravel::kLongOp2)) {
      // A long target operation: its byte's answer is polled for; each later byte goes on its own.
      if (!(st = Run())) {
        const uint32_t before = static_cast<uint32_t>(f.answer.size());
        st = Collect(f, before + Available());
        if (!st && longOp && f.answer.size() > head + i + 1) st = CHIP_BRAVEL_E_FRAME;
        if (!st && !longOp && f.answer.size() < head + i) st = CHIP_BRAVEL_E_FRAME;
        if (!st) st = AwaitByte(f, head + i + 1);
      }
      longOp = true;
      // The words of the finished batch are used up; the next byte or the trailer starts a new
      // one.
      Begin();
    }
  }
  // Above 0xFFFF this wait is left out, and the trailer goes in the same batch as the data. After
  // a long operation the last byte has been waited for already.
  if (!st && !longOp && address <= 0xFFFF) {
    // The answer head and all data bytes but the last, then the last one's.
    if (!(st = Run())) {
      st = Collect(f, static_cast<uint32_t>(f.answer.size()) + Available());
      if (!st && f.answer.size() != head + count - 1 && f.answer.size() != head + count) st = CHIP_BRAVEL_E_FRAME;
      if (!st) st = AwaitByte(f, head + count);
    }
    Begin();
  }
  if (!st) st = QueueTrailer(f);
  if (!st) st = Run();
  if (!st) {
    const uint32_t length = bravel::AnswerLength(f.command, count);
    // Limited to the bytes that are there, so that a short answer is found by the length test
    // below, and a longer one is cut at its proper length.
    st = Collect(f, std::min<uint32_t>(length, static_cast<uint32_t>(f.answer.size()) + Available()));
    if (!st && f.answer.size() != length) st = CHIP_BRAVEL_E_FRAME;
  }
  return st ? st : Check(f);
}

// ---- Connect and reset -------------------------------------------------------------------------

uint32_t CChipDevIfBravel::PinReset(bool halt) {
  // The control word from before the reset is put back at the end, with TMS high.
  const uint32_t w = probe_->GetControlWord();
  uint32_t v = (halt ? JDA_CTRL_TMS : (JDA_CTRL_TMS | (1u << 12) | (1u << 1))) | (w & kPinMask);
  // Both reset lines and TRST go low together and stay so for 50 ms; TMS is still high when they
  // are released and falls only in a later step.
  v &= ~(JDA_CTRL_RESET_0 | JDA_CTRL_RESET_16 | JDA_CTRL_TRST);
  uint32_t inputs = 0;
  uint32_t st = probe_->SetControlWord(v, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(50);
  v |= JDA_CTRL_RESET_16 | JDA_CTRL_TRST;
  if (!st) st = probe_->SetControlWord(v, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(5);
  v &= ~JDA_CTRL_TMS;
  if (!st) st = probe_->SetControlWord(v, 0xFFFFFFFFu, &inputs);
  v |= 1u << 31;
  if (!st) st = probe_->SetControlWord(v, 0xFFFFFFFFu, &inputs);
  if (!st) st = probe_->SetControlWord(w | JDA_CTRL_TMS, 0xFFFFFFFFu, &inputs);
  // What was known of the monitor does not outlast the reset, so this state is dropped even when a
  // control word failed. A stale cache_ would otherwise be written to the target by the next
  // Resume.
  connected_ = false;
  sequence_ = 0;
  cacheValid_ = false;
  zan_sleep_ms(100);
  // TRST took the TAP to Test-Logic-Reset; walk from there to Run-Test/Idle.
  if (!st) {
    probe_->Begin();
    st = probe_->GoTestLogicReset(false);
    if (!st) st = probe_->Execute();
  }
  return st;
}

uint32_t CChipDevIfBravel::MonitorConnect(bool halt) {
  Begin();
  const uint8_t zero[2] = {0, 0}, start[2] = {0x50, 0x8A};
  // Leaves the client instruction in the IR. Later frames shift only the data register and depend
  // on it staying selected.
  uint32_t st = probe_->ShiftIr(8, kIrSelect);
  if (!st) st = probe_->WriteDr(3, zero);
  if (!st) st = probe_->ShiftIr(8, kIrClient);
  for (int i = 0; i < 3 && !st; ++i) st = probe_->WriteDr(16, zero);
  if (!st) st = probe_->WriteDr(16, start);
  for (int i = 0; i < 5 && !st; ++i) {
    st = probe_->ReadDr(16);
    // ReadDr goes round Shift, so its result has to be counted here for Run to fetch it.
    if (!st) ++queued_;
  }
  connected_ = false;
  runState_ = 0;
  // The work area goes back to its default place before WorkArea() is used for the read below.
  areaHigh_ = bravel::kBreakpointHighDefault;
  areaLow_ = 0;
  variant_ = 0;
  // Only the first connection after Attach restarts the numbering here; a later one without a
  // reset carries on from the last frame.
  if (firstUse_) {
    sequence_ = 0;
    firstUse_ = false;
  }
  std::array<uint8_t, 16> area{};
  const uint8_t control[3] = {0x20, 0, 0}, stopped[2] = {0, 0};
  Frame fa = bravel::ReadFrame(WorkArea(), bravel::kWorkAreaSize, area.data());
  Frame fc = WriteFrame(bravel::kControl, control, 3);
  Frame fs = WriteFrame(bravel::kStoppedAt, stopped, 2);
  // All three frames go in one batch with the connect sequence, so their answers must be received
  // in this same order.
  if (halt) {
    if (!st) st = QueueFrame(fa);
    if (!st) st = QueueFrame(fc);
    if (!st) st = QueueFrame(fs);
  }
  if (!st) st = Run();
  if (st) return st;
  // The third of the five words read back tells whether the link is up. Reading of answers then
  // starts behind all five.
  connected_ = words_.size() >= 3 && bravel::HasLink(words_[2]);
  next_ = 5;
  if (!halt) return JDA_OK;
  if (!connected_) return CHIP_BRAVEL_E_NO_LINK;
  if ((st = Receive(fa))) return st;
  // Copied only after the answer has passed its check, so a failed read leaves no false work area
  // to restore.
  cache_ = area;
  cacheValid_ = true;
  cacheAt_ = fa.address;
  const uint32_t control1 = Receive(fc);
  if (control1 == JDA_OK) return JDA_OK;
  return Receive(fs);
}

// ---- Run control -------------------------------------------------------------------------------

uint32_t CChipDevIfBravel::Resume(bool step) {
  Begin();
  const uint8_t flags = step ? kHitFlagsClear : 0, run = step ? bravel::kRunStep : bravel::kRunGo;
  // The run command is queued last: the work area has to be back in place before the core leaves
  // the monitor.
  Frame f2 = WriteFrame(bravel::kControl2, &flags, 1);
  Frame fa = WriteFrame(cacheAt_, cache_.data(), bravel::kWorkAreaSize);
  Frame fc = WriteFrame(bravel::kControl, &run, 1);
  const bool restore = cacheValid_;
  uint32_t st = QueueFrame(f2);
  if (!st && restore) st = QueueFrame(fa);
  if (!st) st = QueueFrame(fc);
  if (!st) st = Run();
  if (!st) st = Receive(f2);
  if (!st && restore) {
    st = Receive(fa);
    if (!st) cacheValid_ = false;
  }
  if (!st) st = Receive(fc);
  // A core that has started running no longer shows the link, so losing it here counts as success.
  if (st == CHIP_BRAVEL_E_NO_LINK) st = JDA_OK;
  sequence_ = 0;
  connected_ = false;
  if (st || !step) return st;
  // After a step the core is expected back in the monitor, so its state is read again; after a
  // plain go the handler stays disconnected.
  return Resync(10, false);
}

uint32_t CChipDevIfBravel::Resync(uint32_t idle, bool breakFirst) {
  Begin();
  uint32_t st = JDA_OK;
  if (breakFirst) {
    const uint8_t brk[2] = {0x50, 0x2A};
    // The break word brings no result, so the first word that Run fetches belongs to the idle
    // words behind it.
    st = probe_->WriteDr(16, brk);
  }
  if (!st) st = Idle(idle);
  if (st) return st;
  return ReadsAfterEntry(0, idle);
}

// The work area, the stopped-at address and the stop reason, read after the core entered the
// monitor; the stopped-at address is moved back by the stop reason. The batch holds `idle` idle
// words already, which tell whether the link is up.
uint32_t CChipDevIfBravel::ReadsAfterEntry(uint32_t, uint32_t idle) {
  std::array<uint8_t, 16> area{};
  uint8_t at[2] = {}, reason[3] = {};
  Frame fa = bravel::ReadFrame(WorkArea(), bravel::kWorkAreaSize, area.data());
  Frame fs = bravel::ReadFrame(bravel::kStoppedAt, 2, at);
  Frame fc = bravel::ReadFrame(bravel::kControl, 3, reason);
  uint32_t st = QueueFrame(fa);
  if (!st) st = QueueFrame(fs);
  if (!st) st = QueueFrame(fc);
  if (!st) st = Run();
  if (st) return st;
  // With no idle words in the batch the caller has seen the link already. Otherwise one word with
  // the link is enough, and all idle words are consumed so that the first answer starts at next_.
  bool link = idle == 0;
  uint16_t w = 0;
  for (uint32_t i = 0; i < idle; ++i)
    if (NextWord(&w) && bravel::HasLink(w)) link = true;
  connected_ = link;
  if (!link) return CHIP_BRAVEL_E_NO_LINK;
  if ((st = Receive(fa))) return st;
  cache_ = area;
  cacheValid_ = true;
  // The address is kept with the copy, because writes to map 1 can move WorkArea() while the copy
  // is still held.
  cacheAt_ = fa.address;
  if ((st = Receive(fs))) return st;
  if ((st = Receive(fc))) return st;
  // The high byte comes first: 0x12, 0x34 gives 0x1234.
  stoppedAt_ = static_cast<uint16_t>(at[0] << 8 | at[1]);
  const uint16_t adjusted = bravel::AdjustStoppedAt(stoppedAt_, reason);
  if (adjusted == stoppedAt_) return JDA_OK;
  // Both bytes, also when the low byte was 0: the subtraction may borrow from the high byte.
  const uint8_t bytes[2] = {static_cast<uint8_t>(adjusted >> 8), static_cast<uint8_t>(adjusted)};
  Begin();
  Frame fw = WriteFrame(bravel::kStoppedAt, bytes, 2);
  st = QueueFrame(fw);
  if (!st) st = Run();
  if (!st) st = Receive(fw);
  // Changed only once the target has taken the new address, so a failed write leaves the value
  // that was read.
  if (!st) stoppedAt_ = adjusted;
  return st;
}

uint32_t CChipDevIfBravel::RunControl(uint8_t value) {
  // Map 1 shows the command at address 2; it goes back to 0 when the command ends, whether it
  // worked or not.
  runState_ = value;
  uint32_t st = JDA_OK;
  switch (value) {
    case 5:
      st = PinReset(false);
      // Set as soon as the pin reset succeeds, so Write reports it even when the connection after
      // it fails.
      commandReset_ = commandReset_ || !st;
      break;
    case 7:
    case 0x42:
    case 0x43:
      st = PinReset(true);
      commandReset_ = commandReset_ || !st;
      if (!st) st = MonitorConnect(true);
      break;
    case 1: st = Resume(false); break;
    case 2: st = Resume(true); break;
    case 3:
      // With the link up the core is in the monitor already, and a break request does nothing.
      if (!connected_) st = Resync(4, true);
      break;
    default: break;
  }
  runState_ = 0;
  return st;
}

// ---- Handler operations ------------------------------------------------------------------------

uint32_t CChipDevIfBravel::Attach(CJdaProbe* probe, uint32_t) {
  probe_ = probe;
  // This value stands when there is no probe or it gives no ID. Attach still returns JDA_OK then;
  // the operations test probe_ themselves.
  id_ = ZAN_NO_ID_REGISTER;
  if (probe_) probe_->GetId(&id_);
  name_ = zan_device_family_name(id_, ZAN_PORT_JTAG);
  if (zan_device_family_of_id(id_) == ZAN_FAMILY_BRAVEL) {
    variant_ = 0;
    cacheValid_ = false;
    poll_ = CHIP_BRAVEL_POLL_DEFAULT;
    firstUse_ = true;
  }
  return JDA_OK;
}

uint32_t CChipDevIfBravel::Detect(uint32_t* id, bool* identified, bool* changed) {
  *identified = false;
  *changed = false;
  if (!probe_) return JDA_FAILURE;
  uint8_t pattern[4];
  zan_put_u32(pattern, kBypassPattern);
  probe_->Begin();
  uint32_t st = probe_->ShiftIr(8, kIrIdcode);
  if (!st) st = probe_->ReadDr(32);
  if (!st) st = probe_->ShiftIr(8, kIrBypass);
  if (!st) st = probe_->ShiftDr(32, pattern, false);
  // Puts the client instruction back, so that frames can follow on a connection that was up before
  // the detection.
  if (!st) st = probe_->ShiftIr(8, kIrClient);
  if (!st) st = probe_->Execute();
  const uint8_t *first = nullptr, *second = nullptr;
  if (!st) st = probe_->FetchResult(32, &first);
  if (!st) st = probe_->FetchResult(32, &second);
  if (st) return st;
  const uint32_t now = zan_get_u32(first);
  *identified = (zan_get_u32(second) >> 1) == (kBypassPattern & 0x7FFFFFFF);
  if (now != *id) {
    *changed = true;
    *id = now;
  }
  return JDA_OK;
}

uint32_t CChipDevIfBravel::InitDevice(const uint32_t*, uint32_t option, uint8_t* error) {
  if (!probe_) return JDA_FAILURE;
  uint32_t st = JDA_OK;
  // All bits of this option are required and it is tested first, so that a request for both is not
  // taken as a plain hard reset.
  if ((option & ZAN_DIO_RESET_AND_HALT) == ZAN_DIO_RESET_AND_HALT) {
    st = PinReset(true);
    *error |= ZAN_ERR_DEVICE_RESET;
    if (!st) st = MonitorConnect(true);
  } else if (option & ZAN_DIO_HARD_RESET) {
    st = PinReset(false);
    *error |= ZAN_ERR_DEVICE_RESET;
    if (!st) st = MonitorConnect(false);
  } else if (option == ZAN_DIO_HOT_ATTACH) {
    st = MonitorConnect(false);
  }
  if (st != JDA_OK && st != JDA_FAILURE) *error |= ZAN_ERR_DEVICE_DATA;
  return st;
}

uint32_t CChipDevIfBravel::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
                                uint8_t* error) {
  *done = 0;
  if (!probe_) return JDA_FAILURE;
  if (map == ZAN_MAP_ACCESS_HW) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return JDA_OK;
  }
  uint32_t st = JDA_OK;
  // The monitor has no address bits above 19: nothing outside its space is passed on.
  if (map == 0 && !bravel::InAddressSpace(address, count)) {
    *error |= ZAN_ERR_DEVICE_DATA;
    return JDA_OK;
  }
  if (map == 0) {
    for (uint32_t at = 0; at < count && !st;) {
      const uint32_t n = std::min<uint32_t>(CHIP_BRAVEL_CHUNK, count - at);
      Begin();
      Frame f = bravel::ReadFrame(address + at, n, buf + at);
      // A chunk counts in `*done` only after its answer has been checked, so a failure reports the
      // bytes of the chunks before it.
      st = QueueFrame(f);
      if (!st) st = Run();
      if (!st) st = Receive(f);
      if (!st) {
        at += n;
        *done = static_cast<uint16_t>(at);
      }
    }
    // The saved copy is what Resume will restore, so it replaces what the target holds there now.
    // A read of 4 bytes starting 2 below the work area takes its last two from cache_[0] and
    // cache_[1].
    if (cacheValid_) {
      const uint32_t wa = cacheAt_;
      for (uint32_t i = 0; i < *done; ++i)
        if (address + i >= wa && address + i < wa + bravel::kWorkAreaSize) buf[i] = cache_[address + i - wa];
    }
  } else if (map == 1) {
    for (uint32_t i = 0; i < count && !st; ++i) {
      switch (address + i) {
        case 0:
          // Reading the link register also looks for a core that entered the monitor by itself:
          // ten idle words are enough to see the link.
          if (!connected_) {
            Begin();
            st = Idle(10);
            if (!st) st = Run();
            bool link = false;
            for (uint16_t w : words_) link = link || bravel::HasLink(w);
            // Just connected: the entry's reads and the stopped-at address.
            if (!st && link) {
              connected_ = true;
              Begin();
              st = ReadsAfterEntry(0, 0);
            }
          }
          buf[i] = connected_ ? 1 : 0;
          break;
        case 1: buf[i] = lastStatus_; break;
        case 2: buf[i] = runState_; break;
        case 3: buf[i] = areaHigh_; break;
        case 4: buf[i] = areaLow_; break;
        case 16: buf[i] = static_cast<uint8_t>(poll_); break;
        default:
          *error |= ZAN_ERR_DEVICE_DATA;
          return JDA_OK;
      }
      // An unknown address ends the read with the earlier bytes counted: reading 3 to 5 gives two
      // bytes and the data error.
      if (!st) *done = static_cast<uint16_t>(i + 1);
    }
  } else {
    return JDA_OK;
  }
  // JDA_FAILURE goes back without the data error; other failures set it.
  if (st != JDA_OK && st != JDA_FAILURE) *error |= ZAN_ERR_DEVICE_DATA;
  return st;
}

uint32_t CChipDevIfBravel::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                                 uint8_t* error) {
  *done = 0;
  if (!probe_) return JDA_FAILURE;
  if (map == ZAN_MAP_ACCESS_HW) {
    const uint32_t option = address & ~0xFFu;
    // Bits 2 to 7 must be 0: 0xA0102 selects variant 1, while 0xA0104 is refused. The data bytes
    // are not looked at.
    if ((option == kOptionVariant1 || option == kOptionVariant0) && ((address >> 2) & 0x3F) == 0) {
      variant_ = option == kOptionVariant1 ? 1 : 0;
      *done = std::min<uint16_t>(count, 4);
    } else {
      *error |= ZAN_ERR_DEVICE_ACCESS;
    }
    return JDA_OK;
  }
  uint32_t st = JDA_OK;
  if (map == 0 && !bravel::InAddressSpace(address, count)) {
    *error |= ZAN_ERR_DEVICE_DATA;
    return JDA_OK;
  }
  if (map == 0) {
    for (uint32_t at = 0; at < count && !st;) {
      const uint32_t n = std::min<uint32_t>(CHIP_BRAVEL_CHUNK, count - at);
      st = WriteChunk(address + at, buf + at, n);
      at += n;
    }
    // Unlike Read, a failure reports no bytes done, although earlier chunks may have reached the
    // target.
    if (st) return (*error |= ZAN_ERR_DEVICE_DATA, st);
    *done = count;
    // The saved copy takes the new bytes too; without this Resume would put the old ones back over
    // them.
    if (cacheValid_) {
      const uint32_t wa = cacheAt_;
      for (uint32_t i = 0; i < count; ++i)
        if (address + i >= wa && address + i < wa + bravel::kWorkAreaSize) cache_[address + i - wa] = buf[i];
    }
    return JDA_OK;
  }
  if (map != 1) return JDA_OK;
  // A reset by a run-control command is reported like a reset by init, so that the other
  // clients learn of it.
  commandReset_ = false;
  // Every way out from here on passes through this, so that a reset is reported even when a later
  // byte ends the write early.
  const auto reported = [&](uint32_t result) {
    if (commandReset_) *error |= ZAN_ERR_DEVICE_RESET;
    return result;
  };
  for (uint32_t i = 0; i < count && !st; ++i) {
    switch (address + i) {
      case 0:
      case 1: *error |= ZAN_ERR_DEVICE_DATA; return reported(JDA_OK);
      case 2: st = RunControl(buf[i]); break;
      // Moves the work area used at the next monitor entry; a copy already held goes back to
      // cacheAt_. A new MonitorConnect sets the defaults again.
      case 3: areaHigh_ = buf[i]; break;
      case 4: areaLow_ = buf[i]; break;
      case 16:
        // A value above the limit ends the write without an error bit; only `*done` shows that it
        // was not taken.
        if (buf[i] > CHIP_BRAVEL_POLL_MAX) return reported(JDA_OK);
        poll_ = buf[i];
        break;
      default: return reported(JDA_OK);
    }
    if (!st) *done = static_cast<uint16_t>(i + 1);
  }
  if (st != JDA_OK && st != JDA_FAILURE) *error |= ZAN_ERR_DEVICE_DATA;
  return reported(st);
}
