// Test support: the bench the Cortex target interface tests share. CortexBench registers
// krvutils, krvtarg, armjtag and targbase in a private registry and creates the object in this
// process; CortexOnSim connects it through LOMA to krvsim's simulated board.
#pragma once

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
#include "targintf/arm/ZanArmjtagPort.h"
#include "targintf/arm/tests/RecordingArmPort.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/include/ZanApi.h"

namespace cortexbench {

using platform::Bstr;
using platform::ComPtr;

// ---------------------------------------------------------------- the bench

// A private registry with krvutils, krvtarg and armjtag and an installation folder.
template <class Base>
class CortexBench : public Base {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/armjtag.so", "/targbase.so"})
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
    boardCore_ = nullptr;
    Base::TearDown();
  }
    template <class I>
  ComPtr<I> Face() {
    ComPtr<I> face;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&face)), S_OK);
    return face;
  }
  // The object in this process (so a test can see its port), its generic faces.
  void Create() {
    ASSERT_EQ(platform::CreatorOf<CoCortexTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    ComPtr<ICortexTargIntf> cortex;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&cortex)), S_OK);
    self_ = static_cast<CoCortexTargIntf*>(cortex->GetComponent());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
  }
  HRESULT InitWith(IUnknown* core) {
    VARIANT setup1{}, setup2{};
    if (core) {
      setup1.vt = VT_UNKNOWN;
      setup1.punkVal = core;
    }
    return component_->Init(setup1, setup2, nullptr);
  }
  void LoadSimBoard() { simboard::LoadDatabase(install_, db_, boardCore_); }
  // A scripted database entry: a core of the given type on a controller of the ARM family, with
  // its target profile in the installation folder.
  void MakeCore(const char* type) {
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
    core_ = hostfakes::Make<fakes::CFakeCoreInfo>();
    core_->mcu = mcu_.Get();
    mcu_->cores.emplace_back(static_cast<IZEBCoreInfo*>(core_.Get()));
    mcu_->family = "ARM";
    core_->family = "CORTEX";
    core_->type = type;
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, node;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, (install_ / "target.cfg").c_str(), TRUE, FALSE, root));
    ASSERT_TRUE(root.OpenKey("ArmjtagIntf", TRUE, node));
    core_->config["ArmjtagIntf"] = node.GetUnknown();
  }
  ULONG Capability(ULONG id) {
    ULONG value = 0xBAD;
    EXPECT_EQ(component_->QueryCapabilities(1, &id, &value), S_OK) << id;
    return value;
  }
  // The texts of the errors the object reported, oldest first.
  std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    if (errors_)
      for (const auto& info : errors_->pushed) {
        Bstr text;
        info->GetDescription(&text);
        texts.push_back(text.Get() ? text.Utf8() : std::string());
      }
    return texts;
  }
  std::string LastError() {
    const auto texts = Errors();
    return texts.empty() ? std::string() : texts.back();
  }
  // An item of the setup or the information object by name.
  LONG Item(bool info, const char* name) {
    ComPtr<ITargIntfGetCompSetup> faces;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&faces)), S_OK);
    ComPtr<IDispatch> disp;
    EXPECT_EQ(info ? faces->GetCompInfo(&disp) : faces->GetCompSetup(&disp), S_OK);
    platform::Variant value;
    if (info) {
      ComPtr<DIZEBCompInfo> object;
      EXPECT_EQ(disp->QueryInterface(IID_PPV_ARGS(&object)), S_OK);
      EXPECT_EQ(object->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    } else {
      ComPtr<DIZEBCompSetup> object;
      EXPECT_EQ(disp->QueryInterface(IID_PPV_ARGS(&object)), S_OK);
      EXPECT_EQ(object->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    }
    platform::Variant number;
    EXPECT_EQ(VariantChangeType(&number, &value, 0, VT_I4), S_OK) << name;
    return number.lVal;
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoCortexTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> boardCore_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
  ComPtr<fakes::CFakeCoreInfo> core_;
};

// ---------------------------------------------------------------- against LOMA and krvsim

// Where the simulated board's RAM starts.
inline constexpr ULONG kRam = 0x20000000;

// A trigger resource stand-in: its register image arms FPB comparator 0 and DWT comparator 0.
class CImageTriggers : public CCortexTriggerResources {
 public:
  static inline int s_images = 0;
  BOOL LoadTriggerSetup(CZEBStorageWrapper&, CZEBDiagHelper*) override { return TRUE; }
  void ResetTriggerSetup() override {}
  BOOL ResolveTriggerSymbols(IZEBDebugServer*) override { return TRUE; }
  BOOL ApplyTriggerSetup() override { return TRUE; }
  void ReleaseTriggerResources() override {}
  void ReleaseAllUsers() override {}
  BOOL GetRegisterImage(DWORD image[kCortexTriggerImageWords]) override {
    ++s_images;
    image[1] = 0x40000401;  // FP_COMP0: enabled, a breakpoint on the lower halfword at 0x400
    image[9] = 0x20000800;               // DWT_COMP0
    image[17] = 0x6;                     // DWT_FUNCTION0: write watch
    return TRUE;
  }
};

inline std::unique_ptr<CCortexTriggerResources> MakeImageTriggers(const CortexCoreKind&, CInfo&) {
  return std::make_unique<CImageTriggers>();
}

class CortexOnSim : public CortexBench<sim::test::SimBoard> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
    if (standInTriggers_) SetCortexTriggerResourcesFactory(&MakeImageTriggers);
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_EQ(InitWith(boardCore_.Get()), S_OK) << LastError();
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
  }
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    SetCortexTriggerResourcesFactory(nullptr);
    CortexBench::TearDown();
  }
  ULONG PeekWord(ULONG address) {
    const std::vector<BYTE> b = Peek(address, 4);
    return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | static_cast<ULONG>(b[3]) << 24 : 0xBAD0BAD0;
  }
  bool Poke(ULONG address, const std::vector<BYTE>& bytes) {
    std::string hex;
    char buf[3];
    for (BYTE b : bytes) std::snprintf(buf, sizeof buf, "%02X", b), hex += buf;
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
  LONG RunState() {
    Bstr text;
    ULONG state = 0;
    EXPECT_EQ(primary_->GetTargetState(&text, &state), S_OK);
    return static_cast<LONG>(state);
  }
  ULONG Register(const char* name) {
    ComPtr<IRegister2> registers;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
    platform::Variant value;
    EXPECT_EQ(registers->GetRegister(Bstr(name).Get(), &value), S_OK) << name;
    return value.ulVal;
  }

  krvtest::Broker broker_;
  // The stand-in trigger resources; a fixture that wants the core's own sets this false.
  bool standInTriggers_ = true;
};

// ---------------------------------------------------------------- against a recording port

// The object initialised from the simulated board's database, with a recording port in place of
// the device access port.
class CortexOnPort : public CortexBench<::testing::Test> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(InitCore());
    info_ = self_->Info();
    auto port = std::make_unique<CRecordingArmPort>(self_->Setup(), info_);
    port_ = port.get();
    self_->AdoptPort(std::move(port));
    // What the device access port's connect would publish: no cross-trigger interface.
    for (auto& base : info_->m_ctiBase) base.SetItemValue(0xFFFFFFFF);
  }
  // The core the object is initialised with: the simulated board's.
  virtual void InitCore() {
    ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
    ASSERT_EQ(InitWith(boardCore_.Get()), S_OK) << LastError();
  }
  // The generic object's run-state word.
  LONG RunStateWord() {
    LONG state = -1;
    EXPECT_EQ(Face<ITargIntfBase>()->GetRunState(&state), S_OK);
    return state;
  }

  CInfo* info_ = nullptr;
  CRecordingArmPort* port_ = nullptr;
};

}  // namespace cortexbench
