/*
 * Converts VARIANT values to text and back with one format object per variant type, and keeps
 * those formats in a storage node. The array finds the format through a map from type to element
 * index and forwards the call; the format then goes to a whole-number, real or date path. Formats
 * are checked before printf or sscanf sees them, and a failed check comes back as empty text or an
 * empty variant. For dates, the strings and field counts used for printing and parsing are derived
 * from the node format and the resolution, so a change of either must pass through
 * UpdateTimeFormat. Differences are printed by one path and added back to the previous value by
 * another, and integer wrap-around cancels between the two.
 */
#include "framework/charts/XMLNodePrintFmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/ValueFormat.h"
#include "platform/core/Text.h"

// These strings name the values inside a stored block, so changing one makes blocks already
// written unreadable under the new name.
const char* const CXMLNodePrintFmt::m_szVARTYPEKey = "VarType";
const char* const CXMLNodePrintFmt::m_szFormatKey = "NodeFmt";
const char* const CXMLNodePrintFmt::m_szAbsoluteTimeModeFlagKey = "AbsoluteTimeMode";
const char* const CXMLNodePrintFmt::m_szTimeAxisResKey = "TimeAxisRes";
const char* const CXMLNodePrintFmt::m_szTimeOnlyFlagKey = "TimeOnly";
const char* const CXMLNodePrintFmt::m_szMicroSecondsTimeFormatExt = ":%US";
const char* const CXMLNodePrintFmt::m_szNanoSecondsTimeFormatExt = ":%NS";

const char* const CXMLNodePrintFmtArray::m_szStgObjRootNode = "DataStgFmt";
const char* const CXMLNodePrintFmtArray::m_szStgObjCountKey = "FmtStgObjCount";
// Takes the element's index, so the first format is stored under "FmtStgObj_0"; storing and
// restoring must build the name the same way.
const char* const CXMLNodePrintFmtArray::m_szStgObjFormatKey = "FmtStgObj_%d";

// Reals are printed with the digits that read back to the same value (9 for 4-byte, 17 for 8-byte
// reals); "%f" of older settings blocks keeps working where a block names it.
const tagXMLNodePrintFmt CXMLNodePrintFmtArray::m_cDefPrintFmt[] = {
    {VT_UI1, "%Xh"}, {VT_I2, "%d"}, {VT_UI2, "%Xh"}, {VT_I4, "%d"}, {VT_UI4, "%Xh"}, {VT_R4, "%.9g"}, {VT_R8, "%.17g"},
    {VT_DATE, "%d.%m.%Y %H:%M:%S:%MS\t%H:%M:%S:%MS"}, {VT_I1, "%d"}, {VT_BOOL, "%d"}, {VT_I8, "%d"}, {VT_UI8, "%Xh"},
    {VT_EMPTY, nullptr}};
// Lists the unsigned types alone, so applying this table leaves the formats of signed, real and
// date elements as they are. The VT_EMPTY row ends the walk and must stay last.
const tagXMLNodePrintFmt CXMLNodePrintFmtArray::m_cUnsignedIntHexPrintFmt[] = {
    {VT_UI1, "%Xh"}, {VT_UI2, "%Xh"}, {VT_UI4, "%Xh"}, {VT_UI8, "%Xh"}, {VT_EMPTY, nullptr}};
const tagXMLNodePrintFmt CXMLNodePrintFmtArray::m_cUnsignedIntDecPrintFmt[] = {
    {VT_UI1, "%u"}, {VT_UI2, "%u"}, {VT_UI4, "%u"}, {VT_UI8, "%u"}, {VT_EMPTY, nullptr}};

namespace {

// Sub-second fields are bounded so that no field of a stored text overflows the arithmetic.
constexpr long kFieldLimit = 1000000;
// Stored blocks name a handful of formats; more keys than this are not looked at.
constexpr ULONG kMaxStoredFormats = 256;

// VT_BOOL counts as an integer here: VARIANT_TRUE is -1, so with the default "%d" it is stored as
// "-1".
bool IsIntegerType(VARTYPE vt) {
  return vt == VT_I2 || vt == VT_I4 || vt == VT_I1 || vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_BOOL ||
         vt == VT_I8 || vt == VT_UI8;
}
// Besides grouping types, this selects base 16 for the fallback parse in GetVariantValue; signed
// types fall back to base 10.
bool IsUnsignedType(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8; }
bool Is64BitType(VARTYPE vt) { return vt == VT_I8 || vt == VT_UI8; }

// The one conversion of a checked value format: its position, width digits, "l" and letter.
struct Conversion {
  size_t start = 0;  // the "%"
  size_t end = 0;    // one past the letter
  std::string width;
  bool isLong = false;
  char letter = 0;
};

// Finds the first real conversion and steps over "%%" pairs: in "50%% %d" it reports start 5 and
// end 7. The width is appended to, so the caller must pass a fresh Conversion. Returns false when
// there is no conversion or the format ends before its letter. It does not judge the letter; that
// is left to CheckValueFormat.
bool FindConversion(const std::string& format, Conversion& c) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    c.start = i++;
    while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') c.width += format[i++];
    // A precision is stepped over but not recorded, since scanf formats have no such part and
    // printing uses the original format string.
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    if (i < format.size() && format[i] == 'l') c.isLong = true, ++i;
    if (i >= format.size()) return false;
    c.letter = format[i];
    c.end = i + 1;
    return true;
  }
  return false;
}

// A whole number through a checked integer format, with the argument type the conversion reads;
// the value is taken as 32 bits, as the stored formats were written for.
std::string PrintWhole(const std::string& format, int64_t value) {
  Conversion c;
  // The check comes before the value reaches Format, because a conversion of another kind would
  // read an argument of the wrong type. The empty result is what callers report as failure.
  if (CheckValueFormat(format) != ValueConversion::Integer || !FindConversion(format, c)) return {};
  const bool sign = c.letter == 'd' || c.letter == 'i';
  // Going through uint32_t keeps the low 32 bits whatever the sign: the difference 5 - 10 of two
  // VT_I4 values arrives as 4294967291 and becomes -5 again for "%d". With "%Xh" the same bits
  // print as "FFFFFFFBh".
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(value));
  const uint32_t u = static_cast<uint32_t>(value);
  // The argument's type must match the length modifier exactly, as a variadic call converts
  // nothing to fit; hence long for "%ld" and int for "%d".
  if (c.isLong) {
    return sign ? platform::Format(format.c_str(), static_cast<long>(s)) : platform::Format(format.c_str(), static_cast<unsigned long>(u));
  }
  return sign ? platform::Format(format.c_str(), static_cast<int>(s)) : platform::Format(format.c_str(), static_cast<unsigned>(u));
}

// A whole 64-bit number through a checked integer format: its conversion is read as "ll".
std::string PrintWhole64(const std::string& format, int64_t value) {
  Conversion c;
  if (CheckValueFormat(format) != ValueConversion::Integer || !FindConversion(format, c)) return {};
  const size_t letter = c.end - 1;
  // Puts "ll" directly before the letter and drops a single "l" already there: "%Xh" becomes
  // "%llXh" and "%5ld" becomes "%5lld". Without it printf would read an argument narrower than the
  // 64-bit one passed.
  const std::string wide = format.substr(0, c.isLong ? letter - 1 : letter) + "ll" + format.substr(letter);
  if (c.letter == 'd' || c.letter == 'i') return platform::Format(wide.c_str(), static_cast<long long>(value));
  return platform::Format(wide.c_str(), static_cast<unsigned long long>(static_cast<uint64_t>(value)));
}

std::string PrintReal(const std::string& format, double value) {
  if (CheckValueFormat(format) != ValueConversion::Floating) return {};
  return platform::Format(format.c_str(), value);
}

// The scanf form of a checked value format: the literal text as it stands, the conversion with
// its width only, read into a 64-bit integer or a double.
std::string ScanFormat(const std::string& format, bool real) {
  Conversion c;
  if (!FindConversion(format, c)) return {};
  std::string letter(1, c.letter);
  if (real) letter = "l" + std::string(c.letter == 'F' ? "f" : letter);
  else letter = "ll" + letter;
  return format.substr(0, c.start) + "%" + c.width + letter + format.substr(c.end);
}

// Widens the value by its type, so signed types keep their sign. A VT_UI8 above the int64_t range
// comes back negative with its bits intact, which the unsigned arithmetic and printing in the
// callers undo. Types that are not integers give 0.
int64_t ValueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_BOOL: return v.boolVal;
    case VT_I8: return v.llVal;
    case VT_UI8: return static_cast<int64_t>(v.ullVal);
    default: return 0;
  }
}

// Narrows to the low bits of the target type, and the difference lists depend on this cut: 259
// stored as VT_UI1 gives 3. A type outside the list leaves the variant empty.
void StoreWhole(VARIANT& v, VARTYPE vt, int64_t value) {
  v.vt = vt;
  switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4: v.lVal = static_cast<LONG>(static_cast<uint32_t>(value)); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(value); break;
    case VT_I8: v.llVal = value; break;
    case VT_UI8: v.ullVal = static_cast<uint64_t>(value); break;
    default: v.vt = VT_EMPTY; break;
  }
}

// The difference of two dates in days, on the linear day count.
double DateDifference(double newer, double older) { return COleDateTimeMS::Linear(newer) - COleDateTimeMS::Linear(older); }

double UnitsPerDay(tagTimeAxisMinResolution resolution) {
  switch (resolution) {
    case TimeAxisResolutionMilliSeconds: return 86400e3;
    case TimeAxisResolutionMicroSeconds: return 86400e6;
    case TimeAxisResolutionNanoSeconds: return 86400e9;
  }
  // An unknown resolution gives 0, which callers test for before they divide by the result.
  return 0;
}

void Trim(std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Text without leading digits gives 0, and larger numbers are held to kFieldLimit on both sides,
// so the value fits an int before the cast.
int FieldValue(const std::string& field) {
  long v = std::strtol(field.c_str(), nullptr, 10);
  if (v > kFieldLimit) v = kFieldLimit;
  if (v < -kFieldLimit) v = -kFieldLimit;
  return static_cast<int>(v);
}

}  // namespace

// ---- CXMLNodePrintFmt ----

CXMLNodePrintFmt::CXMLNodePrintFmt(VARTYPE vt, const char* format) : m_vt(vt), m_strNodeFmt(format ? format : "") {
  UpdateTimeFormat();
}

// The flag works in reverse: a zero absoluteFlag puts the format in time-only mode.
CXMLNodePrintFmt::CXMLNodePrintFmt(const tagXMLNodePrintFmt& row, int absoluteFlag)
    : m_vt(row.vt), m_strNodeFmt(row.format ? row.format : ""), m_bTimeOnly(!absoluteFlag) {
  UpdateTimeFormat();
}

// The first row of the matching type wins. A null format becomes an empty string, and the derived
// date strings are rebuilt at once so that they cannot lag behind the node format.
void CXMLNodePrintFmt::UpdatePrintFmt(const tagXMLNodePrintFmt* table) {
  for (; table && table->vt != VT_EMPTY; ++table) {
    if (table->vt == m_vt) {
      m_strNodeFmt = table->format ? table->format : "";
      UpdateTimeFormat();
      return;
    }
  }
}

void CXMLNodePrintFmt::SetTimeAxisRes(tagTimeAxisMinResolution resolution) {
  m_resolution = resolution;
  UpdateTimeFormat();
}

// Rebuilds the derived strings from m_strNodeFmt each time instead of extending the old ones, so
// repeated calls do not pile up suffixes. Must run after a change of type, node format or
// resolution.
void CXMLNodePrintFmt::UpdateTimeFormat() {
  if (m_vt != VT_DATE) return;
  const size_t tab = m_strNodeFmt.find('\t');
  if (tab == std::string::npos) {
    // Without a tab there is a single format, which then serves both as absolute and as
    // time-of-day format.
    m_strAbsoluteFmt = m_strTimeFmt = m_strNodeFmt;
  } else {
    m_strAbsoluteFmt = m_strNodeFmt.substr(0, tab);
    m_strTimeFmt = m_strNodeFmt.substr(tab + 1);
    m_strTimeFmt.erase(0, m_strTimeFmt.find_first_not_of(' '));
  }
  std::string suffix;
  if (m_resolution == TimeAxisResolutionMicroSeconds) suffix = m_szMicroSecondsTimeFormatExt;
  // Nanoseconds come as a further field after the microseconds, so this resolution adds two
  // fields, not one.
  if (m_resolution == TimeAxisResolutionNanoSeconds)
    suffix = std::string(m_szMicroSecondsTimeFormatExt) + m_szNanoSecondsTimeFormatExt;
  m_strAbsoluteFmt += suffix;
  m_strTimeFmt += suffix;
  // AnalyseDateString compares these counts with the fields of a text to tell a full date from a
  // time of day. The default format gives 7 and 4 at milliseconds, 8 and 5 at microseconds, 9 and
  // 6 at nanoseconds.
  m_lAbsoluteFieldCount = CountFmtParts(m_strAbsoluteFmt);
  m_lTimeFieldCount = CountFmtParts(m_strTimeFmt);
}

double CXMLNodePrintFmt::TimeShiftTimeOnlyValue(double x) const {
  // With a start time of 45000.0, a time of day of 0.25 becomes 45000.25, while a value already at
  // or past the start stays unchanged, so shifting it again does no harm in that case.
  if (m_vt == VT_DATE && m_bTimeOnly && x < m_startTime) return x + m_startTime;
  return x;
}

// For numbers, empty text means the format did not fit the type, and the call returns FALSE. Dates
// return TRUE without a look at the text. This path chooses the date format by the time-only flag
// alone, unlike PrintfDate.
BOOL CXMLNodePrintFmt::PrintToString(const VARIANT& v, std::string& text) const {
  if (!IsFormat(v)) return FALSE;
  switch (v.vt) {
    case VT_I1:
    case VT_BOOL:
    case VT_I2:
    case VT_UI1:
    case VT_UI2:
    case VT_I4:
    case VT_UI4: text = PrintWhole(m_strNodeFmt, ValueOf(v)); return !text.empty();
    case VT_I8:
    case VT_UI8: text = PrintWhole64(m_strNodeFmt, ValueOf(v)); return !text.empty();
    case VT_R4: text = PrintReal(m_strNodeFmt, v.fltVal); return !text.empty();
    case VT_R8: text = PrintReal(m_strNodeFmt, v.dblVal); return !text.empty();
    case VT_DATE: text = COleDateTimeMS(v.date).Format((m_bTimeOnly ? m_strTimeFmt : m_strAbsoluteFmt).c_str()); return TRUE;
    default: return FALSE;
  }
}

// Both values must have this format's type. The result is meant for GetVariantDiffValue, which
// adds it to the same previous value. For VT_UI1 going from 5 to 3, "%Xh" prints -2 as
// "FFFFFFFEh"; reading keeps FEh, and 5 + 254 cut to a byte is 3 again.
BOOL CXMLNodePrintFmt::PrintDifferenceToString(const VARIANT& newValue, const VARIANT& previous,
                                               std::string& text) const {
  if (!IsFormat(newValue) || previous.vt != newValue.vt) return FALSE;
  switch (newValue.vt) {
    case VT_I1:
    case VT_BOOL:
    case VT_I2:
    case VT_UI1:
    case VT_UI2: text = PrintWhole(m_strNodeFmt, ValueOf(newValue) - ValueOf(previous)); break;
    case VT_I8:
    case VT_UI8:
      // Subtracts as unsigned because that wraps by definition, whereas signed 64-bit overflow is
      // undefined.
      text = PrintWhole64(m_strNodeFmt, static_cast<int64_t>(static_cast<uint64_t>(ValueOf(newValue)) -
                                                             static_cast<uint64_t>(ValueOf(previous))));
      break;
    case VT_I4:
    case VT_UI4:
      // The 32-bit difference wraps in the same way, and PrintWhole then reads it as signed or
      // unsigned according to the conversion letter.
      text = PrintWhole(m_strNodeFmt, static_cast<uint32_t>(ValueOf(newValue)) - static_cast<uint32_t>(ValueOf(previous)));
      break;
    case VT_R4: text = PrintReal(m_strNodeFmt, static_cast<double>(newValue.fltVal) - previous.fltVal); break;
    case VT_R8: text = PrintReal(m_strNodeFmt, newValue.dblVal - previous.dblVal); break;
    case VT_DATE: PrintDateDiffString(DateDifference(newValue.date, previous.date), text); break;
    default: return FALSE;
  }
  // Also covers a date span whose unit count does not fit 32 bits: PrintDateDiffString leaves the
  // text empty and the caller gets FALSE.
  return !text.empty();
}

void CXMLNodePrintFmt::PrintfDate(double date, std::string& text) const {
  // Either flag is enough to drop the day here; PrintfDateAbsoluteTime looks at m_bAbsoluteTime
  // alone.
  text = COleDateTimeMS(date).Format((m_bTimeOnly || m_bAbsoluteTime ? m_strTimeFmt : m_strAbsoluteFmt).c_str());
}

void CXMLNodePrintFmt::PrintfDateAbsoluteTime(double date, std::string& text) const {
  text = COleDateTimeMS(date).Format((m_bAbsoluteTime ? m_strTimeFmt : m_strAbsoluteFmt).c_str());
}

void CXMLNodePrintFmt::PrintfDateWithDay(double date, std::string& text) const {
  // The text shows whole units of the resolution: rounded here, a date does not lose up to a
  // unit to the cut of the finest field.
  text = COleDateTimeMS(RoundDateToUnit(date)).Format(m_strAbsoluteFmt.c_str());
}

// Zero stands for "not a date format", and the unit methods below take it as their signal to leave
// the input alone or return FALSE.
double CXMLNodePrintFmt::GetUnitsPerDay() const { return m_vt == VT_DATE ? UnitsPerDay(m_resolution) : 0.0; }

double CXMLNodePrintFmt::RoundDateToUnit(double date) const {
  const double perDay = GetUnitsPerDay();
  if (perDay == 0 || !std::isfinite(date)) return date;
  const double linear = COleDateTimeMS::Linear(date);
  const double day = std::floor(linear);
  // Rounds the fraction of the day, not the whole date, so the product stays within 8.64e13 even
  // at nanoseconds, below the 2^53 limit up to which a double holds whole numbers exactly. A whole
  // date near 45000 would give about 3.9e18. A fraction that rounds up to a full day carries into
  // the next day through the addition.
  return COleDateTimeMS::FromLinear(day + std::round((linear - day) * perDay) / perDay);
}

double CXMLNodePrintFmt::DateFromUnits(double origin, int64_t units) const {
  const double perDay = GetUnitsPerDay();
  if (perDay == 0) return origin;
  // The units are added on the linear count so that the sum also holds across day zero: at
  // milliseconds, 21600000 units move the origin on by 0.25 day.
  return COleDateTimeMS::FromLinear(COleDateTimeMS::Linear(origin) + static_cast<double>(units) / perDay);
}

// FALSE reports a format without units or a null text. The content of the text is not checked, so
// one without leading digits reads as 0 units.
BOOL CXMLNodePrintFmt::ReadDateUnits(const char* text, int64_t& units) const {
  if (GetUnitsPerDay() == 0 || !text) return FALSE;
  units = std::strtol(text, nullptr, 10);
  return TRUE;
}

void CXMLNodePrintFmt::PrintDateDiffString(double span, std::string& text) const {
  text.clear();
  if (!m_bTimeOnly) {
    text = COleDateTimeMS(span).Format(m_strAbsoluteFmt.c_str());
    return;
  }
  const double perDay = UnitsPerDay(m_resolution);
  if (perDay == 0) {
    text = "0";
    return;
  }
  // Adds half a unit away from zero and cuts the rest, so 2.5 units become 3 and -2.5 become -3.
  // In milliseconds a quarter of a day is written as "21600000".
  const double units = std::trunc(span * perDay + (span < 0 ? -0.5 : 0.5));
  // A count that does not fit 32 bits has no text; the chunk writer never asks for one.
  if (!(units >= std::numeric_limits<int32_t>::min() && units <= std::numeric_limits<int32_t>::max())) return;
  text = platform::Format("%d", static_cast<int>(units));
}

bool CXMLNodePrintFmt::ScanInteger(const char* text, int64_t& value) const {
  // Must come first: it ensures that the scan format built from the node format has one integer
  // conversion, matching the single pointer given to sscanf.
  if (CheckValueFormat(m_strNodeFmt) != ValueConversion::Integer) return false;
  const std::string scan = ScanFormat(m_strNodeFmt, false);
  Conversion c;
  FindConversion(m_strNodeFmt, c);
  // The signedness of the variable follows the conversion letter. An unsigned value beyond the
  // int64_t range keeps its bits in the cast, and StoreWhole turns them back for VT_UI8.
  if (c.letter == 'd' || c.letter == 'i') {
    long long v = 0;
    if (std::sscanf(text, scan.c_str(), &v) != 1) return false;
    value = static_cast<int64_t>(v);
  } else {
    unsigned long long v = 0;
    // sscanf counts conversions, not literals, so "FF" is accepted as well as "FFh" by the format
    // "%Xh".
    if (std::sscanf(text, scan.c_str(), &v) != 1) return false;
    value = static_cast<int64_t>(v);
  }
  return true;
}

bool CXMLNodePrintFmt::ScanReal(const char* text, double& value) const {
  if (CheckValueFormat(m_strNodeFmt) != ValueConversion::Floating) return false;
  return std::sscanf(text, ScanFormat(m_strNodeFmt, true).c_str(), &value) == 1;
}

// Tries the node format first and a plain parse second, so text written under another format can
// still be read. A null text, a number that neither way can read, or an unsupported type gives an
// empty variant. A date differs: its variant is VT_DATE even when AnalyseDateString finds no date
// and returns 0.0.
VARIANT CXMLNodePrintFmt::GetVariantValue(const char* text, int asDifference, int addStartTime) const {
  VARIANT v;
  VariantInit(&v);
  if (!text) return v;
  if (IsIntegerType(m_vt)) {
    int64_t value = 0;
    if (!ScanInteger(text, value)) {
      if (Is64BitType(m_vt)) {
        if (!ScanNumericValue64(text, value, IsUnsignedType(m_vt) ? 16 : 10)) return v;
      } else {
        LONG parsed = 0;
        if (!ScanNumericValue(text, parsed, IsUnsignedType(m_vt) ? 16 : 10)) return v;
        // The parser delivers a signed LONG, so an unsigned value goes through ULONG first: the
        // bits FFFFFFFFh widen to 4294967295 instead of -1.
        value = IsUnsignedType(m_vt) ? static_cast<int64_t>(static_cast<ULONG>(parsed)) : parsed;
      }
    }
    StoreWhole(v, m_vt, value);
  } else if (m_vt == VT_R4 || m_vt == VT_R8) {
    double value = 0;
    if (!ScanReal(text, value) && !SimpleFloatParse(text, value)) return v;
    v.vt = m_vt;
    if (m_vt == VT_R4) v.fltVal = static_cast<float>(value);
    else v.dblVal = value;
  } else if (m_vt == VT_DATE) {
    v.vt = VT_DATE;
    v.date = AnalyseDateString(text, asDifference) + (addStartTime ? m_startTime : 0.0);
  }
  return v;
}

// Reverses PrintDifferenceToString: reads the text as a difference, without the start time, and
// adds it to the previous value. The result has the type of the previous value, or is empty.
VARIANT CXMLNodePrintFmt::GetVariantDiffValue(const char* text, const VARIANT& previous) const {
  VARIANT d = GetVariantValue(text, TRUE, FALSE);
  VARIANT result;
  VariantInit(&result);
  // A difference that did not read is empty and so differs in type from a numeric or date previous
  // value; this one test therefore also catches failed parsing.
  if (d.vt != previous.vt) return result;
  switch (previous.vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_BOOL:
    case VT_I8:
    case VT_UI8:
      // Adds as unsigned so that overflow wraps, then cuts to the type. A VT_BOOL step from TRUE
      // (-1) to FALSE (0) is stored as 1, and -1 + 1 gives 0 back.
      StoreWhole(result, previous.vt, static_cast<int64_t>(static_cast<uint64_t>(ValueOf(previous)) + static_cast<uint64_t>(ValueOf(d))));
      break;
    case VT_R4:
      result.vt = VT_R4;
      result.fltVal = previous.fltVal + d.fltVal;
      break;
    case VT_R8:
      result.vt = VT_R8;
      result.dblVal = previous.dblVal + d.dblVal;
      break;
    case VT_DATE:
      result.vt = VT_DATE;
      // The date goes to the linear count for the sum and back afterwards, matching the linear
      // subtraction in DateDifference.
      result.date = COleDateTimeMS::FromLinear(COleDateTimeMS::Linear(previous.date) + d.date);
      break;
    default: break;
  }
  return result;
}

// Returns a day count: a span for a difference text, otherwise a full date or a time of day, told
// apart by the number of fields. 0.0 also stands for text that does not fit, so a caller cannot
// tell it from a real zero.
double CXMLNodePrintFmt::AnalyseDateString(const char* text, int asDifference) const {
  if (m_vt != VT_DATE || !text) return 0.0;
  if (asDifference) {
    const double perDay = UnitsPerDay(m_resolution);
    if (perDay == 0) return 0.0;
    // A difference is a plain count of units: "1500" at milliseconds is 1500 / 86400000 of a day,
    // or 1.5 seconds.
    return static_cast<double>(std::strtol(text, nullptr, 10)) / perDay;
  }
  int fields[9] = {};
  LONG count = 0;
  std::string field;
  for (const char* p = text;; ++p) {
    // The end of the text is tested first because strchr also finds the terminating zero. It
    // closes the last field just as a separator does.
    if (*p == '\0' || std::strchr("./ :", *p)) {
      Trim(field);
      // Empty fields are skipped, so neighbouring separators such as ". " act as one.
      if (!field.empty()) {
        if (count < 9) fields[count] = FieldValue(field);
        // Counts on past the ninth field without storing it, so a text with too many fields fails
        // the count comparison below instead of passing as a shorter one.
        ++count;
      }
      field.clear();
      if (*p == '\0') break;
    } else {
      field += *p;
    }
  }
  const bool fine = m_resolution == TimeAxisResolutionMicroSeconds || m_resolution == TimeAxisResolutionNanoSeconds;
  const bool nano = m_resolution == TimeAxisResolutionNanoSeconds;
  // Fields are taken by position as day, month, year, hour, minute, second and millisecond,
  // whatever order the format names them in. "31.12.2023 23:59:58:250" gives 7 fields and matches
  // the default format at milliseconds. The absolute form is tried first, so it wins when both
  // counts are equal.
  if (count == m_lAbsoluteFieldCount && count >= 7) {
    int year = fields[2];
    // Two-digit years are split at 50: 50 becomes 2050 and 51 becomes 1951.
    if (year >= 0 && year < 100) year += year <= 50 ? 2000 : 1900;
    COleDateTimeMS date;
    if (date.SetDateTime(year, fields[1], fields[0], fields[3], fields[4], fields[5], fields[6], fine ? fields[7] : 0,
                         nano ? fields[8] : 0) != COleDateTimeMS::valid)
      return 0.0;
    return date;
  }
  // A time of day becomes a span of zero days, so "06:00:00:000" yields 0.25. GetVariantValue can
  // then add the start time to it.
  if (count == m_lTimeFieldCount && count >= 4) {
    return COleDateTimeMSSpan(0, fields[0], fields[1], fields[2], fields[3], fine ? fields[4] : 0, nano ? fields[5] : 0);
  }
  return 0.0;
}

// The time-only flag and the start time are not written; RestoreSettings takes the former from its
// caller's flag.
BOOL CXMLNodePrintFmt::StoreSettings(CZEBLegacyStorageWrapper& node) const {
  if (!node.IsValid()) return FALSE;
  ULONG vt = m_vt;
  node.WriteDword(m_szVARTYPEKey, vt);
  node.WriteString(m_szFormatKey, m_strNodeFmt.c_str());
  if (m_vt == VT_DATE) {
    node.WriteFlag(m_szAbsoluteTimeModeFlagKey, m_bAbsoluteTime);
    ULONG resolution = static_cast<ULONG>(m_resolution);
    node.WriteDword(m_szTimeAxisResKey, resolution);
  }
  return TRUE;
}

// Reads type and format into locals and checks them before touching a member, so a return of FALSE
// leaves the object as it was.
BOOL CXMLNodePrintFmt::RestoreSettings(CZEBLegacyStorageWrapper& node, int absoluteFlag) {
  if (!node.IsValid()) return FALSE;
  ULONG vt = 0;
  node.ReadDword(m_szVARTYPEKey, vt);
  std::string format;
  try {
    node.ReadString(m_szFormatKey, format);
  } catch (const CZEBException&) {
    return FALSE;
  }
  // The upper limit matters because VARTYPE has 16 bits: a stored 10005h would otherwise be cut to
  // 5 and pass for another type.
  if (vt == 0 || vt > 0xFFFF || format.empty() || !IsUsableFormat(static_cast<VARTYPE>(vt), format)) return FALSE;
  m_vt = static_cast<VARTYPE>(vt);
  m_strNodeFmt = format;
  if (m_vt == VT_DATE) {
    m_bTimeOnly = !absoluteFlag;
    // These defaults stand when the reads below throw. If only the resolution fails, the flag
    // already read is kept and the resolution becomes 0.
    m_bAbsoluteTime = TRUE;
    ULONG resolution = 0;
    try {
      m_bAbsoluteTime = node.ReadFlag(m_szAbsoluteTimeModeFlagKey, TRUE) ? TRUE : FALSE;
      resolution = node.ReadLong(m_szTimeAxisResKey, 0UL);
    } catch (const CZEBException&) {
    }
    // The stored number is checked against the largest known resolution before the cast, so the
    // enum does not receive a higher value from the block.
    m_resolution = static_cast<tagTimeAxisMinResolution>(resolution <= TimeAxisResolutionNanoSeconds ? resolution : 0);
  }
  // Has to come last, as it builds the date strings from the type, format and resolution set
  // above.
  UpdateTimeFormat();
  return TRUE;
}

BOOL CXMLNodePrintFmt::IsUsableFormat(VARTYPE vt, const std::string& format) {
  if (IsIntegerType(vt)) return CheckValueFormat(format) == ValueConversion::Integer;
  if (vt == VT_R4 || vt == VT_R8) return CheckValueFormat(format) == ValueConversion::Floating;
  if (vt == VT_DATE) return ZebCheckTimeFormat(format.c_str());
  return FALSE;
}

// Counts percent signs, which equals the number of fields as long as each field has one:
// "%H:%M:%S:%MS" gives 4. A literal "%%" would count as two.
LONG CXMLNodePrintFmt::CountFmtParts(const std::string& format) {
  LONG count = 0;
  for (char c : format) count += c == '%';
  return count;
}

// Accepts a number with blanks around it and nothing else; the value is left untouched on failure.
BOOL CXMLNodePrintFmt::SimpleFloatParse(const char* text, double& value) {
  if (!text) return FALSE;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // strtod sets the end to the start when it read nothing, which separates text without a number
  // from a real zero.
  if (end == p) return FALSE;
  const char* rest = end;
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (*rest != '\0') return FALSE;
  // A zero result counts only when the text begins with the digit 0. This turns away a number too
  // small for a double, such as "1e-400", and also spellings like "-0" or ".0".
  if (v == 0 && *p != '0') return FALSE;
  value = v;
  return TRUE;
}

// ---- CXMLNodePrintFmtArray ----

CXMLNodePrintFmtArray::CXMLNodePrintFmtArray(int absoluteFlag, const tagXMLNodePrintFmt* table)
    : m_bAbsolute(absoluteFlag) {
  // Relies on m_bAbsolute being set already by the initializer list, since each element takes its
  // time-only mode from it.
  BuildDefPrintFmtArray(table);
}

CXMLNodePrintFmtArray::CXMLNodePrintFmtArray(const CXMLNodePrintFmtArray& other)
    : m_elements(other.m_elements), m_bAbsolute(other.m_bAbsolute) {
  BuildMap();
}

CXMLNodePrintFmtArray& CXMLNodePrintFmtArray::operator=(const CXMLNodePrintFmtArray& other) {
  if (this != &other) {
    m_elements = other.m_elements;
    m_bAbsolute = other.m_bAbsolute;
    BuildMap();
  }
  return *this;
}

// Replaces all elements, so flags, resolution and start time set on the earlier date format are
// gone. A null table leaves the array empty.
void CXMLNodePrintFmtArray::BuildDefPrintFmtArray(const tagXMLNodePrintFmt* table) {
  m_elements.clear();
  for (; table && table->vt != VT_EMPTY; ++table) m_elements.emplace_back(*table, m_bAbsolute);
  BuildMap();
}

// Must run after elements are added or replaced, because the lookups go through the map alone. It
// holds indexes, not pointers, so they stay valid when the vector moves its storage. With two
// elements of one type, the later one is found.
void CXMLNodePrintFmtArray::BuildMap() {
  m_map.clear();
  for (size_t i = 0; i < m_elements.size(); ++i) {
    if (m_elements[i].GetVarType() != VT_EMPTY) m_map[m_elements[i].GetVarType()] = i;
  }
}

void CXMLNodePrintFmtArray::UpdatePrintFmt(const tagXMLNodePrintFmt* table) {
  for (CXMLNodePrintFmt& f : m_elements) f.UpdatePrintFmt(table);
}

// Affects the four unsigned types: 255 prints as "255" or "FFh". Text already written keeps its
// old form, so it should be read under the format it was written with.
void CXMLNodePrintFmtArray::SwitchUnsignedFmtDecimalHex(int toDecimal) {
  UpdatePrintFmt(toDecimal ? m_cUnsignedIntDecPrintFmt : m_cUnsignedIntHexPrintFmt);
}

// The pointer leads into the vector, so it must not be kept across an assignment, a rebuild or a
// restore of the array.
const CXMLNodePrintFmt* CXMLNodePrintFmtArray::Find(VARTYPE vt) const {
  const auto it = m_map.find(vt);
  return it == m_map.end() ? nullptr : &m_elements[it->second];
}

CXMLNodePrintFmt* CXMLNodePrintFmtArray::DateFormat() {
  const auto it = m_map.find(VT_DATE);
  return it == m_map.end() ? nullptr : &m_elements[it->second];
}

BOOL CXMLNodePrintFmtArray::PrintToString(const VARIANT& v, std::string& text) const {
  const CXMLNodePrintFmt* f = Find(v.vt);
  return f ? f->PrintToString(v, text) : FALSE;
}

BOOL CXMLNodePrintFmtArray::PrintDifferenceToString(const VARIANT& newValue, const VARIANT& previous,
                                                    std::string& text) const {
  const CXMLNodePrintFmt* f = Find(newValue.vt);
  return f ? f->PrintDifferenceToString(newValue, previous, text) : FALSE;
}

// An unknown type gives an empty variant, the same answer as a number that does not read.
VARIANT CXMLNodePrintFmtArray::GetVariantValue(VARTYPE vt, const char* text, int asDifference, int addStartTime) const {
  if (const CXMLNodePrintFmt* f = Find(vt)) return f->GetVariantValue(text, asDifference, addStartTime);
  VARIANT v;
  VariantInit(&v);
  return v;
}

VARIANT CXMLNodePrintFmtArray::GetVariantDiffValue(const char* text, const VARIANT& previous) const {
  if (const CXMLNodePrintFmt* f = Find(previous.vt)) return f->GetVariantDiffValue(text, previous);
  VARIANT v;
  VariantInit(&v);
  return v;
}

double CXMLNodePrintFmtArray::AnalyseDateString(const char* text, int asDifference) const {
  const CXMLNodePrintFmt* f = DateFormat();
  return f ? f->AnalyseDateString(text, asDifference) : 0.0;
}

void CXMLNodePrintFmtArray::PrintfDate(double date, std::string& text) const {
  if (const CXMLNodePrintFmt* f = DateFormat()) f->PrintfDate(date, text);
}
void CXMLNodePrintFmtArray::PrintfDateAbsoluteTime(double date, std::string& text) const {
  if (const CXMLNodePrintFmt* f = DateFormat()) f->PrintfDateAbsoluteTime(date, text);
}
void CXMLNodePrintFmtArray::PrintfDateWithDay(double date, std::string& text) const {
  if (const CXMLNodePrintFmt* f = DateFormat()) f->PrintfDateWithDay(date, text);
}
void CXMLNodePrintFmtArray::PrintDateDiffString(double span, std::string& text) const {
  if (const CXMLNodePrintFmt* f = DateFormat()) f->PrintDateDiffString(span, text);
}

// Only the resolution changes the derived date strings; the two flags are consulted at the time of
// printing.
void CXMLNodePrintFmtArray::SetTimeMode(int timeOnly, int absoluteTime, tagTimeAxisMinResolution resolution) {
  if (CXMLNodePrintFmt* f = DateFormat()) {
    f->SetTimeOnly(timeOnly);
    f->SetAbsoluteTime(absoluteTime);
    f->SetTimeAxisRes(resolution);
  }
}
void CXMLNodePrintFmtArray::SetTimeResolution(tagTimeAxisMinResolution resolution) {
  if (CXMLNodePrintFmt* f = DateFormat()) f->SetTimeAxisRes(resolution);
}
void CXMLNodePrintFmtArray::SetAbsoluteTimeMode(int flag) {
  if (CXMLNodePrintFmt* f = DateFormat()) f->SetAbsoluteTime(flag);
}
void CXMLNodePrintFmtArray::SetTimeOnlyMode(int flag) {
  if (CXMLNodePrintFmt* f = DateFormat()) f->SetTimeOnly(flag);
}
double CXMLNodePrintFmtArray::GetStartTime() const {
  const CXMLNodePrintFmt* f = DateFormat();
  return f ? f->GetStartTime() : 0.0;
}
void CXMLNodePrintFmtArray::SetStartTime(double date) {
  if (CXMLNodePrintFmt* f = DateFormat()) f->SetStartTime(date);
}
// Without a date format the value passes through unchanged, not as 0.0.
double CXMLNodePrintFmtArray::TimeShiftTimeOnlyValue(double x) const {
  const CXMLNodePrintFmt* f = DateFormat();
  return f ? f->TimeShiftTimeOnlyValue(x) : x;
}

BOOL CXMLNodePrintFmtArray::StoreSettings(CZEBLegacyStorageWrapper& node) const {
  CZEBLegacyStorageWrapper root;
  if (!root.Open(m_szStgObjRootNode, node, FALSE)) return TRUE;
  for (size_t i = 0; i < m_elements.size(); ++i) {
    CZEBLegacyStorageWrapper key;
    if (key.Open(platform::Format(m_szStgObjFormatKey, static_cast<int>(i)).c_str(), root, FALSE))
      m_elements[i].StoreSettings(key);
  }
  // The count tells RestoreSettings how many numbered keys to try; without it the block is not
  // restored at all.
  ULONG count = static_cast<ULONG>(m_elements.size());
  root.WriteDword(m_szStgObjCountKey, count);
  return TRUE;
}

BOOL CXMLNodePrintFmtArray::StoreSettings(IUnknown* storage) const {
  CZEBLegacyStorageWrapper node(storage);
  return node.IsValid() ? StoreSettings(node) : FALSE;
}

// Replaces the formats with those of the block. Elements are built afresh, so a restored date
// format starts with a start time of 0.0, and the caller has to set it again.
BOOL CXMLNodePrintFmtArray::RestoreSettings(CZEBLegacyStorageWrapper& node) {
  CZEBLegacyStorageWrapper root;
  ULONG count = 0;
  // Both conditions are settled before the elements are touched, so a node without a usable block
  // leaves the array unchanged.
  if (!root.OpenExisting(m_szStgObjRootNode, node, TRUE) || !root.ReadDword(m_szStgObjCountKey, count)) return FALSE;
  // A block stored before a type had its format (char, bool and 64-bit values) keeps the format
  // this array has for it.
  std::vector<CXMLNodePrintFmt> before;
  // Swapping empties m_elements and keeps the old formats at hand for the types filled in below.
  before.swap(m_elements);
  m_map.clear();
  for (ULONG i = 0; i < count && i < kMaxStoredFormats; ++i) {
    CZEBLegacyStorageWrapper key;
    // A missing key or a refused format skips that one entry; the others are still read.
    if (!key.OpenExisting(platform::Format(m_szStgObjFormatKey, static_cast<int>(i)).c_str(), root, TRUE)) continue;
    CXMLNodePrintFmt format;
    if (format.RestoreSettings(key, m_bAbsolute)) m_elements.push_back(format);
  }
  // The search in the loop below needs a map of the restored elements, so this first build cannot
  // be left out.
  BuildMap();
  for (const CXMLNodePrintFmt& format : before) {
    const VARTYPE vt = format.GetVarType();
    // Just these four types are carried over. Another type that the block lacks has no format
    // afterwards, and lookups for it fail.
    const bool later = vt == VT_I1 || vt == VT_BOOL || vt == VT_I8 || vt == VT_UI8;
    if (later && m_map.find(vt) == m_map.end()) m_elements.push_back(format);
  }
  // Built again because the formats carried over were appended after the first build and could not
  // be found otherwise.
  BuildMap();
  return TRUE;
}

BOOL CXMLNodePrintFmtArray::RestoreSettings(IUnknown* storage) {
  CZEBLegacyStorageWrapper node(storage);
  return node.IsValid() ? RestoreSettings(node) : FALSE;
}
