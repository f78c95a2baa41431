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
// With LOAD_LIBRARY_AS_DATAFILE or LOAD_LIBRARY_AS_IMAGE_RESOURCE the module file is opened as
// data: nothing of it is loaded or run, its resources are read from the file (platform/resources)
// and GetModuleFileName gives its path; GetProcAddress refuses such a handle. The name follows
// LoadLibrary's naming rule; a bare name is looked for beside the running program only. nullptr with
// ERROR_MOD_NOT_FOUND for a file that cannot be read, ERROR_BAD_EXE_FORMAT for one that is not a
// module. Without these flags it is LoadLibrary. `file` is unused (null).
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
HMODULE LoadLibraryEx(const char* name, void* file, DWORD flags);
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
