// The second-generation core target interface: creation by ProgID over krvtarg's generic object
// and the version handshake against stand-in inner objects, initialisation from the simulated
// board's generated configuration, the retrying primitives, the cold start writes, the emulation
// memory rules and the mirror over a recording port, and the whole road against LOMA and krvsim
// (zr-newer.ini): connect, memory through the default map, registers, reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/InstallPaths.h"
#include "framework/base/RegKey.h"
#include "framework/base/ZEBTargetInfoWrappers.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/ZEBUtilitiesWrapper.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargbase.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using ZrBase = TargIntfBaseImpl<CoZrCoreTargIntf, IZrCoreTargIntf>;

constexpr ULONG kRam = 0xD0000000;  // zr-newer.ini's RAM, 64 KiB
constexpr ULONG kRegs = 0xF8810000;  // its core register block
constexpr ULONG kPart = 0x1153C083;

// ---------------------------------------------------------------- stand-in inner objects

class CZrStandInInner : public platform::ObjectRoot, public IBaseCompInit {
 public:
  BEGIN_COM_MAP(CZrStandInInner)
    if (!s_noHandshake) COM_INTERFACE_ENTRY(IBaseCompInit)
  END_COM_MAP()
  static inline LONG s_version = kTargIntfContractVersion;
  static inline bool s_noHandshake = false;
  static inline std::string s_name, s_description, s_versionText;
  HRESULT CheckVersion(LONG version) override { return version == s_version ? S_OK : S_FALSE; }
  HRESULT SetName(const char* name) override {
    s_name = name;
    return S_OK;
  }
  HRESULT SetDescription(const char* text) override {
    s_description = text;
    return S_OK;
  }
  HRESULT SetVersion(const char* text) override {
    s_versionText = text;
    return S_OK;
  }
};

HRESULT CreateZrStandIn(IUnknown* outer, IUnknown** inner) {
  return platform::Creator<CZrStandInInner>::CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(inner));
}

TEST(ZrCoreTargIntfCreation, TheHandshakeDecidesOverTheInnerObject) {
  ZrBase::SetInnerCreator(&CreateZrStandIn);
  ComPtr<IUnknown> object;
  CZrStandInInner::s_version = 27;
  EXPECT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), E_FAIL);
  EXPECT_FALSE(object);
  CZrStandInInner::s_version = kTargIntfContractVersion;
  CZrStandInInner::s_noHandshake = true;
  CZrStandInInner::s_name.clear();
  EXPECT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(CZrStandInInner::s_name, "");
  object = nullptr;
  CZrStandInInner::s_noHandshake = false;
  ASSERT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(CZrStandInInner::s_name, "Zr2CoreTargIntf");
  EXPECT_EQ(CZrStandInInner::s_description, "Zircel2-Core Target Interface");
  EXPECT_EQ(CZrStandInInner::s_versionText, "0.6.11");
  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(object.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
  object = nullptr;
  ZrBase::SetInnerCreator(nullptr);
}

// ---------------------------------------------------------------- the bench

// The simulated board's generated configuration as the target database: krv.ini names its types
// file, the registry names krv.ini.
void LoadZrNewer(TempDir& install, ComPtr<IZEBTargbase>& db, ComPtr<IZEBCoreInfo>& core) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr-newer";
  const std::string ini = install.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  std::ifstream board(share + "/Targets/zr-newer.cfg", std::ios::binary);
  ASSERT_TRUE(board.good());
  std::ofstream(install / "board.cfg", std::ios::binary) << board.rdbuf();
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
class ZrCoreBench : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    setenv("HOME", home_.Path().c_str(), 1);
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
  void CreateAndInit() {
    ASSERT_NO_FATAL_FAILURE(LoadZrNewer(install_, db_, core_));
    ASSERT_NO_FATAL_FAILURE(Create());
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
  bool Stored(const std::string& name) {
    CZEBUtilitiesWrapper utilities;
    ComPtr<IUnknown> object;
    return utilities.Create() && utilities.GetObject(&object, name.c_str(), "") && object;
  }
  LONG RunState() {
    LONG state = -1;
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    base->GetRunState(&state);
    return state;
  }

  TempDir home_, install_;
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

  int Write(DWORD mode, DWORD, DWORD address, DWORD, DWORD, BOOL quiet) override {
    log.push_back(Text("W%lX %08lX q%lu", mode, address, static_cast<DWORD>(quiet)));
    return writeAnswer;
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
  BOOL Connect(DWORD, DWORD, IUnknown*, BOOL*) override { return TRUE; }
  BOOL DisconnectDevice() override { return TRUE; }
  BOOL Reset(BOOL*) override { return TRUE; }
  BOOL EnablePrav(BOOL, BOOL*) override { return TRUE; }
  BOOL GetTraceStatus(BYTE*) override { return FALSE; }
  BOOL ReadTraceRecords(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  void GetTraceInfo(WORD*) override {}
  BOOL EnableTrace() override { return FALSE; }
  BOOL DisableTrace() override { return FALSE; }
  BOOL WriteStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  int WriteList(DWORD, DWORD, DWORD, const DWORD*, const DWORD*, const DWORD*, DWORD) override { return 1; }
  int ReadList(DWORD, DWORD, DWORD, const DWORD*, DWORD*, IZEBFlagArray*) override { return 1; }
  void WriteDiagInfo(CZEBStdioFileWrapper&, DWORD) override {}
  BOOL Go(DWORD, DWORD, BOOL, int, DWORD, BOOL, BOOL*) override { return TRUE; }
  BOOL GetRunState(BOOL, DWORD, BOOL*, BOOL*, BOOL*) override { return TRUE; }
  BOOL Break(int) override { return TRUE; }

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
  EXPECT_TRUE(port_->log.empty());
  base->SetRunState(0x101);
  EXPECT_EQ(self_->ReadMem(0, 3, kRam, &value), S_OK);
}

// ---------------------------------------------------------------- against LOMA and krvsim

class ZrCoreOnSim : public ZrCoreBench<sim::test::SimBoard> {
 protected:
  // The board with its key taken out (the client unlocks with the zero key).
  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText("zr-newer.ini"), std::regex("\nkey=[^\n]*"), "\n");
  }
  void SetUp() override {
    ZrCoreBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_NO_FATAL_FAILURE(CreateAndInit());
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath(KRV_BIN_DIR "/zan_api.so");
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

  // A second connect reuses the port; a changed "PortType" releases it (and no other type can
  // be prepared yet).
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(self_->Port(), port);
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  self_->Setup()->m_portType.SetItemValue(1);
  EXPECT_NE(managed_->Connect(1), S_OK);
  EXPECT_EQ(self_->Port(), nullptr);
}

}  // namespace
