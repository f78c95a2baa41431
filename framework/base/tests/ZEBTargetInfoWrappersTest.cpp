// The target description wrappers against fake database entries: keyed queries with present
// and missing keys, the getters' presets, references, the result rules, the database wrapper
// and the private configurations found through a debugger host.
#include <gtest/gtest.h>

#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/ZEBMemDevKeys.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

using fakes::RefCount;
using platform::ComPtr;

namespace {

// Checks the target description wrappers by linking three fake entries, a memory device, a core
// and a controller, and reading them back. A test typically sets fields on a fake, attaches the
// fake's IUnknown with Create and compares the returned int and the out parameter with what was
// set. The usual outcome is 1 for an answer, 0 for S_FALSE and a raised HRESULT for a failure,
// which ThrownBy turns into a comparable value. The links are made in SetUp, and a derived fixture
// further down puts a target database on top of them.
class TargetInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can use the three
    // pointers without checking them.
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&mcu_), S_OK);
    // The entries are linked in both directions: the device and the core lead up to the
    // controller, and its two lists lead down to them. GetMcuInfo of the device test needs the
    // first direction, GetCoreInfo of the controller test the second.
    device_->mcu = mcu_.Get();
    core_->mcu = mcu_.Get();
    mcu_->cores.push_back(core_.Get());
    mcu_->devices.push_back(device_.Get());
  }
  IUnknown* Device() { return device_->GetUnknown(); }

  ComPtr<fakes::CFakeMemDevInfo> device_;
  ComPtr<fakes::CFakeCoreInfo> core_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
};

TEST_F(TargetInfoTest, MemoryDeviceKeysWithTheirPresets) {
  device_->texts[MemDevKeys::kHandler] = "Korvan";
  // Of the numeric keys asked for below, just this one and "Range0Size" are stored. The two others
  // must therefore come back as the caller's default with 0 as the result.
  device_->numbers[MemDevKeys::kInitTimeout] = 8000;
  device_->numbers["Range0Size"] = 0x10000;
  CZEBMemDevInfoWrapper device;
  ASSERT_TRUE(device.Create(Device()));

  std::string text = "old";
  EXPECT_EQ(device.QueryStringEntry(MemDevKeys::kHandler, text), 1);
  EXPECT_EQ(text, "Korvan");
  // A missing key empties the string, even when it held text before.
  EXPECT_EQ(device.QueryStringEntry(MemDevKeys::kFlashModClass, text), 0);
  EXPECT_EQ(text, "");

  struct Case {
    const char* key;
    ULONG defaultValue, expected;
    int found;
  } cases[] = {
      {MemDevKeys::kInitTimeout, MemDevKeys::kInitTimeoutDefault, 8000, 1},
      {MemDevKeys::kChipEraseTimeout, MemDevKeys::kChipEraseTimeoutDefault, 120000, 0},
      {MemDevKeys::kStartAddr, MemDevKeys::kStartAddrDefault, 0xFFFFFFFFu, 0},
      {"Range0Size", MemDevKeys::kRangeSizeDefault, 0x10000, 1},
  };
  for (const Case& c : cases) {
    // The start value equals none of the expected results, so a query that failed to write its out
    // parameter would be noticed. For a missing key the value is still written: kChipEraseTimeout
    // gives 0 as the result and 120000 as the value.
    ULONG value = 12345;
    EXPECT_EQ(device.QueryNumEntry(c.key, c.defaultValue, value), c.found) << c.key;
    EXPECT_EQ(value, c.expected) << c.key;
  }
  // The wide-name forms reach the same entries.
  ULONG value = 0;
  // The default is 0 here, so 8000 can come from nowhere but the entry. The literal has to stay
  // the same text as kInitTimeout.
  EXPECT_EQ(device.QueryNumEntry(u"InitTimeout", 0, value), 1);
  EXPECT_EQ(value, 8000u);
}

TEST_F(TargetInfoTest, MemoryDeviceGetters) {
  // Pairs of start and size: index 0 answers 0x80000000 and 0x20000 below. The second pair has an
  // all-ones start, which serves the case of an external range further down.
  device_->ranges = {{0x80000000u, 0x20000}, {0xFFFFFFFFu, 0x100}};
  device_->driver = "FlashDrv_KRV";
  CZEBMemDevInfoWrapper device;
  ASSERT_TRUE(device.Create(Device()));

  std::string name, text = "stale";
  device.GetName(name);
  // This name is not set in the test. It comes from the fake's own initial state, like the enabled
  // and on-chip flags and the single map variable, so changing those presets in the fake breaks
  // these checks.
  EXPECT_EQ(name, "IROM");
  EXPECT_EQ(device.GetDescription(text), 0);  // none: emptied
  EXPECT_EQ(text, "");
  EXPECT_EQ(device.IsEnabled(), 1);
  EXPECT_EQ(device.IsOnChip(), 1);
  EXPECT_EQ(device.GetNumOfMapVars(), 1u);
  EXPECT_EQ(device.GetExtBusMode(), tagZEBExtBusMode{});  // left unset by the entry
  EXPECT_EQ(device.GetNumOfRanges(), 2u);
  EXPECT_EQ(device.GetRangeSize(0), 0x20000u);
  ULONG start = 0;
  EXPECT_EQ(device.GetRangeStart(0, 0, start), 1);
  EXPECT_EQ(start, 0x80000000u);
  EXPECT_EQ(device.QueryDriver(text), 1);
  EXPECT_EQ(text, "FlashDrv_KRV");
  EXPECT_EQ(device.QueryHandler(text), 0);  // the entry provides no handler text
  EXPECT_EQ(text, "");

  // An external range without a start answers S_FALSE: 0, not an exception.
  device_->onChip = false;
  EXPECT_EQ(device.GetRangeStart(1, 0, start), 0);
  // The out parameter is written even though the result is 0: it held 0x80000000 from the call for
  // range 0 and is all-ones now.
  EXPECT_EQ(start, 0xFFFFFFFFu);
  // Failures of the entry raise with their HRESULT.
  EXPECT_EQ(ThrownBy([&] { device.GetRangeSize(5); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { device.IsRangeInfoValid(); }), E_NOTIMPL);

  CZEBMcuInfoWrapper owner;
  // GetMcuInfo fills an empty wrapper passed by reference. Validity is asserted before GetName
  // because an empty wrapper has no entry to ask.
  device.GetMcuInfo(owner);
  ASSERT_TRUE(owner.IsValid());
  owner.GetName(name);
  EXPECT_EQ(name, "Mcu1");
}

TEST_F(TargetInfoTest, ControllerAndCoreGetters) {
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(mcu_->GetUnknown()));
  std::string text;
  mcu.GetStep(text);
  EXPECT_EQ(text, "BB");
  EXPECT_EQ(mcu.IsEnabled(), 0);
  EXPECT_EQ(mcu.GetIntClock(), 40000000u);
  EXPECT_EQ(mcu.GetNumOfMemDevs(), 1u);

  CZEBCoreInfoWrapper core;
  EXPECT_EQ(mcu.GetCoreInfo(0, core), 1);
  EXPECT_EQ(mcu.GetCoreInfo(1, core), 0);  // beyond the list: S_FALSE, and the slot was emptied
  EXPECT_FALSE(core.IsValid());
  // The lookup of index 1 emptied the wrapper, so the core is fetched again. This is an ASSERT
  // because core getters on an empty wrapper raise E_UNEXPECTED.
  ASSERT_EQ(mcu.GetCoreInfo(0, core), 1);

  // Addresses an entry leaves unset come out all-ones, sizes 0.
  EXPECT_EQ(core.GetCodeRamStartLocal(), 0xFFFFFFFFu);
  EXPECT_EQ(core.GetCodeRamSize(), 0u);
  EXPECT_EQ(core.GetCodeRamStartGlobal(), 0xD4000000u);
  EXPECT_EQ(core.GetDataRamSize(), 0x1000u);

  // No CPU database: 0 and the string left as it was; the entry's E_FAIL is its own answer.
  text = "kept";
  EXPECT_EQ(ThrownBy([&] { core.GetCpuDbPath(text); }), E_FAIL);
  EXPECT_EQ(text, "kept");
  // With 0 the string stays as it was here, whereas GetDescription of the memory device empties
  // it. Callers can't assume one convention for all getters.
  EXPECT_EQ(core.GetProtDescription(text), 0);
  EXPECT_EQ(text, "kept");
  // The fake is changed after the wrapper was attached and the next call sees it, so this path is
  // asked from the entry again and not cached by the wrapper.
  core_->cpuDb = "zircel2.dat";
  EXPECT_EQ(core.GetCpuDbPath(text), 1);
  EXPECT_EQ(text, "zircel2.dat");

  GUID clsid{};
  EXPECT_EQ(core.GetDbgSrvGuid(clsid), 0);
  EXPECT_EQ(core.GetTargIntfGuid(clsid), 1);
  EXPECT_EQ(clsid, CLSID_FakeComponent);
  core.GetVisibleName(text, 1);
  EXPECT_EQ(text, "Mcu1.Core");

  ULONG address = 0;
  EXPECT_EQ(core.GetRegAddrFromName("PSW", address), 1);
  EXPECT_EQ(address, 0xFE04u);
  EXPECT_EQ(core.GetRegAddrFromName("NONE", address), 0);
  EXPECT_EQ(core.GetRegNameFromAddr(0x1234, text), 0);
  EXPECT_EQ(text, "?");  // copied also for S_FALSE
  // A null name raises E_OUTOFMEMORY, not an invalid argument code. The null key of QueryNumEntry
  // in the next test behaves alike.
  EXPECT_EQ(ThrownBy([&] { core.GetRegAddrFromName(nullptr, address); }), E_OUTOFMEMORY);
}

TEST_F(TargetInfoTest, EmptyWrappersAndFailingEntriesRaise) {
  CZEBMemDevInfoWrapper device;
  CZEBCoreInfoWrapper core;
  std::string text;
  ULONG value = 0;
  EXPECT_EQ(ThrownBy([&] { device.QueryStringEntry("Handler", text); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { device.IsEnabled(); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { core.GetWordSize(); }), E_UNEXPECTED);
  EXPECT_EQ(device.GetDisp(), nullptr);  // never raises
  EXPECT_FALSE(static_cast<int>(device));

  ASSERT_TRUE(device.Create(Device()));
  // The cast picks the narrow overload. There is a wide-name form as well, so a bare nullptr would
  // be ambiguous and not compile.
  EXPECT_EQ(ThrownBy([&] { device.QueryNumEntry(static_cast<const char*>(nullptr), 0, value); }), E_OUTOFMEMORY);
  // An error from the entry passes through with its own code. It isn't treated like a missing key,
  // which would give 0 and the default.
  device_->failWith = E_ACCESSDENIED;
  EXPECT_EQ(ThrownBy([&] { device.QueryNumEntry("Mode", 0, value); }), E_ACCESSDENIED);
  EXPECT_EQ(ThrownBy([&] { device.GetName(text); }), E_ACCESSDENIED);
}

TEST_F(TargetInfoTest, OneReferencePerPointerAndCopiesHoldTheirOwn) {
  // The fixture holds references of its own, so the counts below are compared with this starting
  // value and not with fixed numbers.
  const ULONG before = RefCount(Device());
  {
    CZEBMemDevInfoWrapper device;
    ASSERT_TRUE(device.Create(Device()));
    EXPECT_EQ(RefCount(Device()), before + 1);
    // The dispatch pointer is fetched on the first GetDisp, not in Create, which is why the count
    // goes from +1 to +2 just here.
    ASSERT_NE(device.GetDisp(), nullptr);
    EXPECT_EQ(RefCount(Device()), before + 2);  // the dispatch twin holds its own

    // A null object leaves the wrapper as it was.
    EXPECT_EQ(device.Create(nullptr), 0);
    EXPECT_TRUE(device.IsValid());

    CZEBMemDevInfoWrapper copy(device);
    // Copying a wrapper with a twin takes two references, one for each pointer: 2 + 2 = 4.
    // Destroying the source gives its two back and leaves the copy usable.
    EXPECT_EQ(RefCount(Device()), before + 4);
    device.Destroy();
    EXPECT_EQ(RefCount(Device()), before + 2);
    EXPECT_EQ(copy.GetNumOfMapVars(), 1u);

    // Assigning a bare interface pointer takes one reference and no twin: 2 for the copy and 1 for
    // the device make 3. The next assignment drops the copy's two and takes one, so 2 remain.
    device = static_cast<IZEBMemDevInfo*>(copy);
    EXPECT_EQ(RefCount(Device()), before + 3);
    copy = device;
    EXPECT_EQ(RefCount(Device()), before + 2);  // the copy's twin went with the assignment

    // Attaching the pointer it already holds keeps the object alive.
    EXPECT_EQ(copy.Create(static_cast<IUnknown*>(copy)), 1);
    EXPECT_EQ(RefCount(Device()), before + 2);
  }
  EXPECT_EQ(RefCount(Device()), before);

  // The core has no dispatch twin: the refusal is ignored.
  CZEBCoreInfoWrapper core;
  ASSERT_TRUE(core.Create(core_->GetUnknown()));
  EXPECT_EQ(core.GetDisp(), nullptr);
}

// A storage node for the private configurations: any object that offers DIZEBStorage.
class CStubNode : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBStorage> {
 public:
  BEGIN_COM_MAP(CStubNode)
    COM_INTERFACE_ENTRY(DIZEBStorage)
  END_COM_MAP()
  HRESULT GetName(BSTR* name) override { return fakes::GiveText(nodeName, name); }
// Gives the remaining interface methods a body, since a class with pure virtual methods can't be
// instantiated. GetName is the one call with a real answer, which is enough for telling the nodes
// apart.
#define KRV_STUB(signature) \
  HRESULT signature override { return E_NOTIMPL; }
  KRV_STUB(IsReadOnly(LONG*))
  KRV_STUB(GetType(LONG*))
  KRV_STUB(GetPath(BSTR*))
  KRV_STUB(OpenKey(BSTR, LONG, DIZEBStorage**))
  KRV_STUB(RemoveKey(BSTR))
  KRV_STUB(ExistEntry(BSTR, LONG*))
  KRV_STUB(RemoveEntry(BSTR))
  KRV_STUB(WriteLong(BSTR, LONG, LONG, LONG))
  KRV_STUB(ReadLong(BSTR, LONG, LONG*))
  KRV_STUB(WriteDouble(BSTR, DOUBLE))
  KRV_STUB(ReadDouble(BSTR, DOUBLE, DOUBLE*))
  KRV_STUB(WriteString(BSTR, BSTR))
  KRV_STUB(ReadString(BSTR, BSTR*))
  KRV_STUB(WriteFlag(BSTR, LONG, LONG))
  KRV_STUB(ReadFlag(BSTR, LONG, LONG*))
  KRV_STUB(CreateEnum(DIZEBStorageEnum**))
  KRV_STUB(GetValid(LONG*))
  KRV_STUB(GetFileModified(LONG*))
  KRV_STUB(GetSaveOnWrite(LONG*))
  KRV_STUB(SetSaveOnWrite(LONG))
  KRV_STUB(Save())
  KRV_STUB(RenameElement(BSTR, BSTR))
  KRV_STUB(Copy(DIZEBStorage*))
  KRV_STUB(GetFolder(BSTR*))
  KRV_STUB(WritePath(BSTR, BSTR, VARIANT))
  KRV_STUB(ReadPath(BSTR, VARIANT, BSTR*))
  KRV_STUB(WriteText(BSTR, BSTR))
  KRV_STUB(ReadText(BSTR, BSTR*))
  KRV_STUB(RemoveText(BSTR))
  KRV_STUB(GetParent(DIZEBStorage**))
  KRV_STUB(GetRoot(DIZEBStorage**))
  KRV_STUB(WriteInt64(BSTR, LONGLONG, LONG, LONG))
  KRV_STUB(ReadInt64(BSTR, LONGLONG, LONGLONG*))
  KRV_STUB(GetNodeModified(LONG*))
  KRV_STUB(ReadStringExt(BSTR, LONG, BSTR*))
#undef KRV_STUB
  std::string nodeName;
};

ComPtr<DIZEBStorage> StubNode(const char* name) {
  ComPtr<CStubNode> node;
  // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
  // function that returns one. The returned pointer holds its own reference, which keeps the node
  // alive after the local one is released.
  EXPECT_EQ(platform::CreateInstance(&node), S_OK);
  node->nodeName = name;
  return node.As<DIZEBStorage>();
}

TEST_F(TargetInfoTest, PrivateConfigurationsOwnAndByName) {
  // The node stored under "." is the one that kOwnStorage finds. The second node is what the fake
  // hands out when a configuration has to be made, and the different names show which of them was
  // opened.
  device_->config["."] = StubNode("IROM");
  device_->madeConfig = StubNode("made");
  CZEBMemDevInfoWrapper device;
  ASSERT_TRUE(device.Create(Device()));

  CZEBStorageWrapper storage;
  ASSERT_EQ(device.AccPrivateConfig(MemDevKeys::kOwnStorage, storage), 1);
  std::string name;
  storage.GetName(name);
  EXPECT_EQ(name, "IROM");
  EXPECT_EQ(device.AccPrivateInfo(MemDevKeys::kFlashModDef, storage), 0);  // only opened
  EXPECT_EQ(device.AccPrivateConfig(MemDevKeys::kBravelIntf, storage), 1);  // created when missing
  storage.GetName(name);
  EXPECT_EQ(name, "made");
  device.RemovePrivateConfig(MemDevKeys::kBravelIntf);
  EXPECT_EQ(device_->removed, std::vector<std::string>{"BravelIntf"});
}

TEST_F(TargetInfoTest, PrivateStoragesThroughTheDebugServerOrTheDesktop) {
  ComPtr<fakes::CFakeDebugServer> server;
  ComPtr<fakes::CFakeDesktop> desktop;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  ASSERT_EQ(platform::CreateInstance(&desktop), S_OK);
  // The lookup runs along a chain: desktop to debug server, server to core, core to controller.
  // The core and the controller both have a "Trace" node, so the node name proves at which link
  // the search ended.
  server->core = core_->GetUnknown();
  desktop->server = server->GetUnknown();
  core_->config["Trace"] = StubNode("core trace");
  mcu_->config["Trace"] = StubNode("mcu trace");

  std::string name;
  CZEBPrivCoreInfoStorage coreStorage("Trace", server->GetUnknown());
  ASSERT_TRUE(coreStorage.IsValid());
  coreStorage.GetName(name);
  EXPECT_EQ(name, "core trace");

  CZEBPrivMcuInfoStorage mcuStorage("Trace", server->GetUnknown());
  ASSERT_TRUE(mcuStorage.IsValid());
  mcuStorage.GetName(name);
  EXPECT_EQ(name, "mcu trace");

  // A desktop leads to its current debug server, for the controller's storage only.
  CZEBPrivMcuInfoStorage viaDesktop("Trace", desktop->GetUnknown());
  EXPECT_TRUE(viaDesktop.IsValid());
  // The desktop was asked exactly once, with 0. The check comes before the core storage is tried
  // with the same desktop.
  EXPECT_EQ(desktop->asked, std::vector<LONG>{0});
  CZEBPrivCoreInfoStorage coreViaDesktop("Trace", desktop->GetUnknown());
  EXPECT_FALSE(coreViaDesktop.IsValid());

  // A copy holds its own storage and keeps the name; a failing step gives 0 and an empty
  // wrapper.
  CZEBPrivMcuInfoStorage copy(mcuStorage);
  EXPECT_EQ(copy.GetConfigName(), "Trace");
  EXPECT_TRUE(copy.IsValid());
  // This constructor stores the name alone and opens nothing; CreateStorage does the search later.
  // No "Nothing" configuration exists on the controller, so the search fails at its last step.
  CZEBPrivMcuInfoStorage missing("Nothing");
  EXPECT_EQ(missing.CreateStorage(server->GetUnknown()), 0);
  EXPECT_EQ(missing.CreateStorage(nullptr), 0);
  EXPECT_FALSE(missing.IsValid());
  // The copy still holds a valid storage at this point. Cutting the chain at the core shows that a
  // failed CreateStorage also drops what was held before, so a stale storage doesn't survive.
  server->core.Reset();
  EXPECT_EQ(copy.CreateStorage(server->GetUnknown()), 0);
  EXPECT_FALSE(copy.IsValid());
}

class TargbaseTest : public TargetInfoTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, because it creates the controller that is put into the
    // database's list below.
    TargetInfoTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&targbase_), S_OK);
    targbase_->mcus.push_back(mcu_.Get());
    targbase_->numbers["Version"] = 2;
  }
  ComPtr<fakes::CFakeTargbase> targbase_;
};

TEST_F(TargbaseTest, LoadsConfigurationsAndWalksControllers) {
  CZEBTargbaseWrapper targbase;
  targbase.Create(targbase_->GetUnknown(), FALSE);
  EXPECT_EQ(targbase.IsInfoFileLoaded(), 0);
  EXPECT_EQ(targbase.LoadInfoFile("board.cfg"), 1);
  EXPECT_EQ(targbase.LoadInfoFile(std::string("cancel.cfg")), 0);
  EXPECT_EQ(ThrownBy([&] { targbase.LoadInfoFile("missing.cfg"); }), E_FAIL);

  // With a window and an empty path the database chooses; its path comes back.
  std::string path;
  // The handle is a dummy; the fake just records that a window was given. The empty string is both
  // the request to choose and the place for the chosen path.
  EXPECT_EQ(targbase.LoadInfoFile(reinterpret_cast<HWND>(1), path), 1);
  EXPECT_EQ(path, "/targets/chosen.cfg");
  // Index 3 is the fourth load: the accepted, the cancelled and the failing one before it are
  // recorded as well.
  EXPECT_EQ(targbase_->calls[3], "Load:<null>:window");
  EXPECT_EQ(targbase.GetInfoFilePath(path), 1);
  EXPECT_EQ(path, "/targets/chosen.cfg");

  std::string text;
  EXPECT_EQ(targbase.GetDescription(text), 1);
  EXPECT_EQ(text, "Board with /targets/chosen.cfg");
  EXPECT_EQ(targbase.GetNumOfMcus(), 1u);
  CZEBMcuInfoWrapper mcu;
  ASSERT_EQ(targbase.GetMcuInfo(0, mcu), 1);
  mcu.GetType(text);
  EXPECT_EQ(text, "Zircel2");

  ULONG value = 0;
  // The default 1 differs from the stored 2, so the value must come from the database.
  EXPECT_EQ(targbase.QueryNumEntry("Version", 1, value), 1);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(targbase.QueryStringEntry("Description", text), 0);
  EXPECT_EQ(text, "");

  // The path still holds the chosen file when the call is made, and the new path replaces it.
  EXPECT_EQ(targbase.CreateInfoFile(reinterpret_cast<HWND>(1), path, nullptr), 1);
  EXPECT_EQ(path, "/targets/new.cfg");
  EXPECT_EQ(targbase_->calls.back(), "Create:<null>:window:<null>");
  EXPECT_EQ(targbase.EditInfoFile(nullptr, "board.cfg", "note"), 1);
  EXPECT_EQ(targbase_->calls.back(), "Edit:board.cfg:note");

  // No selection is set in the fake yet, so this counts as a cancel and gives 0 without raising.
  // Setting one makes the same call succeed.
  EXPECT_EQ(targbase.SelTargbase(nullptr, 0, text), 0);  // cancelled
  targbase_->selection = "/targets/other.cfg";
  EXPECT_EQ(targbase.SelTargbase(nullptr, 0, text), 1);
  EXPECT_EQ(text, "/targets/other.cfg");

  targbase.CloseInfoFile();
  EXPECT_EQ(targbase.GetDescription(text), 0);
  EXPECT_EQ(text, "");
}

TEST_F(TargbaseTest, OptionsAndAutomationWithAndWithoutTheirInterfaces) {
  CZEBTargbaseWrapper targbase;
  std::string path = "kept";
  // Empty: these answer 0 and never raise.
  EXPECT_EQ(targbase.GetInfoFilePath(path), 0);
  EXPECT_EQ(targbase.GetLoadCpuDbs(), 0);
  EXPECT_EQ(ThrownBy([&] { targbase.IsInfoFileLoaded(); }), E_UNEXPECTED);

  const ULONG before = RefCount(targbase_->GetUnknown());
  targbase.Create(targbase_->GetUnknown(), FALSE);
  EXPECT_EQ(targbase.GetLoadCpuDbs(), 1);
  targbase.SetLoadCpuDbs(0);
  targbase.SetCheckFamilyRequired(1);
  EXPECT_EQ(targbase_->loadCpuDbs, 0);
  EXPECT_EQ(targbase.GetCheckFamilyRequired(), 1);
  ASSERT_NE(targbase.GetDisp(), nullptr);
  // Three references: the database pointer, the options interface and the dispatch twin.
  EXPECT_EQ(RefCount(targbase_->GetUnknown()), before + 3);
  targbase.Destroy();  // releases the twin and the options too
  EXPECT_EQ(RefCount(targbase_->GetUnknown()), before);

  ComPtr<fakes::CFakeTargbaseBare> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  // The field starts at 1 so that both directions can be checked without the options interface:
  // setting 0 doesn't reach the object, and the getter answers 0 although the field is 1.
  bare->checkFamily = 1;
  targbase.Create(bare->GetUnknown(), FALSE);
  targbase.SetCheckFamilyRequired(0);
  EXPECT_EQ(bare->checkFamily, 1);
  EXPECT_EQ(targbase.GetCheckFamilyRequired(), 0);
  EXPECT_EQ(targbase.GetInfoFilePath(path), 0);
  EXPECT_EQ(path, "kept");
}

}  // namespace
