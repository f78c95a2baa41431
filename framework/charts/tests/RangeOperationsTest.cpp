// Range reductions for drawing, the value search with its progress reports, and the data
// object locks.
#include <gtest/gtest.h>

#include <vector>

#include "framework/charts/DataObjLocks.h"
#include "framework/charts/tests/HolderFixtures.h"

using charts_test::Append;
using charts_test::Fill;
using charts_test::operator==;

namespace {

using P = tagGraphDataPoint;

// Runs the holders over small hand-made point lists whose results can be worked out by hand, and
// compares them mostly as exact values. The value search reports its progress to a recording sink,
// so the reported indexes can be checked as well as the hit. The lock guards work on a fake object
// that counts calls, which shows that a lock is released once even after a move. Out parameters
// are reused between checks, so each check depends on the call just before it.
TEST(RangeOperations, RepresentativePointAndExtremes) {
  CDataArrayHolder holder;
  Fill(holder, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}});
  EXPECT_EQ(holder.ApproximateDataPointFromRange(0, 4), (P{30, 3}));
  // Y is the average (2 + 3) / 2 = 2.5, but X is not averaged to 25: it is the X at the lower
  // middle index, (1 + 2) / 2 = 1.
  EXPECT_EQ(holder.ApproximateDataPointFromRange(1, 2), (P{20, 2.5}));
  EXPECT_EQ(holder.ApproximateDataPointFromRange(3, 1), (P{0, 0}));  // empty range

  CTraceDataArrayHolder trace;
  Fill(trace, {{10, 1}, {20, 2}});
  // The trace holder keeps Y as an unsigned integer, so the average 1.5 is cut to 1. X again comes
  // from the lower middle index, here 0.
  EXPECT_EQ(trace.ApproximateDataPointFromRange(0, 1), (P{10, 1}));  // 1.5 as unsigned

  CDataArrayHolder wave;
  Fill(wave, {{1, 5}, {2, 1}, {3, 4}, {4, 2}});
  P low{}, high{};
  // Both ends are included. Index 0 lies outside the range, so its Y of 5 does not count as the
  // maximum.
  wave.CalculateMinMaxYDataPointFromRange(1, 3, low, high);
  EXPECT_EQ(low, (P{2, 1}));
  EXPECT_EQ(high, (P{4, 4}));
}

TEST(RangeOperations, HorizontalRuns) {
  CDataArrayHolder holder;
  Fill(holder, {{0, 9}, {1, 5}, {2, 5.4}, {3, 5.1}, {4, 8}});
  int last = -1;
  tagGraphDataHorizontalRange range{};
  // Starting at index 1 with a tolerance of 1.0, the values 5, 5.4 and 5.1 stay together and 8
  // ends the run, so the last index is 3.
  holder.NextHorizontalDataRectRange(1, 1.0, &last, &range);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(range.firstX, 1.0);
  EXPECT_EQ(range.lastX, 3.0);
  EXPECT_DOUBLE_EQ(range.averageY, (5 + 5.4 + 5.1) / 3);

  holder.NextHorizontalDataRectRange(4, 1.0, &last, &range);  // one point to the end
  EXPECT_EQ(last, 4);
  EXPECT_EQ(range.firstX, 4.0);
  EXPECT_EQ(range.averageY, 8.0);

  tagGraphDataHorizontalRange untouched{7, 7, 7};
  // Index 5 is one past the newest point. The range structure is not written, so the sevens
  // remain.
  holder.NextHorizontalDataRectRange(5, 1.0, &last, &untouched);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(untouched.firstX, 7.0);
}

TEST(RangeOperations, DisplayPointCount) {
  CDataArrayHolder flat;
  Fill(flat, {{5, 1}, {5, 2}, {5, 3}});
  // With all X equal there is no width to scale by, so the full count of 3 comes back.
  EXPECT_EQ(flat.ApproximateDisplayPointCount(100, 0), 3);  // equal X extremes
  EXPECT_EQ(flat.ApproximateDisplayPointCount(1, 1), 1);    // 1 / 2 * 3

  CDataArrayHolder line;
  line.SetMaxSize(100);
  for (int i = 0; i < 100; ++i) Append(line, i, 0);
  // X spans 99, so 49.5 covers half of it and half of the 100 points are expected.
  EXPECT_EQ(line.ApproximateDisplayPointCount(49.5, 0), 50);
  // A double this large does not fit a LONG, and converting it directly would be undefined in C++.
  // The count is capped at the largest LONG instead.
  EXPECT_EQ(line.ApproximateDisplayPointCount(1e300, 0), 0x7FFFFFFF);
}

// Records the reports of a search.
class CRecordingSink : public platform::ObjectRoot, public IProgressEvtSink {
 public:
  BEGIN_COM_MAP(CRecordingSink)
  COM_INTERFACE_ENTRY(IProgressEvtSink)
  END_COM_MAP()
  HRESULT OnProgressStart(LONG start, LONG end) override {
    starts.push_back({start, end});
    return S_OK;
  }
  HRESULT OnProgress(LONG index) override {
    reports.push_back(index);
    return S_OK;
  }
  std::vector<std::pair<LONG, LONG>> starts;
  std::vector<LONG> reports;
};

TEST(ValueSearch, DirectionsAndTheUntestedStart) {
  CDataArrayHolder holder;
  Fill(holder, {{1, 7}, {2, 7}});
  // The value sought is an integer while the holder stores doubles, so a hit needs a comparison
  // across types. The found value comes back as a double.
  platform::Variant seven(int32_t{7});
  VARIANT found;
  VariantInit(&found);
  tagGraphDataArrayMemberByVar member{};
  // Both points hold 7, yet the hit is index 1: the start index itself is not tested.
  EXPECT_EQ(holder.DoArraySearch(0, 1, ARRAY_SEARCH_VALUE, seven, &found, &member, nullptr), 1);
  EXPECT_EQ(member.index, 1);
  EXPECT_EQ(found.dblVal, 7.0);
  EXPECT_EQ(holder.DoArraySearch(0, 0, ARRAY_SEARCH_VALUE, seven, &found, &member, nullptr), 0);
  // To include the newest point in a downward search, start one past it: from 2 the first index
  // tested is 1. A start of 3 or -1 is out of range and finds nothing.
  EXPECT_EQ(holder.DoArraySearch(2, 0, ARRAY_SEARCH_VALUE, seven, &found, &member, nullptr), 1);
  EXPECT_EQ(member.index, 1);
  EXPECT_EQ(holder.DoArraySearch(3, 0, ARRAY_SEARCH_VALUE, seven, &found, &member, nullptr), 0);
  EXPECT_EQ(holder.DoArraySearch(-1, 1, ARRAY_SEARCH_VALUE, seven, &found, &member, nullptr), 0);

  CTraceDataArrayHolder trace;
  Fill(trace, {{1, 1}, {2, 2}, {3, 3}});
  trace.SetSecondValue(2, 44);
  EXPECT_EQ(trace.DoArraySearch(0, 1, ARRAY_SEARCH_SECOND_VALUE, platform::Variant(int32_t{44}), &found, &member,
                                nullptr),
            1);
  EXPECT_EQ(member.index, 2);
}

TEST(ValueSearch, ProgressAboutEveryThousandIndexes) {
  CDataArrayHolder holder;
  holder.SetMaxSize(5000);
  for (int i = 0; i < 5000; ++i) Append(holder, i, 1);
  platform::ComPtr<CRecordingSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  platform::Variant absent(2.0);
  VARIANT found;
  VariantInit(&found);
  tagGraphDataArrayMemberByVar member{};
  // Y is 1 everywhere, so looking for 2.0 visits the whole array and produces the full list of
  // reports.
  EXPECT_EQ(holder.DoArraySearch(0, 1, ARRAY_SEARCH_VALUE, absent, &found, &member, sink->GetUnknown()), 0);
  EXPECT_EQ(sink->starts, (std::vector<std::pair<LONG, LONG>>{{0, 4999}}));
  // The start is reported first, then each further 1001 indexes, and finally the end: 4004 + 1001
  // would pass 4999, so 4999 closes the list.
  EXPECT_EQ(sink->reports, (std::vector<LONG>{0, 1001, 2002, 3003, 4004, 4999}));

  sink->starts.clear();
  sink->reports.clear();
  EXPECT_EQ(holder.DoArraySearch(5000, 0, ARRAY_SEARCH_VALUE, absent, &found, &member, sink->GetUnknown()), 0);
  EXPECT_EQ(sink->starts, (std::vector<std::pair<LONG, LONG>>{{5000, 0}}));
  // Downwards the same spacing counts from 5000: 5000 - 1001 = 3999 and so on to 996, then the end
  // at 0.
  EXPECT_EQ(sink->reports, (std::vector<LONG>{5000, 3999, 2998, 1997, 996, 0}));
}

// A data object and a collection that count their lock calls.
class CFakeDataObject : public platform::ObjectRoot,
                        public IZEBDataObjectClient,
                        public IZEBDataObjectCollectionClient {
 public:
  BEGIN_COM_MAP(CFakeDataObject)
  COM_INTERFACE_ENTRY(IZEBDataObjectClient)
  COM_INTERFACE_ENTRY(IZEBDataObjectCollectionClient)
  END_COM_MAP()
  HRESULT LockDataObject() override { return ++locks, S_OK; }
  // The comma expression counts the call first and then returns S_OK.
  HRESULT UnlockDataObject() override { return ++unlocks, S_OK; }
  HRESULT HostMethod1() override { return E_NOTIMPL; }
  HRESULT HostMethod2() override { return E_NOTIMPL; }
  HRESULT HostMethod3() override { return E_NOTIMPL; }
  HRESULT HostMethod4() override { return E_NOTIMPL; }
  HRESULT HostMethod5() override { return E_NOTIMPL; }
  HRESULT LockCollection() override { return ++collectionLocks, S_OK; }
  HRESULT UnlockCollection() override { return ++collectionUnlocks, S_OK; }
  HRESULT SetDataSetModified(BOOL) override { return E_NOTIMPL; }
  int locks = 0, unlocks = 0, collectionLocks = 0, collectionUnlocks = 0;
};

// Implements neither lock interface, so a guard built on it has nothing to lock and must stay
// empty.
class COtherObject : public platform::ObjectRoot, public IProgressEvtSink {
 public:
  BEGIN_COM_MAP(COtherObject)
  COM_INTERFACE_ENTRY(IProgressEvtSink)
  END_COM_MAP()
  HRESULT OnProgressStart(LONG, LONG) override { return S_OK; }
  HRESULT OnProgress(LONG) override { return S_OK; }
};

TEST(DataObjectLocks, LockOnceUnlockOnce) {
  platform::ComPtr<CFakeDataObject> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  {
    CDataObjLocalLock lock(object->GetUnknown());
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(object->locks, 1);
    // The duty to unlock passes to the new guard. The unlock count stays 0 here, because the move
    // itself must not unlock.
    CDataObjLocalLock moved(std::move(lock));
    EXPECT_FALSE(lock.IsLocked());  // NOLINT: the moved-from lock is empty
    EXPECT_EQ(object->unlocks, 0);
    CDataObjGlobalLock collection(object->GetUnknown());
    EXPECT_EQ(object->collectionLocks, 1);
  }
  // Both local guards have been destroyed by now, but only the one that still held the lock
  // released it.
  EXPECT_EQ(object->unlocks, 1);
  EXPECT_EQ(object->collectionUnlocks, 1);

  platform::ComPtr<COtherObject> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  CDataObjLocalLock none(other->GetUnknown());
  CDataObjGlobalLock nothing(nullptr);
  EXPECT_FALSE(none.IsLocked());
  EXPECT_FALSE(nothing.IsLocked());
}

}  // namespace
