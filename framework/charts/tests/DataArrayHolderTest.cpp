// The data array holder: the ring, the running statistics with their lazy rescans, the axis
// ranges, capacity changes and the trace holder's 32-bit values.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/charts/tests/HolderFixtures.h"

using charts_test::Append;
using charts_test::Fill;
using charts_test::Points;
using charts_test::operator==;

namespace {

using P = tagGraphDataPoint;

TEST(DataArrayHolder, RingOverwritesTheOldestPoints) {
  CDataArrayHolder holder;
  EXPECT_EQ(holder.AddItems(5), -1);  // no capacity yet
  Fill(holder, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});  // A B C D
  EXPECT_EQ(holder.AddItems(2), 2);
  holder.SetData(2, CDataPoint(5.0, 50.0));  // E
  holder.SetData(3, CDataPoint(6.0, 60.0));  // F
  EXPECT_EQ(Points(holder), (std::vector<P>{{3, 30}, {4, 40}, {5, 50}, {6, 60}}));
  EXPECT_EQ(holder.AddItems(-1), -1);

  // The ring fills up within one call: the oldest point goes.
  CDataArrayHolder filling;
  Fill(filling, {{1, 1}, {2, 2}, {3, 3}}, 4);
  EXPECT_EQ(filling.AddItems(2), 2);
  filling.SetData(2, CDataPoint(4.0, 4.0));
  filling.SetData(3, CDataPoint(5.0, 5.0));
  EXPECT_EQ(Points(filling), (std::vector<P>{{2, 2}, {3, 3}, {4, 4}, {5, 5}}));
}

TEST(DataArrayHolder, ReadsNeverGrowTheArray) {
  CDataArrayHolder holder;
  Fill(holder, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  EXPECT_EQ(holder.GetAt(10), (P{0, 0}));
  EXPECT_EQ(holder.GetAt(-1), (P{0, 0}));
  EXPECT_EQ(holder.GetAt(0x7FFFFFFF), (P{0, 0}));
  holder[10].SetXVal(99);  // lands on the fallback point, which is handed out zeroed
  EXPECT_EQ(holder[11].GetXVal(), 0.0);
  EXPECT_EQ(holder.GetSize(), 4);
  holder.SetAt(-2, P{7, 7});  // ignored
  holder.SetAt(1, P{2, 21});  // no statistics
  EXPECT_EQ(holder.GetAt(1), (P{2, 21}));
  EXPECT_EQ(holder.GetMaxValue(), 40.0);

  CTraceDataArrayHolder trace;
  Fill(trace, {{45000, 1}});
  trace.SetSecondValue(5, 9);
  trace.SetSecondValue(0, 8);
  EXPECT_EQ(trace.GetSecondValue(0), 8u);
  EXPECT_EQ(trace.GetSecondValue(5), 0u);
  EXPECT_EQ(trace.GetSize(), 1);
}

TEST(DataArrayHolder, OverwrittenExtremeIsFoundOnTheNextAxisRequest) {
  CDataArrayHolder holder;
  Fill(holder, {{0, 9}, {1, 1}, {2, 3}});
  double lo = 0, hi = 0;
  ASSERT_EQ(holder.UpdateYAxisMinMaxVal(0, 0, 1, lo, hi), 1);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 9.0);
  Append(holder, 3, 4);  // the full ring overwrites the oldest point, the maximum
  EXPECT_EQ(holder.GetMaxValue(), 9.0);
  ASSERT_EQ(holder.UpdateYAxisMinMaxVal(0, 0, 1, lo, hi), 1);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 4.0);
  EXPECT_EQ(holder.GetMaxValue(), 4.0);
  EXPECT_EQ(holder.UpdateYAxisMinMaxVal(0, 0, 1, lo, hi), 0);  // nothing new since
}

TEST(DataArrayHolder, StatisticsOfNaNAndTheAverage) {
  CDataArrayHolder holder;
  holder.SetMaxSize(4);
  Append(holder, 0, NAN);
  EXPECT_EQ(holder.GetMaxValue(), 0.0);
  Append(holder, 1, 5);
  EXPECT_EQ(holder.GetAverageValue(), 2.5);  // the NaN counts as a point, not in the sum

  CDataArrayHolder rising;  // every point a new maximum, each one in the sum
  Fill(rising, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  EXPECT_EQ(rising.GetAverageValue(), 2.5);
  EXPECT_EQ(CDataArrayHolder().GetAverageValue(), 0.0);
}

TEST(DataArrayHolder, AxisRangesGrowOnlyWhenNotExact) {
  CDataArrayHolder holder;
  double lo = -1, hi = -1;
  EXPECT_EQ(holder.UpdateXAxisMinMaxVal(0, 100, 0, lo, hi), 0);  // empty
  Fill(holder, {{10, 1}, {20, 2}}, 10);
  EXPECT_EQ(holder.UpdateXAxisMinMaxVal(0, 100, 0, lo, hi), 0);  // already wider
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 100.0);
  Append(holder, 150, 3);
  EXPECT_EQ(holder.UpdateXAxisMinMaxVal(0, 100, 0, lo, hi), 1);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 150.0);
  EXPECT_EQ(holder.UpdateXAxisMinMaxVal(0, 150, 1, lo, hi), 0);  // unchanged since
  Append(holder, 160, 4);
  EXPECT_EQ(holder.UpdateXAxisMinMaxVal(0, 150, 1, lo, hi), 1);
  EXPECT_EQ(lo, 10.0);
  EXPECT_EQ(hi, 160.0);
}

TEST(DataArrayHolder, CapacityChangesKeepTheNewestPoints) {
  CDataArrayHolder holder;
  Fill(holder, {{0, 5}, {1, 1}, {2, 4}, {3, 2}, {4, 3}}, 10);
  EXPECT_EQ(holder.SetMaxSize(5), 0);  // the number of points: nothing changes
  EXPECT_EQ(holder.GetMaxSize(), 10);
  EXPECT_EQ(holder.SetMaxSize(10), 1);
  ASSERT_EQ(holder.SetMaxSize(3), 1);
  EXPECT_EQ(Points(holder), (std::vector<P>{{2, 4}, {3, 2}, {4, 3}}));
  double lo = 0, hi = 0;
  holder.UpdateYAxisMinMaxVal(0, 0, 1, lo, hi);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 4.0);
  holder.UpdateXAxisMinMaxVal(0, 0, 1, lo, hi);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 4.0);
  EXPECT_EQ(holder.GetAverageValue(), 3.0);
  // The shrunk ring goes on from its newest point.
  Append(holder, 5, 9);
  EXPECT_EQ(Points(holder), (std::vector<P>{{3, 2}, {4, 3}, {5, 9}}));
  EXPECT_EQ(holder.FindNearestMember(4.9)->GetYVal(), 9.0);

  // Growing a wrapped ring unwinds it, and new points follow the newest.
  ASSERT_EQ(holder.SetMaxSize(5), 1);
  EXPECT_EQ(Points(holder), (std::vector<P>{{3, 2}, {4, 3}, {5, 9}}));
  EXPECT_EQ(holder.AddItems(1), 3);
  holder.SetData(3, CDataPoint(6.0, 1.0));
  EXPECT_EQ(Points(holder), (std::vector<P>{{3, 2}, {4, 3}, {5, 9}, {6, 1}}));
  EXPECT_EQ(holder.FindNearestMember(5.9)->GetYVal(), 1.0);
}

TEST(DataArrayHolder, ResetRemoveAllAndCopy) {
  CDataArrayHolder holder;
  Fill(holder, {{1, 10}, {2, 20}, {3, 30}});
  holder.SetStartOffset(P{0.5, 2});

  CDataArrayHolder copy;
  copy.Copy(&holder);
  EXPECT_EQ(Points(copy), Points(holder));
  EXPECT_EQ(copy.GetMaxValue(), 30.0);
  EXPECT_EQ(copy.GetStartOffset(), (P{0.5, 2}));

  holder.Reset();
  EXPECT_EQ(holder.GetSize(), 3);
  EXPECT_EQ(holder.GetMaxValue(), 0.0);
  EXPECT_EQ(holder.GetStartOffset(), (P{0, 0}));

  copy.RemoveAll();
  EXPECT_EQ(copy.GetSize(), 0);
  EXPECT_EQ(copy.AddItems(1), 0);
  copy.SetData(0, CDataPoint(7.0, 70.0));
  EXPECT_EQ(Points(copy), (std::vector<P>{{7, 70}}));
}

TEST(DataArrayHolder, TraceHolderKeepsThirtyTwoBits) {
  CTraceDataArrayHolder trace;
  Fill(trace, {{45000, 4294967296.0}, {45001, 4294967297.0}});
  EXPECT_EQ(trace.GetAt(0).y, 0.0);
  EXPECT_EQ(trace.GetAt(1).y, 1.0);
  trace.SetStartOffset(P{1, -1});
  EXPECT_EQ(trace.GetStartOffset().y, 4294967295.0);
}

}  // namespace
