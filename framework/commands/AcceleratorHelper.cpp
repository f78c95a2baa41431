/*
 * Converts accelerator records to text and back, and stores them as six bytes. Copy normalises the
 * input and passes it to the virtual StringToVirtualKey, which picks a name table for the shared
 * ParseWithTable. GenerateDescription runs the other way, through two virtual methods that append
 * first the modifiers and then the key to m_strText. That string serves both directions, so each
 * parse or generation replaces what the previous one left there. The two classes differ in their
 * tables, their modifier spelling and one extra Escape rule.
 */
#include "framework/commands/AcceleratorHelper.h"

#include <cctype>
#include <iterator>

#include "framework/base/storage/Win32ExtStorage.h"
#include "platform/storage/Archive.h"

namespace {

// The flag bits that a parse owns. Other bits of fVirt, such as FNOINVERT, survive a parse.
constexpr BYTE kParsedBits = FVIRTKEY | FSHIFT | FCONTROL | FALT;
constexpr WORD kEscape = 27;
constexpr const char* kDefaultStream = "Accelerator";

using KeyName = CAcceleratorHelper::KeyName;

// Upper-case names.
constexpr KeyName kFirstStyle[] = {
    {8, "BACKSPACE", "BACKSPACE"}, {9, "TAB", "TAB"}, {12, "CLEAR", "CLEAR"}, {13, "ENTER", "ENTER"},
    {19, "PAUSE", "PAUSE"}, {27, "ESC", "ESC"}, {32, "SPACEBAR", "SPACEBAR"}, {33, "PAGE UP", "PAGE UP"},
    {34, "PAGE DOWN", "PAGE DOWN"}, {35, "END", "END"}, {36, "HOME", "HOME"},
    {37, "LEFT ARROW", "LEFT ARROW"}, {38, "UP ARROW", "UP ARROW"}, {39, "RIGHT ARROW", "RIGHT ARROW"},
    {40, "DOWN ARROW", "DOWN ARROW"}, {41, "SELECT", "SELECT"}, {42, "PRINT", "PRINT"},
    {44, "PRINT SCREEN", "PRINT SCREEN"}, {45, "INS", "INS"}, {46, "DEL", "DEL"}, {47, "HELP", "HELP"},
    {96, "NUMERICPAD 0", "Numericpad 0"}, {97, "NUMERICPAD 1", "Numericpad 1"},
    {98, "NUMERICPAD 2", "Numericpad 2"}, {99, "NUMERICPAD 3", "Numericpad 3"},
    {100, "NUMERICPAD 4", "Numericpad 4"}, {101, "NUMERICPAD 5", "Numericpad 5"},
    {102, "NUMERICPAD 6", "Numericpad 6"}, {103, "NUMERICPAD 7", "Numericpad 7"},
    {104, "NUMERICPAD 8", "Numericpad 8"}, {105, "NUMERICPAD 9", "Numericpad 9"},
    {106, "MULTIPLY", "Multiply"}, {107, "ADD", "Add"}, {108, "SEPARATOR", "Separator"},
    {109, "SUBTRACT", "Subtract"}, {110, "DECIMAL", "Decimal"}, {111, "DIVIDE", "Divide"},
    {112, "F1", "F1"}, {113, "F2", "F2"}, {114, "F3", "F3"}, {115, "F4", "F4"}, {116, "F5", "F5"},
    {117, "F6", "F6"}, {118, "F7", "F7"}, {119, "F8", "F8"}, {120, "F9", "F9"}, {121, "F10", "F10"},
    {122, "F11", "F11"}, {123, "F12", "F12"}, {124, "F13", "F13"}, {125, "F14", "F14"},
    {126, "F15", "F15"}, {127, "F16", "F16"}, {128, "F17", "F17"}, {129, "F18", "F18"},
    {130, "F19", "F19"}, {131, "F20", "F20"}, {132, "F21", "F21"}, {133, "F22", "F22"},
    {134, "F23", "F23"}, {135, "F24", "F24"}};

// Mixed-case names. Escape is "Esc" (read also as "ESCAPE"), so that "Ctrl+C" stays Ctrl with
// the letter C.
constexpr KeyName kSecondStyle[] = {
    {8, "BACK", "Back"}, {9, "TAB", "Tab"}, {12, "CLEAR", "Clear"}, {13, "RETURN", "Return"},
    {19, "PAUSE", "Pause"}, {27, "ESC", "Esc"}, {27, "ESCAPE", "Esc"}, {32, "SPACE", "Space"},
    {33, "PAGEUP", "PageUp"}, {34, "PAGEDOWN", "PageDown"}, {35, "END", "End"}, {36, "HOME", "Home"},
    {37, "LEFT", "Left"}, {38, "UP", "Up"}, {39, "RIGHT", "Right"}, {40, "DOWN", "Down"},
    {41, "SELECT", "Select"}, {42, "PRINT", "Print"}, {44, "PRINTSCREEN", "PrintScreen"},
    {45, "INSERT", "Insert"}, {46, "DELETE", "Delete"}, {47, "HELP", "Help"},
    {96, "NUMPAD0", "NumPad0"}, {97, "NUMPAD1", "NumPad1"}, {98, "NUMPAD2", "NumPad2"},
    {99, "NUMPAD3", "NumPad3"}, {100, "NUMPAD4", "NumPad4"}, {101, "NUMPAD5", "NumPad5"},
    {102, "NUMPAD6", "NumPad6"}, {103, "NUMPAD7", "NumPad7"}, {104, "NUMPAD8", "NumPad8"},
    {105, "NUMPAD9", "NumPad9"}, {106, "MULTIPLY", "Multiply"}, {107, "ADD", "Add"},
    {108, "SEPARATOR", "Separator"}, {109, "SUBTRACT", "Subtract"}, {110, "DECIMAL", "Decimal"},
    {111, "DIVIDE", "Divide"},
    {112, "F1", "F1"}, {113, "F2", "F2"}, {114, "F3", "F3"}, {115, "F4", "F4"}, {116, "F5", "F5"},
    {117, "F6", "F6"}, {118, "F7", "F7"}, {119, "F8", "F8"}, {120, "F9", "F9"}, {121, "F10", "F10"},
    {122, "F11", "F11"}, {123, "F12", "F12"}, {124, "F13", "F13"}, {125, "F14", "F14"},
    {126, "F15", "F15"}, {127, "F16", "F16"}, {128, "F17", "F17"}, {129, "F18", "F18"},
    {130, "F19", "F19"}, {131, "F20", "F20"}, {132, "F21", "F21"}, {133, "F22", "F22"},
    {134, "F23", "F23"}, {135, "F24", "F24"}};

// Loading and storing both resolve the name here, so null and the empty text lead to the same
// stream in either direction.
const char* StreamName(const char* name) { return name == nullptr || *name == '\0' ? kDefaultStream : name; }

}  // namespace

CAcceleratorHelper::CAcceleratorHelper(BOOL virtualKey) { SetVirtualKeyFlag(virtualKey); }

// Virtual calls made while this constructor runs reach the base versions, so the text is read with
// the first table even if a derived object is being built.
CAcceleratorHelper::CAcceleratorHelper(const char* text) { Copy(text); }

CAcceleratorHelper::CAcceleratorHelper(const ACCEL& accel) : m_accel(accel) {}

// Replaces the record alone. m_strText and m_bKeyParsed still describe the last parse or
// generation.
CAcceleratorHelper& CAcceleratorHelper::operator=(const ACCEL& accel) {
  m_accel = accel;
  return *this;
}

CAcceleratorHelper& CAcceleratorHelper::operator=(const tagZEBACCEL& accel) {
  SetAccel(accel);
  return *this;
}

CAcceleratorHelper& CAcceleratorHelper::operator=(const char* text) {
  Copy(text);
  return *this;
}

// The complement is computed as an int, hence the cast back to BYTE; the other flag bits keep
// their values.
void CAcceleratorHelper::SetFlag(BYTE bit, BOOL on) {
  m_accel.fVirt = static_cast<BYTE>(on ? (m_accel.fVirt | bit) : (m_accel.fVirt & ~bit));
}

void CAcceleratorHelper::SetVirtualKeyCode(WORD code) {
  m_accel.key = code;
  SetVirtualKeyFlag(TRUE);
}

void CAcceleratorHelper::SetCharacterKeyCode(WORD code) {
  m_accel.key = code;
  SetVirtualKeyFlag(FALSE);
}

void CAcceleratorHelper::GetAccel(tagZEBACCEL& accel) const {
  accel.fVirt = m_accel.fVirt;
  accel.key = m_accel.key;
  accel.cmd = m_accel.cmd;
}

void CAcceleratorHelper::SetAccel(const tagZEBACCEL& accel) {
  m_accel.fVirt = accel.fVirt;
  m_accel.key = accel.key;
  m_accel.cmd = accel.cmd;
}

CAcceleratorHelper::operator tagZEBACCEL() const {
  tagZEBACCEL out{};
  GetAccel(out);
  return out;
}

// Null counts as empty text, which clears the modifiers and the virtual-key flag but keeps the
// key. White space is trimmed at the ends alone: in "Ctrl + A" the pieces "CTRL " and " A" match
// no modifier and no key.
void CAcceleratorHelper::Copy(const char* text) {
  std::string t = text == nullptr ? std::string() : text;
  // The cast to unsigned char is needed because toupper is undefined for negative values. Upper
  // case lets one spelling per name suffice in the tables.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!t.empty() && space(t.back())) t.pop_back();
  size_t first = 0;
  while (first < t.size() && space(t[first])) ++first;
  m_strText = t.substr(first);
  StringToVirtualKey(m_strText);
}

// Unknown words are skipped without an error, so "FOO+A" parses as a plain A. Ctrl is counted
// besides being flagged, since the flag cannot show that the word came twice.
void CAcceleratorHelper::StringToVirtualBehaviour(const std::string& word) {
  if (word == "CTRL") {
    m_accel.fVirt |= FCONTROL;
    ++m_nCtrlWords;
  } else if (word == "SHIFT") {
    m_accel.fVirt |= FSHIFT;
  } else if (word == "ALT") {
    m_accel.fVirt |= FALT;
  }
}

// Splits off the modifiers, then looks up what is left. For "CTRL+SHIFT+A" the loop takes CTRL and
// SHIFT, the table has no "A", and the letter test sets key 65 with FVIRTKEY.
void CAcceleratorHelper::ParseWithTable(const std::string& text, const KeyName* table, size_t count) {
  // Without this reset, modifiers and the virtual-key flag of an earlier parse would leak into
  // this one. The key itself is left alone.
  m_accel.fVirt &= static_cast<BYTE>(~kParsedBits);
  m_nCtrlWords = 0;
  m_bKeyParsed = FALSE;
  std::string rest = text;
  // Each pass removes one word with its plus sign, so the text after the last plus becomes the key
  // name. "CTRL++" ends with an empty name and therefore finds no key.
  for (size_t plus; (plus = rest.find('+')) != std::string::npos;) {
    StringToVirtualBehaviour(rest.substr(0, plus));
    rest.erase(0, plus + 1);
  }
  for (size_t i = 0; i < count; ++i) {
    if (rest == table[i].parse) {
      SetVirtualKeyCode(table[i].code);
      m_bKeyParsed = TRUE;
      return;
    }
  }
  // Virtual-key codes of digits and capital letters equal their ASCII codes, so the character
  // serves as the code and the tables need no entries for them.
  if (rest.size() == 1 && ((rest[0] >= '0' && rest[0] <= '9') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
    SetVirtualKeyCode(static_cast<WORD>(rest[0]));
    m_bKeyParsed = TRUE;
  }
}

void CAcceleratorHelper::StringToVirtualKey(const std::string& text) {
  ParseWithTable(text, kFirstStyle, std::size(kFirstStyle));
}

// "CTRL+CTRL+C" counts two Ctrl words and turns key C into 27, with the control flag still set;
// "CTRL+C" counts one and stays C. The virtual-key test matters because a failed parse keeps the
// old key: a C left from before must not become Escape.
void CNetAcceleratorHelper::StringToVirtualKey(const std::string& text) {
  ParseWithTable(text, kSecondStyle, std::size(kSecondStyle));
  // Older writers gave Ctrl+Escape as "Ctrl+Ctrl+C": a second Ctrl before a C means Escape.
  if (m_nCtrlWords >= 2 && GetVirtualKeyFlag() && m_accel.key == 'C') m_accel.key = kEscape;
}

bool CAcceleratorHelper::KeyText(const KeyName* table, size_t count, std::string& out) const {
  if (!GetVirtualKeyFlag()) {
    // A character code is written as its low byte, without a table lookup.
    out = std::string(1, static_cast<char>(m_accel.key & 0xFF));
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    // The first entry with the code wins, so where a code has two parse names, as 27 has in the
    // second table, the earlier one supplies the output.
    if (table[i].code == m_accel.key) {
      out = table[i].output;
      return true;
    }
  }
  if ((m_accel.key >= '0' && m_accel.key <= '9') || (m_accel.key >= 'A' && m_accel.key <= 'Z')) {
    out = std::string(1, static_cast<char>(m_accel.key));
    return true;
  }
  return false;
}

// Appends to m_strText, so it has to run before the key name is added.
void CAcceleratorHelper::VirtualBehaviourToString() {
  if (GetCtrlControlFlag()) m_strText += "CTRL+";
  if (GetShiftControlFlag()) m_strText += "SHIFT+";
  if (GetAltControlFlag()) m_strText += "ALT+";
}

void CNetAcceleratorHelper::VirtualBehaviourToString() {
  if (GetCtrlControlFlag()) m_strText += "Ctrl+";
  if (GetShiftControlFlag()) m_strText += "Shift+";
  if (GetAltControlFlag()) m_strText += "Alt+";
}

void CAcceleratorHelper::VirtualKeyToString() {
  std::string key;
  // A failed lookup drops the modifier prefix as well: Ctrl with virtual key 200 gives the empty
  // text, not a dangling "CTRL+".
  if (KeyText(kFirstStyle, std::size(kFirstStyle), key)) m_strText += key;
  else m_strText.clear();
}

void CNetAcceleratorHelper::VirtualKeyToString() {
  std::string key;
  if (KeyText(kSecondStyle, std::size(kSecondStyle), key)) m_strText += key;
  else m_strText.clear();
}

// The reference points at m_strText, which the next Copy or GenerateDescription rewrites; a caller
// that keeps the text needs its own copy.
const std::string& CAcceleratorHelper::GenerateDescription(BOOL keyOnly) {
  m_strText.clear();
  if (!keyOnly) VirtualBehaviourToString();
  VirtualKeyToString();
  return m_strText;
}

void CAcceleratorHelper::Read(CArchive& ar) {
  BYTE flags = 0, pad = 0;
  WORD key = 0, cmd = 0;
  // Extracting into locals first keeps the record unchanged if the archive throws midway. The pad
  // byte is read to stay in step and then dropped.
  ar >> flags >> pad >> key >> cmd;
  m_accel = {flags, key, cmd};
}

void CAcceleratorHelper::Write(CArchive& ar) const {
  // The zero byte puts the key at offset 2, the same layout that the stream methods use.
  ar << m_accel.fVirt << BYTE{0} << m_accel.key << m_accel.cmd;
}

BOOL CAcceleratorHelper::LoadAccelFromStg(IStorage* storage, const char* streamName) {
  if (storage == nullptr) return FALSE;
  Win32Ext::CStream stream;
  if (!stream.OpenExisting(StreamName(streamName), storage, TRUE)) return FALSE;  // a fresh stream starts at 0
  BYTE b[6] = {};
  ULONG read = 0;
  // A short read has to fail here, before the record is assigned.
  if (!stream.Read(b, sizeof b, &read) || read != sizeof b) return FALSE;
  // Bytes 09 00 41 00 39 30 give the flags FVIRTKEY and FCONTROL, key 0x41 (A) and command 0x3039,
  // which is 12345.
  m_accel = {b[0], static_cast<WORD>(b[2] | (b[3] << 8)), static_cast<WORD>(b[4] | (b[5] << 8))};
  return TRUE;
}

BOOL CAcceleratorHelper::StoreAccelToStg(IStorage* storage, const char* streamName) const {
  if (storage == nullptr) return FALSE;
  Win32Ext::CStream stream;
  if (!stream.CreateNew(StreamName(streamName), storage, FALSE)) return FALSE;
  // Shifting out the low byte first fixes the stored order whatever the byte order of the machine.
  const BYTE b[6] = {m_accel.fVirt, 0, static_cast<BYTE>(m_accel.key), static_cast<BYTE>(m_accel.key >> 8),
                     static_cast<BYTE>(m_accel.cmd), static_cast<BYTE>(m_accel.cmd >> 8)};
  return stream.Write(b, sizeof b);
}

// The text is parsed here and not by the base constructor, because the override takes part only
// once the base is complete. The first table would not recognise "PageUp", as it spells the name
// with a space.
CNetAcceleratorHelper::CNetAcceleratorHelper(const char* text) : CAcceleratorHelper(TRUE) { Copy(text); }

CNetAcceleratorHelper::CNetAcceleratorHelper(const ACCEL& accel) : CAcceleratorHelper(accel) {}
