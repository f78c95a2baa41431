/*
 * Builds a registry key tree from REGEDIT4 text and writes such a tree back as text. When parsing,
 * physical lines are first joined into logical ones, then taken in order: a key line selects the
 * current key and the value lines after it act on that key. Writing walks the tree depth first and
 * picks for a value the shortest form that reads back to the same bytes. Lookups hand out raw
 * pointers into the tree, so removing a key or a successful parse ends the life of pointers into
 * what was replaced.
 */
#include "platform/registry/RegistryHive.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace platform {

// ---- keys ---------------------------------------------------------------------------------------

RegNode* RegNode::FindChild(std::string_view name) const {
  // The binary search relies on the order AddChild keeps, so both must compare with CompareNoCase.
  // It yields the first child not below the name, hence the equality test after it: among "a" and
  // "c", a search for "B" lands on "c" and gives null.
  auto it = std::lower_bound(children_.begin(), children_.end(), name,
                             [](const std::unique_ptr<RegNode>& c, std::string_view n) {
                               return CompareNoCase(c->name_, n) < 0;
                             });
  if (it != children_.end() && EqualsNoCase((*it)->name_, name)) return it->get();
  return nullptr;
}

RegNode* RegNode::AddChild(std::string_view name) {
  auto it = std::lower_bound(children_.begin(), children_.end(), name,
                             [](const std::unique_ptr<RegNode>& c, std::string_view n) {
                               return CompareNoCase(c->name_, n) < 0;
                             });
  if (it != children_.end() && EqualsNoCase((*it)->name_, name)) return it->get();
  // Inserting at the search position keeps the children sorted without a separate sort. The vector
  // may move its elements, but the nodes live on the heap, so pointers to sibling keys stay valid.
  return children_.insert(it, std::make_unique<RegNode>(std::string(name)))->get();
}

// Stopping at the first match is enough, since AddChild never lets two children differ only in
// case. Erasing the owner destroys the whole subtree, and pointers into it dangle afterwards.
bool RegNode::RemoveChild(std::string_view name) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (EqualsNoCase((*it)->name_, name)) {
      children_.erase(it);
      return true;
    }
  }
  return false;
}

// The result points into the value vector, so a later SetValue that appends, or a RemoveValue, can
// invalidate it.
const RegValue* RegNode::FindValue(std::string_view name) const {
  for (const RegValue& v : values_)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

void RegNode::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  for (RegValue& v : values_) {
    if (EqualsNoCase(v.name, name)) {
      v.type = type;
      v.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegNode::RemoveValue(std::string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (EqualsNoCase(it->name, name)) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

// The node and its name survive, so a pointer to this key stays usable while pointers to keys
// below it do not.
void RegNode::Clear() {
  children_.clear();
  values_.clear();
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes path.size() so that an empty rest is visited and skipped. "\A\\B" gives
  // empty, "A", empty, "B", and only the two names are kept.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    // Without this the step to end + 1 would wrap npos to 0 and the loop would start over forever.
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ---- hive ---------------------------------------------------------------------------------------

RegistryHive::RegistryHive(std::string rootName) : root_(std::make_unique<RegNode>(std::move(rootName))) {}

// An empty path gives the top key itself; the first absent name ends the walk with null.
RegNode* RegistryHive::Find(const std::vector<std::string>& path) const {
  RegNode* node = root_.get();
  for (const std::string& name : path) {
    node = node->FindChild(name);
    if (!node) return nullptr;
  }
  return node;
}

RegNode* RegistryHive::Create(const std::vector<std::string>& path) {
  RegNode* node = root_.get();
  for (const std::string& name : path) node = node->AddChild(name);
  return node;
}

bool RegistryHive::Remove(const std::vector<std::string>& path) {
  // The top key has no parent to remove it from, and the end() - 1 below needs at least one name.
  if (path.empty()) return false;
  RegNode* parent = Find(std::vector<std::string>(path.begin(), path.end() - 1));
  return parent && parent->RemoveChild(path.back());
}

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a quoted text starting at text[pos] == '"'; REGEDIT4 escapes only '\' and '"'.
// A backslash before any other character is kept as it stands, as hand-written files have it.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '"') return true;
    // Only an escaped backslash or quote drops its backslash: both C:\\a and C:\a read as C:\a,
    // while \" gives a quote that does not end the text. On success pos is left just behind the
    // closing quote, where the callers go on.
    if (c == '\\' && pos < text.size() && (text[pos] == '\\' || text[pos] == '"')) {
      out += text[pos++];
    } else {
      out += c;
    }
  }
  return false;
}

// "xx,xx,..." with optional blanks; empty is allowed.
bool ReadHexBytes(std::string_view text, std::vector<BYTE>& out) {
  out.clear();
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  if (pos == text.size()) return true;
  while (true) {
    skipBlanks();
    int value = 0, digits = 0;
    // Up to three digits are taken so that an overlong byte such as "123" is seen and refused
    // rather than split. One digit is accepted, so "1,2" gives 01 02.
    while (pos < text.size() && digits < 3 && HexDigit(text[pos]) >= 0) {
      value = value * 16 + HexDigit(text[pos++]);
      ++digits;
    }
    if (digits == 0 || digits > 2) return false;
    out.push_back(static_cast<BYTE>(value));
    skipBlanks();
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    // A comma demands another byte: "01," comes round with no digits left and is refused.
    ++pos;
  }
}

// One parsed right-hand side of a value line. With remove set, type and data carry no meaning.
struct ValueText {
  bool remove = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Chooses the form by its prefix: "-", a quoted text, dword: or hex. On failure only why is
// meaningful, as out may already be partly filled.
bool ParseValueData(std::string_view text, ValueText& out, std::string& why) {
  text = Trim(text);
  if (text == "-") {
    out.remove = true;
    return true;
  }
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string s;
    if (!ReadQuoted(text, pos, s) || !Trim(text.substr(pos)).empty()) {
      why = "malformed string value";
      return false;
    }
    out.type = REG_SZ;
    out.data.assign(s.begin(), s.end());
    // The file form has no terminating null, so it is added here; FitsQuoted counts on exactly
    // this one when writing.
    out.data.push_back(0);
    return true;
  }
  if (text.size() >= 6 && EqualsNoCase(text.substr(0, 6), "dword:")) {
    std::string_view digits = Trim(text.substr(6));
    // Eight hex digits are the most a DWORD holds, so the shifting below cannot lose bits. Fewer
    // are fine: "dword:1a" is stored as the bytes 1a 00 00 00.
    if (digits.empty() || digits.size() > 8) {
      why = "malformed dword value";
      return false;
    }
    DWORD v = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        why = "malformed dword value";
        return false;
      }
      v = v * 16 + static_cast<DWORD>(d);
    }
    out.type = REG_DWORD;
    out.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    return true;
  }
  if (text.size() >= 3 && EqualsNoCase(text.substr(0, 3), "hex")) {
    size_t pos = 3;
    DWORD type = REG_BINARY;
    if (pos < text.size() && text[pos] == '(') {
      const size_t close = text.find(')', pos);
      // The type in parentheses is hexadecimal, with one to eight digits: hex(7) is REG_MULTI_SZ
      // and hex(b) is 11, REG_QWORD. Plain hex: stays REG_BINARY.
      if (close == std::string_view::npos || close == pos + 1 || close - pos - 1 > 8) {
        why = "malformed hex type";
        return false;
      }
      type = 0;
      for (size_t i = pos + 1; i < close; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) {
          why = "malformed hex type";
          return false;
        }
        type = type * 16 + static_cast<DWORD>(d);
      }
      pos = close + 1;
    }
    if (pos >= text.size() || text[pos] != ':') {
      why = "malformed hex value";
      return false;
    }
    if (!ReadHexBytes(text.substr(pos + 1), out.data)) {
      why = "malformed hex bytes";
      return false;
    }
    out.type = type;
    return true;
  }
  why = "unknown value form";
  return false;
}

// Joins the continuation lines the editor writes for long hex data: a line ending in ",\" or
// ":\" goes on in the next line.
std::vector<std::pair<size_t, std::string>> LogicalLines(std::string_view text) {
  std::vector<std::pair<size_t, std::string>> lines;
  size_t lineNo = 0;
  size_t pos = 0;
  bool continuing = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || IsBlank(line.back()))) line.remove_suffix(1);
    if (continuing) {
      // Trimming drops the indentation of the continuation. "hex:01,\" followed by "  02" becomes
      // "hex:01,02", still under the number of its first physical line, which is the one errors
      // report.
      lines.back().second += std::string(Trim(line));
    } else {
      lines.emplace_back(lineNo, std::string(line));
    }
    std::string& cur = lines.back().second;
    // The backslash counts only after a comma or colon, and never on a key line, whose text starts
    // with '['. The size test also guards the look at the character before the last.
    continuing = cur.size() >= 2 && cur.back() == '\\' && (cur[cur.size() - 2] == ',' || cur[cur.size() - 2] == ':') &&
                 cur.front() != '[';
    if (continuing) cur.pop_back();
  }
  return lines;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // Escapes just the two characters ReadQuoted unescapes, so a written text reads back
    // unchanged.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A REG_SZ value is written as a quoted text when it reads back byte for byte: one trailing
// null, no other null and no control characters (a line break would end the line).
bool FitsQuoted(const RegValue& v) {
  // Data without a final null, including empty data, would gain one when read back, so it must go
  // out as hex. The bytes 61 00 fit as "a"; 61 00 00 becomes hex(1):61,00,00.
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20 || v.data[i] == 0x7F) return false;
  return true;
}

void AppendValue(std::string& out, const RegValue& v) {
  const size_t lineStart = out.size();
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  out += '=';
  if (FitsQuoted(v)) {
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    out += "\r\n";
    return;
  }
  // A REG_DWORD of another size cannot use the dword form and falls through to hex(4):, which
  // keeps its bytes as they are.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    const DWORD d = static_cast<DWORD>(v.data[0]) | (static_cast<DWORD>(v.data[1]) << 8) |
                    (static_cast<DWORD>(v.data[2]) << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    out += Format("dword:%08lx\r\n", d);
    return;
  }
  out += v.type == REG_BINARY ? std::string("hex:") : Format("hex(%lx):", v.type);
  // Lines stay within 80 columns, continued with a trailing backslash as the editor does.
  size_t column = out.size() - lineStart;
  for (size_t i = 0; i < v.data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", v.data[i]);
    out += byte;
    column += 2;
    if (i + 1 < v.data.size()) {
      out += ',';
      ++column;
      // The break comes only after a comma, the mark LogicalLines needs to join the lines again. A
      // continuation line starts at column 2 and gains 3 per byte, so it breaks after 25 bytes at
      // column 77.
      if (column >= 76) {
        out += "\\\r\n  ";
        column = 2;
      }
    }
  }
  out += "\r\n";
}

// Every key gets its own block, as in the editor's export; the top key only when it has values.
void AppendKey(std::string& out, const RegNode& node, const std::string& fullName, bool header) {
  if (header) {
    out += '[';
    out += fullName;
    out += "]\r\n";
    for (const RegValue& v : node.Values()) AppendValue(out, v);
    out += "\r\n";
  }
  // Sub-keys are written even when they hold no values; otherwise empty keys would vanish on the
  // next read.
  for (const auto& child : node.Children()) AppendKey(out, *child, fullName + "\\" + child->Name(), true);
}

}  // namespace

bool RegistryHive::Parse(std::string_view text, std::string* error) {
  auto fail = [&](size_t line, const std::string& why) {
    if (error) *error = Format("line %lu: %s", static_cast<DWORD>(line), why.c_str());
    return false;
  };
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The text is applied to a separate tree, so a fault halfway through leaves the present content
  // untouched.
  auto fresh = std::make_unique<RegNode>(root_->Name());
  RegNode* current = nullptr;
  bool headerSeen = false;
  for (const auto& [lineNo, raw] : LogicalLines(text)) {
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      // Blank lines and ';' comments may come before the header, but the header itself must match
      // exactly, case included.
      if (line != kHeader) return fail(lineNo, "not a REGEDIT4 file");
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      // The last bracket closes the line, so a key name may itself contain ']'.
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty())
        return fail(lineNo, "malformed key line");
      std::string_view name = line.substr(1, close - 1);
      const bool remove = !name.empty() && name[0] == '-';
      if (remove) name.remove_prefix(1);
      std::vector<std::string> path = SplitKeyPath(name);
      if (path.empty()) return fail(lineNo, "empty key name");
      const std::string top = path.front();
      path.erase(path.begin());
      if (EqualsNoCase(top, "HKEY_CLASSES_ROOT") && EqualsNoCase(root_->Name(), "HKEY_LOCAL_MACHINE")) {
        // In the machine hive [HKEY_CLASSES_ROOT\.txt] becomes Software\Classes\.txt below the top
        // key, and Serialize later writes it under that full path.
        path.insert(path.begin(), {"Software", "Classes"});
      } else if (!EqualsNoCase(top, root_->Name())) {
        return fail(lineNo, "key outside " + root_->Name());
      }
      if (remove) {
        if (path.empty()) {
          fresh->Clear();
        } else {
          RegNode* node = fresh.get();
          // Walks to the parent without creating anything; if a key on the way is absent, there is
          // nothing to remove and it is no error.
          for (size_t i = 0; node && i + 1 < path.size(); ++i) node = node->FindChild(path[i]);
          if (node) node->RemoveChild(path.back());
        }
        // A removed key cannot take values, so a value line directly after the removal fails as
        // being outside a key.
        current = nullptr;
        continue;
      }
      current = fresh.get();
      // A key that appears in several blocks is reused, so their values merge and a later value
      // replaces an earlier one of the same name.
      for (const std::string& p : path) current = current->AddChild(p);
      continue;
    }
    if (!current) return fail(lineNo, "value outside a key");
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      // The name stays empty, which stands for the default value; a quoted "" leads to the same
      // value.
      pos = 1;
    } else if (!ReadQuoted(line, pos, name)) {
      return fail(lineNo, "malformed value name");
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail(lineNo, "missing '='");
    ValueText value;
    std::string why;
    if (!ParseValueData(line.substr(pos + 1), value, why)) return fail(lineNo, why);
    if (value.remove) {
      current->RemoveValue(name);
    } else {
      current->SetValue(name, value.type, std::move(value.data));
    }
  }
  if (!headerSeen) return fail(0, "not a REGEDIT4 file");
  // Frees the old tree, so RegNode pointers obtained before a successful parse must not be used
  // again.
  root_ = std::move(fresh);
  return true;
}

std::string RegistryHive::Serialize() const {
  std::string out(kHeader);
  out += "\r\n\r\n";
  AppendKey(out, *root_, root_->Name(), !root_->Values().empty());
  return out;
}

}  // namespace platform
