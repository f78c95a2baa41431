// Tool tips: a tool's owner asked for the text after a relayed mouse move, the tip shown in the
// tool's window and by its own window, popped by a button; a window's own hit test naming list
// items; the extended tip with a title and a description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"

namespace {

using platform::ui::DialogItem;
using platform::ui::Responder;
using platform::ui::ScopedResponder;
using platform::ui::ShownToolTip;

// A colour is ink when its three channels add up to less than 300, a mean below 100: (99, 100,
// 100) counts, (100, 100, 100) does not.
bool IsInk(COLORREF c) { return c != CLR_INVALID && (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 100; }

// Dark pixels along a row of a window's picture.
int InkAlongRow(HWND hwnd, int y, int width) {
  int ink = 0;
  // Every second pixel is read, so a row 80 wide gives at most 40. The checks for more than 3 need
  // at least four dark samples.
  for (int x = 0; x < width; x += 2) ink += IsInk(platform::ui::WindowPixel(hwnd, POINT{x, y})) ? 1 : 0;
  return ink;
}

RECT WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// The message answers LB_ERR, which is -1, on failure; the floor of 1 keeps the division in
// OnToolHitTest from ever dividing by zero.
int ListItemHeight(HWND list) { return std::max(1, static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0))); }

// Values copied out of a notification, whose own structure is only good while the message is
// handled. The tests read them afterwards.
struct TipNote {
  UINT code;
  HWND from;
  UINT_PTR id;
  UINT flags;
};

class TipDialog : public CDialog {
 public:
  TipDialog() : CDialog(IDD_TOOL_TIPS) {}
  // Read once, in OnInitDialog, so a test must set it before DoModal.
  bool findsTools = false;  // EnableToolTips with the list items as tools
  // Read anew at each request for text, so a change takes effect the next time a tip asks.
  std::string answer = "Starts the job";
  std::vector<TipNote> notes;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The order fixes the indexes 0, 1 and 2 that the hit test and its test count on.
    for (const char* file : {"first.cfg", "second.cfg", "third.cfg"})
      SendDlgItemMessage(m_hWnd, IDC_TT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file));
    if (findsTools) EnableToolTips(TRUE);
    return TRUE;
  }

  // Over the list, the item under the mouse with its text; elsewhere the class library's.
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOA* info) const override {
    HWND list = ::GetDlgItem(m_hWnd, IDC_TT_LIST);
    // The point arrives in the dialog's client coordinates and goes through the screen's to the
    // list's, where rows can be counted.
    POINT p = point;
    ::ClientToScreen(m_hWnd, &p);
    ::ScreenToClient(list, &p);
    RECT client{};
    ::GetClientRect(list, &client);
    // Right and bottom lie outside the rectangle, as usual for a RECT.
    if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom)
      return CDialog::OnToolHitTest(point, info);
    // With rows 16 high, y = 40 gives 40 / 16 = 2, the third item.
    const int item = p.y / ListItemHeight(list);
    // Inside the list but below its last item: -1 means no tool here, and the base class is not
    // asked.
    if (item >= static_cast<int>(::SendMessage(list, LB_GETCOUNT, 0, 0))) return -1;
    char text[64] = {};
    ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    info->hwnd = m_hWnd;
    // Ids count from 1, so the first item does not get 0; the return value is the same number.
    info->uId = static_cast<UINT_PTR>(item + 1);
    // The text has to outlive this call, so it is a heap copy and not the local buffer.
    info->lpszText = strdup(text);
    return item + 1;
  }

  // Hears both the tips a test creates and those of EnableToolTips. The three codes it records
  // stop here; others go on to the base class.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == TTN_NEEDTEXTA || header->code == TTN_SHOW || header->code == TTN_POP) {
      const auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
      // Only a text request carries uFlags; the show and pop notices are not that structure, so
      // their flags are noted as 0 without reading it.
      notes.push_back(
          {header->code, header->hwndFrom, header->idFrom, header->code == TTN_NEEDTEXTA ? info->uFlags : 0});
      if (header->code == TTN_NEEDTEXTA) {
        auto* request = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        // A long answer is cut to fit, with its terminator. The buffer is part of the request
        // itself, so the pointer set next stays good after the return.
        std::snprintf(request->szText, sizeof request->szText, "%s", answer.c_str());
        request->lpszText = request->szText;
      }
      return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
  }

  size_t Count(UINT code) const {
    size_t n = 0;
    for (const TipNote& note : notes) n += note.code == code ? 1 : 0;
    return n;
  }
};

// Hands the tip a made-up mouse message, with x and y in the client coordinates of the window it
// is over. The message goes to the tip alone, so a relayed button press does not press the button.
void Relay(HWND tip, HWND over, UINT message, int x, int y) {
  MSG msg{over, message, 0, MAKELPARAM(x, y), 0, {}};
  SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

TEST(ToolTips, AWindowToolAsksItsOwnerAndShowsItsTextUntilAButtonGoesDown) {
  TipDialog d;
  ScopedResponder responder([&](Responder& r) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    HWND dialog = r.Dialog();
    HWND button = r.Item(IDC_TT_BUTTON).Hwnd();
    HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, dialog, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // With this flag uId is a window handle and the whole window is the tool; no rectangle is
    // needed.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    // No text is stored; the tip sends TTN_NEEDTEXTA to the tool's hwnd, the dialog, which fills
    // in its answer.
    tool.lpszText = LPSTR_TEXTCALLBACK;
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
    // One millisecond keeps the test quick but still leaves the showing to a timer, which the
    // check right after the relay relies on.
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(1, 0));

    Relay(tip, button, WM_MOUSEMOVE, 4, 4);
    EXPECT_EQ(ShownToolTip(), nullptr);  // not before the delay
    ASSERT_TRUE(r.WaitUntil([&] { return ShownToolTip() == tip; }, 3000));
    // Stops here if nothing was noted, since notes[0] is read next.
    ASSERT_EQ(d.Count(TTN_NEEDTEXTA), 1u);
    EXPECT_EQ(d.notes[0].from, tip);
    EXPECT_EQ(d.notes[0].id, reinterpret_cast<UINT_PTR>(button));
    EXPECT_TRUE(d.notes[0].flags & TTF_IDISHWND);
    EXPECT_EQ(d.Count(TTN_SHOW), 1u);
    EXPECT_EQ(DialogItem(tip).Text(), "Starts the job");
    EXPECT_TRUE(IsWindowVisible(tip));

    // The tip's picture: the info colours with the text's ink; the dialog shows it too.
    const RECT shown = WindowRectOf(tip);
    const int width = shown.right - shown.left, height = shown.bottom - shown.top;
    EXPECT_EQ(platform::ui::WindowPixel(tip, POINT{2, 2}), GetSysColor(COLOR_INFOBK));
    EXPECT_GT(InkAlongRow(tip, height / 2, width), 3);
    // The tip's corner is in screen coordinates; mapped to the dialog, the same spot can be looked
    // up in the dialog's picture.
    POINT corner{shown.left, shown.top};
    ScreenToClient(dialog, &corner);
    EXPECT_EQ(platform::ui::WindowPixel(dialog, POINT{corner.x + 2, corner.y + 2}), GetSysColor(COLOR_INFOBK));
    r.Shot("tooltip_button");

    // A longer text makes a wider tip.
    Relay(tip, button, WM_LBUTTONDOWN, 4, 4);
    EXPECT_EQ(ShownToolTip(), nullptr);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(d.Count(TTN_POP), 1u);
    Relay(tip, dialog, WM_MOUSEMOVE, 300, 150);  // off the tool, then back
    d.answer = "Starts the job on the board";
    Relay(tip, button, WM_MOUSEMOVE, 5, 5);
    ASSERT_TRUE(r.WaitUntil([&] { return ShownToolTip() == tip; }, 3000));
    EXPECT_EQ(d.Count(TTN_NEEDTEXTA), 2u);  // asked each time it shows
    EXPECT_GT(WindowRectOf(tip).right - WindowRectOf(tip).left, width);

    // A rectangle of the dialog with a text of its own; its text changed while it shows.
    TOOLINFOA corner_tool{};
    // Without TTF_IDISHWND the id is a plain number and the rectangle, in the dialog's client
    // coordinates, is the tool. The move to (5, 65) below falls inside it.
    corner_tool.cbSize = sizeof corner_tool;
    corner_tool.hwnd = dialog;
    corner_tool.uId = 7;
    corner_tool.rect = RECT{0, 60, 10, 70};
    corner_tool.lpszText = const_cast<LPSTR>("Corner");
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&corner_tool)));
    EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    Relay(tip, dialog, WM_MOUSEMOVE, 5, 65);
    EXPECT_EQ(ShownToolTip(), nullptr);  // left the button's tool
    ASSERT_TRUE(r.WaitUntil([&] { return DialogItem(tip).Text() == "Corner"; }, 3000));
    // Still 2, because this tool brought its own text and the dialog was not asked.
    EXPECT_EQ(d.Count(TTN_NEEDTEXTA), 2u);
    corner_tool.lpszText = const_cast<LPSTR>("Corner two");
    // The tool is found by its hwnd and uId, so the same structure serves to change and then to
    // delete it.
    SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&corner_tool));
    EXPECT_EQ(DialogItem(tip).Text(), "Corner two");
    SendMessage(tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&corner_tool));
    EXPECT_EQ(ShownToolTip(), nullptr);
    EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);

    // Switched off, the tool shows nothing.
    SendMessage(tip, TTM_ACTIVATE, FALSE, 0);
    Relay(tip, button, WM_MOUSEMOVE, 6, 6);
    // The wait is meant to run out: 50 is well past the delay of 1, so a tip that was coming would
    // have shown.
    EXPECT_FALSE(r.WaitUntil([&] { return ShownToolTip() != nullptr; }, 50));
    DestroyWindow(tip);
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

TEST(ToolTips, AWindowsHitTestNamesTheListItemUnderTheMouse) {
  TipDialog d;
  d.findsTools = true;
  d.answer = "Go button";
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_TT_LIST).Hwnd();
    const int h = ListItemHeight(list);
    // Out of order, so the tip has to follow the mouse both down and up the list.
    const struct {
      int item;
      const char* text;
    } cases[] = {{0, "first.cfg"}, {2, "third.cfg"}, {1, "second.cfg"}};
    for (const auto& c : cases) {
      // Aims at the middle of a row: item 2 with rows 16 high gives 2 * 16 + 8 = 40, which the hit
      // test turns back into 2.
      ASSERT_TRUE(platform::ui::MouseHover(list, POINT{20, c.item * h + h / 2}));
      EXPECT_TRUE(r.WaitUntil([&] { return ShownToolTip() != nullptr && DialogItem(ShownToolTip()).Text() == c.text; }, 3000))
          << c.text;
    }
    EXPECT_EQ(d.Count(TTN_NEEDTEXTA), 0u);  // the hit test gave the texts
    r.Shot("tooltip_list_item");

    // Below the items: no tool; over the button, the class library's hit test asks the dialog.
    platform::ui::MouseHover(list, POINT{20, 3 * h + h / 2});
    EXPECT_TRUE(r.WaitUntil([&] { return ShownToolTip() == nullptr; }, 3000));
    platform::ui::MouseHover(r.Item(IDC_TT_BUTTON).Hwnd(), POINT{5, 5});
    EXPECT_TRUE(r.WaitUntil([&] { return ShownToolTip() != nullptr && DialogItem(ShownToolTip()).Text() == "Go button"; }, 3000));
    ASSERT_EQ(d.Count(TTN_NEEDTEXTA), 1u);
    // Show and pop notices are in the list too, so the one request is picked out by its code.
    for (const TipNote& note : d.notes) {
      if (note.code == TTN_NEEDTEXTA) {
        EXPECT_EQ(note.id, reinterpret_cast<UINT_PTR>(r.Item(IDC_TT_BUTTON).Hwnd()));
      }
    }
    EndDialog(r.Dialog(), IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

TEST(ToolTips, TheExtendedTipShowsTitleAndDescription) {
  TipDialog d;
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_TT_LIST).Hwnd();
    CMFCToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&d));
    tip.SetDelayTime(TTDT_INITIAL, 1);
    ASSERT_TRUE(tip.AddTool(CWnd::FromHandle(list), "first.cfg"));
    EXPECT_EQ(tip.GetToolCount(), 1);

    // The tool hears the list's mouse itself (TTF_SUBCLASS).
    platform::ui::MouseHover(list, POINT{20, 4});
    ASSERT_TRUE(r.WaitUntil([&] { return ShownToolTip() == tip.GetSafeHwnd(); }, 3000));
    // Measured before there is a description, as the yardstick for the larger tip.
    const RECT plain = WindowRectOf(tip.GetSafeHwnd());
    EXPECT_EQ(DialogItem(tip.GetSafeHwnd()).Text(), "first.cfg");

    // The mouse must leave the tool so that the tip is shown afresh, with the description.
    platform::ui::MouseHover(r.Item(IDC_TT_BUTTON).Hwnd(), POINT{5, 5});  // off the tool
    EXPECT_TRUE(r.WaitUntil([&] { return ShownToolTip() == nullptr; }, 3000));
    tip.SetDescription("Board: demo board, second generation\nCore: 32-bit");
    platform::ui::MouseHover(list, POINT{20, 4});
    ASSERT_TRUE(r.WaitUntil([&] { return ShownToolTip() == tip.GetSafeHwnd(); }, 3000));
    EXPECT_EQ(DialogItem(tip.GetSafeHwnd()).Text(), "first.cfg");
    const RECT described = WindowRectOf(tip.GetSafeHwnd());
    const int width = described.right - described.left, height = described.bottom - described.top;
    EXPECT_GT(width, plain.right - plain.left);
    // If the plain tip is 20 high, this one must exceed 36; the 4 allows for margins not being
    // repeated per line.
    EXPECT_GT(height, 2 * (plain.bottom - plain.top) - 4);  // the title and two lines below
    // Half a plain tip's height up from the bottom: with heights 60 and 20 that is row 50, in the
    // last line.
    EXPECT_GT(InkAlongRow(tip.GetSafeHwnd(), height - (plain.bottom - plain.top) / 2, width), 3);  // last line
    r.Shot("tooltip_description");
    tip.DestroyWindow();
    EndDialog(r.Dialog(), IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

}  // namespace
