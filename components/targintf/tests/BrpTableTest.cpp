// The breakpoint tables over the recording fake family: the table algorithms that every
// architecture shares (run for the Arm7, Cortex and eTPU tables alike), then what Arm7 does on its
// own and what the tables that share software breakpoints by address do (Cortex and eTPU).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "components/targintf/brp/Arm7BrpTable.h"
#include "components/targintf/brp/CortexBrpTable.h"
#include "components/targintf/brp/EtpuBrpTable.h"
#include "components/targintf/tests/FakeBrpFamily.h"

using brptest::BrpOwner;
using brptest::CFakeFamily;
using brptest::kBreakOpcode;
using platform::ComPtr;

namespace {

using Call = CFakeFamily::Call;

ULONG TypeOf(IZEBBrpObject* brp) {
  ULONG type = 0;
  EXPECT_EQ(brp->GetType(&type), S_OK);
  return type;
}
ULONG StateOf(IZEBBrpObject* brp) {
  ULONG state = 0;
  EXPECT_EQ(brp->GetState(&state), S_OK);
  return state;
}

template <class TTable>
class BrpTableTest : public ::testing::Test {
 protected:
  BrpTableTest() { table.AttachTargIntf(owner.family); }

  // A breakpoint of the type at the addresses, with an optional description and range.
  ComPtr<IZEBBrpObject> Make(ULONG type, std::initializer_list<ULONG> addresses, const char* description = "",
                             ULONG range = 0) {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(table.Add(&brp), S_OK);
    EXPECT_EQ(brp->SetType(type), S_OK);
    for (ULONG a : addresses) EXPECT_EQ(brp->AddAddress(a), S_OK);
    EXPECT_EQ(brp->SetDescription(platform::Bstr(description)), S_OK);
    EXPECT_EQ(brp->SetRange(range), S_OK);
    return brp;
  }
  CFakeFamily& family() { return *owner.family.Get(); }
  // A new context of the table's architecture.
  static ComPtr<typename TTable::Context> MakeContext() {
    ComPtr<typename TTable::Context> made;
    EXPECT_EQ(CreateContextObject(&made), S_OK);
    return made;
  }

  BrpOwner owner;
  ComPtr<typename TTable::Context> context = MakeContext();
  TTable table{&owner.diag, context.Get()};
};

using Tables = ::testing::Types<CArm7BrpTable, CCortexBrpTable, CEtpuBrpTable>;
TYPED_TEST_SUITE(BrpTableTest, Tables);

TYPED_TEST(BrpTableTest, EnumerationFindsAndCursor) {
  auto a = this->Make(1, {0x100}, "alpha");
  auto b = this->Make(18, {0x100}, "beta");
  ComPtr<IZEBBrpObject> p;
  // Add puts the cursor at the start: GetNext right after it answers the second entry.
  EXPECT_TRUE(this->table.GetNext(&p));
  EXPECT_EQ(p.Get(), b.Get());
  EXPECT_TRUE(this->table.GetFirst(&p));
  EXPECT_EQ(p.Get(), a.Get());
  EXPECT_TRUE(this->table.GetNext(&p));
  EXPECT_EQ(p.Get(), b.Get());
  EXPECT_FALSE(this->table.GetNext(&p));
  EXPECT_EQ(p.Get(), nullptr);
  EXPECT_FALSE(this->table.GetNext(&p));
  EXPECT_EQ(this->table.GetCount(), 2);
  // Only code breakpoints match an address; descriptions compare case-sensitively.
  EXPECT_TRUE(this->table.FindByAddress(0x100, &p));
  EXPECT_EQ(p.Get(), a.Get());
  EXPECT_FALSE(this->table.FindByAddress(0x104, &p));
  EXPECT_TRUE(this->table.FindByDescription("beta", &p));
  EXPECT_EQ(p.Get(), b.Get());
  EXPECT_FALSE(this->table.FindByDescription("Beta", &p));
  EXPECT_FALSE(this->table.FindByDescription(nullptr, &p));
  EXPECT_FALSE(this->table.GetHitBreakpoint(&p));
  EXPECT_FALSE(this->table.GetFirst(nullptr));
  EXPECT_EQ(this->table.Add(nullptr), E_POINTER);
  // A breakpoint that is not set leaves the table at once and loses its owner.
  EXPECT_EQ(a->Delete(), S_OK);
  EXPECT_EQ(this->table.GetCount(), 1);
  EXPECT_EQ(a->SetRange(4), E_FAIL);
  EXPECT_EQ(a->Delete(), E_FAIL);
  EXPECT_TRUE(this->table.GetFirst(&p));
  EXPECT_EQ(p.Get(), b.Get());
}

TYPED_TEST(BrpTableTest, EmptyTable) {
  EXPECT_TRUE(this->table.SetAll(1));
  EXPECT_TRUE(this->table.RemoveAll());
  EXPECT_TRUE(this->table.Update(1));
  EXPECT_EQ(this->table.CheckHit(), 0);
  this->table.Dump(&this->owner.diag);
  EXPECT_EQ(this->owner.Lines(), std::vector<std::string>{"BreakpointTable contains 0 breakpoints"});
  EXPECT_TRUE(this->table.IsReady());
}

// Set, hit, update and remove runs leave target memory byte for byte as it was.
TYPED_TEST(BrpTableTest, TargetMemoryComesBackWhole) {
  const std::vector<uint8_t> before = this->family().memory;
  auto sw = this->Make(1, {0x100, 0x200});
  auto hw = this->Make(2, {0x300});
  auto data = this->Make(22, {0x2200}, "", 4);
  auto user = this->Make(1 | BRP_TYPE_USER, {0x400});
  auto twin = this->Make(1, {0x200, 0x500});  // shares 0x200 with sw
  ASSERT_TRUE(this->table.SetAll(1));
  for (ULONG a : {0x100u, 0x200u, 0x400u, 0x500u}) EXPECT_EQ(this->family().Read32(a), kBreakOpcode) << a;
  EXPECT_EQ(StateOf(sw), 1u);
  EXPECT_EQ(StateOf(twin), 1u);

  this->context->SetPC(0x400);
  EXPECT_EQ(this->table.CheckHit(), 1);
  ComPtr<IZEBBrpObject> hit;
  EXPECT_TRUE(this->table.GetHitBreakpoint(&hit));
  EXPECT_EQ(hit.Get(), user.Get());

  // The client changes breakpoints while the core is stopped.
  EXPECT_EQ(sw->AddAddress(0x600), S_OK);
  EXPECT_EQ(twin->Enable(FALSE), S_OK);
  EXPECT_EQ(hw->Delete(), S_OK);
  EXPECT_EQ(this->table.GetCount(), 5);  // set: only marked
  ASSERT_TRUE(this->table.Update(1));
  EXPECT_EQ(this->table.GetCount(), 4);
  EXPECT_EQ(StateOf(twin), 0u);
  EXPECT_TRUE(std::equal(before.begin() + 0x500, before.begin() + 0x504, this->family().memory.begin() + 0x500));
  EXPECT_EQ(this->family().Read32(0x600), kBreakOpcode);

  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().memory, before);
  EXPECT_TRUE(this->family().liveHw.empty());
  EXPECT_TRUE(this->family().liveData.empty());
  for (auto* brp : {sw.Get(), data.Get(), user.Get(), twin.Get()}) EXPECT_EQ(StateOf(brp), 0u);
  EXPECT_GE(this->family().commits, 1);
}

TYPED_TEST(BrpTableTest, SetAllPasses) {
  auto user = this->Make(2 | BRP_TYPE_USER, {0x10});
  auto plain = this->Make(2, {0x20});
  auto disabled = this->Make(2 | BRP_TYPE_DISABLED, {0x30});
  auto exception = this->Make(2 | BRP_TYPE_EXCEPTION, {0x40});
  // Without user breakpoints the user one stays off; the exception one comes last.
  ASSERT_TRUE(this->table.SetAll(0));
  std::vector<Call> expected = {{"hwset", 0x20, 2}, {"hwset", 0x40, 2 | BRP_TYPE_EXCEPTION}};
  EXPECT_EQ(this->family().Calls("hwset"), expected);
  EXPECT_EQ(StateOf(user), 0u);
  ASSERT_TRUE(this->table.RemoveAll());
  // With them it is set in the second pass, after every ordinary breakpoint.
  this->family().calls.clear();
  ASSERT_TRUE(this->table.SetAll(1));
  expected = {{"hwset", 0x20, 2}, {"hwset", 0x10, 2 | BRP_TYPE_USER}, {"hwset", 0x40, 2 | BRP_TYPE_EXCEPTION}};
  EXPECT_EQ(this->family().Calls("hwset"), expected);
  EXPECT_EQ(StateOf(disabled), 0u);
}

TYPED_TEST(BrpTableTest, SetAllFailureStillSetsExceptionBreakpoints) {
  auto first = this->Make(2, {0x10});
  auto broken = this->Make(2, {0x20});
  auto after = this->Make(2, {0x30});
  auto user = this->Make(2 | BRP_TYPE_USER, {0x40});
  auto exception = this->Make(2 | BRP_TYPE_EXCEPTION, {0x50});
  auto brokenException = this->Make(2 | BRP_TYPE_EXCEPTION, {0x60});
  this->family().refuseHw = {0x20, 0x60};
  EXPECT_FALSE(this->table.SetAll(1));
  EXPECT_EQ(StateOf(first), 1u);
  EXPECT_EQ(StateOf(broken), 0u);
  EXPECT_EQ(StateOf(after), 0u);  // the first pass ended at the failure
  EXPECT_EQ(StateOf(user), 0u);   // no second pass after a failure
  EXPECT_EQ(StateOf(exception), 1u);
  // The failed breakpoint reported is the last one that failed.
  ComPtr<IZEBBrpObject> failed;
  EXPECT_TRUE(this->table.GetFailedBreakpoint(&failed));
  EXPECT_EQ(failed.Get(), brokenException.Get());
  EXPECT_EQ(this->owner.Errors(), (std::vector<std::string>{"Failed to set hardware breakpoint at 0x00000020 !",
                                                             "Failed to set hardware breakpoint at 0x00000060 !"}));
  // A later SetAll leaves what is set alone and drops the failed breakpoint.
  this->family().refuseHw.clear();
  this->family().calls.clear();
  EXPECT_TRUE(this->table.SetAll(1));
  EXPECT_FALSE(this->table.GetFailedBreakpoint(&failed));
  const std::vector<Call> expected = {{"hwset", 0x20, 2}, {"hwset", 0x30, 2}, {"hwset", 0x40, 2 | BRP_TYPE_USER},
                                      {"hwset", 0x60, 2 | BRP_TYPE_EXCEPTION}};
  EXPECT_EQ(this->family().Calls("hwset"), expected);
}

// Setting a set breakpoint again would save the breakpoint instruction in place of the
// program's; SetAll leaves set breakpoints as they are.
TYPED_TEST(BrpTableTest, SetAllTwiceKeepsTheProgramsInstruction) {
  const ULONG original = this->family().Read32(0x100);
  auto brp = this->Make(1, {0x100});
  ASSERT_TRUE(this->table.SetAll(0));
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(this->family().Count("swset"), 1u);
  EXPECT_EQ(StateOf(brp), 1u);
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().Read32(0x100), original);
}

TYPED_TEST(BrpTableTest, RemoveOfASetBreakpointWaitsForRemoveAll) {
  auto brp = this->Make(2, {0x10}, "gone");
  ASSERT_TRUE(this->table.SetAll(0));
  this->context->SetPC(0x10);
  this->family().hwHits = {0x100};
  EXPECT_EQ(this->table.CheckHit(), 2);
  EXPECT_EQ(brp->Delete(), S_OK);
  EXPECT_EQ(this->table.GetCount(), 1);
  ComPtr<IZEBBrpObject> p;
  EXPECT_FALSE(this->table.GetHitBreakpoint(&p));  // the hit reference went with the delete
  this->table.Dump(&this->owner.diag);
  EXPECT_TRUE(this->owner.Logged("  MarkedForRemove:  1"));
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->table.GetCount(), 0);
  EXPECT_EQ(this->family().Count("hwclear"), 1u);
  EXPECT_EQ(brp->GetState(nullptr), E_POINTER);
  ULONG state;
  EXPECT_EQ(brp->GetState(&state), E_FAIL);
}

TYPED_TEST(BrpTableTest, ResetStatesForgetsTheTargetWithoutTouchingIt) {
  auto kept = this->Make(1, {0x100});
  auto marked = this->Make(1, {0x200});
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(marked->Delete(), S_OK);
  this->family().calls.clear();
  this->table.ResetStates();
  EXPECT_TRUE(this->family().calls.empty());
  EXPECT_EQ(StateOf(kept), 0u);
  EXPECT_EQ(this->table.GetCount(), 1);
  // The target lost its breakpoints: the next set asks the family again.
  this->family().memory.assign(this->family().memory.size(), 0);
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(this->family().Calls("swset"), (std::vector<Call>{{"swset", 0x100, 1}}));
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().Read32(0x100), 0u);
}

TYPED_TEST(BrpTableTest, UpdateWithAnotherWordOnlyPurges) {
  auto set = this->Make(2, {0x10});
  auto unset = this->Make(2 | BRP_TYPE_DISABLED, {0x20});
  ASSERT_TRUE(this->table.SetAll(1));
  EXPECT_EQ(set->Delete(), S_OK);
  EXPECT_EQ(unset->Delete(), S_OK);  // not set: gone at once
  auto fresh = this->Make(2, {0x30});
  auto disabled = this->Make(2 | BRP_TYPE_DISABLED, {0x40});
  this->family().calls.clear();
  EXPECT_TRUE(this->table.Update(0));
  EXPECT_TRUE(this->family().calls.empty());
  EXPECT_EQ(StateOf(fresh), 0u);
  EXPECT_EQ(this->table.GetCount(), 3);
  // With the stored word the marked set one comes off and leaves, the new one is set.
  EXPECT_TRUE(this->table.Update(1));
  EXPECT_EQ(this->table.GetCount(), 2);
  EXPECT_EQ(StateOf(fresh), 1u);
  EXPECT_EQ(this->family().Count("hwclear"), 1u);
}

TYPED_TEST(BrpTableTest, UpdateGatesUserBreakpointsAndRemovesDisabledOnes) {
  auto user = this->Make(2 | BRP_TYPE_USER, {0x10});
  auto plain = this->Make(2, {0x20});
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_TRUE(this->table.Update(0));
  EXPECT_EQ(StateOf(user), 0u);
  EXPECT_EQ(StateOf(plain), 1u);
  EXPECT_EQ(plain->Enable(FALSE), S_OK);
  ULONG state = 0;
  EXPECT_EQ(plain->GetState(&state), S_OK);
  EXPECT_EQ(state, 1u);  // disabling changes nothing until the update
  EXPECT_TRUE(this->table.Update(0));
  EXPECT_EQ(StateOf(plain), 0u);
  EXPECT_TRUE(this->family().liveHw.empty());
  // SetMode changes the word Update compares with.
  this->table.SetMode(1);
  EXPECT_TRUE(this->table.Update(1));
  EXPECT_EQ(StateOf(user), 1u);
}

// A breakpoint whose type changed while it was set is taken off with its old settings and set
// again with the new type.
TYPED_TEST(BrpTableTest, UpdateOfAChangedBreakpointRemovesItsOldSettings) {
  const ULONG original = this->family().Read32(0x100);
  auto brp = this->Make(1, {0x100});
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(brp->SetType(2), S_OK);
  this->table.Dump(&this->owner.diag);
  EXPECT_TRUE(this->owner.Logged("  ChangedAfterSet:  1"));
  ASSERT_TRUE(this->table.Update(0));
  EXPECT_EQ(this->family().Read32(0x100), original);
  EXPECT_EQ(this->family().liveHw.size(), 1u);
  EXPECT_EQ(StateOf(brp), 1u);
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_TRUE(this->family().liveHw.empty());
  EXPECT_EQ(this->family().Read32(0x100), original);
}

TYPED_TEST(BrpTableTest, UpdateFailureIsRemembered) {
  auto brp = this->Make(2, {0x10});
  ASSERT_TRUE(this->table.SetAll(0));
  auto late = this->Make(2, {0x20});
  this->family().refuseHw = {0x20};
  EXPECT_FALSE(this->table.Update(0));
  ComPtr<IZEBBrpObject> failed;
  EXPECT_TRUE(this->table.GetFailedBreakpoint(&failed));
  EXPECT_EQ(failed.Get(), late.Get());
  EXPECT_EQ(StateOf(late), 0u);
}

TYPED_TEST(BrpTableTest, CheckHitAndPassCounts) {
  auto user = this->Make(1 | BRP_TYPE_USER, {0x100});
  auto internal = this->Make(1, {0x200});
  auto unset = this->Make(1 | BRP_TYPE_DISABLED, {0x300});
  ASSERT_TRUE(this->table.SetAll(1));
  EXPECT_EQ(user->SetPassCount(2, 0), S_OK);
  ComPtr<IZEBBrpObject> hit;
  this->context->SetPC(0x200);
  EXPECT_EQ(this->table.CheckHit(), 2);
  this->context->SetPC(0x100);
  EXPECT_EQ(this->table.CheckHit(), 1);
  EXPECT_EQ(user->Evaluate(), S_FALSE);  // one hit of two
  EXPECT_EQ(this->table.CheckHit(), 1);
  EXPECT_EQ(user->Evaluate(), S_OK);
  ULONG pass = 0, hits = 0;
  EXPECT_EQ(user->GetPassCount(&pass, &hits), S_OK);
  EXPECT_EQ(hits, 2u);  // the count stops at the pass count
  EXPECT_EQ(this->table.CheckHit(), 1);
  EXPECT_EQ(user->GetPassCount(nullptr, &hits), S_OK);
  EXPECT_EQ(hits, 2u);
  this->table.ResetHitCounts();
  EXPECT_EQ(user->GetPassCount(nullptr, &hits), S_OK);
  EXPECT_EQ(hits, 0u);
  // A breakpoint that is not set never hits; no hit drops the previous one.
  this->context->SetPC(0x300);
  EXPECT_EQ(this->table.CheckHit(), 0);
  EXPECT_FALSE(this->table.GetHitBreakpoint(&hit));
}

TYPED_TEST(BrpTableTest, DumpLines) {
  auto brp = this->Make(1 | BRP_TYPE_DISABLED, {0x100, 0x2000}, "main", 8);
  this->owner.log->lines.clear();
  this->table.Dump(nullptr);
  EXPECT_TRUE(this->owner.log->lines.empty());
  this->table.Dump(&this->owner.diag);
  const std::vector<std::string> expected = {
      "BreakpointTable contains 1 breakpoints", "Breakpoint 0:", "  Description: main",
      "  Type:        SWCode|Disabled",          "  State:       ", "  MarkedForRemove:  0",
      "  ChangedAfterSet:  0",                   "  Range:       0x00000008", "  Addr[0]:    0x00000100",
      "  Addr[1]:    0x00002000"};
  EXPECT_EQ(this->owner.Lines(2), expected);
  EXPECT_EQ(this->owner.Lines().size(), expected.size());
}

TYPED_TEST(BrpTableTest, CommitAndDetach) {
  auto brp = this->Make(2, {0x10});
  ASSERT_TRUE(this->table.SetAll(0));
  this->family().commitAnswer = E_FAIL;
  EXPECT_FALSE(this->table.RemoveAll());
  EXPECT_EQ(StateOf(brp), 0u);
  // Detach lets go of the family; the breakpoints stay until the table goes.
  this->table.DetachLocked();
  EXPECT_EQ(hostfakes::RefCount(static_cast<ITargIntfBreakpoints*>(this->owner.family.Get())), 1u);
  EXPECT_FALSE(this->table.RemoveAll());  // no family to commit to
  EXPECT_EQ(this->table.GetCount(), 1);
  EXPECT_EQ(brp->SetRange(2), S_OK);
}

TYPED_TEST(BrpTableTest, BreakpointsOutliveTheirTable) {
  ComPtr<IZEBBrpObject> brp;
  {
    TypeParam table(&this->owner.diag, this->context.Get());
    table.AttachTargIntf(this->owner.family);
    ASSERT_EQ(table.Add(&brp), S_OK);
    EXPECT_EQ(brp->SetType(1), S_OK);
  }
  ULONG type = 0;
  EXPECT_EQ(brp->GetType(&type), E_FAIL);
  EXPECT_EQ(brp->AddAddress(4), E_FAIL);
  EXPECT_EQ(brp->Delete(), E_FAIL);
  EXPECT_EQ(hostfakes::RefCount(brp.Get()), 1u);
}

// A client changes breakpoints while the family sets, checks and removes them on another
// thread: the table's lock serialises both, and target memory comes back whole.
TYPED_TEST(BrpTableTest, ClientAndFamilyThreads) {
  const std::vector<uint8_t> before = this->family().memory;
  std::vector<ComPtr<IZEBBrpObject>> fixed;
  for (ULONG i = 0; i < 8; ++i) fixed.push_back(this->Make(i % 2 ? 2 : 1, {0x1000 + 16 * i}));
  this->context->SetPC(0x1000);
  std::atomic<bool> done{false};
  std::thread family([&] {
    for (int round = 0; round < 200; ++round) {
      this->table.SetAll(1);
      this->table.CheckHit();
      this->table.Update(1);
      this->table.RemoveAll();
    }
    done = true;
  });
  int rounds = 0;
  while (!done || rounds < 50) {
    ComPtr<IZEBBrpObject> brp;
    ASSERT_EQ(this->table.Add(&brp), S_OK);
    brp->SetType(rounds % 3 ? 1 : 2);
    brp->AddAddress(0x2000 + 16 * (rounds % 64));
    brp->SetDescription(platform::Bstr("client"));
    ComPtr<IZEBBrpObject> found;
    this->table.FindByDescription("client", &found);
    this->table.GetFirst(&found);
    this->table.GetNext(&found);
    if (rounds % 2) fixed[rounds % 8]->Enable(rounds % 4 == 1);
    brp->Delete();
    ++rounds;
  }
  family.join();
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().memory, before);
  EXPECT_TRUE(this->family().liveHw.empty());
  EXPECT_EQ(this->table.GetCount(), 8);
}

// ---- Arm7 ----

class Arm7BrpTest : public BrpTableTest<CArm7BrpTable> {
 protected:
  CoArm7BrpObject* Object(IZEBBrpObject* brp) { return static_cast<CoArm7BrpObject*>(brp); }
};

TEST_F(Arm7BrpTest, SoftwareFallsBackToHardwarePerAddress) {
  this->family().refuseCheck = {0x100};
  auto brp = Make(1, {0x100, 0x200});
  const ULONG saved = this->family().Read32(0x200);
  ASSERT_TRUE(table.SetAll(0));
  CoArm7BrpObject* object = Object(brp);
  ASSERT_EQ(object->GetSettingCount(), 2u);
  EXPECT_EQ(object->GetSettingKind(0), CoArm7BrpObject::kHardware);
  EXPECT_EQ(object->GetSettingValue(0), 0x100u);
  EXPECT_EQ(object->GetSettingKind(1), CoArm7BrpObject::kSoftware);
  EXPECT_EQ(object->GetSettingValue(1), 0x200u);
  family().calls.clear();
  ASSERT_TRUE(table.RemoveAll());
  // Arm7 removes hardware breakpoints by address.
  EXPECT_EQ(family().calls, (std::vector<Call>{{"hwclear", 0x100}, {"swclear", 0x200, 1, saved}}));
  EXPECT_EQ(object->GetSettingCount(), 0u);
}

TEST_F(Arm7BrpTest, FailureTakesBackAndReports) {
  family().refuseCheck = {0x300};
  family().refuseHw = {0x300};
  const std::vector<uint8_t> before = family().memory;
  auto brp = Make(1, {0x100, 0x200, 0x300});
  EXPECT_FALSE(table.SetAll(0));
  EXPECT_EQ(family().memory, before);
  EXPECT_EQ(owner.Errors(), std::vector<std::string>{"Failed to set hardware breakpoint at 0x00000300 !"});
  EXPECT_EQ(StateOf(brp), 0u);
  // An exception breakpoint is set where it can be and counts as set.
  family().swAnswer = {{0x500, E_FAIL}};
  auto exception = Make(1 | BRP_TYPE_EXCEPTION, {0x500, 0x600});
  EXPECT_FALSE(table.SetAll(0));  // the first breakpoint still fails
  EXPECT_EQ(StateOf(exception), 1u);
  EXPECT_EQ(family().Read32(0x600), kBreakOpcode);
  for (const Call& call : family().Calls("hwset")) EXPECT_NE(call.a, 0x500u);  // no hardware fallback
}

TEST_F(Arm7BrpTest, DataAndHitAndTypes) {
  auto data = Make(22, {0x2200}, "", 4);
  data->SetDataValue(0x55);
  data->SetDataMask(0xFF);
  auto sw = Make(1, {0x700});
  // Kind 0 is refused: the old type stays.
  EXPECT_EQ(sw->SetType(0x400), S_OK);
  EXPECT_EQ(TypeOf(sw), 1u);
  family().refuseCheck = {0x700};
  ASSERT_TRUE(table.SetAll(0));
  EXPECT_EQ(family().Calls("dataset"), (std::vector<Call>{{"dataset", 0x2200, 0x2203, 0x55, 0xFF, 22}}));
  // The software breakpoint went to hardware; the context's word 39 still finds it.
  ULONG registers[kArm7ContextWords] = {};
  registers[kArm7ContextPC] = 0x700;
  context->SetRegisters(registers);
  EXPECT_EQ(table.CheckHit(), 2);
  ComPtr<IZEBBrpObject> hit;
  EXPECT_TRUE(table.GetHitBreakpoint(&hit));
  EXPECT_EQ(hit.Get(), sw.Get());
  registers[kArm7ContextPC] = 0x2200;  // data breakpoints never hit through the counter
  context->SetRegisters(registers);
  EXPECT_EQ(table.CheckHit(), 0);
  ASSERT_TRUE(table.RemoveAll());
  EXPECT_EQ(family().Calls("dataclear"), (std::vector<Call>{{"dataclear", 0x2200}}));
}

// ---- the tables that share software breakpoints by address: Cortex and eTPU ----

template <class TTable>
class SharedSwBrpTest : public BrpTableTest<TTable> {};
using SharedSwTables = ::testing::Types<CCortexBrpTable, CEtpuBrpTable>;
TYPED_TEST_SUITE(SharedSwBrpTest, SharedSwTables);

TYPED_TEST(SharedSwBrpTest, SharedSoftwareBreakpoint) {
  const ULONG original = this->family().Read32(0x100);
  auto first = this->Make(1, {0x100});
  auto second = this->Make(1, {0x100});
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(this->family().Count("swset"), 1u);
  EXPECT_EQ(this->table.GetSharedCount(), 1u);
  // Taking the first off is one use less, without a family call; the second puts the
  // instruction the first set saved back.
  {
    Win32Ext::CLocalCriticalSection lock(this->table.GetLock());
    EXPECT_TRUE(static_cast<CZEBBrpObjectBase*>(first.Get())->RemoveFromTarget());
    EXPECT_EQ(this->family().Count("swclear"), 0u);
    EXPECT_EQ(this->family().Read32(0x100), kBreakOpcode);
    EXPECT_TRUE(static_cast<CZEBBrpObjectBase*>(second.Get())->RemoveFromTarget());
  }
  EXPECT_EQ(this->family().Calls("swclear"), (std::vector<Call>{{"swclear", 0x100, 1, original}}));
  // What was taken back is not taken back again by the table's RemoveAll.
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().Count("swclear"), 1u);
  EXPECT_EQ(this->family().Read32(0x100), original);
  EXPECT_EQ(this->table.GetSharedCount(), 0u);
  // ResetStates empties the map, so the next set calls the family again.
  ASSERT_TRUE(this->table.SetAll(0));
  this->table.ResetStates();
  EXPECT_EQ(this->table.GetSharedCount(), 0u);
  this->family().memory.assign(this->family().memory.size(), 0);
  ASSERT_TRUE(this->table.SetAll(0));
  EXPECT_EQ(this->family().Count("swset"), 3u);
}

TYPED_TEST(SharedSwBrpTest, SoftwareSetAnswers) {
  this->family().swAnswer = {{0x100, 1}, {0x200, 2}};
  auto brp = this->Make(1, {0x100, 0x200, 0x300}, "main");
  ASSERT_TRUE(this->table.SetAll(0));
  // 1: hardware instead; 2: left out, no hardware tried; the breakpoint counts as set.
  EXPECT_EQ(this->family().Calls("hwset"), (std::vector<Call>{{"hwset", 0x100, 1}}));
  EXPECT_EQ(StateOf(brp), 1u);
  EXPECT_TRUE(this->owner.Logged("HW breakpoint set at 0x00000100 (main)"));
  EXPECT_TRUE(this->owner.Logged("SW breakpoint set at 0x00000300 (main)"));
  this->family().calls.clear();
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_EQ(this->family().calls, (std::vector<Call>{{"hwclear", 0x100}, {"swclear", 0x300, 1, this->family().Read32(0x300)}}));
}

TYPED_TEST(SharedSwBrpTest, SoftwareFailureIsLoggedOnly) {
  const std::vector<uint8_t> before = this->family().memory;
  this->family().swAnswer = {{0x300, E_FAIL}};
  auto brp = this->Make(1, {0x100, 0x200, 0x300});
  EXPECT_FALSE(this->table.SetAll(0));
  EXPECT_EQ(this->family().memory, before);
  EXPECT_EQ(this->table.GetSharedCount(), 0u);
  EXPECT_TRUE(this->owner.errors->pushed.empty());
  EXPECT_EQ(this->owner.Lines(0), std::vector<std::string>{"Failed to set SW breakpoint at 0x00000300"});
  // Below log level 50 nothing is written.
  this->owner.diag.SetLogLevel(49, this->owner.log, nullptr);
  this->owner.log->lines.clear();
  EXPECT_FALSE(this->table.SetAll(0));
  EXPECT_TRUE(this->owner.log->lines.empty());
}

TYPED_TEST(SharedSwBrpTest, HardwareAndDataFailures) {
  this->family().refuseHw = {0x200};
  auto hw = this->Make(2, {0x100, 0x200});
  EXPECT_FALSE(this->table.SetAll(0));
  EXPECT_TRUE(this->family().liveHw.empty());  // the first setting was taken back
  this->family().refuseHw.clear();
  this->family().refuseData = {0x2200};
  EXPECT_EQ(hw->Delete(), S_OK);
  auto data = this->Make(21, {0x2200}, "", 4);
  EXPECT_FALSE(this->table.SetAll(0));
  EXPECT_EQ(this->owner.Errors(), (std::vector<std::string>{"Failed to set hardware breakpoint at 0x00000200 !",
                                                       "Failed to set hardware breakpoint at 0x00002200 !"}));
}

TYPED_TEST(SharedSwBrpTest, DataBreakpointEnds) {
  auto single = this->Make(18, {0x1000, 0x1100});
  auto range = this->Make(22, {0x2200}, "", 4);
  auto pair = this->Make(23, {0x3000, 0x3010}, "", 4);
  ASSERT_TRUE(this->table.SetAll(0));
  const std::vector<Call> expected = {{"dataset", 0x1000, 0xFFFFFFFF, 0, 0, 18},
                                      {"dataset", 0x1100, 0xFFFFFFFF, 0, 0, 18},
                                      {"dataset", 0x2200, 0x2203, 0, 0, 22},
                                      {"dataset", 0x3000, 0x3010, 0, 0, 23}};
  EXPECT_EQ(this->family().Calls("dataset"), expected);
  EXPECT_TRUE(this->owner.Logged("Data breakpoint set at 0x00002200"));
  ASSERT_TRUE(this->table.RemoveAll());
  EXPECT_TRUE(this->family().liveData.empty());
}

TYPED_TEST(SharedSwBrpTest, HitsByHandle) {
  auto hw = this->Make(2, {0x100, 0x200});
  auto data = this->Make(17, {0x3000}, "counter");
  ASSERT_TRUE(this->table.SetAll(0));
  // Handles 0x100, 0x101 for the hardware settings, 0x102 for the data one.
  this->family().hwHits = {0x101};
  this->context->SetPC(0x300);  // the family reports a hit, but not at one of the addresses
  EXPECT_EQ(this->table.CheckHit(), 0);
  this->context->SetPC(0x200);
  EXPECT_EQ(this->table.CheckHit(), 2);
  this->family().hwHits.clear();
  this->family().dataHits = {0x102};
  EXPECT_EQ(this->table.CheckHit(), 2);
  ComPtr<IZEBBrpObject> hit;
  EXPECT_TRUE(this->table.GetHitBreakpoint(&hit));
  EXPECT_EQ(hit.Get(), data.Get());
  EXPECT_TRUE(this->owner.Logged("Halted on data breakpoint 'counter'"));
  // A kind the family does not offer is refused.
  this->family().offerData = false;
  TypeParam bare(&this->owner.diag, this->context.Get());
  bare.AttachTargIntf(this->owner.family);
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(bare.Add(&brp), S_OK);
  EXPECT_EQ(brp->SetType(17), S_OK);
  EXPECT_EQ(TypeOf(brp), 0u);
  EXPECT_EQ(brp->SetType(2), S_OK);
  EXPECT_EQ(TypeOf(brp), 2u);
}

}  // namespace
