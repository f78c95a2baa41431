/*
 * Tests reading and writing of Intel hex text, from single records up to whole files. Rec builds
 * records with a valid checksum, while damaged ones are spelled out as literals. Read passes a
 * text to CIntelHexReader and returns the error together with the line reached, and Ranges and
 * Bytes then show what the list holds. The writer tests compare exact text where the record layout
 * matters and otherwise read the output back. File tests also cover reading in two steps, first
 * the layout and then the data.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Pattern;
using seclist_test::Range;
using seclist_test::Ranges;
using seclist_test::ReadResult;

namespace {

// One Intel hex record with its checksum.
std::string Rec(int type, ULONG address, const std::vector<BYTE>& data) {
  char text[16];
  std::string line = ":";
  // The bits of address above 16 do not disturb the checksum: after the shift they lie above the
  // low byte, which is all that is kept at the end.
  unsigned sum = data.size() + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(text, sizeof text, "%02X%04X%02X", unsigned(data.size()), address & 0xFFFF, type);
  line += text;
  for (BYTE b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  // The checksum brings the sum of all bytes to zero modulo 256. For 4 bytes 01 02 03 04 at 0x10
  // the sum is 4 + 0x10 + 10 = 0x1E, and its negative gives E2.
  std::snprintf(text, sizeof text, "%02X", (-sum) & 0xFF);
  return line + text + "\n";
}

seclist_test::ReadResult Read(CSectionList& list, const std::string& text, int readData = 1,
                              tagAddMode mode = ADD_JOIN, int lenient = 0) {
  return seclist_test::ReadText<CIntelHexReader>(list, text, readData, mode, lenient);
}

// Exposes the record reader for the line-length cases.
struct LineReader : CIntelHexReader {
  using CIntelHexReader::NextLine;
};

// Owns a file in /tmp: the constructor creates it empty to reserve the name, and the destructor
// removes it, also when an ASSERT leaves the test early.
struct TempFile {
  std::string path;
  TempFile() {
    char tmpl[] = "/tmp/krvhexXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path = tmpl;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string Content() const {
    // Binary mode hands over the bytes as stored, so the CR LF line ends can be checked.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST(IntelHexRead, ExampleTexts) {
  struct Case {
    const char* name;
    std::string text;
    int lenient;
    tagError error;
    ULONG line;
    std::vector<Range> ranges;
  };
  const std::string data = ":0400100001020304E2\n";
  // The line is the one being read when the reader stopped. Without an end record that is the
  // attempt after the last line end, so three comment lines give 4 and an empty text gives 1. An
  // error can leave sections behind without data although data was asked for, as in the unknown
  // type case. Lenient reading accepts a wrong checksum or a missing end record, but not a text
  // without any record. Both base cases give 0x10010: 0x0001 << 16 or 0x1000 << 4, plus 0x10.
  const Case cases[] = {
      {"data and end", data + ":00000001FF\n", 0, ERR_NONE, 2, {{0x10, 4, true}}},
      {"crlf line ends", ":0400100001020304E2\r\n:00000001FF\r\n", 0, ERR_NONE, 2, {{0x10, 4, true}}},
      {"lower case digits", ":0400100001020304e2\n:00000001ff", 0, ERR_NONE, 2, {{0x10, 4, true}}},
      {"bad checksum", ":0400100001020304E3\n:00000001FF\n", 0, ERR_INVALID_CHECKSUM, 1, {}},
      {"bad checksum lenient", ":0400100001020304E3\n:00000001FF\n", 1, ERR_NONE, 2, {{0x10, 4, true}}},
      {"no end record", data, 0, ERR_NO_END_RECORD, 2, {{0x10, 4, false}}},
      {"no end record lenient", data, 1, ERR_NONE, 2, {{0x10, 4, true}}},
      {"comments only", "hello\n\n; nothing\n", 0, ERR_INVALID_FILE_TYPE, 4, {}},
      {"empty text lenient", "", 1, ERR_INVALID_FILE_TYPE, 1, {}},
      {"linear base", ":020000040001F9\n" + data + ":00000001FF\n", 0, ERR_NONE, 3, {{0x10010, 4, true}}},
      {"segment base", ":020000021000EC\n" + data + ":00000001FF\n", 0, ERR_NONE, 3, {{0x10010, 4, true}}},
      {"unknown type", data + Rec(6, 0, {1, 2}) + ":00000001FF\n", 0, ERR_UNKNOWN_RECORD_TYPE, 2, {{0x10, 4, false}}},
      {"short record", ":0400100001020304\n", 0, ERR_INVALID_RECORD, 1, {}},
      {"short header", ":040010\n", 0, ERR_INVALID_RECORD, 1, {}},
      {"short linear base record", Rec(4, 0, {1}) + data, 0, ERR_INVALID_RECORD, 1, {}},
      {"short segment base record", Rec(2, 0, {1}) + data, 0, ERR_INVALID_RECORD, 1, {}},
      {"short start record", Rec(5, 0, {1, 2, 3}) + data, 0, ERR_INVALID_RECORD, 1, {}},
      {"empty base record skipped", Rec(4, 0, {}) + data + ":00000001FF\n", 0, ERR_NONE, 3, {{0x10, 4, true}}},
      {"range past 4 GB", ":02000004FFFFFC\n" + Rec(0, 0xFFF8, Pattern(16, 1)), 0, ERR_INVALID_RECORD, 2, {}},
      {"top of address space", ":02000004FFFFFC\n" + Rec(0, 0xFFF0, Pattern(16, 1)) + ":00000001FF\n", 0,
       ERR_NONE, 3, {{0xFFFFFFF0, 16, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionList list;
    ReadResult r = Read(list, c.text, 1, ADD_JOIN, c.lenient);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(c.line, r.line);
    // A range may end exactly at 4 GB, as 0xFFFFFFF0 + 16 does, but not beyond it: 0xFFFFFFF8 + 16
    // is refused and adds nothing.
    EXPECT_EQ(c.ranges, Ranges(list));
  }
  CSectionList list;
  ASSERT_EQ(ERR_NONE, Read(list, data + ":00000001FF\n").error);
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4}), Bytes(list, 0x10, 4));
  EXPECT_EQ(0x10u, list.GetStartAddr());  // no start record: the lowest section
}

TEST(IntelHexRead, StartAddressRecord) {
  CSectionList list;
  // The start record in the text has to replace this earlier value.
  list.SetStartAddr(0x42);
  ASSERT_EQ(ERR_NONE, Read(list, ":0400000512345678E3\n:0400100001020304E2\n:00000001FF\n").error);
  EXPECT_EQ(0x12345678u, list.GetStartAddr());
  EXPECT_EQ((std::vector<Range>{{0x10, 4, true}}), Ranges(list));
  // A start segment record delivers its four bytes the same way.
  CSectionList seg;
  ASSERT_EQ(ERR_NONE, Read(seg, Rec(3, 0, {0x12, 0x34, 0x00, 0x10}) + ":00000001FF\n").error);
  EXPECT_EQ(0u, seg.GetSectionCount());
  EXPECT_EQ(kNoStartAddr, seg.GetStartAddr());  // an empty list has none
  // The start address was stored by the read but shows only once the list has a section. The bytes
  // 12 34 00 10 are taken as one number, high byte first, and not combined as segment * 16 +
  // offset, which would give 0x12350.
  ASSERT_EQ(ERR_NONE, seg.AddSection(0x10, 1, nullptr, ADD_JOIN));
  EXPECT_EQ(0x12340010u, seg.GetStartAddr());
}

TEST(IntelHexRead, AddModesAndOverlaps) {
  // The second record starts at 16, right where the first ends, so the add mode alone decides
  // between one section and two.
  std::string two = Rec(0, 0x0000, Pattern(16, 1)) + Rec(0, 0x0010, Pattern(16, 2)) + ":00000001FF\n";
  CSectionList joined, separate;
  ASSERT_EQ(ERR_NONE, Read(joined, two, 1, ADD_JOIN).error);
  EXPECT_EQ((std::vector<Range>{{0, 32, true}}), Ranges(joined));
  ASSERT_EQ(ERR_NONE, Read(separate, two, 1, ADD_SEPARATE).error);
  EXPECT_EQ((std::vector<Range>{{0, 16, true}, {16, 16, true}}), Ranges(separate));

  // The records cover 0 to 15 and 8 to 23, so they share 8 bytes. Both ADD_SEPARATE and ADD_JOIN
  // refuse this at the second line.
  std::string overlap = Rec(0, 0x0000, Pattern(16, 1)) + Rec(0, 0x0008, Pattern(16, 9)) + ":00000001FF\n";
  for (tagAddMode mode : {ADD_SEPARATE, ADD_JOIN}) {
    CSectionList list;
    ReadResult r = Read(list, overlap, 1, mode);
    EXPECT_EQ(ERR_SECTION_OVERLAP, r.error);
    EXPECT_EQ(2u, r.line);
  }
  CSectionList merged;
  ASSERT_EQ(ERR_NONE, Read(merged, overlap, 1, ADD_MERGE).error);
  EXPECT_EQ((std::vector<Range>{{0, 24, true}}), Ranges(merged));
  auto bytes = Bytes(merged, 0, 24);
  auto first = Pattern(16, 1), later = Pattern(16, 9);
  // On merging, the later record wins: bytes 0 to 7 come from the first, and 8 to 23 from the
  // second.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 8, bytes.begin()));
  EXPECT_TRUE(std::equal(later.begin(), later.end(), bytes.begin() + 8));

  CSectionList layout;
  ASSERT_EQ(ERR_NONE, Read(layout, two, 0, ADD_JOIN).error);
  EXPECT_EQ((std::vector<Range>{{0, 32, false}}), Ranges(layout));
}

TEST(IntelHexRead, OverlongLines) {
  // A valid record followed by blanks up to 600 characters is delivered; the next read finds
  // the stream failed.
  std::string line = ":0400100001020304E2";
  line.append(600 - line.size(), ' ');
  std::istringstream in(line + "\n:00000001FF\n");
  LineReader reader;
  ULONG address = 0, count = 0;
  BYTE data[256];
  // The stream fails because the line is longer than the reader's buffer, yet the record at its
  // front is complete and still counts. The caller learns of the cut with the next call.
  EXPECT_EQ(ERR_NONE, reader.NextLine(in, address, count, data, sizeof data, 0));
  EXPECT_EQ(0x10u, address);
  EXPECT_EQ(4u, count);
  EXPECT_EQ(ERR_INVALID_STREAM, reader.NextLine(in, address, count, data, sizeof data, 0));

  // A small target is refused.
  std::istringstream small(":0400100001020304E2\n");
  // The record carries 4 bytes and the target takes 3.
  EXPECT_EQ(ERR_INVALID_BUFFER_SIZE, reader.NextLine(small, address, count, data, 3, 0));

  // An over-long comment line must not hide the records after it, even when lenient.
  std::string comment(700, 'x');
  for (int lenient : {0, 1}) {
    CSectionList list;
    EXPECT_EQ(ERR_INVALID_STREAM,
              Read(list, ":0400100001020304E2\n" + comment + "\n:0400200001020304D2\n:00000001FF\n", 1,
                   ADD_JOIN, lenient)
                  .error);
  }
  // A record line of exactly the buffer's length reads.
  std::string full = ":0400100001020304E2";
  // The longest possible record has 1 + 8 + 2 * 255 + 2 = 521 characters, so it stays below this
  // length.
  full.append(529 - full.size(), ' ');
  CSectionList list;
  EXPECT_EQ(ERR_NONE, Read(list, full + "\n:00000001FF\n").error);
}

TEST(IntelHexWrite, RecordsAcrossPagesAndSegments) {
  CSectionList list;
  auto data = Pattern(40, 0x10);
  // Only 16 bytes fit before 0x00020000. A record's 16-bit address cannot cross that boundary, so
  // the writer cuts the first record short, gives a new base and puts the remaining 24 bytes into
  // one record.
  ASSERT_EQ(ERR_NONE, list.AddSection(0x0001FFF0, 40, data.data(), ADD_JOIN));
  std::ostringstream out;
  CIntelHexWriter writer;
  ASSERT_EQ(ERR_NONE, writer.WriteStream(list, 32, out));
  std::vector<BYTE> first(data.begin(), data.begin() + 16), rest(data.begin() + 16, data.end());
  EXPECT_EQ(":020000040001F9\n" + Rec(0, 0xFFF0, first) + ":020000040002F8\n" + Rec(0, 0, rest) +
                ":00000001FF\n",
            out.str());

  CSectionList seg;
  auto four = std::vector<BYTE>{1, 2, 3, 4};
  // With segment records, 0x12000 is written as segment 0x1000 and offset 0x2000. 0x00120000 lies
  // above the 1 MB that segments reach, so the writer uses a linear base there. The section at
  // 0x10 needs no base record and comes first although it was added later.
  ASSERT_EQ(ERR_NONE, seg.AddSection(0x00012000, 4, four.data(), ADD_JOIN));
  ASSERT_EQ(ERR_NONE, seg.AddSection(0x00120000, 4, four.data(), ADD_JOIN));
  ASSERT_EQ(ERR_NONE, seg.AddSection(0x00000010, 4, four.data(), ADD_JOIN));
  ASSERT_EQ(ERR_NONE, seg.AddSection(0x00000100, 4, nullptr, ADD_JOIN));  // no data: not written
  writer.SetUseSegRec(TRUE);
  EXPECT_EQ(TRUE, writer.GetUseSegRec());
  std::ostringstream segOut;
  ASSERT_EQ(ERR_NONE, writer.WriteStream(seg, segOut));
  EXPECT_EQ(Rec(0, 0x10, four) + ":020000021000EC\n" + Rec(0, 0x2000, four) + ":020000040012E8\n" +
                Rec(0, 0, four) + ":00000001FF\n",
            segOut.str());

  // Bytes per record outside 1..255 are refused before anything is written.
  for (ULONG bad : {0u, 256u}) {
    std::ostringstream o;
    EXPECT_EQ(ERR_INVALID_BUFFER_SIZE, writer.WriteStream(list, bad, o));
    EXPECT_TRUE(o.str().empty());
  }
  std::ostringstream wide;
  // The writer still has segment records switched on; the data must read back to the same
  // addresses all the same.
  ASSERT_EQ(ERR_NONE, writer.WriteStream(list, 255, wide));
  CSectionList back;
  ASSERT_EQ(ERR_NONE, Read(back, wide.str()).error);
  EXPECT_EQ(data, Bytes(back, 0x0001FFF0, 40));
}

TEST(IntelHexFile, TwoPassesCrLfAndErrors) {
  CSectionList list;
  auto data = Pattern(1000, 7);
  ASSERT_EQ(ERR_NONE, list.AddSection(0x8000F000, 1000, data.data(), ADD_JOIN));
  // Equal to the lowest section address on purpose: the file carries no start record, so the value
  // read back below comes from the section itself.
  list.SetStartAddr(0x8000F000);
  TempFile file;
  CIntelHexWriter writer;
  ASSERT_EQ(ERR_NONE, writer.WriteFile(list, file.path.c_str()));
  std::string content = file.Content();
  // Files get CR LF line ends, whereas the stream output above has a bare LF. The end record is 11
  // characters plus these two, hence the 13 below.
  EXPECT_EQ(0u, content.find(":0200000480007A\r\n"));
  EXPECT_EQ(":00000001FF\r\n", content.substr(content.size() - 13));
  EXPECT_EQ(std::string::npos, content.find(":04000005"));  // no start record is written

  CIntelHexReader reader;
  CSectionList back;
  ASSERT_EQ(ERR_NONE, reader.ReadFile(back, file.path.c_str(), 1, ADD_JOIN));
  EXPECT_EQ(data, Bytes(back, 0x8000F000, 1000));
  EXPECT_EQ(0x8000F000u, back.GetStartAddr());

  CSectionList layout;
  // Reads the ranges alone; ReadFileData then goes through the same file again and fills the
  // sections that are already there.
  ASSERT_EQ(ERR_NONE, reader.ReadFile(layout, file.path.c_str(), 0, ADD_JOIN));
  EXPECT_FALSE(layout.GetFirstSection(0)->HasData());
  ASSERT_EQ(ERR_NONE, reader.ReadFileData(layout, file.path.c_str(), 0));
  EXPECT_EQ(data, Bytes(layout, 0x8000F000, 1000));

  EXPECT_EQ(ERR_FILE_NOT_FOUND, reader.ReadFile(back, "/nonexistent/x.hex", 1, ADD_JOIN));
  EXPECT_EQ(ERR_FILE_NOT_FOUND, reader.ReadFileData(back, "/nonexistent/x.hex", 0));
  EXPECT_EQ(ERR_CREATE_FILE_FAILED, writer.WriteFile(list, "/nonexistent/x.hex"));

  // Data for a range the list does not hold: the second pass reports it.
  CSectionList other;
  // This list covers 0 to 3 only, while the file's data starts at 0x8000F000.
  ASSERT_EQ(ERR_NONE, other.AddSection(0, 4, nullptr, ADD_JOIN));
  EXPECT_EQ(ERR_ADDRESS_NOT_IN_SECTION, reader.ReadFileData(other, file.path.c_str(), 0));
}
