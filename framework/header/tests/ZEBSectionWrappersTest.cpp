// The plain section and section list wrappers against krvutils's section list object: neutral
// answers without an object, and the sections of a program file read through the wrappers.
#include "framework/header/ZEBSectionWrappers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "tests/support/TempDir.h"

namespace {

// A wrapper without an object must neither fail nor touch the caller's data. Addresses read as
// 0xFFFFFFFF, sizes and counts as 0, pointers as null, and reads and writes answer false.
TEST(SectionWrappersTest, EmptyWrappersAnswerNeutralValues) {
  CZEBSectionWrapper section;
  BYTE byte = 0;
  DWORD done = 7;
  EXPECT_EQ(section.GetStartAddr(), 0xFFFFFFFFu);
  EXPECT_EQ(section.GetEndAddr(), 0xFFFFFFFFu);
  // One sum covers seven calls that should all answer 0; a single nonzero answer breaks it.
  EXPECT_EQ(section.GetSize() + section.IsSelected() + section.HasData() + section.GetAddData() +
                section.IsAddrInSection(0) + section.IsOffsetInSection(0) + section.CalcCRC(0),
            0);
  EXPECT_EQ(section.GetBuffer(0, TRUE), nullptr);
  EXPECT_FALSE(section.GetDataByOffset(0, 1, &byte, &done));
  EXPECT_FALSE(section.GetDataArray(nullptr));
  section.SetSelection(1);  // nothing happens
  EXPECT_FALSE(section.Attach(nullptr));

  CZEBSectionListWrapper list;
  std::string text = "kept";
  list.GetErrorText(text);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(list.GetSectionCount(), 0);
  EXPECT_EQ(list.GetStartAddr(), 0xFFFFFFFFu);
  EXPECT_EQ(list.GetMaxSectionSize() + list.CalcCRC(0), 0);
  EXPECT_FALSE(list.ReadFile("x.hex"));
  EXPECT_FALSE(list.InsertData(0, 1, &byte, &done));
  EXPECT_FALSE(list.ReadStg(nullptr));
  list.RemoveSections(FALSE);
}

// Each test starts with a new, empty section list made by the handler fixture, whose own SetUp has
// to run first.
class SectionListObjectTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    platform::ComPtr<DIZEBSectionList> object;
    ASSERT_EQ(Make(CLSID_CoSectionList, &object), S_OK);
    // The local pointer is released when SetUp returns, so from then on the object lives by the
    // reference the wrapper took.
    ASSERT_TRUE(list_.Attach(object.Get()));
  }
  std::string Write(const char* name, const std::string& text) {
    const std::string path = files_.Path() + "/" + name;
    // Binary mode keeps line feeds and raw bytes as they are. The unnamed stream is destroyed at
    // the end of the statement, so the file is flushed and closed before its path is handed to a
    // reader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  TempDir files_;
  CZEBSectionListWrapper list_;
};

// The file is Intel HEX: count, address, type, data and a checksum that brings the byte sum to 0.
// In the first record 04+01+02+03+04 is 0Eh, so the checksum is F2h. The gap between address 3 and
// 0x100 makes two sections.
TEST_F(SectionListObjectTest, SectionsOfAProgramFile) {
  // Four bytes at 0 and two at 0x100.
  ASSERT_TRUE(list_.ReadFile(Write("image.hex", ":0400000001020304F2\n:02010000AABB98\n:00000001FF\n").c_str()));
  EXPECT_EQ(list_.GetSectionCount(), 2);

  CZEBSectionWrapper section;
  ASSERT_TRUE(list_.GetFirstSection(section, FALSE));
  EXPECT_EQ(section.GetStartAddr(), 0u);
  // The end address is inclusive: 0 + 4 - 1 = 3.
  EXPECT_EQ(section.GetEndAddr(), 3u);
  EXPECT_EQ(section.GetSize(), 4);
  EXPECT_EQ(section.IsAddrInSection(2), 1);
  BYTE bytes[4] = {};
  DWORD done = 0;
  EXPECT_TRUE(section.GetDataByOffset(0, 4, bytes, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(bytes[3], 4);
  const BYTE* buffer = section.GetBuffer(0, FALSE);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[1], 2);
  // The section's checksum must equal a CRC-16 over the same four bytes, which is why this runs
  // while the array still holds the data just read.
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  crc.AddBlock(4, bytes);
  EXPECT_EQ(static_cast<DWORD>(section.CalcCRC(0)), crc.GetCRC());

  // The wrapper is both the position and the result: it goes in holding the first section and
  // comes out holding the next.
  ASSERT_TRUE(list_.GetNextSection(section, FALSE));
  EXPECT_EQ(section.GetStartAddr(), 0x100u);
  EXPECT_FALSE(list_.GetNextSection(section, FALSE));
  // Any address inside the range finds the section, not only its start.
  ASSERT_TRUE(list_.GetSectionByAddr(0x101, section));
  EXPECT_EQ(section.GetSize(), 2);
  CZEBSectionWrapper none;
  EXPECT_FALSE(list_.GetSectionByAddr(0x200, none));

  const BYTE more[] = {0x11, 0x22};
  EXPECT_TRUE(list_.InsertData(0x100, 2, more, &done));  // into the section that holds the range
  EXPECT_EQ(done, 2u);
  // This wrapper was filled before the insert and still sees the new bytes, so it refers to the
  // live section and not to a snapshot.
  EXPECT_TRUE(section.GetDataByAddr(0x100, 2, bytes, &done));
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_TRUE(list_.AddSection(0x300, 0x10, 0, section));
  EXPECT_EQ(section.GetStartAddr(), 0x300u);
  EXPECT_EQ(list_.GetSectionCount(), 3);
  // Indexes start at 0, so 2 is the section just added.
  list_.RemoveSectionByIndex(2);
  EXPECT_EQ(list_.GetSectionCount(), 2);
  list_.SetStartAddr(0x80000000);
  EXPECT_EQ(list_.GetStartAddr(), 0x80000000u);

  const std::string out = files_.Path() + "/out.hex";
  EXPECT_TRUE(list_.WriteFile(out.c_str(), 1));
  // Reading into a second, separate object makes sure that the count and the checksum come from
  // the written file and not from the first list.
  CZEBSectionListWrapper again;
  platform::ComPtr<DIZEBSectionList> object;
  ASSERT_EQ(Make(CLSID_CoSectionList, &object), S_OK);
  ASSERT_TRUE(again.Attach(object.Get()));
  EXPECT_TRUE(again.ReadFile(out.c_str()));
  EXPECT_EQ(again.GetSectionCount(), 2);
  EXPECT_EQ(again.CalcCRC(0), list_.CalcCRC(0));
}

// A failed read leaves the list empty but still usable: the binary read afterwards works on the
// same object.
TEST_F(SectionListObjectTest, FailuresKeepTheListAndGiveTheErrorText) {
  EXPECT_EQ(list_.GetStartAddr(), 0xFFFFFFFFu);  // none set
  EXPECT_FALSE(list_.ReadFile((files_.Path() + "/missing.hex").c_str()));
  std::string text;
  list_.GetErrorText(text);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(list_.GetSectionCount(), 0);

  // A binary file carries no addresses, so the caller gives the start: three bytes at 0x8000
  // become one section.
  ASSERT_TRUE(list_.ReadBinaryFile(Write("image.bin", std::string("\x01\x02\x03", 3)).c_str(), 0x8000));
  CZEBSectionWrapper section;
  ASSERT_TRUE(list_.GetSectionByIndex(0, section));
  EXPECT_EQ(section.GetStartAddr(), 0x8000u);
  EXPECT_EQ(section.GetSize(), 3);
  CZEBSectionWrapper copy(section);
  section.Destroy();
  EXPECT_EQ(copy.GetSize(), 3);  // the copy holds its own reference
  EXPECT_EQ(section.GetSize(), 0);
}

}  // namespace
