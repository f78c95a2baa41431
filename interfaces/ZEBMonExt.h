// Monitor extensions: a small program a client (the flash programming server's driver, for
// example) places in target RAM and runs on the target with a parameter block, collecting a
// result block when it has finished.
//
// The client side is the generic target interface's IZEBHandleMonExt2; the family side, which
// knows how a program is started on its core and how its results come back, is ITargIntfMonExt
// (a family declares it with bit 2 of its feature word). Results are HRESULTs; S_FALSE is 1.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// A client that wants to hear of the monitor extension; the target interface keeps it with a
// reference of its own but calls none of its members.
struct IZEBMonExtClient : IUnknown {};
KRV_INTERFACE_IID(IZEBMonExtClient, "AC2AFE40-3152-11D4-9EED-00105AAF26D3")

// The client interface of the generic target interface.
struct IZEBHandleMonExt2 : IUnknown {
  // Reads a program file (a string variant) and writes its sections into target memory through
  // memory map 0. The two numbers are not used.
  virtual HRESULT LoadMonExt(VARIANT file, ULONG reserved1, ULONG reserved2) = 0;  // 3
  // Whether the loaded extension is on the target: this target interface cannot tell (S_FALSE).
  virtual HRESULT CheckMonExt(ULONG value) = 0;  // 4
  // Starts the extension at start (all ones: the first section of the loaded file) with a
  // parameter block of bytes bytes. With a time-out of 0 it answers S_FALSE while the extension
  // runs; otherwise it waits for the result (into params) up to timeout milliseconds: S_OK when
  // finished, S_FALSE while it still runs.
  virtual HRESULT ExecMonExt(ULONG start, ULONG bytes, void* params, ULONG timeout, ULONG flags) = 0;  // 5
  // Waits up to timeout milliseconds for the running extension: S_OK with the result block in
  // buffer (at most bytes bytes; its length in *count), S_FALSE while it runs, E_FAIL when no
  // extension runs.
  virtual HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) = 0;  // 6
  virtual HRESULT SetMonExtClient(IZEBMonExtClient* client) = 0;  // 7
  virtual HRESULT ReleaseMonExtClient() = 0;                       // 8
  // The family's monitor command and its end (ITargIntfMonExtCommand).
  virtual HRESULT MonExtCommand(ULONG value) = 0;  // 9
  virtual HRESULT MonExtCommandEnd() = 0;          // 10
};
KRV_INTERFACE_IID(IZEBHandleMonExt2, "2B0C0FF7-8F99-4C32-BDAC-215763434E64")

// The family's side.
struct ITargIntfMonExt : IUnknown {
  // Starts the program at start with a parameter block of bytes bytes; a failure when it could
  // not be started.
  virtual HRESULT StartMonExt(ULONG start, ULONG bytes, void* params, ULONG flags) = 0;  // 3
  // Waits at most timeout milliseconds: S_OK when the program has finished (result block copied
  // into buffer, at most bytes bytes, its length in *count), S_FALSE while it still runs.
  virtual HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfMonExt, "1B72DFD0-E5C2-466C-ABC5-5F15A3F3E83D")

// A family's monitor command bracket, reached through MonExtCommand and MonExtCommandEnd.
struct ITargIntfMonExtCommand : IUnknown {
  virtual HRESULT MonExtCommand(ULONG value) = 0;  // 3
  virtual HRESULT MonExtCommandEnd() = 0;          // 4
};
KRV_INTERFACE_IID(ITargIntfMonExtCommand, "D3085A3C-EFCA-42BF-91A9-80051031B5C1")
