// The trigger switch end to end: the second-generation core object over krvtarg's generic target
// interface, connected through LOMA to krvsim's zr-newer.ini board, hands out its trigger switch
// handler; a configuration set through the setup object lands in the block's registers, a pulsed
// line shows in the status, the line counters clear, the level-2 trace routes through the
// bus-master block's control word, and the debug-system window's "Read status from target" fills
// its trigger lines from the board; krvhost shows the window over the connected target.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/InstallPaths.h"
#include "framework/base/RegKey.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBDebugSystem.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/Zr2TargIntfWnd.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/res/Zr2TargIntfViewRes.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

class Zr2DebugSystemOnSim : public sim::test::SimBoard {
 protected:
  // The board with its key taken out (the client unlocks with the zero key).
  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText("zr-newer.ini"), std::regex("\nkey=[^\n]*"), "\n");
  }
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    setenv("HOME", home_.Path().c_str(), 1);
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey suite(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(suite.SetValue("Path", install_.Path().c_str()));
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");

    // The generated configuration as the target database.
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr-newer";
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    std::ifstream file(share + "/Targets/zr-newer.cfg", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    // The controller routes its level-2 trace through the bus-master block's control word.
    const std::string described =
        std::regex_replace(text.str(), std::regex("\nJtagId=([^\n]*)\n"), "\nJtagId=$1\nPRAVL2Type=4\n");
    ASSERT_NE(described, text.str());
    std::ofstream(install_ / "board.cfg", std::ios::binary) << described;
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    BSTR path = Bstr(install_ / "board.cfg").Detach();
    ASSERT_EQ(db_->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    ComPtr<IZEBMcuInfo> mcu;
    ASSERT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core_), S_OK);

    ASSERT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoZrCoreTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, nullptr), S_OK);
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath(KRV_BIN_DIR "/zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ResetChangedMask();
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    debugSystem_ = nullptr;
    if (component_) component_->Cleanup();
    component_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    SimBoard::TearDown();
  }
  // The debug system as a client finds it: through the dispatch target interface.
  void FetchDebugSystem() {
    ComPtr<DIZEBTargIntf> targIntf;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
    ComPtr<IUnknown> system;
    ASSERT_EQ(targIntf->GetDebugSystem(&system), S_OK);
    ASSERT_EQ(system->QueryInterface(IID_PPV_ARGS(&debugSystem_)), S_OK);
  }
  uint32_t Word(uint32_t address) {
    const std::vector<uint8_t> bytes = Peek(address, 4);
    if (bytes.size() != 4) return 0xDEADBEEF;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), 4);
    return word;
  }
  void Set(DIZEBCompSetup* setup, const char* name, LONG value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(setup->SetValue(Bstr(name), platform::Variant(value), &done), S_OK) << name;
  }
  std::string Status(const char* name) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(debugSystem_->GetInfo(&object), S_OK);
    ComPtr<DIZEBCompInfo> info;
    if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&info)))) return "<none>";
    Bstr text;
    info->ValueText(Bstr(name), &text);
    return text.Utf8();
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
  ComPtr<IUnknown> object_;
  CoZrCoreTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<DIZEBDebugSystem> debugSystem_;
};

TEST_F(Zr2DebugSystemOnSim, ConfigurationStatusFunctionsAndTheWindowReachTheBoard) {
  ASSERT_EQ(managed_->Connect(1), S_OK);
  ASSERT_NO_FATAL_FAILURE(FetchDebugSystem());

  // A configuration through the setup object, written to the block.
  ComPtr<IDispatch> setupDispatch;
  ASSERT_EQ(debugSystem_->GetSetup(&setupDispatch), S_OK);
  ComPtr<DIZEBCompSetup> setup;
  ASSERT_EQ(setupDispatch->QueryInterface(IID_PPV_ARGS(&setup)), S_OK);
  Set(setup.Get(), "TRC0.BRKIN", 5);
  Set(setup.Get(), "TRC2.BRKIN", 1);
  Set(setup.Get(), "TIPR.PIN2", 3);
  Set(setup.Get(), "TIPR.PIN6", 1);
  Set(setup.Get(), "TOPR.PIN0", 7);
  Set(setup.Get(), "TLCC0.TGL", 3);
  Set(setup.Get(), "TLCC0.LE", 5);
  Set(setup.Get(), "TLCC1.TGL", 3);
  Set(setup.Get(), "TLCC1.LE", 1);
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(debugSystem_->WriteConfigToTarget(&done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(Word(0xF0000420) & 0x00F00000, 0x00500000u);
  EXPECT_EQ(Word(0xF0000424) & 0x00F00000, 0u);
  EXPECT_EQ(Word(0xF0000428) & 0x00F00000, 0x00100000u);
  EXPECT_EQ(Word(0xF0000410), 0x01000300u);
  EXPECT_EQ(Word(0xF0000414) & 0xF, 7u);
  EXPECT_EQ(Word(0xF0000440) & 0x7F, 0x53u);
  EXPECT_EQ(Word(0xF0000444) & 0x7F, 0x13u);

  // Line 3 pulsed: its status and captured flag, and both counters count it.
  VARIANT result{};
  ASSERT_EQ(debugSystem_->ExecuteFunction(Bstr("PulseTriggerLine"), platform::Variant(LONG{3}), &result), S_OK);
  ASSERT_EQ(debugSystem_->ReadStatus(&done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(Status("TCTL.TL3"), "y");
  EXPECT_EQ(Status("TCTL.TL2"), "n");
  const std::string lineStatus = Status("TLS.TL3");
  EXPECT_EQ(Status("TLCV0.CV"), "1");
  EXPECT_EQ(Status("TLCV1.CV"), "1");
  // Both counters cleared at once.
  ASSERT_EQ(debugSystem_->ExecuteFunction(Bstr("ClearLineCounter"), platform::Variant(LONG{-1}), &result), S_OK);
  ASSERT_EQ(debugSystem_->ReadStatus(&done), S_OK);
  EXPECT_EQ(Status("TLCV0.CV"), "0");
  EXPECT_EQ(Status("TLCV1.CV"), "0");

  // The level-2 trace handed to source 2 and released again: the bus-master block's control
  // word carries the routing.
  ComPtr<IZebTraceResource> trace;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&trace)), S_OK);
  ASSERT_EQ(trace->SetTraceSource(2), S_OK);
  LONG source = -1;
  EXPECT_EQ(trace->GetTraceSource(&source), S_OK);
  EXPECT_EQ(source, 2);
  EXPECT_EQ(Word(0xF000047C) & 0xFF, 0x33u);
  EXPECT_EQ(SimBoard::StateField(Control("state"), "trace_route"), "0x33");
  ASSERT_EQ(trace->SetTraceSource(-1), S_OK);

  // The window attached to the connected target: "Read status from target" after a connect
  // event fills the trigger lines from the board.
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Debug system", WS_CAPTION | WS_VISIBLE, 0, 0, 520, 360, nullptr, 0));
  {
    CZr2TargIntfWnd window;
    RECT client{};
    host.GetClientRect(&client);
    ASSERT_TRUE(window.CreateIn(host.m_hWnd, client));
    ASSERT_TRUE(window.AttachTargIntf(object_.Get()));
    ASSERT_EQ(managed_->Disconnect(), S_OK);
    ASSERT_EQ(managed_->Connect(1), S_OK);
    platform::ui::Responder(host.m_hWnd).WaitUntil([&] { return window.IsConnected() != 0; }, 5000);
    ASSERT_TRUE(window.IsConnected());
    window.UpdateControlBars();
    ASSERT_EQ(debugSystem_->ExecuteFunction(Bstr("PulseTriggerLine"), platform::Variant(LONG{5}), &result), S_OK);
    ASSERT_TRUE(platform::ui::ClickToolbarButton(window.GetToolBar().m_hWnd, ID_DBGSYS_READ_STATUS));
    CListCtrl& lines = window.GetTriggerLineView()->GetList();
    ASSERT_EQ(lines.GetItemCount(), 7);
    EXPECT_EQ(lines.GetItemText(4, 0), "5");
    EXPECT_EQ(lines.GetItemText(4, 1), lineStatus);
    EXPECT_EQ(lines.GetItemText(4, 2), "y");
    EXPECT_EQ(lines.GetItemText(1, 2), "n");
    platform::ui::ShotWindow(host.m_hWnd, "zr2-dbgsys-board");
    window.DetachAll();
    window.DestroyWindow();
  }
  host.DestroyWindow();
}

// krvhost shows the window over the master core that krvtarg's target manager connected;
// offscreen it saves the picture and ends with 0.
TEST_F(Zr2DebugSystemOnSim, KrvhostShowsTheWindowOverTheConnectedTarget) {
  // The target manager's communication devices.
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvcommdev.so"), nullptr) << registry_.error;
  Win32Ext::CRegKey suite(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
  ASSERT_TRUE(suite.SetValue("Path", KRV_BIN_DIR));
  Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr-newer";
  ASSERT_TRUE(user.SetValue("ZebIni", (share + "/krv.ini").c_str()));
  std::ifstream file(share + "/Targets/zr-newer.cfg", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string cfg =
      std::regex_replace(text.str(), std::regex("ZanDllPath=zan_api.so"), "ZanDllPath=" KRV_BIN_DIR "/zan_api.so");
  ASSERT_NE(cfg, text.str());
  std::ofstream(install_ / "zr-newer.cfg", std::ios::binary) << cfg;
  std::filesystem::create_directories(install_ / "xdg");
  std::filesystem::permissions(install_ / "xdg", std::filesystem::perms::owner_all);
  const std::string png = install_ / "debug-system.png";
  const std::string command = "XDG_RUNTIME_DIR=" + (install_ / "xdg") +
                              " QT_QPA_PLATFORM=offscreen " KRV_BIN_DIR "/krvhost -t " + (install_ / "zr-newer.cfg") +
                              " show debug-system --shot " + png + " >" + (install_ / "out.txt") + " 2>" +
                              (install_ / "err.txt") + " </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream errors(install_ / "err.txt");
  std::stringstream errorText;
  errorText << errors.rdbuf();
  EXPECT_EQ(WEXITSTATUS(status), 0) << errorText.str();
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  if (const char* shots = std::getenv("KRV_UI_SHOTS"))
    std::filesystem::copy_file(png, std::string(shots) + "/zr2-dbgsys-krvhost.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
