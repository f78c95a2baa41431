// The PRAV and trigger configuration: its storage forms (setup key and trigger file), the named
// properties, the slot allocation and the register images.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/com/Bstr.h"
#include "targintf/ostrel/PravCfg.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::Variant;

namespace {

using PravImage = std::array<WORD, kPravImageWords>;

// The image is filled with 0xEEEE first, so a word that BuildRegisterImage leaves unwritten, the
// spare one included, fails the comparison instead of passing as a 0 by chance.
PravImage BuildPravImage(const CPravCfg& cfg) {
  PravImage image;
  image.fill(0xEEEE);
  cfg.BuildRegisterImage(image.data());
  return image;
}

class PravCfgTest : public HandlerFixture {
 protected:
  // EXPECT_EQ is used because ASSERT_* cannot return from a function with a result. After a failed
  // open the wrapper still comes back, and the test goes on with it.
  CZEBStorageWrapper Open(const std::string& path) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path).Get(), 1, 0, root), S_OK);
    return root;
  }
  TempDir files_;
};

TEST_F(PravCfgTest, SymbolicValuesGoUnderTheirKeyOrWithStrBehind) {
  CPravCfg cfg;
  cfg.m_cfg.TrigUse = 1;
  cfg.m_cfg.TrigAction = 3;
  cfg.m_cfg.TrigPStop = TRUE;
  // The text goes in as the third argument, with 0 as the number. The lookup ignores case:
  // "highlim" finds HighLim.
  cfg.SetValue(CPravCfg::FindPropertyIndex("LowLim"), 0, "main");
  cfg.SetValue(CPravCfg::FindPropertyIndex("highlim"), 0, "0x1234");
  cfg.SetValue(CPravCfg::FindPropertyIndex("CmAddr"), 0, "monitor");
  CZEBStorageWrapper root = Open(files_.Path() + "/setup.ini");
  ASSERT_TRUE(cfg.Save(root, FALSE));
  CZEBStorageWrapper key;
  ASSERT_TRUE(root.OpenKey("TriggerCfg", FALSE, key));
  std::string text;
  EXPECT_TRUE(key.ReadString("LowLimStr", text));
  EXPECT_EQ(text, "main");
  EXPECT_FALSE(key.ReadString("LowLim", text));

  CPravCfg same;
  // This loads through the wrapper that was just saved to, so it checks the keys and not what
  // reached the disk.
  ASSERT_TRUE(same.Load(root, FALSE));
  EXPECT_EQ(same.m_cfg.TrigAction, 3);
  EXPECT_TRUE(same.m_cfg.TrigPStop);
  Variant out;
  // Property 17 is LowLim. It gives back its text even though "main" has no number yet, which is
  // why IsValid is false below.
  ASSERT_TRUE(same.GetValue(17, &out));
  EXPECT_EQ(platform::BstrToUtf8(out.bstrVal), "main");
  EXPECT_FALSE(same.m_cfg.Trigger.m_cfg.LowLim.IsValid());
  // With file keys the text is looked for under "LowLim": none, so the long there (none: 0).
  CPravCfg fileForm;
  ASSERT_TRUE(fileForm.Load(root, TRUE));
  EXPECT_TRUE(fileForm.m_cfg.Trigger.m_cfg.LowLim.IsValid());
  EXPECT_EQ(fileForm.m_cfg.Trigger.m_cfg.LowLim.GetValue(), 0u);
  // Unlike LowLim, the CmAddr text saved in the key form is also found with file keys.
  EXPECT_EQ(fileForm.m_cfg.CmAddr.GetText(), "monitor");

  // A trigger file round trip; a missing file loads nothing.
  const std::string trg = files_.Path() + "/break.trg";
  ASSERT_TRUE(cfg.SaveFile(trg.c_str()));
  CPravCfg loaded;
  EXPECT_TRUE(loaded.LoadFile(trg.c_str()));
  EXPECT_EQ(loaded.m_cfg.TrigUse, 1);
  // A numeric text keeps the spelling it was given and is not reformatted to eight digits.
  EXPECT_EQ(loaded.m_cfg.Trigger.m_cfg.HighLim.GetText(), "0x1234");
  EXPECT_FALSE(loaded.LoadFile((files_.Path() + "/none.trg").c_str()));
  // No "TriggerCfg" key changes nothing.
  CZEBStorageWrapper empty = Open(files_.Path() + "/empty.ini");
  // A missing key counts as success here, whereas LoadFile above fails on a missing file. In both
  // cases the values loaded before stay.
  EXPECT_TRUE(loaded.Load(empty, FALSE));
  EXPECT_EQ(loaded.m_cfg.TrigUse, 1);
}

TEST(PravCfgProperties, NamesIndexTheTwentyFiveProperties) {
  CPravCfg cfg;
  EXPECT_EQ(CPravCfg::FindPropertyIndex("trigbam"), 4);
  EXPECT_EQ(CPravCfg::FindPropertyIndex("Mask"), 22);
  EXPECT_EQ(CPravCfg::FindPropertyIndex("CmAddr"), 24);
  // An unknown name gives an index that GetValue and SetValue refuse, so a lookup result can be
  // passed straight on.
  EXPECT_EQ(CPravCfg::FindPropertyIndex("Nothing"), kPravNoProperty);
  Variant out;
  EXPECT_FALSE(cfg.GetValue(kPravNoProperty, &out));
  EXPECT_FALSE(cfg.SetValue(kPravNoProperty, 1, nullptr));
  ASSERT_TRUE(cfg.SetValue(12, 1, nullptr));
  ASSERT_TRUE(cfg.GetValue(12, &out));
  EXPECT_EQ(out.vt, VT_BOOL);
  // VARIANT_TRUE is -1, so the 1 that was set must come back converted, not copied.
  EXPECT_EQ(out.boolVal, VARIANT_TRUE);
  ASSERT_TRUE(cfg.SetValue(22, 0x00FF00FF, nullptr));
  ASSERT_TRUE(cfg.GetValue(22, &out));
  DWORD mask = 0;
  EXPECT_TRUE(AtlExt::GetDwordFromVariant(out, mask));
  EXPECT_EQ(mask, 0x00FF00FFu);
  // The default symbolic values are the number 0, shown formatted.
  ASSERT_TRUE(cfg.GetValue(19, &out));
  EXPECT_EQ(platform::BstrToUtf8(out.bstrVal), "0x00000000");
}

TEST(PravCfgSlots, BreakpointsTakeTheComparatorsInOrder) {
  CPravCfg cfg;
  EXPECT_FALSE(cfg.AllocCodeBreakpoint(0xC00101));  // odd
  cfg.m_cfg.TrigUse = 1;
  EXPECT_FALSE(cfg.AllocCodeBreakpoint(0xC00100));  // the trigger is the user's
  cfg.m_cfg.TrigUse = 0;
  // A refused breakpoint must not leave a comparator claimed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cfg.m_cfg.Slots[i].Use, 0);

  // Read and write over four bytes: the range for the read, nothing for the write, range freed.
  EXPECT_EQ(cfg.AllocDataBreakpoint(0xFF8000, 0xFF8003, TRUE, TRUE), -1);
  EXPECT_EQ(cfg.m_cfg.Slots[3].Use, 0);
  // With neither read nor write asked for, the result is 4, one past the last slot. Nothing is
  // claimed: the next call still gets the range comparator, slot 3.
  EXPECT_EQ(cfg.AllocDataBreakpoint(0xFF8000, 0xFF8003, FALSE, FALSE), 4);
  EXPECT_EQ(cfg.AllocDataBreakpoint(0xFF8000, 0xFF8003, FALSE, TRUE), 3);
  // A word write goes to an equal comparator while none holds a code breakpoint...
  EXPECT_EQ(cfg.AllocDataBreakpoint(0xFF8010, 0xFF8011, TRUE, FALSE), 0);
  cfg.ReleaseSlot(0);
  EXPECT_EQ(cfg.m_cfg.Slots[0].Addr1, 0xFFFFFFFFu);
  // ...and fails once one does, the range being taken.
  EXPECT_TRUE(cfg.AllocCodeBreakpoint(0xC00100));
  EXPECT_EQ(cfg.AllocDataBreakpoint(0xFF8010, 0xFF8011, TRUE, FALSE), -1);
  EXPECT_TRUE(cfg.AllocCodeBreakpoint(0xC00200));
  // Slots 0 to 2 now hold code breakpoints and slot 3 still holds the read range, so the next
  // request finds nothing.
  EXPECT_TRUE(cfg.AllocCodeBreakpoint(0xC00300));
  EXPECT_FALSE(cfg.AllocCodeBreakpoint(0xC00400));  // all four taken
}

// The register images: 16 words DBGSR, DEXEVT, DSWEVT, DTREVT, DCMP0/X, DCMP1/X, DCMP2/X, DCMPG/X,
// DCMPL/X, DTIDR, spare.
TEST(PravCfgImage, ConfigurationsGiveTheirRegisterWords) {
  // The setup lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*setup)(CPravCfg&);
    PravImage image;
  };
  const Case cases[] = {
      {"nothing used", [](CPravCfg&) {}, {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"code breakpoints in two equal comparators",
       [](CPravCfg& c) {
         // Each address is split into a low and a high word: 0xC01234 becomes 0x1234 and 0x00C0 in
         // the second comparator.
         c.AllocCodeBreakpoint(0xC00100);
         c.AllocCodeBreakpoint(0xC01234);
       },
       {0, 0, 9, 0x4009, 0x0100, 0x00C0, 0x1234, 0x00C0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a write on a word in an equal comparator, a read range",
       [](CPravCfg& c) {
         // The range's upper end goes to DCMPG (0xFF80FF) and its lower end to DCMPL (0xFF8000).
         // The write, though allocated second, lands in DCMP0.
         c.AllocDataBreakpoint(0xFF8000, 0xFF80FF, FALSE, TRUE);
         c.AllocDataBreakpoint(0xFF9000, 0xFF9001, TRUE, FALSE);
       },
       {0, 0, 9, 0x26C9, 0x9000, 0x00FF, 0, 0, 0, 0, 0x80FF, 0x00FF, 0x8000, 0x00FF, 0, 0}},
      {"a code breakpoint in the range comparator",
       [](CPravCfg& c) {
         // The fourth address finds the equal comparators taken and becomes a range of one
         // address, with 0x400 as both limits.
         for (DWORD a : {0x100u, 0x200u, 0x300u, 0x400u}) c.AllocCodeBreakpoint(a);
       },
       {0, 0, 9, 0x6409, 0x100, 0, 0x200, 0, 0x300, 0, 0x400, 0, 0x400, 0, 0, 0}},
      {"a user-defined trigger: instruction range inside, two equal values ANDed, break input",
       [](CPravCfg& c) {
         c.m_cfg.TrigUse = 1;
         c.m_cfg.TrigAction = 1;
         c.m_cfg.TrigBAM = TRUE;
         c.m_cfg.TrigActPin = TRUE;
         c.m_cfg.BinpUse = 1;
         c.m_cfg.BInpAction = 2;
         c.m_cfg.BInpPStop = TRUE;
         c.m_cfg.DbgsrValue = 0x0040;
         c.m_cfg.TaskId = 7;
         tagTriggerCfg& t = c.m_cfg.Trigger.m_cfg;
         t.RTrigSource = 1;
         t.ETrigSource = 4;
         t.InRange = TRUE;
         t.AndTrigs = TRUE;
         // UseVal2 stays off, so Value3 moves up into DCMP1 (the 5) and DCMP2 stays 0.
         t.UseVal3 = TRUE;
         t.LowLim.SetValue(0xC00000, 4);
         t.HighLim.SetValue(0xC0FFFF, 4);
         t.Value1.SetValue(3, 4);
         t.Value3.SetValue(5, 4);
       },
       {0x0040, 0x000A, 9, 0xC731, 3, 0, 5, 0, 0, 0, 0xFFFF, 0x00C0, 0x0000, 0x00C0, 7, 0}},
      {"mask mode with a second value; write transfer",
       [](CPravCfg& c) {
         BOOL changed = FALSE;
         // This call also puts the trigger in use, as the case never sets TrigUse itself. The mask
         // then takes DCMP0, which moves the address 0xFF8100 to DCMP1 and Value2 to DCMP2.
         c.SetWriteTransferTrigger(0xFF8100, &changed);
         tagTriggerCfg& t = c.m_cfg.Trigger.m_cfg;
         t.UseMask = TRUE;
         t.UseVal2 = TRUE;
         t.Mask = 0xFFFF00;
         t.Value2.SetValue(0xFF8200, 4);
       },
       {0, 0, 9, 0x7202, 0xFF00, 0x00FF, 0x8100, 0x00FF, 0x8200, 0x00FF, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new configuration, so no slot or trigger setting carries over from
    // the case before.
    CPravCfg cfg;
    c.setup(cfg);
    EXPECT_EQ(BuildPravImage(cfg), c.image);
  }
}

}  // namespace
