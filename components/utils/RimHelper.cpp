/*
 * Forwards each interface method to one numbered member of an automation object that lives for
 * that call alone. The public methods check their pointers, take the object lock and run the rest
 * under platform::Guarded. There Call fills a local Variant, which the method turns into its own
 * output value and HRESULT. No result is kept here between calls, so the methods can be used in
 * any order.
 */
#include "components/utils/RimHelper.h"

namespace krvutils {

namespace {
constexpr const char* kRimHelperSource = "ZEB.RimHelper";
}

bool CoRimHelper::Call(DISPID id, WORD flags, std::vector<platform::Variant> args, platform::Variant* result) {
  platform::ComPtr<IDispatch> service;
  if (FAILED(CoCreateInstance(CLSID_RimService, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service)))) return false;
  VARIANT out{};
  // out starts zeroed, which is VT_EMPTY, and goes to result before hr is looked at. When the
  // object cannot be created, result is not touched at all.
  const HRESULT hr = platform::InvokeDispatch(service, id, flags, args, &out);
  result->Attach(&out);
  return SUCCEEDED(hr);
}

HRESULT CoRimHelper::GetText(BSTR* text) {
  auto lock = LockObject();
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    if (!Call(1, DISPATCH_PROPERTYGET, {}, &v)) return S_FALSE;
    // A null text is accepted: the HRESULT alone then tells whether the property could be read.
    return text ? platform::Bstr(v.ToUtf8()).CopyTo(text) : S_OK;
  });
}

HRESULT CoRimHelper::Query(BSTR text, LONG number, LONG* result) {
  if (!text || !*text || number == 0) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    if (!Call(2, DISPATCH_METHOD, {platform::Variant(platform::BstrToUtf8(text)), platform::Variant(number)}, &v)) {
      return S_FALSE;
    }
    const LONG n = v.ToInt32();
    // Zero and negative numbers count as no answer: 5 is stored with S_OK, while 0 returns S_FALSE
    // and leaves *result alone.
    if (n <= 0) return S_FALSE;
    if (result) *result = n;
    return S_OK;
  });
}

HRESULT CoRimHelper::Check(LONG number) {
  auto lock = LockObject();
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    return Call(3, DISPATCH_METHOD, {platform::Variant(number)}, &v) && v.ToInt32() != 0 ? S_OK : S_FALSE;
  });
}

HRESULT CoRimHelper::GetObject(BSTR text, IDispatch** object) {
  if (!text || !*text) return E_INVALIDARG;
  // The caller must pass a pointer already set to null, so that no reference it still holds is
  // overwritten.
  if (!object || *object) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    if (!Call(4, DISPATCH_METHOD, {platform::Variant(platform::BstrToUtf8(text))}, &v)) return S_FALSE;
    const VARIANT& raw = v;
    // Only a non-null VT_DISPATCH is taken. The AddRef below gives the caller a reference of its
    // own, apart from the one in v.
    if (raw.vt != VT_DISPATCH || !raw.pdispVal) return S_FALSE;
    *object = raw.pdispVal;
    (*object)->AddRef();
    return S_OK;
  });
}

HRESULT CoRimHelper::GetNumber(LONG* number) {
  if (!number) return E_POINTER;
  auto lock = LockObject();
  // A failed call still returns S_OK, with -1 as the number, so callers must test the value.
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    *number = Call(5, DISPATCH_PROPERTYGET, {}, &v) ? v.ToInt32() : -1;
    return S_OK;
  });
}

HRESULT CoRimHelper::GetTextOf(LONG number, BSTR* text) {
  if (!text) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kRimHelperSource, [&] {
    platform::Variant v;
    // A failed call and an empty answer end alike: text receives an empty string and the result is
    // S_FALSE.
    const std::string result = Call(6, DISPATCH_METHOD, {platform::Variant(number)}, &v) ? v.ToUtf8() : std::string();
    const HRESULT hr = platform::Bstr(result).CopyTo(text);
    return FAILED(hr) ? hr : result.empty() ? S_FALSE : S_OK;
  });
}

}  // namespace krvutils
