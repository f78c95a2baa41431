/*
 * Plays a microcontroller on a serial line, from its bootstrap loader through the downloaded
 * monitor to the user program. Receive gets each host byte, filters it by phase, crash state and
 * rate, and passes it to BslByte until MonitorStarted switches to MonitorByte. Both gather bytes
 * until a step or command is complete, and downloads are compared with images computed from the
 * setup. Answers leave through Send, which loses them when the host's rate does not match rate_. A
 * data command hands control to the flash driver, and further bytes are ignored until
 * StopAtDriverEnd. After Crash, host bytes are ignored until Reset.
 */
#include "sim/SerialTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "sim/IniFile.h"

namespace sim {

namespace {

constexpr uint8_t kSerAck = 0xAA, kSerEnd = 0xEA;
constexpr uint8_t kStmAck = 0x79, kStmNack = 0x1F;
constexpr uint32_t kSerMaxBlock = 4096;
// The system loader's command codes as its Get lists them: Get, Get Version, Get ID, Read Memory,
// Go, Write Memory, Erase, the two write protection and the two read protection commands.
constexpr uint8_t kStmCodes[11] = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92};
constexpr uint8_t kStmVersion = 0x31;
// The bootstrap mode's monitor loader always runs at this rate.
constexpr unsigned kBamLoaderBaud = 115200;

// A missing key leaves *out alone and counts as success, so the field's own default stands. The
// error returns use the comma operator: the message is stored and the value is false.
bool SerFlag(const IniFile& ini, const char* key, bool* out, std::string* error) {
  if (!ini.Has("serial", key)) return true;
  const std::string v = ini.Get("serial", key);
  if (v != "on" && v != "off") return *error = std::string("[serial] ") + key + ": on or off", false;
  *out = v == "on";
  return true;
}

// As in SerFlag, a missing key keeps what *out held, which is why Parse loads v with the default
// before the calls that use it.
bool SerNumber(const IniFile& ini, const char* key, uint64_t max, uint64_t* out, std::string* error) {
  if (!ini.Has("serial", key)) return true;
  if (!ParseNumber(ini.Get("serial", key), out) || *out > max)
    return *error = std::string("[serial] ") + key + ": a number up to " + std::to_string(max), false;
  return true;
}

const char* SerBootName(SerialSetup::Boot boot) {
  switch (boot) {
    case SerialSetup::Boot::Asc16:
      return "asc16";
    case SerialSetup::Boot::Asc32:
      return "asc32";
    case SerialSetup::Boot::Stm:
      return "stm";
    case SerialSetup::Boot::SarnA:
      return "sarna";
    case SerialSetup::Boot::SarnB:
      return "sarnb";
    case SerialSetup::Boot::Bam:
      return "bam";
    case SerialSetup::Boot::Bravel:
      return "bravel";
  }
  return "?";
}

// Image bytes: a fixed pseudo-random sequence from a text, so the generator and krvsim agree
// without sharing a file.
std::vector<uint8_t> SerImageBytes(const std::string& seedText, size_t n) {
  // The text is folded into a 64-bit state, and each output byte is the top eight bits of that
  // state after mixing and a multiplication. The length does not enter the state, so a longer
  // image from the same text begins with the shorter one.
  uint64_t x = 0xCBF29CE484222325ULL;
  for (char c : seedText) x = (x ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    out[i] = static_cast<uint8_t>((x * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return out;
}

uint32_t SerBe(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::string SerHex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The tolerance is a share of b, so the order of the arguments matters: with b = 9600 and 0.03,
// rates from 9312 to 9888 pass. With b = 0 just a = 0 does.
bool SerClose(unsigned a, unsigned b, double tolerance) {
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= tolerance * static_cast<double>(b);
}

}  // namespace

// Fills the fields in dependent order: boot and carrier come before the framing and the addresses,
// whose defaults follow from them. Without a [serial] section it succeeds with present false. On
// an error the fields read so far stay changed, and the constructor clears present.
bool SerialSetup::Parse(const Board& board, std::string* error) {
  const IniFile& ini = board.ini;
  present = !ini.Section("serial").empty();
  if (!present) return true;
  const std::string bootText = ini.Get("serial", "boot", "asc16");
  static const std::pair<const char*, Boot> kBoots[] = {{"asc16", Boot::Asc16}, {"asc32", Boot::Asc32},
                                                        {"stm", Boot::Stm},     {"sarna", Boot::SarnA},
                                                        {"sarnb", Boot::SarnB}, {"bam", Boot::Bam},
                                                        {"bravel", Boot::Bravel}};
  bool known = false;
  for (const auto& [name, value] : kBoots)
    if (bootText == name) boot = value, known = true;
  if (!known) return *error = "[serial] boot: asc16, asc32, stm, sarna, sarnb, bam or bravel", false;
  const std::string carrierText = ini.Get("serial", "carrier", "pty");
  if (carrierText != "pty" && carrierText != "pin" && carrierText != "commdev")
    return *error = "[serial] carrier: pty, pin or commdev", false;
  carrier = carrierText == "pin" ? Carrier::Pin : carrierText == "commdev" ? Carrier::CommDev : Carrier::Pty;
  const std::string monTypeText = ini.Get("serial", "mon_type", "asc");
  if (monTypeText != "asc" && monTypeText != "can") return *error = "[serial] mon_type: asc or can", false;
  monType = monTypeText == "can" ? MonType::Can : MonType::Asc;
  // An asc16 part defaults to the compact form on the pin and to the 16-bit form elsewhere; the
  // other boot modes get the 32-bit form. The monitor key overrides this.
  monitor = boot == Boot::Asc16 ? (carrier == Carrier::Pin ? Framing::Compact : Framing::Word16) : Framing::Word32;
  if (ini.Has("serial", "monitor")) {
    const std::string m = ini.Get("serial", "monitor");
    if (m == "16")
      monitor = Framing::Word16;
    else if (m == "32")
      monitor = Framing::Word32;
    else if (m == "compact")
      monitor = Framing::Compact;
    else
      return *error = "[serial] monitor: 16, 32 or compact", false;
  }
  const std::string scrmText = ini.Get("serial", "scrm", "none");
  static const std::pair<const char*, Scrm> kScrms[] = {{"none", Scrm::None},
                                                        {"classic", Scrm::Classic},
                                                        {"pemrel", Scrm::Pemrel},
                                                        {"fennic", Scrm::Fennic},
                                                        {"zircel", Scrm::Zircel}};
  known = false;
  for (const auto& [name, value] : kScrms)
    if (scrmText == name) scrm = value, known = true;
  if (!known) return *error = "[serial] scrm: none, classic, pemrel, fennic or zircel", false;
  uint64_t v = 3;
  if (!SerNumber(ini, "tolerance", 50, &v, error)) return false;
  tolerance = static_cast<double>(v) / 100.0;
  if (!SerFlag(ini, "kline", &kline, error) || !SerFlag(ini, "bsl_erratum", &bslErratum, error) ||
      !SerFlag(ini, "lumera_ed", &lumeraEd, error) || !SerFlag(ini, "zrkd_bug", &zrkdBug, error) ||
      !SerFlag(ini, "lumera_kline", &lumeraKline, error))
    return false;
  // The host assembles the loader in a buffer of 256 bytes.
  v = loaderSize;
  if (!SerNumber(ini, "loader_size", 256, &v, error)) return false;
  // With bsl_erratum AscByte compares 31 bytes starting at byte 1 of the loader image, so the
  // image needs 32. Two is the least that leaves one byte when the K-line echo replaces the first.
  if (v < 2 || (bslErratum && v < 32))
    return *error = "[serial] loader_size: 2 to 256 (32 or more with bsl_erratum)", false;
  loaderSize = static_cast<unsigned>(v);
  v = monitorSize;
  if (!SerNumber(ini, "monitor_size", board.ramSize, &v, error)) return false;
  if (v < 4) return *error = "[serial] monitor_size: 4 bytes or more", false;
  monitorSize = static_cast<uint32_t>(v);
  // A downloaded loader sits at the RAM base and the monitor 256 bytes above it.
  const bool ownLoader = boot == Boot::Asc16 || boot == Boot::Asc32 || boot == Boot::Bam;
  v = loaderAddr = board.ramBase;
  monitorAddr = board.ramBase + (ownLoader ? 0x100 : 0);
  if (!SerNumber(ini, "loader_addr", 0xFFFFFFFF, &v, error)) return false;
  loaderAddr = static_cast<uint32_t>(v);
  v = monitorAddr;
  if (!SerNumber(ini, "monitor_addr", 0xFFFFFFFF, &v, error)) return false;
  monitorAddr = static_cast<uint32_t>(v);
  if (ini.Has("serial", "ack")) {
    ack.clear();
    std::string list = ini.Get("serial", "ack");
    // The <= visits the item after a trailing comma as well, and an empty text once. The test for
    // ten stored bytes comes before the push, so an eleventh item is the one that fails.
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      uint64_t b;
      if (!ParseNumber(Trim(list.substr(at, comma - at)), &b) || b > 0xFF || ack.size() == 10)
        return *error = "[serial] ack: one to ten bytes", false;
      ack.push_back(static_cast<uint8_t>(b));
      at = comma + 1;
    }
  }
  if (!SerNumber(ini, "password", UINT64_MAX, &password, error)) return false;
  for (auto [key, field, max] : {std::tuple{"can_kbit", &canKbit, 1000u}, std::tuple{"can_ack", &canAck, 0xFFFFu},
                                 std::tuple{"can_btr", &canBtr, 0xFFFFu}}) {
    v = *field;
    if (!SerNumber(ini, key, max, &v, error)) return false;
    *field = static_cast<uint32_t>(v);
  }
  v = extClockHz;
  if (!SerNumber(ini, "ext_clock_hz", 0xFFFFFFFF, &v, error)) return false;
  extClockHz = static_cast<uint32_t>(v);
  v = intClockHz;
  if (!SerNumber(ini, "int_clock_hz", 0xFFFFFFFF, &v, error)) return false;
  intClockHz = static_cast<uint32_t>(v);
  // The count also sets the length of the Zircel SCRM command: ScrmBytes gives 4 × 3 + 4 = 16
  // bytes for three values.
  v = pllValues;
  if (!SerNumber(ini, "pll_values", 3, &v, error) || v == 0) return *error = "[serial] pll_values: 1 to 3", false;
  pllValues = static_cast<unsigned>(v);
  return true;
}

const char* SerialVariantKey(SerialVariant variant) {
  return variant == SerialVariant::K ? "K" : variant == SerialVariant::Loma ? "LOMA" : "Def";
}

std::vector<uint8_t> SerialLoaderImage(const SerialSetup& setup, SerialVariant variant) {
  // The system loader and the Sarn loaders sit in the controller's ROM: the host sends the monitor only.
  if (setup.boot == SerialSetup::Boot::Stm || setup.boot == SerialSetup::Boot::SarnA ||
      setup.boot == SerialSetup::Boot::SarnB || setup.boot == SerialSetup::Boot::Bravel)
    return {};
  return SerImageBytes(std::string("krvsim loader ") + SerBootName(setup.boot) + " " + SerialVariantKey(variant),
                       setup.loaderSize);
}

// Boot mode, framing and variant all enter the seed, so a host that assumes another one of them
// sends other bytes and the download comparison fails.
std::vector<uint8_t> SerialMonitorImage(const SerialSetup& setup, SerialVariant variant) {
  const char* framing = setup.monitor == SerialSetup::Framing::Word16   ? "16"
                        : setup.monitor == SerialSetup::Framing::Word32 ? "32"
                                                                        : "compact";
  return SerImageBytes(
      std::string("krvsim monitor ") + SerBootName(setup.boot) + " " + framing + " " + SerialVariantKey(variant),
      setup.monitorSize);
}

// A setup that fails to parse leaves the target absent: present is cleared, setupError_ keeps the
// reason and Receive drops the bytes. The images are made once, for the variant the setup selects.
SerialTarget::SerialTarget(const Board& board, MemoryBus& bus, FlashDriver& driver, Faults& faults, Trace& trace)
    : bus_(bus), driver_(driver), faults_(faults), trace_(trace), bravel_(board, bus, faults, trace) {
  if (!setup_.Parse(board, &setupError_)) setup_.present = false;
  if (!setup_.present) return;
  if (setup_.boot == SerialSetup::Boot::Bravel) {
    if (!bravel_.Setup(&setupError_)) setup_.present = false;
    bravel_.send = [this](std::vector<uint8_t> bytes, unsigned lateMs) {
      // An answer due at once goes straight out. A late one waits in late_ for Tick, and another
      // late one before then takes its place.
      if (lateMs == 0) return Send(std::move(bytes));
      late_ = std::move(bytes);
      lateAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs);
    };
    bravel_.crash = [this](const std::string& why) { Crash(why); };
  }
  imagesFor_ = Variant();
  loader_ = SerialLoaderImage(setup_, imagesFor_);
  monitor_ = SerialMonitorImage(setup_, imagesFor_);
}

SerialVariant SerialTarget::Variant() const {
  return setup_.carrier == SerialSetup::Carrier::Pin ? SerialVariant::Loma
         : setup_.kline                              ? SerialVariant::K
                                                     : SerialVariant::Def;
}

DriverImage::Kind SerialTarget::DriverKind() const { return driver_.ImageKind(); }

uint32_t SerialTarget::Register(uint32_t key) const {
  auto it = registers_.find(key);
  return it == registers_.end() ? 0 : it->second;
}

std::string SerialTarget::StateText() const {
  // Indexed by the value of phase_, so the names have to follow the order of the Phase
  // enumerators.
  static const char* const kPhases[] = {"bsl", "loader", "monitor", "user"};
  char buf[160];
  snprintf(buf, sizeof buf, "serial=%s rate=%u kline=%s crashed=%d framing_errors=%u",
           kPhases[static_cast<int>(phase_)], rate_, setup_.kline ? "on" : "off", crashed_ ? 1 : 0, framingErrors_);
  std::string text = buf;
  if (setup_.boot == SerialSetup::Boot::Bravel) text += std::string(" bsl=") + bravel_.ModeName();
  return text + (linePath.empty() ? std::string() : " tty=" + linePath);
}

// Opening the line resets the target in the bravel boot mode alone; the others keep their phase
// when a host comes back.
void SerialTarget::HostArrived() {
  if (setup_.present && setup_.boot == SerialSetup::Boot::Bravel) Reset("a host opened the line");
}

void SerialTarget::Tick() {
  if (late_.empty() || std::chrono::steady_clock::now() < lateAt_) return;
  std::vector<uint8_t> bytes;
  bytes.swap(late_);
  Send(std::move(bytes));
}

// Time to wait before the next Tick: -1 with nothing pending, 0 when overdue. Rounding up keeps a
// caller from waking too early: 2.3 ms left gives 3.
int SerialTarget::MsUntilDue() const {
  if (late_.empty()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(lateAt_ - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Brings the loader back to its first step. A running flash driver is told to stop while drv_
// still says it runs, and rate_ 0 makes RateOk measure the next detection byte. The framing error
// count and the registers written through the monitor are kept.
void SerialTarget::Reset(const char* why) {
  if (drv_ == Drv::Busy) driver_.Stopped();
  drv_ = Drv::Idle;
  phase_ = Phase::Bsl;
  rate_ = 0;
  crashed_ = userAnnounced_ = inCommand_ = firstZero_ = false;
  step_ = pass_ = 0;
  got_.clear();
  buf_.clear();
  late_.clear();
  bravel_.Reset();
  trace_.Log(Layer::Serial, "reset (%s): the bootstrap loader waits", why);
}

// Sets a flag and returns, so the caller must stop its own handling right after the call.
void SerialTarget::Crash(const std::string& why) {
  crashed_ = true;
  trace_.Log(Layer::Serial, "%s: the target runs away and stays silent until a reset", why.c_str());
}

void SerialTarget::Send(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  // Judged before the injected faults, so lost bytes use none of them up.
  if (!SerClose(hostRate_, rate_, setup_.tolerance)) {
    trace_.Log(Layer::Serial, "%zu bytes lost on the line: the target sends at %u baud, the host listens at %u",
               bytes.size(), rate_, hostRate_);
    return;
  }
  for (uint8_t& b : bytes) {
    if (faults_.serGarble == 0) break;
    // The first serGarbleAfter bytes pass, counted across calls, and then serGarble bytes are
    // spoiled. With 2 and 1 the third byte is hit: 0xAA goes out as 0xF0.
    if (faults_.serGarbleAfter > 0) {
      --faults_.serGarbleAfter;
      continue;
    }
    --faults_.serGarble;
    trace_.Log(Layer::Serial, "byte 0x%02X garbled (injected)", b);
    b ^= 0x5A;
  }
  trace_.Dump(Layer::Serial, "to host", bytes.data(), bytes.size());
  if (onSend) onSend(bytes);
}

bool SerialTarget::RateOk(uint8_t byte) {
  if (rate_ == 0) {
    // The bootstrap loader measures its detection byte: the zero byte, the system loader's 0x7F,
    // the boot mode's first password byte.
    const bool detect = phase_ == Phase::Bsl && step_ == 0 &&
                        (setup_.boot == SerialSetup::Boot::Stm      ? byte == 0x7F
                         : setup_.boot == SerialSetup::Boot::Bam    ? true
                         : setup_.boot == SerialSetup::Boot::Bravel ? byte == 0x80
                                                                    : byte == 0x00);
    if (!detect || hostRate_ == 0) {
      trace_.Log(Layer::Serial, "byte 0x%02X before the rate is known: not taken", byte);
      return false;
    }
    // From here on the target keeps the rate the host used for this byte, until SCRM, the boot
    // mode's loader, a CAN download or a reset sets another.
    rate_ = hostRate_;
    trace_.Log(Layer::Serial, "the bootstrap loader measured %u baud", rate_);
    return true;
  }
  if (SerClose(hostRate_, rate_, setup_.tolerance)) return true;
  ++framingErrors_;
  trace_.Log(Layer::Serial, "framing error: byte sent at %u baud, the target runs at %u: dropped", hostRate_, rate_);
  return false;
}

void SerialTarget::Receive(uint8_t byte) {
  if (!setup_.present) return;
  // The driver gets its turn before drv_ is looked at, so that its end, if it comes now, frees the
  // monitor for this very byte.
  driver_.Tick();
  // The echo bypasses Send, so it is neither checked against rate_ nor garbled, and it comes even
  // from a target that has run away.
  if (setup_.kline && onSend) onSend({byte});  // the single wire carries the host's byte back at once
  if (phase_ == Phase::User) {
    if (!userAnnounced_) trace_.Log(Layer::Serial, "byte 0x%02X to the user program: no monitor answers", byte);
    userAnnounced_ = true;
    return;
  }
  if (crashed_) {
    trace_.Log(Layer::Serial, "byte 0x%02X ignored: the target has run away", byte);
    return;
  }
  if (drv_ == Drv::Busy) {
    trace_.Log(Layer::Serial, "byte 0x%02X ignored: the monitor runs the flash driver", byte);
    return;
  }
  // Silence is limited to Phase::Bsl; a download already under way in Phase::Loader goes on.
  if (phase_ == Phase::Bsl && faults_.bslSilent) {
    trace_.Log(Layer::Serial, "byte 0x%02X ignored: the bootstrap loader is silent (injected)", byte);
    return;
  }
  if (!RateOk(byte)) return;
  if (phase_ == Phase::Monitor)
    MonitorByte(byte);
  else
    BslByte(byte);
}

void SerialTarget::BslByte(uint8_t b) {
  switch (setup_.boot) {
    case SerialSetup::Boot::Asc16:
    case SerialSetup::Boot::Asc32:
      AscByte(b);
      break;
    case SerialSetup::Boot::Stm:
      StmByte(b);
      break;
    case SerialSetup::Boot::SarnA:
    case SerialSetup::Boot::SarnB:
      SarnByte(b);
      break;
    case SerialSetup::Boot::Bam:
      BamByte(b);
      break;
    case SerialSetup::Boot::Bravel:
      bravel_.Receive(b);
      break;
  }
}

bool SerialTarget::CanInit(double kbit, uint16_t* ack, uint16_t* btr) {
  *ack = *btr = 0;
  if (phase_ != Phase::Bsl || crashed_) {
    trace_.Log(Layer::Serial, "CAN init frame: no bootstrap loader listens");
    return false;
  }
  if (faults_.bslSilent) {
    trace_.Log(Layer::Serial, "CAN init frame ignored: the bootstrap loader is silent (injected)");
    return false;
  }
  if (setup_.monType != SerialSetup::MonType::Can || kbit <= 0 ||
      std::abs(kbit - setup_.canKbit) > setup_.tolerance * setup_.canKbit) {
    trace_.Log(Layer::Serial, "CAN init frame at %.1f kbit/s: the loader (%s, %u kbit/s) sees no frame", kbit,
               setup_.monType == SerialSetup::MonType::Can ? "CAN" : "ASC", setup_.canKbit);
    return false;
  }
  *ack = static_cast<uint16_t>(setup_.canAck);
  *btr = static_cast<uint16_t>(setup_.canBtr);
  phase_ = Phase::Loader;
  trace_.Log(Layer::Serial, "CAN loader: init frame at %.1f kbit/s acknowledged (0x%04X, BTR 0x%04X)", kbit, *ack,
             *btr);
  return true;
}

bool SerialTarget::CanDownload(uint32_t loaderAddr, const std::vector<uint8_t>& loader, uint32_t monitorAddr,
                               const std::vector<uint8_t>& monitor) {
  // Needs Phase::Loader, which CanInit sets. The loader is compared before the monitor, each
  // together with its address, so the trace names the first part that differs.
  if (phase_ != Phase::Loader || crashed_) return false;
  if (loaderAddr != setup_.loaderAddr || loader != loader_) {
    Crash("the CAN loader differs from the " + std::string(SerialVariantKey(imagesFor_)) + " image");
    return false;
  }
  if (monitorAddr != setup_.monitorAddr || monitor != monitor_) {
    Crash("the monitor the CAN loader received differs from the image");
    return false;
  }
  // The monitor's bytes travel in frames at the bus rate.
  rate_ = setup_.canKbit * 1000;
  // Comes after rate_ is set, because Send checks the monitor's first acknowledge against it: 500
  // kbit/s stands for 500000.
  MonitorStarted();
  return true;
}

void SerialTarget::MonitorStarted() {
  // Called once a download has matched its image. The loader routines share step_ and got_ with
  // what follows, so both start over here.
  phase_ = Phase::Monitor;
  step_ = 0;
  got_.clear();
  inCommand_ = false;
  trace_.Log(Layer::Serial, "the monitor (%s) runs", SerialVariantKey(imagesFor_));
  if (setup_.boot == SerialSetup::Boot::Stm)
    firstZero_ = true;  // it signals on the host's zero byte
  else
    Send({kSerAck});
}

// The ASC bootstrap loaders: the zero byte, the acknowledge, the loader of fixed length (twice
// on the parts with the double-exchange errata), then the monitor the loader receives.
void SerialTarget::AscByte(uint8_t b) {
  const bool asc16 = setup_.boot == SerialSetup::Boot::Asc16;
  // Step 0 waits for the zero byte, 1 gathers the loader and 2 the monitor.
  if (step_ == 0) {
    if (b != 0x00) {
      trace_.Log(Layer::Serial, "bootstrap loader: 0x%02X is no zero byte: ignored", b);
      return;
    }
    Send(setup_.ack);
    phase_ = Phase::Loader;
    step_ = 1;
    got_.clear();
    return;
  }
  got_.push_back(b);
  if (step_ == 1) {
    // The K-line errata: the chip takes the zero byte's echo as the loader's first byte.
    const bool erratum =
        setup_.kline && (asc16 ? setup_.bslErratum : setup_.lumeraKline && !(pass_ == 1 && setup_.zrkdBug));
    // The echo stands in for image byte 0, so the comparison starts at byte 1. An asc16 part with
    // the erratum then takes 31 bytes, image bytes 1 to 31; in the other cases the rest of the
    // image is awaited.
    const size_t from = erratum ? 1 : 0;
    const size_t len = asc16 && erratum ? 31 : setup_.loaderSize - from;
    if (got_.size() < len) return;
    if (!std::equal(got_.begin(), got_.end(), loader_.begin() + static_cast<std::ptrdiff_t>(from))) {
      size_t at = 0;
      while (got_[at] == loader_[from + at]) ++at;
      Crash("the loader differs from the " + std::string(SerialVariantKey(imagesFor_)) + " image at byte " +
            std::to_string(from + at));
      return;
    }
    trace_.Log(Layer::Serial, "loader of %zu bytes received", len);
    got_.clear();
    // pass_ limits this to one repeat. step_ and phase_ go back to the start but rate_ does not,
    // so the second zero byte is acknowledged without a new measurement.
    if (!asc16 && pass_ == 0 && (setup_.lumeraEd || setup_.zrkdBug)) {
      pass_ = 1;
      step_ = 0;
      phase_ = Phase::Bsl;
      trace_.Log(Layer::Serial, "the part takes the zero byte and the loader once more");
      return;
    }
    step_ = 2;
    return;
  }
  if (got_.size() < monitor_.size()) return;
  if (got_ != monitor_) return Crash("the monitor the loader received differs from the image");
  MonitorStarted();
}

// The system loader: 0x7F, then commands with their complement: Get, Write Memory, Go.
void SerialTarget::StmByte(uint8_t b) {
  // Steps: 0 synchronisation, 1 command, 2 its complement, 10 and 20 the address for Write Memory
  // and Go, 11 the byte count, 12 the data. phase_ stays Phase::Bsl for all of them until the
  // monitor starts.
  switch (step_) {
    case 0:
      if (b != 0x7F) {
        trace_.Log(Layer::Serial, "system loader: 0x%02X is no synchronisation byte: ignored", b);
        return;
      }
      Send({kStmAck});
      step_ = 1;
      return;
    case 1:
      stmCmd_ = b;
      step_ = 2;
      return;
    case 2:
      step_ = 1;
      // The cast cuts the complement back to a byte: ~0x31 is a negative int, while the host sends
      // 0xCE.
      if (b != static_cast<uint8_t>(~stmCmd_)) {
        trace_.Log(Layer::Serial, "system loader: command 0x%02X without its complement", stmCmd_);
        Send({kStmNack});
        return;
      }
      if (stmCmd_ == 0x00) {
        // The 11 is the number of bytes up to the closing acknowledge less one: the version and
        // eleven codes are twelve. The answer has 15 bytes in all.
        std::vector<uint8_t> answer{kStmAck, 11, kStmVersion};
        answer.insert(answer.end(), std::begin(kStmCodes), std::end(kStmCodes));
        answer.push_back(kStmAck);
        Send(answer);
      } else if (stmCmd_ == 0x31 || stmCmd_ == 0x21) {
        Send({kStmAck});
        step_ = stmCmd_ == 0x31 ? 10 : 20;
        got_.clear();
      } else {
        trace_.Log(Layer::Serial, "system loader: command 0x%02X not served", stmCmd_);
        Send({kStmNack});
      }
      return;
    case 10:
    case 20: {
      got_.push_back(b);
      if (got_.size() < 5) return;
      // Address 0x20000200 comes with 0x20 ^ 0x00 ^ 0x02 ^ 0x00 = 0x22.
      const uint8_t x = got_[0] ^ got_[1] ^ got_[2] ^ got_[3];
      const bool go = step_ == 20;
      step_ = 1;
      if (x != got_[4]) {
        trace_.Log(Layer::Serial, "system loader: address with a wrong XOR");
        Send({kStmNack});
        return;
      }
      addr_ = SerBe(got_, 0);
      Send({kStmAck});
      if (!go) {
        step_ = 11;
        return;
      }
      // Go counts as a jump into the monitor only if its whole image is found at that address. The
      // acknowledge is already out when this check fails.
      const std::vector<uint8_t> ram = ReadMem(addr_, static_cast<uint32_t>(monitor_.size()));
      if (ram != monitor_) return Crash("Go to " + SerHex(addr_) + " without the monitor there");
      MonitorStarted();
      return;
    }
    case 11:
      // The count byte is kept in got_, because the XOR covers it. It stands for one less than the
      // number of data bytes: 3 means 4 bytes and 0xFF means 256.
      got_.assign(1, b);
      count_ = b + 1U;
      step_ = 12;
      return;
    case 12: {
      got_.push_back(b);
      if (got_.size() < count_ + 2) return;
      step_ = 1;
      uint8_t x = 0;
      for (size_t i = 0; i + 1 < got_.size(); ++i) x ^= got_[i];
      if (x != got_.back()) {
        trace_.Log(Layer::Serial, "system loader: data with a wrong XOR");
        Send({kStmNack});
        return;
      }
      Send({WriteMem(addr_, got_.data() + 1, count_) ? kStmAck : kStmNack});
      return;
    }
    default:
      return;
  }
}

// The Sarn loaders: the zero byte (SarnB answers it 0xD5), SarnA's mode byte (0x5D), the size
// (0x01), the monitor (0x01, then the monitor's 0xAA).
void SerialTarget::SarnByte(uint8_t b) {
  const bool sarnA = setup_.boot == SerialSetup::Boot::SarnA;
  switch (step_) {
    case 0:
      if (b != 0x00) {
        trace_.Log(Layer::Serial, "bootstrap loader: 0x%02X is no zero byte: ignored", b);
        return;
      }
      if (!sarnA) Send({0xD5});
      step_ = sarnA ? 1 : 2;
      phase_ = sarnA ? Phase::Bsl : Phase::Loader;
      got_.clear();
      return;
    case 1:
      if (b != 0x6C && b != 0x12) {
        trace_.Log(Layer::Serial, "bootstrap loader: 0x%02X is no mode byte: ignored", b);
        return;
      }
      trace_.Log(Layer::Serial, "bootstrap loader: %s duplex", b == 0x12 ? "half" : "full");
      Send({0x5D});
      phase_ = Phase::Loader;
      step_ = 2;
      return;
    case 2:
      got_.push_back(b);
      if (got_.size() < 4) return;
      // Least significant byte first: 00 10 00 00 means 4096. The top byte is cast before its
      // shift, so that it does not run into the sign of an int.
      count_ = got_[0] | got_[1] << 8 | got_[2] << 16 | static_cast<uint32_t>(got_[3]) << 24;
      got_.clear();
      if (count_ != monitor_.size()) {
        trace_.Log(Layer::Serial, "bootstrap loader: size %u refused (the monitor has %zu bytes)", count_,
                   monitor_.size());
        // step_ stays at 2 and got_ is empty, so the host may send another size.
        Send({0x00});
        return;
      }
      Send({0x01});
      step_ = 3;
      return;
    default:
      got_.push_back(b);
      if (got_.size() < count_) return;
      // Confirms the number of bytes, not their content; a wrong image is found afterwards and
      // crashes the target without the monitor's 0xAA.
      Send({0x01});
      if (got_ != monitor_) return Crash("the monitor the loader received differs from the image");
      MonitorStarted();
      return;
  }
}

// The boot mode: password, loader header and loader, each byte echoed; then the loader at
// 115200 baud: ping, a header of address and word count, the words, 0xAA.
void SerialTarget::BamByte(uint8_t b) {
  if (step_ <= 2) {
    if (step_ == 0) {
      // got_.size() runs from 0 to 7 here, so the shift goes from 56 down to 0 and the password is
      // taken top byte first. A wrong byte crashes the target before it is echoed.
      const uint8_t expected = static_cast<uint8_t>(setup_.password >> (56 - 8 * got_.size()));
      if (b != expected) return Crash("password byte " + std::to_string(got_.size()) + " wrong");
    }
    Send({b});
    got_.push_back(b);
    if (step_ == 0 && got_.size() == 8) {
      step_ = 1;
      got_.clear();
    } else if (step_ == 1 && got_.size() == 8) {
      addr_ = SerBe(got_, 0);
      count_ = SerBe(got_, 4);
      got_.clear();
      // A count of 0 could never be met, since the length is compared after a byte was added.
      if (count_ == 0 || count_ > 0x10000) return Crash("loader of " + std::to_string(count_) + " bytes");
      phase_ = Phase::Loader;
      step_ = 2;
    } else if (step_ == 2 && got_.size() == count_) {
      if (addr_ != setup_.loaderAddr || got_ != loader_)
        return Crash("the loader differs from the " + std::string(SerialVariantKey(imagesFor_)) + " image");
      // The last loader byte was echoed above at the old rate; from the next byte on the host has
      // to use this one.
      rate_ = kBamLoaderBaud;
      step_ = 3;
      got_.clear();
      trace_.Log(Layer::Serial, "the loader runs at %u baud", rate_);
    }
    return;
  }
  if (step_ == 3 && got_.empty() && b == 0x93) {
    Send({kSerAck, kSerEnd});
    return;
  }
  got_.push_back(b);
  if (step_ == 3) {
    if (got_.size() < 8) return;
    addr_ = SerBe(got_, 0);
    count_ = SerBe(got_, 4);
    got_.clear();
    if (count_ == 0 || count_ > 0x40000) return Crash("monitor of " + std::to_string(count_) + " words");
    step_ = 4;
    return;
  }
  if (got_.size() < count_ * 4ULL) return;
  // The count is tested before the bytes, which keeps std::equal from reading past the end of
  // monitor_.
  if (addr_ != setup_.monitorAddr || count_ != monitor_.size() / 4 ||
      !std::equal(got_.begin(), got_.end(), monitor_.begin()))
    return Crash("the monitor the loader received differs from the image");
  MonitorStarted();
}

// ---- The monitor -----------------------------------------------------------------------------

uint32_t SerialTarget::Le(size_t at, size_t n) const {
  // Reads from buf_, least significant byte first; the caller must know that at + n bytes have
  // arrived.
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(buf_[at + i]) << (8 * i);
  return v;
}

void SerialTarget::PutLe(std::vector<uint8_t>& out, uint32_t v, size_t n) const {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

size_t SerialTarget::ScrmBytes() const {
  switch (setup_.scrm) {
    case SerialSetup::Scrm::Classic:
      return 2;
    case SerialSetup::Scrm::Pemrel:
      return 4;
    case SerialSetup::Scrm::Fennic:
      return 14;
    case SerialSetup::Scrm::Zircel:
      return 4 * setup_.pllValues + 4;
    case SerialSetup::Scrm::None:
      return 0;
  }
  return 0;
}

// Bytes the current command takes after its code. It is asked after each byte, because the answer
// can grow with what has arrived. Address and value are 3 and 2 bytes in the 16-bit and compact
// forms, 4 and 4 in the 32-bit form.
size_t SerialTarget::Needed() const {
  const bool wide = setup_.monitor == SerialSetup::Framing::Word32;
  const size_t a = wide ? 4 : 3, w = wide ? 4 : 2;
  switch (cmd_) {
    case 0x82:
      return a + w;
    case 0x83:
      return a;
    case 0x84:
      // Until the length bytes are in, the command asks for just these; then for the data too. A
      // 32-bit block write of 16 bytes needs 4 + 2 + 16 = 22.
      return buf_.size() < a + 2 ? a + 2 : a + 2 + Le(a, 2);
    case 0x85:
      return a + 2;
    case 0x9E:
      return a;
    case 0x9F:
      return a + 16;
    case 0x9D: {
      if (buf_.empty()) return 1;
      const uint8_t code = buf_[0];
      if (code == 0x33 && setup_.scrm != SerialSetup::Scrm::None) return 1 + ScrmBytes();
      if (setup_.boot == SerialSetup::Boot::Asc32) return 1;  // the Zircel monitor's calls carry no argument
      if (wide) return code == 0x41 || code == 0x43 ? 5 : code == 0x42 ? 9 : 1;
      return code == 0x34 ? 3 : 1;
    }
    default:
      return 0;
  }
}

void SerialTarget::MonitorByte(uint8_t b) {
  const bool compact = setup_.monitor == SerialSetup::Framing::Compact;
  if (!inCommand_) {
    if (b == 0x00) {
      if (setup_.boot == SerialSetup::Boot::SarnA || setup_.boot == SerialSetup::Boot::SarnB) {
        Send({0xA5});
      } else if (firstZero_) {
        firstZero_ = false;
        Send({kSerAck});
      } else {
        trace_.Log(Layer::Serial, "monitor: zero byte ignored");
      }
      return;
    }
    if (b == 0x93) {
      Send({kSerAck, kSerEnd});
      return;
    }
    // The driver's answer waits for 0x99 in the compact form and on the pin, whose channel
    // listens only after the host's bytes; the 32-bit monitor acknowledges the command.
    if (b == 0x99 && (compact || setup_.carrier != SerialSetup::Carrier::Pty)) {
      // drv_ stays Drv::Done after the answer, so the host can ask for the same words again until
      // the next data command or a reset.
      if (drv_ != Drv::Done) {
        trace_.Log(Layer::Serial, "monitor: no driver answer to give");
        return;
      }
      std::vector<uint8_t> out;
      if (!compact) out.push_back(kSerAck);
      for (uint16_t w : words_) PutLe(out, w, 2);
      out.push_back(kSerEnd);
      Send(out);
      return;
    }
    if (b != 0x82 && b != 0x83 && b != 0x84 && b != 0x85 && b != 0x9D && b != 0x9E && b != 0x9F) {
      trace_.Log(Layer::Serial, "monitor: unknown command 0x%02X ignored", b);
      return;
    }
    cmd_ = b;
    inCommand_ = true;
    buf_.clear();
    // The compact form gives no acknowledge here; its first sign is the answer to the whole
    // command.
    if (!compact) Send({kSerAck});
    return;
  }
  buf_.push_back(b);
  const size_t a = setup_.monitor == SerialSetup::Framing::Word32 ? 4 : 3;
  // Tested exactly when the second length byte arrives. A refused block ends the command without
  // an answer.
  if ((cmd_ == 0x84 || cmd_ == 0x85) && buf_.size() == a + 2 && Le(a, 2) > kSerMaxBlock) {
    trace_.Log(Layer::Serial, "monitor: block of %u bytes refused (at most %u)", Le(a, 2), kSerMaxBlock);
    inCommand_ = false;
    return;
  }
  if (buf_.size() < Needed()) return;
  inCommand_ = false;
  Execute();
}

std::vector<uint8_t> SerialTarget::ReadMem(uint32_t addr, uint32_t n) {
  std::vector<uint8_t> out;
  // The sum is made in 64 bits so that it cannot wrap at the top of the address space. What Peek
  // delivered is kept and the rest filled with zeros, so a read beyond the map still gives n
  // bytes.
  if (static_cast<uint64_t>(addr) + n > 0x100000000ULL || !bus_.Peek(addr, n, &out)) {
    trace_.Log(Layer::Serial, "read of %u bytes at 0x%08X beyond the map: zeros from 0x%08X", n, addr,
               static_cast<uint32_t>(addr + out.size()));
    out.resize(n, 0);
  }
  return out;
}

// Takes the whole block or nothing. The system loader turns false into a refusal, while the
// monitor's commands ignore it and answer as usual.
bool SerialTarget::WriteMem(uint32_t addr, const uint8_t* data, uint32_t n) {
  std::vector<uint8_t>& ram = bus_.Ram();
  const uint64_t base = bus_.RamBase();
  if (addr < base || addr + static_cast<uint64_t>(n) > base + ram.size()) {
    trace_.Log(Layer::Serial, "write of %u bytes at 0x%08X outside the RAM: dropped", n, addr);
    return false;
  }
  std::copy(data, data + n, ram.begin() + static_cast<std::ptrdiff_t>(addr - base));
  return true;
}

void SerialTarget::Execute() {
  const bool wide = setup_.monitor == SerialSetup::Framing::Word32;
  const size_t a = wide ? 4 : 3, w = wide ? 4 : 2;
  const uint32_t addr = cmd_ == 0x9D ? 0 : Le(0, a);
  // The sum wraps at 16 bits: 258 bytes of 0xFF make 65790, sent as 0x00FE.
  auto sum16 = [this](const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    if (faults_.monSum > 0) {
      --faults_.monSum;
      trace_.Log(Layer::Serial, "monitor: block sum off by one (injected)");
      ++s;
    }
    return s & 0xFFFF;
  };
  std::vector<uint8_t> out;
  switch (cmd_) {
    case 0x82:
      WriteMem(addr, buf_.data() + a, static_cast<uint32_t>(w));
      Send({kSerEnd});
      return;
    case 0x83:
      out = ReadMem(addr, static_cast<uint32_t>(w));
      out.push_back(kSerEnd);
      Send(out);
      return;
    case 0x84: {
      const uint32_t len = Le(a, 2);
      WriteMem(addr, buf_.data() + a + 2, len);
      trace_.Log(Layer::Serial, "monitor: block of %u bytes written at 0x%08X", len, addr);
      // Summed over the received bytes, not over memory read back.
      PutLe(out, sum16(buf_.data() + a + 2, len), 2);
      out.push_back(kSerEnd);
      Send(out);
      return;
    }
    case 0x85: {
      const uint32_t len = Le(a, 2);
      out = ReadMem(addr, len);
      const uint32_t s = sum16(out.data(), out.size());
      PutLe(out, s, 2);
      out.push_back(kSerEnd);
      Send(out);
      return;
    }
    case 0x9D:
      Function();
      return;
    case 0x9E:
      // Sent while the monitor is still there; in Phase::User Receive drops the bytes and traces
      // just the first one.
      Send({kSerEnd});
      phase_ = Phase::User;
      trace_.Log(Layer::Serial, "the user program runs at 0x%08X: the monitor is gone", addr);
      return;
    case 0x9F:
      // Goes out before the driver starts, so it comes ahead of the driver's own answer.
      Send({kSerEnd});
      DataWrite(addr, buf_.data() + a);
      return;
    default:
      return;
  }
}

void SerialTarget::Function() {
  const uint8_t code = buf_[0];
  const bool wide = setup_.monitor == SerialSetup::Framing::Word32;
  if (code == 0x33 && setup_.scrm != SerialSetup::Scrm::None) return Scrm(buf_.data() + 1, ScrmBytes());
  if (setup_.boot == SerialSetup::Boot::Asc32 || !wide) {
    const char* name = code == 0x31 ? "EINIT" : code == 0x32 ? "SRST" : code == 0x34 && !wide ? "OstrelINIT" : nullptr;
    if (!name) {
      trace_.Log(Layer::Serial, "monitor: unknown function 0x%02X ignored", code);
      return;
    }
    if (code == 0x34)
      trace_.Log(Layer::Serial, "monitor: %s 0x%04X", name, Le(1, 2));
    else
      trace_.Log(Layer::Serial, "monitor: %s", name);
    Send({kSerEnd});
    return;
  }
  // The 32-bit monitor's instruction calls: 0x41 executes an instruction word, 0x42 and 0x43 move a
  // special or device control register through r0.
  const uint32_t instr = Le(1, 4);
  if (code == 0x41) {
    trace_.Log(Layer::Serial, "monitor: EXECOPCODE 0x%08X", instr);
    Send({kSerEnd});
    return;
  }
  if (code != 0x42 && code != 0x43) {
    trace_.Log(Layer::Serial, "monitor: unknown function 0x%02X ignored", code);
    return;
  }
  constexpr uint32_t kField = 0x001FF800;
  // The register number is split, with its lower five bits at bit 16 and its upper five at bit 11.
  // 0x7C1043A6 gives 0x10 | 0x100 = 272; clearing the field leaves 0x7C0003A6, the form of a
  // special register write.
  const uint32_t n = ((instr >> 16) & 0x1F) | ((instr >> 6) & 0x3E0);
  const uint32_t base = instr & ~kField;
  const bool write = code == 0x42;
  // Device control registers are stored from 0x10000 up, so that they share registers_ with the
  // special registers without a clash; a register number has at most ten bits.
  uint32_t key;
  if (base == (write ? 0x7C0003A6U : 0x7C0002A6U))
    key = n;
  else if (base == (write ? 0x7C000386U : 0x7C000286U))
    key = 0x10000 + n;
  else {
    trace_.Log(Layer::Serial, "monitor: 0x%08X is no register move for function 0x%02X: ignored", instr, code);
    return;
  }
  std::vector<uint8_t> out;
  if (write) {
    registers_[key] = Le(5, 4);
    trace_.Log(Layer::Serial, "monitor: %s %u = 0x%08X", key >> 16 ? "DCR" : "SPR", n, registers_[key]);
  } else {
    PutLe(out, Register(key), 4);
  }
  out.push_back(kSerEnd);
  Send(out);
}

// SCRM: the clock and baud rate generator words the host computed, read backwards with the board's
// clocks to the rate the part's generator now makes.
void SerialTarget::Scrm(const uint8_t* p, size_t n) {
  auto le = [p](size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    return v;
  };
  const double f = setup_.intClockHz;
  // Stays 0 if no rate can be derived, which leaves rate_ unchanged at the end.
  double baud = 0;
  switch (setup_.scrm) {
    case SerialSetup::Scrm::Classic:
      trace_.Log(Layer::Serial, "monitor: SCRM RSTCON_H=0x%02X S0BRL=0x%02X", p[0], p[1]);
      // At 20 MHz a second byte of 64 gives 20000000 / (32 × 65), about 9615 baud.
      baud = f / (32.0 * (p[1] + 1));
      break;
    case SerialSetup::Scrm::Pemrel:
      trace_.Log(Layer::Serial, "monitor: SCRM PLLCON=0x%04X ASC0_BG=0x%04X", le(0, 2), le(2, 2));
      baud = f / (16.0 * (le(2, 2) + 1));
      break;
    case SerialSetup::Scrm::Fennic: {
      uint32_t wd[7];
      for (unsigned i = 0; i < 7; ++i) wd[i] = le(2 * i, 2);
      trace_.Log(Layer::Serial, "monitor: SCRM PLLCON0-3=0x%04X,0x%04X,0x%04X,0x%04X/0x%04X BRGL=0x%04X BRGH=0x%04X",
                 wd[0], wd[1], wd[2], wd[3], wd[4], wd[5], wd[6]);
      const uint32_t nDiv = ((wd[0] >> 8) & 0x3F) + 1, pDiv = ((wd[1] >> 8) & 0x0F) + 1;
      // 0x8000 is the smallest accepted value and gives 1, so the divisor below cannot be 0.
      const int k2 = static_cast<int>(wd[4]) - 0x7FFF;
      if (k2 < 1 || k2 > 512) {
        trace_.Log(Layer::Serial, "monitor: SCRM final PLLCON3 0x%04X selects no clock: the rate stays", wd[4]);
        break;
      }
      // With 8 MHz outside, 0x2700, 0x0100 and 0x8003 in wd[0], wd[1] and wd[4] give nDiv 40, pDiv
      // 2 and k2 4, so 40 MHz. A wd[6] of 34 then makes 40000000 / (10 × 35), about 114286 baud.
      const double clock = static_cast<double>(setup_.extClockHz) * nDiv / pDiv / k2;
      baud = clock / (10.0 * ((wd[6] & 0x3FF) + 1));
      break;
    }
    case SerialSetup::Scrm::Zircel:
      for (unsigned i = 0; i < setup_.pllValues; ++i)
        trace_.Log(Layer::Serial, "monitor: SCRM PLL 0x%08X", le(4 * i, 4));
      trace_.Log(Layer::Serial, "monitor: SCRM ASC_BG 0x%08X", le(n - 4, 4));
      // The generator word is the last one, after the PLL words: at offset 12 of 16 with three of
      // them. It is widened to double before 1 is added, so 0xFFFFFFFF does not wrap to 0.
      baud = f / (32.0 * (static_cast<double>(le(n - 4, 4)) + 1));
      break;
    case SerialSetup::Scrm::None:
      break;
  }
  Send({kSerEnd});  // still at the old rate
  if (baud >= 1) {
    rate_ = static_cast<unsigned>(std::lround(baud));
    trace_.Log(Layer::Serial, "monitor: SCRM: the target now runs at %u baud", rate_);
  }
}

void SerialTarget::DataWrite(uint32_t addr, const uint8_t* block) {
  // words_ holds the driver's parameters now and its answer when StopAtDriverEnd sends it. It is
  // filled before Released is called, which gets this object.
  for (unsigned i = 0; i < 8; ++i) words_[i] = static_cast<uint16_t>(block[2 * i] | block[2 * i + 1] << 8);
  driverAt_ = addr;
  if (!driver_.Released(*this)) return Crash("data command to " + SerHex(addr) + " without the driver there");
  drv_ = Drv::Busy;
  trace_.Log(Layer::Serial, "monitor: the flash driver at 0x%08X runs", addr);
}

void SerialTarget::StopAtDriverEnd(uint32_t /*pc*/) {
  // From Drv::Done on Receive takes bytes again. On the pseudo-terminal the 16-bit and 32-bit
  // forms send the eight words at once, 16 bytes and the end byte.
  drv_ = Drv::Done;
  trace_.Log(Layer::Serial, "monitor: the flash driver has answered");
  if (setup_.monitor == SerialSetup::Framing::Compact || setup_.carrier != SerialSetup::Carrier::Pty)
    return;  // kept for 0x99
  std::vector<uint8_t> out;
  for (uint16_t w : words_) PutLe(out, w, 2);
  out.push_back(kSerEnd);
  Send(out);
}

}  // namespace sim
