// The server's events (_DZEBKorvanEvents; the component events are the frame's) and the log file.
#include "components/korvan/Korvan.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

HRESULT CoKorvan::FireTargetAttached() { return m_korvanEvents.FireResult(KorvanEventTargetAttached); }
HRESULT CoKorvan::FireTargetReleased() { return m_korvanEvents.FireResult(KorvanEventTargetReleased); }
HRESULT CoKorvan::FireActionText(const char* text) {
  return m_korvanEvents.FireResult(KorvanEventActionText, text ? text : "");
}
HRESULT CoKorvan::FireProgress(LONG percent) { return m_korvanEvents.FireResult(KorvanEventProgress, percent); }
HRESULT CoKorvan::FireFlashModName(const char* text) {
  return m_korvanEvents.FireResult(KorvanEventFlashMod, text ? text : "");
}
HRESULT CoKorvan::FireInfoText(const char* text) {
  return m_korvanEvents.FireResult(KorvanEventInfoText, text ? text : "");
}

// A new log list with a log file becomes the server's log sink. Level 0 switches logging off and
// ends the log file: a file that could not be written whole answers the write's failure.
HRESULT CoKorvan::SetLogFile(BSTR fileName, LONG level) {
  if (level == 0) {
    const HRESULT off = SetLogSink(nullptr, 0);
    IZEBLogList* list = m_logList.GetList();
    const HRESULT closed = list ? list->CloseLogFile(nullptr) : S_OK;
    return FAILED(off) ? off : FAILED(closed) ? Fail(closed) : off;
  }
  const std::string path = fileName ? platform::BstrToUtf8(fileName) : std::string();
  if (path.empty()) return Fail(E_INVALIDARG);
  try {
    m_logList.Detach();
    if (!m_logList.Create(FALSE)) return Fail(E_FAIL);
    m_logList.SetLimits(1000, 1000);
    m_logList.OpenLogFile(path.c_str(), FALSE, nullptr);
    platform::ComPtr<IZEBLogSink> sink;
    if (!m_logList.GetLogSink(&sink) || !sink) return Fail(E_FAIL);
    return SetLogSink(sink.Get(), level);
  } catch (...) {
    return Fail(E_FAIL);
  }
}
