/*
 * Converts numeric values between raw target bytes, doubles and variants, and builds the chart
 * points on top of that. A general point is typed first and filled afterwards, because the
 * conversion from double picks its target field by the variant's current type. In time mode,
 * assigning a tick or stamping the current time saves the old X before replacing it, which is what
 * the last time span is measured from. The compact array points take their values from a general
 * point, a plain pair or a variant pair, and answer value searches. One replaceable clock function
 * serves all points.
 */
#include "framework/charts/DataPoint.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

double SystemLocalTime() { return COleDateTimeMS::GetTickCount(); }

// The clock is shared by all points. It is held as a pointer so that SetLocalTimeSource can swap
// it, and it is never null because that method puts the default back instead.
CDataPoint::LocalTimeSource g_localTime = &SystemLocalTime;

struct BasicTypeEntry {
  VARTYPE variantType;  // VT_EMPTY: no value of its own
  tagZEBVARTYPE zebType;
};

// One table serves two vocabularies: ConvertToDouble takes the variant type from it and SetVarType
// the display type. Codes 100 to 106 count as unsigned of variable size, and a code with no entry
// as plain variable size.
BasicTypeEntry LookUpBasicType(BASIC_TYPE type) {
  switch (type) {
    case 0: return {VT_EMPTY, ZEBVT_UVAR};
    case 1: return {VT_I1, ZEBVT_CHAR};
    case 2: return {VT_UI1, ZEBVT_UCHAR};
    case 3: return {VT_I2, ZEBVT_SHORT};
    case 4: return {VT_EMPTY, ZEBVT_USHORT};
    case 5: return {VT_I4, ZEBVT_LONG};
    case 6: return {VT_UI4, ZEBVT_ULONG};
    case 7: return {VT_R4, ZEBVT_FLOAT};
    case 8: return {VT_R8, ZEBVT_DOUBLE};
    case 9: return {VT_EMPTY, ZEBVT_SHORT};
    case 10: return {VT_EMPTY, ZEBVT_USHORT};
    case 11: return {VT_EMPTY, ZEBVT_LONG};
    case 12: return {VT_EMPTY, ZEBVT_ULONG};
    case 13: return {VT_BOOL, ZEBVT_UVAR};
    case 14: return {VT_EMPTY, ZEBVT_UCHAR};
    case 15: return {VT_UI2, ZEBVT_USHORT};
    case 16: return {VT_EMPTY, ZEBVT_ULONG};
    case 17: return {VT_EMPTY, ZEBVT_USHORT};
    case 107: return {VT_I8, ZEBVT_LONGLONG};
    case 108: return {VT_UI8, ZEBVT_ULONGLONG};
    default:
      if (type >= 100 && type <= 106) return {VT_EMPTY, ZEBVT_UVAR};
      return {VT_EMPTY, ZEBVT_VAR};
  }
}

float DoubleToFloat(double d) {
  // Casting a finite double beyond the float range is undefined in C++, so such a value becomes an
  // infinity of the same sign. NaN and infinities pass through the plain cast.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d > 0 ? std::numeric_limits<float>::infinity()
                                                                : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// The search value in the type of the compared field; false when it does not convert.
bool SearchValueAs(const VARIANT& value, VARTYPE vt, VARIANT& out) {
  VARIANT converted;
  VariantInit(&converted);
  // The type is checked as well as the result code, since the callers read the union field that
  // belongs to vt.
  const bool ok = SUCCEEDED(VariantChangeType(&converted, &value, 0, vt)) && converted.vt == vt;
  if (ok) out = converted;  // a number: nothing to free
  VariantClear(&converted);
  return ok;
}

// A match: found becomes the compared value, the member's point the array point.
int ReportMatch(const VARIANT& compared, const tagGraphDataVariantPoint& point, VARIANT* found,
                tagGraphDataArrayMemberByVar* member) {
  // The old content of found is cleared before it is overwritten, so the caller must pass an
  // initialised variant. The member's index is not set here; the caller has to fill it in.
  if (found) {
    VariantClear(found);
    *found = compared;
  }
  if (member) member->point = point;
  return 1;
}

}  // namespace

// ---- conversions ----

bool CDataPoint::IsByValueType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

uint64_t CDataPoint::TruncateToLow64(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  // For example, -1.5 truncates to -1, whose magnitude 1 becomes 0xFFFFFFFFFFFFFFFF. Its low 16 or
  // 32 bits again read as -1 in a signed field.
  if (t < 0) return ~TruncateToLow64(-t) + 1;  // two's complement of the magnitude
  // The remainder keeps the cast within range, which C++ requires. 2^64 + 4096 therefore yields
  // 4096.
  return static_cast<uint64_t>(std::fmod(t, kTwoPow64));
}

double CDataPoint::ConvertVariantToDouble(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_DATE: return v.date;
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? 1.0 : 0.0;
    // The whole number is kept in dblVal, so reading llVal would return the bit pattern of a
    // double instead of the value.
    case VT_I8:
    case VT_UI8: return std::trunc(v.dblVal);
    default: return 0.0;
  }
}

// The caller sets v.vt beforehand, as it selects the field. Integers are cut to their width and
// not clamped: 70000 stored as VT_I2 becomes 70000 - 65536 = 4464, and 7.9 becomes 7.
int CDataPoint::ConvertDoubleToVariant(double d, VARIANT& v) {
  const uint64_t low = TruncateToLow64(d);
  switch (v.vt) {
    case VT_I2: v.iVal = static_cast<SHORT>(low); return 1;
    case VT_I1: v.cVal = static_cast<CHAR>(low); return 1;
    case VT_UI1: v.bVal = static_cast<BYTE>(low); return 1;
    case VT_UI2: v.uiVal = static_cast<USHORT>(low); return 1;
    case VT_I4: v.lVal = static_cast<LONG>(low); return 1;
    case VT_UI4: v.ulVal = static_cast<ULONG>(low); return 1;
    case VT_R4: v.fltVal = DoubleToFloat(d); return 1;
    case VT_R8: v.dblVal = d; return 1;
    case VT_DATE: v.date = d; return 1;
    case VT_BOOL: v.boolVal = d == 0.0 ? VARIANT_FALSE : VARIANT_TRUE; return 1;
    case VT_I8:
    case VT_UI8: v.dblVal = std::trunc(d); return 1;
    default: return 0;
  }
}

// Returns the raw value as a double and also leaves it in v under the matching variant type. A
// type code without a case gives VT_EMPTY and 0.0. The type is written last, after the old content
// has been cleared and the value stored.
double CDataPoint::ConvertToDouble(BASIC_TYPE type, const TValues& raw, VARIANT& v) {
  VariantClear(&v);
  // Zeroes the whole 8-byte value, so that a narrow field such as cVal leaves no old bytes beside
  // it.
  v.llVal = 0;
  const VARTYPE vt = LookUpBasicType(type).variantType;
  double result = 0.0;
  switch (type) {
    case 1: v.cVal = raw.i8; result = raw.i8; break;
    case 2: v.bVal = raw.u8; result = raw.u8; break;
    case 3: v.iVal = raw.i16; result = raw.i16; break;
    case 15: v.uiVal = raw.u16; result = raw.u16; break;
    case 5: v.lVal = raw.i32; result = raw.i32; break;
    case 6: v.ulVal = raw.u32; result = raw.u32; break;
    case 7: v.fltVal = raw.flt; result = raw.flt; break;
    case 8: v.dblVal = raw.dbl; result = raw.dbl; break;
    // A double holds whole numbers exactly only up to 2^53, so larger 64-bit values may be
    // rounded: 9007199254740993 becomes 9007199254740992.
    case 107: result = static_cast<double>(raw.i64); v.dblVal = result; break;
    case 108: result = static_cast<double>(raw.u64); v.dblVal = result; break;
    default: v.vt = VT_EMPTY; return 0.0;
  }
  v.vt = vt;
  return result;
}

BASIC_TYPE CDataPoint::ConvertVariantTypeToVarType(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return 3;
    case VT_I4: return 5;
    case VT_R4: return 7;
    case VT_R8: return 8;
    case VT_BOOL: return 13;
    case VT_I1: return 1;
    case VT_UI1: return 2;
    case VT_UI2: return 15;
    case VT_UI4: return 6;
    case VT_I8: return 107;
    case VT_UI8: return 108;
    default: return 0;
  }
}

tagZEBVARTYPE CDataPoint::SetVarType(BASIC_TYPE type) { return LookUpBasicType(type).zebType; }

// Exchanges the two 16-bit halves and keeps the byte order inside each: bytes 0 1 2 3 become 2 3 0
// 1. A second call restores the original.
void CDataPoint::FF_TaskingFloatConversion(TValues& raw) {
  std::swap(raw.bytes[0], raw.bytes[2]);
  std::swap(raw.bytes[1], raw.bytes[3]);
}

void CDataPoint::FF_TaskingDoubleConversion(TValues& raw) {
  // The copy is needed because the loop overwrites bytes that it reads again later. The four words
  // end up in reverse order, so bytes 0 1 2 3 4 5 6 7 become 6 7 4 5 2 3 0 1.
  const TValues in = raw;
  for (int word = 0; word < 4; ++word) {
    raw.bytes[2 * word] = in.bytes[6 - 2 * word];
    raw.bytes[2 * word + 1] = in.bytes[7 - 2 * word];
  }
}

// ---- the point ----

CDataPoint::CDataPoint(int timeMode, double /*unused*/) : m_timeMode(timeMode) {
  m_startDate.SetStatus(COleDateTimeMS::invalid);
  m_value.x.vt = timeMode ? VT_DATE : VT_I4;
}

CDataPoint::CDataPoint(double x, double y) {
  m_startDate.SetStatus(COleDateTimeMS::invalid);
  m_value.x.vt = VT_R8;
  m_value.x.dblVal = x;
  m_value.y.vt = VT_R8;
  m_value.y.dblVal = y;
}

// The types are set before the values because ConvertDoubleToVariant chooses the field by them. A
// requested type that is not held by value is replaced by VT_R8.
CDataPoint::CDataPoint(const tagGraphDataPoint& point, VARTYPE xType, VARTYPE yType) {
  m_startDate.SetStatus(COleDateTimeMS::invalid);
  m_value.x.vt = IsByValueType(xType) ? xType : static_cast<VARTYPE>(VT_R8);
  m_value.y.vt = IsByValueType(yType) ? yType : static_cast<VARTYPE>(VT_R8);
  ConvertDoubleToVariant(point.x, m_value.x);
  ConvertDoubleToVariant(point.y, m_value.y);
}

CDataPoint::CDataPoint(const tagGraphDataVariantPoint& point) {
  m_startDate.SetStatus(COleDateTimeMS::invalid);
  StoreVariant(m_value.x, point.x);
  StoreVariant(m_value.y, point.y);
  // The mode follows the type that was really stored, so a point whose X is a date starts in time
  // mode. An X that was refused stays VT_EMPTY and leaves the mode off.
  m_timeMode = m_value.x.vt == VT_DATE;
}

// Leaves target untouched when it returns FALSE. Variants passed by reference carry the VT_BYREF
// bit, are therefore not in the by-value list, and take the conversion to VT_R8 too.
BOOL CDataPoint::StoreVariant(VARIANT& target, const VARIANT& source) {
  if (IsByValueType(source.vt)) {
    target = source;
    return TRUE;
  }
  VARIANT converted;
  VariantInit(&converted);
  const bool ok = SUCCEEDED(VariantChangeType(&converted, &source, 0, VT_R8)) && converted.vt == VT_R8;
  if (ok) target = converted;
  VariantClear(&converted);
  return ok ? TRUE : FALSE;
}

CDataPoint& CDataPoint::operator=(const tagGraphDataPoint& point) {
  m_lastX = 0;
  ConvertDoubleToVariant(point.x, m_value.x);
  ConvertDoubleToVariant(point.y, m_value.y);
  return *this;
}

CDataPoint& CDataPoint::operator=(const VARIANT& y) {
  // Refusing comes first, so that neither the variable type nor the time stamp changes for a Y
  // that was not stored.
  if (!StoreVariant(m_value.y, y)) return *this;
  // In time mode the variable type is left as it was set. X is stamped here only in host time
  // mode; otherwise it comes from the tick assignment.
  if (!m_timeMode)
    m_varType = ConvertVariantTypeToVarType(m_value.y);
  else if (m_hostTimeMode)
    SetXToNow();
  return *this;
}

// The difference is taken in unsigned 32-bit arithmetic. With a start tick of 0xFFFFFF00 and a
// tick of 0x100 it is 0x200, or 512 ms, although the counter has passed zero.
CDataPoint& CDataPoint::operator=(ULONG tick) {
  if (!m_timeMode) {
    m_value.x.lVal = static_cast<LONG>(tick);
    return *this;
  }
  // Must run before X is replaced, because GetLastTimeSpan subtracts this value from the new X.
  m_lastX = GetXVal();
  // The counter wraps; the difference of two readings is still the elapsed time.
  const double span = static_cast<ULONG>(tick - m_startTick) / kMillisecondsPerDay;
  m_value.x.vt = VT_DATE;
  // X is in days either way: 43200000 ms after the start it is 0.5 in span mode, and the start
  // date plus half a day otherwise.
  m_value.x.date = m_spanMode ? span : static_cast<double>(m_startDate + COleDateTimeMSSpan(span));
  return *this;
}

// In time mode d counts from the start date and not from the current X, so repeated calls do not
// add up. Outside it they do, and the sum is cut to X's type each time: a VT_I4 X of 5 plus 2.7 is
// stored as 7.
CDataPoint& CDataPoint::operator+=(double d) {
  if (m_timeMode) {
    m_lastX = GetXVal();
    m_value.x.vt = VT_DATE;
    m_value.x.date = m_startDate + COleDateTimeMSSpan(d);
    return *this;
  }
  const double sum = GetXVal() + d;
  // A type that cannot take a number, such as VT_EMPTY, is switched to VT_R8 so that the sum is
  // not lost.
  if (!ConvertDoubleToVariant(sum, m_value.x)) {
    m_value.x.vt = VT_R8;
    m_value.x.dblVal = sum;
  }
  return *this;
}

// Changes the caller's raw bytes and leaves the point as it is. The compiler id and the variable
// type must be set beforehand, as they decide whether and how the words are swapped. Call it once
// per value read, since a second call undoes the first.
CDataPoint& CDataPoint::operator=(TValues& raw) {
  if (!IsTaskingOstrelxCompiler()) return *this;
  if (m_varType == 7)
    FF_TaskingFloatConversion(raw);
  else if (m_varType == 8)
    FF_TaskingDoubleConversion(raw);
  return *this;
}

void CDataPoint::SetIndex(const VARIANT& x) {
  if (m_timeMode)
    SetXToNow();
  else
    StoreVariant(m_value.x, x);
}

BOOL CDataPoint::SetXVar(const VARIANT& x) { return StoreVariant(m_value.x, x); }
BOOL CDataPoint::SetYVar(const VARIANT& y) { return StoreVariant(m_value.y, y); }

// Only the type tag changes. X's stored bits remain and are read under the new type until X is
// assigned again.
void CDataPoint::SetTimeMode(int timeMode) {
  m_timeMode = timeMode;
  m_value.x.vt = timeMode ? VT_DATE : VT_I4;
}

// Sets both modes together, so passing 0 also ends time mode.
void CDataPoint::SetHostTimeMode(int hostTimeMode) {
  SetTimeMode(hostTimeMode);
  m_hostTimeMode = hostTimeMode;
}

void CDataPoint::SetStartDate(double date, ULONG tick, int spanMode) {
  m_startDate = COleDateTimeMS(date);
  m_lastX = 0;
  SetTimeMode(1);  // X holds dates from now on
  m_startTick = tick;
  m_spanMode = spanMode;
}

void CDataPoint::InvalidateStartDate() {
  m_startDate = COleDateTimeMS(0.0);
  // Has to follow the assignment, which replaces the whole date object along with its status.
  m_startDate.SetStatus(COleDateTimeMS::invalid);
}

double CDataPoint::GetLastTimeSpan() const { return m_timeMode ? GetXVal() - m_lastX : 0.0; }

bool CDataPoint::IsActualHostTimeSpanConsumed(LONG ms) const {
  if (m_value.x.vt != VT_DATE) return false;
  const double elapsed =
      (COleDateTimeMS::Linear(Now()) - COleDateTimeMS::Linear(m_value.x.date)) * kMillisecondsPerDay;
  // With ms = 100, 98 elapsed milliseconds are enough (100 < 101), while 97 are not (100 < 100).
  return ms < elapsed + 3;
}

HRESULT CDataPoint::GetSignalVarTypeString(BSTR* name) const {
  if (!name) return E_POINTER;
  const char* text = "???";
  switch (GetZebVarType()) {
    case ZEBVT_CHAR: text = "char"; break;
    case ZEBVT_SHORT: text = "short"; break;
    case ZEBVT_LONG: text = "long"; break;
    case ZEBVT_VAR: text = "<Var>"; break;
    case ZEBVT_UCHAR: text = "uchar"; break;
    case ZEBVT_USHORT: text = "ushort"; break;
    case ZEBVT_ULONG: text = "ulong"; break;
    case ZEBVT_UVAR: text = "<uVar>"; break;
    case ZEBVT_FLOAT: text = "float"; break;
    case ZEBVT_DOUBLE: text = "double"; break;
    default: break;
  }
  *name = platform::AllocBstr(text);
  return *name ? S_OK : E_OUTOFMEMORY;
}

bool CDataPoint::IsTaskingOstrelxCompiler() const { return m_compilerId == GUID_TaskingOstrelxCompiler; }

// Tests just as many bytes as the variable has, so leftovers in the rest of the union do not
// count. Signed integers can share the unsigned field because only zero matters.
bool CDataPoint::ConvertToBool(const TValues& raw) const {
  switch (m_varType) {
    case 1: case 2: return raw.u8 != 0;
    case 3: case 15: return raw.u16 != 0;
    case 5: case 6: return raw.u32 != 0;
    case 7: return raw.flt != 0.0f;
    case 8: return raw.dbl != 0.0;
    case 107: case 108: return raw.u64 != 0;
    default: return false;
  }
}

// Returns the previous source so that a caller can restore it later; null selects the default
// clock.
CDataPoint::LocalTimeSource CDataPoint::SetLocalTimeSource(LocalTimeSource source) {
  return std::exchange(g_localTime, source ? source : &SystemLocalTime);
}

double CDataPoint::Now() { return g_localTime(); }

void CDataPoint::SetXToNow() {
  m_lastX = GetXVal();
  m_value.x.vt = VT_DATE;
  m_value.x.date = Now();
}

// ---- search kinds ----

tagKindOfArraySearch CDataArrayDataPointHelper::CreateArraySearchParm(tagKindOfArraySearch kind, int flagA,
                                                                      int flagB) {
  int32_t packed = kind;
  if (flagA) packed |= 0x100;
  if (flagB) packed |= 0x200;
  return static_cast<tagKindOfArraySearch>(packed);
}

// Undoes CreateArraySearchParm: 4096 with both flags is packed as 4864 and splits into 4096, 1 and
// 1. DoSearch compares the kind for equality, so the flags must be split off before a search.
tagKindOfArraySearch CDataArrayDataPointHelper::AnalyzeArraySearchParm(tagKindOfArraySearch kind, int& flagA,
                                                                       int& flagB) {
  flagA = (kind & 0x100) ? 1 : 0;
  flagB = (kind & 0x200) ? 1 : 0;
  return static_cast<tagKindOfArraySearch>(kind & ~0x300);
}

// ---- array points ----

CDataArrayDataPoint::CDataArrayDataPoint(const tagGraphDataVariantPoint& p)
    : m_x(CDataPoint::ConvertVariantToDouble(p.x)), m_y(CDataPoint::ConvertVariantToDouble(p.y)) {}

CDataArrayDataPoint::operator tagGraphDataVariantPoint() const {
  tagGraphDataVariantPoint p{};
  p.x.vt = VT_R8;
  p.x.dblVal = m_x;
  p.y.vt = VT_R8;
  p.y.dblVal = m_y;
  return p;
}

int CDataArrayDataPoint::DoSearch(tagKindOfArraySearch kind, const VARIANT& value, VARIANT* found,
                                  tagGraphDataArrayMemberByVar* member) const {
  VARIANT wanted;
  // The comparison is exact, without a tolerance. A Y of NaN never matches, since NaN differs even
  // from itself.
  if (kind != ARRAY_SEARCH_VALUE || !SearchValueAs(value, VT_R8, wanted) || wanted.dblVal != m_y) return 0;
  return ReportMatch(wanted, *this, found, member);
}

namespace {

// The low 32 bits of a variant's whole value: integers directly, everything else through its
// value as a double.
ULONG VariantLow32(const VARIANT& v) {
  switch (v.vt) {
    // These types are read directly; VT_INT and VT_UINT have no case in ConvertVariantToDouble and
    // would come out as 0.
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return v.ulVal;
    default: return static_cast<ULONG>(CDataPoint::TruncateToLow64(CDataPoint::ConvertVariantToDouble(v)));
  }
}

}  // namespace

CTimeUlongUlongArrayDataPoint::CTimeUlongUlongArrayDataPoint(const tagGraphDataVariantPoint& p)
    : m_x(CDataPoint::ConvertVariantToDouble(p.x)), m_y(VariantLow32(p.y)) {}

// Y is taken from the variant and not through GetYVal, so that VariantLow32 can read integers
// directly. The second value stays 0 until SetSecYVal is called.
CTimeUlongUlongArrayDataPoint::CTimeUlongUlongArrayDataPoint(const CDataPoint& p)
    : m_x(p.GetXVal()), m_y(VariantLow32(p.GetYVar())) {}

CTimeUlongUlongArrayDataPoint::operator tagGraphDataVariantPoint() const {
  tagGraphDataVariantPoint p{};
  p.x.vt = VT_DATE;
  p.x.date = m_x;
  p.y.vt = VT_UI4;
  p.y.ulVal = m_y;
  return p;
}

int CTimeUlongUlongArrayDataPoint::DoSearch(tagKindOfArraySearch kind, const VARIANT& value, VARIANT* found,
                                            tagGraphDataArrayMemberByVar* member) const {
  // The kind selects which stored value is compared, but the reported point holds X and Y in both
  // cases, even when the second value matched.
  ULONG compared = 0;
  if (kind == ARRAY_SEARCH_VALUE)
    compared = m_y;
  else if (kind == ARRAY_SEARCH_SECOND_VALUE)
    compared = m_secY;
  else
    return 0;
  VARIANT wanted;
  if (!SearchValueAs(value, VT_UI4, wanted) || wanted.ulVal != compared) return 0;
  return ReportMatch(wanted, *this, found, member);
}
