// The framework's client of the debug server's symbol server: one member per symbol query, the
// decoding of the delivered text and number arrays into records (SymbolTags.h), and request
// handlers that run when a request completes.
//
// A request is answered in one of three ways, chosen by the window handle passed last:
// - 0: synchronously; a request number below 0 means the result is there at once, and a
//   handler registered for it runs inside RegisterRequestHandler;
// - a window: the server posts the registered message "ZEBSYMBOLREQUEST" to it;
// - (HWND)-1: the object's own route, its request window (a hidden window of the calling
//   thread, made once, whose registered message runs the handler registered for the request), or
//   with events the _SymProcEvents event.
//
//   CSymbolProcessing symbols(debugServer, 0, 0);
//   std::vector<LabelTag> labels;
//   const int request = symbols.CodeLabel("main", 0);
//   if (request && symbols.GetLabels(request, labels) && !labels.empty()) ...
//
// Every decoder checks the delivered arrays against the item count before it reads them: a short
// or inconsistent answer fails the fetch and leaves the output alone. The object is used from one
// thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/targdata/NearestPath.h"
#include "framework/targdata/SymbolTags.h"
#include "interfaces/ZEBSymbolServer.h"
#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

// The kinds of instruction-pointer based information; their meaning is the server's.
enum tagIP_BASED_INFO_TYPE : LONG {};

// Errors of the symbol server: the low word of its HRESULT less 0x4000.
enum SRE : LONG {
  SRE_NOERROR = 0,
  SRE_SYMBOLENGINE = 1,
  SRE_OPERATINGSYSTEM = 2,
  SRE_DATABASEENGINE = 3,
  SRE_FILESYSTEM = 4,
  SRE_MEMORYALLOCATION = 5,
  SRE_NOTAVAILABLE = 6,
  SRE_UNKNOWNFORMAT = 7,
  SRE_SECTIONOVERLAP = 8,
  SRE_DEBUGSERVER = 9,
  SRE_UNKNOWN = -1,
};

// A registered request: its result kind, the handler, the handler's form (0: result and user
// data; 1: request number in front; 2 and 3: the raw delivered arrays, 3 with the number in
// front) and its user data.
struct SymbolRequestTag {
  SYMBOLREQUEST_TYPE m_type = SRT_UNKNOWN;
  void (*m_handler)() = nullptr;
  int m_form = 0;
  void* m_user = nullptr;
};

// The event sink of the symbol server's completion event: DISPID 1 with the request number. It
// lives inside its owner (AddRef and Release answer 1).
class CSymProcRdySink : public platform::NoTypeInfo<IDispatch> {
 public:
  CSymProcRdySink() = default;
  CSymProcRdySink(const CSymProcRdySink&) = delete;
  CSymProcRdySink& operator=(const CSymProcRdySink&) = delete;
  virtual ~CSymProcRdySink() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  virtual void NotifySymbolProcReadyState(int /*request*/) {}

  // Connects to the source's point of `events` (nothing when already connected); 1 when connected.
  int DispEventAdvise(IUnknown* source);
  void DispEventUnadvise();
  BOOL IsAdvised() const { return m_dwEventCookie != platform::kCookieNotConnected; }

 protected:
  // The events and their arguments this sink takes: one (DISPID, argument count) per event.
  virtual bool Handles(DISPID id, UINT arguments) const { return id == 1 && arguments == 1; }
  virtual void Dispatch(DISPID id, const DISPPARAMS& params);
  virtual const IID& EventIid() const { return DIID__SymProcEvents; }

  DWORD m_dwEventCookie = platform::kCookieNotConnected;
  IUnknown* m_pSource = nullptr;  // held while advised
};

// The same kind of sink over _SymProcEvents2 (DISPIDs 1 and 2, two integers each).
class CSymProcRdySink2 : public CSymProcRdySink {
 public:
  virtual void OnSymProcEvent1(int, int) {}
  virtual void OnSymProcEvent2(int, int) {}

 protected:
  bool Handles(DISPID id, UINT arguments) const override { return (id == 1 || id == 2) && arguments == 2; }
  void Dispatch(DISPID id, const DISPPARAMS& params) override;
  const IID& EventIid() const override { return DIID__SymProcEvents2; }
};

// The hidden request window of a CSymbolProcessing ("ZEBSYMBOLREQUEST", WS_POPUP, 1 x 1, a window
// of the user-interface layer): the registered message goes to its owner's ExecuteRequestHandler
// (wParam the kind, lParam the request number) on the thread that made the window.
class CRequestWindow;

class CSymbolProcessing : public CSymProcRdySink {
 public:
  template <class T>
  using ArrayHandler = int (*)(std::vector<T>&, void*);
  template <class T>
  using ArrayHandlerNr = int (*)(int, std::vector<T>&, void*);
  template <class T>
  using RawHandler = int (*)(VARIANT&, VARIANT&, void*, std::vector<T>*);
  template <class T>
  using RawHandlerNr = int (*)(int, VARIANT&, VARIANT&, void*, std::vector<T>*);
  using RawLifetimeHandler = int (*)(VARIANT&, void*);
  using RawLifetimeHandlerNr = int (*)(int, VARIANT&, void*);
  using ProgramInfoHandler = int (*)(IUnknown*, void*);
  using ProgramInfoHandlerNr = int (*)(int, IUnknown*, void*);
  using StateHandler = int (*)(int, void*);
  using StateHandlerNr = int (*)(int, int, void*);
  using LocationHandler = int (*)(LocationTag&, void*);
  using LocationHandlerNr = int (*)(int, LocationTag&, void*);
  using ErrorHandler = void (*)(void*);

  static constexpr const char* kRequestMessage = "ZEBSYMBOLREQUEST";

  CSymbolProcessing(IUnknown* server, int createWindow, int useEvents);
  explicit CSymbolProcessing(int useEvents = 0);
  ~CSymbolProcessing();

  int Init(IUnknown* server);
  void DetachInterface();

  IUnknown* GetSymbolServer() const { return m_pDebugServer; }
  UINT GetRequestMsgID() const { return m_requestMessage; }
  int IsError() const { return m_lastError != SRE_NOERROR; }
  LONG GetLastError() const { return m_lastError; }
  void GetLastError(std::string& text) const;
  void RegisterErrorHandler(ErrorHandler handler, void* user) {
    m_errorHandler = handler;
    m_errorUser = user;
  }

  // Requests: the request number, 0 on failure (-1 when events are wanted and cannot be had).
  int LoadFile(const char* file, LONG number, LONG window, HWND hwnd);
  int UnloadFile(LONG number, HWND hwnd);
  int Sections(HWND hwnd);
  int Section(const char* name, HWND hwnd);
  int Section(CAddressValue address, HWND hwnd);
  int SourceFiles(HWND hwnd);
  int HeaderFiles(HWND hwnd);
  int SourceFile(const char* name, HWND hwnd);
  int SourceFile(CAddressValue address, HWND hwnd);
  int SourceFileLines(CAddressValue address, LONG number, HWND hwnd);
  int SourceLineRanges(CAddressValue address, HWND hwnd);
  int Location(CAddressValue address, HWND hwnd);
  int Functions(HWND hwnd);
  int Function(const char* name, HWND hwnd);
  int Function(CAddressValue address, HWND hwnd);
  int Functions(const char* name, HWND hwnd);
  int SourceLines(const char* name, HWND hwnd);
  int Globals(const char* name, const char* name2, HWND hwnd);
  int Globals(CAddressValue address, const char* name, HWND hwnd);
  int Statics(const char* name, const char* name2, HWND hwnd);
  int Statics(CAddressValue address, const char* name, HWND hwnd);
  int Locals(CAddressValue address, const char* name, HWND hwnd);
  int Variable(const char* name, HWND hwnd);
  int Variables(CAddressValue address, const char* name, HWND hwnd);
  int Parameters(CAddressValue address, HWND hwnd);
  int Variable(LONG number, LONG number2, HWND hwnd);
  int FunctionInfo(CAddressValue address, HWND hwnd);
  int ExtVariable(const char* name, HWND hwnd);
  int CodeLabel(const char* name, HWND hwnd);
  int LabelsInFunction(const char* name, HWND hwnd);
  int DataLabel(const char* name, HWND hwnd);
  int StartupLabels(LONG number, const char* name, const char* name2, HWND hwnd);
  int BreakpointDescription(CAddressValue address, HWND hwnd);
  int BreakpointAddresses(const char* name, LONG number, HWND hwnd);
  int RegisterMap(HWND hwnd);
  int MembersOfType(LONG number, LONG number2, const char* name, HWND hwnd);
  int Type(const char* name, HWND hwnd);
  int Lifetime(LONG number, LONG number2, HWND hwnd);
  int VarEdMapping(LONG number, HWND hwnd);
  int VarEdVariables(HWND hwnd);
  int IPBasedInfo(tagIP_BASED_INFO_TYPE type, int number, ULONG* value, HWND hwnd);

  // Fetches: nonzero on success; on failure the output is left as it was.
  int GetSections(int request, std::vector<SectionTag>& out);
  int GetSourceFiles(int request, std::vector<SourceFileTag>& out);
  int GetFunctions(int request, std::vector<FunctionTag>& out);
  int GetSourceLines(int request, std::vector<SourceLineTag>& out);
  int GetVariables(int request, std::vector<VariableTag>& out);
  int GetMembers(int request, std::vector<MemberTag>& out);
  int GetLifetime(int request, std::vector<LifetimeTag>& out);
  int GetLabels(int request, std::vector<LabelTag>& out);
  int GetRegisterMap(int request, std::vector<RegisterMapTag>& out);
  int GetVarEdVariables(int request, std::vector<VarEdTag>& out);
  int GetIPBasedInfo(int request, std::vector<IBITTag>& out);
  int GetExtVariables(int request, std::vector<ExtVariableTag>& out);
  int GetLocation(int request, LocationTag& out);
  int GetProgramInfo(int request, IUnknown** info);
  int GetState(int request, int& state);
  int IsDatabase();
  // The core's word size in bits; 32 when the debug server does not tell.
  void WordSize(ULONG& size);

  // Handlers by result kind and form.
  void RegisterRequestHandler(int r, ArrayHandler<SectionTag> h, void* u) { Register(r, SRT_SECTIONS, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<SectionTag> h, void* u) { Register(r, SRT_SECTIONS, 1, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<SourceFileTag> h, void* u) { Register(r, SRT_SOURCEFILES, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<SourceFileTag> h, void* u) {
    Register(r, SRT_SOURCEFILES, 1, h, u);
  }
  void RegisterRequestHandler(int r, ArrayHandler<FunctionTag> h, void* u) { Register(r, SRT_FUNCTIONS, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<FunctionTag> h, void* u) { Register(r, SRT_FUNCTIONS, 1, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<SourceLineTag> h, void* u) { Register(r, SRT_SOURCELINES, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<SourceLineTag> h, void* u) {
    Register(r, SRT_SOURCELINES, 1, h, u);
  }
  void RegisterRequestHandler(int r, ArrayHandler<VariableTag> h, void* u) { Register(r, SRT_VARIABLES, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<VariableTag> h, void* u) { Register(r, SRT_VARIABLES, 1, h, u); }
  void RegisterRequestHandler(int r, RawHandler<VariableTag> h, void* u) { Register(r, SRT_VARIABLES, 2, h, u); }
  void RegisterRequestHandler(int r, RawHandlerNr<VariableTag> h, void* u) { Register(r, SRT_VARIABLES, 3, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<MemberTag> h, void* u) { Register(r, SRT_MEMBERS, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<MemberTag> h, void* u) { Register(r, SRT_MEMBERS, 1, h, u); }
  void RegisterRequestHandler(int r, RawHandler<MemberTag> h, void* u) { Register(r, SRT_MEMBERS, 2, h, u); }
  void RegisterRequestHandler(int r, RawHandlerNr<MemberTag> h, void* u) { Register(r, SRT_MEMBERS, 3, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<LifetimeTag> h, void* u) { Register(r, SRT_LIFETIMES, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<LifetimeTag> h, void* u) { Register(r, SRT_LIFETIMES, 1, h, u); }
  void RegisterRequestHandler(int r, RawLifetimeHandler h, void* u) { Register(r, SRT_LIFETIMES, 2, h, u); }
  void RegisterRequestHandler(int r, RawLifetimeHandlerNr h, void* u) { Register(r, SRT_LIFETIMES, 3, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<LabelTag> h, void* u) { Register(r, SRT_LABELS, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<LabelTag> h, void* u) { Register(r, SRT_LABELS, 1, h, u); }
  void RegisterRequestHandler(int r, ArrayHandler<RegisterMapTag> h, void* u) {
    Register(r, SRT_REGISTERMAP, 0, h, u);
  }
  void RegisterRequestHandler(int r, ArrayHandlerNr<RegisterMapTag> h, void* u) {
    Register(r, SRT_REGISTERMAP, 1, h, u);
  }
  void RegisterRequestHandler(int r, ArrayHandler<VarEdTag> h, void* u) { Register(r, SRT_VAREDVARIABLES, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<VarEdTag> h, void* u) {
    Register(r, SRT_VAREDVARIABLES, 1, h, u);
  }
  void RegisterRequestHandler(int r, ArrayHandler<IBITTag> h, void* u) { Register(r, SRT_IPBASEDINFO, 0, h, u); }
  void RegisterRequestHandler(int r, ArrayHandlerNr<IBITTag> h, void* u) { Register(r, SRT_IPBASEDINFO, 1, h, u); }
  void RegisterRequestHandler(int r, ProgramInfoHandler h, void* u) { Register(r, SRT_PROGRAMINFO, 0, h, u); }
  void RegisterRequestHandler(int r, ProgramInfoHandlerNr h, void* u) { Register(r, SRT_PROGRAMINFO, 1, h, u); }
  void RegisterRequestHandler(int r, StateHandler h, void* u) { Register(r, SRT_STATE, 0, h, u); }
  void RegisterRequestHandler(int r, StateHandlerNr h, void* u) { Register(r, SRT_STATE, 1, h, u); }
  void RegisterRequestHandler(int r, LocationHandler h, void* u) { Register(r, SRT_LOCATION, 0, h, u); }
  void RegisterRequestHandler(int r, LocationHandlerNr h, void* u) { Register(r, SRT_LOCATION, 1, h, u); }

  // Completion: runs and forgets the handler registered for the request (the stored kind decides).
  void ExecuteRequestHandler(int request, SYMBOLREQUEST_TYPE type);
  // The window message form: wParam the kind, lParam the request number.
  void ExecuteRequestHandler(UINT wParam, LONG lParam) {
    ExecuteRequestHandler(static_cast<int>(lParam), static_cast<SYMBOLREQUEST_TYPE>(wParam));
  }
  void NotifySymbolProcReadyState(int request) override { ExecuteRequestHandler(request, SRT_UNKNOWN); }

  void RemoveRequest(int request);
  void RemoveAllRequests();

 private:
  template <class F>
  void Register(int request, SYMBOLREQUEST_TYPE type, int form, F handler, void* user) {
    RegisterOrExecute(request, {type, reinterpret_cast<void (*)()>(handler), form, user});
  }
  void RegisterOrExecute(int request, const SymbolRequestTag& tag);
  // The handle the server gets for `hwnd`; false when events are wanted and cannot be had.
  bool ResolveHandle(HWND hwnd, LONG& handle);
  // Makes the hidden request window; null when no window results.
  HWND MakeRequestWindow();
  template <class Call>
  int Issue(HWND hwnd, Call call);
  void SetLastError(HRESULT hr) { m_lastError = hr == S_OK ? 0 : static_cast<LONG>(hr & 0xFFFF) - 0x4000; }
  template <class T>
  int FetchRecords(int request, HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*, VARIANT*), bool countInTexts,
                   UINT dim, std::vector<T>& out);
  template <class T>
  int FetchRecords(int request, HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*), UINT dim, std::vector<T>& out);
  template <class T>
  void RunArray(int request, const SymbolRequestTag& tag, int (CSymbolProcessing::*get)(int, std::vector<T>&));
  template <class T>
  void RunRaw(int request, const SymbolRequestTag& tag, HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*, VARIANT*));

  IZEBSymbolServer* m_pSymbolServer = nullptr;
  UINT m_requestMessage = 0;
  std::map<int, SymbolRequestTag> m_requests;
  LONG m_lastError = SRE_NOERROR;
  int m_useEvents = 0;
  CRequestWindow* m_pRequestWindow = nullptr;  // owned; made once
  ErrorHandler m_errorHandler = nullptr;
  void* m_errorUser = nullptr;
  IUnknown* m_pDebugServer = nullptr;  // as given, not referenced
};

// A counted pointer to the controller information of the debug server's core (or of any object
// that offers it).
template <class I>
class CControllerInfoPointerT {
 public:
  explicit CControllerInfoPointerT(IUnknown* object = nullptr) { *this = object; }
  CControllerInfoPointerT(const CControllerInfoPointerT& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  ~CControllerInfoPointerT() {
    if (m_p) m_p->Release();
  }
  CControllerInfoPointerT& operator=(const CControllerInfoPointerT& other) {
    if (other.m_p) other.m_p->AddRef();
    if (m_p) m_p->Release();
    m_p = other.m_p;
    return *this;
  }
  CControllerInfoPointerT& operator=(IUnknown* object);
  I* Get() const { return m_p; }
  operator I*() const { return m_p; }

 private:
  I* m_p = nullptr;
};
using CControllerInfoPointer = CControllerInfoPointerT<IZEBControllerInfo>;
using CControllerInfoPointer2 = CControllerInfoPointerT<IZEBControllerInfo2>;
extern template class CControllerInfoPointerT<IZEBControllerInfo>;
extern template class CControllerInfoPointerT<IZEBControllerInfo2>;

// The program's source or header file whose path is nearest to a given path; the result is read
// through CNearestPath.
class CNearestSymbolPath : public CNearestPath {
 public:
  CNearestSymbolPath(const char* path, IUnknown* server);
  ~CNearestSymbolPath();
  CNearestSymbolPath(const CNearestSymbolPath&) = delete;
  CNearestSymbolPath& operator=(const CNearestSymbolPath&) = delete;

 private:
  static int OnSourceFiles(std::vector<SourceFileTag>& files, void* self);

  IUnknown* m_pServer = nullptr;
  CSymbolProcessing* m_pSymbols = nullptr;
};
