/*
 * Implements the COM-style members of a component's setup and info objects on top of a setup item
 * collection. A typical call turns the BSTR name into a string, checks the arguments, asks the
 * collection and translates its answer into an HRESULT; an empty name is refused before the out
 * pointer is looked at. Nothing here locks or fires events: the object templates in the header
 * call these methods under their lock and fire afterwards. The two dispatch tables bind member
 * names and ids to the interface methods for late-bound clients.
 */
#include "framework/header/ZEBCompSetupImpl.h"

#include <string>

#include "framework/base/storage/ZEBStorageWrapper.h"

KRV_DISPATCH_TABLE(DIZEBCompSetup) {
  using D = DIZEBCompSetup;
  // Late-bound clients may store the ids, so an existing member has to keep its number. The casts
  // fix the signature that Load and Save are bound with.
  static const platform::DispatchTable table{
      platform::DispMethod("GetValue", 1, &D::GetValue),   platform::DispMethod("SetValue", 2, &D::SetValue),
      platform::DispMethod("UpdateValue", 3, &D::UpdateValue),
      platform::DispMethod("Load", 4, static_cast<HRESULT (D::*)(VARIANT, VARIANT_BOOL*)>(&D::Load)),
      platform::DispMethod("Save", 5, static_cast<HRESULT (D::*)(VARIANT, VARIANT_BOOL*)>(&D::Save)),
      platform::DispMethod("UpdateAll", 6, &D::UpdateAll), platform::DispMethod("Count", 7, &D::Count),
      platform::DispMethod("Name", 8, &D::Name),           platform::DispMethod("ValueText", 9, &D::ValueText),
      platform::DispMethod("Exists", 10, &D::Exists),      platform::DispMethod("EnumCount", 11, &D::EnumCount),
      platform::DispMethod("EnumValue", 12, &D::EnumValue), platform::DispMethod("EnumName", 13, &D::EnumName),
      platform::DispMethod("EnumEntry", 14, &D::EnumEntry)};
  return table;
}

KRV_DISPATCH_TABLE(DIZEBCompInfo) {
  using D = DIZEBCompInfo;
  static const platform::DispatchTable table{
      platform::DispMethod("GetValue", 1, &D::GetValue), platform::DispMethod("Count", 2, &D::Count),
      platform::DispMethod("Name", 3, &D::Name), platform::DispMethod("ValueText", 4, &D::ValueText),
      platform::DispMethod("Exists", 5, &D::Exists)};
  return table;
}

namespace {

// The item name of a member's argument; empty for a null or empty text.
std::string NameOf(BSTR name) { return name ? platform::BstrToUtf8(name) : std::string(); }

// The caller owns the new string and frees it; a null from the allocation is reported as lack of
// memory.
HRESULT ReturnText(const std::string& text, BSTR* out) {
  *out = platform::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The storage node a VARIANT holds: E_NOTIMPL for a text (a file name), E_INVALIDARG for anything
// that is no storage node.
HRESULT NodeOf(const VARIANT& storage, CZEBStorageWrapper& node) {
  // The mask drops VT_BYREF, so a reference to an object passes the same type checks as the object
  // itself; the flag is tested again below to pick the right pointer.
  const VARTYPE type = storage.vt & VT_TYPEMASK;
  if (type == VT_BSTR) return E_NOTIMPL;
  if (type != VT_UNKNOWN && type != VT_DISPATCH) return E_INVALIDARG;
  // The dispatch pointers share their place in the union with the unknown pointers, and IDispatch
  // derives from IUnknown, so one read serves both types. A null reference yields a null object.
  IUnknown* object = (storage.vt & VT_BYREF) ? (storage.ppunkVal ? *storage.ppunkVal : nullptr) : storage.punkVal;
  return node.Create(object) ? S_OK : E_INVALIDARG;
}

// S_FALSE is still a success code, so a caller has to compare with S_OK or read done; SUCCEEDED
// alone does not tell the two outcomes apart.
HRESULT Outcome(BOOL ok, VARIANT_BOOL* done) {
  if (done) *done = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CZEBCompSetupCore::GetValue(BSTR name, VARIANT* value) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!value) return E_POINTER;
  // This frees what the variant held, so the caller must pass an initialized one.
  VariantClear(value);
  return m_items.GetItemValue(item.c_str(), value) ? S_OK : E_INVALIDARG;
}

// A value the item or the handler refuses is S_FALSE; a name neither knows is E_INVALIDARG.
HRESULT CZEBCompSetupCore::SetValue(BSTR name, const VARIANT& value, VARIANT_BOOL* done) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!done) return E_POINTER;
  if (m_items.SetItemValue(item.c_str(), value)) return Outcome(TRUE, done);
  platform::Variant current;
  // Reached only after a refused set, to choose the error. The value read into current is a probe
  // for whether the name is known and is thrown away.
  if (!m_items.FindItem(item.c_str(), TRUE) && !m_items.GetValueByPath(item.c_str(), &current)) {
    *done = VARIANT_FALSE;
    return E_INVALIDARG;
  }
  return Outcome(FALSE, done);
}

HRESULT CZEBCompSetupCore::UpdateValue(BSTR name) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  return m_items.UpdateItem(item.c_str()) ? S_OK : E_INVALIDARG;
}

HRESULT CZEBCompSetupCore::Load(const VARIANT& storage, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  // done is already VARIANT_FALSE, so a storage argument that NodeOf refuses still leaves the
  // caller a defined value.
  CZEBStorageWrapper node;
  const HRESULT hr = NodeOf(storage, node);
  if (FAILED(hr)) return hr;
  return Outcome(m_items.LoadValue(node, nullptr), done);
}

HRESULT CZEBCompSetupCore::Save(const VARIANT& storage, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  CZEBStorageWrapper node;
  const HRESULT hr = NodeOf(storage, node);
  if (FAILED(hr)) return hr;
  return Outcome(m_items.Store(node, nullptr), done);
}

// An object that is no storage is answered as a load or store that did not succeed.
HRESULT CZEBCompSetupCore::LoadNode(IUnknown* object) {
  CZEBStorageWrapper node;
  if (!node.Create(object)) return S_FALSE;
  return m_items.LoadValue(node, nullptr) ? S_OK : S_FALSE;
}

HRESULT CZEBCompSetupCore::SaveNode(IUnknown* object) {
  CZEBStorageWrapper node;
  if (!node.Create(object)) return S_FALSE;
  return m_items.Store(node, nullptr) ? S_OK : S_FALSE;
}

HRESULT CZEBCompSetupCore::Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_items.GetCount());
  return S_OK;
}

HRESULT CZEBCompSetupCore::Name(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // The sign is tested before the cast, since -1 would turn into the index 4294967295.
  CSetupItemBase* item = index >= 0 ? m_items.GetItem(static_cast<UINT>(index)) : nullptr;
  if (!item) return E_INVALIDARG;
  return ReturnText(item->GetName(), name);
}

HRESULT CZEBCompSetupCore::ValueText(BSTR name, BSTR* text) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!text) return E_POINTER;
  *text = nullptr;
  CSetupItemBase* found = m_items.FindItem(item.c_str(), TRUE);
  std::string formatted;
  // Formatting goes to a local string, so *text stays null on failure.
  if (!found || !found->Format(formatted)) return E_INVALIDARG;
  return ReturnText(formatted, text);
}

HRESULT CZEBCompSetupCore::Exists(BSTR name, VARIANT_BOOL* exists) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!exists) return E_POINTER;
  // A missing item is no error here: the answer is S_FALSE with VARIANT_FALSE.
  return Outcome(m_items.FindItem(item.c_str(), TRUE) != nullptr, exists);
}

HRESULT CZEBCompSetupCore::EnumCount(BSTR name, LONG* count) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!count) return E_POINTER;
  // An item without choices is no enumeration.
  int n = 0;
  if (!m_items.GetItemEnumCount(item.c_str(), &n) || n == 0) return E_INVALIDARG;
  *count = n;
  return S_OK;
}

HRESULT CZEBCompSetupCore::EnumValue(BSTR name, const VARIANT& choice, LONG* value) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!value) return E_POINTER;
  platform::Variant found;
  BOOL ok;
  // A text is looked up as the name of a choice, even when it looks like a number; other types are
  // converted to an index, so a double 2.0 selects index 2.
  if (choice.vt == VT_BSTR) {
    ok = m_items.GetItemEnumValueByName(item.c_str(), platform::BstrToUtf8(choice.bstrVal).c_str(), &found);
  } else {
    platform::Variant index;
    if (FAILED(VariantChangeType(&index, &choice, 0, VT_I4))) return E_INVALIDARG;
    ok = m_items.GetItemEnumValue(item.c_str(), index.lVal, &found);
  }
  platform::Variant number;
  // ok has to be tested as well as the conversion: an empty variant converts to 0, and a failed
  // lookup could otherwise pass as the value 0.
  if (!ok || FAILED(VariantChangeType(&number, &found, 0, VT_I4))) return E_INVALIDARG;
  *value = number.lVal;
  return S_OK;
}

HRESULT CZEBCompSetupCore::EnumName(BSTR name, LONG index, BSTR* text) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!text) return E_POINTER;
  *text = nullptr;
  std::string entry;
  // The collection judges the index, negative ones included; its refusal becomes E_INVALIDARG.
  if (!m_items.GetItemEnumName(item.c_str(), index, entry)) return E_INVALIDARG;
  return ReturnText(entry, text);
}

HRESULT CZEBCompSetupCore::EnumEntry(BSTR name, LONG index, BSTR* text) {
  const std::string item = NameOf(name);
  if (item.empty()) return E_INVALIDARG;
  if (!text) return E_POINTER;
  *text = nullptr;
  platform::Variant entry, entryText;
  // The entry is a variant and needs converting to text first: a VT_I4 of 5 comes back as "5".
  // entryText owns the converted string, and the caller gets a separate copy.
  if (!m_items.GetItemEnumEntry(item.c_str(), index, &entry) || FAILED(VariantChangeType(&entryText, &entry, 0, VT_BSTR)))
    return E_INVALIDARG;
  return ReturnText(platform::BstrToUtf8(entryText.bstrVal), text);
}
