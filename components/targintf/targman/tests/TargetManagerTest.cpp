// The target manager "KRV.TargetManager.4.5" as a host reaches it: created by ProgID in a
// private registry with krvutils, the target information database and the comm-device manager
// stand-in; targets from configuration files over a types file written for the cases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "components/targbase/tests/TargbaseFixture.h"
#include "components/targintf/tests/TestCommDev.h"
#include "framework/base/tests/FakeComponents.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ConnectionPoint.h"
#include "tests/support/DispatchEventLog.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
using sim::dat::Node;

namespace {

// Drives the target manager through its COM interfaces and checks result codes, out values and
// events. A case writes a configuration, adds it as a target through the manager, walks from
// target to MCU to core or memory device, and acts on what it finds. The types text from this
// helper and Types() has to be in place first, because the Family and Type names of a
// configuration are looked up there. Event cases attach a log whose Take() also empties it, so a
// check covers just the events since the previous one. Run cases hold the worker inside an event
// with a gate, which makes the overlap of two requests repeatable.
Node Core(const char* name) {
  return Node::Key(name, {Node::String("Family", "CORTEX"), Node::String("Type", "CORTEXM3")});
}

// DUO lists two cores and one memory device and SOLO a single core, so a tree can hold a master
// and slaves on other MCUs. The only protocol names a ProgID that is not there, and the
// configurations select no protocol. The Connect, reset and run cases count on this: no core ever
// has a target interface.
std::string Types() {
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols", {Node::Key("JTAG", {Node::String("TargIntf", "KRV.NotThere"),
                                                Node::String("Description", "Jtag")})}),
      Node::Key("Types",
                {Node::Key("ARM", {Node::Key("DUO", {Node::String("Masters", "C0,C1"), Node::String("MemDevs", "FLASH"),
                                                     Core("C0"), Core("C1"),
                                                     Node::Key("FLASH", {Node::Long("Range0Size", 0x1000),
                                                                         Node::Long("Range0Start0", 0)})}),
                                   Node::Key("SOLO", {Node::String("Masters", "C0"), Core("C0")})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
  });
}

// M1 (two cores, a memory device) and the slaves M2.C0 and M3.C0 of M1.C0.
const char* const kTree =
    "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=M1,M2,M3\n"
    "[M1]\nFamily=ARM\nType=DUO\nEnabled=1\n[M1.C0]\nEnabled=1\n[M1.C1]\nEnabled=1\n[M1.FLASH]\nEnabled=1\n"
    "[M2]\nFamily=ARM\nType=SOLO\nEnabled=1\n[M2.C0]\nEnabled=1\nMaster=M1.C0\n"
    "[M3]\nFamily=ARM\nType=SOLO\nEnabled=1\n[M3.C0]\nEnabled=1\nMaster=M1.C0\n";

// Sets up types and the module under test for each case. Managers made by Started() are also held
// in managers_, so they outlive the case's own pointers and are cleaned up in TearDown.
class TargetManagerTest : public TargbaseFixture {
 protected:
  // The base goes first because the registry and the folder come from it. A failed ASSERT in the
  // base only leaves the base's SetUp, hence the check before going on.
  void SetUp() override {
    TargbaseFixture::SetUp();
    if (HasFatalFailure()) return;
    UseTypes(Types());
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvtarg.so"), nullptr) << registry_.error;
  }
  // Kept out of SetUp so that a case can first see Init fail with no comm-device manager
  // registered.
  void RegisterCommDevManager() {
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
  }
  // A created and initialised manager.
  ComPtr<DIZEBTargetManager> Started() {
    // A case may call Started() twice, as the workspace round trip does, so registering the same
    // module again has to succeed.
    RegisterCommDevManager();
    ComPtr<DIZEBTargetManager> manager;
    EXPECT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // a failed creation is guarded here and null is returned.
    if (manager) {
      EXPECT_EQ(manager->Init(Variant(), &done), S_OK) << LastError();
    }
    // This extra reference keeps the manager alive until TearDown. A case about the last release
    // must therefore create its own manager.
    managers_.push_back(manager);
    return manager;
  }
  void TearDown() override {
    // Cleanup comes before the base takes its environment down. A case may have called it already,
    // so a second call on the same manager has to be harmless.
    for (auto& manager : managers_)
      if (manager) manager->Cleanup();
    managers_.clear();
    TargbaseFixture::TearDown();
  }
  // Without a name an empty Variant is passed and the manager picks "Target" plus a number. A
  // refusal is tested by passing the expected code; the result is then not to be used as a target.
  static ComPtr<IDispatch> Add(DIZEBTargetManager* manager, const std::string& path, const char* name = nullptr,
                               HRESULT expect = S_OK) {
    ComPtr<IDispatch> target;
    EXPECT_EQ(manager->AddTarget(Variant(path), name ? Variant(name) : Variant(), &target), expect) << LastError();
    return target;
  }
  // Gives null both for a null object and for an interface that is not supported, so callers that
  // use the result directly rely on the object being of the right kind.
  template <class I>
  static ComPtr<I> As(IDispatch* object) {
    ComPtr<I> typed;
    if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
    return typed;
  }
  // A null object gives an empty string, so a failed lookup shows up as a name mismatch instead of
  // a crash.
  template <class I>
  static std::string NameOf(I* object) {
    Bstr name;
    if (object) object->GetName(&name);
    return name.Utf8();
  }
  // The core "mcu.core" of a target.
  static ComPtr<DIZEBCore> CoreOf(IDispatch* target, const char* mcu, const char* core) {
    // The target itself must be valid, as it is used unchecked. An unknown MCU leaves m null and
    // an unknown core leaves c null; both end in a null result.
    ComPtr<IDispatch> m, c;
    As<DIZEBTarget>(target)->GetMcu(Variant(mcu), &m);
    if (m) As<DIZEBMcu>(m.Get())->GetCore(Variant(core), &c);
    return As<DIZEBCore>(c.Get());
  }
  // Starts from VARIANT_FALSE, so a call that writes nothing reads as disabled. The comparison is
  // with VARIANT_TRUE (-1), not with any nonzero value.
  static bool Enabled(DIZEBCore* core) {
    VARIANT_BOOL on = VARIANT_FALSE;
    core->GetEnabled(&on);
    return on == VARIANT_TRUE;
  }

  // One reference for each manager from Started(), released in TearDown after its Cleanup.
  std::vector<ComPtr<DIZEBTargetManager>> managers_;
};

// ---------------------------------------------------------------- creation and Init

struct CHost : platform::ObjectRoot, IUnknown {
  // Answers the host settings interface ID with its plain IUnknown. That is enough for a query
  // that only asks whether the host knows the interface, but no method of that interface may be
  // called on it.
  BEGIN_COM_MAP(CHost)
    COM_INTERFACE_ENTRY(IUnknown)
    COM_INTERFACE_ENTRY_IID(IID_IZEBHostSettingsFolder, IUnknown)
  END_COM_MAP()
};

TEST_F(TargetManagerTest, InitRegistersWithTheCommDevManagerAndCleanupUnregisters) {
  // Without a comm-device manager Init fails with the message.
  ComPtr<DIZEBTargetManager> lone;
  // Created directly, because Started() would register the comm-device manager that has to be
  // absent here.
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &lone), S_OK);
  // Starts as true so that the false below must have been written by Init.
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(lone->Init(Variant(), &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(LastError(), "Failed to load and init CommDev manager !");
  ComPtr<IDispatch> devices;
  EXPECT_EQ(lone->GetCommDevManager(&devices), S_FALSE);

  ComPtr<DIZEBTargetManager> manager = Started();
  ASSERT_EQ(manager->GetCommDevManager(&devices), S_OK);
  ComPtr<ITestCommDevManager> stand;
  ASSERT_EQ(devices->QueryInterface(IID_PPV_ARGS(&stand)), S_OK);
  ASSERT_EQ(stand->Clients().size(), 1u);
  EXPECT_EQ(stand->Clients().begin()->second.second, 1);
  // A second Init keeps the targets and registers with a comm-device manager of its own, letting
  // the first one go.
  ASSERT_TRUE(Add(manager.Get(), WriteCfg(kTree)));
  done = VARIANT_FALSE;
  EXPECT_EQ(manager->Init(Variant(), &done), S_OK) << LastError();
  EXPECT_EQ(done, VARIANT_TRUE);
  LONG targets = 0;
  EXPECT_EQ(manager->GetNumOfTargets(&targets), S_OK);
  EXPECT_EQ(targets, 1);
  // stand still points to the first comm-device manager. The test's own reference keeps it
  // readable after the manager has let it go, so its empty client list proves the unregistering.
  EXPECT_TRUE(stand->Clients().empty());
  ASSERT_EQ(manager->GetCommDevManager(&devices), S_OK);
  // From here stand is the second comm-device manager, the one that the Cleanup below has to leave
  // without clients.
  ASSERT_EQ(devices->QueryInterface(IID_PPV_ARGS(&stand)), S_OK);
  EXPECT_EQ(stand->Clients().size(), 1u);
  Bstr version;
  EXPECT_EQ(manager->GetVersionText(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Quendra Korvan Target Interface, V1.10.12");
  EXPECT_EQ(manager->Cleanup(), S_OK);
  EXPECT_TRUE(stand->Clients().empty());
  EXPECT_EQ(manager->GetCommDevManager(&devices), S_FALSE);

  // Aggregated: the inner object answers through the outer one.
  ComPtr<fakes::CFakeInstInfo> outer;
  ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
  ComPtr<IUnknown> inner;
  // COM allows only IID_IUnknown when an outer object is given. The pointer returned is the inner
  // object's own IUnknown, through which its other interfaces are reached.
  ASSERT_EQ(CoCreateInstance(CLSID_ZEBTargetManager, outer->GetUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            S_OK);
  ComPtr<IZEBTargetManager> custom;
  EXPECT_EQ(inner->QueryInterface(IID_PPV_ARGS(&custom)), S_OK);

  // Inside the debugger framework host, "DontUseInsideZeb" keeps the manager out.
  std::ofstream(dir_ + "/krv.ini", std::ios::app) << "[ZEBTargetManager]\nDontUseInsideZeb=1\n";
  ComPtr<CHost> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  ComPtr<DIZEBTargetManager> hosted;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &hosted), S_OK);
  EXPECT_EQ(hosted->Init(Variant(host->GetUnknown()), &done), S_FALSE);
  EXPECT_EQ(hosted->GetCommDevManager(&devices), S_FALSE);
  // The same manager with the same setting succeeds once no host is passed, so the refusal depends
  // on the host and leaves the object usable.
  EXPECT_EQ(hosted->Init(Variant(), &done), S_OK);  // another host
  hosted->Cleanup();
}

// ---------------------------------------------------------------- the tree

TEST_F(TargetManagerTest, TheTreeFollowsTheConfigurationAndLinksMastersByDottedName) {
  ComPtr<DIZEBTargetManager> manager = Started();
  // The three MCUs of the tree give M1.C0 two slaves, both named C0, which the lookups below make
  // use of.
  const std::string cfg = WriteCfg(kTree);
  ComPtr<IDispatch> target = Add(manager.Get(), cfg);
  ASSERT_TRUE(target);
  EXPECT_EQ(NameOf(As<DIZEBTarget>(target.Get()).Get()), "Target0");
  LONG count = 0;
  EXPECT_EQ(As<DIZEBTarget>(target.Get())->GetNumOfMcus(&count), S_OK);
  EXPECT_EQ(count, 3);

  ComPtr<DIZEBCore> master = CoreOf(target.Get(), "M1", "C0"), slave = CoreOf(target.Get(), "M2", "C0");
  ASSERT_TRUE(master && slave);
  Bstr full;
  EXPECT_EQ(slave->GetFullName(&full), S_OK);
  EXPECT_EQ(full.Utf8(), "Target0.M2.C0");
  // The out pointer may be null, since the answer is also in the result: S_FALSE for a core that
  // has a master.
  EXPECT_EQ(slave->IsMaster(nullptr), S_FALSE);
  ComPtr<IDispatch> found;
  ASSERT_EQ(slave->GetMaster(&found), S_OK);
  EXPECT_EQ(NameOf(As<DIZEBCore>(found.Get()).Get()), "C0");
  EXPECT_EQ(master->GetNumOfSlaves(&count), S_OK);
  EXPECT_EQ(count, 2);
  // Slave: by name exactly, by index; not found is S_FALSE, a key that is no number E_INVALIDARG.
  EXPECT_EQ(master->Slave(Variant("C0"), &found), S_OK);
  EXPECT_EQ(master->Slave(Variant("c0"), &found), S_FALSE);
  // With two slaves the valid indexes are 0 and 1, so 2 is the first one past the end and counts
  // as not found, not as a bad argument.
  EXPECT_EQ(master->Slave(Variant(int32_t{2}), &found), S_FALSE);
  Variant notANumber;
  // A null object pointer cannot be turned into a number, so this key fails before any lookup.
  notANumber.vt = VT_DISPATCH;
  notANumber.pdispVal = nullptr;
  EXPECT_EQ(master->Slave(notANumber, &found), E_INVALIDARG);
  // Core of an MCU: a name that matches nothing is E_INVALIDARG.
  ComPtr<IDispatch> m1;
  // Index 0 is M1 because MCUs keep the order of the "MCUs=" line.
  As<DIZEBTarget>(target.Get())->GetMcu(Variant(int32_t{0}), &m1);
  ComPtr<DIZEBMcu> mcu = As<DIZEBMcu>(m1.Get());
  EXPECT_EQ(NameOf(mcu.Get()), "M1");
  EXPECT_EQ(mcu->GetCore(Variant("c0"), &found), E_INVALIDARG);
  EXPECT_EQ(mcu->GetCore(Variant(int32_t{1}), &found), S_OK);
  EXPECT_EQ(NameOf(As<DIZEBCore>(found.Get()).Get()), "C1");
  EXPECT_EQ(mcu->GetNumOfMemDevs(&count), S_OK);
  EXPECT_EQ(count, 1);

  // Reset modes: names case-blind, unknown names 0, numbers unchecked.
  const struct {
    Variant mode;
    LONG stored;
  } modes[] = {{Variant("keeprunning"), 3}, {Variant("nonsense"), 0}, {Variant(int32_t{7}), 7}, {Variant("Break"), 2}};
  // The value is read back after each put, so "nonsense" has to overwrite the 3 of the first entry
  // with 0, while 7 is stored although no name in the table stands for it.
  for (const auto& m : modes) {
    EXPECT_EQ(master->PutResetMode(m.mode), S_OK);
    EXPECT_EQ(master->GetResetMode(&count), S_OK);
    EXPECT_EQ(count, m.stored);
  }
  // No target interface is loaded: Connect reports it.
  VARIANT_BOOL connected = VARIANT_TRUE;
  EXPECT_EQ(master->Connect(Variant(int32_t{1}), &connected), S_FALSE);
  EXPECT_EQ(connected, VARIANT_FALSE);
  EXPECT_EQ(LastError(), "No target interface loaded !");
  EXPECT_EQ(As<IZEBCore>(slave.Get())->WaitForMaster(0), S_FALSE);  // one try, master not connected
  EXPECT_EQ(As<IZEBCore>(master.Get())->WaitForMaster(0), S_OK);    // a master does not wait
}

// Each row builds a two-MCU configuration and checks which core M1 prefers for reset and how many
// slaves M1.C0 has. An explicit PreferredCoreForReset wins; without it the first core with no
// master is taken. A master entry links only when it names an existing "mcu.core", so "M1" and
// "M1.C7" leave the count at 0 and still let the target load.
TEST_F(TargetManagerTest, PreferredCoreForResetAndMasterEntries) {
  ComPtr<DIZEBTargetManager> manager = Started();
  const struct {
    const char* m1Extra;
    const char* m2Master;
    const char* preferred;  // null: S_FALSE
    LONG slavesOfC0;
  } cases[] = {{"PreferredCoreForReset=C1\n", "M1.C0", "C1", 1},
               {"", "M1.C0", "C0", 1},                              // the first core without master
               {"PreferredCoreForReset=C9\n", "M1", nullptr, 0},    // no fallback; "M1" links nothing
               {"", "M1.C7", "C0", 0}};
  for (const auto& c : cases) {
    // m1Extra lands inside [M1] because it follows that section's Type line. It has to be empty or
    // end with a newline, or the [M2] header would run into it.
    const std::string cfg = WriteCfg(std::string("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=M1,M2\n[M1]\nFamily=ARM\n"
                                                 "Type=DUO\n") +
                                     c.m1Extra + "[M2]\nFamily=ARM\nType=SOLO\n[M2.C0]\nMaster=" + c.m2Master + "\n");
    // The manager is shared by all rows, so the previous row's target is removed first. On the
    // first row there is nothing to remove.
    manager->RemoveAllTargets();
    ComPtr<IDispatch> target = Add(manager.Get(), cfg);
    ASSERT_TRUE(target) << c.m1Extra;
    ComPtr<IDispatch> m1, core;
    As<DIZEBTarget>(target.Get())->GetMcu(Variant("M1"), &m1);
    const HRESULT hr = As<DIZEBMcu>(m1.Get())->GetPreferredCoreForReset(&core);
    EXPECT_EQ(hr, c.preferred ? S_OK : S_FALSE) << c.m1Extra;
    if (c.preferred) {
      EXPECT_EQ(NameOf(As<DIZEBCore>(core.Get()).Get()), c.preferred);
    }
    // Starts at -1 so that a call that writes nothing cannot pass for a count of 0.
    LONG slaves = -1;
    CoreOf(target.Get(), "M1", "C0")->GetNumOfSlaves(&slaves);
    EXPECT_EQ(slaves, c.slavesOfC0) << c.m2Master;
  }
}

// Covers naming, refusals, renaming, sync group limits and removal on one manager. The order
// matters, because later counts and names build on the three targets added at the start.
TEST_F(TargetManagerTest, AddTargetNamesRenamesAndRefuses) {
  ComPtr<DIZEBTargetManager> manager = Started();
  krvtest::DispatchEventLog log;
  ASSERT_TRUE(log.Advise(manager.Get(), DIID__DZEBTargetManagerEvents));
  LONG count = -1;
  // An empty manager answers S_FALSE but still writes the count, which replaces the -1.
  EXPECT_EQ(manager->GetNumOfTargets(&count), S_FALSE);
  EXPECT_EQ(count, 0);
  const std::string cfg = WriteCfg(kTree);
  Add(manager.Get(), cfg);
  ComPtr<IDispatch> second = Add(manager.Get(), cfg, "Target2");
  // Target0 and Target2 are taken by now, so the unnamed third target fills the gap as Target1 and
  // does not become Target3.
  EXPECT_EQ(NameOf(As<DIZEBTarget>(Add(manager.Get(), cfg).Get()).Get()), "Target1");
  // Each entry is the event's number and its argument: event 2 is raised once per added target
  // with its final name, in the order of adding.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"2:Target0", "2:Target2", "2:Target1"}));

  // Refused: a missing file (no event), a configuration of which no controller could be made.
  Add(manager.Get(), dir_ + "/missing.cfg", nullptr, E_INVALIDARG);
  Add(manager.Get(), "", nullptr, E_INVALIDARG);
  // A path that is not text is refused with the same code as a missing or empty one, even with no
  // out pointer.
  EXPECT_EQ(manager->AddTarget(Variant(int32_t{1}), Variant(), nullptr), E_INVALIDARG);
  // ARM has no type NONE in Types(), so the file itself is readable but yields no MCU. That gives
  // S_FALSE, where an unusable path gives E_INVALIDARG.
  const std::string bad = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=X\n[X]\nFamily=ARM\nType=NONE\n", "bad.cfg");
  Add(manager.Get(), bad, nullptr, S_FALSE);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(manager->GetNumOfTargets(&count), S_OK);
  EXPECT_EQ(count, 3);

  // Rename: not to a taken name, also not the target's own.
  ComPtr<DIZEBTarget> target = As<DIZEBTarget>(second.Get());
  VARIANT_BOOL renamed = VARIANT_TRUE;
  EXPECT_EQ(target->Rename(Bstr("Target2").Get(), &renamed), S_FALSE);
  EXPECT_EQ(renamed, VARIANT_FALSE);
  // The flag pointer is optional; the result alone tells of the refusal.
  EXPECT_EQ(target->Rename(Bstr("Target0").Get(), nullptr), S_FALSE);
  EXPECT_EQ(target->Rename(Bstr("Board").Get(), &renamed), S_OK);
  ComPtr<IDispatch> byName;
  EXPECT_EQ(manager->GetTarget(Variant("Board"), &byName), S_OK);
  // Target names are compared with case, so only the exact new name finds the target.
  EXPECT_EQ(manager->GetTarget(Variant("board"), &byName), S_FALSE);

  // Sync group numbers outside 0 to 3.
  VARIANT_BOOL ok = VARIANT_TRUE;
  // The same bad group number is reported differently by each call: clearing and preparing give
  // E_INVALIDARG, checking gives S_FALSE, and the check text succeeds with the reason as its text.
  EXPECT_EQ(target->ClearSyncGroup(4), E_INVALIDARG);
  EXPECT_EQ(target->PrepareSyncGo(-1, 0, &ok), E_INVALIDARG);
  EXPECT_EQ(target->CheckSyncGroup(4, &ok), S_FALSE);
  Bstr text;
  EXPECT_EQ(target->GetSyncGroupCheckText(4, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "Sync group doesn't exist");

  // Remove, twice.
  EXPECT_EQ(target->Remove(), S_OK);
  EXPECT_EQ(target->IsValid(nullptr), S_FALSE);
  EXPECT_EQ(target->Remove(), S_OK);
  EXPECT_EQ(manager->GetNumOfTargets(&count), S_OK);
  EXPECT_EQ(count, 2);
  ComPtr<IDispatch> owner;
  EXPECT_EQ(target->GetTargetManager(&owner), E_FAIL);
}

// The master has to remember which slaves its own disabling switched off. A slave that was off
// before must stay off when the master comes back.
TEST_F(TargetManagerTest, ReenablingAMasterRestoresExactlyTheSlavesItDisabled) {
  ComPtr<DIZEBTargetManager> manager = Started();
  ComPtr<IDispatch> target = Add(manager.Get(), WriteCfg(kTree));
  ComPtr<DIZEBCore> master = CoreOf(target.Get(), "M1", "C0"), s2 = CoreOf(target.Get(), "M2", "C0"),
                    s3 = CoreOf(target.Get(), "M3", "C0");
  ASSERT_TRUE(master && s2 && s3);
  krvtest::DispatchEventLog log;
  // Only the master's events are logged, so the changes of the slaves do not show up in the lists
  // below.
  ASSERT_TRUE(log.Advise(master.Get(), DIID__DZEBCoreEvents));
  EXPECT_EQ(s3->PutEnabled(VARIANT_FALSE), S_OK);  // disabled before
  // Setting the state a core already has gives S_FALSE and raises nothing.
  EXPECT_EQ(master->PutEnabled(VARIANT_TRUE), S_FALSE);
  EXPECT_TRUE(log.Take().empty());

  EXPECT_EQ(master->PutEnabled(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(Enabled(s2.Get()));
  EXPECT_FALSE(Enabled(s3.Get()));
  EXPECT_EQ(master->PutEnabled(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Enabled(s2.Get()));
  EXPECT_FALSE(Enabled(s3.Get()));
  // Events 3 and 8 belong to the disabling and 2 to the enabling, as the next check shows, where a
  // disabling alone gives 3 and 8.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"3", "8", "2"}));
  // Only VARIANT_TRUE is on: 1 switches the enabled master off.
  EXPECT_EQ(master->PutEnabled(static_cast<VARIANT_BOOL>(1)), S_OK);
  EXPECT_FALSE(Enabled(master.Get()));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"3", "8"}));
  EXPECT_EQ(master->PutEnabled(VARIANT_TRUE), S_OK);
  log.Take();

  // Memory devices: only VARIANT_TRUE is on, and only VARIANT_FALSE announces the disabling.
  ComPtr<IDispatch> m1, flash;
  As<DIZEBTarget>(target.Get())->GetMcu(Variant("M1"), &m1);
  ASSERT_EQ(As<DIZEBMcu>(m1.Get())->GetMemDev(Variant("FLASH"), &flash), S_OK);
  ComPtr<DIZEBMemDev> device = As<DIZEBMemDev>(flash.Get());
  krvtest::DispatchEventLog deviceLog;
  ASSERT_TRUE(deviceLog.Advise(device.Get(), DIID__DZEBMemDevEvents));
  EXPECT_EQ(device->PutEnabled(VARIANT_TRUE), S_FALSE);
  EXPECT_EQ(device->PutEnabled(static_cast<VARIANT_BOOL>(1)), S_OK);  // off, without OnDisabling
  EXPECT_EQ(device->PutEnabled(static_cast<VARIANT_BOOL>(1)), S_FALSE);
  EXPECT_EQ(device->PutEnabled(VARIANT_TRUE), S_OK);
  EXPECT_EQ(device->PutEnabled(VARIANT_FALSE), S_OK);
  // Five puts give two events: the first changes nothing, the two with 1 switch off silently and
  // then change nothing, VARIANT_TRUE raises 2 and VARIANT_FALSE raises 3.
  EXPECT_EQ(deviceLog.Take(), (std::vector<std::string>{"2", "3"}));
  Bstr full;
  device->GetFullName(&full);
  EXPECT_EQ(full.Utf8(), "Target0.M1.FLASH");
}

// ---------------------------------------------------------------- collections

TEST_F(TargetManagerTest, CollectionsForwardAndEnumeratorsKeepRemovedObjectsAlive) {
  ComPtr<DIZEBTargetManager> manager = Started();
  ComPtr<IDispatch> target = Add(manager.Get(), WriteCfg(kTree));
  ComPtr<IDispatch> targets;
  ASSERT_EQ(manager->GetTargets(&targets), S_OK);
  ComPtr<DIZEBTargetCollection> collection = As<DIZEBTargetCollection>(targets.Get());
  LONG count = 0;
  EXPECT_EQ(collection->Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  // A missing out pointer gives E_NOTIMPL on the collections, unlike the E_POINTER of the run
  // methods.
  EXPECT_EQ(collection->Count(nullptr), E_NOTIMPL);
  EXPECT_EQ(collection->Item(Variant(int32_t{0}), nullptr), E_NOTIMPL);
  ComPtr<IUnknown> all;
  ASSERT_EQ(collection->_NewEnum(&all), S_OK);

  ComPtr<IDispatch> m1, cores;
  As<DIZEBTarget>(target.Get())->GetMcu(Variant("M1"), &m1);
  ASSERT_EQ(As<DIZEBMcu>(m1.Get())->GetCores(&cores), S_OK);
  ComPtr<IUnknown> coreEnum;
  ASSERT_EQ(As<DIZEBCoreCollection>(cores.Get())->_NewEnum(&coreEnum), S_OK);
  // Drops the test's own pointers to the MCU and the target, so that the removal below is not
  // masked by them.
  m1 = nullptr;
  target = nullptr;

  EXPECT_EQ(manager->RemoveAllTargets(), S_OK);
  EXPECT_EQ(As<DIZEBCoreCollection>(cores.Get())->Count(&count), S_FALSE);  // detached
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(coreEnum->QueryInterface(IID_PPV_ARGS(&e)), S_OK);
  // Asks for three where M1 has two cores: Next hands out both, sets fetched to 2 and says S_FALSE
  // for the short read.
  VARIANT items[3];
  for (auto& v : items) VariantInit(&v);
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  // Takes a reference of its own, so the core also survives the VariantClear loop.
  ComPtr<DIZEBCore> kept = As<DIZEBCore>(items[0].pdispVal);
  EXPECT_EQ(kept->IsValid(nullptr), S_FALSE);  // cleaned up, but alive
  for (auto& v : items) VariantClear(&v);

  EXPECT_EQ(manager->Cleanup(), S_OK);
  // The target collection outlives the manager's Cleanup as an object, but has nothing left to
  // count.
  EXPECT_EQ(collection->Count(&count), S_FALSE);
}

// ---------------------------------------------------------------- the workspace

class WorkspaceTest : public TargetManagerTest {
 protected:
  // A create value of 1 is used to write a new ini file and 0 to open an existing one.
  ComPtr<DIZEBStorage> Workspace(const std::string& path, LONG create) {
    return OpenFile(ZEBStorageIni, path, create, 0);
  }
  // The script is placed between single quotes for the shell, so it must not contain any itself.
  // Error output is merged in, so a Python failure appears in the text that the checks print. If
  // the process cannot be started, the result is empty.
  static std::string Python(const std::string& script) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    return out;
  }
};

// Writes two targets with changed states to an ini file, reads the file with an independent
// parser, then loads it into a second manager and compares.
TEST_F(WorkspaceTest, StoresEveryKeyAndLoadsBack) {
  ComPtr<DIZEBTargetManager> manager = Started();
  ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(manager.Get());
  std::filesystem::create_directories(dir_ + "/other");
  const std::string inside = WriteCfg(kTree, "board.cfg");
  const std::string outside = WriteCfg(kTree, "other/board.cfg");
  EXPECT_EQ(custom->SetWorkspaceFolder(Bstr("").Get()), E_INVALIDARG);
  // Given with a trailing slash here and without one for the second manager; both forms have to
  // work.
  ASSERT_EQ(custom->SetWorkspaceFolder(Bstr(dir_ + "/").Get()), S_OK);
  ComPtr<IDispatch> first = Add(manager.Get(), inside, "First");
  Add(manager.Get(), outside, "Second");
  // The configuration enables this core, so finding it disabled after loading proves that the
  // stored state was applied over the configuration.
  ASSERT_EQ(CoreOf(first.Get(), "M2", "C0")->PutEnabled(VARIANT_FALSE), S_OK);
  ComPtr<IDispatch> m1, flash;
  As<DIZEBTarget>(first.Get())->GetMcu(Variant("M1"), &m1);
  As<DIZEBMcu>(m1.Get())->GetMemDev(Variant(int32_t{0}), &flash);
  ASSERT_EQ(As<DIZEBMemDev>(flash.Get())->PutEnabled(VARIANT_FALSE), S_OK);

  const std::string path = dir_ + "/workspace.ini";
  {
    ComPtr<DIZEBStorage> root = Workspace(path, 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(custom->StoreWorkspace(root.Get()), S_OK);
    // Saved explicitly, and the block ends the storage's use before Python opens the file.
    root->Save();
  }
  EXPECT_EQ(custom->StoreWorkspace(nullptr), E_INVALIDARG);

  // Python's configparser reads what was written.
  const std::string seen = Python(
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(\"" + path + "\")\n"
      "print(sorted(c.sections()))\n"
      "for s in c.sections():\n"
      "  for k,v in c.items(s): print(s+\"|\"+k+\"=\"+v)\n");
  // The parser turns key names into lower case, hence "cfgpath". A file directly in the workspace
  // folder is stored by its bare name; the one in the subfolder "other" keeps its full path.
  EXPECT_NE(seen.find("cfgpath=board.cfg"), std::string::npos) << seen;
  EXPECT_NE(seen.find("cfgpath=" + dir_ + "/other/board.cfg"), std::string::npos) << seen;
  EXPECT_NE(seen.find("numoftargets=2"), std::string::npos) << seen;
  EXPECT_NE(seen.find("numofmemdevs=1"), std::string::npos) << seen;
  EXPECT_NE(seen.find("|enabled=0"), std::string::npos) << seen;

  // Loaded into another manager: names, enabled states, the relative path through the folder.
  ComPtr<DIZEBTargetManager> again = Started();
  ComPtr<IZEBTargetManager> againCustom = As<IZEBTargetManager>(again.Get());
  // Has to come before the load, as "board.cfg" can be found only through the folder.
  againCustom->SetWorkspaceFolder(Bstr(dir_).Get());
  {
    ComPtr<DIZEBStorage> root = Workspace(path, 0);
    EXPECT_EQ(againCustom->LoadWorkspace(root.Get()), S_OK);
  }
  ComPtr<IDispatch> loaded;
  ASSERT_EQ(again->GetTarget(Variant("First"), &loaded), S_OK);
  EXPECT_FALSE(Enabled(CoreOf(loaded.Get(), "M2", "C0").Get()));
  EXPECT_TRUE(Enabled(CoreOf(loaded.Get(), "M3", "C0").Get()));
  ComPtr<IDispatch> loadedM1, loadedFlash;
  As<DIZEBTarget>(loaded.Get())->GetMcu(Variant("M1"), &loadedM1);
  As<DIZEBMcu>(loadedM1.Get())->GetMemDev(Variant(int32_t{0}), &loadedFlash);
  // The state is read from the result here: S_FALSE means disabled, and the out pointer may be
  // null.
  EXPECT_EQ(As<DIZEBMemDev>(loadedFlash.Get())->GetEnabled(nullptr), S_FALSE);
  EXPECT_EQ(again->GetTarget(Variant("Second"), &loaded), S_OK);
}

// Runs all texts through one manager. A load replaces the targets already there, otherwise the
// rows expecting 0 would still count the target of the first row.
TEST_F(WorkspaceTest, DamagedWorkspacesLoadWhatTheyCan) {
  ComPtr<DIZEBTargetManager> manager = Started();
  ComPtr<IZEBTargetManager> custom = As<IZEBTargetManager>(manager.Get());
  const std::string cfg = WriteCfg(kTree);
  const struct {
    std::string text;
    LONG targets;
  } cases[] = {
      // The first key lacks "CfgPath": the second still loads.
      {"[Workspace]\nNumOfTargets=2\n[Workspace.Target0]\nName=A\n[Workspace.Target1]\nName=B\nCfgPath=" + cfg + "\n", 1},
      {"[Workspace]\nNumOfTargets=-1\n", 0},
      {"[Workspace]\nNumOfTargets=5000\n", 0},
      // A stored path with "\" separators.
      {"[Workspace]\nNumOfTargets=1\n[Workspace.Target0]\nName=A\nCfgPath=" + dir_ + "\\t.cfg\n", 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/damaged.ini";
    std::ofstream(path, std::ios::trunc) << c.text;
    ComPtr<DIZEBStorage> root = Workspace(path, 0);
    ASSERT_TRUE(root);
    // The "Workspace" key itself is passed here, while the round trip above passes the root of the
    // file.
    ComPtr<DIZEBStorage> key = Key(root.Get(), "Workspace", 0);
    ASSERT_TRUE(key);
    // S_OK is expected only when everything loaded. Of the two rows with one target, the first
    // also has a Target1 section and lost an entry, so it gives S_FALSE like the rows with -1 and
    // 5000; the row with the backslash path gives S_OK.
    EXPECT_EQ(custom->LoadWorkspace(key.Get()), c.targets == 1 && c.text.find("Target1") == std::string::npos ? S_OK : S_FALSE)
        << c.text;
    LONG count = -1;
    manager->GetNumOfTargets(&count);
    EXPECT_EQ(count, c.targets) << c.text;
  }
  // Another manager serves as an object that is valid COM but no storage.
  ComPtr<IUnknown> notStorage;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &notStorage), S_OK);
  EXPECT_EQ(custom->LoadWorkspace(notStorage.Get()), E_INVALIDARG);
}

// ---------------------------------------------------------------- runs

TEST_F(TargetManagerTest, SynchronousRunsRaiseTheirEventsAroundTheRun) {
  ComPtr<DIZEBTargetManager> manager = Started();
  Add(manager.Get(), WriteCfg(kTree));
  krvtest::DispatchEventLog log;
  ASSERT_TRUE(log.Advise(manager.Get(), DIID__DZEBTargetManagerEvents));
  // The missing flag pointer is refused before the started event, as the empty log shows.
  // ConnectAll below accepts null.
  EXPECT_EQ(manager->DisconnectAll(VARIANT_FALSE, nullptr), E_POINTER);
  EXPECT_EQ(manager->ResetAll(VARIANT_FALSE, nullptr), E_POINTER);
  EXPECT_TRUE(log.Take().empty());
  // Without target interfaces no core can connect, none fails; a reset fails on every core.
  EXPECT_EQ(manager->ConnectAll(VARIANT_FALSE, nullptr), S_OK);
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(manager->ResetAll(VARIANT_FALSE, &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  // Events 3 and 4 enclose the connect run and 7 and 8 the reset run. The closing event carries
  // the outcome: -1 is VARIANT_TRUE, 0 is VARIANT_FALSE.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"3", "4:-1", "7", "8:0"}));
}

// One run at a time: further requests are refused with S_FALSE while one is active, whether they
// come from another thread or from within the run's own events, and whether they ask for a worker
// or not.
TEST_F(TargetManagerTest, AsynchronousRunsRunOneAtATimeOnTheWorker) {
  ComPtr<DIZEBTargetManager> manager = Started();
  Add(manager.Get(), WriteCfg(kTree));
  krvtest::DispatchEventLog log;
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  // Written on the worker and read by the test, hence atomic. E_FAIL differs from the expected
  // S_FALSE, so a hook that never ran would be noticed.
  std::atomic<HRESULT> fromStarted{E_FAIL}, fromDone{E_FAIL};
  log.hook = [&](DISPID id) {
    VARIANT_BOOL inner = VARIANT_FALSE;
    if (id == 3) {
      fromStarted = manager->ResetAll(VARIANT_TRUE, &inner);
      std::unique_lock<std::mutex> lock(gate);
      // The time limit keeps a failing case from blocking the worker for good.
      opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
    // The run still counts as active during its finished event, so even a synchronous request made
    // there is refused.
    if (id == 4) fromDone = manager->DisconnectAll(VARIANT_FALSE, &inner);
  };
  ASSERT_TRUE(log.Advise(manager.Get(), DIID__DZEBTargetManagerEvents));

  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(manager->ConnectAll(VARIANT_TRUE, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  // The started event is logged before the hook returns, so from here on the worker is known to be
  // held at the gate.
  ASSERT_TRUE(log.WaitForCount(1));
  // While the started event is held, a second request is refused.
  EXPECT_EQ(manager->DisconnectAll(VARIANT_TRUE, &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  {
    std::lock_guard<std::mutex> lock(gate);
    open = true;
  }
  opened.notify_all();
  ASSERT_TRUE(log.WaitForCount(2));
  EXPECT_EQ(fromStarted.load(), S_FALSE);
  EXPECT_EQ(fromDone.load(), S_FALSE);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"3", "4:-1"}));
  // No event may arrive on the thread that made the request.
  for (const auto& id : log.threads) EXPECT_NE(id, std::this_thread::get_id());

  // The next run starts once the worker has finished.
  log.hook = nullptr;
  HRESULT hr = S_FALSE;
  // The finished event comes before the worker is free, so S_FALSE is retried for up to 1000 times
  // 10 ms, about ten seconds. Any other result ends the loop at once.
  for (int i = 0; i < 1000 && (hr = manager->DisconnectAll(VARIANT_TRUE, &done)) == S_FALSE; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hr, S_OK);
  ASSERT_TRUE(log.WaitForCount(2));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"5", "6:-1"}));
}

TEST_F(TargetManagerTest, TheHostsLastReleaseDuringARunEndsTheManagerOnTheWorker) {
  // Builds its manager by hand, as Started() would keep a reference in managers_ and the last
  // release could never happen. Init is not called; adding a target and running work without it.
  RegisterCommDevManager();
  ComPtr<DIZEBTargetManager> manager;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager), S_OK);
  Add(manager.Get(), WriteCfg(kTree));
  krvtest::DispatchEventLog log;
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  log.hook = [&](DISPID id) {
    if (id != 3) return;
    std::unique_lock<std::mutex> lock(gate);
    opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
  };
  ASSERT_TRUE(log.Advise(manager.Get(), DIID__DZEBTargetManagerEvents));
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(manager->ConnectAll(VARIANT_TRUE, &done), S_OK);
  ASSERT_TRUE(log.WaitForCount(1));
  ComPtr<IConnectionPointContainer> container = As<IConnectionPointContainer>(manager.Get());
  manager = nullptr;  // the run keeps the manager
  container = nullptr;
  // The log holds the manager too. With this pointer gone, only the run itself still keeps it
  // alive while the gate is closed.
  log.source = nullptr;
  {
    std::lock_guard<std::mutex> lock(gate);
    open = true;
  }
  opened.notify_all();
  // The finished event still has to arrive although the host has let go.
  ASSERT_TRUE(log.WaitForCount(2));
  // The manager goes with the run's last act; its connection point lets the sink go.
  bool released = false;
  for (int i = 0; i < 1000 && !released; ++i) {
    log.sink->AddRef();
    // Release returns the remaining count, so the added reference turns the pair into a probe: 1
    // means that only the log still holds the sink and the connection point has given up its
    // reference.
    released = log.sink->Release() == 1;
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(released);
}

}  // namespace
