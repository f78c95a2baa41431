// The PLL calculators: the worked examples through the objects the root object makes by ProgID,
// the register and clock tables, the members' argument rules, the step operations at both ends,
// reading the registers from a fake target interface, and the object lock under threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/utils/PllCalc.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "interfaces/ZEBPllCalc.h"

using namespace krvutils;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

constexpr ULONG MHz = 1000000;

class PllCalcTest : public UtilitiesFixture {
 protected:
  ComPtr<DIZEBPllCalc> Calc(const char* progId) { return Create<DIZEBPllCalc>(progId); }
  static LONG Clock(DIZEBPllCalc* calc, const char* name) {
    LONG value = -1;
    EXPECT_EQ(calc->GetClockValue(Variant(name), &value), S_OK) << name;
    return value;
  }
  static HRESULT Set(DIZEBPllCalc* calc, const Variant& reg, const Variant& value, VARIANT_BOOL* taken = nullptr) {
    VARIANT_BOOL ignored = VARIANT_FALSE;
    return calc->SetValue(reg, value, taken ? taken : &ignored);
  }
  static ULONG Get(DIZEBPllCalc* calc, const Variant& reg, HRESULT expect = S_OK) {
    Variant value;
    EXPECT_EQ(calc->GetValue(reg, &value), expect);
    return static_cast<ULONG>(value.lVal);
  }
  static std::string Name(DIZEBPllCalc* calc) {
    Bstr name;
    calc->get_Name(&name);
    return name.Utf8();
  }
};

TEST_F(PllCalcTest, WorkedExamples) {
  struct Case {
    const char* progId;
    std::vector<std::pair<const char*, ULONG>> registers;  // written before the check
    ULONG osc;
    std::vector<std::pair<const char*, ULONG>> clocks;
    LONG main, periph;
    bool bypassed, locked;
  };
  const Case cases[] = {
      {"ZEB.ZRKFPllCalc",
       {},
       16 * MHz,
       {{"VcoClock", 160 * MHz}, {"PllClock", 16 * MHz}},
       16 * MHz,
       16 * MHz,
       false,
       false},
      {"ZEB.ZRKGPllCalc",
       {},
       12 * MHz,
       {{"VcoClock", 96 * MHz}, {"PllClock", 12 * MHz}},
       12 * MHz,
       6 * MHz,
       false,
       false},
      {"ZEB.ZRKCPllCalc",
       {},
       20 * MHz,
       {{"VcoClock", 400 * MHz}, {"PllClock", 25 * MHz}},
       25 * MHz,
       12500000,
       false,
       false},
      {"ZEB.ZRKDPllCalc",
       {},
       20 * MHz,
       {{"VcoClock", 2000 * MHz},
        {"PllClock", 3125000},
        {"LmbClock", 3125000},
        {"VqbClock", 1562500},
        {"PvxClock", 3125000}},
       3125000,
       1562500,
       true,
       false},
      {"ZEB.ZRTAPllCalc",
       {},
       20 * MHz,
       {{"VcoClock", 2000 * MHz},
        {"PllClock", 50 * MHz / 16},
        {"Pll2Clock", 50 * MHz / 3},
        {"SriClock", 100 * MHz},
        {"SpbClock", 50 * MHz},
        {"FsiClock", 100 * MHz},
        {"MaxClock", 100 * MHz},
        {"StmClock", 50 * MHz},
        {"GtmClock", 50 * MHz},
        {"BbbClock", 50 * MHz},
        {"RefClock1", 100 * MHz / 24},
        {"Cpu0Clock", 100 * MHz},
        {"Osc0Clock", 20 * MHz},
        {"BackClock", 100 * MHz}},
       100 * MHz,
       50 * MHz,
       false,
       false},
      {"ZEB.PemrelxPllCalc",
       {},
       8 * MHz,
       {{"VcoClock", 32 * MHz}, {"PllClock", 8 * MHz}},
       8 * MHz,
       8 * MHz,
       false,
       false},
      // N+1 20, P+1 1, K+1 2, band 1, control 3.
      {"ZEB.PemrelxPllCalc",
       {{"PLLCON", (3u << 13) | (19u << 8) | (1u << 6) | (0u << 4) | 1u}},
       8 * MHz,
       {{"VcoClock", 160 * MHz}, {"PllClock", 80 * MHz}},
       80 * MHz,
       80 * MHz,
       false,
       false},
      {"ZEB.FennicxPllCalc",
       {},
       8 * MHz,
       {{"VcoClock", 80 * MHz}, {"PllClock", 10 * MHz}},
       10 * MHz,
       10 * MHz,
       false,
       true},
      {"ZEB.FennicMPllCalc", {}, 8 * MHz, {{"PllClock", 10 * MHz}}, 10 * MHz, 10 * MHz, false, true},
      {"ZEB.FennicHPllCalc",
       {},
       8 * MHz,
       {{"VcoClock", 160 * MHz}, {"PllClock", 40 * MHz}},
       40 * MHz,
       40 * MHz,
       false,
       true},
      {"ZEB.FennicxPllCalc", {{"SCU_SYSCON0", 0}}, 8 * MHz, {{"PllClock", 560000}}, 560000, 560000, false, true},
      {"ZEB.FennicxPllCalc",
       {{"SCU_SYSCON0", 0}, {"SCU_WUOSCCON", 0x10}},
       8 * MHz,
       {{"PllClock", 0}},
       0,
       0,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progId);
    auto calc = Calc(c.progId);
    ASSERT_TRUE(calc);
    for (auto& [name, value] : c.registers) ASSERT_EQ(Set(calc.Get(), Variant(name), Variant(int32_t(value))), S_OK);
    LONG osc = 0;
    EXPECT_EQ(calc->get_OscFreq(&osc), S_OK);
    EXPECT_EQ(static_cast<ULONG>(osc), c.osc);
    for (auto& [name, hertz] : c.clocks) EXPECT_EQ(static_cast<ULONG>(Clock(calc.Get(), name)), hertz) << name;
    LONG main = 0, periph = 0;
    EXPECT_EQ(calc->get_MainClock(&main), S_OK);
    EXPECT_EQ(calc->get_PeriphClock(&periph), S_OK);
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(periph, c.periph);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(calc->get_IsBypassed(&flag), c.bypassed ? S_OK : S_FALSE);
    EXPECT_EQ(flag, c.bypassed ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(calc->get_IsLocked(&flag), c.locked ? S_OK : S_FALSE);
  }
}

TEST_F(PllCalcTest, TablesNamesAndDialogs) {
  struct Case {
    const char* progId;
    const char* name;
    LONG registers, clocks;
    const char* mainName;
    const char* periphName;
    bool dialog;
  };
  const Case cases[] = {
      {"ZEB.ZRKFPllCalc", "ZRKF", 1, 2, "PllClock", "SysClock", true},
      {"ZEB.ZRKGPllCalc", "ZRKG", 1, 2, "PllClock", "SysClock", true},
      {"ZEB.ZRKCPllCalc", "ZRKC", 1, 2, "PllClock", "SysClock", true},
      {"ZEB.ZRKDPllCalc", "ZRKD", 4, 5, "LmbClock", "VqbClock", true},
      {"ZEB.ZRKHPllCalc", "ZRKH", 4, 5, "LmbClock", "VqbClock", false},
      {"ZEB.ZRKEPllCalc", "ZRKE", 10, 14, "SriClock", "VqbClock", false},
      {"ZEB.ZRTCPllCalc", "ZRTC", 10, 17, "SriClock", "SpbClock", false},
      {"ZEB.ZRTBPllCalc", "ZRTB", 11, 18, "SriClock", "SpbClock", false},
      {"ZEB.ZRTEPllCalc", "ZRTE", 16, 18, "SriClock", "SpbClock", false},
      {"ZEB.ZRTDPllCalc", "ZRTD", 17, 18, "SriClock", "SpbClock", false},
      {"ZEB.ZRTAPllCalc", "ZRTA", 18, 22, "SriClock", "SpbClock", false},
      {"ZEB.PemrelxPllCalc", "Pemrelx", 2, 2, "PllClock", "PllClock", true},
      {"ZEB.FennicxPllCalc", "Fennic", 9, 3, "PllClock", "PllClock", false},
      {"ZEB.FennicMPllCalc", "FennicM", 9, 3, "PllClock", "PllClock", false},
      {"ZEB.FennicHPllCalc", "FennicH", 9, 3, "PllClock", "PllClock", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progId);
    auto calc = Calc(c.progId);
    ASSERT_TRUE(calc);
    EXPECT_EQ(Name(calc.Get()), c.name);
    LONG count = 0;
    EXPECT_EQ(calc->get_RegisterCount(&count), S_OK);
    EXPECT_EQ(count, c.registers);
    EXPECT_EQ(calc->get_ClockCount(&count), S_OK);
    EXPECT_EQ(count, c.clocks);
    Bstr text;
    EXPECT_EQ(calc->get_MainClockName(&text), S_OK);
    EXPECT_EQ(text.Utf8(), c.mainName);
    EXPECT_EQ(calc->get_PeriphClockName(&text), S_OK);
    EXPECT_EQ(text.Utf8(), c.periphName);
    // The register at index count and at -1 (compared unsigned): S_FALSE and an empty name.
    EXPECT_EQ(calc->GetRegisterName(c.registers, &text), S_FALSE);
    EXPECT_EQ(text.Utf8(), "");
    EXPECT_EQ(calc->GetRegisterName(-1, &text), S_FALSE);
    EXPECT_EQ(calc->GetClockName(c.clocks, &text), S_FALSE);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(calc->get_HasDialog(&flag), c.dialog ? S_OK : S_FALSE);
    // Without a display nothing is shown and the answer is "not confirmed".
    EXPECT_EQ(calc->ShowDialog(0, &flag), S_FALSE);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(calc->get_Reserved1(&flag), S_FALSE);
    EXPECT_EQ(calc->Reserved3(nullptr), E_POINTER);
    Variant out;
    EXPECT_EQ(calc->Reserved5(Variant(1), &out), E_NOTIMPL);
    EXPECT_EQ(calc->get_Name(nullptr), E_POINTER);
  }
  // Register order is part of the interface: spot checks.
  auto zrta = Calc("ZEB.ZRTAPllCalc");
  Bstr text;
  zrta->GetRegisterName(17, &text);
  EXPECT_EQ(text.Utf8(), "SCU_CCUCON9");
  zrta->GetClockName(21, &text);
  EXPECT_EQ(text.Utf8(), "Cpu2Clock");
  auto zrte = Calc("ZEB.ZRTEPllCalc");
  zrte->GetRegisterName(15, &text);
  EXPECT_EQ(text.Utf8(), "SCU_CCUCON9");  // no CCUCON7, no CCUCON8
  auto fennic = Calc("ZEB.FennicxPllCalc");
  fennic->GetRegisterName(8, &text);
  EXPECT_EQ(text.Utf8(), "SCU_WUOSCCON");
}

TEST_F(PllCalcTest, RegisterArguments) {
  auto zrkf = Calc("ZEB.ZRKFPllCalc");
  EXPECT_EQ(Get(zrkf.Get(), Variant("pll_clc")), 0x00072300u);  // names ignore case
  EXPECT_EQ(Get(zrkf.Get(), Variant("")), 0x00072300u);         // the empty name is index 0
  EXPECT_EQ(Get(zrkf.Get(), Variant(int32_t{0})), 0x00072300u);
  EXPECT_EQ(Get(zrkf.Get(), Variant(int32_t{1}), S_FALSE), 0u);
  EXPECT_EQ(Get(zrkf.Get(), Variant("NOPE"), S_FALSE), 0u);
  VARIANT_BOOL taken = VARIANT_FALSE;
  EXPECT_EQ(Set(zrkf.Get(), Variant("PLL_CLC"), Variant("not a number"), &taken), E_INVALIDARG);
  EXPECT_EQ(Get(zrkf.Get(), Variant("PLL_CLC")), 0x00072300u);  // nothing changed
  EXPECT_EQ(Set(zrkf.Get(), Variant(""), Variant("0x10"), &taken), E_INVALIDARG);
  EXPECT_EQ(Set(zrkf.Get(), Variant(""), Variant(int32_t{0x1234}), &taken), S_OK);
  EXPECT_EQ(taken, VARIANT_TRUE);
  EXPECT_EQ(Get(zrkf.Get(), Variant(int32_t{0})), 0x1234u);
  EXPECT_EQ(Set(zrkf.Get(), Variant(3.0), Variant(int32_t{1}), &taken), S_FALSE);  // index out of range
  EXPECT_EQ(Set(zrkf.Get(), Variant(std::numeric_limits<double>::infinity()), Variant(int32_t{1}), &taken),
            E_INVALIDARG);
  EXPECT_EQ(zrkf->SetValue(Variant(0), Variant(1), nullptr), E_POINTER);
  // Values above 2^31 go in as unsigned numbers and come back bit for bit.
  EXPECT_EQ(Set(zrkf.Get(), Variant("PLL_CLC"), Variant(uint32_t{0x80000001}), &taken), S_OK);
  EXPECT_EQ(Get(zrkf.Get(), Variant("PLL_CLC")), 0x80000001u);

  LONG value = 0;
  EXPECT_EQ(zrkf->GetClockValue(Variant(""), &value), S_FALSE);  // clocks have no index-0 rule
  EXPECT_EQ(zrkf->GetClockValue(Variant(int32_t{2}), &value), S_FALSE);
  EXPECT_EQ(zrkf->GetClockValue(Variant("vcoclock"), &value), S_OK);
  EXPECT_EQ(zrkf->GetClockValue(Variant(int32_t{1}), &value), S_OK);

  // The 16-bit families keep 16 bits; a Fennic object has nine registers.
  auto fennic = Calc("ZEB.FennicxPllCalc");
  EXPECT_EQ(Set(fennic.Get(), Variant(int32_t{8}), Variant(int32_t{0x12345}), &taken), S_OK);
  EXPECT_EQ(Get(fennic.Get(), Variant("SCU_WUOSCCON")), 0x2345u);
  EXPECT_EQ(Set(fennic.Get(), Variant(int32_t{9}), Variant(int32_t{1}), &taken), S_FALSE);
  EXPECT_EQ(taken, VARIANT_FALSE);

  // ZRTD lists CCUCON3 but keeps it 0; ZRTA stores it; ZRTC has no CCUCON2 at all.
  auto zrtd = Calc("ZEB.ZRTDPllCalc");
  EXPECT_EQ(Set(zrtd.Get(), Variant("SCU_CCUCON3"), Variant(int32_t{5}), &taken), S_FALSE);
  EXPECT_EQ(Get(zrtd.Get(), Variant("SCU_CCUCON3")), 0u);
  auto zrta = Calc("ZEB.ZRTAPllCalc");
  EXPECT_EQ(Set(zrta.Get(), Variant("SCU_CCUCON3"), Variant(int32_t{5}), &taken), S_OK);
  EXPECT_EQ(Get(zrta.Get(), Variant("SCU_CCUCON3")), 5u);
  auto zrtc = Calc("ZEB.ZRTCPllCalc");
  EXPECT_EQ(Set(zrtc.Get(), Variant("SCU_CCUCON2"), Variant(int32_t{5}), &taken), S_FALSE);
  EXPECT_EQ(Get(zrtc.Get(), Variant("SCU_CCUCON2"), S_FALSE), 0u);
  EXPECT_EQ(zrtc->put_OscFreq(10 * MHz), S_OK);
  LONG osc = 0;
  zrtc->get_OscFreq(&osc);
  EXPECT_EQ(osc, LONG{10 * MHz});
}

// The second-generation rules of the source clock and its dividers.
TEST_F(PllCalcTest, SecondGenerationDividers) {
  struct Case {
    const char* what;
    int type;
    ULONG ccucon0;
    const char* clock;
    ULONG expected;
  };
  // PLL at its default: 50 MHz / 16 (input disconnected).
  const ULONG pll = 50 * MHz / 16;
  const Case cases[] = {
      {"type 0 PLL selected", 0, (1u << 28) | (3u << 8), "SriClock", pll / 4},
      {"type 0 back-up clock", 0, (3u << 8), "SriClock", 100 * MHz / 4},
      {"type 1 SRIDIV 0", 1, 0, "SriClock", 0},
      {"type 4 SRIDIV 0", 4, 0, "SriClock", 0},
      {"type 4 SRIDIV 0 CPU", 4, 0, "Cpu0Clock", 0},
      {"type 4 scale 8 of 16", 4, (8u << 12) | (1u << 8), "SriClock", 50 * MHz},
      {"SPBDIV 3 divides by 2", 1, (3u << 16), "SpbClock", 50 * MHz},
      {"SPBDIV 1 gives 0", 4, (1u << 16), "SpbClock", 0},
      {"type 1 CPU0 scale without divider", 1, (4u << 4), "Cpu0Clock", 0},
      {"type 1 CPU0 scale 4 divider 1", 1, (4u << 4) | 1u, "Cpu0Clock", 25 * MHz},
      {"type 1 CPU0 divider 2", 1, 2u, "Cpu0Clock", 50 * MHz},
  };
  for (const Case& c : cases) {
    CZRTAPllCalc calc(c.type);
    ASSERT_TRUE(calc.SetRegisterByName("SCU_CCUCON0", c.ccucon0));
    ULONG value = 0;
    ASSERT_TRUE(calc.GetClock(calc.FindClock(c.clock), value)) << c.what;
    EXPECT_EQ(value, c.expected) << c.what;
  }
  // The CPU divider of types 2 to 4 slows the core by (64 - d) / 64 of SriClock.
  CZRTAPllCalc zrta(4);
  zrta.SetRegisterByName("SCU_CCUCON6", 16);
  EXPECT_EQ(zrta.GetCpuClock(0), 75 * MHz);
  zrta.SetRegisterByName("SCU_CCUCON7", 0);
  EXPECT_EQ(zrta.GetCpuClock(1), 100 * MHz);
  // VCO bypass: the second outputs stop, the first ones take oscillator / K1.
  zrta.SetRegisterByName("SCU_PLLCON0", 0x0001C601);
  EXPECT_EQ(zrta.GetPll2Clock(), 0u);
  EXPECT_EQ(zrta.GetPllClock(), 20 * MHz / 3);
  zrta.SetRegisterByName("SCU_PLLERAYCON0", 0x00012E01);
  EXPECT_EQ(zrta.GetPll2ErayClock(), 0u);
  EXPECT_EQ(zrta.GetPllErayClock(), 20 * MHz / 16);

  // ZRKE: a disconnected ERAY input runs at 50 MHz / K2 whatever its NDIV says.
  CZRKEPllCalc zrke;
  zrke.SetRegisterByName("SCU_PLLERAYSTAT", 0x8);
  zrke.SetRegisterByName("SCU_PLLERAYCON0", 0x00003E00);
  EXPECT_EQ(zrke.GetPllErayClock(), 50 * MHz / 16);
  // ZRKD with VCO bypass: oscillator / K1 whatever N, P and the input say.
  CZRKDPllCalc zrkd;
  zrkd.SetRegisterByName("SCU_PLLCON0", 0x0F01C601);
  EXPECT_EQ(zrkd.GetPllClock(), 20 * MHz / 3);
}

TEST(PllCalcSteps, AtBothEnds) {
  // ZRKF walks its tables in table order and never wraps.
  CZRKFPllCalc zrkf;
  zrkf.SetN(15);
  EXPECT_FALSE(zrkf.IncN());
  EXPECT_EQ(zrkf.GetN(), 15u);
  zrkf.SetK(2);
  EXPECT_FALSE(zrkf.DecK());
  EXPECT_TRUE(zrkf.IncK());
  EXPECT_EQ(zrkf.GetK(), 16u);
  EXPECT_TRUE(zrkf.IncK());
  EXPECT_EQ(zrkf.GetK(), 4u);
  EXPECT_FALSE(zrkf.IncP());
  zrkf.SetPllBypass(true);
  EXPECT_TRUE(zrkf.IsBypassed());
  EXPECT_EQ(zrkf.GetMainClock(), zrkf.GetOscFreq());

  // ZRKG: a field written out of range blocks both directions.
  CZRKGPllCalc zrkg;
  zrkg.SetN(32);
  EXPECT_FALSE(zrkg.IncN());
  ASSERT_TRUE(zrkg.SetRegister(0, PllWithBits(zrkg.GetPllClc(), 16, 6, 40)));
  EXPECT_FALSE(zrkg.IsValidN(zrkg.GetN()));
  EXPECT_FALSE(zrkg.IncN());
  EXPECT_FALSE(zrkg.DecN());
  const ULONG before = zrkg.GetPllClc();
  zrkg.SetK(9);
  EXPECT_EQ(zrkg.GetPllClc() & ~0xF00u, before & ~0xF00u);  // only K's bits moved

  // ZRKC: the range steps stop at 2; range 3 is never in range; no PLL bypass.
  CZRKCPllCalc zrkc;
  EXPECT_FALSE(zrkc.IncVcoRange());
  zrkc.SetRegister(0, PllWithBits(zrkc.GetPllClc(), 6, 2, 3));
  EXPECT_FALSE(zrkc.IsVcoInRange());
  EXPECT_EQ(zrkc.GetVcoClock(), 400 * MHz);
  zrkc.SetRegister(0, zrkc.GetPllClc() | 0x10);
  EXPECT_FALSE(zrkc.IsBypassed());
  zrkc.SetVcoRange(0);
  EXPECT_FALSE(zrkc.DecVcoRange());
  // N 128 at 40 MHz does not fit 32 bits: the VCO answers all ones and is out of range.
  zrkc.SetRegister(0, 0x007F0080);  // NDIV 127, range 2, no base flag
  zrkc.SetOscFreq(40 * MHz);
  EXPECT_EQ(zrkc.GetVcoClock(), 0xFFFFFFFFu);
  EXPECT_FALSE(zrkc.IsVcoInRange());

  // ZRKD: N 25..100, K1 to 128; an N written below the range blocks both directions.
  CZRKDPllCalc zrkd;
  EXPECT_FALSE(zrkd.IncN());  // N 100
  EXPECT_EQ(zrkd.GetN(), 100u);
  zrkd.SetRegisterByName("SCU_PLLCON0", PllWithBits(0x0001C600, 9, 7, 10));  // N 11
  EXPECT_FALSE(zrkd.IncN());
  EXPECT_FALSE(zrkd.DecN());
  zrkd.SetRegisterByName("SCU_PLLCON1", PllWithBits(0x0002000F, 16, 7, 127));
  EXPECT_FALSE(zrkd.IncK1());
  EXPECT_TRUE(zrkd.DecK1());
  EXPECT_EQ(zrkd.GetK1(), 127u);
  EXPECT_TRUE(zrkd.IncVqbDiv());
  EXPECT_EQ(zrkd.GetVqbDiv(), 3u);

  // Pemrelx: an invalid field is first put at the end it leaves from.
  CPemrelxPllCalc pemrelx;
  pemrelx.SetN(31);
  EXPECT_FALSE(pemrelx.IncN());
  EXPECT_EQ(pemrelx.GetN(), 31u);
  pemrelx.SetN(3);  // N + 1 = 4: invalid
  EXPECT_TRUE(pemrelx.IncN());
  EXPECT_EQ(pemrelx.GetN(), 8u);
  pemrelx.SetN(7);
  EXPECT_FALSE(pemrelx.DecN());
  pemrelx.SetVcoRange(0);
  EXPECT_FALSE(pemrelx.DecVcoRange());
  pemrelx.SetVcoRange(3);
  EXPECT_TRUE(pemrelx.IncVcoRange());
  EXPECT_EQ(pemrelx.GetVcoRange(), 1u);
  pemrelx.SetK(15);  // K + 1 = 16: invalid
  EXPECT_TRUE(pemrelx.DecK());
  EXPECT_EQ(pemrelx.GetK(), 13u);
  pemrelx.SetCpsys(1);
  EXPECT_EQ(pemrelx.GetCpsys(), 1u);
  EXPECT_EQ(pemrelx.GetSysCon1(), 0x8000u);
}

// A target interface whose core description knows some register names and whose list read
// answers values by address.
class CPllTarget : public fakes::CFakeTargIntf, public fakes::NoDispatch<DIZEBTargIntf> {
 public:
  BEGIN_COM_MAP(CPllTarget)
  COM_INTERFACE_ENTRY(IZEBTargIntf)
  COM_INTERFACE_ENTRY(DIZEBTargIntf)
  END_COM_MAP()

  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override {
    ++reads;
    lastMode = mode;
    lastFlags = flags;
    lastAddresses.assign(addresses, addresses + count);
    for (ULONG i = 0; i < count; ++i) values[i] = memory.count(addresses[i]) ? memory[addresses[i]] : 0;
    return readResult;
  }
  HRESULT GetCoreInfo(IDispatch** info) override {
    if (!core) return E_FAIL;
    *info = static_cast<DIZEBCoreInfo*>(core.Get());
    (*info)->AddRef();
    return S_OK;
  }

  ComPtr<fakes::CFakeCoreInfo> core;
  std::map<ULONG, ULONG> memory;
  HRESULT readResult = S_OK;
  int reads = 0;
  ULONG lastMode = 99;
  IZEBFlagArray* lastFlags = nullptr;
  std::vector<ULONG> lastAddresses;
};

ComPtr<CPllTarget> MakeTarget(std::map<std::string, ULONG> names) {
  ComPtr<CPllTarget> target;
  EXPECT_EQ(platform::CreateInstance(&target), S_OK);
  if (!names.empty()) {
    EXPECT_EQ(platform::CreateInstance(&target->core), S_OK);
    target->core->registerAddresses = std::move(names);
  }
  return target;
}

TEST_F(PllCalcTest, ReadFromTarget) {
  auto zrkd = Calc("ZEB.ZRKDPllCalc");
  VARIANT_BOOL read = VARIANT_FALSE;
  EXPECT_EQ(zrkd->ReadFromTarget(Variant(int32_t{4}), &read), E_INVALIDARG);
  Variant nullObject;
  nullObject.vt = VT_UNKNOWN;
  nullObject.punkVal = nullptr;
  EXPECT_EQ(zrkd->ReadFromTarget(nullObject, &read), E_UNEXPECTED);

  // A core description without one of the names: FALSE, registers unchanged.
  auto partial = MakeTarget({{"SCU_PLLSTAT", 0x100}, {"SCU_PLLCON0", 0x104}});
  EXPECT_EQ(zrkd->ReadFromTarget(Variant(static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(partial.Get()))), &read),
            S_FALSE);
  EXPECT_EQ(partial->reads, 0);
  EXPECT_EQ(Get(zrkd.Get(), Variant("SCU_PLLSTAT")), 9u);

  // All names known: one list read of all four addresses, in table order.
  auto full =
      MakeTarget({{"SCU_PLLSTAT", 0x100}, {"SCU_PLLCON0", 0x104}, {"SCU_PLLCON1", 0x108}, {"SCU_CCUCON0", 0x10C}});
  full->memory = {{0x100, 0x4}, {0x104, 0x0001C600}, {0x108, 0x0002000F}, {0x10C, 0x1}};
  EXPECT_EQ(zrkd->ReadFromTarget(Variant(static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(full.Get()))), &read), S_OK);
  EXPECT_EQ(read, VARIANT_TRUE);
  EXPECT_EQ(full->reads, 1);
  EXPECT_EQ(full->lastMode, 0u);
  EXPECT_EQ(full->lastFlags, nullptr);
  EXPECT_EQ(full->lastAddresses, (std::vector<ULONG>{0x100, 0x104, 0x108, 0x10C}));
  EXPECT_EQ(Get(zrkd.Get(), Variant("SCU_PLLSTAT")), 4u);
  EXPECT_EQ(static_cast<ULONG>(Clock(zrkd.Get(), "PllClock")), 2000 * MHz / 16);  // locked, not disconnected

  // A later target without names (or any core description) reads at the addresses found first.
  auto bare = MakeTarget({});
  bare->memory = {{0x100, 0x9}};
  EXPECT_EQ(zrkd->ReadFromTarget(Variant(static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(bare.Get()))), &read), S_OK);
  EXPECT_EQ(bare->reads, 1);
  EXPECT_EQ(Get(zrkd.Get(), Variant("SCU_PLLSTAT")), 9u);

  // A failed or partial list read: FALSE and nothing changes.
  for (HRESULT answer : {E_FAIL, S_FALSE}) {
    bare->readResult = answer;
    bare->memory = {{0x100, 0x55}};
    EXPECT_EQ(zrkd->ReadFromTarget(Variant(static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(bare.Get()))), &read),
              S_FALSE);
    EXPECT_EQ(Get(zrkd.Get(), Variant("SCU_PLLSTAT")), 9u);
  }
}

// Two threads read clocks while a third writes registers: each read sees one whole setting.
TEST_F(PllCalcTest, ConcurrentReadersSeeWholeSettings) {
  auto calc = Calc("ZEB.ZRKGPllCalc");
  // Two settings of PLL_CLC whose PllClock values are known: 12 MHz and 48 MHz.
  const ULONG a = 0x010F2742;                                      // N 16, K 8, P 2
  const ULONG b = PllWithBits(PllWithBits(a, 8, 4, 1), 13, 3, 0);  // K 2, P 1: 16 × 12 / 1 / 2 = 96 MHz
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  auto reader = [&] {
    while (!stop) {
      LONG value = 0;
      calc->GetClockValue(Variant("PllClock"), &value);
      if (value != LONG{12 * MHz} && value != LONG{96 * MHz}) ++torn;
    }
  };
  std::thread r1(reader), r2(reader);
  for (int i = 0; i < 20000; ++i) {
    VARIANT_BOOL taken = VARIANT_FALSE;
    calc->SetValue(Variant("PLL_CLC"), Variant(int32_t((i & 1) ? b : a)), &taken);
  }
  stop = true;
  r1.join();
  r2.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
