/*
 * Reduces ProgIDs, given as text or looked up by class id, to a form that compares equal across
 * versions.
 */
#include "framework/base/system/ZEBIndependendProgId.h"

#include "platform/com/Com.h"

std::string CZEBIndependendProgId::Reduce(const char* progId) {
  if (!progId) return {};
  const std::string text(progId);
  const size_t first = text.find('.');
  if (first == std::string::npos) return {};
  // Without a second full stop the length is npos, so "KRV.Korvan" comes back whole.
  return text.substr(0, text.find('.', first + 1));
}

CZEBIndependendProgId::CZEBIndependendProgId(const char* progId) : m_strProgId(Reduce(progId)) {}

CZEBIndependendProgId::CZEBIndependendProgId(const GUID* clsid) {
  if (!clsid) return;
  LPOLESTR progId = nullptr;
  if (FAILED(ProgIDFromCLSID(*clsid, &progId)) || !progId) return;
  m_strProgId = Reduce(platform::Utf16ToUtf8(progId).c_str());
  // The string from ProgIDFromCLSID belongs to the caller.
  CoTaskMemFree(progId);
}

bool CZEBIndependendProgId::operator==(const char* progId) const { return m_strProgId == Reduce(progId); }
