/*
 * Keeps the DOM element of a storage node beside its storage objects and fetches it again whenever
 * those are created. While no element is held, each GetBaseNode call tries the fetch again.
 */
#include "framework/base/storage/XMLStorageWrapper.h"

const platform::XmlNode& CXMLStorageWrapper::GetBaseNode() {
  if (m_baseNode.isNull()) CreateOnwBaseNode();
  return m_baseNode;
}

BOOL CXMLStorageWrapper::CreateStgObjects(IUnknown* node) {
  if (!CZEBLegacyStorageWrapper::CreateStgObjects(node)) return FALSE;
  CreateOnwBaseNode();
  return TRUE;
}

void CXMLStorageWrapper::DestroyStgObjects() {
  // Dropped before the base class takes down its storage objects.
  m_baseNode = platform::XmlNode();
  CZEBLegacyStorageWrapper::DestroyStgObjects();
}

void CXMLStorageWrapper::CreateOnwBaseNode() {
  m_baseNode = platform::XmlNode();
  if (!m_pStorage || !GetInterface()) return;
  platform::ComPtr<IZEBStorageXmlHelper> helper =
      platform::ComPtr<IStorage>(GetInterface()).As<IZEBStorageXmlHelper>();
  platform::XmlNode element;
  if (helper && SUCCEEDED(helper->GetNode(&element))) m_baseNode = element;
}
