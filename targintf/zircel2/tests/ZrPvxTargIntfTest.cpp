// The second-generation co-processor target interface over krvtarg's generic object, initialised
// from the co-processor entry of krvsim's three-core board (zr2-multi.ini) and bound to a
// recording bridge that the utilities component keeps under the master core's name: the
// initialisation's entries and defaults, connect, reset and channel invocation, the memory
// results, the poll's lost and re-established connection and the dummy co-processor.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargbase.h"
#include "targintf/zircel2/ZrPvxTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// The control/status address is the register base plus 16, so 0xF0043F10. The recorded calls
// further down are compared as literal strings with that number, so a change here has to be
// carried into them.
constexpr ULONG kPvxRegs = 0xF0043F00, kPvxCs = kPvxRegs + 16, kPvxData = 0xF0068000, kPvxCode = 0xF0060000;
constexpr ULONG kPvxSrn = 0xF0038400;
// The bridge is stored and removed under this name, and the object must derive the same name from
// the board's configuration to find it. The initialisation test compares it with GetMasterName().
constexpr const char* kPvxMaster = "ZR2MULTI.CPU0.TargIntf";

// The core's bridge as a co-processor sees it: every call recorded, words kept in a map, the
// co-processor's context and the answers set by the test.
class CPvxRecordingBridge : public platform::ObjectRoot, public ICoreToPvxTargIntfBridge {
 public:
  BEGIN_COM_MAP(CPvxRecordingBridge)
  COM_INTERFACE_ENTRY(ICoreToPvxTargIntfBridge)
  END_COM_MAP()

  std::vector<std::string> calls;
  // Reads go through operator[], so an address nobody has written reads as 0 and gains an entry. A
  // test presets a register by assigning to it here before the call.
  std::map<ULONG, ULONG> words;
  // Copied unchanged into the record of each context read. The tests only vary word 0: 0x40 makes
  // the co-processor count as running, 0 as stopped.
  DWORD context[8] = {};
  // With 3, a context read reports the channel register as 0x300 and the context address as the
  // data base plus 96, which is 0xF0068060 on this board.
  DWORD channel = 3;
  // Counts down by one with each refused connect, so a value of 2 refuses two attempts and would
  // let a third succeed.
  int connectFailures = 0;
  bool contextFails = false;
  // The answer is also given when it is a success code other than S_OK, which is how the memory
  // test feeds in 0x40400 and 0x40402.
  HRESULT memoryAnswer = S_OK;  // of the word, list, block and checksum slots
  LONG filterMemAcc = 0, secondary = 0;
  std::vector<IUnknown*> attached;

  HRESULT ConnectPvx(ULONG mode, ULONG* id, LONG*) override {
    Record("connect " + std::to_string(mode));
    if (connectFailures > 0) return --connectFailures, E_FAIL;
    *id = 0x1234ABCD;
    return S_OK;
  }
  HRESULT DisconnectPvx() override { return Record("disconnect"), S_OK; }
  // The record is both input and output: regsBase and dataBase have to be filled in by the caller,
  // because the control/status lookup and the context address are computed from them. The register
  // is taken straight from the map, so a context read leaves one "context" entry and no " R "
  // entry in the calls.
  HRESULT ReadPvxContext(ULONG client, DWORD* record) override {
    Record("context " + std::to_string(client));
    if (contextFails) return E_FAIL;
    PvxContextRecord& r = *reinterpret_cast<PvxContextRecord*>(record);
    for (int i = 0; i < 8; ++i) r.context[i] = context[i];
    r.controlStatus = words[r.regsBase + 16];
    r.channelRegister = channel << 8;
    r.channel = channel;
    r.contextAddress = r.dataBase + 32 * channel;
    return S_OK;
  }
  HRESULT SetPvxBreakpoint(ULONG, ULONG address, ULONG* saved) override {
    Record(Hex("set ", address));
    *saved = 0x1111;
    return S_OK;
  }
  HRESULT ClearPvxBreakpoint(ULONG, ULONG address, ULONG) override { return Record(Hex("clear ", address)), S_OK; }
  HRESULT StartPvx(ULONG, const DWORD* record, LONG* running) override {
    Record(Hex("start ", record[1]));
    *running = TRUE;
    return S_OK;
  }
  // The entry starts with the client number, as in "1 W F0043F10=00000002", so the expected lists
  // also check which client was used. It is recorded even if the write is refused, but the word is
  // stored only when the answer is S_OK.
  HRESULT WriteWord(ULONG client, ULONG, ULONG address, ULONG value, ULONG) override {
    Record(std::to_string(client) + Hex(" W ", address) + Hex("=", value));
    if (memoryAnswer == S_OK) words[address] = value;
    return memoryAnswer;
  }
  // The value is filled in whatever the answer is, so a caller must judge the result by the
  // HRESULT and not by the word.
  HRESULT ReadWord(ULONG client, ULONG, ULONG address, ULONG* value) override {
    Record(std::to_string(client) + Hex(" R ", address));
    *value = words[address];
    return memoryAnswer;
  }
  HRESULT WriteList(ULONG, ULONG, ULONG, const ULONG*, const ULONG*, const ULONG*, ULONG) override {
    return Record("write list"), memoryAnswer;
  }
  HRESULT ReadList(ULONG, ULONG, ULONG count, const ULONG*, ULONG* values, IUnknown*) override {
    for (ULONG i = 0; i < count; ++i) values[i] = 7;
    return Record("read list"), memoryAnswer;
  }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return memoryAnswer; }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IUnknown*) override { return Record("read block"), memoryAnswer; }
  HRESULT Checksum(ULONG, ULONG, ULONG, ULONG* checksum) override {
    *checksum = 0x5A5A;
    return memoryAnswer;
  }
  HRESULT GetSecondaryStatus(LONG* status) override { return *status = secondary, S_OK; }
  HRESULT CheckReadable(ULONG, ULONG address) override { return Record(Hex("readable ", address)), S_OK; }
  HRESULT GetFilterMemAcc(LONG* value) override { return *value = filterMemAcc, S_OK; }
  // The pointer is kept without a reference and serves only for comparing identity. The object has
  // to detach itself during Cleanup, or a stale entry stays in the list.
  HRESULT AttachCoprocessor(IUnknown* component) override {
    attached.push_back(component);
    return S_OK;
  }
  HRESULT DetachCoprocessor(IUnknown* component) override {
    std::erase(attached, component);
    return S_OK;
  }

 private:
  void Record(const std::string& text) { calls.push_back(text); }
  // Values are padded to eight upper-case digits, and the expected strings depend on that:
  // 0xF0043F10 with the prefix "readable " becomes "readable F0043F10".
  static std::string Hex(const char* prefix, ULONG value) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%08lX", prefix, static_cast<unsigned long>(value));
    return text;
  }
};

// SetUp prepares the environment and a fresh bridge, but creates no target interface. A test calls
// CreateAndInit for that, with the configuration edits it needs, and then drives the object
// through its interfaces while checking the calls the bridge recorded. The helpers that read
// errors_ or log_ rely on CreateAndInit having run.
class ZrPvxTargIntfTest : public ::testing::Test {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    // Set before the modules are registered and the registry keys are written, so that whatever
    // these steps derive from HOME ends up in the temporary directory.
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey machine(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(machine.SetValue("Path", install_.Path().c_str()));
    bridge_ = hostfakes::Make<CPvxRecordingBridge>();
  }
  // One test also calls this between its cases, after which the framework calls it again, so the
  // pointers are checked and cleared. The component is cleaned up before its references are
  // dropped, and the database goes after the object that was initialised from it. Removing the
  // stored bridge matters as well: a later case that expects no master must not find the one from
  // the case before.
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    CZEBUtilitiesWrapper utilities;
    if (utilities.Create()) utilities.RemoveObject(kPvxMaster);
  }
  // The board's configuration, its co-processor entry edited, and the object initialised from
  // it; the bridge stored under the master core's name unless told otherwise.
  HRESULT CreateAndInit(const std::string& entries = "", const std::vector<std::string>& removed = {},
                        bool storeBridge = true) {
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr2-multi";
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    EXPECT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    std::ifstream file(share + "/Targets/zr2-multi.cfg", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string cfg = text.str();
    // Everything from this heading to the end of the file is treated as the co-processor's
    // section. Removals therefore leave the text before it alone, and added entries, which go at
    // the very end, belong to the co-processor only while its section is the last one.
    const size_t pvx = cfg.find("[ZR2MULTI.PVX]");
    EXPECT_NE(pvx, std::string::npos);
    std::string section = cfg.substr(pvx);
    // The pattern begins with the preceding line break, so a key matches only at the start of a
    // line and the break after its value stays. Removing JtagClient turns "\nJtagClient=1\nNext"
    // into "\nNext".
    for (const auto& key : removed) section = std::regex_replace(section, std::regex("\n" + key + "=[^\n]*"), "");
    cfg = cfg.substr(0, pvx) + section + entries;
    const std::string path = install_.Write("board.cfg", cfg);
    EXPECT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    EXPECT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    BSTR name = Bstr(path).Detach();
    EXPECT_EQ(db_->LoadInfoFile(&name, nullptr), S_OK);
    SysFreeString(name);
    ComPtr<IZEBMcuInfo> mcu;
    ComPtr<IZEBCoreInfo> core;
    EXPECT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    // Cores are counted from 0, so index 3 is the entry behind the board's three cores.
    EXPECT_EQ(mcu->GetCoreInfo(3, &core), S_OK);
    // The EXPECT checks above do not leave the function, and ASSERT cannot be used in one that
    // returns a value, so a missing core has to end it here.
    if (!core) return E_FAIL;
    // The bridge must be in place before Init, which looks up the master by name and attaches the
    // co-processor to it.
    if (storeBridge) {
      CZEBUtilitiesWrapper utilities;
      EXPECT_TRUE(utilities.Create() && utilities.StoreObject(kPvxMaster, bridge_->GetUnknown()));
    }
    EXPECT_EQ(platform::CreatorOf<CoZrPVXTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    ComPtr<ITargIntfComponent> family;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    // A plain pointer to the implementation, for getters that the tests call directly. It holds no
    // reference; object_ keeps the instance alive.
    self_ = static_cast<CoZrPVXTargIntf*>(family.Get());
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    // The error sink is attached before Init so that the messages of a failed initialisation are
    // caught. The log sink follows only after Init, so log_ holds nothing that was logged through
    // it during initialisation. Both are new for each call, which keeps messages of an earlier
    // case out of the checks.
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    component_->SetErrorInfoSink(errors_.Get());
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core.Get();
    // The result is handed back unchecked, because some cases expect the initialisation to fail
    // and still want to look at the errors.
    const HRESULT hr = component_->Init(setup1, setup2, nullptr);
    component_->SetLogLevel(100, log_.Get());
    return hr;
  }
  // Gives the newest error only, and an empty string if there is no sink, no error or no
  // description, so it can be streamed into an assertion message at any point.
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  // Whether a recorded error has the text (the generic object adds its own behind it).
  bool Reported(const std::string& text) {
    for (const auto& error : errors_->pushed) {
      Bstr description;
      error->GetDescription(&description);
      if (description.Get() && description.Utf8() == text) return true;
    }
    return false;
  }
  // Searches all lines since CreateAndInit and wants the whole text to match. Lines are not used
  // up, so a message found once is found again by later checks.
  bool Logged(const std::string& text) {
    for (const auto& line : log_->lines)
      if (line.text == text) return true;
    return false;
  }
  // Starts from -1 so that a call which leaves the state unset cannot pass for a real one. In
  // these tests 2 stands for running and 1 for halted.
  LONG RunState() {
    LONG state = -1;
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    base->GetRunState(&state);
    return state;
  }
  // A missing interface is recorded as a failure and yields a null pointer, so callers that use
  // the result at once depend on the object having the interface.
  template <class I>
  ComPtr<I> Face() {
    ComPtr<I> face;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&face)), S_OK);
    return face;
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<CPvxRecordingBridge> bridge_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IUnknown> object_;
  CoZrPVXTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<hostfakes::CLogSink> log_;
};

// Needs only the registration done in SetUp: the object is created by its ProgID and asked for its
// identity without being initialised, so no board configuration is involved.
TEST_F(ZrPvxTargIntfTest, ByProgIdItIsTheCoprocessorsOwnIdentity) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreateInstanceByProgId(kZrPVXTargIntfProgId, &object), S_OK);
  Bstr description, name;
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  ASSERT_EQ(component->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "Zr2PVXTargIntf");
  EXPECT_EQ(description.Utf8(), "Zircel2-PVX Target Interface");
  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&errorInfo)), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<IZrPVXTargIntf>()), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<ITargIntfPVX>()), S_FALSE);
  // The generic object's co-processor client is reached through the aggregate.
  ComPtr<IZEBZrPVXTargIntf> client;
  EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&client)), S_OK);
  ComPtr<IUnknown> aggregated;
  // Passing an outer object asks for aggregation, which this class refuses for itself even though
  // it aggregates the generic object.
  EXPECT_EQ(platform::CreatorOf<CoZrPVXTargIntf>(object.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
}

TEST_F(ZrPvxTargIntfTest, InitialisationReadsTheEntriesAndBindsTheMastersBridge) {
  ASSERT_EQ(CreateAndInit(), S_OK) << LastError();
  EXPECT_EQ(self_->GetJtagClient(), 1);
  EXPECT_EQ(self_->GetIntSrcAddress(), kPvxSrn);
  EXPECT_EQ(self_->GetMcuName(), "ZR2MULTI");
  EXPECT_EQ(self_->GetMasterName(), kPvxMaster);
  EXPECT_FALSE(self_->IsDummy());
  ASSERT_EQ(bridge_->attached.size(), 1u);
  // The bridge received an IUnknown pointer, and an object with several interfaces can have
  // several of those at different addresses. The cast picks the one the object attaches with.
  EXPECT_EQ(bridge_->attached[0], static_cast<ITargIntfComponent*>(self_));
  ComPtr<IPVXTargIntfBase> pvx = Face<IPVXTargIntfBase>();
  ULONG value = 0;
  EXPECT_EQ(pvx->GetBaseValuePlus16(&value), S_OK);
  EXPECT_EQ(value, kPvxCs);
  EXPECT_EQ(pvx->GetValueB(&value), S_OK);
  EXPECT_EQ(value, kPvxData);
  EXPECT_EQ(pvx->GetPcBase(&value), S_OK);
  EXPECT_EQ(value, kPvxCode);
  EXPECT_EQ(Face<ITargIntfStateAfterReset>()->GetStateAfterReset(), S_FALSE);
  // Exit detaches the co-processor from the core.
  component_->Cleanup();
  component_ = nullptr;
  EXPECT_TRUE(bridge_->attached.empty());
}

// The three base addresses and the master's bridge are mandatory, and each missing one has its own
// message. JtagClient and StepIntReg are optional and fall back to 1 and 0xFFFEFFF0. The client
// and intSrc columns are compared only where initialisation succeeds.
TEST_F(ZrPvxTargIntfTest, MissingEntriesDefaultsAndNoMaster) {
  struct Case {
    std::vector<std::string> removed;
    bool storeBridge;
    HRESULT init;
    std::string message;
    LONG client;
    ULONG intSrc;
  } cases[] = {
      {{"RegsBaseAddr"}, true, E_FAIL, "Failed to query info entry 'RegsBaseAddr' !\nPlease report !", 0, 0},
      {{"DataBaseAddr"}, true, E_FAIL, "Failed to query info entry 'DataBaseAddr' !\nPlease report !", 0, 0},
      {{"CodeBaseAddr"}, true, E_FAIL, "Failed to query info entry 'CodeBaseAddr' !\nPlease report !", 0, 0},
      {{"JtagClient", "StepIntReg"}, true, S_OK, "", 1, 0xFFFEFFF0},
      {{}, false, E_FAIL, "Failed to open connection to master core target interface !", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const HRESULT hr = CreateAndInit("", c.removed, c.storeBridge);
    // Only success or failure is compared, so the exact failure code is left open and the message
    // decides whether it was the expected failure.
    EXPECT_EQ(FAILED(hr), FAILED(c.init));
    if (FAILED(c.init)) {
      EXPECT_TRUE(Reported(c.message)) << LastError();
    } else {
      EXPECT_EQ(self_->GetJtagClient(), c.client);
      EXPECT_EQ(self_->GetIntSrcAddress(), c.intSrc);
    }
    // Each case needs its own object and database, so the fixture is taken down by hand. The
    // module registration and the installation path from SetUp remain in force, and only the
    // bridge has to be made anew.
    TearDown();
    bridge_ = hostfakes::Make<CPvxRecordingBridge>();
  }
}

TEST_F(ZrPvxTargIntfTest, ConnectReadsTheContextAndTwoFailuresAreAConnectFailure) {
  ASSERT_EQ(CreateAndInit(), S_OK) << LastError();
  // The context counts in halfwords: 0x40 is doubled to the byte offset 0x80, which gives the
  // program counter 0xF0060080 expected below.
  bridge_->context[0] = (0x40u << 16) | 0x40;  // running at code offset 0x80
  ASSERT_EQ(managed_->Connect(2), S_OK) << LastError();
  EXPECT_EQ(bridge_->calls[0], "connect 2");
  EXPECT_EQ(bridge_->calls[1], "context 1");
  EXPECT_EQ(RunState(), 2);
  Bstr version;
  ASSERT_EQ(Face<IZEBOstrelxTargIntf>()->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel (PVX), ID: 1234ABCDh");
  // The channel and its context address reach the generic object's co-processor context.
  ComPtr<IPVXTargIntfBase> pvx = Face<IPVXTargIntfBase>();
  ULONG channel = 0, address = 0;
  ASSERT_EQ(pvx->GetValuePair(&channel, &address), S_OK);
  EXPECT_EQ(channel, 3u);
  EXPECT_EQ(address, kPvxData + 3 * 32);
  ULONG pc = 0;
  ASSERT_EQ(Face<ITargIntfContext>()->GetProgramCounter(&pc), S_OK);
  EXPECT_EQ(pc, kPvxCode + 0x80);
  // A connection test reads the control/status register's address; the state stays.
  EXPECT_EQ(Face<ITargIntfConnection>()->TestConnection(), S_OK);
  EXPECT_EQ(bridge_->calls.back(), "readable F0043F10");
  EXPECT_EQ(RunState(), 2);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_EQ(bridge_->calls.back(), "disconnect");

  // Connect mode 1 resets: an enabled co-processor is disabled (2 written).
  bridge_->calls.clear();
  // Bit 0 set means enabled. The reset reads the 1, writes 2 and then reads the context again, and
  // the exact list of calls pins that order.
  bridge_->words[kPvxCs] = 1;
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(bridge_->calls,
            (std::vector<std::string>{"connect 1", "context 1", "1 R F0043F10", "1 W F0043F10=00000002", "context 1"}));
  EXPECT_EQ(RunState(), 2);
  managed_->Disconnect();

  // The bridge refuses twice: one retry, then the connect failure.
  bridge_->calls.clear();
  // Two refusals use up the first attempt and its retry. A third attempt would be accepted by the
  // bridge, so the list with exactly two connects proves that none is made.
  bridge_->connectFailures = 2;
  EXPECT_EQ(Face<ITargIntfConnection>()->Connect(2), static_cast<HRESULT>(0x80040401));
  EXPECT_EQ(bridge_->calls, (std::vector<std::string>{"connect 2", "connect 2"}));
  EXPECT_EQ(LastError(), "Can't connect JTAG target");
}

// Bit 0 of the control/status word decides whether an enabling write comes first, and bit 5 locks
// that write. With 0x21 the lock does no harm because the co-processor is already enabled, while
// 0x20 would need the locked write, so the call fails and nothing is written. No connect is needed
// beforehand.
TEST_F(ZrPvxTargIntfTest, InvokingAChannelEnablesTheCoprocessorUnlessItIsLocked) {
  ASSERT_EQ(CreateAndInit(), S_OK) << LastError();
  struct Case {
    ULONG cs;
    HRESULT answer;
    std::vector<std::string> writes;
  } cases[] = {
      {0x00, S_OK, {"1 W F0043F10=00000001", "1 W F0038400=00009405"}},
      {0x01, S_OK, {"1 W F0038400=00009405"}},
      {0x21, S_OK, {"1 W F0038400=00009405"}},
      {0x20, E_FAIL, {}},
  };
  ComPtr<ITargIntfPVX> pvx = Face<ITargIntfPVX>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cs);
    // Set anew for each case, since the enabling write of the first case changes the stored word
    // to 1.
    bridge_->words[kPvxCs] = c.cs;
    bridge_->calls.clear();
    EXPECT_EQ(pvx->PVXCall(5), c.answer);
    std::vector<std::string> writes;
    // Only writes are compared, so the check does not depend on how often the status is read
    // before them.
    for (const auto& call : bridge_->calls)
      if (call.find(" W ") != std::string::npos) writes.push_back(call);
    EXPECT_EQ(writes, c.writes);
    // The log is never cleared between cases, so the failing case has to stay last: a successful
    // one after it would still find the message and fail here.
    EXPECT_EQ(Logged("Can not enable PVX in PVX_CS"), c.answer == E_FAIL);
  }
}

// Each row gives one bridge answer and what every kind of access makes of it. 0x40400 and 0x40402
// are success codes, so FAILED() does not catch them. Words and checksums turn 0x40402 into S_OK
// while lists and blocks pass it on, and 0x40400 on a block depends on the run state: an error
// when halted, 0x40402 when running.
TEST_F(ZrPvxTargIntfTest, MemoryResultsOfTheBridge) {
  ASSERT_EQ(CreateAndInit(), S_OK) << LastError();
  ComPtr<ITargIntfMemAccess> memory = Face<ITargIntfMemAccess>();
  ComPtr<ITargIntfBase> base = Face<ITargIntfBase>();
  struct Case {
    HRESULT bridge;
    HRESULT word, list, block, blockRunning, checksum;
  } cases[] = {
      {S_OK, S_OK, S_OK, S_OK, S_OK, S_OK},
      {0x40400, 0x40400, 0x40400, E_FAIL, 0x40402, 0x40400},
      {0x40402, S_OK, 0x40402, 0x40402, 0x40402, S_OK},
      {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bridge);
    bridge_->memoryAnswer = c.bridge;
    ULONG value = 0, address = kPvxData, values[1] = {};
    EXPECT_EQ(memory->ReadMem(3, kPvxData, &value), c.word);
    EXPECT_EQ(memory->WriteMem(3, kPvxData, 1, 0xFFFFFFFF), c.word);
    EXPECT_EQ(memory->ReadMemMulti(3, 1, &address, values, nullptr), c.list);
    BYTE data[16] = {};
    auto progress = hostfakes::Make<fakes::CFakeFlagArray>();
    progress->InitFlags(16, 0);
    // The run state is forced directly, without a connect, because the same block read is judged
    // differently when halted (1) and when running (2).
    base->SetRunState(1);
    EXPECT_EQ(memory->ReadBlock(0, kPvxData, 16, data, progress.Get()), c.block);
    base->SetRunState(2);
    EXPECT_EQ(memory->ReadBlock(0, kPvxData, 16, data, progress.Get()), c.blockRunning);
    // The flag array is shared by both block reads. Its cursor reaches the end of the 16 flags
    // only for 0x40400; with the other answers it stays at 0.
    EXPECT_EQ(progress->cursor, c.bridge == 0x40400 ? 16u : 0u);
    ULONG sum = 0;
    EXPECT_EQ(memory->CalcCRC(0, kPvxData, 16, &sum), c.checksum);
  }
  // An unaligned word is refused before the bridge.
  bridge_->calls.clear();
  ULONG value = 0;
  EXPECT_EQ(memory->ReadMem(3, kPvxData + 2, &value), E_FAIL);
  EXPECT_EQ(LastError(), "Access to unaligned address !");
  EXPECT_TRUE(bridge_->calls.empty());
}

// Polls through a loss and recovery of the connection. A failed context read does not count as a
// stop: the state stays running and the poll still returns S_OK, but IsAppRunningFlagClear changes
// from S_OK to S_FALSE.
TEST_F(ZrPvxTargIntfTest, ThePollAssumesRunningWhileItCannotReadAndSaysSoOnce) {
  ASSERT_EQ(CreateAndInit(), S_OK) << LastError();
  bridge_->context[0] = 0x40;
  ASSERT_EQ(managed_->Connect(2), S_OK) << LastError();
  ComPtr<ITargIntfPVX> pvx = Face<ITargIntfPVX>();
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(pvx->IsAppRunningFlagClear(), S_OK);
  bridge_->contextFails = true;
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  // The second failing poll is what gives the count below its meaning, as the warning must not be
  // repeated while the connection stays lost.
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(RunState(), 2);
  EXPECT_EQ(pvx->IsAppRunningFlagClear(), S_FALSE);
  int warnings = 0;
  for (const auto& line : log_->lines)
    warnings += line.text == "Failed to determine user application running state ! Assume still running";
  EXPECT_EQ(warnings, 1);
  bridge_->contextFails = false;
  bridge_->context[0] = 0;  // stopped
  // The first successful read both restores the connection and delivers the real state, so the
  // same poll already reports the stop with S_FALSE.
  EXPECT_EQ(managed_->CheckUserApp(), S_FALSE);
  EXPECT_TRUE(Logged("Connection re-established"));
  EXPECT_EQ(RunState(), 0x0001);
  // Halted: updating the breakpoints waits for the next start.
  EXPECT_EQ(Face<ITargIntfUserApp>()->UpdateBreakpoints(1), S_OK);
}

// A dummy still connects to the bridge, but the context read that normally follows is left out and
// the state is simply taken as running.
TEST_F(ZrPvxTargIntfTest, ADummyCoprocessorDoesNoTargetAccess) {
  ASSERT_EQ(CreateAndInit("Dummy=1\n"), S_OK) << LastError();
  EXPECT_TRUE(self_->IsDummy());
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(bridge_->calls, (std::vector<std::string>{"connect 1"}));
  EXPECT_EQ(RunState(), 2);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  ComPtr<ITargIntfUserApp> app = Face<ITargIntfUserApp>();
  EXPECT_EQ(app->Start(0, 1), S_OK);
  EXPECT_EQ(app->Check(), S_OK);
  EXPECT_EQ(app->Break(), S_OK);
  EXPECT_EQ(Face<ITargIntfPVX>()->PVXCall(1), S_OK);
  EXPECT_EQ(Face<ITargIntfConnection>()->TestConnection(), S_OK);
  EXPECT_EQ(Face<ITargIntfStateAfterReset>()->GetStateAfterReset(), S_OK);
  // The list is the same as right after the connect, so reset, start, check, break, channel call
  // and connection test all answered S_OK without reaching the bridge's recorded calls.
  EXPECT_EQ(bridge_->calls, (std::vector<std::string>{"connect 1"}));
}

}  // namespace
