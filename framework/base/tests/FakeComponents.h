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
ULONG RefCount(IUnknown* object);

// The members of IDispatch that the fakes do not serve (the wrappers call the direct members).
template <class I>
class NoDispatch : public platform::NoTypeInfo<I> {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// Hands out a copy of `text` (E_POINTER without a place for it).
HRESULT GiveText(const std::string& text, BSTR* out);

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

  HRESULT GetName(BSTR* description, BSTR* name) override;
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;
  HRESULT ShowAbout(HWND) override;
  HRESULT SetLogLevel(ULONG level, IZEBLogSink*) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override;
  HRESULT ShowSetup(HWND, LONG* changed) override;
  HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) override;
  HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) override;
  HRESULT Cleanup() override;
  HRESULT IsInitialized() override;
  HRESULT RestoreSettings() override;
  HRESULT StoreSettings() override;
  HRESULT BeginCmdSequence() override;
  HRESULT EndCmdSequence() override;
  HRESULT ShowDiagSetup(HWND) override;
  HRESULT Test_IZEBComponent() override;

  // How a setup source arrived: "empty", "text:<text>", "object:<pointer>" or "other:<vt>".
  static std::string Describe(const VARIANT& v);

  HRESULT result = S_OK;
  std::vector<std::string> calls;
  std::string setup[2];
  IUnknown* initHost = nullptr;
  ULONG logLevel = 0;
  platform::EventSource<_IZEBComponentEvents> events{this};

 private:
  HRESULT Call(const char* name);
};

// Installation information: folders by number or name from `paths` (S_FALSE when missing).
class CFakeInstInfo : public platform::ObjectRoot, public NoDispatch<DIZEBInstInfo>, public IZEBInstInfo {
 public:
  BEGIN_COM_MAP(CFakeInstInfo)
    COM_INTERFACE_ENTRY(DIZEBInstInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBInstInfo)
    COM_INTERFACE_ENTRY(IZEBInstInfo)
  END_COM_MAP()

  HRESULT GetProduct(BSTR* text) override;
  HRESULT GetRelease(BSTR* text) override;
  HRESULT GetBuild(LONG* build) override;
  HRESULT GetUpdate(BSTR* text) override;
  HRESULT GetPath(VARIANT path, BSTR* result) override;
  HRESULT CheckCompReg(BSTR progId, LONG* registered) override;
  HRESULT GetProductVersion(BSTR* text) override;
  HRESULT CheckUserData(LONG* known) override;

  HRESULT GetDefUserDataPath(LONG personal, BSTR* path) override;
  HRESULT GetDefAppDataPath(BSTR* path) override;
  HRESULT GetDefVokDataPath(BSTR* path) override;
  HRESULT GetUserDataRegEntry(LONG currentUser, BSTR* path) override;
  HRESULT SetUserDataRegEntry(LONG currentUser, BSTR path) override;
  HRESULT GetAppDataRegEntry(LONG currentUser, BSTR* path) override;
  HRESULT SetAppDataRegEntry(LONG currentUser, BSTR path) override;
  HRESULT GetVokDataRegEntry(LONG currentUser, BSTR* path) override;
  HRESULT SetVokDataRegEntry(LONG currentUser, BSTR path) override;
  HRESULT CreateUserData(VARIANT folder, LONG* created) override;
  HRESULT CreateAppData(VARIANT folder, LONG* created) override;
  HRESULT CreateVokData(VARIANT folder, LONG* created) override;

  std::map<std::string, std::string> paths;    // "#<id>" or a folder name -> path
  std::map<std::string, std::string> entries;  // "<scope>:<name>" -> path; scope 0 may not be written
  std::vector<std::string> made;               // "<kind>:<how the folder argument arrived>"

 private:
  HRESULT GetEntry(const char* name, LONG scope, BSTR* path);
  HRESULT SetEntry(const char* name, LONG scope, BSTR path);
  HRESULT Made(const char* kind, const VARIANT& folder, LONG* created);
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

  HRESULT IsOpen(LONG* open) override;
  HRESULT Open(BSTR file, LONG readOnlyFlag, LONG* result) override;
  HRESULT Create(BSTR file, LONG, LONG* result) override;
  HRESULT Close() override;
  HRESULT GetReadOnly(LONG* flag) override;
  HRESULT GetPath(BSTR* file) override;
  HRESULT SetLength(LONG length) override;
  HRESULT GetLength(LONG* length) override;
  HRESULT ReadString(BSTR* line, LONG* ok) override;
  HRESULT WriteString(BSTR text) override;
  HRESULT Flush() override;

  HRESULT OpenExt(BSTR file, ULONG flags, LONG* result) override;
  HRESULT Read(ULONG count, BYTE* buffer, ULONG* read) override;
  HRESULT Write(ULONG count, const BYTE* buffer) override;
  HRESULT GetPosition(ULONG* where) override;
  HRESULT Seek(LONG offset, ULONG origin, ULONG* where) override;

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

  HRESULT GetPath(BSTR* out) override;
  HRESULT SetPath(BSTR text) override;
  HRESULT IsFullPath(LONG* result) override;
  HRESULT IsRelPath(LONG* result) override;
  HRESULT GetHost(BSTR* out) override;
  HRESULT SetHost(BSTR text) override;
  HRESULT GetDrive(BSTR* out) override;
  HRESULT SetDrive(BSTR text) override;
  HRESULT GetDir(BSTR* out) override;
  HRESULT SetDir(BSTR text) override;
  HRESULT GetFile(BSTR* out) override;
  HRESULT SetFile(BSTR text) override;
  HRESULT GetExt(BSTR* out) override;
  HRESULT SetExt(BSTR text) override;
  HRESULT GetFolder(BSTR* out) override;
  HRESULT SetFolder(BSTR text) override;
  HRESULT GetFileName(BSTR* out) override;
  HRESULT SetFileName(BSTR text) override;
  HRESULT ExistFile(LONG* result) override;
  HRESULT DirUp() override;
  HRESULT DirDown(BSTR name) override;
  HRESULT AddRelPath(BSTR path, LONG* result) override;
  HRESULT GetFolderNoSlash(BSTR* out) override;
  HRESULT ResolvePath(BSTR path, IUnknown* source, LONG* result) override;

  std::map<std::string, std::string> parts;
  std::vector<std::string> calls;

 private:
  HRESULT Get(const char* part, BSTR* out);
  HRESULT Set(const char* part, BSTR text);
  static HRESULT Test(bool value, LONG* result);
};

// Texts under keys, addressed by key (VT_BSTR, case-blind) or position (a number).
class CFakeStringTable : public platform::ObjectRoot, public NoDispatch<DIZEBStringTable> {
 public:
  BEGIN_COM_MAP(CFakeStringTable)
    COM_INTERFACE_ENTRY(DIZEBStringTable)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStringTable)
  END_COM_MAP()

  HRESULT GetSize(ULONG* size) override;
  HRESULT Clear() override;
  HRESULT GetString(VARIANT key, BSTR* text) override;
  HRESULT AddString(BSTR text, VARIANT key) override;
  HRESULT RemoveString(VARIANT key) override;
  HRESULT SetString(VARIANT key, BSTR text) override;

  std::vector<std::pair<std::string, std::string>> entries;

 private:
  std::vector<std::pair<std::string, std::string>>::iterator Find(const VARIANT& key);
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

  HRESULT GetVersion(BSTR* text) override;
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override;
  HRESULT GetObject(BSTR name, VARIANT, IUnknown** object) override;
  HRESULT StoreObject(BSTR name, IUnknown* object) override;
  HRESULT RemoveObject(BSTR name) override;

 private:
  template <class T>
  static void Make(platform::ComPtr<IUnknown>& made);

  std::map<std::string, platform::ComPtr<IUnknown>> named_;
};

}  // namespace fakes
