// The flash interface: the one access path of the flash programming server and its flash modules
// to the target. The server creates one for its target (the target-interface implementation, or
// the serial bootstrap loader implementation of the 8-bit family) and every flash module of the
// server holds the same one: target memory, the target's checksum service, the monitor extension
// that runs the flash driver, the memory access filters and the debug interface arbitration are
// reached only through it.
//
// Operations answer 0 (or a failed HRESULT where the member gives one) on failure. The members
// that both implementations provide are pure; the others answer 0 here. The interface has no
// lock of its own: the server and its modules use it under the module's lock.
//
// Calling order of the server: construct; Attach; AttachTargetInterface (the host's target
// interface) or CreateTargetInterface, SetErrorInfoSink, SetLogLevel, InitTarget;
// AttachCoreObject when a core object is at hand; IsConnected and GetTargetState before jobs;
// at the end CleanupTarget (when the server created the target interface), ReleaseTarget,
// Detach, delete.
#pragma once

#include <string>

#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CoKorvan;

// One address block of a memory access filter: start and size in bytes.
struct FlashMemRange {
  ULONG start;
  ULONG size;
};

class CFlashIntf {
 public:
  // The access word the flash modules pass to ReadMemory and WriteMemory (bits 30 and 0).
  static constexpr DWORD kModuleAccess = 0x40000001u;

  CFlashIntf() = default;
  CFlashIntf(const CFlashIntf&) = delete;
  CFlashIntf& operator=(const CFlashIntf&) = delete;
  virtual ~CFlashIntf() { ClearFields(); }

  // The first call after construction: keeps the owner (the implementations report errors and
  // connection changes to it); answers 1.
  virtual BOOL Attach(CoKorvan* owner) {
    m_pOwner = owner;
    return TRUE;
  }
  // The last call before deletion: forgets the owner and both checksum flags; answers 0.
  virtual BOOL Detach() {
    ClearFields();
    return FALSE;
  }

  // ---- the target side ----
  // 1 for the target-interface implementation, 0 for the serial one.
  virtual BOOL UsesTargetInterface() = 0;
  virtual BOOL IsConnected() = 0;
  // state 1 means ready for target access; the server treats the target as ready only then.
  virtual BOOL GetTargetState(BYTE* state) = 0;
  // The target interface object without a new reference (none for the serial implementation).
  virtual IUnknown* GetTargetInterface() = 0;
  // The same with a new reference; E_FAIL when there is none (serial: E_NOTIMPL).
  virtual HRESULT GetTargetInterfaceRef(IUnknown** targetInterface) = 0;
  // Uses a target interface that the host already holds.
  virtual void AttachTargetInterface(IUnknown* targetInterface) = 0;
  // Takes the target interface's parts from a core object and refreshes the checksum flags.
  virtual BOOL AttachCoreObject(IUnknown* core) = 0;
  // Creates the target interface component of the class and attaches it as
  // AttachTargetComponent does.
  virtual void CreateTargetInterface(REFCLSID clsid, BOOL advise) = 0;
  virtual void SetErrorInfoSink(IZEBErrorInfoSink* sink) = 0;
  virtual void SetLogLevel(DWORD level, IZEBLogSink* sink) = 0;
  // Initialises the target interface with the core description and, when the server was given
  // one, its workspace (the target interface keeps its own settings there); the serial
  // implementation reads its port settings instead.
  virtual BOOL InitTarget(IUnknown* coreDescription, IUnknown* workspace = nullptr) = 0;
  // Attaches a target interface component and, when advise is set, connects to its events.
  virtual void AttachTargetComponent(IUnknown* component, BOOL advise) = 0;
  virtual void CleanupTarget() = 0;
  virtual void ReleaseTarget() = 0;
  // Connects the target and refreshes the checksum flags; the implementation's result.
  virtual LONG Connect() = 0;
  // Disconnects; clears the 16-bit checksum flag.
  virtual void Disconnect() = 0;
  virtual LONG GetConnectionState() = 0;
  virtual BOOL CanConnect() = 0;
  // The target side's setup dialog.
  virtual BOOL ShowTargetSetup(HWND parent) = 0;

  // ---- target memory ----
  virtual BOOL WriteValue(DWORD access, ULONG address, ULONG value, DWORD flags) = 0;
  virtual BOOL ReadValue(DWORD access, ULONG address, ULONG* value) = 0;
  virtual BOOL WriteMemory(DWORD access, ULONG address, ULONG length, const BYTE* data) = 0;
  virtual BOOL ReadMemory(DWORD access, ULONG address, ULONG length, BYTE* buffer, DWORD flags) = 0;
  // The target's checksum over memory: with mode 1 the CRC-32 when CanChecksum32, else the
  // 16-bit CRC.
  virtual BOOL Checksum(DWORD mode, ULONG address, ULONG length, ULONG* checksum) = 0;
  virtual void BeginCmdSequence() = 0;
  virtual void EndCmdSequence() = 0;

  // ---- memory access filters ----
  // Installs a filter of the target interface over the ranges: accesses of the debugger to them
  // go to the handler (the module's COM face, whose filter interface is not in its map, so the
  // pointer is handed on as it is). The filter's handle; 0 when it was not installed.
  virtual ULONG InstallMemoryFilter(ULONG level, ULONG count, const FlashMemRange* ranges, DWORD kind, DWORD flags,
                                    IZEBMemoryAccessFilter* handler) = 0;
  virtual void SetMemoryFilterName(ULONG handle, const char* name) = 0;
  virtual void RemoveMemoryFilter(ULONG handle) = 0;
  // A capability or option value of the target interface.
  virtual BOOL QueryTargetValue(ULONG id, LONG* value) = 0;

  // ---- the monitor extension (the flash driver in target RAM) ----
  virtual void LoadMonitorExtension(ULONG address) = 0;
  virtual void UnloadMonitorExtension() = 0;
  // Runs the extension at the start address with the buffer (the driver's parameter block) and
  // waits up to the time-out; 1 only when it finished.
  virtual BOOL ExecuteMonitorExtension(ULONG start, ULONG count, BYTE* buffer, ULONG timeout, DWORD flags) = 0;
  // Fetches the extension's result data; 1 only when the result is there.
  virtual BOOL ExchangeMonitorData(ULONG count, BYTE* buffer, ULONG timeout, ULONG* answered) = 0;
  // A text that names the target side.
  virtual void GetTargetVersion(std::string& text) = 0;

  // ---- the serial bootstrap loader (the serial implementation only) ----
  virtual BOOL SendHeaderBlock(DWORD /*mode*/, const BYTE* /*data5*/, ULONG /*timeout*/) { return FALSE; }
  // A data block of count bytes; the last one is filled up to the block size.
  virtual BOOL SendDataBlock(ULONG /*blockSize*/, ULONG /*count*/, const BYTE* /*data*/, BOOL /*last*/,
                             ULONG /*timeout*/) {
    return FALSE;
  }
  virtual BOOL CheckLoaderResult(DWORD /*code*/) { return FALSE; }
  virtual BOOL SynchronizeLoader() { return FALSE; }
  virtual DWORD GetLastLoaderResult() { return 0; }
  virtual BOOL WaitLoaderReady(ULONG /*timeout*/) { return FALSE; }

  // ---- debug interface arbitration ----
  virtual BOOL ArbitrationNeeded() = 0;
  virtual BOOL LockArbitration() = 0;
  virtual void UnlockArbitration() = 0;

  // ---- optional parts of the target interface ----
  virtual BOOL GetComponentInfo(IUnknown** /*info*/) { return FALSE; }
  virtual LONG QueryExtensionValue() { return 0; }
  virtual BOOL GetImplementationFlag() { return FALSE; }
  // The target's alternate boot mode value.
  virtual LONG IsAbmModeDetected() { return 0; }

  CoKorvan* GetOwner() const { return m_pOwner; }
  // The jobs read the two checksum flags directly.
  BOOL CanChecksum16() const { return m_bCanChecksum16; }
  BOOL CanChecksum32() const { return m_bCanChecksum32; }

 protected:
  void SetChecksumFlags(BOOL checksum16, BOOL checksum32) {
    m_bCanChecksum16 = checksum16 ? TRUE : FALSE;
    m_bCanChecksum32 = checksum32 ? TRUE : FALSE;
  }
  void ClearChecksum16() { m_bCanChecksum16 = FALSE; }

 private:
  void ClearFields() {
    m_pOwner = nullptr;
    m_bCanChecksum16 = FALSE;
    m_bCanChecksum32 = FALSE;
  }

  CoKorvan* m_pOwner = nullptr;
  BOOL m_bCanChecksum16 = FALSE;  // the 16-bit CRC (polynomial value 0x6003) over target memory
  BOOL m_bCanChecksum32 = FALSE;  // the CRC-32 over target memory
};
