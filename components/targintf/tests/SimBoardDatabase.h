// Test support: the simulated Cortex-M board's configuration through the target information
// database (targbase.so registered by the caller), as a family target interface reads it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"
#include "tests/support/TempDir.h"

namespace simboard {

// Writes krv.ini and a copy of the board's configuration into install, names the ini in the
// registry, and hands out the database (cleaned up by the caller) and its controller.
inline void LoadController(TempDir& install, platform::ComPtr<IZEBTargbase>& db, platform::ComPtr<IZEBMcuInfo>& mcu) {
  const std::string ini = install.Write("krv.ini", std::string("[Targbase]\nTypesStgPath=") + KRV_BIN_DIR +
                                                       "/../share/Types_KRV.dat\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  std::ifstream board(KRV_BIN_DIR "/../share/Targets/cm-sim.cfg", std::ios::binary);
  ASSERT_TRUE(board.good());
  std::ofstream(install / "board.cfg", std::ios::binary) << board.rdbuf();
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db), S_OK);
  VARIANT empty{};
  ASSERT_EQ(db->Init(empty, empty, nullptr), S_OK);
  BSTR path = platform::Bstr(install / "board.cfg").Detach();
  ASSERT_EQ(db->LoadInfoFile(&path, nullptr), S_OK);
  SysFreeString(path);
  ASSERT_EQ(db->GetMcuInfo(0, &mcu), S_OK);
}

// The same, handing out the core description of the controller.
inline void LoadDatabase(TempDir& install, platform::ComPtr<IZEBTargbase>& db, platform::ComPtr<IZEBCoreInfo>& core) {
  platform::ComPtr<IZEBMcuInfo> mcu;
  ASSERT_NO_FATAL_FAILURE(LoadController(install, db, mcu));
  ASSERT_EQ(mcu->GetCoreInfo(0, &core), S_OK);
}

}  // namespace simboard
