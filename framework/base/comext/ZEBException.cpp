/*
 * Turns failed HRESULTs into CZEBException, passes a caught one on as COM error information, and
 * builds and shows message boxes. ThrowZEBException fills the texts at the throw; ForwardErrorInfo
 * and ZEBExceptionText read them later. The box functions take their own return address to find
 * the calling module, which supplies a missing caption and the numbered strings.
 */
#include "framework/base/comext/ZEBException.h"

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/comext/Message.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/win/CommonDialogs.h"

namespace {

int Show(const char* text, const char* caption, UINT type, IUnknown*) {
  return MessageBox(nullptr, text, caption, type);
}

// Cuts the path after the last slash and then at the first dot: "/opt/lib/viewer.so.2" gives
// "viewer". A name that starts with a dot stays whole.
std::string ModuleTitle(const void* address) {
  std::string path = platform::ModulePath(platform::ModuleFromAddress(address));
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const size_t dot = path.find('.');
  if (dot != std::string::npos && dot > 0) path.erase(dot);
  return path;
}

}  // namespace

CZEBException::CZEBException(const char* description, const char* source) {
  if (description && *description) m_strDescription = description;
  if (source && *source) m_strSource = source;
}

void ThrowZEBException(HRESULT hr, IUnknown* object, const GUID* iid) {
  CZEBException e;
  e.m_hr = hr;
  if (hr != 0) {
    // Both tests matter: 0x80040400 takes the error information, while 0x80040154 has the same
    // facility but code 0x154 and gets the system text.
    if (HRESULT_FACILITY(hr) == FACILITY_ITF && HRESULT_CODE(hr) >= 0x400) {
      ULONG context = 0xFFFFFFFF;
      if (AtlExt::GetErrorInfo(e.m_strDescription, &e.m_strSource, nullptr, &e.m_strHelpFile, &context, object,
                               iid))
        e.m_dwHelpContext = context;
    } else {
      Win32Ext::FormatMessageA(static_cast<DWORD>(hr), e.m_strDescription, nullptr);
    }
  }
  throw e;
}

void ForwardErrorInfo(const CZEBException& e) {
  AtlExt::SetErrorInfo(e.m_strDescription.c_str(), e.m_strSource.c_str(), GUID_NULL, e.m_strHelpFile.c_str(),
                       e.m_dwHelpContext);
}

HRESULT ZEBResultOfException(const CZEBException& e) {
  ForwardErrorInfo(e);
  // An exception built from texts alone has code 0, which would look like success to the COM
  // caller, so E_FAIL is returned for it.
  return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
}

std::string ZEBExceptionText(const CZEBException& e, const std::string* operation) {
  std::string text;
  if (!operation || operation->empty()) text = "Operation has failed ";
  else text = "Operation '" + *operation + "'\nhas failed ";
  if (e.m_strDescription.empty()) text += "due to an unspecified error";
  else text += "due to the following error:\n\n" + e.m_strDescription;
  if (!e.m_strSource.empty()) text += "\n\nin component: " + e.m_strSource;
  return text;
}

void ZEBMessageBox(const CZEBException& e, const std::string* operation) {
  const std::string text = ZEBExceptionText(e, operation);
  // The return address must be read in this function itself; inside a helper it would point into
  // this module instead of the caller's.
  const std::string caption = ModuleTitle(__builtin_return_address(0));
  Show(text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR, nullptr);
}

namespace {

// Shows a box for the module that holds `caller`: a null caption becomes that module's name.
int ShowFor(const void* caller, const char* text, UINT type, IUnknown* host, const char* caption) {
  // MB_YESNO (4) becomes 0x24. A type that already names an icon stays as it is, and so do other
  // button sets such as MB_RETRYCANCEL.
  if ((type & MB_ICONMASK) == 0) {
    const UINT buttons = type & MB_TYPEMASK;
    if (buttons == MB_OK || buttons == MB_OKCANCEL) type |= MB_ICONEXCLAMATION;
    else if (buttons == MB_YESNOCANCEL || buttons == MB_YESNO) type |= MB_ICONQUESTION;
  }
  std::string title;
  if (!caption) {
    title = ModuleTitle(caller);
    caption = title.c_str();
  }
  return Show(text ? text : "", caption, type, host);
}

// String `id` of the string table of the module that holds `caller`.
std::string CallerString(const void* caller, UINT id) {
  std::string text;
  platform::LoadStringText(platform::ModuleFromAddress(caller), id, text);
  return text;
}

}  // namespace

int ZEBMessageBox(const char* text, UINT type, IUnknown* host, const char* caption) {
  return ShowFor(__builtin_return_address(0), text, type, host, caption);
}

int ZEBMessageBox(UINT textId, UINT type, IUnknown* host, const char* caption) {
  const void* caller = __builtin_return_address(0);
  return ShowFor(caller, CallerString(caller, textId).c_str(), type, host, caption);
}

int ZEBMessageBox(const char* text, UINT type, IUnknown* host, UINT captionId) {
  const void* caller = __builtin_return_address(0);
  // A string the table lacks arrives as empty, not null, so ShowFor keeps the empty caption and
  // does not fall back to the module name.
  return ShowFor(caller, text, type, host, CallerString(caller, captionId).c_str());
}

int ZEBMessageBox(UINT textId, UINT type, IUnknown* host, UINT captionId) {
  const void* caller = __builtin_return_address(0);
  return ShowFor(caller, CallerString(caller, textId).c_str(), type, host,
                 CallerString(caller, captionId).c_str());
}

