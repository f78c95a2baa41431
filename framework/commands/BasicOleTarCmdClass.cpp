/*
 * Passes the host's calls on to one stored container and turns a missing container into a fixed
 * answer. A deriving class stores the container through SetContainer before the calls have any
 * effect. Commands take a longer path than the rest: QueryStatus and Exec ask the container for
 * its IOleCommandTarget on each call and hold that reference just for the call. The registry walk
 * at the end uses no container at all.
 */
#include "framework/commands/BasicOleTarCmdClass.h"

BOOL CBasicOleTarCmdClass::SetContainer(IUnknown* container) {
  // The old container goes first, so a failed query leaves the target without one instead of with
  // the previous one.
  m_container = nullptr;
  return container && SUCCEEDED(container->QueryInterface(IID_PPV_ARGS(&m_container)));
}

HRESULT CBasicOleTarCmdClass::GetMenuItemsContainer(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return m_container ? m_container->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT CBasicOleTarCmdClass::QueryStatus(const GUID* group, ULONG count, OLECMD commands[], OLECMDTEXT* text) {
  platform::ComPtr<IOleCommandTarget> target;
  if (FAILED(GetMenuItemsContainer(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)))) return E_NOINTERFACE;
  return target->QueryStatus(group, count, commands, text);
}

HRESULT CBasicOleTarCmdClass::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  platform::ComPtr<IOleCommandTarget> target;
  if (FAILED(GetMenuItemsContainer(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)))) return E_NOINTERFACE;
  return target->Exec(group, id, option, in, out);
}

BOOL CBasicOleTarCmdClass::InitGuiFrame(IUnknown* frame, CStorage* storage) {
  return m_container && SUCCEEDED(m_container->InitGuiFrame(frame, storage ? storage->GetInterface() : nullptr));
}

BOOL CBasicOleTarCmdClass::InitGuiFrameWith(IUnknown* frame, IUnknown* storage) {
  if (!frame) return FALSE;
  platform::ComPtr<IStorage> ole;
  // The query result can be ignored: ole stays null when the object has no IStorage, and the frame
  // is then set up without storage.
  if (storage) storage->QueryInterface(IID_PPV_ARGS(&ole));
  CStorage wrapper(ole.Get());
  return InitGuiFrame(frame, ole ? &wrapper : nullptr);
}

BOOL CBasicOleTarCmdClass::CleanupGuiFrame() { return m_container && SUCCEEDED(m_container->CleanupGuiFrame()); }

HRESULT CBasicOleTarCmdClass::StoreSettings() { return m_container ? m_container->StoreSettings() : 0; }

void CBasicOleTarCmdClass::SetOwnSrvUnk(IUnknown* server) {
  if (m_container) m_container->SetOwnSrvUnk(server);
}

void CBasicOleTarCmdClass::SetDelegateSrvUnk(IUnknown* server) {
  if (m_container) m_container->SetDelegateSrvUnk(server);
}

void CBasicOleTarCmdClass::SetOwnViewSrvUnk(IUnknown* server) {
  if (m_container) m_container->SetOwnViewSrvUnk(server);
}

HRESULT CBasicOleTarCmdClass::AddMenuItem(IUnknown* item) {
  return m_container ? m_container->AddMenuItem(item) : E_NOINTERFACE;
}

HRESULT CBasicOleTarCmdClass::RemoveMenuItem(IUnknown* item) {
  return m_container ? m_container->RemoveMenuItem(item) : E_NOINTERFACE;
}

HRESULT COleTarCmdRegistryUpdateClass::InternalUpdateRegistry(BOOL doRegister, const _OLECMDTAR_REGMAP_ENTRY* table) {
  // A null entry ends the walk, so a table without one would be read past its end.
  for (; table && *table; ++table) {
    const HRESULT hr = (*table)(doRegister);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
