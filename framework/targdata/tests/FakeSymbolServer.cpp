/*
 * Plays the symbol server and, on demand, the debug server for client tests, with no symbol data
 * of its own. Request methods turn their arguments into text and pass it to Request, which logs it
 * and hands out a number; fetch methods pass that number to Fetch, which builds arrays from the
 * answers table. The number is the only link between the two halves, so a test must store its
 * answer under the number the request will get, before the client fetches. Requests, removals and
 * completion messages share the public fields that tests set and read directly.
 */
#include "framework/targdata/tests/FakeSymbolServer.h"

#include <sstream>
#include <thread>

#include "platform/win/Window.h"

namespace fakes {

namespace {

// A null string is logged as null without quotes and an empty one as a pair of quotes, so tests
// can tell which of the two the client passed.
std::string Describe(BSTR text) { return text ? "\"" + platform::BstrToUtf8(text) + "\"" : "null"; }

SAFEARRAY* Create(VARTYPE vt, const std::vector<ULONG>& dims) {
  std::vector<SAFEARRAYBOUND> bounds;
  // Each dimension gets its element count and the lower bound 0, so indexes run from 0 to d - 1.
  for (ULONG d : dims) bounds.push_back({d, 0});
  return SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
}

// Dimensions {2, 3} give 6, and a 0 anywhere gives 0, so nothing is copied. An empty list would
// give 1, but Fetch does not build an array without dimensions.
ULONG Total(const std::vector<ULONG>& dims) {
  ULONG total = 1;
  for (ULONG d : dims) total *= d;
  return total;
}

}  // namespace

// The VARIANT is overwritten without being cleared, so it must not own anything on entry.
// Afterwards it owns the array, and clearing it frees the array and its strings.
void MakeArray(const std::vector<ULONG>& dims, const std::vector<std::string>& texts, VARIANT* out) {
  SAFEARRAY* a = Create(VT_BSTR, dims);
  BSTR* data = nullptr;
  SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
  // Elements are written flat, and a SAFEARRAY varies its first dimension fastest: with dimensions
  // {2, 3}, texts[1] lands at (1, 0) and texts[2] at (0, 1). Places without a text keep the null
  // BSTR that SafeArrayCreate left there.
  for (size_t i = 0; i < texts.size() && i < Total(dims); ++i) data[i] = platform::AllocBstr(texts[i]);
  SafeArrayUnaccessData(a);
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = a;
}

void MakeArray(const std::vector<ULONG>& dims, const std::vector<LONG>& numbers, VARIANT* out) {
  SAFEARRAY* a = Create(VT_I4, dims);
  LONG* data = nullptr;
  SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
  for (size_t i = 0; i < numbers.size() && i < Total(dims); ++i) data[i] = numbers[i];
  // Ends the lock taken by SafeArrayAccessData; an array that is still locked cannot be destroyed
  // by its receiver.
  SafeArrayUnaccessData(a);
  out->vt = VT_ARRAY | VT_I4;
  out->parray = a;
}

HRESULT CFakeSymbolServer::DebugServerEntry(REFIID iid, void** object) {
  // The map entry is a blind one, called without a match on the interface, so the id has to be
  // checked here. With debugServer off the object looks like a plain symbol server.
  if (!debugServer || iid != platform::IidOf<IZEBDebugServer>()) return E_NOINTERFACE;
  *object = static_cast<IZEBDebugServer*>(this);
  AddRef();
  return S_OK;
}

HRESULT CFakeSymbolServer::GetServiceObject(IUnknown** service) {
  *service = nullptr;
  return E_NOTIMPL;
}

HRESULT CFakeSymbolServer::GetCoreObject(IUnknown** object) {
  *object = core;
  if (core) core->AddRef();
  // Without a core the caller gets a null pointer together with E_FAIL.
  return core ? S_OK : E_FAIL;
}

// The handle works both ways: on entry it holds the caller's value, which may be a window, and on
// success it leaves with the request number.
HRESULT CFakeSymbolServer::Request(const std::string& text, LONG* handle) {
  // Logged before anything can fail, and with the incoming handle, so refused requests show up
  // too. Sections with handle 0 becomes "Sections() 0".
  calls.push_back(text + " " + std::to_string(*handle));
  // A refused request leaves the handle as it was and uses up no number.
  if (requestResult != S_OK) return requestResult;
  // Saved now because the next assignment replaces the window with the request number.
  const LONG window = *handle;
  *handle = nextRequest;
  // Counts away from zero, so a test that starts at -1 gets -1, -2, -3 and never crosses into
  // positive numbers.
  nextRequest += nextRequest < 0 ? -1 : 1;
  if (postCompletion && window != 0 && window != -1) {
    const LONG request = *handle;
    // The join makes sure the message is queued before the request returns. It cannot deadlock on
    // the window's own thread, since PostMessage does not wait for the message to be handled.
    std::thread([window, request] {
      ::PostMessage(reinterpret_cast<HWND>(static_cast<intptr_t>(window)), ::RegisterWindowMessage("ZEBSYMBOLREQUEST"),
                    0, request);
    }).join();
  }
  return S_OK;
}

HRESULT CFakeSymbolServer::Fetch(LONG request, VARIANT* texts, VARIANT* numbers) {
  auto found = answers.find(request);
  // A number without an answer fails here, before either VARIANT is touched.
  if (found == answers.end()) return 0x80044006;  // information not available
  const SymbolAnswer& answer = found->second;
  // Any result other than S_OK, even a success code, is returned without arrays.
  if (answer.hr != S_OK) return answer.hr;
  // A null pointer or an empty dimension list skips that array and leaves the VARIANT alone. The
  // answer stays in the table, so a second fetch of the same number builds new arrays.
  if (texts && !answer.textDims.empty()) MakeArray(answer.textDims, answer.texts, texts);
  if (numbers && !answer.numberDims.empty()) MakeArray(answer.numberDims, answer.numbers, numbers);
  return S_OK;
}

// Both parts are decimal: space 1 and address 0x100 are logged as 1:256.
#define KRV_FAKE_ADDR(space, address) (std::to_string(space) + ":" + std::to_string(address))

HRESULT CFakeSymbolServer::IsDatabase(LONG* flag) {
  *flag = databaseFlag;
  return S_OK;
}
// Goes around Request, so the log entry has no handle after it, as in "RemoveRequest(3)". Nothing
// is erased from answers or states; a later fetch of that number still succeeds.
HRESULT CFakeSymbolServer::RemoveRequest(LONG request) {
  calls.push_back("RemoveRequest(" + std::to_string(request) + ")");
  return removeResult;
}
// The window argument is only logged. Completion is posted to the window in the handle, which
// appears again after the closing bracket.
HRESULT CFakeSymbolServer::LoadFile(BSTR file, LONG number, LONG window, LONG* handle) {
  return Request("LoadFile(" + Describe(file) + "," + std::to_string(number) + "," + std::to_string(window) + ")",
                 handle);
}
HRESULT CFakeSymbolServer::GetRequestState(LONG request, LONG* state) {
  auto found = states.find(request);
  // A number without a state gives the same code as a fetch without an answer, and the output is
  // not written.
  if (found == states.end()) return 0x80044006;
  *state = found->second;
  return S_OK;
}
HRESULT CFakeSymbolServer::GetProgramInfo(LONG, IUnknown** info) {
  *info = static_cast<IZEBSymbolServer*>(this);
  // The program info is this same object, whatever the request number, so the caller receives a
  // reference of its own to release.
  AddRef();
  return S_OK;
}
HRESULT CFakeSymbolServer::UnloadFile(LONG number, LONG* h) { return Request("UnloadFile(" + std::to_string(number) + ")", h); }
HRESULT CFakeSymbolServer::Sections(LONG* h) { return Request("Sections()", h); }
HRESULT CFakeSymbolServer::SectionByName(BSTR n, LONG* h) { return Request("SectionByName(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::SectionByAddress(ULONG s, ULONG a, LONG* h) {
  return Request("SectionByAddress(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
// Fetches are not logged, and they all read one table: the kind of request behind a number is not
// checked.
HRESULT CFakeSymbolServer::FetchSections(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::SourceFiles(LONG* h) { return Request("SourceFiles()", h); }
HRESULT CFakeSymbolServer::HeaderFiles(LONG* h) { return Request("HeaderFiles()", h); }
HRESULT CFakeSymbolServer::SourceFileByName(BSTR n, LONG* h) { return Request("SourceFileByName(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::SourceFileByAddress(ULONG s, ULONG a, LONG* h) {
  return Request("SourceFileByAddress(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
HRESULT CFakeSymbolServer::SourceLineRanges(ULONG s, ULONG a, LONG* h) {
  return Request("SourceLineRanges(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
HRESULT CFakeSymbolServer::SourceFileLines(ULONG s, ULONG a, LONG n, LONG* h) {
  return Request("SourceFileLines(" + KRV_FAKE_ADDR(s, a) + "," + std::to_string(n) + ")", h);
}
HRESULT CFakeSymbolServer::FetchSourceFiles(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::Functions(LONG* h) { return Request("Functions()", h); }
HRESULT CFakeSymbolServer::FunctionByName(BSTR n, LONG* h) { return Request("FunctionByName(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::FunctionByAddress(ULONG s, ULONG a, LONG* h) {
  return Request("FunctionByAddress(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
HRESULT CFakeSymbolServer::FunctionsByName(BSTR n, LONG* h) { return Request("FunctionsByName(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::FetchFunctions(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::SourceLinesByName(BSTR n, LONG* h) {
  return Request("SourceLinesByName(" + Describe(n) + ")", h);
}
// Only numbers can be returned here, so text dimensions set in the answer are ignored.
HRESULT CFakeSymbolServer::FetchSourceLines(LONG r, VARIANT* n) { return Fetch(r, nullptr, n); }
HRESULT CFakeSymbolServer::Globals(BSTR n, BSTR n2, LONG* h) {
  return Request("Globals(" + Describe(n) + "," + Describe(n2) + ")", h);
}
HRESULT CFakeSymbolServer::GlobalsAtAddress(ULONG s, ULONG a, BSTR n, LONG* h) {
  return Request("GlobalsAtAddress(" + KRV_FAKE_ADDR(s, a) + "," + Describe(n) + ")", h);
}
HRESULT CFakeSymbolServer::Statics(BSTR n, BSTR n2, LONG* h) {
  return Request("Statics(" + Describe(n) + "," + Describe(n2) + ")", h);
}
HRESULT CFakeSymbolServer::StaticsAtAddress(ULONG s, ULONG a, BSTR n, LONG* h) {
  return Request("StaticsAtAddress(" + KRV_FAKE_ADDR(s, a) + "," + Describe(n) + ")", h);
}
HRESULT CFakeSymbolServer::Locals(ULONG s, ULONG a, BSTR n, LONG* h) {
  return Request("Locals(" + KRV_FAKE_ADDR(s, a) + "," + Describe(n) + ")", h);
}
HRESULT CFakeSymbolServer::VariableByName(BSTR n, LONG* h) { return Request("VariableByName(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::Parameters(ULONG s, ULONG a, LONG* h) {
  return Request("Parameters(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
HRESULT CFakeSymbolServer::VariableByNumbers(LONG n, LONG n2, LONG* h) {
  return Request("VariableByNumbers(" + std::to_string(n) + "," + std::to_string(n2) + ")", h);
}
HRESULT CFakeSymbolServer::VariablesAtAddress(ULONG s, ULONG a, BSTR n, LONG* h) {
  return Request("VariablesAtAddress(" + KRV_FAKE_ADDR(s, a) + "," + Describe(n) + ")", h);
}
HRESULT CFakeSymbolServer::FetchVariables(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::MembersOfType(LONG n, LONG n2, BSTR name, LONG* h) {
  return Request("MembersOfType(" + std::to_string(n) + "," + std::to_string(n2) + "," + Describe(name) + ")", h);
}
HRESULT CFakeSymbolServer::Type(BSTR n, LONG* h) { return Request("Type(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::FetchMembers(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::Lifetime(LONG n, LONG n2, LONG* h) {
  return Request("Lifetime(" + std::to_string(n) + "," + std::to_string(n2) + ")", h);
}
HRESULT CFakeSymbolServer::FetchLifetimes(LONG r, VARIANT* n) { return Fetch(r, nullptr, n); }
HRESULT CFakeSymbolServer::DataLabel(BSTR n, LONG* h) { return Request("DataLabel(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::CodeLabel(BSTR n, LONG* h) { return Request("CodeLabel(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::StartupLabels(LONG n, BSTR name, BSTR name2, LONG* h) {
  return Request("StartupLabels(" + std::to_string(n) + "," + Describe(name) + "," + Describe(name2) + ")", h);
}
HRESULT CFakeSymbolServer::BreakpointDescription(ULONG s, ULONG a, LONG* h) {
  return Request("BreakpointDescription(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
HRESULT CFakeSymbolServer::BreakpointAddresses(BSTR n, LONG number, LONG* h) {
  return Request("BreakpointAddresses(" + Describe(n) + "," + std::to_string(number) + ")", h);
}
HRESULT CFakeSymbolServer::FetchLabels(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::RegisterMap(LONG* h) { return Request("RegisterMap()", h); }
HRESULT CFakeSymbolServer::FetchRegisterMap(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::Location(ULONG s, ULONG a, LONG* h) { return Request("Location(" + KRV_FAKE_ADDR(s, a) + ")", h); }
HRESULT CFakeSymbolServer::FetchLocation(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::VarEdMapping(LONG n, LONG* h) { return Request("VarEdMapping(" + std::to_string(n) + ")", h); }
HRESULT CFakeSymbolServer::VarEdVariables(LONG* h) { return Request("VarEdVariables()", h); }
HRESULT CFakeSymbolServer::FetchVarEdVariables(LONG r, VARIANT* n) { return Fetch(r, nullptr, n); }
HRESULT CFakeSymbolServer::ExtVariable(BSTR n, LONG* h) { return Request("ExtVariable(" + Describe(n) + ")", h); }
HRESULT CFakeSymbolServer::FetchExtVariables(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::FunctionInfo(ULONG s, ULONG a, LONG* h) {
  return Request("FunctionInfo(" + KRV_FAKE_ADDR(s, a) + ")", h);
}
// The value is read for the log and never written. Type 2, number 7 and a value of 16 give
// "IPBasedInfo(2,7,16)", and a null pointer puts null in the last place.
HRESULT CFakeSymbolServer::IPBasedInfo(LONG type, LONG n, ULONG* value, LONG* h) {
  return Request("IPBasedInfo(" + std::to_string(type) + "," + std::to_string(n) + "," +
                     (value ? std::to_string(*value) : std::string("null")) + ")",
                 h);
}
HRESULT CFakeSymbolServer::FetchIPBasedInfo(LONG r, VARIANT* t, VARIANT* n) { return Fetch(r, t, n); }
HRESULT CFakeSymbolServer::LabelsInFunction(BSTR n, LONG* h) {
  return Request("LabelsInFunction(" + Describe(n) + ")", h);
}

}  // namespace fakes
