// Text messages into the global log message buffer of the debugger host, a service of the
// host's objects. CGlobalLogMessageBufferWrapper sends single messages; CDbgOutputString formats
// one with printf-style arguments (from a format text or a string of the calling module's string
// table) and sends it. Formats are the caller's own texts, never text from outside.
//
//   CDbgOutputString out(hostObject);
//   out.DbgOut("Trace stopped at 0x%08X", address);
//   out.DbgOut(IDS_TRACE_FULL, bufferSize);
#pragma once

#include <string>

#include "interfaces/ZEBDebugServer.h"

class CGlobalLogMessageBufferWrapper {
 public:
  explicit CGlobalLogMessageBufferWrapper(IUnknown* object = nullptr) { SetSink(object); }
  CGlobalLogMessageBufferWrapper(const CGlobalLogMessageBufferWrapper& other) = default;
  CGlobalLogMessageBufferWrapper& operator=(const CGlobalLogMessageBufferWrapper& other) = default;
  virtual ~CGlobalLogMessageBufferWrapper() = default;

  // Lets the held buffer go, then finds the buffer through the object's service provider
  // (none when the object is null or refuses).
  void SetSink(IUnknown* object);
  BOOL IsValid() const { return m_pBuffer != nullptr; }

  // One message (time 0.0, level 50, the text, 0); E_NOINTERFACE without a buffer, else the
  // buffer's result. A null text goes as a null text; the wide form raises std::bad_alloc when
  // its copy cannot be made.
  HRESULT OutMsg(const char* text);
  HRESULT OutMsg(const OLECHAR* text);

 private:
  HRESULT Send(BSTR text);

  platform::ComPtr<IZebGlobalLogMessageBuffer> m_pBuffer;
};

// The pending text is the string itself.
class CDbgOutputString : public std::string {
 public:
  explicit CDbgOutputString(IUnknown* object = nullptr) : m_buffer(object) {}
  CDbgOutputString(const CDbgOutputString& other) = default;
  CDbgOutputString& operator=(const CDbgOutputString& other) = default;
  // Sends a pending text first.
  virtual ~CDbgOutputString();

  // Formats into the pending text (replacing it) and sends it at once.
  void DbgOut(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The format is string resourceId of the calling module's string table.
  void DbgOut(UINT resourceId, ...);
  // Sends the pending text when there is one.
  void Flush();

 protected:
  // Sends the pending text and empties it, whatever the result.
  HRESULT FlushToOut();

 private:
  CGlobalLogMessageBufferWrapper m_buffer;
};
