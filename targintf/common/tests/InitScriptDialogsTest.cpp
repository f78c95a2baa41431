// The init script's dialog members over a real multi-line edit and list box: the faulty line
// selected and scrolled into view with its message, the list box's refused string selected.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/TestDriver.h"
#include "targintf/common/InitScriptBase.h"
#include "targintf/common/ZEBTargInitCmdList.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// SET, COPY and WAIT.
class DialogsCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD id) const override { return id == 1 || id == 2 || id == 7; }
};

class DialogsScript : public CInitScriptBase {
 public:
  explicit DialogsScript(BOOL cmdListMode) { SetScriptMode("InitScript", cmdListMode, ""); }
  CZEBTargInitCmdList& GetInitCmdList() override { return list; }
  DialogsCmdList list;
};

class ScriptDialog : public CDialog {
 public:
  ScriptDialog() : CDialog(7140) {}
};

struct Selection {
  DWORD start = 0, end = 0;
};
Selection SelectionOf(HWND edit) {
  Selection s;
  ::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s.start), reinterpret_cast<LPARAM>(&s.end));
  return s;
}
int FirstVisible(HWND edit) { return static_cast<int>(::SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); }

TEST(InitScriptDialogs, CheckEditTextSelectsAndScrollsToTheFault) {
  ScriptDialog d;
  ScopedResponder responder([&](Responder& r) {
    const HWND edit = r.Item(7141).Hwnd();
    std::string message;

    // Script mode: a comment, a blank line, a command and a faulty fourth line.
    DialogsScript script(FALSE);
    const std::string head = "; comment\r\n\r\nSET 0x10 0x20\r\n";
    ::SetWindowText(edit, (head + "FOO").c_str());
    EXPECT_FALSE(script.CheckEditText(edit, message));
    std::string reason;
    script.CheckCommand("FOO", &reason);
    EXPECT_EQ(message, "Line 4: " + reason);
    Selection s = SelectionOf(edit);
    EXPECT_EQ(s.start, head.size());
    EXPECT_EQ(s.end, head.size() + 3);

    // A fault far down is scrolled into view; one above the view brings the view back up.
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "WAIT 1\r\n";
    ::SetWindowText(edit, (lines + "BAD 1\r\nWAIT 2").c_str());
    EXPECT_FALSE(script.CheckEditText(edit, message));
    EXPECT_EQ(message.rfind("Line 31: ", 0), 0u) << message;
    EXPECT_GT(FirstVisible(edit), 0);
    EXPECT_LE(FirstVisible(edit), 30);
    s = SelectionOf(edit);
    EXPECT_EQ(s.start, lines.size());
    EXPECT_EQ(s.end, lines.size() + 7);
    r.Shot("init-script-check");
    ::SetWindowText(edit, ("WAIT 1\r\nBAD 1\r\n" + lines).c_str());
    ::SendMessage(edit, EM_LINESCROLL, 0, 20);
    ASSERT_GT(FirstVisible(edit), 1);
    EXPECT_FALSE(script.CheckEditText(edit, message));
    EXPECT_EQ(message.rfind("Line 2: ", 0), 0u) << message;
    EXPECT_LE(FirstVisible(edit), 1);

    ::SetWindowText(edit, "; fine\r\nSET 0x10 0x20\r\n");
    EXPECT_TRUE(script.CheckEditText(edit, message));
    EXPECT_EQ(message, "No errors found");

    // Command-list mode: the line after the accepted ones is the faulty one.
    DialogsScript commands(TRUE);
    ::SetWindowText(edit, "SET 1 2\r\nWAIT 5\r\nCOPY 1\r\nWAIT 6");
    EXPECT_FALSE(commands.CheckEditText(edit, message));
    EXPECT_EQ(message, "Line 3: " + commands.list.GetLastErrorText());
    s = SelectionOf(edit);
    EXPECT_EQ(s.start, std::string("SET 1 2\r\nWAIT 5\r\n").size());
    ::SetWindowText(edit, "SET 1 2\r\nWAIT 5");
    EXPECT_TRUE(commands.CheckEditText(edit, message));
    EXPECT_EQ(message, "No errors found");
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

TEST(InitScriptDialogs, ListBoxAndEditFilledAndChecked) {
  ScriptDialog d;
  ScopedResponder responder([&](Responder& r) {
    const HWND edit = r.Item(7141).Hwnd(), box = r.Item(7142).Hwnd();
    CListBox listBox;
    ASSERT_TRUE(listBox.Attach(box));
    CListBox* list = &listBox;

    // The list box's second string is refused: selected and handed back.
    for (const char* text : {"SET 0x10 0x20", "BOGUS 1", "WAIT 5"}) list->AddString(text);
    DialogsScript commands(TRUE);
    std::string refused;
    EXPECT_FALSE(commands.CheckListBox(box, refused));
    EXPECT_EQ(refused, "BOGUS 1");
    EXPECT_EQ(list->GetCurSel(), 1);
    list->DeleteString(1);
    EXPECT_TRUE(commands.CheckListBox(box, refused));
    EXPECT_EQ(commands.list.GetSize(), 2);

    // A script fills the list box with its commands, and the edit with CR LF lines; a faulty
    // script leaves the list box as it was.
    DialogsScript script(FALSE);
    script.SetText("; setup\nSET 0x10 0x20\nWAIT 5\n", FALSE);
    ASSERT_TRUE(script.FillListBox(box));
    ASSERT_EQ(list->GetCount(), 2);
    std::string first;
    list->GetText(0, first);
    std::string expected;
    script.GetCmdList()->GetCmdText(0, expected, FALSE);
    EXPECT_EQ(first, expected);
    script.ShowInEdit(edit);
    EXPECT_EQ(r.Item(7141).Text(), "; setup\r\nSET 0x10 0x20\r\nWAIT 5\r\n");
    script.AddLine("FOO");
    EXPECT_FALSE(script.FillListBox(box));
    EXPECT_EQ(list->GetCount(), 2);
    listBox.Detach();
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

}  // namespace
