/*
 * Pins down how a section list changes as ranges are added, filled, walked, moved and removed.
 * Table-driven cases build a fresh list, apply one operation and compare the result code and the
 * full sequence of sections, so a refused operation must also prove that it changed nothing. Much
 * of the list works through a current position that lookups, walks, inserts and removals share and
 * move, so in those tests the order of the calls matters. The last test replaces the hooks that
 * create and delete sections, to count how often they run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/seclist/SectionList.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Pattern;
using seclist_test::Range;
using seclist_test::Ranges;

namespace {

// The inclusive end lets a range reach 0xFFFFFFFF without overflow. The size is last - first + 1,
// so an empty range is awkward to write here, and the tests for size 0 call AddSection directly.
struct Add {
  ULONG first;
  ULONG last;  // inclusive
  BYTE seed;   // data = Pattern(size, seed); 0 = no data
};

struct AddCase {
  const char* name;
  std::vector<Add> before;  // added in mode 0
  Add add;
  tagAddMode mode;
  tagError result;
  std::vector<Range> after;
};

// The unsigned arithmetic may wrap on purpose: first 0xFFFFFFF0 with last 0x0000000F gives 0x20
// bytes, a range that runs over the top of the address space.
std::vector<BYTE> DataOf(const Add& a) { return Pattern(a.last - a.first + 1, a.seed); }

// The data vector dies when this returns, so later byte checks also show that the list keeps its
// own copy.
void Apply(CSectionList& list, const Add& a, tagAddMode mode, tagError expected) {
  std::vector<BYTE> data = DataOf(a);
  ASSERT_EQ(expected, list.AddSection(a.first, a.last - a.first + 1, a.seed ? data.data() : nullptr,
                                      mode));
}

}  // namespace

TEST(SectionListAdd, ModesJoinSeparateAndMerge) {
  // ADD_SEPARATE keeps touching ranges apart, ADD_JOIN unites them, and both refuse an overlap.
  // ADD_MERGE accepts an overlap but does not take in a section it merely touches: 0xA080 to
  // 0xA1FF merges with 0xA000 to 0xA0FF, while the section at 0xA200 stays separate. Reaching the
  // top address is allowed, since 0xFFFFFF00 with 0x100 bytes ends at 0xFFFFFFFF; a range that
  // goes past it is refused.
  const std::vector<AddCase> cases = {
      {"adjacent joined", {{0xA000, 0xA0FF, 1}}, {0xA100, 0xA1FF, 2}, ADD_JOIN, ERR_NONE,
       {{0xA000, 0x200, true}}},
      {"adjacent separate", {{0xA000, 0xA0FF, 1}}, {0xA100, 0xA1FF, 2}, ADD_SEPARATE, ERR_NONE,
       {{0xA000, 0x100, true}, {0xA100, 0x100, true}}},
      {"gap filled joins three", {{0xA000, 0xA0FF, 1}, {0xA200, 0xA2FF, 3}}, {0xA100, 0xA1FF, 2},
       ADD_JOIN, ERR_NONE, {{0xA000, 0x300, true}}},
      {"successor absorbed", {{0xA100, 0xA1FF, 1}}, {0xA000, 0xA0FF, 2}, ADD_JOIN, ERR_NONE,
       {{0xA000, 0x200, true}}},
      {"overlap refused mode 1", {{0xA000, 0xA0FF, 1}}, {0xA080, 0xA17F, 2}, ADD_JOIN,
       ERR_SECTION_OVERLAP, {{0xA000, 0x100, true}}},
      {"overlap refused mode 0", {{0xA000, 0xA0FF, 1}}, {0x9F00, 0xA000, 2}, ADD_SEPARATE,
       ERR_SECTION_OVERLAP, {{0xA000, 0x100, true}}},
      {"overlap merged", {{0xA000, 0xA0FF, 1}}, {0xA080, 0xA17F, 2}, ADD_MERGE, ERR_NONE,
       {{0xA000, 0x180, true}}},
      {"merge over two", {{0xA000, 0xA0FF, 1}, {0xA200, 0xA2FF, 3}}, {0xA0F0, 0xA20F, 2},
       ADD_MERGE, ERR_NONE, {{0xA000, 0x300, true}}},
      {"merge does not join neighbours", {{0xA000, 0xA0FF, 1}, {0xA200, 0xA2FF, 3}},
       {0xA080, 0xA1FF, 2}, ADD_MERGE, ERR_NONE, {{0xA000, 0x200, true}, {0xA200, 0x100, true}}},
      {"other mode acts as join", {{0xA000, 0xA0FF, 1}}, {0xA100, 0xA1FF, 2}, tagAddMode(7),
       ERR_NONE, {{0xA000, 0x200, true}}},
      {"inserted in order", {{0xC000, 0xC0FF, 0}, {0xA000, 0xA0FF, 0}}, {0xB000, 0xB00F, 0},
       ADD_JOIN, ERR_NONE, {{0xA000, 0x100, false}, {0xB000, 0x10, false}, {0xC000, 0x100, false}}},
      {"wrapping range refused", {{0xA000, 0xA0FF, 0}}, {0xFFFFFFF0, 0x0000000F, 0}, ADD_JOIN,
       ERR_INVALID_SECTION_SIZE, {{0xA000, 0x100, false}}},
      {"top of address space", {}, {0xFFFFFF00, 0xFFFFFFFF, 4}, ADD_JOIN, ERR_NONE,
       {{0xFFFFFF00, 0x100, true}}},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionList list;
    // Set up with ADD_SEPARATE so that the sections stay exactly as the table gives them.
    for (const Add& a : c.before) Apply(list, a, ADD_SEPARATE, ERR_NONE);
    Apply(list, c.add, c.mode, c.result);
    // The list keeps the result of the last add, and a success is kept as ERR_NONE too.
    EXPECT_EQ(c.result, list.GetLastError());
    // For the refused cases this is the starting list, so a failed add must leave no trace.
    EXPECT_EQ(c.after, Ranges(list));
  }
}

TEST(SectionListAdd, JoinedAndMergedBytesKeepTheirAddresses) {
  CSectionList list;
  // The new range covers the last 0x10 bytes of the first section, the whole gap and the first
  // 0x10 bytes of the second. The different seeds show whose bytes win in the overlaps.
  Add a{0xA000, 0xA0FF, 1}, b{0xA200, 0xA2FF, 3}, n{0xA0F0, 0xA20F, 2};
  Apply(list, a, ADD_SEPARATE, ERR_NONE);
  Apply(list, b, ADD_SEPARATE, ERR_NONE);
  Apply(list, n, ADD_MERGE, ERR_NONE);
  // Bytes reads from one section only, so getting all 0x300 bytes proves that the three ranges
  // became one.
  auto all = Bytes(list, 0xA000, 0x300);
  ASSERT_EQ(0x300u, all.size());
  auto da = DataOf(a), db = DataOf(b), dn = DataOf(n);
  // The old sections keep just the parts the new range did not cover: 0xF0 bytes in front, 0x120
  // new ones, then 0xF0 from offset 0x210, together 0x300.
  EXPECT_TRUE(std::equal(da.begin(), da.begin() + 0xF0, all.begin()));
  EXPECT_TRUE(std::equal(dn.begin(), dn.end(), all.begin() + 0xF0));
  EXPECT_TRUE(std::equal(db.begin() + 0x10, db.end(), all.begin() + 0x210));

  // Adjacent join in mode 1 keeps both parts' bytes.
  CSectionList joined;
  Apply(joined, a, ADD_JOIN, ERR_NONE);
  Add c{0xA100, 0xA1FF, 9};
  Apply(joined, c, ADD_JOIN, ERR_NONE);
  auto j = Bytes(joined, 0xA000, 0x200);
  auto dc = DataOf(c);
  EXPECT_TRUE(std::equal(da.begin(), da.end(), j.begin()));
  EXPECT_TRUE(std::equal(dc.begin(), dc.end(), j.begin() + 0x100));
}

TEST(SectionListAdd, BytesNoDataReachedAreErased) {
  // A merge of a range without data over a section with data, and a join of a section with
  // data and one without: the new bytes read as 0xFF.
  CSectionList list;
  Add a{0x100, 0x10F, 5};
  Apply(list, a, ADD_SEPARATE, ERR_NONE);
  // The merge covers 0x108 to 0x117. It brings no data, so it extends the section by 8 bytes but
  // leaves the existing bytes from 0x108 to 0x10F as they are.
  ASSERT_EQ(ERR_NONE, list.AddSection(0x108, 0x10, nullptr, ADD_MERGE));
  // Starts right behind the merged section, which ended at 0x117, and takes it to 0x11F, 0x20
  // bytes in all.
  ASSERT_EQ(ERR_NONE, list.AddSection(0x118, 0x8, nullptr, ADD_JOIN));
  auto bytes = Bytes(list, 0x100, 0x20);
  ASSERT_EQ(0x20u, bytes.size());
  auto da = DataOf(a);
  EXPECT_TRUE(std::equal(da.begin(), da.end(), bytes.begin()));
  for (size_t i = 0x10; i < 0x20; ++i) EXPECT_EQ(0xFF, bytes[i]) << i;

  CSection* s = list.GetSectionByAddr(0x100);
  CSectionList other;
  ASSERT_EQ(ERR_NONE, other.AddSection(0x0, 0x40, nullptr, ADD_JOIN));
  // The section was added without data. TRUE makes GetBuffer create the buffer on demand, filled
  // with 0xFF.
  BYTE* buffer = other.GetSectionByAddr(0)->GetBuffer(0, TRUE);
  ASSERT_NE(nullptr, buffer);
  for (int i = 0; i < 0x40; ++i) EXPECT_EQ(0xFF, buffer[i]);
  EXPECT_NE(nullptr, s);
}

TEST(SectionListAdd, MaximumSectionSizeAndEmptyRanges) {
  CSectionList list;
  list.SetMaxSectionSize(0x100);
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA000, 0x100, nullptr, ADD_JOIN));
  // Touches the first section, but a joined one would have 0x200 bytes, over the maximum of 0x100.
  // ADD_JOIN then keeps the two apart and still succeeds.
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA100, 0x100, nullptr, ADD_JOIN));
  EXPECT_EQ((std::vector<Range>{{0xA000, 0x100, false}, {0xA100, 0x100, false}}), Ranges(list));
  // A single range over the maximum is an error, unlike a join that would exceed it.
  EXPECT_EQ(ERR_INVALID_SECTION_SIZE, list.AddSection(0xB000, 0x101, nullptr, ADD_JOIN));
  EXPECT_EQ(2u, list.GetSectionCount());

  // Size 0: 6 inside a section (modes 0, 1), 0 when it only touches or merges, 2 otherwise;
  // nothing ever changes.
  const struct {
    ULONG start;
    tagAddMode mode;
    tagError result;
  } empty[] = {
      {0xA010, ADD_JOIN, ERR_SECTION_OVERLAP}, {0xA010, ADD_SEPARATE, ERR_SECTION_OVERLAP},
      {0xA010, ADD_MERGE, ERR_NONE},           {0xA200, ADD_JOIN, ERR_NONE},
      {0xA200, ADD_SEPARATE, ERR_INVALID_SECTION_SIZE},
      {0xC000, ADD_JOIN, ERR_INVALID_SECTION_SIZE}, {0x0, ADD_JOIN, ERR_INVALID_SECTION_SIZE},
  };
  // The list is shared by these cases, which works because an empty range adds nothing whether it
  // succeeds or fails.
  for (const auto& e : empty) {
    SCOPED_TRACE(e.start);
    EXPECT_EQ(e.result, list.AddSection(e.start, 0, nullptr, e.mode));
    EXPECT_EQ((std::vector<Range>{{0xA000, 0x100, false}, {0xA100, 0x100, false}}), Ranges(list));
  }
}

TEST(SectionListAdd, UnionBeyondAddressSpaceRefusedAndListKept) {
  CSectionList list;
  // Without the higher maximum the size limit could refuse these halves, and the test is about the
  // address space.
  list.SetMaxSectionSize(0xFFFFFFFFu);
  ASSERT_EQ(ERR_NONE, list.AddSection(0x0, 0x80000000u, nullptr, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x80000000u, 0x80000000u, nullptr, ADD_SEPARATE));
  // The two bytes at 0x7FFFFFFF and 0x80000000 overlap both halves. The union would have
  // 0x100000000 bytes, which a 32-bit size cannot hold, so the merge is refused before either
  // section changes.
  EXPECT_EQ(ERR_INVALID_SECTION_SIZE, list.AddSection(0x7FFFFFFFu, 2, nullptr, ADD_MERGE));
  EXPECT_EQ(2u, list.GetSectionCount());
}

TEST(SectionListData, InsertDataStopsAtGapsAndEnds) {
  CSectionList list;
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA000, 0x100, nullptr, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA100, 0x100, nullptr, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA300, 0x100, nullptr, ADD_SEPARATE));
  auto data = Pattern(0x300, 1);
  ULONG copied = 0;
  // The data goes on from 0xA000 into the touching section at 0xA100 and stops at the gap at
  // 0xA200. This is still ERR_NONE, so a caller that needs all bytes written has to compare the
  // copied count.
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA000, 0x300, data.data(), &copied));
  EXPECT_EQ(0x200u, copied);
  EXPECT_EQ(std::vector<BYTE>(data.begin() + 0x100, data.begin() + 0x200),
            Bytes(list, 0xA100, 0x100));
  // Input was left over, but it does not jump the gap, so the third section gets none of it.
  EXPECT_FALSE(list.GetSectionByAddr(0xA300)->HasData());

  // From the current section the walk goes either way; an address in a gap or outside is 3.
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA3F0, 0x20, data.data(), &copied));
  // Only 0xA3F0 to 0xA3FF lie in the last section, so 0x10 of the 0x20 bytes fit.
  EXPECT_EQ(0x10u, copied);
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA010, 4, data.data(), &copied));
  EXPECT_EQ(4u, copied);
  // One address in the gap, one before the first section and one behind the last.
  for (ULONG address : {0xA200u, 0x9000u, 0xB000u}) {
    EXPECT_EQ(ERR_ADDRESS_NOT_IN_SECTION, list.InsertData(address, 4, data.data(), &copied));
    EXPECT_EQ(ERR_ADDRESS_NOT_IN_SECTION, list.GetLastError());
  }
  CSectionList empty;
  // The copied count is optional: a null pointer is accepted.
  EXPECT_EQ(ERR_ADDRESS_NOT_IN_SECTION, empty.InsertData(0, 1, data.data(), nullptr));
}

// Records go in one after another in the current section: up to its last byte they stay there,
// one byte more goes on into the adjacent section, and the copied counts tell so.
TEST(SectionListData, InsertDataFromTheCurrentSection) {
  CSectionList list;
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA000, 0x100, nullptr, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0xA100, 0x100, nullptr, ADD_SEPARATE));
  auto data = Pattern(0x40, 9);
  ULONG copied = 0;
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA000, 0x20, data.data(), &copied));
  EXPECT_EQ(0x20u, copied);
  EXPECT_EQ(0xA000u, list.GetCurrentSection()->GetStartAddr());
  // 0xA0E0 plus 0x20 bytes ends at 0xA0FF, the last byte of the section, so nothing may reach the
  // next one.
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA0E0, 0x20, data.data(), &copied));
  EXPECT_EQ(0x20u, copied);
  // Checks that an exact fit does not even create a buffer in the next section.
  EXPECT_FALSE(list.GetSectionByAddr(0xA100)->HasData());
  // One byte further on, 0x1F bytes fit up to 0xA0FF and the last one goes to 0xA100. The count
  // covers both parts.
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA0E1, 0x20, data.data() + 0x20, &copied));
  EXPECT_EQ(0x20u, copied);
  // The position follows the data into the section that took the last byte.
  EXPECT_EQ(0xA100u, list.GetCurrentSection()->GetStartAddr());
  EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 0x20), Bytes(list, 0xA000, 0x20));
  EXPECT_EQ(std::vector<BYTE>(data.begin() + 0x20, data.begin() + 0x3F), Bytes(list, 0xA0E1, 0x1F));
  EXPECT_EQ(std::vector<BYTE>(1, data[0x3F]), Bytes(list, 0xA100, 1));
  // A single byte was enough to give this section a buffer; the 0xFF bytes behind it hold the
  // empty value.
  EXPECT_EQ(std::vector<BYTE>(0xFF, kEmptyByte), Bytes(list, 0xA101, 0xFF));
  // Back in the first section from the second.
  EXPECT_EQ(ERR_NONE, list.InsertData(0xA0E0, 1, data.data() + 0x3F, &copied));
  EXPECT_EQ(1u, copied);
  // Overwrites the byte that the exact-fit record had put here, so the position can also go back
  // to an earlier section.
  EXPECT_EQ(std::vector<BYTE>(1, data[0x3F]), Bytes(list, 0xA0E0, 1));
}

TEST(SectionListData, SectionAccessors) {
  CSectionList list;
  auto data = Pattern(16, 3);
  ASSERT_EQ(ERR_NONE, list.AddSection(0x1000, 16, data.data(), ADD_JOIN));
  CSection* s = list.GetSectionByAddr(0x100F);
  ASSERT_NE(nullptr, s);
  // The end address is inclusive: 0x1000 + 16 - 1.
  EXPECT_EQ(0x100Fu, s->GetEndAddr());
  // The sign tells where the address lies: -1 before the section, 0 inside it, 1 behind it.
  EXPECT_EQ(-1, s->CompareAddr(0xFFF));
  EXPECT_EQ(0, s->CompareAddr(0x1008));
  EXPECT_EQ(1, s->CompareAddr(0x1010));
  // The checksum is the plain sum of the bytes. The pattern 3, 10, up to 108 adds up to 888, more
  // than one byte could hold.
  ULONG sum = 0;
  for (BYTE b : data) sum += b;
  EXPECT_EQ(sum, s->CalcCheckSum());

  BYTE out[32];
  ULONG copied = 0;
  // Offset 16 and address 0x1010 name the same place, one past the last byte, but each form has
  // its own error code.
  EXPECT_EQ(ERR_OFFSET_NOT_IN_SECTION, s->GetDataByOffset(16, 1, out, &copied));
  EXPECT_EQ(ERR_ADDRESS_NOT_IN_SECTION, s->GetDataByAddr(0x1010, 1, out, &copied));
  // Asks for 32 bytes where only 0x100C to 0x100F remain. The read is cut to 4 and succeeds, and
  // out[3] then holds the last byte of the section.
  EXPECT_EQ(ERR_NONE, s->GetDataByAddr(0x100C, 32, out, &copied));
  EXPECT_EQ(4u, copied);
  EXPECT_EQ(nullptr, s->GetBuffer(16, TRUE));

  // Copied before the next line changes the original. The copy still has the old first byte
  // afterwards, so it owns its data and shares no buffer.
  CSection copy(*s);
  s->InsertDataByOffset(0, 1, out + 3, nullptr);
  EXPECT_EQ(data[0], *copy.GetBuffer(0, FALSE));
  // Assignment takes the changed bytes over; the first byte is now the old last one, written
  // through out + 3.
  copy = *s;
  EXPECT_EQ(data[15], *copy.GetBuffer(0, FALSE));

  CSectionList bare;
  ASSERT_EQ(ERR_NONE, bare.AddSection(0x10, 4, nullptr, ADD_JOIN));
  // A valid offset without data has an error of its own, while the checksum of such a section is
  // simply 0.
  EXPECT_EQ(ERR_SECTION_HAS_NO_DATA, bare.GetFirstSection(0)->GetDataByOffset(0, 1, out, nullptr));
  EXPECT_EQ(0u, bare.GetFirstSection(0)->CalcCheckSum());
}

TEST(SectionListIteration, SelectionAndPosition) {
  CSectionList list;
  for (ULONG a : {0x1000u, 0x2000u, 0x3000u}) ASSERT_EQ(ERR_NONE, list.AddSection(a, 4, nullptr, ADD_SEPARATE));
  list.GetSectionByIndex(1)->SetSelection(TRUE);
  // With TRUE the count leaves out the selected section and gives 2, whereas GetSelection counts
  // the selected ones and gives 1. The walks and RemoveSections use TRUE the other way round, for
  // the selected sections only.
  EXPECT_EQ(2u, list.GetSectionCount(TRUE));
  EXPECT_EQ(3u, list.GetSectionCount(FALSE));
  EXPECT_EQ(1u, list.GetSelection());

  std::vector<ULONG> visited;
  for (auto* s = list.GetFirstSection(TRUE); s; s = list.GetNextSection(TRUE))
    visited.push_back(s->GetStartAddr());
  EXPECT_EQ(std::vector<ULONG>{0x2000}, visited);
  EXPECT_EQ(nullptr, list.GetCurrentSection());  // the walk ended at the end
  EXPECT_EQ(0x2000u, list.GetLastSection(TRUE)->GetStartAddr());
  // No selected section lies before 0x2000. A backward walk that finds nothing leaves the position
  // on the first section, whereas a forward walk that ends leaves none.
  EXPECT_EQ(nullptr, list.GetPrevSection(TRUE));
  EXPECT_EQ(0x1000u, list.GetCurrentSection()->GetStartAddr());
  EXPECT_EQ(0x3000u, list.GetLastSection(FALSE)->GetStartAddr());
  EXPECT_EQ(0x2000u, list.GetPrevSection(FALSE)->GetStartAddr());
  EXPECT_EQ(0x1000u, list.GetFirstSection(FALSE)->GetStartAddr());
  EXPECT_EQ(nullptr, list.GetPrevSection(FALSE));
  EXPECT_EQ(0x1000u, list.GetCurrentSection()->GetStartAddr());
  // An index past the end also clears the position, so code that still needs the current section
  // has to fetch it again.
  EXPECT_EQ(nullptr, list.GetSectionByIndex(3));
  EXPECT_EQ(nullptr, list.GetCurrentSection());

  // Now 0x1000 and 0x3000 are selected, so removing the selected ones leaves just 0x2000.
  list.InvertSelection();
  EXPECT_EQ(2u, list.GetSelection());
  list.RemoveSections(TRUE);
  EXPECT_EQ((std::vector<Range>{{0x2000, 4, false}}), Ranges(list));
  list.SetSelection(TRUE);
  EXPECT_EQ(1u, list.GetSelection());

  for (ULONG a : {0x1000u, 0x3000u}) ASSERT_EQ(ERR_NONE, list.AddSection(a, 4, nullptr, ADD_SEPARATE));
  // Index 1 is 0x2000 again, as the list sorts by address and not by the order of adding. The
  // position moves on to the section that followed the removed one.
  list.RemoveSectionByIndex(1);
  EXPECT_EQ(0x3000u, list.GetCurrentSection()->GetStartAddr());
  // An index past the end removes nothing.
  list.RemoveSectionByIndex(5);
  EXPECT_EQ(2u, list.GetSectionCount());
  list.GetLastSection(FALSE);
  // Nothing follows the last section, so the position is empty afterwards and the second call has
  // nothing to remove.
  list.RemoveCurrentSection();
  EXPECT_EQ(nullptr, list.GetCurrentSection());
  list.RemoveCurrentSection();
  EXPECT_EQ((std::vector<Range>{{0x1000, 4, false}}), Ranges(list));
  list.RemoveSections(FALSE);
  EXPECT_EQ(0u, list.GetSectionCount());
  // On an empty list each of the walk calls gives null.
  EXPECT_EQ(nullptr, list.GetFirstSection(FALSE));
  EXPECT_EQ(nullptr, list.GetNextSection(FALSE));
  EXPECT_EQ(nullptr, list.GetPrevSection(FALSE));
}

TEST(SectionListAddress, OffsetsAndStartAddress) {
  // useSigned picks the overload: soffset goes to the signed one, offset and subtract to the
  // other.
  struct Case {
    std::vector<ULONG> starts;
    bool useSigned;
    LONG soffset;
    ULONG offset;
    BOOL subtract;
    BOOL result;
    std::vector<ULONG> after;
  };
  // FALSE means that not every section moved, and the starts show which did. In the third case
  // 0xA000 moves to 0x2A000, while 0xFFFF8000 + 0x20000 would pass the top address and stays. In
  // the last case 0xFFFF0000 would become 0xFFFF8000, and its 0x800 bytes would reach over
  // 0xFFFF8400, which cannot move itself.
  const Case cases[] = {
      {{0xA000, 0xC000}, true, -0xB000, 0, 0, FALSE, {0xA000, 0xC000}},
      {{0xC000, 0xD000}, true, -0xB000, 0, 0, TRUE, {0x1000, 0x2000}},
      {{0xA000, 0xFFFF8000}, false, 0, 0x20000, FALSE, FALSE, {0x2A000, 0xFFFF8000}},
      {{0xA000, 0xC000}, false, 0, 0xA000, TRUE, TRUE, {0x0, 0x2000}},
      // Moving the first section would put it over the one that cannot move: nothing moves.
      {{0xFFFF0000, 0xFFFF8400}, false, 0, 0x8000, FALSE, FALSE, {0xFFFF0000, 0xFFFF8400}},
  };
  for (const Case& c : cases) {
    CSectionList list;
    for (ULONG s : c.starts) ASSERT_EQ(ERR_NONE, list.AddSection(s, 0x800, nullptr, ADD_SEPARATE));
    BOOL r = c.useSigned ? list.AddAddressOffset(c.soffset) : list.AddAddressOffset(c.offset, c.subtract);
    EXPECT_EQ(c.result, r);
    // Compares all starts and not only the result, since a FALSE can go with some sections moved
    // or with none.
    std::vector<ULONG> after;
    for (auto* s = list.GetFirstSection(0); s; s = list.GetNextSection(0)) after.push_back(s->GetStartAddr());
    EXPECT_EQ(c.after, after);
  }

  CSectionList list;
  EXPECT_EQ(kNoStartAddr, list.GetStartAddr());
  // The address is kept although the list is empty, but it is not given out until a section
  // exists: the same value comes back after the two adds.
  list.SetStartAddr(0x1234);
  EXPECT_EQ(kNoStartAddr, list.GetStartAddr());
  ASSERT_EQ(ERR_NONE, list.AddSection(0x800, 4, nullptr, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x400, 4, nullptr, ADD_SEPARATE));
  EXPECT_EQ(0x1234u, list.GetStartAddr());
  list.ClrStartAddr();
  // Without a set address the start of the lowest section is used, 0x400, although it was added
  // last.
  EXPECT_EQ(0x400u, list.GetStartAddr());
  EXPECT_EQ(0x400u, list.GetCurrentSection()->GetStartAddr());
}

TEST(SectionListErrors, MessageTexts) {
  char buffer[64];
  // Returns 1 when the text was written and 0 when there is none or it does not fit.
  EXPECT_EQ(1, GetErrorMessage(buffer, sizeof buffer, ERR_INVALID_CHECKSUM, 12));
  EXPECT_STREQ("invalid checksum in line 12", buffer);
  EXPECT_EQ(0, GetErrorMessage(buffer, sizeof buffer, ERR_NONE, 0));
  // Codes outside the known range, above it or negative, give 0 like ERR_NONE.
  EXPECT_EQ(0, GetErrorMessage(buffer, sizeof buffer, tagError(27), 0));
  EXPECT_EQ(0, GetErrorMessage(buffer, sizeof buffer, tagError(-1), 0));
  // The text has 13 characters, so 13 bytes leave no room for the NUL and 14 are just enough.
  EXPECT_EQ(0, GetErrorMessage(buffer, 13, ERR_OUT_OF_MEMORY, 0));  // "out of memory" + NUL
  EXPECT_EQ(1, GetErrorMessage(buffer, 14, ERR_OUT_OF_MEMORY, 0));
  std::string text;
  // This number is larger than a signed 32-bit value can be, so it has to be printed as unsigned.
  EXPECT_EQ(1, GetErrorMessage(text, ERR_UNKNOWN_RECORD_TYPE, 4000000000u));
  EXPECT_EQ("unknown record type found in line 4000000000", text);
  EXPECT_EQ(1, GetErrorMessage(text, ERR_NOT_IMPLEMENTED, 0));
  EXPECT_EQ("function not implemented", text);
}

namespace {
// A list that makes its own kind of sections, as subclasses do.
struct TaggedList : CSectionList {
  int made = 0, deleted = 0;
  // Has to run in this destructor: by the time the base destructor runs, virtual calls no longer
  // reach DeleteSection of this class, and its sections would bypass the hook.
  ~TaggedList() override { CleanupSectionList(); }
  CSection* NewSection(ULONG start, ULONG size, const BYTE* data) override {
    CSection* s = CSectionList::NewSection(start, size, data);
    if (s) {
      // The mark lets the test recognise a section that came through this hook.
      s->SetAddData(0xC0DE);
      ++made;
    }
    return s;
  }
  void DeleteSection(CSection* s) override {
    // A null pointer is passed on but not counted, so deleted counts real sections only.
    if (s) ++deleted;
    CSectionList::DeleteSection(s);
  }
};
}  // namespace

TEST(SectionListSubclass, SectionsComeAndGoThroughTheHooks) {
  int deleted = 0;
  {
    TaggedList list;
    ASSERT_EQ(ERR_NONE, list.AddSection(0x10, 4, nullptr, ADD_SEPARATE));
    ASSERT_EQ(ERR_NONE, list.AddSection(0x20, 4, nullptr, ADD_SEPARATE));
    // 0x14 to 0x1F fills the gap between 0x10 to 0x13 and 0x20 to 0x23 exactly, so it touches
    // both.
    ASSERT_EQ(ERR_NONE, list.AddSection(0x14, 12, nullptr, ADD_JOIN));  // joins all three
    EXPECT_EQ(1u, list.GetSectionCount());
    EXPECT_EQ(0xC0DEu, list.GetFirstSection(0)->GetAddData());
    // The join makes no third section: the first one grows and keeps its mark, and the one at 0x20
    // is absorbed and deleted through the hook.
    EXPECT_EQ(2, list.made);
    EXPECT_EQ(1, list.deleted);
    deleted = list.deleted;
  }
  EXPECT_EQ(1, deleted);
}
