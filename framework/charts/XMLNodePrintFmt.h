// Print formats of data set values: one format per variant type turns variants into the texts a
// data set stores and back. Numbers use a printf-style node format (read back with the same
// format, then with a plain decimal or hexadecimal parse), dates an absolute format and a
// time-of-day format ("%d.%m.%Y %H:%M:%S:%MS\t%H:%M:%S:%MS" by default) at milli-, micro- or
// nanosecond resolution, and the difference-coded lists a difference of two values.
//
//   CXMLNodePrintFmtArray formats(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
//   std::string text;
//   formats.PrintToString(platform::Variant(uint32_t(255)), text);   // "FFh"
//   VARIANT back = formats.GetVariantValue(VT_UI4, "FFh", FALSE, FALSE);
//
// A node format that arrives from a stored settings block is taken only when it is literal text
// with one conversion of the kind its type needs (or a valid date format): no text from a file
// decides what printf or sscanf reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/charts/TimeAxisTranslation.h"
#include "platform/com/Com.h"

class CZEBLegacyStorageWrapper;

// One row of a format table; a table ends with a row of type 0.
struct tagXMLNodePrintFmt {
  VARTYPE vt;
  const char* format;
};

class CXMLNodePrintFmt {
 public:
  CXMLNodePrintFmt() = default;
  CXMLNodePrintFmt(VARTYPE vt, const char* format);
  CXMLNodePrintFmt(const tagXMLNodePrintFmt& row, int absoluteFlag);
  bool operator==(const CXMLNodePrintFmt& other) const = default;

  VARTYPE GetVarType() const { return m_vt; }
  const std::string& GetNodeFormat() const { return m_strNodeFmt; }
  const std::string& GetAbsoluteFormat() const { return m_strAbsoluteFmt; }
  const std::string& GetTimeOfDayFormat() const { return m_strTimeFmt; }
  int GetTimeOnly() const { return m_bTimeOnly; }
  int GetAbsoluteTime() const { return m_bAbsoluteTime; }
  tagTimeAxisMinResolution GetTimeAxisRes() const { return m_resolution; }

  BOOL IsFormat(const VARIANT& v) const { return v.vt == m_vt; }
  // Takes the table's format of this type; nothing when the table has none.
  void UpdatePrintFmt(const tagXMLNodePrintFmt* table);
  void SetTimeAxisRes(tagTimeAxisMinResolution resolution);
  void SetTimeOnly(int flag) { m_bTimeOnly = flag; }
  void SetAbsoluteTime(int flag) { m_bAbsoluteTime = flag; }
  double GetStartTime() const { return m_startTime; }
  void SetStartTime(double date) { m_startTime = date; }
  // A time of day before the start time moves onto the start day (date formats in time-only
  // mode only).
  double TimeShiftTimeOnlyValue(double x) const;

  BOOL PrintToString(const VARIANT& v, std::string& text) const;
  BOOL PrintDifferenceToString(const VARIANT& newValue, const VARIANT& previous, std::string& text) const;
  void PrintfDate(double date, std::string& text) const;
  void PrintfDateAbsoluteTime(double date, std::string& text) const;
  // Always the absolute format, whatever the flags say: the form that keeps the day; the date is
  // rounded to the nearest unit of the resolution first.
  void PrintfDateWithDay(double date, std::string& text) const;
  void PrintDateDiffString(double span, std::string& text) const;
  // An empty variant when the text does not read.
  VARIANT GetVariantValue(const char* text, int asDifference, int addStartTime) const;
  VARIANT GetVariantDiffValue(const char* text, const VARIANT& previous) const;
  double AnalyseDateString(const char* text, int asDifference) const;
  // Dates counted in whole units of the resolution (date formats only; 0 units per day, or FALSE,
  // otherwise): the units of a day, a date rounded to the nearest unit, the date a number of
  // units after an origin, and the units a difference text of a date list holds.
  double GetUnitsPerDay() const;
  double RoundDateToUnit(double date) const;
  double DateFromUnits(double origin, int64_t units) const;
  BOOL ReadDateUnits(const char* text, int64_t& units) const;
  BOOL StoreSettings(CZEBLegacyStorageWrapper& node) const;
  BOOL RestoreSettings(CZEBLegacyStorageWrapper& node, int absoluteFlag);

  // Whether a node format can serve values of type vt: one conversion of the kind the type needs,
  // or a valid date format for dates.
  static BOOL IsUsableFormat(VARTYPE vt, const std::string& format);
  static LONG CountFmtParts(const std::string& format);
  static BOOL SimpleFloatParse(const char* text, double& value);

  static const char* const m_szVARTYPEKey;
  static const char* const m_szFormatKey;
  static const char* const m_szAbsoluteTimeModeFlagKey;
  static const char* const m_szTimeAxisResKey;
  static const char* const m_szTimeOnlyFlagKey;
  static const char* const m_szMicroSecondsTimeFormatExt;
  static const char* const m_szNanoSecondsTimeFormatExt;

 private:
  void UpdateTimeFormat();
  // The node format scanned into a 64-bit integer or a double; false unless one value was read.
  bool ScanInteger(const char* text, int64_t& value) const;
  bool ScanReal(const char* text, double& value) const;

  VARTYPE m_vt = VT_EMPTY;
  std::string m_strNodeFmt;
  std::string m_strAbsoluteFmt;
  std::string m_strTimeFmt;
  int m_bTimeOnly = FALSE;
  int m_bAbsoluteTime = FALSE;
  tagTimeAxisMinResolution m_resolution = TimeAxisResolutionMilliSeconds;
  LONG m_lAbsoluteFieldCount = 0;
  LONG m_lTimeFieldCount = 0;
  double m_startTime = 0.0;
};

class CXMLNodePrintFmtArray {
 public:
  CXMLNodePrintFmtArray(int absoluteFlag, const tagXMLNodePrintFmt* table);
  CXMLNodePrintFmtArray(const CXMLNodePrintFmtArray& other);
  CXMLNodePrintFmtArray& operator=(const CXMLNodePrintFmtArray& other);

  void BuildDefPrintFmtArray(const tagXMLNodePrintFmt* table);
  void BuildMap();
  void UpdatePrintFmt(const tagXMLNodePrintFmt* table);
  void SwitchUnsignedFmtDecimalHex(int toDecimal);

  int GetSize() const { return static_cast<int>(m_elements.size()); }
  const CXMLNodePrintFmt& operator[](int index) const { return m_elements[static_cast<size_t>(index)]; }
  // The format of a type, or null.
  const CXMLNodePrintFmt* Find(VARTYPE vt) const;

  BOOL PrintToString(const VARIANT& v, std::string& text) const;
  BOOL PrintDifferenceToString(const VARIANT& newValue, const VARIANT& previous, std::string& text) const;
  VARIANT GetVariantValue(VARTYPE vt, const char* text, int asDifference, int addStartTime) const;
  VARIANT GetVariantDiffValue(const char* text, const VARIANT& previous) const;

  // The date format's operations; nothing (0.0, or x) without a date format.
  double AnalyseDateString(const char* text, int asDifference) const;
  void PrintfDate(double date, std::string& text) const;
  void PrintfDateAbsoluteTime(double date, std::string& text) const;
  void PrintfDateWithDay(double date, std::string& text) const;
  void PrintDateDiffString(double span, std::string& text) const;
  void SetTimeMode(int timeOnly, int absoluteTime, tagTimeAxisMinResolution resolution);
  void SetTimeResolution(tagTimeAxisMinResolution resolution);
  void SetAbsoluteTimeMode(int flag);
  void SetTimeOnlyMode(int flag);
  double GetStartTime() const;
  void SetStartTime(double date);
  double TimeShiftTimeOnlyValue(double x) const;

  BOOL StoreSettings(CZEBLegacyStorageWrapper& node) const;
  BOOL StoreSettings(IUnknown* storage) const;
  BOOL RestoreSettings(CZEBLegacyStorageWrapper& node);
  BOOL RestoreSettings(IUnknown* storage);

  static const tagXMLNodePrintFmt m_cDefPrintFmt[];
  static const tagXMLNodePrintFmt m_cUnsignedIntHexPrintFmt[];
  static const tagXMLNodePrintFmt m_cUnsignedIntDecPrintFmt[];
  static const char* const m_szStgObjRootNode;
  static const char* const m_szStgObjCountKey;
  static const char* const m_szStgObjFormatKey;

 private:
  CXMLNodePrintFmt* DateFormat();
  const CXMLNodePrintFmt* DateFormat() const { return Find(VT_DATE); }

  std::vector<CXMLNodePrintFmt> m_elements;
  std::map<VARTYPE, size_t> m_map;  // type -> index of the element found for it
  int m_bAbsolute = FALSE;
};
