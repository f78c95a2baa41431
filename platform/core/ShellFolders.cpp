#include "platform/core/ShellFolders.h"

#include <cstdlib>

namespace platform {
namespace {

// The variable when set and not empty, else $HOME followed by the fallback, else empty.
std::string FolderOf(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + underHome;
  return {};
}

}  // namespace

std::string PersonalDocumentsFolder() { return FolderOf("XDG_DOCUMENTS_DIR", "/Documents"); }

std::string UserApplicationDataFolder() { return FolderOf("XDG_DATA_HOME", "/.local/share"); }

}  // namespace platform
