// The serial monitor target interface object: creation by ProgID over krvtarg's generic object,
// the version handshake, the family decision of the initialisation against scripted target
// descriptions, and connect, memory and user program on krvsim's skiff boards through the
// generated target files (COM1 pinned to krvsim's pseudo-terminal, the monitor library in the
// installation folder of the private registry).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargbase.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/tests/HandshakeTest.h"
#include "targintf/monitor/SkiffTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/TempDir.h"
#include "zan/broker/tests/HubPeer.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// Root of a board's generated files. The tests take the monitor library, the type storage, the
// target configuration and the example programs from below it, so a board's name must match its
// folder.
std::string SkiffShare(const std::string& board) { return std::string(KRV_BIN_DIR) + "/../share/" + board; }

// ---------------------------------------------------------------- the version handshake

using handshake_test::TargIntfHandshake;

// Runs the shared handshake tests on this class by handing over its creators and expected texts.
// The closing lambda supplies the test name's suffix, which gtest restricts to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Skiff, TargIntfHandshake,
                         ::testing::Values(handshake_test::Family{"Skiff", &CoSkiffTargIntf::SetInnerCreator,
                                                                  platform::CreatorOf<CoSkiffTargIntf>, "SkiffTargIntf",
                                                                  "Skiffer Target Interface", "1.5.7"}),
                         [](const auto& info) { return std::string(info.param.family); });

TEST(SkiffTargIntfCreation, PredecessorNamesCommandsAndTheFamilyInterface) {
  CoSkiffTargIntf::SetInnerCreator(&handshake_test::CreateStandIn);
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreatorOf<CoSkiffTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);

  // The predecessor names and the key.
  ComPtr<ITargIntfPreInit> pre;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&pre)), S_OK);
  // Pointer equality with the object shows that the interface is implemented by the outer object
  // itself and not passed on to the inner one.
  EXPECT_EQ(static_cast<IUnknown*>(pre.Get()), object.Get());
  // The key is BaudRate whatever the family. A section name comes back for the Zircel and Ostrelx
  // texts, the first even in lower case, while PowerPC gets an empty one.
  for (const char* family : {"zircel", "PowerPC", "QZV-Ostrelx"}) {
    Bstr section, key;
    ASSERT_EQ(pre->GetProfileSection(Bstr(family).Get(), &section, &key), S_OK);
    EXPECT_EQ(key.Utf8(), "BaudRate");
    EXPECT_EQ(section.Utf8().empty(), std::string(family) == "PowerPC") << family;
  }
  // Command 6 without a host object fails; ISkiffTargIntf answers its one operation.
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  EXPECT_EQ(commands->Exec(&CLSID_ZEBSkiffTargIntf, 6, 0, nullptr, nullptr), E_FAIL);
  ComPtr<ISkiffTargIntf> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  EXPECT_EQ(family->Reserved(), S_OK);
  object = nullptr;
  CoSkiffTargIntf::SetInnerCreator(nullptr);
}

// ---------------------------------------------------------------- the bench

// A private registry with krvutils, krvtarg, targbase and skiffif; the installation folder holds
// the monitor library.
template <class Base>
class SkiffBench : public Base {
 protected:
  // Optional because the variable may only change in SetUp, once the base has run. HOME then
  // points into a temporary folder, which keeps the user's own files out of the test.
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    // A fatal failure inside Base::SetUp returns from that function only. Without this check the
    // bench would go on building on a base that isn't there. The explicit this is needed since
    // Base is a template parameter.
    if (this->HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/targbase.so", "/skiffif.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    // The installation folder is made known through the registry. The monitor library and relative
    // image paths are looked up there, so tests place their files in install_.
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
  }
  // Goes from user to provider: the component is cleaned up before its references are dropped, the
  // database follows because the component was initialised with a core from it, and the base ends
  // last. The null checks cover a SetUp or test that stopped halfway.
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    Base::TearDown();
  }
  // Puts one board's monitor library where initialisation expects it. Overwriting lets a test
  // exchange the library; a source that was not generated makes copy_file throw, which gtest
  // reports as a failure.
  void Library(const std::string& board) {
    std::filesystem::copy_file(SkiffShare(board) + "/skiffif_KRV.dat", install_ / "skiffif_KRV.dat",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Builds the object through its class creator, without going over the ProgID. Each call also
  // makes a new error sink, so Errors() covers the latest object and nothing from an earlier one.
  void Create() {
    ASSERT_EQ(platform::CreatorOf<CoSkiffTargIntf>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object_)), S_OK);
    ComPtr<ISkiffTargIntf> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    // The cast down is valid because ISkiffTargIntf is the object's own interface; one answered by
    // the inner object could not be cast this way. The plain pointer holds no reference and lives
    // on object_.
    self_ = static_cast<CoSkiffTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
  }
  // The core travels in the first variant and the second stays VT_EMPTY, which is what zeroing
  // gives. No reference is added for the variant, so the caller has to keep the core alive during
  // the call.
  HRESULT InitWith(IUnknown* core) {
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core;
    return component_->Init(setup1, setup2, nullptr);
  }
  // The generated files of a skiff board through the target database.
  void LoadBoard(const std::string& board) {
    const std::string ini =
        install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + SkiffShare(board) + "/Types_KRV.dat\n");
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
    std::filesystem::copy_file(SkiffShare(board) + "/Targets/" + board + ".cfg", install_ / "board.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    // LoadInfoFile takes the address of a BSTR, so the string is detached from its wrapper and
    // freed by hand after the call.
    BSTR path = Bstr(install_ / "board.cfg").Detach();
    ASSERT_EQ(db_->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    ComPtr<IZEBMcuInfo> mcu;
    ASSERT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core_), S_OK);
  }
  // Descriptions in the order they were pushed. An error without a description becomes an empty
  // string, which keeps the entries in step with the sink and avoids converting a null text.
  std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    for (const auto& info : errors_->pushed) {
      Bstr text;
      info->GetDescription(&text);
      texts.push_back(text.Get() ? text.Utf8() : std::string());
    }
    return texts;
  }
  // Compares the whole text and looks at each error pushed so far, so further messages before or
  // after the expected one don't matter.
  bool HasError(const std::string& text) {
    const auto texts = Errors();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Empty when nothing was pushed, which makes it usable as the extra text of a failing assertion.
  std::string LastError() {
    const auto texts = Errors();
    return texts.empty() ? std::string() : texts.back();
  }

  // Two separate folders: one serves as HOME, the other as the installation folder that the
  // registry names.
  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoSkiffTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

// By ProgID over the registered krvtarg: one identity, the family interfaces the object's own,
// every other the inner object's; the registry keys of the class.
class SkiffRegistered : public SkiffBench<::testing::Test> {};

std::string SkiffRegText(const std::string& key, const char* name) {
  char text[512] = {};
  DWORD size = sizeof text;
  if (RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return "<none>";
  return text;
}

TEST_F(SkiffRegistered, OneIdentityAndTheRegistryKeys) {
  ComPtr<IUnknown> object;
  // Creation by ProgID works here because SetUp has registered the modules in the private
  // registry.
  ASSERT_EQ(platform::CreateInstanceByProgId(kSkiffTargIntfProgId, &object), S_OK);
  ComPtr<IUnknown> identity;
  // COM requires the query for IUnknown to give the same pointer from each interface of an object.
  // This pointer is therefore the reference for the comparisons below.
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ComPtr<ISkiffTargIntf> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  auto* self = static_cast<CoSkiffTargIntf*>(family.Get());
  ComPtr<ITargIntfPreInit> pre;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&pre)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(pre.Get()), identity.Get());
  ComPtr<ITargIntfComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  EXPECT_EQ(component.Get(), static_cast<ITargIntfComponent*>(self));
  // ISupportErrorInfo is not the object's own: the inner object answers it.
  ComPtr<ISupportErrorInfo> errorInfo;
  // The inner object is free not to support the interface. If it does answer, the pointer must not
  // be the outer object's, although the class implements the interface too.
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&errorInfo)))) {
    EXPECT_NE(errorInfo.Get(), static_cast<ISupportErrorInfo*>(self));
  }
  // Just the family interface is reported as giving rich error information; ITargIntfComponent is
  // the object's own as well and still answers S_FALSE.
  EXPECT_EQ(self->InterfaceSupportsErrorInfo(platform::IidOf<ISkiffTargIntf>()), S_OK);
  EXPECT_EQ(self->InterfaceSupportsErrorInfo(platform::IidOf<ITargIntfComponent>()), S_FALSE);
  ComPtr<IZEBHandleMemoryFilter> filters;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&filters)), S_OK);
  ComPtr<IUnknown> back;
  // Goes the way back: an interface of the inner object must lead to the outer identity, or a
  // caller would see two objects instead of one.
  ASSERT_EQ(filters->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.Get(), identity.Get());
  ComPtr<IZEBComponent> generic;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&generic)), S_OK);
  Bstr description, name;
  ASSERT_EQ(generic->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "SkiffTargIntf");
  Bstr version;
  ASSERT_EQ(component->GetVersion(nullptr, &version), S_OK);
  EXPECT_EQ(version.Utf8(), "Skiffer Target Interface V1.5.7");
  ComPtr<IZEBVersionInfo> info;
  // Either output of GetVersion may be left out: the call before passes no info pointer, this one
  // no text pointer.
  EXPECT_EQ(component->GetVersion(&info, nullptr), S_OK);
  // Preset to 7 to show that an unknown capability returns S_FALSE and leaves the caller's
  // variable untouched.
  ULONG value = 7;
  EXPECT_EQ(component->QueryCapability(291, &value), S_FALSE);
  EXPECT_EQ(value, 7u);

  const std::string clsid = "CLSID\\{D41FF21F-3A27-4D37-81A7-BD1D1A0B9D79}";
  EXPECT_EQ(SkiffRegText("KRV.SkiffTargIntf.4.5", nullptr), "Skiffer Target Interface");
  EXPECT_EQ(SkiffRegText("KRV.SkiffTargIntf.4.5\\CLSID", nullptr), "{D41FF21F-3A27-4D37-81A7-BD1D1A0B9D79}");
  EXPECT_EQ(SkiffRegText(clsid + "\\ProgID", nullptr), "KRV.SkiffTargIntf.4.5");
  EXPECT_EQ(SkiffRegText(clsid + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(SkiffRegText(clsid + "\\TypeLib", nullptr), "{7B4C8CAF-58EB-4A33-9256-BD52917CB2F7}");
  // The ProgID without the version number is expected not to be registered.
  EXPECT_EQ(SkiffRegText("KRV.SkiffTargIntf\\CLSID", nullptr), "<none>");
}

// ---------------------------------------------------------------- initialisation

class SkiffInit : public SkiffBench<::testing::Test> {
 protected:
  // Replaces the target database by fakes, so that each test can script the description it needs.
  // The controller and core fakes refer to each other, as the initialisation needs entries from
  // both.
  void SetUp() override {
    SkiffBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Library("skiff-ostrelx"));
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
    fake_ = hostfakes::Make<fakes::CFakeCoreInfo>();
    fake_->mcu = mcu_.Get();
    mcu_->cores.emplace_back(static_cast<IZEBCoreInfo*>(fake_.Get()));
    // The target profile: the private configuration named after the component.
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, node;
    ASSERT_TRUE(handler.Create());
    // Opened in create mode, giving an empty profile: settings keep their defaults unless a test
    // changes them on the setup itself.
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, (install_ / "target.cfg").c_str(), TRUE, FALSE, root));
    ASSERT_TRUE(root.OpenKey("SkiffTargIntf", TRUE, node));
    // The fake core hands out configurations by name, so this key has to equal the component's
    // name.
    fake_->config["SkiffTargIntf"] = node.GetUnknown();
  }
  // The fakes must carry their texts before Init reads them, so they are filled first. Each call
  // creates a new object over the same fakes; numbers and texts set earlier in the test stay in
  // force.
  HRESULT InitAs(const char* family, const char* coreType, const char* mcuType = "SKIFF-TYPE") {
    mcu_->family = family;
    mcu_->type = mcuType;
    fake_->type = coreType;
    if (HasFatalFailure()) return E_UNEXPECTED;
    Create();
    return InitWith(static_cast<IZEBCoreInfo*>(fake_.Get()));
  }
  ComPtr<fakes::CFakeMcuInfo> mcu_;
  ComPtr<fakes::CFakeCoreInfo> fake_;
};

TEST_F(SkiffInit, TheFamilyTextDecidesTheArchitecture) {
  // The first two rows share a core type and differ in the family, which alone turns 1 into 2. For
  // ARM the core type counts as well: CORTEXM4 gives 5, ARM7TDMI is refused. The message then
  // names the core type for ARM, but the family for SuperH.
  struct Case {
    const char* family;
    const char* core;
    const char* mcu;
    HRESULT result;
    DWORD arch;
    const char* error;
  } cases[] = {
      {"QZV-Ostrelx", "OstrelV2", "T", S_OK, 1, ""},
      {"OstrelS-V2", "OstrelV2", "T", S_OK, 2, ""},
      {"PowerPC", "PPC-SIM", "T", S_OK, 4, ""},
      {"ARM", "CORTEXM4", "STM32F4", S_OK, 5, ""},
      {"ARM", "ARM7TDMI", "T", E_FAIL, 0, "Unsupported target type 'ARM7TDMI' !"},
      {"SuperH", "SH2", "T", E_FAIL, 0, "Unsupported target type 'SuperH' !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.core);
    const HRESULT hr = InitAs(c.family, c.core, c.mcu);
    EXPECT_EQ(hr, c.result) << ::testing::PrintToString(Errors());
    if (hr == S_OK && c.result == S_OK) {
      EXPECT_EQ(self_->Info()->m_archType.GetItemValue(), c.arch);
      // The comparison with 5 fits because the one Cortex row also has an STM32 controller type.
      // Another controller on that architecture would need an expectation of its own.
      EXPECT_EQ(self_->Info()->m_isStm32.GetItemValue(), c.arch == 5);
      EXPECT_EQ(self_->Info()->m_architecture.GetItemValue(), c.family);
    } else {
      EXPECT_TRUE(HasError(c.error)) << ::testing::PrintToString(Errors());
    }
    // Each case creates its own object, so the previous one is cleaned up and released before the
    // next InitAs.
    component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
  }
}

TEST_F(SkiffInit, AZircelCoreNeedsItsRegisterBase) {
  // Without a scripted number the query for RegsBaseAddr fails, and for this family that ends the
  // initialisation. Other families initialise without the entry.
  EXPECT_EQ(InitAs("Zircel", "ZR-1-2"), E_FAIL);
  EXPECT_TRUE(HasError("Failed to query info entry 'RegsBaseAddr' !\nPlease report !"));
  component_->Cleanup();
  fake_->numbers["RegsBaseAddr"] = 0xF8800000;
  mcu_->texts["FilterMemAccRange1"] = "0x00002000-0x00002FFF";  // without a first entry: no filter
  ASSERT_EQ(InitAs("Zircel", "zr-1-2"), S_OK) << LastError();
  // The type is given in lower case and still yields derivative 2.
  EXPECT_EQ(self_->Info()->m_zrDerivate.GetItemValue(), 2u);
  EXPECT_EQ(self_->GetRegsBaseAddr(), 0xF8800000u);
  EXPECT_TRUE(self_->Filter().Ranges().empty());
}

TEST_F(SkiffInit, ControllerEntriesFilterRangesAndTheLibrary) {
  // These controller numbers end up in different places: BslStart and BslSize in the setup's
  // loader items, the clock divider in the object, and the other three in the information items,
  // with ForceAbmMode shown as m_abmModeDetected.
  mcu_->numbers = {{"BslStart", 0xFF0000}, {"BslSize", 32},     {"InitialClockdiv", 3},
                   {"PllValueCount", 2},   {"ForceAbmMode", 1}, {"ZRKDAscBslBug", 1}};
  // The unreadable entry at index 1 is skipped and index 2 still counts, so two ranges remain. A
  // missing index 0, by contrast, leaves the filter empty, as the Zircel test shows.
  mcu_->texts = {{"FilterMemAccRange0", "0x00001000-0x00001FFF"},
                 {"FilterMemAccRange1", "junk"},
                 {"FilterMemAccRange2", "0x00004000-0x00004003"}};
  ASSERT_EQ(InitAs("QZV-Ostrelx", "OstrelV2"), S_OK) << LastError();
  EXPECT_EQ(self_->Setup()->m_loaderStart.GetItemValue(), 0xFF0000u);
  EXPECT_EQ(self_->Setup()->m_loaderSize.GetItemValue(), 32u);
  EXPECT_EQ(self_->GetInitialClockDiv(), 3u);
  EXPECT_EQ(self_->Info()->m_pllValueCount.GetItemValue(), 2u);
  EXPECT_TRUE(self_->Info()->m_abmModeDetected.GetItemValue());
  EXPECT_TRUE(self_->Info()->m_zrkdAscBslBug.GetItemValue());
  const auto& ranges = self_->Filter().Ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].start, 0x1000u);
  // Both ends belong to a range: 0x1FFF - 0x1000 + 1 is 4096, and 0x4003 - 0x4000 + 1 is 4.
  EXPECT_EQ(ranges[0].size, 4096u);
  EXPECT_EQ(ranges[1].size, 4u);
  EXPECT_FALSE(self_->IsShowHiddenPages());
  component_->Cleanup();
  component_ = nullptr;

  // Without the library file.
  std::filesystem::remove(install_ / "skiffif_KRV.dat");
  // The same target initialised a moment ago, so the failure comes from the removed library alone.
  // The message names the full path in the installation folder.
  EXPECT_EQ(InitAs("QZV-Ostrelx", "OstrelV2"), E_FAIL);
  EXPECT_TRUE(HasError("Missing monitor library " + install_.Path() + "/skiffif_KRV.dat !"))
      << ::testing::PrintToString(Errors());
}

TEST_F(SkiffInit, TheFrameworkIniShowsTheHiddenPages) {
  const std::string ini = install_.Write("zeb.ini", "[SkiffTargIntf]\nShowHiddenPages=1\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  // Has to be set before InitAs, since the object picks the option up during its initialisation.
  // Without such an ini the pages stay hidden, as the test above checks.
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  ASSERT_EQ(InitAs("PowerPC", "PPC-SIM"), S_OK) << LastError();
  EXPECT_TRUE(self_->IsShowHiddenPages());
}

// ---------------------------------------------------------------- port and image

TEST_F(SkiffInit, PreparePortChoosesTheClassAndTheChipKind) {
  // The kind's upper digit follows the architecture, from 0x100 for the first to 0x500 for the
  // fifth. Only the ARM rows vary the low digit, by controller type: 0 for STM32, 2 for Sarn1-X
  // and 1 for Sarn1-Sarn4. In rows without a port the kind is not looked at.
  struct Case {
    const char* family;
    const char* core;
    const char* mcu;
    LONG portType;
    bool made;
    int kind;
  } cases[] = {
      {"QZV-Ostrelx", "OstrelV2", "T", 3, true, 0x100},  // types 2 to 4: the serial port
      {"OstrelS-V2", "OstrelV2", "T", SkiffPortCom, true, 0x200},
      {"Zircel", "ZR-1-6", "T", SkiffPortLoma, true, 0x300},  // Zircel ignores the type
      {"PowerPC", "PPC-SIM", "T", SkiffPortLoma, false, 0},
      {"PowerPC", "PPC-SIM", "T", SkiffPortDefault, false, 0},  // no preselected or registered device
      {"PowerPC", "PPC-SIM", "T", SkiffPortCom, true, 0x400},
      {"ARM", "CORTEXM3", "STM32-X", 2, true, 0x500},
      {"ARM", "CORTEXM3", "Sarn1-X", SkiffPortCom, true, 0x502},
      {"ARM", "CORTEXM3", "Sarn1-Sarn4", SkiffPortCom, true, 0x501},
  };
  // Needed by the Zircel row, which would fail to initialise otherwise. It is set once for all
  // rows because the fakes are shared.
  fake_->numbers["RegsBaseAddr"] = 0xF8800000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.mcu + " " + std::to_string(c.portType));
    ASSERT_EQ(InitAs(c.family, c.core, c.mcu), S_OK) << LastError();
    // Set after the initialisation and before PreparePort, which reads the type when it chooses
    // the port class.
    self_->Setup()->m_portType.SetVariable(c.portType);
    EXPECT_EQ(self_->PreparePort(), c.made ? TRUE : FALSE);
    if (c.made) {
      ASSERT_NE(self_->Port(), nullptr);
      EXPECT_EQ(self_->Port()->GetChipKind(), c.kind);
      // No host has preselected a port here, so COM port 1 is used, for the LOMA type too.
      EXPECT_EQ(self_->Info()->m_usedComPort.GetItemValue(), 1u);
    }
    component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
  }
}

TEST_F(SkiffInit, PreparePortKeepsItsPortAndTakesTheHostsComPort) {
  ASSERT_EQ(InitAs("QZV-Ostrelx", "OstrelV2"), S_OK) << LastError();
  self_->Setup()->m_portType.SetVariable(SkiffPortCom);
  ASSERT_TRUE(self_->PreparePort());
  // Kept to compare addresses: a second PreparePort without a change must return the port it
  // already has and not build another.
  CSkiffTargetPort* first = self_->Port();
  EXPECT_TRUE(self_->PreparePort());
  EXPECT_EQ(self_->Port(), first);
  // A changed port, with the host's COM port.
  ComPtr<IZEBTargIntfPreSelCommDev> preselection;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&preselection)), S_OK);
  ASSERT_EQ(preselection->SetPreSelection(7), S_OK);
  // The flag is what makes PreparePort give up its present port. The new one then takes the host's
  // preselected number, 7, and the call clears the flag again.
  self_->Setup()->SetPortChanged(TRUE);
  ASSERT_TRUE(self_->PreparePort());
  EXPECT_EQ(self_->Port()->GetComPortNumber(), 7);
  EXPECT_EQ(self_->Info()->m_usedComPort.GetItemValue(), 7u);
  EXPECT_FALSE(self_->Setup()->IsPortChanged());
}

TEST_F(SkiffInit, LoadMonitorImageNamesSplitsAndRefuses) {
  // Initialisation carries BslStart into the setup's loader address. The library image has a
  // section at 0xFF0000, so each of the following loads can split off a loader.
  mcu_->numbers = {{"BslStart", 0xFF0000}};
  ASSERT_EQ(InitAs("QZV-Ostrelx", "OstrelV2"), S_OK) << LastError();
  CSetup& setup = *self_->Setup();
  CInfo& info = *self_->Info();
  const std::string base = "Ostrelx.SKIFF-OSTRELX";
  // Shows how the setup picks the variant: the K line counts with monitor type 1 on a COM port, is
  // ignored with type 2, and gives way to LOMA. Each variant has one loader and one monitor
  // section.
  struct Case {
    LONG portType;
    BOOL kLine;
    LONG monType;
    const char* suffix;
  } names[] = {{SkiffPortCom, FALSE, 1, ".Def"},
               {SkiffPortCom, TRUE, 1, ".K"},
               {SkiffPortCom, TRUE, 2, ".Def"},
               {SkiffPortLoma, TRUE, 1, ".LOMA"}};
  for (const Case& c : names) {
    setup.m_portType.SetVariable(c.portType);
    setup.m_kLineProt.SetVariable(c.kLine);
    setup.m_monType.SetVariable(c.monType);
    ASSERT_TRUE(self_->LoadMonitorImage(base)) << LastError();
    EXPECT_EQ(info.m_currMonImage.GetItemValue(), base + c.suffix);
    EXPECT_EQ(self_->TargMon().LoaderList().GetSectionCount(), 1u);
    EXPECT_EQ(self_->TargMon().MonitorList().GetSectionCount(), 1u);
  }
  setup.m_portType.SetVariable(SkiffPortCom);
  setup.m_kLineProt.SetVariable(FALSE);
  // All sections are the monitor's without a loader address; none starts at another one.
  setup.m_loaderStart.SetVariable(0xFFFFFFFF);
  ASSERT_TRUE(self_->LoadMonitorImage(base));
  EXPECT_EQ(self_->TargMon().LoaderList().GetSectionCount(), 0u);
  EXPECT_EQ(self_->TargMon().MonitorList().GetSectionCount(), 2u);
  // No section begins at 0xFF0004. An address that is set but finds no section is an error, unlike
  // all ones, which asks for no loader at all.
  setup.m_loaderStart.SetVariable(0xFF0004);
  EXPECT_FALSE(self_->LoadMonitorImage(base));
  EXPECT_EQ(LastError(), "Bad loader section");
  // The default suffix is added to the name before the lookup, hence the .Def in the message.
  // After the failure the information no longer names the image loaded before.
  EXPECT_FALSE(self_->LoadMonitorImage("Ostrelx.NONE"));
  EXPECT_EQ(LastError(), "Failed to load default monitor Ostrelx.NONE.Def !");
  EXPECT_EQ(info.m_currMonImage.GetItemValue(), "");

  // The generated hex of the default image as an external image.
  setup.m_loaderStart.SetVariable(0xFF0000);
  setup.m_useExtMon.SetVariable(TRUE);
  const std::string hex = SkiffShare("skiff-ostrelx") + "/examples/skiff-ostrelx-monitor.hex";
  setup.m_monitorPath.SetVariable(hex);
  // With the external monitor switched on, the given base name is not used: the information shows
  // the file's path instead of a library key.
  ASSERT_TRUE(self_->LoadMonitorImage(base)) << LastError();
  EXPECT_EQ(info.m_currMonImage.GetItemValue(), hex);
  EXPECT_EQ(self_->TargMon().LoaderList().GetSectionCount(), 1u);
  // A relative path lies in the installation folder; derivative 2 moves the loader address
  // 0xC0000000 to 0xC0000004.
  install_.Write("zr.hex", ":02000004C0003A\n:0400040001020304EE\n:04100000AABBCCDDDE\n:00000001FF\n");
  setup.m_monitorPath.SetVariable("zr.hex");
  setup.m_loaderStart.SetVariable(0xC0000000);
  // Fails while the derivative is not 2, since the loader address stays at 0xC0000000. Setting the
  // derivative moves it by 4, onto the first section, and the same file loads.
  EXPECT_FALSE(self_->LoadMonitorImage(base));
  info.m_zrDerivate.SetItemValue(2);
  ASSERT_TRUE(self_->LoadMonitorImage(base)) << LastError();
  EXPECT_EQ(info.m_currMonImage.GetItemValue(), install_.Path() + "/zr.hex");
  ASSERT_EQ(self_->TargMon().LoaderList().GetSectionCount(), 1u);
  EXPECT_EQ(self_->TargMon().LoaderList().GetFirstSection(FALSE)->GetStartAddr(), 0xC0000004u);
  setup.m_monitorPath.SetVariable("missing.hex");
  EXPECT_FALSE(self_->LoadMonitorImage(base));
  EXPECT_EQ(LastError(), "Bad monitor file: " + install_.Path() + "/missing.hex");
}

// ---------------------------------------------------------------- on krvsim's boards

struct SkiffBoardCase {
  // Names the simulator's board ini, the folder of generated files and the target configuration
  // inside it, so the three have to agree.
  const char* board;
  const char* text;   // the connection text
  const char* image;  // the library key
  DWORD ram;          // a RAM address outside the monitor
};

class SkiffOnSim : public SkiffBench<sim::test::SimBoard>, public ::testing::WithParamInterface<SkiffBoardCase> {
 protected:
  std::string BoardText() override {
    return sim::test::BoardFileText(std::string(GetParam().board) + ".ini") + "\n" + Extra();
  }
  // krvsim's serial trace, shown when a test fails.
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }
  // The order matters: the base brings up the simulator, whose serial path COM1 is pinned to, and
  // library and board files must be in place before the object is created and initialised. The
  // helpers are wrapped because an ASSERT inside them leaves just the helper, not this function.
  void SetUp() override {
    SkiffBench::SetUp();
    if (HasFatalFailure()) return;
    // Searching backwards from position 0 can match only at the start, so this means "begins with
    // ok" and lets further text follow.
    ASSERT_EQ(Control("trace serial").rfind("ok", 0), 0u);
    ASSERT_TRUE(PinComPort("COM1", serialPath_));
    ASSERT_NO_FATAL_FAILURE(Library(GetParam().board));
    ASSERT_NO_FATAL_FAILURE(LoadBoard(GetParam().board));
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_EQ(InitWith(core_.Get()), S_OK) << LastError();
  }
  // Disconnects while the simulated board still exists, then lets the bench release the object. A
  // failed test prints the last 6000 characters of the trace at most.
  void TearDown() override {
    if (self_) self_->Disconnect();
    if (HasFailure()) std::cerr << Trace().substr(Trace().size() > 6000 ? Trace().size() - 6000 : 0);
    SkiffBench::TearDown();
  }
  std::string Phase() { return StateField(Control("state"), "serial"); }
  LONG RunState() {
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    // Starts at -1, which is none of the states the tests expect, so a call that sets nothing
    // shows up as a mismatch.
    LONG state = -1;
    base->GetRunState(&state);
    return state;
  }
};

TEST_P(SkiffOnSim, ConnectsAndCarriesTheMemoryOperations) {
  const SkiffBoardCase& c = GetParam();
  // The PowerPC board's boot password.
  self_->Setup()->m_bootPasswd0.SetVariable(0xFEEDFACE);
  self_->Setup()->m_bootPasswd1.SetVariable(0xCAFEBEEF);
  ASSERT_EQ(self_->Connect(0), S_OK) << ::testing::PrintToString(Errors());
  EXPECT_EQ(Phase(), "monitor");
  EXPECT_TRUE(self_->IsConnected());
  EXPECT_EQ(RunState(), 1);
  CInfo& info = *self_->Info();
  EXPECT_EQ(info.m_usedComPort.GetItemValue(), 1u);
  EXPECT_EQ(info.m_currMonImage.GetItemValue(), c.image);
  EXPECT_NE(info.m_currBaudRate.GetItemValue(), 0u);
  // Every core here has its context (a PowerPC core's word 128 is the program counter).
  ComPtr<ITargIntfContext> context;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
  // Preset to a value that isn't 0, so the PowerPC check passes only if the call has really
  // written the counter.
  ULONG pc = 0xBAD;
  EXPECT_EQ(context->GetProgramCounter(&pc), S_OK);
  if (std::string(c.board) == "skiff-ppc") {
    EXPECT_EQ(pc, 0u);
  }
  ComPtr<IZEBTargIntf> generic;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&generic)), S_OK);
  Bstr text;
  ASSERT_EQ(generic->GetTargetVersion(&text), S_OK);
  EXPECT_EQ(text.Utf8(), c.text);

  // A block of odd length at an odd address, words through the width codes, a checksum.
  std::vector<BYTE> data(1001);
  // The factor 13 is odd, so the byte values repeat only after 256 steps: 5, 18, 31 and so on,
  // with index 20 wrapping to 9. Bytes that are shifted, swapped or lost therefore show up in the
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13 + 5);
  ASSERT_EQ(self_->WriteBlock(0, c.ram + 3, static_cast<ULONG>(data.size()), data.data(), nullptr), S_OK)
      << LastError();
  // Peek asks the simulator directly. Write and read are thus checked one by one, and not merely
  // against each other.
  EXPECT_EQ(Peek(c.ram + 3, static_cast<uint32_t>(data.size())), data);
  std::vector<BYTE> back(data.size());
  ASSERT_EQ(self_->ReadBlock(0, c.ram + 3, static_cast<ULONG>(back.size()), back.data(), nullptr), S_OK);
  EXPECT_EQ(back, data);
  ULONG crc = 0;
  ASSERT_EQ(self_->CalcCRC(0, c.ram + 3, static_cast<ULONG>(data.size()), &crc), S_OK);
  EXPECT_NE(crc, 0u);
  ASSERT_EQ(self_->WriteMem(3, c.ram, 0x11223344, 0), S_OK);  // mask 0: all bits
  ULONG value = 0;
  ASSERT_EQ(self_->ReadMem(3, c.ram, &value), S_OK);
  EXPECT_EQ(value, 0x11223344u);
  // Width 1 is a byte, 2 a half word, 3 a word. After 0x11223344 the bytes from c.ram on are 44 33
  // 22 11; writing AB to the second gives 44 AB, read back as 0xAB44. The expected value is the
  // same for each board, so the words are in little-endian order here, on the PowerPC board too.
  ASSERT_EQ(self_->WriteMem(1, c.ram + 1, 0xAB, 0xFF), S_OK);
  ASSERT_EQ(self_->ReadMem(2, c.ram, &value), S_OK);
  EXPECT_EQ(value, 0xAB44u);
  const ULONG addresses[2] = {c.ram + 8, c.ram + 12}, values[2] = {5, 6};
  ASSERT_EQ(self_->WriteMemMulti(3, 2, addresses, values, nullptr), S_OK);
  ULONG read[2] = {};
  ASSERT_EQ(self_->ReadMemMulti(3, 2, addresses, read, nullptr), S_OK);
  EXPECT_EQ(read[1], 6u);

  EXPECT_EQ(self_->TestConnection(), S_OK);
  // The connection has to survive the reset, as the program start further down uses the same
  // object without a new Connect.
  EXPECT_EQ(self_->ResetTarget(), S_OK);
  // Outside the Zircel family nothing guards the monitor's RAM.
  SectionList::CSection* monitor = self_->TargMon().MonitorList().GetFirstSection(FALSE);
  ASSERT_NE(monitor, nullptr);
  EXPECT_FALSE(self_->IsMonitorArea(monitor->GetStartAddr(), 4));
  // The monitor extension takes 16 bytes only.
  BYTE block[16] = {};
  EXPECT_EQ(self_->StartMonExt(c.ram, 15, block, 0), E_INVALIDARG);
  EXPECT_EQ(self_->StartMonExt(c.ram, 17, block, 0), E_INVALIDARG);
  // The length is right here, so the odd address is what fails. It gives E_FAIL with a message in
  // the sink, whereas a wrong length gives E_INVALIDARG.
  EXPECT_EQ(self_->StartMonExt(c.ram + 1, 16, block, 0), E_FAIL);
  EXPECT_EQ(LastError(), "Access to unaligned address !");
  EXPECT_EQ(self_->GetMonExtResult(15, block, 0, nullptr), E_INVALIDARG);

  // The user program: the monitor is gone, a break cannot stop it.
  ASSERT_EQ(self_->Start(c.ram, 0), S_OK) << LastError();
  EXPECT_EQ(Phase(), "user");
  EXPECT_EQ(RunState(), 2);
  EXPECT_EQ(self_->Break(), S_FALSE);
  EXPECT_EQ(RunState(), 2);
  EXPECT_EQ(self_->TestConnection(), S_FALSE);
}

// One row per board, so the whole memory test runs on each family. The image names also show which
// library key a controller leads to. The lambda removes the hyphens, which gtest does not accept
// in a test name.
INSTANTIATE_TEST_SUITE_P(
    Boards, SkiffOnSim,
    ::testing::Values(SkiffBoardCase{"skiff-ostrelx", "Ostrelx-Skiffer", "Ostrelx.SKIFF-OSTRELX.Def", 0xFF4000},
                      SkiffBoardCase{"skiff-cortexm", "CortexMx-Skiffer", "CortexM.STM32-SKIFF.Def", 0x20004000},
                      SkiffBoardCase{"skiff-sarna", "CortexMx-Skiffer", "CortexM.SKIFF-Sarn1.Def", 0x20004000},
                      SkiffBoardCase{"skiff-ppc", "PowerPC-Skiffer", "PowerPc.SKIFF-PPC.Def", 0x40004000}),
    [](const auto& info) {
      std::string name = info.param.board;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

// The Zircel rules: reads at or below 0x7FFFFFFF reach nothing, the program counter word is kept
// for the start, and the monitor's RAM cannot be written.
class SkiffZircelOnSim : public SkiffOnSim {};

TEST_P(SkiffZircelOnSim, KeepsTheZircelRules) {
  ASSERT_EQ(self_->Connect(0), S_OK) << ::testing::PrintToString(Errors());
  // The derivative comes from the generated board description; the test sets nothing for it.
  EXPECT_EQ(self_->Info()->m_zrDerivate.GetItemValue(), 5u);
  BYTE byte = 0;
  // Both sides of the limit: 0x7FFFFFFF is still refused with kNotValid, while the next address,
  // 0x80000000, is read.
  EXPECT_EQ(self_->ReadBlock(0, 0x7FFFFFFF, 1, &byte, nullptr), CoSkiffTargIntf::kNotValid);
  EXPECT_EQ(self_->ReadBlock(0, 0x80000000, 1, &byte, nullptr), S_OK);
  // Into the monitor (0xD0000100-0xD00004FF): blocked.
  const BYTE word[4] = {0x00, 0x40, 0x00, 0xD0};
  // Four bytes from 0xD00004FE end at 0xD0000501, so just the first two lie inside the monitor. A
  // partial overlap is enough to block the whole write, and the message gives the full range.
  EXPECT_EQ(self_->WriteBlock(0, 0xD00004FE, 4, word, nullptr), S_FALSE);
  EXPECT_EQ(LastError(), "Write access to 0xD00004FE-0xD0000501 would overwrite monitor --> access blocked !");
  EXPECT_EQ(self_->WriteMem(2, 0xD0000200, 0, 0), S_FALSE);
  // The word's bytes 00 40 00 D0 read as 0xD0004000 in little-endian order. Written to this
  // register address, the value is kept by the object and comes back from GetStartAddress.
  const DWORD pc = self_->GetRegsBaseAddr() + 0xFE08;
  ASSERT_EQ(self_->WriteBlock(0, pc, 4, word, nullptr), S_OK);
  EXPECT_EQ(self_->GetStartAddress(), 0xD0004000u);
  // All ones as the address brings no start address of its own; the program counter word kept
  // above is there for this start.
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 0), S_OK) << LastError();
  EXPECT_EQ(Phase(), "user");
}

// The memory access filter of the controller's ranges over the generic object's memory, and the
// setup command through the host's command target.
class SkiffFilterOnSim : public SkiffOnSim {};

TEST_P(SkiffFilterOnSim, FilteredRangesReadZerosAndDropWrites) {
  // A separate fake supplies the range and loads it straight into the filter, since the object was
  // already initialised with the board's own description. This has to happen before Connect, which
  // puts the filter in force.
  auto mcu = hostfakes::Make<fakes::CFakeMcuInfo>();
  mcu->texts["FilterMemAccRange0"] = "0x00FF4000-0x00FF40FF";
  CZEBMcuInfoWrapper wrapper;
  ASSERT_TRUE(wrapper.Create(static_cast<IZEBMcuInfo*>(mcu.Get())));
  self_->Filter().LoadFilterRanges(wrapper);
  ComPtr<IZEBManagedTargIntf> managed;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed)), S_OK);
  // Connects through the managed interface and not through self_, because the filter works on the
  // generic object's memory calls. The cookie is nonzero while connected and zero again after
  // Disconnect.
  ASSERT_EQ(managed->Connect(1), S_OK) << ::testing::PrintToString(Errors());
  EXPECT_NE(self_->Filter().GetCookie(), 0u);
  // Gives the board known contents behind the filter's back. to_string writes the address in
  // decimal, which the command accepts.
  ASSERT_EQ(Control("poke " + std::to_string(0xFF4000) + " 11223344"), "ok");
  ComPtr<IZEBTargIntf> generic;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&generic)), S_OK);
  // Filled with 0xEE beforehand, so the zeros can only have been put there by the filtered read,
  // not left over from the buffer.
  std::vector<BYTE> bytes(4, 0xEE);
  generic->ReadBlock(0, 0xFF4000, 4, bytes.data(), nullptr);
  EXPECT_EQ(bytes, std::vector<BYTE>(4, 0));
  const BYTE data[4] = {9, 9, 9, 9};
  generic->WriteBlock(0, 0xFF4000, 4, data, nullptr);
  // Read from the board itself, the poked bytes are unchanged: the write was dropped and did not
  // reach memory.
  EXPECT_EQ(Peek(0xFF4000, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Beside the range the board answers.
  ASSERT_EQ(generic->ReadBlock(0, 0xFF4100, 4, bytes.data(), nullptr), S_OK);

  // The setup command: refused with arguments; without, the generic object's setup dialog answers.
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  platform::Variant argument(static_cast<LONG>(1));
  EXPECT_EQ(commands->Exec(&CLSID_ZEBSkiffTargIntf, 6, 0, &argument, nullptr), E_FAIL);
  // Without: the generic object's setup dialog runs the sheet over the working copy of the
  // setup; without a display it is not shown and nothing changes.
  self_->Setup()->m_baudRate.SetVariable(19200);
  EXPECT_EQ(commands->Exec(&CLSID_ZEBSkiffTargIntf, 6, 0, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(self_->WorkingSetup().m_baudRate.GetItemValue(), 19200u);
  OLECMD command{6, 0};
  ASSERT_EQ(commands->QueryStatus(&CLSID_ZEBSkiffTargIntf, 1, &command, nullptr), S_OK);
  EXPECT_NE(command.cmdf & OLECMDF_ENABLED, 0u);
  ASSERT_EQ(managed->Disconnect(), S_OK);
  EXPECT_EQ(self_->Filter().GetCookie(), 0u);
}

// The filtered addresses of the test are fixed and lie in this board's RAM, so the suite runs on
// this board alone.
INSTANTIATE_TEST_SUITE_P(Board, SkiffFilterOnSim,
                         ::testing::Values(SkiffBoardCase{"skiff-ostrelx", "Ostrelx-Skiffer",
                                                          "Ostrelx.SKIFF-OSTRELX.Def", 0xFF4000}));

INSTANTIATE_TEST_SUITE_P(Board, SkiffZircelOnSim,
                         ::testing::Values(SkiffBoardCase{"skiff-zircel", "Zircel-Skiffer", "Zircel.SKIFF-ZIRCEL.Def",
                                                          0xD0004000}));

// ---------------------------------------------------------------- krvhost end to end

struct SkiffHostCase {
  const char* board;
  // Base of the board's flash for the dump and the padding. A base of 0 also switches on the
  // checksum and erase steps of the program test.
  DWORD flashBase;
};

// krvhost as a process on a skiff board's generated files: korvan through skiffif and krvsim.
class SkiffHostRun : public SkiffBench<sim::test::SimBoard>, public ::testing::WithParamInterface<SkiffHostCase> {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText(std::string(GetParam().board) + ".ini"); }
  // krvhost runs as its own process and creates its objects itself, so nothing is created here:
  // registry entries and files are all it gets. The configuration is copied into work_, where a
  // test may rewrite it without touching the generated one.
  void SetUp() override {
    SkiffBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/korvan.so"), nullptr) << registry_.error;
    // A board on the probe's pin has no pseudo-terminal.
    if (!serialPath_.empty()) {
      ASSERT_TRUE(PinComPort("COM1", serialPath_));
    }
    ASSERT_NO_FATAL_FAILURE(Library(GetParam().board));
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", (SkiffShare(GetParam().board) + "/krv.ini").c_str()));
    cfg_ = work_.Path() + "/" + GetParam().board + ".cfg";
    std::filesystem::copy_file(SkiffShare(GetParam().board) + "/Targets/" + GetParam().board + ".cfg", cfg_);
    demo_ = SkiffShare(GetParam().board) + "/examples/" + GetParam().board + "-demo.hex";
  }
  // One krvhost run: its exit code and what it wrote.
  int Host(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    all.insert(all.end(), args.begin(), args.end());
    const krvtest::ProgramRun run = krvtest::RunProgram(all, work_.Path() + "/out.txt", {}, 300000);
    *out = run.out;
    return run.code;
  }
  TempDir work_;
  std::string cfg_, demo_;
};

TEST_P(SkiffHostRun, ProgramsAndVerifiesTheDemoWithoutAProbe) {
  std::string out;
  ASSERT_EQ(Host({"program", demo_}, &out), 0) << out;
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  char expect[64];
  // Printed with eight hex digits to match the simulator's reply, which is compared as a prefix
  // only.
  std::snprintf(expect, sizeof expect, "ok base=0x%08X size=0x40000", static_cast<unsigned>(GetParam().flashBase));
  ASSERT_EQ(Control("flash-dump " + dump).rfind(expect, 0), 0u);
  // The gaps and the tail are filled with 0xFF, the value of erased flash, up to base + 0x40000;
  // for base 0xC00000 that is 0xC40000. Only then does the image have the size of the dump.
  // objcopy starts its output at the lowest address in the file, so the demo has to begin at the
  // flash base.
  ASSERT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to " +
                         std::to_string(GetParam().flashBase + 0x40000) + " " + demo_ + " " + image)
                            .c_str()),
            0);
  // Compared inside EXPECT_TRUE so that a difference does not print two images of 256 KiB each.
  EXPECT_TRUE(ReadAll(dump) == ReadAll(image)) << "the flash differs from objcopy's image";
  EXPECT_EQ(Host({"verify", demo_}, &out), 0) << out;
  if (GetParam().flashBase == 0) {
    EXPECT_EQ(Host({"checksum", demo_}, &out), 0) << out;
    EXPECT_EQ(Host({"erase"}, &out), 0) << out;
    // After the erase the flash has to read as 0xFF. Peek takes the bytes from the simulator and
    // not through krvhost.
    EXPECT_EQ(Peek(0x100, 4), std::vector<uint8_t>(4, 0xFF));
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, SkiffHostRun,
                         ::testing::Values(SkiffHostCase{"skiff-ostrelx", 0xC00000}, SkiffHostCase{"skiff-cortexm", 0}),
                         [](const auto& info) {
                           std::string name = info.param.board;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// The pin boards ("PortType" "LOMA"): the ports start LOMA, which the broker's installation
// folder holds (the 16-bit port through the broker, which knows it from zan_hub.ids).
class SkiffPinHostRun : public SkiffHostRun {
 protected:
  // After krvsim, whose address the broker and the servers it starts take from the environment.
  void SetUp() override {
    SkiffHostRun::SetUp();
    if (HasFatalFailure()) return;
    // The stream is a temporary that ends with this statement, so the line is written and the file
    // closed before the broker starts.
    std::ofstream(broker_.home.Path() + "/zanhpas/zan_hub.ids") << "\"LOMA\" \"LOMA\" \"Quendra\" V1.0\n";
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    // A link instead of a copy: the broker finds the server in its own installation folder, yet
    // the program built with the tests is what runs.
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_TRUE(broker_.Start());
  }
  // A LOMA the broker started outlives krvhost: it is asked to end.
  void TearDown() override {
    zan_error_word e = 0;
    if (const zan_api_table* api = krvtest::LoadClientTable(4, &e)) {
      zan_client_info client;
      zan_set_text(client.name, "skiff test");
      api->init(&client, &e);
      zan_server_list list;
      // Cleared after init, so the loop condition depends on the result of the server listing
      // alone.
      e = 0;
      api->get_zan_servers("localhost", &list, &e);
      for (uint32_t i = 0; e == 0 && i < list.count; ++i) {
        const uint32_t key[4] = {};
        // Each port has its own error word. One server that refuses to open or end then does not
        // stop the loop for the others.
        zan_error_word own = 0;
        if (zan_port* port = api->open_port(nullptr, &list.servers[i], key, &own)) {
          api->terminate_server(port, 0, &own);
          api->close_port(port, &own);
        }
      }
      api->exit(1000, &e);
    }
    // Ending is asked for, not immediate, so the running servers are waited for before the
    // simulator and the folders they use are taken down.
    krvtest::WaitFor([&] { return hubpeer::Running(broker_.port) == 0; });
    SkiffHostRun::TearDown();
  }
  krvtest::Broker broker_;
};

TEST_P(SkiffPinHostRun, ProgramsAndVerifiesTheDemoOverTheProbePin) {
  std::string out;
  ASSERT_EQ(Host({"program", demo_}, &out), 0) << out;
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  // The base is written out because both boards of this suite have their flash at 0xC00000; a
  // board with another base would need the parameter here.
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00C00000 size=0x40000", 0), 0u);
  ASSERT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to " + std::to_string(0xC00000 + 0x40000) +
                         " " + demo_ + " " + image)
                            .c_str()),
            0);
  EXPECT_TRUE(ReadAll(dump) == ReadAll(image)) << "the flash differs from objcopy's image";
  EXPECT_EQ(Host({"verify", demo_}, &out), 0) << out;
}

// The object on the pin board: the connection text names the channel, the image is the pin's.
TEST_P(SkiffPinHostRun, TheObjectConnectsOverTheChannel) {
  const bool fennic = std::string(GetParam().board) == "skiff-fennic-pin";
  // The host fixture prepares only what a separate process needs, so the database, the object and
  // its initialisation are done here. LoadBoard also points ZebIni at an ini of its own.
  ASSERT_NO_FATAL_FAILURE(LoadBoard(GetParam().board));
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_EQ(InitWith(core_.Get()), S_OK) << LastError();
  ASSERT_EQ(self_->Connect(0), S_OK) << ::testing::PrintToString(Errors());
  EXPECT_EQ(StateField(Control("state"), "serial"), "monitor");
  ComPtr<IZEBTargIntf> generic;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&generic)), S_OK);
  Bstr text;
  ASSERT_EQ(generic->GetTargetVersion(&text), S_OK);
  // The text and the image key use different family names on the fennic board: Pemrelx in the
  // connection text, Ostrelx in the key. On the other board both say Cortex.
  EXPECT_EQ(text.Utf8(), fennic ? "Pemrelx-Skiffer (UART-over-XWP)" : "CortexMx-Skiffer (UART-over-XWP)");
  EXPECT_EQ(self_->Info()->m_currMonImage.GetItemValue(),
            fennic ? "Ostrelx.SKIFF-FENNIC-PIN.LOMA" : "CortexM.SKIFF-Sarn1-PIN.LOMA");
  // Done by hand because this fixture's TearDown, unlike that of SkiffOnSim, does not disconnect.
  self_->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Boards, SkiffPinHostRun,
                         ::testing::Values(SkiffHostCase{"skiff-fennic-pin", 0xC00000},
                                           SkiffHostCase{"skiff-sarna-pin", 0xC00000}),
                         [](const auto& info) {
                           std::string name = info.param.board;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// A PowerPC controller behind a communication device: the stand-in answers to the device of port
// type 2, which the stored setup reaches as the default port type or from an older setup's
// "PortNum" 257; its monitor firmware on krvsim's probe boots the controller and carries the flash
// driver's data.
class SkiffCommDevHostRun : public SkiffHostRun {
 protected:
  std::vector<std::string> ExtraArgs() override { return {"--commdev", "127.0.0.1:0"}; }
  void SetUp() override {
    SkiffHostRun::SetUp();
    if (HasFatalFailure()) return;
    // Registered in this fixture only. In the other tests no such device exists, so their port
    // choice is not affected by it.
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvcommdevsim.so"), nullptr) << registry_.error;
  }
  // The configuration with its setup's "PortType" line replaced.
  void SetPortLine(const std::string& line) {
    std::string text = ReadAll(cfg_);
    const size_t at = text.find("PortType=Default\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 17, line);
    std::ofstream(cfg_, std::ios::binary | std::ios::trunc) << text;
  }
};

TEST_P(SkiffCommDevHostRun, ProgramsAndVerifiesTheDemoThroughTheDevice) {
  std::string out;
  ASSERT_EQ(Host({"program", demo_}, &out), 0) << out;
  EXPECT_EQ(StateField(Control("state"), "serial"), "monitor");
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
  ASSERT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to " + std::to_string(0x40000) + " " + demo_ +
                         " " + image)
                            .c_str()),
            0);
  EXPECT_TRUE(ReadAll(dump) == ReadAll(image)) << "the flash differs from objcopy's image";
  EXPECT_EQ(Host({"verify", demo_}, &out), 0) << out;
  // An older setup names the device by its port number: 257 the stand-in's type, 256 the type
  // of a device nobody registered.
  const std::string cfg = ReadAll(cfg_);
  ASSERT_NO_FATAL_FAILURE(SetPortLine("PortNum=257\n"));
  EXPECT_EQ(Host({"verify", demo_}, &out), 0) << out;
  std::ofstream(cfg_, std::ios::binary | std::ios::trunc) << cfg;
  ASSERT_NO_FATAL_FAILURE(SetPortLine("PortNum=256\n"));
  EXPECT_NE(Host({"verify", demo_}, &out), 0) << out;
  // The number 256 converts to port type 4. Nothing is registered under that type's ProgID, and
  // the output has to name it, so the failure is the expected one and not some other.
  EXPECT_NE(out.find("ZEB.KWMBCommDev.4.5"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Board, SkiffCommDevHostRun, ::testing::Values(SkiffHostCase{"skiff-ppc-cd", 0}),
                         [](const auto&) { return std::string("skiffppccd"); });

}  // namespace
