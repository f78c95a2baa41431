// The command input bar docked at the bottom of the log window's frame: an info line, a
// "Command :" button and a command input with a drop-down of the recent commands. Enter runs the
// typed command through the frame and the control (the host's command handler); an accepted
// command enters the history, which Up and Down browse. Tab and the button ask the handler to
// complete the text or to offer candidates, shown in a popup menu. The bar exists as a window
// only while the host wants it; its history, candidates and frame link outlive its window.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "tools/logpane/CmdHistory.h"

class CLogpaneFrame;

// What the command input's edit hands on: Enter, the Up and Down arrows and Tab.
class CCmdEditClient {
 public:
  virtual void OnCmdEnter() = 0;
  virtual void OnCmdUp() = 0;
  virtual void OnCmdDown() = 0;
  virtual void OnCmdTab() = 0;

 protected:
  ~CCmdEditClient() = default;
};

// The input's edit: Tab, Up and Down (key-down) and a carriage return (WM_CHAR) go to the client
// and no further; other keys are the edit's.
class CCmdEdit : public CEdit {
 public:
  void SetClient(CCmdEditClient* client, CCmdHistory* history) {
    m_pClient = client;
    m_pHistory = history;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CCmdEditClient* m_pClient = nullptr;
  CCmdHistory* m_pHistory = nullptr;
};

// The command input: an extended combo box whose list is refilled from the history as it opens.
class CCmdInput : public CComboBoxEx, public CCmdLister {
 public:
  // Subclasses the edit with the client and the history.
  BOOL AttachEdit(CCmdEditClient* client, CCmdHistory* history);
  // The text in the edit, focused, the caret at the end.
  void SetText(const std::string& text);
  void SelectAll();
  void Clear();
  // The edit's text; false when it is empty.
  bool GetText(std::string& text) const;
  // Where the typed text ends, in screen coordinates: the last character's client point as the
  // edit gives it, 10 pixels to the right, converted with the combo box's window.
  POINT CaretPoint() const;
  void AddHistoryText(const std::string& text) override;
  CCmdEdit& Edit() { return m_edit; }

 protected:
  void OnDropDown();
  void OnSelChange();
  DECLARE_MESSAGE_MAP()

 private:
  void CaretToEnd();
  CCmdEdit m_edit;
  CCmdHistory* m_pHistory = nullptr;
};

class CCmdInputBar : public CDialogBar, public CCmdEditClient {
 public:
  // The frame the bar belongs to: set when the frame first creates it, then kept.
  void SetFrame(CLogpaneFrame* frame) { m_pFrame = frame; }
  CLogpaneFrame* GetFrame() const { return m_pFrame; }
  CCmdHistory& History() { return m_history; }
  CCmdInput& Input() { return m_input; }
  CStatic& InfoLine() { return m_info; }
  std::vector<std::string>& Candidates() { return m_candidates; }
  POINT PopupPoint() const { return m_popupPoint; }

  // Attaches the info line, the button and the input (its edit subclassed) once per window.
  void AttachControls();
  // Runs a command as Enter does, without touching the input: true when it was accepted (and
  // entered the history).
  bool RunCommand(const std::string& command);
  // Settings under the node "Logpane": the history under its child key "History".
  void StoreSettings(CZEBStorageWrapper& node);
  void RestoreSettings(CZEBStorageWrapper& node);

  void OnCmdEnter() override;
  void OnCmdUp() override;
  void OnCmdDown() override;
  void OnCmdTab() override;
  // The bar's controls are its own commands: the frame's route does not disable them.
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnCommandButton();
  void OnCandidate(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  CStatic m_info;
  CButton m_button;
  CCmdInput m_input;
  CCmdHistory m_history;
  CLogpaneFrame* m_pFrame = nullptr;
  std::vector<std::string> m_candidates;
  POINT m_popupPoint{0, 0};
};
