// Filling data array holders in tests: each point is added at the newest end as a recorder does.
#pragma once

#include <initializer_list>
#include <vector>

#include "framework/charts/DataArrayHolder.h"

namespace charts_test {

template <class Holder>
void Append(Holder& holder, double x, double y) {
  const LONG e = holder.AddItems(1);
  holder.SetData(e, CDataPoint(x, y));
}

template <class Holder>
void Fill(Holder& holder, std::initializer_list<tagGraphDataPoint> points, LONG maxSize = 0) {
  holder.SetMaxSize(maxSize ? maxSize : static_cast<LONG>(points.size()));
  for (const auto& p : points) Append(holder, p.x, p.y);
}

template <class Holder>
std::vector<tagGraphDataPoint> Points(const Holder& holder) {
  std::vector<tagGraphDataPoint> points;
  for (int e = 0; e < holder.GetSize(); ++e) points.push_back(holder.GetAt(e));
  return points;
}

inline bool operator==(const tagGraphDataPoint& a, const tagGraphDataPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace charts_test
