// The second-generation core over the communication-device port end to end: the target manager
// loads the cores' target interfaces from zirctarg2.so over the generated configuration, its
// comm-device manager (krvcommdev.so) hands out the stand-in device (krvcommdevsim.so) for port
// type 1, and krvsim's communication-device probe answers (zr-newer.ini, zr-newer-ptm.ini,
// zr2-multi.ini); the probe's commdev trace shows the commands that reached the board.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBIPTrace.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTargetManager.h"
#include "interfaces/ZEBZircel.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

constexpr ULONG kCdCoreRam = 0xD0000000;
constexpr ULONG kCdCoreCode = kCdCoreRam + 0x1000;

template <class I>
ComPtr<I> CdCoreAs(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

// A debugger's owner object whose controller information names core 0's program counter.
class CdPcOwner : public hostfakes::CDebugServer, public IZEBControllerInfo {
 public:
  BEGIN_COM_MAP(CdPcOwner)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZEBControllerInfo)
  END_COM_MAP()
  HRESULT LoadRegisterDescription(BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT UnloadRegisterDescription(LONG*) override { return E_NOTIMPL; }
  HRESULT GetAllRegisters(SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetRegister(BSTR, SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetWordSize(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetCoreRegisters(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetRegisterBlocks(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetBlockRegisters(BSTR, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetRegisterAddress(BSTR name, ULONG* address) override {
    if (Bstr(name).Utf8() != "CPU0_PC") return E_FAIL;
    *address = 0xF881FE08;
    return S_OK;
  }
  // The core description the debugger works on.
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = coreInfo.Get();
    if (*out) (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
  }
  ComPtr<IUnknown> coreInfo;
};

class CdCoreOnSim : public sim::test::SimBoard {
 protected:
  virtual std::string BoardName() { return "zr-newer"; }
  virtual int CoreCount() { return 1; }
  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText(BoardName() + ".ini"), std::regex("\n\\[zircel\\]\n"),
                              "\n[zircel]\nsteps_per_batch=4\n");
  }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--commdev", "127.0.0.1:0", "--trace", "commdev"});
    return args;
  }

  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(commdevPort_, 0) << startLine_;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module :
         {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so", "/krvcommdev.so", "/krvcommdevsim.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(machine.SetValue("Path", install_.Path().c_str()));
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + BoardName();
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    std::ifstream board(share + "/Targets/" + BoardName() + ".cfg", std::ios::binary);
    ASSERT_TRUE(board.good());
    std::stringstream text;
    text << board.rdbuf();
    const std::string cfgPath = install_.Write("board.cfg", text.str());
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(manager_->Init(Variant(), &done), S_OK);
    ASSERT_EQ(manager_->AddTarget(Variant(cfgPath), Variant("Board"), &target_), S_OK);
    ComPtr<IDispatch> mcu;
    ASSERT_EQ(CdCoreAs<DIZEBTarget>(target_.Get())->GetMcu(Variant(int32_t{0}), &mcu), S_OK);
    for (int i = 0; i < CoreCount(); ++i) {
      ComPtr<IDispatch> core;
      ASSERT_EQ(CdCoreAs<DIZEBMcu>(mcu.Get())->GetCore(Variant(int32_t{i}), &core), S_OK);
      cores_[i] = CdCoreAs<DIZEBCore>(core.Get());
      ASSERT_TRUE(cores_[i]);
    }
    ASSERT_EQ(CdCoreAs<IZEBTargetManager>(manager_.Get())->LoadTargIntfs(), S_OK);
    for (int i = 0; i < CoreCount(); ++i) {
      ComPtr<IDispatch> targIntf;
      ASSERT_EQ(cores_[i]->GetTargIntf(&targIntf), S_OK) << i;
      targIntfs_[i] = CdCoreAs<IZEBOstrelxTargIntf>(targIntf.Get());
      ASSERT_TRUE(targIntfs_[i]);
      // A stored setup always names the device access server: the port type is set here, as the
      // setup page does, to the default device of the debug protocol.
      ComPtr<ITargIntfGetCompSetup> setups = CdCoreAs<ITargIntfGetCompSetup>(targIntf.Get());
      if (!setups) continue;  // the co-processor works through its core's port
      ComPtr<IDispatch> setup;
      ASSERT_EQ(setups->GetCompSetup(&setup), S_OK);
      // The probe halts the core after the connect's reset only when told.
      for (const char* name : {"PortType", "HaltAfterReset"}) {
        VARIANT_BOOL set = VARIANT_FALSE;
        ASSERT_EQ(CdCoreAs<DIZEBCompSetup>(setup.Get())->SetValue(Bstr(name).Get(), Variant(int32_t{1}), &set), S_OK)
            << name;
      }
    }
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    ASSERT_EQ(Component(0)->SetErrorInfoSink(errors_.Get()), S_OK);
    ASSERT_EQ(Component(0)->SetLogLevel(75, log_.Get()), S_OK);
  }
  void TearDown() override {
    if (targIntfs_[0]) {
      Component(0)->SetLogLevel(0, nullptr);
      Component(0)->SetErrorInfoSink(nullptr);
    }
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

  // Sets an item of a core's setup as the setup page does.
  bool SetItem(int i, const char* name, int32_t value) {
    ComPtr<ITargIntfGetCompSetup> setups = CdCoreAs<ITargIntfGetCompSetup>(targIntfs_[i].Get());
    ComPtr<IDispatch> setup;
    VARIANT_BOOL set = VARIANT_FALSE;
    return setups && setups->GetCompSetup(&setup) == S_OK &&
           CdCoreAs<DIZEBCompSetup>(setup.Get())->SetValue(Bstr(name).Get(), Variant(value), &set) == S_OK;
  }
  ComPtr<IZEBComponent> Component(int i) { return CdCoreAs<IZEBComponent>(targIntfs_[i].Get()); }
  // Connects a core as the target manager does.
  HRESULT Connect(int i) {
    VARIANT_BOOL connected = VARIANT_FALSE;
    const HRESULT hr = cores_[i]->Connect(Variant(int32_t{1}), &connected);
    return FAILED(hr) ? hr : connected == VARIANT_TRUE ? S_OK : S_FALSE;
  }
  LONG RunState(int i) {
    LONG state = -1;
    if (ComPtr<ITargIntfBase> base = CdCoreAs<ITargIntfBase>(targIntfs_[i].Get())) base->GetRunState(&state);
    return state;
  }
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  // Whether the core reported the error text at some point.
  bool Reported(const std::string& text) {
    for (const auto& error : errors_->pushed) {
      Bstr description;
      error->GetDescription(&description);
      if (description.Get() && description.Utf8() == text) return true;
    }
    return false;
  }
  bool Logged(const std::string& text) {
    for (const auto& line : log_->lines)
      if (line.text == text) return true;
    return false;
  }
  // The commdev trace lines since the last call.
  std::string NewTrace() {
    const std::string all = Trace();
    const std::string fresh = all.substr(std::min(traceSeen_, all.size()));
    traceSeen_ = all.size();
    return fresh;
  }
  static size_t Count(const std::string& trace, const std::string& text) {
    size_t n = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
    return n;
  }
  ULONG Word(ULONG address) {
    const std::vector<uint8_t> bytes = Peek(address, 4);
    return bytes.size() == 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24 : ~ULONG{0};
  }
  ULONG PollUntilHalted(int i) {
    ULONG state = 2;
    for (int n = 0; n < 200 && (state & 0xFF) == 2; ++n) {
      EXPECT_TRUE(SUCCEEDED(targIntfs_[i]->CheckUserApp(&state))) << LastError();
      if ((state & 0xFF) == 2) usleep(2000);
    }
    return state;
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<DIZEBTargetManager> manager_;
  ComPtr<IDispatch> target_;
  ComPtr<DIZEBCore> cores_[4];
  ComPtr<IZEBOstrelxTargIntf> targIntfs_[4];
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<hostfakes::CLogSink> log_;
  size_t traceSeen_ = 0;
};

TEST_F(CdCoreOnSim, TheCoreConnectsThroughTheDefaultDeviceAndRunsOnIt) {
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  // Connected while halted: the debug status read that follows goes through the generic interface.
  EXPECT_TRUE(Logged("Connected: halted"));
  EXPECT_FALSE(Logged("Failed to read debug status !"));
  EXPECT_FALSE(Reported("Target not connected or not ready for command !"));
  const std::string connect = NewTrace();
  EXPECT_EQ(Count(connect, "channel kind 0x27 (flags 0x50000) open"), 1u) << connect;
  EXPECT_EQ(Count(connect, "command 0x0410:"), 1u);
  EXPECT_EQ(RunState(0), 0x101);
  Bstr version;
  ASSERT_EQ(targIntfs_[0]->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel (CPU0), ID: 1153C083h");

  // Memory through the core: no-operations in the code page (the trap vectors stay in the boot
  // code's table).
  ASSERT_EQ(Control("poke " + std::to_string(kCdCoreCode) + " " + std::string(2 * 0x400, '0')), "ok");
  ASSERT_EQ(targIntfs_[0]->WriteMem(3, kCdCoreRam + 0x100, 0x12345678, 0xFFFFFFFF), S_OK) << LastError();
  EXPECT_EQ(Word(kCdCoreRam + 0x100), 0x12345678u);
  ULONG value = 0;
  ASSERT_EQ(targIntfs_[0]->ReadMem(3, kCdCoreRam + 0x100, &value), S_OK);
  EXPECT_EQ(value, 0x12345678u);

  // Start, poll, break.
  ULONG state = 0;
  NewTrace();
  // Core 0 starts through the trigger switch: the probe takes the go, the release starts it.
  ASSERT_EQ(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(targIntfs_[0]->CheckUserApp(&state), S_OK);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state, 0x101u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "halted");
  const std::string run = NewTrace();
  EXPECT_EQ(Count(run, "command 0x0430:"), 1u) << run;
  EXPECT_GE(Count(run, "command 0x0431:"), 1u);
  EXPECT_EQ(Count(run, "command 0x0432:"), 1u);

  // A software breakpoint: planted with 0x420 at the start, hit, taken back with 0x421.
  const ULONG soft = kCdCoreCode + 0x40;
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(targIntfs_[0]->CreateCodeBreakpoint(1, &soft, FALSE, &brp), S_OK);
  ASSERT_EQ(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0x00, 0xA0}));
  EXPECT_EQ(PollUntilHalted(0), 0x301u);
  ULONG pc = 0;
  ASSERT_EQ(targIntfs_[0]->GetUserAppPC(&pc), S_OK);
  EXPECT_EQ(pc, soft);
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0, 0}));
  const std::string hit = NewTrace();
  EXPECT_EQ(Count(hit, "command 0x0420: 4 parameter bytes, 0 data bytes -> status 0x0000, 4 reply bytes"), 1u) << hit;
  EXPECT_EQ(Count(hit, "command 0x0421:"), 1u) << hit;
  brp->Delete();
  brp = nullptr;

  // A break the probe refuses: its message, the diagnostics fetched; the core still runs.
  ASSERT_EQ(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state), S_OK) << LastError();
  ASSERT_EQ(Control("fault cd-status 0xC014 0x432"), "ok");
  NewTrace();
  EXPECT_NE(targIntfs_[0]->BreakUserApp(&state), S_OK);
  EXPECT_TRUE(Reported("Can't break user application !")) << LastError();
  EXPECT_EQ(Count(NewTrace(), "command 0x0400:"), 1u);
  EXPECT_EQ(RunState(0) & 0xFF, 2);
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 1u);
}

// A debugger creates the core's target interface through the target manager's core and hands
// its owner object in: the object keeps the manager's device and the owner's controller
// information, so the connect hands "CPU0_PC" to the instruction-pointer trace, which runs over
// the device's expression trace, and sets feature 0x400. The connect over the device sets the
// expression trace's capability bit 0x200 (304) itself.
TEST_F(CdCoreOnSim, TheOwnersProgramCounterTracesTheRunningCoreOverTheDevice) {
  auto owner = hostfakes::Make<CdPcOwner>();
  Component(0)->SetLogLevel(0, nullptr);
  Component(0)->SetErrorInfoSink(nullptr);
  ComPtr<IZEBCore> core = CdCoreAs<IZEBCore>(cores_[0].Get());
  ASSERT_TRUE(core);
  ComPtr<IDispatch> info;
  ASSERT_EQ(cores_[0]->GetInfo(&info), S_OK);
  owner->coreInfo = static_cast<IUnknown*>(info.Get());
  ComPtr<IUnknown> created;
  ASSERT_EQ(core->CreateTargIntf(&created), S_OK);
  created = nullptr;
  ASSERT_EQ(core->InitTargIntf(Variant(static_cast<IUnknown*>(static_cast<IZEBDebugServer*>(owner.Get()))), Variant(),
                               nullptr),
            S_OK);
  ComPtr<IDispatch> targIntf;
  ASSERT_EQ(cores_[0]->GetTargIntf(&targIntf), S_OK);
  targIntfs_[0] = CdCoreAs<IZEBOstrelxTargIntf>(targIntf.Get());
  ASSERT_TRUE(targIntfs_[0]);
  ASSERT_TRUE(SetItem(0, "PortType", 1));
  ASSERT_TRUE(SetItem(0, "HaltAfterReset", 1));
  ASSERT_EQ(Component(0)->SetErrorInfoSink(errors_.Get()), S_OK);

  ComPtr<ITargIntfBase> base = CdCoreAs<ITargIntfBase>(targIntfs_[0].Get());
  ASSERT_TRUE(base);
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  ULONG id = 304, capability = 0;
  EXPECT_EQ(Component(0)->QueryCapabilities(1, &id, &capability), S_OK);
  EXPECT_NE(capability, 0u);
  EXPECT_EQ(base->HasFeatures(0x400), S_OK);
  EXPECT_EQ(Count(NewTrace(), "channel kind 0x27 (flags 0x50000) open"), 1u);

  // Open, samples of the running core, the mode, the status, close.
  ComPtr<IZEBIPTrace> trace = CdCoreAs<IZEBIPTrace>(targIntfs_[0].Get());
  ASSERT_TRUE(trace);
  ASSERT_EQ(trace->OpenTrace(1), S_OK) << LastError();
  ASSERT_EQ(Control("poke " + std::to_string(kCdCoreCode) + " " + std::string(2 * 0x400, '0')), "ok");
  ULONG state = 0;
  ASSERT_EQ(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state), S_OK) << LastError();
  LONG count = 0, lost = -1;
  ULONG values[64] = {}, seconds[64] = {};
  for (int i = 0; i < 50 && count == 0; ++i) {
    targIntfs_[0]->CheckUserApp(&state);
    if (trace->ReadTrace(64, &count, &lost, values, seconds) != S_OK) count = 0;
  }
  ASSERT_GT(count, 0);
  for (LONG i = 0; i < count; ++i) {
    EXPECT_GE(values[i], kCdCoreCode) << i;
    EXPECT_LT(values[i], kCdCoreCode + 0x400) << i;
  }
  EXPECT_EQ(trace->SetTraceMode(2), S_OK);
  ULONG status = 0;
  EXPECT_EQ(trace->GetTraceStatus(&status), S_OK);
  EXPECT_EQ(trace->CloseTrace(&status), S_OK);
  const std::string commands = NewTrace();
  for (const char* code : {"command 0x0A01:", "command 0x0A02:", "command 0x0A06:", "command 0x0A05:"})
    EXPECT_GE(Count(commands, code), 1u) << code << "\n" << commands;
  ASSERT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK) << LastError();
  owner->coreInfo = nullptr;
}

TEST_F(CdCoreOnSim, AColdStartLeavesTheConnectPending) {
  ASSERT_EQ(Control("fault cold-start on"), "ok");
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  EXPECT_TRUE(Logged("Connect process pending...")) << LastError();
  EXPECT_EQ(RunState(0) & 0xFF, 2);
  Bstr version;
  ASSERT_EQ(targIntfs_[0]->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel (CPU0)");
  EXPECT_EQ(Count(NewTrace(), "command 0x0410:"), 1u);
  cores_[0]->Disconnect(Variant());
}

TEST_F(CdCoreOnSim, ProbeErrorsAndALostDeviceReachTheCoresCaller) {
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  // A start the probe fails: its status message, then the diagnostics.
  ASSERT_EQ(Control("fault cd-status 0x8003 0x430"), "ok");
  NewTrace();
  ULONG state = 0;
  EXPECT_TRUE(FAILED(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state)));
  EXPECT_TRUE(Reported("Executing initialization command failed !")) << LastError();
  EXPECT_GE(Count(NewTrace(), "command 0x0400:"), 1u);

  // The link drops: the core's next access fails with the lost device.
  ASSERT_EQ(Control("fault cd-drop"), "ok");
  ULONG value = 0;
  EXPECT_NE(targIntfs_[0]->ReadMem(3, kCdCoreRam, &value), S_OK);
  EXPECT_TRUE(Reported("Connection to communication device lost")) << LastError();
}

// zr-newer with a system timer: its generated configuration names the clock calculator and
// "PtmMode" 2, its types the clock words, which hold the calculator's defaults (timer clock
// 50 MHz; "UseStmForPtm" 1 counts with TIM1, 1/16 of it).
class CdPtmOnSim : public CdCoreOnSim {
 protected:
  static constexpr ULONG kStm = 0xF0001000;
  std::string BoardName() override { return "zr-newer-ptm"; }

  // A run of the no-operations from start to break; the lines on its time measurement's result.
  std::vector<std::string> MeasuredRun() {
    const size_t seen = log_->lines.size();
    ULONG state = 0;
    EXPECT_EQ(targIntfs_[0]->StartUserApp(kCdCoreCode, 1, &state), S_OK) << LastError();
    for (int i = 0; i < 3; ++i) targIntfs_[0]->CheckUserApp(&state);
    EXPECT_EQ(targIntfs_[0]->BreakUserApp(&state), S_OK) << LastError();
    std::vector<std::string> lines;
    for (size_t i = seen; i < log_->lines.size(); ++i)
      if (log_->lines[i].text.find("ime measurement") != std::string::npos &&
          log_->lines[i].text.rfind("Prepare ", 0) != 0)
        lines.push_back(log_->lines[i].text);
    return lines;
  }
};

TEST_F(CdPtmOnSim, TheTimerSnapshotsOfARunGiveTheMeasuredTime) {
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  ComPtr<IProgExecTime> service = CdCoreAs<IProgExecTime>(targIntfs_[0].Get());
  ASSERT_TRUE(service);
  ASSERT_EQ(service->IsSupported(), S_OK);
  ASSERT_EQ(service->SetEnabled(1), S_OK);
  ASSERT_EQ(Control("poke " + std::to_string(kCdCoreCode) + " " + std::string(2 * 0x400, '0')), "ok");
  // Without the timer's suspend control (bit 29) the result is not taken; with it the timer counts
  // 1000 per batch of the running core, TIM1 a 16th of it, at 3125000 per second.
  std::vector<std::string> lines = MeasuredRun();
  ASSERT_EQ(lines.size(), 1u) << LastError();
  EXPECT_EQ(lines[0], "STM suspend configuration invalid for time measurement !");
  ASSERT_EQ(targIntfs_[0]->WriteMem(3, kStm + 4, 0x20000000, 0xFFFFFFFF), S_OK) << LastError();

  lines = MeasuredRun();
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? LastError() : lines.front());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, std::regex(R"(Time measurement: (\d+) ticks, ([0-9.]+) ms)")))
      << lines[0];
  const ULONG ticks = std::stoul(match[1]);
  EXPECT_GT(ticks, 0u);
  EXPECT_NEAR(std::stod(match[2]), ticks / 3125000.0 * 1000.0, 1e-6);
  ULONG frequency = 0, total = 0;
  ASSERT_EQ(service->GetFrequency(&frequency), S_OK);
  EXPECT_EQ(frequency, 3125000u);
  ASSERT_EQ(service->GetTicks(&total), S_OK);
  EXPECT_EQ(total, ticks);

  // With the timer's clock off (clock control bit 1) the run's result is invalid.
  ASSERT_EQ(targIntfs_[0]->WriteMem(3, kStm, 2, 0xFFFFFFFF), S_OK) << LastError();
  lines = MeasuredRun();
  ASSERT_EQ(lines.size(), 1u) << LastError();
  EXPECT_EQ(lines[0], "STM module disabled: Time measurement result is invalid !");
}

// The three-core board with its co-processor: the co-processor's context, breakpoint and channel
// commands go out as 0x460 to 0x463 through its core's bridge and port.
class CdMultiOnSim : public CdCoreOnSim {
 protected:
  std::string BoardName() override { return "zr2-multi"; }
  int CoreCount() override { return 4; }
};

TEST_F(CdMultiOnSim, TheCoprocessorsCommandsGoThroughItsCoresPort) {
  // The master core and the co-processor, which reaches the board through the core's port.
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  ASSERT_EQ(Connect(3), S_OK) << LastError();
  EXPECT_EQ(Count(NewTrace(), "channel kind 0x27 (flags 0x50000) open"), 1u);

  constexpr ULONG kPvxCs = 0xF0043F10, kPvxData = 0xF0068000, kPvxCode = 0xF0060000;
  ComPtr<IZEBOstrelxTargIntf> pvx = targIntfs_[3];
  constexpr ULONG kContext = kPvxData + 2 * 32, kBreak = kPvxCode + 2 * (0x10 + 4);
  ASSERT_EQ(Control("poke " + std::to_string(kContext) + " 00001000"), "ok");
  ASSERT_EQ(Control("poke " + std::to_string(kPvxCode + 0x20) + " 01000200030004000500060007000800"), "ok");
  // The channel made active through the bridge.
  ASSERT_EQ(pvx->WriteMem(3, kContext, 0x00100040, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(Word(kContext), 0x00100040u);
  ComPtr<IZEBBrpObject> breakpoint;
  ULONG address = kBreak;
  ASSERT_EQ(pvx->CreateCodeBreakpoint(1, &address, FALSE, &breakpoint), S_OK);
  ASSERT_EQ(pvx->WriteMem(3, kPvxCs, 1, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(CdCoreAs<IZEBManagedTargIntf>(pvx.Get())->ResetTarget(), S_OK);
  EXPECT_EQ(Word(kBreak & ~3u) >> (kBreak & 2 ? 16 : 0) & 0xFFFF, 0xFC01u);
  EXPECT_GE(Count(NewTrace(), "command 0x0461:"), 1u);

  // The channel run into the breakpoint; its context read at the halt.
  ComPtr<ITargIntfPVX> family = CdCoreAs<ITargIntfPVX>(pvx.Get());
  ASSERT_TRUE(family);
  ASSERT_EQ(family->PVXCall(2), S_OK);
  ULONG state = 0;
  for (int i = 0; i < 50 && (state & 0xFF) != 1; ++i) pvx->CheckUserApp(&state);
  EXPECT_EQ(state, 0x0301u);
  ComPtr<IUnknown> context;
  ASSERT_EQ(CdCoreAs<IZEBZrPVXTargIntf>(pvx.Get())->GetContext(&context), S_OK);
  ULONG pc = 0;
  ASSERT_EQ(CdCoreAs<IZEBZrPVXContext>(context.Get())->GetPC(&pc), S_OK);
  EXPECT_EQ(pc, kBreak);
  const std::string run = NewTrace();
  EXPECT_GE(Count(run, "command 0x0460:"), 1u) << run;
  EXPECT_EQ(Count(run, "command 0x0462:"), 1u) << run;  // taken back at the halt

  // A start from the halt goes out as the channel trigger.
  breakpoint->Delete();
  breakpoint = nullptr;
  EXPECT_TRUE(SUCCEEDED(pvx->StartUserApp(0xFFFFFFFF, 1, &state)));
  const std::string again = NewTrace();
  EXPECT_EQ(Count(again, "command 0x0463:"), 1u) << again;
}

// A slave core takes its master's device: its port opens a command channel of its own on the
// device beside the master's, connects without a reset and runs its core while the master stays.
TEST_F(CdMultiOnSim, ASlaveCoreSharesItsMastersDevice) {
  // The cores' debug windows answer host reads in time only up to 3 MHz.
  for (int i : {0, 1}) ASSERT_TRUE(SetItem(i, "MaxJtagClk", 3000));
  ASSERT_EQ(Connect(0), S_OK) << LastError();
  ASSERT_EQ(Control("release 1"), "ok");  // the slave leaves the boot loop the reset put it in
  NewTrace();
  ASSERT_EQ(Connect(1), S_OK) << LastError();
  const std::string connect = NewTrace();
  EXPECT_NE(connect.find("channel kind 0x27 (flags 0x50000) open beside handle"), std::string::npos) << connect;
  EXPECT_NE(connect.find("connect: core at 0xF8830000"), std::string::npos) << connect;
  EXPECT_NE(connect.find("connect: no reset from a further command channel"), std::string::npos);
  EXPECT_EQ(Count(connect, "reset by"), 0u);
  Bstr version;
  ASSERT_EQ(targIntfs_[1]->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel (CPU1)");

  // Memory through the slave's channel; the slave halted and started on its own.
  ASSERT_EQ(targIntfs_[1]->WriteMem(3, kCdCoreRam + 0x200, 0xCAFE0001, 0xFFFFFFFF), S_OK) << LastError();
  ULONG value = 0;
  ASSERT_EQ(targIntfs_[1]->ReadMem(3, kCdCoreRam + 0x200, &value), S_OK);
  EXPECT_EQ(value, 0xCAFE0001u);
  ULONG state = 0;
  ASSERT_EQ(targIntfs_[1]->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 1u);
  ASSERT_EQ(targIntfs_[1]->StartUserApp(0xFFFFFFFF, 1, &state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 2u);
  const std::string cores = Control("state");
  EXPECT_EQ(StateField(cores, "core32_1"), "running") << cores;
  EXPECT_EQ(StateField(cores, "core32"), "halted") << cores;
  EXPECT_EQ(RunState(0), 0x101);
  ASSERT_EQ(targIntfs_[1]->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 1u);
  EXPECT_EQ(StateField(Control("state"), "core32_1"), "halted");

  // The slave disconnects: its channel closes, the master's stays and still answers.
  cores_[1]->Disconnect(Variant());
  EXPECT_EQ(Count(NewTrace(), " closed"), 1u);
  ASSERT_EQ(targIntfs_[0]->ReadMem(3, kCdCoreRam + 0x100, &value), S_OK) << LastError();
}

}  // namespace
