// The framework's process-wide logging.
//
// Log and LogSrc format a message whose level passes the threshold and hand it to the log sink
// the host registered with SetLogSink; without a sink, the message becomes the calling thread's
// COM error information. An error (level 0) with a sink goes to both. Log2, sLog2 and vsLog2
// write formatted messages to a stream for console tools.
//
// Formats are printf formats with the 32-bit meaning of "%l" ("%lX", "%lu" take 32-bit values).
// A format must be a literal of the caller: text from outside is passed as an argument ("%s").
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>

struct IUnknown;

// Log levels: 0 error, 1 warning, 2 and higher informational messages of decreasing importance.
enum tagLOGLEVEL : int32_t {
  LOGLEVEL_ERROR = 0,
  LOGLEVEL_WARNING = 1,
  LOGLEVEL_INFO = 2,
  LOGLEVEL_DETAIL = 3,
};

extern "C" {
// Sets the threshold (a message is logged when its level is below it; initially 4) and returns
// the previous one.
int SetLogLevel(int level);
// Replaces the registered sink by the IZEBLogSink of sink (none when null or not offered).
void SetLogSink(IUnknown* sink);
// Logs with an empty source text.
void Log(int level, const char* format, ...);
// Logs with the given source text.
void LogSrc(int level, const char* source, const char* format, ...);
// Writes the message and a line end to standard error when the level passes the threshold.
void Log2(int level, int reserved, const char* format, ...);
}

// Writes the message (no line end) to stream when the level passes the threshold.
void sLog2(std::ostream& stream, tagLOGLEVEL level, unsigned int reserved, const char* format, ...);
// Writes the message (no line end) to stream, without a threshold test.
void vsLog2(std::ostream& stream, tagLOGLEVEL level, unsigned int reserved, const char* format, va_list arguments);
