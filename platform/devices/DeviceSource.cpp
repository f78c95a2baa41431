/*
 * Answers Windows-style device queries by reading libudev: a class GUID is looked up in a
 * process-wide table, the subsystem found there narrows a udev scan, and each device that passes
 * Matches becomes a DeviceInfo. For the serial classes, lines pinned in the registry are added
 * when the scan gave no device with the same path. Listings and lookups open a udev context for
 * the length of one call; what they share is the class table and the node handle table, both under
 * one mutex. DeviceMonitor instead keeps a context and a netlink monitor from Open to Close and
 * filters its events through the same Matches.
 */
#include "platform/devices/DeviceSource.h"

#include <libudev.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/devices/SerialLine.h"

namespace platform::devices {

namespace {

// One lock guards both Classes() and Nodes(). It is not recursive, so code that holds it must not
// call NodeOf, FindDeviceClass or MapDeviceClass.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

// Touch the map only while holding TableLock; FindDeviceClass returns a copy so that a match can
// be used after the lock is released.
std::map<GUID, DeviceMatch>& Classes() {
  static std::map<GUID, DeviceMatch> classes = {
      {GUID_DEVCLASS_PORTS, {"tty", "", true, 0, 0}},
      {GUID_DEVINTERFACE_COMPORT, {"tty", "", true, 0, 0}},
      {GUID_DEVINTERFACE_USB_DEVICE, {"usb", "usb_device", false, 0, 0}},
  };
  return classes;
}

// Device node handles: one per sysfs path, handed out in order from 1.
std::vector<std::string>& Nodes() {
  // Entries are added but not removed or reordered, which is what keeps a handle valid. Handle n
  // is entry n - 1, so 0 names no device.
  static std::vector<std::string> nodes;
  return nodes;
}

// Finds the path or appends it. With two paths stored, the second gives index 1 and handle 2, and
// an unknown path becomes handle 3. A device that comes back under the same sysfs path gets its
// old handle again.
DWORD NodeOf(const std::string& syspath) {
  std::lock_guard<std::mutex> guard(TableLock());
  std::vector<std::string>& nodes = Nodes();
  const auto found = std::find(nodes.begin(), nodes.end(), syspath);
  if (found != nodes.end()) return static_cast<DWORD>(found - nodes.begin() + 1);
  nodes.push_back(syspath);
  return static_cast<DWORD>(nodes.size());
}

// Owns one udev reference for a scope. udev_new can fail and leave the handle null, so users test
// it first.
struct Context {
  udev* handle = udev_new();
  ~Context() {
    if (handle) udev_unref(handle);
  }
};

struct DeviceUnref {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;

// udev gives null for a missing value; turning that into empty text lets callers compare and chain
// fallbacks without null tests.
std::string Text(const char* value) { return value ? value : ""; }
std::string Property(udev_device* device, const char* name) {
  return Text(udev_device_get_property_value(device, name));
}
std::string Upper(std::string text) {
  // toupper is defined for unsigned char values and EOF, so a negative char has to be converted
  // first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The whole text must be one hexadecimal number of at most 0xFFFF: "0403" gives 0x0403, "0403x"
// and "10000" fail. On failure value is left as it was.
bool ParseHexWord(const std::string& text, WORD& value) {
  // strtoul would read empty text as 0 and stop at its end, so a missing property would pass as id
  // 0 without this test.
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  if (*end != 0 || parsed > 0xFFFF) return false;
  value = static_cast<WORD>(parsed);
  return true;
}

// The USB device a device is or belongs to; null for others. Not a new reference.
udev_device* UsbDevice(udev_device* device) {
  // The parent search starts above the device, so the device itself has to be tested first.
  if (Text(udev_device_get_subsystem(device)) == "usb" && Text(udev_device_get_devtype(device)) == "usb_device")
    return device;
  return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

// Vendor and product id: from the event's or the database's properties first, so that a removal
// (the device gone from sysfs) still tells them, else from the USB device's attributes.
bool UsbIds(udev_device* device, WORD& vendor, WORD& product) {
  // An attempt that fails halfway may already have stored a vendor. The next source overwrites it,
  // and callers use the two values only when the result is true.
  if (ParseHexWord(Property(device, "ID_VENDOR_ID"), vendor) && ParseHexWord(Property(device, "ID_MODEL_ID"), product))
    return true;
  // For "403/6010/700" the slashes are at 3 and 8: the vendor is the first 3 characters, the
  // product the 8 - 3 - 1 = 4 characters from index 4. Without a second slash the product runs to
  // the end.
  const std::string ids = Property(device, "PRODUCT");  // vendor/product/release, hexadecimal
  const size_t first = ids.find('/');
  if (first != std::string::npos) {
    const size_t second = ids.find('/', first + 1);
    if (ParseHexWord(ids.substr(0, first), vendor) &&
        ParseHexWord(ids.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                     product))
      return true;
  }
  udev_device* usb = UsbDevice(device);
  return usb && ParseHexWord(Text(udev_device_get_sysattr_value(usb, "idVendor")), vendor) &&
         ParseHexWord(Text(udev_device_get_sysattr_value(usb, "idProduct")), product);
}

// Whether a device belongs to a class. A removed device has no parent left to ask: one that was
// not virtual had one.
bool Matches(udev_device* device, const DeviceMatch& match, bool removed) {
  if (Text(udev_device_get_subsystem(device)) != match.subsystem) return false;
  if (!match.devtype.empty() && Text(udev_device_get_devtype(device)) != match.devtype) return false;
  if (match.needsParent) {
    // rfind from position 0 can match only at the start, so this is a prefix test: a removed
    // /devices/virtual/tty/tty1 counts as having had no parent.
    const bool hasParent = removed ? Text(udev_device_get_devpath(device)).rfind("/devices/virtual/", 0) != 0
                                   : udev_device_get_parent(device) != nullptr;
    if (!hasParent) return false;
  }
  // With both ids 0 any device passes, and the id lookup is skipped.
  if (match.vendorId || match.productId) {
    WORD vendor = 0, product = 0;
    if (!UsbIds(device, vendor, product) || vendor != match.vendorId || product != match.productId) return false;
  }
  return true;
}

// Listings and monitor events both take their path from here, so an event can be matched to a
// listed device by comparing text.
std::string PathOf(udev_device* device) {
  const char* node = udev_device_get_devnode(device);
  return node ? node : Text(udev_device_get_syspath(device));
}

// The parent and USB device used here are borrowed from the device and live only as long as it
// does. portNames is null for devices that are not ttys, which leaves portName empty. Must not be
// called with TableLock held, since NodeOf takes it.
DeviceInfo Describe(udev_device* device, const std::vector<std::pair<std::string, std::string>>* portNames) {
  DeviceInfo info;
  info.node = NodeOf(Text(udev_device_get_syspath(device)));
  info.path = PathOf(device);
  udev_device* parent = udev_device_get_parent(device);
  WORD vendor = 0, product = 0;
  // USB ids come first, even for a tty: vendor 0x0403 and product 0x6010 give
  // USB\VID_0403&PID_6010. Otherwise the parent names the device, so parent 00:05 on bus pnp gives
  // PNP\00:05. A device without a parent uses its own subsystem and name.
  if (UsbIds(device, vendor, product)) {
    char id[32];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", vendor, product);
    info.hardwareId = id;
  } else if (parent) {
    const std::string bus = Text(udev_device_get_subsystem(parent));
    info.hardwareId = Upper(bus.empty() ? "ROOT" : bus) + "\\" + Upper(Text(udev_device_get_sysname(parent)));
  } else {
    info.hardwareId = Upper(Text(udev_device_get_subsystem(device))) + "\\" + Upper(Text(udev_device_get_sysname(device)));
  }
  info.instanceId = info.hardwareId + "\\" + Text(udev_device_get_sysname(device));
  udev_device* usb = UsbDevice(device);
  // The description falls through from the hardware database to the USB product text, ID_MODEL,
  // the parent's driver and finally the device's name; each step runs only while the text is still
  // empty.
  info.description = Property(device, "ID_MODEL_FROM_DATABASE");
  if (info.description.empty() && usb) info.description = Text(udev_device_get_sysattr_value(usb, "product"));
  if (info.description.empty()) {
    info.description = Property(device, "ID_MODEL");
    std::replace(info.description.begin(), info.description.end(), '_', ' ');
  }
  if (info.description.empty() && parent) info.description = Text(udev_device_get_driver(parent));
  if (info.description.empty()) info.description = Text(udev_device_get_sysname(device));
  info.location = Property(device, "ID_PATH");
  // A tty commonly has no driver of its own because the driver is bound to its parent, so either
  // one counts.
  info.started = udev_device_get_driver(device) || (parent && udev_device_get_driver(parent));
  // A missing attribute reads as empty text and so counts as enabled; only an explicit "0"
  // disables.
  info.disabled = usb && Text(udev_device_get_sysattr_value(usb, "authorized")) == "0";
  if (portNames)
    for (auto& [name, path] : *portNames)
      if (path == info.path) {
        info.portName = name;
        break;
      }
  return info;
}

// A serial line pinned in the registry that the device manager does not report (a
// pseudo-terminal, whose tty has no parent device): a present port of the serial classes while
// its device node is a character device. Its node handle is kept by the device path.
bool DescribePinned(const std::string& name, const std::string& path, DeviceInfo& info) {
  struct stat status {};
  // The /dev/ prefix is required because DeviceByNode uses it to tell pinned lines from sysfs
  // paths in the node table. On false, info is untouched.
  if (path.rfind("/dev/", 0) != 0 || ::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  info = DeviceInfo{};
  info.node = NodeOf(path);
  info.path = path;
  info.hardwareId = "ROOT\\PINNED";
  // /dev/pts/3 gives ROOT\PINNED\3.
  info.instanceId = info.hardwareId + "\\" + path.substr(path.find_last_of('/') + 1);
  info.description = "Serial line " + path;
  info.portName = name;
  info.started = true;
  return true;
}

// Judged by the match and not by the GUID, so another class mapped to ttys with a parent gets the
// pinned ports as well.
bool SerialClass(const DeviceMatch& match) { return match.subsystem == "tty" && match.needsParent; }

}  // namespace

void MapDeviceClass(const GUID& cls, const DeviceMatch& match) {
  std::lock_guard<std::mutex> guard(TableLock());
  Classes()[cls] = match;
}

std::optional<DeviceMatch> FindDeviceClass(const GUID& cls) {
  std::lock_guard<std::mutex> guard(TableLock());
  const auto found = Classes().find(cls);
  if (found == Classes().end()) return std::nullopt;
  return found->second;
}

std::vector<GUID> ClassGuidsFromName(const std::string& className) {
  if (strcasecmp(className.c_str(), "Ports") == 0) return {GUID_DEVCLASS_PORTS};
  return {};
}

bool DeviceSourceAvailable() { return Context().handle != nullptr; }

std::vector<DeviceInfo> ListDevices(const GUID* cls, const std::string& enumerator) {
  std::vector<DeviceInfo> devices;
  std::optional<DeviceMatch> match;
  // A null cls leaves match empty, which turns off both the class filter and the pinned ports
  // below.
  if (cls && !(match = FindDeviceClass(*cls))) return devices;
  Context context;
  if (!context.handle) return devices;
  udev_enumerate* list = udev_enumerate_new(context.handle);
  if (!list) return devices;
  // This only narrows the scan by subsystem; device type, parent and ids are still checked by
  // Matches.
  if (match) udev_enumerate_add_match_subsystem(list, match->subsystem.c_str());
  udev_enumerate_scan_devices(list);
  std::optional<std::vector<std::pair<std::string, std::string>>> portNames;
  for (udev_list_entry* entry = udev_enumerate_get_list_entry(list); entry; entry = udev_list_entry_get_next(entry)) {
    DevicePtr device(udev_device_new_from_syspath(context.handle, udev_list_entry_get_name(entry)));
    // A device can vanish between the scan and this call, which then gives null; it is skipped.
    if (!device || (match && !Matches(device.get(), *match, false))) continue;
    const bool tty = Text(udev_device_get_subsystem(device.get())) == "tty";
    // The port names are read once per listing, at the first tty that passes.
    if (tty && !portNames) portNames = SerialPortNames();
    devices.push_back(Describe(device.get(), tty ? &*portNames : nullptr));
  }
  udev_enumerate_unref(list);
  if (match && SerialClass(*match)) {
    for (const auto& [name, path] : PinnedPorts()) {
      DeviceInfo pinned;
      // The check also sees pinned entries added in earlier rounds, so two names pinned to one
      // path give one entry.
      if (std::none_of(devices.begin(), devices.end(), [&](const DeviceInfo& d) { return d.path == path; }) &&
          DescribePinned(name, path, pinned))
        devices.push_back(pinned);
    }
  }
  if (!enumerator.empty()) {
    // The backslash makes the enumerator match whole: "usb" keeps USB\VID_0403&PID_6010 but drops
    // USBSTOR\X.
    const std::string prefix = enumerator + "\\";
    std::erase_if(devices, [&](const DeviceInfo& d) {
      return d.hardwareId.size() < prefix.size() || strncasecmp(d.hardwareId.c_str(), prefix.c_str(), prefix.size()) != 0;
    });
  }
  std::sort(devices.begin(), devices.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
  return devices;
}

bool DeviceByNode(DWORD node, DeviceInfo& info) {
  std::string syspath;
  {
    // The path is copied in a scope of its own so that the lock is free again before Describe or
    // DescribePinned, which reach NodeOf and would otherwise deadlock.
    std::lock_guard<std::mutex> guard(TableLock());
    if (node == 0 || node > Nodes().size()) return false;
    syspath = Nodes()[node - 1];
  }
  // A pinned line must still be in the registry to be found, since its port name comes from there.
  if (syspath.rfind("/dev/", 0) == 0) {
    for (const auto& [name, path] : PinnedPorts())
      if (path == syspath) return DescribePinned(name, path, info);
    return false;
  }
  Context context;
  if (!context.handle) return false;
  DevicePtr device(udev_device_new_from_syspath(context.handle, syspath.c_str()));
  if (!device) return false;
  std::vector<std::pair<std::string, std::string>> portNames;
  const bool tty = Text(udev_device_get_subsystem(device.get())) == "tty";
  if (tty) portNames = SerialPortNames();
  info = Describe(device.get(), tty ? &portNames : nullptr);
  return true;
}

// Applies the same rule as the built-in serial classes, a tty with a parent, but directly:
// remapping a class does not change it, pinned lines are not included and no node handles are
// assigned.
std::vector<std::string> SerialTtyNodes() {
  std::vector<std::string> nodes;
  Context context;
  if (!context.handle) return nodes;
  udev_enumerate* list = udev_enumerate_new(context.handle);
  if (!list) return nodes;
  udev_enumerate_add_match_subsystem(list, "tty");
  udev_enumerate_scan_devices(list);
  for (udev_list_entry* entry = udev_enumerate_get_list_entry(list); entry; entry = udev_list_entry_get_next(entry)) {
    DevicePtr device(udev_device_new_from_syspath(context.handle, udev_list_entry_get_name(entry)));
    if (!device) continue;
    const char* node = udev_device_get_devnode(device.get());
    if (node && udev_device_get_parent(device.get())) nodes.emplace_back(node);
  }
  udev_enumerate_unref(list);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

bool DeviceMonitor::Open(const GUID& cls) {
  // Dropping the earlier monitor first means that any failure below leaves the object closed, not
  // listening for the old class.
  Close();
  const std::optional<DeviceMatch> match = FindDeviceClass(cls);
  if (!match) return false;
  match_ = *match;
  context_ = udev_new();
  // The "udev" source delivers events after the udev daemon has run its rules, so properties such
  // as ID_VENDOR_ID are already set.
  if (context_) monitor_ = udev_monitor_new_from_netlink(context_, "udev");
  // The filter goes in before receiving is enabled, so events of other subsystems are not queued.
  // A null monitor ends the chain before either call.
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, match_.subsystem.c_str(),
                                                      match_.devtype.empty() ? nullptr : match_.devtype.c_str()) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    Close();
    return false;
  }
  return true;
}

void DeviceMonitor::Close() {
  // Resetting both pointers makes Close repeatable; Open, its failure path and the destructor all
  // rely on that.
  if (monitor_) udev_monitor_unref(monitor_);
  if (context_) udev_unref(context_);
  monitor_ = nullptr;
  context_ = nullptr;
}

int DeviceMonitor::Descriptor() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

std::vector<DeviceEvent> DeviceMonitor::Receive(DWORD timeoutMs) {
  std::vector<DeviceEvent> events;
  if (!monitor_) return events;
  // poll takes a signed int and waits forever on a negative one, so 0xFFFFFFFF is cut to
  // 0x7FFFFFFF ms, about 24 days.
  int wait = static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF));
  for (;;) {
    pollfd watch{Descriptor(), POLLIN, 0};
    if (::poll(&watch, 1, wait) <= 0 || !(watch.revents & POLLIN)) break;
    // Only the first poll waits; later rounds drain what is already queued. An event that is then
    // filtered out also ends the wait, so an empty result can come before the time-out.
    wait = 0;
    DevicePtr device(udev_monitor_receive_device(monitor_));
    if (!device) break;
    const std::string action = Text(udev_device_get_action(device.get()));
    const bool arrival = action == "add", removal = action == "remove";
    // Other actions, such as "change", are taken off the queue and dropped.
    if ((arrival || removal) && Matches(device.get(), match_, removal))
      events.push_back({arrival, PathOf(device.get())});
  }
  return events;
}

}  // namespace platform::devices
