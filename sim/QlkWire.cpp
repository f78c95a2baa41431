/*
 * Turns wire clocks into telegrams for QlkDevice and its replies back into line bits. Each Clock
 * call either feeds a bit to Receive or takes the next reply bit; received bits gather in bits_
 * until need_ is reached and Complete hands them on. The reply waits in next_ until the probe
 * releases the line, so a telegram has to be followed by a line turn before its answer can be
 * read.
 */
#include "sim/QlkWire.h"

#include <string>

#include "sim/Mpsse.h"

namespace sim {

QlkWire::QlkWire(const Board& board, QlkDevice& device, Trace& trace)
    : dir_(board.qlk.dir), device_(device), trace_(trace) {}

bool QlkWire::ProbeDrives(const Mpsse& m) const {
  switch (dir_) {
    case QlkSetup::Dir::L3: return (m.ReadLow() & 0x08) != 0;
    case QlkSetup::Dir::H5: return (m.ReadHigh() & 0x30) == 0x20;
    case QlkSetup::Dir::Tdi: return (m.lowDir & Mpsse::kTdi) != 0;
    case QlkSetup::Dir::None: break;
  }
  return false;
}

bool QlkWire::Clock(bool drives, bool tdi) {
  if (drives) {
    if (!probeDriving_) {
      probeDriving_ = true;
      if (at_ < reply_.size()) trace_.Log(Layer::Qlk, "reply cut off by the line turn after %zu of %zu bits", at_, reply_.size());
      reply_.clear();
      at_ = 0;
    }
    Receive(tdi);
    return false;
  }
  if (probeDriving_) {
    probeDriving_ = false;
    if (receiving_) Abandon("cut off by the line turn");
    if (pending_) {
      reply_ = qlk::ReplyBits(next_);
      at_ = 0;
      pending_ = false;
    }
  }
  // Past the end of the reply the line reads 0.
  bool out = false;
  if (at_ < reply_.size()) out = reply_[at_++];
  return out;
}

void QlkWire::Abandon(const char* why) {
  // The added 1 counts the start bit, which is not kept in bits_.
  device_.Refuse("wire", std::string(device_.BlockWordsLeft() ? "block word " : "telegram ") + why + " after " +
                             std::to_string(bits_.size() + 1) + " bits");
  receiving_ = false;
  bits_.clear();
}

void QlkWire::Receive(bool bit) {
  if (!receiving_) {
    if (!bit) return;  // zeros before the start bit
    if (pending_) {
      trace_.Log(Layer::Qlk, "reply dropped: the probe sends again without reading it");
      pending_ = false;
    }
    receiving_ = true;
    bits_.clear();
    need_ = device_.BlockWordsLeft() ? 32 : qlk::kHeaderBits;
    return;
  }
  bits_.push_back(bit);
  // Block words have no header, so their need_ of 32 stays.
  if (!device_.BlockWordsLeft() && bits_.size() == qlk::kHeaderBits) {
    unsigned n = 0;
    for (unsigned i = 0; i < 6; ++i) n |= (bits_[5 + i] ? 1U : 0U) << i;
    if (n == 0) {
      Abandon("with a length of 0");
      return;
    }
    // The length is known only now: 16 data bits need 11 + 16 + 6 = 33 bits after the start bit.
    need_ = qlk::kHeaderBits + (n == qlk::kNoData ? 0 : n) + 6;
  }
  if (bits_.size() == need_) Complete();
}

void QlkWire::Complete() {
  receiving_ = false;
  if (device_.BlockWordsLeft()) {
    uint32_t value = 0;
    for (unsigned i = 0; i < 32; ++i) value |= (bits_[i] ? 1U : 0U) << i;
    next_ = device_.BlockWord(value);
    pending_ = !next_.Silent();
    return;
  }
  uint8_t r = 0x3F;
  // Running the register over the received CRC as well brings it to 0 when the frame is intact.
  for (bool b : bits_) r = qlk::Crc6Step(r, b);
  if (r != 0) {
    device_.Refuse("wire", "telegram with a wrong CRC after " + std::to_string(bits_.size() + 1) + " bits");
    return;
  }
  QlkTelegram t;
  for (unsigned i = 0; i < 5; ++i) t.code |= (bits_[i] ? 1U : 0U) << i;
  t.bits = static_cast<unsigned>(bits_.size()) - qlk::kHeaderBits - 6;
  for (unsigned i = 0; i < t.bits; ++i) t.data |= static_cast<uint64_t>(bits_[qlk::kHeaderBits + i]) << i;
  next_ = device_.Telegram(t);
  pending_ = !next_.Silent();
}

}  // namespace sim
