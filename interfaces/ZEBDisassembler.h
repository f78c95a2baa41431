// The debug server's disassembler service, which decodes one instruction at a time from bytes
// it is handed, and its assembler-output face. The debug server is not part of the suite; only
// the members the framework calls are named.
#pragma once

#include "platform/com/Com.h"

// The service identifier under which the debug server offers the disassembler.
KRV_DEFINE_GUID(SID_ZEBDisassembler, "8D7652AC-FFDC-443D-9D21-AE67A7680E2D");

struct tagOperandAddr {
  ULONG isAddress;  // nonzero: the operand is an address
  ULONG isCode;     // nonzero: a code address, else a data address
  ULONG address;
};

// One decoded instruction; the receiver frees the strings.
struct tagDisAsmInstruction {
  ULONG operandCount;  // at most 5
  ULONG address;
  ULONG next;          // the address of the next instruction
  BSTR bytes;
  BSTR mnemonic;
  BSTR operands[5];
  tagOperandAddr operandAddr[5];
};

struct IZEBDisassembler : IUnknown {
  virtual HRESULT SetCodeBytes(ULONG start, ULONG length, const BYTE* bytes) = 0;
  virtual HRESULT StartAt(ULONG address) = 0;
  virtual HRESULT NextInstruction(tagDisAsmInstruction* instruction) = 0;
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT GetCodeRange(ULONG* start, ULONG* size) = 0;
  virtual HRESULT GetCurrentAddress(ULONG* address) = 0;
};
KRV_INTERFACE_IID(IZEBDisassembler, "93EFBBF2-C9EB-11D1-B266-00A02457BF0F")

// The texts of an assembler source file; the type values and numbers are the server's.
struct IZEBAsmFormatter : IUnknown {
  virtual HRESULT FileHeader(BSTR name, BSTR* text) = 0;
  virtual HRESULT SectionPrototype(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT SectionHeader(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT SectionEnd(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT FunctionHeader(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT FunctionEnd(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT DataLabel(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT DataRecordStart(LONG type, BSTR name, LONG number, ULONG address, BSTR* text) = 0;
  virtual HRESULT FormatData(LONG dataType, ULONG address, BSTR* text) = 0;
  virtual HRESULT EndOfFile(BSTR name, BSTR* text) = 0;
  virtual HRESULT Comment(BSTR* text) = 0;
};
KRV_INTERFACE_IID(IZEBAsmFormatter, "D7E01065-C7B3-4DF3-AC79-3A4A74D31595")
