// How dialogs look as drawn: the dialog font's size, read-only edits and sunken statics, the file
// dialog's filter names, and the layout check that finds texts cut and controls over each other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/resources/DialogTemplate.h"
#include "platform/ui/Afx.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

platform::DialogControl Control(int id, const char* cls, const char* text, DWORD style, SHORT x, SHORT y, SHORT cx,
                                SHORT cy) {
  return {id, cls, text, WS_CHILD | WS_VISIBLE | style, 0, x, y, cx, cy};
}

HWND MakeDialog(std::vector<platform::DialogControl> controls) {
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  t.cx = 220;
  t.cy = 120;
  t.caption = "Look";
  t.fontFace = "MS Sans Serif";
  t.fontSize = 8;
  t.controls = std::move(controls);
  HWND dialog = CreateDialogIndirectParam(nullptr, t, nullptr, &QuietProc, 0);
  if (dialog) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// The dialog as drawn and a control's rectangle in it.
QImage Picture(HWND dialog, const TempDir& dir) {
  const std::string path = dir.File("look.png");
  if (!platform::ui::SaveWindowPng(dialog, path)) return {};
  return QImage(QString::fromStdString(path));
}

RECT PlaceOf(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  for (POINT& p : corners) ScreenToClient(dialog, &p);
  r = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return r;
}

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The dialog font is laid out as the windows' pixel widths expect: 6 by 13 pixels a letter.
TEST(DialogLookTest, DialogFontAveragesSixByThirteenPixels) {
  const LONG units = GetDialogBaseUnits();
  EXPECT_EQ(LOWORD(units), 6);
  EXPECT_EQ(HIWORD(units), 13);
  HWND dialog = MakeDialog({});
  ASSERT_NE(dialog, nullptr);
  RECT r{0, 0, 4, 8};
  MapDialogRect(dialog, &r);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 13);
  DestroyWindow(dialog);
}

// A read-only edit shows the dialog's face where an editable one shows a field; a sunken static
// is framed, a plain one is not.
TEST(DialogLookTest, ReadOnlyEditsShowTheFaceAndSunkenStaticsAFrame) {
  TempDir dir;
  HWND dialog = MakeDialog(
      {Control(1, "Edit", "", WS_BORDER, 7, 7, 80, 14), Control(2, "Edit", "", WS_BORDER | ES_READONLY, 7, 27, 80, 14),
       Control(3, "Static", "", SS_SUNKEN, 7, 47, 80, 14), Control(4, "Static", "", 0, 7, 67, 80, 14)});
  ASSERT_NE(dialog, nullptr);
  const QImage picture = Picture(dialog, dir);
  ASSERT_FALSE(picture.isNull());
  auto inside = [&](int id) {
    const RECT r = PlaceOf(dialog, id);
    return picture.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  auto edge = [&](int id) {
    const RECT r = PlaceOf(dialog, id);
    return picture.pixel(r.left, (r.top + r.bottom) / 2);
  };
  const QRgb face = Rgb(GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(inside(1), Rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(inside(2), face);
  EXPECT_NE(edge(3), face);
  EXPECT_EQ(edge(4), face);
  // Made read-only later, the same.
  SendMessage(GetDlgItem(dialog, 1), EM_SETREADONLY, TRUE, 0);
  EXPECT_EQ(Picture(dialog, dir)
                .pixel((PlaceOf(dialog, 1).left + PlaceOf(dialog, 1).right) / 2,
                       (PlaceOf(dialog, 1).top + PlaceOf(dialog, 1).bottom) / 2),
            face);
  DestroyWindow(dialog);
}

// Texts wider than their control, a control beyond its dialog and two buttons over each other
// are found; a group box around its items, an up-down control on its edit's border and texts
// that fit are not.
TEST(DialogLookTest, LayoutCheckFindsCutTextsAndOverlaps) {
  HWND fine =
      MakeDialog({Control(1, "Button", "Options", BS_GROUPBOX, 7, 7, 120, 40),
                  Control(2, "Button", "Verify", BS_AUTOCHECKBOX, 14, 20, 60, 10),
                  Control(3, "Static", "Host Computer:", SS_LEFT, 14, 32, 60, 8),
                  Control(IDOK, "Button", "OK", BS_DEFPUSHBUTTON, 150, 7, 50, 14),
                  Control(IDCANCEL, "Button", "Cancel", 0, 150, 25, 50, 14),
                  Control(6, "Edit", "5", ES_AUTOHSCROLL, 150, 50, 40, 14),
                  Control(7, "msctls_updown32", "", UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 190, 50, 9, 14)});
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(platform::ui::LayoutFaults(fine), std::vector<std::string>{});
  DestroyWindow(fine);

  HWND broken =
      MakeDialog({Control(272, "Button", "Remove All", 0, 150, 61, 54, 14),
                  Control(IDOK, "Button", "OK", BS_DEFPUSHBUTTON, 150, 68, 54, 14),
                  Control(3, "Static", "Additional Filter:", SS_LEFT, 7, 7, 40, 8),
                  Control(4, "Button", "Try to use Checksum Calculation for Verify", BS_AUTOCHECKBOX, 7, 20, 100, 10),
                  Control(5, "Static", "Far", SS_LEFT, 200, 100, 40, 8)});
  ASSERT_NE(broken, nullptr);
  const std::vector<std::string> faults = platform::ui::LayoutFaults(broken);
  auto has = [&](const std::string& start, const std::string& then = "") {
    return std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
      return f.rfind(start, 0) == 0 && f.find(then, start.size()) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("overlap: Button 272 \"Remove All\" at ", " and Button 1 \"OK\" at "))
      << ::testing::PrintToString(faults);
  EXPECT_TRUE(has("cut: Static 3 \"Additional Filter:\" needs ")) << ::testing::PrintToString(faults);
  EXPECT_TRUE(has("cut: Button 4 \"Try to use Checksum Calculation for Veri...\" needs "))
      << ::testing::PrintToString(faults);
  EXPECT_TRUE(has("outside: Static 5 \"Far\"")) << ::testing::PrintToString(faults);
  EXPECT_EQ(faults.size(), 4u) << ::testing::PrintToString(faults);
  DestroyWindow(broken);
}

// A page of a sheet made from a template in memory.
class LookPage : public CPropertyPage {
 public:
  LookPage(const char* title, std::vector<platform::DialogControl> controls) : CPropertyPage(0u), title_(title) {
    platform::DialogTemplate t;
    t.style = WS_CHILD | DS_SETFONT;
    t.cx = 200;
    t.cy = 80;
    t.fontFace = "MS Sans Serif";
    t.fontSize = 8;
    t.controls = std::move(controls);
    block_ = platform::EncodeDialogTemplate(t);
    m_psp.dwFlags |= PSP_DLGINDIRECT | PSP_USETITLE;
    m_psp.pResource = block_.data();
    m_psp.cbResource = block_.size();
    m_psp.pszTitle = title_.c_str();
  }

 private:
  std::string title_;
  std::vector<BYTE> block_;
};

// Of a tabbed sheet every page is checked, each shown in turn, a later page's faults under its
// tab; the sheet is back on its first page afterwards.
TEST(DialogLookTest, LayoutCheckOfASheetWalksEveryPage) {
  LookPage general("General", {Control(3, "Static", "Fits", SS_LEFT, 7, 7, 60, 8)});
  LookPage options("Options", {Control(4, "Static", "Additional Filter:", SS_LEFT, 7, 7, 40, 8)});
  CPropertySheet sheet("Look");
  sheet.AddPage(&general);
  sheet.AddPage(&options);
  std::vector<std::string> faults, first;
  int shownAfter = -1;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    first = platform::ui::LayoutFaults(r.Dialog());
    faults = platform::ui::LayoutFaultsOfEveryPage(r.Dialog());
    shownAfter = sheet.GetActiveIndex();
    r.Item(IDCANCEL).Click();
  });
  sheet.DoModal();
  EXPECT_EQ(first, std::vector<std::string>{});
  ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
  EXPECT_EQ(faults[0].rfind("page \"Options\": cut: Static 4 \"Additional Filter:\" needs ", 0), 0u) << faults[0];
  EXPECT_EQ(shownAfter, 0);
}

// The file dialog names each filter's patterns once, whether or not its description shows them.
TEST(DialogLookTest, FileDialogShowsEachFiltersPatternsOnce) {
  DisplayEnvironment display(":look");  // the toolkit's dialog is offered; it draws offscreen
  HWND owner = MakeDialog({});
  ASSERT_NE(owner, nullptr);
  QStringList shown;
  std::function<void()> look = [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      shown = dialog->nameFilters();
      dialog->reject();
      return;
    }
    QTimer::singleShot(10, look);
  };
  QTimer::singleShot(0, look);
  char file[260] = "";
  OPENFILENAME request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = "All files (*.*)\0*.*\0Hex files\0*.hex;*.h86\0\0";
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileName(&request));
  EXPECT_EQ(shown, (QStringList{"All files (*.*)", "Hex files (*.hex *.h86)"}));
  DestroyWindow(owner);
}

}  // namespace

namespace {

// A report list longer than its window shows its first rows with the scroll thumb at the top,
// however it was filled: while hidden, emptied after it was scrolled down and filled again.
void Fill(HWND list, int rows) {
  for (int i = 0; i < rows; ++i) {
    std::string text = "row " + std::to_string(i);
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = text.data();
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
}

QScrollBar* VerticalBar(HWND /*dialog*/) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* bar = qobject_cast<QScrollBar*>(w); bar && bar->orientation() == Qt::Vertical && bar->isVisible())
      return bar;
  return nullptr;
}

TEST(DialogLookTest, ListScrolledToTheTopShowsItsThumbAtTheTop) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    HWND dialog = MakeDialog({Control(1, "SysListView32", "", LVS_REPORT | WS_BORDER, 7, 7, 120, 80)});
    ASSERT_NE(dialog, nullptr);
    const HWND list = GetDlgItem(dialog, 1);
    char title[] = "Address";
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = title;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    if (way == 0) ShowWindow(dialog, SW_HIDE);
    Fill(list, 60);
    if (way == 0) ShowWindow(dialog, SW_SHOW);
    if (way == 1) {
      SendMessage(list, LVM_ENSUREVISIBLE, 59, FALSE);
      SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
      Fill(list, 60);
    }
    if (way == 2) {
      SendMessage(list, LVM_ENSUREVISIBLE, 59, FALSE);
      SendMessage(list, LVM_ENSUREVISIBLE, 0, FALSE);
    }
    platform::ui::Responder(dialog).WaitUntil([] { return false; }, 100);
    QScrollBar* bar = VerticalBar(dialog);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(bar->value(), 0) << bar->maximum();
    DestroyWindow(dialog);
  }
}

}  // namespace
