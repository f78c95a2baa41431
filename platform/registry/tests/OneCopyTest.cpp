// The registry's handle table is one per process: a key opened by one loaded module is written
// and closed through another, and the test program sees the value through its own handle.
#include "platform/core/Module.h"
#include "platform/registry/tests/RegistryFixture.h"

namespace {

struct HandleModule {
  explicit HandleModule(const char* file) : module(LoadLibrary((std::string(KRV_TEST_BIN_DIR "/") + file).c_str())) {}
  template <class F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(GetProcAddress(module, name));
  }
  HMODULE module;
};

}  // namespace

using RegistryOneCopyTest = RegistryFixture;

TEST_F(RegistryOneCopyTest, HandleOpenedInOneModuleIsUsedInAnother) {
  HandleModule a("krvregmoda.so"), b("krvregmodb.so");
  ASSERT_NE(a.module, nullptr) << platform::GetLastLoadError();
  ASSERT_NE(b.module, nullptr) << platform::GetLastLoadError();
  ASSERT_NE(a.module, b.module);
  auto open = a.Get<HKEY(const char*)>("KrvRegTestOpen");
  auto write = b.Get<LONG(HKEY, const char*, const char*)>("KrvRegTestWrite");
  auto close = b.Get<LONG(HKEY)>("KrvRegTestClose");
  ASSERT_TRUE(open && write && close);

  HKEY key = open("Software\\Quendra\\OneCopy");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(write(key, "Written", "by the other module"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\OneCopy", "Written"), "by the other module");
  // The test program's own calls know the handle too, and a closed handle is closed everywhere.
  EXPECT_EQ(close(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}
