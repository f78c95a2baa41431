// The bench of the generic target interface's tests: a private registry with krvutils (storage
// handler, installation information) and an installation folder, the test family created
// in-process over this test's own copy of the generic object (so its clock can be driven), a
// core description with its controller, and the host's log and error sinks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "components/targintf/ZEBTargIntfObject.h"
#include "components/targintf/tests/SimBoardDatabase.h"
#include "components/targintf/tests/TestFamily.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace targintftest {

using platform::Bstr;
using platform::ComPtr;

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline HRESULT CreateLocalInner(IUnknown* outer, IUnknown** inner) {
  return platform::Creator<CoZEBTargIntf>::CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(inner));
}

// A clock the test moves: sleeping advances it.
struct FakeClock {
  DWORD now = 1000;
  std::vector<DWORD> sleeps;
  CTargIntfClock clock{[this] { return now; },
                       [this](DWORD ms) {
                         sleeps.push_back(ms);
                         now += ms;
                       }};
};

// An error-info sink that keeps and hands back what it is given.
class CListErrorSink : public platform::ObjectRoot, public IZEBErrorInfoSink {
 public:
  BEGIN_COM_MAP(CListErrorSink)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
  END_COM_MAP()
  std::vector<ComPtr<IErrorInfo>> errors;
  size_t position = 0;
  HRESULT PushErrorInfo(IErrorInfo* info) override {
    if (!info) return E_INVALIDARG;
    errors.emplace_back(info);
    return S_OK;
  }
  HRESULT GetFirstErrorInfo(BOOL, IErrorInfo** info) override {
    position = 0;
    return Give(info);
  }
  HRESULT GetNextErrorInfo(IErrorInfo** info) override {
    ++position;
    return Give(info);
  }
  HRESULT GetLastErrorInfo(BOOL, IErrorInfo**) override { return E_NOTIMPL; }
  HRESULT GetPrevErrorInfo(IErrorInfo**) override { return E_NOTIMPL; }
  HRESULT Clear() override {
    errors.clear();
    return S_OK;
  }
  std::vector<std::string> Descriptions() const {
    std::vector<std::string> texts;
    for (const auto& e : errors) {
      Bstr text;
      e->GetDescription(&text);
      texts.push_back(text.Utf8());
    }
    return texts;
  }

 private:
  HRESULT Give(IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (position >= errors.size()) return S_FALSE;
    return errors[position].CopyTo(info);
  }
};

// An error record that carries its code and a problem's data.
class CCodedRecord : public platform::ObjectRoot, public IErrorInfo, public IZEBErrorRecordCode {
 public:
  BEGIN_COM_MAP(CCodedRecord)
    COM_INTERFACE_ENTRY(IErrorInfo)
    COM_INTERFACE_ENTRY(IZEBErrorRecordCode)
  END_COM_MAP()
  HRESULT GetGUID(GUID* guid) override {
    *guid = GUID_NULL;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Bstr("commdev").CopyTo(source); }
  HRESULT GetDescription(BSTR* text) override { return Bstr("problem").CopyTo(text); }
  HRESULT GetHelpFile(BSTR* file) override { return Bstr("").CopyTo(file); }
  HRESULT GetHelpContext(DWORD* context) override {
    *context = 0;
    return S_OK;
  }
  HRESULT GetCode(HRESULT* out) override {
    *out = code;
    return S_OK;
  }
  HRESULT GetProblemData(LONG* out) override {
    *out = data;
    return S_OK;
  }
  HRESULT code = S_OK;
  LONG data = 0;
};

// Counts the events of _IZEBTargIntfEvents and keeps the order of the state changes (C) and
// halts (H); may disconnect the target in the connect event.
class CEventSink : public platform::ObjectRoot, public _IZEBTargIntfEvents {
 public:
  BEGIN_COM_MAP(CEventSink)
    COM_INTERFACE_ENTRY(_IZEBTargIntfEvents)
  END_COM_MAP()
  int connected = 0, disconnecting = 0, changed = 0, halted = 0, reset = 0, commDev = 0;
  std::string order;
  IZEBManagedTargIntf* disconnectOnConnect = nullptr;
  HRESULT OnConnected() override {
    ++connected;
    if (disconnectOnConnect) disconnectOnConnect->Disconnect();
    return S_OK;
  }
  HRESULT OnDisconnecting() override {
    ++disconnecting;
    return S_OK;
  }
  HRESULT OnTargetStateChanged() override {
    ++changed;
    order += 'C';
    return S_OK;
  }
  HRESULT OnTargetHalted() override {
    ++halted;
    order += 'H';
    return S_OK;
  }
  HRESULT OnCommDevNotification() override {
    ++commDev;
    return S_OK;
  }
  HRESULT OnTargetReset() override {
    ++reset;
    return S_OK;
  }
};

// The bench over a base fixture (one that runs krvsim, for example).
template <class Base>
class TargIntfTestOn : public Base {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
    SetTestFamilyInnerCreator(&CreateLocalInner);
    SetTargIntfClock(&clock_.clock);
    ASSERT_EQ(CreateTestFamily(nullptr, IID_IUnknown, reinterpret_cast<void**>(&family_)), S_OK);
    ASSERT_NO_FATAL_FAILURE(TakeFamily());
    object_ = static_cast<CoZEBTargIntf*>(base_.Get());
    mcu_ = hostfakes::Make<fakes::CFakeMcuInfo>();
    core_ = hostfakes::Make<fakes::CFakeCoreInfo>();
    core_->mcu = mcu_.Get();
    mcu_->name = "MCU1";
    core_->name = "Core0";
    // The component's private configuration: a key of an ini file.
    ASSERT_TRUE(handler_.Create());
    ASSERT_TRUE(handler_.OpenFile(ZEBStorageIni, (install_ / "target.cfg").c_str(), TRUE, FALSE, cfgRoot_));
  }
  void TearDown() override {
    if (component_) component_->Cleanup();
    base_ = nullptr;
    primary_ = nullptr;
    managed_ = nullptr;
    component_ = nullptr;
    scriptHolder_ = nullptr;
    family_ = nullptr;
    SetTargIntfClock(nullptr);
    SetTestFamilyInnerCreator(nullptr);
    Base::TearDown();
  }

  // The script and the interfaces of family_.
  void TakeFamily() {
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&scriptHolder_)), S_OK);
    script_ = scriptHolder_->Script();
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&base_)), S_OK);
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
  }
  // A key of the configuration file as a private configuration of the core.
  void AddPrivateConfig(const char* name, const char* entry = nullptr) {
    CZEBStorageWrapper node;
    ASSERT_TRUE(cfgRoot_.OpenKey(name, TRUE, node));
    if (entry) {
      ASSERT_TRUE(node.WriteLong(entry, 1, FALSE, 0));
    }
    core_->config[name] = node.GetUnknown();
  }
  // Init with the core description as setup1.
  HRESULT InitWithCore() {
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = static_cast<IZEBCoreInfo*>(core_.Get());
    return component_->Init(setup1, setup2, nullptr);
  }
  // Binds the test family as a core of this controller family and core family, offering
  // breakpoints or not, with the log at level 10.
  HRESULT InitAsCoreOf(const char* family, const char* coreFamily, bool breakpoints) {
    mcu_->family = family;
    core_->family = coreFamily;
    script_->offers = breakpoints ? kOfferAll : kOfferAll & ~kOfferBreakpoints;
    AddPrivateConfig(kTestFamilyName);
    Log(10);
    return InitWithCore();
  }
  HRESULT InitWithPath(const std::string& path) {
    platform::Variant setup1(path.c_str());
    VARIANT setup2{};
    return component_->Init(setup1, setup2, nullptr);
  }
  HRESULT InitBare() {
    VARIANT setup1{}, setup2{};
    return component_->Init(setup1, setup2, nullptr);
  }
  // The log sink at a level; the lines it got so far.
  void Log(ULONG level) {
    if (!log_) log_ = hostfakes::Make<hostfakes::CLogSink>();
    ASSERT_EQ(component_->SetLogLevel(level, log_.Get()), S_OK);
  }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    if (log_)
      for (const auto& line : log_->lines) texts.push_back(line.text);
    return texts;
  }
  void Errors() {
    errors_ = hostfakes::Make<CListErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
  }
  // The simulated Cortex-M board's configuration through the target information database: the
  // database (cleaned up by the caller) and the core description of its controller.
  void LoadSimBoard(ComPtr<IZEBTargbase>& db, ComPtr<IZEBCoreInfo>& core) {
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/targbase.so"), nullptr) << registry_.error;
    simboard::LoadDatabase(install_, db, core);
  }
  // The events of _IZEBTargIntfEvents in their order.
  ComPtr<CEventSink> Events() {
    auto sink = hostfakes::Make<CEventSink>();
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    EXPECT_EQ(this->family_->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(IID__IZEBTargIntfEvents, &point), S_OK);
    EXPECT_EQ(point->Advise(static_cast<_IZEBTargIntfEvents*>(sink.Get()), &cookie), S_OK);
    return sink;
  }
  // Connects a family that answers S_OK.
  void Connected() {
    AddPrivateConfig(kTestFamilyName);
    ASSERT_EQ(InitWithCore(), S_OK);
    ASSERT_EQ(managed_->Connect(0), S_OK);
  }

  TempDir home_, install_;
  ComponentRegistry registry_;
  FakeClock clock_;
  ComPtr<IUnknown> family_;
  ComPtr<ITestFamilyScript> scriptHolder_;
  CTestFamilyScript* script_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<ITargIntfBase> base_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IZEBManagedTargIntf> managed_;
  CoZEBTargIntf* object_ = nullptr;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
  ComPtr<fakes::CFakeCoreInfo> core_;
  CZEBStorageHandlerWrapper handler_;
  CZEBStorageWrapper cfgRoot_;
  ComPtr<hostfakes::CLogSink> log_;
  ComPtr<CListErrorSink> errors_;
};

using TargIntfTest = TargIntfTestOn<::testing::Test>;

}  // namespace targintftest
