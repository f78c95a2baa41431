/*
 * Puts COM calls onto one CZipArchive: text is converted to UTF-8, the object is locked, and the
 * archive's true or false becomes S_OK or E_FAIL. Listing and extraction need a successful Open
 * first and answer E_FAIL without one. GetFileCount gives 0 in that state.
 */
#include "components/utils/ZipFile.h"

#include "framework/base/system/FilePath.h"

namespace krvutils {
namespace {

// Every failure of the archive work, exceptions included, is E_FAIL.
template <class F>
HRESULT GuardFail(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT CoZipFile::GetFileCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = archive_.Count();
  return S_OK;
}

HRESULT CoZipFile::ExtractFile(LONG index, BSTR target) {
  if (!target) return E_INVALIDARG;
  return GuardFail([&] {
    const Win32Ext::CFilePath path(platform::BstrToUtf8(target).c_str());
    auto lock = LockObject();
    if (!archive_.IsOpen()) return E_FAIL;
    std::string name;
    bool folder = false;
    // Entry rejects an index out of range; a folder entry passes here and is refused by Extract.
    if (!archive_.Entry(index, name, folder)) return E_FAIL;
    // A target with a file name names the extracted file; a folder takes the entry's own name.
    const std::string fileName = path.IsFullPath() ? path.GetFileName() : CZipArchive::FileNamePart(name);
    return archive_.Extract(index, Win32Ext::NativePath(path.GetFolder(0).c_str()), fileName) ? S_OK : E_FAIL;
  });
}

HRESULT CoZipFile::ListFiles(IZEBZipFileLister* lister) {
  if (!lister) return E_POINTER;
  return GuardFail([&] {
    auto lock = LockObject();
    if (!archive_.IsOpen()) return E_FAIL;
    for (int i = 0; i < archive_.Count(); ++i) {
      std::string name;
      bool folder = false;
      if (!archive_.Entry(i, name, folder)) return E_FAIL;
      // The lister is called with the lock held, and its answer does not stop the loop. The BSTR
      // belongs to a temporary and ends with the call.
      lister->OnFile(i, platform::Bstr(name).Get(), folder ? 1 : 0);
    }
    return S_OK;
  });
}

HRESULT CoZipFile::IsOpen(LONG* open) {
  if (!open) return E_POINTER;
  auto lock = LockObject();
  *open = archive_.IsOpen() ? 1 : 0;
  return *open ? S_OK : S_FALSE;
}

HRESULT CoZipFile::Open(BSTR path, LONG) {
  if (!path) return E_INVALIDARG;
  return GuardFail([&] {
    // Converted before Close, so a path that throws here leaves the archive open as it was.
    const std::string file = Win32Ext::NativePath(platform::BstrToUtf8(path).c_str());
    auto lock = LockObject();
    archive_.Close();
    return archive_.Open(file) ? S_OK : E_FAIL;
  });
}

HRESULT CoZipFile::Close() {
  auto lock = LockObject();
  archive_.Close();
  return S_OK;
}

HRESULT CoZipFile::ExtractFileByName(BSTR name, BSTR target) {
  if (!name) return E_INVALIDARG;
  return GuardFail([&] {
    const std::string wanted = platform::BstrToUtf8(name);
    auto lock = LockObject();
    if (!archive_.IsOpen()) return E_FAIL;
    const int index = archive_.Find(wanted);
    if (index < 0) return E_FAIL;
    // ExtractFile takes the same lock again on this thread. It also checks target for null, so a
    // name not found is answered before a null target is.
    return ExtractFile(index, target);
  });
}

}  // namespace krvutils
