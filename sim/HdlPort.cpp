/*
 * Serves a text session in which a command changes the reset line or sends a telegram to the
 * device, and gets one text answer. Commands it cannot parse answer ERROR. A telegram whose bits
 * are wrong answers TIMEOUT, as a silent device would, and the reason goes to the device's Refuse.
 * The session remembers whether it holds the reset line and lets go of it when destroyed.
 */
#include "sim/HdlPort.h"

#include <sstream>
#include <vector>

#include "sim/IniFile.h"

namespace sim {

HdlSession::HdlSession(QlkDevice& device, std::function<void(bool)> resetLine, Trace& trace)
    : device_(device), resetLine_(std::move(resetLine)), trace_(trace) {}

HdlSession::~HdlSession() { HoldReset(false); }

void HdlSession::HoldReset(bool hold) {
  if (hold == reset_) return;
  reset_ = hold;
  if (resetLine_) resetLine_(hold);
}

std::string HdlSession::Execute(const std::string& command) {
  if (command.size() > kMaxCommand) {
    trace_.Log(Layer::Qlk, "HDL: command of %zu bytes is over the bound of %zu: refused", command.size(), kMaxCommand);
    return "ERROR command too long";
  }
  trace_.Log(Layer::Qlk, "HDL: %s", command.c_str());
  std::istringstream in(command);
  std::string verb, rest;
  in >> verb;
  std::getline(in, rest);
  if (verb == "release" && Trim(rest).empty()) return "OK";
  if (verb == "drive") return Drive(rest);
  if (verb == "qlk_set_timeout") {
    uint64_t n = 0;
    if (!ParseNumber(Trim(rest), &n) || n > 0xFFFFFFFF) return "ERROR qlk_set_timeout N";
    timeout_ = static_cast<unsigned>(n);
    return "OK";
  }
  if (verb == "qlk_telegram") return Telegram(rest);
  trace_.Log(Layer::Qlk, "HDL: unknown command refused");
  return "ERROR unknown command";
}

std::string HdlSession::Drive(const std::string& args) {
  std::istringstream in(args);
  // Applied only after the whole line has passed, so "porst_n=0 foo=1" is refused and leaves the
  // reset as it was. Without a porst_n item the level stays; with several the last one counts.
  bool hold = reset_;
  for (std::string item; in >> item;) {
    const size_t eq = item.find('=');
    const std::string pin = item.substr(0, eq);
    if (eq == std::string::npos || item.size() != eq + 2 || std::string("01ZL").find(item[eq + 1]) == std::string::npos)
      return "ERROR drive PIN=0|1|Z|L ...";
    if (pin == "porst_n") hold = item[eq + 1] == '0';
    else if (pin != "qlk0" && pin != "qlk1" && pin != "trst_n" && pin != "testmode_n") return "ERROR unknown pin " + pin;
  }
  HoldReset(hold);
  return "OK";
}

// The telegram's bits arrive as one number of at most 64 bits: a 66-bit telegram (48 data bits)
// loses its last two CRC bits, so the CRC is checked over the bits that came.
std::string HdlSession::Telegram(const std::string& args) {
  std::istringstream in(args);
  std::string valueText;
  uint64_t value = 0, length = 0, wordBits = 0, words = 0;
  std::string a, b, c;
  if (!(in >> valueText >> a >> b >> c) || !ParseNumber(valueText, &value) || !ParseNumber(a, &length) ||
      !ParseNumber(b, &wordBits) || !ParseNumber(c, &words) || length == 0 || length > 128 || words > 4096)
    return "ERROR qlk_telegram 0xBITS LENGTH WORDBITS WORDS";
  // Bits come lowest first: lead-in zeros, a start bit of 1, the header (5 bits of code, then 6 of
  // length), the data and 6 CRC bits.
  const unsigned have = length < 64 ? static_cast<unsigned>(length) : 64;
  unsigned start = 0;
  while (start < have && !((value >> start) & 1U)) ++start;  // lead-in zeros
  auto refuse = [&](const std::string& why) {
    device_.Refuse("HDL", why);
    return std::string("TIMEOUT");
  };
  if (start + 1 + qlk::kHeaderBits > have)
    return refuse("no whole telegram header in " + std::to_string(length) + " bits");
  const uint64_t header = value >> (start + 1);
  QlkTelegram t;
  t.code = header & 0x1F;
  const unsigned n = static_cast<unsigned>((header >> 5) & 0x3F);
  if (n == 0) return refuse("telegram with a length of 0");
  t.bits = n == qlk::kNoData ? 0 : n;
  // For 48 data bits this is 1 + 11 + 48 + 6 = 66, and with any lead-in it must equal LENGTH
  // exactly.
  const unsigned frame = 1 + qlk::kHeaderBits + t.bits + 6;
  if (start + frame != length)
    return refuse("telegram length " + std::to_string(length) + " is not its frame's " + std::to_string(start + frame));
  if (start + 1 + qlk::kHeaderBits + t.bits > have) return refuse("telegram data beyond 64 bits");
  // The check above keeps the data within the 64 bits that came, so the shift by t.bits stays in
  // range.
  t.data = t.bits ? (header >> qlk::kHeaderBits) & ((1ULL << t.bits) - 1) : 0;
  const uint8_t closing = qlk::Crc6Closing(qlk::Crc6(header, qlk::kHeaderBits + t.bits));
  const unsigned crcAt = start + 1 + qlk::kHeaderBits + t.bits;
  // In the 66-bit case crcAt is 60, so 4 CRC bits are left to compare and the mask is 0xF.
  const unsigned crcHave = have - crcAt;
  const uint64_t crcMask = (1ULL << crcHave) - 1;
  if (((value >> crcAt) & crcMask) != (closing & crcMask)) return refuse("telegram with a wrong CRC");
  if (crcHave < 6) trace_.Log(Layer::Qlk, "HDL: CRC checked over the %u of 6 bits that came", crcHave);
  if (t.code == QlkDevice::kCodeBlockWrite) return refuse("block writes have no text form");
  device_.EndBlock();
  const QlkReply reply = device_.Telegram(t);
  // Tested before badCrc, so an answer that comes too late is a TIMEOUT even if its CRC is bad as
  // well.
  if (reply.Silent() || reply.wait >= IoClientBlock::kTooLate) return "TIMEOUT";
  if (reply.badCrc) return "CRC ERROR";
  // A reply without words answers an empty string, which sets it apart from a TIMEOUT.
  std::string out;
  // The longest piece is a space, 0x, 16 digits and the terminator: 20 characters.
  char buf[24];
  for (const auto& w : reply.words) {
    snprintf(buf, sizeof buf, "%s0x%llX", out.empty() ? "" : " ", static_cast<unsigned long long>(w.value));
    out += buf;
  }
  return out;
}

}  // namespace sim
