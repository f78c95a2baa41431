// "ZEB.StringCollection": an ordered collection of texts. The configuration file utilities also
// fill one through its lister face (IZEBCfgFileLister, not answered by QueryInterface): folder
// calls are ignored, every other call adds its first text.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBCfgFile.h"

namespace krvutils {

class CoZEBStringCollection : public platform::ObjectRoot,
                              public platform::DispatchImpl<DIZEBStringCollection>,
                              public IZEBCfgFileLister {
 public:
  BEGIN_COM_MAP(CoZEBStringCollection)
    COM_INTERFACE_ENTRY(DIZEBStringCollection)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // DIZEBStringCollection
  HRESULT GetItem(LONG index, BSTR* text) override;
  HRESULT SetItem(LONG index, BSTR text) override;
  HRESULT GetEnumerator(IUnknown** enumerator) override { return enumerator ? E_NOTIMPL : E_POINTER; }
  HRESULT GetCount(LONG* count) override;
  HRESULT GetOption(VARIANT_BOOL* option) override;
  HRESULT Add(BSTR text, LONG* count) override;
  HRESULT RemoveAll() override;
  HRESULT Clone(IDispatch** clone) override;
  HRESULT Insert(LONG index, BSTR text) override;
  HRESULT Remove(LONG index) override;

  // IZEBCfgFileLister
  HRESULT OpenFolder(BSTR) override { return S_OK; }
  HRESULT CloseFolder() override { return S_OK; }
  HRESULT AddFile(BSTR name, BSTR) override { return Append(name); }
  HRESULT AddTargetSelection(BSTR text) override { return Append(text); }
  HRESULT AddBrowsedFolder(BSTR folder) override { return Append(folder); }

  const std::vector<std::string>& Items() const { return items_; }

 private:
  HRESULT Append(BSTR text);
  bool Inside(LONG index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }

  std::vector<std::string> items_;
};

}  // namespace krvutils
