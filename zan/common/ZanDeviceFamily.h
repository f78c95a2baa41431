// Device identification shared by the device access programs: the family and the derivative
// of a JTAG IDCODE, the family's display text, and the printers of the device and
// access-hardware records that the servers' traces and the tools write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zan/include/ZanProtocol.h"

// Family codes.
constexpr uint32_t ZAN_FAMILY_ZIRCEL = 60;
constexpr uint32_t ZAN_FAMILY_CORTEX = 172;
constexpr uint32_t ZAN_FAMILY_PEMREL = 0x0311;
constexpr uint32_t ZAN_FAMILY_BRAVEL = 0x0322;
constexpr uint32_t ZAN_FAMILY_SARNA = 0x0333;
constexpr uint32_t ZAN_FAMILY_SARNB = 0x0344;
constexpr uint32_t ZAN_FAMILY_FENNIC = 0x0355;
constexpr uint32_t ZAN_FAMILY_UNKNOWN = 3822;

// The device families, one row each with its display text (zan_device_family_name's answer):
// a new family's code above gets its row there, and its parts their rows in the device table.
struct ZanFamilyRow {
  uint32_t family;
  const char* name;
};
const ZanFamilyRow* zan_device_families(size_t* count);

// The maker's parts as this project defines them: one row per part identifier with its family,
// its derivative index (32-bit family parts only; a higher index is a newer part) and the roles
// the device access programs give it. The identifiers are placeholders of this project
// (sim/boards/placeholders.ini names the same values, and sim/boards/MAKER-DEVICES.md says what
// each role means to the device); they stand for no real device.
enum ZanDeviceRole : unsigned {
  // LOMA
  ZAN_ROLE_REFERENCE,            // first 32-bit part of the newer family interface
  ZAN_ROLE_FALLBACK,             // answers the fallback ID check of the JTAG ID read
  ZAN_ROLE_XWP,                  // QLK connection switched to XWP after detection
  ZAN_ROLE_EXTRA_ACTIVATION,     // needs the 12- and 54-bit TMS patterns before the 56-bit one
  ZAN_ROLE_SINGLE_CLIENT,        // never probed for a second IO client
  ZAN_ROLE_EARLY_GROUP_1,        // one client, options 0
  ZAN_ROLE_EARLY_GROUP_2,        // one client, options 6
  ZAN_ROLE_EARLY_GROUP_3,        // one client, options 7
  ZAN_ROLE_FLAG_THRESHOLD,       // from its derivative index on: new-reset flags, protection register
  ZAN_ROLE_BLOCK_READ_THRESHOLD, // from its derivative index on: QLK block reads
  ZAN_ROLE_FENNIC_FIRST,         // the halting reset with 20 tries
  ZAN_ROLE_FENNIC_2,             // post-reset delay 1100, own release levels of the pin reset
  ZAN_ROLE_FENNIC_3,             // post-reset delay 1100
  ZAN_ROLE_FENNIC_DUAL,          // a 32-bit second client
  ZAN_ROLE_MONITOR_RESET,        // 8-bit parts reset through their monitor
  ZAN_ROLE_HIGH_PAGE,            // 8-bit parts with the monitor registers in the high page
  ZAN_ROLE_HALT_AT_RESET,        // Cortex-M part halted right after its reset retry
  // the USB chip server
  ZAN_ROLE_CHIP_FAMILY,          // in the chip server's family lists (and zan_device_family_of_port_id's)
  ZAN_ROLE_CHIP_SUPPORTED,       // served by a family handler of the chip server
  ZAN_ROLE_CHIP_P1,              // one client, client flags 6
  ZAN_ROLE_CHIP_P2,              // two clients
  ZAN_ROLE_CHIP_P3,              // one client, client flags 7
  ZAN_ROLE_CHIP_R,               // new-reset parts
  ZAN_ROLE_CHIP_T,               // reset sequence B reads ID1 (a subset of P2)
  ZAN_ROLE_CHIP_U,               // reset sequence C uses the clock pulse train
  ZAN_ROLE_SPECIAL_CONNECT,      // reset and halt through the probe's special connect
  ZAN_ROLE_DUAL_CLIENT,          // 16-bit part with a 32-bit second client
  // the MCD library and zan_zdb
  ZAN_ROLE_ZR_V12,               // core version 1.2
  ZAN_ROLE_ZR_V13,               // core version 1.3
  ZAN_ROLE_ZR_V131,              // core version 1.3.1
  ZAN_ROLE_ZR_V12_BY_IDWORD,     // version 1.2 when its identification word has 0x81 in bits 8-15
  ZAN_ROLE_ZR12_OWN_CACHE_REG,   // 1.2 part with its own cache register
  ZAN_ROLE_ZR12_KEEPS_CACHE_BIT, // 1.2 part that keeps the cache bit 0x40
  ZAN_ROLE_ZR20,                 // the device with the 2.0 core (whole IDCODE)
  ZAN_ROLE_GENERATION_EXTRA,     // second generation although missing from the derivative list
  ZAN_ROLE_OSTREL_PREPARE,       // 16-bit parts prepared for debugging on JTAG ports
  ZAN_ROLE_PVX1,                 // co-processor "PVX1" (whole IDCODE)
  ZAN_ROLE_PVX_LOW_BASE,         // co-processor debug base 0xF0003F00
  ZAN_ROLE_SINGLE_CORE,          // one debuggable core
  ZAN_ROLE_PVX_CORE,             // main core and co-processor
  ZAN_ROLE_THREE_CORE,           // three cores (whole IDCODE)
  ZAN_ROLE_ZDB_ONE_CORE,         // zan_zdb: one core
  ZAN_ROLE_ZDB_TWO_CORE,         // zan_zdb: two cores
  ZAN_ROLE_ZDB_GEN2_COND,        // zan_zdb: second generation when map 1's flag byte is 2
  ZAN_ROLE_ZDB_GEN2,             // zan_zdb: second generation
  ZAN_ROLE_ZDB_GEN2_USB,         // zan_zdb: second generation on USB ports (whole IDCODE)
  ZAN_ROLE_COUNT
};

struct ZanDeviceRow {
  uint32_t id;          // the IDCODE; its version nibble counts only for the whole-IDCODE roles
  uint32_t family;
  int derivative;       // -1 outside the derivative list
  uint64_t roles;       // 1 << ZanDeviceRole
};

// Every row of the device table, in table order.
const ZanDeviceRow* zan_device_rows(size_t* count);
// The role's key in sim/boards/placeholders.ini ([parts] section).
const char* zan_device_role_name(ZanDeviceRole role);
// Roles compared on all 32 bits of the IDCODE; the others ignore the version nibble.
bool zan_device_role_whole_id(ZanDeviceRole role);
bool zan_device_has_role(uint32_t id, ZanDeviceRole role);
// The IDCODEs that carry a role, in table order.
std::vector<uint32_t> zan_device_ids_with_role(ZanDeviceRole role);
// The upper 16 bits (version nibble 0) of the 8-bit parts whose monitor registers lie in the high
// page; every ZAN_ROLE_HIGH_PAGE row carries them.
constexpr uint32_t ZAN_HIGH_PAGE_HALF = 0x0309;

// The family code of a JTAG ID (its version nibble ignored); ZAN_FAMILY_UNKNOWN for an ID that
// no table holds.
uint32_t zan_device_family_of_id(uint32_t id);
// The family's display text; "Device has no ID register" for 0xEEEEEEEE, "Unknown Device" for
// any other ID outside the tables.
const char* zan_device_family_name(uint32_t id);
// The derivative index of a 32-bit family part, or -1.
int zan_derivative_index_of_id(uint32_t id);

// The family lists of the USB chip server and the device access libraries, which know the
// 32-bit, 16-bit, 8-bit and newer 16-bit core families only: port type 4 (USB) always gives the
// 32-bit family, any other port type looks the ID up (ZAN_FAMILY_UNKNOWN when absent).
uint32_t zan_device_family_of_port_id(uint32_t id, uint32_t portType);
// The display text of zan_device_family_of_port_id's answer.
const char* zan_device_family_name(uint32_t id, uint32_t portType);
// The family of a part the chip server serves with a family handler; ZAN_FAMILY_UNKNOWN for a
// part it only names (or does not know).
uint32_t zan_chip_supported_family(uint32_t id);

// The texts the printers write; the printers write them to a stream and do nothing without one.
std::string zan_format_device_info(const zan_device_info& info);
std::string zan_format_ecf_info(const zan_ecf_info& info);
void zan_print_device_info(const zan_device_info& info, std::FILE* stream);
void zan_print_ecf_info(const zan_ecf_info* info, std::FILE* stream);
