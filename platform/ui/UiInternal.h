// What the files of the dialog layer share among themselves; no toolkit type appears here, so
// only the files that draw include the toolkit's headers.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/Dialogs.h"

namespace platform::ui {

// The toolkit's application on the calling (UI) thread: made on first use, offscreen without a
// display, Fusion style, the default dialog font, the wait hook of the thread's message queue.
void EnsureApplication();
bool HasApplication();
// Registers the window classes of the standard controls and the dialog frame (once), and of
// the common controls (list view, tab strip).
void RegisterControlClasses();
void RegisterCommonControlClasses();
// The tree view (TreeView.cpp).
void RegisterTreeClass();
// Frames, views, toolbars and status bars (Bars.cpp).
void RegisterFrameClasses();
inline constexpr const char* kFrameClass = "KrvFrameWnd";
inline constexpr const char* kViewClass = "KrvView";
// The height of the menu bar a frame draws at its top (0 without a menu).
int MenuBarHeight(HWND frame);
// Offers the items of a window's system menu as a popup at a screen point and sends the chosen
// one as WM_SYSCOMMAND; false when the window has none or nothing was chosen (Menu.cpp).
bool OfferSystemMenu(HWND hwnd, POINT at);

// A control's colours (ControlColours.cpp): the system's for a kind (CTLCOLOR_*) set on the
// context, and their brush answered; the brush alone.
HBRUSH DefaultControlColours(HDC dc, UINT kind);
HBRUSH DefaultControlBrush(UINT kind);

// The pixel size of a font of `points` at 96 dpi, as the host platform rounds it.
int PixelHeight(int points);
// The base units of a dialog font (face as the template names it, size in points).
void FontBaseUnits(const std::string& face, int points, int& baseX, int& baseY);
// Gives a window's widget (and its children) the font.
void SetWindowFont(HWND hwnd, const std::string& face, int points);
// The font a window draws with: its dialog's font (the default dialog font outside dialogs).
// Dialog fonts are kept for the life of the process.
HFONT WindowFont(HWND hwnd);
// WM_SETFONT: the window draws with the font from now on (a null or deleted font: its dialog's
// again), drawn again at once with `redraw`. ForgetWindowFont when the window goes.
void GiveWindowFont(HWND hwnd, HFONT font, bool redraw);
void ForgetWindowFont(HWND hwnd);
HFONT DialogFontHandle(const std::string& face, int points);
// Frees a font made by CreateFontIndirect; false for anything else.
bool DeleteFontObject(void* object);

// What the dialog manager keeps per dialog window.
struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  int baseX = 0;
  int baseY = 0;
  std::string fontFace;
  int fontSize = 0;
  UINT defaultId = 0;
};
DialogState* FindDialogState(HWND dialog);
// Makes a dialog from a template: `created` (when given) sees the dialog window before its
// controls exist and before WM_INITDIALOG. Shown when the template says WS_VISIBLE and `show`.
HWND MakeDialog(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param,
                void (*created)(HWND, void*), void* context, bool show);
// Runs the modal loop of a dialog made hidden; the EndDialog result. The dialog is destroyed.
INT_PTR RunModal(HWND dialog, HWND owner, bool visible);
// The siblings of the WS_GROUP run that holds the control, in order.
std::vector<HWND> GroupMembers(HWND control);
// The dialog (a "#32770" window) that contains the window, or the window itself when it is one.
HWND DialogOf(HWND hwnd);

// Toolkit actions for the test driver, each behaving as the user's.
void TypeInto(HWND control, const std::string& text);
void ClickControl(HWND control);
void SelectEntry(HWND control, int index);
bool ControlHasToolkitFocus(HWND control);
// Handles toolkit events for at most timeoutMs (0: what is pending).
void PumpToolkit(int timeoutMs);
bool SaveWindowImage(HWND hwnd, const std::string& path);
// List views and tab strips as the user works them: a click (or double click) on a cell, with
// LVKF_CONTROL / LVKF_SHIFT held; a click on a column header; a column divider dragged to a
// width; a click on a tab. False when the control is not of that kind or the target not shown.
bool ClickListItem(HWND list, int item, int subItem, bool doubleClick, UINT keyFlags);
// A list view with check boxes: a click on the row's check box.
bool ClickListItemCheckBox(HWND list, int item);
// A check list box: a click on the item's box.
bool ClickListBoxCheckBox(HWND list, int item);
// A list box: a double click on the item.
bool DoubleClickListBoxItem(HWND list, int item);
bool ClickListColumn(HWND list, int column);
bool DragListColumn(HWND list, int column, int width);
bool ClickTab(HWND tab, int index);
// Brings the views up to date with their models (before a screenshot or a hit test).
void SyncViews();
void SetBusyCursor(bool busy);

// The character a key typed while Alt was held (what the message loop makes of WM_SYSKEYDOWN),
// and the context bit of the key messages made while Alt is held.
inline constexpr UINT kSysChar = 0x0106;
inline constexpr LPARAM kAltContext = 0x20000000;
// An input message as the user's: through PreTranslateMessage of the objects of the window and
// its parents up to the top window, else to the window; true when translated.
bool DeliverInput(MSG& msg);
// A key the toolkit hands a dialog's control (one the dialog manager does not take from the
// queue) offered as WM_KEYDOWN to PreTranslateMessage of the objects of the window and its
// parents up to its top-level window, as the message loop offers the queue's keys; true when one
// took it (the control then never sees it). Meanwhile IsDialogMessage leaves every message alone
// (OfferingKeyToObjects): the toolkit's control handles the key itself.
bool OfferKeyToObjects(MSG& msg);
bool OfferingKeyToObjects();
// A window's scroll bar worked as the user would (SB_LINEUP ... SB_BOTTOM, or SB_THUMBPOSITION
// dragging the thumb to `position`); false without such a bar shown and enabled.
bool TriggerScrollBar(HWND hwnd, int bar, WORD code, int position);
// The same for a scroll bar control (SB_CTL; the arrows are clicked where they are drawn), and a
// header control's divider dragged to a width; false when the control is not of that kind.
bool TriggerScrollBarControl(HWND control, WORD code, int position);
// A static with SS_NOTIFY (its procedure gets the mouse, as a window's that draws itself does).
bool IsNotifyingStatic(HWND hwnd);
// The window whose mouse message is being delivered (SetCursor shapes its cursor); the previous.
HWND SetMouseWindow(HWND hwnd);
// A modal loop or box starts: the window with the mouse capture gets WM_CANCELMODE and loses it.
void CancelMode();
bool DragHeaderColumn(HWND header, int column, int width);

// The registered message that starts the responder inside a modal loop.
UINT ResponderMessage();
// Calls the innermost ScopedResponder for the dialog; false when there is none.
bool RunResponder(HWND dialog);
bool HasResponder();

}  // namespace platform::ui
