// Windows as drop targets: plain text the toolkit drops on a registered window (or on one of
// its child widgets) reaches the window's IDropTarget as DragEnter, DragOver, DragLeave and
// Drop, with a data object that offers CF_TEXT (8-bit text, terminated) in a global memory
// block. The effect the target answers decides whether the toolkit takes the drop.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/core/WindowTypes.h"

// S_OK; DRAGDROP_E_INVALIDHWND for a window that is not there, E_INVALIDARG for a null target,
// DRAGDROP_E_ALREADYREGISTERED when the window has one. The layer holds a reference.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
// S_OK, DRAGDROP_E_NOTREGISTERED when the window has none. The reference is released.
HRESULT RevokeDragDrop(HWND hwnd);
