#include "framework/charts/XMLValPoints.h"

#include <cfloat>

#include "platform/core/Text.h"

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
  if (m_bIsMaximum ? x > m_extreme : x < m_extreme) {
    m_extreme = x;
    m_vt = v.vt;
    SetVariantValue(v);
    if (m_pTypePoint) m_pTypePoint->SetVariantValue(platform::Variant(static_cast<int16_t>(v.vt)));
  }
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

void CXMLValArray::ResetReadEnumeration() {
  m_strLastToken.clear();
  m_nReadPos = 0;
  m_previous.Clear();
  m_bHavePrevious = FALSE;
}

void CXMLValArray::SetNodeString(const std::string& text) {
  if (!m_strList.empty()) m_strList += ';';
  if (text != m_strLastToken) {
    m_strList += text;
    m_strLastToken = text;
  }
}

// The list is kept whole while reading; the read position marks where the unread part starts.
std::string CXMLValArray::GetNodeString() {
  if (m_nReadPos == 0) {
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
  if (semicolon == m_nReadPos) {
    m_nReadPos += 1;
    return m_strLastToken;
  }
  m_strLastToken = m_strList.substr(m_nReadPos, semicolon - m_nReadPos);
  m_nReadPos = semicolon + 1;
  return m_strLastToken;
}

void CXMLValArray::SetVariantValue(const VARIANT& v) {
  std::string text;
  if (v.vt == m_previous.vt) {
    if (m_bDifference) {
      if (m_pPrintFormats && m_pPrintFormats->PrintDifferenceToString(v, m_previous, text)) SetNodeString(text);
    } else {
      CXMLValPoint::SetVariantValue(v);
    }
  } else if (m_bDifference && v.vt == VT_DATE && m_previous.vt == VT_EMPTY) {
    // The first date of a list keeps its day, so that a list read back on another day, or
    // across midnight, keeps its dates.
    if (m_pPrintFormats) {
      m_pPrintFormats->PrintfDateWithDay(v.date, text);
      SetNodeString(text);
    }
  } else {
    CXMLValPoint::SetVariantValue(v);
  }
  m_previous = v;
}

platform::Variant CXMLValArray::GetVariantValue(int /*asDifference*/) {
  const std::string token = GetNodeString();
  platform::Variant result;
  if (!m_pPrintFormats) return result;
  VARIANT v;
  if (m_bDifference && m_bHavePrevious) {
    v = m_pPrintFormats->GetVariantDiffValue(token.c_str(), m_previous);
  } else {
    v = m_pPrintFormats->GetVariantValue(m_vt, token.c_str(), FALSE, FALSE);
    if (m_bDifference) {
      if (v.vt == VT_DATE) v.date = m_pPrintFormats->TimeShiftTimeOnlyValue(v.date);
      m_bHavePrevious = TRUE;
    }
  }
  result.Attach(&v);
  m_previous = result;
  return result;
}
