// The three-core board end to end: the target manager over the generated configuration of
// krvsim's zr2-multi.ini loads the cores' and the co-processor's target interfaces from
// zirctarg2.so and connects them through LOMA. A sync group of CPU0 and CPU1 starts and breaks
// both through the trigger switch (krvsim's trace), a prepare refused on CPU1 is undone on CPU0,
// and the co-processor runs a channel into a software breakpoint through the core's bridge.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTargetManager.h"
#include "interfaces/ZEBZircel.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/ChannelDlg.h"
#include "targintf/zircel2/ZrTargIntfGui.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

constexpr ULONG kMultiGroupWord = 0xF0000494;
constexpr ULONG kMultiPvxCs = 0xF0043F10, kMultiPvxData = 0xF0068000, kMultiPvxCode = 0xF0060000;

template <class I>
ComPtr<I> MultiAs(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

class Zr2MultiOnSim : public sim::test::SimBoard {
 protected:
  // The board as shipped: no device key (the client unlocks with the zero key).
  std::string BoardText() override { return sim::test::BoardFileText("zr2-multi.ini"); }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "core32"});
    return args;
  }
  // The generated configuration as the fixture wants it.
  virtual std::string EditCfg(const std::string& cfg) { return cfg; }

  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(machine.SetValue("Path", install_.Path().c_str()));
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr2-multi";
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    std::ifstream board(share + "/Targets/zr2-multi.cfg", std::ios::binary);
    ASSERT_TRUE(board.good());
    std::stringstream text;
    text << board.rdbuf();
    const std::string cfgPath = install_.Write("board.cfg", EditCfg(text.str()));
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(manager_->Init(Variant(), &done), S_OK);
    ASSERT_EQ(manager_->AddTarget(Variant(cfgPath), Variant("Board"), &target_), S_OK);
    ComPtr<IDispatch> mcu;
    ASSERT_EQ(MultiAs<DIZEBTarget>(target_.Get())->GetMcu(Variant(int32_t{0}), &mcu), S_OK);
    for (int i = 0; i < 4; ++i) {
      ComPtr<IDispatch> core;
      ASSERT_EQ(MultiAs<DIZEBMcu>(mcu.Get())->GetCore(Variant(int32_t{i}), &core), S_OK);
      cores_[i] = MultiAs<DIZEBCore>(core.Get());
      ASSERT_TRUE(cores_[i]);
    }
    ASSERT_EQ(MultiAs<IZEBTargetManager>(manager_.Get())->LoadTargIntfs(), S_OK);
    for (int i = 0; i < 4; ++i) {
      ComPtr<IDispatch> targIntf;
      ASSERT_EQ(cores_[i]->GetTargIntf(&targIntf), S_OK) << i;
      targIntfs_[i] = MultiAs<IZEBOstrelxTargIntf>(targIntf.Get());
      ASSERT_TRUE(targIntfs_[i]);
    }
    ASSERT_EQ(manager_->ConnectAll(VARIANT_FALSE, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);
  }
  void TearDown() override {
    for (auto& t : targIntfs_) t = nullptr;
    for (auto& c : cores_) c = nullptr;
    target_ = nullptr;
    if (manager_) {
      VARIANT_BOOL done = VARIANT_FALSE;
      manager_->DisconnectAll(VARIANT_FALSE, &done);
      manager_->Cleanup();
    }
    manager_ = nullptr;
    SimBoard::TearDown();
  }
  std::string Name(int i) {
    Bstr description, name;
    MultiAs<IZEBComponent>(targIntfs_[i].Get())->GetName(&description, &name);
    return name.Utf8();
  }
  ULONG Word(ULONG address) {
    const std::vector<uint8_t> bytes = Peek(address, 4);
    return bytes.size() == 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24 : ~ULONG{0};
  }
  // The trace lines krvsim wrote since the last call.
  std::string NewTrace() {
    const std::string all = Trace();
    const std::string fresh = all.substr(std::min(traceSeen_, all.size()));
    traceSeen_ = all.size();
    return fresh;
  }
  ULONG State(int i) {
    ULONG state = 0;
    targIntfs_[i]->CheckUserApp(&state);
    return state;
  }
  // Halts a core (a slave waiting in the boot loop is released first). Its trap vectors stay
  // where the board's boot code put them.
  void Halt(int i) {
    ULONG state = 0;
    if (targIntfs_[i]->BreakUserApp(&state) != S_OK || (state & 0xFF) != 1) {
      ASSERT_EQ(Control("release " + std::to_string(i)), "ok");
      ASSERT_EQ(targIntfs_[i]->BreakUserApp(&state), S_OK);
    }
    ASSERT_EQ(state & 0xFF, 1u) << i;
  }
  // CPU0 and CPU1, both halted, in sync group 0 of the target.
  void GroupOfTheFirstTwo(ComPtr<DIZEBTarget>& target) {
    ASSERT_NO_FATAL_FAILURE(Halt(0));
    ASSERT_NO_FATAL_FAILURE(Halt(1));
    target = MultiAs<DIZEBTarget>(target_.Get());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(target->AddCoreToSyncGroup(0, cores_[0].Get(), &ok), S_OK);
    ASSERT_EQ(target->AddCoreToSyncGroup(0, cores_[1].Get(), &ok), S_OK);
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  ComPtr<DIZEBTargetManager> manager_;
  ComPtr<IDispatch> target_;
  ComPtr<DIZEBCore> cores_[4];
  ComPtr<IZEBOstrelxTargIntf> targIntfs_[4];
  size_t traceSeen_ = 0;
};

TEST_F(Zr2MultiOnSim, ASyncGroupStartsAndBreaksBothCoresAndAFailedPrepareIsUndone) {
  EXPECT_EQ(Name(0), "CPU0");
  EXPECT_EQ(Name(3), "Zr2PVXTargIntf");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cores_[i]->IsConnected(nullptr), S_OK) << i;
  ComPtr<DIZEBTarget> target;
  ASSERT_NO_FATAL_FAILURE(GroupOfTheFirstTwo(target));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(target->CheckSyncGroup(0, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(MultiAs<IZEBComponent>(targIntfs_[0].Get())->SetLogLevel(50, log.Get()), S_OK);

  // Go: each core armed and its group bit set, each core's start waits, one trigger starts both.
  NewTrace();
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(target->PrepareSyncGo(0, 2, &done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(Word(kMultiGroupWord) & 3, 3u);
  ULONG state = 0;
  ASSERT_EQ(targIntfs_[0]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  ASSERT_EQ(targIntfs_[1]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  ASSERT_EQ(target->ExecuteSyncGo(0, &done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  const std::string go = NewTrace();
  EXPECT_NE(go.find("trigger switch +0x20 := 0x00000100"), std::string::npos) << go;
  EXPECT_NE(go.find("trigger switch +0x24 := 0x00000100"), std::string::npos) << go;
  const size_t armed0 = go.find("core 0 armed"), armed1 = go.find("core 1 armed");
  const size_t trigger = go.find("start trigger: armed cores with a waiting go start");
  ASSERT_NE(trigger, std::string::npos) << go;
  EXPECT_LT(armed0, trigger);
  EXPECT_LT(armed1, trigger);
  EXPECT_EQ(go.find("start trigger:", trigger + 1), std::string::npos) << go;
  EXPECT_EQ(State(0), 2u);
  EXPECT_EQ(State(1), 2u);

  // Break: both halt by the break trigger and their group bits clear.
  ASSERT_EQ(target->PrepareSyncBreak(0, &done), S_OK);
  ASSERT_EQ(target->ExecuteSyncBreak(0, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_NE(NewTrace().find("break trigger: the group"), std::string::npos);
  EXPECT_EQ(State(0) & 0xFF, 1u);
  EXPECT_EQ(State(1) & 0xFF, 1u);
  const std::string cores = Control("state");
  EXPECT_EQ(StateField(cores, "cause"), "1") << cores;
  EXPECT_EQ(StateField(cores, "cause_1"), "1") << cores;
  EXPECT_EQ(Word(kMultiGroupWord) & 3, 0u);

  // A prepare that CPU1 cannot write is withdrawn on CPU0 as well: its arm and group bits clear,
  // and its next ordinary start and halt are seen.
  ASSERT_EQ(Control("fault bus-fault 0xF0000424 4"), "ok");
  done = VARIANT_TRUE;
  target->PrepareSyncGo(0, 2, &done);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_NE(NewTrace().find("trigger switch +0x20 := 0x00000100"), std::string::npos);
  ASSERT_EQ(target->UndoPrepareSync(0), S_OK);
  EXPECT_NE(NewTrace().find("trigger switch +0x20 := 0x00000000"), std::string::npos);
  ASSERT_EQ(Control("fault bus-fault clear"), "ok");
  EXPECT_EQ(Word(0xF0000420) & 0x100, 0u);
  EXPECT_EQ(Word(kMultiGroupWord) & 3, 0u);
  ASSERT_EQ(targIntfs_[0]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  EXPECT_EQ(State(0), 2u);
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK);
  EXPECT_EQ(state & 0xFF, 1u);

  // A start prepared and never executed: the break says so once; a second execute is refused.
  ASSERT_EQ(target->PrepareSyncGo(0, 1, &done), S_OK);
  ASSERT_EQ(target->PrepareSyncBreak(0, &done), S_OK);
  ASSERT_EQ(target->ExecuteSyncBreak(0, &done), S_OK);
  int warnings = 0;
  for (const auto& line : log->lines) warnings += line.text == "ExecuteSyncGo call missing !";
  EXPECT_EQ(warnings, 1);
  ComPtr<IZEBTargIntfSyncGroupHandling> sync = MultiAs<IZEBTargIntfSyncGroupHandling>(targIntfs_[1].Get());
  ASSERT_TRUE(sync);
  ASSERT_EQ(sync->PrepareSyncGo(0, 1), S_OK);
  EXPECT_EQ(sync->ExecuteSyncGo(0), S_OK);
  EXPECT_EQ(sync->ExecuteSyncGo(0), E_FAIL);
  MultiAs<IZEBComponent>(targIntfs_[0].Get())->SetLogLevel(0, nullptr);
}

// Straight after the connect's reset, with the generated configuration's settings as they are
// (every trap class watched), CPU0 starts: its exception breakpoints go into the trap table the
// board's boot code set up, and the halt takes them out again.
TEST_F(Zr2MultiOnSim, CpuZeroStartsStraightAfterTheConnectWithTheDefaultSettings) {
  constexpr ULONG kBtv = 0xF881FE24, kBootTable = 0xD0007F00;
  ULONG btv = 0;
  ASSERT_EQ(targIntfs_[0]->ReadMem(3, kBtv, &btv), S_OK);
  EXPECT_EQ(btv, kBootTable);
  ULONG state = State(0);
  ASSERT_EQ(state & 0xFF, 1u) << std::hex << state;
  ASSERT_EQ(targIntfs_[0]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  for (ULONG c = 0; c < 8; ++c) EXPECT_EQ(Peek(kBootTable + 32 * c, 2), std::vector<uint8_t>({0x00, 0xA0})) << c;
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK);
  EXPECT_EQ(state & 0xFF, 1u);
  EXPECT_EQ(Peek(kBootTable, 0x100), std::vector<uint8_t>(0x100, 0));
}

// The group's synchronisation object as a debugger hands it to the target: through the target
// manager it reaches the named member core, whose run commands the object then takes over;
// handing nothing releases it and the core starts by itself again.
class CMultiGroupSync : public platform::ObjectRoot, public ITargIntfRunCtrlGroupSync {
 public:
  BEGIN_COM_MAP(CMultiGroupSync)
  COM_INTERFACE_ENTRY(ITargIntfRunCtrlGroupSync)
  END_COM_MAP()
  HRESULT CheckRunCtrlSync() override { return ++checks, 1; }
  int checks = 0;
};

TEST_F(Zr2MultiOnSim, TheGroupsObjectTakesOverTheMemberCoresStartUntilItIsReleased) {
  ComPtr<DIZEBTarget> target;
  ASSERT_NO_FATAL_FAILURE(GroupOfTheFirstTwo(target));
  auto group = hostfakes::Make<CMultiGroupSync>();
  ASSERT_EQ(
      target->SetRunCtrlGroupSyncObj(
          0, cores_[0].Get(), Variant(static_cast<IUnknown*>(static_cast<ITargIntfRunCtrlGroupSync*>(group.Get())))),
      S_OK);
  // CPU0's start is the group's: nothing starts on the board.
  ULONG state = 0;
  EXPECT_EQ(targIntfs_[0]->StartUserApp(0xFFFFFFFF, 1, &state), 1);
  EXPECT_EQ(group->checks, 1);
  EXPECT_EQ(state & 0xFF, 1u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "halted");
  // CPU1 was not handed the object: its start is its own.
  ASSERT_EQ(targIntfs_[1]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  EXPECT_EQ(group->checks, 1);
  EXPECT_EQ(state, 2u);
  ASSERT_EQ(targIntfs_[1]->BreakUserApp(&state), S_OK);

  // Released: CPU0 starts by itself.
  ASSERT_EQ(target->SetRunCtrlGroupSyncObj(0, cores_[0].Get(), Variant()), S_OK);
  ASSERT_EQ(targIntfs_[0]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK);
  EXPECT_EQ(group->checks, 1);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK);
}

TEST_F(Zr2MultiOnSim, TheCoprocessorRunsAChannelIntoItsBreakpointThroughTheCore) {
  ComPtr<IZEBOstrelxTargIntf> pvx = targIntfs_[3];
  // Channel 2 at code offset 0x10 (2-byte units): eight instructions, a breakpoint on the fifth.
  constexpr ULONG kContext = kMultiPvxData + 2 * 32, kBreak = kMultiPvxCode + 2 * (0x10 + 4);
  ASSERT_EQ(Control("poke " + std::to_string(kContext) + " 00001000"), "ok");
  ASSERT_EQ(Control("poke " + std::to_string(kMultiPvxCode + 0x20) + " 01000200030004000500060007000800"), "ok");

  // Memory and registers through the bridge.
  ULONG value = 0;
  ASSERT_EQ(pvx->ReadMem(3, kContext, &value), S_OK);
  EXPECT_EQ(value, 0x00100000u);
  ASSERT_EQ(pvx->WriteMem(3, kContext, 0x00100040, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(Word(kContext), 0x00100040u);

  ComPtr<IZEBBrpObject> breakpoint;
  ULONG address = kBreak;
  ASSERT_EQ(pvx->CreateCodeBreakpoint(1, &address, FALSE, &breakpoint), S_OK);
  // A reset disables the co-processor and plants the breakpoint.
  ASSERT_EQ(pvx->WriteMem(3, kMultiPvxCs, 1, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(MultiAs<IZEBManagedTargIntf>(pvx.Get())->ResetTarget(), S_OK);
  EXPECT_EQ(Word(kMultiPvxCs) & 3, 2u);
  EXPECT_EQ(Word(kBreak & ~3u) >> (kBreak & 2 ? 16 : 0) & 0xFFFF, 0xFC01u);

  // The channel started by a service request runs into it.
  ComPtr<IZEBZrPVXTargIntf> client = MultiAs<IZEBZrPVXTargIntf>(pvx.Get());
  ASSERT_TRUE(client);
  ComPtr<ITargIntfPVX> family = MultiAs<ITargIntfPVX>(pvx.Get());
  ASSERT_TRUE(family);
  NewTrace();
  ASSERT_EQ(family->PVXCall(2), S_OK);
  EXPECT_EQ(Word(kMultiPvxCs) & 1, 1u);
  ULONG state = 0;
  for (int i = 0; i < 20 && (state & 0xFF) != 1; ++i) state = State(3);
  EXPECT_EQ(state, 0x0301u);
  ComPtr<IUnknown> context;
  ASSERT_EQ(client->GetContext(&context), S_OK);
  ComPtr<IZEBZrPVXContext> registers = MultiAs<IZEBZrPVXContext>(context.Get());
  ASSERT_TRUE(registers);
  ULONG pc = 0;
  ASSERT_EQ(registers->GetPC(&pc), S_OK);
  EXPECT_EQ(pc, kBreak);

  // The level-2 trace resource is the master core's.
  LONG own = -2, master = -3;
  const HRESULT ownHr = MultiAs<IZebTraceResource>(pvx.Get())->GetTraceSource(&own);
  EXPECT_EQ(ownHr, MultiAs<IZebTraceResource>(targIntfs_[0].Get())->GetTraceSource(&master));
  EXPECT_EQ(own, master);

  // A locked control/status register is not enabled and no request goes out.
  ASSERT_EQ(pvx->WriteMem(3, kMultiPvxCs, 0x20, 0xFFFFFFFF), S_OK);
  NewTrace();
  EXPECT_EQ(family->PVXCall(2), E_FAIL);
  EXPECT_EQ(NewTrace().find("service request"), std::string::npos);
}

// "Invoke PVX Channel" (command 8 of the co-processor object): the channel entered in its dialog
// is started by a service request; an argument, or Cancel, starts nothing.
TEST_F(Zr2MultiOnSim, CommandEightStartsTheEnteredChannel) {
  ComPtr<IOleCommandTarget> commands = MultiAs<IOleCommandTarget>(targIntfs_[3].Get());
  ASSERT_TRUE(commands);
  ASSERT_EQ(targIntfs_[3]->WriteMem(3, kMultiPvxCs, 0, 0xFFFFFFFF), S_OK);
  OLECMD command{kZrCmdInvokeChannel, 0};
  ASSERT_EQ(commands->QueryStatus(&CMDGROUP_ZrPvxTargIntf, 1, &command, nullptr), S_OK);
  EXPECT_EQ(command.cmdf, DWORD{OLECMDF_SUPPORTED | OLECMDF_ENABLED});
  CVariantArray argument(1);
  argument[0] = 2L;
  EXPECT_EQ(COleCmdTarHelper(commands.Get(), &CMDGROUP_ZrPvxTargIntf).Exec(kZrCmdInvokeChannel, &argument, nullptr, 0),
            OLECMDERR_E_UNKNOWNGROUP);
  {
    platform::ui::ScopedResponder responder([](platform::ui::Responder& r) { r.Item(IDCANCEL).Click(); });
    EXPECT_EQ(commands->Exec(&CMDGROUP_ZrPvxTargIntf, kZrCmdInvokeChannel, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  }
  EXPECT_EQ(Word(kMultiPvxCs) & 1, 0u);
  NewTrace();
  {
    platform::ui::ScopedResponder responder([](platform::ui::Responder& r) {
      EXPECT_EQ(r.Caption(), "Invoke Channel");
      r.Item(CChannelDlg::kChannelBox).SetText("2");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(commands->Exec(&CMDGROUP_ZrPvxTargIntf, kZrCmdInvokeChannel, 0, nullptr, nullptr), S_OK);
  }
  EXPECT_EQ(Word(kMultiPvxCs) & 1, 1u);
  EXPECT_NE(NewTrace().find("service request"), std::string::npos);

  // krvhost's "pvx-channel" over the same configuration, offscreen: the dialog's picture, exit 0.
  commands = nullptr;
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(manager_->DisconnectAll(VARIANT_FALSE, &done), S_OK);
  // This process's target interfaces end their use of the device access server: krvhost is
  // another program, which the server serves only once no connection of this one holds it.
  for (auto& t : targIntfs_) t = nullptr;
  for (auto& c : cores_) c = nullptr;
  target_ = nullptr;
  manager_->Cleanup();
  manager_ = nullptr;
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvcommdev.so"), nullptr) << registry_.error;
  std::filesystem::create_directories(install_.Path() + "/xdg");
  std::filesystem::permissions(install_.Path() + "/xdg", std::filesystem::perms::owner_all);
  const std::string png = install_.Path() + "/pvx-channel.png";
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", install_.Path() + "/xdg");
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const krvtest::ProgramRun run = krvtest::RunProgramIn(
      {KRV_BIN_DIR "/krvhost", "-t", install_.Path() + "/board.cfg", "show", "pvx-channel", "--shot", png},
      install_.Path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(png));
}

// The co-processor on the core's second access path, and a dummy co-processor.
class Zr2MultiPvxOnSim : public Zr2MultiOnSim, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string EditCfg(const std::string& cfg) override {
    return std::regex_replace(cfg, std::regex("JtagClient=1"), GetParam());
  }
};

TEST_P(Zr2MultiPvxOnSim, TheCoprocessorsMemoryOnEitherPathAndADummysDisconnectKeepsThePort) {
  ComPtr<IZEBOstrelxTargIntf> pvx = targIntfs_[3];
  const bool dummy = std::string(GetParam()).find("Dummy") != std::string::npos;
  ASSERT_EQ(Control("poke " + std::to_string(kMultiPvxData) + " 44332211"), "ok");
  ULONG value = 0;
  if (!dummy) {
    ASSERT_EQ(pvx->ReadMem(3, kMultiPvxData, &value), S_OK);
    EXPECT_EQ(value, 0x11223344u);
  }
  EXPECT_EQ(MultiAs<ITargIntfStateAfterReset>(pvx.Get())->GetStateAfterReset(), dummy ? S_OK : S_FALSE);
  // Disconnecting the co-processor leaves the connected core its port.
  cores_[3]->Disconnect(Variant());
  EXPECT_EQ(cores_[3]->IsConnected(nullptr), S_FALSE);
  value = 0;
  ASSERT_EQ(targIntfs_[0]->ReadMem(3, kMultiPvxData, &value), S_OK);
  EXPECT_EQ(value, 0x11223344u);
}

INSTANTIATE_TEST_SUITE_P(Clients, Zr2MultiPvxOnSim, ::testing::Values("JtagClient=2", "JtagClient=1\nDummy=1"));

// CPU0 keeps its application running at connect and uses the QLK; the other cores take both
// from it: at initialisation, and again at their next connect, where a master that connected
// keeping the application running hands on "KeepRunning" whatever its setup says now.
class Zr2MultiConnOptions : public Zr2MultiOnSim {
 protected:
  std::string EditCfg(const std::string& cfg) override {
    return std::regex_replace(cfg, std::regex("ConnOption=Default"), "ConnOption=KeepRunning\nUseQlk=1",
                              std::regex_constants::format_first_only);
  }
  ComPtr<DIZEBCompSetup> SetupOf(int i) {
    ComPtr<IDispatch> setup;
    EXPECT_EQ(MultiAs<ITargIntfGetCompSetup>(targIntfs_[i].Get())->GetCompSetup(&setup), S_OK);
    return MultiAs<DIZEBCompSetup>(setup.Get());
  }
  std::string Text(int i, const char* name) {
    Variant value, text;
    if (FAILED(SetupOf(i)->GetValue(Bstr(name).Get(), &value)) ||
        FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal)
      return "?";
    return Bstr(text.bstrVal).Utf8();
  }
};

TEST_F(Zr2MultiConnOptions, TheOtherCoresTakeTheMastersConnectionOptions) {
  EXPECT_EQ(Text(0, "ConnOption"), "KeepRunning");
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(Text(i, "ConnOption"), "KeepRunning") << i;
    EXPECT_EQ(Text(i, "UseQlk"), Text(0, "UseQlk")) << i;
  }
  const std::string qlkOn = Text(0, "UseQlk");
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(SetupOf(0)->SetValue(Bstr("ConnOption").Get(), Variant("Default"), &done), S_OK);
  ASSERT_EQ(SetupOf(0)->SetValue(Bstr("UseQlk").Get(), Variant(int32_t{0}), &done), S_OK);
  const std::string qlkOff = Text(0, "UseQlk");
  ASSERT_NE(qlkOff, qlkOn);
  // Until CPU1 connects again it keeps what it took.
  EXPECT_EQ(Text(1, "UseQlk"), qlkOn);
  cores_[1]->Disconnect(Variant());
  ASSERT_EQ(cores_[1]->Connect(Variant(), &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(Text(1, "UseQlk"), qlkOff);
  EXPECT_EQ(Text(1, "ConnOption"), "KeepRunning");
  EXPECT_EQ(Text(0, "ConnOption"), "Default");
}

}  // namespace
