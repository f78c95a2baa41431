// Test equipment: the standard flash module over the fake flash interface with a scripted
// driver. The driver library is written with the data-file writer: entry "Intern.CMSIM.FLASH.Def"
// holds a 64-byte driver image at the RAM base. The device has four sectors of 0x100 bytes at
// 0x1000 unless a test changes the description before Init.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/ExtFlashDatHandler.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/tests/FakeFlashIntf.h"
#include "components/korvan/tests/ScriptedDriver.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/gen/DatWriter.h"

// The eight words of a block.
inline std::vector<USHORT> WordsOf(const FlashDrvParamBlock& b) { return std::vector<USHORT>(b.w, b.w + 8); }

KRV_DEFINE_GUID(kStdFlashModServerId, "0C5B4E8A-2F61-4D7B-A1C3-5E9F7D2B8A14");

class StdFlashModTest : public IniStorageHandlerTest {
 protected:
  static constexpr ULONG kRam = 0x20000000;
  static constexpr ULONG kTrBuf = 0x20001000;

  void SetUp() override {
    IniStorageHandlerTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    device_->name = "FLASH";
    device_->driver = "Intern.CMSIM.FLASH.Def";
    device_->texts["Sector0"] = "0x1000,0x100,4";
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(100, log_, nullptr);
    for (ULONG i = 0; i < 64; ++i) image_.push_back(static_cast<BYTE>(i * 3 + 1));
    WriteLibrary(files_.File("FlashDrv_KRV.dat"), {});
    ASSERT_TRUE(library_.Open(files_.File("FlashDrv_KRV.dat").c_str()));
    server_.driverLibrary = &library_;
    intf_.AddMemory(kRam, 0x2000, 0xEE);
    driver_ = std::make_unique<CScriptedDriver>(intf_, kRam, image_);
  }
  void TearDown() override {
    module_.Exit();
    IniStorageHandlerTest::TearDown();
  }

  // The library with the default entry and further entries below Intern.CMSIM.FLASH.
  void WriteLibrary(const std::string& path, std::vector<sim::dat::Node> more, const char* signature = nullptr) {
    using sim::dat::Node;
    std::vector<Node> entries = {Node::Key("Def", {Node::String("Title", "Simulated flash"),
                                                    Node::String("Version", "3.1"),
                                                    Node::Sections("SecList", {{kRam, Bytes(image_)}})})};
    for (Node& n : more) entries.push_back(std::move(n));
    const std::vector<Node> root = {
        Node::String("Signature", signature ? signature : CDrvLibHandler::kSignature), Node::String("Version", "1.2"),
        Node::Key("Intern", {Node::Key("CMSIM", {Node::Key("FLASH", std::move(entries))})})};
    std::ofstream(path, std::ios::binary) << sim::dat::File(root);
  }
  static std::string Bytes(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  // The init parameters of a module over the fixture's owner, server, device, log and interface.
  CFlashModInitParams Params(CZEBMcuInfoWrapper* mcu = nullptr) {
    CFlashModInitParams params;
    params.owner = &owner_;
    params.server = &server_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.mcuData = mcu;
    params.diag = &diag_;
    params.flashIntf = &intf_;
    return params;
  }
  HRESULT Init(CZEBMcuInfoWrapper* mcu = nullptr) { return module_.Init(Params(mcu)); }
  // Init and activation; the calls and commands of both are forgotten.
  void Activate() {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_TRUE(module_.Activate()) << Errors();
    intf_.calls.clear();
    driver_->commands.clear();
  }
  // Loads bytes at an address into the sectors, each taking its part.
  void Load(ULONG address, const std::vector<BYTE>& bytes) {
    for (ULONG done = 0; done < bytes.size();) {
      ULONG first = 0, last = 0;
      ASSERT_TRUE(module_.CFlashMod::FindSectorRange(address + done, &first, &last));
      const ULONG count = std::min<ULONG>(last - (address + done) + 1, static_cast<ULONG>(bytes.size()) - done);
      for (CoFlashSector* sector : module_.Sectors()) {
        if (!sector->ContainsDataAddress(address + done)) continue;
        ULONG taken = 0;
        ASSERT_EQ(sector->Load(address + done, count, bytes.data() + done, FALSE, &taken), 0);
      }
      done += count;
    }
  }
  std::string Errors() {
    std::string text;
    for (const auto& line : log_->lines)
      if (line.kind == 0) text += line.text + "\n";
    return text;
  }
  bool Logged(const std::string& part) {
    for (const auto& line : log_->lines)
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  // The calls whose text starts with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : intf_.calls)
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }

  std::vector<BYTE> image_;
  platform::ComPtr<fakes::CFakeMemDevInfo> device_;
  platform::ComPtr<hostfakes::CLogSink> log_;
  CZEBDiagHelper diag_{&kStdFlashModServerId};
  CDrvLibHandler library_;
  CFakeFlashIntf intf_;
  std::unique_ptr<CScriptedDriver> driver_;
  CTestFlashModOwner owner_;
  CTestFlashServer server_;
  CStdFlashMod module_;
};
