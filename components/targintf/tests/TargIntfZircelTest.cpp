// The generic target interface bound as a Zircel core, its PVX co-processor and a GTM core: the
// context and table the binding picks, the architecture bases, registers and program counter
// through ITargIntfContext, breakpoints through the family and the clients' contexts.
#include "components/targintf/tests/TargIntfTestSupport.h"

namespace targintftest {
namespace {

class ZircelTest : public TargIntfTest {
 protected:
  // The two family names have to be in the fakes before Connected() runs Init, because the binding
  // is chosen from them there.
  void ConnectedAs(const char* family, const char* coreFamily) {
    mcu_->family = family;
    core_->family = coreFamily;
    Connected();
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. A
  // failed query is recorded and an empty pointer comes back.
  template <class I>
  ComPtr<I> Get() {
    ComPtr<I> itf;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&itf)), S_OK);
    return itf;
  }
};

// Binds the same object once per case and checks which of the three contexts exists and which
// class the breakpoint table has. GTM is picked under both Zircel and PowerPC but not under ARM,
// so the core family's name alone does not decide.
TEST_F(ZircelTest, TheBindingPicksContextAndTable) {
  enum Kind { kNone, kZrCore, kPVX, kGTM };
  struct Case {
    const char* family;
    const char* coreFamily;
    bool breakpoints;
    Kind context;
  } const cases[] = {
      {"Zircel", "ZC", true, kZrCore}, {"Zircel", "ZC", false, kZrCore}, {"Zircel", "PVX", true, kPVX},
      {"Zircel", "GTM", true, kGTM},   {"PowerPC", "GTM", true, kGTM},   {"PowerPC", "ETPU", true, kNone},
      {"ARM", "GTM", true, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.coreFamily);
    ASSERT_EQ(InitAsCoreOf(c.family, c.coreFamily, c.breakpoints), S_OK);
    EXPECT_EQ(object_->GetZrCoreContext() != nullptr, c.context == kZrCore);
    EXPECT_EQ(object_->GetZrPVXContext() != nullptr, c.context == kPVX);
    EXPECT_EQ(object_->GetGTMContext() != nullptr, c.context == kGTM);
    CZEBBrpTableBase* table = object_->GetBrpTable();
    // A table needs both a context and a family that offers breakpoints. The second case,
    // Zircel/ZC without breakpoints, still gets its context but no Zircel core table.
    const bool withTable = c.breakpoints && c.context != kNone;
    // dynamic_cast gives null for a null table as well as for one of another class, so where no
    // table is expected these lines show only that it is none of these three.
    EXPECT_EQ(dynamic_cast<CZrCoreBrpTable*>(table) != nullptr, withTable && c.context == kZrCore);
    EXPECT_EQ(dynamic_cast<CZrPVXBrpTable*>(table) != nullptr, withTable && c.context == kPVX);
    EXPECT_EQ(dynamic_cast<CGTMBrpTable*>(table) != nullptr, withTable && c.context == kGTM);
    // The Zircel core context is cleared: the program counter reads all ones.
    if (c.context == kZrCore) {
      EXPECT_EQ(object_->GetZrCoreContext()->GetPCValue(), 0xFFFFFFFFu);
    }
    // Cleanup has to drop the context of this round, otherwise the next case could see a context
    // left from the previous binding.
    ASSERT_EQ(component_->Cleanup(), S_OK);
    EXPECT_EQ(object_->GetZrCoreContext(), nullptr);
    EXPECT_EQ(object_->GetZrPVXContext(), nullptr);
    EXPECT_EQ(object_->GetGTMContext(), nullptr);
  }
}

TEST_F(ZircelTest, ZircelCore) {
  ConnectedAs("Zircel", "ZC");
  auto base = Get<IZircelTargIntfBase>();
  auto context = Get<ITargIntfContext>();
  void* address = nullptr;
  ASSERT_EQ(base->GetRegisterImage(&address), S_OK);
  // The pointer leads to the live image: words written here are seen by the register calls below,
  // and their writes show up here.
  ULONG* image = static_cast<ULONG*>(address);
  // The context word is the core-register base the register addresses count from.
  ULONG word = 0;
  EXPECT_EQ(base->SetContextWord(0xF0000000), S_OK);
  EXPECT_EQ(base->GetContextWord(&word), S_OK);
  EXPECT_EQ(word, 0xF0000000u);
  // With the base 0xF0000000 set above, address 0xF000FE08 is offset 0xFE08, which maps to the
  // program counter's word.
  image[kZrCoreContextPC] = 0x8000;
  EXPECT_EQ(context->ReadRegister(3, 0xF000FE08, &word), S_OK);
  EXPECT_EQ(word, 0x8000u);
  // An offset that maps to no word of the image fails instead of giving a default value.
  EXPECT_EQ(context->ReadRegister(3, 0xF000FE10, &word), E_FAIL);
  // A halfword at 0xF000FF82 lies two bytes into the word at 0xF000FF80, which is image[0]. It is
  // shifted up by 16 bits, so 0x1234 becomes 0x12340000.
  EXPECT_EQ(context->WriteRegister(2, 0xF000FF82, 0x1234, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(image[0], 0x12340000u);
  EXPECT_EQ(context->GetProgramCounter(&word), S_OK);
  EXPECT_EQ(word, 0x8000u);
  EXPECT_EQ(context->SetProgramCounter(0x8100), S_OK);
  EXPECT_EQ(image[kZrCoreContextPC], 0x8100u);
  // The bases of the other architectures answer E_FAIL.
  EXPECT_EQ(Get<IPVXTargIntfBase>()->GetRegisterImage(&address), E_FAIL);
  EXPECT_EQ(Get<IArmTargIntfBase>()->GetRegisterImage(&address), E_FAIL);

  ComPtr<IUnknown> got;
  auto client = Get<IZEBZrCoreTargIntf>();
  ASSERT_EQ(client->GetContext(&got), S_OK);
  ComPtr<IZEBZrCoreContext> zrContext;
  ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&zrContext)), S_OK);
  // The context given to clients shows the 0x8100 that was set through ITargIntfContext.
  EXPECT_EQ(zrContext->GetPC(&word), S_OK);
  EXPECT_EQ(word, 0x8100u);
  EXPECT_EQ(client->GetContext(nullptr), E_POINTER);
  EXPECT_EQ(Get<IZEBZrPVXTargIntf>()->GetContext(&got), E_FAIL);

  // Breakpoints go through the family.
  script_->memory[0x20] = 0x77;
  const ULONG at[] = {0x20};
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, at, 0, &brp), S_OK);
  ULONG state = 0;
  // Starting the application puts the breakpoint into memory: the byte at 0x20 becomes 0xBE, and
  // removing the breakpoints brings the original 0x77 back.
  ASSERT_EQ(primary_->StartUserApp(0, 1, &state), S_OK);
  EXPECT_EQ(script_->memory[0x20], 0xBE);
  EXPECT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(script_->memory[0x20], 0x77);
}

// One exception breakpoint collects several addresses. It is created first, each call then adds an
// address, and setting the breakpoints writes to all of them except the one at the program
// counter.
TEST_F(ZircelTest, ExceptionBreakpointOnAZircelCore) {
  ConnectedAs("Zircel", "ZC");
  auto base = Get<IZircelTargIntfBase>();
  auto table = Get<ITargIntfBrpTable>();
  ASSERT_EQ(base->CreateExceptionBreakpoint(), S_OK);
  EXPECT_EQ(base->ExceptionBreakpointCall(0x30), S_OK);
  EXPECT_EQ(base->ExceptionBreakpointCall(0x40), S_OK);
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->FindBreakpointByName(Bstr("Exception Breakpoint").Get(), &brp), S_OK);
  // The static_cast relies on the Zircel core binding, whose table creates its breakpoints as
  // CoZrCoreBrpObject.
  EXPECT_TRUE(static_cast<CoZrCoreBrpObject*>(brp.Get())->IsExceptionBreakpoint());
  // At the program counter the address is left out; never a hit.
  ASSERT_EQ(Get<ITargIntfContext>()->SetProgramCounter(0x30), S_OK);
  script_->memory[0x30] = 0x11;
  script_->memory[0x40] = 0x22;
  // The log sink has to be attached before the breakpoints are set, since the message about the
  // omitted address is written during that call.
  Log(50);
  EXPECT_EQ(table->SetAllBreakpoints(0), S_OK);
  EXPECT_EQ(script_->memory[0x30], 0x11);
  EXPECT_EQ(script_->memory[0x40], 0xBE);
  EXPECT_TRUE(Contains(LogTexts(), "Exception handling at 0x00000030 temporary disabled"));
  // The program counter now stands on 0x40, where the breakpoint really is in memory, and still no
  // hit is reported.
  ASSERT_EQ(Get<ITargIntfContext>()->SetProgramCounter(0x40), S_OK);
  BOOL user = FALSE;
  EXPECT_EQ(table->GetHitBreakpoint(&user), E_FAIL);
  EXPECT_EQ(table->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(script_->memory[0x40], 0x22);
}

TEST_F(ZircelTest, PVXCoProcessor) {
  ConnectedAs("Zircel", "PVX");
  auto base = Get<IPVXTargIntfBase>();
  auto context = Get<ITargIntfContext>();
  void* address = nullptr;
  ASSERT_EQ(base->GetRegisterImage(&address), S_OK);
  ULONG* image = static_cast<ULONG*>(address);
  // The program counter: an index in the upper half of word 0 from the program counter base.
  EXPECT_EQ(base->SetPcBase(0x4A00), S_OK);
  // Index 3 counts halfwords from the base: 0x4A00 + 3 * 2 = 0x4A06. The lower half, 0xABCD, is
  // not part of the program counter.
  image[0] = 0x0003ABCD;
  ULONG word = 0;
  EXPECT_EQ(context->GetProgramCounter(&word), S_OK);
  EXPECT_EQ(word, 0x4A06u);
  // The way back: (0x4A10 - 0x4A00) / 2 = 8 goes into the upper half, and 0xABCD has to survive
  // the write.
  EXPECT_EQ(context->SetProgramCounter(0x4A10), S_OK);
  EXPECT_EQ(image[0], 0x0008ABCDu);
  // Taking one from the index moves the program counter back by two bytes, from 0x4A10 to 0x4A0E,
  // the value the client's context reports further down.
  EXPECT_EQ(base->DecrementImageHighHalf(), S_OK);
  EXPECT_EQ(image[0], 0x0007ABCDu);
  // The base value is the control register base, the pair the window's valid flag and base.
  EXPECT_EQ(base->SetBaseValue(0x2000), S_OK);
  // The 20 is decimal: 0x2000 + 0x14 = 0x2014.
  EXPECT_EQ(base->GetBaseValuePlus20(&word), S_OK);
  EXPECT_EQ(word, 0x2014u);
  // Value B has no influence on the pair's flag, which stays unset until SetValuePair gives it a
  // nonzero high value.
  EXPECT_EQ(base->SetValueB(9), S_OK);
  EXPECT_EQ(base->IsPairHighValueSet(), E_FAIL);
  EXPECT_EQ(base->SetValuePair(1, 0x1000), S_OK);
  EXPECT_EQ(base->IsPairHighValueSet(), S_OK);
  // The 0xDEAD marks a word that GetContextInfo must leave alone; the comparison below expects it
  // unchanged.
  ULONG record[6] = {0, 0xDEAD, 0, 0, 0, 0};
  EXPECT_EQ(base->GetContextInfo(record), S_OK);
  // In order: control register base, the untouched marker, window base, image word 0, the window's
  // valid flag, and 100.
  EXPECT_EQ(std::vector<ULONG>(record, record + 6), (std::vector<ULONG>{0x2000, 0xDEAD, 0x1000, 0x0007ABCD, 1, 100}));
  // Address 0x2014 is reached through the control register base 0x2000 and maps to image word 9.
  image[9] = 0x55;
  EXPECT_EQ(context->ReadRegister(3, 0x2014, &word), S_OK);
  EXPECT_EQ(word, 0x55u);
  // This address goes through the window at 0x1000 instead. Offset 5 is byte 1 of word 1, so 0x66
  // is shifted by 8 bits and gives 0x6600.
  EXPECT_EQ(context->WriteRegister(1, 0x1005, 0x66, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(image[1], 0x6600u);
  EXPECT_EQ(context->ReadRegister(3, 0x2012, &word), E_FAIL);
  EXPECT_EQ(Get<IZircelTargIntfBase>()->GetRegisterImage(&address), E_FAIL);

  ComPtr<IUnknown> got;
  ASSERT_EQ(Get<IZEBZrPVXTargIntf>()->GetContext(&got), S_OK);
  ComPtr<IZEBZrPVXContext> pvxContext;
  ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&pvxContext)), S_OK);
  EXPECT_EQ(pvxContext->GetPC(&word), S_OK);
  EXPECT_EQ(word, 0x4A0Eu);
  EXPECT_EQ(Get<IZEBZrCoreTargIntf>()->GetContext(&got), E_FAIL);

  // Software breakpoints go through the family.
  script_->memory[0x20] = 0x77;
  const ULONG at[] = {0x20};
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, at, 0, &brp), S_OK);
  auto table = Get<ITargIntfBrpTable>();
  // The breakpoints are set directly through the table here, without starting the application.
  EXPECT_EQ(table->SetAllBreakpoints(1), S_OK);  // a client's breakpoint is a user breakpoint
  EXPECT_EQ(script_->memory[0x20], 0xBE);
  EXPECT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(script_->memory[0x20], 0x77);
}

TEST_F(ZircelTest, GTMCore) {
  ConnectedAs("PowerPC", "GTM");
  auto base = Get<IGTMTargIntfBase>();
  auto context = Get<ITargIntfContext>();
  void* registers = nullptr;
  void* channel = nullptr;
  ASSERT_EQ(base->GetRegisterImage(&registers), S_OK);
  ASSERT_EQ(base->GetRegisterBlock2(&channel), S_OK);
  ULONG* image = static_cast<ULONG*>(registers);
  ULONG* block = static_cast<ULONG*>(channel);
  // The channel's registers begin at module base + number * stride, 0x400 + 2 * 0x80 = 0x500. The
  // stride is kept in the register image, the other values in the second block.
  image[kGTMContextStride] = 0x80;
  block[kGTMChannelLayout] = 1;
  block[kGTMChannelNumber] = 2;
  block[kGTMChannelModuleBase] = 0x400;
  // Offset 0x20 maps to image word 9, while offset 4 below maps to word 1, so the index is not
  // simply the offset divided by four.
  image[9] = 0x99;
  ULONG word = 0;
  EXPECT_EQ(context->ReadRegister(3, 0x520, &word), S_OK);
  EXPECT_EQ(word, 0x99u);
  EXPECT_EQ(context->WriteRegister(3, 0x504, 0x1234, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(image[1], 0x1234u);
  EXPECT_EQ(context->ReadRegister(3, 0x522, &word), E_FAIL);
  // The GTM context has no program counter.
  EXPECT_EQ(context->GetProgramCounter(&word), E_FAIL);
  EXPECT_EQ(context->SetProgramCounter(0x100), E_FAIL);

  ComPtr<IUnknown> got;
  ASSERT_EQ(Get<IZEBGTMTargIntf>()->GetContext(&got), S_OK);
  ComPtr<IZEBGTMContext> gtmContext;
  ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&gtmContext)), S_OK);
  // Zeroed first, so the module base found afterwards must come from the call. The caller provides
  // room for kGTMChannelWords words.
  ULONG copy[kGTMChannelWords] = {};
  EXPECT_EQ(gtmContext->GetChannelInfo(copy), S_OK);
  EXPECT_EQ(copy[kGTMChannelModuleBase], 0x400u);

  // Its breakpoints pass through their states without reaching the family.
  script_->memory[0x20] = 0x77;
  const ULONG at[] = {0x20};
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, at, 0, &brp), S_OK);
  // The call succeeds and the breakpoint's state becomes 1, yet the byte at 0x20 keeps its 0x77.
  // On this core the state alone does not prove that memory was changed.
  EXPECT_EQ(Get<ITargIntfBrpTable>()->SetAllBreakpoints(1), S_OK);
  EXPECT_EQ(script_->memory[0x20], 0x77);
  ULONG state = 0;
  EXPECT_EQ(brp->GetState(&state), S_OK);
  EXPECT_EQ(state, 1u);
}

}  // namespace
}  // namespace targintftest
