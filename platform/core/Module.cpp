#include "platform/core/Module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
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

// A module file opened as data. Its handle is the object's address with the lowest bit set, as
// the original marks such handles; handles of loaded modules are aligned addresses, so the two
// never mix up.
struct DataModule {
  std::string path;
};

bool IsDataModule(HMODULE module) { return (reinterpret_cast<uintptr_t>(module) & 1) != 0; }

DataModule* DataModuleOf(HMODULE module) {
  return reinterpret_cast<DataModule*>(reinterpret_cast<uintptr_t>(module) & ~uintptr_t{1});
}

// Whether the file can be read and starts as an ELF object: 0, ERROR_MOD_NOT_FOUND or
// ERROR_BAD_EXE_FORMAT.
DWORD CheckModuleFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ERROR_MOD_NOT_FOUND;
  unsigned char magic[SELFMAG] = {};
  const bool elf = pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                   std::memcmp(magic, ELFMAG, SELFMAG) == 0;
  close(fd);
  return elf ? 0 : ERROR_BAD_EXE_FORMAT;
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
  if (IsDataModule(module)) return DataModuleOf(module)->path;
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

HMODULE LoadLibraryEx(const char* name, void*, DWORD flags) {
  if ((flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) == 0) return LoadLibrary(name);
  if (!name || !*name) {
    g_loadError = "empty module name";
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = platform::ModuleFileName(name);
  if (file.find('/') == std::string::npos) file = platform::ExecutableDirectory() + "/" + file;
  const DWORD status = CheckModuleFile(file);
  if (status != 0) {
    g_loadError = file + (status == ERROR_BAD_EXE_FORMAT ? ": not a module file" : ": cannot be read");
    SetLastError(status);
    return nullptr;
  }
  auto* data = new DataModule{file};
  return reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(data) | 1);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  if (IsDataModule(module)) {
    delete DataModuleOf(module);
    return TRUE;
  }
  if (dlclose(reinterpret_cast<void*>(module)) != 0) {
    NoteDlError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name || IsDataModule(module)) {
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
