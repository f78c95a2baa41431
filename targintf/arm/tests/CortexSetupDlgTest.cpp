// The Cortex target interface's setup sheet, its pages and the JTAG chain dialog, offscreen and
// driven by the responder; the object's menu commands and its ITargIntfCompSetupDlg over krvtarg's
// generic object; the device access settings through the generic object's dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "targintf/arm/JtagConfigDlg.h"
#include "targintf/arm/SetupDlg.h"
#include "targintf/arm/tests/CortexBench.h"
#include "tests/support/HostGuiFakes.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// The tail that the sheet's titles share, since a core name and role can stand before it; tests
// match it with find, not equality. Its address also serves to locate this module's string table
// in the menu test.
constexpr const char* kSheetTitle = "Cortex Jtag Target Interface Setup";

// The texts of the message boxes shown while it lives (each answered OK).
class BoxLog {
 public:
  // Copies the texts in the order the boxes came up. Tests compare the whole vector, so an extra
  // or repeated box fails them as much as a missing one.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& request : answers_.Requests()) texts.push_back(request.text);
    return texts;
  }
  // Without a box this is an empty string, as back() on an empty list would be undefined.
  std::string LastCaption() const {
    const auto requests = answers_.Requests();
    return requests.empty() ? std::string() : requests.back().caption;
  }

 private:
  platform::ScopedMessageBoxAnswer answers_{IDOK};
};

// ---------------------------------------------------------------- the sheet on its own

class CortexSetupSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset wait time and the clock are not set here, so the general page test sees the values
    // a freshly declared setup has. The core type matters as well: the connect page test expects
    // item 244 disabled for a Cortex-M core.
    setup_.Declare(FALSE);
    setup_.SetCoreType("CORTEXM3");
    // As a load leaves them: the device access server and its one target port.
    setup_.m_portType.SetItemValue(JtagCortexPortZan);
    setup_.m_targetPortId.SetItemValue(kDefaultTargetPortId);
    // Run passes this flag on as the sheet's role, which gives its sheets the general and connect
    // pages.
    info_.m_isMaster.SetItemValue(TRUE);
    info_.m_fullCoreName.SetItemValue("Mcu1.C0");
  }
  // Runs a sheet (master: general and connect pages; first page as given) with the responder.
  INT_PTR Run(const std::function<void(Responder&)>& respond, UINT firstPage = 0, BOOL hidden = FALSE) {
    // The sheet gets the fixture's own setup, so what OK stores can be read from setup_ once Run
    // returns. The role comes from info_, and the last argument selects the page that opens first.
    CSetupDlg sheet(setup_, nullptr, hidden, info_.m_isMaster.GetItemValue(), FALSE, firstPage);
    sheet.SetInfo(&info_);
    sheet.SetCaptionText(info_.m_fullCoreName.GetItemValue());
    // Other dialogs can open on top of the sheet, such as the chain dialog; the caption test keeps
    // the callback, which clicks by item number, away from them.
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kSheetTitle) != std::string::npos) respond(r);
    });
    return sheet.DoModal();
  }
  CSetup setup_;
  CInfo info_;
};

TEST_F(CortexSetupSheetTest, PagesAndTitleFollowTheCoresRole) {
  // A slave whose master is enabled: nothing of its own to edit without the hidden pages.
  CSetupDlg slave(setup_, nullptr, FALSE, FALSE, FALSE);
  EXPECT_EQ(slave.GetPageCount(), 0);
  // The hidden flag adds one page: a slave goes from 0 to 1, and a master has it after its own
  // two, at index 2, where the information page test opens it.
  CSetupDlg slaveHidden(setup_, nullptr, TRUE, FALSE, FALSE);
  EXPECT_EQ(slaveHidden.GetPageCount(), 1);
  CSetupDlg master(setup_, nullptr, FALSE, TRUE, FALSE);
  EXPECT_EQ(master.GetPageCount(), 2);

  struct Case {
    BOOL master, editableSlave;
    const char* title;
  };
  const Case cases[] = {{TRUE, FALSE, "Mcu1.C0 (Master) - Cortex Jtag Target Interface Setup"},
                        {FALSE, TRUE, "Mcu1.C0 - Cortex Jtag Target Interface Setup"},
                        {FALSE, FALSE, "Mcu1.C0 (Slave) - Cortex Jtag Target Interface Setup"}};
  for (const Case& c : cases) {
    // Hidden pages are switched on for all three roles because the plain slave of the last case
    // would otherwise have no page to show.
    CSetupDlg sheet(setup_, nullptr, TRUE, c.master, c.editableSlave);
    sheet.SetInfo(&info_);
    sheet.SetCaptionText("Mcu1.C0");
    std::string title;
    // The title is copied inside the responder because the window exists only while DoModal runs.
    ScopedResponder responder([&](Responder& r) {
      title = r.Caption();
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(title, c.title);
  }
}

TEST_F(CortexSetupSheetTest, GeneralPageChecksResetWaitAndClockAndStoresTheItems) {
  BoxLog boxes;
  bool keptOpen = false, focusOnWait = false;
  std::string wait, clock;
  const INT_PTR answer = Run([&](Responder& r) {
    // These are read before any edit, so they show what the page loaded rather than what the
    // responder typed.
    wait = r.Item(275).Text();
    clock = r.Item(277).Text();
    EXPECT_TRUE(r.Item(339).IsChecked());
    EXPECT_FALSE(r.Item(341).IsEnabled());
    EXPECT_FALSE(r.Item(410).IsEnabled());
    EXPECT_EQ(r.Item(407).Text(), "0 TAPs and 0 IR Bits before target\r\n0 TAPs and 0 IR Bits after target");
    r.Shot("armjtag-setup-general");
    // 5001 is refused and 4000 below is accepted. A refusal shows one box, leaves the sheet open
    // and puts the focus back on the field at fault.
    r.Item(275).SetText("5001");
    r.Item(IDOK).Click();
    // Openness and focus have to be sampled between the two OK clicks, since the second one closes
    // the sheet.
    keptOpen = r.IsOpen();
    focusOnWait = r.Item(275).HasFocus();
    r.Item(275).SetText("4000");
    // The general page takes 200000 here, while the connect page refuses 50001 in an edit with the
    // same item number; the page that opens first decides which edit 277 reaches.
    r.Item(277).SetText("200000");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(wait, "500");
  EXPECT_EQ(clock, "1000");
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(focusOnWait);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid reset wait time selected !"});
  EXPECT_EQ(setup_.m_resetWaitTime.GetItemValue(), 4000u);
  EXPECT_EQ(setup_.m_maxJtagClk.GetItemValue(), 200000u);
  // The responder never touched the port selections, so they must come through loading and storing
  // with the values SetUp gave them.
  EXPECT_EQ(setup_.m_portType.GetItemValue(), JtagCortexPortZan);
  EXPECT_EQ(setup_.m_targetPortId.GetItemValue(), kDefaultTargetPortId);
  EXPECT_EQ(setup_.m_dpType.GetItemValue(), JtagCortexDpJtag);
}

TEST_F(CortexSetupSheetTest, ConnectPageLoadsAndStoresClockOptionAndScript) {
  // All bits set, or -1, stands for no clock change: the page shows it as an unchecked box with a
  // disabled edit reading 0.
  setup_.m_changeJtagClk.SetItemValue(0xFFFFFFFFu);
  setup_.m_connOption.SetItemValue(0x12);
  BoxLog boxes;
  // Each flag starts at the opposite of what is expected below, so the test also fails if the
  // responder never runs.
  bool clockChecked = true, clockEnabled = true, keptOpen = false;
  std::string clock, option, result;
  INT_PTR answer = Run(
      [&](Responder& r) {
        clockChecked = r.Item(223).IsChecked();
        clockEnabled = r.Item(277).IsEnabled();
        clock = r.Item(277).Text();
        option = r.Item(327).Text();
        result = r.Item(204).Text();
        EXPECT_FALSE(r.Item(244).IsEnabled());  // a Cortex-M core has no caches to invalidate
        r.Shot("armjtag-setup-connect");
        // The first click checks the box, and the edit must become usable at once, without leaving
        // the page.
        r.Item(223).Click();
        EXPECT_TRUE(r.Item(277).IsEnabled());
        // One above the highest accepted value; 50000 passes in the second run below.
        r.Item(277).SetText("50001");
        r.Item(IDOK).Click();
        keptOpen = r.IsOpen();
        r.Item(223).Click();  // unchecked: -1 whatever the edit holds
        r.Item(IDOK).Click();
      },
      1);
  EXPECT_EQ(answer, IDOK);
  EXPECT_FALSE(clockChecked);
  EXPECT_FALSE(clockEnabled);
  EXPECT_EQ(clock, "0");
  EXPECT_EQ(option, "Break running application");  // 0x12: option 2
  EXPECT_EQ(result, "No errors found");
  EXPECT_TRUE(keptOpen);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid Jtag Clock selected !"});
  EXPECT_EQ(setup_.m_changeJtagClk.GetItemValue(), 0xFFFFFFFFu);
  // Only the chosen option is written back: 0x12 was loaded as option 2 and is stored as 2,
  // without the 0x10.
  EXPECT_EQ(setup_.m_connOption.GetItemValue(), 2);

  // A checked clock within the range is stored.
  answer = Run(
      [&](Responder& r) {
        // The first run left -1 in the setup, so the box opens unchecked again and a single click
        // checks it.
        r.Item(223).Click();
        r.Item(277).SetText("50000");
        r.Item(IDOK).Click();
      },
      1);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(setup_.m_changeJtagClk.GetItemValue(), 50000u);
}

TEST_F(CortexSetupSheetTest, AnInvalidScriptLineIsNamedAndSelected) {
  int start = -1, end = -1;
  bool keptOpen = false;
  std::string result;
  Run(
      [&](Responder& r) {
        // Only the third line is wrong. The two valid lines before it make both the reported line
        // number and the selection offset distinguishable from the start of the text.
        r.Item(202).SetText("SET 0x20000000 0x1\r\nWAIT 10\r\nNOSUCH 1 2\r\nWAIT 5");
        r.Item(IDOK).Click();
        keptOpen = r.IsOpen();
        result = r.Item(204).Text();
        DWORD from = 0, to = 0;
        // EM_GETSEL returns character offsets into the whole text, and each \r\n counts as two
        // characters.
        SendMessage(r.Item(202).Hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        start = static_cast<int>(from);
        end = static_cast<int>(to);
        // The script must be valid by now, or the second OK would be refused like the first and
        // the sheet would stay open.
        r.Item(202).SetText("SET 0x20000000 0x1\r\nWAIT 10");
        r.Item(IDOK).Click();
      },
      1);
  EXPECT_TRUE(keptOpen);
  // rfind with position 0 is a starts-with test; the rest of the message is left open. Lines are
  // counted from 1.
  EXPECT_EQ(result.rfind("Line 3: ", 0), 0u) << result;
  const std::string firstTwo = "SET 0x20000000 0x1\r\nWAIT 10\r\n";
  // The first line has 18 characters and the second 7, each followed by two for \r\n, so the
  // selection must start at 20 + 9 = 29.
  EXPECT_EQ(start, static_cast<int>(firstTwo.size()));
  EXPECT_GT(end, start);
  // One command for each line of the corrected script; nothing of the refused four-line text was
  // added to the list.
  EXPECT_EQ(setup_.m_initScript.GetInitCmdList().GetSize(), 2);
}

TEST_F(CortexSetupSheetTest, InformationPageListsTheInfoItems) {
  info_.m_numOfFpb.SetItemValue(6);
  std::vector<std::string> rows;
  int columns = 0;
  // The information page is at index 2 and is there only with the hidden pages, hence the TRUE
  // passed after the page number.
  Run(
      [&](Responder& r) {
        // FromHandlePermanent finds the list object already attached to the window and returns
        // null if there is none. The page keeps ownership, so it must not be deleted here.
        auto* list = static_cast<CListCtrl*>(CWnd::FromHandlePermanent(r.Item(427).Hwnd()));
        ASSERT_NE(list, nullptr);
        LVCOLUMN column{};
        // Columns are counted by asking for the next one until GetColumn fails. Asking for the
        // width alone needs no text buffer.
        column.mask = LVCF_WIDTH;
        while (list->GetColumn(columns, &column)) ++columns;
        for (int i = 0; i < list->GetItemCount(); ++i)
          rows.push_back(list->GetItemText(i, 1) + "=" + list->GetItemText(i, 2));
        r.Shot("armjtag-setup-info");
        r.Item(IDCANCEL).Click();
      },
      2, TRUE);
  EXPECT_EQ(columns, 3);
  // One row for each info item. This is an ASSERT because rows[0] is read next, which would be out
  // of bounds for an empty list.
  ASSERT_EQ(rows.size(), info_.GetCount());
  EXPECT_EQ(rows[0], "FullCoreName=Mcu1.C0");
  // Numbers are listed as eight hex digits, so the 6 set above reads 0x00000006.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "NumOfFpb=0x00000006"), rows.end());
}

TEST_F(CortexSetupSheetTest, TheLastConnectMessageIsShownOnceOverTheGeneralPage) {
  BoxLog boxes;
  // The sheet is built here rather than through Run, which has no way to hand over a message text.
  CSetupDlg sheet(setup_, nullptr, FALSE, TRUE, FALSE);
  sheet.SetInfo(&info_);
  sheet.SetMessageText("Cortex Target, JTAG-ID: 0x0601F083");
  ScopedResponder responder([&](Responder& r) {
    // The message may come up only after the sheet is already answering, so the responder waits up
    // to five seconds for it. Cancelling at once could end the sheet before the box was shown.
    r.WaitUntil([&] { return !boxes.Texts().empty(); }, 5000);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Comparing with a one-element vector is what checks that the message came only once.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cortex Target, JTAG-ID: 0x0601F083"});
  EXPECT_EQ(boxes.LastCaption(), "General");
}

// ---------------------------------------------------------------- the JTAG chain dialog

TEST(CortexJtagChainDialog, ChecksTheChainInOrder) {
  struct Case {
    const char* before[2];  // TAPs, IR bits
    const char* after[2];
    const char* message;  // empty: accepted
  };
  // With TAPs present, as many IR bits as TAPs is too few: 2 and 2 or 3 and 3 are refused, 2 and 3
  // pass. No TAPs with 5 bits is refused too. The range comes first: 200 TAPs with 0 bits brings
  // only the range message. An empty text is invalid and does not count as 0.
  const Case cases[] = {
      {{"0", "0"}, {"0", "0"}, ""},
      {{"2", "2"}, {"0", "0"}, "Invalid number of TAPs before '2' for IR Bits 2 !"},
      {{"2", "3"}, {"0", "0"}, ""},
      {{"0", "0"}, {"0", "5"}, "Invalid number of IR bits '5' for 0 TAPs after!"},
      {{"200", "0"}, {"0", "0"}, "Invalid value for TAPs before '200' !\n Valid values are 0..127."},
      {{"1", ""}, {"0", "0"}, "Invalid value for IR Bits before '' !\n Valid values are 0..127."},
      {{"0", "0"}, {"3", "3"}, "Invalid number of TAPs after '3' for IR Bits 3 !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CJtagConfigDlg dialog;
    // These two members are set before DoModal because the dialog shows them when it opens, in
    // items 110 and 113, read back below as "1/4".
    dialog.m_dwIntTapsBefore = 1;
    dialog.m_dwIntIrBitsAfter = 4;
    // A new log for each case, so that boxes of an earlier case do not count.
    BoxLog boxes;
    std::string internal;
    bool keptOpen = false, firstRefused = false;
    ScopedResponder responder([&](Responder& r) {
      internal = r.Item(110).Text() + "/" + r.Item(113).Text();
      // The values are typed as text, not set through the spin controls, so that an empty or
      // out-of-range entry can reach the checks.
      r.Item(102).SetText(c.before[0]);
      r.Item(104).SetText(c.before[1]);
      r.Item(106).SetText(c.after[0]);
      r.Item(108).SetText(c.after[1]);
      // The position read reports a text that is not a number in the range in its high word.
      firstRefused = HIWORD(static_cast<DWORD>(SendMessage(r.Item(103).Hwnd(), UDM_GETPOS, 0, 0))) != 0;
      r.Item(IDOK).Click();
      keptOpen = r.IsOpen();
      // A refused entry leaves the dialog open, and it must be cancelled for DoModal to return. An
      // accepted one has already closed it.
      if (keptOpen) r.Item(IDCANCEL).Click();
    });
    const INT_PTR answer = dialog.DoModal();
    EXPECT_EQ(internal, "1/4");
    // Only the first field is probed here, so the case with the empty IR bits must read as a good
    // position: its TAP count is 1.
    EXPECT_EQ(firstRefused, std::string(c.before[0]) == "200");
    if (*c.message) {
      EXPECT_EQ(answer, IDCANCEL);
      EXPECT_TRUE(keptOpen);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(answer, IDOK);
      EXPECT_TRUE(boxes.Texts().empty());
    }
  }
}

TEST_F(CortexSetupSheetTest, ChainDialogOfTheGeneralPageStoresTheChain) {
  struct Case {
    const char* before;
    const char* irBefore;
    const char* after;
    const char* irAfter;
    DWORD tapNumber, numOfTaps;
  };
  // The target's TAP number equals the number of TAPs before it, and the total adds the target
  // itself: 3 before and 1 after give number 3 and 3 + 1 + 1 = 5 TAPs. An empty chain gives 0 and
  // 1.
  const Case cases[] = {{"0", "0", "0", "0", 0, 1}, {"3", "8", "1", "4", 3, 5}};
  for (const Case& c : cases) {
    std::string chain;
    bool shot = false;
    Run([&](Responder& r) {
      if (r.Caption() == "JTAG chain configuration") return;
      // The responder for the chain dialog has to be in place before item 408 is clicked, because
      // that click opens the dialog and comes back once it has closed.
      ScopedResponder inner([&](Responder& d) {
        if (!shot) shot = d.Shot("armjtag-jtag-chain");
        d.Item(102).SetText(c.before);
        d.Item(104).SetText(c.irBefore);
        d.Item(106).SetText(c.after);
        d.Item(108).SetText(c.irAfter);
        d.Item(IDOK).Click();
      });
      r.Item(408).Click();
      // Read after the chain dialog's OK but before the sheet's own, so it shows that the page
      // refreshes its summary without being stored first.
      chain = r.Item(407).Text();
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(setup_.m_jtagTapNumber.GetItemValue(), c.tapNumber);
    EXPECT_EQ(setup_.m_jtagNumOfTaps.GetItemValue(), c.numOfTaps);
    EXPECT_EQ(chain, std::string(c.before) + " TAPs and " + c.irBefore + " IR Bits before target\r\n" + c.after +
                         " TAPs and " + c.irAfter + " IR Bits after target");
  }
}

// ---------------------------------------------------------------- through the object

class CortexSetupObjectTest : public cortexbench::CortexBench<::testing::Test> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // steps below would run on a half-built bench.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
    ASSERT_NO_FATAL_FAILURE(Create());
    // The object is initialised with the simulated board's core before its dialog interface is
    // used, so the sheet works on a loaded setup.
    ASSERT_EQ(InitWith(boardCore_.Get()), S_OK) << LastError();
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dlg_)), S_OK);
  }
  // Exec of the object's command target with an argument list (none: no list).
  HRESULT Exec(ULONG id, bool withArgument) {
    ComPtr<IOleCommandTarget> target;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&target)), S_OK);
    VARIANT in;
    VariantInit(&in);
    if (withArgument) {
      // An argument list is an array of VARIANTs, here with a single integer. Without one, an
      // empty VARIANT is passed rather than a null pointer.
      in.vt = VT_ARRAY | VT_VARIANT;
      in.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
      auto* elements = static_cast<VARIANT*>(in.parray->pvData);
      elements[0].vt = VT_I4;
      elements[0].lVal = 1;
    }
    const HRESULT hr = target->Exec(&CMDGROUP_CortexTargIntf, id, 0, &in, nullptr);
    // Frees the array together with its element, so it has to follow Exec, which still reads it.
    VariantClear(&in);
    return hr;
  }
  // One run of the sheet through the interface: prepare, show, apply (reconnect flag in and out).
  HRESULT RunSheet(const std::function<void(Responder&)>& respond, LONG* reconnect = nullptr) {
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kSheetTitle) != std::string::npos) respond(r);
    });
    // A sheet has to be prepared before each showing; if that fails, its status is returned and
    // nothing is shown.
    if (const HRESULT hr = dlg_->PrepareSetup(nullptr); hr != S_OK) return hr;
    const HRESULT shown = dlg_->ShowSetup(nullptr);
    // Only OK gives S_OK. After a cancel the apply step is skipped, and the live setup and the
    // caller's flag stay as they were.
    if (shown == S_OK) {
      // The flag goes in as the caller set it, or as 1 if the caller passed none, and ApplySetup
      // may change it in the struct.
      tagTargIntfSetupApply apply{reconnect ? *reconnect : 1, 1, 0};
      dlg_->ApplySetup(&apply);
      if (reconnect) *reconnect = apply.apply;
    }
    return shown;
  }
  ComPtr<ITargIntfCompSetupDlg> dlg_;
};

TEST_F(CortexSetupObjectTest, MenuCommandsAndTheirTexts) {
  ComPtr<IZEBMenuItemsContainer> container;
  ASSERT_EQ(self_->GuiItemList().GetMenuItemsContainer(platform::IidOf<IZEBMenuItemsContainer>(),
                                                       reinterpret_cast<void**>(&container)),
            S_OK);
  ComPtr<hostfakes::CRecordingGuiFrame> frame;
  ASSERT_EQ(platform::CreateInstance(&frame), S_OK);
  ASSERT_EQ(container->InitGuiFrame(static_cast<IGUIFrame*>(frame.Get()), nullptr), S_OK);
  const auto inserted = frame->Of("InsertMenuAndToolbarItem");
  // An ASSERT, since the first two entries are indexed below.
  ASSERT_EQ(inserted.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& item : inserted) {
    char text[256] = {};
    // The address of any object in this module would do; it only tells ModuleFromAddress whose
    // string table holds the menu texts.
    LoadString(platform::ModuleFromAddress(reinterpret_cast<const void*>(&kSheetTitle)),
               static_cast<UINT>(item.stringId), text, sizeof text);
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "&Setup trigger unit\nConfiguration of trigger unit\nTrigger setup\n",
                       "&Target Interface...\nSetup Cortex Target Interface\nSetup Target Interface\n"}));
  EXPECT_EQ(inserted[0].category, 3);
  EXPECT_EQ(inserted[1].category, 7);
  // Lets go of the recording frame that InitGuiFrame handed over, before the commands are tried.
  container->CleanupGuiFrame();

  // With an argument: refused (no item carries it out, so the group reads unknown) and no window.
  ScopedResponder none([](Responder& r) { r.Item(IDCANCEL).Click(); });
  EXPECT_EQ(Exec(kCortexCmdTargetSetup, true), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(Exec(kCortexCmdTriggerSetup, true), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(none.Calls(), 0);
  // The trigger setup opens the object's trigger dialog (cancelled here).
  EXPECT_EQ(Exec(kCortexCmdTriggerSetup, false), S_FALSE);
  // The counter has run since before the two refused commands, so 1 means that the trigger dialog
  // is the only window so far.
  EXPECT_EQ(none.Calls(), 1);

  // The target setup opens the sheet through the generic object's setup flow.
  std::string title;
  // Installed while the earlier responder still lives; the newer one answers, which is why the
  // title can be captured here.
  ScopedResponder sheet([&](Responder& r) {
    title = r.Caption();
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(Exec(kCortexCmdTargetSetup, false), S_FALSE);
  EXPECT_EQ(sheet.Calls(), 1);
  EXPECT_NE(title.find(kSheetTitle), std::string::npos) << title;
}

TEST_F(CortexSetupObjectTest, OkCopiesTheWorkingSetupAndTheChangeClassDecidesTheReconnect) {
  CSetup& live = *self_->Setup();
  const DWORD clock = live.m_maxJtagClk.GetItemValue();
  // Opening twice: the first sheet goes, one sheet runs.
  ASSERT_EQ(dlg_->PrepareSetup(nullptr), S_OK);
  // The edit before the cancel matters: if the sheet worked on the live setup directly, 1234 would
  // show up in the clock check below.
  ScopedResponder cancel([](Responder& r) {
    r.Item(277).SetText("1234");
    r.Item(IDCANCEL).Click();
  });
  ASSERT_EQ(dlg_->PrepareSetup(nullptr), S_OK);
  EXPECT_EQ(dlg_->ShowSetup(nullptr), S_FALSE);
  EXPECT_EQ(cancel.Calls(), 1);
  // Showing uses up the prepared sheet, so a second ShowSetup without another PrepareSetup fails.
  EXPECT_EQ(dlg_->ShowSetup(nullptr), E_FAIL);  // no sheet any more
  EXPECT_EQ(live.m_maxJtagClk.GetItemValue(), clock);

  // A clock change needs a reconnect.
  LONG reconnect = 1;
  ASSERT_EQ(RunSheet(
                [](Responder& r) {
                  r.Item(277).SetText("5000");
                  r.Item(IDOK).Click();
                },
                &reconnect),
            S_OK);
  EXPECT_EQ(live.m_maxJtagClk.GetItemValue(), 5000u);
  EXPECT_EQ(reconnect, 1);
  // A change of the JTAG chain does not.
  live.ClearChangedMask();
  // The flag is set to 1 again before each run because it goes in as well as out: a 0 afterwards
  // then comes from ApplySetup. The changed mask is cleared for a similar reason, to keep the
  // earlier clock change from counting.
  reconnect = 1;
  ASSERT_EQ(RunSheet(
                [](Responder& r) {
                  if (r.Caption() == "JTAG chain configuration") return;
                  ScopedResponder inner([](Responder& d) {
                    d.Item(102).SetText("2");
                    d.Item(104).SetText("8");
                    d.Item(IDOK).Click();
                  });
                  r.Item(408).Click();
                  r.Item(IDOK).Click();
                },
                &reconnect),
            S_OK);
  // Two TAPs before the target put it at number 2, so the chain was stored although no reconnect
  // is asked for.
  EXPECT_EQ(live.m_jtagTapNumber.GetItemValue(), 2u);
  EXPECT_EQ(reconnect, 0);
  // With test mode support no reconnect is asked for, whatever changed.
  self_->Info()->m_testModeSupport.SetItemValue(TRUE);
  // The same kind of change as in the first run, again to a new value, so the test mode flag alone
  // accounts for the different answer.
  live.ClearChangedMask();
  reconnect = 1;
  ASSERT_EQ(RunSheet(
                [](Responder& r) {
                  r.Item(277).SetText("6000");
                  r.Item(IDOK).Click();
                },
                &reconnect),
            S_OK);
  // Only the reconnect request is dropped; the new clock is still copied into the live setup.
  EXPECT_EQ(live.m_maxJtagClk.GetItemValue(), 6000u);
  EXPECT_EQ(reconnect, 0);
}

TEST_F(CortexSetupObjectTest, StoreSetupWritesWhatConfigParserReads) {
  // RunSheet also applies the sheet, so the edited values are in the live setup when SaveSetup
  // writes it.
  ASSERT_EQ(RunSheet([](Responder& r) {
              r.Item(277).SetText("7000");
              r.Item(275).SetText("250");
              r.Item(IDOK).Click();
            }),
            S_OK);
  const std::string path = install_.Path() + "/stored.cfg";
  CZEBStorageHandlerWrapper handler;
  CZEBStorageWrapper root, node;
  ASSERT_TRUE(handler.Create());
  ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, path.c_str(), TRUE, FALSE, root));
  // The file is new, so the section has to be created by this call.
  ASSERT_TRUE(root.OpenKey("ArmjtagIntf", TRUE, node));
  // SaveSetup fills the section through the node; the Save on the root has to come after it to
  // include these values.
  EXPECT_EQ(dlg_->SaveSetup(node.GetUnknown()), S_OK);
  root.Save();
  // Both wrappers are released, the node before its root, so that nothing here still holds the
  // storage when the other process reads the file.
  node = CZEBStorageWrapper();
  root = CZEBStorageWrapper();
  const std::string out = install_.Path() + "/parsed.txt";
  // With optionxform set to str the key names must match in case; configparser's default would
  // lower both sides and hide a difference.
  const std::string command =
      "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
      "c.optionxform=str\nc.read(sys.argv[1])\ns=c[\"ArmjtagIntf\"]\n"
      "print(s[\"MaxJtagClk\"], s[\"ResetWaitTime\"])' '" +
      path + "' > '" + out + "'";
  // A missing section or key raises an exception in the script, which then exits with a nonzero
  // status and fails here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string clock, wait;
  in >> clock >> wait;
  EXPECT_EQ(clock, "7000");
  EXPECT_EQ(wait, "250");
}

TEST_F(CortexSetupObjectTest, DeviceAccessSettingsGoThroughTheGenericObjectsDialog) {
  CSetup& live = *self_->Setup();
  // A host name that is not empty makes the dialog open with its remote box, item 234, checked.
  live.m_zanHost.SetItemValue("board-host");
  const std::string path = live.m_zanDllPath.GetItemValue();
  const BOOL stop = live.m_zanStopSrv.GetItemValue();
  // Overwritten each time the dialog opens, so after a run they hold what it showed before that
  // run's edits.
  std::string seenPath, seenHost;
  bool seenRemote = false;
  // Setup on the general page, the device access dialog worked by `edit`, then OK on the sheet.
  auto through = [&](const std::function<void(Responder&)>& edit) {
    return RunSheet([&](Responder& r) {
      // Must exist before the click on item 202, which opens the device access dialog.
      ScopedResponder zan([&](Responder& d) {
        seenPath = d.Item(320).Text();
        seenHost = d.Item(256).Text();
        seenRemote = d.Item(234).IsChecked();
        edit(d);
      });
      r.Item(202).Click();
      // The sheet itself is closed with OK even if the inner dialog was cancelled. That is why the
      // cancel case below also expects S_OK, and the unchanged host proves that the inner cancel
      // kept its edit out.
      r.Item(IDOK).Click();
    });
  };
  // Cancel changes nothing.
  ASSERT_EQ(through([](Responder& d) {
              d.Shot("armjtag-setup-zan");
              d.Item(256).SetText("other-host");
              d.Item(IDCANCEL).Click();
            }),
            S_OK);
  EXPECT_EQ(seenPath, path);
  EXPECT_EQ(seenHost, "board-host");
  EXPECT_TRUE(seenRemote);
  EXPECT_EQ(live.m_zanHost.GetItemValue(), "board-host");
  // A local server: the host is cleared and the stop flag comes back as set in the dialog.
  ASSERT_EQ(through([](Responder& d) {
              d.Item(234).Click();
              d.Item(263).Click();
              d.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(live.m_zanHost.GetItemValue(), "");
  // The dialog was opened with the stored flag and item 263 clicked once, so the opposite of the
  // saved value must come back.
  EXPECT_EQ(live.m_zanStopSrv.GetItemValue(), !stop);
  EXPECT_EQ(live.m_zanDllPath.GetItemValue(), path);
  // A remote host again.
  ASSERT_EQ(through([](Responder& d) {
              d.Item(234).Click();
              d.Item(256).SetText("other-host");
              d.Item(IDOK).Click();
            }),
            S_OK);
  // Seen when the third dialog opened: the host cleared by the second run now reads as a local
  // server, before the click made it remote again.
  EXPECT_FALSE(seenRemote);
  EXPECT_EQ(live.m_zanHost.GetItemValue(), "other-host");
}

}  // namespace
