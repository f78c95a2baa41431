/*
 * Fills a simulated board's settings from an ini file, checking values as it reads them. Load
 * reads a path and passes the result to FromIni, which works through the sections; the first bad
 * value ends the run with false and a message, and settings stored before it stay changed. Numbers
 * read through Field and flags read through Switch keep their present value when the key is
 * absent, so defaults come from the object. The order counts: chain kind, flash and ram are
 * settled before the sections checked against them. SectorList and SectorText turn the stored
 * flash layout back into addresses or text.
 */
#include "sim/Board.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <type_traits>

namespace sim {

namespace {

// An absent key is a success that leaves *out alone, so the caller puts the default there
// beforehand. The limit max is itself allowed, and a bad value leaves *out untouched as well.
bool Number(const IniFile& ini, const char* section, const char* key, uint64_t max, uint64_t* out,
            std::string* error) {
  if (!ini.Has(section, key)) return true;
  uint64_t v;
  if (!ParseNumber(ini.Get(section, key), &v) || v > max) {
    *error = std::string("[") + section + "] " + key + ": not a number in range";
    return false;
  }
  *out = v;
  return true;
}

// Widens the field to 64 bits, lets Number replace it, and narrows it back. The cast does not
// check, so max has to fit T or high bits are lost. On an error the field keeps its value.
template <typename T>
bool Field(const IniFile& ini, const char* section, const char* key, uint64_t max, T* field,
           std::string* error) {
  uint64_t v = *field;
  if (!Number(ini, section, key, max, &v, error)) return false;
  *field = static_cast<T>(v);
  return true;
}

// Splits and trims. The pieces follow std::getline: an empty text gives no parts at all, "1,,2"
// gives three with an empty middle one, and a trailing separator adds nothing, so "1,2," has two
// parts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(Trim(part));
  return parts;
}

// Reads [driver] and [target]. The RAM range must already be final, because the driver's buffer is
// checked against it.
bool DriverFromIni(const IniFile& ini, uint32_t ramBase, uint32_t ramSize, DriverSetup* driver, std::string* error) {
  DriverSetup& d = *driver;
  d.image = ini.Get("driver", "image");
  if (ini.Has("driver", "trbuf")) {
    auto parts = Split(ini.Get("driver", "trbuf"), ',');
    uint64_t base, size;
    if (parts.size() != 2 || !ParseNumber(parts[0], &base) || !ParseNumber(parts[1], &size) || size == 0 ||
        size > 0xFFFF || base > 0xFFFFFFFF) {
      *error = "[driver] trbuf=BASE,SIZE (SIZE 1..0xFFFF)";
      return false;
    }
    // Stored before the RAM check below, so that a buffer from the file and a preset one go
    // through the same test. It subtracts in 64 bits to avoid wrapping at the top of memory: with
    // RAM at 0x20000000 of size 0x5000, a buffer at 0x20004000 of size 0x1000 just fits, and
    // 0x1001 is refused.
    d.trbufStart = static_cast<uint32_t>(base);
    d.trbufSize = static_cast<uint32_t>(size);
  }
  // A board without a driver (and without a buffer of its own) needs no buffer in its RAM.
  if ((!d.image.empty() || ini.Has("driver", "trbuf")) &&
      (d.trbufStart < ramBase || d.trbufStart - static_cast<uint64_t>(ramBase) + d.trbufSize > ramSize)) {
    *error = "[driver] trbuf lies outside the ram";
    return false;
  }
  if (ini.Has("driver", "type_ids")) {
    auto parts = Split(ini.Get("driver", "type_ids"), ',');
    // Too many ids are turned into an empty list, which the check after the loop reports. The loop
    // uses the same way out: clearing parts on a bad id also ends it, since the size is then 0.
    if (parts.size() > 4) parts.clear();
    // Ids the file does not name stay 0, so giving two of them also resets the last two.
    uint16_t ids[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < parts.size(); ++i) {
      uint64_t v;
      if (!ParseNumber(parts[i], &v) || v > 0xFFFF) parts.clear();
      else ids[i] = static_cast<uint16_t>(v);
    }
    if (parts.empty()) {
      *error = "[driver] type_ids=VENDOR,CHIP[,CHIP2[,CHIP3]]";
      return false;
    }
    std::copy(ids, ids + 4, d.typeIds);
  }
  // The file gives these three in milliseconds and the fields hold microseconds. The present
  // values are converted first to serve as defaults and multiplied back at the end: 2000 us
  // becomes 2 and then 2000 again. The division drops what is below a millisecond.
  uint64_t initMs = d.initUs / 1000, chipMs = d.chipEraseUs / 1000, sectorMs = d.sectorEraseUs / 1000;
  // One hour in microseconds, 3,600,000,000, which still fits 32 unsigned bits. Divided by 1000 it
  // is the same hour for the keys in milliseconds.
  constexpr uint64_t kHour = 3600ULL * 1000 * 1000;
  if (!Field(ini, "driver", "burst", 0xFF, &d.burstCode, error) || !Field(ini, "driver", "fill", 0xFF, &d.fill, error) ||
      !Field(ini, "driver", "caps", 0xFFFF, &d.caps, error) || !Field(ini, "driver", "caps2", 0xFFFF, &d.caps2, error) ||
      !Field(ini, "driver", "cfg", 0xFFFF, &d.cfg, error) || !Number(ini, "driver", "init_ms", kHour / 1000, &initMs, error) ||
      !Number(ini, "driver", "chip_erase_ms", kHour / 1000, &chipMs, error) ||
      !Number(ini, "driver", "sector_erase_ms", kHour / 1000, &sectorMs, error) ||
      !Field(ini, "driver", "program_us_per_burst", kHour, &d.programUsPerBurst, error) ||
      !Field(ini, "driver", "verify_us_per_kib", kHour, &d.verifyUsPerKib, error) ||
      !Field(ini, "driver", "crc_us_per_kib", kHour, &d.crcUsPerKib, error) ||
      !Field(ini, "driver", "empty_us_per_kib", kHour, &d.emptyUsPerKib, error) ||
      !Field(ini, "driver", "command_us", kHour, &d.commandUs, error))
    return false;
  // Unlike the numbers above, an absent key does not keep the present setting: the text defaults
  // to "none", which matches the table and selects None. The two on/off keys below likewise fall
  // back to off.
  const std::string protection = ini.Get("driver", "protection", "none");
  static const std::pair<const char*, DriverSetup::Protection> kProtections[] = {
      {"none", DriverSetup::Protection::None},     {"pemrelx", DriverSetup::Protection::Pemrelx},
      {"fennic", DriverSetup::Protection::Fennic}, {"sarna", DriverSetup::Protection::SarnA},
      {"sarnb", DriverSetup::Protection::SarnB},   {"otp", DriverSetup::Protection::Otp},
      {"zrsa", DriverSetup::Protection::Zrsa},     {"zrsb", DriverSetup::Protection::Zrsb},
      {"zrsc", DriverSetup::Protection::Zrsc}};
  bool known = false;
  for (const auto& [name, kind] : kProtections)
    if (protection == name) d.protection = kind, known = true;
  // The comma form used throughout: the message is assigned first, then false is the value
  // returned.
  if (!known) return *error = "[driver] protection=none|pemrelx|fennic|sarna|sarnb|otp|zrsa|zrsb|zrsc", false;
  const std::string restart = ini.Get("driver", "bmi_restart", "off");
  if (restart != "on" && restart != "off") return *error = "[driver] bmi_restart=on|off", false;
  d.bmiRestart = restart == "on";
  const std::string marginRefuse = ini.Get("driver", "margin_refuse", "off");
  if (marginRefuse != "on" && marginRefuse != "off") return *error = "[driver] margin_refuse=on|off", false;
  d.marginRefuse = marginRefuse == "on";
  // The limit and the multiple-of-8 test together allow 0, 8, 16 and so on up to 256 bits, that
  // is, 0 to 32 whole bytes.
  if (!Field(ini, "target", "password_bits", 256, &d.passwordBits, error)) return false;
  if (d.passwordBits % 8 != 0) return *error = "[target] password_bits: a multiple of 8", false;
  // Goes over the pairs of the section instead of asking for one key, because prot_area may appear
  // several times and each occurrence adds an area.
  for (const auto& [key, value] : ini.Section("target")) {
    if (key != "prot_area") continue;
    auto parts = Split(value, ',');
    DriverSetup::ProtArea area;
    bool ok = parts.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) {
      // Starts at 0 because it is stored below even when parsing fails; the area is then thrown
      // away by the check after the loop.
      uint64_t v = 0;
      ok = ParseNumber(parts[i], &v) && v <= 0xFFFFFFFFu;
      area.values[i] = static_cast<uint32_t>(v);
    }
    if (!ok || area.values[2] >= 8) return *error = "[target] prot_area=A,B,WORD,MASK (WORD 0..7)", false;
    d.protAreas.push_back(area);
  }
  // Written back after the last check, so a failure further up leaves these three durations as
  // they were.
  d.initUs = initMs * 1000;
  d.chipEraseUs = chipMs * 1000;
  d.sectorEraseUs = sectorMs * 1000;
  return true;
}

// "line N: [section] key: what" for the errors of keys the file gave.
std::string Where(const IniFile& ini, const char* section, const char* key, const std::string& what) {
  return "line " + std::to_string(ini.Line(section, key)) + ": [" + section + "] " + key + ": " + what;
}

// Takes on, 1, off or 0, in lower case; an absent key leaves *out alone. It returns true to
// continue, as Field does, so both can stand in one chain of conditions that stops at the first
// error.
bool Switch(const IniFile& ini, const char* section, const char* key, bool* out, std::string* error) {
  if (!ini.Has(section, key)) return true;
  const std::string v = ini.Get(section, key);
  if (v == "on" || v == "1") *out = true;
  else if (v == "off" || v == "0") *out = false;
  else return *error = Where(ini, section, key, "on or off"), false;
  return true;
}

// Reads the settings of the maker's chain from [jtag], [maker] and [memory]. FromIni calls it for
// chain=maker alone, so with the arm chain those [maker] keys are not looked at.
bool MakerFromIni(const IniFile& ini, MakerSetup* m, std::string* error) {
  uint64_t v;
  // Same contract as Number, but the message carries the line of the key. It parses into the
  // shared v, so *out changes after the range check and not before.
  auto number = [&](const char* section, const char* key, uint64_t max, uint64_t* out) {
    if (!ini.Has(section, key)) return true;
    if (!ParseNumber(ini.Get(section, key), &v) || v > max)
      return *error = Where(ini, section, key, "not a number in range"), false;
    *out = v;
    return true;
  };
  // 64-bit copies of the narrower fields, preset with their present values so that absent keys
  // change nothing. They are cast back further down; the fields passed directly are 64 bits wide
  // already.
  uint64_t idcode = m->idcode, clients = m->clients, second = m->secondId, request = m->unlockRequest,
           latency = m->ioLatency, first = m->qlkFirst;
  if (!number("jtag", "idcode", 0xFFFFFFFF, &idcode) || !number("maker", "jtag_tms", (1ULL << 56) - 1, &m->tms56) ||
      !number("maker", "jtag_tms_12", 0xFFF, &m->tms12) || !number("maker", "jtag_tms_54", (1ULL << 54) - 1, &m->tms54) ||
      !number("maker", "clients", 2, &clients) || !number("maker", "second_id", 0xFFFFFFFF, &second) ||
      !number("maker", "unlock_request", 0xFFFFFFFF, &request) || !number("maker", "io_latency", 200, &latency) ||
      !number("maker", "qlk_telegram17", (1ULL << 48) - 1, &m->qlkKey) || !number("maker", "qlk_telegram17_first", 0xFFFF, &first) ||
      !Switch(ini, "maker", "activation", &m->activation, error) ||
      !Switch(ini, "maker", "extra_activation", &m->extraActivation, error) ||
      !Switch(ini, "maker", "pulse_halt", &m->pulseHalt, error))
    return false;
  // number() can only cap the value at 2, so the lower bound needs its own test.
  if (clients == 0) return *error = Where(ini, "maker", "clients", "1 or 2"), false;
  uint64_t tries = m->haltTries;
  if (!number("maker", "halt_tries", 1000, &tries)) return false;
  m->haltTries = static_cast<unsigned>(tries);
  // A list of at most `count` numbers up to `max` each.
  auto list = [&](const char* key, size_t count, uint64_t max, auto* out, const char* what) {
    if (!ini.Has("maker", key)) return true;
    const std::vector<std::string> items = Split(ini.Get("maker", key), ',');
    bool ok = !items.empty() && items.size() <= count;
    for (size_t i = 0; ok && i < items.size(); ++i) {
      ok = ParseNumber(items[i], &v) && v <= max;
      if (ok) out[i] = static_cast<std::remove_pointer_t<decltype(out)>>(v);
    }
    if (!ok) *error = Where(ini, "maker", key, what);
    return ok;
  };
  if (!list("client_kinds", 2, 32, m->kinds, "16 or 32 per client") ||
      !list("client_numbers", 2, 7, m->numbers, "select numbers 0..7 per client") ||
      !list("protection_words", 2, 0xFFFF, m->protectionWords, "two 16-bit words") ||
      !list("protection_high", 3, 0xFFFF, m->protectionHigh, "three 16-bit words") ||
      !list("watchdog", 2, 0xFFFFFFFF, m->watchdog, "the two control words Q,R") ||
      !list("debug_enable", 2, 0xFF, m->debugEnable, "two bytes"))
    return false;
  // The list above merely caps a kind at 32, so 17 gets that far and is refused here. Both
  // elements are tested, the second one even when there is a single client.
  for (unsigned k : m->kinds)
    if (k != 16 && k != 32) return *error = Where(ini, "maker", "client_kinds", "16 or 32 per client"), false;
  // Presence of the key is recorded apart from its value, so that a value of 0 stays distinct from
  // none given. The password below is treated the same way.
  m->hasWatchdog = ini.Has("maker", "watchdog");
  m->hasDebugEnable = ini.Has("maker", "debug_enable");
  uint64_t password = 0;
  if (!number("maker", "password", 0xFFFF, &password)) return false;
  m->hasPassword = ini.Has("maker", "password");
  m->password = static_cast<uint16_t>(password);
  // Emptied first, so the registers of an earlier load do not pile up with the new ones.
  m->protectedRegs.clear();
  if (ini.Has("maker", "protected")) {
    for (const std::string& item : Split(ini.Get("maker", "protected"), ',')) {
      // Bit 0 must be clear, which makes 0xFFFFFE the highest address accepted.
      if (!ParseNumber(item, &v) || v > 0xFFFFFF || (v & 1))
        return *error = Where(ini, "maker", "protected", "even 24-bit register addresses"), false;
      m->protectedRegs.push_back(static_cast<uint32_t>(v));
    }
  }
  // Required even though the field has a preset value. An absent key has no line to point to, so
  // this message is built without Where.
  if (!ini.Has("jtag", "idcode")) return *error = "[jtag] idcode: the maker's chain needs the part's IDCODE", false;
  // These dependencies are tested after the values are read, so the order of the keys in the file
  // does not matter. A switch that is off makes no demand on the sequences.
  if (m->activation && !ini.Has("maker", "jtag_tms"))
    return *error = Where(ini, "maker", "activation", "needs [maker] jtag_tms"), false;
  if (m->extraActivation && (!ini.Has("maker", "jtag_tms_12") || !ini.Has("maker", "jtag_tms_54")))
    return *error = Where(ini, "maker", "extra_activation", "needs [maker] jtag_tms_12 and jtag_tms_54"), false;
  // Values taken from the file lose nothing in these casts, as number() has capped each at 32 bits
  // or fewer.
  m->idcode = static_cast<uint32_t>(idcode);
  m->clients = static_cast<unsigned>(clients);
  m->secondId = static_cast<uint32_t>(second);
  m->unlockRequest = static_cast<uint32_t>(request);
  m->ioLatency = static_cast<unsigned>(latency);
  m->qlkFirst = static_cast<uint32_t>(first);
  if (ini.Has("maker", "key")) {
    const std::vector<std::string> words = Split(ini.Get("maker", "key"), ',');
    // Exactly four words, unlike the lists above, which may be shorter. keyed is set once the
    // whole key has been read, so a bad word does not switch it on.
    bool ok = words.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) {
      ok = ParseNumber(words[i], &v) && v <= 0xFFFFFFFF;
      if (ok) m->key[i] = static_cast<uint32_t>(v);
    }
    if (!ok) return *error = Where(ini, "maker", "key", "four 32-bit words W0,W1,W2,W3"), false;
    m->keyed = true;
  }
  // slow may be given several times, one address range per line. Since start may not exceed end,
  // capping end at 32 bits covers both. start may equal end, so a range can name a single address.
  m->slow.clear();
  for (const auto& [key, value] : ini.Section("memory")) {
    if (key != "slow") continue;
    uint64_t start, end, hz;
    const std::vector<std::string> parts = Split(value, ',');
    if (parts.size() != 3 || !ParseNumber(parts[0], &start) || !ParseNumber(parts[1], &end) ||
        !ParseNumber(parts[2], &hz) || start > end || end > 0xFFFFFFFF || hz == 0)
      return *error = Where(ini, "memory", "slow", "START,END,MAX_HZ"), false;
    m->slow.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end), hz});
  }
  return true;
}

// "4-7", "5,7", "1-3,8": the set of DWT FUNCTION values as a bit set (FUNCTION 0, disabled, is
// always accepted and need not be named).
bool ParseFunctionSet(const std::string& text, uint16_t* set) {
  // Collects one bit per value and adds bit 0 at the end. For "1-3,8" the range gives 0x00E, the 8
  // gives 0x100, and the result is 0x10F. *set is written on success only.
  uint16_t bits = 0;
  for (const std::string& item : Split(text, ',')) {
    const size_t dash = item.find('-');
    uint64_t lo, hi;
    if (dash == std::string::npos) {
      if (!ParseNumber(item, &lo)) return false;
      hi = lo;
    } else if (!ParseNumber(Trim(item.substr(0, dash)), &lo) || !ParseNumber(Trim(item.substr(dash + 1)), &hi)) {
      return false;
    }
    // With lo no greater than hi, limiting hi to 15 bounds both, so the shift below stays inside
    // the 16-bit set. A reversed range such as 7-4 is refused.
    if (lo > hi || hi > 15) return false;
    for (uint64_t f = lo; f <= hi; ++f) bits = static_cast<uint16_t>(bits | 1U << f);
  }
  *set = static_cast<uint16_t>(bits | 1U);
  return true;
}

}  // namespace

// Turns H or L plus a digit into a pin, in either case: "h5" gives high with bit 5. "none" clears
// the pin, and a malformed text leaves it as it was. L0 to L3 pass here; FromIni is what refuses
// them.
bool ParsePin(const std::string& text, PinRef* pin) {
  std::string t = Trim(text);
  if (t == "none") {
    *pin = PinRef{};
    return true;
  }
  if (t.size() != 2 || (t[0] != 'H' && t[0] != 'L' && t[0] != 'h' && t[0] != 'l') || t[1] < '0' || t[1] > '7')
    return false;
  pin->valid = true;
  pin->high = t[0] == 'H' || t[0] == 'h';
  pin->bit = static_cast<unsigned>(t[1] - '0');
  return true;
}

bool Board::Load(const std::string& path, std::string* error) {
  IniFile file;
  if (!file.Load(path, error)) return false;
  // The folder is kept beside the settings: "boards/a.ini" gives "boards", and a bare name gives
  // ".". FromIni does not set it, so a board filled from an IniFile directly keeps the folder it
  // had.
  size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return FromIni(file, error);
}

// Applies an ini that is already in memory. It does not reset the object first, so a second call
// builds on the values of the one before wherever a key is absent.
bool Board::FromIni(const IniFile& file, std::string* error) {
  std::string dummy;
  // Lets the caller pass null: from here on the code, helpers included, can write *error without
  // testing it.
  if (!error) error = &dummy;
  // Copied into the member first, because the rest of the function reads from there and not from
  // the argument.
  ini = file;
  description = ini.Get("probe", "description", description);
  serial = ini.Get("probe", "serial", serial);
  if (description.size() > 61 || serial.size() > 14 || serial.empty()) {
    *error = "[probe] description or serial too long";
    return false;
  }
  // The default is derived from the present flag, so an absent key keeps the chip kind. FT2232C is
  // accepted as another name for the D variant and sets the same flag.
  std::string chip = ini.Get("probe", "chip", chipH ? "FT2232H" : "FT2232D");
  if (chip == "FT2232H") chipH = true;
  else if (chip == "FT2232D" || chip == "FT2232C") chipH = false;
  else {
    *error = "[probe] chip: FT2232H, FT2232D or FT2232C";
    return false;
  }
  if (!Field(ini, "probe", "vid", 0xFFFF, &vid, error) || !Field(ini, "probe", "pid", 0xFFFF, &pid, error) ||
      !Field(ini, "probe", "inputs_a", 0xFFFF, &inputsA, error) ||
      !Field(ini, "probe", "inputs_b", 0xFFFF, &inputsB, error))
    return false;
  // ParsePin runs for keys that are present; otherwise the pin keeps its preset, which the next
  // check still covers.
  if ((ini.Has("probe", "nsrst") && !ParsePin(ini.Get("probe", "nsrst"), &nsrst)) ||
      (ini.Has("probe", "ntrst") && !ParsePin(ini.Get("probe", "ntrst"), &ntrst)) ||
      (ini.Has("probe", "hold") && !ParsePin(ini.Get("probe", "hold"), &hold)) ||
      (ini.Has("probe", "mode") && !ParsePin(ini.Get("probe", "mode"), &mode))) {
    *error = "[probe] nsrst/ntrst/hold/mode: H0..H7, L4..L7 or none";
    return false;
  }
  // On the FT2232 the four lowest lines of the low byte carry TCK, TDI, TDO and TMS in JTAG mode.
  // A reset or mode line placed there would collide with them, so low pins start at L4.
  if ((nsrst.valid && !nsrst.high && nsrst.bit < 4) || (ntrst.valid && !ntrst.high && ntrst.bit < 4) ||
      (hold.valid && !hold.high && hold.bit < 4) || (mode.valid && !mode.high && mode.bit < 4)) {
    *error = "[probe] nsrst/ntrst/hold/mode cannot be a JTAG pin";
    return false;
  }

  if (!Field(ini, "jtag", "dp_idcode", 0xFFFFFFFF, &dpIdcode, error) ||
      !Field(ini, "jtag", "vendor_idcode", 0xFFFFFFFF, &vendorIdcode, error) ||
      !Field(ini, "jtag", "vendor_ir", 32, &vendorIr, error))
    return false;
  // IEEE 1149.1 demands an instruction register of at least two bits. Field has checked the upper
  // limit of 32 already.
  if (vendorIr < 2) {
    *error = "[jtag] vendor_ir: at least 2";
    return false;
  }
  // Settled early because qlk, xwp, bravel, zircel and core16 test it below. An absent key means
  // arm, whatever the object held before.
  const std::string chainKind = ini.Get("jtag", "chain", "arm");
  if (chainKind == "arm") {
    chain = Chain::Arm;
  } else if (chainKind == "maker") {
    chain = Chain::Maker;
    if (!MakerFromIni(ini, &maker, error)) return false;
  } else {
    *error = Where(ini, "jtag", "chain", "unknown chain kind \"" + chainKind + "\" (arm or maker)");
    return false;
  }
  // The presence of dir is what asks for the wire. Its spelling is checked before the two things
  // it depends on, so a typing error is reported as such and not as a missing chain.
  if (ini.Has("qlk", "dir")) {
    const std::string dir = ini.Get("qlk", "dir");
    if (dir == "L3") qlk.dir = QlkSetup::Dir::L3;
    else if (dir == "H5") qlk.dir = QlkSetup::Dir::H5;
    else if (dir == "tdi") qlk.dir = QlkSetup::Dir::Tdi;
    else return *error = Where(ini, "qlk", "dir", "L3, H5 or tdi"), false;
    if (chain != Chain::Maker) return *error = Where(ini, "qlk", "dir", "the QLK wire needs [jtag] chain=maker"), false;
    if (!ini.Has("maker", "qlk_telegram17"))
      return *error = Where(ini, "qlk", "dir", "the QLK wire needs [maker] qlk_telegram17"), false;
  }
  if (ini.Has("xwp", "dir")) {
    const std::string dir = ini.Get("xwp", "dir");
    if (dir == "L3") xwp.dir = QlkSetup::Dir::L3;
    else if (dir == "H5") xwp.dir = QlkSetup::Dir::H5;
    else if (dir == "tdi") xwp.dir = QlkSetup::Dir::Tdi;
    else return *error = Where(ini, "xwp", "dir", "L3, H5 or tdi"), false;
    if (chain != Chain::Maker) return *error = Where(ini, "xwp", "dir", "the XWP pin needs [jtag] chain=maker"), false;
    if (!ini.Has("maker", "qlk_telegram17"))
      return *error = Where(ini, "xwp", "dir", "the XWP pin needs [maker] qlk_telegram17"), false;
    // Both sections may be given at once, but then they have to name the same direction line. The
    // test works because [qlk] was read just before.
    if (qlk.dir != QlkSetup::Dir::None && qlk.dir != xwp.dir)
      return *error = Where(ini, "xwp", "dir", "the direction line of [qlk] dir"), false;
    const std::string wake = ini.Get("xwp", "xwp_wake", "off");
    if (wake != "required" && wake != "off") return *error = Where(ini, "xwp", "xwp_wake", "required or off"), false;
    xwp.wakeRequired = wake == "required";
    const std::string skew = ini.Get("xwp", "xwp_skew_ppm", "0");
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. Empty text needs its own test because it would read as 0. A number too large for
    // long comes back as the extreme value, which the range check catches.
    char* end = nullptr;
    const long ppm = std::strtol(skew.c_str(), &end, 10);
    if (skew.empty() || *end != '\0' || ppm < -500000 || ppm > 500000)
      return *error = Where(ini, "xwp", "xwp_skew_ppm", "-500000..500000"), false;
    xwp.skewPpm = static_cast<int>(ppm);
    if (!Field(ini, "xwp", "uart_baud", 3000000, &xwp.uartBaud, error)) return false;
    if (xwp.uartBaud < 300) return *error = Where(ini, "xwp", "uart_baud", "300..3000000"), false;
  }

  coreType = ini.Get("core", "type", coreType);
  if (!Field(ini, "core", "fpb_code", 127, &fpbCode, error) || !Field(ini, "core", "fpb_lit", 15, &fpbLit, error) ||
      !Field(ini, "core", "dwt", 15, &dwtComparators, error) ||
      !Field(ini, "core", "rom_table", 0xFFFFFFFF, &romTable, error) ||
      !Field(ini, "core", "cpuid", 0xFFFFFFFF, &cpuid, error) ||
      !Field(ini, "core", "steps_per_batch", 1000000, &stepsPerBatch, error) ||
      !Field(ini, "core", "dwt_mask_max", 31, &dwtMaskMax, error) || !Switch(ini, "core", "fpu", &fpu, error))
    return false;
  static const char* const kArmCoreTypes[] = {"CORTEXM0", "CORTEXM3", "CORTEXM4", "CORTEXR4", "CORTEXA8", "CORTEXA9"};
  // The names are checked for the arm chain alone; with the maker's chain the type is stored as
  // given.
  if (chain == Chain::Arm &&
      std::find(std::begin(kArmCoreTypes), std::end(kArmCoreTypes), coreType) == std::end(kArmCoreTypes))
    return *error = Where(ini, "core", "type", "CORTEXM0, CORTEXM3, CORTEXM4, CORTEXR4, CORTEXA8 or CORTEXA9"), false;
  if (ini.Has("core", "dwt_functions") && !ParseFunctionSet(ini.Get("core", "dwt_functions"), &dwtFunctions))
    return *error = Where(ini, "core", "dwt_functions", "values 1..15 and ranges such as 4-7, comma separated"), false;

  if (ini.Has("memory", "flash")) {
    // flash=BASE,SIZE,sectors=COUNTxSIZE[@AREA][+COUNTxSIZE[@AREA]...]
    auto parts = Split(ini.Get("memory", "flash"), ',');
    uint64_t base, size;
    // base is limited on its own before it is added to size, so the sum cannot wrap in 64 bits.
    // The sum may equal 4 GiB, which lets the flash end at the very top of the address space.
    if (parts.size() < 2 || !ParseNumber(parts[0], &base) || !ParseNumber(parts[1], &size) ||
        base > 0xFFFFFFFF || size == 0 || size > 0x4000000 || base + size > 0x100000000ULL) {
      *error = "[memory] flash=BASE,SIZE,sectors=NxSIZE";
      return false;
    }
    flashBase = static_cast<uint32_t>(base);
    flashSize = static_cast<uint32_t>(size);
    // sectors and sectorAreas run in parallel, one entry per group in each, so they have to be
    // cleared, extended and defaulted together.
    sectors.clear();
    sectorAreas.clear();
    for (size_t i = 2; i < parts.size(); ++i) {
      // rfind at position 0 is a test for the prefix. Parts beginning otherwise are passed over,
      // and substr(8) then drops the eight characters of "sectors=".
      if (parts[i].rfind("sectors=", 0) != 0) continue;
      for (std::string group : Split(parts[i].substr(8), '+')) {
        while (!group.empty() && (group.front() == ' ' || group.front() == '\t')) group.erase(0, 1);
        while (!group.empty() && (group.back() == ' ' || group.back() == '\t')) group.pop_back();
        // The first x separates count and size, so a size written with 0x keeps its own. In
        // "4x0x4000@1" the x is at 1 and the @ at 8: the count is "4", the size is the 8-1-1 = 6
        // characters "0x4000", and the area is "1". An @ ahead of the x is refused, since that
        // length would go below zero.
        size_t x = group.find('x');
        const size_t at = group.find('@');
        uint64_t count, bytes, area = 0;
        const bool hasArea = at != std::string::npos;
        if (x == std::string::npos || (hasArea && at < x) || !ParseNumber(group.substr(0, x), &count) ||
            !ParseNumber(group.substr(x + 1, hasArea ? at - x - 1 : std::string::npos), &bytes) || count == 0 ||
            bytes == 0 || count > 0x10000 || bytes > 0x4000000 ||
            (hasArea && (!ParseNumber(group.substr(at + 1), &area) || area > 0xFFFF))) {
          *error = "[memory] flash sectors: COUNTxSIZE[@AREA]";
          return false;
        }
        sectors.emplace_back(static_cast<uint32_t>(count), static_cast<uint32_t>(bytes));
        // -1 marks a group given without an area. It cannot be mistaken for a real one, as areas
        // run from 0 to 0xFFFF.
        sectorAreas.push_back(hasArea ? static_cast<int32_t>(area) : -1);
      }
    }
  }
  uint64_t total = 0;
  // Summed in 64 bits because a single group can already reach 0x10000 times 0x4000000, far beyond
  // 32 bits.
  for (const auto& s : sectors) total += static_cast<uint64_t>(s.first) * s.second;
  // Without groups the whole flash becomes one sector with no area. Otherwise the groups must
  // cover it exactly: 4x0x4000+1x0x10000 fits a size of 0x20000 and nothing else. This runs
  // without a flash key too, so a preset layout is held to the same rule.
  if (sectors.empty()) sectors.emplace_back(1, flashSize), sectorAreas.assign(1, -1);
  else if (total != flashSize) {
    *error = "[memory] flash sectors do not add up to the flash size";
    return false;
  }
  if (ini.Has("memory", "ram")) {
    auto parts = Split(ini.Get("memory", "ram"), ',');
    uint64_t base, size;
    if (parts.size() != 2 || !ParseNumber(parts[0], &base) || !ParseNumber(parts[1], &size) ||
        size == 0 || size > 0x4000000 || base + size > 0x100000000ULL) {
      *error = "[memory] ram=BASE,SIZE";
      return false;
    }
    ramBase = static_cast<uint32_t>(base);
    ramSize = static_cast<uint32_t>(size);
  }
  // Treats both ranges as excluding their end, so neighbours may touch: 0x1000 of size 0x1000 and
  // a range from 0x2000 do not overlap. The ends are computed in 64 bits, as one may be exactly 4
  // GiB.
  auto overlap = [](uint32_t a, uint32_t aSize, uint32_t b, uint32_t bSize) {
    return a < b + static_cast<uint64_t>(bSize) && b < a + static_cast<uint64_t>(aSize);
  };
  if (overlap(flashBase, flashSize, ramBase, ramSize)) {
    *error = "[memory] flash and ram overlap";
    return false;
  }
  // Rebuilt from the repeated extra_ram lines. Each new region is compared with flash, ram and the
  // regions already accepted, which keeps the whole set free of overlaps.
  extraRam.clear();
  for (const auto& [key, value] : ini.Section("memory")) {
    if (key != "extra_ram") continue;
    auto parts = Split(value, ',');
    uint64_t base, size;
    if (parts.size() != 2 || !ParseNumber(parts[0], &base) || !ParseNumber(parts[1], &size) || size == 0 ||
        size > 0x4000000 || base + size > 0x100000000ULL) {
      *error = "[memory] extra_ram=BASE,SIZE";
      return false;
    }
    const auto b = static_cast<uint32_t>(base), n = static_cast<uint32_t>(size);
    bool clash = overlap(b, n, flashBase, flashSize) || overlap(b, n, ramBase, ramSize);
    for (const auto& [otherBase, otherSize] : extraRam) clash = clash || overlap(b, n, otherBase, otherSize);
    if (clash) {
      *error = "[memory] extra_ram overlaps other memory";
      return false;
    }
    extraRam.emplace_back(b, n);
  }
  image = ini.Get("memory", "image");
  // Having any key in the section is what switches this part on. The same holds for the zircel,
  // pvx, stm, commdev and core16 sections below.
  if (!ini.Section("bravel").empty()) {
    bravel.present = true;
    if (chain != Chain::Maker) return *error = "[bravel] needs [jtag] chain=maker", false;
    if (!Switch(ini, "bravel", "monitor_reset", &bravel.monitorReset, error) ||
        !Switch(ini, "bravel", "high_page", &bravel.highPage, error) ||
        !Field(ini, "bravel", "long_op", 100000, &bravel.longOpWords, error) ||
        !Field(ini, "bravel", "steps_per_word", 1000, &bravel.stepsPerWord, error))
      return false;
    if (ramBase + static_cast<uint64_t>(ramSize) > 0x100000 || flashBase + static_cast<uint64_t>(flashSize) > 0x100000)
      return *error = "[bravel] the 8-bit target's [memory] ram and flash must lie below 0x100000", false;
  }
  // The start of the flash becomes the default boot address, so this must come after the flash was
  // read and before the boot key, which may replace it.
  zircel.boot = flashBase;
  if (!ini.Section("zircel").empty()) {
    zircel.present = true;
    if (chain != Chain::Maker) return *error = "[zircel] needs [jtag] chain=maker", false;
    if (!ini.Has("zircel", "regs_base"))
      return *error = "[zircel] regs_base: the core's debug window is required", false;
    if (!Field(ini, "zircel", "cores", ZircelSetup::kMaxCores, &zircel.cores, error) ||
        !Field(ini, "zircel", "boot", 0xFFFFFFFE, &zircel.boot, error) ||
        !Field(ini, "zircel", "boot_loop", 0xAFFFFFFE, &zircel.bootLoop, error) ||
        !Field(ini, "zircel", "vgl_base", 0xFFFFFF00, &zircel.vglBase, error) ||
        !Field(ini, "zircel", "steps_per_batch", 1000000, &zircel.stepsPerBatch, error))
      return false;
    if (zircel.cores < 1) return *error = Where(ini, "zircel", "cores", "1 to 3"), false;
    // One base per core, each with its low 16 bits clear because a window spans 64 KiB; the
    // highest is therefore 0xFFFF0000.
    zircel.regsBases.clear();
    for (const std::string& item : Split(ini.Get("zircel", "regs_base"), ',')) {
      uint64_t v;
      if (!ParseNumber(item, &v) || v > 0xFFFF0000 || (v & 0xFFFFU))
        return *error = Where(ini, "zircel", "regs_base", "one 64 KiB window per core: BASE,..."), false;
      zircel.regsBases.push_back(static_cast<uint32_t>(v));
    }
    if (zircel.regsBases.size() != zircel.cores)
      return *error = Where(ini, "zircel", "regs_base", "one window per core"), false;
    // There is a first element here: the number of windows equals cores, and cores is at least 1.
    zircel.regsBase = zircel.regsBases[0];
    // Field checks nothing but the upper limit, so alignment and the lower bound of boot_loop are
    // tested here. This covers values that came from defaults too, such as a boot address taken
    // from the flash base.
    if ((zircel.vglBase & 0xFFU) || (zircel.boot & 1U) || (zircel.bootLoop & 1U) || zircel.bootLoop < 0xAFFF0000)
      return *error = "[zircel] vgl_base on 256 bytes, boot on 2 bytes, boot_loop in 0xAFFF0000-0xAFFFFFFF", false;
    if (ini.Has("zircel", "protected")) {
      for (const std::string& item : Split(ini.Get("zircel", "protected"), ',')) {
        uint64_t v;
        if (!ParseNumber(item, &v) || v > 0xFFFFFFFC || (v & 3))
          return *error = Where(ini, "zircel", "protected", "32-bit register addresses ADDR,..."), false;
        zircel.protectedRegs.push_back(static_cast<uint32_t>(v));
      }
    }
    if (ini.Has("zircel", "generation")) {
      const std::string g = ini.Get("zircel", "generation");
      using G = ZircelSetup::Generation;
      const std::map<std::string, G> generations = {
          {"1.2", G::V12}, {"1.3", G::V13}, {"1.3.1", G::V131}, {"1.6", G::V16}, {"2.0", G::V20}};
      auto it = generations.find(g);
      if (it == generations.end()) return *error = Where(ini, "zircel", "generation", "1.2|1.3|1.3.1|1.6|2.0"), false;
      zircel.generation = it->second;
    }
    if (!Field(ini, "zircel", "id_word", 0xFFFFFFFF, &zircel.idWord, error) ||
        !Field(ini, "zircel", "pairs", 8, &zircel.pairs, error) ||
        !Switch(ini, "zircel", "monitor", &zircel.monitor, error))
      return false;
    if (zircel.pairs < 1) return *error = Where(ini, "zircel", "pairs", "1 to 8"), false;
    if (ini.Has("zircel", "halt_bits")) {
      const std::string h = ini.Get("zircel", "halt_bits");
      if (h == "none") zircel.haltBits = ZircelSetup::HaltBits::None;
      else if (h == "core") zircel.haltBits = ZircelSetup::HaltBits::Core;
      else if (h == "per_core") zircel.haltBits = ZircelSetup::HaltBits::PerCore;
      else return *error = Where(ini, "zircel", "halt_bits", "none, core or per_core"), false;
    }
    if (ini.Has("zircel", "monitor_window")) {
      const auto parts = Split(ini.Get("zircel", "monitor_window"), ',');
      uint64_t base, size;
      // As with the flash, base is capped before the sum, so the sum cannot wrap and the window
      // may end at exactly 4 GiB.
      if (parts.size() != 2 || !ParseNumber(parts[0], &base) || !ParseNumber(parts[1], &size) || size == 0 ||
          base > 0xFFFFFFFF || base + size > 0x100000000ULL)
        return *error = Where(ini, "zircel", "monitor_window", "BASE,SIZE"), false;
      zircel.monitorBase = static_cast<uint32_t>(base);
      zircel.monitorSize = static_cast<uint32_t>(size);
    }
    // Derived from the generation, then open to being overridden by the first_generation key just
    // below; the other order would discard what the file says. With 1.3 it becomes true, with 1.6
    // false, unless the key says otherwise.
    zircel.firstGeneration = zircel.generation == ZircelSetup::Generation::V12 ||
                             zircel.generation == ZircelSetup::Generation::V13 ||
                             zircel.generation == ZircelSetup::Generation::V131;
    if (!Switch(ini, "zircel", "first_generation", &zircel.firstGeneration, error) ||
        !Field(ini, "zircel", "prs_active", 3, &zircel.prsActive, error) ||
        !Field(ini, "zircel", "flash_ready", 0xFFFFFFFC, &zircel.flashReady, error) ||
        !Field(ini, "zircel", "flash_ready_polls", 1000, &zircel.flashReadyPolls, error))
      return false;
    if (zircel.flashReady & 3U) return *error = Where(ini, "zircel", "flash_ready", "a word address"), false;
    if (ini.Has("zircel", "cache_words")) {
      for (const std::string& item : Split(ini.Get("zircel", "cache_words"), ',')) {
        uint64_t v;
        if (!ParseNumber(item, &v) || v > 0xFFFFFFFC || (v & 3))
          return *error = Where(ini, "zircel", "cache_words", "32-bit word addresses ADDR,..."), false;
        zircel.cacheWords.push_back(static_cast<uint32_t>(v));
      }
    }
  }
  if (!ini.Section("pvx").empty()) {
    pvx.present = true;
    // Relies on the zircel section having been handled above, as the checks of stm and commdev do.
    if (!zircel.present) return *error = "[pvx] needs [zircel]", false;
    // Asked for before parsing, because Field would accept an absent key and keep the preset. The
    // message names the first one missing, in this order.
    for (const char* key : {"regs_base", "data", "code", "srn"})
      if (!ini.Has("pvx", key)) return *error = std::string("[pvx] ") + key + " is required", false;
    if (!Field(ini, "pvx", "regs_base", 0xFFFFFF00, &pvx.regsBase, error) ||
        !Field(ini, "pvx", "data", 0xFFFFFFE0, &pvx.data, error) ||
        !Field(ini, "pvx", "code", 0xFFFFFFFE, &pvx.code, error) ||
        !Field(ini, "pvx", "srn", 0xFFFFFFFC, &pvx.srn, error) ||
        !Field(ini, "pvx", "steps_per_batch", 1000000, &pvx.stepsPerBatch, error))
      return false;
    // The limits above are the highest aligned addresses; these masks refuse unaligned ones in
    // between. For data, 0x1010 & 0x1F leaves 0x10, so it fails, while 0x1020 passes.
    if ((pvx.regsBase & 0xFFU) || (pvx.data & 0x1FU) || (pvx.code & 1U) || (pvx.srn & 3U))
      return *error = "[pvx] regs_base on 256 bytes, data on 32, code on 2, srn on 4", false;
  }
  if (!ini.Section("stm").empty()) {
    stm.present = true;
    if (!zircel.present) return *error = "[stm] needs [zircel]", false;
    if (!ini.Has("stm", "base")) return *error = "[stm] base is required", false;
    if (!Field(ini, "stm", "base", 0xFFFFFF00, &stm.base, error) ||
        !Field(ini, "stm", "ticks_per_batch", 0xFFFFFFFF, &stm.ticksPerBatch, error))
      return false;
    if (stm.base & 0xFFU) return *error = "[stm] base on 256 bytes", false;
  }
  if (!ini.Section("commdev").empty()) {
    commdev.present = true;
    // Either section will do, and for [serial] it is enough that it has a key; its content is not
    // examined here.
    if (!zircel.present && ini.Section("serial").empty())
      return *error = "[commdev] needs [zircel] or [serial]", false;
    if (!Field(ini, "commdev", "max_param", 0x100000, &commdev.maxParam, error) ||
        !Field(ini, "commdev", "max_reply", 0x100000, &commdev.maxReply, error) ||
        !Field(ini, "commdev", "serial", 0xFFFFFFFF, &commdev.serial, error))
      return false;
    if (commdev.maxParam < 128 || commdev.maxReply < 216)
      return *error = "[commdev] max_param at least 128, max_reply at least 216 (the connect block and reply)", false;
    if (ini.Has("commdev", "type")) commdev.type = ini.Get("commdev", "type");
    if (ini.Has("commdev", "firmware")) commdev.firmware = ini.Get("commdev", "firmware");
  }
  // Starts execution at the flash base unless the ip key says otherwise, so it too has to follow
  // the reading of the flash.
  core16.ip = flashBase;
  if (!ini.Section("core16").empty()) {
    core16.present = true;
    // The first client may be the 16-bit one, or the second, provided there are two. A 16 stored
    // for a second client that does not exist is not counted. The chain test comes first, as the
    // maker settings are read for that chain alone.
    if (chain != Chain::Maker || (maker.kinds[0] != 16 && (maker.clients < 2 || maker.kinds[1] != 16)))
      return *error = "[core16] needs a 16-bit client", false;
    if (!Field(ini, "core16", "cp", 0xFFFE, &core16.cp, error) ||
        !Field(ini, "core16", "sp", 0xFFFE, &core16.sp, error) ||
        !Field(ini, "core16", "stack_page", 0xFF, &core16.stackPage, error) ||
        !Field(ini, "core16", "vector_segment", 0xFF, &core16.vectorSegment, error) ||
        !Field(ini, "core16", "vector_control", 0xFFFF, &core16.vectorControl, error) ||
        !Field(ini, "core16", "ip", 0xFFFFFE, &core16.ip, error) ||
        !Field(ini, "core16", "stub", 0xFFFFF0, &core16.stub, error) ||
        !Switch(ini, "core16", "clock_unit", &core16.clockUnit, error) ||
        !Field(ini, "core16", "clock_step_reads", 1000, &core16.clockStepReads, error) ||
        !Field(ini, "core16", "oscillator_hz", 100000000, &core16.oscillatorHz, error))
      return false;
    // Combining the three with OR tests their lowest bits at once: one odd address is enough to
    // set bit 0 of the result.
    if ((core16.cp | core16.sp | core16.ip) & 1U)
      return *error = "[core16] cp, sp and ip are even addresses", false;
    if (core16.oscillatorHz == 0) return *error = Where(ini, "core16", "oscillator_hz", "a frequency above 0"), false;
  }
  // Has to follow extra_ram, because a word is accepted only inside one of those regions.
  words.clear();
  for (const auto& [key, value] : ini.Section("memory")) {
    if (key != "word") continue;
    auto parts = Split(value, ',');
    uint64_t addr, v;
    // Stays false for a malformed line, a bad value and an unaligned address alike, so one message
    // covers them. The word must fit entirely: in a region at 0x1000 of size 0x10, address 0x100C
    // is the last one accepted.
    bool inside = false;
    if (parts.size() == 2 && ParseNumber(parts[0], &addr) && ParseNumber(parts[1], &v) && v <= 0xFFFFFFFF &&
        addr % 4 == 0)
      for (const auto& [base, size] : extraRam) inside = inside || (addr >= base && addr + 4 <= base + uint64_t{size});
    if (!inside) return *error = "[memory] word=ADDR,VALUE: an aligned word of the extra RAM", false;
    words.emplace_back(static_cast<uint32_t>(addr), static_cast<uint32_t>(v));
  }
  // Comes after the ram key, whose range the driver's buffer is checked against.
  if (!DriverFromIni(ini, ramBase, ramSize, &driver, error)) return false;
  // Kept as plain key and value pairs; nothing in them is checked here.
  faults = ini.Section("faults");
  return true;
}

// Expands the groups into one address and size per sector, in rising order from the flash base.
// With the base at 0x08000000, 2x0x4000+1x0x10000 gives 0x08000000, 0x08004000 and 0x08008000. The
// list covers the flash exactly because FromIni has compared the sum of the groups with its size.
std::vector<std::pair<uint32_t, uint32_t>> Board::SectorList() const {
  std::vector<std::pair<uint32_t, uint32_t>> list;
  uint32_t at = flashBase;
  for (const auto& group : sectors)
    for (uint32_t i = 0; i < group.first; ++i, at += group.second) list.emplace_back(at, group.second);
  return list;
}

// Writes the layout in the COUNTxSIZE form that FromIni reads, such as 4x0x4000+1x0x10000, but
// without the areas, so reading it back would lose them.
std::string Board::SectorText() const {
  std::string out;
  // Large enough for the longest group: a plus sign, ten decimal digits, "x0x" and eight hex
  // digits make 22 characters and the terminator.
  char buf[48];
  for (const auto& s : sectors) {
    snprintf(buf, sizeof buf, "%s%ux0x%X", out.empty() ? "" : "+", s.first, s.second);
    out += buf;
  }
  return out;
}

}  // namespace sim
