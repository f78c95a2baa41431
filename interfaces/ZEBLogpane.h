// The command and log window control "KRV.Logpane.4.5": its own interfaces (log window, command
// bar, setup dialog) and the command handler the host hands it.
#pragma once

#include "platform/com/Interface.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

KRV_DEFINE_GUID(CLSID_CoLogpane, "462BFA07-19D5-4CBA-9F92-2F8C75FFDF93");
inline constexpr const char* kLogpaneProgId = "KRV.Logpane.4.5";

// The command input bar of the window (members run on the window's thread).
struct IZEBLogpane : IUnknown {
  virtual HRESULT SetCommandHandler(IUnknown* handler) = 0;
  virtual HRESULT ShowCommandBar(BOOL show) = 0;
  virtual HRESULT IsCommandBarVisible(BOOL* visible) = 0;
  virtual HRESULT ClearHistory() = 0;
  virtual HRESULT AddToHistory(BSTR command) = 0;
  virtual HRESULT SetCommandText(BSTR command, BOOL execute) = 0;
  virtual HRESULT GetCommandText(BSTR* text) = 0;
  virtual HRESULT AddCompletion(BSTR candidate) = 0;
  virtual HRESULT SetInfoText(BSTR text) = 0;
  virtual HRESULT GetInfoText(BSTR* text) = 0;
  virtual HRESULT ClearInfoText() = 0;
};
KRV_INTERFACE_IID(IZEBLogpane, "6B1E2D40-7C35-4F0A-9A61-2C8D4E5F7A10")

// The log list the window shows, and its pause-scrolling flag.
struct IZEBLogWin : IUnknown {
  virtual HRESULT SetLogList(IUnknown* list) = 0;
  virtual HRESULT SetPauseScrolling(BOOL paused) = 0;
  virtual HRESULT GetPauseScrolling(BOOL* paused) = 0;
};
KRV_INTERFACE_IID(IZEBLogWin, "6B1E2D41-7C35-4F0A-9A61-2C8D4E5F7A10")

// The window's setup dialog over a parent window: S_OK when the user accepted it.
struct IZEBSetupDialog : IUnknown {
  virtual HRESULT ShowSetupDialog(HWND parent, BOOL* accepted) = 0;
};
KRV_INTERFACE_IID(IZEBSetupDialog, "6B1E2D42-7C35-4F0A-9A61-2C8D4E5F7A10")

// The host's command interpreter, as the window calls it.
struct IZEBCommandHandler : IUnknown {
  // Runs a typed command; accepted when S_OK and *accepted is nonzero.
  virtual HRESULT Execute(BSTR command, LONG* accepted) = 0;
  // Offers candidates through IZEBLogpane::AddCompletion during the call; the menu shows when
  // S_OK and *show is nonzero.
  virtual HRESULT ListCompletions(BSTR text, LONG* show) = 0;
  // On S_OK *completed is the new text (the caller frees it); *matches counts the matches.
  virtual HRESULT Complete(BSTR text, BSTR* completed, LONG* matches) = 0;
};
KRV_INTERFACE_IID(IZEBCommandHandler, "6B1E2D43-7C35-4F0A-9A61-2C8D4E5F7A10")
