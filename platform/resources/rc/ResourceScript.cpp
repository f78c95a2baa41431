/*
 * Compiles the text of a resource script into entries of a resource blob. A recursive-descent
 * parser keeps one current token, runs # directives while it skips blanks, and chooses a method by
 * the statement's type word; that method builds the payload and adds it to the owning script's
 * writer. Strings take another path: they gather by id and become blocks of 16 only when the blob
 * is built. Parsing methods start on the first token of their part and, on success, leave the
 * token behind it current. The first fault is kept with its line and fails the compile.
 */
#include "platform/resources/rc/ResourceScript.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Text.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/VersionInfo.h"

namespace platform {

namespace {

// The style, id and version names a script may use (the original's values).
const std::map<std::string, long long>& BuiltInNames() {
  // Built on the first call and kept. Names match in exact case, and Lookup asks the script's own
  // #define values first, so a script can give one of these names another value.
  static const std::map<std::string, long long> names = {
      {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000LL}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
      {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
      {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
      {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
      {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000},
      {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
      {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4},
      {"WS_EX_TOPMOST", 0x8}, {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20},
      {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
      {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_RIGHT", 0x1000}, {"WS_EX_CONTROLPARENT", 0x10000},
      {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000}, {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2},
      {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20},
      {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200},
      {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000},
      {"DS_SHELLFONT", 0x48}, {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2},
      {"BS_AUTOCHECKBOX", 3}, {"BS_RADIOBUTTON", 4}, {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6},
      {"BS_GROUPBOX", 7}, {"BS_USERBUTTON", 8}, {"BS_AUTORADIOBUTTON", 9}, {"BS_OWNERDRAW", 0xB},
      {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200},
      {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00},
      {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
      {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
      {"ES_NUMBER", 0x2000}, {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3},
      {"SS_BLACKRECT", 4}, {"SS_GRAYRECT", 5}, {"SS_WHITERECT", 6}, {"SS_BLACKFRAME", 7}, {"SS_GRAYFRAME", 8},
      {"SS_WHITEFRAME", 9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
      {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400},
      {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000},
      {"SS_WORDELLIPSIS", 0xC000}, {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_NOREDRAW", 4},
      {"LBS_MULTIPLESEL", 8}, {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20},
      {"LBS_HASSTRINGS", 0x40}, {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100},
      {"LBS_MULTICOLUMN", 0x200}, {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800},
      {"LBS_DISABLENOSCROLL", 0x1000}, {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"CBS_SIMPLE", 1},
      {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
      {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80}, {"CBS_SORT", 0x100},
      {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
      {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000}, {"SBS_HORZ", 0}, {"SBS_VERT", 1},
      {"UDS_WRAP", 1}, {"UDS_SETBUDDYINT", 2}, {"UDS_ALIGNRIGHT", 4}, {"UDS_ALIGNLEFT", 8},
      {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20}, {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80},
      {"UDS_HOTTRACK", 0x100}, {"LVS_ICON", 0}, {"LVS_REPORT", 1}, {"LVS_SMALLICON", 2}, {"LVS_LIST", 3},
      {"LVS_SINGLESEL", 4}, {"LVS_SHOWSELALWAYS", 8}, {"LVS_SORTASCENDING", 0x10},
      {"LVS_SORTDESCENDING", 0x20}, {"LVS_SHAREIMAGELISTS", 0x40}, {"LVS_NOLABELWRAP", 0x80},
      {"LVS_AUTOARRANGE", 0x100}, {"LVS_EDITLABELS", 0x200}, {"LVS_OWNERDRAWFIXED", 0x400},
      {"LVS_ALIGNLEFT", 0x800}, {"LVS_OWNERDATA", 0x1000}, {"LVS_NOSCROLL", 0x2000},
      {"LVS_NOCOLUMNHEADER", 0x4000}, {"LVS_NOSORTHEADER", 0x8000}, {"TVS_HASBUTTONS", 1}, {"TVS_HASLINES", 2},
      {"TVS_LINESATROOT", 4}, {"TVS_EDITLABELS", 8}, {"TVS_DISABLEDRAGDROP", 0x10},
      {"TVS_SHOWSELALWAYS", 0x20}, {"TVS_CHECKBOXES", 0x100}, {"TVS_TRACKSELECT", 0x200},
      {"TVS_FULLROWSELECT", 0x1000}, {"TCS_TABS", 0}, {"TCS_BUTTONS", 0x100}, {"TCS_MULTILINE", 0x200},
      {"TCS_FIXEDWIDTH", 0x400}, {"PBS_SMOOTH", 1}, {"PBS_VERTICAL", 4}, {"TBS_HORZ", 0}, {"TBS_AUTOTICKS", 1},
      {"TBS_VERT", 2}, {"TBS_BOTH", 8}, {"TBS_NOTICKS", 0x10}, {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3},
      {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7}, {"IDCLOSE", 8}, {"IDHELP", 9},
      {"IDC_STATIC", -1}, {"VS_VERSION_INFO", 1}, {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VS_FF_DEBUG", 1},
      {"VS_FF_PRERELEASE", 2}, {"VS_FF_PATCHED", 4}, {"VS_FF_PRIVATEBUILD", 8}, {"VS_FF_SPECIALBUILD", 0x20},
      {"VOS_UNKNOWN", 0}, {"VOS__WINDOWS32", 4}, {"VOS_NT", 0x40000}, {"VOS_NT_WINDOWS32", 0x40004},
      {"VFT_UNKNOWN", 0}, {"VFT_APP", 1}, {"VFT_DLL", 2}, {"VFT2_UNKNOWN", 0},
      // Virtual keys for accelerator tables.
      {"VK_BACK", 0x08}, {"VK_TAB", 0x09}, {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
      {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24}, {"VK_LEFT", 0x25},
      {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
      {"VK_F1", 0x70}, {"VK_F2", 0x71}, {"VK_F3", 0x72}, {"VK_F4", 0x73}, {"VK_F5", 0x74}, {"VK_F6", 0x75},
      {"VK_F7", 0x76}, {"VK_F8", 0x77}, {"VK_F9", 0x78}, {"VK_F10", 0x79}, {"VK_F11", 0x7A}, {"VK_F12", 0x7B},
  };
  return names;
}

// Type words a script may write without quotes. ICON and CURSOR give 14 and 12, the numbers of
// RT_GROUP_ICON and RT_GROUP_CURSOR in Resources.h; the bytes of the named file are stored under
// that number as they are.
const std::map<std::string, WORD>& TypeKeywords() {
  static const std::map<std::string, WORD> types = {
      {"CURSOR", 12}, {"BITMAP", 2}, {"ICON", 14}, {"FONT", 8}, {"RCDATA", 10}, {"HTML", 23}, {"TOOLBAR", 241},
      {"MESSAGETABLE", 11}, {"ANICURSOR", 21}, {"ANIICON", 22},
  };
  return types;
}

// Load and memory options of the original's scripts; accepted and ignored.
bool IsLoadOption(const std::string& word) {
  static const char* const options[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE", "PURE", "IMPURE",
                                        "SHARED", "NONSHARED"};
  for (const char* o : options)
    if (word == o) return true;
  return false;
}

// One unit of the script. A default token is End, which Next leaves at the end of the text, so a
// loop waiting for a closing END must also stop on this kind.
struct Token {
  enum Kind { End, Number, Word, String, Punct } kind = End;
  std::string text;  // word, string contents or punctuation
  long long value = 0;
  // The line where the token starts; a text in quotes may end on a later one.
  int line = 0;
};

// A control keyword: its window class, whether it takes a text first, and its default style.
struct ControlKind {
  const char* keyword;
  const char* className;
  bool hasText;
  DWORD style;
};

// The same bits as WS_CHILD, WS_VISIBLE, WS_TABSTOP, WS_GROUP and WS_BORDER in the table of names.
constexpr DWORD kChild = 0x40000000, kVisible = 0x10000000, kTab = 0x10000, kGroup = 0x20000, kBorder = 0x800000;
// Searched by keyword for the short control forms, and by class name for CONTROL. Control adds the
// child and visible bits itself, so a DEFPUSHBUTTON starts as 0x40000000 | 0x10000000 | 0x10000 |
// 0x1 = 0x50010001.
const ControlKind kControls[] = {
    {"LTEXT", "Static", true, 0x0 | kGroup},          {"RTEXT", "Static", true, 0x2 | kGroup},
    {"CTEXT", "Static", true, 0x1 | kGroup},          {"PUSHBUTTON", "Button", true, 0x0 | kTab},
    {"DEFPUSHBUTTON", "Button", true, 0x1 | kTab},    {"CHECKBOX", "Button", true, 0x2 | kTab},
    {"AUTOCHECKBOX", "Button", true, 0x3 | kTab},     {"RADIOBUTTON", "Button", true, 0x4},
    {"AUTORADIOBUTTON", "Button", true, 0x9},         {"STATE3", "Button", true, 0x5 | kTab},
    {"AUTO3STATE", "Button", true, 0x6 | kTab},       {"GROUPBOX", "Button", true, 0x7},
    {"EDITTEXT", "Edit", false, kBorder | kTab},      {"COMBOBOX", "ComboBox", false, 0x1 | kTab},
    {"LISTBOX", "ListBox", false, 0x1 | kBorder},     {"SCROLLBAR", "ScrollBar", false, 0x0},
    {"ICON", "Static", true, 0x3},
};

// The bytes of a regular file (a folder or a device is not read).
bool ReadFile(const std::string& path, std::vector<BYTE>& data) {
  std::error_code ec;
  // Passing an error code makes a missing path come back as false instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// Parses one script text in a single Run. Resources, strings, defines and the error go straight
// into the owner, so what was added before a fault is still there after a false return.
class ScriptParser {
 public:
  ScriptParser(ResourceScript& owner, std::string path, const std::string& text)
      : owner_(owner), path_(std::move(path)), text_(text) {
    // res/app.rc gives the folder res, and app.rc alone gives a dot. Includes and relative binary
    // files are looked for from here, not from the working directory of the process.
    const size_t slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
  }

  bool Run() {
    // Statement expects a current token, so the first one is loaded before the loop.
    Next();
    while (token_.kind != Token::End) {
      if (!Statement()) return false;
    }
    // A directive or an unclosed text can raise a fault while a statement still returns true, so
    // the flag decides and not the loop.
    return !failed_;
  }

 private:
  // Uses the current token's line. A method that has already moved on passes a saved line to
  // FailAt instead.
  bool Fail(const std::string& what) { return FailAt(token_.line, what); }
  bool FailAt(int line, const std::string& what) {
    // Later faults are often consequences of the first, so they do not overwrite it. The result is
    // false in both cases, which lets a parsing method end with a plain return of this call.
    if (!failed_) owner_.error_ = path_ + ":" + std::to_string(line) + ": " + what;
    failed_ = true;
    return false;
  }

  // ---- tokens -------------------------------------------------------------------------------
  void SkipSpaceAndComments() {
    // Stops on the first byte of a token or at the end of the text. Blanks leave atLineStart_
    // alone, so an indented directive is still recognised.
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        atLineStart_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const size_t end = text_.find("*/", pos_ + 2);
        // Newlines inside the comment are counted too, or every later fault would name a line too
        // early.
        for (size_t i = pos_; i < (end == std::string::npos ? text_.size() : end); ++i)
          if (text_[i] == '\n') ++line_;
        pos_ = end == std::string::npos ? text_.size() : end + 2;
      } else if (c == '#' && atLineStart_) {
        const size_t end = text_.find('\n', pos_);
        Directive(text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_));
        // Left on the newline itself, so that the loop counts the line and allows a directive on
        // the next one.
        pos_ = end == std::string::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  // Makes the next token current. Directives in between run first, so a #define is in force for
  // the token that follows it but not for the one being replaced.
  void Next() {
    SkipSpaceAndComments();
    token_ = Token{};
    // Taken after the skipping, so it is the line of the token and not of the blanks before it.
    token_.line = line_;
    // From here a # is plain punctuation until another newline has been skipped.
    atLineStart_ = false;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (c == '"') {
      token_.kind = Token::String;
      ++pos_;
      while (pos_ < text_.size()) {
        char d = text_[pos_++];
        if (d == '"') {
          if (pos_ < text_.size() && text_[pos_] == '"') {  // "" is a quote
            token_.text += '"';
            ++pos_;
            continue;
          }
          return;
        }
        if (d == '\n') ++line_;
        if (d == '\\' && pos_ < text_.size()) {
          // The escaped character is taken here, so an escaped quote never reaches the test that
          // closes the text.
          d = text_[pos_++];
          switch (d) {
            case 'n': token_.text += '\n'; break;
            case 'r': token_.text += '\r'; break;
            case 't': token_.text += '\t'; break;
            case 'a': token_.text += '\a'; break;
            case '0': token_.text += '\0'; break;
            case 'x': {
              // Takes at most two hex digits. For 41 the value goes 4, then 4 * 16 + 1 = 65, the
              // letter A; a third digit would be ordinary text. Without any digit the result is a
              // null byte.
              int v = 0, n = 0;
              while (n < 2 && pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
                v = v * 16 + (std::isdigit(static_cast<unsigned char>(text_[pos_])) ? text_[pos_] - '0'
                                                                                      : (std::toupper(text_[pos_]) - 'A' + 10));
                ++pos_;
                ++n;
              }
              token_.text += static_cast<char>(v);
              break;
            }
            default: token_.text += d; break;  // \\ and \" and anything else: the character
          }
          continue;
        }
        token_.text += d;
      }
      // The whole text has been used up. An End token makes the loops of the callers stop, and Run
      // reports the failure through the flag.
      token_.kind = Token::End;
      Fail("text without its closing quote");
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      token_.kind = Token::Number;
      char* end = nullptr;
      // Base 0 accepts decimal, hexadecimal after 0x and octal after a leading 0, so 0x10 is 16
      // and 010 is 8. A minus sign is not part of the token; Primary applies it.
      token_.value = static_cast<long long>(std::strtoull(text_.c_str() + pos_, &end, 0));
      pos_ = static_cast<size_t>(end - text_.c_str());
      // Suffixes as in 0x10L are dropped and do not change the value.
      while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
        ++pos_;
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      token_.kind = Token::Word;
      // Digits and dots may follow the first letter, so a name like main.icon is a single token.
      // The spelling is kept, because defines are looked up in exact case.
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                     text_[pos_] == '.'))
        token_.text += text_[pos_++];
      return;
    }
    token_.kind = Token::Punct;
    // One byte per token, which is why the IsPunct tests compare with single characters.
    token_.text = std::string(1, c);
    ++pos_;
  }

  bool IsPunct(const char* p) const { return token_.kind == Token::Punct && token_.text == p; }
  bool IsWord(const char* w) const { return token_.kind == Token::Word && EqualsNoCase(token_.text, w); }
  // Commas are optional wherever this is used. One is still needed before a negative number: 10 -1
  // without it is read as the expression 10 - 1 = 9.
  void SkipComma() {
    if (IsPunct(",")) Next();
  }
  bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
  bool IsEnd() const { return IsWord("END") || IsPunct("}"); }

  // ---- directives ---------------------------------------------------------------------------
  // #include "x.h" reads the #define lines of that header; #define NAME value; #pragma and
  // the #if family of generated headers are ignored; anything else is a fault. They act from
  // their line on.
  void Directive(const std::string& text) {
    // Drops the # itself; reading word by word also allows blanks between it and the name.
    std::istringstream in(text.substr(1));
    std::string word;
    in >> word;
    if (word == "include") {
      std::string file;
      in >> file;
      if (file.size() < 2 || file.front() != '"') return;  // <system> headers: nothing for us
      // Cuts the quotes off both ends. The path is taken from the script's folder.
      ReadHeader(folder_ + "/" + file.substr(1, file.size() - 2));
    } else if (word == "define") {
      std::string name, value;
      in >> name;
      std::getline(in, value);
      Define(name, value);
    } else if (word != "pragma" && word != "if" && word != "ifdef" && word != "ifndef" && word != "endif" &&
               word != "else" && word != "undef") {
      // The scanner runs directives before it sets up the next token, so token_ is still the
      // previous one. Its line is moved here to make the message point at the directive.
      token_.line = line_;
      Fail("unsupported directive #" + word);
    }
  }

  // Keeps only values that begin with a number. Blanks and opening brackets are removed first, so
  // (0x10) gives 16 and (-1) gives -1. The value comes by copy because it is cut here.
  void Define(const std::string& name, std::string value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '(')) value.erase(0, 1);
    char* end = nullptr;
    const long long v = std::strtoll(value.c_str(), &end, 0);
    // No digits read means a define without a number, such as an include guard; it is ignored
    // instead of being stored as 0. A second define of a name replaces the first.
    if (end != value.c_str()) owner_.defines_[name] = v;
  }

  void ReadHeader(const std::string& file) {
    std::error_code ec;
    std::ifstream in;
    // Tested before opening, so that a folder or device of that name is reported as unreadable.
    if (std::filesystem::is_regular_file(file, ec)) in.open(file);
    if (!in.is_open()) {
      token_.line = line_;
      Fail("cannot read " + file);
      return;
    }
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::string hash, name, value;
      words >> hash;
      // Everything else in a header is passed over, its own #include lines too. As #if lines are
      // not evaluated, defines from both branches are taken and the later one stays.
      if (hash != "#define") continue;
      words >> name;
      std::getline(words, value);
      Define(name, value);
    }
  }

  // ---- values -------------------------------------------------------------------------------
  bool Lookup(const std::string& name, long long& value) const {
    // The script's defines come first and so hide built-in names of the same spelling.
    if (auto it = owner_.defines_.find(name); it != owner_.defines_.end()) {
      value = it->second;
      return true;
    }
    if (auto it = BuiltInNames().find(name); it != BuiltInNames().end()) {
      value = it->second;
      return true;
    }
    return false;
  }

  // Reads one operand: a number, a bracketed expression, a signed or inverted operand, or a known
  // name. An unknown name is a fault and not 0, so a misspelt style does not vanish quietly.
  bool Primary(long long& v) {
    if (token_.kind == Token::Number) {
      v = token_.value;
      Next();
      return true;
    }
    if (IsPunct("(")) {
      Next();
      long long set = 0, clear = 0;
      if (!Expression(set, clear)) return false;
      if (!IsPunct(")")) return Fail("')' expected");
      Next();
      // Inside brackets NOT cannot reach the default style of a control; it only removes bits from
      // the bracket's own value.
      v = set & ~clear;
      return true;
    }
    if (IsPunct("-") || IsPunct("~")) {
      const bool negate = IsPunct("-");
      Next();
      // Calls itself, so signs can be stacked: ~-1 first gives -1 and then 0.
      if (!Primary(v)) return false;
      v = negate ? -v : ~v;
      return true;
    }
    if (token_.kind == Token::Word && Lookup(token_.text, v)) {
      Next();
      return true;
    }
    return Fail("number expected, found '" + token_.text + "'");
  }

  // expr := [NOT] primary { ('|' | '+' | '-') [NOT] primary }. NOT x takes x's bits away from
  // the default style, as in the original's scripts.
  bool Expression(long long& set, long long& clear) {
    // The two results stay apart so that TrailingStyles can apply clear to a control's defaults,
    // which this method does not know.
    set = clear = 0;
    // Starting from 0 with an or makes the first operand the initial value. Operators then apply
    // strictly from left to right without precedence: 1 | 2 + 4 is (1 | 2) + 4 = 7.
    char op = '|';
    while (true) {
      bool notFlag = false;
      if (IsWord("NOT")) {
        notFlag = true;
        Next();
      }
      long long v = 0;
      if (!Primary(v)) return false;
      if (notFlag) {
        // Noted in clear for the caller and removed from what was gathered so far. The operator in
        // front plays no part for a NOT operand.
        clear |= v;
        set &= ~v;
      } else if (op == '-') {
        set -= v;
      } else if (op == '+') {
        set += v;
      } else {
        set |= v;
      }
      // Any other token, such as a comma or the next keyword, ends the expression and stays
      // current for the caller.
      if (IsPunct("|") || IsPunct("+") || IsPunct("-")) {
        op = token_.text[0];
        Next();
        continue;
      }
      return true;
    }
  }

  // An expression where there are no defaults to change, so the cleared bits are taken from the
  // value at once.
  bool Number(long long& v) {
    long long clear = 0;
    if (!Expression(v, clear)) return false;
    v &= ~clear;
    return true;
  }

  bool Short(SHORT& v) {
    long long n = 0;
    if (!Number(n)) return false;
    v = static_cast<SHORT>(n);
    return true;
  }

  bool Text(std::string& s) {
    // Only text in quotes is accepted. On success the token behind it is current, so a caller that
    // wants to report the text's line has to save it first.
    if (token_.kind != Token::String) return Fail("text in quotes expected");
    s = token_.text;
    Next();
    return true;
  }

  // A resource name or type: a number, a defined name, or a word or text that names it.
  bool NameOrId(WORD& id, std::string& name) {
    long long v = 0;
    // A word is tried as a define before it counts as a name: with IDR_MAIN defined as 101 the
    // resource gets id 101, without the define it is named IDR_MAIN. Text in quotes is not looked
    // up.
    if (token_.kind == Token::Number || (token_.kind == Token::Word && Lookup(token_.text, v))) {
      if (token_.kind == Token::Number) v = token_.value;
      // 0 is excluded because in an entry it means that the text names the resource; above 0xFFFF
      // the id would not fit its 16 bits.
      if (v <= 0 || v > 0xFFFF) return Fail("resource id out of range");
      id = static_cast<WORD>(v);
      name.clear();
      Next();
      return true;
    }
    if (token_.kind == Token::Word || token_.kind == Token::String) {
      id = 0;
      // Upper case, the form in which the blob keeps names.
      name = ToUpper(token_.text);
      Next();
      return true;
    }
    return Fail("resource name expected");
  }

  // ---- statements ---------------------------------------------------------------------------
  bool Statement() {
    // The two statements that begin with their own keyword must be tested before the name is read,
    // or STRINGTABLE would be taken for the name of a resource.
    if (IsWord("STRINGTABLE")) return StringTable();
    if (IsWord("LANGUAGE")) {
      // The two numbers are only read past; the resources added in this file carry the language
      // 0x0409.
      Next();
      long long a = 0, b = 0;
      if (!Number(a)) return false;
      SkipComma();
      return Number(b);
    }
    WORD nameId = 0;
    std::string name;
    if (!NameOrId(nameId, name)) return false;
    if (token_.kind != Token::Word && token_.kind != Token::String) return Fail("resource type expected");
    // A type in quotes is always a named type: "HTML" in quotes is not RT_HTML.
    const bool quotedType = token_.kind == Token::String;
    // Left empty for a type in quotes, so that none of the keyword tests below can match it and
    // NameOrId reads it as a named type.
    const std::string type = quotedType ? std::string() : ToUpper(token_.text);
    // These methods are entered with the type word still current and skip it themselves. Toolbar
    // and BinaryResource are entered with the token behind the type and its load options, or
    // behind the type alone.
    if (type == "DIALOG" || type == "DIALOGEX") return Dialog(nameId, name);
    if (type == "VERSIONINFO") return Version(nameId, name);
    if (!quotedType && type == "MENU") return Menu(nameId, name);
    if (!quotedType && type == "ACCELERATORS") return Accelerators(nameId, name);
    if (type == "MENUEX") return Fail(type + " resources are not supported yet");
    if (!quotedType && type == "TOOLBAR") {
      // A toolbar layout gives the button size; "name TOOLBAR file" is a binary resource.
      Next();
      while (token_.kind == Token::Word && IsLoadOption(ToUpper(token_.text))) Next();
      if (token_.kind != Token::String) return Toolbar(nameId, name);
      return BinaryResource(241, {}, nameId, name);
    }
    WORD typeId = 0;
    std::string typeName;
    if (auto it = TypeKeywords().find(type); !quotedType && it != TypeKeywords().end()) {
      // A keyword gives the type number; otherwise the type is a defined number or a name of the
      // script's own, both read by NameOrId.
      typeId = it->second;
      Next();
    } else if (!NameOrId(typeId, typeName)) {
      return false;
    }
    return BinaryResource(typeId, typeName, nameId, name);
  }

  bool BinaryResource(WORD typeId, const std::string& typeName, WORD nameId, const std::string& name) {
    while (token_.kind == Token::Word && IsLoadOption(ToUpper(token_.text))) Next();
    std::string file;
    // Text moves on to the next statement, so the line is saved for the message about an
    // unreadable file.
    const int fileLine = token_.line;
    if (!Text(file)) return false;
    std::vector<BYTE> data;
    // A path that starts with a slash is used as it stands; others are taken from the script's
    // folder.
    if (!ReadFile(!file.empty() && file.front() == '/' ? file : folder_ + "/" + file, data))
      return FailAt(fileLine, "cannot read " + file);
    // A bitmap resource is the file without its 14-byte file header, as on the original.
    if (typeId == 2 && data.size() >= 14 && data[0] == 'B' && data[1] == 'M') data.erase(data.begin(), data.begin() + 14);
    owner_.writer_.Add(typeId, typeName, nameId, name, 0x0409, data);
    return true;
  }

  // Load options, then BEGIN.
  bool OpenBlock() {
    // Skips the type word, which is still current here.
    Next();
    while (token_.kind == Token::Word && !IsBegin()) Next();  // options and characteristics
    if (!IsBegin()) return Fail("BEGIN expected");
    Next();
    return true;
  }

  // Writes UTF-16 units and a zero word, so Hi takes 6 bytes. Inside this class it hides the
  // namespace's PutText, which writes a byte count and the raw bytes.
  static void PutText(std::vector<BYTE>& out, const std::string& text) {
    for (char16_t ch : Utf8ToUtf16(text)) PutWord(out, static_cast<WORD>(ch));
    PutWord(out, 0);
  }

  // The items of one menu level in the original's layout: flags, id (not for a popup), the text;
  // the last item of a level carries MF_END and a popup's items follow it.
  bool MenuItems(std::vector<BYTE>& out) {
    constexpr WORD kGrayed = 0x1, kInactive = 0x2, kChecked = 0x8, kPopup = 0x10, kBarBreak = 0x20,
                   kBreak = 0x40, kEnd = 0x80, kHelp = 0x4000;
    // Offset of the flags of the latest item on this level. An offset stays right while the vector
    // grows, which a pointer would not; SIZE_MAX means no item so far.
    size_t lastFlags = SIZE_MAX;
    while (!IsEnd()) {
      if (token_.kind == Token::End) return Fail("END expected");
      const bool popup = IsWord("POPUP");
      if (!popup && !IsWord("MENUITEM")) return Fail("MENUITEM or POPUP expected");
      Next();
      std::string text;
      long long id = 0;
      WORD flags = popup ? kPopup : 0;
      // A separator has no text and no options. It is stored with flags 0, id 0 and an empty text,
      // three zero words.
      if (!popup && IsWord("SEPARATOR")) {
        Next();
      } else {
        if (!Text(text)) return false;
        if (!popup) {
          SkipComma();
          if (!Number(id)) return false;
          if (id < 0 || id > 0xFFFF) return Fail("menu id out of range");
        }
        // Commas between options may be missing, so the loop also runs on a bare word. It must
        // then recognise the words that begin the next item or close the level, and leave them
        // current.
        while (IsPunct(",") || token_.kind == Token::Word) {
          if (IsPunct(",")) Next();
          if (token_.kind != Token::Word) return Fail("menu option expected");
          const std::string option = ToUpper(token_.text);
          // Opens the popup's items. The brace form is punctuation and ends the loop through its
          // condition.
          if (option == "BEGIN") break;
          if (option == "CHECKED") flags |= kChecked;
          else if (option == "GRAYED") flags |= kGrayed;
          else if (option == "INACTIVE") flags |= kInactive;
          else if (option == "MENUBARBREAK") flags |= kBarBreak;
          else if (option == "MENUBREAK") flags |= kBreak;
          else if (option == "HELP") flags |= kHelp;
          else if (option == "MENUITEM" || option == "POPUP" || option == "END") break;
          else return Fail("unknown menu option " + option);
          Next();
        }
      }
      // Set before the flags are written. For a popup the recursion below appends its items behind
      // it, and this still refers to the popup itself.
      lastFlags = out.size();
      PutWord(out, flags);
      if (!popup) PutWord(out, static_cast<WORD>(id));
      PutText(out, text);
      if (popup) {
        if (!IsBegin()) return Fail("BEGIN expected");
        Next();
        // Without items there would be nothing inside the popup to carry the end mark.
        if (IsEnd()) return Fail("empty popup menu");
        // The nested call marks its own last item and consumes the popup's END.
        if (!MenuItems(out)) return false;
      }
    }
    Next();
    // Only the outermost level can be empty, as an empty popup was refused before the recursion.
    if (lastFlags == SIZE_MAX) return true;
    // The mark fits the low byte, which comes first. A menu with one popup holding one plain item
    // has 0x10 | 0x80 = 0x90 on the popup and 0x80 on the item.
    out[lastFlags] = static_cast<BYTE>(out[lastFlags] | kEnd);
    return true;
  }

  bool Menu(WORD nameId, const std::string& name) {
    if (!OpenBlock()) return false;
    std::vector<BYTE> data;
    // Two zero words stand in front of the first item.
    PutWord(data, 0);  // version
    PutWord(data, 0);  // header size
    if (!MenuItems(data)) return false;
    owner_.writer_.Add(4, {}, nameId, name, 0x0409, data);
    // The Next behind the closing END may have run a faulty directive, which sets the flag without
    // a false return; the other block methods end the same way.
    return !failed_;
  }

  // Entries of eight bytes (flags, key, command, padding); the last carries 0x80.
  bool Accelerators(WORD nameId, const std::string& name) {
    constexpr WORD kVirtKey = 0x1, kNoInvert = 0x2, kShift = 0x4, kControl = 0x8, kAlt = 0x10, kLast = 0x80;
    if (!OpenBlock()) return false;
    std::vector<BYTE> data;
    while (!IsEnd()) {
      if (token_.kind == Token::End) return Fail("END expected");
      // Saved because several checks can be made only after the whole entry has been read.
      const int line = token_.line;
      long long key = 0, id = 0;
      bool control = false, ascii = false;  // ascii: the key is written in quotes
      if (token_.kind == Token::String) {
        std::string k = token_.text;
        Next();
        // ^C becomes the control character 'C' - 'A' + 1 = 3; ^c gives the same, as the letter is
        // raised first.
        if (k.size() == 2 && k[0] == '^') {
          const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(k[1])));
          if (c < 'A' || c > 'Z') return FailAt(line, "control key must be a letter");
          key = c - 'A' + 1;
          control = true;
        } else if (k.size() == 1) {
          key = static_cast<unsigned char>(k[0]);
        } else {
          return FailAt(line, "one key expected");
        }
        ascii = true;
      } else if (!Number(key)) {
        return false;
      }
      SkipComma();
      if (!Number(id)) return false;
      if (id < 0 || id > 0xFFFF || key < 0 || key > 0xFFFF) return FailAt(line, "accelerator out of range");
      WORD flags = 0;
      // Every option here needs its comma, so a word without one begins the next entry as a key.
      while (IsPunct(",")) {
        Next();
        if (token_.kind != Token::Word) return Fail("accelerator option expected");
        const std::string option = ToUpper(token_.text);
        Next();
        if (option == "VIRTKEY") flags |= kVirtKey;
        else if (option == "ASCII") flags &= static_cast<WORD>(~kVirtKey);
        else if (option == "NOINVERT") flags |= kNoInvert;
        else if (option == "SHIFT") flags |= kShift;
        else if (option == "CONTROL") flags |= kControl;
        else if (option == "ALT") flags |= kAlt;
        else return FailAt(line, "unknown accelerator option " + option);
      }
      // Checked after all options are known, since VIRTKEY may come before or after SHIFT and
      // CONTROL. ALT is accepted without it.
      if (control && (flags & kVirtKey)) return FailAt(line, "a control key is not a virtual key");
      if ((flags & (kShift | kControl)) && !(flags & kVirtKey)) return FailAt(line, "SHIFT and CONTROL need VIRTKEY");
      // A virtual key written as a letter in quotes is its upper case.
      if (ascii && (flags & kVirtKey) && key >= 'a' && key <= 'z') key -= 'a' - 'A';
      PutWord(data, flags);
      PutWord(data, static_cast<WORD>(key));
      PutWord(data, static_cast<WORD>(id));
      PutWord(data, 0);
    }
    Next();
    // Eight bytes from the end is the low flag byte of the last entry: with three entries, offset
    // 24 - 8 = 16. An empty table has no entry to mark.
    if (data.size() >= 8) data[data.size() - 8] = static_cast<BYTE>(data[data.size() - 8] | kLast);
    owner_.writer_.Add(9, {}, nameId, name, 0x0409, data);
    return !failed_;
  }

  // Version 1, button width and height, count, then the command of each button (0: a separator).
  bool Toolbar(WORD nameId, const std::string& name) {
    long long width = 0, height = 0;
    // The size is checked after both numbers are read, when the current token may be on another
    // line.
    const int sizeLine = token_.line;
    if (!Number(width)) return false;
    SkipComma();
    if (!Number(height)) return false;
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return FailAt(sizeLine, "toolbar button size out of range");
    if (!IsBegin()) return Fail("BEGIN expected");
    Next();
    std::vector<WORD> ids;
    while (!IsEnd()) {
      if (token_.kind == Token::End) return Fail("END expected");
      if (IsWord("SEPARATOR")) {
        // Stored as id 0, which is why a button with id 0 is refused below.
        Next();
        ids.push_back(0);
        continue;
      }
      if (!IsWord("BUTTON")) return Fail("BUTTON or SEPARATOR expected");
      Next();
      long long id = 0;
      const int line = token_.line;
      if (!Number(id)) return false;
      if (id <= 0 || id > 0xFFFF) return FailAt(line, "toolbar id out of range");
      ids.push_back(static_cast<WORD>(id));
    }
    Next();
    std::vector<BYTE> data;
    // A 16 by 15 toolbar with a button 100, a separator and a button 101 becomes the words 1, 16,
    // 15, 3, 100, 0, 101, which is 14 bytes.
    PutWord(data, 1);
    PutWord(data, static_cast<WORD>(width));
    PutWord(data, static_cast<WORD>(height));
    PutWord(data, static_cast<WORD>(ids.size()));
    for (WORD id : ids) PutWord(data, id);
    owner_.writer_.Add(241, {}, nameId, name, 0x0409, data);
    return !failed_;
  }

  bool StringTable() {
    Next();
    while (token_.kind == Token::Word && !IsBegin()) Next();  // options
    if (!IsBegin()) return Fail("BEGIN expected");
    Next();
    while (!IsEnd()) {
      if (token_.kind == Token::End) return Fail("END expected");
      long long id = 0;
      // Text moves past the entry, so its line is kept for the range and duplicate faults.
      const int line = token_.line;
      if (!Number(id)) return false;
      SkipComma();
      std::string text;
      if (!Text(text)) return false;
      // Must come before the cast to UINT below, which would turn a negative id into a large one.
      // The upper limit also keeps the block number within 16 bits.
      if (id < 0 || id > 0xFFFF) return FailAt(line, "string id out of range");
      // All string tables of the script fill one map, so an id is found to be a duplicate across
      // tables as well. Nothing is written yet; Blob makes the blocks.
      if (!owner_.strings_.emplace(static_cast<UINT>(id), text).second)
        return FailAt(line, "string " + std::to_string(id) + " defined twice");
    }
    Next();
    return !failed_;
  }

  bool Dialog(WORD nameId, const std::string& name) {
    Next();
    while (token_.kind == Token::Word && IsLoadOption(ToUpper(token_.text))) Next();
    DialogTemplate d;
    // Position and size are required, with commas optional between them.
    if (!Short(d.x)) return false;
    SkipComma();
    if (!Short(d.y)) return false;
    SkipComma();
    if (!Short(d.cx)) return false;
    SkipComma();
    if (!Short(d.cy)) return false;
    if (IsPunct(",")) {  // help id of extended dialogs
      Next();
      // Read to get past it; the template does not receive the value.
      long long help = 0;
      if (!Number(help)) return false;
    }
    // Remembered because CAPTION changes the style only when no STYLE was written, and the two may
    // come in either order.
    bool styleGiven = false;
    DWORD style = 0x80000000u | 0x00800000u | 0x00080000u;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    bool caption = false, font = false;
    while (!IsBegin()) {
      if (token_.kind != Token::Word) return Fail("BEGIN expected");
      const std::string word = ToUpper(token_.text);
      Next();
      long long v = 0;
      if (word == "STYLE") {
        if (!Number(v)) return false;
        // A STYLE replaces the default as a whole and is not added to it.
        style = static_cast<DWORD>(v);
        styleGiven = true;
      } else if (word == "EXSTYLE") {
        if (!Number(v)) return false;
        d.exStyle = static_cast<DWORD>(v);
      } else if (word == "CAPTION") {
        if (!Text(d.caption)) return false;
        caption = true;
      } else if (word == "FONT") {
        if (!Number(v)) return false;
        d.fontSize = static_cast<WORD>(v);
        SkipComma();
        if (!Text(d.fontFace)) return false;
        // The further font values are read past; only size and face reach the template.
        while (IsPunct(",")) {  // weight, italic, character set
          Next();
          if (!Number(v)) return false;
        }
        font = true;
      } else if (word == "MENU") {
        WORD id = 0;
        std::string menu;
        if (!NameOrId(id, menu)) return false;
        // The template has one text field for the menu, so an id is put there as decimal digits:
        // 101 becomes the text 101.
        d.menu = id ? std::to_string(id) : menu;
      } else if (word == "CLASS") {
        if (!Text(d.className)) return false;
      } else if (word == "LANGUAGE") {
        if (!Number(v)) return false;
        SkipComma();
        if (!Number(v)) return false;
      } else if (word == "CHARACTERISTICS" || word == "VERSION") {
        if (!Number(v)) return false;
      } else {
        return Fail("unknown dialog statement " + word);
      }
    }
    // Decided after the loop, once all statements are known. A caption without STYLE gives
    // 0x80880000 | 0x00C00000 = 0x80C80000.
    if (caption && !styleGiven) style |= 0x00C00000u;  // WS_CAPTION
    if (font) style |= 0x40;                           // DS_SETFONT
    d.style = style;
    // Steps over BEGIN; from here every token belongs to a control until END.
    Next();
    while (!IsEnd()) {
      if (token_.kind == Token::End) return Fail("END expected");
      DialogControl c;
      if (!Control(c)) return false;
      d.controls.push_back(std::move(c));
    }
    Next();
    owner_.writer_.Add(5, {}, nameId, name, 0x0409, EncodeDialogTemplate(d));
    return !failed_;
  }

  bool Rect(DialogControl& c, bool sizeOptional) {
    if (!Short(c.x)) return false;
    SkipComma();
    if (!Short(c.y)) return false;
    // Used for ICON, whose size may be left out: without a comma after y the size fields keep
    // their initial values. A comma means that a width and height follow.
    if (sizeOptional && !IsPunct(",")) return true;
    SkipComma();
    if (!Short(c.cx)) return false;
    SkipComma();
    return Short(c.cy);
  }

  // Style and extended style at the end of a control line, added to the defaults; a kind given
  // in the style (the bits of `kindMask`: a combo box's CBS_DROPDOWN) replaces the default's.
  bool TrailingStyles(DialogControl& c, DWORD defaults, DWORD kindMask = 0) {
    long long set = 0, clear = 0;
    // Holds when the line ends without a style.
    c.style = defaults;
    if (IsPunct(",")) {
      Next();
      if (!Expression(set, clear)) return false;
      // A COMBOBOX starts as 0x50010001. CBS_DROPDOWN is 2, and or-ing it in would give 3, which
      // is CBS_DROPDOWNLIST; clearing the two kind bits first gives 0x50010002.
      if (static_cast<DWORD>(set) & kindMask) defaults &= ~kindMask;
      // Clearing comes last, so NOT can take away a default: for a PUSHBUTTON, NOT WS_TABSTOP
      // turns 0x50010000 into 0x50000000.
      c.style = static_cast<DWORD>((defaults | set) & ~clear);
      if (IsPunct(",")) {
        Next();
        long long ex = 0;
        if (!Number(ex)) return false;
        c.exStyle = static_cast<DWORD>(ex);
      }
    }
    return true;
  }

  bool ControlText(std::string& text) {
    // Text in quotes is kept exactly, in its own case.
    if (token_.kind == Token::String) return Text(text);
    long long v = 0;  // an icon or bitmap named by id
    WORD id = 0;
    std::string name;
    // The lookup only decides which form this is; NameOrId reads the value again and checks its
    // range. A name defined as 101 gives #101, the form FindResource takes for an id.
    if (token_.kind == Token::Number || (token_.kind == Token::Word && Lookup(token_.text, v))) {
      if (!NameOrId(id, name)) return false;
      text = "#" + std::to_string(id);
      return true;
    }
    if (!NameOrId(id, name)) return false;
    // A bare word without a define names the resource and is in upper case from NameOrId.
    text = name;
    return true;
  }

  bool Control(DialogControl& c) {
    if (token_.kind != Token::Word) return Fail("control expected");
    const std::string word = ToUpper(token_.text);
    Next();
    long long id = 0;
    if (word == "CONTROL") {
      // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
      if (!ControlText(c.text)) return false;
      SkipComma();
      if (!Number(id)) return false;
      SkipComma();
      if (token_.kind == Token::String) {
        c.className = token_.text;
      } else if (token_.kind == Token::Word) {
        c.className = token_.text;
        // A bare class word is given the spelling of the table, so button becomes Button. Other
        // class names, and those in quotes, stay as written.
        for (const ControlKind& k : kControls)
          if (EqualsNoCase(token_.text, k.className)) c.className = k.className;
      } else {
        return Fail("control class expected");
      }
      Next();
      SkipComma();
      long long set = 0, clear = 0;
      if (!Expression(set, clear)) return false;
      // Child and visible are the only defaults here, and NOT WS_VISIBLE can remove the second. In
      // this form the style stands before the position; in the short forms it comes after it.
      c.style = static_cast<DWORD>((kChild | kVisible | set) & ~clear);
      SkipComma();
      if (!Rect(c, false)) return false;
      if (IsPunct(",")) {
        Next();
        long long ex = 0;
        if (!Number(ex)) return false;
        c.exStyle = static_cast<DWORD>(ex);
      }
      // Stored as a signed number, so IDC_STATIC stays -1.
      c.id = static_cast<INT>(id);
      return true;
    }
    for (const ControlKind& k : kControls) {
      if (word != k.keyword) continue;
      c.className = k.className;
      // EDITTEXT, COMBOBOX, LISTBOX and SCROLLBAR have no text and begin with the id.
      if (k.hasText) {
        if (!ControlText(c.text)) return false;
        SkipComma();
      }
      if (!Number(id)) return false;
      SkipComma();
      c.id = static_cast<INT>(id);
      if (!Rect(c, word == "ICON")) return false;
      // Only a combo box has kind bits that a written style replaces; with a mask of 0 the
      // defaults are kept and the style is added.
      return TrailingStyles(c, kChild | kVisible | k.style, word == "COMBOBOX" ? 0x3 : 0);
    }
    return Fail("unknown control " + word);
  }

  bool FourWords(DWORD& ms, DWORD& ls) {
    // All four numbers are required; a shorter version is a fault, as Number then meets the next
    // keyword.
    long long w[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      if (i) SkipComma();
      if (!Number(w[i])) return false;
    }
    // Each part keeps 16 bits, the first in the upper half: 1,2,3,4 gives 0x00010002 and
    // 0x00030004.
    ms = static_cast<DWORD>(((w[0] & 0xFFFF) << 16) | (w[1] & 0xFFFF));
    ls = static_cast<DWORD>(((w[2] & 0xFFFF) << 16) | (w[3] & 0xFFFF));
    return true;
  }

  bool Version(WORD nameId, const std::string& name) {
    Next();
    VersionInfo info;
    // Signature and structure version are not taken from the script. The other fixed words start
    // at zero and stay so when no statement sets them, the file date among them.
    info.fixed.dwSignature = VS_FFI_SIGNATURE;
    info.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    while (!IsBegin()) {
      if (token_.kind != Token::Word) return Fail("BEGIN expected");
      const std::string word = ToUpper(token_.text);
      Next();
      long long v = 0;
      if (word == "FILEVERSION") {
        // The two version statements read four numbers themselves and so must branch off before
        // the single Number below.
        if (!FourWords(info.fixed.dwFileVersionMS, info.fixed.dwFileVersionLS)) return false;
        continue;
      }
      if (word == "PRODUCTVERSION") {
        if (!FourWords(info.fixed.dwProductVersionMS, info.fixed.dwProductVersionLS)) return false;
        continue;
      }
      if (!Number(v)) return false;
      const auto d = static_cast<DWORD>(v);
      if (word == "FILEFLAGSMASK") info.fixed.dwFileFlagsMask = d;
      else if (word == "FILEFLAGS") info.fixed.dwFileFlags = d;
      else if (word == "FILEOS") info.fixed.dwFileOS = d;
      else if (word == "FILETYPE") info.fixed.dwFileType = d;
      else if (word == "FILESUBTYPE") info.fixed.dwFileSubtype = d;
      else return Fail("unknown version statement " + word);
    }
    Next();
    while (!IsEnd()) {
      // The end of the text is not the word BLOCK, so this test also stops the loop when an END is
      // missing. The VALUE tests below do the same for their loops.
      if (!IsWord("BLOCK")) return Fail("BLOCK expected");
      Next();
      std::string block;
      if (!Text(block)) return false;
      if (!IsBegin()) return Fail("BEGIN expected");
      Next();
      if (EqualsNoCase(block, "StringFileInfo")) {
        while (!IsEnd()) {
          if (!IsWord("BLOCK")) return Fail("BLOCK expected");
          Next();
          VersionStringTable table;
          if (!Text(table.key)) return false;
          if (!IsBegin()) return Fail("BEGIN expected");
          Next();
          while (!IsEnd()) {
            if (!IsWord("VALUE")) return Fail("VALUE expected");
            Next();
            std::string key, value;
            if (!Text(key)) return false;
            SkipComma();
            if (!Text(value)) return false;
            while (!value.empty() && value.back() == '\0') value.pop_back();  // "...\0" as often written
            // Null characters at the end were removed because the encoder adds one itself: 1.0
            // reads back with the length 4, its null included.
            table.values.emplace_back(key, value);
          }
          // Consumes the END of one language table; the END of the outer block is taken after the
          // if chain.
          Next();
          info.tables.push_back(std::move(table));
        }
      } else if (EqualsNoCase(block, "VarFileInfo")) {
        while (!IsEnd()) {
          if (!IsWord("VALUE")) return Fail("VALUE expected");
          Next();
          std::string key;
          if (!Text(key)) return false;
          // One value may list several pairs, each opened by a comma. The comma inside a pair is
          // optional, the one before it is not.
          while (IsPunct(",")) {
            Next();
            long long language = 0, codePage = 0;
            if (!Number(language)) return false;
            SkipComma();
            if (!Number(codePage)) return false;
            info.translations.emplace_back(static_cast<WORD>(language), static_cast<WORD>(codePage));
          }
        }
      } else {
        return Fail("unknown version block " + block);
      }
      Next();
    }
    Next();
    owner_.writer_.Add(16, {}, nameId, name, 0x0409, EncodeVersionInfo(info));
    return !failed_;
  }

  // Receives all results; it must outlive the parser.
  ResourceScript& owner_;
  std::string path_;
  std::string folder_;
  // A reference and not a copy, so the text passed to the constructor has to stay alive through
  // Run.
  const std::string& text_;
  // Offset of the first byte behind the current token.
  size_t pos_ = 0;
  // Line at pos_, which can be past the line of the current token.
  int line_ = 1;
  // True from a newline until the next token; a directive is recognised only while it holds.
  bool atLineStart_ = true;
  // The only lookahead: decisions are made on this token and the scanner never steps back.
  Token token_;
  // Once set it stays set, and the stored error belongs to the first fault.
  bool failed_ = false;
};

// Reads the file as it is and hands it to CompileText. The path goes along because it gives both
// the prefix of messages and the folder for includes.
bool ResourceScript::Compile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = path + ": cannot read";
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  return CompileText(path, s.str());
}

bool ResourceScript::CompileText(const std::string& path, const std::string& text) {
  // The parser lives only for this call. Nothing collected earlier is cleared, so a second script
  // adds its resources to the first and sees its defines; a string id used in both is a duplicate.
  ScriptParser parser(*this, path, text);
  return parser.Run();
}

std::vector<BYTE> ResourceScript::Blob() const {
  // Works on a copy, so the string blocks are not added to the member and a repeated call gives
  // the same blob.
  ResourceBlobWriter writer = writer_;
  // Strings go in blocks of 16 as on the original: block n+1 holds ids 16n..16n+15, each a
  // UTF-16 text with its length in front (0 for an id without a string).
  std::map<UINT, std::vector<std::u16string>> blocks;
  for (const auto& [id, text] : strings_) {
    // Id 37 goes to block (37 >> 4) + 1 = 3, slot 37 & 15 = 5. Counting from 1 matters because a
    // resource id of 0 would mean a named entry; the highest id, 65535, gives block 4096.
    auto& block = blocks[(id >> 4) + 1];
    // Creates the 16 empty slots on first use and changes nothing for later strings of the block.
    block.resize(16);
    block[id & 15] = Utf8ToUtf16(text);
  }
  for (const auto& [blockId, texts] : blocks) {
    std::vector<BYTE> data;
    for (const std::u16string& t : texts) {
      // The length counts UTF-16 units, not bytes, and no null follows. All 16 slots are written,
      // so a reader can reach slot n by stepping over n texts.
      PutWord(data, static_cast<WORD>(t.size()));
      for (char16_t ch : t) PutWord(data, static_cast<WORD>(ch));
    }
    // The map keeps the blocks in rising order, and each becomes one resource of type 6 with the
    // block number as its id.
    writer.Add(6, {}, static_cast<WORD>(blockId), {}, 0x0409, data);
  }
  return writer.Finish();
}

}  // namespace platform
