// Test helper: the Cortex-M debug registers the in-process tests drive through the bus, the key
// a DHCSR write carries, and where the Cortex-M boards' RAM starts.
#pragma once

#include <cstdint>

namespace sim::test {

inline constexpr uint32_t kDfsr = 0xE000ED30, kDhcsr = 0xE000EDF0, kDcrsr = 0xE000EDF4, kDcrdr = 0xE000EDF8,
                          kDemcr = 0xE000EDFC, kPcsr = 0xE000101C;
inline constexpr uint32_t kKey = 0xA05F0000;
inline constexpr uint32_t kRam = 0x20000000;

}  // namespace sim::test
