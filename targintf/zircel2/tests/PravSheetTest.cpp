// The second generation's trigger setup sheet as the configuration object's ShowDialog shows it
// over the core double, worked headless by a responder as a user would; the model checked after
// OK and after Cancel.
#include "targintf/zircel2/PravCfg2.h"
#include "targintf/zircel2/tests/PravSheetFixture.h"

using platform::Bstr;
using platform::ui::Responder;

namespace {

// Each test seeds Model(), opens the modal sheet through Show with a lambda that acts as the user,
// and checks the model once Show returns. Expectations inside the lambda run while the sheet is
// open, which is how a test tells a change made at once from one made by leaving a page or
// pressing OK. Show answers 1 after OK and 0 after Cancel.
class Zr2PravSheetTest : public PravSheetFixture {
 protected:
  void SetUp() override {
    PravSheetFixture::SetUp();
    Make(&CreateZircel2PravCfg);
  }
  // The cast is not checked at run time, so it holds only while cfg_ is the object
  // CreateZircel2PravCfg makes. The result is a reference to the live model: a test can seed it
  // before the sheet opens and read it in the middle of a dialog.
  CPravEx2& Model() { return static_cast<CoZircel2PravCfg*>(cfg_.Get())->Model(); }
};

TEST_F(Zr2PravSheetTest, EveryPageOpensWithItsTitleAndHelpContext) {
  // Collects the help requests of the clicks below; HelpContexts(help) turns them into the list
  // compared at the end.
  platform::ScopedHelpAnswer help(true);
  // The order is that of the tabs, so the index is the tab number. Tab i from 1 to 4 holds units
  // 2(i-1) and 2(i-1)+1: tab 3 holds units 4 and 5.
  const std::vector<std::string> titles = {"Reserve",       "Trigger 0 / 1",     "Trigger 2 / 3",
                                           "Trigger 4 / 5", "Trigger 6 / 7",     "Core Register Access",
                                           "Break Input",   "Debug Instruction", "Setup Interrupt"};
  EXPECT_EQ(
      Show([&](Responder& r) {
        EXPECT_EQ(r.Caption(), "Setup Zircel Debug Events");
        ASSERT_EQ(TabCount(r), 9);
        EXPECT_FALSE(r.Item(ID_APPLY_NOW).Exists());
        for (int id : {1002, 1003, 1004, IDHELP}) EXPECT_TRUE(r.Item(id).IsVisible()) << id;
        EXPECT_EQ(r.Item(1002).Text(), "&Load");
        EXPECT_EQ(r.Item(1003).Text(), "&Save");
        EXPECT_EQ(r.Item(1004).Text(), "&Clear");
        // Each pass makes one help request, so the nine passes give nine help contexts in tab
        // order.
        for (int i = 0; i < 9; ++i) {
          Tab(r, i);
          EXPECT_EQ(TabTitle(r, i), titles[static_cast<size_t>(i)]);
          r.Item(IDHELP).Click();
          r.Shot("zircel2-prav-page-" + std::to_string(i + 1));
        }
        // The combos of a trigger pair, a break input and the service request.
        Tab(r, 1);
        // Control ids repeat from page to page: 292 is a combo on this trigger page but a check
        // box on the first page. The right tab has to be selected before an id is used.
        EXPECT_EQ(Entries(r, 223), (std::vector<std::string>{"Disabled", "Trigger Signal", "Halt Zircel",
                                                             "Breakpoint Trap", "Breakpoint Interrupt"}));
        EXPECT_EQ(Entries(r, 292), (std::vector<std::string>{"None", "Code", "Data Read", "Data Write", "Data All"}));
        EXPECT_EQ(Entries(r, 293), (std::vector<std::string>{"None", "1", "2", "3", "4", "5", "6", "7"}));
        EXPECT_EQ(r.Item(295).Text(), "Trigger Event 0");
        EXPECT_EQ(r.Item(296).Text(), "Trigger Event 1");
        Tab(r, 8);
        EXPECT_EQ(Entries(r, 203), (std::vector<std::string>{"Core0", "Core1", "Core2"}));
        EXPECT_EQ(r.Item(202).Text(), "0");
        r.Item(IDCANCEL).Click();
      }),
      0u);
  // One entry for each tab; the four trigger pages share context 3500.
  EXPECT_EQ(HelpContexts(help), (std::vector<DWORD_PTR>{3700, 3500, 3500, 3500, 3500, 3200, 3300, 3400, 4100}));
}

TEST_F(Zr2PravSheetTest, ProfileClearsReservationsAndCancelRestoresThem) {
  // The core's name goes in front of the caption, which has no prefix in the test above, where no
  // name is set.
  ASSERT_EQ(family_->SetCoreName(Bstr("CPU0").Get()), S_OK);
  // Three flags of different kinds, so that the restore at the end covers a trigger unit, an event
  // and the service request. Together they make the mask 0x908, bits 3, 8 and 11.
  Model().UnitReserved(3) = 1;
  Model().SoftwareEventReserved() = 1;
  Model().ServiceRequestReserved() = 1;
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_EQ(r.Caption(), "CPU0 - Setup Zircel Debug Events");
              EXPECT_TRUE(r.Item(244).IsChecked());
              EXPECT_TRUE(r.Item(240).IsChecked());
              EXPECT_FALSE(r.Item(292).IsChecked());  // no flag behind "Debug Interrupt"
              EXPECT_FALSE(r.Item(306).IsVisible());
              EXPECT_EQ(Entries(r, 291), (std::vector<std::string>{"(please select)", "don't reserve anything"}));
              r.Item(291).Select("don't reserve anything");
              for (int id : {238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 292})
                EXPECT_FALSE(r.Item(id).IsChecked()) << id;
              // The profile acts on the model at once: the mask is already 0 with the page still
              // shown and OK not pressed.
              EXPECT_EQ(Model().GetReservedMask(), 0u);
              r.Item(238).Check();
              Tab(r, 1);  // the page left: its boxes go to the model
              EXPECT_EQ(Model().GetReservedMask(), 1u);
              r.Item(IDCANCEL).Click();
            }),
            0u);
  // By now the model has been changed twice, to 0 by the profile and to 1 by leaving the page.
  // Cancel has to bring back the mask from before the sheet opened, 0x908, and not just drop what
  // the boxes show.
  EXPECT_EQ(Model().GetReservedMask(), (1u << 3) | (1u << 8) | (1u << 11));
}

TEST_F(Zr2PravSheetTest, RangeMakesTheSecondUnitFollowTheFirst) {
  // Unit 5 is the second unit of tab 3, whose controls are checked near the end of the dialog.
  Model().UnitReserved(5) = 1;
  EXPECT_EQ(Show([&](Responder& r) {
              // Tab 2 holds units 2 and 3. Boxes 291 and 297 set the first unit's access and
              // address, 292 and 299 the second's.
              Tab(r, 2);
              r.Item(291).Select("Data Read");
              r.Item(297).SetText("buffer");
              r.Item(292).Select("Data Write");
              r.Item(299).SetText("0x100");
              // With the range on, the second unit gives only the upper address. Its access type
              // and other options are disabled, while address box 299 has to stay enabled.
              r.Item(294).Check();
              for (int id : {292, 224, 241, 244}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
              EXPECT_TRUE(r.Item(299).IsEnabled());
              r.Shot("zircel2-prav-range");
              // Switching the range off gives the controls back, so the disabling follows box 294
              // both ways. It is checked again afterwards because the OK below has to store a
              // range.
              r.Item(294).Check(false);
              for (int id : {292, 224, 241, 244}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
              r.Item(294).Check();
              // A reserved second unit stays disabled whatever the range.
              Tab(r, 3);
              // The range is off here, so what disables these controls is the reservation of unit
              // 5. Address box 299 is now disabled too, unlike in the range case above.
              r.Item(294).Check(false);
              for (int id : {299, 292, 224, 241, 244, 235}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
              r.Item(IDOK).Click();
            }),
            1u);
  EventAction action;
  TriggerAddress lower, upper;
  ASSERT_TRUE(Model().GetTriggerUnit(2, action, lower));
  // The symbol is resolved when the page is stored: the model keeps both the text "buffer" and its
  // address in the core double.
  EXPECT_EQ(lower.Address, 0xD0000010u);
  EXPECT_EQ(lower.Addr, "buffer");
  // The first unit alone carries the range flag; the second, checked below, has Range 0 and only
  // supplies the upper address 0x100.
  EXPECT_EQ(lower.Range, 1u);
  EXPECT_EQ(lower.Read, 1u);
  ASSERT_TRUE(Model().GetTriggerUnit(3, action, upper));
  EXPECT_EQ(upper.Address, 0x100u);
  EXPECT_EQ(upper.Read, 1u);  // the first unit's access type, not "Data Write"
  EXPECT_EQ(upper.Write, 0u);
  EXPECT_EQ(upper.Range, 0u);
  EXPECT_EQ(Model().UnitReserved(5), 1u);
}

TEST_F(Zr2PravSheetTest, EventPagesKeepReservationsAndCoreRegisterAccessStoresNoBreakoutDisable) {
  EventAction crevt;
  // Starts at 1 so that the 0 read after OK can come only from the page storing it, not from a
  // default.
  crevt.Bod = 1;
  crevt.Action = 1;
  ASSERT_TRUE(Model().PutCoreRegisterEvent(crevt));
  EventAction swevt;
  swevt.Bod = 1;
  swevt.Action = 3;
  // The reservation locks the software event's page, so its Action 3 and Bod 1 have to come
  // through OK unchanged.
  swevt.Reserved = 1;
  ASSERT_TRUE(Model().PutSoftwareEvent(swevt));
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 5);
              EXPECT_FALSE(r.Item(304).IsVisible());
              EXPECT_FALSE(r.Item(216).IsVisible());
              EXPECT_TRUE(r.Item(243).IsEnabled());
              // Disabled comes first to show box 243 switching off; the action chosen last is the
              // one OK stores.
              r.Item(223).Select("Disabled");
              EXPECT_FALSE(r.Item(243).IsEnabled());  // "Break before Make" only with an action
              r.Item(223).Select("Halt Zircel");
              EXPECT_TRUE(r.Item(243).IsEnabled());
              Tab(r, 7);
              EXPECT_TRUE(r.Item(304).IsVisible());
              EXPECT_EQ(r.Item(304).Text(), "Reserved for application");
              for (int id : {240, 243, 311, 223}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
              r.Shot("zircel2-prav-reserved-event");
              Tab(r, 6);
              r.Item(293).Select("5");
              r.Item(311).Check();
              r.Item(IDOK).Click();
            }),
            1u);
  EventAction stored;
  ASSERT_TRUE(Model().GetCoreRegisterEvent(stored));
  EXPECT_EQ(stored.Bod, 0u);
  // The stored action is the entry's position in the action combo: "Disabled" is 0, "Trigger
  // Signal" 1 and "Halt Zircel" 2.
  EXPECT_EQ(stored.Action, 2u);
  ASSERT_TRUE(Model().GetSoftwareEvent(stored));
  EXPECT_EQ(stored.Reserved, 1u);
  EXPECT_EQ(stored.Action, 3u);
  EXPECT_EQ(stored.Bod, 1u);
  DWORD line = 0;
  ASSERT_TRUE(Model().GetExternalEvent(stored, line));
  EXPECT_EQ(line, 5u);
  EXPECT_EQ(stored.Bod, 1u);

  // A reserved core register access event is shown so and stored as it was.
  crevt.Reserved = 1;
  // Puts back Bod 1 and Action 1 over the 0 and 2 of the first run, now with the reservation.
  ASSERT_TRUE(Model().PutCoreRegisterEvent(crevt));
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 5);
              EXPECT_TRUE(r.Item(304).IsVisible());
              for (int id : {240, 243, 223}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
              r.Item(IDOK).Click();
            }),
            1u);
  ASSERT_TRUE(Model().GetCoreRegisterEvent(stored));
  EXPECT_EQ(stored.Reserved, 1u);
  // An unreserved event lost its Bod on OK in the first run. A reserved one keeps it, so the page
  // must not write its fields back when the event is reserved.
  EXPECT_EQ(stored.Bod, 1u);
  EXPECT_EQ(stored.Action, 1u);
}

TEST_F(Zr2PravSheetTest, ClearResetsTriggersEventsAndReservationsAtOnce) {
  // Sets bits 0 to 11, which include the three bits of the reservation test above.
  Model().SetReservedMask(0xFFF);
  ServiceRequest request;
  request.Priority = 9;
  ASSERT_TRUE(Model().PutServiceRequest(request));
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_TRUE(r.Item(238).IsChecked());
              // Clear works on the model directly and refreshes the shown page: box 238 and the
              // mask are both cleared before any OK.
              r.Item(1004).Click();
              EXPECT_FALSE(r.Item(238).IsChecked());
              EXPECT_EQ(Model().GetReservedMask(), 0u);
              Tab(r, 8);
              EXPECT_EQ(r.Item(202).Text(), "0");
              EXPECT_TRUE(r.Item(201).IsEnabled());
              r.Item(IDCANCEL).Click();
            }),
            0u);
  ServiceRequest stored;
  ASSERT_TRUE(Model().GetServiceRequest(stored));
  // Cancel does not undo Clear: the priority stays 0 instead of going back to 9, and the mask
  // stays 0 instead of 0xFFF. This differs from the reservation profile, which Cancel does take
  // back.
  EXPECT_EQ(stored.Priority, 0u);
  EXPECT_EQ(Model().GetReservedMask(), 0u);
}

TEST_F(Zr2PravSheetTest, BadAddressesStopThePageUntilFixed) {
  // Answers the error boxes with OK and keeps their texts. The count goes up by one with each
  // refused address.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 1);
              r.Item(291).Select("Code");
              // The core double resolves this symbol to 0x80000101, an odd address, which is
              // refused for code.
              r.Item(297).SetText("odd");
              // Leaving the page checks its addresses; the bad one makes the sheet refuse the
              // change of tab.
              Tab(r, 2);
              ASSERT_EQ(boxes.Requests().size(), 1u);
              EXPECT_EQ(boxes.Requests()[0].text, "Can't trigger on odd address !");
              EXPECT_EQ(r.Item(295).Text(), "Trigger Event 0");  // still on the page
              // The same address read as data passes.
              r.Item(291).Select("Data Read");
              r.Item(299).SetText("no such thing");
              r.Item(IDOK).Click();
              // Exactly one new message: the odd address now passes as data, and only the unknown
              // symbol in the second unit is refused.
              ASSERT_EQ(boxes.Requests().size(), 2u);
              EXPECT_EQ(boxes.Requests()[1].text, "Invalide Address!");
              HWND focus = ::GetFocus();
              // The focus goes to the box at fault. It may be on a child window of the box, such
              // as the edit field of a combo, so both are accepted.
              EXPECT_TRUE(focus == r.Item(299).Hwnd() || ::IsChild(r.Item(299).Hwnd(), focus));
              EXPECT_TRUE(r.IsOpen());
              r.Item(299).SetText("main");
              r.Item(IDOK).Click();
            }),
            1u);
  EventAction action;
  TriggerAddress address;
  ASSERT_TRUE(Model().GetTriggerUnit(0, action, address));
  // The odd address is stored as it is, since the unit reads data and has no code trigger.
  EXPECT_EQ(address.Address, 0x80000101u);
  EXPECT_EQ(address.Read, 1u);
  EXPECT_EQ(address.Code, 0u);
  ASSERT_TRUE(Model().GetTriggerUnit(1, action, address));
  EXPECT_EQ(address.Address, 0x80000100u);
  EXPECT_EQ(address.Addr, "main");
}

TEST_F(Zr2PravSheetTest, SymbolBoxesKeepTheirHistoryAndAnswerTheirToolTip) {
  // The first run only fills the history. The second opens a new sheet, so "main" has to have been
  // kept outside the dialog.
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 1);
              r.Item(297).SetText("main");
              r.Item(IDOK).Click();
            }),
            1u);
  Show([&](Responder& r) {
    Tab(r, 1);
    const auto history = Entries(r, 297);
    EXPECT_NE(std::find(history.begin(), history.end(), "main"), history.end());
    // The tool tip of box 297 in both forms, at most 79 characters.
    HWND box = r.Item(297).Hwnd();
    NMTTDISPINFOA ansi{};
    // The fields are the sender, its id and the notification code. The id is the window handle
    // itself, as for a tool registered by its window.
    ansi.hdr = {box, reinterpret_cast<UINT_PTR>(box), TTN_NEEDTEXTA};
    ::SendMessage(Page(r), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&ansi));
    ASSERT_NE(ansi.lpszText, nullptr);
    const std::string tip = ansi.lpszText;
    EXPECT_FALSE(tip.empty());
    // The structure's own text buffer has 80 characters, one of them for the terminating null.
    EXPECT_LE(tip.size(), 79u);
    // Repeats the layout of the wide tool tip structure. The page reads it through the message's
    // LPARAM, so the order and types of the fields must stay as they are.
    struct {
      NMHDR hdr;
      WCHAR* lpszText;
      WCHAR szText[80];
      HINSTANCE hinst;
      UINT uFlags;
      LPARAM lParam;
    } wide{};
    // The code of the wide text request, TTN_NEEDTEXTW.
    wide.hdr = {box, reinterpret_cast<UINT_PTR>(box), TTN_FIRST - 10};
    ::SendMessage(Page(r), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&wide));
    ASSERT_NE(wide.lpszText, nullptr);
    std::string narrowed;
    // Keeps the low byte of each character, which is enough for a plain ASCII tip.
    for (const WCHAR* c = wide.lpszText; *c; ++c) narrowed.push_back(static_cast<char>(*c));
    EXPECT_EQ(narrowed, tip);
    // The mouse resting on the box shows it.
    ASSERT_TRUE(platform::ui::MouseHover(box, POINT{5, 5}));
    // A tool tip appears only after a delay, so its window is waited for, up to 3000 ms.
    ASSERT_TRUE(r.WaitUntil([] { return platform::ui::ShownToolTip() != nullptr; }, 3000));
    char shown[96] = {};
    ::GetWindowText(platform::ui::ShownToolTip(), shown, sizeof shown);
    EXPECT_EQ(shown, tip);
    r.Item(IDCANCEL).Click();
  });
}

TEST_F(Zr2PravSheetTest, SaveAndLoadGoThroughTheFileDialogAndRememberThePath) {
  const std::string path = files_.Path() + "/setup.evt";
  // Both dialogs get this one path, so Load reads the file Save has just written.
  platform::ScopedFileAnswer files(std::vector<std::string>{path});
  Model().SetReservedMask(0);
  Show([&](Responder& r) {
    Tab(r, 8);
    r.Item(201).Check();
    // Entered in hexadecimal: 0x11 is 17, which the box shows in decimal after loading.
    r.Item(202).SetText("0x11");
    r.Item(203).Select("Core2");
    r.Item(1003).Click();  // Save: the shown pages applied first
    // Empties the model between Save and Load, so that the 17 seen afterwards can come only from
    // the file.
    r.Item(1004).Click();  // Clear
    Tab(r, 8);
    EXPECT_EQ(r.Item(202).Text(), "0");
    r.Item(1002).Click();  // Load
    EXPECT_EQ(r.Item(202).Text(), "17");
    EXPECT_TRUE(r.Item(201).IsChecked());
    r.Item(IDCANCEL).Click();
  });
  ServiceRequest request;
  ASSERT_TRUE(Model().GetServiceRequest(request));
  // Loaded values stay although the sheet was cancelled; Load, like Clear, changes the model for
  // good.
  EXPECT_EQ(request.Priority, 17u);
  EXPECT_EQ(request.Tos, 2u);
  EXPECT_EQ(request.Enable, 1u);
  // Reads the saved file with a separate parser, which checks the section and key names as well as
  // the values.
  EXPECT_EQ(ConfigParser(path, "print(c[\"Prav16\"][\"SBSRC.Priority\"], c[\"Prav16\"][\"SBSRC.Tos\"])"), "17 2\n");

  const auto requests = files.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, platform::FileRequest::kSave);
  // No path is remembered before the first Save, so the dialog starts with the pattern.
  EXPECT_EQ(requests[0].fileName, "*.evt");
  EXPECT_EQ(requests[0].flags & (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT),
            static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
  EXPECT_EQ(requests[0].defaultExtension, "evt");
  ASSERT_EQ(requests[0].filters.size(), 2u);
  EXPECT_EQ(requests[0].filters[0], (std::pair<std::string, std::string>{"Debug Events (*.evt)", "*.evt"}));
  EXPECT_EQ(requests[1].kind, platform::FileRequest::kOpen);
  EXPECT_EQ(requests[1].fileName, path);  // the path remembered in the profile
  EXPECT_TRUE(requests[1].flags & OFN_FILEMUSTEXIST);
  EXPECT_EQ(Remembered(kPravDirSection2), path);
}

TEST_F(Zr2PravSheetTest, PriorityThatDoesNotParseLeavesTheValue) {
  ServiceRequest request;
  // Differs from the 0 a cleared request has, so that a kept value can be told from a reset one.
  request.Priority = 7;
  ASSERT_TRUE(Model().PutServiceRequest(request));
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 8);
              r.Item(202).SetText("abc");
              r.Item(203).Select("Core1");
              // Unlike a bad address, a bad priority does not hold the sheet open. OK closes it,
              // keeps the old priority 7 and still stores the core chosen on the same page.
              r.Item(IDOK).Click();
            }),
            1u);
  ASSERT_TRUE(Model().GetServiceRequest(request));
  EXPECT_EQ(request.Priority, 7u);
  EXPECT_EQ(request.Tos, 1u);
}

}  // namespace
