/*
 * Opens a storage file of a given type and hands its root node to the caller as a DIZEBStorage.
 * OpenFile checks the arguments, takes the function for the type from OpenerOf and calls it.
 * CreateFile and OpenZebIni both end in OpenFile, while AttachStg wraps an IStorage the caller
 * already has. An opener creates a node object, opens its root and returns a reference through
 * QueryInterface, so the local pointer can go while the root lives on with the caller. No state is
 * kept between calls.
 */
#include "components/utils/StorageHandler.h"

#include <unistd.h>

#include "components/utils/DatStorage.h"
#include "components/utils/IniStorage.h"
#include "components/utils/StgStorage.h"
#include "components/utils/XmlStorage.h"
#include "framework/base/system/TempFileName.h"
#include "framework/base/wrappers/InstallPaths.h"

namespace krvutils {

namespace {

constexpr const char* kSource = "KRV.StorageHandler";

HRESULT OpenIni(const std::string& path, bool create, bool readOnly, DIZEBStorage** root) {
  platform::ComPtr<CoIniStorage> node;
  if (FAILED(platform::CreateInstance(&node))) return E_FAIL;
  if (!node->OpenRoot(path, create, readOnly)) return E_FAIL;
  // Nothing before this call writes to root, so the earlier failures leave it null; OpenFile tests
  // for that when it decides whether to report an error.
  return node->QueryInterface(platform::IidOf<DIZEBStorage>(), reinterpret_cast<void**>(root));
}

template <class T>
HRESULT HandOut(platform::ComPtr<T>& node, DIZEBStorage** root) {
  return node->QueryInterface(platform::IidOf<DIZEBStorage>(), reinterpret_cast<void**>(root));
}

// Type 4: the compound file itself. A file that cannot be opened gives S_FALSE, not E_FAIL.
HRESULT OpenStruct(const std::string& path, bool create, bool readOnly, DIZEBStorage** root) {
  platform::ComPtr<CoStgStorage> node;
  if (FAILED(platform::CreateInstance(&node))) return E_FAIL;
  if (!node->OpenRoot(path, std::string(), create, readOnly, false)) return S_FALSE;
  return HandOut(node, root);
}

// Type 2: a copy of the compound file in the temporary-files folder, put back over the file when
// the root is saved or released.
HRESULT OpenStructTemp(const std::string& path, bool create, bool readOnly, DIZEBStorage** root) {
  Win32Ext::CTempFileName temp;
  if (!temp.Create("ZEB", 0)) return E_FAIL;
  // A failed copy is accepted when creating: after CreateFile has removed the file there is
  // nothing to copy, and the node starts on the temporary file alone.
  if (!CopyFileOver(path, temp.GetPath()) && !create) {
    temp.Delete();
    return E_FAIL;
  }
  platform::ComPtr<CoStgStorage> node;
  if (FAILED(platform::CreateInstance(&node)) || !node->OpenRoot(temp.GetPath(), path, create, readOnly, true)) {
    // The node is released first, so that it no longer holds the temporary file when that is
    // deleted.
    node.Reset();
    temp.Delete();
    return E_FAIL;
  }
  return HandOut(node, root);
}

HRESULT OpenXml(const std::string& path, bool create, bool readOnly, DIZEBStorage** root) {
  platform::ComPtr<CoXmlStorage> node;
  if (FAILED(platform::CreateInstance(&node))) return E_FAIL;
  if (!node->OpenRoot(path, create, readOnly)) return E_FAIL;
  return HandOut(node, root);
}

// Both flags are ignored: OpenFile lets this type through only with create 0 and readOnly nonzero.
HRESULT OpenDataFile(const std::string& path, bool, bool, DIZEBStorage** root) {
  platform::ComPtr<CoDatStorage> node;
  if (FAILED(platform::CreateInstance(&node))) return E_FAIL;
  if (!node->OpenRoot(path)) return E_FAIL;
  return HandOut(node, root);
}

// Types 1, 2, 4 and 5 may be created; 6 only opened read-only; anything else is no type.
bool KnownType(LONG type) {
  return type == ZEBStorageIni || type == ZEBStorageStructTemp || type == ZEBStorageStruct ||
         type == ZEBStorageXml || type == ZEBStorageDataFile;
}

HRESULT Unavailable(LONG type) {
  return platform::ReportError(E_NOTIMPL, kSource,
                               platform::Format("Storage type %ld is not available in this build", type));
}

}  // namespace

// The cases must match KnownType. A type accepted there but without a case here ends as E_NOTIMPL
// from Unavailable.
StorageOpener OpenerOf(LONG type) {
  switch (type) {
    case ZEBStorageIni: return &OpenIni;
    case ZEBStorageStructTemp: return &OpenStructTemp;
    case ZEBStorageStruct: return &OpenStruct;
    case ZEBStorageXml: return &OpenXml;
    case ZEBStorageDataFile: return &OpenDataFile;
    default: return nullptr;
  }
}

HRESULT CCoZEBStorageHandler::OpenFile(LONG type, BSTR path, LONG create, LONG readOnly, DIZEBStorage** storage) {
  return platform::Guarded(kSource, [&]() -> HRESULT {
    // The caller must pass a pointer that is null: a reference already in it would be overwritten
    // and leak.
    if (!storage || *storage) return E_POINTER;
    if (!path || !*path) return E_INVALIDARG;
    if (!KnownType(type)) return platform::ReportError(E_INVALIDARG, kSource, "Unknown storage type");
    if (type == ZEBStorageDataFile && (create || !readOnly)) {
      return platform::ReportError(E_INVALIDARG, kSource, "A data file is opened read-only and never created");
    }
    StorageOpener open = OpenerOf(type);
    if (!open) return Unavailable(type);
    HRESULT hr = open(platform::BstrToUtf8(path), create != 0, readOnly != 0, storage);
    // S_FALSE from OpenStruct is no failure to FAILED, so it goes back unreported with *storage
    // still null. Callers have to look at the pointer, not just at SUCCEEDED.
    if (FAILED(hr) && !*storage && hr != E_NOTIMPL) {
      return platform::ReportError(hr, kSource, "Cannot open the storage file " + platform::BstrToUtf8(path));
    }
    return hr;
  });
}

HRESULT CCoZEBStorageHandler::CreateFile(LONG type, BSTR path, DIZEBStorage** storage) {
  return platform::Guarded(kSource, [&]() -> HRESULT {
    if (!storage || *storage) return E_POINTER;
    if (!path || !*path) return E_INVALIDARG;
    // The type is checked before anything is deleted.
    if (!KnownType(type) || type == ZEBStorageDataFile) {
      return platform::ReportError(E_INVALIDARG, kSource, "This storage type cannot be created");
    }
    if (!OpenerOf(type)) return Unavailable(type);
    unlink(platform::BstrToUtf8(path).c_str());  // a file that is not there is fine
    // Create 1 and readOnly 0 make a new file in place of the removed one. The old content is gone
    // by now, whatever the open returns.
    return OpenFile(type, path, 1, 0, storage);
  });
}

HRESULT CCoZEBStorageHandler::AttachStg(IStorage* storage, LONG, LONG, DIZEBStorage** root) {
  if (!root || *root) return E_POINTER;
  if (!storage) return E_INVALIDARG;
  platform::ComPtr<IStorage> s;
  // This query gives s a counted reference of its own, separate from the caller's, which is
  // dropped on return.
  HRESULT hr = storage->QueryInterface(IID_PPV_ARGS(&s));
  if (FAILED(hr)) return hr;
  platform::ComPtr<CoStgStorage> node;
  if (FAILED(platform::CreateInstance(&node))) return E_FAIL;
  node->AttachRoot(s.Get());
  return HandOut(node, root);
}

HRESULT CCoZEBStorageHandler::OpenZebIni(LONG create, LONG readOnly, DIZEBStorage** root) {
  if (!root) return E_POINTER;
  std::string path;
  if (!ZEBGetIniFilePath(path) || path.empty()) {
    return platform::ReportError(E_FAIL, kSource, "There is no framework ini file");
  }
  // The temporary Bstr lives until the end of this full expression, so the pointer stays valid
  // during OpenFile, which also checks that *root is null.
  return OpenFile(ZEBStorageIni, platform::Bstr(path).Get(), create, readOnly, root);
}

}  // namespace krvutils
