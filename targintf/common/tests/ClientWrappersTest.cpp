// The target interfaces' client wrappers: the trigger configuration wrapper against a fake object
// (created by ProgID from a registered test library, or attached), every member by slot with its
// result shape, and the PLL calculator wrapper against the utilities component's calculators.
#include <gtest/gtest.h>

#include <functional>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/common/ZircelPravCfgWrapper.h"
#include "targintf/common/tests/FakePravCfg.h"

using platform::ComPtr;

namespace {

// Returns the HRESULT of a CZEBException, or S_OK when call finishes normally. Other exception
// types pass through and fail the test.
template <class F>
HRESULT RaisedBy(F&& call) {
  try {
    call();
  } catch (const CZEBException& e) {
    return e.m_hr;
  }
  return S_OK;
}

ComPtr<fakes::CFakePravCfg> MakePravCfg() {
  ComPtr<fakes::CFakePravCfg> fake;
  // EXPECT and not ASSERT, because a fatal GoogleTest assertion needs a function that returns
  // void.
  EXPECT_EQ(platform::CreateInstance(&fake), S_OK);
  return fake;
}

TEST(ZircelPravCfgWrapperTest, AnEmptyWrapperRaisesUnexpected) {
  CZircelPravCfgWrapper prav;
  // One member for each of the four interface accessors: SetDefaults uses Cfg, GetEventMask
  // Family, SetLogLevel LogSource and Apply Dispatch.
  EXPECT_EQ(RaisedBy([&] { prav.SetDefaults(); }), E_UNEXPECTED);
  EXPECT_EQ(RaisedBy([&] { prav.GetEventMask(); }), E_UNEXPECTED);
  EXPECT_EQ(RaisedBy([&] { prav.SetLogLevel(3); }), E_UNEXPECTED);
  EXPECT_EQ(RaisedBy([&] { prav.Apply(); }), E_UNEXPECTED);
  EXPECT_FALSE(prav.Attach(nullptr));

  // An object without the family or log source interface: only those members raise.
  auto fake = MakePravCfg();
  fake->family = false;
  fake->logSource = false;
  // The cast names one base because the fake implements several interfaces, which would make a
  // direct conversion to IUnknown ambiguous.
  ASSERT_TRUE(prav.Attach(static_cast<IZEBPravCfg*>(fake.Get())));
  EXPECT_EQ(RaisedBy([&] { prav.Init("Core.Prav", nullptr, nullptr, nullptr); }), E_UNEXPECTED);
  EXPECT_EQ(RaisedBy([&] { prav.SetLogSink(nullptr); }), E_UNEXPECTED);
  EXPECT_EQ(prav.SetDefaults(), S_OK);
  fake->family = true;  // asked again on the next use
  EXPECT_EQ(RaisedBy([&] { prav.SetCoreName("ZR-1-6P"); }), S_OK);
  // Init and SetLogSink are absent from the log: they raised in the wrapper and never reached the
  // object.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"SetDefaults", "SetCoreName ZR-1-6P"}));
  prav.Destroy();
  EXPECT_FALSE(prav.IsValid());
}

// Each row runs one member and compares both its result and the call text that the fake logged,
// which ties the member to the method and argument order it must forward. A new wrapper member
// needs a row here.
TEST(ZircelPravCfgWrapperTest, MembersBySlotWithTheirResultShapes) {
  using Run = std::function<long long(CZircelPravCfgWrapper&)>;
  // 28 words, of which the GetTriggerImage row reads the last, index 27. It lives outside the
  // table because that row's lambda captures it by reference.
  DWORD image[28] = {};  // the first generation's image
  const struct {
    const char* call;
    Run run;
    long long onOk, onFalse;  // the member's result when the object answers S_OK, S_FALSE
  } rows[] = {
      {"SetDefaults", [](auto& w) { return w.SetDefaults(); }, 0, 1},
      {"Load", [](auto& w) { return w.Load(nullptr); }, 0, 1},
      {"Save", [](auto& w) { return (w.Save(nullptr), 0); }, 0, 0},
      {"ShowDialog", [](auto& w) { return w.ShowDialog(nullptr); }, 0x55, 0x55},
      {"SetCodeBreakpoint 0x1000", [](auto& w) { return w.SetCodeBreakpoint(0x1000); }, 0x55, 0x55},
      {"PravCfgOp8 0x8", [](auto& w) { return (w.PravCfgOp8(8), 0); }, 0, 0},
      {"PravCfgOp9 0x9", [](auto& w) { return w.PravCfgOp9(9); }, 1, 0},
      {"SetDataBreakpoint 0x10 0x20 0x3", [](auto& w) { return w.SetDataBreakpoint(0x10, 0x20, 3); }, 0x55, 0x55},
      {"PravCfgOp11 0xB", [](auto& w) { return (w.PravCfgOp11(11), 0); }, 0, 0},
      {"PravCfgOp12 0xC", [](auto& w) { return w.PravCfgOp12(12); }, 1, 0},
      {"SetTtfTrigger 0x400 0x7FFF", [](auto& w) { return w.SetTtfTrigger(0x400, 0x7FFF); }, 0x55, 0x55},
      {"PravCfgOp14 0xE", [](auto& w) { return (w.PravCfgOp14(14), 0); }, 0, 0},
      {"Init Core.Prav 0x1 0x0 0x0",
       [](auto& w) {
         // A real object is passed so that the pointer is not null. The expected text shows 0x1
         // for it and 0x0 for the two null arguments, which keeps the row independent of the
         // address.
         ComPtr<fakes::CFakePravCfg> provider = MakePravCfg();
         return (w.Init("Core.Prav", static_cast<IZEBPravCfg*>(provider.Get()), nullptr, nullptr), 0);
       },
       0, 0},
      {"ReleaseTarget", [](auto& w) { return w.ReleaseTarget(); }, 0, 1},
      {"SetRegsBaseAddr 0xF0000000", [](auto& w) { return w.SetRegsBaseAddr(0xF0000000); }, 0, 1},
      {"PrepareTriggerSetup", [](auto& w) { return w.PrepareTriggerSetup(); }, 0x55, 0x55},
      {"IsTriggerImagePending", [](auto& w) { return w.IsTriggerImagePending(); }, 0x55, 0x55},
      {"GetTriggerImage", [&](auto& w) { return (w.GetTriggerImage(image), image[27]); }, 0x55 + 27, 0x55 + 27},
      {"GetCfgState", [](auto& w) { return w.GetCfgState(); }, 0x55, 0x55},
      {"GetNumCodeTriggers", [](auto& w) { return w.GetNumCodeTriggers(); }, 0x55, 0x55},
      {"SetTraceTriggerAddr 0x1 0x0 0x1 0x8000", [](auto& w) { return w.SetTraceTriggerAddr(1, 0, 1, 0x8000); }, 0x55,
       0x55},
      {"GetFreeTriggerCount", [](auto& w) { return w.GetFreeTriggerCount(); }, 0x55, 0x55},
      {"CanSetBreakpoint", [](auto& w) { return w.CanSetBreakpoint(); }, 0x55, 0x55},
      {"GetCfgFlag15", [](auto& w) { return w.GetCfgFlag15(); }, 0x55, 0x55},
      {"CfgOp16 0x10", [](auto& w) { return (w.CfgOp16(16), 0); }, 0, 0},
      {"SetReserveMode 0x2", [](auto& w) { return (w.SetReserveMode(2), 0); }, 0, 0},
      {"GetReservedTriggerMask", [](auto& w) { return w.GetReservedTriggerMask(); }, 0x55, 0x55},
      {"SetReserveModeByName Trace", [](auto& w) { return w.SetReserveModeByName("Trace"); }, 1, 0},
      {"SetEventMask 0xF", [](auto& w) { return w.SetEventMask(15); }, 0, 1},
      {"GetEventMask", [](auto& w) { return w.GetEventMask(); }, 0x55, 0x55},
      {"SetActiveEventMask 0x1", [](auto& w) { return w.SetActiveEventMask(1); }, 0, 1},
      {"GetActiveEventMask", [](auto& w) { return w.GetActiveEventMask(); }, 0x55, 0x55},
      {"GetCfgFlag24", [](auto& w) { return w.GetCfgFlag24(); }, 0x55, 0x55},
      {"SetCoreName ZR-1-6P", [](auto& w) { return (w.SetCoreName("ZR-1-6P"), 0); }, 0, 0},
      {"SetLogSink 0x0", [](auto& w) { return w.SetLogSink(nullptr); }, 0, 1},
      {"SetLogLevel 0x32", [](auto& w) { return (w.SetLogLevel(50), 0); }, 0, 0},
      {"DispatchOp10 0x1",
       [](auto& w) {
         // As in the Init row, 0x1 in the expected text marks a non-null object. The VARIANT only
         // borrows it, so it has to outlive the call.
         ComPtr<fakes::CFakePravCfg> object = MakePravCfg();
         return (w.DispatchOp10(static_cast<IZEBPravCfg*>(object.Get())), 0);
       },
       0, 0},
      {"DispatchGetText", [](auto& w) { return w.DispatchGetText() == "configured" ? 1 : 0; }, 1, 1},
      {"DispatchQuery13 Mode", [](auto& w) { return w.DispatchQuery13("Mode"); }, 1, 1},
      {"DispatchQuery14", [](auto& w) { return w.DispatchQuery14(); }, 1, 1},
      {"Apply", [](auto& w) { return w.Apply(); }, 1, 1},
  };
  // S_FALSE is also a success, so nothing may raise in either round. It separates members that
  // return the code (0, then 1), those that compare it with S_OK (1, then 0) and those that ignore
  // it.
  for (HRESULT answer : {S_OK, S_FALSE}) {
    auto fake = MakePravCfg();
    fake->result = answer;
    // The fake's out words come from this value. Image words add their index, so the last of 28 is
    // 0x55 + 27 = 0x70.
    fake->word = 0x55;
    CZircelPravCfgWrapper prav;
    ASSERT_TRUE(prav.Attach(static_cast<IZEBPravCfg*>(fake.Get())));
    for (const auto& row : rows) {
      SCOPED_TRACE(row.call);
      // Cleared for each row, so the comparison below also proves that the member made exactly one
      // call.
      fake->calls.clear();
      EXPECT_EQ(row.run(prav), answer == S_OK ? row.onOk : row.onFalse);
      EXPECT_EQ(fake->calls, std::vector<std::string>{row.call});
    }
  }

  // The second generation's image is 25 words in a caller's buffer of 26.
  auto fake = MakePravCfg();
  fake->word = 0x100;
  CZircelPravCfgWrapper prav;
  // Attached through a different interface than above: Attach queries for DIZEBPravCfg itself, so
  // any interface of the object will do.
  ASSERT_TRUE(prav.Attach(static_cast<IZircelPravCfg*>(fake.Get())));
  DWORD image2[26] = {};
  // A sentinel behind the 25 words. Word 24 must be 0x100 + 24 = 0x118, while this one must keep
  // its value.
  image2[25] = 0xDEAD;
  prav.GetTriggerImage2(image2);
  EXPECT_EQ(image2[0], 0x100u);
  EXPECT_EQ(image2[24], 0x118u);
  EXPECT_EQ(image2[25], 0xDEADu);

  // A VARIANT_BOOL other than VARIANT_TRUE is no.
  fake->flag = static_cast<VARIANT_BOOL>(1);
  EXPECT_FALSE(prav.Apply());
  // Failures raise their HRESULT; a text handed out with a failure is freed all the same.
  fake->result = E_ACCESSDENIED;
  // The three calls cover the different result shapes, a string, an out word and a BOOL, with the
  // same failure.
  EXPECT_EQ(RaisedBy([&] { prav.DispatchGetText(); }), E_ACCESSDENIED);
  EXPECT_EQ(RaisedBy([&] { prav.SetCodeBreakpoint(0); }), E_ACCESSDENIED);
  EXPECT_EQ(RaisedBy([&] { prav.SetReserveModeByName("Trace"); }), E_ACCESSDENIED);
  ComPtr<IDispatch> copy;
  // Clone passes through PravChecked too and would raise with the failure still set.
  fake->result = S_OK;
  prav.Clone(&copy);
  // The fake hands itself out as its copy. The inner cast selects which of its bases supplies the
  // IDispatch pointer that is compared.
  EXPECT_EQ(copy.Get(), static_cast<IDispatch*>(static_cast<DIZEBPravCfg*>(fake.Get())));
}

class ZircelPravCfgCreateTest : public HandlerFixture {};

TEST_F(ZircelPravCfgCreateTest, CreateByProgIdKeepsTheObjectWhenTheClassIsMissing) {
  // Loads the test library so that its ProgID can be found; the fixture's error text explains a
  // null result.
  ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/FakePravCfgModule.so"), nullptr) << registry_.error;
  CZircelPravCfgWrapper prav;
  ASSERT_TRUE(prav.Create(FALSE, TRUE));
  // A plain pointer without a reference of its own: it is usable only while the wrapper holds the
  // object.
  DIZEBPravCfg* held = prav.GetDispatch();
  EXPECT_EQ(prav.SetEventMask(15), S_OK);
  EXPECT_FALSE(prav.Create(TRUE, FALSE));   // "KRV.Zircel16PravCfg.4.5": not registered
  EXPECT_FALSE(prav.Create(FALSE, FALSE));  // "KRV.ZircelPravCfg.4.5": neither
  // Both failed lookups returned before Destroy, so the first object is still the one held.
  EXPECT_EQ(prav.GetDispatch(), held);
  auto* fake = static_cast<fakes::CFakePravCfg*>(held);
  // The log still holds the earlier call and nothing else, which shows that it is the same object
  // and that the failed attempts did not touch it.
  EXPECT_EQ(fake->calls, std::vector<std::string>{"SetEventMask 0xF"});
  // core16 is TRUE as well, but the second generation takes precedence, so the registered ProgID
  // is used again.
  ASSERT_TRUE(prav.Create(TRUE, TRUE));  // a new object in place of the old one
  EXPECT_NE(prav.GetDispatch(), held);
}

// ---- the PLL calculator wrapper ----

// A target interface whose core description knows the calculator's register names and whose
// list read answers values by address.
class CPllWrapperTarget : public fakes::CFakeTargIntf, public fakes::NoDispatch<DIZEBTargIntf> {
 public:
  BEGIN_COM_MAP(CPllWrapperTarget)
  COM_INTERFACE_ENTRY(IZEBTargIntf)
  COM_INTERFACE_ENTRY(DIZEBTargIntf)
  END_COM_MAP()

  HRESULT ReadMemMulti(ULONG, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray*) override {
    // Testing with count first makes unknown addresses read as 0 without operator[] adding entries
    // to the map.
    for (ULONG i = 0; i < count; ++i) values[i] = memory.count(addresses[i]) ? memory[addresses[i]] : 0;
    return S_OK;
  }
  // The added reference belongs to the caller. core must be created before the target is used,
  // since AddRef is called through it.
  HRESULT GetCoreInfo(IDispatch** info) override {
    *info = static_cast<DIZEBCoreInfo*>(core.Get());
    (*info)->AddRef();
    return S_OK;
  }

  ComPtr<fakes::CFakeCoreInfo> core;
  std::map<ULONG, ULONG> memory;
};

class PllCalcWrapperTest : public HandlerFixture {};

TEST_F(PllCalcWrapperTest, ARealCalculatorByItsName) {
  constexpr DWORD MHz = 1000000;
  CZEBPllCalcWrapper pll;
  // Without a calculator a member raises, whereas Create below reports an unknown name as FALSE.
  EXPECT_EQ(RaisedBy([&] { pll.GetMainClock(); }), E_UNEXPECTED);
  EXPECT_FALSE(pll.Create("ZEB.NoSuchPllCalc"));
  ASSERT_TRUE(pll.Create("ZEB.ZRTAPllCalc"));
  EXPECT_EQ(pll.GetName().empty(), false);
  EXPECT_EQ(pll.SetOscFreq(20 * MHz), S_OK);
  EXPECT_EQ(pll.GetOscFreq(), 20 * MHz);
  // The 100 MHz and 50 MHz results follow from the 20 MHz oscillator alone; no register has been
  // set through the wrapper yet.
  EXPECT_EQ(pll.GetMainClock(), 100 * MHz);
  EXPECT_EQ(pll.GetPeriphClock(), 50 * MHz);
  // 7 is no clock value expected here, so it shows whether GetClock stored anything.
  DWORD clock = 7;
  EXPECT_TRUE(pll.GetClock("StmClock", clock));
  EXPECT_EQ(clock, 50 * MHz);
  clock = 7;
  EXPECT_FALSE(pll.GetClock("NoClock", clock));  // S_FALSE: nothing stored
  EXPECT_EQ(clock, 7u);
  std::string name;
  ASSERT_TRUE(pll.GetClockName(0, name));
  // GetClock is overloaded by index and by name; asking for index 0 and then for the name of index
  // 0 must give the same frequency.
  EXPECT_TRUE(pll.GetClock(0, clock));
  DWORD byName = 0;
  EXPECT_TRUE(pll.GetClock(name.c_str(), byName));
  EXPECT_EQ(clock, byName);
  EXPECT_GT(pll.GetClockCount(), 1u);
  EXPECT_GT(pll.GetRegisterCount(), 0u);

  // Reading the registers through a target interface, then a register by index and by name.
  CZEBPllCalcWrapper zrkd;
  ASSERT_TRUE(zrkd.Create("ZEB.ZRKDPllCalc"));
  zrkd.SetOscFreq(20 * MHz);
  ComPtr<CPllWrapperTarget> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  // Fills the target's core description, which GetCoreInfo hands out during ReadFromTarget.
  ASSERT_EQ(platform::CreateInstance(&target->core), S_OK);
  // Two steps of lookup: a register name gives an address here, and the address gives a value in
  // memory. SCU_PLLSTAT leads to 0x100 and from there to 0x4.
  target->core->registerAddresses = {
      {"SCU_PLLSTAT", 0x100}, {"SCU_PLLCON0", 0x104}, {"SCU_PLLCON1", 0x108}, {"SCU_CCUCON0", 0x10C}};
  target->memory = {{0x100, 0x4}, {0x104, 0x0001C600}, {0x108, 0x0002000F}, {0x10C, 0x1}};
  EXPECT_TRUE(zrkd.ReadFromTarget(static_cast<IZEBTargIntf*>(target.Get())));
  EXPECT_TRUE(zrkd.GetClock("PllClock", clock));
  // 2000 MHz / 16 is 125 MHz, a result that depends on the register values read from the target.
  EXPECT_EQ(clock, 2000 * MHz / 16);
  ASSERT_TRUE(zrkd.GetRegisterName(0, name));
  DWORD value = 0;
  EXPECT_TRUE(zrkd.GetValue(0, value));
  EXPECT_EQ(value, 0x4u);  // SCU_PLLSTAT first
  EXPECT_EQ(name, "SCU_PLLSTAT");
  // The setter also works by name and by index. Both calls write the value already read for
  // SCU_PLLCON1.
  EXPECT_TRUE(zrkd.SetRegisterValue("SCU_PLLCON1", 0x0002000Fu));
  EXPECT_TRUE(zrkd.SetRegisterValue(2, 0x0002000Fu));
  // An index out of range is answered with FALSE, while the null target on the next line raises.
  EXPECT_FALSE(zrkd.GetRegisterName(999, name));
  EXPECT_EQ(RaisedBy([&] { zrkd.ReadFromTarget(nullptr); }), E_UNEXPECTED);
}

}  // namespace
