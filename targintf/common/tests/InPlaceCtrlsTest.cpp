// The in-place controls in a dialog that owns them, offscreen: shown and hidden over a rectangle,
// the keys and focus changes reported to the owner, the owner's answer ending the editing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/TestDriver.h"
#include "targintf/common/InPlaceCtrls.h"

using platform::ui::PressKey;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

class InPlaceOwnerDialog : public CDialog {
 public:
  InPlaceOwnerDialog() : CDialog(6300) {}
  MfcExt::CInPlaceEdit m_edit;
  MfcExt::CInPlaceButton m_button;
  MfcExt::CInPlaceComboBox m_combo;
  std::vector<MfcExt::InPlaceCtrlMsg> reports;
  std::vector<bool> busyWhileReported;
  LRESULT answer = 1;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const RECT none{0, 0, 10, 10};
    m_edit.Create(WS_BORDER, none, this, 6301);
    m_button.Create(none, this, 6302);
    m_combo.Create(0, none, this, 6303);
    m_combo.AddString("One");
    m_combo.AddString("Two");
    return TRUE;
  }

 protected:
  LRESULT OnInPlace(WPARAM, LPARAM l) {
    reports.push_back(*reinterpret_cast<const MfcExt::InPlaceCtrlMsg*>(l));
    busyWhileReported.push_back(m_button.IsBusy());
    return answer;
  }
  DECLARE_MESSAGE_MAP()
};

const UINT g_inPlaceTestMessage = MfcExt::InPlaceCtrlMessage();

BEGIN_MESSAGE_MAP(InPlaceOwnerDialog, CDialog)
ON_REGISTERED_MESSAGE(g_inPlaceTestMessage, &InPlaceOwnerDialog::OnInPlace)
END_MESSAGE_MAP()

TEST(InPlaceCtrls, EditKeysFocusAndShowRules) {
  InPlaceOwnerDialog d;
  ScopedResponder responder([&](Responder& r) {
    MfcExt::CInPlaceEdit& e = d.m_edit;
    EXPECT_EQ(MfcExt::InPlaceCtrlMessage(), ::RegisterWindowMessage("ipc_CtrlMsg"));
    EXPECT_EQ(e.GetStyle() & (ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN | WS_BORDER),
              ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN | WS_BORDER);
    EXPECT_FALSE(e.IsWindowVisible());

    // An empty rectangle shows nothing; a real one places the edit, selects all and focuses it.
    e.SetWindowText("abc");
    e.Show(RECT{20, 20, 20, 40});
    EXPECT_FALSE(e.IsWindowVisible());
    e.Show(RECT{20, 20, 120, 40});
    ASSERT_TRUE(e.IsWindowVisible());
    EXPECT_EQ(::GetFocus(), e.m_hWnd);
    int start = -1, end = -1;
    e.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    CRect placed;
    e.GetWindowRect(&placed);
    d.ScreenToClient(&placed);
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.Width(), 100);
    r.Shot("inplace-edit");

    // Escape answered 0: reported and swallowed, the edit stays.
    d.answer = 0;
    PressKey(e.m_hWnd, VK_ESCAPE);
    ASSERT_EQ(d.reports.size(), 1u);
    EXPECT_EQ(d.reports[0].hwndCtrl, e.m_hWnd);
    EXPECT_EQ(d.reports[0].code, MfcExt::IPC_KEY);
    EXPECT_EQ(d.reports[0].value, VK_ESCAPE);
    EXPECT_TRUE(e.IsWindowVisible());

    // Return answered 1: swallowed (no line break typed), the edit hidden, the owner focused.
    d.answer = 1;
    PressKey(e.m_hWnd, VK_RETURN);
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[1].value, VK_RETURN);
    EXPECT_FALSE(e.IsWindowVisible());
    EXPECT_EQ(::GetFocus(), d.m_hWnd);
    std::string text;
    e.GetWindowText(text);
    EXPECT_EQ(text, "abc");

    // The focus moving to the OK button: code 3 with that window; the answer ends the editing.
    e.Show(RECT{20, 20, 120, 40});
    HWND ok = r.Item(IDOK).Hwnd();
    ::SetFocus(ok);
    ASSERT_EQ(d.reports.size(), 3u);
    EXPECT_EQ(d.reports[2].code, MfcExt::IPC_FOCUSLOST);
    EXPECT_EQ(d.reports[2].value, reinterpret_cast<LPARAM>(ok));
    EXPECT_FALSE(e.IsWindowVisible());
    // Hidden, it reports no focus change.
    ::SetFocus(d.m_hWnd);
    EXPECT_EQ(d.reports.size(), 3u);
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

TEST(InPlaceCtrls, ButtonClickEscapeAndFocus) {
  InPlaceOwnerDialog d;
  ScopedResponder responder([&](Responder& r) {
    MfcExt::CInPlaceButton& b = d.m_button;
    std::string caption;
    b.GetWindowText(caption);
    EXPECT_EQ(caption, "...");
    b.Show(RECT{100, 20, 125, 40});
    ASSERT_TRUE(b.IsWindowVisible());
    EXPECT_NE(::GetFocus(), b.m_hWnd);
    r.Shot("inplace-button");

    // The click: code 2 with the button's id and no control window, busy while reported.
    r.Item(6302).Click();
    ASSERT_FALSE(d.reports.empty());
    const MfcExt::InPlaceCtrlMsg click = d.reports.back();
    EXPECT_EQ(click.code, MfcExt::IPC_BUTTON);
    EXPECT_EQ(click.value, 6302);
    EXPECT_EQ(click.hwndCtrl, nullptr);
    EXPECT_TRUE(d.busyWhileReported.back());
    EXPECT_FALSE(b.IsBusy());

    // Escape on the focused button is reported with the key; losing the focus with code 3.
    d.reports.clear();
    ::SetFocus(b.m_hWnd);
    PressKey(b.m_hWnd, VK_ESCAPE);
    ASSERT_EQ(d.reports.size(), 1u);
    EXPECT_EQ(d.reports[0].code, MfcExt::IPC_KEY);
    EXPECT_EQ(d.reports[0].value, VK_ESCAPE);
    ::SetFocus(d.m_hWnd);
    ASSERT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(d.reports[1].code, MfcExt::IPC_FOCUSLOST);
    EXPECT_EQ(d.reports[1].hwndCtrl, nullptr);
    b.Hide();
    EXPECT_FALSE(b.IsWindowVisible());
    r.Item(IDOK).Click();
  });
  d.DoModal();
}

TEST(InPlaceCtrls, ComboSelectsOnlyTheExactEntry) {
  InPlaceOwnerDialog d;
  ScopedResponder responder([&](Responder& r) {
    MfcExt::CInPlaceComboBox& c = d.m_combo;
    EXPECT_EQ(c.GetStyle() & (CBS_DROPDOWN | WS_VSCROLL), CBS_DROPDOWN | WS_VSCROLL);
    // Another case is no match: no selection, the text kept.
    c.SetWindowText("two");
    c.Show(RECT{20, 50, 120, 70});
    ASSERT_TRUE(c.IsWindowVisible());
    EXPECT_EQ(c.GetCurSel(), -1);
    std::string text;
    c.GetWindowText(text);
    EXPECT_EQ(text, "two");
    r.Shot("inplace-combo");

    // Return answered 1 hides it; shown again over the exact text, that entry is selected.
    PressKey(::GetFocus(), VK_RETURN);
    ASSERT_FALSE(d.reports.empty());
    EXPECT_EQ(d.reports.back().hwndCtrl, c.m_hWnd);
    EXPECT_EQ(d.reports.back().value, VK_RETURN);
    EXPECT_FALSE(c.IsWindowVisible());
    c.SetWindowText("Two");
    c.Show(RECT{20, 50, 120, 70});
    EXPECT_EQ(c.GetCurSel(), 1);
    r.Item(IDOK).Click();
  });
  d.DoModal();
}

}  // namespace
