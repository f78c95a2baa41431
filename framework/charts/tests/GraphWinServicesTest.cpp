// The graph window's handler base, its service wrappers against recording host services, and
// host variables.
#include <gtest/gtest.h>

#include "framework/base/tests/FakeComponents.h"
#include "framework/charts/GraphWinServices.h"
#include "framework/charts/HostVar.h"
#include "framework/commands/VariantArgs.h"
#include "platform/win/Window.h"
#include "tests/support/ChartHostFakes.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

// Fills handler slots and calls service wrappers, then compares the strings and counts that the
// fake services recorded, so a wrong argument, order or extra call shows up. The fixture builds
// two sites: one offers a menu, a property sheet and a help service under their ids, the other
// offers nothing and yields the failure answers. Wrappers look their service up when they are
// constructed, so the offers must be in place first. The host variable test stands apart and works
// by counting references.
KRV_DEFINE_GUID(SID_TestLocalMenu, "0F7C2E55-1B8A-4C3D-9E6F-2A4B5C6D7E01");
KRV_DEFINE_GUID(SID_TestPropSheet, "0F7C2E55-1B8A-4C3D-9E6F-2A4B5C6D7E02");
KRV_DEFINE_GUID(CGID_TestGraph, "0F7C2E55-1B8A-4C3D-9E6F-2A4B5C6D7E03");
KRV_DEFINE_GUID(kTopic, "0F7C2E55-1B8A-4C3D-9E6F-2A4B5C6D7E04");

// The local pointer gives up its reference on return, so the caller owns just the one that
// QueryInterface added through out. The function serves both as a creator in the handler's table
// and as a plain factory in the host variable test.
HRESULT CreateHostVariable(REFIID iid, void** out) {
  ComPtr<fakes::CFakeHostVariable> variable;
  if (FAILED(platform::CreateInstance(&variable))) return E_OUTOFMEMORY;
  return variable->QueryInterface(iid, out);
}

class CTestGraphHandler : public CGraphWinViewSrvHndl {
 public:
  const tagGraphWinInitializationObjEntry* GetInitObjectMap() const override {
    // The null creator ends the table. Two creators fill slots 0 and 1, which is why slot 2 stays
    // VT_EMPTY even though the argument is 3.
    static const tagGraphWinInitializationObjEntry map[] = {{CreateHostVariable}, {CreateHostVariable}, {nullptr}};
    return map;
  }
};

TEST(GraphWinViewSrvHndl, FillsTheSlotsItHasCreatorsFor) {
  CTestGraphHandler handler;
  CVariantArray three(1), slots(3);
  three[0] = 3u;
  ASSERT_EQ(handler.OnGraphViewServerHandler(three, slots), S_OK);
  EXPECT_EQ(slots[0].GetType(), VT_UNKNOWN);
  EXPECT_EQ(slots[1].GetType(), VT_UNKNOWN);
  EXPECT_EQ(slots[2].GetType(), VT_EMPTY);
  for (int i = 0; i < 2; ++i) {
    ComPtr<IHostVariable> variable;
    // The query proves that the slot holds a host variable and not just some IUnknown. The
    // reference it adds is given back when variable leaves the loop body.
    EXPECT_EQ(static_cast<IUnknown*>(slots[i])->QueryInterface(IID_PPV_ARGS(&variable)), S_OK);
    static_cast<IUnknown*>(slots[i])->Release();
  }
  // Another count goes to the default view-server command, which does not take [VT_UI4].
  CVariantArray two(1), slots2(3);
  two[0] = 2u;
  EXPECT_EQ(handler.OnGraphViewServerHandler(two, slots2), E_INVALIDARG);
  EXPECT_EQ(slots2[0].GetType(), VT_EMPTY);
  // The base has no table: nothing is filled.
  CGraphWinViewSrvHndl plain;
  // slots2 is still empty after the refused call above, so it can be reused to show that S_OK here
  // comes with no slot filled.
  EXPECT_EQ(plain.OnGraphViewServerHandler(three, slots2), S_OK);
  EXPECT_EQ(slots2[0].GetType(), VT_EMPTY);
}

class GraphWinServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&site_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&menu_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&sheet_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&help_), S_OK);
    // No service is offered on this site, so a lookup through it finds nothing.
    ASSERT_EQ(platform::CreateInstance(&bare_), S_OK);
    site_->Offer(SID_TestLocalMenu, menu_->GetUnknown());
    site_->Offer(SID_TestPropSheet, sheet_->GetUnknown());
    site_->Offer(SID_GraphWinHelpService, help_->GetUnknown());
  }
  ComPtr<fakes::CFakeServiceProvider> site_, bare_;
  ComPtr<fakes::CFakeLocalMenu> menu_;
  ComPtr<fakes::CFakePropSheet> sheet_;
  ComPtr<fakes::CFakeGraphHelp> help_;
};

TEST_F(GraphWinServices, LocalMenuItemsAndShowing) {
  ComPtr<fakes::CFakeGraphHelp> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  GUID group = CGID_TestGraph;
  CLocalMenuWrapper menu(menu_->GetUnknown(), &group, target->GetUnknown());
  ASSERT_TRUE(menu.IsValid());
  EXPECT_TRUE(menu.AddMenuItem("Zoom in", 101, 0));
  EXPECT_TRUE(menu.AddSeparator());
  EXPECT_TRUE(menu.AddPopupMenu("Scale"));
  EXPECT_TRUE(menu.AddMenuItem("Linear", 102, 8));
  EXPECT_TRUE(menu.ReturnToLowerMenu());
  EXPECT_FALSE(menu.ShowMenu(nullptr));  // no window: nothing shown
  // The menu opens at the cursor. The negative y shows that the sign survives on the way to the
  // service, as "show 120,-4" below confirms.
  SetCursorPos(120, -4);
  EXPECT_TRUE(menu.ShowMenu(reinterpret_cast<HWND>(0x10)));
  EXPECT_EQ(menu_->shown, reinterpret_cast<HWND>(0x10));
  const std::string g = platform::GuidToString(group);
  // Each entry reads text|id|group|target|flags. Separator, popup and return carry neither group
  // nor target and differ in the last field: 2048, 16 and 64. The single "show" entry also proves
  // that the call without a window never reached the menu.
  EXPECT_EQ(menu_->items, (std::vector<std::string>{"Zoom in|101|" + g + "|target|0", "<null>|0|-|-|2048",
                                                     "Scale|0|-|-|16", "Linear|102|" + g + "|target|8",
                                                     "<null>|0|-|-|64", "show 120,-4"}));

  // Through the site's service: no group and no target; a copy shares the menu.
  CLocalMenuWrapper byService(site_->GetUnknown(), SID_TestLocalMenu);
  CLocalMenuWrapper copy(byService);
  EXPECT_TRUE(copy.AddMenuItem("Fit", 7, 0));
  EXPECT_EQ(menu_->items.back(), "Fit|7|-|-|0");
  // The fake now answers with E_FAIL, which the wrapper has to turn into FALSE.
  menu_->answer = E_FAIL;
  EXPECT_FALSE(copy.AddSeparator());

  // A site without the service: every call answers FALSE and reaches nobody.
  CLocalMenuWrapper none(bare_->GetUnknown(), SID_TestLocalMenu);
  EXPECT_FALSE(none.IsValid());
  EXPECT_FALSE(none.AddMenuItem("x", 1, 0));
  EXPECT_FALSE(none.ShowMenu(reinterpret_cast<HWND>(0x10)));
  EXPECT_FALSE(CLocalMenuWrapper(nullptr, SID_TestLocalMenu).IsValid());
}

TEST_F(GraphWinServices, PropertySheetAndHelp) {
  CGraphPropSheetServiceWrapper sheet(site_->GetUnknown(), SID_TestPropSheet);
  sheet.SetSelectedNode("Axes");
  sheet_->result = 2;
  // The sheet's own result comes back unchanged; -1 is kept for a missing service, as checked
  // below.
  EXPECT_EQ(sheet.DoModal(), 2);
  EXPECT_EQ(sheet_->calls, (std::vector<std::string>{"SelectNode Axes", "DoModal"}));

  CGraphPropSheetServiceWrapper missing(bare_->GetUnknown(), SID_TestPropSheet);
  missing.SetSelectedNode("Axes");
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(CGraphPropSheetServiceWrapper(nullptr, SID_TestPropSheet).DoModal(), -1);
  // Still the two calls of the first wrapper: the ones without a service did not reach the sheet.
  EXPECT_EQ(sheet_->calls.size(), 2u);

  help_->known = {kTopic};
  GraphWinHelpServiceWrapper help(site_->GetUnknown());
  EXPECT_TRUE(help.ShowHTMLHelp(kTopic, reinterpret_cast<HWND>(0x20)));
  EXPECT_FALSE(help.ShowHTMLHelp(CGID_TestGraph, nullptr));
  EXPECT_EQ(help_->parents.front(), reinterpret_cast<HWND>(0x20));
  GraphWinHelpServiceWrapper copy(help);
  // A failed lookup also drops the service the copy held before, so the next call fails even for
  // the known topic.
  EXPECT_EQ(copy.CreateGraphwinHTMLHelpObj(bare_->GetUnknown()), E_NOINTERFACE);
  EXPECT_FALSE(copy.ShowHTMLHelp(kTopic, nullptr));
  EXPECT_EQ(copy.CreateGraphwinHTMLHelpObj(nullptr), E_NOINTERFACE);
  // The two entries are the known topic and the refused CGID_TestGraph. The fake records a request
  // before its outcome matters, while the emptied copy adds nothing.
  EXPECT_EQ(help_->shown.size(), 2u);
  EXPECT_TRUE(help.ShowHTMLHelp(kTopic, nullptr));  // the original kept its service
}

TEST(HostVar, HoldsTheContainersVariableWithItsOwnReferences) {
  ComPtr<fakes::CFakeHostVarContainer> container;
  ASSERT_EQ(platform::CreateInstance(&container), S_OK);
  ComPtr<IUnknown> variable;
  ASSERT_EQ(CreateHostVariable(IID_IUnknown, reinterpret_cast<void**>(&variable)), S_OK);
  container->variables = {variable, nullptr};
  // Measuring the count first keeps the later checks to differences of one reference per holder.
  const ULONG base = fakes::RefCount(variable.Get());  // the container's and ours

  {
    CHostVar empty(container.Get(), 1);  // an empty slot
    EXPECT_TRUE(empty.IsEmpty());
    CHostVar none(nullptr, 0);
    EXPECT_TRUE(none.IsEmpty());
    CHostVar held(container.Get(), 0);
    ASSERT_FALSE(held.IsEmpty());
    EXPECT_EQ(fakes::RefCount(variable.Get()), base + 1);  // the intermediate object was released
    CHostVar copy(held);
    EXPECT_EQ(fakes::RefCount(variable.Get()), base + 2);
    copy = held;  // the same reference: nothing changes
    EXPECT_EQ(fakes::RefCount(variable.Get()), base + 2);
    // An empty holder takes its own reference on assignment, so held, copy and empty make base +
    // 3.
    empty = held;
    EXPECT_EQ(fakes::RefCount(variable.Get()), base + 3);
  }
  // The three holders released exactly the three references they took.
  EXPECT_EQ(fakes::RefCount(variable.Get()), base);
  // Only construction from a container asks it for a variable. Copying and assigning do not, so
  // the list has slot 1, then slot 0.
  EXPECT_EQ(container->asked, (std::vector<LONG>{1, 0}));
}

}  // namespace
