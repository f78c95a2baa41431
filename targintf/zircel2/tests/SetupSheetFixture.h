// What the setup sheet tests of both generations share: a core double over the automation setup
// and information objects (the creator's source of everything), krvutils's storage handler for
// loads, krvtarg's test module with the communication-device manager, and the sheet run under a
// responder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/targintf/tests/TestCommDev.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "targintf/zircel2/SetupDlg.h"
#include "tests/support/TempDir.h"

// The core as the sheet's creator asks it; the objects are the automation objects a script
// reaches too.
class CTestSetupCore : public CSetupDlgCore {
 public:
  explicit CTestSetupCore(BOOL master) {
    EXPECT_EQ(platform::CreateInstance(&setupObject), S_OK);
    EXPECT_EQ(platform::CreateInstance(&infoObject), S_OK);
    setupObject->Collection().DeclareItems(master);
    infoObject->Collection().m_isMaster.SetItemValue(master);
  }
  CSetup& GetSetupObject() override { return setupObject->Collection(); }
  CInfo& GetInfoObject() override { return infoObject->Collection(); }
  BOOL GetShowHiddenPages() override { return showHiddenPages; }
  std::string GetPendingMessage() override { return pendingMessage; }
  IDispatch* GetCommDevManager() override { return manager.Get(); }
  BOOL EditZanSettings(CSetup& setup, HWND owner) override {
    zanOwners.push_back(owner);
    setup.SetHostName("edited-host");
    return TRUE;
  }

  CSetup& Setup() { return setupObject->Collection(); }
  CInfo& Info() { return infoObject->Collection(); }
  // A value set through the automation setup object.
  void Set(const char* name, const platform::Variant& value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(setupObject->SetValue(platform::Bstr(name).Get(), value, &done), S_OK) << name;
  }

  platform::ComPtr<ZEBCompSetupImpl<CSetup>> setupObject;
  platform::ComPtr<ZEBCompInfoImpl<CInfo>> infoObject;
  BOOL showHiddenPages = FALSE;
  std::string pendingMessage;
  platform::ComPtr<IDispatch> manager;
  std::vector<HWND> zanOwners;
};

class SetupSheetFixture : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    app_.m_pszHelpFilePath = strdup("/opt/krv/help/zirctarg.chm");
  }

  // The setup's key "Core" of an ini file with these entries, loaded as the core loads it.
  void LoadSetup(CSetup& setup, const std::string& entries) {
    const std::string path = files_.Path() + "/setup.ini";
    std::ofstream(path) << "[Core]\n" << entries;
    CZEBStorageWrapper root;
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, platform::Bstr(path).Get(), 0, 0, root), S_OK);
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKey("Core", FALSE, node));
    CZEBDiagHelper diag(&IID_IUnknown);
    EXPECT_TRUE(setup.Load(node, &diag));
  }

  // The test module's manager with one usable device of that name.
  platform::ComPtr<IDispatch> ManagerWithDevice(const std::string& name) {
    platform::ComPtr<IDispatch> manager;
    EXPECT_EQ(platform::CreateInstanceByProgId(kCommDevManagerProgId, &manager), S_OK);
    platform::ComPtr<ITestCommDevManager> script;
    platform::ComPtr<IUnknown> device;
    EXPECT_EQ(platform::CreateInstanceByProgId(kTestCommDevProgId, &device), S_OK);
    if (manager && SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&script)))) script->AddDevice(name, device.Get());
    return manager;
  }

  // Creates the sheet for the core and runs it under the responder; its DoModal answer.
  INT_PTR RunSheet(CSetupDlgCore& core, const std::function<void(platform::ui::Responder&, CSetupDlg&)>& respond,
                   const std::function<void(CSetupDlg&)>& prepare = nullptr) {
    std::unique_ptr<CSetupDlg> sheet(CreateSetupDlg(core, nullptr));
    if (prepare) prepare(*sheet);
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) { respond(r, *sheet); });
    const INT_PTR result = sheet->DoModal();
    EXPECT_EQ(responder.Calls(), 1);
    return result;
  }

  static void ClickTab(CSetupDlg& sheet, int index) {
    ASSERT_TRUE(platform::ui::DialogItem(sheet.GetTabControl()->m_hWnd).ClickTab(index));
  }
  static std::vector<std::string> ComboEntries(platform::ui::Responder& r, int id) {
    std::vector<std::string> entries;
    HWND combo = r.Item(id).Hwnd();
    const int count = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.emplace_back(text);
    }
    return entries;
  }
  static int ComboSelection(platform::ui::Responder& r, int id) {
    return static_cast<int>(::SendMessage(r.Item(id).Hwnd(), CB_GETCURSEL, 0, 0));
  }

  CWinApp app_;
  TempDir files_;
};
