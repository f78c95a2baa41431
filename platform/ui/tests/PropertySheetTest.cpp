// Tab strips, measuring contexts and tabbed property sheets: the strip's notifications and
// refusal, text extents in the dialogs' fonts, and a three-page sheet whose data exchange round
// trips, whose failed check keeps the page, whose Cancel leaves the data untouched, and whose
// pages come and go while it is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"
#include "platform/win/TestAnswers.h"

using platform::ui::DialogItem;
using platform::ui::Responder;

namespace {

using Log = std::vector<std::string>;

// ---- Tab strips ----

class TabDialog : public CDialog {
 public:
  // A dialog whose strip has two tabs. It logs each notification with the selection at that
  // moment, so that tests can check both the order and the point at which the selection moves.
  TabDialog() : CDialog(IDD_TABS) {}
  CTabCtrl m_tabs;
  Log log;
  // Handed back as the answer to TCN_SELCHANGING: zero lets the change happen, nonzero refuses it.
  LRESULT refuse = 0;
  BOOL OnInitDialog() override {
    // The base call comes first because its data exchange ties m_tabs to the strip's window;
    // before that there is nothing to insert tabs into.
    CDialog::OnInitDialog();
    m_tabs.InsertItem(0, "First");
    TCITEM item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    // The structure serves reading as well as writing, so its text pointer is not const. The &
    // marks the access key, and the text is read back as "Second".
    item.pszText = const_cast<LPSTR>("Se&cond");
    item.lParam = 77;
    m_tabs.InsertItem(1, &item);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_TABS, m_tabs); }
  // Sent before the selection moves, so GetCurSel still gives the tab being left.
  void OnChanging(NMHDR*, LRESULT* result) {
    log.push_back("changing " + std::to_string(m_tabs.GetCurSel()));
    *result = refuse;
  }
  // Sent after the move, so GetCurSel gives the new tab.
  void OnChange(NMHDR*, LRESULT*) {
    const int tab = m_tabs.GetCurSel();
    log.push_back("change " + std::to_string(tab));
    // The pages are the dialog's own controls.
    GetDlgItem(IDC_FIRST)->ShowWindow(tab == 0 ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_SECOND)->ShowWindow(tab == 1 ? SW_SHOW : SW_HIDE);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TabDialog, CDialog)
  ON_NOTIFY(TCN_SELCHANGING, IDC_TABS, &TabDialog::OnChanging)
  ON_NOTIFY(TCN_SELCHANGE, IDC_TABS, &TabDialog::OnChange)
END_MESSAGE_MAP()

TEST(TabStrip, AClickIsAskedThenToldAndARefusalKeepsTheTab) {
  TabDialog dialog;
  // Created modeless, so the test goes on at once and drives the dialog itself without a
  // responder.
  ASSERT_TRUE(dialog.Create(IDD_TABS));
  CTabCtrl& tabs = dialog.m_tabs;
  ASSERT_EQ(tabs.GetItemCount(), 2);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  char text[16];
  TCITEM item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(tabs.GetItem(1, &item));
  EXPECT_STREQ(text, "Second");
  EXPECT_EQ(item.lParam, 77);

  DialogItem strip(tabs.m_hWnd);
  ASSERT_TRUE(strip.ClickTab(1));
  // The question carries the old index and the message the new one: from tab 0 to tab 1.
  EXPECT_EQ(dialog.log, (Log{"changing 0", "change 1"}));
  EXPECT_TRUE(DialogItem(dialog.GetDlgItem(IDC_SECOND)->m_hWnd).IsVisible());
  dialog.log.clear();
  dialog.refuse = TRUE;
  // ClickTab is true for a refused click too, so the refusal is read from the log and the
  // selection. Only the question is logged, with no "change" after it.
  ASSERT_TRUE(strip.ClickTab(0));
  EXPECT_EQ(dialog.log, (Log{"changing 1"}));
  EXPECT_EQ(tabs.GetCurSel(), 1);
  // The program's choice tells nobody.
  dialog.log.clear();
  // SetCurSel returns the earlier index, here 1. An index outside the two tabs gives -1, as with 5
  // below.
  EXPECT_EQ(tabs.SetCurSel(0), 1);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_TRUE(dialog.log.empty());
  EXPECT_EQ(tabs.SetCurSel(5), -1);

  // The display area lies inside the window, below the tabs; the way back gives the window.
  RECT window{};
  tabs.GetClientRect(&window);
  RECT display = window;
  // FALSE turns a window rectangle into the display area and TRUE does the reverse. The same
  // rectangle goes through both in turn and must end exactly where it started.
  tabs.AdjustRect(FALSE, &display);
  EXPECT_GT(display.top, window.top + 10);
  EXPECT_GT(display.left, window.left);
  EXPECT_LT(display.right, window.right);
  tabs.AdjustRect(TRUE, &display);
  EXPECT_EQ(display.left, window.left);
  EXPECT_EQ(display.top, window.top);
  EXPECT_EQ(display.right, window.right);
  EXPECT_EQ(display.bottom, window.bottom);
  RECT second{};
  ASSERT_TRUE(tabs.GetItemRect(1, &second));
  // The middle of the second tab, so the hit doesn't depend on how wide the font makes the tabs.
  TCHITTESTINFO hit{{(second.left + second.right) / 2, (second.top + second.bottom) / 2}, 0};
  EXPECT_EQ(tabs.HitTest(&hit), 1);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
  hit.pt = POINT{5, window.bottom - 5};  // in the display area
  EXPECT_EQ(tabs.HitTest(&hit), -1);
  EXPECT_TRUE(tabs.DeleteItem(0));
  EXPECT_EQ(tabs.GetItemCount(), 1);
  dialog.DestroyWindow();
}

// ---- Measuring ----

TEST(Measuring, TextIsMeasuredInTheWindowsDialogFont) {
  CDialog fixed(IDD_COURIER), sans(IDD_TABS);
  ASSERT_TRUE(fixed.Create(IDD_COURIER));
  ASSERT_TRUE(sans.Create(IDD_TABS));
  {
    // The context measures in the control's own font with nothing selected first. The block
    // releases it before the other dialog is measured.
    CClientDC dc(fixed.GetDlgItem(IDC_MESSAGE));
    EXPECT_EQ(dc.GetTextExtent("iii"), dc.GetTextExtent("WWW"));  // a fixed-pitch face
    LOGFONT font{};
    ASSERT_GT(fixed.GetDlgItem(IDC_MESSAGE)->GetFont()->GetLogFont(&font), 0);
    EXPECT_STREQ(font.lfFaceName, "Courier New");
    // 10 * 96 / 72 = 13.3, rounded to 13. The minus sign means the height of the characters
    // without the internal leading.
    EXPECT_EQ(font.lfHeight, -13);  // 10 points at 96 dpi
  }
  CDC* dc = sans.GetDC();
  ASSERT_NE(dc, nullptr);
  const CSize narrow = dc->GetTextExtent("iii"), wide = dc->GetTextExtent("WWW");
  EXPECT_LT(narrow.cx, wide.cx);
  TEXTMETRIC tm{};
  ASSERT_TRUE(dc->GetTextMetrics(&tm));
  // The high word of the base units is the height of the dialog font, so the context must have
  // that font selected.
  EXPECT_EQ(tm.tmHeight, HIWORD(static_cast<DWORD>(GetDialogBaseUnits())));
  EXPECT_EQ(narrow.cy, tm.tmHeight);

  // Tabs: one stop is a spacing; several are positions; none, every 8 average characters.
  const LONG b = dc->GetTextExtent("b").cx, c = dc->GetTextExtent("c").cx;
  const int every[] = {100};
  // The tab moves from the end of "a" to 100, and "b" is added after it. With a second tab "c"
  // starts at 200, the next multiple.
  EXPECT_EQ(dc->GetTabbedTextExtent("a\tb", 1, every).cx, 100 + b);
  EXPECT_EQ(dc->GetTabbedTextExtent("a\tb\tc", 1, every).cx, 200 + c);
  const int stops[] = {40, 130};
  // The first tab goes to 40 and the second to 130, so only the last stop and the width of "c"
  // count.
  EXPECT_EQ(dc->GetTabbedTextExtent("a\tb\tc", 2, stops).cx, 130 + c);
  EXPECT_EQ(dc->GetTabbedTextExtent("a\tb", 0, nullptr).cx, 8 * tm.tmAveCharWidth + b);
  EXPECT_EQ(dc->GetTabbedTextExtent("", 1, every).cx, 0);

  // A font of the same face and size measures as the dialog's; a larger one wider.
  CFont same, large;
  // CreatePointFont takes tenths of a point: 80 is 8 points and 160 is 16.
  ASSERT_TRUE(same.CreatePointFont(80, "MS Shell Dlg"));
  ASSERT_TRUE(large.CreatePointFont(160, "MS Shell Dlg"));
  // The dialog's font is kept so that it can be selected again before the context is released and
  // the two local fonts are destroyed.
  CFont* old = dc->SelectObject(&same);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(dc->GetTextExtent("WWW"), wide);
  dc->SelectObject(&large);
  EXPECT_GT(dc->GetTextExtent("WWW").cx, wide.cx);
  dc->SelectObject(old);
  EXPECT_EQ(dc->GetTextExtent("WWW"), wide);
  sans.ReleaseDC(dc);
}

// ---- Property sheets ----

struct Settings {
  // The tests compare against these defaults: Cancel must leave "board-1" and 10. speed is an
  // index into the list LimitsPage fills, so 1 is "4 MHz".
  std::string name = "board-1";
  int verify = BST_CHECKED;
  int count = 10;
  int speed = 1;
  std::string notes = "first";
};

// Each page works on copies of the settings and writes them back when applied.
class GeneralPage : public CPropertyPage {
 public:
  // The page keeps a reference to the settings and copies of two values. The settings must outlive
  // the page, so tests declare them first.
  explicit GeneralPage(Settings& s) : CPropertyPage(IDD_PAGE_GENERAL), m_settings(s), m_name(s.name), m_verify(s.verify) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, m_name);
    DDX_Check(dx, IDC_VERIFY, m_verify);
  }
  // The controls have been saved into the members by the time this runs, so it only passes the
  // copies on. The counters tell tests which pages were applied or reset, and how often.
  BOOL OnApply() override {
    ++applied;
    m_settings.name = m_name;
    m_settings.verify = m_verify;
    return TRUE;
  }
  void OnReset() override { ++resets; }
  int applied = 0, resets = 0;

 private:
  Settings& m_settings;
  std::string m_name;
  int m_verify;
};

class LimitsPage : public CPropertyPage {
 public:
  // IDS_LIMITS supplies the tab's caption, "Limits and speed". PSP_HASHELP makes the sheet enable
  // Help while this page is shown.
  explicit LimitsPage(Settings& s) : CPropertyPage(IDD_PAGE_LIMITS, IDS_LIMITS), m_settings(s), m_count(s.count), m_speed(s.speed) {
    m_psp.dwFlags |= PSP_HASHELP;
  }
  BOOL OnInitDialog() override {
    // The entries go in before the base call, whose data exchange selects entry m_speed; with an
    // empty list there would be nothing to select.
    for (const char* speed : {"1 MHz", "4 MHz", "12 MHz"}) SendDlgItemMessage(m_hWnd, IDC_SPEED, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed));
    return CPropertyPage::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_COUNT, m_count);
    // The check follows its own DDX_Text so that a failure returns the focus to IDC_COUNT. m_count
    // already holds the rejected number by then, 500 for instance, but the settings receive it
    // only in OnApply.
    DDV_MinMaxInt(dx, m_count, 1, 100);
    DDX_CBIndex(dx, IDC_SPEED, m_speed);
  }
  BOOL OnApply() override {
    ++applied;
    m_settings.count = m_count;
    m_settings.speed = m_speed;
    return TRUE;
  }
  void OnReset() override { ++resets; }
  // Not an override: the message map calls it for ID_HELP, which a click on the sheet's IDHELP
  // button leads to.
  void OnHelp() { ++helps; }
  int applied = 0, resets = 0, helps = 0;

 private:
  Settings& m_settings;
  int m_count;
  int m_speed;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LimitsPage, CPropertyPage)
  ON_COMMAND(ID_HELP, &LimitsPage::OnHelp)
END_MESSAGE_MAP()

class NotesPage : public CPropertyPage {
 public:
  explicit NotesPage(Settings& s) : CPropertyPage(IDD_PAGE_NOTES), m_settings(s), m_notes(s.notes) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NOTES, m_notes); }
  BOOL OnApply() override {
    m_settings.notes = m_notes;
    return TRUE;
  }
  void OnReset() override { ++resets; }
  int resets = 0;

 private:
  Settings& m_settings;
  std::string m_notes;
};

// The buffer starts empty, so an index without a tab gives an empty string unless GetItem writes
// something.
std::string TabText(const CTabCtrl* tabs, int index) {
  char text[64] = "";
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  tabs->GetItem(index, &item);
  return text;
}

TEST(PropertySheet, TheDataRoundTripsThroughThreePages) {
  Settings settings;
  GeneralPage general(settings);
  LimitsPage limits(settings);
  NotesPage notes(settings);
  CPropertySheet sheet("Board setup");
  // Set before DoModal, because the buttons are made when the sheet opens. This sheet has no Apply
  // button.
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  sheet.AddPage(&notes);
  // A failed ASSERT inside the responder leaves only the lambda, not the test. This flag shows
  // that the steps ran to their end.
  bool done = false;
  platform::ui::ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Caption(), "Board setup");
    const CTabCtrl* tabs = sheet.GetTabControl();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(TabText(tabs, 0), "General");
    EXPECT_EQ(TabText(tabs, 1), "Limits and speed");
    EXPECT_EQ(TabText(tabs, 2), "Notes");
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).Exists());
    ASSERT_TRUE(r.Item(IDHELP).Exists());
    EXPECT_FALSE(r.Item(IDHELP).IsEnabled());  // the general page has no help
    EXPECT_EQ(r.Item(IDC_NAME).Text(), "board-1");
    EXPECT_TRUE(r.Item(IDC_NAME).HasFocus());
    // The sheet is sized from its largest page: every page gets that place.
    RECT largest{0, 0, 220, 120}, place{};
    ::MapDialogRect(general.m_hWnd, &largest);
    // largest is in pixels now, mapped from 220 by 120 dialog units with the page's font. The
    // window's rectangle is in screen coordinates, so only its width and height are compared.
    general.GetWindowRect(&place);
    EXPECT_EQ(place.right - place.left, largest.right);
    EXPECT_EQ(place.bottom - place.top, largest.bottom);

    // The dialog keyboard walks into the page.
    r.Key(VK_TAB);
    EXPECT_TRUE(r.Item(IDC_VERIFY).HasFocus());
    // The second argument holds Shift, so the focus goes back to the name.
    r.Key(VK_TAB, true);
    EXPECT_TRUE(r.Item(IDC_NAME).HasFocus());
    r.Item(IDC_NAME).SetText("board-7");
    r.Item(IDC_VERIFY).Check(false);
    r.Shot("sheet-general");
    DialogItem strip(tabs->m_hWnd);
    // Leaving the page saves its controls into its members and shows the next page, which starts
    // from the copies it took when it was constructed.
    ASSERT_TRUE(strip.ClickTab(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(r.Item(IDC_COUNT).Text(), "10");
    EXPECT_EQ(r.Item(IDC_SPEED).Text(), "4 MHz");
    r.Item(IDC_COUNT).SetText("42");
    r.Item(IDC_SPEED).Select("12 MHz");
    EXPECT_TRUE(r.Item(IDHELP).IsEnabled());
    r.Item(IDHELP).Click();
    EXPECT_EQ(limits.helps, 1);
    r.Shot("sheet-limits");
    ASSERT_TRUE(strip.ClickTab(2));
    r.Item(IDC_NOTES).SetText("line one\r\nline two");
    r.Shot("sheet-notes");
    // Back on the first page its controls show what was saved when it was left.
    ASSERT_TRUE(strip.ClickTab(0));
    EXPECT_EQ(r.Item(IDC_NAME).Text(), "board-7");
    EXPECT_FALSE(r.Item(IDC_VERIFY).IsChecked());
    done = true;
    // The last step, since OK closes the sheet and its controls go with it.
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(settings.name, "board-7");
  EXPECT_EQ(settings.verify, static_cast<int>(BST_UNCHECKED));
  EXPECT_EQ(settings.count, 42);
  // Index 2 is the third entry, "12 MHz".
  EXPECT_EQ(settings.speed, 2);
  EXPECT_EQ(settings.notes, "line one\r\nline two");
  EXPECT_EQ(general.applied, 1);
  // Limits was not the page shown when OK was pressed: OK applies the pages visited earlier as
  // well.
  EXPECT_EQ(limits.applied, 1);
}

TEST(PropertySheet, APageWhoseCheckFailsKeepsTheStripAndTheFocus) {
  Settings settings;
  GeneralPage general(settings);
  LimitsPage limits(settings);
  NotesPage notes(settings);
  // The last argument makes page 1 the start page, so the general page never gets a window.
  CPropertySheet sheet("Board setup", nullptr, 1);
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  sheet.AddPage(&notes);
  // Answers the range message with OK and records its text, so the failed checks don't wait for a
  // person.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  platform::ui::ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(sheet.GetActiveIndex(), 1);  // the start page
    r.Item(IDC_COUNT).SetText("500");
    // The click itself is delivered, but the page's check fails on 500, so the strip returns to
    // tab 1 and the focus to the faulty field.
    ASSERT_TRUE(DialogItem(sheet.GetTabControl()->m_hWnd).ClickTab(2));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
    EXPECT_TRUE(r.Item(IDC_COUNT).HasFocus());
    EXPECT_EQ(notes.m_hWnd, nullptr);  // never shown
    // OK checks the page too, and the sheet stays.
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(IDC_COUNT).HasFocus());
    r.Item(IDC_COUNT).SetText("50");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  const auto requests = boxes.Requests();
  // One message from the tab click and one from the first OK. The second OK finds 50, which is in
  // range, and adds none.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "Please enter an integer between 1 and 100.");
  EXPECT_EQ(settings.count, 50);
  EXPECT_EQ(general.applied, 0);  // never shown, so never applied
}

TEST(PropertySheet, CancelLeavesTheDataUntouched) {
  Settings settings;
  GeneralPage general(settings);
  LimitsPage limits(settings);
  NotesPage notes(settings);
  CPropertySheet sheet("Board setup");
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  sheet.AddPage(&notes);
  platform::ui::ScopedResponder responder([&](Responder& r) {
    r.Item(IDC_NAME).SetText("other");
    // Switching tabs saves "other" into the page's own copy, not into the settings. That makes the
    // check after Cancel meaningful.
    ASSERT_TRUE(DialogItem(sheet.GetTabControl()->m_hWnd).ClickTab(1));
    r.Item(IDC_COUNT).SetText("77");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(settings.name, "board-1");
  EXPECT_EQ(settings.count, 10);
  EXPECT_EQ(general.applied + limits.applied, 0);
  // Reset reaches the two pages that were shown. Notes never had a window and hears nothing.
  EXPECT_EQ(general.resets, 1);
  EXPECT_EQ(limits.resets, 1);
  EXPECT_EQ(notes.resets, 0);
}

TEST(PropertySheet, PagesComeAndGoWhileShownAndApplyFollowsChanges) {
  Settings settings;
  GeneralPage general(settings);
  LimitsPage limits(settings);
  NotesPage notes(settings);
  CPropertySheet sheet("Board setup");
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  platform::ui::ScopedResponder responder([&](Responder& r) {
    CTabCtrl* tabs = sheet.GetTabControl();
    ASSERT_TRUE(r.Item(ID_APPLY_NOW).Exists());
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).IsEnabled());
    // Added while the sheet is open, so the strip must gain a tab at once and not only at the next
    // DoModal.
    sheet.AddPage(&notes);
    EXPECT_EQ(tabs->GetItemCount(), 3);
    EXPECT_TRUE(sheet.SetActivePage(2));
    EXPECT_TRUE(r.Item(IDC_NOTES).IsVisible());
    // The first page goes: the shown page stays, one place to the left.
    sheet.RemovePage(&general);
    // Removal destroys the page's window. The page object is a local of the test and lives on.
    EXPECT_EQ(general.m_hWnd, nullptr);
    EXPECT_EQ(tabs->GetItemCount(), 2);
    // The shown page moves from index 2 to 1 because a page before it went.
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(TabText(tabs, 0), "Limits and speed");
    // The shown page goes: its neighbour is shown.
    sheet.RemovePage(1);
    EXPECT_EQ(sheet.GetActivePage(), &limits);
    EXPECT_TRUE(r.Item(IDC_COUNT).IsVisible());
    // A change enables Apply; Apply applies and leaves the sheet open.
    limits.SetModified();
    EXPECT_TRUE(r.Item(ID_APPLY_NOW).IsEnabled());
    r.Item(IDC_COUNT).SetText("64");
    r.Item(ID_APPLY_NOW).Click();
    EXPECT_EQ(limits.applied, 1);
    EXPECT_EQ(settings.count, 64);
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).IsEnabled());
    EXPECT_TRUE(r.IsOpen());
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Once for Apply and once for OK: OK applies the page again though nothing changed in between.
  EXPECT_EQ(limits.applied, 2);
  EXPECT_EQ(sheet.GetPageCount(), 1);
}

TEST(PropertySheet, WithoutADisplayOrPagesItIsNotShown) {
  Settings settings;
  CPropertySheet empty("Empty");
  // Without pages the answer is -1 whether or not there is a display.
  EXPECT_EQ(empty.DoModal(), -1);
  GeneralPage general(settings);
  CPropertySheet sheet("Board setup");
  sheet.AddPage(&general);
  const char* display = std::getenv("DISPLAY");
  // With a display DoModal would really open the sheet, and no responder is there to close it.
  if (display != nullptr) GTEST_SKIP() << "a display is set";
  EXPECT_EQ(sheet.DoModal(), -1);
  EXPECT_EQ(general.m_hWnd, nullptr);
}

// ---- Wizards ----

struct WizardData {
  // Shared by the three wizard pages, whose data exchange writes straight into it. Unlike the
  // pages above they keep no copies, so a step's values are stored as soon as it is left.
  std::string name = "board-1";
  int count = 10;
  std::string notes;
  // Makes the first step's Next jump over the limits page.
  bool skipLimits = false;
  Log log;
};

// The result is null unless the page's parent window is a sheet. The pages use it in OnSetActive,
// when they have a window inside one.
CPropertySheet* SheetOf(CPropertyPage* page) { return dynamic_cast<CPropertySheet*>(page->GetParent()); }

class WizardGeneral : public CPropertyPage {
 public:
  explicit WizardGeneral(WizardData& d) : CPropertyPage(IDD_PAGE_GENERAL), d(d) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NAME, d.name); }
  // The steps share one row of buttons, so each step sets its own choice whenever it becomes
  // active. Without PSWIZB_BACK the Back button is disabled here.
  BOOL OnSetActive() override {
    SheetOf(this)->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
  }
  LRESULT OnWizardNext() override {
    d.log.push_back("general next");
    // Zero goes on to the following page. A template's ID goes to the page made from that template
    // instead.
    return d.skipLimits ? IDD_PAGE_NOTES : 0;
  }
  WizardData& d;
};

class WizardLimits : public CPropertyPage {
 public:
  explicit WizardLimits(WizardData& d) : CPropertyPage(IDD_PAGE_LIMITS), d(d) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_COUNT, d.count);
    // A number outside 1 to 100 fails the exchange, and Next then keeps the step.
    DDV_MinMaxInt(dx, d.count, 1, 100);
  }
  BOOL OnSetActive() override {
    SheetOf(this)->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
  }
  WizardData& d;
};

class WizardNotes : public CPropertyPage {
 public:
  explicit WizardNotes(WizardData& d) : CPropertyPage(IDD_PAGE_NOTES), d(d) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NOTES, d.notes); }
  BOOL OnSetActive() override {
    // PSWIZB_FINISH puts Finish in Next's place.
    SheetOf(this)->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
  }
  LRESULT OnWizardBack() override {
    d.log.push_back("notes back");
    return 0;
  }
  BOOL OnWizardFinish() override {
    d.log.push_back("finish");
    // The entry is logged first, and the base class then decides whether the wizard may end.
    return CPropertyPage::OnWizardFinish();
  }
  WizardData& d;
};

TEST(Wizard, ThreeStepsWithBackNextAFailedCheckAndFinish) {
  WizardData d;
  WizardGeneral general(d);
  WizardLimits limits(d);
  WizardNotes notes(d);
  CPropertySheet sheet("New board");
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  sheet.AddPage(&notes);
  // Set before DoModal, so the sheet opens with wizard buttons and with its strip hidden.
  sheet.SetWizardMode();
  bool done = false;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  platform::ui::ScopedResponder responder([&](Responder& r) {
    // No strip and no OK: Back (disabled on the first step), Next, Cancel.
    EXPECT_FALSE(platform::ui::DialogItem(sheet.GetTabControl()->m_hWnd).IsVisible());
    EXPECT_FALSE(r.Item(IDOK).Exists());
    EXPECT_FALSE(r.Item(ID_WIZBACK).IsEnabled());
    EXPECT_TRUE(r.Item(ID_WIZNEXT).IsVisible());
    EXPECT_FALSE(r.Item(ID_WIZFINISH).IsVisible());
    r.Item(IDC_NAME).SetText("board-9");
    r.Shot("wizard-1");
    r.Item(ID_WIZNEXT).Click();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(r.Item(ID_WIZBACK).IsEnabled());
    // A failed check keeps the step.
    r.Item(IDC_COUNT).SetText("0");
    // 0 is below the minimum of 1. The message is answered by boxes and the wizard stays at index
    // 1.
    r.Item(ID_WIZNEXT).Click();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    r.Item(IDC_COUNT).SetText("64");
    r.Shot("wizard-2");
    r.Item(ID_WIZNEXT).Click();
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    // The last step offers Finish in Next's place.
    EXPECT_FALSE(r.Item(ID_WIZNEXT).IsVisible());
    EXPECT_TRUE(r.Item(ID_WIZFINISH).IsVisible());
    EXPECT_TRUE(r.Item(ID_WIZFINISH).IsEnabled());
    r.Item(IDC_NOTES).SetText("fresh");
    r.Item(ID_WIZBACK).Click();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // The number was stored when the step was left with Next, so coming back shows it again.
    EXPECT_EQ(r.Item(IDC_COUNT).Text(), "64");
    r.Item(ID_WIZNEXT).Click();
    r.Item(IDC_NOTES).SetText("typed last");
    r.Shot("wizard-3");
    done = true;
    r.Item(ID_WIZFINISH).Click();
  });
  // A finished wizard returns ID_WIZFINISH, not IDOK.
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  ASSERT_TRUE(done);
  EXPECT_EQ(d.name, "board-9");
  EXPECT_EQ(d.count, 64);
  EXPECT_EQ(d.notes, "typed last");  // Finish saves the last step's data
  // "general next" appears once: the other Next clicks were made on the limits page, which logs
  // nothing.
  EXPECT_EQ(d.log, (Log{"general next", "notes back", "finish"}));
}

TEST(Wizard, AStepMayJumpToAPageByItsTemplateAndCancelEndsIt) {
  WizardData d;
  d.skipLimits = true;
  WizardGeneral general(d);
  WizardLimits limits(d);
  WizardNotes notes(d);
  CPropertySheet sheet("New board");
  sheet.AddPage(&general);
  sheet.AddPage(&limits);
  sheet.AddPage(&notes);
  sheet.SetWizardMode();
  platform::ui::ScopedResponder responder([&](Responder& r) {
    // skipLimits makes OnWizardNext return IDD_PAGE_NOTES, so the index goes from 0 to 2 and the
    // limits page never gets a window.
    r.Item(ID_WIZNEXT).Click();
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(limits.m_hWnd, nullptr);  // never shown
    r.Item(IDC_NOTES).SetText("dropped");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Cancel doesn't save the step being shown, so "dropped" never leaves its control.
  EXPECT_EQ(d.notes, "");
}

}  // namespace
