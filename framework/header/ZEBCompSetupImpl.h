// The setup and info objects of a component: ZEBCompSetupImpl<S> serves the settings of the
// setup item collection S to host clients (DIZEBCompSetup, IPersistZebStorage, the change events
// _DZEBCompSetupEvents); ZEBCompInfoImpl<I> serves the read-only values of the collection I
// (DIZEBCompInfo). Names are item names compared without case, nested collections included.
//
//   class CChannelInfo : public CSetupItemCollection {
//    public:
//     CChannelInfo() { m_count.Init(this, "THCount", 0, 1, FALSE, FALSE); AddItem(&m_count); }
//     CSetupItem_int m_count;
//   };
//   platform::ComPtr<ZEBCompInfoImpl<CChannelInfo>> info;
//   platform::CreateInstance(&info);
//   info->Collection().m_count.SetVariable(5);     // under info->LockObject()
//
// Every member runs under the object's own lock; events are fired after it is left, so a sink
// may call back.
#pragma once

#include "framework/header/SetupItem.h"
#include "interfaces/ZEBCompSetup.h"
#include "platform/com/Com.h"

// The members of both objects over one collection, without the object around them.
class CZEBCompSetupCore {
 public:
  explicit CZEBCompSetupCore(CSetupItemCollection& items) : m_items(items) {}

  HRESULT GetValue(BSTR name, VARIANT* value);
  // changed: set when the item (or the collection's handler) changed a value.
  HRESULT SetValue(BSTR name, const VARIANT& value, VARIANT_BOOL* done);
  HRESULT UpdateValue(BSTR name);
  // A VARIANT holding a storage node (VT_UNKNOWN or VT_DISPATCH): S_OK or S_FALSE; a text
  // E_NOTIMPL, anything else E_INVALIDARG.
  HRESULT Load(const VARIANT& storage, VARIANT_BOOL* done);
  HRESULT Save(const VARIANT& storage, VARIANT_BOOL* done);
  HRESULT LoadNode(IUnknown* node);
  HRESULT SaveNode(IUnknown* node);
  void UpdateAll() { m_items.UpdateAll(); }
  HRESULT Count(LONG* count);
  HRESULT Name(LONG index, BSTR* name);
  HRESULT ValueText(BSTR name, BSTR* text);
  HRESULT Exists(BSTR name, VARIANT_BOOL* exists);
  HRESULT EnumCount(BSTR name, LONG* count);
  HRESULT EnumValue(BSTR name, const VARIANT& choice, LONG* value);
  HRESULT EnumName(BSTR name, LONG index, BSTR* text);
  HRESULT EnumEntry(BSTR name, LONG index, BSTR* text);

 private:
  CSetupItemCollection& m_items;
};

// Runs body under lock; exceptions become E_UNEXPECTED.
template <class F>
HRESULT ZEBCompSetupGuard(std::recursive_mutex& lock, F&& body) {
  try {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The members both objects serve, over their dispatch interface D; T is the object, which gives
// its core (Core()) and its lock.
template <class T, class D>
class ZEBCompItemMembers : public platform::DispatchImpl<D> {
 public:
  HRESULT GetValue(BSTR name, VARIANT* value) override {
    return Run([&](CZEBCompSetupCore& core) { return core.GetValue(name, value); });
  }
  HRESULT Count(LONG* count) override {
    return Run([&](CZEBCompSetupCore& core) { return core.Count(count); });
  }
  HRESULT Name(LONG index, BSTR* name) override {
    return Run([&](CZEBCompSetupCore& core) { return core.Name(index, name); });
  }
  HRESULT ValueText(BSTR name, BSTR* text) override {
    return Run([&](CZEBCompSetupCore& core) { return core.ValueText(name, text); });
  }
  HRESULT Exists(BSTR name, VARIANT_BOOL* exists) override {
    return Run([&](CZEBCompSetupCore& core) { return core.Exists(name, exists); });
  }

 protected:
  template <class F>
  HRESULT Run(F&& body) {
    T& self = static_cast<T&>(*this);
    return ZEBCompSetupGuard(self.ObjectMutex(), [&] { return body(self.Core()); });
  }
};

template <class S>
class ZEBCompSetupImpl : public platform::ObjectRoot,
                         public ZEBCompItemMembers<ZEBCompSetupImpl<S>, DIZEBCompSetup>,
                         public IPersistZebStorage,
                         public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(ZEBCompSetupImpl)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(DIZEBCompSetup)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IPersistZebStorage)
  END_COM_MAP()

  // The collection; change it under LockObject().
  S& Collection() { return m_setup; }
  CZEBCompSetupCore& Core() { return m_core; }

  HRESULT SetValue(BSTR name, VARIANT value, VARIANT_BOOL* done) override {
    BOOL changed = FALSE;
    const HRESULT hr = ZEBCompSetupGuard(ObjectMutex(), [&] {
      m_setup.m_bChanged = FALSE;
      const HRESULT result = m_core.SetValue(name, value, done);
      changed = m_setup.m_bChanged;
      return result;
    });
    if (changed) m_events.Fire(1, platform::Variant(name));
    return hr;
  }
  HRESULT UpdateValue(BSTR name) override {
    BOOL changed = FALSE;
    const HRESULT hr = ZEBCompSetupGuard(ObjectMutex(), [&] {
      m_setup.m_bChanged = FALSE;
      const HRESULT result = m_core.UpdateValue(name);
      changed = m_setup.m_bChanged;
      return result;
    });
    if (changed) m_events.Fire(1, platform::Variant(name));
    return hr;
  }
  HRESULT Load(VARIANT storage, VARIANT_BOOL* done) override {
    const HRESULT hr = ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.Load(storage, done); });
    if (hr == S_OK) m_events.Fire(2);
    return hr;
  }
  HRESULT Save(VARIANT storage, VARIANT_BOOL* done) override {
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.Save(storage, done); });
  }
  HRESULT UpdateAll() override {
    const HRESULT hr = ZEBCompSetupGuard(ObjectMutex(), [&] {
      m_core.UpdateAll();
      return S_OK;
    });
    if (hr == S_OK) m_events.Fire(2);
    return hr;
  }
  HRESULT EnumCount(BSTR name, LONG* count) override {
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.EnumCount(name, count); });
  }
  HRESULT EnumValue(BSTR name, VARIANT choice, LONG* value) override {
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.EnumValue(name, choice, value); });
  }
  HRESULT EnumName(BSTR name, LONG index, BSTR* text) override {
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.EnumName(name, index, text); });
  }
  HRESULT EnumEntry(BSTR name, LONG index, BSTR* text) override {
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.EnumEntry(name, index, text); });
  }

  // IPersistZebStorage
  HRESULT Load(IUnknown* storage) override {
    if (!storage) return E_POINTER;
    const HRESULT hr = ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.LoadNode(storage); });
    if (hr == S_OK) m_events.Fire(2);
    return hr;
  }
  HRESULT Save(IUnknown* storage, LONG flags) override {
    if (!storage) return E_POINTER;
    if (flags != 0) return E_INVALIDARG;
    return ZEBCompSetupGuard(ObjectMutex(), [&] { return m_core.SaveNode(storage); });
  }

 private:
  // The collection S with the object's changed mark: every change notification of its items
  // sets it.
  class CNotifyingSetup : public S {
   public:
    WORD OnItemChanged(const char* name, WORD id) override {
      m_bChanged = TRUE;
      return S::OnItemChanged(name, id);
    }
    BOOL m_bChanged = FALSE;
  };

  CNotifyingSetup m_setup;
  CZEBCompSetupCore m_core{m_setup};
  platform::DispEventSource m_events{this, DIID__DZEBCompSetupEvents};
};

template <class I>
class ZEBCompInfoImpl : public platform::ObjectRoot, public ZEBCompItemMembers<ZEBCompInfoImpl<I>, DIZEBCompInfo> {
 public:
  BEGIN_COM_MAP(ZEBCompInfoImpl)
    COM_INTERFACE_ENTRY(DIZEBCompInfo)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The collection; change it under LockObject().
  I& Collection() { return m_info; }
  CZEBCompSetupCore& Core() { return m_core; }

 private:
  I m_info;
  CZEBCompSetupCore m_core{m_info};
};
