/*
 * Carries an IDispatch call through a command target. COleDelegatedDispatch packs the call into a
 * list and executes it with the DISPID as command id; COleDelegatedExecDispatch unpacks such a
 * list on the receiving side and makes the real Invoke. Both depend on one layout: element 0 is
 * the dispatch pointer, element 1 the flags, and the arguments follow from element 2, last one
 * first. The wanted return type travels as the type of the output element, which also brings the
 * result back.
 */
#include "framework/commands/OleDelegatedDispatch.h"

#include <cstring>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

namespace {

// Marks a by-reference parameter within one type byte, where VT_BYREF (0x4000) would not fit: 0x43
// is VT_I4 (3) by reference and becomes 0x4003.
constexpr BYTE kByRefBit = 0x40;

bool IsByRefBase(VARTYPE base) {
  switch (base) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

// Reads the next variadic value of the type into arg; E_INVALIDARG for a type not carried.
HRESULT PackParameter(BYTE typeByte, va_list& args, CVariantArgs& arg) {
  // Each call takes one value from args, so the reads must follow the caller's order and types
  // exactly; a type that is refused takes nothing.
  const VARTYPE base = typeByte & static_cast<BYTE>(~kByRefBit);
  VARIANT v;
  VariantInit(&v);
  if (typeByte & kByRefBit) {
    if (!IsByRefBase(base)) return E_INVALIDARG;
    v.vt = static_cast<VARTYPE>(VT_BYREF | base);
    v.byref = va_arg(args, void*);
    arg.AssignVariant(v);
    return S_OK;
  }
  v.vt = base;
  switch (base) {
    case VT_I2:
    case VT_UI2:
      // Variadic arguments narrower than int arrive as int, and float arrives as double, so they
      // are fetched in the wide type and narrowed. Fetching the narrow type would be undefined
      // behaviour.
      v.uiVal = static_cast<USHORT>(va_arg(args, int));
      break;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
      v.ulVal = static_cast<ULONG>(va_arg(args, int));
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // The pointer goes in as it is, with no AddRef here.
      v.punkVal = static_cast<IUnknown*>(va_arg(args, void*));
      break;
    case VT_I1:
    case VT_UI1:
      v.bVal = static_cast<BYTE>(va_arg(args, int));
      break;
    case VT_R4:
      v.fltVal = static_cast<FLOAT>(va_arg(args, double));
      break;
    case VT_R8:
    case VT_DATE:
      v.dblVal = va_arg(args, double);
      break;
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      v.llVal = va_arg(args, LONGLONG);
      break;
    case VT_BOOL:
      // Any non-zero int becomes VARIANT_TRUE, which is -1 and not 1.
      v.boolVal = va_arg(args, int) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR: {
      const char* text = va_arg(args, const char*);
      arg = text ? text : "";  // a new string the list owns
      // An element that did not become a VT_BSTR means the string could not be made.
      return arg == VT_BSTR ? S_OK : E_OUTOFMEMORY;
    }
    case VT_VARIANT: {
      const VARIANT value = va_arg(args, VARIANT);
      arg = value;  // a string inside is duplicated
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
  arg.AssignVariant(v);
  return S_OK;
}

// Stores the value at out by type; the value gives up what the caller now owns.
HRESULT StoreResult(VARTYPE vtRet, platform::Variant& value, void* out) {
  // Cases are grouped by size, not meaning: a VT_R4 goes out as the same 32 bits through ulVal.
  // out must point to storage of the size vtRet implies.
  switch (vtRet) {
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      *static_cast<USHORT*>(out) = value.uiVal;
      return S_OK;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
      *static_cast<ULONG*>(out) = value.ulVal;
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      *static_cast<IUnknown**>(out) = value.punkVal;
      // VariantInit only marks the value empty and releases nothing, so the reference just stored
      // stays valid. The string and VARIANT cases rely on the same step.
      VariantInit(&value);  // the reference is the caller's
      return S_OK;
    case VT_I1:
    case VT_UI1:
      *static_cast<BYTE*>(out) = value.bVal;
      return S_OK;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      *static_cast<ULONGLONG*>(out) = value.ullVal;
      return S_OK;
    case VT_BSTR:
      *static_cast<BSTR*>(out) = value.bstrVal;
      VariantInit(&value);
      return S_OK;
    case VT_VARIANT:
      *static_cast<VARIANT*>(out) = value;
      VariantInit(&value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

}  // namespace

// ---- COleDelegatedDispatch ----

COleDelegatedDispatch::COleDelegatedDispatch(IUnknown* object, IUnknown* commandTarget)
    : m_target(commandTarget, &CMDGROUP_ZebDispatchDelegate) {
  // An object without IDispatch leaves m_dispatch null, and each later call then answers
  // E_INVALIDARG.
  if (object) object->QueryInterface(IID_PPV_ARGS(&m_dispatch));
}

HRESULT COleDelegatedDispatch::DelegatedInvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet,
                                                     const BYTE* paramTypes, ...) {
  va_list args;
  va_start(args, paramTypes);
  const HRESULT hr = DelegatedInvokeHelperV(id, flags, vtRet, pvRet, paramTypes, args);
  va_end(args);
  return hr;
}

HRESULT COleDelegatedDispatch::DelegatedInvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet,
                                                      const BYTE* paramTypes, va_list args) {
  if (!m_dispatch) return E_INVALIDARG;
  return platform::Guarded([&]() -> HRESULT {
    // paramTypes is a zero-terminated string with one byte per parameter; null means no
    // parameters.
    const long count = paramTypes ? static_cast<long>(std::strlen(reinterpret_cast<const char*>(paramTypes))) : 0;
    CVariantArray in(count + 2);
    in[0] = m_dispatch.Get();
    in[1] = static_cast<unsigned short>(flags);
    // PackParameter advances the list through a va_list reference. Where va_list is an array type,
    // the parameter args has decayed to a pointer and could not bind to it; a local copy can.
    va_list walk;
    va_copy(walk, args);
    HRESULT hr = S_OK;
    // Filled from the back, because DISPPARAMS wants the last argument first: with three
    // parameters, the first goes to in[4], the second to in[3] and the third to in[2].
    for (long i = 0; i < count && SUCCEEDED(hr); ++i) hr = PackParameter(paramTypes[i], walk, in[count + 1 - i]);
    va_end(walk);
    if (FAILED(hr)) return hr;

    CVariantArray out(1);
    if (vtRet != VT_EMPTY) {
      VARIANT request;
      VariantInit(&request);
      request.vt = vtRet;  // the type alone asks for the return type
      out[0].AssignVariant(request);
    }
    hr = m_target.DelayedExec(static_cast<DWORD>(id), &in, &out, 0);
    // A successful call that brings no value back returns here with pvRet unwritten.
    if (FAILED(hr) || vtRet == VT_EMPTY || out.GetSize() < 1 || out[0] == VT_EMPTY) return hr;

    // The returned value, with everything it holds, now belongs to this call.
    VARIANT bits;
    out[0].FillVariant(&bits);
    // The element gives up ownership and is emptied before Attach takes the same bits; otherwise
    // two holders would answer for one string or reference.
    out[0].ReleaseOwnerShip();
    out[0].AssignVariant(VARIANT{});
    platform::Variant value;
    value.Attach(&bits);
    // The receiver may answer in another type: a VT_I4 of 42 asked for as VT_BSTR is converted to
    // "42". A caller asking for VT_VARIANT takes the value in whatever type it has.
    if (vtRet != VT_VARIANT && vtRet != value.vt) {
      const HRESULT converted = value.ChangeType(vtRet);
      if (FAILED(converted)) {
        value.Clear();
        return converted;
      }
    }
    if (!pvRet) return hr;
    const HRESULT stored = StoreResult(vtRet, value, pvRet);
    // A success code other than S_OK from the call is passed on.
    return FAILED(stored) ? stored : hr;
  });
}

// ---- COleDelegatedExecDispatch ----

COleDelegatedExecDispatch::COleDelegatedExecDispatch(DWORD id, VARIANT* in, VARIANT* out)
    : m_id(static_cast<DISPID>(id)), m_in(in, FALSE), m_out(out, TRUE) {
  // Elements are taken only when present and of the expected type. Without a VT_DISPATCH in front
  // there is no object to call, and Invoke answers E_NOINTERFACE.
  if (m_in.GetSize() > 0 && m_in[0] == VT_DISPATCH) m_dispatch = static_cast<IDispatch*>(m_in[0]);
  if (m_in.GetSize() > 1 && m_in[1] == VT_UI2) m_wFlags = static_cast<unsigned short>(m_in[1]);
  // Read before the call, while the element still holds the caller's type request; VT_EMPTY means
  // no result is wanted.
  if (m_out.GetSize() > 0) m_vtRet = m_out[0].GetType();
}

HRESULT COleDelegatedExecDispatch::Invoke() {
  if (!m_dispatch) return E_NOINTERFACE;
  std::vector<VARIANT> params;  // bit copies: the input list keeps what it owns
  // The list already has the arguments in reverse, so they go into rgvarg in the order they stand.
  // The copies share strings and interfaces with m_in and must not be cleared.
  for (long i = 2; i < m_in.GetSize(); ++i) params.push_back(m_in[i].GetVariant());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS dispParams{params.empty() ? nullptr : params.data(), nullptr, static_cast<UINT>(params.size()), 0};
  // IDispatch requires the new value of a property put to be a named argument, DISPID_PROPERTYPUT.
  // It names the first entry of rgvarg, which is the caller's last parameter.
  if (m_wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    dispParams.rgdispidNamedArgs = &putId;
    dispParams.cNamedArgs = 1;
  }
  const bool wantResult = m_vtRet != VT_EMPTY;
  platform::Variant result;
  EXCEPINFO exception{};
  UINT argError = 0;
  const HRESULT hr = m_dispatch->Invoke(m_id, IID_NULL, 0, m_wFlags, &dispParams, wantResult ? &result : nullptr,
                                        &exception, &argError);
  if (SUCCEEDED(hr)) {
    if (wantResult && m_out.GetSize() > 0) {
      VARIANT bits;
      VariantInit(&bits);
      // Detach empties result, so the value has a single owner when the output element takes it
      // over.
      result.Detach(&bits);
      m_out[0].AssignVariant(bits);
      m_out[0].TakeOwnerShip();  // a string; an interface goes with the reference Invoke gave
    }
    return hr;
  }
  if (hr == DISP_E_EXCEPTION) {
    // A server may postpone filling in the exception, so this has to run before scode and the
    // strings are read.
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    const HRESULT code = FAILED(exception.scode) ? exception.scode : DISP_E_EXCEPTION;
    CDelegatedDispatchException error(code, platform::BstrToUtf8(exception.bstrSource),
                                      platform::BstrToUtf8(exception.bstrDescription),
                                      platform::BstrToUtf8(exception.bstrHelpFile), exception.dwHelpContext);
    // The strings are freed only after error holds UTF-8 copies, and before the throw leaves the
    // function.
    platform::ClearExcepInfo(&exception);
    throw error;
  }
  // Other failures are raised too, so a caller of Invoke must expect exceptions as well as result
  // codes.
  throw platform::ComException(hr, "The delegated call failed");
}
