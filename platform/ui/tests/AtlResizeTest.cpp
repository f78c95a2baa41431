// The template library's window shapes (a superclassed edit and a subclassed one routed through
// their owner's alternate maps, a window of a class of its own with chained maps) and resizable
// dialog frames: the user's resizing within the tracking sizes, frames without a sizing border,
// minimising, deferred moves, and a frame's own painting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/AtlWin.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"

namespace {

using platform::ui::DialogItem;
using platform::ui::KeyStroke;
using platform::ui::WindowPixel;

std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassName(hwnd, name, sizeof name);
  return name;
}

// ---- Template library windows ----

constexpr UINT kAtlPing = WM_USER + 71;  // answered by the chained base map
constexpr UINT kAtlPong = WM_USER + 72;  // answered by the derived map
constexpr int kAtlEditId = 31;
constexpr int kAtlButtonId = 32;

// A map another class chains to.
class PingAnswer {
 public:
  BEGIN_MSG_MAP(PingAnswer)
  MESSAGE_HANDLER(kAtlPing, OnPing)
  END_MSG_MAP()
  LRESULT OnPing(UINT, WPARAM wParam, LPARAM, BOOL&) { return static_cast<LRESULT>(wParam) * 2; }
};

// A top-level window of a class of its own holding a superclassed edit ("ATL:Edit") whose
// messages go through this object's map 1: digits typed are swallowed, WM_SETTEXT is seen and
// passed on.
class EditOwner : public CWindowImpl<EditOwner>, public PingAnswer {
 public:
  CContainedWindow m_edit{"Edit", this, 1};
  std::vector<WORD> commands;       // (code) of WM_COMMAND from the edit and the button
  std::vector<UINT> notifications;  // codes taken by the notify entries
  int setTexts = 0;
  int finalMessages = 0;

  BEGIN_MSG_MAP(EditOwner)
  MESSAGE_HANDLER(kAtlPong, OnPong)
  COMMAND_HANDLER(kAtlButtonId, BN_CLICKED, OnButton)
  COMMAND_CODE_HANDLER(EN_CHANGE, OnEditCommand)
  COMMAND_CODE_HANDLER(EN_UPDATE, OnEditCommand)
  NOTIFY_HANDLER(kAtlEditId, NM_CLICK, OnNotify)
  NOTIFY_CODE_HANDLER(NM_DBLCLK, OnNotify)
  CHAIN_MSG_MAP(PingAnswer)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_CHAR, OnEditChar)
  MESSAGE_HANDLER(WM_SETTEXT, OnEditSetText)
  END_MSG_MAP()

  LRESULT OnPong(UINT, WPARAM, LPARAM, BOOL&) { return 77; }
  LRESULT OnButton(WORD code, WORD, HWND, BOOL&) {
    commands.push_back(static_cast<WORD>(0x8000 | code));
    return 0;
  }
  LRESULT OnEditCommand(WORD code, WORD id, HWND, BOOL& handled) {
    if (id != kAtlEditId)
      handled = FALSE;
    else
      commands.push_back(code);
    return 0;
  }
  LRESULT OnNotify(int, NMHDR* header, BOOL&) {
    notifications.push_back(header->code);
    return 5;
  }
  LRESULT OnEditChar(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    handled = wParam >= '0' && wParam <= '9';  // other characters reach the edit
    return 0;
  }
  LRESULT OnEditSetText(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++setTexts;
    handled = FALSE;  // the edit takes the text
    return 0;
  }
  void OnFinalMessage(HWND) override { ++finalMessages; }
};

TEST(AtlWindows, SuperclassedEditKeepsTheEditAndRoutesThroughTheOwnersAlternateMap) {
  EditOwner owner;
  RECT frame{40, 40, 340, 140};
  ASSERT_NE(owner.Create(nullptr, frame, "Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE), nullptr);
  EXPECT_EQ(ClassOf(owner).rfind("ATL:", 0), 0u);
  RECT place{10, 10, 210, 34};
  HWND edit = owner.m_edit.Create(owner, place, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kAtlEditId)));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(owner.m_edit.m_hWnd, edit);
  EXPECT_EQ(ClassOf(edit), "ATL:Edit");

  // The superclass runs its own procedure first and keeps the edit's under it.
  WNDCLASSEXA edits{}, atlEdits{};
  edits.cbSize = atlEdits.cbSize = sizeof(WNDCLASSEXA);
  ASSERT_TRUE(GetClassInfoEx(nullptr, "Edit", &edits));
  ASSERT_TRUE(GetClassInfoEx(nullptr, "ATL:Edit", &atlEdits));
  EXPECT_NE(atlEdits.lpfnWndProc, edits.lpfnWndProc);
  EXPECT_EQ(owner.m_edit.m_pfnSuperWindowProc, edits.lpfnWndProc);
  WNDCLASSEXA wrongSize{};
  EXPECT_FALSE(GetClassInfoEx(nullptr, "Edit", &wrongSize));

  // Typed keys: letters reach the edit, digits are swallowed by map 1; each change tells the
  // owner (map 0).
  for (WPARAM key : {WPARAM('A'), WPARAM('7'), WPARAM('B')}) ASSERT_TRUE(KeyStroke(edit, key));
  EXPECT_EQ(DialogItem(edit).Text(), "ab");
  EXPECT_EQ(owner.commands, (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));

  // What the map leaves is the edit's: its text, selection and limit.
  ASSERT_TRUE(SetWindowText(edit, "12345"));
  EXPECT_EQ(owner.setTexts, 1);
  EXPECT_EQ(DialogItem(edit).Text(), "12345");
  owner.m_edit.SendMessage(EM_SETSEL, 1, 3);
  DWORD start = 0, end = 0;
  owner.m_edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);

  // Map 0 of the owner: its own entries, the chained map, the notify entries; the rest is the
  // window's default handling.
  EXPECT_EQ(owner.SendMessage(kAtlPong), 77);
  EXPECT_EQ(owner.SendMessage(kAtlPing, 21), 42);
  NMHDR click{edit, kAtlEditId, static_cast<UINT>(NM_CLICK)};
  NMHDR clickElsewhere{edit, kAtlEditId + 1, static_cast<UINT>(NM_CLICK)};
  NMHDR doubleClick{edit, kAtlEditId + 1, static_cast<UINT>(NM_DBLCLK)};
  EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kAtlEditId, reinterpret_cast<LPARAM>(&click)), 5);
  EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kAtlEditId + 1, reinterpret_cast<LPARAM>(&clickElsewhere)), 0);
  EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kAtlEditId + 1, reinterpret_cast<LPARAM>(&doubleClick)), 5);
  EXPECT_EQ(owner.notifications, (std::vector<UINT>{static_cast<UINT>(NM_CLICK), static_cast<UINT>(NM_DBLCLK)}));
  CWindow button;
  RECT buttonPlace{220, 10, 290, 34};
  button.Create("Button", owner, buttonPlace, "Go", WS_CHILD | WS_VISIBLE, 0,
                reinterpret_cast<HMENU>(static_cast<intptr_t>(kAtlButtonId)));
  ASSERT_TRUE(button.IsWindow());
  owner.commands.clear();
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(owner.commands, (std::vector<WORD>{static_cast<WORD>(0x8000 | BN_CLICKED)}));
  owner.SetWindowText("Renamed");  // WM_SETTEXT of map 0 is not handled: the default keeps it
  EXPECT_EQ(DialogItem(owner).Text(), "Renamed");

  ASSERT_TRUE(owner.DestroyWindow());
  EXPECT_EQ(owner.finalMessages, 1);
  EXPECT_EQ(owner.m_edit.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(edit));
}

INT_PTR AtlPlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The owner of a dialog's edit taken with SubclassWindow: map 2 answers one message of its own.
class LimitWatcher : public CMessageMap {
 public:
  CContainedWindow m_edit{this, 2};
  int limits = 0;
  BEGIN_MSG_MAP(LimitWatcher)
  ALT_MSG_MAP(2)
  MESSAGE_HANDLER(kAtlPong, OnPong)
  MESSAGE_HANDLER(EM_LIMITTEXT, OnLimit)
  END_MSG_MAP()
  LRESULT OnPong(UINT, WPARAM, LPARAM, BOOL&) { return 9; }
  LRESULT OnLimit(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++limits;
    handled = FALSE;
    return 0;
  }
};

TEST(AtlWindows, ContainedWindowForwardsUnhandledMessagesToTheBaseProcedure) {
  HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_AR_EDIT), nullptr, &AtlPlainDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, IDC_AR_EDIT);
  const LONG_PTR editProc = GetWindowLongPtr(edit, GWLP_WNDPROC);
  LimitWatcher watcher;
  ASSERT_TRUE(watcher.m_edit.SubclassWindow(edit));
  EXPECT_FALSE(watcher.m_edit.SubclassWindow(edit));  // one window per object
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(watcher.m_edit.m_pfnSuperWindowProc), editProc);

  EXPECT_EQ(SendMessage(edit, kAtlPong, 0, 0), 9);
  SendMessage(edit, EM_LIMITTEXT, 4, 0);
  EXPECT_EQ(watcher.limits, 1);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 4);  // the edit took the limit
  DialogItem(edit).SetText("abcdefg");
  EXPECT_EQ(DialogItem(edit).Text(), "abcd");
  EXPECT_EQ(ClassOf(edit), "Edit");

  EXPECT_EQ(watcher.m_edit.UnsubclassWindow(), edit);
  EXPECT_EQ(GetWindowLongPtr(edit, GWLP_WNDPROC), editProc);
  EXPECT_EQ(SendMessage(edit, kAtlPong, 0, 0), 0);
  DestroyWindow(dialog);
}

// A superclass of a name of its own over "Button", made by CWindowImpl.
class CountingButton : public CWindowImpl<CountingButton> {
 public:
  DECLARE_WND_SUPERCLASS("KrvCountingButton", "Button")
  int clicks = 0;
  BEGIN_MSG_MAP(CountingButton)
  MESSAGE_HANDLER(BM_CLICK, OnClick)
  END_MSG_MAP()
  LRESULT OnClick(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++clicks;
    handled = FALSE;
    return 0;
  }
};

TEST(AtlWindows, WindowImplSuperclassRunsTheBaseClassUnderItsMap) {
  HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_AR_EDIT), nullptr, &AtlPlainDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  CountingButton button;
  RECT place{5, 30, 80, 54};
  ASSERT_NE(button.Create(dialog, place, "Count", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(kAtlButtonId))),
            nullptr);
  EXPECT_EQ(ClassOf(button), "KrvCountingButton");
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(button.clicks, 1);
  EXPECT_EQ(button.SendMessage(BM_GETCHECK), BST_CHECKED);  // the check box acted on it
  EXPECT_EQ(DialogItem(button).Text(), "Count");
  DestroyWindow(dialog);
  EXPECT_EQ(button.m_hWnd, nullptr);
}

// ---- Resizable dialog frames ----

struct SizeHeard {
  UINT type;
  int cx;
  int cy;
  bool operator==(const SizeHeard& o) const { return type == o.type && cx == o.cx && cy == o.cy; }
};
void PrintTo(const SizeHeard& h, std::ostream* os) { *os << "{" << h.type << ", " << h.cx << ", " << h.cy << "}"; }

constexpr int kArMinX = 200, kArMinY = 150, kArMaxX = 400, kArMaxY = 300;

// Bounds its size, hears its sizes and paints a size grip in its lower right corner.
class SizeableDialog : public CDialog {
 public:
  explicit SizeableDialog(UINT id) : CDialog(id) {}
  std::vector<SizeHeard> sizes;
  int minMaxAsked = 0;
  int paints = 0;
  int erases = 0;

  void OnSize(UINT type, int cx, int cy) {
    sizes.push_back({type, cx, cy});
    CDialog::OnSize(type, cx, cy);
  }
  void OnGetMinMaxInfo(MINMAXINFO* info) {
    ++minMaxAsked;
    info->ptMinTrackSize = POINT{kArMinX, kArMinY};
    info->ptMaxTrackSize = POINT{kArMaxX, kArMaxY};
  }
  BOOL OnEraseBkgnd(CDC* dc) {
    ++erases;
    return CDialog::OnEraseBkgnd(dc);
  }
  void OnPaint() {
    ++paints;
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CRect grip(client.right - GetSystemMetrics(SM_CXHSCROLL), client.bottom - GetSystemMetrics(SM_CYVSCROLL),
               client.right, client.bottom);
    dc.DrawFrameControl(&grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SizeableDialog, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CSize SizeOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return CSize(r.right - r.left, r.bottom - r.top);
}

class ResizableFrames : public ::testing::Test {
 protected:
  void Open(SizeableDialog& dialog, UINT id) {
    ASSERT_TRUE(dialog.Create(id));
    dialog.ShowWindow(SW_SHOW);
    hwnd = dialog.m_hWnd;
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  HWND hwnd = nullptr;
};

TEST_F(ResizableFrames, ThickFrameStopsAtTheTrackingSizesWithASizeEachTime) {
  SizeableDialog dialog(IDD_AR_SIZEABLE);
  Open(dialog, IDD_AR_SIZEABLE);
  // The template is smaller than the minimum: asked before showing, the frame grows to it.
  EXPECT_GT(dialog.minMaxAsked, 0);
  EXPECT_EQ(SizeOf(hwnd), CSize(kArMinX, kArMinY));

  struct Drag {
    int cx, cy;
    CSize lands;
  };
  const Drag drags[] = {
      {300, 200, CSize(300, 200)},            // inside the range
      {100, 80, CSize(kArMinX, kArMinY)},     // past the minimum
      {900, 250, CSize(kArMaxX, 250)},        // past the maximum in one direction
      {1000, 1000, CSize(kArMaxX, kArMaxY)},  // and in both
  };
  for (const Drag& d : drags) {
    dialog.sizes.clear();
    const int asked = dialog.minMaxAsked;
    ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, d.cx, d.cy));
    EXPECT_EQ(SizeOf(hwnd), d.lands) << d.cx << "x" << d.cy;
    EXPECT_EQ(dialog.sizes, (std::vector<SizeHeard>{{SIZE_RESTORED, d.lands.cx, d.lands.cy}})) << d.cx << "x" << d.cy;
    EXPECT_GT(dialog.minMaxAsked, asked);
  }
  // Dragged further past the maximum: the size stays, so no WM_SIZE.
  dialog.sizes.clear();
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 1200, 1200));
  EXPECT_EQ(SizeOf(hwnd), CSize(kArMaxX, kArMaxY));
  EXPECT_TRUE(dialog.sizes.empty());
  // A child is not sized by the user.
  EXPECT_FALSE(platform::ui::ResizeWindow(GetDlgItem(hwnd, IDC_AR_THREE), 10, 10));
}

TEST_F(ResizableFrames, WithoutThickFrameTheSizeStaysUntilModifyStyleGivesIt) {
  SizeableDialog dialog(IDD_AR_FIXED);
  Open(dialog, IDD_AR_FIXED);
  const CSize opened = SizeOf(hwnd);
  dialog.sizes.clear();
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 350, 250));
  EXPECT_EQ(SizeOf(hwnd), opened);
  EXPECT_TRUE(dialog.sizes.empty());

  ASSERT_TRUE(dialog.ModifyStyle(0, WS_THICKFRAME));
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 350, 250));
  EXPECT_EQ(SizeOf(hwnd), CSize(350, 250));
  EXPECT_EQ(dialog.sizes, (std::vector<SizeHeard>{{SIZE_RESTORED, 350, 250}}));

  // The program sizes any frame as it likes.
  ASSERT_TRUE(dialog.ModifyStyle(WS_THICKFRAME, 0));
  dialog.SetWindowPos(nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(SizeOf(hwnd), CSize(260, 180));
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 500, 500));
  EXPECT_EQ(SizeOf(hwnd), CSize(260, 180));
}

TEST_F(ResizableFrames, MinimiseAndRestoreTellTheFrame) {
  SizeableDialog dialog(IDD_AR_SIZEABLE);
  Open(dialog, IDD_AR_SIZEABLE);
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 320, 220));
  dialog.sizes.clear();
  ASSERT_TRUE(platform::ui::MinimizeWindow(hwnd));
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(dialog.IsIconic());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  ASSERT_TRUE(platform::ui::RestoreWindow(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_EQ(dialog.sizes, (std::vector<SizeHeard>{{SIZE_MINIMIZED, 0, 0}, {SIZE_RESTORED, 320, 220}}));
  EXPECT_EQ(SizeOf(hwnd), CSize(320, 220));

  // The program's ShowWindow does the same; a minimised frame takes no drag.
  dialog.sizes.clear();
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_MINIMIZE);  // already: nothing more
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 250, 250));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_EQ(dialog.sizes, (std::vector<SizeHeard>{{SIZE_MINIMIZED, 0, 0}, {SIZE_RESTORED, 320, 220}}));
  EXPECT_FALSE(platform::ui::MinimizeWindow(GetDlgItem(hwnd, IDC_AR_ONE)));
}

TEST_F(ResizableFrames, DeferredMovesLandTogetherAtTheEnd) {
  SizeableDialog dialog(IDD_AR_SIZEABLE);
  Open(dialog, IDD_AR_SIZEABLE);
  const int ids[] = {IDC_AR_ONE, IDC_AR_TWO, IDC_AR_THREE};
  std::vector<CRect> before;
  for (int id : ids) {
    CRect r;
    ::GetWindowRect(GetDlgItem(hwnd, id), &r);
    before.push_back(r);
  }
  HDWP batch = BeginDeferWindowPos(3);
  ASSERT_NE(batch, nullptr);
  for (int i = 0; i < 3; ++i) {
    batch = DeferWindowPos(batch, GetDlgItem(hwnd, ids[i]), nullptr, 10 + 40 * i, 60, 30 + i, 20, SWP_NOZORDER);
    ASSERT_NE(batch, nullptr);
    for (int k = 0; k < 3; ++k) {
      CRect now;
      ::GetWindowRect(GetDlgItem(hwnd, ids[k]), &now);
      EXPECT_EQ(now, before[k]) << "moved before the end: " << ids[k];
    }
  }
  ASSERT_TRUE(EndDeferWindowPos(batch));
  for (int i = 0; i < 3; ++i) {
    CRect r;
    ::GetWindowRect(GetDlgItem(hwnd, ids[i]), &r);
    POINT origin{r.left, r.top};
    ScreenToClient(hwnd, &origin);
    EXPECT_EQ(CRect(origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()),
              CRect(10 + 40 * i, 60, 40 + 41 * i, 80));
  }
  EXPECT_FALSE(EndDeferWindowPos(batch));  // ended: the handle is stale

  // A bad window fails the batch, which then moves nothing.
  batch = BeginDeferWindowPos(2);
  batch = DeferWindowPos(batch, GetDlgItem(hwnd, IDC_AR_ONE), nullptr, 0, 0, 5, 5, SWP_NOZORDER);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(DeferWindowPos(batch, reinterpret_cast<HWND>(0x1234), nullptr, 0, 0, 5, 5, 0), nullptr);
  EXPECT_FALSE(EndDeferWindowPos(batch));
  CRect one;
  ::GetWindowRect(GetDlgItem(hwnd, IDC_AR_ONE), &one);
  EXPECT_EQ(one.Width(), 30);

  // No non-client parts: the window rectangle is the client rectangle.
  RECT r{10, 20, 110, 220};
  ASSERT_TRUE(AdjustWindowRectEx(&r, WS_POPUP | WS_CAPTION | WS_THICKFRAME, FALSE, WS_EX_DLGMODALFRAME));
  EXPECT_EQ(CRect(r), CRect(10, 20, 110, 220));
}

// The count of pixels on the corner box's diagonal (which crosses every line of a size grip)
// that are not the dialog's face.
int GripMarks(HWND hwnd, CSize size) {
  const COLORREF face = WindowPixel(hwnd, {size.cx - 40, size.cy - 40});  // an empty place
  int marks = 0;
  for (int k = 0; k < GetSystemMetrics(SM_CXHSCROLL); ++k)
    marks += WindowPixel(hwnd, {size.cx - 1 - k, size.cy - 1 - k}) != face;
  return marks;
}

// A dialog procedure that paints a grip too (no object of the class library).
INT_PTR GripDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(dialog, &paint);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT grip{client.right - GetSystemMetrics(SM_CXHSCROLL), client.bottom - GetSystemMetrics(SM_CYVSCROLL),
              client.right, client.bottom};
    DrawFrameControl(dc, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    EndPaint(dialog, &paint);
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(ResizableFrames, FramePaintsItsOwnGripAtTheNewCorner) {
  SizeableDialog dialog(IDD_AR_SIZEABLE);
  Open(dialog, IDD_AR_SIZEABLE);
  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 260, 180));
  EXPECT_GT(GripMarks(hwnd, CSize(260, 180)), 2);
  EXPECT_GT(dialog.paints, 0);
  EXPECT_GT(dialog.erases, 0);

  ASSERT_TRUE(platform::ui::ResizeWindow(hwnd, 360, 280));
  EXPECT_GT(GripMarks(hwnd, CSize(360, 280)), 2);
  EXPECT_EQ(GripMarks(hwnd, CSize(260, 180)), 0);  // the old corner is plain face again
  platform::ui::ShotWindow(hwnd, "atl_resize_grip");

  const int paints = dialog.paints;
  ASSERT_TRUE(dialog.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  EXPECT_GT(dialog.paints, paints);

  HWND plain = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_AR_FIXED), nullptr, &GripDialogProc, 0);
  ASSERT_NE(plain, nullptr);
  ShowWindow(plain, SW_SHOW);
  EXPECT_GT(GripMarks(plain, SizeOf(plain)), 2);
  DestroyWindow(plain);
}

}  // namespace
