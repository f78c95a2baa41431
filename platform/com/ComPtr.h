// ComPtr<T>: holds one reference on an interface (or on an object of this runtime).
#pragma once

#include <memory>
#include <utility>

#include "platform/com/Interface.h"

namespace platform {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(T* p) {
    if (p) p->AddRef();
    Reset();
    p_ = p;
    return *this;
  }
  ComPtr& operator=(const ComPtr& other) { return *this = other.p_; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }

  // For out parameters: releases what is held and gives the address to fill.
  T** operator&() {
    Reset();
    return &p_;
  }
  T** GetAddressOf() { return &p_; }
  T* const* GetAddressOf() const { return &p_; }
  T** ReleaseAndGetAddressOf() { return &(*this); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Takes over a reference without adding one; gives it up without releasing it.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // Hands a new reference to an out parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  // QueryInterface into another holder: ComPtr<IFoo> foo; hr = p.As(&foo);
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(&*out));
  }
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(&out));
    return out;
  }
  HRESULT QueryInterface(REFIID iid, void** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    return p_ ? p_->QueryInterface(iid, out) : E_POINTER;
  }

  // COM identity: two holders refer to the same object when their IUnknowns are equal.
  bool IsEqualObject(IUnknown* other) const;

 private:
  T* p_ = nullptr;
};

// The identity IUnknown of an object (no reference added beyond the holder's).
inline ComPtr<IUnknown> IdentityOf(IUnknown* p) {
  ComPtr<IUnknown> u;
  if (p) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
  return u;
}

template <class T>
bool ComPtr<T>::IsEqualObject(IUnknown* other) const {
  if (!p_ || !other) return !p_ && !other;
  return IdentityOf(p_).Get() == IdentityOf(other).Get();
}

// Queries an interface from any pointer: auto foo = platform::QueryInterface<IFoo>(unk);
template <class I>
ComPtr<I> QueryInterface(IUnknown* p) {
  ComPtr<I> out;
  if (p) p->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&out));
  return out;
}

}  // namespace platform
