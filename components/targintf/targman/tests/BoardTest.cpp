// The target manager end to end on krvsim's Cortex-M board: the board's configuration as the
// target, armjtag loaded in target manager mode as the core's target interface, connected
// through LOMA (started by the target interface, listed by the broker) and the simulated probe.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/DispatchEventLog.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

// The tests write to this address through the target interface and read the same address back with
// Peek. It is where the SRAM region of the Cortex-M memory map begins.
constexpr ULONG kRam = 0x20000000;

// A null object, or one without the interface, gives an empty pointer. The QueryInterface result
// is dropped, so a test that depends on the interface has to check the pointer.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

// The state image of the connect dialog's first row.
UINT RowImage(platform::ui::Responder& r) {
  // The mask leaves bits 12 to 15 of the item state, and the shift turns them into the image
  // index: 0x2000 becomes 2.
  return static_cast<UINT>(SendMessage(r.Item(205).Hwnd(), LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK)) >> 12;
}

// Linux lists one directory per thread of the process in /proc/self/task. The dot entries are
// skipped, and 0 is returned when the directory can't be opened.
size_t ThreadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// SetUp builds a complete private installation before it creates the manager: HOME, registered
// modules, registry values, ini file, board configuration, broker and server link. The tests then
// start with one target whose first core is in core_, but with no target interface loaded by the
// fixture.
class TargetManagerBoardTest : public sim::test::SimBoard {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    // Registration has to come before the manager is created by its program id further down.
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/armjtag.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(machine.SetValue("Path", install_.Path().c_str()));
    const std::string ini = install_.Write("krv.ini", std::string("[Targbase]\nTypesStgPath=") + KRV_BIN_DIR +
                                                          "/../share/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    // The user's ZebIni value leads to the ini file, and that file leads to the types storage that
    // lies beside the build's programs.
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    // The board's configuration as the build wrote it: its device access library "zan_api.so" is
    // the one beside the running program, this build's.
    std::ifstream board(KRV_BIN_DIR "/../share/Targets/cm-sim.cfg", std::ios::binary);
    ASSERT_TRUE(board.good());
    std::stringstream text;
    text << board.rdbuf();
    const std::string cfg = text.str();
    // Guards the premise of the whole fixture: a configuration naming another library would not
    // exercise this build's device access.
    ASSERT_NE(cfg.find("ZanDllPath=zan_api.so"), std::string::npos);
    // The target works on a copy in the temporary folder, not on the file the build wrote.
    cfgPath_ = install_.Write("board.cfg", cfg);
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    // Counted after the broker has started and before the manager exists, so that threads above
    // this number come from the manager and what it loads.
    threadsBefore_ = ThreadCount();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(manager_->Init(Variant(), &done), S_OK);
    ASSERT_EQ(manager_->AddTarget(Variant(cfgPath_), Variant("Board"), &target_), S_OK);
    ComPtr<IDispatch> mcu, core;
    // A number as the key picks the MCU and the core by position, so the test needs no names from
    // the board's configuration.
    ASSERT_EQ(As<DIZEBTarget>(target_.Get())->GetMcu(Variant(int32_t{0}), &mcu), S_OK);
    ASSERT_EQ(As<DIZEBMcu>(mcu.Get())->GetCore(Variant(int32_t{0}), &core), S_OK);
    core_ = As<DIZEBCore>(core.Get());
    ASSERT_TRUE(core_);
  }
  // The test's own references go first, then the manager is cleaned up, and the base fixture with
  // the simulated board comes last. manager_ is null when SetUp stopped early or the test has
  // already let it go.
  void TearDown() override {
    core_ = nullptr;
    target_ = nullptr;
    if (manager_) manager_->Cleanup();
    manager_ = nullptr;
    SimBoard::TearDown();
  }
  // The servers the broker lists as running.
  size_t RunningServers() {
    // A failed query answers 999, so that it can't be mistaken for an empty list by the wait for 0
    // servers.
    std::vector<zan_server_info> list;
    return krvtest::BrokerList(broker_.port, 1, &list) ? list.size() : 999;
  }
  // True means that the run was accepted and has ended, not that it connected: the prefix "4:"
  // matches the done event with either result. A refused run returns at once without waiting.
  bool AsyncConnect(krvtest::DispatchEventLog& events) {
    VARIANT_BOOL started = VARIANT_FALSE;
    EXPECT_EQ(manager_->ConnectAll(VARIANT_TRUE, &started), S_OK);
    return started == VARIANT_TRUE && events.WaitForPrefix("4:");
  }

  // Members are destroyed in reverse order, so the COM pointers declared last are released before
  // the broker, the registry and these folders.
  TempDir home_, install_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfgPath_;
  size_t threadsBefore_ = 0;
  ComPtr<DIZEBTargetManager> manager_;
  ComPtr<IDispatch> target_;
  ComPtr<DIZEBCore> core_;
};

// Walks through a full session and then checks that neither a server process nor a thread is left.
// The order of the closing steps is part of the test.
TEST_F(TargetManagerBoardTest, ConnectWriteResetCheckAndLeaveNothingBehind) {
  ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(manager_.Get());
  ASSERT_EQ(custom->LoadTargIntfs(), S_OK);
  ComPtr<IDispatch> targIntf;
  ASSERT_EQ(core_->GetTargIntf(&targIntf), S_OK);
  Bstr description, name;
  ASSERT_EQ(As<IZEBComponent>(targIntf.Get())->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "ArmjtagIntf");
  ComPtr<IDispatch> held;
  ASSERT_EQ(As<DIZEBTargIntf>(targIntf.Get())->GetCore(&held), S_OK);  // target manager mode

  krvtest::DispatchEventLog events, coreEvents;
  // Both logs are attached before the run starts, otherwise the started events could be missed.
  ASSERT_TRUE(events.Advise(manager_.Get(), DIID__DZEBTargetManagerEvents));
  ASSERT_TRUE(coreEvents.Advise(core_.Get(), DIID__DZEBCoreEvents));
  ASSERT_TRUE(AsyncConnect(events));
  // 3 is kOnConnectAllStarted and 4 is kOnConnectAllDone. The text after the colon is the event's
  // argument, here -1 for VARIANT_TRUE.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"3", "4:-1"}));
  EXPECT_NE(events.threads.back(), std::this_thread::get_id());
  EXPECT_EQ(coreEvents.Take(), (std::vector<std::string>{"9", "10:-1"}));
  events.Take();
  // The answer is in the HRESULT, S_OK for connected and S_FALSE for not connected, so the out
  // parameter can be null.
  EXPECT_EQ(core_->IsConnected(nullptr), S_OK);

  // 64 KiB into RAM through the core's target interface, read back by the simulator.
  std::vector<BYTE> data(0x10000);
  // i * 7 alone repeats every 256 bytes. Adding i >> 8 makes the 256 pages differ, so a page
  // written to the wrong place shows: byte 0 is 0x00, while byte 256 is 1792 + 1, cut to 0x01.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + (i >> 8));
  ComPtr<IZEBTargIntf> direct = As<IZEBTargIntf>(targIntf.Get());
  ASSERT_EQ(direct->WriteBlock(0, kRam, static_cast<ULONG>(data.size()), data.data(), nullptr), S_OK);
  EXPECT_EQ(Peek(kRam, static_cast<uint32_t>(data.size())), data);

  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(manager_->ResetAll(VARIANT_FALSE, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(As<IZEBCore>(core_.Get())->WasReset(), S_OK);

  // A group of the one core checks out.
  ComPtr<DIZEBTarget> target = As<DIZEBTarget>(target_.Get());
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(target->AddCoreToSyncGroup(0, core_.Get(), &ok), S_OK);
  EXPECT_EQ(target->CheckSyncGroup(0, &ok), S_OK);
  Bstr check;
  target->GetSyncGroupCheckText(0, &check);
  EXPECT_EQ(check.Utf8(), "Sync group is ok");

  EXPECT_EQ(manager_->DisconnectAll(VARIANT_FALSE, &done), S_OK);
  EXPECT_EQ(core_->IsConnected(nullptr), S_FALSE);
  EXPECT_EQ(custom->UnloadTargIntfs(), S_OK);
  // Every reference the test took has to go before the manager is let go, because a COM object
  // lives as long as somebody holds it and would keep its threads or server connection with it.
  targIntf = nullptr;
  held = nullptr;
  direct = nullptr;
  events.Stop();
  coreEvents.Stop();
  core_ = nullptr;
  target = nullptr;
  target_ = nullptr;
  EXPECT_EQ(manager_->Cleanup(), S_OK);
  manager_ = nullptr;
  // The server process and the threads may end a little after Cleanup has returned, so both checks
  // poll instead of looking once.
  EXPECT_TRUE(krvtest::WaitFor([&] { return RunningServers() == 0; })) << "LOMA still runs";
  EXPECT_TRUE(krvtest::WaitFor([&] { return ThreadCount() <= threadsBefore_; }))
      << ThreadCount() << " threads, " << threadsBefore_ << " before";
}

TEST_F(TargetManagerBoardTest, ALinkFaultFailsTheConnectWithAReport) {
  ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(manager_.Get());
  ASSERT_EQ(custom->LoadTargIntfs(), S_OK);
  // Set after the load and before the connect, so that it is the connect that meets the fault.
  ASSERT_EQ(Control("fault link-lost any 1"), "ok");
  krvtest::DispatchEventLog events, coreEvents;
  ASSERT_TRUE(events.Advise(manager_.Get(), DIID__DZEBTargetManagerEvents));
  ASSERT_TRUE(coreEvents.Advise(core_.Get(), DIID__DZEBCoreEvents));
  ASSERT_TRUE(AsyncConnect(events));
  // A failed run still sends its done event, with 0 for VARIANT_FALSE. That is why AsyncConnect
  // succeeds here.
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"3", "4:0"}));
  EXPECT_EQ(coreEvents.Take(), (std::vector<std::string>{"9", "10:0"}));
  EXPECT_EQ(As<IZEBCore>(core_.Get())->HasConnectFailed(), S_OK);
  ComPtr<IDispatch> targIntf;
  ASSERT_EQ(core_->GetTargIntf(&targIntf), S_OK);
  Bstr path;
  ASSERT_EQ(As<IZEBTargIntfConnFailedReport>(targIntf.Get())->GetReportPath(&path), S_OK);
  EXPECT_TRUE(std::filesystem::exists(path.Utf8())) << path.Utf8();
}

// A link lost while the server comes up fails that connect; the connects after it reach the
// target (the probe is not handed to another slot of the server in the meantime).
TEST_F(TargetManagerBoardTest, AConnectAfterALostLinkReachesTheTarget) {
  ASSERT_EQ(As<IZEBTargetManager>(manager_.Get())->LoadTargIntfs(), S_OK);
  ASSERT_EQ(Control("fault link-lost any 1"), "ok");
  // Starts as true, so the check below only passes when the call itself has written false.
  VARIANT_BOOL done = VARIANT_TRUE;
  manager_->ConnectAll(VARIANT_FALSE, &done);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(core_->IsConnected(nullptr), S_FALSE);
  // Each try is a whole new connect. done is cleared every time so that no earlier value counts,
  // and the return value and the flag both have to report success.
  EXPECT_TRUE(krvtest::WaitFor(
      [&] {
        done = VARIANT_FALSE;
        return manager_->ConnectAll(VARIANT_FALSE, &done) == S_OK && done == VARIANT_TRUE;
      },
      30000));
  EXPECT_EQ(core_->IsConnected(nullptr), S_OK);
  ComPtr<IDispatch> targIntf;
  ASSERT_EQ(core_->GetTargIntf(&targIntf), S_OK);
  // Being reported as connected is not enough; the bytes have to arrive in the simulator's memory.
  const std::vector<BYTE> data(64, 0x5A);
  EXPECT_EQ(
      As<IZEBTargIntf>(targIntf.Get())->WriteBlock(0, kRam, static_cast<ULONG>(data.size()), data.data(), nullptr),
      S_OK);
  EXPECT_EQ(Peek(kRam, static_cast<uint32_t>(data.size())), data);
}

// Goes without Cleanup on purpose: once the test's pointers are gone, the worker has to finish the
// connect, drop the run's reference in FinishAsyncRun and end its own thread.
TEST_F(TargetManagerBoardTest, ReleasingTheManagerDuringAnAsynchronousConnectEndsCleanly) {
  ASSERT_EQ(As<IZEBTargetManager>(manager_.Get())->LoadTargIntfs(), S_OK);
  VARIANT_BOOL started = VARIANT_FALSE;
  ASSERT_EQ(manager_->ConnectAll(VARIANT_TRUE, &started), S_OK);
  core_ = nullptr;
  target_ = nullptr;
  manager_ = nullptr;  // the run holds the last reference and ends the manager itself
  EXPECT_TRUE(krvtest::WaitFor([&] { return ThreadCount() <= threadsBefore_; }));
}

// The connect dialog on the board: Connect All shows the core connected, Disconnect All clears it.
TEST_F(TargetManagerBoardTest, TheConnectDialogConnectsAndDisconnectsTheCore) {
  HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // Both start with values other than the expected 2 and 0, so a responder that never ran fails
  // the test.
  UINT connected = 0, disconnected = 9;
  {
    // The responder has to exist before the dialog call, which returns only after the dialog has
    // been closed.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      r.Item(206).Click();
      connected = RowImage(r);
      r.Shot("targman-board-connected");
      r.Item(208).Click();
      disconnected = RowImage(r);
      r.Item(IDOK).Click();
    });
    // No target interface was loaded by the test, so connect mode has to do the loading itself.
    EXPECT_EQ(As<IZEBTargetManager>(manager_.Get())->ConnectWithDialog(owner, 0, 0), S_OK);
  }
  EXPECT_EQ(connected, 2u);
  EXPECT_EQ(disconnected, 0u);
  EXPECT_EQ(core_->IsConnected(nullptr), S_FALSE);
  DestroyWindow(owner);
}

// After a connect the link fault failed, the failure mode shows the core failed and the messages
// of its target interface (from the manager's sink, which the core hands its target interface).
TEST_F(TargetManagerBoardTest, TheConnectFailedDialogShowsTheFailedCoreAndItsMessages) {
  ComPtr<IZEBErrorInfoSink> errors;
  ASSERT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(&errors), S_OK);
  // The sink is in place before the load and the failing connect, so the messages of both can
  // reach it.
  ASSERT_EQ(As<IZEBErrorInfoSource>(manager_.Get())->SetErrorInfoSink(errors.Get()), S_OK);
  ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(manager_.Get());
  ASSERT_EQ(custom->LoadTargIntfs(), S_OK);
  ASSERT_EQ(Control("fault link-lost any 1"), "ok");
  VARIANT_BOOL done = VARIANT_TRUE;
  manager_->ConnectAll(VARIANT_FALSE, &done);
  EXPECT_EQ(done, VARIANT_FALSE);
  HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  UINT failed = 0;
  int firstLine = 0;
  std::string details;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    failed = RowImage(r);
    details = r.Item(207).Text();
    // The dialog scrolls by the lines above five; the box moves only when they do not all fit.
    firstLine = static_cast<int>(SendMessage(r.Item(207).Hwnd(), EM_GETFIRSTVISIBLELINE, 0, 0));
    const int boxLines = static_cast<int>(SendMessage(r.Item(207).Hwnd(), EM_GETLINECOUNT, 0, 0));
    EXPECT_LE(firstLine, boxLines > 5 ? boxLines - 5 : 0);
    r.Shot("targman-board-failed");
    r.Item(IDCANCEL).Click();
  });
  // Starts at 1, so the 0 expected after Cancel must have been written by the dialog call.
  LONG retry = 1;
  EXPECT_EQ(custom->ShowConnectFailedDialog(owner, &retry), S_FALSE);
  EXPECT_EQ(retry, 0);
  EXPECT_EQ(failed, 3u);
  EXPECT_NE(details.find("Message from component 'ArmjtagIntf' :"), std::string::npos) << details;
  EXPECT_GE(firstLine, 0);
  // The manager lives on until TearDown while errors ends with this function, so the sink is taken
  // back here.
  As<IZEBErrorInfoSource>(manager_.Get())->SetErrorInfoSink(nullptr);
  DestroyWindow(owner);
}

}  // namespace
