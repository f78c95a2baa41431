// Device identification shared by the device access programs: the family and the derivative
// of a JTAG IDCODE, the family's display text, and the printers of the device and
// access-hardware records that the servers' traces and the tools write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

// The family code of a JTAG ID (its version nibble ignored); ZAN_FAMILY_UNKNOWN for an ID that
// no table holds.
uint32_t zan_device_family_of_id(uint32_t id);
// The family's display text; "Device has no ID register" for 0xEEEEEEEE, "Unknown Device" for
// any other ID outside the tables.
const char* zan_device_family_name(uint32_t id);
// The derivative index 0..70 of a 32-bit family part (a higher index is a newer part), or -1.
int zan_derivative_index_of_id(uint32_t id);

// The texts the printers write; the printers write them to a stream and do nothing without one.
std::string zan_format_device_info(const zan_device_info& info);
std::string zan_format_ecf_info(const zan_ecf_info& info);
void zan_print_device_info(const zan_device_info& info, std::FILE* stream);
void zan_print_ecf_info(const zan_ecf_info* info, std::FILE* stream);
