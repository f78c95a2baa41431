// The communication device the generic object holds for its family (created by ProgID or class
// identifier, taken from the comm-device manager or the master core, released, its events), the
// clients' IZEBTargIntfCommDev, target manager mode and the event wrappers of the target manager's
// objects, over stand-ins of those objects and over the target manager's own.
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "components/targintf/tests/TestCommDev.h"
#include "framework/base/tests/FakeComponents.h"
#include "components/targintf/tests/TargetManagerStubs.h"
#include "platform/com/ConnectionPoint.h"
#include "sim/gen/DatWriter.h"

namespace targintftest {
namespace {

// ---------------------------------------------------------------- the target manager's stand-ins

class CTestCore : public platform::ObjectRoot,
                  public tmstubs::DIZEBCoreStub,
                  public tmstubs::IZEBCoreStub,
                  public tmstubs::IZEBTargIntfManagerStub,
                  public platform::ConnectionPointContainerImpl {
 public:
  // The map is ordinary code that runs for a query, so the plain if inside it works per object and
  // per moment: a test can clear offerCore2 on a living core and later queries for the second
  // interface then fail.
  BEGIN_COM_MAP(CTestCore)
    COM_INTERFACE_ENTRY(DIZEBCore)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCore)
    COM_INTERFACE_ENTRY(IZEBCore)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    if (offerCore2) {
      COM_INTERFACE_ENTRY(IZEBTargIntfManager)
    }
  END_COM_MAP()
  std::string name = "Core1";
  // Links that a test or the fixture sets up. The controller leads on to the target and its
  // comm-device manager; the master stays null for a core that has none.
  ComPtr<IDispatch> mcu, master;
  ComPtr<IUnknown> targIntf;  // answers DIZEBTargIntf
  bool offerCore2 = true;
  // The answers of IsManaged and IsMonitored. The two defaults differ on purpose for the tests:
  // S_OK reads as yes and S_FALSE as no, so a wrapper that mixed the two calls up would be
  // noticed.
  HRESULT query1 = S_OK, query2 = S_FALSE;
  platform::DispEventSource events{this, DIID__DZEBCoreEvents};

  HRESULT IsConnected(VARIANT_BOOL* connected) override {
    *connected = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetMcu(IDispatch** out) override { return mcu ? mcu.CopyTo(out) : E_FAIL; }
  HRESULT GetName(BSTR* out) override { return fakes::GiveText(name, out); }
  // Having no master is a normal answer, S_FALSE with a null pointer, not an error. The pointer is
  // cleared first so that the caller never reads an old value.
  HRESULT GetMaster(IDispatch** out) override {
    *out = nullptr;
    return master ? master.CopyTo(out) : S_FALSE;
  }
  HRESULT GetTargIntf(IDispatch** out) override {
    *out = nullptr;
    // The query both finds the dispatch interface and takes the reference the caller must release;
    // a plain cast from the stored IUnknown would do neither.
    return targIntf ? targIntf->QueryInterface(platform::IidOf<DIZEBTargIntf>(), reinterpret_cast<void**>(out)) : S_FALSE;
  }
  HRESULT GetInitHelper(IUnknown** host) override {
    *host = nullptr;
    return S_OK;
  }
  // The waits record their time-outs and answer waitAnswer.
  std::vector<std::string> waits;
  HRESULT waitAnswer = S_OK;
  HRESULT WaitForMaster(ULONG ms) override { return Wait("master", ms); }
  HRESULT WaitForSlavesDisconnected(ULONG ms) override { return Wait("slaves", ms); }
  HRESULT WaitForMasterReset(ULONG ms) override { return Wait("reset", ms); }
  // Shared by the three waits. WaitForMaster(10000), for example, leaves "master 10000" in the
  // list and returns at once, so a test can compare the time-outs and their order without spending
  // the time.
  HRESULT Wait(const char* what, ULONG ms) {
    waits.push_back(std::string(what) + " " + std::to_string(ms));
    return waitAnswer;
  }
  HRESULT IsManaged() override { return query1; }
  HRESULT IsMonitored() override { return query2; }
};

// The middle link between the core and the target. It also finds cores by name, which is how a
// master core can be reached without going through GetMaster.
class CTestMcu : public platform::ObjectRoot, public tmstubs::DIZEBMcuStub {
 public:
  BEGIN_COM_MAP(CTestMcu)
    COM_INTERFACE_ENTRY(DIZEBMcu)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBMcu)
  END_COM_MAP()
  ComPtr<IDispatch> target, info;
  std::map<std::string, ComPtr<IDispatch>> cores;
  HRESULT GetTarget(IDispatch** out) override { return target.CopyTo(out); }
  HRESULT GetInfo(IDispatch** out) override { return info ? info.CopyTo(out) : E_FAIL; }
  // Takes a name, nothing else: a key that is not a BSTR and a name that is not in the map both
  // give E_INVALIDARG with a null result. "Core7" in the master core test takes the second way.
  HRESULT GetCore(VARIANT key, IDispatch** out) override {
    *out = nullptr;
    if (key.vt != VT_BSTR) return E_INVALIDARG;
    const auto it = cores.find(Bstr(key.bstrVal).Utf8());
    return it == cores.end() ? E_INVALIDARG : it->second.CopyTo(out);
  }
};

class CTestTarget : public platform::ObjectRoot,
                    public tmstubs::DIZEBTargetStub,
                    public tmstubs::DIZEBTargetManagerStub {
 public:
  BEGIN_COM_MAP(CTestTarget)
    COM_INTERFACE_ENTRY(DIZEBTarget)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBTarget)
    COM_INTERFACE_ENTRY(DIZEBTargetManager)
  END_COM_MAP()
  ComPtr<IDispatch> devices;  // the comm-device manager
  HRESULT GetMcu(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  // The target is its own target manager here.
  HRESULT GetTargetManager(IDispatch** out) override {
    *out = static_cast<DIZEBTargetManager*>(this);
    // The pointer is handed out by a cast, not by QueryInterface, so the reference the caller will
    // release has to be added by hand.
    AddRef();
    return S_OK;
  }
  HRESULT GetCommDevManager(IDispatch** out) override { return devices ? devices.CopyTo(out) : E_FAIL; }
};

// Adds the module with the scriptable devices to the base fixture. The tests create devices
// through base_ and then read from the device's own script what reached it.
class CommDevTest : public TargIntfTest {
 protected:
  void SetUp() override {
    TargIntfTest::SetUp();
    // An ASSERT in the base SetUp leaves just that function, so the failure has to be looked for
    // here before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
  }
  // Looks behind a device at the record of the calls it received. The reference taken here ends
  // with the function, so callers keep their own reference to the device for as long as they read
  // the script.
  static CTestCommDevScript* ScriptOf(IUnknown* device) {
    ComPtr<ITestCommDevScript> script;
    EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(&script)), S_OK);
    return script ? script->Script() : nullptr;
  }
  // A device made outside the target interface.
  static ComPtr<IZEBCommDev> NewDevice() {
    // Comes straight from the factory, so base_ neither created nor initialised it. The tests use
    // such a device as one that belongs to somebody else.
    ComPtr<IZEBCommDev> device;
    EXPECT_EQ(CreateTestCommDev(nullptr, IID_IZEBCommDev, reinterpret_cast<void**>(&device)), S_OK);
    return device;
  }
  // Has to run before CreateCommDev, because the number is handed to the device while it is being
  // created.
  void PreSelect(LONG number) {
    ComPtr<IZEBTargIntfPreSelCommDev> preSelection;
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&preSelection)), S_OK);
    ASSERT_EQ(preSelection->SetPreSelection(number), S_OK);
  }
  // Gives an empty string when no error collector is installed or nothing was recorded, so a
  // missing message shows up as a failed comparison and not as a crash on back().
  std::string LastError() const { return errors_ && !errors_->errors.empty() ? errors_->Descriptions().back() : ""; }
  ComPtr<IZEBTargIntfCommDev> Client() {
    ComPtr<IZEBTargIntfCommDev> client;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&client)), S_OK);
    return client;
  }
};

// ---------------------------------------------------------------- creation and release

TEST_F(CommDevTest, CreatedByProgIdOrClassIdentifierInitialisedWithTheProfileAndCleanedUpAtRelease) {
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  // The same device is named by ProgID and by braced class identifier. The release at the end of
  // the first round is what lets the second start with nothing held.
  for (const char* name : {kTestCommDevProgId, "{C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D40}"}) {
    SCOPED_TRACE(name);
    ComPtr<IZEBCommDev> device, held;
    ASSERT_EQ(base_->CreateCommDev(name, &device), S_OK);
    CTestCommDevScript* script = ScriptOf(device.Get());
    EXPECT_EQ(script->inits, 1);
    // The setup arrives as an object passed by reference, hence both flags in the variant type.
    EXPECT_EQ(script->initSetupType, VT_UNKNOWN | VT_BYREF);
    EXPECT_TRUE(script->setValues.empty());  // no pre-selection: the device keeps its number
    EXPECT_EQ(base_->GetCommDev(&held), S_OK);
    EXPECT_EQ(held.Get(), device.Get());
    // base_ created this device, so releasing it also cleans it up. The script can still be read
    // afterwards because the local device pointer keeps the object alive.
    EXPECT_EQ(base_->ReleaseCommDev(), S_OK);
    EXPECT_EQ(script->cleanups, 1);
    EXPECT_EQ(base_->GetCommDev(&held), S_FALSE);
    EXPECT_EQ(held.Get(), nullptr);
  }
}

TEST_F(CommDevTest, AnUnknownNameRecordsItsMessageAndHoldsNothing) {
  ASSERT_EQ(InitBare(), S_OK);
  Errors();
  ComPtr<IZEBCommDev> device;
  EXPECT_EQ(base_->CreateCommDev("KRV.NoSuchDevice.4.5", &device), E_FAIL);
  EXPECT_EQ(device.Get(), nullptr);
  // LastError takes the newest record, so the text compared here is the one left by the failed
  // creation just above.
  EXPECT_EQ(LastError(), "Failed to connect access device 'KRV.NoSuchDevice.4.5' !\nPlease check access device selection !");
  EXPECT_EQ(base_->GetCommDev(&device), S_FALSE);
}

TEST_F(CommDevTest, TheDeviceNumberGoesIntoTheDeviceSetup) {
  ASSERT_EQ(InitBare(), S_OK);
  Errors();
  PreSelect(2);
  ComPtr<IZEBCommDev> device;
  ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device), S_OK);
  CTestCommDevScript* script = ScriptOf(device.Get());
  // Exactly one value is written: the pre-selected number 2 as a 32-bit integer. Without a
  // pre-selection the list stays empty, as the creation test checks.
  ASSERT_EQ(script->setValues.size(), 1u);
  EXPECT_EQ(script->setValues[0].first, "DeviceNumber");
  EXPECT_EQ(script->setValues[0].second.vt, VT_I4);
  EXPECT_EQ(script->setValues[0].second.lVal, 2);
  device = nullptr;
  EXPECT_EQ(base_->ReleaseCommDev(), S_OK);
}

// Unlike an unknown name, this device can be created but refuses its number. The message therefore
// speaks of initialising the driver, and the object that already existed must not stay held or be
// handed out.
TEST_F(CommDevTest, ARefusedDeviceNumberReleasesTheDevice) {
  ASSERT_EQ(InitBare(), S_OK);
  Errors();
  PreSelect(2);
  ComPtr<IZEBCommDev> device;
  EXPECT_EQ(base_->CreateCommDev(kRefusingCommDevProgId, &device), E_FAIL);
  EXPECT_EQ(device.Get(), nullptr);
  EXPECT_EQ(LastError(), "Failed to initialize communication device driver !\nPlease check configuration !");
  EXPECT_EQ(base_->GetCommDev(&device), S_FALSE);
}

TEST_F(CommDevTest, LogLevelAndErrorSinkReachTheDevice) {
  ASSERT_EQ(InitBare(), S_OK);
  // Set before the device exists, so the level has to be passed on at creation. The later change
  // to 100 checks the other way, forwarding to a device that is already held.
  Log(50);
  Errors();
  ComPtr<IZEBCommDev> device;
  ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device), S_OK);
  CTestCommDevScript* script = ScriptOf(device.Get());
  EXPECT_EQ(script->logLevel, 50u);
  EXPECT_TRUE(script->gotLogSink);
  EXPECT_TRUE(script->gotErrorSink);
  Log(100);
  EXPECT_EQ(script->logLevel, 100u);
  device = nullptr;
}

TEST_F(CommDevTest, TheFourthDeviceEventFiresTheCommDevNotification) {
  ASSERT_EQ(InitBare(), S_OK);
  auto sink = Events();
  ComPtr<IZEBCommDev> device;
  ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device), S_OK);
  ComPtr<ITestCommDevScript> events;
  ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(&events)), S_OK);
  // The first three events are accepted by the device's sink but must not count as a notification;
  // the fourth alone moves the counter from 0 to 1.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(events->FireEvent(n), S_OK);
  EXPECT_EQ(sink->commDev, 0);
  EXPECT_EQ(events->FireEvent(4), S_OK);
  EXPECT_EQ(sink->commDev, 1);
  EXPECT_EQ(base_->ReleaseCommDev(), S_OK);
  // Releasing the device also ends the subscription to its events. The events pointer keeps the
  // device alive so that it can still be asked for its sinks.
  EXPECT_EQ(events->SinkCount(), 0);
}

TEST_F(CommDevTest, ClientsReachTheHeldDeviceElseTheFamilys) {
  ASSERT_EQ(InitBare(), S_OK);
  auto client = Client();
  ComPtr<IUnknown> reached;
  // With neither a held device nor one from the family there is nothing to answer, so the client
  // gets E_FAIL.
  script_->portDevice = nullptr;
  EXPECT_EQ(client->GetCommDev(&reached), E_FAIL);
  EXPECT_EQ(client->GetCommDev(nullptr), E_POINTER);
  const ComPtr<IZEBCommDev> portDevice = NewDevice();
  script_->portDevice = portDevice.Get();
  script_->portChannel = 7;
  ASSERT_EQ(client->GetCommDev(&reached), S_OK);
  EXPECT_EQ(reached.Get(), static_cast<IUnknown*>(portDevice.Get()));
  LONG value = 0;
  EXPECT_EQ(client->GetCommDevValue(&value), S_OK);
  EXPECT_EQ(value, 7);
  // Finding a device does not mean the two calls reach it: with just the family's device they
  // answer E_NOINTERFACE, although that device is of the same kind as the one created below.
  EXPECT_EQ(client->CommDevCall1(1, 2), E_NOINTERFACE);

  ComPtr<IZEBCommDev> device;
  ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device), S_OK);
  ASSERT_EQ(client->GetCommDev(&reached), S_OK);
  // The family's device is still set at this point, so this proves the order of preference: the
  // held device wins.
  EXPECT_EQ(reached.Get(), static_cast<IUnknown*>(device.Get()));
  EXPECT_EQ(client->CommDevCall1(1, 2), S_OK);
  EXPECT_EQ(client->CommDevCall2(3), S_OK);
  EXPECT_EQ(ScriptOf(device.Get())->calls, (std::vector<std::string>{"Call1(1,2)", "Call2(3)"}));
  // Taken back while the local portDevice is still alive, so the script does not refer to a device
  // whose owner has gone when the fixture is torn down.
  script_->portDevice = nullptr;
}

// After InitBare there is no core, so nothing leads to a manager or a master. Attaching a device
// then fails with a message, while the plain questions about the manager answer S_FALSE.
TEST_F(CommDevTest, WithoutAManager) {
  ASSERT_EQ(InitBare(), S_OK);
  Errors();
  ComPtr<IZEBCommDev> device;
  EXPECT_EQ(base_->AttachCommDevByName("Probe A", &device), E_FAIL);
  EXPECT_EQ(LastError(), "Failed to connect access device 'Probe A' !\nPlease check access device selection !");
  EXPECT_EQ(base_->AttachCommDevByProtocol(4, 0, &device), E_FAIL);
  // The two blanks enclose an empty protocol text. With a manager present, the test further down
  // finds "protocol 0000000100000005" in that place.
  EXPECT_EQ(LastError(), "Can't find a communication device that supports  !");
  EXPECT_EQ(base_->AttachCommDevByName("Probe A", nullptr), E_POINTER);
  ComPtr<IDispatch> manager;
  EXPECT_EQ(base_->GetCommDevManager(&manager), S_FALSE);
  EXPECT_EQ(base_->CallCommDevManager(1, 2, 3), S_FALSE);
  EXPECT_EQ(base_->AttachMasterCommDev(nullptr, &device), E_FAIL);
  // A null name is printed as an empty one, which explains the two quotes with nothing between
  // them.
  EXPECT_EQ(LastError(), "Failed to access master core '' communication device !");
  ComPtr<IUnknown> master;
  EXPECT_EQ(base_->GetMasterTargIntf(&master), E_FAIL);
  // The information object is made for the question and released again.
  Bstr name;
  EXPECT_EQ(base_->GetCommDevDeviceName(1, 3, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "Test device 1 kind 3");
  EXPECT_EQ(base_->GetCommDevDeviceName(5, 0, &name), S_FALSE);
}

// The last recorded error decides which call the device gets: the first code passes the window and
// the record's data, the second the window alone, and an ordinary failure leads to no call.
TEST_F(CommDevTest, TheDeviceResolvesTheConnectionProblemItReported) {
  const struct {
    HRESULT code;
    const char* call;  // null: nothing to call
  } kCases[] = {{ZEB_E_CONNECTION_PROBLEM, "Call1(4660,5)"}, {ZEB_E_CONNECTION_PROBLEM2, "Call2(4660)"}, {E_FAIL, nullptr}};
  Errors();
  ASSERT_EQ(InitBare(), S_OK);
  ComPtr<IZEBTargIntfResConnProb> problems;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&problems)), S_OK);
  // Not a real window, merely a recognisable number: 0x1234 is 4660 in decimal, the value the
  // expected call texts show.
  const HWND parent = reinterpret_cast<HWND>(0x1234);
  script_->connectDefault = E_FAIL;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // Leaves the record pushed below as the sole one, so the failing connect cannot pick up the
    // code of the previous round.
    errors_->Clear();
    auto record = hostfakes::Make<CCodedRecord>();
    record->code = c.code;
    record->data = 5;
    errors_->PushErrorInfo(record.Get());
    EXPECT_EQ(managed_->Connect(0), E_FAIL);
    // Without a device nothing resolves it.
    EXPECT_EQ(problems->ResolveConnectionProblem(parent), S_FALSE);
    ComPtr<IZEBCommDev> device;
    ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device), S_OK);
    // The unanswered question above did not use the problem up: once a device is held, the same
    // question succeeds for the two connection codes.
    EXPECT_EQ(problems->ResolveConnectionProblem(parent), c.call ? S_OK : S_FALSE);
    EXPECT_EQ(ScriptOf(device.Get())->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    // The next round begins by expecting that nothing can resolve the problem, which holds only if
    // no device is left over.
    ASSERT_EQ(base_->ReleaseCommDev(), S_OK);
  }
}

// ---------------------------------------------------------------- target manager mode

// The cores the target interface runs under: the stand-ins above, or the target manager's own
// objects, whose cores load the test family from its module.
enum class CoreRig { kStandIns, kTargetManager };

// Controller X of family "Zircel": master core Core0 and its slave Core1, both served by the
// test family.
std::string RigTypes() {
  using sim::dat::Node;
  auto core = [](const char* name) {
    return Node::Key(name, {Node::String("Family", "CORTEX"), Node::String("Type", "CORTEXM3")});
  };
  // The names must agree with kRigTree: family Zircel, type DUO, cores Core0 and Core1, memory
  // device FLASH and protocol JTAG. The TargIntf entry of that protocol is what makes the real
  // cores load the test family.
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols", {Node::Key("JTAG", {Node::String("TargIntf", "KRV.TestTargIntfFamily"),
                                                Node::String("Description", "Jtag")})}),
      Node::Key("Types", {Node::Key("Zircel", {Node::Key("DUO", {Node::String("Masters", "Core0,Core1"),
                                                                 Node::String("MemDevs", "FLASH"), core("Core0"),
                                                                 core("Core1"),
                                                                 Node::Key("FLASH", {Node::Long("Range0Size", 0x1000),
                                                                                     Node::Long("Range0Start0", 0)})})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
  });
}
// One controller, X, with two enabled cores. The Master entry ties Core1 to X.Core0, and the same
// full name selects the master's scripted answers in MasterIs.
constexpr const char* kRigTree =
    "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=X\n[X]\nFamily=Zircel\nType=DUO\nEnabled=1\n"
    "[X.Core0]\nEnabled=1\nProtocol=JTAG\n[X.Core1]\nEnabled=1\nMaster=X.Core0\nProtocol=JTAG\n[X.FLASH]\nEnabled=1\n";

// Asks an object for another interface and owns the result. A null object and an unsupported
// interface both give a null pointer, so calls can be chained and checked once at the end.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

// Runs the same expectations over two rigs, chosen by the test parameter. Real() separates them,
// and the helpers InitUnderCore, MasterIs, MasterWithDevice and CoreEvents hide most of the
// difference, so a new test should go through them rather than touch core_ or core1_ directly.
class TargetManagerTest : public CommDevTest, public ::testing::WithParamInterface<CoreRig> {
 protected:
  void SetUp() override {
    CommDevTest::SetUp();
    if (HasFatalFailure()) return;
    core_ = hostfakes::Make<CTestCore>();
    mcuObject_ = hostfakes::Make<CTestMcu>();
    target_ = hostfakes::Make<CTestTarget>();
    // The family name the binding test expects to see handed to the family; the types file of the
    // real rig uses the same one.
    mcu_->family = "Zircel";
    if (Real()) {
      SetUpTargetManager();
      return;
    }
    ASSERT_EQ(CreateTestCommDevManager(nullptr, IID_IUnknown, reinterpret_cast<void**>(&manager_)), S_OK);
    ASSERT_EQ(manager_->QueryInterface(IID_PPV_ARGS(&managerScript_)), S_OK);
    manager_->QueryInterface(IID_PPV_ARGS(&target_->devices));
    // Builds the chain a target interface follows to its comm-device manager: core, controller,
    // target, target manager, devices. With one link missing, the tests over a manager would
    // behave like those without one.
    mcuObject_->target = static_cast<DIZEBTarget*>(target_.Get());
    mcuObject_->info = static_cast<DIZEBMcuInfo*>(mcu_.Get());
    core_->mcu = static_cast<DIZEBMcu*>(mcuObject_.Get());
  }
  // The manager over a types file of its own, the target from kRigTree, the module's shared
  // scripts.
  void SetUpTargetManager() {
    for (const char* module : {KRV_BIN_DIR "/targbase.so", KRV_BIN_DIR "/krvtarg.so", KRV_TEST_BIN_DIR "/krvtargtestfamily.so"})
      ASSERT_NE(registry_.Register(module), nullptr) << registry_.error;
    const std::string types = install_ / "types.dat", ini = install_ / "krv.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before anything reads it. The other two files are written the same way.
    std::ofstream(types, std::ios::binary | std::ios::trunc) << RigTypes();
    std::ofstream(ini, std::ios::trunc) << "[Targbase]\nTypesStgPath=" << types << "\n";
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    // Completes a chain of three: this value names krv.ini, whose TypesStgPath names types.dat.
    // All of it is in place before the target manager is created and initialised.
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    ASSERT_EQ(CoCreateInstance(CLSID_TestTargIntfFamily, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe_)), S_OK);
    // State common to the families of the module, reached through a probe object that is held
    // until teardown. It outlives a single family, so Reset clears it before the cores load
    // theirs.
    shared_ = probe_->Shared();
    shared_->Reset();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &targetManager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(targetManager_->Init(platform::Variant(), &done), S_OK);
    const std::string cfg = install_ / "rig.cfg";
    std::ofstream(cfg, std::ios::trunc) << kRigTree;
    ComPtr<IDispatch> target, mcu, core0, core1, devices;
    ASSERT_EQ(targetManager_->AddTarget(platform::Variant(cfg.c_str()), platform::Variant(), &target), S_OK);
    ASSERT_EQ(As<DIZEBTarget>(target.Get())->GetMcu(platform::Variant("X"), &mcu), S_OK);
    As<DIZEBMcu>(mcu.Get())->GetCore(platform::Variant("Core0"), &core0);
    As<DIZEBMcu>(mcu.Get())->GetCore(platform::Variant("Core1"), &core1);
    master0_ = As<DIZEBCore>(core0.Get());
    core1_ = As<DIZEBCore>(core1.Get());
    // The results of the two GetCore calls are not looked at on their own; a core that was not
    // found arrives here as a null pointer.
    ASSERT_TRUE(master0_ && core1_);
    ASSERT_EQ(targetManager_->GetCommDevManager(&devices), S_OK);
    manager_ = As<IUnknown>(devices.Get());
    ASSERT_EQ(manager_->QueryInterface(IID_PPV_ARGS(&managerScript_)), S_OK);
  }
  // Takes the rig down from the outside in: first the links to the master, then the master's
  // target interface with its clean-up, then the target manager before the references to its
  // cores, and the base fixture last.
  void TearDown() override {
    core_->master = nullptr;
    core_->targIntf = nullptr;
    mcuObject_->cores.clear();
    if (masterComponent_) masterComponent_->Cleanup();
    masterComponent_ = nullptr;
    master_ = nullptr;
    if (targetManager_) targetManager_->Cleanup();
    master0_ = core1_ = nullptr;
    targetManager_ = nullptr;
    probe_ = nullptr;
    CommDevTest::TearDown();
  }
  bool Real() const { return GetParam() == CoreRig::kTargetManager; }
  // The core the target interface runs under (Core1).
  IDispatch* Core() const { return Real() ? static_cast<IDispatch*>(core1_.Get()) : static_cast<DIZEBCore*>(core_.Get()); }
  // A borrowed pointer: the reference As takes is given back on return, and the object lives on
  // through core_ or core1_. Callers must not release it or keep it past teardown.
  IZEBCore* CustomCore() const { return As<IZEBCore>(Core()).Get(); }

  // Binds the fixture to a target interface under Core1. On the real rig it replaces the family
  // the fixture started with, so a script pointer or interface saved before this call belongs to
  // the old object.
  HRESULT InitUnderCore() {
    if (!Real()) {
      VARIANT setup1{}, setup2{};
      return component_->Init(setup1, setup2, static_cast<IZEBCore*>(core_.Get()));
    }
    // The core creates its target interface; what the test scripted moves over before the core
    // inits it with its description.
    ComPtr<IUnknown> created;
    if (CustomCore()->CreateTargIntf(&created) != S_OK) return E_FAIL;
    // A copy by value, taken before family_ and script_ move to the new object. It carries over
    // settings such as the section name that a test made before the init.
    const CTestFamilyScript scripted = *script_;
    family_ = created;
    // The fixture's pointers are all turned to the object the core created; one left behind would
    // quietly test the old family.
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&scriptHolder_)), S_OK);
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&base_)), S_OK);
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    object_ = static_cast<CoZEBTargIntf*>(base_.Get());
    script_ = scriptHolder_->Script();
    *script_ = scripted;
    ComPtr<IDispatch> info;
    core1_->GetInfo(&info);
    return CustomCore()->InitTargIntf(platform::Variant(static_cast<IUnknown*>(info.Get())), platform::Variant(), nullptr);
  }
  // What the core's waits for its master answer: the master's connect failed, the master is
  // connected, or it is connected but not reset (the real core waits out its time for that).
  enum class Master { kConnectFailed, kConnected, kNotReset };
  void MasterIs(Master state) {
    if (!Real()) {
      // One answer serves all three waits and stays until the next call. After kNotReset the wait
      // for the slaves therefore answers S_FALSE too, and the disconnect has to succeed
      // regardless.
      core_->waitAnswer = state == Master::kConnected ? S_OK : S_FALSE;
      return;
    }
    // Nothing to do on the real core: a master that was merely connected has not been reset, so
    // the wait for its reset runs out by itself.
    if (state == Master::kNotReset) return;
    ComPtr<IDispatch> loaded;
    if (state == Master::kConnectFailed) {
      // A single failing answer, set before the master loads its target interface. A later
      // kConnected connects the same master again and must succeed. That state does not load
      // anything, so the interface has to be loaded by then.
      shared_->cores["X.Core0"].connectAnswers = {E_FAIL};
      ASSERT_EQ(master0_->LoadTargIntf(platform::Variant(), platform::Variant(), &loaded), S_OK);
    }
    VARIANT_BOOL connected = VARIANT_FALSE;
    master0_->Connect(platform::Variant(int32_t{0}), &connected);
    ASSERT_EQ(connected == VARIANT_TRUE, state == Master::kConnected);
  }
  // A master core whose target interface (a second test family) holds a device.
  ComPtr<IZEBCommDev> MasterWithDevice() {
    ComPtr<ITargIntfBase> base;
    if (Real()) {
      ComPtr<IDispatch> loaded;
      EXPECT_EQ(master0_->LoadTargIntf(platform::Variant(), platform::Variant(), &loaded), S_OK);
      base = As<ITargIntfBase>(loaded.Get());
    } else {
      auto masterCore = hostfakes::Make<CTestCore>();
      masterCore->name = "Core0";
      EXPECT_EQ(CreateTestFamily(nullptr, IID_IUnknown, reinterpret_cast<void**>(&master_)), S_OK);
      EXPECT_EQ(master_->QueryInterface(IID_PPV_ARGS(&masterComponent_)), S_OK);
      VARIANT setup1{}, setup2{};
      EXPECT_EQ(masterComponent_->Init(setup1, setup2, nullptr), S_OK);
      EXPECT_EQ(master_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
      masterCore->targIntf = master_;
      // The master core is entered twice, as the core's master and by name at the controller,
      // because the test asks for it both without a name and as "Core0".
      core_->master = static_cast<DIZEBCore*>(masterCore.Get());
      mcuObject_->cores["Core0"] = static_cast<DIZEBCore*>(masterCore.Get());
    }
    ComPtr<IZEBCommDev> device;
    // EXPECT with a check by hand, as the ASSERT macros need a function that returns void. A
    // failure here gives the caller a null device, which it asserts on.
    EXPECT_NE(base, nullptr);
    if (base) {
      EXPECT_EQ(base->CreateCommDev(kTestCommDevProgId, &device), S_OK);
    }
    return device;
  }
  // Makes the core raise events and answers them as a wrapper's handler reads them: the
  // stand-in fires a boolean, an integer and an unknown event; the real core loads its target
  // interface (7 with the object) and connects (9, 10 with -1) or, when connected, disconnects.
  std::vector<std::pair<DISPID, BOOL>> CoreEvents() {
    // Each returned pair is the event's number and its first argument read as a boolean. The
    // integer 1 counts as FALSE because it is not of boolean type, and event 99 does not appear at
    // all.
    if (!Real()) {
      core_->events.Fire(3, true);
      core_->events.Fire(2, platform::Variant(int32_t{1}));
      core_->events.Fire(99);  // no handler: ignored
      return {{3, TRUE}, {2, FALSE}};
    }
    // Asked by return code alone, without a result pointer. This makes two calls in a row differ:
    // the first connects, the second finds the core connected and disconnects it.
    if (core1_->IsConnected(nullptr) == S_OK) {
      EXPECT_EQ(core1_->Disconnect(platform::Variant()), S_OK);
      return {{11, FALSE}, {12, TRUE}};
    }
    ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(targetManager_.Get());
    EXPECT_EQ(custom->LoadTargIntfs(), S_OK);
    // The master goes first, since the connect of Core1 waits for it.
    MasterIs(Master::kConnected);
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_EQ(core1_->Connect(platform::Variant(int32_t{0}), &connected), S_OK);
    return {{7, FALSE}, {9, FALSE}, {10, TRUE}};
  }

  ComPtr<CTestCore> core_;
  ComPtr<CTestMcu> mcuObject_;
  ComPtr<CTestTarget> target_;
  ComPtr<IUnknown> manager_;
  ComPtr<ITestCommDevManager> managerScript_;
  ComPtr<IUnknown> master_;
  ComPtr<IZEBComponent> masterComponent_;
  // The target manager's objects.
  ComPtr<DIZEBTargetManager> targetManager_;
  ComPtr<DIZEBCore> master0_, core1_;
  ComPtr<ITestFamilyScript> probe_;
  CTestFamilyShared* shared_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Cores, TargetManagerTest, ::testing::Values(CoreRig::kStandIns, CoreRig::kTargetManager),
                         [](const ::testing::TestParamInfo<CoreRig>& info) {
                           // Becomes part of the test's name, where googletest accepts no spaces
                           // or punctuation other than underscores.
                           return info.param == CoreRig::kStandIns ? "StandIns" : "TargetManager";
                         });

TEST_P(TargetManagerTest, TheBindingKeepsTheCoreAndTheCommDevManager) {
  // Set before the init on purpose, so that on the real rig it has to travel to the family the
  // core creates.
  script_->section = "ZircelSection";
  ASSERT_EQ(InitUnderCore(), S_OK);
  EXPECT_EQ(script_->preInitFamilies, (std::vector<std::string>{"Zircel"}));
  EXPECT_EQ(object_->GetCoreName(), "Core1");
  ComPtr<IDispatch> core, manager;
  ASSERT_EQ(base_->GetCore(&core), S_OK);
  // Both sides are reduced to IUnknown first: COM promises one identity pointer for an object
  // there, whereas two dispatch pointers to the same object may differ.
  EXPECT_EQ(As<IUnknown>(core.Get()).Get(), As<IUnknown>(Core()).Get());
  ASSERT_EQ(base_->GetCommDevManager(&manager), S_OK);
  EXPECT_EQ(As<IUnknown>(manager.Get()).Get(), As<IUnknown>(manager_.Get()).Get());
  // The manager's call object answers the sum of the three values.
  EXPECT_EQ(base_->CallCommDevManager(2, 3, 4), 9);
  // A zero as the first value means no answer: the result is S_FALSE and not the sum, which would
  // be 7.
  EXPECT_EQ(base_->CallCommDevManager(0, 3, 4), S_FALSE);
  Bstr name;
  EXPECT_EQ(base_->GetCommDevDeviceName(0, 1, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "Test device 0 kind 1");
  // The core lost at clean-up.
  component_->Cleanup();
  EXPECT_EQ(base_->GetCore(&core), S_FALSE);
}

TEST_P(TargetManagerTest, ConnectDisconnectAndResetWaitOnTheCore) {
  ASSERT_EQ(InitUnderCore(), S_OK);
  Errors();
  ULONG state = 0;
  MasterIs(Master::kConnectFailed);
  EXPECT_EQ(primary_->Connect(0, &state), E_FAIL);
  EXPECT_EQ(LastError(), "Wait for master core connection failed !");
  // The wait comes before the family is asked, so a master that failed leaves the family's connect
  // counter untouched.
  EXPECT_EQ(script_->connects, 0);
  MasterIs(Master::kConnected);
  EXPECT_EQ(primary_->Connect(0, &state), S_OK);
  EXPECT_EQ(script_->connects, 1);
  MasterIs(Master::kNotReset);
  EXPECT_EQ(primary_->ResetTarget(&state), E_FAIL);
  EXPECT_EQ(script_->resets, 0);
  EXPECT_EQ(primary_->Disconnect(0), S_OK);  // the core's answer does not stop a disconnect
  EXPECT_EQ(script_->disconnects, 1);
  // The time-outs the target interface gives, as the stand-in recorded them.
  if (!Real()) {
    // The four calls above in their order: the failed and the successful connect each wait for the
    // master, then come the reset and the disconnect.
    EXPECT_EQ(core_->waits, (std::vector<std::string>{"master 10000", "master 10000", "reset 5000", "slaves 500"}));
  }
}

TEST_P(TargetManagerTest, DevicesFromTheManagerAreReleasedWithoutCleanup) {
  ASSERT_EQ(InitUnderCore(), S_OK);
  Errors();
  const ComPtr<IZEBCommDev> byName = NewDevice(), byProtocol = NewDevice();
  managerScript_->AddDevice("Probe A", byName.Get());
  // The key joins two 32-bit halves: the 1 in the upper half and the 4 in the lower one match
  // AttachCommDevByProtocol(4, 1). The failing request for (5, 1) prints its key as
  // 0000000100000005.
  managerScript_->AddProtocol(0x100000004ull, byProtocol.Get());
  ComPtr<IZEBCommDev> device;
  ASSERT_EQ(base_->AttachCommDevByName("Probe A", &device), S_OK);
  EXPECT_EQ(device.Get(), byName.Get());
  // The device belongs to the manager, so the target interface does not count it as initialised by
  // itself, and releasing it must not clean it up.
  EXPECT_FALSE(object_->IsCommDevInitialized());
  // Attaching while another device is held replaces it, and the first is let go without a clean-up
  // as well.
  ASSERT_EQ(base_->AttachCommDevByProtocol(4, 1, &device), S_OK);
  EXPECT_EQ(device.Get(), byProtocol.Get());
  EXPECT_EQ(ScriptOf(byName.Get())->cleanups, 0);
  EXPECT_EQ(base_->ReleaseCommDev(), S_OK);
  EXPECT_EQ(ScriptOf(byProtocol.Get())->cleanups, 0);
  EXPECT_TRUE(ScriptOf(byProtocol.Get())->gotErrorSink);

  EXPECT_EQ(base_->AttachCommDevByName("Probe B", &device), E_FAIL);
  EXPECT_EQ(LastError(), "Failed to connect access device 'Probe B' !\nPlease check access device selection !");
  EXPECT_EQ(base_->AttachCommDevByProtocol(5, 1, &device), E_FAIL);
  EXPECT_EQ(LastError(), "Can't find a communication device that supports protocol 0000000100000005 !");
}

TEST_P(TargetManagerTest, TheMasterCoresDeviceIsShared) {
  const ComPtr<IZEBCommDev> masterDevice = MasterWithDevice();
  ASSERT_NE(masterDevice, nullptr);
  ASSERT_EQ(InitUnderCore(), S_OK);
  Errors();
  // Null asks for the core's own master, a name for a core of the controller. The cast is needed
  // because a bare nullptr and a string literal give the list no common type.
  for (const char* name : {static_cast<const char*>(nullptr), "Core0"}) {
    ComPtr<IZEBCommDev> device;
    ASSERT_EQ(base_->AttachMasterCommDev(name, &device), S_OK);
    EXPECT_EQ(device.Get(), masterDevice.Get());
    EXPECT_FALSE(object_->IsCommDevInitialized());
  }
  EXPECT_EQ(base_->ReleaseCommDev(), S_OK);
  // Letting go of a shared device must leave it working for the master core, which created it and
  // still holds it.
  EXPECT_EQ(ScriptOf(masterDevice.Get())->cleanups, 0);
  ComPtr<IUnknown> masterTargIntf;
  EXPECT_EQ(base_->GetMasterTargIntf(&masterTargIntf), S_OK);
  ComPtr<IZEBCommDev> device;
  EXPECT_EQ(base_->AttachMasterCommDev("Core7", &device), E_FAIL);
  EXPECT_EQ(LastError(), "Failed to access master core 'Core7' communication device !");
}

// ---------------------------------------------------------------- event wrappers

class CRecordingCoreWrapper : public CZEBCoreWrapper {
 public:
  std::vector<std::pair<DISPID, BOOL>> events;

 protected:
  // Records the first argument the way a handler would read it; a missing argument or one of
  // another type is stored as FALSE.
  void OnEvent(DISPID id, DISPPARAMS* params) override { events.emplace_back(id, BoolArg(params, 0)); }
};

TEST_P(TargetManagerTest, EventWrappersAdviseOnceAndHandTheirEventsOn) {
  CRecordingCoreWrapper wrapper;
  ASSERT_TRUE(wrapper.AttachAndAdvise(CustomCore(), FALSE));
  EXPECT_FALSE(wrapper.IsAdvised());
  EXPECT_TRUE(wrapper.AdviseEvents());
  // A second advise is refused, so one event cannot reach the wrapper twice. A doubled
  // subscription would also break the exact comparison of the event list below.
  EXPECT_FALSE(wrapper.AdviseEvents());
  const auto expected = CoreEvents();
  EXPECT_EQ(wrapper.events, expected);
  EXPECT_TRUE(wrapper.IsConnected());
  std::string name;
  wrapper.GetName(name);
  EXPECT_EQ(name, "Core1");
  wrapper.ReleaseDispatch();
  EXPECT_FALSE(wrapper.IsValid());
  // Raises events once more after the release. The list must keep its length, which shows that the
  // subscription ended along with the attachment.
  CoreEvents();
  EXPECT_EQ(wrapper.events.size(), expected.size());
}

TEST_P(TargetManagerTest, CreateAndAdviseByProgId) {
  CZEBCommDevInfoWrapper unknown, info;
  EXPECT_FALSE(unknown.CreateAndAdvise("KRV.NotRegistered.4.5", FALSE));
  EXPECT_FALSE(unknown.IsValid());
  ASSERT_TRUE(info.CreateAndAdvise(kCommDevInfoProgId, FALSE));
  info.Initialize(TRUE);
  info.Refresh();
  EXPECT_EQ(info.GetDeviceName(1, 0), "Test device 1 kind 0");
  // Entry texts and names: copied only on S_OK, the string kept otherwise.
  std::string text = "kept", name = "kept";
  EXPECT_TRUE(info.GetEntryText(1, text));
  EXPECT_TRUE(info.GetEntryName(0, name));
  EXPECT_EQ(text, "Test device 1 (listed)");
  EXPECT_EQ(name, "TestDev0");
  // Index 2 lies past the listed devices and -1 before them. Both strings must still hold the
  // texts of the successful calls.
  EXPECT_FALSE(info.GetEntryText(2, text));
  EXPECT_FALSE(info.GetEntryName(-1, name));
  EXPECT_EQ(text, "Test device 1 (listed)");
  EXPECT_EQ(name, "TestDev0");
  // The information object has no events to advise: the attach is undone.
  EXPECT_FALSE(info.CreateAndAdvise(kCommDevInfoProgId, TRUE));
  EXPECT_FALSE(info.IsValid());
}

TEST_P(TargetManagerTest, MyCoreWrapperAsksTheCoresSecondInterface) {
  CMyCoreWrapper wrapper;
  ASSERT_TRUE(wrapper.AttachAndAdvise(CustomCore(), TRUE));
  // The stand-in answers managed; the rig's controller is not.
  EXPECT_EQ(wrapper.IsManaged(), !Real());
  EXPECT_FALSE(wrapper.IsMonitored());
  wrapper.ReleaseDispatch();
  EXPECT_FALSE(wrapper.IsManaged());
  EXPECT_FALSE(wrapper.IsValid());
  if (Real()) return;  // the target manager's cores always offer the second interface

  // Takes the second interface away from a living core. The attach then reports failure although
  // the first interface was accepted, so its result alone does not tell whether the wrapper is
  // empty.
  core_->offerCore2 = false;
  EXPECT_FALSE(wrapper.AttachAndAdvise(static_cast<IZEBCore*>(core_.Get()), FALSE));
  EXPECT_TRUE(wrapper.IsValid());  // the core stays attached
  EXPECT_FALSE(wrapper.IsManaged());
}

}  // namespace
}  // namespace targintftest
