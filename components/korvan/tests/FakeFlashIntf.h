// Test equipment: a flash interface without a target. Target memory is a set of byte arrays at
// given addresses; every call is recorded as one line of text; any operation fails on request;
// the monitor extension (the flash driver) is played by a function the test gives.
//
//   CFakeFlashIntf intf;
//   intf.AddMemory(0x20000000, 0x1000);               // RAM, filled with 0
//   intf.FailNext("WriteMemory");                      // the next WriteMemory answers 0
//   intf.driver = [&](ULONG start, std::vector<BYTE>& block) { block[28] = 0; return TRUE; };
//   ... run the code under test ...
//   EXPECT_EQ(intf.calls[0], "WriteMemory(0x40000001, 0x20000000, 16)");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/korvan/engine/FlashIntf.h"

class CFakeFlashIntf : public CFlashIntf {
 public:
  CFakeFlashIntf() = default;

  // ---- set-up ----
  // A memory block of size bytes at start, filled with fill; blocks must not overlap.
  void AddMemory(ULONG start, ULONG size, BYTE fill = 0);
  // The bytes at address (all inside one block); empty when they are not.
  std::vector<BYTE> Memory(ULONG address, ULONG length) const;
  // Writes bytes into a block as the target would hold them; false outside the blocks.
  bool Poke(ULONG address, const std::vector<BYTE>& bytes);
  // The next count calls of the operation (its name, "ReadMemory") fail; -1: every call.
  void FailNext(const std::string& operation, int count = 1) { failures[operation] = count; }
  void SetChecksumCaps(BOOL checksum16, BOOL checksum32) { SetChecksumFlags(checksum16, checksum32); }

  // ---- what the test sees and steers ----
  std::vector<std::string> calls;  // one line per call, "Name(arguments)"
  std::map<std::string, int> failures;
  BOOL connected = FALSE;
  BYTE targetState = 1;       // GetTargetState's answer
  LONG executionState = 1;    // GetConnectionState's answer while connected (1: halted)
  // Sees (and may change) what every successful ReadMemory hands out.
  std::function<void(ULONG address, ULONG length, BYTE* buffer)> afterRead;
  BOOL arbitration = FALSE;   // ArbitrationNeeded's answer
  BOOL arbitrationLocked = FALSE;
  std::map<ULONG, LONG> targetValues;  // QueryTargetValue's answers by id
  std::string version = "Fake Target";
  LONG abmMode = 0;
  ULONG nextFilter = 1;
  std::map<ULONG, std::string> filters;  // installed filters by handle: their names
  std::vector<FlashMemRange> filterRanges;  // the ranges of every installation, in order
  ULONG monitorAddress = 0xFFFFFFFFu;  // LoadMonitorExtension's address while loaded
  // Plays the monitor extension: gets the start address and the block passed in, changes the
  // block into the answer and tells whether the extension finished within the time-out.
  std::function<BOOL(ULONG start, std::vector<BYTE>& block)> driver;
  std::vector<BYTE> lastAnswer;  // the block the driver answered, for ExchangeMonitorData
  // When set, ExchangeMonitorData asks it whether the extension has finished (it may change
  // lastAnswer, the data handed out); without it the result is always there. A failing
  // ExecuteMonitorExtension or ExchangeMonitorData raises the framework exception.
  std::function<BOOL(ULONG count, std::vector<BYTE>& answer)> poll;

  // ---- CFlashIntf ----
  BOOL UsesTargetInterface() override { return Record("UsesTargetInterface()") ? TRUE : FALSE; }
  BOOL IsConnected() override;
  BOOL GetTargetState(BYTE* state) override;
  IUnknown* GetTargetInterface() override;
  HRESULT GetTargetInterfaceRef(IUnknown** targetInterface) override;
  void AttachTargetInterface(IUnknown* targetInterface) override;
  BOOL AttachCoreObject(IUnknown* core) override;
  void CreateTargetInterface(REFCLSID clsid, BOOL advise) override;
  void SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  void SetLogLevel(DWORD level, IZEBLogSink* sink) override;
  BOOL InitTarget(IUnknown* coreDescription, IUnknown* workspace = nullptr) override;
  void AttachTargetComponent(IUnknown* component, BOOL advise) override;
  void CleanupTarget() override;
  void ReleaseTarget() override;
  LONG Connect() override;
  void Disconnect() override;
  LONG GetConnectionState() override;
  BOOL CanConnect() override;
  BOOL ShowTargetSetup(HWND parent) override;
  BOOL WriteValue(DWORD access, ULONG address, ULONG value, DWORD flags) override;
  BOOL ReadValue(DWORD access, ULONG address, ULONG* value) override;
  BOOL WriteMemory(DWORD access, ULONG address, ULONG length, const BYTE* data) override;
  BOOL ReadMemory(DWORD access, ULONG address, ULONG length, BYTE* buffer, DWORD flags) override;
  BOOL Checksum(DWORD mode, ULONG address, ULONG length, ULONG* checksum) override;
  void BeginCmdSequence() override;
  void EndCmdSequence() override;
  ULONG InstallMemoryFilter(ULONG level, ULONG count, const FlashMemRange* ranges, DWORD kind, DWORD flags,
                            IZEBMemoryAccessFilter* handler) override;
  void SetMemoryFilterName(ULONG handle, const char* name) override;
  void RemoveMemoryFilter(ULONG handle) override;
  BOOL QueryTargetValue(ULONG id, LONG* value) override;
  void LoadMonitorExtension(ULONG address) override;
  void UnloadMonitorExtension() override;
  BOOL ExecuteMonitorExtension(ULONG start, ULONG count, BYTE* buffer, ULONG timeout, DWORD flags) override;
  BOOL ExchangeMonitorData(ULONG count, BYTE* buffer, ULONG timeout, ULONG* answered) override;
  void GetTargetVersion(std::string& text) override;
  BOOL ArbitrationNeeded() override;
  BOOL LockArbitration() override;
  void UnlockArbitration() override;
  LONG IsAbmModeDetected() override;

 private:
  // Records the call; false when it is to fail.
  bool Record(const std::string& line);
  // The bytes of [address, address + length) inside one block; null when they are not.
  BYTE* Find(ULONG address, ULONG length);

  std::map<ULONG, std::vector<BYTE>> m_memory;  // blocks by start address
};
