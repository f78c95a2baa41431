// What the info objects (controllers, cores, memory devices) share in their operations: the
// frame (argument checks kept as the database's last error, E_FAIL without an owning database,
// the command or edit guard of the database) and the text results.
#pragma once

#include <string>

#include "components/targbase/Targbase.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/com/Com.h"

namespace InfoObject {

// Keeps code as the database's last error when there is a database; returns it.
inline HRESULT ArgError(CoZEBTargbase* db, HRESULT code) {
  if (db) db->Fail(code);
  return code;
}

// op inside the database's command guard (edit guard when `edit`); E_FAIL without a database.
template <class F>
HRESULT Call(CoZEBTargbase* db, bool edit, F&& op) {
  if (!db) return E_FAIL;
  return edit ? db->EditGuard(std::forward<F>(op)) : db->CommandGuard(std::forward<F>(op));
}

// A new BSTR for the caller; E_OUTOFMEMORY (kept as the database's last error) when it cannot be
// made.
inline HRESULT ReturnText(CoZEBTargbase* db, const std::string& text, BSTR* out) {
  BSTR b = platform::Bstr(text).Detach();
  if (!b) return ArgError(db, E_OUTOFMEMORY);
  *out = b;
  return S_OK;
}

inline std::string Text(BSTR b) { return b ? platform::BstrToUtf8(b) : std::string(); }

// The diagnostic level of the info objects' warnings.
inline constexpr int kWarning = 1;

// The interface I of an object with one reference for the caller.
template <class I, class T>
HRESULT ReturnObject(T* object, I** out) {
  return object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(out));
}

// A key of a dispatch Ex lookup: a text is a name (empty: E_INVALIDARG); anything else is
// converted to an unsigned index (E_INVALIDARG when it cannot be).
HRESULT ParseKey(const VARIANT& key, bool& isName, std::string& name, ULONG& index);

// The IZEBQueryEntry reads over an object's sources: read(entry, out) answers from the first
// source that holds the entry.
template <class R>
HRESULT QueryString(CoZEBTargbase* db, BSTR name, BSTR* value, R&& read) {
  if (!value) return ArgError(db, E_POINTER);
  if (!name) return ArgError(db, E_INVALIDARG);
  return Call(db, false, [&]() -> HRESULT {
    std::string text;
    return read(Text(name), text) ? ReturnText(db, text, value) : S_FALSE;
  });
}
template <class R>
HRESULT QueryNum(CoZEBTargbase* db, BSTR name, ULONG defaultValue, ULONG* value, R&& read) {
  if (!value) return ArgError(db, E_POINTER);
  if (!name) return ArgError(db, E_INVALIDARG);
  return Call(db, false, [&]() -> HRESULT {
    *value = defaultValue;
    return read(Text(name), *value, defaultValue) ? S_OK : S_FALSE;
  });
}

// The members every info object serves on its configuration key (edit guard where they write).
// WriteStringEntry: an empty value removes the entry.
HRESULT WriteStringEntry(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, BSTR value);
HRESULT WriteNumEntry(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, ULONG value);
// "." is refused; any other name removes that sub-key.
HRESULT RemovePrivateConfig(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name);
// "." the key itself, any other name its sub-key, created when missing.
HRESULT PlainPrivateConfig(CoZEBTargbase* db, CZEBStorageWrapper& key, BSTR name, DIZEBStorage** storage);

}  // namespace InfoObject
