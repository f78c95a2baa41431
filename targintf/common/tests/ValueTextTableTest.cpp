// The value-text rows of an enumerated setting: the floor row of a value, the row of a text and
// the listing up to a value.
#include <gtest/gtest.h>

#include <string>

#include "targintf/common/ValueTextTable.h"

namespace {

const CValueTextTable::Row kTestClocks[] = {{1, "One"}, {5, "Five"}, {10, "Ten"}, {-1, nullptr}};

TEST(ValueTextTableTest, FloorTextAndListing) {
  const CValueTextTable table(kTestClocks);
  const struct {
    LONG value;
    const char* floor;
  } floors[] = {{7, "Five"}, {10, "Ten"}, {99, "Ten"}, {1, "One"}, {0, nullptr}};
  for (const auto& f : floors) {
    const CValueTextTable::Row* row = table.FindFloor(f.value);
    EXPECT_STREQ(row ? row->text : nullptr, f.floor) << f.value;
  }
  const CValueTextTable::Row kEmpty[] = {{-1, nullptr}};
  EXPECT_EQ(CValueTextTable(kEmpty).FindFloor(5), nullptr);
  EXPECT_EQ(table.FindText("fIVE"), &kTestClocks[1]);
  EXPECT_EQ(table.FindText("Six"), nullptr);

  struct CCollect : CValueTextTable::CLister {
    std::string seen;
    void OnValueText(LONG value, const char* text) override { seen += std::to_string(value) + text + " "; }
  } lister;
  table.EnumUpTo(lister, 5);
  EXPECT_EQ(lister.seen, "1One 5Five ");
}

}  // namespace
