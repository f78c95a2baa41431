// The probe update tool's window: the dialog with its menu, the coloured log list and the
// progress bar, the About box, and the batch run on the dialog's timer. The dialog is the
// core's UI port (upd_ui).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Afx.h"
#include "zan/tools/probeupdate/UpdCore.h"

// The log list: an owner-drawn list box that keeps each line's colour (its item data).
class upd_color_list : public CListBox {
 public:
  enum : unsigned {
    UPD_LIST_OWN_COLOUR = 1,    // the line's colour as text colour on the window colour
    UPD_LIST_FOCUS_RECT = 2,    // a focus rectangle on the focused line
    UPD_LIST_KEEP_IN_VIEW = 4,  // a view showing the last line follows new lines
  };
  void SetOptions(unsigned options) { m_options = options; }
  // The most lines kept (0: no limit); the oldest go first.
  void SetMaxLines(int lines) { m_maxLines = lines; }
  // Adds a line in its colour; its index, or -1.
  int AddLine(const std::string& text, COLORREF colour);
  COLORREF LineColour(int index) const { return static_cast<COLORREF>(GetItemData(index)); }
  void DrawItem(tagDRAWITEMSTRUCT* item) override;
  void MeasureItem(tagMEASUREITEMSTRUCT* item) override;

 private:
  unsigned m_options = 0;
  int m_maxLines = 0;
};

// What a test replaces: the client library, the end of a server process, and the end of the
// process (called with the exit code before the dialog's modal loop ends).
struct upd_hooks {
  upd_api_loader loader;
  std::function<int(uint32_t pid, const std::string& name)> kill;
  std::function<void(int)> exit;
};

class upd_dialog : public CDialog, public upd_ui {
 public:
  upd_dialog(upd_state& state, std::string firmwarePath, std::string fpgaPath, std::function<void(int)> exitHook);
  // The exit code a menu's Exit or a batch run ended with (none: closed by the frame).
  std::optional<int> ExitCode() const { return m_exitCode; }

  // upd_ui
  void Log(const std::string& text, upd_color color) override;
  bool MessageBox(const std::string& text, const std::string& caption, bool okCancel) override;
  void ProgressRange(int low, int high) override { m_progress.SetRange32(low, high); }
  void ProgressStep(int step) override { m_progress.SetStep(step); }
  void ProgressPos(int pos) override { m_progress.SetPos(pos); }
  void ProgressStepIt() override { m_progress.StepIt(); }
  void Repaint() override;

  BOOL OnInitDialog() override;
  // A batch run works without anyone at the screen.
  bool RunsUnattended() const override { return m_state.settings.batch; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnTimer(UINT_PTR id);
  LRESULT OnSysCommandMessage(WPARAM command, LPARAM point);
  LRESULT OnQueryDragIconMessage(WPARAM, LPARAM);
  void OnSelectFirmware();
  void OnSelectFpga();
  void OnUpdateFirmware();
  void OnUpdateFpga();
  void OnExit();
  DECLARE_MESSAGE_MAP()

 private:
  void SelectFile(bool fpga);
  void BatchTimer();
  void Exit(int code);

  upd_state& m_state;
  std::string m_firmwareStart, m_fpgaStart;
  std::function<void(int)> m_exitHook;
  std::optional<int> m_exitCode;
  UINT_PTR m_timer = 0;
  HICON m_icon = nullptr;
  CFont m_listFont;
  upd_color_list m_log;
  CProgressCtrl m_progress;
};

// The settings, paths and probe id of a command line; false with the message when a path switch
// names no file (the program then ends without its dialog).
struct upd_command_line {
  upd_settings settings;
  std::string firmware_path, fpga_path;
};
bool upd_parse_command_line(const std::string& text, upd_command_line& line, std::string& message);

// The firmware image for the probe's core (".\firmware\" and the image), chosen when a batch run
// names no file; empty when the probe could not be reached.
std::string upd_default_image(upd_state& s);

// The program: the instance mutex, the command line, the dialog; the process exit code.
int upd_init_instance(const std::string& commandLine, const upd_hooks& hooks = {});
