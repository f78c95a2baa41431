#include "components/targintf/brp/PpcBrpTable.h"

// ---- CoPpcCtxObject ----

HRESULT CoPpcCtxObject::CreateClone(IZEBPpcContext** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  CoPpcCtxObject* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  hr = object->QueryInterface(platform::IidOf<IZEBPpcContext>(), reinterpret_cast<void**>(clone));
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  (*clone)->StampTime();
  return S_OK;
}

HRESULT CreatePpcContext(CoPpcCtxObject** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// ---- CoPpcBrpObject ----

void CoPpcBrpObject::LogDataSet(DWORD start, DWORD type) {
  if (!(type & (1u << 23))) {
    LogSet("Data", start);
    return;
  }
  if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
  if (m_strDescription.empty())
    m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X", start, m_dwDataValue);
  else
    m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X (%s)", start, m_dwDataValue,
                         m_strDescription.c_str());
}
