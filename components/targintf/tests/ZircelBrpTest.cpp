// The Zircel core, PVX and GTM members of the breakpoint family over the recording fake family:
// their tables and breakpoints, and their contexts with the register access by address.
#include <gtest/gtest.h>

#include "components/targintf/brp/GTMBrpTable.h"
#include "components/targintf/brp/ZrCoreBrpTable.h"
#include "components/targintf/brp/ZrPVXBrpTable.h"
#include "components/targintf/tests/FakeBrpFamily.h"

using brptest::BrpOwner;
using brptest::CFakeFamily;
using brptest::kBreakOpcode;
using platform::ComPtr;

namespace {

using Call = CFakeFamily::Call;

// Returns 0 if GetType fails without writing, and records the failure as well.
ULONG TypeOfZr(IZEBBrpObject* brp) {
  ULONG type = 0;
  EXPECT_EQ(brp->GetType(&type), S_OK);
  return type;
}

// A table of the architecture over the fake family, with the architecture's context.
template <class TTable, class TContext, HRESULT (*Create)(TContext**)>
class ArchBrpTest : public ::testing::Test {
 protected:
  // The table is given raw pointers to the diag and the context, so the context has to exist
  // before the table is made. The family is attached last, before any test adds a breakpoint.
  ArchBrpTest() {
    EXPECT_EQ(Create(&context), S_OK);
    table = std::make_unique<TTable>(&owner.diag, context.Get());
    table->AttachTargIntf(owner.family);
  }
  // The table goes first, while the diag and the context it points to are still there.
  ~ArchBrpTest() override { table.reset(); }

  // Builds a breakpoint in the table but sets nothing in the target; that waits for SetAll. A
  // range of 0 means that no range is given.
  ComPtr<IZEBBrpObject> Make(ULONG type, std::initializer_list<ULONG> addresses, const char* description = "",
                             ULONG range = 0) {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(table->Add(&brp), S_OK);
    EXPECT_EQ(brp->SetType(type), S_OK);
    for (ULONG a : addresses) EXPECT_EQ(brp->AddAddress(a), S_OK);
    EXPECT_EQ(brp->SetDescription(platform::Bstr(description)), S_OK);
    EXPECT_EQ(brp->SetRange(range), S_OK);
    return brp;
  }
  CFakeFamily& family() { return *owner.family.Get(); }

  // The order of these three members matters: the table uses the other two and, being declared
  // last, is also destroyed first.
  BrpOwner owner;
  ComPtr<TContext> context;
  std::unique_ptr<TTable> table;
};

// ---------------------------------------------------------------- Zircel core

class ZrCoreBrpTest : public ArchBrpTest<CZrCoreBrpTable, CoZrCoreContext, &CreateZrCoreContext> {
 protected:
  // The cast is not checked. It holds only for breakpoints that came from a core table's Add.
  CoZrCoreBrpObject* Object(IZEBBrpObject* brp) { return static_cast<CoZrCoreBrpObject*>(brp); }
};

TEST_F(ZrCoreBrpTest, SoftwareBreakpointsShareAnAddress) {
  // Read before SetAll, because setting replaces the word in memory with the break opcode.
  const ULONG original = family().Read32(0x100);
  auto first = Make(1, {0x100});
  auto second = Make(1, {0x100});
  ASSERT_TRUE(table->SetAll(0));
  // Two breakpoints at 0x100 lead to one write. The table keeps a shared entry for the address,
  // and the opcode stays until the last user gives it up.
  EXPECT_EQ(family().Count("swset"), 1u);
  EXPECT_EQ(family().commits, 0);  // a set is not committed
  {
    // RemoveFromTarget is called directly here, not through RemoveAll, so the test takes the
    // table's lock itself.
    Win32Ext::CLocalCriticalSection lock(table->GetLock());
    EXPECT_TRUE(Object(first)->RemoveFromTarget());
    EXPECT_EQ(family().Read32(0x100), kBreakOpcode);
    // Taken back once only, however often the table asks.
    EXPECT_TRUE(Object(first)->RemoveFromTarget());
    EXPECT_EQ(family().Read32(0x100), kBreakOpcode);
    EXPECT_TRUE(Object(second)->RemoveFromTarget());
  }
  // A single clear, made by the last user, and it carries the word that was there before the set.
  EXPECT_EQ(family().Calls("swclear"), (std::vector<Call>{{"swclear", 0x100, 1, original}}));
  EXPECT_EQ(family().Read32(0x100), original);
  // RemoveAll and Update commit; the commit's answer is theirs.
  ASSERT_TRUE(table->RemoveAll());
  EXPECT_EQ(family().commits, 1);
  ASSERT_TRUE(table->Update(0));
  EXPECT_EQ(family().commits, 2);
  // Nothing is set any more at this point, so the FALSE from both calls can come only from the
  // refused commit.
  family().commitAnswer = E_FAIL;
  EXPECT_FALSE(table->RemoveAll());
  EXPECT_FALSE(table->Update(0));
  // ResetStates empties the shared map.
  family().commitAnswer = S_OK;
  ASSERT_TRUE(table->SetAll(0));
  EXPECT_EQ(table->GetSharedCount(), 1u);
  table->ResetStates();
  EXPECT_EQ(table->GetSharedCount(), 0u);
}

TEST_F(ZrCoreBrpTest, SoftwareAnswersFallBackOrSkip) {
  // The fake answers by address: 0x100 asks for hardware, 0x200 is to be left out, 0x400 fails the
  // check beforehand, and 0x300 is not listed and is set in the ordinary way.
  family().swAnswer = {{0x100, 1}, {0x200, 2}};
  family().refuseCheck = {0x400};
  auto brp = Make(1, {0x100, 0x200, 0x300, 0x400});
  ASSERT_TRUE(table->SetAll(0));
  // 1 and a refused check: hardware instead; 2: left out, still TRUE.
  EXPECT_EQ(family().Calls("hwset"), (std::vector<Call>{{"hwset", 0x100, 1}, {"hwset", 0x400, 1}}));
  EXPECT_TRUE(owner.Logged("HW breakpoint set at 0x00000100"));
  EXPECT_TRUE(owner.Logged("SW breakpoint set at 0x00000300"));
  EXPECT_FALSE(owner.Logged("SW breakpoint set at 0x00000200"));
  EXPECT_EQ(family().Read32(0x300), kBreakOpcode);
  // Hardware code breakpoints go with the commit, not one by one.
  family().calls.clear();
  ASSERT_TRUE(table->RemoveAll());
  // Of the four addresses only 0x300 holds a software breakpoint, hence one swclear. The two
  // hardware ones at 0x100 and 0x400 produce no call of their own.
  EXPECT_EQ(family().Count("hwclear"), 0u);
  EXPECT_EQ(family().Count("swclear"), 1u);

  // A failed software set is logged only; what the breakpoint set before goes back.
  const std::vector<uint8_t> before = family().memory;
  family().swAnswer = {{0x600, E_FAIL}};
  // 0x500 is set before 0x600 fails. The comparison of the whole memory below shows that 0x500 was
  // put back.
  auto failing = Make(1, {0x500, 0x600}, "loop");
  // Takes the earlier breakpoint out of the table, so that the log and the errors checked below
  // come from the failing one alone.
  EXPECT_EQ(brp->Delete(), S_OK);
  owner.log->lines.clear();
  EXPECT_FALSE(table->SetAll(0));
  EXPECT_EQ(family().memory, before);
  EXPECT_TRUE(owner.errors->pushed.empty());
  EXPECT_EQ(owner.Lines(0), std::vector<std::string>{"Failed to set SW breakpoint at 0x00000600"});
  // A failed hardware set is reported with the description.
  family().swAnswer = {{0x600, 1}};
  family().refuseHw = {0x600};
  EXPECT_FALSE(table->SetAll(0));
  EXPECT_EQ(owner.Errors(), std::vector<std::string>{"Failed to set hardware breakpoint at 0x00000600 (loop) !"});
  EXPECT_EQ(family().memory, before);
}

TEST_F(ZrCoreBrpTest, DataBreakpointsRecordEveryHandle) {
  struct Case {
    ULONG type;
    std::vector<ULONG> addresses;
    ULONG range;
    std::vector<Call> sets;
  } const cases[] = {
      // Data_Write_Range: two addresses are start and end, one address and a range cover it.
      {22, {0x2200, 0x2210}, 0, {{"dataset", 0x2200, 0x2210, 0, 0, 22}}},
      {22, {0x2200}, 16, {{"dataset", 0x2200, 0x220F, 0, 0, 22}}},
      // Data_Read at three addresses: three settings, all three taken back.
      {17,
       {0x1000, 0x1100, 0x1200},
       0,
       {{"dataset", 0x1000, 0xFFFFFFFF, 0, 0, 17},
        {"dataset", 0x1100, 0xFFFFFFFF, 0, 0, 17},
        {"dataset", 0x1200, 0xFFFFFFFF, 0, 0, 17}}},
      // A range without an address sets nothing.
      {22, {}, 16, {}},
  };
  // The end address is inclusive: one address 0x2200 with range 16 ends at 0x2200 + 16 - 1 =
  // 0x220F. A data breakpoint at a single address passes 0xFFFFFFFF as its end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets.size());
    family().calls.clear();
    ComPtr<IZEBBrpObject> brp;
    ASSERT_EQ(table->Add(&brp), S_OK);
    brp->SetType(c.type);
    for (ULONG a : c.addresses) brp->AddAddress(a);
    brp->SetRange(c.range);
    // TRUE also for the last case, where a range without an address leaves nothing to set.
    ASSERT_TRUE(table->SetAll(0));
    EXPECT_EQ(family().Calls("dataset"), c.sets);
    EXPECT_EQ(family().liveData.size(), c.sets.size());
    ASSERT_TRUE(table->RemoveAll());
    // Each set has its own handle, and all of them must be given back. Keeping only the latest
    // would leave two of the three Data_Read settings live.
    EXPECT_TRUE(family().liveData.empty());
    EXPECT_EQ(family().Count("dataclear"), c.sets.size());
    EXPECT_EQ(brp->Delete(), S_OK);
  }
  // A hit on any of the handles counts.
  auto brp = Make(17, {0x1000, 0x1100}, "counter");
  ASSERT_TRUE(table->SetAll(0));
  EXPECT_EQ(table->CheckHit(), 0);
  // Only one of the two handles is reported as hit, which is enough for the whole breakpoint to
  // count.
  family().dataHits = {family().liveData.begin()->first};
  EXPECT_EQ(table->CheckHit(), 2);
  EXPECT_TRUE(owner.Logged("Halted on data breakpoint 'counter'"));
}

TEST_F(ZrCoreBrpTest, ExceptionBreakpoint) {
  // The four addresses take different ways: 0x100 is the program counter's, 0x200 is set, 0x300 is
  // refused, and 0x400 is never tried because the run has ended.
  auto brp = Make(1, {0x100, 0x200, 0x300, 0x400}, "Exception Breakpoint");
  Object(brp)->SetExceptionBreakpoint(TRUE);
  // Has to come before SetAll, which compares each address with the program counter to decide what
  // to leave out.
  context->SetPCValue(0x100);
  family().swAnswer = {{0x300, 1}};
  owner.diag.SetLogLevel(1, owner.log, nullptr);  // the lines come at any level
  ASSERT_TRUE(table->SetAll(0));
  // The program counter's address is left out; a refused one ends the run without hardware.
  EXPECT_EQ(family().Calls("swset"), (std::vector<Call>{{"swset", 0x200, 1}, {"swset", 0x300, 1}}));
  EXPECT_EQ(family().Count("hwset"), 0u);
  EXPECT_EQ(owner.Lines(1), (std::vector<std::string>{"Exception handling at 0x00000100 temporary disabled",
                                                      "Exception handling at 0x00000300 temporary disabled"}));
  // The exception breakpoint is set at 0x200, yet stopping there does not count as a hit for it.
  context->SetPCValue(0x200);
  EXPECT_EQ(table->CheckHit(), 0);
  // An ordinary breakpoint at the same address is hit; hardware ones when the family says so.
  auto plain = Make(1, {0x200});
  auto hw = Make(2, {0x200});
  ASSERT_TRUE(table->SetAll(0));
  EXPECT_EQ(table->CheckHit(), 2);
  ComPtr<IZEBBrpObject> hit;
  EXPECT_TRUE(table->GetHitBreakpoint(&hit));
  EXPECT_EQ(hit.Get(), plain.Get());
  // The plain breakpoint still matches the program counter, but a hardware hit reported by the
  // family wins, so GetHitBreakpoint changes from plain to hw.
  family().hwHits = {0};
  EXPECT_EQ(table->CheckHit(), 2);
  EXPECT_TRUE(table->GetHitBreakpoint(&hit));
  EXPECT_EQ(hit.Get(), hw.Get());
}

TEST_F(ZrCoreBrpTest, KindsTheFamilyServes) {
  // Must be changed before a table is attached. The fixture's own table was attached in the
  // constructor, so the test makes a second one.
  family().offerData = false;
  CZrCoreBrpTable bare(&owner.diag, context.Get());
  bare.AttachTargIntf(owner.family);
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(bare.Add(&brp), S_OK);
  // A type that is not served is answered with S_OK all the same, and the type simply stays as it
  // was. Callers have to read it back, as TypeOfZr does.
  EXPECT_EQ(brp->SetType(17), S_OK);
  EXPECT_EQ(TypeOfZr(brp), 0u);
  EXPECT_EQ(brp->SetType(2), S_OK);
  EXPECT_EQ(TypeOfZr(brp), 2u);
  EXPECT_EQ(brp->SetType(0), S_OK);
  EXPECT_EQ(TypeOfZr(brp), 2u);
}

TEST(ZrCoreContext, RegistersAndAddresses) {
  ComPtr<CoZrCoreContext> context;
  ASSERT_EQ(CreateZrCoreContext(&context), S_OK);
  context->ClearRegisters();
  ULONG block[kZrCoreContextWords];
  ASSERT_EQ(context->GetRegisters(block), S_OK);
  // Cleared registers are 0, except the program counter, which becomes 0xFFFFFFFF.
  for (ULONG i = 0; i < kZrCoreContextWords; ++i) EXPECT_EQ(block[i], i == kZrCoreContextPC ? 0xFFFFFFFFu : 0u) << i;
  ULONG value = 0;
  EXPECT_EQ(context->GetPC(&value), S_OK);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // Each bank has sixteen registers, 0 to 15, so 16 is the first index refused.
  EXPECT_EQ(context->GetRegisterFF80(16, &value), E_INVALIDARG);
  EXPECT_EQ(context->GetRegisterFF00(16, &value), E_INVALIDARG);
  EXPECT_EQ(context->GetRegisterFF80(0, nullptr), E_POINTER);
  // Every word carries its own index in the low bits, so a wrong mapping shows which word was read
  // instead.
  for (ULONG i = 0; i < kZrCoreContextWords; ++i) block[i] = 0x11000000 + i;
  ASSERT_EQ(context->SetRegisters(block), S_OK);
  // The FF00 bank follows the sixteen words of the FF80 bank: register 15 is word 16 + 15 = 31.
  EXPECT_EQ(context->GetRegisterFF00(15, &value), S_OK);
  EXPECT_EQ(value, 0x11000000u + 31);
  EXPECT_EQ(context->GetRegisterFE04(&value), S_OK);
  EXPECT_EQ(value, 0x11000000u + 33);

  const ULONG base = 0xF0000000;
  context->SetCoreRegisterBase(base);
  // The word is the bank's first word plus the offset divided by 4. 0xFF3C gives 16 + 0x3C / 4 =
  // 31, and 0xFFBF gives 0x3F / 4 = 15, since a 32-bit read ignores the two low address bits. The
  // offsets with -1 lie in gaps or past a bank's end.
  struct Case {
    ULONG offset;
    int word;  // -1: not a register
  } const cases[] = {{0xFF80, 0},  {0xFFBF, 15}, {0xFF00, 16}, {0xFF3C, 31}, {0xFE00, 32}, {0xFE0A, 34},
                     {0xFE28, 35}, {0xFE3C, 37}, {0xFE38, 38}, {0xFE10, -1}, {0xFFC0, -1}, {0xFF40, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ULONG read = 0;
    EXPECT_EQ(context->ReadByAddress(3, base + c.offset, &read), c.word >= 0);
    if (c.word >= 0) {
      EXPECT_EQ(read, block[c.word]);
    }
  }
  EXPECT_FALSE(context->ReadByAddress(3, 0xFE08, &value));  // below the base
  EXPECT_FALSE(context->WriteByAddress(3, base + 0xFE10, 1, 0xFFFFFFFF));
}

// The access sizes the three contexts share: 32-bit under a mask, the half that bit 1 picks,
// the byte lane of the two low bits.
TEST(ZrCoreContext, AccessSizes) {
  // This test sets no register base, so the program counter answers at 0xFE08 itself.
  ComPtr<CoZrCoreContext> context;
  ASSERT_EQ(CreateZrCoreContext(&context), S_OK);
  const ULONG pc = 0xFE08;
  // The mask applies to the value before it is moved to its lane. For the half at bit 1 with mask
  // 0xFF, 0x1234 leaves 0x34, which goes to bits 16 to 23: 0xAAAAAAAA becomes 0xAA34AAAA, and the
  // half reads back as 0xAA34.
  struct Case {
    ULONG size, lowBits, value, mask, before, after, read;
  } const cases[] = {
      {3, 0, 0x12345678, 0xFFFFFFFF, 0xAAAAAAAA, 0x12345678, 0x12345678},
      {3, 0, 0x12345678, 0x0000FF00, 0xAAAAAAAA, 0xAAAA56AA, 0xAAAA56AA},
      {2, 0, 0xFFFF1234, 0xFFFFFFFF, 0xAAAAAAAA, 0xAAAA1234, 0x1234},
      {2, 2, 0x00001234, 0xFFFFFFFF, 0xAAAAAAAA, 0x1234AAAA, 0x1234},
      {2, 2, 0x00001234, 0x000000FF, 0xAAAAAAAA, 0xAA34AAAA, 0xAA34},
      {1, 2, 0x000001C3, 0xFFFFFFFF, 0xAAAAAAAA, 0xAAC3AAAA, 0xC3},
      {1, 3, 0x000000C3, 0x0000000F, 0xAAAAAAAA, 0xA3AAAAAA, 0xA3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.lowBits << "/" << std::hex << c.mask);
    // Each case starts from a fresh pattern, so the bits a write must not touch remain visible as
    // A digits.
    context->SetPCValue(c.before);
    EXPECT_TRUE(context->WriteByAddress(c.size, pc + c.lowBits, c.value, c.mask));
    EXPECT_EQ(context->GetPCValue(), c.after);
    ULONG read = 0;
    EXPECT_TRUE(context->ReadByAddress(c.size, pc + c.lowBits, &read));
    EXPECT_EQ(read, c.read);
  }
}

// ---------------------------------------------------------------- PVX

class ZrPVXBrpTest : public ArchBrpTest<CZrPVXBrpTable, CoZrPVXContext, &CreateZrPVXContext> {};

TEST_F(ZrPVXBrpTest, SoftwareOnlyWithCodes) {
  auto brp = Make(1, {0x100, 0x200, 0x300}, "main");
  // Hardware and data types are answered with S_OK but not taken: the breakpoint stays at type 1.
  for (ULONG type : {2u, 17u, 22u}) {
    EXPECT_EQ(brp->SetType(type), S_OK);
    EXPECT_EQ(TypeOfZr(brp), 1u);
  }
  // The second address needs hardware, which the co-processor does not have: it stays unset.
  family().swAnswer = {{0x200, 1}};
  // The family answers the code 0xFC01 where a breakpoint was refreshed.
  family().Write32(0x300, 0xFC01);
  // Read before the set overwrites the word. The log lines and the later swclear must show this
  // same code.
  const ULONG code = family().Read32(0x100);
  ASSERT_TRUE(table->SetAll(0));
  EXPECT_EQ(family().Count("swset"), 3u);
  EXPECT_EQ(family().Count("hwset"), 0u);
  EXPECT_TRUE(owner.Logged(platform::Format("SW breakpoint set at 0x00000100, code 0x%08X", code)));
  EXPECT_TRUE(owner.Logged("SW breakpoint refreshed at 0x00000300"));
  EXPECT_EQ(family().commits, 0);
  // Only the first is taken back, with its code.
  family().calls.clear();
  // 0x200 was never set, and the refreshed 0x300 is not taken back either, which leaves one
  // swclear.
  ASSERT_TRUE(table->RemoveAll());
  EXPECT_EQ(family().calls, (std::vector<Call>{{"swclear", 0x100, 1, code}}));
  EXPECT_TRUE(owner.Logged(platform::Format("SW breakpoint removed from 0x00000100, code 0x%08X", code)));
  EXPECT_EQ(family().commits, 0);

  // A failed set is logged only; what the breakpoint set before goes back.
  family().swAnswer = {{0x200, E_FAIL}};
  // The copy shows that 0x100, set just before 0x200 fails, is restored.
  const std::vector<uint8_t> before = family().memory;
  EXPECT_FALSE(table->SetAll(0));
  EXPECT_TRUE(owner.Logged("Failed to set SW breakpoint at 0x00000200"));
  EXPECT_TRUE(owner.errors->pushed.empty());
  EXPECT_EQ(family().memory, before);
}

TEST_F(ZrPVXBrpTest, HitAtTheCodeAddress) {
  auto brp = Make(1, {0xA024});
  ASSERT_TRUE(table->SetAll(0));
  context->SetCodeBase(0xA000);
  // The upper half counts 16-bit steps from the code base: 0x11 means 0xA000 + 2 * 0x11 = 0xA022,
  // one step short of the breakpoint.
  context->GetRegisterBlock()[0] = 0x00110000;
  EXPECT_EQ(table->CheckHit(), 0);
  // The reverse way: (0xA024 - 0xA000) / 2 = 0x12 is stored in the upper half of word 0.
  context->SetCodeAddress(0xA024);
  EXPECT_EQ(context->GetRegisterBlock()[0], 0x00120000u);
  EXPECT_EQ(table->CheckHit(), 2);
}

TEST(ZrPVXContext, RegistersAndAddresses) {
  ComPtr<CoZrPVXContext> context;
  ASSERT_EQ(CreateZrPVXContext(&context), S_OK);
  ULONG block[kZrPVXContextWords];
  for (ULONG i = 0; i < kZrPVXContextWords; ++i) block[i] = 0x01020304 * (i + 1);
  // Replaces the pattern in word 0 so that GetPC has a known result: 0xA000 + 2 * 0x12 = 0xA024.
  block[0] = 0x00120000;
  ASSERT_EQ(context->SetRegisters(block), S_OK);
  context->SetCodeBase(0xA000);
  ULONG value = 0;
  EXPECT_EQ(context->GetPC(&value), S_OK);
  EXPECT_EQ(value, 0xA024u);
  EXPECT_EQ(context->GetRegister(8, &value), E_INVALIDARG);
  EXPECT_EQ(context->GetRegister(7, &value), S_OK);
  EXPECT_EQ(value, block[7]);
  EXPECT_EQ(context->GetRegisters(nullptr), E_POINTER);

  context->SetWindowBase(0x1000);
  context->SetControlBase(0x2000);
  // Window addresses are split into word and byte lane: 0x1006 is offset 6, so word 1 and byte 2.
  // Eight words end at 0x101C, which makes 0x1020 the first one outside. The control registers
  // tested start at 0x2010 with word 8, and 0x2020 is word 12.
  struct Case {
    ULONG size, address;
    int word;  // -1: not a register
    ULONG read;
  } const cases[] = {
      {1, 0x1006, 1, (block[1] >> 16) & 0xFF},
      {3, 0x101C, 7, block[7]},
      {3, 0x1020, -1, 0},
      {3, 0x2010, 8, block[8]},
      {3, 0x2020, 12, block[12]},
      {3, 0x2012, -1, 0},  // exact addresses only
      {3, 0x2024, -1, 0},
      {3, 0x0FFC, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ULONG read = 0;
    EXPECT_EQ(context->ReadByAddress(c.size, c.address, &read), c.word >= 0);
    // Checked for the refused addresses too: a failed read leaves the 0 in place.
    EXPECT_EQ(read, c.read);
  }
}

// ---------------------------------------------------------------- GTM

class GTMBrpTest : public ArchBrpTest<CGTMBrpTable, CoGTMContext, &CreateGTMContext> {};

// The GTM table only keeps states. SetAll moves the breakpoint to state 1 and RemoveAll succeeds,
// but the family receives no call and no commit.
TEST_F(GTMBrpTest, BreakpointsPassThroughTheirStates) {
  auto brp = Make(1, {0x100});
  EXPECT_EQ(brp->SetType(2), S_OK);
  EXPECT_EQ(TypeOfZr(brp), 1u);
  ASSERT_TRUE(table->SetAll(0));
  ULONG state = 0;
  EXPECT_EQ(brp->GetState(&state), S_OK);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(table->CheckHit(), 0);
  ASSERT_TRUE(table->RemoveAll());
  EXPECT_TRUE(family().calls.empty());
  EXPECT_EQ(family().commits, 0);
}

TEST(GTMContext, LayoutsAAndB) {
  ComPtr<CoGTMContext> context;
  ASSERT_EQ(CreateGTMContext(&context), S_OK);
  ULONG registers[kGTMContextWords], channel[kGTMChannelWords];
  ASSERT_EQ(context->GetRegisters(registers), S_OK);
  ASSERT_EQ(context->GetChannelInfo(channel), S_OK);
  // The words from 20 on start as all ones, the ones before them as 0.
  for (ULONG i = 0; i < kGTMContextWords; ++i) EXPECT_EQ(registers[i], i >= 20 ? 0xFFFFFFFFu : 0u) << i;
  for (ULONG word : channel) EXPECT_EQ(word, 0u);
  ULONG value = 0;
  EXPECT_FALSE(context->ReadByAddress(3, 0, &value));  // module base 0: nothing mapped
  EXPECT_EQ(context->GetChannelInfo(nullptr), E_POINTER);

  // Word i holds 0x100 + i, so the value read names the word that an address was mapped to.
  for (ULONG i = 0; i < 20; ++i) context->GetRegisterBlock()[i] = 0x100 + i;
  context->GetRegisterBlock()[kGTMContextStride] = 0x80;
  ULONG* block = context->GetChannelBlock();
  // With the stride of 0x80 set above, channel 2 starts at 0x400 + 2 * 0x80 = 0x500, the base of
  // most addresses below.
  block[kGTMChannelNumber] = 2;
  block[kGTMChannelModuleBase] = 0x400;
  // The layout decides which word an address means: 0x504 is word 1 in layout 1 but word 8 in
  // layout 3. Layout 1 refuses 0x522 beside 0x520, while layout 3 takes 0x526 for word 7. 0x47C
  // lies below the channel's start at 0x500.
  struct Case {
    ULONG layout, address;
    int word;  // -1: not a register
  } const cases[] = {
      {1, 0x504, 1},  {1, 0x520, 9}, {1, 0x522, -1}, {2, 0x57C, 19}, {4, 0x540, 8},  {3, 0x508, 0},  {3, 0x500, 9},
      {3, 0x900, 15}, {3, 0x526, 7}, {3, 0x504, 8},  {5, 0x504, 1},  {5, 0x520, -1}, {1, 0x47C, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << "/" << std::hex << c.address);
    block[kGTMChannelLayout] = c.layout;
    ULONG read = 0;
    EXPECT_EQ(context->ReadByAddress(3, c.address, &read), c.word >= 0);
    if (c.word >= 0) {
      EXPECT_EQ(read, 0x100u + c.word);
    }
  }
  block[kGTMChannelLayout] = 3;
  // In layout 3 word 0 sits at 0x508. Address 0x50A has bit 1 set, so the upper half is written
  // and the lower half keeps its 0x0100.
  EXPECT_TRUE(context->WriteByAddress(2, 0x50A, 0xBEEF, 0xFFFFFFFF));
  EXPECT_EQ(context->GetRegisterBlock()[0], 0xBEEF0100u);
  EXPECT_FALSE(context->WriteByAddress(2, 0x902, 0xBEEF, 0xFFFFFFFF));  // beside 0x900
}

}  // namespace
