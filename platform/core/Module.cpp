#include "platform/core/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/HResult.h"
#include "platform/core/Text.h"

namespace {
thread_local std::string g_loadError;

void NoteDlError(DWORD code) {
  const char* e = dlerror();
  g_loadError = e ? e : "unknown loader error";
  SetLastError(code);
}
}  // namespace

namespace platform {

std::string GetLastLoadError() { return g_loadError; }

std::string ModuleFileName(std::string_view name) {
  std::string n(name);
  const size_t slash = n.find_last_of('/');
  const size_t dot = n.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExt) return n + ".so";
  if (EqualsNoCase(n.substr(dot), ".dll")) return n.substr(0, dot) + ".so";
  return n;
}

std::string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDirectory() {
  std::string p = ExecutablePath();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string ModulePath(HMODULE module) {
  if (!module) return ExecutablePath();
  link_map* map = nullptr;
  if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  if (!map->l_name || !*map->l_name) return ExecutablePath();
  return map->l_name;
}

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  // Opening an already loaded object by its path takes a reference to the same handle; the
  // reference is given back at once, as the caller only asks which module holds the address.
  void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return reinterpret_cast<HMODULE>(h);
}

}  // namespace platform

HMODULE LoadLibrary(const char* name) {
  if (!name || !*name) {
    g_loadError = "empty module name";
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string file = platform::ModuleFileName(name);
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // Keep the loader's text for the name as given: it says why the module was not found.
    const char* e = dlerror();
    std::string firstError = e ? e : "unknown loader error";
    if (file.find('/') == std::string::npos) {
      const std::string besideProgram = platform::ExecutableDirectory() + "/" + file;
      h = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) dlerror();
    }
    if (!h) {
      g_loadError = firstError;
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  return reinterpret_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  if (dlclose(reinterpret_cast<void*>(module)) != 0) {
    NoteDlError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* p = dlsym(reinterpret_cast<void*>(module), name);
  if (!p) NoteDlError(ERROR_PROC_NOT_FOUND);
  return p;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  const std::string path = platform::ModulePath(module);
  if (path.empty() || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (path.size() >= size) {
    // As on the original platform: truncated, terminated, and the insufficient-buffer error.
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
