// Section lists in compound-file storages: the layout written, reading it back with and without
// data, damaged storages, named sub-storages, and olefile reading what we write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/seclist/SectionListStgReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"
#include "platform/storage/tests/StorageTestUtil.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Range;
using seclist_test::Ranges;
using Win32Ext::CStorage;

namespace {

// [0x100, 01 02 03 04] and [0x200, 2 bytes without data].
void FillExample(CSectionList& list) {
  const BYTE data[] = {1, 2, 3, 4};
  ASSERT_EQ(ERR_NONE, list.AddSection(0x100, 4, data, ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x200, 2, nullptr, ADD_SEPARATE));
}

// Gives at most the first 64 bytes, enough for the streams of the example. A missing stream and an
// empty one both give an empty vector, so checks for absence call ExistStream themselves.
std::vector<BYTE> StreamBytes(CStorage& storage, const char* name) {
  std::vector<BYTE> bytes(64);
  ULONG got = 0;
  if (!storage.ExistStream(name)) return {};
  storage.ReadBinary(name, static_cast<ULONG>(bytes.size()), bytes.data(), got);
  bytes.resize(got);
  return bytes;
}

// Lowest byte first, as the streams hold their numbers: 0x100 becomes 00 01 00 00.
std::vector<BYTE> Le32(ULONG v) {
  return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// Each test starts with a file that holds the example list in its root storage. Read and Edit open
// that file by its path with objects of their own, which are gone when they return, so no step
// leaves the file open for the next.
class StgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("list.stg");
    CSectionList list;
    FillExample(list);
    // The null name selects the root storage. DamagedStorages calls SetUp again, so this write
    // also has to work over an existing, changed file.
    ASSERT_EQ(ERR_NONE, CSectionListStgWriter().WriteFile(list, path_.c_str(), nullptr));
  }
  tagError Read(CSectionList& list, int readData, const char* name = nullptr) {
    return CSectionListStgReader().ReadFile(list, path_.c_str(), name, readData, ADD_JOIN);
  }
  // Opens the written file for a change to its elements.
  void Edit(const std::function<void(CStorage&)>& change) {
    // Closed when Edit returns, before the test reads the file again. FALSE is passed for changes;
    // tests that only look pass TRUE.
    CStorage root;
    ASSERT_TRUE(root.OpenExisting(path_.c_str(), nullptr, FALSE));
    change(root);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(StgTest, LayoutOfTheExample) {
  CStorage root;
  ASSERT_TRUE(root.OpenExisting(path_.c_str(), nullptr, TRUE));
  // The text has 15 characters; the length 16 takes in the closing NUL, which belongs to the
  // stream.
  const std::string signature("SectionList 1.0", 16);
  EXPECT_EQ(StreamBytes(root, "Signature"), std::vector<BYTE>(signature.begin(), signature.end()));
  EXPECT_EQ(StreamBytes(root, "Count"), Le32(2));
  CStorage s0, s1;
  ASSERT_TRUE(s0.OpenExisting("Section0", root, TRUE));
  EXPECT_EQ(StreamBytes(s0, "Start"), Le32(0x100));
  EXPECT_EQ(StreamBytes(s0, "Size"), Le32(4));
  EXPECT_EQ(StreamBytes(s0, "Data"), (std::vector<BYTE>{1, 2, 3, 4}));
  // The checksum is the plain sum of the data bytes, 1+2+3+4 = 10, held in 32 bits.
  EXPECT_EQ(StreamBytes(s0, "Checksum"), Le32(10));
  ASSERT_TRUE(s1.OpenExisting("Section1", root, TRUE));
  EXPECT_EQ(StreamBytes(s1, "Start"), Le32(0x200));
  EXPECT_EQ(StreamBytes(s1, "Size"), Le32(2));
  // A section without data is marked by the absence of both streams, not by empty ones.
  EXPECT_FALSE(s1.ExistStream("Data"));
  EXPECT_FALSE(s1.ExistStream("Checksum"));
}

TEST_F(StgTest, ReadsBackWithAndWithoutData) {
  CSectionList layout;
  // With readData 0 the Data stream of Section0 is left alone, so even that section comes back
  // without data.
  EXPECT_EQ(ERR_NONE, Read(layout, 0));
  EXPECT_EQ(Ranges(layout), (std::vector<Range>{{0x100, 4, false}, {0x200, 2, false}}));
  CSectionList full;
  EXPECT_EQ(ERR_INVALID_FILE_STRUCTURE, Read(full, 1));  // the second section has no data
  // A failed read is not rolled back: the first section was already added with its bytes when the
  // second one was found to lack data.
  EXPECT_EQ(Bytes(full, 0x100, 4), (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST_F(StgTest, DamagedStorages) {
  struct Case {
    const char* what;
    std::function<void(CStorage&)> change;
    int readData;
    tagError error;
  };
  const BYTE one[] = {1};
  // A missing element is a structure error, a stream that ends too early is a read error, and
  // wrong content of full length has a code of its own. Count 257 is refused before the sections
  // are looked for: only two exist, yet the error is not the one for a missing section.
  const Case cases[] = {
      {"count 257", [](CStorage& r) { r.WriteDword("Count", 257); }, 0, ERR_TOO_MANY_SECTIONS},
      {"no signature", [](CStorage& r) { r.DestroyElement("Signature"); }, 0,
       ERR_INVALID_FILE_STRUCTURE},
      {"other signature", [](CStorage& r) { r.WriteBinary("Signature", 16, reinterpret_cast<const BYTE*>("SectionList 1.1")); },
       0, ERR_INVALID_FILE_TYPE},
      {"short signature", [&](CStorage& r) { r.WriteBinary("Signature", 1, one); }, 0, ERR_READ_STREAM},
      {"no count", [](CStorage& r) { r.DestroyElement("Count"); }, 0, ERR_INVALID_FILE_STRUCTURE},
      {"short count", [](CStorage& r) { r.WriteWord("Count", 2); }, 0, ERR_READ_STREAM},
      {"a section missing", [](CStorage& r) { r.DestroyElement("Section1"); }, 0,
       ERR_INVALID_FILE_STRUCTURE},
      {"no size", [](CStorage& r) {
         // The child storage is local to the lambda, so it closes before the root it was opened
         // from.
         CStorage s;
         s.OpenExisting("Section0", r, FALSE);
         s.DestroyElement("Size");
       }, 0, ERR_INVALID_FILE_STRUCTURE},
      {"wrong checksum", [](CStorage& r) {
         CStorage s;
         s.OpenExisting("Section0", r, FALSE);
         // The bytes add up to 10, so 11 cannot match. The case needs readData 1: with 0 no
         // checksum is asked for, as Section1 has none and still reads.
         s.WriteDword("Checksum", 11);
       }, 1, ERR_INVALID_DATA_IN_STREAM},
      {"data shorter than the size", [](CStorage& r) {
         CStorage s;
         s.OpenExisting("Section0", r, FALSE);
         // Size still says 4, so the stream is one byte short.
         s.WriteBinary("Data", 3, reinterpret_cast<const BYTE*>("\1\2\3"));
       }, 1, ERR_READ_STREAM},
      {"no checksum", [](CStorage& r) {
         CStorage s;
         s.OpenExisting("Section0", r, FALSE);
         s.DestroyElement("Checksum");
       }, 1, ERR_INVALID_FILE_STRUCTURE},
      // A size far beyond the data would need a buffer of that size: refused as a short read
      // before anything is allocated.
      {"size far beyond the data", [](CStorage& r) {
         // With a count of 1 the reader stops before Section1, whose missing data would be an
         // error of its own.
         r.WriteDword("Count", 1);
         CStorage s;
         s.OpenExisting("Section0", r, FALSE);
         s.WriteDword("Size", 0x7FFFFFF0);
       }, 1, ERR_READ_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the example over the damage of the case before, so the cases do not depend on their
    // order.
    SetUp();
    Edit(c.change);
    CSectionList list;
    EXPECT_EQ(c.error, Read(list, c.readData));
  }
}

TEST_F(StgTest, FilesThatHoldNoStorage) {
  CSectionList list;
  CSectionListStgReader reader;
  const std::string text = dir_.Write("plain.txt", ":00000001FF\r\n");
  EXPECT_EQ(ERR_INVALID_FILE_TYPE, reader.ReadFile(list, text.c_str(), nullptr, 0, ADD_JOIN));
  EXPECT_EQ(ERR_FILE_NOT_FOUND,
            reader.ReadFile(list, dir_.File("missing.stg").c_str(), nullptr, 0, ADD_JOIN));
  // The stream and file forms of the base read no storage.
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, reader.ReadFile(list, text.c_str(), 0, ADD_JOIN));
  // This overload takes no storage name. It still reports a missing file as missing before it
  // refuses the format.
  EXPECT_EQ(ERR_FILE_NOT_FOUND, reader.ReadFile(list, dir_.File("missing").c_str(), 0, ADD_JOIN));
  EXPECT_EQ(0u, list.GetSectionCount());
}

TEST_F(StgTest, NamedSubStoragesKeepTheRestOfTheFile) {
  CSectionList image;
  const BYTE data[] = {0xAA, 0xBB};
  ASSERT_EQ(ERR_NONE, image.AddSection(0x8000, 2, data, ADD_JOIN));
  ASSERT_EQ(ERR_NONE, CSectionListStgWriter().WriteFile(image, path_.c_str(), "Image"));

  CSectionList root, named;
  // Read without data, because the second root section has none and readData 1 would fail on it.
  EXPECT_EQ(ERR_NONE, Read(root, 0));  // the root list is still there
  EXPECT_EQ(2u, root.GetSectionCount());
  EXPECT_EQ(ERR_NONE, Read(named, 1, "Image"));
  EXPECT_EQ(Bytes(named, 0x8000, 2), (std::vector<BYTE>{0xAA, 0xBB}));
  CSectionList missing;
  // The file is there but the sub-storage is not, which counts as a structure error and not as a
  // missing file.
  EXPECT_EQ(ERR_INVALID_FILE_STRUCTURE, Read(missing, 0, "Other"));

  // A shorter list over a longer one: the count makes the stale section invisible.
  ASSERT_EQ(ERR_NONE, CSectionListStgWriter().WriteFile(image, path_.c_str(), nullptr));
  CSectionList shorter;
  // The old Section1 has no data, so reading it with readData 1 would fail. ERR_NONE shows that
  // the reader goes no further than the new count of 1.
  EXPECT_EQ(ERR_NONE, Read(shorter, 1));
  EXPECT_EQ(Ranges(shorter), (std::vector<Range>{{0x8000, 2, true}}));
}

TEST_F(StgTest, AdjacentSectionsCheckTheirOwnBytesWhenJoined) {
  CSectionList list;
  const std::vector<BYTE> a = seclist_test::Pattern(16, 1), b = seclist_test::Pattern(2, 9);
  ASSERT_EQ(ERR_NONE, list.AddSection(0x1000, 16, a.data(), ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, list.AddSection(0x1010, 2, b.data(), ADD_SEPARATE));
  ASSERT_EQ(ERR_NONE, CSectionListStgWriter().WriteFile(list, path_.c_str(), nullptr));
  // Under ADD_JOIN the second section becomes the tail of one with 18 bytes. Its stored checksum
  // covers only its own two bytes, so a sum over the joined section would not match.
  for (tagAddMode mode : {ADD_SEPARATE, ADD_JOIN}) {
    CSectionList back;
    EXPECT_EQ(ERR_NONE, CSectionListStgReader().ReadFile(back, path_.c_str(), nullptr, 1, mode));
    EXPECT_EQ(back.GetSectionCount(), mode == ADD_JOIN ? 1u : 2u);
    EXPECT_EQ(Bytes(back, 0x1010, 2), b);
  }
}

TEST_F(StgTest, WriterRefusesWhatNoReaderTakes) {
  CSectionList many;
  // One-byte sections at even addresses leave a gap of one byte between them, so ADD_JOIN cannot
  // join them and all 257 remain.
  for (ULONG i = 0; i < 257; ++i) ASSERT_EQ(ERR_NONE, many.AddSection(i * 2, 1, nullptr, ADD_JOIN));
  EXPECT_EQ(ERR_TOO_MANY_SECTIONS, CSectionListStgWriter().WriteFile(many, path_.c_str(), nullptr));
  CSectionList back;
  EXPECT_EQ(ERR_NONE, Read(back, 0));  // the file still holds the example
  EXPECT_EQ(2u, back.GetSectionCount());
  // The list is still too long, but the missing directory is what gets reported: the path is tried
  // before the sections are counted.
  EXPECT_EQ(ERR_FILE_NOT_FOUND,
            CSectionListStgWriter().WriteFile(many, dir_.File("no/such/dir.stg").c_str(), nullptr));
}

// olefile, written by nobody here, sees our stream names and bytes.
TEST_F(StgTest, OlefileReadsTheLayout) {
  const char* python = "/usr/bin/python3";
  std::string out;
  // The access check comes first, so no process is started when the interpreter is missing.
  KRV_NEED_TOOL(access(python, X_OK) == 0 && storage_test::Run({python, "-c", "import olefile"}, &out) == 0,
                "olefile (python3-olefile)");
  // The script sorts the names, so the expected text does not depend on the order in which the
  // storage lists them.
  ASSERT_EQ(0, storage_test::Run({python, "-c",
                                  "import olefile,sys\n"
                                  "ole=olefile.OleFileIO(sys.argv[1])\n"
                                  "for e in sorted(ole.listdir()):\n"
                                  "  print('/'.join(e), ole.openstream(e).read().hex())\n",
                                  path_},
                                 &out));
  // Numbers show their lowest byte first: the size 4 prints as 04000000 and the start 0x100 as
  // 00010000.
  EXPECT_EQ(out,
            "Count 02000000\n"
            "Section0/Checksum 0a000000\n"
            "Section0/Data 01020304\n"
            "Section0/Size 04000000\n"
            "Section0/Start 00010000\n"
            "Section1/Size 02000000\n"
            "Section1/Start 00020000\n"
            "Signature 53656374696f6e4c69737420312e3000\n");
}

}  // namespace
