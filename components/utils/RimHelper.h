// "ZEB.RimHelper": six late-bound calls on the rim service object, an outside automation
// component that no file of the suite implements. Each call makes a new instance, calls it by
// dispatch identifier and releases it; without the component every call answers as "not there".
#pragma once

#include <vector>

#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

class CoRimHelper : public platform::ObjectRoot, public IZEBRimHelper {
 public:
  BEGIN_COM_MAP(CoRimHelper)
    COM_INTERFACE_ENTRY(IZEBRimHelper)
  END_COM_MAP()

  HRESULT GetText(BSTR* text) override;
  HRESULT Query(BSTR text, LONG number, LONG* result) override;
  HRESULT Check(LONG number) override;
  HRESULT GetObject(BSTR text, IDispatch** object) override;
  HRESULT GetNumber(LONG* number) override;
  HRESULT GetTextOf(LONG number, BSTR* text) override;

 private:
  // Calls the member; false when the component cannot be made or the call fails.
  bool Call(DISPID id, WORD flags, std::vector<platform::Variant> args, platform::Variant* result);
};

}  // namespace krvutils
