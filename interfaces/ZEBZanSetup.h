// The device access setup of a target interface (ITargIntfZanSetup) and its small neighbour for
// the debug server's workspace handling (ITargIntfDbgSrvProps).
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

struct ITargIntfZanSetup : IUnknown {
  // A null text empties the setting; every set and get answers S_OK.
  virtual HRESULT SetZanApiPath(BSTR path) = 0;
  virtual HRESULT GetZanApiPath(BSTR* path) = 0;
  virtual HRESULT SetHostName(BSTR host) = 0;
  virtual HRESULT GetHostName(BSTR* host) = 0;
  virtual HRESULT SetTryStartServer(BOOL on) = 0;
  virtual HRESULT IsTryStartServer() = 0;  // S_OK set, S_FALSE clear
  virtual HRESULT SetServerPath(BSTR path) = 0;
  virtual HRESULT GetServerPath(BSTR* path) = 0;
  virtual HRESULT SetStopServerOnExit(BOOL on) = 0;
  virtual HRESULT IsStopServerOnExit() = 0;
  virtual HRESULT SetRemoveServerLog(BOOL on) = 0;
  virtual HRESULT IsRemoveServerLog() = 0;
  virtual HRESULT SetServerSelection(LONG selection) = 0;
  virtual HRESULT GetServerSelection(LONG* selection) = 0;  // nothing written for null
  virtual HRESULT SetPortType(LONG type) = 0;
  virtual HRESULT GetPortType(LONG* type) = 0;
  virtual HRESULT SetPortSelection(LONG selection) = 0;
  virtual HRESULT GetPortSelection(LONG* selection) = 0;
  // S_OK after OK, S_FALSE after Cancel (and when the dialog could not be shown).
  virtual HRESULT ShowZanSetupDialog(HWND owner, BSTR helpFile, LONG helpContext) = 0;
};
KRV_INTERFACE_IID(ITargIntfZanSetup, "CC33C833-946D-4B4C-AB93-CAA059D2F65F")

struct ITargIntfDbgSrvProps : IUnknown {
  // S_OK when the target interface's storage says "NewWorkspace" (default TRUE), S_FALSE when it
  // is clear or no storage is attached.
  virtual HRESULT IsNewWorkspace() = 0;
  // For kinds 2 and 3: hands the connected profile clients their flag and saves their profiles.
  virtual HRESULT PrepareSave(LONG kind) = 0;
};
KRV_INTERFACE_IID(ITargIntfDbgSrvProps, "3395EA73-31B4-48BF-A8BC-54B8B50B385E")
