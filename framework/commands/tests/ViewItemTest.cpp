// View items against the recording GUI and debugger frames: the reuse rule, several views, HTML
// items, recent files, closing; then the view-server entries of a command handler and the
// derived handlers' command functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/DerivedViewSrvHndl.h"
#include "framework/commands/ViewSrvItemObj.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "framework/commands/tests/ViewSrvTestModule.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/HostGuiFakes.h"
#include "tests/support/TempDir.h"

using hostfakes::CFakeViewServer;
using hostfakes::CRecordingDebuggerFrame;
using hostfakes::CRecordingGuiFrame;
using platform::ComPtr;

namespace {

// Drives view items, and the command handlers that own them, against fakes that log each call,
// then compares the logged operations, the item's instance records and the returned codes. One
// fixture writes the view-server keys and creates the frames; a second extends it by registering
// two more view servers from a test module. A test loads an item by key name, binds it to a frame,
// then opens, reuses or closes views. Closing goes through the host: a record goes away when the
// host calls back into the item. The keys written by the fixture's helper share this class id and
// differ only in their values.
constexpr const char* kClsid = "{6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E7}";

// A registry with the utility library (GUI objects, storages) and view servers of each kind.
class ViewItems : public RegistryFixture {
 protected:
  void SetUp() override {
    // A fatal failure in this method ends the setup, and GoogleTest then skips the test body, so
    // the tests can use both frames without a null check.
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
    // Single reuses its one view (MultiInst 0) and Multi may hold several (1). Net has only the
    // network flag, and Neither has a class but no other value, which loading must refuse.
    Server("Single", 0, true);
    Server("Multi", 1, true);
    Server("Net", -1, true);
    Server("Neither", -1, false);
    ASSERT_EQ(platform::CreateInstance(&frame_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&debugger_), S_OK);
  }
  // A view-server key with the class, "MultiInst" (-1: none) and "NetViewServer".
  void Server(const char* name, LONG multiInst, bool net) {
    const std::string key = std::string(kZEBViewServerKey) + "\\" + name;
    SetString(HKEY_LOCAL_MACHINE, key.c_str(), "", kClsid);
    // With -1 both MultiInst and ViewCat stay out of the key, so the item has to fall back on its
    // own values: loading Net gives category 7 and MultiInst 1.
    if (multiInst >= 0) SetDword(key, "MultiInst", static_cast<DWORD>(multiInst));
    if (multiInst >= 0) SetDword(key, "ViewCat", 3);
    if (net) SetDword(key, "NetViewServer", 1);
  }
  static void SetDword(const std::string& key, const char* name, DWORD value) {
    HKEY k = nullptr;
    // RegCreateKeyEx opens the key if it exists, so several values can be added to one key in
    // turn. A failed assertion returns from this helper only; the caller carries on.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
  }
  // A view's settings storage (one reference), holding the source file when one is given.
  IStorage* ViewStorage(const std::string& sourceFile, bool asPath = true) {
    CZEBLegacyStorageWrapper file;
    // The counter is raised before the name is built, giving views1.stg, views2.stg and so on, so
    // storages made within one test never share a file.
    EXPECT_TRUE(file.CreateOrOpenStorageFile(files_.File("views" + std::to_string(++storages_) + ".stg").c_str(),
                                             TRUE, FALSE, ZEBStorageStruct));
    CZEBLegacyStorageWrapper node;
    EXPECT_TRUE(node.Open("View", file, FALSE));
    // An empty source file writes nothing, which stands for a view that has no file. Otherwise
    // asPath picks the form, and it must suit the reader: items of the HTML handler keep the name
    // as text, not as a path.
    if (!sourceFile.empty() && asPath) node.WritePath("SourceFile", sourceFile.c_str(), nullptr);
    if (!sourceFile.empty() && !asPath) node.WriteString("SourceFile", sourceFile.c_str());
    // The wrapper gives up its pointer here, so its destructor does not release what the caller
    // now owns.
    return node.DetachIStorage();
  }
  template <class Item = CViewSrvItemObj>
  std::unique_ptr<Item> Load(const char* name, IUnknown* frame) {
    auto item = std::make_unique<Item>();
    // EXPECT and not ASSERT, because the fatal form contains a plain return and cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(item->LoadViewSrvParameter(name, nullptr)) << name;
    // 77 is the GUI item id that the frame later logs as localId. The null after the frame is the
    // place of the debug server, which only the derived HTML item's test fills.
    item->SetGuiInitValues(77, frame, nullptr, nullptr, nullptr);
    return item;
  }
  static std::vector<std::string> Loads(CFakeViewServer* view) {
    std::vector<std::string> paths;
    // A command without arguments adds an empty string, so positions in the result match positions
    // in the view's command list.
    for (const auto& c : view->commands) paths.push_back(c.in.empty() ? "" : c.in[0]);
    return paths;
  }

  ComPtr<CRecordingGuiFrame> frame_;
  ComPtr<CRecordingDebuggerFrame> debugger_;
  TempDir files_;
  int storages_ = 0;
};

TEST_F(ViewItems, RegistrationParameters) {
  CViewSrvItemObj item;
  ASSERT_TRUE(item.LoadViewSrvParameter("Net", nullptr));
  EXPECT_EQ(item.GetViewCat(), 7) << "a network view server without MultiInst";
  EXPECT_EQ(item.GetMultiInst(), 1);
  EXPECT_EQ(platform::GuidToString(item.GetViewSrvClsid()), kClsid);
  // Loading again into the same item must replace the earlier values: the category goes from 7 to
  // 3 and MultiInst from 1 to 0.
  ASSERT_TRUE(item.LoadViewSrvParameter("Single", nullptr));
  EXPECT_EQ(item.GetViewCat(), 3);
  EXPECT_EQ(item.GetMultiInst(), 0);
  EXPECT_TRUE(item.LoadViewSrvParameter("Net", "Single")) << "the class of the lookup key";
  EXPECT_FALSE(item.LoadViewSrvParameter("Neither", nullptr));
  EXPECT_FALSE(item.LoadViewSrvParameter("Unknown", nullptr));
  EXPECT_FALSE(item.LoadViewSrvParameter("", nullptr));
}

TEST_F(ViewItems, SingleInstanceReusesItsView) {
  auto item = Load("Single", frame_.Get());
  ASSERT_EQ(item->AddViewServerLoadFile("/src/a.c"), S_OK);
  ASSERT_EQ(frame_->views.size(), 1u);
  // The raw pointer stays usable because the frame's list keeps its own reference to the view.
  CFakeViewServer* view = frame_->views[0].Get();
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"AddViewServer"}));
  EXPECT_EQ(frame_->calls[0].localId, 77u);

  ASSERT_EQ(item->AddViewServerLoadFile("/src/b.c"), S_OK);
  // With MultiInst 0 a different file does not lead to a new view: the open one is brought forward
  // and receives a second load command.
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"AddViewServer", "PopupViewServer"}));
  EXPECT_EQ(frame_->calls[1].owner, view);
  EXPECT_EQ(Loads(view), (std::vector<std::string>{"/src/a.c", "/src/b.c"}));
  EXPECT_EQ(view->commands[0].id, 1u);
  EXPECT_FALSE(view->commands[0].groupGiven) << "the standard group";
  ASSERT_EQ(item->GetInstanceCount(), 1u) << "no second record";
  // The record follows the last successful load, so it now names b.c; the refused load below must
  // not change that.
  EXPECT_EQ(item->GetInstance(0)->GetFileName(), "/src/b.c");

  // A load the view refuses leaves the file name and the view as they were.
  view->execResult = E_ACCESSDENIED;
  EXPECT_EQ(item->AddViewServerLoadFile("/src/c.c"), E_ACCESSDENIED);
  EXPECT_EQ(item->GetInstance(0)->GetFileName(), "/src/b.c");
}

TEST_F(ViewItems, SeveralViewsAndHtmlItems) {
  auto item = Load("Multi", frame_.Get());
  ASSERT_EQ(item->AddViewServerLoadFile("/src/a.c"), S_OK);
  ASSERT_EQ(item->AddViewServerLoadFile("/SRC/A.C"), S_OK) << "file names compare case-blind";
  ASSERT_EQ(item->AddViewServerLoadFile("/src/b.c"), S_OK);
  // The first load adds a view, the second differs only in case and pops that view up, the third
  // adds another. That makes two records from three loads.
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"AddViewServer", "PopupViewServer", "AddViewServer"}));
  EXPECT_EQ(item->GetInstanceCount(), 2u);
  EXPECT_TRUE(item->IsViewAlreadyOpened("/src/b.c"));
  EXPECT_EQ(item->FindFirstViewSrvObjUnk(), frame_->views[0].Get());

  // Only the call log is emptied. The frame's list of views goes on growing, so its last element
  // below is the view the HTML item opened last.
  frame_->calls.clear();
  auto html = Load<CHTMLViewSrvItemObj>("Multi", frame_.Get());
  ASSERT_EQ(html->AddViewServerLoadFile("page.html"), S_OK);
  ASSERT_EQ(html->AddViewServerLoadFile("page.html"), S_OK);
  EXPECT_EQ(html->GetInstanceCount(), 2u) << "an HTML item opens the page again";
  EXPECT_EQ(frame_->views.back()->commands.at(0).group, CMDGROUP_ZebHTMLViewServer);
  // The flag changes what happens to a page that is already open: the third load pops up an
  // existing view, and the count stays at 2.
  html->SetSingleInstanceFlag(TRUE);
  ASSERT_EQ(html->AddViewServerLoadFile("page.html"), S_OK);
  EXPECT_EQ(html->GetInstanceCount(), 2u);
  EXPECT_EQ(frame_->Ops().back(), "PopupViewServer");
  // The new name comes first, the old one second. The old name must belong to a record, otherwise
  // the answer is E_FAIL.
  EXPECT_EQ(html->UpdateFileName("other.html", "page.html"), S_OK);
  EXPECT_EQ(html->UpdateFileName("x.html", "missing.html"), E_FAIL);
}

TEST_F(ViewItems, RecentFilesAndStorages) {
  debugger_->makeStorage = [&] { return ViewStorage("/src/restored.c"); };
  auto item = Load("Multi", debugger_.Get());
  // Turns on the reports to the frame's recent-file interface, which the SetMRUSourceFile checks
  // below depend on.
  item->UseMRUSrcFileIntf(TRUE);
  ASSERT_EQ(item->AddViewServer(), S_OK);
  ASSERT_EQ(item->GetInstanceCount(), 1u);
  EXPECT_EQ(item->GetInstance(0)->GetFileName(), "/src/restored.c") << "read from the view's storage";
  auto mru = debugger_->Of("SetMRUSourceFile");
  ASSERT_EQ(mru.size(), 1u);
  EXPECT_EQ(mru[0].text, "/src/restored.c");
  // A report carries 1 when a file is opened and 0 when it is closed, as the removal at the end
  // shows.
  EXPECT_EQ(mru[0].category, 1);

  // A view without a source file reports nothing.
  debugger_->makeStorage = [&] { return ViewStorage(""); };
  ASSERT_EQ(item->AddViewServer(), S_OK);
  // The log still holds the first view's report, so a size of 1 means the second view added none.
  EXPECT_EQ(debugger_->Of("SetMRUSourceFile").size(), 1u);

  // A new file is saved into the view's storage and read back by a fresh record.
  IUnknown* first = item->GetInstance(0)->GetUnkPtr();
  // Index 1 is the view opened without a source file, so the name read back later can only come
  // from the save.
  CViewSrvInstObj* second = item->GetInstance(1);
  second->SetSrcFileName("/src/new.c");
  item->SaveSettings();
  // The record is built from the storage alone, with null for its first two arguments, so its file
  // name has to be read from there.
  CViewSrvInstObj reread(nullptr, nullptr, second->GetStgObj().GetInterface(), TRUE);
  EXPECT_EQ(reread.GetFileName(), "/src/new.c");

  // Removing a view tells the debugger frame and reports the file closed.
  debugger_->calls.clear();
  ASSERT_EQ(item->RemoveViewServer(first), S_OK);
  // The order is fixed: the frame first hears that the view is gone, then that its file is closed.
  EXPECT_EQ(debugger_->Ops(), (std::vector<std::string>{"ViewServerRemoved", "SetMRUSourceFile"}));
  EXPECT_EQ(debugger_->calls[1].category, 0);
  // The record went with the first removal, so neither the same pointer nor the file name finds
  // anything to remove.
  EXPECT_EQ(item->RemoveViewServer(first), E_INVALIDARG);
  EXPECT_EQ(item->UnloadViewServer("/src/restored.c"), E_INVALIDARG);
}

TEST_F(ViewItems, ClosingAndTheHostsOtherAnswers) {
  auto item = Load("Multi", frame_.Get());
  ASSERT_EQ(item->AddViewServerLoadFile("/src/a.c"), S_OK);
  ASSERT_EQ(item->AddViewServerLoadFile("/src/b.c"), S_OK);
  // Closing only asks the host to unload each view. No callback is set yet, so both records remain
  // and the result is E_FAIL, although both requests were sent.
  EXPECT_EQ(item->CloseOpenViews(), E_FAIL) << "the host kept the records";
  EXPECT_EQ(frame_->Of("UnloadViewServer").size(), 2u);
  // The callback removes records while CloseOpenViews is still running, so that method must cope
  // with its list shrinking under it.
  frame_->onUnload = [&](IUnknown* view) { item->RemoveViewServer(view); };  // the host's close command
  EXPECT_EQ(item->CloseOpenViews(), S_OK);
  EXPECT_EQ(item->GetInstanceCount(), 0u);

  // The focused view and its file name.
  ASSERT_EQ(item->AddViewServerLoadFile("/src/c.c"), S_OK);
  frame_->focus = item->FindFirstViewSrvObjUnk();
  IUnknown* focus = nullptr;
  std::string name;
  // The frame supplies the focused view, and the item matches it to its own record to find the
  // file name.
  EXPECT_EQ(item->GetViewServerWithFocus(&focus, name), S_OK);
  EXPECT_EQ(name, "/src/c.c");

  // Filter state only through the debugger frame.
  EXPECT_FALSE(item->IsViewServerDisabledByFilter());
  // The item above is bound to the plain GUI frame and answers FALSE; one bound to the debugger
  // frame can read the item state set next.
  auto onDebugger = Load("Multi", debugger_.Get());
  debugger_->itemState = 0x104;
  EXPECT_TRUE(onDebugger->IsViewServerDisabledByFilter());

  // A frame without IGUIFrame: nothing raises, the operations answer E_NOINTERFACE.
  ComPtr<hostfakes::CFakeTargetState> notAFrame;
  ASSERT_EQ(platform::CreateInstance(&notAFrame), S_OK);
  // Binding to an object that is no frame goes unnoticed here; the missing interface shows only
  // when a view is to be opened.
  auto lost = Load("Multi", static_cast<IZEBTargetState*>(notAFrame.Get()));
  EXPECT_EQ(lost->AddViewServerLoadFile("/src/a.c"), E_NOINTERFACE);
  EXPECT_EQ(lost->AddViewServer(), E_NOINTERFACE);
}

TEST_F(ViewItems, DerivedHtmlItemOpensItsPageOnce) {
  // The debug server opens the page (command 50) and the view loads the document it gives.
  ComPtr<CFakeViewServer> debugServer;
  ASSERT_EQ(platform::CreateInstance(&debugServer), S_OK);
  CDerivedHTMLViewSrvItemObj item;
  ASSERT_TRUE(item.LoadViewSrvParameter("Multi", nullptr));
  // The third argument hands the item the debug server that it asks for the page.
  item.SetGuiInitValues(77, frame_.Get(), static_cast<IOleCommandTarget*>(debugServer.Get()), nullptr, nullptr);
  // A null name selects the default page. The item adds a view, sends command 50 with "Multi" to
  // the debug server, then sends the view one command from the HTML group.
  ASSERT_EQ(item.AddViewServerLoadFile(nullptr), S_OK);
  ASSERT_EQ(item.AddViewServerLoadFile(nullptr), S_OK) << "the page is open already";
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"AddViewServer"}));
  // Still one request after two calls: the second call finds the page open and asks neither the
  // debug server nor the frame.
  ASSERT_EQ(debugServer->commands.size(), 1u);
  EXPECT_EQ(debugServer->commands[0].id, 50u);
  EXPECT_EQ(debugServer->commands[0].in, std::vector<std::string>{"Multi"}) << "the default page is the server's name";
  // The record keeps the page name that was asked for, not the document the debug server answered
  // with.
  EXPECT_EQ(item.GetInstance(0)->GetFileName(), "Multi");
  ASSERT_EQ(frame_->views[0]->commands.size(), 1u);
  EXPECT_EQ(frame_->views[0]->commands[0].group, CMDGROUP_ZebHTMLViewServer);

  // A refused request leaves the view without a page.
  debugServer->execResult = E_ACCESSDENIED;
  // A new item is needed, since the first has its page open and would succeed without asking the
  // debug server.
  CDerivedHTMLViewSrvItemObj refused;
  ASSERT_TRUE(refused.LoadViewSrvParameter("Multi", nullptr));
  refused.SetGuiInitValues(78, frame_.Get(), static_cast<IOleCommandTarget*>(debugServer.Get()), nullptr, nullptr);
  EXPECT_EQ(refused.AddViewServerLoadFile(nullptr), E_ACCESSDENIED);
  // The view was added before the request failed, so its record exists and merely has no file
  // name.
  EXPECT_FALSE(refused.GetInstance(0)->IsFileName());
}

TEST(ViewInstance, Flags) {
  CViewSrvInstObj instance;
  // 99 is no valid bit number, so a call that reports success without setting the output would be
  // noticed.
  UINT bit = 99;
  EXPECT_FALSE(instance.GetFirstFlag(bit));
  instance.SetFlag(3);
  instance.SetFlag(5);
  // Bits 3 and 5 give 8 + 32 = 40, or 0x28, and the lowest set bit is reported first. Once bit 3
  // is cleared, 5 is next.
  EXPECT_TRUE(instance.GetFirstFlag(bit));
  EXPECT_EQ(bit, 3u) << "flags 0x28";
  instance.ClearFlag(3);
  EXPECT_TRUE(instance.GetFirstFlag(bit));
  EXPECT_EQ(bit, 5u);
  // 31 is the top bit of a 32-bit word, the edge case for a flag number.
  instance.SetFlag(31);
  EXPECT_TRUE(instance.IsFlagSet(31));
}

// ---- view-server entries of a command handler ----

enum : ULONG { kCmdTrace = 50, kCmdDerived = 51, kCmdRecent = 52 };

class CViewCmds : public CDerivedHTMLViewSrvHndl {
 public:
  CViewCmds() {
    m_nMRUCmdId = kCmdRecent;
    // In this constructor's body virtual calls already reach this class's map and group; from a
    // base constructor they would not.
    InitObjMap(FALSE);
  }
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &kGroup; }
  BOOL SourceFileDialog(std::string& path) override {
    // Stands in for the user's choice: a test sets the path and the result beforehand, and FALSE
    // plays a cancelled dialog.
    path = dialogPath;
    return dialogResult;
  }
  using CBasicOleTarCmdHndl::GetViewSrvItemObj;

  std::string dialogPath;
  BOOL dialogResult = TRUE;
  static constexpr GUID kGroup = platform::MakeGuid("3E1C9A70-44B2-4D8E-9F13-A6C27B05D981");
  static const tagOleCommandTargetHandlerEntry kMap[];
};
// Row order matters: GetViewSrvItemObj takes the row index, and the GUI ids are handed out in the
// same order. The rows also name different item classes, HTML for the first and plain for the
// second. The end entry closes the table, which carries no count.
const tagOleCommandTargetHandlerEntry CViewCmds::kMap[] = {
    {kCmdTrace, &CViewCmds::OnOpenDefaultHtmlHandler, -1, 3, 3, "TraceView", RUNTIME_CLASS(CHTMLViewSrvItemObj), 0,
     nullptr, nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    {kCmdDerived, &CViewCmds::OnOpenDefaultHtmlHandler, -1, 4, -1, "DerivedTrace", RUNTIME_CLASS(CViewSrvItemObj),
     0, nullptr, nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

// Two chart objects for a graph window's three slots.
HRESULT MakeChart(REFIID iid, void** object) {
  ComPtr<CFakeViewServer> chart;
  platform::CreateInstance(&chart);
  // QueryInterface adds the reference the caller receives; the local pointer drops its own on
  // return, and the chart lives on with the caller's.
  return chart->QueryInterface(iid, object);
}
class CGraphCmds : public CDerivedGraphWinViewSrvHndl {
 public:
  CGraphCmds() { InitObjMap(FALSE); }
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CViewCmds::kGroup; }
  const tagGraphWinInitializationObjEntry* GetInitObjectMap() const override { return kCharts; }
  BOOL SourceFileDialog(std::string& path) override {
    path = "/src/graph.dat";
    return TRUE;
  }
  // The null entry ends the list, so a request for three slots finds two objects and leaves the
  // third slot empty.
  static constexpr tagGraphWinInitializationObjEntry kCharts[] = {{&MakeChart}, {&MakeChart}, {nullptr}};
  static const tagOleCommandTargetHandlerEntry kMap[];
};
const tagOleCommandTargetHandlerEntry CGraphCmds::kMap[] = {
    {kCmdTrace, &CGraphCmds::OnGraphViewServerHandler, -1, 3, 3, "TraceView", RUNTIME_CLASS(CViewSrvItemObj), 0,
     nullptr, nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

class ViewSrvHandler : public ViewItems {
 protected:
  void SetUp() override {
    // The base setup must come first, as it prepares the registry and frames that the
    // registrations below and the tests rely on.
    ViewItems::SetUp();
    HMODULE module = LoadLibrary(KRV_TEST_BIN_DIR "/ViewSrvTestModule.so");
    ASSERT_TRUE(module);
    // The two exported functions are looked up by name and cast, so their types must match the
    // module's exports exactly.
    auto control = reinterpret_cast<VsRegisterControlFn>(GetProcAddress(module, "VsRegisterControl"));
    auto derived = reinterpret_cast<VsRegisterDerivedFn>(GetProcAddress(module, "VsRegisterDerived"));
    ASSERT_EQ(control(IDR_VS_CONTROL, IDS_VS_CONTROL, TRUE, nullptr), S_OK);
    ASSERT_EQ(derived(IDR_VS_DERIVED, IDS_VS_DERIVED, TRUE, FALSE), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
  }
  ComPtr<hostfakes::CFakeDebugServer> server_;
};

TEST_F(ViewSrvHandler, ItemObjectsFromTheAvailableList) {
  // The base is listed once: the first entry takes it, the derived one still gets its item.
  CViewCmds once;
  CFindStringArray available;
  available.AddString("TraceView", 0);
  // FALSE does not mean that nothing was made: the first row used up TraceView, and both rows have
  // their items.
  EXPECT_FALSE(once.CreateViewServerObjects(available));
  EXPECT_FALSE(available.FindString("TraceView")) << "single use";
  ASSERT_TRUE(once.GetViewSrvItemObj(0) && once.GetViewSrvItemObj(1));
  EXPECT_EQ(once.GetViewSrvItemObj(1)->GetViewSrvName(), "DerivedTrace");
  EXPECT_EQ(once.GetViewSrvItemObj(1)->GetMultiInst(), 0) << "the derived server's own key";
  EXPECT_EQ(once.GetViewSrvItemObj(0)->GetHandleStorageStringAsFilePathFlag(), FALSE)
      << "the HTML handler keeps source files as text";

  CViewCmds repeatable;
  CFindStringArray again;
  // A second argument of 1 keeps the name in the list after use, where 0 above let it be taken
  // once.
  again.AddString("TraceView", 1);
  repeatable.CreateViewServerObjects(again);
  EXPECT_TRUE(again.FindString("TraceView"));

  CViewCmds none;
  CFindStringArray empty;
  none.CreateViewServerObjects(empty);
  // The first row needs TraceView in the list and stays null without it; the derived row gets its
  // item either way.
  EXPECT_EQ(none.GetViewSrvItemObj(0), nullptr);
  EXPECT_NE(none.GetViewSrvItemObj(1), nullptr) << "derived without its base";
}

TEST_F(ViewSrvHandler, InsertionRegistersGuiObjectsAndTheRecentFileCommand) {
  CViewCmds cmds;
  CFindStringArray available;
  available.AddString("TraceView", 1);
  cmds.CreateViewServerObjects(available);
  cmds.SetOwnSrvUnk(static_cast<IZEBDebugServer*>(server_.Get()));
  ComPtr<IStream> storage;
  // TRUE ties the memory to the stream, which frees it when its last reference goes.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &storage), S_OK);
  ASSERT_TRUE(cmds.AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), storage.Get()));
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"RegisterCommandItem", "RegisterCommandItem", "SetMRUFileCommand"}))
      << "view-server entries get no menu or toolbar item of their own";
  // The first id is taken from the log and not assumed; only the step of one between the rows is
  // checked.
  const ULONG local0 = frame_->calls[0].localId;
  EXPECT_EQ(cmds.GetViewSrvItemObj(0)->GetGuiItemId(), local0);
  EXPECT_EQ(cmds.GetViewSrvItemObj(1)->GetGuiItemId(), local0 + 1);
  EXPECT_TRUE(cmds.GetViewSrvItemObj(0)->IsMRUSrcFileIntfUsed());

  // Removal closes the open views first; the recent-file command is withdrawn.
  CViewSrvItemObj* item = cmds.GetViewSrvItemObj(0);
  ASSERT_EQ(item->AddViewServerLoadFile("/src/a.c"), S_OK);
  frame_->calls.clear();
  ASSERT_TRUE(cmds.RemoveGUIItems());
  // The unload request has to come while the item is still registered. No unload callback is set,
  // so the host keeps the view's record, yet removal still succeeds.
  EXPECT_EQ(frame_->Ops(), (std::vector<std::string>{"UnloadViewServer", "RemoveCommandItem", "RemoveCommandItem",
                                                     "SetMRUFileCommand"}));
  EXPECT_FALSE(item->IsMRUSrcFileIntfUsed());
}

TEST_F(ViewSrvHandler, DefaultCommandArgumentForms) {
  CViewCmds cmds;
  CFindStringArray available;
  CVariantArray in0, out;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(in0, out), E_INVALIDARG) << "no view item yet";
  available.AddString("TraceView", 1);
  cmds.CreateViewServerObjects(available);
  cmds.AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), nullptr);
  CViewSrvItemObj* item = cmds.GetFirstViewSrvItemObj();

  cmds.dialogPath = "/src/picked.c";
  // An empty argument list makes the handler ask for a file, and the path set above becomes the
  // new view's file name.
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(in0, out), S_OK);
  EXPECT_EQ(item->GetInstance(0)->GetFileName(), "/src/picked.c");
  cmds.dialogResult = FALSE;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(in0, out), E_INVALIDARG) << "the dialog was cancelled";

  CVariantArray text(1);
  text[0] = "/src/text.c";
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(text, out), S_OK);
  EXPECT_TRUE(item->IsViewAlreadyOpened("/src/text.c"));

  // [storage, 1]: the file the view's storage names.
  ComPtr<IStorage> stored;
  // Attach takes over the one reference without adding another. The name is stored as text because
  // this handler's items read it in that form.
  stored.Attach(ViewStorage("/src/stored.c", false));
  CVariantArray fromStorage(2);
  fromStorage[0] = static_cast<IUnknown*>(stored.Get());
  // The suffix matters: 1u is stored as an unsigned VT_UI4, the type the handler expects for its
  // code.
  fromStorage[1] = 1u;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(fromStorage, out), S_OK);
  EXPECT_TRUE(item->IsViewAlreadyOpened("/src/stored.c"));

  // [view, 16] forgets one view; [null, 16] closes them all.
  CVariantArray close(2);
  close[0] = item->FindFirstViewSrvObjUnk();
  close[1] = 16u;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(close, out), S_OK);
  // Picked, text and stored files made three views. Naming the first one drops only its record and
  // leaves two.
  EXPECT_EQ(item->GetInstanceCount(), 2u);
  close[0] = static_cast<IUnknown*>(nullptr);
  // Closing them all goes through the host, so without this callback the records would stay and
  // the count could not reach 0.
  frame_->onUnload = [&](IUnknown* view) { item->RemoveViewServer(view); };
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(close, out), S_OK);
  EXPECT_EQ(item->GetInstanceCount(), 0u);

  CVariantArray other(2);
  other[0] = static_cast<IUnknown*>(nullptr);
  other[1] = 2u;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(other, out), E_INVALIDARG);
  // The same number as the accepted code, but signed: the handler checks the type as well as the
  // value.
  other[1] = 16L;  // VT_I4
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(other, out), E_INVALIDARG);
  CVariantArray number(1);
  number[0] = 5L;
  EXPECT_EQ(cmds.OnDefaultViewServerHandler(number, out), E_INVALIDARG);
  // The list still holds the signed 16, so the close command refuses it on its own as well.
  EXPECT_EQ(cmds.OnCloseViewServer(other, out, nullptr), E_INVALIDARG);
}

TEST_F(ViewSrvHandler, DerivedHandlers) {
  // HTML: in single instance while the command runs, and not after it.
  CViewCmds html;
  CFindStringArray available;
  available.AddString("TraceView", 1);
  html.CreateViewServerObjects(available);
  html.AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), nullptr);
  CViewSrvItemObj* item = html.GetFirstViewSrvItemObj();
  CVariantArray page(1), out;
  page[0] = "/doc/page.html";
  ASSERT_EQ(html.OnOpenDefaultHtmlHandler(page, out), S_OK);
  // An HTML item would normally open the same page twice. The handler sets the single-instance
  // flag for the length of the command, so the second call pops up the open view, and then clears
  // it again.
  ASSERT_EQ(html.OnOpenDefaultHtmlHandler(page, out), S_OK);
  EXPECT_EQ(frame_->Ops().back(), "PopupViewServer") << "the open page is brought forward";
  EXPECT_EQ(item->GetInstanceCount(), 1u);
  EXPECT_FALSE(item->GetSingleInstanceFlag());

  // Graph window: [slots] fills the slots it has objects for; other requests open a view.
  CGraphCmds graph;
  // The list can serve a second handler because TraceView was added as repeatable.
  graph.CreateViewServerObjects(available);
  graph.AddGUIItems(static_cast<IGUIFrame*>(frame_.Get()), nullptr);
  CVariantArray three(1), slots(3);
  // The number asks for three slots, matching the size of the output list; it must be unsigned, as
  // the signed 3 below shows.
  three[0] = 3u;
  ASSERT_EQ(graph.OnGraphViewServerHandler(three, slots), S_OK);
  EXPECT_EQ(slots[0].GetType(), VT_UNKNOWN);
  EXPECT_EQ(slots[1].GetType(), VT_UNKNOWN);
  EXPECT_EQ(slots[2].GetType(), VT_EMPTY);
  // Each filled slot holds a reference that is given up by hand. The loop stops at two because the
  // third slot has no object.
  for (int i = 0; i < 2; ++i) static_cast<IUnknown*>(slots[i])->Release();
  // Another count or type goes to the default view-server command: [VT_UI4] and [VT_I4] are
  // not among its forms, an empty list opens a view.
  CVariantArray two(1), wrongType(1), none, slots2(3);
  two[0] = 2u;
  wrongType[0] = 3L;
  // Emptied so that the check below proves the two refused requests never reached the frame.
  frame_->calls.clear();
  EXPECT_EQ(graph.OnGraphViewServerHandler(two, slots2), E_INVALIDARG);
  EXPECT_EQ(graph.OnGraphViewServerHandler(wrongType, slots2), E_INVALIDARG);
  EXPECT_EQ(slots2[0].GetType(), VT_EMPTY);
  EXPECT_TRUE(frame_->calls.empty());
  ASSERT_EQ(graph.OnGraphViewServerHandler(none, slots2), S_OK);
  EXPECT_EQ(frame_->Ops().front(), "AddViewServer");
  // An empty list goes to the default command, which asks this class's dialog and so opens the
  // fixed graph file.
  EXPECT_EQ(graph.GetFirstViewSrvItemObj()->GetInstance(0)->GetFileName(), "/src/graph.dat");
}

}  // namespace
