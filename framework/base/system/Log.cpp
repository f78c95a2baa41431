/*
 * Filters messages by a process-wide level threshold, formats those that pass and delivers them to
 * a registered COM sink, to the thread's error information or to a stream. The threshold is atomic
 * and the sink pointer has its own lock, so both can be changed while other threads log.
 */
#include "framework/base/system/Log.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

#include "interfaces/ZEBLogSink.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

namespace {

std::atomic<int> g_threshold{4};

// The sink is swapped under a lock and used through a reference taken under it, so that a
// SetLogSink on one thread never releases a sink another thread is calling.
std::mutex g_sinkLock;
// Owns one reference, obtained from QueryInterface in SetLogSink and given back there when the
// sink is replaced.
IZEBLogSink* g_sink = nullptr;

platform::ComPtr<IZEBLogSink> CurrentSink() {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  return platform::ComPtr<IZEBLogSink>(g_sink);
}

// The message becomes the thread's error information: a description and nothing else.
void InstallErrorInfo(const std::string& message) {
  platform::ComPtr<ICreateErrorInfo> create;
  // Without an error object the message is dropped and the thread keeps the error information it
  // had.
  if (FAILED(CreateErrorInfo(&create)) || !create) return;
  create->SetDescription(platform::Bstr(message));
  // The creating interface only writes; SetErrorInfo wants the reading interface of the same
  // object.
  if (auto info = create.As<IErrorInfo>()) SetErrorInfo(0, info);
}

LONG KindOfLevel(int level) {
  if (level == 0) return ZEBLogMsgError;
  if (level == 1) return ZEBLogMsgWarning;
  return ZEBLogMsgMessage;
}

void Deliver(int level, const char* source, const char* format, va_list args) {
  // Tested before formatting, so a dropped message costs little. With the initial threshold of 4,
  // levels 0 to 3 pass.
  if (level >= g_threshold.load()) return;
  const std::string message = platform::FormatV(format, args);
  // CurrentSink has let go of g_sinkLock by now, so a sink that logs or replaces the sink itself
  // does not deadlock.
  if (auto sink = CurrentSink()) {
    sink->LogMessage(KindOfLevel(level), platform::Bstr(source ? source : ""), platform::Bstr(message));
    if (level == 0) InstallErrorInfo(message);
  } else {
    InstallErrorInfo(message);
  }
}

}  // namespace

// The exchange is one atomic step, so of two concurrent callers each gets the value it really
// replaced.
extern "C" int SetLogLevel(int level) { return g_threshold.exchange(level); }

extern "C" void SetLogSink(IUnknown* sink) {
  IZEBLogSink* wanted = nullptr;
  if (sink && FAILED(sink->QueryInterface(IID_IZEBLogSink, reinterpret_cast<void**>(&wanted)))) wanted = nullptr;
  IZEBLogSink* old;
  {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    old = g_sink;
    g_sink = wanted;
  }
  // Released after the lock is dropped: the last Release may run the sink's own code, and a log
  // call from there would take g_sinkLock again.
  if (old) old->Release();
}

extern "C" void Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(level, "", format, args);
  va_end(args);
}

extern "C" void LogSrc(int level, const char* source, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(level, source, format, args);
  va_end(args);
}

extern "C" void Log2(int level, int reserved, const char* format, ...) {
  (void)reserved;
  if (level >= g_threshold.load()) return;
  va_list args;
  va_start(args, format);
  std::cerr << platform::FormatV(format, args) << std::endl;
  va_end(args);
}

void sLog2(std::ostream& stream, tagLOGLEVEL level, unsigned int reserved, const char* format, ...) {
  if (level >= g_threshold.load()) return;
  va_list args;
  va_start(args, format);
  vsLog2(stream, level, reserved, format, args);
  va_end(args);
}

void vsLog2(std::ostream& stream, tagLOGLEVEL level, unsigned int reserved, const char* format, va_list arguments) {
  (void)level;
  (void)reserved;
  stream << platform::FormatV(format, arguments);
}
