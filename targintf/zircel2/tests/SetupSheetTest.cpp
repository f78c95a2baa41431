// The second-generation setup sheet as the creator makes it for a core double, opened headless
// and worked by a responder as a user would; the setup object checked afterwards.
#include "targintf/zircel2/tests/SetupSheetFixture.h"

using platform::Variant;
using platform::ui::Responder;

namespace {

// Each test seeds a CTestSetupCore, runs the sheet made from it with RunSheet and then reads the
// setup object. RunSheet creates a new sheet for every call and destroys it on return, so what one
// run leaves for the next is what it stored in the core. Expectations inside the responder see the
// sheet while it is open, before OK or Cancel.
class Zircel2SetupSheetTest : public SetupSheetFixture {};

// The selection index of box 253 refers to this order, while the setup holds the clock in kHz:
// index 3 is 10 MHz and is stored as 10000.
const std::vector<std::string> kZr2Clocks = {"1 MHz", "2 MHz", "5 MHz", "10 MHz", "20 MHz"};

TEST_F(Zircel2SetupSheetTest, SlaveCoreShowsOnlyInfo2WhenAskedAndNoPagesOtherwise) {
  CTestSetupCore core(FALSE);
  core.Info().m_fullCoreName.SetItemValue("CPU1");
  core.Info().m_extClock.SetItemValue(20000);
  {
    // RunSheet expects its responder to be called once, so this sheet is run directly: without
    // pages DoModal answers -1. The block destroys it before the second sheet is made.
    std::unique_ptr<CSetupDlg> sheet(CreateSetupDlg(core, nullptr));
    EXPECT_EQ(sheet->GetPageCount(), 0);
    EXPECT_EQ(sheet->DoModal(), -1);
  }
  // Has to be set before the sheet is created, since the pages are already chosen by then: the
  // count above is read before DoModal.
  core.showHiddenPages = TRUE;
  platform::ScopedHelpAnswer help(true);
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    EXPECT_EQ(r.Caption(), "CPU1 (Slave) - Zircel2 Target Interface Setup");
    ASSERT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_infoPage2);
    CListCtrl& list = sheet.m_infoPage2.m_list;
    const CInfo& info = core.Info();
    // Stops here if the row count is wrong, so that the loop reads only rows that exist. Column 0
    // holds the item's index, column 1 its name and column 2 its value.
    ASSERT_EQ(list.GetItemCount(), static_cast<int>(info.GetCount()));
    for (UINT i = 0; i < info.GetCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list.GetItemText(static_cast<int>(i), 0), std::to_string(i));
      EXPECT_EQ(list.GetItemText(static_cast<int>(i), 1), info.GetItem(i)->GetName());
    }
    for (UINT i = 0; i < info.GetCount(); ++i) {
      // The item is found by its name, so the check does not depend on its place in the list. The
      // 20000 is the value set at the start.
      if (std::string(info.GetItem(i)->GetName()) == "ExtClock") {
        EXPECT_EQ(list.GetItemText(static_cast<int>(i), 2), "20000");
      }
    }
    r.Item(IDHELP).Click();
    r.Shot("zircel2-setup-info2");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  // The click on Help above makes no request on this page, unlike on the General and Connect pages
  // in the next test.
  EXPECT_TRUE(help.Requests().empty());
}

TEST_F(Zircel2SetupSheetTest, LoadedMasterOpensOnTheDeviceAccessServer) {
  CTestSetupCore core(TRUE);
  // The file gives the clock in MHz, while the setup item holds kHz. The loaded default port opens
  // as the device access server: box 339 is checked, and OK stores ZrQvyPortZan.
  LoadSetup(core.Setup(), "PortType=Default\nMaxJtagClk=3\n");  // 3 MHz
  core.Info().m_fullCoreName.SetItemValue("CPU0");
  // Has to be in place before the sheet opens; the General page shows it in a message box of its
  // own.
  core.pendingMessage = "The device access server was restarted.";
  platform::ScopedHelpAnswer help(true);
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    EXPECT_EQ(r.Caption(), "CPU0 (Master) - Zircel2 Target Interface Setup");
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).Exists());
    // The pending message, once, with the page's caption.
    ASSERT_TRUE(r.WaitUntil([&] { return boxes.Requests().size() == 1; }));
    const auto box = boxes.Requests()[0];
    EXPECT_EQ(box.text, core.pendingMessage);
    EXPECT_EQ(box.caption, "General");
    EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));

    EXPECT_TRUE(r.Item(339).IsChecked());
    EXPECT_TRUE(r.Item(339).IsEnabled());
    // These belong to the other ports or to a communication device, so they stay disabled under
    // the device access server. Button 202, which edits the server's settings, is enabled.
    for (int id : {338, 341, 293, 336, 234, 252, 258, 259, 260}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    EXPECT_TRUE(r.Item(202).IsEnabled());
    EXPECT_TRUE(r.Item(292).IsChecked());  // CheckJtagId's default
    EXPECT_FALSE(r.Item(276).IsVisible());
    EXPECT_EQ(r.Item(275).Text(), "500");
    EXPECT_EQ(ComboEntries(r, 253), kZr2Clocks);
    EXPECT_EQ(ComboSelection(r, 253), 1);  // the highest clock not above 3000 kHz
    EXPECT_TRUE(ComboEntries(r, 256).empty());
    EXPECT_FALSE(r.Item(256).IsEnabled());
    EXPECT_TRUE(ComboEntries(r, 257).empty());  // no QLK on this controller

    // Ends in the core double's EditZanSettings, which notes the owner window and sets the host
    // name to "edited-host". The owner has to be the page's window, and the name is checked after
    // OK.
    r.Item(202).Click();
    ASSERT_EQ(core.zanOwners.size(), 1u);
    EXPECT_EQ(core.zanOwners[0], sheet.m_generalPage.m_hWnd);
    r.Item(IDHELP).Click();
    r.Shot("zircel2-setup-general");
    // Index 3 is 10 MHz, so OK has to store 10000.
    r.Item(253).Select(3);
    r.Item(275).SetText("1200");
    r.Item(292).Check(false);

    ClickTab(sheet, 1);
    r.Item(IDHELP).Click();
    r.Shot("zircel2-setup-connect");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  CSetup& setup = core.Setup();
  EXPECT_EQ(setup.m_portType.GetItemValue(), ZrQvyPortZan);
  EXPECT_EQ(setup.m_commDevSel.GetItemValue(), "");
  EXPECT_EQ(setup.m_maxJtagClk.GetItemValue(), 10000u);
  EXPECT_EQ(setup.m_resetWaitTime.GetItemValue(), 1200u);
  EXPECT_FALSE(setup.m_checkJtagId.GetItemValue());
  // The port combo is empty and disabled here, so OK stores the default port with id 0.
  EXPECT_EQ(setup.m_targetPort.GetItemValue(), "Default");
  EXPECT_EQ(setup.m_targetPortId.GetItemValue(), 0u);
  EXPECT_EQ(setup.GetHostName(), "edited-host");
  const auto requests = help.Requests();
  // One request from each page, in the order the pages were shown.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].data, static_cast<DWORD_PTR>(kZrGeneralPageHelp));
  EXPECT_EQ(requests[1].data, static_cast<DWORD_PTR>(kZrConnectPageHelp));
  for (const auto& request : requests) {
    EXPECT_EQ(request.command, HH_HELP_CONTEXT);
    EXPECT_EQ(request.file, "/opt/krv/help/zirctarg.chm");
  }
}

TEST_F(Zircel2SetupSheetTest, JtagClockSelectionFollowsTheStoredOrTheShownClock) {
  // The stored clock and the entry selected when the page opens.
  const struct {
    // In kHz. For 3000 the entry is 2 MHz, index 1, since 5 MHz would be above it; 20000 and 10000
    // match entries 4 and 3 exactly. 500 is below every entry, and the first one is selected.
    ULONG stored;
    int selected;
  } cases[] = {{3000, 1}, {500, 0}, {20000, 4}, {10000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    CTestSetupCore core(TRUE);
    core.Set("PortType", Variant(2));
    core.Set("MaxJtagClk", Variant(static_cast<int32_t>(c.stored)));
    RunSheet(core, [&](Responder& r, CSetupDlg&) {
      EXPECT_EQ(ComboSelection(r, 253), c.selected);
      // A refill keeps what is shown selected.
      r.Item(253).Select(2);
      r.Item(339).Click();
      // The click on 339 fills the combo again. The selection follows the shown 5 MHz, not the
      // stored clock: with 20000 stored, going by the setup would give index 4.
      EXPECT_EQ(ComboSelection(r, 253), 2);
      r.Item(IDCANCEL).Click();
    });
    // Cancel drops the selection made above.
    EXPECT_EQ(core.Setup().m_maxJtagClk.GetItemValue(), c.stored);
  }
}

TEST_F(Zircel2SetupSheetTest, DefaultPortIsShownDisabledAndKept) {
  CTestSetupCore core(TRUE);
  LoadSetup(core.Setup(), "");
  // Set after the load, because a default port read from a file opens as the device access server,
  // as the loaded master test shows. Set this way it stays the default port.
  core.Set("PortType", Variant(1));
  core.Set("CommDevSel", Variant("Type=ZAN, Name=Probe1"));
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // Cancel keeps what box 260 stored at once.
  RunSheet(core, [&](Responder& r, CSetupDlg&) {
    EXPECT_TRUE(r.Item(338).IsChecked());
    // The default port is shown as the current choice but can't be picked by the user.
    EXPECT_FALSE(r.Item(338).IsEnabled());
    EXPECT_FALSE(r.Item(336).IsEnabled());
    EXPECT_FALSE(r.Item(202).IsEnabled());
    for (int id : {234, 252, 258, 259, 260}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
    EXPECT_FALSE(r.Item(257).IsEnabled());
    r.Item(260).Check();
    EXPECT_TRUE(r.Item(257).IsEnabled());
    // Read with the sheet still open: box 260 writes to the setup directly and doesn't wait for
    // OK. The same click enables the mode combo 257.
    EXPECT_TRUE(core.Setup().GetUseQlk());
    r.Item(234).Check();
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "WARNING: Activating this option will always\nlead to a reset on connect !");
    EXPECT_EQ(boxes.Requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    r.Item(234).Check(false);
    // The warning comes only when the box is switched on; the count stays at 1 when it is switched
    // off.
    EXPECT_EQ(boxes.Requests().size(), 1u);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_TRUE(core.Setup().GetUseQlk());
  EXPECT_EQ(core.Setup().m_commDevSel.GetItemValue(), "Type=ZAN, Name=Probe1");

  // The second run starts from what Cancel left: the default port and a device selection. OK keeps
  // the port and empties the selection, which this port doesn't use.
  EXPECT_EQ(RunSheet(core, [&](Responder& r, CSetupDlg&) { r.Item(IDOK).Click(); }), IDOK);
  EXPECT_EQ(core.Setup().m_portType.GetItemValue(), ZrQvyPortDefault);
  EXPECT_EQ(core.Setup().m_commDevSel.GetItemValue(), "");
}

TEST_F(Zircel2SetupSheetTest, CommunicationDeviceIsStoredAgainOnlyWhenTheManagerAcceptsIt) {
  const std::string accepted = "Type=ZAN, Name=Probe1";
  CTestSetupCore core(TRUE);
  // The manager knows this one device, so a selection with another name is refused later on.
  core.manager = ManagerWithDevice(accepted);
  core.Set("PortType", Variant(3));
  core.Set("CommDevSel", Variant(accepted.c_str()));
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(RunSheet(core,
                     [&](Responder& r, CSetupDlg&) {
                       EXPECT_TRUE(r.Item(341).IsChecked());
                       EXPECT_FALSE(r.Item(341).IsEnabled());
                       EXPECT_TRUE(r.Item(336).IsEnabled());
                       // The box shows the stored selection followed by the device's description.
                       EXPECT_EQ(r.Item(336).Text(), accepted + " (test device)");
                       EXPECT_EQ(ComboEntries(r, 253), kZr2Clocks);
                       EXPECT_EQ(ComboEntries(r, 256), std::vector<std::string>{"(Default)"});
                       EXPECT_FALSE(r.Item(256).IsEnabled());  // one port only
                       // A port id of no port table is refused with a message; id 0 is "Default".
                       ::SendMessage(r.Item(256).Hwnd(), CB_SETITEMDATA, 0, 0x1234);
                       // The check goes by the id in the entry's item data, not by its text. With
                       // 0x1234 the sheet stays open, shows one message and moves the focus to the
                       // combo; with 0 put back, the next OK passes.
                       r.Item(IDOK).Click();
                       ASSERT_TRUE(r.IsOpen());
                       ASSERT_EQ(boxes.Requests().size(), 1u);
                       EXPECT_EQ(boxes.Requests()[0].text, "Invalid Target Port Selected !");
                       EXPECT_EQ(boxes.Requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
                       EXPECT_TRUE(r.Item(256).HasFocus());
                       ::SendMessage(r.Item(256).Hwnd(), CB_SETITEMDATA, 0, 0);
                       r.Item(IDOK).Click();
                     }),
            IDOK);
  EXPECT_EQ(core.Setup().m_portType.GetItemValue(), ZrQvyPortCommDev);
  EXPECT_EQ(core.Setup().m_commDevSel.GetItemValue(), accepted);
  EXPECT_EQ(core.Setup().m_targetPort.GetItemValue(), "Default");
  EXPECT_EQ(core.Setup().m_targetPortId.GetItemValue(), 0u);

  // A device the core's manager refuses, and one the page's own manager refuses.
  for (bool ownManager : {false, true}) {
    SCOPED_TRACE(ownManager);
    // From the second pass on the core has no manager, and the page uses its own, which has to
    // refuse the device too. The core's manager isn't put back, so the pass with it must come
    // first.
    if (ownManager) core.manager = nullptr;
    core.Set("CommDevSel", Variant("Type=ZAN, Name=Other"));
    EXPECT_EQ(RunSheet(core,
                       [&](Responder& r, CSetupDlg&) {
                         // The text is shown even for a device that will be refused; the refusal
                         // comes with OK.
                         EXPECT_EQ(r.Item(336).Text(), "Type=ZAN, Name=Other (test device)");
                         r.Item(IDOK).Click();
                         EXPECT_TRUE(r.IsOpen());
                         // OK has left the sheet open, so it takes Cancel to end it, and RunSheet
                         // answers IDCANCEL.
                         r.Item(IDCANCEL).Click();
                       }),
              IDCANCEL);
    EXPECT_EQ(core.Setup().m_portType.GetItemValue(), ZrQvyPortCommDev);
    // A refused device leaves the setup alone: the selection is neither emptied nor replaced.
    EXPECT_EQ(core.Setup().m_commDevSel.GetItemValue(), "Type=ZAN, Name=Other");
  }
}

TEST_F(Zircel2SetupSheetTest, ConnectPageStoresOptionsAndRefusesABadCommandList) {
  CTestSetupCore core(TRUE);
  core.Set("PortType", Variant(2));
  // Selects entry 2, "Break running application", when the page opens.
  core.Set("ConnOption", Variant("Break"));
  // Generation 0 has no reset modes to choose from, so the combo stays empty and OK replaces this
  // with ResetModeDefault.
  core.Set("ResetMode", Variant("System"));
  // This controller reports no interface for this mode, so OK replaces it with QlkIo2Pin.
  core.Set("QlkMode", Variant("XWP"));
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    ClickTab(sheet, 1);
    EXPECT_EQ(ComboEntries(r, 277),
              (std::vector<std::string>{"(default)", "Reset target system", "Break running application",
                                        "Keep application running"}));
    EXPECT_EQ(ComboSelection(r, 277), 2);
    // Core generation 0: no reset modes.
    EXPECT_TRUE(ComboEntries(r, 291).empty());
    EXPECT_FALSE(r.Item(291).IsEnabled());
    EXPECT_TRUE(r.Item(234).IsEnabled());
    for (int id : {272, 273, 274}) EXPECT_FALSE(r.Item(id).IsVisible()) << id;
    EXPECT_EQ(r.Item(204).Text(), "No errors found");
    r.Item(277).Select(3);
    r.Item(234).Check();
    r.Item(202).SetText("SET 0x10 0x20\r\nBOGUS 1\r\n");
    r.Item(IDOK).Click();
    ASSERT_TRUE(r.IsOpen());
    // rfind with position 0 tests for a prefix, which leaves the rest of the error text open.
    EXPECT_EQ(r.Item(204).Text().rfind("Line 2: ", 0), 0u) << r.Item(204).Text();
    EXPECT_TRUE(r.Item(202).HasFocus());
    r.Item(202).SetText("SET 0x10 0x20\r\n");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  CSetup& setup = core.Setup();
  EXPECT_EQ(setup.m_connOption.GetItemValue(), ZEBTargConnKeepRunning);
  EXPECT_EQ(setup.m_resetMode.GetItemValue(), ResetModeDefault);
  EXPECT_EQ(setup.m_qlkMode.GetItemValue(), QlkIo2Pin);
  EXPECT_TRUE(setup.m_diswdtOnReset.GetItemValue());
  // The corrected text has one command, so the stored list has one entry; nothing is left of the
  // refused text.
  EXPECT_EQ(setup.m_initScript.List().GetSize(), 1);

  // Core generation 6 offers four reset modes.
  ASSERT_TRUE(core.Info().SetCoreGeneration("ZR-1-6E"));
  core.Set("ResetMode", Variant("Application"));
  EXPECT_EQ(RunSheet(core,
                     [&](Responder& r, CSetupDlg& sheet) {
                       ClickTab(sheet, 1);
                       EXPECT_EQ(ComboEntries(r, 291),
                                 (std::vector<std::string>{"Power-on / Hardware Reset", "System Reset",
                                                           "Application Reset", "Don't Reset"}));
                       EXPECT_EQ(ComboSelection(r, 291), 2);
                       // "Don't Reset" is the fourth entry and is stored as ResetModeBlock.
                       r.Item(291).Select(3);
                       r.Item(IDOK).Click();
                     }),
            IDOK);
  EXPECT_EQ(setup.m_resetMode.GetItemValue(), ResetModeBlock);
}

TEST_F(Zircel2SetupSheetTest, QlkModesFollowTheControllersInterfaces) {
  CTestSetupCore core(TRUE);
  core.Set("PortType", Variant(2));
  core.Set("QlkMode", Variant("XWPCAN"));
  // The two flags decide what the mode combo offers; without them it is empty, as in the loaded
  // master test.
  core.Info().m_hasQlk.SetItemValue(TRUE);
  core.Info().m_hasXwpCan.SetItemValue(TRUE);
  EXPECT_EQ(RunSheet(core,
                     [&](Responder& r, CSetupDlg&) {
                       EXPECT_EQ(ComboEntries(r, 257), (std::vector<std::string>{"2Pin QLK", "XWP over CAN"}));
                       EXPECT_EQ(ComboSelection(r, 257), 1);
                       r.Item(IDOK).Click();
                     }),
            IDOK);
  // The stored mode is among those offered, so OK keeps it. On the controller without these
  // interfaces, the connect page test ends with QlkIo2Pin instead.
  EXPECT_EQ(core.Setup().m_qlkMode.GetItemValue(), QlkIoXwpCan);
}

}  // namespace
