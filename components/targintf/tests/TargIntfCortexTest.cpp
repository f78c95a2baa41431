// End to end on krvsim's Cortex-M board: the test family, set up through the target interface's
// device access setup, starts LOMA from the installation, connects the device with a reset and
// moves memory as lists on map 0; the target interface's default map (filters of the board's
// configuration) carries 64 KiB into RAM and back, and refuses plain writes to the flash.
#include <signal.h>

#include <filesystem>

#include "components/targintf/tests/TargIntfTestSupport.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/include/ZanApi.h"

namespace targintftest {
namespace {

class TargIntfCortexTest : public TargIntfTestOn<sim::test::SimBoard> {
 protected:
  void SetUp() override {
    TargIntfTestOn::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");

    ASSERT_NO_FATAL_FAILURE(LoadSimBoard(db_, boardCore_));
  }
  void TearDown() override {
    if (component_) component_->Cleanup();
    if (db_) db_->Cleanup();
    db_ = nullptr;
    boardCore_ = nullptr;
    TargIntfTestOn::TearDown();
  }

  krvtest::Broker broker_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> boardCore_;
};

TEST_F(TargIntfCortexTest, MemoryThroughTheDefaultMapReachesTheBoard) {
  // The device access setup, as a family's setup page leaves it in the target interface.
  ComPtr<ITargIntfZanSetup> zan;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&zan)), S_OK);
  zan->SetZanApiPath(Bstr("zan_api.so").Get());
  zan->SetTryStartServer(TRUE);
  zan->SetServerPath(Bstr(kZanLomaServerPath).Get());
  zan->SetStopServerOnExit(TRUE);
  zan->SetPortType(ZAN_PORT_JTAG);
  const CZanSetupData setup = object_->Copy();
  script_->zanSetup = &setup;
  script_->zanApiPath = setup.GetZanApiPath();
  script_->memMapOptions = 0xFF;
  script_->section = "ArmjtagIntf";
  script_->key = "PortType";

  VARIANT setup1{}, empty{};
  setup1.vt = VT_UNKNOWN;
  setup1.punkVal = boardCore_.Get();
  ASSERT_EQ(component_->Init(setup1, empty, nullptr), S_OK);
  ASSERT_EQ(managed_->Connect(0), S_OK);
  EXPECT_EQ(script_->zanDeviceId, 0x0601F083u);
  const pid_t server = static_cast<pid_t>(script_->zanServerPid);
  ASSERT_GT(server, 0);
  EXPECT_EQ(kill(server, 0), 0);

  // Through the target interface's own primitives, which hand memory space 0 to the default map.
  IZEBTargIntf* memory = primary_.Get();
  std::vector<BYTE> image(0x10000), back(0x10000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 13 + (i >> 9));
  ASSERT_EQ(memory->WriteBlock(0, 0x20000000, 0x10000, image.data(), nullptr), S_OK);
  EXPECT_EQ(Peek(0x20000000, 0x10000), image);
  ASSERT_EQ(memory->ReadBlock(0, 0x20000000, 0x10000, back.data(), nullptr), S_OK);
  EXPECT_EQ(back, image);
  ULONG word = 0;
  ASSERT_EQ(memory->ReadMem(3, 0x20000010, &word), S_OK);
  EXPECT_EQ(word, static_cast<ULONG>(image[0x10] | image[0x11] << 8 | image[0x12] << 16 | image[0x13] << 24));

  // The flash is the flash programming server's: the configuration's device filter refuses.
  const std::vector<BYTE> flashBefore = Peek(0x100, 4);
  EXPECT_EQ(memory->WriteMem(3, 0x100, 0x12345678, 0xFFFFFFFF), S_MEMACCESS_REFUSED);
  EXPECT_EQ(Peek(0x100, 4), flashBefore);

  ASSERT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_NE(kill(server, 0), 0);  // ended and reaped
}

}  // namespace
}  // namespace targintftest
