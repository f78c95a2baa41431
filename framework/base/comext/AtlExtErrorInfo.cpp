/*
 * Reads, builds and installs COM error objects, with texts converted to and from UTF-8. The
 * thread-level GetErrorInfo takes the current error object and leaves the copying to the overload
 * that reads a given object. SetErrorInfo likewise builds its object through CreateErrorInfo and
 * then installs it. Results are 1 for success and 0 for failure.
 */
#include "framework/base/comext/AtlExtErrorInfo.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

namespace AtlExt {

int GetErrorInfo(std::string& description, std::string* source, GUID* guid, std::string* helpFile,
                 ULONG* helpContext, IUnknown* object, const GUID* iid) {
  if (object && iid) {
    platform::ComPtr<ISupportErrorInfo> support;
    // An object without ISupportErrorInfo gives 0, and the thread's error object is not taken.
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
      return 0;
    if (support->InterfaceSupportsErrorInfo(*iid) != S_OK) return 0;
  }
  platform::ComPtr<IErrorInfo> info;
  // The leading :: selects the COM function, which this namespace's functions of the same name
  // would otherwise hide. It answers S_FALSE when there is no error object, so the test is for
  // S_OK and not SUCCEEDED.
  if (::GetErrorInfo(0, &info) != S_OK || !info) return 0;
  return GetErrorInfo(info.Get(), description, source, guid, helpFile, helpContext);
}

int GetErrorInfo(IErrorInfo* info, std::string& description, std::string* source, GUID* guid,
                 std::string* helpFile, ULONG* helpContext) {
  if (!info) return 0;
  platform::Bstr text;
  // From here on the result is 1: a field that cannot be read is replaced by an empty text,
  // GUID_NULL or 0 instead of failing the call.
  description = SUCCEEDED(info->GetDescription(&text)) ? text.Utf8() : std::string();
  if (source) *source = SUCCEEDED(info->GetSource(&text)) ? text.Utf8() : std::string();
  if (guid && FAILED(info->GetGUID(guid))) *guid = GUID_NULL;
  if (helpFile) *helpFile = SUCCEEDED(info->GetHelpFile(&text)) ? text.Utf8() : std::string();
  if (helpContext) {
    DWORD context = 0;
    *helpContext = SUCCEEDED(info->GetHelpContext(&context)) ? context : 0;
  }
  return 1;
}

int CreateErrorInfo(IErrorInfo** out, const char* description, const char* source, const GUID& guid,
                    const char* helpFile, ULONG helpContext) {
  if (!out) return 0;
  *out = nullptr;
  platform::ComPtr<ICreateErrorInfo> create;
  if (FAILED(::CreateErrorInfo(&create)) || !create) return 0;
  if (description) create->SetDescription(platform::Bstr(description));
  create->SetSource(platform::Bstr(source ? source : ""));
  create->SetGUID(guid);
  create->SetHelpFile(platform::Bstr(helpFile ? helpFile : ""));
  create->SetHelpContext(helpContext);
  // The query adds the caller's own reference, so the object survives when `create` releases its
  // reference on return.
  return SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(out))) && *out ? 1 : 0;
}

int SetErrorInfo(const char* description, const char* source, const GUID& guid, const char* helpFile,
                 ULONG helpContext) {
  platform::ComPtr<IErrorInfo> info;
  // CreateErrorInfo would leave a null description unset, so it is made empty here; the other null
  // texts are handled there.
  if (!CreateErrorInfo(&info, description ? description : "", source, guid, helpFile, helpContext)) return 0;
  return SUCCEEDED(::SetErrorInfo(0, info)) ? 1 : 0;
}

}  // namespace AtlExt
