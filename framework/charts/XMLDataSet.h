// Data sets: the object through which a host records signals into a subtree of an XML storage
// and replays them. A data set holds one "Data_series" key per series and at most one current
// series at a time, new (being recorded) or opened by name (being read).
//
//   CXMLDataSet set;
//   set.GetRootNode().OpenProxyNode(node);                  // the storage node of the data set
//   set.CreateNewXMLDataSet("U1", "adc[0]", TRUE, TRUE);    // time X values, chunked layout
//   set.AddDataPoint(point);                                  // ... per recorded point
//   set.ReleaseCurrentXMLDataSet();                           // stores the last chunk and extremes
//
//   set.OpenExistingXMLDataSet("U1", TRUE);
//   CReadDataEnumeration points(set.GetPrintFormats());
//   set.CreateListOfExistingDataPoints(points);
//
// CXMLDataSetChangeMgr closes the current data set of the host's data-object manager while data
// objects change and reopens it when it goes.
#pragma once

#include "framework/charts/TimeToValueAxisTranslation.h"
#include "framework/charts/XMLDataArrays.h"

class CCurrentXMLDataSet : public CXMLKeyNode {
 public:
  // A new series appended under root: its entries are written at once, in their stored order.
  CCurrentXMLDataSet(CXMLNotifyStorageBaseNode* root, const char* name, const CXMLNodePrintFmtArray& printFormats,
                     int timeX, int chunked, int absoluteTime);
  // A stored series: every entry is read, nothing is written.
  CCurrentXMLDataSet(CXMLNotifyStorageBaseNode* root, CZEBLegacyStorageWrapper& node,
                     const CXMLNodePrintFmtArray& printFormats, int timeX, int absoluteTime);
  // Closing: a new series without points removes its key; otherwise the last chunk and the final
  // extremes are stored.
  ~CCurrentXMLDataSet() override;
  CCurrentXMLDataSet(const CCurrentXMLDataSet&) = delete;
  CCurrentXMLDataSet& operator=(const CCurrentXMLDataSet&) = delete;

  void AddDataPoint(const CDataPoint& point);
  // Midnight of the day of the smallest X in absolute-time mode; 0 for index X values.
  double GetXValueStartDate();
  BOOL CreateListOfExistingDataPoints(CReadDataEnumeration& enumeration);
  // The stored name equals name exactly.
  BOOL IsThisSeries(const char* name);
  const char* GetSeriesName() { return m_name.GetString(); }
  void SetExpression(const char* text) { m_expression = text; }
  BOOL DataCollected() const { return m_lCollected > 0; }

  static const char* const m_szDataSet;
  static const char* const m_szTraceSet;
  static const char* const m_szCreationDate;
  static const char* const m_szDataSeries;
  static const char* const m_szDataSeriesName;
  static const char* const m_szDataSeriesExpression;
  static const char* const m_szDataSeriesMinXValue;
  static const char* const m_szDataSeriesMinYValue;
  static const char* const m_szDataSeriesMaxXValue;
  static const char* const m_szDataSeriesMaxYValue;
  static const char* const m_szDataSeriesMinYIndex;
  static const char* const m_szDataSeriesMaxYIndex;
  static const char* const m_szDataSeriesMinYTime;
  static const char* const m_szDataSeriesMaxYTime;
  static const char* const m_szDataSeriesXValueType;
  static const char* const m_szDataSeriesYValueType;
  static const char* const m_szDataSeriesTimeResolution;
  static const char* const m_szDataSeriesTimeMode;
  static const char* const m_szDataSeriesData;

 private:
  // The data set's formats; the value points below point into it, so it comes first.
  CXMLNodePrintFmtArray m_printFormats;
  int m_bTimeX;
  CXMLMinMaxValPoint m_minX;
  CXMLMinMaxValPoint m_minY;
  CXMLMinMaxValPoint m_maxX;
  CXMLMinMaxValPoint m_maxY;
  CCumulativeXMLValPoint m_lastMin;
  CCumulativeXMLValPoint m_lastMax;
  CXMLValueNode m_name;
  CXMLKeyNode m_dataKey;
  CXMLValueNode m_expression;
  CXMLValueNode m_timeResolution;
  CXMLValueNode m_timeMode;
  CCumulativeXMLValPoint m_yType;
  CCumulativeXMLValPoint m_xType;
  CXMLBasicDataArray* m_pDataArray = nullptr;
  LONG m_lCollected = 0;
  int m_bOpened;
  int m_bAbsoluteTime;
  CXMLNodePrintFmtArray m_ownPrintFormats;
  double m_startDate = 0.0;
};

class CXMLDataSet {
 public:
  CXMLDataSet();
  // A copy shares the root node and takes the formats and settings; it starts without a current
  // series, so that only the original closes that one.
  CXMLDataSet(const CXMLDataSet& other);
  CXMLDataSet& operator=(const CXMLDataSet& other);
  // Does not close the current series: the owner releases it first.
  virtual ~CXMLDataSet();

  CXMLProxyNode& GetRootNode() { return m_root; }
  const CXMLNodePrintFmtArray& GetPrintFormats() const { return m_printFormats; }

  HRESULT CreateNewXMLDataSet(const char* name, const char* expression, int timeX, int chunked);
  HRESULT OpenExistingXMLDataSet(const char* name, int timeX);
  // TRUE when the released series had points added through it.
  BOOL ReleaseCurrentXMLDataSet();
  void AddDataPoint(const CDataPoint& point);
  const char* GetActualDataSetName();
  void SetTimeResolution(tagTimeAxisMinResolution resolution);
  void SetAbsoluteTimeMode(int flag);
  BOOL StoreSettings(CZEBLegacyStorageWrapper& node) { return m_printFormats.StoreSettings(node); }
  BOOL RestoreSettings(CZEBLegacyStorageWrapper& node) { return m_printFormats.RestoreSettings(node); }
  BOOL RestorePrintFmtArray(IUnknown* storage, int absoluteTime);
  BOOL CreateListOfExistingDataPoints(CReadDataEnumeration& enumeration);

 protected:
  CCurrentXMLDataSet* FindExistingXMLDataSet(CXMLNotifyStorageBaseNode& root, const char* name, int timeX);

  CXMLProxyNode m_root;
  CXMLNodePrintFmtArray m_printFormats;
  tagTimeAxisMinResolution m_resolution = TimeAxisResolutionMilliSeconds;
  int m_bAbsoluteTimeMode = FALSE;
  CCurrentXMLDataSet* m_pCurrent = nullptr;
};

class CXMLDataSetChangeMgr {
 public:
  CXMLDataSetChangeMgr() = default;
  CXMLDataSetChangeMgr(IUnknown* targetManager, int closeNow);
  CXMLDataSetChangeMgr(const CXMLDataSetChangeMgr& other) = default;
  CXMLDataSetChangeMgr& operator=(const CXMLDataSetChangeMgr& other) = default;
  // Reopens the current data set when this object closed it.
  virtual ~CXMLDataSetChangeMgr();

  void SetDataObjCommObjManagerUnk(IUnknown* targetManager);
  // Closes the manager's current data set once.
  void CheckCloseCurrentDataSet();

 protected:
  platform::ComPtr<IZEBDataSourceManager> m_targetManager;
  int m_bClosed = FALSE;
};
