// Component libraries: the class table, the class factory, the four exported entry points and
// registration.
//
//   // Thing.cpp, in the component library
//   const platform::ClassEntry kClasses[] = {
//       {.clsid = CLSID_Thing, .progId = "KRV.Thing.4.5", .versionIndependentProgId = "KRV.Thing",
//        .description = "KRV Thing Class", .create = platform::CreatorOf<CThing>,
//        .typeLib = &LIBID_ZEBLib},
//   };
//   KRV_COMPONENT_MODULE(kClasses)   // DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
//                                    // DllUnregisterServer with C linkage, and
//                                    // KrvModuleClassTable, the table for the conformance test
//   KRV_COMPONENT_MODULE_STARTING(kClasses, Start)   // the same; Start() runs once, when the
//                                    // library is first asked for a class object
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/Object.h"

namespace platform {

// A key (and optionally a value) written below the class key HKCR\CLSID\{clsid}. subKey may
// name nested keys ("MiscStatus\\1"); value nullptr writes the key alone. "%MODULE%" in the value
// becomes the library's path.
struct RegistryExtra {
  const char* subKey;
  const char* valueName;  // nullptr: the default value
  const char* value;
};

struct ClassEntry {
  GUID clsid;
  const char* progId = nullptr;                    // the versioned ProgID ("KRV.Thing.4.5"); nullptr: none
  const char* versionIndependentProgId = nullptr;  // with CurVer; nullptr: not registered
  const char* description = "";
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** object) = nullptr;
  const char* threadingModel = "Both";
  const GUID* typeLib = nullptr;  // the TypeLib key; nullptr: none
  bool programmable = true;       // the empty "Programmable" key
  std::span<const RegistryExtra> extraKeys = {};
  // Anything else a class writes (keys outside its class key); called after the standard keys
  // on registration and before their removal on unregistration.
  HRESULT (*updateRegistry)(const ClassEntry& entry, const std::string& modulePath, bool registering) = nullptr;
  bool registered = true;  // false: created through the table only, never written to the registry
};

// The creation function of class T for a table entry.
template <class T>
inline constexpr HRESULT (*CreatorOf)(IUnknown*, REFIID, void**) = &Creator<T>::template CreateInstance<>;

using ClassTable = std::span<const ClassEntry>;

// Lookups in a table: by CLSID, or by ProgID or version-independent ProgID (case-blind).
const ClassEntry* FindClass(ClassTable table, REFCLSID clsid);
const ClassEntry* FindClass(ClassTable table, std::string_view progId);
// Creates an object of a table entry (for root objects that make unregistered objects).
HRESULT CreateFromTable(ClassTable table, REFCLSID clsid, IUnknown* outer, REFIID iid, void** object);

// Writes the keys of every registered entry under HKEY_CLASSES_ROOT for the library at
// modulePath: ProgID (description, CLSID), version-independent ProgID (description, CLSID,
// CurVer), and CLSID\{clsid} (description, ProgID, VersionIndependentProgID, Programmable,
// InprocServer32 = path with ThreadingModel, TypeLib, the extra keys). A failure undoes what
// this call wrote and returns SELFREG_E_CLASS with error info.
HRESULT RegisterClasses(ClassTable table, const std::string& modulePath);
// Removes what RegisterClasses wrote: the class keys whole, the ProgID keys that name the
// class, and the CLSID key when nothing else is left in it.
HRESULT UnregisterClasses(ClassTable table, const std::string& modulePath);

// The module's side of the entry points (linked into each module, hidden).
KRV_MODULE_LOCAL HRESULT ModuleGetClassObject(ClassTable table, REFCLSID clsid, REFIID iid, void** object);
KRV_MODULE_LOCAL std::string ThisModulePath();

}  // namespace platform

// The library's start runs before its first class object is handed out, outside the runtime's
// library lock: it may create objects of other libraries and of this one (a call back into the
// library while it starts finds it started). A start that fails leaves the library usable: its
// exception stops at the entry point.
#define KRV_COMPONENT_MODULE_STARTING(table, start)                                                \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                     \
      REFCLSID clsid, REFIID iid, void** object) {                                                 \
    static std::atomic<bool> started{false};                                                       \
    if (!started.exchange(true)) {                                                                 \
      try {                                                                                        \
        start();                                                                                   \
      } catch (...) {                                                                              \
      }                                                                                            \
    }                                                                                              \
    return ::platform::ModuleGetClassObject(table, clsid, iid, object);                            \
  }                                                                                                \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                    \
    return ::platform::ModuleLockCount() == 0 ? S_OK : S_FALSE;                                    \
  }                                                                                                \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                  \
    return ::platform::RegisterClasses(table, ::platform::ThisModulePath());                       \
  }                                                                                                \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                \
    return ::platform::UnregisterClasses(table, ::platform::ThisModulePath());                     \
  }                                                                                                \
  extern "C" __attribute__((visibility("default"))) const ::platform::ClassEntry* KrvModuleClassTable( \
      size_t* count) {                                                                             \
    const ::platform::ClassTable rows(table);                                                      \
    *count = rows.size();                                                                          \
    return rows.data();                                                                            \
  }

namespace platform {
inline void NoModuleStart() {}
}  // namespace platform
#define KRV_COMPONENT_MODULE(table) KRV_COMPONENT_MODULE_STARTING(table, ::platform::NoModuleStart)
