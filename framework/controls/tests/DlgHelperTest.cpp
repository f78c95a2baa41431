// The dialog item helper on present and missing items, and the dialog font.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/controls/DlgHelper.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"

namespace {

using MfcExt::CDlgHelper;

// Runs the dialog item helper and the dialog font against a real dialog created from a template
// resource. The fixture builds and shows the dialog, fills its combo box with two entries and
// keeps the window handle for direct Windows calls. One test walks a table that pairs an operation
// with a check of its result, first on the item meant and then on an ID the dialog lacks. Table
// order matters, because later rows read what earlier ones left in the controls. The other test
// compares made fonts with the dialog's own font and hands one to a button.
class HelperDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create(IDD_DH));
    dialog.ShowWindow(SW_SHOW);
    hwnd = dialog.m_hWnd;
    ::SendDlgItemMessage(hwnd, IDC_DH_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    ::SendDlgItemMessage(hwnd, IDC_DH_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed. The handle is then still null,
    // IsWindow answers false and nothing is destroyed.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  std::string Text(int id) const {
    std::string text;
    dialog.GetDlgItemText(id, text);
    return text;
  }
  CDialog dialog{IDD_DH};
  HWND hwnd = nullptr;
};

TEST_F(HelperDialog, EveryOperationActsOnAPresentItemAndSkipsAMissingOne) {
  struct Operation {
    std::string name;
    UINT id;
    // The ID is a parameter so that the loop can repeat the same call with a missing ID, while the
    // check below keeps looking at the real item.
    std::function<void(CWnd*, UINT)> act;
    std::function<bool()> holds;  // what is true afterwards
  };
  CWnd* d = &dialog;
  // Reads the item's own style bits. For WS_VISIBLE this differs from IsWindowVisible, which also
  // depends on the parent windows.
  const auto state = [this](int id, UINT style) {
    return (::GetWindowLong(::GetDlgItem(hwnd, id), GWL_STYLE) & style) != 0;
  };
  // Keep the rows in this order. The edit box must be enabled again before it can take the focus,
  // the missing string must leave the "0x100" of the row before it, and reading expects the string
  // table text that "clear" then removes.
  const Operation operations[] = {
      {"disable", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::DisableDlgItem(w, id); },
       [&] { return !CDlgHelper::IsDlgItemEnabled(d, IDC_DH_EDIT); }},
      {"enable", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::EnableDlgItem(w, id, TRUE); },
       [&] { return CDlgHelper::IsDlgItemEnabled(d, IDC_DH_EDIT) != FALSE; }},
      {"hide", IDC_DH_BUTTON, [](CWnd* w, UINT id) { CDlgHelper::HideDlgItem(w, id); },
       [&] { return !state(IDC_DH_BUTTON, WS_VISIBLE); }},
      {"show", IDC_DH_BUTTON, [](CWnd* w, UINT id) { CDlgHelper::ShowDlgItem(w, id); },
       [&] { return state(IDC_DH_BUTTON, WS_VISIBLE); }},
      {"focus", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::SetFocusToDlgItem(w, id); },
       [&] { return ::GetFocus() == ::GetDlgItem(hwnd, IDC_DH_EDIT); }},
      {"text", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::SetItemText(w, id, "0x100"); },
       [&] { return Text(IDC_DH_EDIT) == "0x100"; }},
      {"text of a missing string", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::SetItemText(w, id, IDS_DH_NONE); },
       [&] { return Text(IDC_DH_EDIT) == "0x100"; }},
      {"text from the string table", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::SetItemText(w, id, IDS_DH_TEXT); },
       [&] { return Text(IDC_DH_EDIT) == "From the table"; }},
      {"read the text", IDC_DH_EDIT, [](CWnd*, UINT) {},
       [&] {
         // Starts with other content, so a call that never assigns the string cannot pass.
         std::string text = "old";
         CDlgHelper::GetItemText(d, IDC_DH_EDIT, text);
         return text == "From the table";
       }},
      {"clear", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::ClearItemText(w, id); },
       [&] { return Text(IDC_DH_EDIT).empty(); }},
      {"read-only", IDC_DH_EDIT, [](CWnd* w, UINT id) { CDlgHelper::SetEditReadOnly(w, id, TRUE); },
       [&] { return state(IDC_DH_EDIT, ES_READONLY); }},
      {"indeterminate", IDC_DH_CHECK, [](CWnd* w, UINT id) { CDlgHelper::CheckButton(w, id, BST_INDETERMINATE); },
       [&] {
         // A three-state box in its third state does not count as checked, so the plain question
         // answers no while the raw state still tells it apart from unchecked.
         return !CDlgHelper::IsButtonChecked(d, IDC_DH_CHECK) &&
                CDlgHelper::GetButtonCheck(d, IDC_DH_CHECK) == BST_INDETERMINATE;
       }},
      {"check", IDC_DH_CHECK, [](CWnd* w, UINT id) { CDlgHelper::CheckButton(w, id); },
       [&] { return CDlgHelper::IsButtonChecked(d, IDC_DH_CHECK) != FALSE; }},
      {"uncheck", IDC_DH_CHECK, [](CWnd* w, UINT id) { CDlgHelper::UncheckButton(w, id); },
       [&] { return CDlgHelper::GetButtonCheck(d, IDC_DH_CHECK) == BST_UNCHECKED; }},
      {"pushed", IDC_DH_BUTTON, [](CWnd* w, UINT id) { CDlgHelper::SetButtonState(w, id, TRUE); },
       [&] { return (CDlgHelper::GetButtonState(d, IDC_DH_BUTTON) & BST_PUSHED) != 0; }},
      {"nothing selected", IDC_DH_COMBO, [](CWnd* w, UINT id) { CDlgHelper::SetComboBoxCurSel(w, id, -1); },
       [&] { return CDlgHelper::GetComboBoxCurSel(d, IDC_DH_COMBO) == CB_ERR; }},
      {"select", IDC_DH_COMBO, [](CWnd* w, UINT id) { CDlgHelper::SetComboBoxCurSel(w, id, 1); },
       [&] { return CDlgHelper::GetComboBoxCurSel(d, IDC_DH_COMBO) == 1; }},
      {"redraw", IDC_DH_BUTTON, [](CWnd* w, UINT id) { CDlgHelper::RedrawDlgItem(w, id); }, [] { return true; }},
  };
  for (const Operation& op : operations) {
    op.act(d, op.id);
    // A failed row is reported by its name and the remaining rows still run.
    EXPECT_TRUE(op.holds()) << op.name;
    // The same on an ID the dialog does not have changes nothing (and does not fail).
    op.act(d, IDC_DH_MISSING);
    // The check runs a second time to show that the call with the missing ID did not reach the
    // real item.
    EXPECT_TRUE(op.holds()) << op.name << " (missing item)";
  }
  // Getters of a missing item answer neutral values.
  std::string text = "kept?";
  // The string is emptied rather than left alone, so the caller's earlier text does not survive a
  // missing item.
  CDlgHelper::GetItemText(d, IDC_DH_MISSING, text);
  EXPECT_TRUE(text.empty());
  // A missing combo box answers 0, not the CB_ERR that an existing one without a selection gives
  // in the table above.
  EXPECT_EQ(CDlgHelper::GetComboBoxCurSel(d, IDC_DH_MISSING), 0);
  EXPECT_FALSE(CDlgHelper::IsDlgItemEnabled(d, IDC_DH_MISSING));
  EXPECT_FALSE(CDlgHelper::IsButtonChecked(d, IDC_DH_MISSING));
  EXPECT_EQ(CDlgHelper::GetButtonCheck(d, IDC_DH_MISSING), 0u);
  EXPECT_EQ(CDlgHelper::GetButtonState(d, IDC_DH_MISSING), 0u);
  // A null window is treated like a missing item, even with an ID that exists in the dialog.
  EXPECT_EQ(CDlgHelper::GetComboBoxCurSel(nullptr, IDC_DH_COMBO), 0);
}

TEST_F(HelperDialog, DialogFontIsABoldOrResizedCopy) {
  CFont* base = dialog.GetFont();
  ASSERT_NE(base, nullptr);
  LOGFONT original{};
  // The expected values come from the dialog's actual font, so the test does not depend on the
  // face or size the template yields.
  ASSERT_TRUE(base->GetLogFont(&original));

  struct FontCase {
    int height;
    BOOL bold;
    LONG weight;
    LONG expectedHeight;
  };
  // Height 0 keeps the base height and FALSE keeps the base weight. A height of -20 is taken over
  // unchanged; Windows reads a negative height as character height rather than cell height.
  const FontCase cases[] = {{0, FALSE, original.lfWeight, original.lfHeight},
                            {0, TRUE, FW_BOLD, original.lfHeight},
                            {-20, TRUE, FW_BOLD, -20}};
  for (const FontCase& c : cases) {
    CDlgFont font;
    ASSERT_TRUE(font.CreateCDlgFont(base, c.height, c.bold));
    LOGFONT made{};
    ASSERT_TRUE(font.GetLogFont(&made));
    EXPECT_EQ(made.lfWeight, c.weight) << c.height << "/" << c.bold;
    EXPECT_EQ(made.lfHeight, c.expectedHeight) << c.height << "/" << c.bold;
    EXPECT_STREQ(made.lfFaceName, original.lfFaceName);
  }
  // Given to a control, which then answers it.
  CDlgFont bold;
  ASSERT_TRUE(bold.CreateCDlgFont(base, 0, TRUE));
  // WM_SETFONT hands over the handle without copying the font, so the font object must live as
  // long as the button uses it. The test takes it away from the button before the object goes out
  // of scope.
  bold.SetBoldFont(dialog.GetDlgItem(IDC_DH_BUTTON));
  EXPECT_EQ(reinterpret_cast<HFONT>(::SendDlgItemMessage(hwnd, IDC_DH_BUTTON, WM_GETFONT, 0, 0)), bold.m_hObject);
  bold.SetBoldFont(nullptr);
  // Without a base font: the system font's description.
  CDlgFont system;
  EXPECT_TRUE(system.CreateCDlgFont(nullptr, 0, TRUE));
  ::SendDlgItemMessage(hwnd, IDC_DH_BUTTON, WM_SETFONT, 0, FALSE);
}

}  // namespace
