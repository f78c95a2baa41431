// The points of the chart data: the general data point of a recording (X and Y as variants with
// the time bookkeeping of a recording), the two compact points stored in data arrays, the records
// that cross the chart interfaces, and the two type vocabularies of signal values.
//
//   CDataPoint point;                       // X is an index (VT_I4)
//   point.SetStartDate(start, tick, TRUE);  // from now on X is the time since start
//   point = platform::Variant(12.5);        // the Y value
//   point = tickNow;                        // X = (tickNow - tick) ms as a span
//   CDataArrayDataPoint stored(point);
//
// Points hold only by-value variants (numbers, dates, booleans): a string, object or array given
// as X or Y is converted to a double when it converts and refused otherwise. In the chart data a
// VT_I8 or VT_UI8 variant carries its value as a double holding a whole number.
#pragma once

#include <cstdint>

#include "framework/base/system/OleDateTimeMS.h"
#include "platform/com/Com.h"

// The source variable's type.
using BASIC_TYPE = int32_t;

// The display variable type: the low four bits give the size in bytes (15: of variable size),
// 0x80 marks unsigned, 0x100 floating point.
enum tagZEBVARTYPE : int32_t {
  ZEBVT_CHAR = 1,
  ZEBVT_SHORT = 2,
  ZEBVT_LONG = 4,
  ZEBVT_LONGLONG = 8,
  ZEBVT_VAR = 15,
  ZEBVT_UCHAR = 129,
  ZEBVT_USHORT = 130,
  ZEBVT_ULONG = 132,
  ZEBVT_ULONGLONG = 136,
  ZEBVT_UVAR = 143,
  ZEBVT_FLOAT = 260,
  ZEBVT_DOUBLE = 264,
};

// What an array search compares: the (first) Y value, or the second value of a trace point.
// Bits 8 and 9 are option bits packed onto a kind (CDataArrayDataPointHelper).
enum tagKindOfArraySearch : int32_t {
  ARRAY_SEARCH_VALUE = 0,
  ARRAY_SEARCH_SECOND_VALUE = 4096,
};

struct tagGraphDataPoint {
  double x;
  double y;
};

struct tagGraphDataVariantPoint {
  VARIANT x;
  VARIANT y;
};

struct tagGraphDataArrayMember {
  tagGraphDataPoint point;
  LONG index;  // external index of the member in its array
};

struct tagGraphDataArrayMemberByVar {
  tagGraphDataVariantPoint point;
  LONG index;
};

// A raw value of up to 8 bytes as read from target memory.
union TValues {
  BYTE bytes[8];
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  float flt;
  double dbl;
  int64_t i64;
  uint64_t u64;
};

class CDataPoint {
 public:
  // X typed VT_DATE in time mode, else VT_I4 (0); Y empty; the double is not kept.
  explicit CDataPoint(int timeMode = 0, double unused = 0.0);
  CDataPoint(double x, double y);
  CDataPoint(const tagGraphDataPoint& point, VARTYPE xType, VARTYPE yType);
  explicit CDataPoint(const tagGraphDataVariantPoint& point);
  CDataPoint(const CDataPoint&) = default;
  CDataPoint& operator=(const CDataPoint&) = default;

  // X and Y converted into the variants' current types; last X 0.
  CDataPoint& operator=(const tagGraphDataPoint& point);
  // The Y value. Outside time mode the variable type follows the variant's type; in host time
  // mode X becomes the current local time. A variant that holds no number and does not convert
  // to one is refused (nothing changes).
  CDataPoint& operator=(const VARIANT& y);
  // A tick of the millisecond counter: in time mode X becomes the time since the start tick, as
  // a span or added to the start date; otherwise X's 32-bit value.
  CDataPoint& operator=(ULONG tick);
  // In time mode X = start date + d days; otherwise X = X + d in X's type.
  CDataPoint& operator+=(double d);
  // Byte-order fix-up of a raw float or double of the compiler that swaps 16-bit words.
  CDataPoint& operator=(TValues& raw);

  // The X value; in time mode X becomes the current local time instead.
  void SetIndex(const VARIANT& x);
  // Plain variant images; a variant that is not by value is converted to VT_R8 or refused
  // (FALSE).
  BOOL SetXVar(const VARIANT& x);
  BOOL SetYVar(const VARIANT& y);
  const VARIANT& GetXVar() const { return m_value.x; }
  const VARIANT& GetYVar() const { return m_value.y; }
  VARTYPE GetXType() const { return m_value.x.vt; }
  VARTYPE GetYType() const { return m_value.y.vt; }
  double GetXVal() const { return ConvertVariantToDouble(m_value.x); }
  double GetYVal() const { return ConvertVariantToDouble(m_value.y); }

  operator tagGraphDataPoint() const { return {GetXVal(), GetYVal()}; }
  operator tagGraphDataVariantPoint() const { return m_value; }
  operator const tagGraphDataVariantPoint*() const { return &m_value; }

  void SetTimeMode(int timeMode);
  void SetHostTimeMode(int hostTimeMode);
  int GetTimeMode() const { return m_timeMode; }
  int GetHostTimeMode() const { return m_hostTimeMode; }
  int GetSpanMode() const { return m_spanMode; }
  void SetStartDate(double date, ULONG tick, int spanMode);
  void InvalidateStartDate();
  bool IsStartDateValid() const { return m_startDate.GetStatus() == COleDateTimeMS::valid; }
  const COleDateTimeMS& GetStartDate() const { return m_startDate; }
  // X - last X in days in time mode, else 0.
  double GetLastTimeSpan() const;
  // Whether ms milliseconds have (nearly: 3 ms early) passed since X; false unless X is a date.
  bool IsActualHostTimeSpanConsumed(LONG ms) const;

  BASIC_TYPE GetZebtype() const { return m_varType; }
  void SetZebDataType(BASIC_TYPE type) { m_varType = type; }
  tagZEBVARTYPE GetZebVarType() const { return SetVarType(m_varType); }
  int GetSizeOfVariable() const { return GetZebVarType() & 0x0F; }
  HRESULT GetSignalVarTypeString(BSTR* name) const;
  bool IsTaskingOstrelxCompiler() const;
  bool ConvertToBool(const TValues& raw) const;

  static double ConvertVariantToDouble(const VARIANT& v);
  // Stores d in the variant's current type; 1 when the type is handled, else 0 (unchanged).
  static int ConvertDoubleToVariant(double d, VARIANT& v);
  static double ConvertToDouble(BASIC_TYPE type, const TValues& raw, VARIANT& v);
  static BASIC_TYPE ConvertVariantTypeToVarType(const VARIANT& v);
  static tagZEBVARTYPE SetVarType(BASIC_TYPE type);
  static void FF_TaskingFloatConversion(TValues& raw);
  static void FF_TaskingDoubleConversion(TValues& raw);

  // Whether a variant type is held by value (a point may keep its image).
  static bool IsByValueType(VARTYPE vt);
  // The low 64 bits of d truncated toward zero (0 for NaN and infinities), as the conversions
  // into integer variants and trace points store it.
  static uint64_t TruncateToLow64(double d);

  // The clock of the host time mode: the current local time as a date with milliseconds.
  using LocalTimeSource = double (*)();
  static LocalTimeSource SetLocalTimeSource(LocalTimeSource source);

  // Identifies the compiler that produced the source variable's layout; set by the recorder.
  GUID m_compilerId{};

 private:
  static BOOL StoreVariant(VARIANT& target, const VARIANT& source);
  static double Now();
  void SetXToNow();

  tagGraphDataVariantPoint m_value{};
  COleDateTimeMS m_startDate;
  ULONG m_startTick = 0;
  double m_lastX = 0.0;
  int m_spanMode = 0;
  int m_timeMode = 0;
  int m_hostTimeMode = 0;
  BASIC_TYPE m_varType = 0;
};

// The compiler whose 32- and 64-bit floating-point values have their 16-bit words swapped.
KRV_DEFINE_GUID(GUID_TaskingOstrelxCompiler, "BDA8C4C7-0276-40C9-8CF0-13B590EB3BDB");

// Packs and splits the option bits 8 and 9 of a search kind.
class CDataArrayDataPointHelper {
 public:
  CDataArrayDataPointHelper() = default;
  static tagKindOfArraySearch CreateArraySearchParm(tagKindOfArraySearch kind, int flagA, int flagB);
  static tagKindOfArraySearch AnalyzeArraySearchParm(tagKindOfArraySearch kind, int& flagA, int& flagB);
};

// A value pair of doubles, stored by value in the value data arrays.
class CDataArrayDataPoint {
 public:
  CDataArrayDataPoint() = default;
  CDataArrayDataPoint(const tagGraphDataPoint& p) : m_x(p.x), m_y(p.y) {}  // NOLINT: implicit by design
  CDataArrayDataPoint(const tagGraphDataVariantPoint& p);                   // NOLINT
  CDataArrayDataPoint(const CDataPoint& p) : m_x(p.GetXVal()), m_y(p.GetYVal()) {}  // NOLINT

  operator tagGraphDataPoint() const { return {m_x, m_y}; }
  operator tagGraphDataVariantPoint() const;

  double GetXVal() const { return m_x; }
  void SetXVal(double x) { m_x = x; }
  double GetYVal() const { return m_y; }
  void SetYVal(double y) { m_y = y; }

  // Kind 0 only: a value equal to Y (as a double) matches; found becomes {VT_R8, Y}.
  int DoSearch(tagKindOfArraySearch kind, const VARIANT& value, VARIANT* found,
               tagGraphDataArrayMemberByVar* member) const;

 private:
  double m_x = 0.0;
  double m_y = 0.0;
};

// A time stamp (a date in days) with an unsigned 32-bit Y and a second unsigned 32-bit value,
// stored by value in the trace data arrays. Y is truncated to a whole number, low 32 bits kept.
class CTimeUlongUlongArrayDataPoint {
 public:
  CTimeUlongUlongArrayDataPoint() = default;
  CTimeUlongUlongArrayDataPoint(const tagGraphDataPoint& p)  // NOLINT: implicit by design
      : m_x(p.x), m_y(static_cast<ULONG>(CDataPoint::TruncateToLow64(p.y))) {}
  CTimeUlongUlongArrayDataPoint(const tagGraphDataVariantPoint& p);  // NOLINT
  CTimeUlongUlongArrayDataPoint(const CDataPoint& p);                // NOLINT

  operator tagGraphDataPoint() const { return {m_x, static_cast<double>(m_y)}; }
  operator tagGraphDataVariantPoint() const;

  double GetXVal() const { return m_x; }
  void SetXVal(double x) { m_x = x; }
  double GetYVal() const { return static_cast<double>(m_y); }
  void SetYVal(double y) { m_y = static_cast<ULONG>(CDataPoint::TruncateToLow64(y)); }
  ULONG GetYULONGVal() const { return m_y; }
  ULONG GetSecYVal() const { return m_secY; }
  void SetSecYVal(ULONG v) { m_secY = v; }

  // Kind 0 compares Y, kind 4096 the second value, both as VT_UI4.
  int DoSearch(tagKindOfArraySearch kind, const VARIANT& value, VARIANT* found,
               tagGraphDataArrayMemberByVar* member) const;

 private:
  double m_x = 0.0;
  ULONG m_y = 0;
  ULONG m_secY = 0;
};
