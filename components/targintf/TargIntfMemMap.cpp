// The target interface's memory maps: the handler and the default map of the binding, the
// family's settings of the default map, the filter interfaces and the memory capabilities.
#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"

// ---------------------------------------------------------------- binding and clean-up

HRESULT CoZEBTargIntf::CreateMemMapHandler() {
  // Kept local until SetTargetInterface has accepted it, so a failure leaves m_pMemMapHandler as
  // it was.
  platform::ComPtr<CoMemMapHandler> handler;
  if (FAILED(platform::CreateInstance(&handler)) || !handler ||
      !handler->SetTargetInterface(GetControllingUnknown(), &m_diag))
    return E_FAIL;
  m_pMemMapHandler = std::move(handler);
  return S_OK;
}

// Does nothing and succeeds if there is no handler or if it already has a map, so an existing
// configuration is not replaced.
HRESULT CoZEBTargIntf::CreateDefaultMemMap() {
  if (!m_pMemMapHandler || m_pMemMapHandler->GetMapCount() != 0) return S_OK;
  platform::ComPtr<IZEBMemoryMapConfig> map;
  // Anything but S_OK counts as failure, success codes such as S_FALSE included, and so does a
  // missing map.
  if (m_pMemMapHandler->CreateMap(GetControllingUnknown(), 0, platform::Bstr("default").Get(), FALSE, &map) != S_OK ||
      !map)
    return E_FAIL;
  // Without a controller description the standard filter covers the whole address space.
  platform::ComPtr<IZEBMcuInfo> mcu;
  const HRESULT hr = GetMcuInfo(&mcu) == S_OK && mcu ? map->InitFromMcuInfo(mcu.Get(), FALSE) : map->InitStandardRange();
  if (FAILED(hr)) return m_diag.ResourceError(IDS_TI_FILTER_FAILED, E_FAIL, nullptr, nullptr, 0);
  return S_OK;
}

void CoZEBTargIntf::ReleaseMemMapHandler() {
  // Clients may still hold the handler through GetMemMapHandler. Clearing the maps first empties
  // it for them too, as dropping this reference alone might not destroy it.
  if (m_pMemMapHandler) m_pMemMapHandler->ClearMaps();
  m_pMemMapHandler = nullptr;
}

// Returns TRUE even without a handler and ignores the handler's own result. *value is then not
// written here, so the caller should preset it.
BOOL CoZEBTargIntf::QueryMemMapCapability(ULONG id, ULONG* value) {
  // The local reference keeps the handler alive through the call even if ReleaseMemMapHandler
  // clears the member meanwhile. The methods below do the same.
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  if (handler) handler->QueryCapability(id, value, 0);
  return TRUE;
}

// ---------------------------------------------------------------- ITargIntfBase

HRESULT CoZEBTargIntf::SetMemMapOptions(ULONG options) {
  // Without a handler the setting is dropped and the call still succeeds; it is not stored for a
  // handler created later. This holds for all setters of this group.
  if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) handler->SetOptions(options, 0);
  return S_OK;
}

HRESULT CoZEBTargIntf::SetMemMapOptionBits(ULONG bits) {
  if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) handler->SetOptionBits(bits, 0);
  return S_OK;
}

HRESULT CoZEBTargIntf::ClearMemMapOptionBits(ULONG bits) {
  if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) handler->ClearOptionBits(bits, 0);
  return S_OK;
}

HRESULT CoZEBTargIntf::SetMemMapDefaultMode(ULONG mode) {
  if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) handler->SetDefaultMode(mode, 0);
  return S_OK;
}

HRESULT CoZEBTargIntf::GetMemMapDefaultMode(ULONG* mode) {
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  // Unlike the setters, the getters fail without a handler, because there is no value to return.
  if (!mode || !handler) return E_FAIL;
  *mode = handler->GetDefaultMode(0);
  return S_OK;
}

HRESULT CoZEBTargIntf::SetMemMapCap265Value(ULONG value) {
  if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) handler->SetCap265Value(value, 0);
  return S_OK;
}

HRESULT CoZEBTargIntf::GetMemMapCap265Value(ULONG* value) {
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  if (!value || !handler) return E_FAIL;
  *value = handler->GetCap265Value(0);
  return S_OK;
}

// The answer is in the success code, so callers must compare with S_OK; SUCCEEDED() is true for
// both answers. Without a handler no range counts as writable.
HRESULT CoZEBTargIntf::IsMemRangeWritable(ULONG start, ULONG size) {
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  return handler && handler->IsWritable(start, size, 0) ? S_OK : S_FALSE;
}

// Answers like IsMemRangeWritable: S_FALSE means either not aligned or no handler.
HRESULT CoZEBTargIntf::IsMemAccessAligned(ULONG address, ULONG width) {
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  return handler && handler->CheckAlignment(address, width, 0) ? S_OK : S_FALSE;
}

HRESULT CoZEBTargIntf::GetMemMapHandler(IUnknown** handler) {
  if (!handler) return E_POINTER;
  *handler = nullptr;
  // *handler is already null here, so the S_FALSE return below leaves the caller a defined value.
  const platform::ComPtr<CoMemMapHandler> object = m_pMemMapHandler;
  if (!object) return S_FALSE;
  // QueryInterface adds a reference, which the caller has to release.
  return object->QueryInterface(IID_IZEBMemoryMapHandler, reinterpret_cast<void**>(handler));
}

// ---------------------------------------------------------------- IZEBHandleMemoryFilterExt

template <class F>
HRESULT CoZEBTargIntf::OnMemMapHandler(HRESULT without, F&& op) {
  // The call lock covers only the copying of the pointer. The operation itself runs outside it, so
  // a slow memory access or a filter that calls back does not hold up other callers. The copied
  // reference keeps the handler alive in the meantime.
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler;
  LeaveCallLock();
  // The caller picks the result for a missing handler: S_FALSE for filters and memory access, S_OK
  // for filter names.
  if (!handler) return without;
  try {
    return op(*handler.Get());
  } catch (...) {
    // Keeps exceptions from crossing the COM interface boundary.
    return Fail(E_UNEXPECTED);
  }
}

HRESULT CoZEBTargIntf::InstallFilter(ULONG map, ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights,
                                     ULONG mode, IZEBMemoryAccessFilter* filter, ULONG* id) {
  // Checked before the lock is taken, so bad arguments are refused whether or not a handler
  // exists.
  if (count == 0 || !ranges || !filter) return Fail(E_INVALIDARG);
  if (!id) return Fail(E_POINTER);
  return OnMemMapHandler(S_FALSE, [&](CoMemMapHandler& h) {
    return h.InstallFilter(map, level, count, ranges, rights, mode, filter, id);
  });
}

HRESULT CoZEBTargIntf::RemoveFilter(ULONG map, ULONG id) {
  return OnMemMapHandler(S_FALSE, [&](CoMemMapHandler& h) { return h.RemoveFilter(map, id); });
}

// The direct accesses from here to CalcCRCDirect return S_FALSE if there is no handler. Nothing
// was transferred then, so SUCCEEDED() alone does not prove an access.
HRESULT CoZEBTargIntf::WriteMemDirect(ULONG map, ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return OnMemMapHandler(S_FALSE, [&](CoMemMapHandler& h) { return h.WriteMemDirect(map, mode, address, value, mask); });
}

HRESULT CoZEBTargIntf::ReadMemDirect(ULONG map, ULONG mode, ULONG address, ULONG* value) {
  return OnMemMapHandler(S_FALSE, [&](CoMemMapHandler& h) { return h.ReadMemDirect(map, mode, address, value); });
}

HRESULT CoZEBTargIntf::WriteBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, const BYTE* data) {
  return OnMemMapHandler(S_FALSE,
                         [&](CoMemMapHandler& h) { return h.WriteBlockDirect(map, mode, start, count, data); });
}

HRESULT CoZEBTargIntf::ReadBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, BYTE* data) {
  return OnMemMapHandler(S_FALSE, [&](CoMemMapHandler& h) { return h.ReadBlockDirect(map, mode, start, count, data); });
}

HRESULT CoZEBTargIntf::CalcCRCDirect(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  return OnMemMapHandler(S_FALSE,
                         [&](CoMemMapHandler& h) { return h.CalcCRCDirect(map, mode, start, count, checksum); });
}

// A missing handler is no error for a name: the call returns S_OK and the name is dropped.
HRESULT CoZEBTargIntf::SetFilterName(ULONG map, ULONG id, BSTR name) {
  return OnMemMapHandler(S_OK, [&](CoMemMapHandler& h) { return h.SetFilterName(map, id, name); });
}

HRESULT CoZEBTargIntf::GetFilterName(ULONG map, ULONG id, BSTR* name) {
  // Without a handler the result is S_OK and *name is not written, so the caller should set it to
  // null beforehand.
  if (!name) return Fail(E_POINTER);
  return OnMemMapHandler(S_OK, [&](CoMemMapHandler& h) { return h.GetFilterName(map, id, name); });
}
