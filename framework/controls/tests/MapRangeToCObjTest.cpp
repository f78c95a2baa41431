// The range map: adds refused on overlap, containment and exact-start searches, overlap kinds
// with their remainders, moves across buckets, removal releasing the object and iteration.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "framework/controls/MapRangeToCObj.h"

namespace {

// Counts its deletions in a shared tally.
class CountedRangeObj : public CRangeObj {
 public:
  explicit CountedRangeObj(std::map<const void*, int>& deleted) : m_deleted(deleted) {}
  ~CountedRangeObj() override { ++m_deleted[this]; }

 private:
  std::map<const void*, int>& m_deleted;
};

struct RangeMapFixture : ::testing::Test {
  CRangeObj* Obj() { return new CountedRangeObj(deleted); }
  std::map<const void*, int> deleted;
};

TEST_F(RangeMapFixture, AddsFindsAndRefusesOverlaps) {
  CMapRangeToCObj map;
  // No table yet: every search answers nothing.
  std::vector<DWORD> starts{1};
  EXPECT_EQ(map.FindObject(0x5800), nullptr);
  EXPECT_EQ(map.GetAllRangesHitStartAddr(0, 0xFFFFFFFF, starts), 0);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_FALSE(map.RemoveRange(0x5800));
  EXPECT_EQ(map.GetCount(), 0);

  CRangeObj* first = Obj();
  ASSERT_NE(map.AddRange(0x5000, 0x5FFF, first), nullptr);
  CRangeObj* touching = Obj();
  EXPECT_EQ(map.AddRange(0x5FFF, 0x6FFF, touching), nullptr);  // one common address
  CRangeObj* next = Obj();
  EXPECT_NE(map.AddRange(0x6000, 0x6FFF, touching), nullptr);
  EXPECT_EQ(map.FindObject(0x5800), first);
  EXPECT_EQ(map.FindObject(0x6FFF), touching);
  EXPECT_EQ(map.FindObject(0x7000), nullptr);

  CRangeObj* found = nullptr;
  EXPECT_TRUE(map.Lookup(0x5000, found));
  EXPECT_EQ(found, first);
  EXPECT_FALSE(map.Lookup(0x5001, found));

  EXPECT_NE(map.AddRangeNoCheck(0x5800, 0x6800, next), nullptr);  // overlapping, accepted
  CRangeObj* same = Obj();
  EXPECT_EQ(map.AddRangeNoCheck(0x5000, 0x5FFF, same), nullptr);  // identical, refused
  delete same;
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_EQ(map.GetAllRangesHitStartAddr(0x5FF0, 0x6010, starts), 3);
}

TEST_F(RangeMapFixture, OverlapKindsAndRemainders) {
  const struct {
    DWORD a, b;
    int kind;
    DWORD firstStart, firstLength, secondStart, secondLength;
  } cases[] = {
      {0x5200, 0x52FF, CMapRangeToCObj::OVL_QUERY_INSIDE, 0x5000, 0x200, 0x5300, 0xD00},
      {0x5000, 0x5FFF, CMapRangeToCObj::OVL_COVERED, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
      {0x4000, 0x7000, CMapRangeToCObj::OVL_COVERED, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
      {0x5800, 0x6800, CMapRangeToCObj::OVL_END_COVERED, 0x5000, 0x800, 0xFFFFFFFF, 0},
      {0x4000, 0x5000, CMapRangeToCObj::OVL_BEGIN_COVERED, 0x5001, 0xFFF, 0xFFFFFFFF, 0},
      {0x6000, 0x6100, CMapRangeToCObj::OVL_NONE, 0x5000, 0x1000, 0xFFFFFFFF, 0},
      {0x4000, 0x4FFF, CMapRangeToCObj::OVL_NONE, 0x5000, 0x1000, 0xFFFFFFFF, 0},
  };
  CMapRangeToCObj map;
  CMapRangeToCObj::POSITION pos = map.AddRange(0x5000, 0x5FFF, Obj());
  ASSERT_NE(pos, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << "-" << c.b);
    CMapRangeToCObj::CAssocOvl ovl;
    EXPECT_EQ(CMapRangeToCObj::GetOverlapKind(static_cast<CMapRangeToCObj::CAssoc*>(pos), c.a, c.b, ovl), c.kind);
    EXPECT_EQ(ovl.nFirstStart, c.firstStart);
    EXPECT_EQ(ovl.nFirstLength, c.firstLength);
    EXPECT_EQ(ovl.nSecondStart, c.secondStart);
    EXPECT_EQ(ovl.nSecondLength, c.secondLength);
    std::vector<CMapRangeToCObj::CAssocOvl> hits;
    EXPECT_EQ(map.GetAllRangesHit(c.a, c.b, hits), c.kind == CMapRangeToCObj::OVL_NONE ? 0 : 1);
    EXPECT_EQ(map.ChkIfOverlappedRange(c.a, c.b), c.kind != CMapRangeToCObj::OVL_NONE);
  }
}

TEST_F(RangeMapFixture, MovesRemovalsAndIteration) {
  CMapRangeToCObj map(2, 16);  // small blocks and table: several blocks, shared buckets
  std::map<DWORD, CRangeObj*> added;
  for (DWORD i = 0; i < 40; ++i) {
    CRangeObj* obj = Obj();
    ASSERT_NE(map.AddRange(i * 0x180, i * 0x180 + 0x7F, obj), nullptr);
    added[i * 0x180] = obj;
  }
  std::map<CRangeObj*, int> visits;
  for (CMapRangeToCObj::POSITION pos = map.GetStartPosition(); pos != nullptr;) ++visits[map.GetNext(pos)];
  ASSERT_EQ(visits.size(), 40u);
  for (const auto& [obj, n] : visits) EXPECT_EQ(n, 1);

  // A move into another bucket is still found there, and nowhere at the old place.
  CRangeObj* moved = added[0x180];
  ASSERT_NE(map.HashKey(0x180), map.HashKey(0x10000));
  ASSERT_TRUE(map.ChangeRangeAddressLocation(0x1A0, 0x10000, 0x100FF));
  EXPECT_EQ(map.FindObject(0x10080), moved);
  EXPECT_EQ(map.FindObject(0x1A0), nullptr);
  CRangeObj* found = nullptr;
  EXPECT_TRUE(map.Lookup(0x10000, found));
  EXPECT_EQ(found, moved);

  // Removal releases the map's reference: the object goes.
  EXPECT_TRUE(map.RemoveRange(0x10010));
  EXPECT_EQ(deleted[moved], 1);
  EXPECT_TRUE(map.RemoveEqualRange(0x300, 0x37F));
  EXPECT_EQ(deleted[added[0x300]], 1);
  EXPECT_FALSE(map.RemoveEqualRange(0x480, 0x480));
  EXPECT_EQ(map.GetCount(), 38);

  // A held reference keeps the object alive past RemoveAll; every other object goes once.
  CRangeObj* held = added[0x480];
  held->AddRef();
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_EQ(deleted.size(), 39u);
  for (const auto& [obj, n] : deleted) EXPECT_EQ(n, 1);
  EXPECT_TRUE(held->Release());
  // The map is usable again after RemoveAll, and a table size of 0 keeps the size.
  map.InitHashTable(0);
  EXPECT_EQ(map.GetHashTableSize(), 16u);
  EXPECT_NE(map.AddRange(1, 2, Obj()), nullptr);
}

}  // namespace
