// The device port of one probe slot of the USB chip server (zan_device_port, nine operations).
// The slot owns one FT2232 probe of its own and, when the plug-in zan_server_eha_vok_ubq.so lies
// beside the server program, one probe of the plug-in; it opens a probe, identifies the device by
// its JTAG ID, picks the handler of the device's family and answers connect, init, read and
// write. Address map 132 carries the port's own options (probe information, pins, clock, a
// device set by hand, and the raw "Native JTAG Mode").
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zan/chipserver/ChipDevIf.h"
#include "zan/chipserver/JdaFt2232.h"
#include "zan/serverlib/ZslDevicePort.h"

constexpr const char* ZAN_CHIP_SERVER_NAME = "JTAG over USB Chip";
constexpr const char* ZAN_CHIP_SERVER_DATE = "Jan 31 2011";
constexpr const char* ZAN_CHIP_PLUGIN_FILE = "zan_server_eha_vok_ubq.so";
constexpr const char* ZAN_CHIP_PLUGIN_ENTRY = "createJda";
constexpr const char* ZAN_CHIP_NATIVE_NAME = "Native JTAG Mode";
// The control word a freshly opened probe drives, and its first clock.
constexpr uint32_t ZAN_CHIP_OPEN_CONTROL_WORD = 0x50211202;
constexpr uint32_t ZAN_CHIP_OPEN_CLOCK = 400000;
// A slot that could not open a probe tries a connect again only after this many milliseconds.
constexpr uint64_t ZAN_CHIP_REOPEN_MS = 1000;

// The map-132 options of the port.
enum : uint32_t {
  ZAN_CHIP_OPT_RESET_CAPS = 0xA1100,
  ZAN_CHIP_OPT_RESET_INPUTS = 0xA1300,
  ZAN_CHIP_OPT_RESET_LEVELS = 0xA1500,
  ZAN_CHIP_OPT_RESET_SET = 0xA1600,
  ZAN_CHIP_OPT_RESET_CLEAR = 0xA1700,
  ZAN_CHIP_OPT_PIN_CAPS = 0xA6000,
  ZAN_CHIP_OPT_PIN_INPUTS = 0xA6300,
  ZAN_CHIP_OPT_PIN_LEVELS = 0xA6500,
  ZAN_CHIP_OPT_PIN_SET = 0xA6600,
  ZAN_CHIP_OPT_PIN_CLEAR = 0xA6700,
  ZAN_CHIP_OPT_NATIVE_IR = 0xC1300,
  ZAN_CHIP_OPT_NATIVE_IDLE = 0xC1700,
  ZAN_CHIP_OPT_NATIVE_TMS_RESET = 0xC1800,
  ZAN_CHIP_OPT_REPLY_WAIT = 0xC8400,
  ZAN_CHIP_OPT_REPLY_STATUS = 0xC8500,
  ZAN_CHIP_OPT_RESET_TIME = 0xC0020000u,
  ZAN_CHIP_OPT_WEB_ADDRESS = 0xC00A0000u,
};

struct zan_chip_slot {
  zan_device_port port;  // first: the library sees the slot through it
  CJdaFt2232 own;
  CJdaProbe* plugin = nullptr;
  CJdaProbe* active = nullptr;
  uint32_t wireMode = JDA_WIRE_JTAG;
  CChipDevIfDefault defaultHandler;
  // The family handlers by kind (zan_chip_new_handler); null for Default and a kind built without.
  std::array<std::unique_ptr<CChipDevIf>, kChipHandlerKinds> handlers;
  CChipDevIf* handler = &defaultHandler;
  uint32_t deviceId = ZAN_NO_ID_REGISTER;
  bool identified = false;
  bool changed = true;
  bool autoDetect = true;
  uint8_t manual[40] = {};  // ID0, ID1, name (32)
  uint32_t mapCount = 0;
  bool native = false;
  uint32_t nativeLength = 0;
  bool nativeMore = false;
  std::vector<uint8_t> nativeReadBack;
};

// A new probe slot. `log` (may be null) and `ignoreNames` (IGNORE_FTDI_DEVICE_NAME) are
// process-wide: the last call sets them for every slot.
zan_device_port* zan_chip_port_new(std::FILE* log, bool ignoreNames);

// Process-wide settings for tests: the folder the plug-in is looked for in (default: the
// program's own folder), the millisecond clock, and forgetting the plug-in so that the next
// slot loads it again.
void zan_chip_set_plugin_folder(const std::string& folder);
void zan_chip_set_clock(std::function<uint64_t()> clock);
void zan_chip_forget_plugin();
