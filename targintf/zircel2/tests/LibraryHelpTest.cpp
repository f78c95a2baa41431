// zirctarg2.so as the host program meets it: its trigger configuration object made by ProgID, its
// setup sheet's Help opening the host program's help in the installation's help folder, which the
// library's start gave the application objects. (This program links none of the library's code,
// so every call runs in the library.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBPravCfg.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"
#include "tests/support/ComponentRegistryTest.h"
#include "tests/support/TempDir.h"

namespace {

class LibraryHelpTest : public ComponentRegistryTest {};

TEST_F(LibraryHelpTest, TheTriggerSheetsHelpOpensTheHostProgramsHelp) {
  TempDir files;
  const std::string install = files.Path() + "/install";
  std::filesystem::create_directories(install + "/Help");
  {
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.IsOpen());
    key.SetValue("Path", install.c_str());
  }
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/zirctarg2.so"), nullptr) << registry_.error;
  CWinApp program("library-help-test");
  platform::ComPtr<IZEBPravCfg> cfg;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Zircel2PravCfg.4.5", &cfg), S_OK);

  platform::ScopedHelpAnswer help(true);
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    EXPECT_EQ(r.Caption(), "Setup Zircel Debug Events");
    r.Item(IDHELP).Click();
    r.Item(IDCANCEL).Click();
  });
  ULONG confirmed = 0;
  cfg->ShowDialog(nullptr, &confirmed);
  EXPECT_EQ(responder.Calls(), 1);
  const std::vector<platform::HelpRequest> requests = help.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].file, install + "/Help/korvanhost.chm");
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_STREQ(program.m_pszHelpFilePath, (install + "/Help/korvanhost.chm").c_str());
}

}  // namespace
