// The flash tool's main window end to end, as `make run` sets the board up: krvsim on the
// generated board, a private broker and LOMA, the components registered in a private registry,
// the server initialised with the generated configuration, an ini workspace and a test host
// object, the example image opened and the target connected. The server's command 1 opens the
// window in this process, offscreen, driven by the responder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "components/korvan/KorvanWrapper.h"
#include "components/korvan/res/resource.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// A host object: the server's command target (records what the server posts) and the target
// state the server's commands are enabled by.
class CMainTestHostObject : public platform::ObjectRoot, public IOleCommandTarget, public IZEBTargetState {
 public:
  // The server gets this object only as a plain IUnknown from SetUp, so both interfaces have to be
  // listed here to be found by QueryInterface.
  BEGIN_COM_MAP(CMainTestHostObject)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(IZEBTargetState)
  END_COM_MAP()
  std::vector<std::pair<DWORD, DWORD>> posted;  // command id, options
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT*, VARIANT*) override {
    // Only commands of the server's own group are recorded. A null or foreign group is still
    // answered with S_OK but leaves no entry, so the test's count of posted commands is not
    // disturbed.
    if (group && *group == CLSID_CoKorvan) posted.emplace_back(id, option);
    return S_OK;
  }
  HRESULT IsTargetConnected(BOOL* connected) override { return *connected = TRUE, S_OK; }
};

// Returns one string per row in row order, empty cells included, so that columns read separately
// can be paired by index. The test pairs columns 0 and 1 this way. Text is limited to 63
// characters plus the terminator.
std::vector<std::string> MainBoardColumn(HWND list, int subItem) {
  std::vector<std::string> texts;
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char text[64] = {};
    LVITEM item{};
    item.iSubItem = subItem;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

class MainWindowBoardTest : public sim::test::SimBoard {
 protected:
  // Declared ahead of home_, whose path it needs, so it stays empty until SetUp, when all members
  // exist.
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // rest would run on a board that did not come up.
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(
        mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", mainjob_test::kShare + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    // The directories must exist first, since create_symlink does not make parents.
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfg_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(mainjob_test::kShare + "/Targets/cm-sim.cfg", cfg_));
    CoInitialize(nullptr);
    ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, (work_.Path() + "/workspace.ini").c_str(), TRUE, FALSE, workspace_));
    // The wrapper's calls can throw CZEBException. The catch below turns that into a fatal failure
    // with the exception's description, and the test body is then skipped.
    try {
      server_.Create("KRV.Korvan.4.5", TRUE);
      ASSERT_TRUE(sink_.Create());
      server_.SetErrorInfoSink(sink_);
      platform::ComPtr<IZEBComponent> component;
      ASSERT_EQ(server_.GetServer()->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
      platform::Variant config(cfg_.c_str()), storage;
      storage.vt = VT_UNKNOWN;
      storage.punkVal = workspace_.GetUnknown();
      // The variant holds a counted reference of its own, apart from the one workspace_ keeps.
      storage.punkVal->AddRef();
      // Init hands over configuration, workspace and host together, ahead of connecting and
      // opening the image.
      ASSERT_EQ(component->Init(config, storage, host_->GetUnknown()), S_OK);
      ASSERT_EQ(server_.ConnectTarget(), 1);
      server_.OpenFile(mainjob_test::kDemo.c_str(), TRUE, 0, FALSE);
    } catch (const CZEBException& e) {
      FAIL() << e.m_strDescription;
    }
  }
  // googletest calls this even after a fatal failure in SetUp, so the server may never have been
  // created. Exceptions are swallowed so that the sink, the broker and the board are still shut
  // down.
  void TearDown() override {
    try {
      if (server_.IsValid()) {
        server_.DisconnectTarget();
        server_.Cleanup();
        server_.Destroy();
      }
    } catch (const CZEBException&) {
    }
    sink_.Destroy();
    broker_.Stop();
    SimBoard::TearDown();
  }
  // Sends the command under the same group that the host object's Exec filters on, with no options
  // or arguments.
  HRESULT Command(DWORD id) {
    platform::ComPtr<IOleCommandTarget> target;
    if (FAILED(server_.GetServer()->QueryInterface(IID_PPV_ARGS(&target)))) return E_NOINTERFACE;
    return target->Exec(&CLSID_CoKorvan, id, 0, nullptr, nullptr);
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
  platform::ComPtr<CMainTestHostObject> host_;
  CZEBStorageWrapper workspace_;
  CKorvanWrapper server_;
  CZEBErrorInfoSinkWrapper sink_;
};

TEST_F(MainWindowBoardTest, CommandOneOpensTheWindowThatProgramsVerifiesWithProtocolAndExits) {
  // Command 4 with data loaded posts command 1 (open the window) to the host, delayed.
  EXPECT_EQ(Command(4), S_OK);
  // Fatal, because the next lines index the first entry. The host only records the command; the
  // test runs command 1 itself further down.
  ASSERT_EQ(host_->posted.size(), 1u);
  EXPECT_EQ(host_->posted[0].first, 1u);
  EXPECT_TRUE(host_->posted[0].second & ZEBCMDEXECOPT_DELAYED);

  const std::string protocol = work_.Path() + "/verify-log.txt";
  std::string module, programResult, verifyResult;
  std::vector<std::string> index, start;
  std::vector<std::string> nested;
  // One callback serves every dialog and tells them apart by caption. Clicks in the main window's
  // branch open the others, and the captured locals are checked once Command(1) has returned.
  ScopedResponder responder([&](Responder& r) {
    const std::string caption = r.Caption();
    if (caption == "Execute Korvan Command") {
      // The cancel button's changed label marks the end of the job; only then is the result read.
      r.WaitUntil([&] { return r.Item(IDCANCEL).Text() == "Exit"; }, 120000);
      (programResult.empty() ? programResult : verifyResult) = r.Item(IDC_RESULT).Text();
      if (verifyResult.empty()) r.Shot("main-board-job");
      r.Item(IDCANCEL).Click();
      return;
    }
    if (caption == "ZEB Korvan General Settings") {
      r.Item(IDC_VERIFY_PROT).Click();
      // The answer must be in place before the browse button asks for a file.
      platform::ScopedFileAnswer files(std::vector<std::string>{protocol});
      r.Item(IDC_VERIFY_PROT_BROWSE).Click();
      r.Shot("main-board-general");
      r.Item(IDOK).Click();
      return;
    }
    if (caption != "Quendra - FLASH/OTP Programming Tool") {
      // Any other nested dialog: its picture, then closed without a change.
      nested.push_back(caption);
      r.Shot("main-board-nested-" + std::to_string(nested.size()));
      r.Item(r.Item(IDCANCEL).Exists() ? IDCANCEL : IDOK).Click();
      return;
    }
    const HWND list = r.Item(IDC_MAIN_SECTOR_LIST).Hwnd();
    r.WaitUntil([&] { return SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 0; }, 20000);
    module = r.Item(IDC_FLASHMOD_LIST).Text();
    index = MainBoardColumn(list, 0);
    start = MainBoardColumn(list, 1);
    r.Shot("main-board");
    // Each of these six buttons is expected to open one dialog that lands in the nested branch,
    // which gives the count of 6 checked below.
    for (int id : {IDC_MAIN_ERASE, IDC_HW_PROTECT, IDC_MAIN_SETUP, IDC_SW_PROTECT, IDC_MAIN_INFO, IDC_MAIN_ABOUT})
      r.Item(id).Click();
    r.Item(IDC_MAIN_PROGRAM).Click();
    // General comes before Verify because it switches the protocol on and names its file.
    r.Item(IDC_MAIN_GENERAL).Click();
    r.Item(IDC_MAIN_VERIFY).Click();
    r.Item(IDC_MAIN_EXIT).Click();
  });
  EXPECT_EQ(Command(1), S_OK);
  EXPECT_EQ(module, "FLASH: On-chip flash");
  EXPECT_EQ(nested.size(), 6u);
  std::vector<std::string> ranges;
  size_t sections = 0;
  for (size_t i = 0; i < index.size(); ++i) {
    // A row with an index is a flash range, such as "3 ". A row without one counts as a section if
    // its second column starts with four spaces and "0x"; other rows are ignored.
    if (!index[i].empty())
      ranges.push_back(index[i]);
    else if (start[i].rfind("    0x", 0) == 0)
      ++sections;
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 "}));
  EXPECT_GT(sections, 0u);
  EXPECT_EQ(programResult, "success");
  EXPECT_EQ(verifyResult, "0 differences detected");

  const std::string log = mainjob_test::ReadFile(protocol);
  const std::string dashes(58, '-');
  EXPECT_EQ(log.rfind(dashes + "\r\n\r\n  ZEB Korvan Server V1.28.6 - Verify Log\r\n\r\n    created: ", 0), 0u) << log;
  // The opening line matches this pattern too, at 0. Starting at 58, past its dashes, finds the
  // line that closes the head.
  const size_t head = log.find(dashes + "\r\n\r\n", dashes.size());
  ASSERT_NE(head, std::string::npos);
  // The 4 covers the two CRLF pairs after the closing dashes.
  EXPECT_GT(log.size(), head + dashes.size() + 4) << "the job's lines follow the head";

  // The board's flash holds the example.
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
  // Gaps are filled with 0xFF, as erased flash reads, and the image is padded to 0x40000 bytes,
  // the size of the dump, so the two files can be compared whole.
  ASSERT_EQ(
      std::system(
          ("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x40000 " + mainjob_test::kDemo + " " + image).c_str()),
      0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both binaries.
  EXPECT_TRUE(mainjob_test::ReadFile(dump) == mainjob_test::ReadFile(image));

  // The window's settings are in the workspace, which an ini reader takes.
  workspace_.Save();
  // A missing section or key raises in Python and also gives a nonzero exit status, so an
  // incomplete file fails like a wrong value.
  const std::string check =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
      "c.read(sys.argv[1]); sys.exit(0 if c.get('Frontend', 'VerifyProt') == '1' else 1)\" " +
      work_.Path() + "/workspace.ini";
  EXPECT_EQ(std::system(check.c_str()), 0) << mainjob_test::ReadFile(work_.Path() + "/workspace.ini");
}

}  // namespace
