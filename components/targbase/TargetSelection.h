// The database's dialogs: the target selection with its history, the new-target flow and the
// configuration editor.
#pragma once

#include <string>

#include "platform/core/HResult.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CoZEBTargbase;

// SelTargbase's work: S_OK with the chosen path, S_FALSE when the user cancelled, E_FAIL when
// the file dialog object cannot be created.
HRESULT SelectTarget(CoZEBTargbase& db, HWND parent, std::string& chosen);
// CreateInfoFile's work (mode 0) and the selection dialog's new-file handlers' (mode 1 starts
// from a default configuration): S_OK when a configuration was created and is loaded, its path
// in `path`; S_FALSE when the user cancelled.
HRESULT NewConfiguration(CoZEBTargbase& db, std::string& path, HWND parent, int mode);
// The configuration editor over the loaded configuration: S_OK when it ends with OK.
HRESULT RunEditor(CoZEBTargbase& db, HWND parent);
