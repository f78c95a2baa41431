// The memory access adapters against a fake target interface: modes, widths, masks, results
// and the flag array of the block reads.
#include <gtest/gtest.h>

#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/targdata/MemTargetIntf.h"

using platform::ComPtr;

namespace {

// Drives CMemTargetIntf and CMemTargetIntf2 against a fake target and compares the call texts the
// fake records with the expected ones. The first adapter is a plain value that gets its target
// through SetSink and answers with integers; the second is a component that gets it from a site
// and answers with HRESULTs. Targets are made anew for each test, so call lists, memory and result
// codes start over. Order inside a test matters, since the checks look at the first or last
// recorded call.
class MemTargetIntfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&target_), S_OK); }
  // The fake also converts to IServiceProvider, so the cast says which IUnknown base is meant.
  IUnknown* Target() { return static_cast<IZEBTargIntf*>(target_.Get()); }
  ComPtr<fakes::CFakeTargIntf> target_;
};

TEST_F(MemTargetIntfTest, WordsGoWithTheirModesAndFullMask) {
  CMemTargetIntf memory;
  memory.SetSink(Target());
  // All four bytes differ, so the width of each read shows in its result: 0x78, 0x5678 and the
  // whole word.
  target_->word = 0x12345678;

  BYTE b = 0;
  USHORT w = 0;
  ULONG d = 0;
  EXPECT_EQ(memory.Read8(0x100, b), 1);
  EXPECT_EQ(memory.Read16(0x102, w), 1);
  EXPECT_EQ(memory.Read32(0x104, d), 1);
  EXPECT_EQ(b, 0x78);
  EXPECT_EQ(w, 0x5678);  // only the low 16 bits of the delivered word
  EXPECT_EQ(d, 0x12345678u);

  // Each value has the top bit of its width set. Sign extension would show in the recorded text,
  // for example as 0xFFFFFF80 instead of 0x80.
  EXPECT_EQ(memory.Write8(0x200, 0x80), 1);
  EXPECT_EQ(memory.Write16(0x202, 0x9000), 1);
  EXPECT_EQ(memory.Write32(0x204, 0x80000000u), 1);
  EXPECT_EQ(target_->calls, (std::vector<std::string>{
                                "ReadMem 1 0x100 0x0", "ReadMem 2 0x102 0x0", "ReadMem 3 0x104 0x0",
                                "WriteMem 1 0x200 0x80 0xFFFFFFFF",
                                "WriteMem 2 0x202 0x9000 0xFFFFFFFF",  // zero-extended
                                "WriteMem 3 0x204 0x80000000 0xFFFFFFFF"}));

  // A negative HRESULT gives 0; a positive success code counts as success.
  target_->result = E_FAIL;
  EXPECT_EQ(memory.Read16(0x102, w), 0);
  EXPECT_EQ(memory.Write32(0x204, 1), 0);
  target_->result = 0x00040400;
  EXPECT_EQ(memory.Write32(0x204, 1), 1);
}

TEST_F(MemTargetIntfTest, BlocksAndTheMissingTarget) {
  CMemTargetIntf memory;
  BYTE buffer[4] = {1, 2, 3, 4};
  tagRANGE range{0x1000, 4, buffer};
  ULONG d = 7;
  // No target interface: -1 for Read, 0 for everything else.
  EXPECT_EQ(memory.Read(0x1000, 4, buffer), READRES_NOTARGET);
  EXPECT_EQ(memory.Write(0x1000, 4, buffer), 0);
  EXPECT_EQ(memory.ReadRange(&range), 0);
  EXPECT_EQ(memory.Read32(0, d), 0);

  memory.SetSink(Target());
  EXPECT_EQ(memory.WriteRange(&range), 1);
  BYTE back[4] = {};
  EXPECT_EQ(memory.Read(0x1000, 4, back), READRES_READ);
  EXPECT_EQ(std::vector<BYTE>(back, back + 4), std::vector<BYTE>(buffer, buffer + 4));
  // The calls made before SetSink reached no target and left no entry, so the first one is the
  // WriteRange.
  EXPECT_EQ(target_->calls.front(), "WriteBlock 3 0x1000 0x4");
  EXPECT_EQ(target_->calls.back(), "ReadBlock 3 0x1000 0x4 noflags");
  // With a target attached, a failing HRESULT gives READRES_FAILED, which callers can tell from
  // the READRES_NOTARGET of the detached state.
  target_->result = E_FAIL;
  EXPECT_EQ(memory.Read(0x1000, 4, back), READRES_FAILED);

  // An object without the target interface, and null, both drop it.
  memory.SetSink(nullptr);
  EXPECT_EQ(memory.Read32(0, d), 0);
  ComPtr<fakes::CFakeFlagArray> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  // Attached again first, so that the failing write below is due to the object without the
  // interface and not to the earlier null.
  memory.SetSink(Target());
  memory.SetSink(other->GetUnknown());
  EXPECT_EQ(memory.Write(0x1000, 4, buffer), 0);
}

TEST_F(MemTargetIntfTest, CopiesHoldTheirOwnReference) {
  // The fixture holds references of its own, so the counts below are compared with this one: one
  // more for memory and one more for copy.
  const ULONG before = fakes::RefCount(Target());
  {
    CMemTargetIntf memory;
    memory.SetSink(Target());
    CMemTargetIntf copy(memory);
    EXPECT_EQ(fakes::RefCount(Target()), before + 2);
    // Releases only the original's reference; the read through the copy must still reach the
    // target.
    memory.SetSink(nullptr);
    BYTE b;
    EXPECT_EQ(copy.Read8(0, b), 1);
  }
  EXPECT_EQ(fakes::RefCount(Target()), before);
}

// Registers the two fake libraries before a CMemTargetIntf2 is made. With an empty registry the
// object has no flag array, as the last test shows.
class MemTargetIntf2Test : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(kFakeDataUtilsLibrary);
    ASSERT_EQ(platform::CreateInstance(&target_), S_OK);
  }
  IServiceProvider* Site() { return target_.Get(); }
  ComPtr<fakes::CFakeTargIntf> target_;
};

TEST_F(MemTargetIntf2Test, ReadsCarryTheFlagArrayAndPassResultsOn) {
  ComPtr<CMemTargetIntf2> memory;
  ASSERT_EQ(platform::CreateInstance(&memory), S_OK);
  ASSERT_NE(memory->GetFlagArray(), nullptr);
  ComPtr<IZebMemAccess> access = memory.As<IZebMemAccess>();
  BYTE data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(access->Read(0x100, 8, data), E_UNEXPECTED);  // before a site delivered a target

  ComPtr<IConfig> config = memory.As<IConfig>();
  EXPECT_EQ(config->SetClientSite(Site()), S_OK);
  EXPECT_EQ(access->Write(0x100, 8, data), S_OK);
  target_->readable = 0x106;  // the last two bytes cannot be read
  BYTE back[8] = {};
  EXPECT_EQ(access->Read(0x100, 8, back), 0x00040402);  // passed on unchanged
  EXPECT_EQ(target_->calls.back(), "ReadBlock 3 0x100 0x8 flags");
  auto* flags = static_cast<fakes::CFakeFlagArray*>(memory->GetFlagArray());
  // The block covers 0x100 to 0x107 and reading stops at 0x106, so 0x106 - 0x100 = 6 flags are set
  // and two are not.
  EXPECT_EQ(flags->bits, (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_EQ(target_->calls[0], "WriteBlock 3 0x100 0x8");  // no flags, no progress object

  // A site without the target interface leaves the object without one, and still S_OK.
  target_->serve = false;
  EXPECT_EQ(config->SetClientSite(Site()), S_OK);
  EXPECT_EQ(access->Write(0x100, 8, data), E_UNEXPECTED);
  // Taken while the object holds no target. The next site adds exactly one reference, and the null
  // site must give it back.
  const ULONG before = fakes::RefCount(static_cast<IZEBTargIntf*>(target_.Get()));
  target_->serve = true;
  config->SetClientSite(Site());
  EXPECT_EQ(fakes::RefCount(static_cast<IZEBTargIntf*>(target_.Get())), before + 1);
  config->SetClientSite(nullptr);
  EXPECT_EQ(fakes::RefCount(static_cast<IZEBTargIntf*>(target_.Get())), before);
}

TEST(MemTargetIntf2NoUtilities, WorksWithoutAFlagArray) {
  // Declared first, so it is in place when the object is made and is destroyed after it.
  ComponentRegistry registry;  // nothing registered
  ComPtr<CMemTargetIntf2> memory;
  ASSERT_EQ(platform::CreateInstance(&memory), S_OK);
  EXPECT_EQ(memory->GetFlagArray(), nullptr);
  ComPtr<fakes::CFakeTargIntf> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  memory->SetClientSite(target.Get());
  target->memory = {1, 2};
  BYTE data[2] = {};
  EXPECT_EQ(memory->Read(0, 2, data), S_OK);
  EXPECT_EQ(target->calls.back(), "ReadBlock 3 0x0 0x2 noflags");
}

}  // namespace
