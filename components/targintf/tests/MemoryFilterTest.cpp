// The memory filter list: filters from a controller description, installation and removal of
// external filters, the range lists and the routing of every primitive.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "components/targintf/memmap/MemoryFilter.h"
#include "components/targintf/tests/SimBoardDatabase.h"
#include "components/targintf/tests/TestExternalFilter.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ComPtr;

// The raw primitives over a sparse memory; each access is recorded.
using Access = CTestAccess;

// Bottom layer beneath the list under test. What arrives here has already passed the filters, so
// the tests prove a refusal by the missing entry in `accesses`. Single and block reads and writes
// work on `memory`; the multiple, fill, copy and checksum calls are merely logged and answered
// with success.
class CRecordingProvider : public CMemoryAccessProvider {
 public:
  std::map<ULONG, BYTE> memory;
  std::vector<Access> accesses;
  // Assembles the bytes little-endian. An address that was never written counts as 0 and, because
  // of `find`, is not added to the map: with just 0x10 holding 0xF0, a width of 2 gives 0x00F0.
  ULONG Word(ULONG address, ULONG width) const {
    ULONG value = 0;
    for (ULONG i = 0; i < width; ++i) {
      const auto it = memory.find(address + i);
      value |= static_cast<ULONG>(it == memory.end() ? 0 : it->second) << (8 * i);
    }
    return value;
  }
  // The width comes from the low byte of the mode: 1 and 2 stand for themselves, everything else
  // means four bytes. Mode 0x80000003 therefore still counts as four.
  static ULONG Width(ULONG mode) { return (mode & 0xFF) == 1 ? 1 : (mode & 0xFF) == 2 ? 2 : 4; }

  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override {
    // The mask takes the place of the count in the record and is not applied to the stored value.
    // Merging with the old contents must have happened before this call, which the masked write
    // test depends on.
    accesses.push_back({"WriteMem", mode, address, mask});
    for (ULONG i = 0; i < Width(mode); ++i) memory[address + i] = static_cast<BYTE>(value >> (8 * i));
    return S_OK;
  }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override {
    accesses.push_back({"ReadMem", mode, address, 1});
    *value = Word(address, Width(mode));
    return S_OK;
  }
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG*, IUnknown*) override {
    // Records the first address and the count of the run, so a run must hold at least one address
    // and its other addresses do not show up in the expectations.
    accesses.push_back({"WriteMemMulti", mode, addresses[0], count});
    return S_OK;
  }
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG*, IZEBFlagArray*) override {
    // The caller's value array is left untouched; tests can check how a multiple read was routed,
    // not what it returned.
    accesses.push_back({"ReadMemMulti", mode, addresses[0], count});
    return S_OK;
  }
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown*) override {
    accesses.push_back({"WriteBlock", mode, start, count});
    for (ULONG i = 0; i < count; ++i) memory[start + i] = data[i];
    return S_OK;
  }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray*) override {
    accesses.push_back({"ReadBlock", mode, start, count});
    // Reading byte by byte through Word lets a block cross holes in the sparse memory, which come
    // back as 0.
    for (ULONG i = 0; i < count; ++i) data[i] = static_cast<BYTE>(Word(start + i, 1));
    return S_OK;
  }
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG) override {
    accesses.push_back({"FillBlock", mode, start, count});
    return S_OK;
  }
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG, ULONG count) override {
    accesses.push_back({"CopyBlock", mode, source, count});
    return S_OK;
  }
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override {
    accesses.push_back({"CalcCRC", mode, start, count});
    *checksum = count;
    return S_OK;
  }
};

// A flag array that records which items were marked as not done.
class CMarks : public platform::ObjectRoot, public IZEBFlagArray {
 public:
  BEGIN_COM_MAP(CMarks)
    COM_INTERFACE_ENTRY(IZEBFlagArray)
  END_COM_MAP()
  std::vector<bool> flags;
  // Index of the next flag to mark. InitFlags leaves it alone, so a test positions it separately.
  ULONG cursor = 0;
  HRESULT InitFlags(ULONG bits, LONG fill) override {
    flags.assign(bits, fill != 0);
    return S_OK;
  }
  HRESULT Unused4(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ClearFlags() override { return E_NOTIMPL; }
  HRESULT WriteBits(ULONG, const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ReadBits(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Unused8(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetFlagCount(LONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetFlag(ULONG) override { return E_NOTIMPL; }
  HRESULT ClearFlag(ULONG) override { return E_NOTIMPL; }
  HRESULT TestFlag(ULONG) override { return E_NOTIMPL; }
  HRESULT IsAllocated() override { return flags.empty() ? S_FALSE : S_OK; }
  HRESULT WriteBitsAtCursor(ULONG, const BYTE*, ULONG*) override { return E_NOTIMPL; }
  HRESULT AdvanceCursor(ULONG n) override {
    cursor += n;
    return S_OK;
  }
  HRESULT SetCursor(ULONG bit) override {
    cursor = bit;
    return S_OK;
  }
  HRESULT GetCursor(ULONG* bit) override {
    *bit = cursor;
    return S_OK;
  }
  HRESULT SetNextFlags(ULONG n) override {
    for (ULONG i = 0; i < n; ++i) {
      // The cursor may have been moved past the end by SetCursor or AdvanceCursor, which check no
      // bounds. The array grows to fit, and the skipped flags stay false.
      if (cursor >= flags.size()) flags.resize(cursor + 1);
      flags[cursor++] = true;
    }
    return S_OK;
  }
  HRESULT ClearNextFlags(ULONG) override { return E_NOTIMPL; }
  // Counts the marked flags wherever they stand, so a comparison with it checks how many items
  // were marked and not which ones.
  ULONG Marked() const { return static_cast<ULONG>(std::count(flags.begin(), flags.end(), true)); }
};

// Fixture with a list wired to the recording provider and a log sink. A test adds devices to the
// fake controller first and then calls InitFromMcuInfo, which turns them into filters. To
// configure the list a second time, the tests call Reset and then Init again before the next
// InitFromMcuInfo.
class MemoryFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(list_.Init(&diag_, &provider_));
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(10, log_.Get(), nullptr);
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
  }
  // A memory device of the controller with its handler, mode and one range.
  fakes::CFakeMemDevInfo* Device(const char* name, const char* handler, const char* mode, ULONG start, ULONG size) {
    return AddMemoryDevice(mcu_.Get(), name, handler, mode, start, size);
  }
  // Returns the text of each logged line in order, whatever its level; the dump test uses it for
  // its listing as well.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (const auto& line : log_->lines) texts.push_back(line.text);
    return texts;
  }
  ULONG Install(ULONG level, ULONG rights, ULONG start, ULONG size, CTestExternalFilter* external) {
    const tagZEBMemRange range{start, size};
    ULONG id = 0;
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void. After a
    // failure the test carries on with whatever is in `id`.
    EXPECT_EQ(list_.InstallFilter(level, 1, &range, rights, kMemFilterReadOnly, external, &id), S_OK);
    return id;
  }

  // Members are destroyed in reverse order, so the list goes before the provider and the
  // diagnostic helper whose addresses Init received. Keep `list_` declared after both.
  CZEBDiagHelper diag_{nullptr, "memmap", nullptr};
  CRecordingProvider provider_;
  CMemoryFilterList list_;
  ComPtr<hostfakes::CLogSink> log_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
};

TEST_F(MemoryFilterTest, ReadOnlyDeviceRefusesWritesAndReadsPassTheStandardFilter) {
  list_.m_dwOptions = 0xFF;
  mcu_->highestAddress = 0xFFFFFFFF;
  Device("EXTROM", "AccessFilter", "readonly", 0x80000000, 0x80000);
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  // The refusal is an S_ code, hence a success value to the SUCCEEDED macro; callers have to
  // compare the result itself. The mode is spelled "readonly" here and "ReadOnly" in other tests,
  // and both are accepted.
  EXPECT_EQ(list_.WriteMem(3, 0x80000010, 1, 0), S_MEMACCESS_REFUSED);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Write access to memory range 0x80000000-0x8007FFFF refused !"});
  ULONG value = 0;
  EXPECT_EQ(list_.ReadMem(3, 0x80000010, &value), S_OK);
  // The single entry is the read. The refused write before it did not reach the provider.
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"ReadMem", 3, 0x80000010, 1}}));
  // 0x7FFFFFF0 plus 0x20 bytes ends at 0x8000000F, so the last 16 bytes lie in the read-only
  // device. A partial overlap is enough to make the whole stretch not writable.
  EXPECT_FALSE(list_.IsWritable(0x7FFFFFF0, 0x20));
  EXPECT_TRUE(list_.IsWritable(0x1000, 0x20));
}

TEST_F(MemoryFilterTest, FlashModuleTakesTheWritesOfAKorvanDeviceUntilItIsRemoved) {
  list_.m_dwOptions = 0xFF;
  Device("FLASH", "Korvan", nullptr, 0x0, 0x40000);
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  EXPECT_EQ(list_.WriteMem(3, 0x100, 1, 0), S_MEMACCESS_REFUSED);
  auto module = hostfakes::Make<CTestExternalFilter>();
  // The lower level number wins: at level 16 the module's filter comes before the device's own
  // one, which has just refused the same write.
  const ULONG id = Install(16, kMemRightsWrite, 0, 0x40000, module.Get());
  EXPECT_EQ(list_.WriteMem(3, 0x100, 1, 0), S_OK);
  const BYTE data[0x10] = {};
  // The block runs from 0x3FFF8 to 0x40007 and the module's range ends at 0x3FFFF. Eight bytes go
  // to the module and the other eight go on to the provider, each part with its own start and
  // count.
  EXPECT_EQ(list_.WriteBlock(3, 0x3FFF8, 0x10, data, nullptr), S_OK);
  EXPECT_EQ(module->taken, (std::vector<Access>{{"WriteMem", 3, 0x100, 0}, {"WriteBlock", 3, 0x3FFF8, 8}}));
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"WriteBlock", 3, 0x40000, 8}}));
  // Still not writable, although the write to 0x100 succeeded a moment ago. IsWritable does not
  // forecast whether WriteMem will be taken by an external filter.
  EXPECT_FALSE(list_.IsWritable(0x100, 4));
  EXPECT_EQ(list_.RemoveFilter(id), S_OK);
  // Removing the module's filter brings the device's refusal back without a new InitFromMcuInfo.
  EXPECT_EQ(list_.WriteMem(3, 0x100, 1, 0), S_MEMACCESS_REFUSED);
  EXPECT_EQ(list_.FindFilter(id), nullptr);

  // With the flash programming server's own filters asked for, the device gets none.
  list_.Reset();
  ASSERT_TRUE(list_.Init(&diag_, &provider_));
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), TRUE));
  EXPECT_EQ(list_.GetFilterCount(), 1u);
}

TEST_F(MemoryFilterTest, DeviceModes) {
  list_.m_dwOptions = 0xFF;
  Device("WW", "AccessFilter", "WarnWrite", 0x1000, 0x100);
  Device("NA", "AccessFilter", "NoAccess", 0x2000, 0x100);
  Device("WO", "AccessFilter", "WriteOnly", 0x3000, 0x100);
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  ULONG value = 0;
  struct Case {
    const char* what;
    HRESULT result;
    const char* warning;
  };
  // The accesses run inside the initialiser. A braced list is evaluated from left to right, so the
  // log order matches the order of the rows, and the comparison of the warnings relies on that.
  const Case cases[] = {
      {"write WW", list_.WriteMem(3, 0x1000, 1, 0), "Write access to memory range 0x00001000-0x000010FF occured !"},
      {"read WW", list_.ReadMem(3, 0x1000, &value), nullptr},
      {"write NA", list_.WriteMem(3, 0x2000, 1, 0), "Write access to memory range 0x00002000-0x000020FF refused !"},
      {"read NA", list_.ReadMem(3, 0x2000, &value), "Access to memory range 0x00002000-0x000020FF blocked !"},
      {"write WO", list_.WriteMem(3, 0x3000, 1, 0), nullptr},
      {"read WO", list_.ReadMem(3, 0x3000, &value), "Read access to memory range 0x00003000-0x000030FF refused !"},
  };
  // WarnWrite lets the write through and still logs a line, so its result is S_OK while its row
  // carries a warning text.
  const HRESULT expected[] = {S_OK, S_OK, S_MEMACCESS_REFUSED, S_MEMACCESS_REFUSED, S_OK, S_MEMACCESS_REFUSED};
  std::vector<std::string> warnings;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, expected[i]) << cases[i].what;
    if (cases[i].warning) warnings.push_back(cases[i].warning);
  }
  EXPECT_EQ(Warnings(), warnings);

  // The three valid devices are still in the controller description, so it is the unknown mode of
  // the fourth that makes the whole initialisation fail.
  Device("BAD", "AccessFilter", "Sometimes", 0x4000, 0x100);
  list_.Reset();
  ASSERT_TRUE(list_.Init(&diag_, &provider_));
  EXPECT_FALSE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
}

TEST_F(MemoryFilterTest, BlockOverARangeBorderIsSplitAndTheRefusedPartMarked) {
  list_.m_dwOptions = 0xFF;
  Device("EXTROM", "AccessFilter", "ReadOnly", 0x80000000, 0x80000);
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  std::vector<BYTE> data(0x200, 0x5A);
  auto progress = hostfakes::Make<CMarks>();
  progress->InitFlags(0x200, 0);
  // The recording provider ignores the progress object and does not move the cursor, so the test
  // places it at the first item of the refused half by hand.
  progress->cursor = 0x100;
  // 0x200 bytes from 0x7FFFFF00 put 0x100 bytes below the device and 0x100 inside it. The lower
  // half is written, the upper half refused, and the mixed outcome has its own result code.
  EXPECT_EQ(list_.WriteBlock(3, 0x7FFFFF00, 0x200, data.data(), static_cast<IZEBFlagArray*>(progress.Get())),
            S_MEMACCESS_PARTIAL);
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"WriteBlock", 3, 0x7FFFFF00, 0x100}}));
  EXPECT_EQ(progress->Marked(), 0x100u);
}

TEST_F(MemoryFilterTest, RangeListsAndIdentifiers) {
  auto a = hostfakes::Make<CTestExternalFilter>();
  auto b = hostfakes::Make<CTestExternalFilter>();
  // Equal levels: the filter installed first owns the overlap.
  const ULONG first = Install(16, kMemRightsWrite, 0x1000, 0x100, a.Get());
  const ULONG second = Install(16, kMemRightsWrite, 0x1080, 0x100, b.Get());
  // The second filter asked for 0x1080-0x117F. The overlap up to 0x10FF stays with the first, so
  // its range is trimmed to start at 0x1100.
  ASSERT_EQ(list_.WriteRanges().size(), 2u);
  EXPECT_EQ(list_.WriteRanges()[0]->m_end, 0x10FFu);
  EXPECT_EQ(list_.WriteRanges()[0]->m_filter->GetId(), first);
  EXPECT_EQ(list_.WriteRanges()[1]->m_start, 0x1100u);
  EXPECT_EQ(list_.WriteRanges()[1]->m_filter->GetId(), second);
  EXPECT_TRUE(list_.ReadRanges().empty());

  // Two ranges of one installation that share an address: nothing installed, the identifier free.
  const tagZEBMemRange overlapping[] = {{0x5000, 0x100}, {0x50FF, 0x10}};
  ULONG id = 0;
  // Range ends are inclusive: 0x5000 with size 0x100 ends at 0x50FF, exactly where the second
  // range begins. One shared address is enough for S_FALSE.
  EXPECT_EQ(list_.InstallFilter(16, 2, overlapping, kMemRightsWrite, 0, a.Get(), &id), S_FALSE);
  EXPECT_EQ(list_.GetFilterCount(), 2u);
  EXPECT_EQ(Install(10, kMemRightsRead, 0x9000, 0, a.Get()), 3u);
  // Size 0 reaches the end of the address space.
  EXPECT_EQ(list_.ReadRanges().back()->m_end, 0xFFFFFFFFu);

  // 32 filters at most.
  while (list_.GetFilterCount() < kMaxMemoryFilters) ASSERT_NE(list_.Install(50, 1, 0, a.Get()), nullptr);
  // Filters installed this way have no range yet and still count towards the limit.
  EXPECT_EQ(list_.Install(50, 1, 0, a.Get()), nullptr);
  const tagZEBMemRange one{0, 1};
  // A full list is reported as S_FALSE, not as an error code, so a caller that tests with
  // SUCCEEDED would believe the filter is in place.
  EXPECT_EQ(list_.InstallFilter(50, 1, &one, 1, 0, a.Get(), &id), S_FALSE);
  // Bad arguments are reported as such even while the list is full: a range count of zero and a
  // missing place for the identifier each get their own error.
  EXPECT_EQ(list_.InstallFilter(50, 0, &one, 1, 0, a.Get(), &id), E_INVALIDARG);
  EXPECT_EQ(list_.InstallFilter(50, 1, &one, 1, 0, a.Get(), nullptr), E_POINTER);
}

TEST_F(MemoryFilterTest, MultipleAccessesInAnyOrderForReadsInRangeOrderForWrites) {
  list_.m_dwOptions = 0xFF;
  ASSERT_TRUE(list_.InitStandardRange(0, 0xFFFF));
  auto flash = hostfakes::Make<CTestExternalFilter>();
  const tagZEBMemRange range{0x8000, 0x8000};
  ULONG id = 0;
  ASSERT_EQ(list_.InstallFilter(16, 1, &range, kMemRightsWrite | kMemRightsRead, 0, flash.Get(), &id), S_OK);
  // Two runs, the higher one first: 0x9000 and 0x9004 belong to the flash filter, 0x100 and 0x104
  // to the standard one. Neighbours under the same filter are passed on as one call with a count
  // of 2.
  const ULONG descending[] = {0x9000, 0x9004, 0x100, 0x104};
  ULONG values[4] = {};
  EXPECT_EQ(list_.ReadMemMulti(3, 4, descending, values, nullptr), S_OK);
  // The result is UNMAPPED even though 0x100 is mapped, and by then the flash run has been
  // written. Callers of the multiple write have to pass ascending addresses.
  EXPECT_EQ(list_.WriteMemMulti(3, 4, descending, values, nullptr), S_MEMACCESS_UNMAPPED);
  // Reads: both runs. Writes: the flash run, then the pass is over the range holding 0x100.
  EXPECT_EQ(flash->taken, (std::vector<Access>{{"ReadMemMulti", 3, 0x9000, 2}, {"WriteMemMulti", 3, 0x9000, 2}}));
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"ReadMemMulti", 3, 0x100, 2}}));
}

TEST_F(MemoryFilterTest, MaskedWritesReadModifyWriteUnlessTheTargetMasks) {
  list_.m_dwOptions = 0x07;
  ASSERT_TRUE(list_.InitStandardRange(0, 0xFFFF));
  provider_.memory[0x10] = 0xF0;
  EXPECT_EQ(list_.WriteMem(1, 0x10, 0x0F, 0x0C), S_OK);
  // The mask picks the bits taken from the new value: 0xF0 without 0x0C is 0xF0, 0x0F under 0x0C
  // is 0x0C, and together they give 0xFC.
  EXPECT_EQ(provider_.Word(0x10, 1), 0xFCu);
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"ReadMem", 1, 0x10, 1}, {"WriteMem", 1, 0x10, 0x0C}}));
  // Without the width's bit: not served.
  const BYTE bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(list_.WriteBlock(0x80000003, 0x10, 4, bytes, nullptr), E_NOTIMPL);

  list_.Reset();
  ASSERT_TRUE(list_.Init(&diag_, &provider_));
  // The added bit 0x08 tells the list that the target applies masks itself. The write then goes
  // down unmerged with its mask, and the read before it disappears.
  list_.m_dwOptions = 0x0F;
  ASSERT_TRUE(list_.InitStandardRange(0, 0xFFFF));
  provider_.accesses.clear();
  EXPECT_EQ(list_.WriteMem(1, 0x10, 0x0F, 0x0C), S_OK);
  EXPECT_EQ(provider_.accesses, (std::vector<Access>{{"WriteMem", 1, 0x10, 0x0C}}));
}

TEST_F(MemoryFilterTest, DumpsAtLevel75) {
  // The level has to be raised before InitFromMcuInfo, since that call writes the dump.
  diag_.SetLogLevel(75, log_.Get(), nullptr);
  mcu_->highestAddress = 0xFFFFFF;
  Device("EXTROM", "AccessFilter", "ReadOnly", 0x80000000, 0x80000);
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  // Filters are listed from the lowest level number up, so EXTROM precedes Standard despite its
  // higher ID, while ranges are listed by address. EXTROM has no read range, and the standard
  // range ends at 0x00FFFFFF, so the device's addresses are missing from the read list.
  const std::vector<std::string> expected = {
      "Memory filter list - installed filters:",
      "Memory filter: ID: 2h, Level: 99, Mode: 1, Name: EXTROM",
      "  Range: 0x80000000-0x8007FFFF",
      "Memory filter: ID: 1h, Level: 100, Mode: 3, Name: Standard",
      "  Range: 0x00000000-0x00FFFFFF",
      "Memory filter list - write ranges:",
      "Memory filter range: 0x00000000-0x00FFFFFF --> filter ID: 0x0001, Name: Standard",
      "Memory filter range: 0x80000000-0x8007FFFF --> filter ID: 0x0002, Name: EXTROM",
      "Memory filter list - read ranges:",
      "Memory filter range: 0x00000000-0x00FFFFFF --> filter ID: 0x0001, Name: Standard"};
  EXPECT_EQ(Warnings(), expected);
}

TEST_F(MemoryFilterTest, StandardRangeKeepsAll32Bits) {
  // A Cortex-M controller's RAM at 0x20000000 lies above 24 bits.
  mcu_->highestAddress = 0xE00FFFFF;
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  ASSERT_EQ(list_.WriteRanges().size(), 1u);
  EXPECT_EQ(list_.WriteRanges()[0]->m_end, 0xE00FFFFFu);
  ULONG value = 0;
  EXPECT_EQ(list_.ReadMem(0, 0x20000000, &value), S_OK);

  list_.Reset();
  ASSERT_TRUE(list_.Init(&diag_, &provider_));
  // A highest address of 0 stands for the full 32-bit space, not for a range of one byte.
  mcu_->highestAddress = 0;
  ASSERT_TRUE(list_.InitFromMcuInfo(mcu_.Get(), FALSE));
  EXPECT_EQ(list_.WriteRanges()[0]->m_end, 0xFFFFFFFFu);
}

}  // namespace

namespace {

using platform::ComPtr;

// The simulated Cortex-M board's configuration through the target information database.
TEST(MemoryFilterBoardTest, TheCortexBoardKeepsItsRamMapped) {
  TempDir install, home;
  ScopedEnv homeEnv("HOME", home.Path());
  ComponentRegistry registry;
  ASSERT_NE(registry.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry.error;
  ASSERT_NE(registry.Register(KRV_BIN_DIR "/targbase.so"), nullptr) << registry.error;
  Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
  ASSERT_TRUE(machine.SetValue("Path", install.Path().c_str()));
  ComPtr<IZEBTargbase> db;
  ComPtr<IZEBMcuInfo> mcu;
  // A fatal failure inside the helper leaves just the helper. Without this wrapper the test would
  // go on with an empty `mcu`.
  ASSERT_NO_FATAL_FAILURE(simboard::LoadController(install, db, mcu));

  CZEBDiagHelper diag(nullptr, "memmap", nullptr);
  CRecordingProvider provider;
  {
    // The inner block destroys the list before the database is cleaned up below.
    CMemoryFilterList list;
    list.m_dwOptions = 0xFF;
    ASSERT_TRUE(list.Init(&diag, &provider));
    ASSERT_TRUE(list.InitFromMcuInfo(mcu.Get(), FALSE));
    ULONG value = 0;
    EXPECT_EQ(list.ReadMem(3, 0x20000000, &value), S_OK);
    EXPECT_EQ(list.WriteMem(3, 0x20000000, 1, 0), S_OK);
    // The flash device is the flash programming server's: plain writes are refused.
    EXPECT_EQ(list.WriteMem(3, 0x100, 1, 0), S_MEMACCESS_REFUSED);
  }
  db->Cleanup();
}

}  // namespace
