// The 16-bit target interface's setup sheet through the generic object's setup dialog on the
// object initialised from the generated pemrel and fennic configurations: the general page, the
// connect page, the device access setup dialog behind "Setup", the information page with the
// hidden pages on; the menu commands; no display and no responder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "targintf/ostrel/OstrelSetupDlg.h"
#include "targintf/ostrel/tests/OstrelGuiBench.h"
#include "tests/support/DisplayEnvironment.h"

namespace {

using ostrelgui::BoxLog;
using ostrelgui::ComPtr;
using ostrelgui::Responder;
using ostrelgui::ScopedResponder;

// Drives the setup sheet on an object created for a named board and checks what reaches the live
// setup model. A test seeds the model, opens the sheet with a responder callback, and compares the
// model once the sheet has closed. A refused OK leaves the window open, so one callback can try a
// bad value, note the refusal and then correct it. Fixture helpers lead the callback to the
// connect page or to the device access dialog. The tests near the end use menu commands and direct
// calls on the object instead.
constexpr const char* kZanCaption = "Setup Quendra Device Access Server Interface";
// The server path behind radio button 331. A stored path equal to it apart from case makes the
// device access dialog open with that button checked.
constexpr const char* kChipPath = "servers/zan_server_jtag_over_usb_chip/zan_server_jtag_over_usb_chip";
// The server path that is stored when radio button 332 is chosen, whatever the free path field
// holds.
constexpr const char* kBoxPath = "servers/zan_server_usb11_jtag_over_usb_box/zan_server_usb11_jtag_over_usb_box";

// Compares whole texts, so a message that differs in a space or a line break does not count as
// found. An empty list gives false.
bool OstrelHasText(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& shown : texts)
    if (shown == text) return true;
  return false;
}

using OstrelSetupSheetTest = ostrelgui::OstrelGuiBench;

// A port type that the page does not offer is still shown and kept: 341 is checked but disabled,
// and the model has the same port after OK. The callback then runs into two refusals, one after
// the other, before the sheet accepts.
TEST_F(OstrelSetupSheetTest, GeneralPageKeepsTheDevicePortAndRefusesItsBadValues) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  // The reference stays on the object's own model, so the same name serves to seed values now and
  // to read the stored ones after the sheet has closed.
  CSetup& live = *self_->Setup();
  live.m_portType.SetItemValue(OstrelPortCommDev);
  live.m_commDevSel.SetItemValue("Type=ZAN");
  live.m_useQlk.SetItemValue(TRUE);
  live.m_qlkMode.SetItemValue(QlkIoXwp);
  BoxLog boxes;
  std::string title, targetPort;
  bool deviceChecked = false, deviceEnabled = true, defaultEnabled = true, selectEnabled = true;
  bool portsEnabled = true, qlkEmpty = false, keptOnWait = false, waitFocused = false, keptOnStub = false;
  const HRESULT hr = ShowSetup([&](Responder& r) {
    title = r.Caption();
    deviceChecked = r.Item(341).IsChecked();
    deviceEnabled = r.Item(341).IsEnabled();
    defaultEnabled = r.Item(338).IsEnabled();
    selectEnabled = r.Item(340).IsEnabled();
    targetPort = r.Item(203).Text();
    portsEnabled = r.Item(203).IsEnabled();
    qlkEmpty = r.Item(223).Text().empty();
    r.Shot("ostrel-setup-general");
    // Besides the warning, this click sets the scan option, which is expected to be TRUE in the
    // model at the end.
    r.Item(312).Click();  // the warning
    // 5001 is refused and 4000 is taken. The wait time is put right before the next OK, so that
    // the second refusal can come from the stub address alone.
    r.Item(275).SetText("5001");
    r.Item(IDOK).Click();
    keptOnWait = r.IsOpen();
    waitFocused = r.Item(275).HasFocus();
    r.Item(275).SetText("4000");
    // The address is typed as hex digits without a prefix: FFFFF1 is refused, and E00800 is stored
    // as 0xE00800.
    r.Item(211).SetText("FFFFF1");
    r.Item(IDOK).Click();
    keptOnStub = r.IsOpen();
    r.Item(211).SetText("E00800");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(title.find(" - OstrelS-V2 Target Interface Setup"), std::string::npos) << title;
  // The title must contain the fixed ending but not consist of it alone, so something has to stand
  // in front of it.
  EXPECT_NE(title, " - OstrelS-V2 Target Interface Setup");
  EXPECT_TRUE(deviceChecked);
  EXPECT_FALSE(deviceEnabled);
  EXPECT_FALSE(defaultEnabled);
  EXPECT_FALSE(selectEnabled);
  EXPECT_EQ(targetPort, "(Default)");
  EXPECT_FALSE(portsEnabled);
  EXPECT_TRUE(qlkEmpty);
  EXPECT_TRUE(keptOnWait);
  EXPECT_TRUE(waitFocused);
  EXPECT_TRUE(keptOnStub);
  const auto texts = boxes.Texts();
  EXPECT_TRUE(OstrelHasText(texts, "WARNING: Activating this option will always\nlead to a reset on connect !"));
  EXPECT_TRUE(OstrelHasText(texts, "Invalid reset wait time selected !"));
  EXPECT_TRUE(OstrelHasText(texts, "Invalid monitor extension stub start address selected !"));
  EXPECT_EQ(live.m_resetWaitTime.GetItemValue(), 4000u);
  EXPECT_EQ(live.m_monExtStubStart.GetItemValue(), 0xE00800u);
  // The model was seeded with another mode, so OK replaces a mode that the page cannot show with
  // this one.
  EXPECT_EQ(live.m_qlkMode.GetItemValue(), QlkIo2Pin);  // no QLK modes without "HasQlk"
  EXPECT_TRUE(live.m_scanJtag.GetItemValue());
  EXPECT_EQ(live.m_portType.GetItemValue(), OstrelPortCommDev);
  // "(Default)" in the disabled port list corresponds to this id, which OK leaves in the model.
  EXPECT_EQ(live.m_targetPortId.GetItemValue(), kOstrelDefaultTargetPortId);
}

// Choosing 339 enables "Setup" and disables the scan option. 341 stays disabled, so the earlier
// device port cannot be chosen again from the page; Cancel is what brings it back.
TEST_F(OstrelSetupSheetTest, CancelLeavesTheModelAndOnlyTheDeviceAccessPortCanBeChosen) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  CSetup& live = *self_->Setup();
  // The wait time is read before the sheet opens, so the check after Cancel does not depend on the
  // board's default.
  const DWORD wait = live.m_resetWaitTime.GetItemValue();
  live.m_portType.SetItemValue(OstrelPortCommDev);
  BoxLog boxes;
  bool setupBefore = true, setupAfter = false, scanAfter = true, deviceAfter = true;
  EXPECT_EQ(ShowSetup([&](Responder& r) {
              setupBefore = r.Item(202).IsEnabled();
              r.Item(339).Click();
              setupAfter = r.Item(202).IsEnabled();
              scanAfter = r.Item(312).IsEnabled();
              deviceAfter = r.Item(341).IsEnabled();
              r.Item(275).SetText("1");
              r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_FALSE(setupBefore);
  EXPECT_TRUE(setupAfter);
  EXPECT_FALSE(scanAfter);
  EXPECT_FALSE(deviceAfter);
  EXPECT_EQ(live.m_resetWaitTime.GetItemValue(), wait);
  EXPECT_EQ(live.m_portType.GetItemValue(), OstrelPortCommDev);
}

// ---------------------------------------------------------------- the connect page

struct OstrelConnectCase {
  const char* name;
  const char* board;
  LONG portType;
  DWORD changeJtagClk;
};

class OstrelConnectPageTest : public ostrelgui::OstrelGuiBench {
 protected:
  // Opens the sheet on the connect page and runs `respond` there.
  HRESULT OnConnectPage(const std::function<void(Responder&)>& respond) {
    return ShowSetup([&](Responder& r) {
      // A property page gets its window when it is first shown, so the tab comes before any item
      // of the page. Numbers also repeat between pages: 223 is the QLK list on the general page
      // and the clock box here.
      r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
      respond(r);
    });
  }
};

// Covers three situations: no clock stored, a clock stored, and a port that offers no clocks. Each
// case gets its own object, so nothing stored by one case is seen by the next.
TEST_F(OstrelConnectPageTest, ClockListFollowsTheChangeSettingAndThePortsClocks) {
  const OstrelConnectCase cases[] = {
      {"unset", "pemrel", OstrelPortZan, 0xFFFFFFFFu},
      {"set", "pemrel", OstrelPortZan, 5000},
      {"no clocks", "pemrel", OstrelPortDefault, 5000},
  };
  for (const OstrelConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CreateAndInit(c.board));
    CSetup& live = *self_->Setup();
    live.m_portType.SetItemValue(c.portType);
    live.m_changeJtagClk.SetItemValue(c.changeJtagClk);
    BoxLog boxes;
    bool boxEnabled = false, boxChecked = false, listEnabled = false, listAfter = false;
    std::string clock, clockAfter;
    EXPECT_EQ(OnConnectPage([&](Responder& r) {
                boxEnabled = r.Item(223).IsEnabled();
                boxChecked = r.Item(223).IsChecked();
                listEnabled = r.Item(222).IsEnabled();
                clock = r.Item(222).Text();
                // Checks the box just in the "unset" case. In "set" it is already checked and a
                // click would clear it; in "no clocks" it is disabled.
                if (boxEnabled && !boxChecked) r.Item(223).Click();
                listAfter = r.Item(222).IsEnabled();
                clockAfter = r.Item(222).Text();
                r.Item(IDOK).Click();
              }),
              S_OK);
    if (c.portType == OstrelPortDefault) {
      EXPECT_FALSE(boxEnabled);
      EXPECT_FALSE(listEnabled);
      // The model was seeded with 5000, so OK on a port without clocks resets the setting to "not
      // changed" and does not keep the old number.
      EXPECT_EQ(live.m_changeJtagClk.GetItemValue(), 0xFFFFFFFFu);
    } else if (c.changeJtagClk == 0xFFFFFFFFu) {
      EXPECT_TRUE(boxEnabled);
      EXPECT_FALSE(boxChecked);
      EXPECT_FALSE(listEnabled);
      EXPECT_TRUE(listAfter);
      // Checking the box is enough to enable the list and select 1 MHz, which OK then stores as
      // 1000.
      EXPECT_EQ(clockAfter, "1 MHz");
      EXPECT_EQ(live.m_changeJtagClk.GetItemValue(), 1000u);
    } else {
      EXPECT_TRUE(boxChecked);
      EXPECT_EQ(clock, "5 MHz");
      EXPECT_EQ(live.m_changeJtagClk.GetItemValue(), 5000u);
    }
    // The object is cleaned up before the pointers to it are dropped, and both pointers are
    // emptied so that the next case starts with a new one.
    component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
  }
}

// Shows what the page does with settings the board lacks: the mode list is empty and disabled, and
// OK turns the seeded reset mode into the default.
TEST_F(OstrelConnectPageTest, PemrelHasNoResetModesAndCalcNeedsThePllBoxAndACalculator) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  CSetup& live = *self_->Setup();
  live.m_resetMode.SetItemValue(OstrelResetClass13);
  BoxLog boxes;
  bool modesEnabled = true, calcBefore = true, calcAfter = false, clockEnabled = true;
  std::string modes;
  EXPECT_EQ(OnConnectPage([&](Responder& r) {
              modesEnabled = r.Item(323).IsEnabled();
              modes = r.Item(323).Text();
              clockEnabled = r.Item(335).IsEnabled();
              calcBefore = r.Item(327).IsEnabled();
              // Checking the PLL box is what enables the calculate button. It also lets the value
              // typed into 326 reach the model; the "0x" prefix is understood.
              r.Item(325).Click();
              calcAfter = r.Item(327).IsEnabled();
              r.Item(326).SetText("0x1234");
              r.Shot("ostrel-setup-connect");
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_FALSE(modesEnabled);
  EXPECT_TRUE(modes.empty());
  EXPECT_FALSE(clockEnabled);
  EXPECT_FALSE(calcBefore);
  EXPECT_TRUE(calcAfter);  // krvutils' "ZEB.PemrelxPllCalc"
  EXPECT_EQ(live.m_resetMode.GetItemValue(), OstrelResetDefault);
  EXPECT_EQ(live.m_setPllOnReset.GetItemValue(), 0x1234u);
}

// Tries values on both sides of the limits: 9999 and 80001 are refused, 80000 and later 10000 are
// taken. The sheet is opened three times on the same model, so each opening starts from what the
// last one stored.
TEST_F(OstrelConnectPageTest, FennicTakesClocksInItsRangeOnly) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("fennic"));
  CSetup& live = *self_->Setup();
  BoxLog boxes;
  bool modesEnabled = false, pllEnabled = true;
  std::vector<bool> kept;
  EXPECT_EQ(OnConnectPage([&](Responder& r) {
              modesEnabled = r.Item(323).IsEnabled();
              pllEnabled = r.Item(325).IsEnabled();
              r.Item(323).Select(1);
              r.Item(335).Click();
              for (const char* value : {"9999", "80001", "80000"}) {
                r.Item(336).SetText(value);
                r.Item(IDOK).Click();
                kept.push_back(r.IsOpen());
                // After an accepted value the sheet is gone, so the loop must end before it
                // touches an item again.
                if (!r.IsOpen()) return;
              }
            }),
            S_OK);
  EXPECT_TRUE(modesEnabled);
  EXPECT_FALSE(pllEnabled);
  EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
  const auto texts = boxes.Texts();
  // One message for each refused value, 9999 and 80001, and none for the accepted one.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Invalid clock selection !")), 2);
  EXPECT_EQ(live.m_setClockOnReset.GetItemValue(), 80000u);
  EXPECT_EQ(live.m_resetMode.GetItemValue(), 1);

  // 10000 is the lowest clock taken; an unchecked box stores 0 whatever the edit holds.
  EXPECT_EQ(OnConnectPage([&](Responder& r) {
              r.Item(336).SetText("10000");
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(live.m_setClockOnReset.GetItemValue(), 10000u);
  EXPECT_EQ(OnConnectPage([&](Responder& r) {
              r.Item(335).Click();
              // 5 lies far below the lowest clock, yet OK accepts the page, because the range is
              // not checked while the box is off.
              r.Item(336).SetText("5");
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(live.m_setClockOnReset.GetItemValue(), 0u);
}

// The third command is the faulty one. OK is refused, the focus goes to the command field, and the
// status names the line, counted from 1.
TEST_F(OstrelConnectPageTest, AFaultyInitCommandKeepsThePageOnItsLine) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  BoxLog boxes;
  bool kept = false, focused = false;
  std::string status;
  EXPECT_EQ(OnConnectPage([&](Responder& r) {
              r.Item(272).SetText("WAIT 10\r\nWAIT 20\r\nNOSUCH 1\r\n");
              r.Item(IDOK).Click();
              kept = r.IsOpen();
              focused = r.Item(272).HasFocus();
              status = r.Item(273).Text();
              r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(focused);
  // Searching at position 0 makes this a test of how the text begins, so the wording after the
  // line number is free to change.
  EXPECT_EQ(status.rfind("Line 3: ", 0), 0u) << status;
}

// ---------------------------------------------------------------- the device access setup dialog

class OstrelZanSetupTest : public ostrelgui::OstrelGuiBench {
 protected:
  // The sheet's "Setup" on the device access port opens the dialog, which `respond` answers.
  HRESULT OnZanDialog(const std::function<void(Responder&)>& respond) {
    ComPtr<IZEBTargIntfSetupDlg> dialog;
    // Expects and does not assert, because a fatal gtest assertion can be used only in a function
    // returning void.
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption() == kZanCaption) {
        respond(r);
        // Closes the dialog if the test left it open; otherwise the click on "Setup" in the sheet
        // would not come to an end.
        if (r.IsOpen()) r.Item(IDCANCEL).Click();
      } else if (r.Caption().find("OstrelS-V2 Target Interface Setup") != std::string::npos) {
        r.Item(202).Click();
        // The sheet itself is confirmed whatever happened in the dialog. The result is therefore
        // S_OK even when a test cancels the dialog.
        r.Item(IDOK).Click();
      }
    });
    LONG changed = 0;
    return dialog->ShowSetupDlg(nullptr, 0, 0, &changed);
  }
};

// Starts from a model that says the same things in another form: "LOCALHOST" counts as no remote
// host, and the path in capitals still selects its radio button. After OK the host is stored as an
// empty text.
TEST_F(OstrelZanSetupTest, LoadsTheLocalHostAndTheServerByPathAndStoresTheChoice) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  CSetup& live = *self_->Setup();
  live.m_zanHost.SetItemValue("LOCALHOST");
  std::string chip = kChipPath;
  // Changes the case of the whole path, so the match with 331 has to ignore case. The path field
  // still shows the text as it was stored.
  for (char& ch : chip) ch = static_cast<char>(toupper(ch));
  live.m_zanSrvPath.SetItemValue(chip);
  live.m_zanTryStartSrv.SetItemValue(TRUE);
  BoxLog boxes;
  bool remote = true, chipChecked = false, otherEnabled = true, radiosOff = false, radiosOn = false;
  bool tryOffWithRemote = false;
  std::string host, shownPath;
  EXPECT_EQ(OnZanDialog([&](Responder& r) {
              remote = r.Item(234).IsChecked();
              host = r.Item(256).Text();
              chipChecked = r.Item(331).IsChecked();
              shownPath = r.Item(321).Text();
              otherEnabled = r.Item(321).IsEnabled();
              r.Shot("ostrel-zan-setup");
              // Turning 262 off disables all the server choices, and turning it on again brings
              // them back. A remote host, chosen with 234, goes further and disables 262 itself
              // while it enables the host field.
              r.Item(262).Click();
              radiosOff = !r.Item(335).IsEnabled() && !r.Item(333).IsEnabled() && !r.Item(263).IsEnabled() &&
                          !r.Item(264).IsEnabled() && !r.Item(321).IsEnabled() && !r.Item(288).IsEnabled();
              r.Item(262).Click();
              radiosOn = r.Item(335).IsEnabled() && r.Item(263).IsEnabled();
              r.Item(234).Click();
              tryOffWithRemote = !r.Item(262).IsEnabled() && !r.Item(331).IsEnabled() && r.Item(256).IsEnabled();
              r.Item(234).Click();
              r.Item(332).Click();
              // The free path is filled in while 332 is the choice, so OK must ignore it and store
              // the path that belongs to the button.
              r.Item(321).SetText("something/else");
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_FALSE(remote);
  EXPECT_TRUE(host.empty());
  EXPECT_TRUE(chipChecked);
  EXPECT_EQ(shownPath, chip);
  EXPECT_FALSE(otherEnabled);
  EXPECT_TRUE(radiosOff);
  EXPECT_TRUE(radiosOn);
  EXPECT_TRUE(tryOffWithRemote);
  EXPECT_EQ(live.m_zanHost.GetItemValue(), "");
  EXPECT_EQ(live.m_zanSrvPath.GetItemValue(), kBoxPath);
}

// Three refusals in a row: the library path, the host and the server path. Each fault is corrected
// before the next is made, and each time the focus must go to the field at fault.
TEST_F(OstrelZanSetupTest, RefusesAnEmptyLibraryHostOrServerPath) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  CSetup& live = *self_->Setup();
  live.m_zanTryStartSrv.SetItemValue(TRUE);
  // Matches neither of the two known paths, so the dialog has to treat it as a free path, the one
  // that 321 edits.
  live.m_zanSrvPath.SetItemValue("my/server");
  BoxLog boxes;
  std::vector<bool> focused;
  EXPECT_EQ(OnZanDialog([&](Responder& r) {
              r.Item(320).SetText("");
              r.Item(IDOK).Click();
              focused.push_back(r.IsOpen() && r.Item(320).HasFocus());
              r.Item(320).SetText("lib/zan_api.so");
              // Turning the remote host on with an empty name gives the second refusal. It is
              // turned off again below, because the server path matters just for a local server.
              r.Item(234).Click();
              r.Item(IDOK).Click();
              focused.push_back(r.IsOpen() && r.Item(256).HasFocus());
              r.Item(234).Click();
              r.Item(321).SetText("");
              r.Item(IDOK).Click();
              focused.push_back(r.IsOpen() && r.Item(321).HasFocus());
              r.Item(IDCANCEL).Click();
            }),
            S_OK);
  EXPECT_EQ(focused, (std::vector<bool>{true, true, true}));
  const auto texts = boxes.Texts();
  for (const char* text :
       {"Invalid ZAN API DLL path selected !", "Invalid host name selected !", "Invalid ZAN server path selected !"})
    EXPECT_TRUE(OstrelHasText(texts, text)) << text;
  // The empty path was refused and the dialog cancelled, so the model keeps its path although the
  // sheet behind it was confirmed.
  EXPECT_EQ(live.m_zanSrvPath.GetItemValue(), "my/server");
}

// ---------------------------------------------------------------- the information page

TEST_F(OstrelSetupSheetTest, TheHiddenPagesAddTheInformationListAsThirdPage) {
  // The setting is put in before CreateAndInit so that the object starts with it.
  zebIniExtra_ = "[OstrelV2TargIntf]\nShowHiddenPages=1\n";
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  CInfo& info = *self_->Info();
  info.m_extClock.SetItemValue(16000000);
  info.m_currentIoinfo.SetItemValue(5);
  BoxLog boxes;
  int rows = 0;
  std::string extClock, ioinfo, extName;
  EXPECT_EQ(ShowSetup([&](Responder& r) {
              r.Item(AFX_IDC_TAB_CONTROL).ClickTab(2);
              HWND list = r.Item(216).Hwnd();
              rows = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
              char text[64] = {};
              LVITEM item{};
              item.pszText = text;
              item.cchTextMax = sizeof text;
              // Reads one cell through the list control's own messages. The buffer is emptied
              // first, so a failed read gives an empty text and not the previous cell.
              auto cell = [&](int row, int column) {
                item.iSubItem = column;
                text[0] = 0;
                ::SendMessage(list, LVM_GETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
                return std::string(text);
              };
              extName = cell(1, 1);
              // Column 1 holds the name and column 2 the value.
              extClock = cell(1, 2);
              ioinfo = cell(12, 2);
              r.Shot("ostrel-setup-info");
              r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(extName, "ExtClock");
  EXPECT_EQ(extClock, "16000000");
  // Rows differ in format: the external clock is shown in decimal, while this one is hex with four
  // digits, so 5 reads 0x0005.
  EXPECT_EQ(ioinfo, "0x0005");

  // Without the hidden pages the sheet has its two pages, general and connect.
  OstrelV2::CSetupDlg sheet(*self_->Setup(), &info, FALSE, FALSE, FALSE, nullptr);
  // Asserted, because the lines below fetch pages 0 and 1.
  ASSERT_EQ(sheet.GetPageCount(), 2);
  EXPECT_EQ(sheet.GetPage(0), static_cast<CPropertyPage*>(&sheet.GeneralPage()));
  EXPECT_EQ(sheet.GetPage(1), static_cast<CPropertyPage*>(&sheet.ConnectPage()));
}

// The text is set before the sheet runs and comes up as a box over the general page. Leaving that
// page and returning to it must not bring up a second box.
TEST_F(OstrelSetupSheetTest, TheMessageTextIsShownOnceInAnInformationBox) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  OstrelV2::CSetupDlg sheet(*self_->Setup(), self_->Info(), FALSE, FALSE, FALSE, nullptr);
  sheet.GeneralPage().SetMessageText("Connected before");
  BoxLog boxes;
  ScopedResponder responder([&](Responder& r) {
    // Waits for the box to be logged before the tabs change; otherwise the switch could come
    // before the message and the test would prove nothing.
    r.WaitUntil([&] { return !boxes.Requests().empty(); }, 2000);
    r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
    r.Item(AFX_IDC_TAB_CONTROL).ClickTab(0);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  const auto requests = boxes.Requests();
  // Asserted, because the lines below read the first entry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Connected before");
  EXPECT_EQ(requests[0].caption, "General");
  // The type also carries the buttons, so it is masked down to the icon.
  EXPECT_EQ(requests[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
}

// The contexts follow the order of the clicks: the general page gives 6100, the dialog behind
// "Setup" 6600, and the connect page 6200.
TEST_F(OstrelZanSetupTest, HelpOpensTheModulesHelpAtEachWindowsContext) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  WriteHelpFile();
  BoxLog boxes;
  platform::ScopedHelpAnswer help(false);
  ComPtr<IZEBTargIntfSetupDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() == kZanCaption) {
      r.Item(210).Click();
      r.Item(IDCANCEL).Click();
      return;
    }
    r.Item(IDHELP).Click();
    r.Item(202).Click();
    r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
    r.Item(IDHELP).Click();
    r.Item(IDCANCEL).Click();
  });
  LONG changed = 0;
  EXPECT_EQ(dialog->ShowSetupDlg(nullptr, 0, 0, &changed), S_FALSE);
  EXPECT_EQ(HelpContexts(help), (std::vector<DWORD_PTR>{6100, 6600, 6200}));
}

// The port is built straight on a local setup, without the object or the sheet. It receives
// pointers, so the new host shows up in the same setup after OK, and a name such as "far.example"
// opens the dialog as remote.
TEST_F(OstrelZanSetupTest, ThePortShowsTheSameDialogOnTheSetup) {
  CSetup setup;
  CInfo info;
  setup.m_zanHost.SetItemValue("far.example");
  CZanOstrelV2TargetPort port(&setup, &info);
  BoxLog boxes;
  bool remote = false;
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() != kZanCaption) return;
    remote = r.Item(234).IsChecked();
    r.Item(256).SetText("near.example");
    r.Item(IDOK).Click();
  });
  EXPECT_TRUE(port.ShowCommDevSetup(nullptr));
  EXPECT_TRUE(remote);
  EXPECT_EQ(setup.m_zanHost.GetItemValue(), "near.example");
}

// ---------------------------------------------------------------- menu commands, no display

TEST_F(OstrelSetupSheetTest, TheMenuCommandsOpenTheSheetAndThePravSheet) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  // The flags start at 0, so an enabled bit found afterwards was set by the query.
  OLECMD status[] = {{3, 0}, {6, 0}, {9, 0}, {4, 0}};
  for (OLECMD& command : status) commands->QueryStatus(&CMDGROUP_OstrelV2TargIntf, 1, &command, nullptr);
  EXPECT_TRUE(status[0].cmdf & OLECMDF_ENABLED);
  EXPECT_TRUE(status[1].cmdf & OLECMDF_ENABLED);
  EXPECT_FALSE(status[2].cmdf & OLECMDF_ENABLED);  // not a Fennic controller
  EXPECT_FALSE(status[3].cmdf & OLECMDF_ENABLED);

  BoxLog boxes;
  std::vector<std::string> captions;
  ScopedResponder responder([&](Responder& r) {
    captions.push_back(r.Caption());
    r.Item(IDCANCEL).Click();
  });
  commands->Exec(&CMDGROUP_OstrelV2TargIntf, kOstrelCmdTargetSetup, 0, nullptr, nullptr);
  commands->Exec(&CMDGROUP_OstrelV2TargIntf, kOstrelCmdPravSetup, 0, nullptr, nullptr);
  // Guards the access to the first caption; without it a command that opened nothing would read
  // past an empty list.
  ASSERT_GE(captions.size(), 1u);
  EXPECT_NE(captions[0].find("OstrelS-V2 Target Interface Setup"), std::string::npos);
  // This board has no suspend support, which gives S_FALSE; the Fennic test below gets E_FAIL for
  // a missing configuration.
  EXPECT_EQ(self_->ShowSuspendDialog(nullptr), S_FALSE);
}

// The sheet must be created before it can run, and one run uses it up, so running before creation
// or a second time gives E_FAIL. Applying copies the working setup into the live one and reports
// whether a reconnect is needed.
TEST_F(OstrelSetupSheetTest, TheSetupProtocolRunsOnceAndReconnectsOnlyForConnectionChanges) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  EXPECT_EQ(self_->RunSetupDialog(0), E_FAIL);
  ASSERT_EQ(self_->CreateSetupDialog(nullptr), S_OK);
  ASSERT_EQ(self_->CreateSetupDialog(nullptr), S_OK);  // the sheet not run is replaced
  {
    ScopedResponder responder([](Responder& r) { r.Item(IDCANCEL).Click(); });
    EXPECT_EQ(self_->RunSetupDialog(0), S_FALSE);
  }
  EXPECT_EQ(self_->RunSetupDialog(0), E_FAIL);

  // Starts at 1 so that the 0 below has to be written by the call. Nothing was changed, so no
  // reconnect is asked for.
  LONG reconnect = 1;
  EXPECT_EQ(self_->ApplySetupDialog(&reconnect), S_OK);
  EXPECT_EQ(reconnect, 0);
  // Clears the marks left from earlier, so the clock set on the next line is the one change that
  // the second apply finds.
  self_->Setup()->ClearChangedMask();
  // The change goes into the working copy, where the sheet makes its edits; the live setup has the
  // 2000 after the apply.
  self_->WorkingSetup().m_maxJtagClk.SetItemValue(2000);
  reconnect = 1;
  EXPECT_EQ(self_->ApplySetupDialog(&reconnect), S_OK);
  EXPECT_EQ(reconnect, 1);
  EXPECT_EQ(self_->Setup()->m_maxJtagClk.GetItemValue(), 2000u);
  EXPECT_EQ(self_->StoreSetupDialog(nullptr), S_FALSE);
  EXPECT_EQ(self_->IsSuspendSupported(), S_FALSE);
}

// Support depends on the controller and the dialog on a configuration, so the command is enabled
// and support is reported although showing the dialog fails.
TEST_F(OstrelSetupSheetTest, FennicControllersOfferPeripheralSuspendWithoutAConfiguration) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("fennic"));
  EXPECT_EQ(self_->IsSuspendSupported(), S_OK);
  EXPECT_EQ(self_->ShowSuspendDialog(nullptr), E_FAIL);
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  OLECMD suspend{kOstrelCmdSuspendSetup, 0};
  commands->QueryStatus(&CMDGROUP_OstrelV2TargIntf, 1, &suspend, nullptr);
  EXPECT_TRUE(suspend.cmdf & OLECMDF_ENABLED);
}

TEST_F(OstrelSetupSheetTest, WithoutADisplayNothingIsShownAndNothingChanges) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  // The display is taken away after the object has been created, so it affects the dialogs alone.
  DisplayEnvironment none(nullptr);
  const DWORD wait = self_->Setup()->m_resetWaitTime.GetItemValue();
  ComPtr<IZEBTargIntfSetupDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  // Starts at 1, as does confirmed below, so each call has to write the 0 itself even though it
  // shows nothing.
  LONG changed = 1;
  // Accepts any result but S_OK here, while the PRAV dialog below must answer exactly as if it had
  // been cancelled.
  EXPECT_NE(dialog->ShowSetupDlg(nullptr, 0, 0, &changed), S_OK);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(self_->Setup()->m_resetWaitTime.GetItemValue(), wait);
  ComPtr<ITargIntfGetPravCfg> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IUnknown> prav;
  ASSERT_EQ(access->GetPravCfg(&prav), S_OK);
  ComPtr<IZEBPravCfg> cfg;
  ASSERT_EQ(prav->QueryInterface(IID_PPV_ARGS(&cfg)), S_OK);
  ULONG confirmed = 1;
  EXPECT_EQ(cfg->ShowDialog(nullptr, &confirmed), S_FALSE);
  EXPECT_EQ(confirmed, 0u);
}

}  // namespace
