// The trap settings dialog over a core's trap settings and the channel dialog, worked headless by
// a responder as a user would (PNGs under KRV_UI_SHOTS); the settings, the histories and the
// entered channel checked afterwards. The GUI item lists' containers: the view servers of the
// class and a handler added twice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/profile/RegKey.h"
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "targintf/zircel2/ChannelDlg.h"
#include "targintf/zircel2/ExceptionDlg.h"
#include "targintf/zircel2/ZrTargIntfGui.h"
#include "tests/support/FakeSymbolServer.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;

// Asks the list control itself, so the count is of the rows on screen and not of the settings
// behind them.
int ZrDlgRowCount(Responder& r) {
  return static_cast<int>(::SendMessage(r.Item(CExceptionDlg::kTrapList).Hwnd(), LVM_GETITEMCOUNT, 0, 0));
}

// Reads subitem 2, the action column, from the control. The buffer starts zeroed, so a read that
// writes nothing comes back as an empty string.
std::string ZrDlgAction(Responder& r, int row) {
  char text[64] = {};
  LVITEM item{};
  item.iSubItem = 2;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ::SendMessage(r.Item(CExceptionDlg::kTrapList).Hwnd(), LVM_GETITEMTEXT, static_cast<WPARAM>(row),
                reinterpret_cast<LPARAM>(&item));
  return text;
}

// Both tests work on one settings object and one workspace file that outlive the dialogs, so what
// a dialog stores can be checked after it closes and is seen by a later one in the same test.
class ZrExceptionDlgTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    app_.m_pszHelpFilePath = strdup("/opt/krv/help/zirctarg.chm");
    workspace_ = OpenFile(ZEBStorageIni, files_.Path() + "/workspace.ini", 1, 0);
    // Classes 2 and 5 are not watched; the table lies where BTV says.
    exception_.SetWatched(2, FALSE);
    exception_.SetWatched(5, FALSE);
  }
  // DoModal does not return until the dialog closes, so the responder must be in place before it,
  // and respond has to end the dialog with OK or Cancel. The count of one call shows that the
  // responder was called for a single window.
  INT_PTR Show(const std::function<void(Responder&)>& respond) {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find("Zircel Traps") != std::string::npos) respond(r);
    });
    CExceptionDlg dialog;
    // The dialog gets a pointer to the fixture's settings, so a change taken over by OK is visible
    // in exception_ afterwards, and the next Show starts from it.
    dialog.SetSettings(&exception_, "CPU0");
    dialog.SetHistoryStorage(workspace_.Get());
    const INT_PTR answer = dialog.DoModal();
    EXPECT_EQ(responder.Calls(), 1);
    return answer;
  }
  BOOL Watched(DWORD trap) const { return exception_.IsWatched(trap); }

  CWinApp app_{"zircel2-dlg-test"};
  TempDir files_;
  ComPtr<DIZEBStorage> workspace_;
  CZircelException exception_;
};

TEST_F(ZrExceptionDlgTest, RowsActionsAndTheTableAddressAfterOk) {
  // Must exist before the Help button is clicked; the request it records is checked once the
  // dialog has closed.
  platform::ScopedHelpAnswer help(true);
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_EQ(r.Caption(), "CPU0 - Zircel Traps");
              // A failing ASSERT in here returns from the responder only, not from the test. Eight
              // rows stand for traps 0 to 7.
              ASSERT_EQ(ZrDlgRowCount(r), 8);
              EXPECT_EQ(ZrDlgAction(r, 0), "Stop Target");
              // Row numbers match trap numbers: SetUp stopped watching trap 2, so row 2 starts as
              // "None".
              EXPECT_EQ(ZrDlgAction(r, 2), "None");
              // Row 0 is selected: its action is checked.
              EXPECT_TRUE(r.Item(CExceptionDlg::kActionStop).IsChecked());
              // Rows with different actions leave both radios unchecked; Space stops them all.
              auto list = r.Item(CExceptionDlg::kTrapList);
              ASSERT_TRUE(list.ClickItem(1));
              // Shift extends the selection from row 1 to row 2, so it holds one watched and one
              // unwatched trap, the mixed case.
              ASSERT_TRUE(list.ClickItem(2, 0, LVKF_SHIFT));
              EXPECT_FALSE(r.Item(CExceptionDlg::kActionNone).IsChecked());
              EXPECT_FALSE(r.Item(CExceptionDlg::kActionStop).IsChecked());
              ASSERT_TRUE(platform::ui::KeyStroke(list.Hwnd(), VK_SPACE));
              EXPECT_EQ(ZrDlgAction(r, 1), "Stop Target");
              EXPECT_EQ(ZrDlgAction(r, 2), "Stop Target");
              EXPECT_TRUE(r.Item(CExceptionDlg::kActionStop).IsChecked());
              // Row 5 set to "None" through its radio.
              ASSERT_TRUE(list.ClickItem(5));
              r.Item(CExceptionDlg::kActionNone).Click();
              EXPECT_EQ(ZrDlgAction(r, 5), "None");
              // The automatic position keeps the address box disabled until "at Address".
              EXPECT_TRUE(r.Item(CExceptionDlg::kPositionAuto).IsChecked());
              EXPECT_FALSE(r.Item(CExceptionDlg::kAddressBox).IsEnabled());
              r.Item(CExceptionDlg::kPositionAddress).Click();
              EXPECT_TRUE(r.Item(CExceptionDlg::kAddressBox).IsEnabled());
              HWND focus = ::GetFocus();
              HWND box = r.Item(CExceptionDlg::kAddressBox).Hwnd();
              // The focus may be on the box or on a child window inside it, such as the edit field
              // of a combo box, so both are accepted.
              EXPECT_TRUE(focus == box || ::IsChild(box, focus));
              // Text that does not parse keeps the dialog open, in either position.
              r.Item(CExceptionDlg::kAddressBox).SetText("nowhere");
              r.Item(IDOK).Click();
              EXPECT_TRUE(r.IsOpen());
              r.Item(CExceptionDlg::kPositionAuto).Click();
              // Going back to the automatic position disables the box but leaves "nowhere" in it,
              // and OK is still refused.
              EXPECT_FALSE(r.Item(CExceptionDlg::kAddressBox).IsEnabled());
              r.Item(IDOK).Click();
              EXPECT_TRUE(r.IsOpen());
              // The position has to be switched back first, so that the box is enabled and OK
              // stores an address instead of the automatic position.
              r.Item(CExceptionDlg::kPositionAddress).Click();
              r.Item(CExceptionDlg::kAddressBox).SetText("0x80001000");
              r.Item(CExceptionDlg::kHelpButton).Click();
              r.Shot("zircel2-traps");
              r.Item(IDOK).Click();
            }),
            IDOK);
  // Trap 2 is watched now because Space stopped rows 1 and 2 together; trap 5 alone stays
  // unwatched.
  for (DWORD trap = 0; trap < 8; ++trap) EXPECT_EQ(Watched(trap), trap != 5) << trap;
  // Both variables start with values other than the expected ones, so a call that wrote nothing
  // would fail the checks.
  BOOL automatic = TRUE;
  DWORD base = 0;
  exception_.GetAutomaticBase(&automatic, &base);
  EXPECT_FALSE(automatic);
  EXPECT_EQ(base, 0x80001000u);
  ASSERT_EQ(help.Requests().size(), 1u);
  EXPECT_EQ(help.Requests()[0].data, CExceptionDlg::kHelpContext);
  // The address history is in the workspace, and the next dialog offers it.
  EXPECT_EQ(ReadString(workspace_.Get(), "ExceptionAdrHistory0"), "0x80001000");
  // A second dialog over the same settings and workspace opens with the stored position and
  // address.
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_TRUE(r.Item(CExceptionDlg::kPositionAddress).IsChecked());
              EXPECT_EQ(r.Item(CExceptionDlg::kAddressBox).Text(), "0x80001000");
              r.Item(IDCANCEL).Click();
            }),
            IDCANCEL);
}

TEST_F(ZrExceptionDlgTest, CancelAndTheHeaderDoubleClickLeaveTheSettings) {
  EXPECT_EQ(Show([&](Responder& r) {
              auto list = r.Item(CExceptionDlg::kTrapList);
              // A double click on the header gives the selected rows the checked radio's action,
              // "None" while "Stop Target Execution" is not checked.
              ASSERT_TRUE(list.ClickItem(0));
              // Selects all eight rows. Rows 2 and 5 are "None" and the others "Stop Target", so
              // neither action is shared and the Stop radio is unchecked.
              ASSERT_TRUE(list.ClickItem(7, 0, LVKF_SHIFT));
              EXPECT_FALSE(r.Item(CExceptionDlg::kActionStop).IsChecked());
              ASSERT_TRUE(platform::ui::DoubleClickListColumn(list.Hwnd(), 1));
              for (int row = 0; row < 8; ++row) EXPECT_EQ(ZrDlgAction(r, row), "None") << row;
              // The position and address are changed as well, so Cancel has both kinds of edit to
              // discard.
              r.Item(CExceptionDlg::kPositionAddress).Click();
              r.Item(CExceptionDlg::kAddressBox).SetText("0x1234");
              r.Item(IDCANCEL).Click();
            }),
            IDCANCEL);
  // The traps are as SetUp left them, with only 2 and 5 unwatched, although every row read "None"
  // before Cancel.
  for (DWORD trap = 0; trap < 8; ++trap) EXPECT_EQ(Watched(trap), trap != 2 && trap != 5) << trap;
  BOOL automatic = FALSE;
  exception_.GetAutomaticBase(&automatic, nullptr);
  EXPECT_TRUE(automatic);
}

// A debug server whose command 205 hands out evaluators over a table of symbols.
class CZrDlgSymbolServer : public platform::ObjectRoot, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CZrDlgSymbolServer)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  // Answers one command of one group, and only when the caller passes an array of variants; the
  // new evaluator is returned in its element 0.
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    if (!group || *group != CMDGROUP_ZebDebugServer || command != ZEBCMD_CREATE_EXPR_EVALUATOR || !out ||
        out->vt != (VT_ARRAY | VT_VARIANT))
      return OLECMDERR_E_NOTSUPPORTED;
    ComPtr<fakes::CoFakeEvaluator> evaluator;
    platform::CreateInstance(&evaluator);
    // The evaluator gets a pointer to this server's table, not a copy, so the server must outlive
    // the evaluators it hands out.
    evaluator->symbols = &symbols;
    VARIANT* items = nullptr;
    if (FAILED(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&items)))) return E_FAIL;
    // Releases whatever the caller left in the element before it is overwritten.
    VariantClear(&items[0]);
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = static_cast<IZebExprEvaluator*>(evaluator.Get());
    // The array needs a reference of its own, since the local pointer drops its one on return.
    items[0].punkVal->AddRef();
    // Pairs with SafeArrayAccessData; without it the array stays locked and its owner cannot
    // destroy it.
    SafeArrayUnaccessData(out->parray);
    return S_OK;
  }
  fakes::CSymbols symbols;
};

class ZrChannelDlgTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    // The debug server's evaluator takes numbers and the symbol "chan".
    server_->symbols.table = {{"chan", {3, 4}}, {"0x11", {0x11, 4}}};
    ComPtr<DIZEBStorage> node = OpenFile(ZEBStorageIni, files_.Path() + "/gui.ini", 1, 0);
    ASSERT_TRUE(node);
    // The dialog takes an IStorage, so the opened ini file is asked for that interface. The
    // fixture keeps it, which lets the history of one Show reach the next.
    ASSERT_EQ(node->QueryInterface(IID_PPV_ARGS(&storage_)), S_OK);
  }
  // The dialog under the responder; its answer and the entered channel.
  INT_PTR Show(const std::function<void(Responder&)>& respond, DWORD& channel) {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find("Invoke Channel") != std::string::npos) respond(r);
    });
    CChannelDlg dialog;
    dialog.m_pStorage = storage_;
    dialog.SetSymbolSite(server_->GetUnknown());
    const INT_PTR answer = dialog.DoModal();
    channel = dialog.m_dwChannel;
    return answer;
  }

  TempDir files_;
  ComPtr<CZrDlgSymbolServer> server_;
  ComPtr<IStorage> storage_;
};

TEST_F(ZrChannelDlgTest, ANumberASymbolAndTextThatDoesNotEvaluate) {
  // Text that does not evaluate raises a message box in the middle of the OK click; this answers
  // it, so it must be set up before the dialog runs.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  DWORD channel = 0;
  EXPECT_EQ(Show(
                [&](Responder& r) {
                  r.Item(CChannelDlg::kChannelBox).SetText("no such channel");
                  r.Item(IDOK).Click();
                  EXPECT_TRUE(r.IsOpen());
                  ASSERT_EQ(boxes.Requests().size(), 1u);
                  EXPECT_EQ(boxes.Requests()[0].text, "Can not convert value to an address.");
                  r.Item(CChannelDlg::kChannelBox).SetText("chan");
                  r.Shot("zircel2-invoke-channel");
                  r.Item(IDOK).Click();
                },
                channel),
            IDOK);
  EXPECT_EQ(channel, 3u);
  // The history comes back from the storage, most recent first.
  EXPECT_EQ(Show(
                [&](Responder& r) {
                  // The refused "no such channel" is not what comes back; the accepted "chan" is.
                  EXPECT_EQ(r.Item(CChannelDlg::kChannelBox).Text(), "chan");
                  r.Item(CChannelDlg::kChannelBox).SetText("0x11");
                  r.Item(IDOK).Click();
                },
                channel),
            IDOK);
  EXPECT_EQ(channel, 0x11u);
  EXPECT_EQ(Show([&](Responder& r) { r.Item(IDCANCEL).Click(); }, channel), IDCANCEL);
}

// ---------------------------------------------------------------- the GUI item lists

class ZrGuiItemListTest : public RegistryFixture {};

TEST_F(ZrGuiItemListTest, ViewServersOfTheClassWithAndWithoutItsKey) {
  static constexpr GUID kCore = platform::MakeGuid("6FD33617-DD39-409F-B81A-DB2D9C3E6F63");
  constexpr const char* kView = "{2BA3B19F-822A-415B-A169-E194E3878E93}";
  // Made while the registry has no key for the class, so reading its view servers answers false
  // and the list stays empty.
  CZrCoreTargIntfGuiItemList without(kCore);
  ASSERT_TRUE(without.Container());
  EXPECT_FALSE(without.Container()->ReadOwnViewServers(kCore));
  EXPECT_EQ(without.Container()->ViewServers().GetSize(), 0);

  const std::string base = "Software\\Quendra\\Korvan4\\4.5\\View Server";
  {
    // The lookup takes two steps: the class's key holds the view's id with a name as default
    // value, and the key of that name leads back to the id.
    Win32Ext::CRegKey offered(HKEY_LOCAL_MACHINE, (base + "\\{6FD33617-DD39-409F-B81A-DB2D9C3E6F63}\\" + kView).c_str(),
                              1);
    ASSERT_TRUE(offered.SetValue(nullptr, "Zr2TargIntfView"));
    Win32Ext::CRegKey own(HKEY_LOCAL_MACHINE, (base + "\\Zr2TargIntfView").c_str(), 1);
    ASSERT_TRUE(own.SetValue(nullptr, kView));
    ASSERT_TRUE(own.SetValue("NetViewServer", DWORD{1}));
  }
  // A new list is made after the keys exist. It already holds the view server before
  // ReadOwnViewServers is called on it here.
  CZrCoreTargIntfGuiItemList with(kCore);
  ASSERT_EQ(with.Container()->ViewServers().GetSize(), 1);
  EXPECT_EQ(with.Container()->ViewServers().GetAt(0), "Zr2TargIntfView");
  EXPECT_TRUE(with.Container()->ReadOwnViewServers(kCore));
}

TEST_F(ZrGuiItemListTest, AHandlerAddedTwiceIsKeptOnce) {
  CZrPvxTargIntfGuiItemList list(CMDGROUP_ZrPvxTargIntf);
  ComPtr<CBasicOleTarCmdHndlIntfImpl<CZrPvxTargIntfDlgHandler>> handler;
  ASSERT_EQ(platform::CreateInstance(&handler), S_OK);
  IUnknown* item = static_cast<IZEBMenuItem*>(handler.Get());
  // The list made its own handler of command 8; another one for the same command is not added.
  EXPECT_EQ(list.AddMenuItem(item), S_OK);
  EXPECT_EQ(list.AddMenuItem(item), S_OK);
  // Both additions answer S_OK, so the removals show what was kept: the first finds an entry and
  // the second finds none. A duplicate would give S_OK again.
  EXPECT_EQ(list.RemoveMenuItem(item), S_OK);
  EXPECT_EQ(list.RemoveMenuItem(item), S_FALSE);
  // Not a GUI item at all.
  ComPtr<CZrDlgSymbolServer> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  // The object is a working COM object whose map offers only IOleCommandTarget, so it is refused
  // for lacking an item interface and not for being null.
  EXPECT_EQ(list.AddMenuItem(other->GetUnknown()), E_INVALIDARG);
}

}  // namespace
