// The suspend dialog over a real configuration of three items (the second locked), opened through
// CoSuspendCfg::ShowDialog and worked as a user would; and the setup information list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "targintf/common/InfoListCtrl.h"
#include "targintf/common/SuspendDlg.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// Three items cover the three handlings: ADC is set to 1, CAN is locked at 0, and GPT keeps the -1
// of a new item. No handler is given, and 7000 is the number the Help button must pass on. Install
// runs before any test here opens the dialog; the configuration's own tests do without it and get
// FALSE for shown.
struct SuspendDlgFixture : ::testing::Test {
  void SetUp() override {
    CSuspendDlg::Install();
    ASSERT_TRUE(CoSuspendCfg::CreateSuspendCfg(&cfg));
    cfg->Init(nullptr, 7000);
    for (const char* name : {"ADC", "CAN", "GPT"}) cfg->SetItemAddress(name, 0xF0000000);
    cfg->GetItem(0)->SetHandling(1);
    cfg->GetItem(1)->SetHandling(0);
    cfg->GetItem(1)->SetLocked(TRUE);
  }
  void TearDown() override {
    if (cfg != nullptr) {
      cfg->Clear();
      cfg->Release();
    }
  }
  LONG Handling(int i) const { return cfg->GetItem(i)->GetHandling(); }
  CoSuspendCfg* cfg = nullptr;
};

// Works only while the dialog is open and has its own CListCtrl attached to the control:
// FromHandlePermanent returns null for a window without a permanent object, and the result is
// dereferenced unchecked.
CListCtrl& SuspendList(Responder& r) {
  return *dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(r.Item(CSuspendDlg::kList).Hwnd()));
}

// Passing 0 for checked leaves the check marks out of the test, so for a disabled group only the
// enabled state is verified.
void ExpectRadios(Responder& r, bool enabled, int checked) {
  for (int id : {CSuspendDlg::kSuspend, CSuspendDlg::kDontSuspend, CSuspendDlg::kLeaveUnchanged}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.Item(id).IsEnabled(), enabled);
    if (checked != 0) {
      EXPECT_EQ(r.Item(id).IsChecked(), id == checked);
    }
  }
}

TEST_F(SuspendDlgFixture, RowsRadiosHelpAndOk) {
  CWinApp app;
  // Allocated with strdup because MFC's CWinApp releases this path with free when it is destroyed.
  app.m_pszHelpFilePath = strdup("/opt/krv/help/targintf.chm");
  platform::ScopedHelpAnswer help(true);
  // ShowDialog does not return while the dialog is up, so the responder has to exist beforehand
  // and does its clicking from inside that call. A failed ASSERT leaves only this function, not
  // the test around it.
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Caption(), "Suspend Peripherals while halted");
    CListCtrl& list = SuspendList(r);
    ASSERT_EQ(list.GetItemCount(), 3);
    const char* rows[3][3] = {
        {"ADC", "Suspend", ""}, {"CAN", "Don't suspend", "locked"}, {"GPT", "Leave unchanged", ""}};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) EXPECT_EQ(list.GetItemText(row, column), rows[row][column]);
    }
    // The item data is an unsigned number of pointer size; the casts narrow it to LONG so that a
    // negative marker would compare equal too.
    EXPECT_EQ(static_cast<LONG>(static_cast<LONG_PTR>(list.GetItemData(1))), CSuspendDlg::kLockedRow);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    ExpectRadios(r, false, 0);

    // A locked row only disables the radios; an unlocked one shows its stored handling.
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(1));
    ExpectRadios(r, false, 0);
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(0));
    ExpectRadios(r, true, CSuspendDlg::kSuspend);
    r.Shot("suspend-dialog");

    // A change shows in the row only; another row and back shows the stored handling again.
    r.Item(CSuspendDlg::kDontSuspend).Click();
    EXPECT_EQ(list.GetItemText(0, 1), "Don't suspend");
    // The configuration still holds 1 while the row already reads "Don't suspend"; nothing is
    // written before OK.
    EXPECT_EQ(Handling(0), 1);
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(2));
    ExpectRadios(r, true, CSuspendDlg::kLeaveUnchanged);
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(0));
    ExpectRadios(r, true, CSuspendDlg::kSuspend);

    // Rows 0 to 2 selected: the locked row keeps its handling.
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(2, 0, LVKF_SHIFT));
    // Shift extended the selection from row 0 to row 2, so one click applies to the three rows
    // together and must skip CAN in the middle.
    r.Item(CSuspendDlg::kLeaveUnchanged).Click();
    EXPECT_EQ(list.GetItemText(0, 1), "Leave unchanged");
    EXPECT_EQ(list.GetItemText(1, 1), "Don't suspend");

    // Help leaves the dialog open, as the OK click after it relies on. The request it made is
    // checked once ShowDialog has returned.
    r.Item(CSuspendDlg::kHelp).Click();
    r.Item(IDOK).Click();
  });
  BOOL shown = FALSE;
  // The result is S_FALSE after OK and after Cancel alike, so only the flag tells them apart: TRUE
  // for OK, FALSE for Cancel. Each test starts it with the opposite value to be certain it gets
  // written.
  EXPECT_EQ(cfg->ShowDialog(nullptr, &shown), S_FALSE);
  EXPECT_TRUE(shown);
  EXPECT_EQ(responder.Calls(), 1);
  // OK wrote the unlocked items only.
  EXPECT_EQ(Handling(0), -1);
  EXPECT_EQ(Handling(1), 0);
  // GPT was at -1 from the start, so the proof that OK writes is ADC, which went from 1 to -1.
  EXPECT_EQ(Handling(2), -1);
  const auto requests = help.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 7000u);
  EXPECT_EQ(requests[0].file, "/opt/krv/help/targintf.chm");
}

TEST_F(SuspendDlgFixture, CancelWritesNothing) {
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(2));
    r.Item(CSuspendDlg::kSuspend).Click();
    EXPECT_EQ(SuspendList(r).GetItemText(2, 1), "Suspend");
    r.Item(IDCANCEL).Click();
  });
  BOOL shown = TRUE;
  EXPECT_EQ(cfg->ShowDialog(nullptr, &shown), S_FALSE);
  EXPECT_FALSE(shown);
  EXPECT_EQ(Handling(0), 1);
  // The row read "Suspend" when Cancel was clicked, yet the item keeps its -1.
  EXPECT_EQ(Handling(2), -1);
}

// A host for the list functions, which need a list control with a real window behind it.
class InfoListDialog : public CDialog {
 public:
  InfoListDialog() : CDialog(7130) {}
  CListCtrl m_list;
  CSetupItem_int m_count;
  CSetupItem_CString m_name;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The base class has run by now and the list has its window. Attaching must come before
    // InitInfoListCtrl, which sets up the columns through m_list.
    m_list.SubclassDlgItem(7131, this);
    m_count.Init("MaxTry", 3, 1, TRUE, FALSE);
    m_name.Init("PortType", std::string("ZAN"), 2, TRUE, FALSE);
    InitInfoListCtrl(m_list);
    return TRUE;
  }
};

TEST(InfoListCtrl, ColumnsRowsAndClear) {
  InfoListDialog d;
  ScopedResponder responder([&](Responder& r) {
    CListCtrl& list = d.m_list;
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_GRIDLINES);
    const char* titles[3] = {"#", "Name", "Value"};
    const int widths[3] = {30, 200, 400};
    for (int c = 0; c < 3; ++c) {
      char text[16] = {};
      LVCOLUMN column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      // GetColumn copies the title into this buffer, and cchTextMax keeps it within the 16 bytes.
      column.pszText = text;
      column.cchTextMax = sizeof text;
      ASSERT_TRUE(list.GetColumn(c, &column));
      EXPECT_STREQ(text, titles[c]);
      EXPECT_EQ(column.cx, widths[c]);
    }
    // The return value is the row's position, 0 and then 1, while the number passed in (7, 8) is
    // only the text of the "#" column.
    EXPECT_EQ(AddInfoListItem(list, 7, d.m_count), 0);
    EXPECT_EQ(AddInfoListItem(list, 8, d.m_name), 1);
    EXPECT_EQ(list.GetItemText(0, 0), "7");
    EXPECT_EQ(list.GetItemText(0, 1), "MaxTry");
    // The integer setting holds 3 and is shown as its decimal text.
    EXPECT_EQ(list.GetItemText(0, 2), "3");
    EXPECT_EQ(list.GetItemText(1, 2), "ZAN");
    r.Shot("info-list");
    ClearInfoListCtrl(list);
    EXPECT_EQ(list.GetItemCount(), 0);
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

}  // namespace
