// String ids of the monitor target interface (res/SkiffTargIntf.rc).
#pragma once

// The setup command's menu text.
inline constexpr unsigned IDS_SKIFF_MENU_SETUP = 102;
// The object's messages.
inline constexpr unsigned IDS_SKIFF_UNALIGNED = 33036;
// The object's ids are written in decimal; 33083 is 0x813B, which keeps them below the port
// messages that start at 0x8300.
inline constexpr unsigned IDS_SKIFF_NO_SETUP_OBJECT = 33083;
inline constexpr unsigned IDS_SKIFF_NO_INFO_OBJECT = 33084;
// The reset prompt's default text.
inline constexpr unsigned IDS_SKIFF_RESET_TARGET = 103;
// An init command the port cannot execute ('%s': the command's text).
inline constexpr unsigned IDS_SKIFF_UNKNOWN_INIT_CMD = 0x8108;

// The port messages.
inline constexpr unsigned IDS_SKIFF_PORT_ERROR = 0x8300;
// The port messages count up without a gap to 0x831B, so a further one can take 0x831C.
inline constexpr unsigned IDS_SKIFF_BAD_MONITOR_FILE = 0x8301;
// The PowerPC port reports this when the loader list yields no first section, after the password
// has been echoed.
inline constexpr unsigned IDS_SKIFF_BAD_LOADER_SECTION = 0x8302;
// On the PowerPC port this means that the monitor was sent but the acknowledge byte was wrong or
// did not come within 100 ms.
inline constexpr unsigned IDS_SKIFF_START_MONITOR_FAILED = 0x8303;
inline constexpr unsigned IDS_SKIFF_NO_ACKNOWLEDGE = 0x8304;
inline constexpr unsigned IDS_SKIFF_NO_COMMAND_END = 0x8305;
inline constexpr unsigned IDS_SKIFF_PROTOCOL_FAILED = 0x8306;
inline constexpr unsigned IDS_SKIFF_BSL_NOT_RESPONDING = 0x8307;
inline constexpr unsigned IDS_SKIFF_WRITE_CHECKSUM = 0x8308;
inline constexpr unsigned IDS_SKIFF_READ_CHECKSUM = 0x8309;
inline constexpr unsigned IDS_SKIFF_INVALID_INIT_CMD = 0x830A;
inline constexpr unsigned IDS_SKIFF_SCRM_CONNECTION_LOST = 0x830B;
inline constexpr unsigned IDS_SKIFF_BAUDRATE_CHANGE = 0x830C;
inline constexpr unsigned IDS_SKIFF_KLINE_FAILED = 0x830D;
inline constexpr unsigned IDS_SKIFF_MISSING_LIBRARY = 0x830E;
inline constexpr unsigned IDS_SKIFF_DEFAULT_MONITOR = 0x830F;
inline constexpr unsigned IDS_SKIFF_INVALID_IMAGE = 0x8310;
inline constexpr unsigned IDS_SKIFF_INVALID_PORT_TYPE = 0x8311;
inline constexpr unsigned IDS_SKIFF_INVALID_MON_TYPE = 0x8312;
inline constexpr unsigned IDS_SKIFF_INVALID_BAUDRATE = 0x8313;
inline constexpr unsigned IDS_SKIFF_INFO_QUERY = 0x8314;
// The PowerPC port reports this before the reset prompt appears, so the target has not been
// touched by then.
inline constexpr unsigned IDS_SKIFF_OPEN_PORT_FAILED = 0x8315;
inline constexpr unsigned IDS_SKIFF_INVALID_PORT_NUMBER = 0x8316;
inline constexpr unsigned IDS_SKIFF_INVALID_CAN_BTR = 0x8317;
inline constexpr unsigned IDS_SKIFF_MONITOR_OVERWRITE = 0x8318;
inline constexpr unsigned IDS_SKIFF_UNSUPPORTED_TARGET = 0x8319;
inline constexpr unsigned IDS_SKIFF_INVALID_ASC_BG = 0x831A;
inline constexpr unsigned IDS_SKIFF_ASC_BG_CALC = 0x831B;
