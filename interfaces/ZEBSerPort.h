// The serial port objects of the utility component: the handler ("ZEB.SerPortHandler", created
// by class name through the utilities root object) lists the machine's COM ports and makes port
// objects; a port object is one serial port, made only by the handler. Flags handed out are 32-bit
// 1 or 0.
#pragma once

#include "platform/com/Com.h"

struct DIZEBSerPort : IDispatch {
  // 1 and S_OK when open; 0 and S_FALSE when closed.
  virtual HRESULT IsOpen(LONG* open) = 0;
  // "COMn" of the port's number.
  virtual HRESULT GetName(BSTR* name) = 0;
  // No parity, one stop bit, queues of 1000 bytes; an open port stays as it is (1, S_OK).
  // Failure: 0 and S_FALSE.
  virtual HRESULT Open(ULONG baudRate, LONG* opened) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetBaudRate(ULONG* baudRate) = 0;
  // S_OK when a non-empty text went out whole; E_INVALIDARG for a VARIANT that is no text.
  virtual HRESULT WriteText(VARIANT text) = 0;
  // What waits after delayMs, as text up to its first zero byte; S_FALSE (text untouched) when
  // nothing came.
  virtual HRESULT ReadText(VARIANT* text, ULONG delayMs) = 0;
  virtual HRESULT WaitForInput(ULONG count, ULONG timeoutMs, ULONG* found) = 0;
  virtual HRESULT GetInputCount(ULONG* count) = 0;
  virtual HRESULT Purge() = 0;
  virtual HRESULT SetDTR(VARIANT_BOOL on) = 0;
  virtual HRESULT SetRTS(VARIANT_BOOL on) = 0;
};
KRV_INTERFACE_IID(DIZEBSerPort, "7F1EF940-248B-46ED-8196-FFCBF7DBBD49")
KRV_DISPATCH_TABLE(DIZEBSerPort);

// Bytes to and from a port: E_FAIL when it is closed or the transfer fails.
struct IZEBSerPort : IUnknown {
  virtual HRESULT Write(ULONG count, const BYTE* buffer, ULONG* written) = 0;
  virtual HRESULT Read(ULONG count, BYTE* buffer, ULONG timeoutMs, ULONG* read) = 0;
};
KRV_INTERFACE_IID(IZEBSerPort, "855CD403-8A80-4265-8948-C2BC685F6B00")

// The table of the machine's COM ports (filled by Refresh) and the port objects.
struct DIZEBSerPortHandler : IDispatch {
  // port: "COMn" in any letter case, a listed description or port name, or a number.
  virtual HRESULT CreatePort(VARIANT port, DIZEBSerPort** object) = 0;
  virtual HRESULT Refresh(LONG* count) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  // S_FALSE for a row beyond the table (out untouched).
  virtual HRESULT GetPortNumberAt(LONG row, LONG* number) = 0;
  virtual HRESULT GetPortNameAt(LONG row, BSTR* name) = 0;
  virtual HRESULT GetPortDescriptionAt(LONG row, BSTR* description) = 0;
};
KRV_INTERFACE_IID(DIZEBSerPortHandler, "C1DE3DE5-7CE9-470E-B94A-C6DB3BDCD2FF")
KRV_DISPATCH_TABLE(DIZEBSerPortHandler);
