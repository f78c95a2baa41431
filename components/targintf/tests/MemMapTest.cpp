// The memory maps of the target interface over the test family: the primitives' checks and
// routing, checksums, sections, the handler's maps and settings, the filter interfaces of the
// object, and the access gate.
#include <zlib.h>

#include <future>
#include <numeric>

#include "components/targintf/memmap/MemMapHandler.h"
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ZEBSectionWrappers.h"

namespace targintftest {
namespace {

// Runs the memory maps against a scripted family. A call on a map passes the argument checks and
// the filters before it reaches the family, which records it in the script's access list and works
// on a byte array. Memory devices have to be described before connecting, because the default map
// and its filters are made from the controller description during binding. The tests judge a call
// by its result, the accesses recorded, the bytes in memory, and the log and error texts it
// leaves.
class MemMapTest : public TargIntfTest {
 protected:
  // The options must be in the script before the test connects, since the default map takes them
  // over then. A test that needs other bits sets them ahead of Connected.
  void SetUp() override {
    TargIntfTest::SetUp();
    // Single, multiple and block accesses of every width; masks done by the target.
    script_->memMapOptions = 0xFF;
  }
  // A memory device of the controller with its handler, mode and one range.
  void Device(const char* name, const char* handler, const char* mode, ULONG start, ULONG size) {
    AddMemoryDevice(mcu_.Get(), name, handler, mode, start, size);
  }
  // Null once the component is cleaned up, so Map and Memory need a bound object.
  CoMemMapHandler* Handler() { return object_->GetMemMapHandlerObject(); }
  // The default map (identifier 0).
  CoMemMap* Map() {
    // The member keeps a reference, so the raw pointer handed out stays valid until the next call.
    // Looking the map up each time gives the current one after a new binding.
    map_ = Handler()->FindMapById(0);
    return map_.Get();
  }
  // The map also has a dispatch interface with members of the same names; the cast picks the
  // custom one, which takes plain numbers instead of variants.
  IZEBMemoryMap* Memory() { return static_cast<IZEBMemoryMap*>(Map()); }
  std::vector<BYTE>& Bytes() { return script_->memory; }
  bool Logged(const std::string& prefix) const {
    // Searching backwards from position 0 can match at the start of the line alone, which makes
    // this a prefix test.
    for (const auto& text : LogTexts())
      if (text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool Reported(const std::string& text) const {
    // Compares whole descriptions, unlike Logged, so the expected text must be complete.
    const auto texts = errors_->Descriptions();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  ComPtr<CoMemMap> map_;
};

// Each row starts with an empty access list and log, so its last column is everything that reached
// the family. The final number of a recorded access depends on the member: the mask of a single
// write, the item count of a multiple access, the byte count of a block.
TEST_F(MemMapTest, PrimitivesReachTheFamilyAsTheMapPassesThem) {
  Device("FLASH", "Korvan", nullptr, 0x800, 0x100);
  Connected();
  // The mode that the multiple read with mode 0 is expected to arrive with.
  base_->SetMemMapDefaultMode(3);
  Log(100);
  // The addresses in two descend, so the recorded 0x104 is the first item's address and not the
  // lowest. In odd the first address is aligned and the second is not, so checking just the first
  // would let the call through.
  const ULONG two[] = {0x104, 0x100}, odd[] = {0x100, 0x101};
  const ULONG values[] = {1, 2};
  ULONG out[2] = {}, word = 0;
  const BYTE block[16] = {};
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    std::vector<CTestAccess> reached;
  } const cases[] = {
      // Refused before the access: no trace, nothing asked.
      {"misaligned read", [&] { return Memory()->ReadMem(3, 0x1002, &word); }, E_INVALIDARG, {}},
      {"misaligned multiple", [&] { return Memory()->WriteMemMulti(2, 2, odd, values, nullptr); },
       E_INVALIDARG, {}},
      {"no items", [&] { return Memory()->ReadMemMulti(3, 0, two, out, nullptr); }, E_INVALIDARG, {}},
      {"null data", [&] { return Memory()->WriteBlock(1, 0x100, 16, nullptr, nullptr); }, E_POINTER, {}},
      // Modify checks no alignment; the direct path passes it on, without bit 30.
      {"modify", [&] { return Memory()->ModifyMem(kMemModeDirect | 3, 7, 0x1002, 0xFF); }, S_OK,
       {{"ModifyMem", 3, 0x1002, 0xFF}}},
      // Modify is not served through filters.
      {"filtered modify", [&] { return Memory()->ModifyMem(3, 7, 0x1000, 0xFF); }, E_NOTIMPL, {}},
      // All ones is no mask, on either path.
      {"write", [&] { return Memory()->WriteMem(3, 0x100, 0x11223344, 0xFFFFFFFF); }, S_OK,
       {{"WriteMem", 3, 0x100, 0}}},
      {"direct write", [&] { return Memory()->WriteMem(kMemModeDirect | 3, 0x100, 0x55, 0xFFFFFFFF); }, S_OK,
       {{"WriteMem", 3, 0x100, 0}}},
      // Bit 30 passes no filter: the flash device's refusal does not see it.
      {"refused write", [&] { return Memory()->WriteMem(3, 0x800, 0x66, 0); }, S_MEMACCESS_REFUSED, {}},
      {"direct write to the flash", [&] { return Memory()->WriteMem(kMemModeDirect | 3, 0x800, 0x66, 0); }, S_OK,
       {{"WriteMem", 3, 0x800, 0}}},
      // Mode 0 of a multiple read is the default mode; of a multiple write it stays 0.
      {"multiple read", [&] { return Memory()->ReadMemMulti(0, 2, two, out, nullptr); }, S_OK,
       {{"ReadMemMulti", 3, 0x104, 2}}},
      {"multiple write", [&] { return Memory()->WriteMemMulti(0, 2, two, values, nullptr); }, S_OK,
       {{"WriteMemMulti", 0, 0x104, 2}}},
      // A filtered block goes with the filter's widest block width as its whole mode.
      {"block", [&] { return Memory()->WriteBlock(0x101, 0x200, 16, block, nullptr); }, S_OK,
       {{"WriteBlock", 3, 0x200, 16}}},
      {"fill", [&] { return Memory()->FillBlock(1, 0x200, 16, 0xA5); }, S_OK, {{"FillBlock", 1, 0x200, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_->accesses.clear();
    log_->lines.clear();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(script_->accesses, c.reached);
    // A call refused for its arguments leaves no trace line. One refused by a filter or answered
    // with E_NOTIMPL does, because tracing begins after the argument checks.
    EXPECT_EQ(LogTexts().empty(), c.result == E_INVALIDARG || c.result == E_POINTER);
  }
  // Values pair with addresses by index: the first value, 1, went to 0x104 and the second, 2, to
  // 0x100.
  EXPECT_EQ(Bytes()[0x104], 1);
  EXPECT_EQ(Bytes()[0x100], 2);
  // The last of the 16 bytes from 0x200, so the fill covered its whole length.
  EXPECT_EQ(Bytes()[0x20F], 0xA5);
}

TEST_F(MemMapTest, TraceLinesShowTheCallersArguments) {
  Connected();
  Log(100);
  ULONG value = 0;
  ASSERT_EQ(Memory()->WriteMem(3, 0x100, 0x12, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(Memory()->ReadMem(3, 0x100, &value), S_OK);
  const auto texts = LogTexts();
  // Two lines for each call, one with the arguments on entry and one with the result.
  ASSERT_EQ(texts.size(), 4u);
  // The mask appears as the caller gave it, although an all-ones mask is passed to the family as
  // 0.
  EXPECT_EQ(texts[0], "WriteMem(Mode: 0x00000003, Addr: 0x00000100, Data: 0x00000012, Mask: 0xFFFFFFFF)");
  // The time differs from run to run, so the line is compared up to that point and the state is
  // looked for separately.
  EXPECT_EQ(texts[1].rfind("WriteMem, Result: 0x00000000, Time: ", 0), 0u) << texts[1];
  EXPECT_NE(texts[1].find(", State: 0x00000000"), std::string::npos);
  EXPECT_EQ(texts[2], "ReadMem(Mode: 0x00000003, Addr: 0x00000100)");
  EXPECT_NE(texts[3].find(", Value: 0x00000012"), std::string::npos) << texts[3];
}

TEST_F(MemMapTest, NotConnectedTheMemberFailsButHostChecksumsCompute) {
  AddPrivateConfig(kTestFamilyName);
  // Binds the object and makes its default map without connecting, which is the state this test is
  // about.
  ASSERT_EQ(InitWithCore(), S_OK);
  Errors();
  // The checksum starts at 7 so that a call which left it untouched would not pass unnoticed.
  ULONG value = 0, checksum = 7;
  const BYTE data[2] = {1, 2};
  EXPECT_EQ(Memory()->ReadMem(3, 0x100, &value), E_FAIL);
  EXPECT_TRUE(Reported("Target not connected or not ready for command !"));
  EXPECT_EQ(Memory()->Reserved14(0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(Memory()->CalcBlockCRC(0, 2, data, &checksum), S_OK);
  CZEBCRCCalculator crc;
  // Two bytes fit in one checksum piece, so the result equals a single run of the calculator.
  EXPECT_EQ(checksum, crc.CalcBlock(2, data));
  EXPECT_TRUE(script_->accesses.empty());
}

// The rows cross the log level with the state of the connection. The message about the failed
// block depends on the level, the one about the lost connection does not, and a lost connection
// turns E_ABORT into E_FAIL.
TEST_F(MemMapTest, FailuresAreReportedAndALostConnectionMakesThemEFail) {
  struct Case {
    ULONG level;
    bool lost;
    HRESULT readBlock;
  } const cases[] = {{10, false, E_ABORT}, {10, true, E_FAIL}, {0, true, E_FAIL}, {0, false, E_ABORT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.lost ? ", lost" : ", alive"));
    Connected();
    Errors();
    Log(c.level);
    // Set after connecting, so that the failure hits the accesses under test and not the
    // connection itself.
    script_->memoryFailure = E_ABORT;
    if (c.lost) base_->ReportConnectionLost();
    BYTE data[16];
    EXPECT_EQ(Memory()->ReadBlock(1, 0x100, 16, data, nullptr), c.readBlock);
    // The end address in the message is inclusive: 16 bytes from 0x100 end at 0x10F.
    EXPECT_EQ(Reported("Read memory block 0x00000100-0x0000010F failed !"), c.level >= 10);
    EXPECT_EQ(Reported("Connection to target lost !"), c.lost);
    // A cancelled single read is E_FAIL, without a message.
    ULONG value = 0;
    EXPECT_EQ(Memory()->ReadMem(3, 0x100, &value), E_FAIL);
    EXPECT_FALSE(Reported("Read from memory at 0x00000100 failed !"));
    // The first failed checksum piece ends the checksum, whatever the level.
    script_->accesses.clear();
    ULONG checksum = 0;
    // 0x8001 bytes need two pieces, 0x8000 and 1, so a single recorded access shows that the
    // second was not tried.
    EXPECT_TRUE(FAILED(Memory()->CalcTargetCRC(1, 0, 0x8001, &checksum)));
    EXPECT_EQ(script_->accesses.size(), 1u);
    // Every row connects anew; without the cleanup a lost connection would carry over into the
    // next one.
    ASSERT_EQ(component_->Cleanup(), S_OK);
    script_->memoryFailure = S_OK;
  }
}

TEST_F(MemMapTest, TargetChecksumsArePieceSumsEqualToTheHostChecksums) {
  // Three full pieces of 0x8000 bytes and one byte more.
  Bytes().resize(0x18001);
  // Without i >> 8 the bytes would repeat every 256 and all pieces would be alike. At 0x8000 that
  // term adds 128, so the second piece differs from the first.
  for (size_t i = 0; i < Bytes().size(); ++i) Bytes()[i] = static_cast<BYTE>(i * 7 + (i >> 8));
  Connected();
  // The default map sums 16-bit checksums; a second handler's map computes CRC-32.
  auto second = hostfakes::Make<CoMemMapHandler>();
  ASSERT_TRUE(second->SetTargetInterface(family_.Get(), nullptr));
  ComPtr<IZEBMemoryMapConfig> config;
  ASSERT_EQ(second->CreateMap(family_.Get(), 0, Bstr("crc32").Get(), TRUE, &config), E_FAIL);  // no diagnostics
  CZEBDiagHelper diag(nullptr, "test", nullptr);
  // The handler accepts a target interface without diagnostics but then makes no map, so it is
  // given the interface again together with a helper.
  ASSERT_TRUE(second->SetTargetInterface(family_.Get(), &diag));
  ASSERT_EQ(second->CreateMap(family_.Get(), 0, Bstr("crc32").Get(), TRUE, &config), S_OK);
  ASSERT_EQ(config->SetOptions(0xFF), S_OK);
  ASSERT_EQ(config->InitStandardRange(), S_OK);
  // The pointer is not counted; the map stays alive through the handler until ClearMaps at the
  // end.
  IZEBMemoryMap* crc32Map = static_cast<IZEBMemoryMap*>(second->GetMap(0).Get());

  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "CRC-32" : "16-bit");
    script_->crc32 = wide;
    IZEBMemoryMap* map = wide ? crc32Map : Memory();
    ULONG expected = 0;
    for (ULONG at = 0; at < 0x18000; at += 0x8000) {
      CZEBCRCCalculator crc;
      // Each piece is computed from a fresh start and the results are added, so this is not one
      // checksum over the whole block. The 16-bit sum drops its carry: 0xF000 + 0x2000 gives
      // 0x1000.
      expected = wide ? expected + crc32(0, Bytes().data() + at, 0x8000) : (expected + crc.CalcBlock(0x8000, Bytes().data() + at)) & 0xFFFF;
    }
    script_->accesses.clear();
    ULONG target = 0, host = 0, pattern = 0, block = 0;
    ASSERT_EQ(map->CalcTargetCRC(1, 0, 0x18000, &target), S_OK);
    EXPECT_EQ(script_->accesses, (std::vector<CTestAccess>{{"CalcCRC", 1, 0, 0x8000}, {"CalcCRC", 1, 0x8000, 0x8000},
                                                           {"CalcCRC", 1, 0x10000, 0x8000}}));
    EXPECT_EQ(target, expected);
    ASSERT_EQ(map->CalcBlockCRC(0, 0x18000, Bytes().data(), &host), S_OK);
    EXPECT_EQ(host, expected);

    // The odd size leaves a last piece of one byte, so the pattern checksum has to split short
    // ends just as the block checksum does.
    const std::vector<BYTE> repeated(0x18001, 0xA5);
    ASSERT_EQ(map->CalcPatternCRC(0, 0x18001, 0xA5, &pattern), S_OK);
    ASSERT_EQ(map->CalcBlockCRC(0, 0x18001, repeated.data(), &block), S_OK);
    EXPECT_EQ(pattern, block);

    // Zero bytes: the target is asked nothing and there is no checksum; the host's is 0.
    script_->accesses.clear();
    // Both start at 9, so the zeros below show that the results are written, for the target
    // checksum even though the call fails.
    target = host = 9;
    EXPECT_EQ(map->CalcTargetCRC(1, 0, 0, &target), E_FAIL);
    EXPECT_EQ(target, 0u);
    EXPECT_TRUE(script_->accesses.empty());
    EXPECT_EQ(map->CalcBlockCRC(0, 0, Bytes().data(), &host), S_OK);
    EXPECT_EQ(host, 0u);
  }
  // Takes the maps down while diag still exists; being declared later, it is destroyed before the
  // handler.
  second->ClearMaps();
}

TEST_F(MemMapTest, SectionsAreWrittenAndVerified) {
  Connected();
  CZEBSectionListWrapper list;
  ASSERT_TRUE(list.Create());
  ComPtr<DIZEBMemoryMap> map(static_cast<DIZEBMemoryMap*>(Map()));
  // An empty list is E_FAIL, while a missing list, at the end of the test, is E_INVALIDARG.
  EXPECT_EQ(map->WriteSections(list.GetInterface(), 1), E_FAIL);  // empty

  for (ULONG start : {0x100u, 0x300u}) {
    CZEBSectionWrapper section;
    ASSERT_TRUE(list.AddSection(start, 0x20, 0, section));
    // The wrapper refers to the section inside the list, so bytes stored through this buffer are
    // what WriteSections sends.
    BYTE* data = section.GetBuffer(0, TRUE);
    ASSERT_NE(data, nullptr);
    // Each byte is the low byte of its own address, which gives 0x05 at 0x305 and 0x1F at 0x11F.
    for (ULONG i = 0; i < 0x20; ++i) data[i] = static_cast<BYTE>(start + i);
  }
  EXPECT_EQ(map->WriteSections(list.GetInterface(), 1), S_OK);
  EXPECT_EQ(Bytes()[0x305], 0x05);
  EXPECT_EQ(Bytes()[0x11F], 0x1F);
  std::fill(Bytes().begin(), Bytes().end(), 0);
  // Memory now differs from what the list holds: a read that did not replace the section's data
  // would still show 0x01 at offset 1.
  Bytes()[0x301] = 0xEE;
  EXPECT_EQ(map->ReadSections(list.GetInterface()), S_OK);
  CZEBSectionWrapper read;
  ASSERT_TRUE(list.GetSectionByAddr(0x300, read));
  EXPECT_EQ(read.GetBuffer(0, FALSE)[1], 0xEE);
  EXPECT_EQ(map->WriteSections(nullptr, 0), E_INVALIDARG);
}

TEST_F(MemMapTest, ADispatchMemberAroundTheCustomMemberLeavesNothingHeld) {
  Connected();
  ComPtr<DIZEBMemoryMap> map(static_cast<DIZEBMemoryMap*>(Map()));
  platform::Variant address(0x100), value(0x42), missing;
  // VT_ERROR is how automation passes an optional argument that the caller left out.
  missing.vt = VT_ERROR;
  ASSERT_EQ(map->WriteMem(address, value, missing), S_OK);
  EXPECT_EQ(object_->GetConnectState(), 1);
  // A count above 0 would mean that the dispatch member had entered the object and not left it.
  EXPECT_EQ(object_->GetNestingCount(), 0);
  // Another thread gets the call lock and the handler's lock at once.
  auto other = std::async(std::launch::async, [&] {
    ULONG word = 0;
    const HRESULT hr = Memory()->ReadMem(3, 0x100, &word);
    // A failed read becomes a value that cannot equal the 0x42 expected below.
    return hr == S_OK ? word : 0xFFFFFFFFu;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), 0x42u);
}

TEST_F(MemMapTest, InformationMembersListFiltersAndRanges) {
  Device("FLASH", "Korvan", nullptr, 0x800, 0x400);
  Connected();
  ComPtr<DIZEBMemoryMap> map(static_cast<DIZEBMemoryMap*>(Map()));
  Bstr name;
  LONG count = 0, index = -1;
  platform::Variant start, end;
  ASSERT_EQ(map->get_Name(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "default");
  ASSERT_EQ(map->get_FilterCount(&count), S_OK);
  // The device's filter at index 0 and the standard filter after it, so index 2 is the first
  // invalid one.
  EXPECT_EQ(count, 2);
  ASSERT_EQ(map->FilterName(0, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "FLASH");
  EXPECT_EQ(map->FilterName(2, &name), E_INVALIDARG);
  ASSERT_EQ(map->get_WriteRangeCount(&count), S_OK);
  EXPECT_EQ(count, 3);  // below, the device, above
  // The write ranges are 0 to 0x7FF, 0x800 to 0xBFF and 0xC00 to 0xFFFFFFFF, with inclusive ends.
  // The device splits the standard range in two.
  ASSERT_EQ(map->WriteRangeEnd(2, &end), S_OK);
  EXPECT_EQ(end.vt, VT_UI4);
  EXPECT_EQ(end.ulVal, 0xFFFFFFFFu);
  ASSERT_EQ(map->WriteRangeFilter(1, &index), S_OK);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(map->get_ReadRangeCount(&count), S_OK);
  // The flash device restricts writes and not reads, so the read range stays in one piece.
  EXPECT_EQ(count, 1);
}

TEST_F(MemMapTest, FlashModuleFilterThroughTheTargetInterface) {
  Device("FLASH", "Korvan", nullptr, 0x800, 0x400);
  Connected();
  // Refusals are looked for in the log below.
  Log(10);
  ComPtr<IZEBHandleMemoryFilter> filters;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&filters)), S_OK);
  ComPtr<IZEBHandleMemoryFilterExt> perMap;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&perMap)), S_OK);

  EXPECT_EQ(Memory()->WriteMem(3, 0x800, 1, 0xFFFFFFFF), S_MEMACCESS_REFUSED);
  EXPECT_TRUE(Logged("Write access to memory range 0x00000800-0x00000BFF refused !"));
  // 0x20 bytes from 0x7F0 run to 0x80F and touch the device at 0x800, and a partial overlap is
  // enough. The range from 0x700 ends at 0x71F, below it.
  EXPECT_EQ(base_->IsMemRangeWritable(0x7F0, 0x20), S_FALSE);
  EXPECT_EQ(base_->IsMemRangeWritable(0x700, 0x20), S_OK);

  auto module = hostfakes::Make<CTestExternalFilter>();
  const tagZEBMemRange range{0x800, 0x400};
  ULONG id = 0;
  // Refused for a range count of 0; the next two calls fail for a missing place for the number and
  // for a map 7 that does not exist.
  EXPECT_EQ(filters->InstallFilter(16, 0, &range, 1, kMemFilterReadOnly, module.Get(), &id), E_INVALIDARG);
  EXPECT_EQ(filters->InstallFilter(16, 1, &range, 1, kMemFilterReadOnly, module.Get(), nullptr), E_POINTER);
  EXPECT_EQ(perMap->InstallFilter(7, 16, 1, &range, 1, kMemFilterReadOnly, module.Get(), &id), E_INVALIDARG);
  // Covers the same range as the device's own filter and is asked before it, so writes refused
  // until now go to the module.
  ASSERT_EQ(filters->InstallFilter(16, 1, &range, 1, kMemFilterReadOnly, module.Get(), &id), S_OK);
  EXPECT_EQ(filters->SetFilterName(id, Bstr("flash module").Get()), S_OK);
  Bstr name;
  ASSERT_EQ(filters->GetFilterName(id, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "flash module");
  EXPECT_EQ(filters->GetFilterName(30, &name), E_FAIL);

  script_->accesses.clear();
  EXPECT_EQ(Memory()->WriteMem(3, 0x804, 2, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(module->taken, (std::vector<CTestAccess>{{"WriteMem", 3, 0x804, 0}}));
  // The module took the write in place of the family, so the memory itself was not touched.
  EXPECT_TRUE(script_->accesses.empty());
  EXPECT_EQ(base_->IsMemRangeWritable(0x800, 4), S_FALSE);  // the module's own filter refuses plain writes
  // A write the module refuses (or does in part) says so to the caller; a failure is E_FAIL.
  const BYTE block[4] = {1, 2, 3, 4};
  module->writeAnswer = S_MEMACCESS_REFUSED;
  EXPECT_EQ(Memory()->WriteMem(3, 0x804, 2, 0xFFFFFFFF), S_MEMACCESS_REFUSED);
  module->writeAnswer = S_MEMACCESS_PARTIAL;
  EXPECT_EQ(Memory()->WriteBlock(0, 0x810, 4, block, nullptr), S_MEMACCESS_PARTIAL);
  // Refused and partial are success codes and reach the caller unchanged; failure codes are all
  // meant to look alike, as this one does.
  module->writeAnswer = E_OUTOFMEMORY;
  EXPECT_EQ(Memory()->WriteBlock(0, 0x810, 4, block, nullptr), E_FAIL);
  module->writeAnswer = S_OK;
  // Leaves one recorded access, so that the size checks further down show whether the module was
  // called again.
  module->taken.resize(1);
  // The module reaches the memory beneath itself directly.
  ASSERT_EQ(filters->WriteMemDirect(3, 0x808, 0x77, 0), S_OK);
  ULONG word = 0;
  ASSERT_EQ(filters->ReadMemDirect(3, 0x808, &word), S_OK);
  EXPECT_EQ(word, 0x77u);

  // A read filter whose mode blocks reads blocks them before its object sees them.
  const tagZEBMemRange readRange{0xC00, 0x100};
  ULONG blocking = 0;
  ASSERT_EQ(filters->InstallFilter(16, 1, &readRange, kMemRightsRead, kMemFilterNoAccess, module.Get(), &blocking), S_OK);
  word = 0;
  EXPECT_EQ(Memory()->ReadMem(3, 0xC04, &word), S_MEMACCESS_REFUSED);
  EXPECT_TRUE(Logged("Access to memory range 0x00000C00-0x00000CFF blocked !"));
  // The blocked read did not reach the module although the filter belongs to it.
  EXPECT_EQ(module->taken.size(), 1u);
  ASSERT_EQ(filters->RemoveFilter(blocking), S_OK);

  ASSERT_EQ(filters->RemoveFilter(id), S_OK);
  // With the module gone the device's own filter applies again, so the range is back to refusing
  // writes.
  EXPECT_EQ(Memory()->WriteMem(3, 0x804, 2, 0xFFFFFFFF), S_MEMACCESS_REFUSED);
  EXPECT_EQ(module->taken.size(), 1u);
}

TEST_F(MemMapTest, BindingMakesTheDefaultMapFromTheController) {
  // Without a controller description the standard filter covers everything.
  ASSERT_EQ(InitBare(), S_OK);
  ASSERT_NE(Map(), nullptr);
  EXPECT_EQ(Map()->GetName(), "default");
  ASSERT_EQ(Map()->Filters().GetFilterCount(), 1u);
  EXPECT_EQ(Map()->Filters().WriteRanges()[0]->m_end, 0xFFFFFFFFu);
  ASSERT_EQ(component_->Cleanup(), S_OK);
  // Cleanup gives up the handler and its maps, so the next binding starts from nothing.
  EXPECT_EQ(object_->GetMemMapHandlerObject(), nullptr);

  // A device the filters cannot take fails the binding.
  Device("EXTROM", "AccessFilter", "Sometimes", 0x80000000, 0x1000);
  AddPrivateConfig(kTestFamilyName);
  Errors();
  // The failed binding reports two errors, the exact cause with the device's name and the general
  // one about the filter.
  EXPECT_EQ(InitWithCore(), E_FAIL);
  EXPECT_TRUE(Reported("Memory device 'EXTROM': Mode entry 'Sometimes' invalid !"));
  EXPECT_TRUE(Reported("Failed to install memory access filter !"));
}

TEST_F(MemMapTest, TheFamilysSettingsReachTheDefaultMap) {
  // Width code 1 fits any address, and the same question gets S_OK once connected, so S_FALSE here
  // comes from the missing handler.
  EXPECT_EQ(base_->IsMemAccessAligned(0x1001, 1), S_FALSE);  // no handler yet
  ULONG mode = 0;
  EXPECT_EQ(base_->GetMemMapDefaultMode(&mode), E_FAIL);
  // Replaces the bits from SetUp, and must come before Connected to take effect.
  script_->memMapOptions = 0x40;
  Connected();
  struct Case {
    ULONG address, width;
    HRESULT aligned;
  } const cases[] = {{0x1002, 3, S_FALSE}, {0x1002, 2, S_OK}, {0x1001, 1, S_OK}, {0x1001, 2, S_FALSE}};
  for (const Case& c : cases)
    EXPECT_EQ(base_->IsMemAccessAligned(c.address, c.width), c.aligned) << c.address << "/" << c.width;

  // Adds to the bits already there: 0x40 from the script becomes 0x840.
  base_->SetMemMapOptionBits(0x800);
  base_->SetMemMapDefaultMode(2);
  base_->SetMemMapCap265Value(9);
  ASSERT_EQ(base_->GetMemMapDefaultMode(&mode), S_OK);
  EXPECT_EQ(mode, 2u);
  ULONG ids[] = {262, 261, 264, 265, 266};
  ULONG values[5] = {};
  ASSERT_EQ(component_->QueryCapabilities(5, ids, values), S_OK);
  // Answers stand at the position of their id: 262 shows option 0x40, 264 the default mode 2, 265
  // the 9 set above, and 266 option 0x800.
  EXPECT_EQ(std::vector<ULONG>(values, values + 5), (std::vector<ULONG>{0x40, 0, 2, 9, 0x800}));
  base_->ClearMemMapOptionBits(0x40);
  ULONG options = 1;
  Map()->GetOptions(&options);
  // 0x840 without 0x40 leaves 0x800; clearing touches no other bit.
  EXPECT_EQ(options, 0x800u);
}

TEST_F(MemMapTest, HandlerMapsDefaultsAndCapabilities) {
  Connected();
  auto handler = hostfakes::Make<CoMemMapHandler>();
  CZEBDiagHelper diag(nullptr, "test", nullptr);
  ComPtr<IZEBMemoryMapConfig> config;
  // Without a target interface nothing enters; settings before the first map are the defaults.
  EXPECT_FALSE(handler->EnterAccess(0));
  // There is no map 5, nor any other yet, so the bits go into the defaults that the first map
  // takes over.
  handler->SetOptionBits(0x20, 5);
  handler->SetOptionBits(0x40, 0);
  ULONG value = 0;
  EXPECT_TRUE(handler->QueryCapability(262, &value, 0));
  // Capability 262 shows 0x40 and leaves out 0x20, although both are kept: the map made below gets
  // 0x60.
  EXPECT_EQ(value, 0x40u);
  EXPECT_FALSE(handler->QueryCapability(267, &value, 0));
  ASSERT_TRUE(handler->SetTargetInterface(family_.Get(), &diag));
  ASSERT_EQ(handler->CreateMap(family_.Get(), 0, Bstr("default").Get(), FALSE, &config), S_OK);
  ULONG options = 0;
  config->GetOptions(&options);
  EXPECT_EQ(options, 0x60u);
  // Names are compared without regard to case, so this one is taken even though number 4 is free.
  // The next call fails the other way round, with a new name and a used number.
  EXPECT_EQ(handler->CreateMap(family_.Get(), 4, Bstr("DEFAULT").Get(), FALSE, &config), E_FAIL);
  EXPECT_EQ(handler->CreateMap(family_.Get(), 0, Bstr("other").Get(), FALSE, &config), E_FAIL);
  EXPECT_EQ(handler->GetMapCount(), 1u);

  // Map 1 of a family that offers only the plain memory interface: nothing to reach.
  ASSERT_EQ(handler->CreateMap(family_.Get(), 1, Bstr("second").Get(), FALSE, &config), S_OK);
  ASSERT_EQ(config->InitStandardRange(), S_OK);
  IZEBMemoryMap* second = static_cast<IZEBMemoryMap*>(handler->FindMapByName("SECOND").Get());
  ASSERT_NE(second, nullptr);
  // Neither the direct nor the filtered path has an interface to pass the read to, and both say so
  // with E_NOTIMPL instead of failing on a null pointer.
  EXPECT_EQ(second->ReadMem(kMemModeDirect | 3, 0x100, &value), E_NOTIMPL);
  EXPECT_EQ(second->ReadMem(0, 0x100, &value), E_NOTIMPL);

  // The dispatch interface finds maps by name and index.
  ComPtr<IDispatch> found;
  EXPECT_EQ(handler->Map(platform::Variant("Second"), &found), S_OK);
  EXPECT_EQ(handler->Item(platform::Variant(0), &found), S_OK);
  // Two maps exist, at 0 and 1; an unknown one is S_FALSE and not an error.
  EXPECT_EQ(handler->Map(platform::Variant(2), &found), S_FALSE);

  handler->ClearMaps();
  // Without maps nothing can be entered, even though the target interface was set.
  EXPECT_FALSE(handler->EnterAccess(0));
  EXPECT_EQ(handler->GetMapCount(), 0u);
}

TEST_F(MemMapTest, SharedOperationsOfTheMap) {
  // Alignment by the width code of the mode's low byte.
  const struct {
    ULONG mode, address;
    BOOL aligned;
  } alignments[] = {{3, 0x102, FALSE}, {2, 0x102, TRUE}, {2, 0x101, FALSE}, {3, 0x104, TRUE},
                    {1, 0x103, TRUE},  {0x103, 0x101, FALSE}, {0x4002, 0x101, FALSE}};
  // Bits above the low byte play no part: 0x103 counts as width code 3 and 0x4002 as 2, and 0x101
  // is misaligned for both.
  for (const auto& a : alignments) EXPECT_EQ(CoMemMap::CheckAlignment(a.mode, a.address), a.aligned) << a.mode;
  EXPECT_EQ(CoMemMap::GetState(), 0u);
  ULONG number = 0;
  EXPECT_TRUE(CoMemMap::GetDwordArg(platform::Variant(int32_t{-1}), number));
  // A negative number keeps its bits, so -1 arrives as 0xFFFFFFFF; a text that is no number is
  // refused.
  EXPECT_EQ(number, 0xFFFFFFFFu);
  EXPECT_FALSE(CoMemMap::GetDwordArg(platform::Variant("x"), number));

  // Filters: 32 numbers; an unknown number still rebuilds and names nothing; a filter that
  // fails at a range is taken out again.
  Connected();
  CoMemMap* map = Map();
  // The filters are changed inside an access, which has to be closed by EndAccess further down,
  // before other threads use the map.
  ASSERT_TRUE(map->BeginAccess(0));
  auto module = hostfakes::Make<CTestExternalFilter>();
  // The first range ends at 0x50FF, where the second begins, so they share one byte. The first can
  // be entered before the second fails, which is why the filter count is compared afterwards.
  const tagZEBMemRange overlapping[] = {{0x5000, 0x100}, {0x50FF, 0x10}};
  ULONG id = 0;
  const size_t before = map->Filters().GetFilterCount();
  EXPECT_FALSE(map->AddFilter(16, 2, overlapping, 1, 0, module.Get(), &id));
  EXPECT_EQ(map->Filters().GetFilterCount(), before);
  EXPECT_TRUE(map->RemoveMapFilter(31));
  EXPECT_TRUE(map->SetMapFilterName(31, "none"));
  std::string name;
  EXPECT_FALSE(map->GetMapFilterName(31, name));
  // Runs until the table is full. The ranges lie side by side, 16 bytes each, so none of them
  // fails for overlapping.
  for (ULONG i = 0; map->Filters().GetFilterCount() < kMaxMemoryFilters; ++i) {
    const tagZEBMemRange range{0x10000 + i * 0x10, 0x10};
    ASSERT_TRUE(map->AddFilter(16, 1, &range, 1, 0, module.Get(), &id));
  }
  const tagZEBMemRange last{0x90000, 0x10};
  // 0x90000 is far above the ranges used, so the missing number is what makes this fail.
  EXPECT_FALSE(map->AddFilter(16, 1, &last, 1, 0, module.Get(), &id));
  map->EndAccess();

  // After Cleanup: no access, the lock left free, no log level.
  map->Cleanup();
  // An access that was refused is not closed with EndAccess; the call from another thread below
  // shows that it holds no lock.
  EXPECT_FALSE(map->BeginAccess(0));
  EXPECT_FALSE(map->IsLogLevel(10));
  EXPECT_EQ(map->Filters().GetFilterCount(), 0u);
  auto other = std::async(std::launch::async, [map] { return map->IsWritable(0, 1); });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace targintftest
