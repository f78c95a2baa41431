/*
 * Routes clipboard text to an installed keeper first and falls back to one process-wide string
 * when there is no keeper or it answers false. One mutex guards both the keeper and the string.
 */
#include "platform/core/Clipboard.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {

std::mutex& ClipboardLock() {
  static std::mutex lock;
  return lock;
}

// No value means an empty clipboard, which differs from holding a text of length zero.
std::optional<std::string>& ClipboardText() {
  static std::optional<std::string> text;
  return text;
}

ClipboardKeeper& Keeper() {
  static ClipboardKeeper keeper;
  return keeper;
}

}  // namespace

void SetClipboardKeeper(const ClipboardKeeper& keeper) {
  std::lock_guard<std::mutex> guard(ClipboardLock());
  Keeper() = keeper;
}

void SetClipboardText(const std::string& text) {
  // The keeper is copied under the lock but called after its release, so a keeper that calls back
  // into these functions cannot deadlock.
  const ClipboardKeeper keeper = [] {
    std::lock_guard<std::mutex> guard(ClipboardLock());
    return Keeper();
  }();
  if (keeper.set != nullptr && keeper.set(&text)) return;
  std::lock_guard<std::mutex> guard(ClipboardLock());
  ClipboardText() = text;
}

bool GetClipboardText(std::string& text) {
  const ClipboardKeeper keeper = [] {
    std::lock_guard<std::mutex> guard(ClipboardLock());
    return Keeper();
  }();
  bool has = false;
  std::string kept;
  if (keeper.get != nullptr && keeper.get(kept, has)) {
    // A keeper's "no text" is final: the process's own text is not consulted.
    if (has) text = kept;
    return has;
  }
  std::lock_guard<std::mutex> guard(ClipboardLock());
  if (!ClipboardText()) return false;
  text = *ClipboardText();
  return true;
}

void EmptyClipboardText() {
  const ClipboardKeeper keeper = [] {
    std::lock_guard<std::mutex> guard(ClipboardLock());
    return Keeper();
  }();
  if (keeper.set != nullptr && keeper.set(nullptr)) return;
  std::lock_guard<std::mutex> guard(ClipboardLock());
  ClipboardText().reset();
}

}  // namespace platform
