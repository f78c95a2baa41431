// Optional interfaces of a target interface that the flash programming server asks for: the
// arbitration of a debug interface shared with another master, and whether the target is ready
// for flash work.
#pragma once

#include "platform/com/Interface.h"

struct IZEBDebugArbitration : IUnknown {
  // *needed is non-zero when accesses must be arbitrated.
  virtual HRESULT IsArbitrationNeeded(LONG* needed) = 0;  // 3
  // 1 takes the debug interface, 0 gives it back; S_OK when done.
  virtual HRESULT Lock(LONG lock) = 0;  // 4
  // *granted is non-zero while this side holds the debug interface.
  virtual HRESULT GetArbitration(LONG* granted) = 0;  // 5
};
KRV_INTERFACE_IID(IZEBDebugArbitration, "A4F9CF2E-4306-43DA-A8B1-AC41D3842638")

struct IZEBFlashReadyQuery : IUnknown {
  // *ready is non-zero when the target is ready for flash work.
  virtual HRESULT IsReadyForFlash(LONG* ready) = 0;  // 3
};
KRV_INTERFACE_IID(IZEBFlashReadyQuery, "7AC880B1-EB9A-11D4-9125-0001034962B6")
