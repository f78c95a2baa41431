// A debug server with a symbol server that answers from tables: every request is recorded as a
// text ("Name(arguments) handle") and gets the next request number; every fetch hands out the
// arrays set for its request number, with the dimensions given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBSymbolServer.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"

namespace fakes {

// The arrays of one fetch: element counts per dimension (first dimension first) and the
// elements in memory order. No text dimensions: no text array is handed out.
struct SymbolAnswer {
  std::vector<ULONG> textDims;
  std::vector<std::string> texts;
  std::vector<ULONG> numberDims;
  std::vector<LONG> numbers;
  HRESULT hr = S_OK;
};

// A SAFEARRAY in a VARIANT from the dimensions and elements (elements beyond the array's size are
// dropped, missing ones stay empty).
void MakeArray(const std::vector<ULONG>& dims, const std::vector<std::string>& texts, VARIANT* out);
void MakeArray(const std::vector<ULONG>& dims, const std::vector<LONG>& numbers, VARIANT* out);

class CFakeSymbolServer : public platform::ObjectRoot,
                          public NoDispatch<IZEBSymbolServer>,
                          public IZEBDebugServer,
                          public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CFakeSymbolServer)
    COM_INTERFACE_ENTRY(IZEBSymbolServer)
    COM_INTERFACE_ENTRY2(IDispatch, IZEBSymbolServer)
    COM_INTERFACE_ENTRY_FUNC_BLIND(DebugServerEntry)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // IZEBDebugServer, answered only with `debugServer` set.
  HRESULT DebugServerEntry(REFIID iid, void** object);

  HRESULT IsDatabase(LONG* flag) override;
  HRESULT RemoveRequest(LONG request) override;
  HRESULT LoadFile(BSTR file, LONG number, LONG window, LONG* handle) override;
  HRESULT GetRequestState(LONG request, LONG* state) override;
  HRESULT GetProgramInfo(LONG request, IUnknown** info) override;
  HRESULT UnloadFile(LONG number, LONG* handle) override;
  HRESULT Sections(LONG* handle) override;
  HRESULT SectionByName(BSTR name, LONG* handle) override;
  HRESULT SectionByAddress(ULONG space, ULONG address, LONG* handle) override;
  HRESULT FetchSections(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT SourceFiles(LONG* handle) override;
  HRESULT HeaderFiles(LONG* handle) override;
  HRESULT SourceFileByName(BSTR name, LONG* handle) override;
  HRESULT SourceFileByAddress(ULONG space, ULONG address, LONG* handle) override;
  HRESULT SourceLineRanges(ULONG space, ULONG address, LONG* handle) override;
  HRESULT SourceFileLines(ULONG space, ULONG address, LONG number, LONG* handle) override;
  HRESULT FetchSourceFiles(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT Functions(LONG* handle) override;
  HRESULT FunctionByName(BSTR name, LONG* handle) override;
  HRESULT FunctionByAddress(ULONG space, ULONG address, LONG* handle) override;
  HRESULT FunctionsByName(BSTR name, LONG* handle) override;
  HRESULT FetchFunctions(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT SourceLinesByName(BSTR name, LONG* handle) override;
  HRESULT FetchSourceLines(LONG request, VARIANT* numbers) override;
  HRESULT Globals(BSTR name, BSTR name2, LONG* handle) override;
  HRESULT GlobalsAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) override;
  HRESULT Statics(BSTR name, BSTR name2, LONG* handle) override;
  HRESULT StaticsAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) override;
  HRESULT Locals(ULONG space, ULONG address, BSTR name, LONG* handle) override;
  HRESULT VariableByName(BSTR name, LONG* handle) override;
  HRESULT Parameters(ULONG space, ULONG address, LONG* handle) override;
  HRESULT VariableByNumbers(LONG number, LONG number2, LONG* handle) override;
  HRESULT VariablesAtAddress(ULONG space, ULONG address, BSTR name, LONG* handle) override;
  HRESULT FetchVariables(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT MembersOfType(LONG number, LONG number2, BSTR name, LONG* handle) override;
  HRESULT Type(BSTR name, LONG* handle) override;
  HRESULT FetchMembers(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT Lifetime(LONG number, LONG number2, LONG* handle) override;
  HRESULT FetchLifetimes(LONG request, VARIANT* numbers) override;
  HRESULT DataLabel(BSTR name, LONG* handle) override;
  HRESULT CodeLabel(BSTR name, LONG* handle) override;
  HRESULT StartupLabels(LONG number, BSTR name, BSTR name2, LONG* handle) override;
  HRESULT BreakpointDescription(ULONG space, ULONG address, LONG* handle) override;
  HRESULT BreakpointAddresses(BSTR name, LONG number, LONG* handle) override;
  HRESULT FetchLabels(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT RegisterMap(LONG* handle) override;
  HRESULT FetchRegisterMap(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT Location(ULONG space, ULONG address, LONG* handle) override;
  HRESULT FetchLocation(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT VarEdMapping(LONG number, LONG* handle) override;
  HRESULT VarEdVariables(LONG* handle) override;
  HRESULT FetchVarEdVariables(LONG request, VARIANT* numbers) override;
  HRESULT ExtVariable(BSTR name, LONG* handle) override;
  HRESULT FetchExtVariables(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT FunctionInfo(ULONG space, ULONG address, LONG* handle) override;
  HRESULT IPBasedInfo(LONG type, LONG number, ULONG* value, LONG* handle) override;
  HRESULT FetchIPBasedInfo(LONG request, VARIANT* texts, VARIANT* numbers) override;
  HRESULT LabelsInFunction(BSTR name, LONG* handle) override;

  // The debug server face (only with `debugServer` set): the core object.
  HRESULT GetServiceObject(IUnknown** service) override;
  HRESULT GetCoreObject(IUnknown** core) override;

  std::vector<std::string> calls;           // requests and removals in order
  LONG nextRequest = 1;                     // the number the next request gets (then one more)
  HRESULT requestResult = S_OK;             // what requests answer
  std::map<LONG, SymbolAnswer> answers;     // by request number
  std::map<LONG, LONG> states;              // GetRequestState by request number
  LONG databaseFlag = 0;
  HRESULT removeResult = S_OK;
  bool debugServer = false;
  IUnknown* core = nullptr;                 // handed out by GetCoreObject (with a reference)
  platform::DispEventSource events{this, DIID__SymProcEvents};
  // When set, a request whose handle is a window is reported done at once: a thread of the
  // server's posts the registered message "ZEBSYMBOLREQUEST" (wParam 0, lParam the number) to it.
  bool postCompletion = false;

 private:
  HRESULT Request(const std::string& text, LONG* handle);
  HRESULT Fetch(LONG request, VARIANT* texts, VARIANT* numbers);
};

// The same server without connection points: events cannot be had.
class CFakeSymbolServerNoEvents : public CFakeSymbolServer {
 public:
  BEGIN_COM_MAP(CFakeSymbolServerNoEvents)
    COM_INTERFACE_ENTRY(IZEBSymbolServer)
    COM_INTERFACE_ENTRY2(IDispatch, IZEBSymbolServer)
  END_COM_MAP()
};

// A core description that tells its word size and hands out a controller information object.
class CFakeCore : public CFakeCoreInfo {
 public:
  HRESULT GetWordSize(ULONG* size) override {
    *size = wordSize;
    return wordSizeResult;
  }
  HRESULT GetControllerInfo(IUnknown** info) override {
    *info = controller;
    if (controller) controller->AddRef();
    return controller ? S_OK : E_FAIL;
  }
  ULONG wordSize = 16;
  HRESULT wordSizeResult = S_OK;
  IUnknown* controller = nullptr;  // not owned
};

}  // namespace fakes
