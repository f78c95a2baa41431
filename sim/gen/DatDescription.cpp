/*
 * Turns text descriptions of nested keys and typed values into one binary data file. Each
 * description is fed line by line to a Parser: a section line opens a key and the value lines
 * after it add entries to that key, so a parent's section has to come before its children's. The
 * trees of several descriptions are then merged in the order of their paths, serialised and
 * written under a temporary name that is renamed to the output. The first problem in a description
 * ends the run, with the line number and the description's path put in front of the reason.
 */
#include "sim/gen/DatDescription.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "sim/IniFile.h"

namespace sim::dat {

namespace {

constexpr size_t kMaxChildren = 0xFFFF;  // the child count of a key record is 16 bits wide

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Folds only ASCII letters, so the bytes of UTF-8 names pass through unchanged and the result does
// not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A decimal or 0x-prefixed number, optionally negative, within [min, max].
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  // The sign is taken off before the prefix is looked for, so "-0x10" gives -16. A bare "0x" is
  // too short to count as a prefix and fails as a decimal number.
  std::string s = Trim(text);
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2), base = 16;
  if (s.empty() || s.size() > 16) return false;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The digits must run to the end of the text, so "12k" is refused. The 2^40 bound keeps the
  // magnitude well inside int64_t, which makes the cast and the negation below free of overflow;
  // the caller's range is tested after that.
  if (ec != std::errc() || end != s.data() + s.size() || magnitude > (uint64_t{1} << 40)) return false;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return *value >= min && *value <= max;
}

// An empty file counts as read and gives an empty string; callers that need content test for it
// themselves.
bool ReadFile(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *bytes = s.str();
  return !f.bad();
}

// Builds the tree in *root, which must outlive the parser. Keys are remembered as index paths
// rather than pointers, because appending a node can move its siblings in memory. The indexes stay
// right only as long as nodes are appended and never removed or reordered.
class Parser {
 public:
  Parser(std::string folder, std::vector<Node>* root) : folder_(std::move(folder)), root_(root) {}

  bool Line(const std::string& raw, std::string* error) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return true;
    if (line.find('\0') != std::string::npos) return *error = "a zero byte in the line", false;
    if (line[0] == '[') return SectionLine(line, error);
    // Until a section line succeeds current_ is empty, and Value dereferences it without a test of
    // its own.
    if (!current_) return *error = "a value before the first section", false;
    // The untrimmed line is passed on so that a str value keeps its trailing blanks.
    return Value(raw, error);
  }

 private:
  // The children of the key at an index path.
  std::vector<Node>& Children(const std::vector<size_t>& at) {
    std::vector<Node>* list = root_;
    for (size_t i : at) list = &(*list)[i].children;
    return *list;
  }

  // Values and child keys share one list and one set of names, compared without case. That also
  // refuses a section given twice, or one named like a value of its parent.
  bool Add(const std::vector<size_t>& at, Node node, std::string* error) {
    std::vector<Node>& list = Children(at);
    for (const Node& n : list)
      if (SameName(n.name, node.name))
        return *error = "the name \"" + node.name + "\" is given twice in one key", false;
    if (list.size() >= kMaxChildren) return *error = "more than 65535 entries in one key", false;
    list.push_back(std::move(node));
    return true;
  }

  bool SectionLine(const std::string& line, std::string* error) {
    if (line.back() != ']') return *error = "a section line must end with ']'", false;
    const std::string path = line.substr(1, line.size() - 2);
    if (path == "/") {
      // The root has no node of its own, so Add cannot notice a repeated [/]; this flag does.
      if (rootSeen_) return *error = "the section [/] is given twice", false;
      rootSeen_ = true;
      current_ = std::vector<size_t>{};
      return true;
    }
    std::vector<std::string> names;
    // Splits the path to check that no part is empty, which refuses "[]", "[A//B]" and "[A/]";
    // only the last name is used afterwards.
    for (size_t at = 0;;) {
      const size_t slash = path.find('/', at);
      names.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (names.back().empty()) return *error = "an empty key name in [" + path + "]", false;
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    const size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    // A top-level key has the parent "", which keys_ holds from the start. [A/B/C] needs [A/B]
    // earlier in the text, since missing parents are not created.
    const auto found = keys_.find(Lower(parent));
    if (found == keys_.end()) return *error = "the parent of [" + path + "] has no section before it", false;
    if (!Add(found->second, Node::Key(names.back(), {}), error)) return false;
    std::vector<size_t> at = found->second;
    // Add has just appended the key, so it is the last child. If [A] is the root's first entry and
    // already holds two values, [A/B] gets the index path {0, 2}.
    at.push_back(Children(found->second).size() - 1);
    keys_[Lower(path)] = at;
    current_ = at;
    return true;
  }

  bool Value(const std::string& raw, std::string* error) {
    const std::string& line = raw;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return *error = "expected NAME = TYPE:VALUE", false;
    const std::string name = Trim(line.substr(0, eq));
    if (name.empty()) return *error = "a value without a name", false;
    const size_t typeAt = line.find_first_not_of(" \t", eq + 1);
    // The first colon after the type ends it and everything behind belongs to the value, further
    // colons included: "p = str:C:\x" has the type "str" and the value "C:\x". Blanks before the
    // colon would become part of the type and make it unknown.
    const size_t colon = typeAt == std::string::npos ? std::string::npos : line.find(':', typeAt);
    if (colon == std::string::npos) return *error = "the value of \"" + name + "\" has no TYPE:", false;
    const std::string type = line.substr(typeAt, colon - typeAt), value = line.substr(colon + 1);
    Node node;
    if (!MakeValue(name, type, value, &node, error)) return false;
    return Add(*current_, std::move(node), error);
  }

  bool MakeValue(const std::string& name, const std::string& type, const std::string& value, Node* node,
                 std::string* error) {
    const std::string bad = "\"" + name + "\": ";
    if (type == "str") {
      *node = Node::String(name, value);
    } else if (type == "int") {
      int64_t v;
      // The range covers signed and unsigned 32-bit notation. The two stay distinct: -1 is widened
      // to 64 set bits, while 0xFFFFFFFF is passed on as 4294967295.
      if (!ParseNumber(value, INT32_MIN, UINT32_MAX, &v)) return *error = bad + "not a 32-bit number: " + value, false;
      *node = Node::Int64(name, static_cast<uint64_t>(v));
    } else if (type == "double") {
      const std::string s = Trim(value);
      double d = 0;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      // from_chars ignores the locale, so "1,5" stops at the comma and is refused. It does accept
      // "inf" and "nan", which is why the result must also be finite.
      if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d))
        return *error = bad + "not a decimal number: " + value, false;
      *node = Node::Double(name, d);
    } else if (type == "bin") {
      const std::string s = Trim(value);
      // This test has to precede the conversion, as stoi would accept pairs such as "+1". An empty
      // value passes and gives an empty binary.
      if (s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return *error = bad + "binary values are hex digits, two per byte", false;
      std::string bytes;
      for (size_t i = 0; i < s.size(); i += 2) bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
      *node = Node::Binary(name, bytes);
    } else if (type == "seclist") {
      std::vector<Section> sections;
      if (!SectionList(value, &sections, error)) return *error = bad + *error, false;
      *node = Node::Sections(name, sections);
    } else {
      return *error = bad + "unknown type \"" + type + "\" (str, int, double, bin or seclist)", false;
    }
    return true;
  }

  bool SectionList(const std::string& value, std::vector<Section>* sections, std::string* error) {
    // The condition is <= so that the text after a last ';' is looked at too: an empty list or a
    // trailing ';' is an error, not silently dropped.
    for (size_t at = 0; at <= value.size();) {
      size_t semi = value.find(';', at);
      if (semi == std::string::npos) semi = value.size();
      const std::string pair = value.substr(at, semi - at);
      at = semi + 1;
      // Only the first colon separates, so the file may be a path with a drive letter.
      const size_t colon = pair.find(':');
      int64_t start;
      if (colon == std::string::npos || !ParseNumber(pair.substr(0, colon), 0, UINT32_MAX, &start))
        return *error = "expected START:FILE, not \"" + pair + "\"", false;
      const std::string file = Trim(pair.substr(colon + 1));
      std::filesystem::path path(file);
      if (path.is_relative()) path = std::filesystem::path(folder_) / path;
      Section s;
      s.start = static_cast<uint32_t>(start);
      if (file.empty() || !ReadFile(path, &s.data)) return *error = "cannot read " + path.string(), false;
      if (s.data.empty()) return *error = path.string() + " is empty", false;
      // Compares the last byte's offset, so a section may end exactly at 4 GiB: 16 bytes at
      // 0xFFFFFFF0 fit, 17 do not. The emptiness test above keeps size() - 1 from wrapping.
      if (s.data.size() - 1 > UINT32_MAX - s.start) return *error = path.string() + " ends past 4 GiB", false;
      sections->push_back(std::move(s));
    }
    // Sorting pointers leaves the sections themselves in the order they were written.
    std::vector<const Section*> sorted;
    for (const auto& s : *sections) sorted.push_back(&s);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->start < b->start; });
    // Once sorted, comparing neighbours is enough. Sections may touch: 0x100 bytes at 0x100 and a
    // next start of 0x200 pass, while equal starts always fail because no section is empty.
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i]->start - sorted[i - 1]->start < sorted[i - 1]->data.size())
        return *error = "the sections at " + std::to_string(sorted[i - 1]->start) + " and " +
                        std::to_string(sorted[i]->start) + " overlap", false;
    return true;
  }

  std::string folder_;
  std::vector<Node>* root_;
  std::map<std::string, std::vector<size_t>> keys_{{"", {}}};  // lower-case path -> index path
  std::optional<std::vector<size_t>> current_;                 // the key of the last section
  bool rootSeen_ = false;
};

}  // namespace

// Clears *root first; after a failure it may hold the part of the tree read so far.
bool ParseDescription(const std::string& text, const std::string& folder, std::vector<Node>* root,
                      std::string* error) {
  root->clear();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return *error = "line 1: a byte order mark (write UTF-8 without one)", false;
  Parser parser(folder, root);
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    ++number;
    std::string line = text.substr(at, nl - at), why;
    // Accepts CRLF line ends; a carriage return left in place would end up in str values and hide
    // the ']' of a section line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!parser.Line(line, &why)) return *error = "line " + std::to_string(number) + ": " + why, false;
    at = nl + 1;
  }
  return true;
}

namespace {

// Merges `from` into `into` (children of one key): keys by name, values that must agree.
bool MergeNodes(std::vector<Node>& into, std::vector<Node>&& from, const std::string& where, std::string* error) {
  // Entries new to `into` are moved to its end, so the first description sets the order. Keys
  // present on both sides are merged recursively, and an equal value given twice is kept once.
  for (Node& node : from) {
    auto same = std::find_if(into.begin(), into.end(), [&](const Node& n) { return SameName(n.name, node.name); });
    if (same == into.end()) {
      if (into.size() >= kMaxChildren) return *error = "more than 65535 children in " + where, false;
      into.push_back(std::move(node));
      continue;
    }
    const std::string path = where + "/" + node.name;
    if (same->type == kKey && node.type == kKey) {
      if (!MergeNodes(same->children, std::move(node.children), path, error)) return false;
    } else if (same->type != node.type || same->value != node.value) {
      return *error = path + " differs between the descriptions", false;
    }
  }
  return true;
}

}  // namespace

bool GenerateDatFile(const std::string& path, const std::string& out, std::string* error) {
  return GenerateDatFile(std::vector<std::string>{path}, out, error);
}

bool GenerateDatFile(const std::vector<std::string>& paths, const std::string& out, std::string* error) {
  namespace fs = std::filesystem;
  std::vector<Node> root;
  for (const std::string& path : paths) {
    std::string text;
    if (const std::string why = sim::InputFileProblem(path); !why.empty()) return *error = path + ": " + why, false;
    if (!ReadFile(path, &text)) return *error = "cannot read " + path, false;
    std::vector<Node> one;
    std::string why;
    // The description's own folder is the base for relative files in seclist values, whatever the
    // working directory is.
    if (!ParseDescription(text, fs::absolute(path).parent_path().string(), &one, &why))
      return *error = path + ": " + why, false;
    if (!MergeNodes(root, std::move(one), "", &why)) return *error = path + ": " + why, false;
  }
  const std::string bytes = File(root);
  if (bytes.size() > UINT32_MAX) return *error = "the data file " + out + " would exceed 4 GiB", false;
  // The output name is touched only by the rename, so a failed write leaves an existing file as it
  // was.
  const std::string temp = out + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << bytes;
    // Flushing brings out errors still held back by buffering, and it also fails if the file could
    // not be opened. The enclosing block closes the stream before the rename.
    if (!f.flush()) {
      std::error_code ec;
      fs::remove(temp, ec);
      return *error = "cannot write " + out, false;
    }
  }
  std::error_code ec;
  fs::rename(temp, out, ec);
  if (ec) return fs::remove(temp, ec), *error = "cannot write " + out + ": " + ec.message(), false;
  return true;
}

}  // namespace sim::dat
