// The PLL calculator dialogs driven offscreen through ShowDialog of the objects the root object
// makes: enabling by the part, typed registers, check boxes, the arrows, Reset, the red captions,
// and Cancel keeping the changes.
#include <gtest/gtest.h>

#include <vector>

#include "components/utils/tests/UtilitiesFixture.h"
#include "framework/header/ColorStaticST.h"
#include "interfaces/ZEBPllCalc.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"

using platform::ComPtr;
using platform::Variant;
using platform::ui::ScopedResponder;
using PllDlgResponder = platform::ui::Responder;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class PllCalcDlgTest : public UtilitiesFixture {
 protected:
  ComPtr<DIZEBPllCalc> Calc(const char* progId) { return Create<DIZEBPllCalc>(progId); }
  // Returns void because ASSERT needs it. The cast to LONG keeps the bit pattern, and Get casts
  // back, so registers with the top bit set survive the round trip.
  static void Set(DIZEBPllCalc* calc, const char* reg, ULONG value) {
    VARIANT_BOOL taken = VARIANT_FALSE;
    ASSERT_EQ(calc->SetValue(Variant(reg), Variant(static_cast<LONG>(value)), &taken), S_OK) << reg;
  }
  static ULONG Get(DIZEBPllCalc* calc, const char* reg) {
    Variant value;
    EXPECT_EQ(calc->GetValue(Variant(reg), &value), S_OK) << reg;
    return static_cast<ULONG>(value.lVal);
  }
  // SUCCEEDED also accepts S_FALSE, so a cancelled dialog is no failure here; the return value
  // says whether it was confirmed.
  static bool Show(DIZEBPllCalc* calc) {
    VARIANT_BOOL confirmed = VARIANT_FALSE;
    EXPECT_TRUE(SUCCEEDED(calc->ShowDialog(0, &confirmed)));
    return confirmed == VARIANT_TRUE;
  }
};

// The colour a caption draws its text in.
COLORREF CaptionColour(PllDlgResponder& r, int id) {
  // FromHandlePermanent finds only the object the dialog itself attached to the control.
  // FromHandle could make a temporary plain CWnd, and the cast would then fail. CLR_INVALID equals
  // neither red nor black, so a missing caption fails the comparison too.
  auto* caption = dynamic_cast<MfcExt::CColorStaticST*>(CWnd::FromHandlePermanent(r.Item(id).Hwnd()));
  EXPECT_NE(caption, nullptr) << id;
  return caption ? caption->GetTextColor() : CLR_INVALID;
}

TEST_F(PllCalcDlgTest, ZircelTypedWordEnablingAndCancel) {
  auto calc = Calc("ZEB.ZRKFPllCalc");
  ScopedResponder responder([](PllDlgResponder& r) {
    EXPECT_EQ(r.Caption(), "Zircel PLL Calculator (ZRKF)");
    // Typing the register updates the derived fields at once: a VCO of 160.000000 divided by 10
    // gives the CPU clock of 16.000000.
    r.Item(232).SetText("0x00072300");
    EXPECT_EQ(r.Item(235).Text(), "10");
    EXPECT_EQ(r.Item(233).Text(), "10");
    EXPECT_EQ(r.Item(238).Text(), "16.000000");
    EXPECT_EQ(r.Item(240).Text(), "160.000000");
    EXPECT_EQ(CaptionColour(r, 253), kBlack);
    // Controls this part does not use are disabled but still show their state: 236 is in this list
    // and is ticked all the same.
    for (int id : {234, 243, 241, 244, 236, 245, 259, 246, 260, 261}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    EXPECT_TRUE(r.Item(236).IsChecked());
    // The P and VCO range arrows stay enabled and step nothing.
    EXPECT_TRUE(r.Item(251).ScrollLine(true));
    EXPECT_TRUE(r.Item(252).ScrollLine(false));
    // The value is unchanged after both arrows; the field shows it without the leading zeros that
    // were typed.
    EXPECT_EQ(r.Item(232).Text(), "0x72300");
    r.Shot("pll-zircel-zrkf");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_FALSE(Show(calc.Get()));
  // The checks inside the responder count only if it ran, so the number of calls is verified as
  // well. Cancel then reports false while the typed register value stays in the object.
  EXPECT_EQ(responder.Calls(), 1);
  EXPECT_EQ(Get(calc.Get(), "PLL_CLC"), 0x00072300u);
}

TEST_F(PllCalcDlgTest, ZircelPartsArrowsChecksAndReset) {
  auto zrkc = Calc("ZEB.ZRKCPllCalc");
  const ULONG opened = Get(zrkc.Get(), "PLL_CLC");
  ScopedResponder responder([&](PllDlgResponder& r) {
    for (int id : {234, 241, 245}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
    EXPECT_FALSE(r.Item(242).IsEnabled());
    const std::string n = r.Item(235).Text();
    ASSERT_TRUE(r.Item(249).ScrollLine(false));
    EXPECT_EQ(r.Item(235).Text(), std::to_string(std::stoi(n) - 1));
    EXPECT_NE(r.Item(232).Text(), "");
    r.Item(237).Check(!r.Item(237).IsChecked());
    r.Shot("pll-zircel-zrkc");
    r.Item(258).Click();
    EXPECT_EQ(r.Item(235).Text(), n);
    r.Item(237).Check(!r.Item(237).IsChecked());
    r.Item(IDOK).Click();
  });
  EXPECT_TRUE(Show(zrkc.Get()));
  // The click before Reset and the one after it would cancel out if Reset did not restore the bit,
  // and the value would lack the change. The step of N made earlier must be gone too, so exactly
  // bit 5 differs from the opening value.
  EXPECT_EQ(Get(zrkc.Get(), "PLL_CLC"), opened ^ (1u << 5));  // the VCO bypass bit clicked after Reset
}

TEST_F(PllCalcDlgTest, ZircelCpuCaptionAboveTheMaximum) {
  // ZRKG at 10 MHz, P 1, K 1: N 10 gives exactly 100 MHz, N 11 gives 110 MHz.
  const struct {
    ULONG n;
    const char* cpu;
    COLORREF colour;
  } cases[] = {{10, "100.000000", kBlack}, {11, "110.000000", kRed}};
  for (const auto& c : cases) {
    auto calc = Calc("ZEB.ZRKGPllCalc");
    ASSERT_EQ(calc->put_OscFreq(10000000), S_OK);
    // N is stored less one from bit 16 up: 10 gives 0x90000 and 11 gives 0xA0000. The other fields
    // are 0, which stands for P 1 and K 1. The caption turns red only above the maximum, so
    // exactly 100 MHz is still black.
    Set(calc.Get(), "PLL_CLC", (c.n - 1) << 16);
    ScopedResponder responder([&](PllDlgResponder& r) {
      EXPECT_EQ(r.Caption(), "Zircel PLL Calculator (ZRKG)");
      EXPECT_EQ(r.Item(231).Text(), "10.000000");
      EXPECT_EQ(r.Item(238).Text(), c.cpu);
      EXPECT_EQ(CaptionColour(r, 256), c.colour) << c.n;
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(Show(calc.Get()));
  }
}

TEST_F(PllCalcDlgTest, NoDisplayShowsNothingAndKeepsTheRegisters) {
  for (const char* progId : {"ZEB.ZRKFPllCalc", "ZEB.ZRKDPllCalc", "ZEB.PemrelxPllCalc"}) {
    auto calc = Calc(progId);
    // Starts as true, so the check below proves that ShowDialog wrote false and did not just leave
    // the variable alone.
    VARIANT_BOOL confirmed = VARIANT_TRUE;
    LONG count = 0;
    ASSERT_EQ(calc->get_RegisterCount(&count), S_OK);
    std::vector<ULONG> before;
    // Registers are read by index, since the three calculators have different register names and
    // counts.
    for (LONG i = 0; i < count; ++i) {
      Variant value;
      EXPECT_EQ(calc->GetValue(Variant(i), &value), S_OK);
      before.push_back(static_cast<ULONG>(value.lVal));
    }
    EXPECT_TRUE(SUCCEEDED(calc->ShowDialog(0, &confirmed))) << progId;
    EXPECT_EQ(confirmed, VARIANT_FALSE) << progId;
    for (LONG i = 0; i < count; ++i) {
      Variant value;
      EXPECT_EQ(calc->GetValue(Variant(i), &value), S_OK);
      EXPECT_EQ(static_cast<ULONG>(value.lVal), before[i]) << progId << " " << i;
    }
  }
}

TEST_F(PllCalcDlgTest, EmptiedFieldStoresTheEditsEmptyValue) {
  auto calc = Calc("ZEB.ZRKFPllCalc");
  Set(calc.Get(), "PLL_CLC", 0x00072300);
  ScopedResponder responder([](PllDlgResponder& r) {
    // Three different values tell the outcomes apart: 0x72300 would mean the opening value came
    // back, 0 that the empty text was stored, and 0x12300 that the last typed value was kept.
    r.Item(232).SetText("0x12300");
    r.Item(232).SetText("");
    EXPECT_EQ(r.Item(232).Text(), "");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_FALSE(Show(calc.Get()));
  EXPECT_EQ(Get(calc.Get(), "PLL_CLC"), 0x12300u);  // an empty edit reports its last value
}

TEST_F(PllCalcDlgTest, ZrkdRangesArrowsAndReset) {
  auto calc = Calc("ZEB.ZRKDPllCalc");
  const ULONG pllStat = Get(calc.Get(), "SCU_PLLSTAT");
  ScopedResponder responder([&](PllDlgResponder& r) {
    EXPECT_EQ(r.Caption(), "ZRKD PLL Calculator (ZRKD)");
    EXPECT_EQ(r.Item(254).Text(), "N-Value (25 - 100) :");
    EXPECT_EQ(r.Item(276).Text(), "K1-Value (1 - 128) :");
    EXPECT_EQ(r.Item(289).Text(), "PVXDIV-Value (1 - 16) :");
    char stat[16];
    // Eight hex digits with leading zeros, as the field shows them; with "0x" and the terminator
    // that is 11 of the 16 characters.
    snprintf(stat, sizeof stat, "0x%08X", static_cast<unsigned>(pllStat));
    EXPECT_EQ(r.Item(271).Text(), stat);
    const std::string con0 = r.Item(272).Text(), con1 = r.Item(274).Text(), ccu = r.Item(275).Text();
    // N stands at 100: the up arrow steps nothing.
    ASSERT_EQ(r.Item(235).Text(), "100");
    ASSERT_TRUE(r.Item(249).ScrollLine(true));
    EXPECT_EQ(r.Item(235).Text(), "100");
    EXPECT_EQ(CaptionColour(r, 254), kBlack);
    EXPECT_EQ(r.Item(272).Text(), con0);
    // Each register changed, then all three restored.
    ASSERT_TRUE(r.Item(249).ScrollLine(false));
    ASSERT_TRUE(r.Item(281).ScrollLine(true));
    ASSERT_TRUE(r.Item(285).ScrollLine(true));
    EXPECT_EQ(r.Item(235).Text(), "99");
    EXPECT_NE(r.Item(274).Text(), con1);
    EXPECT_NE(r.Item(275).Text(), ccu);
    // Toggled before Reset on purpose: Reset restores the three registers whose texts were saved
    // above but not this box, so SCU_PLLSTAT still differs at the end. Its text field keeps the
    // opening value meanwhile.
    r.Item(237).Check(!r.Item(237).IsChecked());
    EXPECT_EQ(r.Item(271).Text(), stat);  // written at opening only
    r.Shot("pll-zrkd");
    r.Item(273).Click();
    EXPECT_EQ(r.Item(272).Text(), con0);
    EXPECT_EQ(r.Item(274).Text(), con1);
    EXPECT_EQ(r.Item(275).Text(), ccu);
    EXPECT_EQ(r.Item(235).Text(), "100");
    r.Item(IDOK).Click();
  });
  EXPECT_TRUE(Show(calc.Get()));
  EXPECT_NE(Get(calc.Get(), "SCU_PLLSTAT"), pllStat);  // the bypass box kept
}

TEST_F(PllCalcDlgTest, PemrelxWorkedExamples) {
  // From the 8 MHz oscillator, 0x7341 gives 8 * 20 / 1 = 160 MHz for the VCO and 160 / 2 = 80 MHz
  // for the CPU. The two cases turn opposite captions red: the default VCO of 32 MHz is out of its
  // range, and in the typed case the CPU clock is.
  const struct {
    const char* typed;  // into PLLCON; null: the defaults
    const char* vco;
    COLORREF vcoColour;
    const char* cpu;
    COLORREF cpuColour;
  } cases[] = {
      {nullptr, "32.000000", kRed, "8.000000", kBlack},
      // N + 1 20, P + 1 1, K + 1 2, band 1, control 3
      {"0x7341", "160.000000", kBlack, "80.000000", kRed},
  };
  for (const auto& c : cases) {
    auto calc = Calc("ZEB.PemrelxPllCalc");
    ScopedResponder responder([&](PllDlgResponder& r) {
      EXPECT_EQ(r.Caption(), "Pemrelx PLL Calculator");
      EXPECT_EQ(r.Item(231).Text(), "8.000000");
      if (c.typed) r.Item(266).SetText(c.typed);
      EXPECT_EQ(r.Item(240).Text(), c.vco);
      EXPECT_EQ(CaptionColour(r, 253), c.vcoColour);
      EXPECT_EQ(r.Item(238).Text(), c.cpu);
      EXPECT_EQ(CaptionColour(r, 256), c.cpuColour);
      EXPECT_FALSE(r.Item(261).IsEnabled());
      r.Shot(c.typed ? "pll-pemrelx-typed" : "pll-pemrelx");
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(Show(calc.Get()));
  }
}

TEST_F(PllCalcDlgTest, PemrelxArrowsListCheckBoxAndReset) {
  auto calc = Calc("ZEB.PemrelxPllCalc");
  Set(calc.Get(), "PLLCON", 0x7F41);  // N + 1 32
  ScopedResponder responder([](PllDlgResponder& r) {
    EXPECT_EQ(r.Item(235).Text(), "32");
    // N + 1 is already at 32, the top of its field, so the up arrow changes neither the number nor
    // the register.
    ASSERT_TRUE(r.Item(249).ScrollLine(true));
    EXPECT_EQ(r.Item(235).Text(), "32");
    EXPECT_EQ(r.Item(266).Text(), "0x7F41");
    ASSERT_TRUE(r.Item(250).ScrollLine(true));  // K + 1 2 -> 3
    EXPECT_EQ(r.Item(233).Text(), "3");
    r.Item(265).Check();
    const std::string syscon1 = r.Item(237).Text();
    EXPECT_NE(syscon1, "0x0");
    r.Item(264).Select(2);
    // K + 1 of 3 puts 2 in the low digit, and control 2 instead of 3 takes 0x2000 off: 0x7F41
    // becomes 0x7F42 and then 0x5F42.
    EXPECT_EQ(r.Item(266).Text(), "0x5F42");  // control 2, SYSCON1 kept
    EXPECT_EQ(r.Item(237).Text(), syscon1);
    r.Item(262).Click();
    EXPECT_EQ(r.Item(266).Text(), "0x7F41");
    EXPECT_EQ(r.Item(233).Text(), "2");
    // Selected again after Reset, with K + 1 back at 2, so the expected register is 0x5F41 and not
    // 0x5F42. Cancel keeps it, and SYSCON1 stays nonzero because neither Reset nor Cancel clears
    // the box's effect.
    r.Item(264).Select(2);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_FALSE(Show(calc.Get()));
  EXPECT_EQ(Get(calc.Get(), "PLLCON"), 0x5F41u);
  EXPECT_TRUE(Get(calc.Get(), "SYSCON1") != 0);
}

}  // namespace
