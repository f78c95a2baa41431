// The command and log window control: its registration, the view-server and log-window members,
// and the window a user sees, worked through the log list, the context menu and the setup dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/base/tests/FakeCfgProfile.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "platform/core/Clipboard.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/UiClipboard.h"
#include "tools/logpane/LogView.h"
#include "tools/logpane/Logpane.h"
#include "tools/logpane/res/resource.h"
#include "tools/logpane/tests/LogpaneFixture.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// Drives the control from three sides: its registry entries, its COM interfaces without a window,
// and the window as a user works it. User actions are simulated by a right click whose menu is
// answered in advance, and results are read from the list control, the log list, saved files, the
// clipboard or the host profile. Because refreshes travel as window messages, the tests pump
// before they compare rows. The throttling test creates the control's class directly, so that it
// can replace the view's clock.
constexpr const char* kLogpaneClassKey = "CLSID\\{462BFA07-19D5-4CBA-9F92-2F8C75FFDF93}";

// Reads in binary mode, so two files compare byte for byte with their line ends. A file that
// cannot be opened gives an empty string, so comparing two results alone does not prove that
// either file exists.
std::string LogpaneFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The GUI description the host's reader finds.
class LogpaneInfoReader : public CZebViewSrvInfoObj {
 public:
  // Each callback keeps its value here for the test to compare after the registry has been read.
  // The hotkey callbacks below accept their input and drop it.
  std::string menu, tip, message, bitmapModule;
  ULONG bitmap = 0, menuCat = 0, toolbarCat = 0;
  const std::string& FrameName() const { return m_strFrameName; }
  const std::string& ViewServer() const { return m_strViewServer; }

 protected:
  void OnMenuString(const char* text) override { menu = text; }
  void OnTooltipString(const char* text) override { tip = text; }
  void OnMessageString(const char* text) override { message = text; }
  BOOL OnToolboxBitmapModule(const char* path) override {
    bitmapModule = path;
    return TRUE;
  }
  void OnToolboxBitmapIndex(ULONG index) override { bitmap = index; }
  BOOL OnHotkeyModule(const char*) override { return TRUE; }
  void OnHotkeyIndex(ULONG) override {}
  void OnMenuCat(ULONG category) override { menuCat = category; }
  void OnToolbarCat(ULONG category) override { toolbarCat = category; }
};

// A clock the test moves.
class LogpaneStepClock : public CZebClock {
 public:
  ULONGLONG Milliseconds() const override { return now; }
  // The tests advance this by hand, so 100 ms pass without waiting and the outcome does not depend
  // on the machine's speed.
  ULONGLONG now = 1000;
};

// Adds the user's side to the fixture: right clicks that open the context menu and pick from it,
// and a way to fill the view to a known number of rows.
class LogpaneTest : public LogpaneFixture {
 protected:
  // The user's right click at x (client coordinates of the view), below the rows (the selection
  // stays), with the menu answered by `choose`; false when the view took no click.
  bool RightClick(int x, UINT (*choose)(HMENU, void*), void* context = nullptr) {
    // The answer must be in place before the click, because the menu opens while the click is
    // handled. `choose` is a plain function pointer, so its lambdas cannot capture and pass their
    // findings out through `context`.
    platform::ui::ScopedMenuAnswer answer(choose, context);
    const bool clicked = platform::ui::UserClick(view_, BelowTheRows(x), true);
    Pump();
    // Exactly one menu must have opened. A click that was delivered but brought up no menu counts
    // as a failure too.
    return clicked && answer.Calls() == 1;
  }
  // The default x of 20 lies in the first column, which is 50 wide.
  bool Choose(UINT command, int x = 20) {
    platform::ui::ScopedMenuAnswer answer(command);
    const bool clicked = platform::ui::UserClick(view_, BelowTheRows(x), true);
    Pump();
    return clicked && answer.Calls() == 1;
  }
  POINT BelowTheRows(int x) const {
    RECT last{};
    // For this message `left` is an input that selects which rectangle is wanted, and the call
    // then overwrites it with the row's bounds.
    last.left = LVIR_BOUNDS;
    const int rows = Rows();
    if (rows == 0 ||
        !SendMessage(view_, LVM_GETITEMRECT, static_cast<WPARAM>(rows - 1), reinterpret_cast<LPARAM>(&last)))
      return POINT{x, 40};
    // Four pixels below the last row, but no lower than 290, which keeps the click inside the
    // control's height of 300.
    return POINT{x, std::min<int>(last.bottom + 4, 290)};
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) Log(2, "src", "line " + std::to_string(i));
    // Waits for the view to match the whole list, not just the `n` new entries. On a paused view
    // that has fallen behind, this would run into the timeout.
    ASSERT_TRUE(PumpUntil([&] { return Rows() == Count(); }));
  }
};

TEST_F(LogpaneTest, RegistrationWritesTheScriptsKeysAndTheReaderFindsTheViewServer) {
  const std::string module = KRV_BIN_DIR "/logpane.so";
  const std::string key = kLogpaneClassKey;
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr), "KRV Command- and Log Window");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\ProgID").c_str(), nullptr), "KRV.Logpane.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), "ThreadingModel"), "Apartment");
  // The resource references are compared as literal text, including the blank before -202 in the
  // icon entry, which the bitmap entry does not have.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\ToolboxBitmap32").c_str(), nullptr), module + ",104");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\DefaultIcon").c_str(), nullptr), module + ", -202");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\MiscStatus\\1").c_str(), nullptr), "131473");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\ToolFrameItems\\ActivateHotkey").c_str(), nullptr), module + ",-1");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\AuxUserType\\2").c_str(), nullptr), "ZEB Command and Log Window");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\AuxUserType\\3").c_str(), nullptr), "Logpane");
  // The class id is written in lower case here, while the key above uses upper case. Registry key
  // names ignore case, but this is a value and is compared exactly.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Logpane.4.5\\CLSID", nullptr), "{462bfa07-19d5-4cba-9f92-2f8c75ffdf93}");
  for (const char* sub : {"\\Control", "\\Insertable", "\\Programmable"}) {
    // These keys only have to exist. Their contents are not looked at, and the handle is closed
    // only if the key was opened.
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, (key + sub).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS) << sub;
    if (k) RegCloseKey(k);
  }
  LogpaneInfoReader reader;
  // The name looked up is the short one registered under AuxUserType\3, and the longer one under
  // AuxUserType\2 comes back as the frame name.
  ASSERT_TRUE(reader.InitZebViewSrvFromRegistry("Logpane"));
  EXPECT_EQ(reader.ViewServer(), "Logpane");
  EXPECT_EQ(reader.FrameName(), "ZEB Command and Log Window");
  EXPECT_EQ(reader.menu, "&Command Window");
  EXPECT_EQ(reader.tip, "Command Window");
  EXPECT_EQ(reader.bitmap, 104u);
  EXPECT_EQ(reader.menuCat, 5u);

  HMODULE library = LoadLibrary(module.c_str());
  ASSERT_NE(library, nullptr);
  // Calls the module's own export, so the checks below see exactly what unregistering removes.
  auto unregister = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllUnregisterServer"));
  ASSERT_EQ(unregister(), S_OK);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Logpane.4.5\\CLSID", nullptr), "<missing>");
  EXPECT_FALSE(LogpaneInfoReader().InitZebViewSrvFromRegistry("Logpane"));
  // The library may go only after the call, since `unregister` points into it.
  FreeLibrary(library);
}

TEST_F(LogpaneTest, ViewServerMembersWithoutWindowListOrStorage) {
  ComPtr<IZebViewSrv> server;
  // The object is created without a container or window, so each call below meets a control that
  // has no view yet.
  ASSERT_EQ(platform::CreateInstanceByProgId(kLogpaneProgId, &server), S_OK);
  Bstr text;
  EXPECT_EQ(server->GetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "KRV Command- and Log Window");
  BSTR title = nullptr;
  // The call fails and must leave the out parameter null, so that a caller has no string to free.
  EXPECT_EQ(server->GetTitle(&title), E_INVALIDARG);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(server->Init(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(server->StoreSettings(), S_OK);
  EXPECT_EQ(server->RestoreSettings(), S_OK);
  ComPtr<IUnknown> debug;
  EXPECT_EQ(server->GetDbgServer(&debug), S_FALSE);
  EXPECT_EQ(server->InitFuncServerIntf(nullptr, nullptr, 0), E_INVALIDARG);

  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(server->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  EXPECT_EQ(commands->Exec(nullptr, ID_LOG_CLEAR, OLECMDEXECOPT_SHOWHELP, nullptr, nullptr), OLECMDERR_E_DISABLED);
  // The answer is about the group, although the command array is null as well.
  EXPECT_EQ(commands->QueryStatus(nullptr, 1, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);

  // Before the window: the log list attaches, the view parts do nothing, the setup shows nothing.
  ComPtr<IZEBLogWin> win;
  ASSERT_EQ(server->QueryInterface(IID_PPV_ARGS(&win)), S_OK);
  // Preset to the opposite of the expected answer, so the check proves that the call writes its
  // result. `accepted` and `visible` below are preset for the same reason. Pausing reports S_OK
  // here but leaves no state behind, because there is no view to hold it.
  BOOL paused = TRUE;
  EXPECT_EQ(win->SetPauseScrolling(TRUE), S_OK);
  EXPECT_EQ(win->GetPauseScrolling(&paused), S_OK);
  EXPECT_FALSE(paused);
  EXPECT_EQ(win->SetLogList(list_.Get()), S_OK);
  // Any COM object can be passed in, but one that offers no log list is refused with E_FAIL.
  EXPECT_EQ(win->SetLogList(server.Get()), E_FAIL);  // no log list
  ComPtr<IZEBSetupDialog> setup;
  ASSERT_EQ(server->QueryInterface(IID_PPV_ARGS(&setup)), S_OK);
  BOOL accepted = TRUE;
  EXPECT_EQ(setup->ShowSetupDialog(nullptr, &accepted), S_FALSE);
  EXPECT_FALSE(accepted);
  ComPtr<IZEBLogpane> pane;
  ASSERT_EQ(server->QueryInterface(IID_PPV_ARGS(&pane)), S_OK);
  EXPECT_EQ(pane->SetCommandText(Bstr("").Get(), TRUE), E_INVALIDARG);
  BOOL visible = TRUE;
  EXPECT_EQ(pane->IsCommandBarVisible(&visible), S_OK);
  EXPECT_FALSE(visible);
  EXPECT_EQ(server->Cleanup(), S_OK);
}

TEST_F(LogpaneTest, EntriesFromAWorkerThreadShowColouredWithTheNewestInView) {
  // A zone half an hour off whole hours: the view reads it when it is made.
  ScopedTimeZone zone("XST-5:30");
  OpenWindow();
  // The main thread pumps no messages while it waits in join, so logging from the worker must not
  // depend on the window thread answering. The rows appear only in the PumpUntil that follows.
  std::thread worker([&] {
    for (int i = 0; i < 120; ++i) {
      // The last three entries get kinds 0, 1 and 4, shown as Error, Warning and Success, and the
      // other 117 get kind 2. The row numbers 116 to 119 used below rely on this.
      const LONG kind = i == 117 ? 0 : i == 118 ? 1 : i == 119 ? 4 : 2;
      sink_->LogMessage(kind, Bstr("worker").Get(), Bstr("entry " + std::to_string(i)).Get());
    }
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 120; }));
  // The newest row lies in the client area.
  const int top = static_cast<int>(SendMessage(view_, LVM_GETTOPINDEX, 0, 0));
  RECT client{}, newest{};
  ::GetClientRect(view_, &client);
  newest.left = LVIR_BOUNDS;
  SendMessage(view_, LVM_GETITEMRECT, 119, reinterpret_cast<LPARAM>(&newest));
  EXPECT_GE(newest.top, 0);
  EXPECT_LT(newest.top, client.bottom);
  // A top index above 0 shows that the view has scrolled, and that the newest row is not in sight
  // merely because all rows fit.
  EXPECT_GT(top, 0);
  // The first cell holds the entry's index in the list, so it is the list's first index plus the
  // row.
  EXPECT_EQ(Cell(117, 0), std::to_string(First() + 117));
  EXPECT_EQ(Cell(117, 1), "Error");
  EXPECT_EQ(Cell(118, 1), "Warning");
  EXPECT_EQ(Cell(119, 1), "Success");
  EXPECT_EQ(Cell(119, 3), "worker");
  EXPECT_EQ(Cell(119, 4), "entry 119");
  EXPECT_EQ(Cell(119, 2).size(), 12u);  // hh:mm:ss.mmm, the local time the list writes too
  Bstr line;
  ASSERT_EQ(list_->GetEntryText(First() + 119, &line), S_OK);
  // The list formats its line on its own, so finding the cell's text in it shows that both convert
  // the time with the same zone, half hour included.
  EXPECT_NE(line.Utf8().find(Cell(119, 2)), std::string::npos) << line.Utf8();
  // The kinds' images: error 2, warning 1, info 0, others none.
  for (auto [row, image] : {std::pair{117, 2}, {118, 1}, {116, 0}, {119, -1}}) {
    LVITEM item{};
    // Only the image is asked for. The row is named in `iItem`, because this message does not take
    // it from wParam.
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = -1;
    SendMessage(view_, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, image) << row;
  }
  // The kinds' colours as the view answers the list's drawing: error red, warning blue, success
  // green, others the list's own.
  HWND frame = ::GetParent(view_);
  // Sends the frame the same notification the list control sends its parent before painting a row,
  // and returns the text colour the frame filled in.
  auto colourOf = [&](int row) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr = NMHDR{view_, static_cast<UINT_PTR>(0xE900), NM_CUSTOMDRAW};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    const LRESULT answer = SendMessage(frame, WM_NOTIFY, 0xE900, reinterpret_cast<LPARAM>(&draw));
    // CDRF_NEWFONT tells the list control that the drawing attributes were changed. It is expected
    // for rows that keep the list's own colour too.
    EXPECT_EQ(answer, CDRF_NEWFONT) << row;
    return draw.clrText;
  };
  EXPECT_EQ(colourOf(117), RGB(255, 0, 0));
  EXPECT_EQ(colourOf(118), RGB(0, 0, 255));
  EXPECT_EQ(colourOf(119), RGB(0, 128, 0));
  EXPECT_EQ(colourOf(116), static_cast<COLORREF>(SendMessage(view_, LVM_GETTEXTCOLOR, 0, 0)));
  // And as drawn: the error row's first letter is red, an info row's is not.
  auto near = [](COLORREF a, COLORREF b) {
    // Glyph edges are blended with the background, so each channel may be off by up to 59. A pixel
    // of (200, 40, 40) still counts as red, while (190, 40, 40) does not, being 65 away.
    return std::abs(GetRValue(a) - GetRValue(b)) < 60 && std::abs(GetGValue(a) - GetGValue(b)) < 60 &&
           std::abs(GetBValue(a) - GetBValue(b)) < 60;
  };
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessage(view_, LVM_GETITEMRECT, 117, reinterpret_cast<LPARAM>(&r));
  const int height = r.bottom - r.top;
  // A negative x means not found and also ends both loops below. The search covers x from 53 to
  // 61, just inside the type column that begins at 50, where the word "Error" starts.
  POINT red{-1, -1};
  for (int y = r.top - height / 2; y < r.bottom && red.x < 0; ++y)
    for (int x = 53; x < 62 && red.x < 0; ++x)
      if (near(platform::ui::WindowPixel(view_, POINT{x, y}), RGB(255, 0, 0))) red = POINT{x, y};
  EXPECT_GE(red.x, 0);
  // Two row heights further up at the same x lies a row of kind 2, so red there would mean that
  // the colour is not limited to the error row.
  EXPECT_FALSE(near(platform::ui::WindowPixel(view_, POINT{red.x, red.y - 2 * height}), RGB(255, 0, 0)));
  platform::ui::ShotWindow(host_.m_hWnd, "logpane-window");
  EXPECT_EQ(platform::ui::LayoutFaults(host_.m_hWnd), std::vector<std::string>{});  // the time column whole
}

TEST_F(LogpaneTest, TwoChangeEventsGiveTwoRefreshMessagesAndTheFrameFollowsTheObjectRects) {
  OpenWindow();
  ComPtr<_IZEBLogListEvents> events;
  ASSERT_EQ(control_.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&events)), S_OK);
  // Calls the event interface directly, in place of the log list, so the number of notifications
  // is known exactly.
  EXPECT_EQ(events->OnLogListChanged(0, 0), S_OK);
  EXPECT_EQ(events->OnLogListChanged(0, 0), S_OK);
  int handled = 0;
  MSG m;
  // The filter takes out only the refresh messages of this view and leaves others queued. Two are
  // expected, so a second event must post its own message even while the first is still waiting.
  while (PeekMessage(&m, view_, WM_LOGVIEW_REFRESH, WM_LOGVIEW_REFRESH, PM_REMOVE)) {
    ++handled;
    DispatchMessage(&m);
  }
  EXPECT_EQ(handled, 2);

  // New object rectangles from the container: the frame follows the control's size.
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(control_.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&inPlace)), S_OK);
  // The size differs from the 600 by 300 of the opening, so the frame has to move to pass: 410 -
  // 10 gives 400 and 210 - 10 gives 200.
  const RECT place{10, 10, 410, 210};
  ASSERT_EQ(inPlace->SetObjectRects(&place, &place), S_OK);
  RECT frame{};
  ::GetWindowRect(::GetParent(view_), &frame);
  EXPECT_EQ(frame.right - frame.left, 400);
  EXPECT_EQ(frame.bottom - frame.top, 200);
}

TEST_F(LogpaneTest, AFullListThatKeepsDroppingResetsRowsAtMostEvery100Milliseconds) {
  ASSERT_EQ(list_->SetLimits(10, 1), S_OK);
  AfxEnableControlContainer();
  ASSERT_TRUE(host_.CreateEx(0, nullptr, "Log window", WS_CAPTION | WS_VISIBLE, 0, 0, 640, 400, nullptr, 0));
  // The control of this program's own code, so that its view takes the test's clock.
  ComPtr<CoLogpane> pane;
  ASSERT_EQ(platform::CreateInstance(&pane), S_OK);
  RECT place{0, 0, 600, 300};
  ASSERT_NE(pane->CreateControlWindow(host_.m_hWnd, place), nullptr);
  CLogView* view = pane->GetView();
  ASSERT_NE(view, nullptr);
  LogpaneStepClock clock;
  // The clock goes in before the list is attached, so every refresh caused by that list is timed
  // by it. The view keeps using this local object, which is why the window is destroyed before the
  // test ends.
  view->SetClock(&clock);
  ASSERT_EQ(pane->SetLogList(list_.Get()), S_OK);
  for (int i = 0; i < 10; ++i) Log(2, "s", "fill " + std::to_string(i));
  ASSERT_TRUE(PumpUntil([&] { return view->GetStoredCount() == 10; }));
  // The view's first index once the list is full, kept so that the first reset can be told from no
  // change.
  const LONG start = view->GetFirstIndex();
  auto logAndSettle = [&] {
    Log(2, "s", "more");
    // Waiting for the count alone would end at once, since it is already 10. The queue must be
    // empty as well, and PM_NOREMOVE only looks, leaving the message for Pump to dispatch.
    MSG waiting;
    ASSERT_TRUE(
        PumpUntil([&] { return view->GetStoredCount() == 10 && !PeekMessage(&waiting, nullptr, 0, 0, PM_NOREMOVE); }));
  };
  // The clock goes from 1000 to 1100, so the entry logged next finds a full interval behind it.
  clock.now += 100;
  logAndSettle();  // due: the head moved and 100 ms passed
  EXPECT_EQ(view->GetFirstIndex(), First());
  const LONG reset = view->GetFirstIndex();
  EXPECT_NE(reset, start);
  EXPECT_EQ(SendMessage(view->m_hWnd, LVM_GETITEMCOUNT, 0, 0), 10);  // the rows stay after the reset
  // At 1100 no time has passed since the reset. This entry and the one at 1150 move the list's
  // head, but the view must stay at `reset`.
  logAndSettle();
  clock.now += 50;
  logAndSettle();  // 50 ms: nothing changes
  EXPECT_EQ(view->GetFirstIndex(), reset);
  // The clock reaches 1200, exactly 100 ms after the reset at 1100, so the limit itself already
  // counts as due and the view catches up with the list.
  clock.now += 50;
  logAndSettle();  // 100 ms after the last reset
  EXPECT_EQ(view->GetFirstIndex(), First());
  // Detaching comes first, so no further change of the list can reach the window that is destroyed
  // next.
  ASSERT_EQ(pane->SetLogList(nullptr), S_OK);
  ::DestroyWindow(pane->m_hWnd);
  pane->Cleanup();
}

TEST_F(LogpaneTest, PauseKeepsTheRowsWhileClearAndSaveStillActAndDetachingEmptiesTheView) {
  OpenWindow();
  Fill(5);
  ASSERT_EQ(win_->SetPauseScrolling(TRUE), S_OK);
  Log(2, "s", "while paused");
  Pump();
  Pump();
  // The sixth entry is in the list but not in the view: pausing stops the display, not the
  // logging.
  EXPECT_EQ(Rows(), 5);
  const std::string saved = dir_ + "/paused.log", direct = dir_ + "/direct.log";
  {
    // Answers the file dialog in advance with this path, and the requests it records show how the
    // dialog was set up. The scope ends the answer before the list saves on its own.
    platform::ScopedFileAnswer file({saved});
    ASSERT_TRUE(Choose(ID_LOG_SAVE));
    ASSERT_EQ(file.Requests().size(), 1u);
    EXPECT_EQ(file.Requests()[0].kind, platform::FileRequest::kSave);
    EXPECT_EQ(file.Requests()[0].title, "Save messages to file");
    EXPECT_EQ(file.Requests()[0].defaultExtension, "log");
  }
  ASSERT_EQ(list_->SaveToFile(Bstr(direct).Get(), 0), S_OK);
  EXPECT_EQ(LogpaneFileText(saved), LogpaneFileText(direct));
  // Saving works on the list rather than on the rows shown, so the entry logged during the pause
  // must be in the file.
  EXPECT_NE(LogpaneFileText(saved).find("while paused"), std::string::npos);
  ASSERT_TRUE(Choose(ID_LOG_CLEAR));
  EXPECT_EQ(Count(), 0);
  // The list is already empty while the paused view still shows its old rows.
  EXPECT_EQ(Rows(), 5);
  ASSERT_EQ(win_->SetPauseScrolling(FALSE), S_OK);
  // Fill returns once the rows match the list's count. As the list was cleared, that is 3, so the
  // five old rows must have gone.
  Fill(3);
  EXPECT_EQ(Rows(), 3);
  ASSERT_EQ(win_->SetLogList(nullptr), S_OK);
  // The rows go only after messages have been handled, so the test waits for them instead of
  // reading at once.
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 0; }));
}

TEST_F(LogpaneTest, LogLevelsFromTheMenuReachTheListAndTheHostProfile) {
  OpenWindow();
  ComPtr<fakes::CCfgProfile> profile;
  ASSERT_EQ(platform::CreateInstance(&profile), S_OK);
  // The profile takes the place of the host's server object, and the null storage means that no
  // settings node is given.
  EXPECT_EQ(viewSrv_->Init(static_cast<IZebCfgProfile4*>(profile.Get()), nullptr), S_FALSE);
  struct Level {
    UINT command;
    LONG level;
  };
  // Each step picks a level different from the one before, so a command that did nothing would be
  // noticed.
  for (Level l : {Level{ID_LOG_LEVEL_MEDIUM, 50},
                  {ID_LOG_LEVEL_MORE, 75},
                  {ID_LOG_LEVEL_MAXIMAL, 100},
                  {ID_LOG_LEVEL_MINIMAL, 10}}) {
    ASSERT_TRUE(Choose(l.command));
    LONG level = 0;
    ASSERT_EQ(list_->GetLogLevel(&level), S_OK);
    EXPECT_EQ(level, l.level);
    // The same number must arrive in two places: in the list, which uses it, and in the host's
    // profile under this section and name.
    fakes::CCfgProfile::Entry* entry = profile->Find("System", "REPORT_LEVEL");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::Variant(entry->value).ToInt32(), l.level);
    // The radio mark follows.
    struct Probe {
      UINT command;
      bool checked = false;
    } probe{l.command};
    ASSERT_TRUE(RightClick(
        20,
        [](HMENU menu, void* context) -> UINT {
          auto* p = static_cast<Probe*>(context);
          // The mark is read while the menu is open, since that is when the menu handle can be
          // asked.
          p->checked = (GetMenuState(menu, p->command, MF_BYCOMMAND) & MF_CHECKED) != 0;
          // Returning 0 picks no command, so looking at the menu does not change the level.
          return 0;
        },
        &probe));
    EXPECT_TRUE(probe.checked) << l.level;
  }
}

TEST_F(LogpaneTest, CopyTakesTheListsRangeForAContiguousSelectionElseTheConcatenatedTexts) {
  OpenWindow();
  Fill(8);
  const LONG first = First();
  // Emptied first, so that text left over from earlier cannot pass for the result of the copy.
  platform::EmptyClipboardText();
  // Rows 3 to 5 have no gap and are copied as one range, the same as asking the list for three
  // entries from `first + 3`.
  Select({3, 4, 5});
  ASSERT_TRUE(Choose(ID_LOG_COPY));
  std::string copied;
  ASSERT_TRUE(platform::GetClipboardText(copied));
  ASSERT_EQ(list_->CopyToClipboard(first + 3, 3), S_OK);
  std::string direct;
  platform::GetClipboardText(direct);
  EXPECT_EQ(copied, direct);
  EXPECT_EQ(UiClipboardText(), direct);  // the desktop's clipboard

  // Row 4 is left out, so no single range covers the selection. The two entry texts are then
  // joined in row order with nothing added between them.
  Select({3, 5});
  ASSERT_TRUE(Choose(ID_LOG_COPY));
  Bstr three, five;
  ASSERT_EQ(list_->GetEntryText(first + 3, &three), S_OK);
  ASSERT_EQ(list_->GetEntryText(first + 5, &five), S_OK);
  EXPECT_EQ(UiClipboardText(), three.Utf8() + five.Utf8());
}

TEST_F(LogpaneTest, HideColumnTakesTheRightClickedColumnAndIsDisabledRightOfTheLast) {
  OpenWindow();
  Fill(2);
  ASSERT_TRUE(Choose(ID_LOG_HIDECOLUMN, 70));  // in "Type" (50 to 150)
  ASSERT_EQ(Columns(), 4);
  // The time text has 12 characters, as in 07:05:09.042, so its length alone identifies the column
  // that moved up.
  EXPECT_EQ(Cell(0, 1).size(), 12u);  // "Time" moved to the second place

  // Only the index column left: a click right of it leaves Hide Column disabled.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Choose(ID_LOG_HIDECOLUMN, 70));
  // Each hidden column lets the next one slide to x = 50, so the same click at 70 hits a new
  // column every time: four columns become one after three rounds.
  ASSERT_EQ(Columns(), 1);
  // Starts as true, so the check below passes only if the menu was really examined.
  bool enabled = true;
  ASSERT_TRUE(RightClick(
      300,
      [](HMENU menu, void* context) -> UINT {
        *static_cast<bool*>(context) = (GetMenuState(menu, ID_LOG_HIDECOLUMN, MF_BYCOMMAND) & MF_GRAYED) == 0;
        return 0;
      },
      &enabled));
  // The remaining column ends at 50, so the click at 300 hits no column and there is nothing to
  // hide.
  EXPECT_FALSE(enabled);
}

}  // namespace
