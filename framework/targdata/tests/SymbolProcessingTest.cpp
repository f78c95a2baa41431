// The symbol queries against a fake symbol server: requests and their texts, the decoding of the
// delivered arrays (and the refusal of short ones), errors, handlers on the three routes, the
// word size, the controller information pointers and the nearest source path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/targdata/SymbolProcessing.h"
#include "framework/targdata/tests/FakeSymbolServer.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/Window.h"

using fakes::CFakeSymbolServer;
using fakes::SymbolAnswer;
using platform::ComPtr;

namespace {

// Drives CSymbolProcessing, CControllerInfoPointer and CNearestSymbolPath against a fake symbol
// server. A request returns a number, the server keeps the answer under that number, and a Get
// method or a registered handler fetches and decodes it. Handlers run at registration for an
// answer that is ready at once, or on completion through a posted window message or a server
// event. Passing this -1 as the window leaves the choice between the last two to the object.
// Several tests skip the routes and call ExecuteRequestHandler themselves.
const HWND kOwnRoute = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

class SymbolProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&server_), S_OK); }
  IUnknown* Server() { return server_->GetUnknown(); }
  ComPtr<CFakeSymbolServer> server_;
};

TEST_F(SymbolProcessingTest, RequestsPassTheirArgumentsAndNullNames) {
  CSymbolProcessing symbols(Server(), 0, 0);
  // Appears as "2:4660" in the Locals text, since 0x1234 is 4660.
  const CAddressValue at(2, 0x1234, 99);  // the third word is not sent
  // The requests are made while the array is initialised, and a braced list is evaluated from left
  // to right, so entry i gets request i + 1 and call text i. A null name becomes "*", an empty
  // text or stays null, depending on the request. The last number is the window in decimal: 0x55
  // gives 85.
  struct Case {
    int request;
    const char* call;
  } cases[] = {
      {symbols.Globals(nullptr, nullptr, nullptr), "Globals(\"*\",\"*\") 0"},
      {symbols.Statics("a", nullptr, nullptr), "Statics(\"a\",\"*\") 0"},
      {symbols.StartupLabels(3, nullptr, nullptr, nullptr), "StartupLabels(3,\"\",\"\") 0"},
      {symbols.Type(nullptr, nullptr), "Type(null) 0"},
      {symbols.CodeLabel(nullptr, nullptr), "CodeLabel(\"*\") 0"},
      {symbols.Section(nullptr, nullptr), "SectionByName(null) 0"},
      {symbols.Locals(at, nullptr, nullptr), "Locals(2:4660,\"*\") 0"},
      {symbols.BreakpointAddresses("f", 7, reinterpret_cast<HWND>(0x55)), "BreakpointAddresses(\"f\",7) 85"},
      {symbols.MembersOfType(1, 2, nullptr, nullptr), "MembersOfType(1,2,null) 0"},
      {symbols.LoadFile("a.elf", 4, 5, nullptr), "LoadFile(\"a.elf\",4,5) 0"},
  };
  ASSERT_EQ(server_->calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].request, static_cast<int>(i + 1));
    EXPECT_EQ(server_->calls[i], cases[i].call);
  }
  // Unattached: nothing is asked.
  CSymbolProcessing none;
  EXPECT_EQ(none.Sections(nullptr), 0);
  std::vector<SectionTag> sections;
  EXPECT_EQ(none.GetSections(1, sections), 0);
  EXPECT_EQ(none.IsDatabase(), 0);
  none.RemoveRequest(1);
  // RemoveRequest has no result to check, so the unchanged number of calls is what shows that it
  // asked nothing either.
  EXPECT_EQ(server_->calls.size(), std::size(cases));
}

TEST_F(SymbolProcessingTest, ErrorsAndTheirTexts) {
  CSymbolProcessing symbols(Server(), 0, 0);
  // The expected code is the distance from 0x80044000: 0x8004400C gives 12 and 0x80043FFF gives
  // -1. A code without a text of its own is shown as a hexadecimal value.
  struct Case {
    HRESULT hr;
    LONG code;
    const char* text;
  } cases[] = {
      {static_cast<HRESULT>(0x80044009), 9, "Debug Server error"},
      {static_cast<HRESULT>(0x8004400C), 12, "Value(?): 0x0000000c"},
      {static_cast<HRESULT>(0x80043FFF), -1, "Unknown error"},
      {static_cast<HRESULT>(0x80044001), 1, "Symbol engine error"},
  };
  for (const Case& c : cases) {
    server_->requestResult = c.hr;
    EXPECT_EQ(symbols.Sections(nullptr), 0);
    EXPECT_TRUE(symbols.IsError());
    EXPECT_EQ(symbols.GetLastError(), c.code);
    std::string text;
    symbols.GetLastError(text);
    EXPECT_EQ(text, c.text);
  }
  server_->requestResult = S_OK;
  // A request that succeeds must also clear the error the last failing one left.
  EXPECT_EQ(symbols.Sections(nullptr), 1);
  std::string text;
  symbols.GetLastError(text);
  EXPECT_EQ(text, "Successfull - no error");
}

TEST_F(SymbolProcessingTest, FetchesDecodeRecordsInDeliveryOrder) {
  CSymbolProcessing symbols(Server(), 0, 0);
  // Two sections: names in a vector, five numbers each in a 5 x 2 array.
  server_->answers[1] = {{2}, {"code", "data"}, {5, 2}, {1, 1, 0x100, 0x40, 7, 2, 3, 0x800, 0x20, 8}};
  // An answer lists the text bounds, the texts, the number bounds and the numbers. The numbers run
  // record by record, so "data" gets the second five, 2, 3, 0x800, 0x20 and 8, and its address
  // comes from the second and third of them.
  std::vector<SectionTag> sections;
  ASSERT_EQ(symbols.GetSections(1, sections), 1);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].Name(), "data");
  EXPECT_EQ(sections[1].Address(), CAddressValue(3, 0x800, 0));
  EXPECT_EQ(sections[0].m_numbers[4], 7);

  // Source files: a 2 x n text array counted by its second dimension.
  server_->answers[2] = {{2, 1}, {"main.c", "/src/main.c"}, {6, 1}, {0, 0, 1, 0x2000, 5, 6}};
  // The bounds 2 and 1 mean two texts, name and path, for one file. Its address is the third and
  // fourth of its six numbers, 1 and 0x2000.
  std::vector<SourceFileTag> files;
  ASSERT_EQ(symbols.GetSourceFiles(2, files), 1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Path(), "/src/main.c");
  EXPECT_EQ(files[0].Address(), CAddressValue(1, 0x2000));

  // Source lines: one number array counted by its second dimension.
  server_->answers[3] = {{}, {}, {4, 2}, {10, 1, 0x30, 2, 11, 1, 0x34, 4}};
  // The second record is 11, 1, 0x34, 4, and its address is the second and third number.
  std::vector<SourceLineTag> lines;
  ASSERT_EQ(symbols.GetSourceLines(3, lines), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Address(), CAddressValue(1, 0x34));

  // External variables: three texts per item, eight numbers, a group count and its groups.
  server_->answers[4] = {{6},
                         {"a", "b", "c", "d", "e", "f"},
                         {27},
                         {1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 0x10, 0, 1, 0x20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0}};
  // Records differ in length. The first takes eight numbers, the count 1 and one group of six, 15
  // in all, so the second starts at index 15; it ends with the count 0 and has no groups. A wrong
  // count in one record would shift all that follow.
  std::vector<ExtVariableTag> externals;
  ASSERT_EQ(symbols.GetExtVariables(4, externals), 1);
  ASSERT_EQ(externals.size(), 2u);
  ASSERT_EQ(externals[0].m_lifetimes.size(), 1u);
  EXPECT_EQ(externals[0].m_lifetimes[0].To(), CAddressValue(1, 0x20, 0));
  EXPECT_EQ(externals[1].m_strings[2], "f");
  EXPECT_TRUE(externals[1].m_lifetimes.empty());

  // A location: one record of three texts and ten numbers.
  server_->answers[5] = {{3}, {"x", "y", "z"}, {10}, {1, 2, 3, 4, 5, 6, 1, 0x400, 9, 10}};
  // The address is the seventh and eighth of the ten numbers, 1 and 0x400.
  LocationTag location;
  ASSERT_EQ(symbols.GetLocation(5, location), 1);
  EXPECT_EQ(location.Address(), CAddressValue(1, 0x400));

  // What the constructors leave in fields a decoder does not fill.
  EXPECT_EQ(LabelTag().Address(), CAddressValue(1, 0, 0));
  // These defaults are not zero, so filling a record with zeros instead of constructing it would
  // change them.
  EXPECT_EQ(LabelTag().m_numbers[4], 1);
  EXPECT_EQ(LocationTag().m_numbers[2], -1);
  EXPECT_EQ(LocationTag().m_numbers[9], 1);
  EXPECT_EQ(LocationTag().m_extra, -1);
  EXPECT_EQ(RegisterMapTag().m_always, -1);
  EXPECT_EQ(FunctionTag().m_numbers[6], 1);
}

TEST_F(SymbolProcessingTest, EmptyResultsSucceedAndShortOnesAreRefused) {
  CSymbolProcessing symbols(Server(), 0, 0);
  // Three old labels, so that the empty vector below shows that a successful fetch replaces the
  // contents.
  std::vector<LabelTag> labels(3);
  server_->answers[1] = {{0}, {}, {5, 0}, {}};  // upper bound -1
  ASSERT_EQ(symbols.GetLabels(1, labels), 1);
  EXPECT_TRUE(labels.empty());

  // Two old labels, so that the unchanged size shows that a refused answer leaves the caller's
  // vector alone.
  labels.resize(2);
  // A label takes five numbers: the first case has two names and therefore needs ten, but delivers
  // five.
  const struct {
    const char* what;
    SymbolAnswer answer;
  } refused[] = {
      {"numbers for one label only", {{2}, {"a", "b"}, {5}, {1, 2, 3, 4, 5}}},
      {"no number array", {{1}, {"a"}, {}, {}}},
      {"a failing fetch", {{1}, {"a"}, {5}, {1, 2, 3, 4, 5}, static_cast<HRESULT>(0x80044006)}},
  };
  for (const auto& c : refused) {
    server_->answers[2] = c.answer;
    EXPECT_EQ(symbols.GetLabels(2, labels), 0) << c.what;
    EXPECT_EQ(labels.size(), 2u) << c.what;
  }
  // Source files counted by a dimension the text array does not have.
  std::vector<SourceFileTag> files(1);
  // The text array has one dimension here, while the number of files is taken from the second, as
  // in the {2, 1} answer of the test above.
  server_->answers[3] = {{2}, {"a", "b"}, {6}, {1, 2, 3, 4, 5, 6}};
  EXPECT_EQ(symbols.GetSourceFiles(3, files), 0);
  // External variables whose group count runs past the numbers.
  std::vector<ExtVariableTag> externals;
  // Two groups would need 8 + 1 + 2 * 6 = 21 numbers, and only 15 are there.
  server_->answers[4] = {{3}, {"a", "b", "c"}, {15}, {1, 2, 3, 4, 5, 6, 7, 8, 2, 1, 1, 1, 1, 1, 1}};
  EXPECT_EQ(symbols.GetExtVariables(4, externals), 0);
  // A negative group count is refused as well, and so is the next answer, whose eight numbers end
  // before the count.
  server_->answers[4] = {{3}, {"a", "b", "c"}, {9}, {1, 2, 3, 4, 5, 6, 7, 8, -1}};
  EXPECT_EQ(symbols.GetExtVariables(4, externals), 0);
  server_->answers[4] = {{3}, {"a", "b", "c"}, {8}, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(symbols.GetExtVariables(4, externals), 0);
  LocationTag location;
  // One number short of the ten a location takes.
  server_->answers[5] = {{3}, {"x", "y", "z"}, {9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  EXPECT_EQ(symbols.GetLocation(5, location), 0);
}

// Handlers reach this through their user pointer, so it must live as long as a handler may still
// run.
struct Seen {
  int calls = 0;
  int request = 0;
  std::vector<LabelTag> labels;
  int errors = 0;
};

int OnLabels(int request, std::vector<LabelTag>& labels, void* user) {
  auto* seen = static_cast<Seen*>(user);
  ++seen->calls;
  seen->request = request;
  seen->labels = labels;
  return 0;
}

TEST_F(SymbolProcessingTest, ImmediateResultsRunTheirHandlerAtRegistration) {
  CSymbolProcessing symbols(Server(), 0, 0);
  // A negative request number marks an answer that is ready at once. No message or event follows,
  // so RegisterRequestHandler has to run the handler itself.
  server_->nextRequest = -4;
  server_->answers[-4] = {{1}, {"main"}, {5}, {1, 0x8000, 0, 12, 1}};
  Seen seen;
  const int request = symbols.CodeLabel("main", nullptr);
  ASSERT_EQ(request, -4);
  symbols.RegisterRequestHandler(request, &OnLabels, &seen);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.request, -4);
  ASSERT_EQ(seen.labels.size(), 1u);
  // The record is 1, 0x8000, 0, 12, 1: the second number is the address and the fourth is what
  // Number4 returns.
  EXPECT_EQ(seen.labels[0].Address().m_address, 0x8000u);
  EXPECT_EQ(seen.labels[0].Number4(), 12);
  symbols.ExecuteRequestHandler(-4, SRT_UNKNOWN);  // done and forgotten
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(SymbolProcessingTest, RemovedRequestsAndFailedFetchesAtCompletion) {
  CSymbolProcessing symbols(Server(), 0, 0);
  Seen seen;
  symbols.RegisterErrorHandler([](void* user) { ++static_cast<Seen*>(user)->errors; }, &seen);
  server_->answers[5] = {{1}, {"x"}, {5}, {1, 2, 3, 4, 5}};
  symbols.RegisterRequestHandler(5, &OnLabels, &seen);
  symbols.RemoveRequest(5);
  EXPECT_EQ(server_->calls.back(), "RemoveRequest(5)");
  // A completion can still arrive after the removal; it must find no handler, though the answer is
  // there to fetch.
  symbols.ExecuteRequestHandler(5, SRT_LABELS);
  EXPECT_EQ(seen.calls, 0);

  // A fetch that fails at completion calls the error handler, not the request's handler.
  symbols.RegisterRequestHandler(6, &OnLabels, &seen);
  // The argument types choose the overload: an unsigned kind followed by a LONG number, the
  // reverse of the order used above. No answer is stored for request 6, so its fetch fails.
  symbols.ExecuteRequestHandler(700u, LONG{6});  // the window message form: kind, number
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(seen.errors, 1);
  EXPECT_EQ(symbols.GetLastError(), 6);

  // All requests: the server is told until it refuses.
  symbols.RegisterRequestHandler(7, &OnLabels, &seen);
  symbols.RegisterRequestHandler(8, &OnLabels, &seen);
  server_->calls.clear();
  // The server refuses the first removal, so it hears of request 7 only. Request 8 must be
  // forgotten all the same, as the completion below shows.
  server_->removeResult = static_cast<HRESULT>(0x80044001);
  symbols.RemoveAllRequests();
  EXPECT_EQ(server_->calls, std::vector<std::string>{"RemoveRequest(7)"});
  symbols.ExecuteRequestHandler(8, SRT_UNKNOWN);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(SymbolProcessingTest, RawHandlersGetTheDeliveredArrays) {
  CSymbolProcessing symbols(Server(), 0, 0);
  server_->answers[3] = {{3, 1}, {"a", "b", "c"}, {10, 1}, {0, 0, 0, 0, 0, 1, 0x10, 0, 0, 1}};
  // Static, because a lambda that is to become a plain function pointer cannot capture locals.
  static int bound = -2;
  symbols.RegisterRequestHandler(
      3,
      +[](int request, VARIANT& texts, VARIANT& numbers, void*, std::vector<VariableTag>* records) -> int {
        LONG high = -2;
        SafeArrayGetUBound(texts.parray, 2, &high);
        bound = request * 100 + high + (records ? 50 : 0) + ((numbers.vt & VT_ARRAY) ? 10 : 0);
        return 0;
      },
      nullptr);
  symbols.ExecuteRequestHandler(3, SRT_UNKNOWN);
  // Request 3 gives 300, the upper bound of the second dimension 0, the null records 0 and the
  // number array 10. Had records been decoded as well, the sum would be 360.
  EXPECT_EQ(bound, 310);

  server_->answers[4] = {{}, {}, {2, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  static int lifetimes = 0;
  symbols.RegisterRequestHandler(
      4, +[](VARIANT& numbers, void*) -> int { return lifetimes = (numbers.vt & VT_ARRAY) ? 1 : -1; }, nullptr);
  symbols.ExecuteRequestHandler(4, SRT_UNKNOWN);
  // This handler form takes the numbers alone; 1 means that they arrived as an array.
  EXPECT_EQ(lifetimes, 1);
}

// The window a request on the own route names, as the server got it.
HWND RequestWindowOf(const std::string& call) {
  // The call text ends with the window as a decimal number, so what follows the last space is
  // enough, whatever the names before it contain.
  return reinterpret_cast<HWND>(static_cast<intptr_t>(std::stol(call.substr(call.rfind(' ') + 1))));
}

TEST_F(SymbolProcessingTest, OwnRouteWithoutEventsGoesThroughTheRequestWindow) {
  // Declared before symbols and so destroyed after it, which keeps the handler's user pointer
  // valid for as long as the object exists.
  Seen seen;
  server_->postCompletion = true;
  CSymbolProcessing symbols(Server(), 0, 0);
  server_->nextRequest = 30;
  EXPECT_EQ(symbols.DataLabel("d", kOwnRoute), 30);  // the window is made now
  const HWND window = RequestWindowOf(server_->calls.back());
  ASSERT_TRUE(IsWindow(window));
  char text[32] = {};
  GetWindowText(window, text, sizeof text);
  EXPECT_STREQ(text, "ZEBSYMBOLREQUEST");
  EXPECT_EQ(GetWindowLong(window, GWL_STYLE) & WS_POPUP, static_cast<LONG>(WS_POPUP));
  EXPECT_FALSE(IsWindowVisible(window));
  // RegisterWindowMessage gives the same number for the same text everywhere in a session, so a
  // server can find the message without being told its number.
  EXPECT_EQ(symbols.GetRequestMsgID(), ::RegisterWindowMessage("ZEBSYMBOLREQUEST"));
  EXPECT_EQ(server_->events.SinkCount(), 0u);

  // The server's thread posted the completion: the handler runs here as the message arrives.
  server_->answers[30] = {{1}, {"d"}, {5}, {1, 0x44, 0, 0, 1}};
  symbols.RegisterRequestHandler(30, &OnLabels, &seen);
  // The posted message waits until this thread handles its messages, so a handler registered after
  // the request was made is still in time.
  EXPECT_EQ(seen.calls, 0);
  EXPECT_TRUE(platform::ui::Responder(window).WaitUntil([&] { return seen.calls > 0; }, 3000));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.labels.at(0).Name(), "d");

  EXPECT_EQ(symbols.Sections(kOwnRoute), 31);  // the same window again
  EXPECT_EQ(RequestWindowOf(server_->calls.back()), window);
  // Detaching also destroys the request window, so no later completion can reach it.
  symbols.DetachInterface();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(SymbolProcessingTest, RequestWindowMadeAtConstructionIsNotMadeAgain) {
  // The second constructor argument makes the window right away instead of at the first request on
  // the own route.
  CSymbolProcessing symbols(Server(), 1, 0);
  EXPECT_EQ(symbols.Sections(kOwnRoute), 1);
  const HWND window = RequestWindowOf(server_->calls.back());
  ASSERT_TRUE(IsWindow(window));
  DestroyWindow(window);  // gone behind the object's back: the server gets -1
  EXPECT_EQ(symbols.Sections(kOwnRoute), 2);
  EXPECT_EQ(server_->calls.back(), "Sections() -1");
}

TEST_F(SymbolProcessingTest, EventRouteAdvisesOnceAndRunsHandlers) {
  Seen seen;
  {
    // The third constructor argument selects the event route. Server and object then share one
    // connection for all requests, and the window passed on is -1.
    CSymbolProcessing symbols(Server(), 0, 1);
    server_->nextRequest = 20;
    EXPECT_EQ(symbols.DataLabel("d", kOwnRoute), 20);
    EXPECT_EQ(symbols.DataLabel("e", kOwnRoute), 21);
    EXPECT_EQ(server_->events.SinkCount(), 1u);
    EXPECT_EQ(server_->calls[0], "DataLabel(\"d\") -1");
    server_->answers[21] = {{1}, {"e"}, {5}, {1, 0x44, 0, 0, 1}};
    symbols.RegisterRequestHandler(21, &OnLabels, &seen);
    // The handler runs inside this call, without a message loop, unlike on the window route.
    server_->events.Fire(1, LONG{21});
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.labels.at(0).Name(), "e");
  }
  EXPECT_EQ(server_->events.SinkCount(), 0u);  // unadvised when done

  // A server that cannot deliver events is not asked at all.
  ComPtr<fakes::CFakeSymbolServerNoEvents> quiet;
  ASSERT_EQ(platform::CreateInstance(&quiet), S_OK);
  CSymbolProcessing symbols(quiet->GetUnknown(), 0, 1);
  // Without events the own route answers -1, which differs from the 0 of a request the server
  // refused.
  EXPECT_EQ(symbols.Sections(kOwnRoute), -1);
  EXPECT_TRUE(quiet->calls.empty());
  EXPECT_EQ(symbols.Sections(nullptr), 1);  // the synchronous route still works
}

TEST_F(SymbolProcessingTest, WordSizeAndControllerInformation) {
  CSymbolProcessing symbols(Server(), 0, 0);
  ULONG size = 0;
  symbols.WordSize(size);
  EXPECT_EQ(size, 32u);  // no debug server face

  ComPtr<fakes::CFakeCore> core;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  server_->debugServer = true;
  server_->core = core->GetUnknown();
  symbols.WordSize(size);
  EXPECT_EQ(size, 16u);
  // S_FALSE is a success code, yet the size falls back to 32: only S_OK makes the core's answer
  // count.
  core->wordSizeResult = S_FALSE;
  symbols.WordSize(size);
  EXPECT_EQ(size, 32u);

  // Controller information: through the debug server's core, or asked from the object itself.
  ComPtr<fakes::CFakeInstInfo> notController;
  ASSERT_EQ(platform::CreateInstance(&notController), S_OK);
  CControllerInfoPointer pointer(Server());
  EXPECT_EQ(pointer.Get(), nullptr);  // the core has none
  pointer = notController->GetUnknown();
  EXPECT_EQ(pointer.Get(), nullptr);
  // The server belongs to the fixture and outlives the local core, so it must not keep pointing to
  // it.
  server_->core = nullptr;
}

TEST_F(SymbolProcessingTest, NearestSymbolPathTakesSourcesThenHeaders) {
  // Negative numbers make both lists ready at once. The fake goes on from -1 to -2, so the sources
  // are stored under -1 and the headers under -2.
  server_->nextRequest = -1;
  server_->answers[-1] = {{2, 2}, {"a.c", "d:\\x\\a.c", "b.c", "d:\\x\\b.c"}, {6, 2}, {}};
  server_->answers[-2] = {{2, 1}, {"main.h", "e:\\prj\\src\\inc\\main.h"}, {6, 1}, {}};
  {
    // The search is done in the constructor. No source is called main.h, so the headers are asked
    // for too, and the match is found despite another drive and other slashes.
    CNearestSymbolPath nearest("c:/prj/src/inc/main.h", Server());
    EXPECT_TRUE(nearest.PathFound());
    EXPECT_EQ(nearest.GetBestPath(), "e:\\prj\\src\\inc\\main.h");
    EXPECT_EQ(server_->calls, (std::vector<std::string>{"SourceFiles() 0", "HeaderFiles() 0"}));
  }
  server_->calls.clear();
  // Starts the numbers at -1 again, so that the source request finds its stored answer.
  server_->nextRequest = -1;
  CNearestSymbolPath nearest("/work/x/b.c", Server());
  EXPECT_EQ(nearest.GetBestPath(), "d:\\x\\b.c");
  // b.c is found among the sources, so the headers are not requested.
  EXPECT_EQ(server_->calls, std::vector<std::string>{"SourceFiles() 0"});
}

}  // namespace
