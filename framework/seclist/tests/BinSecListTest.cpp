/*
 * Tests the binary section list format in both directions, through streams and through a temporary
 * file. Put32, Header and Stream build the byte images by hand, so the expected layout does not
 * depend on the writer under test. ReadBin feeds such an image to a reader, and Ranges then shows
 * what reached the list, also after an error. The file test writes with CBinSecListWriter and
 * reads the result back in different add modes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Pattern;
using seclist_test::Range;
using seclist_test::Ranges;

namespace {

// Appends v low byte first: 0x100 becomes 00 01 00 00. The cast keeps the low eight bits of the
// shifted value.
void Put32(std::string& out, ULONG v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// Gives the 16 bytes that stand before a section's data. The sum is the plain total of the data
// bytes, 1+2+3+4 = 10 in the example; it is passed in so that a case can give a wrong one.
std::string Header(ULONG start, ULONG size, ULONG flag, ULONG sum) {
  std::string h;
  for (ULONG v : {start, size, flag, sum}) Put32(h, v);
  return h;
}

std::string Stream(ULONG count) {
  // The length 16 takes in the zero byte after the 15 characters, so the count starts at offset 16
  // and the first header at 20.
  std::string s("SectionList 1.0", 16);
  Put32(s, count);
  return s;
}

// The example list: [0x100, 01 02 03 04] and [0x200, 2 bytes without data].
std::string Example() {
  return Stream(2) + Header(0x100, 4, 1, 10) + std::string("\1\2\3\4", 4) + Header(0x200, 2, 0, 0);
}

tagError ReadBin(CSectionList& list, const std::string& bytes, int readData, tagAddMode mode = ADD_JOIN) {
  std::istringstream in(bytes);
  CBinSecListReader reader;
  return reader.ReadStream(list, in, readData, mode);
}

}  // namespace

TEST(BinSecList, WritesTheExampleLayout) {
  CSectionList list;
  std::vector<BYTE> four{1, 2, 3, 4};
  // Added high address first, while the expected bytes begin with 0x100: the output is in address
  // order.
  ASSERT_EQ(ERR_NONE, list.AddSection(0x200, 2, nullptr, ADD_JOIN));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x100, 4, four.data(), ADD_JOIN));
  std::ostringstream out;
  CBinSecListWriter writer;
  ASSERT_EQ(ERR_NONE, writer.WriteStream(list, out));
  // 20 bytes of signature and count, a 16-byte header with 4 data bytes, and a 16-byte header
  // without data.
  EXPECT_EQ(56u, out.str().size());
  EXPECT_EQ(Example(), out.str());
}

TEST(BinSecList, ReadsAndRefuses) {
  struct Case {
    const char* name;
    std::string bytes;
    int readData;
    tagAddMode mode;
    tagError error;
    std::vector<Range> ranges;
  };
  const std::string adjacent = Stream(2) + Header(0x100, 4, 1, 10) + std::string("\1\2\3\4", 4) +
                               Header(0x104, 2, 1, 0x30) + std::string("\x10\x20", 2);
  std::string badSignature = Example();
  // Index 14 is the last digit, which turns 1.0 into 1.1.
  badSignature[14] = '1';
  // The ranges tell what stays in the list after an error: sections finished earlier remain, and
  // one with a wrong checksum stays too, with its data. A cut at 38 leaves 2 of 4 data bytes, as
  // the data begins at 20 + 16 = 36; this fails even when the data is only skipped.
  const Case cases[] = {
      {"layout only", Example(), 0, ADD_JOIN, ERR_NONE, {{0x100, 4, false}, {0x200, 2, false}}},
      {"data missing", Example(), 1, ADD_JOIN, ERR_INVALID_DATA_IN_STREAM, {{0x100, 4, true}}},
      {"count 257", Stream(257), 0, ADD_JOIN, ERR_TOO_MANY_SECTIONS, {}},
      {"count 0", Stream(0), 1, ADD_JOIN, ERR_NONE, {}},
      {"signature 1.1", badSignature, 0, ADD_JOIN, ERR_INVALID_FILE_TYPE, {}},
      {"short signature", std::string("SectionList", 11), 0, ADD_JOIN, ERR_READ_STREAM, {}},
      {"short count", Stream(1).substr(0, 18), 0, ADD_JOIN, ERR_READ_STREAM, {}},
      {"short header", Stream(1) + Header(0, 4, 1, 0).substr(0, 10), 0, ADD_JOIN, ERR_READ_STREAM, {}},
      {"bad checksum", Stream(1) + Header(0x100, 4, 1, 11) + std::string("\1\2\3\4", 4), 1, ADD_JOIN,
       ERR_INVALID_DATA_IN_STREAM, {{0x100, 4, true}}},
      {"cut in data", Example().substr(0, 38), 1, ADD_JOIN, ERR_READ_STREAM, {}},
      {"cut in skipped data", Example().substr(0, 38), 0, ADD_JOIN, ERR_READ_STREAM, {}},
      {"adjacent joined", adjacent, 1, ADD_JOIN, ERR_NONE, {{0x100, 6, true}}},
      {"adjacent separate", adjacent, 1, ADD_SEPARATE, ERR_NONE, {{0x100, 4, true}, {0x104, 2, true}}},
      {"huge size announced", Stream(1) + Header(0x0, 0x7FFFFFF0, 1, 0) + "abc", 1, ADD_JOIN,
       ERR_READ_STREAM, {}},
      {"huge size joined to data", Stream(2) + Header(0x100, 4, 1, 10) + std::string("\1\2\3\4", 4) +
       Header(0x104, 0x7FFFFFF0, 1, 0) + "abc", 1, ADD_JOIN, ERR_READ_STREAM, {{0x100, 4, true}}},
      {"wrapping range", Stream(1) + Header(0xFFFFFFF0, 0x20, 0, 0), 0, ADD_JOIN,
       ERR_INVALID_SECTION_SIZE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionList list;
    EXPECT_EQ(c.error, ReadBin(list, c.bytes, c.readData, c.mode));
    EXPECT_EQ(c.ranges, Ranges(list));
  }
  CSectionList list;
  ASSERT_EQ(ERR_NONE, ReadBin(list, adjacent, 1));
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4, 0x10, 0x20}), Bytes(list, 0x100, 6));
}

TEST(BinSecList, RoundTripThroughFile) {
  CSectionList list;
  auto a = Pattern(1000, 1), b = Pattern(300, 2);
  ASSERT_EQ(ERR_NONE, list.AddSection(0x1000, 1000, a.data(), ADD_SEPARATE));
  // Starts where the first section ends, so joining and merging make one section of the two. With
  // the one at 0x9000 that gives 2 sections, against 3 when they are kept separate.
  ASSERT_EQ(ERR_NONE, list.AddSection(0x1000 + 1000, 300, b.data(), ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x9000, 16, nullptr, ADD_SEPARATE));
  char path[] = "/tmp/krvbinXXXXXX";
  // mkstemp creates and opens the file. Only its name is needed, so the descriptor is closed at
  // once.
  close(mkstemp(path));
  CBinSecListWriter writer;
  ASSERT_EQ(ERR_NONE, writer.WriteFile(list, path));
  CBinSecListReader reader;
  for (tagAddMode mode : {ADD_SEPARATE, ADD_JOIN, ADD_MERGE}) {
    CSectionList back;
    EXPECT_EQ(ERR_NONE, reader.ReadFile(back, path, 0, mode));
    EXPECT_EQ(mode == ADD_SEPARATE ? 3u : 2u, back.GetSectionCount());
  }
  // With data the last section has none: 14, after the two with data were read.
  CSectionList back;
  EXPECT_EQ(ERR_INVALID_DATA_IN_STREAM, reader.ReadFile(back, path, 1, ADD_JOIN));
  EXPECT_EQ(a, Bytes(back, 0x1000, 1000));
  EXPECT_EQ(b, Bytes(back, 0x1000 + 1000, 300));
  std::remove(path);
  EXPECT_EQ(ERR_FILE_NOT_FOUND, reader.ReadFile(back, path, 1, ADD_JOIN));

  CSectionList many;
  // One byte at every second address leaves gaps, so ADD_JOIN has nothing to join and the list
  // really holds 257 sections.
  for (ULONG i = 0; i < 257; ++i) ASSERT_EQ(ERR_NONE, many.AddSection(i * 2, 1, nullptr, ADD_JOIN));
  std::ostringstream out;
  EXPECT_EQ(ERR_TOO_MANY_SECTIONS, writer.WriteStream(many, out));
  EXPECT_TRUE(out.str().empty());
}
