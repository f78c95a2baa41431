// The flash module setup sheet's mapping, program and verify pages, the advanced remap dialog
// with its range dialog, and the about box, offscreen through the test responder.
#include <gtest/gtest.h>

#include <functional>

#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/AboutBox.h"
#include "components/korvan/ui/AdvancedRemapDlg.h"
#include "components/korvan/ui/FlashSetupDlg.h"
#include "platform/core/Module.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// Positions in the sheet's page order, used both as the start page handed to the sheet and as the
// tab to click. Moving or inserting a page shifts them. Position 1 has no name here, and the
// verify test clicks it as a plain number.
constexpr int kMappingIndex = 0, kProgramIndex = 2, kVerifyIndex = 3, kProtIndex = 4;

// The sheet with every page over settings; respond drives it (from the page at index start).
struct SetupSheetRun {
  // Outlives each Run: a test reads here what OK wrote, and the next Run starts from those values
  // unless the test changes them.
  CFlashModSettings settings;
  // Sets page members that are not part of the settings. It stays in force for later runs until
  // replaced or set to nullptr, and it is needed again for each run because Run builds a new
  // sheet.
  std::function<void(CFlashSetupDlg&)> prepare;
  // Returns what DoModal returned, so IDOK or IDCANCEL tells how respond closed the sheet. A
  // respond that leaves the sheet open would keep DoModal from returning.
  INT_PTR Run(UINT start, const std::function<void(Responder&)>& respond) {
    CFlashSetupDlg sheet(nullptr, TRUE, settings, start, nullptr);
    if (prepare) prepare(sheet);
    // Has to exist before DoModal, which blocks until the sheet closes. The same callback is also
    // called for dialogs opened from the sheet, so a test that opens one must tell them apart by
    // caption.
    ScopedResponder responder(respond);
    return sheet.DoModal();
  }
};

// One cell of a list view's row.
std::string RemapCell(HWND list, int row, int column) {
  // Zeroed, so a cell that gives no text reads as "". The longest value the tests expect,
  // "0xFFFFFFFF", needs 11 bytes with its terminator.
  char text[32] = {};
  LVITEM item{};
  // The message takes the row from wParam and the column from iSubItem, so iItem need not be set.
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

TEST(FlashSetupSheetTest, MappingOfAnExternalModuleWithoutStartAddressAndWithAdvancedRemap) {
  SetupSheetRun run;
  run.settings.runTimeStart = CFlashModSettings::kNotSet;
  // Starts at 1 and is still expected to be 1 at the end of the test, which shows that the second
  // run does not write the user remap box back.
  run.settings.userRemap = 1;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(run.Run(kMappingIndex,
                    [&](Responder& r) {
                      EXPECT_EQ(r.Caption(), "Setup FLASH/OTP Device");
                      EXPECT_EQ(r.Item(IDC_RUNTIME_START).Text(), "");
                      EXPECT_FALSE(r.Item(IDC_USE_RUNTIME_START).IsChecked());
                      EXPECT_FALSE(r.Item(IDC_RUNTIME_START).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_USER_REMAP).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_REMAP_DETAILS).IsEnabled());
                      // Ticked with an empty address: 8007, the page stays on the edit.
                      r.Item(IDC_USE_RUNTIME_START).Click();
                      EXPECT_TRUE(r.Item(IDC_RUNTIME_START).IsEnabled());
                      r.Item(IDOK).Click();
                      EXPECT_TRUE(r.IsOpen());
                      EXPECT_TRUE(r.Item(IDC_RUNTIME_START).HasFocus());
                      // Unticking makes the empty address acceptable again, so the next OK closes
                      // the sheet without a second message box.
                      r.Item(IDC_USE_RUNTIME_START).Click();
                      r.Shot("setup-mapping");
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Invalid Runtime Start Address selected !");
  EXPECT_EQ(run.settings.runTimeStart, CFlashModSettings::kNotSet);

  // With advanced remap ticked only AdvancedRemap is written; "Details" edits a copy of the
  // table, taken only after OK.
  run.settings.runTimeStart = 0x1000;
  // Start 0x100, size 0x10, offset 0. The start is what the first cell of the details list must
  // show.
  run.settings.remapRanges.Add(RemapRange{0x100, 0x10, 0});
  run.prepare = [](CFlashSetupDlg& sheet) { sheet.m_mappingPage.m_bOnChip = TRUE; };
  // Counts the openings of the details dialog: the first is cancelled, the second confirmed.
  int details = 0;
  EXPECT_EQ(run.Run(kMappingIndex,
                    [&](Responder& r) {
                      // The nested dialog arrives in this same callback while the click on Details
                      // is still in progress. It is handled first and left with return, so the
                      // steps meant for the sheet do not run on it.
                      if (r.Caption() == "Advanced Remap Setup") {
                        // Checked on both openings. On the second it also proves that removing all
                        // rows and cancelling the first time left the page's table alone.
                        EXPECT_EQ(RemapCell(r.Item(IDC_REMAP_LIST).Hwnd(), 0, 0), "0x100");
                        r.Item(IDC_REMAP_REMOVE_ALL).Click();
                        r.Item(++details == 1 ? IDCANCEL : IDOK).Click();
                        return;
                      }
                      EXPECT_EQ(r.Item(IDC_RUNTIME_START).Text(), "");  // on-chip: never shown
                      r.Item(IDC_ADVANCED_REMAP).Click();
                      EXPECT_TRUE(r.Item(IDC_REMAP_DETAILS).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_USER_REMAP).IsEnabled());
                      // Unticks the box although it is disabled. If OK wrote it back, userRemap
                      // would be 0 instead of the 1 checked below.
                      r.Item(IDC_USER_REMAP).Check(false);
                      r.Item(IDC_REMAP_DETAILS).Click();  // cancelled: the table stays
                      r.Item(IDC_REMAP_DETAILS).Click();
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  EXPECT_EQ(details, 2);
  EXPECT_EQ(run.settings.remapRanges.Count(), 0u);
  EXPECT_EQ(run.settings.advancedRemap, 1);
  EXPECT_EQ(run.settings.userRemap, 1);
  // The page showed an empty address for the on-chip module, yet the 0x1000 set before the run
  // survives OK.
  EXPECT_EQ(run.settings.runTimeStart, 0x1000u);
}

// A page's Help opens the host program's help file in the installation's help folder at the
// page's topic.
class FlashSetupHelpTest : public RegistryFixture {};

// The installation path is put into the registry before the sheet runs, and the expected file name
// is built from that same path. The help answer object records the requests for checking
// afterwards.
TEST_F(FlashSetupHelpTest, HelpOpensTheHostProgramsHelpFileAtThePageTopic) {
  TempDir install;
  install.Write("Help/korvanhost.chm", "help");
  SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path", install.Path());
  platform::ScopedHelpAnswer answer;
  SetupSheetRun run;
  run.Run(kMappingIndex, [&](Responder& r) {
    r.Item(IDHELP).Click();
    r.Key(VK_F1);  // F1 is the sheet's Help button
    r.Item(IDCANCEL).Click();
  });
  const auto requests = answer.Requests();
  // The button and F1 give one request each, in that order. Both carry the same topic because the
  // mapping page stays in front between them.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 3100u);
  EXPECT_EQ(requests[0].file, install.Path() + "/Help/korvanhost.chm");
  EXPECT_EQ(requests[1].data, 3100u);
}

// Three runs share one settings object, so each starts from what the one before left: the first
// writes 0, the second is cancelled and changes nothing, the third brings the value back to 1.
TEST(FlashSetupSheetTest, ProgramPageSafeHeaderHandling) {
  // Available while the target is not in alternate boot mode: shown unticked and written off.
  SetupSheetRun run;
  // Set to 1 so that the 0 expected after OK can only come from the page.
  run.settings.abmHeaderHandling = 1;
  run.prepare = [](CFlashSetupDlg& sheet) { sheet.m_programPage.m_bSafeHeadersAvailable = TRUE; };
  EXPECT_EQ(run.Run(kProgramIndex,
                    [&](Responder& r) {
                      EXPECT_TRUE(r.Item(IDC_SAFE_HEADERS).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_SAFE_HEADERS).IsChecked());
                      EXPECT_TRUE(r.Item(IDC_AUTO_ERASE).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_HEADER1_FILE).IsEnabled());
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  EXPECT_EQ(run.settings.abmHeaderHandling, 0);

  // Ticked with an empty header 1 and no default header: 37170 on the edit; the protection
  // warning on ticking 286.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // A marker for the cancelled run: it must come through unchanged.
  run.settings.abmHeader2 = "kept.hex";
  EXPECT_EQ(run.Run(kProgramIndex,
                    [&](Responder& r) {
                      // Ticked before the headers are touched, so the protection warning is the
                      // first recorded box and the header error from OK the second.
                      r.Item(IDC_AUTO_CHIP_PROT).Click();
                      EXPECT_TRUE(r.Item(IDC_AUTO_CHIP_PROT).IsChecked());
                      r.Item(IDC_SAFE_HEADERS).Click();
                      // Automatic erase was enabled in the first run with safe headers unticked;
                      // ticking them is what disables it.
                      EXPECT_FALSE(r.Item(IDC_AUTO_ERASE).IsEnabled());
                      EXPECT_TRUE(r.Item(IDC_HEADER1_BROWSE).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_HEADER1_DEFAULT).IsEnabled());
                      r.Item(IDOK).Click();
                      EXPECT_TRUE(r.IsOpen());
                      EXPECT_TRUE(r.Item(IDC_HEADER1_FILE).HasFocus());
                      r.Shot("setup-program");
                      // The refused OK left the sheet open, so it has to be closed here for Run to
                      // return.
                      r.Item(IDCANCEL).Click();
                    }),
            IDCANCEL);
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text, "WARNING: Activating protection may prevent any further FLASH operation !");
  EXPECT_EQ(boxes.Requests()[1].text, "Invalid ABM header file selected !");
  EXPECT_EQ(run.settings.abmHeader2, "kept.hex");

  // In alternate boot mode, unticking asks 8011 and No ticks it again; default headers show as
  // "(default)" and OK keeps the empty names.
  run.settings.abmHeader2.clear();
  run.prepare = [](CFlashSetupDlg& sheet) {
    sheet.m_programPage.m_bSafeHeadersAvailable = TRUE;
    sheet.m_programPage.m_bAbmMode = TRUE;
    // This flag makes the difference to the run before: header 1 is empty in both, but with a
    // default header available OK accepts it.
    sheet.m_programPage.m_bDefaultHeader = TRUE;
  };
  // Takes over from boxes, which is still in scope. Its own list starts empty, so it holds just
  // the question asked in this run.
  platform::ScopedMessageBoxAnswer no(IDNO);
  EXPECT_EQ(run.Run(kProgramIndex,
                    [&](Responder& r) {
                      EXPECT_TRUE(r.Item(IDC_SAFE_HEADERS).IsChecked());
                      EXPECT_EQ(r.Item(IDC_HEADER1_FILE).Text(), "(default)");
                      EXPECT_TRUE(r.Item(IDC_HEADER2_DEFAULT).IsEnabled());
                      r.Item(IDC_SAFE_HEADERS).Click();
                      EXPECT_TRUE(r.Item(IDC_SAFE_HEADERS).IsChecked());
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  ASSERT_EQ(no.Requests().size(), 1u);
  // Compared through the mask so that other bits in the type, such as an icon, do not matter.
  EXPECT_EQ(no.Requests()[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
  // rfind with position 0 can match only at the very start, so this is a test for the beginning of
  // the text, and the rest of the wording may vary.
  EXPECT_EQ(no.Requests()[0].text.rfind("NOTE: Removing ABM headers may prevent", 0), 0u);
  // The value was 0 when this run began. The page showed the box ticked because of the boot mode
  // flag, and OK wrote that state.
  EXPECT_EQ(run.settings.abmHeaderHandling, 1);
  EXPECT_EQ(run.settings.abmHeader1, "");
}

TEST(FlashSetupSheetTest, VerifyPageMarginControlAndTheOtherPagesShown) {
  SetupSheetRun run;
  // 3 is shown as "Detect weak ones", and choosing "Detect weak zeros" below stores 2.
  run.settings.marginControl = 3;
  run.settings.verifyByCrc = 1;
  run.prepare = [](CFlashSetupDlg& sheet) { sheet.m_verifyPage.m_bMarginControl = TRUE; };
  EXPECT_EQ(run.Run(kVerifyIndex,
                    [&](Responder& r) {
                      EXPECT_EQ(r.Item(IDC_MARGIN_CONTROL).Text(), "Detect weak ones");
                      EXPECT_TRUE(r.Item(IDC_VERIFY_BY_CRC).IsChecked());
                      r.Shot("setup-verify");
                      // Chosen before two other tabs are opened, so the 2 found after OK also
                      // shows that the choice survives leaving the page.
                      r.Item(IDC_MARGIN_CONTROL).Select("Detect weak zeros");
                      EXPECT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
                      r.Shot("setup-driver");
                      EXPECT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(kProtIndex));
                      r.Shot("setup-protection");
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  EXPECT_EQ(run.settings.marginControl, 2u);

  // Without the preparation the new sheet's verify page has margin control off, so its list and
  // label are disabled.
  run.prepare = nullptr;
  run.Run(kVerifyIndex, [&](Responder& r) {
    EXPECT_FALSE(r.Item(IDC_MARGIN_CONTROL).IsEnabled());
    EXPECT_FALSE(r.Item(IDC_MARGIN_LABEL).IsEnabled());
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(run.settings.marginControl, 2u);  // left as it was
}

// ---- advanced remap ----

std::vector<std::string> RemapRow(HWND list, int row) {
  // The columns are start, size and offset, in the order of the values in a RemapRange
  // initialiser.
  return {RemapCell(list, row, 0), RemapCell(list, row, 1), RemapCell(list, row, 2)};
}

// Searching from -1 begins at the first row. The result is the first selected row, or -1 when none
// is selected.
int SelectedRemapRow(HWND list) { return static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); }

TEST(AdvancedRemapDlgTest, EmptyTableAndRangesAddedThroughTheRangeDialog) {
  CAdvancedRemapDlg dialog;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // Counts the completed range dialogs and picks the input: 0 gives the range at the top of the
  // address space, 1 the one at 0x1000.
  int ranges = 0;
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() == "Edit Remap Range") {
      // The range dialog: size 0 refused, any start and offset taken.
      EXPECT_EQ(r.Item(IDC_RANGE_START).Text(), "0x0");
      EXPECT_TRUE(r.Item(IDC_RANGE_START).HasFocus());
      // Digits are taken as hex without a prefix, in lower case and with leading zeros; the list
      // shows them as "0xFFFFFFFF" and "0x1000". With size 1 the first range covers just the last
      // 32-bit address.
      r.Item(IDC_RANGE_START).SetText(ranges == 0 ? "ffffffff" : "00001000");
      r.Item(IDC_RANGE_OFFSET).SetText(ranges == 0 ? "FFFFFFFF" : "0x10");
      // Start and offset are filled in but the size is not, so this OK is refused and the focus
      // moves to the size. Each of the two range dialogs does this once, hence two message boxes
      // in all.
      r.Item(IDOK).Click();
      EXPECT_TRUE(r.IsOpen());
      EXPECT_TRUE(r.Item(IDC_RANGE_SIZE).HasFocus());
      r.Item(IDC_RANGE_SIZE).SetText("1");
      if (ranges == 1) r.Shot("remap-range");
      ++ranges;
      r.Item(IDOK).Click();
      return;
    }
    for (int id : {IDC_REMAP_MODIFY, IDC_REMAP_REMOVE, IDC_REMAP_REMOVE_ALL}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    const HWND list = r.Item(IDC_REMAP_LIST).Hwnd();
    // The click comes back only when the range dialog, driven by the branch above, has closed. The
    // new row can therefore be read straight after it.
    r.Item(IDC_REMAP_ADD).Click();
    r.Item(IDC_REMAP_ADD).Click();
    EXPECT_EQ(RemapRow(list, 0), (std::vector<std::string>{"0xFFFFFFFF", "0x1", "0xFFFFFFFF"}));
    EXPECT_EQ(RemapRow(list, 1), (std::vector<std::string>{"0x1000", "0x1", "0x10"}));
    EXPECT_TRUE(r.Item(IDC_REMAP_REMOVE_ALL).IsEnabled());
    // Remove All needs just a row in the list, while Modify and Remove also need a selection.
    EXPECT_FALSE(r.Item(IDC_REMAP_MODIFY).IsEnabled());
    EXPECT_TRUE(r.Item(IDC_REMAP_LIST).ClickItem(0));
    EXPECT_TRUE(r.Item(IDC_REMAP_REMOVE).IsEnabled());
    // Removes the row at 0xFFFFFFFF, so the one at 0x1000 moves up and is the only range left in
    // the table after OK.
    r.Item(IDC_REMAP_REMOVE).Click();
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 1);
    r.Shot("advanced-remap");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(ranges, 2);
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text, "Remap Range Size must be >0 !");
  ASSERT_EQ(dialog.m_ranges.Count(), 1u);
  EXPECT_EQ(dialog.m_ranges.At(0), (RemapRange{0x1000, 1, 0x10}));

  // No rows at all: an empty table.
  CAdvancedRemapDlg none;
  // One row is needed to start with, since Remove All is disabled on an empty list.
  none.m_ranges.Add(RemapRange{0, 0x100, 0});
  // Takes over from the responder above, which is still in scope, for the dialog opened next.
  ScopedResponder empty([&](Responder& r) {
    r.Item(IDC_REMAP_REMOVE_ALL).Click();
    EXPECT_FALSE(r.Item(IDC_REMAP_REMOVE_ALL).IsEnabled());
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(none.DoModal(), IDOK);
  EXPECT_EQ(none.m_ranges.Count(), 0u);
}

// The edit buttons above, the dialog's own below: each shows its text, none lies under another.
TEST(AdvancedRemapDlgTest, ButtonsLieClearOfEachOther) {
  CAdvancedRemapDlg dialog;
  dialog.m_ranges.Add(RemapRange{0x1000, 0x1000, 0});
  // Starts with an entry, so the comparison with an empty list fails if the callback never runs.
  std::vector<std::string> faults = {"not shown"};
  ScopedResponder responder([&](Responder& r) {
    faults = platform::ui::LayoutFaults(r.Dialog());
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(AdvancedRemapDlgTest, OkRefusesSizeZeroFirstThenTheOverlapWithTheRowSelected) {
  CAdvancedRemapDlg dialog;
  dialog.m_ranges.Add(RemapRange{0x1000, 0x1000, 0});
  // The first range covers 0x1000 to 0x1FFF and this one 0x1800 to 0x18FF, so it lies wholly
  // inside. The offsets differ, which does not excuse the overlap.
  dialog.m_ranges.Add(RemapRange{0x1800, 0x100, 0x4000});  // overlaps the first
  dialog.m_ranges.Add(RemapRange{0x9000, 0, 0});
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  std::vector<int> selected;
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() == "Edit Remap Range") {  // Modify of the third row
      EXPECT_EQ(r.Item(IDC_RANGE_START).Text(), "0x9000");
      // Read as hex: the third range becomes 0x9000 to 0x900F. It now has a size and touches
      // neither of the others, leaving the overlap as the one reason to refuse OK.
      r.Item(IDC_RANGE_SIZE).SetText("10");
      r.Item(IDOK).Click();
      return;
    }
    const HWND list = r.Item(IDC_REMAP_LIST).Hwnd();
    r.Item(IDOK).Click();
    // Taken right after the refused OK, which selects the offending row. That selection is also
    // what enables Modify.
    selected.push_back(SelectedRemapRow(list));
    EXPECT_TRUE(r.Item(IDC_REMAP_MODIFY).IsEnabled());
    // Double-clicking a row opens the range dialog on it, and the changed size is in the list once
    // the dialog has closed.
    EXPECT_TRUE(r.Item(IDC_REMAP_LIST).DoubleClickItem(2));
    EXPECT_EQ(RemapRow(list, 2)[1], "0x10");
    r.Item(IDOK).Click();
    selected.push_back(SelectedRemapRow(list));
    EXPECT_TRUE(r.IsOpen());
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Row 2 comes first although the overlap sits in earlier rows, so sizes are checked over the
  // whole table before overlaps. For the overlap the later range of the pair, row 1, is selected.
  EXPECT_EQ(selected, (std::vector<int>{2, 1}));
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text, "Remap Range Size must be >0 !");
  EXPECT_EQ(boxes.Requests()[1].text, "Invalid Remap Range !");
  // The library's boxes carry its application name.
  EXPECT_EQ(boxes.Requests()[0].caption, "KRV FLASH/OTP Memory Programming Tool");
  EXPECT_EQ(dialog.m_ranges.Count(), 3u);  // the owner's table as it was given
}

// ---- about box ----

TEST(AboutBoxTest, TheVersionResourceOfTheServerLibraryAndTheIcon) {
  // The box takes this module as the source of what it shows, so the library has to stay loaded
  // until the box is gone.
  HMODULE server = LoadLibrary(KRV_BIN_DIR "/korvan.so");
  ASSERT_NE(server, nullptr);
  std::vector<std::string> texts;
  HICON icon = nullptr;
  {
    CAboutBox box(0, server);
    ScopedResponder responder([&](Responder& r) {
      EXPECT_EQ(r.Caption(), "About ZEB Korvan ...");
      // The order of the ids must match the order of the expected texts below.
      for (int id : {IDC_ABOUT_PRODUCT, IDC_ABOUT_VERSION, IDC_ABOUT_FILE_VERSION, IDC_ABOUT_COMPANY, IDC_ABOUT_LEGAL})
        texts.push_back(r.Item(id).Text());
      // Looks for the icon by control style instead of by id. The low bits of a static control's
      // style hold its type, so they are masked out before comparing. The handle is fetched while
      // the dialog still exists.
      for (HWND child = GetWindow(r.Dialog(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLong(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
          icon = reinterpret_cast<HICON>(SendMessage(child, STM_GETICON, 0, 0));
      r.Shot("about-box");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(box.DoModal(), IDOK);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ZEB Korvan", "Version 4.5", "1.28.6", "Quendra", "Copyright (C) Quendra"}));
  EXPECT_NE(icon, nullptr);

  // Comes after the inner scope has ended and the box is destroyed, so no dialog is left that
  // draws on the library's resources.
  FreeLibrary(server);
}

}  // namespace
