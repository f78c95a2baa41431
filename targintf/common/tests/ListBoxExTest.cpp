// The editable list box and its buddy in a dialog, offscreen: in-place editing ended by the keys,
// the moves by keys and by dragging, the buddy's buttons, each checked against the list's rows
// and the hooks it called.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "targintf/common/ListBoxEx.h"

using platform::ui::MouseClick;
using platform::ui::MouseDrag;
using platform::ui::MouseHover;
using platform::ui::PressKey;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

class RecordingListBoxEx : public MfcExt::CListBoxEx {
 public:
  std::vector<std::string> calls;
  BOOL acceptEnd = TRUE;
  void OnSelChanged(int i) override { calls.push_back("sel " + std::to_string(i)); }
  void OnDblClickItem(int i) override { calls.push_back("dblclick " + std::to_string(i)); }
  BOOL OnEndEdit(int i, BOOL cancelled) override {
    calls.push_back("end " + std::to_string(i) + (cancelled ? " cancelled" : ""));
    return acceptEnd;
  }
  void OnBrowse(int i) override { calls.push_back("browse " + std::to_string(i)); }
  void OnDeleteItem(int i) override { calls.push_back("delete " + std::to_string(i)); }
  void OnItemAdded(int i) override { calls.push_back("added " + std::to_string(i)); }
  void OnItemMoved(int from, int to) override {
    calls.push_back("moved " + std::to_string(from) + " " + std::to_string(to));
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows(static_cast<size_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i) GetText(i, rows[static_cast<size_t>(i)]);
    return rows;
  }
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
};

class ListBoxExDialog : public CDialog {
 public:
  ListBoxExDialog() : CDialog(7100) {}
  RecordingListBoxEx m_list;
  MfcExt::CListBoxExBuddy m_buddy;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_buddy.Create("Commands", WS_VISIBLE, RECT{10, 10, 310, 34}, this, 7102);
    m_buddy.SetListBox(&m_list);
    m_list.Create(0, RECT{10, 36, 310, 180}, this, 7101);
    for (const char* row : {"alpha", "beta", "gamma"}) m_list.AddString(row);
    return TRUE;
  }
};

using Rows = std::vector<std::string>;

POINT RowCentre(const CListBox& list, int row) {
  CRect rect;
  list.GetItemRect(row, &rect);
  return POINT{rect.left + 20, rect.CenterPoint().y};
}

TEST(ListBoxEx, EditingEndsByKeysAndFocus) {
  ListBoxExDialog d;
  ScopedResponder responder([&](Responder& r) {
    RecordingListBoxEx& list = d.m_list;
    const DWORD styles = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT;
    EXPECT_EQ(list.GetStyle() & styles, styles);
    EXPECT_TRUE(list.GetExStyle() & WS_EX_CLIENTEDGE);
    ASSERT_NE(list.GetInPlaceEdit(), nullptr);
    ASSERT_NE(list.GetInPlaceButton(), nullptr);
    EXPECT_EQ(list.GetInPlaceEdit()->GetDlgCtrlID(), 1);
    EXPECT_EQ(list.GetInPlaceButton()->GetDlgCtrlID(), 2);

    // The same style keeps the controls; another makes them again.
    const HWND edit = list.GetInPlaceEdit()->m_hWnd;
    list.SetEditStyle(MfcExt::CListBoxEx::kBrowseButton);
    EXPECT_EQ(list.GetInPlaceEdit()->m_hWnd, edit);
    list.SetEditStyle(MfcExt::CListBoxEx::kBrowseButton | ES_UPPERCASE);
    ASSERT_NE(list.GetInPlaceEdit(), nullptr);
    EXPECT_TRUE(::IsWindow(list.GetInPlaceEdit()->m_hWnd));
    EXPECT_TRUE(list.GetInPlaceEdit()->GetStyle() & ES_UPPERCASE);
    EXPECT_TRUE(::IsWindow(list.GetInPlaceButton()->m_hWnd));
    list.SetEditStyle(MfcExt::CListBoxEx::kBrowseButton);

    // An edit over row 1 with its browse button; a second StartEdit changes nothing.
    list.StartEdit(1);
    MfcExt::CInPlaceEdit* e = list.GetInPlaceEdit();
    ASSERT_TRUE(e->IsWindowVisible());
    EXPECT_TRUE(list.GetInPlaceButton()->IsWindowVisible());
    std::string text;
    e->GetWindowText(text);
    EXPECT_EQ(text, "beta");
    CRect row, placed, button;
    list.GetItemRect(1, &row);
    e->GetWindowRect(&placed);
    list.GetInPlaceButton()->GetWindowRect(&button);
    EXPECT_EQ(placed.Width(), row.Width() - 35);
    EXPECT_EQ(placed.Height(), row.Height() + 4);
    EXPECT_EQ(button.left, placed.right);
    list.StartEdit(0);
    EXPECT_EQ(list.GetEditIndex(), 1);
    r.Shot("listboxex-edit");

    // Escape keeps the row's text; Return takes the edit's.
    list.SetEditText("changed");
    PressKey(e->m_hWnd, VK_ESCAPE);
    EXPECT_FALSE(e->IsWindowVisible());
    EXPECT_EQ(list.Last(), "end 1 cancelled");
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta", "gamma"}));
    EXPECT_EQ(list.GetEditIndex(), -1);
    list.StartEdit(1);
    list.SetEditText("BETA");
    PressKey(e->m_hWnd, VK_RETURN);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "BETA", "gamma"}));
    EXPECT_EQ(list.GetSel(1), 1);
    // OnEndEdit answering FALSE cancels a Return.
    list.acceptEnd = FALSE;
    list.StartEdit(1);
    list.SetEditText("refused");
    PressKey(e->m_hWnd, VK_RETURN);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "BETA", "gamma"}));
    list.acceptEnd = TRUE;

    // The browse button reports to the list, the edit stays; the focus moving to OK ends the edit.
    list.StartEdit(1);
    list.calls.clear();
    platform::ui::DialogItem(list.GetInPlaceButton()->m_hWnd).Click();
    EXPECT_EQ(list.calls, (Rows{"browse 1"}));
    list.SetEditText("Beta");
    ::SetFocus(r.Item(IDOK).Hwnd());
    EXPECT_FALSE(e->IsWindowVisible());
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "Beta", "gamma"}));

    // An empty text deletes the row.
    list.StartEdit(1);
    list.SetEditText("");
    PressKey(e->m_hWnd, VK_RETURN);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "gamma"}));

    // A new row: added and selected when given a text, gone when left empty.
    list.calls.clear();
    list.StartEditNew();
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetEditIndex(), 2);
    list.SetEditText("delta");
    PressKey(e->m_hWnd, VK_RETURN);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "gamma", "delta"}));
    EXPECT_EQ(list.calls, (Rows{"end 2", "added 2", "sel 2"}));
    list.StartEditNew();
    PressKey(e->m_hWnd, VK_ESCAPE);
    EXPECT_EQ(list.GetCount(), 3);
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

TEST(ListBoxEx, MovesByKeysMouseAndDrag) {
  ListBoxExDialog d;
  ScopedResponder responder([&](Responder& r) {
    RecordingListBoxEx& list = d.m_list;
    const HWND h = list.m_hWnd;

    // The ends do not move.
    list.MoveUp(0);
    list.MoveDown(2);
    EXPECT_TRUE(list.calls.empty());
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta", "gamma"}));

    // A click makes the row current (OnSelChanged once); Shift+Down and Alt+Down move it down,
    // Alt+Left and Alt+Up up.
    ASSERT_TRUE(MouseClick(h, RowCentre(list, 0)));
    EXPECT_EQ(list.calls, (Rows{"sel 0"}));
    EXPECT_EQ(list.GetSel(0), 1);
    PressKey(h, VK_DOWN, true);
    EXPECT_EQ(list.Rows(), (Rows{"beta", "alpha", "gamma"}));
    EXPECT_EQ(list.Last(), "moved 0 1");
    PressKey(h, VK_DOWN, false, false, true);
    EXPECT_EQ(list.Rows(), (Rows{"beta", "gamma", "alpha"}));
    EXPECT_EQ(list.GetSel(2), 1);
    PressKey(h, VK_LEFT, false, false, true);
    PressKey(h, VK_UP, false, false, true);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta", "gamma"}));
    PressKey(h, VK_RIGHT, false, false, true);
    EXPECT_EQ(list.Rows(), (Rows{"beta", "alpha", "gamma"}));
    // Not while dragging is off.
    list.AllowDragging(FALSE);
    PressKey(h, VK_DOWN, false, false, true);
    EXPECT_EQ(list.Rows(), (Rows{"beta", "alpha", "gamma"}));

    // Dragging off: a drag moves nothing; on: row 0 dropped on row 2 takes its place.
    list.calls.clear();
    ASSERT_TRUE(MouseDrag(h, RowCentre(list, 0), RowCentre(list, 2)));
    EXPECT_EQ(list.Rows(), (Rows{"beta", "alpha", "gamma"}));
    list.AllowDragging(TRUE);
    ASSERT_TRUE(MouseDrag(h, RowCentre(list, 0), RowCentre(list, 2)));
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "gamma", "beta"}));
    EXPECT_EQ(list.Last(), "moved 0 2");
    EXPECT_EQ(list.GetSel(2), 1);
    EXPECT_EQ(list.GetInsertIndex(), -1);
    EXPECT_EQ(::GetCapture(), nullptr);

    // No drag starts while a row is edited.
    list.StartEdit(0);
    DRAGLISTINFO begin{DL_BEGINDRAG, h, {}};
    EXPECT_EQ(::SendMessage(d.m_hWnd, DragListMessage(), 7101, reinterpret_cast<LPARAM>(&begin)), 0);
    PressKey(list.GetInPlaceEdit()->m_hWnd, VK_ESCAPE);
    EXPECT_EQ(::SendMessage(d.m_hWnd, DragListMessage(), 7101, reinterpret_cast<LPARAM>(&begin)), 1);
    DRAGLISTINFO cancel{DL_CANCELDRAG, h, {}};
    ::SendMessage(d.m_hWnd, DragListMessage(), 7101, reinterpret_cast<LPARAM>(&cancel));

    // F2 edits the current row, Delete removes it without OnDeleteItem, Insert starts a new row;
    // a double click edits, or reports it when the row may not be edited.
    ASSERT_TRUE(MouseClick(h, RowCentre(list, 1)));
    PressKey(h, VK_F2);
    EXPECT_EQ(list.GetEditIndex(), 1);
    PressKey(list.GetInPlaceEdit()->m_hWnd, VK_ESCAPE);
    list.calls.clear();
    PressKey(h, VK_DELETE);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta"}));
    EXPECT_TRUE(list.calls.empty());
    PressKey(h, VK_INSERT);
    EXPECT_EQ(list.GetEditIndex(), 2);
    PressKey(list.GetInPlaceEdit()->m_hWnd, VK_ESCAPE);
    EXPECT_EQ(list.GetCount(), 2);
    ASSERT_TRUE(MouseClick(h, RowCentre(list, 0), 0, false, true));
    EXPECT_EQ(list.GetEditIndex(), 0);
    PressKey(list.GetInPlaceEdit()->m_hWnd, VK_ESCAPE);
    list.AllowEditing(FALSE);
    ASSERT_TRUE(MouseClick(h, RowCentre(list, 1), 0, false, true));
    EXPECT_EQ(list.GetEditIndex(), -1);
    EXPECT_EQ(list.Last(), "dblclick 1");
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

TEST(ListBoxExBuddy, ButtonsWorkTheList) {
  ListBoxExDialog d;
  ScopedResponder responder([&](Responder& r) {
    RecordingListBoxEx& list = d.m_list;
    MfcExt::CListBoxExBuddy& buddy = d.m_buddy;
    CRect client;
    buddy.GetClientRect(&client);
    for (int i = 0; i < 4; ++i) {
      const CRect b = buddy.GetButtonRect(i);
      EXPECT_EQ(b.left, client.Width() - 88 + 22 * i);
      EXPECT_EQ(b.Width(), 22);
      EXPECT_EQ(b.Height(), 20);
      EXPECT_EQ(b.top, (client.Height() - 20) / 2);
    }
    EXPECT_EQ(buddy.GetToolTip().GetToolCount(), 4);
    const auto click = [&](int button) { return MouseClick(buddy.m_hWnd, buddy.GetButtonRect(button).CenterPoint()); };

    // The mouse over a button makes it hot and shows its tip.
    ASSERT_TRUE(MouseHover(buddy.m_hWnd, buddy.GetButtonRect(2).CenterPoint()));
    EXPECT_EQ(buddy.GetHotButton(), 2);
    r.WaitUntil([] { return platform::ui::ShownToolTip() != nullptr; }, 3000);
    if (HWND tip = platform::ui::ShownToolTip()) {
      char text[32] = {};
      ::GetWindowText(tip, text, sizeof text);
      EXPECT_STREQ(text, "Move Up");
    }
    r.Shot("listboxex-buddy");

    // Delete without a selection does nothing; with the last row selected it deletes it and
    // selects the new last row.
    ASSERT_TRUE(click(1));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(buddy.IsPressed());
    list.SetSel(2, TRUE);
    list.SetCaretIndex(2);
    ASSERT_TRUE(click(1));
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta"}));
    EXPECT_EQ(list.calls, (Rows{"delete 2"}));
    EXPECT_EQ(list.GetSel(1), 1);

    // Move Up, Move Down and New.
    ASSERT_TRUE(click(2));
    EXPECT_EQ(list.Rows(), (Rows{"beta", "alpha"}));
    ASSERT_TRUE(click(3));
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta"}));
    ASSERT_TRUE(click(0));
    EXPECT_EQ(list.GetEditIndex(), 2);
    list.SetEditText("gamma");
    PressKey(list.GetInPlaceEdit()->m_hWnd, VK_RETURN);
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta", "gamma"}));

    // Pressed on one button and let go over another: nothing runs.
    const CRect up = buddy.GetButtonRect(2), down = buddy.GetButtonRect(3);
    list.SetSel(-1, FALSE);
    list.SetSel(1, TRUE);
    list.SetCaretIndex(1);
    ASSERT_TRUE(MouseDrag(buddy.m_hWnd, up.CenterPoint(), down.CenterPoint()));
    EXPECT_EQ(list.Rows(), (Rows{"alpha", "beta", "gamma"}));
    EXPECT_EQ(::GetCapture(), nullptr);
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

}  // namespace
