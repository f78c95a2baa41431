// "ZEB.StringTable": texts under keys, in insertion order. An entry is addressed by a VARIANT:
// a text is a key (compared ignoring case, first match wins; duplicate keys are allowed), any
// number is a position.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBUtilities.h"

namespace krvutils {

class CoZEBStringTable : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBStringTable> {
 public:
  BEGIN_COM_MAP(CoZEBStringTable)
    COM_INTERFACE_ENTRY(DIZEBStringTable)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT GetSize(ULONG* size) override;
  HRESULT Clear() override;
  HRESULT GetString(VARIANT key, BSTR* text) override;
  HRESULT AddString(BSTR text, VARIANT key) override;
  HRESULT RemoveString(VARIANT key) override;
  HRESULT SetString(VARIANT key, BSTR text) override;

 private:
  // The entry the key names; entries_.size() when none does.
  size_t Find(const VARIANT& key) const;

  std::vector<std::pair<std::string, std::string>> entries_;  // key, text
};

}  // namespace krvutils
