// The 16-bit members of the breakpoint family over the recording fake family: the conversion of a
// refused software breakpoint to hardware, secondary addresses, range-only data breakpoints, the
// commit around SetAll and RemoveAll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/targintf/brp/OstrelxBrpTable.h"
#include "components/targintf/tests/FakeBrpFamily.h"

using brptest::BrpOwner;
using brptest::CFakeFamily;
using platform::ComPtr;

namespace {

// A breakpoint table with its context and the recording family. Members are destroyed in reverse
// order, so the table goes first and the owner, whose diagnostic helper and family it was given,
// goes last.
struct OstrelxBench {
  OstrelxBench() {
    EXPECT_EQ(CreateOstrelxContext(&context), S_OK);
    table = std::make_unique<COstrelxBrpTable>(&owner.diag, context.Get());
    table->AttachTargIntf(owner.family);
  }
  // The breakpoint is created by the table and belongs to it from the start, so a later SetAll
  // includes it; the returned pointer serves for further settings and queries.
  ComPtr<IZEBBrpObject> Make(ULONG type, std::initializer_list<ULONG> addresses, const char* description = "") {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(table->Add(&brp), S_OK);
    EXPECT_EQ(brp->SetType(type), S_OK);
    for (ULONG a : addresses) EXPECT_EQ(brp->AddAddress(a), S_OK);
    EXPECT_EQ(brp->SetDescription(platform::Bstr(description)), S_OK);
    return brp;
  }
  // An unchecked downcast, valid as long as the table creates its breakpoints as
  // CoOstrelxBrpObject.
  CoOstrelxBrpObject* Object(const ComPtr<IZEBBrpObject>& brp) { return static_cast<CoOstrelxBrpObject*>(brp.Get()); }
  // Takes the getter as a member pointer so that the state and the type are read through the same
  // checked call.
  ULONG Word(const ComPtr<IZEBBrpObject>& brp, HRESULT (IZEBBrpObject::*get)(ULONG*)) {
    ULONG value = 0;
    EXPECT_EQ(((*brp).*get)(&value), S_OK);
    return value;
  }
  BrpOwner owner;
  ComPtr<CoOstrelxCtxObject> context;
  std::unique_ptr<COstrelxBrpTable> table;
};

TEST(OstrelxBrpTest, ARefusedSoftwareBreakpointGoesOnAsAHardwareOneOrFails) {
  struct Case {
    const char* name;
    ULONG refused;  // address the family refuses (answer S_FALSE), or where it fails (E_FAIL)
    HRESULT answer;
    ULONG flags;  // NoConv or not
    const char* description;
    bool set;           // SetAll succeeds
    const char* error;  // the error recorded, or null
  } cases[] = {
      {"first refused", 0x100, S_FALSE, 0, "", true, nullptr},
      {"second refused", 0x200, S_FALSE, 0, "", true, nullptr},
      {"NoConv with a description", 0x200, S_FALSE, BRP_TYPE_NOCONV, "Main", false,
       "Failed to set software breakpoint at 0x00000200 (Main) !"},
      {"NoConv without a description", 0x100, S_FALSE, BRP_TYPE_NOCONV, "", false,
       "Failed to set software breakpoint at 0x00000100 !"},
      {"family fails", 0x200, E_FAIL, 0, "Main", false, "Failed to set software breakpoint at 0x00000200 !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OstrelxBench bench;
    const std::vector<uint8_t> before = bench.owner.family->memory;
    // S_FALSE for an address is a refusal, which leads to the conversion; E_FAIL is an error,
    // which ends the attempt without trying hardware.
    bench.owner.family->swAnswer[c.refused] = c.answer;
    auto brp = bench.Make(BRP_KIND_SWCODE | c.flags, {0x100, 0x200}, c.description);
    EXPECT_EQ(bench.table->SetAll(0), c.set ? TRUE : FALSE);
    // No break instruction stays in target memory, whatever happened.
    EXPECT_EQ(bench.owner.family->memory, before);
    const ULONG state = bench.Word(brp, &IZEBBrpObject::GetState);
    if (c.set) {
      // The conversion changes the type of the breakpoint itself, and CHANGEDTOHW in its state is
      // the trace that it began as software.
      EXPECT_EQ(bench.Word(brp, &IZEBBrpObject::GetType), BRP_KIND_HWCODE | c.flags);
      EXPECT_EQ(state, BRP_STATE_SET | BRP_STATE_CHANGEDTOHW);
      const auto hw = bench.owner.family->Calls("hwset");
      // One refused address moves the whole breakpoint: both addresses are set in hardware, even
      // the one the family would have taken in software.
      ASSERT_EQ(hw.size(), 2u);
      EXPECT_EQ(hw[0].a, 0x100u);
      EXPECT_EQ(hw[1].a, 0x200u);
    } else {
      EXPECT_FALSE(IsBrpStateSet(state));
      EXPECT_EQ(bench.owner.family->Count("hwset"), 0u);
      ASSERT_FALSE(bench.owner.Errors().empty());
      // The description appears in the text for a refusal under NoConv. The text for a failing
      // family leaves it out, although that row has one.
      EXPECT_EQ(bench.owner.Errors().back(), c.error);
    }
    EXPECT_TRUE(bench.table->RemoveAll());
    // Hardware settings are only forgotten.
    EXPECT_EQ(bench.owner.family->Count("hwclear"), 0u);
  }
}

TEST(OstrelxBrpTest, SecondaryAddressesAreSetBesideTheirAddressUnlessAtThePcOrDisabled) {
  OstrelxBench bench;
  bench.context->SetPC(0x0400);
  auto brp = bench.Make(BRP_KIND_SWCODE | BRP_TYPE_OSTRELX, {0x100, 0x200, 0x300}, "Loop");
  ComPtr<IZEBOstrelxBrpObject> ostrelx = brp.As<IZEBOstrelxBrpObject>();
  ASSERT_TRUE(ostrelx);
  ASSERT_EQ(ostrelx->SetSecondaryAddress(0x100, 0x110), S_OK);
  ASSERT_EQ(ostrelx->SetSecondaryAddress(0x200, 0x400), S_OK);  // the program counter
  ASSERT_EQ(ostrelx->SetSecondaryAddress(0x300, 0x310), S_OK);
  ASSERT_EQ(ostrelx->EnableAllSecondaryAddresses(1), S_OK);
  // Has to follow the call that enables all of them, which would otherwise switch this one on
  // again. The entry is named by its secondary address 0x310, not by the 0x300 it belongs to.
  ASSERT_EQ(ostrelx->EnableSecondaryAddress(0x310, 0), S_OK);
  const std::vector<uint8_t> before = bench.owner.family->memory;
  ASSERT_TRUE(bench.table->SetAll(0));
  std::vector<ULONG> set;
  for (const auto& call : bench.owner.family->Calls("swset")) set.push_back(call.a);
  // Of three secondary addresses one remains: 0x400 equals the program counter and 0x310 is
  // disabled. The order shows 0x110 being set directly after its own address 0x100.
  EXPECT_EQ(set, (std::vector<ULONG>{0x100, 0x110, 0x200, 0x300}));
  EXPECT_TRUE(bench.owner.Logged("SW breakpoint set at 0x00000100 (Loop)"));
  EXPECT_TRUE(bench.owner.Logged("SW breakpoint set at 0x00000110"));
  // A hit at an address; none at the secondary one.
  bench.context->SetPC(0x200);
  EXPECT_EQ(bench.table->CheckHit(), 2);
  bench.context->SetPC(0x110);
  EXPECT_EQ(bench.table->CheckHit(), 0);
  ASSERT_TRUE(bench.table->RemoveAll());
  // Four clears answer the four sets, so the secondary address is removed along with the others
  // and the memory is as before.
  EXPECT_EQ(bench.owner.family->Count("swclear"), 4u);
  EXPECT_EQ(bench.owner.family->memory, before);
}

// The rows give the same stretch in two ways: as first and last address, or as one address with a
// length, where 0x2400 + 16 - 1 = 0x240F. Without the range kind nothing is requested from the
// family.
TEST(OstrelxBrpTest, DataBreakpointsAreSetOnlyAsRanges) {
  struct Case {
    ULONG type;
    std::vector<ULONG> addresses;
    ULONG range;
    bool asked;  // the family is asked for 0x2400-0x240F
  } cases[] = {
      {BRP_KIND_DATA + BRP_KIND_READ, {0x2400}, 16, false},
      {BRP_KIND_DATA + BRP_KIND_WRITE + BRP_KIND_RANGE, {0x2400, 0x240F}, 0, true},
      {BRP_KIND_DATA + BRP_KIND_WRITE + BRP_KIND_RANGE, {0x2400}, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OstrelxBench bench;
    ComPtr<IZEBBrpObject> brp;
    ASSERT_EQ(bench.table->Add(&brp), S_OK);
    ASSERT_EQ(brp->SetType(c.type), S_OK);
    for (ULONG a : c.addresses) ASSERT_EQ(brp->AddAddress(a), S_OK);
    ASSERT_EQ(brp->SetRange(c.range), S_OK);
    // Succeeds for the row without a range as well, so TRUE from SetAll does not prove that a data
    // breakpoint is active.
    ASSERT_TRUE(bench.table->SetAll(0));
    const auto calls = bench.owner.family->Calls("dataset");
    ASSERT_EQ(calls.size(), c.asked ? 1u : 0u);
    // Every data handle is reported hit: only a breakpoint that was set asks.
    for (ULONG handle = 0x100; handle < 0x110; ++handle) bench.owner.family->dataHits.insert(handle);
    EXPECT_EQ(bench.table->CheckHit(), c.asked ? 2 : 0);
    if (!c.asked) continue;
    EXPECT_EQ(calls[0].a, 0x2400u);
    EXPECT_EQ(calls[0].b, 0x240Fu);
    EXPECT_EQ(bench.Object(brp)->GetDataHandle(), 0x100);
    EXPECT_TRUE(bench.owner.Logged("Data breakpoint set at 0x00002400"));
    ASSERT_TRUE(bench.table->RemoveAll());
    // Removal resets the handle to -1 and makes no clear call to the family.
    EXPECT_EQ(bench.Object(brp)->GetDataHandle(), -1);
    EXPECT_EQ(bench.owner.family->Count("dataclear"), 0u);
  }
}

TEST(OstrelxBrpTest, TheFamilysCommitGatesSetAllAndAnswersRemoveAll) {
  OstrelxBench bench;
  auto brp = bench.Make(BRP_KIND_HWCODE, {0x100});
  bench.owner.family->commitAnswer = S_FALSE;
  // The commit comes before the breakpoints are set: when it is refused, no hardware request
  // follows. The same breakpoint can be set by a later SetAll without being added again.
  EXPECT_FALSE(bench.table->SetAll(0));
  EXPECT_EQ(bench.owner.family->Count("hwset"), 0u);
  bench.owner.family->commitAnswer = S_OK;
  ASSERT_TRUE(bench.table->SetAll(0));
  // A hardware hit counts only at one of the addresses.
  bench.owner.family->hwHits.insert(0);
  bench.context->SetPC(0x102);
  EXPECT_EQ(bench.table->CheckHit(), 0);
  bench.context->SetPC(0x100);
  EXPECT_EQ(bench.table->CheckHit(), 2);
  bench.owner.family->commitAnswer = S_FALSE;
  // FALSE passes on the refused commit, yet the breakpoint no longer counts as set. A caller must
  // not read the result as "still in place".
  EXPECT_FALSE(bench.table->RemoveAll());
  EXPECT_FALSE(IsBrpStateSet(bench.Word(brp, &IZEBBrpObject::GetState)));
}

}  // namespace
