// Finding, opening and configuring the FT2232 probes of the server (one per device slot).
//
// The enumeration state (the library's device count, the next index to look at and the time of
// the last enumeration) belongs to the process: slot after slot takes the next probe, and the
// library enumerates again at most once per second, starting over at the first device.
// Called from the server loop's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/devices/Ftd2xx.h"
#include "zan/include/ZanProtocol.h"

// Placeholder identifiers of the probe maker (the same values as sim/boards/placeholders.ini):
// its USB vendor id, the product id of the FT2232H probe (model D) and the first product id of
// model C, which counts as model D on an FT2232H.
constexpr DWORD JQX_MAKER_VENDOR_ID = 0xF0AD;
constexpr DWORD JQX_PID_MODEL_D = 0x0028;
constexpr DWORD JQX_PID_MODEL_C_FIRST = 0x0024;

// Probe kind bits.
constexpr uint32_t JQX_KIND_JTAG = 1;
constexpr uint32_t JQX_KIND_QLK = 2;
constexpr uint32_t JQX_KIND_XWP = 4;

// The features word of the access-hardware record.
constexpr uint32_t JQX_FEATURE_PRESENT = 0x80000000;
constexpr uint32_t JQX_FEATURE_JTAG = 0x00000001;
constexpr uint32_t JQX_FEATURE_QLK = 0x00010202;
constexpr uint32_t JQX_FEATURE_XWP = 0x00010404;
constexpr uint32_t JQX_FEATURE_VARIANT_1 = 0x01000000;
constexpr uint32_t JQX_FEATURE_VARIANT_2 = 0x02000000;

// The kind bits of a channel description ("ZAN JTAG ... A" and the like), 0 for no probe.
uint32_t jqx_probe_kind(const std::string& description);

// The next free probe, opened and configured for MPSSE, or null. `serial` (optional) gets the
// full serial number of its channel A, the one a reopen uses.
FT_HANDLE jqx_find_probe(DWORD* chipType, uint32_t* kind, DWORD* id, zan_ecf_info* record,
                         std::string* serial = nullptr);
// Configures an opened channel and enters MPSSE mode; the status of the MPSSE set-up.
FT_STATUS jqx_configure_channel(FT_HANDLE handle, DWORD chipType);
// MPSSE mode and the synchronisation check (0xAA 0xAB 0x87); the set-up of the FT2232H.
FT_STATUS jqx_enter_mpsse(FT_HANDLE handle, DWORD chipType);
// The hardware-variant bit of "ZAN JQX miniDrubble V%d.%d" probes from V3.1 on, read on the
// probe's second channel.
void jqx_check_variant(uint32_t* features, const std::string& serial, DWORD chipType, const std::string& description);

// Forgets the enumeration state (tests) and replaces the millisecond clock (null: GetTickCount).
void jqx_reset_enumeration();
void jqx_set_tick_source(std::function<DWORD()> tick);
