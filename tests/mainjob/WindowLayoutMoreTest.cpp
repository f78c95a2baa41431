// The layout check over more of the windows krvhost shows over the Cortex board: the connection
// failure box, the view server's GUI item settings, the property sheet and the component browser.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;

TEST_F(WindowLayoutTest, ConnectionFailureBoxAndGUIItemSettings) {
  // A probe the board does not have: the connection fails and the box is shown.
  std::string cfg = mainjob_test::ReadFile(cfg_);
  const size_t at = cfg.find("ZanPortSel=0");
  ASSERT_NE(at, std::string::npos);
  cfg.replace(at, 12, "ZanPortSel=7");
  std::ofstream(cfg_, std::ios::binary) << cfg;
  CheckAll({
      {"cant-connect"},
      {"gui-item", "Logpane"},
  });
}

// The suite's property sheet over an object with pages (the property sheet tests' module) and the
// component browser over a kind of two components.
TEST_F(WindowLayoutTest, PropertySheetAndComponentBrowser) {
  ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/OlePropPageTestModule.so"), nullptr) << registry_.error;
  for (const char* name : {"Flash Programming", "Memory Window"}) {
    HKEY key = nullptr;
    const std::string path = std::string("Software\\Quendra\\Korvan4\\4.5\\Tools\\") + name;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string progId = "KRV.Korvan.4.5";
    RegSetValueEx(key, "ProgID", 0, REG_SZ, reinterpret_cast<const BYTE*>(progId.c_str()),
                  static_cast<DWORD>(progId.size() + 1));
    RegCloseKey(key);
  }
  CheckAll({
      {"property-sheet", "KRV.OlePropSheetTest.4.5"},
      {"component-browser", "Tools"},
  });
}

}  // namespace
