/*
 * Turns plain C++ calls into calls on one reference-counted COM message box. Create fetches the
 * object and keeps its interface, which the later methods use until Destroy gives it back. The
 * overloads that take a string id look the text up in the resources of the module that called them
 * and hand it to the text overloads, where it becomes an automation string.
 */
#include "framework/base/wrappers/ZEBMsgBoxWrapper.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "platform/com/Bstr.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

namespace {

// String id of the module that holds caller; false when it has none.
bool CallerString(const void* caller, UINT id, std::string& text) {
  return platform::LoadStringText(platform::ModuleFromAddress(caller), id, text);
}

}  // namespace

CZEBMsgBoxWrapper::CZEBMsgBoxWrapper(const CZEBMsgBoxWrapper& other)
    : m_pMsgBox(ZEBWrapper::AddRefed(other.m_pMsgBox)) {}

CZEBMsgBoxWrapper& CZEBMsgBoxWrapper::operator=(const CZEBMsgBoxWrapper& other) {
  if (this != &other) {
    IZEBMsgBox* held = ZEBWrapper::AddRefed(other.m_pMsgBox);
    Destroy();
    m_pMsgBox = held;
  }
  return *this;
}

void CZEBMsgBoxWrapper::Destroy() { ZEBWrapper::ReleaseAndClear(m_pMsgBox); }

int CZEBMsgBoxWrapper::Create() {
  IUnknown* object = ZEBWrapper::CreateUtilityObject(kProgId);
  if (!object) return 0;
  const int attached = Create(object);
  // The other Create takes its own reference through QueryInterface, so the one from creation is
  // given back whether attaching worked or not.
  object->Release();
  return attached;
}

int CZEBMsgBoxWrapper::Create(IUnknown* object) {
  if (!object) return 0;
  Destroy();
  return SUCCEEDED(object->QueryInterface(IID_IZEBMsgBox, reinterpret_cast<void**>(&m_pMsgBox))) && m_pMsgBox;
}

void CZEBMsgBoxWrapper::SetCaption(const char* caption) {
  m_pMsgBox->SetCaption(platform::Bstr(caption ? caption : "").Get());
}

void CZEBMsgBoxWrapper::SetCaption(UINT captionId) {
  std::string text;
  // The return address has to be read in this method: read inside CallerString, it would lead back
  // to this code instead of to the caller's module.
  if (CallerString(__builtin_return_address(0), captionId, text)) SetCaption(text.c_str());
}

int CZEBMsgBoxWrapper::AttachErrorInfoSink(IZEBErrorInfoSink* sink) {
  return SUCCEEDED(m_pMsgBox->AttachErrorInfoSink(sink)) ? 1 : 0;
}

int CZEBMsgBoxWrapper::Show(HWND owner, const std::string& text, const char* caption, DWORD type) {
  platform::Bstr message(text);
  platform::Bstr details;
  if (caption) details = platform::Bstr(caption);
  // Stays -1 if the object reports success without storing a button.
  LONG result = -1;
  if (FAILED(m_pMsgBox->Show(owner, message.Get(), details.Get(), type, &result))) return -1;
  return result;
}

int CZEBMsgBoxWrapper::Show(HWND owner, const char* text, const char* caption, DWORD type) {
  // A std::string must not be built from a null pointer.
  if (!text) return -1;
  return Show(owner, std::string(text), caption, type);
}

int CZEBMsgBoxWrapper::Show(HWND owner, UINT textId, const char* caption, DWORD type) {
  std::string text;
  if (!CallerString(__builtin_return_address(0), textId, text)) return -1;
  return Show(owner, text, caption, type);
}
