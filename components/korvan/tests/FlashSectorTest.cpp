// Sectors and ranges: loading data over a small sector table, fill to bursts and the burst walk,
// the stash, and the objects through their dispatch interfaces.
#include "components/korvan/engine/FlashSector.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/com/ComPtr.h"

using platform::ComPtr;
using platform::Variant;

namespace {

ComPtr<CoFlashRange> NewRange(ULONG size, ULONG start, ULONG remapStart) {
  ComPtr<CoFlashRange> range;
  EXPECT_EQ(platform::CreateInstance(&range), S_OK);
  range->SetOnChip(size, start, remapStart);
  return range;
}

ComPtr<CoFlashSector> NewSector(std::initializer_list<std::pair<ULONG, ULONG>> ranges) {
  ComPtr<CoFlashSector> sector;
  EXPECT_EQ(platform::CreateInstance(&sector), S_OK);
  for (auto [start, size] : ranges) sector->AddRange(NewRange(size, start, start).Get());
  return sector;
}

// The sections of a range as "first-last" (data addresses, hex) with "*" for a fill section.
std::string Sections(CoFlashRange* range) {
  std::string text;
  SectionList::CSectionList& list = range->Loaded();
  for (SectionList::CSection* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE)) {
    char item[40];
    std::snprintf(item, sizeof item, "%s%X-%X%s", text.empty() ? "" : " ", s->GetStartAddr(), s->GetEndAddr(),
                  s->IsSelected() ? "*" : "");
    text += item;
  }
  return text;
}

// A small device: sector 0 of two 16-byte ranges at 0x1000, sector 1 of 32 bytes at 0x1020,
// a gap, sector 2 of 16 bytes at 0x1080 (the device's last byte is 0x108F).
class SectorTableTest : public ::testing::Test {
 protected:
  SectorTableTest() {
    sectors_.push_back(NewSector({{0x1000, 0x10}, {0x1010, 0x10}}));
    sectors_.push_back(NewSector({{0x1020, 0x20}}));
    sectors_.push_back(NewSector({{0x1080, 0x10}}));
  }
  // Loads data into one sector; *taken the bytes it took.
  int Load(size_t sector, ULONG address, const std::vector<BYTE>& data, BOOL overwrite, ULONG* taken) {
    *taken = 0;
    return sectors_[sector]->Load(address, static_cast<ULONG>(data.size()), data.data(), overwrite, taken);
  }
  std::string All() {
    std::string text;
    for (auto& sector : sectors_)
      for (CoFlashRange* range : sector->Ranges()) text += "[" + Sections(range) + "]";
    return text;
  }
  std::vector<ComPtr<CoFlashSector>> sectors_;
};

TEST_F(SectorTableTest, LoadsSplitOverRangesAndSectors) {
  // Each step loads the rest of the data into the sector named, which takes what falls into it.
  struct Step {
    size_t sector;
    ULONG taken;
  };
  struct Case {
    const char* what;
    ULONG address, length;
    std::vector<Step> steps;
    const char* sections;
  } const cases[] = {
      {"one byte", 0x1005, 1, {{0, 1}}, "[1005-1005][][][]"},
      {"range straddle", 0x100E, 4, {{0, 4}}, "[100E-100F][1010-1011][][]"},
      {"two sectors", 0x101E, 4, {{0, 2}, {1, 2}}, "[][101E-101F][1020-1021][]"},
      {"into the gap", 0x103E, 4, {{1, 2}}, "[][][103E-103F][]"},
      {"the device's last byte", 0x108F, 1, {{2, 1}}, "[][][][108F-108F]"},
      {"past the device's end", 0x108F, 2, {{2, 1}}, "[][][][108F-108F]"},
  };
  for (const Case& c : cases) {
    for (auto& sector : sectors_) sector->FreeRanges();
    std::vector<BYTE> data(c.length);
    for (ULONG i = 0; i < c.length; ++i) data[i] = static_cast<BYTE>(0xA0 + i);
    ULONG done = 0;
    for (const Step& step : c.steps) {
      ULONG taken = 0;
      const std::vector<BYTE> rest(data.begin() + done, data.end());
      EXPECT_EQ(Load(step.sector, c.address + done, rest, FALSE, &taken), 0) << c.what;
      EXPECT_EQ(taken, step.taken) << c.what << ", sector " << step.sector;
      done += taken;
    }
    EXPECT_EQ(All(), c.sections) << c.what;
    BYTE back[4] = {};
    ULONG read = 0;
    for (auto& sector : sectors_) read += sector->ReadLoaded(c.address, 1, back);
    EXPECT_EQ(read, 1u) << c.what;
    EXPECT_EQ(back[0], 0xA0) << c.what;
  }
}

TEST_F(SectorTableTest, OverlapsAndLockedSectors) {
  ULONG taken = 0;
  CoFlashRange* range = sectors_[0]->GetRangeAt(0);
  ASSERT_EQ(Load(0, 0x1000, {1, 2, 3, 4}, FALSE, &taken), 0);
  // Equal bytes over loaded ones are accepted; the bytes beside them are added.
  EXPECT_EQ(Load(0, 0x1002, {3, 4, 5}, FALSE, &taken), 0);
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(Sections(range), "1000-1004");
  // One different byte without overwrite: a conflict, nothing changes.
  EXPECT_EQ(Load(0, 0x1003, {4, 9}, FALSE, &taken), 1);
  EXPECT_EQ(*range->BufferAtData(0x1004), 5);
  EXPECT_EQ(Sections(range), "1000-1004");
  // With overwrite the later data replace the earlier ones.
  EXPECT_EQ(Load(0, 0x1003, {4, 9, 7}, TRUE, &taken), 0);
  EXPECT_EQ(*range->BufferAtData(0x1004), 9);
  EXPECT_EQ(Sections(range), "1000-1005");

  // A locked sector takes the data that fall into it without keeping them.
  sectors_[1]->SetParameter(-2);
  EXPECT_TRUE(sectors_[1]->IsLocked());
  EXPECT_TRUE(sectors_[1]->IsClosedForWriting());
  EXPECT_EQ(Load(0, 0x101E, {1, 2, 3, 4}, FALSE, &taken), 0);
  EXPECT_EQ(taken, 2u);
  EXPECT_EQ(Load(1, 0x1020, {3, 4}, FALSE, &taken), 0);
  EXPECT_EQ(taken, 2u);
  EXPECT_EQ(All(), "[1000-1005][101E-101F][][]");
  EXPECT_FALSE(sectors_[1]->HasSections(FALSE));
}

TEST(FlashRangeTest, FillToBurstsTable) {
  struct Case {
    ULONG burst;
    std::vector<std::pair<ULONG, ULONG>> loads;  // offset, length
    const char* sections;
  } const cases[] = {
      {4, {{6, 1}}, "4-5* 6-6 7-7*"},
      {16, {{0, 4}, {7, 3}}, "0-3 4-6* 7-9 A-F*"},
      {16, {{0, 4}, {0x18, 4}}, "0-3 4-F* 10-17* 18-1B 1C-1F*"},
      {1, {{6, 1}}, "6-6"},
      {8, {{0x3C, 4}}, "38-3B* 3C-3F"},  // the range end is a burst end
      {16, {{0x3C, 2}}, "30-3B* 3C-3D 3E-3F*"},
  };
  for (const Case& c : cases) {
    ComPtr<CoFlashRange> range = NewRange(0x40, 0, 0);
    ASSERT_TRUE(range->SetBurstAndFill(c.burst, 0xEE));
    for (auto [offset, length] : c.loads) {
      std::vector<BYTE> data(length, 0x11);
      ULONG taken = 0;
      ASSERT_EQ(range->Load(offset, length, data.data(), FALSE, &taken), 0);
    }
    ASSERT_TRUE(range->FillToBursts());
    EXPECT_EQ(Sections(range.Get()), c.sections) << c.burst;
    if (c.burst == 4) {
      EXPECT_EQ(*range->BufferAtData(5), 0xEE);
      EXPECT_EQ(range->Bytes(TRUE), 3u);
      EXPECT_EQ(range->Bytes(FALSE), 4u);
      range->RemoveLoaded(TRUE);
      EXPECT_EQ(Sections(range.Get()), "6-6");
    }
  }
}

TEST(FlashRangeTest, BurstWalkFailsOnDataThatNoWholeBurstHolds) {
  ComPtr<CoFlashRange> range = NewRange(0x40, 0x8000, 0x8000);
  ASSERT_TRUE(range->SetBurstAndFill(4, 0xFF));
  const BYTE data[6] = {1, 2, 3, 4, 5, 6};
  ULONG taken = 0;
  ULONG target = 0, address = 0, bursts = 0;
  BYTE* block = nullptr;

  // A start two bytes into a burst, without fill-out: the walk reports the address, no block.
  ASSERT_EQ(range->Load(0x8002, 4, data, FALSE, &taken), 0);
  range->ResetProgramPosition();
  EXPECT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 8), -1);
  EXPECT_EQ(address, 0x8002u);

  // Aligned data with a trailing part shorter than a burst: one block, then the failure.
  range->FreeData();
  ASSERT_EQ(range->Load(0x8000, 6, data, FALSE, &taken), 0);
  range->ResetProgramPosition();
  ASSERT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 8), 1);
  EXPECT_EQ(bursts, 1u);
  EXPECT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 8), -1);
  EXPECT_EQ(address, 0x8004u);

  // After fill-out the walk hands out everything and ends.
  ASSERT_TRUE(range->FillToBursts());
  range->ResetProgramPosition();
  ASSERT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 8), 1);
  EXPECT_EQ(bursts, 2u);
  EXPECT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 8), 0);

  // No block can be made of no bursts; a burst size of 0 is refused and never used.
  range->ResetProgramPosition();
  EXPECT_EQ(range->NextBurstBlock(&target, &address, &bursts, &block, 0), -1);
  EXPECT_FALSE(range->SetBurstAndFill(0, 0xFF));
  EXPECT_EQ(range->GetBurstSize(), 4u);
  ComPtr<CoFlashSector> sector = NewSector({{0, 0x10}});
  EXPECT_FALSE(sector->SetBurstAndFill(0, 0xFF));
  EXPECT_EQ(sector->GetRangeAt(0)->GetBurstSize(), 1u);
}

// Random loads, fill to bursts, then the walk: every loaded byte lies in exactly one block, and
// the blocks hold fill bytes only where nothing was loaded.
TEST(FlashRangeTest, RandomLoadsWalkAsWholeBursts) {
  std::mt19937 random(46);
  for (int round = 0; round < 200; ++round) {
    const ULONG bursts[] = {1, 2, 4, 8, 16, 32};
    const ULONG burst = bursts[random() % 6];
    const ULONG size = 0x200, dataStart = 0x10000, targetStart = 0x80000;
    ComPtr<CoFlashRange> range;
    ASSERT_EQ(platform::CreateInstance(&range), S_OK);
    range->SetExternal(size, targetStart, dataStart);
    ASSERT_TRUE(range->SetBurstAndFill(burst, 0xFF));
    std::vector<int> loaded(size, -1);  // the byte loaded at each offset, -1 none
    for (int n = random() % 8 + 1; n > 0; --n) {
      const ULONG offset = random() % size, length = std::min<ULONG>(random() % 40 + 1, size - offset);
      std::vector<BYTE> data(length);
      for (BYTE& b : data) b = static_cast<BYTE>(random() % 0xFF);  // never the erased value
      ULONG taken = 0;
      ASSERT_EQ(range->Load(dataStart + offset, length, data.data(), TRUE, &taken), 0);
      ASSERT_EQ(taken, length);
      for (ULONG i = 0; i < length; ++i) loaded[offset + i] = data[i];
    }
    ASSERT_TRUE(range->FillToBursts());
    std::vector<int> covered(size, 0);
    range->ResetProgramPosition();
    ULONG target = 0, address = 0, count = 0;
    BYTE* block = nullptr;
    int result = 0;
    while ((result = range->NextBurstBlock(&target, &address, &count, &block, random() % 5 + 1)) == 1) {
      ASSERT_EQ((address - dataStart) % burst, 0u);
      ASSERT_EQ(target - targetStart, address - dataStart);
      for (ULONG i = 0; i < count * burst; ++i) {
        const ULONG offset = address - dataStart + i;
        ASSERT_LT(offset, size);
        ++covered[offset];
        ASSERT_EQ(block[i], loaded[offset] >= 0 ? loaded[offset] : 0xFF) << round << " " << offset;
      }
    }
    ASSERT_EQ(result, 0) << round;
    for (ULONG i = 0; i < size; ++i) {
      ASSERT_LE(covered[i], 1) << round << " " << i;
      if (loaded[i] >= 0) {
        ASSERT_EQ(covered[i], 1) << round << " " << i;
      }
    }
  }
}

TEST(FlashRangeTest, AddressViewsAndStash) {
  ComPtr<CoFlashRange> range = NewRange(0x100, 0x1000, 0x9000);
  EXPECT_EQ(range->DataStart(), 0x1000u);  // on-chip: data view physical, target view remapped
  EXPECT_EQ(range->TargetStart(), 0x9000u);
  EXPECT_EQ(range->ToTarget(0x1010), 0x9010u);
  EXPECT_EQ(range->TargetEndAddr(), 0x90FFu);
  range->SetAddressViews(FALSE, TRUE);
  EXPECT_EQ(range->DataStart(), 0x9000u);
  EXPECT_EQ(range->TargetStart(), 0x1000u);
  range->SetAddressViews(TRUE, FALSE);

  ComPtr<CoFlashSector> sector;
  ASSERT_EQ(platform::CreateInstance(&sector), S_OK);
  sector->AddRange(range.Get());
  const BYTE data[2] = {7, 8};
  ULONG taken = 0;
  ASSERT_EQ(sector->Load(0x1010, 2, data, FALSE, &taken), 0);
  sector->SetSelected(TRUE);
  ASSERT_TRUE(sector->Stash());
  EXPECT_FALSE(sector->IsSelected());
  EXPECT_FALSE(sector->HasSections(FALSE));
  EXPECT_TRUE(sector->HasStash());
  EXPECT_FALSE(range->HasBuffer());
  ASSERT_TRUE(sector->Restore());
  EXPECT_TRUE(sector->IsSelected());
  EXPECT_FALSE(sector->HasStash());
  EXPECT_EQ(Sections(range.Get()), "1010-1011");
  EXPECT_EQ(*range->BufferAt(0x9011), 8);
  ASSERT_TRUE(sector->Stash());
  sector->DropStash();
  EXPECT_FALSE(sector->HasStash());
  ASSERT_TRUE(sector->Restore());  // nothing left to restore
  EXPECT_FALSE(sector->HasSections(FALSE));
}

// Calls a member of a dispatch object by name; the HRESULT, the value in *result.
HRESULT Call(IDispatch* object, const char* name, Variant* result, std::vector<Variant> args = {},
             WORD flags = DISPATCH_METHOD) {
  return platform::InvokeByName(object, name, flags, args, result);
}

TEST(FlashSectorDispatchTest, SectorAndRangeThroughTheirDispatchInterfaces) {
  ComPtr<CoFlashSector> sector = NewSector({{0x1000, 0x10}, {0x1010, 0x20}});
  const BYTE data[4] = {1, 2, 3, 4};
  ULONG taken = 0;
  ASSERT_EQ(sector->Load(0x100E, 4, data, FALSE, &taken), 0);
  ComPtr<IDispatch> disp;
  ASSERT_EQ(sector->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);

  Variant v;
  EXPECT_EQ(Call(disp.Get(), "NumOfRanges", &v), S_OK);
  EXPECT_EQ(v.ToInt32(), 2);
  EXPECT_EQ(Call(disp.Get(), "RangeSize", &v, {Variant(1)}), S_OK);
  EXPECT_EQ(v.ToInt32(), 0x20);
  EXPECT_EQ(Call(disp.Get(), "RangeStartAddr", &v, {Variant(1)}), S_OK);
  EXPECT_EQ(v.ToInt32(), 0x1010);
  EXPECT_NE(Call(disp.Get(), "RangeSize", &v, {Variant(2)}), S_OK);  // past the end
  EXPECT_EQ(sector->RangeSize(2, nullptr), E_POINTER);
  ULONG size = 0;
  EXPECT_EQ(sector->GetRangeSize(-1, &size), E_INVALIDARG);
  EXPECT_EQ(Call(disp.Get(), "NumOfSections", &v), S_OK);
  EXPECT_EQ(v.ToInt32(), 2);

  EXPECT_EQ(Call(disp.Get(), "Range", &v, {Variant(0)}), S_OK);
  ASSERT_EQ(v.vt, VT_DISPATCH);
  IDispatch* range = v.pdispVal;
  Variant r;
  EXPECT_EQ(Call(range, "Size", &r), S_OK);
  EXPECT_EQ(r.ToInt32(), 0x10);
  EXPECT_EQ(Call(range, "TargetAddr", &r), S_OK);
  EXPECT_EQ(r.ToInt32(), 0x1000);
  EXPECT_EQ(Call(range, "NumOfSections", &r), S_FALSE);  // the count comes with S_FALSE
  EXPECT_EQ(r.ToInt32(), 1);
  IDispatch* none = nullptr;
  EXPECT_EQ(sector->GetRangeAt(0)->Section(1, &none), E_INVALIDARG);
  EXPECT_EQ(sector->Section(2, nullptr), E_POINTER);
  EXPECT_EQ(sector->Section(2, &none), E_INVALIDARG);

  // Marks: Selected and SWProtected answer S_FALSE for 0, SWProtection S_OK.
  EXPECT_EQ(Call(disp.Get(), "Selected", &v, {}, DISPATCH_PROPERTYGET), S_FALSE);
  EXPECT_EQ(Call(disp.Get(), "SWProtection", &v, {}, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(Call(disp.Get(), "IsProtected", &v), S_FALSE);
  std::vector<Variant> on = {Variant(1)};
  EXPECT_EQ(platform::InvokeByName(disp.Get(), "SWProtected", DISPATCH_PROPERTYPUT, on, nullptr), S_OK);
  EXPECT_TRUE(sector->IsSWProtected());
  EXPECT_EQ(Call(disp.Get(), "IsProtected", &v), S_OK);
  EXPECT_EQ(v.ToInt32(), 1);
  EXPECT_EQ(Call(disp.Get(), "EmptyState", &v, {}, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(v.ToInt32(), -1);
  EXPECT_EQ(Call(disp.Get(), "Parameter", &v, {}, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(v.ToInt32(), -1);

  EXPECT_EQ(Call(disp.Get(), "RemoveSections", &v, {Variant(0)}), S_OK);
  EXPECT_EQ(sector->SectionCount(), 0u);
  EXPECT_EQ(*sector->GetRangeAt(0)->BufferAtData(0x100E), 0xFF);  // the bytes went back to erased
}

}  // namespace
