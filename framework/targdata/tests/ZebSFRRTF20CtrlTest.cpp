// The register field edit and the register tool tip on a test register view (offscreen).
#include "framework/targdata/ZebSFRRTF20Ctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ui::KeyStroke;
using platform::ui::Responder;

namespace {

constexpr int kSfrFieldId = 6001;
constexpr int kSfrStaticId = 6002;

// A register view: one field, one label ("ATL:Static") and the register's tool tip; it keeps
// what the field posts.
class TestRegisterView : public CWindowImpl<TestRegisterView> {
 public:
  CZebSFRRTF20Ctrl m_field{this, 1};
  CZebSFRTooltipCtrl m_tip{this, 2};
  CContainedWindow m_label{"Static", this, 3};
  // Each entry is the mask of the field's bits and the whole new register word.
  std::vector<std::pair<WPARAM, LPARAM>> stored;
  std::vector<RECT> resized;

  // The window has to go while m_field, m_tip and m_label still exist; members are destroyed only
  // after this body, and closing the children still sends messages that reach them.
  ~TestRegisterView() {
    if (m_hWnd != nullptr) DestroyWindow();
  }

  // The two register messages are recorded here; what is left is offered to the field and then to
  // the tip, which so see the notifications sent to their parent. Maps 1 and 3 are the ids given
  // to the field and the label above, and handle nothing themselves.
  BEGIN_MSG_MAP(TestRegisterView)
  MESSAGE_HANDLER(WM_ZEBSFR_STOREVALUE, OnStored)
  MESSAGE_HANDLER(WM_ZEBSFR_RESIZED, OnResized)
  CHAIN_MSG_MAP_MEMBER(m_field)
  CHAIN_MSG_MAP_MEMBER(m_tip)
  ALT_MSG_MAP(1)
  ALT_MSG_MAP(3)
  END_MSG_MAP()

  LRESULT OnStored(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    stored.emplace_back(wParam, lParam);
    return 0;
  }
  LRESULT OnResized(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The message carries a pointer to a RECT, so the value is copied rather than the pointer
    // kept.
    resized.push_back(*reinterpret_cast<RECT*>(lParam));
    return 0;
  }

  // Opens the view with the field (first bit, bit count, radix) showing word.
  HWND Open(int first, int count, int radix, ULONG word) {
    RECT frame{20, 20, 320, 140};
    if (Create(nullptr, frame, "Register view", WS_POPUP | WS_CAPTION | WS_VISIBLE) == nullptr) return nullptr;
    // Radix, bits and value are set before the control has a window, so it comes up with the right
    // text; the tests read it straight after Open.
    m_field.SetRadix(radix);
    m_field.SetSFRMask(first, count);
    m_field.SetNewValue(word);
    RECT place{10, 10, 90, 34};
    m_field.InitControl(m_hWnd, place, kSfrFieldId);
    return m_field.m_hWnd;
  }
  void Pump() {
    // The condition never holds, so this just runs the message loop until the timeout, which
    // delivers what the field has posted.
    Responder(m_hWnd).WaitUntil([] { return false; }, 50);
  }
};

std::string TextOf(HWND hwnd) {
  char text[64] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

void SelectAll(HWND field) {
  // From 0 to -1 is the whole text for a rich edit; the next key then replaces it.
  CHARRANGE all{0, -1};
  SendMessage(field, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
}

// The (text, background) colours of one character.
std::pair<COLORREF, COLORREF> ColoursAt(HWND field, LONG at) {
  // This moves the selection, so a test must select again before it types. One character at a time
  // also avoids a selection with mixed colours.
  CHARRANGE one{at, at + 1};
  SendMessage(field, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof cf;
  SendMessage(field, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return {cf.crTextColor, cf.crBackColor};
}

// COLORREF keeps red in its low byte: black on light grey is unchanged, red on white is changed.
const std::pair<COLORREF, COLORREF> kUnchanged{0x000000, 0xC0C0C0};
const std::pair<COLORREF, COLORREF> kChanged{0x0000FF, 0xFFFFFF};

}  // namespace

TEST(ZebSFRRTF20Ctrl, FormatFollowsBitCountAndRadix) {
  struct Case {
    int first, count, radix;
    const char* format;
    int digits;
  };
  // The digits are those of the largest value the bits can hold: 12 bits in octal need 12 / 3 = 4,
  // and 32 bits in decimal reach 4294967295, which has 10. The first bit plays no part.
  const Case cases[] = {{0, 4, 16, "%1.1X", 1}, {0, 8, 16, "%2.2X", 2},  {0, 12, 8, "%4.4o", 4},
                        {0, 3, 10, "%1.1u", 1}, {4, 28, 16, "%7.7X", 7}, {0, 32, 10, "%10.10u", 10}};
  for (const Case& c : cases) {
    CZebSFRRTF20Ctrl field(nullptr, 0);
    field.SetRadix(c.radix);
    field.SetSFRMask(c.first, c.count);
    EXPECT_EQ(field.GetFormatString(), c.format) << c.count << " bits radix " << c.radix;
    EXPECT_EQ(field.GetDigits(), c.digits);
  }
}

TEST(ZebSFRRTF20Ctrl, TypedDigitsAreCheckedAgainstTheField) {
  {
    TestRegisterView view;
    HWND field = view.Open(0, 4, 16, 0);
    ASSERT_NE(field, nullptr);
    char name[32] = {};
    GetClassName(field, name, sizeof name);
    EXPECT_STREQ(name, "ATL:RichEdit20A");
    EXPECT_EQ(TextOf(field), "0");
    SetFocus(field);
    platform::ScopedBeepCounter beeps;
    SelectAll(field);
    KeyStroke(field, 'F');
    EXPECT_EQ(TextOf(field), "F");
    SelectAll(field);
    KeyStroke(field, '1');
    KeyStroke(field, '0');
    EXPECT_EQ(TextOf(field), "1");  // cut to the field's one digit
    SelectAll(field);
    KeyStroke(field, 'A');  // "a" as typed
    EXPECT_EQ(TextOf(field), "A");
    KeyStroke(field, 'G');
    EXPECT_EQ(TextOf(field), "A");
    // The count runs from the start of this block, so it also shows that cutting 10 to one digit
    // made no beep.
    EXPECT_EQ(beeps.Count(), 1u);  // G, once on its key-down
    SelectAll(field);
    KeyStroke(field, 'D');  // a digit of the radix, not a radix suffix
    EXPECT_EQ(TextOf(field), "D");
    EXPECT_EQ(beeps.Count(), 1u);
  }
  {
    TestRegisterView view;
    HWND field = view.Open(0, 3, 10, 5);
    ASSERT_NE(field, nullptr);
    SetFocus(field);
    platform::ScopedBeepCounter beeps;
    SelectAll(field);
    // 8 is a good decimal digit, so it is the value that is refused: 3 bits hold at most 7.
    KeyStroke(field, '8');
    EXPECT_EQ(TextOf(field), "5");  // 8 does not fit in 3 bits: the last accepted text is back
    EXPECT_EQ(beeps.Count(), 1u);
    SelectAll(field);
    KeyStroke(field, '7');
    EXPECT_EQ(TextOf(field), "7");
  }
}

TEST(ZebSFRRTF20Ctrl, DigitsThatDifferFromTheTargetShowInTheChangedColours) {
  TestRegisterView view;
  HWND field = view.Open(0, 8, 16, 0x3C);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TextOf(field), "3C");
  EXPECT_EQ(ColoursAt(field, 0), kUnchanged);
  EXPECT_EQ(ColoursAt(field, 1), kUnchanged);
  SetFocus(field);
  // Only the first digit is replaced. The comparison with the target goes digit by digit: 5
  // against 3 differs, C against C does not.
  CHARRANGE first{0, 1};
  SendMessage(field, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&first));
  KeyStroke(field, '5');
  EXPECT_EQ(TextOf(field), "5C");
  EXPECT_EQ(ColoursAt(field, 0), kChanged);
  EXPECT_EQ(ColoursAt(field, 1), kUnchanged);

  // A new target value shows unchanged again.
  view.m_field.SetNewValue(0x5C);
  EXPECT_EQ(ColoursAt(field, 0), kUnchanged);
  EXPECT_EQ(ColoursAt(field, 1), kUnchanged);
  // Changed colours of the caller's.
  view.m_field.SetForeGndColor(0x00FF00, 0);
  // The colour checks above moved the selection, so the second digit is selected anew. Typing 0
  // over C makes it differ from the target's 5C.
  CHARRANGE second{1, 2};
  SendMessage(field, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&second));
  KeyStroke(field, '0');
  EXPECT_EQ(TextOf(field), "50");
  EXPECT_EQ(ColoursAt(field, 1), std::make_pair(COLORREF{0x00FF00}, COLORREF{0xFFFFFF}));
  platform::ui::ShotWindow(view.m_hWnd, "register_field_changed");
}

TEST(ZebSFRRTF20Ctrl, SizesItselfOnceAndStoresTheFieldOnEnter) {
  TestRegisterView view;
  // Bits 4 to 7 of 0x1234 hold 3, the digit shown.
  HWND field = view.Open(4, 4, 16, 0x00001234);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TextOf(field), "3");
  view.Pump();
  ASSERT_EQ(view.resized.size(), 1u);
  RECT r{};
  GetWindowRect(field, &r);
  // GetWindowRect answers in screen coordinates, so only the widths can be compared; the left edge
  // of 10 below is the view's own coordinate from Open.
  EXPECT_EQ(view.resized[0].right - view.resized[0].left, r.right - r.left);
  EXPECT_EQ(view.resized[0].left, 10);
  EXPECT_GT(view.resized[0].bottom - view.resized[0].top, 8);
  // Makes the rich edit ask for its size again; the field must not pass this on a second time.
  SendMessage(field, EM_REQUESTRESIZE, 0, 0);
  view.m_field.SetNewValue(0x00001234);

  SetFocus(field);
  SelectAll(field);
  KeyStroke(field, 'A');
  KeyStroke(field, VK_RETURN);
  view.Pump();
  EXPECT_EQ(view.resized.size(), 1u);  // no size request after the first
  ASSERT_EQ(view.stored.size(), 1u);
  // The mask 0xF0 covers the field's four bits. The word keeps the other bits of 0x1234 and takes
  // A in their place: 0x12A4.
  EXPECT_EQ(view.stored[0].first, WPARAM{0xF0});
  EXPECT_EQ(static_cast<ULONG>(view.stored[0].second), 0x000012A4u);
  EXPECT_EQ(view.m_field.GetRegWord(), 0x000012A4u);
  EXPECT_EQ(TextOf(field), "A");
  EXPECT_EQ(ColoursAt(field, 0), kUnchanged);  // the stored value is the target's now
}

TEST(ZebSFRTooltipCtrl, TellsTheRegistersDescriptionOverTheViewsChildren) {
  platform::ComPtr<fakes::CFakeControllerInfo> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  info->registers.push_back({"PCON", 8, 0x87, {}, {}});

  TestRegisterView view;
  HWND field = view.Open(0, 8, 16, 0x12);
  ASSERT_NE(field, nullptr);
  RECT place{100, 10, 180, 34};
  ASSERT_NE(view.m_label.Create(view.m_hWnd, place, "PCON", WS_CHILD | WS_VISIBLE, 0,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(kSfrStaticId))),
            nullptr);

  // InitSfrInfo returns 0 and makes no tip unless it has a parent window, a controller info and a
  // register name known there; each is left out in turn.
  EXPECT_EQ(view.m_tip.InitSfrInfo("PCON", info->GetUnknown()), 0);  // no view yet
  EXPECT_EQ(view.m_tip.GetSfrInfo(), nullptr);
  view.m_tip.SetParentWnd(view.m_hWnd);
  EXPECT_EQ(view.m_tip.InitSfrInfo("NONE", info->GetUnknown()), 0);
  EXPECT_EQ(view.m_tip.InitSfrInfo("PCON", nullptr), 0);
  ASSERT_NE(view.m_tip.InitSfrInfo("PCON", info->GetUnknown()), 0);
  HWND tip = view.m_tip.m_hWnd;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);  // the label has none
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = view.m_hWnd;
  // A tool is looked up by its parent window together with uId, here the child's window handle.
  tool.uId = reinterpret_cast<UINT_PTR>(view.m_label.m_hWnd);
  EXPECT_FALSE(SendMessage(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)));
  tool.uId = reinterpret_cast<UINT_PTR>(field);
  EXPECT_TRUE(SendMessage(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)));

  // The field relays its mouse to the tip, which asks the view for the text.
  view.m_field.SetTooltipWindow(tip);
  // The automatic setting derives all the tip's delays from 10 ms, so the test need not sit out
  // the usual wait.
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 10);
  ASSERT_TRUE(platform::ui::MouseHover(field, POINT{5, 5}));
  ASSERT_TRUE(Responder(view.m_hWnd).WaitUntil([] { return platform::ui::ShownToolTip() != nullptr; }, 3000));
  EXPECT_EQ(TextOf(platform::ui::ShownToolTip()), "PCON register");
  platform::ui::ShotWindow(view.m_hWnd, "register_tooltip");

  view.m_tip.Cleanup();
  EXPECT_EQ(view.m_tip.m_hWnd, nullptr);
  // The handle was saved before Cleanup cleared m_hWnd, so this shows that the window itself is
  // gone.
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(view.m_tip.GetSfrInfo(), nullptr);
}
