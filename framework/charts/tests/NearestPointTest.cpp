// The nearest-point search under the cursor: the interpolation search, its linear fallback with
// ties to the older point, and the extrapolation beyond the recorded range.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framework/charts/tests/HolderFixtures.h"

using charts_test::Append;
using charts_test::Fill;

namespace {

using Finder = CDataArrayIndexFindImpl<CDataArrayDataPoint, CDataArrayHolder>;

// X = 0 .. n-1, Y = 2X + 5.
void FillLine(CDataArrayHolder& holder, int n) {
  holder.SetMaxSize(n);
  for (int i = 0; i < n; ++i) Append(holder, i, 2.0 * i + 5);
}

TEST(NearestPoint, InterpolationSettlesOnTheNearestIndex) {
  CDataArrayHolder holder;
  FillLine(holder, 100);
  EXPECT_EQ(Finder(holder).Search(41.5), 41);  // a tie goes to the older point
  EXPECT_EQ(Finder(holder).Search(41.6), 42);
  EXPECT_EQ(Finder(holder).Search(99), 99);
  EXPECT_EQ(Finder(holder).Search(-3), 0);
  EXPECT_EQ(Finder(holder).Search(NAN), -1);
  EXPECT_EQ(holder.FindNearestMember(41.6)->GetXVal(), 42.0);
  EXPECT_EQ(holder.FindNearestMember(-3), nullptr);
  EXPECT_EQ(holder.FindNearestMember(99.5), nullptr);
  EXPECT_EQ(holder.FindNearestMember(NAN), nullptr);
  EXPECT_EQ(CDataArrayHolder().FindNearestMember(1.0), nullptr);
}

TEST(NearestPoint, MemberFormExtrapolatesBeyondTheBorders) {
  CDataArrayHolder holder;
  FillLine(holder, 100);
  tagGraphDataArrayMember m{};
  ASSERT_EQ(holder.FindNearestMember(-3, 0, &m), 1);
  EXPECT_EQ(m.index, 0);
  EXPECT_EQ(m.point.x, 0.0);
  EXPECT_EQ(m.point.y, 5.0);
  ASSERT_EQ(holder.FindNearestMember(-3, 1, &m), 1);
  EXPECT_EQ(m.index, 0);
  EXPECT_EQ(m.point.x, -3.0);
  EXPECT_EQ(m.point.y, -1.0);  // on the line
  ASSERT_EQ(holder.FindNearestMember(102, 1, &m), 1);
  EXPECT_EQ(m.index, 99);
  EXPECT_EQ(m.point.x, 102.0);
  EXPECT_EQ(m.point.y, 209.0);
  ASSERT_EQ(holder.FindNearestMember(57.2, 1, &m), 1);
  EXPECT_EQ(m.index, 57);
  EXPECT_EQ(m.point.y, 119.0);
  ASSERT_EQ(holder.FindNearestMember(NAN, 1, &m), 1);  // some member, no undefined conversion
  EXPECT_GE(m.index, 0);

  tagGraphDataArrayMember untouched{{1, 2}, 3};
  EXPECT_EQ(CDataArrayHolder().FindNearestMember(1, 1, &untouched), 0);
  EXPECT_EQ(untouched.index, 3);
}

TEST(NearestPoint, FlatSignalExtrapolatesFlat) {
  CDataArrayHolder holder;
  holder.SetMaxSize(30);
  for (int i = 0; i < 30; ++i) Append(holder, i, 3);
  tagGraphDataArrayMember m{};
  holder.FindNearestMember(-5, 1, &m);
  EXPECT_EQ(m.point.y, 3.0);
  holder.FindNearestMember(40, 1, &m);
  EXPECT_EQ(m.point.y, 3.0);
}

TEST(NearestPoint, SmallArraysUseTheLinearScanWithTiesToTheOlderPoint) {
  CDataArrayHolder holder;
  FillLine(holder, 10);
  EXPECT_EQ(Finder(holder).Search(4.5), -1);  // left to the linear scan
  EXPECT_EQ(holder.FindNearestMember(4.5)->GetXVal(), 4.0);

  // After the ring wrapped the older of two equally near points lies later in storage.
  CDataArrayHolder ring;
  Fill(ring, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
  Append(ring, 6, 60);
  Append(ring, 7, 70);
  tagGraphDataArrayMember m{};
  ASSERT_EQ(ring.FindNearestMember(5.5, 0, &m), 1);
  EXPECT_EQ(m.point.x, 5.0);
  EXPECT_EQ(m.index, 2);
  EXPECT_EQ(ring.FindNearestMember(6.5)->GetXVal(), 6.0);
}

TEST(NearestPoint, EqualXValuesStepByOne) {
  CDataArrayHolder holder;
  holder.SetMaxSize(40);
  for (int i = 0; i < 40; ++i) Append(holder, i / 10, i);  // four runs of ten equal X
  for (double x : {0.4, 1.2, 2.2, 2.6}) {
    const CDataArrayDataPoint* p = holder.FindNearestMember(x);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetXVal(), std::round(x)) << x;
  }
}

// Against a brute-force nearest distance over rising X with repeats and uneven gaps, for a
// filled ring that has wrapped.
TEST(NearestPoint, AgreesWithBruteForce) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> gap(0.0, 3.0);
  CDataArrayHolder holder;
  holder.SetMaxSize(500);
  double x = 0;
  for (int i = 0; i < 700; ++i) {
    x += i % 17 == 0 ? 0.0 : gap(random);
    Append(holder, x, i);
  }
  double first = holder.GetAt(0).x, last = holder.GetAt(499).x;
  std::uniform_real_distribution<double> query(first, last);
  for (int q = 0; q < 300; ++q) {
    const double target = query(random);
    double best = INFINITY;
    for (int e = 0; e < holder.GetSize(); ++e) best = std::min(best, std::fabs(holder.GetAt(e).x - target));
    tagGraphDataArrayMember m{};
    ASSERT_EQ(holder.FindNearestMember(target, 0, &m), 1);
    EXPECT_EQ(std::fabs(m.point.x - target), best) << target;
    EXPECT_EQ(holder.GetAt(m.index).x, m.point.x);
  }
}

TEST(NearestPoint, TraceHolderRunsTheSameSearch) {
  CTraceDataArrayHolder trace;
  trace.SetMaxSize(50);
  for (int i = 0; i < 50; ++i) Append(trace, 45000 + i / 24.0, i);
  const CTimeUlongUlongArrayDataPoint* p = trace.FindNearestMember(45000 + 10.4 / 24.0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetYULONGVal(), 10u);
}

}  // namespace
