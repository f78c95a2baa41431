// CoDcacheHandler, the data cache ranges of a core: an ordered list of word pairs that the
// communication-device port sends to the probe (SetDcacheRanges). Clients can read the list
// (DIZEBDcacheHandler); its add, remove, enumerator, load and save members answer without effect.
// The core creates one at initialisation and clears it at exit; no class factory makes it.
#pragma once

#include <utility>
#include <vector>

#include "interfaces/ZEBZircel.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"

class CoDcacheHandler : public platform::ObjectRoot,
                        public platform::DispatchImpl<DIZEBDcacheHandler>,
                        public IZEBDcacheHandler {
 public:
  DECLARE_NOT_AGGREGATABLE(CoDcacheHandler)
  BEGIN_COM_MAP(CoDcacheHandler)
    COM_INTERFACE_ENTRY(DIZEBDcacheHandler)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBDcacheHandler)
    COM_INTERFACE_ENTRY(IZEBDcacheHandler)
  END_COM_MAP()

  using Entry = std::pair<DWORD, DWORD>;

  // ---- DIZEBDcacheHandler ----
  HRESULT GetEnumerator(IUnknown** enumerator) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetFirstWord(LONG index, VARIANT* value) override;
  HRESULT GetSecondWord(LONG index, VARIANT* value) override;
  HRESULT Add(VARIANT first, VARIANT second, LONG* index) override;
  HRESULT Remove(LONG index, VARIANT_BOOL* done) override;
  HRESULT RemoveAll(VARIANT_BOOL* done) override;

  // ---- IZEBDcacheHandler ----
  HRESULT GetRangeObject(LONG index, IUnknown** object) override;
  HRESULT Load(IUnknown* storage) override;
  HRESULT Save(IUnknown* storage) override;

  // ---- for the core and the port ----
  void Clear();
  size_t GetEntryCount();
  // The entry at index; null past the end. The pointer is valid until the list changes.
  const Entry* GetEntry(size_t index);

 private:
  HRESULT GetWord(LONG index, VARIANT* value, bool second);

  std::vector<Entry> m_entries;
};
