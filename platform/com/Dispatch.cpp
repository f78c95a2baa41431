// Dispatch tables: name lookup, member selection, argument checks and error reporting.
#include "platform/com/Dispatch.h"

#include <utility>

#include "platform/com/Bstr.h"
#include "platform/com/LastDispatchTable.h"
#include "platform/core/Text.h"

namespace platform {

namespace detail {

HRESULT CheckArgCount(const DISPPARAMS* params, DispKind kind, UINT needed, UINT optionalTail) {
  if (kind == DispKind::Put || kind == DispKind::PutRef) optionalTail = 0;
  const UINT given = params->cArgs;
  if (given > needed || given + optionalTail < needed) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

}  // namespace detail

const DispatchEntry* DispatchTable::Find(DISPID id, WORD flags) const {
  auto find = [&](DispKind kind) -> const DispatchEntry* {
    for (const auto& e : entries_)
      if (e.id == id && e.kind == kind) return &e;
    return nullptr;
  };
  if (flags & DISPATCH_PROPERTYPUTREF)
    if (auto* e = find(DispKind::PutRef)) return e;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return find(DispKind::Put);
  if (flags & DISPATCH_METHOD)
    if (auto* e = find(DispKind::Method)) return e;
  if (flags & DISPATCH_PROPERTYGET) return find(DispKind::Get);
  return nullptr;
}

namespace {
thread_local const DispatchTable* t_lastConsulted = nullptr;
}

const DispatchTable* TakeLastConsultedDispatchTable() { return std::exchange(t_lastConsulted, nullptr); }

HRESULT DispatchTable::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) const {
  t_lastConsulted = this;
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const std::string wanted = BstrToUtf8(names[0]);
  for (const auto& e : entries_) {
    if (EqualsNoCase(e.name, wanted)) {
      ids[0] = e.id;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // parameter names are not known
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchTable::Invoke(void* object, DISPID id, REFIID iid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) const {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs)) return E_INVALIDARG;
  const DispatchEntry* entry = Find(id, flags);
  if (!entry || !entry->invoke) return DISP_E_MEMBERNOTFOUND;
  if (entry->kind == DispKind::Put || entry->kind == DispKind::PutRef) {
    // The value is rgvarg[0], named DISPID_PROPERTYPUT (or simply the last positional argument).
    if (params->cNamedArgs > 1 || (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
  } else if (params->cNamedArgs) {
    return DISP_E_NONAMEDARGS;
  }
  if (result) VariantInit(result);

  SetErrorInfo(0, nullptr);  // what fills EXCEPINFO must come from this call
  bool called = false;
  const HRESULT hr = Guarded([&] { return entry->invoke(object, params, result, argErr, &called); });
  if (SUCCEEDED(hr) || !called) return hr;
  if (!excepInfo) return hr;  // the error info stays on the thread for the caller
  const ErrorText text = TakeErrorInfo();
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = hr;
  excepInfo->bstrSource = AllocBstr(text.source);
  excepInfo->bstrDescription = AllocBstr(text.description);
  excepInfo->bstrHelpFile = text.helpFile.empty() ? nullptr : AllocBstr(text.helpFile);
  excepInfo->dwHelpContext = text.helpContext;
  return DISP_E_EXCEPTION;
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

HRESULT InvokeDispatch(IDispatch* disp, DISPID id, WORD flags, std::vector<Variant>& args, VARIANT* result,
                       EXCEPINFO* excepInfo) {
  if (!disp) return E_POINTER;
  if (result) VariantClear(result);
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // views; args keep ownership
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !reversed.empty()) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO local{};
  UINT argErr = 0;
  HRESULT hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                            excepInfo ? excepInfo : &local, &argErr);
  if (hr == DISP_E_EXCEPTION && !excepInfo) {
    // Hand the exception to the caller as the thread's error info.
    ReportError(local.scode, BstrToUtf8(local.bstrSource), BstrToUtf8(local.bstrDescription));
    ClearExcepInfo(&local);
  }
  return hr;
}

HRESULT InvokeByName(IDispatch* disp, std::string_view name, WORD flags, std::vector<Variant>& args,
                     VARIANT* result, EXCEPINFO* excepInfo) {
  if (!disp) return E_POINTER;
  Bstr text(name);
  LPOLESTR names[] = {text.Get()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  return InvokeDispatch(disp, id, flags, args, result, excepInfo);
}

}  // namespace platform
