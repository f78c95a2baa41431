// The 16-bit target interface: creation by ProgID over krvtarg's generic object and the version
// handshake against stand-in inner objects, initialisation from the simulated boards' generated
// configuration, and the road against LOMA and krvsim (pemrel.ini): connect, memory through the
// default map and the memory access objects, registers, reset, the retry loop; run control: start,
// step, break and poll with software, hardware and data breakpoints, traps, the break input, TTF,
// the SIMIO channel and an unreadable run state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargbase.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Variant.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/tests/HandshakeTest.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using OstrelBase = TargIntfBaseImpl<CoOstrelV2TargIntf, IOstrelV2TargIntf>;

constexpr ULONG kRam = 0xFF8000;  // pemrel.ini's RAM, 32 KiB at the top of the 24-bit space

// ---------------------------------------------------------------- the version handshake

using handshake_test::TargIntfHandshake;

INSTANTIATE_TEST_SUITE_P(OstrelV2, TargIntfHandshake,
                         ::testing::Values(handshake_test::Family{
                             "OstrelV2", &OstrelBase::SetInnerCreator, platform::CreatorOf<CoOstrelV2TargIntf>,
                             "OstrelV2TargIntf", "KRV OstrelV2 JTAG/PRAV Target Interface", "2.9.5"}),
                         [](const auto& info) { return std::string(info.param.family); });

TEST(OstrelV2TargIntfCreation, TheVersionTextAndTheServicesBeforeInit) {
  OstrelBase::SetInnerCreator(&handshake_test::CreateStandIn);
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreatorOf<CoOstrelV2TargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);

  // The version text alone, and the services before Init.
  ComPtr<ITargIntfComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  Bstr text;
  EXPECT_EQ(component->GetVersion(nullptr, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "OstrelV2 JTAG/PRAV Target Interface V2.9.5");
  ComPtr<IOuterServiceProvider> services;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  ComPtr<IUnknown> service;
  EXPECT_EQ(services->QueryService(IID_IUnknown, IID_IUnknown, reinterpret_cast<void**>(&service)), E_NOINTERFACE);
  EXPECT_EQ(services->QueryService(SID_OstrelMemAccessPath0, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(services->QueryService(SID_OstrelMemAccessPath0, IID_IUnknown, reinterpret_cast<void**>(&service)),
            E_NOINTERFACE);
  object = nullptr;
  OstrelBase::SetInnerCreator(nullptr);
}

// ---------------------------------------------------------------- the bench

// The simulated board's generated configuration as the target database: krv.ini names its types
// file, the registry names krv.ini. A core entry text (`extra`) is appended to the core's section.
void LoadOstrelBoard(TempDir& install, const std::string& board, const std::string& extra, ComPtr<IZEBTargbase>& db,
                     ComPtr<IZEBCoreInfo>& core) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + board;
  const std::string ini = install.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  std::ifstream file(share + "/Targets/" + board + ".cfg", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!extra.empty()) {
    const std::string section = "Core]\n";
    const size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + section.size(), extra);
  }
  std::ofstream(install / "board.cfg", std::ios::binary) << text;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db), S_OK);
  VARIANT empty{};
  ASSERT_EQ(db->Init(empty, empty, nullptr), S_OK);
  BSTR path = Bstr(install / "board.cfg").Detach();
  ASSERT_EQ(db->LoadInfoFile(&path, nullptr), S_OK);
  SysFreeString(path);
  ComPtr<IZEBMcuInfo> mcu;
  ASSERT_EQ(db->GetMcuInfo(0, &mcu), S_OK);
  ASSERT_EQ(mcu->GetCoreInfo(0, &core), S_OK);
}

template <class Base>
class OstrelV2Bench : public Base {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/ostreltarg.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
  }
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    primary_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    Base::TearDown();
  }
  void CreateAndInit(const std::string& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(LoadOstrelBoard(install_, board_, extra, db_, core_));
    ASSERT_EQ(platform::CreateInstanceByProgId(kOstrelV2TargIntfProgId, &object_), S_OK);
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoOstrelV2TargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, nullptr), S_OK) << LastError();
  }
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  LONG RunState() {
    LONG state = -1;
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    base->GetRunState(&state);
    return state;
  }

  TempDir home_, install_;
  std::string board_ = "pemrel";
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoOstrelV2TargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

using OstrelV2TargIntfTest = OstrelV2Bench<::testing::Test>;

TEST_F(OstrelV2TargIntfTest, ByProgIdOneIdentityTheInnerObjectAnswersTheRest) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  ComPtr<IUnknown> identity, again;
  ASSERT_EQ(object_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ComPtr<ITargIntfConnection> connection;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&connection)), S_OK);
  ASSERT_EQ(connection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(identity.Get(), again.Get());
  // Interfaces outside the map are the inner object's.
  ComPtr<IConnectionPointContainer> points;
  EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&points)), S_OK);
  // The object's own error-info base is not in its map: the query goes to the inner object.
  ComPtr<ISupportErrorInfo> errorInfo;
  object_->QueryInterface(IID_PPV_ARGS(&errorInfo));
  EXPECT_NE(static_cast<void*>(errorInfo.Get()), static_cast<void*>(static_cast<ISupportErrorInfo*>(self_)));

  // Initialisation from the generated board: the clock calculator the core names, the name of the
  // trigger configuration, the memory access objects as services.
  EXPECT_EQ(self_->PravName(), "PEMREL.Core");
  EXPECT_EQ(self_->Info()->m_pllCalc.GetItemValue(), "ZEB.PemrelxPllCalc");
  EXPECT_TRUE(self_->PllCalc().IsValid());
  EXPECT_FALSE(self_->IsFennic());
  ComPtr<IOuterServiceProvider> services;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  ComPtr<IZebMemAccess> path1;
  EXPECT_EQ(services->QueryService(SID_OstrelMemAccessPath1, IID_PPV_ARGS(&path1)), S_OK);
  BYTE byte = 0;
  // Without a port the operations record the internal error.
  EXPECT_EQ(path1->Read(kRam, 1, &byte), E_FAIL);
  EXPECT_EQ(LastError(), "Internal error 01000001h\nPlease report !");
  ComPtr<ITargIntfMonExt> monitor;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&monitor)), S_OK);
  BYTE result[16] = {};
  ULONG count = 0;
  EXPECT_EQ(monitor->GetMonExtResult(15, result, 0, &count), E_INVALIDARG);
  EXPECT_EQ(monitor->StartMonExt(kRam, 15, result, 0), E_INVALIDARG);
}

TEST_F(OstrelV2TargIntfTest, InitTakesTheCoreEntriesAndMendsTheQlkMode) {
  // An unregistered clock calculator is only logged; QLK mode 3 needs "HasXwp".
  ASSERT_NO_FATAL_FAILURE(
      CreateAndInit("PllCalc=ZEB.NoSuchPllCalc\nIsFennik=1\nHasQlk=1\nSuspCaps=3\nJtagId=0x1234\n"));
  EXPECT_FALSE(self_->PllCalc().IsValid());
  EXPECT_TRUE(self_->IsFennic());
  EXPECT_EQ(self_->Info()->m_pllCalc.GetItemValue(), "ZEB.NoSuchPllCalc");
  EXPECT_EQ(self_->Info()->m_expectedJtagId.GetItemValue(), 0x1234u);
  EXPECT_TRUE(self_->Info()->m_hasQlk.GetItemValue());
  EXPECT_FALSE(self_->Info()->IsQlkModeSupported(3));
  EXPECT_TRUE(self_->Info()->IsQlkModeSupported(2));
  // Init after Cleanup builds everything again.
  ASSERT_EQ(component_->Cleanup(), S_OK);
  EXPECT_EQ(self_->Setup(), nullptr);
}

TEST_F(OstrelV2TargIntfTest, ThePowerModeIsReportedWhenItsLowBitsChange) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  struct Case {
    WORD current;
    const char* text;  // null: nothing written
  } cases[] = {{0xFFFF, nullptr},           {0x0001, "Idle Mode"},           {0x0011, nullptr},
               {0x0002, "Power Down Mode"}, {0x0100, "Normal Running Mode"}, {0x0000, nullptr}};
  self_->Info()->m_lastIoinfo.SetItemValue(0);
  self_->Info()->m_currentIoinfo.SetItemValue(0x0000);
  self_->ReportPowerMode();
  for (const Case& c : cases) {
    log->lines.clear();
    self_->Info()->m_currentIoinfo.SetItemValue(c.current);
    self_->ReportPowerMode();
    std::string written;
    for (const auto& line : log->lines)
      if (line.text.find("Controller has entered") != std::string::npos) written = line.text;
    EXPECT_EQ(written, c.text ? std::string("Controller has entered ") + c.text : std::string()) << c.current;
  }
  EXPECT_EQ(self_->Info()->m_lastIoinfo.GetItemValue(), 0);
}

TEST_F(OstrelV2TargIntfTest, TheFennicBoardSetsTheFamilyFlag) {
  board_ = "fennic";
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  EXPECT_TRUE(self_->IsFennic());
  EXPECT_EQ(self_->IcacheHandler().IsInitialised(), self_->Info()->m_hasIcache.GetItemValue());
  EXPECT_EQ(self_->IcacheHandler().m_cookie, 0u);  // installed only while connected
}

TEST_F(OstrelV2TargIntfTest, BreakpointArgumentsAndTheTriggerDialogWithoutATarget) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  auto logged = [&](const std::string& text) {
    for (const auto& line : log->lines)
      if (line.text == text) return true;
    return false;
  };
  ComPtr<ITargIntfBreakpoints> software;
  ComPtr<ITargIntfHWCodeBreakpoints> hardware;
  ComPtr<ITargIntfDataBreakpoints> data;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&software)), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&hardware)), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&data)), S_OK);
  ULONG handle = 7;
  EXPECT_EQ(software->SetSwBreakpoint(0xFF8001, 0, &handle), E_FAIL);
  EXPECT_TRUE(logged("Can't set code breakpoint at odd address (0xFF8001) !"));
  EXPECT_EQ(software->SetSwBreakpoint(0xFF8000, 0, &handle), E_FAIL);  // no port
  EXPECT_EQ(hardware->SetHwCodeBreakpoint(0xFF8003, 0, &handle), E_FAIL);
  EXPECT_EQ(hardware->IsHwBreakpointHit(0), S_FALSE);
  EXPECT_EQ(data->IsDataBreakpointHit(0), E_FAIL);

  // Hardware and data breakpoints go into the run copy of the PRAV configuration.
  ASSERT_TRUE(self_->PravMaster().IsValid());
  EXPECT_EQ(hardware->SetHwCodeBreakpoint(0xFF8000, 0, &handle), E_FAIL);  // no run copy yet
  IDispatch* clone = self_->PravMaster().Clone();
  ASSERT_TRUE(self_->PravRun().Attach(clone));
  clone->Release();
  struct Case {
    ULONG start, end;
    HRESULT result;
    const char* text;  // the refusal logged, or null
  } cases[] = {
      {0x2400, 0x2403, S_OK, nullptr},
      {0x2400, 0x2402, E_FAIL, "Can't set data breakpoint with odd range size (3 bytes) !"},
      {0x2401, 0x2404, E_FAIL, "Can't set data breakpoint with odd start address (0x002401) !"},
  };
  for (const Case& c : cases) {
    log->lines.clear();
    EXPECT_EQ(data->SetDataBreakpoint(c.start, c.end, 0, 0, 16 + 2, &handle), c.result) << std::hex << c.start;
    if (c.text) {
      EXPECT_TRUE(logged(c.text)) << c.text;
    }
  }
  EXPECT_EQ(hardware->SetHwCodeBreakpoint(0xFF8000, 0, &handle), S_OK);
  EXPECT_EQ(handle, 0u);

  // Without a display the dialog is not shown: nothing changed.
  ComPtr<IZEBTargIntfTriggerDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  LONG changed = 1;
  EXPECT_EQ(dialog->ShowTriggerDialog(nullptr, &changed), S_FALSE);
  EXPECT_EQ(changed, 0);
}

// ---------------------------------------------------------------- against LOMA and krvsim

class OstrelV2OnSim : public OstrelV2Bench<sim::test::SimBoard> {
 protected:
  // The board with its flash driver image, so that a start at the driver runs its command.
  std::string BoardText() override {
    return sim::test::BoardFileText("pemrel.ini") +
           "\n[core]\nsteps_per_batch=4\n[driver]\nimage=" + std::string(KRV_BIN_DIR) +
           "/../share/pemrel/sim/flashdrv-pemrel.bin\n";
  }
  // Entries added to the core's description.
  virtual std::string CoreExtra() { return {}; }
  void SetUp() override {
    OstrelV2Bench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_NO_FATAL_FAILURE(CreateAndInit(CoreExtra()));
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ClearChangedMask();
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    OstrelV2Bench::TearDown();
  }
  krvtest::Broker broker_;
};

TEST_F(OstrelV2OnSim, ConnectsHaltedReusesThePortAndMovesMemory) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  Bstr text;
  ASSERT_EQ(primary_->GetTargetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8().rfind("OstrelS-V2 Target, JTAG-ID: 0x", 0), 0u) << text.Utf8();
  CZanOstrelV2TargetPort* port = self_->Port();
  ASSERT_TRUE(port);

  // 4 KiB through the generic object's default map.
  constexpr ULONG kSize = 0x1000;
  std::vector<BYTE> image(kSize), back(kSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + (i >> 9));
  ASSERT_EQ(primary_->WriteBlock(0, kRam, kSize, image.data(), nullptr), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam, kSize), image);
  ASSERT_EQ(primary_->ReadBlock(0, kRam, kSize, back.data(), nullptr), S_OK) << LastError();
  EXPECT_EQ(back, image);

  // Values: width 0 reads 16 bits; a mask keeps the other bits; lists.
  ComPtr<ITargIntfMemAccess> memory;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&memory)), S_OK);
  ULONG word = 0;
  ASSERT_EQ(memory->ReadMem(0, kRam + 0x10, &word), S_OK);
  EXPECT_EQ(word, static_cast<ULONG>(image[0x10] | image[0x11] << 8));
  ASSERT_EQ(memory->WriteMem(2, kRam + 0x20, 0xA55A, 0x00FF), S_OK);
  ASSERT_EQ(memory->ReadMem(2, kRam + 0x20, &word), S_OK);
  EXPECT_EQ(word, static_cast<ULONG>((image[0x21] << 8) | 0x5A));
  const ULONG addresses[] = {kRam + 0x100, kRam + 0x102};
  const ULONG values[] = {0x1111, 0x2222};
  ULONG read[2] = {};
  ASSERT_EQ(memory->WriteMemMulti(2, 2, addresses, values, nullptr), S_OK);
  ASSERT_EQ(memory->ReadMemMulti(2, 2, addresses, read, nullptr), S_OK);
  EXPECT_EQ(read[0], 0x1111u);
  EXPECT_EQ(read[1], 0x2222u);
  // The instruction pointer's pseudo address lives in the generic object's context only; the
  // register page reads from there while halted.
  ASSERT_EQ(memory->WriteMem(2, 0xFFFE, 0x0420, 0), S_OK);
  ASSERT_EQ(memory->ReadMem(0, 0xFFFE, &word), S_OK);
  EXPECT_EQ(word, 0x0420u);
  ComPtr<ITargIntfContext> context;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
  ULONG pc = 0;
  ASSERT_EQ(context->GetProgramCounter(&pc), S_OK);
  EXPECT_EQ(pc & 0xFFFF, 0x0420u);
  // A byte into it reads back in its lane.
  ASSERT_EQ(memory->WriteMem(1, 0xFFFE, 0x21, 0), S_OK);
  ASSERT_EQ(memory->ReadMem(0, 0xFFFE, &word), S_OK);
  EXPECT_EQ(word, 0x0421u);
  // The CRC of the port over a range.
  ULONG crc = 0;
  EXPECT_EQ(memory->CalcCRC(0, kRam, 0x100, &crc), S_OK);

  // The memory access object of path 0 moves the same bytes.
  ComPtr<IOuterServiceProvider> services;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  ComPtr<IZebMemAccess> path0;
  ASSERT_EQ(services->QueryService(SID_OstrelMemAccessPath0, IID_PPV_ARGS(&path0)), S_OK);
  std::vector<BYTE> part(image.rbegin(), image.rbegin() + 0x200), partBack(0x200);
  ASSERT_EQ(path0->Write(kRam + 0x400, 0x200, part.data()), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam + 0x400, 0x200), part);
  ASSERT_EQ(path0->Read(kRam + 0x400, 0x200, partBack.data()), S_OK);
  EXPECT_EQ(partBack, part);
  EXPECT_EQ(path0->Read(kRam, 1, nullptr), E_POINTER);

  // A second connect reuses the port; reset keeps it halted.
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(self_->Port(), port);
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  // A changed connection item makes the next connect replace the port.
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  self_->Setup()->SetConnectionChanged(TRUE);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_NE(self_->Port(), nullptr);
}

// A connect tells the generic object whether the controller supports synchronisation signals:
// only then is their setup offered to clients.
TEST_F(OstrelV2OnSim, AConnectOffersTheSyncSignalSetupOnlyWhenSupported) {
  ComPtr<IZEBSyncSigSetupDlg> sync;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&sync)), S_OK);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  for (const BOOL supported : {TRUE, FALSE}) {
    SCOPED_TRACE(supported);
    log->lines.clear();
    self_->Info()->m_syncSigSupported.SetItemValue(supported);
    ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
    EXPECT_EQ(sync->IsSyncSigSetupAvailable(), supported ? S_OK : S_FALSE);
    bool said = false;
    for (const auto& line : log->lines) said |= line.text == "Multi target synchronisation signaling supported";
    EXPECT_EQ(said, supported != FALSE);
    ASSERT_EQ(managed_->Disconnect(), S_OK);
  }
  component_->SetLogLevel(0, nullptr);
}

// A connect takes the setup's "ConnOption" when it names one, else the caller's option; only
// option 1 resets the core, the others attach to the running core and halt it where it is.
TEST_F(OstrelV2OnSim, TheSetupsConnOptionWinsOverTheCallersAndOnlyOption1Resets) {
  const auto ip = [&] { return std::stoul(sim::test::SimBoard::StateField(Control("state"), "ip"), nullptr, 16); };
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  const unsigned long resetIp = ip();
  const std::vector<BYTE> code(0x1000, 0);
  ASSERT_EQ(primary_->WriteBlock(0, kRam, 0x1000, code.data(), nullptr), S_OK) << LastError();
  struct Case {
    ULONG setup;
    LONG caller;
    bool reset;
  } const cases[] = {{0, 1, true}, {0, 2, false}, {1, 2, true}, {2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.setup) + "/" + std::to_string(c.caller));
    ULONG state = 0;
    ASSERT_EQ(primary_->StartUserApp(kRam + 0x100, 1, &state), S_OK) << LastError();
    ASSERT_EQ(managed_->Disconnect(), S_OK);
    self_->Setup()->m_connOption.SetItemValue(static_cast<tagZEBTargConnOption>(c.setup));
    ASSERT_EQ(managed_->Connect(c.caller), S_OK) << LastError();
    EXPECT_EQ(RunState() & 0xFF, 1);
    const unsigned long now = ip();
    if (c.reset) {
      EXPECT_EQ(now, resetIp);
    } else {
      EXPECT_GE(now, kRam + 0x100);
      EXPECT_LT(now, kRam + 0x1000);
    }
  }
}

TEST_F(OstrelV2OnSim, TheRetryLoopTriesThreeTimesAndCountsEachFailure) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  CSetup& setup = *self_->Setup();
  setup.m_maxAccRetry.SetItemValue(2);
  setup.m_accRetryDelay.SetItemValue(10);
  setup.ClearChangedMask();
  std::vector<DWORD> pauses;
  self_->m_sleep = [&](DWORD ms) { pauses.push_back(ms); };
  const UINT before = self_->Info()->m_accessErrorCounter.GetItemValue();
  // The port loses its device behind the object's back: every access fails.
  self_->Port()->Disconnect();
  ComPtr<ITargIntfMemAccess> memory;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&memory)), S_OK);
  ULONG word = 0;
  EXPECT_EQ(memory->ReadMem(2, kRam, &word), E_FAIL);
  EXPECT_EQ(self_->Info()->m_accessErrorCounter.GetItemValue(), before + 3);
  EXPECT_EQ(pauses, (std::vector<DWORD>{10, 10, 10}));
  // Halted with a dead port: the connection is gone.
  ComPtr<ITargIntfConnection> connection;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&connection)), S_OK);
  EXPECT_EQ(connection->TestConnection(), S_FALSE);
}

// A controller with the extended address range: the family makes the default map (0 to
// 0x8FFFFFFF) at initialisation, and memory goes through it.
class OstrelV2VetrOnSim : public OstrelV2OnSim {
 protected:
  std::string CoreExtra() override { return "HasVetr=1\n"; }
};

TEST_F(OstrelV2VetrOnSim, TheFamilysDefaultMapServesMemory) {
  ASSERT_TRUE(self_->Info()->m_hasVetr.GetItemValue());
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  ComPtr<IUnknown> handler;
  ASSERT_EQ(base->GetMemMapHandler(&handler), S_OK);
  ComPtr<IZEBMemoryMapHandler> maps;
  ASSERT_EQ(handler->QueryInterface(IID_PPV_ARGS(&maps)), S_OK);
  // The name is taken: the family's map is there.
  ComPtr<IZEBMemoryMapConfig> second;
  EXPECT_EQ(maps->CreateMap(object_.Get(), 1, Bstr("DEFAULT").Get(), FALSE, &second), E_FAIL);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  std::vector<BYTE> data(0x200), back(0x200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i ^ 0xA5);
  ASSERT_EQ(primary_->WriteBlock(0, kRam, static_cast<ULONG>(data.size()), data.data(), nullptr), S_OK) << LastError();
  ASSERT_EQ(primary_->ReadBlock(0, kRam, static_cast<ULONG>(back.size()), back.data(), nullptr), S_OK);
  EXPECT_EQ(back, data);
}

TEST_F(OstrelV2OnSim, TheFlashDriverAnswersInitThroughTheMonitorExtension) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  constexpr ULONG kDriverAt = 0xE00800;
  std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/pemrel/sim/flashdrv-pemrel.bin", std::ios::binary);
  const std::vector<BYTE> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 256u);
  ASSERT_EQ(primary_->WriteBlock(0, kDriverAt, static_cast<ULONG>(image.size()), image.data(), nullptr), S_OK)
      << LastError();
  ComPtr<ITargIntfMonExt> monitor;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&monitor)), S_OK);
  WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  ASSERT_EQ(monitor->StartMonExt(kDriverAt, 16, init, 0), S_OK) << LastError();
  WORD answer[8] = {};
  ULONG count = 0;
  HRESULT hr = S_FALSE;
  for (int i = 0; i < 400 && hr == S_FALSE; ++i) {
    hr = monitor->GetMonExtResult(16, answer, 0, &count);
    if (hr == S_FALSE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(std::vector<WORD>(answer, answer + 8),
            (std::vector<WORD>{0x8000, 0x00FF, 0x8000, 0xFFFF, 0x94DF, 0x0001, 0x0000, 0x0000}));
  EXPECT_EQ(monitor->GetMonExtResult(15, answer, 0, &count), E_INVALIDARG);
}

// The controller with an instruction cache: the cached program window reads the flash through its
// uncached alias 0x00400000 higher.
class OstrelV2IcacheOnSim : public OstrelV2OnSim {
 protected:
  std::string CoreExtra() override { return "HasIcache=1\n"; }
};

TEST_F(OstrelV2IcacheOnSim, TheCachedWindowReadsTheUncachedAliasWhileConnected) {
  ASSERT_TRUE(self_->IcacheHandler().IsInitialised());
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_NE(self_->IcacheHandler().m_cookie, 0u);
  // The flash as krvsim holds it.
  const std::vector<BYTE> flash = Peek(0xC00100, 8);
  ASSERT_EQ(flash.size(), 8u);
  std::vector<BYTE> back(flash.size());
  ASSERT_EQ(primary_->ReadBlock(0, 0x800100, static_cast<ULONG>(back.size()), back.data(), nullptr), S_OK)
      << LastError();
  EXPECT_EQ(back, flash);
  ComPtr<ITargIntfMemAccess> memory;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&memory)), S_OK);
  ULONG cached = 0, plain = 0, outside = 0;
  ASSERT_EQ(memory->CalcCRC(0, 0x800100, 0x100, &cached), S_OK);
  ASSERT_EQ(memory->CalcCRC(0, 0xC00100, 0x100, &plain), S_OK);
  EXPECT_EQ(cached, plain);
  ASSERT_EQ(memory->CalcCRC(0, 0xFF8000, 0x100, &outside), S_OK);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_EQ(self_->IcacheHandler().m_cookie, 0u);
}

// ---------------------------------------------------------------- run control on krvsim

// The 16-bit core runs straight through words that are no break instruction: the RAM of
// no-operation words is the program, which ends stuck (and running) at the top of the space.
class OstrelV2RunOnSim : public OstrelV2OnSim {
 protected:
  static constexpr ULONG kProgram = 0x1000;
  void SetUp() override {
    OstrelV2OnSim::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
    const std::vector<BYTE> code(kProgram, 0);
    ASSERT_EQ(primary_->WriteBlock(0, kRam, kProgram, code.data(), nullptr), S_OK) << LastError();
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&app_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&context_)), S_OK);
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    ASSERT_EQ(component_->SetLogLevel(100, log_.Get()), S_OK);
  }
  // CheckUserApp until the core halts (1) or the polls run out (S_OK).
  HRESULT Poll(int polls = 400) {
    HRESULT hr = S_OK;
    for (int i = 0; i < polls && hr == S_OK; ++i) {
      ULONG state = 0;
      hr = primary_->CheckUserApp(&state);
      if (hr == S_OK) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return hr;
  }
  // Started: running (S_OK) or halted at once (1).
  void StartAt(ULONG address) {
    ULONG state = 0;
    const HRESULT hr = primary_->StartUserApp(address, 1, &state);
    ASSERT_TRUE(hr == S_OK || hr == 1) << std::hex << hr << " " << LastError();
  }
  ULONG Pc() {
    ULONG pc = 0;
    EXPECT_EQ(context_->GetProgramCounter(&pc), S_OK);
    return pc;
  }
  ComPtr<IZEBBrpObject> CodeBreakpoint(ULONG address, LONG hardware) {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(primary_->CreateCodeBreakpoint(1, &address, hardware, &brp), S_OK) << LastError();
    return brp;
  }
  size_t Logged(const std::string& text) {
    size_t n = 0;
    for (const auto& line : log_->lines) n += line.text == text;
    return n;
  }
  ComPtr<ITargIntfUserApp> app_;
  ComPtr<ITargIntfContext> context_;
  ComPtr<hostfakes::CLogSink> log_;
};

TEST_F(OstrelV2RunOnSim, StartsStepsBreaksAndStopsAtASoftwareBreakpoint) {
  // Refused addresses: odd, and above the 24-bit space.
  EXPECT_EQ(app_->Start(kRam + 1, 0), E_INVALIDARG);
  EXPECT_EQ(app_->Start(0x01000000, 0), E_INVALIDARG);

  // From the context's program counter to a software breakpoint.
  auto brp = CodeBreakpoint(kRam + 0x40, FALSE);
  ASSERT_EQ(context_->SetProgramCounter(kRam), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartAt(0xFFFFFFFF));
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0201);
  EXPECT_EQ(Pc(), kRam + 0x40);
  EXPECT_EQ(Peek(kRam + 0x40, 2), (std::vector<uint8_t>{0, 0}));  // taken back at the halt
  EXPECT_TRUE(Logged("StartUserApp from: 0xFF8000"));

  // One step.
  ULONG state = 0;
  ASSERT_EQ(primary_->SingleStep(0xFFFFFFFF, &state), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0001);
  EXPECT_EQ(Pc(), kRam + 0x42);

  // Past the breakpoint: the core runs until the break; a start while running touches nothing.
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Poll(5), S_OK);
  EXPECT_EQ(RunState(), 2);
  EXPECT_EQ(app_->Start(kRam, 0), S_OK);
  EXPECT_EQ(app_->SingleStep(kRam), CoOstrelV2TargIntf::kAlreadyRunning);
  EXPECT_EQ(managed_->TestConnection(), S_OK);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(RunState(), 0x0101);
  EXPECT_EQ(managed_->TestConnection(), S_OK);
}

// A running core refuses its register banks (16645) and keeps running.
TEST_F(OstrelV2RunOnSim, RegisterBanksAreRefusedWhileTheCoreRuns) {
  ComPtr<ITargIntfOv2RegBank> banks;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&banks)), S_OK);
  USHORT words[16] = {};
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  ASSERT_EQ(RunState(), 2);
  for (int write = 0; write < 2; ++write) {
    SCOPED_TRACE(write);
    const HRESULT hr = write ? banks->WriteRegBank(0, words) : banks->ReadRegBank(0, words);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(LastError(), "Can't do that when target is running !");
    EXPECT_EQ(RunState(), 2);
  }
  ULONG state = 0;
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}

TEST_F(OstrelV2RunOnSim, DisconnectingARunningTargetRemovesItsBreakpoints) {
  auto brp = CodeBreakpoint(kRam + 0x80, FALSE);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0x8C, 0x00}));
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_FALSE(self_->Port()->IsConnected());
}

// Two breakpoints at one address: the second finds the break instruction there and takes a
// comparator instead, so the halt gives the program its own word back.
TEST_F(OstrelV2RunOnSim, TwoBreakpointsAtOneAddressGiveTheProgramItsWordBack) {
  const std::vector<BYTE> word = {0x34, 0x12};
  ASSERT_EQ(primary_->WriteBlock(0, kRam + 0x80, 2, word.data(), nullptr), S_OK) << LastError();
  auto first = CodeBreakpoint(kRam + 0x80, FALSE);
  auto second = CodeBreakpoint(kRam + 0x80, FALSE);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0x8C, 0x00}));
  ULONG type = 0;
  ASSERT_EQ(second->GetType(&type), S_OK);
  EXPECT_EQ(type & 0x3FF, 2u);  // now a hardware code breakpoint
  ULONG state = 0;
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam + 0x80, 2), word);
}

TEST_F(OstrelV2RunOnSim, TheUpdateOfARunningTargetSetsNewBreakpoints) {
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  auto brp = CodeBreakpoint(kRam + 0x80, FALSE);
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0, 0}));
  ASSERT_EQ(primary_->UpdateBreakpoints(1), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0x8C, 0x00}));
  ULONG state = 0;
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);
  EXPECT_EQ(Peek(kRam + 0x80, 2), (std::vector<uint8_t>{0, 0}));
}

TEST_F(OstrelV2RunOnSim, AHardwareCodeBreakpointStopsInAPravComparator) {
  auto brp = CodeBreakpoint(kRam + 0x60, TRUE);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam));
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0201);
  EXPECT_EQ(Pc(), kRam + 0x60);
  EXPECT_EQ(Peek(kRam + 0x60, 2), (std::vector<uint8_t>{0, 0}));  // no software setting
  ComPtr<IZEBBrpObject> hit;
  ASSERT_EQ(primary_->GetHitBreakpoint(&hit), S_OK);
  EXPECT_EQ(hit.Get(), brp.Get());
}

TEST_F(OstrelV2RunOnSim, ADataBreakpointStopsAtTheProgramsWrite) {
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateDataBreakpoint(kRam + 0x400, 2, TRUE, FALSE, &brp), S_OK) << LastError();
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Control("access " + std::to_string(kRam + 0x300) + " 2 w 5"), "ok");  // elsewhere
  EXPECT_EQ(Poll(5), S_OK);
  EXPECT_EQ(Control("access " + std::to_string(kRam + 0x400) + " 2 w 5"), "ok");
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0201);
  ComPtr<IZEBBrpObject> hit;
  ASSERT_EQ(primary_->GetHitBreakpoint(&hit), S_OK);
  EXPECT_EQ(hit.Get(), brp.Get());
  EXPECT_TRUE(Logged("Halted on data breakpoint ''"));
}

TEST_F(OstrelV2RunOnSim, TrapsAndTheBreakInputGiveTheirHaltWords) {
  // A handled trap: its vector holds a break word; the saved program counter becomes current.
  self_->Setup()->m_handleTraps.SetItemValue(1);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Control("trap nmi"), "ok");
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0401);
  const ULONG trapped = Pc();
  EXPECT_GT(trapped, kRam + 0x100);
  EXPECT_LT(trapped, 0x1000000u);
  ULONG code = 0;
  EXPECT_EQ(primary_->GetTrapCode(&code), S_OK);

  // The break input halts when the PRAV configuration says so.
  self_->Setup()->m_handleTraps.SetItemValue(0);
  DIZEBPravCfg* master = self_->PravMaster().GetDispatch();
  ASSERT_TRUE(master);
  platform::Variant one(static_cast<LONG>(1));
  ASSERT_EQ(master->SetValue(Bstr("BinpUse").Get(), one), S_OK);
  ASSERT_EQ(master->SetValue(Bstr("BInpAction").Get(), one), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(Control("break-input"), "ok");
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0701);
}

// A break whose halt does not happen (neither the break trigger nor the halt request halts the
// core) leaves the break pending and the target running; the next break halts it as a user break.
TEST_F(OstrelV2RunOnSim, ABreakWhileABreakIsPendingHaltsTheCore) {
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  ASSERT_EQ(Control("fault no-halt 1000000"), "ok");
  ULONG state = 0;
  EXPECT_EQ(primary_->BreakUserApp(&state), S_FALSE) << LastError();
  EXPECT_EQ(RunState(), 2);
  ASSERT_EQ(Control("fault no-halt 0"), "ok");
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(RunState(), 0x0101);
}

// A trigger of the user's configuration (no breakpoint of the table) halts the core: the halt is
// a trigger event.
TEST_F(OstrelV2RunOnSim, AUserTriggerHaltsAsATriggerEvent) {
  DIZEBPravCfg* master = self_->PravMaster().GetDispatch();
  ASSERT_TRUE(master);
  const std::pair<const char*, platform::Variant> values[] = {
      {"TrigUse", platform::Variant(LONG{1})},     {"TrigAction", platform::Variant(LONG{1})},
      {"RTrigSource", platform::Variant(LONG{1})}, {"InRange", platform::Variant(LONG{1})},
      {"LowLim", platform::Variant("0xFF8200")},   {"HighLim", platform::Variant("0xFF8203")},
  };
  for (const auto& [name, value] : values) ASSERT_EQ(master->SetValue(Bstr(name).Get(), value), S_OK) << name;
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  ASSERT_EQ(Poll(), 1) << LastError();
  EXPECT_EQ(RunState(), 0x0501);
  EXPECT_EQ(Pc(), kRam + 0x200);
  ComPtr<IZEBBrpObject> hit;
  EXPECT_NE(primary_->GetHitBreakpoint(&hit), S_OK);
  EXPECT_FALSE(hit);
}

TEST_F(OstrelV2RunOnSim, TtfArmsAtStartAndBlocksMemoryWhileRunning) {
  ComPtr<IZEBTtfCtrl> ttf;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ttf)), S_OK);
  ULONG caps = 0;
  ASSERT_EQ(ttf->GetTtfStatus(&caps), S_OK);
  EXPECT_EQ(caps, 0x8302u);
  EXPECT_EQ(ttf->GetTtfActive(nullptr), E_POINTER);
  ASSERT_EQ(ttf->SetTtfRequested(1), S_OK);

  // A text that resolves to nothing leaves TTF off and names itself.
  ASSERT_EQ(ttf->SetTtfAddress("NoSuchSymbol"), S_OK);
  ULONG address = 0;
  EXPECT_EQ(ttf->ResolveTtfAddress(&address), E_FAIL);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  LONG active = 1;
  ASSERT_EQ(ttf->GetTtfActive(&active), S_OK);
  EXPECT_FALSE(active);
  EXPECT_EQ(Logged("Invalid TTF address/symbol 'NoSuchSymbol' selected !\nTTF disabled !"), 1u);
  ULONG state = 0;
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);

  // A number with mask 0: active without a trigger; bit 15 blocks memory while running.
  ASSERT_EQ(ttf->SetTtfAddress("0xFF8200"), S_OK);
  ASSERT_EQ(ttf->SetTtfFlags(0x8000), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  ASSERT_EQ(ttf->GetTtfActive(&active), S_OK);
  EXPECT_TRUE(active);
  EXPECT_EQ(self_->Port()->GetSpareWord(1), 1u);
  EXPECT_EQ(self_->Port()->GetSpareWord(2), 0xFF8200u);
  Bstr text;
  ASSERT_EQ(ttf->GetTtfAddress(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "0xFF8200");
  ComPtr<ITargIntfMemAccess> memory;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&memory)), S_OK);
  ULONG word = 0;
  EXPECT_EQ(memory->ReadMem(2, kRam, &word), CoOstrelV2TargIntf::kNotDone);
  EXPECT_EQ(app_->Check(), S_OK);  // the poll does not touch the target either
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);
}

TEST_F(OstrelV2RunOnSim, SimioBytesGoBothWaysThroughTheUserStream) {
  // The program's stream descriptor at the SIMIO address: "JTAG", the two ring sizes and the two
  // rings (read index, write index, data).
  constexpr ULONG kDesc = kRam + 0x800, kToTarget = kRam + 0x900, kToHost = kRam + 0xA00, kRing = 0x40;
  auto bytes32 = [](ULONG v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
  std::vector<BYTE> desc = {'J', 'T', 'A', 'G', kRing, 0, kRing, 0};
  for (ULONG v : {kToTarget, kToHost, 0u}) {
    const auto b = bytes32(v);
    desc.insert(desc.end(), b.begin(), b.end());
  }
  ASSERT_EQ(primary_->WriteBlock(0, kDesc, static_cast<ULONG>(desc.size()), desc.data(), nullptr), S_OK);
  self_->Setup()->m_simioAddr.SetItemValue("0xFF8800");
  ComPtr<IZEBUserStream> stream;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&stream)), S_OK);
  ASSERT_EQ(stream->Open(0), S_OK);
  const BYTE hello[] = {'h', 'e', 'l', 'l', 'o'};
  ULONG written = 0;
  ASSERT_EQ(stream->Write(sizeof hello, hello, &written), S_OK);
  EXPECT_EQ(written, sizeof hello);

  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  EXPECT_EQ(self_->Port()->GetChannelSetting(0), static_cast<LONG>(kDesc));
  EXPECT_EQ(app_->Check(), S_OK);
  EXPECT_EQ(Peek(kToTarget + 2, 2), (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(Peek(kToTarget + 4, 5), std::vector<uint8_t>(hello, hello + 5));

  // The program writes three bytes for the host.
  EXPECT_EQ(Control("poke " + std::to_string(kToHost + 4) + " 6F6B21"), "ok");
  EXPECT_EQ(Control("poke " + std::to_string(kToHost + 2) + " 0300"), "ok");
  EXPECT_EQ(app_->Check(), S_OK);
  BYTE back[16] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(sizeof back, back, &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), read), "ok!");
  EXPECT_EQ(Peek(kToHost, 2), (std::vector<uint8_t>{3, 0}));
}

TEST_F(OstrelV2RunOnSim, AnUnreadableRunStateIsReportedOnceAndSoIsItsReturn) {
  ASSERT_NO_FATAL_FAILURE(StartAt(kRam + 0x100));
  // A stuck data line: the run state cannot be read for two polls.
  EXPECT_EQ(Control("fault tdo-stuck 1"), "ok");
  EXPECT_EQ(app_->Check(), S_OK);
  EXPECT_EQ(app_->Check(), S_OK);
  EXPECT_TRUE(self_->IsRunStateUnknown());
  EXPECT_EQ(Control("fault tdo-stuck off"), "ok");
  for (int i = 0; i < 20 && !Logged("Connection re-established"); ++i) EXPECT_EQ(app_->Check(), S_OK);
  EXPECT_EQ(Logged("Failed to determine user application running state ! Assume still running."), 1u);
  EXPECT_EQ(Logged("Connection re-established"), 1u);
  EXPECT_FALSE(self_->IsRunStateUnknown());
  EXPECT_EQ(RunState(), 2);
}

// Connect and memory once more through the USB chip server on the same board.
class OstrelV2ChipOnSim : public OstrelV2Bench<sim::test::SimBoard> {
 protected:
  // Without the hold line, which the chip server keeps low until a client raises it.
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText("pemrel.ini");
    const size_t hold = text.find("\nhold=");
    if (hold != std::string::npos) text.erase(hold + 1, text.find('\n', hold + 1) - hold);
    return text;
  }
  void SetUp() override {
    OstrelV2Bench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig_.StartServer("zan_server_jtag_over_usb_chip", "ZAN_USB_MAX_DEVICES 1\n")) << rig_.error;
    ASSERT_NE(rig_.LoadClient("ostrel object chip test"), nullptr) << rig_.error;
    ASSERT_NO_FATAL_FAILURE(CreateAndInit());
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetTryStartServer(FALSE);
    setup.ClearChangedMask();
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    OstrelV2Bench::TearDown();
    rig_.server.reset();
  }
  krvtest::ProcessRig rig_;
};

TEST_F(OstrelV2ChipOnSim, ConnectsAndMovesMemory) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  Bstr text;
  ASSERT_EQ(primary_->GetTargetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "OstrelS-V2 Target, JTAG-ID: 0x1201D083");
  std::vector<BYTE> data(1500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 5 + 1);
  ASSERT_EQ(primary_->WriteBlock(0, kRam + 2, static_cast<ULONG>(data.size()), data.data(), nullptr), S_OK)
      << LastError();
  EXPECT_EQ(Peek(kRam + 2, static_cast<uint32_t>(data.size())), data);
  std::vector<BYTE> back(data.size());
  ASSERT_EQ(primary_->ReadBlock(0, kRam + 2, static_cast<ULONG>(back.size()), back.data(), nullptr), S_OK);
  EXPECT_EQ(back, data);
}

// ---------------------------------------------------------------- the filter over a recording memory

class COv2RecordingMemory : public platform::ObjectRoot, public ITargIntfMemAccess {
 public:
  BEGIN_COM_MAP(COv2RecordingMemory)
  COM_INTERFACE_ENTRY(ITargIntfMemAccess)
  END_COM_MAP()
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG, ULONG) override { return Note(mode, address); }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override {
    *value = 0x55;
    return Note(mode, address);
  }
  HRESULT WriteMemMulti(ULONG mode, ULONG, const ULONG* addresses, const ULONG*, IUnknown*) override {
    return Note(mode, addresses[1]);
  }
  HRESULT ReadMemMulti(ULONG mode, ULONG, const ULONG* addresses, ULONG*, IZEBFlagArray*) override {
    return Note(mode, addresses[1]);
  }
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG, const BYTE*, IUnknown*) override { return Note(mode, start); }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG, BYTE*, IZEBFlagArray*) override { return Note(mode, start); }
  HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CalcCRC(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Note(ULONG mode, ULONG address) {
    modes.push_back(mode);
    addresses.push_back(address);
    return S_OK;
  }
  std::vector<ULONG> modes, addresses;
};

TEST(OstrelIcacheAccessFilter, MovesEveryAccessToTheAliasAndMarksBlocks) {
  CIcacheAccessFilter filter;
  // Without a memory: zeros and "nothing transferred" for reads, writes swallowed.
  ULONG value = 7, values[2] = {7, 7};
  const ULONG list[2] = {0x800000, 0x800002};
  BYTE bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(filter.ReadMem(2, 0x800000, &value), CoOstrelV2TargIntf::kNotDone);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(filter.ReadMemMulti(2, 2, list, values, nullptr), CoOstrelV2TargIntf::kNotDone);
  EXPECT_EQ(values[1], 0u);
  EXPECT_EQ(filter.ReadBlock(0, 0x800000, 4, bytes, nullptr), CoOstrelV2TargIntf::kNotDone);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(filter.WriteMem(2, 0x800000, 1, 0xFFFF), S_OK);
  EXPECT_EQ(filter.WriteBlock(0, 0x800000, 4, bytes, nullptr), S_OK);

  auto memory = hostfakes::Make<COv2RecordingMemory>();
  filter.SetMemAccess(memory.Get());
  EXPECT_EQ(filter.ReadBlock(0xFFF, 0x800100, 4, bytes, nullptr), S_OK);
  EXPECT_EQ(filter.WriteBlock(0x180, 0x800200, 4, bytes, nullptr), S_OK);
  EXPECT_EQ(filter.ReadMem(2, 0x9FFFFE, &value), S_OK);
  EXPECT_EQ(filter.WriteMemMulti(2, 2, list, values, nullptr), S_OK);
  EXPECT_EQ(list[1], 0x800002u);  // the caller's list stays as it was
  EXPECT_EQ(memory->modes, (std::vector<ULONG>{0xF01, 0x101, 2, 2}));
  EXPECT_EQ(memory->addresses, (std::vector<ULONG>{0xC00100, 0xC00200, 0xDFFFFE, 0xC00002}));
  EXPECT_EQ(filter.AddRef(), 1u);
  EXPECT_EQ(filter.Release(), 0u);
}

}  // namespace
