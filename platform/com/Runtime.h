// Creation by CLSID and ProgID, class objects, GUID texts, initialisation counting and the
// running object table.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ComPtr.h"
#include "platform/com/Interface.h"

using CLSCTX = DWORD;
inline constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
inline constexpr CLSCTX CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr CLSCTX CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr CLSCTX CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr CLSCTX CLSCTX_ALL = 0x17;
inline constexpr CLSCTX CLSCTX_SERVER = 0x15;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

inline constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;

// Counting calls: the first on a thread answers S_OK, the following S_FALSE. There are no
// apartments; creation does not require them.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// Reads HKCR\CLSID\{clsid}\InprocServer32, loads that library once (it stays loaded) and asks
// its DllGetClassObject. REGDB_E_CLASSNOTREG when the class is not registered;
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when the library does not load, with the loader's text in
// the thread's error info.
HRESULT CoGetClassObject(REFCLSID clsid, CLSCTX context, void* serverInfo, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, CLSCTX context, REFIID iid, void** object);

// ProgID (HKCR\ProgID\CLSID, else through CurVer) to CLSID; CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The ProgID of a registered class, in task memory; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// "{...}" text, or a ProgID, to CLSID; CO_E_CLASSSTRING when neither.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// "{XXXXXXXX-...}" in task memory.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Into a caller's buffer; the characters written with the terminator, 0 when it is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

// The process's running object table.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, void* reserved);
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

namespace platform {

// The default text value of HKEY_CLASSES_ROOT\path (REG_EXPAND_SZ expanded); false when absent.
bool ReadClassesRootText(const std::string& path, std::string* text);
// CLSIDFromProgID with UTF-8 text.
HRESULT ClsidFromProgId(std::string_view progId, CLSID* clsid);
// Creation by ProgID: platform::CreateInstanceByProgId("KRV.Utilities.4.5", &utils).
HRESULT CreateInstanceByProgId(std::string_view progId, IUnknown* outer, REFIID iid, void** object);
template <class I>
HRESULT CreateInstanceByProgId(std::string_view progId, I** object) {
  return CreateInstanceByProgId(progId, nullptr, IidOf<I>(), reinterpret_cast<void**>(object));
}

}  // namespace platform
