// Stand-ins for the components the wrappers talk to: a framework component and the utility
// component's root object and utility objects. They record what they are asked, answer what a
// test sets, and are registered by the test module FakeComponentsModule.so so that the wrappers
// can create them by ProgID and CLSID as well.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_FakeComponent, "7197577E-1175-4FE3-BE67-98A7EE4B75B0");
KRV_DEFINE_GUID(CLSID_FakeUtilities, "3C0F6B2A-5E1D-4B8E-9A47-2D6C1F0E8B31");
inline constexpr const char* kFakeComponentProgId = "KRV.FakeComponent.4.5";

namespace fakes {

// The reference count of an object, read by adding and releasing one.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The members of IDispatch that the fakes do not serve (the wrappers call the direct members).
template <class I>
class NoDispatch : public platform::NoTypeInfo<I> {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

inline HRESULT GiveText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  return platform::Bstr(text).CopyTo(out);
}

// A framework component: every operation is recorded by name and answers `result` (operations
// with out-values fill them only when `result` succeeds).
class CFakeComponent : public platform::ObjectRoot,
                       public IZEBComponent,
                       public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CFakeComponent)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  HRESULT GetName(BSTR* description, BSTR* name) override {
    calls.push_back("GetName");
    if (!name) return E_POINTER;
    if (FAILED(result)) return result;
    if (description) GiveText("A component for tests", description);
    GiveText("Fake", name);
    return result;
  }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override {
    calls.push_back("GetVersion");
    if (info) *info = nullptr;
    if (SUCCEEDED(result)) GiveText("Fake V4.5", text);
    return result;
  }
  HRESULT ShowAbout(HWND) override { return Call("ShowAbout"); }
  HRESULT SetLogLevel(ULONG level, IZEBLogSink*) override {
    logLevel = level;
    return Call("SetLogLevel");
  }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return Call("SetErrorInfoSink"); }
  HRESULT ShowSetup(HWND, LONG* changed) override {
    if (changed && SUCCEEDED(result)) *changed = 1;
    return Call("ShowSetup");
  }
  HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) override {
    for (ULONG i = 0; i < count && SUCCEEDED(result); ++i) values[i] = ids[i] * 10;
    return Call("QueryCapabilities");
  }
  HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) override {
    setup[0] = Describe(setup1);
    setup[1] = Describe(setup2);
    initHost = host;
    if (SUCCEEDED(result)) events.Fire([](_IZEBComponentEvents* sink) { return sink->OnInit(); });
    return Call("Init");
  }
  HRESULT Cleanup() override {
    events.Fire([](_IZEBComponentEvents* sink) { return sink->OnCleanup(); });
    return Call("Cleanup");
  }
  HRESULT IsInitialized() override { return Call("IsInitialized"); }
  HRESULT RestoreSettings() override { return Call("RestoreSettings"); }
  HRESULT StoreSettings() override { return Call("StoreSettings"); }
  HRESULT BeginCmdSequence() override {
    events.Fire([](_IZEBComponentEvents* sink) { return sink->OnBeginCmdSequence(); });
    return Call("BeginCmdSequence");
  }
  HRESULT EndCmdSequence() override {
    events.Fire([](_IZEBComponentEvents* sink) { return sink->OnEndCmdSequence(); });
    return Call("EndCmdSequence");
  }
  HRESULT ShowDiagSetup(HWND) override { return Call("ShowDiagSetup"); }
  HRESULT Test_IZEBComponent() override {
    events.Fire([](_IZEBComponentEvents* sink) { return sink->OnTestZEBComponent(); });
    return Call("Test_IZEBComponent");
  }

  // How a setup source arrived: "empty", "text:<text>", "object:<pointer>" or "other:<vt>".
  static std::string Describe(const VARIANT& v) {
    if (v.vt == VT_EMPTY) return "empty";
    if (v.vt == VT_BSTR) return "text:" + platform::BstrToUtf8(v.bstrVal);
    if (v.vt == (VT_UNKNOWN | VT_BYREF)) return "object:" + std::to_string(reinterpret_cast<uintptr_t>(v.byref));
    return "other:" + std::to_string(v.vt);
  }

  HRESULT result = S_OK;
  std::vector<std::string> calls;
  std::string setup[2];
  IUnknown* initHost = nullptr;
  ULONG logLevel = 0;
  platform::EventSource<_IZEBComponentEvents> events{this};

 private:
  HRESULT Call(const char* name) {
    calls.push_back(name);
    return result;
  }
};

// Installation information: folders by number or name from `paths` (S_FALSE when missing).
class CFakeInstInfo : public platform::ObjectRoot, public NoDispatch<DIZEBInstInfo>, public IZEBInstInfo {
 public:
  BEGIN_COM_MAP(CFakeInstInfo)
    COM_INTERFACE_ENTRY(DIZEBInstInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBInstInfo)
    COM_INTERFACE_ENTRY(IZEBInstInfo)
  END_COM_MAP()

  HRESULT GetProduct(BSTR* text) override { return GiveText("Korvan", text); }
  HRESULT GetRelease(BSTR* text) override { return GiveText("4.5", text); }
  HRESULT GetBuild(LONG* build) override {
    *build = 1203;
    return S_OK;
  }
  HRESULT GetUpdate(BSTR* text) override {
    *text = nullptr;
    return S_FALSE;
  }
  HRESULT GetPath(VARIANT path, BSTR* result) override {
    std::string key;
    if (path.vt == VT_I4) {
      key = "#" + std::to_string(path.lVal);
    } else if (path.vt == VT_BSTR) {
      key = platform::BstrToUtf8(path.bstrVal);
    } else {
      return E_INVALIDARG;
    }
    auto found = paths.find(key);
    if (found == paths.end()) return S_FALSE;
    return GiveText(found->second, result);
  }
  HRESULT CheckCompReg(BSTR progId, LONG* registered) override {
    *registered = platform::BstrToUtf8(progId) == "KRV.Korvan.4.5";
    return *registered ? S_OK : S_FALSE;
  }
  HRESULT GetProductVersion(BSTR* text) override { return GiveText("4.5", text); }
  HRESULT CheckUserData(LONG* known) override {
    *known = paths.count("#2") != 0;
    return *known ? S_OK : S_FALSE;
  }

  HRESULT GetDefUserDataPath(LONG personal, BSTR* path) override {
    return GiveText(personal ? "/home/user/Quendra/Korvan" : "/srv/Quendra/Korvan", path);
  }
  HRESULT GetDefAppDataPath(BSTR* path) override { return GiveText("/srv/Quendra/Korvan", path); }
  HRESULT GetDefVokDataPath(BSTR* path) override { return GiveText("/srv/Quendra", path); }
  HRESULT GetUserDataRegEntry(LONG currentUser, BSTR* path) override { return GetEntry("UserData", currentUser, path); }
  HRESULT SetUserDataRegEntry(LONG currentUser, BSTR path) override { return SetEntry("UserData", currentUser, path); }
  HRESULT GetAppDataRegEntry(LONG currentUser, BSTR* path) override { return GetEntry("AppData", currentUser, path); }
  HRESULT SetAppDataRegEntry(LONG currentUser, BSTR path) override { return SetEntry("AppData", currentUser, path); }
  HRESULT GetVokDataRegEntry(LONG currentUser, BSTR* path) override { return GetEntry("VokData", currentUser, path); }
  HRESULT SetVokDataRegEntry(LONG currentUser, BSTR path) override { return SetEntry("VokData", currentUser, path); }
  HRESULT CreateUserData(VARIANT folder, LONG* created) override { return Made("UserData", folder, created); }
  HRESULT CreateAppData(VARIANT folder, LONG* created) override { return Made("AppData", folder, created); }
  HRESULT CreateVokData(VARIANT folder, LONG* created) override { return Made("VokData", folder, created); }

  std::map<std::string, std::string> paths;    // "#<id>" or a folder name -> path
  std::map<std::string, std::string> entries;  // "<scope>:<name>" -> path; scope 0 may not be written
  std::vector<std::string> made;               // "<kind>:<how the folder argument arrived>"

 private:
  HRESULT GetEntry(const char* name, LONG scope, BSTR* path) {
    auto found = entries.find(std::to_string(scope) + ":" + name);
    if (found == entries.end()) return S_FALSE;
    return GiveText(found->second, path);
  }
  HRESULT SetEntry(const char* name, LONG scope, BSTR path) {
    if (scope == 0) return S_FALSE;  // the machine's key is not writable here
    entries[std::to_string(scope) + ":" + name] = platform::BstrToUtf8(path);
    return S_OK;
  }
  HRESULT Made(const char* kind, const VARIANT& folder, LONG* created) {
    std::string how = "other";
    if (folder.vt == VT_EMPTY) how = "empty";
    if (folder.vt == VT_BSTR) how = "text:" + platform::BstrToUtf8(folder.bstrVal);
    if (folder.vt == VT_BOOL) how = folder.boolVal == VARIANT_TRUE ? "true" : "false";
    made.push_back(std::string(kind) + ":" + how);
    *created = 1;
    return S_OK;
  }
};

// Installation information without the direct interface.
class CFakeInstInfoDispatchOnly : public CFakeInstInfo {
 public:
  BEGIN_COM_MAP(CFakeInstInfoDispatchOnly)
    COM_INTERFACE_ENTRY(DIZEBInstInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBInstInfo)
  END_COM_MAP()
};

// A file over lines in memory.
class CFakeStdioFile : public platform::ObjectRoot, public NoDispatch<DIZEBStdioFile>, public IZEBStdioFile {
 public:
  BEGIN_COM_MAP(CFakeStdioFile)
    COM_INTERFACE_ENTRY(DIZEBStdioFile)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStdioFile)
    COM_INTERFACE_ENTRY(IZEBStdioFile)
  END_COM_MAP()

  HRESULT IsOpen(LONG* open) override {
    *open = !path.empty();
    return *open ? S_OK : S_FALSE;
  }
  HRESULT Open(BSTR file, LONG readOnlyFlag, LONG* result) override {
    path = platform::BstrToUtf8(file);
    readOnly = readOnlyFlag;
    next = 0;
    *result = 1;
    return S_OK;
  }
  HRESULT Create(BSTR file, LONG, LONG* result) override {
    path = platform::BstrToUtf8(file);
    lines.clear();
    *result = 1;
    return S_OK;
  }
  HRESULT Close() override {
    path.clear();
    return S_OK;
  }
  HRESULT GetReadOnly(LONG* flag) override {
    *flag = readOnly;
    return readOnly ? S_OK : S_FALSE;
  }
  HRESULT GetPath(BSTR* file) override { return GiveText(path, file); }
  HRESULT SetLength(LONG length) override {
    bytes.resize(static_cast<size_t>(length));
    return S_OK;
  }
  HRESULT GetLength(LONG* length) override {
    *length = static_cast<LONG>(bytes.size());
    return S_OK;
  }
  HRESULT ReadString(BSTR* line, LONG* ok) override {
    *ok = next < lines.size();
    return GiveText(*ok ? lines[next++] : std::string(), line);
  }
  HRESULT WriteString(BSTR text) override {
    lines.push_back(platform::BstrToUtf8(text));
    return S_OK;
  }
  HRESULT Flush() override { return E_ACCESSDENIED; }

  HRESULT OpenExt(BSTR file, ULONG flags, LONG* result) override {
    path = platform::BstrToUtf8(file);
    openFlags = flags;
    *result = 1;
    return S_OK;
  }
  HRESULT Read(ULONG count, BYTE* buffer, ULONG* read) override {
    *read = 0;
    while (*read < count && position < bytes.size()) buffer[(*read)++] = bytes[position++];
    return S_OK;
  }
  HRESULT Write(ULONG count, const BYTE* buffer) override {
    bytes.insert(bytes.end(), buffer, buffer + count);
    return S_OK;
  }
  HRESULT GetPosition(ULONG* where) override {
    *where = position;
    return S_OK;
  }
  HRESULT Seek(LONG offset, ULONG origin, ULONG* where) override {
    const LONG base = origin == 0 ? 0 : origin == 1 ? static_cast<LONG>(position) : static_cast<LONG>(bytes.size());
    position = static_cast<ULONG>(base + offset);
    *where = position;
    return S_OK;
  }

  std::string path;
  LONG readOnly = 0;
  ULONG openFlags = 0;
  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<BYTE> bytes;
  ULONG position = 0;
};

// A file object that offers only the dispatch interface.
class CFakeStdioFileDispatchOnly : public CFakeStdioFile {
 public:
  BEGIN_COM_MAP(CFakeStdioFileDispatchOnly)
    COM_INTERFACE_ENTRY(DIZEBStdioFile)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStdioFile)
  END_COM_MAP()
};

// A path as parts; getters of empty parts answer S_FALSE (and still hand out the empty text).
class CFakeFilePath : public platform::ObjectRoot, public NoDispatch<DIZEBFilePath> {
 public:
  BEGIN_COM_MAP(CFakeFilePath)
    COM_INTERFACE_ENTRY(DIZEBFilePath)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBFilePath)
  END_COM_MAP()

  HRESULT GetPath(BSTR* out) override { return Get("Path", out); }
  HRESULT SetPath(BSTR text) override { return Set("Path", text); }
  HRESULT IsFullPath(LONG* result) override { return Test(parts["Path"].starts_with("/"), result); }
  HRESULT IsRelPath(LONG* result) override { return Test(!parts["Path"].starts_with("/"), result); }
  HRESULT GetHost(BSTR* out) override { return Get("Host", out); }
  HRESULT SetHost(BSTR text) override { return Set("Host", text); }
  HRESULT GetDrive(BSTR* out) override { return Get("Drive", out); }
  HRESULT SetDrive(BSTR text) override { return Set("Drive", text); }
  HRESULT GetDir(BSTR* out) override { return Get("Dir", out); }
  HRESULT SetDir(BSTR text) override { return Set("Dir", text); }
  HRESULT GetFile(BSTR* out) override { return Get("File", out); }
  HRESULT SetFile(BSTR text) override { return Set("File", text); }
  HRESULT GetExt(BSTR* out) override { return Get("Ext", out); }
  HRESULT SetExt(BSTR text) override { return Set("Ext", text); }
  HRESULT GetFolder(BSTR* out) override { return Get("Folder", out); }
  HRESULT SetFolder(BSTR text) override { return Set("Folder", text); }
  HRESULT GetFileName(BSTR* out) override { return Get("FileName", out); }
  HRESULT SetFileName(BSTR text) override { return Set("FileName", text); }
  HRESULT ExistFile(LONG* result) override { return Test(false, result); }
  HRESULT DirUp() override {
    calls.push_back("DirUp");
    return S_OK;
  }
  HRESULT DirDown(BSTR name) override {
    calls.push_back("DirDown:" + platform::BstrToUtf8(name));
    return S_OK;
  }
  HRESULT AddRelPath(BSTR path, LONG* result) override {
    calls.push_back("AddRelPath:" + platform::BstrToUtf8(path));
    return Test(SysStringLen(path) <= 260, result);
  }
  HRESULT GetFolderNoSlash(BSTR* out) override { return Get("FolderNoSlash", out); }
  HRESULT ResolvePath(BSTR path, IUnknown* source, LONG* result) override {
    calls.push_back("ResolvePath:" + platform::BstrToUtf8(path));
    return Test(source != nullptr, result);
  }

  std::map<std::string, std::string> parts;
  std::vector<std::string> calls;

 private:
  HRESULT Get(const char* part, BSTR* out) {
    const std::string& text = parts[part];
    HRESULT hr = GiveText(text, out);
    return FAILED(hr) ? hr : text.empty() ? S_FALSE : S_OK;
  }
  HRESULT Set(const char* part, BSTR text) {
    parts[part] = platform::BstrToUtf8(text);
    return S_OK;
  }
  static HRESULT Test(bool value, LONG* result) {
    *result = value;
    return value ? S_OK : S_FALSE;
  }
};

// Texts under keys, addressed by key (VT_BSTR, case-blind) or position (a number).
class CFakeStringTable : public platform::ObjectRoot, public NoDispatch<DIZEBStringTable> {
 public:
  BEGIN_COM_MAP(CFakeStringTable)
    COM_INTERFACE_ENTRY(DIZEBStringTable)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStringTable)
  END_COM_MAP()

  HRESULT GetSize(ULONG* size) override {
    *size = static_cast<ULONG>(entries.size());
    return S_OK;
  }
  HRESULT Clear() override {
    entries.clear();
    return S_OK;
  }
  HRESULT GetString(VARIANT key, BSTR* text) override {
    auto entry = Find(key);
    if (entry == entries.end()) return S_FALSE;
    return GiveText(entry->second, text);
  }
  HRESULT AddString(BSTR text, VARIANT key) override {
    if (key.vt != VT_EMPTY && key.vt != VT_BSTR) return E_INVALIDARG;
    entries.emplace_back(key.vt == VT_BSTR ? platform::BstrToUtf8(key.bstrVal) : "", platform::BstrToUtf8(text));
    return S_OK;
  }
  HRESULT RemoveString(VARIANT key) override {
    auto entry = Find(key);
    if (entry == entries.end()) return S_FALSE;
    entries.erase(entry);
    return S_OK;
  }
  HRESULT SetString(VARIANT key, BSTR text) override {
    auto entry = Find(key);
    if (entry == entries.end()) return S_FALSE;
    entry->second = platform::BstrToUtf8(text);
    return S_OK;
  }

  std::vector<std::pair<std::string, std::string>> entries;

 private:
  std::vector<std::pair<std::string, std::string>>::iterator Find(const VARIANT& key) {
    if (key.vt == VT_BSTR) {
      const std::string wanted = platform::BstrToUtf8(key.bstrVal);
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (platform::EqualsNoCase(it->first, wanted)) return it;
      }
      return entries.end();
    }
    if (key.vt == VT_I4 && key.lVal >= 0 && static_cast<size_t>(key.lVal) < entries.size())
      return entries.begin() + key.lVal;
    return entries.end();
  }
};

// A stand-in utilities root object for the data-utility wrapper tests: makes the fake utility
// objects by class name, any other class by its registered ProgID (the fake data utilities), and
// keeps objects under names. Tests of the root object itself use krvutils's real one.
class CFakeUtilities : public platform::ObjectRoot, public NoDispatch<DIZEBUtilities> {
 public:
  BEGIN_COM_MAP(CFakeUtilities)
    COM_INTERFACE_ENTRY(DIZEBUtilities)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBUtilities)
  END_COM_MAP()

  HRESULT GetVersion(BSTR* text) override { return GiveText("Fake Utilities V2.6.13", text); }
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (className.vt != VT_BSTR) return E_FAIL;
    const std::string key = platform::BstrToUtf8(name);
    if (!key.empty() && named_.count(key)) return named_[key].CopyTo(object);
    const std::string cls = platform::BstrToUtf8(className.bstrVal);
    platform::ComPtr<IUnknown> made;
    if (cls == "ZEB.InstInfo") {
      Make<CFakeInstInfo>(made);
    } else if (cls == "ZEB.StdioFile") {
      Make<CFakeStdioFile>(made);
    } else if (cls == "ZEB.FilePath") {
      Make<CFakeFilePath>(made);
    } else if (cls == "ZEB.StringTable") {
      Make<CFakeStringTable>(made);
    } else if (FAILED(platform::CreateInstanceByProgId(cls, &made))) {
      return E_FAIL;  // neither one of its own classes nor a registered ProgID
    }
    if (!key.empty()) named_[key] = made;
    *object = made.Detach();
    return S_OK;
  }
  HRESULT GetObject(BSTR name, VARIANT, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto found = named_.find(platform::BstrToUtf8(name));
    if (found == named_.end()) return E_FAIL;
    return found->second.CopyTo(object);
  }
  HRESULT StoreObject(BSTR name, IUnknown* object) override {
    if (!object) return E_POINTER;
    const std::string key = platform::BstrToUtf8(name);
    if (key.empty() || named_.count(key)) return E_FAIL;
    named_[key] = object;
    return S_OK;
  }
  HRESULT RemoveObject(BSTR name) override { return named_.erase(platform::BstrToUtf8(name)) ? S_OK : E_FAIL; }

 private:
  template <class T>
  static void Make(platform::ComPtr<IUnknown>& made) {
    platform::ComPtr<T> object;
    if (SUCCEEDED(platform::CreateInstance(&object))) made = object->GetUnknown();
  }

  std::map<std::string, platform::ComPtr<IUnknown>> named_;
};

}  // namespace fakes
