// The flash interface of the 8-bit family: no probe and no target interface. The controller's
// bootstrap loader is reached over a serial port of the PC; RTS and DTR are pulsed to enter it.
// The interface opens the port, synchronises the loader and carries its header blocks (8 bytes:
// type 0, mode, five data bytes, checksum), its data blocks (type 1, or the last block of type 2
// filled up to the block size) and the one-byte answer after each block. The checksum byte is
// the XOR of every byte before it.
//
// Every failure is reported through the server's diagnostic helper (E_FAIL); a refused block
// leaves the port open, the module decides whether to go on. No lock: the flash module's lock
// covers every call.
//
//   CBravelFlashIntf intf;
//   intf.Attach(server);
//   intf.InitTarget(coreDescription);        // "BravelIntf": PortSel / PortNum, BaudRate
//   if (intf.Connect()) {
//     const BYTE erase[5] = {7, 7, 7, 0xFF, 3};
//     intf.SendHeaderBlock(4, erase, 10000);
//   }
#pragma once

#include <string>

#include "components/korvan/engine/FlashIntf.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ComPortHelper.h"
#include "framework/header/SerialPort.h"

class CZEBDiagHelper;

// Told of each port text by the flash interface (the serial setup dialog's port list).
class CBravelPortLister {
 public:
  virtual ~CBravelPortLister() = default;
  virtual void AddPort(const std::string& portText) = 0;
};

// What the serial setup dialog asks of the 8-bit family's flash interface.
class CBravelPortSelection {
 public:
  virtual ~CBravelPortSelection() = default;
  // Calls the lister once per port text.
  virtual void ListPorts(CBravelPortLister& lister) = 0;
  // Whether the text is the remembered port, and whether it was remembered by its description.
  virtual BOOL IsRememberedPort(const std::string& portText, BOOL& byDescription) = 0;
  virtual void RememberPort(const std::string& portText, BOOL byDescription) = 0;
};

// How the serial setup dialog is run over the interface's port choice: IDOK with baudRate set to
// the chosen rate (the port handed to the interface through RememberPort), IDCANCEL otherwise.
// The user-interface layer installs it (InstallKorvanDialogHooks); without it there is no display
// and the dialog answers as cancelled. Returns the hook installed before.
using BravelSetupDialogHook = INT_PTR (*)(HWND parent, CBravelPortSelection& ports, LONG& baudRate);
BravelSetupDialogHook SetBravelSetupDialogHook(BravelSetupDialogHook hook);

class CBravelFlashIntf : public CFlashIntf, public CBravelPortSelection {
 public:
  // Every block is built in a buffer of this size.
  static constexpr ULONG kBlockBuffer = 98;
  static constexpr DWORD kDefaultBaudRate = 9600;
  CBravelFlashIntf() = default;
  ~CBravelFlashIntf() override = default;

  // ---- the target side ----
  BOOL UsesTargetInterface() override { return FALSE; }
  BOOL IsConnected() override { return m_connected; }
  BOOL GetTargetState(BYTE* state) override;
  IUnknown* GetTargetInterface() override { return nullptr; }
  HRESULT GetTargetInterfaceRef(IUnknown** targetInterface) override;
  // The server never calls it for this class: raises the framework exception.
  void AttachTargetInterface(IUnknown* targetInterface) override;
  BOOL AttachCoreObject(IUnknown*) override { return FALSE; }
  void CreateTargetInterface(REFCLSID, BOOL) override {}
  void SetErrorInfoSink(IZEBErrorInfoSink*) override {}
  void SetLogLevel(DWORD, IZEBLogSink*) override {}
  // Reads the port settings of the core description's key "BravelIntf"; answers 1.
  BOOL InitTarget(IUnknown* coreDescription, IUnknown* workspace = nullptr) override;
  void AttachTargetComponent(IUnknown*, BOOL) override {}
  void CleanupTarget() override {}
  void ReleaseTarget() override {}
  // Opens the port, pulses the entry lines and synchronises the loader; then the server hears that
  // the target is attached. 0 with the failure reported (the port closed).
  LONG Connect() override;
  // The server hears that the target is released; the port closes.
  void Disconnect() override;
  LONG GetConnectionState() override { return m_connected; }
  BOOL CanConnect() override { return TRUE; }
  // The serial setup dialog; with OK "PortSel" and "BaudRate" are written to "BravelIntf".
  BOOL ShowTargetSetup(HWND parent) override;

  // ---- no target memory, filters or monitor extension ----
  BOOL WriteValue(DWORD, ULONG, ULONG, DWORD) override { return FALSE; }
  BOOL ReadValue(DWORD, ULONG, ULONG*) override { return FALSE; }
  BOOL WriteMemory(DWORD, ULONG, ULONG, const BYTE*) override { return FALSE; }
  BOOL ReadMemory(DWORD, ULONG, ULONG, BYTE*, DWORD) override { return FALSE; }
  BOOL Checksum(DWORD, ULONG, ULONG, ULONG*) override { return FALSE; }
  void BeginCmdSequence() override {}
  void EndCmdSequence() override {}
  ULONG InstallMemoryFilter(ULONG, ULONG, const FlashMemRange*, DWORD, DWORD, IZEBMemoryAccessFilter*) override {
    return 0;
  }
  void SetMemoryFilterName(ULONG, const char*) override {}
  void RemoveMemoryFilter(ULONG) override {}
  BOOL QueryTargetValue(ULONG, LONG*) override { return FALSE; }
  void LoadMonitorExtension(ULONG) override {}
  void UnloadMonitorExtension() override {}
  BOOL ExecuteMonitorExtension(ULONG, ULONG, BYTE*, ULONG, DWORD) override { return FALSE; }
  BOOL ExchangeMonitorData(ULONG, BYTE*, ULONG, ULONG*) override { return FALSE; }
  void GetTargetVersion(std::string& text) override { text = "Bravel Target"; }

  // ---- the bootstrap loader ----
  BOOL SendHeaderBlock(DWORD mode, const BYTE* data5, ULONG timeout) override;
  BOOL SendDataBlock(ULONG blockSize, ULONG count, const BYTE* data, BOOL last, ULONG timeout) override;
  // Keeps the code; yes for 0x55. 0xFD, 0xFE and 0xFF are reported, other codes refuse silently.
  BOOL CheckLoaderResult(DWORD code) override;
  // 0x80 out, 0x55 back within 500 ms plus one byte's time.
  BOOL SynchronizeLoader() override;
  DWORD GetLastLoaderResult() override { return m_lastResult; }
  // Discards the rest of an answer stream until the line stays quiet for five bytes' time (at
  // most 5 s); answers 1.
  BOOL WaitLoaderReady(ULONG timeout) override;

  BOOL ArbitrationNeeded() override { return FALSE; }
  BOOL LockArbitration() override { return FALSE; }
  void UnlockArbitration() override {}

  // ---- the port choice of the serial setup dialog ----
  void ListPorts(CBravelPortLister& lister) override;
  BOOL IsRememberedPort(const std::string& portText, BOOL& byDescription) override;
  void RememberPort(const std::string& portText, BOOL byDescription) override;

  const std::string& GetPortSel() const { return m_portSel; }
  DWORD GetBaudRate() const { return m_baudRate; }
  CommDev::CSerPortWin32& Port() { return m_port; }

 protected:
  // The server's diagnostic helper (null without an owner).
  virtual CZEBDiagHelper* DiagHelper();
  // Tell the server that the target is attached or released.
  virtual void TellAttached();
  virtual void TellReleased();
  // Runs the setup dialog through the hook, baudRate in and out; IDOK or IDCANCEL.
  virtual INT_PTR RunSetupDialog(HWND parent, LONG& baudRate);

 private:
  // A report of the string table: the port number for 0x9200, nothing for the others.
  void Report(UINT id);
  void ReportPort(int portNumber);
  // Writes the block, waits for the answer byte and checks it; the write failure's report.
  BOOL Exchange(const BYTE* block, DWORD length, UINT writeFailure, ULONG timeout);

  BOOL m_connected = FALSE;
  CommDev::CSerPortWin32 m_port;
  CZEBStorageWrapper m_config;
  std::string m_portSel;
  DWORD m_baudRate = kDefaultBaudRate;
  DWORD m_lastResult = 0;
  CComPortHelper m_ports;
};
