// Tests of the database object reach it as a client does: krvutils and targbase registered in a
// test registry, "KRV.Targbase.4.5" created by its ProgID and initialised over a types storage
// that krv.ini's [Targbase] TypesStgPath names (a data file the test writes, or the one the build
// generates for the simulated board in build/share).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "components/targbase/Targbase.h"
#include "components/utils/tests/HandlerFixture.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"
#include "sim/gen/DatWriter.h"

class TargbaseFixture : public HandlerFixture {
 protected:
  static constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

  void SetUp() override {
    HandlerFixture::SetUp();
    targbaseModule_ = LoadLibrary(KRV_BIN_DIR "/targbase.so");
    ASSERT_NE(targbaseModule_, nullptr) << platform::GetLastLoadError();
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(targbaseModule_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    install_ = dir_ + "/install";
    std::filesystem::create_directories(install_);
    SetString(HKEY_LOCAL_MACHINE, kSuiteKey, "Path", install_);
    SetString(HKEY_CURRENT_USER, kSuiteKey, "ZebIni", dir_ + "/krv.ini");
  }
  void TearDown() override {
    if (db_) db_->Cleanup();
    db_ = nullptr;
    if (local_) local_->FrameCleanup();
    local_ = nullptr;
    HandlerFixture::TearDown();
  }

  // Names `types` in krv.ini and writes it there (empty: the generated types file of build/share).
  void UseTypes(const std::string& types) {
    std::string path = KRV_BIN_DIR "/../share/Types_KRV.dat";
    if (!types.empty()) {
      path = dir_ + "/types.dat";
      std::ofstream(path, std::ios::binary | std::ios::trunc) << types;
    }
    std::ofstream(dir_ + "/krv.ini", std::ios::trunc) << "[Targbase]\nTypesStgPath=" << path << "\n";
  }

  // A created and initialised database; `host` is handed as the first setup value.
  void Start(IUnknown* host = nullptr) {
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
    platform::Variant setup1;
    if (host) setup1 = platform::Variant(host);
    VARIANT empty;
    VariantInit(&empty);
    ASSERT_EQ(db_->Init(setup1, empty, nullptr), S_OK) << LastError();
    ASSERT_EQ(db_->QueryInterface(IID_PPV_ARGS(&disp_)), S_OK);
  }

  // A database made in the test's own process (the implementation library), so that its internal
  // operations are reachable.
  void StartLocal() {
    ASSERT_EQ(platform::CreateInstance(&local_), S_OK);
    VARIANT empty;
    VariantInit(&empty);
    ASSERT_EQ(local_->FrameInit(empty, empty, nullptr), S_OK) << LastError();
  }

  std::string WriteCfg(const std::string& text, const std::string& name = "t.cfg") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }

  // Loads a configuration through LoadInfoFile.
  HRESULT Load(const std::string& path) {
    BSTR b = platform::Bstr(path).Detach();
    const HRESULT hr = db_->LoadInfoFile(&b, nullptr);
    SysFreeString(b);
    return hr;
  }

  // The description of the calling thread's error information ("" without one).
  static std::string LastError() {
    platform::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "";
    platform::Bstr text;
    info->GetDescription(&text);
    return text.Utf8();
  }

  platform::ComPtr<IZEBMcuInfo> Mcu(ULONG index) {
    platform::ComPtr<IZEBMcuInfo> mcu;
    EXPECT_EQ(db_->GetMcuInfo(index, &mcu), S_OK);
    return mcu;
  }
  template <class I>
  static std::string Name(I* object) {
    platform::Bstr name;
    object->GetName(&name);
    return name.Utf8();
  }

  HMODULE targbaseModule_ = nullptr;
  std::string install_;
  platform::ComPtr<IZEBTargbase> db_;
  platform::ComPtr<DIZEBTargbase> disp_;
  platform::ComPtr<CoZEBTargbase> local_;
};
