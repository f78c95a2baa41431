/*
 * Drives whole dialogs through their modal or application loop and checks what the user, the
 * program and the members each see. A ScopedResponder's lambda runs while a dialog is open, acting
 * on it as a user would, and the test then checks DoModal's result and the members once the dialog
 * has closed. The dialog classes record what their message maps receive, so the checks cover the
 * order of notifications as well as values. Message boxes and file dialogs get scripted answers,
 * so that none of them waits for a person. The plain dialogs at the end share global records,
 * which a test has to reset before relying on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "platform/ui/tests/res/resource.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// The dialog the tests drive: every control kind, data exchange with checks, and a log of the
// notifications its map received.
class OptionsDialog : public CDialog {
 public:
  OptionsDialog() : CDialog(IDD_OPTIONS) {}

  std::string name = "board";
  int count = 3;
  int verify = BST_CHECKED;
  // Index of the checked button within its radio group, counted from 0: 0 is IDC_ERASE_ALL, 1 is
  // IDC_ERASE_USED and 2 is IDC_KEEP.
  int erase = 1;
  int speed = 2;
  // -1 stands for no selected entry.
  int file = -1;
  std::string notes = "line one\r\nline two";
  std::vector<std::string> log;

  // Fills the lists and sets the spin range before the base call, because the base call loads the
  // members into the controls: speed 2 can select "12 MHz" only once three entries exist.
  BOOL OnInitDialog() override {
    for (const char* s : {"1 MHz", "6 MHz", "12 MHz"}) SendDlgItemMessage(m_hWnd, IDC_SPEED, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (const char* s : {"boot.hex", "app.s19"}) SendDlgItemMessage(m_hWnd, IDC_FILES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessage(m_hWnd, IDC_SPIN, UDM_SETRANGE32, 0, 99);
    SendDlgItemMessage(m_hWnd, IDC_SPIN, UDM_SETPOS32, 0, count);
    // Drops whatever the setup above has logged, so that the log starts with the notifications
    // from loading the members.
    log.clear();
    return CDialog::OnInitDialog();
  }
  // Runs in both directions, loading the controls at the start and saving them on OK. Each DDV
  // check comes straight after the DDX call for its field, because a failed check puts the focus
  // on the field exchanged last.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, name);
    DDV_MaxChars(dx, name, 16);
    DDX_Text(dx, IDC_COUNT, count);
    DDV_MinMaxInt(dx, count, 1, 99);
    DDX_Check(dx, IDC_VERIFY, verify);
    // Takes the id of the group's first button; the value is an index and not an id.
    DDX_Radio(dx, IDC_ERASE_ALL, erase);
    DDX_CBIndex(dx, IDC_SPEED, speed);
    DDX_LBIndex(dx, IDC_FILES, file);
    DDX_Text(dx, IDC_NOTES, notes);
  }
  void OnNameChange() { log.push_back("EN_CHANGE name"); }
  void OnVerify() { log.push_back("BN_CLICKED verify"); }
  void OnSpeed() { log.push_back("CBN_SELCHANGE speed"); }
  void OnFiles() { log.push_back("LBN_SELCHANGE files"); }
  void OnSpin(NMHDR* header, LRESULT* result) {
    const auto* nm = reinterpret_cast<NMUPDOWN*>(header);
    // iPos is the position before the change and iDelta the proposed step, so going from 3 to 4 is
    // logged as "3 1". The zero result below lets the change go ahead.
    log.push_back("UDN_DELTAPOS " + std::to_string(nm->iPos) + " " + std::to_string(nm->iDelta));
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OptionsDialog, CDialog)
  ON_EN_CHANGE(IDC_NAME, &OptionsDialog::OnNameChange)
  ON_BN_CLICKED(IDC_VERIFY, &OptionsDialog::OnVerify)
  ON_CBN_SELCHANGE(IDC_SPEED, &OptionsDialog::OnSpeed)
  ON_LBN_SELCHANGE(IDC_FILES, &OptionsDialog::OnFiles)
  ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN, &OptionsDialog::OnSpin)
END_MESSAGE_MAP()

bool Contains(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

}  // namespace

// Compares the placed controls with the template's own numbers, which are loaded separately, and
// then checks the file that a shot writes.
TEST(Dialogs, ControlsSitAtTheirDialogUnitsAndAShotIsSaved) {
  TempDir shots;
  const char* given = std::getenv("KRV_UI_SHOTS");
  // Copied into a string at once, because changing the environment below may invalidate the
  // pointer from getenv.
  const std::optional<std::string> runFolder = given ? std::optional<std::string>(given) : std::nullopt;
  // Held in an optional so that the variable can be restored before the test ends and the
  // restoring itself checked.
  std::optional<ScopedEnv> shotFolder(std::in_place, "KRV_UI_SHOTS", shots / "shots");
  platform::DialogTemplate tmpl;
  ASSERT_TRUE(platform::LoadDialogTemplate(nullptr, MAKEINTRESOURCE(IDD_OPTIONS), tmpl));
  OptionsDialog dialog;
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Caption(), "Programming options");
    EXPECT_TRUE(IsWindowVisible(r.Dialog()));
    // The template's size is that of the client area, so caption and borders stay out of this
    // comparison.
    RECT frame{0, 0, tmpl.cx, tmpl.cy};
    ASSERT_TRUE(MapDialogRect(r.Dialog(), &frame));
    RECT client{};
    GetClientRect(r.Dialog(), &client);
    EXPECT_EQ(client.right, frame.right);
    EXPECT_EQ(client.bottom, frame.bottom);
    for (const auto& c : tmpl.controls) {
      if (c.id == IDC_STATIC || c.id == IDC_SPIN || c.id == IDC_COUNT) continue;  // the up-down aligns itself and its buddy
      // Position and size, each converted as MapDialogRect converts dialog units.
      RECT place{c.x, c.y, c.cx, c.cy};
      MapDialogRect(r.Dialog(), &place);
      // After mapping, right and bottom hold a width and a height, not edges. Mapping edges
      // instead could differ by a pixel: at 7 pixels per 4 units, 2 units round from 3.5 to 4, so
      // 2 + 2 gives 8, while 4 units give 7.
      const RECT expected{place.left, place.top, place.left + place.right, place.top + place.bottom};
      RECT actual{};
      ASSERT_TRUE(GetWindowRect(r.Item(c.id).Hwnd(), &actual)) << c.id;
      // GetWindowRect answers in screen coordinates, so the corner has to be moved into the
      // dialog's client area first.
      POINT origin{actual.left, actual.top};
      ScreenToClient(r.Dialog(), &origin);
      EXPECT_EQ(origin.x, expected.left) << c.id;
      EXPECT_EQ(origin.y, expected.top) << c.id;
      EXPECT_EQ(actual.right - actual.left, expected.right - expected.left) << c.id;
      EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top) << c.id;
    }
    // The up-down sits on the right edge of its buddy, as high as the buddy.
    RECT buddy{}, spin{};
    GetWindowRect(r.Item(IDC_COUNT).Hwnd(), &buddy);
    GetWindowRect(r.Item(IDC_SPIN).Hwnd(), &spin);
    EXPECT_EQ(spin.top, buddy.top);
    EXPECT_EQ(spin.bottom, buddy.bottom);
    // The up-down overlaps its buddy's right edge by two pixels.
    EXPECT_EQ(spin.left, buddy.right - 2);
    EXPECT_TRUE(r.Shot("options"));
    // A name that leads out of the shot folder must be refused.
    EXPECT_FALSE(r.Shot("../escape"));
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(responder.Calls(), 1);
  const std::string png = ReadAll(shots / "shots/options.png");
  // Stops the test here if the file is missing or too short, before its first bytes are taken.
  ASSERT_GT(png.size(), 8u);
  // These eight bytes open every PNG file. The length is given so that exactly eight are compared.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  shotFolder.reset();  // the tests after this one see the folder the run was given, if any
  const char* after = std::getenv("KRV_UI_SHOTS");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, runFolder);
  // Dialog units follow the dialog font: 8-point sans at 96 dpi.
  const LONG units = GetDialogBaseUnits();
  // The low word is the average character width and the high word the character height, in pixels.
  EXPECT_GT(LOWORD(static_cast<DWORD>(units)), 3);
  EXPECT_GT(HIWORD(static_cast<DWORD>(units)), 10);
}

// One long session with the options dialog: loading, editing, two refused attempts at OK, then a
// good one. The log is cleared between steps, so each check sees only its own notifications.
TEST(Dialogs, AResponderTypesClicksReadsAndCloses) {
  OptionsDialog dialog;
  // Answers the boxes that the failed checks raise, which would otherwise hold up the session, and
  // keeps their texts for the checks below.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  ScopedResponder responder([&](Responder& r) {
    // The members were loaded into the controls.
    EXPECT_EQ(r.Item(IDC_NAME).Text(), "board");
    EXPECT_EQ(r.Item(IDC_COUNT).Text(), "3");
    EXPECT_TRUE(r.Item(IDC_VERIFY).IsChecked());
    EXPECT_FALSE(r.Item(IDC_ERASE_ALL).IsChecked());
    EXPECT_TRUE(r.Item(IDC_ERASE_USED).IsChecked());
    EXPECT_EQ(r.Item(IDC_SPEED).Text(), "12 MHz");
    EXPECT_EQ(r.Item(IDC_NOTES).Text(), "line one\r\nline two");
    EXPECT_TRUE(r.Item(IDC_NAME).HasFocus());  // the first tab stop
    // Loading the edit notified its change, as the program's texts do.
    EXPECT_EQ(dialog.log, std::vector<std::string>{"EN_CHANGE name"});
    dialog.log.clear();

    r.Item(IDC_NAME).SetText("target-7");
    // The number of changes SetText raises is left open, so the test looks for one entry and then
    // clears the log.
    EXPECT_TRUE(Contains(dialog.log, "EN_CHANGE name"));
    dialog.log.clear();
    // The program's own change of an edit is notified too, and gives the first entry of the list
    // compared below.
    dialog.SetDlgItemText(IDC_NAME, "target-8");
    r.Item(IDC_VERIFY).Check(false);
    EXPECT_FALSE(r.Item(IDC_VERIFY).IsChecked());
    r.Item(IDC_KEEP).Click();  // an automatic radio clears the rest of its group
    EXPECT_TRUE(r.Item(IDC_KEEP).IsChecked());
    EXPECT_FALSE(r.Item(IDC_ERASE_USED).IsChecked());
    r.Item(IDC_SPEED).Select("1 MHz");
    r.Item(IDC_FILES).Select(1);
    // Selections the program makes are not notified.
    SendDlgItemMessage(r.Dialog(), IDC_SPEED, CB_SETCURSEL, 1, 0);
    SendDlgItemMessage(r.Dialog(), IDC_FILES, LB_SETCURSEL, 0, 0);
    SendDlgItemMessage(r.Dialog(), IDC_FILES, LB_SETCURSEL, 1, 0);
    SendDlgItemMessage(r.Dialog(), IDC_SPEED, CB_SETCURSEL, 0, 0);
    // An exact comparison: the click on IDC_KEEP leaves no entry because the map has no handler
    // for it, and the four selections made by message add none either.
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"EN_CHANGE name", "BN_CLICKED verify", "CBN_SELCHANGE speed",
                                                    "LBN_SELCHANGE files"}));
    // The up arrow asks the parent first, then sets the buddy.
    r.Item(IDC_SPIN).Click();
    // The parent was asked while the position was still 3; the buddy shows 4 afterwards.
    EXPECT_TRUE(Contains(dialog.log, "UDN_DELTAPOS 3 1"));
    EXPECT_EQ(r.Item(IDC_COUNT).Text(), "4");

    // A value out of range keeps the dialog open with the field focused.
    r.Item(IDC_COUNT).SetText("150");
    r.Item(IDC_NAME).Click();  // focus elsewhere first
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(IDC_COUNT).HasFocus());
    // An ASSERT, as the next line indexes the first request.
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Please enter an integer between 1 and 99.");
    // Not a number at all.
    r.Item(IDC_COUNT).SetText("");
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    // Empty text already fails the conversion to a number, before the range check is reached,
    // hence the different message.
    EXPECT_EQ(boxes.Requests().back().text, "Please enter an integer.");
    r.Item(IDC_COUNT).SetText("42");
    // The bare newline comes back as "\r\n" in the saved member.
    r.Item(IDC_NOTES).SetText("first\nsecond");
    r.Item(IDOK).Click();
    EXPECT_FALSE(r.IsOpen());
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.name, "target-8");
  EXPECT_EQ(dialog.count, 42);
  EXPECT_EQ(dialog.verify, BST_UNCHECKED);
  // 2 is IDC_KEEP, the third button of the group. The speed is 0 because the program's last
  // CB_SETCURSEL chose the first entry.
  EXPECT_EQ(dialog.erase, 2);
  EXPECT_EQ(dialog.speed, 0);
  EXPECT_EQ(dialog.file, 1);
  EXPECT_EQ(dialog.notes, "first\r\nsecond");
}

// Covers Tab in both directions, Return and Escape, first with Cancel disabled and then in a fresh
// dialog with Cancel enabled.
TEST(Dialogs, TheDialogKeyboardMovesTheFocusAndPressesButtons) {
  OptionsDialog dialog;
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.Item(IDC_NAME).HasFocus());
    r.Key(VK_TAB);
    EXPECT_TRUE(r.Item(IDC_COUNT).HasFocus());
    // The true argument turns Tab round, so the focus goes back one stop.
    r.Key(VK_TAB, true);
    EXPECT_TRUE(r.Item(IDC_NAME).HasFocus());
    r.Key(VK_TAB, true);  // wraps to the last tab stop
    EXPECT_TRUE(r.Item(IDCANCEL).HasFocus());
    EnableWindow(r.Item(IDCANCEL).Hwnd(), FALSE);
    r.Key(VK_ESCAPE);  // a disabled Cancel is not pressed
    EXPECT_TRUE(r.IsOpen());
    r.Item(IDC_NAME).SetText("via enter");
    r.Key(VK_RETURN);  // the default button
    EXPECT_FALSE(r.IsOpen());
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.name, "via enter");

  OptionsDialog second;
  // Installed while the first responder is still in scope. IDCANCEL and the unchanged name show
  // that the newer one served this dialog, since the first would have ended it with Return.
  ScopedResponder escape([&](Responder& r) { r.Key(VK_ESCAPE); });
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  EXPECT_EQ(second.name, "board");  // not saved
}

namespace {

// Counts posted user messages; the 1000th ends the dialog.
class CountingDialog : public CDialog {
 public:
  CountingDialog() : CDialog(IDD_OPTIONS) {}
  // The parameters in the order they were handled. Only the dialog's thread writes it, so it needs
  // no lock.
  std::vector<WPARAM> received;
  // Set if a counted message is still handled after EndDialog was called.
  bool afterEnd = false;
  bool ended = false;
  // The thread on which the sent question was answered.
  DWORD sentOn = 0;
  LRESULT OnCount(WPARAM w, LPARAM) {
    if (ended) afterEnd = true;
    received.push_back(w);
    if (received.size() == 1000) {
      ended = true;
      // Only asks the modal loop to end; the handler still returns normally, while the worker may
      // go on posting.
      EndDialog(IDOK);
    }
    return 0;
  }
  LRESULT OnAsk(WPARAM w, LPARAM) {
    sentOn = GetCurrentThreadId();
    // A result that depends on the argument shows that the answer travelled back to the sender: 41
    // gives 42.
    return static_cast<LRESULT>(w + 1);
  }
  int ticks = 0;
  void OnTimer(UINT_PTR id) {
    // Other timers are ignored; the test sets number 5.
    if (id == 5) ++ticks;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingDialog, CDialog)
  ON_MESSAGE(WM_USER + 1, &CountingDialog::OnCount)
  ON_MESSAGE(WM_USER + 2, &CountingDialog::OnAsk)
  ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

// A second thread sends one message and posts many into the dialog while its modal loop runs. This
// pins down the handling thread, the order of posted messages and the cut-off once the dialog has
// ended.
TEST(Dialogs, AWorkerPostsIntoARunningModalLoop) {
  CountingDialog dialog;
  // Declared outside the lambda because the thread outlives it and is joined after DoModal.
  std::thread worker;
  std::atomic<LRESULT> answer{0};
  std::atomic<int> refused{0};
  ScopedResponder responder([&](Responder& r) {
    HWND target = r.Dialog();
    // The handle is captured by value because it is a local of the responder's lambda; the rest
    // belongs to the test body, which waits for the thread.
    worker = std::thread([&, target] {
      // Blocks the worker until the dialog has answered, so the question is settled before the
      // first post.
      answer = SendMessage(target, WM_USER + 2, 41, 0);  // handled on the dialog's thread
      for (WPARAM i = 0; i < 1000; ++i) PostMessage(target, WM_USER + 1, i, 0);
      // Posting on after the end: these are dropped with the window, never handled.
      for (WPARAM i = 1000; i < 100000 && PostMessage(target, WM_USER + 1, i, 0); ++i) {
      }
      refused = 1;
    });
    // Keeps the responder in place until the thousandth message has closed the dialog.
    EXPECT_TRUE(r.WaitUntil([&] { return !r.IsOpen(); }, 20000));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Must come before the checks, which read what the worker wrote, and before the thread object is
  // destroyed, as destroying a joinable thread ends the program.
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  // DoModal ran on this thread, so the handler must have run here too and not on the worker.
  EXPECT_EQ(dialog.sentOn, GetCurrentThreadId());
  ASSERT_EQ(dialog.received.size(), 1000u);
  // Messages posted from one thread arrive in the order they were posted, with no gap or repeat.
  for (WPARAM i = 0; i < 1000; ++i) ASSERT_EQ(dialog.received[i], i);
  EXPECT_FALSE(dialog.afterEnd);
  EXPECT_EQ(refused.load(), 1);
}

TEST(Dialogs, ATimerTicksInAModalDialog) {
  CountingDialog dialog;
  ScopedResponder responder([&](Responder& r) {
    // Taken before the timer is set, so three ticks of 100 ms cannot appear to take less than 300
    // ms.
    const auto start = std::chrono::steady_clock::now();
    dialog.SetTimer(5, 100, nullptr);
    EXPECT_TRUE(r.WaitUntil([&] { return dialog.ticks >= 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    dialog.KillTimer(5);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

namespace {

// A dialog allowed to run without a display. A timer ends it with its own result, so it needs
// neither a user nor a responder.
class UnattendedDialog : public CDialog {
 public:
  UnattendedDialog() : CDialog(IDD_UNATTENDED) {}
  bool RunsUnattended() const override { return true; }
  // Starts as true, so the test's false can only come from the timer handler having run.
  bool wasVisible = true;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(1, 10, nullptr);
    return TRUE;
  }
  void OnTimer(UINT_PTR) {
    // Read before EndDialog, which would hide the window anyway and make the value meaningless.
    wasVisible = IsWindowVisible();
    KillTimer(1);
    EndDialog(7);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(UnattendedDialog, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

// With no display, an ordinary dialog is refused with -1 and a line on stderr, while boxes and
// file dialogs fall back to the answer that changes nothing. Scripted answers still take effect.
TEST(Dialogs, WithoutADisplayDialogsAreNotShownUnlessTheyRunUnattended) {
  DisplayEnvironment none(nullptr);
  OptionsDialog dialog;
  testing::internal::CaptureStderr();
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Programming options: not shown (no display)\n");
  UnattendedDialog unattended;
  EXPECT_EQ(unattended.DoModal(), 7);
  EXPECT_FALSE(unattended.wasVisible);
  // Boxes print and answer cautiously; a responder or answer always wins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(AfxMessageBox("Erase the flash?", MB_YESNO), IDNO);
  // Only the end of the line is checked, so the text printed before the colon is left open.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(": Erase the flash?\n"), std::string::npos);
  {
    // Counts only inside this block; the same question without it was answered IDNO above.
    platform::ScopedMessageBoxAnswer yes(IDYES);
    EXPECT_EQ(AfxMessageBox(IDS_ASK, MB_YESNO), IDYES);
    EXPECT_EQ(yes.Requests().at(0).text, "Start programming?");
  }
  // The filter is a row of label and pattern pairs separated by bars and closed by a double bar:
  // two pairs here, the second with the pattern "*.*".
  CFileDialog open(TRUE, "hex", nullptr, OFN_FILEMUSTEXIST, "Hex files (*.hex)|*.hex|All files|*.*||");
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{"/work/images/app.hex"});
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/work/images/app.hex");
    EXPECT_EQ(open.GetFileName(), "app.hex");
    EXPECT_EQ(open.GetFileExt(), "hex");
    // The title is the file name without its extension.
    EXPECT_EQ(open.GetFileTitle(), "app");
    EXPECT_EQ(open.GetFolderPath(), "/work/images");
    ASSERT_EQ(answer.Requests().at(0).filters.size(), 2u);
    EXPECT_EQ(answer.Requests()[0].filters[1].second, "*.*");
  }
  CFileDialog many(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
  // Two paths for one request, which the dialog accepts because it allows multiple selection.
  platform::ScopedFileAnswer answer(std::vector<std::string>{"/d/a.hex", "/d/b.hex"});
  ASSERT_EQ(many.DoModal(), IDOK);
  EXPECT_EQ(many.GetPathNames(), (std::vector<std::string>{"/d/a.hex", "/d/b.hex"}));
}

TEST(Dialogs, ModelessDialogsTakeATemplateByNumberAsByName) {
  OptionsDialog dialog;
  ASSERT_TRUE(dialog.Create(MAKEINTRESOURCE(IDD_OPTIONS)));
  // Five is the length of "board": Create loads the members just as DoModal does.
  EXPECT_EQ(dialog.GetDlgItem(IDC_NAME)->GetWindowTextLength(), 5);
  EXPECT_TRUE(dialog.DestroyWindow());
}

TEST(Dialogs, ModelessDialogsTakeTheirKeysThroughTheApplicationLoop) {
  OptionsDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_OPTIONS));
  ASSERT_NE(dialog.m_hWnd, nullptr);
  EXPECT_FALSE(dialog.IsWindowVisible());  // the template has no WS_VISIBLE
  EXPECT_EQ(dialog.GetDlgItem(IDC_NAME)->GetWindowTextLength(), 5);
  // A dialog unit is a quarter of the base width and an eighth of the base height, so 4 by 8 units
  // map to exactly one base unit each way.
  RECT r{0, 0, 4, 8};
  ASSERT_TRUE(dialog.MapDialogRect(&r));
  EXPECT_EQ(static_cast<DWORD>(MAKELONG(static_cast<WORD>(r.right), static_cast<WORD>(r.bottom))),
            static_cast<DWORD>(GetDialogBaseUnits()));
  dialog.ShowWindow(SW_SHOW);
  // A posted Escape reaches the dialog through PreTranslateMessage, as an application loop does.
  PostMessage(::GetDlgItem(dialog.m_hWnd, IDC_NAME), WM_KEYDOWN, VK_ESCAPE, 0);
  MSG msg;
  // Works off what is queued and stops when the queue is empty, so the test cannot hang the way a
  // GetMessage loop could.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A message the dialog has taken must not be dispatched as well, or the key would be handled
    // twice. The key was posted to the edit, yet the dialog still recognises it.
    if (!dialog.PreTranslateMessage(&msg)) DispatchMessage(&msg);
  }
  EXPECT_FALSE(dialog.IsWindowVisible());  // EndDialog hides a modeless dialog
  // Kept aside because the object has lost its handle once the window is destroyed.
  HWND hwnd = dialog.m_hWnd;
  EXPECT_TRUE(dialog.DestroyWindow());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dialog.m_hWnd, nullptr);  // detached with the window's last message
}

namespace {

// What the plain dialogs below heard: commands and system commands.
std::vector<std::pair<UINT, WPARAM>> g_dialogExtrasHeard;
LONG g_dialogExtrasWidest = 0;  // the widest owner-drawn line
// A bare dialog procedure without a class behind it. It records commands with their full
// parameter, ends the dialog on IDCANCEL, and answers true for WM_INITDIALOG only, which leaves
// the first focus to the system.
INT_PTR DialogExtrasProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND || message == WM_SYSCOMMAND) g_dialogExtrasHeard.emplace_back(message, wParam);
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
  if (message == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // Nothing is drawn; only the width of the offered line is kept.
    g_dialogExtrasWidest = std::max(g_dialogExtrasWidest, item->rcItem.right - item->rcItem.left);
  }
  return message == WM_INITDIALOG;
}

// Builds a template in code holding a single list box; the caller chooses the menu.
platform::DialogTemplate DialogExtrasTemplate(const std::string& menu) {
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 200;
  t.cy = 120;
  t.caption = "Extras";
  t.menu = menu;
  platform::DialogControl list;
  list.id = 7501;
  list.className = "ListBox";
  // Owner drawing sends each line to the dialog procedure as WM_DRAWITEM, and LBS_HASSTRINGS makes
  // the list keep the texts all the same.
  list.style =
      WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
  list.x = list.y = 7;
  list.cx = 120;
  list.cy = 80;
  t.controls.push_back(list);
  return t;
}

}  // namespace

TEST(Dialogs, ATemplatesMenuIsTheDialogsMenuBarAboveItsControls) {
  g_dialogExtrasHeard.clear();
  const platform::DialogTemplate withMenu = DialogExtrasTemplate(std::to_string(IDR_MAIN));
  ScopedResponder responder([&](Responder& r) {
    HWND dialog = r.Dialog();
    ASSERT_NE(GetMenu(dialog), nullptr);
    EXPECT_TRUE(platform::ui::ChooseMenuCommand(dialog, ID_NOBODY));
    // The controls keep their client coordinates; the bar stands above the client area.
    RECT list{};
    GetWindowRect(r.Item(7501).Hwnd(), &list);
    POINT origin{list.left, list.top};
    ScreenToClient(dialog, &origin);
    // The list's place in the template, in dialog units; only the mapped top is compared, since a
    // menu bar counted into the client area would shift it down.
    RECT place{7, 7, 0, 0};
    MapDialogRect(dialog, &place);
    EXPECT_EQ(origin.y, place.top);
    r.Shot("dialog_menu_bar");
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, withMenu, nullptr, &DialogExtrasProc, 0), IDCANCEL);
  ASSERT_FALSE(g_dialogExtrasHeard.empty());
  // Chosen from a menu, the command has a zero high word, so the whole parameter equals the id.
  EXPECT_EQ(g_dialogExtrasHeard[0], std::make_pair(WM_COMMAND, static_cast<WPARAM>(ID_NOBODY)));
}

TEST(Dialogs, ListBoxTopIndexAndHorizontalExtent) {
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(7501).Hwnd();
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
    for (int i = 0; i < 50; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line"));
    EXPECT_EQ(SendMessage(list, LB_SETTOPINDEX, 20, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 20);
    // Fifty lines have the indices 0 to 49, so 50 is refused.
    EXPECT_EQ(SendMessage(list, LB_SETTOPINDEX, 50, 0), LB_ERR);
    // The last line at the top is as far as the list scrolls: its last page.
    SendMessage(list, LB_SETTOPINDEX, 49, 0);
    const LRESULT last = SendMessage(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(last, 20);
    EXPECT_LT(last, 49);
    EXPECT_EQ(SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0), 0);
    SendMessage(list, LB_SETHORIZONTALEXTENT, 900, 0);
    EXPECT_EQ(SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0), 900);
    // The lines are drawn as wide as the extent, which the list scrolls over sideways.
    g_dialogExtrasWidest = 0;
    TempDir shots;
    // Saving the picture makes the list draw its lines, which is what fills in the width checked
    // next.
    EXPECT_TRUE(platform::ui::SaveWindowPng(list, shots.Path() + "/list.png"));
    EXPECT_GE(g_dialogExtrasWidest, 900);
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, DialogExtrasTemplate(""), nullptr, &DialogExtrasProc, 0), IDCANCEL);
}

TEST(Dialogs, IconsAndTheSystemMenusItems) {
  g_dialogExtrasHeard.clear();
  HICON red = LoadIcon(nullptr, MAKEINTRESOURCE(IDI_RED));
  ASSERT_NE(red, nullptr);
  ScopedResponder responder([&](Responder& r) {
    HWND dialog = r.Dialog();
    EXPECT_EQ(SendMessage(dialog, WM_QUERYDRAGICON, 0, 0), 0);
    // WM_SETICON answers the icon it replaces: none the first time, the red one the second.
    EXPECT_EQ(SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(red)), 0);
    EXPECT_EQ(SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(red)), reinterpret_cast<LRESULT>(red));
    EXPECT_EQ(SendMessage(dialog, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(red));
    EXPECT_EQ(SendMessage(dialog, WM_GETICON, ICON_SMALL, 0), 0);
    // Unanswered, the drag icon is the big icon.
    EXPECT_EQ(SendMessage(dialog, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(red));

    HMENU system = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(system, nullptr);
    // Asking again must give the same menu, or items appended through one handle would be missing
    // from the other.
    EXPECT_EQ(GetSystemMenu(dialog, FALSE), system);
    EXPECT_EQ(GetSystemMenu(r.Item(7501).Hwnd(), FALSE), nullptr);      // a child has none
    EXPECT_FALSE(platform::ui::ChooseSystemMenuCommand(dialog, 0x10));  // nothing appended yet
    AppendMenu(system, MF_SEPARATOR, 0, nullptr);
    AppendMenu(system, MF_STRING, 0x10, "&About Extras...");
    AppendMenu(system, MF_STRING | MF_GRAYED, 0x20, "Grayed");
    EXPECT_TRUE(platform::ui::ChooseSystemMenuCommand(dialog, 0x10));
    EXPECT_FALSE(platform::ui::ChooseSystemMenuCommand(dialog, 0x20));
    EXPECT_FALSE(platform::ui::ChooseSystemMenuCommand(dialog, 0x30));
    // Reverting gives up the changed menu, so the old handle must not be used after this.
    EXPECT_EQ(GetSystemMenu(dialog, TRUE), nullptr);  // reverted: dropped
    EXPECT_FALSE(platform::ui::ChooseSystemMenuCommand(dialog, 0x10));
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, DialogExtrasTemplate(""), nullptr, &DialogExtrasProc, 0), IDCANCEL);
  std::vector<WPARAM> system;
  for (const auto& [message, command] : g_dialogExtrasHeard)
    if (message == WM_SYSCOMMAND) system.push_back(command);
  // One entry only: the grayed, unknown and reverted choices sent no command to the dialog.
  EXPECT_EQ(system, std::vector<WPARAM>{0x10});
  // Destroyed only after the dialog, which was using it as its icon, has closed.
  DestroyIcon(red);
}
