// The Cortex target interface object: creation by ProgID over krvtarg's generic object, the
// version handshake against stand-in inner objects, initialisation from the target database
// (the simulated board's and a scripted one), and the whole road against LOMA and krvsim:
// connect, memory, registers, run and halt, software breakpoints, the comparators and a flash
// driver round trip through the generic object's monitor extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/targintf/tests/SimBoardDatabase.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBMonExt.h"
#include "sim/tests/SimBoard.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/HwDebugCfg.h"
#include "targintf/arm/ZanArmjtagPort.h"
#include "targintf/arm/tests/CortexBench.h"
#include "targintf/common/tests/HandshakeTest.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"
#include "zan/include/ZanApi.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// ---------------------------------------------------------------- the version handshake

using handshake_test::TargIntfHandshake;

INSTANTIATE_TEST_SUITE_P(Cortex, TargIntfHandshake,
                         ::testing::Values(handshake_test::Family{"Cortex", &SetCortexInnerCreator,
                                                                  platform::CreatorOf<CoCortexTargIntf>, "ArmjtagIntf",
                                                                  "Cortex JTAG Target Interface", "2.5.10"}),
                         [](const auto& info) { return std::string(info.param.family); });

using namespace cortexbench;

// The Cortex object on the simulated board with the core's own trigger resources.
class CortexOnSimWithItsResources : public CortexOnSim {
 protected:
  CortexOnSimWithItsResources() { standInTriggers_ = false; }
};

using CortexTargIntfTest = CortexBench<::testing::Test>;

TEST_F(CortexTargIntfTest, ByProgIdTheObjectAndTheGenericObjectAreOne) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreateInstanceByProgId(kCortexTargIntfProgId, &object), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(family.Get()), identity.Get());
  // Interfaces of the generic object come from the inner object and lead back to this one.
  ComPtr<IZEBHandleMemoryFilter> filters;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&filters)), S_OK);
  ComPtr<IUnknown> back;
  ASSERT_EQ(filters->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.Get(), identity.Get());
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  Bstr description, name;
  ASSERT_EQ(component->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "ArmjtagIntf");
  Bstr version;
  ASSERT_EQ(family->GetVersion(nullptr, &version), S_OK);
  EXPECT_EQ(version.Utf8(), "Cortex Target Interface V2.5.10");
}

TEST_F(CortexTargIntfTest, TheSimulatedBoardsDatabaseAndProfileInitialiseTheObject) {
  ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_EQ(InitWith(boardCore_.Get()), S_OK) << LastError();
  // The target profile is the core's section "ArmjtagIntf" of the board's configuration.
  EXPECT_EQ(Item(false, "MaxJtagClk"), 10000);
  EXPECT_EQ(self_->Setup()->m_portType.GetItemValue(), 2);
  EXPECT_EQ(self_->Setup()->GetCoreType(), "CORTEXM3");
  EXPECT_EQ(static_cast<ULONG>(Item(true, "VglBaseAddr")), 0xFFFFFFFFu);
  EXPECT_EQ(Item(true, "ChipJtagNumOfTaps"), 1);
  EXPECT_EQ(Item(true, "NumOfFpb"), 6);
  EXPECT_EQ(static_cast<ULONG>(Item(true, "RomTableAddr")), 0xFFFFFFFFu);  // the core's own
  // Comparator counts of a Cortex-M3, the byte order without a port, an id of the generic object.
  EXPECT_EQ(Capability(273), 6u);
  EXPECT_EQ(Capability(274), 4u);
  EXPECT_EQ(Capability(275), 6u);
  EXPECT_EQ(Capability(294), 1u);
  // The 16-bit checksum through the target interface (the generic object answers the bit).
  EXPECT_NE(Capability(291), 0u);
  ULONG value = 0;
  EXPECT_EQ(self_->QueryCapability(300, &value), S_FALSE);
}

TEST_F(CortexTargIntfTest, ControllerEntriesComeBeforeTheCoresExceptForTheCoreNumber) {
  ASSERT_NO_FATAL_FAILURE(MakeCore("CORTEXM4"));
  fakes::CFakeMcuInfo* mcu = mcu_.Get();
  fakes::CFakeCoreInfo* core = core_.Get();
  mcu->numbers["ChipJtagNumOfTaps"] = 3;
  core->numbers["ChipJtagNumOfTaps"] = 5;
  mcu->numbers["CoreNumber"] = 1;
  core->numbers["CoreNumber"] = 2;
  core->numbers["ChipJtagNumIrAfter"] = 7;
  core->texts["CortexProcessorType"] = "Default";
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_EQ(InitWith(static_cast<IZEBCoreInfo*>(core)), S_OK) << LastError();
  EXPECT_EQ(Item(true, "ChipJtagNumOfTaps"), 3);
  EXPECT_EQ(Item(true, "ChipJtagNumIrAfter"), 7);
  EXPECT_EQ(Item(true, "Core Number"), 2);
  EXPECT_EQ(Capability(274), 4u);  // a Cortex-M4's watchpoints
  // Nothing is set up for a core that is neither Cortex-M nor Cortex-A/R.
  component_->Cleanup();
  core->type = "ARM7TDMI";
  ASSERT_EQ(InitWith(static_cast<IZEBCoreInfo*>(core)), S_OK) << LastError();
  EXPECT_EQ(Capability(274), 0u);
  EXPECT_EQ(self_->TriggerResources(), nullptr);
}

TEST_F(CortexTargIntfTest, WithoutACoreDescriptionInitialisationFailsWithItsMessage) {
  ASSERT_NO_FATAL_FAILURE(Create());
  EXPECT_EQ(InitWith(nullptr), E_FAIL);
  bool found = false;
  for (const std::string& e : Errors()) found |= e.find("Failed to query information from target config file !") != std::string::npos;
  EXPECT_TRUE(found) << LastError();
}

TEST_F(CortexOnSim, ConnectsHaltedAtTheResetVectorAndDisconnects) {
  // An even reset vector: the hardware start mode forces Thumb and says so.
  const std::string vectors = install_.Write("vectors.bin", std::string("\x00\x10\x00\x20\x00\x02\x00\x00", 8));
  ASSERT_EQ(Control("flash-load " + vectors), "ok");
  self_->Setup()->m_useHwStartMode.SetItemValue(TRUE);
  auto log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(10, log.Get()), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  Bstr text;
  ASSERT_EQ(primary_->GetTargetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Cortex Target, JTAG-ID: 0x0601F083");
  EXPECT_EQ(Register("PC"), 0x200u);
  EXPECT_EQ(Register("SP"), 0x20001000u);
  EXPECT_NE(Register("EPSR") & 0x01000000, 0u);
  bool warned = false;
  for (const auto& line : log->lines) warned |= line.text.find("Thumb bit not set in reset PC") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_EQ(Capability(294), 0u);  // little endian, now that a port exists

  ASSERT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_FALSE(self_->Port()->IsConnected());
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  // With the test mode support of the chip a reset does not reach the target.
  self_->Info()->m_testModeSupport.SetItemValue(TRUE);
  const DWORD lists = static_cast<CZanArmjtagPort*>(self_->Port())->ListsSent();
  ASSERT_EQ(self_->ResetTarget(), S_OK);
  EXPECT_EQ(static_cast<CZanArmjtagPort*>(self_->Port())->ListsSent(), lists);
  EXPECT_EQ(RunState() & 0xFF, 1);
}

TEST_F(CortexOnSim, MemoryAndRegistersGoThroughTheGenericObject) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  std::vector<BYTE> image(3000), back(3000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + 3);
  ASSERT_EQ(primary_->WriteBlock(0, kRam + 0x100, 3000, image.data(), nullptr), S_OK);
  EXPECT_EQ(Peek(kRam + 0x100, 3000), image);
  ASSERT_EQ(primary_->ReadBlock(0, kRam + 0x100, 3000, back.data(), nullptr), S_OK);
  EXPECT_EQ(back, image);
  ASSERT_EQ(primary_->WriteMem(3, kRam + 0x10, 0x12345678, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(primary_->WriteMem(1, kRam + 0x11, 0xAB, 0xFF), S_OK);
  ULONG word = 0;
  ASSERT_EQ(primary_->ReadMem(3, kRam + 0x10, &word), S_OK);
  EXPECT_EQ(word, 0x1234AB78u);
  // The family's own primitives: the default width and the alignment check.
  ASSERT_EQ(self_->ReadMem(0, kRam + 0x10, &word), S_OK);
  EXPECT_EQ(word, 0x1234AB78u);
  EXPECT_EQ(self_->ReadMem(3, kRam + 0x11, &word), E_FAIL);
  EXPECT_NE(LastError().find("Access to unaligned address !"), std::string::npos);
  ULONG crc = 0;
  EXPECT_EQ(self_->CalcCRC(0, kRam + 0x100, 3000, &crc), S_OK);

  // Registers by name: the Cortex-M table, and the byte registers of the packed word.
  ComPtr<IRegister2> registers;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
  ASSERT_EQ(registers->SetRegister(Bstr("R5").Get(), platform::Variant(static_cast<ULONG>(0x55AA))), S_OK);
  EXPECT_EQ(Register("R5"), 0x55AAu);
  ASSERT_EQ(registers->SetRegister(Bstr("PRIMASK").Get(), platform::Variant(static_cast<ULONG>(1))), S_OK);
  ASSERT_EQ(registers->SetRegister(Bstr("BASEPRI").Get(), platform::Variant(static_cast<ULONG>(0x1234))), S_OK);
  EXPECT_EQ(Register("BASEPRI"), 0x34u);
  EXPECT_EQ(Register("PRIMASK"), 1u);
  platform::Variant none;
  EXPECT_EQ(registers->GetRegister(Bstr("NOSUCH").Get(), &none), E_FAIL);

  // A checksum that could not be computed is a failure, not a value.
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  crc = 0x5A5A;
  EXPECT_EQ(self_->CalcCRC(0, kRam + 0x100, 3000, &crc), E_FAIL);
  EXPECT_EQ(crc, 0x5A5Au);
}

TEST_F(CortexOnSim, RunAndBreakProgramAndClearTheComparators) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  // No code runs on the simulated core: started in RAM, it runs until it is halted.
  ULONG state = 0;
  const int images = CImageTriggers::s_images;
  ASSERT_EQ(primary_->StartUserApp(kRam + 0x400, 1, &state), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 2);
  EXPECT_GT(CImageTriggers::s_images, images);
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0x40000401u);
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kDWT_COMP0), 0x20000800u);
  ASSERT_EQ(primary_->CheckUserApp(&state), S_OK);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(RunState(), 0x0101);  // halted by user break
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0u);
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kDWT_COMP0 + 8), 0u);
}

TEST_F(CortexOnSim, SoftwareBreakpointsInRamAndNotInFlash) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ASSERT_TRUE(Poke(kRam + 0x200, {0x11, 0x22, 0x33, 0x44}));
  ComPtr<ITargIntfBreakpoints> breakpoints;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&breakpoints)), S_OK);
  ULONG saved = 0;
  // Without the Thumb flag on a Cortex-M: Thumb all the same, the upper halfword at +2.
  ASSERT_EQ(breakpoints->SetSwBreakpoint(kRam + 0x202, 0, &saved), S_OK) << LastError();
  EXPECT_EQ(Peek(kRam + 0x200, 4), (std::vector<BYTE>{0x11, 0x22, 0x00, 0xBE}));
  ASSERT_EQ(breakpoints->ClearSwBreakpoint(kRam + 0x202, 0, saved), S_OK);
  EXPECT_EQ(Peek(kRam + 0x200, 4), (std::vector<BYTE>{0x11, 0x22, 0x33, 0x44}));
  // Flash cannot be written by the core's bus: not set (the table takes a hardware one).
  const std::vector<BYTE> flash = Peek(0x100, 4);
  EXPECT_EQ(breakpoints->SetSwBreakpoint(0x100, 1u << 26, &saved), S_FALSE);
  EXPECT_EQ(Peek(0x100, 4), flash);
  EXPECT_EQ(breakpoints->CheckSwBreakpoint(0x100, 1u << 26), S_FALSE);
  EXPECT_EQ(breakpoints->CheckSwBreakpoint(kRam + 0x200, 1u << 26), S_OK);
}

TEST_F(CortexOnSim, TheFlashDriverRunsThroughTheMonitorExtension) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/sim/flashdrv-cm-sim.bin", std::ios::binary);
  std::vector<BYTE> driver((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(driver.empty());
  ASSERT_EQ(primary_->WriteBlock(0, kRam, static_cast<ULONG>(driver.size()), driver.data(), nullptr), S_OK);
  ComPtr<IZEBHandleMonExt2> monExt;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&monExt)), S_OK);
  auto run = [&](std::vector<WORD> words) {
    BYTE block[16];
    for (int i = 0; i < 8; ++i) block[2 * i] = static_cast<BYTE>(words[i]), block[2 * i + 1] = static_cast<BYTE>(words[i] >> 8);
    const HRESULT hr = monExt->ExecMonExt(kRam, 16, block, 5000, 0);
    for (int i = 0; i < 8; ++i) words[i] = static_cast<WORD>(block[2 * i] | block[2 * i + 1] << 8);
    EXPECT_EQ(hr, S_OK) << LastError();
    return words;
  };
  const auto init = run({0, 0, 8000, 125, 8, 0, 0, 0x80FF});
  EXPECT_EQ(init[0], 0x8000);  // TrBufSize
  EXPECT_EQ(init[7], 0);
  const ULONG buffer = static_cast<ULONG>(init[1]) << 16 | init[2];
  EXPECT_EQ(run({2, 0, 0, 0x8000, 1, 0, 0x8000, 0x80FF})[7], 0);  // SectorErase 1
  std::vector<BYTE> data(256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(0xA5 ^ i);
  ASSERT_EQ(primary_->WriteBlock(0, buffer, 256, data.data(), nullptr), S_OK);
  EXPECT_EQ(run({3, 0, 0, 0x8000, 1, static_cast<WORD>(buffer >> 16), static_cast<WORD>(buffer), 256})[7], 0);
  EXPECT_EQ(Peek(0x8000, 256), data);

  // An entry that is not a multiple of 4 is refused before anything reaches the target.
  const DWORD lists = static_cast<CZanArmjtagPort*>(self_->Port())->ListsSent();
  BYTE block[16] = {};
  EXPECT_EQ(self_->StartMonExt(kRam + 2, 16, block, 0), E_INVALIDARG);
  EXPECT_EQ(self_->StartMonExt(kRam, 15, block, 0), E_INVALIDARG);
  EXPECT_EQ(static_cast<CZanArmjtagPort*>(self_->Port())->ListsSent(), lists);
}

TEST_F(CortexOnSimWithItsResources, AHardwareBreakpointIsArmedWhileRunningAndClearedAtTheHalt) {
  ASSERT_NE(self_->TriggerResources(), nullptr);
  CHwDebugCfg* config = self_->TriggerResources()->HwDebugCfg();
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ASSERT_NE(config->SetHwBreakpoint(0x402, kHwBreakThumb, "THUMB HWBRP 00000000"), nullptr);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kRam + 0x400, 1, &state), S_OK) << LastError();
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0x80000401u);  // the upper halfword of 0x400
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0u);
  // Started again, the breakpoint is armed again.
  ASSERT_EQ(primary_->StartUserApp(0xFFFFFFFF, 1, &state), S_OK) << LastError();
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0x80000401u);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}

}  // namespace
