// The first-generation co-processor target interface ("KRV.ZrPVXTargIntf.4.5", zirctarg.so's
// second class): over a recording bridge, initialised from the co-processor entry of the 1.3.1
// board's generated configuration (behind a second controller) or from a non-master core entry,
// its binding, connect failures, dummy mode, break, channel requests through CPU_SRC3, the target
// state refresh and "BREAK_TRACE" of the workspace profile; then against LOMA and krvsim with the
// first-generation core connected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargbase.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/ZrPvxTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// RegsBaseAddr in InitNonMaster is 0xF0043F00, so the register the tests call PVX_CS sits at
// offset 0x10 from it. Code addresses count bytes while the code holds 16-bit instructions, so
// instruction offset 0x10 lies at 0xF0060000 + 2 * 0x10 = 0xF0060020.
constexpr ULONG kGen1PvxCs = 0xF0043F10, kGen1PvxData = 0xF0068000, kGen1PvxCode = 0xF0060000;
// CPU_SRC3, which InitNonMaster hands to the entry as StepIntReg.
constexpr ULONG kGen1Src3 = 0xF0038400;

// The core's bridge as the co-processor sees it: the calls recorded, words kept in a map.
class CGen1PvxBridge : public platform::ObjectRoot, public ICoreToPvxTargIntfBridge {
 public:
  BEGIN_COM_MAP(CGen1PvxBridge)
  COM_INTERFACE_ENTRY(ICoreToPvxTargIntfBridge)
  END_COM_MAP()

  std::vector<std::string> calls;
  // Filled by WriteWord and by the tests directly. An address nobody has set reads as 0, because
  // operator[] creates a zero entry for it.
  std::map<ULONG, ULONG> words;
  DWORD context0 = 0x40;  // the channel's first context word: bit 6, running
  // How many further ConnectPvx calls fail. Each failing call takes one off, so a test sets 2 to
  // have the next two attempts refused and the third accepted.
  int connectFailures = 0;

  HRESULT ConnectPvx(ULONG mode, ULONG* id, LONG*) override {
    calls.push_back("connect " + std::to_string(mode));
    // The comma expression counts down and then yields E_FAIL. The attempt is already recorded by
    // then, and *id is left unwritten.
    if (connectFailures > 0) return --connectFailures, E_FAIL;
    *id = 0x1234ABCD;
    return S_OK;
  }
  HRESULT DisconnectPvx() override { return calls.push_back("disconnect"), S_OK; }
  // Fills in just the first context word, the channel and the context address. The caller must
  // have set dataBase before the call, since it is copied as the address of channel 0's context;
  // the rest of the record stays as it came in.
  HRESULT ReadPvxContext(ULONG, DWORD* record) override {
    PvxContextRecord& r = *reinterpret_cast<PvxContextRecord*>(record);
    r.context[0] = context0;
    r.channel = 0;
    r.contextAddress = r.dataBase;
    return S_OK;
  }
  // No code memory stands behind this fake, so the saved instruction is reported as 0 and the test
  // checks the recorded address instead.
  HRESULT SetPvxBreakpoint(ULONG, ULONG address, ULONG* saved) override {
    calls.push_back(Hex("set ", address));
    *saved = 0;
    return S_OK;
  }
  HRESULT ClearPvxBreakpoint(ULONG, ULONG address, ULONG) override {
    return calls.push_back(Hex("clear ", address)), S_OK;
  }
  // Reports a running co-processor without recording the call, so a start does not show up in the
  // exact call lists that the tests compare.
  HRESULT StartPvx(ULONG, const DWORD*, LONG* running) override { return *running = TRUE, S_OK; }
  // The recorded text carries the address, the value and the kind of write, for example "W
  // F0043F10=00000001 protected". The value is also kept in the map, so a register that is enabled
  // here reads back as enabled.
  HRESULT WriteWord(ULONG, ULONG mode, ULONG address, ULONG value, ULONG) override {
    calls.push_back(Hex("W ", address) + Hex("=", value) + (mode & CZircelPort::kProtectedWrite ? " protected" : ""));
    words[address] = value;
    return S_OK;
  }
  HRESULT ReadWord(ULONG, ULONG, ULONG address, ULONG* value) override {
    *value = words[address];
    return S_OK;
  }
  // List, block and checksum transfers fail, so code under test that depended on them would get an
  // error here. Single words are the one kind of memory access this bridge carries out.
  HRESULT WriteList(ULONG, ULONG, ULONG, const ULONG*, const ULONG*, const ULONG*, ULONG) override { return E_FAIL; }
  HRESULT ReadList(ULONG, ULONG, ULONG, const ULONG*, ULONG*, IUnknown*) override { return E_FAIL; }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return E_FAIL; }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IUnknown*) override { return E_FAIL; }
  HRESULT Checksum(ULONG, ULONG, ULONG, ULONG*) override { return E_FAIL; }
  HRESULT GetSecondaryStatus(LONG* status) override { return *status = 0, S_OK; }
  HRESULT CheckReadable(ULONG, ULONG) override { return S_OK; }
  HRESULT GetFilterMemAcc(LONG* value) override { return *value = 0, S_OK; }
  HRESULT AttachCoprocessor(IUnknown*) override { return S_OK; }
  HRESULT DetachCoprocessor(IUnknown*) override { return S_OK; }

  // The writes recorded since the last call.
  std::vector<std::string> TakeWrites() {
    // Picks the entries with the "W " prefix in their order and then empties the whole record, so
    // connects and breakpoint calls made up to now are dropped as well.
    std::vector<std::string> writes;
    for (const auto& call : calls)
      if (call.rfind("W ", 0) == 0) writes.push_back(call);
    calls.clear();
    return writes;
  }

 private:
  // Pads to eight upper-case digits, which the expected strings rely on: Hex("set ", 0xF0060020)
  // gives "set F0060020". The cast matches the argument to %X whatever the width of ULONG.
  static std::string Hex(const char* prefix, ULONG value) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%08X", prefix, static_cast<unsigned>(value));
    return text;
  }
};

// The debugger host: its debug server is its configuration profile; its current core is `core`.
class CGen1PvxHost : public CZebCfgProfile, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CGen1PvxHost)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY(IZebCfgProfile4)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // The caller receives a reference of its own, hence the AddRef on top of the one held by core.
  // With no core set, the result is E_FAIL and a null pointer.
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = core.Get();
    if (*out) (*out)->AddRef();
    return core ? S_OK : E_FAIL;
  }
  // InitMaster sets this to the loaded entry before the object is initialised with the host.
  ComPtr<IUnknown> core;
};

// A co-processor entry that is not its controller's master core: its master is `master`.
class CGen1SlavePvxInfo : public fakes::CFakeCoreInfo {
 public:
  // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED would take this
  // entry for a master core.
  HRESULT IsMasterCore() override { return S_FALSE; }
  HRESULT GetMasterInfo(IZEBCoreInfo** out) override {
    *out = master.Get();
    if (*out) (*out)->AddRef();
    return master ? S_OK : S_FALSE;
  }
  ComPtr<IZEBCoreInfo> master;
};

// zr131's generated configuration with a second controller "OTHER" (a copy) in front of it.
std::string Gen1TwoControllerCfg(const std::string& edit) {
  // Opened in binary mode so that the text is taken over byte for byte. A file that cannot be
  // opened leaves the text empty, the section search below then fails and the function returns an
  // empty string.
  std::ifstream file(std::string(KRV_BIN_DIR) + "/../share/zr131/Targets/zr131.cfg", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string cfg = text.str();
  // The newline ties the match to the start of a line and the closing bracket excludes longer
  // section names that begin alike. Everything before this point is the common head, which holds
  // the MCUs list.
  const size_t first = cfg.find("\n[ZR131SIM]");
  if (first == std::string::npos) return {};
  const std::string body = cfg.substr(first);
  // OTHER is listed first, so it becomes controller 0 and ZR131SIM moves to index 1, which is the
  // index InitMaster loads.
  std::string head = std::regex_replace(cfg.substr(0, first), std::regex("MCUs=ZR131SIM"), "MCUs=OTHER,ZR131SIM");
  // The pattern has no closing bracket, so it renames each section whose name begins with ZR131SIM
  // and the copy keeps its subsections. The edit text goes last and its keys therefore fall into
  // the section that ends the original body.
  return head + std::regex_replace(body, std::regex("\\[ZR131SIM"), "[OTHER") + body + edit;
}

// Base is a gtest fixture: plain ::testing::Test for the tests over the recording bridge, SimBoard
// for those on the simulator. As a dependent base, its members have to be reached through this->
// or Base::.
template <class Base>
class ZrPvxGen1Bench : public Base {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    // A failed ASSERT in the base's SetUp leaves just that function, so the result has to be
    // checked here before going on.
    if (this->HasFatalFailure()) return;
    // Outlives this fixture unless it is put back, which is why TearDown returns to ZircelGen2 for
    // the tests that follow in the same process.
    SetZircelModuleGeneration(ZircelGen1);
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    // The machine key points at the temporary install folder, and the user key below at an ini
    // file that names the type storage of the board. Both have to be in place before LoadCore
    // creates the target database.
    Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(machine.SetValue("Path", install_.Path().c_str()));
    const std::string ini = install_.Write(
        "krv.ini", "[Targbase]\nTypesStgPath=" + std::string(KRV_BIN_DIR) + "/../share/zr131/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
  }
  void TearDown() override {
    ReleaseAll();
    SetZircelModuleGeneration(ZircelGen2);
    Base::TearDown();
  }
  // The object, the database and the stored objects let go.
  void ReleaseAll() {
    // Cleanup runs while the references are still held, then they are dropped; the database
    // follows the object that was initialised from its entry, and the stored names go last. Each
    // step tolerates null, so Restart can call this and TearDown can call it again.
    if (component_) component_->Cleanup();
    component_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    CZEBUtilitiesWrapper utilities;
    if (utilities.Create())
      for (const auto& name : stored_) utilities.RemoveObject(name.c_str());
    stored_.clear();
  }
  // Core `core` of controller `mcu` of the configuration text.
  ComPtr<IZEBCoreInfo> LoadCore(const std::string& cfg, ULONG mcu, ULONG core) {
    // Both indexes count from 0: (1, 1) is the second core of the second controller. A failed step
    // is reported as a non-fatal failure and the entry may come back null, so callers check it.
    const std::string path = install_.Write("board.cfg", cfg);
    EXPECT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    EXPECT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    // LoadInfoFile takes a pointer to a BSTR. Detach gives up the wrapper's ownership, so the
    // string has to be freed by hand after the call.
    BSTR name = Bstr(path).Detach();
    EXPECT_EQ(db_->LoadInfoFile(&name, nullptr), S_OK);
    SysFreeString(name);
    ComPtr<IZEBMcuInfo> controller;
    ComPtr<IZEBCoreInfo> entry;
    EXPECT_EQ(db_->GetMcuInfo(mcu, &controller), S_OK);
    if (controller) {
      EXPECT_EQ(controller->GetCoreInfo(core, &entry), S_OK);
    }
    return entry;
  }
  void Store(const std::string& name, IUnknown* object) {
    CZEBUtilitiesWrapper utilities;
    // The name is noted after the store has succeeded, so ReleaseAll removes just what was really
    // stored. A failed ASSERT here leaves Store but not its caller.
    ASSERT_TRUE(utilities.Create() && utilities.StoreObject(name.c_str(), object));
    stored_.push_back(name);
  }
  // The first-generation object made in this process (or by ProgID), initialised with the entry,
  // the workspace and the host.
  HRESULT CreateAndInit(IZEBCoreInfo* entry, IUnknown* workspace = nullptr, IUnknown* host = nullptr,
                        bool byProgId = false) {
    // An object made by ProgID leaves self_ null, so tests that look into the class through self_
    // must use the direct creation.
    if (byProgId) {
      EXPECT_EQ(platform::CreateInstanceByProgId(kZrPVXTargIntfGen1ProgId, &object_), S_OK);
    } else {
      EXPECT_EQ(platform::Creator<CoZrPVXTargIntf>::CreateInstance(nullptr, IID_IUnknown,
                                                                   reinterpret_cast<void**>(&object_), ZircelGen1),
                S_OK);
      ComPtr<ITargIntfComponent> family;
      EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
      // The static cast is valid because the object was created just above as exactly this class.
      // The pointer holds no reference; object_ keeps it alive.
      self_ = static_cast<CoZrPVXTargIntf*>(family.Get());
    }
    if (!object_) return E_FAIL;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    // The error sink is attached before Init so that LastError can explain a failed Init. The log
    // sink is attached after it, so Logged counts lines from then on.
    component_->SetErrorInfoSink(errors_.Get());
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    VARIANT setup1{}, setup2{};
    // The variants borrow their pointers: there is no AddRef and no VariantClear, so the entry and
    // the workspace must outlive the Init call. Without a workspace, setup2 stays VT_EMPTY.
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = entry;
    if (workspace) {
      setup2.vt = VT_UNKNOWN;
      setup2.punkVal = workspace;
    }
    const HRESULT hr = component_->Init(setup1, setup2, host);
    component_->SetLogLevel(100, log_.Get());
    return hr;
  }
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  // Counts exact matches of the whole line, so a message with a prefix or an added number would
  // not be found.
  int Logged(const std::string& text) {
    int count = 0;
    for (const auto& line : log_->lines) count += line.text == text;
    return count;
  }
  template <class I>
  ComPtr<I> Face() {
    // A missing interface gives a test failure and a null pointer. Many callers use the result at
    // once with ->, so they ask for interfaces the object is expected to have.
    ComPtr<I> face;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&face)), S_OK);
    return face;
  }
  LONG RunState() {
    // Stays -1, which none of the tests expects, if the call fails without writing a state.
    LONG state = -1;
    Face<ITargIntfBase>()->GetRunState(&state);
    return state;
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IUnknown> object_;
  CoZrPVXTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<hostfakes::CLogSink> log_;
  std::vector<std::string> stored_;
};

class ZrPvxGen1Test : public ZrPvxGen1Bench<::testing::Test> {
 protected:
  void SetUp() override {
    ZrPvxGen1Bench::SetUp();
    if (HasFatalFailure()) return;
    bridge_ = hostfakes::Make<CGen1PvxBridge>();
  }
  // The co-processor of controller ZR131SIM (the second one), a master core entry.
  HRESULT InitMaster(const std::string& edit = "", IUnknown* workspace = nullptr, CGen1PvxHost* host = nullptr) {
    const ComPtr<IZEBCoreInfo> entry = LoadCore(Gen1TwoControllerCfg(edit), 1, 1);
    if (!entry) return E_FAIL;
    // The host has to know its current core before Init, which receives the host.
    if (host) host->core = entry.Get();
    // The co-processor belongs to ZR131SIM, yet the bridge is stored under the first controller's
    // first core, since that is the name a master entry binds to. It must be there before the
    // object looks for it.
    Store("OTHER.CPU0.TargIntf", bridge_->GetUnknown());
    return CreateAndInit(entry.Get(), workspace, host ? host->GetUnknown() : nullptr);
  }
  // A co-processor entry of controller "OWN" whose master core is "CPU1".
  HRESULT InitNonMaster() {
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
    mcu_->name = "OWN";
    mcu_->family = "Zircel";
    auto master = hostfakes::Make<fakes::CFakeCoreInfo>();
    master->name = "CPU1";
    master->mcu = mcu_.Get();
    auto entry = hostfakes::Make<CGen1SlavePvxInfo>();
    entry->name = entry->family = entry->type = "PVX";
    entry->mcu = mcu_.Get();
    entry->master = static_cast<IZEBCoreInfo*>(master.Get());
    // The same addresses as the constants above: 0xF0043F00 + 0x10 gives kGen1PvxCs, so both kinds
    // of entry lead to the same registers.
    entry->numbers = {{"RegsBaseAddr", 0xF0043F00},
                      {"DataBaseAddr", kGen1PvxData},
                      {"CodeBaseAddr", kGen1PvxCode},
                      {"StepIntReg", kGen1Src3}};
    // The target profile: a key of an ini file.
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, profile;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, install_.File("own.ini").c_str(), TRUE, FALSE, root) ||
        !root.OpenKey("PVX", TRUE, profile) ||
        FAILED(profile.GetUnknown()->QueryInterface(IID_PPV_ARGS(&entry->madeConfig))))
      return E_FAIL;
    // The master takes index 0 and the co-processor index 1, the same order as in the generated
    // configuration.
    mcu_->cores = {static_cast<IZEBCoreInfo*>(master.Get()), static_cast<IZEBCoreInfo*>(entry.Get())};
    Store("OWN.CPU1.TargIntf", bridge_->GetUnknown());
    return CreateAndInit(entry.Get());
  }

  void Restart() {
    // The old object and the stored name go first. The new bridge then starts with no recorded
    // calls, no words and no pending connect failures for the next pass of a test's loop.
    ReleaseAll();
    bridge_ = hostfakes::Make<CGen1PvxBridge>();
  }

  ComPtr<CGen1PvxBridge> bridge_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
};

TEST_F(ZrPvxGen1Test, TheModuleRegistersTheCoprocessorAsItsSecondClassByVersionedProgIdOnly) {
  ComPtr<IUnknown> object, unversioned;
  EXPECT_NE(platform::CreateInstanceByProgId("KRV.ZrPVXTargIntf", &unversioned), S_OK);
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ZrPVXTargIntf.4.5", &object), S_OK);
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  Bstr description, name, version;
  ASSERT_EQ(component->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "ZrPVXTargIntf");
  EXPECT_EQ(description.Utf8(), "KRV Zircel-PVX Target Interface");
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  ASSERT_EQ(family->GetVersion(nullptr, &version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel JTAG/PRAV Target Interface V3.14.11");
  // The state after a reset is not the first generation's: whatever answers is the inner object.
  ComPtr<ITargIntfStateAfterReset> state;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&state)))) {
    ComPtr<ITargIntfConnection> own;
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&own)), S_OK);
    EXPECT_NE(static_cast<void*>(state.Get()), static_cast<void*>(own.Get()));
  }
}

// The master co-processor binds to the first controller's first core, answers the connect failure
// code and is disconnected by the refresh; a non-master one binds to its own controller's master
// core, passes its failure on and ignores the refresh. Both set capability bit 0.
TEST_F(ZrPvxGen1Test, MasterAndNonMasterCoprocessors) {
  for (const bool master : {true, false}) {
    SCOPED_TRACE(master);
    ASSERT_EQ(master ? InitMaster() : InitNonMaster(), S_OK) << LastError();
    EXPECT_EQ(self_->GetMasterName(), master ? "OTHER.CPU0.TargIntf" : "OWN.CPU1.TargIntf");
    EXPECT_EQ(self_->IsNonMaster(), !master);
    EXPECT_EQ(Face<ITargIntfBase>()->HasFeatures(0x6B), S_OK);

    // Both failures have to be used up before the bridge accepts a connect, and the managed
    // connect further down expects success.
    bridge_->connectFailures = 2;
    EXPECT_EQ(Face<ITargIntfConnection>()->Connect(2), master ? static_cast<HRESULT>(0x80040401) : E_FAIL);
    EXPECT_EQ(LastError(), "Can't connect JTAG target");

    ASSERT_EQ(managed_->Connect(2), S_OK) << LastError();
    EXPECT_EQ(RunState(), 2);
    bridge_->calls.clear();
    ComPtr<IZrPVXTargIntf> own = Face<IZrPVXTargIntf>();
    // 7 is a marker that neither answer uses. The master overwrites it with 1 and disconnects, and
    // with 0 when asked again while disconnected; for the non-master it must still be 7, which
    // shows that nothing was written.
    LONG connected = 7;
    EXPECT_EQ(own->GetNotifyPending(&connected), S_OK);
    EXPECT_EQ(connected, master ? 1 : 7);
    EXPECT_EQ(bridge_->calls, master ? std::vector<std::string>{"disconnect"} : std::vector<std::string>{});
    EXPECT_EQ(Face<ITargIntfBase>()->IsDisconnected(), master ? S_OK : S_FALSE);
    if (master) {
      connected = 7;
      EXPECT_EQ(own->GetNotifyPending(&connected), S_OK);
      EXPECT_EQ(connected, 0);
      EXPECT_EQ(own->GetNotifyPending(nullptr), S_OK);
    }
    Restart();
  }
}

// Dummy mode resets into the running state and sets the user breakpoints of a running
// co-processor; break leaves the state alone in and outside dummy mode.
TEST_F(ZrPvxGen1Test, DummyConnectAndABreakThatChangesNothing) {
  for (const bool dummy : {true, false}) {
    SCOPED_TRACE(dummy);
    ASSERT_EQ(InitMaster(dummy ? "Dummy=1\n" : ""), S_OK) << LastError();
    EXPECT_EQ(self_->IsDummy(), dummy);
    ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
    EXPECT_EQ(RunState(), 2);
    // The whole call list is compared in dummy mode alone: the connect is its one entry, so the
    // reset that follows did not reach the recorded part of the bridge.
    if (dummy) {
      EXPECT_EQ(bridge_->calls, std::vector<std::string>{"connect 1"});
    }
    ASSERT_EQ(managed_->Disconnect(), S_OK);
    // Created while disconnected, so the "set F0060020" expected below comes from the connect:
    // 0xF0060000 + 0x20.
    ComPtr<IZEBBrpObject> breakpoint;
    ULONG address = kGen1PvxCode + 0x20;
    ASSERT_EQ(Face<IZEBOstrelxTargIntf>()->CreateCodeBreakpoint(1, &address, FALSE, &breakpoint), S_OK);
    bridge_->calls.clear();
    ASSERT_EQ(managed_->Connect(2), S_OK) << LastError();
    EXPECT_EQ(RunState(), 2);
    EXPECT_EQ(bridge_->calls, (std::vector<std::string>{"connect 2", "set F0060020"}));
    // Let go before Restart releases the object that created it.
    breakpoint = nullptr;
    ComPtr<ITargIntfUserApp> app = Face<ITargIntfUserApp>();
    for (const LONG state : {2, 1, 0x301}) {
      Face<ITargIntfBase>()->SetRunState(state);
      EXPECT_EQ(app->Break(), S_OK);
      EXPECT_EQ(RunState(), state);
    }
    Restart();
  }
}

// PVX_CS is enabled first; CPU_SRC3 takes the request and 0 only while it reads 0.
TEST_F(ZrPvxGen1Test, AChannelIsRequestedOnlyThroughAFreeCpuSrc3) {
  ASSERT_EQ(InitMaster(), S_OK) << LastError();
  const std::string busy = "CPU_SRC3 is used by application ! Can't use it to invoke PVX channel !";
  const std::string locked = "Can not enable PVX in PVX_CS";
  const struct {
    // cs and src3 are what PVX_CS and CPU_SRC3 read before the call; the other fields are the
    // expected answer, writes and log line. The log field is compared by address with busy and
    // locked, and null means that neither is logged.
    ULONG cs, src3;
    HRESULT answer;
    std::vector<std::string> writes;
    const std::string* log;
  } cases[] = {
      {0x00, 0, S_OK, {"W F0043F10=00000001 protected", "W F0038400=00009405", "W F0038400=00000000"}, nullptr},
      {0x21, 0, S_OK, {"W F0038400=00009405", "W F0038400=00000000"}, nullptr},
      {0x01, 0x9403, S_FALSE, {}, &busy},
      {0x00, 0x1000, S_FALSE, {"W F0043F10=00000001 protected"}, &busy},
      {0x20, 0, E_FAIL, {}, &locked},
  };
  // PVXCall(5) requests 0x9400 + 5 = 0x9405 and then writes 0. With PVX_CS at 0x00 the enable is
  // written first; 0x21 has bit 0 set already and needs none; 0x20 lacks bit 0 and is refused
  // without a write. In the fourth case the enable comes before the CPU_SRC3 check, so it is
  // written although the request is refused.
  ComPtr<ITargIntfPVX> pvx = Face<ITargIntfPVX>();
  for (const auto& c : cases) {
    // The sum differs for each case (0, 0x21, 0x9404, 0x1000, 0x20), so it tells which one failed.
    SCOPED_TRACE(c.cs + c.src3);
    bridge_->words[kGen1PvxCs] = c.cs;
    bridge_->words[kGen1Src3] = c.src3;
    bridge_->calls.clear();
    log_->lines.clear();
    EXPECT_EQ(pvx->PVXCall(5), c.answer);
    EXPECT_EQ(bridge_->TakeWrites(), c.writes);
    EXPECT_EQ(Logged(busy), c.log == &busy ? 1 : 0);
    EXPECT_EQ(Logged(locked), c.log == &locked ? 1 : 0);
  }
}

// The first store in a new workspace (the host's store of the component) sets "BREAK_TRACE" in the
// workspace profile and saves it, and the workspace is new no more; a stored workspace is left
// alone.
TEST_F(ZrPvxGen1Test, TheFirstStoreInANewWorkspaceSetsBreakTrace) {
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh);
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper profileRoot, workspaceRoot, workspace;
    ASSERT_TRUE(handler.Create());
    const std::string tag = fresh ? "new" : "stored";
    ASSERT_TRUE(handler.CreateFile(ZEBStorageStruct, install_.File(tag + ".stg").c_str(), profileRoot));
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, install_.File(tag + ".ini").c_str(), TRUE, FALSE, workspaceRoot));
    ASSERT_TRUE(workspaceRoot.OpenKey("Workspace", TRUE, workspace));
    if (!fresh) {
      // Marks the workspace as stored. In the other pass the value is missing, and a reader that
      // passes 1 as the default, as below, sees a new workspace.
      ASSERT_TRUE(workspace.WriteLong("NewWorkspace", 0, FALSE, 0));
    }
    ComPtr<IStorage> storage;
    ASSERT_EQ(profileRoot.GetUnknown()->QueryInterface(IID_PPV_ARGS(&storage)), S_OK);
    auto host = hostfakes::Make<CGen1PvxHost>();
    ASSERT_EQ(host->InitStgObjProfile(storage.Get()), S_OK);
    ASSERT_EQ(InitMaster("", workspace.GetUnknown(), host.Get()), S_OK) << LastError();
    ASSERT_TRUE(self_->BreakTrace().IsConnected());

    ASSERT_EQ(component_->StoreSettings(), S_OK);
    // The default of 1 would come back if nothing had been stored, so reading 0 in the fresh pass
    // proves that StoreSettings wrote the value.
    ULONG isNew = 7;
    EXPECT_TRUE(workspace.ReadLong("NewWorkspace", isNew, 1));
    EXPECT_EQ(isNew, 0u);
    platform::Variant value, number;
    ASSERT_EQ(host->get_EntryValueKey(Bstr("System").Get(), Bstr("BREAK_TRACE").Get(), nullptr, &value), S_OK);
    // Converted first, so the check does not depend on the variant type in which the profile keeps
    // the number.
    ASSERT_EQ(VariantChangeType(&number, &value, 0, VT_I4), S_OK);
    EXPECT_EQ(number.lVal, fresh ? 1 : 0);
    // Saved into the profile's storage.
    CZEBStorageWrapper system;
    ULONG stored = 0;
    // The chain stops at the first missing piece: without the key or the value it is false, as it
    // is for a stored 0, and that is what the stored workspace expects.
    EXPECT_EQ(profileRoot.OpenKey("System", FALSE, system) && system.ReadLong("BREAK_TRACE", stored, 0) && stored,
              fresh);
    component_->Cleanup();
    // Set to null so that ReleaseAll does not clean up a second time. self_ is still usable on the
    // next line because object_ holds the object.
    component_ = nullptr;
    EXPECT_FALSE(self_->BreakTrace().IsConnected());
    Restart();
  }
}

// ---------------------------------------------------------------- against LOMA and krvsim

class ZrPvxGen1OnSim : public ZrPvxGen1Bench<sim::test::SimBoard> {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr131.ini"); }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    // Adds the trace categories in which the test looks for register writes and channel starts.
    args.insert(args.end(), {"--trace", "bus,core32"});
    return args;
  }
  void SetUp() override {
    ZrPvxGen1Bench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    // The folder must exist before the link is made in it. The server binary is linked into the
    // broker's home rather than copied.
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    std::ifstream file(std::string(KRV_BIN_DIR) + "/../share/zr131/Targets/zr131.cfg", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The configuration is used unchanged here, with ZR131SIM as controller 0, so (0, 0) is its
    // main core and the co-processor is core 1 of the same controller.
    const ComPtr<IZEBCoreInfo> coreEntry = LoadCore(text.str(), 0, 0);
    ASSERT_TRUE(coreEntry);
    // The first-generation core, connected through LOMA.
    ASSERT_EQ(platform::Creator<CoZrCoreTargIntf>::CreateInstance(nullptr, IID_IUnknown,
                                                                  reinterpret_cast<void**>(&core_), ZircelGen1),
              S_OK);
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(core_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    core_self_ = static_cast<CoZrCoreTargIntf*>(family.Get());
    CoZrCoreTargIntf* core = core_self_;
    ASSERT_EQ(core_->QueryInterface(IID_PPV_ARGS(&coreComponent_)), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = coreEntry.Get();
    ASSERT_EQ(coreComponent_->Init(setup1, setup2, nullptr), S_OK);
    // The connection settings are changed after Init and before Connect, so that the connect below
    // works with them.
    CSetup& setup = *core->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ResetChangedMask();
    // The core is connected before the co-processor is created, because the co-processor reaches
    // the target through it.
    ASSERT_EQ(MultiAs<IZEBManagedTargIntf>(core_.Get())->Connect(1), S_OK);
    // The co-processor by its ProgID: it finds the core under "ZR131SIM.CPU0.TargIntf".
    ComPtr<IZEBMcuInfo> controller;
    ComPtr<IZEBCoreInfo> pvxEntry;
    ASSERT_EQ(db_->GetMcuInfo(0, &controller), S_OK);
    ASSERT_EQ(controller->GetCoreInfo(1, &pvxEntry), S_OK);
    ASSERT_EQ(CreateAndInit(pvxEntry.Get(), nullptr, nullptr, true), S_OK) << LastError();
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
  }
  void TearDown() override {
    primary_ = nullptr;
    // The co-processor is cleaned up while the core it works through is still connected; then the
    // core is disconnected, cleaned up and released. The null checks cover a SetUp that stopped
    // halfway, and the nulled component_ keeps ReleaseAll from repeating the cleanup.
    if (component_) component_->Cleanup();
    component_ = nullptr;
    if (core_) MultiAs<IZEBManagedTargIntf>(core_.Get())->Disconnect();
    if (coreComponent_) coreComponent_->Cleanup();
    coreComponent_ = nullptr;
    core_ = nullptr;
    ZrPvxGen1Bench::TearDown();
  }
  template <class I>
  static ComPtr<I> MultiAs(IUnknown* object) {
    ComPtr<I> typed;
    if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
    return typed;
  }
  ULONG Word(ULONG address) {
    // Reads the simulator's memory directly, not through the debugger, and puts the lowest byte
    // first: 40 00 10 00 gives 0x00100040. The top byte is widened before the shift so that it
    // cannot run into the sign bit of an int. A short read gives all ones.
    const std::vector<uint8_t> bytes = Peek(address, 4);
    return bytes.size() == 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24 : ~ULONG{0};
  }
  static std::string LittleEndian(ULONG value) {
    // The poke command takes bytes in memory order, so 0x00100040 becomes "40001000".
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", static_cast<unsigned>(value & 0xFF),
                  static_cast<unsigned>(value >> 8 & 0xFF), static_cast<unsigned>(value >> 16 & 0xFF),
                  static_cast<unsigned>(value >> 24));
    return text;
  }
  std::string NewTrace() {
    const std::string all = Trace();
    // Returns what was added since the last call; calling it and dropping the result skips
    // everything so far. The min keeps substr from throwing if the trace is shorter than the
    // remembered position.
    const std::string fresh = all.substr(std::min(traceSeen_, all.size()));
    traceSeen_ = all.size();
    return fresh;
  }

  krvtest::Broker broker_;
  ComPtr<IUnknown> core_;
  CoZrCoreTargIntf* core_self_ = nullptr;
  ComPtr<IZEBComponent> coreComponent_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  size_t traceSeen_ = 0;
};

TEST_F(ZrPvxGen1OnSim, ConnectInvokeChannelsThroughCpuSrc3AndHaltAtAUserBreakpoint) {
  // Option 2 with channel 0 active: running, the breakpoints set.
  ASSERT_EQ(Control("poke " + std::to_string(kGen1PvxData) + " " + LittleEndian(0x00100040)), "ok");
  ULONG state = 0;
  ASSERT_EQ(primary_->Connect(2, &state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);
  Bstr version;
  ASSERT_EQ(primary_->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel (PVX), ID: 0126C083h");
  ASSERT_EQ(primary_->Disconnect(0), S_OK);
  // Option 1 resets the (disabled) co-processor into the running state.
  ASSERT_EQ(primary_->Connect(1, &state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);

  // Channel 5 at code offset 0x10: eight instructions, a user breakpoint on the fifth.
  constexpr ULONG kContext = kGen1PvxData + 5 * 32, kBreak = kGen1PvxCode + 2 * (0x10 + 4);
  // Channel 5's context is at 0xF0068000 + 5 * 32 = 0xF00680A0. In the word 0x00100040 the low
  // half has bit 6 set, so the channel is running, and the high half is the code offset 0x10.
  ASSERT_EQ(Control("poke " + std::to_string(kContext) + " " + LittleEndian(0x00100040)), "ok");
  // Sixteen bytes, eight instructions of two bytes each, from 0xF0060020. The fifth is at
  // 0xF0060000 + 2 * 0x14 = 0xF0060028, the address of the breakpoint.
  ASSERT_EQ(Control("poke " + std::to_string(kGen1PvxCode + 0x20) + " 01000200030004000500060007000800"), "ok");
  ComPtr<IZEBBrpObject> breakpoint;
  ULONG address = kBreak;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &address, FALSE, &breakpoint), S_OK);
  // The reset plants it.
  ASSERT_EQ(primary_->ResetTarget(&state), S_OK) << LastError();
  // Takes the half of the aligned word that holds the instruction: bit 1 of the address selects
  // the upper half. For 0xF0060028 that bit is clear, so the low 16 bits are compared.
  EXPECT_EQ(Word(kBreak & ~3u) >> (kBreak & 2 ? 16 : 0) & 0xFFFF, 0xFC01u);
  // The co-processor is disabled after the reset; PVX_CS is protected on this part, so the
  // request enables it with the protected write.
  EXPECT_EQ(Word(kGen1PvxCs) & 1, 0u);
  ComPtr<ITargIntfPVX> pvx = Face<ITargIntfPVX>();
  NewTrace();
  ASSERT_EQ(pvx->PVXCall(5), S_OK) << LastError();
  EXPECT_EQ(Word(kGen1PvxCs) & 1, 1u);
  const std::string request = NewTrace();
  const size_t start = request.find("write32 0xF0038400 <- 0x00009405");
  ASSERT_NE(start, std::string::npos) << request;
  // Searching from the request onwards checks the order too: the 0 has to follow 0x9405.
  EXPECT_NE(request.find("write32 0xF0038400 <- 0x00000000", start), std::string::npos) << request;
  EXPECT_NE(request.find("co-processor channel 5 starts"), std::string::npos) << request;
  // Polls at most 20 times until the low byte of the state is 1. If the co-processor does not halt
  // in that time the loop simply ends, and the comparison below fails.
  for (int i = 0; i < 20 && (state & 0xFF) != 1; ++i) primary_->CheckUserApp(&state);
  EXPECT_EQ(state, 0x0201u);
  ULONG pc = 0;
  ASSERT_EQ(primary_->GetUserAppPC(&pc), S_OK);
  // The program counter is that of the breakpoint itself, not of the instruction after it.
  EXPECT_EQ(pc, kBreak);
  breakpoint->Delete();

  // CPU_SRC3 in the application's use: nothing is written to it.
  ASSERT_EQ(Control("poke " + std::to_string(kGen1Src3) + " 00100000"), "ok");
  NewTrace();
  EXPECT_EQ(pvx->PVXCall(5), S_FALSE);
  const std::string refused = NewTrace();
  EXPECT_EQ(refused.find("write32 0xF0038400"), std::string::npos) << refused;
  // The sink has collected lines since Init, so a count of 1 also shows that the earlier, accepted
  // request did not log this message.
  EXPECT_EQ(Logged("CPU_SRC3 is used by application ! Can't use it to invoke PVX channel !"), 1);
  // The value poked above as the bytes 00 10 00 00 is still there, so the application's use of the
  // register was not disturbed.
  EXPECT_EQ(Word(kGen1Src3), 0x1000u);
}

}  // namespace
