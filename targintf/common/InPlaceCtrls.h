// In-place editors that appear over a cell or list row: an edit field, a "..." button and a
// drop-down combo box. Each reports to its owner (the parent it was created in) through the
// registered message "ipc_CtrlMsg" with lParam pointing to an `InPlaceCtrlMsg`.
#pragma once

#include "platform/ui/Afx.h"

namespace MfcExt {

// The report's codes.
enum : int { IPC_KEY = 1, IPC_BUTTON = 2, IPC_FOCUSLOST = 3 };

// The report. The control's window is null in the button's click and focus-loss reports; value
// is the key (IPC_KEY), the button's id (IPC_BUTTON) or the window getting the focus
// (IPC_FOCUSLOST, null when none); x, y the cursor in screen coordinates.
struct InPlaceCtrlMsg {
  HWND hwndCtrl;
  int code;
  LPARAM value;
  int x;
  int y;
};

// The registered message's id ("ipc_CtrlMsg").
UINT InPlaceCtrlMessage();

class CInPlaceEdit : public CEdit {
 public:
  // Adds WS_CHILD, ES_MULTILINE, ES_AUTOHSCROLL, ES_NOHIDESEL and ES_WANTRETURN to the style.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Placed over the rectangle (not empty) and shown with the whole text selected and the focus.
  void Show(const RECT& rect);
  // Hidden, the focus back to the owner.
  void Hide();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnKillFocus(CWnd* newWindow);
  DECLARE_MESSAGE_MAP()

 private:
  HWND m_owner = nullptr;
};

class CInPlaceButton : public CButton {
 public:
  // Caption "...", WS_CHILD added.
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  void Show(const RECT& rect);
  void Hide();
  // Set while the owner handles the button's click.
  bool IsBusy() const { return m_busy; }
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnClicked();
  void OnKillFocus(CWnd* newWindow);
  DECLARE_MESSAGE_MAP()

 private:
  HWND m_owner = nullptr;
  bool m_busy = false;
};

class CInPlaceComboBox : public CComboBox {
 public:
  // Adds WS_CHILD, WS_VSCROLL, CBS_DROPDOWN and CBS_AUTOHSCROLL to the style.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Placed over the rectangle, as high as the rectangle times (entries + 1), with the entry
  // whose text equals the current text (case-sensitive) selected, else none; focused.
  void Show(const RECT& rect);
  void Hide();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnKillFocus(CWnd* newWindow);
  DECLARE_MESSAGE_MAP()

 private:
  HWND m_owner = nullptr;
};

}  // namespace MfcExt
