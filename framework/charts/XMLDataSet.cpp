/*
 * Records chart series into an XML storage, finds them again by name and prepares them for
 * reading. CXMLDataSet owns the root node, the shared formats and at most one current series, and
 * passes points and read requests on to it. CCurrentXMLDataSet updates the extremes for each
 * point, hands the point to a data array in the chosen layout, and completes the storing when it
 * is deleted. A series must therefore be released before its data is complete.
 * CXMLDataSetChangeMgr is separate: it has a host's manager close its data set and reopens it on
 * destruction.
 */
#include "framework/charts/XMLDataSet.h"

#include <cmath>
#include <string>

const char* const CCurrentXMLDataSet::m_szDataSet = "Data_trace_set";
const char* const CCurrentXMLDataSet::m_szTraceSet = "Trace_set";
const char* const CCurrentXMLDataSet::m_szCreationDate = "Creation_Date";
const char* const CCurrentXMLDataSet::m_szDataSeries = "Data_series";
const char* const CCurrentXMLDataSet::m_szDataSeriesName = "Series_Name";
const char* const CCurrentXMLDataSet::m_szDataSeriesExpression = "Series_Expression";
const char* const CCurrentXMLDataSet::m_szDataSeriesMinXValue = "Min_X-Val";
const char* const CCurrentXMLDataSet::m_szDataSeriesMinYValue = "Min_Y-Val";
const char* const CCurrentXMLDataSet::m_szDataSeriesMaxXValue = "Max_X-Val";
const char* const CCurrentXMLDataSet::m_szDataSeriesMaxYValue = "Max_Y-Val";
// An index series uses these two names and a time series the two after them. A series should be
// opened with the timeX it was recorded with, or its entries are looked up under the other pair.
const char* const CCurrentXMLDataSet::m_szDataSeriesMinYIndex = "Last_Min_Y-Index";
const char* const CCurrentXMLDataSet::m_szDataSeriesMaxYIndex = "Last_Max_Y-Index";
const char* const CCurrentXMLDataSet::m_szDataSeriesMinYTime = "Last_Min_Y-Time";
const char* const CCurrentXMLDataSet::m_szDataSeriesMaxYTime = "Last_Max_Y-Time";
const char* const CCurrentXMLDataSet::m_szDataSeriesXValueType = "X-Value_Type";
const char* const CCurrentXMLDataSet::m_szDataSeriesYValueType = "Y-Value_Type";
const char* const CCurrentXMLDataSet::m_szDataSeriesTimeResolution = "Time_Resolution";
const char* const CCurrentXMLDataSet::m_szDataSeriesTimeMode = "Time_Mode";
// Same text as the key of CSNXMLDataArray, under which the per-point layout is searched for when
// reading.
const char* const CCurrentXMLDataSet::m_szDataSeriesData = "Series_Data";

// ---- CCurrentXMLDataSet ----

// Members in their stored order: the cumulative points write their empty texts as they are built,
// which appends the series key and fixes the order of its entries.
#define KRV_SERIES_MEMBERS(readExisting)                                                                           \
  m_printFormats(printFormats), m_bTimeX(timeX),                                                                    \
      m_minX(this, m_szDataSeriesMinXValue, &m_printFormats, timeX, FALSE, FALSE, &m_xType, nullptr, readExisting), \
      m_minY(this, m_szDataSeriesMinYValue, &m_printFormats, FALSE, FALSE, TRUE, &m_yType, &m_lastMin, readExisting), \
      m_maxX(this, m_szDataSeriesMaxXValue, &m_printFormats, timeX, TRUE, FALSE, nullptr, nullptr, readExisting),   \
      m_maxY(this, m_szDataSeriesMaxYValue, &m_printFormats, FALSE, TRUE, TRUE, nullptr, &m_lastMax, readExisting), \
      m_lastMin(this, timeX ? m_szDataSeriesMinYTime : m_szDataSeriesMinYIndex, &m_printFormats, timeX, readExisting), \
      m_lastMax(this, timeX ? m_szDataSeriesMaxYTime : m_szDataSeriesMaxYIndex, &m_printFormats, timeX, readExisting), \
      m_name(this, m_szDataSeriesName, readExisting), m_dataKey(this, m_szDataSeriesData, FALSE, FALSE),            \
      m_expression(this, m_szDataSeriesExpression, readExisting),                                                   \
      m_timeResolution(this, m_szDataSeriesTimeResolution, readExisting),                                           \
      m_timeMode(this, m_szDataSeriesTimeMode, readExisting),                                                       \
      m_yType(this, m_szDataSeriesYValueType, &m_printFormats, FALSE, readExisting),                                \
      m_xType(this, m_szDataSeriesXValueType, &m_printFormats, FALSE, readExisting), m_bOpened(readExisting),       \
      m_bAbsoluteTime(absoluteTime), m_ownPrintFormats(printFormats)

// Members are built in the order the class declares them, whatever the initializer list says, so
// moving a field there changes the order of the stored entries. The minimum and maximum points
// also receive addresses of members built later, which their constructors may keep but not use
// yet.
CCurrentXMLDataSet::CCurrentXMLDataSet(CXMLNotifyStorageBaseNode* root, const char* name,
                                       const CXMLNodePrintFmtArray& printFormats, int timeX, int chunked,
                                       int absoluteTime)
    : CXMLKeyNode(root, m_szDataSeries, FALSE, TRUE), KRV_SERIES_MEMBERS(FALSE) {
  // A null name is stored as an empty text.
  m_name = name ? name : "";
  // Points go through this second copy of the formats, in time-only mode, while the extremes keep
  // using the data set's formats as they were given.
  m_ownPrintFormats.SetTimeOnlyMode(TRUE);
  if (chunked) m_pDataArray = new CXMLDataArray(this, &m_ownPrintFormats, timeX);
  else m_pDataArray = new CSNXMLDataArray(this, &m_ownPrintFormats, timeX);
}

// No data array is created here, so m_pDataArray stays null. Stored points are read through a
// CReadDataEnumeration instead.
CCurrentXMLDataSet::CCurrentXMLDataSet(CXMLNotifyStorageBaseNode* root, CZEBLegacyStorageWrapper& node,
                                       const CXMLNodePrintFmtArray& printFormats, int timeX, int absoluteTime)
    : CXMLKeyNode(root, node), KRV_SERIES_MEMBERS(TRUE) {
  m_ownPrintFormats.SetTimeOnlyMode(TRUE);
  // The type entries need their own type before the minimum points, which were given their
  // addresses, update theirs from them.
  m_yType.SetVarType(VT_I2);
  m_xType.SetVarType(VT_I2);
  m_minX.UpdateNodeVarType();
  m_minY.UpdateNodeVarType();
}

#undef KRV_SERIES_MEMBERS

// The data array is deleted in the body, because it writes under this key and uses
// m_ownPrintFormats, and both must still exist. Members are destroyed only after the body ends.
CCurrentXMLDataSet::~CCurrentXMLDataSet() {
  if (!m_bOpened && m_lCollected == 0) {
    // Nothing of an empty recording remains, and the members must not write it back.
    delete m_pDataArray;
    m_pDataArray = nullptr;
    // Comes after the array is gone, so that nothing still works on the key being removed.
    RemoveOwnKeyNode();
    // The destructors of these points run after this body, so they must be told now.
    for (CXMLValPoint* p : {static_cast<CXMLValPoint*>(&m_minX), static_cast<CXMLValPoint*>(&m_minY),
                            static_cast<CXMLValPoint*>(&m_maxX), static_cast<CXMLValPoint*>(&m_maxY),
                            static_cast<CXMLValPoint*>(&m_lastMin), static_cast<CXMLValPoint*>(&m_lastMax),
                            static_cast<CXMLValPoint*>(&m_yType), static_cast<CXMLValPoint*>(&m_xType)})
      p->SetReadExisting(TRUE);
    return;
  }
  delete m_pDataArray;
  m_pDataArray = nullptr;
}

// Minimum and maximum see the point before it is stored, and the count rises even without a data
// array. That count later decides whether a new series is kept or removed.
void CCurrentXMLDataSet::AddDataPoint(const CDataPoint& point) {
  m_minX.CheckMinMax(point);
  m_maxX.CheckMinMax(point);
  m_minY.CheckMinMax(point);
  m_maxY.CheckMinMax(point);
  if (m_pDataArray) {
    // The check must precede SetData, since it compares the point with the last one held. The
    // array may delete itself here, so the pointer has to be replaced by the result.
    if (!m_pDataArray->CanTakeDataPoint(point)) m_pDataArray = m_pDataArray->CloseAndStartNextArray();
    m_pDataArray->SetData(point);
    // A chunk that has just become full is stored at once, so the array kept for the next call has
    // room.
    m_pDataArray = m_pDataArray->GetNextArrayInstance();
  }
  ++m_lCollected;
}

// In relative time the result is the initial 0.0. If the minimum is not a date, the last known
// start date is returned.
double CCurrentXMLDataSet::GetXValueStartDate() {
  if (!m_bTimeX) return 0.0;
  if (m_bAbsoluteTime) {
    // Takes the whole day: 45000.75 gives 45000. The linear scale matters for days before the OLE
    // epoch, where the fraction counts forward from a negative day. There -1.25 is 06:00 on day
    // -1, and rounding the raw value down would give -2.
    const platform::Variant minimum = m_minX.GetVariantValue(FALSE);
    if (minimum.vt == VT_DATE)
      m_startDate = COleDateTimeMS::FromLinear(std::floor(COleDateTimeMS::Linear(minimum.date)));
  }
  return m_startDate;
}

// The enumeration keeps pointers to this series' type points, so the series must stay open while
// points are read.
BOOL CCurrentXMLDataSet::CreateListOfExistingDataPoints(CReadDataEnumeration& enumeration) {
  const BOOL found = enumeration.CreateChildListFromParent(*this, &m_xType, &m_yType, m_bTimeX);
  // Time texts are stored without their day, so the reader needs the start date before its first
  // point.
  if (found && m_bTimeX) enumeration.SetArrayStartTime(GetXValueStartDate());
  return found;
}

// The comparison is case-sensitive, and a null name matches nothing.
BOOL CCurrentXMLDataSet::IsThisSeries(const char* name) {
  return name && std::string(m_name.GetString()) == name;
}

// ---- CXMLDataSet ----

CXMLDataSet::CXMLDataSet() : m_printFormats(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt) {}

// Opens the same storage node again instead of copying its content, so changes made through either
// object reach the same XML.
CXMLDataSet::CXMLDataSet(const CXMLDataSet& other)
    : m_printFormats(other.m_printFormats),
      m_resolution(other.m_resolution),
      m_bAbsoluteTimeMode(other.m_bAbsoluteTimeMode) {
  m_root.OpenProxyNode(other.m_root.GetUnknown());
  m_root.SetModifiedSink(other.m_root.GetModifiedSink());
}

CXMLDataSet& CXMLDataSet::operator=(const CXMLDataSet& other) {
  // Without this test, Destroy would drop the very node that is to be opened next.
  if (this != &other) {
    m_root.Destroy();
    m_root.OpenProxyNode(other.m_root.GetUnknown());
    m_root.SetModifiedSink(other.m_root.GetModifiedSink());
    m_printFormats = other.m_printFormats;
    m_resolution = other.m_resolution;
    m_bAbsoluteTimeMode = other.m_bAbsoluteTimeMode;
  }
  return *this;
}

CXMLDataSet::~CXMLDataSet() = default;

// The previous series is closed first, even if the call then fails, so after E_FAIL there is no
// current series.
HRESULT CXMLDataSet::CreateNewXMLDataSet(const char* name, const char* expression, int timeX, int chunked) {
  ReleaseCurrentXMLDataSet();
  if (!m_root.IsNodeValid()) return E_FAIL;
  m_pCurrent = new CCurrentXMLDataSet(&m_root, name, m_printFormats, timeX, chunked, m_bAbsoluteTimeMode);
  if (expression && *expression) m_pCurrent->SetExpression(expression);
  return S_OK;
}

// E_FAIL stands both for an unusable root and for a name that is not found.
HRESULT CXMLDataSet::OpenExistingXMLDataSet(const char* name, int timeX) {
  ReleaseCurrentXMLDataSet();
  if (!m_root.IsNodeValid()) return E_FAIL;
  m_pCurrent = FindExistingXMLDataSet(m_root, name, timeX);
  return m_pCurrent ? S_OK : E_FAIL;
}

// The name is known only once a series is opened, so children are opened one by one until one
// matches. With duplicate names the first wins. Series opened this way write nothing when deleted,
// and the caller owns the one returned.
CCurrentXMLDataSet* CXMLDataSet::FindExistingXMLDataSet(CXMLNotifyStorageBaseNode& root, const char* name, int timeX) {
  if (!root.IsNodeValid()) return nullptr;
  CXMLKeyNodeList children;
  if (!children.CreateChildListFromParent(root, nullptr)) return nullptr;
  while (CXMLKeyNode* child = children.GetNextNode()) {
    auto* series = new CCurrentXMLDataSet(&root, *child, m_printFormats, timeX, m_bAbsoluteTimeMode);
    delete child;
    if (series->IsThisSeries(name)) return series;
    delete series;
  }
  return nullptr;
}

// The answer is read before the delete that stores the series. A series that was only read gives
// FALSE.
BOOL CXMLDataSet::ReleaseCurrentXMLDataSet() {
  if (!m_pCurrent) return FALSE;
  const BOOL collected = m_pCurrent->DataCollected();
  delete m_pCurrent;
  m_pCurrent = nullptr;
  return collected;
}

void CXMLDataSet::AddDataPoint(const CDataPoint& point) {
  if (m_pCurrent) m_pCurrent->AddDataPoint(point);
}

// The text belongs to the current series, so do not keep the pointer past its release.
const char* CXMLDataSet::GetActualDataSetName() { return m_pCurrent ? m_pCurrent->GetSeriesName() : nullptr; }

// A current series works on copies of the formats made when it was created, so a change here
// reaches only series created or opened later. The value is also kept for RestorePrintFmtArray.
void CXMLDataSet::SetTimeResolution(tagTimeAxisMinResolution resolution) {
  m_resolution = resolution;
  m_printFormats.SetTimeResolution(resolution);
}

void CXMLDataSet::SetAbsoluteTimeMode(int flag) {
  m_bAbsoluteTimeMode = flag;
  m_printFormats.SetAbsoluteTimeMode(flag);
}

// After a successful restore, the caller's time mode and this object's resolution are applied
// again over the loaded settings. Otherwise the present formats stay and only the time mode
// changes.
BOOL CXMLDataSet::RestorePrintFmtArray(IUnknown* storage, int absoluteTime) {
  m_bAbsoluteTimeMode = absoluteTime;
  if (m_printFormats.RestoreSettings(storage)) {
    m_printFormats.SetTimeMode(FALSE, absoluteTime, m_resolution);
    return TRUE;
  }
  m_printFormats.SetAbsoluteTimeMode(absoluteTime);
  return FALSE;
}

BOOL CXMLDataSet::CreateListOfExistingDataPoints(CReadDataEnumeration& enumeration) {
  return m_pCurrent ? m_pCurrent->CreateListOfExistingDataPoints(enumeration) : FALSE;
}

// ---- CXMLDataSetChangeMgr ----

CXMLDataSetChangeMgr::CXMLDataSetChangeMgr(IUnknown* targetManager, int closeNow) {
  // The manager must be set first, since closing does nothing without one.
  SetDataObjCommObjManagerUnk(targetManager);
  if (closeNow) CheckCloseCurrentDataSet();
}

// Reopens only what was closed through this object, on the manager held at this moment.
CXMLDataSetChangeMgr::~CXMLDataSetChangeMgr() {
  if (m_bClosed && m_targetManager) m_targetManager->SwitchCurrentDataSet(TRUE);
}

// A null argument or an object without the interface leaves no manager, and the other methods then
// do nothing. Do not change the manager after closing, or the reopening goes to the new one.
void CXMLDataSetChangeMgr::SetDataObjCommObjManagerUnk(IUnknown* targetManager) {
  m_targetManager = nullptr;
  if (targetManager) targetManager->QueryInterface(IID_PPV_ARGS(&m_targetManager));
}

void CXMLDataSetChangeMgr::CheckCloseCurrentDataSet() {
  // Without a manager the flag stays FALSE, so a later call can still close once one is set.
  if (m_bClosed || !m_targetManager) return;
  m_targetManager->SwitchCurrentDataSet(FALSE);
  m_bClosed = TRUE;
}
