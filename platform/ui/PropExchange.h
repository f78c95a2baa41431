// The property exchange of controls (CPropExchange): the base that a control's DoPropExchange
// talks to, whatever keeps the properties. Toolkit-free and without the window classes, so
// that stores of properties outside the user-interface layer can derive from it.
#pragma once

#include "platform/com/Automation.h"

struct FONTDESC;  // platform/ui/Ole.h

// The property exchange of a control: whether it loads or saves, the version of the stored
// properties, and one exchange operation per kind of property. Each answers non-zero on success.
// Types of ExchangeProp: VT_I2 (short), VT_I4 (LONG), VT_UI4 (ULONG), VT_R4 (float), VT_R8
// (double), VT_BSTR and VT_LPSTR (std::string), VT_BOOL (BOOL), VT_UI1 (BYTE).
class CFontHolder;
class CPropExchange {
 public:
  CPropExchange(const CPropExchange&) = delete;
  CPropExchange& operator=(const CPropExchange&) = delete;
  virtual ~CPropExchange() = default;

  BOOL IsLoading() const { return m_bLoading; }
  BOOL IsAsynchronous() const { return m_bAsync; }
  DWORD GetVersion() const { return m_dwVersion; }

  // The version as the property "_Version" (a 32-bit number). Loading: read (the default when it
  // is missing) and handed to `version`. Saving: `defaultVersion` when converting, else
  // `version`, is written.
  virtual BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert) {
    LONG value = 0;
    BOOL result = FALSE;
    if (m_bLoading) {
      const LONG fallback = static_cast<LONG>(defaultVersion);
      result = ExchangeProp("_Version", VT_I4, &value, &fallback);
      m_dwVersion = static_cast<DWORD>(value);
      version = m_dwVersion;
    } else {
      m_dwVersion = convert ? defaultVersion : version;
      value = static_cast<LONG>(m_dwVersion);
      result = ExchangeProp("_Version", VT_I4, &value);
    }
    return result;
  }
  virtual BOOL ExchangeProp(const char* name, VARTYPE type, void* value, const void* defaultValue = nullptr) = 0;
  virtual BOOL ExchangeBlobProp(const char* name, BYTE** blob, const BYTE* defaultBlob = nullptr) = 0;
  virtual BOOL ExchangeFontProp(const char* name, CFontHolder& font, const FONTDESC* defaultDesc,
                                IDispatch* defaultFont) = 0;
  virtual BOOL ExchangePersistentProp(const char* name, IUnknown** object, REFIID iid, IUnknown* defaultObject) = 0;

 protected:
  CPropExchange() = default;

  BOOL m_bLoading = FALSE;
  BOOL m_bAsync = FALSE;
  DWORD m_dwVersion = 0;
};
