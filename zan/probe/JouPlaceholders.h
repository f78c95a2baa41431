// Identifiers, patterns and words that the device access programs need but the maker never
// published: the probe models' USB product identifiers, the parts named by role, the maker's JEDEC
// code, the activation patterns and the fixed words the devices expect. The values here are this
// project's placeholders; sim/boards/placeholders.ini names the same values (section and key given
// with each one), sim/boards/MAKER-DEVICES.md says what the device does with them, and nothing else
// should spell them out. The parts named by role come from the device table (zan/common).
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
// [parts] The first part of the 32-bit family that the newer family interface serves (low 28 bits).
constexpr uint32_t JOU_REFERENCE_PART = 0x0150C083;                 // reference_part
// [parts] The part that answers the fallback ID check of the JTAG ID read (low 28 bits).
constexpr uint32_t JOU_FALLBACK_PART = 0x0110C083;                  // fallback_part
// [parts] The Cortex-M part that may be halted right after its reset is released, when its debug
// port did not answer while the reset line was held (low 28 bits).
constexpr uint32_t JOU_HALT_AT_RESET_PART = 0x0401F083;             // halt_at_reset_part
// [parts] Parts whose QLK connection is switched to XWP at 5 MHz after detection (low 28 bits).
constexpr uint32_t JOU_XWP_PARTS[] = {0x0165C083};                  // xwp_parts

// [activation] The TMS pattern that opens the JTAG port of the maker's devices: 56 bits, least
// significant first, ending with sixteen ones (the TAP is then in Test-Logic-Reset).
constexpr uint64_t JOU_JTAG_ACTIVATION = 0x00FFFF5A0F3C1E00ull;    // jtag_tms
constexpr uint32_t JOU_JTAG_ACTIVATION_BITS = 56;
// [activation] The 48 data bits of telegram 17 that open the QLK port.
// Bits 8-15 are the wait byte of the newer 32-bit family interface (0x04 for its default of 34
// wait cycles); the device leaves them out of its key compare.
constexpr uint64_t JOU_QLK_ACTIVATION = 0x5A3C96E1040Full;         // qlk_telegram17
constexpr uint32_t JOU_QLK_ACTIVATION_BITS = 48;
// [activation] The 16 data bits of the first activation telegram 17.
constexpr uint32_t JOU_QLK_ACTIVATION_FIRST = 0xC35A;              // qlk_telegram17_first
// [activation] The two TMS patterns that the extra-activation parts need before the 56-bit one.
constexpr uint64_t JOU_JTAG_ACTIVATION_12 = 0x5A3;                 // jtag_tms_12
constexpr uint32_t JOU_JTAG_ACTIVATION_12_BITS = 12;
constexpr uint64_t JOU_JTAG_ACTIVATION_54 = 0x002D5A3C0F1E3C96ull; // jtag_tms_54
constexpr uint32_t JOU_JTAG_ACTIVATION_54_BITS = 54;

// [device] The communication data word that asks a locked device for its key after a reset.
constexpr uint32_t JOU_UNLOCK_REQUEST = 0x4B3C2D1E;               // unlock_request
// [device] The two bytes written alternately, twice each, to the debug enable register
// 0xF0000478 (the protection-register preparation of the 32-bit family).
constexpr uint8_t JOU_DEBUG_ENABLE_BYTES[2] = {0xC3, 0x3C};        // debug_enable
// [device] The guard word of the probe's special connect.
constexpr uint32_t JOU_SPECIAL_CONNECT_GUARD = 0x5C0E77A1;        // special_connect_guard
// [device] The marker word of a message channel's install record.
constexpr uint32_t JOU_CHANNEL_INSTALL_MARKER = 0x314B4E4C;       // channel_install_marker
// [device] The release word of the security core at 0xF005EDF0: the write key in the upper half,
// the release command in the lower half.
constexpr uint32_t JOU_HSM_RELEASE = 0x5AA50001;                  // hsm_release
// [device] The protection command words of the 16-bit clients: two fixed words, then the high
// bytes of the three words that carry the password.
constexpr uint16_t JOU_PROTECTION_WORDS[2] = {0xAAAA, 0x5554};    // protection_words
constexpr uint16_t JOU_PROTECTION_HIGH[3] = {0x9600, 0x0800, 0x8E00};  // protection_high

// [probe_update] The word that unlocks a probe's flash commands, derived from its probe id:
// rotated left by 7, combined with the complemented id and the constant.
constexpr uint32_t JOU_PROBE_UNLOCK_CONSTANT = 0x6B2F1D53;        // unlock_constant
constexpr uint32_t jou_probe_unlock_word(uint32_t probeId) {
  return ((probeId << 7) | (probeId >> 25)) ^ ~probeId ^ JOU_PROBE_UNLOCK_CONSTANT;
}

// [box] The USB identifiers of the USB box.
constexpr uint32_t JOU_BOX_VID = JQX_MAKER_VENDOR_ID;              // vid
constexpr uint32_t JOU_BOX_PID = 0x0030;                           // pid

// [chip_server] The information web address the chip server answers for its product.
constexpr const char* JOU_WEB_ADDRESS = "https://www.example.com/zan/usb-jtag/";  // web_address
