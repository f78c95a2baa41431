/*
 * Sends texts to the host's global log message buffer. DbgOut formats into the string object
 * itself, FlushToOut passes that text to the wrapper's OutMsg, and Send wraps it in a message
 * record. SetSink has to find a buffer first; without one the text is dropped.
 */
#include "framework/targdata/DbgOutputString.h"

#include <cstdarg>
#include <new>

#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

// ---------------------------------------------------------------- CGlobalLogMessageBufferWrapper

void CGlobalLogMessageBufferWrapper::SetSink(IUnknown* object) {
  m_pBuffer = nullptr;
  platform::ComPtr<IServiceProvider> services;
  if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&services))) || !services) return;
  platform::ComPtr<IZebGlobalLogMessageBuffer> buffer;
  if (SUCCEEDED(services->QueryService(IID_IZebGlobalLogMessageBuffer, IID_PPV_ARGS(&buffer)))) m_pBuffer = buffer;
}

HRESULT CGlobalLogMessageBufferWrapper::OutMsg(const char* text) {
  // Checked before the copy is made, because only the buffer takes the BSTR over and nothing here
  // would free it.
  if (!m_pBuffer) return E_NOINTERFACE;
  return Send(text ? platform::Bstr(text).Detach() : nullptr);
}

HRESULT CGlobalLogMessageBufferWrapper::OutMsg(const OLECHAR* text) {
  if (!m_pBuffer) return E_NOINTERFACE;
  BSTR copy = nullptr;
  // SysAllocString returns null for a null text as well, so only a null copy of a real text means
  // lack of memory.
  if (text) {
    copy = SysAllocString(text);
    if (!copy) throw std::bad_alloc();
  }
  return Send(copy);
}

HRESULT CGlobalLogMessageBufferWrapper::Send(BSTR text) {
  tagZEBGLOBALLOGMSG message{0.0, 50, text, 0};
  return m_pBuffer->AddMessage(&message);  // the buffer owns the text now
}

// ---------------------------------------------------------------- CDbgOutputString

CDbgOutputString::~CDbgOutputString() { Flush(); }

void CDbgOutputString::DbgOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  assign(format ? platform::FormatV(format, args) : std::string());
  va_end(args);
  FlushToOut();
}

void CDbgOutputString::DbgOut(UINT resourceId, ...) {
  std::string format;
  // The return address must be taken in this function: in a helper it would point into this module
  // and not into the caller's.
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), resourceId, format);
  va_list args;
  va_start(args, resourceId);
  assign(platform::FormatV(format.c_str(), args));
  va_end(args);
  FlushToOut();
}

void CDbgOutputString::Flush() {
  if (!empty()) FlushToOut();
}

HRESULT CDbgOutputString::FlushToOut() {
  const HRESULT hr = m_buffer.OutMsg(c_str());
  clear();
  return hr;
}
