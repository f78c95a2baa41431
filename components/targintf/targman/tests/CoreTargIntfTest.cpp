// The cores' target interfaces, sync groups and dummy objects of "KRV.TargetManager.4.5": the
// test family (from its module) serves every core, a test scripts it per core before the load
// and reads one call log of all instances; a fake "ZEB.DummyTarget.4.5" records its calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "components/targbase/tests/TargbaseFixture.h"
#include "components/targintf/targman/tests/FakeDummyTarget.h"
#include "components/targintf/tests/TestFamily.h"
#include "interfaces/ZEBDummyObjects.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/DispatchEventLog.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using sim::dat::Node;

namespace {

// Family and type have to name an entry of the Cores tree in Types(), here CORTEX with CORTEXM3.
Node Core(const char* name) {
  return Node::Key(name, {Node::String("Family", "CORTEX"), Node::String("Type", "CORTEXM3")});
}

// Builds the types database that the configurations from Tree() refer to. Protocol JTAG leads to
// the test family, while NONE leads to a class that is not registered, which is how a test makes a
// load fail. The type TRIO supplies the three cores and the memory device of one controller.
std::string Types() {
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols", {Node::Key("JTAG", {Node::String("TargIntf", "KRV.TestTargIntfFamily"),
                                                Node::String("Description", "Jtag")}),
                              Node::Key("NONE", {Node::String("TargIntf", "KRV.NotThere"),
                                                Node::String("Description", "Missing")})}),
      Node::Key("Types", {Node::Key("ARM", {Node::Key("TRIO", {Node::String("Masters", "M,S1,S2"),
                                                              Node::String("MemDevs", "FLASH"), Core("M"), Core("S1"),
                                                              Core("S2"),
                                                              Node::Key("FLASH", {Node::Long("Range0Size", 0x1000),
                                                                                  Node::Long("Range0Start0", 0)})})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
  });
}

// One controller X whose cores S1 and S2 are slaves of M; extra goes into [X].
std::string Tree(const std::string& extra = "", const char* protocol = "JTAG", const std::string& main = "") {
  // All three cores get the same protocol, so one argument switches the whole controller to a
  // family that can't be created.
  const std::string p = std::string("Protocol=") + protocol + "\n";
  // main closes the [Main] section and extra closes [X], each directly followed by the next
  // section header. A text given for either therefore has to end with a line break, as
  // "IsManaged=1\n" does.
  return "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=X\n" + main + "[X]\nFamily=ARM\nType=TRIO\nEnabled=1\n" + extra +
         "[X.M]\nEnabled=1\n" + p + "[X.S1]\nEnabled=1\nMaster=X.M\n" + p + "[X.S2]\nEnabled=1\nMaster=X.M\n" + p +
         "[X.FLASH]\nEnabled=1\n";
}

// Labels the failing core in the message of an expectation made in a loop.
std::string NameOf(DIZEBCore* core) {
  Bstr name;
  core->GetName(&name);
  return name.Utf8();
}

// An empty result stands for a null object as well as for a missing interface, which lets CoreOf
// pass on a failed lookup as a null core.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

// Each test writes a configuration with Add, picks cores with CoreOf, and sets their behaviour in
// shared_->cores before the load or through ScriptOf afterwards. The calls the cores received are
// then read with shared_->Take(), which also clears the log for the next step.
class CoreTargIntfTest : public TargbaseFixture {
 protected:
  void SetUp() override {
    TargbaseFixture::SetUp();
    if (HasFatalFailure()) return;
    UseTypes(Types());
    // Each round overwrites dummyModule_, so after the loop it holds krvtargtestdummy.so. That
    // module has to stay last in the list, because the dummy test unregisters whatever
    // dummyModule_ names.
    for (const char* module : {KRV_BIN_DIR "/krvtarg.so", KRV_TEST_BIN_DIR "/krvtargtestcommdev.so",
                               KRV_TEST_BIN_DIR "/krvtargtestfamily.so", KRV_TEST_BIN_DIR "/krvtargtestdummy.so"})
      ASSERT_NE(dummyModule_ = registry_.Register(module), nullptr) << registry_.error;
    // The module's shared log and scripts, through one family object of the module.
    ASSERT_EQ(CoCreateInstance(CLSID_TestTargIntfFamily, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe_)), S_OK);
    shared_ = probe_->Shared();
    // The log and the scripts belong to the module and not to one test, so entries of an earlier
    // test in the same process have to be removed.
    shared_->Reset();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(manager_->Init(Variant(), &done), S_OK) << LastError();
  }
  // The manager goes before the probe object, so the target interfaces are let go while the
  // module's shared log is still held. manager_ is null when SetUp stopped early.
  void TearDown() override {
    if (manager_) manager_->Cleanup();
    manager_ = nullptr;
    probe_ = nullptr;
    TargbaseFixture::TearDown();
  }
  // A test that adds a second target has to pass another file name, or it would overwrite the
  // configuration of the first. A failed add is recorded but does not stop the test; the returned
  // pointer is then whatever AddTarget left.
  ComPtr<IDispatch> Add(const std::string& tree, const char* file = "t.cfg") {
    ComPtr<IDispatch> target;
    EXPECT_EQ(manager_->AddTarget(Variant(WriteCfg(tree, file)), Variant(), &target), S_OK) << LastError();
    return target;
  }
  // Looks only in controller X and gives null when the controller or the core is not found. Cores
  // of another controller have to be fetched by hand, as the sync group test does for Y.
  static ComPtr<DIZEBCore> CoreOf(IDispatch* target, const char* core) {
    ComPtr<IDispatch> m, c;
    As<DIZEBTarget>(target)->GetMcu(Variant("X"), &m);
    if (m) As<DIZEBMcu>(m.Get())->GetCore(Variant(core), &c);
    return As<DIZEBCore>(c.Get());
  }
  // Gives the script of the target interface that the core holds now, or null without one. The
  // references taken here are dropped on return, so fetch the pointer again after an unload or a
  // new load instead of keeping it.
  static CTestFamilyScript* ScriptOf(DIZEBCore* core) {
    ComPtr<IDispatch> targIntf;
    if (core->GetTargIntf(&targIntf) != S_OK) return nullptr;
    ComPtr<ITestFamilyScript> script = As<ITestFamilyScript>(targIntf.Get());
    return script ? script->Script() : nullptr;
  }
  static bool Loaded(DIZEBCore* core) { return core->IsTargIntfLoaded(nullptr) == S_OK; }
  ComPtr<IZEBTargetManager> Custom() { return As<IZEBTargetManager>(manager_.Get()); }
  // Runs one of the manager's whole-workspace calls on the caller's thread. Only the done flag
  // counts; the HRESULT is dropped, so a refused run and a failed one both give false.
  bool Run(HRESULT (DIZEBTargetManager::*run)(VARIANT_BOOL, VARIANT_BOOL*)) {
    VARIANT_BOOL done = VARIANT_FALSE;
    ((*manager_).*run)(VARIANT_FALSE, &done);
    return done == VARIANT_TRUE;
  }

  // Needed to find the module's DllUnregisterServer in the dummy test.
  HMODULE dummyModule_ = nullptr;  // the last one registered
  ComPtr<ITestFamilyScript> probe_;
  // Not owned: it is reached through probe_, which is held for the whole test.
  CTestFamilyShared* shared_ = nullptr;
  ComPtr<DIZEBTargetManager> manager_;
};

// A helper object handed to InitTargIntf: counts the questions the target interface asks it.
struct CHelper : platform::ObjectRoot, IUnknown {
  // The map's macros make up the body of the interface query, so the statement between them runs
  // on every query, with krvIid as the requested interface. Queries for IUnknown are not counted,
  // and the others are counted although the map then refuses them.
  BEGIN_COM_MAP(CHelper)
    if (krvIid != IID_IUnknown) ++questions;
    COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
  std::atomic<int> questions{0};
};

}  // namespace

// ---------------------------------------------------------------- loading

TEST_F(CoreTargIntfTest, LoadingBindsTheFamilyThroughTheCoreAndAFailureLeavesNothing) {
  ComPtr<IDispatch> target = Add(Tree());
  ComPtr<DIZEBCore> m = CoreOf(target.Get(), "M"), s1 = CoreOf(target.Get(), "S1"), s2 = CoreOf(target.Get(), "S2");
  ASSERT_TRUE(m && s1 && s2);
  krvtest::DispatchEventLog events;
  ASSERT_TRUE(events.Advise(m.Get(), DIID__DZEBCoreEvents));
  // Has to be set before the load, since Init runs as part of it.
  shared_->cores["X.S2"].initAnswer = E_FAIL;  // S2's Init fails

  // The manager answers S_OK although S2 fails, so the outcome has to be asked from each core.
  EXPECT_EQ(Custom()->LoadTargIntfs(), S_OK);
  EXPECT_TRUE(Loaded(m.Get()) && Loaded(s1.Get()));
  EXPECT_FALSE(Loaded(s2.Get()));
  // Two loads, one event.
  ComPtr<IDispatch> held;
  // Loading a core that is already loaded succeeds and still hands out its target interface, but
  // neither fires the event nor runs Init again.
  EXPECT_EQ(m->LoadTargIntf(Variant(), Variant(), &held), S_OK);
  EXPECT_TRUE(held);
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"7"}));

  // The binding read the core description, the family and the comm-device manager found
  // through core, MCU, target and manager.
  CTestFamilyScript* script = ScriptOf(m.Get());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->preInitFamilies, (std::vector<std::string>{"ARM"}));
  ComPtr<DIZEBTargIntf> targIntf = As<DIZEBTargIntf>(held.Get());
  ComPtr<IDispatch> info, core, devices, managerDevices;
  ASSERT_EQ(targIntf->GetCoreInfo(&info), S_OK);
  Bstr name;
  As<DIZEBCoreInfo>(info.Get())->GetName(&name);
  EXPECT_EQ(name.Utf8(), "M");
  ASSERT_EQ(targIntf->GetCore(&core), S_OK);
  // Two interface pointers to the same object may differ. COM only guarantees that its IUnknown
  // pointer is the same, so identity is compared through that.
  EXPECT_EQ(As<IUnknown>(core.Get()).Get(), As<IUnknown>(m.Get()).Get());
  ASSERT_EQ(As<ITargIntfBase>(held.Get())->GetCommDevManager(&devices), S_OK);
  ASSERT_EQ(manager_->GetCommDevManager(&managerDevices), S_OK);
  EXPECT_EQ(As<IUnknown>(devices.Get()).Get(), As<IUnknown>(managerDevices.Get()).Get());
  // M was loaded twice but initialised once, and the Init of S2 is logged although it failed.
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Init X.M", "Init X.S1", "Init X.S2"}));

  // A class that is not there: no target interface, the load reported as failed.
  ComPtr<IDispatch> missing = Add(Tree("", "NONE"), "n.cfg");
  EXPECT_EQ(Custom()->LoadTargIntfs(), S_OK);  // the controllers' group loads answer S_OK
  EXPECT_FALSE(Loaded(CoreOf(missing.Get(), "M").Get()));
  VARIANT_BOOL loaded = VARIANT_TRUE;
  // Asked directly, the core does report the failure that the manager's load did not pass on.
  EXPECT_EQ(CoreOf(missing.Get(), "M")->LoadTargIntf(Variant(), Variant(), &held), S_FALSE);
  EXPECT_EQ(CoreOf(missing.Get(), "M")->IsTargIntfLoaded(&loaded), S_FALSE);

  // Unloading disconnects first, slaves before the master.
  EXPECT_TRUE(Run(&DIZEBTargetManager::ConnectAll));
  shared_->Take();
  EXPECT_EQ(Custom()->UnloadTargIntfs(), S_OK);
  EXPECT_FALSE(Loaded(m.Get()) || Loaded(s1.Get()));
  // S2 does not appear because it never got a target interface, and neither do the cores of the
  // second target. ConnectAll above still reported success without them.
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Disconnect X.S1", "Disconnect X.M"}));
}

// Takes the two halves of a load apart: CreateTargIntf makes the target interface, InitTargIntf
// binds it. The init helper may be fetched from the core only while the second half runs.
TEST_F(CoreTargIntfTest, InitHelperOnlyInsideInitTargIntfAndEffectiveResetModes) {
  ComPtr<IDispatch> target = Add(Tree());
  ComPtr<DIZEBCore> m = CoreOf(target.Get(), "M");
  ComPtr<IZEBCore> custom = As<IZEBCore>(m.Get());
  ComPtr<IUnknown> created, helperOut;
  EXPECT_EQ(custom->InitTargIntf(Variant(), Variant(), nullptr), S_FALSE);  // nothing created
  ASSERT_EQ(custom->CreateTargIntf(&created), S_OK) << LastError();
  // The core counts as loaded from the creation on, before the target interface has been
  // initialised.
  EXPECT_TRUE(Loaded(m.Get()));
  ComPtr<CHelper> helper;
  ASSERT_EQ(platform::CreateInstance(&helper), S_OK);
  EXPECT_EQ(custom->GetInitHelper(&helperOut), S_FALSE);
  ComPtr<IDispatch> info;
  m->GetInfo(&info);
  krvtest::DispatchEventLog events;
  // Attached between creation and initialisation, so the event 7 seen below must come from
  // InitTargIntf.
  ASSERT_TRUE(events.Advise(m.Get(), DIID__DZEBCoreEvents));
  EXPECT_EQ(custom->InitTargIntf(Variant(static_cast<IUnknown*>(info.Get())), Variant(), helper->GetUnknown()), S_OK);
  EXPECT_GT(helper->questions.load(), 0);  // the target interface took it as its host
  EXPECT_EQ(custom->GetInitHelper(&helperOut), S_FALSE);
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"7"}));

  // The core's reset mode wins over the one given; 0 takes the given one.
  const struct {
    LONG coreMode;
    // The mode can be given as a number or a name. Core mode 2 beats a given 1 and yields
    // Connect(2); with core mode 0, "Break" yields Connect(2) and "Default" yields Connect(0).
    Variant given;
    const char* call;
  } cases[] = {{2, Variant(int32_t{1}), "Connect(2) X.M"}, {0, Variant("Default"), "Connect(0) X.M"},
               {0, Variant("Break"), "Connect(2) X.M"}};
  for (const auto& c : cases) {
    m->PutResetMode(Variant(c.coreMode));
    // Drops the entries of the previous round, its disconnect among them, so the log holds just
    // this connect.
    shared_->Take();
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_EQ(m->Connect(c.given, &connected), S_OK);
    EXPECT_EQ(connected, VARIANT_TRUE);
    EXPECT_EQ(m->IsConnected(nullptr), S_OK);
    EXPECT_EQ(shared_->Take(), (std::vector<std::string>{c.call}));
    EXPECT_EQ(m->Disconnect(Variant()), S_OK);
    EXPECT_EQ(m->IsConnected(nullptr), S_FALSE);
  }
  // CreateTargIntf on a connected core disconnects, cleans up and releases the old one.
  VARIANT_BOOL connected = VARIANT_FALSE;
  // Leaves the core connected, so that the next CreateTargIntf finds an old target interface it
  // has to disconnect first.
  m->Connect(Variant(int32_t{0}), &connected);
  shared_->Take();
  ASSERT_EQ(custom->CreateTargIntf(&created), S_OK);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Disconnect X.M"}));
  EXPECT_EQ(m->IsConnected(nullptr), S_FALSE);
}

// ---------------------------------------------------------------- order and waits

TEST_F(CoreTargIntfTest, MastersConnectFirstAndDisconnectLastAndWaitsFollowTheMaster) {
  ComPtr<IDispatch> target = Add(Tree());
  ComPtr<DIZEBCore> m = CoreOf(target.Get(), "M"), s1 = CoreOf(target.Get(), "S1");
  ASSERT_EQ(Custom()->LoadTargIntfs(), S_OK);
  shared_->Take();
  // A slave waits for its master: one try with 0, and a master whose connect failed ends it.
  ComPtr<IZEBCore> slave = As<IZEBCore>(s1.Get());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slave->WaitForMaster(0), S_FALSE);
  // With a time of 0 the call may look once but must not wait, so it has to return well within
  // this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(slave->WaitForSlavesDisconnected(0), S_OK);  // slaves do not wait

  EXPECT_TRUE(Run(&DIZEBTargetManager::ConnectAll));
  // The 1 matches the manager's initial m_nConnectResetMode, since the test sets no reset mode on
  // the cores.
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Connect(1) X.M", "Connect(1) X.S1", "Connect(1) X.S2"}));
  EXPECT_EQ(slave->WaitForMaster(0), S_OK);
  // The same question from the other side: the master still has connected slaves, and with a time
  // of 0 it does not wait for them.
  EXPECT_EQ(As<IZEBCore>(m.Get())->WaitForSlavesDisconnected(0), S_FALSE);
  EXPECT_TRUE(Run(&DIZEBTargetManager::ResetAll));
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Reset X.M", "Reset X.S1", "Reset X.S2"}));
  EXPECT_TRUE(Run(&DIZEBTargetManager::DisconnectAll));
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Disconnect X.S1", "Disconnect X.S2", "Disconnect X.M"}));
  EXPECT_EQ(As<IZEBCore>(m.Get())->WaitForSlavesDisconnected(0), S_OK);

  // A master whose connect fails: the slaves' waits end at once and they stay disconnected.
  Custom()->UnloadTargIntfs();
  // Set between the unload and the load, because the new target interface has to find the changed
  // script when it is created.
  shared_->cores["X.M"].connectDefault = E_FAIL;
  Custom()->LoadTargIntfs();
  shared_->Take();
  EXPECT_FALSE(Run(&DIZEBTargetManager::ConnectAll));
  EXPECT_EQ(s1->IsConnected(nullptr), S_FALSE);
  const auto failed = std::chrono::steady_clock::now();
  EXPECT_EQ(slave->WaitForMaster(10000), S_FALSE);
  // The wait was allowed 10000 but must end within two seconds, which shows that the failed
  // connect ends it and not the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - failed, std::chrono::seconds(2));
}

TEST_F(CoreTargIntfTest, AManagedSlaveConnectsItsControllerMastersFirst) {
  // The extra line goes into section [X], which makes the whole controller managed, not just one
  // core.
  ComPtr<IDispatch> target = Add(Tree("IsManaged=1\n"));
  ComPtr<DIZEBCore> m = CoreOf(target.Get(), "M"), s2 = CoreOf(target.Get(), "S2");
  ASSERT_EQ(As<IZEBTargIntfManager>(s2.Get())->IsManaged(), S_OK);
  ComPtr<IDispatch> held;
  // A managed core loads every core of its controller.
  ASSERT_EQ(s2->LoadTargIntf(Variant(), Variant(), &held), S_OK);
  EXPECT_TRUE(Loaded(m.Get()) && Loaded(CoreOf(target.Get(), "S1").Get()));
  shared_->Take();
  VARIANT_BOOL connected = VARIANT_FALSE;
  EXPECT_EQ(s2->Connect(Variant(int32_t{0}), &connected), S_OK);
  EXPECT_EQ(connected, VARIANT_TRUE);
  const std::vector<std::string> log = shared_->Take();
  ASSERT_FALSE(log.empty());
  // Only the first entry is fixed here: the master has to come before anything else that the
  // connect of S2 causes.
  EXPECT_EQ(log.front(), "Connect(0) X.M");
  EXPECT_EQ(m->IsConnected(nullptr), S_OK);
  EXPECT_EQ(As<IZEBCore>(s2.Get())->HasConnectFailed(), S_FALSE);
  // Connecting with reset mode 0 does not count as a reset of the core.
  EXPECT_EQ(As<IZEBCore>(s2.Get())->WasReset(), S_FALSE);
  // The master's managed disconnect takes its slaves along, then itself.
  EXPECT_EQ(m->Disconnect(Variant()), S_OK);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Disconnect X.S1", "Disconnect X.S2", "Disconnect X.M"}));
  // A master reconnected on the managed path reconnects the slaves it disconnected.
  EXPECT_EQ(m->Connect(Variant(int32_t{0}), &connected), S_OK);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Connect(0) X.M", "Connect(0) X.S1", "Connect(0) X.S2"}));
  EXPECT_EQ(m->Reset(&connected), S_OK);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"Reset X.M", "Reset X.S1", "Reset X.S2"}));
  EXPECT_EQ(As<IZEBCore>(m.Get())->WasReset(), S_OK);
  // The slave's wait for its master's reset is already fulfilled, so it succeeds even with a time
  // of 0.
  EXPECT_EQ(As<IZEBCore>(s2.Get())->WaitForMasterReset(0), S_OK);
}

// A load on one thread against asynchronous runs of the worker: both end, again and again.
TEST_F(CoreTargIntfTest, LoadingAgainstAsynchronousRunsEndsWithinABound) {
  ComPtr<IDispatch> target = Add(Tree());
  // The delay keeps the run inside the master's connect for a while, so the loader thread really
  // meets a run that holds the manager. If the two took their locks in opposite order, they would
  // block each other.
  shared_->cores["X.M"].connectDelayMs = 20;
  ComPtr<DIZEBCore> s2 = CoreOf(target.Get(), "S2");
  ASSERT_EQ(Custom()->LoadTargIntfs(), S_OK);
  krvtest::DispatchEventLog events;
  ASSERT_TRUE(events.Advise(manager_.Get(), DIID__DZEBTargetManagerEvents));
  for (int round = 0; round < 5; ++round) {
    s2->UnloadTargIntf();  // the loader has something to load while the run holds the manager
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(manager_->ConnectAll(VARIANT_TRUE, &started), S_OK);
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
      // COM has to be initialised on every thread that uses it, and each successful call needs its
      // CoUninitialize on the same thread.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      Custom()->LoadTargIntfs();
      loaded = true;
      CoUninitialize();
    });
    // Either result is fine, since it depends on the timing how far the loader has come when the
    // run reaches S2. Only the end of the run matters.
    const bool done = events.WaitForEvent("4:-1") || events.WaitForEvent("4:0");
    // Polls for at most 2000 times 5 ms, about ten seconds, and leaves early once the loader is
    // through.
    for (int i = 0; i < 2000 && !loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    EXPECT_TRUE(loaded);
    // The thread refers to loaded and to the fixture, so it has to end before the round's
    // variables go out of scope.
    loader.join();
    // Removes this round's done event, which the next round's wait would otherwise take for its
    // own.
    events.Take();
    EXPECT_TRUE(Loaded(s2.Get()));
    VARIANT_BOOL disconnected = VARIANT_FALSE;
    manager_->DisconnectAll(VARIANT_FALSE, &disconnected);
    events.Take();
  }
}

// ---------------------------------------------------------------- sync groups

TEST_F(CoreTargIntfTest, SyncGroupsStartTheMasterFirstAndStopItLast) {
  // Two controllers X and Y of the same kind.
  std::string tree = Tree("", "JTAG", "");
  // Only the six characters of "MCUs=X" are replaced, so the line break after them stays.
  tree.replace(tree.find("MCUs=X"), 6, "MCUs=X,Y");
  std::string y = Tree().substr(Tree().find("[X]"));
  // Renames every X of the copied sections. This works because no other word in them contains a
  // capital X.
  for (size_t at; (at = y.find("X")) != std::string::npos;) y[at] = 'Y';
  ComPtr<IDispatch> target = Add(tree + y);
  ComPtr<DIZEBTarget> t = As<DIZEBTarget>(target.Get());
  ASSERT_EQ(Custom()->LoadTargIntfs(), S_OK);
  ASSERT_TRUE(Run(&DIZEBTargetManager::ConnectAll));  // the sync calls need a connected target
  ComPtr<DIZEBCore> m = CoreOf(target.Get(), "M"), s1 = CoreOf(target.Get(), "S1"), s2 = CoreOf(target.Get(), "S2");
  // The check stores its text in the group and GetSyncGroupCheckText reads it from there, so the
  // order of the two calls matters.
  auto check = [&](LONG group) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    t->CheckSyncGroup(group, &ok);
    Bstr text;
    t->GetSyncGroupCheckText(group, &text);
    return std::make_pair(ok == VARIANT_TRUE, text.Utf8());
  };
  // The value is read after the call (by reference).
  auto op = [&](HRESULT hr, const VARIANT_BOOL& value) { return hr == S_OK && value == VARIANT_TRUE; };
  VARIANT_BOOL v = VARIANT_FALSE;

  EXPECT_EQ(check(0), std::make_pair(false, std::string("No master core in sync group !")));
  // S1 is added twice. The second add succeeds as well but must not make it a second member: the
  // log below names S1 once for each call.
  for (DIZEBCore* core : {m.Get(), s1.Get(), s2.Get(), s1.Get()})
    EXPECT_TRUE(op(t->AddCoreToSyncGroup(0, core, &v), v)) << NameOf(core);
  LONG id = -1;
  s1->GetSyncGroup(&id);
  EXPECT_EQ(id, 0);
  // A core can be in one group at a time; only adding it to its own group again is accepted.
  EXPECT_EQ(t->AddCoreToSyncGroup(1, s1.Get(), &v), S_FALSE);  // in another group
  EXPECT_EQ(check(0), std::make_pair(true, std::string("Sync group is ok")));
  shared_->Take();

  EXPECT_EQ(t->ExecuteSyncGo(0, &v), S_FALSE);  // not prepared
  EXPECT_TRUE(op(t->IsSyncGroupReady(0, &v), v));
  EXPECT_TRUE(op(t->PrepareSyncGo(0, 5, &v), v));
  EXPECT_TRUE(op(t->ExecuteSyncGo(0, &v), v));
  // The first execute uses up the preparation, so every go needs its own prepare.
  EXPECT_EQ(t->ExecuteSyncGo(0, &v), S_FALSE);  // once
  EXPECT_TRUE(op(t->PrepareSyncBreak(0, &v), v));
  EXPECT_TRUE(op(t->ExecuteSyncBreak(0, &v), v));
  // The group's object reaches the named core's family (1: an object); nothing or 0 releases it;
  // another number names no object and reaches no core.
  platform::Variant groupObject(static_cast<IUnknown*>(s2.Get()));
  EXPECT_EQ(t->SetRunCtrlGroupSyncObj(0, s1.Get(), groupObject), S_OK);
  EXPECT_EQ(t->SetRunCtrlGroupSyncObj(0, s1.Get(), platform::Variant(LONG{0})), S_OK);
  EXPECT_EQ(t->SetRunCtrlGroupSyncObj(0, s1.Get(), platform::Variant()), S_OK);
  EXPECT_EQ(t->SetRunCtrlGroupSyncObj(0, s1.Get(), platform::Variant(LONG{5})), S_OK);
  // Prepare goes to the master first for both go and break. On execute the order differs: the
  // master starts first but stops last. The ready question reaches only the master, and the
  // refused executes and the object number 5 leave no entry.
  EXPECT_EQ(shared_->Take(),
            (std::vector<std::string>{
                "CanSyncQuery(0) X.M", "PrepareSyncGo(0,5) X.M", "PrepareSyncGo(0,5) X.S1", "PrepareSyncGo(0,5) X.S2",
                "ExecuteSyncGo(0) X.M", "ExecuteSyncGo(0) X.S1", "ExecuteSyncGo(0) X.S2", "PrepareSyncBreak(0) X.M",
                "PrepareSyncBreak(0) X.S1", "PrepareSyncBreak(0) X.S2", "ExecuteSyncBreak(0) X.S1",
                "ExecuteSyncBreak(0) X.S2", "ExecuteSyncBreak(0) X.M", "SetRunCtrlGroupSyncObj(0,1) X.S1",
                "SetRunCtrlGroupSyncObj(0,0) X.S1", "SetRunCtrlGroupSyncObj(0,0) X.S1"}));

  // S1 fails its break: neither S2 nor the master is called.
  EXPECT_TRUE(op(t->PrepareSyncBreak(0, &v), v));
  ScriptOf(s1.Get())->syncAnswer = E_FAIL;
  shared_->Take();
  // The slaves are called before the master, so the failure of the first slave ends the break
  // before S2 and M are reached.
  EXPECT_EQ(t->ExecuteSyncBreak(0, &v), S_FALSE);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"ExecuteSyncBreak(0) X.S1"}));
  // A failing master prepare leaves the others uncalled and nothing prepared.
  ScriptOf(s1.Get())->syncAnswer = S_OK;
  ScriptOf(m.Get())->syncAnswer = E_FAIL;
  EXPECT_EQ(t->PrepareSyncGo(0, 1, &v), S_FALSE);
  // Refused because the prepare above failed; a half-prepared group can't be started.
  EXPECT_EQ(t->ExecuteSyncGo(0, &v), S_FALSE);
  EXPECT_EQ(shared_->Take(), (std::vector<std::string>{"PrepareSyncGo(0,1) X.M"}));
  ScriptOf(m.Get())->syncAnswer = S_OK;

  // A core without target interface cannot take part.
  s2->UnloadTargIntf();
  EXPECT_EQ(check(0), std::make_pair(false, std::string("Core 'S2' doesn't support sync group handling !")));
  // Clearing takes the cores out of the group, which then report -1, and puts the check text back
  // to its initial wording.
  EXPECT_EQ(t->ClearSyncGroup(0), S_OK);
  s1->GetSyncGroup(&id);
  EXPECT_EQ(id, -1);
  Bstr cleared;
  t->GetSyncGroupCheckText(0, &cleared);
  EXPECT_EQ(cleared.Utf8(), "No check done !");

  // Members of two controllers: refused, but checked.
  ComPtr<IDispatch> ym, ys1;
  t->GetMcu(Variant("Y"), &ym);
  As<DIZEBMcu>(ym.Get())->GetCore(Variant("S1"), &ys1);
  EXPECT_TRUE(op(t->AddCoreToSyncGroup(2, m.Get(), &v), v));
  EXPECT_TRUE(op(t->AddCoreToSyncGroup(2, ys1.Get(), &v), v));
  shared_->Take();
  // Group 2 holds X.M and Y.S1. Prepare and the ready question are refused before any target
  // interface is called, which is why the log stays empty.
  EXPECT_EQ(t->PrepareSyncGo(2, 1, &v), S_FALSE);
  EXPECT_EQ(t->PrepareSyncBreak(2, &v), S_FALSE);
  EXPECT_EQ(t->IsSyncGroupReady(2, &v), S_FALSE);
  EXPECT_EQ(t->UndoPrepareSync(2), S_OK);
  EXPECT_TRUE(shared_->Take().empty());
  EXPECT_EQ(check(2), std::make_pair(true, std::string("Sync group is ok")));

  // Group numbers outside 0 to 3.
  EXPECT_EQ(t->ClearSyncGroup(4), E_INVALIDARG);
  // A bad number is answered differently by each call: ClearSyncGroup reports an invalid argument,
  // CheckSyncGroup just says no, and the text names the missing group.
  EXPECT_EQ(t->CheckSyncGroup(4, &v), S_FALSE);
  EXPECT_EQ(check(-1).second, "Sync group doesn't exist");
  EXPECT_EQ(t->AddCoreToSyncGroup(0, nullptr, &v), E_INVALIDARG);
}

// ---------------------------------------------------------------- dummy objects

TEST_F(CoreTargIntfTest, ADummyTargetMirrorsTheTreeInOrder) {
  ComPtr<IDispatch> target = Add(Tree("", "JTAG", "IsDummy=1\n"));
  ComPtr<DIZEBTarget> t = As<DIZEBTarget>(target.Get());
  EXPECT_EQ(t->IsDummy(nullptr), S_OK);
  ComPtr<IDispatch> dummy;
  ASSERT_EQ(t->GetDummyTarget(&dummy), S_OK);
  // All dummy objects write into one log, so it can be read through the target's dummy and shows
  // the order across the whole tree.
  ComPtr<ITestDummyLog> log = As<ITestDummyLog>(dummy.Get());
  ASSERT_TRUE(log);
  ComPtr<DIZEBCore> s1 = CoreOf(target.Get(), "S1");
  EXPECT_EQ(s1->HasDummy(nullptr), S_OK);
  ComPtr<IDispatch> dummyCore;
  ASSERT_EQ(s1->GetDummyCore(&dummyCore), S_OK);
  EXPECT_EQ(As<ITestDummyLog>(dummyCore.Get())->GivenLevel(), 0);
  const std::vector<std::string> made = log->Log();
  // Each dummy gets its log sink and level before it is attached, and parents come before their
  // children. Complete runs the other way, first for the controller and then for the target, once
  // all children are attached.
  const std::vector<std::string> expected = {
      "target SetLogSink", "target SetLogLevel", "target Attach target", "target GetDummyMcu", "mcu0 SetLogSink",
      "mcu0 SetLogLevel", "mcu0 Attach Target0.X", "mcu0 GetDummyCore", "core0 SetLogSink", "core0 SetLogLevel",
      "core0 Attach Target0.X.M 0", "mcu0 GetDummyCore", "core1 SetLogSink", "core1 SetLogLevel",
      "core1 Attach Target0.X.S1 1", "mcu0 GetDummyCore", "core2 SetLogSink", "core2 SetLogLevel",
      "core2 Attach Target0.X.S2 2", "mcu0 GetDummyMemDev", "memdev0 SetLogSink", "memdev0 SetLogLevel",
      "memdev0 Attach Target0.X.FLASH", "mcu0 Complete", "target Complete"};
  EXPECT_EQ(made, expected);
  log->Clear();
  // The test gives up its references to the tree before the removal but keeps log and dummy, so
  // that the entries can still be read afterwards.
  dummyCore = nullptr;
  s1 = nullptr;
  t = nullptr;
  target = nullptr;
  EXPECT_EQ(manager_->RemoveAllTargets(), S_OK);
  // The target announces the cleanup first and detaches last, after the cores, the memory device
  // and the controller.
  EXPECT_EQ(log->Log(), (std::vector<std::string>{"target BeginCleanup", "core0 Detach", "core1 Detach", "core2 Detach",
                                                  "memdev0 Detach", "mcu0 Detach", "target Detach"}));

  // Without the component the target has no dummy.
  auto unregister = reinterpret_cast<HRESULT (*)()>(GetProcAddress(dummyModule_, "DllUnregisterServer"));
  ASSERT_NE(unregister, nullptr);
  // Removes the registration of the dummy component, so the next target asks for a class that
  // can't be created. Adding that target must still succeed.
  ASSERT_EQ(unregister(), S_OK);
  ComPtr<IDispatch> plain = Add(Tree("", "JTAG", "IsDummy=1\n"), "p.cfg");
  EXPECT_EQ(As<DIZEBTarget>(plain.Get())->IsDummy(nullptr), S_FALSE);
  EXPECT_EQ(As<DIZEBTarget>(plain.Get())->GetDummyTarget(&dummy), S_FALSE);
  EXPECT_EQ(CoreOf(plain.Get(), "M")->HasDummy(nullptr), S_FALSE);
}

// ---------------------------------------------------------------- the connect dialog

namespace {

// What a connect dialog showed: its rows (name, type, master, state image, selected) and controls.
struct ConnectDialogSeen {
  struct Row {
    std::string name, type, master;
    UINT image = 0;
    bool selected = false;
  };
  std::string caption, button1, heading, details;
  std::vector<Row> rows;
  bool cancelShown = false, connectAllShown = false, connectAll = false, disconnectAll = false, setup = false;
  int checkedRadio = 0;

  // Copies everything the tests look at while the dialog is open, since its controls are gone once
  // the modal call has returned. It may be called repeatedly on the same object, as the wait for
  // another client's run does.
  void Read(platform::ui::Responder& r) {
    caption = r.Caption();
    button1 = r.Item(IDOK).Text();
    heading = r.Item(209).Text();
    details = r.Item(207).Text();
    cancelShown = r.Item(IDCANCEL).IsVisible();
    connectAllShown = r.Item(206).IsVisible();
    connectAll = r.Item(206).IsEnabled();
    disconnectAll = r.Item(208).IsEnabled();
    setup = r.Item(214).IsEnabled();
    // Cleared first, so that 0 means no option is checked and not the answer of an earlier read.
    checkedRadio = 0;
    for (int id : {210, 211, 212})
      if (r.Item(id).IsChecked()) checkedRadio = id;
    rows.clear();
    const HWND list = r.Item(205).Hwnd();
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // One message fetches the image index and the selection together. The selection bit lies
      // below bit 12, so the shift drops it: 0x3002 is image 3 on a selected row.
      const UINT state = static_cast<UINT>(SendMessage(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK | LVIS_SELECTED));
      rows.push_back({Text(list, i, 0), Text(list, i, 1), Text(list, i, 2), state >> 12, (state & LVIS_SELECTED) != 0});
    }
  }
  // The message takes the row as its parameter but the column from iSubItem, and copies the text
  // into the given buffer. Text that does not fit the 256 bytes is cut.
  static std::string Text(HWND list, int item, int subItem) {
    char buffer[256] = {};
    LVITEM cell{};
    cell.iSubItem = subItem;
    cell.pszText = buffer;
    cell.cchTextMax = sizeof buffer;
    SendMessage(list, LVM_GETITEMTEXT, item, reinterpret_cast<LPARAM>(&cell));
    return buffer;
  }
};

}  // namespace

TEST_F(CoreTargIntfTest, TheConnectDialogConnectsInConnectModeAndShowsFailuresInFailureMode) {
  ComPtr<IDispatch> target = Add(Tree());
  HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ConnectDialogSeen before, after;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      before.Read(r);
      r.Shot("targman-connect");
      r.Item(206).Click();
      after.Read(r);
      r.Shot("targman-connect-connected");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(Custom()->ConnectWithDialog(owner, 0, 0), S_OK);
  }
  EXPECT_EQ(before.caption, "Connect Target");
  EXPECT_EQ(before.button1, "Exit");
  EXPECT_FALSE(before.cancelShown);
  EXPECT_TRUE(before.connectAll);
  EXPECT_FALSE(before.disconnectAll);
  EXPECT_FALSE(before.setup);  // no row selected
  EXPECT_EQ(before.heading, "Error details:");
  EXPECT_EQ(before.checkedRadio, 210);
  ASSERT_EQ(before.rows.size(), 3u);
  // Add passes no name, so the target's name is read from the first row, up to the first dot,
  // instead of being assumed.
  const std::string targetName = before.rows[0].name.substr(0, before.rows[0].name.find('.'));
  EXPECT_EQ(before.rows[0].name, targetName + ".X.M");
  EXPECT_EQ(before.rows[2].name, targetName + ".X.S2");
  EXPECT_EQ(before.rows[0].master, "");
  EXPECT_EQ(before.rows[1].master, "X.M");
  for (const auto& row : after.rows) EXPECT_EQ(row.image, 2u) << row.name;
  EXPECT_FALSE(after.connectAll);
  EXPECT_TRUE(after.disconnectAll);
  // Leaving the dialog with Exit keeps the cores connected, so they are disconnected here before
  // the next part connects again.
  EXPECT_TRUE(Run(&DIZEBTargetManager::DisconnectAll));

  // Auto connect with close when connected ends the dialog by itself.
  {
    // The responder clicks nothing and only waits for the dialog to vanish, so the call below can
    // only return if the dialog closes itself.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) { r.WaitUntil([&] { return !r.IsOpen(); }); });
    EXPECT_EQ(Custom()->ConnectWithDialog(owner, 1, 1), S_OK);
  }
  EXPECT_TRUE(Run(&DIZEBTargetManager::DisconnectAll));

  // A master whose connect fails: failure mode marks its row, Retry answers retry 1.
  Custom()->UnloadTargIntfs();
  // Has to be set between the unload and the load so that the new target interface of M fails its
  // connects.
  shared_->cores["X.M"].connectDefault = E_FAIL;
  Custom()->LoadTargIntfs();
  EXPECT_FALSE(Run(&DIZEBTargetManager::ConnectAll));
  ConnectDialogSeen failed;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      failed.Read(r);
      r.Shot("targman-connect-failed");
      r.Item(IDOK).Click();
    });
    LONG retry = 0;
    EXPECT_EQ(Custom()->ShowConnectFailedDialog(owner, &retry), S_OK);
    EXPECT_EQ(retry, 1);
  }
  EXPECT_EQ(failed.caption, "Can't establish Connection to Target");
  EXPECT_EQ(failed.button1, "Retry");
  EXPECT_TRUE(failed.cancelShown);
  EXPECT_FALSE(failed.connectAllShown);
  ASSERT_EQ(failed.rows.size(), 3u);
  EXPECT_EQ(failed.rows[0].image, 3u);
  // Searches for the last failed row instead of fixing a number, because only the master's row is
  // certain to be marked as failed. The dialog has to select exactly this row, and its name
  // appears in the heading.
  size_t lastFailed = 0;
  for (size_t i = 0; i < failed.rows.size(); ++i)
    if (failed.rows[i].image == 3u) lastFailed = i;
  for (size_t i = 0; i < failed.rows.size(); ++i) EXPECT_EQ(failed.rows[i].selected, i == lastFailed) << i;
  EXPECT_TRUE(failed.setup);
  EXPECT_EQ(failed.heading, "Error details of " + failed.rows[lastFailed].name + " :");
  EXPECT_FALSE(failed.details.empty());

  // Cancel: no retry. The reset modes 4 and 0 show no option and the first.
  for (LONG mode : {4L, 0L}) {
    manager_->SetConnectResetMode(Variant(mode));
    ConnectDialogSeen seen;
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      seen.Read(r);
      r.Item(IDCANCEL).Click();
    });
    LONG retry = 1;
    EXPECT_EQ(Custom()->ShowConnectFailedDialog(owner, &retry), S_FALSE);
    EXPECT_EQ(retry, 0);
    // 0 stands for no checked option, which mode 4 has to give, and 210 is the first option,
    // expected for mode 0.
    EXPECT_EQ(seen.checkedRadio, mode == 4 ? 0 : 210) << mode;
  }
  DestroyWindow(owner);
}

// A slave whose master lies on another controller names the master by the master's controller.
TEST_F(CoreTargIntfTest, TheConnectDialogNamesAMasterByItsOwnController) {
  std::string tree = Tree();
  // The line break is part of the replaced text, so the new list is the whole line.
  tree.replace(tree.find("MCUs=X\n"), 7, "MCUs=X,Y\n");
  // Y has just its core M enabled, with X.M as its master, so the dialog shows the three cores of
  // X and one more row.
  tree += "[Y]\nFamily=ARM\nType=TRIO\nEnabled=1\n[Y.M]\nEnabled=1\nProtocol=JTAG\nMaster=X.M\n"
          "[Y.S1]\nEnabled=0\n[Y.S2]\nEnabled=0\n[Y.FLASH]\nEnabled=0\n";
  ComPtr<IDispatch> target = Add(tree);
  HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ConnectDialogSeen seen;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      seen.Read(r);
      r.Item(IDCANCEL).Click();
    });
    LONG retry = 0;
    // Failure mode is enough here, because the rows are listed without loading or connecting
    // anything.
    EXPECT_EQ(Custom()->ShowConnectFailedDialog(owner, &retry), S_FALSE);
  }
  DestroyWindow(owner);
  ASSERT_EQ(seen.rows.size(), 4u);
  EXPECT_EQ(seen.rows[1].master, "X.M");
  // Compared from the first dot on, which leaves out the target's name that the test does not
  // choose.
  EXPECT_EQ(seen.rows[3].name.substr(seen.rows[3].name.find('.')), ".Y.M");
  EXPECT_EQ(seen.rows[3].master, "X.M");
}

// The details, the setup and report buttons, and a run another client started on the manager's
// worker thread while the dialog is open.
TEST_F(CoreTargIntfTest, TheConnectDialogsDetailsButtonsAndRunsOfOtherThreads) {
  ComPtr<IDispatch> target = Add(Tree());
  HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // Failure mode loads nothing: no row selected, then the master's row clicked.
  ConnectDialogSeen none, clicked;
  // Starts as true, so that the false expected below must come from the disabled button.
  bool reportBefore = true;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      none.Read(r);
      reportBefore = r.Item(213).IsEnabled();
      r.Item(205).ClickItem(0);
      clicked.Read(r);
      r.Item(IDCANCEL).Click();
    });
    LONG retry = 0;
    EXPECT_EQ(Custom()->ShowConnectFailedDialog(owner, &retry), S_FALSE);
  }
  EXPECT_EQ(none.heading, "Error details:");
  EXPECT_EQ(none.details, "No errors");
  EXPECT_FALSE(none.setup);
  EXPECT_FALSE(reportBefore);
  ASSERT_EQ(clicked.rows.size(), 3u);
  EXPECT_EQ(clicked.heading, "Error details of " + clicked.rows[0].name + " :");
  EXPECT_EQ(clicked.details, "No target interface loaded !");
  EXPECT_TRUE(clicked.setup);

  // The master fails to connect: its report opens with the desktop's opener (a stub first in PATH
  // that writes down its argument); the setup button shows the family's setup over the dialog.
  TempDir bin;
  const std::string opened = bin.Path() + "/opened";
  {
    std::ofstream stub(bin.Path() + "/xdg-open");
    // Writes the argument without a line break, so the file holds exactly the path that was
    // passed.
    stub << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
  }
  // Without the execute permission the search through PATH would pass over the stub.
  std::filesystem::permissions(bin.Path() + "/xdg-open", std::filesystem::perms::owner_all);
  // The stub's folder comes first, so it is found before an opener installed on the system. getenv
  // may return null, which must not reach the string.
  ScopedEnv pathWithStub("PATH", bin.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  // No target interface is loaded yet, so this takes effect when the dialog's connect mode loads
  // them.
  shared_->cores["X.M"].connectDefault = E_FAIL;
  std::string report;
  bool reportEnabled = false;
  HWND dialogWindow = nullptr;
  std::vector<UINT> imagesAfterRun;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      dialogWindow = r.Dialog();
      // The order matters: the failed connect produces the report, and selecting the master's row
      // directs the report and setup buttons at that core.
      r.Item(206).Click();
      r.Item(205).ClickItem(0);
      reportEnabled = r.Item(213).IsEnabled();
      r.Item(213).Click();
      r.Item(214).Click();
      // A run of another client, on the worker thread: the rows follow its events.
      ScriptOf(CoreOf(target.Get(), "M").Get())->connectDefault = S_OK;
      VARIANT_BOOL started = VARIANT_FALSE;
      // Starts the run and returns at once. The dialog's thread has to stay free for its messages,
      // since the rows are updated while the worker connects.
      manager_->ConnectAll(VARIANT_TRUE, &started);
      ConnectDialogSeen seen;
      // Reads the dialog anew on every pass until each row shows image 2, the one for a connected
      // core.
      r.WaitUntil([&] {
        seen.Read(r);
        for (const auto& row : seen.rows)
          if (row.image != 2u) return false;
        return true;
      });
      for (const auto& row : seen.rows) imagesAfterRun.push_back(row.image);
      r.Item(IDOK).Click();
    });
    Custom()->ConnectWithDialog(owner, 0, 0);
  }
  ComPtr<DIZEBCore> master = CoreOf(target.Get(), "M");
  ComPtr<IDispatch> targIntf;
  ASSERT_EQ(master->GetTargIntf(&targIntf), S_OK);
  Bstr reportPath;
  ASSERT_EQ(As<IZEBTargIntfConnFailedReport>(targIntf.Get())->GetReportPath(&reportPath), S_OK);
  EXPECT_TRUE(reportEnabled);
  // The opener is waited for a moment only; the stub ends at once.
  std::ifstream in(opened);
  std::getline(in, report);
  // The opener must have been given the very path that the master's target interface reports.
  EXPECT_EQ(report, reportPath.Utf8());
  CTestFamilyScript* script = ScriptOf(master.Get());
  ASSERT_NE(script, nullptr);
  // The setup was shown once and with the dialog as its owner, not the window the test created.
  EXPECT_EQ(script->setupOwners, std::vector<HWND>{dialogWindow});
  EXPECT_EQ(imagesAfterRun, (std::vector<UINT>{2u, 2u, 2u}));
  EXPECT_TRUE(Run(&DIZEBTargetManager::DisconnectAll));
  DestroyWindow(owner);
}
