/*
 * Turns a tree of typed nodes into file bytes. The Node factories encode a value at once and keep
 * keys as child lists; File then writes the header and calls KeyRecord, which recurses through
 * EntryRecord. Child offsets count from their own key record, so a finished record can be appended
 * anywhere without adjusting the offsets inside it.
 */
#include "sim/gen/DatWriter.h"

#include <cstring>

#include "sim/Checksum.h"

namespace sim::dat {

Node Node::Key(std::string name, std::vector<Node> children) {
  Node n;
  n.type = kKey;
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

Node Node::Long(std::string name, uint32_t v, uint16_t type) { return Raw(std::move(name), type, Le(v, 4)); }

Node Node::Int64(std::string name, uint64_t v) { return Raw(std::move(name), kInteger, Le(v, 8)); }

Node Node::Double(std::string name, double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  return Raw(std::move(name), kDouble, Le(bits, 8));
}

Node Node::String(std::string name, const std::string& text) { return Raw(std::move(name), kString, text + '\0'); }

Node Node::Binary(std::string name, const std::string& bytes) {
  return Raw(std::move(name), kBinary, Le(bytes.size(), 4) + bytes);
}

Node Node::Sections(std::string name, const std::vector<Section>& sections) {
  std::string v = Le(sections.size(), 4);
  for (const Section& s : sections) {
    // Size and CRC cover the data without its padding. The mask wraps a negative delta: CRC 0 with
    // delta -1 is written as 0xFFFF. The outer % 4 keeps 8 bytes from gaining 4 more, while 5
    // bytes gain 3.
    v += Le(s.data.size(), 4) + Le(s.start, 4) + Le((SectionCrc(s.data) + s.crcDelta) & 0xFFFF, 2) + Le(s.marker, 2) +
         Le(0, 4) + s.data + std::string((4 - s.data.size() % 4) % 4, '\0');
  }
  return Raw(std::move(name), kSections, v);
}

Node Node::Raw(std::string name, uint16_t type, std::string value) {
  Node n;
  n.type = type;
  n.name = std::move(name);
  n.value = std::move(value);
  return n;
}

std::string Node::Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

uint16_t SectionCrc(const std::string& data) {
  Checksum crc(Checksum::kSignatureMode, 0);
  crc.Add(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return crc.Result();
}

std::string EntryRecord(const Node& n) {
  // The rounding counts the terminator: "ABC" takes 4 bytes, "ABCD" takes 8, and an empty name
  // still takes 4.
  const size_t nameSize = (n.name.size() + 1 + 3) & ~size_t{3};
  std::string out = Node::Le(n.type, 2) + Node::Le(n.marker, 2) + Node::Le(0, 4) + Node::Le(nameSize, 4) +
                    Node::Le(0, 4) + n.name + std::string(nameSize - n.name.size(), '\0');
  out += n.type == kKey ? KeyRecord(n.children, n.keyMarker) : n.value;
  return out;
}

std::string KeyRecord(const std::vector<Node>& children, uint16_t marker) {
  std::string out = Node::Le(children.size(), 2) + Node::Le(marker, 2) + std::string(4 * children.size(), '\0');
  for (size_t i = 0; i < children.size(); ++i) {
    // The offset is set before the entry is appended, while out.size() is still its start. With
    // two children the first offset is 4 + 2 * 4 = 12.
    out.replace(4 + 4 * i, 4, Node::Le(out.size(), 4));
    out += EntryRecord(children[i]);
  }
  return out;
}

std::string File(const std::vector<Node>& root, uint32_t version, size_t padding) {
  return std::string("ZEBDAT01") + Node::Le(version, 4) + Node::Le(0, 4) + Node::Le(padding, 4) + Node::Le(0, 4) +
         std::string(padding, '\x5A') + KeyRecord(root);
}

}  // namespace sim::dat
