// The component interface that every framework component implements in front of its own
// interface, and the events through which it announces its life-cycle steps.
#pragma once

#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/Automation.h"
#include "platform/com/Interface.h"
#include "platform/core/WindowTypes.h"

// The version information a component hands out: its module's name, description, file
// version parts, debug flag and path.
struct IZEBVersionInfo : IUnknown {
  virtual HRESULT Name(BSTR* name) = 0;
  virtual HRESULT Description(BSTR* description) = 0;
  virtual HRESULT MJRelease(ULONG* value) = 0;
  virtual HRESULT MNRelease(ULONG* value) = 0;
  virtual HRESULT Revision(ULONG* value) = 0;
  virtual HRESULT Build(ULONG* value) = 0;
  virtual HRESULT IsDebug(BOOL* debug) = 0;
  virtual HRESULT ModulePath(BSTR* path) = 0;
};
KRV_INTERFACE_IID(IZEBVersionInfo, "59648420-0130-11D3-9CD0-00105AAF26D3")

struct IZEBComponent : IUnknown {
  // The component's name (required out-pointer) and description (null: not wanted).
  virtual HRESULT GetName(BSTR* description, BSTR* name) = 0;
  // The version text and, when info is not null, a version information object.
  virtual HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) = 0;
  virtual HRESULT ShowAbout(HWND parent) = 0;
  virtual HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) = 0;
  virtual HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) = 0;
  // *result is 1 when the setup answered S_OK.
  virtual HRESULT ShowSetup(HWND parent, LONG* result) = 0;
  // Fills values[i] with the value of capability ids[i] (0 for an unknown one).
  virtual HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) = 0;
  // Each setup source is empty, a text (VT_BSTR), or an object (VT_UNKNOWN, or
  // VT_UNKNOWN | VT_BYREF with the object pointer itself in the pointer field).
  virtual HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) = 0;
  virtual HRESULT Cleanup() = 0;
  // S_OK when initialised, S_FALSE when not.
  virtual HRESULT IsInitialized() = 0;
  virtual HRESULT RestoreSettings() = 0;
  virtual HRESULT StoreSettings() = 0;
  // The component's command-sequence lock is held between these two.
  virtual HRESULT BeginCmdSequence() = 0;
  virtual HRESULT EndCmdSequence() = 0;
  virtual HRESULT ShowDiagSetup(HWND parent) = 0;
  virtual HRESULT Test_IZEBComponent() = 0;
};
KRV_INTERFACE_IID(IZEBComponent, "54C01140-F70B-11D2-9CC0-00105AAF26D3")

// Fired through the component's connection point for this interface.
struct _IZEBComponentEvents : IUnknown {
  virtual HRESULT OnInit() = 0;
  virtual HRESULT OnCleanup() = 0;
  virtual HRESULT OnBeginCmdSequence() = 0;
  virtual HRESULT OnEndCmdSequence() = 0;
  virtual HRESULT OnTestZEBComponent() = 0;
};
KRV_INTERFACE_IID(_IZEBComponentEvents, "F623AC80-F7B0-11D2-9CC1-00105AAF26D3")
