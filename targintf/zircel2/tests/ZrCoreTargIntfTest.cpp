// The second-generation core target interface: creation by ProgID over krvtarg's generic object
// and the version handshake against stand-in inner objects, initialisation from the simulated
// board's generated configuration, the retrying primitives, the cold start writes, the emulation
// memory rules and the mirror over a recording port, and the whole road against LOMA and krvsim
// (zr-newer.ini): connect, memory through the default map, registers, reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBIPTrace.h"
#include "interfaces/ZEBTargbase.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/SuspendDlg.h"
#include "targintf/common/tests/HandshakeTest.h"
#include "targintf/zircel2/PvxCoreBridge.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/FakeSymbolServer.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using ZrBase = TargIntfBaseImpl<CoZrCoreTargIntf, IZrCoreTargIntf>;

constexpr ULONG kRam = 0xD0000000;  // zr-newer.ini's RAM, 64 KiB
constexpr ULONG kRegs = 0xF8810000;  // its core register block
constexpr ULONG kPart = 0x1153C083;

// ---------------------------------------------------------------- the version handshake

using handshake_test::TargIntfHandshake;

INSTANTIATE_TEST_SUITE_P(ZrCore, TargIntfHandshake,
                         ::testing::Values(handshake_test::Family{
                             "ZrCore", &ZrBase::SetInnerCreator, platform::CreatorOf<CoZrCoreTargIntf>,
                             "Zr2CoreTargIntf", "Zircel2-Core Target Interface", "0.6.11"}),
                         [](const auto& info) { return std::string(info.param.family); });

// ---------------------------------------------------------------- the bench

// The simulated board's generated configuration as the target database: krv.ini names its types
// file, the registry names krv.ini.
void LoadZrNewer(TempDir& install, ComPtr<IZEBTargbase>& db, ComPtr<IZEBCoreInfo>& core,
                 const std::string& board = "zr-newer", ULONG coreIndex = 0) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + board;
  const std::string ini = install.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  std::ifstream file(share + "/Targets/" + board + ".cfg", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::ofstream(install / "board.cfg", std::ios::binary) << file.rdbuf();
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db), S_OK);
  VARIANT empty{};
  ASSERT_EQ(db->Init(empty, empty, nullptr), S_OK);
  BSTR path = Bstr(install / "board.cfg").Detach();
  ASSERT_EQ(db->LoadInfoFile(&path, nullptr), S_OK);
  SysFreeString(path);
  ComPtr<IZEBMcuInfo> mcu;
  ASSERT_EQ(db->GetMcuInfo(0, &mcu), S_OK);
  ASSERT_EQ(mcu->GetCoreInfo(coreIndex, &core), S_OK);
}

// A debug server that keeps its own configuration profile (the owner's values live there) and
// whose current core is the board's.
class CZrOwnerProfile : public CZebCfgProfile, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CZrOwnerProfile)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = core;
    if (core) core->AddRef();
    return core ? S_OK : E_FAIL;
  }
  IUnknown* core = nullptr;
};

template <class Base>
class ZrCoreBench : public Base {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so"})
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
  // The object in this process (a test can reach its members), with its generic faces.
  void Create() {
    ASSERT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoZrCoreTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
  }
  void CreateAndInit(CZrOwnerProfile* owner = nullptr) {
    ASSERT_NO_FATAL_FAILURE(LoadZrNewer(install_, db_, core_, board_, coreIndex_));
    ASSERT_NO_FATAL_FAILURE(Create());
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    if (owner) owner->core = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, static_cast<IZEBDebugServer*>(owner)), S_OK) << LastError();
  }
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  bool Stored(const std::string& name) {
    CZEBUtilitiesWrapper utilities;
    ComPtr<IUnknown> object;
    return utilities.Create() && utilities.GetObject(&object, name.c_str(), "") && object;
  }
  // The memory access object the core hands out for a path, as interface I.
  template <class I>
  ComPtr<I> MemAccessOf(DWORD path) {
    ComPtr<IOuterServiceProvider> services;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
    ComPtr<I> access;
    EXPECT_EQ(services->QueryService(path ? SID_ZrMemAccessPath1 : SID_ZrMemAccessPath0, platform::IidOf<I>(),
                                      reinterpret_cast<void**>(&access)),
              S_OK);
    return access;
  }
  LONG RunState() {
    LONG state = -1;
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    base->GetRunState(&state);
    return state;
  }

  TempDir home_, install_;
  // The generated board whose core the object serves.
  std::string board_ = "zr-newer";
  ULONG coreIndex_ = 0;
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoZrCoreTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

using ZrCoreTargIntfTest = ZrCoreBench<::testing::Test>;

TEST_F(ZrCoreTargIntfTest, ByProgIdOneIdentityWithItsOwnServices) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreateInstanceByProgId(kZrCoreTargIntfProgId, &object), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(family.Get()), identity.Get());
  // The generic object's interfaces come from the inner object and lead back to this one.
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  ComPtr<IUnknown> back;
  ASSERT_EQ(component->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.Get(), identity.Get());
  Bstr description, name;
  ASSERT_EQ(component->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "Zr2CoreTargIntf");

  ComPtr<IOuterServiceProvider> services;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  void* out = &out;
  EXPECT_EQ(services->QueryService(SID_ZrMemAccessPath0, IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(services->QueryService(SID_ZrPravCfg, IID_IUnknown, nullptr), E_POINTER);
  ComPtr<IOuterConnectionPointContainer> points;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&points)), S_OK);
  IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(&out);
  EXPECT_EQ(points->FindConnectionPoint(IID_IUnknown, &point), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point, nullptr);
  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&errorInfo)), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<IZrCoreTargIntf>()), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<IZEBComponent>()), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<ITargIntfConnection>()), S_FALSE);
  ComPtr<IZrCoreTargIntf> own;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&own)), S_OK);
  EXPECT_EQ(own->IsAvailable(), 1);
  // Five operations: 4 answers S_OK, the slots after it E_NOTIMPL.
  EXPECT_EQ(own->Reserved4(), S_OK);
  EXPECT_EQ(own->Reserved5(), E_NOTIMPL);
  EXPECT_EQ(own->Reserved6(), E_NOTIMPL);
  EXPECT_EQ(own->Reserved7(), E_NOTIMPL);

  Bstr version;
  ComPtr<IZEBVersionInfo> info;
  ASSERT_EQ(family->GetVersion(&info, &version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel2 JTAG/PRAV Target Interface V0.6.11");
  EXPECT_TRUE(info);
}

TEST_F(ZrCoreTargIntfTest, InitialisesFromTheGeneratedConfigurationAndExitStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  CInfo& info = *self_->Info();
  EXPECT_EQ(info.m_coreName.GetItemValue(), "CPU0");
  EXPECT_TRUE(info.m_isMaster.GetItemValue());
  EXPECT_EQ(info.m_coreRegsBaseAddr.GetItemValue(), kRegs);
  EXPECT_EQ(info.m_psprBaseAddr.GetItemValue(), 0xF8800000u);
  EXPECT_EQ(info.m_dsprBaseAddr.GetItemValue(), 0xD0000000u);
  EXPECT_EQ(info.m_icacheBaseAddr.GetItemValue(), 0xF8A00000u);
  EXPECT_EQ(info.m_expectedJtagId.GetItemValue(), kPart);
  EXPECT_EQ(info.m_pcon1Addr.GetItemValue(), kRegs + 0x9204);
  EXPECT_EQ(info.m_pllCalc.GetItemValue(), "");
  EXPECT_FALSE(self_->PllCalc().IsValid());
  EXPECT_FALSE(self_->ProfileClient().IsConnected());  // no owner
  // Nothing builds a suspend configuration.
  ComPtr<ITargIntfGetSuspendCfg> suspend;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&suspend)), S_OK);
  ComPtr<IUnknown> suspendCfg;
  EXPECT_EQ(suspend->GetSuspendCfg(&suspendCfg), E_FAIL);
  EXPECT_EQ(self_->GetTimerMode(), 0u);  // no "PtmMode": no target timer
  // The profile is the core's section "Zr2CoreTargIntf".
  EXPECT_EQ(self_->Setup()->m_portType.GetItemValue(), 2);
  EXPECT_EQ(self_->Setup()->m_maxJtagClk.GetItemValue(), 10000u);
  // The trigger configuration and the trigger switch handler of the master core exist.
  ComPtr<ITargIntfGetPravCfg> prav;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&prav)), S_OK);
  ComPtr<IUnknown> cfg;
  EXPECT_EQ(prav->GetPravCfg(&cfg), S_OK);
  ComPtr<ITargIntfDebugSystemHandling> handling;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&handling)), S_OK);
  ComPtr<IUnknown> hesk;
  EXPECT_EQ(handling->GetDebugSystem(&hesk), S_OK);
  hesk = nullptr;
  cfg = nullptr;
  const std::string name = self_->RegistrationName();
  EXPECT_EQ(name, "ZRNEWER.CPU0.TargIntf");
  EXPECT_TRUE(Stored(name));
  component_->Cleanup();
  component_ = nullptr;
  EXPECT_FALSE(Stored(name));
}

TEST_F(ZrCoreTargIntfTest, MemoryAccessObjectsAndTheDcacheHandlerLiveFromInitToExit) {
  // Unbound, every access fails; a null buffer is refused first.
  ComPtr<CoMemAccess> unbound;
  ASSERT_EQ(platform::CreateInstance(&unbound), S_OK);
  BYTE bytes[4] = {};
  ULONG value = 0;
  EXPECT_EQ(unbound->Read(kRam, 4, nullptr), E_POINTER);
  EXPECT_EQ(unbound->Write(kRam, 4, nullptr), E_POINTER);
  EXPECT_EQ(unbound->Read(kRam, 4, bytes), E_FAIL);
  EXPECT_EQ(unbound->ReadMem(3, kRam, &value), E_FAIL);
  EXPECT_EQ(unbound->WriteBlock(0, kRam, 4, bytes, nullptr), E_FAIL);

  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  ComPtr<IZebMemAccess> path0 = MemAccessOf<IZebMemAccess>(0), path1 = MemAccessOf<IZebMemAccess>(1);
  ASSERT_TRUE(path0 && path1);
  EXPECT_NE(path0.Get(), path1.Get());
  EXPECT_TRUE(MemAccessOf<IZEBMemoryAccessFilter>(1));
  // Bound but not connected: the core refuses the target access.
  EXPECT_EQ(path0->Read(kRam, 4, bytes), E_FAIL);

  CoDcacheHandler* dcache = self_->DcacheHandler();
  ASSERT_TRUE(dcache);
  LONG count = -2, index = 0;
  EXPECT_EQ(dcache->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  VARIANT word{}, first{}, second{};
  EXPECT_EQ(dcache->GetFirstWord(0, &word), E_INVALIDARG);
  EXPECT_EQ(dcache->GetSecondWord(0, nullptr), E_POINTER);
  first.vt = second.vt = VT_I4;
  first.lVal = 0x1000;
  second.lVal = 0x2000;
  EXPECT_EQ(dcache->Add(first, second, &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(dcache->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  second.vt = VT_EMPTY;
  EXPECT_EQ(dcache->Add(first, second, &index), E_INVALIDARG);
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(dcache->RemoveAll(&done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(dcache->Load(nullptr), E_POINTER);
  EXPECT_EQ(dcache->Save(path0.Get()), E_INVALIDARG);  // no storage node
  // The count through the automation surface.
  ComPtr<IDispatch> automation;
  ASSERT_EQ(dcache->QueryInterface(IID_PPV_ARGS(&automation)), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(u"GetCount");
  DISPID id = 0;
  ASSERT_EQ(automation->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  DISPPARAMS none{};
  VARIANT result{};
  ASSERT_EQ(automation->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);

  // Exit lets both go: the objects a client still holds are unbound.
  component_->Cleanup();
  component_ = nullptr;
  EXPECT_EQ(self_->DcacheHandler(), nullptr);
  EXPECT_EQ(path0->Read(kRam, 4, bytes), E_FAIL);
  ComPtr<IOuterServiceProvider> services;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  void* out = &out;
  EXPECT_EQ(services->QueryService(SID_ZrMemAccessPath1, IID_IUnknown, &out), E_NOINTERFACE);
}

TEST_F(ZrCoreTargIntfTest, TheSetupObjectTellsItsClientsWhatChanged) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  ComPtr<ITargIntfGetCompSetup> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IDispatch> object;
  ASSERT_EQ(access->GetCompSetup(&object), S_OK);
  ComPtr<DIZEBCompSetup> setup;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&setup)), S_OK);
  std::vector<std::string> events;
  ComPtr<IDispatch> sink;
  ASSERT_EQ(platform::CreateDispatchSink(
                DIID__DZEBCompSetupEvents,
                [&](DISPID id, DISPPARAMS* params) {
                  std::string name;
                  if (params && params->cArgs == 1) name = platform::BstrToUtf8(params->rgvarg[0].bstrVal);
                  events.push_back(std::to_string(id) + name);
                  return S_OK;
                },
                &sink),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(setup.Get(), sink.Get(), DIID__DZEBCompSetupEvents, &cookie), S_OK);

  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = 3;
  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(setup->SetValue(Bstr("MaxAccRetry").Get(), value, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(self_->Setup()->m_maxAccRetry.GetItemValue(), 3u);
  EXPECT_EQ(setup->UpdateAll(), S_OK);
  EXPECT_EQ(events, (std::vector<std::string>{"1MaxAccRetry", "2"}));
  // The item's change also reaches the setup's change mask, which the core's setup apply reads.
  EXPECT_NE(self_->Setup()->GetChangedMask(), 0u);
  platform::Unadvise(setup.Get(), DIID__DZEBCompSetupEvents, &cookie);
}

TEST_F(ZrCoreTargIntfTest, ExitEndsAnOpenSetupSheetAsCancelled) {
  ASSERT_NO_FATAL_FAILURE(CreateAndInit());
  platform::DialogTemplate sheet;
  sheet.style = WS_POPUP | WS_VISIBLE;
  sheet.cx = 100;
  sheet.cy = 60;
  HWND window = CreateDialogIndirectParam(nullptr, sheet, nullptr, nullptr, 0);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsWindowVisible(window));
  self_->SetSetupSheet(window);
  component_->Cleanup();
  component_ = nullptr;
  EXPECT_FALSE(IsWindowVisible(window));  // EndDialog hides a modeless sheet
  DestroyWindow(window);
}

TEST_F(ZrCoreTargIntfTest, TheProfileClientFollowsTheOwnersProfileUntilExit) {
  ComPtr<CZrOwnerProfile> owner;
  ASSERT_EQ(platform::CreateInstance(&owner), S_OK);
  ASSERT_NO_FATAL_FAILURE(CreateAndInit(owner.Get()));
  CZebCfgProfileClientImpl& client = self_->ProfileClient();
  EXPECT_TRUE(client.IsConnected());
  EXPECT_TRUE(client.IsAdvised());
  component_->Cleanup();
  component_ = nullptr;
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.IsAdvised());
  owner->core = nullptr;
}

// ---------------------------------------------------------------- over a recording port

// Records "W<mode> <address> q<quiet>", "WB<mode> <address> <count>", "RB<mode> <address> <count>";
// answers writeAnswer and blockAnswer, and reads from `memory` (0xEE elsewhere).
class CZrRecordingPort final : public CZircelPort {
 public:
  CZrRecordingPort() : CZircelPort(nullptr, nullptr, nullptr) {}
  ~CZrRecordingPort() = default;
  static void Destroy(CZircelPort* port) { delete static_cast<CZrRecordingPort*>(port); }

  std::vector<std::string> log;
  std::map<DWORD, BYTE> memory;
  std::vector<BYTE> written;
  int writeAnswer = kMemOk, blockAnswer = kMemOk, checksumAnswer = kMemOk;
  BOOL timeMeasurement = FALSE;

  BOOL SupportsTimeMeasurement() override { return timeMeasurement; }

  int Write(DWORD mode, DWORD, DWORD address, DWORD value, DWORD mask, BOOL quiet) override {
    log.push_back(Text("W%lX %08lX q%lu", mode, address, static_cast<DWORD>(quiet)));
    run.push_back(Text("%08lX=%lX/%lX", address, value, mask));
    return writeAnswer;
  }
  // Arbitration: the modes asked for; the grant the other tool leaves this side.
  std::vector<BOOL> arbitrationRequests;
  BOOL arbitrationGranted = FALSE;
  BOOL RequestArbitration(BOOL request, BOOL* granted) override {
    arbitrationRequests.push_back(request);
    *granted = arbitrationGranted;
    return TRUE;
  }
  BOOL GetArbitration(BOOL* granted) override {
    *granted = arbitrationGranted;
    return TRUE;
  }
  int Read(DWORD, DWORD, DWORD, DWORD* value) override {
    *value = 0;
    return kMemOk;
  }
  int WriteBlock(DWORD mode, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray*) override {
    log.push_back(Text("WB%lX %08lX %lu", mode, address, size));
    written.assign(data, data + size);
    return blockAnswer;
  }
  int ReadBlock(DWORD mode, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray*) override {
    log.push_back(Text("RB%lX %08lX %lu", mode, address, size));
    for (DWORD i = 0; i < size; ++i) buffer[i] = memory.count(address + i) ? memory[address + i] : 0xEE;
    return blockAnswer;
  }
  int Checksum(DWORD, DWORD, DWORD, DWORD* checksum) override {
    *checksum = 0x1234;
    return checksumAnswer;
  }
  BOOL Init(DWORD, CZEBStorageWrapper*) override { return TRUE; }
  int connects = 0, disconnects = 0;
  BOOL Connect(DWORD, DWORD, IUnknown*, BOOL*) override { return ++connects, TRUE; }
  BOOL DisconnectDevice() override { return ++disconnects, TRUE; }
  BOOL Reset(BOOL*) override { return TRUE; }
  BOOL EnablePrav(BOOL, BOOL*) override { return TRUE; }
  BOOL GetTraceStatus(BYTE*) override { return FALSE; }
  BOOL ReadTraceRecords(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  void GetTraceInfo(WORD*) override {}
  BOOL EnableTrace() override { return FALSE; }
  BOOL DisableTrace() override { return FALSE; }
  BOOL WriteStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  int listAnswer = kMemFailed;
  int WriteList(DWORD, DWORD, DWORD, const DWORD*, const DWORD*, const DWORD*, DWORD) override { return listAnswer; }
  int ReadList(DWORD, DWORD, DWORD, const DWORD*, DWORD*, IZEBFlagArray*) override { return 1; }
  void WriteDiagInfo(CZEBStdioFileWrapper&, DWORD) override {}
  // Run control: "go", "break <unit>"; the poll's answer and the halt.
  std::vector<std::string> run;
  BOOL pollRunning = TRUE, breakHalts = TRUE;
  BOOL Go(DWORD, DWORD, BOOL, int, DWORD, BOOL, BOOL* running) override {
    run.push_back("go");
    if (running) *running = TRUE;
    return TRUE;
  }
  BOOL GetRunState(BOOL, DWORD, BOOL* running, BOOL*, BOOL*) override {
    *running = pollRunning;
    return TRUE;
  }
  BOOL SetTriggers(const DWORD*) override { return TRUE; }
  BOOL Break(int unit) override {
    run.push_back(Text("break %ld", static_cast<LONG>(unit)));
    return breakHalts;
  }

 private:
  template <class... A>
  static std::string Text(const char* format, A... args) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<unsigned long>(args)...);
    return line;
  }
};

class ZrCoreOnPort : public ZrCoreBench<::testing::Test> {
 protected:
  void SetUp() override {
    ZrCoreBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(CreateAndInit());
    port_ = new CZrRecordingPort;
    self_->AdoptPort(port_, &CZrRecordingPort::Destroy);
  }
  CZrRecordingPort* port_ = nullptr;
};

TEST_F(ZrCoreOnPort, RetriesCountEveryFailedAttemptAndOnlyTheLastIsLoud) {
  CSetup& setup = *self_->Setup();
  CInfo& info = *self_->Info();
  setup.m_maxAccRetry.SetItemValue(2);
  port_->writeAnswer = CZircelPort::kMemFailed;
  EXPECT_EQ(self_->WriteMem(0, 3, kRam, 1, 0), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"W1 D0000000 q1", "W8001 D0000000 q1", "W8001 D0000000 q0"}));
  EXPECT_EQ(info.m_accessErrorCounter.GetItemValue(), 3u);
  // No retry setup: one attempt.
  setup.m_maxAccRetry.SetItemValue(0);
  port_->log.clear();
  EXPECT_EQ(self_->WriteMem(1, 3, kRam, 1, 0), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"W2 D0000000 q0"}));
  // A checksum the port could not form is not handed out.
  port_->checksumAnswer = CZircelPort::kMemFailed;
  ULONG sum = 0x5A5A;
  EXPECT_EQ(self_->CalcCRC(0, 0, kRam, 16, &sum), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(sum, 0x5A5Au);
  port_->checksumAnswer = CZircelPort::kMemOk;
  EXPECT_EQ(self_->CalcCRC(0, 0, kRam, 16, &sum), S_OK);
  EXPECT_EQ(sum, 0x1234u);
}

TEST_F(ZrCoreOnPort, ColdStartWritesWholeLinesAtTheTranslatedAddress) {
  self_->Info()->m_coldStartMode.SetItemValue(TRUE);
  for (DWORD a = 0; a < 64; ++a) port_->memory[a] = static_cast<BYTE>(0x80 + a);
  std::vector<BYTE> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  ASSERT_EQ(self_->WriteBlock(0, 0, 0x9F000010, 40, data.data(), nullptr), S_OK);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"RB1 00000000 16", "RB1 00000038 8", "WB1 00000000 64"}));
  ASSERT_EQ(port_->written.size(), 64u);
  EXPECT_EQ(port_->written[15], 0x8F);
  EXPECT_EQ(port_->written[16], 0);
  EXPECT_EQ(port_->written[55], 39);
  EXPECT_EQ(port_->written[56], 0x80 + 56);
  // Nothing to write is a failure of the aligned write; a start of all ones does nothing.
  port_->log.clear();
  EXPECT_NE(self_->WriteBlock(0, 0, 0x9F000010, 0, data.data(), nullptr), S_OK);
  EXPECT_EQ(self_->WriteBlock(0, 0, 0xFFFFFFFF, 40, data.data(), nullptr), S_OK);
  EXPECT_TRUE(port_->log.empty());
}

TEST_F(ZrCoreOnPort, TheEmulationMemoryRulesAndTheMirrorWhileDownloading) {
  CSetup& setup = *self_->Setup();
  struct Case {
    BOOL remap, ignore;
    DWORD address, pathAfter, addressAfter;
    BOOL ignored;
  } cases[] = {
      {TRUE, FALSE, 0xAF001234, 0, 0xBF001234, FALSE},  {TRUE, FALSE, 0xF00E6010, 0, 0xF90E6010, FALSE},
      {FALSE, TRUE, 0xAF000000, 1, 0xAF000000, TRUE},   {TRUE, TRUE, 0xAF000000, 0, 0xBF000000, FALSE},
      {FALSE, FALSE, 0xAF000000, 1, 0xAF000000, FALSE}, {TRUE, TRUE, 0xD0000000, 1, 0xD0000000, FALSE},
  };
  for (const Case& c : cases) {
    setup.m_remapEmemAccess.SetItemValue(c.remap);
    setup.m_ignoreEmemAccessErrors.SetItemValue(c.ignore);
    DWORD path = 1, address = c.address;
    EXPECT_EQ(self_->PrepareEmemWrite(path, address), c.ignored) << std::hex << c.address;
    EXPECT_EQ(path, c.pathAfter) << std::hex << c.address;
    EXPECT_EQ(address, c.addressAfter) << std::hex << c.address;
  }

  // The mirror table from the texts; the first bad entry ends the loading.
  auto description = hostfakes::Make<fakes::CFakeCoreInfo>();
  CZEBCoreInfoWrapper entry;
  ASSERT_TRUE(entry.Create(static_cast<IZEBCoreInfo*>(description.Get())));
  description->texts["DtarCfg0"] = "0x70000000";
  description->texts["DtarCfg1"] = "0x70000000,0x2000,0x60000000";
  EXPECT_FALSE(self_->LoadDtarCfg(entry));
  EXPECT_EQ(self_->GetDtarCount(), 0);
  description->texts["DtarCfg0"] = "0xD0000000,0x2000,0xD0008000";
  description->texts["DtarCfg1"] = "0x70000000,0x100,0x60000000,nonsense";
  EXPECT_FALSE(self_->LoadDtarCfg(entry));
  EXPECT_EQ(self_->GetDtarCount(), 1);
  description->texts.erase("DtarCfg1");
  ASSERT_TRUE(self_->LoadDtarCfg(entry));
  ASSERT_EQ(self_->GetDtarCount(), 1);
  EXPECT_EQ(self_->GetDtarRecord(0)[3], 0xD0008000u);

  // Only while downloading; a download past the range is clipped to it.
  setup.m_downloadToAllRams.SetItemValue(TRUE);
  std::vector<BYTE> data(0x40, 0x11);
  port_->log.clear();
  ASSERT_EQ(self_->WriteBlock(0, 0, 0xD0000100, 16, data.data(), nullptr), S_OK);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"WB1 D0000100 16"}));
  ComPtr<ITargIntfDownloadEvents> events;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&events)), S_OK);
  ASSERT_EQ(events->OnPatternStart(), S_OK);
  port_->log.clear();
  ASSERT_EQ(self_->WriteBlock(0, 0, 0xD0000100, 16, data.data(), nullptr), S_OK);
  ASSERT_EQ(self_->WriteBlock(0, 0, 0xD0001FF0, 0x40, data.data(), nullptr), S_OK);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"WB1 D0000100 16", "WB1 D0008100 16", "WB1 D0001FF0 64",
                                                  "WB1 D0009FF0 16"}));
  ASSERT_EQ(events->OnPatternStop(), S_OK);
  port_->log.clear();
  ASSERT_EQ(self_->WriteBlock(0, 0, 0xD0000100, 16, data.data(), nullptr), S_OK);
  EXPECT_EQ(port_->log.size(), 1u);
}

TEST_F(ZrCoreOnPort, IgnoredEmulationMemoryErrorsTakeOneAttempt) {
  self_->Setup()->m_maxAccRetry.SetItemValue(3);
  port_->blockAnswer = CZircelPort::kMemFailed;
  std::vector<BYTE> data(8, 0x22);
  EXPECT_EQ(self_->PortWriteBlock(2, 0xAF000000, 8, data.data(), nullptr, TRUE), CZircelPort::kMemOk);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"WB2 AF000000 8"}));
  port_->log.clear();
  EXPECT_EQ(self_->PortWriteBlock(2, 0xAF000000, 8, data.data(), nullptr, FALSE), CZircelPort::kMemFailed);
  EXPECT_EQ(port_->log.size(), 4u);
  EXPECT_EQ(self_->MemAccess_Write(1, 0xAF000000, 8, nullptr), E_POINTER);
}

TEST_F(ZrCoreOnPort, RegistersTheProgramCounterAndTtf) {
  CInfo& info = *self_->Info();
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  log->level = 50;
  ASSERT_EQ(component_->SetLogLevel(50, log.Get()), S_OK);
  ASSERT_EQ(self_->WriteRegister(3, kRegs + 0xFE08, 0xD0000100), S_OK);
  EXPECT_EQ(port_->log, (std::vector<std::string>{"W1 F881FE08 q0"}));
  bool said = false;
  for (const auto& line : log->lines) said |= line.text == "PC set to 0xD0000100";
  EXPECT_TRUE(said);
  // Inactive after reset: the program counter is not written and nothing is said.
  info.m_inactiveAfterReset.SetItemValue(TRUE);
  port_->log.clear();
  log->lines.clear();
  ASSERT_EQ(self_->WriteRegister(3, kRegs + 0xFE08, 0xD0000200), S_OK);
  EXPECT_TRUE(port_->log.empty());
  EXPECT_TRUE(log->lines.empty());
  info.m_inactiveAfterReset.SetItemValue(FALSE);
  // A refused register access answers at once, without retries.
  self_->Setup()->m_maxAccRetry.SetItemValue(2);
  port_->writeAnswer = CZircelPort::kMemFailed;
  EXPECT_EQ(self_->WriteRegister(3, kRegs + 0xFF00, 1), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(port_->log.size(), 1u);
  // TTF blocks every access of a running core while its blocking bit is set.
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  ComPtr<IZEBTtfCtrl> ttf;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ttf)), S_OK);
  ULONG status = 0;
  ASSERT_EQ(ttf->GetTtfStatus(&status), S_OK);
  EXPECT_EQ(status, 0x8304u);
  ASSERT_EQ(ttf->SetTtfAddress(""), S_OK);
  ULONG address = 0;
  EXPECT_EQ(ttf->ResolveTtfAddress(&address), E_FAIL);
  ASSERT_EQ(ttf->SetTtfAddress("0xD0000400"), S_OK);
  ASSERT_EQ(ttf->ResolveTtfAddress(&address), S_OK);
  EXPECT_EQ(address, 0xD0000400u);
  ASSERT_EQ(ttf->SetTtfFlags(0x8001), S_OK);
  ASSERT_EQ(ttf->SetTtfRequested(1), S_OK);
  self_->SetTtfActive(TRUE);
  base->SetRunState(2);
  port_->log.clear();
  ULONG value = 0;
  std::vector<BYTE> bytes(4);
  EXPECT_EQ(self_->ReadRegister(3, kRegs + 0xFF00, &value), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(self_->ReadMem(0, 3, kRam, &value), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(self_->ReadBlock(0, 0, kRam, 4, bytes.data(), nullptr), CoZrCoreTargIntf::kNotDone);
  // A blocked block access still counts its bytes as done in the caller's progress.
  ComPtr<ITargIntfMemAccessExt> ext;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
  auto progress = hostfakes::Make<fakes::CFakeFlagArray>();
  progress->InitFlags(16, 0);
  EXPECT_EQ(ext->WriteBlock(0, 0, kRam, 4, bytes.data(), static_cast<IZEBFlagArray*>(progress.Get())), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(ext->ReadBlock(0, 0, kRam, 4, bytes.data(), progress.Get()), CoZrCoreTargIntf::kNotDone);
  EXPECT_EQ(progress->cursor, 8u);
  EXPECT_TRUE(port_->log.empty());
  // Not blocked, running, and the port refuses the read: an access error, the bytes counted too.
  self_->SetTtfActive(FALSE);
  port_->blockAnswer = CZircelPort::kMemFailed;
  self_->Setup()->m_maxAccRetry.SetItemValue(0);
  EXPECT_EQ(ext->ReadBlock(0, 0, kRam, 4, bytes.data(), progress.Get()), CoZrCoreTargIntf::kAccessError);
  EXPECT_EQ(progress->cursor, 12u);
  // Halted, a repeated attempt takes back only this block's bytes; what earlier blocks marked stays.
  base->SetRunState(0x101);
  self_->Setup()->m_maxAccRetry.SetItemValue(1);
  self_->Setup()->m_accRetryDelay.SetItemValue(0);
  EXPECT_EQ(ext->ReadBlock(0, 0, kRam, 4, bytes.data(), progress.Get()), E_FAIL);
  EXPECT_EQ(progress->cursor, 8u);
  EXPECT_EQ(progress->TestFlag(7), S_OK);
  port_->blockAnswer = CZircelPort::kMemOk;
  EXPECT_EQ(self_->ReadMem(0, 3, kRam, &value), S_OK);
}

TEST_F(ZrCoreOnPort, TheMemoryAccessObjectsPutTheirPathInFront) {
  BYTE bytes[4] = {};
  for (DWORD path = 0; path < 2; ++path) {
    ComPtr<IZEBMemoryAccessFilter> access = MemAccessOf<IZEBMemoryAccessFilter>(path);
    ASSERT_TRUE(access);
    port_->log.clear();
    EXPECT_EQ(access->ReadBlock(0, kRam, 4, bytes, nullptr), S_OK);
    EXPECT_EQ(access->WriteMem(3, kRam, 1, 0), S_OK);
    // (the first of the default attempts is quiet)
    const std::string mode = path ? "2" : "1";
    EXPECT_EQ(port_->log, (std::vector<std::string>{"RB" + mode + " D0000000 4", "W" + mode + " D0000000 q1"}));
  }
}

TEST_F(ZrCoreOnPort, TimeMeasurementOfARunFromTheStopsSamples) {
  CInfo& info = *self_->Info();
  ComPtr<IProgExecTime> service;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&service)), S_OK);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(75, log.Get()), S_OK);
  auto said = [&](const std::string& text) {
    for (const auto& line : log->lines)
      if (line.text == text) return true;
    return false;
  };
  // Without a clock calculator there is no target timer and no clock to refresh.
  const DWORD words[4] = {0xF0001010, 0xF0001014, 0xF0001018, 0xF000101C};
  self_->SetTimerMode(2, words);
  port_->timeMeasurement = TRUE;
  self_->Setup()->m_useStmForPtm.SetItemValue(1);
  self_->ConfigureTimeMeasurement();
  EXPECT_EQ(service->IsSupported(), S_FALSE);
  BOOL clockChanged = FALSE;
  EXPECT_FALSE(self_->UpdateStmClock(&clockChanged));
  EXPECT_TRUE(clockChanged);
  ASSERT_TRUE(self_->PllCalc().Create("ZEB.ZRKDPllCalc"));
  self_->ConfigureTimeMeasurement();
  EXPECT_EQ(service->IsSupported(), S_OK);
  EXPECT_EQ(self_->GetTimerDivider(), 16u);

  // Mode 2: "StmClock" over the divider; one wrap of the timer word is handled.
  info.m_stmClock.SetItemValue(100000000);
  port_->SetTimerSamples(FALSE, 0, 0x20000000, 0x1000);
  port_->SetTimerSamples(TRUE, 0, 0x20000000, 0x1000 + 6250000);
  self_->FinishTimeMeasurement(FALSE);
  EXPECT_EQ(info.m_ptmTicksPerSecond.GetItemValue(), 6250000u);
  EXPECT_EQ(info.m_ptmLastTicks.GetItemValue(), 6250000u);
  EXPECT_TRUE(said("Time measurement: 6250000 ticks, 1000.000000 ms"));
  ULONG frequency = 0;
  ASSERT_EQ(service->GetFrequency(&frequency), S_OK);
  EXPECT_EQ(frequency, 6250000u);
  port_->SetTimerSamples(FALSE, 0, 0x20000000, 0xFFFFFF00);
  port_->SetTimerSamples(TRUE, 0, 0x20000000, 0x00000100);
  self_->FinishTimeMeasurement(FALSE);
  EXPECT_EQ(info.m_ptmLastTicks.GetItemValue(), 512u);

  // A result the run's conditions make invalid is not taken.
  struct {
    BOOL clockChanged;
    DWORD startControl, stopSuspend;
    const char* text;
  } invalid[] = {{TRUE, 0, 0x20000000, "STM setup changed: Time measurement result is invalid !"},
                 {FALSE, 0, 0, "STM suspend configuration invalid for time measurement !"},
                 {FALSE, 2, 0x20000000, "STM module disabled: Time measurement result is invalid !"}};
  for (const auto& c : invalid) {
    info.m_ptmLastTicks.SetItemValue(7);
    port_->SetTimerSamples(FALSE, c.startControl, 0x20000000, 0);
    port_->SetTimerSamples(TRUE, 0, c.stopSuspend, 100);
    self_->FinishTimeMeasurement(c.clockChanged);
    EXPECT_EQ(info.m_ptmLastTicks.GetItemValue(), 0u) << c.text;
    EXPECT_TRUE(said(c.text)) << c.text;
  }

  // Mode 1 with a divider field of 0: one tick per second, the stored rate kept.
  self_->SetTimerMode(1, words);
  port_->SetTimerSamples(TRUE, 0x000, 0x20000000, 0);
  EXPECT_EQ(self_->PrepareTimeMeasurement(), 1u);
  EXPECT_EQ(info.m_ptmTicksPerSecond.GetItemValue(), 6250000u);
  info.m_sysClock.SetItemValue(80000000);
  port_->SetTimerSamples(TRUE, 0x200, 0x20000000, 0);  // field 2
  EXPECT_EQ(self_->PrepareTimeMeasurement(), 80000000u / 2 / 16);
}

TEST_F(ZrCoreOnPort, StartingCoreZeroGoesThroughTheSwitchAndReleasesTheSecurityCore) {
  CSetup& setup = *self_->Setup();
  CInfo& info = *self_->Info();
  info.m_hsmBootEnabled.SetItemValue(TRUE);
  setup.m_enableAutomaticHsmStart.SetItemValue(TRUE);
  port_->listAnswer = CZircelPort::kMemOk;
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  // From core 0's arm word to the write after the go.
  auto around = [&] {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : port_->run) {
      in = in || line == "F0000420=100/100";
      if (in) lines.push_back(line);
      if (in && lines.size() > 1 && lines[lines.size() - 2] == "go") break;
    }
    return lines;
  };
  char release[32];
  std::snprintf(release, sizeof release, "F005EDF0=%X/FFFFFFFF", static_cast<unsigned>(JOU_HSM_RELEASE));
  base->SetRunState(0x101);
  port_->run.clear();
  ASSERT_EQ(self_->Start(kRam, 0), S_OK) << LastError();
  EXPECT_EQ(RunState(), 2);
  // Armed and grouped before the go, released after it; the security core started with its
  // release word (no run control of its own).
  EXPECT_EQ(around(), (std::vector<std::string>{"F0000420=100/100", "F0000494=1/1", "F0041010=E0000000/FFFFFFFF",
                                                    "F0052000=2/FFFFFFFF",
                                                    release, "go",
                                                    "F000049C=2/2"}));

  // With its run control the security core follows the group.
  setup.m_enableAutomaticHsmRunControl.SetItemValue(TRUE);
  base->SetRunState(0x101);
  port_->run.clear();
  ASSERT_EQ(self_->Start(kRam, 0), S_OK) << LastError();
  EXPECT_EQ(around(), (std::vector<std::string>{"F0000420=100/100", "F0000494=1/1", "F0041010=E0000000/FFFFFFFF",
                                                    "F0052000=2/FFFFFFFF", "F0000438=1000100/1000100", "F0000494=80000000/80000000",
                                                    "F0000494=80000000/80000000", "go", "F000049C=2/2"}));
}

TEST_F(ZrCoreOnPort, TheDebugPortIsArbitratedThroughThePortInTheSetupsMode) {
  ComPtr<IZEBDebugArbitration> arbitration;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&arbitration)), S_OK);
  self_->Setup()->m_etksArbiterMode.SetItemValue(2);
  LONG value = -1;
  ASSERT_EQ(arbitration->IsArbitrationNeeded(&value), S_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(arbitration->IsArbitrationNeeded(nullptr), E_POINTER);
  EXPECT_EQ(arbitration->Lock(1), S_FALSE);  // the other tool holds it
  EXPECT_EQ(arbitration->GetArbitration(&value), S_FALSE);
  EXPECT_EQ(value, 0);
  port_->arbitrationGranted = TRUE;
  EXPECT_EQ(arbitration->Lock(1), S_OK);
  EXPECT_EQ(arbitration->GetArbitration(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(port_->arbitrationRequests, (std::vector<BOOL>{1, 1}));
}

TEST_F(ZrCoreOnPort, BreakPollAndTheControllersModes) {
  CSetup& setup = *self_->Setup();
  CInfo& info = *self_->Info();
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  auto said = [&](const std::string& text) {
    int count = 0;
    for (const auto& line : log->lines) count += line.text == text;
    return count;
  };
  // A break of a halted core sends nothing.
  base->SetRunState(0x101);
  port_->run.clear();
  EXPECT_EQ(self_->Break(), S_OK);
  EXPECT_TRUE(port_->run.empty());

  // "UseTriggerToBreak" with every unit reserved: warned once, the port gets -1.
  setup.m_useTriggerToBreak.SetItemValue(TRUE);
  self_->Prav().SetReserveMode(0xFF);
  EXPECT_EQ(self_->FindFreeTriggerUnit(), -1);
  base->SetRunState(2);
  EXPECT_EQ(self_->Break(), S_OK);
  EXPECT_EQ(port_->run.back(), "break -1");
  EXPECT_EQ(said("No trigger free for break !\nIgnoring 'Use trigger for break' option"), 1);
  EXPECT_EQ(RunState(), 0x101);
  self_->Prav().SetReserveMode(0x03);
  EXPECT_EQ(self_->FindFreeTriggerUnit(), 2);

  // A break that does not halt at once leaves it pending; the cold start mode ignores it.
  base->SetRunState(2);
  port_->breakHalts = FALSE;
  EXPECT_EQ(self_->Break(), 1);
  EXPECT_TRUE(self_->IsBreakPending());
  EXPECT_EQ(RunState(), 2);
  info.m_coldStartMode.SetItemValue(TRUE);
  port_->run.clear();
  EXPECT_EQ(self_->Break(), 1);
  EXPECT_TRUE(port_->run.empty());
  EXPECT_EQ(said("Cold start mode: Break ignored"), 1);
  info.m_coldStartMode.SetItemValue(FALSE);

  // The poll reports the controller's mode once per change.
  info.m_currentIoinfo.SetItemValue(0x12);
  info.m_lastIoinfo.SetItemValue(0);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(said("Controller has entered Sleep Mode"), 1);
  EXPECT_EQ(info.m_lastIoinfo.GetItemValue(), 2u);
  EXPECT_EQ(RunState(), 2);
  port_->pollRunning = FALSE;
  EXPECT_EQ(self_->Check(), 1);
  EXPECT_EQ(RunState() & 0xFF, 1);
  component_->SetLogLevel(0, nullptr);
}

// The switch writes of a synchronous start per core: prepare, then the execute that follows it.
TEST_F(ZrCoreOnPort, SyncGoArmsEachCoreAndOnlyTheMasterFires) {
  struct Case {
    BOOL master;
    ULONG index;
    LONG kind;
    std::vector<std::string> prepare, execute;
  } cases[] = {
      {TRUE, 0, 2, {"F0000420=100/100", "F0000494=1/1"}, {"F000049C=2/2"}},
      {FALSE, 1, 2, {"F0000424=100/100", "F0000494=2/2"}, {}},
      {FALSE, 2, 2, {"F0000428=100/100", "F0000494=4/4"}, {}},
      {FALSE, 3, 2, {}, {}},
      {FALSE, 1, 1, {}, {}},
      {TRUE, 0, 1, {}, {"F000049C=2/2"}},
  };
  CInfo& info = *self_->Info();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " kind " << c.kind);
    info.m_isMaster.SetItemValue(c.master);
    info.m_bsCoreIdx.SetItemValue(c.index);
    port_->run.clear();
    ASSERT_EQ(self_->PrepareSyncGo(7, c.kind), S_OK);
    EXPECT_EQ(port_->run, c.prepare);
    EXPECT_TRUE(self_->IsSyncGoPending());
    EXPECT_EQ(self_->IsSyncArmed(), c.kind == 2);
    EXPECT_EQ(self_->IsGroupBitSet(), !c.prepare.empty());
    port_->run.clear();
    EXPECT_EQ(self_->ExecuteSyncGo(7), S_OK);
    EXPECT_EQ(port_->run, c.execute);
    EXPECT_FALSE(self_->IsSyncGoPending());
    EXPECT_EQ(self_->ExecuteSyncGo(7), E_FAIL);  // one execute per prepare
    EXPECT_EQ(self_->UndoPrepareSync(7), S_OK);
  }
  // A refused arm write fails the prepare and leaves nothing pending.
  info.m_isMaster.SetItemValue(FALSE);
  info.m_bsCoreIdx.SetItemValue(1);
  self_->Setup()->m_accRetryDelay.SetItemValue(0);
  port_->writeAnswer = CZircelPort::kMemFailed;
  EXPECT_EQ(self_->PrepareSyncGo(7, 2), E_FAIL);
  EXPECT_FALSE(self_->IsSyncGoPending());
}

TEST_F(ZrCoreOnPort, SyncBreakUndoAndThePendingStartsPoll) {
  CInfo& info = *self_->Info();
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  auto said = [&](const std::string& text) {
    int count = 0;
    for (const auto& line : log->lines) count += line.text == text;
    return count;
  };
  // Core 1 prepared: its poll answers at once; the undo clears its bits and the pending start,
  // so the next poll sees the core halt.
  info.m_isMaster.SetItemValue(FALSE);
  info.m_bsCoreIdx.SetItemValue(1);
  ASSERT_EQ(self_->PrepareSyncGo(3, 2), S_OK);
  EXPECT_EQ(said("PrepareSyncGo(3,2)"), 1);
  base->SetRunState(2);
  port_->pollRunning = FALSE;
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(RunState(), 2);
  port_->run.clear();
  EXPECT_EQ(self_->UndoPrepareSync(3), S_OK);
  EXPECT_EQ(port_->run, (std::vector<std::string>{"F0000494=0/2", "F0000424=0/100"}));
  EXPECT_FALSE(self_->IsSyncGoPending());
  EXPECT_FALSE(self_->IsGroupBitSet());
  EXPECT_EQ(self_->GetSyncMode(), 0);
  EXPECT_EQ(self_->Check(), 1);
  EXPECT_EQ(RunState() & 0xFF, 1);
  port_->run.clear();
  EXPECT_EQ(self_->UndoPrepareSync(3), S_OK);  // nothing set: nothing written
  EXPECT_TRUE(port_->run.empty());

  // A break prepare sets the group bit of indices 0 to 2 only.
  for (ULONG index : {1u, 3u}) {
    info.m_bsCoreIdx.SetItemValue(index);
    port_->run.clear();
    EXPECT_EQ(self_->PrepareSyncBreak(3), S_OK);
    EXPECT_EQ(port_->run, index == 1 ? std::vector<std::string>{"F0000494=2/2"} : std::vector<std::string>{});
    EXPECT_TRUE(self_->IsGroupBitSet());
    self_->UndoPrepareSync(3);
  }

  // The master's break after a start that was never executed: warned once, then the trigger
  // and the break routing pulse.
  info.m_isMaster.SetItemValue(TRUE);
  info.m_bsCoreIdx.SetItemValue(0);
  ASSERT_EQ(self_->PrepareSyncGo(3, 1), S_OK);
  port_->run.clear();
  EXPECT_EQ(self_->ExecuteSyncBreak(3), S_OK);
  EXPECT_EQ(self_->ExecuteSyncBreak(3), S_OK);
  EXPECT_EQ(said("ExecuteSyncGo call missing !"), 1);
  EXPECT_FALSE(self_->IsSyncGoPending());
  const std::vector<std::string> pulse{"F0000498=2/2", "F0000490=30/F0", "F0000490=0/F0"};
  EXPECT_EQ(port_->run, (std::vector<std::string>{pulse[0], pulse[1], pulse[2], pulse[0], pulse[1], pulse[2]}));
  // A failed trigger write skips the routing.
  self_->Setup()->m_accRetryDelay.SetItemValue(0);
  port_->writeAnswer = CZircelPort::kMemFailed;
  port_->run.clear();
  EXPECT_EQ(self_->ExecuteSyncBreak(3), E_FAIL);
  for (const std::string& line : port_->run) EXPECT_EQ(line, pulse[0]);
  component_->SetLogLevel(0, nullptr);
}

// The sync group's object as the run control of a core asks it: answers `answer`.
class CZrGroupSync : public platform::ObjectRoot, public ITargIntfRunCtrlGroupSync {
 public:
  BEGIN_COM_MAP(CZrGroupSync)
    COM_INTERFACE_ENTRY(ITargIntfRunCtrlGroupSync)
  END_COM_MAP()
  HRESULT CheckRunCtrlSync() override { return answer; }
  HRESULT answer = 1;
};

TEST_F(ZrCoreOnPort, TheGroupsObjectIsHandedOutOnlyWhileNoStartIsPending) {
  ComPtr<ITargIntfSyncGroupHandling> sync;
  ComPtr<ITargIntfRunCtrlCoreSyncHelper> helper;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&sync)), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&helper)), S_OK);
  ComPtr<IUnknown> out;
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&out), S_FALSE);
  auto group = hostfakes::Make<CZrGroupSync>();
  ASSERT_EQ(sync->SetRunCtrlGroupSyncObj(1, static_cast<ITargIntfRunCtrlGroupSync*>(group.Get())), S_OK);
  ASSERT_EQ(helper->GetRunCtrlSyncObject(&out), S_OK);
  ComPtr<IUnknown> identity;
  group->QueryInterface(IID_PPV_ARGS(&identity));
  EXPECT_EQ(out.Get(), identity.Get());
  EXPECT_EQ(helper->CheckRunCtrlSync(out.Get()), 1);
  EXPECT_EQ(helper->CheckRunCtrlSync(nullptr), S_OK);
  out = nullptr;
  self_->PrepareSyncGo(1, 1);
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&out), S_FALSE);
  self_->ExecuteSyncGo(1);
  self_->Info()->m_inactiveAfterReset.SetItemValue(TRUE);
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&out), S_FALSE);
  self_->Info()->m_inactiveAfterReset.SetItemValue(FALSE);
  // Null lets the held object go.
  ASSERT_EQ(sync->SetRunCtrlGroupSyncObj(1, nullptr), S_OK);
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&out), S_FALSE);
}

// An expression trace service that records its calls and hands out `samples` (program counter,
// second value) as records of one entry each.
class CZrRecordingExprTrace : public platform::ObjectRoot, public IZEBExpressionTrace {
 public:
  BEGIN_COM_MAP(CZrRecordingExprTrace)
    COM_INTERFACE_ENTRY(IZEBExpressionTrace)
  END_COM_MAP()
  HRESULT Register(DWORD p1, DWORD p2, DWORD p3, ULONG count, const tagTargetExprDescriptor* d, DWORD* handle,
                   DWORD* result12, DWORD* result8) override {
    calls.push_back(Text("Register %lu %lu %lu %lu", p1, p2, p3, count));
    if (count == 1) registered = d[0];
    *handle = 0x55;
    std::copy(record, record + 3, result12);
    std::copy(record + 3, record + 5, result8);
    return S_OK;
  }
  HRESULT GetNextRequest(DWORD, DWORD, ULONG, LONG*, LONG*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT ReadSamples(DWORD handle, DWORD mask, LONG maximum, LONG words, LONG* count, LONG* remaining,
                      DWORD* headers, DWORD* data) override {
    calls.push_back(Text("ReadSamples %lX %lu %lu %lu", handle, mask, maximum, words));
    const LONG n = std::min<LONG>(maximum, static_cast<LONG>(samples.size()));
    for (LONG i = 0; i < n; ++i) {
      headers[i * 3 + 1] = samples[i].second;
      data[i * words] = static_cast<DWORD>(words - 1);
      data[i * words + 1] = samples[i].first;
    }
    *count = n;
    *remaining = lost;
    return S_OK;
  }
  HRESULT ResetRequests(DWORD handle, DWORD mask, DWORD* result12) override {
    calls.push_back(Text("ResetRequests %lX %lu", handle, mask));
    result12[0] = 9, result12[1] = status, result12[2] = 9;
    return S_OK;
  }
  HRESULT ReadLatest(DWORD, ULONG, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unregister(DWORD handle) override {
    calls.push_back(Text("Unregister %lX", handle));
    return S_OK;
  }
  HRESULT ModifyRegistration(DWORD handle, DWORD p1, DWORD p2, DWORD p3, DWORD*) override {
    calls.push_back(Text("ModifyRegistration %lX %lu %lu %lu", handle, p1, p2, p3));
    return S_OK;
  }
  HRESULT GetVersion(DWORD* version) override {
    *version = this->version;
    return this->version ? S_OK : S_FALSE;
  }

  std::vector<std::string> calls;
  tagTargetExprDescriptor registered{};
  // Entry size in bytes, entry count, second count and two further words.
  DWORD record[5] = {8, 4, 4, 0, 0};
  std::vector<std::pair<DWORD, DWORD>> samples;
  LONG lost = -1;
  DWORD status = 0x77, version = 0x0103;

 private:
  template <class... A>
  static std::string Text(const char* format, A... args) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<unsigned long>(args)...);
    return line;
  }
};

TEST_F(ZrCoreOnPort, InstructionPointerTraceRunsItsChannelOnTheExpressionTrace) {
  auto service = hostfakes::Make<CZrRecordingExprTrace>();
  ComPtr<IZEBIPTrace> trace;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&trace)), S_OK);
  // Without a source there is no service and no capability.
  EXPECT_EQ(trace->OpenTrace(1), E_FAIL);
  EXPECT_EQ(self_->SetSource(static_cast<IZEBExpressionTrace*>(service.Get()), 0xF881FE08, 32), 0x0103u);

  ASSERT_EQ(trace->OpenTrace(1), S_OK);
  EXPECT_EQ(self_->GetIPTraceHandle(), 0x55u);
  EXPECT_EQ(service->registered.dwWords[1], 0xF881FE08u);
  EXPECT_EQ(service->registered.dwWords[2], 32u);
  EXPECT_EQ(trace->OpenTrace(2), E_FAIL);  // one channel: the open one stays
  EXPECT_EQ(self_->GetIPTraceHandle(), 0x55u);

  LONG count = -1, lost = -1;
  ULONG values[8] = {}, seconds[8] = {};
  EXPECT_EQ(trace->ReadTrace(0, &count, &lost, values, seconds), E_INVALIDARG);
  EXPECT_EQ(trace->ReadTrace(8, &count, &lost, values, seconds), E_FAIL);  // nothing sampled
  service->samples = {{0x80000100, 1}, {0x80000104, 2}, {0x80000108, 3}};
  EXPECT_EQ(trace->ReadTrace(8, &count, &lost, values, seconds), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(lost, 0);  // the service's -1
  EXPECT_EQ(values[2], 0x80000108u);
  EXPECT_EQ(seconds[1], 2u);
  LONG entries = 0;
  EXPECT_EQ(trace->GetTraceEntryCount(&entries), E_FAIL);
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(trace->GetTraceEntryCount(nullptr), E_POINTER);

  service->calls.clear();
  EXPECT_EQ(trace->SetTraceMode(1), S_OK);  // unchanged: the service is not asked
  EXPECT_TRUE(service->calls.empty());
  EXPECT_EQ(trace->SetTraceMode(2), S_OK);
  ULONG status = 0;
  EXPECT_EQ(trace->GetTraceStatus(&status), S_OK);
  EXPECT_EQ(status, 0x77u);
  // Taking the source away closes the open channel.
  EXPECT_EQ(self_->SetSource(nullptr, 0xFFFFFFFF, 0), 0u);
  EXPECT_EQ(service->calls, (std::vector<std::string>{"ModifyRegistration 55 8 0 2", "ResetRequests 55 8",
                                                         "ResetRequests 55 8", "Unregister 55"}));
  EXPECT_EQ(self_->GetIPTraceHandle(), 0u);
  EXPECT_EQ(trace->CloseTrace(&status), E_INVALIDARG);
  EXPECT_EQ(trace->SetTraceMode(3), E_INVALIDARG);

  // A source without a register: the template's defaults (address 0, 32 bits) at the open.
  service->calls.clear();
  self_->SetSource(static_cast<IZEBExpressionTrace*>(service.Get()), 0xFFFFFFFF, 0);
  ASSERT_EQ(trace->OpenTrace(4), S_OK);
  EXPECT_EQ(service->calls.front(), "Register 8 0 4 1");
  EXPECT_EQ(service->registered.dwWords[1], 0u);
  EXPECT_EQ(service->registered.dwWords[2], 32u);
  EXPECT_EQ(trace->CloseTrace(&status), S_OK);
  EXPECT_EQ(status, 0x77u);
  EXPECT_EQ(self_->GetIPTraceHandle(), 0u);
}

// A co-processor attached to the core: counts the core's connect notifications.
class CZrAttachedCoprocessor : public platform::ObjectRoot, public IZrPVXTargIntf {
 public:
  BEGIN_COM_MAP(CZrAttachedCoprocessor)
    COM_INTERFACE_ENTRY(IZrPVXTargIntf)
  END_COM_MAP()
  HRESULT OnCoreConnected() override { return ++told, S_OK; }
  HRESULT GetNotifyPending(LONG* pending) override { return *pending = wantsNext, S_OK; }
  HRESULT Test() override { return S_OK; }
  int told = 0;
  LONG wantsNext = 0;
};

TEST_F(ZrCoreOnPort, TheCoprocessorsBridgeCountsItsConnectsAndGuardsItsAccesses) {
  CInfo& info = *self_->Info();
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  CPvxCoreBridge bridge;
  EXPECT_EQ(bridge.WriteWord(1, 3, kRam, 0, 0), -1);  // unbound
  ASSERT_TRUE(bridge.Attach(object_.Get()));
  port_->SetJtagId(0x1234ABCD);

  // Connects: the port's connect except in the cold start mode; each one counted.
  ULONG id = 0;
  LONG running = -1;
  ASSERT_TRUE(bridge.ConnectPvx(1, &id, &running));
  EXPECT_EQ(port_->connects, 1);
  EXPECT_EQ(id, 0x1234ABCDu);
  info.m_coldStartMode.SetItemValue(TRUE);
  id = 0;
  ASSERT_TRUE(bridge.ConnectPvx(1, &id, &running));
  info.m_coldStartMode.SetItemValue(FALSE);
  EXPECT_EQ(port_->connects, 1);
  EXPECT_EQ(id, 0x1234ABCDu);
  EXPECT_EQ(self_->GetPvxConnectCount(), 2);
  // A disconnected core lets the device go once per call; the count stops at 0.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bridge.DisconnectPvx());
  EXPECT_EQ(port_->disconnects, 3);
  EXPECT_EQ(self_->GetPvxConnectCount(), 0);
  // Not connected: no access, nothing readable.
  EXPECT_EQ(bridge.WriteWord(1, 3, kRam, 0, 0), -1);
  EXPECT_FALSE(bridge.CheckReadable(1, kRam));

  // A connected core keeps its port and tells its attached co-processors once.
  auto coprocessor = hostfakes::Make<CZrAttachedCoprocessor>();
  bridge.AttachCoprocessor(static_cast<IZrPVXTargIntf*>(coprocessor.Get()));
  ASSERT_EQ(self_->Connect(1), S_OK) << LastError();
  base->SetConnectState(1);  // as the generic object does after the family's connect
  EXPECT_EQ(self_->OnConnected(), S_OK);
  EXPECT_EQ(self_->OnConnected(), S_OK);
  EXPECT_EQ(coprocessor->told, 1);
  // Before a disconnect the core asks whether the next connect shall be told: only then it is.
  for (const LONG wants : {1, 0}) {
    SCOPED_TRACE(wants);
    coprocessor->wantsNext = wants;
    const int before = coprocessor->told;
    EXPECT_EQ(self_->OnDisconnecting(), S_OK);
    ASSERT_EQ(self_->Connect(1), S_OK) << LastError();
    EXPECT_EQ(self_->OnConnected(), S_OK);
    EXPECT_EQ(coprocessor->told, before + wants);
  }
  const int disconnects = port_->disconnects;
  EXPECT_TRUE(bridge.DisconnectPvx());
  EXPECT_EQ(port_->disconnects, disconnects);

  // Accesses run on the co-processor's client path through the core's retry (mask 0: all bits).
  port_->log.clear();
  port_->run.clear();
  EXPECT_EQ(bridge.WriteWord(2, 3, kRam, 5, 0), 0);
  char line[2][48];
  std::snprintf(line[0], sizeof line[0], "W2 %08X", static_cast<unsigned>(kRam));
  std::snprintf(line[1], sizeof line[1], "%08X=5/FFFFFFFF", static_cast<unsigned>(kRam));
  ASSERT_EQ(port_->log.size(), 1u);
  EXPECT_EQ(port_->log[0].substr(0, 11), line[0]);
  EXPECT_EQ(port_->run, (std::vector<std::string>{line[1]}));
  EXPECT_TRUE(bridge.CheckReadable(1, kRam));
  EXPECT_EQ(bridge.GetFilterMemAcc(), self_->Setup()->m_filterMemAcc.GetItemValue());
  self_->Setup()->m_accRetryDelay.SetItemValue(0);
  port_->checksumAnswer = CZircelPort::kMemFailed;
  ULONG sum = 0;
  EXPECT_EQ(bridge.Checksum(1, kRam, 16, &sum), 1);  // not done

  // Blocked by TTF while running: nothing reaches the port; the block's size goes to the progress.
  self_->SetTtfActive(TRUE);
  self_->SetTtfFlags(0x8000);
  base->SetRunState(2);
  port_->log.clear();
  auto progress = hostfakes::Make<fakes::CFakeFlagArray>();
  progress->InitFlags(64, 0);
  BYTE data[64] = {};
  EXPECT_EQ(bridge.ReadBlock(1, kRam, 64, data, static_cast<IZEBFlagArray*>(progress.Get())), 1);
  EXPECT_EQ(progress->cursor, 64u);
  EXPECT_EQ(bridge.WriteWord(1, 3, kRam, 5, 0), 1);
  EXPECT_TRUE(bridge.CheckReadable(1, kRam));
  EXPECT_TRUE(port_->log.empty());
  self_->SetTtfActive(FALSE);
  base->SetRunState(0x101);

  // Exit lets the attached co-processors go.
  bridge.DetachCoprocessor(static_cast<IZrPVXTargIntf*>(coprocessor.Get()));
  EXPECT_EQ(self_->GetCoprocessorCount(), 0u);
  bridge.AttachCoprocessor(static_cast<IZrPVXTargIntf*>(coprocessor.Get()));
  EXPECT_EQ(self_->GetCoprocessorCount(), 1u);
  self_->ReleaseCoprocessors();
  EXPECT_EQ(self_->GetCoprocessorCount(), 0u);
}

TEST(ZrCoprocessorBridge, StatusesAndResultsMapBothWays) {
  for (const auto& [result, status] : std::vector<std::pair<int, HRESULT>>{
           {0, S_OK}, {1, 0x00040400}, {2, 0x00040402}, {-1, E_FAIL}, {-1, E_UNEXPECTED}}) {
    EXPECT_EQ(CPvxCoreBridge::StatusToResult(status), result);
    if (status != E_UNEXPECTED) {
      EXPECT_EQ(CoZrCoreTargIntf::AccessResultToStatus(result), status);
    }
  }
  EXPECT_EQ(CoZrCoreTargIntf::AccessResultToStatus(7), E_FAIL);
  CPvxCoreBridge unbound;
  EXPECT_EQ(unbound.GetSecondaryStatus(), 0);
  EXPECT_EQ(unbound.SetBreakpoint(1, 0, nullptr), -1);
  EXPECT_FALSE(unbound.CheckReadable(1, 0));
}

// An owner whose controller information names core 0's program counter register.
class CZrPcOwner : public CZrOwnerProfile, public IZEBControllerInfo {
 public:
  BEGIN_COM_MAP(CZrPcOwner)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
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
};

// Over the device access port the generic object's expression trace has no channel: connect
// names the program counter to the trace, which reports no capability, so 0x400 stays clear.
TEST_F(ZrCoreTargIntfTest, ConnectNamesTheProgramCounterToTheTraceWhichHasNoChannelOnThisPort) {
  ComPtr<CZrPcOwner> owner;
  ASSERT_EQ(platform::CreateInstance(&owner), S_OK);
  ASSERT_NO_FATAL_FAILURE(CreateAndInit(owner.Get()));
  auto* port = new CZrRecordingPort;
  self_->AdoptPort(port, &CZrRecordingPort::Destroy);
  ComPtr<ITargIntfBase> base;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
  base->AddFeatures(0x400);
  ASSERT_EQ(self_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(self_->GetIPTraceRegister(), 0xF881FE08u);
  EXPECT_EQ(self_->GetIPTraceRegWidth(), 32u);
  EXPECT_EQ(self_->GetIPTraceCapability(), 0u);
  EXPECT_NE(base->HasFeatures(0x400), S_OK);
  EXPECT_NE(base->HasFeatures(0x200), S_OK);
  // Disconnect takes the register away.
  EXPECT_EQ(self_->Disconnect(), S_OK);
  EXPECT_EQ(self_->GetIPTraceRegister(), 0xFFFFFFFFu);
  EXPECT_EQ(self_->GetIPTraceRegWidth(), 0u);
  component_->Cleanup();
  component_ = nullptr;
  owner->core = nullptr;
}

TEST_F(ZrCoreOnPort, WithoutASuspendEntryNothingIsSuspended) {
  EXPECT_FALSE(self_->IsSuspendEnabled());
  ComPtr<ITargIntfGetSuspendCfg> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IUnknown> cfg;
  EXPECT_EQ(access->GetSuspendCfg(&cfg), E_FAIL);
  ComPtr<IZEBHandlePeripheralSuspend> suspend;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&suspend)), S_OK);
  EXPECT_EQ(suspend->ShowSuspendDialog(nullptr), E_FAIL);
  port_->run.clear();
  EXPECT_TRUE(self_->UpdateSuspendHandling());
  EXPECT_TRUE(port_->run.empty());
}

TEST(ZrCoreInactiveAfterReset, TheBootLoopOrAHaltWithoutCause) {
  const struct {
    DWORD pc, status;
    BOOL inactive;
  } cases[] = {{0xAFFF0000, 0, TRUE}, {0xAFFF0120, 0x102, TRUE}, {0xD0000000, 0x2, TRUE},
               {0xD0000000, 0x4, TRUE}, {0xD0000000, 0x102, FALSE}, {0xD0000000, 0xA, FALSE},
               {0xD0000000, 0x1000 | 2, FALSE}, {0xD0000000, 0, FALSE}};
  for (const auto& c : cases)
    EXPECT_EQ(CoZrCoreTargIntf::IsInactiveAfterResetState(c.pc, c.status), c.inactive)
        << std::hex << c.pc << " " << c.status;
}

// The generic object's exception breakpoint and halted context, as the trap settings use them.
class CZrExceptionService : public platform::ObjectRoot, public IZircelTargIntfBase {
 public:
  BEGIN_COM_MAP(CZrExceptionService)
    COM_INTERFACE_ENTRY(IZircelTargIntfBase)
  END_COM_MAP()
  HRESULT GetRegisterImage(void** image) override {
    *image = context;
    return S_OK;
  }
  HRESULT SetContextWord(ULONG) override { return S_OK; }
  HRESULT GetContextWord(ULONG*) override { return S_OK; }
  HRESULT GetCap303Value(ULONG*) override { return S_FALSE; }
  HRESULT SetCap303Value(ULONG) override { return S_OK; }
  HRESULT CreateExceptionBreakpoint() override {
    calls.push_back("create");
    return S_OK;
  }
  HRESULT ExceptionBreakpointCall(ULONG address) override {
    char text[24];
    std::snprintf(text, sizeof text, "add %08X", static_cast<unsigned>(address));
    calls.push_back(text);
    return S_OK;
  }
  HRESULT ExceptionBreakpointQuery() override {
    calls.push_back("remove");
    return S_OK;
  }
  std::vector<std::string> calls;
  DWORD context[39] = {};
};

TEST(ZrCoreException, VectorEntriesOfTheWatchedClassesAndTheHaltTrap) {
  auto service = hostfakes::Make<CZrExceptionService>();
  DWORD btv = 0xD0002000;
  int reads = 0;
  CZircelException exception;
  exception.Attach(
      [&](DWORD address, DWORD* value) {
        ++reads;
        *value = btv;
        return address == kRegs + 0xFE24;
      },
      service.Get());
  exception.SetCoreRegisterBase(kRegs);
  for (DWORD c = 0; c < 8; ++c) exception.SetWatched(c, c == 3 || c == 6);
  EXPECT_EQ(exception.SetWatched(9, TRUE), 9u);
  EXPECT_FALSE(exception.IsWatched(9));
  ASSERT_TRUE(exception.Activate(TRUE));
  EXPECT_EQ(service->calls, (std::vector<std::string>{"create", "add D0002060", "add D00020C0"}));
  // Again: removed and set anew from a fresh read of the base.
  btv = 0xD0004000;
  service->calls.clear();
  ASSERT_TRUE(exception.Activate(TRUE));
  EXPECT_EQ(service->calls, (std::vector<std::string>{"remove", "add D0004060", "add D00040C0"}));
  EXPECT_EQ(reads, 2);

  // A halt on class 3's entry with D15 = 5; on an unwatched class's entry none.
  service->context[34] = 0xD0004060;
  service->context[31] = 5;
  EXPECT_EQ(exception.GetHaltTrap(), 0x35u);
  service->context[34] = 0xD0004080;
  EXPECT_EQ(exception.GetHaltTrap(), 113u);

  // The configured base.
  exception.SetAutomaticBase(FALSE, 0xC0000100);
  service->calls.clear();
  ASSERT_TRUE(exception.Activate(TRUE));
  EXPECT_EQ(service->calls, (std::vector<std::string>{"remove", "add C0000160", "add C00001C0"}));
  EXPECT_EQ(reads, 2);
  exception.Attach(nullptr, nullptr);
}

// ---------------------------------------------------------------- against LOMA and krvsim

class ZrCoreOnSim : public ZrCoreBench<sim::test::SimBoard> {
 protected:
  // The board as shipped: no device key (the client unlocks with the zero key).
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer.ini"); }
  void SetUp() override {
    ZrCoreBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_NO_FATAL_FAILURE(CreateAndInit());
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ResetChangedMask();
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    ZrCoreBench::TearDown();
  }
  krvtest::Broker broker_;
};

TEST_F(ZrCoreOnSim, ConnectsHaltedReusesThePortAndMovesMemoryThroughTheDefaultMap) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(RunState(), 0x101);
  Bstr text;
  ASSERT_EQ(primary_->GetTargetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Zircel (CPU0), ID: 1153C083h");
  EXPECT_EQ(self_->Info()->m_actualConnOption.GetItemValue(), 1);
  CZircelPort* port = self_->Port();
  ASSERT_TRUE(port);

  // 8 KiB of RAM below its slow top (reads above 0xD000C000 answer late at 10 MHz), in short
  // lists: each list is waited for 1000 ms, and a board under a sanitizer needs about 25 ms a KiB.
  constexpr ULONG kSize = 0x2000;
  std::vector<BYTE> image(kSize), back(kSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + (i >> 9));
  ASSERT_EQ(primary_->WriteBlock(0, kRam, kSize, image.data(), nullptr), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam, kSize), image);
  for (ULONG at = 0; at < kSize; at += 0x1000)
    ASSERT_EQ(primary_->ReadBlock(0, kRam + at, 0x1000, back.data() + at, nullptr), S_OK) << at;
  EXPECT_EQ(back, image);
  ComPtr<ITargIntfMemAccessExt> ext;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
  ULONG word = 0;
  ASSERT_EQ(ext->ReadMem(0, 3, kRam + 0x100, &word), S_OK);
  const std::vector<uint8_t> peeked = Peek(kRam + 0x100, 4);
  EXPECT_EQ(word, peeked[0] | peeked[1] << 8 | peeked[2] << 16 | static_cast<ULONG>(peeked[3]) << 24);
  // The multicore download's memory access object of path 0 moves the same bytes.
  ComPtr<IZebMemAccess> path0 = MemAccessOf<IZebMemAccess>(0);
  ASSERT_TRUE(path0);
  std::vector<BYTE> part(image.rbegin(), image.rbegin() + 0x400), partBack(0x400);
  ASSERT_EQ(path0->Write(kRam + 0x400, 0x400, part.data()), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam + 0x400, 0x400), part);
  ASSERT_EQ(path0->Read(kRam + 0x400, 0x400, partBack.data()), S_OK);
  EXPECT_EQ(partBack, part);

  // A second connect reuses the port; a changed "PortType" releases it (port type 1 finds no
  // communication device here: the object has no comm-device manager outside the target manager).
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(self_->Port(), port);
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  ULONG pc = 0;
  ASSERT_EQ(primary_->GetUserAppPC(&pc), S_OK);
  EXPECT_EQ(pc, 0x80000000u);  // halted at the boot address
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  self_->Setup()->m_portType.SetItemValue(1);
  EXPECT_NE(managed_->Connect(1), S_OK);
  EXPECT_EQ(self_->Port(), nullptr);
}

// A reset the setup blocks ("ResetMode" 4) or the test mode support keeps from the target: the core
// stays where it is and the log says why.
TEST_F(ZrCoreOnSim, AResetBlockedByItsModeOrTheTestModeSupportLeavesTheCoreAlone) {
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(10, log.Get()), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<ITargIntfMemAccessExt> ext;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
  const auto logged = [&](const std::string& text) {
    return std::any_of(log->lines.begin(), log->lines.end(), [&](const auto& line) { return line.text == text; });
  };
  struct Case {
    ULONG mode;
    BOOL testMode;
    const char* text;
  } const cases[] = {
      {4, FALSE, "Reset mode 'block' selected --> Reset via debugger blocked."},
      {0, TRUE,
       "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to deactivate Test Mode "
       "Support."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ext->WriteMem(0, 3, kRegs + 0xFE08, kRam + 0x100, 0xFFFFFFFF), S_OK);
    self_->Setup()->m_resetMode.SetItemValue(c.mode);
    self_->Info()->m_testModeSupport.SetItemValue(c.testMode);
    log->lines.clear();
    EXPECT_EQ(managed_->ResetTarget(), S_OK) << LastError();
    EXPECT_TRUE(logged(c.text));
    EXPECT_EQ(RunState(), 1);
    EXPECT_EQ(sim::test::SimBoard::StateField(Control("state"), "pc"), "0xD0000100");
  }
  self_->Info()->m_testModeSupport.SetItemValue(FALSE);
  component_->SetLogLevel(0, nullptr);
}

// The security core's boot word (0xF8002034 bit 0) tells the master core's connect whether the
// security core is active.
class ZrCoreHsmOnSim : public ZrCoreOnSim {
 protected:
  std::string BoardText() override {
    return std::regex_replace(ZrCoreOnSim::BoardText(), std::regex("\n\\[memory\\]\n"),
                              "\n[memory]\nextra_ram=0xF8002000,0x100\nword=0xF8002034,1\n");
  }
};

TEST_F(ZrCoreHsmOnSim, TheConnectDetectsTheActiveSecurityCoreFromItsBootWord) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_TRUE(self_->Info()->m_hsmBootEnabled.GetItemValue());
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(Control("poke 0xF8002034 00000000"), "ok");
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_FALSE(self_->Info()->m_hsmBootEnabled.GetItemValue());
}

TEST_F(ZrCoreOnSim, TheFilterKeepsItsRangeFromTheBoardAndTheDumpNamesThePart) {
  // A filtered range: reads give zeros with 0x40400 (single words, lists and blocks alike), writes
  // never reach the board.
  constexpr ULONG kHidden = kRam + 0x800;
  self_->Filter().AddRange(kHidden, 0x100);
  self_->Setup()->m_filterMemAcc.SetItemValue(TRUE);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  const std::vector<uint8_t> before = Peek(kHidden, 16);
  std::vector<BYTE> bytes(16, 0xA5);
  EXPECT_EQ(primary_->WriteBlock(0, kHidden, 16, bytes.data(), nullptr), S_OK);  // swallowed
  EXPECT_EQ(Peek(kHidden, 16), before);
  EXPECT_EQ(primary_->ReadBlock(0, kHidden, 16, bytes.data(), nullptr), S_MEMACCESS_REFUSED);
  EXPECT_EQ(bytes, std::vector<BYTE>(16, 0));
  ASSERT_EQ(Control("poke " + std::to_string(kHidden) + " 78563412"), "ok");
  ULONG word = 7;
  EXPECT_EQ(primary_->ReadMem(3, kHidden, &word), S_MEMACCESS_REFUSED);
  EXPECT_EQ(word, 0u);

  // The dump names the connected part.
  ComPtr<fakes::CFakeStdioFile> file;
  ASSERT_EQ(platform::CreateInstance(&file), S_OK);
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  EXPECT_EQ(family->WriteReport(static_cast<IZEBStdioFile*>(file.Get()), 0), S_OK);
  std::string dump;
  for (const std::string& line : file->lines) dump += line;
  EXPECT_NE(dump.find("JTAG-ID:           0x1153C083"), std::string::npos) << dump;
}


// The board with the emulation memory's second view: a remapped write lands there, an ignored
// one into the unmapped first view answers success.
class ZrCoreEmemOnSim : public ZrCoreOnSim {
 protected:
  std::string BoardText() override {
    return std::regex_replace(ZrCoreOnSim::BoardText(), std::regex("\n\\[memory\\]\n"),
                              "\n[memory]\nextra_ram=0xBF000000,0x1000\nextra_ram=0xF90E6000,0x100\n");
  }
};

TEST_F(ZrCoreEmemOnSim, RemapAndIgnoreOnTheBoardsPages) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<IZebMemAccess> path1 = MemAccessOf<IZebMemAccess>(1);
  ASSERT_TRUE(path1);
  CSetup& setup = *self_->Setup();
  const std::vector<BYTE> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<BYTE> data = bytes;
  setup.m_remapEmemAccess.SetItemValue(TRUE);
  setup.m_ignoreEmemAccessErrors.SetItemValue(FALSE);
  EXPECT_EQ(path1->Write(0xAF000010, 8, data.data()), S_OK) << LastError();
  EXPECT_EQ(Peek(0xBF000010, 8), bytes);
  EXPECT_EQ(path1->Write(0xF00E6020, 8, data.data()), S_OK) << LastError();
  EXPECT_EQ(Peek(0xF90E6020, 8), bytes);

  setup.m_remapEmemAccess.SetItemValue(FALSE);
  setup.m_ignoreEmemAccessErrors.SetItemValue(TRUE);
  EXPECT_EQ(path1->Write(0xAF000020, 8, data.data()), S_OK) << LastError();
  setup.m_ignoreEmemAccessErrors.SetItemValue(FALSE);
  EXPECT_NE(path1->Write(0xAF000020, 8, data.data()), S_OK);
  EXPECT_EQ(Peek(0xBF000020, 8), std::vector<uint8_t>(8, 0));
}

// ---------------------------------------------------------------- run control against krvsim

// The board's core executes: four instructions before each probe batch. Two words of its register
// page stand for suspend registers, written only through the protection.
class ZrCoreRunOnSim : public ZrCoreOnSim {
 protected:
  std::string BoardText() override {
    return std::regex_replace(ZrCoreOnSim::BoardText(), std::regex("\n\\[zircel\\]\n"), "\n[zircel]\nsteps_per_batch=4\nprotected=0xF88000E8,0xF8800F0C\n");
  }
  void SetUp() override {
    ZrCoreOnSim::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ext_)), S_OK);
    // 16-bit no-operations in the RAM's code page. The trap vectors stay where the board's boot
    // code put them (every class is watched until a workspace says otherwise).
    ASSERT_EQ(Control("poke " + std::to_string(kCode) + " " + std::string(2 * 0x400, '0')), "ok");
  }
  ULONG Reg(ULONG offset) {
    ULONG value = 0;
    EXPECT_EQ(ext_->ReadMem(0, 3, kRegs + offset, &value), S_OK) << std::hex << offset;
    return value;
  }
  ULONG Word(ULONG address) {
    ULONG value = 0;
    EXPECT_EQ(ext_->ReadMem(0, 3, address, &value), S_OK) << std::hex << address;
    return value;
  }
  ULONG Pc() {
    ULONG pc = 0;
    EXPECT_EQ(primary_->GetUserAppPC(&pc), S_OK);
    return pc;
  }
  // Polls until the core halts; the last state word.
  ULONG PollUntilHalted() {
    ULONG state = 2;
    for (int i = 0; i < 200 && (state & 0xFF) == 2; ++i) {
      EXPECT_TRUE(SUCCEEDED(primary_->CheckUserApp(&state))) << LastError();
      if ((state & 0xFF) == 2) usleep(5000);
    }
    return state;
  }
  static constexpr ULONG kCode = kRam + 0x1000;
  // The trap vector table the boot code of the board sets up: BTV after power-on.
  static constexpr ULONG kVectors = kRam + 0x7F00;
  ComPtr<ITargIntfMemAccessExt> ext_;
};

TEST_F(ZrCoreRunOnSim, StartPollBreakAndStepThroughTheTriggerPair) {
  ULONG state = 0;
  // An odd start starts nothing.
  EXPECT_EQ(primary_->StartUserApp(kCode + 1, 1, &state), E_INVALIDARG);
  EXPECT_EQ(RunState(), 0x101);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(sim::test::SimBoard::StateField(Control("state"), "core32"), "running");
  // A step while running.
  EXPECT_EQ(primary_->SingleStep(kCode, &state), 0x40403);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state, 0x101u);
  const ULONG pc = Pc();
  EXPECT_GT(pc, kCode);
  EXPECT_LT(pc, kCode + 0x400);

  // One instruction through the trigger pair, which is cleared after.
  ASSERT_EQ(primary_->SingleStep(pc, &state), S_OK) << LastError();
  EXPECT_EQ(PollUntilHalted() & 0xFF, 1u);
  EXPECT_EQ(Pc(), pc + 2);
  for (ULONG unit = 0; unit < 8; ++unit) EXPECT_EQ(Reg(0xF000 + 8 * unit), 0u) << unit;
}

// Straight after the connect's reset, with the default settings, a start plants the trap vector
// breakpoints into the boot code's table; with BTV at an address without memory the start is
// refused and the client is told why.
TEST_F(ZrCoreRunOnSim, AStartAfterTheResetUsesTheBootTrapTableAndARefusalSaysWhy) {
  EXPECT_EQ(Reg(0xFE24), kVectors);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  for (ULONG c = 0; c < 8; ++c) EXPECT_EQ(Peek(kVectors + 32 * c, 2), std::vector<uint8_t>({0x00, 0xA0})) << c;
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(Peek(kVectors, 0x100), std::vector<uint8_t>(0x100, 0));

  ASSERT_EQ(ext_->WriteMem(0, 3, kRegs + 0xFE24, 0, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(primary_->StartUserApp(kCode, 1, &state), 0x40404);
  EXPECT_NE(LastError().find("Can't set the trap vector breakpoint at 0x00000000"), std::string::npos) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  EXPECT_EQ(sim::test::SimBoard::StateField(Control("state"), "core32"), "halted");
}

TEST_F(ZrCoreRunOnSim, BreakpointsInRamInFlashOnDataAndWhileRunning) {
  ULONG state = 0;
  // Software in RAM: 0xA000 planted while running, taken back at the halt.
  const ULONG soft = kCode + 0x40;
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &soft, FALSE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0x00, 0xA0}));
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), soft);
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0, 0}));
  brp->Delete();
  brp = nullptr;

  // In flash: a trigger unit halts it (cause bit 12).
  constexpr ULONG kFlashCode = 0x80000100;
  const ULONG hard = kFlashCode + 0x40;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &hard, FALSE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kFlashCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), hard);
  ComPtr<ITargIntfHWCodeBreakpoints> hw;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&hw)), S_OK);
  EXPECT_EQ(hw->IsHwBreakpointHit(0), S_OK);
  brp->Delete();
  brp = nullptr;

  // A data breakpoint hit by the running program's write.
  const ULONG data = kRam + 0x3000;
  ASSERT_EQ(primary_->CreateDataBreakpoint(data, 0, TRUE, FALSE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Control("access " + std::to_string(data) + " 4 w 5"), "ok");
  EXPECT_EQ(PollUntilHalted() & 0xFF, 1u);
  EXPECT_EQ(Word(data), 5u);
  brp->Delete();
  brp = nullptr;

  // Set while running: the update writes it into the running target.
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  const ULONG late = kCode + 0x3F0;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &late, FALSE, &brp), S_OK);
  EXPECT_EQ(primary_->UpdateBreakpoints(1), S_OK) << LastError();
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), late);

  // Free code triggers: vector entries where no software breakpoint goes take their own.
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  CZircelException& exception = self_->Exception();
  for (DWORD c = 0; c < 8; ++c) exception.SetWatched(c, c < 2);
  ULONG free = 0;
  // The board's eight code triggers are free with the table in RAM; in flash the two watched
  // entries take two of them.
  exception.SetAutomaticBase(FALSE, kVectors);
  ASSERT_EQ(family->QueryCapability(275, &free), S_OK);
  EXPECT_EQ(free, 8u);
  exception.SetAutomaticBase(FALSE, 0x80000000);
  ASSERT_EQ(family->QueryCapability(275, &free), S_OK);
  EXPECT_EQ(free, 6u);
  ULONG untouched = 77;
  EXPECT_EQ(family->QueryCapability(276, &untouched), 1);
  EXPECT_EQ(untouched, 77u);
}

TEST_F(ZrCoreRunOnSim, AWatchedTrapHaltsAtItsVectorEntry) {
  CZircelException& exception = self_->Exception();
  for (DWORD c = 0; c < 8; ++c) exception.SetWatched(c, c == 3);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // Where the vector entry lies, the exception breakpoint's 0xA000.
  EXPECT_EQ(Peek(kVectors + 0x60, 2), std::vector<uint8_t>({0x00, 0xA0}));
  EXPECT_EQ(Control("trap 3 5"), "ok");
  EXPECT_EQ(PollUntilHalted(), 0x401u);
  EXPECT_EQ(Pc(), kVectors + 0x60);
  EXPECT_EQ(self_->GetLastPortStatus(), 0x35u);
  EXPECT_EQ(Peek(kVectors + 0x60, 2), std::vector<uint8_t>({0, 0}));

  // An unwatched class runs on.
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Control("trap 4 1"), "ok");
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);
  EXPECT_EQ(state, 0x101u);
  EXPECT_EQ(self_->GetLastPortStatus(), 113u);
}

// krvsim traces the core's register writes, among them every write of the program counter.
class ZrCoreTracedRunOnSim : public ZrCoreRunOnSim {
 protected:
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "core32"});
    return args;
  }
};

TEST_F(ZrCoreTracedRunOnSim, MonitorExtensionRunsARoutineAndTheNextStartRestoresTheRegisters) {
  ComPtr<ITargIntfMonExt> monitor;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&monitor)), S_OK);
  // The context before the routine: D0-D15, A0-A15, the context words at 0xFE00 and 0xFE04 and
  // the four at 0xFE28, 0xFE2C, 0xFE38 and 0xFE3C; the program counter in the RAM's code page.
  std::vector<ULONG> offsets = {0xFE00, 0xFE04, 0xFE28, 0xFE2C, 0xFE38, 0xFE3C};
  for (ULONG i = 0; i < 16; ++i) offsets.push_back(0xFF00 + 4 * i), offsets.push_back(0xFF80 + 4 * i);
  for (ULONG offset : offsets)
    ASSERT_EQ(ext_->WriteMem(0, 3, kRegs + offset, 0x12340000 + offset, 0xFFFFFFFF), S_OK) << std::hex << offset;
  constexpr ULONG kSavedPc = kCode + 0x124;
  ASSERT_EQ(ext_->WriteMem(0, 3, kRegs + 0xFE08, kSavedPc, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(Reg(0xFE08), kSavedPc);
  const ULONG group = Word(0xF0000494);
  USHORT arguments[8] = {1, 2, 3, 4, 5, 6, 7, 0xBEEF};
  EXPECT_EQ(monitor->StartMonExt(0x70000002, 16, arguments, 0), E_INVALIDARG);
  EXPECT_EQ(Word(0xF0000494), group);

  // 64 instructions, then the debug instruction.
  constexpr ULONG kRoutine = kCode + 0x200;
  ASSERT_EQ(Control("poke " + std::to_string(kRoutine + 0x80) + " 00a0"), "ok");
  ASSERT_EQ(monitor->StartMonExt(kRoutine, 16, arguments, 0), S_OK) << LastError();
  EXPECT_EQ(Word(0xF0000494) & 7, 6u);
  EXPECT_EQ(Word(0xF0000490) & 0xF0, 0x30u);
  USHORT results[8] = {};
  ULONG count = 0;
  EXPECT_EQ(monitor->GetMonExtResult(16, results, 0, &count), 1);
  HRESULT hr = 1;
  for (int i = 0; i < 200 && hr == 1; ++i) hr = monitor->GetMonExtResult(16, results, 0, &count);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(std::vector<USHORT>(results, results + 8), std::vector<USHORT>(arguments, arguments + 8));
  EXPECT_EQ(Word(0xF0000490) & 0xF0, 0u);

  // The next user start writes the saved context back, every register of it: the program counter
  // first gets its saved value and then the start address.
  const std::string before = Trace();
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  const std::string start = Trace().substr(before.size());
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);
  for (ULONG offset : offsets) EXPECT_EQ(Reg(offset), 0x12340000 + offset) << std::hex << offset;
  char saved[64], started[64];
  std::snprintf(saved, sizeof saved, "core 0: PC := 0x%08X", static_cast<unsigned>(kSavedPc));
  std::snprintf(started, sizeof started, "core 0: PC := 0x%08X", static_cast<unsigned>(kCode));
  const size_t restored = start.find(saved);
  ASSERT_NE(restored, std::string::npos) << start;
  EXPECT_NE(start.find(started, restored), std::string::npos) << start;
}

// Monitor extensions in a row (the flash driver's commands): the context is read at the first
// start only and written back once, when the next access of the core's registers comes; a RAM
// write between them (the transfer buffer's) leaves the routine held. krvsim's bus trace counts
// the accesses of A5, a word that only the context moves.
TEST_F(ZrCoreTracedRunOnSim, MonitorExtensionsInARowSaveAndRestoreTheContextOnce) {
  ComPtr<ITargIntfMonExt> monitor;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&monitor)), S_OK);
  ASSERT_EQ(ext_->WriteMem(0, 3, kRegs + 0xFF94, 0x123450A5, 0xFFFFFFFF), S_OK);
  const ULONG pc = Reg(0xFE08);
  constexpr ULONG kRoutine = kCode + 0x200;
  ASSERT_EQ(Control("poke " + std::to_string(kRoutine + 0x80) + " 00a0"), "ok");
  ASSERT_EQ(Control("trace bus,core32").rfind("ok", 0), 0u);
  auto count = [&](const char* access) {
    char what[64];
    std::snprintf(what, sizeof what, "[bus] %s 0x%08X", access, static_cast<unsigned>(kRegs + 0xFF94));
    const std::string trace = Trace();
    size_t n = 0;
    for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
    return n;
  };
  auto run = [&](USHORT seed) {
    USHORT arguments[8] = {seed, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(monitor->StartMonExt(kRoutine, 16, arguments, 0), S_OK) << LastError();
    USHORT results[8] = {};
    ULONG count = 0;
    HRESULT hr = 1;
    for (int i = 0; i < 200 && hr == 1; ++i) hr = monitor->GetMonExtResult(16, results, 0, &count);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(std::vector<USHORT>(results, results + 8), std::vector<USHORT>(arguments, arguments + 8));
  };
  ASSERT_NO_FATAL_FAILURE(run(1));
  const ULONG data = 0x5A5A0001;
  ASSERT_EQ(ext_->WriteMem(0, 3, kRam + 0x100, data, 0xFFFFFFFF), S_OK);
  ASSERT_NO_FATAL_FAILURE(run(2));
  ASSERT_NO_FATAL_FAILURE(run(3));
  EXPECT_EQ(count("read32"), 1u);
  EXPECT_EQ(count("write32"), 0u);
  EXPECT_EQ(Reg(0xFE08), pc);
  EXPECT_EQ(Reg(0xFF94), 0x123450A5u);
  EXPECT_EQ(count("write32"), 1u);
  EXPECT_EQ(Word(0xF0000490) & 0xF0, 0u);  // the routing went back with the context
  EXPECT_EQ(Word(kRam + 0x100), data);
}

// krvsim's bus fault with a count: one failed read of the port takes nine faulted bus accesses
// (its own three attempts, each acknowledged three times by the device access server), so 18 make
// the first two of "MaxAccRetry" 2's three attempts fail and 27 all three.
TEST_F(ZrCoreOnSim, MaxAccRetryCountsTheFailedAttemptsOfABusFault) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<ITargIntfMemAccessExt> ext;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
  constexpr ULONG kWord = kRam + 0x100;
  ASSERT_EQ(Control("poke " + std::to_string(kWord) + " 78563412"), "ok");
  self_->Setup()->m_maxAccRetry.SetItemValue(2);
  const struct {
    int faults;
    HRESULT answer;
    DWORD counted;
  } cases[] = {{18, S_OK, 2}, {27, 0x40400, 3}};
  for (const auto& c : cases) {
    self_->Info()->m_accessErrorCounter.SetItemValue(0);
    ASSERT_EQ(Control("fault bus-fault " + std::to_string(kWord) + " 4 " + std::to_string(c.faults)), "ok");
    ULONG word = 0;
    EXPECT_EQ(ext->ReadMem(0, 3, kWord, &word), c.answer) << c.faults;
    EXPECT_EQ(self_->Info()->m_accessErrorCounter.GetItemValue(), c.counted) << c.faults;
    if (c.answer == S_OK) {
      EXPECT_EQ(word, 0x12345678u);
    }
    Control("fault bus-fault clear");
  }
}


// Register names of a controller description: the suspend registers of two modules.
class CZrSuspendRegisters : public platform::ObjectRoot, public IZEBControllerInfo {
 public:
  BEGIN_COM_MAP(CZrSuspendRegisters)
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
    const auto at = addresses.find(Bstr(name).Utf8());
    if (at == addresses.end()) return E_FAIL;
    *address = at->second;
    return S_OK;
  }
  std::map<std::string, ULONG> addresses;
};

TEST_F(ZrCoreRunOnSim, ASuspendEntryWritesItsRegistersAtTheStart) {
  constexpr ULONG kStmOcs = 0xF88000E8, kAscOcs = 0xF8800F0C;  // words of the board's register page
  auto registers = hostfakes::Make<CZrSuspendRegisters>();
  registers->addresses = {{"STM0_OCS", kStmOcs}, {"ASC0_OCS", kAscOcs}};
  auto description = hostfakes::Make<fakes::CFakeCoreInfo>();
  description->texts["Suspend"] = "STM0, ASC0,QSPI9";
  CZEBCoreInfoWrapper entry;
  ASSERT_TRUE(entry.Create(static_cast<IZEBCoreInfo*>(description.Get())));
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(50, log.Get()), S_OK);
  ASSERT_TRUE(self_->BuildSuspendCfg(entry, static_cast<IZEBControllerInfo*>(registers.Get())));
  bool told = false;
  for (const auto& line : log->lines)
    told |= line.text == "Can't resolve address of register QSPI9_OCS --> excluded from suspend handling !";
  EXPECT_TRUE(told);
  CoSuspendCfg* cfg = self_->SuspendCfg();
  ASSERT_TRUE(cfg);
  ASSERT_EQ(cfg->GetItemCount(), 2);
  for (int i = 0; i < 2; ++i) cfg->GetItem(i)->SetHandling(1);
  self_->Info()->m_defSuspMode.SetItemValue(2);
  ComPtr<ITargIntfGetSuspendCfg> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IUnknown> dispatch;
  EXPECT_EQ(access->GetSuspendCfg(&dispatch), S_OK);

  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // Mode 2 in bits 24-27 and the write enable bit 28, through the protection.
  EXPECT_EQ(Word(kStmOcs) & 0x1F000000, 0x12000000u);
  EXPECT_EQ(Word(kAscOcs) & 0x1F000000, 0x12000000u);
  EXPECT_EQ(Word(0xF0000420) & 0x100, 0x100u);
  EXPECT_EQ(Word(0xF0000494) & 1, 1u);
  EXPECT_EQ(Word(0xF0000498) & 2, 2u);
  component_->SetLogLevel(0, nullptr);
}

// A reconnect that lets go of the port and cannot make a new one (no such communication device)
// leaves the trace routing without a port: it fails instead of reaching the freed one.
TEST_F(ZrCoreOnSim, TraceRoutingAfterAFailedReconnectUsesNoFreedPort) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<IZebTraceResource> trace;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&trace)), S_OK);
  ASSERT_NE(self_->GetTraceEnable(), nullptr);  // the board's controller routes its trace
  EXPECT_EQ(trace->SetTraceSource(0), S_OK);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  self_->Setup()->m_portType.SetItemValue(3);
  self_->Setup()->SetCommDevSel("Name=NoSuchDevice");
  EXPECT_NE(managed_->Connect(1), S_OK);
  EXPECT_EQ(self_->Port(), nullptr);
  EXPECT_EQ(trace->SetTraceSource(1), E_FAIL);
  LONG source = 0;
  EXPECT_EQ(trace->GetTraceSource(&source), S_OK);
  EXPECT_EQ(source, 1);
}

// CPU1 of the three-core board: after a reset it waits in the boot loop until core 0 releases it.
class ZrCoreSlaveOnSim : public ZrCoreOnSim {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr2-multi.ini"); }
  void SetUp() override {
    board_ = "zr2-multi";
    coreIndex_ = 1;
    ZrCoreOnSim::SetUp();
  }
};

TEST_F(ZrCoreSlaveOnSim, InactiveAfterResetUntilReleased) {
  EXPECT_FALSE(self_->Info()->m_isMaster.GetItemValue());
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(100, log.Get()), S_OK);
  auto said = [&](const std::string& text) {
    bool found = false;
    for (const auto& line : log->lines) found |= line.text == text;
    return found;
  };
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_TRUE(said("Reset done: running"));
  EXPECT_EQ(RunState(), 2);
  EXPECT_TRUE(self_->Info()->m_inactiveAfterReset.GetItemValue());
  ComPtr<ITargIntfStateAfterReset> after;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&after)), S_OK);
  EXPECT_EQ(after->GetStateAfterReset(), S_OK);
  ULONG state = 0;
  EXPECT_EQ(primary_->BreakUserApp(&state), 1);
  EXPECT_TRUE(said("Break ignored"));
  EXPECT_EQ(state, 2u);

  ASSERT_EQ(Control("release 1"), "ok");
  EXPECT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state, 0x101u);
  EXPECT_FALSE(self_->Info()->m_inactiveAfterReset.GetItemValue());
  EXPECT_EQ(after->GetStateAfterReset(), S_FALSE);
  component_->SetLogLevel(0, nullptr);
}

// Core 0 of the three-core board runs: a data breakpoint without a range watches its own word
// only and takes one trigger unit, so eight of them fit the eight units.
class ZrCoreRunOnMulti : public ZrCoreRunOnSim {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr2-multi.ini"); }
  void SetUp() override {
    board_ = "zr2-multi";
    ZrCoreRunOnSim::SetUp();
  }
};

TEST_F(ZrCoreRunOnMulti, ADataBreakpointWatchesItsOwnAddressOnly) {
  const ULONG data = kRam + 0x3000;
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateDataBreakpoint(data, 0, TRUE, FALSE, &brp), S_OK);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Control("access " + std::to_string(data + 4) + " 4 w 7"), "ok");
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 2u) << "a write above the watched word halted the core";
  EXPECT_EQ(Control("access " + std::to_string(data) + " 4 w 5"), "ok");
  EXPECT_EQ(PollUntilHalted() & 0xFF, 1u);
  brp->Delete();
  brp = nullptr;

  std::vector<ComPtr<IZEBBrpObject>> all(8);
  for (ULONG i = 0; i < all.size(); ++i)
    ASSERT_EQ(primary_->CreateDataBreakpoint(data + 0x10 * i, 0, TRUE, FALSE, &all[i]), S_OK) << i;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Control("access " + std::to_string(data + 0x74) + " 4 w 7"), "ok");
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state & 0xFF, 2u);
  EXPECT_EQ(Control("access " + std::to_string(data + 0x70) + " 4 w 5"), "ok");
  EXPECT_EQ(PollUntilHalted() & 0xFF, 1u);
  for (auto& b : all) b->Delete();
}

// The user stream of channel 0: the descriptor ("JTAG", ring sizes, host-to-target ring A,
// target-to-host ring B) at "SimioAddr", each ring a read index, a write index and its bytes.
TEST_F(ZrCoreRunOnSim, UserStreamBytesMoveBothWaysThroughTheTargetsRings) {
  constexpr ULONG kSync = kRam + 0x3800, kRingA = kRam + 0x3900, kRingB = kRam + 0x3A00;
  ASSERT_EQ(Control("poke " + std::to_string(kSync) + " 4a544147" "4000" "4000" "003900d0" "003a00d0" "00000000"), "ok");
  ASSERT_EQ(Control("poke " + std::to_string(kRingA) + " 00000000"), "ok");
  ASSERT_EQ(Control("poke " + std::to_string(kRingB) + " 00000300" "616263"), "ok");
  self_->Info()->m_numOfSimioChannels.SetItemValue(1);
  self_->Setup()->m_simioAddr.SetItemValue(std::string("0xD0003800"));
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<IZEBUserStream> stream;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&stream)), S_OK);
  ASSERT_EQ(stream->Open(0), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(5, reinterpret_cast<const BYTE*>("hello"), &written), S_OK);

  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(Peek(kRingA, 9), std::vector<uint8_t>({0, 0, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  BYTE bytes[16] = {};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(sizeof bytes, bytes, &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), read), "abc");
  EXPECT_EQ(Peek(kRingB, 2), std::vector<uint8_t>({3, 0}));
}

// ---------------------------------------------------------------- the GTM, the suspend dialog

// A controller that debugs its GTM as a core of its own keeps the module "GTM" out of the cores'
// suspend list; without such a core its register is looked up like any other.
TEST_F(ZrCoreOnPort, AGtmCoreOfTheControllerKeepsTheGtmOutOfTheSuspendList) {
  auto mcu = hostfakes::Make<fakes::CFakeMcuInfo>();
  for (const char* family : {"Zircel-Family", "PVX"}) {
    auto core = hostfakes::Make<fakes::CFakeCoreInfo>();
    core->family = family;
    mcu->cores.push_back(static_cast<IZEBCoreInfo*>(core.Get()));
  }
  CZEBMcuInfoWrapper controller;
  ASSERT_TRUE(controller.Create(static_cast<IZEBMcuInfo*>(mcu.Get())));
  EXPECT_FALSE(CoZrCoreTargIntf::HasGtmCore(controller));
  auto gtm = hostfakes::Make<fakes::CFakeCoreInfo>();
  gtm->family = "GTM";
  mcu->cores.push_back(static_cast<IZEBCoreInfo*>(gtm.Get()));
  EXPECT_TRUE(CoZrCoreTargIntf::HasGtmCore(controller));
  // The board's controller has none.
  EXPECT_FALSE(self_->IsGtmCore());

  auto registers = hostfakes::Make<CZrSuspendRegisters>();
  registers->addresses = {{"STM0_OCS", 0xF88000E8}, {"GTM_OCS", 0xF0100FC8}};
  auto description = hostfakes::Make<fakes::CFakeCoreInfo>();
  description->texts["Suspend"] = "STM0,GTM";
  CZEBCoreInfoWrapper entry;
  ASSERT_TRUE(entry.Create(static_cast<IZEBCoreInfo*>(description.Get())));
  for (const BOOL gtmCore : {FALSE, TRUE}) {
    self_->SetGtmCore(gtmCore);
    ASSERT_TRUE(self_->BuildSuspendCfg(entry, static_cast<IZEBControllerInfo*>(registers.Get())));
    CoSuspendCfg* cfg = self_->SuspendCfg();
    ASSERT_TRUE(cfg);
    std::vector<std::string> names;
    for (int i = 0; i < cfg->GetItemCount(); ++i) names.push_back(cfg->GetItem(i)->GetName());
    const std::vector<std::string> expected =
        gtmCore ? std::vector<std::string>{"STM0"} : std::vector<std::string>{"STM0", "GTM"};
    EXPECT_EQ(names, expected);
  }
}

// The suspend dialog of the master core, offscreen: a cancelled dialog changes and writes
// nothing; after OK the choice is taken and the suspend registers are written at once.
TEST_F(ZrCoreOnPort, TheSuspendDialogWritesTheTargetOnlyAfterOk) {
  auto registers = hostfakes::Make<CZrSuspendRegisters>();
  registers->addresses = {{"STM0_OCS", 0xF88000E8}, {"ASC0_OCS", 0xF8800F0C}};
  auto description = hostfakes::Make<fakes::CFakeCoreInfo>();
  description->texts["Suspend"] = "STM0,ASC0";
  CZEBCoreInfoWrapper entry;
  ASSERT_TRUE(entry.Create(static_cast<IZEBCoreInfo*>(description.Get())));
  ASSERT_TRUE(self_->BuildSuspendCfg(entry, static_cast<IZEBControllerInfo*>(registers.Get())));
  CoSuspendCfg* cfg = self_->SuspendCfg();
  ASSERT_TRUE(cfg);
  const LONG before = cfg->GetItem(1)->GetHandling();
  ASSERT_NE(before, 1);
  ComPtr<IZEBHandlePeripheralSuspend> suspend;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&suspend)), S_OK);
  port_->run.clear();
  for (const int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      EXPECT_EQ(r.Caption(), "Suspend Peripherals while halted");
      ASSERT_TRUE(r.Item(CSuspendDlg::kList).ClickItem(1));
      r.Item(CSuspendDlg::kSuspend).Click();
      r.Item(button).Click();
    });
    EXPECT_TRUE(SUCCEEDED(suspend->ShowSuspendDialog(nullptr)));
    EXPECT_EQ(responder.Calls(), 1);
    if (button == IDCANCEL) {
      EXPECT_EQ(cfg->GetItem(1)->GetHandling(), before);
      EXPECT_TRUE(port_->run.empty());
    }
  }
  EXPECT_EQ(cfg->GetItem(1)->GetHandling(), 1);
  EXPECT_EQ(port_->run, std::vector<std::string>({"F0000420=100/100", "F0000498=2/2", "F0000494=1/1"}));
}

// ---------------------------------------------------------------- user stream addresses

// A debug server that is also a symbol service.
class CZrSymbolOwner : public CZrOwnerProfile, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CZrSymbolOwner)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD command, DWORD option, VARIANT* in, VARIANT* out) override {
    return symbols->Exec(group, command, option, in, out);
  }
  ComPtr<fakes::CoFakeDebugServer> symbols = hostfakes::Make<fakes::CoFakeDebugServer>();
};

// "SimioAddr" for three open channels: a number for every channel, a symbol without a field the
// same for every channel, a symbol with a field one per channel; a text that does not resolve
// (also one whose '%' is no integer field) leaves the channels without an address and says so
// with the text as set, unless quiet.
TEST_F(ZrCoreTargIntfTest, SimioAddrAsANumberOrASymbolGivesEachChannelItsAddress) {
  auto owner = hostfakes::Make<CZrSymbolOwner>();
  owner->symbols->symbols.table = {{"&simio_sync", {0x70001000, 4}},
                                   {"&simio_sync0", {0x70002000, 4}},
                                   {"&simio_sync1", {0x70002100, 4}},
                                   {"&simio_sync2", {0x70002200, 4}}};
  ASSERT_NO_FATAL_FAILURE(CreateAndInit(owner.Get()));
  auto* port = new CZrRecordingPort;
  self_->AdoptPort(port, &CZrRecordingPort::Destroy);
  self_->Info()->m_numOfSimioChannels.SetItemValue(3);
  ASSERT_EQ(self_->Connect(1), S_OK) << LastError();
  ComPtr<ITargIntfUserStream> channels;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&channels)), S_OK);
  ComPtr<IZEBUserStream> stream;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&stream)), S_OK);
  for (ULONG i = 0; i < 3; ++i) {
    ASSERT_EQ(channels->SelectChannel(i), S_OK);
    ASSERT_EQ(stream->Open(0), S_OK) << i;
  }
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(10, log.Get()), S_OK);
  constexpr ULONG kNone = 0xFFFFFFFF;
  const struct {
    const char* text;
    BOOL messages;
    ULONG address[3];
  } cases[] = {{"0xD0003800", TRUE, {0xD0003800, 0xD0003800, 0xD0003800}},
               {"D0003800h", TRUE, {0xD0003800, 0xD0003800, 0xD0003800}},
               {"simio_sync", TRUE, {0x70001000, 0x70001000, 0x70001000}},
               {"simio_sync%d", TRUE, {0x70002000, 0x70002100, 0x70002200}},
               {"simio_sync%s", TRUE, {kNone, kNone, kNone}},
               {"nowhere", FALSE, {kNone, kNone, kNone}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    channels->InvalidateAllAddresses();
    log->lines.clear();
    self_->Setup()->m_simioAddr.SetItemValue(std::string(c.text));
    EXPECT_TRUE(self_->SetupSimioSync(c.messages));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port->GetStreamChannelAddress(i), c.address[i]) << i;
    const bool unresolved = c.address[0] == kNone;
    const std::string warning =
        "Invalid SIMIO synchronization address/symbol '" + std::string(c.text) + "' selected !\nSIMIO disabled !";
    int told = 0;
    for (const auto& line : log->lines) told += line.text == warning;
    EXPECT_EQ(told, unresolved && c.messages ? 3 : 0);
  }
  // The text with a '%' that is no integer field went to the symbol service as it was.
  const auto& parsed = owner->symbols->symbols.parsed;
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), "&simio_sync%s"), parsed.end());
  component_->SetLogLevel(0, nullptr);
  component_->Cleanup();
  component_ = nullptr;
  owner->core = nullptr;
}

// A host channel with room for 100 bytes and 300 waiting in the target's ring: a poll takes 100
// and leaves 200 in the target; once the host has read, the next poll takes them.
TEST_F(ZrCoreRunOnSim, AHostChannelWithRoomFor100TakesThatMuchOf300) {
  constexpr ULONG kSync = kRam + 0x3800, kRingB = kRam + 0x3A00;
  // More no-operations: the core runs through the polls' accesses.
  ASSERT_EQ(Control("poke " + std::to_string(kCode + 0x400) + " " + std::string(2 * 0xC00, '0')), "ok");
  ASSERT_EQ(Control("poke " + std::to_string(kSync) + " 4a544147" "4000" "0002" "003900d0" "003a00d0" "00000000"), "ok");
  std::string waiting;
  for (int i = 0; i < 300; ++i) waiting += static_cast<char>('A' + i % 26);
  std::string hex = "00002c01";
  for (const char ch : waiting) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(ch));
    hex += pair;
  }
  ASSERT_EQ(Control("poke " + std::to_string(kRingB) + " " + hex), "ok");
  self_->Info()->m_numOfSimioChannels.SetItemValue(1);
  self_->Setup()->m_simioAddr.SetItemValue(std::string("0xD0003800"));
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ComPtr<IZEBUserStream> stream;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&stream)), S_OK);
  ASSERT_EQ(stream->Open(0), S_OK);
  // All but 100 bytes of the host's ring taken.
  tagUserStreamBufferSizes sizes{};
  ASSERT_EQ(stream->GetBufferSizes(&sizes), S_OK);
  const ULONG ring = sizes.dwTargetToHostSize;
  ASSERT_GT(ring, 100u);
  ComPtr<ITargIntfUserStream> channels;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&channels)), S_OK);
  const std::string earlier(ring - 100, '.');
  ULONG stored = 0;
  ASSERT_EQ(channels->PutTargetData(0, ring - 100, reinterpret_cast<const BYTE*>(earlier.data()), &stored), S_OK);
  ASSERT_EQ(stored, ring - 100);
  ULONG free = 0;
  ASSERT_EQ(channels->GetTargetDataSpace(0, &free), S_OK);
  ASSERT_EQ(free, 100u);

  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(Peek(kRingB, 2), std::vector<uint8_t>({100, 0}));
  // Full, the host's ring stays as it was: the next poll takes nothing.
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(Peek(kRingB, 2), std::vector<uint8_t>({100, 0}));
  std::vector<BYTE> bytes(2 * ring);
  ULONG read = 0;
  ASSERT_EQ(stream->Read(static_cast<ULONG>(bytes.size()), bytes.data(), &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), read), earlier + waiting.substr(0, 100));

  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(Peek(kRingB, 2), std::vector<uint8_t>({0x2C, 0x01}));
  ASSERT_EQ(stream->Read(static_cast<ULONG>(bytes.size()), bytes.data(), &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), read), waiting.substr(100));
  // The host's ring never grew for it.
  ASSERT_EQ(stream->GetBufferSizes(&sizes), S_OK);
  EXPECT_EQ(sizes.dwTargetToHostSize, ring);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}
}  // namespace
