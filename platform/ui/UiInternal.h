// What the files of the dialog layer share among themselves; no toolkit type appears here, so
// only the files that draw include the toolkit's headers.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

namespace platform::ui {

// The toolkit's application on the calling (UI) thread: made on first use, offscreen without a
// display, Fusion style, the default dialog font, the wait hook of the thread's message queue.
void EnsureApplication();
bool HasApplication();
// Registers the window classes of the standard controls and the dialog frame (once).
void RegisterControlClasses();

// The pixel size of a font of `points` at 96 dpi, as the host platform rounds it.
int PixelHeight(int points);
// The base units of a dialog font (face as the template names it, size in points).
void FontBaseUnits(const std::string& face, int points, int& baseX, int& baseY);
// Gives a window's widget (and its children) the font.
void SetWindowFont(HWND hwnd, const std::string& face, int points);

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
void SetBusyCursor(bool busy);

// The registered message that starts the responder inside a modal loop.
UINT ResponderMessage();
// Calls the innermost ScopedResponder for the dialog; false when there is none.
bool RunResponder(HWND dialog);
bool HasResponder();

}  // namespace platform::ui
