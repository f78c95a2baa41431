/*
 * Turns 8-bit texts into BSTR and VARIANT arguments, so that a failed allocation raises instead of
 * passing for a null text.
 */
#include "framework/base/comext/ZEBWrapperSupport.h"

namespace ZEBWrapper {

CInBstr::CInBstr(const char* text) {
  // A null text leaves m_bstr null, which SysFreeString in the destructor accepts.
  if (!text) return;
  m_bstr = platform::AllocBstr(text);
  if (!m_bstr) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
}

platform::Variant TextVariant(const char* text, bool emptyForNull) {
  platform::Variant value;
  if (!text && emptyForNull) return value;
  value = platform::Variant(text ? text : "");
  if (!value.bstrVal) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
  return value;
}

}  // namespace ZEBWrapper
