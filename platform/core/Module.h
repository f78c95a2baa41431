// Loading modules (shared libraries) by name, shaped like the original's module calls.
// A module called "x.dll" is built and found as "x.so"; a name without an extension gets ".so".
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Types.h"

struct ModuleHandle;
using HMODULE = ModuleHandle*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

// Loads a module. A bare name is looked up by the dynamic loader's rules and then in the folder of
// the running program; a path is used as it stands. On failure returns nullptr, sets the last
// error to ERROR_MOD_NOT_FOUND and keeps the loader's text for GetLastLoadError().
HMODULE LoadLibrary(const char* name);
BOOL FreeLibrary(HMODULE module);
// Looks up an exported symbol; nullptr with ERROR_PROC_NOT_FOUND when absent.
void* GetProcAddress(HMODULE module, const char* name);
// The full path of a loaded module, or of the running program for nullptr. 0 on failure.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

namespace platform {

// The loader's message for the calling thread's last failed LoadLibrary/GetProcAddress.
std::string GetLastLoadError();
// Applies the naming rule: "x.dll" -> "x.so", "x" -> "x.so", other extensions are kept.
std::string ModuleFileName(std::string_view name);
// Path of the running program and its folder.
std::string ExecutablePath();
std::string ExecutableDirectory();
// Full path of a loaded module (empty for an unknown handle); nullptr means the program.
std::string ModulePath(HMODULE module);
// The module that contains the given address (for code that asks "which module am I").
HMODULE ModuleFromAddress(const void* address);

}  // namespace platform
