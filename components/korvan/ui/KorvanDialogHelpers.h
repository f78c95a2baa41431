// What the server's dialogs share: the product title of their error boxes, their help file,
// their own texts and the error box of a failed module call.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "platform/core/WindowTypes.h"

class CZEBErrorInfoSinkWrapper;

// The caption of the server's error boxes.
inline constexpr const char* kKorvanProductTitle = "ZEB Korvan";

// Opens the server library's help file (korvanhost.chm in the installation's help folder) at a
// context.
void ShowKorvanHelp(HWND caller, HMODULE module, DWORD context);
// String id of module's string table; empty when it has none.
std::string KorvanDialogText(HMODULE module, UINT id);
// Shows what the sink collected under parent with the product title, then clears it.
void ShowKorvanSinkErrors(CZEBErrorInfoSinkWrapper& sink, HWND parent);
