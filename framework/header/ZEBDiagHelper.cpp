/*
 * Turns printf-style calls into log lines and COM error information. Log calls end in Output,
 * which serves the diagnostic file, the debugger and the log sink. Error calls end in ReportError,
 * which records the code, logs the text from level 10 and hands an error object to the held sink
 * or, without one, to the thread. Both paths share the source name and the log level. Attaching or
 * disconnecting a log sink starts the level again from 0, so a level has to be set after the sink.
 */
#include "framework/header/ZEBDiagHelper.h"

#include <cstdarg>
#include <ctime>

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/comext/Message.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"

namespace {

constexpr size_t kLogLineSize = 512;   // log lines: 511 characters and the end
constexpr size_t kErrorTextSize = 256;  // error texts: 255 characters and the end

// Cuts text to fit a buffer of size characters (the last one is the end), never inside a
// multi-byte character.
std::string FitBuffer(std::string text, size_t size) {
  // One place is kept for the end, so size 256 leaves at most 255 bytes. A two-byte character that
  // would start at the 255th byte is dropped whole, which leaves 254.
  text.resize(platform::Utf8FitLength(text, size - 1));
  return text;
}

const char* SeparatorLine() { return "----------------------------------------------------------\n"; }

// The log file is a text file of the host platform: every line ends in CR LF.
void WriteText(FILE* file, const std::string& text) {
  // The CR is added here because callers write plain "\n": "a\nb" goes out as four characters. The
  // flush after each text hands the line to the system at once, so it is not lost in the buffer if
  // the process dies.
  for (char c : text) {
    if (c == '\n') std::fputc('\r', file);
    std::fputc(c, file);
  }
  std::fflush(file);
}

}  // namespace

// Only the pointer is kept, so the GUID must outlive the helper. Null is allowed and becomes
// GUID_NULL when an error is reported.
CZEBDiagHelper::CZEBDiagHelper(const GUID* component) : m_pComponentId(component) {}

// The result of Attach is dropped: with a null owner, or one that offers no sinks, the helper
// still works and its errors go to the thread's error information.
CZEBDiagHelper::CZEBDiagHelper(IUnknown* owner, const GUID* component) : m_pComponentId(component) { Attach(owner); }

CZEBDiagHelper::CZEBDiagHelper(IUnknown* owner, const char* source, const GUID* component)
    : m_pComponentId(component), m_strSource(source ? source : "") {
  Attach(owner);
}

// The setters take references of their own, so either helper may be destroyed first. The null
// source description means that the new helper does not register as a source; help file, log file
// and debugger switch are not taken over.
CZEBDiagHelper::CZEBDiagHelper(const CZEBDiagHelper& other, const GUID* component)
    : m_pComponentId(component), m_strSource(other.m_strSource) {
  if (other.m_pErrorInfoSink) SetErrorInfoSink(other.m_pErrorInfoSink);
  if (other.m_pLogSink) SetLogLevel(other.m_dwLogLevel, other.m_pLogSink, nullptr);
}

CZEBDiagHelper::~CZEBDiagHelper() {
  DisconnectLogSink();
  ReleaseErrorInfoSink();
  if (m_pLogFile) std::fclose(m_pLogFile);
}

// The member is cleared before Release, so code that runs during the release finds no sink here.
void CZEBDiagHelper::ReleaseErrorInfoSink() {
  if (IZEBErrorInfoSink* sink = m_pErrorInfoSink) {
    m_pErrorInfoSink = nullptr;
    sink->Release();
  }
}

HRESULT CZEBDiagHelper::Attach(IUnknown* owner) {
  if (!owner) return E_FAIL;
  DisconnectLogSink();
  platform::ComPtr<IZEBLogSink> logSink;
  HRESULT hr = owner->QueryInterface(IID_IZEBLogSink, reinterpret_cast<void**>(&logSink));
  if (SUCCEEDED(hr) && logSink) {
    m_pLogSink = logSink.Detach();
    // Level 10 stands in when the sink cannot tell its level; it is the lowest level at which
    // ReportError also logs its text.
    m_dwLogLevel = 10;
    LONG level = 10;
    hr = m_pLogSink->GetLogLevel(&level);
    if (SUCCEEDED(hr)) m_dwLogLevel = static_cast<DWORD>(level);
  }
  // A sink that is already held wins over the owner's, and the result is then that of the log sink
  // steps. Otherwise the result comes from the last step tried on the way from debug server to
  // error-info sink.
  if (m_pErrorInfoSink) return hr;
  platform::ComPtr<IZEBDebugServer> server;
  hr = owner->QueryInterface(IID_IZEBDebugServer, reinterpret_cast<void**>(&server));
  if (FAILED(hr) || !server) return hr;
  platform::ComPtr<IUnknown> holder;
  hr = server->GetErrorInfoObject(&holder);
  if (FAILED(hr) || !holder) return FAILED(hr) ? hr : E_FAIL;
  platform::ComPtr<IZEBErrorInfoSink> errorSink;
  hr = holder->QueryInterface(IID_IZEBErrorInfoSink, reinterpret_cast<void**>(&errorSink));
  if (SUCCEEDED(hr) && errorSink) SetErrorInfoSink(errorSink);
  return hr;
}

BOOL CZEBDiagHelper::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  if (!sink) return FALSE;
  // AddRef comes before the old sink's Release, so setting the sink already held cannot drop its
  // last reference in between.
  sink->AddRef();
  if (m_pErrorInfoSink) m_pErrorInfoSink->Release();
  m_pErrorInfoSink = sink;
  return TRUE;
}

void CZEBDiagHelper::AttachLogSink(IZEBLogSink* sink, IUnknown* sourceDescription) {
  DisconnectLogSink();
  if (!sink) return;
  sink->AddRef();
  m_pLogSink = sink;
  if (sourceDescription) {
    DWORD id = 0;
    // A failed registration is not fatal: the id stays 0, which DisconnectLogSink reads as nothing
    // to unregister, and the sink is still used.
    if (SUCCEEDED(sink->RegisterSource(sourceDescription, &id))) m_dwLogSourceId = id;
  }
}

BOOL CZEBDiagHelper::SetLogLevel(DWORD level, IZEBLogSink* sink, IUnknown* sourceDescription) {
  if (level == 0) {
    DisconnectLogSink();
    return TRUE;
  }
  if (sink) AttachLogSink(sink, sourceDescription);
  // This must follow AttachLogSink, which sets the level to 0 through DisconnectLogSink. With a
  // null sink the one already held stays and just the level changes.
  m_dwLogLevel = level;
  return TRUE;
}

void CZEBDiagHelper::DisconnectLogSink() {
  if (IZEBLogSink* sink = m_pLogSink) {
    // Unadvising and unregistering both need the live sink, so they come before the pointer is
    // cleared and the reference released. The level falls to 0 even when no sink was held.
    UnadviseLogSink();
    if (m_dwLogSourceId != 0) sink->UnregisterSource(m_dwLogSourceId);
    m_dwLogSourceId = 0;
    m_pLogSink = nullptr;
    sink->Release();
  }
  m_dwLogLevel = 0;
}

BOOL CZEBDiagHelper::AdviseLogSink(IUnknown* sinkObject) {
  if (!sinkObject || !m_pLogSink) return FALSE;
  // One event connection is kept at a time, so an earlier one ends first, even if the new one then
  // fails. Cookie 0 means not connected.
  UnadviseLogSink();
  DWORD cookie = 0;
  if (FAILED(platform::Advise(m_pLogSink, sinkObject, IID__IZEBLogSinkEvents, &cookie))) return FALSE;
  m_dwEventCookie = cookie;
  return TRUE;
}

void CZEBDiagHelper::UnadviseLogSink() {
  if (m_dwEventCookie == 0 || !m_pLogSink) return;
  DWORD cookie = m_dwEventCookie;
  m_dwEventCookie = 0;
  platform::Unadvise(m_pLogSink, IID__IZEBLogSinkEvents, &cookie);
}

// Asks the sink afresh and leaves m_dwLogLevel as it is, so the two levels can differ.
DWORD CZEBDiagHelper::GetLogSinkLevel() {
  if (!m_pLogSink) return 0;
  LONG level = 0;
  return SUCCEEDED(m_pLogSink->GetLogLevel(&level)) ? static_cast<DWORD>(level) : 0;
}

BOOL CZEBDiagHelper::OpenDiagLog(const char* path, DWORD level) {
  if (m_pLogFile) {
    std::fclose(m_pLogFile);
    m_pLogFile = nullptr;
  }
  // The level applies even with a null path or when the file cannot be opened, and it replaces a
  // level taken from the log sink.
  m_dwLogLevel = level;
  if (!path) return TRUE;
  m_pLogFile = std::fopen(path, "w");
  if (!m_pLogFile) return FALSE;
  char date[16] = {}, time[16] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  WriteText(m_pLogFile, std::string(SeparatorLine()) + "\n" +
                           platform::Format("  %s Diagnostic Log\n", m_strSource.c_str()) +
                           platform::Format("  Log Level: %d\n", static_cast<int>(level)) +
                           platform::Format("  created: %s, %s\n\n", date, time) + SeparatorLine());
  return TRUE;
}

// The level is not checked here; callers gate with IsLogLevel. FALSE speaks for the log sink
// alone, since the file and the debugger have had the text by then. The source name goes to the
// sink but not to the file.
BOOL CZEBDiagHelper::Output(const char* text, int kind, const char* source) {
  if (!text) return FALSE;
  if (m_pLogFile) WriteText(m_pLogFile, std::string(text) + "\n");
  if (m_bDebugOutput) OutputDebugStringA(text);
  if (!m_pLogSink) return FALSE;
  if (!source) source = m_strSource.c_str();
  return SUCCEEDED(m_pLogSink->LogMessage(kind, platform::Bstr(source), platform::Bstr(text))) ? TRUE : FALSE;
}

BOOL CZEBDiagHelper::LevelResourcePrintf(const char* source, int kind, UINT id) {
  std::string text;
  if (!ZEBHeader::LoadComponentString(id, text, 254)) return FALSE;
  // The string goes out as plain text, not as a format, so a "%" in the resource is printed as it
  // stands.
  return Output(text.c_str(), kind, source);
}

BOOL CZEBDiagHelper::FormatOutput(const char* source, int kind, const char* format, va_list args) {
  if (!format) return FALSE;
  const std::string text = FitBuffer(platform::FormatV(format, args), kLogLineSize);
  // A text that formats to nothing, such as "%s" with an empty string, is not logged at all.
  if (text.empty()) return FALSE;
  return Output(text.c_str(), kind, source);
}

// Each use defines one variadic method. The argument last names the parameter before the dots, as
// va_start requires. SOURCE is replaced where the macro is used, so redefining it between the two
// groups below switches from the helper's own source name (null) to the caller's source parameter.
#define KRV_DIAG_PRINTF(Name, kind, last, ...)         \
  BOOL CZEBDiagHelper::Name(__VA_ARGS__, ...) {        \
    va_list args;                                      \
    va_start(args, last);                              \
    const BOOL done = FormatOutput(SOURCE, kind, format, args); \
    va_end(args);                                      \
    return done;                                       \
  }
#define SOURCE nullptr
KRV_DIAG_PRINTF(Printf, 2, format, const char* format)
KRV_DIAG_PRINTF(SuccessPrintf, 4, format, const char* format)
KRV_DIAG_PRINTF(WarningPrintf, 1, format, const char* format)
KRV_DIAG_PRINTF(ErrorPrintf, 0, format, const char* format)
KRV_DIAG_PRINTF(LevelPrintf, kind, format, int kind, const char* format)
#undef SOURCE
#define SOURCE source
KRV_DIAG_PRINTF(SourcePrintf, 2, format, const char* source, const char* format)
KRV_DIAG_PRINTF(SourceSuccessPrintf, 4, format, const char* source, const char* format)
KRV_DIAG_PRINTF(SourceWarningPrintf, 1, format, const char* source, const char* format)
KRV_DIAG_PRINTF(SourceErrorPrintf, 0, format, const char* source, const char* format)
KRV_DIAG_PRINTF(SourceLevelPrintf, kind, format, const char* source, int kind, const char* format)
#undef SOURCE
#undef KRV_DIAG_PRINTF

HRESULT CZEBDiagHelper::ReportError(const char* text, HRESULT code, const char* source, const char* helpFile,
                                    DWORD helpContext) {
  // The code is recorded first, so GetLastErrorCode gives it even when delivery fails.
  m_hrLastError = code;
  if (!source) source = m_strSource.c_str();
  if (!helpFile) helpFile = m_strHelpFile.c_str();
  if (m_dwLogLevel >= 10) Output(text, 0, source);
  const GUID& component = m_pComponentId ? *m_pComponentId : GUID_NULL;
  bool delivered = false;
  // A held sink replaces the thread's error information: if the push fails, the thread is not
  // tried instead.
  if (m_pErrorInfoSink) {
    platform::ComPtr<IErrorInfo> info;
    if (AtlExt::CreateErrorInfo(&info, text, source, component, helpFile, helpContext))
      delivered = SUCCEEDED(m_pErrorInfoSink->PushErrorInfo(info));
  } else {
    delivered = AtlExt::SetErrorInfo(text, source, component, helpFile, helpContext) != 0;
  }
  if (!delivered && m_dwLogLevel >= 10) Output("!!! Failed to send error info !!!\n", 0, source);
  return code;
}

HRESULT CZEBDiagHelper::FormatReport(const char* format, HRESULT code, const char* source, const char* helpFile,
                                     DWORD helpContext, va_list args) {
  // A null format still reports the code, with an empty text, whereas FormatOutput gives up in
  // that case.
  const std::string text = format ? FitBuffer(platform::FormatV(format, args), kErrorTextSize) : std::string();
  return ReportError(text.c_str(), code, source, helpFile, helpContext);
}

// The values for the format follow helpContext, not the format itself, and callers must match them
// to its conversions.
HRESULT CZEBDiagHelper::FormatError(const char* format, HRESULT code, DWORD helpContext, ...) {
  va_list args;
  va_start(args, helpContext);
  const HRESULT hr = FormatReport(format, code, nullptr, nullptr, helpContext, args);
  va_end(args);
  return hr;
}

HRESULT CZEBDiagHelper::FormatErrorEx(const char* format, HRESULT code, const char* source, const char* helpFile,
                                      DWORD helpContext, ...) {
  va_list args;
  va_start(args, helpContext);
  const HRESULT hr = FormatReport(format, code, source, helpFile, helpContext, args);
  va_end(args);
  return hr;
}

// A missing resource reports its fixed text, which is not used as a format.
HRESULT CZEBDiagHelper::ResourceReport(UINT id, HRESULT code, const char* source, const char* helpFile,
                                       DWORD helpContext, va_list args) {
  std::string format;
  if (!ZEBHeader::LoadComponentString(id, format)) return ReportError(kNoMessage, code, source, helpFile, helpContext);
  return FormatReport(format.c_str(), code, source, helpFile, helpContext, args);
}

HRESULT CZEBDiagHelper::FormatResourceError(UINT id, HRESULT code, DWORD helpContext, ...) {
  va_list args;
  va_start(args, helpContext);
  const HRESULT hr = ResourceReport(id, code, nullptr, nullptr, helpContext, args);
  va_end(args);
  return hr;
}

HRESULT CZEBDiagHelper::FormatResourceErrorEx(UINT id, HRESULT code, const char* source, const char* helpFile,
                                              DWORD helpContext, ...) {
  va_list args;
  va_start(args, helpContext);
  const HRESULT hr = ResourceReport(id, code, source, helpFile, helpContext, args);
  va_end(args);
  return hr;
}

// Unlike FormatResourceError, the string is neither formatted nor cut to 255 characters.
HRESULT CZEBDiagHelper::ResourceError(UINT id, HRESULT code, const char* source, const char* helpFile,
                                      DWORD helpContext) {
  std::string text;
  if (!ZEBHeader::LoadComponentString(id, text)) text = kNoMessage;
  return ReportError(text.c_str(), code, source, helpFile, helpContext);
}

HRESULT CZEBDiagHelper::SystemError(DWORD systemCode, const char* format, const char* source, const char* helpFile,
                                    DWORD helpContext) {
  Win32Ext::CMessage message;
  std::string text = message.FormatMessageA(systemCode) ? std::string(message)
                                                         : platform::Format("Unassigned system error 0x%X", systemCode);
  // The system's text goes in as an argument, so percent signs in it are not read as conversions.
  // The cut comes afterwards and covers the whole message.
  if (format) text = platform::Format(format, text.c_str());
  // Callers get the fixed code back, not systemCode, which this method itself writes into the text
  // just when the system has no message for it.
  return ReportError(FitBuffer(text, kErrorTextSize).c_str(), kSystemErrorCode, source, helpFile, helpContext);
}

// The value is printed as eight hex digits: 0x1A gives "Internal error 0000001Ah".
HRESULT CZEBDiagHelper::InternalError(DWORD value, const char* source, DWORD helpContext) {
  return FormatErrorEx("Internal error %08Xh\nPlease report !", E_FAIL, source, nullptr, helpContext, value);
}

// Call this right after the failing system call, before another call changes the thread's last
// error. Error 5 becomes 0x80070005, and 0 becomes S_OK.
void CZEBDiagHelper::SetLastErrorCode() { m_hrLastError = HRESULT_FROM_WIN32(GetLastError()); }
