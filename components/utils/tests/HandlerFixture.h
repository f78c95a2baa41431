// Tests of the storage backings reach them as a client does: krvutils registered in a test
// registry and the storage handler created by its ProgID. Helpers read and write through the
// storage interfaces.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/ZEBStorage.h"
#include "platform/com/Com.h"
#include "platform/core/Module.h"
#include "platform/registry/tests/RegistryFixture.h"

class HandlerFixture : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    HMODULE module = registry_.Register(KRV_BIN_DIR "/krvutils.so");
    ASSERT_NE(module, nullptr) << registry_.error;
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.StorageHandler.4.5", &handler_), S_OK);
    getClassObject_ = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"));
  }

  // A utility object of krvutils's class table, made as the utilities root object makes it.
  template <class I>
  HRESULT Make(REFCLSID clsid, I** object) {
    platform::ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject_(clsid, IID_PPV_ARGS(&factory));
    return SUCCEEDED(hr) ? factory->CreateInstance(nullptr, platform::IidOf<I>(), reinterpret_cast<void**>(object)) : hr;
  }

  platform::ComPtr<DIZEBStorage> OpenFile(LONG type, const std::string& path, LONG create, LONG readOnly,
                                          HRESULT expect = S_OK) {
    platform::ComPtr<DIZEBStorage> root;
    EXPECT_EQ(handler_->OpenFile(type, platform::Bstr(path).Get(), create, readOnly, &root), expect)
        << "type " << type << " " << path;
    return root;
  }
  static platform::ComPtr<DIZEBStorage> Key(DIZEBStorage* node, const char* name, LONG create = 1,
                                            HRESULT expect = S_OK) {
    platform::ComPtr<DIZEBStorage> key;
    EXPECT_EQ(node->OpenKey(platform::Bstr(name).Get(), create, &key), expect) << name;
    return key;
  }
  static platform::ComPtr<IZEBStorage> Ext(DIZEBStorage* node) {
    platform::ComPtr<IZEBStorage> ext;
    EXPECT_EQ(node->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
    return ext;
  }
  // The string, or "S_FALSE:" and the untouched out-value.
  static std::string ReadString(DIZEBStorage* node, const char* name) {
    platform::Bstr value("<untouched>");
    BSTR before = value.Detach();
    BSTR raw = before;
    HRESULT hr = node->ReadString(platform::Bstr(name).Get(), &raw);
    if (raw != before) SysFreeString(before);  // the out-value was replaced
    value.Attach(raw);
    return (hr == S_OK ? "" : "S_FALSE:") + value.Utf8();
  }
  static LONG ReadLong(DIZEBStorage* node, const char* name, HRESULT expect = S_OK) {
    LONG v = 0;
    EXPECT_EQ(node->ReadLong(platform::Bstr(name).Get(), -77, &v), expect) << name;
    return v;
  }
  // Every key (with isKey) or entry name the node's enumerator lists, in its order.
  static std::vector<std::string> Names(DIZEBStorage* node, bool keys) {
    platform::ComPtr<DIZEBStorageEnum> e;
    std::vector<std::string> names;
    EXPECT_EQ(node->CreateEnum(&e), S_OK);
    if (!e) return names;
    for (;;) {
      platform::Bstr name;
      if ((keys ? e->GetNextKey(&name) : e->GetNextEntry(&name)) != S_OK) break;
      names.push_back(name.Utf8());
    }
    return names;
  }

  platform::ComPtr<DIZEBStorageHandler> handler_;
  HRESULT (*getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
};
