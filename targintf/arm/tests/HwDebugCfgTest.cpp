// The hardware debug configurations: sharing of comparators between breakpoints, the comparator
// counts of the cores, range watchpoints, program trace triggers, the trigger setups applied to
// the comparators and the register image the port writes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "targintf/arm/HwDebugCfg.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/TriggerSetup.h"
#include "tests/support/FakeSymbolServer.h"

namespace {

using Image = std::array<DWORD, CHwDebugCfg::kImageWords>;

// A symbol service that knows no symbol: numbers resolve, names fail.
class SymbolService {
 public:
  SymbolService() { platform::CreateInstance(&server_); }
  // The pointer is borrowed from server_, so the SymbolService object has to live as long as the
  // pointer is used.
  IUnknown* get() { return server_->GetUnknown(); }

 private:
  platform::ComPtr<fakes::CoFakeDebugServer> server_;
};

Image ImageOf(CHwDebugCfg& config) {
  Image image;
  // The pattern exposes a word that GetRegisterImage fails to write: comparisons with an empty
  // image would then see 0xDEADBEEF instead of 0.
  image.fill(0xDEADBEEF);
  EXPECT_TRUE(config.GetRegisterImage(image.data()));
  return image;
}

// Words 1-8 FP_COMP, 9-12 DWT_COMP, 13-16 DWT_MASK, 17-20 DWT_FUNCTION.
constexpr int kFpComp = 1, kDwtComp = 9, kDwtMask = 13, kDwtFunction = 17;

class CortexMConfig : public ::testing::Test {
 protected:
  void SetCounts(DWORD fpb, DWORD dwt) {
    info_.m_numOfFpb.SetItemValue(fpb);
    info_.m_numOfDwt.SetItemValue(dwt);
  }
  void SetUp() override {
    config_.SetInfo(&info_);
    config_.AddUser(&setup_);  // as the target interface registers its trigger setup
  }
  // Declared before config_, which keeps its address, so that it is destroyed after it.
  CInfo info_;
  CCortexM3TriggerSetup setup_;
  CCortexM3HwDebugCfg config_;  // cleared before the setup goes
};

TEST_F(CortexMConfig, ThumbBreakpointsOnBothHalvesOfAWordShareOneComparator) {
  // Each call returns a handle of its own, even for an address that is already set. The comparator
  // is therefore released by the last handle and not by the first clear of the address.
  CResourceUser* low = config_.SetHwBreakpoint(0x2000, kHwBreakThumb, "THUMB HWBRP 00000000");
  CResourceUser* high = config_.SetHwBreakpoint(0x2002, kHwBreakThumb, "THUMB HWBRP 00000001");
  CResourceUser* again = config_.SetHwBreakpoint(0x2000, kHwBreakThumb, "THUMB HWBRP 00000002");
  ASSERT_TRUE(low && high && again);
  Image image = ImageOf(config_);
  EXPECT_EQ(image[kFpComp], 0xC0002001u);  // REPLACE 11, address, enabled
  EXPECT_EQ(image[kFpComp + 1], 0u);
  std::string text;
  config_.m_fpb[0].replace.FormatValue(text);
  EXPECT_EQ(text, "Both");

  EXPECT_TRUE(config_.ClearHwBreakpoint(low));
  EXPECT_TRUE(config_.ClearHwBreakpoint(again));
  // Only the upper halfword is still wanted, yet REPLACE stays 11: a comparator widened to both
  // halves is not narrowed while it has a user.
  EXPECT_EQ(ImageOf(config_)[kFpComp], 0xC0002001u);
  EXPECT_TRUE(config_.ClearHwBreakpoint(high));
  EXPECT_EQ(ImageOf(config_), Image{});
  // Clearing compares the handle with the registered users, so a second clear of the same handle
  // is refused and has no effect.
  EXPECT_FALSE(config_.ClearHwBreakpoint(high));  // no longer a user
  EXPECT_EQ(config_.GetUserCount(), 1u);          // the trigger setup
}

TEST_F(CortexMConfig, TheComparatorCountsOfTheCoresBoundEveryAllocation) {
  struct Core {
    const char* name;
    DWORD fpb, dwt;
  } cores[] = {{"Cortex-M3/M4", 6, 4}, {"Cortex-M0", 4, 2}, {"out of range", 12, 9}};
  for (const Core& core : cores) {
    SCOPED_TRACE(core.name);
    CInfo info;
    info.m_numOfFpb.SetItemValue(core.fpb);
    info.m_numOfDwt.SetItemValue(core.dwt);
    CCortexM3HwDebugCfg config;
    config.SetInfo(&info);
    // Counts above the 8 FPB and 4 DWT comparators that the image has room for are cut down, so 12
    // and 9 behave as 8 and 4.
    const int fpb = std::min<int>(core.fpb, 8), dwt = std::min<int>(core.dwt, 4);

    // The addresses lie 0x10 apart, so no two breakpoints fall into one word and share a
    // comparator. The number of successful calls is then the number of comparators.
    int breakpoints = 0;
    while (config.SetHwBreakpoint(0x1000 + 0x10 * breakpoints, 0, "HWBRP")) ++breakpoints;
    EXPECT_EQ(breakpoints, fpb);
    int watchpoints = 0;
    // Every watchpoint covers a single address of its own, so each needs a separate comparator.
    while (config.SetWatchpoint(0x20000000 + 4 * watchpoints, 0x20000000 + 4 * watchpoints, kHwBreakWrite, "HWBRP"))
      ++watchpoints;
    EXPECT_EQ(watchpoints, dwt);
    EXPECT_EQ(config.SetEtmTrigger("PROGTRIG", 1, 0x3000), -1);  // the DWT is taken

    Image image = ImageOf(config);
    // Breakpoints fill the FPB from comparator 0 upwards, so the used words are the first fpb
    // ones.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(image[kFpComp + n] != 0, n < fpb) << n;
    // Watchpoints take the comparators from the top.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(image[kDwtFunction + n], n < dwt ? 6u : 0u) << n;
    // The first watchpoint sits in the highest comparator the core has: number 1 with two
    // comparators, number 3 with four.
    EXPECT_EQ(image[kDwtComp + dwt - 1], 0x20000000u);
  }
  // Without information six FPB and four DWT comparators.
  CCortexM3HwDebugCfg bare;
  // No SetInfo call precedes this loop, so the configuration falls back to its built-in counts.
  int breakpoints = 0;
  while (bare.SetHwBreakpoint(0x1000 + 0x10 * breakpoints, 0, "HWBRP")) ++breakpoints;
  EXPECT_EQ(breakpoints, 6);
}

TEST_F(CortexMConfig, FullComparatorsRefuseAFurtherBreakpointAndLeaveTheImage) {
  SetCounts(2, 4);
  ASSERT_TRUE(config_.SetHwBreakpoint(0x100, 0, "a"));
  ASSERT_TRUE(config_.SetHwBreakpoint(0x200, 0, "b"));
  const Image before = ImageOf(config_);
  // A refused request must also give back the user it created, otherwise the user count below
  // would be 4.
  EXPECT_EQ(config_.SetHwBreakpoint(0x300, 0, "c"), nullptr);
  EXPECT_EQ(ImageOf(config_), before);
  EXPECT_EQ(config_.GetUserCount(), 3u);  // two breakpoints and the trigger setup
}

TEST_F(CortexMConfig, TheCodeRegionLimitAppliesExceptOnTheVargulBlock) {
  // The comparator holds address bits 28:2 and cannot express 0x20000000. Without the refusal the
  // breakpoint would be armed at address 0 instead.
  EXPECT_EQ(config_.SetHwBreakpoint(0x20000000, kHwBreakThumb, "x"), nullptr);
  EXPECT_EQ(ImageOf(config_), Image{});

  CInfo info;
  info.m_cortexProcessorType.SetItemValue(ZEBCortexProcZrtam3);
  // The factory picks the class from the processor type in the information and hands the object
  // over to the caller, so unique_ptr has to delete it.
  std::unique_ptr<CHwDebugCfg> vgl(CreateHwDebugCfg(TRUE, &info));
  ASSERT_NE(dynamic_cast<CCortexVGLHwDebugCfg*>(vgl.get()), nullptr);
  EXPECT_EQ(vgl->GetResourceCount(), 73u);
  // The address is split in two: 0xE0001002 leaves 0x1000 with the upper halfword for FP_COMP,
  // giving 0x80001001, and its top three bits, 7, go to word 21.
  ASSERT_NE(vgl->SetHwBreakpoint(0xE0001002, kHwBreakThumb, "x"), nullptr);
  // Another breakpoint with the same low bits but other upper bits needs a comparator of its own.
  ASSERT_NE(vgl->SetHwBreakpoint(0x20001002, kHwBreakThumb, "y"), nullptr);
  Image image = ImageOf(*vgl);
  EXPECT_EQ(image[kFpComp], 0x80001001u);
  // Both comparators carry the same FP_COMP word; words 21 and 22, with 7 and 1, are all that
  // tells the two addresses apart.
  EXPECT_EQ(image[kFpComp + 1], 0x80001001u);
  EXPECT_EQ(image[21], 7u);
  EXPECT_EQ(image[22], 1u);
}

TEST_F(CortexMConfig, ARemapNeverSharesWithABreakpoint) {
  CCortexM3TriggerSetup& setup = setup_;
  // A remap takes the whole comparator for the word at 0x4000, so the breakpoint on the same word
  // further down has to move to comparator 1.
  setup.m_fpb[0].comp.SetItemValue("0x4000");
  setup.m_fpb[0].enable.SetItemValue(TRUE);
  setup.m_fpb[0].replace.SetItemValue(FPBReplaceRemap);
  setup.m_fpRemap.SetItemValue("0x20001000");
  SymbolService host;
  // Symbols are resolved first because ApplyTriggerSetup works with the resolved numbers and not
  // with the texts entered above.
  ASSERT_TRUE(setup.ResolveSymbols(host.get()));
  ASSERT_TRUE(config_.ApplyTriggerSetup(setup));
  ASSERT_NE(config_.SetHwBreakpoint(0x4000, kHwBreakThumb, "x"), nullptr);
  Image image = ImageOf(config_);
  EXPECT_EQ(image[0], 0x00001000u);  // bits 28:5 of the remap address
  EXPECT_EQ(image[kFpComp], 0x00004001u);      // remap: REPLACE 00
  EXPECT_EQ(image[kFpComp + 1], 0x40004001u);  // the breakpoint on comparator 1
  // Releasing the setup's holdings frees comparator 0, since the setup was its one user.
  setup.ReleaseAll();
  EXPECT_EQ(ImageOf(config_)[kFpComp], 0u);
}

TEST_F(CortexMConfig, ARangeWatchpointIsWatchedWholeOrRefused) {
  struct Case {
    DWORD start, end;
    bool taken;
    // The mask is the number of low address bits ignored, the base 2 logarithm of the length: 16
    // bytes give 4 and 64 KiB gives 16. This is why the length must be a power of two and the
    // start a multiple of it.
    DWORD mask;
  } cases[] = {
      {0x20000100, 0x20000100, true, 0},   // one address
      {0x20000100, 0x2000010F, true, 4},   // 16 bytes aligned to 16
      {0x20000000, 0x2000FFFF, true, 16},  // 64 KiB
      {0x20000100, 0x2000010E, false, 0},  // 15 bytes
      {0x20000104, 0x2000010B, false, 0},  // 8 bytes not aligned to 8
      {0x20000100, 0x200000FF, false, 0},  // end below start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end);
    CCortexM3HwDebugCfg config;
    CResourceUser* handle = config.SetWatchpoint(c.start, c.end, kHwBreakRead | kHwBreakWrite, "HWBRP");
    EXPECT_EQ(handle != nullptr, c.taken);
    Image image = ImageOf(config);
    if (!c.taken) {
      // A range that cannot be matched exactly is refused as a whole; it is neither shortened nor
      // widened, and nothing is left in the image.
      EXPECT_EQ(image, Image{});
      continue;
    }
    EXPECT_EQ(image[kDwtComp + 3], c.start);
    EXPECT_EQ(image[kDwtMask + 3], c.mask);
    // Function 7 stands for read and write, 6 for write alone and 5 for read alone, as the other
    // checks in these tests show.
    EXPECT_EQ(image[kDwtFunction + 3], 7u);
    // The lookup returns the comparator's number when the address lies within the range. The end
    // address still belongs to the range, the one after it does not.
    EXPECT_EQ(config.FindWatchpoint(handle, c.end), 3);
    EXPECT_EQ(config.FindWatchpoint(handle, c.end + 1), -1);
  }
  // Read only and write only; neither is taken without a comparator.
  CResourceUser* read = config_.SetWatchpoint(0x100, 0x100, kHwBreakRead, "r");
  CResourceUser* none = config_.SetWatchpoint(0x200, 0x200, 0, "n");
  ASSERT_TRUE(read && none);
  EXPECT_EQ(ImageOf(config_)[kDwtFunction + 3], 5u);
  // With neither read nor write requested the call still returns a handle, but one that holds no
  // resource. A handle alone therefore does not prove that something is being watched.
  EXPECT_TRUE(none->GetResources().empty());
  EXPECT_EQ(config_.FindWatchpoint(none, 0x200), -1);
}

TEST_F(CortexMConfig, ProgramTraceTriggersTakeADwtComparatorFromTheTop) {
  // Kinds 0 and 3 are refused; 1 and 2 are the ones accepted below. A refused trigger must not
  // leave a user behind, which the user count checks.
  EXPECT_EQ(config_.SetEtmTrigger("PROGTRIG 00000000", 0, 0x1000), -1);
  EXPECT_EQ(config_.SetEtmTrigger("PROGTRIG 00000001", 3, 0x1000), -1);
  EXPECT_EQ(config_.GetUserCount(), 1u);  // only the trigger setup
  EXPECT_TRUE(config_.HasEtmTriggers());
  // The result is the number of the comparator, not a handle, and -1 means failure. Kind 1
  // programs function 8 and kind 2 function 11.
  EXPECT_EQ(config_.SetEtmTrigger("PROGTRIG 00000002", 1, 0x1000), 3);
  EXPECT_EQ(config_.SetEtmTrigger("PROGTRIG 00000003", 2, 0x20000000), 2);
  Image image = ImageOf(config_);
  EXPECT_EQ(image[kDwtFunction + 3], 8u);
  EXPECT_EQ(image[kDwtFunction + 2], 11u);
  // The argument is the number SetEtmTrigger returned. Clearing resets both the function and the
  // address of comparator 3 and leaves the trigger in comparator 2 alone.
  config_.ClearEtmTrigger(3);
  image = ImageOf(config_);
  EXPECT_EQ(image[kDwtFunction + 3], 0u);
  EXPECT_EQ(image[kDwtComp + 3], 0u);
  EXPECT_EQ(image[kDwtFunction + 2], 11u);
}

TEST_F(CortexMConfig, TheSetupFillsEveryFieldOfTheImage) {
  CCortexM3TriggerSetup& setup = setup_;
  SymbolService host;
  ASSERT_TRUE(setup.ResolveSymbols(host.get()));
  ASSERT_TRUE(config_.ApplyTriggerSetup(setup));
  EXPECT_EQ(ImageOf(config_), Image{});  // nothing enabled and FP_REMAP resolved to 0

  // Bit 1 of the address selects the halfword: 0x802 becomes the word address 0x800 with REPLACE
  // 10 and the enable bit, 0x80000801.
  setup.m_fpb[2].comp.SetItemValue("0x00000802");
  setup.m_fpb[2].enable.SetItemValue(TRUE);
  setup.m_dwt[1].comp.SetItemValue("0x12345678");
  // The mask field has five bits, so 35 (binary 100011) is stored as 3.
  setup.m_dwt[1].mask.SetItemValue(35);
  setup.m_dwt[1].function.SetItemValue(7);
  setup.m_dwt[1].emitRange.SetItemValue(TRUE);
  setup.m_dwt[1].datavMatch.SetItemValue(TRUE);
  setup.m_dwt[1].lnk1Ena.SetItemValue(TRUE);
  setup.m_dwt[1].datavSize.SetItemValue(1);
  setup.m_dwt[1].datavAddr0.SetItemValue(0xA);
  setup.m_dwt[1].datavAddr1.SetItemValue(0x5);
  setup.m_dwt[1].cycMatch.SetItemValue(TRUE);  // never applied on comparator 1
  setup.m_dwt[0].comp.SetItemValue("100");
  setup.m_dwt[0].function.SetItemValue(1);
  setup.m_dwt[0].cycMatch.SetItemValue(TRUE);
  setup.m_dwt[0].datavMatch.SetItemValue(TRUE);  // never applied on comparator 0
  // The first application already took resources for this setup. They are released, and the
  // changed texts resolved again, so that the second application starts from free resources.
  setup.ReleaseAll();
  ASSERT_TRUE(setup.ResolveSymbols(host.get()));
  ASSERT_TRUE(config_.ApplyTriggerSetup(setup));
  Image image = ImageOf(config_);
  EXPECT_EQ(image[kFpComp + 2], 0x80000801u);  // auto: upper halfword
  EXPECT_EQ(image[kDwtComp + 1], 0x12345678u);
  EXPECT_EQ(image[kDwtMask + 1], 35u & 0x1F);
  // The word adds up from function 7, emitRange 0x20, datavMatch 0x100, lnk1Ena 0x200, datavSize 1
  // << 10, datavAddr0 0xA << 12 and datavAddr1 5 << 16. An applied cycMatch would add 0x80.
  EXPECT_EQ(image[kDwtFunction + 1], 0x5A727u);
  EXPECT_EQ(image[kDwtComp], 100u);
  // Function 1 plus the cycle match bit 0x80. An applied datavMatch would show as 0x100.
  EXPECT_EQ(image[kDwtFunction], 0x00081u);
}

TEST_F(CortexMConfig, AnUnresolvedOrMissingComparatorIsRefusedNotArmedAtZero) {
  SetCounts(4, 2);  // a Cortex-M0
  CCortexM3TriggerSetup& setup = setup_;
  setup.m_fpb[0].comp.SetItemValue("no_such_symbol");
  setup.m_fpb[0].enable.SetItemValue(TRUE);
  setup.m_fpb[1].comp.SetItemValue("0x100");
  setup.m_fpb[1].enable.SetItemValue(TRUE);
  setup.m_fpb[5].comp.SetItemValue("0x200");  // row 5 does not exist on this core
  setup.m_fpb[5].enable.SetItemValue(TRUE);
  setup.m_dwt[3].comp.SetItemValue("0x300");
  setup.m_dwt[3].function.SetItemValue(5);
  SymbolService host;
  // A name that cannot be resolved makes ResolveSymbols fail, but the setup stays usable: the rows
  // that did resolve can still be applied.
  EXPECT_FALSE(setup.ResolveSymbols(host.get()));
  EXPECT_FALSE(config_.ApplyTriggerSetup(setup));  // for the comparators the core lacks
  Image image = ImageOf(config_);
  // Comparator 0 was enabled, but its address is unknown. Arming it anyway would put a breakpoint
  // on address 0.
  EXPECT_EQ(image[kFpComp], 0u);
  EXPECT_EQ(image[kFpComp + 1], 0x40000101u);  // the resolved one is still applied
  EXPECT_EQ(image[kFpComp + 5], 0u);
  EXPECT_EQ(image[kDwtFunction + 3], 0u);
}

TEST(CortexResources, TheSharingAndReplaceModeRules) {
  CDWTComp comp;
  CResourceUser a, b;
  EXPECT_TRUE(comp.Use(5, &a));
  // A resource can be shared just by users that want the same value, so 6 is refused while 5 is
  // held.
  EXPECT_FALSE(comp.Use(6, &b));
  EXPECT_TRUE(comp.Use(5, &b));
  EXPECT_TRUE(comp.Use(5, &a));  // the same user twice
  a.ReleaseAll();
  // Although a asked twice, one ReleaseAll removes it completely and leaves b as the remaining
  // user.
  EXPECT_EQ(comp.GetUserCount(), 1u);
  EXPECT_EQ(comp.GetValue(), 5u);
  b.ReleaseAll();
  EXPECT_TRUE(comp.IsFree());
  // The value returns to 0 with the last user, which is how cleared comparators end up as zero
  // words in the register image.
  EXPECT_EQ(comp.GetValue(), 0u);

  // mode held, request: result and the mode held afterwards
  struct Case {
    DWORD held, request;
    bool granted;
    DWORD after;
  } cases[] = {{2, 3, true, 4}, {3, 2, true, 4}, {2, 4, true, 4}, {4, 2, true, 4}, {4, 3, true, 4},
               {2, 2, true, 2}, {1, 2, false, 1}, {4, 1, false, 4}, {2, 1, false, 2}, {1, 1, true, 1}};
  // Modes 2 and 3 each cover one halfword and combine to 4, which already includes both, so later
  // requests for 2 or 3 leave it at 4. Mode 1 can be shared with another 1 and with nothing else.
  for (const Case& c : cases) {
    CFPBReplaceMode mode;
    CResourceUser first, second;
    ASSERT_TRUE(mode.UseReplaceMode(c.held, &first));
    EXPECT_EQ(mode.UseReplaceMode(c.request, &second) != 0, c.granted) << c.held << " " << c.request;
    EXPECT_EQ(mode.GetValue(), c.after) << c.held << " " << c.request;
  }
  CFPBReplaceMode mode;
  // The two calls number differently: UseReplaceMode grants 4 in the cases above, while Use takes
  // the two-bit field value and refuses 4.
  EXPECT_FALSE(mode.Use(4, &a));  // field values 0 to 3 only
  CDWTFunction function;
  EXPECT_FALSE(function.Use(12, &a));
  EXPECT_TRUE(function.Use(9, &a));
  std::string text;
  function.FormatValue(text);
  EXPECT_EQ(text, "EtmWr");
  CBoolResource flag;
  // Any nonzero value is held as 1, so the requests for 7 and for 1 agree and can share the flag.
  EXPECT_TRUE(flag.Use(7, &a));
  EXPECT_TRUE(flag.Use(1, &b));
  flag.FormatValue(text);
  EXPECT_EQ(text, "1");
}

TEST(CortexResources, ResourcesAndUsersForgetEachOtherWhenEitherGoes) {
  auto user = std::make_unique<CResourceUser>();
  {
    // bcr dies at the end of this block while user lives on, and other dies before bcr. Each side
    // has to remove itself from the other, or a later release would reach through a dangling
    // pointer.
    CBCR bcr;
    ASSERT_TRUE(bcr.Use(1, user.get()));
    auto other = std::make_unique<CResourceUser>();
    ASSERT_TRUE(bcr.Use(1, other.get()));
    other.reset();
    EXPECT_EQ(bcr.GetUserCount(), 1u);
  }
  EXPECT_TRUE(user->GetResources().empty());

  CResourceManager manager;
  CBVR a, b;
  manager.AddResource(a.SetName("a"));
  manager.AddResource(b.SetName("b"));
  // TRUE makes the manager the owner once the user is added. It must be on the heap and not
  // deleted here, and the pointer is invalid after Clear.
  auto* owned = new CResourceUser(TRUE);
  owned->SetName("owned");
  manager.AddUser(owned);
  ASSERT_TRUE(a.Use(9, owned));
  EXPECT_EQ(manager.FindResource("b"), &b);
  EXPECT_EQ(manager.FindUser("owned"), owned);
  // This user exists but was not added to the manager, so the lookup does not find it.
  EXPECT_EQ(manager.FindUserByHandle(user.get()), nullptr);
  // Value and users move to b together, and the user's own list is changed from a to b. Without
  // that, deleting the user would release a and leave b held.
  b.TakeOverUsers(a);
  EXPECT_EQ(b.GetValue(), 9u);
  EXPECT_TRUE(a.IsFree());
  EXPECT_EQ(owned->GetResources(), std::vector<CResource*>{&b});
  manager.Clear();  // deletes the owned user, which leaves b
  EXPECT_TRUE(b.IsFree());
}

// ---------------------------------------------------------------- Cortex-A/R

TEST(CortexA8Config, NamesOnlyThePairsTheCoreHas) {
  CCortexA8HwDebugCfg config(6, 0x30, 2);
  // One vector catch register, then a control and a value register for each pair: 1 + 2 * 6 + 2 *
  // 2 = 17.
  EXPECT_EQ(config.GetResourceCount(), 1u + 12u + 4u);
  EXPECT_NE(config.FindResource("core0vcr0"), nullptr);
  EXPECT_NE(config.FindResource("core0bvr5"), nullptr);
  EXPECT_EQ(config.FindResource("core0bcr6"), nullptr);
  EXPECT_NE(config.FindResource("core0wvr1"), nullptr);
  EXPECT_FALSE(config.HasEtmTriggers());
  EXPECT_EQ(config.SetEtmTrigger("PROGTRIG", 1, 0), -1);
}

TEST(CortexA8Config, BreakpointControlWordsByStateModeAndSecurity) {
  struct Case {
    // Bits 6 and 7 of the options choose the privilege and bits 8 and 9 the security state, with 0
    // meaning both. The control word holds the enable in bit 0, the privilege from bit 1, the byte
    // lanes from bit 5 and the security state from bit 14. ARM uses all four lanes (0x1E0), Thumb
    // the lower two (0x60) or the upper two (0x180).
    DWORD address, options, bcr;
  } cases[] = {
      {0x8000, 0, 0x1E7},                                     // ARM, any mode, both states
      {0x8000, kHwBreakThumb, 0x67},                          // Thumb, lower halfword
      {0x8002, kHwBreakThumb, 0x187},                         // Thumb, upper halfword
      {0x8000, (1u << 6) | (1u << 8), 0x1E1 | 4 | 0x4000},    // user only, non-secure
      {0x8000, (2u << 6) | (2u << 8), 0x1E1 | 2 | 0x8000},    // privileged only, secure
  };
  for (const Case& c : cases) {
    CCortexA8HwDebugCfg config(2, 0, 1);
    ASSERT_NE(config.SetHwBreakpoint(c.address, c.options, "ARM HWBRP 00000000"), nullptr);
    Image image = ImageOf(config);
    // The control word of breakpoint pair n is image word 1 + n, its value word 19 + n.
    EXPECT_EQ(image[1], c.bcr) << std::hex << c.address << " " << c.options;
    EXPECT_EQ(image[19], c.address);
  }
  CCortexA8HwDebugCfg config(2, 0, 1);
  ASSERT_TRUE(config.SetHwBreakpoint(0x100, 0, "a"));
  ASSERT_TRUE(config.SetHwBreakpoint(0x100, 0, "b"));  // shares pair 0
  ASSERT_TRUE(config.SetHwBreakpoint(0x200, 0, "c"));
  // The configuration has two pairs: a and b share the first and c takes the second, so a third
  // address finds none left.
  EXPECT_EQ(config.SetHwBreakpoint(0x300, 0, "d"), nullptr);
}

TEST(CortexA8Config, AWatchpointCoversItsBytesOrIsRefused) {
  struct Case {
    DWORD start, end, options;
    bool taken;
    // The byte lanes start at bit 5, one for each byte of the word: bytes 2 and 3 give 0xC << 5 =
    // 0x180 while the address stays at the word, 0x1000. Bit 3 selects loads, bit 4 stores and 6
    // any privilege. Options of 0 watch both directions here, unlike on the Cortex-M, where they
    // take no comparator.
    DWORD wcr, wvr;
  } cases[] = {
      {0x1000, 0x1000, 1, true, 0x09 | 6 | 0x20, 0x1000},
      {0x1000, 0x1001, 2, true, 0x11 | 6 | 0x60, 0x1000},
      {0x1000, 0x1003, 3, true, 0x19 | 6 | 0x1E0, 0x1000},
      {0x1000, 0x1002, 0, true, 0x19 | 6 | 0xE0, 0x1000},
      {0x1002, 0x1003, 2, true, 0x11 | 6 | 0x180, 0x1000},  // the lanes of bytes 2 and 3
      {0x1000, 0x1004, 3, false, 0, 0},                      // five bytes
      {0x1003, 0x1004, 3, false, 0, 0},                      // leaves the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end);
    CCortexA8HwDebugCfg config(2, 0, 2);
    CResourceUser* handle = config.SetWatchpoint(c.start, c.end, c.options, "HWBRP 00000001");
    EXPECT_EQ(handle != nullptr, c.taken);
    Image image = ImageOf(config);
    // The control word of watchpoint pair n is image word 37 + n, its address word 53 + n. For a
    // refused range both stay 0.
    EXPECT_EQ(image[37], c.wcr);
    EXPECT_EQ(image[53], c.wvr);
    if (handle) {
      // Pairs are handed out from 0 upwards here, whereas the Cortex-M configuration starts with
      // its highest comparator.
      EXPECT_EQ(config.FindWatchpoint(handle, c.end), 0);
      EXPECT_EQ(config.FindWatchpoint(handle, c.end + 1), -1);
    }
  }
}

TEST(CortexA8Config, TheSetupsBreakpointAndWatchpointPairs) {
  // Declared before config so that the configuration, which has the setup as a registered user, is
  // destroyed first.
  CCortexA8TriggerSetup setup(6, 0x30, 2);
  CCortexA8HwDebugCfg config(6, 0x30, 2);
  config.AddUser(&setup);
  // Pair 0: break anywhere, secure state, privileged; BAS is ignored.
  setup.m_bp[0].b.SetItemValue(TRUE);
  setup.m_bp[0].bam.SetItemValue(kCortexA8MaskBreakAnywhere);
  setup.m_bp[0].bas.SetItemValue(3);
  setup.m_bp[0].domain.SetItemValue(2);
  setup.m_bp[0].s.SetItemValue(1);
  // Pair 1: address match, lower half, linked to pair 4.
  setup.m_bp[1].b.SetItemValue(TRUE);
  setup.m_bp[1].bvr.SetItemValue("0x00008003");
  setup.m_bp[1].bas.SetItemValue(3);
  setup.m_bp[1].linked.SetItemValue(4);
  // Pair 4: context ID match, linked from pair 1 and from watchpoint 0.
  setup.m_bp[4].b.SetItemValue(TRUE);
  setup.m_bp[4].m1.SetItemValue(TRUE);
  setup.m_bp[4].asid.SetItemValue(0x1AB);
  setup.m_bp[4].procid.SetItemValue(0x123456);
  // Watchpoint 0: mask of 3 bits, stores, linked to pair 4.
  setup.m_wp[0].b.SetItemValue(TRUE);
  setup.m_wp[0].wvr.SetItemValue("0x00009006");
  setup.m_wp[0].bam.SetItemValue(3);
  setup.m_wp[0].ls.SetItemValue(2);
  setup.m_wp[0].linked.SetItemValue(4);
  // Watchpoint 1: enabled with an unresolved address: refused.
  setup.m_wp[1].b.SetItemValue(TRUE);
  setup.m_wp[1].wvr.SetItemValue("missing");
  SymbolService host;
  EXPECT_FALSE(setup.ResolveSymbols(host.get()));
  // An unresolved address does not make ApplyTriggerSetup fail; ResolveSymbols has already
  // reported it. The Cortex-M test above gets FALSE because its setup asks for comparators the
  // core lacks.
  EXPECT_TRUE(config.ApplyTriggerSetup(setup));  // the unresolved pair is left out
  Image image = ImageOf(config);
  // The byte select of 3 would appear as 0x60 but is left out for break anywhere. Domain 2 goes to
  // bit 14 and privilege 1 to bit 1, which makes 0x00408003.
  EXPECT_EQ(image[1], 0x00400001u | (2u << 14) | (1u << 1));
  // The link field from bit 16 is 0x10 for linked plus the pair number 4. The value word drops the
  // two low address bits, so 0x8003 becomes 0x8000; the halfword is chosen by the byte lanes
  // alone.
  EXPECT_EQ(image[2], 1u | (3u << 5) | (0x14u << 16) | (3u << 1));
  EXPECT_EQ(image[20], 0x8000u);
  // The linked flag, 0x10 << 16 = 0x00100000, is set here as well, although this pair's own linked
  // field was not filled in: it is the target of two links.
  EXPECT_EQ(image[5], 0x00300001u | 0x00100000u | 0x1E0u | (3u << 1));
  // The low byte takes eight bits of the ASID, so 0x1AB is cut to 0xAB, and the process ID follows
  // from bit 8: 0x123456AB.
  EXPECT_EQ(image[23], 0xABu | (0x123456u << 8));
  // With an address mask all eight byte lanes are selected, 0xFF << 5 = 0x1FE0, plus the enable
  // bit. The mask of 3 goes to bit 24, stores are 2 << 3, and the link to pair 4 is coded as for a
  // breakpoint.
  EXPECT_EQ(image[37], 0x1FE1u | (3u << 24) | (2u << 3) | (0x14u << 16) | (3u << 1));
  EXPECT_EQ(image[53], 0x9004u);
  // The refused watchpoint leaves control and address at 0, so it does not end up watching address
  // 0.
  EXPECT_EQ(image[38], 0u);
  EXPECT_EQ(image[54], 0u);
}

}  // namespace
