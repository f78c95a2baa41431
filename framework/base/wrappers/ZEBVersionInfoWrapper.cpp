/*
 * Reads a component's version texts and numbers through one counted interface pointer, turning an
 * empty wrapper or a failed call into 0 or an untouched string.
 */
#include "framework/base/wrappers/ZEBVersionInfoWrapper.h"

CZEBVersionInfoWrapper& CZEBVersionInfoWrapper::operator=(const CZEBVersionInfoWrapper& other) {
  if (this != &other) {
    // The new reference comes first, since both wrappers may hold the same object.
    IZEBVersionInfo* info = ZEBWrapper::AddRefed(other.m_pInfo);
    Release();
    m_pInfo = info;
  }
  return *this;
}

void CZEBVersionInfoWrapper::Text(HRESULT (IZEBVersionInfo::*get)(BSTR*), std::string& text) {
  if (!m_pInfo) return;
  platform::Bstr value;
  if (SUCCEEDED((m_pInfo->*get)(&value)) && value.Get()) text = value.Utf8();
}

ULONG CZEBVersionInfoWrapper::Number(HRESULT (IZEBVersionInfo::*get)(ULONG*)) {
  ULONG value = 0;
  if (!m_pInfo || FAILED((m_pInfo->*get)(&value))) return 0;
  return value;
}

int CZEBVersionInfoWrapper::IsDebug() {
  BOOL debug = FALSE;
  if (!m_pInfo || FAILED(m_pInfo->IsDebug(&debug))) return 0;
  return debug;
}
