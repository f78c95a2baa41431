// The standard flash module over the flash interface over the generic target interface and the
// test family, whose monitor extension is a scripted flash driver over its memory array: the
// target interface is created by ProgID, initialised with the core description, connected, and
// the module activates, programs, verifies and tests empty through it.
#include <gtest/gtest.h>

#include <fstream>

#include "components/korvan/StdFlashIntf.h"
#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "components/targintf/tests/TestFamily.h"
#include "components/targintf/tests/TestFamilyDriver.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/gen/DatWriter.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ComPtr;

KRV_DEFINE_GUID(kEndToEndServerId, "5B0E9C1D-7A42-4F36-8D21-3C6A9E4F1B07");

using korvan_test::kFlash;
using korvan_test::kRam;
using korvan_test::kTrBuf;

// The debugger's accesses that the module's filter takes over: counted, not served.
class CCountingFilter : public platform::ObjectRoot, public IZEBMemoryAccessFilter {
 public:
  BEGIN_COM_MAP(CCountingFilter)
    COM_INTERFACE_ENTRY(IZEBMemoryAccessFilter)
  END_COM_MAP()
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override { return Count(); }
  HRESULT ReadMem(ULONG, ULONG, ULONG*) override { return Count(); }
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return Count(); }
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override { return Count(); }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return Count(); }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IZEBFlagArray*) override { return Count(); }
  int accesses = 0;

 private:
  HRESULT Count() {
    ++accesses;
    return S_OK;
  }
};

class StdFlashEndToEndTest : public ::testing::Test {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {KRV_BIN_DIR "/krvutils.so", KRV_BIN_DIR "/krvtarg.so", KRV_TEST_BIN_DIR "/krvtargtestfamily.so"})
      ASSERT_NE(registry_.Register(module), nullptr) << registry_.error;
    ASSERT_EQ(platform::CreateInstanceByProgId(kTestFamilyProgId, &family_), S_OK);
    ComPtr<ITestFamilyScript> holder;
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&holder)), S_OK);
    script_ = holder->Script();
    script_->features = 4;  // the monitor extension
    script_->memoryBase = kRam;
    script_->memory.assign(0x10000, 0xEE);
    for (ULONG i = 0; i < 64; ++i) image_.push_back(static_cast<BYTE>(i * 5 + 3));
    driver_ = std::make_unique<CTestFamilyDriver>(kRam, image_);
    driver_->init[1] = static_cast<USHORT>(kTrBuf >> 16);
    driver_->init[2] = static_cast<USHORT>(kTrBuf);
    driver_->flashStart = kFlash;
    driver_->flashSize = 0x1000;
    driver_->init[4] = 0x001F;  // erase, program, verify, and the flash reads directly
    driver_->init[5] = 0x0001;  // the empty test
    driver_->Install(*script_);
    std::memset(script_->memory.data() + (kFlash - kRam), 0xFF, 0x1000);

    // The core description with the family's private configuration.
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
    core_ = hostfakes::Make<fakes::CFakeCoreInfo>();
    core_->mcu = mcu_.Get();
    ASSERT_TRUE(handler_.Create());
    ASSERT_TRUE(handler_.OpenFile(ZEBStorageIni, files_.File("target.cfg").c_str(), TRUE, FALSE, cfgRoot_));
    CZEBStorageWrapper node;
    ASSERT_TRUE(cfgRoot_.OpenKey(kTestFamilyName, TRUE, node));
    core_->config[kTestFamilyName] = node.GetUnknown();

    // The driver library and the device.
    using sim::dat::Node;
    const std::vector<Node> root = {
        Node::String("Signature", CDrvLibHandler::kSignature), Node::String("Version", "1"),
        Node::Key("Intern", {Node::Key("T", {Node::Key("FLASH", {Node::Key("Def", {
            Node::String("Title", "Test"), Node::Sections("SecList", {{kRam, std::string(image_.begin(), image_.end())}})})})})})};
    std::ofstream(files_.File("lib.dat"), std::ios::binary) << sim::dat::File(root);
    ASSERT_TRUE(library_.Open(files_.File("lib.dat").c_str()));
    server_.driverLibrary = &library_;
    device_ = hostfakes::Make<fakes::CFakeMemDevInfo>();
    device_->name = "FLASH";
    device_->driver = "Intern.T.FLASH.Def";
    device_->texts["Sector0"] = "0x20008000,0x400,4";
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(100, log_, nullptr);
  }
  void TearDown() override {
    module_.Exit();
    intf_.CleanupTarget();
    intf_.ReleaseTarget();
    family_ = nullptr;
  }

  // The target interface attached, initialised and connected; the module initialised.
  void Connect() {
    intf_.AttachTargetComponent(family_.Get(), TRUE);
    ASSERT_TRUE(intf_.InitTarget(static_cast<IZEBCoreInfo*>(core_.Get())));
    // The family offers the connect with reset and halt that the flash server asks for.
    ComPtr<ITargIntfBase> base;
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    ASSERT_EQ(base->AddConnectOptions(0x8), S_OK);
    ASSERT_NE(intf_.Connect(), 0);
    // The family reports the core halted, as a family does after a connect with halt.
    ComPtr<ITargIntfAsyncHelper> helper;
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&helper)), S_OK);
    ASSERT_EQ(helper->NotifyConnected(1), S_OK);
    CFlashModInitParams params;
    params.owner = &owner_;
    params.server = &server_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.diag = &diag_;
    params.flashIntf = &intf_;
    ASSERT_EQ(module_.Init(params), S_OK);
    filter_ = hostfakes::Make<CCountingFilter>();
    module_.SetFilterHandler(static_cast<IZEBMemoryAccessFilter*>(filter_.Get()));
  }
  const BYTE* Flash(ULONG address) const { return script_->memory.data() + (address - kRam); }
  std::string Errors() {
    std::string text;
    for (const auto& line : log_->lines)
      if (line.kind == 0) text += line.text + "\n";
    return text;
  }

  TempDir home_, files_;
  ComponentRegistry registry_;
  ComPtr<IUnknown> family_;
  CTestFamilyScript* script_ = nullptr;
  std::vector<BYTE> image_;
  std::unique_ptr<CTestFamilyDriver> driver_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
  ComPtr<fakes::CFakeCoreInfo> core_;
  CZEBStorageHandlerWrapper handler_;
  CZEBStorageWrapper cfgRoot_;
  CDrvLibHandler library_;
  ComPtr<fakes::CFakeMemDevInfo> device_;
  ComPtr<hostfakes::CLogSink> log_;
  CZEBDiagHelper diag_{&kEndToEndServerId};
  ComPtr<CCountingFilter> filter_;
  CStdFlashIntf intf_;
  CTestFlashModOwner owner_;
  CTestFlashServer server_;
  CStdFlashMod module_;
};

TEST_F(StdFlashEndToEndTest, TheModuleProgramsAndVerifiesThroughTheTargetInterface) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(module_.GetTrBufStart(), kTrBuf);
  // The driver was started at its image with Init and nothing else.
  ASSERT_EQ(driver_->started.size(), 1u);
  EXPECT_EQ(driver_->started[0][0], 0);
  EXPECT_EQ(driver_->started[0][7], 0x80FF);
  std::vector<BYTE> data(0x300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 11 + 1);
  ULONG taken = 0;
  ASSERT_TRUE(module_.LoadData(kFlash + 0x80, static_cast<ULONG>(data.size()), data.data(), &taken));
  module_.Settings().autoErase = 1;
  module_.Settings().verifyByCrc = 0;
  module_.BeginTargetAccess(TRUE);
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK) << Errors();
  ULONG differences = 1;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK) << Errors();
  EXPECT_EQ(module_.EmptyTestSectorJob(3), S_OK) << Errors();
  EXPECT_EQ(module_.EmptyTestSectorJob(0), S_FALSE);
  module_.EndTargetAccess(TRUE);
  EXPECT_EQ(differences, 0u);
  EXPECT_EQ(std::vector<BYTE>(Flash(kFlash + 0x80), Flash(kFlash + 0x380)), data);
  EXPECT_EQ(Errors(), "");
  // The debugger's writes into the flash now reach the module's filter, not the memory.
  ComPtr<IZEBTargIntf> targIntf;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
  const BYTE byte = 0;
  targIntf->WriteBlock(1, kFlash + 0x80, 1, &byte, nullptr);
  EXPECT_EQ(filter_->accesses, 1);
  EXPECT_EQ(*Flash(kFlash + 0x80), data[0]);
}

TEST_F(StdFlashEndToEndTest, ADriverImageThatIsNotOnTheTargetNeverAnswers) {
  device_->numbers["InitTimeout"] = 50;
  ASSERT_NO_FATAL_FAILURE(Connect());
  module_.Settings().verifyDrv = 0;
  // Whatever is written at the start address, it is not the driver.
  image_[0] ^= 0xFF;
  driver_ = std::make_unique<CTestFamilyDriver>(kRam, image_);
  driver_->Install(*script_);
  EXPECT_FALSE(module_.Activate());
  EXPECT_NE(Errors().find("Initializing FLASH driver on target failed"), std::string::npos) << Errors();
  EXPECT_TRUE(driver_->started.empty());
}

}  // namespace
