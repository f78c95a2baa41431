// The data array holder of a chart signal: a bounded ring of array points with running
// statistics (X and Y extremes with their positions, the Y sum, the slopes at both ends), the
// nearest-point search under the graph window's cursor, the range reductions for drawing, and
// the value search with progress reports.
//
//   CDataArrayHolder holder;
//   holder.SetMaxSize(1000);
//   int e = holder.AddItems(1);          // the external index to write (0 is the oldest point)
//   holder.SetData(e, point);            // a CDataPoint
//   tagGraphDataArrayMember m;
//   holder.FindNearestMember(cursorX, TRUE, &m);
//
// Callers use external indexes; the holder maps them onto its ring. Nothing here throws and the
// holder takes no lock: its users bracket their work with the data object locks
// (DataObjLocks.h). Reads never grow the array: an index past the end reads the zero point.
#pragma once

#include <vector>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/DataPoint.h"

struct tagGraphDataHorizontalRange {
  double firstX;
  double lastX;
  double averageY;
};

template <class TPoint, class TDerived>
class CDataArrayIndexFindImpl;

template <class TPoint, class TDerived>
class CDataArrayHolderImpl {
 public:
  explicit CDataArrayHolderImpl(int size = 0, int growBy = -1);
  virtual ~CDataArrayHolderImpl() = default;
  CDataArrayHolderImpl(const CDataArrayHolderImpl&) = default;
  CDataArrayHolderImpl& operator=(const CDataArrayHolderImpl&) = default;

  int GetSize() const { return static_cast<int>(m_points.size()); }
  // Resizes the array (new points zero; growBy -1 keeps the growth step); an allocation failure
  // keeps the old size. Then the ring and the statistics are fitted to the new size.
  void SetSize(int n, int growBy = -1);
  // Changes the ring capacity, keeping the newest points in order with their statistics.
  // 1 on a change or when n is the current maximum; 0 when n is the number of points and
  // differs from the maximum (nothing changes).
  virtual int SetMaxSize(LONG n);
  LONG GetMaxSize() const { return m_maxSize; }
  // Makes room for n points at the newest end and returns the external index of the first of
  // them, or -1 when n exceeds the maximum size.
  LONG AddItems(LONG n);
  // Stores a sample at external index e and updates the statistics (index 0 restarts them).
  void SetData(int e, const CDataPoint& point);
  tagGraphDataPoint GetAt(int e) const;
  // Overwrites the point at e without touching the statistics; an invalid index is ignored.
  void SetAt(int e, const tagGraphDataPoint& point);
  TPoint& operator[](int e);
  const TPoint& operator[](int e) const;
  // Restarts the statistics; the points stay.
  void Reset();
  // Drops the points; the ring starts again at the first slot.
  void RemoveAll();
  void Copy(const TDerived* other);

  double GetMinIndex() const { return m_minX; }
  double GetMaxIndex() const { return m_maxX; }
  double GetMinValue() const { return m_minY; }
  double GetMaxValue() const { return m_maxY; }
  double GetAverageValue() const { return m_points.empty() ? 0.0 : m_ySum / static_cast<double>(m_points.size()); }

  // The X (Y) axis range: with exact, the data's extremes; otherwise the current range, widened
  // to the data. 1 when the range is new or widened; 0 when nothing changed since the last call.
  int UpdateXAxisMinMaxVal(double curMin, double curMax, int exact, double& outMin, double& outMax);
  int UpdateYAxisMinMaxVal(double curMin, double curMax, int exact, double& outMin, double& outMax);
  void ForceNextUpdateYAxisMinMaxValAfterYValuesReOrder() { m_yStale = 1; }

  void SetStartOffset(const tagGraphDataPoint& offset) { m_startOffset = TPoint(offset); }
  tagGraphDataPoint GetStartOffset() const { return m_startOffset; }
  void SetTimeMode(int timeMode) { m_timeMode = timeMode; }
  int GetTimeMode() const { return m_timeMode; }

  // The stored point nearest to x, or null (empty array, x outside the X extremes or NaN).
  const TPoint* FindNearestMember(double x);
  // The member nearest to x; beyond the X extremes the border member, extrapolated to x when
  // approximate is set. 1 with the member filled; 0 for an empty array.
  int FindNearestMember(double x, int approximate, tagGraphDataArrayMember* member);

  // One point standing for the external range start..end: the middle X and the average Y.
  tagGraphDataPoint ApproximateDataPointFromRange(int start, int end);
  // The Y extremes of a range, low X the X at start, high X the X at end.
  void CalculateMinMaxYDataPointFromRange(int start, int end, tagGraphDataPoint& low, tagGraphDataPoint& high) const;
  // The run of nearly constant Y (within height around the running average) from start.
  void NextHorizontalDataRectRange(int start, double height, int* last, tagGraphDataHorizontalRange* range) const;
  // Estimated number of points on a display extent of width.
  LONG ApproximateDisplayPointCount(double width, int byValue) const;
  // The next point from start (start itself not tested) that matches value; 1 with the member
  // and found filled. Reports progress to an IProgressEvtSink of progressSink.
  int DoArraySearch(LONG start, int forward, tagKindOfArraySearch kind, const VARIANT& value, VARIANT* found,
                    tagGraphDataArrayMemberByVar* member, IUnknown* progressSink) const;

 protected:
  friend class CDataArrayIndexFindImpl<TPoint, TDerived>;

  // Internal index of external index e, or -1. For a write the array is first grown to hold e;
  // a read of an index past the end is invalid.
  int TranslateIndex(int e, bool forWrite);
  int TranslateIndex(int e) const;
  int TranslateInternalIndexToExternal(int i) const;
  void AddArrayPoint(int e, const CDataPoint& point);
  void InsertArrayPoint(int e, const TPoint& point);
  void InsertAndCheck(int e, const TPoint& point);
  int CheckMinMaxXValFromDataPoint(int i, int first);
  int CheckMinMaxYValFromDataPoint(int i, int first);
  int CheckMinMaxIndexOverWrite(int i);
  void RecalculationNeeded();
  void UpdateMinMaxXValue();
  void UpdateMinMaxYValue();
  int ApproximateDataPoint(double x, tagGraphDataPoint& point);
  // The nearest point by a walk over the whole ring from the oldest point; ties go to the older
  // point. -1 for an empty array.
  int LinearScan(double x) const;
  // X of the point at external index e; false for an index outside the array.
  bool XAt(int e, double& x) const;

 private:
  // Calls visit(i) for the internal indexes from ring start to last written in ring order.
  template <class Visit>
  void ForEachRingIndex(Visit visit) const;
  // All stored points in external order.
  std::vector<TPoint> ExternalOrder() const;
  void ApplySizeRules(int oldSize);

  double m_minX = 0, m_maxX = 0;
  double m_minY = 0, m_maxY = 0;
  double m_startSlope = 0, m_endSlope = 0;
  double m_lastSlope = 0;
  double m_ySum = 0;
  TPoint m_previous{};
  TPoint m_startOffset{};
  int m_slopeCount = 0;
  int m_timeMode = 0;
  int m_xRangeChanged = 1, m_yRangeChanged = 1;
  int m_xStale = 1, m_yStale = 1;
  std::vector<TPoint> m_points;
  int m_growBy = 0;
  int m_ringStart = 0;
  int m_lastWritten = -1;
  LONG m_maxSize = 0;
  int m_maxXPos = -1, m_minXPos = -1, m_maxYPos = -1, m_minYPos = -1;
  TPoint m_approximation{};
  mutable TPoint m_fallback{};
};

// The interpolation search of one nearest-point query: at most 20 steps, each moving the
// estimate by the local spacing of the points at one end of the interval.
template <class TPoint, class TDerived>
class CDataArrayIndexFindImpl {
 public:
  explicit CDataArrayIndexFindImpl(const CDataArrayHolderImpl<TPoint, TDerived>& holder) : m_holder(holder) {}
  // The external index of the nearest point, or -1 when the interpolation did not settle.
  LONG Search(double x);

 private:
  int StartSearch();
  int FindNext(int fromHighEnd, double xLow, double xHigh, LONG iLow, LONG iHigh);
  int ApproximateNearest(LONG a, LONG b);

  const CDataArrayHolderImpl<TPoint, TDerived>& m_holder;
  double m_target = 0;
  double m_currentX = 0;
  LONG m_found = 0;
  LONG m_steps = 0;
};

// Value signals.
class CDataArrayHolder : public CDataArrayHolderImpl<CDataArrayDataPoint, CDataArrayHolder> {
 public:
  CDataArrayHolder() : CDataArrayHolderImpl(0, -1) {}
};

// Trace signals: Y an unsigned 32-bit integer and a second value per point.
class CTraceDataArrayHolder : public CDataArrayHolderImpl<CTimeUlongUlongArrayDataPoint, CTraceDataArrayHolder> {
 public:
  CTraceDataArrayHolder() : CDataArrayHolderImpl(0, -1) {}
  // The second value of the point at e; 0 for an index outside the array.
  ULONG GetSecondValue(int e) const { return (*this)[e].GetSecYVal(); }
  // Ignored for an index outside the array.
  void SetSecondValue(int e, ULONG value);
};

extern template class CDataArrayHolderImpl<CDataArrayDataPoint, CDataArrayHolder>;
extern template class CDataArrayHolderImpl<CTimeUlongUlongArrayDataPoint, CTraceDataArrayHolder>;
extern template class CDataArrayIndexFindImpl<CDataArrayDataPoint, CDataArrayHolder>;
extern template class CDataArrayIndexFindImpl<CTimeUlongUlongArrayDataPoint, CTraceDataArrayHolder>;

// Reports the progress of a search to a host sink: the start, then about every 1000 indexes,
// and the end.
class CSearchProgress {
 public:
  CSearchProgress(IUnknown* sink, LONG start, LONG end);
  CSearchProgress(const CSearchProgress&) = default;
  CSearchProgress& operator=(const CSearchProgress&) = default;
  ~CSearchProgress() = default;

  bool IsValid() const { return m_sink != nullptr; }
  void NewIndex(LONG index);

 private:
  platform::ComPtr<IProgressEvtSink> m_sink;
  LONG m_start;
  LONG m_end;
  LONG m_lastReported;
  int m_descending;
  LONG m_reportStep = 1000;
};
