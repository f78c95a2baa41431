// Scroll bar and header controls, owner-drawn buttons, controls a program draws in its own
// WM_PAINT, and statics with SS_NOTIFY that take the mouse capture and lose it to a box.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "res/resource.h"

using platform::ui::DialogItem;
using platform::ui::ScopedResponder;
using platform::ui::WindowPixel;

namespace {

// ---- Scroll bars and the header ----

struct BarHeard {
  // One record serves both sources: a scroll message (WM_VSCROLL or WM_HSCROLL) or a header's
  // WM_NOTIFY, and the other fields change meaning with it.
  UINT message;
  int code;
  // For a scroll message this is the high word of wParam; for a header notification it is the
  // item's width, or -1 when the notification carries no item.
  int position;
  // The bar's window handle for scroll messages, the item's index for header notifications.
  LPARAM from;
  bool operator==(const BarHeard& o) const {
    return message == o.message && code == o.code && position == o.position && from == o.from;
  }
};
// Filled by ScrollBarsProc in order of arrival and compared whole by the tests, so an extra,
// missing or reordered message fails them.
std::vector<BarHeard> g_barHeard;
int g_headerRefuses = 0;       // HDN_BEGINTRACK's answer
bool g_headerSetsTracked = false;  // HDN_TRACK sets the item's width, as a list drawing its columns does

// GoogleTest finds this by argument lookup and uses it to print the fields when two lists differ;
// it must stay in the same namespace as BarHeard.
void PrintTo(const BarHeard& h, std::ostream* os) {
  *os << "{" << h.message << ", " << h.code << ", " << h.position << ", " << h.from << "}";
}

// Records what the controls tell their parent and moves no bar itself, so a bar's position changes
// only through the tests' own calls. The two header globals steer its replies to a divider drag.
INT_PTR ScrollBarsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VSCROLL || message == WM_HSCROLL) {
    g_barHeard.push_back({message, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)), lParam});
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const NMHEADER*>(lParam);
    // Notifications from other controls are left unhandled and unrecorded.
    if (nm->hdr.idFrom != IDC_SB_HEADER) return FALSE;
    g_barHeard.push_back({WM_NOTIFY, static_cast<int>(nm->hdr.code), nm->pitem ? nm->pitem->cxy : -1, nm->iItem});
    LRESULT answer = 0;
    // A nonzero answer to HDN_BEGINTRACK refuses the drag.
    if (nm->hdr.code == HDN_BEGINTRACK) answer = g_headerRefuses;
    if (nm->hdr.code == HDN_TRACK && g_headerSetsTracked) {
      HDITEM item{};
      // With only HDI_WIDTH in the mask, the item's text and format are left alone.
      item.mask = HDI_WIDTH;
      item.cxy = nm->pitem->cxy;
      SendMessage(nm->hdr.hwndFrom, HDM_SETITEM, static_cast<WPARAM>(nm->iItem), reinterpret_cast<LPARAM>(&item));
    }
    // A dialog procedure's return value only says whether the message was handled. The
    // notification's real answer has to go through DWLP_MSGRESULT, or a refused drag would look
    // accepted to the header.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, answer);
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

class ScrollBars : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_SCROLL_BARS), nullptr, &ScrollBarsProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    // Cleared after the dialog is created and shown, so nothing sent while it opens counts. The
    // flags are globals and would otherwise carry over from the previous test.
    g_barHeard.clear();
    g_headerRefuses = 0;
    g_headerSetsTracked = false;
  }
  // GoogleTest calls this even when SetUp's assertion fails; dialog is then still null and there
  // is no window to destroy.
  void TearDown() override { DestroyWindow(dialog); }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  HWND dialog = nullptr;
};

BarHeard VertHeard(int code, HWND bar, int position = 0) { return {WM_VSCROLL, code, position, reinterpret_cast<LPARAM>(bar)}; }
BarHeard HorzHeard(int code, HWND bar, int position = 0) { return {WM_HSCROLL, code, position, reinterpret_cast<LPARAM>(bar)}; }

}  // namespace

TEST_F(ScrollBars, ArrowsTellTheParentWithTheBarAndEndTheScroll) {
  // A small vertical bar used as a pair of step buttons: no range, never positioned.
  HWND vert = Item(IDC_SB_VERT);
  // Each step is expected to give two messages, the line code and then SB_ENDSCROLL, so the two
  // calls make four entries.
  ASSERT_TRUE(DialogItem(vert).ScrollLine(true));
  ASSERT_TRUE(DialogItem(vert).ScrollLine(false));
  EXPECT_EQ(g_barHeard, (std::vector<BarHeard>{VertHeard(SB_LINEUP, vert), VertHeard(SB_ENDSCROLL, vert), VertHeard(SB_LINEDOWN, vert),
                                         VertHeard(SB_ENDSCROLL, vert)}));
  EXPECT_EQ(GetScrollPos(vert, SB_CTL), 0);
  EXPECT_FALSE(DialogItem(Item(IDC_SB_HEADER)).ScrollLine(true));  // not a bar

  // A horizontal bar with a range: pages and the thumb ask; the bar shows what the program sets.
  HWND horz = Item(IDC_SB_HORZ);
  // The position asked for, 95, is past the last one a page of 10 allows in 0 to 100: 100 - 10 + 1
  // = 91.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 95, 0};
  EXPECT_EQ(SetScrollInfo(horz, SB_CTL, &info, TRUE), 91);  // kept within min .. max - page + 1
  int low = -1, high = -1;
  SendMessage(horz, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);
  // SetScrollPos returns the position before the call, so the 91 here is the clamped value from
  // above, not the new 30.
  EXPECT_EQ(SetScrollPos(horz, SB_CTL, 30, TRUE), 91);
  EXPECT_EQ(SendMessage(horz, SBM_GETPOS, 0, 0), 30);
  g_barHeard.clear();
  ASSERT_TRUE(platform::ui::ScrollBarAction(horz, SB_CTL, SB_PAGEDOWN));
  // A thumb action is heard as three messages: SB_THUMBTRACK and SB_THUMBPOSITION, both carrying
  // 40, then SB_ENDSCROLL with position 0.
  ASSERT_TRUE(platform::ui::ScrollBarAction(horz, SB_CTL, SB_THUMBPOSITION, 40));
  ASSERT_TRUE(DialogItem(horz).ScrollLine(false));
  EXPECT_EQ(g_barHeard, (std::vector<BarHeard>{HorzHeard(SB_PAGEDOWN, horz), HorzHeard(SB_ENDSCROLL, horz), HorzHeard(SB_THUMBTRACK, horz, 40),
                                         HorzHeard(SB_THUMBPOSITION, horz, 40), HorzHeard(SB_ENDSCROLL, horz),
                                         HorzHeard(SB_LINERIGHT, horz), HorzHeard(SB_ENDSCROLL, horz)}));
  EXPECT_EQ(GetScrollPos(horz, SB_CTL), 30);  // nobody moved it
  SCROLLINFO read{sizeof read, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(horz, SB_CTL, &read));
  EXPECT_EQ(read.nPage, 10u);
  // With no thumb drag under way, the track position equals the current position.
  EXPECT_EQ(read.nTrackPos, 30);
}

TEST_F(ScrollBars, DisabledArrowsAndBarsWithNothingToScrollSendNothing) {
  HWND horz = Item(IDC_SB_HORZ);
  SetScrollRange(horz, SB_CTL, 0, 50, TRUE);
  SetScrollPos(horz, SB_CTL, 20, TRUE);
  EXPECT_TRUE(EnableScrollBar(horz, SB_CTL, ESB_DISABLE_LEFT));
  // The action reports success, yet with the left side disabled it leaves no entry: the list below
  // holds only the step to the right.
  EXPECT_TRUE(platform::ui::ScrollBarAction(horz, SB_CTL, SB_PAGELEFT));
  EXPECT_TRUE(DialogItem(horz).ScrollLine(false));
  EXPECT_EQ(g_barHeard, (std::vector<BarHeard>{HorzHeard(SB_LINERIGHT, horz), HorzHeard(SB_ENDSCROLL, horz)}));
  EXPECT_TRUE(EnableScrollBar(horz, SB_CTL, ESB_DISABLE_BOTH));
  EXPECT_FALSE(DialogItem(horz).ScrollLine(false));
  // EnableScrollBar returns FALSE when the arrows already are in the state asked for.
  EXPECT_FALSE(EnableScrollBar(horz, SB_CTL, ESB_DISABLE_BOTH));  // nothing changed
  EXPECT_TRUE(EnableScrollBar(horz, SB_CTL, ESB_ENABLE_BOTH));
  // A page that holds the whole range: disabled with SIF_DISABLENOSCROLL, enabled by a range
  // that scrolls again.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 10, 0, 0};
  // The range 0 to 9 has ten positions and the page is 10, so nothing is left to scroll.
  // SIF_DISABLENOSCROLL makes the bar disabled where it would otherwise be hidden.
  SetScrollInfo(horz, SB_CTL, &info, TRUE);
  EXPECT_FALSE(DialogItem(horz).ScrollLine(false));
  // The same structure goes in again with only the maximum changed: a page of 10 in 0 to 99 leaves
  // room to scroll, which enables the arrows.
  info.nMax = 99;
  SetScrollInfo(horz, SB_CTL, &info, TRUE);
  EXPECT_TRUE(DialogItem(horz).ScrollLine(false));
  // Hidden, it takes no clicks.
  ShowScrollBar(horz, SB_CTL, FALSE);
  EXPECT_FALSE(IsWindowVisible(horz));
  EXPECT_FALSE(DialogItem(horz).ScrollLine(false));
}

TEST_F(ScrollBars, SizeGripSitsInItsCornerAndIsDrawn) {
  HWND grip = Item(IDC_SB_GRIP);
  // Holds x, y, width and height in dialog units, not four edges. MapDialogRect scales left and
  // right horizontally and top and bottom vertically, so a width in right and a height in bottom
  // convert correctly.
  RECT area{150, 70, 40, 30};
  MapDialogRect(dialog, &area);
  RECT r{};
  GetWindowRect(grip, &r);
  POINT origin{r.left, r.top};
  ScreenToClient(dialog, &origin);
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  EXPECT_EQ(r.right - r.left, cx);
  EXPECT_EQ(r.bottom - r.top, cy);
  // The grip takes the size of a scroll bar's corner, not of its template area, and is pushed to
  // that area's bottom right: left edge plus width, less the grip's own width.
  EXPECT_EQ(origin.x, area.left + area.right - cx);
  EXPECT_EQ(origin.y, area.top + area.bottom - cy);
  int marks = 0;
  // The top left pixel stands for the background; every pixel that differs from it counts as part
  // of the drawn grip.
  const COLORREF face = WindowPixel(grip, {0, 0});
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) marks += WindowPixel(grip, {x, y}) != face;
  EXPECT_GT(marks, 4);
  platform::ui::ShotWindow(dialog, "scroll_bars");
}

TEST_F(ScrollBars, HeaderKeepsItemsAndItsDividerDragNotifiesItsParent) {
  HWND header = Item(IDC_SB_HEADER);
  const char* titles[] = {"Name", "Size", "Kind"};
  for (int i = 0; i < 3; ++i) {
    HDITEM item{};
    item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    item.cxy = 100;
    item.pszText = const_cast<char*>(titles[i]);
    item.fmt = HDF_CENTER | HDF_STRING;
    // HDM_INSERTITEM returns the index of the new item, or -1 on failure.
    EXPECT_EQ(SendMessage(header, HDM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)), i);
  }
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
  char text[16] = {};
  HDITEM read{};
  read.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
  read.pszText = text;
  read.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessage(header, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&read)));
  EXPECT_STREQ(text, "Size");
  EXPECT_EQ(read.cxy, 100);
  EXPECT_EQ(read.fmt, HDF_CENTER | HDF_STRING);
  EXPECT_TRUE(SendMessage(header, HDM_DELETEITEM, 2, 0));
  // After the first delete only items 0 and 1 remain, so index 2 no longer exists.
  EXPECT_FALSE(SendMessage(header, HDM_DELETEITEM, 2, 0));
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_TRUE(g_barHeard.empty());  // the program's changes are not notified

  // The user drags divider 1: begin (the old width), track and end with the new one.
  g_headerSetsTracked = true;
  ASSERT_TRUE(DialogItem(header).DragColumn(1, 150));
  EXPECT_EQ(g_barHeard, (std::vector<BarHeard>{{WM_NOTIFY, static_cast<int>(HDN_BEGINTRACK), 100, 1},
                                         {WM_NOTIFY, static_cast<int>(HDN_TRACK), 150, 1},
                                         {WM_NOTIFY, static_cast<int>(HDN_ENDTRACK), 150, 1}}));
  // Only the width is asked for from here on, so the text buffer is no longer written.
  read.mask = HDI_WIDTH;
  SendMessage(header, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&read));
  EXPECT_EQ(read.cxy, 150);

  // A parent that refuses the drag: nothing follows, the width stays.
  g_barHeard.clear();
  g_headerRefuses = 1;
  // The drag counts as made even though the parent refuses it; the call fails only for column 5
  // below, which does not exist.
  ASSERT_TRUE(DialogItem(header).DragColumn(0, 40));
  EXPECT_EQ(g_barHeard, (std::vector<BarHeard>{{WM_NOTIFY, static_cast<int>(HDN_BEGINTRACK), 100, 0}}));
  SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
  EXPECT_EQ(read.cxy, 100);
  EXPECT_FALSE(DialogItem(header).DragColumn(5, 40));
}

namespace {

// A dialog object whose WM_VSCROLL handler gets the bar's object.
class StepDialog : public CDialog {
 public:
  StepDialog() : CDialog(IDD_SCROLL_BARS) {}
  std::vector<std::pair<UINT, HWND>> steps;
  void OnVScroll(UINT code, UINT, CScrollBar* bar) {
    // The handle is stored rather than the object, so the steps can still be compared after the
    // dialog has closed. A null bar, as MFC passes for a window's own scroll bar, is recorded as a
    // null handle.
    steps.emplace_back(code, bar != nullptr ? reinterpret_cast<CWnd*>(bar)->GetSafeHwnd() : nullptr);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepDialog, CDialog)
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

}  // namespace

TEST(ScrollBarObjects, TheHandlerGetsTheBarThatSentIt) {
  StepDialog dialog;
  HWND bar = nullptr;
  ScopedResponder responder([&](platform::ui::Responder& r) {
    // The handle is copied out because the comparison runs after DoModal returns, when the window
    // is gone; it is then only compared as a value.
    bar = r.Item(IDC_SB_VERT).Hwnd();
    EXPECT_TRUE(r.Item(IDC_SB_VERT).ScrollLine(false));
    // Ends the modal loop; without it DoModal would not return to the test.
    EndDialog(r.Dialog(), IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.steps, (std::vector<std::pair<UINT, HWND>>{{SB_LINEDOWN, bar}, {SB_ENDSCROLL, bar}}));
}

// ---- Faces the program draws ----

namespace {

// The five colours differ, so a single pixel tells which state a face was drawn in, or that
// FacePaintingProc drew it.
constexpr COLORREF kFacePressed = RGB(200, 0, 0);
constexpr COLORREF kFaceFocused = RGB(0, 0, 200);
constexpr COLORREF kFacePlain = RGB(0, 160, 0);
constexpr COLORREF kFaceDisabled = RGB(90, 90, 90);
constexpr COLORREF kFacePainted = RGB(250, 200, 0);

struct FaceDrawn {
  UINT id;
  UINT type;
  UINT state;
};
std::vector<FaceDrawn> g_facesDrawn;
std::vector<int> g_facesClicked;

void FillFace(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

INT_PTR FacesProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM) {
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    g_facesDrawn.push_back({dis->CtlID, dis->CtlType, dis->itemState});
    // States can be combined, so the order decides: pressed wins over disabled, and disabled over
    // focused. A button both focused and pressed is therefore filled with kFacePressed.
    const COLORREF face = (dis->itemState & ODS_SELECTED) ? kFacePressed
                          : (dis->itemState & ODS_DISABLED) ? kFaceDisabled
                          : (dis->itemState & ODS_FOCUS)    ? kFaceFocused
                                                            : kFacePlain;
    FillFace(dis->hDC, dis->rcItem, face);
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    g_facesClicked.push_back(LOWORD(static_cast<DWORD>(wParam)));
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A static's procedure before the control's: it draws the face itself.
WNDPROC g_facesStaticProc = nullptr;
LRESULT FacePaintingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Claims the background is erased, so that the whole face comes from WM_PAINT.
  if (message == WM_ERASEBKGND) return TRUE;
  if (message == WM_PAINT) {
    PAINTSTRUCT ps{};
    // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    FillFace(dc, r, kFacePainted);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return CallWindowProc(g_facesStaticProc, hwnd, message, wParam, lParam);
}
// One that leaves the drawing to the control.
LRESULT FacePassingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(g_facesStaticProc, hwnd, message, wParam, lParam);
}

// The sizer-like static: takes the capture on a press, asks for a cursor, ends on cancel mode.
std::vector<UINT> g_sizerHeard;
// Presses, releases and moves stop here and do not reach the static's own procedure, while
// WM_CANCELMODE is recorded and then passed on, so that default handling can release the capture.
LRESULT SizerLikeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: g_sizerHeard.push_back(message); SetCapture(hwnd); return 0;
    case WM_LBUTTONUP: g_sizerHeard.push_back(message); ReleaseCapture(); return 0;
    case WM_MOUSEMOVE:
      // Moves count only while the left button is down, so a pointer merely passing over adds
      // nothing.
      if (wParam & MK_LBUTTON) g_sizerHeard.push_back(message);
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursor(nullptr, IDC_SIZENS));
      // TRUE stops further processing, which could otherwise put another cursor in place.
      return TRUE;
    case WM_CANCELMODE: g_sizerHeard.push_back(message); break;
    default: break;
  }
  return CallWindowProc(g_facesStaticProc, hwnd, message, wParam, lParam);
}

class Faces : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_DRAWN_FACES), nullptr, &FacesProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    g_facesDrawn.clear();
    g_facesClicked.clear();
    g_sizerHeard.clear();
  }
  void TearDown() override { DestroyWindow(dialog); }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  HWND dialog = nullptr;
};

// Asks whether some recorded drawing of the button had at least the given state bits; further bits
// do not matter. A state of 0 would match any drawing of it.
bool FaceDrawnWith(UINT id, UINT state) {
  for (const FaceDrawn& d : g_facesDrawn)
    if (d.id == id && d.type == ODT_BUTTON && (d.state & state) == state) return true;
  return false;
}

}  // namespace

TEST_F(Faces, OwnerDrawnButtonsAreDrawnByTheirParentInEachState) {
  HWND face = Item(IDC_DF_FACE);
  // The dialog's first tab stop has the focus.
  EXPECT_EQ(WindowPixel(face, {5, 5}), kFaceFocused);
  // SetUp emptied the list after showing the dialog, so this match comes from a drawing made since
  // then.
  EXPECT_TRUE(FaceDrawnWith(IDC_DF_FACE, ODS_FOCUS));
  SetFocus(Item(IDOK));
  EXPECT_EQ(WindowPixel(face, {5, 5}), kFacePlain);
  EXPECT_EQ(WindowPixel(Item(IDC_DF_FACE_OFF), {5, 5}), kFaceDisabled);
  EXPECT_TRUE(FaceDrawnWith(IDC_DF_FACE_OFF, ODS_DISABLED));
  // BM_SETSTATE changes only the pressed look and sends no click, which is why exactly one click
  // is expected after the real one below.
  SendMessage(face, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(WindowPixel(face, {5, 5}), kFacePressed);
  EXPECT_TRUE(FaceDrawnWith(IDC_DF_FACE, ODS_SELECTED));
  SendMessage(face, BM_SETSTATE, FALSE, 0);
  // Without this the focused drawing from the start of the test would satisfy the ODS_FOCUS check
  // after the click.
  g_facesDrawn.clear();
  DialogItem(face).Click();  // focuses it and clicks
  EXPECT_EQ(g_facesClicked, std::vector<int>{IDC_DF_FACE});
  EXPECT_EQ(WindowPixel(face, {5, 5}), kFaceFocused);
  EXPECT_TRUE(FaceDrawnWith(IDC_DF_FACE, ODS_FOCUS));
  EXPECT_FALSE(FaceDrawnWith(IDC_DF_FACE, ODS_DISABLED));
  DialogItem(Item(IDC_DF_FACE_OFF)).Click();
  EXPECT_EQ(g_facesClicked, std::vector<int>{IDC_DF_FACE});  // not when disabled
  platform::ui::ShotWindow(dialog, "drawn_faces");
}

TEST_F(Faces, ASubclassedControlThatAnswersPaintDrawsItsOwnFace) {
  HWND painted = Item(IDC_DF_PAINTED), plain = Item(IDC_DF_PLAIN);
  const COLORREF before = WindowPixel(plain, {2, 2});
  // SetWindowLongPtr returns the procedure it replaces, which the new one needs for the messages
  // it passes on. The global holds just one, so the second static forwards to the procedure taken
  // from the first.
  g_facesStaticProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(painted, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FacePaintingProc)));
  SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FacePassingProc));
  EXPECT_EQ(WindowPixel(painted, {2, 2}), kFacePainted);
  EXPECT_EQ(WindowPixel(plain, {2, 2}), before);  // the static's own drawing
  SetWindowLongPtr(painted, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_facesStaticProc));
  EXPECT_NE(WindowPixel(painted, {2, 2}), kFacePainted);
}

TEST_F(Faces, ANotifyingStaticTakesTheMouseAndLosesTheCaptureToABox) {
  HWND sizer = Item(IDC_DF_SIZER);
  // The procedure is not put back at the end: the global stays set, so messages sent while
  // TearDown destroys the dialog can still be forwarded.
  g_facesStaticProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(sizer, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SizerLikeProc)));
  ASSERT_TRUE(platform::ui::MouseDrag(sizer, {20, 2}, {20, 30}));
  EXPECT_EQ(g_sizerHeard, (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENS));

  // A box opening while the static holds the capture ends its drag.
  g_sizerHeard.clear();
  // Sent without a matching button-up, so the static still holds the capture when the box opens.
  SendMessage(sizer, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 2));
  ASSERT_EQ(GetCapture(), sizer);
  {
    // Answers the box in advance so the test does not wait for a user; it lasts until the closing
    // brace.
    platform::ScopedMessageBoxAnswer answer(IDOK);
    MessageBox(dialog, "Stop?", "Sizer", MB_OKCANCEL);
  }
  EXPECT_EQ(g_sizerHeard, (std::vector<UINT>{WM_LBUTTONDOWN, WM_CANCELMODE}));
  EXPECT_EQ(GetCapture(), nullptr);
  // So does a modal dialog.
  SendMessage(sizer, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 2));
  // Has to be in place before DialogBoxParam, which does not return until the dialog is ended.
  ScopedResponder responder([](platform::ui::Responder& r) { EndDialog(r.Dialog(), IDOK); });
  DialogBoxParam(nullptr, MAKEINTRESOURCE(IDD_SCROLL_BARS), dialog, &ScrollBarsProc, 0);
  // The list was not cleared for this second press, so it already holds a WM_CANCELMODE from the
  // box. The press put WM_LBUTTONDOWN last, so finding WM_CANCELMODE there proves a new one came.
  EXPECT_EQ(g_sizerHeard.back(), WM_CANCELMODE);
  EXPECT_EQ(GetCapture(), nullptr);
}

namespace {

class CancelWatcher : public CWnd {
 public:
  int cancelled = 0;
  int ncDestroyed = 0;
  int postNcDestroyed = 0;
  void OnCancelMode() {
    ++cancelled;
    // The base handler passes the message on to default processing, which releases the capture;
    // counting alone would leave it held.
    CWnd::OnCancelMode();
  }
  void OnNcDestroy() {
    // The base goes first because it detaches the object from the window and then calls
    // PostNcDestroy. Using members afterwards is fine only because the override below does not
    // delete the object.
    CWnd::OnNcDestroy();
    ++ncDestroyed;
    EXPECT_EQ(m_hWnd, nullptr);  // the object let go of the window
  }
  // Only counts: the watcher is a local variable of the test, so it must not delete itself here as
  // heap-allocated windows often do.
  void PostNcDestroy() override { ++postNcDestroyed; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CancelWatcher, CWnd)
  ON_WM_CANCELMODE()
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

}  // namespace

TEST_F(Faces, CancelModeAndNcDestroyReachTheirHandlers) {
  CancelWatcher watcher;
  ASSERT_TRUE(watcher.SubclassDlgItem(IDC_DF_SIZER, CWnd::FromHandle(dialog)));
  HWND sizer = watcher.GetSafeHwnd();
  // Takes the capture directly, with no mouse press, since only its loss is of interest here.
  SetCapture(sizer);
  {
    platform::ScopedMessageBoxAnswer answer(IDOK);
    AfxMessageBox("Stop?");
  }
  EXPECT_EQ(watcher.cancelled, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // Destroyed here, while watcher is still in scope, and not left to TearDown, which runs after
  // the object is gone.
  DestroyWindow(sizer);
  EXPECT_EQ(watcher.ncDestroyed, 1);
  EXPECT_EQ(watcher.postNcDestroyed, 1);
}
