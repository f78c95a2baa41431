// Sizeable dialogs and pages laid out by a map, the sizer bar, and the anchor resizer with the
// resizable property sheet, in test dialogs run offscreen.
#include <gtest/gtest.h>

#include <vector>

#include "framework/controls/DlgItemResizer.h"
#include "framework/controls/SizeableDlg.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"

namespace {

using platform::ui::ResizeWindow;

constexpr int kSizerMargin = 6;
constexpr int kSizerBarWidth = 6;
constexpr int kButtonWidth = 75;

// Rows: the list, the sizer bar and the note; a spacer; a to-fit edit that can be hidden; a
// spacer; the label's spacer, a to-fit edit, OK and Cancel at the right.
WINRECT g_sizeableMap[] = {
    WINRECT(WINRECT_ROWS, 0, MAKELONG(kSizerMargin, kSizerMargin)),
    WINRECT(WINRECT_COLUMNS | WINRECT_REST, 0, 0),
    WINRECT(WINRECT_REST, IDC_WM_LIST, 0),
    WINRECT(WINRECT_FIXED, IDC_WM_SIZER, kSizerBarWidth),
    WINRECT(WINRECT_TOFIT, IDC_WM_NOTE, 0),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 4),
    WINRECT(WINRECT_TOFIT, IDC_WM_HIDDEN, 0),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 4),
    WINRECT(WINRECT_COLUMNS | WINRECT_TOFIT, 0, 0),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 40),  // beside the "Value:" label
    WINRECT(WINRECT_TOFIT, IDC_WM_EDIT, 0),
    WINRECT(WINRECT_REST, 0, 0),
    WINRECT(WINRECT_FIXED, IDOK, kButtonWidth),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 6),
    WINRECT(WINRECT_FIXED, IDCANCEL, kButtonWidth),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0),
};

// A static that tells the layout its sizes.
class NoteStatic : public CStatic {
 public:
  int asked = 0;
  SIZE available{};
  LRESULT OnWinMgr(WPARAM, LPARAM lParam) {
    auto* notify = reinterpret_cast<WINMGRNOTIFY*>(lParam);
    if (notify->hdr.code != WINMGR_GETSIZEINFO) return 0;
    ++asked;
    available = notify->sizeinfo.szAvail;
    notify->sizeinfo.szMin = SIZE{60, 20};
    notify->sizeinfo.szMax = SIZE{150, WINMGR_MAXSIZE};
    notify->sizeinfo.szDesired = SIZE{100, 40};
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NoteStatic, CStatic)
ON_REGISTERED_MESSAGE(WM_WINMGR, &NoteStatic::OnWinMgr)
END_MESSAGE_MAP()

class LayoutDialog : public CSizeableDlg {
 public:
  LayoutDialog() : CSizeableDlg(IDD_WM_SIZEABLE, nullptr, g_sizeableMap) {}
  NoteStatic note;
  CSizerBar sizer;
  CWinMgr& Manager() { return m_winMgr; }
  std::vector<POINT> moves;

  BOOL OnInitDialog() override {
    note.SubclassDlgItem(IDC_WM_NOTE, this);
    sizer.Create(WS_CHILD | WS_VISIBLE, this, m_winMgr, IDC_WM_SIZER, RECT{0, 0, 6, 40});
    return CSizeableDlg::OnInitDialog();
  }
  LRESULT OnWinMgr(WPARAM, LPARAM lParam) {
    auto* notify = reinterpret_cast<WINMGRNOTIFY*>(lParam);
    if (notify->hdr.code != WINMGR_SIZERMOVED) return 0;
    moves.push_back(notify->ptMoved);
    m_winMgr.MoveRect(static_cast<int>(notify->hdr.idFrom), notify->ptMoved, this);
    m_winMgr.SetWindowPositions(this);
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LayoutDialog, CSizeableDlg)
ON_REGISTERED_MESSAGE(WM_WINMGR, &LayoutDialog::OnWinMgr)
END_MESSAGE_MAP()

CRect ClientRectOf(HWND dialog, int id) {
  CRect rc;
  ::GetWindowRect(::GetDlgItem(dialog, id), &rc);
  POINT topLeft{rc.left, rc.top};
  ::ScreenToClient(dialog, &topLeft);
  rc.OffsetRect(topLeft.x - rc.left, topLeft.y - rc.top);
  return rc;
}

CSize SizeOf(HWND hwnd) {
  CRect rc;
  ::GetWindowRect(hwnd, &rc);
  return CSize(rc.Width(), rc.Height());
}

class SizeableDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create(IDD_WM_SIZEABLE));
    dialog.ShowWindow(SW_SHOW);
    hwnd = dialog.m_hWnd;
    editSize = SizeOf(::GetDlgItem(hwnd, IDC_WM_EDIT));
    hiddenSize = SizeOf(::GetDlgItem(hwnd, IDC_WM_HIDDEN));
    buttonHeight = SizeOf(::GetDlgItem(hwnd, IDOK)).cy;
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // Where the map puts every control for a client area of w x h (the note as it answers).
  void ExpectLayout(int w, int h, int noteWidth = 100) {
    const int inner = w - kSizerMargin;
    const int bottomTop = h - kSizerMargin - buttonHeight;
    const bool hiddenShown = (::GetWindowLong(::GetDlgItem(hwnd, IDC_WM_HIDDEN), GWL_STYLE) & WS_VISIBLE) != 0;
    const int topBottom = bottomTop - 4 - (hiddenShown ? hiddenSize.cy : 0) - 4;
    EXPECT_EQ(ClientRectOf(hwnd, IDCANCEL), CRect(inner - kButtonWidth, bottomTop, inner, h - kSizerMargin));
    EXPECT_EQ(ClientRectOf(hwnd, IDOK),
              CRect(inner - 2 * kButtonWidth - 6, bottomTop, inner - kButtonWidth - 6, h - kSizerMargin));
    // The to-fit edit keeps its template size whatever the size of the dialog.
    EXPECT_EQ(ClientRectOf(hwnd, IDC_WM_EDIT),
              CRect(kSizerMargin + 40, bottomTop, kSizerMargin + 40 + editSize.cx, bottomTop + buttonHeight));
    EXPECT_EQ(ClientRectOf(hwnd, IDC_WM_NOTE), CRect(inner - noteWidth, kSizerMargin, inner, topBottom));
    EXPECT_EQ(ClientRectOf(hwnd, IDC_WM_SIZER),
              CRect(inner - noteWidth - kSizerBarWidth, kSizerMargin, inner - noteWidth, topBottom));
    EXPECT_EQ(ClientRectOf(hwnd, IDC_WM_LIST),
              CRect(kSizerMargin, kSizerMargin, inner - noteWidth - kSizerBarWidth, topBottom));
    if (hiddenShown) {
      EXPECT_EQ(ClientRectOf(hwnd, IDC_WM_HIDDEN),
                CRect(kSizerMargin, topBottom + 4, inner, topBottom + 4 + hiddenSize.cy));
    }
  }
  // A pixel of the grip's drawing near the rectangle's bottom (anything but the dialog's face).
  bool DrawsInside(const CRect& rc) const {
    const COLORREF face = platform::ui::WindowPixel(hwnd, POINT{2, 2});
    // Two rows across the grip's diagonal lines (a grab of the window per pixel).
    for (int y : {rc.bottom - 3, rc.bottom - 7})
      for (int x = rc.left; x < rc.right; ++x)
        if (platform::ui::WindowPixel(hwnd, POINT{x, y}) != face) return true;
    return false;
  }

  LayoutDialog dialog;
  HWND hwnd = nullptr;
  CSize editSize, hiddenSize;
  int buttonHeight = 0;
};

TEST_F(SizeableDialogs, ResizingPlacesEveryControlAsTheMapSays) {
  const CSize opened = SizeOf(hwnd);
  ExpectLayout(opened.cx, opened.cy);
  EXPECT_GT(dialog.note.asked, 0);
  platform::ui::ShotWindow(hwnd, "sizeable-small");

  struct Drag {
    int cx, cy;
    CSize lands;
  };
  // The minimum: margins, the bottom row's fixed widths; the note's minimum height and spacers.
  const CSize minimum(2 * kSizerMargin + 40 + kButtonWidth + 6 + kButtonWidth, 2 * kSizerMargin + 20 + 4 + 4);
  const Drag drags[] = {{500, 320, CSize(500, 320)}, {50, 30, minimum}, {420, 260, CSize(420, 260)}};
  for (const Drag& d : drags) {
    ASSERT_TRUE(ResizeWindow(hwnd, d.cx, d.cy));
    EXPECT_EQ(SizeOf(hwnd), d.lands) << d.cx << "x" << d.cy;
    if (d.lands.cy > 150) ExpectLayout(d.lands.cx, d.lands.cy);
  }
  // The note was asked with the size of its group.
  EXPECT_EQ(dialog.note.available.cx, 420 - 2 * kSizerMargin);
  platform::ui::ShotWindow(hwnd, "sizeable-large");

  // A control hidden in the shown dialog takes no space; shown again it does.
  ::ShowWindow(::GetDlgItem(hwnd, IDC_WM_HIDDEN), SW_HIDE);
  ASSERT_TRUE(ResizeWindow(hwnd, 430, 260));
  ExpectLayout(430, 260);
  ::ShowWindow(::GetDlgItem(hwnd, IDC_WM_HIDDEN), SW_SHOW);
  ASSERT_TRUE(ResizeWindow(hwnd, 420, 260));
  ExpectLayout(420, 260);
}

TEST_F(SizeableDialogs, TheGripFollowsTheCornerAndStaticTextsBesideSpacersStayPut) {
  const CRect label = [&] {
    HWND child = ::GetWindow(hwnd, GW_CHILD);
    for (; child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
      if (::GetDlgCtrlID(child) == IDC_STATIC) break;
    CRect rc;
    ::GetWindowRect(child, &rc);
    return rc;
  }();
  ASSERT_TRUE(ResizeWindow(hwnd, 400, 250));
  ::UpdateWindow(hwnd);
  const int gripX = GetSystemMetrics(SM_CXHSCROLL), gripY = GetSystemMetrics(SM_CYVSCROLL);
  EXPECT_TRUE(DrawsInside(CRect(400 - gripX, 250 - gripY, 400, 250)));
  // Larger: the grip at the new corner, the old place plain (the note lies there now).
  ASSERT_TRUE(ResizeWindow(hwnd, 410, 330));
  ::UpdateWindow(hwnd);
  EXPECT_TRUE(DrawsInside(CRect(410 - gripX, 330 - gripY, 410, 330)));
  EXPECT_FALSE(DrawsInside(CRect(400 - gripX, 250 - gripY, 400, 250)));

  // The label (IDC_STATIC, the spacers' ID too) is no entry of the map and stays where it was.
  CRect labelNow;
  HWND child = ::GetWindow(hwnd, GW_CHILD);
  for (; child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
    if (::GetDlgCtrlID(child) == IDC_STATIC) break;
  ::GetWindowRect(child, &labelNow);
  EXPECT_EQ(labelNow, label);
}

TEST_F(SizeableDialogs, DraggingTheSizerMovesBothNeighboursWithinTheirLimits) {
  ASSERT_TRUE(ResizeWindow(hwnd, 500, 300));
  HWND bar = ::GetDlgItem(hwnd, IDC_WM_SIZER);
  ASSERT_NE(bar, nullptr);
  struct Step {
    int dx;
    int moved;      // as the limits allow
    int noteWidth;  // after the move
  };
  // The note may grow to its maximum (150) less the bar and shrink to its minimum (60).
  const Step steps[] = {{-40, -40, 140}, {-40, -4, 144}, {200, 84, 60}};
  int noteWidth = 100;
  for (const Step& s : steps) {
    dialog.moves.clear();
    ASSERT_TRUE(platform::ui::MouseDrag(bar, POINT{3, 20}, POINT{3 + s.dx, 25}));
    ASSERT_EQ(dialog.moves.size(), 1u) << s.dx;
    EXPECT_EQ(dialog.moves[0].x, s.moved) << s.dx;
    EXPECT_EQ(dialog.moves[0].y, 0) << s.dx;  // a vertical bar moves only sideways
    noteWidth = s.noteWidth;
    ExpectLayout(500, 300, noteWidth);
  }
  EXPECT_FALSE(dialog.sizer.IsDragging());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);

  // Escape and cancel mode while dragging: nothing moves, nothing is told.
  dialog.moves.clear();
  for (bool escape : {true, false}) {
    ::SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 20));
    ASSERT_TRUE(dialog.sizer.IsDragging());
    ::SendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-20), 20));
    if (escape)
      ::SendMessage(bar, WM_CHAR, 27, 0);
    else
      ::SendMessage(bar, WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(dialog.sizer.IsDragging());
    ::SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-20), 20));
    EXPECT_TRUE(dialog.moves.empty());
    ExpectLayout(500, 300, noteWidth);
  }
  // The cursor over a vertical bar.
  EXPECT_TRUE(::SendMessage(bar, WM_SETCURSOR, reinterpret_cast<WPARAM>(bar), MAKELPARAM(1, WM_MOUSEMOVE)));
}

TEST_F(SizeableDialogs, TheSizerBarsTrackingLineShowsWhereTheBarGoesWhileTheMouseHoldsIt) {
  ASSERT_TRUE(ResizeWindow(hwnd, 500, 300));
  HWND bar = ::GetDlgItem(hwnd, IDC_WM_SIZER);
  const CRect barAt = ClientRectOf(hwnd, IDC_WM_SIZER);
  // Over the list, 40 pixels left of the bar, half way down.
  const POINT over{barAt.left - 40 + barAt.Width() / 2, barAt.top + barAt.Height() / 2};
  const COLORREF before = platform::ui::WindowPixel(hwnd, over);
  ASSERT_TRUE(platform::ui::UserDrag(bar, POINT{3, 20}, POINT{3 - 40, 20}, false));
  ASSERT_TRUE(dialog.sizer.IsDragging());
  EXPECT_NE(platform::ui::WindowPixel(hwnd, over), before);
  platform::ui::ShotWindow(hwnd, "sizer-tracking");
  // Let go: the line goes, the bar is there.
  ASSERT_TRUE(platform::ui::UserRelease(bar, POINT{3 - 40, 20}));
  EXPECT_FALSE(dialog.sizer.IsDragging());
  ASSERT_EQ(dialog.moves.size(), 1u);
  EXPECT_EQ(dialog.moves[0].x, -40);
  ExpectLayout(500, 300, 140);
  const CRect list = ClientRectOf(hwnd, IDC_WM_LIST);
  EXPECT_EQ(platform::ui::WindowPixel(hwnd, POINT{list.right - 20, over.y}), before);
}

TEST_F(SizeableDialogs, FlickerFreeVisibleItemsAreKeptOutOfTheErasing) {
  // Erasing into a picture of the dialog's size: what the helper leaves clipped keeps its ground.
  const CSize size = SizeOf(hwnd);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, size.cx, size.cy));
  CBitmap* old = dc.SelectObject(&bitmap);
  const COLORREF ground = RGB(10, 200, 10), erased = RGB(200, 10, 10);
  dc.FillSolidRect(0, 0, size.cx, size.cy, ground);
  WINRECT* list = dialog.Manager().FindRect(IDC_WM_LIST);
  WINRECT* hidden = dialog.Manager().FindRect(IDC_WM_HIDDEN);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(hidden, nullptr);
  list->SetFlickerFree(TRUE);
  hidden->SetFlickerFree(TRUE);
  ::ShowWindow(::GetDlgItem(hwnd, IDC_WM_HIDDEN), SW_HIDE);  // a hidden one is erased
  const CRect listAt = ClientRectOf(hwnd, IDC_WM_LIST), hiddenAt = ClientRectOf(hwnd, IDC_WM_HIDDEN);
  dialog.Manager().EraseBkgndHelper(&dialog, &dc);
  dc.FillSolidRect(0, 0, size.cx, size.cy, erased);
  EXPECT_EQ(dc.GetPixel(listAt.left + 2, listAt.top + 2), ground);
  EXPECT_EQ(dc.GetPixel(hiddenAt.left + 2, hiddenAt.top + 2), erased);
  EXPECT_EQ(dc.GetPixel(1, 1), erased);
  dc.SelectObject(old);
  list->SetFlickerFree(FALSE);
  hidden->SetFlickerFree(FALSE);
}

// ---- Sizeable pages in a resizable sheet ----

WINRECT g_pageMapA[] = {
    WINRECT(WINRECT_ROWS, 0, MAKELONG(7, 7)),
    WINRECT(WINRECT_COLUMNS | WINRECT_REST, 0, 0),
    WINRECT(WINRECT_REST, IDC_WM_PAGE_LIST, 0),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 8),
    WINRECT(WINRECT_FIXED, IDC_WM_PAGE_BUTTON, kButtonWidth),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0),
};
WINRECT g_pageMapB[] = {
    WINRECT(WINRECT_ROWS, 0, MAKELONG(7, 7)),
    WINRECT(WINRECT_COLUMNS | WINRECT_REST, 0, 0),
    WINRECT(WINRECT_REST, IDC_WM_PAGE_LIST, 0),
    WINRECT(WINRECT_FIXED, WINRECT_NOWINDOW, 8),
    WINRECT(WINRECT_FIXED, IDC_WM_PAGE_BUTTON, kButtonWidth),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0),
    WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0),
};

CRect SheetRectOf(HWND sheet, HWND child) {
  CRect rc;
  ::GetWindowRect(child, &rc);
  POINT topLeft{rc.left, rc.top};
  ::ScreenToClient(sheet, &topLeft);
  rc.OffsetRect(topLeft.x - rc.left, topLeft.y - rc.top);
  return rc;
}

CRect Grown(CRect rc, int dx, int dy, bool move) {
  if (move)
    rc.OffsetRect(dx, dy);
  else
    rc = CRect(rc.left, rc.top, rc.right + dx, rc.bottom + dy);
  return rc;
}

TEST(ResizableSheet, StaysAtLeastAsLargeAsOpenedAndCarriesStripButtonsAndPages) {
  CSizeablePage first(IDD_WM_PAGE_A, g_pageMapA);
  CSizeablePage second(IDD_WM_PAGE_B, g_pageMapB, IDS_WM_PAGE_B);
  CResizablePropertySheet sheet(IDS_WM_SHEET);
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  EXPECT_EQ(second.GetTitle(), "Second page");
  bool ran = false;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    ran = true;
    HWND hwnd = r.Dialog();
    EXPECT_EQ(r.Caption(), "Resizable sheet");
    const CSize opened = SizeOf(hwnd);
    HWND tab = ::GetDlgItem(hwnd, AFX_IDC_TAB_CONTROL);
    const CRect tabAt = SheetRectOf(hwnd, tab), okAt = SheetRectOf(hwnd, ::GetDlgItem(hwnd, IDOK));
    const CRect pageAt = SheetRectOf(hwnd, first.m_hWnd);
    const CRect listAt = SheetRectOf(first.m_hWnd, ::GetDlgItem(first.m_hWnd, IDC_WM_PAGE_LIST));
    const CRect buttonAt = SheetRectOf(first.m_hWnd, ::GetDlgItem(first.m_hWnd, IDC_WM_PAGE_BUTTON));
    // The page's list takes the rest beside its button.
    EXPECT_EQ(listAt.right + 8, buttonAt.left);

    ASSERT_TRUE(ResizeWindow(hwnd, opened.cx - 60, opened.cy - 40));
    EXPECT_EQ(SizeOf(hwnd), opened);

    const int dx = 90, dy = 70;
    ASSERT_TRUE(ResizeWindow(hwnd, opened.cx + dx, opened.cy + dy));
    EXPECT_EQ(SizeOf(hwnd), CSize(opened.cx + dx, opened.cy + dy));
    EXPECT_EQ(SheetRectOf(hwnd, tab), Grown(tabAt, dx, dy, false));
    EXPECT_EQ(SheetRectOf(hwnd, ::GetDlgItem(hwnd, IDOK)), Grown(okAt, dx, dy, true));
    CRect pageRect;
    sheet.GetPageRect(&pageRect);
    EXPECT_EQ(pageRect, Grown(pageAt, dx, dy, false));
    EXPECT_EQ(SheetRectOf(hwnd, first.m_hWnd), pageRect);
    EXPECT_EQ(SheetRectOf(first.m_hWnd, ::GetDlgItem(first.m_hWnd, IDC_WM_PAGE_LIST)), Grown(listAt, dx, dy, false));
    // The button keeps its width at the right and spans its row's height.
    EXPECT_EQ(SheetRectOf(first.m_hWnd, ::GetDlgItem(first.m_hWnd, IDC_WM_PAGE_BUTTON)),
              CRect(buttonAt.left + dx, buttonAt.top, buttonAt.right + dx, buttonAt.bottom + dy));
    // A page first shown now takes the grown area.
    EXPECT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
    ASSERT_NE(second.m_hWnd, nullptr);
    EXPECT_EQ(SheetRectOf(hwnd, second.m_hWnd), pageRect);
    r.Shot("resizable-sheet");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(ran);
}

TEST(ResizableSheet, AfterNextInAnEnlargedWizardTheNewPageFillsTheArea) {
  CSizeablePage first(IDD_WM_PAGE_A, g_pageMapA);
  CSizeablePage second(IDD_WM_PAGE_B, g_pageMapB);
  CResizablePropertySheet wizard("Resizable wizard");
  wizard.AddPage(&first);
  wizard.AddPage(&second);
  wizard.SetWizardMode();
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    HWND hwnd = r.Dialog();
    const CSize opened = SizeOf(hwnd);
    const CRect nextAt = SheetRectOf(hwnd, ::GetDlgItem(hwnd, ID_WIZNEXT));
    ASSERT_TRUE(ResizeWindow(hwnd, opened.cx + 50, opened.cy + 40));
    EXPECT_EQ(SheetRectOf(hwnd, ::GetDlgItem(hwnd, ID_WIZNEXT)), Grown(nextAt, 50, 40, true));
    r.Item(ID_WIZNEXT).Click();
    ASSERT_NE(second.m_hWnd, nullptr);
    ASSERT_TRUE(IsWindowVisible(second.m_hWnd));
    CRect pageRect;
    wizard.GetPageRect(&pageRect);
    EXPECT_EQ(SheetRectOf(hwnd, second.m_hWnd), pageRect);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(wizard.DoModal(), IDCANCEL);
}

// ---- The anchor resizer ----

class AnchorDialog : public CDialog {
 public:
  AnchorDialog() : CDialog(IDD_WM_RESIZER) {}
  CDlgItemResizer resizer;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    resizer.Add(this, IDC_RS_STRETCH,
                DLGRESIZE_KEEPLEFT | DLGRESIZE_MOVERIGHT | DLGRESIZE_KEEPTOP | DLGRESIZE_MOVEBOTTOM);
    resizer.Add(this, IDC_RS_CORNER, DLGRESIZE_MOVERIGHT | DLGRESIZE_MOVEBOTTOM | DLGRESIZE_HIDEOUTSIDE);
    resizer.Add(this, IDC_RS_FIXED, 0);  // registers nothing: stays
    return TRUE;
  }
  void OnSize(UINT, int, int) { resizer.Resize(this); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AnchorDialog, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

TEST(DlgItemResizer, ItemsFollowTheirAnchorsHideOutsideAndStayWhileMinimised) {
  AnchorDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_WM_RESIZER));
  dialog.ShowWindow(SW_SHOW);
  HWND hwnd = dialog.m_hWnd;
  const CSize opened = SizeOf(hwnd);
  CRect client;
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(dialog.resizer.GetInitialSize(), CSize(client.right, client.bottom));
  const CRect stretch = ClientRectOf(hwnd, IDC_RS_STRETCH), corner = ClientRectOf(hwnd, IDC_RS_CORNER),
              fixed = ClientRectOf(hwnd, IDC_RS_FIXED);

  ASSERT_TRUE(ResizeWindow(hwnd, opened.cx + 40, opened.cy + 30));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_STRETCH), Grown(stretch, 40, 30, false));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_CORNER), Grown(corner, 40, 30, true));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_FIXED), fixed);

  // Narrower than the corner item's room: it would cross the left border, so it hides.
  const int shrink = corner.left + 10;
  ASSERT_TRUE(ResizeWindow(hwnd, opened.cx - shrink, opened.cy));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_RS_CORNER)));
  ASSERT_TRUE(ResizeWindow(hwnd, opened.cx + 10, opened.cy));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_RS_CORNER)));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_CORNER), Grown(corner, 10, 0, true));

  // Minimised, the items stay; restored, they are where the size says.
  ASSERT_TRUE(platform::ui::MinimizeWindow(hwnd));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_STRETCH), Grown(stretch, 10, 0, false));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_RS_CORNER)));
  ASSERT_TRUE(platform::ui::RestoreWindow(hwnd));
  EXPECT_EQ(ClientRectOf(hwnd, IDC_RS_CORNER), Grown(corner, 10, 0, true));
  DestroyWindow(hwnd);
}

}  // namespace
