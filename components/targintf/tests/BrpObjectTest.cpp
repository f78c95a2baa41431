// The client members of a breakpoint object (on an Arm7 table, which takes every kind but 0).
#include <gtest/gtest.h>

#include "components/targintf/brp/Arm7BrpTable.h"
#include "components/targintf/tests/FakeBrpFamily.h"

using brptest::BrpOwner;
using platform::ComPtr;

namespace {

// Checks one breakpoint object through its client interface, with no target hardware: a fixture
// adds a fresh breakpoint to an Arm7 table that is attached to a fake family, and each test drives
// that breakpoint. Most calls only change stored settings, so results are read back through the
// getters; one test also sets the table on the fake target to show what a client call leaves
// alone. The condition and action doubles count their calls, and the condition returns a preset
// answer, which lets a test tell who decided the result of Evaluate.
class CCondition : public platform::ObjectRoot, public IZEBBrpCondition {
 public:
  BEGIN_COM_MAP(CCondition)
    COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
  HRESULT answer = 0;
  int calls = 0;
  HRESULT Evaluate() override {
    ++calls;
    return answer;
  }
};

// Counts its runs, so a test can see that Evaluate runs the action when it stops and not while the
// pass count is still open.
class CAction : public platform::ObjectRoot, public IZEBBrpAction {
 public:
  BEGIN_COM_MAP(CAction)
    COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
  int calls = 0;
  HRESULT Execute() override {
    ++calls;
    return S_OK;
  }
};

// Gives each test its own table holding one breakpoint that has no type, address or description
// yet.
class BrpObjectTest : public ::testing::Test {
 protected:
  BrpObjectTest() {
    table.AttachTargIntf(owner.family);
    EXPECT_EQ(table.Add(&brp), S_OK);
  }
  // Reads the list back the way a client does, count first and then each index, so the order and
  // any duplicates stay visible.
  std::vector<ULONG> Addresses() {
    ULONG count = 0;
    EXPECT_EQ(brp->GetAddressCount(&count), S_OK);
    std::vector<ULONG> out(count);
    for (ULONG i = 0; i < count; ++i) EXPECT_EQ(brp->GetAddress(i, &out[i]), S_OK);
    return out;
  }

  // Must stay declared before the table, whose initializer takes the diag address and the context
  // from it; members are also destroyed in reverse, so the owner outlives the table.
  BrpOwner owner;
  CArm7BrpTable table{&owner.diag, owner.context.Get()};
  ComPtr<IZEBBrpObject> brp;
};

TEST_F(BrpObjectTest, NewBreakpointAndInterfaces) {
  // Starts at 1 so that the 0 read back proves GetType wrote it.
  ULONG value = 1;
  EXPECT_EQ(brp->GetType(&value), S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(brp->GetState(&value), S_OK);
  EXPECT_EQ(value, 0u);
  platform::Bstr text;
  EXPECT_EQ(brp->GetDescription(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "");
  ComPtr<IZEBOstrelxBrpObject> ostrelx;
  ostrelx = brp.As<IZEBOstrelxBrpObject>();
  ASSERT_TRUE(ostrelx);
  EXPECT_EQ(static_cast<IZEBBrpObject*>(ostrelx.Get()), brp.Get());
  // Null pointers are refused before anything else.
  EXPECT_EQ(brp->GetType(nullptr), E_POINTER);
  EXPECT_EQ(brp->GetDescription(nullptr), E_POINTER);
  EXPECT_EQ(brp->SetDescription(nullptr), E_INVALIDARG);
  // Only the second pointer is null here; the hit count is the one that must be supplied.
  EXPECT_EQ(brp->GetPassCount(&value, nullptr), E_POINTER);
  EXPECT_EQ(brp->GetCondition(nullptr), E_POINTER);
  EXPECT_EQ(brp->GetAction(nullptr), E_POINTER);
  EXPECT_EQ(brp->SetDescription(platform::Bstr("Main loop")), S_OK);
  EXPECT_EQ(brp->GetDescription(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Main loop");
  // Range, data value and mask keep what they are given.
  EXPECT_EQ(brp->SetRange(16), S_OK);
  EXPECT_EQ(brp->SetDataValue(0xA5), S_OK);
  EXPECT_EQ(brp->SetDataMask(0xF0), S_OK);
  ULONG range, data, mask;
  EXPECT_EQ(brp->GetRange(&range), S_OK);
  EXPECT_EQ(brp->GetDataValue(&data), S_OK);
  EXPECT_EQ(brp->GetDataMask(&mask), S_OK);
  EXPECT_EQ(range + data + mask, 16u + 0xA5 + 0xF0);
}

TEST_F(BrpObjectTest, Addresses) {
  EXPECT_EQ(brp->SetType(1), S_OK);
  for (ULONG a = 0; a < 9; ++a) EXPECT_EQ(brp->AddAddress(0x100 + 4 * a), S_OK);  // grows past its steps
  // A code breakpoint answers S_FALSE for a duplicate and does not store it: 0x104 is already the
  // second of the nine, and the count stays 9.
  EXPECT_EQ(brp->AddAddress(0x104), S_FALSE);
  EXPECT_EQ(Addresses().size(), 9u);
  EXPECT_EQ(brp->HasAddress(0x104), S_OK);
  EXPECT_EQ(brp->HasAddress(0x105), S_FALSE);
  ULONG address;
  // Nine addresses have indexes 0 to 8, so 9 is the first one out of range.
  EXPECT_EQ(brp->GetAddress(9, &address), E_INVALIDARG);
  EXPECT_EQ(brp->RemoveAllAddresses(), S_OK);
  EXPECT_TRUE(Addresses().empty());
  // A data breakpoint takes an address twice and never has a code address.
  EXPECT_EQ(brp->SetType(17), S_OK);
  EXPECT_EQ(brp->AddAddress(0x2000), S_OK);
  EXPECT_EQ(brp->AddAddress(0x2000), S_OK);
  EXPECT_EQ(Addresses(), (std::vector<ULONG>{0x2000, 0x2000}));
  EXPECT_EQ(brp->HasAddress(0x2000), S_FALSE);
}

TEST_F(BrpObjectTest, SecondaryAddresses) {
  ComPtr<IZEBOstrelxBrpObject> ostrelx;
  ostrelx = brp.As<IZEBOstrelxBrpObject>();
  ASSERT_TRUE(ostrelx);
  EXPECT_EQ(brp->SetType(1), S_OK);
  // Without the BRP_TYPE_OSTRELX flag, secondary addresses are not implemented. With the flag on a
  // data kind such as 17, the answer becomes E_INVALIDARG instead.
  EXPECT_EQ(ostrelx->SetSecondaryAddress(0x100, 0x200), E_NOTIMPL);
  EXPECT_EQ(ostrelx->EnableAllSecondaryAddresses(1), E_NOTIMPL);
  EXPECT_EQ(brp->SetType(17 | BRP_TYPE_OSTRELX), S_OK);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), E_INVALIDARG);
  // The flag has to be in place before the first AddAddress, so that each address gets its
  // secondary entry along with it.
  EXPECT_EQ(brp->SetType(1 | BRP_TYPE_OSTRELX), S_OK);
  EXPECT_EQ(brp->AddAddress(0x100), S_OK);
  EXPECT_EQ(brp->AddAddress(0x300), S_OK);
  EXPECT_EQ(ostrelx->SetSecondaryAddress(0x100, 0x200), S_OK);
  // 0x999 is no primary address of this breakpoint, so there is no entry to attach to; that is
  // S_FALSE, not an error.
  EXPECT_EQ(ostrelx->SetSecondaryAddress(0x999, 0x200), S_FALSE);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), S_FALSE);  // not enabled yet
  EXPECT_EQ(ostrelx->EnableSecondaryAddress(0x200, 1), S_OK);
  EXPECT_EQ(ostrelx->EnableSecondaryAddress(0x444, 1), S_FALSE);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), S_OK);
  // Disabling the whole breakpoint makes an enabled secondary address inactive. It is enabled
  // again below so that the next S_FALSE can only come from EnableAllSecondaryAddresses(0).
  EXPECT_EQ(brp->Enable(FALSE), S_OK);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), S_FALSE);
  EXPECT_EQ(brp->Enable(TRUE), S_OK);
  EXPECT_EQ(ostrelx->EnableAllSecondaryAddresses(0), S_OK);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), S_FALSE);
  // An address that was another entry's secondary address takes that role away.
  EXPECT_EQ(brp->AddAddress(0x200), S_OK);
  // With everything enabled, 0x200 would be active if it were still the secondary address of
  // 0x100.
  EXPECT_EQ(ostrelx->EnableAllSecondaryAddresses(1), S_OK);
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0x200), S_FALSE);
  // Entries without a secondary address, such as 0x300, must not match this value even after all
  // were enabled.
  EXPECT_EQ(ostrelx->IsSecondaryAddressActive(0xFFFFFFFF), S_FALSE);
  // Arrays out of step (the flag came after the addresses) are refused.
  EXPECT_EQ(brp->SetType(1), S_OK);
  EXPECT_EQ(brp->AddAddress(0x500), S_OK);
  EXPECT_EQ(brp->SetType(1 | BRP_TYPE_OSTRELX), S_OK);
  EXPECT_EQ(ostrelx->SetSecondaryAddress(0x500, 0x600), E_INVALIDARG);
}

TEST_F(BrpObjectTest, EvaluateConditionPassCountAndAction) {
  ComPtr<CCondition> condition = hostfakes::Make<CCondition>();
  ComPtr<CAction> action = hostfakes::Make<CAction>();
  // Pass count 0 stops at once and runs the action.
  EXPECT_EQ(brp->SetAction(action), S_OK);
  EXPECT_EQ(brp->SetAction(action), S_OK);
  // One reference is the test's and one the breakpoint's: setting the same action twice must not
  // leave an extra one.
  EXPECT_EQ(hostfakes::RefCount(action.Get()), 2u);
  EXPECT_EQ(brp->Evaluate(), S_OK);
  EXPECT_EQ(action->calls, 1);
  // Pass count 3: go on until three hits were counted.
  EXPECT_EQ(brp->SetPassCount(3, 0), S_OK);
  for (ULONG hits = 0; hits < 3; ++hits) {
    // Writes the hit count directly, since no CheckHit runs here to raise it. Hits 0, 1 and 2 of 3
    // give S_FALSE and leave the action alone; 3 of 3 gives S_OK.
    EXPECT_EQ(brp->SetPassCount(3, hits), S_OK);
    EXPECT_EQ(brp->Evaluate(), S_FALSE) << hits;
  }
  EXPECT_EQ(brp->SetPassCount(3, 3), S_OK);
  EXPECT_EQ(brp->Evaluate(), S_OK);
  EXPECT_EQ(action->calls, 2);
  // A condition's non-zero answer is the result; 0 lets the pass count decide.
  EXPECT_EQ(brp->SetCondition(condition), S_OK);
  condition->answer = 0x80040001;
  EXPECT_EQ(brp->Evaluate(), 0x80040001);
  condition->answer = 0;
  // The count still stands at 3 of 3, so the pass count answers S_OK once the condition returns 0.
  EXPECT_EQ(brp->Evaluate(), S_OK);
  EXPECT_EQ(condition->calls, 2);
  ComPtr<IZEBBrpCondition> got;
  EXPECT_EQ(brp->GetCondition(&got), S_OK);
  EXPECT_EQ(got.Get(), static_cast<IZEBBrpCondition*>(condition.Get()));
  EXPECT_EQ(brp->SetCondition(nullptr), S_OK);
  EXPECT_EQ(brp->GetCondition(&got), S_FALSE);
  EXPECT_EQ(got.Get(), nullptr);
  ComPtr<IZEBBrpAction> gotAction;
  EXPECT_EQ(brp->GetAction(&gotAction), S_OK);
  EXPECT_EQ(gotAction.Get(), static_cast<IZEBBrpAction*>(action.Get()));
  // The breakpoint lets go of its action and condition when it goes.
  EXPECT_EQ(brp->SetCondition(condition), S_OK);
  // The getters handed out references of their own; these go first, so the counts below show only
  // what the breakpoint held.
  gotAction = nullptr;
  got = nullptr;
  // The breakpoint was never set, so Delete takes it out of the table at once and clearing brp
  // drops the last reference.
  brp->Delete();
  brp = nullptr;
  EXPECT_EQ(hostfakes::RefCount(action.Get()), 1u);
  EXPECT_EQ(hostfakes::RefCount(condition.Get()), 1u);
}

TEST_F(BrpObjectTest, EnableTouchesOnlyTheDisabledBit) {
  EXPECT_EQ(brp->SetType(2 | BRP_TYPE_USER | BRP_TYPE_EXCEPTION), S_OK);
  EXPECT_EQ(brp->AddAddress(0x10), S_OK);
  // The argument 1 lets user breakpoints be set too; this one must be on the target before it is
  // disabled.
  ASSERT_TRUE(table.SetAll(1));
  EXPECT_EQ(brp->Enable(FALSE), S_OK);
  ULONG type = 0, state = 0;
  EXPECT_EQ(brp->GetType(&type), S_OK);
  EXPECT_EQ(type, 2 | BRP_TYPE_USER | BRP_TYPE_EXCEPTION | BRP_TYPE_DISABLED);
  EXPECT_EQ(brp->GetState(&state), S_OK);
  EXPECT_EQ(state, 1u);
  // Enable(FALSE) only marks the type: the state stays 1 and the hardware breakpoint stays live
  // until the table is updated.
  EXPECT_EQ(owner.family->liveHw.size(), 1u);
  EXPECT_EQ(brp->Enable(TRUE), S_OK);
  EXPECT_EQ(brp->GetType(&type), S_OK);
  EXPECT_EQ(type, 2 | BRP_TYPE_USER | BRP_TYPE_EXCEPTION);
}

}  // namespace
