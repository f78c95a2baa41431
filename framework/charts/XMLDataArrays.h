// The point layouts of a data set series and the enumeration that reads a stored series back.
// A series keeps its points either in chunks of up to 1000 points ("Data_array" keys with an
// "X-Values" list, a "Y-Values" list and a "Value_Count") or one key per point ("Data_point"
// keys with "X-Value" and "Y-Value" under one "Series_Data" key).
//
//   CReadDataEnumeration points(formats);
//   series.CreateListOfExistingDataPoints(points);
//   CDataPoint p;
//   LONG available = 0;
//   while (points.GetNextDataPoint(p, available)) ...
//
// Everything read here comes from a file: counts are bounded by what the file holds, and a
// damaged series reads as far as it is sound.
#pragma once

#include "framework/charts/XMLValPoints.h"

class CXMLDataPoint : public CXMLKeyNode {
 public:
  // A new "Data_point" key appended on first use (readExisting: an existing one, only opened).
  CXMLDataPoint(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag, int readExisting);
  CXMLDataPoint(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode, CXMLNodePrintFmtArray* printFormats,
                int timeFlag, VARTYPE xType, VARTYPE yType);

  // Writes both values at once; a date X keeps its day.
  void SetData(const CDataPoint& point);
  void GetData(CDataPoint& point);

  static const char* const m_szChartDataPoint;
  static const char* const m_szChartXValue;
  static const char* const m_szChartYValue;

 protected:
  CXMLValPoint m_x;
  CXMLValPoint m_y;
};

class CXMLBasicDataArray : public CXMLKeyNode {
 public:
  // A new key of the name under the series, appended on first use.
  CXMLBasicDataArray(CXMLNotifyStorageBaseNode* parent, const char* name, CXMLNodePrintFmtArray* printFormats,
                     int timeFlag);
  // Attached to a stored key.
  CXMLBasicDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode, CXMLNodePrintFmtArray* printFormats,
                     int timeFlag);

  virtual void SetData(const CDataPoint& point) = 0;
  // FALSE, with the point unchanged, when no further point can be read.
  virtual BOOL GetData(CDataPoint& point) = 0;
  // The array that takes the next point: this one, or a new one when this one is full (this one
  // is then stored and deleted).
  virtual CXMLBasicDataArray* GetNextArrayInstance() { return this; }
  virtual void ResetReadEnumeration() { m_lReadPos = 0; }
  virtual LONG AvailabelDataPoints() { return m_lCount - m_lReadPos; }
  // Whether the point can follow the points held (a chunk cannot take an X step its list cannot
  // code).
  virtual BOOL CanTakeDataPoint(const CDataPoint&) { return TRUE; }
  // Stores a chunk that holds points and returns a new one for the next points; this one is then
  // deleted.
  virtual CXMLBasicDataArray* CloseAndStartNextArray() { return this; }
  LONG GetCount() const { return m_lCount; }

 protected:
  LONG m_lCount = 0;
  LONG m_lReadPos = 0;
  CXMLNodePrintFmtArray* m_pPrintFormats;
  int m_bTimeFlag;
};

class CXMLDataArray : public CXMLBasicDataArray {
 public:
  static constexpr LONG m_clMaxMemberCount = 1000;

  // A new chunk under the series key.
  CXMLDataArray(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag);
  // A stored chunk; the lists take their types from the type points. A "Value_Count" outside 1
  // to 1000 reads as 0: the chunk is passed over.
  CXMLDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode, CXMLNodePrintFmtArray* printFormats,
                CXMLValPoint* xTypePoint, CXMLValPoint* yTypePoint, int timeFlag);
  // A new chunk with points stores its two lists and its count.
  ~CXMLDataArray() override;

  void SetData(const CDataPoint& point) override;
  BOOL GetData(CDataPoint& point) override;
  CXMLBasicDataArray* GetNextArrayInstance() override;
  void ResetReadEnumeration() override;
  BOOL CanTakeDataPoint(const CDataPoint& point) override;
  CXMLBasicDataArray* CloseAndStartNextArray() override;

  static const char* const m_szChartDataArray;
  static const char* const m_szChartXValues;
  static const char* const m_szChartYValues;
  static const char* const m_szChartMemberCount;

 protected:
  LONG ReadCount();

  CXMLValArray m_xList;
  CXMLValArray m_yList;
  CXMLValPoint m_countPoint;
  int m_bOpened;
};

class CSNXMLDataArray : public CXMLBasicDataArray, public CXMLKeyNodeList {
 public:
  CSNXMLDataArray(CXMLNotifyStorageBaseNode* parent, CXMLNodePrintFmtArray* printFormats, int timeFlag);
  // A stored "Series_Data" key: its "Data_point" keys are the points.
  CSNXMLDataArray(CXMLNotifyStorageBaseNode* parent, IUnknown* existingNode, CXMLNodePrintFmtArray* printFormats,
                  CXMLValPoint* xTypePoint, CXMLValPoint* yTypePoint, int timeFlag);

  void ExtractVarTypes();
  void SetData(const CDataPoint& point) override;
  BOOL GetData(CDataPoint& point) override;
  void ResetReadEnumeration() override;

  static const char* const m_szChartDataArray;

 protected:
  CXMLValPoint* m_pXTypePoint = nullptr;
  CXMLValPoint* m_pYTypePoint = nullptr;
  VARTYPE m_xVt = VT_R8;
  VARTYPE m_yVt = VT_R8;
};

class CReadDataEnumeration {
 public:
  explicit CReadDataEnumeration(const CXMLNodePrintFmtArray& printFormats);
  // A copy starts without a current chunk of its own.
  CReadDataEnumeration(const CReadDataEnumeration& other);
  CReadDataEnumeration& operator=(const CReadDataEnumeration& other);
  ~CReadDataEnumeration();

  BOOL CreateChildListFromParent(CXMLNotifyStorageBaseNode& seriesNode, CXMLValPoint* xTypePoint,
                                 CXMLValPoint* yTypePoint, int timeFlag);
  void SetArrayStartTime(double date) { m_printFormats.SetStartTime(date); }
  BOOL GetNextDataPoint(CDataPoint& point, LONG& available);
  // The points of the chunks not yet passed; reading then starts again at the first point.
  LONG GetMaxDataPoints();
  void ResetIterator();
  CXMLNodePrintFmtArray& GetPrintFormats() { return m_printFormats; }

 protected:
  CXMLBasicDataArray* GetNextDataArray(LONG& available);
  CXMLBasicDataArray* OpenChunk(CXMLKeyNode& node);

  CXMLKeyNodeList m_list;
  CXMLValPoint* m_pXTypePoint = nullptr;
  CXMLValPoint* m_pYTypePoint = nullptr;
  int m_bTimeFlag = FALSE;
  CXMLBasicDataArray* m_pCurrent = nullptr;
  int m_bPerPoint = FALSE;
  CXMLNodePrintFmtArray m_printFormats;
};
