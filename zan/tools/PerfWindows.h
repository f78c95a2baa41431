// The performance meter's windows on FLTK: the main window with the measurement inputs and
// results, the help and device information windows, the device select window, the password,
// device key and clock dialogs. The windows are built once (help and device information on
// first use) and shown when needed; they drive the core of PerfMeter.h, PerfSelect.h and
// PerfPasswords.h, which asks of them through the perf_ui port.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "zan/tools/PerfMeter.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Input;
class Fl_Multiline_Input;
class Fl_Output;
class Fl_RGB_Image;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;

class PerfFltkUi : public perf_ui {
 public:
  // Builds the windows for the meter `m` and hooks its state's alerts and event dispatch to
  // them. Needs a display (perf_display_available).
  explicit PerfFltkUi(perf_meter& m);
  ~PerfFltkUi() override;
  PerfFltkUi(const PerfFltkUi&) = delete;
  PerfFltkUi& operator=(const PerfFltkUi&) = delete;

  // The toolkit's alert box.
  void Alert(const std::string& text) override;
  // Fl::wait for up to `seconds`.
  void Dispatch(double seconds) override;
  void ShowSelectWindow(const std::string& host) override;
  void SetSelectRow(int row, const std::string& text) override;
  void HideSelectWindow() override;
  bool AskPasswords(const std::string& server, bool key_required, std::string& claim, std::string& unlock) override;
  bool AskDeviceKey(const std::string& device, std::string& text) override;
  void RunClockDialog(perf_clock& clock) override;

  // Shows the main window, with `icon` when given.
  void ShowMain(const Fl_RGB_Image* icon);
  // The input fields and the result outputs as the state holds them.
  void ShowFields();
  void ShowOutputs();
  // The help window (built on first use).
  void ShowHelp();
  // The device information window (built on first use) with `text`.
  void ShowDeviceInfo(const std::string& text);

  Fl_Double_Window* main_window = nullptr;
  Fl_Double_Window* select_window = nullptr;
  Fl_Double_Window* password_window = nullptr;
  Fl_Double_Window* key_window = nullptr;
  Fl_Double_Window* clock_window = nullptr;
  Fl_Double_Window* help_window = nullptr;  // null until first shown
  Fl_Double_Window* info_window = nullptr;  // null until first shown

 private:
  struct Widgets;
  perf_meter& meter_;
  Widgets* w_;
  Fl_Text_Buffer* help_text_ = nullptr;
  Fl_Text_Buffer* info_text_ = nullptr;

  void BuildMain();
  void BuildSelect();
  void BuildPasswords();
  void BuildDeviceKey();
  void BuildClock();
  // Runs a dialog until one of its buttons (or closing) ends it.
  void RunModal(Fl_Double_Window* window);
  void InputLeft(int field);
  void DeviceInfoOfPort(zan_port* port);
};

// Whether an X display can be opened (FLTK would end the process itself without one).
bool perf_display_available();

// The program icon from the resources of `module` (null: the running program), icon 101; null
// when it cannot be read.
Fl_RGB_Image* perf_load_icon(HMODULE module = nullptr);

// The program after its display check: windows shown, the device connected, the title set and
// the measurement loop run. Returns the exit code: 0 when the main window was closed, -1 when
// connecting failed.
int perf_meter_main(PerfFltkUi& ui, perf_meter& m, const Fl_RGB_Image* icon,
                    const perf_api_loader& loader = perf_load_api);
