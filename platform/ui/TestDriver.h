// The test driver of the dialog layer: a responder that runs inside every modal loop once it has
// started, finds controls by id, types, clicks, reads state, takes PNG screenshots and closes the
// dialog; works without a display (the offscreen platform).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialogs.h"

namespace platform::ui {

// A control of the dialog the responder drives. Actions behave as the user's: notifications are
// sent as for a user (EN_CHANGE while typing, BN_CLICKED, CBN_SELCHANGE, LBN_SELCHANGE).
class DialogItem {
 public:
  explicit DialogItem(HWND hwnd) : m_hwnd(hwnd) {}
  HWND Hwnd() const { return m_hwnd; }
  bool Exists() const;
  std::string Text() const;
  // Focuses the control and replaces its text as if typed.
  void SetText(const std::string& text);
  // Clicks a button (an up-down control: its up arrow).
  void Click();
  void Check(bool checked = true);
  bool IsChecked() const;
  // Selects an entry of a combo or list box by index or by its exact text.
  void Select(int index);
  void Select(const std::string& text);
  // List views: clicks (or double-clicks) a cell, with LVKF_CONTROL / LVKF_SHIFT held; clicks a
  // column header; drags a column's divider to a width (also a header control's). List boxes:
  // DoubleClickItem double-clicks an item. Tab strips:
  // clicks a tab. False when the
  // control is not of that kind or the place is not there.
  bool ClickItem(int item, int subItem = 0, UINT keyFlags = 0);
  bool DoubleClickItem(int item, int subItem = 0);
  // A list view with check boxes (LVS_EX_CHECKBOXES) or a check list box: clicks the row's check box.
  bool ClickItemCheckBox(int item);
  bool ClickColumn(int column);
  bool DragColumn(int column, int width);
  // A scroll bar control: its up (left) or down (right) arrow clicked. False when it is not one,
  // or hidden or disabled.
  bool ScrollLine(bool up);
  bool ClickTab(int index);
  // A tab strip's tab texts in order (empty when the control is no tab strip).
  std::vector<std::string> TabTexts() const;
  bool IsEnabled() const;
  bool IsVisible() const;
  bool HasFocus() const;

 private:
  HWND m_hwnd;
};

class Responder {
 public:
  explicit Responder(HWND dialog) : m_dialog(dialog) {}
  HWND Dialog() const { return m_dialog; }
  // False once the dialog ended.
  bool IsOpen() const;
  std::string Caption() const;
  // The control with that id: a child of the dialog, else one of the visible child dialogs'
  // (the shown page of a property sheet).
  DialogItem Item(int id) const;
  // Presses a key in the dialog as the user would (Tab, Return, Escape).
  void Key(WPARAM virtualKey, bool shift = false);
  // Handles messages and toolkit events until pred holds or timeoutMs passed; pred's last answer.
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
  // Saves the dialog as $KRV_UI_SHOTS/<name>.png; false when the variable is not set or the file
  // could not be written. The name may hold letters, digits, '.', '_' and '-'.
  bool Shot(const std::string& name);

 private:
  HWND m_dialog;
};

// Saves any window (a frame, say) as $KRV_UI_SHOTS/<name>.png, as Responder::Shot does.
bool ShotWindow(HWND hwnd, const std::string& name);
// Saves a window and its children as drawn now as a PNG file at `path` (a picture a program
// keeps, krvhost's --shot); false when the window has no surface or the file was not written.
bool SaveWindowPng(HWND hwnd, const std::string& path);
// Frames as the user works them: opens the menu bar's popup that holds the command (its items
// are updated, WM_INITMENUPOPUP) and clicks the command; clicks a toolbar's button. False when the
// item is absent, grayed or disabled.
bool ChooseMenuCommand(HWND frame, UINT command);
bool ClickToolbarButton(HWND toolbar, UINT command);
// A top-level window's system menu (GetSystemMenu) as the user works it: its items offered in the
// window's context menu and the command chosen there (WM_SYSCOMMAND). False when the menu lacks
// the command or it is grayed or disabled.
bool ChooseSystemMenuCommand(HWND window, UINT command);
// Presses a key in a window as the user would, with the modifiers held (GetKeyState sees them):
// WM_KEYDOWN goes through PreTranslateMessage of the window's objects from it up to its top
// window (a frame translates its accelerators there), else to the window. True when translated.
bool PressKey(HWND hwnd, WPARAM virtualKey, bool shift = false, bool control = false, bool alt = false);

// Windows that draw themselves, worked as the user would through the toolkit's events: a click
// (or double click) at a client point with MK_SHIFT / MK_CONTROL held (right: the right button);
// a press at one point, a move to another and the release there; a wheel turn (in WHEEL_DELTA
// notches' units); a key pressed and let go in the window (its WM_KEYDOWN, WM_CHAR for what it
// types, WM_KEYUP); KeyStroke also works a control (a list, a tree). False when the window has no
// surface.
bool MouseClick(HWND hwnd, POINT at, UINT keys = 0, bool right = false, bool twice = false);
bool MouseDrag(HWND hwnd, POINT from, POINT to);
bool MouseWheel(HWND hwnd, POINT at, int delta);
bool KeyStroke(HWND hwnd, WPARAM virtualKey, bool shift = false, bool control = false);
// A user's input on any shown window, given to the toolkit as its window system's events: they
// reach the widget the toolkit picks (under the pointer; for keys the focus of the window, or an
// open popup menu) and take the user's whole path through the layer (focus changes, the context
// menu of a right click, the dialog manager's keys). UserClick: the button pressed and let go at
// a client point of the window (twice: a double click; MK_SHIFT / MK_CONTROL held). UserKey: a
// key pressed and let go in the window's top-level window (Escape, Tab, the arrows, Return, F2,
// letters and digits). UserClose: the window manager's close of the window's top-level window
// (its title bar's close button). UserActivate: the top-level window made the active one. False
// while the window is not shown (or is none); the layer's posted messages wait for the caller's
// loop.
bool UserClick(HWND hwnd, POINT at, bool right = false, bool twice = false, UINT keys = 0);
bool UserKey(HWND hwnd, WPARAM virtualKey, bool shift = false, bool control = false);
// Alt pressed, the key (a letter, a digit, Space or any key UserKey takes) pressed and let go
// while Alt is held, then Alt let go, in the window's top-level window (or an open popup menu);
// with VK_MENU Alt alone is pressed and let go.
bool UserAltKey(HWND hwnd, WPARAM virtualKey);
bool UserClose(HWND hwnd);
bool UserActivate(HWND hwnd);
// The left button pressed at a client point of the window and the pointer moved with it held to
// another point of that window's client coordinates; with letGo the button is let go there, else
// it stays down until UserRelease lets it go at a client point of the window (a drag watched
// half way).
bool UserDrag(HWND hwnd, POINT from, POINT to, bool letGo = true);
bool UserRelease(HWND hwnd, POINT at);
// A list view's column header double-clicked (HDN_ITEMDBLCLICK).
bool DoubleClickListColumn(HWND list, int column);
// A tree's item clicked (or double-clicked; right: with the right button) on a part of it:
// TVHT_ONITEMLABEL, TVHT_ONITEMICON, TVHT_ONITEMSTATEICON (the check box) or TVHT_ONITEMBUTTON.
// False when the item is not shown or has no such part.
bool ClickTreeItem(HWND tree, HTREEITEM item, UINT part = TVHT_ONITEMLABEL, bool twice = false, bool right = false);
// A window's scroll bar worked: SB_LINEUP / SB_LINEDOWN / SB_PAGEUP / SB_PAGEDOWN / SB_TOP /
// SB_BOTTOM, or SB_THUMBPOSITION dragging the thumb to `position`. With SB_CTL the window is a
// scroll bar control, whose parent is told.
bool ScrollBarAction(HWND hwnd, int bar, WORD code, int position = 0);
// The mouse moved (no button held) to a client point of a window or control, over the child
// widget there, as the user's; tool tips hear it. False when the window has no widget.
bool MouseHover(HWND hwnd, POINT at);
// The tool tip window showing a tip now (null when none shows).
HWND ShownToolTip();
// Plain text dragged from elsewhere and dropped at a client point of a window registered as a
// drop target (RegisterDragDrop), through the toolkit's drag events. False when the window has
// no target or the target refused the drag.
bool DropText(HWND hwnd, POINT at, const std::string& text);
// The colour of a window's pixel as drawn now (CLR_INVALID outside it or without a surface).
COLORREF WindowPixel(HWND hwnd, POINT at);
// The colour of a pixel of a combo box's open drop-down list (CB_SHOWDROPDOWN), in the list's
// client coordinates (CLR_INVALID while it is closed).
COLORREF DropDownPixel(HWND combo, POINT at);

// A top-level window as the user sizes it: a dialog frame's border dragged to that size (taken
// only with WS_THICKFRAME, within what WM_GETMINMAXINFO answers; WM_SIZE when it changed), a
// window of the program's own class sized so. Minimised and restored as with the window's
// buttons (WM_SIZE SIZE_MINIMIZED, SIZE_RESTORED). False for a child or a bad window.
bool ResizeWindow(HWND hwnd, int cx, int cy);
bool MinimizeWindow(HWND hwnd);
bool RestoreWindow(HWND hwnd);

// While it lives, `respond` is called in every modal dialog loop once the dialog is up. A dialog
// the responder leaves open is closed as cancelled (with a line on standard error), so that a
// test never hangs in a modal loop.
class ScopedResponder {
 public:
  explicit ScopedResponder(std::function<void(Responder&)> respond);
  ScopedResponder(const ScopedResponder&) = delete;
  ScopedResponder& operator=(const ScopedResponder&) = delete;
  ~ScopedResponder();
  int Calls() const { return m_calls; }
  void Respond(HWND dialog);

 private:
  std::function<void(Responder&)> m_respond;
  int m_calls = 0;
  ScopedResponder* m_previous;
};

// While it lives, GetDeviceCaps answers as a display of that few colours (NUMCOLORS, BITSPIXEL,
// COLORRES) instead of true colour, as an old screen would.
class ScopedDeviceColours {
 public:
  explicit ScopedDeviceColours(int colours);
  ScopedDeviceColours(const ScopedDeviceColours&) = delete;
  ScopedDeviceColours& operator=(const ScopedDeviceColours&) = delete;
  ~ScopedDeviceColours();

 private:
  int m_previous;
};

}  // namespace platform::ui
