/*
 * Tests reading and writing of Motorola S-records. Srec builds records with a valid count and
 * checksum, and literals supply the damaged ones. ReadSre passes a text to CMotorolaSreReader; the
 * tests then compare the error, the line reached, the ranges and the start address. The writer is
 * checked against exact text once and otherwise by reading its output back.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Pattern;
using seclist_test::Range;
using seclist_test::Ranges;
using seclist_test::ReadResult;

namespace {

// One S-record of the given type with its checksum.
std::string Srec(int type, ULONG address, const std::vector<BYTE>& data) {
  // Address length in bytes by record type; the type is the index and must be 0 to 9.
  static const int addressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  int ab = addressBytes[type];
  // The count covers address, data and the checksum byte. It has to fit two hex digits, so a type
  // 3 record takes at most 255 - 4 - 1 = 250 data bytes.
  unsigned count = ab + data.size() + 1;
  char text[16];
  std::snprintf(text, sizeof text, "S%d%02X", type, count);
  std::string line = text;
  unsigned sum = count;
  // The address goes out high byte first, and its bytes count towards the checksum.
  for (int i = ab - 1; i >= 0; --i) {
    BYTE b = static_cast<BYTE>(address >> (8 * i));
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  for (BYTE b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  // The checksum is the complement of the low byte of the sum. For S1 with 01 02 03 04 at 0x10 the
  // sum is 7 + 0x10 + 10 = 0x21, which gives DE.
  std::snprintf(text, sizeof text, "%02X", (~sum) & 0xFF);
  return line + text + "\n";
}

seclist_test::ReadResult ReadSre(CSectionList& list, const std::string& text, int readData = 1,
                              tagAddMode mode = ADD_JOIN, int lenient = 0) {
  return seclist_test::ReadText<CMotorolaSreReader>(list, text, readData, mode, lenient);
}

}  // namespace

TEST(MotorolaSreRead, ExampleTexts) {
  struct Case {
    const char* name;
    std::string text;
    int lenient;
    tagError error;
    ULONG line;
    std::vector<Range> ranges;
    ULONG start;
  };
  const std::vector<Range> four = {{0x10, 4, true}};
  // A text without a termination record reads without error, and the start address is then that of
  // the lowest section. A termination record sets it even to 0, and data after that record is
  // still read. The S1 record with count 2 fails because two address bytes and the checksum
  // already need 3. An S4 record stops the read and leaves the earlier section without data. Where
  // the list stays empty, the start address is kNoStartAddr.
  const Case cases[] = {
      {"S1", "S107001001020304DE\n", 0, ERR_NONE, 2, four, 0x10},
      {"S2", "S20800001001020304DD\n", 0, ERR_NONE, 2, four, 0x10},
      {"S3", "S3090000001001020304DC\n", 0, ERR_NONE, 2, four, 0x10},
      {"S3 crlf without final line end", "S3090000001001020304DC\r\nS70500000000FA", 0, ERR_NONE, 2, four, 0},
      {"bad checksum", "S107001001020304DF\n", 0, ERR_INVALID_CHECKSUM, 1, {}, kNoStartAddr},
      {"bad checksum lenient", "S107001001020304DF\n", 1, ERR_NONE, 2, four, 0x10},
      {"header and count skipped", "S00600004844521B\nS107001001020304DE\nS5030001FB\n", 0,
       ERR_NONE, 4, four, 0x10},
      {"termination then data", "S9030100FB\nS107001001020304DE\n", 0, ERR_NONE, 3, four, 0x100},
      {"only a header", "S00600004844521B\n", 0, ERR_INVALID_FILE_TYPE, 2, {}, kNoStartAddr},
      {"S4 unsupported", "S107001001020304DE\nS4030000FC\n", 0, ERR_UNKNOWN_RECORD_TYPE, 2,
       {{0x10, 4, false}}, 0x10},
      {"count below address length", "S1020000FD\n", 0, ERR_INVALID_RECORD, 1, {}, kNoStartAddr},
      {"fewer pairs than count", "S107001001020304\n", 0, ERR_INVALID_RECORD, 1, {}, kNoStartAddr},
      {"type not a digit", "SX07001001020304DE\n", 0, ERR_INVALID_RECORD, 1, {}, kNoStartAddr},
      {"too short", "S1\n", 0, ERR_INVALID_RECORD, 1, {}, kNoStartAddr},
      {"comments skipped", "; made by hand\n\nS107001001020304DE\n", 0, ERR_NONE, 4, four, 0x10},
      {"data record without data", "S1030010EC\nS107001001020304DE\n", 0, ERR_NONE, 3, four, 0x10},
      {"range past 4 GB", Srec(3, 0xFFFFFFF8, Pattern(16, 1)), 0, ERR_INVALID_RECORD, 1, {}, kNoStartAddr},
      {"top of address space", Srec(3, 0xFFFFFFF0, Pattern(16, 1)), 0, ERR_NONE, 2,
       {{0xFFFFFFF0, 16, true}}, 0xFFFFFFF0},
      {"S8 start", Srec(8, 0x123456, {}) + "S107001001020304DE\n", 0, ERR_NONE, 3, four, 0x123456},
      {"S7 start", Srec(7, 0x12345678, {}) + "S107001001020304DE\n", 0, ERR_NONE, 3, four, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionList list;
    ReadResult r = ReadSre(list, c.text, 1, ADD_JOIN, c.lenient);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(c.line, r.line);
    EXPECT_EQ(c.ranges, Ranges(list));
    EXPECT_EQ(c.start, list.GetStartAddr());
  }
  CSectionList list;
  ASSERT_EQ(ERR_NONE, ReadSre(list, "S107001001020304DE\n").error);
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4}), Bytes(list, 0x10, 4));
}

TEST(MotorolaSreRead, StartAddressIsKeptWithoutTermination) {
  CSectionList list;
  // A value set before the read wins over the lowest section address, 0x10, as long as the text
  // has no termination record.
  list.SetStartAddr(0x4242);
  ASSERT_EQ(ERR_NONE, ReadSre(list, "S107001001020304DE\n").error);
  EXPECT_EQ(0x4242u, list.GetStartAddr());
}

TEST(MotorolaSreRead, LongLinesAndAddModes) {
  // The longest records the writer makes (250 data bytes) read back.
  auto data = Pattern(250, 3);
  // The second record starts at 0x10FA, right behind the first, so the two join to 500 bytes.
  std::string text = Srec(3, 0x1000, data) + Srec(3, 0x1000 + 250, data);
  CSectionList list;
  ASSERT_EQ(ERR_NONE, ReadSre(list, text).error);
  EXPECT_EQ((std::vector<Range>{{0x1000, 500, true}}), Ranges(list));
  CSectionList separate;
  ASSERT_EQ(ERR_NONE, ReadSre(separate, text, 1, ADD_SEPARATE).error);
  EXPECT_EQ(2u, separate.GetSectionCount());
  CSectionList overlap;
  // The extra byte at 0x1010 lies inside the first record's range.
  EXPECT_EQ(ERR_SECTION_OVERLAP, ReadSre(overlap, text + Srec(1, 0x1010, {1})).error);

  // An over-long comment line ends the read with an error instead of dropping what follows.
  CSectionList cut;
  EXPECT_EQ(ERR_INVALID_STREAM,
            ReadSre(cut, "S107001001020304DE\n" + std::string(800, '#') + "\nS107002001020304CE\n").error);
}

TEST(MotorolaSreWrite, RecordsAndTermination) {
  CSectionList list;
  std::vector<BYTE> four{1, 2, 3, 4};
  ASSERT_EQ(ERR_NONE, list.AddSection(0x10, 4, four.data(), ADD_JOIN));
  list.SetStartAddr(0x10);
  CMotorolaSreWriter writer;
  std::ostringstream out;
  ASSERT_EQ(ERR_NONE, writer.WriteStream(list, out));
  // S3 records are used even for an address that would fit S1. The termination record holds
  // address 0 and not the list's start address 0x10.
  EXPECT_EQ("S3090000001001020304DC\nS70500000000FA\n", out.str());

  CSectionList big;
  auto data = Pattern(1000, 5);
  ASSERT_EQ(ERR_NONE, big.AddSection(0xFFFF0000, 1000, data.data(), ADD_JOIN));
  // 1000 bytes make 1000 records of 1, four of 250, or 142 of 7 with 6 bytes left over for a short
  // last one.
  for (ULONG bpr : {1u, 7u, 250u}) {
    std::ostringstream o;
    ASSERT_EQ(ERR_NONE, writer.WriteStream(big, bpr, o));
    CSectionList back;
    ASSERT_EQ(ERR_NONE, ReadSre(back, o.str()).error);
    EXPECT_EQ(data, Bytes(back, 0xFFFF0000, 1000));
  }
  // 251 data bytes would need a count of 256, more than its one byte holds. A refused call writes
  // nothing.
  for (ULONG bad : {0u, 251u}) {
    std::ostringstream o;
    EXPECT_EQ(ERR_INVALID_BUFFER_SIZE, writer.WriteStream(big, bad, o));
    EXPECT_TRUE(o.str().empty());
  }
}
