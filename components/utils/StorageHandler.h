// The storage handler: opens storage files by type and hands out their root nodes.
#pragma once

#include "interfaces/ZEBStorage.h"
#include "platform/com/Com.h"

namespace krvutils {

// Safe for initialisation from untrusted data (it keeps no state), never for untrusted callers:
// OpenFile and CreateFile create and delete files at any path the caller names.
class CCoZEBStorageHandler
    : public platform::ObjectRoot,
      public platform::DispatchImpl<DIZEBStorageHandler>,
      public IZEBStorageHandler,
      public platform::SupportErrorInfoImpl<DIZEBStorageHandler>,
      public platform::ObjectSafetyImpl<CCoZEBStorageHandler, INTERFACESAFE_FOR_UNTRUSTED_DATA> {
 public:
  BEGIN_COM_MAP(CCoZEBStorageHandler)
    COM_INTERFACE_ENTRY(DIZEBStorageHandler)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBStorageHandler)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IObjectSafety)
  END_COM_MAP()

  HRESULT OpenFile(LONG type, BSTR path, LONG create, LONG readOnly, DIZEBStorage** storage) override;
  HRESULT CreateFile(LONG type, BSTR path, DIZEBStorage** storage) override;
  HRESULT AttachStg(IStorage* storage, LONG, LONG, DIZEBStorage** root) override;
  HRESULT OpenZebIni(LONG create, LONG readOnly, DIZEBStorage** root) override;
  HRESULT OpenRegKey(HKEY, BSTR, LONG, LONG, DIZEBStorage**) override { return E_NOTIMPL; }
};

// How a storage type's root is opened: the file path, create and read-only; S_OK with the root,
// or a failure result. Null for a type whose backing this library does not have.
using StorageOpener = HRESULT (*)(const std::string& path, bool create, bool readOnly, DIZEBStorage** root);
StorageOpener OpenerOf(LONG type);

}  // namespace krvutils
