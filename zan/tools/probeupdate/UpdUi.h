// What the probe update tool's core asks of its dialog: coloured log lines, message boxes and
// the progress bar.
#pragma once

#include <cstdint>
#include <string>

// The log colours.
enum upd_color { UPD_GREY, UPD_NAVY, UPD_BLACK, UPD_GREEN, UPD_RED };

struct upd_rgb {
  uint8_t red, green, blue;
};
// The colour's red, green and blue.
upd_rgb upd_color_rgb(upd_color color);

class upd_ui {
 public:
  virtual ~upd_ui() = default;
  // Adds a line in its colour to the log list (the newest line kept in view) and repaints it.
  virtual void Log(const std::string& text, upd_color color) = 0;
  // A message box with OK, or with OK and Cancel; true for OK.
  virtual bool MessageBox(const std::string& text, const std::string& caption, bool okCancel) = 0;
  // The progress bar.
  virtual void ProgressRange(int low, int high) = 0;
  virtual void ProgressStep(int step) = 0;
  virtual void ProgressPos(int pos) = 0;
  virtual void ProgressStepIt() = 0;
  // Repaints the dialog.
  virtual void Repaint() = 0;
};
