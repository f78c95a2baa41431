/*
 * Writes text to standard error and flushes it; null is ignored.
 */
#include "platform/core/Debug.h"

#include <cstdio>

extern "C" void OutputDebugStringA(const char* text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}
