// The command target class over the menu-items container, the container's handling of command
// handlers and GUI control handlers, and the control handlers against the recording GUI frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "framework/commands/BasicOleTarCmdClass.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"
#include "framework/commands/tests/CmdHandlerTestModule.h"
#include "platform/com/Com.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/HostGuiFakes.h"

using platform::ComPtr;

namespace {

// The count is read by taking a reference and giving it back: with two holders AddRef makes 3 and
// Release returns 2, the number before the call.
ULONG Refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A command handler face that answers what the test sets and records what it is asked.
class CFakeMenuItem : public platform::ObjectRoot, public IZEBMenuItem, public IOleCommandTarget {
 public:
  // Tests hand the fake over as IZEBMenuItem, while commands arrive through IOleCommandTarget, so
  // both faces have to be reachable from the one object.
  BEGIN_COM_MAP(CFakeMenuItem)
    COM_INTERFACE_ENTRY(IZEBMenuItem)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  ULONG first = 0;
  // The ids this handler claims. GroupContainsCmd and Exec both read the set, so what it claims
  // and what it carries out agree; first is kept separately and is not checked against it.
  std::set<ULONG> commands;
  HRESULT addResult = S_OK;
  // Names in call order. GroupContainsCmd and GetFirstCommand leave no entry, so the container's
  // lookups do not disturb tests that compare the whole list.
  std::vector<std::string> calls;
  // Held without a reference: tests only compare the address, and nothing is called through it.
  IUnknown* ownServer = nullptr;

  HRESULT SetOwnSrvUnk(IUnknown* s) override { return ownServer = s, Record("SetOwnSrvUnk"); }
  HRESULT SetDelegateSrvUnk(IUnknown*) override { return Record("SetDelegateSrvUnk"); }
  HRESULT SetOwnViewSrvUnk(IUnknown*) override { return Record("SetOwnViewSrvUnk"); }
  // The comma drops the S_OK of Record and returns addResult, so an insertion set to fail still
  // shows up in calls.
  HRESULT AddGUIItems(IUnknown*, IUnknown*) override { return Record("AddGUIItems"), addResult; }
  HRESULT RemoveGUIItems() override { return Record("RemoveGUIItems"); }
  HRESULT StoreSettings() override { return Record("StoreSettings"); }
  HRESULT PostAddGUIItems(tagGUIInitOrderEntry) override { return Record("PostAddGUIItems"); }
  HRESULT PreRemoveGUIItems(tagGUIInitOrderEntry) override { return Record("PreRemoveGUIItems"); }
  HRESULT GroupContainsCmd(const GUID* group, ULONG id) override {
    // The whole && chain is the condition of ?:, and the null check comes first, so a null group
    // gets E_INVALIDARG without being dereferenced.
    return group && *group == CMDGROUP_CmdTest && commands.count(id) ? S_OK : E_INVALIDARG;
  }
  HRESULT GetFirstCommand(GUID* group, ULONG* id) override {
    *group = CMDGROUP_CmdTest;
    *id = first;
    return S_OK;
  }
  HRESULT CreateViewServerObjects(CFindStringArray*) override { return Record("CreateViewServerObjects"); }
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return Record("QueryStatus"); }
  // Carries out its own commands only.
  HRESULT Exec(const GUID*, DWORD id, DWORD, VARIANT*, VARIANT*) override {
    // Recorded before the id is looked at, so an offer the handler refuses counts too; the tests
    // use this to see which handlers were asked.
    Record("Exec");
    return commands.count(id) ? S_OK : E_FAIL;
  }

 private:
  // The constant S_OK lets the overrides log and return in a single expression.
  HRESULT Record(const char* what) {
    calls.push_back(what);
    return S_OK;
  }
};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The two arguments are
// independent: FakeItem(20, {20, 10}) reports 20 as its first command but takes 10 as well.
ComPtr<CFakeMenuItem> FakeItem(ULONG first, std::set<ULONG> commands) {
  ComPtr<CFakeMenuItem> item;
  EXPECT_EQ(platform::CreateInstance(&item), S_OK);
  item->first = first;
  item->commands = std::move(commands);
  return item;
}

// The component's GUI item list over a container made in this program.
class CTestGuiItems : public COleTarCmdRegistryUpdateClass {
 public:
  // The local pointer gives up its reference when the constructor ends; the container lives on
  // through the reference held by the base class. With false, m_container stays empty, which is
  // the state the first test examines.
  explicit CTestGuiItems(bool withContainer) : COleTarCmdRegistryUpdateClass(CMDGROUP_CmdTest) {
    if (!withContainer) return;
    ComPtr<CZebBasicOleTarCmdObjContainerImpl<>> container;
    EXPECT_EQ(platform::CreateInstance(&container), S_OK);
    EXPECT_TRUE(SetContainer(static_cast<IZEBMenuItemsContainer*>(container.Get())));
  }
  // A borrowed pointer that adds no reference, so Refs on it counts just the real holders.
  IZEBMenuItemsContainer* Container() const { return m_container.Get(); }
};

TEST(CommandTargetClass, WithoutContainerNothingHappens) {
  CTestGuiItems items(false);
  OLECMD cmd{1, 0};
  EXPECT_EQ(items.QueryStatus(&CMDGROUP_CmdTest, 1, &cmd, nullptr), E_NOINTERFACE);
  EXPECT_EQ(items.Exec(&CMDGROUP_CmdTest, 1, 0, nullptr, nullptr), E_NOINTERFACE);
  EXPECT_FALSE(items.InitGuiFrame(nullptr, nullptr));
  EXPECT_FALSE(items.CleanupGuiFrame());
  // 0 is S_OK: having nothing to store counts as success, unlike the calls around it that answer
  // E_NOINTERFACE.
  EXPECT_EQ(items.StoreSettings(), 0);
  items.SetOwnSrvUnk(nullptr);
  EXPECT_EQ(items.AddMenuItem(nullptr), E_NOINTERFACE);
  EXPECT_EQ(items.RemoveMenuItem(nullptr), E_NOINTERFACE);
  // Starts out non-null so that the check below proves the call wrote null and did not merely
  // leave the variable alone.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(items.GetMenuItemsContainer(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(CommandTargetClass, ACopyKeepsTheContainerAlive) {
  auto first = std::make_unique<CTestGuiItems>(true);
  IZEBMenuItemsContainer* container = first->Container();
  CTestGuiItems copy(*first);
  // One reference for the original and one for the copy; destroying the original must bring it to
  // 1, not release the container under the copy.
  EXPECT_EQ(Refs(container), 2u);
  first.reset();
  EXPECT_EQ(Refs(container), 1u);
  EXPECT_EQ(copy.StoreSettings(), S_OK);
  EXPECT_EQ(*copy.GetGroup(), CMDGROUP_CmdTest);
}

TEST(CommandTargetClass, ContainerKeepsOneHandlerPerFirstCommand) {
  CTestGuiItems items(true);
  auto a = FakeItem(10, {10, 11});
  auto duplicate = FakeItem(10, {10});
  // Its first command, 20, is new, so it is added even though it also takes 10, which the handler
  // a already has.
  auto overlapping = FakeItem(20, {20, 10});
  ASSERT_EQ(items.AddMenuItem(static_cast<IZEBMenuItem*>(a.Get())), S_OK);
  ASSERT_EQ(items.AddMenuItem(static_cast<IZEBMenuItem*>(duplicate.Get())), S_OK);  // not added
  // An added handler is asked for CreateViewServerObjects, so an empty list shows the duplicate
  // was left out although AddMenuItem answered S_OK.
  EXPECT_TRUE(duplicate->calls.empty());
  ASSERT_EQ(items.AddMenuItem(static_cast<IZEBMenuItem*>(overlapping.Get())), S_OK);
  EXPECT_EQ(a->calls, (std::vector<std::string>{"CreateViewServerObjects"}));

  // The pointers reach every handler.
  ComPtr<hostfakes::CFakeDebugServer> server;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  items.SetOwnSrvUnk(static_cast<IZEBDebugServer*>(server.Get()));
  EXPECT_EQ(a->ownServer, static_cast<IZEBDebugServer*>(server.Get()));
  EXPECT_EQ(overlapping->ownServer, static_cast<IZEBDebugServer*>(server.Get()));

  // Removal takes the most recent handler that takes the given handler's first command.
  ASSERT_EQ(items.RemoveMenuItem(static_cast<IZEBMenuItem*>(duplicate.Get())), S_OK);
  // The first command of duplicate is 10. Both a and overlapping take it, and overlapping was
  // added later, so that one was removed although duplicate itself was passed. Clearing the lists
  // leaves only what the next walk records.
  a->calls.clear();
  overlapping->calls.clear();
  EXPECT_TRUE(items.InitGuiFrame(nullptr, nullptr));
  EXPECT_EQ(a->calls, (std::vector<std::string>{"AddGUIItems"}));
  EXPECT_TRUE(overlapping->calls.empty());
}

TEST(CommandTargetClass, TheFirstFailingInsertionEndsTheWalk) {
  CTestGuiItems items(true);
  auto a = FakeItem(10, {10});
  auto b = FakeItem(20, {20});
  ASSERT_EQ(items.AddMenuItem(static_cast<IZEBMenuItem*>(a.Get())), S_OK);
  ASSERT_EQ(items.AddMenuItem(static_cast<IZEBMenuItem*>(b.Get())), S_OK);
  a->addResult = E_FAIL;
  EXPECT_FALSE(items.InitGuiFrame(nullptr, nullptr));
  // Counts one name instead of comparing the list, which already holds the call made when the
  // handler was added.
  EXPECT_EQ(std::count(b->calls.begin(), b->calls.end(), "AddGUIItems"), 0);
  // Clean-up, settings and commands reach every handler; Exec is offered to the handlers in order
  // until one carries it out, and a command nobody carries out is an unknown one.
  EXPECT_TRUE(items.CleanupGuiFrame());
  EXPECT_EQ(items.StoreSettings(), S_OK);
  // Handler a is asked first, records the offer and refuses 20; b then carries it out, which gives
  // one Exec each.
  EXPECT_EQ(items.Exec(&CMDGROUP_CmdTest, 20, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::count(a->calls.begin(), a->calls.end(), "Exec"), 1);
  EXPECT_EQ(std::count(b->calls.begin(), b->calls.end(), "Exec"), 1);
  // Handler a takes 10 itself, so the walk ends there and the count of b stays at 1.
  EXPECT_EQ(items.Exec(&CMDGROUP_CmdTest, 10, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::count(b->calls.begin(), b->calls.end(), "Exec"), 1);
  EXPECT_EQ(items.Exec(&CMDGROUP_CmdTest, 99, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  for (auto* item : {a.Get(), b.Get()}) {
    EXPECT_EQ(std::count(item->calls.begin(), item->calls.end(), "RemoveGUIItems"), 1);
    EXPECT_EQ(std::count(item->calls.begin(), item->calls.end(), "StoreSettings"), 1);
  }
}

// The table entries are plain functions taking a BOOL, with no place for a test object, so the log
// is global and has to be cleared before each run that is checked.
std::vector<std::string> g_registrations;
// The sign keeps the flag the table was run with: "ok+" for TRUE, "ok-" for FALSE.
HRESULT RegisterOk(BOOL on) { return g_registrations.push_back(on ? "ok+" : "ok-"), S_OK; }
// S_FALSE is a success code, so this entry must not end the walk.
HRESULT RegisterFalse(BOOL) { return g_registrations.push_back("false"), S_FALSE; }
HRESULT RegisterFails(BOOL) { return g_registrations.push_back("fails"), E_FAIL; }

TEST(CommandTargetClass, RegistrationTablesStopAtTheFirstFailure) {
  // The null entry ends the table. The RegisterOk after RegisterFails must not run, so the
  // expected log has three names and no second "ok+".
  const _OLECMDTAR_REGMAP_ENTRY table[] = {RegisterOk, RegisterFalse, RegisterFails, RegisterOk, nullptr};
  g_registrations.clear();
  EXPECT_EQ(COleTarCmdRegistryUpdateClass::InternalUpdateRegistry(TRUE, table), E_FAIL);
  EXPECT_EQ(g_registrations, (std::vector<std::string>{"ok+", "false", "fails"}));
  const _OLECMDTAR_REGMAP_ENTRY empty[] = {nullptr};
  g_registrations.clear();
  EXPECT_EQ(COleTarCmdRegistryUpdateClass::InternalUpdateRegistry(FALSE, empty), S_OK);
  EXPECT_EQ(COleTarCmdRegistryUpdateClass::InternalUpdateRegistry(FALSE, nullptr), S_OK);
  EXPECT_TRUE(g_registrations.empty());
  const _OLECMDTAR_REGMAP_ENTRY soft[] = {RegisterFalse, RegisterOk, nullptr};
  EXPECT_EQ(COleTarCmdRegistryUpdateClass::InternalUpdateRegistry(FALSE, soft), S_OK);
  EXPECT_EQ(g_registrations, (std::vector<std::string>{"false", "ok-"}));
}

// A control that cannot be loaded.
class CNoLoadCtrl : public CBasicGUICtrlHndl {
 public:
  BOOL CanCtrlLoaded() override { return FALSE; }
};

TEST(GuiControlHandler, EntryAnswersAndControlsThatCannotLoad) {
  // The recorded insertion below returns three of these values: 4 as the category, 100 as the
  // width and the class id as text.
  const tagOleGuiCtrlEntry entry{300, 4, 100, &CLSID_CmdTestHandlers, nullptr};
  ComPtr<IZEBGUICtrlItem> defaultCtrl, noLoad;
  ASSERT_EQ(CBasicGUICtrlHndlIntfImpl<CDefaultGUICtrlHndl>::CreateInstance(IID_IZEBGUICtrlItem,
                                                                           reinterpret_cast<void**>(&defaultCtrl)),
            S_OK);
  EXPECT_EQ(CBasicGUICtrlHndlIntfImpl<CDefaultGUICtrlHndl>::CreateInstance(IID_IZEBMenuItem,
                                                                           reinterpret_cast<void**>(&noLoad)),
            E_NOINTERFACE);
  EXPECT_EQ(CBasicGUICtrlHndlIntfImpl<CDefaultGUICtrlHndl>::CreateInstance(IID_IZEBGUICtrlItem, nullptr), E_POINTER);
  // An accepted entry answers E_FAIL: the container's contract.
  EXPECT_EQ(defaultCtrl->InitCtrlEntry(&entry), E_FAIL);

  ASSERT_EQ(CBasicGUICtrlHndlIntfImpl<CNoLoadCtrl>::CreateInstance(IID_IZEBGUICtrlItem,
                                                                   reinterpret_cast<void**>(&noLoad)),
            S_OK);
  ComPtr<hostfakes::CRecordingGuiFrame> frame;
  ASSERT_EQ(platform::CreateInstance(&frame), S_OK);
  // The same E_FAIL as for the accepted entry above, so this result cannot tell the two cases
  // apart. The difference shows on insertion, which fails here and succeeds for the default
  // handler.
  EXPECT_EQ(noLoad->InitCtrlEntry(&entry), E_FAIL);
  EXPECT_EQ(noLoad->AddGUIOLECtrlItemEntry(static_cast<IGUIFrame*>(frame.Get())), E_FAIL);
  EXPECT_TRUE(frame->calls.empty());
  EXPECT_EQ(noLoad->RemoveGUIOLECtrlItemEntry(), S_OK);  // nothing inserted
  EXPECT_EQ(noLoad->PostAddGUIOLECtrlItemEntry(tagGUIInitOrderEntry(1)), E_FAIL);
  EXPECT_EQ(noLoad->PreRemoveGUIOLECtrlItemEntry(tagGUIInitOrderEntry(1)), E_FAIL);

  // The default handler inserts; without a string table of this program no texts are set.
  ASSERT_EQ(defaultCtrl->AddGUIOLECtrlItemEntry(static_cast<IGUIFrame*>(frame.Get())), S_OK);
  ASSERT_EQ(frame->calls.size(), 1u);
  EXPECT_EQ(frame->calls[0].op, "InsertControlItem");
  EXPECT_EQ(frame->calls[0].category, 4);
  EXPECT_EQ(frame->calls[0].stringId, 100);  // the width
  EXPECT_EQ(frame->calls[0].text, platform::GuidToString(CLSID_CmdTestHandlers));
  EXPECT_NE(frame->calls[0].localId, 0u);
  ASSERT_EQ(defaultCtrl->RemoveGUIOLECtrlItemEntry(), S_OK);
  EXPECT_EQ(frame->calls.back(), hostfakes::GuiCall("RemoveCommandItem", frame->calls[0].localId));
}

TEST(GuiControlHandler, ControlsOfAComponentThroughItsContainer) {
  // Declared first and so destroyed last, after the pointers to objects from the registered
  // library have been released.
  ComponentRegistry registry;
  ASSERT_NE(registry.Register(KRV_TEST_BIN_DIR "/CmdHandlerTestModule.so"), nullptr) << registry.error;
  ComPtr<IZEBMenuItemsContainer> container;
  ASSERT_EQ(platform::CreateInstanceByProgId(kCmdTestContainer, &container), S_OK);
  ComPtr<IZEBMenuItem> handler;
  ASSERT_EQ(platform::CreateInstanceByProgId(kCmdTestHandlers, &handler), S_OK);
  // The handler has to be in the container before InitGuiFrame, which walks the handlers held at
  // that moment.
  ASSERT_EQ(container->AddMenuItem(handler.Get()), S_OK);
  ComPtr<hostfakes::CRecordingGuiFrame> frame;
  ASSERT_EQ(platform::CreateInstance(&frame), S_OK);
  ASSERT_EQ(container->InitGuiFrame(static_cast<IGUIFrame*>(frame.Get()), nullptr), S_OK);

  // The two-part text, the one-part text; the control that cannot load is left out.
  const auto inserted = frame->Of("InsertControlItem");
  ASSERT_EQ(inserted.size(), 2u);
  EXPECT_EQ(inserted[0].category, 4);
  EXPECT_EQ(inserted[1].category, 6);
  const auto part1 = frame->Of("SetItemTextPart1");
  const auto part2 = frame->Of("SetItemTextPart2");
  ASSERT_EQ(part1.size(), 2u);
  ASSERT_EQ(part2.size(), 1u);
  EXPECT_EQ(part1[0].text, "Target");
  EXPECT_EQ(part1[0].localId, inserted[0].localId);
  EXPECT_EQ(part2[0].text, "Select the target");
  EXPECT_EQ(part1[1].text, "Only part");
  EXPECT_EQ(part1[1].localId, inserted[1].localId);
  EXPECT_FALSE(frame->Of("RegisterCommandItem").empty());  // the handler's items came first

  // Global GUI commands: every command supported; the default handlers do not know them.
  ComPtr<IOleCommandTarget> target;
  ASSERT_EQ(container->QueryInterface(IID_PPV_ARGS(&target)), S_OK);
  OLECMD cmds[] = {{1, 0}, {2, 0}};
  EXPECT_EQ(target->QueryStatus(&CMDGROUP_ZebGlobalGUI, 2, cmds, nullptr), S_OK);
  EXPECT_EQ(cmds[0].cmdf, OLECMDF_SUPPORTED);
  EXPECT_EQ(cmds[1].cmdf, OLECMDF_SUPPORTED);
  // The supported flag from the status query is no promise of execution: the same command 1 still
  // fails here.
  EXPECT_EQ(target->Exec(&CMDGROUP_ZebGlobalGUI, 1, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // The handler's commands pass through the container; a command that no item takes (the handler
  // fails it, or knows none) is an unknown one.
  EXPECT_EQ(target->Exec(&CMDGROUP_CmdTest, kCmdPhaseOne, 0, nullptr, nullptr), S_OK);
  // Called directly, the handler answers E_ACCESSDENIED for this command; the container replaces
  // that with its own code, so the handler's reason does not reach the caller.
  EXPECT_EQ(target->Exec(&CMDGROUP_CmdTest, kCmdPhaseTwo, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(target->Exec(&CMDGROUP_CmdTest, 99, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // Every command is asked for; one that nobody supports makes the group unknown.
  OLECMD known[] = {{kCmdPhaseOne, 0}, {kCmdPhaseTwo, 0}};
  EXPECT_EQ(target->QueryStatus(&CMDGROUP_CmdTest, 2, known, nullptr), S_OK);
  EXPECT_TRUE(known[0].cmdf & OLECMDF_SUPPORTED);
  // A handler given several commands answers only the first it knows, so this second flag depends
  // on the container bringing each command before it.
  EXPECT_TRUE(known[1].cmdf & OLECMDF_SUPPORTED);
  OLECMD partly[] = {{kCmdPhaseOne, 0}, {99, 0}};
  EXPECT_EQ(target->QueryStatus(&CMDGROUP_CmdTest, 2, partly, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // The flags of the known command are written even though the call as a whole fails, so a failed
  // query does not mean an untouched array.
  EXPECT_TRUE(partly[0].cmdf & OLECMDF_SUPPORTED);
  EXPECT_FALSE(partly[1].cmdf & OLECMDF_SUPPORTED);
  EXPECT_EQ(target->QueryStatus(&CMDGROUP_CmdTest, 1, nullptr, nullptr), E_POINTER);

  // The inserted list is a copy, so its local ids stay usable after the recording is cleared.
  frame->calls.clear();
  ASSERT_EQ(container->CleanupGuiFrame(), S_OK);
  // The handler's own items are removed in the same clean-up, so the test looks for the two
  // control ids among the removals and does not fix their number or order.
  std::set<ULONG> removed;
  for (const auto& c : frame->Of("RemoveCommandItem")) removed.insert(c.localId);
  EXPECT_TRUE(removed.count(inserted[0].localId));
  EXPECT_TRUE(removed.count(inserted[1].localId));
}

}  // namespace
