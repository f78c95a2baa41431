/*
 * Keeps one storage handler object behind two interface pointers: the main one, set by Create, and
 * an extended one that HandlerExt queries at the first call needing it. Both belong to the same
 * object, so Destroy drops them together. The file operations fetch their interface, convert the
 * path where there is one, and let Check judge the HRESULT.
 */
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"

using ZEBWrapper::Check;

CZEBStorageHandlerWrapper& CZEBStorageHandlerWrapper::operator=(const CZEBStorageHandlerWrapper& other) {
  if (this != &other) {
    // Both references are taken before Destroy, because the two wrappers may share a handler whose
    // last reference Destroy would otherwise give up.
    DIZEBStorageHandler* handler = ZEBWrapper::AddRefed(other.m_pHandler);
    IZEBStorageHandler* ext = ZEBWrapper::AddRefed(other.m_pHandlerExt);
    Destroy();
    m_pHandler = handler;
    m_pHandlerExt = ext;
  }
  return *this;
}

BOOL CZEBStorageHandlerWrapper::Create() {
  IUnknown* object = ZEBWrapper::CreateUtilityObject(kProgId);
  if (!object) return FALSE;
  BOOL created = Create(object);
  // The held pointer has its own reference from QueryInterface, so the creation reference is
  // returned whether or not attaching worked.
  object->Release();
  return created;
}

BOOL CZEBStorageHandlerWrapper::Create(IUnknown* object) {
  if (!object) return FALSE;
  object->AddRef();  // the object may be the one held
  Destroy();
  HRESULT hr = object->QueryInterface(platform::IidOf<DIZEBStorageHandler>(), reinterpret_cast<void**>(&m_pHandler));
  object->Release();
  if (FAILED(hr)) m_pHandler = nullptr;
  return m_pHandler != nullptr;
}

void CZEBStorageHandlerWrapper::Destroy() {
  ZEBWrapper::ReleaseAndClear(m_pHandlerExt);
  ZEBWrapper::ReleaseAndClear(m_pHandler);
}

IZEBStorageHandler* CZEBStorageHandlerWrapper::HandlerExt() {
  // Runs even when the extended pointer is cached, so an empty wrapper raises here before anything
  // is queried.
  DIZEBStorageHandler* handler = Handler();
  if (!m_pHandlerExt) {
    HRESULT hr =
        handler->QueryInterface(platform::IidOf<IZEBStorageHandler>(), reinterpret_cast<void**>(&m_pHandlerExt));
    if (FAILED(hr)) {
      // Cleared before raising, so that the next call asks again and Destroy finds nothing to
      // release.
      m_pHandlerExt = nullptr;
      ThrowZEBException(hr, nullptr, nullptr);
    }
  }
  return m_pHandlerExt;
}

BOOL CZEBStorageHandlerWrapper::OpenFile(tagZEBStorageType type, const char* path, int create, int readOnly,
                                         DIZEBStorage** root) {
  DIZEBStorageHandler* handler = Handler();
  return Check(handler->OpenFile(type, ZEBWrapper::CInBstr(path), create, readOnly, root)) == S_OK;
}

BOOL CZEBStorageHandlerWrapper::CreateFile(tagZEBStorageType type, const char* path, DIZEBStorage** root) {
  DIZEBStorageHandler* handler = Handler();
  return Check(handler->CreateFile(type, ZEBWrapper::CInBstr(path), root)) == S_OK;
}

BOOL CZEBStorageHandlerWrapper::AttachStg(IStorage* storage, int reserved, int readOnly, DIZEBStorage** root) {
  return Check(HandlerExt()->AttachStg(storage, reserved, readOnly, root)) == S_OK;
}

BOOL CZEBStorageHandlerWrapper::OpenZebIni(int create, int readOnly, DIZEBStorage** root) {
  return Check(HandlerExt()->OpenZebIni(create, readOnly, root)) == S_OK;
}

BOOL CZEBStorageHandlerWrapper::OpenRegKey(HKEY key, const char* path, int create, int readOnly, DIZEBStorage** root) {
  IZEBStorageHandler* handler = HandlerExt();
  return Check(handler->OpenRegKey(key, ZEBWrapper::CInBstr(path), create, readOnly, root)) == S_OK;
}
