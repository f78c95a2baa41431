// Format detection for every supported type, unknown content, missing files and damaged files;
// the writer by type; raw binary images.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/seclist/AutoSecListReader.h"
#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/BinaryReader.h"
#include "framework/seclist/SectionListStgReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"
#include "tests/support/TempDir.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Range;
using seclist_test::Ranges;

namespace {

// [0x100, 01 02 03 04] and [0x200, 05 06].
void FillTwoSections(CSectionList& list) {
  // The sections lie apart (0x104 to 0x1FF is free), so no add mode can join them. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  const BYTE a[] = {1, 2, 3, 4}, b[] = {5, 6};
  ASSERT_EQ(ERR_NONE, list.AddSection(0x100, 4, a, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x200, 2, b, ADD_SEPARATE));
}

const std::vector<Range> kExample = {{0x100, 4, true}, {0x200, 2, true}};

TEST(AutoSecList, DetectsEveryTypeAndReportsErrorsUnderIt) {
  TempDir dir;
  CSectionList example;
  FillTwoSections(example);
  CAutoSecListWriter writer;
  // The file name carries the number of the type, so the rows "t1" to "t4" below depend on these
  // enumerators having the values 1 to 4 in this order.
  for (tagFileType t : {FILE_TYPE_INTEL_HEX, FILE_TYPE_MOTOROLA_SRE, FILE_TYPE_BIN_SECLIST,
                        FILE_TYPE_SECLIST_STG})
    ASSERT_EQ(ERR_NONE, writer.WriteFile(t, example, 16, dir.File("t" + std::to_string(t)).c_str(),
                                         nullptr));
  // A binary stream whose first checksum is wrong; a compound file without a section list.
  std::string badSum = ReadAll(dir.File("t3"));
  // Flips the lowest bit of byte 32. The row for this file expects the first section to be in the
  // list all the same and the second one to be missing.
  badSum[16 + 4 + 12] ^= 1;
  dir.Write("badsum.bin", badSum);
  {
    Win32Ext::CStorage empty;
    // With no "Signature" stream at all the type is still reported as a section-list storage, with
    // a structure error; a signature that differs, as in othersig.stg below, makes the type
    // unknown.
    ASSERT_TRUE(empty.CreateNew(dir.File("empty.stg").c_str(), nullptr, FALSE));
  }
  // Compound files the storage reader rejects as no section list: another signature, and a
  // damaged header behind the compound file's magic.
  {
    Win32Ext::CStorage other;
    ASSERT_TRUE(other.CreateNew(dir.File("othersig.stg").c_str(), nullptr, FALSE));
    // The 16 bytes are the 15 characters and the literal's closing zero, so only the last digit
    // differs from the valid signature.
    ASSERT_TRUE(other.WriteBinary("Signature", 16, reinterpret_cast<const BYTE*>("SectionList 1.1")));
  }
  // Eight magic bytes and 600 filler bytes make 608, more than the 512 bytes of a compound-file
  // header, so the content is wrong and not merely too short.
  dir.Write("badheader.stg", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x55'));

  // ranges is what the list must hold after the call, which can be something even when the read
  // fails.
  struct Case {
    const char* file;
    tagFileType type;
    tagError error;
    std::vector<Range> ranges;
  };
  const Case cases[] = {
      {"t1", FILE_TYPE_INTEL_HEX, ERR_NONE, kExample},
      {"t2", FILE_TYPE_MOTOROLA_SRE, ERR_NONE, kExample},
      {"t3", FILE_TYPE_BIN_SECLIST, ERR_NONE, kExample},
      {"t4", FILE_TYPE_SECLIST_STG, ERR_NONE, kExample},
      {"missing", FILE_TYPE_INTEL_HEX, ERR_FILE_NOT_FOUND, {}},
      {"badsum.hex", FILE_TYPE_INTEL_HEX, ERR_INVALID_CHECKSUM, {}},
      {"badsum.bin", FILE_TYPE_BIN_SECLIST, ERR_INVALID_DATA_IN_STREAM, {{0x100, 4, true}}},
      {"empty.stg", FILE_TYPE_SECLIST_STG, ERR_INVALID_FILE_STRUCTURE, {}},
      {"othersig.stg", FILE_TYPE_UNKNOWN, ERR_UNKNOWN_FILE_TYPE, {}},
      {"badheader.stg", FILE_TYPE_UNKNOWN, ERR_UNKNOWN_FILE_TYPE, {}},
      {"notes.txt", FILE_TYPE_UNKNOWN, ERR_UNKNOWN_FILE_TYPE, {}},
      {"tiny.bin", FILE_TYPE_UNKNOWN, ERR_UNKNOWN_FILE_TYPE, {}},
      {"empty", FILE_TYPE_UNKNOWN, ERR_UNKNOWN_FILE_TYPE, {}},
  };
  // The record's bytes add up to 04 + 01 + 02 + 03 + 04 = 0x0E, so the right checksum is F2; F1 is
  // off by one.
  dir.Write("badsum.hex", ":0400000001020304F1\r\n:00000001FF\r\n");
  dir.Write("notes.txt", "release notes\r\nnothing to program here\r\n");
  // The length is given because the zero byte would otherwise end the string after two characters.
  dir.Write("tiny.bin", std::string("\x01\x02\x00\x7F", 4));
  dir.Write("empty", "");
  CAutoSecListReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CSectionList list;
    ASSERT_EQ(ERR_NONE, list.AddSection(0xF000, 1, nullptr, ADD_JOIN));  // emptied first
    // Set to a value that the text, binary and unknown rows do not expect, so those rows prove
    // that the reader sets the type, even when it fails.
    tagFileType type = FILE_TYPE_SECLIST_STG;
    EXPECT_EQ(c.error, reader.ReadFile(type, list, dir.File(c.file).c_str(), nullptr, 1, ADD_SEPARATE));
    EXPECT_EQ(c.type, type);
    // Rows with an error and no ranges leave the content of the list open.
    if (c.error == ERR_NONE || !c.ranges.empty()) {
      EXPECT_EQ(c.ranges, Ranges(list));
    }
  }
  // The text readers' line tells where a record went wrong.
  CSectionList list;
  tagFileType type;
  reader.ReadFile(type, list, dir.File("badsum.hex").c_str(), nullptr, 1, ADD_JOIN);
  EXPECT_EQ(1u, reader.GetLastLine());
}

TEST(AutoSecList, JoinsAdjacentRangesWhateverTheMode) {
  TempDir dir;
  // Two records at 0 and 2 with two bytes each, so the second starts right where the first ends.
  // Checksums: 02 + 01 + 02 = 05 gives FB, and 02 + 02 + 03 + 04 = 0B gives F5.
  dir.Write("adj.hex", ":020000000102FB\r\n:020002000304F5\r\n:00000001FF\r\n");
  CAutoSecListReader reader;
  CSectionList list;
  tagFileType type;
  EXPECT_EQ(ERR_NONE, reader.ReadFile(type, list, dir.File("adj.hex").c_str(), nullptr, 1, ADD_SEPARATE));
  EXPECT_EQ(Ranges(list), (std::vector<Range>{{0, 4, true}}));
}

TEST(AutoSecList, StorageNameAndUnknownWriteType) {
  TempDir dir;
  CSectionList example;
  FillTwoSections(example);
  const std::string path = dir.File("image.stg");
  CAutoSecListWriter writer;
  ASSERT_EQ(ERR_NONE, writer.WriteFile(FILE_TYPE_SECLIST_STG, example, 0, path.c_str(), "Flash"));
  CAutoSecListReader reader;
  CSectionList list;
  tagFileType type;
  EXPECT_EQ(ERR_NONE, reader.ReadFile(type, list, path.c_str(), "Flash", 1, ADD_JOIN));
  EXPECT_EQ(kExample, Ranges(list));
  // The list lies in "Flash" only, so a read at the root finds none, yet the type is still
  // recognized, as with the empty compound file above.
  EXPECT_EQ(ERR_INVALID_FILE_STRUCTURE, reader.ReadFile(type, list, path.c_str(), nullptr, 1, ADD_JOIN));
  EXPECT_EQ(FILE_TYPE_SECLIST_STG, type);
  EXPECT_EQ(ERR_UNKNOWN_FILE_TYPE, writer.WriteFile(FILE_TYPE_UNKNOWN, example, 16, path.c_str(), nullptr));
  // 5 lies just past the four types the writer handles.
  EXPECT_EQ(ERR_UNKNOWN_FILE_TYPE,
            writer.WriteFile(static_cast<tagFileType>(5), example, 16, path.c_str(), nullptr));
}

// Neither the gaps between sections nor the section without data at 0x180 leave anything in the
// output: 2 + 0 + 2 bytes, with no padding and no addresses.
TEST(BinaryImage, WritesTheDataBytesOnly) {
  CSectionList list;
  const BYTE a[] = {1, 2}, b[] = {3, 4};
  ASSERT_EQ(ERR_NONE, list.AddSection(0x100, 2, a, ADD_JOIN));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x180, 8, nullptr, ADD_JOIN));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x200, 2, b, ADD_JOIN));
  std::ostringstream out;
  CBinaryWriter writer;
  EXPECT_EQ(ERR_NONE, writer.WriteStream(list, out));
  EXPECT_EQ(out.str(), std::string("\1\2\3\4", 4));

  TempDir dir;
  EXPECT_EQ(ERR_NONE, writer.WriteFile(list, dir.File("image.bin").c_str()));
  EXPECT_EQ(ReadAll(dir.File("image.bin")), std::string("\1\2\3\4", 4));
  // The writer does not create missing directories.
  EXPECT_EQ(ERR_CREATE_FILE_FAILED, writer.WriteFile(list, dir.File("no/dir/image.bin").c_str()));

  CBinaryReader reader;
  CSectionList back;
  std::istringstream in(out.str());
  EXPECT_EQ(ERR_READ_STREAM, reader.ReadStream(back, in, 1, ADD_JOIN));
  // An existing file gives "not implemented" and a missing one "not found", so the reader has to
  // look for the file before it refuses.
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, reader.ReadFile(back, dir.File("image.bin").c_str(), 1, ADD_JOIN));
  EXPECT_EQ(ERR_FILE_NOT_FOUND, reader.ReadFile(back, dir.File("missing.bin").c_str(), 1, ADD_JOIN));
  EXPECT_EQ(ERR_READ_STREAM, reader.ReadResource(back, nullptr, "EXAMPLE", nullptr, 1, ADD_JOIN));
  // None of the four refused reads may add a section.
  EXPECT_EQ(0u, back.GetSectionCount());
}

}  // namespace
