// The target interface of a core: the component operations, then the target operations. The
// first ones are declared here, up to the memory primitives that the framework's memory access
// calls; the target interface component declares the rest after them, in its order.
//
// Every memory primitive takes the access mode first: its low byte is the access (1, 2 and 3
// for 8-, 16- and 32-bit words, 3 for blocks), bits 8 to 15 select the memory space (0 the
// first). Results are HRESULTs, success codes above 0 included.
#pragma once

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDataUtils.h"

struct IZEBTargIntf : IZEBComponent {
  // The connection state (0 not connected, 1 idle, 2 command running, 3 monitor extension
  // executing) and, when text is not null, its text.
  virtual HRESULT GetConnectionState(BSTR* text, LONG* state) = 0;
  virtual HRESULT Connect(LONG mode, ULONG* state) = 0;
  virtual HRESULT Disconnect(LONG mode) = 0;
  virtual HRESULT GetTargetVersion(BSTR* version) = 0;
  virtual HRESULT TestConnection(ULONG* state) = 0;
  virtual HRESULT ResetTarget(ULONG* state) = 0;
  virtual HRESULT ExecSpecialCmd(BSTR command) = 0;

  // One word; the mask selects the bits written.
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) = 0;
  // A block of bytes. A flag array given to ReadBlock is enlarged to at least count flags
  // (dropped for the read when it cannot be) and marks byte by byte whether the byte was read.
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntf, "4F31DD60-F576-11D2-B0CD-0000B45B10B3")
