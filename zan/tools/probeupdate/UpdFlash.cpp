// The probe's flash commands on map 133 (one-transaction lists), the block method's finish with
// the probe's restart, the core query, and the firmware and FPGA updates built on them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zan/tools/probeupdate/UpdCore.h"

namespace {

// The row's byte count is the length of the data sent, 0 for none. A row with refresh set has the
// configuration read again before its command goes out.
struct UpdCommandRow {
  uint8_t operation;
  uint16_t bytes;
  uint32_t address;
  bool refresh;
  const char* message;
};

// upd_command_id indexes this table, so the rows must keep the order of the enum. No row may ask
// for more than 16 bytes, the size of the buffer in upd_flash_command.
const UpdCommandRow kUpdCommands[] = {
    {1, 0, 0xF000, true, "An error occured while opening FLASH! Plug on/off USB device and try again!"},
    {9, 4, 0xF100, true, "An error occured while selecting FLASH sector! Plug on/off USB device and try again!"},
    {1, 0, 0xF200, false, "An error occured while erasing FLASH!Plug on/off USB device and try again!"},
    {9, 16, 0xF300, false, "An error occured while sending data to FLASH! Plug on/off USB device and try again!"},
    {1, 0, 0xF400, false, "An error occured while writing data to FLASH! Plug on/off USB device and try again!"},
    {1, 0, 0xF600, true, "An error occured while closing FLASH! Plug on/off USB device and try again!"},
    {1, 0, 0xF800, true, "An error occured while opening FLASH! Plug on/off USB device and try again!"},
};

constexpr const char* kUpdStars = "*************************************************************";
constexpr const char* kUpdClose = "Close connection.";
constexpr const char* kUpdUnplug = "please plug off/on USB cable and quit when done";
constexpr const char* kUpdDriverNote =
    "Installation of a new set of USB drivers may be required. \nContinue with OK, only after successful hardware "
    "installation!";

// Needs an open connection, as the table and port are used unchecked. The result is the error word
// alone, 0 for success; the return value of the exchange is not looked at.
zan_error_word UpdSend(upd_state& s, uint8_t operation, uint32_t address, void* data, uint16_t count) {
  zan_transaction t;
  t.operation = operation;
  t.map = UPD_MAP;
  t.count = count;
  t.address = address;
  t.data = data;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  zan_error_word e = 0;
  s.api->exchange_list(s.port, &list, &e);
  return e;
}

void UpdLog(upd_state& s, const std::string& text, upd_color color) {
  if (s.ui) s.ui->Log(text, color);
}
// Without a dialog the question counts as declined, so a step that needs consent does not go
// ahead.
bool UpdAsk(upd_state& s, const std::string& text, const char* caption = UPD_CAPTION) {
  return s.ui ? s.ui->MessageBox(text, caption, true) : false;
}
void UpdShow(upd_state& s, const std::string& text, const char* caption = UPD_CAPTION) {
  if (s.ui) s.ui->MessageBox(text, caption, false);
}
void UpdSleep(upd_state& s, uint32_t ms) {
  if (s.api) s.api->sleep_ms(ms);
}
void UpdProgressReset(upd_state& s) {
  if (!s.ui) return;
  s.ui->ProgressRange(0, 100);
  s.ui->ProgressStep(1);
  s.ui->ProgressPos(0);
}

// Both separators count, so "a\b/c.img" gives "c.img". A path without any is returned whole.
std::string UpdBaseName(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Low byte first: 0x77 followed by 0xDA gives 0xDA77. The caller must make sure that at + 1 lies
// inside the image.
uint16_t UpdU16(const std::vector<uint8_t>& image, size_t at) {
  return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}
// The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t UpdU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Reads up to `n` bytes of `f` into `dst`; the count read.
size_t UpdRead(std::FILE* f, uint8_t* dst, size_t n) { return std::fread(dst, 1, n, f); }

// The current version from the configuration (step 4 of the firmware update).
int UpdCurrentFirmware(upd_state& s) {
  // The boot version counts as the current one unless bit 1 of the first configuration byte
  // reports an update area, whose version then takes its place. With boot V1.0.03 and update
  // V4.0.02 the result is 4002, yet replug is set because it looks at the boot version alone.
  const int boot = upd_version_number(upd_config_boot_text(s));
  int current = boot;
  if (boot == 1003 || boot == 1004) s.replug = true;
  if (boot < 1600) s.old_boot = true;
  if (s.config[0] & 0x02) current = upd_version_number(upd_config_update_text(s));
  // A core type of 0 switches off the check of the image against the probe's core in
  // upd_firmware_update.
  if (current <= 1600) s.core_type = 0;
  return current;
}

// Writes the 128 blocks of an image and finishes; the failing log line on a failure.
bool UpdBlockProgram(upd_state& s, const std::vector<uint8_t>& image, uint32_t kind, bool driver, bool unplug) {
  if (!upd_flash_command(s, UPD_CMD_OPEN_BLOCK)) {
    UpdLog(s, "Flash opening error!", UPD_RED);
    return false;
  }
  // 128 blocks of 512 bytes make up the 65536 bytes of an image, so the image must have that full
  // size. The last offset is 127 * 512 = 65024, which still fits the 16-bit offset field.
  for (uint32_t b = 0; b < 128; ++b) {
    if (!upd_write_block(s, static_cast<uint16_t>(b * 512), image.data() + b * 512)) {
      UpdLog(s, "Flash data download error!", UPD_RED);
      return false;
    }
  }
  if (!upd_finish(s, kind, driver, unplug)) {
    UpdLog(s, "Flash data download error!", UPD_RED);
    return false;
  }
  return true;
}

// Sends `commands` commands of 16 bytes from the image's start, stepping the progress bar
// every `every` commands.
bool UpdSendImage(upd_state& s, const std::vector<uint8_t>& image, size_t commands, size_t every) {
  // The image must hold at least commands * 16 bytes, and `every` must not be 0 because it is a
  // divisor. On a failure upd_flash_command has already shown its message and stopped the server,
  // so callers just return.
  for (size_t i = 0; i < commands; ++i) {
    if (!upd_flash_command(s, UPD_CMD_SEND16, image.data() + i * 16)) return false;
    if (s.ui && (i + 1) % every == 0) s.ui->ProgressStepIt();
  }
  return true;
}

// The erase command carries no sector number and acts on the selected one, so the selection has to
// come first. The updates use sector 1 for the firmware, 2 for the FPGA and 3 for the alternate
// firmware.
bool UpdSelectErase(upd_state& s, uint32_t sector) {
  return upd_flash_command(s, UPD_CMD_SELECT_SECTOR, &sector) && upd_flash_command(s, UPD_CMD_ERASE_SECTOR);
}

// The sector method's open with the restarts that a probe with an update area needs.
bool UpdSectorOpen(upd_state& s, bool& restarted_twice) {
  // The caller has already sent the open command once. Without an update area nothing more is
  // needed. Otherwise the probe is restarted and opened again, and bit 0 of the first control byte
  // asks for a second restart, which the caller learns through restarted_twice.
  restarted_twice = false;
  if (!(s.config[0] & 0x02)) return true;
  if (!upd_restart(s)) {
    upd_stop_server(s);
    return false;
  }
  if (!upd_flash_command(s, UPD_CMD_OPEN_SECTOR)) return false;
  if (s.control[0] & 0x01) {
    if (!upd_restart(s)) {
      upd_stop_server(s);
      return false;
    }
    restarted_twice = true;
  }
  return true;
}

// Needs 8 readable bytes. The callers zero their buffer before reading, so a file shorter than
// that does not match the two signature words.
bool UpdIsContainer(const uint8_t* head) {
  return UpdU32(head) == UPD_CONTAINER_WORD0 && UpdU32(head + 4) == UPD_CONTAINER_WORD1;
}

}  // namespace

bool upd_flash_command(upd_state& s, upd_command_id command, const void* data) {
  const UpdCommandRow& row = kUpdCommands[command];
  // The refresh comes before the command, so a connection that no longer answers is found before
  // the flash is touched.
  if (row.refresh && !upd_refresh_config(s)) return false;
  uint8_t buffer[16] = {};
  // The transaction takes a writable pointer, so the caller's constant data is copied first. For a
  // row with a byte count, `data` must point to at least that many bytes.
  if (row.bytes) std::memcpy(buffer, data, row.bytes);
  const zan_error_word e = UpdSend(s, row.operation, row.address, row.bytes ? buffer : nullptr, row.bytes);
  if (e == 0) return true;
  // Closing after an update write restarts the probe, which leaves before it answers: the lost
  // answer is that restart, not a failure (the next command reconnects).
  if (command == UPD_CMD_CLOSE_SECTOR && (e & ZAN_ERR_FATAL) && (e & ZAN_ERR_DEVICE_ACCESS)) {
    s.device_lost = true;
    return true;
  }
  // A false answer from upd_accept_error means that the error does not count, and the command is
  // taken as done. Otherwise the user sees the row's message and the server is stopped, so the
  // caller must connect again before another command.
  if (!upd_accept_error(s, e)) return true;
  UpdShow(s, row.message);
  upd_stop_server(s);
  return false;
}

bool upd_write_block(upd_state& s, uint16_t offset, const uint8_t* block) {
  // 0xFF is the value of erased flash, so such a block already has its content and skipping it
  // saves a transfer. It still counts as written.
  if (std::all_of(block, block + 512, [](uint8_t b) { return b == 0xFF; })) return true;
  uint8_t record[516];
  // The record starts with the length and the offset, both low byte first. Block 3 has offset 1536
  // = 0x0600 and so begins 00 02 00 06, followed by its 512 bytes.
  record[0] = 0x00;  // 512
  record[1] = 0x02;
  record[2] = static_cast<uint8_t>(offset);
  record[3] = static_cast<uint8_t>(offset >> 8);
  std::memcpy(record + 4, block, 512);
  if (UpdSend(s, 9, 0xF900, record, sizeof record) == 0) return true;
  UpdShow(s, "Set Configuration failed! Plug on/off USB device and try again!");
  return false;
}

bool upd_finish(upd_state& s, uint32_t image_kind, bool driver_note, bool unplug_note) {
  // The configuration is refreshed while the probe can still answer, as the finish command makes
  // it restart.
  if (!upd_refresh_config(s)) return false;
  UpdProgressReset(s);
  UpdSend(s, 9, 0xFA00, &image_kind, 4);  // the probe restarts: the answer is not examined
  UpdSleep(s, 300);
  upd_stop_server(s, 1);
  // 100 steps of 80 ms give the probe about 8 seconds to come back and fill the bar from 0 to 100.
  // Repaint shows each step, since no message loop runs here.
  for (int i = 0; i < 100; ++i) {
    if (s.ui) {
      s.ui->ProgressStepIt();
      s.ui->Repaint();
    }
    UpdSleep(s, 80);
  }
  if (driver_note) UpdShow(s, kUpdDriverNote);
  if (unplug_note) UpdShow(s, kUpdUnplug);
  // The result is that of the reconnect: programming counts as done only when the restarted probe
  // can be reached again.
  return upd_connect(s, true, UPD_KIND_DEFAULT, true);
}

// A refusal is an ordinary answer here, so no message is shown and the server keeps running,
// unlike with upd_flash_command.
bool upd_query_core(upd_state& s, uint32_t core_code) { return UpdSend(s, 9, 0, &core_code, 4) == 0; }

// ---- Firmware update -------------------------------------------------------------------------

void upd_firmware_update(upd_state& s) {
  // Success is cleared first and set only where the work is complete, so an early return reads as
  // a failure to the batch run.
  s.success = false;
  s.replug = s.driver_note = s.unplug_note = s.block_method = s.fallback = false;
  UpdLog(s, "", UPD_GREY);
  UpdLog(s, kUpdStars, UPD_GREY);
  UpdLog(s, "Firmware update is started.", UPD_NAVY);
  if (!s.firmware_selected) {
    UpdShow(s, "Please select a binary file for updating Firmware!");
    return;
  }
  // The update starts from a fresh connection. When the default kind does not answer, a forced run
  // tries once more with kind 1.
  upd_stop_server(s);
  bool ok = upd_connect(s, false, UPD_KIND_DEFAULT, false);
  if (!ok && s.settings.force) ok = upd_connect(s, false, 1, false);
  if (!ok) {
    UpdShow(s, "No device found, check connection!");
    UpdLog(s, "Can not connect!", UPD_RED);
    upd_stop_server(s);
    return;
  }
  int current = UpdCurrentFirmware(s);
  const unsigned revision = upd_config_hw_revision(s);
  // Hardware revision 7 and up takes whole 512-byte blocks; older probes are written sector by
  // sector in 16-byte commands. Revisions 19 to 21 also need the cable unplugged at the end.
  if (revision < 7) {
    s.stop_server = true;
  } else {
    s.block_method = true;
    s.stop_server = false;
    if (revision >= 19 && revision <= 21) s.unplug_note = true;
  }
  // A boot image is written only by the block method, as image kind 0. The sector method below has
  // no counterpart for it.
  if (s.settings.boot && !s.block_method) {
    UpdShow(s, "Boot-Update requires at least ECF-TVX Revision R07!");
    return;
  }
  UpdLog(s, "Current boot   FW:   " + upd_config_boot_text(s), UPD_BLACK);
  UpdLog(s, "Current update FW:   " + upd_config_update_text(s), UPD_BLACK);
  // Questions are left out only in a batch run without the query setting; batch with query asks
  // just like an interactive run.
  const bool asks = !(s.settings.batch && !s.settings.query);

  if (s.settings.erase) {
    if (asks && !UpdAsk(s, "Continue Erase Update?")) {
      upd_stop_server(s);
      return;
    }
    if (!UpdSelectErase(s, 1)) {
      UpdLog(s, "Flash programming error!", UPD_RED);
      return;
    }
    upd_stop_server(s);
    UpdShow(s, kUpdUnplug);
    if (upd_connect(s, true, UPD_KIND_DEFAULT, true)) {
      UpdLog(s, "Erase update firmware succeeded", UPD_GREEN);
      UpdLog(s, kUpdClose, UPD_GREY);
      s.refresh = true;
      s.success = true;
    } else {
      upd_stop_server(s);
    }
    return;
  }

  const std::string& path = s.firmware_path;
  uint8_t head[48] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    UpdShow(s, "Could not open file: " + path);
    upd_stop_server(s);
    return;
  }
  UpdRead(f, head, 32);
  const bool container = UpdIsContainer(head);
  // A container puts a 32-byte header before the first image. The version text lies 8 bytes into
  // the image, so it is found at 8 in a plain file and at 40 in a container, which needs these 16
  // further bytes.
  if (container) UpdRead(f, head + 32, 16);
  std::fclose(f);
  s.last_was_container = container;

  // The ninth byte stays 0 and ends the text, even when all eight bytes read are used.
  char text[9] = {};
  std::memcpy(text, head + (container ? 40 : 8), 8);
  const std::string version = text;
  UpdLog(s, "Update file:         " + UpdBaseName(path), UPD_BLACK);
  UpdLog(s, "Update to version:   " + version, UPD_BLACK);

  const int wanted = upd_version_number(version);
  if (wanted == 1003 || wanted == 1004 || wanted < 4000) {
    const char* message = wanted < 1005 && wanted >= 1003 ? "Update requires at least firmware version V1.0.05!"
                                                          : "Update requires at least firmware version V4.0.00!";
    UpdShow(s, message);
    UpdLog(s, message, UPD_RED);
    upd_stop_server(s);
    return;
  }
  // A probe below V4.0.00 needs both the force setting and bit 6 of the first configuration byte.
  // The first missing condition decides which message is shown.
  if (current < 4000) {
    if (!s.settings.force) {
      UpdShow(s, "Update requires forced batch execution!");
    } else if (!(s.config[0] & 0x40)) {
      UpdShow(s, "Update not possible due to hardware incompatibility!");
    }
    if (!s.settings.force || !(s.config[0] & 0x40)) {
      upd_stop_server(s);
      UpdLog(s, "Update not executed!", UPD_RED);
      return;
    }
  }
  if (asks && !UpdAsk(s, s.settings.boot ? "Continue Boot-Update?" : "Continue Update?")) {
    // In a batch run, declining is a valid outcome: success is set and exit code 0 ends the run.
    // In an interactive run the server is stopped and the dialog stays open.
    if (s.settings.batch) {
      if (UpdAsk(s, "   Never ask for this update again? \n(-> will rename update file to *.img_no!)"))
        std::rename(path.c_str(), (path + "_no!").c_str());
      s.success = true;
      upd_disconnect(s);
      s.exit_code = 0;
      return;
    }
    upd_stop_server(s);
    return;
  }
  // Only an unforced batch run compares versions: V4.0.02 on the probe and V4.0.02 in the file
  // ends it with exit code 0. An interactive user may write the same or an older version again.
  if (s.settings.batch && !s.settings.force && current >= wanted) {
    UpdLog(s, "No update required!", UPD_GREEN);
    UpdLog(s, kUpdClose, UPD_GREY);
    s.refresh = true;
    s.success = true;
    upd_disconnect(s);
    s.exit_code = 0;
    return;
  }
  if (current < 3000) s.stop_server = s.driver_note = true;

  // Both images start as 0xFF, the erased value, so the rest of a short file stays unprogrammed. A
  // first byte of 0xFF in the alternate image later means that there is none.
  std::vector<uint8_t> main(UPD_IMAGE_SIZE, 0xFF), alternate(UPD_IMAGE_SIZE, 0xFF);
  f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    UpdShow(s, "Could not open " + path + "\nMake sure the file exists!");
    upd_stop_server(s);
    return;
  }
  if (container) {
    uint8_t header[32] = {};
    UpdRead(f, header, 32);
    UpdRead(f, main.data(), UPD_IMAGE_SIZE);
    // The container's images lie one after another in 64 KiB each. Blocks 2 and 3 are read into
    // the same buffer only to get past them; block 4, the alternate firmware, replaces them.
    if (header[11] & 0x01)
      for (int block = 2; block <= 4; ++block) UpdRead(f, alternate.data(), UPD_IMAGE_SIZE);
  } else if (UpdRead(f, main.data(), UPD_IMAGE_SIZE) == UPD_IMAGE_SIZE) {
    // In a plain file the alternate image follows directly, and is looked for only when the first
    // 64 KiB were complete.
    UpdRead(f, alternate.data(), UPD_IMAGE_SIZE);
  }
  std::fclose(f);

  // The signature keeps boot and update images apart: a boot update accepts only 0xBACE and a
  // normal one only 0xDA77. Nothing has been written to the flash yet, so a wrong file leaves the
  // probe as it was.
  if (wanted > 1601 && UpdU16(main, 0xFFF0) != (s.settings.boot ? UPD_SIGNATURE_BOOT : UPD_SIGNATURE_UPDATE)) {
    UpdShow(s, "Not a valid update file!");
    upd_stop_server(s);
    return;
  }
  // The byte at 0xFFF4 names the core the image is for, and 0xFF there fits any core. The check is
  // left out for boot updates, with the standard setting, and when the core type is 0.
  if (!s.settings.boot && !s.settings.standard && s.core_type != 0 && main[0xFFF4] != 0xFF &&
      main[0xFFF4] != s.core_type) {
    UpdShow(s, "No valid update file for this device!");
    upd_stop_server(s);
    return;
  }
  const bool hasAlternate = alternate[0] != 0xFF && !s.settings.nogel;

  if (s.block_method) {
    if (!UpdBlockProgram(s, main, s.settings.boot ? 0 : 1, s.driver_note, s.unplug_note)) return;
    // upd_finish has shown the driver note already. Clearing it keeps the end of the sector method
    // from showing it again after a fallback.
    s.driver_note = false;
    if (hasAlternate) {
      current = UpdCurrentFirmware(s);
      // The probe has restarted and been reconnected, so its revision is read anew. If it no
      // longer reports 7 or more, the alternate image goes through the sector method instead;
      // fallback marks that the main image is already written.
      if (upd_config_hw_revision(s) > 6) {
        if (!UpdBlockProgram(s, alternate, 3, false, false)) return;
      } else {
        s.block_method = false;
        s.fallback = true;
      }
    }
    UpdLog(s, "Firmware update succeeded", UPD_GREEN);
    UpdLog(s, kUpdClose, UPD_GREY);
    if (!s.fallback) {
      if (!s.settings.batch) UpdShow(s, "Firmware successfully updated");
      s.success = true;
      return;
    }
  }

  // The sector method.
  if (!upd_flash_command(s, UPD_CMD_OPEN_SECTOR)) {
    UpdLog(s, "Flash programming error!", UPD_RED);
    return;
  }
  bool twice = false;
  if (!UpdSectorOpen(s, twice)) return;
  if (!s.fallback) {
    if (!UpdSelectErase(s, 1)) {
      UpdLog(s, "Flash programming error!", UPD_RED);
      return;
    }
    UpdSleep(s, 1000);
    // With this control bit set the probe has to be replugged after the erase. The new connection
    // must select sector 1 again before data is sent, but must not erase it a second time.
    if (s.control[0] & 0x01) {
      upd_stop_server(s);
      UpdShow(s, kUpdUnplug);
      if (!upd_connect(s, true, UPD_KIND_DEFAULT, true)) {
        upd_stop_server(s);
        return;
      }
      s.refresh = true;
      uint32_t sector = 1;
      if (!upd_flash_command(s, UPD_CMD_SELECT_SECTOR, &sector)) return;
    }
    UpdProgressReset(s);
    UpdLog(s, "Updating firmware......", UPD_GREEN);
    // 4096 commands of 16 bytes are the whole 64 KiB. A step after every 41 commands gives 99
    // steps on the bar of 100.
    if (!UpdSendImage(s, main, 4096, 41)) return;
    if (!upd_flash_command(s, UPD_CMD_WRITE_SECTOR)) {
      UpdLog(s, "Firmware update failed!", UPD_RED);
      return;
    }
    UpdLog(s, "Firmware update succeeded.", UPD_GREEN);
  }
  if (hasAlternate) {
    s.fallback = false;
    if (!UpdSelectErase(s, 3)) return;
    UpdSleep(s, 1000);
    UpdProgressReset(s);
    UpdLog(s, "Updating alternate firmware......", UPD_GREEN);
    if (!UpdSendImage(s, alternate, 4096, 41)) return;
    if (!upd_flash_command(s, UPD_CMD_WRITE_SECTOR)) {
      UpdLog(s, "failed!", UPD_RED);
      return;
    }
    UpdLog(s, "Firmware update succeeded", UPD_GREEN);
  }
  // A probe with boot version 1003 or 1004 gets no close command; the server is stopped and the
  // user replugs the cable instead.
  if (s.replug) {
    upd_stop_server(s);
    UpdShow(s, "Firmware update successfully finished, please plug off/on USB cable");
  } else {
    if (!upd_flash_command(s, UPD_CMD_CLOSE_SECTOR)) return;
    UpdSleep(s, 500);
    s.refresh = true;
    upd_stop_server(s);
    UpdLog(s, kUpdClose, UPD_GREY);
    if (!s.settings.batch) UpdShow(s, "Flash update successfully finished", "Flash Update Tool Set");
  }
  if (s.driver_note) UpdShow(s, kUpdDriverNote);
  s.success = true;
}

// ---- FPGA update -----------------------------------------------------------------------------

void upd_fpga_update(upd_state& s) {
  s.success = false;
  s.block_method = false;
  UpdLog(s, "", UPD_GREY);
  UpdLog(s, kUpdStars, UPD_GREY);
  UpdLog(s, "FPGA update is started.", UPD_NAVY);
  if (!s.fpga_selected) {
    UpdShow(s, "Please select a binary file for updating FPGA!");
    return;
  }
  const std::string& path = s.fpga_path;
  UpdLog(s, "FPGA Update file:    " + UpdBaseName(path), UPD_BLACK);
  upd_stop_server(s);
  if (!upd_connect(s, false, UPD_KIND_DEFAULT, true)) {
    UpdLog(s, "Can not connect!", UPD_RED);
    upd_stop_server(s);
    return;
  }
  // The same bit lets the batch run pass a container on to this function.
  if (!(s.config[0] & 0x01)) {
    UpdLog(s, "No FPGA available!", UPD_RED);
    UpdShow(s, "No FPGA available");
    upd_stop_server(s);
    return;
  }
  UpdLog(s, "Loaded FPGA Rev:     " + upd_fpga_revision(s.config + 8), UPD_BLACK);
  // last_was_container still describes the file of the preceding firmware step here, as it is set
  // anew further down. A batch run that has already asked about a container therefore does not ask
  // twice.
  const bool asks = !s.settings.batch || (s.settings.query && !s.last_was_container);
  if (asks && !UpdAsk(s, "Continue Update?")) return;

  const int boot = upd_version_number(upd_config_boot_text(s));
  int current = boot;
  if (boot < 1600) s.old_boot = true;
  if (s.config[0] & 0x02) current = upd_version_number(upd_config_update_text(s));
  if (current < 1500) {
    UpdLog(s, "Firmware update required!", UPD_RED);
    UpdShow(s, "Firmware update required");
    upd_stop_server(s);
    return;
  }
  if (current < 1900) s.stop_server = true;
  if (upd_config_hw_revision(s) >= 7)
    s.block_method = true;
  else
    s.stop_server = true;

  uint8_t head[48] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    UpdShow(s, "Could not open file: " + path);
    upd_stop_server(s);
    return;
  }
  UpdRead(f, head, 32);
  const bool container = UpdIsContainer(head);
  if (container) UpdRead(f, head + 32, 16);
  std::fclose(f);
  s.last_was_container = container;

  // Either bit, 0x80 or 0x08, marks a probe that takes the Rev-3 FPGA image; the others take
  // Rev-2. This decides the header bit, the file name and the container block used below.
  const bool second = (s.config[0] & 0x88) != 0;
  if (container) {
    f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      UpdShow(s, "Could not open " + path);
      upd_stop_server(s);
      return;
    }
    uint8_t header[32] = {};
    UpdRead(f, header, 32);
    std::fclose(f);
    if (!(header[10] & (second ? 0x02 : 0x01))) {
      upd_stop_server(s);
      return;
    }
  } else {
    std::string upper = UpdBaseName(path);
    // A plain file has no header that tells its FPGA revision, so the name decides, in upper or
    // lower case. The cast matters because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool named =
        second ? upper.find("MORV3_FPGA") != std::string::npos || upper.find("MORV4_FPGA") != std::string::npos
               : upper.find("MORV2_FPGA") != std::string::npos;
    if (!named) {
      UpdLog(s, "Wrong FPGA image file!", UPD_RED);
      UpdShow(s, second ? "Wrong FPGA image file: Rev-3 required" : "Wrong FPGA image file: Rev-2 required");
      upd_stop_server(s);
      return;
    }
  }

  std::vector<uint8_t> image(UPD_IMAGE_SIZE, 0xFF);
  size_t length = UPD_IMAGE_SIZE;
  f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    UpdShow(s, "Could not open " + path);
    upd_stop_server(s);
    return;
  }
  if (container) {
    uint8_t header[32] = {};
    UpdRead(f, header, 32);
    // Block 1 is the firmware, block 2 the Rev-2 FPGA image and block 3 the Rev-3 one. Each read
    // overwrites the one before, so the last block read is the one that is programmed.
    for (int block = 1; block <= (second ? 3 : 2); ++block) UpdRead(f, image.data(), UPD_IMAGE_SIZE);
  } else {
    length = UpdRead(f, image.data(), UPD_IMAGE_SIZE);
  }
  std::fclose(f);

  const uint16_t signature = UpdU16(image, 0xFFF0);
  // 0xFFFF is accepted as an image without a signature, which is also what a plain file shorter
  // than 0xFFF0 bytes gives, because the buffer was filled with 0xFF.
  if (signature != 0xFFFF && signature != UPD_SIGNATURE_FPGA) {
    UpdShow(s, "Not a valid update file!");
    upd_stop_server(s);
    return;
  }

  if (s.block_method) {
    if (!UpdBlockProgram(s, image, 2, false, false)) return;
    UpdLog(s, "FPGA update succeeded", UPD_GREEN);
    UpdLog(s, kUpdClose, UPD_GREY);
    if (!s.settings.batch) UpdShow(s, "FPGA successfully updated");
    s.success = true;
    return;
  }

  if (!upd_flash_command(s, UPD_CMD_OPEN_SECTOR)) {
    UpdLog(s, "Flash opening error!", UPD_RED);
    return;
  }
  bool twice = false;
  if (!UpdSectorOpen(s, twice)) return;
  if (twice && !upd_flash_command(s, UPD_CMD_CLOSE_SECTOR)) {
    UpdLog(s, "FPGA update failed!", UPD_RED);
    return;
  }
  UpdLog(s, "Updating FPGA...", UPD_GREEN);
  UpdProgressReset(s);
  if (!UpdSelectErase(s, 2)) {
    UpdLog(s, "Flash programming error!", UPD_RED);
    return;
  }
  UpdSleep(s, 1000);
  // The length is rounded up to whole KiB and then to an even number, at 64 commands per KiB. A
  // file of 50000 bytes gives 49, then 50, so 3200 commands with a progress step after every 32.
  // The bytes past the file's end are 0xFF, and 64 KiB is the most that is sent.
  size_t kib = length > UPD_IMAGE_SIZE ? 64 : (length + 1023) / 1024;
  if (kib % 2) ++kib;
  const size_t commands = kib * 64;
  if (!UpdSendImage(s, image, commands, std::max<size_t>(1, commands / 100))) return;
  if (!upd_flash_command(s, UPD_CMD_WRITE_SECTOR)) {
    UpdLog(s, "FPGA update FAILED!", UPD_RED);
    return;
  }
  // A probe that restarts without answering the close still counts as closed, see
  // upd_flash_command, so only another error ends the update here.
  if (!upd_flash_command(s, UPD_CMD_CLOSE_SECTOR)) {
    UpdLog(s, "FPGA update failed!", UPD_RED);
    return;
  }
  UpdSleep(s, 500);
  UpdLog(s, "FPGA update succeeded", UPD_GREEN);
  s.refresh = true;
  upd_stop_server(s);
  UpdLog(s, kUpdClose, UPD_GREY);
  if (!s.settings.batch) UpdShow(s, "FPGA successfully updated");
  s.success = true;
}
