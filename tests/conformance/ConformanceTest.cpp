// The conformance test of every component library and test module the build makes (the list
// cmake/Krv.cmake writes beside the test programs), one test per module. Each module is
// registered in a private registry; every row of its class table is created by class id, by
// ProgID and by version-independent ProgID (rows that are not registered through the module's
// class factory); every object keeps one IUnknown identity, and each member name of its dispatch
// table leads to that member; once everything is released the module answers that it can be
// unloaded; unregistration leaves none of its keys. Failures name the row. KRV_CONFORMANCE_MODULES
// (paths separated by ':') checks chosen modules instead of the build's list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <optional>

#include "platform/com/Com.h"
#include "platform/com/LastDispatchTable.h"
#include "platform/com/Module.h"
#include "platform/core/Guid.h"
#include "platform/core/Module.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

namespace {

using platform::Bstr;
using platform::ClassEntry;
using platform::ComPtr;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::vector<std::string> ModulesToCheck() {
  if (const char* chosen = std::getenv("KRV_CONFORMANCE_MODULES")) return Split(chosen, ':');
  return Split(ReadAll(KRV_TEST_BIN_DIR "/conformance-modules.txt"), '\n');
}

std::string RowName(size_t index, const ClassEntry& row) {
  return "row " + std::to_string(index) + " (" + (row.progId ? row.progId : "no ProgID") + " " +
         platform::GuidToString(row.clsid) + ")";
}

const char* KindName(platform::DispKind kind) {
  switch (kind) {
    case platform::DispKind::Method: return "method";
    case platform::DispKind::Get: return "get";
    case platform::DispKind::Put: return "put";
    case platform::DispKind::PutRef: return "putref";
  }
  return "?";
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The interfaces whose pointers must lead back to the object's one IUnknown when it has them.
const IID* const kIdentityInterfaces[] = {&IID_IDispatch, &IID_ISupportErrorInfo, &IID_IConnectionPointContainer,
                                          &IID_IPersist, &IID_IPersistStorage, &IID_IObjectSafety,
                                          &IID_IServiceProvider, &IID_IOleCommandTarget};

void CheckIdentity(IUnknown* object, const std::string& row) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK)
      << row << ": no IUnknown";
  for (const IID* iid : kIdentityInterfaces) {
    ComPtr<IUnknown> other;
    if (FAILED(object->QueryInterface(*iid, reinterpret_cast<void**>(&other))) || !other) continue;
    ComPtr<IUnknown> back;
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK) << row;
    EXPECT_EQ(back.Get(), identity.Get()) << row << ": the IUnknown reached through "
                                          << platform::GuidToString(*iid) << " is another object";
  }
}

// Every member name of the object's dispatch table, looked up by name, leads to a member of the
// same kind: a property whose get and put carry different DISPIDs is not reachable by name.
void CheckDispatchNames(IUnknown* object, const std::string& row) {
  ComPtr<IDispatch> disp;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp) return;
  platform::TakeLastConsultedDispatchTable();
  Bstr probe("krv conformance probe");
  LPOLESTR probeNames[] = {probe.Get()};
  DISPID probeId = 0;
  disp->GetIDsOfNames(IID_NULL, probeNames, 1, 0, &probeId);
  const platform::DispatchTable* table = platform::TakeLastConsultedDispatchTable();
  if (!table) return;  // not answered from a dispatch table
  for (const auto& member : table->Entries()) {
    Bstr name(member.name);
    LPOLESTR names[] = {name.Get()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    EXPECT_EQ(hr, S_OK) << row << ": dispatch name \"" << member.name << "\" does not resolve";
    if (hr != S_OK) continue;
    EXPECT_NE(table->Find(id, static_cast<WORD>(member.kind)), nullptr)
        << row << ": dispatch member \"" << member.name << "\" (" << KindName(member.kind) << ", DISPID "
        << member.id << ") is not reached by its name, which resolves to DISPID " << id;
  }
}

void CheckObject(IUnknown* object, const std::string& row) {
  CheckIdentity(object, row);
  CheckDispatchNames(object, row);
}

void CreateByClassId(REFCLSID clsid, const std::string& row, const std::string& how) {
  ComPtr<IUnknown> object;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
  ASSERT_EQ(hr, S_OK) << row << ": creation " << how << " failed";
  ASSERT_TRUE(object) << row << ": creation " << how << " gave no object";
  CheckObject(object.Get(), row);
}

void CreateByProgId(const char* progId, REFCLSID clsid, const std::string& row) {
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(Bstr(progId).Get(), &found), S_OK) << row << ": ProgID \"" << progId << "\" unknown";
  EXPECT_EQ(platform::GuidToString(found), platform::GuidToString(clsid))
      << row << ": ProgID \"" << progId << "\" names another class";
  CreateByClassId(found, row, std::string("by ProgID \"") + progId + "\"");
}

// The generic target interface, which family target interfaces create as their inner object:
// registered beside every module so that those families can be created.
void RegisterGenericTargetInterface() {
  for (const std::string& path : Split(ReadAll(KRV_TEST_BIN_DIR "/conformance-modules.txt"), '\n')) {
    if (!path.ends_with("/krvtarg.so")) continue;
    HMODULE module = LoadLibrary(path.c_str());
    using EntryFn = HRESULT();
    if (auto registerServer = module ? reinterpret_cast<EntryFn*>(GetProcAddress(module, "DllRegisterServer")) : nullptr)
      registerServer();
  }
}

class ModuleConformance : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    registryEnv_.emplace("KRV_REGISTRY_DIR", registry_.Path());
    RegisterGenericTargetInterface();
  }
  void TearDown() override { registryEnv_.reset(); }
  TempDir registry_;
  std::optional<ScopedEnv> registryEnv_;
};

TEST_P(ModuleConformance, ClassTable) {
  const std::string& path = GetParam();
  HMODULE module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  using GetClassObjectFn = HRESULT(REFCLSID, REFIID, void**);
  using EntryFn = HRESULT();
  using TableFn = const ClassEntry*(size_t*);
  auto getClassObject = reinterpret_cast<GetClassObjectFn*>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) GTEST_SKIP() << path << " has no class table";
  auto canUnload = reinterpret_cast<EntryFn*>(GetProcAddress(module, "DllCanUnloadNow"));
  auto registerServer = reinterpret_cast<EntryFn*>(GetProcAddress(module, "DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<EntryFn*>(GetProcAddress(module, "DllUnregisterServer"));
  auto tableOf = reinterpret_cast<TableFn*>(GetProcAddress(module, "KrvModuleClassTable"));
  ASSERT_TRUE(canUnload && registerServer && unregisterServer && tableOf)
      << path << " lacks an entry point of KRV_COMPONENT_MODULE";
  size_t count = 0;
  const ClassEntry* rows = tableOf(&count);  // may be empty: the module still registers and unloads

  ASSERT_EQ(registerServer(), S_OK) << path << ": DllRegisterServer";
  for (size_t i = 0; i < count; ++i) {
    const ClassEntry& entry = rows[i];
    const std::string row = RowName(i, entry);
    if (!entry.registered) {
      ComPtr<IClassFactory> factory;
      ASSERT_EQ(getClassObject(entry.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK)
          << row << ": no class factory";
      ComPtr<IUnknown> object;
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK)
          << row << ": the class factory creates nothing";
      CheckObject(object.Get(), row);
      EXPECT_FALSE(KeyExists("CLSID\\" + platform::GuidToString(entry.clsid)))
          << row << ": an unregistered row was written to the registry";
      continue;
    }
    CreateByClassId(entry.clsid, row, "by class id");
    if (entry.progId) CreateByProgId(entry.progId, entry.clsid, row);
    if (entry.versionIndependentProgId) CreateByProgId(entry.versionIndependentProgId, entry.clsid, row);
  }
  EXPECT_EQ(canUnload(), S_OK) << path << ": DllCanUnloadNow does not answer S_OK once everything is released";

  ASSERT_EQ(unregisterServer(), S_OK) << path << ": DllUnregisterServer";
  for (size_t i = 0; i < count; ++i) {
    const ClassEntry& entry = rows[i];
    const std::string row = RowName(i, entry);
    EXPECT_FALSE(KeyExists("CLSID\\" + platform::GuidToString(entry.clsid))) << row << ": class key left";
    if (entry.progId) {
      EXPECT_FALSE(KeyExists(entry.progId)) << row << ": ProgID key left";
    }
    if (entry.versionIndependentProgId) {
      EXPECT_FALSE(KeyExists(entry.versionIndependentProgId)) << row << ": version-independent ProgID key left";
    }
  }
}

// Tests are named after the module's file.
std::string ModuleTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find_last_of('/') + 1);
  if (name.size() > 3 && name.ends_with(".so")) name.resize(name.size() - 3);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modules, ModuleConformance, ::testing::ValuesIn(ModulesToCheck()), ModuleTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleConformance);
