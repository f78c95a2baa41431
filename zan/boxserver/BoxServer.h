// zan_server_usb11_jtag_over_usb_box and zan_server_usb11_jtag_over_sorbin: the device access
// server of the USB box (and, built a second time with other texts, of the USB probe). It reads
// zan_server_config.ini, opens its log file, creates the USB port slots over the box transport
// (ZsuTransport.h), hands them to the server library, runs the library's loop on a thread of its
// own and the hidden device-change window's message loop on the main thread. Boxes are attached
// to slots as they arrive (UsbDfuWindow.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zan/boxserver/UsbDfuWindow.h"
#include "zan/boxserver/ZsuTransport.h"

// The texts in which the two builds differ.
struct zan_box_texts {
  const char* mutex;          // the single-instance mutex
  const char* logFile;        // in the current folder (else the temporary folder)
  const char* serverName;     // server-information block and log header
  const char* updateProgram;  // below ./firmware
};
inline constexpr zan_box_texts ZAN_BOX_TEXTS_USB_BOX = {"QND_ZAN_USB11_JTAG_MARBBOX_Server_Mutex",
                                                        "zan_server_jtag_over_usb_marb_logfile.txt",
                                                        "JTAG over USB MARBBox", "UpdateFw2"};
inline constexpr zan_box_texts ZAN_BOX_TEXTS_USB_PROBE = {
    "QND_ZAN_USB11_JTAG_SORBIN_Server_Mutex", "zan_server_sorbin_logfile.txt", "JTAG over Sorbin", "UpdateFw4"};

constexpr const char* ZAN_BOX_SERVER_DATE = "Jan 17 2012";
constexpr const char* ZAN_BOX_DUMMY_DEVICE_DATE = "Aug 22 2007";
constexpr uint8_t ZAN_BOX_VERSION_MAJOR = 1, ZAN_BOX_VERSION_MINOR = 16;
constexpr uint32_t ZAN_BOX_DEFAULT_DEVICES = 4;
// The mutex the firmware update program holds while it runs.
constexpr const char* ZAN_BOX_UPDATE_MUTEX = "ZAN_USB11_JTAG_BOX_UpdateFw_Mutex";
// The exit code of a second instance, and of a server without a listener or slots.
constexpr int ZAN_BOX_EXIT_ANOTHER_RUNNING = 255;
constexpr int ZAN_BOX_EXIT_FATAL = 1;

struct zan_box_config {
  uint32_t key[4] = {};  // server key words from ZAN_SERVER_PASSWORD
  std::string password;  // the password text ("" without a file, the default text without the key)
  uint32_t devices = ZAN_BOX_DEFAULT_DEVICES;  // ZAN_USB_MAX_DEVICES, 1..16
  uint32_t trace = 0;                          // ZAN_PKT_TRACE_OPTION, 1..3, else 0
  bool enforceFirmwareDownload = false;        // ZAN_USB_ED_ENFORCE_FW_DOWNLOAD named (read, not used)
};

// Reads the configuration; a file that cannot be opened (null) gives the defaults.
zan_box_config zan_box_read_config(std::FILE* file);

// The firmware file name a box names, when it may be used below ./firmware: printable, no
// separator, not "." or "..", 1 to 64 characters.
bool zan_box_plain_firmware_name(const std::string& name);

// The application object: the start, the boxes' reports and the message loop.
class CMain : public ufuCallbackInterface {
 public:
  explicit CMain(const zan_box_texts& texts) : texts_(texts) {}
  // The whole run; the process's exit code (the loop's end ends the process before).
  int Run(const char* commandLine);

  void BoxAttached(const uint8_t* record, size_t length) override;
  void BoxRemoved() override;

  // Test seam: the log and the firmware folder.
  void SetLog(std::FILE* log) { log_ = log; }
  void SetFirmwareFolder(std::string folder) { firmwareFolder_ = std::move(folder); }

 private:
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Starts the update program with its arguments; writes the started or error line.
  void StartUpdate(const std::vector<std::string>& args);
  static bool UpdateToolRunning();

  const zan_box_texts& texts_;
  std::FILE* log_ = nullptr;
  std::string firmwareFolder_ = "./firmware";
  CZSU1_CfiDrv* drv_ = nullptr;
  CUsb11dDfuHiddenWnd wnd_;
};
