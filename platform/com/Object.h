// Objects: a root with reference count and recursive lock, interface maps, creation, aggregation
// and the module lock count.
//
//   class CThing : public platform::ObjectRoot, public IThing, public ISupportErrorInfo {
//    public:
//     BEGIN_COM_MAP(CThing)
//       COM_INTERFACE_ENTRY(IThing)
//       COM_INTERFACE_ENTRY(ISupportErrorInfo)
//     END_COM_MAP()
//     HRESULT DoIt() override;  // IThing
//   };
//   platform::ComPtr<CThing> thing;
//   HRESULT hr = platform::CreateInstance(&thing);
//
// The class stays abstract in IUnknown; ComObject<T> (stand-alone) or AggObject<T> (the inner
// object of an aggregate) completes it. QueryInterface for IUnknown answers the first map entry,
// so every interface of the object gives the same IUnknown.
#pragma once

#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Interface.h"

#define KRV_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace platform {

// The lock count of the module (component library or program) this code is linked into: live
// objects, class factory locks and LockServer calls. Each module has its own count.
KRV_MODULE_LOCAL LONG LockModule();
KRV_MODULE_LOCAL LONG UnlockModule();
KRV_MODULE_LOCAL LONG ModuleLockCount();

// Turns an exception in flight into an HRESULT with error info (see ErrorInfo.h).
HRESULT HResultFromCurrentException(const char* source = nullptr) noexcept;

class ObjectRoot {
 public:
  // The object's own recursive lock.
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  [[nodiscard]] std::unique_lock<std::recursive_mutex> LockObject() { return std::unique_lock(mutex_); }
  std::recursive_mutex& ObjectMutex() { return mutex_; }

  // Hooks a class may hide with its own: FinalConstruct runs after construction (a failure
  // destroys the object and is what creation returns), FinalRelease before destruction.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // The outer object's IUnknown when this object is aggregated, else nullptr.
  IUnknown* OuterUnknown() const { return outer_; }

  // Used by ComObject and AggObject.
  ULONG InternalAddRef() { return ++refs_; }
  ULONG InternalRelease() { return --refs_; }
  void SetRefsForTearDown() { refs_ = std::numeric_limits<ULONG>::max() / 2; }
  void SetOuterUnknown(IUnknown* outer) { outer_ = outer; }

 protected:
  ObjectRoot() = default;
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;

 private:
  std::atomic<ULONG> refs_{0};
  IUnknown* outer_ = nullptr;
  std::recursive_mutex mutex_;
};

namespace detail {

// One walk through an interface map for one QueryInterface call.
struct MapWalk {
  MapWalk(REFIID wanted, void** result, bool addRef)
      : iid(wanted), out(result), identity(wanted == IID_IUnknown), addRef(addRef) {}
  template <class I>
  bool Offer(REFIID entry, I* p) {
    if (!identity && !(entry == iid)) return false;
    IUnknown* u = p;
    *out = identity ? static_cast<void*>(u) : static_cast<void*>(p);
    if (addRef) u->AddRef();
    return true;
  }
  REFIID iid;
  void** out;
  bool identity;
  bool addRef;
};

template <class T, class = void>
struct IsAggregatable : std::true_type {};
template <class T>
struct IsAggregatable<T, std::void_t<decltype(T::kAggregatable)>> : std::bool_constant<T::kAggregatable> {};

}  // namespace detail

}  // namespace platform

// The interface map. Entries are looked at in order; the first entry is the object's IUnknown.
#define BEGIN_COM_MAP(Class)                                                    \
 public:                                                                        \
  HRESULT QueryInterface(REFIID iid, void** object) override = 0;              \
  ULONG AddRef() override = 0;                                                  \
  ULONG Release() override = 0;                                                 \
  /* The object's own IUnknown (no reference added). */                        \
  IUnknown* GetUnknown() {                                                      \
    void* krvUnk = nullptr;                                                     \
    Class::InternalQueryInterface(IID_IUnknown, &krvUnk, false);                \
    return static_cast<IUnknown*>(krvUnk);                                      \
  }                                                                             \
  /* The outer object's IUnknown when aggregated, else the own one. */         \
  IUnknown* GetControllingUnknown() {                                           \
    return OuterUnknown() ? OuterUnknown() : GetUnknown();                      \
  }                                                                             \
  HRESULT InternalQueryInterface(REFIID krvIid, void** krvOut, bool krvAddRef = true) { \
    if (!krvOut) return E_POINTER;                                              \
    *krvOut = nullptr;                                                          \
    ::platform::detail::MapWalk krvMap(krvIid, krvOut, krvAddRef);

// The interface I, answered for IidOf<I>().
#define COM_INTERFACE_ENTRY(I) \
  if (krvMap.Offer(::platform::IidOf<I>(), static_cast<I*>(this))) return S_OK;
// Interface I reached through the base Via (I is a base of several of the class's interfaces).
#define COM_INTERFACE_ENTRY2(I, Via) \
  if (krvMap.Offer(::platform::IidOf<I>(), static_cast<I*>(static_cast<Via*>(this)))) return S_OK;
// An explicit IID answered with interface I.
#define COM_INTERFACE_ENTRY_IID(iidValue, I) \
  if (krvMap.Offer(iidValue, static_cast<I*>(this))) return S_OK;
// One IID answered by an aggregated inner object (its non-delegating IUnknown in punk).
#define COM_INTERFACE_ENTRY_AGGREGATE(iidValue, punk)             \
  if (!krvMap.identity && krvIid == (iidValue))                   \
    return (punk) ? (punk)->QueryInterface(krvIid, krvOut) : E_NOINTERFACE;
// Every IID not answered so far goes to the aggregated inner object.
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                    \
  if (!krvMap.identity && (punk)) {                                                  \
    HRESULT krvHr = (punk)->QueryInterface(krvIid, krvOut);                          \
    if (SUCCEEDED(krvHr)) return krvHr;                                              \
  }
// A member function HRESULT func(REFIID, void**) asked for every IID not answered so far; S_OK
// ends the search.
#define COM_INTERFACE_ENTRY_FUNC_BLIND(func)                         \
  if (!krvMap.identity) {                                            \
    HRESULT krvHr = func(krvIid, krvOut);                            \
    if (krvHr == S_OK) return krvHr;                                 \
    *krvOut = nullptr;                                               \
  }
// The map of a base class that has its own.
#define COM_INTERFACE_ENTRY_CHAIN(Base)                              \
  {                                                                  \
    HRESULT krvHr = Base::InternalQueryInterface(krvIid, krvOut, krvAddRef); \
    if (SUCCEEDED(krvHr)) return krvHr;                              \
  }
#define END_COM_MAP()   \
  return E_NOINTERFACE; \
  }

// Inside a class: creation with an outer unknown fails with CLASS_E_NOAGGREGATION.
#define DECLARE_NOT_AGGREGATABLE(Class) static constexpr bool kAggregatable = false;

namespace platform {

// A stand-alone object.
template <class T>
class ComObject final : public T {
 public:
  template <class... A>
  explicit ComObject(A&&... args) : T(std::forward<A>(args)...) {
    LockModule();
  }
  ~ComObject() { UnlockModule(); }

  HRESULT QueryInterface(REFIID iid, void** object) override { return this->InternalQueryInterface(iid, object); }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG n = this->InternalRelease();
    if (n == 0) {
      this->SetRefsForTearDown();  // AddRef/Release inside FinalRelease must not delete twice
      this->FinalRelease();
      delete this;
    }
    return n;
  }
};

// The object inside an aggregate: its interfaces hand IUnknown calls to the outer object.
template <class T>
class ContainedObject final : public T {
 public:
  template <class... A>
  explicit ContainedObject(IUnknown* outer, A&&... args) : T(std::forward<A>(args)...) {
    this->SetOuterUnknown(outer);
  }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return this->OuterUnknown()->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return this->OuterUnknown()->AddRef(); }
  ULONG Release() override { return this->OuterUnknown()->Release(); }
};

// The non-delegating IUnknown of an aggregated object. The outer object holds it and releases
// it when the outer object dies, which destroys the inner object.
template <class T>
class AggObject final : public IUnknown {
 public:
  template <class... A>
  explicit AggObject(IUnknown* outer, A&&... args) : inner_(outer, std::forward<A>(args)...) {
    LockModule();
  }
  ~AggObject() { UnlockModule(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_.InternalQueryInterface(iid, object);
  }
  ULONG AddRef() override { return inner_.InternalAddRef(); }
  ULONG Release() override {
    const ULONG n = inner_.InternalRelease();
    if (n == 0) {
      inner_.SetRefsForTearDown();
      inner_.FinalRelease();
      delete this;
    }
    return n;
  }
  T* Inner() { return &inner_; }

 private:
  ContainedObject<T> inner_;
};

namespace detail {
// Runs FinalConstruct under a protecting reference, then hands out the interface asked for.
template <class Obj, class Unk>
HRESULT Finish(Obj* obj, Unk* unknown, REFIID iid, void** out) {
  unknown->AddRef();
  HRESULT hr;
  try {
    hr = obj->FinalConstruct();
  } catch (...) {
    hr = HResultFromCurrentException();
  }
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(iid, out);
  unknown->Release();  // destroys the object when nothing took a reference
  return hr;
}
}  // namespace detail

// Creation as a class factory does it: aggregated when outer is given (the caller must then
// ask for IUnknown and gets the non-delegating one).
template <class T>
struct Creator {
  template <class... A>
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out, A&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      if (outer) {
        if constexpr (!detail::IsAggregatable<T>::value) {
          return CLASS_E_NOAGGREGATION;
        } else {
          if (!(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
          auto* agg = new AggObject<T>(outer, std::forward<A>(args)...);
          return detail::Finish(agg->Inner(), agg, iid, out);
        }
      }
      auto* obj = new ComObject<T>(std::forward<A>(args)...);
      IUnknown* unknown = obj->GetUnknown();
      return detail::Finish(obj, unknown, iid, out);
    } catch (...) {
      return HResultFromCurrentException();
    }
  }
};

// Creates a stand-alone object and hands out one reference to it:
//   ComPtr<CThing> thing; HRESULT hr = platform::CreateInstance(&thing, constructorArgs...);
template <class T, class... A>
HRESULT CreateInstance(T** out, A&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComObject<T>* obj;
  try {
    obj = new ComObject<T>(std::forward<A>(args)...);
  } catch (...) {
    return HResultFromCurrentException();
  }
  obj->AddRef();
  HRESULT hr;
  try {
    hr = obj->FinalConstruct();
  } catch (...) {
    hr = HResultFromCurrentException();
  }
  if (FAILED(hr)) {
    obj->Release();
    return hr;
  }
  *out = obj;
  return S_OK;
}

}  // namespace platform
