// Writing an Intel hex file into device memory through the device access layer: the line
// parser and the loader.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/core/Types.h"
#include "zan/include/ZanApi.h"

// The longest line the loader takes (its text, without the line end).
constexpr size_t ZAN_HEX_LINE_SIZE = 520;

// One parsed line.
struct zan_hex_record {
  char line[ZAN_HEX_LINE_SIZE + 1] = {};
  uint8_t bytes[(ZAN_HEX_LINE_SIZE - 1) / 2] = {};  // length, address, type, data, checksum
  uint8_t type = 0;                                 // 1 also for a line that does not start with ':'
  uint8_t length = 0;
  uint16_t address = 0;
  uint8_t width = 1;  // item width in bytes: 1, 2 or 4
  uint32_t items[256] = {};  // the data in that width, most significant byte first
  int last_item = -1;        // the item count minus one
};

// Parses `record.line` in place. FALSE for a line that is not a valid record (its length,
// checksum, or type and length disagree), after a message on the standard output. A line that
// does not start with ':' is taken as an end record.
BOOL zan_parse_hex_record(zan_hex_record& record);

// Writes the data records of an open hex file to map 0 of the port's device at their address
// plus `offset` (and the base that extended address records set), in lists of at most 32
// entries. 0 after the end record or the end of the file; otherwise the error word of the failed
// list, or PARAMETER for a line that is not a valid record or longer than ZAN_HEX_LINE_SIZE.
zan_error_word zan_load_hex_file(zan_port* port, std::FILE* file, uint32_t offset);
