// Section objects over a file list (with a server that loads data on demand) and over a flash
// range's loaded data: their answers, the file load, and a section that is gone.
#include "components/korvan/engine/KorvanSection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "components/korvan/engine/FlashSector.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "platform/com/ComPtr.h"

using platform::ComPtr;
using platform::Variant;

namespace {

class FakeServer : public CKorvanSectionServer {
 public:
  // Chooses how SectionCRC works: TRUE for a plain sum of the bytes, FALSE for the CRC.
  BOOL UsesByteSum() override { return byteSum; }
  // Stands for reading the program file: each section gets a buffer filled with 0x5A. The call is
  // counted before canLoad is looked at, so refused loads appear in loads too.
  BOOL LoadFileData() override {
    ++loads;
    if (!canLoad) return FALSE;
    for (SectionList::CSection* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE))
      std::memset(s->GetBuffer(0, TRUE), 0x5A, s->GetSize());
    return TRUE;
  }

  SectionList::CSectionList list;
  BOOL byteSum = TRUE;
  BOOL canLoad = TRUE;
  int loads = 0;
};

// The object is created over the server's list and not over a copy, so later changes to the list
// reach it. The server has to outlive the object; the tests declare it first for that.
ComPtr<DIZEBKorvanSection> SectionAt(FakeServer& server, ULONG start) {
  ComPtr<IDispatch> object;
  EXPECT_EQ(CreateKorvanSection(nullptr, server.list, start, &server, &object), S_OK);
  return object.As<DIZEBKorvanSection>();
}

TEST(KorvanSectionTest, AnswersStartSizeSelectionAndChecksum) {
  FakeServer server;
  ASSERT_EQ(server.list.AddSection(0x1000, 3, reinterpret_cast<const BYTE*>("abc"), SectionList::ADD_SEPARATE),
            SectionList::ERR_NONE);
  ComPtr<DIZEBKorvanSection> section = SectionAt(server, 0x1000);
  ASSERT_TRUE(section);
  LONG value = 0;
  EXPECT_EQ(section->get_SectionStart(&value), S_OK);
  EXPECT_EQ(value, 0x1000);
  EXPECT_EQ(section->get_SectionSize(&value), S_OK);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(section->get_SectionHasData(&value), S_OK);
  EXPECT_EQ(value, 1);
  // A value other than 0 selects the section and reads back as 1, not as the 7 that was put in.
  EXPECT_EQ(section->put_SectionSelected(7), S_OK);
  EXPECT_EQ(section->get_SectionSelected(&value), S_OK);
  EXPECT_EQ(value, 1);

  struct Case {
    BOOL byteSum;
    LONG start;
    LONG expected;
  };
  CZEBCRCCalculator crc;
  const LONG crcOfAbc = static_cast<LONG>(crc.CalcBlock(3, reinterpret_cast<const BYTE*>("abc")));
  // The byte sum of "abc" is 97 + 98 + 99 = 294, and a start value is added to it: 6 gives 300.
  // The last case switches to the CRC of the same bytes.
  for (const Case& c : {Case{TRUE, 0, 294}, Case{TRUE, 6, 300}, Case{FALSE, 0, crcOfAbc}}) {
    server.byteSum = c.byteSum;
    EXPECT_EQ(section->SectionCRC(c.start, &value), S_OK);
    EXPECT_EQ(value, c.expected) << c.byteSum << " " << c.start;
  }
  // If both methods gave the same number, the cases above could not tell whether the byteSum
  // switch is obeyed.
  EXPECT_NE(crcOfAbc, 294);

  // Through the dispatch interface, by name.
  Variant result;
  std::vector<Variant> none;
  EXPECT_EQ(platform::InvokeByName(section.Get(), "SectionSize", DISPATCH_PROPERTYGET, none, &result), S_OK);
  EXPECT_EQ(result.ToInt32(), 3);

  EXPECT_EQ(section->get_SectionStart(nullptr), E_POINTER);
  EXPECT_EQ(section->SectionCRC(0, nullptr), E_POINTER);
}

TEST(KorvanSectionTest, FileSectionLoadsTheFileForItsData) {
  FakeServer server;
  ASSERT_EQ(server.list.AddSection(0x200, 4, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  ComPtr<DIZEBKorvanSection> section = SectionAt(server, 0x200);
  LONG value = -1;
  EXPECT_EQ(section->get_SectionHasData(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(section->SectionCRC(0, &value), E_FAIL);  // no data: no checksum, no load either
  EXPECT_EQ(server.loads, 0);

  ComPtr<IZEBKorvanSection> direct = section.As<IZEBKorvanSection>();
  // A pointer that is not null to begin with shows that a failing SectionData clears its output.
  BYTE* data = reinterpret_cast<BYTE*>(1);
  server.canLoad = FALSE;
  EXPECT_EQ(direct->SectionData(&data), E_FAIL);
  EXPECT_EQ(data, nullptr);
  server.canLoad = TRUE;
  ASSERT_EQ(direct->SectionData(&data), S_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[3], 0x5A);
  // One refused load and one that worked. The failure is not remembered, so a later call may try
  // again.
  EXPECT_EQ(server.loads, 2);
  EXPECT_EQ(direct->SectionData(&data), S_OK);  // already there: no second load
  EXPECT_EQ(server.loads, 2);
}

TEST(KorvanSectionTest, SectionGoneFromItsListAnswersFail) {
  FakeServer server;
  ASSERT_EQ(server.list.AddSection(0x10, 2, reinterpret_cast<const BYTE*>("xy"), SectionList::ADD_SEPARATE),
            SectionList::ERR_NONE);
  ComPtr<DIZEBKorvanSection> section = SectionAt(server, 0x10);
  // The object finds its section through the list on each call. Once the list is emptied, each
  // method must answer E_FAIL and not reach into freed memory.
  server.list.RemoveSections(FALSE);
  LONG value = 0;
  BYTE* data = nullptr;
  EXPECT_EQ(section->get_SectionStart(&value), E_FAIL);
  EXPECT_EQ(section->get_SectionSize(&value), E_FAIL);
  EXPECT_EQ(section->get_SectionHasData(&value), E_FAIL);
  EXPECT_EQ(section->get_SectionSelected(&value), E_FAIL);
  EXPECT_EQ(section->put_SectionSelected(1), E_FAIL);
  EXPECT_EQ(section->SectionCRC(0, &value), E_FAIL);
  EXPECT_EQ(section.As<IZEBKorvanSection>()->SectionData(&data), E_FAIL);
  EXPECT_EQ(server.loads, 0);

  // A section that starts elsewhere now is not the one the object stood for.
  ASSERT_EQ(server.list.AddSection(0x0, 0x20, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  // The new section runs from 0 to 0x1F and so covers 0x10, yet it starts at 0. The match goes by
  // the start address, not by containment.
  EXPECT_EQ(section->get_SectionSize(&value), E_FAIL);

  ComPtr<IDispatch> none;
  // Creation follows the same rule: 0x10 lies inside the section but is not its start. A missing
  // output pointer is refused even where the section exists.
  EXPECT_EQ(CreateKorvanSection(nullptr, server.list, 0x10, &server, &none), E_FAIL);
  EXPECT_EQ(CreateKorvanSection(nullptr, server.list, 0x0, &server, nullptr), E_POINTER);
}

TEST(KorvanSectionTest, RangeSectionsKeepTheirRangeAndNeverLoadAFile) {
  ComPtr<CoFlashRange> range;
  ASSERT_EQ(platform::CreateInstance(&range), S_OK);
  range->SetOnChip(0x100, 0x8000, 0x8000);
  const BYTE bytes[4] = {1, 2, 3, 4};
  ULONG taken = 0;
  ASSERT_EQ(range->Load(0x8010, 4, bytes, FALSE, &taken), 0);
  ComPtr<IDispatch> object;
  // One load made one section, so index 0 is the only valid one.
  EXPECT_EQ(range->Section(1, &object), E_INVALIDARG);
  ASSERT_EQ(range->Section(0, &object), S_OK);
  ComPtr<DIZEBKorvanSection> section = object.As<DIZEBKorvanSection>();
  LONG value = 0;
  EXPECT_EQ(section->get_SectionStart(&value), S_OK);
  EXPECT_EQ(value, 0x8010);
  BYTE* data = nullptr;
  // Here S_FALSE with a null pointer means that this object does not hand out the bytes, which
  // differs from the E_FAIL of a missing section.
  EXPECT_EQ(section.As<IZEBKorvanSection>()->SectionData(&data), S_FALSE);  // the range holds the bytes
  EXPECT_EQ(data, nullptr);

  // The object outlives the caller's reference to the range; dropping the range's data ends it.
  CoFlashRange* raw = range.Get();
  range = nullptr;
  EXPECT_EQ(section->get_SectionSize(&value), S_OK);
  EXPECT_EQ(value, 4);
  raw->RemoveSections(FALSE);
  EXPECT_EQ(section->get_SectionSize(&value), E_FAIL);
}

}  // namespace
