/*
 * Exchanges typed properties with a storage, each under its own name. The loading flag fixed at
 * construction decides the direction, and the VARTYPE decides both the entry format and the C++
 * type behind the untyped value pointer. Blob, font and persistent object properties are refused.
 */
#include "framework/base/storage/StgPropExchange.h"

#include <string>

#include "framework/base/storage/Win32ExtStorage.h"

CStgPropExchange::CStgPropExchange(IStorage* storage, BOOL loading) : m_pStorage(storage) {
  m_bLoading = loading;
  m_bAsync = FALSE;
  m_dwVersion = 0;
  // The member is a raw pointer, so this reference keeps the storage alive until the destructor
  // releases it.
  if (m_pStorage) m_pStorage->AddRef();
}

CStgPropExchange::~CStgPropExchange() {
  if (m_pStorage) m_pStorage->Release();
}

namespace {

// Loads one property: the read, or on failure the default (when given) and 0.
template <class T, class Read>
BOOL LoadProp(void* value, const void* defaultValue, Read read) {
  // The caller's pointers must really point to a T, for the default as well; nothing checks this.
  T& target = *static_cast<T*>(value);
  if (read(target)) return TRUE;
  // The default is applied but the result is still FALSE, so a caller can tell it from a stored
  // value.
  if (defaultValue) target = *static_cast<const T*>(defaultValue);
  return FALSE;
}

}  // namespace

BOOL CStgPropExchange::ExchangeProp(const char* name, VARTYPE type, void* value, const void* defaultValue) {
  if (!value) return FALSE;
  Win32Ext::CStorage storage(m_pStorage);  // one more reference for the call
  if (m_bLoading) {
    switch (type) {
      case VT_I2:
        return LoadProp<SHORT>(value, defaultValue, [&](SHORT& v) {
          // Entries hold unsigned words, so the bits pass through unchanged: -2 is written as
          // 0xFFFE and comes back as -2.
          WORD w = 0;
          if (!storage.ReadWord(name, w)) return false;
          v = static_cast<SHORT>(w);
          return true;
        });
      case VT_I4:
        return LoadProp<LONG>(value, defaultValue, [&](LONG& v) { return storage.ReadLong(name, v) != FALSE; });
      case VT_R4:
        return LoadProp<float>(value, defaultValue, [&](float& v) {
          double d = 0;
          if (!storage.ReadDouble(name, d)) return false;
          v = static_cast<float>(d);
          return true;
        });
      case VT_R8:
        return LoadProp<double>(value, defaultValue, [&](double& v) { return storage.ReadDouble(name, v) != FALSE; });
      case VT_CY:
        // Refused in both directions; on loading, the value is left alone and the default is not
        // applied.
        return FALSE;
      case VT_BSTR:
      case VT_LPSTR:
        // Despite the type names, value and default are std::string objects here, as they are when
        // saving.
        return LoadProp<std::string>(value, defaultValue,
                                     [&](std::string& v) { return storage.ReadString(name, v, 0) != FALSE; });
      case VT_BOOL:
        return LoadProp<int>(value, defaultValue, [&](int& v) { return storage.ReadFlag(name, v) != FALSE; });
      case VT_UI1:
        return LoadProp<BYTE>(value, defaultValue, [&](BYTE& v) { return storage.ReadByte(name, v) != FALSE; });
      default:
        // An unlisted type counts as done: neither the value nor the storage is touched.
        return TRUE;
    }
  }
  switch (type) {
    case VT_I2:
      return storage.WriteWord(name, static_cast<WORD>(*static_cast<const SHORT*>(value)));
    case VT_I4:
      return storage.WriteLong(name, *static_cast<const LONG*>(value));
    case VT_R4:
      // Every float fits a double exactly, so narrowing it on load gives the same number back.
      return storage.WriteDouble(name, static_cast<double>(*static_cast<const float*>(value)));
    case VT_R8:
      return storage.WriteDouble(name, *static_cast<const double*>(value));
    case VT_CY:
      return FALSE;
    case VT_BSTR:
    case VT_LPSTR:
      return storage.WriteString(name, static_cast<const std::string*>(value)->c_str());
    case VT_BOOL:
      return storage.WriteFlag(name, *static_cast<const int*>(value));
    case VT_UI1:
      return storage.WriteByte(name, *static_cast<const BYTE*>(value));
    default:
      return TRUE;
  }
}

BOOL CStgPropExchange::ExchangeBlobProp(const char*, BYTE**, const BYTE*) { return FALSE; }

BOOL CStgPropExchange::ExchangeFontProp(const char*, CFontHolder&, const FONTDESC*, IDispatch*) { return FALSE; }

BOOL CStgPropExchange::ExchangePersistentProp(const char*, IUnknown**, REFIID, IUnknown*) { return FALSE; }
