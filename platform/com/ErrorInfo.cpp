// The thread's error object and the error object class.
#include "platform/com/ErrorInfo.h"

#include <new>

#include "platform/com/Bstr.h"

namespace {

thread_local platform::ComPtr<IErrorInfo> t_errorInfo;

class ErrorObject : public platform::ObjectRoot, public IErrorInfo, public ICreateErrorInfo {
 public:
  BEGIN_COM_MAP(ErrorObject)
    COM_INTERFACE_ENTRY(IErrorInfo)
    COM_INTERFACE_ENTRY(ICreateErrorInfo)
  END_COM_MAP()

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    auto lock = LockObject();
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Get(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Get(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* context) override {
    if (!context) return E_INVALIDARG;
    auto lock = LockObject();
    *context = helpContext_;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID guid) override {
    auto lock = LockObject();
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return Set(source_, text); }
  HRESULT SetDescription(LPOLESTR text) override { return Set(description_, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return Set(helpFile_, text); }
  HRESULT SetHelpContext(DWORD context) override {
    auto lock = LockObject();
    helpContext_ = context;
    return S_OK;
  }

 private:
  HRESULT Get(const platform::Bstr& field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    auto lock = LockObject();
    return field.CopyTo(out);
  }
  HRESULT Set(platform::Bstr& field, LPOLESTR text) {
    platform::Bstr value(text);
    if (text && !value.Get()) return E_OUTOFMEMORY;
    auto lock = LockObject();
    field = std::move(value);
    return S_OK;
  }

  GUID guid_{};
  platform::Bstr source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

}  // namespace

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  t_errorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = t_errorInfo.Detach();
  return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  return platform::Creator<ErrorObject>::CreateInstance(nullptr, IID_ICreateErrorInfo,
                                                         reinterpret_cast<void**>(info));
}

namespace platform {

HRESULT ReportError(HRESULT hr, std::string_view source, std::string_view description, REFIID iid) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  create->SetGUID(iid);
  create->SetSource(Bstr(source));
  create->SetDescription(Bstr(description));
  if (auto info = create.As<IErrorInfo>()) SetErrorInfo(0, info);
  return hr;
}

ErrorText TakeErrorInfo() {
  ErrorText text;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return text;
  text.present = true;
  info->GetGUID(&text.guid);
  Bstr b;
  if (SUCCEEDED(info->GetSource(&b))) text.source = b.Utf8();
  if (SUCCEEDED(info->GetDescription(&b))) text.description = b.Utf8();
  if (SUCCEEDED(info->GetHelpFile(&b))) text.helpFile = b.Utf8();
  info->GetHelpContext(&text.helpContext);
  return text;
}

HRESULT HResultFromCurrentException(const char* source) noexcept {
  HRESULT hr = E_UNEXPECTED;
  const char* text = "Unknown exception";
  try {
    throw;
  } catch (const ComException& e) {
    hr = e.Result();
    text = e.what();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
    text = "Out of memory";
  } catch (const std::exception& e) {
    hr = E_FAIL;
    text = e.what();
  } catch (...) {
  }
  if (SUCCEEDED(hr)) hr = E_UNEXPECTED;  // an exception never reports success
  try {
    ReportError(hr, source ? source : "", text);
  } catch (...) {
    SetErrorInfo(0, nullptr);
  }
  return hr;
}

}  // namespace platform
