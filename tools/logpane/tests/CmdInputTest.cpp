// The command input bar: the history as a table (additions, Up and Down, store and load), and
// the bar in the window worked as the user works it, with a recording command handler: Enter,
// Tab, the candidate menu, the "Command :" button, the drop-down, the info line and the
// settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/com/Object.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tools/logpane/CmdHistory.h"
#include "tools/logpane/CmdInputBar.h"
#include "tools/logpane/res/resource.h"
#include "tools/logpane/tests/LogpaneFixture.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// ---------------------------------------------------------------- the history

std::vector<std::string> CmdUpDown(CCmdHistory& history, const std::string& keys) {
  std::vector<std::string> shown;
  for (char key : keys) {
    std::string text;
    // Every key but 'U' counts as Down.
    const bool moved = key == 'U' ? history.Older(text) : history.Newer(text);
    // A refused step is noted as "-", which no test uses as a command.
    shown.push_back(moved ? text : "-");
  }
  return shown;
}

// Opens an XML storage in the fixture's directory. handler_ is declared before root_, so the node
// goes before the handler that made it.
class CmdHistoryStorage : public LogpaneFixture {
 protected:
  void SetUp() override {
    LogpaneFixture::SetUp();
    ASSERT_TRUE(handler_.Create());
    ASSERT_TRUE(handler_.CreateFile(ZEBStorageXml, (dir_ + "/history.xml").c_str(), root_));
  }
  // Looks at each index below upTo without stopping at a gap, so a leftover entry behind one still
  // shows. The default of 14 lies above the twelve entries the test writes.
  std::vector<std::string> Stored(CZEBStorageWrapper& node, int upTo = 14) {
    std::vector<std::string> names;
    for (int n = 0; n < upTo; ++n)
      if (node.ExistEntry(("Cmd" + std::to_string(n)).c_str())) names.push_back("Cmd" + std::to_string(n));
    return names;
  }
  CZEBStorageHandlerWrapper handler_;
  CZEBStorageWrapper root_;
};

// Adding "1" again to eight entries moves it to the front and drops nothing, while a ninth new
// command pushes out the oldest, "1".
TEST(LogpaneCmdHistory, AdditionsKeepOneCopyInFrontAndAtMostEight) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> entries;
  } cases[] = {
      {{"a", "b", "a"}, {"a", "b"}},
      {{"a", "A"}, {"A", "a"}},  // case matters
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"9", "8", "7", "6", "5", "4", "3", "2"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "1"}, {"1", "8", "7", "6", "5", "4", "3", "2"}},
  };
  for (const Case& c : cases) {
    CCmdHistory history;
    for (const std::string& text : c.added) history.Add(text);
    EXPECT_EQ(history.Entries(), c.entries) << c.added.size();
  }
}

TEST(LogpaneCmdHistory, UpAndDownBrowseFromTheNewest) {
  CCmdHistory history;
  EXPECT_EQ(CmdUpDown(history, "UD"), (std::vector<std::string>{"-", "-"}));
  history.Add("A");
  history.Add("B");
  // A refused step still leaves the list: the third Up goes past A, so the first Down gives A and
  // not B. The last Down goes past B in the same way, so the next Up gives B.
  EXPECT_EQ(CmdUpDown(history, "UUUDDD"), (std::vector<std::string>{"B", "A", "-", "A", "B", "-"}));
  // An addition starts again at the newest.
  EXPECT_EQ(CmdUpDown(history, "U"), (std::vector<std::string>{"B"}));
  // Browsing stands on B; had the addition kept that place, the next Up would show something older
  // than C.
  history.Add("C");
  EXPECT_EQ(CmdUpDown(history, "UU"), (std::vector<std::string>{"C", "B"}));
}

TEST_F(CmdHistoryStorage, NineCommandsStoreEightAndLoadingStopsAtAGapButTakesMoreThanEight) {
  CCmdInputBar bar;  // no window: the history lives in the object
  for (int i = 1; i <= 9; ++i) bar.History().Add("cmd " + std::to_string(i));
  CZEBStorageWrapper logpane;
  ASSERT_TRUE(root_.OpenKey("Logpane", TRUE, logpane));
  bar.StoreSettings(logpane);
  CZEBStorageWrapper stored;
  ASSERT_TRUE(logpane.OpenKey("History", FALSE, stored));
  // Nine additions kept cmd 9 to cmd 2, and Cmd0 is the newest, so the order of the names is the
  // order of the history.
  EXPECT_EQ(Stored(stored), (std::vector<std::string>{"Cmd0", "Cmd1", "Cmd2", "Cmd3", "Cmd4", "Cmd5", "Cmd6", "Cmd7"}));
  std::string newest;
  stored.ReadString("Cmd0", newest);
  EXPECT_EQ(newest, "cmd 9");

  // Twelve stored entries load; the next addition trims to eight.
  for (int n = 0; n < 12; ++n)
    stored.WriteString(("Cmd" + std::to_string(n)).c_str(), ("old " + std::to_string(n)).c_str());
  CCmdInputBar loaded;
  loaded.RestoreSettings(logpane);
  EXPECT_EQ(loaded.History().Entries().size(), 12u);
  // Loading does not trim, an addition does: "new" goes in front of old 0 to old 11, and the first
  // eight stay, so index 7 holds old 6.
  loaded.History().Add("new");
  EXPECT_EQ(loaded.History().Entries().size(), 8u);
  EXPECT_EQ(loaded.History().Entries()[0], "new");
  EXPECT_EQ(loaded.History().Entries()[7], "old 6");

  // Entries 0, 1 and 3: reading stops at the missing 2.
  CZEBStorageWrapper gap;
  ASSERT_TRUE(root_.OpenKey("Gap", TRUE, gap));
  for (const char* name : {"Cmd0", "Cmd1", "Cmd3"}) gap.WriteString(name, name);
  CCmdHistory history;
  history.Add("before");
  // Loading replaces what the history held, so "before" is gone.
  history.Load(gap);
  EXPECT_EQ(history.Entries(), (std::vector<std::string>{"Cmd0", "Cmd1"}));

  // A store over the longer stored history leaves none of its entries.
  CCmdInputBar shorter;
  shorter.History().Add("only");
  // The key still holds Cmd0 to Cmd11 from above. If storing only wrote its one entry, Cmd1 to
  // Cmd11 would come back with the next load.
  shorter.StoreSettings(logpane);
  CZEBStorageWrapper again;
  ASSERT_TRUE(logpane.OpenKey("History", FALSE, again));
  EXPECT_EQ(Stored(again), (std::vector<std::string>{"Cmd0"}));
}

// ---------------------------------------------------------------- the bar in the window

// A handler that records what the window asks and knows a few commands.
class CmdRecordingHandler : public platform::ObjectRoot, public IZEBCommandHandler {
 public:
  BEGIN_COM_MAP(CmdRecordingHandler)
  COM_INTERFACE_ENTRY(IZEBCommandHandler)
  END_COM_MAP()

  HRESULT Execute(BSTR command, LONG* accepted) override {
    // Recorded whatever the answer will be, so refused commands are in the list too.
    executed.push_back(platform::BstrToUtf8(command));
    *accepted = accept ? 1 : 0;
    return S_OK;
  }
  // The candidates reach the window through the pane during this call, and the answer only says
  // whether to show them. pane must be set, as SetUp does.
  HRESULT ListCompletions(BSTR text, LONG* show) override {
    listed.push_back(platform::BstrToUtf8(text));
    const std::vector<std::string> matches = Matching(platform::BstrToUtf8(text));
    for (const std::string& m : matches) pane->AddCompletion(Bstr(m).Get());
    *show = matches.empty() ? 0 : 1;
    return S_OK;
  }
  // "ch" gives checksum with a count of 1, "pro" gives "pro" back with 2. Detach hands the string
  // to the caller, who frees it.
  HRESULT Complete(BSTR text, BSTR* completed, LONG* matches) override {
    const std::vector<std::string> found = Matching(platform::BstrToUtf8(text));
    *matches = static_cast<LONG>(found.size());
    *completed = Bstr(found.size() == 1 ? found[0] : platform::BstrToUtf8(text)).Detach();
    return S_OK;
  }
  // A prefix match with case; an empty prefix matches all commands, in their order.
  std::vector<std::string> Matching(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& c : commands)
      if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    return found;
  }

  std::vector<std::string> commands{"checksum", "empty", "erase", "program", "protect", "verify"};
  std::vector<std::string> executed, listed;
  bool accept = true;
  // Not counted: the pane is given this handler, and counted pointers both ways could keep the two
  // alive.
  IZEBLogpane* pane = nullptr;
};

// The menu's item texts, and the second one chosen.
struct CmdMenuSeen {
  std::vector<std::string> items;
  UINT firstId = 0;
};
// The returned id is the simulated choice, and 0 means that nothing was chosen.
UINT CmdChooseSecond(HMENU menu, void* context) {
  auto* seen = static_cast<CmdMenuSeen*>(context);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    seen->items.push_back(text);
  }
  seen->firstId = GetMenuItemID(menu, 0);
  return GetMenuItemCount(menu) > 1 ? GetMenuItemID(menu, 1) : 0;
}

// ShowBar has to run before Type, Key, Selection or DropDown, which use the window handles it
// finds; Input asks the pane and works without a bar.
class CmdInputTest : public LogpaneFixture {
 protected:
  void SetUp() override {
    LogpaneFixture::SetUp();
    // A fatal assertion inside OpenWindow ends only that function; the macro stops SetUp as well.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_EQ(control_.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&pane_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&handler_), S_OK);
    handler_->pane = pane_.Get();
  }
  void TearDown() override {
    // The handler's raw pane pointer must not be used after this, so the control lets go of the
    // handler first. pane_ is null when SetUp stopped early.
    if (pane_) pane_->SetCommandHandler(nullptr);
    pane_ = nullptr;
    LogpaneFixture::TearDown();
  }
  void ShowBar() {
    ASSERT_EQ(pane_->ShowCommandBar(TRUE), S_OK);
    frame_ = ::GetParent(view_);
    // ShowInputBar gives the bar its dialog id as control id, so GetDlgItem finds it.
    bar_ = ::GetDlgItem(frame_, IDD_CMDBAR);
    ASSERT_NE(bar_, nullptr);
    input_ = ::GetDlgItem(bar_, IDC_CMD_INPUT);
    ASSERT_NE(input_, nullptr);
    // The input is a ComboBoxEx, and its inner edit control is what takes the keys and holds the
    // selection.
    edit_ = reinterpret_cast<HWND>(SendMessage(input_, CBEM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit_, nullptr);
    Pump();
  }
  void Type(const std::string& text) { platform::ui::DialogItem(edit_).SetText(text); }
  void Key(WPARAM key) {
    ASSERT_TRUE(platform::ui::KeyStroke(edit_, key));
    Pump();
  }
  std::string Input() {
    Bstr text;
    EXPECT_EQ(pane_->GetCommandText(&text), S_OK);
    return text.Utf8();
  }
  // Two equal numbers mean a caret with nothing selected.
  std::pair<int, int> Selection() const {
    DWORD start = 0, end = 0;
    SendMessage(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
  }
  std::vector<std::string> DropDown() {
    // The list is opened before it is read and stays open; the caller closes it.
    SendMessage(input_, CB_SHOWDROPDOWN, TRUE, 0);
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessage(input_, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[128] = {};
      COMBOBOXEXITEM item{};
      item.mask = CBEIF_TEXT;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(input_, CBEM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
      items.push_back(text);
    }
    return items;
  }

  ComPtr<IZEBLogpane> pane_;
  ComPtr<CmdRecordingHandler> handler_;
  HWND frame_ = nullptr, bar_ = nullptr, input_ = nullptr, edit_ = nullptr;
};

TEST_F(CmdInputTest, EnterRunsAnAcceptedCommandAndBeepsWithoutAHandlerOrWhenRefused) {
  ShowBar();
  platform::ScopedBeepCounter beeps;
  Key(VK_RETURN);  // empty: nothing
  EXPECT_EQ(beeps.Count(), 0u);

  Type("erase");  // no handler: selected, a beep, no history
  Key(VK_RETURN);
  EXPECT_EQ(beeps.Types(), std::vector<UINT>{MB_ICONWARNING});
  EXPECT_EQ(Input(), "erase");
  // All five letters are selected, so the next typed key replaces the text.
  EXPECT_EQ(Selection(), std::make_pair(0, 5));
  Key(VK_UP);
  EXPECT_EQ(Input(), "erase");  // nothing to show

  ASSERT_EQ(pane_->SetCommandHandler(handler_->GetUnknown()), S_OK);
  Type("program app.hex");
  Key(VK_RETURN);
  EXPECT_EQ(handler_->executed, std::vector<std::string>{"program app.hex"});
  EXPECT_EQ(Input(), "");
  // Still the one beep from before: an accepted command makes none.
  EXPECT_EQ(beeps.Count(), 1u);
  handler_->accept = false;
  Type("bogus");
  Key(VK_RETURN);
  EXPECT_EQ(beeps.Count(), 2u);
  EXPECT_EQ(Input(), "bogus");

  // Up shows the accepted command with the caret at its end; the refused one is not there.
  Key(VK_UP);
  EXPECT_EQ(Input(), "program app.hex");
  EXPECT_EQ(Selection(), std::make_pair(15, 15));
  // The second Up finds nothing older and leaves the input; it still went past the entry, so Down
  // comes back to the same one.
  Key(VK_UP);
  EXPECT_EQ(Input(), "program app.hex");
  Key(VK_DOWN);
  EXPECT_EQ(Input(), "program app.hex");
  // The accepted command and the refused one; the "erase" typed before the handler was set never
  // reached it.
  EXPECT_EQ(handler_->executed.size(), 2u);
}

TEST_F(CmdInputTest, TabCompletesOneMatchAndShowsSeveralInTheMenuAsTheButtonDoes) {
  ShowBar();
  ASSERT_EQ(pane_->SetCommandHandler(handler_->GetUnknown()), S_OK);
  Type("ch");
  {
    // The scope would answer a menu with no choice; zero calls show that none opened.
    platform::ui::ScopedMenuAnswer none(0u);
    Key(VK_TAB);
    EXPECT_EQ(none.Calls(), 0);
  }
  EXPECT_EQ(Input(), "checksum");
  EXPECT_EQ(Selection(), std::make_pair(8, 8));

  Type("xyz");  // no match: nothing
  {
    platform::ui::ScopedMenuAnswer none(0u);
    Key(VK_TAB);
    EXPECT_EQ(none.Calls(), 0);
  }
  EXPECT_EQ(Input(), "xyz");

  Type("pro");
  CmdMenuSeen seen;
  {
    platform::ui::ScopedMenuAnswer answer(&CmdChooseSecond, &seen);
    // Two commands start with "pro", so Tab opens the menu in place of completing.
    Key(VK_TAB);
    EXPECT_EQ(answer.Calls(), 1);
  }
  EXPECT_EQ(seen.items, (std::vector<std::string>{"program", "protect"}));
  EXPECT_EQ(seen.firstId, static_cast<UINT>(ID_CMD_CANDIDATE_FIRST));
  EXPECT_EQ(Input(), "protect");  // in the input, not run
  EXPECT_TRUE(handler_->executed.empty());

  // "Command :" offers the candidates of the text as it is, an empty one too.
  Type("");
  CmdMenuSeen all;
  {
    platform::ui::ScopedMenuAnswer answer(&CmdChooseSecond, &all);
    platform::ui::DialogItem(::GetDlgItem(bar_, IDC_CMD_BUTTON)).Click();
    Pump();
    EXPECT_EQ(answer.Calls(), 1);
  }
  EXPECT_EQ(handler_->listed.back(), "");
  EXPECT_EQ(all.items, handler_->commands);
  // "empty" is the second of the six commands, the one CmdChooseSecond picks, and not an empty
  // input.
  EXPECT_EQ(Input(), "empty");
  EXPECT_TRUE(handler_->executed.empty());
  EXPECT_TRUE(platform::ui::DialogItem(::GetDlgItem(bar_, IDC_CMD_BUTTON)).IsEnabled());
}

TEST_F(CmdInputTest, SetCommandTextRunsOnlyOnceTheBarWasShownAndVisibilityFollowsTheBar) {
  ASSERT_EQ(pane_->SetCommandHandler(handler_->GetUnknown()), S_OK);
  // Starts as TRUE so that a call that wrote nothing would fail the check.
  BOOL visible = TRUE;
  EXPECT_EQ(pane_->IsCommandBarVisible(&visible), S_OK);
  EXPECT_FALSE(visible);
  // S_OK says nothing about running: the bar gets its link to the frame in ShowInputBar, which has
  // not run yet.
  EXPECT_EQ(pane_->SetCommandText(Bstr("erase").Get(), TRUE), S_OK);
  EXPECT_TRUE(handler_->executed.empty());  // no frame link yet
  EXPECT_EQ(Input(), "");

  ShowBar();
  EXPECT_EQ(pane_->IsCommandBarVisible(&visible), S_OK);
  EXPECT_TRUE(visible);
  EXPECT_EQ(pane_->ShowCommandBar(TRUE), S_OK);  // shown already: the same window
  EXPECT_EQ(::GetDlgItem(frame_, IDD_CMDBAR), bar_);
  EXPECT_EQ(pane_->SetCommandText(Bstr("verify a.hex").Get(), FALSE), S_OK);
  EXPECT_EQ(Input(), "verify a.hex");
  EXPECT_EQ(Selection(), std::make_pair(12, 12));
  EXPECT_TRUE(handler_->executed.empty());

  EXPECT_EQ(pane_->ShowCommandBar(FALSE), S_OK);
  EXPECT_EQ(::GetDlgItem(frame_, IDD_CMDBAR), nullptr);
  EXPECT_EQ(pane_->IsCommandBarVisible(&visible), S_OK);
  EXPECT_FALSE(visible);
  // Runs with the bar hidden, since hiding destroys the window but leaves the link to the frame.
  EXPECT_EQ(pane_->SetCommandText(Bstr("erase").Get(), TRUE), S_OK);
  EXPECT_EQ(handler_->executed, std::vector<std::string>{"erase"});
  // Without a handler the text is not run: no history, no beep.
  ASSERT_EQ(pane_->SetCommandHandler(nullptr), S_OK);
  platform::ScopedBeepCounter beeps;
  EXPECT_EQ(pane_->SetCommandText(Bstr("empty").Get(), TRUE), S_OK);
  EXPECT_EQ(beeps.Count(), 0u);

  // Shown again: the history came along, the text did not.
  ShowBar();
  EXPECT_EQ(Input(), "");
  Key(VK_UP);
  EXPECT_EQ(Input(), "erase");
  // A second Up changes nothing, so "erase" is the only entry: "verify a.hex" was only put in the
  // input, and "empty" had no handler.
  Key(VK_UP);
  EXPECT_EQ(Input(), "erase");
}

TEST_F(CmdInputTest, InfoLineDropDownLayoutAndPicture) {
  Bstr info;
  EXPECT_EQ(pane_->SetInfoText(Bstr("before").Get()), S_OK);  // no bar window: nothing
  EXPECT_EQ(pane_->GetInfoText(&info), S_OK);
  EXPECT_EQ(info.Utf8(), "");
  EXPECT_EQ(pane_->SetInfoText(Bstr("").Get()), E_INVALIDARG);
  EXPECT_EQ(pane_->GetInfoText(nullptr), E_POINTER);
  ShowBar();
  EXPECT_EQ(pane_->SetInfoText(Bstr("Target connected").Get()), S_OK);
  Bstr shown;
  EXPECT_EQ(pane_->GetInfoText(&shown), S_OK);
  EXPECT_EQ(shown.Utf8(), "Target connected");

  for (const char* command : {"erase", "program app.hex", "verify app.hex"})
    ASSERT_EQ(pane_->AddToHistory(Bstr(command).Get()), S_OK);
  // An empty command is accepted but not kept, as the three items below show.
  EXPECT_EQ(pane_->AddToHistory(Bstr("").Get()), S_OK);
  EXPECT_EQ(DropDown(), (std::vector<std::string>{"verify app.hex", "program app.hex", "erase"}));
  // Index 1 counts from the newest, so it is "program app.hex", whose 15 characters set the caret.
  platform::ui::DialogItem(reinterpret_cast<HWND>(SendMessage(input_, CBEM_GETCOMBOCONTROL, 0, 0))).Select(1);
  Pump();
  EXPECT_EQ(Input(), "program app.hex");
  EXPECT_EQ(Selection(), std::make_pair(15, 15));
  SendMessage(input_, CB_SHOWDROPDOWN, FALSE, 0);
  ASSERT_EQ(pane_->ClearHistory(), S_OK);
  EXPECT_TRUE(DropDown().empty());
  SendMessage(input_, CB_SHOWDROPDOWN, FALSE, 0);

  // The bar lies along the frame's bottom; the input and the info line reach its right edge.
  RECT frame{}, bar{}, input{}, line{}, button{};
  ::GetClientRect(frame_, &frame);
  ::GetWindowRect(bar_, &bar);
  ::GetWindowRect(input_, &input);
  ::GetWindowRect(::GetDlgItem(bar_, IDC_CMD_INFO), &line);
  ::GetWindowRect(::GetDlgItem(bar_, IDC_CMD_BUTTON), &button);
  EXPECT_EQ(bar.right - bar.left, frame.right);
  EXPECT_EQ(input.right, bar.right - 1);
  EXPECT_EQ(line.right, bar.right - 1);
  // The + 1 lets the button's edge touch the input without overlapping it.
  EXPECT_LT(button.right, input.left + 1);
  Type("program app.hex");
  Pump();
  platform::ui::ShotWindow(host_.m_hWnd, "logpane-command-bar");

  EXPECT_EQ(pane_->ClearInfoText(), S_OK);
  EXPECT_EQ(pane_->GetInfoText(&shown), S_OK);
  EXPECT_EQ(shown.Utf8(), "");
}

TEST_F(CmdInputTest, TheHistoryGoesWithTheSettingsUnderLogpane) {
  CZEBStorageHandlerWrapper handler;
  ASSERT_TRUE(handler.Create());
  CZEBStorageWrapper root;
  ASSERT_TRUE(handler.CreateFile(ZEBStorageXml, (dir_ + "/settings.xml").c_str(), root));
  EXPECT_EQ(viewSrv_->Init(nullptr, root.GetUnknown()), S_FALSE);
  ASSERT_EQ(pane_->AddToHistory(Bstr("erase").Get()), S_OK);
  ASSERT_EQ(pane_->AddToHistory(Bstr("program app.hex").Get()), S_OK);
  EXPECT_EQ(viewSrv_->StoreSettings(), S_OK);
  CZEBStorageWrapper history;
  // The dotted name walks two levels, the same node as opening Logpane and then History.
  ASSERT_TRUE(root.OpenKey("Logpane.History", FALSE, history));
  std::string newest;
  EXPECT_TRUE(history.ReadString("Cmd0", newest));
  EXPECT_EQ(newest, "program app.hex");

  // Clearing first makes sure that what Up shows comes from the storage.
  ASSERT_EQ(pane_->ClearHistory(), S_OK);
  EXPECT_EQ(viewSrv_->RestoreSettings(), S_OK);
  ShowBar();
  Key(VK_UP);
  EXPECT_EQ(Input(), "program app.hex");
}

}  // namespace
