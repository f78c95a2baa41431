// The core's memory access filter: its ranges from a core description, and the filter installed
// on the generic target interface's memory map with the test family behind it.
#include "targintf/zircel2/MemoryAccessFilter.h"

#include "components/targintf/memmap/MemMapHandler.h"
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

namespace targintftest {
namespace {

// An object without the memory filter handling that counts what it is asked.
class CZrNoFilterHandling : public platform::ObjectRoot, public IZEBMemoryAccessFilter {
 public:
  // The map offers IZEBMemoryAccessFilter alone, so a query for IZEBHandleMemoryFilter finds
  // nothing; that refusal is what the install test needs from this object.
  BEGIN_COM_MAP(CZrNoFilterHandling)
  COM_INTERFACE_ENTRY(IZEBMemoryAccessFilter)
  END_COM_MAP()
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadMem(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IZEBFlagArray*) override { return E_NOTIMPL; }
};

// A memory filter handling that records what the filter installs and answers as told.
class CZrRecordingHandler : public platform::ObjectRoot, public IZEBHandleMemoryFilter {
 public:
  // Here IZEBHandleMemoryFilter is on offer, so Install gets as far as calling InstallFilter and
  // its arguments can be checked.
  BEGIN_COM_MAP(CZrRecordingHandler)
  COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
  END_COM_MAP()
  HRESULT answer = S_OK;
  // These hold the arguments of the latest call only. A test that wants to see whether
  // RemoveFilter is called again has to set removed back to 0 first, since 0 differs from the
  // identifier 42 given out below.
  ULONG level = 0, count = 0, rights = 0, mode = 0, removed = 0;
  // A plain pointer without a reference: it is usable only while the filter object on the test's
  // stack lives.
  IZEBMemoryAccessFilter* filter = nullptr;
  std::string name;
  HRESULT InstallFilter(ULONG l, ULONG n, const tagZEBMemRange*, ULONG r, ULONG m, IZEBMemoryAccessFilter* f,
                        ULONG* id) override {
    level = l;
    count = n;
    rights = r;
    mode = m;
    filter = f;
    // The identifier is written on S_OK alone, so after a refusal the caller must not count on
    // having received one.
    if (answer == S_OK) *id = 42;
    return answer;
  }
  HRESULT RemoveFilter(ULONG id) override {
    removed = id;
    return S_OK;
  }
  HRESULT WriteMemDirect(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadMemDirect(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteBlockDirect(ULONG, ULONG, ULONG, const BYTE*) override { return E_NOTIMPL; }
  HRESULT ReadBlockDirect(ULONG, ULONG, ULONG, BYTE*) override { return E_NOTIMPL; }
  HRESULT CalcCRCDirect(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetFilterName(ULONG, BSTR text) override {
    name = platform::BstrToUtf8(text);
    return S_OK;
  }
  HRESULT GetFilterName(ULONG, BSTR*) override { return E_NOTIMPL; }
};

class ZircelFilterTest : public TargIntfTest {
 protected:
  void SetUp() override {
    TargIntfTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // lines below would run on a fixture that is half built.
    if (HasFatalFailure()) return;
    script_->memMapOptions = 0xFF;
    // Two patterns tell the sources apart: 0xAA fills 0x100 to 0x1FF, where the tests put their
    // filters, and 0xBB fills the 0x100 bytes above. A zero read from either area can then only
    // come from the filter.
    std::fill(script_->memory.begin() + 0x100, script_->memory.begin() + 0x200, 0xAA);
    std::fill(script_->memory.begin() + 0x200, script_->memory.begin() + 0x300, 0xBB);
  }
  // The map is looked up again on each call and kept in map_, so the plain pointer returned stays
  // referenced while the caller uses it.
  IZEBMemoryMap* Memory() {
    map_ = object_->GetMemMapHandlerObject()->FindMapById(0);
    return static_cast<IZEBMemoryMap*>(map_.Get());
  }
  // The filter's ranges from core description entries ("FilterMemAccRange%d" with the index).
  std::vector<std::pair<ULONG, ULONG>> RangesOf(const std::map<int, std::string>& entries) {
    // The description is shared by the rows of the table, so entries left from the row before
    // would show up in this one.
    core_->texts.clear();
    for (const auto& [index, text] : entries) core_->texts["FilterMemAccRange" + std::to_string(index)] = text;
    CZEBCoreInfoWrapper core;
    EXPECT_TRUE(core.Create(static_cast<IZEBCoreInfo*>(core_.Get())));
    CMyMemoryAccessFilter filter(ZircelGen2);
    filter.AddRange(1, 1);  // replaced by the load
    // The row without entries expects an empty list, so the load has to drop the range added above
    // even when the description offers nothing in its place.
    filter.LoadRanges(core);
    std::vector<std::pair<ULONG, ULONG>> ranges;
    for (const tagZEBMemRange& range : filter.GetRanges()) ranges.emplace_back(range.start, range.size);
    return ranges;
  }

  ComPtr<CoMemMap> map_;
};

TEST_F(ZircelFilterTest, RangesComeFromTheCoreDescription) {
  using Ranges = std::vector<std::pair<ULONG, ULONG>>;
  // Entries are keyed by index so that a row can leave one out. Both ends of a range belong to it:
  // 0x100-0x1FF has the size 0x1FF - 0x100 + 1 = 0x100, and 0x10-0x10 has the size 1. A malformed
  // entry is passed over and the next index still read, while a missing or empty one ends the
  // list.
  struct Case {
    const char* what;
    std::map<int, std::string> entries;
    Ranges ranges;
  } const cases[] = {
      {"256 bytes", {{0, "0x00000100-0x000001FF"}}, {{0x100, 0x100}}},
      {"the gap ends the list", {{0, "0x00000100-0x000001FF"}, {2, "0x00000300-0x000003FF"}}, {{0x100, 0x100}}},
      {"without 0x skipped", {{0, "100-1FF"}, {1, "0xF0000000-0xF00000FF"}}, {{0xF0000000, 0x100}}},
      {"reversed skipped", {{0, "0x00000200-0x000001FF"}, {1, "0x00000010-0x00000010"}}, {{0x10, 1}}},
      {"empty entry", {{0, ""}, {1, "0x00000100-0x000001FF"}}, {}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RangesOf(c.entries), c.ranges);
  }
}

// Runs the filter against the real memory map: the access log and the memory patterns show whether
// an access got through to the family.
TEST_F(ZircelFilterTest, AccessesInsideTheRangesNeverReachTheFamily) {
  Connected();
  CMyMemoryAccessFilter filter(ZircelGen2);
  filter.AddRange(0x100, 0x100);
  ASSERT_EQ(filter.Install(family_.Get()), 1);
  ASSERT_TRUE(filter.IsInstalled());
  ComPtr<IZEBHandleMemoryFilter> filters;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&filters)), S_OK);
  Bstr name;
  // The name is asked for with the filter's own cookie, which shows that the cookie is the
  // identifier the family knows it by.
  ASSERT_EQ(filters->GetFilterName(filter.GetCookie(), &name), S_OK);
  EXPECT_EQ(name.Utf8(), "FilterMemAcc");

  // Connecting may have logged accesses of its own; from here on the log holds only what the
  // filter lets through.
  script_->accesses.clear();
  // Reads inside give zeros and say that they were refused, single, listed or as a block.
  ULONG value = 0x5555;
  EXPECT_EQ(Memory()->ReadMem(1, 0x104, &value), S_MEMACCESS_REFUSED);
  EXPECT_EQ(value, 0u);
  const ULONG addresses[] = {0x108, 0x10C};
  ULONG values[] = {7, 7};
  EXPECT_EQ(Memory()->ReadMemMulti(3, 2, addresses, values, nullptr), S_MEMACCESS_REFUSED);
  // The OR is zero only if both values are, so one check covers the list.
  EXPECT_EQ(values[0] | values[1], 0u);
  BYTE block[16];
  std::fill(std::begin(block), std::end(block), 0x77);
  EXPECT_EQ(Memory()->ReadBlock(1, 0x110, 16, block, nullptr), S_MEMACCESS_REFUSED);
  EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](BYTE b) { return b == 0; }));
  // Writes inside are swallowed.
  const BYTE ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The caller is told S_OK although nothing is written, so only the log and the memory can show
  // that the write was dropped.
  EXPECT_EQ(Memory()->WriteMem(3, 0x120, 0x12345678, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(Memory()->WriteBlock(1, 0x130, 16, ones, nullptr), S_OK);
  // This has to be checked before the accesses outside the range, which do reach the family.
  EXPECT_TRUE(script_->accesses.empty());
  EXPECT_EQ(script_->memory[0x120], 0xAA);
  EXPECT_EQ(script_->memory[0x130], 0xAA);
  // Outside untouched by the filter.
  EXPECT_EQ(Memory()->WriteBlock(1, 0x200, 16, ones, nullptr), S_OK);
  EXPECT_EQ(script_->memory[0x200], 1);
  EXPECT_EQ(Memory()->ReadMem(1, 0x210, &value), S_OK);
  EXPECT_EQ(value, 0xBBu);

  // Removed: the family answers again.
  filter.Remove(family_.Get());
  EXPECT_FALSE(filter.IsInstalled());
  EXPECT_EQ(filter.GetCookie(), 0u);
  // The same address was refused above; 0xAA is the fill of SetUp.
  EXPECT_EQ(Memory()->ReadMem(1, 0x104, &value), S_OK);
  EXPECT_EQ(value, 0xAAu);
}

TEST_F(ZircelFilterTest, InstallWithoutRangesOrHandlingAndTheIdleCookie) {
  Connected();
  CMyMemoryAccessFilter empty(ZircelGen2);
  // With no ranges either, the null target still gives 0, so it is rejected before the empty list
  // can count as success.
  EXPECT_EQ(empty.Install(nullptr), 0);
  EXPECT_EQ(empty.Install(family_.Get()), 1);  // nothing to install
  EXPECT_FALSE(empty.IsInstalled());
  EXPECT_EQ(empty.GetCookie(), 0u);

  // Another filter with identifier 1 stays when the empty one is removed.
  CMyMemoryAccessFilter other(ZircelGen2);
  other.AddRange(0x100, 0x100);
  ASSERT_EQ(other.Install(family_.Get()), 1);
  // The empty filter's cookie is 0, which means "not installed" in this generation, so its Remove
  // must leave the family's filters alone.
  empty.Remove(family_.Get());
  ULONG value = 1;
  EXPECT_EQ(Memory()->ReadMem(1, 0x100, &value), S_MEMACCESS_REFUSED);
  EXPECT_EQ(value, 0u);
  other.Remove(family_.Get());

  auto bare = hostfakes::Make<CZrNoFilterHandling>();
  // The filter was removed just above and still has its range, so the 0 comes from the missing
  // interface and not from an empty list.
  EXPECT_EQ(other.Install(bare.Get()), 0);
  EXPECT_FALSE(other.IsInstalled());

  // The first generation marks "not installed" with all ones.
  CMyMemoryAccessFilter first(ZircelGen1);
  // The idle value depends on the generation: 0 for ZircelGen2 and 0xFFFFFFFF here. IsInstalled
  // has to compare with the right one, or a new first generation filter would pass for installed.
  EXPECT_EQ(first.GetCookie(), 0xFFFFFFFFu);
  EXPECT_FALSE(first.IsInstalled());
  first.AddRange(0x100, 0x10);
  ASSERT_EQ(first.Install(family_.Get()), 1);
  EXPECT_TRUE(first.IsInstalled());
  first.Remove(family_.Get());
  EXPECT_EQ(first.GetCookie(), 0xFFFFFFFFu);
  EXPECT_EQ(Memory()->ReadMem(1, 0x100, &value), S_OK);
  EXPECT_EQ(value, 0xAAu);
}

TEST_F(ZircelFilterTest, WhatTheFilterInstallsAndItsCallbacksAnswer) {
  auto handler = hostfakes::Make<CZrRecordingHandler>();
  CMyMemoryAccessFilter filter(ZircelGen2);
  filter.AddRange(0x100, 0x100);
  filter.AddRange(0x400, 0x10);
  // S_FALSE is a success code to the SUCCEEDED macro, yet it has to count as a refusal just like
  // E_FAIL.
  for (HRESULT refused : {S_FALSE, E_FAIL}) {
    handler->answer = refused;
    EXPECT_EQ(filter.Install(handler.Get()), 0);
    EXPECT_FALSE(filter.IsInstalled());
  }
  handler->answer = S_OK;
  ASSERT_EQ(filter.Install(handler.Get()), 1);
  EXPECT_EQ(filter.GetCookie(), 42u);
  EXPECT_EQ(handler->level, 99u);
  EXPECT_EQ(handler->count, 2u);
  EXPECT_EQ(handler->rights, 3u);
  EXPECT_EQ(handler->mode, 0u);
  EXPECT_EQ(handler->name, "FilterMemAcc");

  // The callbacks: zeros with 0x00040400 for reads, writes swallowed; no reference counting.
  IZEBMemoryAccessFilter* callback = handler->filter;
  ASSERT_NE(callback, nullptr);
  // The answers are fixed and do not follow a count. The filter lives on the stack, so a Release
  // that deleted it at zero would destroy an object it does not own.
  EXPECT_EQ(callback->AddRef(), 1u);
  EXPECT_EQ(callback->Release(), 0u);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(callback));
  ComPtr<IZEBHandleMemoryFilter> none;
  EXPECT_EQ(callback->QueryInterface(IID_PPV_ARGS(&none)), E_NOINTERFACE);
  ULONG value = 9, values[3] = {9, 9, 9};
  const ULONG addresses[3] = {0x100, 0x104, 0x108};
  BYTE block[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(callback->ReadMem(3, 0x100, &value), S_MEMACCESS_REFUSED);
  EXPECT_EQ(callback->ReadMemMulti(3, 3, addresses, values, nullptr), S_MEMACCESS_REFUSED);
  // An odd start and a length of five show that the block is cleared byte by byte and not in whole
  // words.
  EXPECT_EQ(callback->ReadBlock(1, 0x101, 5, block, nullptr), S_MEMACCESS_REFUSED);
  EXPECT_EQ(value | values[0] | values[1] | values[2], 0u);
  EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](BYTE b) { return b == 0; }));
  EXPECT_EQ(callback->WriteMem(3, 0x100, 1, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(callback->WriteMemMulti(3, 3, addresses, values, nullptr), S_OK);
  EXPECT_EQ(callback->WriteBlock(1, 0x101, 5, block, nullptr), S_OK);

  filter.Remove(handler.Get());
  EXPECT_EQ(handler->removed, 42u);
  // Cleared so that a second removal would be visible.
  handler->removed = 0;
  filter.Remove(handler.Get());  // not installed: nothing asked
  EXPECT_EQ(handler->removed, 0u);
}

}  // namespace
}  // namespace targintftest
