// The client of the storage handler component "KRV.StorageHandler.4.5", the way every component
// opens its storage files: it opens or creates a file of a storage type and hands back the
// root node, usually into a CZEBStorageWrapper's slot.
//
// Failures raise CZEBException (E_UNEXPECTED for an empty wrapper, else the handler's HRESULT);
// TRUE means S_OK and FALSE any other success code. The handler's rules: type 6 (binary data
// file) only read-only and without create; for type 4 (compound file) a file that cannot be
// opened answers S_FALSE (FALSE), for the other types E_FAIL (an exception).
//
//   CZEBStorageHandlerWrapper handler;
//   CZEBStorageWrapper root;
//   if (handler.Create() && handler.OpenFile(ZEBStorageIni, path, FALSE, TRUE, root)) ...
#pragma once

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBStorage.h"

class CZEBStorageHandlerWrapper {
 public:
  static constexpr const char* kProgId = "KRV.StorageHandler.4.5";

  CZEBStorageHandlerWrapper() = default;
  CZEBStorageHandlerWrapper(const CZEBStorageHandlerWrapper& other)
      : m_pHandler(ZEBWrapper::AddRefed(other.m_pHandler)), m_pHandlerExt(ZEBWrapper::AddRefed(other.m_pHandlerExt)) {}
  CZEBStorageHandlerWrapper& operator=(const CZEBStorageHandlerWrapper& other);
  virtual ~CZEBStorageHandlerWrapper() { Destroy(); }

  // Gets the handler from the utilities root object; TRUE when every step succeeded. Never
  // raises.
  BOOL Create();
  // FALSE for a null object (nothing released); otherwise releases what was held and attaches
  // to the object's handler interface: FALSE (empty) when it has none.
  BOOL Create(IUnknown* object);
  void Destroy();
  BOOL IsValid() const { return m_pHandler != nullptr; }
  operator DIZEBStorageHandler*() const { return m_pHandler; }
  operator DIZEBStorageHandler**() {
    Destroy();
    return &m_pHandler;
  }

  BOOL OpenFile(tagZEBStorageType type, const char* path, int create, int readOnly, DIZEBStorage** root);
  // Deletes an existing file first.
  BOOL CreateFile(tagZEBStorageType type, const char* path, DIZEBStorage** root);
  // Wraps an open compound storage as a framework storage.
  BOOL AttachStg(IStorage* storage, int reserved, int readOnly, DIZEBStorage** root);
  // The framework's ini file as a storage of type 1.
  BOOL OpenZebIni(int create, int readOnly, DIZEBStorage** root);
  // Not implemented by the handler: raises E_NOTIMPL.
  BOOL OpenRegKey(HKEY key, const char* path, int create, int readOnly, DIZEBStorage** root);

 private:
  DIZEBStorageHandler* Handler() const { return ZEBWrapper::Held(m_pHandler); }
  // The handler's second interface, asked for on first need; raises when refused.
  IZEBStorageHandler* HandlerExt();

  DIZEBStorageHandler* m_pHandler = nullptr;
  IZEBStorageHandler* m_pHandlerExt = nullptr;
};
