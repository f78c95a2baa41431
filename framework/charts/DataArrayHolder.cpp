/*
 * Stores the points of a chart signal in a ring, keeps their X and Y extremes and border slopes,
 * and answers nearest-point, range and value searches. Callers use external indexes, counted from
 * the oldest point, while m_points and the extreme positions use internal slots; TranslateIndex
 * and its inverse convert between them. SetData writes a point and updates the extremes at once
 * where it can, or marks them stale for a rescan by UpdateMinMaxXValue or UpdateMinMaxYValue.
 * Searches refresh the X range first, then try the interpolating index finder and fall back to a
 * linear scan.
 */
#include "framework/charts/DataArrayHolder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

// ---- size, ring and indexes ----

template <class TPoint, class TDerived>
CDataArrayHolderImpl<TPoint, TDerived>::CDataArrayHolderImpl(int size, int growBy) {
  SetSize(size, growBy);
}

// A growBy of -1 keeps the current value, and a negative size counts as 0. When memory runs out
// the array keeps its old size, so callers must look at GetSize and not assume n.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::SetSize(int n, int growBy) {
  if (growBy != -1) m_growBy = growBy;
  const int oldSize = GetSize();
  try {
    m_points.resize(static_cast<size_t>(n < 0 ? 0 : n));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ApplySizeRules(oldSize);
}

// Restores the ring's rules after a resize: the limit is at least the size, and ring start and
// last written slot lie inside the array. With size 0 the start becomes 0 and the last written
// slot -1, meaning nothing is written.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::ApplySizeRules(int oldSize) {
  const int size = GetSize();
  if (size < oldSize) RecalculationNeeded();
  if (m_maxSize < size) m_maxSize = size;
  if (m_ringStart >= size) {
    m_ringStart = 0;
    m_lastWritten = -1;
    RecalculationNeeded();
  }
  if (m_lastWritten >= size) {
    m_lastWritten = size - 1;
    RecalculationNeeded();
  }
}

// A write beyond the end grows the array to e + 1 points; the largest int is refused because that
// sum would overflow. If growing fails, the lookup below still finds e out of range and gives -1.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::TranslateIndex(int e, bool forWrite) {
  if (e < 0) return -1;
  if (e >= GetSize()) {
    if (!forWrite || e == std::numeric_limits<int>::max()) return -1;
    SetSize(e + 1);
  }
  return static_cast<const CDataArrayHolderImpl&>(*this).TranslateIndex(e);
}

// With 5 slots and the ring starting at 3, external 0, 1 and 2 map to slots 3, 4 and 0. The sum is
// formed in 64 bits so it cannot overflow before the wrap.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::TranslateIndex(int e) const {
  const int64_t size = GetSize();
  if (e < 0 || e >= size) return -1;
  int64_t i = static_cast<int64_t>(e) + m_ringStart;
  if (i >= size) i -= size;
  return (i < 0 || i >= size) ? -1 : static_cast<int>(i);
}

// Inverse of TranslateIndex: with 5 slots and start 3, slot 4 gives 1 and slot 0 gives 0 + 5 - 3 =
// 2. The slot must be valid; it is not checked.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::TranslateInternalIndexToExternal(int i) const {
  return i < m_ringStart ? i + GetSize() - m_ringStart : i - m_ringStart;
}

// Visits the written slots from oldest to newest, ending at the last written one. With 5 slots,
// start 3 and last written 1 the order is 3, 4, 0, 1. Slots reserved but not yet written after
// that are skipped, and nothing is visited when m_lastWritten is -1.
template <class TPoint, class TDerived>
template <class Visit>
void CDataArrayHolderImpl<TPoint, TDerived>::ForEachRingIndex(Visit visit) const {
  const int size = GetSize();
  if (size == 0 || m_lastWritten < 0 || m_lastWritten >= size || m_ringStart < 0 || m_ringStart >= size) return;
  if (m_lastWritten >= m_ringStart) {
    for (int i = m_ringStart; i <= m_lastWritten; ++i) visit(i);
    return;
  }
  for (int i = m_ringStart; i < size; ++i) visit(i);
  for (int i = 0; i <= m_lastWritten; ++i) visit(i);
}

template <class TPoint, class TDerived>
std::vector<TPoint> CDataArrayHolderImpl<TPoint, TDerived>::ExternalOrder() const {
  std::vector<TPoint> points;
  points.reserve(m_points.size());
  for (int e = 0; e < GetSize(); ++e) points.push_back(m_points[static_cast<size_t>(TranslateIndex(e))]);
  return points;
}

template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::SetMaxSize(LONG n) {
  if (n == m_maxSize) return 1;
  const int count = GetSize();
  if (n == count) return 0;
  if (n < count) {
    // Shrinking keeps the newest points: from 5 points to 3, old members 2, 3 and 4 become 0, 1
    // and 2. The copy must be taken before the ring start is cleared, since the external order
    // depends on it.
    const std::vector<TPoint> old = ExternalOrder();
    m_maxSize = n;
    m_ringStart = 0;
    SetSize(n);
    for (int i = 0; i < n; ++i) InsertAndCheck(i, old[static_cast<size_t>(count - n + i)]);
    // The newest point now sits at the end of the unwound ring.
    m_lastWritten = GetSize() - 1;
    return 1;
  }
  // A wrapped ring is unwound before the limit grows. Otherwise slots added at the end of storage
  // would land between older and newer points.
  if (m_ringStart > 0) {
    const std::vector<TPoint> old = ExternalOrder();
    m_maxSize = n;
    m_ringStart = 0;
    for (int i = 0; i < count; ++i) InsertAndCheck(i, old[static_cast<size_t>(i)]);
    // InsertAndCheck does not move the last written slot, so it is set by hand to the newest
    // point.
    m_lastWritten = count - 1;
    return 1;
  }
  m_maxSize = n;
  return 1;
}

// Reserves n slots for the newest points and returns the external index of the first, or -1 when n
// is negative or above the limit. The caller must then write them: when the ring wraps, they still
// hold the oldest points.
template <class TPoint, class TDerived>
LONG CDataArrayHolderImpl<TPoint, TDerived>::AddItems(LONG n) {
  if (n < 0 || n > m_maxSize) return -1;
  const int64_t count = GetSize();
  // Still room: with limit 10, 4 points and 3 new ones the size becomes 7 and the result is 4.
  if (count + n <= m_maxSize) {
    SetSize(static_cast<int>(count + n));
    return static_cast<LONG>(count);
  }
  // Partly full: with limit 10, 8 points and 5 new ones the ring start moves to 8 + 5 - 10 = 3 and
  // the result is 5, which maps to slot 8, the first free one.
  if (count < m_maxSize) {
    SetSize(m_maxSize);
    m_ringStart = static_cast<int>(count + n - m_maxSize);
    return m_maxSize - n;
  }
  // Full: with limit 10, start 3 and 4 new points the start moves to 7 and the result is 6, which
  // maps to slot 3, the oldest point until now.
  int64_t start = static_cast<int64_t>(m_ringStart) + n;
  if (start >= m_maxSize) start -= m_maxSize;
  m_ringStart = static_cast<int>(start);
  return m_maxSize - n;
}

// ---- points ----

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::AddArrayPoint(int e, const CDataPoint& point) {
  const int i = TranslateIndex(e, true);
  if (i < 0) return;
  m_lastWritten = i;
  m_points[static_cast<size_t>(i)] = TPoint(point);
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::SetData(int e, const CDataPoint& point) {
  // Leaves early when the slot cannot be made, because the checks below rely on m_lastWritten
  // being the slot just written.
  if (TranslateIndex(e, true) < 0) return;
  AddArrayPoint(e, point);
  // If the slot held an extreme, the old extreme is gone and comparing with it would prove
  // nothing; the axis is now marked stale and rescanned later. Otherwise the new point is compared
  // at once, and external index 0 restarts the statistics.
  if (CheckMinMaxIndexOverWrite(m_lastWritten)) return;
  if (CheckMinMaxXValFromDataPoint(m_lastWritten, e == 0)) m_xRangeChanged = 1;
  if (CheckMinMaxYValFromDataPoint(m_lastWritten, e == 0)) m_yRangeChanged = 1;
}

template <class TPoint, class TDerived>
tagGraphDataPoint CDataArrayHolderImpl<TPoint, TDerived>::GetAt(int e) const {
  const int i = TranslateIndex(e);
  if (i < 0) return {0.0, 0.0};
  return m_points[static_cast<size_t>(i)];
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::SetAt(int e, const tagGraphDataPoint& point) {
  const int i = TranslateIndex(e, true);
  if (i >= 0) m_points[static_cast<size_t>(i)] = TPoint(point);
}

template <class TPoint, class TDerived>
TPoint& CDataArrayHolderImpl<TPoint, TDerived>::operator[](int e) {
  const int i = TranslateIndex(e);
  if (i >= 0) return m_points[static_cast<size_t>(i)];
  // One spare point serves invalid indexes. It is cleared on each such access, so a value written
  // through an earlier reference is not read back.
  m_fallback = TPoint();
  return m_fallback;
}

template <class TPoint, class TDerived>
const TPoint& CDataArrayHolderImpl<TPoint, TDerived>::operator[](int e) const {
  const int i = TranslateIndex(e);
  if (i >= 0) return m_points[static_cast<size_t>(i)];
  m_fallback = TPoint();
  return m_fallback;
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::InsertArrayPoint(int e, const TPoint& point) {
  const int i = TranslateIndex(e, true);
  if (i >= 0) m_points[static_cast<size_t>(i)] = point;
}

// Index 0 restarts the statistics, so a rebuild has to insert from 0 upwards.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::InsertAndCheck(int e, const TPoint& point) {
  InsertArrayPoint(e, point);
  const int i = TranslateIndex(e);
  CheckMinMaxXValFromDataPoint(i, e == 0);
  CheckMinMaxYValFromDataPoint(i, e == 0);
}

// The points and the size stay; only the ring, the range and the start offset go back to the
// beginning. Until the next write ForEachRingIndex visits nothing, and the change flags let the
// axes pick up the cleared range.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::Reset() {
  m_minX = m_maxX = m_minY = m_maxY = 0;
  m_xRangeChanged = m_yRangeChanged = 1;
  m_lastWritten = -1;
  m_ringStart = 0;
  m_startOffset = TPoint();
  RecalculationNeeded();
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::RemoveAll() {
  // Size 0 also resets the ring through ApplySizeRules, while the maximum size is kept.
  SetSize(0);
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::Copy(const TDerived* other) {
  if (!other || other == this) return;
  // The assignment takes over points, ring and statistics together, so they stay consistent. The
  // two scratch points are this object's own and are put back afterwards.
  const TPoint approximation = m_approximation;
  const TPoint fallback = m_fallback;
  *this = static_cast<const CDataArrayHolderImpl&>(*other);
  m_approximation = approximation;
  m_fallback = fallback;
}

// ---- statistics ----

template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::CheckMinMaxIndexOverWrite(int i) {
  int matched = 0;
  if (m_maxXPos == i) m_maxXPos = -1, m_xStale = 1, matched = 1;
  if (m_minXPos == i) m_minXPos = -1, m_xStale = 1, matched = 1;
  if (m_maxYPos == i) m_maxYPos = -1, m_yStale = 1, matched = 1;
  if (m_minYPos == i) m_minYPos = -1, m_yStale = 1, matched = 1;
  return matched;
}

// Takes slot i into the X range and returns 1 when the range changed. Equal values keep the
// earlier position, and a NaN after the first point is ignored.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::CheckMinMaxXValFromDataPoint(int i, int first) {
  if (i < 0 || i >= GetSize()) return 0;
  if (first) m_maxXPos = m_minXPos = i;
  const double x = m_points[static_cast<size_t>(i)].GetXVal();
  if (std::isnan(x)) {
    if (!first) return 0;
    m_maxX = 0;
    return 1;
  }
  if (first) {
    m_minX = m_maxX = x;
    return 1;
  }
  int changed = 0;
  if (x > m_maxX) m_maxX = x, m_maxXPos = i, changed = 1;
  if (x < m_minX) m_minX = x, m_minXPos = i, changed = 1;
  return changed;
}

// Updates the Y range and the slopes that ApproximateDataPoint uses beyond the borders: m_endSlope
// is the slope at the latest new maximum, m_startSlope an early one. Points must come in from
// oldest to newest, since slopes are formed against m_previous.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::CheckMinMaxYValFromDataPoint(int i, int first) {
  if (i < 0 || i >= GetSize()) return 0;
  const TPoint& point = m_points[static_cast<size_t>(i)];
  if (first) {
    m_maxYPos = m_minYPos = i;
    m_startSlope = m_endSlope = m_lastSlope = m_ySum = 0;
    m_slopeCount = 0;
  }
  const double y = point.GetYVal();
  if (std::isnan(y)) {
    if (!first) return 0;
    m_maxY = 0;
    return 1;
  }
  if (first) {
    m_minY = m_maxY = m_ySum = y;
    m_previous = point;
    return 1;
  }
  const double x = point.GetXVal();
  // m_previous moves on only when X grows and Y changes, which rules out a division by zero and
  // spreads a step over the flat run before it: (0,0), (1,0), (2,4) give 4 / 2 = 2.
  if (x > m_previous.GetXVal() && y != m_previous.GetYVal()) {
    m_lastSlope = (y - m_previous.GetYVal()) / (x - m_previous.GetXVal());
    m_previous = point;
    ++m_slopeCount;
  }
  m_ySum += y;
  if (y > m_maxY) {
    m_maxY = y;
    m_maxYPos = i;
    m_endSlope = m_lastSlope;
    return 1;
  }
  if (y < m_minY) {
    m_minY = y;
    m_minYPos = i;
    if (m_slopeCount > 1) m_startSlope = m_lastSlope;
    return 1;
  }
  // A start slope of 0 stands for unknown. The first slope alone is not taken; from the second on,
  // a point inside the Y range fills it in.
  if (m_startSlope == 0 && m_lastSlope != 0 && m_slopeCount > 1) m_startSlope = m_lastSlope;
  return 0;
}

// A position of -1 matches no slot in CheckMinMaxIndexOverWrite and fails the range tests in
// FindNearestMember, so a slot that moved or vanished is not used as an extreme.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::RecalculationNeeded() {
  m_yStale = 1;
  m_maxXPos = m_minXPos = m_maxYPos = m_minYPos = -1;
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::UpdateMinMaxXValue() {
  if (!m_xStale) return;
  // The oldest written point counts as first and restarts the range, so extremes of overwritten
  // points drop out. With nothing written no slot is visited and the old range stays.
  bool first = true;
  ForEachRingIndex([&](int i) {
    CheckMinMaxXValFromDataPoint(i, first);
    first = false;
  });
  m_xStale = 0;
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::UpdateMinMaxYValue() {
  if (!m_yStale) return;
  bool first = true;
  ForEachRingIndex([&](int i) {
    CheckMinMaxYValFromDataPoint(i, first);
    first = false;
  });
  m_yStale = 0;
}

namespace {

// Only widens: an axis of 0 to 10 with data from 2 to 12 becomes 0 to 12. The outputs are filled
// even when the result is 0.
int WidenAxis(double curMin, double curMax, double dataMin, double dataMax, double& outMin, double& outMax) {
  outMin = curMin;
  outMax = curMax;
  int widened = 0;
  if (dataMax > curMax) outMax = dataMax, widened = 1;
  if (dataMin < curMin) outMin = dataMin, widened = 1;
  return widened;
}

}  // namespace

// Returns 0 and leaves the outputs alone when nothing changed since the last call. A call that
// gets through clears the change flag, so a second reader would miss that change. An empty array
// without exact returns before that and keeps the change pending.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::UpdateXAxisMinMaxVal(double curMin, double curMax, int exact,
                                                                 double& outMin, double& outMax) {
  if (!m_xRangeChanged && !m_xStale) return 0;
  if (m_points.empty() && !exact) return 0;
  UpdateMinMaxXValue();
  m_xRangeChanged = 0;
  if (exact) {
    outMin = m_minX;
    outMax = m_maxX;
    return 1;
  }
  return WidenAxis(curMin, curMax, m_minX, m_maxX, outMin, outMax);
}

template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::UpdateYAxisMinMaxVal(double curMin, double curMax, int exact,
                                                                 double& outMin, double& outMax) {
  if (!m_yRangeChanged && !m_yStale) return 0;
  UpdateMinMaxYValue();
  m_yRangeChanged = 0;
  if (exact) {
    outMin = m_minY;
    outMax = m_maxY;
    return 1;
  }
  return WidenAxis(curMin, curMax, m_minY, m_maxY, outMin, outMax);
}

// ---- nearest-point search ----

template <class TPoint, class TDerived>
bool CDataArrayHolderImpl<TPoint, TDerived>::XAt(int e, double& x) const {
  const int i = TranslateIndex(e);
  if (i < 0) return false;
  x = m_points[static_cast<size_t>(i)].GetXVal();
  return true;
}

// Returns an internal slot, unlike the index finder, whose result is external. On equal distances
// the point visited first wins.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::LinearScan(double x) const {
  int best = -1;
  double bestDistance = 0;
  auto consider = [&](int i) {
    const double distance = std::fabs(m_points[static_cast<size_t>(i)].GetXVal() - x);
    if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
  };
  ForEachRingIndex(consider);
  if (best < 0)  // nothing written since a restart: walk the stored points from the oldest
    for (int e = 0; e < GetSize(); ++e) consider(TranslateIndex(e));
  return best;
}

// Gives null for a NaN and for an x outside the recorded range. The pointer leads into m_points
// and is invalid once the array is resized.
template <class TPoint, class TDerived>
const TPoint* CDataArrayHolderImpl<TPoint, TDerived>::FindNearestMember(double x) {
  if (m_points.empty()) return nullptr;
  UpdateMinMaxXValue();
  if (std::isnan(x) || x < m_minX || x > m_maxX) return nullptr;
  CDataArrayIndexFindImpl<TPoint, TDerived> finder(*this);
  const LONG found = finder.Search(x);
  // The finder's external index must be translated, while the scan's slot is used as it is;
  // swapping them goes wrong once the ring has wrapped.
  const int i = found >= 0 ? TranslateIndex(found) : LinearScan(x);
  return i >= 0 ? &m_points[static_cast<size_t>(i)] : nullptr;
}

template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::FindNearestMember(double x, int approximate,
                                                              tagGraphDataArrayMember* member) {
  if (m_points.empty() || !member) return 0;
  UpdateMinMaxXValue();
  const int size = GetSize();
  auto fill = [&](int i) {
    member->point = m_points[static_cast<size_t>(i)];
    member->index = TranslateInternalIndexToExternal(i);
  };
  // At or before the lowest X the border point itself is the answer. With approximate set and x
  // strictly outside, its coordinates are extrapolated, but member->index still names the border
  // point.
  if (x <= m_minX && m_minXPos >= 0 && m_minXPos < size) {
    fill(m_minXPos);
    if (x < m_minX && approximate) ApproximateDataPoint(x, member->point);
    return 1;
  }
  if (x >= m_maxX && m_maxXPos >= 0 && m_maxXPos < size) {
    fill(m_maxXPos);
    if (x > m_maxX && approximate) ApproximateDataPoint(x, member->point);
    return 1;
  }
  CDataArrayIndexFindImpl<TPoint, TDerived> finder(*this);
  const LONG found = finder.Search(x);
  const int i = found >= 0 ? TranslateIndex(found) : LinearScan(x);
  if (i < 0) return 0;
  fill(i);
  return 1;
}

// The point must come in holding the border point, as its coordinates are the base of the line.
// With border (2,10), start slope 3 and x = 0, Y becomes 10 - 3 * (2 - 0) = 4. For x inside the
// range it returns 0 and leaves the point alone.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::ApproximateDataPoint(double x, tagGraphDataPoint& point) {
  UpdateMinMaxYValue();
  const int size = GetSize();
  auto valid = [&](int i) { return i >= 0 && i < size; };
  // The slope towards the first point, walking the ring from one border to the other, whose Y
  // differs from the border point's Y.
  auto walkSlope = [&](int from, int to, int direction, double& slope) {
    if (!valid(from) || !valid(to)) return false;
    // The step limit ends the walk after one round of the ring.
    for (int i = from, steps = 0; i != to && steps < size; ++steps) {
      i = direction > 0 ? (i + 1 == size ? 0 : i + 1) : (i == 0 ? size - 1 : i - 1);
      const TPoint& p = m_points[static_cast<size_t>(i)];
      const double dy = p.GetYVal() - point.y;
      if (dy == 0) continue;
      const double dx = p.GetXVal() - point.x;
      // With equal X there is no slope to form, so it stays 0 and the line is drawn flat.
      if (dx != 0) slope = dy / dx;
      break;
    }
    return true;
  };
  if (x < m_minX && m_minXPos >= 0) {
    double slope = m_startSlope;
    if (slope == 0 && m_maxXPos >= 0 && !walkSlope(m_minXPos, m_maxXPos, +1, slope)) return 0;
    point.y = point.y - slope * (point.x - x);
    point.x = x;
    return 1;
  }
  if (x > m_maxX && m_maxXPos >= 0) {
    double slope = m_endSlope;
    if (slope == 0 && m_minXPos >= 0 && !walkSlope(m_maxXPos, m_minXPos, -1, slope)) return 0;
    point.y = point.y + slope * (x - point.x);
    point.x = x;
    return 1;
  }
  return 0;
}

// Returns an external index, or -1 when the caller has to scan. It expects X to ascend with the
// external index.
template <class TPoint, class TDerived>
LONG CDataArrayIndexFindImpl<TPoint, TDerived>::Search(double x) {
  m_target = x;
  m_steps = 0;
  m_found = 0;
  return StartSearch() ? m_found : -1;
}

template <class TPoint, class TDerived>
int CDataArrayIndexFindImpl<TPoint, TDerived>::StartSearch() {
  const int n = m_holder.GetSize();
  double first = 0, last = 0;
  if (n <= 0 || !m_holder.XAt(0, first) || !m_holder.XAt(n - 1, last)) return 0;
  if (first > m_target) {
    m_found = 0;
    return 1;
  }
  if (last < m_target) {
    m_found = n - 1;
    return 1;
  }
  if (n < 20) return 0;  // small arrays are left to the linear scan
  // Starts from the end whose X is closer to the target, where the spacing is more likely to fit.
  const int fromHighEnd = std::fabs(m_target - first) > std::fabs(last - m_target) ? 1 : 0;
  return FindNext(fromHighEnd, first, last, 0, n - 1);
}

// Guesses the index from the spacing of two neighbours at one end, then moves that end to the
// guess. With X = 2 * index, 100 points and target 51, the low end gives floor(51 / 2) = 25; X
// there is 50, the next X is 52, and ApproximateNearest(25, 26) settles on 25.
template <class TPoint, class TDerived>
int CDataArrayIndexFindImpl<TPoint, TDerived>::FindNext(int fromHighEnd, double xLow, double xHigh, LONG iLow,
                                                       LONG iHigh) {
  const int n = m_holder.GetSize();
  for (;;) {
    // Uneven spacing can make the guesses creep; after 20 rounds the linear scan takes over.
    if (++m_steps > 20) return 0;
    double v = 0;
    double estimate = 0;
    if (fromHighEnd) {
      if (!m_holder.XAt(iHigh - 1, v)) return 0;
      if (m_target > v) return ApproximateNearest(iHigh - 1, iHigh);
      // Equal neighbours give no spacing to divide by, so the search moves one index from the last
      // guess.
      if (v == xHigh)
        estimate = static_cast<double>(m_found) - 1;
      else
        estimate = static_cast<double>(iHigh) - std::floor((xHigh - m_target) / (xHigh - v));
      // Checked as a double: a NaN or huge estimate never reaches an integer.
      if (!std::isfinite(estimate)) return 0;
      if (estimate < iLow) estimate = iLow;
      if (estimate >= n) estimate = n - 1;
    } else {
      if (!m_holder.XAt(iLow + 1, v)) return 0;
      if (m_target < v) return ApproximateNearest(iLow, iLow + 1);
      if (v == xLow)
        estimate = static_cast<double>(m_found) + 1;
      else
        estimate = static_cast<double>(iLow) + std::floor((m_target - xLow) / (v - xLow));
      if (!std::isfinite(estimate)) return 0;
      if (estimate > iHigh) estimate = iHigh;
      if (estimate < 0) estimate = 0;
    }
    m_found = static_cast<LONG>(estimate);
    if (!m_holder.XAt(m_found, m_currentX)) return 0;
    // The guess replaces the border on its side of the target, and the next estimate starts from
    // there.
    if (m_target < m_currentX) {
      xHigh = m_currentX;
      iHigh = m_found;
      fromHighEnd = 1;
    } else if (m_target == m_currentX) {
      return 1;
    } else if (m_target > m_currentX) {
      xLow = m_currentX;
      iLow = m_found;
      fromHighEnd = 0;
    } else {
      return 0;  // a NaN on the way
    }
  }
}

// Picks the closer of two adjacent members, the lower one on a tie. It also looks one member
// further out, which can win only where X does not ascend; a pair in falling order gives up.
template <class TPoint, class TDerived>
int CDataArrayIndexFindImpl<TPoint, TDerived>::ApproximateNearest(LONG a, LONG b) {
  double xa = 0, xb = 0;
  if (!m_holder.XAt(a, xa) || !m_holder.XAt(b, xb) || xa > xb) return 0;
  LONG candidate = std::fabs(xb - m_target) < std::fabs(m_target - xa) ? b : a;
  double neighbour = 0;
  if (candidate == a && a > 0 && m_holder.XAt(a - 1, neighbour) &&
      std::fabs(m_target - xa) > std::fabs(m_target - neighbour))
    candidate = a - 1;
  else if (candidate == b && b < m_holder.GetSize() - 1 && m_holder.XAt(b + 1, neighbour) &&
           std::fabs(xb - m_target) > std::fabs(neighbour - m_target))
    candidate = b + 1;
  m_found = candidate;
  return 1;
}

// ---- range operations and value search ----

template <class TPoint, class TDerived>
tagGraphDataPoint CDataArrayHolderImpl<TPoint, TDerived>::ApproximateDataPointFromRange(int start, int end) {
  if (end < start) return {0.0, 0.0};
  m_approximation.SetYVal(0);
  double sum = 0;
  for (int64_t e = start; e <= end; ++e) sum += GetAt(static_cast<int>(e)).y;
  m_approximation.SetXVal(GetAt(start + (end - start) / 2).x);
  m_approximation.SetYVal(sum / (static_cast<double>(end) - start + 1));
  return m_approximation;
}

template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::CalculateMinMaxYDataPointFromRange(int start, int end,
                                                                               tagGraphDataPoint& low,
                                                                               tagGraphDataPoint& high) const {
  for (int64_t e = start; e <= end; ++e) {
    const double y = GetAt(static_cast<int>(e)).y;
    if (e == start) {
      low.y = high.y = y;
    } else {
      if (y < low.y) low.y = y;
      if (y > high.y) high.y = y;
    }
  }
  // The X values mark the borders of the range, not the places where the lowest and highest Y
  // occur.
  low.x = GetAt(start).x;
  high.x = GetAt(end).x;
}

// Collects members from start while Y stays within half the height of the running average. With
// height 2 and Y of 10, 10.5 and 11.6, the average is 10.25 after two members; 11.6 exceeds 11.25,
// so the run ends there. last receives the final member of the run.
template <class TPoint, class TDerived>
void CDataArrayHolderImpl<TPoint, TDerived>::NextHorizontalDataRectRange(int start, double height, int* last,
                                                                        tagGraphDataHorizontalRange* range) const {
  const int size = GetSize();
  if (start >= size) {
    if (last) *last = size - 1;
    return;
  }
  const double half = height / 2;
  double sum = 0;
  double average = 0;
  int members = 0;
  tagGraphDataHorizontalRange run{};
  for (int i = start; i < size; ++i) {
    const tagGraphDataPoint p = GetAt(i);
    if (i == start) {
      run.firstX = run.lastX = p.x;
    } else if (p.y >= average - half && p.y <= average + half) {
      run.lastX = p.x;
    } else {
      break;
    }
    if (last) *last = i;
    sum += p.y;
    average = sum / ++members;
  }
  run.averageY = average;
  if (range) *range = run;
}

// Estimates how many points fall into a width: 100 points over an extent of 50 give 20 for a width
// of 10. The kept range is used without a rescan.
template <class TPoint, class TDerived>
LONG CDataArrayHolderImpl<TPoint, TDerived>::ApproximateDisplayPointCount(double width, int byValue) const {
  const double extent = byValue ? m_maxY - m_minY : m_maxX - m_minX;
  const int size = GetSize();
  // Written as a negation so that a NaN extent, like a zero one, gives the full size.
  if (!(extent > 0)) return size;
  const double count = std::trunc(width / extent * size);
  if (std::isnan(count)) return 0;
  // Clamped while still a double, because converting a value outside the LONG range is undefined.
  if (count >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (count <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(count);
}

// The start member itself is not tested, so a search can go on from the last hit. A start equal to
// the size lets a backward search include the last member. member->index is set only on a hit.
template <class TPoint, class TDerived>
int CDataArrayHolderImpl<TPoint, TDerived>::DoArraySearch(LONG start, int forward, tagKindOfArraySearch kind,
                                                          const VARIANT& value, VARIANT* found,
                                                          tagGraphDataArrayMemberByVar* member,
                                                          IUnknown* progressSink) const {
  const int size = GetSize();
  if (start < 0 || start > size) return 0;
  auto test = [&](int i) {
    if (!(*this)[i].DoSearch(kind, value, found, member)) return false;
    if (member) member->index = i;
    return true;
  };
  if (forward) {
    CSearchProgress progress(progressSink, start, size - 1);
    for (int i = start + 1; i < size; ++i) {
      if (test(i)) return 1;
      progress.NewIndex(i);
    }
    return 0;
  }
  CSearchProgress progress(progressSink, start, 0);
  for (int i = start - 1; i >= 0; --i) {
    if (test(i)) return 1;
    progress.NewIndex(i);
  }
  return 0;
}

void CTraceDataArrayHolder::SetSecondValue(int e, ULONG value) {
  // Without the range test the value would go into the spare point that operator[] returns for
  // invalid indexes.
  if (e >= 0 && e < GetSize()) (*this)[e].SetSecYVal(value);
}

// ---- progress ----

CSearchProgress::CSearchProgress(IUnknown* sink, LONG start, LONG end)
    : m_start(start), m_end(end), m_lastReported(start), m_descending(end < start ? 1 : 0) {
  // A null sink, or one without the interface, leaves m_sink null and makes the reports no-ops.
  if (sink) sink->QueryInterface(IID_PPV_ARGS(&m_sink));
  if (!m_sink) return;
  m_sink->OnProgressStart(start, end);
  m_sink->OnProgress(start);
}

void CSearchProgress::NewIndex(LONG index) {
  if (!m_sink) return;
  const int64_t i = index;
  // Reports on reaching the end, or once the index is more than m_reportStep away from the last
  // report: with a step of 100 and a last report at 200, 301 is reported but 300 is not. The
  // 64-bit values keep the sums from overflowing.
  const bool report = m_descending ? (i <= m_end || i < static_cast<int64_t>(m_lastReported) - m_reportStep)
                                   : (i >= m_end || i > static_cast<int64_t>(m_lastReported) + m_reportStep);
  if (!report) return;
  m_sink->OnProgress(index);
  m_lastReported = index;
}

// The template bodies are in this source file, so a new point type needs its own pair of
// instantiations here to link.
template class CDataArrayHolderImpl<CDataArrayDataPoint, CDataArrayHolder>;
template class CDataArrayHolderImpl<CTimeUlongUlongArrayDataPoint, CTraceDataArrayHolder>;
template class CDataArrayIndexFindImpl<CDataArrayDataPoint, CDataArrayHolder>;
template class CDataArrayIndexFindImpl<CTimeUlongUlongArrayDataPoint, CTraceDataArrayHolder>;
