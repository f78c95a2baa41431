/*
 * Converts chart values to text and back for storage entries that hold a single value, a running
 * extreme or a whole list. Writing prints a variant through m_pPrintFormats and hands the text to
 * SetNodeString; reading takes text from GetNodeString and parses it. Cumulative points and lists
 * hold their text in memory and store it from the destructor unless they were made to read, so
 * they must be destroyed while their owner still exists. A list is read strictly in order, as each
 * field may depend on the one before.
 */
#include "framework/charts/XMLValPoints.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "framework/base/system/OleDateTimeMS.h"
#include "platform/core/Text.h"

// The type entry holds a VARTYPE as a 16-bit number, for example 7 for VT_DATE. VT_EMPTY stands
// for no usable type, and the callers here then keep the m_vt they have.
VARTYPE VarTypeFromTypePoint(CXMLValPoint* typePoint) {
  if (!typePoint) return VT_EMPTY;
  const platform::Variant v = typePoint->GetVariantValue(FALSE);
  return v.vt == VT_I2 ? static_cast<VARTYPE>(v.iVal) : static_cast<VARTYPE>(VT_EMPTY);
}

// ---- CXMLValPoint ----

platform::Variant CXMLValPoint::GetVariantValue(int asDifference) {
  platform::Variant result;
  if (!m_pPrintFormats) return result;
  VARIANT v = m_pPrintFormats->GetVariantValue(m_vt, GetNodeString().c_str(), asDifference, FALSE);
  result.Attach(&v);
  return result;
}

void CXMLValPoint::SetVariantValue(const VARIANT& v) {
  std::string text;
  if (m_pPrintFormats && m_pPrintFormats->PrintToString(v, text)) SetNodeString(text);
}

std::string CXMLValPoint::GetNodeString() { return m_pOwner->ReadString(m_strName.c_str()); }

void CXMLValPoint::SetNodeString(const std::string& text) { m_pOwner->WriteString(m_strName.c_str(), text.c_str()); }

double CXMLValPoint::GetDoubleValue() {
  if (m_bTimeFlag) return m_pPrintFormats ? m_pPrintFormats->AnalyseDateString(GetNodeString().c_str(), FALSE) : 0.0;
  double value = 0.0;
  return CXMLNodePrintFmt::SimpleFloatParse(GetNodeString().c_str(), value) ? value : 0.0;
}

void CXMLValPoint::SetDoubleValue(double x) {
  if (m_bTimeFlag) {
    if (!m_pPrintFormats) return;
    std::string text;
    m_pPrintFormats->PrintfDate(x, text);
    SetNodeString(text);
    return;
  }
  // %G keeps six significant digits, so 1234567 is stored as 1.23457E+06.
  SetNodeString(platform::Format("%G", x));
}

// ---- CCumulativeXMLValPoint ----

CCumulativeXMLValPoint::CCumulativeXMLValPoint(CXMLNotifyStorageBaseNode* owner, const char* name,
                                               CXMLNodePrintFmtArray* printFormats, int timeFlag, int readExisting)
    : CXMLValPoint(owner, name, printFormats, timeFlag, readExisting) {
  if (readExisting) ReadFromXMLNode();
  else WriteToXMLNode();
}

CCumulativeXMLValPoint::~CCumulativeXMLValPoint() {
  if (!m_bReadExisting) WriteToXMLNode();
}

void CCumulativeXMLValPoint::ReadFromXMLNode() { m_strCache = m_pOwner->ReadString(m_strName.c_str()); }

void CCumulativeXMLValPoint::WriteToXMLNode() { m_pOwner->WriteString(m_strName.c_str(), m_strCache.c_str()); }

// ---- CXMLMinMaxValPoint ----

CXMLMinMaxValPoint::CXMLMinMaxValPoint(CXMLNotifyStorageBaseNode* owner, const char* name,
                                       CXMLNodePrintFmtArray* printFormats, int timeFlag, int isMaximum, int isY,
                                       CCumulativeXMLValPoint* typePoint, CCumulativeXMLValPoint* lastPoint,
                                       int readExisting)
    : CCumulativeXMLValPoint(owner, name, printFormats, timeFlag, readExisting),
      m_extreme(isMaximum ? -DBL_MAX : DBL_MAX),
      m_bIsMaximum(isMaximum),
      m_bIsY(isY),
      m_pTypePoint(typePoint),
      m_pLastPoint(lastPoint) {}

void CXMLMinMaxValPoint::CheckMinMax(const CDataPoint& point) {
  const double x = m_bIsY ? point.GetYVal() : point.GetXVal();
  const VARIANT& v = m_bIsY ? point.GetYVar() : point.GetXVar();
  // An empty value is no extreme: it would take over the type entry, and the values after it
  // would no longer read.
  if (v.vt == VT_EMPTY) return;
  // m_extreme starts at the far end of the double range, so the first ordinary value passes. Its
  // type goes to the type entry, from which UpdateNodeVarType restores m_vt.
  if (m_bIsMaximum ? x > m_extreme : x < m_extreme) {
    m_extreme = x;
    m_vt = v.vt;
    SetVariantValue(v);
    if (m_pTypePoint) m_pTypePoint->SetVariantValue(platform::Variant(static_cast<int16_t>(v.vt)));
  }
  // Equality also holds right after an update, so this entry follows the last point that reaches
  // the extreme. For a maximum over Y values 3, 7, 5, 7 it takes the X of the first, second and
  // fourth point.
  if (m_bIsY && m_pLastPoint && x == m_extreme) m_pLastPoint->SetVariantValue(point.GetXVar());
}

void CXMLMinMaxValPoint::UpdateNodeVarType() {
  const VARTYPE vt = VarTypeFromTypePoint(m_pTypePoint);
  if (vt != VT_EMPTY) m_vt = vt;
}

// ---- CXMLValArray ----

CXMLValArray::CXMLValArray(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats,
                           CXMLValPoint* typePoint, int timeFlag, int difference, int readExisting)
    : CXMLValPoint(owner, name, printFormats, timeFlag, readExisting),
      m_bDifference(difference),
      m_pTypePoint(typePoint) {
  if (readExisting) {
    ReadFromXMLNode();
    const VARTYPE vt = VarTypeFromTypePoint(typePoint);
    if (vt != VT_EMPTY) m_vt = vt;
  }
}

CXMLValArray::~CXMLValArray() {
  if (!m_bReadExisting) WriteToXMLNode();
}

void CXMLValArray::ReadFromXMLNode() { m_strList = m_pOwner->ReadString(m_strName.c_str()); }

void CXMLValArray::WriteToXMLNode() { m_pOwner->WriteString(m_strName.c_str(), m_strList.c_str()); }

// Position 0 makes the next GetNodeString load the entry again. m_previous, m_strLastToken and
// m_llDateUnits also serve SetVariantValue, so writing and reading one list must not be
// interleaved.
void CXMLValArray::ResetReadEnumeration() {
  m_strLastToken.clear();
  m_nReadPos = 0;
  m_previous.Clear();
  m_bHavePrevious = FALSE;
  m_llDateUnits = 0;
}

void CXMLValArray::SetNodeString(const std::string& text) {
  // A text equal to the last one is stored as an empty field: 5, 5, 7 becomes 5;;7. m_nFields is
  // needed besides the emptiness test because a list that starts with an empty field has no text
  // yet when its first separator is due.
  if (m_nFields++ > 0 || !m_strList.empty()) m_strList += ';';
  if (text != m_strLastToken) {
    m_strList += text;
    m_strLastToken = text;
  }
}

void CXMLValArray::AppendEmptyField() {
  if (m_nFields++ > 0 || !m_strList.empty()) m_strList += ';';
}

// The list is kept whole while reading; the read position marks where the unread part starts.
std::string CXMLValArray::GetNodeString() {
  if (m_nReadPos == 0) {
    // Clearing m_bHavePrevious below makes GetVariantValue take the first field as a full value,
    // which is why it fetches the token before it tests the flag.
    ReadFromXMLNode();
    m_strLastToken.clear();
    m_bHavePrevious = FALSE;
  }
  if (m_nReadPos >= m_strList.size()) return m_strLastToken;  // the list ran out
  const size_t semicolon = m_strList.find(';', m_nReadPos);
  if (semicolon == std::string::npos) {
    m_strLastToken = m_strList.substr(m_nReadPos);
    m_nReadPos = m_strList.size();
    return m_strLastToken;
  }
  // An empty field repeats the last token: in 5;;7 the calls give 5, 5 and 7, and the position
  // goes to 2, 3 and 4.
  if (semicolon == m_nReadPos) {
    m_nReadPos += 1;
    return m_strLastToken;
  }
  m_strLastToken = m_strList.substr(m_nReadPos, semicolon - m_nReadPos);
  m_nReadPos = semicolon + 1;
  return m_strLastToken;
}

// Zero means that dates are not counted in whole units; the writer then falls back on
// PrintDifferenceToString.
double CXMLValArray::DateStepUnitsPerDay() const {
  const CXMLNodePrintFmt* f = m_pPrintFormats ? m_pPrintFormats->Find(VT_DATE) : nullptr;
  return f && f->GetTimeOnly() ? f->GetUnitsPerDay() : 0.0;
}

BOOL CXMLValArray::DateStep(double date, int64_t& unitsAt, LONG& step) const {
  const double perDay = DateStepUnitsPerDay();
  if (perDay == 0) return FALSE;
  // The distance from the origin is rounded, not the single step, so errors do not add up. With
  // one-second units, dates 0.4 s and 0.8 s after the origin lie at 0 and 1; rounding each 0.4 s
  // step would stay at 0.
  const double units = std::round((COleDateTimeMS::Linear(date) - COleDateTimeMS::Linear(m_dateOrigin)) * perDay);
  const double difference = units - static_cast<double>(m_llDateUnits);
  // The negated test also turns away NaN, and the range lets the step be printed as a 32-bit
  // number.
  if (!(difference >= std::numeric_limits<int32_t>::min() && difference <= std::numeric_limits<int32_t>::max()))
    return FALSE;
  unitsAt = m_llDateUnits + static_cast<int64_t>(difference);
  step = static_cast<LONG>(difference);
  return TRUE;
}

void CXMLValArray::StartDateSteps(double date, const std::string& text) {
  m_llDateUnits = 0;
  const CXMLNodePrintFmt* f = m_pPrintFormats ? m_pPrintFormats->Find(VT_DATE) : nullptr;
  if (!f) return;
  m_dateOrigin = f->RoundDateToUnit(date);
  // The text as a reader takes it; a format whose text does not read back to the date leaves
  // the rounded date as the origin.
  const double back = f->AnalyseDateString(text.c_str(), FALSE);
  const double perDay = f->GetUnitsPerDay();
  // The writer must count from the date a reader will parse. With one-second units, a text half a
  // second off gives 0.5 and is taken; one a day off gives 86400 and is not.
  if (std::fabs(COleDateTimeMS::Linear(back) - COleDateTimeMS::Linear(m_dateOrigin)) * perDay < 1) m_dateOrigin = back;
}

// Tests v without changing any state. FALSE means that a date cannot be given as a difference;
// SetVariantValue would add no field for it, and later values would move against their points.
BOOL CXMLValArray::CanTakeValue(const VARIANT& v) const {
  if (!m_bDifference || v.vt != VT_DATE || m_previous.vt != VT_DATE || !m_pPrintFormats) return TRUE;
  std::string text;
  if (DateStepUnitsPerDay() == 0) return m_pPrintFormats->PrintDifferenceToString(v, m_previous, text);
  int64_t unitsAt = 0;
  LONG step = 0;
  return DateStep(v.date, unitsAt, step);
}

void CXMLValArray::SetVariantValue(const VARIANT& v) {
  std::string text;
  BOOL written = FALSE;
  if (v.vt == m_previous.vt && m_bDifference) {
    int64_t unitsAt = 0;
    LONG step = 0;
    if (v.vt == VT_DATE && DateStepUnitsPerDay() != 0) {
      if (DateStep(v.date, unitsAt, step)) {
        // SetNodeString leaves out repeats, so evenly spaced dates stay short: the steps 2, 2, 2
        // become 2;; in the list.
        SetNodeString(platform::Format("%d", static_cast<int>(step)));
        m_llDateUnits = unitsAt;
        written = TRUE;
      }
    } else if (m_pPrintFormats && m_pPrintFormats->PrintDifferenceToString(v, m_previous, text)) {
      SetNodeString(text);
      written = TRUE;
    }
  } else if (m_bDifference && v.vt == VT_DATE && m_previous.vt == VT_EMPTY) {
    // The first date of a list keeps its day, so that a list read back on another day, or
    // across midnight, keeps its dates.
    if (m_pPrintFormats) {
      m_pPrintFormats->PrintfDateWithDay(v.date, text);
      SetNodeString(text);
      StartDateSteps(v.date, text);
      written = TRUE;
    }
  } else if (m_pPrintFormats && m_pPrintFormats->PrintToString(v, text)) {
    SetNodeString(text);
    written = TRUE;
  }
  // A value without text (an empty one) still takes its field: read back it repeats the value
  // before it, and the values after it stay with their own points.
  if (!written && !m_bDifference) AppendEmptyField();
  m_previous = v;
}

platform::Variant CXMLValArray::GetVariantValue(int /*asDifference*/) {
  const std::string token = GetNodeString();
  platform::Variant result;
  if (!m_pPrintFormats) return result;
  VARIANT v;
  if (m_bDifference && m_bHavePrevious) {
    const CXMLNodePrintFmt* f = m_previous.vt == VT_DATE ? m_pPrintFormats->Find(VT_DATE) : nullptr;
    int64_t step = 0;
    // A field of whole units moves the running count. After a first date at 10:00:00 with
    // one-second units, the fields 2;;3 give counts 2, 4 and 7, so the last date is at 10:00:07. A
    // sum too large for int64_t is held at the limit on its side.
    if (f && f->ReadDateUnits(token.c_str(), step)) {
      // Whole units counted from the first date of the list: no rounding adds up over the steps.
      if (__builtin_add_overflow(m_llDateUnits, step, &m_llDateUnits))
        m_llDateUnits = step < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      VariantInit(&v);
      v.vt = VT_DATE;
      v.date = f->DateFromUnits(m_dateOrigin, m_llDateUnits);
    } else {
      v = m_pPrintFormats->GetVariantDiffValue(token.c_str(), m_previous);
    }
  } else {
    v = m_pPrintFormats->GetVariantValue(m_vt, token.c_str(), FALSE, FALSE);
    if (m_bDifference) {
      if (v.vt == VT_DATE) {
        v.date = m_pPrintFormats->TimeShiftTimeOnlyValue(v.date);
        // The origin is taken after the shift, so that later steps count from the date the caller
        // receives.
        m_dateOrigin = v.date;
        m_llDateUnits = 0;
      }
      m_bHavePrevious = TRUE;
    }
  }
  result.Attach(&v);
  m_previous = result;
  return result;
}
