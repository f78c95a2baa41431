// The server's job dialog, empty test, general settings and serial setup dialogs over scripted
// server and module objects, offscreen through the test responder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/tests/ScriptedKorvanObjects.h"
#include "components/korvan/ui/BravelTargIntfSetupDlg.h"
#include "components/korvan/ui/ExecCmdDlg.h"
#include "components/korvan/ui/GeneralSetupDlg.h"
#include "components/korvan/ui/TestEmptyDlg.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"

using platform::ComPtr;
using platform::Variant;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// A module whose program job reports progress and then runs until it is cancelled (at most 10 s).
class CGatedFlashMod : public CFakeFlashMod {
 public:
  // Both flags are atomic because ProgramSections keeps its own thread busy while Cancel and the
  // responder touch them from elsewhere.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> running{false};
  // Both events fire before running is set, so whoever sees running true knows they have been
  // sent, though the dialog may not show them yet. The result is S_FALSE whether the loop ends by
  // Cancel or by the time limit, so tests look at cancelled to tell the two apart.
  HRESULT ProgramSections() override {
    events.Fire(FlashModEventActionText, "Programming 00000000h - 000000FFh");
    events.Fire(FlashModEventProgress, 40);
    running = true;
    // The limit keeps a Cancel that does not arrive from hanging the whole test run. The steady
    // clock is unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cancelled && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return S_FALSE;
  }
  // Sets the flag and returns at once without waiting for the job. ProgramSections notices it at
  // its next look, about a millisecond later.
  HRESULT Cancel() override {
    cancelled = true;
    return S_OK;
  }
};

class ExecCmdDlgTest : public ::testing::Test {
 protected:
  // The server wrapper is connected here for all tests of the fixture, while the module wrapper
  // stays empty until UseModule or an Attach in the test. An empty module wrapper is what sends a
  // job to the server instead.
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&module_), S_OK);
    server.Create(server_->GetUnknown(), TRUE);
    module_->outs["get_Description"] = Variant("FLASH0: 64 KiB on chip");
  }
  void UseModule() { module.Attach(module_->GetUnknown(), TRUE); }

  // Runs the dialog until its result shows, reads the texts and leaves with Exit (when still open).
  INT_PTR RunToEnd(CExecCmdDlg& dialog) {
    // The responder has to exist before DoModal, which blocks until the dialog ends. IsOpen is
    // asked first in the wait so that no item of a closed dialog is read. If the dialog closes by
    // itself, device and result keep their old values, which tests use to recognise that case.
    ScopedResponder responder([&](Responder& r) {
      r.WaitUntil([&] { return !r.IsOpen() || r.Item(IDCANCEL).Text() == "Exit"; });
      if (!r.IsOpen()) return;
      device = r.Item(IDC_CURRENT_DEVICE).Text();
      result = r.Item(IDC_RESULT).Text();
      r.Item(IDCANCEL).Click();
    });
    return dialog.DoModal();
  }

  ComPtr<CFakeKorvan> server_;
  ComPtr<CFakeFlashMod> module_;
  CKorvanWrapper server;
  CFlashModWrapper module;
  std::string device, result;
};

TEST_F(ExecCmdDlgTest, EndTextsAndResultCodes) {
  // One row is one run of the dialog: the job, whether a module is attached, what the fake
  // answers, and the text, code and count expected afterwards. A null scriptedMember leaves the
  // fake's answers alone.
  struct Case {
    LONG job;
    bool withModule;
    const char* scriptedMember;  // its out value below, or its failure
    Variant out;
    // S_OK here means that out is used; other values, S_FALSE included, become the member's return
    // value.
    HRESULT failure;
    BOOL onTarget;
    const char* text;
    HRESULT code;
    LONG count;
  };
  // Differences are a result of their own: VerifySections giving 3 ends with code 1 and count 3,
  // giving 0 ends with code 0. S_FALSE from the job reads "cancelled" with code 1, while E_FAIL is
  // passed on as the code. Checksums have at least four hex digits, so 0 shows as 0x0000. Job 42
  // matches none of the named jobs and still ends as a success.
  const Case cases[] = {
      {CExecCmdDlg::JobEraseChip, true, "get_InternalValue", Variant(int16_t{2}), S_OK, FALSE,
       "success (2 sectors skipped)", 0, 2},
      {CExecCmdDlg::JobProgram, true, nullptr, {}, S_OK, FALSE, "success", 0, 0},
      {CExecCmdDlg::JobVerify, true, "VerifySections", Variant(3), S_OK, FALSE, "3 differences detected", 1, 3},
      {CExecCmdDlg::JobVerify, false, "VerifySections", Variant(0), S_OK, FALSE, "0 differences detected", 0, 0},
      {CExecCmdDlg::JobSectionsCheckSum, true, "CalcSectionsCheckSum", Variant(0x1A2B), S_OK, TRUE,
       "Checksum on target: 0x1A2B", 0, 0x1A2B},
      {CExecCmdDlg::JobSectionsCheckSum, false, "CalcSectionsCheckSum", Variant(0xBEEF), S_OK, FALSE,
       "Checksum in buffer: 0xBEEF", 0, 0xBEEF},
      {CExecCmdDlg::JobCheckSum, false, nullptr, {}, S_OK, FALSE, "Checksum: 0x0000", 0, 0},
      {CExecCmdDlg::JobProgram, true, "ProgramSections", {}, E_FAIL, FALSE, "failed", E_FAIL, 0},
      {CExecCmdDlg::JobEraseChip, false, "EraseChip", {}, S_FALSE, FALSE, "cancelled", 1, 0},
      {42, true, nullptr, {}, S_OK, FALSE, "success", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.withModule) UseModule();
    // The script goes to the object that should receive the job. The casts to the shared base are
    // needed because the two branches of the conditional have unrelated pointer targets.
    auto& scripted =
        c.withModule ? static_cast<CScriptedMembers&>(*module_.Get()) : static_cast<CScriptedMembers&>(*server_.Get());
    // The fakes live for the whole loop, so answers of the previous row must go first. This also
    // drops the module's description, which is therefore set again before the row's own answer is
    // added.
    scripted.outs.clear();
    scripted.results.clear();
    module_->outs["get_Description"] = Variant("FLASH0: 64 KiB on chip");
    if (c.scriptedMember && c.failure == S_OK) scripted.outs[c.scriptedMember] = c.out;
    if (c.scriptedMember && c.failure != S_OK) scripted.results[c.scriptedMember] = c.failure;
    // Without clearing, a run whose responder read nothing could pass on the texts of the row
    // before.
    device.clear();
    result.clear();
    CExecCmdDlg dialog(server, module, nullptr, nullptr);
    dialog.JobCode = c.job;
    dialog.ChecksumOnTarget = c.onTarget;
    // DoModal gives IDOK for failed and cancelled jobs too; the outcome has to be taken from
    // ResultCode.
    EXPECT_EQ(RunToEnd(dialog), IDOK);
    EXPECT_EQ(result, c.text);
    EXPECT_EQ(dialog.ResultCode, c.code);
    EXPECT_EQ(dialog.ResultCount, c.count);
    // Cancelled stands for a cancel made through the dialog. It stays false even in the row where
    // EraseChip itself returns S_FALSE.
    EXPECT_FALSE(dialog.Cancelled);
    if (c.withModule) {
      EXPECT_EQ(device, "FLASH0: 64 KiB on chip");
    }
    // Needed so that a following row without a module really runs against the server.
    module.Detach();
  }
}

TEST_F(ExecCmdDlgTest, JobArgumentsReachTheModuleOrTheServer) {
  UseModule();
  CExecCmdDlg verify(server, module, nullptr, nullptr);
  verify.JobCode = CExecCmdDlg::JobVerify;
  verify.VerifyLogPath = "/tmp/verify.log";
  RunToEnd(verify);
  // The recorded call carries its arguments, so this checks both that the path arrives and that
  // the job makes exactly one call.
  EXPECT_EQ(module_->CallsOf("VerifySections"), (std::vector<std::string>{"VerifySections(/tmp/verify.log)"}));

  CExecCmdDlg checksum(server, module, nullptr, nullptr);
  checksum.JobCode = CExecCmdDlg::JobCheckSum;
  checksum.ChecksumMode = 3;
  RunToEnd(checksum);
  EXPECT_EQ(module_->CallsOf("CalcCheckSum"), (std::vector<std::string>{"CalcCheckSum(3)"}));

  // Job 7 is the server's, with a module as well; protection jobs without a module do nothing.
  CExecCmdDlg read(server, module, nullptr, nullptr);
  read.JobCode = CExecCmdDlg::JobReadFileSections;
  read.ReadArgument = 1;
  RunToEnd(read);
  EXPECT_EQ(server_->CallsOf("ReadFileSections"), (std::vector<std::string>{"ReadFileSections(1)"}));
  module.Detach();
  CExecCmdDlg protect(server, module, nullptr, nullptr);
  protect.JobCode = CExecCmdDlg::JobProtectChip;
  RunToEnd(protect);
  EXPECT_EQ(result, "success");
  // The fake outlives the Detach, so it can still be asked whether the call reached it.
  EXPECT_TRUE(module_->CallsOf("ProtectChip").empty());
}

TEST_F(ExecCmdDlgTest, CloseRulesTimeAndTheConnectionCheck) {
  UseModule();
  // Done: closes by itself with CloseWhenDone; the responder never sees "Exit".
  CExecCmdDlg done(server, module, nullptr, nullptr);
  done.JobCode = CExecCmdDlg::JobEraseChip;
  done.CloseWhenDone = TRUE;
  EXPECT_EQ(RunToEnd(done), IDOK);
  // The text is still the fixture's initial empty string because the responder left early on
  // finding the dialog closed.
  EXPECT_EQ(result, "");

  // A failure stays open without CloseOnError and disconnects a connection the server finds unusable.
  module_->results["EraseChip"] = E_FAIL;
  // After the failure the dialog asks the server about the connection; the answer 0 is what leads
  // to the DisconnectTarget call checked below.
  server_->outs["IsTargetConnected"] = Variant(0);
  CExecCmdDlg failed(server, module, nullptr, nullptr);
  failed.JobCode = CExecCmdDlg::JobEraseChip;
  failed.CloseWhenDone = TRUE;
  RunToEnd(failed);
  EXPECT_EQ(result, "failed");
  EXPECT_EQ(server_->CallsOf("IsTargetConnected"), (std::vector<std::string>{"IsTargetConnected(1)"}));
  EXPECT_EQ(server_->CallsOf("DisconnectTarget").size(), 1u);

  // Differences close only with both flags.
  module_->outs["VerifySections"] = Variant(3);
  CExecCmdDlg differences(server, module, nullptr, nullptr);
  differences.JobCode = CExecCmdDlg::JobVerify;
  differences.CloseWhenDone = TRUE;
  differences.CloseOnError = TRUE;
  // The failed run above left "failed" here, and the check below relies on an empty string meaning
  // that the dialog closed by itself.
  result.clear();
  EXPECT_EQ(RunToEnd(differences), IDOK);
  EXPECT_EQ(result, "");
  EXPECT_EQ(differences.ResultCode, 1);

  CExecCmdDlg timed(server, module, nullptr, nullptr);
  timed.JobCode = CExecCmdDlg::JobProgram;
  timed.ShowTime = TRUE;
  RunToEnd(timed);
  // The expected text is built from the dialog's own ElapsedTime, so the check does not depend on
  // how fast the machine is.
  EXPECT_EQ(result, "success (Time: " + std::to_string(timed.ElapsedTime) + " ms)");
}

TEST_F(ExecCmdDlgTest, CancelWhileRunningEndsCancelledAndGivesTheWindowBack) {
  ComPtr<CGatedFlashMod> gated;
  ASSERT_EQ(platform::CreateInstance(&gated), S_OK);
  module.Attach(gated->GetUnknown(), TRUE);
  // A marker value, not a real window. It is just compared at the end, to show that the dialog
  // restores the handle it found in the wrapper.
  HWND before = reinterpret_cast<HWND>(0x1234);
  module.m_hWnd = before;
  CExecCmdDlg dialog(server, module, nullptr, nullptr);
  dialog.JobCode = CExecCmdDlg::JobProgram;
  std::string operation, cancelText, exitText;
  int progress = -1;
  bool startEnabled = true;
  ScopedResponder responder([&](Responder& r) {
    // Waiting for running alone is not enough, as the text may reach the dialog later than the
    // flag is set. A failing ASSERT leaves this lambda, not the test function.
    ASSERT_TRUE(r.WaitUntil([&] { return gated->running && r.Item(IDC_OPERATION).Text() != ""; }));
    // The outcome of this wait is not checked here; if the bar does not reach 40, the value read
    // next fails the comparison after DoModal.
    r.WaitUntil([&] { return SendMessage(r.Item(IDC_PROGRESS).Hwnd(), PBM_GETPOS, 0, 0) == 40; });
    progress = static_cast<int>(SendMessage(r.Item(IDC_PROGRESS).Hwnd(), PBM_GETPOS, 0, 0));
    operation = r.Item(IDC_OPERATION).Text();
    cancelText = r.Item(IDCANCEL).Text();
    startEnabled = r.Item(IDC_START).IsEnabled();
    r.Shot("exec-cmd-running");
    r.Key(VK_ESCAPE);  // the close keys act as Cancel while the job runs
    EXPECT_TRUE(r.WaitUntil([&] { return r.Item(IDCANCEL).Text() == "Exit"; }));
    // Cancelling ends the job but not the dialog, which stays open with its result until Exit is
    // clicked.
    EXPECT_TRUE(r.IsOpen());
    exitText = r.Item(IDC_RESULT).Text();
    r.Shot("exec-cmd-done");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(operation, "Programming 00000000h - 000000FFh");
  EXPECT_EQ(progress, 40);
  EXPECT_EQ(cancelText, "Cancel");
  EXPECT_FALSE(startEnabled);
  EXPECT_EQ(exitText, "cancelled");
  EXPECT_TRUE(dialog.Cancelled);
  // This is the S_FALSE that ProgramSections returned, so the code comes from the job and not from
  // the key press.
  EXPECT_EQ(dialog.ResultCode, 1);
  EXPECT_EQ(module.m_hWnd, before);
}

TEST_F(ExecCmdDlgTest, AWindowDestroyedWhileTheJobRunsCancelsAndWaitsForIt) {
  ComPtr<CGatedFlashMod> gated;
  ASSERT_EQ(platform::CreateInstance(&gated), S_OK);
  module.Attach(gated->GetUnknown(), TRUE);
  CExecCmdDlg dialog(server, module, nullptr, nullptr);
  dialog.JobCode = CExecCmdDlg::JobProgram;
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.WaitUntil([&] { return gated->running.load(); }));
    // Destroying the window bypasses the Cancel button and the close keys, so the dialog has to
    // cancel the job while its window goes away.
    DestroyWindow(r.Dialog());  // as an owner going away would
  });
  dialog.DoModal();
  EXPECT_TRUE(gated->cancelled);
  EXPECT_TRUE(dialog.Cancelled);
  // DoModal may return only after the job has ended, since the job still uses the module and the
  // dialog, which is a local object here.
  EXPECT_FALSE(dialog.IsRunning());
  EXPECT_EQ(dialog.ResultCode, 1);  // the worker's outcome, not a success never reported
  // The wrapper must not be left holding the handle of the destroyed window.
  EXPECT_EQ(module.m_hWnd, nullptr);
}

// A module of four sectors (the third locked) whose empty test marks the selected sectors:
// even indexes empty, odd ones not.
class CSectorsFlashMod : public CFakeFlashMod {
 public:
  std::vector<ComPtr<CoFlashSector>> sectors;
  // Must run before the dialog is created over this module, as the sector list is empty until
  // then.
  void Make() {
    for (int i = 0; i < 4; ++i) {
      ComPtr<CoFlashSector> sector;
      platform::CreateInstance(&sector);
      if (i == 2) sector->SetParameter(-2);
      // 0x400 bytes each from 0x08000000, the last in two ranges of 0x200.
      for (int part = 0; part < (i == 3 ? 2 : 1); ++part) {
        ComPtr<CoFlashRange> range;
        platform::CreateInstance(&range);
        // For the last sector this gives 0x08000C00 for the first part and 0x08000E00 for the
        // second, so together they end at 0x08000FFF like one block of 0x400.
        const ULONG size = i == 3 ? 0x200 : 0x400, start = 0x08000000 + i * 0x400 + part * size;
        range->SetOnChip(size, start, start);
        sector->AddRange(range.Get());
      }
      sectors.push_back(sector);
    }
  }
  HRESULT get_NumOfSectors(LONG* count) override {
    *count = static_cast<LONG>(sectors.size());
    return S_OK;
  }
  HRESULT get_Sector(LONG index, IDispatch** sector) override {
    if (index < 0 || index >= static_cast<LONG>(sectors.size())) return E_INVALIDARG;
    // QueryInterface adds a reference for the caller, who has to release it.
    return sectors[static_cast<size_t>(index)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(sector));
  }
  // The call is counted before the failure check, so failed attempts count as well. Sectors are
  // marked by their own index, not by their row in the dialog's list, and unselected ones keep
  // their state.
  HRESULT EmptyTestSelectedSectors(LONG* empty) override {
    ++tests;
    if (fail) return E_FAIL;
    for (size_t i = 0; i < sectors.size(); ++i)
      if (sectors[i]->IsSelected()) sectors[i]->SetEmptyState(i % 2 == 0 ? 1 : 0);
    *empty = 0;
    return S_OK;
  }
  int tests = 0;
  bool fail = false;
};

// Reads one column through list view messages, row by row, as the user would see it. Texts are cut
// to 63 characters plus the terminator.
std::vector<std::string> Column(HWND list, int subItem) {
  std::vector<std::string> texts;
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char text[64] = {};
    LVITEM item{};
    item.iSubItem = subItem;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

TEST(TestEmptyDlgTest, TicksSelectAllStartAndTheResultColumn) {
  ComPtr<CSectorsFlashMod> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  fake->Make();
  CFlashModWrapper module;
  module.Attach(fake->GetUnknown(), FALSE);
  CTestEmptyDlg dialog(module, nullptr);
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_SECTOR_LIST).Hwnd();
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0", "1", "3"}));  // the locked sector is left out
    // Row 2 shows sector 3, since the locked sector has no row. Its start is that of the first
    // range and its end the last byte of the second, 0x08000E00 + 0x200 - 1.
    EXPECT_EQ(Column(list, 1)[2], "0x08000C00");
    EXPECT_EQ(Column(list, 2)[2], "0x08000FFF");
    EXPECT_EQ(Column(list, 3), (std::vector<std::string>(3, "(not tested)")));
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Select All");

    // Nothing ticked: Start does nothing but clear every selection flag.
    fake->sectors[1]->SetSelected(TRUE);
    r.Item(IDC_START).Click();
    EXPECT_EQ(fake->tests, 0);
    EXPECT_FALSE(fake->sectors[1]->IsSelected());

    // Select All twice, then ticks by the box: the button follows each change.
    r.Item(IDC_SELECT_ALL).Click();
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Unselect All");
    // Using the button moves the focus on to Start.
    EXPECT_TRUE(r.Item(IDC_START).HasFocus());
    r.Item(IDC_SELECT_ALL).Click();
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Select All");
    // The argument is a row, not a sector number. The button changes its text only once the third
    // and last row is ticked.
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(0));
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(1));
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Select All");
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(2));
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Unselect All");
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(1));  // row 1 (sector 1) off again

    r.Item(IDC_START).Click();
    EXPECT_EQ(fake->tests, 1);
    EXPECT_TRUE(fake->sectors[0]->IsSelected());
    EXPECT_FALSE(fake->sectors[1]->IsSelected());
    EXPECT_TRUE(fake->sectors[3]->IsSelected());
    // Rows 0 and 2 were ticked, meaning sectors 0 and 3: the even index becomes "empty", the odd
    // one "not empty", and sector 1 keeps its initial text.
    EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"empty", "(not tested)", "not empty"}));
    r.Shot("test-empty");

    // From here the module's test returns E_FAIL, which must bring up the message box checked
    // after the dialog has closed.
    fake->fail = true;
    r.Item(IDC_SELECT_ALL).Click();
    r.Item(IDC_START).Click();
    r.Item(IDCANCEL).Click();
  });
  dialog.DoModal();
  // One box in all: the failed test reports, while the Start with nothing ticked and the
  // successful one stay silent.
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Test empty failed !");
  EXPECT_TRUE(boxes.Requests()[0].type & MB_ICONERROR);
}

TEST(GeneralSetupDlgTest, FilterIndexFollowsTheProtocolFileExtension) {
  // The extension is matched without regard to case. In the last path the dot belongs to a
  // directory, so the file counts as having no extension.
  for (const auto& [path, index] : std::vector<std::pair<std::string, DWORD>>{
           {"/tmp/log.TXT", 1}, {"/tmp/log.dat", 2}, {"/tmp/log", 0}, {"/tmp/v.d/log", 0}}) {
    CGeneralSetupDlg dialog;
    dialog.m_bVerifyProt = 1;
    dialog.m_strVerifyProtFile = path;
    platform::ScopedFileAnswer files(std::vector<std::string>{"/tmp/chosen.txt"});
    ScopedResponder responder([&](Responder& r) {
      EXPECT_EQ(r.Item(IDC_VERIFY_PROT_FILE).Text(), path);
      r.Item(IDC_VERIFY_PROT_BROWSE).Click();
      EXPECT_EQ(r.Item(IDC_VERIFY_PROT_FILE).Text(), "/tmp/chosen.txt");
      // Unticking disables the path field but does not discard the path: OK still stores the
      // chosen file, together with the flag 0.
      r.Item(IDC_VERIFY_PROT).Check(false);
      EXPECT_FALSE(r.Item(IDC_VERIFY_PROT_FILE).IsEnabled());
      r.Item(IDC_AUTO_CLOSE_EXEC_CMD).Check(true);
      r.Shot("general-setup");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(files.Requests().size(), 1u);
    const platform::FileRequest request = files.Requests()[0];
    // An index of 0 in the table stands for no extension, where the file dialog is expected to
    // open with the first filter.
    EXPECT_EQ(request.filterIndex, index == 0 ? 1 : static_cast<int>(index)) << path;
    EXPECT_EQ(request.defaultExtension, "txt");
    EXPECT_EQ(request.fileName, path);
    EXPECT_EQ(dialog.m_strVerifyProtFile, "/tmp/chosen.txt");
    EXPECT_EQ(dialog.m_bVerifyProt, 0);
    EXPECT_EQ(dialog.m_bAutoCloseExecCmdDialog, 1);
  }
}

class FakePorts : public CBravelPortSelection {
 public:
  std::vector<std::string> ports{"COM1: Board UART", "COM4: USB Serial Adapter"};
  std::string remembered = "USB Serial Adapter";
  std::vector<std::string> rememberCalls;
  void ListPorts(CBravelPortLister& lister) override {
    for (const std::string& port : ports) lister.AddPort(port);
  }
  BOOL IsRememberedPort(const std::string& portText, BOOL& byDescription) override {
    // Port texts must have the form "name: description". For "COM4: USB Serial Adapter" the colon
    // is at 4, so the description starts at 6 and the name is the first four characters.
    const size_t colon = portText.find(':');
    byDescription = portText.substr(colon + 2) == remembered;
    // Either half may match; byDescription tells the dialog which one did, and so which of the two
    // remember choices to check.
    return byDescription || portText.substr(0, colon) == remembered;
  }
  void RememberPort(const std::string& portText, BOOL byDescription) override {
    rememberCalls.push_back(portText + (byDescription ? " /description" : " /name"));
  }
};

TEST(BravelTargIntfSetupDlgTest, RefreshKeepsTheRememberedPortAndOkChecksBothChoices) {
  FakePorts ports;
  CBravelTargIntfSetupDlg dialog(&ports, nullptr);
  dialog.m_nBaudRate = 19200;
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Item(IDC_PORT_SEL).Text(), "COM4: USB Serial Adapter");
    EXPECT_TRUE(r.Item(IDC_REMEMBER_DESCRIPTION).IsChecked());
    EXPECT_EQ(r.Item(IDC_BAUD_RATE).Text(), "19200");
    EXPECT_FALSE(r.Item(IDC_HELP_BUTTON).IsEnabled());
    r.Shot("bravel-setup");

    // The new entry moves COM4 from index 1 to 2, so keeping the old index would select the wrong
    // port.
    ports.ports.insert(ports.ports.begin(), "COM2: Other");
    ports.remembered = "COM4";
    r.Item(IDC_REFRESH_PORTS).Click();
    // Three and not five: the refresh empties the list before filling it again.
    EXPECT_EQ(SendMessage(r.Item(IDC_PORT_SEL).Hwnd(), CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(r.Item(IDC_PORT_SEL).Text(), "COM4: USB Serial Adapter");
    EXPECT_TRUE(r.Item(IDC_REMEMBER_DEVICE_NAME).IsChecked());

    // No port: 8008 and the dialog stays; no baud rate: 8009 and it stays.
    SendMessage(r.Item(IDC_PORT_SEL).Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(IDC_PORT_SEL).HasFocus());
    r.Item(IDC_PORT_SEL).Select("COM1: Board UART");
    // An index of -1 removes the selection, which leaves the dialog with a valid port but no baud
    // rate.
    SendMessage(r.Item(IDC_BAUD_RATE).Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(IDC_BAUD_RATE).HasFocus());
    r.Item(IDC_BAUD_RATE).Select("115200");
    r.Item(IDC_REMEMBER_DESCRIPTION).Check(true);
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text, "Invalid port selection !");
  EXPECT_EQ(boxes.Requests()[1].text, "Invalid baud rate selection !");
  EXPECT_TRUE(boxes.Requests()[1].type & MB_ICONERROR);
  EXPECT_EQ(dialog.m_nBaudRate, 115200);
  // The first entry comes from the OK that failed on the baud rate: the port is remembered before
  // that check. The OK without a port recorded nothing, and the last one recorded the port again
  // with the changed choice.
  EXPECT_EQ(ports.rememberCalls, (std::vector<std::string>{"COM1: Board UART /name", "COM1: Board UART /description"}));
}

}  // namespace
