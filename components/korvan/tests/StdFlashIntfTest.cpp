// The flash interface over a target interface: the parts the wrapper takes, the events, the
// binding's setup source, connection and the checksum capabilities, the monitor extension,
// partial reads, memory filters and the optional arbitration.
#include <gtest/gtest.h>

#include "components/korvan/StdFlashIntf.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "platform/com/ConnectionPoint.h"

namespace {

using platform::ComPtr;

// A target interface with a monitor extension, memory filters and the target events over the
// byte-array fake.
class CFakeDriverTarget : public fakes::CFakeTargIntf,
                          public IZEBHandleMonExt2,
                          public IZEBHandleMemoryFilter,
                          public platform::ConnectionPointContainerImpl {
 public:
  // There is no entry for IZEBDebugArbitration here, so a query for it fails on this fake. The
  // attach test relies on that when it expects both arbitration calls to answer false.
  BEGIN_COM_MAP(CFakeDriverTarget)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBHandleMonExt2)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // ---- IZEBTargIntf ----
  HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) override {
    setup1Type = setup1.vt;
    // punkVal shares its storage with the other variant members, so it is read only when the type
    // says VT_UNKNOWN. The pointer is kept without a reference and serves only for identity checks
    // while the caller still holds the object.
    setup1Object = setup1.vt == VT_UNKNOWN ? setup1.punkVal : nullptr;
    setup2Type = setup2.vt;
    gotHost = host != nullptr;
    return S_OK;
  }
  // The state is set to 3 even when connectAnswer is a failure. A caller that looked at the state
  // alone would take a failed connect for a good one, which is what the E_FAIL step of the connect
  // test checks.
  HRESULT Connect(LONG mode, ULONG* state) override {
    connectMode = mode;
    *state = 3;
    return connectAnswer;
  }
  HRESULT Disconnect(LONG) override { return S_OK; }
  HRESULT GetConnectionState(BSTR*, LONG* state) override {
    *state = monitorState;
    return S_OK;
  }

  // ---- IZEBHandleMonExt2 ----
  HRESULT LoadMonExt(VARIANT, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CheckMonExt(ULONG) override { return S_FALSE; }
  HRESULT ExecMonExt(ULONG start, ULONG bytes, void*, ULONG timeout, ULONG) override {
    // The call is logged before the answer is chosen, so runs with and without a timeout both
    // appear in monExt.
    monExt.push_back(platform::Format("Exec(0x%X, %u, %u)", start, bytes, timeout));
    running = true;
    // A zero timeout answers S_FALSE, any other S_OK. In both cases running stays set until
    // GetMonExtResult collects the result.
    return timeout ? S_OK : S_FALSE;
  }
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG, ULONG* count) override {
    // Each start yields one result: a fetch clears running, and a second fetch without a new
    // ExecMonExt fails.
    if (!running) return E_FAIL;
    // Only the first byte is written although the count reports the whole request, so the buffer
    // needs room for at least one byte and the rest keeps the caller's content.
    static_cast<BYTE*>(buffer)[0] = 0x5A;
    *count = bytes;
    running = false;
    return S_OK;
  }
  HRESULT SetMonExtClient(IZEBMonExtClient* c) override {
    // The client is stored without a reference. Whoever sets it must call ReleaseMonExtClient
    // before the client goes away.
    client = c;
    return S_OK;
  }
  HRESULT ReleaseMonExtClient() override {
    client = nullptr;
    ++clientReleases;
    return S_OK;
  }
  HRESULT MonExtCommand(ULONG value) override {
    monExt.push_back(platform::Format("Command(0x%X)", value));
    return S_OK;
  }
  HRESULT MonExtCommandEnd() override {
    monExt.push_back("CommandEnd");
    return S_OK;
  }

  // ---- IZEBHandleMemoryFilter ----
  HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override {
    // Only the first range is written out, so the caller must pass at least one; further ranges
    // show up only in the count. The id handed back is fixed at 7, so two installed filters could
    // not be told apart.
    filterCalls.push_back(platform::Format("Install(%u, %u, 0x%X+0x%X, %u, 0x%08X, %s)", level, count, ranges[0].start,
                                           ranges[0].size, rights, mode, filter ? "filter" : "none"));
    *id = 7;
    return S_OK;
  }
  HRESULT RemoveFilter(ULONG id) override {
    filterCalls.push_back(platform::Format("Remove(%u)", id));
    return S_OK;
  }
  HRESULT WriteMemDirect(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadMemDirect(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteBlockDirect(ULONG, ULONG, ULONG, const BYTE*) override { return E_NOTIMPL; }
  HRESULT ReadBlockDirect(ULONG, ULONG, ULONG, BYTE*) override { return E_NOTIMPL; }
  HRESULT CalcCRCDirect(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetFilterName(ULONG id, BSTR name) override {
    filterCalls.push_back(platform::Format("Name(%u, %s)", id, platform::BstrToUtf8(name).c_str()));
    return S_OK;
  }
  HRESULT GetFilterName(ULONG, BSTR*) override { return E_NOTIMPL; }

  // Tests fire target events by hand through this source, to the sinks connected to this object.
  platform::EventSource<_IZEBTargIntfEvents> events{this};
  // VT_ERROR is neither of the types the setup test expects, so the test fails if Init is not
  // reached. gotHost starting as true and connectMode as -1 work the same way.
  VARTYPE setup1Type = VT_ERROR, setup2Type = VT_ERROR;
  IUnknown* setup1Object = nullptr;
  bool gotHost = true, running = false;
  LONG connectMode = -1, monitorState = 1;
  HRESULT connectAnswer = S_OK;
  IZEBMonExtClient* client = nullptr;
  int clientReleases = 0;
  std::vector<std::string> monExt, filterCalls;
};

// The same with the debug interface arbitration.
class CArbitratedTarget : public CFakeDriverTarget, public IZEBDebugArbitration {
 public:
  // This map does not chain to the base's map, so the four inherited interfaces are listed again
  // beside the arbitration.
  BEGIN_COM_MAP(CArbitratedTarget)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBHandleMonExt2)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
    COM_INTERFACE_ENTRY(IZEBDebugArbitration)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT IsArbitrationNeeded(LONG* needed) override {
    *needed = 1;
    return S_OK;
  }
  HRESULT Lock(LONG lock) override {
    // The raw argument is kept in call order, so a lock followed by an unlock reads 1, 0.
    locks.push_back(lock);
    return S_OK;
  }
  HRESULT GetArbitration(LONG*) override { return E_NOTIMPL; }
  std::vector<LONG> locks;
};

// Keeps the notifications as text in order of arrival, so one comparison checks both their number
// and their sequence.
class Handler : public CTargetEventHandler {
 public:
  void OnTargetAttached() override { events.push_back("attached"); }
  void OnTargetReleased() override { events.push_back("released"); }
  std::vector<std::string> events;
};

// Members are destroyed in reverse order, so intf_ goes first, while the handler and the target it
// was given still exist.
class StdFlashIntfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&target_), S_OK);
    target_->base = 0x1000;
    target_->memory.assign(0x100, 0xAB);
    intf_.SetEventHandler(&handler_);
    // Several bases of the fake carry their own IUnknown, so the cast has to name one.
    // GetTargetInterface is later compared through the same path.
    intf_.AttachTargetComponent(static_cast<IZEBTargIntf*>(target_.Get()), TRUE);
  }
  // This also runs after a test that has released the target itself, so ReleaseTarget must cope
  // with having nothing attached.
  void TearDown() override { intf_.ReleaseTarget(); }

  ComPtr<CFakeDriverTarget> target_;
  Handler handler_;
  CStdFlashIntf intf_;
};

TEST_F(StdFlashIntfTest, AttachingTakesThePartsAndHearsTheTargetEvents) {
  EXPECT_NE(target_->client, nullptr);
  EXPECT_EQ(intf_.GetTargetInterface(), static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(target_.Get())));
  target_->events.Fire([](_IZEBTargIntfEvents* sink) { return sink->OnConnected(); });
  target_->events.Fire([](_IZEBTargIntfEvents* sink) { return sink->OnTargetHalted(); });
  target_->events.Fire([](_IZEBTargIntfEvents* sink) { return sink->OnDisconnecting(); });
  // Three events give two notifications. The list is compared before the release below, so nothing
  // from that step can mix in.
  EXPECT_EQ(handler_.events, (std::vector<std::string>{"attached", "released"}));
  EXPECT_FALSE(intf_.ArbitrationNeeded());
  EXPECT_FALSE(intf_.LockArbitration());
  intf_.ReleaseTarget();
  EXPECT_EQ(target_->clientReleases, 1);
  // Without a target interface every forward raises.
  BYTE state = 0;
  EXPECT_THROW(intf_.GetTargetState(&state), CZEBException);
  EXPECT_THROW(intf_.ExecuteMonitorExtension(0, 16, &state, 0, 0), CZEBException);
  // A target interface without a monitor extension is refused.
  ComPtr<fakes::CFakeTargIntf> plain;
  ASSERT_EQ(platform::CreateInstance(&plain), S_OK);
  EXPECT_THROW(intf_.AttachTargetComponent(static_cast<IZEBTargIntf*>(plain.Get()), FALSE), CZEBException);
}

TEST_F(StdFlashIntfTest, TheCoreDescriptionIsTheBindingsFirstSetupSource) {
  ComPtr<fakes::CFakeTargIntf> description;
  ASSERT_EQ(platform::CreateInstance(&description), S_OK);
  // A second fake target stands in for the core description, since only the identity of the object
  // passed on is compared.
  EXPECT_TRUE(intf_.InitTarget(static_cast<IZEBTargIntf*>(description.Get())));
  EXPECT_EQ(target_->setup1Type, VT_UNKNOWN);
  EXPECT_EQ(target_->setup1Object, static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(description.Get())));
  EXPECT_EQ(target_->setup2Type, VT_EMPTY);
  EXPECT_FALSE(target_->gotHost);
}

TEST_F(StdFlashIntfTest, ConnectSucceedsByItsResultAndRefreshesTheChecksumFlags) {
  // No capabilities at all: both flags stay 0, the connection stands.
  EXPECT_EQ(intf_.Connect(), 3);
  EXPECT_EQ(target_->connectMode, 1);
  EXPECT_FALSE(intf_.CanChecksum16());
  EXPECT_FALSE(intf_.CanChecksum32());
  // With both capabilities reported as 1, the next Connect raises both flags; they are not picked
  // up before it.
  target_->capabilities = {{291, 1}, {316, 1}};
  EXPECT_EQ(intf_.Connect(), 3);
  EXPECT_TRUE(intf_.CanChecksum16());
  EXPECT_TRUE(intf_.CanChecksum32());
  intf_.Disconnect();
  // Disconnect drops the 16-bit flag, while the 32-bit one keeps the value from the last connect.
  EXPECT_FALSE(intf_.CanChecksum16());
  EXPECT_TRUE(intf_.CanChecksum32());
  target_->connectAnswer = E_FAIL;
  // The fake still writes state 3 here, so the 0 comes from the failed result.
  EXPECT_EQ(intf_.Connect(), 0);
  LONG value = 0;
  EXPECT_TRUE(intf_.QueryTargetValue(316, &value));
  EXPECT_EQ(value, 1);
  target_->monitorState = 3;
  // The state number itself is passed on, not reduced to 0 or 1.
  EXPECT_EQ(intf_.IsConnected(), 3);
}

TEST_F(StdFlashIntfTest, TheMonitorExtensionRunsTheDriverAndHandsOutItsResult) {
  BYTE block[16] = {};
  // False here means the driver was started without waiting, not that it failed: the exchange
  // below still collects its answer.
  EXPECT_FALSE(intf_.ExecuteMonitorExtension(0x20000000, 16, block, 0, 0));
  ULONG answered = 0;
  EXPECT_TRUE(intf_.ExchangeMonitorData(16, block, 0, &answered));
  EXPECT_EQ(answered, 16u);
  EXPECT_EQ(block[0], 0x5A);
  // The first exchange used up the result, so this one fails in the target and is raised as an
  // exception.
  EXPECT_THROW(intf_.ExchangeMonitorData(16, block, 0, &answered), CZEBException);
  EXPECT_TRUE(intf_.ExecuteMonitorExtension(0x20000000, 16, block, 10, 0));
  intf_.LoadMonitorExtension(0x20000000);
  intf_.UnloadMonitorExtension();
  EXPECT_EQ(target_->monExt, (std::vector<std::string>{"Exec(0x20000000, 16, 0)", "Exec(0x20000000, 16, 10)",
                                                       "Command(0x20000000)", "CommandEnd"}));
}

TEST_F(StdFlashIntfTest, APartialReadIsNoRead) {
  // The read of 0x40 bytes at 0x1000 ends at 0x1040, below this limit. The one at 0x1060 ends at
  // 0x10A0, so its last 0x20 bytes lie beyond the limit though still inside the fake's memory.
  target_->readable = 0x1080;
  BYTE bytes[0x40];
  EXPECT_TRUE(intf_.ReadMemory(CFlashIntf::kModuleAccess, 0x1000, 0x40, bytes, 0));
  EXPECT_FALSE(intf_.GetImplementationFlag());
  EXPECT_FALSE(intf_.ReadMemory(CFlashIntf::kModuleAccess, 0x1060, 0x40, bytes, 0));
  EXPECT_TRUE(intf_.GetImplementationFlag());
  // The array has no initialiser; the bytes written come from the first read.
  EXPECT_TRUE(intf_.WriteMemory(CFlashIntf::kModuleAccess, 0x1000, 4, bytes));
}

TEST_F(StdFlashIntfTest, FiltersAreInstalledNamedAndRemoved) {
  const FlashMemRange ranges[] = {{0x1000, 0x400}, {0x2000, 0x200}};
  EXPECT_EQ(intf_.InstallMemoryFilter(16, 2, ranges, 1, 0x80000000u, nullptr), 7u);
  intf_.SetMemoryFilterName(7, "Korvan(FLASH)");
  intf_.RemoveMemoryFilter(7);
  EXPECT_EQ(target_->filterCalls, (std::vector<std::string>{"Install(16, 2, 0x1000+0x400, 1, 0x80000000, none)",
                                                            "Name(7, Korvan(FLASH))", "Remove(7)"}));
}

// A core object of the host that hands out the object carrying its target interface.
class CFakeCore : public platform::ObjectRoot, public IZEBCoreTargIntfAccess {
 public:
  BEGIN_COM_MAP(CFakeCore)
    COM_INTERFACE_ENTRY(IZEBCoreTargIntfAccess)
  END_COM_MAP()
  HRESULT GetTargIntfObject(IUnknown** object) override {
    *object = targIntf;
    // The output is already null at this point, so a failing call leaves no stale pointer with the
    // caller.
    if (!targIntf) return E_FAIL;
    // The caller receives its own reference and must release it, while targIntf itself holds none.
    targIntf->AddRef();
    return S_OK;
  }
  IUnknown* targIntf = nullptr;
};

TEST(StdFlashIntfCoreObject, TheCoresTargetInterfaceAndItsPartsAreTaken) {
  ComPtr<CFakeDriverTarget> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  target->base = 0x1000;
  target->memory.assign(0x10, 0x3C);
  target->capabilities = {{291, 1}};
  ComPtr<CFakeCore> core;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  CStdFlashIntf intf;
  // No target interface behind the core, or a core without the access face: nothing is taken.
  EXPECT_FALSE(intf.AttachCoreObject(static_cast<IZEBCoreTargIntfAccess*>(core.Get())));
  EXPECT_FALSE(intf.AttachCoreObject(static_cast<IZEBTargIntf*>(target.Get())));
  ComPtr<fakes::CFakeTargIntf> plain;
  ASSERT_EQ(platform::CreateInstance(&plain), S_OK);
  core->targIntf = static_cast<IZEBTargIntf*>(plain.Get());
  // The plain fake has no monitor extension. AttachTargetComponent throws for such a target, but
  // this path answers false.
  EXPECT_FALSE(intf.AttachCoreObject(static_cast<IZEBCoreTargIntfAccess*>(core.Get())));

  core->targIntf = static_cast<IZEBTargIntf*>(target.Get());
  ASSERT_TRUE(intf.AttachCoreObject(static_cast<IZEBCoreTargIntfAccess*>(core.Get())));
  EXPECT_EQ(intf.GetTargetInterface(), static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(target.Get())));
  // The checksum flags are already filled by the attach, without a Connect.
  EXPECT_TRUE(intf.CanChecksum16());
  EXPECT_FALSE(intf.CanChecksum32());
  BYTE bytes[4] = {};
  EXPECT_TRUE(intf.ReadMemory(CFlashIntf::kModuleAccess, 0x1000, 4, bytes, 0));
  EXPECT_EQ(bytes[3], 0x3C);
  intf.LoadMonitorExtension(0x20000000);
  EXPECT_EQ(target->monExt, (std::vector<std::string>{"Command(0x20000000)"}));
  const FlashMemRange range{0x1000, 0x10};
  EXPECT_EQ(intf.InstallMemoryFilter(16, 1, &range, 1, 0, nullptr), 7u);
  // The core's link is cut first, so the release has to work with the parts already taken.
  core->targIntf = nullptr;
  intf.ReleaseTarget();
}

TEST(StdFlashIntfArbitration, ArbitrationIsUsedOnlyWhenOffered) {
  ComPtr<CArbitratedTarget> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  CStdFlashIntf intf;
  intf.AttachTargetComponent(static_cast<IZEBTargIntf*>(static_cast<CFakeDriverTarget*>(target.Get())), FALSE);
  EXPECT_TRUE(intf.ArbitrationNeeded());
  EXPECT_TRUE(intf.LockArbitration());
  intf.UnlockArbitration();
  // Asking whether arbitration is needed takes no lock, so only the explicit lock and unlock are
  // recorded.
  EXPECT_EQ(target->locks, (std::vector<LONG>{1, 0}));
  intf.ReleaseTarget();
}

}  // namespace
