// Client wrappers of the utility component: the utilities root object, and the utility objects
// it creates by class name (installation information, files, file paths, string tables).
//
// Every utility wrapper has the same shape: Create() gets its object from the root object and
// never raises (0 when the utility component is missing); Create(IUnknown*) attaches to an
// object; the forwarded members raise CZEBException for an empty wrapper (E_UNEXPECTED) and for
// a failed HRESULT.
//
//   CZEBInstInfoWrapper info;
//   std::string folder;
//   if (info.Create() && info.GetTargetsPath(folder)) ...
#pragma once

#include <string>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBUtilities.h"

// The root object "KRV.Utilities.4.5". Its members report by their result and never raise,
// except GetVersion.
class CZEBUtilitiesWrapper {
 public:
  CZEBUtilitiesWrapper() = default;
  CZEBUtilitiesWrapper(const CZEBUtilitiesWrapper& other) : m_pUtilities(ZEBWrapper::AddRefed(other.m_pUtilities)) {}
  CZEBUtilitiesWrapper& operator=(const CZEBUtilitiesWrapper& other);
  virtual ~CZEBUtilitiesWrapper() { Destroy(); }

  // Creates the root object (null or empty: "KRV.Utilities.4.5"); 1 when created.
  int Create(const char* progId = nullptr);
  // Attaches to the object's root interface; 1 when it has one.
  int Create(IUnknown* object);
  void Destroy() { ZEBWrapper::ReleaseAndClear(m_pUtilities); }
  void Release() { Destroy(); }
  int IsValid() const { return m_pUtilities != nullptr; }
  operator DIZEBUtilities*() const { return m_pUtilities; }
  // Empties the wrapper and gives the address of its slot.
  operator DIZEBUtilities**() {
    Destroy();
    return &m_pUtilities;
  }

  void GetVersion(std::string& text);
  // The object kept under name, else a new object of className (kept under name when not
  // empty); 1 only when the root object answered S_OK.
  int CreateObject(IUnknown** object, const char* className, const char* name);
  // The object kept under name; 1 only for S_OK.
  int GetObject(IUnknown** object, const char* name, const char* className);
  // Keeps the object under name; 0 when the name is taken.
  int StoreObject(const char* name, IUnknown* object);
  void RemoveObject(const char* name);

  // The root object's ProgID.
  static constexpr const char* kProgId = "KRV.Utilities.4.5";

 private:
  DIZEBUtilities* m_pUtilities = nullptr;
};

namespace ZEBWrapper {

// A new object of the utility class (one reference for the caller) from the utilities root
// object; null when the root object or the object cannot be created.
IUnknown* CreateUtilityObject(const char* className);

}  // namespace ZEBWrapper

// The common shape of the utility object wrappers over the dispatch interface D. W is the
// wrapper class; it may hide AttachFurther to ask the object for further interfaces and Destroy
// to release them.
template <class W, class D>
class CZEBUtilityWrapperT {
 public:
  CZEBUtilityWrapperT() = default;
  CZEBUtilityWrapperT(const CZEBUtilityWrapperT& other) : m_pDisp(ZEBWrapper::AddRefed(other.m_pDisp)) {}
  CZEBUtilityWrapperT& operator=(const CZEBUtilityWrapperT& other) {
    if (this != &other) {
      D* held = ZEBWrapper::AddRefed(other.m_pDisp);
      ZEBWrapper::ReleaseAndClear(m_pDisp);
      m_pDisp = held;
    }
    return *this;
  }
  virtual ~CZEBUtilityWrapperT() { ZEBWrapper::ReleaseAndClear(m_pDisp); }

  // Gets the object from the utilities root object; 1 when attached afterwards. Never raises.
  int Create() {
    IUnknown* object = ZEBWrapper::CreateUtilityObject(W::kClassName);
    if (!object) return 0;
    static_cast<W*>(this)->Create(object);
    object->Release();
    return IsValid();
  }
  // 0 for a null object and for the object already held (which stays); otherwise attaches to
  // the object's interfaces and gives 1 when it offers all of them.
  int Create(IUnknown* object) {
    if (!object || object == static_cast<IUnknown*>(m_pDisp)) return 0;
    W& self = static_cast<W&>(*this);
    self.Destroy();
    if (FAILED(object->QueryInterface(platform::IidOf<D>(), reinterpret_cast<void**>(&m_pDisp)))) {
      m_pDisp = nullptr;
      return 0;
    }
    return self.AttachFurther(object) ? 1 : 0;
  }
  void Destroy() { ZEBWrapper::ReleaseAndClear(m_pDisp); }
  int IsValid() const { return m_pDisp != nullptr; }
  IUnknown* GetUnknown() const { return m_pDisp; }

 protected:
  bool AttachFurther(IUnknown*) { return true; }
  D* Disp() const { return ZEBWrapper::Held(m_pDisp); }

  D* m_pDisp = nullptr;
};

// Installation information, "ZEB.InstInfo".
class CZEBInstInfoWrapper : public CZEBUtilityWrapperT<CZEBInstInfoWrapper, DIZEBInstInfo> {
 public:
  static constexpr const char* kClassName = "ZEB.InstInfo";

  CZEBInstInfoWrapper() = default;
  CZEBInstInfoWrapper(const CZEBInstInfoWrapper& other)
      : CZEBUtilityWrapperT(other), m_pInstInfo(ZEBWrapper::AddRefed(other.m_pInstInfo)) {}
  CZEBInstInfoWrapper& operator=(const CZEBInstInfoWrapper& other);
  ~CZEBInstInfoWrapper() override { ZEBWrapper::ReleaseAndClear(m_pInstInfo); }
  void Destroy();

  // 1 when the utility component is registered.
  static int IsAvailable();

  void GetProduct(std::string& text);
  void GetRelease(std::string& text);
  LONG GetBuild();
  void GetUpdate(std::string& text);
  void GetProductVersion(std::string& text);
  // A folder by number (0 to 13) or by name; 1 when available, 0 (and an empty path) when not.
  int GetPath(UINT id, std::string& path);
  int GetPath(const char* name, std::string& path);
  int GetBasePath(std::string& path) { return GetPath(0u, path); }
  int GetAppDataPath(std::string& path) { return GetPath(1u, path); }
  int GetUserDataPath(std::string& path) { return GetPath(2u, path); }
  int GetZebIniPath(std::string& path) { return GetPath(3u, path); }
  int GetTempPath(std::string& path) { return GetPath(4u, path); }
  int GetHelpPath(std::string& path) { return GetPath(5u, path); }
  int GetCpuDbsPath(std::string& path) { return GetPath(6u, path); }
  int GetTargetsPath(std::string& path) { return GetPath(7u, path); }
  int GetLogPath(std::string& path) { return GetPath(8u, path); }
  int GetWorkspacesPath(std::string& path) { return GetPath(9u, path); }
  int GetSamplesPath(std::string& path) { return GetPath(10u, path); }
  int GetMacrosPath(std::string& path) { return GetPath(11u, path); }
  int GetHtmlPath(std::string& path) { return GetPath(12u, path); }
  int GetVokDataPath(std::string& path) { return GetPath(13u, path); }
  // The user data folder when there is one, else the application data folder.
  int GetUserOrAppDataPath(std::string& path);
  int CheckCompReg(const char* progId);
  int CheckUserData();

  // The direct interface, fetched on first use; raises when the object refuses it.
  void PrepareInstInfoAccess();
  // scope: 0 the machine's entry, 1 the current user's.
  int GetDefUserDataPath(int scope, std::string& path);
  int GetDefAppDataPath(std::string& path);
  int GetDefVokDataPath(std::string& path);
  int GetUserDataRegEntry(int scope, std::string& path);
  int GetAppDataRegEntry(int scope, std::string& path);
  int GetVokDataRegEntry(int scope, std::string& path);
  // 1 when written, 0 when not; an empty path removes the entry.
  int SetUserDataRegEntry(int scope, const char* path);
  int SetAppDataRegEntry(int scope, const char* path);
  int SetVokDataRegEntry(int scope, const char* path);
  // The object's done flag.
  int CreateUserData(int flag);
  int CreateUserData(const char* path);
  int CreateAppData(const char* path);
  int CreateVokData(const char* path);

 private:
  IZEBInstInfo* Direct();
  int CreateData(HRESULT (IZEBInstInfo::*create)(VARIANT, LONG*), const VARIANT& folder);

  IZEBInstInfo* m_pInstInfo = nullptr;  // null until first needed
};

// A text or binary file, "ZEB.StdioFile".
class CZEBStdioFileWrapper : public CZEBUtilityWrapperT<CZEBStdioFileWrapper, DIZEBStdioFile> {
 public:
  static constexpr const char* kClassName = "ZEB.StdioFile";

  CZEBStdioFileWrapper() = default;
  CZEBStdioFileWrapper(const CZEBStdioFileWrapper& other)
      : CZEBUtilityWrapperT(other), m_pFile(ZEBWrapper::AddRefed(other.m_pFile)) {}
  CZEBStdioFileWrapper& operator=(const CZEBStdioFileWrapper& other);
  ~CZEBStdioFileWrapper() override { ZEBWrapper::ReleaseAndClear(m_pFile); }
  void Destroy();
  using CZEBUtilityWrapperT::Create;

  int IsOpen();
  // The object's result (non-zero when opened).
  int Open(const char* path, int mode);
  int Create(const char* path, int mode);
  void Close();
  int GetReadOnly();
  void GetPath(std::string& path);
  void SetLength(ULONG length);
  ULONG GetLength();
  // The object's flag; the line is copied only when a line was read.
  int ReadString(std::string& line);
  void WriteString(const char* text);
  void Flush();
  // The direct members; E_UNEXPECTED without the direct interface.
  int OpenExt(const char* path, ULONG flags);
  ULONG Read(ULONG count, BYTE* buffer);
  void Write(ULONG count, const BYTE* buffer);
  ULONG GetPosition();
  ULONG Seek(LONG offset, ULONG origin);

 private:
  friend class CZEBUtilityWrapperT<CZEBStdioFileWrapper, DIZEBStdioFile>;
  bool AttachFurther(IUnknown* object);
  IZEBStdioFile* Direct() const { return ZEBWrapper::Held(m_pFile); }

  IZEBStdioFile* m_pFile = nullptr;
};

// A path taken apart, "ZEB.FilePath". The getters copy the part only when it is not empty
// (the object answers S_OK) and leave the caller's string unchanged otherwise.
class CZEBFilePathWrapper : public CZEBUtilityWrapperT<CZEBFilePathWrapper, DIZEBFilePath> {
 public:
  static constexpr const char* kClassName = "ZEB.FilePath";

  void GetPath(std::string& text) { Get(&DIZEBFilePath::GetPath, text); }
  void SetPath(const char* text) { Set(&DIZEBFilePath::SetPath, text); }
  void GetHost(std::string& text) { Get(&DIZEBFilePath::GetHost, text); }
  void SetHost(const char* text) { Set(&DIZEBFilePath::SetHost, text); }
  void GetDrive(std::string& text) { Get(&DIZEBFilePath::GetDrive, text); }
  void SetDrive(const char* text) { Set(&DIZEBFilePath::SetDrive, text); }
  void GetDir(std::string& text) { Get(&DIZEBFilePath::GetDir, text); }
  void SetDir(const char* text) { Set(&DIZEBFilePath::SetDir, text); }
  void GetFile(std::string& text) { Get(&DIZEBFilePath::GetFile, text); }
  void SetFile(const char* text) { Set(&DIZEBFilePath::SetFile, text); }
  void GetExt(std::string& text) { Get(&DIZEBFilePath::GetExt, text); }
  void SetExt(const char* text) { Set(&DIZEBFilePath::SetExt, text); }
  void GetFolder(std::string& text) { Get(&DIZEBFilePath::GetFolder, text); }
  void SetFolder(const char* text) { Set(&DIZEBFilePath::SetFolder, text); }
  void GetFileName(std::string& text) { Get(&DIZEBFilePath::GetFileName, text); }
  void SetFileName(const char* text) { Set(&DIZEBFilePath::SetFileName, text); }
  void GetFolderNoSlash(std::string& text) { Get(&DIZEBFilePath::GetFolderNoSlash, text); }
  int IsFullPath() { return Test(&DIZEBFilePath::IsFullPath); }
  int IsRelPath() { return Test(&DIZEBFilePath::IsRelPath); }
  int ExistFile() { return Test(&DIZEBFilePath::ExistFile); }
  void DirUp();
  void DirDown(const char* name);
  int AddRelPath(const char* path);
  int ResolvePath(const char* path, IUnknown* object);

 private:
  void Get(HRESULT (DIZEBFilePath::*get)(BSTR*), std::string& text);
  void Set(HRESULT (DIZEBFilePath::*set)(BSTR), const char* text);
  int Test(HRESULT (DIZEBFilePath::*test)(LONG*));
};

// Texts under keys, "ZEB.StringTable"; entries are addressed by position or by key.
class CZEBStringTableWrapper : public CZEBUtilityWrapperT<CZEBStringTableWrapper, DIZEBStringTable> {
 public:
  static constexpr const char* kClassName = "ZEB.StringTable";

  UINT GetSize();
  void Clear();
  // 1 with the text when the entry exists; 0 (the string unchanged) when not.
  int GetString(UINT index, std::string& text);
  int GetString(const char* key, std::string& text);
  void AddString(const char* text, const char* key);
  void RemoveString(UINT index);
  void RemoveString(const char* key);
  void SetString(UINT index, const char* text);
  void SetString(const char* key, const char* text);

 private:
  int GetStringAt(const VARIANT& key, std::string& text);
  void RemoveStringAt(const VARIANT& key);
  void SetStringAt(const VARIANT& key, const char* text);
};
