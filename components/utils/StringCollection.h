// "ZEB.StringCollection": an ordered collection of texts, saved into a framework storage node
// as "Size" and "Item0", "Item1", ... The configuration file utilities also fill one through
// its lister face (IZEBCfgFileLister, not answered by QueryInterface): folder calls are
// ignored, every other call adds its first text.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBCfgFile.h"
#include "interfaces/ZEBCompSetup.h"

namespace krvutils {

class CoZEBStringCollection : public platform::ObjectRoot,
                              public platform::DispatchImpl<DIZEBStringCollection>,
                              public IPersistZebStorage,
                              public IZEBCfgFileLister {
 public:
  BEGIN_COM_MAP(CoZEBStringCollection)
    COM_INTERFACE_ENTRY(DIZEBStringCollection)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IPersistZebStorage)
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

  // IPersistZebStorage: the storage is a DIZEBStorage node (E_INVALIDARG when it is none).
  // Load replaces the texts by the saved ones; Save leaves items past the count in the node.
  HRESULT Load(IUnknown* storage) override;
  HRESULT Save(IUnknown* storage, LONG flags) override;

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
