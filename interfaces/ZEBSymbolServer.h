// The debug server's symbol services as the framework calls them: the symbol server (requests
// and the fetches of their results), its completion events, the program list and the controller
// information the core description gives. The debug server is not part of the suite; only the
// members the framework calls are named, the others answer E_NOTIMPL.
//
// A request takes a handle in and out: in, the window to which the server posts the registered
// message "ZEBSYMBOLREQUEST" when the request is done (0: the caller fetches at once after the
// call; -1: the completion comes as the _SymProcEvents event); out, the request number (below 0:
// the result is already there). Fetches hand out SAFEARRAYs in VARIANTs that the caller destroys:
// texts as BSTRs, numbers as 32-bit integers.
#pragma once

#include "interfaces/ZEBHost.h"
#include "platform/com/Com.h"

struct IZEBSymbolServer : IDispatch {
  virtual HRESULT IsDatabase(LONG* flag) = 0;
  virtual HRESULT RemoveRequest(LONG request) = 0;
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT LoadFile(BSTR file, LONG number, LONG window, LONG* handle) = 0;
  virtual HRESULT GetRequestState(LONG request, LONG* state) = 0;
  virtual HRESULT GetProgramInfo(LONG request, IUnknown** info) = 0;
  virtual HRESULT UnloadFile(LONG number, LONG* handle) = 0;
  virtual HRESULT Sections(LONG* handle) = 0;
  virtual HRESULT SectionByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT SectionByAddress(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT FetchSections(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT SourceFiles(LONG* handle) = 0;
  virtual HRESULT HeaderFiles(LONG* handle) = 0;
  virtual HRESULT SourceFileByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT SourceFileByAddress(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT SourceLineRanges(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT SourceFileLines(ULONG space, ULONG address, LONG number, LONG* handle) = 0;
  virtual HRESULT FetchSourceFiles(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT Functions(LONG* handle) = 0;
  virtual HRESULT FunctionByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT FunctionByAddress(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT FunctionsByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT FetchFunctions(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT SourceLinesByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT FetchSourceLines(LONG request, VARIANT* numbers) = 0;
  virtual HRESULT Globals(BSTR name, BSTR name2, LONG* handle) = 0;
  virtual HRESULT GlobalsAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) = 0;
  virtual HRESULT Statics(BSTR name, BSTR name2, LONG* handle) = 0;
  virtual HRESULT StaticsAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) = 0;
  virtual HRESULT Locals(ULONG space, ULONG address, BSTR name, LONG* handle) = 0;
  virtual HRESULT VariableByName(BSTR name, LONG* handle) = 0;
  virtual HRESULT Parameters(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT VariableByNumbers(LONG number, LONG number2, LONG* handle) = 0;
  virtual HRESULT VariablesAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) = 0;
  virtual HRESULT FetchVariables(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT MembersOfType(LONG number, LONG number2, BSTR name, LONG* handle) = 0;
  virtual HRESULT Type(BSTR name, LONG* handle) = 0;
  virtual HRESULT FetchMembers(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT Lifetime(LONG number, LONG number2, LONG* handle) = 0;
  virtual HRESULT FetchLifetimes(LONG request, VARIANT* numbers) = 0;
  virtual HRESULT DataLabel(BSTR name, LONG* handle) = 0;
  virtual HRESULT CodeLabel(BSTR name, LONG* handle) = 0;
  virtual HRESULT StartupLabels(LONG number, BSTR name, BSTR name2, LONG* handle) = 0;
  virtual HRESULT BreakpointDescription(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT BreakpointAddresses(BSTR name, LONG number, LONG* handle) = 0;
  virtual HRESULT FetchLabels(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT RegisterMap(LONG* handle) = 0;
  virtual HRESULT FetchRegisterMap(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT Location(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT FetchLocation(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT VarEdMapping(LONG number, LONG* handle) = 0;
  virtual HRESULT VarEdVariables(LONG* handle) = 0;
  virtual HRESULT FetchVarEdVariables(LONG request, VARIANT* numbers) = 0;
  virtual HRESULT ExtVariable(BSTR name, LONG* handle) = 0;
  virtual HRESULT FetchExtVariables(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT FunctionInfo(ULONG space, ULONG address, LONG* handle) = 0;
  virtual HRESULT IPBasedInfo(LONG type, LONG number, ULONG* value, LONG* handle) = 0;
  virtual HRESULT FetchIPBasedInfo(LONG request, VARIANT* texts, VARIANT* numbers) = 0;
  virtual HRESULT Reserved66() { return E_NOTIMPL; }
  virtual HRESULT LabelsInFunction(BSTR name, LONG* handle) = 0;
};
KRV_INTERFACE_IID(IZEBSymbolServer, "EF0E9412-D9B2-11D1-BC34-006097125629")

// The symbol server's completion event (DISPID 1, the request number as VT_UINT).
KRV_DEFINE_GUID(DIID__SymProcEvents, "632E0DF1-73C0-11D2-B2E8-00A02457BF0F");
// A second event interface offered to clients (DISPIDs 1 and 2, two VT_INT each).
KRV_DEFINE_GUID(DIID__SymProcEvents2, "30E3A5AE-ACFA-46E5-AE40-FD11C3A5F1E9");

// The controller information interfaces (IZEBControllerInfo, IZEBControllerInfo2) live in ZEBHost.h.

// The debug server's list of loaded programs, each with a nonzero identifier.
struct IZEBProgramInfos : IUnknown {
  virtual HRESULT GetNumber(LONG* count) = 0;
  // The identifier after `id` (0: the first one).
  virtual HRESULT GetNextID(LONG id, LONG* next) = 0;
  virtual HRESULT GetProgramInfo(LONG id, IUnknown** info) = 0;
};
KRV_INTERFACE_IID(IZEBProgramInfos, "EBE77607-F26B-4B93-B355-25F3337A7315")

// One loaded program.
struct IZEBProgramInfo : IUnknown {
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT IsHex(INT* hex) = 0;
  virtual HRESULT IsSymbolsOnly(INT* symbolsOnly) = 0;
};
KRV_INTERFACE_IID(IZEBProgramInfo, "7ECC0B00-435E-4293-9703-BE3550BB04C3")
