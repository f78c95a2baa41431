#include "zan/boxserver/BoxServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <vector>

#include "platform/core/NamedMutex.h"
#include "platform/core/Process.h"
#include "platform/devices/UsbDevice.h"
#include "platform/win/Window.h"
#include "zan/common/ZanConfigFile.h"
#include "zan/include/ZanProtocol.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/serverlib/ZslPacketTrace.h"
#include "zan/serverlib/ZslServer.h"

namespace {

constexpr uint32_t kFirmwareSignature0 = 0x5ACC3796;
constexpr uint32_t kFirmwareSignature1 = 0x2984BEAF;
constexpr size_t kFirmwareHeader = 32;
constexpr size_t kRecordFields = 12;  // uid, kind, reserved, version, flags
constexpr size_t kFirmwareNameMax = 64;
constexpr uint8_t kKindFirmware = 0x20, kKindBoot = 0x19, kKindPreRelease = 0x61;

// The log of the process, for the exit function.
std::FILE* g_boxLog = nullptr;

std::string BoxTempFolder() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

std::FILE* OpenBoxLog(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  fchmod(fd, 0600);
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

// Ends the process when the server loop has ended.
void BoxServerExit() {
  if (g_boxLog) {
    std::fflush(g_boxLog);
    std::fclose(g_boxLog);
  }
  std::fflush(nullptr);
  _exit(0);
}

// The name as the log shows it: what cannot be printed becomes '?'.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  return out;
}

}  // namespace

zan_box_config zan_box_read_config(std::FILE* file) {
  zan_box_config config;
  if (file == nullptr) return config;
  // The password's line keeps a '#' as part of the value.
  zan_config_read_password(file, config.key, config.password, true);
  int value = 0;
  if (zan_config_read_number(file, "ZAN_USB_MAX_DEVICES", value))
    config.devices = value < 1                                   ? 1
                     : value > static_cast<int>(ZSU_MAX_DEVICES) ? ZSU_MAX_DEVICES
                                                                 : static_cast<uint32_t>(value);
  config.trace = zan_config_read_trace_option(file);
  char line[256];
  config.enforceFirmwareDownload = zan_config_find_key(file, "ZAN_USB_ED_ENFORCE_FW_DOWNLOAD", line);
  return config;
}

bool zan_box_plain_firmware_name(const std::string& name) {
  if (name.empty() || name.size() > kFirmwareNameMax || name == "." || name == "..") return false;
  // The name reaches the update program as a switch value: a leading dash or a blank would let
  // the box add switches of its own.
  if (name[0] == '-') return false;
  for (char c : name)
    if (!std::isgraph(static_cast<unsigned char>(c)) || c == '/' || c == '\\') return false;
  return true;
}

void CMain::Write(const char* format, ...) {
  if (log_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
}

bool CMain::UpdateToolRunning() {
  platform::NamedMutex mutex(ZAN_BOX_UPDATE_MUTEX);
  if (!mutex.TryLock()) return true;
  mutex.Unlock();
  return false;
}

void CMain::StartUpdate(const std::vector<std::string>& args) {
  // No shell, not waited for: the program runs on while the server serves.
  platform::Process process;
  if (process.Start(firmwareFolder_ + "/" + texts_.updateProgram, args))
    Write("  Firmware update tool started successfully\n");
  else
    Write("  ERROR: Could not start /firmware/%s\n", texts_.updateProgram);
}

void CMain::BoxAttached(const uint8_t* record, size_t length) {
  if (length == 4) return;  // a record of its identifier alone says nothing
  if (length < kRecordFields) {
    Write("\nWARNING: USB box description of %u bytes is shorter than its fields; the box is ignored\n\n",
          static_cast<unsigned>(length));
    if (log_) std::fflush(log_);
    return;
  }
  const uint32_t uid = zan_get_u32(record);
  const uint8_t kind = record[4];
  const uint16_t version = zan_get_u16(record + 6);
  const uint32_t flags = zan_get_u32(record + 8);
  std::string name;
  for (size_t i = kRecordFields; i < length && name.size() < kFirmwareNameMax && record[i]; ++i)
    name += static_cast<char>(record[i]);
  char id[16];
  std::snprintf(id, sizeof id, "-id=0x%8.8X", uid);

  if (kind == kKindFirmware) {
    if ((flags & 6) != 2) {
      Write("\nunexpected type of Sorbin / USB Box detected!\n\n");
      if (log_) std::fflush(log_);
      return;
    }
    Write("\nJTAG over USB Box (unique ID 0x%8.8X) attached (Firmware V%d.%d)\n", uid, version >> 8, version & 0xFF);
    Write("  Associated firmware file is %s\n", Printable(name).c_str());
    std::FILE* file = nullptr;
    if (zan_box_plain_firmware_name(name)) file = std::fopen((firmwareFolder_ + "/" + name).c_str(), "rb");
    if (file == nullptr) {
      Write("  No update available in firmware directory\n");
    } else {
      uint8_t header[kFirmwareHeader];
      const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
      std::fclose(file);
      if (!read || zan_get_u32(header) != kFirmwareSignature0 || zan_get_u32(header + 4) != kFirmwareSignature1) {
        Write("  WARNING: Firmware file is corrupted. It will be ignored\n");
      } else {
        const uint16_t fileVersion = zan_get_u16(header + 8);
        if (fileVersion > version) {
          Write("  Firmware file has higher version number (V%d.%d)\n", fileVersion >> 8, fileVersion & 0xFF);
          if (UpdateToolRunning())
            Write(
                "  WARNING: Update tool is already running\n           Please close the tool and plug-in the box "
                "again\n");
          else
            StartUpdate({"-batch", id, "-fw=" + name});
        } else if (fileVersion == version) {
          Write("  Firmware file has same version number. No update required\n");
        } else {
          Write(
              "  WARNING: Firmware file has lower version number (V%d.%d) than\n           the firmware in the Box. It "
              "will be ignored\n",
              fileVersion >> 8, fileVersion & 0xFF);
        }
      }
    }
    Write("\n");
  } else if (kind == kKindBoot) {
    Write("\nJTAG over USB Box (unique ID 0x%8.8X) attached\n", uid);
    if (UpdateToolRunning())
      Write("  WARNING: Update tool is already running\n");
    else
      StartUpdate({"-batch", id});
    Write("\n");
  } else if (kind == kKindPreRelease) {
    Write("\nWARNING: Outdated (Dec. 2004) pre-release JTAG over USB Box attached\n\n");
  } else {
    return;
  }
  if (log_) std::fflush(log_);
  if (drv_) drv_->AttachBox(uid);
}

void CMain::BoxRemoved() {
  Write("\nWARNING: USB device removed\n\n");
  if (log_) std::fflush(log_);
  if (drv_) drv_->Refresh();
}

int CMain::Run(const char* commandLine) {
  // 1. One instance per host; held until the process ends.
  static platform::NamedMutex mutex(texts_.mutex);
  if (!mutex.TryLock()) return ZAN_BOX_EXIT_ANOTHER_RUNNING;
  // 2. A raised priority needs privileges here; without them the server runs as it is.
  setpriority(PRIO_PROCESS, 0, -10);
  // 3. The log file.
  log_ = OpenBoxLog(".", texts_.logFile);
  if (log_ == nullptr) log_ = OpenBoxLog(BoxTempFolder(), texts_.logFile);
  g_boxLog = log_;
  // 4. The configuration.
  std::FILE* file = std::fopen(ZAN_CONFIG_FILE_NAME, "r");
  const zan_box_config config = zan_box_read_config(file);
  if (file) std::fclose(file);
  // 5. The log's head. Neither the password nor its key words go to the log.
  Write("Logfile of ZAN Server \"%s\" (V%d.%d)\n", texts_.serverName, ZAN_BOX_VERSION_MAJOR, ZAN_BOX_VERSION_MINOR);
  Write("\n");
  if (config.key[0] || config.key[1] || config.key[2] || config.key[3])
    Write("ZAN Server key was set with password in %s\n\n", ZAN_CONFIG_FILE_NAME);
  if (config.trace) Write("ZAN Packet trace enabled (level %d)\n\n", static_cast<int>(config.trace));
  if (log_) std::fflush(log_);

  // The boxes' classes: both stand for the box's USB ids.
  platform::usb::MapUsbInterfaceClass(ZAN_BOX_NOTIFY_CLASS, JOU_BOX_VID, JOU_BOX_PID);
  platform::usb::MapUsbInterfaceClass(ZSU_JTAG_INTERFACE_CLASS, JOU_BOX_VID, JOU_BOX_PID);
  // 6. The hidden device-change window.
  wnd_.log = log_;
  if (!wnd_.Create(this)) Write("WARNING: no device-change notifications: boxes that arrive later are not seen\n\n");
  // 7. The USB port slots. The driver lives as long as the process.
  drv_ = new CZSU1_CfiDrv;
  const uint32_t created = drv_->CreateSlots(config.devices, log_);
  if (created != 0) {
    Write("FATAL ERROR: ZAN USB driver (%08Xh)\n", created);
    if (log_) std::fflush(log_);
    return ZAN_BOX_EXIT_FATAL;
  }
  // 8. The server-information block, each slot wrapped in the packet trace.
  std::vector<zan_port_executor*> executors;
  for (uint32_t i = 0; i < drv_->Slots(); ++i) {
    zan_port_executor* entry = drv_->Entry(i);
    if (zan_port_executor* traced =
            zsl_trace_new(entry, log_, "USB", static_cast<int>(i), static_cast<int>(config.trace)))
      entry = traced;
    executors.push_back(entry);
  }
  zan_server_buffer buffer;
  zan_set_text(buffer.info.name, texts_.serverName);
  zan_set_text(buffer.info.vendor, ZAN_VENDOR_NAME);
  zan_set_text(buffer.info.date, ZAN_BOX_SERVER_DATE);
  buffer.info.server_version[0] = ZAN_BOX_VERSION_MAJOR;
  buffer.info.server_version[1] = ZAN_BOX_VERSION_MINOR;
  buffer.info.api_version[0] = 3;
  buffer.info.api_version[1] = 5;
  buffer.ports[ZAN_PORT_USB].instances = static_cast<uint8_t>(executors.size());
  buffer.ports[ZAN_PORT_USB].executors = executors.data();
  buffer.no_dummy_device = config.devices > 15 ? 1 : 0;
  buffer.dummy_device_date = ZAN_BOX_DUMMY_DEVICE_DATE;
  // 9. The server, every request synchronous (queue size 0). Without a broker it serves
  // unregistered; without a listener it serves nobody.
  zan_error_word error = 0;
  zan_server_state* server = zan_server_new(buffer, commandLine, config.key, 0, log_, &error);
  if (zan_text(zan_server_get_info(server).port).empty()) {
    Write("FATAL ERROR (%08Xh) during Server DLL initalization\n", error);
    if (log_) std::fflush(log_);
    return ZAN_BOX_EXIT_FATAL;
  }
  // 10. The loop on its own thread; its end ends the process.
  zan_error_word runError = 0;
  zan_server_run_threaded(server, &BoxServerExit, &runError);
  // 11. The boxes that are there already.
  wnd_.EnumerateAttached();
  // 12. The window's message loop.
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}
