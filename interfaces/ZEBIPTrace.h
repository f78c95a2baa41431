// Instruction-pointer trace: a host samples the target's program counter through a channel on the
// target interface's trace service, reads the sampled values with a second value per sample,
// changes the sampling mode, asks for the channel's status and closes it.
#pragma once

#include "platform/com/Com.h"

struct IZEBIPTrace : IUnknown {
  // Opens the channel in the mode; E_FAIL while one is open or without a trace service.
  virtual HRESULT OpenTrace(LONG mode) = 0;  // 3
  // Up to maximum samples: program counter values and their second values.
  virtual HRESULT ReadTrace(LONG maximum, LONG* count, LONG* lost, ULONG* values, ULONG* seconds) = 0;  // 4
  virtual HRESULT SetTraceMode(LONG mode) = 0;  // 5
  virtual HRESULT GetTraceStatus(ULONG* status) = 0;  // 6
  // Reads the status into the out word and closes the channel.
  virtual HRESULT CloseTrace(ULONG* status) = 0;  // 7
  virtual HRESULT GetTraceEntryCount(LONG* count) = 0;  // 8
  virtual HRESULT GetTraceSecondCount(LONG* count) = 0;  // 9
};
KRV_INTERFACE_IID(IZEBIPTrace, "890E2CF9-B39F-4344-A9B4-87FED34979B6")
