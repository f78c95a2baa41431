// Test equipment: the fixture of the job tests, a module of four sectors of 0x100 bytes at
// 0x1000 over the test module, with an owner, a server, a flash interface and a log.
#pragma once

#include <gtest/gtest.h>

#include "components/korvan/tests/FakeFlashIntf.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/tests/HostFakes.h"

KRV_DEFINE_GUID(kFlashModJobsServerId, "6A8D0F2E-3C55-4B7E-9E21-8F1D2C3B4A59");

class FlashModJobsTest : public ::testing::Test {
 protected:
  // Four sectors of 0x100 bytes at 0x1000.
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    device_->name = "FLASH";
    device_->texts["Sector0"] = "0x1000,0x100,4";
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(10, log_, nullptr);
  }
  void TearDown() override { module_.Exit(); }

  void Init() {
    CFlashModInitParams params;
    params.owner = &owner_;
    params.server = &server_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.diag = &diag_;
    params.flashIntf = &intf_;
    ASSERT_EQ(module_.Init(params), S_OK);
    module_.calls.clear();
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& line : log_->lines) texts.push_back(line.text);
    return texts;
  }
  // Loads bytes at a data address into the sectors.
  void Load(ULONG address, const std::vector<BYTE>& bytes) {
    for (CoFlashSector* sector : module_.Sectors()) {
      ULONG taken = 0;
      ASSERT_EQ(sector->Load(address, static_cast<ULONG>(bytes.size()), bytes.data(), FALSE, &taken), 0);
    }
  }
  // The same, and puts the bytes into the flash.
  void LoadAndPoke(ULONG address, const std::vector<BYTE>& bytes) {
    Load(address, bytes);
    module_.Poke(address, bytes);
  }
  // The flash bytes at an address.
  std::vector<BYTE> FlashAt(ULONG address, ULONG length) {
    std::vector<BYTE> bytes;
    for (ULONG i = 0; i < length; ++i) bytes.push_back(module_.Peek(address + i));
    return bytes;
  }
  // Every sector programs in bursts of the size.
  void SetBursts(ULONG size) {
    for (CoFlashSector* sector : module_.Sectors()) ASSERT_TRUE(sector->SetBurstAndFill(size, 0xFF));
  }
  bool Logged(const std::string& text) {
    for (const auto& line : log_->lines)
      if (line.text == text) return true;
    return false;
  }

  platform::ComPtr<fakes::CFakeMemDevInfo> device_;
  platform::ComPtr<hostfakes::CLogSink> log_;
  CZEBDiagHelper diag_{&kFlashModJobsServerId};
  CFakeFlashIntf intf_;
  CTestFlashModOwner owner_;
  CTestFlashServer server_;
  CTestFlashMod module_;
};
