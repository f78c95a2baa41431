// The administration tool's main window: the styled list control on a list of its own, the tab
// window, and the frame over a location, worked through its menu, keys and mouse.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/tests/RegistryFixture.h"
#include "platform/storage/Archive.h"
#include "platform/ui/Afx.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/admin/AdminViews.h"
#include "tools/admin/InstInfoList.h"
#include "tools/admin/ListCtrlStyled.h"
#include "tools/admin/MainFrm.h"
#include "tools/admin/ZEBAdministratorApp.h"
#include "tools/admin/ZEBAdministratorDoc.h"
#include "tools/admin/res/resource.h"

using platform::ui::WindowPixel;
using namespace MfcExt;
namespace fs = std::filesystem;

namespace {

// Drives the administration tool's windows inside the test process. StyledListTest styles a small
// list and reads the colours back from painted pixels or looks at the style records behind them;
// AdminWindowTest opens the application's frame over a temporary location and works it through
// menu commands, keys and clicks. Choosers, dialogs, message boxes and popups are answered by
// scoped objects, which must exist before the command that opens them. The steps of a test build
// on the state left by earlier ones, so their order matters.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// Handles messages and toolkit events until pred holds or the time is up.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
  // The steady clock keeps the time limit right even if the system time is changed meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested after the queue is drained, so messages are handled and pred is asked
  // at least once even with a limit of 0.
  do {
    MSG msg{};
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (pred()) return true;
    // Gives up the processor for a moment instead of spinning while nothing is queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
  // The time can run out during the sleep, so pred gets one last chance.
  return pred();
}

// The control's custom draw, visible to the test.
class ProbeList : public CListCtrlStyled {
 public:
  using CListCtrlStyled::m_aColumns;
};

// Gives each test a visible list of four rows and three columns without any styles. The tests use
// ProbeList to reach the column records.
class StyledListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Styled", WS_CAPTION | WS_VISIBLE, 0, 0, 420, 240, nullptr, 0));
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 220), &host, 100));
    // Lets the selection cover columns 1 and 2 as well, whose pixels the selection test reads.
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // Three columns of 120 make 360, which fits the list's width of 400, so the cells that Back
    // samples lie inside the window.
    list.InsertColumn(0, "A", LVCFMT_LEFT, 120);
    list.InsertColumn(1, "B", LVCFMT_LEFT, 120);
    list.InsertColumn(2, "C", LVCFMT_LEFT, 120);
    for (int i = 0; i < 4; ++i) {
      list.InsertItem(i, ("row " + std::to_string(i)).c_str());
      list.SetItemText(i, 1, "b");
      list.SetItemText(i, 2, "c");
    }
  }
  // Destroying the host takes the child list with it, so the list gets its WM_DESTROY while both
  // C++ objects still exist.
  void TearDown() override { host.DestroyWindow(); }
  // The background of a cell, away from its text.
  COLORREF Back(int item, int subItem) {
    CRect r;
    list.GetSubItemRect(item, subItem, LVIR_LABEL, r);
    // Reading a pixel needs a painted list, so some tests call Back just to have the fonts created
    // and ignore the colour.
    return WindowPixel(list, {r.right - 4, r.top + 2});
  }
  CWnd host;
  ProbeList list;
};

TEST_F(StyledListTest, CellRowAndColumnColoursResolveByTheirBitsAndPermissions) {
  // A plain cell in the list's colours.
  const COLORREF plain = Back(0, 1);
  EXPECT_EQ(plain, list.GetTextBkColor());

  // A colour without its style bit shows nothing until the bit is set.
  list.SetItemBkColor(0, 1, kRed);
  EXPECT_EQ(Back(0, 1), plain);
  list.SetItemStyle(0, 1, LIS_BKCOLOR);
  EXPECT_EQ(Back(0, 1), kRed);

  // Style bits for the cell, its row and its column. Each level has a colour of its own (red,
  // green, blue), so the pixel tells which level supplied the background, and the plain colour
  // tells that none did.
  struct Case {
    const char* name;
    DWORD cell, row, column;
    COLORREF expected;
  } cases[] = {
      {"the column alone", 0, 0, LIS_BKCOLOR, kBlue},
      {"the row over the column", 0, LIS_BKCOLOR, LIS_BKCOLOR, kGreen},
      {"the cell over both", LIS_BKCOLOR, LIS_BKCOLOR, LIS_BKCOLOR, kRed},
      {"a cell without the row", LIS_NOROWSTYLE, LIS_BKCOLOR, LIS_BKCOLOR, kBlue},
      {"a cell without the column", LIS_NOCOLUMNSTYLE, 0, LIS_BKCOLOR, plain},
      {"a row without the column", 0, LIS_NOCOLUMNSTYLE, LIS_BKCOLOR, plain},
      // The column refuses the row, but the row's own bit is asked first and wins.
      {"the row's bit wins", 0, LIS_BKCOLOR | LIS_NOCOLUMNSTYLE, LIS_BKCOLOR | LIS_NOROWSTYLE, kGreen},
      {"a column without the row", 0, LIS_BKCOLOR, LIS_BKCOLOR | LIS_NOROWSTYLE, kBlue},
  };
  // Every round sets all three colours and replaces all three styles of the same cell, so nothing
  // carries over. For "a cell without the column" the cell has no colour bit and refuses the
  // column, and the row has no style: the column's blue is not used and the plain colour remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.SetItemBkColor(2, 2, kRed, FALSE);
    list.SetItemStyle(2, 2, c.cell, FALSE);
    list.SetRowBkColor(2, kGreen, FALSE);
    list.SetRowStyle(2, c.row, FALSE);
    list.SetColumnBkColor(2, kBlue, FALSE);
    list.SetColumnStyle(2, c.column);
    EXPECT_EQ(Back(2, 2), c.expected);
  }
}

TEST_F(StyledListTest, SelectedRowsArePaintedByTheControl) {
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(Back(1, 1), ::GetSysColor(COLOR_HIGHLIGHT));  // the selection's colours
  // The list's own selection colours take the place of the system's for every selected cell
  // without a selected style.
  list.SetSelBkColor(kYellow);
  list.SetSelTextColor(kBlue);
  // This style and its red belong to the unselected look and must stay hidden as long as the row
  // is selected.
  list.SetItemStyle(1, 2, LIS_BKCOLOR);
  list.SetItemBkColor(1, 2, kRed);
  EXPECT_EQ(Back(1, 1), kYellow);
  EXPECT_EQ(Back(1, 2), kYellow);  // the plain style does not apply while selected
  // Selected styles are held apart from the plain ones; only with this bit set does the cell's
  // green replace the list's yellow.
  list.SetItemSelStyle(1, 2, LIS_BKCOLOR);
  list.SetItemSelBkColor(1, 2, kGreen);
  EXPECT_EQ(Back(1, 2), kGreen);
  EXPECT_EQ(Back(0, 2), list.GetTextBkColor());
  // After all these paints the row must still be selected: drawing it in other colours may not
  // change its state.
  EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));

  // A selected row without selected styles keeps its fonts.
  list.SetItemStyle(1, 1, LIS_BOLD);
  // Called for the paint alone, which creates the font checked below.
  Back(1, 1);
  // aSubItems leaves out column 0, so column 1 is found at index 0.
  iLS_item* cell = list.GetRowRecord(1)->aSubItems[0];
  ASSERT_NE(cell->pFont, nullptr);
  LOGFONT lf{};
  cell->pFont->GetLogFont(&lf);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
}

TEST_F(StyledListTest, StyleFontsComeFromTheBaseFontAndCombinedFontsAreKept) {
  // Italic comes from the column and bold from the cell, so neither level's own font will do and a
  // combined one is needed.
  list.SetColumnStyle(1, LIS_ITALIC);
  list.SetItemStyle(0, 1, LIS_BOLD);
  Back(0, 1);
  iLS_item* cell = list.GetRowRecord(0)->aSubItems[0];
  ASSERT_NE(cell->pCombinedFont, nullptr);
  LOGFONT lf{}, base{};
  cell->pCombinedFont->GetLogFont(&lf);
  // The column's font is the reference: the combined font must keep its face and height and differ
  // from it in weight.
  list.m_aColumns[1]->pFont->GetLogFont(&base);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_STREQ(lf.lfFaceName, base.lfFaceName);
  EXPECT_EQ(lf.lfHeight, base.lfHeight);
  // A second paint creates no font.
  CFont* combined = cell->pCombinedFont;
  CFont* own = cell->pFont;
  ::InvalidateRect(list, nullptr, TRUE);
  Back(0, 1);
  // The same pointers after a repaint show that the fonts were reused and not created again for
  // each paint.
  EXPECT_EQ(cell->pCombinedFont, combined);
  EXPECT_EQ(cell->pFont, own);
  platform::ui::ShotWindow(list, "styled_list");

  // A font of the caller's is borrowed: setting a style later keeps it.
  CFont mine;
  LOGFONT big = base;
  // Twice the height makes this font differ clearly from the list's own.
  big.lfHeight = base.lfHeight * 2;
  mine.CreateFontIndirect(&big);
  list.SetItemFont(0, 2, &mine);
  list.SetItemStyle(0, 2, LIS_TEXTCOLOR);
  // Compared by address: a copy with the same properties would not do, since the caller keeps
  // ownership.
  EXPECT_EQ(list.GetRowRecord(0)->aSubItems[1]->pFont, &mine);
  // Takes the borrowed font out again before mine is destroyed at the end of the test; the list
  // lives on until TearDown and would otherwise keep a pointer to a dead object.
  list.SetItemFont(0, 2, nullptr, FALSE);
}

TEST_F(StyledListTest, TheCallersItemDataLivesInTheRowRecord) {
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = 4;
  item.pszText = const_cast<char*>("data");
  item.lParam = 77;
  // The list already has rows 0 to 3, so index 4 appends.
  ASSERT_EQ(list.InsertItem(&item), 4);
  EXPECT_EQ(list.GetItemData(4), 77u);
  LVITEM got{};
  got.mask = LVIF_PARAM;
  got.iItem = 4;
  ASSERT_TRUE(list.GetItem(&got));
  EXPECT_EQ(got.lParam, 77);
  got = LVITEM{};
  got.mask = LVIF_PARAM;
  got.iItem = 0;
  ASSERT_TRUE(list.GetItem(&got));
  // For a row without data GetItem succeeds but clears the mask bit, so a caller can tell "no
  // data" from a stored 0.
  EXPECT_EQ(got.mask & LVIF_PARAM, 0u);
  EXPECT_EQ(got.lParam, 0);

  // SetItemData on a row without data answers 0 and stores nothing.
  EXPECT_FALSE(list.SetItemData(0, 5));
  EXPECT_EQ(list.GetItemData(0), 0u);
  EXPECT_TRUE(list.SetItemData(4, 78));
  EXPECT_EQ(list.GetItemData(4), 78u);
  // Unlike SetItemData, SetItem with LVIF_PARAM gives data to a row that had none.
  ASSERT_TRUE(list.SetItem(2, 0, LVIF_PARAM, nullptr, 0, 0, 0, 78));
  EXPECT_EQ(list.GetItemData(2), 78u);

  // FindItem searches after the start.
  LVFINDINFO find{};
  find.flags = LVFI_PARAM;
  find.lParam = 78;
  // Rows 2 and 4 both hold 78. The search without a start finds 2, the one from 2 goes on to 4,
  // and the one from 4 finds nothing because it does not wrap round.
  EXPECT_EQ(list.FindItem(&find), 2);
  EXPECT_EQ(list.FindItem(&find, 2), 4);
  EXPECT_EQ(list.FindItem(&find, 4), -1);

  // Sorting compares the caller's data; the styles go with their rows.
  list.SetItemData(2, 90);
  list.SetItemStyle(4, 1, LIS_BKCOLOR, FALSE);
  list.SetItemBkColor(4, 1, kRed);
  ASSERT_TRUE(list.SortItems([](LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }, 0));
  EXPECT_EQ(list.GetItemData(0), 90u);
  EXPECT_EQ(list.GetItemData(1), 78u);
  EXPECT_EQ(Back(1, 1), kRed);
}

TEST_F(StyledListTest, ColumnsKeepEveryRowsCellStyles) {
  // A new column order takes the column styles along; a bad order changes nothing.
  list.SetColumnStyle(0, LIS_BOLD, FALSE);
  list.SetColumnStyle(2, LIS_ITALIC, FALSE);
  const int order[] = {2, 1, 0};
  list.SetColumnOrderArray(3, order);
  // Position 0 now shows the former column 2, so its italic comes first and the bold of column 0
  // goes to the end.
  EXPECT_EQ(list.m_aColumns[0]->dwStyle, LIS_ITALIC);
  EXPECT_EQ(list.m_aColumns[2]->dwStyle, LIS_BOLD);
  // One order names a column that does not exist, the other names column 0 twice and leaves out 2.
  // Both must be refused before any style has moved.
  const int outside[] = {1, 7, 0};
  const int twice[] = {0, 0, 1};
  EXPECT_THROW(list.SetColumnOrderArray(3, outside), CInvalidArgException);
  EXPECT_THROW(list.SetColumnOrderArray(3, twice), CInvalidArgException);
  EXPECT_EQ(list.m_aColumns[0]->dwStyle, LIS_ITALIC);
  list.SetColumnOrderArray(3, order);

  list.SetItemStyle(1, 1, LIS_BKCOLOR, FALSE);
  list.SetItemBkColor(1, 1, kRed, FALSE);
  list.SetColumnStyle(1, LIS_BKCOLOR, FALSE);
  list.SetColumnBkColor(1, kBlue, FALSE);
  // A column inserted at 0 shifts every row's cell styles and the column styles.
  ASSERT_EQ(list.InsertColumn(0, "New", LVCFMT_LEFT, 60), 0);
  ASSERT_EQ(list.m_aColumns.size(), 4u);
  // Four columns need three sub-item records, and row 0 gets them too although none of its cells
  // was styled.
  EXPECT_EQ(list.GetRowRecord(0)->aSubItems.size(), 3u);
  // The red cell was in column 1 and is now in column 2, which is index 1 in aSubItems.
  EXPECT_EQ(list.GetRowRecord(1)->aSubItems[1]->crBk, kRed);
  EXPECT_EQ(list.m_aColumns[2]->crBk, kBlue);
  // Column 1 is now the former first column. Removing it moves the red cell and the blue column
  // back by one.
  ASSERT_TRUE(list.DeleteColumn(1));
  EXPECT_EQ(list.GetRowRecord(1)->aSubItems[0]->crBk, kRed);
  EXPECT_EQ(list.m_aColumns[1]->crBk, kBlue);

  // An index outside raises before anything changes.
  EXPECT_THROW(list.SetItemStyle(0, 7, LIS_BOLD), CInvalidArgException);
  EXPECT_THROW(list.SetColumnStyle(9, LIS_BOLD), CInvalidArgException);
  EXPECT_THROW(list.SetItemStyle(99, 0, LIS_BOLD), CInvalidArgException);
  EXPECT_EQ(list.GetRowRecord(0)->dwStyle, 0u);
  // With three columns left, 3 is the first index past the end; the counts below show that neither
  // refused call removed anything.
  EXPECT_THROW(list.DeleteColumn(3), CInvalidArgException);
  EXPECT_THROW(list.DeleteColumn(-1), CInvalidArgException);
  EXPECT_EQ(list.HeaderColumnCount(), 3);
  EXPECT_EQ(list.GetRowRecord(1)->aSubItems.size(), 2u);

  // Deleting the only column deletes all items.
  list.DeleteColumn(2);
  list.DeleteColumn(1);
  EXPECT_EQ(list.GetItemCount(), 4);
  list.DeleteColumn(0);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(StyledListTest, DeleteAllItemsAndDestroyFreeEveryRecord) {
  // Sets selected styles on a row, a cell and a column, with a null font among them, so that
  // deleting the items meets records of several kinds.
  list.SetRowSelStyle(0, LIS_BOLD | LIS_BKCOLOR);
  list.SetItemSelFont(1, 2, nullptr);
  list.SetColumnSelStyle(0, LIS_ITALIC);
  Back(0, 0);
  ASSERT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
  // The list must stay usable after it was emptied: the new row 0 gets a fresh record that can be
  // styled and painted.
  list.InsertItem(0, "again");
  list.SetItemStyle(0, 2, LIS_UNDERLINE);
  Back(0, 2);
  // The rest goes with WM_DESTROY and the control (LeakSanitizer watches).
}

// ---- The main window over a location ----

// A location with copies of the build's modules, registered from there, and a release file that
// lists krvutils newer than its file.
class AdminWindowTest : public RegistryFixture {
 protected:
  // The base set-up comes first because the modules are registered in its private registry. Each
  // copy is registered from the temporary folder, which lets the tests recognise components as
  // belonging to this location.
  void SetUp() override {
    RegistryFixture::SetUp();
    for (const char* name : {"krvutils.so", "korvan.so", "targbase.so"}) {
      fs::copy_file(std::string(KRV_BIN_DIR "/") + name, location_.File(name));
      ASSERT_NE(registry_.Register(location_.File(name)), nullptr) << registry_.error;
    }
    location_.Write("release.ver",
                    "[Version]\r\nProduct=KRV\r\nRelease=4.5.1\r\nBuild=12\r\n[Modules]\r\n"
                    "krvutils.dll=99.0.0.0,reg\r\n");
    ASSERT_TRUE(app_.OpenMainWindow(location_.Path()));
    frame_ = dynamic_cast<CMainFrame*>(app_.GetDocTemplate()->GetFrame());
    ASSERT_NE(frame_, nullptr);
    doc_ = frame_->GetAdminDoc();
    ASSERT_NE(doc_, nullptr);
    // The window is laid out by messages, so the set-up waits until the first view is visible and
    // the tab window has a real width; pixels read earlier would be meaningless.
    ASSERT_TRUE(PumpUntil([&] { return Tabs().GetMember(0)->pView->IsWindowVisible() && TabWidth() > 100; }));
  }
  void TearDown() override {
    app_.m_pMainWnd = nullptr;
    RegistryFixture::TearDown();
  }
  CTabWnd& Tabs() { return frame_->GetTabWnd(); }
  int TabWidth() {
    RECT r{};
    Tabs().GetClientRect(&r);
    return r.right;
  }
  // Requires the tab's view to be a CAdminListView, which holds for the four tabs used here.
  CAdminListView& View(int tab) { return *dynamic_cast<CAdminListView*>(Tabs().GetMember(tab)->pView); }
  CListCtrlStyled& List(int tab) { return View(tab).m_ListCtrl; }
  // Finds the first row whose cell has exactly this text. A miss is reported as a failure and
  // gives -1, so callers check the result before using it as an index.
  int Row(int tab, int column, const std::string& text) {
    for (int i = 0; i < List(tab).GetItemCount(); ++i)
      if (List(tab).GetItemText(i, column) == text) return i;
    ADD_FAILURE() << text << " not in tab " << tab;
    return -1;
  }
  // Scrolls the row into view first, since a hidden row has no pixels. The right edge is cut to
  // the client area: a cell ending at 500 in a client width of 420 is sampled at 417.
  COLORREF Back(int tab, int item, int subItem) {
    CListCtrlStyled& list = List(tab);
    list.EnsureVisible(item, FALSE);
    CRect r, client;
    list.GetSubItemRect(item, subItem, LVIR_LABEL, r);
    list.GetClientRect(&client);
    return WindowPixel(list, {std::min(r.right, client.right) - 3, r.top + 1});
  }
  // The panes take their texts when the control bars are updated, so that is done here before one
  // is read.
  std::string Pane(int index) {
    frame_->UpdateControlBars();
    return frame_->GetStatusBar().GetPaneText(index);
  }
  std::string Title() {
    std::string title;
    frame_->GetWindowText(title);
    return title;
  }

  TempDir location_;
  // Declared before the two environment settings that use its path, and those before app_, so the
  // application is constructed with the private home already in place.
  TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.Path()};
  ScopedEnv dataEnv_{"XDG_DATA_HOME", home_ / "data"};
  CZEBAdministratorApp app_;
  CMainFrame* frame_ = nullptr;
  CZEBAdministratorDoc* doc_ = nullptr;
};

TEST_F(AdminWindowTest, EachTabShowsItsRowsAndColours) {
  EXPECT_NE(Title().find("Location: " + location_.Path()), std::string::npos) << Title();
  // The list shows modules under their .dll names although the files in the location end in .so.
  const int utils = Row(0, 1, "krvutils.dll");
  ASSERT_GE(utils, 0);
  EXPECT_EQ(List(0).GetItemText(utils, 6), "yes");
  EXPECT_EQ(Back(0, utils, 6), kGreen);
  EXPECT_EQ(Back(0, utils, 3), kRed);  // older than the release lists
  // The location holds just three modules, so at least one expected module must be listed as
  // missing.
  const int missing = Row(0, 3, "missing");
  ASSERT_GE(missing, 0);
  EXPECT_EQ(Back(0, missing, 3), kRed);
  platform::ui::ShotWindow(*frame_, "admin_installed_modules");

  // Visits tabs 1, 2 and 3 and then returns to 0, so that every command really changes the tab.
  const struct {
    UINT command;
    int tab;
    const char* shot;
  } tabs[] = {{ID_VIEW_REGCOMPS, 1, "admin_registered_components"},
              {ID_VIEW_SYSMODS, 2, "admin_system_modules"},
              {ID_VIEW_PATHINFO, 3, "admin_path_information"},
              {ID_VIEW_INSTMODS, 0, "admin_installed_modules_again"}};
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.shot);
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, t.command));
    EXPECT_EQ(Tabs().GetSelectedTab(), t.tab);
    EXPECT_TRUE(View(t.tab).IsWindowVisible());
    EXPECT_EQ(frame_->GetActiveView(), &View(t.tab));
    EXPECT_GT(List(t.tab).GetItemCount(), 0);
    platform::ui::ShotWindow(*frame_, t.shot);
    // Each tab's cells show their texts whole (the last column may run on).
    EXPECT_EQ(platform::ui::LayoutFaults(*frame_), std::vector<std::string>{});
  }
  ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_VIEW_REGCOMPS));
  const int server = Row(1, 1, "KRV.Utilities.4.5");
  ASSERT_GE(server, 0);
  EXPECT_EQ(Back(1, server, 4), kGreen);  // registered from the location
  EXPECT_EQ(List(2).GetItemCount(), 9);
  const int userData = Row(3, 1, "UserData");
  ASSERT_GE(userData, 0);
  // The expected colour depends on column 3 of the same row: yellow if it is empty, green if it
  // holds a value.
  EXPECT_EQ(Back(3, userData, 1), List(3).GetItemText(userData, 3).empty() ? kYellow : kGreen);
}

TEST_F(AdminWindowTest, StatusPanesShowTheSystemRightsAndRelease) {
  EXPECT_EQ(Pane(1), doc_->m_strWindows);
  EXPECT_EQ(Pane(2), "User");
  EXPECT_EQ(Pane(3), "Release: 4.5.1");
  EXPECT_EQ(Pane(4), "Build: 12");
  // Neither the update file nor the new machine key shows before the refresh. Afterwards the
  // update's build follows the release's as "12 / 3", and the rights change from User to Admin.
  location_.Write("update.ver", "[Version]\r\nUpdate=U1\r\nBuild=3\r\n");
  MakeKey(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5");
  ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_VIEW_REFRESH));
  EXPECT_EQ(Pane(4), "Build: 12 / 3");
  EXPECT_EQ(Pane(2), "Admin");

  // Another location through the folder chooser: no release.ver.
  TempDir other;
  {
    // The prepared answer must be in place while the command runs, and it also records what the
    // chooser was asked.
    platform::ScopedFileAnswer answer(std::vector<std::string>{other.Path()});
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_FILE_OPEN_LOCATION));
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].title, "Open Folder");
  }
  EXPECT_EQ(doc_->m_strLocation, other.Path());
  // Without a release file the labels stay: the release is empty and the build is a dash.
  EXPECT_EQ(Pane(3), "Release: ");
  EXPECT_EQ(Pane(4), "Build: -");
  EXPECT_NE(Title().find("Location: " + other.Path()), std::string::npos) << Title();

  // The location message of the main window goes to the document.
  frame_->SendMessage(WM_ADMIN_LOAD_LOCATION, 0, reinterpret_cast<LPARAM>(location_.Path().c_str()));
  EXPECT_EQ(Pane(3), "Release: 4.5.1");
}

TEST_F(AdminWindowTest, SaveReportThenOpenReportShowsTheSameRows) {
  // The module names are noted before saving, as the reference for the rows read back from the
  // report.
  std::vector<std::string> modules;
  for (int i = 0; i < List(0).GetItemCount(); ++i) modules.push_back(List(0).GetItemText(i, 1));
  const std::string report = home_ / "saved.rpt";
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{report});
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_FILE_SAVE_REPORT));
  }
  ASSERT_TRUE(fs::exists(report));
  // A report file given in place of a location opens as a report.
  ASSERT_TRUE(app_.OpenMainWindow(report));
  EXPECT_EQ(doc_->m_bReportMode, 1);
  // Goes back to the location, so that opening the report from the menu is again a real change of
  // mode.
  ASSERT_TRUE(app_.OpenMainWindow(location_.Path()));
  EXPECT_EQ(doc_->m_bReportMode, 0);
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{report});
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_FILE_OPEN_REPORT));
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].defaultExtension, "rpt");
  }
  EXPECT_EQ(doc_->m_bReportMode, 1);
  EXPECT_NE(Title().find("Report: " + report), std::string::npos) << Title();
  // Fatal if the counts differ, because the loop below uses the old count to index the new rows.
  ASSERT_EQ(List(0).GetItemCount(), static_cast<int>(modules.size()));
  for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(List(0).GetItemText(static_cast<int>(i), 1), modules[i]);
  EXPECT_EQ(Pane(3), "Release: 4.5.1");

  // Refresh reads the file again, not a location.
  std::string text;
  {
    std::ifstream in(report);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("Release=4.5.1");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 13 characters long, so the rest of the report stays as it was.
  text.replace(at, 13, "Release=9.9.9");
  {
    // The inner block closes the stream, which writes the text out before the refresh reads the
    // file.
    std::ofstream out(report);
    out << text;
  }
  ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_VIEW_REFRESH));
  EXPECT_EQ(Pane(3), "Release: 9.9.9");
  EXPECT_EQ(doc_->m_bReportMode, 1);
}

TEST_F(AdminWindowTest, RegistryAndHelpCommandsOpenTheirDialogs) {
  MakeKey(HKEY_LOCAL_MACHINE, kUninstallKey);
  std::vector<std::string> captions;
  {
    // Called for each dialog that a command opens. It has to close the dialog itself, since the
    // menu command does not return before that.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      captions.push_back(r.Caption());
      if (r.Caption() == "About ZEBAdministrator") {
        EXPECT_EQ(r.Item(IDC_ABOUT_DESCRIPTION).Text(), "Quendra Korvan Administration and Diagnostic Tool");
        EXPECT_EQ(r.Item(IDC_ABOUT_VERSION).Text(), "2.12.8");
        EXPECT_EQ(r.Item(IDC_ABOUT_PRODUCT).Text(), "Korvan");
        r.Shot("admin_about");
        r.Item(IDOK).Click();
      } else {
        // Cancel is preferred where there is one, so the set-up dialogs close without applying
        // anything.
        r.Item(IDCANCEL).Exists() ? r.Item(IDCANCEL).Click() : r.Item(IDOK).Click();
      }
    });
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_REGISTRY_INSTINFO));
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_REGISTRY_FILEASSOC));
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, 57664));
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Installed Products", "Setup File Associations", "About ZEBAdministrator"}));

  // The user data set-up failing: a folder below a file cannot be made.
  {
    platform::ScopedMessageBoxAnswer boxes(IDOK);
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      r.Item(IDC_USERDATA_USER).Click();
      r.Item(IDC_USERDATA_USER_EDIT).SetText("/dev/null/data");
      r.Item(IDOK).Click();
    });
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_REGISTRY_USERDATA));
    // One failed set-up must give one message, not a series of them.
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Failed to create User Data folder !");
  }

  // The target database's selection, whatever it answers, harms nothing.
  {
    // A message box and a dialog are both provided for, so the command cannot get stuck on either.
    platform::ScopedMessageBoxAnswer boxes(IDCANCEL);
    platform::ui::ScopedResponder responder([](platform::ui::Responder& r) { r.Key(VK_ESCAPE); });
    EXPECT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_EDIT_TARGET_CONFIG));
  }
  EXPECT_TRUE(frame_->IsWindowVisible());

  // The right button on an installed module: the "Reg" popup with its items disabled.
  {
    // Static, so that the lambda can use it without a capture; a capturing lambda would not
    // convert to a plain function pointer. It is cleared because a static keeps its contents when
    // the test is repeated.
    static std::vector<UINT> states;
    states.clear();
    platform::ui::ScopedMenuAnswer menu(
        [](HMENU popup, void*) -> UINT {
          for (UINT id : {ID_REG_REGISTER, ID_REG_UNREGISTER})
            states.push_back(::GetMenuState(popup, id, MF_BYCOMMAND));
          // Returning 0 closes the popup without a choice.
          return 0;
        },
        nullptr);
    // As the list tells its view of the click.
    NMITEMACTIVATE click{};
    // The notification is filled in by hand and sent to the view, so no real click at row 3 is
    // needed.
    click.hdr.hwndFrom = List(0);
    click.hdr.idFrom = 100;
    click.hdr.code = NM_RCLICK;
    click.iItem = 3;
    View(0).SendMessage(WM_NOTIFY, 100, reinterpret_cast<LPARAM>(&click));
    ASSERT_EQ(menu.Calls(), 1);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0] & MF_GRAYED);
    EXPECT_TRUE(states[1] & MF_GRAYED);
  }

  // F1 asks the shown tab's help; Contents the contents'.
  platform::ScopedHelpAnswer help;
  platform::ui::PressKey(List(0), VK_F1);
  ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_VIEW_SYSMODS));
  platform::ui::PressKey(List(2), VK_F1);
  ASSERT_TRUE(platform::ui::ChooseMenuCommand(*frame_, ID_HELP_CONTENTS));
  const auto requests = help.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].data, kHelpInstModsView);
  EXPECT_EQ(requests[1].data, kHelpSysModsView);
  EXPECT_EQ(requests[2].data, kHelpContents);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
}

TEST_F(AdminWindowTest, TheTabStripIsDrawnClickedAndLaidOut) {
  CTabWnd& tabs = Tabs();
  const TABWND_MEMBER* first = tabs.GetMember(0);
  const TABWND_MEMBER* second = tabs.GetMember(1);
  // The tabs adjoin without gaps, starting at 0, so the width of the strip equals the right edge
  // of the last tab.
  ASSERT_EQ(first->left, 0);
  EXPECT_EQ(second->left, first->right);
  EXPECT_EQ(tabs.GetTabsWidth(), tabs.GetMember(3)->right);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  // The selected tab: black outline from y 5, highlight inside, shadow at the right, joined to the page.
  EXPECT_EQ(WindowPixel(tabs, {0, 15}), RGB(0, 0, 0));
  EXPECT_EQ(WindowPixel(tabs, {5, 5}), RGB(0, 0, 0));
  EXPECT_EQ(WindowPixel(tabs, {2, 15}), light);
  EXPECT_EQ(WindowPixel(tabs, {first->right - 2, 15}), shadow);
  // At y 28 the selected tab shows the plain face, where the strip beside it has its highlight
  // line; this is what joins the tab to its page.
  EXPECT_EQ(WindowPixel(tabs, {5, 28}), face);
  // Another tab: lower, framed from y 7, the strip's face above it, the base line below it.
  EXPECT_EQ(WindowPixel(tabs, {second->left, 15}), RGB(0, 0, 0));
  EXPECT_EQ(WindowPixel(tabs, {second->left + 4, 6}), face);
  EXPECT_EQ(WindowPixel(tabs, {second->left + 1, 15}), light);
  EXPECT_EQ(WindowPixel(tabs, {second->left + 4, 12}), face);
  EXPECT_EQ(WindowPixel(tabs, {second->left + 4, 26}), RGB(0, 0, 0));
  EXPECT_EQ(WindowPixel(tabs, {second->left + 4, 28}), light);
  platform::ui::ShotWindow(tabs, "admin_tab_strip");

  // A click on the selected tab or below y 27 changes nothing; one on another tab selects it.
  ASSERT_TRUE(platform::ui::MouseClick(tabs, {5, 15}));
  ASSERT_TRUE(platform::ui::MouseClick(tabs, {second->left + 5, 29}));
  // Misses as well, because an unselected tab begins at y 7; the same spot at y 15 hits it.
  ASSERT_TRUE(platform::ui::MouseClick(tabs, {second->left + 5, 6}));
  EXPECT_EQ(tabs.GetSelectedTab(), 0);
  ASSERT_TRUE(platform::ui::MouseClick(tabs, {second->left + 5, 15}));
  EXPECT_EQ(tabs.GetSelectedTab(), 1);
  EXPECT_FALSE(View(0).IsWindowVisible());
  // The hidden view is disabled too, not merely invisible.
  EXPECT_FALSE(View(0).IsWindowEnabled());
  EXPECT_TRUE(View(1).IsWindowVisible());
  EXPECT_EQ(WindowPixel(tabs, {second->left, 15}), RGB(0, 0, 0));
  EXPECT_EQ(WindowPixel(tabs, {second->left + 4, 5}), RGB(0, 0, 0));  // the selected tab rises to y 5

  // A frame resize keeps every view at (2, 34) and the width less 4.
  ASSERT_TRUE(platform::ui::ResizeWindow(*frame_, 900, 600));
  ASSERT_TRUE(PumpUntil([&] { return TabWidth() > 800; }));
  // The views may be resized after the tab window, so this waits for the last one. The result is
  // not checked here because the loop below reports each view that is wrong.
  PumpUntil([&] {
    RECT r{};
    View(3).GetWindowRect(&r);
    return r.right - r.left == TabWidth() - 4;
  });
  for (int i = 0; i < tabs.GetTabCount(); ++i) {
    RECT r{};
    View(i).GetWindowRect(&r);
    // GetWindowRect gives screen coordinates; they must be converted before they are compared with
    // positions inside the tab window.
    tabs.ScreenToClient(&r);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 34);
    // Two pixels are left free on each side: a tab window 880 wide gives views 876 wide.
    EXPECT_EQ(r.right - r.left, TabWidth() - 4);
  }
}

}  // namespace
