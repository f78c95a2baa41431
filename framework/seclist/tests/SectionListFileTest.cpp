// Section lists that read and write one format, keeping the result and the line for messages.
#include <gtest/gtest.h>

#include "framework/seclist/SectionListFile.h"
#include "framework/seclist/tests/SeclistTestUtil.h"
#include "tests/support/TempDir.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Range;
using seclist_test::Ranges;

namespace {

// One data record puts the bytes 1 to 4 at address 0x10, then comes the end record. The checksum
// brings the sum of the record's bytes to zero: 04+00+10+00+01+02+03+04 is 0x1E, and 0x1E+0xE2 is
// 0x100.
const char kHex[] = ":0400100001020304E2\r\n:00000001FF\r\n";

std::string Message(CSectionListFile& file) {
  std::string text;
  file.GetErrorMessage(text);
  return text;
}

TEST(SectionListFile, TextFormatsKeepTheErrorAndItsLine) {
  TempDir dir;
  std::string bad;
  for (int i = 0; i < 6; ++i) bad += "; comment\r\n";
  bad += ":0400100001020304E3\r\n:00000001FF\r\n";  // the checksum of line 7 is off by one
  CIntelHexFile hex;
  EXPECT_EQ(ERR_INVALID_CHECKSUM, hex.Read(dir.Write("bad.hex", bad).c_str(), 1, ADD_JOIN));
  EXPECT_EQ(ERR_INVALID_CHECKSUM, hex.GetLastError());
  EXPECT_EQ(Message(hex), "invalid checksum in line 7");
  // Eight bytes cannot hold the message and its closing NUL, so the buffer form gives 0.
  char small[8];
  EXPECT_EQ(0, hex.GetErrorMessage(small, sizeof small));

  CMotorolaSreFile sre;
  EXPECT_EQ(ERR_NONE, sre.Read(dir.Write("good.s19", "S107001001020304DE\r\n").c_str(), 1));
  // After a good read the kept result is ERR_NONE, which has no text, so 0 comes back again.
  EXPECT_EQ(0, sre.GetErrorMessage(small, sizeof small));
  EXPECT_EQ(ERR_INVALID_RECORD,
            sre.Read(dir.Write("bad.s19", "S0030000FC\r\nS107002001020304\r\nS1\r\n").c_str(), 1));
  EXPECT_EQ(Message(sre), "invalid record in line 2");
  EXPECT_EQ(ERR_INVALID_RECORD, sre.Read(dir.Write("bad3.s19", "S0030000FC\r\nS0030000FC\r\nSX\r\n").c_str(), 1));
  EXPECT_EQ(Message(sre), "invalid record in line 3");
}

TEST(SectionListFile, ReadsAddToTheList) {
  TempDir dir;
  const std::string path = dir.Write("a.hex", kHex);
  CIntelHexFile hex;
  EXPECT_EQ(ERR_NONE, hex.Read(path.c_str(), 1, ADD_JOIN));
  // Reading does not clear the list first. The same four bytes arrive at 0x10 again, ADD_JOIN
  // refuses the overlap, and the section of the first read stays as it was.
  EXPECT_EQ(ERR_SECTION_OVERLAP, hex.Read(path.c_str(), 1, ADD_JOIN));
  EXPECT_EQ(Ranges(hex), (std::vector<Range>{{0x10, 4, true}}));
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, hex.Read(path.c_str(), 1));  // the plain form is not offered
}

void Fill(CSectionList& list) {
  const BYTE data[] = {1, 2, 3, 4};
  ASSERT_EQ(ERR_NONE, list.AddSection(0x10, 4, data, ADD_JOIN));
}

// Writes a filled list with its own file class and reads it back into a fresh one.
template <class File, class WriteOp, class ReadOp>
void RoundTrip(WriteOp write, ReadOp read) {
  // Two separate objects, so the bytes compared at the end can only have come through the file.
  File out, in;
  Fill(out);
  ASSERT_EQ(ERR_NONE, write(out));
  ASSERT_EQ(ERR_NONE, read(in));
  EXPECT_EQ(ERR_NONE, in.GetLastError());
  EXPECT_EQ(Bytes(in, 0x10, 4), (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST(SectionListFile, EveryFormatRoundTrips) {
  TempDir dir;
  const std::string hex = dir.File("a.hex"), sre = dir.File("a.s19"), bin = dir.File("a.bin"),
                    stg = dir.File("a.stg");
  // The lambdas hide the differing signatures: the Intel HEX read needs an add mode, and the
  // storage forms need a name.
  RoundTrip<CIntelHexFile>([&](CIntelHexFile& f) { return f.Write(hex.c_str()); },
                           [&](CIntelHexFile& f) { return f.Read(hex.c_str(), 1, ADD_JOIN); });
  RoundTrip<CMotorolaSreFile>([&](CMotorolaSreFile& f) { return f.Write(sre.c_str()); },
                              [&](CMotorolaSreFile& f) { return f.Read(sre.c_str(), 1); });
  RoundTrip<CBinSecListFile>([&](CBinSecListFile& f) { return f.Write(bin.c_str()); },
                             [&](CBinSecListFile& f) { return f.Read(bin.c_str(), 1); });
  RoundTrip<CSectionListStorage>(
      [&](CSectionListStorage& f) { return f.Write(stg.c_str(), "Image"); },
      [&](CSectionListStorage& f) { return f.Read(stg.c_str(), "Image", 1); });

  // The storage class offers only its named forms.
  CSectionListStorage storage;
  // The round trip above has left a storage at this path, so the refusals do not come from a
  // missing file.
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, storage.Write(stg.c_str()));
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, storage.Read(stg.c_str(), 1));
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, storage.ReadResource(nullptr, "EXAMPLE", nullptr, 1));
}

TEST(SectionListFile, RawImagesAreWrittenButNotRead) {
  TempDir dir;
  CBinaryFile image;
  const BYTE data[] = {0xDE, 0xAD};
  image.AddSection(0x4000, 2, data, ADD_JOIN);
  EXPECT_EQ(ERR_NONE, image.Write(dir.File("raw.bin").c_str()));
  // The file holds just the two data bytes; the start address 0x4000 is not stored.
  EXPECT_EQ(ReadAll(dir.File("raw.bin")), "\xDE\xAD");
  // An existing file gives "not implemented" and a missing one "file not found", so the file is
  // looked for before the format is refused.
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, image.Read(dir.File("raw.bin").c_str(), 1));
  EXPECT_EQ(ERR_FILE_NOT_FOUND, image.Read(dir.File("missing.bin").c_str(), 1));
  EXPECT_EQ(Message(image), "file not found");
  EXPECT_EQ(ERR_READ_STREAM, image.ReadResource(nullptr, "EXAMPLE", nullptr, 1));
}

TEST(SectionListFile, ResourcesAndTheBaseClass) {
  CBinSecListFile bin;
  EXPECT_EQ(ERR_NONE, bin.ReadResource(nullptr, "ADJACENT", nullptr, 1));
  EXPECT_EQ(Ranges(bin), (std::vector<Range>{{0x1000, 18, true}}));
  CBinSecListFile byId;
  // The unsigned literal picks the overload that takes a resource number instead of a name.
  EXPECT_EQ(ERR_NONE, byId.ReadResource(nullptr, 7u, nullptr, 1));
  EXPECT_EQ(Ranges(byId), (std::vector<Range>{{0x1000, 18, true}}));
  CIntelHexFile hex;
  EXPECT_EQ(ERR_NONE, hex.ReadResource(nullptr, "MONITOR", "HEXTEXT", 1));
  EXPECT_GT(hex.GetSectionCount(), 0u);
  CMotorolaSreFile sre;
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, sre.ReadResource(nullptr, "MONITOR", nullptr, 1));

  CSectionListFile base;
  // No file of this name is created, yet the error is not "file not found": the base class refuses
  // before it looks for one.
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, base.Read("any", 1));
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, base.Write("any"));
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, base.ReadResource(nullptr, "EXAMPLE", nullptr, 1));
  EXPECT_EQ(Message(base), "function not implemented");
}

}  // namespace
