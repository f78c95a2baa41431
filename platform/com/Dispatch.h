// IDispatch without type libraries. Each dual interface has one static table of its members
// (name, DISPID, kind, invoker), shared by every object that implements it. The invokers are
// made from the interface's member functions; argument and result types come from their
// signatures.
//
//   // in the interface's header, after IThing:
//   KRV_DISPATCH_TABLE(IThing);
//   // in one source file:
//   KRV_DISPATCH_TABLE(IThing) {
//     static const platform::DispatchTable table{
//         platform::DispGet("Name", 1, &IThing::get_Name),
//         platform::DispPut("Name", 1, &IThing::put_Name),
//         platform::DispMethod("Add", 2, &IThing::Add)};  // HRESULT Add(LONG, BSTR, double, LONG* result)
//     return table;
//   }
//   // the object:
//   class CThing : public platform::ObjectRoot, public platform::DispatchImpl<IThing> { ... };
//
// Parameter types: the integer widths, FLOAT, DOUBLE, VARIANT_BOOL, BSTR, VARIANT (by value or
// const&), VARIANT* (a copy of the argument), SAFEARRAY* and interface pointers (asked for with
// QueryInterface). A method's last parameter is its result when it is a pointer to one of these
// value types (LONG*, BSTR*, VARIANT*, VARIANT_BOOL*, SAFEARRAY**, IDispatch**, ...). A property get's last parameter is its value; a
// property put's last parameter is the value put. Parameters before them are positional
// arguments; trailing VARIANT parameters may be left out (they arrive as VT_ERROR with
// DISP_E_PARAMNOTFOUND).
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"

namespace platform {

enum class DispKind : WORD {
  Method = DISPATCH_METHOD,
  Get = DISPATCH_PROPERTYGET,
  Put = DISPATCH_PROPERTYPUT,
  PutRef = DISPATCH_PROPERTYPUTREF,
};

struct DispatchEntry {
  std::string name;
  DISPID id;
  DispKind kind;
  // Calls the member on the object (an I* passed as void*). argErr gets the index into rgvarg
  // of an argument that did not convert; called tells whether the member itself ran.
  std::function<HRESULT(void* object, DISPPARAMS* params, VARIANT* result, UINT* argErr, bool* called)> invoke;
};

class DispatchTable {
 public:
  DispatchTable(std::initializer_list<DispatchEntry> entries) : entries_(entries) {}
  explicit DispatchTable(std::vector<DispatchEntry> entries) : entries_(std::move(entries)) {}

  // Member names are matched without regard to case; parameter names are not known.
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) const;
  // Calls the member for id and flags on object. A failed call fills excepInfo from the
  // thread's error info and returns DISP_E_EXCEPTION.
  HRESULT Invoke(void* object, DISPID id, REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) const;
  const DispatchEntry* Find(DISPID id, WORD flags) const;
  const std::vector<DispatchEntry>& Entries() const { return entries_; }

 private:
  std::vector<DispatchEntry> entries_;
};

// The table of interface (or sink class) I, as KRV_DISPATCH_TABLE(I) defines it.
template <class I>
const DispatchTable& DispatchTableOf() {
  return KrvDispatchTableOf(std::type_identity<I>{});
}

}  // namespace platform

#define KRV_DISPATCH_TABLE(Itf) const ::platform::DispatchTable& KrvDispatchTableOf(std::type_identity<Itf>)

namespace platform {

namespace detail {

template <class T>
inline constexpr bool kIsInterfacePtr =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>;

// How a value of type T sits in a VARIANT.
template <class T, class = void>
struct DispValue {
  static constexpr bool kSupported = false;
};

template <VARTYPE V, class T, T VARIANT::*Field>
struct ScalarValue {
  static constexpr bool kSupported = true;
  static constexpr VARTYPE kVt = V;
  static T Extract(const VARIANT& v) { return v.*Field; }
  static void Store(T value, VARIANT* out) {
    out->vt = V;
    out->*Field = value;
  }
  static void Free(T&) {}
};

template <> struct DispValue<char> : ScalarValue<VT_I1, CHAR, &VARIANT::cVal> {};
template <> struct DispValue<BYTE> : ScalarValue<VT_UI1, BYTE, &VARIANT::bVal> {};
template <> struct DispValue<SHORT> : ScalarValue<VT_I2, SHORT, &VARIANT::iVal> {};
template <> struct DispValue<USHORT> : ScalarValue<VT_UI2, USHORT, &VARIANT::uiVal> {};
template <> struct DispValue<LONG> : ScalarValue<VT_I4, LONG, &VARIANT::lVal> {};
template <> struct DispValue<ULONG> : ScalarValue<VT_UI4, ULONG, &VARIANT::ulVal> {};
template <> struct DispValue<LONGLONG> : ScalarValue<VT_I8, LONGLONG, &VARIANT::llVal> {};
template <> struct DispValue<ULONGLONG> : ScalarValue<VT_UI8, ULONGLONG, &VARIANT::ullVal> {};
template <> struct DispValue<FLOAT> : ScalarValue<VT_R4, FLOAT, &VARIANT::fltVal> {};
template <> struct DispValue<DOUBLE> : ScalarValue<VT_R8, DOUBLE, &VARIANT::dblVal> {};
template <> struct DispValue<VARIANT_BOOL> : ScalarValue<VT_BOOL, VARIANT_BOOL, &VARIANT::boolVal> {};

template <>
struct DispValue<BSTR> {
  static constexpr bool kSupported = true;
  static constexpr VARTYPE kVt = VT_BSTR;
  static BSTR Extract(const VARIANT& v) { return v.bstrVal; }
  static void Store(BSTR value, VARIANT* out) {
    out->vt = VT_BSTR;
    out->bstrVal = value;
  }
  static void Free(BSTR& value) {
    SysFreeString(value);
    value = nullptr;
  }
};

template <class T>
struct DispValue<T, std::enable_if_t<kIsInterfacePtr<T>>> {
  using I = std::remove_pointer_t<T>;
  static constexpr bool kSupported = true;
  static constexpr VARTYPE kVt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
  static T Extract(const VARIANT& v) { return static_cast<T>(v.punkVal); }
  static void Store(T value, VARIANT* out) {
    out->vt = kVt;
    if constexpr (std::is_base_of_v<IDispatch, I>)
      out->pdispVal = static_cast<IDispatch*>(value);
    else
      out->punkVal = static_cast<IUnknown*>(value);
  }
  static void Free(T& value) {
    if (value) value->Release();
    value = nullptr;
  }
};

template <>
struct DispValue<SAFEARRAY*> {
  static constexpr bool kSupported = true;
  static SAFEARRAY* Extract(const VARIANT& v) { return (v.vt & VT_ARRAY) ? v.parray : nullptr; }
  static void Store(SAFEARRAY* value, VARIANT* out) {
    VARTYPE element = VT_VARIANT;
    if (value) SafeArrayGetVartype(value, &element);
    out->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    out->parray = value;
  }
  static void Free(SAFEARRAY*& value) {
    SafeArrayDestroy(value);
    value = nullptr;
  }
};

// A positional or put argument of parameter type P, held in a Variant while the call runs.
template <class P>
struct InArg {
  using Raw = std::remove_cv_t<std::remove_reference_t<P>>;
  static constexpr bool kIsVariant = std::is_same_v<Raw, VARIANT>;
  // VARIANT* before the last parameter: the callee sees a copy of the argument.
  static constexpr bool kIsVariantPtr = std::is_same_v<Raw, VARIANT*>;
  static constexpr bool kIsArray = std::is_same_v<Raw, SAFEARRAY*>;
  static constexpr bool kSupported = kIsVariant || kIsVariantPtr || DispValue<Raw>::kSupported;

  static HRESULT Load(const VARIANT& src, Variant& held) {
    if constexpr (kIsVariant || kIsVariantPtr) {
      return VariantCopyInd(&held, &src);
    } else if constexpr (kIsArray) {
      HRESULT hr = VariantCopyInd(&held, &src);
      if (FAILED(hr)) return hr;
      if (held.vt == VT_EMPTY || (held.vt & VT_ARRAY)) return S_OK;
      held.Clear();
      return DISP_E_TYPEMISMATCH;
    } else if constexpr (kIsInterfacePtr<Raw>) {
      Variant value;
      HRESULT hr = VariantCopyInd(&value, &src);
      if (FAILED(hr)) return hr;
      if (value.vt == VT_EMPTY || value.vt == VT_NULL ||
          ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && !value.punkVal))
        return S_OK;  // a null object
      if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      void* p = nullptr;
      if (FAILED(value.punkVal->QueryInterface(IidOf<std::remove_pointer_t<Raw>>(), &p))) return DISP_E_TYPEMISMATCH;
      held.vt = VT_UNKNOWN;
      held.punkVal = static_cast<IUnknown*>(static_cast<std::remove_pointer_t<Raw>*>(p));
      return S_OK;
    } else {
      return VariantChangeType(&held, &src, 0, DispValue<Raw>::kVt);
    }
  }
  static decltype(auto) Pass(Variant& held) {
    if constexpr (kIsVariantPtr) {
      return static_cast<VARIANT*>(&held);
    } else if constexpr (kIsArray) {
      return (held.vt & VT_ARRAY) ? held.parray : static_cast<SAFEARRAY*>(nullptr);
    } else if constexpr (kIsVariant) {
      if constexpr (std::is_reference_v<P>)
        return static_cast<const VARIANT&>(held);
      else
        return static_cast<VARIANT>(held);  // a bitwise view; the callee does not own it
    } else if constexpr (kIsInterfacePtr<Raw>) {
      return static_cast<Raw>(held.punkVal);
    } else {
      return DispValue<Raw>::Extract(held);
    }
  }
};

// The result parameter T* of a get or method.
template <class P>
struct OutArg {
  static constexpr bool kSupported = false;
};
template <class T>
struct OutArg<T*> {
  static constexpr bool kIsVariant = std::is_same_v<T, VARIANT>;
  static constexpr bool kSupported = kIsVariant || DispValue<T>::kSupported;
  using Held = std::conditional_t<kIsVariant, Variant, T>;
  static Held Make() { return Held{}; }
  static T* Pass(Held& held) { return &held; }
  static void Store(Held& held, VARIANT* out) {
    if constexpr (kIsVariant) {
      held.Detach(out);
    } else {
      DispValue<T>::Store(held, out);
      held = T{};
    }
  }
  static void Free(Held& held) {
    if constexpr (!kIsVariant) DispValue<T>::Free(held);
  }
};

template <class... P>
struct LastOf {
  using type = void;
};
template <class P>
struct LastOf<P> {
  using type = P;
};
template <class P, class Q, class... R>
struct LastOf<P, Q, R...> : LastOf<Q, R...> {};

HRESULT CheckArgCount(const DISPPARAMS* params, DispKind kind, UINT needed, UINT optionalTail);

template <class I, class Fn, class... P>
struct Invoker {
  template <bool HasResult>
  static HRESULT Call(Fn fn, DispKind kind, void* object, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                      bool* called) {
    constexpr size_t kIn = sizeof...(P) - (HasResult ? 1 : 0);
    return CallIn<HasResult>(fn, kind, static_cast<I*>(object), params, result, argErr, called,
                             std::make_index_sequence<kIn>{});
  }

 private:
  template <size_t K>
  using Param = std::tuple_element_t<K, std::tuple<P...>>;

  // Trailing VARIANT parameters that may be left out.
  template <size_t... K>
  static constexpr UINT OptionalTail(std::index_sequence<K...>) {
    constexpr bool isVariant[] = {InArg<Param<K>>::kIsVariant..., false};
    UINT n = 0;
    for (size_t i = sizeof...(K); i > 0 && isVariant[i - 1]; --i) ++n;
    return n;
  }

  template <bool HasResult, size_t... K>
  static HRESULT CallIn(Fn fn, DispKind kind, I* object, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                        bool* called, std::index_sequence<K...> seq) {
    constexpr UINT kIn = sizeof...(K);
    (void)argErr;
    static_assert((InArg<Param<K>>::kSupported && ... && true), "unsupported parameter type in a dispatch table");
    HRESULT hr = CheckArgCount(params, kind, kIn, OptionalTail(seq));
    if (FAILED(hr)) return hr;
    Variant held[kIn + 1];
    const UINT given = params->cArgs;
    // Argument K is rgvarg[given - 1 - K]; arguments left out stay "not found".
    for (UINT k = 0; k < kIn; ++k) {
      if (k >= given) {
        held[k].vt = VT_ERROR;
        held[k].scode = DISP_E_PARAMNOTFOUND;
      }
    }
    HRESULT loadHr = S_OK;
    ((loadHr = SUCCEEDED(loadHr) && K < given ? LoadOne<K>(params, given, held[K], argErr) : loadHr), ...);
    if (FAILED(loadHr)) return loadHr;
    *called = true;
    if constexpr (HasResult) {
      using Out = OutArg<std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>>;
      auto out = Out::Make();
      hr = (object->*fn)(InArg<Param<K>>::Pass(held[K])..., Out::Pass(out));
      if (SUCCEEDED(hr) && result)
        Out::Store(out, result);
      else
        Out::Free(out);
      return hr;
    } else {
      return (object->*fn)(InArg<Param<K>>::Pass(held[K])...);
    }
  }

  template <size_t K>
  static HRESULT LoadOne(DISPPARAMS* params, UINT given, Variant& held, UINT* argErr) {
    const UINT index = given - 1 - static_cast<UINT>(K);
    HRESULT hr = InArg<Param<K>>::Load(params->rgvarg[index], held);
    if (FAILED(hr)) {
      if (argErr) *argErr = index;
      return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
};

template <bool HasResult, class I, class... P>
DispatchEntry MakeEntry(const char* name, DISPID id, DispKind kind, HRESULT (I::*fn)(P...)) {
  using Fn = HRESULT (I::*)(P...);
  DispatchEntry e{name, id, kind, {}};
  e.invoke = [fn, kind](void* o, DISPPARAMS* p, VARIANT* r, UINT* a, bool* c) {
    return Invoker<I, Fn, P...>::template Call<HasResult>(fn, kind, o, p, r, a, c);
  };
  return e;
}

}  // namespace detail

// A method; its last parameter is the result when it is a pointer to a value type.
template <class I, class... P>
DispatchEntry DispMethod(const char* name, DISPID id, HRESULT (I::*fn)(P...)) {
  using Last = typename detail::LastOf<P...>::type;
  constexpr bool hasResult = detail::OutArg<Last>::kSupported;
  return detail::MakeEntry<hasResult>(name, id, DispKind::Method, fn);
}

// A property get: the last parameter receives the value.
template <class I, class... P>
DispatchEntry DispGet(const char* name, DISPID id, HRESULT (I::*fn)(P...)) {
  static_assert(sizeof...(P) > 0, "a property get needs a parameter for its value");
  static_assert(detail::OutArg<typename detail::LastOf<P...>::type>::kSupported, "unsupported property type");
  return detail::MakeEntry<true>(name, id, DispKind::Get, fn);
}

// A property put (or putref): the last parameter is the value.
template <class I, class... P>
DispatchEntry DispPut(const char* name, DISPID id, HRESULT (I::*fn)(P...)) {
  static_assert(sizeof...(P) > 0, "a property put needs a parameter for its value");
  return detail::MakeEntry<false>(name, id, DispKind::Put, fn);
}
template <class I, class... P>
DispatchEntry DispPutRef(const char* name, DISPID id, HRESULT (I::*fn)(P...)) {
  return detail::MakeEntry<false>(name, id, DispKind::PutRef, fn);
}

// The type information members of an IDispatch without a type library.
template <class Base>
class NoTypeInfo : public Base {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
};

// IDispatch for the dual interface I, from I's table. GetTypeInfoCount answers 0.
template <class I>
class DispatchImpl : public NoTypeInfo<I> {
 public:
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchTableOf<I>().GetIDsOfNames(iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    return DispatchTableOf<I>().Invoke(static_cast<I*>(this), id, iid, flags, params, result, excepInfo, argErr);
  }
};

// IDispatch for an event sink class T whose table (KRV_DISPATCH_TABLE(T)) names its handlers.
// Events the table does not list are accepted and ignored. Answer the event interface's IID
// with COM_INTERFACE_ENTRY_IID(DIID_Events, IDispatch).
template <class T>
class DispEventSinkImpl : public NoTypeInfo<IDispatch> {
 public:
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchTableOf<T>().GetIDsOfNames(iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    const DispatchTable& table = DispatchTableOf<T>();
    if (!table.Find(id, flags)) return S_OK;
    return table.Invoke(static_cast<T*>(this), id, iid, flags, params, result, excepInfo, argErr);
  }
};

// Calls a member through IDispatch with C++ values as positional arguments (first argument
// first): platform::InvokeMethod(disp, id, &result, Variant(1), Variant("x")).
HRESULT InvokeDispatch(IDispatch* disp, DISPID id, WORD flags, std::vector<Variant>& args, VARIANT* result,
                       EXCEPINFO* excepInfo = nullptr);
template <class... A>
HRESULT InvokeMethod(IDispatch* disp, DISPID id, VARIANT* result, A&&... args) {
  std::vector<Variant> list;
  (list.emplace_back(std::forward<A>(args)), ...);
  return InvokeDispatch(disp, id, DISPATCH_METHOD, list, result);
}
// Calls by name (looked up with GetIDsOfNames).
HRESULT InvokeByName(IDispatch* disp, std::string_view name, WORD flags, std::vector<Variant>& args,
                     VARIANT* result, EXCEPINFO* excepInfo = nullptr);
// Clears the texts of an EXCEPINFO.
void ClearExcepInfo(EXCEPINFO* info);

}  // namespace platform
