// The first generation's trigger setup sheets, the older cores' and the 1.6 cores', as their
// configuration objects' ShowDialog shows them over the core double, worked headless by a
// responder as a user would; the model checked after OK and after Cancel.
#include "targintf/zircel/PravCfg16.h"
#include "targintf/zircel/PravDlg1.h"
#include "targintf/zircel/ZircelPravCfg.h"
#include "targintf/zircel2/tests/PravSheetFixture.h"

using platform::ui::Responder;

namespace {

// Make builds the older cores' configuration object from its creator. Model reaches the setup
// behind it, so a test can prepare it before the sheet opens and check it after the sheet has
// closed.
class ZrPravSheetTest : public PravSheetFixture {
 protected:
  void SetUp() override {
    PravSheetFixture::SetUp();
    Make(&CreateZircelPravCfg);
  }
  CPravEx& Model() { return static_cast<CoZircelPravCfg*>(cfg_.Get())->Model(); }
  // Trigger event n of the user set, changed by `change`.
  void ChangeEvent(int n, const std::function<void(CZrPRAV::EventAction&, CZrPRAV::TriggerSetup&)>& change) {
    // The event is read first so that fields `change` does not touch keep their values when it is
    // written back. A failed ASSERT leaves only this helper; the calling test goes on.
    CZrPRAV::EventAction action;
    CZrPRAV::TriggerSetup setup;
    ASSERT_TRUE(Model().GetTriggerUnit(n, action, setup));
    change(action, setup);
    ASSERT_TRUE(Model().SetTriggerUnit(n, action, setup));
  }
};

TEST_F(ZrPravSheetTest, UsagePageOnlyWithAvailableSetsAndItsBoxesSetTheActiveMask) {
  // With no register set available the usage page is left out and Trigger Event 0 is tab 1. With
  // mask 3 the usage page takes tab 1 and the pages behind it move up by one, eight tabs instead
  // of seven.
  ASSERT_EQ(family_->SetEventMask(0), S_OK);
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_EQ(TabCount(r), 7);
              EXPECT_EQ(TabTitle(r, 1), "Trigger Event 0");
              r.Item(IDCANCEL).Click();
            }),
            0u);

  ASSERT_EQ(family_->SetEventMask(3), S_OK);
  // The active mask has to lie within the available one, so that one is set first. Boxes 305 to
  // 308 stand for sets 0 to 3: active mask 1 checks 305, and available mask 3 enables 305 and 306
  // only.
  ASSERT_EQ(family_->SetActiveEventMask(1), S_OK);
  // Collects the help requests of the loop below, one for each tab in tab order. The two trigger
  // event pages share context 3100.
  platform::ScopedHelpAnswer help(true);
  const std::vector<std::string> titles = {
      "Reserve",     "PRS Usage",         "Trigger Event 0", "Trigger Event 1", "Core Register Access",
      "Break Input", "Debug Instruction", "Setup Interrupt"};
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_EQ(r.Caption(), "Setup Zircel Debug Events");
              ASSERT_EQ(TabCount(r), 8);
              for (int i = 0; i < 8; ++i) {
                Tab(r, i);
                EXPECT_EQ(TabTitle(r, i), titles[static_cast<size_t>(i)]);
                r.Item(IDHELP).Click();
                r.Shot("zircel-prav-page-" + std::to_string(i + 1));
              }
              Tab(r, 1);
              EXPECT_TRUE(r.Item(305).IsChecked());
              EXPECT_FALSE(r.Item(306).IsChecked());
              EXPECT_TRUE(r.Item(305).IsEnabled());
              EXPECT_TRUE(r.Item(306).IsEnabled());
              EXPECT_FALSE(r.Item(307).IsEnabled());
              EXPECT_FALSE(r.Item(308).IsEnabled());
              for (int id : {305, 306, 307, 308}) r.Item(id).Check(false);
              Tab(r, 2);  // the page left: the mask goes to the model
              EXPECT_EQ(Entries(r, 1001), (std::vector<std::string>{"OR", "AND"}));
              EXPECT_EQ(Entries(r, 223), (std::vector<std::string>{"None", "BRK_OUT", "Halt Zircel", "Emulator Trap",
                                                                   "Interrupt Request"}));
              Tab(r, 7);
              EXPECT_EQ(Entries(r, 203), (std::vector<std::string>{"Core", "PVX"}));
              r.Item(IDCANCEL).Click();
            }),
            0u);
  // The sheet was cancelled, yet the mask is 0 and not the 1 it was opened with: leaving the usage
  // page wrote it to the model, and Cancel does not take it back.
  EXPECT_EQ(Model().GetActivePrs(), 0u);
  EXPECT_EQ(HelpContexts(help), (std::vector<DWORD_PTR>{3600, 3800, 3100, 3100, 3200, 3300, 3400, 4100}));
}

TEST_F(ZrPravSheetTest, PxrosProfileSetsTheTenFlagsAndCancelRestoresThem) {
  // Only SWEVT is reserved at first, shown by box 240. The profile replaces the reservations
  // instead of adding to them: 240 is cleared, and the mask becomes bits 1, 17, 24 and 25, which
  // is 0x03020002.
  Model().SetReservedMask(1u << PravL1::kBitSwEvt);
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_TRUE(r.Item(240).IsChecked());
              r.Item(291).Select("HighTec PXROS-HR support");
              for (int id : {239, 235, 236, 237}) EXPECT_TRUE(r.Item(id).IsChecked()) << id;
              for (int id : {238, 240, 241, 242, 234, 292}) EXPECT_FALSE(r.Item(id).IsChecked()) << id;
              EXPECT_EQ(Model().GetReservedMask(), 0x03020002u);
              // The placeholder entry is not a profile, so selecting it leaves the flags alone.
              r.Item(291).Select("(please select)");
              EXPECT_EQ(Model().GetReservedMask(), 0x03020002u);
              // Box 292 adds the SBSRC bit to the profile's mask; the model is read after the page
              // has been left.
              r.Item(292).Check();
              Tab(r, 1);
              EXPECT_EQ(Model().GetReservedMask(), 0x03020002u | (1u << PravL1::kBitSbSrc));
              r.Item(IDCANCEL).Click();
            }),
            0u);
  // The model held the profile's mask while the sheet was open, so Cancel has to put back the one
  // from before.
  EXPECT_EQ(Model().GetReservedMask(), 1u << PravL1::kBitSwEvt);
}

TEST_F(ZrPravSheetTest, TriggerEventPagesFollowTheirReservations) {
  // Event 0 has only its data part reserved, event 1 is reserved as a whole. Both hold combination
  // 15, which the sheet shows as "AND".
  ChangeEvent(0, [](auto&, auto& setup) {
    setup.DprReserved = 1;
    setup.Fct = 15;
  });
  ChangeEvent(1, [](auto& action, auto& setup) {
    action.Reserved = 1;
    setup.Fct = 15;
  });
  EXPECT_EQ(
      Show([&](Responder& r) {
        Tab(r, 1);
        // The data controls are off, while code addresses, action and combination stay usable and
        // the reserved notice, 304, stays hidden.
        for (int id : {204, 205, 206, 207, 208, 209, 235, 202, 203, 253, 254})
          EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
        for (int id : {226, 227, 228, 2011, 213, 214, 251, 252, 223, 1001}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
        EXPECT_EQ(Entries(r, 1001)[static_cast<size_t>(::SendMessage(r.Item(1001).Hwnd(), CB_GETCURSEL, 0, 0))], "AND");
        EXPECT_FALSE(r.Item(304).IsVisible());
        r.Item(213).SetText("main");
        r.Item(227).Check();
        Tab(r, 2);
        EXPECT_TRUE(r.Item(304).IsVisible());
        for (int id : {204, 207, 226, 227, 235, 2011, 202, 203, 213, 214, 251, 252, 253, 254, 1001, 223, 240, 243, 216})
          EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
        r.Shot("zircel-prav-reserved-trigger-event");
        r.Item(IDOK).Click();
      }),
      1u);
  CZrPRAV::EventAction action;
  CZrPRAV::TriggerSetup setup;
  ASSERT_TRUE(Model().GetTriggerUnit(0, action, setup));
  EXPECT_EQ(setup.sCodeAdr1, "main");
  // The name and the address that the core double resolves it to are stored side by side.
  EXPECT_EQ(setup.CodeAdr1, 0x80000100u);
  EXPECT_EQ(setup.bCodeAdr1, 1u);
  EXPECT_EQ(setup.DprReserved, 1u);
  EXPECT_EQ(setup.Fct, 15u);
  ASSERT_TRUE(Model().GetTriggerUnit(1, action, setup));
  EXPECT_EQ(action.Reserved, 1u);
  EXPECT_EQ(setup.Fct, 15u);  // a reserved event keeps its combination
}

TEST_F(ZrPravSheetTest, DataLockCopiesTheFirstBoxAndOrStoresZero) {
  // The sheet shows 5 as "OR", and OK then stores 0, so a combination other than 15 does not keep
  // its number.
  ChangeEvent(0, [](auto&, auto& setup) { setup.Fct = 5; });
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 1);
              EXPECT_EQ(Entries(r, 1001)[static_cast<size_t>(::SendMessage(r.Item(1001).Hwnd(), CB_GETCURSEL, 0, 0))],
                        "OR");
              r.Item(202).SetText("buffer");
              // Locking copies the first data address into the second box and disables that box.
              // Unlocking enables it but keeps the copied text. The third click locks again so
              // that OK stores the lock, and the disabled box's text is stored with it.
              r.Item(235).Click();
              EXPECT_TRUE(r.Item(235).IsChecked());
              EXPECT_FALSE(r.Item(203).IsEnabled());
              EXPECT_FALSE(r.Item(254).IsEnabled());
              EXPECT_EQ(r.Item(203).Text(), "buffer");
              r.Shot("zircel-prav-data-lock");
              r.Item(235).Click();
              EXPECT_TRUE(r.Item(203).IsEnabled());
              EXPECT_EQ(r.Item(203).Text(), "buffer");
              r.Item(235).Click();
              r.Item(IDOK).Click();
            }),
            1u);
  CZrPRAV::EventAction action;
  CZrPRAV::TriggerSetup setup;
  ASSERT_TRUE(Model().GetTriggerUnit(0, action, setup));
  EXPECT_EQ(setup.DataRangeLocked, 1u);
  EXPECT_EQ(setup.sDataAdr1, "buffer");
  EXPECT_EQ(setup.sDataAdr2, "buffer");
  EXPECT_EQ(setup.DataAdr1, 0xD0000010u);
  EXPECT_EQ(setup.Fct, 0u);
}

TEST_F(ZrPravSheetTest, SetupInterruptOpensTheLastPageAndClearKeepsAReservedServiceRequest) {
  // The shift binds tighter than the or, so this reserves SBSRC and bit 0. Bit 0 and the external
  // event's Action 3 are there for Clear to remove.
  Model().SetReservedMask(1u << PravL1::kBitSbSrc | 1u);
  CZrPRAV::EventAction exevt;
  exevt.Action = 3;
  ASSERT_TRUE(Model().PutExternalEvent(exevt));
  EXPECT_EQ(Show([&](Responder& r) {
              Tab(r, 4);
              EXPECT_EQ(TabTitle(r, 4), "Break Input");
              EXPECT_TRUE(r.Item(216).IsVisible());
              // The test does not change the tab itself; control 201 turning up is the sign that
              // the button did.
              r.Item(216).Click();
              EXPECT_TRUE(r.Item(201).Exists());
              EXPECT_TRUE(r.Item(304).IsVisible());  // SBSRC reserved
              EXPECT_FALSE(r.Item(202).IsEnabled());
              r.Item(1004).Click();
              EXPECT_TRUE(r.Item(304).IsVisible());
              r.Item(IDCANCEL).Click();
            }),
            0u);
  // Clear dropped bit 0 and the external event's action but kept the SBSRC reservation. Cancel
  // does not bring back what Clear removed.
  EXPECT_EQ(Model().GetReservedMask(), 1u << PravL1::kBitSbSrc);
  ASSERT_TRUE(Model().GetExternalEvent(exevt));
  EXPECT_EQ(exevt.Action, 0u);
}

TEST_F(ZrPravSheetTest, SaveAndLoadUseThePravSectionAndTheFirstGenerationsEntry) {
  const std::string path = files_.Path() + "/older.evt";
  // Answers the save dialog and then the load dialog with the same path.
  platform::ScopedFileAnswer files(std::vector<std::string>{path});
  Show([&](Responder& r) {
    Tab(r, 1);
    // The page is not left before saving, so Save has to take the box's text itself. Clear then
    // puts the box back to "0x0", so the "main" that returns can only come from the file.
    r.Item(213).SetText("main");
    r.Item(1003).Click();
    r.Item(1004).Click();
    EXPECT_EQ(r.Item(213).Text(), "0x0");
    r.Item(1002).Click();
    EXPECT_EQ(r.Item(213).Text(), "main");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(ConfigParser(path, "print(c[\"Prav\"][\"TR0EVT.CodeAdr1\"])"), "main\n");
  const auto requests = files.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // With no path remembered yet, the save dialog starts from the pattern; the load dialog is
  // offered the path the save has just stored.
  EXPECT_EQ(requests[0].fileName, "*.evt");
  EXPECT_EQ(requests[1].fileName, path);
  EXPECT_EQ(Remembered(kPravDirSection1), path);
  EXPECT_EQ(Remembered(kPravDirSection2), "(none)");
}

class Zr16PravSheetTest : public PravSheetFixture {
 protected:
  void SetUp() override {
    PravSheetFixture::SetUp();
    Make(&CreateZircel16PravCfg);
  }
  CPravEx16& Model() { return static_cast<CoZircel16PravCfg*>(cfg_.Get())->Model16(); }
};

TEST_F(Zr16PravSheetTest, PagesNeverTouchBreakoutDisableAndDebugInterruptIsBound) {
  // A breakout-disable pattern no page may change.
  for (int n = 0; n < Prav::kUnits; ++n) {
    // Alternating 0 and 1 exposes a page that writes one fixed value, since it would be wrong for
    // every other unit. The core register event gets 1 and the external event 0 for the same
    // reason.
    EventAction action;
    TriggerAddress address;
    ASSERT_TRUE(Model().GetTriggerUnit(n, action, address));
    action.Bod = n % 2;
    ASSERT_TRUE(Model().SetTriggerUnit(n, action, address));
  }
  EventAction crevt;
  crevt.Bod = 1;
  ASSERT_TRUE(Model().PutCoreRegisterEvent(crevt));
  EventAction exevt;
  exevt.Bod = 0;
  ASSERT_TRUE(Model().PutExternalEvent(exevt, 0));
  EXPECT_EQ(Show([&](Responder& r) {
              EXPECT_EQ(r.Caption(), "Setup Zircel Debug Events");
              ASSERT_EQ(TabCount(r), 9);
              EXPECT_FALSE(r.Item(292).IsChecked());
              r.Item(292).Check();
              // Walks through all nine tabs so that each page is filled and then left, which is
              // when a page can write to the model.
              for (int i = 0; i < 9; ++i) {
                Tab(r, i);
                r.Shot("zircel16-prav-page-" + std::to_string(i + 1));
              }
              Tab(r, 1);
              EXPECT_EQ(Entries(r, 301), (std::vector<std::string>{"None", "BRK_OUT", "Halt Zircel", "Emulator Trap",
                                                                   "Interrupt Request"}));
              for (int id : {234, 235, 293, 311}) EXPECT_FALSE(r.Item(id).Exists()) << id;
              // This is the third entry of the list, so unit 0 must end with Action 2, its index
              // counted from 0.
              r.Item(301).Select("Halt Zircel");
              Tab(r, 6);  // Break Input: no line, a usable "Setup Interrupt"
              EXPECT_FALSE(r.Item(293).Exists());
              EXPECT_TRUE(r.Item(216).IsVisible());
              EXPECT_TRUE(r.Item(216).IsEnabled());
              // Control numbers are reused between pages; 240 means the box on the Break Input
              // page just opened.
              r.Item(240).Check(false);
              Tab(r, 8);
              EXPECT_EQ(Entries(r, 203), (std::vector<std::string>{"Core", "PVX"}));
              EXPECT_TRUE(r.Item(304).IsVisible());  // SBSRC0 now reserved
              r.Item(IDOK).Click();
            }),
            1u);
  // Bit 11 is the service request's reservation, set through box 292 on the first page.
  EXPECT_TRUE(Model().GetReservedMask() & (1u << 11));
  for (int n = 0; n < Prav::kUnits; ++n) {
    EventAction action;
    TriggerAddress address;
    ASSERT_TRUE(Model().GetTriggerUnit(n, action, address));
    EXPECT_EQ(action.Bod, static_cast<DWORD>(n % 2)) << n;
    if (n == 0) {
      EXPECT_EQ(action.Action, 2u);
    }
  }
  ASSERT_TRUE(Model().GetCoreRegisterEvent(crevt));
  EXPECT_EQ(crevt.Bod, 1u);
  DWORD line = 0;
  ASSERT_TRUE(Model().GetExternalEvent(exevt, line));
  EXPECT_EQ(exevt.Bod, 0u);
  EXPECT_EQ(exevt.Susp, 0u);
}

TEST_F(Zr16PravSheetTest, SaveKeepsThePathUnderTheFirstGenerationsCore) {
  const std::string path = files_.Path() + "/core16.evt";
  platform::ScopedFileAnswer files(std::vector<std::string>{path});
  Show([&](Responder& r) {
    r.Item(1003).Click();
    r.Item(IDCANCEL).Click();
  });
  // The file has no Bod entry. Nothing in the test set SWEVT.Action, so the 2 comes from the
  // defaults.
  EXPECT_EQ(ConfigParser(path, "print(\"TR0EVT.Bod\" in c[\"Prav16\"], c[\"Prav16\"][\"SWEVT.Action\"])"), "False 2\n");
  EXPECT_EQ(Remembered(kPravDirSection1), path);
}

}  // namespace
