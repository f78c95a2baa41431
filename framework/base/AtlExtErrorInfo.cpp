/*
 * Moves COM error information between the calling thread and UTF-8 strings. Reading can first ask
 * an object whether an interface supports error information, then takes the thread's error object
 * and copies its fields. Setting builds a new object, fills it and installs it for the thread.
 * Both return 1 on success and 0 on failure.
 */
#include "framework/base/AtlExtErrorInfo.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

namespace AtlExt {

int GetErrorInfo(std::string& description, std::string* source, GUID* guid, std::string* helpFile,
                 ULONG* helpContext, IUnknown* object, const GUID* iid) {
  // A return from this block leaves the thread's error object untaken.
  if (object && iid) {
    platform::ComPtr<ISupportErrorInfo> support;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
      return 0;
    if (support->InterfaceSupportsErrorInfo(*iid) != S_OK) return 0;
  }
  platform::ComPtr<IErrorInfo> info;
  if (::GetErrorInfo(0, &info) != S_OK || !info) return 0;
  platform::Bstr text;
  // A field that cannot be read becomes empty, GUID_NULL or 0, and the call still returns 1.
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

int SetErrorInfo(const char* description, const char* source, const GUID& guid, const char* helpFile,
                 ULONG helpContext) {
  platform::ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(&create)) || !create) return 0;
  create->SetDescription(platform::Bstr(description ? description : ""));
  create->SetSource(platform::Bstr(source ? source : ""));
  create->SetGUID(guid);
  create->SetHelpFile(platform::Bstr(helpFile ? helpFile : ""));
  create->SetHelpContext(helpContext);
  // SetErrorInfo takes the reading interface, so the filled object is queried for IErrorInfo
  // first.
  auto info = create.As<IErrorInfo>();
  if (!info) return 0;
  return SUCCEEDED(::SetErrorInfo(0, info)) ? 1 : 0;
}

}  // namespace AtlExt
