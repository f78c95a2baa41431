/*
 * Turns the device changes a source reports into WM_DEVICECHANGE messages for a registered window.
 * Registering looks up the factory of the class, makes a source for this registration alone, lists
 * it under a handle and starts a detached watcher thread that polls the source and sends each
 * change. Unregistering delists the handle and raises the stop flag, which the watcher reads
 * between waits and sends. Factories and handles have separate locks, and neither is held while a
 * factory runs or a message is sent.
 */
#include "platform/win/DeviceChange.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/HResult.h"
#include "platform/win/Window.h"

namespace {

// Built on first use, so a source can be installed even from another file's static initialiser.
std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

std::map<GUID, platform::DeviceInterfaceSourceFactory>& Sources() {
  static std::map<GUID, platform::DeviceInterfaceSourceFactory> sources;
  return sources;
}

// One registration. The watcher thread owns it together with the handle's holder: a watcher in
// the middle of a SendMessage finishes it after the registration has ended.
struct Registration {
  HWND window = nullptr;
  GUID cls{};
  std::unique_ptr<platform::DeviceInterfaceSource> source;
  std::atomic<bool> stop{false};
};

std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}

std::map<HDEVNOTIFY, std::shared_ptr<Registration>>& Handles() {
  static std::map<HDEVNOTIFY, std::shared_ptr<Registration>> handles;
  return handles;
}

// How long the watcher waits for changes before it looks at its stop flag again.
constexpr int kWatchSliceMs = 50;

void Watch(std::shared_ptr<Registration> r) {
  std::vector<platform::DeviceInterfaceChange> changes;
  while (!r->stop) {
    changes.clear();
    r->source->Wait(&changes, kWatchSliceMs);
    for (const platform::DeviceInterfaceChange& c : changes) {
      // Checked for each change, so ending the registration mid-batch drops the rest.
      if (r->stop) return;
      DEV_BROADCAST_DEVICEINTERFACE_A b{};
      b.dbcc_size = sizeof b;
      b.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      b.dbcc_classguid = r->cls;
      // Copies at most 259 bytes into the zeroed record, so a longer path is cut and still ends in
      // a null.
      std::strncpy(b.dbcc_name, c.path.c_str(), sizeof b.dbcc_name - 1);
      // A window that is gone ends the watch.
      if (!IsWindow(r->window)) return;
      SendMessage(r->window, WM_DEVICECHANGE, c.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                  reinterpret_cast<LPARAM>(&b));
    }
  }
}

}  // namespace

namespace platform {

void SetDeviceInterfaceSource(const GUID& cls, DeviceInterfaceSourceFactory factory) {
  std::lock_guard<std::mutex> guard(SourceLock());
  if (factory)
    Sources()[cls] = std::move(factory);
  else
    Sources().erase(cls);
}

}  // namespace platform

HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags) {
  const auto* f = static_cast<const DEV_BROADCAST_HDR*>(filter);
  // The size must reach dbcc_name (12 bytes of header plus a 16-byte GUID, 28), or reading the
  // class below would overrun the caller's record.
  if (!IsWindow(recipient) || f == nullptr || flags != DEVICE_NOTIFY_WINDOW_HANDLE ||
      f->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      f->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto r = std::make_shared<Registration>();
  r->window = recipient;
  r->cls = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter)->dbcc_classguid;
  platform::DeviceInterfaceSourceFactory factory;
  {
    // The factory is copied out so that it runs unlocked and may itself call
    // SetDeviceInterfaceSource.
    std::lock_guard<std::mutex> guard(SourceLock());
    const auto found = Sources().find(r->cls);
    if (found != Sources().end()) factory = found->second;
  }
  if (factory) r->source = factory();
  if (!r->source) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The handle is the registration's address, which cannot be reused while the table holds a
  // reference.
  HDEVNOTIFY handle = r.get();
  {
    std::lock_guard<std::mutex> guard(HandleLock());
    Handles()[handle] = r;
  }
  std::thread(Watch, r).detach();
  return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  std::shared_ptr<Registration> r;
  {
    std::lock_guard<std::mutex> guard(HandleLock());
    const auto found = Handles().find(handle);
    if (found == Handles().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    r = found->second;
    Handles().erase(found);
  }
  // Does not wait for the watcher, so a window may unregister while handling a change without
  // deadlock.
  r->stop = true;
  return TRUE;
}
