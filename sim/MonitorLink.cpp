/*
 * Turns the 16-bit words scanned into the simulated 8-bit target into request frames for its
 * monitor, and queues the answer bytes that later scans carry out. Word sorts the words by core
 * state and control value and hands byte words to Byte, which walks a frame through its stages.
 * Data bytes of a write are only collected; Finish applies them once the checksum matches. A go or
 * step that a write asks for waits in pending_ until the frame is closed and the answer queue is
 * empty.
 */
#include "sim/MonitorLink.h"

namespace sim {

namespace {
enum Op : unsigned { kReadOne = 1, kReadBlock = 2, kWriteOne = 3, kWriteBlock = 4, kWriteProtected = 5 };
bool IsRead(unsigned op) { return op == kReadOne || op == kReadBlock; }
bool IsWrite(unsigned op) { return op == kWriteOne || op == kWriteBlock || op == kWriteProtected; }
}  // namespace

MonitorLink::MonitorLink(const Board& board, BravelTarget& target, Faults& faults, Trace& trace)
    : setup_(board.bravel), target_(target), faults_(faults), trace_(trace) {
  // The callback can arrive in the middle of Finish, when a write of the frame resets the device.
  target_.onReset = [this] { Reset(); };
}

// A negative fault value means none is injected and the board's figure holds; 0 is a real override
// and removes the delay.
unsigned MonitorLink::LongOpWords() const {
  return faults_.longOpWords >= 0 ? static_cast<unsigned>(faults_.longOpWords) : setup_.longOpWords;
}

void MonitorLink::Reset() {
  linkUp_ = false;
  out_.clear();
  stage_ = Stage::Idle;
  pending_ = BravelTarget::Action::None;
  writes_.clear();
  // Counted up instead of cleared: Finish compares it to notice that its own frame is gone.
  ++resets_;
}

uint16_t MonitorLink::Capture() {
  if (target_.Core() != BravelTarget::State::Monitor || !linkUp_) return 0;
  uint16_t word = kOutLink;
  if (!out_.empty()) {
    OutByte& head = out_.front();
    // Only the head's delay counts down, so a late echo holds back the bytes behind it. With a
    // delay of 2, two captures carry just the link bit and the third carries the byte.
    if (head.delay > 0) {
      --head.delay;
    } else {
      const uint8_t value = head.value;
      out_.pop_front();
      // Byte 0x5A leaves as 0x05AA: the byte in bits 4-11, kOutByte and the link bit below it.
      word |= static_cast<uint16_t>(kOutByte | value << 4);
      trace_.Log(Layer::Monitor, "out 0x%04X: byte 0x%02X", word, value);
    }
  }
  return word;
}

void MonitorLink::BadLength(unsigned bits) {
  trace_.Log(Layer::Monitor, "link scan of %u bits (not 16): ignored", bits);
}

// The core leaves the monitor once the frame that asked for it is closed and its answer is out.
void MonitorLink::ApplyPending() {
  if (pending_ == BravelTarget::Action::None || !out_.empty() || stage_ != Stage::Idle) return;
  const BravelTarget::Action action = pending_;
  pending_ = BravelTarget::Action::None;
  if (action == BravelTarget::Action::Go) target_.Go();
  else target_.Step();
}

void MonitorLink::Word(uint16_t word) {
  using State = BravelTarget::State;
  if (target_.Core() == State::InReset) {
    if (word != kIdle) trace_.Log(Layer::Monitor, "in 0x%04X while the core is in reset: not heard", word);
    return;
  }
  // The capture before this word may have drained the last answer byte, so a waiting go can take
  // effect here, and the next line then already runs the core.
  if (target_.Core() == State::Monitor) ApplyPending();
  if (target_.Core() == State::Running) target_.Run(setup_.stepsPerWord);
  // The link start is heard whether the core runs or not: the link bit shows once it is in the
  // monitor.
  if (word == kLinkStart || word == kLinkStart2) {
    trace_.Log(Layer::Monitor, "in 0x%04X", word);
    // A frame in FrameEnd or Closing has been carried out and answered, so only the earlier stages
    // count as cut.
    if (stage_ != Stage::Idle && stage_ != Stage::FrameEnd && stage_ != Stage::Closing) Drop("cut by a new link start");
    out_.clear();
    stage_ = Stage::Idle;
    if (!linkUp_) trace_.Log(Layer::Monitor, "link started");
    linkUp_ = true;
    return;
  }
  if (target_.Core() == State::Running) {
    if (word == kBreak) {
      trace_.Log(Layer::Monitor, "in 0x%04X: break request", word);
      target_.BreakRequest();
    } else if (word != kIdle) {
      trace_.Log(Layer::Monitor, "in 0x%04X while the core runs: not heard", word);
    }
    return;
  }
  if (word == kIdle) return ApplyPending();
  trace_.Log(Layer::Monitor, "in 0x%04X", word);
  if (!linkUp_) {
    trace_.Log(Layer::Monitor, "in 0x%04X before the link start: not heard", word);
    return;
  }
  if (word == kBreak) {
    trace_.Log(Layer::Monitor, "break request: the core is in the monitor already");
  } else if (word == kClosing) {
    if (stage_ == Stage::FrameEnd) trace_.Log(Layer::Monitor, "frame closed without its frame-end byte");
    else if (stage_ != Stage::Idle && stage_ != Stage::Closing) Drop("cut by the closing word");
    // Idle is what ApplyPending below waits for, so the closing word can release the core at once
    // if the answer is out.
    stage_ = Stage::Idle;
  } else if ((word & 0xF00F) == 0x4000) {
    // The mask leaves bits 4-11 free: 0x4120 carries the byte 0x12.
    Byte(static_cast<uint8_t>(word >> 4));
  } else {
    trace_.Log(Layer::Monitor, "in 0x%04X: no byte, link start, break or closing word%s: ignored", word,
               stage_ == Stage::Idle || stage_ == Stage::Closing ? "" : " (inside a frame)");
  }
  ApplyPending();
}

// The collected writes are discarded, so a cut frame has written nothing to the target.
void MonitorLink::Drop(const char* why) {
  trace_.Log(Layer::Monitor, "frame 0x%02X at 0x%05X dropped: %s", command_, address_, why);
  stage_ = Stage::Idle;
  writes_.clear();
}

void MonitorLink::Answer(uint8_t b, unsigned delay) {
  if (faults_.monSilent) return;
  out_.push_back({b, delay});
  answerXor_ ^= b;
}

void MonitorLink::Byte(uint8_t b) {
  // For the first byte of a frame this is still the previous command's nibble, which is why the
  // Idle case looks at b itself.
  const unsigned op = command_ >> 4;
  if (stage_ == Stage::FrameEnd && b == kFrameEnd) {
    stage_ = Stage::Closing;
    return;
  }
  // The checksum byte stays out of the sum it is compared with.
  if (stage_ != Stage::Checksum) requestXor_ ^= b;
  switch (stage_) {
    case Stage::FrameEnd:
    case Stage::Closing:
      trace_.Log(Layer::Monitor, "%s missing: byte 0x%02X starts a new frame",
                 stage_ == Stage::FrameEnd ? "frame-end byte" : "closing word", b);
      [[fallthrough]];
    case Stage::Idle:
      command_ = b;
      // The low nibble of the command is address bits 16-19: the bytes 0x11, 0x23, 0x45 read one
      // byte at 0x12345.
      address_ = static_cast<uint32_t>(b & 0xF) << 16;
      requestXor_ = b;
      answerXor_ = 0;
      status_ = 0;
      writes_.clear();
      corruptEcho_ = faults_.monEcho > 0;
      if (corruptEcho_) --faults_.monEcho;
      if ((b >> 4) == 0 || (b >> 4) > kWriteProtected) {
        // The frame is still taken to its end, as if it had one data byte, and the status goes out
        // in Finish.
        status_ = kStatusCommand;
        trace_.Log(Layer::Monitor, "command 0x%02X: no such command (nibble %u)", b, b >> 4);
      }
      Answer(0x01);
      Answer(b);
      stage_ = Stage::AddrHigh;
      return;
    case Stage::AddrHigh:
      address_ |= static_cast<uint32_t>(b) << 8;
      Answer(b);
      stage_ = Stage::AddrLow;
      return;
    case Stage::AddrLow:
      address_ |= b;
      Answer(corruptEcho_ ? b ^ 1 : b);
      if (corruptEcho_) trace_.Log(Layer::Monitor, "address echo corrupted (injected)");
      if (op == kReadBlock || op == kWriteBlock) {
        stage_ = Stage::Count;
      } else {
        count_ = 1;
        HeaderDone();
      }
      return;
    case Stage::Count:
      count_ = b;
      Answer(b);
      HeaderDone();
      return;
    case Stage::Body: {
      const uint32_t addr = address_ + taken_;
      if (IsRead(op)) {
        // The read happens before the checksum is known. The request byte only clocks the answer
        // and counts in requestXor_; after a bad header the data is 0.
        const uint8_t v = status_ == 0 ? target_.Read(addr, address_) : 0;
        Answer(v);
      } else {
        writes_.push_back(b);
        const bool longOp = IsWrite(op) && status_ == 0 && target_.IsLongOp(addr);
        if (longOp) trace_.Log(Layer::Monitor, "write of 0x%05X starts a long operation: its echo comes %u words late", addr, LongOpWords());
        Answer(b, longOp ? LongOpWords() : 0);
      }
      if (++taken_ == count_) stage_ = Stage::Sequence;
      return;
    }
    case Stage::Sequence:
      Answer(b);
      stage_ = Stage::Checksum;
      return;
    case Stage::Checksum:
      Finish(b);
      return;
  }
}

void MonitorLink::HeaderDone() {
  const unsigned op = command_ >> 4;
  taken_ = 0;
  if (status_ == 0 && count_ == 0) {
    status_ = kStatusCommand;
    trace_.Log(Layer::Monitor, "command 0x%02X with a count of 0", command_);
  }
  if (status_ == 0 && !target_.Mapped(address_, count_, IsWrite(op))) {
    status_ = kStatusAddress;
    trace_.Log(Layer::Monitor, "command 0x%02X: %u bytes at 0x%05X lie outside the map", command_, count_, address_);
  }
  // Body ends when taken_ reaches count_ after an increment, which a count of 0 would miss, so
  // such a frame skips it.
  stage_ = count_ > 0 ? Stage::Body : Stage::Sequence;
}

// A wrong checksum replaces an earlier status, and any status but 0 keeps the collected writes
// from the target.
void MonitorLink::Finish(uint8_t checksum) {
  const unsigned op = command_ >> 4;
  if (checksum != requestXor_) {
    trace_.Log(Layer::Monitor, "frame 0x%02X at 0x%05X: checksum 0x%02X, expected 0x%02X", command_, address_, checksum,
               requestXor_);
    status_ = kStatusChecksum;
  }
  const unsigned resets = resets_;
  if (status_ == 0 && IsWrite(op)) {
    // Reset clears writes_ under this loop, so both the size and the reset count are tested again
    // before each byte.
    for (size_t i = 0; i < writes_.size() && resets_ == resets; ++i) {
      const BravelTarget::Action a = target_.Write(address_ + static_cast<uint32_t>(i), address_, writes_[i], op == kWriteProtected);
      if (a != BravelTarget::Action::None) pending_ = a;
    }
  }
  if (resets_ != resets) return;  // the write reset the device: its answer is lost
  trace_.Log(Layer::Monitor, "frame 0x%02X at 0x%05X, %u bytes: status %u", command_, address_, count_, status_);
  Answer(status_);
  if (faults_.monChecksum > 0) {
    --faults_.monChecksum;
    trace_.Log(Layer::Monitor, "answer checksum corrupted (injected)");
    Answer(answerXor_ ^ 0x01);
  } else {
    Answer(answerXor_);
  }
  stage_ = Stage::FrameEnd;
  writes_.clear();
  target_.FrameAnswered();
}

std::string MonitorLink::StateText() const {
  char buf[96];
  snprintf(buf, sizeof buf, "link=%s answer_bytes=%zu", linkUp_ ? "up" : "down", out_.size());
  return buf;
}

}  // namespace sim
