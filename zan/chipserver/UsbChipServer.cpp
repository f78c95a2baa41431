/*
 * Takes the host-wide lock, reads the configuration, opens a log, builds one executor for each
 * configured slot and lets the server library serve them until it ends. The library's error word
 * travels back to the caller as the result. The configuration is read before the log exists, so
 * the numbers of lines that were too long are kept in it and reported afterwards. The log may be
 * null throughout; the executor array must outlive the server, which gets a pointer into it.
 */
#include "zan/chipserver/UsbChipServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/core/NamedMutex.h"
#include "zan/chipserver/ChipPort.h"
#include "zan/common/ZanConfigFile.h"
#include "zan/common/ZanServerRules.h"
#include "zan/serverlib/ZslPacketTrace.h"
#include "zan/serverlib/ZslServer.h"

namespace {

constexpr uint8_t kVersionMajor = 2, kVersionMinor = 3;

std::string TempFolder() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

}  // namespace

zan_chip_config zan_chip_read_config(std::FILE* file) {
  zan_chip_config config;
  if (file == nullptr) return config;
  zan_config_read_password(file, config.key, config.password, true);
  int value = 0;
  if (zan_config_read_number(file, "ZAN_USB_MAX_DEVICES", value)) {
    // The cast turns a negative number into a huge one, so -1 ends at ZAN_CHIP_MAX_SLOTS, while 0
    // is raised to 1.
    const uint32_t n = static_cast<uint32_t>(value);
    config.slots = n < 1 ? 1 : n > ZAN_CHIP_MAX_SLOTS ? ZAN_CHIP_MAX_SLOTS : n;
  }
  config.trace = zan_config_read_trace_option(file);
  char line[256];
  // Only the key's presence counts: `line` is a scratch buffer whose text is not looked at, so a 0
  // after the key still turns the option on.
  config.ignoreNames = zan_config_find_key(file, "IGNORE_FTDI_DEVICE_NAME", line);
  config.longLines = zan_config_long_lines(file);
  return config;
}

std::FILE* zan_chip_open_log(const std::string& folder) {
  const std::string path = folder + "/" + ZAN_CHIP_LOG_FILE;
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, before O_TRUNC could empty
  // the link's target.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The mode given to open applies only to a file it creates; a log left by an earlier run keeps
  // its old mode until this call.
  fchmod(fd, 0600);
  std::FILE* f = fdopen(fd, "w");
  // On success the stream owns the descriptor; on failure it is still open and has to be closed
  // here.
  if (f == nullptr) close(fd);
  return f;
}

uint32_t zan_usb_chip_main(const char* commandLine) {
  // Held until the process ends; LOMA takes the same lock.
  static platform::NamedMutex mutex(ZAN_SERVER_MUTEX);
  // Leaving before the log is opened keeps a second start from truncating the running server's
  // log.
  if (!mutex.TryLock()) return ZAN_CHIP_ANOTHER_RUNNING;
  // A raised priority needs privileges here; without them the server runs as it is.
  setpriority(PRIO_PROCESS, 0, -10);

  std::FILE* file = std::fopen(ZAN_CONFIG_FILE_NAME, "r");
  const zan_chip_config config = zan_chip_read_config(file);
  if (file) std::fclose(file);

  std::FILE* log = zan_chip_open_log(".");
  if (log == nullptr) log = zan_chip_open_log(TempFolder());
  auto write = [&](auto... args) {
    if (log) std::fprintf(log, args...);
  };
  write("Logfile of ZAN Server \"%s\" (V%d.%d)\n\n", ZAN_CHIP_SERVER_NAME, kVersionMajor, kVersionMinor);
  for (unsigned n : config.longLines)
    write("WARNING: line %u of %s is longer than %u characters; the rest of it was ignored\n\n", n,
          ZAN_CONFIG_FILE_NAME, static_cast<unsigned>(ZAN_CONFIG_LINE_MAX));
  // Neither the password nor its key words go to the log.
  if (config.key[0] || config.key[1] || config.key[2] || config.key[3])
    write("ZAN Server key was set with password in %s\n\n", ZAN_CONFIG_FILE_NAME);

  std::vector<zan_port_executor*> executors;
  for (uint32_t i = 0; i < config.slots; ++i)
    executors.push_back(zan_port_executor_new(zan_chip_port_new(log, config.ignoreNames), -1, 1));
  if (config.trace) {
    write("ZAN Packet trace enabled (level %d)\n\n", static_cast<int>(config.trace));
    for (uint32_t i = 0; i < config.slots; ++i)
      if (zan_port_executor* traced = zsl_trace_new(executors[i], log, "JTAG", static_cast<int>(i),
                                                    static_cast<int>(config.trace)))
        executors[i] = traced;
  }
  if (log) std::fflush(log);

  zan_server_buffer buffer;
  zan_set_text(buffer.info.name, ZAN_CHIP_SERVER_NAME);
  zan_set_text(buffer.info.vendor, ZAN_VENDOR_NAME);
  buffer.info.server_version[0] = kVersionMajor;
  buffer.info.server_version[1] = kVersionMinor;
  buffer.info.api_version[0] = 3;
  buffer.info.api_version[1] = 5;
  zan_set_text(buffer.info.date, ZAN_CHIP_SERVER_DATE);
  buffer.ports[ZAN_PORT_JTAG].instances = static_cast<uint8_t>(config.slots);
  buffer.ports[ZAN_PORT_JTAG].executors = executors.data();
  // The library serves at most 16 port instances in all.
  buffer.no_dummy_device = config.slots > 15 ? 1 : 0;
  buffer.anonymous_registration = 0;

  zan_error_word error = 0;
  zan_server_state* server =
      zan_server_new(buffer, commandLine, config.key, ZAN_CHIP_QUEUE_SIZE, log, &error);
  if (error != 0 && log) {
    std::fprintf(log, "FATAL ERROR (%08Xh) during Server DLL initalization\n", error);
    std::fflush(log);
  }
  if (error == 0) zan_server_run(server, &error);
  // The server is deleted after a failed start too, and the error of the deletion goes to a
  // separate word so that it cannot replace the result.
  zan_error_word ignored = 0;
  zan_server_delete(server, &ignored);
  if (error != 0 && log) {
    std::fprintf(log, "FATAL ERROR (%08Xh) during Server runtime\n", error);
    std::fflush(log);
  }
  return error;
}
