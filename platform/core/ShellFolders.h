// The desktop's per-user folders that stand in for the host platform's shell folders. The
// all-users folders (shared documents, common application data) have no counterpart here:
// callers treat them as unresolved.
#pragma once

#include <string>

namespace platform {

// Personal documents: $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when neither is set.
std::string PersonalDocumentsFolder();
// Per-user application data: $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is set.
std::string UserApplicationDataFolder();

}  // namespace platform
