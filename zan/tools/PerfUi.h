// What the performance meter's core asks of its windows: alerts, event dispatch, the device
// select window's rows, the password and device-key questions and the clock dialog. The
// windows drive the core back through the functions of PerfSelect.h and PerfMeter.h.
#pragma once

#include <string>

struct perf_clock;

class perf_ui {
 public:
  virtual ~perf_ui() = default;
  // An alert box with the text.
  virtual void Alert(const std::string& text) = 0;
  // Dispatches window events for up to `seconds`.
  virtual void Dispatch(double seconds) = 0;

  // The device select window: shown with the host name, its eight rows' texts, hidden.
  virtual void ShowSelectWindow(const std::string& host) = 0;
  virtual void SetSelectRow(int row, const std::string& text) = 0;
  virtual void HideSelectWindow() = 0;

  // The password window for a server (its name): the claim and unlock inputs keep their texts
  // from one showing to the next; the unlock input shows "Server is not locked" when the server
  // requires no key. True for Ok, false for Abort or closing.
  virtual bool AskPasswords(const std::string& server, bool key_required, std::string& claim,
                            std::string& unlock) = 0;
  // The device key window for a device (its name) with its key text. True for Ok.
  virtual bool AskDeviceKey(const std::string& device, std::string& text) = 0;
  // The clock dialog showing `clock.current`, until Ok; Update calls perf_set_clock.
  virtual void RunClockDialog(perf_clock& clock) = 0;
};
