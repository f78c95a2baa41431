/*
 * Helpers by which the target model's objects hand out texts and interfaces, read variant keys and
 * modes, and build enumerators. An enumerator is made in a fixed order: Alloc sets the room,
 * AddDispatch fills it, and CreateEnum wraps the elements.
 */
#include "components/targintf/targman/TargManSupport.h"

#include <strings.h>

#include <cstdio>

#include "framework/base/comext/AtlExtVariant.h"
#include "platform/com/Enumerator.h"

namespace targman {

HRESULT GiveText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = platform::Bstr(text).Detach();
  // A null BSTR is a valid empty string, so it means lack of memory only when the text had
  // characters.
  return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT GiveObject(IUnknown* object, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return S_FALSE;
  return object->QueryInterface(iid, out);
}

std::string Numbered(const char* format, size_t number) {
  char text[40];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(number));
  return text;
}

LONG ReadResetMode(const VARIANT& mode) {
  static const char* const kNames[] = {"Default", "Reset", "Break", "KeepRunning", "ResetPassive"};
  if (mode.vt == VT_BSTR) {
    const std::string name = platform::Bstr(mode.bstrVal).Utf8();
    // The position in the table is the mode: "break" gives 2. The text "2" matches no name and
    // gives 0, while the number 2 gives 2.
    for (LONG i = 0; i < 5; ++i)
      if (strcasecmp(name.c_str(), kNames[i]) == 0) return i;
    return 0;
  }
  DWORD value = 0;
  return AtlExt::GetDwordFromVariant(mode, value) ? static_cast<LONG>(value) : 0;
}

bool IndexFromVariant(const VARIANT& key, DWORD& index) { return AtlExt::GetDwordFromVariant(key, index) != FALSE; }

bool TextFromVariant(const VARIANT& key, std::string& text) {
  if (key.vt != VT_BSTR) return false;
  text = key.bstrVal ? platform::Bstr(key.bstrVal).Utf8() : std::string();
  return true;
}

BOOL CVariantArray::Alloc(size_t n) {
  Free();
  try {
    m_items.reserve(n + 1);
  } catch (...) {
    return FALSE;
  }
  m_capacity = n;
  return TRUE;
}

BOOL CVariantArray::AddDispatch(IDispatch* object) {
  // The limit is the n given to Alloc, not the vector's own capacity; before Alloc it is 0 and
  // nothing can be added.
  if (m_items.size() >= m_capacity) return FALSE;
  platform::Variant item;
  item.vt = VT_DISPATCH;
  item.pdispVal = object;
  // The variant releases its pointer when it is destroyed, so it needs a reference of its own.
  if (object) object->AddRef();
  m_items.push_back(std::move(item));
  return TRUE;
}

void CVariantArray::Free() {
  m_items.clear();
  m_capacity = 0;
}

BOOL CVariantArray::CreateEnum(IUnknown* owner, IUnknown** out) {
  if (!out || m_items.size() > m_capacity) return FALSE;
  platform::ComPtr<IEnumVARIANT> enumerator;
  if (FAILED(platform::CreateEnumerator<IEnumVARIANT>(m_items, owner, &enumerator)) || !enumerator) return FALSE;
  return SUCCEEDED(enumerator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)));
}

}  // namespace targman
