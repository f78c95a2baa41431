// The class factory of a module and its path. Linked into each module with hidden symbols, so
// that LockServer and the factory objects count on that module's lock count.
#include "platform/com/Module.h"
#include "platform/core/Module.h"

namespace platform {

namespace {

class ClassFactory : public ObjectRoot, public IClassFactory {
 public:
  explicit ClassFactory(const ClassEntry* entry) : entry_(entry) {}
  BEGIN_COM_MAP(ClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
      return entry_->create(outer, iid, object);
    } catch (...) {
      return HResultFromCurrentException(entry_->progId);
    }
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      LockModule();
    else
      UnlockModule();
    return S_OK;
  }

 private:
  const ClassEntry* entry_;
};

}  // namespace

HRESULT ModuleGetClassObject(ClassTable table, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const ClassEntry* entry = FindClass(table, clsid);
  if (!entry || !entry->create) return CLASS_E_CLASSNOTAVAILABLE;
  return Creator<ClassFactory>::CreateInstance(nullptr, iid, object, entry);
}

std::string ThisModulePath() {
  static const char anchor = 0;  // an address inside this module
  return ModulePath(ModuleFromAddress(&anchor));
}

}  // namespace platform
