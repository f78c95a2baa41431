// Creation of registered classes, GUID texts, initialisation counting and the running object
// table.
#include "platform/com/Runtime.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/Automation.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace {

// Turns a CLSID or ProgID into an object: the registry gives a library path, and the library's
// DllGetClassObject gives the class factory. CoCreateInstance goes through CoGetClassObject, which
// has LoadClassObjectFunction load the library or find its entry point in g_libraries. The running
// object table is separate and maps registration numbers to objects. Each of these two maps has
// its own mutex, while the initialisation count is per thread and is not consulted by creation.
thread_local int t_initCount = 0;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Component libraries stay loaded once loaded: objects and class factories may outlive any
// count we could keep.
std::recursive_mutex g_librariesMutex;  // a library's start-up code may create objects itself
// Keyed by the path text exactly as registered, so two spellings of one file make two entries.
// Guarded by g_librariesMutex.
std::map<std::string, GetClassObjectFn> g_libraries;

}  // namespace

bool platform::ReadClassesRootText(const std::string& path, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  // The first query passes no buffer and fetches just the type and size; the second reads the
  // data.
  if (RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The extra zero byte ends the text even when the stored value has no terminator: 5 stored
    // bytes get a buffer of 6.
    std::vector<char> buf(size + 1, 0);
    if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS) {
      *text = buf.data();
      if (type == REG_EXPAND_SZ) *text = platform::ExpandEnvironment(*text);
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

namespace {
using platform::ReadClassesRootText;

HRESULT LoadClassObjectFunction(const std::string& path, GetClassObjectFn* fn) {
  // Held across the load, so two threads asking for the same path cannot both miss the map and
  // load it twice.
  std::lock_guard lock(g_librariesMutex);
  if (auto it = g_libraries.find(path); it != g_libraries.end()) {
    *fn = it->second;
    return S_OK;
  }
  struct stat st;
  // Serves only to choose the error code. A bare name that the loader finds on its search path
  // still loads although stat fails.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  HMODULE module = LoadLibrary(path.c_str());
  if (!module)
    return platform::ReportError(exists ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND, "component runtime",
                                 platform::Format("Cannot load the component library \"%s\": %s", path.c_str(),
                                                  platform::GetLastLoadError().c_str()));
  auto entry = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  // Nothing is entered in the map on failure, so a later call tries the library again.
  if (!entry) {
    FreeLibrary(module);
    return platform::ReportError(CO_E_ERRORINDLL, "component runtime",
                                 platform::Format("The library \"%s\" has no DllGetClassObject", path.c_str()));
  }
  g_libraries.emplace(path, entry);
  *fn = entry;
  return S_OK;
}

// The caller owns the result and frees it with CoTaskMemFree; null means out of memory.
OLECHAR* TaskString(const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text);
  auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  return out;
}

// A strong entry owns one reference to its object. A weak one is a bare pointer, so whoever
// registered it must revoke it before the object dies.
struct ActiveObject {
  GUID clsid;
  IUnknown* object;
  bool strong;
};
std::mutex g_rotMutex;
std::map<DWORD, ActiveObject> g_rot;
// Numbers start at 1, and a revoked number is not handed out again until the counter wraps.
// Guarded by g_rotMutex, like the map.
DWORD g_rotNext = 1;

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // A surplus call is ignored. At -1 the next CoInitializeEx would answer S_FALSE although it is
  // the first.
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, CLSCTX context, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // One in-process bit is enough: CLSCTX_ALL (0x17) passes, CLSCTX_LOCAL_SERVER (0x4) alone does
  // not.
  if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;  // only in-process servers exist here
  std::string path;
  if (!ReadClassesRootText("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", &path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  GetClassObjectFn entry = nullptr;
  HRESULT hr = LoadClassObjectFunction(path, &entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  platform::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The local factory reference is dropped on return; the new object can outlive it because its
  // library stays loaded.
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  return platform::ClsidFromProgId(platform::BstrToUtf8(progId), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  std::string text;
  if (!ReadClassesRootText("CLSID\\" + platform::GuidToString(clsid) + "\\ProgID", &text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  *progId = TaskString(text);
  return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  const std::string s = platform::BstrToUtf8(text);
  // GUID text is tried first, so the registry is read only for text that does not parse as one.
  if (auto g = platform::GuidFromString(s)) {
    *clsid = *g;
    return S_OK;
  }
  *clsid = CLSID_NULL;
  return FAILED(platform::ClsidFromProgId(s, clsid)) ? CO_E_CLASSSTRING : S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  // Unlike CLSIDFromString there is no fallback to a name, and *iid keeps its old value on
  // failure.
  auto g = platform::GuidFromString(platform::BstrToUtf8(text));
  if (!g) return E_INVALIDARG;
  *iid = *g;
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = TaskString(platform::GuidToString(clsid));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  const std::u16string wide = platform::Utf8ToUtf16(platform::GuidToString(guid));
  // The braced text has 38 characters, so a buffer of 39 is the smallest accepted; with 38 nothing
  // is written.
  if (!buffer || size < static_cast<int>(wide.size() + 1)) return 0;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  return static_cast<int>(wide.size() + 1);
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration) {
  if (!object || !registration) return E_INVALIDARG;
  const bool strong = (flags & ACTIVEOBJECT_WEAK) == 0;
  // Taken before the entry becomes visible, so no other thread can find or revoke a strong entry
  // that lacks its reference.
  if (strong) object->AddRef();
  std::lock_guard lock(g_rotMutex);
  *registration = g_rotNext++;
  g_rot[*registration] = ActiveObject{clsid, object, strong};
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD registration, void*) {
  ActiveObject gone{};
  {
    std::lock_guard lock(g_rotMutex);
    auto it = g_rot.find(registration);
    if (it == g_rot.end()) return E_INVALIDARG;
    // The entry is copied out and erased under the lock, so of two calls with the same number only
    // one releases the object.
    gone = it->second;
    g_rot.erase(it);
  }
  if (gone.strong) gone.object->Release();  // outside the lock: the object may revoke others
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  std::lock_guard lock(g_rotMutex);
  // The map is ordered by number, so with several objects under one CLSID the earliest remaining
  // registration wins, short of a counter wrap.
  for (const auto& [id, entry] : g_rot) {
    if (entry.clsid == clsid) {
      *object = entry.object;
      // The reference is added while the lock is held; otherwise a revocation on another thread
      // could release the object before the caller owns it.
      entry.object->AddRef();
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}

namespace platform {

HRESULT ClsidFromProgId(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  const std::string name(progId);
  // The name becomes part of a registry path, and a backslash would let it reach into sub-keys.
  // The CurVer text is held to the same rule below.
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  std::string text;
  if (!ReadClassesRootText(name + "\\CLSID", &text)) {
    std::string current;
    // CurVer is followed one step only: the ProgID it names must have a CLSID sub-key itself.
    if (!ReadClassesRootText(name + "\\CurVer", &current) || current.empty() ||
        current.find('\\') != std::string::npos || !ReadClassesRootText(current + "\\CLSID", &text))
      return CO_E_CLASSSTRING;
  }
  auto g = GuidFromString(Trim(text));
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT CreateInstanceByProgId(std::string_view progId, IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CLSID clsid;
  HRESULT hr = ClsidFromProgId(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace platform
