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
#include <sstream>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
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
#include "targintf/zircel2/tests/ZrNewerCoreOnSim.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

class Zr2DebugSystemOnSim : public ZrNewerCoreOnSim {
 protected:
  // The board plays the driver that the generated driver library names for its flash: the flash
  // server behind krvhost's trigger dialog initialises its flash module on connect, and a driver
  // that never answers leaves the target not ready after the connect.
  // The generated board names that driver's image, which lies beside it in the board's folder.
  std::string BoardText() override {
    std::ifstream file(KRV_BIN_DIR "/../share/zr-newer/sim/zr-newer.ini", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void TearDown() override {
    debugSystem_ = nullptr;
    ZrNewerCoreOnSim::TearDown();
  }
  // The debug system as a client finds it: through the dispatch target interface.
  void FetchDebugSystem() {
    ComPtr<DIZEBTargIntf> targIntf;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
    ComPtr<IUnknown> system;
    ASSERT_EQ(targIntf->GetDebugSystem(&system), S_OK);
    ASSERT_EQ(system->QueryInterface(IID_PPV_ARGS(&debugSystem_)), S_OK);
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

// krvhost shows the window over the master core that krvtarg's target manager connected, the
// core's trap and device access settings, its setup sheet, the trigger dialog over the flash
// server's connected target, and the suspend dialog of a board whose core lists modules to
// suspend; offscreen each saves its picture and ends with 0.
TEST_F(Zr2DebugSystemOnSim, KrvhostShowsTheWindowOverTheConnectedTarget) {
  // The target manager's communication devices, and the flash server that opens the core's dialogs.
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvcommdev.so"), nullptr) << registry_.error;
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/korvan.so"), nullptr) << registry_.error;
  Win32Ext::CRegKey suite(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
  ASSERT_TRUE(suite.SetValue("Path", KRV_BIN_DIR));
  Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  // The generated board as the build writes it, and zr-newer-suspend, the same board with two
  // modules to suspend (the build's zr-newer lists none): their OCS words lie in the board's
  // register page, the third module's word resolves nowhere.
  const std::filesystem::path share = std::string(KRV_BIN_DIR) + "/../share/zr-newer",
                              suspend = std::string(KRV_BIN_DIR) + "/../share/zr-newer-suspend";
  for (const std::filesystem::path& folder : {share, suspend}) {
    std::ifstream file(folder / (folder == share ? "Targets/zr-newer.cfg" : "Targets/zr-newer-suspend.cfg"),
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string cfg = text.str();
    ASSERT_EQ(cfg.find("\nSuspend=STM0, ASC0,QSPI9\n") != std::string::npos, folder == suspend);
    std::ofstream(install_ / (folder == share ? "zr-newer.cfg" : "suspend.cfg"), std::ios::binary) << cfg;
  }
  {
    // The variant's master core lists the two modules whose OCS words its description resolves.
    ASSERT_TRUE(user.SetValue("ZebIni", (suspend / "krv.ini").c_str()));
    ComPtr<IZEBTargbase> db;
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db->Init(empty, empty, nullptr), S_OK);
    BSTR path = Bstr(install_ / "suspend.cfg").Detach();
    ASSERT_EQ(db->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    ComPtr<IZEBMcuInfo> mcu;
    ComPtr<IZEBCoreInfo> core;
    ASSERT_EQ(db->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    ComPtr<IZEBComponent> component;
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core.Get();
    ASSERT_EQ(component->Init(setup1, setup2, nullptr), S_OK);
    CoSuspendCfg* cfg = static_cast<CoZrCoreTargIntf*>(family.Get())->SuspendCfg();
    ASSERT_TRUE(cfg);
    ASSERT_EQ(cfg->GetItemCount(), 2);
    EXPECT_EQ(cfg->GetItem(0)->GetName(), "STM0");
    EXPECT_EQ(cfg->GetItem(1)->GetName(), "ASC0");
    component->Cleanup();
    db->Cleanup();
  }
  std::filesystem::create_directories(install_ / "xdg");
  std::filesystem::permissions(install_ / "xdg", std::filesystem::perms::owner_all);
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", install_ / "xdg");
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  for (const std::string name : {"triggers", "debug-system", "traps", "zan-settings", "setup", "suspend"}) {
    SCOPED_TRACE(name);
    const bool suspends = name == "suspend";
    ASSERT_TRUE(user.SetValue("ZebIni", ((suspends ? suspend : share) / "krv.ini").c_str()));
    const std::string png = install_ / (name + ".png");
    const krvtest::ProgramRun run = krvtest::RunProgramIn(
        {KRV_BIN_DIR "/krvhost", "-t", install_ / (suspends ? "suspend.cfg" : "zr-newer.cfg"), "show", name, "--shot", png},
        install_.Path());
    EXPECT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    if (const char* shots = std::getenv("KRV_UI_SHOTS"))
      std::filesystem::copy_file(png, std::string(shots) + "/zr2-" + name + "-krvhost.png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
