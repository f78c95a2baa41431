// Loading and saving a control's properties in a compound-file storage, one stream per
// property, with the typed value streams of Win32Ext::CStorage.
#pragma once

#include "platform/com/Automation.h"
#include "platform/storage/Storage.h"
#include "platform/ui/PropExchange.h"

// Properties in a storage. Types: VT_I2 (short), VT_I4 (LONG), VT_R4 (float, kept as a double),
// VT_R8 (double), VT_BSTR and VT_LPSTR (std::string), VT_BOOL (int), VT_UI1 (BYTE); VT_CY is
// neither read nor written (result 0); any other type is passed over with a non-zero result.
// Loading a property that cannot be read gives its default (when one is given) and 0.
class CStgPropExchange : public CPropExchange {
 public:
  // Holds one more reference to the storage (null allowed).
  CStgPropExchange(IStorage* storage, BOOL loading);
  ~CStgPropExchange() override;

  BOOL ExchangeProp(const char* name, VARTYPE type, void* value, const void* defaultValue = nullptr) override;
  // Blobs, fonts and persistent objects are not kept: always 0.
  BOOL ExchangeBlobProp(const char* name, BYTE** blob, const BYTE* defaultBlob = nullptr) override;
  BOOL ExchangeFontProp(const char* name, CFontHolder& font, const FONTDESC* defaultDesc,
                        IDispatch* defaultFont) override;
  BOOL ExchangePersistentProp(const char* name, IUnknown** object, REFIID iid, IUnknown* defaultObject) override;

 private:
  IStorage* m_pStorage = nullptr;
};
