// The probe update tool without its dialog: the connection to a probe's device access server
// (started through the broker when needed), the probe's configuration and unlock, the flash
// commands on address map 133, and the firmware and FPGA updates from container or plain files.
// Everything reaches the dialog through upd_ui; every wait goes through the table's sleep_ms.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zan/include/ZanApi.h"
#include "zan/tools/probeupdate/UpdUi.h"

// The caption of the tool's message boxes.
constexpr const char* UPD_CAPTION = "Firmware Update Tool";

// Probe kinds: 0 stands for the default kind 3.
constexpr int UPD_KIND_DEFAULT = 0;
struct upd_kind_names {
  const char* server;
  const char* program;
};
// The server name and program name of kind 1 to 3 (0 is 3).
upd_kind_names upd_kind(int kind);
// The program that upd_stop_server ends.
constexpr const char* UPD_SERVER_PROGRAM = "zan_server_usb11_jtag_over_sorbin";

// The probe's records on map 133.
constexpr uint32_t UPD_CONFIG_ADDRESS = 0x200, UPD_CONFIG_SIZE = 52;
constexpr uint32_t UPD_CONTROL_ADDRESS = 0x300, UPD_CONTROL_SIZE = 24;
constexpr uint8_t UPD_MAP = 133;

// Container signature words and the image signatures.
constexpr uint32_t UPD_CONTAINER_WORD0 = 0x5ACC3796, UPD_CONTAINER_WORD1 = 0x2984BEAF;
constexpr uint16_t UPD_SIGNATURE_UPDATE = 0xDA77, UPD_SIGNATURE_BOOT = 0xBACE, UPD_SIGNATURE_FPGA = 0xEBAF;
constexpr uint32_t UPD_IMAGE_SIZE = 0x10000;

// Loads the client library's function table (version 3); null when the library, its entry or
// the table is missing.
using upd_api_loader = std::function<const zan_api_table*(zan_error_word& error)>;
const zan_api_table* upd_load_api(zan_error_word& error);

// The settings of the command line.
struct upd_settings {
  bool batch = false, query = false;
  uint32_t probe_id = 0;
  bool boot = false, nogel = false, erase = false, standard = false, force = false;
  int wait_ms = 4000;
};

struct upd_probe_entry {
  uint32_t id = 0;
  zan_port* port = nullptr;
};

struct upd_state {
  upd_ui* ui = nullptr;
  upd_settings settings;
  upd_api_loader loader = upd_load_api;
  // Ends the server process: the one of this process id, or by program name when the id is 0
  // (upd_end_server unless replaced).
  std::function<int(uint32_t pid, const std::string& name)> kill;

  // The connection.
  const zan_api_table* api = nullptr;
  bool api_init = false, connected = false, refresh = false, device_lost = false, old_boot = false, version_17 = false,
       stop_server = false;
  zan_server_list servers;
  int server_index = -1;
  uint8_t port_type = ZAN_PORT_JTAG;
  int instance = -1;
  zan_port* port = nullptr;
  upd_probe_entry probes[4];
  int probe_count = 0;
  uint8_t config[UPD_CONFIG_SIZE] = {};
  uint8_t control[UPD_CONTROL_SIZE] = {};
  uint8_t core_type = 0;

  // The dialog's part: the selected files and the success of the last update.
  bool firmware_selected = false, fpga_selected = false;
  std::string firmware_path, fpga_path;
  bool success = false;
  bool last_was_container = false;  // the file last read was a container
  // Set when an update step ends the process (a batch run), with its exit code.
  std::optional<int> exit_code;

  // The work flags of an update.
  bool replug = false, driver_note = false, unplug_note = false, block_method = false, fallback = false;
};

// ---- Configuration record fields -----------------------------------------------------------

uint32_t upd_config_probe_id(const upd_state& s);
unsigned upd_config_hw_revision(const upd_state& s);
std::string upd_config_boot_text(const upd_state& s);
std::string upd_config_update_text(const upd_state& s);
std::string upd_config_core_name(const upd_state& s);
// The version number of a "Vd.d.dd" text: the digits at 1, 3, 5 and 6 (V4.0.02 is 4002).
int upd_version_number(const std::string& text);
// The FPGA revision as "%c%c, %c%c-%c%c-%c%c".
std::string upd_fpga_revision(const uint8_t bytes[4]);

// ---- Connection ----------------------------------------------------------------------------

bool upd_connect(upd_state& s, bool reconnect, int kind, bool report);
bool upd_refresh_config(upd_state& s);
// The error word, or UPD_RETRY when the port was reopened and the access should be repeated.
constexpr zan_error_word UPD_RETRY = 0xFFFFFFFFu;
zan_error_word upd_check_reset(upd_state& s, zan_error_word error);
bool upd_accept_error(upd_state& s, zan_error_word error);
void upd_disconnect(upd_state& s);
void upd_stop_server(upd_state& s, int wait_ms = -1);
bool upd_restart(upd_state& s);
// Ends the first process of this user whose program base name equals `name` (case ignored):
// SIGTERM, SIGKILL after a bounded wait. 0 ended, 602 refused, 603 no such process, 605 the
// process list unreadable, 632 a name of no or more than 260 characters.
int upd_kill_process(const std::string& name);
// Ends the server process of this process id when it is this user's and runs the program `name`
// (603 otherwise: the id is stale or names another program); without an id (0), the first
// process of that name (upd_kill_process). Results as there.
int upd_end_server(uint32_t pid, const std::string& name);

// ---- Flash commands ------------------------------------------------------------------------

enum upd_command_id {
  UPD_CMD_OPEN_SECTOR,
  UPD_CMD_SELECT_SECTOR,
  UPD_CMD_ERASE_SECTOR,
  UPD_CMD_SEND16,
  UPD_CMD_WRITE_SECTOR,
  UPD_CMD_CLOSE_SECTOR,
  UPD_CMD_OPEN_BLOCK,
};
// One command of the table with its data (the sector number, 16 bytes or none).
bool upd_flash_command(upd_state& s, upd_command_id command, const void* data = nullptr);
// Writes one 512-byte block at its offset; an erased block is not sent.
bool upd_write_block(upd_state& s, uint16_t offset, const uint8_t* block);
// The end of a block-method programming: the finish command, the probe's restart, the reconnect.
bool upd_finish(upd_state& s, uint32_t image_kind, bool driver_note, bool unplug_note);
// Whether the probe accepts the core code.
bool upd_query_core(upd_state& s, uint32_t core_code);

// ---- Updates -------------------------------------------------------------------------------

// Write the selected firmware file / FPGA file; s.success tells whether it worked.
void upd_firmware_update(upd_state& s);
void upd_fpga_update(upd_state& s);
