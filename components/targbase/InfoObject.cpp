/*
 * Turns lookup keys into a name or an index and runs the operations that info objects share on
 * their configuration key. Each key operation checks its pointer arguments first, reporting a null
 * one through ArgError, and then does its work as a lambda inside Call, so the key is not touched
 * without a database to guard it. The writers and the removal ask for the edit guard,
 * PlainPrivateConfig for the command guard.
 */
#include "components/targbase/InfoObject.h"

namespace InfoObject {

HRESULT ParseKey(const VARIANT& key, bool& isName, std::string& name, ULONG& index) {
  if (key.vt == VT_BSTR) {
    isName = true;
    name = Text(key.bstrVal);
    return name.empty() ? E_INVALIDARG : S_OK;
  }
  isName = false;
  platform::Variant converted;
  // A signed 3 becomes index 3, while -1 does not fit VT_UI4 and gives E_INVALIDARG. The text "3"
  // does not get here: it was taken as a name above.
  if (FAILED(VariantChangeType(&converted, &key, 0, VT_UI4))) return E_INVALIDARG;
  index = converted.ulVal;
  return S_OK;
}

HRESULT WriteStringEntry(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, BSTR value) {
  if (!name || !value) return ArgError(db, E_INVALIDARG);
  return Call(db, true, [&]() -> HRESULT {
    const std::string entry = Text(name), text = Text(value);
    if (text.empty())
      key.RemoveEntry(entry.c_str());
    else
      key.WriteString(entry.c_str(), text.c_str());
    return S_OK;
  });
}

HRESULT WriteNumEntry(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, ULONG value) {
  if (!name) return ArgError(db, E_INVALIDARG);
  return Call(db, true, [&]() -> HRESULT {
    key.WriteLong(Text(name).c_str(), value, FALSE, 0);
    return S_OK;
  });
}

HRESULT RemovePrivateConfig(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name) {
  if (!name) return ArgError(db, E_INVALIDARG);
  return Call(db, true, [&]() -> HRESULT {
    const std::string sub = Text(name);
    if (sub == ".") return E_FAIL;
    key.RemoveKey(sub.c_str());
    return S_OK;
  });
}

HRESULT PlainPrivateConfig(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, DIZEBStorage** storage) {
  if (!storage) return ArgError(db, E_POINTER);
  *storage = nullptr;
  if (!name) return ArgError(db, E_INVALIDARG);
  return Call(db, false, [&]() -> HRESULT {
    const std::string sub = Text(name);
    CZEBStorageWrapper node;
    if (sub == ".")
      node = key;
    else if (key.IsValid())
      key.OpenKey(sub.c_str(), TRUE, node);
    // Covers both a sub-key that did not open and "." on a key that is itself invalid.
    if (!node.IsValid()) return E_FAIL;
    *storage = node.GetUnknown();
    (*storage)->AddRef();
    return S_OK;
  });
}

}  // namespace InfoObject
