/*
 * Issues symbol queries to a debug server's symbol server and delivers the answers as typed
 * records. A request method returns a number, under which a handler is registered; the handler
 * runs at once for a negative number, otherwise when ExecuteRequestHandler is called for it, for
 * instance by the message of the request window. That step fetches two arrays, one of texts and
 * one of numbers, checks their sizes, decodes them and calls the handler. The map of pending
 * requests and the last error are shared by these steps. Init must succeed before requests can be
 * issued.
 */
#include "framework/targdata/SymbolProcessing.h"

#include <cstdio>
#include <utility>

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/ui/Afx.h"
#include "platform/win/Window.h"

namespace {

using platform::ComPtr;

// A delivered array: the SAFEARRAY of a fetched VARIANT, checked for its element type.
SAFEARRAY* ArrayOf(const VARIANT& v, bool texts) {
  // Checks the array flag before parray is used, since the same union member holds other data in a
  // plain variant.
  if (!(v.vt & VT_ARRAY) || !v.parray) return nullptr;
  const VARTYPE element = v.vt & VT_TYPEMASK;
  // The three accepted number types are all 32 bits wide, so Reader can walk any of them as LONG.
  if (texts ? element != VT_BSTR : (element != VT_I4 && element != VT_UI4 && element != VT_INT)) return nullptr;
  return v.parray;
}

// All elements of an array over its dimensions; -1 when a bound cannot be read.
int64_t ArrayElementCount(SAFEARRAY* a) {
  // Bounds 0..4 and 0..2 give 5 * 3 = 15. The product is kept in 64 bits because the bounds come
  // from outside.
  int64_t total = 1;
  for (UINT dim = 1; dim <= SafeArrayGetDim(a); ++dim) {
    LONG low = 0, high = 0;
    if (FAILED(SafeArrayGetLBound(a, dim, &low)) || FAILED(SafeArrayGetUBound(a, dim, &high))) return -1;
    // An upper bound below the lower one is an empty dimension and makes the whole total 0.
    total *= high >= low ? static_cast<int64_t>(high) - low + 1 : 0;
  }
  return total;
}

// The item count of a delivered array: the upper bound of the dimension plus one; -1 when it
// cannot be read.
int64_t ItemCount(SAFEARRAY* a, UINT dim) {
  LONG high = 0;
  if (!a || FAILED(SafeArrayGetUBound(a, dim, &high))) return -1;
  // The lower bound is taken as 0: an upper bound of 4 means five items, and -1 is a valid empty
  // array with none. Anything lower is rejected as unreadable.
  return high < -1 ? -1 : static_cast<int64_t>(high) + 1;
}

// Two fetched VARIANTs, cleared (their arrays destroyed) on every path.
struct Delivered {
  // Both variants must be initialised even when a fetch fills just one, because the destructor
  // clears both.
  Delivered() {
    VariantInit(&texts);
    VariantInit(&numbers);
  }
  ~Delivered() {
    VariantClear(&texts);
    VariantClear(&numbers);
  }
  Delivered(const Delivered&) = delete;
  Delivered& operator=(const Delivered&) = delete;
  VARIANT texts;
  VARIANT numbers;
};

// Reads the delivered elements in order into records; the arrays were checked to hold them.
class Reader {
 public:
  Reader(const BSTR* texts, const LONG* numbers) : m_texts(texts), m_numbers(numbers) {}
  template <class T>
  void Fill(T& record) {
    // Texts and numbers advance separately, so the fields of a record must be declared in the
    // order in which the server delivers them. There is no bounds check here; the callers compare
    // the array sizes first.
    for (std::string& s : record.m_strings) s = platform::BstrToUtf8(m_texts[m_text++]);
    for (LONG& n : record.m_numbers) n = m_numbers[m_number++];
  }
  LONG Number() { return m_numbers[m_number++]; }
  // Lets a caller with records of varying length work out how many numbers are left.
  size_t NumbersRead() const { return m_number; }

 private:
  const BSTR* m_texts;
  const LONG* m_numbers;
  size_t m_text = 0;
  size_t m_number = 0;
};

// The data of a checked array for the time of one decoding.
class Access {
 public:
  explicit Access(SAFEARRAY* a) : m_array(a) {
    // A failed lock forgets the array, so that Ok reports it and the destructor does not unlock
    // what was never locked. A null array ends up not Ok as well.
    if (a && FAILED(SafeArrayAccessData(a, &m_data))) m_array = nullptr;
  }
  ~Access() {
    if (m_array) SafeArrayUnaccessData(m_array);
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  bool Ok() const { return m_array != nullptr; }
  template <class E>
  const E* Data() const {
    return static_cast<const E*>(m_data);
  }

 private:
  SAFEARRAY* m_array;
  void* m_data = nullptr;
};

// A fresh automation string for a request; null texts per the member's rule.
enum class NullText { Null, Star, Empty };
// Star turns a missing name into a pattern for everything, Empty into a zero-length string, and
// Null passes on a default Bstr without text. The result is a temporary that lives until the
// server call it is an argument of has returned.
platform::Bstr Text(const char* text, NullText rule) {
  if (text) return platform::Bstr(text);
  switch (rule) {
    case NullText::Star: return platform::Bstr("*");
    case NullText::Empty: return platform::Bstr("");
    case NullText::Null: break;
  }
  return platform::Bstr();
}

}  // namespace

// ---- the event sinks ----

HRESULT CSymProcRdySink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // The events arrive through Invoke, so the one IDispatch pointer answers for the event interface
  // as well.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == EventIid()) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CSymProcRdySink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params) return E_INVALIDARG;
  // Handles gets the argument count before Dispatch indexes rgvarg, which has no check of its own.
  // An event that is not handled still reports success to the source.
  if (!Handles(id, params->cArgs)) return S_OK;
  Dispatch(id, *params);
  return S_OK;
}

void CSymProcRdySink::Dispatch(DISPID, const DISPPARAMS& params) {
  platform::Variant request;
  // Converts instead of reading lVal directly, so a source may send another integer type; an
  // argument that cannot be converted drops the event.
  if (FAILED(VariantChangeType(&request, &params.rgvarg[0], 0, VT_I4))) return;
  NotifySymbolProcReadyState(request.ToInt32());
}

void CSymProcRdySink2::Dispatch(DISPID id, const DISPPARAMS& params) {
  platform::Variant first, second;  // arguments come last first
  if (FAILED(VariantChangeType(&first, &params.rgvarg[1], 0, VT_I4)) ||
      FAILED(VariantChangeType(&second, &params.rgvarg[0], 0, VT_I4)))
    return;
  // Every handled identifier other than 1 ends up in the second event.
  if (id == 1)
    OnSymProcEvent1(first.ToInt32(), second.ToInt32());
  else
    OnSymProcEvent2(first.ToInt32(), second.ToInt32());
}

int CSymProcRdySink::DispEventAdvise(IUnknown* source) {
  // Repeated calls keep the existing connection, which lets ResolveHandle call this for each
  // request.
  if (IsAdvised()) return 1;
  if (!source) return 0;
  if (FAILED(platform::Advise(source, static_cast<IDispatch*>(this), EventIid(), &m_dwEventCookie))) {
    m_dwEventCookie = platform::kCookieNotConnected;
    return 0;
  }
  m_pSource = source;
  // The source is held until DispEventUnadvise, which needs it to take the connection down.
  m_pSource->AddRef();
  return 1;
}

void CSymProcRdySink::DispEventUnadvise() {
  if (!IsAdvised()) return;
  // The connection is ended before the reference is dropped, since the release may be the last one
  // on the source.
  platform::Unadvise(m_pSource, EventIid(), &m_dwEventCookie);
  m_dwEventCookie = platform::kCookieNotConnected;
  m_pSource->Release();
  m_pSource = nullptr;
}

// ---- construction and attachment ----

class CRequestWindow : public CWnd {
 public:
  explicit CRequestWindow(CSymbolProcessing* owner) : m_pOwner(owner) {}

  // The message map's message number: the registered "ZEBSYMBOLREQUEST".
  static UINT s_nRequestMessage;

 protected:
  LRESULT OnSymbolRequest(WPARAM wParam, LPARAM lParam) {
    // wParam carries the request number and lParam a request type.
    m_pOwner->ExecuteRequestHandler(static_cast<UINT>(wParam), static_cast<LONG>(lParam));
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  CSymbolProcessing* m_pOwner;
};

// One number serves all windows of the class. Windows returns the same message number for the same
// registered name throughout a session, so several CSymbolProcessing objects setting it agree.
UINT CRequestWindow::s_nRequestMessage = 0;

BEGIN_MESSAGE_MAP(CRequestWindow, CWnd)
ON_REGISTERED_MESSAGE(CRequestWindow::s_nRequestMessage, &CRequestWindow::OnSymbolRequest)
END_MESSAGE_MAP()

CSymbolProcessing::CSymbolProcessing(IUnknown* server, int createWindow, int useEvents) : CSymbolProcessing(useEvents) {
  Init(server);
  // Only the value 1 makes the window here; otherwise it is made on demand by the first request
  // that needs it.
  if (createWindow == 1) MakeRequestWindow();
}

CSymbolProcessing::CSymbolProcessing(int useEvents) : m_useEvents(useEvents) {
  m_requestMessage = ::RegisterWindowMessage(kRequestMessage);
}

CSymbolProcessing::~CSymbolProcessing() { DetachInterface(); }

int CSymbolProcessing::Init(IUnknown* server) {
  // Attaching again to the same server succeeds without effect, and a different one is refused
  // until DetachInterface has run.
  if (m_pSymbolServer) return server == m_pDebugServer ? 1 : 0;
  if (!server) return 0;
  m_pDebugServer = server;
  if (FAILED(server->QueryInterface(platform::IidOf<IZEBSymbolServer>(), reinterpret_cast<void**>(&m_pSymbolServer))))
    m_pSymbolServer = nullptr;
  return m_pSymbolServer ? 1 : 0;
}

// Stops the notifications first, events and then the window, and only afterwards releases the
// symbol server. Once that is null the request and fetch methods return 0, and Init can attach
// again. Calling it twice is harmless, as each step tests its own state.
void CSymbolProcessing::DetachInterface() {
  if (m_useEvents) DispEventUnadvise();
  if (m_pRequestWindow != nullptr) {
    if (m_pRequestWindow->GetSafeHwnd() != nullptr) m_pRequestWindow->DestroyWindow();
    delete m_pRequestWindow;
    m_pRequestWindow = nullptr;
  }
  if (m_pSymbolServer) {
    m_pSymbolServer->Release();
    m_pSymbolServer = nullptr;
  }
}

void CSymbolProcessing::GetLastError(std::string& text) const {
  static const char* const kTexts[] = {"Successfull - no error",
                                       "Symbol engine error",
                                       "Operating system error",
                                       "Database engine error",
                                       "File system error",
                                       "Memory allocation error",
                                       "Error: Information not available",
                                       "Error: Unknown file format",
                                       "Error: Section overlap",
                                       "Debug Server error"};
  if (m_lastError >= 0 && m_lastError <= SRE_DEBUGSERVER) {
    // The table is indexed by the error code, so its order and length must follow the codes from 0
    // to SRE_DEBUGSERVER.
    text = kTexts[m_lastError];
  } else if (m_lastError == SRE_UNKNOWN) {
    text = "Unknown error";
  } else {
    char buffer[32];
    // Just the low 16 bits are shown, padded to eight digits: 0x80004005 appears as 0x00004005.
    std::snprintf(buffer, sizeof buffer, "Value(?): %#8.8hx", static_cast<unsigned short>(m_lastError));
    text = buffer;
  }
}

// ---- requests ----

HWND CSymbolProcessing::MakeRequestWindow() {
  if (m_pRequestWindow != nullptr) return m_pRequestWindow->GetSafeHwnd();
  m_pRequestWindow = new CRequestWindow(this);
  // The message map reads this number through its address, so it must be set before the window can
  // receive a request message.
  CRequestWindow::s_nRequestMessage = m_requestMessage;
  // A popup without WS_VISIBLE: it is there to receive messages and is not shown.
  m_pRequestWindow->CreateEx(0, AfxRegisterWndClass(0), kRequestMessage, WS_POPUP, 1, 1, 1, 1, nullptr, 0);
  return m_pRequestWindow->GetSafeHwnd();
}

// Chooses how the server is to announce that a request is ready. A handle other than -1 is passed
// on as it is, including null, which becomes 0. For -1 the object uses its own window if it has
// one; otherwise it makes one, or in event mode keeps -1 and connects the event sink.
bool CSymbolProcessing::ResolveHandle(HWND hwnd, LONG& handle) {
  const HWND own = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  if (hwnd != own) {
    // Window handles have 32 significant bits on Windows, so they survive the passage through
    // LONG.
    handle = static_cast<LONG>(reinterpret_cast<intptr_t>(hwnd));
    return true;
  }
  HWND window = nullptr;
  if (m_pRequestWindow != nullptr)
    window = ::IsWindow(m_pRequestWindow->GetSafeHwnd()) ? m_pRequestWindow->GetSafeHwnd() : nullptr;
  else if (!m_useEvents)
    window = MakeRequestWindow();
  handle = window ? static_cast<LONG>(reinterpret_cast<intptr_t>(window)) : -1;
  // Without the sink nobody would hear about the answer, so a failed connection stops the request
  // before it is sent.
  if (handle == -1 && m_useEvents && !DispEventAdvise(m_pDebugServer)) return false;
  return true;
}

// Common path of the request methods. The handle is an in-out value: it goes in as the
// notification target and the server's call writes the request number over it. The result is that
// number, 0 when there is no symbol server or the call did not return S_OK, and -1 when the event
// sink could not be connected.
template <class Call>
int CSymbolProcessing::Issue(HWND hwnd, Call call) {
  if (!m_pSymbolServer) return 0;
  LONG handle = 0;
  if (!ResolveHandle(hwnd, handle)) return -1;
  const HRESULT hr = call(handle);
  // The result is recorded even for S_OK, so an earlier error does not linger after a good
  // request.
  SetLastError(hr);
  return hr == S_OK ? handle : 0;
}

// h refers to the local handle in Issue, so &h in the calls below is where the server leaves the
// request number. The macro relies on a parameter named hwnd in each method that uses it.
#define KRV_SYMREQ(call) Issue(hwnd, [&](LONG& h) { return m_pSymbolServer->call; })

int CSymbolProcessing::LoadFile(const char* file, LONG number, LONG window, HWND hwnd) {
  return KRV_SYMREQ(LoadFile(Text(file, NullText::Null), number, window, &h));
}
int CSymbolProcessing::UnloadFile(LONG number, HWND hwnd) { return KRV_SYMREQ(UnloadFile(number, &h)); }
int CSymbolProcessing::Sections(HWND hwnd) { return KRV_SYMREQ(Sections(&h)); }
int CSymbolProcessing::Section(const char* name, HWND hwnd) {
  return KRV_SYMREQ(SectionByName(Text(name, NullText::Null), &h));
}
int CSymbolProcessing::Section(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(SectionByAddress(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::SourceFiles(HWND hwnd) { return KRV_SYMREQ(SourceFiles(&h)); }
int CSymbolProcessing::HeaderFiles(HWND hwnd) { return KRV_SYMREQ(HeaderFiles(&h)); }
int CSymbolProcessing::SourceFile(const char* name, HWND hwnd) {
  return KRV_SYMREQ(SourceFileByName(Text(name, NullText::Null), &h));
}
int CSymbolProcessing::SourceFile(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(SourceFileByAddress(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::SourceFileLines(CAddressValue a, LONG number, HWND hwnd) {
  return KRV_SYMREQ(SourceFileLines(a.m_space, a.m_address, number, &h));
}
int CSymbolProcessing::SourceLineRanges(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(SourceLineRanges(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::Location(CAddressValue a, HWND hwnd) { return KRV_SYMREQ(Location(a.m_space, a.m_address, &h)); }
int CSymbolProcessing::Functions(HWND hwnd) { return KRV_SYMREQ(Functions(&h)); }
int CSymbolProcessing::Function(const char* name, HWND hwnd) {
  return KRV_SYMREQ(FunctionByName(Text(name, NullText::Null), &h));
}
int CSymbolProcessing::Function(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(FunctionByAddress(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::Functions(const char* name, HWND hwnd) {
  return KRV_SYMREQ(FunctionsByName(Text(name, NullText::Null), &h));
}
int CSymbolProcessing::SourceLines(const char* name, HWND hwnd) {
  return KRV_SYMREQ(SourceLinesByName(Text(name, NullText::Null), &h));
}
// Both names default to the pattern "*", so passing null twice puts no restriction on the query.
int CSymbolProcessing::Globals(const char* name, const char* name2, HWND hwnd) {
  return KRV_SYMREQ(Globals(Text(name, NullText::Star), Text(name2, NullText::Star), &h));
}
int CSymbolProcessing::Globals(CAddressValue a, const char* name, HWND hwnd) {
  return KRV_SYMREQ(GlobalsAtAddress(a.m_space, a.m_address, Text(name, NullText::Star), &h));
}
int CSymbolProcessing::Statics(const char* name, const char* name2, HWND hwnd) {
  return KRV_SYMREQ(Statics(Text(name, NullText::Star), Text(name2, NullText::Star), &h));
}
int CSymbolProcessing::Statics(CAddressValue a, const char* name, HWND hwnd) {
  return KRV_SYMREQ(StaticsAtAddress(a.m_space, a.m_address, Text(name, NullText::Star), &h));
}
int CSymbolProcessing::Locals(CAddressValue a, const char* name, HWND hwnd) {
  return KRV_SYMREQ(Locals(a.m_space, a.m_address, Text(name, NullText::Star), &h));
}
int CSymbolProcessing::Variable(const char* name, HWND hwnd) {
  return KRV_SYMREQ(VariableByName(Text(name, NullText::Star), &h));
}
int CSymbolProcessing::Variables(CAddressValue a, const char* name, HWND hwnd) {
  return KRV_SYMREQ(VariablesAtAddress(a.m_space, a.m_address, Text(name, NullText::Star), &h));
}
int CSymbolProcessing::Parameters(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(Parameters(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::Variable(LONG number, LONG number2, HWND hwnd) {
  return KRV_SYMREQ(VariableByNumbers(number, number2, &h));
}
int CSymbolProcessing::FunctionInfo(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(FunctionInfo(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::ExtVariable(const char* name, HWND hwnd) {
  return KRV_SYMREQ(ExtVariable(Text(name, NullText::Star), &h));
}
int CSymbolProcessing::CodeLabel(const char* name, HWND hwnd) {
  return KRV_SYMREQ(CodeLabel(Text(name, NullText::Star), &h));
}
int CSymbolProcessing::LabelsInFunction(const char* name, HWND hwnd) {
  return KRV_SYMREQ(LabelsInFunction(Text(name, NullText::Star), &h));
}
int CSymbolProcessing::DataLabel(const char* name, HWND hwnd) {
  return KRV_SYMREQ(DataLabel(Text(name, NullText::Star), &h));
}
int CSymbolProcessing::StartupLabels(LONG number, const char* name, const char* name2, HWND hwnd) {
  // Missing names become empty strings here, not the "*" that the other label queries use.
  return KRV_SYMREQ(StartupLabels(number, Text(name, NullText::Empty), Text(name2, NullText::Empty), &h));
}
int CSymbolProcessing::BreakpointDescription(CAddressValue a, HWND hwnd) {
  return KRV_SYMREQ(BreakpointDescription(a.m_space, a.m_address, &h));
}
int CSymbolProcessing::BreakpointAddresses(const char* name, LONG number, HWND hwnd) {
  return KRV_SYMREQ(BreakpointAddresses(Text(name, NullText::Null), number, &h));
}
int CSymbolProcessing::RegisterMap(HWND hwnd) { return KRV_SYMREQ(RegisterMap(&h)); }
int CSymbolProcessing::MembersOfType(LONG number, LONG number2, const char* name, HWND hwnd) {
  return KRV_SYMREQ(MembersOfType(number, number2, Text(name, NullText::Null), &h));
}
int CSymbolProcessing::Type(const char* name, HWND hwnd) { return KRV_SYMREQ(Type(Text(name, NullText::Null), &h)); }
int CSymbolProcessing::Lifetime(LONG number, LONG number2, HWND hwnd) {
  return KRV_SYMREQ(Lifetime(number, number2, &h));
}
int CSymbolProcessing::VarEdMapping(LONG number, HWND hwnd) { return KRV_SYMREQ(VarEdMapping(number, &h)); }
int CSymbolProcessing::VarEdVariables(HWND hwnd) { return KRV_SYMREQ(VarEdVariables(&h)); }
int CSymbolProcessing::IPBasedInfo(tagIP_BASED_INFO_TYPE type, int number, ULONG* value, HWND hwnd) {
  return KRV_SYMREQ(IPBasedInfo(type, number, value, &h));
}

#undef KRV_SYMREQ

// ---- fetches ----

template <class T>
int CSymbolProcessing::FetchRecords(int request, HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*, VARIANT*),
                                    bool countInTexts, UINT dim, std::vector<T>& out) {
  if (!m_pSymbolServer) return 0;
  Delivered got;
  // The member pointer selects the server method, so the record types with texts and numbers share
  // this one body.
  const HRESULT hr = (m_pSymbolServer->*fetch)(request, &got.texts, &got.numbers);
  SetLastError(hr);
  // Other success codes count as failure too: only S_OK is taken to mean that the arrays were
  // delivered.
  if (hr != S_OK) return 0;
  SAFEARRAY* texts = ArrayOf(got.texts, true);
  SAFEARRAY* numbers = ArrayOf(got.numbers, false);
  if (!texts || !numbers) return 0;
  // The count comes from one array along one dimension, and the check below makes sure that both
  // arrays hold enough for it. Three records of two texts and five numbers need 6 texts and 15
  // numbers; surplus elements are ignored.
  const int64_t count = ItemCount(countInTexts ? texts : numbers, dim);
  if (count < 0 || ArrayElementCount(texts) < count * static_cast<int64_t>(T::kStrings) ||
      ArrayElementCount(numbers) < count * static_cast<int64_t>(T::kNumbers))
    return 0;
  // Declared after the delivered variants, so the data is unlocked before they are cleared; an
  // array cannot be destroyed while it is locked.
  Access textData(texts), numberData(numbers);
  if (!textData.Ok() || !numberData.Ok()) return 0;
  std::vector<T> records(static_cast<size_t>(count));
  Reader reader(textData.Data<BSTR>(), numberData.Data<LONG>());
  for (T& record : records) reader.Fill(record);
  // Records are decoded into a local vector first, so the caller's vector keeps its content on
  // every failure.
  out = std::move(records);
  return 1;
}

// The variant for records made of numbers alone; the texts half of the delivery stays empty.
template <class T>
int CSymbolProcessing::FetchRecords(int request, HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*), UINT dim,
                                    std::vector<T>& out) {
  if (!m_pSymbolServer) return 0;
  Delivered got;
  const HRESULT hr = (m_pSymbolServer->*fetch)(request, &got.numbers);
  SetLastError(hr);
  if (hr != S_OK) return 0;
  SAFEARRAY* numbers = ArrayOf(got.numbers, false);
  // A missing array gives -1 here, and the test on the next line then stops before the array is
  // touched.
  const int64_t count = ItemCount(numbers, dim);
  if (count < 0 || ArrayElementCount(numbers) < count * static_cast<int64_t>(T::kNumbers)) return 0;
  Access numberData(numbers);
  if (!numberData.Ok()) return 0;
  std::vector<T> records(static_cast<size_t>(count));
  // The null text pointer is never followed, provided that the record type has no strings.
  Reader reader(nullptr, numberData.Data<LONG>());
  for (T& record : records) reader.Fill(record);
  out = std::move(records);
  return 1;
}

int CSymbolProcessing::GetSections(int r, std::vector<SectionTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchSections, true, 1, out);
}
int CSymbolProcessing::GetSourceFiles(int r, std::vector<SourceFileTag>& out) {
  // Records lie along dimension 2. A SAFEARRAY stores its first dimension fastest, so the fields
  // of one file are neighbours and Reader can take them in sequence.
  return FetchRecords(r, &IZEBSymbolServer::FetchSourceFiles, true, 2, out);
}
int CSymbolProcessing::GetFunctions(int r, std::vector<FunctionTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchFunctions, true, 1, out);
}
int CSymbolProcessing::GetSourceLines(int r, std::vector<SourceLineTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchSourceLines, 2, out);
}
int CSymbolProcessing::GetVariables(int r, std::vector<VariableTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchVariables, true, 2, out);
}
int CSymbolProcessing::GetMembers(int r, std::vector<MemberTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchMembers, true, 2, out);
}
int CSymbolProcessing::GetLifetime(int r, std::vector<LifetimeTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchLifetimes, 1, out);
}
int CSymbolProcessing::GetLabels(int r, std::vector<LabelTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchLabels, true, 1, out);
}
int CSymbolProcessing::GetRegisterMap(int r, std::vector<RegisterMapTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchRegisterMap, true, 1, out);
}
int CSymbolProcessing::GetVarEdVariables(int r, std::vector<VarEdTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchVarEdVariables, 1, out);
}
int CSymbolProcessing::GetIPBasedInfo(int r, std::vector<IBITTag>& out) {
  return FetchRecords(r, &IZEBSymbolServer::FetchIPBasedInfo, true, 1, out);
}

// Cannot use FetchRecords because the records vary in length: each has three texts, eight numbers,
// a group count and then six numbers per group. Two variables with one group and none take 9 + 6 +
// 9 = 24 numbers and 6 texts.
int CSymbolProcessing::GetExtVariables(int request, std::vector<ExtVariableTag>& out) {
  if (!m_pSymbolServer) return 0;
  Delivered got;
  const HRESULT hr = m_pSymbolServer->FetchExtVariables(request, &got.texts, &got.numbers);
  SetLastError(hr);
  if (hr != S_OK) return 0;
  SAFEARRAY* texts = ArrayOf(got.texts, true);
  SAFEARRAY* numbers = ArrayOf(got.numbers, false);
  const int64_t strings = ItemCount(texts, 1);
  const int64_t available = numbers ? ArrayElementCount(numbers) : -1;
  if (strings < 0 || available < 0 || ArrayElementCount(texts) < strings) return 0;
  // Here the upper bound counts single texts, not records; a remainder below three is ignored.
  const int64_t count = strings / 3;
  Access textData(texts), numberData(numbers);
  if (!textData.Ok() || !numberData.Ok()) return 0;
  std::vector<ExtVariableTag> records(static_cast<size_t>(count));
  Reader reader(textData.Data<BSTR>(), numberData.Data<LONG>());
  for (ExtVariableTag& record : records) {
    // eight numbers and the group count, then the groups of six: each must be there
    if (static_cast<int64_t>(reader.NumbersRead()) + 9 > available) return 0;
    reader.Fill(record);
    const LONG groups = reader.Number();
    // Tested before the resize, so a wrong count can neither allocate a huge vector nor read past
    // the numbers. With 15 numbers delivered and 9 read, one group fits and two do not.
    if (groups < 0 || static_cast<int64_t>(groups) * 6 > available - static_cast<int64_t>(reader.NumbersRead()))
      return 0;
    record.m_lifetimes.resize(static_cast<size_t>(groups));
    for (LifetimeTag& lifetime : record.m_lifetimes) reader.Fill(lifetime);
  }
  out = std::move(records);
  return 1;
}

int CSymbolProcessing::GetLocation(int request, LocationTag& out) {
  if (!m_pSymbolServer) return 0;
  Delivered got;
  const HRESULT hr = m_pSymbolServer->FetchLocation(request, &got.texts, &got.numbers);
  SetLastError(hr);
  if (hr != S_OK) return 0;
  SAFEARRAY* texts = ArrayOf(got.texts, true);
  SAFEARRAY* numbers = ArrayOf(got.numbers, false);
  // A location is a single record, so fixed minimums of three texts and ten numbers replace the
  // count.
  if (!texts || !numbers || ArrayElementCount(texts) < 3 || ArrayElementCount(numbers) < 10) return 0;
  Access textData(texts), numberData(numbers);
  if (!textData.Ok() || !numberData.Ok()) return 0;
  LocationTag record;
  Reader(textData.Data<BSTR>(), numberData.Data<LONG>()).Fill(record);
  out = record;
  return 1;
}

int CSymbolProcessing::GetProgramInfo(int request, IUnknown** info) {
  if (!m_pSymbolServer || !info) return 0;
  SetLastError(m_pSymbolServer->GetProgramInfo(request, info));
  return m_lastError == 0;
}

int CSymbolProcessing::GetState(int request, int& state) {
  if (!m_pSymbolServer) return 0;
  LONG value = 0;
  SetLastError(m_pSymbolServer->GetRequestState(request, &value));
  // The caller's state is left as it was when the query fails.
  if (m_lastError != 0) return 0;
  state = value;
  return 1;
}

int CSymbolProcessing::IsDatabase() {
  if (!m_pSymbolServer) return 0;
  LONG flag = 0;
  const HRESULT hr = m_pSymbolServer->IsDatabase(&flag);
  SetLastError(hr);
  return hr == S_OK && flag;
}

void CSymbolProcessing::WordSize(ULONG& size) {
  // 32 is the answer whenever a step of the way from debug server to core object to core
  // information fails.
  size = 32;
  ComPtr<IZEBDebugServer> debugServer;
  if (!m_pDebugServer || FAILED(m_pDebugServer->QueryInterface(IID_PPV_ARGS(&debugServer)))) return;
  ComPtr<IUnknown> core;
  ComPtr<IZEBCoreInfo> coreInfo;
  if (FAILED(debugServer->GetCoreObject(&core)) || !core || FAILED(core->QueryInterface(IID_PPV_ARGS(&coreInfo))))
    return;
  ULONG value = 0;
  // Asks the debug server, not the symbol server, so this works even where Init found no symbol
  // server.
  if (coreInfo->GetWordSize(&value) == S_OK) size = value;
}

// ---- handlers ----

void CSymbolProcessing::RegisterOrExecute(int request, const SymbolRequestTag& tag) {
  // Stored before the execution, because ExecuteRequestHandler looks the tag up here. A handler
  // registered again under the same number replaces the earlier one.
  m_requests[request] = tag;
  // A negative number marks an answer that can be fetched right away, so the handler runs inside
  // the registration call. Other numbers wait for their notification.
  if (request < 0) ExecuteRequestHandler(request, SRT_UNKNOWN);
}

template <class T>
void CSymbolProcessing::RunArray(int request, const SymbolRequestTag& tag,
                                 int (CSymbolProcessing::*get)(int, std::vector<T>&)) {
  std::vector<T> records;
  if (!(this->*get)(request, records)) return;
  // The handler is stored without its type. The cast is valid only if the request type and form in
  // the tag match the signature it was registered with: form 0 omits the request number, the other
  // form passes it first.
  if (tag.m_form == 0)
    reinterpret_cast<ArrayHandler<T>>(tag.m_handler)(records, tag.m_user);
  else
    reinterpret_cast<ArrayHandlerNr<T>>(tag.m_handler)(request, records, tag.m_user);
}

template <class T>
void CSymbolProcessing::RunRaw(int request, const SymbolRequestTag& tag,
                               HRESULT (IZEBSymbolServer::*fetch)(LONG, VARIANT*, VARIANT*)) {
  // The arrays are cleared when this returns, so a raw handler must copy whatever it wants to
  // keep.
  Delivered got;
  const HRESULT hr = (m_pSymbolServer->*fetch)(request, &got.texts, &got.numbers);
  SetLastError(hr);
  if (hr != S_OK) return;
  // Form 2 is the raw counterpart of form 0, without the request number.
  if (tag.m_form == 2)
    reinterpret_cast<RawHandler<T>>(tag.m_handler)(got.texts, got.numbers, tag.m_user, nullptr);
  else
    reinterpret_cast<RawHandlerNr<T>>(tag.m_handler)(request, got.texts, got.numbers, tag.m_user, nullptr);
}

// Finishes one request: finds its tag, fetches and delivers the data, reports an error and forgets
// the request. The type argument is ignored, as the stored tag decides. The object must outlive
// the handler, because its members are used again afterwards.
void CSymbolProcessing::ExecuteRequestHandler(int request, SYMBOLREQUEST_TYPE) {
  ComPtr<IZEBSymbolServer> hold(m_pSymbolServer);  // a handler may detach the interface
  auto found = m_requests.find(request);
  // An unknown or already finished number is ignored, so a late notification for a removed request
  // does nothing.
  if (found == m_requests.end()) return;
  // A copy, because the handler may remove requests and with them the map entry.
  const SymbolRequestTag tag = found->second;
  if (hold) {
    switch (tag.m_type) {
      case SRT_SECTIONS: RunArray(request, tag, &CSymbolProcessing::GetSections); break;
      case SRT_SOURCEFILES: RunArray(request, tag, &CSymbolProcessing::GetSourceFiles); break;
      case SRT_FUNCTIONS: RunArray(request, tag, &CSymbolProcessing::GetFunctions); break;
      case SRT_SOURCELINES: RunArray(request, tag, &CSymbolProcessing::GetSourceLines); break;
      case SRT_VARIABLES:
        // Forms from 2 up hand over the fetched arrays undecoded; the lower ones get a vector of
        // records.
        if (tag.m_form >= 2)
          RunRaw<VariableTag>(request, tag, &IZEBSymbolServer::FetchVariables);
        else
          RunArray(request, tag, &CSymbolProcessing::GetVariables);
        break;
      case SRT_MEMBERS:
        if (tag.m_form >= 2)
          RunRaw<MemberTag>(request, tag, &IZEBSymbolServer::FetchMembers);
        else
          RunArray(request, tag, &CSymbolProcessing::GetMembers);
        break;
      case SRT_LIFETIMES:
        if (tag.m_form >= 2) {
          // Lifetimes come as one array, so they do not fit RunRaw and are fetched here through
          // the held pointer.
          Delivered got;
          const HRESULT hr = hold->FetchLifetimes(request, &got.numbers);
          SetLastError(hr);
          if (hr != S_OK) break;
          if (tag.m_form == 2)
            reinterpret_cast<RawLifetimeHandler>(tag.m_handler)(got.numbers, tag.m_user);
          else
            reinterpret_cast<RawLifetimeHandlerNr>(tag.m_handler)(request, got.numbers, tag.m_user);
        } else {
          RunArray(request, tag, &CSymbolProcessing::GetLifetime);
        }
        break;
      case SRT_LABELS: RunArray(request, tag, &CSymbolProcessing::GetLabels); break;
      case SRT_REGISTERMAP: RunArray(request, tag, &CSymbolProcessing::GetRegisterMap); break;
      case SRT_VAREDVARIABLES: RunArray(request, tag, &CSymbolProcessing::GetVarEdVariables); break;
      case SRT_IPBASEDINFO: RunArray(request, tag, &CSymbolProcessing::GetIPBasedInfo); break;
      case SRT_PROGRAMINFO: {
        IUnknown* info = nullptr;  // the handler takes over the reference
        if (!GetProgramInfo(request, &info)) break;
        if (tag.m_form == 0)
          reinterpret_cast<ProgramInfoHandler>(tag.m_handler)(info, tag.m_user);
        else
          reinterpret_cast<ProgramInfoHandlerNr>(tag.m_handler)(request, info, tag.m_user);
        break;
      }
      case SRT_STATE: {
        int state = 0;
        if (!GetState(request, state)) break;
        if (tag.m_form == 0)
          reinterpret_cast<StateHandler>(tag.m_handler)(state, tag.m_user);
        else
          reinterpret_cast<StateHandlerNr>(tag.m_handler)(request, state, tag.m_user);
        break;
      }
      case SRT_LOCATION: {
        LocationTag location;
        if (!GetLocation(request, location)) break;
        if (tag.m_form == 0)
          reinterpret_cast<LocationHandler>(tag.m_handler)(location, tag.m_user);
        else
          reinterpret_cast<LocationHandlerNr>(tag.m_handler)(request, location, tag.m_user);
        break;
      }
      case SRT_UNKNOWN: break;
    }
  }
  // The fetch helpers just return on failure; this is the place where a nonzero last error reaches
  // the error handler.
  if (m_lastError != 0 && m_errorHandler) m_errorHandler(m_errorUser);
  // Erased by number, not through the iterator, which a handler that changed the map could have
  // made invalid.
  m_requests.erase(request);
}

void CSymbolProcessing::RemoveRequest(int request) {
  // Forgotten locally first, and even without a server, so that no handler runs for it any more.
  m_requests.erase(request);
  if (m_pSymbolServer) SetLastError(m_pSymbolServer->RemoveRequest(request));
}

void CSymbolProcessing::RemoveAllRequests() {
  if (!m_pSymbolServer) return;
  for (const auto& entry : m_requests) {
    SetLastError(m_pSymbolServer->RemoveRequest(entry.first));
    // Stops asking the server at the first error, but the local map is still emptied below, so
    // none of the handlers will run.
    if (m_lastError != 0) break;
  }
  m_requests.clear();
}

// ---- controller information ----

template <class I>
CControllerInfoPointerT<I>& CControllerInfoPointerT<I>::operator=(IUnknown* object) {
  ComPtr<IZEBDebugServer> debugServer;
  // An object that is a debug server is not queried for the interface itself: the path leads over
  // its core object and core information to the controller information. Any other object is asked
  // directly further down.
  if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&debugServer)))) {
    ComPtr<IUnknown> core, info;
    ComPtr<IZEBCoreInfo> coreInfo;
    I* wanted = nullptr;
    if (SUCCEEDED(debugServer->GetCoreObject(&core)) && core && SUCCEEDED(core->QueryInterface(IID_PPV_ARGS(&coreInfo))) &&
        SUCCEEDED(coreInfo->GetControllerInfo(&info)) && info &&
        SUCCEEDED(info->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&wanted))) && wanted) {
      // The old pointer is released only once the new one is in hand, so a debug server that
      // cannot supply the interface leaves the previous one in place.
      if (m_p) m_p->Release();
      m_p = wanted;
    }
    return *this;
  }
  // Assigning the object already held must not go on, since the release below could drop its last
  // reference before it is queried again.
  if (object == static_cast<IUnknown*>(m_p)) return *this;
  if (m_p) m_p->Release();
  m_p = nullptr;
  // On this route the old pointer is already gone, so null or an object without the interface
  // leaves the pointer empty.
  if (object && FAILED(object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&m_p)))) m_p = nullptr;
  return *this;
}

// The template's body is in this source file, so these two interfaces are the ones other files can
// link against.
template class CControllerInfoPointerT<IZEBControllerInfo>;
template class CControllerInfoPointerT<IZEBControllerInfo2>;

// ---- nearest source path ----

CNearestSymbolPath::CNearestSymbolPath(const char* path, IUnknown* server) : CNearestPath(path), m_pServer(server) {
  m_pSymbols = new CSymbolProcessing(server, 0, 0);
  // A null window becomes handle 0, so neither a request window nor an event connection is set up
  // for this search.
  const int sources = m_pSymbols->SourceFiles(nullptr);
  m_pSymbols->RegisterRequestHandler(sources, &CNearestSymbolPath::OnSourceFiles, this);
  // Header files are asked for only if no source file has scored yet. The score can have changed
  // by now because a negative request number runs the handler during registration.
  if (!PathFound()) {
    const int headers = m_pSymbols->HeaderFiles(nullptr);
    m_pSymbols->RegisterRequestHandler(headers, &CNearestSymbolPath::OnSourceFiles, this);
  }
}

// Deleting the processor also drops its registered handlers, which hold a plain pointer to this
// object.
CNearestSymbolPath::~CNearestSymbolPath() { delete m_pSymbols; }

int CNearestSymbolPath::OnSourceFiles(std::vector<SourceFileTag>& files, void* self) {
  auto* finder = static_cast<CNearestSymbolPath*>(self);
  for (const SourceFileTag& file : files)
    if (finder->CheckNearestPath(file.Path().c_str())) break;
  return 1;
}
