// The generic target interface bound as an eTPU core, reached as a debugger reaches it: the test
// family created by its ProgID aggregates "KRV.TargIntf.4.5" from krvtarg and hands the
// recording fake family's breakpoint interfaces to it. The context through the family's base,
// the program counter and the client's context interface; breakpoints through the client
// members and the breakpoint table interface.
#include "components/targintf/tests/FakeBrpFamily.h"
#include "components/targintf/tests/TargIntfTestSupport.h"

namespace targintftest {
namespace {

using brptest::CFakeFamily;
using brptest::kBreakOpcode;

class EtpuTest : public TargIntfTest {
 protected:
  void SetUp() override {
    TargIntfTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvtarg.so"), nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestfamily.so"), nullptr) << registry_.error;
    object_ = nullptr;  // the generic object is krvtarg's
    ASSERT_EQ(platform::CreateInstanceByProgId(kTestFamilyProgId, &family_), S_OK);
    ASSERT_NO_FATAL_FAILURE(TakeFamily());
    script_->breakpoints = static_cast<ITargIntfBreakpoints*>(fake_.Get());
  }
  // Connected as a core of this controller and core family, the log at level 50.
  void ConnectedAs(const char* family, const char* coreFamily) {
    mcu_->family = family;
    core_->family = coreFamily;
    Connected();
    Log(50);
    void* address = nullptr;
    ASSERT_EQ(Get<IEtpuTargIntfBase>()->GetRegisterImage(&address), S_OK);
    image_ = static_cast<ULONG*>(address);
  }
  template <class I>
  ComPtr<I> Get() {
    ComPtr<I> itf;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&itf)), S_OK);
    return itf;
  }
  ComPtr<IZEBBrpObject> Code(ULONG address, LONG hardware = 0) {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(primary_->CreateCodeBreakpoint(1, &address, hardware, &brp), S_OK);
    return brp;
  }
  // The hit the breakpoint table reports with the program counter (word 18) at pc: 1 a user
  // breakpoint, 0 none.
  int HitAt(ULONG pc) {
    image_[kEtpuContextPC] = pc;
    BOOL user = FALSE;
    const HRESULT hr = Get<ITargIntfBrpTable>()->GetHitBreakpoint(&user);
    return hr == S_OK ? (user ? 1 : 2) : 0;
  }

  // The PowerPC and SuperH cores' contexts reach the debugger the same way, through their client
  // interfaces, and hold the register block the family writes in place.
  template <class Base, class Client, class Context, class Other>
  void ExpectClientContext(const char* family, size_t words, size_t pc) {
    mcu_->family = family;
    core_->family = "OTHER";
    ASSERT_NO_FATAL_FAILURE(Connected());
    void* address = nullptr;
    ASSERT_EQ(Get<Base>()->GetRegisterImage(&address), S_OK);
    ComPtr<IUnknown> got;
    ASSERT_EQ(Get<Client>()->GetContext(&got), S_OK);
    ComPtr<Context> context;
    ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
    static_cast<ULONG*>(address)[pc] = 0x1234;
    std::vector<ULONG> block(words, 0);
    ASSERT_EQ(context->GetRegisters(block.data()), S_OK);
    EXPECT_EQ(block[pc], 0x1234u);
    EXPECT_EQ(Get<Other>()->GetContext(&got), E_FAIL);
    EXPECT_EQ(Get<IZEBEtpuTargIntf>()->GetContext(&got), E_FAIL);
    EXPECT_EQ(Get<Client>()->GetContext(nullptr), E_POINTER);
  }

  ComPtr<CFakeFamily> fake_ = hostfakes::Make<CFakeFamily>();
  ULONG* image_ = nullptr;
};

TEST_F(EtpuTest, TheContextAsTheFamilyAndTheDebuggerSeeIt) {
  ASSERT_NO_FATAL_FAILURE(ConnectedAs("ETPU", "ETPU"));
  ComPtr<IUnknown> got;
  ASSERT_EQ(Get<IZEBEtpuTargIntf>()->GetContext(&got), S_OK);
  ComPtr<IZEBEtpuContext> context;
  ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
  // A new context: 80 zero bytes and no time stamp.
  std::vector<ULONG> words(kEtpuContextWords + 1, 0xA5A5A5A5);
  ASSERT_EQ(context->GetRegisters(words.data()), S_OK);
  EXPECT_EQ(std::vector<ULONG>(words.begin(), words.end() - 1), std::vector<ULONG>(kEtpuContextWords, 0));
  EXPECT_EQ(words.back(), 0xA5A5A5A5u);
  DATE stamp = -1;
  ASSERT_EQ(context->GetTimeStamp(&stamp), S_OK);
  EXPECT_EQ(stamp, 0.0);

  // The family writes the block in place; word 18 is the program counter.
  for (ULONG i = 0; i < kEtpuContextWords; ++i) image_[i] = 0x100 + i;
  auto access = Get<ITargIntfContext>();
  ULONG pc = 0;
  ASSERT_EQ(access->GetProgramCounter(&pc), S_OK);
  EXPECT_EQ(pc, 0x112u);
  ASSERT_EQ(access->SetProgramCounter(0x2345), S_OK);
  EXPECT_EQ(image_[kEtpuContextPC], 0x2345u);
  const std::vector<ULONG> block(image_, image_ + kEtpuContextWords);

  // A clone: the same block and a fresh stamp; what the clone is given stays its own.
  ComPtr<IZEBEtpuContext> clone;
  ASSERT_EQ(context->Clone(&clone), S_OK);
  std::vector<ULONG> copied(kEtpuContextWords);
  ASSERT_EQ(clone->GetRegisters(copied.data()), S_OK);
  EXPECT_EQ(copied, block);
  DATE cloneStamp = 0;
  ASSERT_EQ(clone->GetTimeStamp(&cloneStamp), S_OK);
  EXPECT_GT(cloneStamp, 40000.0);  // a date of this century
  copied[0] = 0xDEAD;
  ASSERT_EQ(clone->SetRegisters(copied.data()), S_OK);
  EXPECT_EQ(image_[0], 0x100u);
  ASSERT_EQ(context->StampTime(), S_OK);
  ASSERT_EQ(context->GetTimeStamp(&stamp), S_OK);
  EXPECT_NEAR(stamp, cloneStamp, 5.0 / 86400);

  // The family clears the block through its base; the other bases have no context here.
  ASSERT_EQ(Get<IEtpuTargIntfBase>()->ClearRegisterImage(), S_OK);
  EXPECT_EQ(std::vector<ULONG>(image_, image_ + kEtpuContextWords), std::vector<ULONG>(kEtpuContextWords, 0));
  void* address = nullptr;
  EXPECT_EQ(Get<IPpcTargIntfBase>()->GetRegisterImage(&address), E_FAIL);
  EXPECT_EQ(Get<IZEBArm7TargIntf>()->GetContext(&got), E_FAIL);
}

// The program counter holds 14 bits: a code breakpoint is hit when an address agrees with it in
// bits 0-13, while the breakpoint and the table compare whole addresses.
TEST_F(EtpuTest, SoftwareBreakpointHitsOnTheLowFourteenBits) {
  ASSERT_NO_FATAL_FAILURE(ConnectedAs("ETPU", "ETPU"));
  constexpr ULONG kAt = 16384 + 291;
  const ULONG original = fake_->Read32(kAt);
  auto brp = Code(kAt);
  EXPECT_EQ(brp->HasAddress(291), S_FALSE);
  EXPECT_EQ(brp->HasAddress(kAt), S_OK);
  ComPtr<IZEBBrpObject> found;
  EXPECT_EQ(primary_->FindBreakpointByAddress(291, &found), S_FALSE);
  EXPECT_EQ(primary_->FindBreakpointByAddress(kAt, &found), S_OK);
  EXPECT_EQ(found.Get(), brp.Get());

  ASSERT_EQ(Get<ITargIntfBrpTable>()->SetAllBreakpoints(1), S_OK);
  EXPECT_EQ(fake_->Read32(kAt), kBreakOpcode);
  struct Case {
    ULONG pc;
    int hit;
  } const cases[] = {{291, 1},          {kAt, 1},  {5 * 16384 + 291, 1}, {0xFFFFC000 + 291, 1},
                     {292, 0},          {kAt - 1, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(HitAt(c.pc), c.hit) << std::hex << c.pc;
  ASSERT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(fake_->Read32(kAt), original);
}

// Two breakpoints at one address: the family sets it once and takes it back once, with the
// program's instruction.
TEST_F(EtpuTest, BreakpointsAtOneAddressShareTheFamilysSetting) {
  ASSERT_NO_FATAL_FAILURE(ConnectedAs("PowerPC", "ETPU"));
  const ULONG original = fake_->Read32(0x200);
  auto first = Code(0x200);
  auto second = Code(0x200);
  ASSERT_EQ(Get<ITargIntfBrpTable>()->SetAllBreakpoints(1), S_OK);
  EXPECT_EQ(fake_->Count("swset"), 1u);
  EXPECT_TRUE(Contains(LogTexts(), "SW breakpoint set at 0x00000200"));
  ASSERT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  const auto clears = fake_->Calls("swclear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].a, 0x200u);
  EXPECT_EQ(clears[0].c, original);
  EXPECT_EQ(fake_->Read32(0x200), original);
}

// Hardware and data settings are kept by the family's handles: a hardware hit needs the family's
// word and the program counter's low bits, a data hit is written to the log.
TEST_F(EtpuTest, HardwareAndDataBreakpointsByTheFamilysHandles) {
  ASSERT_NO_FATAL_FAILURE(ConnectedAs("ETPU", "ETPU"));
  auto hw = Code(0x4200, 1);
  ASSERT_EQ(hw->SetDescription(Bstr("loop").Get()), S_OK);
  ComPtr<IZEBBrpObject> data;
  ASSERT_EQ(primary_->CreateDataBreakpoint(0x3000, 0, 1, 0, &data), S_OK);
  ASSERT_EQ(data->SetDescription(Bstr("counter").Get()), S_OK);
  ASSERT_EQ(Get<ITargIntfBrpTable>()->SetAllBreakpoints(1), S_OK);
  ASSERT_EQ(fake_->liveHw.size(), 1u);
  ASSERT_EQ(fake_->liveData.size(), 1u);
  const ULONG hwHandle = fake_->liveHw.begin()->first, dataHandle = fake_->liveData.begin()->first;
  EXPECT_EQ(fake_->liveHw.begin()->second, 0x4200u);
  ASSERT_EQ(fake_->Calls("dataset").size(), 1u);
  EXPECT_EQ(fake_->Calls("dataset")[0].b, 0xFFFFFFFFu);  // one address: no end
  const auto texts = LogTexts();
  EXPECT_TRUE(Contains(texts, "HW breakpoint set at 0x00004200 (loop)"));
  EXPECT_TRUE(Contains(texts, "Data breakpoint set at 0x00003000 (counter)"));

  EXPECT_EQ(HitAt(0x0200), 0);  // the family has not reported the handle
  fake_->hwHits = {hwHandle};
  EXPECT_EQ(HitAt(0x0201), 0);
  EXPECT_EQ(HitAt(0x0200), 1);
  ComPtr<IZEBBrpObject> hit;
  ASSERT_EQ(primary_->GetHitBreakpoint(&hit), S_OK);
  EXPECT_EQ(hit.Get(), hw.Get());
  fake_->hwHits.clear();
  fake_->dataHits = {dataHandle};
  EXPECT_EQ(HitAt(0x1234), 1);
  EXPECT_TRUE(Contains(LogTexts(), "Halted on data breakpoint 'counter'"));

  ASSERT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_TRUE(fake_->liveHw.empty());
  EXPECT_TRUE(fake_->liveData.empty());
}

TEST_F(EtpuTest, PowerPCContextReachesTheDebugger) {
  ExpectClientContext<IPpcTargIntfBase, IZEBPpcTargIntf, IZEBPpcContext, IZEBSuperHTargIntf>("PowerPC", 139, 128);
}

TEST_F(EtpuTest, SuperHContextReachesTheDebugger) {
  ExpectClientContext<ISuperHTargIntfBase, IZEBSuperHTargIntf, IZEBSuperHContext, IZEBPpcTargIntf>("SuperH", 42, 39);
}

}  // namespace
}  // namespace targintftest
