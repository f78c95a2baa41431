// The trace and trigger interfaces of the Cortex target interface: the registers of the embedded
// trace macrocell and the embedded trace buffer by index, the program trace triggers that the
// host's trace tools ask for, and the trigger dialog.
#pragma once

#include "platform/com/Interface.h"
#include "platform/core/WindowTypes.h"

// The trace macrocell's registers; the index is the register's word offset.
struct IZEBArmEtmAccess : IUnknown {
  virtual HRESULT GetEtm(ULONG index, ULONG* value) = 0;
  virtual HRESULT SetEtm(ULONG index, ULONG value) = 0;
};
KRV_INTERFACE_IID(IZEBArmEtmAccess, "E48FED45-9A72-41C4-BEA4-CC3DD3C05EC7")

// The trace buffer's registers, and a block of its data words from a start index.
struct IZEBArmEtbAccess : IUnknown {
  virtual HRESULT GetEtb(ULONG index, ULONG* value) = 0;
  virtual HRESULT SetEtb(ULONG index, ULONG value) = 0;
  virtual HRESULT GetEtbBlock(ULONG start, ULONG count, ULONG* buffer) = 0;
};
KRV_INTERFACE_IID(IZEBArmEtbAccess, "33A014C0-880B-449F-B1DC-3979D8039770")

// Trace triggers on the core's comparators. Kinds: 0 none, 1 an instruction address, 2 a data
// read or write. A handle of 0 is no trigger.
struct IZebTraceResourceAllocator : IUnknown {
  virtual HRESULT AllocProgramTraceTrigger(ULONG kind, ULONG address, ULONG reserved1, ULONG reserved2,
                                           ULONG* handle) = 0;                                           // 3
  virtual HRESULT FreeProgramTraceTrigger(ULONG handle) = 0;                                             // 4
  virtual HRESULT AllocDataTraceTrigger(ULONG kind, ULONG address, ULONG reserved1, ULONG reserved2,
                                        ULONG* handle) = 0;                                              // 5
  virtual HRESULT FreeDataTraceTrigger(ULONG handle) = 0;                                                // 6
  virtual HRESULT AllocDataTraceRange(ULONG start, ULONG end, ULONG reserved1, ULONG reserved2,
                                      ULONG* handle) = 0;                                                // 7
  virtual HRESULT FreeDataTraceRange(ULONG handle) = 0;                                                  // 8
  // Writes the comparators to the target.
  virtual HRESULT UpdateResources() = 0;                                                                 // 9
  virtual HRESULT Reserved10() = 0;                                                                      // 10
  virtual HRESULT Reserved11() = 0;                                                                      // 11
  // The same as UpdateResources.
  virtual HRESULT CommitResources() = 0;                                                                 // 12
};
KRV_INTERFACE_IID(IZebTraceResourceAllocator, "DC14CE40-9B94-40F8-8492-4F5FD0EC01A4")

// The dialog in which the user edits the core's trigger setup; changed is 1 after OK.
struct IZEBTargIntfTriggerDlg : IUnknown {
  virtual HRESULT ShowTriggerDialog(HWND parent, LONG* changed) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfTriggerDlg, "084B9D1B-ADD8-4842-8A3C-CC9161C7121F")
