/*
 * Hosts an ActiveX control in a window. The constructor resolves a program identifier to a class
 * identifier once, and both Create overloads pass that stored identifier to CreateControl. The
 * property put and the help call reach the control through InvokeHelper by fixed dispatch
 * identifiers, so the control must have been created before either is used.
 */
#include "framework/controls/SupportFormWrapper.h"

#include <string>

#include "platform/com/Runtime.h"
#include "platform/core/Text.h"

IMPLEMENT_DYNCREATE(CSupportFormWrapperBase, CWnd)
IMPLEMENT_DYNCREATE(CSupportMailFormWrapper, CSupportFormWrapperBase)

namespace {

constexpr DISPID kWorkspaceObjectId = 0x60020000;
constexpr DISPID kHelpFuncId = 0x60020001;
constexpr const char* kSupportMailFormProgId = "KRV.SupportMailForm.4.5";

}  // namespace

CSupportFormWrapperBase::CSupportFormWrapperBase(const char* progId) {
  // CLSIDFromString takes UTF-16 text, hence the conversion; a null pointer is treated as empty
  // text.
  const std::u16string wide = platform::Utf8ToUtf16(progId != nullptr ? progId : "");
  // An identifier the system does not know leaves the null identifier.
  CLSIDFromString(wide.c_str(), &m_clsid);
}

BOOL CSupportFormWrapperBase::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                                     CCreateContext*) {
  return CreateControl(m_clsid, windowName, style, rect, parent, id);
}

BOOL CSupportFormWrapperBase::Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                                     CFile* persist, BOOL storage, BSTR licenseKey) {
  return CreateControl(m_clsid, windowName, style, rect, parent, id, persist, storage, licenseKey);
}

void CSupportFormWrapperBase::putref_WorkspaceObject(LPUNKNOWN workspace) {
  // The parameter table tells InvokeHelper how to read its variable arguments; the compiler does
  // not check that they match, so change both together.
  static const BYTE params[] = VTS_UNKNOWN;
  InvokeHelper(kWorkspaceObjectId, DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, params, workspace);
}

void CSupportFormWrapperBase::HelpFunc() { InvokeHelper(kHelpFuncId, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }

CSupportMailFormWrapper::CSupportMailFormWrapper() : CSupportFormWrapperBase(kSupportMailFormProgId) {}
