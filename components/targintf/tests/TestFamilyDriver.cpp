/*
 * Plays a flash driver for a scripted test family. Install hooks the script's start callback; each
 * start then decodes a 16-byte parameter block, carries out its command on the script's memory and
 * leaves eight answer words and a poll count in the script. An entry in the table replaces the
 * built-in handling of its command. Word 7 carries the burst size in and the status out, where 0
 * means success.
 */
#include "components/targintf/tests/TestFamilyDriver.h"

#include <cstring>

namespace {

// The high word comes first: 0x2000 followed by 0x8000 gives 0x20008000.
ULONG Pair(const CTestFamilyDriver::Block& b, int high) { return (ULONG{b[high]} << 16) | b[high + 1]; }

}  // namespace

CTestFamilyDriver::CTestFamilyDriver(ULONG entry, std::vector<BYTE> image) : m_entry(entry), m_image(std::move(image)) {}

// The callback keeps the addresses of this driver and of the script, so both must stay alive and
// in place while the script can call it.
void CTestFamilyDriver::Install(CTestFamilyScript& script) {
  script.onMonExtStart = [this, &script](ULONG start, const BYTE* params, ULONG bytes) {
    Start(script, start, params, bytes);
  };
}

BYTE* CTestFamilyDriver::At(CTestFamilyScript& script, ULONG address, ULONG count) {
  if (address < script.memoryBase) return nullptr;
  // Computed in 64 bits, so a block near the top of the address space cannot wrap and pass the
  // size check.
  const uint64_t offset = uint64_t{address} - script.memoryBase;
  if (offset + count > script.memory.size()) return nullptr;
  return script.memory.data() + offset;
}

void CTestFamilyDriver::Start(CTestFamilyScript& script, ULONG start, const BYTE* params, ULONG bytes) {
  const BYTE* image = At(script, start, static_cast<ULONG>(m_image.size()));
  if (start != m_entry || bytes < 16 || !image || std::memcmp(image, m_image.data(), m_image.size()) != 0) {
    script.monExtPolls = -1;  // whatever runs there never comes back
    return;
  }
  Block b;
  for (int i = 0; i < 8; ++i) b[i] = static_cast<USHORT>(params[2 * i] | (params[2 * i + 1] << 8));
  started.push_back(b);
  // Saved before word 7 is cleared for the status; the copy in started still holds it.
  const USHORT burst = b[7];
  b[7] = 0;
  const ULONG trBuf = (ULONG{init[1]} << 16) | init[2];
  auto flash = [&](ULONG address, ULONG count) -> BYTE* {
    if (address < flashStart || uint64_t{address} + count > uint64_t{flashStart} + flashSize) return nullptr;
    return At(script, address, count);
  };
  auto it = table.find(b[0]);
  if (it != table.end()) {
    it->second(b);
  } else {
    switch (b[0]) {
      case 0:  // Init
        for (int i = 0; i < 7; ++i) b[i] = init[i];
        break;
      case 1:  // ChipErase
        if (BYTE* p = flash(flashStart, flashSize)) std::memset(p, 0xFF, flashSize);
        break;
      case 2:  // SectorErase
        if (BYTE* p = flash(Pair(b, 2), Pair(b, 5)))
          std::memset(p, 0xFF, Pair(b, 5));
        else
          b[7] = 0x8008;
        break;
      case 3: {  // Program
        // Word 4 counts bursts here, not bytes: 4 bursts of 256 give 1024 bytes.
        const ULONG count = ULONG{b[4]} * burst;
        BYTE* p = flash(Pair(b, 2), count);
        const BYTE* data = At(script, trBuf, count);
        if (!p || !data) {
          b[7] = 0x8017;
          break;
        }
        // The AND can only clear bits: 0xF0 programmed with 0x3C becomes 0x30.
        for (ULONG i = 0; i < count; ++i) p[i] &= data[i];
        break;
      }
      case 4: {  // Verify
        const BYTE* p = flash(Pair(b, 2), b[4]);
        const BYTE* data = At(script, trBuf, b[4]);
        if (!p || !data) {
          b[7] = 0x8017;
          break;
        }
        USHORT differences = 0;
        for (ULONG i = 0; i < b[4]; ++i) differences += p[i] != data[i];
        if (differences) {
          // Word 0 returns the number of differing bytes; with at most 65535 compared, it cannot
          // overflow.
          b[0] = differences;
          b[7] = 0x8014;
        }
        break;
      }
      case 14:  // Cleanup
        break;
      case 15: {  // TestEmpty
        const BYTE* p = flash(Pair(b, 2), Pair(b, 5));
        for (ULONG i = 0; p && i < Pair(b, 5); ++i)
          if (p[i] != 0xFF) b[7] = 0x800C;
        break;
      }
      default:
        b[7] = 0x8002;
        break;
    }
  }
  script.monExtResult.assign(16, 0);
  for (int i = 0; i < 8; ++i) {
    script.monExtResult[2 * i] = static_cast<BYTE>(b[i]);
    script.monExtResult[2 * i + 1] = static_cast<BYTE>(b[i] >> 8);
  }
  script.monExtPolls = polls;
}
