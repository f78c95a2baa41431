/*
 * Checks how library names turn into shared-object file names, how a library is loaded, searched
 * for a symbol and released, and which error each failing step leaves behind. The loading test
 * opens a small library from the test build folder, so that library has to be built before the
 * tests run. After a failing call, GetLastError is read before another module call can replace its
 * value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/core/HResult.h"
#include "platform/core/Module.h"

namespace {
std::string TestModuleDir() { return KRV_TEST_BIN_DIR; }
}  // namespace

TEST(ModuleTest, NamingRule) {
  EXPECT_EQ(platform::ModuleFileName("zan_api.dll"), "zan_api.so");
  EXPECT_EQ(platform::ModuleFileName("ZAN_API.DLL"), "ZAN_API.so");
  EXPECT_EQ(platform::ModuleFileName("krvutils"), "krvutils.so");
  EXPECT_EQ(platform::ModuleFileName("/opt/x/lib.so"), "/opt/x/lib.so");
  // The dot belongs to the folder dir.v2, so the name counts as having no extension.
  EXPECT_EQ(platform::ModuleFileName("./dir.v2/plain"), "./dir.v2/plain.so");
}

TEST(ModuleTest, LoadsByDllNameAndFindsSymbols) {
  const std::string path = TestModuleDir() + "/krvcoretestmod.dll";
  HMODULE m = LoadLibrary(path.c_str());
  ASSERT_NE(m, nullptr) << platform::GetLastLoadError();
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(m, "krv_test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(GetProcAddress(m, "no_such_symbol"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  char buf[4096];
  ASSERT_GT(GetModuleFileName(m, buf, sizeof buf), 0u);
  EXPECT_NE(std::string(buf).find("krvcoretestmod.so"), std::string::npos);
  char tiny[4];
  // A name that does not fit returns the buffer size, 4: three characters and the terminator.
  EXPECT_EQ(GetModuleFileName(m, tiny, sizeof tiny), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tiny[3], '\0');
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(ModuleTest, MissingModuleGivesLoaderText) {
  EXPECT_EQ(LoadLibrary("no_such_module_here.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_NE(platform::GetLastLoadError().find("no_such_module_here.so"), std::string::npos)
      << platform::GetLastLoadError();
}

TEST(ModuleTest, ProgramPath) {
  EXPECT_NE(platform::ExecutablePath().find("platform_core_tests"), std::string::npos);
  char buf[4096];
  EXPECT_GT(GetModuleFileName(nullptr, buf, sizeof buf), 0u);
}
