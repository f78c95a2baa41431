// The clipboard's text: the desktop's clipboard (in the offscreen platform, the process's own).
// Open it, empty it to become its owner, hand over a global memory block (CF_TEXT: 8-bit text,
// CF_UNICODETEXT: 16-bit, each ending in a zero) which the clipboard then owns and frees, and
// close it. GetClipboardData answers a block the clipboard owns (freed when it is emptied again).
#pragma once

#include "platform/win/Window.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;

// FALSE while another window has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The block, or null (the clipboard not open, another format, no block).
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
