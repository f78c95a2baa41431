// The one writer of binary data files ("ZEBDAT01"), build and test equipment written from the
// file layout alone (the standard library and krvsim's checksum only): a tree of keys and typed
// values in, the file's bytes out, record by record and byte by byte.
//
// Layout, all numbers little endian:
//   header (24 bytes)  "ZEBDAT01", version 0x12340000, 0, root offset (from byte 24), 0
//   key record         u16 child count, u16 0x5678, u32 offset of each child's entry record
//                      (counted from the start of this key record)
//   entry record       u16 value type, u16 0x1234, 0, u32 name size (name, terminator, padding
//                      to 4), 0, the name, then the value: a key record (type 0), 4 or 8 bytes of
//                      integer (1, 3), an 8-byte double (2), a zero-terminated text (4), u32
//                      section count and section records (5), u32 byte count and the bytes (6)
//   section record     u32 size, u32 start, u16 CRC-16 (signature mode 0x6003, start 0),
//                      u16 0xABCD, 0, the bytes padded to 4
//
// The markers, the version and a CRC offset are fields of the tree so that tests can write
// damaged files on purpose; their defaults give a sound file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::dat {

// The value type codes of entry records.
enum ValueType : uint16_t {
  kKey = 0, kInteger = 1, kDouble = 2, kInteger2 = 3, kString = 4, kSections = 5, kBinary = 6
};

struct Section {
  uint32_t start = 0;
  std::string data;
  int crcDelta = 0;          // added to the right CRC, to write a wrong one
  uint16_t marker = 0xABCD;  // the section marker
};

struct Node {
  uint16_t type = kKey;
  std::string name;
  std::string value;            // the value bytes of a value entry
  std::vector<Node> children;   // the children of a key entry
  uint16_t marker = 0x1234;     // the entry marker
  uint16_t keyMarker = 0x5678;  // the key marker of a key entry

  static Node Key(std::string name, std::vector<Node> children);
  // A 32-bit integer written 4 bytes wide (type 1, or 3 when asked).
  static Node Long(std::string name, uint32_t v, uint16_t type = kInteger);
  // An integer written 8 bytes wide, so that 64-bit reads see all of it.
  static Node Int64(std::string name, uint64_t v);
  static Node Double(std::string name, double v);
  static Node String(std::string name, const std::string& text);
  static Node Binary(std::string name, const std::string& bytes);
  static Node Sections(std::string name, const std::vector<Section>& sections);
  static Node Raw(std::string name, uint16_t type, std::string value);

  // The low `bytes` bytes of v, little endian.
  static std::string Le(uint64_t v, int bytes);
};

// The CRC-16 that a section record carries for `data`.
uint16_t SectionCrc(const std::string& data);

// One entry record with everything below it.
std::string EntryRecord(const Node& n);
// The key record of `children`: count, marker, offset table, then the entries.
std::string KeyRecord(const std::vector<Node>& children, uint16_t marker = 0x5678);
// A whole file: the header, `padding` filler bytes (the root offset), then the root key record.
std::string File(const std::vector<Node>& root, uint32_t version = 0x12340000, size_t padding = 0);

}  // namespace sim::dat
