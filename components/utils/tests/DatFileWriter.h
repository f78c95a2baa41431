// Test fixtures: writes binary data files ("ZEBDAT01") from a tree of keys and values, record by
// record and byte by byte as the format lays them out. The system itself has no writer; the tests
// and the fuzzer's seed files use this one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/ZEBCRCCalculator.h"

namespace datfixture {

struct Section {
  uint32_t start = 0;
  std::string data;
  int crcDelta = 0;          // added to the right CRC, to write a wrong one
  uint16_t marker = 0xABCD;  // the section marker
};

struct Node {
  uint16_t type = 0;
  std::string name;
  std::string value;           // the value bytes of a value entry
  std::vector<Node> children;  // the children of a key entry
  uint16_t marker = 0x1234;    // the entry marker
  uint16_t keyMarker = 0x5678;  // the key marker of a key entry

  // Value makers.
  static Node Key(std::string name, std::vector<Node> children) {
    Node n;
    n.type = 0;
    n.name = std::move(name);
    n.children = std::move(children);
    return n;
  }
  static Node Long(std::string name, uint32_t v, uint16_t type = 1) { return Raw(std::move(name), type, Le(v, 4)); }
  static Node Int64(std::string name, uint64_t v) { return Raw(std::move(name), 1, Le(v, 8)); }
  static Node Double(std::string name, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Raw(std::move(name), 2, Le(bits, 8));
  }
  static Node String(std::string name, const std::string& text) {
    return Raw(std::move(name), 4, text + std::string(1, '\0'));
  }
  static Node Binary(std::string name, const std::string& bytes) {
    return Raw(std::move(name), 6, Le(bytes.size(), 4) + bytes);
  }
  static Node Sections(std::string name, const std::vector<Section>& sections) {
    std::string v = Le(sections.size(), 4);
    for (const Section& s : sections) {
      CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
      crc.SetCRC(0);
      crc.AddBlock(static_cast<ULONG>(s.data.size()), reinterpret_cast<const BYTE*>(s.data.data()));
      v += Le(s.data.size(), 4) + Le(s.start, 4) + Le((crc.GetCRC() + s.crcDelta) & 0xFFFF, 2) + Le(s.marker, 2) +
           Le(0, 4) + s.data + std::string((4 - s.data.size() % 4) % 4, '\0');
    }
    return Raw(std::move(name), 5, v);
  }
  static Node Raw(std::string name, uint16_t type, std::string value) {
    Node n;
    n.type = type;
    n.name = std::move(name);
    n.value = std::move(value);
    return n;
  }

  static std::string Le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
};

// The key record of children: count, marker, offset table, then the entries.
inline std::string KeyRecord(const std::vector<Node>& children, uint16_t marker = 0x5678);

inline std::string EntryRecord(const Node& n) {
  const size_t nameSize = (n.name.size() + 1 + 3) & ~size_t{3};
  std::string out = Node::Le(n.type, 2) + Node::Le(n.marker, 2) + Node::Le(0, 4) + Node::Le(nameSize, 4) +
                    Node::Le(0, 4) + n.name + std::string(nameSize - n.name.size(), '\0');
  out += n.type == 0 ? KeyRecord(n.children, n.keyMarker) : n.value;
  return out;
}

inline std::string KeyRecord(const std::vector<Node>& children, uint16_t marker) {
  std::string out = Node::Le(children.size(), 2) + Node::Le(marker, 2) + std::string(4 * children.size(), '\0');
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string offset = Node::Le(out.size(), 4);
    out.replace(4 + 4 * i, 4, offset);
    out += EntryRecord(children[i]);
  }
  return out;
}

// A whole file: the header, padding bytes, then the root key record.
inline std::string File(const std::vector<Node>& root, uint32_t version = 0x12340000, size_t padding = 0) {
  return std::string("ZEBDAT01") + Node::Le(version, 4) + Node::Le(0, 4) + Node::Le(padding, 4) + Node::Le(0, 4) +
         std::string(padding, '\x5A') + KeyRecord(root);
}

}  // namespace datfixture
