// The diagnostic part of a framework component: error information for the component's client
// (pushed to the error-info sink the client installed, else set as the thread's error
// information) and log lines (to the log sink with a kind and a source name, gated by the log
// level; also to an optional diagnostic log file and to the debugger output). A component
// derives from it or holds one, and reports through it.
//
//   CZEBDiagHelper diag(host, "KRVThing", &IID_IThing);
//   if (diag.IsLogLevel(100)) diag.Printf("read %u bytes", count);
//   return diag.FormatError("Cannot open '%s' !", E_FAIL, 0, path);
//
// No member raises. Formats are printf formats literal in the component (the "%l" conversions
// take 32-bit values); outside texts go in as arguments.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/core/Guid.h"

class CZEBDiagHelper {
 public:
  explicit CZEBDiagHelper(const GUID* component);
  CZEBDiagHelper(IUnknown* owner, const GUID* component);
  CZEBDiagHelper(IUnknown* owner, const char* source, const GUID* component);
  // Takes the other helper's source name, error-info sink, log sink and log level.
  CZEBDiagHelper(const CZEBDiagHelper& other, const GUID* component);
  CZEBDiagHelper(const CZEBDiagHelper&) = delete;
  CZEBDiagHelper& operator=(const CZEBDiagHelper&) = delete;
  ~CZEBDiagHelper();

  // ---- connection ----
  // Takes the owner's log sink (and its level) and, when no error-info sink is held yet, the
  // error-info sink of the owner's debug server. E_FAIL for a null owner.
  HRESULT Attach(IUnknown* owner);
  BOOL SetErrorInfoSink(IZEBErrorInfoSink* sink);
  void ReleaseErrorInfoSink();
  // Holds the sink; with a source description, registers with the sink as a source.
  void AttachLogSink(IZEBLogSink* sink, IUnknown* sourceDescription);
  // Level 0 disconnects from the log sink; another level attaches the sink first (when given).
  BOOL SetLogLevel(DWORD level, IZEBLogSink* sink, IUnknown* sourceDescription);
  // Unadvises, unregisters and releases the log sink; the level becomes 0.
  void DisconnectLogSink();
  // Advises sinkObject on the log sink's _IZEBLogSinkEvents; FALSE without a log sink.
  BOOL AdviseLogSink(IUnknown* sinkObject);
  void UnadviseLogSink();
  // The log sink's own level; 0 without a log sink.
  DWORD GetLogSinkLevel();

  BOOL HasLogSink() const { return m_pLogSink != nullptr; }
  IZEBLogSink* GetLogSink() const { return m_pLogSink; }
  IZEBErrorInfoSink* GetErrorInfoSink() const { return m_pErrorInfoSink; }
  DWORD GetLevel() const { return m_dwLogLevel; }
  BOOL IsLogLevel(DWORD level) const { return m_dwLogLevel >= level; }
  // From level 100 components trace single operations.
  BOOL IsTraceLevel() const { return m_dwLogLevel >= 100; }
  void SetDebugOutput(BOOL on) { m_bDebugOutput = on; }
  const std::string& GetSourceName() const { return m_strSource; }
  void SetSourceName(const char* source) { m_strSource = source ? source : ""; }
  const std::string& GetHelpFile() const { return m_strHelpFile; }
  void SetHelpFile(const char* helpFile) { m_strHelpFile = helpFile ? helpFile : ""; }
  HRESULT GetLastErrorCode() const { return m_hrLastError; }
  // Keeps a code as the last error without reporting anything (E_POINTER and the like, which
  // carry no text); without a code, the HRESULT of the thread's last system error.
  void SetLastErrorCode(HRESULT code) { m_hrLastError = code; }
  void SetLastErrorCode();

  // Closes an open log file and keeps the level; with a path, opens the file anew (truncated)
  // and writes its header. Its lines end in CR LF. FALSE when the file cannot be opened.
  BOOL OpenDiagLog(const char* path, DWORD level);

  // ---- logging: FALSE when nothing reached the log sink ----
  // kind: 0 error, 1 warning, 2 message, 4 success; a null source is the source name.
  BOOL Output(const char* text, int kind, const char* source);
  // String id of the component's module (at most 254 characters); nothing when it is missing.
  BOOL LevelResourcePrintf(const char* source, int kind, UINT id);
  BOOL Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL SuccessPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL WarningPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL ErrorPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL SourcePrintf(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));
  BOOL SourceSuccessPrintf(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));
  BOOL SourceWarningPrintf(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));
  BOOL SourceErrorPrintf(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));
  BOOL LevelPrintf(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  BOOL SourceLevelPrintf(const char* source, int kind, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // ---- error reporting: each returns the code it reports ----
  // Null source and help file stand for the helper's own.
  HRESULT ReportError(const char* text, HRESULT code, const char* source, const char* helpFile, DWORD helpContext);
  HRESULT FormatError(const char* format, HRESULT code, DWORD helpContext, ...);
  HRESULT FormatErrorEx(const char* format, HRESULT code, const char* source, const char* helpFile,
                        DWORD helpContext, ...);
  // The format is string id of the component's module; "(No message found !)" when missing.
  HRESULT FormatResourceError(UINT id, HRESULT code, DWORD helpContext, ...);
  HRESULT FormatResourceErrorEx(UINT id, HRESULT code, const char* source, const char* helpFile,
                                DWORD helpContext, ...);
  HRESULT ResourceError(UINT id, HRESULT code, const char* source, const char* helpFile, DWORD helpContext);
  // The system's text for the code (with a format: the text is its one "%s" argument); the code
  // reported is the interface-specific error 0x80040400.
  HRESULT SystemError(DWORD systemCode, const char* format, const char* source, const char* helpFile,
                      DWORD helpContext);
  // "Internal error %08Xh\nPlease report !" with E_FAIL, under the source (null: the helper's).
  HRESULT InternalError(DWORD value, const char* source, DWORD helpContext = 0);

  // The text a missing string resource reports.
  static constexpr const char* kNoMessage = "(No message found !)";
  // The code SystemError reports.
  static constexpr HRESULT kSystemErrorCode = static_cast<HRESULT>(0x80040400);

 private:
  BOOL FormatOutput(const char* source, int kind, const char* format, va_list args);
  HRESULT FormatReport(const char* format, HRESULT code, const char* source, const char* helpFile,
                       DWORD helpContext, va_list args);
  HRESULT ResourceReport(UINT id, HRESULT code, const char* source, const char* helpFile, DWORD helpContext,
                         va_list args);

  IZEBErrorInfoSink* m_pErrorInfoSink = nullptr;
  const GUID* m_pComponentId;
  std::string m_strSource;
  HRESULT m_hrLastError = S_OK;
  std::string m_strHelpFile;
  IZEBLogSink* m_pLogSink = nullptr;
  DWORD m_dwLogSourceId = 0;
  DWORD m_dwLogLevel = 0;
  BOOL m_bDebugOutput = FALSE;
  DWORD m_dwEventCookie = 0;
  FILE* m_pLogFile = nullptr;
};
