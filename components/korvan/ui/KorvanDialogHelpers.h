// What the server's dialogs share: the product title of their error boxes, their help file,
// their own texts and the error box of a failed module call.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "platform/core/WindowTypes.h"

class CZEBErrorInfoSinkWrapper;

// The caption of the server's error boxes.
inline constexpr const char* kKorvanProductTitle = "ZEB Korvan";
// The library's application name: the caption of its message boxes.
inline constexpr const char* kKorvanAppName = "KRV FLASH/OTP Memory Programming Tool";

// A message box of the library (no owner, the application name as caption); the button chosen.
int KorvanMessageBox(const char* text, UINT type);
// The same with string id of the calling module's string table.
int KorvanMessageBox(UINT id, UINT type);

// Opens the server library's help file (korvanhost.chm in the installation's help folder) at a
// context.
void ShowKorvanHelp(HWND caller, HMODULE module, DWORD context);
// String id of module's string table; empty when it has none.
std::string KorvanDialogText(HMODULE module, UINT id);
// Shows what the sink collected under parent with the product title, then clears it.
void ShowKorvanSinkErrors(CZEBErrorInfoSinkWrapper& sink, HWND parent);
