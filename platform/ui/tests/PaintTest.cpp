// Drawing and windows that draw themselves: memory contexts with pens, brushes, text, regions and
// copies read back pixel by pixel; a self-drawn tab strip of the program's own window class that
// paints, hit-tests clicks, takes keys, focus, the capture, the wheel and its scroll bar; the
// clipboard's text there and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/Storage.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/TestDriver.h"

using platform::ui::KeyStroke;
using platform::ui::MouseClick;
using platform::ui::MouseDrag;
using platform::ui::MouseWheel;
using platform::ui::ScrollBarAction;
using platform::ui::WindowPixel;
using platform::ui::DropDownPixel;

namespace {

// Checks drawing, window messages, the clipboard, list boxes and combo boxes by acting on real
// objects and reading the outcome back. The Canvas fixture offers a small white bitmap, OwnWindow
// a top window with a TabStrip inside; the later tests build a host window of their own. Handlers
// in the strip and the hosts append what they receive to vectors, while helpers such as MouseClick
// and KeyStroke play the user and WindowPixel reads what was painted. Records are filled during
// the call that provokes them, so tests clear them just before a step and compare them just after.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory context over a white bitmap of 40 x 30.
class Canvas : public ::testing::Test {
 protected:
  // A new memory context has only a one-pixel monochrome bitmap, so a real one has to be selected
  // before anything is drawn. The white fill gives the tests a known ground.
  void SetUp() override {
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 40, 30));
    old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 40, 30, kWhite);
  }
  // Members are destroyed in reverse order, the bitmap before the context. It must be taken out of
  // the context first, since a selected bitmap cannot be deleted.
  void TearDown() override { dc.SelectObject(old); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST_F(Canvas, ShapesKeepOutsideTheirRightAndBottomEdges) {
  CPen pen(PS_SOLID, 1, kBlue);
  CBrush brush(kRed);
  CPen* oldPen = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(&brush);
  // The outline runs over columns 2 to 9 and rows 2 to 7, so with a pen one pixel wide the fill is
  // left with columns 3 to 8 and rows 3 to 6.
  dc.Rectangle(2, 2, 10, 8);
  EXPECT_EQ(dc.GetPixel(2, 2), kBlue);    // the outline
  EXPECT_EQ(dc.GetPixel(9, 7), kBlue);
  EXPECT_EQ(dc.GetPixel(5, 5), kRed);     // the fill
  EXPECT_EQ(dc.GetPixel(10, 5), kWhite);  // right and bottom edges are outside
  EXPECT_EQ(dc.GetPixel(5, 8), kWhite);

  dc.MoveTo(0, 20);
  dc.LineTo(10, 20);  // up to, not including, the end point
  EXPECT_EQ(dc.GetPixel(9, 20), kBlue);
  EXPECT_EQ(dc.GetPixel(10, 20), kWhite);

  // Objects selected before come back, and the context draws with them again.
  EXPECT_EQ(dc.SelectObject(oldPen)->m_hObject, pen.m_hObject);
  EXPECT_EQ(dc.SelectObject(oldBrush)->m_hObject, brush.m_hObject);
  // A context starts with a black pen and a white brush; the next two pixels show that these are
  // back in use.
  dc.Rectangle(20, 2, 26, 8);
  EXPECT_EQ(dc.GetPixel(20, 2), kBlack);
  EXPECT_EQ(dc.GetPixel(22, 4), kWhite);

  // A stock hollow brush only outlines; a system colour brush as window classes give it.
  dc.SelectStockObject(NULL_BRUSH);
  // FillSolidRect paints with the colour it is given, not the selected brush, so it works with the
  // hollow brush in place. Rectangle then leaves this red untouched inside its outline.
  dc.FillSolidRect(30, 2, 8, 8, kRed);
  dc.Rectangle(30, 2, 38, 10);
  EXPECT_EQ(dc.GetPixel(33, 5), kRed);
  RECT r{0, 25, 4, 30};
  // A system colour index plus one stands in for a brush handle; the one is added so that index 0
  // does not look like a null handle.
  FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(dc.GetPixel(1, 26), GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(Canvas, TextIsDrawnInItsColoursOpaqueOrTransparentAndMeasured) {
  dc.FillSolidRect(0, 0, 40, 30, kBlue);
  dc.SetTextColor(kWhite);
  dc.SetBkColor(kRed);
  CRect measured(0, 0, 1000, 0);
  // DT_CALCRECT writes the text's size into the rectangle instead of drawing. The width shrinks
  // from 1000 to that of the text, and the loops below use the result as the text's box.
  const int height = dc.DrawText("Wm", &measured, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_GT(height, 5);
  EXPECT_EQ(measured.Height(), height);
  EXPECT_EQ(measured.Width(), dc.GetTextExtent("Wm").cx);
  EXPECT_EQ(dc.GetPixel(1, 1), kBlue);  // measuring draws nothing

  // Opaque: the text's box takes the background colour; the text itself the text colour.
  CRect box(0, 0, 40, 30);
  dc.DrawText("Wm", &box, DT_SINGLELINE);
  // Letters placed at fractional advances blend their edges: the text colour shows nearly pure.
  auto nearlyWhite = [](COLORREF c) { return GetRValue(c) >= 0xE0 && GetGValue(c) >= 0xE0 && GetBValue(c) >= 0xE0; };
  // Both flags gather over the whole box, because where exactly the letters fall depends on the
  // font.
  bool text = false, back = false;
  for (int x = 0; x < measured.Width(); ++x)
    for (int y = 0; y < measured.Height(); ++y) {
      text |= nearlyWhite(dc.GetPixel(x, y));
      back |= dc.GetPixel(x, y) == kRed;
    }
  EXPECT_TRUE(text);
  EXPECT_TRUE(back);
  EXPECT_EQ(dc.GetPixel(39, 29), kBlue);  // outside the text's box

  // Transparent: what was there stays around the letters.
  dc.FillSolidRect(0, 0, 40, 30, kBlue);
  // SetBkMode returns the mode before the change, which also proves that the first text was drawn
  // in the default opaque mode.
  EXPECT_EQ(dc.SetBkMode(TRANSPARENT), OPAQUE);
  dc.DrawText("Wm", &box, DT_SINGLELINE);
  back = false;
  // The background colour is still red here, so text drawn opaquely by mistake would leave red
  // pixels somewhere on the bitmap.
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y) back |= dc.GetPixel(x, y) == kRed;
  EXPECT_FALSE(back);
}

TEST_F(Canvas, RegionsClipAndCombineAndSaveRestoreKeepsTheState) {
  CRgn left, right, both;
  left.CreateRectRgn(0, 0, 10, 10);
  right.CreateRectRgn(5, 0, 20, 10);
  // CombineRgn writes into an existing region, so the target needs a handle first, even an empty
  // one.
  both.CreateRectRgn(0, 0, 0, 0);
  // Columns 0 to 9 and 5 to 19 share 5 to 9, which is a single rectangle and therefore a simple
  // region.
  EXPECT_EQ(both.CombineRgn(&left, &right, RGN_AND), SIMPLEREGION);
  CRect box;
  both.GetRgnBox(&box);
  EXPECT_EQ(box, CRect(5, 0, 10, 10));
  // XOR drops the shared columns 5 to 9 and leaves 0 to 4 and 10 to 19. Two separate rectangles
  // make it complex, and (7, 2) falls in the gap.
  EXPECT_EQ(both.CombineRgn(&left, &right, RGN_XOR), COMPLEXREGION);
  EXPECT_TRUE(both.PtInRegion(2, 2));
  EXPECT_FALSE(both.PtInRegion(7, 2));

  // The returned level is what RestoreDC needs to bring back clip and origin together.
  const int saved = dc.SaveDC();
  dc.SelectClipRgn(&both);
  dc.SetViewportOrg(0, 10);  // drawing moves down; the clip stays where it is
  // With the origin at row 10, logical row -10 is the bitmap's row 0, so this fill would cover the
  // whole bitmap if there were no clip.
  dc.FillSolidRect(0, -10, 40, 30, kRed);
  // Logical (2, -8) is pixel (2, 2), inside the clip. The next two are pixel (7, 2), in the gap
  // between the rectangles, and pixel (2, 15), below the region, so both stay white.
  EXPECT_EQ(dc.GetPixel(2, -8), kRed);
  EXPECT_EQ(dc.GetPixel(7, -8), kWhite);
  EXPECT_EQ(dc.GetPixel(2, 5), kWhite);
  ASSERT_TRUE(dc.RestoreDC(saved));
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(0, 0));
  dc.FillSolidRect(0, 0, 40, 30, kBlue);  // no clip any more
  EXPECT_EQ(dc.GetPixel(7, 2), kBlue);
  EXPECT_FALSE(dc.RestoreDC(saved));      // used up

  CBrush brush(kRed);
  CRgn circle;
  // The centre is (20, 20) and the radius 10. Pixel (11, 11) is 9 away in both directions, almost
  // 13 in a straight line, and so stays out although it lies in the bounding box.
  circle.CreateEllipticRgn(10, 10, 30, 30);
  dc.FillRgn(&circle, &brush);
  EXPECT_EQ(dc.GetPixel(20, 20), kRed);
  EXPECT_EQ(dc.GetPixel(11, 11), kBlue);  // a corner outside the circle
}

TEST_F(Canvas, BitBltCopiesBetweenMemoryContextsAndHandlesAreChecked) {
  CDC other;
  other.CreateCompatibleDC(&dc);
  CBitmap picture;
  picture.CreateCompatibleBitmap(&other, 8, 8);
  CBitmap* previous = other.SelectObject(&picture);
  other.FillSolidRect(0, 0, 8, 8, kRed);
  other.SetPixel(7, 7, kBlue);
  // The copy covers 10 to 17 in both directions, so the blue source pixel (7, 7) lands on (17, 17)
  // and (18, 18) is untouched.
  EXPECT_TRUE(dc.BitBlt(10, 10, 8, 8, &other, 0, 0, SRCCOPY));
  EXPECT_EQ(dc.GetPixel(10, 10), kRed);
  EXPECT_EQ(dc.GetPixel(17, 17), kBlue);
  EXPECT_EQ(dc.GetPixel(18, 18), kWhite);
  // Halves the picture: target pixel (1, 1) comes from source pixels 2 to 3, all of them red.
  EXPECT_TRUE(dc.StretchBlt(0, 0, 4, 4, &other, 0, 0, 8, 8, SRCCOPY));
  EXPECT_EQ(dc.GetPixel(1, 1), kRed);
  // Puts the first bitmap back because picture, declared after other, is destroyed before it and
  // must not be selected then.
  other.SelectObject(previous);

  // A window's context outside painting measures only; a freed object is refused.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
  RECT r{0, 0, 4, 4};
  HBRUSH brush = CreateSolidBrush(kRed);
  EXPECT_EQ(FillRect(screen, &r, brush), 0);
  EXPECT_EQ(SelectObject(screen, picture.m_hObject), nullptr);  // bitmaps go only into memory contexts
  ReleaseDC(nullptr, screen);
  // The first delete frees the handle. The second fails because the handle no longer names an
  // object, and so does the fill that tries to use it.
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  EXPECT_EQ(dc.GetPixel(1, 1), kRed);
}

// ---- A window class of the program's own ----

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProc(hwnd, message, wParam, lParam); }

// A tab strip that draws itself: tabs of 60 x 20 pixels, the selected one dark blue.
class TabStrip : public CWnd {
 public:
  std::vector<std::string> tabs{"One", "Two", "Three"};
  int selected = 0;
  std::vector<std::string> log;

  // The tab under a client point; -1 off the tabs.
  int HitTest(CPoint p) const {
    // Negative x needs its own check: -5 / 60 is 0 in integer division and would hit the first
    // tab. For x = 70 the result is 1; x = 185 gives 3, which is past the last tab and becomes -1.
    if (p.y < 0 || p.y >= 20 || p.x < 0) return -1;
    const int i = p.x / 60;
    return i < static_cast<int>(tabs.size()) ? i : -1;
  }

 protected:
  void OnPaint() {
    // Constructing the paint context also marks the window as painted. Without it the window would
    // stay invalid and be asked to paint again and again.
    CPaintDC dc(this);
    log.push_back("paint");
    for (size_t i = 0; i < tabs.size(); ++i) {
      // Tabs start every 60 pixels but are 58 wide, so the second covers 60 to 117. The two-pixel
      // gap shows the background, yet HitTest counts it to the tab on its left.
      CRect r(static_cast<int>(i) * 60, 0, static_cast<int>(i) * 60 + 58, 20);
      dc.FillSolidRect(&r, static_cast<int>(i) == selected ? RGB(0, 0, 128) : RGB(200, 200, 200));
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(static_cast<int>(i) == selected ? kWhite : kBlack);
      dc.DrawText(tabs[i], &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
  }
  // Selecting only invalidates; the new colours appear with the next OnPaint. The capture is taken
  // off the tabs too, so the release comes back to the strip wherever the mouse goes.
  void OnLButtonDown(UINT, CPoint p) {
    log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y));
    if (const int i = HitTest(p); i >= 0) {
      selected = i;
      Invalidate();
    }
    SetCapture();
  }
  void OnLButtonUp(UINT flags, CPoint p) {
    // By the time the release arrives the button should no longer be in the flags, so " held" in
    // the log would betray a wrong state.
    log.push_back("up " + std::to_string(p.x) + "," + std::to_string(p.y) + (flags & MK_LBUTTON ? " held" : ""));
    // Releasing the capture calls OnCaptureChanged, so "capture lost" follows the "up" entry just
    // logged. The check avoids releasing a capture that another window has taken.
    if (GetCapture() == this) ReleaseCapture();
  }
  void OnLButtonDblClk(UINT, CPoint) { log.push_back("double"); }
  void OnRButtonUp(UINT flags, CPoint) { log.push_back(std::string("right") + (flags & MK_CONTROL ? " ctrl" : "")); }
  // The selection stops at both ends instead of wrapping. The key is logged even when it moves
  // nothing.
  void OnKeyDown(UINT key, UINT, UINT) {
    log.push_back("key " + std::to_string(key));
    if (key == VK_RIGHT && selected + 1 < static_cast<int>(tabs.size())) ++selected;
    if (key == VK_LEFT && selected > 0) --selected;
    Invalidate();
  }
  void OnChar(UINT c, UINT, UINT) { log.push_back(std::string("char ") + static_cast<char>(c)); }
  void OnSetFocus(CWnd*) { log.push_back("focus"); }
  void OnKillFocus(CWnd*) { log.push_back("unfocus"); }
  void OnCaptureChanged(CWnd*) { log.push_back("capture lost"); }
  BOOL OnMouseWheel(UINT, short delta, CPoint) {
    log.push_back("wheel " + std::to_string(delta));
    return TRUE;
  }
  // A window's scroll bar does not move by itself on these messages: unless the handler sets the
  // new position, it stays where it was. The position argument is used for the thumb only, while a
  // line step starts from the bar's own position.
  void OnVScroll(UINT code, UINT position, CScrollBar*) {
    log.push_back("scroll " + std::to_string(code) + " " + std::to_string(position));
    if (code == SB_LINEDOWN) SetScrollPos(SB_VERT, GetScrollPos(SB_VERT) + 1);
    if (code == SB_THUMBPOSITION) SetScrollPos(SB_VERT, static_cast<int>(position));
  }
  // Returning TRUE stops the default handling, which would otherwise set the class cursor over the
  // hand.
  BOOL OnSetCursor(CWnd*, UINT hit, UINT message) {
    log.push_back("cursor " + std::to_string(hit) + " " + std::to_string(message));
    ::SetCursor(LoadCursor(nullptr, IDC_HAND));
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

// These entries are what connects messages to the handlers. A handler without its entry would
// never run, and messages not listed go on to CWnd.
BEGIN_MESSAGE_MAP(TabStrip, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_CAPTURECHANGED()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

class OwnWindow : public ::testing::Test {
 protected:
  // Runs before each test, so from the second one on the window class already exists; the result
  // of registering is therefore not checked.
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "KrvTestTop";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&wc);
    top = CreateWindowEx(0, "KrvTestTop", "Strip", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 120, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_NE(top, nullptr);
    // The three tabs end at 120 + 58 = 178, which leaves the right edge of the 200 pixels for the
    // vertical scroll bar.
    ASSERT_TRUE(strip.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 200, 60, top, 7));
  }
  // Destroying the top window destroys the strip's window with it, before the strip object itself
  // goes.
  void TearDown() override { DestroyWindow(top); }
  HWND top = nullptr;
  TabStrip strip;
};

TEST_F(OwnWindow, PaintsItselfAndHitTestsClicks) {
  // The first tab is selected; the class background fills the top window around the strip.
  EXPECT_EQ(WindowPixel(strip, {5, 5}), RGB(0, 0, 128));
  EXPECT_EQ(WindowPixel(strip, {65, 5}), RGB(200, 200, 200));
  // The strip begins at (10, 10), so (2, 2) belongs to the top window and shows its class
  // background.
  EXPECT_EQ(WindowPixel(top, {2, 2}), GetSysColor(COLOR_WINDOW));
  EXPECT_NE(std::find(strip.log.begin(), strip.log.end(), "paint"), strip.log.end());

  strip.log.clear();
  // 70 / 60 is 1, the second tab.
  ASSERT_TRUE(MouseClick(strip, {70, 10}));
  EXPECT_EQ(strip.selected, 1);
  ASSERT_GE(strip.log.size(), 2u);
  EXPECT_EQ(strip.log[0], "down 70,10");
  EXPECT_EQ(strip.log[1], "up 70,10");
  EXPECT_EQ(WindowPixel(strip, {65, 5}), RGB(0, 0, 128));  // drawn again as selected
  EXPECT_EQ(WindowPixel(strip, {5, 5}), RGB(200, 200, 200));
  MouseClick(strip, {150, 40});  // off the tabs: nothing changes
  EXPECT_EQ(strip.selected, 1);

  strip.log.clear();
  MouseClick(strip, {10, 10}, MK_CONTROL, true);  // a right click with Control held
  MouseClick(strip, {10, 10}, 0, false, true);
  // TabStrip handles no right button press, so the release is the first thing to reach the log.
  EXPECT_EQ(strip.log.front(), "right ctrl");
  EXPECT_NE(std::find(strip.log.begin(), strip.log.end(), "double"), strip.log.end());
}

TEST_F(OwnWindow, KeysFocusCaptureWheelCursorAndScrollBar) {
  // This press already moves the selection from 0 to 1, which is why a single further press ends
  // at 2 below.
  KeyStroke(strip, VK_RIGHT);  // no focus yet: the keys go to the window they are pressed in anyway
  strip.log.clear();
  strip.SetFocus();
  EXPECT_EQ(::GetFocus(), strip.m_hWnd);
  ASSERT_TRUE(KeyStroke(strip, VK_RIGHT));
  KeyStroke(strip, 'A', true);
  KeyStroke(strip, 'B');
  // The arrow key produces no character; the letters produce one each, a capital only with the
  // shift flag. The exact comparison also shows that no painting happens between the keys,
  // although each of them invalidates the strip.
  const std::vector<std::string> keys{"focus", "key 39", "key 65", "char A", "key 66", "char b"};
  EXPECT_EQ(strip.log, keys);
  EXPECT_EQ(strip.selected, 2);

  // The capture keeps the mouse with the strip while dragging outside it; the release ends it.
  strip.log.clear();
  // The strip is 200 by 60, so (250, 90) lies outside it and the release arrives only because of
  // the capture taken on the press.
  ASSERT_TRUE(MouseDrag(strip, {10, 10}, {250, 90}));
  ASSERT_GE(strip.log.size(), 3u);
  EXPECT_EQ(strip.log[0], "down 10,10");
  EXPECT_EQ(strip.log[strip.log.size() - 2], "up 250,90");
  EXPECT_EQ(strip.log.back(), "capture lost");
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // The first number is the hit-test code for the client area, the second the message that caused
  // the request, a mouse move.
  EXPECT_NE(std::find(strip.log.begin(), strip.log.end(), "cursor 1 512"), strip.log.end());
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));

  strip.log.clear();
  MouseWheel(strip, {10, 10}, -WHEEL_DELTA);
  EXPECT_EQ(strip.log, std::vector<std::string>{"wheel -120"});

  // The scroll bar tells the window; it shows the position the window sets.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 4, 0, 0};
  strip.SetScrollInfo(SB_VERT, &info);
  strip.log.clear();
  ASSERT_TRUE(ScrollBarAction(strip, SB_VERT, SB_LINEDOWN));
  EXPECT_EQ(strip.GetScrollPos(SB_VERT), 1);
  ASSERT_TRUE(ScrollBarAction(strip, SB_VERT, SB_THUMBPOSITION, 5));
  EXPECT_EQ(strip.GetScrollPos(SB_VERT), 5);
  // Scrolling may have the strip painted again in between. Those entries are dropped so that the
  // order of the scroll codes alone is compared.
  std::erase(strip.log, "paint");
  // Code 1 is SB_LINEDOWN and 4 is SB_THUMBPOSITION. Dragging the thumb first reports tracking,
  // code 5, with the same position, and each action closes with end-scroll, code 8. Only the thumb
  // codes carry a position.
  const std::vector<std::string> scrolls{"scroll 1 0", "scroll 8 0", "scroll 5 5", "scroll 4 5", "scroll 8 0"};
  EXPECT_EQ(strip.log, scrolls);
  // The call returns the position before it, 5. The 100 asked for is cut to 9 - 4 + 1 = 6, the
  // last position at which a page of 4 still fits into the range 0 to 9.
  EXPECT_EQ(strip.SetScrollPos(SB_VERT, 100), 5);
  EXPECT_EQ(strip.GetScrollPos(SB_VERT), 6);  // kept within the range less the page
  EXPECT_FALSE(ScrollBarAction(strip, SB_HORZ, SB_LINEDOWN));  // no horizontal bar
  platform::ui::ShotWindow(top, "own_window_tab_strip");
}

TEST(Clipboard, TextGoesThereAndBackInBothForms) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.lpszClassName = "KrvTestClip";
  RegisterClass(&wc);
  // Message-only windows are enough here: the clipboard needs windows to tell its users apart, but
  // nothing has to be shown.
  HWND owner = CreateWindowEx(0, "KrvTestClip", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND other = CreateWindowEx(0, "KrvTestClip", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);

  // The literal is split because a hex escape takes every hex digit that follows it, and the
  // letter e is one.
  const std::string text = "Line 1\r\nGr\xC3\xBC\xC3\x9F" "e";
  ASSERT_TRUE(OpenClipboard(owner));
  EXPECT_FALSE(OpenClipboard(other));  // open elsewhere
  ASSERT_TRUE(EmptyClipboard());
  // CF_TEXT data ends at its null character, so the block has one byte more than the text.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // Once accepted, the block belongs to the clipboard; the program must not free it, and so no
  // GlobalFree follows.
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  EXPECT_EQ(SetClipboardData(2, block), nullptr);  // a format it does not take
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // only while open

  ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(other));
  // The handle returned still belongs to the clipboard. It is locked and read while the clipboard
  // is open, but not freed.
  HANDLE eight = GetClipboardData(CF_TEXT);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(eight))), text);
  GlobalUnlock(eight);
  // Only CF_TEXT was put in; the wide form is converted from it. The UTF-8 pairs C3 BC and C3 9F
  // become the single units 00FC and 00DF.
  HANDLE sixteen = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(sixteen))), u"Line 1\r\nGr\u00FC\u00DFe");
  GlobalUnlock(sixteen);
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  DestroyWindow(owner);
  DestroyWindow(other);
}

// ---- An owner-drawn list box ----

// The list's own object draws its items (reflected WM_DRAWITEM); the parent sets their height.
class SwatchList : public CWnd {
 public:
  std::vector<std::string> drawn;
  // The item's data word is its colour. Each call leaves a line such as "2 selected 24": index,
  // state and row height.
  void DrawItem(DRAWITEMSTRUCT* item) {
    CDC* dc = CDC::FromHandle(item->hDC);
    const COLORREF colour = static_cast<COLORREF>(item->itemData);
    CRect r(item->rcItem);
    dc->FillSolidRect(&r, (item->itemState & ODS_SELECTED) ? kBlack : colour);
    drawn.push_back(std::to_string(item->itemID) + (item->itemState & ODS_SELECTED ? " selected" : "") + " " +
                    std::to_string(r.Height()));
  }
  // Leaves the structure alone, so the height set by the host stands.
  void MeasureItem(MEASUREITEMSTRUCT*) {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SwatchList, CWnd)
ON_WM_DRAWITEM_REFLECT()
ON_WM_MEASUREITEM_REFLECT()
END_MESSAGE_MAP()

class SwatchHost : public CWnd {
 public:
  std::vector<UINT> measured;
  // Runs while the list is still being created, so the host must exist with its handler before the
  // list does.
  void OnMeasureItem(int id, MEASUREITEMSTRUCT* item) {
    measured.push_back(static_cast<UINT>(id));
    EXPECT_EQ(item->CtlType, ODT_LISTBOX);
    item->itemHeight = 24;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SwatchHost, CWnd)
ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

TEST(OwnerDrawnListBox, TheParentMeasuresAndTheListsObjectDrawsEachItem) {
  SwatchHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Swatches", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0));
  SwatchList list;
  ASSERT_TRUE(list.CreateEx(0, WC_LISTBOX, "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOTIFY, 0, 0, 150, 150,
                            host, 31));
  EXPECT_EQ(host.measured, std::vector<UINT>{31});  // once, when made
  EXPECT_EQ(list.SendMessage(LB_GETITEMHEIGHT), 24);

  // Without LBS_HASSTRINGS what is added is the item's data word.
  for (COLORREF c : {kRed, kBlue, RGB(0, 160, 0)}) list.SendMessage(LB_ADDSTRING, 0, static_cast<LPARAM>(c));
  EXPECT_EQ(list.SendMessage(LB_GETCOUNT), 3);
  EXPECT_EQ(static_cast<COLORREF>(list.SendMessage(LB_GETITEMDATA, 1)), kBlue);
  LPARAM data = 0;
  // For a list without strings LB_GETTEXT copies the data word itself and returns its size, so the
  // buffer has to hold an LPARAM rather than text.
  EXPECT_EQ(list.SendMessage(LB_GETTEXT, 2, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(static_cast<COLORREF>(data), RGB(0, 160, 0));
  list.SendMessage(LB_SETCURSEL, 2);

  // Rows are 24 high, so the probes at 5, 29 and 53 fall into the first, second and third item.
  EXPECT_EQ(WindowPixel(list, {20, 5}), kRed);
  EXPECT_EQ(WindowPixel(list, {20, 24 + 5}), kBlue);
  EXPECT_EQ(WindowPixel(list, {20, 48 + 5}), kBlack);  // the selected item
  ASSERT_GE(list.drawn.size(), 3u);
  EXPECT_EQ(list.drawn[0], "0 24");
  // Item 2 is selected already in the first round of drawing: adding the items and choosing one
  // had not painted the list yet.
  EXPECT_EQ(list.drawn[2], "2 selected 24");
  platform::ui::ShotWindow(host, "owner_drawn_list_box");
  host.DestroyWindow();
}

// ---- Check list boxes ----

class CheckListHost : public CWnd {
 public:
  std::vector<int> changes;  // the control ids of CLBN_CHKCHANGE
  // The high word of wParam is the notification code and the low word the control's id. The
  // message still goes on to CWnd, so recording changes nothing in how it is handled.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(static_cast<DWORD>(wParam)) == CLBN_CHKCHANGE) changes.push_back(LOWORD(static_cast<DWORD>(wParam)));
    return CWnd::OnCommand(wParam, lParam);
  }
};

TEST(CheckListBox, ABoxPerItemTheUserTogglesByClickOrSpace) {
  CheckListHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Checks", WS_CAPTION | WS_VISIBLE, 0, 0, 220, 160, nullptr, 0));
  CCheckListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, CRect(5, 5, 200, 120), &host, 32));
  EXPECT_EQ(list.GetCheckStyle(), static_cast<UINT>(BS_AUTOCHECKBOX));
  for (const char* text : {"Program flash", "Boot block", "Data flash"}) list.AddString(text);
  list.SetCheck(1, 1);
  EXPECT_EQ(list.GetCheck(0), 0);
  EXPECT_EQ(list.GetCheck(1), 1);
  // The three items have indexes 0 to 2, so 3 is refused instead of being taken as unchecked.
  EXPECT_EQ(list.GetCheck(3), LB_ERR);
  EXPECT_TRUE(host.changes.empty());  // the program's own changes are not told

  platform::ui::DialogItem item(list);
  ASSERT_TRUE(item.ClickItemCheckBox(0));
  EXPECT_EQ(list.GetCheck(0), 1);
  EXPECT_EQ(host.changes, std::vector<int>{32});
  // Space acts on the current item, so the selection is set first. Item 1 was checked by SetCheck
  // and the key clears it.
  list.SetCurSel(1);
  ASSERT_TRUE(KeyStroke(list, VK_SPACE));
  EXPECT_EQ(list.GetCheck(1), 0);
  EXPECT_EQ(host.changes.size(), 2u);
  // Items inserted before keep the states where they were.
  list.InsertString(0, "Option bytes");
  // The new item starts unchecked at index 0. The first item, checked by the click, has moved to
  // index 1 together with its state.
  EXPECT_EQ(list.GetCheck(0), 0);
  EXPECT_EQ(list.GetCheck(1), 1);
  platform::ui::ShotWindow(host, "check_list_box");

  list.EnableWindow(FALSE);
  // A disabled list takes no clicks: the helper reports failure and the state stays as it was.
  EXPECT_FALSE(item.ClickItemCheckBox(2));
  EXPECT_EQ(list.GetCheck(2), 0);
  host.DestroyWindow();
}

// ---- Owner-drawn combo boxes ----

// The parent measures and draws: the selection field 20 high, the items 18 (fixed) or 12 + 6 per
// index (variable); an item's colour is its data word, black when selected.
class ComboPainter : public CWnd {
 public:
  std::vector<int> measured;          // item ids asked
  std::vector<std::string> drawn;     // "item state-flags height"
  void OnMeasureItem(int, MEASUREITEMSTRUCT* item) {
    EXPECT_EQ(item->CtlType, ODT_COMBOBOX);
    const int id = static_cast<int>(item->itemID);
    measured.push_back(id);
    // Index -1 asks for the selection field. In variable mode items 0, 1 and 2 get 12, 18 and 24
    // pixels.
    item->itemHeight = id == -1 ? 20 : (variable ? 12 + 6 * id : 18);
  }
  void OnDrawItem(int, DRAWITEMSTRUCT* item) {
    CDC* dc = CDC::FromHandle(item->hDC);
    CRect r(item->rcItem);
    const bool field = (item->itemState & ODS_COMBOBOXEDIT) != 0;
    // The field keeps the item's own colour even when it is marked selected, so black appears in
    // the drop-down list alone.
    dc->FillSolidRect(&r, (item->itemState & ODS_SELECTED) && !field ? kBlack : static_cast<COLORREF>(item->itemData));
    drawn.push_back(std::to_string(item->itemID) + (field ? " field " : " ") + std::to_string(r.Height()));
  }
  bool variable = false;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ComboPainter, CWnd)
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

TEST(OwnerDrawnComboBox, FixedDataOnlyItemsAreDrawnByTheParentInTheFieldAndTheList) {
  ComboPainter host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Colours", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0));
  CWnd combo;
  ASSERT_TRUE(combo.CreateEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 5, 5, 150,
                             150, host, 41));
  EXPECT_EQ(host.measured, (std::vector<int>{-1, 0}));  // the field, then all items once
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(-1)), 20);
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, 0), 18);

  // Without CBS_HASSTRINGS the items are data words: given back as text, found by value.
  for (COLORREF c : {kRed, kBlue, RGB(0, 160, 0)}) combo.SendMessage(CB_ADDSTRING, 0, static_cast<LPARAM>(c));
  LPARAM data = 0;
  EXPECT_EQ(combo.SendMessage(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(static_cast<COLORREF>(data), kBlue);
  // The search starts after the given index, so -1 begins at the first item. Starting after 2, the
  // last one, it goes round to item 0.
  EXPECT_EQ(combo.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), static_cast<LPARAM>(RGB(0, 160, 0))), 2);
  EXPECT_EQ(combo.SendMessage(CB_FINDSTRINGEXACT, 2, static_cast<LPARAM>(kRed)), 0);  // wraps round
  EXPECT_EQ(combo.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), 12345), CB_ERR);
  EXPECT_EQ(host.measured.size(), 2u);  // fixed: no item is measured on its own

  // The chosen item in the selection field.
  EXPECT_EQ(combo.SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1), static_cast<LPARAM>(kBlue)), 1);
  CRect box;
  combo.GetClientRect(&box);
  host.drawn.clear();
  EXPECT_EQ(WindowPixel(combo, {20, 12}), kBlue);
  ASSERT_FALSE(host.drawn.empty());
  // Only the first eight characters are compared, which leaves the height of the drawn field open.
  EXPECT_EQ(host.drawn.front().substr(0, 8), "1 field ");

  // The drop-down list: every item, the selected one highlighted.
  combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
  ASSERT_TRUE(combo.SendMessage(CB_GETDROPPEDSTATE));
  // Rows of 18 pixels put the probes at 5, 23 and 41 into items 0, 1 and 2.
  EXPECT_EQ(DropDownPixel(combo, {20, 5}), kRed);
  EXPECT_EQ(DropDownPixel(combo, {20, 18 + 5}), kBlack);
  EXPECT_EQ(DropDownPixel(combo, {20, 36 + 5}), RGB(0, 160, 0));
  EXPECT_NE(std::find(host.drawn.begin(), host.drawn.end(), "0 18"), host.drawn.end());
  platform::ui::ShotWindow(host, "owner_drawn_combo_box");
  combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
  EXPECT_FALSE(combo.SendMessage(CB_GETDROPPEDSTATE));
  host.DestroyWindow();
}

TEST(OwnerDrawnComboBox, VariableItemsAreMeasuredOneByOneAsTheyAreAdded) {
  ComboPainter host;
  // Must be set before items are added, because each is measured at that moment.
  host.variable = true;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Sizes", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0));
  CWnd combo;
  ASSERT_TRUE(combo.CreateEx(0, WC_COMBOBOX, "",
                             WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 5, 5, 150,
                             150, host, 42));
  // Unlike the fixed style, creation asks for the field alone; there is no common item height to
  // ask for.
  EXPECT_EQ(host.measured, std::vector<int>{-1});
  for (const char* text : {"one", "two", "three"}) combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(host.measured, (std::vector<int>{-1, 0, 1, 2}));
  char text[8] = {};
  combo.SendMessage(CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "three");  // with strings the text is kept
  // 12 + 6 * 2 = 24, the height OnMeasureItem gave for index 2. The calls after it override one
  // row by hand and refuse an index that has no item.
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, 2), 24);
  EXPECT_EQ(combo.SendMessage(CB_SETITEMHEIGHT, 1, 30), 0);
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, 1), 30);
  EXPECT_EQ(combo.SendMessage(CB_SETITEMHEIGHT, 7, 30), CB_ERR);
  // With strings the data word is separate from the text and is set afterwards; OnDrawItem takes
  // its colour from it.
  for (int i = 0; i < 3; ++i) combo.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(i == 1 ? kBlue : kRed));

  combo.SendMessage(CB_SETCURSEL, 0);
  combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
  // Rows of 12, 30 and 24 pixels one below the other, the first selected.
  EXPECT_EQ(DropDownPixel(combo, {20, 11}), kBlack);
  // Both sides of each border are probed: 11 and 12 between the first two rows, 41 and 42 between
  // the last two, as 12 + 30 = 42.
  EXPECT_EQ(DropDownPixel(combo, {20, 12}), kBlue);
  EXPECT_EQ(DropDownPixel(combo, {20, 41}), kBlue);
  EXPECT_EQ(DropDownPixel(combo, {20, 42}), kRed);
  combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
  host.DestroyWindow();
}

// ---- The extended combo box ----

// An edit that takes Return and the up arrow itself and lets the rest through.
class CommandEdit : public CWnd {
 public:
  std::vector<std::string> log;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Returning without calling the base keeps the key from the edit control, so the caret does
    // not move. Other keys reach it through CWnd.
    if (key == VK_UP) {
      log.push_back("up");
      return;
    }
    CWnd::OnKeyDown(key, repeat, flags);
  }
  void OnChar(UINT c, UINT repeat, UINT flags) {
    // Return is caught as a character and not as a key press, because the character is what the
    // edit would act on.
    if (c == '\r') {
      log.push_back("enter");
      return;
    }
    CWnd::OnChar(c, repeat, flags);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandEdit, CWnd)
ON_WM_KEYDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

class ComboHost : public CWnd {
 public:
  std::vector<std::pair<int, int>> commands;  // id, code

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.emplace_back(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)));
    return TRUE;
  }
};

TEST(ComboBoxEx, ItemsTextNotificationsAndAnEditThatTakesItsOwnKeys) {
  ComboHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Command", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 80, nullptr, 0));
  CComboBoxEx input;
  ASSERT_TRUE(input.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(5, 5, 250, 80), &host, 304));
  for (const char* text : {"go", "halt", "reset"}) {
    COMBOBOXEXITEM item{};
    item.mask = CBEIF_TEXT | CBEIF_LPARAM;
    // Index -1 appends at the end. The data word is the length of the text, which is why "reset"
    // comes back with 5 below.
    item.iItem = -1;
    item.pszText = const_cast<LPSTR>(text);
    item.lParam = static_cast<LPARAM>(std::strlen(text));
    input.InsertItem(&item);
  }
  EXPECT_EQ(input.GetCount(), 3);
  char text[16] = {};
  COMBOBOXEXITEM item{};
  item.mask = CBEIF_TEXT | CBEIF_LPARAM;
  item.iItem = 2;
  item.pszText = text;
  // Tells the control how much room the buffer has, so that the text copied into it cannot run
  // past its end.
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(input.GetItem(&item));
  EXPECT_STREQ(text, "reset");
  EXPECT_EQ(item.lParam, 5);

  // The user's choice reaches the host as the extended box's.
  CWnd* combo = input.GetComboBoxCtrl();
  ASSERT_NE(combo, nullptr);
  platform::ui::DialogItem(*combo).Select("halt");
  EXPECT_EQ(input.GetCurSel(), 1);
  EXPECT_NE(std::find(host.commands.begin(), host.commands.end(), std::make_pair(304, static_cast<int>(CBN_SELCHANGE))),
            host.commands.end());

  // The edit is a window of its own: subclassed, it sees the keys first.
  CommandEdit edit;
  // From here on the edit's messages pass through CommandEdit's map before the control's own
  // procedure sees them.
  ASSERT_TRUE(edit.SubclassWindow(input.GetEditCtrl()->m_hWnd));
  edit.SetWindowText("");
  KeyStroke(edit, 'S');
  KeyStroke(edit, 'T');
  KeyStroke(edit, VK_UP);
  KeyStroke(edit, VK_RETURN);
  std::string typed;
  input.GetWindowText(typed);
  // The letters come without shift and reach the edit as "st"; the arrow and Return were taken by
  // CommandEdit and left no trace in the text.
  EXPECT_EQ(typed, "st");
  EXPECT_EQ(edit.log, (std::vector<std::string>{"up", "enter"}));
  input.SetWindowText("reset");
  edit.GetWindowText(typed);
  EXPECT_EQ(typed, "reset");
  platform::ui::ShotWindow(host, "combo_box_ex");
  // Gives the window its former procedure back before it is destroyed, so the edit object lets go
  // of a window it did not create.
  edit.UnsubclassWindow();
  host.DestroyWindow();
}

// A host that records the extended box's notifications and answers its callbacks.
class ComboExHost : public CWnd {
 public:
  std::vector<UINT> codes;
  std::vector<std::pair<int, LPARAM>> items;  // inserted and deleted: index, data
  NMCBEENDEDIT ended{};
  LRESULT endAnswer = FALSE;
  std::string answer = "asked";

 protected:
  // Every notification begins with the same header, so the code is read through it first and
  // decides which larger structure lParam points to. Item fields are used only for codes that
  // carry an item.
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    codes.push_back(header->code);
    auto* info = reinterpret_cast<NMCOMBOBOXEX*>(lParam);
    if (header->code == CBEN_INSERTITEM || header->code == CBEN_DELETEITEM)
      items.emplace_back(static_cast<int>(info->ceItem.iItem), info->ceItem.lParam);
    if (header->code == CBEN_GETDISPINFO) {
      // The control reads the text through this pointer after the handler returns, so it points
      // into a member and not into a local string.
      if (info->ceItem.mask & CBEIF_TEXT) info->ceItem.pszText = answer.data();
      info->ceItem.iImage = 1;
      info->ceItem.iSelectedImage = 1;
      // Asks the control to store the answer in the item, so it need not ask for it again.
      info->ceItem.mask |= CBEIF_DI_SETITEM;
    }
    if (header->code == CBEN_ENDEDIT) {
      // Copied because the structure is valid only during the call. The result then decides the
      // edit: FALSE accepts it, TRUE refuses.
      ended = *reinterpret_cast<NMCBEENDEDIT*>(lParam);
      *result = endAnswer;
    }
    return TRUE;
  }
};

long CountOf(const std::vector<UINT>& codes, UINT code) { return std::count(codes.begin(), codes.end(), code); }

TEST(ComboBoxEx, ItemsShowImagesAndIndentAndCallbacksAreAskedOfTheParent) {
  constexpr COLORREF kGreen = RGB(0, 160, 0), kPurple = RGB(200, 0, 200);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap strip;
  ASSERT_TRUE(strip.CreateCompatibleBitmap(&dc, 32, 16));
  CBitmap* old = dc.SelectObject(&strip);
  dc.FillSolidRect(0, 0, 16, 16, kGreen);
  dc.FillSolidRect(16, 0, 16, 16, kPurple);
  // The bitmap must leave the context before the image list can read it.
  dc.SelectObject(old);
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24, 2, 1));
  // The strip of 32 by 16 becomes two images, green as 0 and purple as 1; the return value is the
  // index of the first. The cast picks the overload with a mask bitmap over the one with a mask
  // colour.
  ASSERT_EQ(images.Add(&strip, static_cast<CBitmap*>(nullptr)), 0);

  ComboExHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Pictures", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0));
  CComboBoxEx input;
  ASSERT_TRUE(input.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(5, 5, 250, 150), &host, 305));
  input.SetImageList(&images);
  COMBOBOXEXITEM item{};
  item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
  item.iItem = -1;
  item.pszText = const_cast<LPSTR>("plain");
  item.iImage = 0;
  item.iSelectedImage = 1;
  item.lParam = 70;
  EXPECT_EQ(input.InsertItem(&item), 0);
  // The same structure is used again: the mask and the index -1 stay as they were, so this item is
  // appended too.
  item.pszText = LPSTR_TEXTCALLBACK;  // text and images from the parent, two steps in
  item.iImage = item.iSelectedImage = I_IMAGECALLBACK;
  item.iIndent = 2;
  item.lParam = 71;
  EXPECT_EQ(input.InsertItem(&item), 1);
  EXPECT_EQ(host.items, (std::vector<std::pair<int, LPARAM>>{{0, 70}, {1, 71}}));
  EXPECT_EQ(CountOf(host.codes, CBEN_INSERTITEM), 2);

  char text[16] = {};
  COMBOBOXEXITEM got{};
  got.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_INDENT | CBEIF_LPARAM;
  got.iItem = 1;
  got.pszText = text;
  got.cchTextMax = sizeof text;
  ASSERT_TRUE(input.GetItem(&got));
  EXPECT_STREQ(text, "asked");
  EXPECT_EQ(got.iImage, 1);
  EXPECT_EQ(got.iIndent, 2);
  EXPECT_EQ(got.lParam, 71);
  // One request covers both the text and the image, as the handler fills them in together.
  EXPECT_EQ(CountOf(host.codes, CBEN_GETDISPINFO), 1);
  host.answer = "changed";  // kept with CBEIF_DI_SETITEM: not asked again
  ASSERT_TRUE(input.GetItem(&got));
  EXPECT_STREQ(text, "asked");
  EXPECT_EQ(CountOf(host.codes, CBEN_GETDISPINFO), 1);

  // The list: the item left plain with its image, the selected one indented with its selected image.
  input.SetCurSel(1);
  CWnd* combo = input.GetComboBoxCtrl();
  ASSERT_NE(combo, nullptr);
  const int row = static_cast<int>(combo->SendMessage(CB_GETITEMHEIGHT, 0));
  EXPECT_GE(row, 18);
  combo->SendMessage(CB_SHOWDROPDOWN, TRUE);
  // Item 0 is not selected and shows its normal image 0, green. Item 1 takes image 1 from the
  // host's answer.
  EXPECT_EQ(DropDownPixel(*combo, {10, row / 2}), kGreen);
  // The 20 is the indent of two steps of 10 pixels and the 8 is half of the 16-pixel picture, so
  // the probe hits its middle.
  EXPECT_EQ(DropDownPixel(*combo, {2 + 20 + 8, row + row / 2}), kPurple);
  EXPECT_NE(DropDownPixel(*combo, {10, row + row / 2}), kPurple);  // the indent
  platform::ui::ShotWindow(host, "combo_box_ex_images");
  combo->SendMessage(CB_SHOWDROPDOWN, FALSE);
  host.DestroyWindow();
}

TEST(ComboBoxEx, EditingBeginsAndEndsWithNotificationsAndDeletedItemsAreReported) {
  ComboExHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Edit", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0));
  CComboBoxEx input;
  ASSERT_TRUE(input.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(5, 5, 250, 150), &host, 306));
  for (const char* name : {"alpha", "beta"}) {
    COMBOBOXEXITEM item{};
    item.mask = CBEIF_TEXT | CBEIF_LPARAM;
    item.iItem = -1;
    item.pszText = const_cast<LPSTR>(name);
    // The first letter serves as data word, so the deletion records at the end can tell the items
    // apart.
    item.lParam = name[0];
    input.InsertItem(&item);
  }
  CWnd* edit = input.GetEditCtrl();
  ASSERT_NE(edit, nullptr);
  // Gaining the focus is what starts an edit and sends CBEN_BEGINEDIT.
  edit->SetFocus();
  EXPECT_EQ(CountOf(host.codes, CBEN_BEGINEDIT), 1);
  edit->SetWindowText("beta");
  KeyStroke(*edit, VK_RETURN);
  ASSERT_EQ(CountOf(host.codes, CBEN_ENDEDIT), 1);
  EXPECT_EQ(host.ended.iWhy, CBENF_RETURN);
  EXPECT_TRUE(host.ended.fChanged);
  // The control looks the typed text up among its items: "beta" is item 1, and since the host
  // answers FALSE it becomes the selection.
  EXPECT_EQ(host.ended.iNewSelection, 1);
  EXPECT_STREQ(host.ended.szText, "beta");
  EXPECT_EQ(input.GetCurSel(), 1);  // accepted: the typed item is selected

  // A key typed begins editing again. Refused, the selection stays; an unknown text has no item.
  host.endAnswer = TRUE;
  edit->SetWindowText("alph");
  // The typed letter completes "alpha", item 0, which the notification reports. The host refuses,
  // so the selection stays at 1.
  KeyStroke(*edit, 'A');
  KeyStroke(*edit, VK_ESCAPE);
  ASSERT_EQ(CountOf(host.codes, CBEN_ENDEDIT), 2);
  EXPECT_EQ(host.ended.iWhy, CBENF_ESCAPE);
  EXPECT_EQ(host.ended.iNewSelection, 0);
  EXPECT_EQ(input.GetCurSel(), 1);
  host.endAnswer = FALSE;
  KeyStroke(*edit, 'X');
  // Moving the focus away also ends the edit. The text now matches no item, so the new selection
  // is CB_ERR.
  host.SetFocus();
  ASSERT_EQ(CountOf(host.codes, CBEN_ENDEDIT), 3);
  EXPECT_EQ(host.ended.iWhy, CBENF_KILLFOCUS);
  EXPECT_EQ(host.ended.iNewSelection, CB_ERR);

  host.items.clear();
  // The return value is the number of items left.
  EXPECT_EQ(input.DeleteItem(0), 1);
  input.SendMessage(CB_RESETCONTENT);
  // Clearing the box reports the remaining item as well. "beta" has index 0 by then, because
  // deleting "alpha" moved it up.
  EXPECT_EQ(host.items, (std::vector<std::pair<int, LPARAM>>{{0, 'a'}, {0, 'b'}}));
  EXPECT_EQ(input.DeleteItem(0), CB_ERR);
  host.DestroyWindow();
}

}  // namespace
