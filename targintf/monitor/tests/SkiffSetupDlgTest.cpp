// The monitor target interface's setup sheet, offscreen and driven by the responder, on the object
// initialised from each family's generated skiff board (no connection): the sheet is made and run
// by the object's setup dialog interface and applied to its setup, as the generic object does.
// Each page leaves a picture under KRV_UI_SHOTS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "targintf/monitor/SetupDlg.h"
#include "targintf/monitor/SkiffTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// The responders compare each dialog's caption with this and ignore the others, so a change of the
// sheet's title leaves the sheet unanswered.
constexpr const char* kSheetCaption = "Skiffer Target Interface Setup";

// The board name is used twice by CreateAndInit: as the folder under share and as the base name of
// the .cfg file in its Targets folder.
std::string SkiffGuiShare(const std::string& board) { return std::string(KRV_BIN_DIR) + "/../share/" + board; }

// The message boxes shown while it lives, answered OK.
class SkiffBoxLog {
 public:
  // The OK answer holds only while this object lives, so a test has to declare it before it runs
  // the sheet.
  SkiffBoxLog() : answers_(IDOK) {}
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& request : answers_.Requests()) texts.push_back(request.text);
    return texts;
  }
  // The whole text has to match, including the blank before the exclamation mark in the sheet's
  // messages.
  bool Shown(const std::string& text) const {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

 private:
  platform::ScopedMessageBoxAnswer answers_;
};

std::vector<std::string> SkiffTabTexts(Responder& r) { return r.Item(AFX_IDC_TAB_CONTROL).TabTexts(); }

// A pseudo-terminal for the test's life: its slave is the serial line a COM name is pinned to.
class SkiffPty {
 public:
  // The slave can be opened only after grantpt and unlockpt have succeeded on the master. When a
  // step fails the path stays empty, which the test checks before it pins a port to it.
  SkiffPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      if (const char* name = ::ptsname(master_)) path_ = name;
  }
  // The master stays open for the object's whole life, because closing it hangs up the slave that
  // the pinned COM name leads to.
  ~SkiffPty() {
    if (master_ >= 0) ::close(master_);
  }
  // A copy would close the same descriptor a second time.
  SkiffPty(const SkiffPty&) = delete;
  SkiffPty& operator=(const SkiffPty&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

int SkiffComboCount(Responder& r, int id) {
  return static_cast<int>(::SendMessage(r.Item(id).Hwnd(), CB_GETCOUNT, 0, 0));
}
// LB_GETCURSEL returns -1 when no line is selected, so the result is not always a valid index.
int SkiffListSelection(Responder& r, int id) {
  return static_cast<int>(::SendMessage(r.Item(id).Hwnd(), LB_GETCURSEL, 0, 0));
}

class SkiffSetupSheetTest : public ::testing::Test {
 protected:
  // Optional, so that HOME changes only in SetUp, when the temporary folder exists.
  std::optional<ScopedEnv> homeEnv_;
  // HOME is redirected before anything else, so whatever the later steps look up through it lands
  // in the temporary folder. The libraries are registered next because CreateAndInit makes its
  // objects by ProgID, and the installation path is entered last.
  void SetUp() override {
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/targbase.so", "/skiffif.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
  }
  void TearDown() override { Release(); }
  // The component is cleaned up while its pointers are still held, and the database only after the
  // object that was initialised from its core info has been let go. The null checks allow a
  // repeated call, as when a test releases the object itself before TearDown, and a call after
  // CreateAndInit stopped half way.
  void Release() {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
  }

  // The object by ProgID, initialised from the board's generated files.
  void CreateAndInit(const std::string& board) {
    // The extra text follows the Targbase section, so it has to open a section of its own, as the
    // hidden pages flag does.
    const std::string ini = install_.Write(
        "krv.ini", "[Targbase]\nTypesStgPath=" + SkiffGuiShare(board) + "/Types_KRV.dat\n" + zebIniExtra_);
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
    // Overwriting is needed because one test initialises several boards in turn in the same
    // installation folder.
    std::filesystem::copy_file(SkiffGuiShare(board) + "/Targets/" + board + ".cfg", install_ / "board.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    // The monitor library in the installation folder.
    std::filesystem::copy_file(SkiffGuiShare(board) + "/skiffif_KRV.dat", install_ / "skiffif_KRV.dat",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    // LoadInfoFile takes the address of a BSTR, so the string is detached from its wrapper; from
    // then on this function owns it and frees it after the call.
    BSTR path = Bstr(install_ / "board.cfg").Detach();
    ASSERT_EQ(db_->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    ComPtr<IZEBMcuInfo> mcu;
    ASSERT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core_), S_OK);
    ASSERT_EQ(platform::CreateInstanceByProgId(kSkiffTargIntfProgId, &object_), S_OK);
    ComPtr<ISkiffTargIntf> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    // The cast to the implementation class gives the tests its setup, info and sheet, which they
    // reach through no interface. The pointer holds no reference: it stays valid only while
    // object_ does, so Release clears both together.
    self_ = static_cast<CoSkiffTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    VARIANT setup1{}, setup2{};
    // The variant only lends the core info: no reference is added for it and it is never cleared,
    // so core_ keeps the reference it owns.
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, nullptr), S_OK);
  }

  // This is the object's own setup, not a copy: values set here before a run are what the sheet
  // starts from, and after OK the applied result is read here. It may be used only between
  // CreateAndInit and Release.
  CSetup& Live() { return *self_->Setup(); }
  CInfo& Info() { return *self_->Info(); }

  // CreateSetupDlg, RunSetupDlg answered by `respond` (the sheet cancelled when it is still open),
  // and on OK ApplySetupDlg; `prepare` sees the sheet before it runs.
  HRESULT RunSheet(const std::function<void(Responder&)>& respond,
                   const std::function<void(CSetupDlg&)>& prepare = nullptr) {
    ComPtr<ITargIntfCompSetupDlg> dialog;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
    if (!dialog) return E_FAIL;
    // The sheet is made here but not yet shown, which gives `prepare` its one chance to change it.
    // Any result other than S_OK is handed back without running the sheet.
    HRESULT hr = dialog->PrepareSetup(nullptr);
    if (hr != S_OK) return hr;
    if (prepare) prepare(*self_->SetupDlg());
    // The responder must be in place before ShowSetup, which returns only after the sheet has been
    // closed. Other dialogs that appear meanwhile, such as message boxes, fail the caption check
    // and are left alone.
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption() != kSheetCaption) return;
      respond(r);
      // A `respond` that only reads values leaves the sheet open; this click ends the run, which
      // would otherwise not return.
      if (r.IsOpen()) r.Item(IDCANCEL).Click();
    });
    hr = dialog->ShowSetup(nullptr);
    // Only S_OK leads to ApplySetup. A cancelled sheet returns S_FALSE and the object's setup
    // keeps its values.
    if (hr == S_OK) dialog->ApplySetup(nullptr);
    return hr;
  }
  // The same, on the page of the tab.
  HRESULT RunOnPage(int tab, const std::function<void(Responder&)>& respond,
                    const std::function<void(CSetupDlg&)>& prepare = nullptr) {
    return RunSheet(
        [&](Responder& r) {
          // The tab is chosen before `respond` looks anything up, because pages share control
          // numbers: 202 is a button on the general page and the script text on the init page, and
          // 225 is a baud rate list on more than one page.
          r.Item(AFX_IDC_TAB_CONTROL).ClickTab(tab);
          respond(r);
        },
        prepare);
  }

  TempDir home_, install_;
  std::string zebIniExtra_;
  // Declared before the interface pointers, so it is destroyed after them, when no object from the
  // registered libraries is held any more.
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoSkiffTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

// ---------------------------------------------------------------- the pages of each family

struct SkiffFamilyCase {
  const char* board;
  // Goes into the info's m_canScrmSupport; m_scrmSupport itself is set to FALSE for each case.
  BOOL scrm;
  BOOL fennicx;
  // The expected tabs in their order. A last entry of "Info" also makes the test write the flag
  // for hidden pages.
  std::vector<std::string> tabs;
};

// The two zircel rows differ only in the scrm flag, which shows that it decides on the fourth page
// there. The ppc and cortexm rows have it set and still get three pages, so the flag alone is not
// enough.
TEST_F(SkiffSetupSheetTest, EachFamilyGetsItsPagesAndTheInfoPageOnlyWithTheFlag) {
  const SkiffFamilyCase cases[] = {
      {"skiff-ostrelx", TRUE, FALSE, {"General", "Monitor", "Init", "Single Chip Reset"}},
      {"skiff-fennic", TRUE, FALSE, {"General", "Monitor", "Init", "Performance"}},
      {"skiff-fennic", TRUE, TRUE, {"General", "Monitor", "Init", "Performance"}},
      {"skiff-zircel", TRUE, FALSE, {"General", "Monitor", "Init", "Performance"}},
      {"skiff-zircel", FALSE, FALSE, {"General", "Monitor", "Init"}},
      {"skiff-ppc", TRUE, FALSE, {"General", "Monitor", "Init"}},
      {"skiff-cortexm", TRUE, FALSE, {"General", "Monitor", "Init"}},
      {"skiff-sarna", TRUE, FALSE, {"General", "Monitor", "Init", "Info"}},
  };
  for (const SkiffFamilyCase& c : cases) {
    SCOPED_TRACE(std::string(c.board) + (c.fennicx ? " fennicx" : "") + (c.scrm ? "" : " without scrm"));
    const bool hidden = c.tabs.back() == "Info";
    // The flag has to be known before CreateAndInit, which writes the ini file and then
    // initialises the object.
    zebIniExtra_ = hidden ? "[SkiffTargIntf]\nShowHiddenPages=1\n" : "";
    ASSERT_NO_FATAL_FAILURE(CreateAndInit(c.board));
    Info().m_scrmSupport.SetItemValue(FALSE);
    Info().m_canScrmSupport.SetItemValue(c.scrm);
    Info().m_isFennicx.SetItemValue(c.fennicx);
    std::vector<std::string> tabs;
    std::string shotName = std::string(c.board) + (c.fennicx ? "-fennicx" : "");
    size_t infoRows = 0;
    EXPECT_EQ(RunSheet([&](Responder& r) {
                tabs = SkiffTabTexts(r);
                for (size_t i = 0; i < tabs.size(); ++i) {
                  r.Item(AFX_IDC_TAB_CONTROL).ClickTab(static_cast<int>(i));
                  r.Shot("skiff-setup-" + shotName + "-" + std::to_string(i));
                }
                // The loop above has just clicked the last tab, which is the Info page in this
                // case, so its list can be found and counted before the sheet closes.
                if (hidden) infoRows = static_cast<size_t>(::SendMessage(r.Item(250).Hwnd(), LVM_GETITEMCOUNT, 0, 0));
                r.Item(IDCANCEL).Click();
              }),
              S_FALSE);
    EXPECT_EQ(tabs, c.tabs);
    if (hidden) {
      // The page is expected to show one row for each info item.
      EXPECT_EQ(infoRows, Info().GetCount());
    }
    // The next round creates everything anew, so this object is cleaned up first and not merely
    // overwritten.
    Release();
  }
}

TEST_F(SkiffSetupSheetTest, HelpOpensTheComponentsHelpAtEachPagesContext) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ostrelx"));
  // Without this the sheet might lack its fourth page, and the loop below clicks four tabs.
  Info().m_scrmSupport.SetItemValue(TRUE);
  std::filesystem::create_directories(install_ / "Help");
  // The content is never read as help; the file only has to exist under the installation folder's
  // Help directory.
  std::ofstream(install_ / "Help/skiffif.chm") << "help";
  platform::ScopedHelpAnswer help(false);
  EXPECT_EQ(RunSheet([&](Responder& r) {
              for (int tab = 0; tab < 4; ++tab) {
                r.Item(AFX_IDC_TAB_CONTROL).ClickTab(tab);
                r.Item(IDHELP).Click();
              }
            }),
            S_FALSE);
  std::vector<DWORD_PTR> contexts;
  for (const auto& request : help.Requests())
    if (request.command == HH_HELP_CONTEXT) contexts.push_back(request.data);
  // The context goes up by 100 for each tab, from 4100 on the first to 4400 on the fourth. Other
  // help commands are filtered out above.
  EXPECT_EQ(contexts, (std::vector<DWORD_PTR>{4100, 4200, 4300, 4400}));
}

// ---------------------------------------------------------------- the general page

TEST_F(SkiffSetupSheetTest, GeneralPageRefusesNoPortTypeAndABadCommandAndKeepsTheRest) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ostrelx"));
  // The port pinned to a pseudo-terminal is a present COM port of the machine's list.
  SkiffPty pty;
  ASSERT_FALSE(pty.Path().empty());
  // The port must be pinned before the sheet runs, so that COM7 is among the ports it lists.
  ASSERT_TRUE(PinComPort("COM7", pty.Path()));
  Live().SetPortTypeValue(SkiffPortCom);
  Live().m_portSel.SetItemValue("COM7");
  // Cleared so that the check at the end proves that OK set it.
  Live().SetPortChanged(FALSE);
  SkiffBoxLog boxes;
  std::string portLine, button;
  // Each flag starts at the opposite of its expected value, so a responder that never ran cannot
  // pass the test.
  bool portTypeFocused = false, keptOnCommand = false, listEnabled = false, resetEnabled = true;
  bool configShown = true, byNameChecked = false;
  int badLine = -1;
  const HRESULT hr = RunSheet([&](Responder& r) {
    portLine = r.Item(224).Text();
    button = r.Item(202).Text();
    listEnabled = r.Item(220).IsEnabled();
    resetEnabled = r.Item(243).IsEnabled();
    configShown = r.Item(247).IsVisible();
    byNameChecked = r.Item(248).IsChecked();
    r.Shot("skiff-setup-general");
    // No port type.
    ::SendMessage(r.Item(224).Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // OK without a port type must be refused: the message appears, the sheet stays open and the
    // focus returns to the list. The line read at the start is then selected again to get past
    // this check.
    r.Item(IDOK).Click();
    portTypeFocused = r.IsOpen() && r.Item(224).HasFocus();
    r.Item(224).Select(portLine);
    // A command that names no control line, after a good one.
    HWND list = r.Item(220).Hwnd();
    ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("set RTS"));
    ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("set CTS"));
    ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("wait 10"));
    r.Item(IDOK).Click();
    keptOnCommand = r.IsOpen();
    badLine = SkiffListSelection(r, 220);
    ::SendMessage(list, LB_DELETESTRING, 1, 0);
    // With this box ticked, the setup keeps the port's description in place of its COM name.
    r.Item(249).Click();  // remember the description
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(portLine.rfind("COM7: ", 0), 0u) << portLine;
  EXPECT_EQ(button, "Refresh");
  EXPECT_TRUE(listEnabled);
  EXPECT_FALSE(resetEnabled);  // no port type resets on connect
  EXPECT_FALSE(configShown);
  EXPECT_TRUE(byNameChecked);
  EXPECT_TRUE(boxes.Shown("Invalid port type selection !"));
  EXPECT_TRUE(portTypeFocused);
  EXPECT_TRUE(boxes.Shown("Unknown Connect/Disconnect Command !"));
  EXPECT_TRUE(keptOnCommand);
  EXPECT_EQ(badLine, 1);
  EXPECT_EQ(Live().m_portType.GetItemValue(), SkiffPortCom);
  // The prefix "COM7: " is six characters long, so the description starts at index 6. A port
  // without a description is stored under its COM name.
  const std::string description = portLine.size() > 6 ? portLine.substr(6) : std::string();
  EXPECT_EQ(Live().m_portSel.GetItemValue(), description.empty() ? "COM7" : description);
  ASSERT_EQ(Live().GetOnConnectCmds().GetSize(), 2);
  // Deleting the faulty line moved "wait 10" from index 2 to index 1.
  EXPECT_EQ(CCtrlCmdList::FormatCmd(Live().GetOnConnectCmds().GetCmd(1)), "wait 10");
  EXPECT_TRUE(Live().IsPortChanged());
}

TEST_F(SkiffSetupSheetTest, AnUnchangedOkMarksThePortChangedAndCancelChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ostrelx"));
  Live().SetPortChanged(FALSE);
  const DWORD baud = Live().m_baudRate.GetItemValue();
  // The new rate is selected but the sheet is cancelled, so neither the stored baud rate nor the
  // port flag may change.
  EXPECT_EQ(RunOnPage(1,
                      [&](Responder& r) {
                        r.Item(225).Select("19200");
                        r.Item(IDCANCEL).Click();
                      }),
            S_FALSE);
  EXPECT_EQ(Live().m_baudRate.GetItemValue(), baud);
  EXPECT_FALSE(Live().IsPortChanged());
  std::string button;
  bool setupEnabled = false, cancelEnabled = false;
  EXPECT_EQ(RunSheet([&](Responder& r) {
              r.Item(224).Select("UART-over-XWP via LOMA");
              button = r.Item(202).Text();
              // The button is disabled for this port type. The command is therefore sent straight
              // to its parent, which reaches the handler although a click could not, and the sheet
              // must still be usable afterwards.
              setupEnabled = r.Item(202).IsEnabled();
              // The object has no setup of its own for this port type: nothing changes.
              HWND setup = r.Item(202).Hwnd();
              ::SendMessage(::GetParent(setup), WM_COMMAND, MAKEWPARAM(202, BN_CLICKED),
                            reinterpret_cast<LPARAM>(setup));
              cancelEnabled = r.Item(IDCANCEL).IsEnabled();
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(button, "Setup");
  EXPECT_FALSE(setupEnabled);
  EXPECT_TRUE(cancelEnabled);
  EXPECT_EQ(Live().m_portType.GetItemValue(), SkiffPortLoma);
  EXPECT_TRUE(Live().m_portSel.GetItemValue().empty());
  // The previous OK has set the flag, so it is cleared again. The next run changes nothing, which
  // shows that OK alone marks the port as changed.
  Live().SetPortChanged(FALSE);
  EXPECT_EQ(RunSheet([&](Responder& r) { r.Item(IDOK).Click(); }), S_OK);
  EXPECT_TRUE(Live().IsPortChanged());
}

// ---------------------------------------------------------------- the monitor and init pages

TEST_F(SkiffSetupSheetTest, MonitorPageForcedKLineBaudRateAndTheMonitorFile) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-zircel"));
  // The forced K-line is set against a stored FALSE: the box must appear ticked and locked, and OK
  // must then store TRUE although nobody clicked it.
  Info().m_ascBslForceKLine.SetItemValue(TRUE);
  Live().SetPortTypeValue(SkiffPortCom);
  Live().m_kLineProt.SetItemValue(FALSE);
  Live().m_monitorPath.SetItemValue("mon/old.h86");
  // Answers the file dialog with this path and records the request, so no real dialog has to be
  // operated.
  platform::ScopedFileAnswer files(std::vector<std::string>{"/opt/monitors/skiff.hex"});
  bool klineChecked = false, klineEnabled = true, pathEnabledBefore = true, pathEnabledAfter = false;
  std::vector<int> bauds;
  EXPECT_EQ(RunOnPage(1,
                      [&](Responder& r) {
                        klineChecked = r.Item(211).IsChecked();
                        klineEnabled = r.Item(211).IsEnabled();
                        // The rates are read from the item data, which holds them as numbers, so
                        // the comparison does not depend on how the lines are written.
                        for (int i = 0; i < SkiffComboCount(r, 225); ++i)
                          bauds.push_back(static_cast<int>(::SendMessage(r.Item(225).Hwnd(), CB_GETITEMDATA, i, 0)));
                        pathEnabledBefore = r.Item(218).IsEnabled();
                        // This box unlocks the path edit, which is disabled before the click; the
                        // file dialog opened by the next button then fills in the monitor's path.
                        r.Item(217).Click();
                        pathEnabledAfter = r.Item(218).IsEnabled();
                        r.Item(219).Click();
                        r.Item(225).Select("38400");
                        r.Shot("skiff-setup-monitor");
                        r.Item(IDOK).Click();
                      }),
            S_OK);
  EXPECT_TRUE(klineChecked);
  EXPECT_FALSE(klineEnabled);
  EXPECT_EQ(bauds, (std::vector<int>{2400, 4800, 9600, 19200, 38400, 57600}));
  EXPECT_FALSE(pathEnabledBefore);
  EXPECT_TRUE(pathEnabledAfter);
  const auto requests = files.Requests();
  // Exactly one dialog may have been opened, and it has to start from the path stored in the
  // setup.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].fileName, "mon/old.h86");
  EXPECT_EQ(requests[0].defaultExtension, "hex");
  EXPECT_EQ(requests[0].filterIndex, 1);
  // Only these two flags are compared, so further ones in the request do not matter.
  EXPECT_EQ(requests[0].flags & (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY),
            static_cast<DWORD>(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
  EXPECT_TRUE(Live().m_kLineProt.GetItemValue());
  EXPECT_EQ(Live().m_baudRate.GetItemValue(), 38400u);
  EXPECT_TRUE(Live().m_useExtMon.GetItemValue());
  EXPECT_EQ(Live().m_monitorPath.GetItemValue(), "/opt/monitors/skiff.hex");
}

TEST_F(SkiffSetupSheetTest, InitPageShowsTheCheckAndKeepsAFaultyScript) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ostrelx"));
  SkiffBoxLog boxes;
  std::string first, faulty, fixed;
  bool kept = false, focused = false, einitEnabled = false;
  EXPECT_EQ(RunOnPage(2,
                      [&](Responder& r) {
                        first = r.Item(204).Text();
                        einitEnabled = r.Item(215).IsEnabled();
                        r.Item(213).Click();
                        r.Item(202).SetText("SET 0xFF10 0x800\r\nSETSPR 1 2");
                        r.Item(IDOK).Click();
                        kept = r.IsOpen();
                        focused = r.Item(202).HasFocus();
                        faulty = r.Item(204).Text();
                        r.Shot("skiff-setup-init");
                        r.Item(202).SetText("SET 0xFF10 0x800");
                        // With the faulty line removed the same button closes the sheet, and the
                        // commands are stored.
                        r.Item(IDOK).Click();
                      }),
            S_OK);
  EXPECT_EQ(first, "No errors found");
  EXPECT_TRUE(einitEnabled);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(focused);
  EXPECT_EQ(faulty.rfind("Line 2: ", 0), 0u) << faulty;
  // A faulty script is reported in the page's own text field, not in a message box.
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_TRUE(Live().m_execInitCmds.GetItemValue());
  ASSERT_NE(Live().GetInitCmdList(), nullptr);
}

// ---------------------------------------------------------------- the family pages

TEST_F(SkiffSetupSheetTest, SingleChipResetPageBaudListsAndTwoDigitValues) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ostrelx"));
  Info().m_scrmSupport.SetItemValue(TRUE);
  // The length of the rate list depends on the port type: 8 rates up to 115200 on a COM port, 10
  // up to 200000 on the default port. The responder only reads, so RunSheet cancels and the setup
  // stays as it was.
  for (LONG portType : {SkiffPortCom, SkiffPortDefault}) {
    SCOPED_TRACE(portType);
    Live().SetPortTypeValue(portType);
    int lines = 0;
    std::string last;
    RunOnPage(3, [&](Responder& r) {
      lines = SkiffComboCount(r, 225);
      // The message copies a terminated text into this buffer. Assigning it through c_str() drops
      // the unused zeros, without which the comparison would fail.
      std::string text(32, '\0');
      ::SendMessage(r.Item(225).Hwnd(), CB_GETLBTEXT, static_cast<WPARAM>(lines - 1),
                    reinterpret_cast<LPARAM>(text.data()));
      last = text.c_str();
    });
    EXPECT_EQ(lines, portType == SkiffPortCom ? 8 : 10);
    EXPECT_EQ(last, portType == SkiffPortCom ? "115200" : "200000");
  }
  Live().SetPortTypeValue(SkiffPortCom);
  SkiffBoxLog boxes;
  std::string rstconShown, s0brlShown;
  bool baudEnabledBefore = true;
  EXPECT_EQ(RunOnPage(3,
                      [&](Responder& r) {
                        // The rate list is locked at first, so the boxes are clicked before a rate
                        // is selected or the edits are filled.
                        baudEnabledBefore = r.Item(225).IsEnabled();
                        r.Item(226).Click();
                        r.Item(228).Click();
                        r.Item(230).Click();
                        r.Item(225).Select("57600");
                        // Two digits at most: 0x100 never gets into the edits.
                        r.Item(227).SetText("0x12");
                        // The edit refuses the three-digit text as a whole and keeps 0x12; it
                        // neither cuts it down nor becomes empty.
                        r.Item(227).SetText("0x100");
                        rstconShown = r.Item(227).Text();
                        r.Item(229).SetText("0x2A");
                        r.Item(229).SetText("0x100");
                        s0brlShown = r.Item(229).Text();
                        r.Shot("skiff-setup-scrm");
                        r.Item(IDOK).Click();
                      }),
            S_OK);
  EXPECT_FALSE(baudEnabledBefore);
  EXPECT_EQ(rstconShown, "0x12");
  EXPECT_EQ(s0brlShown, "0x2A");
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_TRUE(Live().m_scrmSupport.GetItemValue());
  EXPECT_EQ(Live().m_rstconH.GetItemValue(), 0x12);
  EXPECT_EQ(Live().m_scrmBaudRate.GetItemValue(), 57600u);
  EXPECT_EQ(Live().m_s0brl.GetItemValue(), 0x2Au);
  // Without the changed baud rate neither value is kept.
  bool baudChecked = false;
  std::string shown;
  // The box is shown ticked because the first run stored a rate. Clearing it makes OK store 0 as
  // the rate and 0xFFFFFFFF as the s0brl value, in place of 57600 and 0x2A.
  EXPECT_EQ(RunOnPage(3,
                      [&](Responder& r) {
                        baudChecked = r.Item(228).IsChecked();
                        shown = r.Item(225).Text();
                        r.Item(228).Click();
                        r.Item(IDOK).Click();
                      }),
            S_OK);
  EXPECT_TRUE(baudChecked);
  EXPECT_EQ(shown, "57600");
  EXPECT_EQ(Live().m_scrmBaudRate.GetItemValue(), 0u);
  EXPECT_EQ(Live().m_s0brl.GetItemValue(), 0xFFFFFFFFu);
}

TEST_F(SkiffSetupSheetTest, PemrelxPageCanBtrOrNone) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-fennic"));
  Info().m_scrmSupport.SetItemValue(TRUE);
  Info().m_isFennicx.SetItemValue(FALSE);
  // With the CAN monitor the box 228 has to stay disabled even after the page's support box is
  // ticked.
  Live().SetMonType(SkiffMonCan);
  // The CAN loader's rates are those of the STM32 list here.
  auto stm32 = [](CSetupDlg& sheet) { sheet.SetControllerType("SKIFF-STM32"); };
  for (bool btr : {true, false}) {
    SCOPED_TRACE(btr);
    bool ascEnabled = true;
    EXPECT_EQ(RunOnPage(
                  3,
                  [&](Responder& r) {
                    r.Item(226).Click();
                    ascEnabled = r.Item(228).IsEnabled();
                    // A click toggles the box, and the first pass may have left it ticked in the
                    // setup, so it is clicked only when needed. The BTR box below is brought to
                    // the wanted state in the same way.
                    if (!r.Item(232).IsChecked()) r.Item(232).Click();
                    r.Item(234).Select("125");
                    if (r.Item(237).IsChecked() != btr) r.Item(237).Click();
                    if (btr) r.Item(235).SetText("0x1234");
                    r.Shot("skiff-setup-pemrelx");
                    r.Item(IDOK).Click();
                  },
                  stm32),
              S_OK);
    EXPECT_FALSE(ascEnabled);
    EXPECT_EQ(Live().m_scrmBaudRate.GetItemValue(), 125u);
    // The first pass leaves 0x1234 behind, so 0xFFFF in the second proves that unticking the box
    // resets the stored value.
    EXPECT_EQ(Live().m_ov2CanBtr.GetItemValue(), btr ? 0x1234 : 0xFFFF);
    // The next pass clicks box 226 without looking at it; were support still on, that click would
    // turn it off.
    Live().m_scrmSupport.SetItemValue(FALSE);
  }
}

TEST_F(SkiffSetupSheetTest, ZircelPageWithOneAndThreePllValuesAndAZeroAscBg) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-zircel"));
  Info().m_scrmSupport.SetItemValue(TRUE);
  // Seeded so that the pass with one PLL value can show that OK leaves the second value alone.
  Live().m_zrPllValue2.SetItemValue(0x22);
  for (UINT count : {1u, 3u}) {
    SCOPED_TRACE(count);
    Info().m_pllValueCount.SetItemValue(count);
    // Reset in each pass, because the click on box 226 must turn support on and not off.
    Live().m_scrmSupport.SetItemValue(FALSE);
    SkiffBoxLog boxes;
    bool secondEnabled = true, thirdEnabled = true, bgFocused = false;
    std::string label;
    EXPECT_EQ(RunOnPage(3,
                        [&](Responder& r) {
                          r.Item(226).Click();
                          secondEnabled = r.Item(239).IsEnabled();
                          thirdEnabled = r.Item(240).IsEnabled();
                          label = r.Item(246).Text();
                          r.Item(235).SetText("0x00072300");
                          // With a single PLL value the second and third edits are disabled, so
                          // they are filled only in the pass with three.
                          if (count == 3) {
                            r.Item(239).SetText("0x11");
                            r.Item(240).SetText("0x33");
                          }
                          if (!r.Item(249).IsChecked()) r.Item(249).Click();
                          // Zero is refused with a message, and the sheet stays open with the
                          // focus on this edit; 0x1A then lets the second OK through.
                          r.Item(236).SetText("0x0");
                          r.Item(IDOK).Click();
                          bgFocused = r.IsOpen() && r.Item(236).HasFocus();
                          r.Item(236).SetText("0x1A");
                          r.Shot("skiff-setup-zircel-" + std::to_string(count));
                          r.Item(IDOK).Click();
                        }),
              S_OK);
    EXPECT_EQ(secondEnabled, count == 3);
    EXPECT_EQ(thirdEnabled, count == 3);
    // The first edit is the same control in both passes; only its label follows the number of PLL
    // values.
    EXPECT_EQ(label, count == 3 ? "PLLCON0 Value (hex) :" : "PLL_CLC Value (hex) :");
    EXPECT_TRUE(boxes.Shown("Invalid ASC BG value !"));
    EXPECT_TRUE(bgFocused);
    EXPECT_EQ(Live().m_zrPllValue.GetItemValue(), 0x00072300u);
    // The pass with one value still finds the seeded 0x22, and the pass with three finds the 0x11
    // that was entered.
    EXPECT_EQ(Live().m_zrPllValue2.GetItemValue(), count == 3 ? 0x11u : 0x22u);
    EXPECT_EQ(Live().m_zrAscBgValue.GetItemValue(), 0x1Au);
  }
  // Checked after the loop, since only the second pass enters a third value.
  EXPECT_EQ(Live().m_zrPllValue3.GetItemValue(), 0x33u);
}

TEST_F(SkiffSetupSheetTest, FennicxPageShowsTheClockInMegahertz) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-fennic"));
  Info().m_scrmSupport.SetItemValue(TRUE);
  Info().m_isFennicx.SetItemValue(TRUE);
  Live().m_scrmSupport.SetItemValue(TRUE);
  SkiffBoxLog boxes;
  std::string shown;
  bool keptOnHuge = false;
  EXPECT_EQ(RunOnPage(3,
                      [&](Responder& r) {
                        shown = r.Item(251).Text();
                        // 5000 MHz would be 5,000,000,000 Hz, more than an unsigned 32-bit value
                        // can hold (4,294,967,295). The entry must be refused with one message and
                        // the sheet kept open.
                        r.Item(251).SetText("5000");
                        r.Item(IDOK).Click();
                        keptOnHuge = r.IsOpen();
                        r.Item(251).SetText("66");
                        r.Shot("skiff-setup-fennicx");
                        r.Item(IDOK).Click();
                      }),
            S_OK);
  EXPECT_EQ(shown, "40");
  EXPECT_TRUE(keptOnHuge);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  // The page shows and takes megahertz while the setup keeps hertz, so 66 is stored as 66,000,000.
  EXPECT_EQ(Live().m_fennicScrmClock.GetItemValue(), 66000000u);
}

// The host's command 6 reaches the sheet through the generic object's setup dialog.
TEST_F(SkiffSetupSheetTest, TheGenericSetupDialogRunsTheSheet) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("skiff-ppc"));
  SkiffBoxLog boxes;  // the question whether to save the settings: OK is no Yes
  ComPtr<IZEBTargIntfSetupDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  // RunSheet is not used here, because ShowSetupDlg has to make, run and apply the sheet by
  // itself. The caption check leaves the question about saving to the message box answer above.
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() != kSheetCaption) return;
    r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
    r.Item(225).Select("57600");
    r.Item(IDOK).Click();
  });
  LONG changed = 0;
  EXPECT_EQ(dialog->ShowSetupDlg(nullptr, 0, 0, &changed), S_OK);
  // The changed flag comes back through the out parameter, and the new rate is in the object's
  // setup although the test never called ApplySetup.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Live().m_baudRate.GetItemValue(), 57600u);
}

}  // namespace
