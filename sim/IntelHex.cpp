/*
 * Reads an Intel hex file line by line into an address-to-byte map. Each record is decoded to raw
 * bytes, checked for length and checksum, and then either stores data, moves the base address for
 * later data records, ends the read or is skipped.
 */
#include "sim/IntelHex.h"

#include <fstream>
#include <vector>

#include "sim/IniFile.h"

namespace sim {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// `error` must not be null here. `bytes` is not cleared: new data overwrites equal addresses, and
// bytes stored before a bad record remain.
bool ReadIntelHex(const std::string& path, std::map<uint32_t, uint8_t>* bytes, std::string* error) {
  std::ifstream f(path);
  if (!f) return *error = "cannot open " + path, false;
  std::string line;
  uint32_t base = 0;
  int number = 0;
  while (std::getline(f, line)) {
    ++number;
    line = Trim(line);
    if (line.empty()) continue;
    auto fail = [&](const char* what) {
      *error = path + " line " + std::to_string(number) + ": " + what;
      return false;
    };
    // The shortest record is ':' plus five bytes (count, two address bytes, type, checksum), so 11
    // characters.
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) return fail("not a hex record");
    std::vector<uint8_t> rec;
    for (size_t i = 1; i < line.size(); i += 2) {
      int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) return fail("bad hex digit");
      rec.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (rec.size() != static_cast<size_t>(rec[0]) + 5) return fail("length does not match");
    // All bytes including the checksum must add up to 0 modulo 256: 03 00 30 00 02 33 7A 1E sums
    // to 0x100, which passes.
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) return fail("checksum");
    uint32_t offset = (static_cast<uint32_t>(rec[1]) << 8) | rec[2];
    switch (rec[3]) {
      case 0x00:
        // The offset wraps within 64 KiB: at offset 0xFFFF the second byte lands at base + 0, not
        // in the next block.
        for (size_t i = 0; i < rec[0]; ++i) (*bytes)[base + ((offset + i) & 0xFFFFU)] = rec[4 + i];
        break;
      case 0x01: return true;
      case 0x02:
        if (rec[0] != 2) return fail("bad segment record");
        base = ((static_cast<uint32_t>(rec[4]) << 8) | rec[5]) << 4;
        break;
      case 0x04:
        if (rec[0] != 2) return fail("bad linear address record");
        // The upper 16 address bits: data 08 00 makes the base 0x08000000.
        base = ((static_cast<uint32_t>(rec[4]) << 8) | rec[5]) << 16;
        break;
      case 0x03: case 0x05: break;
      default: return fail("unknown record type");
    }
  }
  return true;
}

}  // namespace sim
