/*
 * Stores the points of a chart series under an XML key and reads them back in either of two
 * layouts. CXMLDataArray collects points in two lists and writes them with their count when it is
 * destroyed, while CSNXMLDataArray writes one key per point as it arrives. Both sit behind
 * CXMLBasicDataArray, so a writer need not know the layout. CReadDataEnumeration detects the
 * layout of a stored series, opens its arrays in turn and hands out single points. The arrays keep
 * plain pointers to print formats and type points, whose owners must outlive them.
 */
#include "framework/charts/XMLDataArrays.h"

const char* const CXMLDataPoint::m_szChartDataPoint = "Data_point";
const char* const CXMLDataPoint::m_szChartXValue = "X-Value";
const char* const CXMLDataPoint::m_szChartYValue = "Y-Value";
const char* const CXMLDataArray::m_szChartDataArray = "Data_array";
const char* const CXMLDataArray::m_szChartXValues = "X-Values";
const char* const CXMLDataArray::m_szChartYValues = "Y-Values";
const char* const CXMLDataArray::m_szChartMemberCount = "Value_Count";
const char* const CSNXMLDataArray::m_szChartDataArray = "Series_Data";

// ---- CXMLDataPoint ----

CXMLDataPoint::CXMLDataPoint(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag,
                             int readExisting)
    : CXMLKeyNode(parent, m_szChartDataPoint, readExisting, !readExisting),
      m_x(this, m_szChartXValue, printFormats, timeFlag, readExisting),
      m_y(this, m_szChartYValue, printFormats, FALSE, readExisting) {}

CXMLDataPoint::CXMLDataPoint(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode,
                             CXMLNodePrintFmtArray* printFormats, int timeFlag, VARTYPE xType, VARTYPE yType)
    : CXMLKeyNode(parent, existingNode),
      m_x(this, m_szChartXValue, printFormats, timeFlag, TRUE),
      m_y(this, m_szChartYValue, printFormats, FALSE, TRUE) {
  // The types come from the caller, because the entries of a single point are opened without a
  // type point of their own.
  m_x.SetVarType(xType);
  m_y.SetVarType(yType);
}

// A date X is turned into text here, with its day, instead of going through SetVariantValue.
// Without print formats, or for another type of X, the value is stored as it is.
void CXMLDataPoint::SetData(const CDataPoint& point) {
  const VARIANT& x = point.GetXVar();
  if (x.vt == VT_DATE && m_x.GetPrintFormats()) {
    std::string text;
    m_x.GetPrintFormats()->PrintfDateWithDay(x.date, text);
    m_x.SetNodeString(text);
  } else {
    m_x.SetVariantValue(x);
  }
  m_y.SetVariantValue(point.GetYVar());
}

void CXMLDataPoint::GetData(CDataPoint& point) {
  point.SetXVar(m_x.GetVariantValue(FALSE));
  point.SetYVar(m_y.GetVariantValue(FALSE));
}

// ---- CXMLBasicDataArray ----

CXMLBasicDataArray::CXMLBasicDataArray(CXMLNotifyStorageBaseNode* parent, const char* name,
                                       CXMLNodePrintFmtArray* printFormats, int timeFlag)
    : CXMLKeyNode(parent, name, FALSE, TRUE), m_pPrintFormats(printFormats), m_bTimeFlag(timeFlag) {}

CXMLBasicDataArray::CXMLBasicDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode,
                                       CXMLNodePrintFmtArray* printFormats, int timeFlag)
    : CXMLKeyNode(parent, existingNode), m_pPrintFormats(printFormats), m_bTimeFlag(timeFlag) {}

// ---- CXMLDataArray ----

CXMLDataArray::CXMLDataArray(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag)
    : CXMLBasicDataArray(parent, m_szChartDataArray, printFormats, timeFlag),
      m_xList(this, m_szChartXValues, printFormats, nullptr, timeFlag, TRUE, FALSE),
      m_yList(this, m_szChartYValues, printFormats, nullptr, FALSE, FALSE, FALSE),
      m_countPoint(this, m_szChartMemberCount, printFormats, FALSE, FALSE),
      m_bOpened(FALSE) {
  // The chunk stores its lists itself when it closes, and only when it holds points.
  m_xList.SetReadExisting(TRUE);
  m_yList.SetReadExisting(TRUE);
}

CXMLDataArray::CXMLDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode,
                             CXMLNodePrintFmtArray* printFormats, CXMLValPoint* xTypePoint, CXMLValPoint* yTypePoint,
                             int timeFlag)
    : CXMLBasicDataArray(parent, existingNode, printFormats, timeFlag),
      m_xList(this, m_szChartXValues, printFormats, xTypePoint, timeFlag, TRUE, TRUE),
      m_yList(this, m_szChartYValues, printFormats, yTypePoint, FALSE, FALSE, TRUE),
      m_countPoint(this, m_szChartMemberCount, printFormats, FALSE, TRUE),
      m_bOpened(TRUE) {
  // A count of 0 leaves the chunk attached but with no points to read, so the enumeration moves on
  // to the next one.
  m_lCount = ReadCount();
}

// Storing happens here, so a new chunk must be deleted for its points to reach the XML. A chunk
// opened for reading, or a new one still empty, writes nothing.
CXMLDataArray::~CXMLDataArray() {
  if (m_bOpened || m_lCount < 1) return;
  m_xList.WriteToXMLNode();
  m_yList.WriteToXMLNode();
  WriteLong(m_szChartMemberCount, m_lCount);
}

// An out-of-range count is dropped rather than clamped: 1000 is returned as 1000, but 1001, 0 and
// -5 all give 0.
LONG CXMLDataArray::ReadCount() {
  const LONG count = ReadLong(m_szChartMemberCount);
  return count >= 1 && count <= m_clMaxMemberCount ? count : 0;
}

// Does not check for room or for a codable X step. The caller asks CanTakeDataPoint before this
// call and GetNextArrayInstance after it.
void CXMLDataArray::SetData(const CDataPoint& point) {
  m_xList.SetVariantValue(point.GetXVar());
  m_yList.SetVariantValue(point.GetYVar());
  ++m_lCount;
}

// Takes one value from each list per point, so the lists stay paired only while both are advanced
// together.
BOOL CXMLDataArray::GetData(CDataPoint& point) {
  if (m_lReadPos >= m_lCount) return FALSE;
  point.SetXVar(m_xList.GetVariantValue());
  point.SetYVar(m_yList.GetVariantValue());
  ++m_lReadPos;
  return TRUE;
}

// Called after a point is added, so the 1000th point closes the chunk. For example, 2500 points
// give chunks of 1000, 1000 and 500, the last one stored when its owner deletes it.
CXMLBasicDataArray* CXMLDataArray::GetNextArrayInstance() {
  if (m_lCount < m_clMaxMemberCount) return this;
  return CloseAndStartNextArray();
}

// An empty chunk returns itself, as there is nothing to store. Otherwise the caller must replace
// its pointer with the result, since this object no longer exists afterwards.
CXMLBasicDataArray* CXMLDataArray::CloseAndStartNextArray() {
  if (m_lCount < 1) return this;
  // Built before the delete, because the parent, formats and time flag are read from this object.
  auto* next = new CXMLDataArray(m_pKeyParent, m_pPrintFormats, m_bTimeFlag);
  delete this;
  return next;
}

// Only a date that follows another date is put to the X list. The first point of a chunk has no
// predecessor and is accepted, which is why a refused point fits once a new chunk is started.
BOOL CXMLDataArray::CanTakeDataPoint(const CDataPoint& point) {
  const VARIANT& x = point.GetXVar();
  const VARIANT& previous = m_xList.GetPreviousValue();
  if (m_lCount < 1 || x.vt != VT_DATE || previous.vt != VT_DATE || !m_pPrintFormats) return TRUE;
  // A step that does not fit 32 bits of time units has no difference text.
  return m_xList.CanTakeValue(x);
}

// The position and both lists must go back together, or the next X would be paired with the wrong
// Y.
void CXMLDataArray::ResetReadEnumeration() {
  CXMLBasicDataArray::ResetReadEnumeration();
  m_xList.ResetReadEnumeration();
  m_yList.ResetReadEnumeration();
  m_lCount = ReadCount();
}

// ---- CSNXMLDataArray ----

CSNXMLDataArray::CSNXMLDataArray(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag)
    : CXMLBasicDataArray(parent, m_szChartDataArray, printFormats, timeFlag) {}

// If the child list cannot be created, the count stays 0 and GetData returns FALSE at once.
CSNXMLDataArray::CSNXMLDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode,
                                 CXMLNodePrintFmtArray* printFormats, CXMLValPoint* xTypePoint,
                                 CXMLValPoint* yTypePoint, int timeFlag)
    : CXMLBasicDataArray(parent, existingNode, printFormats, timeFlag),
      m_pXTypePoint(xTypePoint),
      m_pYTypePoint(yTypePoint) {
  // Only "Data_point" keys count as points; anything else under the key is passed over.
  if (CreateChildListFromParent(GetUnknown(), CXMLDataPoint::m_szChartDataPoint)) m_lCount = GetMatchingCount();
  ExtractVarTypes();
}

// A type of 0 from a type point leaves the default VT_R8 in place.
void CSNXMLDataArray::ExtractVarTypes() {
  if (VARTYPE vt = VarTypeFromTypePoint(m_pXTypePoint)) m_xVt = vt;
  if (VARTYPE vt = VarTypeFromTypePoint(m_pYTypePoint)) m_yVt = vt;
}

// The temporary point object creates the key and is gone when the call returns. No size limit
// applies, as the inherited GetNextArrayInstance keeps returning this array.
void CSNXMLDataArray::SetData(const CDataPoint& point) {
  CXMLDataPoint stored(this, m_pPrintFormats, m_bTimeFlag, FALSE);
  stored.SetData(point);
}

BOOL CSNXMLDataArray::GetData(CDataPoint& point) {
  if (m_lReadPos >= m_lCount) return FALSE;
  CXMLKeyNode* node = GetNextNode();
  if (!node) {
    m_lReadPos = m_lCount;  // the list ended early: nothing more to read
    return FALSE;
  }
  {
    // The inner block ends the point object before the node it was opened from is deleted.
    CXMLDataPoint stored(this, node->GetUnknown(), m_pPrintFormats, m_bTimeFlag, m_xVt, m_yVt);
    stored.GetData(point);
  }
  delete node;
  ++m_lReadPos;
  return TRUE;
}

// The child iterator must be rewound along with the read position, since GetData takes its keys
// from the iterator and only its limit from the count.
void CSNXMLDataArray::ResetReadEnumeration() {
  CXMLBasicDataArray::ResetReadEnumeration();
  ResetIterator();
  m_lCount = GetMatchingCount();
}

// ---- CReadDataEnumeration ----

CReadDataEnumeration::CReadDataEnumeration(const CXMLNodePrintFmtArray& printFormats) : m_printFormats(printFormats) {
  // Changes this object's own copy, so the caller's formats keep their mode.
  m_printFormats.SetTimeOnlyMode(TRUE);
}

// m_pCurrent is left at its null default, so two enumerations do not delete the same chunk.
CReadDataEnumeration::CReadDataEnumeration(const CReadDataEnumeration& other)
    : m_list(other.m_list),
      m_pXTypePoint(other.m_pXTypePoint),
      m_pYTypePoint(other.m_pYTypePoint),
      m_bTimeFlag(other.m_bTimeFlag),
      m_bPerPoint(other.m_bPerPoint),
      m_printFormats(other.m_printFormats) {}

CReadDataEnumeration& CReadDataEnumeration::operator=(const CReadDataEnumeration& other) {
  if (this != &other) {
    // The old chunk goes first, while the list and formats it points into still belong to it.
    delete m_pCurrent;
    m_pCurrent = nullptr;
    m_list = other.m_list;
    m_pXTypePoint = other.m_pXTypePoint;
    m_pYTypePoint = other.m_pYTypePoint;
    m_bTimeFlag = other.m_bTimeFlag;
    m_bPerPoint = other.m_bPerPoint;
    m_printFormats = other.m_printFormats;
  }
  return *this;
}

CReadDataEnumeration::~CReadDataEnumeration() { delete m_pCurrent; }

// Chunks are looked for first, and the per-point layout only when there are none, so a series
// holding both is read from its chunks. On failure the type points stay null.
BOOL CReadDataEnumeration::CreateChildListFromParent(CXMLNotifyStorageBaseNode& seriesNode, CXMLValPoint* xTypePoint,
                                                     CXMLValPoint* yTypePoint, int timeFlag) {
  delete m_pCurrent;
  m_pCurrent = nullptr;
  m_pXTypePoint = m_pYTypePoint = nullptr;
  m_bPerPoint = FALSE;
  if (!m_list.CreateChildListFromParent(seriesNode, CXMLDataArray::m_szChartDataArray)) {
    if (!m_list.CreateChildListFromParent(seriesNode, CSNXMLDataArray::m_szChartDataArray)) return FALSE;
    m_bPerPoint = TRUE;
  }
  m_pXTypePoint = xTypePoint;
  m_pYTypePoint = yTypePoint;
  m_bTimeFlag = timeFlag;
  return TRUE;
}

// The caller owns the result. It points to m_printFormats and to the parent wrapper inside m_list,
// so it must be deleted before either is replaced.
CXMLBasicDataArray* CReadDataEnumeration::OpenChunk(CXMLKeyNode& node) {
  if (m_bPerPoint)
    return new CSNXMLDataArray(&m_list.GetParentWrapper(), node.GetUnknown(), &m_printFormats, m_pXTypePoint,
                               m_pYTypePoint, m_bTimeFlag);
  return new CXMLDataArray(&m_list.GetParentWrapper(), node.GetUnknown(), &m_printFormats, m_pXTypePoint,
                           m_pYTypePoint, m_bTimeFlag);
}

// Returns the chunk to read from, still owned by this object, with the number of points left in
// it. With chunks of 2, 0 and 1 points, successive reads see 2, 1, then 1 after the empty chunk is
// skipped, then null with 0.
CXMLBasicDataArray* CReadDataEnumeration::GetNextDataArray(LONG& available) {
  available = m_pCurrent ? m_pCurrent->AvailabelDataPoints() : 0;
  if (m_pCurrent && available < 1) {
    delete m_pCurrent;
    m_pCurrent = nullptr;
  }
  while (!m_pCurrent && m_list.GetOwnNodeList()) {
    CXMLKeyNode* node = m_list.GetNextNode();
    if (!node) break;
    m_pCurrent = OpenChunk(*node);
    delete node;
    available = m_pCurrent->AvailabelDataPoints();
    if (available < 1) {
      delete m_pCurrent;
      m_pCurrent = nullptr;
    }
  }
  if (!m_pCurrent) available = 0;
  return m_pCurrent;
}

// On success, available still includes the point just returned, because it was taken before the
// read. It covers the current chunk, not the whole series.
BOOL CReadDataEnumeration::GetNextDataPoint(CDataPoint& point, LONG& available) {
  CXMLBasicDataArray* chunk = GetNextDataArray(available);
  if (!chunk) return FALSE;
  if (chunk->GetData(point)) return TRUE;
  available = 0;
  return FALSE;
}

// Counts by opening each remaining chunk, and a chunk already being read is not included. Call it
// before the first read to get the total of the series.
LONG CReadDataEnumeration::GetMaxDataPoints() {
  LONG total = 0;
  while (CXMLKeyNode* node = m_list.GetNextNode()) {
    CXMLBasicDataArray* chunk = OpenChunk(*node);
    delete node;
    total += chunk->AvailabelDataPoints();
    delete chunk;
  }
  ResetIterator();
  return total;
}

// Keeps the detected layout and the type points, so reading can restart without looking for the
// list again.
void CReadDataEnumeration::ResetIterator() {
  delete m_pCurrent;
  m_pCurrent = nullptr;
  m_list.ResetIterator();
}
