/*
 * Turns typed settings into calls on the few virtual primitives of a backing and rebuilds the
 * types on the way back. Whole numbers go through the long primitives; doubles, names, colours,
 * fonts and window placements become text for the string primitive, and flags can take either
 * route. The value forms of the numeric, flag and enum reads call their pointer forms and fall
 * back to the default on failure. Parsed text comes in through ReadLimitedText with a fixed limit
 * per type, so a change to a text form has to be made in writer, reader and limit together.
 */
#include "framework/base/profile/Profile.h"

#include "framework/base/system/FontText.h"
#include "framework/base/system/StrSep.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace Profile {

const char CProfile::c_szSep_Komma[] = ",";

namespace {

// The flag words in the order they are tested: a true word, then its false partner.
const char* const kFlagWords[][2] = {{"True", "False"}, {"On", "Off"}, {"Yes", "No"}, {"1", "0"}};

// The parts of a list value, split at every comma (empty parts count).
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  CStrSep pieces(text.c_str(), CProfile::c_szSep_Komma);
  std::string piece;
  while (pieces.GetNext(piece, false)) parts.push_back(piece);
  return parts;
}

// The C run time's atol for a 32-bit long: out-of-range values saturate.
LONG AtoLong(const std::string& text) {
  // Parsing in 64 bits first lets the two range checks see the overflow: "3000000000" becomes
  // 2147483647 instead of wrapping to a negative number. Text without a leading number gives 0.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(v);
}

// A narrow unsigned read: the number when it is below `limit`, else the default.
template <class T>
int ReadNarrow(CProfile& profile, const char* section, const char* key, T defaultValue, T* value, ULONG limit) {
  // The value is read as a LONG so that an oversized number is seen before it is narrowed. On
  // failure *value is left untouched.
  LONG v = defaultValue;
  if (!profile.Read(section, key, static_cast<LONG>(defaultValue), &v)) return 0;
  // The unsigned cast rejects negative numbers with the same comparison: for a BYTE, 300 fails
  // against 256, and -1 becomes 4294967295 and fails too. A rejected number yields the default,
  // but the read still returns 1.
  if (value) *value = static_cast<ULONG>(v) < limit ? static_cast<T>(v) : defaultValue;
  return 1;
}

// The value form of a read: the value when the pointer form succeeds, else the default.
template <class T>
T ValueOrDefault(CProfile& profile, const char* section, const char* key, T defaultValue) {
  // The type of &value selects the pointer overload of Read, so T has to be exactly one of the
  // types that have one. Whatever a failed read left in value is discarded.
  T value = defaultValue;
  return profile.Read(section, key, defaultValue, &value) ? value : defaultValue;
}

}  // namespace

// ---- Writing ----

int CProfile::Write(const char* section, const char* key, LONG value) {
  return _WriteLong(section, key, value, NumTypeDetect);
}

int CProfile::Write(const char* section, const char* key, LONGLONG value) {
  return _WriteLongLong(section, key, value, NumTypeDetect);
}

int CProfile::Write(const char* section, const char* key, BYTE value, tagNumType type) {
  return _WriteLong(section, key, static_cast<LONG>(value), type);
}

int CProfile::Write(const char* section, const char* key, WORD value, tagNumType type) {
  return _WriteLong(section, key, static_cast<LONG>(value), type);
}

// The cast keeps the 32 bits, so 0xFFFFFFFF reaches the primitive as -1; the ULONG read casts back
// and restores it.
int CProfile::Write(const char* section, const char* key, ULONG value, tagNumType type) {
  return _WriteLong(section, key, static_cast<LONG>(value), type);
}

int CProfile::Write(const char* section, const char* key, const char* text) {
  return _WriteString(section, key, text);
}

int CProfile::Write(const char* section, const char* key, double value) {
  char text[64];
  // Twenty significant digits are more than the 17 a double needs to survive the trip through
  // text, at the price of forms such as 0.10000000000000000555 for 0.1. The longest result, with
  // sign, point and a three-digit exponent, is 27 characters and fits the 29 that the double read
  // accepts.
  std::snprintf(text, sizeof text, "%.20G", value);
  return _WriteString(section, key, text);
}

void CProfile::WriteByte(const char* section, const char* key, BYTE value, int radix) {
  _WriteLong(section, key, static_cast<LONG>(value), radix == 16 ? NumTypeHexadecimal : NumTypeDecimal);
}

void CProfile::WriteWord(const char* section, const char* key, WORD value, int radix) {
  _WriteLong(section, key, static_cast<LONG>(value), radix == 16 ? NumTypeHexadecimal : NumTypeDecimal);
}

void CProfile::WriteDword(const char* section, const char* key, ULONG value, int radix) {
  _WriteLong(section, key, static_cast<LONG>(value), radix == 16 ? NumTypeHexadecimal : NumTypeDecimal);
}

// Any non-zero flag is stored as true, so 5 is written as 1 or as the true word. The number style
// uses the long primitive, which is why ReadFlag has to look for both text and a number.
int CProfile::WriteFlag(const char* section, const char* key, int flag, tagFlagStyle style) {
  if (style == FlagNumber) return _WriteLong(section, key, flag ? 1 : 0, NumTypeDetect);
  return _WriteString(section, key, Flag2String(flag, style));
}

int CProfile::WriteEnum(const char* section, const char* key, const char* const* names, int index) {
  // The index is checked against the table so that a wrong one never reads past its end.
  if (!names || index < 0) return 0;
  // Walks the entries before index to find an earlier terminator. With {"A", "B", null} and index
  // 3 it stops at entry 2 and never touches entry 3; index 2 passes the loop and is caught by the
  // test after it.
  for (int i = 0; i < index; ++i) {
    if (!names[i]) return 0;
  }
  if (!names[index]) return 0;
  return _WriteString(section, key, names[index]);
}

int CProfile::WriteEnum(const char* section, const char* key, int value) {
  return _WriteLong(section, key, static_cast<LONG>(value), NumTypeDetect);
}

void CProfile::WriteColor(const char* section, const char* key, COLORREF colour) {
  char text[48];
  // Padding to three places keeps the columns aligned: red 255, green 0, blue 16 is written as
  // "255,  0, 16".
  std::snprintf(text, sizeof text, "%3d,%3d,%3d", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  _WriteString(section, key, text);
}

void CProfile::WriteFont(const char* section, const char* key, const LOGFONTA& font) {
  _WriteString(section, key, FormatFontText(font).c_str());
}

void CProfile::WriteWindowPlacement(const char* section, const char* key, const WINDOWPLACEMENT& placement) {
  char text[96];
  // The order is top, left, bottom, right, and ReadWindowPlacement relies on it: a window shown
  // with 1, from left 20, top 10 to right 320, bottom 210 gives "1,10,20,210,320". Five 32-bit
  // numbers and four commas take at most 59 characters, within the reader's limit of 63.
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", static_cast<int>(placement.showCmd),
                placement.rcNormalPosition.top, placement.rcNormalPosition.left, placement.rcNormalPosition.bottom,
                placement.rcNormalPosition.right);
  _WriteString(section, key, text);
}

int CProfile::WriteCLSID(const char*, const char*, const GUID&) { return 0; }

// ---- Reading ----

int CProfile::Read(const char* section, const char* key, LONG defaultValue, LONG* value) {
  return _ReadLong(section, key, defaultValue, value);
}

LONG CProfile::Read(const char* section, const char* key, LONG defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

int CProfile::Read(const char* section, const char* key, BYTE defaultValue, BYTE* value) {
  return ReadNarrow(*this, section, key, defaultValue, value, 256);
}

BYTE CProfile::Read(const char* section, const char* key, BYTE defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

int CProfile::Read(const char* section, const char* key, WORD defaultValue, WORD* value) {
  return ReadNarrow(*this, section, key, defaultValue, value, 65536);
}

WORD CProfile::Read(const char* section, const char* key, WORD defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

int CProfile::Read(const char* section, const char* key, ULONG defaultValue, ULONG* value) {
  // The default makes the same bit-preserving trip through LONG as a stored value, so defaults
  // above 2147483647 come back unchanged.
  LONG v = static_cast<LONG>(defaultValue);
  if (!_ReadLong(section, key, static_cast<LONG>(defaultValue), &v)) return 0;
  if (value) *value = static_cast<ULONG>(v);
  return 1;
}

ULONG CProfile::Read(const char* section, const char* key, ULONG defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

int CProfile::Read(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) {
  return _ReadLongLong(section, key, defaultValue, value);
}

LONGLONG CProfile::Read(const char* section, const char* key, LONGLONG defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

// A missing key arrives as empty text and gives the default with result 1. When the primitive
// fails, the default is still stored, unlike the narrow and ULONG reads, which leave *value alone.
int CProfile::Read(const char* section, const char* key, double defaultValue, double* value) {
  int ok = 0;
  const std::string text = ReadLimitedText(section, key, 29, &ok);
  if (!ok) {
    if (value) *value = defaultValue;
    return 0;
  }
  if (value) *value = text.empty() ? defaultValue : std::atof(text.c_str());
  return 1;
}

double CProfile::Read(const char* section, const char* key, double defaultValue) {
  return ValueOrDefault(*this, section, key, defaultValue);
}

int CProfile::Read(const char* section, const char* key, const char* defaultValue, char* buffer, ULONG size) {
  return _ReadString(section, key, defaultValue, buffer, size);
}

int CProfile::Read(const char* section, const char* key, const char* defaultValue, std::string& text, ULONG size) {
  // The buffer grows towards size as the text needs it, so a large size (up to 0xFFFFFFFF)
  // costs no more than the text itself. A text that fills the buffer may have been cut: it is
  // read again into a larger one.
  size_t capacity = std::min<size_t>(size, 256);
  for (;;) {
    // The extra byte holds the terminator set after the call, so strlen stays inside the buffer
    // even if the primitive fills all of capacity. It also makes a size of 0 work: the buffer is
    // one byte long and the text comes out empty.
    std::vector<char> buffer(capacity + 1, '\0');
    const int result = _ReadString(section, key, defaultValue, buffer.data(), static_cast<ULONG>(capacity));
    buffer[capacity] = '\0';
    const size_t length = std::strlen(buffer.data());
    // A text is taken as complete only if it leaves a byte to spare besides its terminator: with
    // capacity 256, 254 characters are accepted but 255 might be a cut text and are read again.
    // The second test ends the loop at the caller's size; for 1000 the capacities are 256, 512 and
    // 1000.
    if (length + 1 < capacity || capacity >= size) {
      text.assign(buffer.data(), length);
      return result;
    }
    capacity = std::min<size_t>(size, capacity * 2);
  }
}

// The result is dropped, so after a failure the caller gets whatever the primitive left in the
// buffer; the default is not put in here.
std::string CProfile::Read(const char* section, const char* key, const char* defaultValue, ULONG size) {
  std::string text;
  Read(section, key, defaultValue, text, size);
  return text;
}

void CProfile::ReadString(const char* section, const char* key, const char* defaultValue, char* buffer, int size) {
  // Without this test a negative size would turn into a huge unsigned one in the cast below. The
  // buffer is left untouched, not even terminated.
  if (size <= 0) return;
  _ReadString(section, key, defaultValue, buffer, static_cast<ULONG>(size));
}

void CProfile::ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                          int size) {
  Read(section, key, defaultValue, text, size > 0 ? static_cast<ULONG>(size) : 0);
}

int CProfile::ReadFlag(const char* section, const char* key, int defaultValue, int* value) {
  // Seven characters hold the longest flag word, "False", with room to spare, so a longer text
  // cannot be cut down to a matching word.
  const std::string text = ReadLimitedText(section, key, 7, nullptr);
  if (!text.empty()) {
    int flag = 0;
    if (text[0] == '\x01') {
      flag = 1;
    } else {
      flag = String2Flag(text.c_str());
      // Unknown text gives the caller's default exactly as passed, and the read still counts as
      // successful.
      if (flag < 0) flag = defaultValue;
    }
    if (value) *value = flag;
    return 1;
  }
  // No text: the value may be kept as a number (registry and storage backings).
  LONG number = defaultValue ? 1 : 0;
  // A stored number is handed on as it is, so callers should test for non-zero rather than compare
  // with 1. The default, in contrast, was reduced to 1 or 0 above.
  const int result = _ReadLong(section, key, number, &number);
  if (result && value) *value = static_cast<int>(number);
  return result;
}

int CProfile::ReadFlag(const char* section, const char* key, int defaultValue) {
  int value = defaultValue;
  return ReadFlag(section, key, defaultValue, &value) ? value : defaultValue;
}

int CProfile::ReadEnum(const char* section, const char* key, const char* const* names, int defaultValue,
                       int* value) {
  int ok = 0;
  // The limit equals the 32 bytes String2Enum compares, so a longer name, cut here, still matches
  // its table entry.
  const std::string text = ReadLimitedText(section, key, 32, &ok);
  if (!ok) return 0;
  // Empty text skips the lookup; otherwise a missing value would match an empty name in the table
  // instead of giving the default.
  const int index = text.empty() ? -1 : String2Enum(text.c_str(), names);
  if (value) *value = index < 0 ? defaultValue : index;
  return 1;
}

int CProfile::ReadEnum(const char* section, const char* key, const char* const* names, int defaultValue) {
  int value = defaultValue;
  return ReadEnum(section, key, names, defaultValue, &value) ? value : defaultValue;
}

int CProfile::ReadEnum(const char* section, const char* key, int min, int max, int defaultValue, int* value) {
  LONG v = defaultValue;
  if (!_ReadLong(section, key, defaultValue, &v)) return 0;
  // The default itself is not checked against the range, so a caller can pass -1 with 0..3 to
  // recognise a missing or out-of-range value.
  if (value) *value = (v < min || v > max) ? defaultValue : static_cast<int>(v);
  return 1;
}

int CProfile::ReadEnum(const char* section, const char* key, int min, int max, int defaultValue) {
  int value = defaultValue;
  return ReadEnum(section, key, min, max, defaultValue, &value) ? value : defaultValue;
}

int CProfile::ReadColor(const char* section, const char* key, COLORREF& colour) {
  const std::string text = ReadLimitedText(section, key, 31, nullptr);
  const std::vector<std::string> parts = SplitList(text);
  // Missing or short text returns before colour is assigned, so the caller's colour survives.
  // Parts after the third are ignored.
  if (parts.size() < 3) return 0;
  const auto byte = [&](size_t i) { return static_cast<COLORREF>(StrVal(parts[i].c_str(), NumTypeDetect) & 0xFF); };
  // Red sits in the lowest byte, matching GetRValue in the writer. Each part is masked to its low
  // byte first, so a parsed 256 counts as 0 and cannot spill into the next colour.
  colour = byte(0) | (byte(1) << 8) | (byte(2) << 16);
  return 1;
}

int CProfile::ReadFont(const char* section, const char* key, LOGFONTA& font) {
  const std::string text = ReadLimitedText(section, key, 255, nullptr);
  return ParseFontText(text.c_str(), font, false) ? 1 : 0;
}

int CProfile::ReadWindowPlacement(const char* section, const char* key, WINDOWPLACEMENT& placement) {
  const std::string text = ReadLimitedText(section, key, 63, nullptr);
  const std::vector<std::string> parts = SplitList(text);
  // The count is checked before the first assignment, so the placement is changed completely or
  // not at all. Only the show command and the normal rectangle are set; other fields keep what the
  // caller put there.
  if (parts.size() < 5) return 0;
  placement.showCmd = static_cast<UINT>(AtoLong(parts[0]));
  placement.rcNormalPosition.top = AtoLong(parts[1]);
  placement.rcNormalPosition.left = AtoLong(parts[2]);
  placement.rcNormalPosition.bottom = AtoLong(parts[3]);
  placement.rcNormalPosition.right = AtoLong(parts[4]);
  return 1;
}

int CProfile::ReadCLSID(const char*, const char*, const GUID&) { return 0; }

// ---- Static helpers ----

int CProfile::String2Flag(const char* text) {
  if (!text) return -1;
  for (const auto& pair : kFlagWords) {
    if (strcasecmp(text, pair[0]) == 0) return 1;
    if (strcasecmp(text, pair[1]) == 0) return 0;
  }
  return -1;
}

const char* CProfile::Flag2String(int flag, tagFlagStyle style) {
  int row = 3;
  if (style == FlagTrueFalse) row = 0;
  else if (style == FlagOnOff) row = 1;
  else if (style == FlagYesNo) row = 2;
  // Column 0 holds the true word. The pointer refers to a string literal, so it stays valid and
  // must not be freed.
  return kFlagWords[row][flag ? 0 : 1];
}

int CProfile::String2Enum(const char* text, const char* const* names) {
  if (!text || !names) return -1;
  for (int i = 0; names[i]; ++i) {
    // Names that agree in their first 32 bytes cannot be told apart, and the earlier one wins.
    if (strncasecmp(text, names[i], 32) == 0) return i;
  }
  return -1;
}

std::string CProfile::ReadLimitedText(const char* section, const char* key, ULONG limit, int* result) {
  std::vector<char> buffer(limit + 1, '\0');
  // The primitive is given the limit plus one for the terminator, and the empty default makes a
  // missing key look the same as an empty value.
  const int r = _ReadString(section, key, "", buffer.data(), limit + 1);
  if (result) *result = r;
  buffer[limit] = '\0';
  return buffer.data();
}

}  // namespace Profile
