// The control wrappers over a dialog's controls and made with Create, an editable combo box's
// edit window, the edits' clipboard and undo messages, fonts given with WM_SETFONT, and a list
// view in a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/ControlWrappers.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"
#include "platform/win/TestAnswers.h"

namespace {

using platform::ui::DialogItem;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// A pixel that text draws (dark on a light ground).
bool IsDark(COLORREF c) { return c != CLR_INVALID && (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 100; }

// A dialog with a wrapper member for each of its control kinds. The members have no window until
// DoDataExchange binds them while the dialog is being created, so they are usable only while
// DoModal runs. The refusing dialog further down derives from it to add a message map.
class CcDialog : public CDialog {
 public:
  CcDialog() : CDialog(IDD_CONTROL_CLASSES) {}
  CStatic m_static;
  CButton m_button;
  CEdit m_edit;
  CComboBox m_combo;
  CListBox m_list;
  CScrollBar m_scroll;
  CSpinButtonCtrl m_spin;
  CProgressCtrl m_progress;
  CHeaderCtrl m_header;
  // Binds by subclassing: after this pass each member is the permanent object of its control's
  // window, which the first test checks through FromHandlePermanent. A control added to the
  // resource needs both a member and a line here.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_CC_STATIC, m_static);
    DDX_Control(dx, IDC_CC_BUTTON, m_button);
    DDX_Control(dx, IDC_CC_EDIT, m_edit);
    DDX_Control(dx, IDC_CC_COMBO, m_combo);
    DDX_Control(dx, IDC_CC_LIST, m_list);
    DDX_Control(dx, IDC_CC_SCROLL, m_scroll);
    DDX_Control(dx, IDC_CC_SPIN, m_spin);
    DDX_Control(dx, IDC_CC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_CC_HEADER, m_header);
  }
};

// A named check. The function answers false at the first step that goes wrong, so a failure
// reports the case by its name and not the step.
struct CcCase {
  const char* what;
  std::function<bool()> check;
};

// The lambda runs while DoModal keeps the dialog open, since the wrappers have windows only then.
// It never closes the dialog itself, and DoModal is then expected to answer IDCANCEL.
TEST(ControlClasses, WrappersWorkTheirDialogsControls) {
  CcDialog d;
  ScopedResponder responder([&](Responder& r) {
    const std::pair<int, CWnd*> bound[] = {
        {IDC_CC_STATIC, &d.m_static}, {IDC_CC_BUTTON, &d.m_button},     {IDC_CC_EDIT, &d.m_edit},
        {IDC_CC_COMBO, &d.m_combo},   {IDC_CC_LIST, &d.m_list},         {IDC_CC_SCROLL, &d.m_scroll},
        {IDC_CC_SPIN, &d.m_spin},     {IDC_CC_PROGRESS, &d.m_progress}, {IDC_CC_HEADER, &d.m_header}};
    for (const auto& [id, object] : bound) {
      // An ASSERT inside the lambda returns from the lambda only; DoModal and the checks after it
      // still run.
      ASSERT_NE(object->GetSafeHwnd(), nullptr) << id;
      EXPECT_EQ(object->GetSafeHwnd(), r.Item(id).Hwnd()) << id;
      // The permanent map holds attached objects only, so an equal pointer proves that the member
      // itself is bound and not some temporary wrapper for the same handle.
      EXPECT_EQ(CWnd::FromHandlePermanent(object->GetSafeHwnd()), object) << id;
    }
    const CcCase cases[] = {
        {"static text",
         [&] {
           d.m_static.SetWindowText("Changed");
           return DialogItem(d.m_static).Text() == "Changed";
         }},
        {"button shown pushed and released",
         [&] {
           d.m_button.SetState(TRUE);
           // GetState packs the check state and the focus together with the pushed bit, so the
           // other bits have to be masked out.
           const bool down = (d.m_button.GetState() & BST_PUSHED) != 0;
           d.m_button.SetState(FALSE);
           return down && (d.m_button.GetState() & BST_PUSHED) == 0;
         }},
        {"edit selection, replacement and undo",
         [&] {
           d.m_edit.SetWindowText("abcdef");
           // The end is exclusive: 1 to 3 covers "bc" of "abcdef", so putting "X" in its place
           // gives "aXdef".
           d.m_edit.SetSel(1, 3);
           int start = 0, end = 0;
           d.m_edit.GetSel(start, end);
           if (start != 1 || end != 3 || d.m_edit.CanUndo()) return false;  // a set text cannot be undone
           // TRUE makes the replacement undoable; without it the CanUndo and Undo checks on the
           // next line would fail.
           d.m_edit.ReplaceSel("X", TRUE);
           if (DialogItem(d.m_edit).Text() != "aXdef" || !d.m_edit.CanUndo() || !d.m_edit.Undo()) return false;
           if (DialogItem(d.m_edit).Text() != "abcdef") return false;
           d.m_edit.EmptyUndoBuffer();
           // With nothing left to undo, Undo has to answer false and also leave the text alone.
           return !d.m_edit.CanUndo() && !d.m_edit.Undo() && DialogItem(d.m_edit).Text() == "abcdef";
         }},
        {"combo box entries, data and edit selection",
         [&] {
           for (const char* s : {"one", "two", "three"}) d.m_combo.AddString(s);
           std::string text;
           // Entries are expected in the order they were added: sorted, index 1 would hold "three"
           // instead of "two".
           d.m_combo.GetLBText(1, text);
           d.m_combo.SetItemData(2, 77);
           d.m_combo.SetCurSel(2);
           if (text != "two" || d.m_combo.GetCount() != 3 || d.m_combo.GetItemData(2) != 77) return false;
           // A start of -1 searches from the first entry, and "TWO" finds "two" at index 1 because
           // the match ignores case. The box shows "three" because entry 2 was selected above.
           if (d.m_combo.FindStringExact(-1, "TWO") != 1 || DialogItem(d.m_combo).Text() != "three") return false;
           d.m_combo.SetEditSel(1, 3);
           // The selection comes back packed, start in the low word and end in the high word: 1
           // and 3 give 0x00030001.
           return d.m_combo.GetEditSel() == MAKELONG(1, 3);
         }},
        {"list box entries and selection",
         [&] {
           // Added out of alphabetical order on purpose: index 1 is "a" only while the list does
           // not sort.
           for (const char* s : {"b", "a"}) d.m_list.AddString(s);
           d.m_list.SetCurSel(1);
           std::string text;
           d.m_list.GetText(d.m_list.GetCurSel(), text);
           return d.m_list.GetCount() == 2 && text == "a" && d.m_list.GetTextLen(0) == 1;
         }},
        {"scroll bar range and position",
         [&] {
           d.m_scroll.SetScrollRange(0, 50);
           d.m_scroll.SetScrollPos(20);
           // With SIF_PAGE alone in the mask the zeros for range and position are ignored, so the
           // range 0 to 50 and position 20 set above must survive this call.
           SCROLLINFO page{sizeof page, SIF_PAGE, 0, 0, 11, 0, 0};
           d.m_scroll.SetScrollInfo(&page);
           int low = -1, high = -1;
           d.m_scroll.GetScrollRange(&low, &high);
           // The limit is the furthest position that still shows a full page: 50 - 11 + 1 = 40.
           return d.m_scroll.GetScrollPos() == 20 && low == 0 && high == 50 && d.m_scroll.GetScrollLimit() == 40;
         }},
        {"up-down range and position",
         [&] {
           d.m_spin.SetRange32(-5, 10);
           d.m_spin.SetPos32(4);
           int low = 0, high = 0;
           d.m_spin.GetRange32(low, high);
           // The operands run from left to right, so position 4 is read before SetPos32(50)
           // changes it. That call answers the old position, 4, and the new one is held to the
           // upper end of the range, 10.
           return d.m_spin.GetPos32() == 4 && low == -5 && high == 10 && d.m_spin.SetPos32(50) == 4 &&
                  d.m_spin.GetPos32() == 10;
         }},
        {"progress range, position and offset",
         [&] {
           d.m_progress.SetRange32(0, 200);
           // SetPos answers the position it replaces, 0 for a fresh bar; the offset of 10 then
           // moves 50 to 60.
           const int previous = d.m_progress.SetPos(50);
           d.m_progress.OffsetPos(10);
           int low = -1, high = -1;
           d.m_progress.GetRange(low, high);
           return previous == 0 && d.m_progress.GetPos() == 60 && low == 0 && high == 200;
         }},
        {"header items",
         [&] {
           HDITEM item{};
           item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
           // The cast is needed because the same structure also serves for reading, where the text
           // pointer is an output buffer. Inserting only reads the string.
           item.pszText = const_cast<LPSTR>("Name");
           item.cxy = 80;
           item.fmt = HDF_CENTER | HDF_STRING;
           if (d.m_header.InsertItem(0, &item) != 0 || d.m_header.GetItemCount() != 1) return false;
           // For reading, the caller supplies the buffer and its size, and the mask names the
           // fields to be filled in.
           HDITEM back{};
           char text[32] = {};
           back.mask = HDI_TEXT | HDI_WIDTH;
           back.pszText = text;
           back.cchTextMax = sizeof text;
           // The text and width are compared before DeleteItem runs, as && stops at the first
           // false operand; the count is back to 0 only after the deletion.
           return d.m_header.GetItem(0, &back) && back.cxy == 80 && std::string(text) == "Name" &&
                  d.m_header.DeleteItem(0) && d.m_header.GetItemCount() == 0;
         }},
    };
    // EXPECT lets the remaining cases run after a failure. They don't disturb each other, since
    // each case works on a control of its own.
    for (const CcCase& c : cases) EXPECT_TRUE(c.check()) << c.what;
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  // Without this count the test could pass with the lambda never run and none of its checks made.
  EXPECT_EQ(responder.Calls(), 1);
}

// Builds the same nine wrappers without a dialog resource, then hands one of the windows from one
// wrapper to another.
TEST(ControlClasses, CreateMakesEachClassAsAChild) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Parent", WS_POPUP | WS_CAPTION, 0, 0, 300, 200, nullptr, 0));
  CStatic label;
  CButton button;
  CEdit edit;
  CComboBox combo;
  CListBox list;
  CScrollBar bar;
  CSpinButtonCtrl spin;
  CProgressCtrl progress;
  CHeaderCtrl header;
  const RECT rect{5, 5, 105, 25};
  const DWORD child = WS_CHILD | WS_VISIBLE;
  struct Made {
    CWnd* object;
    BOOL made;
    const char* className;
  };
  // The initialisers of a braced list are evaluated in order, so every control has been created,
  // with ids rising from 4120, before the loop below looks at the first one.
  const Made made[] = {
      {&label, label.Create("Label", child | SS_LEFT, rect, &parent, 4120), "Static"},
      {&button, button.Create("Push", child | BS_PUSHBUTTON, rect, &parent, 4121), "Button"},
      {&edit, edit.Create(child | ES_AUTOHSCROLL, rect, &parent, 4122), "Edit"},
      {&combo, combo.Create(child | CBS_DROPDOWNLIST, rect, &parent, 4123), "ComboBox"},
      {&list, list.Create(child | LBS_NOTIFY, rect, &parent, 4124), "ListBox"},
      {&bar, bar.Create(child, rect, &parent, 4125), "ScrollBar"},
      {&spin, spin.Create(child, rect, &parent, 4126), "msctls_updown32"},
      {&progress, progress.Create(child, rect, &parent, 4127), "msctls_progress32"},
      {&header, header.Create(child, rect, &parent, 4128), "SysHeader32"},
  };
  // Counts along with the array, so the entries must stay in the order of their ids.
  int id = 4120;
  for (const Made& m : made) {
    EXPECT_TRUE(m.made) << m.className;
    char name[64] = {};
    GetClassName(m.object->GetSafeHwnd(), name, sizeof name);
    EXPECT_STREQ(name, m.className);
    EXPECT_EQ(::GetParent(m.object->GetSafeHwnd()), parent.GetSafeHwnd()) << m.className;
    EXPECT_EQ(m.object->GetDlgCtrlID(), id++) << m.className;
    EXPECT_EQ(CWnd::FromHandlePermanent(m.object->GetSafeHwnd()), m.object) << m.className;
  }
  EXPECT_EQ(label.GetSafeHwnd(), ::GetDlgItem(parent.GetSafeHwnd(), 4120));
  // A dialog item taken by id works the same way.
  const HWND labelWindow = label.GetSafeHwnd();
  // A window has one permanent object at a time, so the first wrapper has to let go before the
  // second can take the window. Unsubclassing leaves the window itself alive.
  label.UnsubclassWindow();
  CStatic again;
  EXPECT_TRUE(again.SubclassDlgItem(4120, &parent));
  EXPECT_EQ(again.GetSafeHwnd(), labelWindow);
  again.SetWindowText("Again");
  EXPECT_EQ(DialogItem(labelWindow).Text(), "Again");
  // Detached before the parent goes, because destroying the parent destroys its children too.
  again.UnsubclassWindow();
  parent.DestroyWindow();
}

// A subclass of an edit that records the keys it is given and refuses the letter q with a beep.
class CcGuardEdit : public CWnd {
 public:
  // Keys in the order they arrived, with the message. A refused character is recorded as well,
  // because recording comes before the refusal.
  std::vector<std::pair<UINT, WPARAM>> seen;
  // While set, the edit claims Return and the other keys that a dialog would otherwise handle
  // itself.
  bool wantsAllKeys = false;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // This is the question the dialog keyboard asks the focused control before it treats a key as
    // its own.
    if (message == WM_GETDLGCODE && wantsAllKeys) return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    if (message == WM_KEYDOWN || message == WM_CHAR) seen.emplace_back(message, wParam);
    // Returning here without the base call is what keeps the letter out of the text. The character
    // is lower case, while the key that makes it is the virtual key 'Q'.
    if (message == WM_CHAR && wParam == 'q') {
      MessageBeep(MB_ICONERROR);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Puts a guard over the edit inside an editable combo box and follows keys, selection, clipboard
// and undo through both windows. The text steps build on each other, so a step cannot be moved or
// dropped without changing the strings after it.
TEST(ControlClasses, AComboBoxsEditSeesKeysFirstAndEditsWithTheClipboard) {
  CcDialog d;
  ScopedResponder responder([&](Responder& r) {
    const HWND combo = r.Item(IDC_CC_COMBO).Hwnd();
    // The edit is the combo box's child window; the drop-down list at the end of this test has
    // none.
    const HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    char name[16] = {};
    GetClassName(edit, name, sizeof name);
    EXPECT_STREQ(name, "Edit");
    // Lives only as long as the lambda, so it has to release the edit before the lambda ends.
    CcGuardEdit guard;
    ASSERT_TRUE(guard.SubclassWindow(edit));
    platform::ScopedBeepCounter beeps;
    platform::ui::KeyStroke(edit, 'A');
    platform::ui::KeyStroke(edit, 'Q');
    platform::ui::KeyStroke(combo, 'B');  // typed in the box: through its edit, once
    EXPECT_EQ(DialogItem(combo).Text(), "ab");
    // Each stroke gives a key-down with the virtual key and then the character. 'B' was sent to
    // the box, yet it shows up here as one pair only, so it was neither lost nor handled twice.
    const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'},    {WM_KEYDOWN, 'Q'},
                                                           {WM_CHAR, 'q'},    {WM_KEYDOWN, 'B'}, {WM_CHAR, 'b'}};
    EXPECT_EQ(guard.seen, expected);
    EXPECT_EQ(beeps.Types(), std::vector<UINT>{MB_ICONERROR});
    // Return typed in the box goes to an edit that asks for every key, not to the dialog.
    guard.wantsAllKeys = true;
    platform::ui::KeyStroke(combo, VK_RETURN);
    // Waits for a seventh entry beyond the six expected above.
    EXPECT_TRUE(r.WaitUntil([&] { return guard.seen.size() > expected.size(); }, 2000));
    EXPECT_EQ(guard.seen.back(), (std::pair<UINT, WPARAM>{WM_KEYDOWN, VK_RETURN}));
    // Had the dialog taken Return, its default button could have closed it.
    EXPECT_TRUE(r.IsOpen());

    // The field's selection, and the clipboard's messages sent to the box.
    EXPECT_TRUE(d.m_combo.SetEditSel(0, 1));
    // Starting at 9 makes a call that writes nothing fail the two checks below.
    DWORD start = 9, end = 9;
    EXPECT_EQ(SendMessage(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)),
              MAKELONG(0, 1));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u);
    // Takes the selected "a" out of "ab" and leaves it on the clipboard. The undo below restores
    // the text but not the earlier clipboard, so the later Paste still inserts "a".
    d.m_combo.Cut();
    EXPECT_EQ(DialogItem(combo).Text(), "b");
    EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessage(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(DialogItem(combo).Text(), "ab");
    d.m_combo.SetEditSel(2, -1);  // the caret at the end
    d.m_combo.Paste();
    EXPECT_EQ(DialogItem(combo).Text(), "aba");
    // Selects the "b" of "aba". Copy puts it on the clipboard, and Clear deletes the selection
    // without touching the clipboard, so the next Paste inserts "b".
    d.m_combo.SetEditSel(1, 2);
    d.m_combo.Copy();
    d.m_combo.Clear();
    EXPECT_EQ(DialogItem(combo).Text(), "aa");
    d.m_combo.SetEditSel(0, 0);
    d.m_combo.Paste();
    EXPECT_EQ(DialogItem(combo).Text(), "baa");
    guard.UnsubclassWindow();
    // The paste left the caret after the "b", so the letter lands at index 1. It gets through only
    // because the guard no longer sees it.
    platform::ui::KeyStroke(edit, 'Q');  // no longer refused
    EXPECT_EQ(DialogItem(combo).Text(), "bqaa");
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
  // A drop-down list has no edit.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Parent", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, nullptr, 0));
  CComboBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{5, 5, 105, 80}, &parent, 1));
  EXPECT_EQ(GetWindow(list.GetSafeHwnd(), GW_CHILD), nullptr);
  // GetEditSel returns an unsigned DWORD, so the error value has to be cast before it can be
  // compared.
  EXPECT_EQ(list.GetEditSel(), static_cast<DWORD>(CB_ERR));
  parent.DestroyWindow();
}

// The parent takes back a change it refuses from its EN_UPDATE notification (undo, then forget
// what could be undone), as number fields do.
class CcRefusingDialog : public CcDialog {
 public:
  // Set around Undo, because undoing changes the text and so can raise EN_UPDATE again. A nested
  // call returns at once instead of emptying the undo buffer in the middle of the undo.
  bool undoing = false;
  int refused = 0;
  void OnEditUpdate() {
    if (undoing) return;
    const HWND edit = m_edit.GetSafeHwnd();
    // CanUndo keeps the handler from counting a refusal when there is no change to take back, as
    // after a text set by the program.
    if (DialogItem(edit).Text().find('x') != std::string::npos && m_edit.CanUndo()) {
      ++refused;
      undoing = true;
      m_edit.Undo();
      undoing = false;
    }
    // Forgetting each accepted change limits Undo to the latest one: after 1, 2 and x it goes back
    // to "12" and not further.
    m_edit.EmptyUndoBuffer();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CcRefusingDialog, CcDialog)
ON_EN_UPDATE(IDC_CC_EDIT, &CcRefusingDialog::OnEditUpdate)
END_MESSAGE_MAP()

TEST(ControlClasses, AChangeRefusedInItsNotificationIsUndone) {
  CcRefusingDialog d;
  ScopedResponder responder([&](Responder& r) {
    const HWND edit = r.Item(IDC_CC_EDIT).Hwnd();
    // The key 'X' types a small x, which is refused; typing goes on with '3' at the restored
    // caret.
    for (WPARAM key : {'1', '2', 'X', '3'}) platform::ui::KeyStroke(edit, key);
    EXPECT_EQ(DialogItem(edit).Text(), "123");
    EXPECT_EQ(d.refused, 1);
    int start = -1, end = -1;
    d.m_edit.GetSel(start, end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
    EXPECT_FALSE(d.m_edit.CanUndo());  // each accepted change was forgotten
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

// Dark pixels on a few rows through the middle of a window: more for bold text.
int DarkPixels(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  int dark = 0;
  // Samples two rows and skips the one between them: a client height of 20 gives rows 9 and 11.
  for (int y = r.bottom / 2 - 1; y <= r.bottom / 2 + 1; y += 2) {
    for (int x = 0; x < r.right; ++x) {
      if (IsDark(platform::ui::WindowPixel(hwnd, POINT{x, y}))) ++dark;
    }
  }
  return dark;
}

// Selects no font of its own, so the extent is that of the font the window's device context
// already carries. The font test depends on this to see WM_SETFONT take effect.
SIZE ExtentIn(HWND hwnd, const char* text) {
  SIZE size{};
  HDC dc = GetDC(hwnd);
  GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
  ReleaseDC(hwnd, dc);
  return size;
}

// Swaps fonts on a static, an edit and a plain window, then takes them away again in two ways: by
// setting none and by deleting the font.
TEST(ControlClasses, SetFontMakesControlsAndSurfacesBoldUntilTakenBack) {
  CcDialog d;
  ScopedResponder responder([&](Responder& r) {
    const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessage(r.Dialog(), WM_GETFONT, 0, 0));
    ASSERT_NE(dialogFont, nullptr);
    LOGFONT description{};
    ASSERT_TRUE(GetFontDescription(dialogFont, &description));
    // Only the weight differs from the dialog's font, so wider and darker text can come from
    // nothing else.
    description.lfWeight = FW_BOLD;
    CFont bold;
    ASSERT_TRUE(bold.CreateFontIndirect(&description));
    CWnd surface;
    // A window without a control class, to show that WM_SETFONT and WM_GETFONT work there too. It
    // draws no text, so only its text extent is compared.
    ASSERT_TRUE(surface.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 150, 100, 20, r.Dialog(), 4130));
    const HWND edit = r.Item(IDC_CC_EDIT).Hwnd();
    SetWindowText(edit, "WWW mmm WWW");
    const char* const sample = "WWW mmm WWW";
    struct Shown {
      HWND hwnd;
      bool pixels;  // a control that shows the text
    };
    for (const Shown& w :
         {Shown{r.Item(IDC_CC_STATIC).Hwnd(), true}, Shown{edit, true}, Shown{surface.GetSafeHwnd(), false}}) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(w.hwnd, WM_GETFONT, 0, 0)), dialogFont);
      const SIZE before = ExtentIn(w.hwnd, sample);
      const int darkBefore = w.pixels ? DarkPixels(w.hwnd) : 0;
      // The window only refers to the font; the CFont goes on owning it and must outlive its use.
      SendMessage(w.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(bold.GetSafeHandle()), MAKELPARAM(TRUE, 0));
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(w.hwnd, WM_GETFONT, 0, 0)), bold.GetSafeHandle());
      EXPECT_GT(ExtentIn(w.hwnd, sample).cx, before.cx);
      if (w.pixels) {
        EXPECT_GT(DarkPixels(w.hwnd), darkBefore);
      }
    }
    // The dialog and the other controls keep the dialog's font.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(r.Item(IDC_CC_BUTTON).Hwnd(), WM_GETFONT, 0, 0)), dialogFont);
    r.Shot("control_fonts_bold");
    // No font: the dialog's again; a font deleted while in use is not handed out.
    SendMessage(edit, WM_SETFONT, 0, TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(edit, WM_GETFONT, 0, 0)), dialogFont);
    surface.SetFont(&bold, FALSE);
    EXPECT_EQ(surface.GetFont()->GetSafeHandle(), bold.GetSafeHandle());
    // The static still has this font from the loop and the surface from SetFont; both must now
    // answer the dialog's font instead of a dead handle.
    bold.DeleteObject();
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(r.Item(IDC_CC_STATIC).Hwnd(), WM_GETFONT, 0, 0)), dialogFont);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(surface.GetSafeHwnd(), WM_GETFONT, 0, 0)), dialogFont);
    surface.DestroyWindow();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

// ---- A list view in a frame ----

class CcRowsDoc : public CDocument {
 public:
  std::vector<std::string> rows{"alpha", "beta", "gamma"};
  DECLARE_DYNCREATE(CcRowsDoc)
};
IMPLEMENT_DYNCREATE(CcRowsDoc, CDocument)

class CcRowsView : public CListView {
 public:
  // Rows that gained the selection, in the order the notifications came.
  std::vector<int> selected;
  void OnInitialUpdate() override {
    CListCtrl& list = GetListCtrl();
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    const auto* doc = static_cast<CcRowsDoc*>(GetDocument());
    // The document is already attached at this point, so the rows can be copied from it, each
    // under its own index.
    for (size_t i = 0; i < doc->rows.size(); ++i) list.InsertItem(static_cast<int>(i), doc->rows[i].c_str());
    CListView::OnInitialUpdate();
  }
  void OnItemChanged(NMHDR* header, LRESULT*) {
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // The notification also comes for other state changes, such as a row losing its selection; the
    // new state has this bit only when the row is selected.
    if (change->uNewState & LVIS_SELECTED) selected.push_back(change->iItem);
  }
  DECLARE_DYNCREATE(CcRowsView)
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CcRowsView, CListView)
BEGIN_MESSAGE_MAP(CcRowsView, CListView)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CcRowsView::OnItemChanged)
END_MESSAGE_MAP()

class CcRowsFrame : public CFrameWnd {
 public:
  DECLARE_DYNCREATE(CcRowsFrame)
};
IMPLEMENT_DYNCREATE(CcRowsFrame, CFrameWnd)

TEST(ControlClasses, AListViewFrameShowsItsDocumentsRows) {
  CWinApp app;
  CSingleDocTemplate tmpl{IDR_MAIN, RUNTIME_CLASS(CcRowsDoc), RUNTIME_CLASS(CcRowsFrame), RUNTIME_CLASS(CcRowsView)};
  // With no path the template makes a new document together with its frame and view, creating each
  // class through its runtime class.
  auto* doc = dynamic_cast<CcRowsDoc*>(tmpl.OpenDocumentFile(nullptr));
  ASSERT_NE(doc, nullptr);
  auto* frame = dynamic_cast<CcRowsFrame*>(tmpl.GetFrame());
  ASSERT_NE(frame, nullptr);
  auto* view = dynamic_cast<CcRowsView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  CListCtrl& list = view->GetListCtrl();
  // The list control is the view's own window, not a child inside it.
  EXPECT_EQ(list.GetSafeHwnd(), view->GetSafeHwnd());
  EXPECT_TRUE(view->GetStyle() & LVS_REPORT);
  ASSERT_EQ(list.GetItemCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetItemText(i, 0), doc->rows[static_cast<size_t>(i)]);
  // The rows show: the first row's text has dark pixels, the space past the rows none.
  RECT row{};
  ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_LABEL));
  const auto darkOnRow = [&](int y) {
    int dark = 0;
    // Looks at 40 pixels at most from the label's left edge, enough to meet the first letters.
    for (int x = row.left; x < std::min(static_cast<int>(row.right), row.left + 40); ++x)  // the first letters
      if (IsDark(platform::ui::WindowPixel(view->GetSafeHwnd(), POINT{x, y}))) ++dark;
    return dark;
  };
  const int height = row.bottom - row.top;
  EXPECT_GT(darkOnRow(row.top + height / 2), 0);
  // Four row heights below the middle of row 0 is where row 4 would be; the list ends at row 2.
  EXPECT_EQ(darkOnRow(row.top + 4 * height + height / 2), 0);
  platform::ui::ShotWindow(frame->GetSafeHwnd(), "list_view_frame");
  // The list's notifications come back to the view.
  EXPECT_TRUE(DialogItem(view->GetSafeHwnd()).ClickItem(1));
  // One entry proves that the click was reported once and that filling the list selected nothing.
  EXPECT_EQ(view->selected, std::vector<int>{1});
}

}  // namespace
