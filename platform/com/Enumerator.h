// Enumerators over a snapshot: IEnumVARIANT, IEnumUnknown, IEnumConnections,
// IEnumConnectionPoints. The enumerator holds its own copies (and references), plus a reference
// on the owner object when one is given.
//
//   std::vector<platform::Variant> items = ...;
//   ComPtr<IEnumVARIANT> e;
//   hr = platform::CreateEnumerator<IEnumVARIANT>(items, GetUnknown(), &e);
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/com/StdInterfaces.h"
#include "platform/com/Variant.h"

namespace platform {

namespace detail {

// How an item is held in the snapshot and copied out to the caller.
template <class Item>
struct EnumItemTraits;

template <>
struct EnumItemTraits<VARIANT> {
  using Held = Variant;
  static Held Hold(const VARIANT& v) { return Variant(v); }
  static HRESULT CopyOut(const Held& h, VARIANT* out) { return h.CopyTo(out); }
  static void Clear(VARIANT* out) { VariantClear(out); }
};

template <class I>
struct EnumItemTraits<I*> {
  using Held = ComPtr<I>;
  static Held Hold(I* p) { return ComPtr<I>(p); }
  static HRESULT CopyOut(const Held& h, I** out) { return h.CopyTo(out); }
  static void Clear(I** out) {
    if (*out) (*out)->Release();
    *out = nullptr;
  }
};

template <>
struct EnumItemTraits<CONNECTDATA> {
  struct Held {
    ComPtr<IUnknown> unk;
    DWORD cookie;
  };
  static Held Hold(const CONNECTDATA& c) { return {ComPtr<IUnknown>(c.pUnk), c.dwCookie}; }
  static HRESULT CopyOut(const Held& h, CONNECTDATA* out) {
    out->dwCookie = h.cookie;
    return h.unk.CopyTo(&out->pUnk);
  }
  static void Clear(CONNECTDATA* out) {
    if (out->pUnk) out->pUnk->Release();
    out->pUnk = nullptr;
  }
};

template <class Itf>
struct EnumItemOf;
template <> struct EnumItemOf<IEnumVARIANT> { using type = VARIANT; };
template <> struct EnumItemOf<IEnumUnknown> { using type = IUnknown*; };
template <> struct EnumItemOf<IEnumConnections> { using type = CONNECTDATA; };
template <> struct EnumItemOf<IEnumConnectionPoints> { using type = IConnectionPoint*; };

}  // namespace detail

template <class Itf>
class Enumerator : public ObjectRoot, public Itf {
 public:
  using Item = typename detail::EnumItemOf<Itf>::type;
  using Traits = detail::EnumItemTraits<Item>;
  using Snapshot = std::vector<typename Traits::Held>;

  Enumerator(std::shared_ptr<const Snapshot> items, IUnknown* owner, size_t position = 0)
      : items_(std::move(items)), owner_(owner), pos_(position) {}

  BEGIN_COM_MAP(Enumerator)
    COM_INTERFACE_ENTRY(Itf)
  END_COM_MAP()

  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    auto lock = LockObject();
    ULONG n = 0;
    for (; n < count && pos_ < items_->size(); ++n, ++pos_) {
      HRESULT hr = Traits::CopyOut((*items_)[pos_], &out[n]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) Traits::Clear(&out[i]);
        pos_ -= n;
        return hr;
      }
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (count == 0) return E_INVALIDARG;
    auto lock = LockObject();
    const size_t left = items_->size() - pos_;
    if (count > left) {
      pos_ = items_->size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    auto lock = LockObject();
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Itf** clone) override {
    if (!clone) return E_POINTER;
    auto lock = LockObject();
    return Creator<Enumerator>::CreateInstance(nullptr, IidOf<Itf>(), reinterpret_cast<void**>(clone), items_,
                                               owner_.Get(), pos_);
  }

 private:
  std::shared_ptr<const Snapshot> items_;
  ComPtr<IUnknown> owner_;
  size_t pos_;
};

// An enumerator over copies of items (VARIANTs, interface pointers or CONNECTDATA).
template <class Itf, class Range>
HRESULT CreateEnumerator(const Range& items, IUnknown* owner, Itf** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  using E = Enumerator<Itf>;
  try {
    auto snapshot = std::make_shared<typename E::Snapshot>();
    for (const auto& item : items) snapshot->push_back(E::Traits::Hold(item));
    return Creator<E>::CreateInstance(nullptr, IidOf<Itf>(), reinterpret_cast<void**>(out),
                                      std::shared_ptr<const typename E::Snapshot>(std::move(snapshot)), owner,
                                      size_t{0});
  } catch (...) {
    return HResultFromCurrentException();
  }
}

}  // namespace platform
