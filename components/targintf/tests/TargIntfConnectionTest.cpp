// Connection and target state, the command brackets, the family's service interface, traces,
// events and the connection-failed report.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "components/targintf/ConnFailedReport.h"
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "tests/support/FakeDebuggerHost.h"

namespace targintftest {
namespace {

using ConnectionTest = TargIntfTest;

// Binary mode keeps the "\r\n" endings that the report tests compare. A file that can't be opened
// gives an empty string, so a test that expects a text to be absent must check first that the file
// exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Options 0 and 2 pass with no option bits set. Option 1 needs bit 0x8, option 3 needs bit 0x2,
// and option 4 is refused even with 0xFF.
TEST_F(ConnectionTest, ConnectOptionChecks) {
  ASSERT_EQ(InitBare(), S_OK);
  Log(100);
  struct Case {
    LONG option;
    ULONG options;
    HRESULT result;
  } const cases[] = {{0, 0, S_OK}, {2, 0, S_OK}, {1, 0, E_FAIL}, {1, 0x8, S_OK},
                     {3, 0, E_FAIL}, {3, 0x2, S_OK}, {4, 0xFF, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The refused cases compare the whole log with a single line, so lines left by the case before
    // must go.
    log_->lines.clear();
    base_->SetConnectOptions(c.options);
    EXPECT_EQ(managed_->Connect(c.option), c.result);
    if (c.result == E_FAIL) {
      // Refused without a trace line and without asking the family.
      EXPECT_EQ(LogTexts(), std::vector<std::string>{"Requested connect option not supported !"});
      EXPECT_EQ(object_->GetLastErrorCode(), E_FAIL);
    } else {
      EXPECT_EQ(object_->GetConnectState(), 1);
      // The next case has to start disconnected, because a Connect on a connected object fails.
      managed_->Disconnect();
    }
  }
  // Four of the seven rows expect S_OK, and just those may reach the family.
  EXPECT_EQ(script_->connects, 4);
}

// An answer of 1 from the family means "not yet": Connect sleeps 500 ms on the fake clock and asks
// again. Three such answers cost 3 * 500 = 1500 ms, which the statistics then hold as the last
// access time.
TEST_F(ConnectionTest, ConnectRetriesWhileTheFamilyAnswersNotYet) {
  ASSERT_EQ(InitBare(), S_OK);
  script_->connectAnswers = {1, 1, 1, S_OK};
  EXPECT_EQ(managed_->Connect(0), S_OK);
  EXPECT_EQ(script_->connects, 4);
  EXPECT_EQ(clock_.sleeps, (std::vector<DWORD>{500, 500, 500}));
  EXPECT_EQ(object_->GetStatistics()->Collection().m_lastAccessTime.GetVariable(), 1500);

  // Already connected: the attempt answers "not yet" until the time is up.
  EXPECT_EQ(managed_->Connect(0), E_FAIL);
  // The count is still 4, so the second Connect spent its time without asking the family.
  EXPECT_EQ(script_->connects, 4);
}

TEST_F(ConnectionTest, ConnectGivesUpAfterTenSeconds) {
  ASSERT_EQ(InitBare(), S_OK);
  script_->connectDefault = 1;
  const DWORD start = clock_.now;
  EXPECT_EQ(managed_->Connect(0), E_FAIL);
  // The limit is measured on the fake clock, so the test doesn't really wait. At 500 ms a try,
  // 10000 ms leaves room for 20 attempts.
  EXPECT_EQ(clock_.now - start, 10000u);
  EXPECT_EQ(script_->connects, 20);
  EXPECT_EQ(object_->GetConnectState(), 0);
}

// Follows one failed connect through its traces: the failed flag, the error record, the report
// file with the family's own text, and the list of report paths.
TEST_F(ConnectionTest, AFailedConnectRecordsAndReports) {
  Errors();
  ASSERT_EQ(InitBare(), S_OK);
  script_->connectDefault = E_FAIL;
  script_->reportText = "family part\n";
  EXPECT_EQ(managed_->Connect(0), E_FAIL);
  EXPECT_EQ(managed_->ConnectFailed(), S_OK);
  // The family gets a disconnect even though its connect never succeeded.
  EXPECT_EQ(script_->disconnects, 1);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Can't connect target !"));
  platform::Bstr path;
  ComPtr<IZEBTargIntfConnFailedReport> report;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&report)), S_OK);
  ASSERT_EQ(report->GetReportPath(&path), S_OK);
  // Both name parts are empty with this setup. What remains after "report" is the two fixed
  // underscores and the one that separates the controller name from the core name.
  EXPECT_EQ(path.Utf8(), install_ / "__connection_failed_report___.txt");
  const std::string text = ReadFile(path.Utf8());
  EXPECT_NE(text.find("  Connection Failed Report from\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Quendra Korvan Target Interface, Version: 1.10.12\r\n"), std::string::npos);
  // The section starts with an empty line, and each message carries the name of its source in
  // front.
  EXPECT_NE(text.find("\r\nError messages:\r\n  testtarg: Can't connect target !\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("family part"), std::string::npos);
  // Comparing the whole list file shows that one failed connect adds exactly one line.
  EXPECT_EQ(ReadFile(install_ / kLastReportsFile), path.Utf8() + "\r\n");
  EXPECT_EQ(managed_->ClearConnectFailed(), S_OK);
  EXPECT_EQ(managed_->ConnectFailed(), S_FALSE);
}

// The records are searched from the oldest on, and the first of the two connection problem codes
// decides. In the third row E_FAIL is skipped and the problem with data 5 wins over the later one,
// giving kind 1. The fourth row has the same two codes the other way round and gives kind 2. The
// codes in the second row match neither, so the kind stays 0.
TEST_F(ConnectionTest, AFailedConnectFindsTheFirstConnectionProblemInTheErrorRecords) {
  struct Case {
    std::vector<std::pair<HRESULT, LONG>> records;
    LONG kind, data;  // the data only with kind 1
  } cases[] = {
      {{}, 0, 0},
      {{{E_FAIL, 9}, {static_cast<HRESULT>(0x80040403), 9}, {static_cast<HRESULT>(0x00040401), 9}}, 0, 0},
      {{{E_FAIL, 9}, {ZEB_E_CONNECTION_PROBLEM, 5}, {ZEB_E_CONNECTION_PROBLEM2, 7}}, 1, 5},
      {{{ZEB_E_CONNECTION_PROBLEM2, 7}, {ZEB_E_CONNECTION_PROBLEM, 5}}, 2, 0},
  };
  Errors();
  ASSERT_EQ(InitBare(), S_OK);
  ComPtr<IZEBTargIntfResConnProb> problems;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&problems)), S_OK);
  script_->connectDefault = E_FAIL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Without this the search would meet the records of the previous row first and report its
    // problem again.
    errors_->Clear();
    for (const auto& [code, data] : c.records) {
      auto record = hostfakes::Make<CCodedRecord>();
      record->code = code;
      record->data = data;
      errors_->PushErrorInfo(record.Get());
    }
    EXPECT_EQ(managed_->Connect(0), E_FAIL);
    EXPECT_EQ(object_->GetProblemKind(), c.kind);
    if (c.kind == 1) {
      EXPECT_EQ(object_->GetProblemData(), c.data);
    }
    EXPECT_EQ(problems->HasConnectionProblem(), c.kind ? S_OK : S_FALSE);
  }
  // A connect that works forgets the problem.
  script_->connectDefault = S_OK;
  // The last row left kind 2 behind, so the S_FALSE below shows that this connect cleared it.
  EXPECT_EQ(managed_->Connect(0), S_OK);
  EXPECT_EQ(problems->HasConnectionProblem(), S_FALSE);
}

TEST_F(ConnectionTest, ReportWithoutErrorSinkAndNamesKeptInTheFolder) {
  ASSERT_EQ(InitWithCore(), E_FAIL);  // no private configuration: make one
  AddPrivateConfig(kTestFamilyName);
  mcu_->name = "../MCU 1";
  core_->name = "Core/0";
  ASSERT_EQ(InitWithCore(), S_OK);
  script_->connectDefault = E_FAIL;
  EXPECT_EQ(managed_->Connect(0), E_FAIL);
  // Slash and space turn into underscores while dots stay: "../MCU 1" becomes ".._MCU_1" and
  // "Core/0" becomes "Core_0". With no separator left, a name can't lead out of the installation
  // folder.
  const std::string path = install_ / "__connection_failed_report__.._MCU_1_Core_0.txt";
  // ReadFile gives an empty string for a missing file, and the search below would then pass for
  // the wrong reason.
  ASSERT_TRUE(std::filesystem::exists(path));
  // With no error sink there are no messages to list, and the section is left out together with
  // its heading.
  EXPECT_EQ(ReadFile(path).find("Error messages"), std::string::npos);
  EXPECT_EQ(ReportNamePart("a-b_c.d e\\f"), "a-b_c.d_e_f");
}

// Connect fires its event before it returns, so a sink can disconnect from inside it. Connect must
// look at the state again afterwards and fail, or the caller would take a closed connection for an
// open one.
TEST_F(ConnectionTest, SinkThatDisconnectsInTheConnectEvent) {
  Errors();
  ASSERT_EQ(InitBare(), S_OK);
  auto sink = hostfakes::Make<CEventSink>();
  sink->disconnectOnConnect = managed_.Get();
  // Advised through the family's connection point container.
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID__IZEBTargIntfEvents, &point), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<_IZEBTargIntfEvents*>(sink.Get()), &cookie), S_OK);
  EXPECT_EQ(managed_->Connect(0), E_FAIL);
  EXPECT_EQ(sink->connected, 1);
  EXPECT_EQ(sink->disconnecting, 1);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Not ready after 'Connect' event !"));

  // With the hook removed the same sink stays advised, and the next Connect can last.
  sink->disconnectOnConnect = nullptr;
  EXPECT_EQ(managed_->Connect(0), S_OK);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  EXPECT_EQ(sink->reset, 1);
  EXPECT_EQ(managed_->WasReset(), S_OK);
  ComPtr<ITargIntfAsyncHelper> async;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&async)), S_OK);
  // The family uses this helper to announce changes it notices itself; the calls come out as
  // events at the advised sink.
  async->NotifyHalted();
  async->NotifyStateChanged();
  EXPECT_EQ(sink->halted, 1);
  EXPECT_EQ(sink->changed, 1);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// Disconnect and TestConnection have nothing to do here and answer S_FALSE, with no trace even at
// level 100. ResetTarget needs a target, so it fails and records an error.
TEST_F(ConnectionTest, DisconnectedAnswersWithoutTracing) {
  ASSERT_EQ(InitBare(), S_OK);
  Log(100);
  EXPECT_EQ(managed_->Disconnect(), S_FALSE);
  EXPECT_EQ(managed_->TestConnection(), S_FALSE);
  EXPECT_TRUE(LogTexts().empty());
  Errors();
  EXPECT_EQ(managed_->ResetTarget(), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Target not connected or not ready for command !"));
  // A sum of 0 proves that none of the three calls got through to the family.
  EXPECT_EQ(script_->tests + script_->resets + script_->disconnects, 0);
}

// The failed test records the error and writes the report while its command bracket is still open.
// Closing the bracket then disconnects the family, once.
TEST_F(ConnectionTest, AFailingTestReportsTheLossAndDisconnects) {
  Errors();
  Connected();
  script_->testAnswer = E_FAIL;
  ULONG state = 0;
  EXPECT_EQ(primary_->TestConnection(&state), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Connection to target lost !"));
  EXPECT_TRUE(std::filesystem::exists(install_ / "__connection_failed_report__MCU1_Core0.txt"));
  // The bracket's close found the connection lost.
  EXPECT_EQ(object_->GetConnectState(), 0);
  EXPECT_EQ(script_->disconnects, 1);
  // The lost mark outlives the disconnect, so a client can still ask why the connection is gone.
  EXPECT_EQ(base_->IsConnectionLost(), S_OK);
}

TEST_F(ConnectionTest, TraceLinesAtLevel100Only) {
  Connected();
  Log(99);
  base_->SetRunState(0x0201);
  EXPECT_EQ(managed_->TestConnection(), S_OK);
  EXPECT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_TRUE(LogTexts().empty());
  Log(100);
  // Moves the clock between two commands. The times below still read 0, because each command
  // measures from its own start.
  clock_.now += 7;
  EXPECT_EQ(managed_->Connect(0), S_OK);
  base_->SetRunState(0x0201);
  EXPECT_EQ(primary_->Disconnect(3), S_OK);
  // The 0x0201 set before each Disconnect shows in neither result line: by the time the result is
  // traced, the state already reads unknown.
  const std::vector<std::string> expected = {"Connect(0)", "Connect, Result: 0x00000000, Time: 0, State: unknown",
                                             "Disconnect(3)",
                                             "Disconnect, Result: 0x00000000, Time: 0, State: unknown"};
  EXPECT_EQ(LogTexts(), expected);
  Log(100);
  log_->lines.clear();
  EXPECT_EQ(managed_->Connect(0), S_OK);
  base_->SetRunState(0x0101);
  EXPECT_EQ(managed_->TestConnection(), S_OK);
  EXPECT_TRUE(Contains(LogTexts(), "TestConnection, Result: 0x00000000, Time: 0, State: halted by user break"));
}

// The low part of the word tells halted (1) from running (2), and the bits above it give the
// reason for a halt. A reason with no text of its own, as in 0x0901, reads plain "halted". For
// 0x0401 the trace and the client get different wording.
TEST_F(ConnectionTest, StateTexts) {
  struct Case {
    LONG word;
    const char* trace;
    const char* text;
  } const cases[] = {{0x0201, "halted by user breakpoint", "halted by user breakpoint"},
                     {0x0101, "halted by user break", "halted by user break"},
                     {0x0901, "halted", "halted"},
                     {0x0401, "halted by trap", "halted by CPU exception"},
                     {0x0002, "running", "running"},
                     {0x0007, "unknown", "unknown"}};
  ASSERT_EQ(InitBare(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(CoZEBTargIntf::StateText(c.word), c.trace);
    base_->SetRunState(c.word);
    platform::Bstr text;
    ULONG word = 0;
    ASSERT_EQ(primary_->GetTargetState(&text, &word), S_OK);
    EXPECT_EQ(word, static_cast<ULONG>(c.word));
    EXPECT_EQ(text.Utf8(), c.text);
  }
  platform::Bstr text;
  // Starts at a value the call can't leave behind unnoticed: 0 is also the expected answer.
  LONG state = -1;
  ASSERT_EQ(primary_->GetConnectionState(&text, &state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(text.Utf8(), "Disconnected");
  EXPECT_EQ(primary_->GetConnectionState(nullptr, nullptr), E_POINTER);
}

// A 16-bit core halted by a trap names the trap; inside a command a PVX co-processor that is not
// running reads "idle", and a target running after its reset "inactive" over it.
TEST_F(ConnectionTest, TrapAndCommandStateTexts) {
  mcu_->family = "QZV-Ostrelx";
  core_->family = "OSTRELX";
  script_->offers = (kOfferAll & ~kOfferBreakpoints) | kOfferPVX;
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  ASSERT_EQ(managed_->Connect(0), S_OK);
  ComPtr<IOstrelxTargIntfBase> ostrelx;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&ostrelx)), S_OK);
  const auto stateText = [&] {
    platform::Bstr text;
    ULONG word = 0;
    EXPECT_EQ(primary_->GetTargetState(&text, &word), S_OK);
    return text.Utf8();
  };
  // The trap's name replaces the general text when two things hold: the word says halted by a trap
  // (0x0401) and the flag maps to a trap number. Flag 1 << 14 gives "stack overflow" with 0x0401
  // but has no effect with 0x0201.
  struct Case {
    ULONG flags;
    LONG word;
    const char* text;
  } const cases[] = {{1u << 14, 0x0401, "stack overflow"},
                     {1u << 12, 0x0401, "software break"},
                     {1u << 5, 0x0401, "halted by CPU exception"},   // no trap number
                     {1u << 14, 0x0201, "halted by user breakpoint"}};  // not halted by the trap
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ULONG code = 0;
    ASSERT_EQ(ostrelx->SetTrapFlags(c.flags, &code), S_OK);
    base_->SetRunState(c.word);
    EXPECT_EQ(stateText(), c.text);
  }
  base_->SetRunState(2);
  EXPECT_EQ(stateText(), "running");
  ASSERT_EQ(base_->BeginTargetCommand(), S_OK);
  EXPECT_EQ(stateText(), "running");  // the co-processor was seen running
  // From here the family reports the co-processor as idle; the run state word itself is still 2.
  script_->pvxIdleAnswer = S_OK;
  EXPECT_EQ(stateText(), "idle");
  ASSERT_EQ(base_->EndTargetCommand(), S_OK);
  EXPECT_EQ(stateText(), "running");  // only inside a command
  // A disconnect clears the trap code.
  ULONG code = 0;
  ASSERT_EQ(ostrelx->SetTrapFlags(1u << 14, &code), S_OK);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  // Starting from -1 shows that the 0 was written by the call.
  LONG trap = -1;
  ASSERT_EQ(ostrelx->GetTrapCode(&trap), S_OK);
  EXPECT_EQ(trap, 0);
}

TEST_F(ConnectionTest, GetTargetVersionIsTraced) {
  Connected();
  base_->SetTargetVersion("V 1.2");
  Log(100);
  platform::Bstr version;
  ASSERT_EQ(primary_->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "V 1.2");
  // The opening line has the arguments, and the closing line appends the returned version after
  // the state.
  const std::vector<std::string> expected = {"GetTargetVersion()",
                                             "GetTargetVersion, Result: 0x00000000, Time: 0, State: unknown, Version: V 1.2"};
  EXPECT_EQ(LogTexts(), expected);
  EXPECT_EQ(primary_->GetTargetVersion(nullptr), E_POINTER);
}

TEST_F(ConnectionTest, CommandBracketsNest) {
  Errors();
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_EQ(base_->BeginTargetCommand(), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Target not connected or not ready for command !"));
  // No lock is left held: another thread gets in.
  std::thread other([&] {
    // This must run on a second thread. The thread that holds the lock can enter it again, as the
    // nested commands below do, so a lock left held would go unnoticed there.
    EXPECT_EQ(base_->BeginTargetAccess(), S_OK);
    base_->EndTargetAccess();
  });
  // A thread that is still joinable when destroyed ends the program. Joining here also keeps its
  // access from overlapping the Connect below.
  other.join();

  ASSERT_EQ(managed_->Connect(0), S_OK);
  // Two begins bring the count to 2 with connect state 2. The first end lowers the count to 1 and
  // leaves the state alone; the last one brings the count to 0 and the state back to 1.
  ASSERT_EQ(base_->BeginTargetCommand(), S_OK);
  ASSERT_EQ(base_->BeginTargetCommand(), S_OK);
  base_->EndTargetCommand();
  // The outer command still runs.
  EXPECT_EQ(object_->GetConnectState(), 2);
  EXPECT_EQ(object_->GetNestingCount(), 1);
  base_->EndTargetCommand();
  EXPECT_EQ(object_->GetConnectState(), 1);
  EXPECT_EQ(object_->GetNestingCount(), 0);
}

// Access asks just for an initialized object, while a command needs a connection as well. That is
// why the same object accepts BeginTargetAccess and refuses BeginTargetCommand before Connect.
TEST_F(ConnectionTest, TargetAccessMarksTheObjectBusy) {
  Errors();
  EXPECT_EQ(base_->BeginTargetAccess(), E_FAIL);
  EXPECT_FALSE(object_->IsBusy());
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Component was not initialized !"));

  ASSERT_EQ(InitBare(), S_OK);
  ASSERT_EQ(base_->BeginTargetAccess(), S_OK);
  EXPECT_TRUE(object_->IsBusy());
  base_->EndTargetAccess();
  EXPECT_FALSE(object_->IsBusy());
  // A refused command leaves the object neither busy nor locked.
  EXPECT_EQ(base_->BeginTargetCommand(), E_FAIL);
  EXPECT_FALSE(object_->IsBusy());
  ASSERT_EQ(managed_->Connect(0), S_OK);
  ASSERT_EQ(base_->BeginTargetCommand(), S_OK);
  EXPECT_TRUE(object_->IsBusy());
  base_->EndTargetCommand();
  EXPECT_FALSE(object_->IsBusy());
}

// The host's debug server as the object's debug server.
class DebugServerTest : public ConnectionTest {
 protected:
  // The two variants stay empty, so the core is supplied by the fake server, which must have it
  // before Init runs.
  void InitWithServer() {
    AddPrivateConfig(kTestFamilyName);
    server_->core = static_cast<IZEBCoreInfo*>(core_.Get());
    VARIANT empty{};
    ASSERT_EQ(component_->Init(empty, empty, static_cast<IZEBDebugServer*>(server_.Get())), S_OK);
  }
  ComPtr<fakes::CFakeTargIntfDebugServer> server_ = hostfakes::Make<fakes::CFakeTargIntfDebugServer>();
};

// The server is told when both conditions hold: the state after reset is 0 and the run state is 2.
// The later steps break one condition at a time, and the count stays at 2.
TEST_F(DebugServerTest, ATargetRunningAfterConnectOrResetIsReported) {
  InitWithServer();
  // Memory access while running (278) is not offered while the core runs on its own.
  base_->SetCapabilities1(0x4);
  auto memAccessWhileRunning = [&] {
    // The 99 makes an answer of 0 distinguishable from a value that was never written.
    ULONG id = 278, value = 99;
    EXPECT_EQ(component_->QueryCapabilities(1, &id, &value), S_OK);
    return value;
  };
  EXPECT_EQ(memAccessWhileRunning(), 4u);
  script_->stateAfterReset = 0;
  base_->SetRunState(2);
  ASSERT_EQ(managed_->Connect(0), S_OK);
  EXPECT_EQ(server_->runningAfterReset, std::vector<BOOL>{TRUE});
  EXPECT_EQ(memAccessWhileRunning(), 0u);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  EXPECT_EQ(server_->runningAfterReset.size(), 2u);
  // A target that halts after reset is not reported; nor is one that does not run.
  script_->stateAfterReset = 1;
  base_->SetRunState(2);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  // The capability returns with the state after reset, although the run state was set to 2 as
  // before.
  EXPECT_EQ(memAccessWhileRunning(), 4u);
  script_->stateAfterReset = 0;
  base_->SetRunState(1);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  EXPECT_EQ(server_->runningAfterReset.size(), 2u);
  // Without the debug server's interface the reset still succeeds.
  server_->offerRunState = false;
  base_->SetRunState(2);
  EXPECT_EQ(managed_->ResetTarget(), S_OK);
  EXPECT_EQ(server_->runningAfterReset.size(), 2u);
}

// The fake writes "(" for each begin and ")" for each end, so the string shows both the pairing
// and the number of brackets.
TEST_F(DebugServerTest, SetupChangesAndTheBracketReachTheDebugServer) {
  InitWithServer();
  EXPECT_EQ(base_->NotifyDebugServer(), S_OK);
  EXPECT_EQ(server_->setupChanges, 1);
  EXPECT_EQ(base_->BeginDebugServerBracket(), S_OK);
  EXPECT_EQ(base_->EndDebugServerBracket(), S_OK);
  EXPECT_EQ(server_->brackets, "()");

  // The family's setup dialog runs inside the bracket; an accepted setup is published.
  LONG changed = 0;
  // A dialog that isn't accepted still opens and closes the bracket, but publishes nothing: the
  // brackets grow and the change count stays at 1.
  EXPECT_EQ(component_->ShowSetup(nullptr, &changed), S_FALSE);
  EXPECT_EQ(server_->brackets, "()()");
  EXPECT_EQ(server_->setupChanges, 1);
  script_->componentSetupAnswer = S_OK;
  EXPECT_EQ(component_->ShowSetup(nullptr, &changed), S_OK);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(server_->brackets, "()()()");
  EXPECT_EQ(server_->setupChanges, 2);

  // A server lacking these interfaces is no error. The notification still answers S_OK, and the
  // bracket calls answer S_FALSE to say that nothing was opened.
  server_->offerSetupNotify = false;
  server_->offerCommThread = false;
  EXPECT_EQ(base_->NotifyDebugServer(), S_OK);
  EXPECT_EQ(base_->BeginDebugServerBracket(), S_FALSE);
  EXPECT_EQ(base_->EndDebugServerBracket(), S_FALSE);
  EXPECT_EQ(server_->setupChanges, 2);
  EXPECT_EQ(server_->brackets, "()()()");
}

TEST_F(ConnectionTest, WithoutADebugServerItsCallsAnswerAtOnce) {
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_EQ(base_->NotifyDebugServer(), S_OK);
  EXPECT_EQ(base_->BeginDebugServerBracket(), S_FALSE);
  EXPECT_EQ(base_->EndDebugServerBracket(), S_FALSE);
}

// With no request pending and FALSE as first argument the family isn't asked. A pending request or
// TRUE leads to a real test.
TEST_F(ConnectionTest, CheckConnectionCases) {
  Errors();
  Connected();
  EXPECT_EQ(base_->CheckConnection(FALSE, FALSE), S_OK);
  EXPECT_EQ(script_->tests, 0);
  base_->RequestConnectionCheck();
  EXPECT_EQ(base_->CheckConnection(FALSE, FALSE), S_OK);
  EXPECT_EQ(script_->tests, 1);
  EXPECT_EQ(base_->CheckConnection(TRUE, FALSE), S_OK);
  EXPECT_EQ(script_->tests, 2);
  EXPECT_EQ(base_->IsConnectionLost(), S_FALSE);

  base_->ReportConnectionLost();
  // Once the loss is reported the check fails without another test, so the count stays at 2, and
  // the error and the report file are produced here.
  EXPECT_EQ(base_->CheckConnection(FALSE, TRUE), E_FAIL);
  EXPECT_EQ(script_->tests, 2);
  EXPECT_EQ(base_->IsConnectionLost(), S_OK);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Connection to target lost !"));
  EXPECT_TRUE(std::filesystem::exists(install_ / "__connection_failed_report__MCU1_Core0.txt"));
}

TEST_F(ConnectionTest, WordsAndCapabilities) {
  ASSERT_EQ(InitBare(), S_OK);
  base_->SetFeatures(0x5);
  // Every requested bit must be present. 0x5 contains 0x4, but 0x6 also asks for 0x2, which is
  // missing.
  EXPECT_EQ(base_->HasFeatures(0x4), S_OK);
  EXPECT_EQ(base_->HasFeatures(0x6), S_FALSE);
  base_->SetCapabilities2(0x1);
  base_->SetCapabilities1(0x10);
  base_->SetConnectOptions(0x0A);
  base_->SetRunState(0x0301);
  EXPECT_EQ(base_->IsHalted(), S_OK);
  EXPECT_EQ(base_->IsRunning(), S_FALSE);
  LONG low = 0;
  base_->GetRunStateLow(&low);
  EXPECT_EQ(low, 1);
  script_->capabilities[300] = 77;
  ULONG ids[] = {0, 1, 272, 273, 280, 268, 270, 292, 300, 9999};
  ULONG values[std::size(ids)] = {};
  ASSERT_EQ(component_->QueryCapabilities(std::size(ids), ids, values), S_OK);
  // Connect options 0x0A are 0x8 + 0x2, and each bit returns under its own id: 270 gives 0x8 and
  // 268 gives 0x2. Id 280 gives the 0x10 set above, 300 is answered by the family with 77, and the
  // unknown 9999 gives 0 without failing the call.
  const ULONG expected[] = {0, 1, 0x100, 0, 0x10, 0x2, 0x8, 2, 77, 0};
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(values[i], expected[i]) << ids[i];
  LONG fixed = 0;
  EXPECT_EQ(base_->GetFixedValue(&fixed), S_OK);
  EXPECT_EQ(fixed, 100);
}

TEST_F(ConnectionTest, AccessorsThatHandOutInterfaces) {
  Connected();
  EXPECT_EQ(base_->GetCoreInfo(nullptr), E_POINTER);
  ComPtr<IZEBCoreInfo> core;
  ASSERT_EQ(base_->GetCoreInfo(&core), S_OK);
  EXPECT_EQ(core.Get(), static_cast<IZEBCoreInfo*>(core_.Get()));
  ComPtr<IZEBMcuInfo> mcu;
  ASSERT_EQ(base_->GetMcuInfo(&mcu), S_OK);
  EXPECT_EQ(base_->GetMcuInfo(nullptr), E_POINTER);
  ComPtr<DIZEBStorage> profile;
  EXPECT_EQ(base_->GetTargetProfile(&profile), S_OK);
  EXPECT_EQ(base_->GetTargetProfile(nullptr), E_POINTER);
  EXPECT_EQ(base_->GetWorkspaceStorage(nullptr), E_POINTER);
  EXPECT_EQ(base_->GetDebugServer(nullptr), E_FAIL);
  ComPtr<IServiceProvider> services;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&services)), S_OK);
  ComPtr<IUnknown> found;
  EXPECT_EQ(services->QueryService(SID_ZEBTargIntf, IID_IUnknown, reinterpret_cast<void**>(&found)), S_OK);
  // COM identity: asking one object for IUnknown yields the same pointer each time, so equality
  // here means the service is the family object itself.
  EXPECT_EQ(found.Get(), family_.Get());
  EXPECT_EQ(services->QueryService(CLSID_TestTargIntfFamily, IID_IUnknown, reinterpret_cast<void**>(&found)), E_NOINTERFACE);
}

TEST_F(ConnectionTest, TwoProcessesAppendToTheReportList) {
  // Both processes together write 80 lines. That total must not exceed kLastReportsKept, or the
  // list would drop its oldest lines and the count at the end would fall short.
  constexpr int kLines = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      // The append stands before "&& ok", so it runs even after an earlier one failed.
      for (int i = 0; i < kLines; ++i)
        ok = AppendLastReport(install_.Path(), "/reports/process" + std::to_string(c) + "_" + std::to_string(i)) && ok;
      // Leaves the child without returning into the test runner or running exit handlers copied
      // from the parent. The exit code is how its result gets back.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(ReadFile(install_ / kLastReportsFile));
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    // getline removes the "\n" and leaves the "\r". Two writes running into each other would break
    // this ending or lower the number of distinct lines.
    ASSERT_EQ(line.back(), '\r');
    seen.insert(line.substr(0, line.size() - 1));
  }
  EXPECT_EQ(seen.size(), 2u * kLines);
  EXPECT_TRUE(seen.count("/reports/process1_39"));
}

// Every failed connect adds a line: the list keeps the newest ones, in their order.
TEST_F(ConnectionTest, TheReportListKeepsItsNewestLines) {
  // Five more than the list holds: r0 to r4 fall out and r5 becomes the first line.
  const size_t total = kLastReportsKept + 5;
  for (size_t i = 0; i < total; ++i) ASSERT_TRUE(AppendLastReport(install_.Path(), "/reports/r" + std::to_string(i)));
  std::istringstream lines(ReadFile(install_ / kLastReportsFile));
  std::vector<std::string> kept;
  for (std::string line; std::getline(lines, line);) kept.push_back(line);
  ASSERT_EQ(kept.size(), kLastReportsKept);
  EXPECT_EQ(kept.front(), "/reports/r5\r");
  EXPECT_EQ(kept.back(), "/reports/r" + std::to_string(total - 1) + "\r");
}

}  // namespace
}  // namespace targintftest
