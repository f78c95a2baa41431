// The probe update tool's start: the instance mutex, the command line switches, the default
// firmware image of a batch run, and the dialog.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/core/NamedMutex.h"
#include "zan/boxserver/BoxServer.h"
#include "zan/tools/probeupdate/UpdDialog.h"

namespace {

constexpr const char* kUpdFirmwareMissing =
    "The specified firmware file does not exist.\nThe execution will be aborted.";
constexpr const char* kUpdFpgaMissing = "The specified FPGA file does not exist.\nThe execution will be aborted.";
constexpr const char* kUpdFirmwareFolder = "./firmware/";

// The value of a switch: found in the lower-case copy, taken from the text as given, from behind
// the switch to the next blank or the end.
bool UpdSwitchValue(const std::string& text, const std::string& lower, const char* name, std::string& value) {
  const size_t at = lower.find(name);
  if (at == std::string::npos) return false;
  const size_t from = at + std::strlen(name);
  const size_t end = text.find(' ', from);
  value = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

// The command line with the values of the value switches blanked out (from left to right, each
// value from behind its switch to the next blank): a switch is only found outside another
// switch's value, so a file name cannot carry switches of its own.
std::string UpdOutsideValues(const std::string& text) {
  static const char* const kValueSwitches[] = {"-fw=", "-fpga=", "-id=", "-wait="};
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string lower = out;
  for (size_t at = 0; at < lower.size();) {
    size_t length = 0;
    for (const char* name : kValueSwitches)
      if (lower.compare(at, std::strlen(name), name) == 0) length = std::strlen(name);
    if (length == 0) {
      ++at;
      continue;
    }
    at += length;
    while (at < lower.size() && lower[at] != ' ') out[at++] = ' ';
  }
  return out;
}

// A file that can be read as one: not missing, not a folder.
bool UpdFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A name that stays inside the firmware folder when joined below it.
bool UpdPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

bool upd_parse_command_line(const std::string& text, upd_command_line& line, std::string& message) {
  upd_settings& s = line.settings;
  bool checkFirmwareFile = true;
  // The flags are case-sensitive: they are looked for in the text as given, outside the values.
  const std::string outside = UpdOutsideValues(text);
  std::string flags = text;
  for (size_t i = 0; i < flags.size(); ++i)
    if (outside[i] == ' ') flags[i] = ' ';
  const auto has = [&](const char* flag) { return flags.find(flag) != std::string::npos; };
  if (has("-batch")) s.batch = s.query = true;
  if (has("-query")) s.batch = s.query = true;
  if (has("-boot")) s.boot = true;
  if (has("-nogel")) s.nogel = true;
  if (has("-id")) checkFirmwareFile = false;
  if (has("-erase")) s.erase = true;
  if (has("-qnd_standard")) s.standard = true;
  if (has("-force")) s.force = true;

  const std::string& lower = outside;
  std::string value;
  if (UpdSwitchValue(text, lower, "-fw=", value)) {
    line.firmware_path = value;
    if (checkFirmwareFile && !UpdFileExists(value)) {
      message = kUpdFirmwareMissing;
      return false;
    }
  }
  if (UpdSwitchValue(text, lower, "-fpga=", value)) {
    line.fpga_path = value;
    if (!UpdFileExists(value)) {
      message = kUpdFpgaMissing;
      return false;
    }
  }
  if (UpdSwitchValue(text, lower, "-id=", value)) {
    unsigned id = 0;
    if (std::sscanf(value.c_str(), "%x", &id) == 1) s.probe_id = id;
    if (!line.firmware_path.empty()) {
      // Only a plain name may be joined below the firmware folder: a box supplies it.
      if (!UpdPlainName(line.firmware_path)) {
        message = kUpdFirmwareMissing;
        return false;
      }
      line.firmware_path = kUpdFirmwareFolder + line.firmware_path;
    }
  }
  if (UpdSwitchValue(text, lower, "-wait=", value)) {
    int wait = 0;
    if (std::sscanf(value.c_str(), "%d", &wait) == 1) s.wait_ms = wait;
  }
  return true;
}

std::string upd_default_image(upd_state& s) {
  if (!upd_connect(s, false, UPD_KIND_DEFAULT, true)) {
    if (s.ui) s.ui->Log("Can not connect!", UPD_RED);
    if (s.stop_server) upd_stop_server(s);
    return {};
  }
  const std::string core = upd_config_core_name(s);
  const auto is = [&](const char* name) { return core.compare(0, std::strlen(name), name) == 0; };
  std::string image;
  if (is("ECF_QNDCORE")) {
    image = "tvx_fw_qnd_standard.img";
  } else if (is("ECF_PLIXCORE")) {
    image = "tvx_fw_plix.img";
  } else if (is("ECF_BRAVELCORE")) {
    image = "tvx_fw_qnd_standard.img";
  } else if (is("ECF_ARMCORE")) {
    if (upd_query_core(s, 33))
      image = "tvx_fw_arm7.img";
    else if (upd_query_core(s, 34))
      image = "tvx_fw_arm11.img";
    else if (upd_query_core(s, 35))
      image = "tvx_fw_xscale.img";
  }
  return kUpdFirmwareFolder + image;
}

int upd_init_instance(const std::string& commandLine, const upd_hooks& hooks) {
  // One update tool at a time; the USB box servers start no update while this is held.
  platform::NamedMutex mutex(ZAN_BOX_UPDATE_MUTEX);
  if (!mutex.TryLock()) {
    // Nothing was updated: a batch run must not take this for success.
    std::fprintf(stderr, "probeupdate: another probe update tool is already running\n");
    return 1;
  }

  upd_command_line line;
  if (!commandLine.empty()) {
    std::string message;
    if (!upd_parse_command_line(commandLine, line, message)) {
      ::MessageBox(nullptr, message.c_str(), UPD_CAPTION, MB_OK);
      return 1;
    }
  }
  upd_state state;
  state.settings = line.settings;
  if (hooks.loader) state.loader = hooks.loader;
  if (hooks.kill) state.kill = hooks.kill;
  upd_dialog dialog(state, line.firmware_path, line.fpga_path, hooks.exit);
  state.ui = &dialog;
  const INT_PTR shown = dialog.DoModal();
  state.ui = nullptr;
  if (dialog.ExitCode()) return *dialog.ExitCode();
  // Closed by the window frame: no disconnection, the process end closes the connection.
  return shown < 0 ? 1 : 0;
}
