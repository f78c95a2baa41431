/*
 * Opening settles the file type first, then records the path and type once the file is open.
 * Sharing and moving carry that record over from another wrapper along with its storage. The
 * recorded type is refreshed while a storage is held and answers from memory afterwards.
 */
#include "framework/base/storage/RootZEBStorage.h"

tagZEBStorageType CRootZEBStorage::GetType() {
  if (m_pStorage) m_type = CZEBStorageWrapper::GetType();
  return m_type;
}

tagZEBStorageType CRootZEBStorage::GetDefaultStorageType(const char* /*path*/) { return ZEBStorageXml; }

BOOL CRootZEBStorage::OpenFile(const char* path, int create, tagZEBStorageType type, int readOnly) {
  DestroyStgObjects();
  BOOL result;
  if (create) {
    if (type == 0) type = GetDefaultStorageType(path);
    result = CreateOrOpenStorageFile(path, TRUE, FALSE, type);
  } else if (type != 0) {
    result = CreateOrOpenStorageFile(path, FALSE, readOnly, type);
  } else {
    // The compound format is tried first; XML follows when that fails, so a FALSE result means
    // both were refused.
    result = CreateOrOpenStorageFile(path, FALSE, readOnly, ZEBStorageStruct);
    if (!result) result = CreateOrOpenStorageFile(path, FALSE, readOnly, ZEBStorageXml);
  }
  if (result) {
    // Needs the open storage, since the call does nothing on an empty wrapper.
    SetSaveOnWrite(FALSE);
    m_strPath.clear();
    if (path)
      m_strPath = path;
    else
      CZEBStorageWrapper::GetPath(m_strPath);  // the temporary file made for a null path
    GetType();
  }
  return result;
}

BOOL CRootZEBStorage::Open(CRootZEBStorage& other) {
  platform::ComPtr<IStorage> storage(other.GetInterface());  // held for the duration
  const BOOL result = CreateStgObjects(storage.Get());
  if (result) {
    m_strPath = other.m_strPath;
    GetType();
  }
  return result;
}

BOOL CRootZEBStorage::MoveObject(CRootZEBStorage& other) {
  m_type = other.m_type;
  m_strPath = other.m_strPath;
  DIZEBStorage* node = other.Detach();
  CreateStgObjects(node);
  // Detach handed its reference to this function, which gives it up once the new objects are made.
  if (node) node->Release();
  return CZEBStorageWrapper::IsValid();
}

void CRootZEBStorage::SetSaveOnWrite(int flag) {
  IStorage* storage = GetInterface();
  if (!storage) return;
  platform::ComPtr<DIZEBStorage> node = platform::ComPtr<IStorage>(storage).As<DIZEBStorage>();
  if (node) node->SetSaveOnWrite(flag);
}
