// Test bench of the 16-bit target interface's windows: the object by ProgID over krvtarg's generic
// object, initialised from a simulated board's generated configuration (pemrel or fennic) without
// a connection, with the message boxes it shows recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ostrelgui {

using platform::Bstr;
using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// The texts of the message boxes shown while it lives: questions answered No, the rest OK.
class BoxLog {
 public:
  BoxLog()
      : answers_([](const platform::MessageBoxRequest& request) {
          return (request.type & 0xF) == MB_YESNO ? IDNO : IDOK;
        }) {}
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& request : answers_.Requests()) texts.push_back(request.text);
    return texts;
  }
  std::vector<platform::MessageBoxRequest> Requests() const { return answers_.Requests(); }

 private:
  platform::ScopedMessageBoxAnswer answers_;
};

class OstrelGuiBench : public ::testing::Test {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/ostreltarg.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
  }
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
  }

  // The board's configuration as the target database; `extra` goes into the core's section.
  void LoadBoard(const std::string& board, const std::string& extra) {
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + board;
    const std::string ini =
        install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n" + zebIniExtra_);
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
    std::ifstream file(share + "/Targets/" + board + ".cfg", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!extra.empty()) {
      const std::string section = "Core]\n";
      const size_t at = text.find(section);
      ASSERT_NE(at, std::string::npos);
      text.insert(at + section.size(), extra);
    }
    std::ofstream(install_ / "board.cfg", std::ios::binary) << text;
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    VARIANT empty{};
    ASSERT_EQ(db_->Init(empty, empty, nullptr), S_OK);
    BSTR path = Bstr(install_ / "board.cfg").Detach();
    ASSERT_EQ(db_->LoadInfoFile(&path, nullptr), S_OK);
    SysFreeString(path);
    ComPtr<IZEBMcuInfo> mcu;
    ASSERT_EQ(db_->GetMcuInfo(0, &mcu), S_OK);
    ASSERT_EQ(mcu->GetCoreInfo(0, &core_), S_OK);
  }

  void CreateAndInit(const std::string& board = "pemrel", const std::string& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(LoadBoard(board, extra));
    ASSERT_EQ(platform::CreateInstanceByProgId(kOstrelV2TargIntfProgId, &object_), S_OK);
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoOstrelV2TargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    ASSERT_EQ(component_->Init(setup1, setup2, nullptr), S_OK);
  }

  // The component's help file in the installation's help folder (the windows run in ostreltarg.so);
  // the contexts the windows open it at, recorded without a viewer.
  std::vector<DWORD_PTR> HelpContexts(const platform::ScopedHelpAnswer& help) const {
    std::vector<DWORD_PTR> contexts;
    for (const auto& request : help.Requests())
      if (request.command == HH_HELP_CONTEXT) contexts.push_back(request.data);
    return contexts;
  }
  void WriteHelpFile() {
    std::filesystem::create_directories(install_ / "Help");
    std::ofstream(install_ / "Help/ostreltarg.chm") << "help";
  }

  // The generic object's setup dialog, answered by `respond` for the sheet; the question whether
  // to save the settings is answered No.
  HRESULT ShowSetup(const std::function<void(Responder&)>& respond) {
    ComPtr<IZEBTargIntfSetupDlg> dialog;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find("OstrelS-V2 Target Interface Setup") == std::string::npos) return;
      respond(r);
      if (r.IsOpen()) r.Item(IDCANCEL).Click();
    });
    LONG changed = 0;
    return dialog->ShowSetupDlg(nullptr, 0, 0, &changed);
  }

  TempDir home_, install_;
  std::string zebIniExtra_;  // more of krv.ini ("[OstrelV2TargIntf]\nShowHiddenPages=1\n")
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  CoOstrelV2TargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

}  // namespace ostrelgui
