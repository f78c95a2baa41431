// Identifiers and patterns that the device access layer needs but the maker never published:
// the probe models' USB product identifiers, the reference parts, the maker's JEDEC code and the
// activation patterns the devices expect. The values here are this project's placeholders; the
// simulator's board files name the same values in sim/boards/placeholders.ini (section and key
// given with each one), and nothing else should spell them out.
#pragma once

#include <cstdint>

#include "zan/probe/JqxProbe.h"

// [probe_models] (pid_model_d: [probe]) The product identifiers of the probe models under
// JQX_MAKER_VENDOR_ID.
constexpr uint32_t JOU_PID_MODEL_A = 0x0020;                        // pid_model_a
constexpr uint32_t JOU_PID_MODEL_B = 0x0021;                        // pid_model_b
constexpr uint32_t JOU_PID_MODEL_C[4] = {JQX_PID_MODEL_C_FIRST, 0x0025, 0x0026, 0x0027};  // pid_model_c
constexpr uint32_t JOU_PID_MODEL_C2 = 0x002A;                       // pid_model_c2
constexpr uint32_t JOU_PID_MODEL_D = JQX_PID_MODEL_D;               // pid_model_d

// [jtag] The low 12 bits of the maker's IDCODEs.
constexpr uint32_t JOU_MAKER_JEDEC = 0x083;                         // jedec
// [jtag] The first part of the 32-bit family that the newer family interface serves (low 28 bits).
constexpr uint32_t JOU_REFERENCE_PART = 0x0150C083;                 // reference_part
// [jtag] The part that answers the fallback ID check of the JTAG ID read (low 28 bits).
constexpr uint32_t JOU_FALLBACK_PART = 0x0110C083;                  // fallback_part
// [jtag] The Cortex-M part that may be halted right after its reset is released, when its debug
// port did not answer while the reset line was held (low 28 bits).
constexpr uint32_t JOU_HALT_AT_RESET_PART = 0x0401F083;             // halt_at_reset_part
// [jtag] Parts whose QLK connection is switched to XWP at 5 MHz after detection (low 28 bits).
constexpr uint32_t JOU_XWP_PARTS[] = {0x0165C083};                  // xwp_parts

// [activation] The TMS pattern that opens the JTAG port of the maker's devices: 56 bits, least
// significant first, ending with sixteen ones (the TAP is then in Test-Logic-Reset).
constexpr uint64_t JOU_JTAG_ACTIVATION = 0x00FFFF5A0F3C1E00ull;    // jtag_tms
constexpr uint32_t JOU_JTAG_ACTIVATION_BITS = 56;
// [activation] The 48 data bits of telegram 17 that open the QLK port.
constexpr uint64_t JOU_QLK_ACTIVATION = 0x5A3C96E1F00Full;         // qlk_telegram17
constexpr uint32_t JOU_QLK_ACTIVATION_BITS = 48;
