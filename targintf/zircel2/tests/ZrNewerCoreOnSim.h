// The second-generation core object in this process over krvtarg's generic target interface,
// initialised from the generated configuration of krvsim's zr-newer.ini board (PRAVL2Type 4) and
// set up to reach it through LOMA; a test connects it. What the on-board tests of the core's
// trigger switch and of its windows share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

class ZrNewerCoreOnSim : public sim::test::SimBoard {
 protected:
  // The owner the object is initialised with (none unless a fixture gives one).
  virtual IZEBDebugServer* Owner() { return nullptr; }
  // The board as shipped: no device key (the client unlocks with the zero key).
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer.ini"); }
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg2.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey suite(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(suite.SetValue("Path", install_.Path().c_str()));
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");

    // The generated configuration as the target database.
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/zr-newer";
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    // The board's configuration as the build wrote it (its controller routes the level-2 trace
    // through the bus-master block's control word, PRAVL2Type 4).
    std::filesystem::copy_file(share + "/Targets/zr-newer.cfg", install_ / "board.cfg");
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    BSTR path = platform::Bstr(install_ / "board.cfg").Detach();
    ASSERT_EQ(db_->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    platform::ComPtr<IZEBMcuInfo> mcu;
    ASSERT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core_), S_OK);

    ASSERT_EQ(platform::CreatorOf<CoZrCoreTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    platform::ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoZrCoreTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, Owner()), S_OK);
    CSetup& setup = *self_->Setup();
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ResetChangedMask();
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    if (component_) component_->Cleanup();
    component_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    SimBoard::TearDown();
  }
  uint32_t Word(uint32_t address) {
    const std::vector<uint8_t> bytes = Peek(address, 4);
    if (bytes.size() != 4) return 0xDEADBEEF;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), 4);
    return word;
  }

  void Set(DIZEBCompSetup* setup, const char* name, LONG value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(setup->SetValue(platform::Bstr(name), platform::Variant(value), &done), S_OK) << name;
  }
  TempDir home_, install_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  platform::ComPtr<IZEBTargbase> db_;
  platform::ComPtr<IZEBCoreInfo> core_;
  platform::ComPtr<IUnknown> object_;
  CoZrCoreTargIntf* self_ = nullptr;
  platform::ComPtr<IZEBComponent> component_;
  platform::ComPtr<IZEBManagedTargIntf> managed_;
};
