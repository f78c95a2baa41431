// Creation of a COM object straight from its in-process server file, bypassing the runtime's
// activation.
#pragma once

#include "platform/com/Interface.h"

namespace MfcExt {

class CZEBCOMHelper {
 public:
  // The class factory of GetClassObject makes the object (aggregated into outer when given);
  // E_INVALIDARG without out, E_POINTER when no factory comes. The creation's result.
  static HRESULT CreateInstance(const GUID& clsid, IUnknown* outer, const GUID& iid, void** out);
  // Loads only the server file that HKCR\CLSID\{clsid}\InProcServer32 names (it stays loaded)
  // and calls its DllGetClassObject; a class factory obtained is locked (LockServer(TRUE)).
  // REGDB_E_CLASSNOTREG when the entry is missing or the file does not load, CO_E_ERRORINDLL
  // when the file has no DllGetClassObject.
  static HRESULT GetClassObject(const GUID& clsid, const GUID& iid, void** out);
};

}  // namespace MfcExt
