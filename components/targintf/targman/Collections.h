// The collections of the target model (targets of the manager, MCUs of a target or copies of an
// MCU, cores of an MCU or slaves of a core, memory devices of an MCU): each forwards every
// request to its source object's members, so it always shows the source's current content.
// The source creates its collection on first request, keeps a reference to it and hands it a
// reference to itself; its Cleanup breaks the cycle by detaching the collection.
#pragma once

#include <functional>

#include "components/targintf/targman/TargManSupport.h"

namespace targman {

template <class DI>
class CoCollection : public platform::ObjectRoot, public platform::DispatchImpl<DI> {
 public:
  BEGIN_COM_MAP(CoCollection)
    COM_INTERFACE_ENTRY(DI)
    COM_INTERFACE_ENTRY2(IDispatch, DI)
  END_COM_MAP()

  using ItemFn = std::function<HRESULT(VARIANT, IDispatch**)>;
  using CountFn = std::function<HRESULT(LONG*)>;
  using EnumFn = std::function<HRESULT(IUnknown**)>;

  // Takes a reference to the source (held) and the three forwarders; replaces an earlier source.
  void Attach(IUnknown* source, ItemFn item, CountFn count, EnumFn newEnum) {
    auto lock = this->LockObject();
    m_source = source;
    m_item = std::move(item);
    m_count = std::move(count);
    m_enum = std::move(newEnum);
  }
  void Detach() {
    platform::ComPtr<IUnknown> released;
    {
      auto lock = this->LockObject();
      released = std::move(m_source);
      m_item = nullptr;
      m_count = nullptr;
      m_enum = nullptr;
    }
  }

  HRESULT Item(VARIANT key, IDispatch** item) override {
    if (!item) return E_NOTIMPL;
    *item = nullptr;
    return Forward([&] { return m_item(key, item); });
  }
  HRESULT Count(LONG* count) override {
    if (!count) return E_NOTIMPL;
    return Forward([&] { return m_count(count); });
  }
  HRESULT Refresh() override { return S_OK; }
  HRESULT _NewEnum(IUnknown** enumerator) override {
    if (!enumerator) return E_NOTIMPL;
    *enumerator = nullptr;
    return Forward([&] { return m_enum(enumerator); });
  }

 private:
  template <class F>
  HRESULT Forward(F&& call) {
    auto lock = this->LockObject();
    if (!m_source) return S_FALSE;
    return Guarded(call);
  }

  platform::ComPtr<IUnknown> m_source;
  ItemFn m_item;
  CountFn m_count;
  EnumFn m_enum;
};

using CoTargetCollection = CoCollection<DIZEBTargetCollection>;
using CoMcuCollection = CoCollection<DIZEBMcuCollection>;
using CoCoreCollection = CoCollection<DIZEBCoreCollection>;
using CoMemDevCollection = CoCollection<DIZEBMemDevCollection>;

// The collection slot of a source object: created on first request with the forwarders,
// detached and released by the source's Cleanup.
template <class C>
class CCollectionSlot {
 public:
  CCollectionSlot() = default;
  CCollectionSlot(const CCollectionSlot&) = delete;
  CCollectionSlot& operator=(const CCollectionSlot&) = delete;
  ~CCollectionSlot() { Release(); }

  template <class Attach>
  HRESULT Get(IDispatch** out, Attach&& attach) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_collection) {
      platform::ComPtr<C> created;
      if (FAILED(platform::CreateInstance(&created)) || !created) return S_FALSE;
      attach(*created);
      m_collection = created;
    }
    return m_collection->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  }
  void Release() {
    if (!m_collection) return;
    platform::ComPtr<C> held = std::move(m_collection);
    held->Detach();
  }

 private:
  platform::ComPtr<C> m_collection;
};

}  // namespace targman
