/*
 * Writes a port's identification and JTAG facts as diagnostic text and computes the clock divider
 * words for a wanted target frequency. The dump runs from the family part to the embedded JTAG
 * part, and each part catches its own exceptions, so a failed write ends only that section. The
 * clock calculation is static and touches no port state. It fixes the output divider first, then
 * the input and feedback dividers, then the steps between, and gives up with FALSE at the first
 * value out of range.
 */
#include "targintf/ostrel/OstrelTargetPort.h"

#include <cstdint>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- COstrelxTargetPort

void COstrelxTargetPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD) {
  try {
    file.WriteString("\nOstrelx target infos:\n");
    file.WriteString(platform::Format("  ChipId:   0x%04X\n", static_cast<unsigned>(m_wChipId)).c_str());
    file.WriteString(platform::Format("  ManufId:  0x%04X\n", static_cast<unsigned>(m_wManufId)).c_str());
  } catch (...) {
    // the dump ends here
  }
}

// ---------------------------------------------------------------- CJtagTargetPort

const char* CJtagTargetPort::ClientTypeName(LONG type) {
  switch (type) {
    case 1:
      return "Vargul VQB";
    case 2:
      return "Vargul Ostrel";
    case 3:
      return "Vargul VQB16";
    case 128:
      return "No JTAG";
    case 129:
      return "No IO Mode";
    case 130:
      return "No Client";
    default:
      return "Unknown Client";
  }
}

void CJtagTargetPort::SetVoltageWord(WORD word) {
  // For example 0x8021 sets the flag and leaves 0x21, 33 tenths, so 3.3 V.
  m_bIntVoltageUsed = (word & 0x8000) != 0;
  const unsigned tenths = word & 0x7FFF;
  m_fExtVoltage = static_cast<float>(tenths) / 10.0f;
}

void CJtagTargetPort::WriteDiagInfo(CZEBStdioFileWrapper& file) {
  try {
    file.WriteString("\nJTAG target infos:\n");
    file.WriteString(platform::Format("  JTAG-ID: 0x%08X\n", static_cast<unsigned>(m_dwJtagId)).c_str());
    // The types start at 131, which prints as "Unknown Client", so the list is left out until it
    // is flagged as valid.
    if (m_bClientsValid)
      for (int i = 0; i < 4; ++i)
        file.WriteString(platform::Format("  Client %2d: %s\n", i, ClientTypeName(m_lClientTypes[i])).c_str());
    file.WriteString(platform::Format("  UsedJtagClk:       %d %s\n", static_cast<int>(m_dwUsedJtagClk),
                                      m_dwUsedJtagClk <= 50 ? "MHz" : "kHz")
                         .c_str());
    file.WriteString(platform::Format("  ExtVoltage:        %.1f V\n", static_cast<double>(m_fExtVoltage)).c_str());
    file.WriteString(platform::Format("  IntVoltageUsed:    %c\n", m_bIntVoltageUsed ? 'y' : 'n').c_str());
  } catch (...) {
    // the dump ends here
  }
}

// ---------------------------------------------------------------- COstrelV2TargetPort

void COstrelV2TargetPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) {
  COstrelxTargetPort::WriteDiagInfo(file, argument);
  m_jtag.WriteDiagInfo(file);
}

// Use the record only on TRUE: on FALSE p[5] and perhaps p[9] are already filled. The notes below
// follow a 40 MHz target from an 8 MHz oscillator.
BOOL COstrelV2TargetPort::CalcClockParams(DWORD targetHz, DWORD oscillatorHz, tagOstrelClockParams* params) {
  if (!params) return FALSE;
  for (WORD& word : params->p) word = 0;
  WORD* p = params->p;
  p[5] = 8;
  if (targetHz == 0 || oscillatorHz == 0) return FALSE;
  const uint64_t osc = oscillatorHz;
  // The final output divider.
  const uint32_t k = 160000000u / targetHz;
  // A target above 160 MHz gives 0 and one below about 312 kHz gives more than 512. 40 MHz gives
  // 4.
  if (k < 1 || k > 512) return FALSE;
  p[9] = static_cast<WORD>(k);
  // The input divider: a reference of 4 to 16 MHz.
  uint64_t inDiv = (osc + 3999999) / 4000000;
  // Rounding up can push the reference below 4 MHz: 10 MHz gives 3, then 2 with a 5 MHz reference.
  // An oscillator under 4 MHz drops to 0 here and is refused next. 8 MHz gives 2 and a 4 MHz
  // reference.
  if (osc / inDiv < 4000000) --inDiv;
  if (inDiv < 1 || inDiv > 16) return FALSE;
  const uint64_t ref = osc / inDiv;
  if (ref < 4000000 || ref > 16000000) return FALSE;
  // The feedback divider: a loop clock of 96 to 160 MHz.
  uint64_t fb = (static_cast<uint64_t>(k) * targetHz + ref / 2) / ref;
  // Rounding to nearest can overshoot the limit by part of a reference step, so one step is taken
  // back. In the example 160 / 4 gives 40 and exactly 160 MHz, which stays.
  if (ref * fb > 160000000) --fb;
  if (fb < 16 || fb > 40) return FALSE;
  const uint64_t vco = ref * fb;
  if (vco < 96000000 || vco > 160000000) return FALSE;
  const uint32_t fin = static_cast<uint32_t>(vco / k);
  // Intermediate dividers: no step raises the clock by more than 20 MHz. The differences are
  // unsigned 32-bit values, so a negative one counts as large.
  auto step = [&](uint32_t from, uint32_t current) -> uint32_t {
    // 0 ends the chain. Otherwise the divider is vco / (from + 20 MHz) rounded up, and it counts
    // only if smaller than the one before, since an equal or larger one would not raise the clock.
    if (static_cast<uint32_t>(fin - from) <= 20000000u) return 0;
    const uint32_t next = static_cast<uint32_t>((from + 19999999ull + vco) / (from + 20000000ull));
    return current == 0 || next < current ? next : 0;
  };
  // From 8 MHz, 160 / 28 rounds up to 6, about 26.7 MHz. That is within 20 MHz of 40, so d11 and
  // d12 stay 0.
  uint32_t d10 = step(oscillatorHz, 0);
  uint32_t d11 = d10 ? step(static_cast<uint32_t>(vco / d10), d10) : 0;
  uint32_t d12 = d11 ? step(static_cast<uint32_t>(vco / d11), d11) : 0;
  for (uint32_t d : {d10, d11, d12})
    if (d > 512) return FALSE;
  p[10] = static_cast<WORD>(d10);
  p[11] = static_cast<WORD>(d11);
  p[12] = static_cast<WORD>(d12);
  // Pre-steps on the 80 MHz base.
  const uint64_t pre = 80000000ull / (2 * osc);
  // 8 MHz gives 5. An oscillator of 5 MHz or less reaches 8 and gets 0, which also keeps d2 and d3
  // at 0.
  const uint32_t d1 = pre < 8 ? static_cast<uint32_t>(pre) : 0;
  const uint32_t d2 = d1 != 0 && static_cast<uint32_t>(80000000u / d1 - 10000000u) > 20000000u ? 3 : 0;
  uint32_t d3 = 0;
  if (d2 != 0) {
    const uint32_t t = 80000000u / d2;
    const uint32_t next = static_cast<uint32_t>((t + 99999999ull) / (t + 20000000ull));
    // With d2 at 3, t is about 26.7 MHz and next is 2. Only d1 of 1 leaves a gap above 20 MHz, so
    // 25 MHz gives 1, 3, 2 and 16 MHz gives 2, 3, 0.
    if (static_cast<uint32_t>(80000000u / d1 - t) > 20000000u && next < d2) d3 = next;
  }
  p[1] = static_cast<WORD>(d1);
  p[2] = static_cast<WORD>(d2);
  p[3] = static_cast<WORD>(d3);
  p[4] = 10;
  p[6] = 0x8000;
  // Both dividers are stored less one in the high byte: 2 gives 0x8100 here, and 40 gives 0xA705
  // in p[8].
  p[7] = static_cast<WORD>(((inDiv - 1) << 8) | 0x8000);
  p[8] = static_cast<WORD>(((fb - 1) << 8) | 5 | 0x8000);
  return TRUE;
}
