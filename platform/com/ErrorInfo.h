// Error information per thread, and the way a COM method fails with a text.
//
//   HRESULT CThing::Open(BSTR name) {
//     return platform::Guarded("KRV.Thing", [&] {
//       if (!name) return platform::ReportError(E_INVALIDARG, "KRV.Thing", "No name given");
//       ...                       // may throw: the caller gets a failed HRESULT with error info
//       return S_OK;
//     });
//   }
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/com/Object.h"
#include "platform/com/StdInterfaces.h"

// The calling thread's error object: SetErrorInfo replaces it (nullptr clears it), GetErrorInfo
// takes it (S_FALSE and nullptr when there is none). Threads never see each other's.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
// A new, empty error object to fill through ICreateErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

namespace platform {

// Sets the thread's error info (description, source, the interface's IID) and returns hr.
HRESULT ReportError(HRESULT hr, std::string_view source, std::string_view description,
                    REFIID iid = GUID_NULL);

// The error the thread's error info holds, taken from the thread.
struct ErrorText {
  bool present = false;
  GUID guid{};
  std::string source;
  std::string description;
  std::string helpFile;
  DWORD helpContext = 0;
};
ErrorText TakeErrorInfo();

// An exception carrying an HRESULT; Guarded turns it into that HRESULT with its text as the
// error description. Other std::exceptions become E_FAIL with what() as the description,
// std::bad_alloc E_OUTOFMEMORY, anything else E_UNEXPECTED.
class ComException : public std::exception {
 public:
  ComException(HRESULT hr, std::string description) : hr_(hr), description_(std::move(description)) {}
  HRESULT Result() const { return hr_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  HRESULT hr_;
  std::string description_;
};

// Throws ComException(hr, description) when hr failed.
inline void ThrowIfFailed(HRESULT hr, std::string_view description = {}) {
  if (FAILED(hr)) throw ComException(hr, std::string(description));
}

// Runs body (returning HRESULT) and lets no exception escape.
template <class F>
HRESULT Guarded(const char* source, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return HResultFromCurrentException(source);
  }
}
template <class F>
HRESULT Guarded(F&& body) noexcept {
  return Guarded(nullptr, std::forward<F>(body));
}

// ISupportErrorInfo: S_OK for the listed interfaces (for every interface when none is listed).
template <class... Interfaces>
class SupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    if constexpr (sizeof...(Interfaces) == 0) {
      (void)iid;
      return S_OK;
    } else {
      return ((iid == IidOf<Interfaces>()) || ...) ? S_OK : S_FALSE;
    }
  }
};

}  // namespace platform
