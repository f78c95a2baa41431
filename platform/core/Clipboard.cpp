#include "platform/core/Clipboard.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {

std::mutex& ClipboardLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string>& ClipboardText() {
  static std::optional<std::string> text;
  return text;
}

}  // namespace

void SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> guard(ClipboardLock());
  ClipboardText() = text;
}

bool GetClipboardText(std::string& text) {
  std::lock_guard<std::mutex> guard(ClipboardLock());
  if (!ClipboardText()) return false;
  text = *ClipboardText();
  return true;
}

void EmptyClipboardText() {
  std::lock_guard<std::mutex> guard(ClipboardLock());
  ClipboardText().reset();
}

}  // namespace platform
