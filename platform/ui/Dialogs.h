// The dialog manager of the host platform over the toolkit: dialogs from templates (modal and
// modeless), dialog units, the dialog keyboard, the control helpers, system colours and metrics.
// No toolkit header is needed to use it.
#pragma once

#include "platform/resources/DialogTemplate.h"
#include "platform/ui/Controls.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Modal: shows the dialog, disables the owner and runs a message loop until EndDialog; returns
// the EndDialog result, or -1 when the template is missing or the dialog could not be made.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner,
                               DLGPROC proc, LPARAM param);
// Modeless: the dialog window (shown when its template has WS_VISIBLE), null on failure.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner,
                               DLGPROC proc, LPARAM param);
// Ends a modal dialog's loop with `result` (the window is destroyed when the loop returns).
BOOL EndDialog(HWND dialog, INT_PTR result);
// The default procedure of dialog windows: calls the dialog procedure, then the default handling
// (WM_CLOSE becomes IDCANCEL).
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units of the dialog's font to pixels: x * baseX / 4, y * baseY / 8.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The base units of the default dialog font: LOWORD the average character width, HIWORD the height.
LONG GetDialogBaseUnits();
// Tab and Shift+Tab move the focus between the WS_TABSTOP controls, Enter presses the default
// button (IDOK when there is none), Escape presses IDCANCEL, Alt with a label's mnemonic
// (WM_SYSCHAR) focuses the control after the label (a button's mnemonic is the toolkit's); any
// other message of the dialog or its controls is dispatched. TRUE when the message was the
// dialog's.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR text, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text as a number (decimal, blanks around it allowed); *translated FALSE when it
// is not one or does not fit.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// System colours and metrics (the indexes below).
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHILIGHT = 20;
inline constexpr int COLOR_3DHIGHLIGHT = 20;
inline constexpr int COLOR_BTNHILIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
DWORD GetSysColor(int index);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXSIZEFRAME = 32;
inline constexpr int SM_CYSIZEFRAME = 33;
inline constexpr int SM_CXFRAME = SM_CXSIZEFRAME;
inline constexpr int SM_CYFRAME = SM_CYSIZEFRAME;
inline constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
inline constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
int GetSystemMetrics(int index);

namespace platform {

// Whether a dialog may be shown: true with a display or a test responder (TestDriver.h).
bool CanShowDialogs();

}  // namespace platform
