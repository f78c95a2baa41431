/*
 * Reads a registration script and writes the keys and values it describes to the registry, or
 * takes them out again. The text is split into tokens, the parser builds a tree of items for each
 * root key with variables already replaced, and the writer then walks that tree. The COM object at
 * the end supplies the script, either from a string or from a module's resource, and holds the
 * variables between calls. Variables must therefore be added before the call that runs a script
 * using them.
 */
#include "platform/com/Registrar.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Object.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"

namespace platform {
namespace {

constexpr const char* kSource = "Registrar";

// A fault in a script: the text says where.
struct ScriptError {
  // Becomes the description of the reported error; Run is where it is caught, so it does not leave
  // the COM methods.
  std::string text;
};

enum class Flag { None, NoRemove, ForceRemove, Delete };

// One key or named value of a script, with every variable replaced.
struct Item {
  Flag flag = Flag::None;
  // Such an item has no children, and its name is never empty.
  bool isValue = false;  // a "val" entry
  std::string name;
  bool hasValue = false;  // the key's default value, or the named value
  DWORD type = REG_SZ;
  // The bytes exactly as RegSetValueEx gets them, including the terminator for REG_SZ. Empty while
  // hasValue is false.
  std::vector<BYTE> data;
  std::vector<Item> children;
};

struct Root {
  // One of the predefined root handles, which were not opened here and so are not closed after the
  // walk.
  HKEY key;
  std::vector<Item> items;
};

struct Token {
  std::string text;
  // A quoted token is never taken as a brace, an equals sign, a keyword or a root key, so 'val' in
  // quotes is an ordinary name.
  bool quoted = false;
  size_t line = 1;
};

using Variables = std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)>;

// Orders the variables without regard to case, so %module% finds what was added as MODULE.
bool LessNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; }

// Only white space separates unquoted tokens: a brace counts as a brace when it stands alone, so a
// name such as {1234} stays whole and needs no quotes. A quote mark opens a text only at the start
// of a token.
std::vector<Token> Split(const std::string& script) {
  std::vector<Token> tokens;
  size_t line = 1;
  for (size_t at = 0; at < script.size();) {
    const char c = script[at];
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++at;
      continue;
    }
    Token token;
    // Taken before the text is read, so a text running over several lines is reported where it
    // starts.
    token.line = line;
    if (c == '\'') {
      token.quoted = true;
      ++at;
      for (;;) {
        if (at >= script.size()) throw ScriptError{"line " + std::to_string(line) + ": a text is not closed"};
        if (script[at] == '\'') {
          // A doubled quote mark stands for one: 'it''s' gives it's.
          if (at + 1 < script.size() && script[at + 1] == '\'') {
            token.text += '\'';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        if (script[at] == '\n') ++line;
        token.text += script[at++];
      }
    } else {
      while (at < script.size() && !std::isspace(static_cast<unsigned char>(script[at]))) token.text += script[at++];
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Recursive descent over the tokens: Script reads the roots, Body the entries between braces, and
// Entry calls Body again for nested keys. Errors leave as ScriptError. The variables are held by
// reference, so the caller must keep them alive and unchanged until Script returns.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const Variables& variables) : tokens_(std::move(tokens)), vars_(variables) {}

  std::vector<Root> Script() {
    std::vector<Root> roots;
    while (!AtEnd()) {
      const Token& word = Next();
      Root root{RootKey(word), {}};
      Expect("{");
      root.items = Body();
      roots.push_back(std::move(root));
    }
    return roots;
  }

 private:
  bool AtEnd() const { return at_ >= tokens_.size(); }
  // The reference stays good while later tokens are read, because the token list does not change
  // after construction.
  const Token& Next() {
    if (AtEnd()) throw ScriptError{"the script ends too early"};
    return tokens_[at_++];
  }
  // False at the end of the script, so callers can test for optional parts without a check of
  // their own.
  bool Peek(const char* word) const { return !AtEnd() && !tokens_[at_].quoted && tokens_[at_].text == word; }
  bool PeekKeyword(const char* word) const {
    return !AtEnd() && !tokens_[at_].quoted && EqualsNoCase(tokens_[at_].text, word);
  }
  void Expect(const char* word) {
    const Token& token = Next();
    if (token.quoted || token.text != word) Fail(token, std::string("'") + word + "' expected");
  }
  // Being noreturn lets RootKey end in a call to it without returning a value.
  [[noreturn]] static void Fail(const Token& token, const std::string& what) {
    throw ScriptError{"line " + std::to_string(token.line) + ": " + what + " at '" + token.text + "'"};
  }

  static HKEY RootKey(const Token& word) {
    if (!word.quoted) {
      if (EqualsNoCase(word.text, "HKCR") || EqualsNoCase(word.text, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
      if (EqualsNoCase(word.text, "HKLM") || EqualsNoCase(word.text, "HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
      if (EqualsNoCase(word.text, "HKCU") || EqualsNoCase(word.text, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    }
    Fail(word, "a root key expected");
  }

  // %NAME% replaced; %% is one percent sign.
  std::string Replace(const Token& token) const {
    std::string out;
    const std::string& text = token.text;
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] != '%') {
        out += text[at];
        continue;
      }
      const size_t end = text.find('%', at + 1);
      if (end == std::string::npos) Fail(token, "a variable is not closed");
      if (end == at + 1) {
        out += '%';
      } else {
        const std::string name = text.substr(at + 1, end - at - 1);
        auto found = vars_.find(name);
        if (found == vars_.end()) Fail(token, "the variable %" + name + "% has no value");
        out += found->second;
      }
      // Continues after the closing percent sign. With 50%% the second sign directly follows the
      // first, so the result is 50%.
      at = end;
    }
    return out;
  }

  // The caller has already consumed the opening brace; the closing one is consumed here. If it is
  // missing, Entry runs out of tokens and Next throws.
  std::vector<Item> Body() {
    std::vector<Item> items;
    while (!Peek("}")) items.push_back(Entry());
    Expect("}");
    return items;
  }

  // Reads an optional flag, an optional val, the name, an optional value and, for keys, an
  // optional body. At most one flag is taken; a key named like a flag or val has to be quoted.
  Item Entry() {
    Item item;
    if (PeekKeyword("NoRemove")) item.flag = Flag::NoRemove, ++at_;
    else if (PeekKeyword("ForceRemove")) item.flag = Flag::ForceRemove, ++at_;
    else if (PeekKeyword("Delete")) item.flag = Flag::Delete, ++at_;
    if (PeekKeyword("val")) {
      ++at_;
      item.isValue = true;
    }
    const Token& name = Next();
    if (!name.quoted && (name.text == "{" || name.text == "}" || name.text == "=")) Fail(name, "a name expected");
    item.name = Replace(name);
    if (item.name.empty() && item.isValue) Fail(name, "a value needs a name");
    if (Peek("=")) {
      ++at_;
      Value(item);
    } else if (item.isValue) {
      // Points at the name just read, since there may be no next token to show.
      Fail(tokens_[at_ - 1], "'=' expected");
    }
    if (!item.isValue && Peek("{")) {
      ++at_;
      item.children = Body();
    }
    return item;
  }

  void Value(Item& item) {
    const Token& type = Next();
    const Token& value = Next();
    const std::string text = Replace(value);
    item.hasValue = true;
    if (!type.quoted && EqualsNoCase(type.text, "s")) {
      item.type = REG_SZ;
      item.data.assign(text.begin(), text.end());
      // The terminator is part of the data, so the stored size counts it: ab is written as three
      // bytes.
      item.data.push_back(0);
    } else if (!type.quoted && EqualsNoCase(type.text, "d")) {
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it on success, so an older error would
      // look like a bad number.
      errno = 0;
      // Base 0 takes the base from the prefix: 10 is ten, 0x10 is sixteen and 010 is eight.
      const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
      // The minus sign is checked because strtoull accepts it and wraps: -18446744073709551615
      // would come out as 1.
      if (text.empty() || *end || errno || number > 0xFFFFFFFFull || text[0] == '-') Fail(value, "a number expected");
      const DWORD dword = static_cast<DWORD>(number);
      item.type = REG_DWORD;
      // Lowest byte first, as REG_DWORD is stored: 0x12345678 gives 78 56 34 12.
      for (int i = 0; i < 4; ++i) item.data.push_back(static_cast<BYTE>(dword >> (8 * i)));
    } else if (!type.quoted && EqualsNoCase(type.text, "b")) {
      if (text.size() % 2) Fail(value, "hexadecimal byte pairs expected");
      item.type = REG_BINARY;
      for (size_t i = 0; i < text.size(); i += 2) {
        // Checked before stoul, which would accept a pair such as +1 and would throw a different
        // exception for one without digits.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
          Fail(value, "hexadecimal byte pairs expected");
        item.data.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
      }
    } else {
      Fail(type, "a value type (s, d or b) expected");
    }
  }

  std::vector<Token> tokens_;
  const Variables& vars_;
  size_t at_ = 0;
};

// Registry work on the parsed script. The first failing call ends the walk.
class Writer {
 public:
  // Creates or opens each key, sets its default value and then goes into its children. Changes
  // made before a failing call stay in place.
  LONG Register(HKEY parent, const std::vector<Item>& items) {
    for (const Item& item : items) {
      if (item.isValue) {
        if (const LONG rc = SetValue(parent, item.name.c_str(), item); rc != ERROR_SUCCESS) return rc;
        continue;
      }
      if (item.flag == Flag::Delete) {
        const LONG rc = RegDeleteTree(parent, item.name.c_str());
        // A key that is already absent counts as deleted. Entries below a Delete key are not
        // processed.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
        continue;
      }
      if (item.flag == Flag::ForceRemove) {
        // Clears out the old tree first, so the key created next holds only what the script gives
        // it.
        const LONG rc = RegDeleteTree(parent, item.name.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
      }
      HKEY key = nullptr;
      LONG rc = RegCreateKeyEx(parent, item.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr);
      if (rc != ERROR_SUCCESS) return rc;
      if (item.hasValue) rc = SetValue(key, nullptr, item);
      if (rc == ERROR_SUCCESS) rc = Register(key, item.children);
      // Closed before the result is looked at, so a failure further down does not leak the handle.
      RegCloseKey(key);
      if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
  }

  // Reverses Register by flag: a ForceRemove key goes with everything in it, a NoRemove value
  // stays, and a Delete key needs nothing because registration had already removed it. Things that
  // are already missing are passed over, so unregistering twice succeeds.
  LONG Unregister(HKEY parent, const std::vector<Item>& items) {
    for (const Item& item : items) {
      LONG rc = ERROR_SUCCESS;
      if (item.isValue) {
        if (item.flag != Flag::NoRemove) rc = RegDeleteValue(parent, item.name.c_str());
      } else if (item.flag == Flag::ForceRemove) {
        rc = RegDeleteTree(parent, item.name.c_str());
      } else if (item.flag != Flag::Delete) {
        rc = UnregisterKey(parent, item);
      }
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    return ERROR_SUCCESS;
  }

 private:
  static LONG SetValue(HKEY key, const char* name, const Item& item) {
    return RegSetValueEx(key, name, 0, item.type, item.data.data(), static_cast<DWORD>(item.data.size()));
  }

  // Removes the script's entries inside the key first, then the key itself if nothing else is
  // left. NoRemove keeps the key and its default value, yet its children are still unregistered.
  LONG UnregisterKey(HKEY parent, const Item& item) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(parent, item.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = Unregister(key, item.children);
    if (rc == ERROR_SUCCESS && item.flag != Flag::NoRemove && item.hasValue) {
      rc = RegDeleteValue(key, nullptr);
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    DWORD subKeys = 0, values = 0;
    // Counted after the children are gone. If another program has added one value, values is 1 and
    // the key stays; a failed query also keeps it.
    const bool empty = rc == ERROR_SUCCESS &&
                       RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                       nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subKeys == 0 && values == 0;
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && item.flag != Flag::NoRemove && empty) rc = RegDeleteKey(parent, item.name.c_str());
    return rc;
  }
};

// The replacements are shared by all callers of one object and are touched only under its lock.
class CRegistrar : public ObjectRoot, public IRegistrar {
 public:
  BEGIN_COM_MAP(CRegistrar)
    COM_INTERFACE_ENTRY(IRegistrar)
  END_COM_MAP()

  HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item) override {
    if (!key || !item) return E_INVALIDARG;
    auto lock = LockObject();
    // Adding a name again, in whatever case, replaces its earlier value.
    vars_[Utf16ToUtf8(key)] = Utf16ToUtf8(item);
    return S_OK;
  }
  HRESULT ClearReplacements() override {
    auto lock = LockObject();
    vars_.clear();
    return S_OK;
  }
  HRESULT ResourceRegisterSz(LPCOLESTR moduleFile, LPCOLESTR id, LPCOLESTR type) override {
    return FromResource(moduleFile, id, type, true);
  }
  HRESULT ResourceUnregisterSz(LPCOLESTR moduleFile, LPCOLESTR id, LPCOLESTR type) override {
    return FromResource(moduleFile, id, type, false);
  }
  HRESULT FileRegister(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT FileUnregister(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT StringRegister(LPCOLESTR script) override {
    return script ? Run(Utf16ToUtf8(script), true) : E_INVALIDARG;
  }
  HRESULT StringUnregister(LPCOLESTR script) override {
    return script ? Run(Utf16ToUtf8(script), false) : E_INVALIDARG;
  }
  HRESULT ResourceRegister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) override {
    // A number is passed on as text, 101 becoming #101, which FindResource understands as an
    // integer identifier.
    return FromResource(moduleFile, std::u16string(u"#") + Utf8ToUtf16(std::to_string(id)).c_str(), type, true);
  }
  HRESULT ResourceUnregister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) override {
    return FromResource(moduleFile, std::u16string(u"#") + Utf8ToUtf16(std::to_string(id)).c_str(), type, false);
  }

 private:
  // Takes the strings built from numeric identifiers. Callers' own pointers go straight to the
  // other overload, where null is rejected before any string is made from it.
  HRESULT FromResource(LPCOLESTR moduleFile, const std::u16string& id, LPCOLESTR type, bool doRegister) {
    return FromResource(moduleFile, id.c_str(), type, doRegister);
  }
  // The script is the resource id of type in the module file, opened as data.
  HRESULT FromResource(LPCOLESTR moduleFile, LPCOLESTR id, LPCOLESTR type, bool doRegister) {
    if (!moduleFile || !id || !type) return E_INVALIDARG;
    const std::string path = Utf16ToUtf8(moduleFile);
    HMODULE module = LoadLibraryEx(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return ReportError(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), kSource, "Cannot open " + path);
    const std::string name = Utf16ToUtf8(id), kind = Utf16ToUtf8(type);
    HRSRC resource = FindResource(module, name.c_str(), kind.c_str());
    std::string script;
    if (resource) {
      const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
      // Copied because the resource bytes belong to the module and are gone after FreeLibrary.
      // Zero bytes padding the end are cut off afterwards, since the splitter would take them for
      // a token.
      if (bytes) script.assign(bytes, SizeofResource(module, resource));
    }
    FreeLibrary(module);
    if (!resource)
      return ReportError(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), kSource,
                         "No " + kind + " resource " + name + " in " + path);
    while (!script.empty() && script.back() == '\0') script.pop_back();
    return Run(script, doRegister);
  }

  // Parses the whole script before the first registry call, so a mistake in its last line leaves
  // the registry untouched.
  HRESULT Run(const std::string& script, bool doRegister) {
    std::vector<Root> roots;
    {
      // Held while the parser reads the variables through its reference, and released before the
      // registry work, which needs only the finished tree.
      auto lock = LockObject();
      try {
        roots = Parser(Split(script), vars_).Script();
      } catch (const ScriptError& e) {
        return ReportError(DISP_E_EXCEPTION, kSource, "Registry script: " + e.text);
      }
    }
    Writer writer;
    for (const Root& root : roots) {
      const LONG rc = doRegister ? writer.Register(root.key, root.items) : writer.Unregister(root.key, root.items);
      if (rc != ERROR_SUCCESS)
        return ReportError(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)), kSource, "The registry refused a change");
    }
    return S_OK;
  }

  // The map's comparator is a plain function pointer, so it must be given here; a default one
  // would be null.
  Variables vars_{&LessNoCase};
};

}  // namespace

// On success the caller owns the reference from QueryInterface, while the local one is released on
// return. If creation fails, the caller's pointer is left null.
HRESULT CreateRegistrar(IRegistrar** registrar) {
  if (!registrar) return E_POINTER;
  *registrar = nullptr;
  ComPtr<CRegistrar> object;
  const HRESULT hr = CreateInstance(&object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(IID_PPV_ARGS(registrar));
}

}  // namespace platform
