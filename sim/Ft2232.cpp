/*
 * Models a two-channel probe chip as the host sees it: bytes written to a channel in MPSSE mode
 * run through that channel's engine, and the replies wait in rx. Only channel A is wired to the
 * target, so its pin and mode changes end in ApplyPins, which turns pin levels into edges for the
 * callbacks. A callback left unset is skipped.
 */
#include "sim/Ft2232.h"

namespace sim {

Ft2232::Ft2232(const Board& board, JtagChain& chain, Trace& trace)
    : chipH_(board.chipH), id_((board.vid << 16) | board.pid), nsrst_(board.nsrst), ntrst_(board.ntrst), hold_(board.hold), mode_(board.mode),
      chain_(chain), trace_(trace), channels_(2) {
  for (size_t i = 0; i < channels_.size(); ++i) {
    Channel& c = channels_[i];
    char letter = static_cast<char>('A' + i);
    c.description = board.description + " " + letter;
    c.serial = board.serial + letter;
    c.location = 0x0111 + static_cast<uint32_t>(i);
    c.mpsse = std::make_unique<Mpsse>(chipH_, i == 0 ? board.inputsA : board.inputsB, i == 0 ? &chain : nullptr, trace);
  }
  // The lambda holds this, so the object must stay at one address once built.
  channels_[0].mpsse->onPins = [this] { ApplyPins(); };
}

// Works out the lines afresh and compares them with the last levels reported, so repeated pin
// writes stay quiet. Outside MPSSE mode every line counts as released. The new level is stored
// before its callback runs, so a callback that asks SystemResetAsserted gets the new answer.
void Ft2232::ApplyPins() {
  Mpsse& m = *channels_[0].mpsse;
  bool mpsse = channels_[0].bitMode == kModeMpsse;
  bool srst = mpsse && nsrst_.valid && m.DrivenLow(nsrst_.high, nsrst_.bit);
  bool trst = mpsse && ntrst_.valid && m.DrivenLow(ntrst_.high, ntrst_.bit);
  if (trst != trst_) {
    trst_ = trst;
    chain_.SetTrst(trst);
  }
  const bool mode = mpsse && mode_.valid && m.DrivenLow(mode_.high, mode_.bit);
  if (mode != modeLow_) {
    modeLow_ = mode;
    trace_.Log(Layer::Core, "mode line %s", mode ? "low" : "high");
    if (onModeLine) onModeLine(mode);
  }
  if (srst != srst_) {
    srst_ = srst;
    trace_.Log(Layer::Core, "nSRST %s", srst ? "asserted" : "released");
    if (onSystemReset) onSystemReset(srst);
  }
  // After the reset line, so that a hold line pulled with it is seen as held through the reset.
  bool hold = mpsse && hold_.valid && m.DrivenLow(hold_.high, hold_.bit);
  if (hold != holdLow_) {
    holdLow_ = hold;
    trace_.Log(Layer::Core, "hold line %s", hold ? "low" : "high");
    if (onHold) onHold(hold);
  }
  const bool tck = mpsse && (m.lowDir & Mpsse::kTck) && (m.lowValue & Mpsse::kTck);
  if (tck != tckHigh_) {
    tckHigh_ = tck;
    if (tck && onTckRise) onTckRise();
  }
}

void Ft2232::Write(size_t ch, const uint8_t* data, size_t size) {
  Channel& c = channels_[ch];
  if (c.bitMode != kModeMpsse) return;  // nothing listens on the UART or bit-bang side here
  std::vector<uint8_t> out;
  c.mpsse->Feed(data, size, out);
  c.rx.insert(c.rx.end(), out.begin(), out.end());
}

void Ft2232::SetBitMode(size_t ch, uint8_t mask, uint8_t mode) {
  Channel& c = channels_[ch];
  // Set before ApplyPins reads it: leaving MPSSE mode with nSRST pulled low releases the reset
  // here.
  c.bitMode = mode;
  c.bitMask = mask;
  // Entering or leaving MPSSE mode starts the engine afresh with every pin an input.
  c.mpsse->Reset();
  if (ch == 0) ApplyPins();
}

void Ft2232::Purge(size_t ch, bool rx, bool tx) {
  Channel& c = channels_[ch];
  if (rx) c.rx.clear();
  if (tx) c.mpsse->DropPending();  // a command that was only partly received is dropped
}

// Unlike PowerOn, this leaves the bit mode and the pins alone, so a target held in reset stays
// held.
void Ft2232::Reset(size_t ch) {
  Channel& c = channels_[ch];
  c.rx.clear();
  c.mpsse->DropPending();
}

void Ft2232::PowerOn(size_t ch) {
  Channel& c = channels_[ch];
  c.rx.clear();
  c.bitMode = kModeReset;
  c.bitMask = 0;
  c.mpsse->Reset();
  if (ch == 0) ApplyPins();
}

}  // namespace sim
