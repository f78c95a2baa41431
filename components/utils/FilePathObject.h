// "ZEB.FilePath": the framework's path class for scripts and components, and the expansion of
// "$(name)" macros in a path from an installation-information object (folder names and ids) or
// from a string table (texts by key).
#pragma once

#include <string>

#include "framework/base/system/FilePath.h"
#include "interfaces/ZEBUtilities.h"

namespace krvutils {

class CoZEBFilePath : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBFilePath> {
 public:
  BEGIN_COM_MAP(CoZEBFilePath)
    COM_INTERFACE_ENTRY(DIZEBFilePath)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The longest text ResolvePath composes; longer texts are cut there.
  static constexpr size_t kMaxResolved = 260;

  HRESULT GetPath(BSTR* path) override;
  HRESULT SetPath(BSTR path) override;
  HRESULT IsFullPath(LONG* full) override;
  HRESULT IsRelPath(LONG* relative) override;
  HRESULT GetHost(BSTR* host) override;
  HRESULT SetHost(BSTR host) override;
  HRESULT GetDrive(BSTR* drive) override;
  HRESULT SetDrive(BSTR drive) override;
  HRESULT GetDir(BSTR* dir) override;
  HRESULT SetDir(BSTR dir) override;
  HRESULT GetFile(BSTR* file) override;
  HRESULT SetFile(BSTR file) override;
  HRESULT GetExt(BSTR* ext) override;
  HRESULT SetExt(BSTR ext) override;
  HRESULT GetFolder(BSTR* folder) override;
  HRESULT SetFolder(BSTR folder) override;
  HRESULT GetFileName(BSTR* fileName) override;
  HRESULT SetFileName(BSTR fileName) override;
  HRESULT ExistFile(LONG* exists) override;
  HRESULT DirUp() override;
  HRESULT DirDown(BSTR name) override;
  HRESULT AddRelPath(BSTR path, LONG* result) override;
  HRESULT GetFolderNoSlash(BSTR* folder) override;
  HRESULT ResolvePath(BSTR path, IUnknown* source, LONG* resolved) override;

 private:
  template <class F>
  HRESULT Get(BSTR* out, F&& part);
  template <class F>
  HRESULT Set(BSTR text, F&& edit);
  HRESULT Test(LONG* out, bool value);

  Win32Ext::CFilePath path_;
  platform::ComPtr<IUnknown> source_;
  platform::ComPtr<DIZEBInstInfo> instInfo_;
  platform::ComPtr<DIZEBStringTable> table_;
};

}  // namespace krvutils
