// "ZEB.SerPortHandler" (CoZEBSerPortHandler): the table of the machine's COM ports, built from
// the COM port list, and the port objects (CoZEBSerPortComx, one serial port each, made only by
// the handler).
#pragma once

#include <string>
#include <vector>

#include "framework/header/ComPortDeviceList.h"
#include "framework/header/SerialPort.h"
#include "interfaces/ZEBSerPort.h"

namespace krvutils {

class CoZEBSerPortComx : public platform::ObjectRoot,
                         public platform::DispatchImpl<DIZEBSerPort>,
                         public IZEBSerPort {
 public:
  BEGIN_COM_MAP(CoZEBSerPortComx)
    COM_INTERFACE_ENTRY(DIZEBSerPort)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBSerPort)
  END_COM_MAP()

  void SetPortNumber(LONG number) { number_ = number; }
  void FinalRelease();

  HRESULT IsOpen(LONG* open) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT Open(ULONG baudRate, LONG* opened) override;
  HRESULT Close() override;
  HRESULT GetBaudRate(ULONG* baudRate) override;
  HRESULT WriteText(VARIANT text) override;
  HRESULT ReadText(VARIANT* text, ULONG delayMs) override;
  HRESULT WaitForInput(ULONG count, ULONG timeoutMs, ULONG* found) override;
  HRESULT GetInputCount(ULONG* count) override;
  HRESULT Purge() override;
  HRESULT SetDTR(VARIANT_BOOL on) override;
  HRESULT SetRTS(VARIANT_BOOL on) override;

  HRESULT Write(ULONG count, const BYTE* buffer, ULONG* written) override;
  HRESULT Read(ULONG count, BYTE* buffer, ULONG timeoutMs, ULONG* read) override;

 private:
  LONG number_ = 0;
  CommDev::CSerPortWin32 port_;
};

class CoZEBSerPortHandler : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBSerPortHandler> {
 public:
  BEGIN_COM_MAP(CoZEBSerPortHandler)
    COM_INTERFACE_ENTRY(DIZEBSerPortHandler)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The ports are listed now; the table fills at the first Refresh.
  CoZEBSerPortHandler() : lister_(*this), ports_(FALSE, nullptr, 0) {}

  HRESULT CreatePort(VARIANT port, DIZEBSerPort** object) override;
  HRESULT Refresh(LONG* count) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetPortNumberAt(LONG row, LONG* number) override;
  HRESULT GetPortNameAt(LONG row, BSTR* name) override;
  HRESULT GetPortDescriptionAt(LONG row, BSTR* description) override;

  // The number of "COMn" (any letter case; n decimal unless its form says otherwise); 0 for
  // other names.
  static LONG GetPortNumber(const std::string& name);
  // The number of the first row whose description, else port name, equals the text; 0 when none.
  LONG FindPortNumber(const std::string& text) const;

 private:
  struct PortRecord {
    LONG number;
    std::string name;
    std::string description;
  };
  class Lister : public CComPortDeviceLister {
   public:
    explicit Lister(CoZEBSerPortHandler& owner) : owner_(owner) {}
    void OnEntry(int position, CWDMDeviceEntry* entry, BOOL selected) override;

   private:
    CoZEBSerPortHandler& owner_;
  };
  const PortRecord* Row(LONG row) const;
  HRESULT TextAt(LONG row, std::string PortRecord::*field, BSTR* text);

  Lister lister_;
  CComPortDeviceList ports_;
  std::vector<PortRecord> table_;
};

}  // namespace krvutils
