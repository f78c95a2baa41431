// The target operations over the test family: run control, the special command, the program
// counter, breakpoints through the breakpoint table, the monitor extension, the
// per-architecture parts, registers by name, the target setup, the target-pattern forwarding and
// the statistics.
#include <sys/stat.h>
#include <unistd.h>

#include "components/targintf/brp/OstrelxCtxObject.h"
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/FakeDebuggerHost.h"

namespace targintftest {
namespace {

// Base of the operation tests. A test sets up the fake controller, the core and script_, connects,
// calls the object through one of its interfaces and then reads what the script recorded, the
// events, the log or the error texts. Anything that decides what is built on connecting, such as
// the family names or script_->offers, has to be set before Connected(). Times come from clock_,
// which moves only when a script or a simulated sleep moves it, so measured durations are exact.
class OperationsTest : public TargIntfTest {
 protected:
  // An ARM core: its context and breakpoint table exist.
  void ArmConnected() {
    mcu_->family = "ARM";
    core_->family = "ARM7";
    Connected();
  }
  // The member pointer picks one item out of the statistics collection, for example
  // &CStatInfo::m_lastRunningTime, so one helper serves them all.
  int Statistic(CSetupItem_int CStatInfo::*item) { return (object_->GetStatistics()->Collection().*item).GetVariable(); }
  // Hands out the context's own storage, not a copy: what a test writes here is what GetUserAppPC
  // and GetContextWord read afterwards. The caller must not free it, and it is of use only while
  // the connected object's context exists. Without an ARM context the expectation fails and null
  // comes back.
  ULONG* ArmImage() {
    ComPtr<IArmTargIntfBase> arm;
    void* image = nullptr;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&arm)), S_OK);
    EXPECT_EQ(arm->GetRegisterImage(&image), S_OK);
    return static_cast<ULONG*>(image);
  }
};

// ---------------------------------------------------------------- run control

TEST_F(OperationsTest, StartUserAppAnswers) {
  // Three answers of the family to a start are played one after the other on the same connection.
  // All of them are success codes that reach the caller unchanged; what differs is which events
  // fire and what happens to the running time.
  Connected();
  auto events = Events();
  Log(10);
  // The top bit is clear, so this is no failure in the HRESULT sense. The start is still
  // cancelled: the log says so, and neither a state change nor a halt is reported.
  script_->startAnswer = 0x40404;
  ULONG state = 0;
  EXPECT_EQ(primary_->StartUserApp(0x100, 1, &state), 0x40404);
  EXPECT_TRUE(Contains(LogTexts(), "Can't set all breakpoints --> Start cancelled !"));
  EXPECT_TRUE(events->order.empty());

  // Stopped at once: the state change, then the halt; the time it ran.
  script_->startAnswer = 1;
  // The clock moves while the family's start is under way, so exactly 250 lies between start and
  // stop, and that is the value the statistic must show.
  script_->onStart = [this] { clock_.now += 250; };
  EXPECT_EQ(primary_->StartUserApp(0x100, 1, &state), 1);
  EXPECT_EQ(events->order, "CH");
  EXPECT_EQ(Statistic(&CStatInfo::m_lastRunningTime), 250);
  EXPECT_EQ(object_->GetConnectState(), 1);

  // Started with the change reported: the state change alone.
  events->order.clear();
  // onStart is still installed and moves the clock by 250 again. The running time reads 0 all the
  // same, because no halt has been seen and the 250 of the previous run does not stay behind.
  script_->startAnswer = 0x40403;
  EXPECT_EQ(primary_->StartUserApp(0x100, 1, &state), 0x40403);
  EXPECT_EQ(events->order, "C");
  EXPECT_EQ(Statistic(&CStatInfo::m_lastRunningTime), 0);
}

TEST_F(OperationsTest, BreakUserApp) {
  Connected();
  auto events = Events();
  Errors();
  ULONG state = 0;
  // A failed break on a live connection is a failure, not "stopped".
  script_->breakAnswer = E_FAIL;
  EXPECT_EQ(primary_->BreakUserApp(&state), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Failed to break user application !"));
  EXPECT_EQ(object_->GetConnectState(), 1);
  EXPECT_TRUE(events->order.empty());
  script_->breakAnswer = S_OK;
  EXPECT_EQ(primary_->BreakUserApp(&state), S_OK);
  EXPECT_EQ(events->order, "H");
  // The state pointer is required even though the family would have answered S_OK.
  EXPECT_EQ(primary_->BreakUserApp(nullptr), E_POINTER);
}

TEST_F(OperationsTest, ExecSpecialCmd) {
  Connected();
  Log(100);
  Errors();
  // Empty and null commands are turned away before anything is traced, which the empty log at
  // level 100 shows.
  EXPECT_EQ(primary_->ExecSpecialCmd(Bstr("").Get()), E_INVALIDARG);
  EXPECT_EQ(primary_->ExecSpecialCmd(nullptr), E_INVALIDARG);
  EXPECT_TRUE(LogTexts().empty());
  // The family's E_NOTIMPL comes back unchanged and is also reported as an error text. The trace
  // prints the same code as 0x80004001, and the time is 0 because nothing moved the clock.
  EXPECT_EQ(primary_->ExecSpecialCmd(Bstr("EINIT").Get()), E_NOTIMPL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Failed to execute init command 'EINIT' !"));
  EXPECT_TRUE(Contains(LogTexts(), "ExecSpecialCmd(EINIT)"));
  EXPECT_TRUE(Contains(LogTexts(), "ExecSpecialCmd, Result: 0x80004001, Time: 0, State: unknown"));
}

TEST_F(OperationsTest, CheckUserAppIsTracedAbove100AndCounted) {
  Connected();
  // CheckUserApp is called over and over while polling, so level 100, enough for the other
  // operations, leaves it silent; its two lines appear from 101 on.
  Log(100);
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_TRUE(LogTexts().empty());
  Log(101);
  script_->checkAnswer = 1;
  ULONG state = 0;
  EXPECT_EQ(primary_->CheckUserApp(&state), 1);
  const std::vector<std::string> expected = {"CheckUserApp()", "CheckUserApp, Result: 0x00000001, Time: 0, State: unknown"};
  EXPECT_EQ(LogTexts(), expected);
  // Both calls count, the untraced one through managed_ and the traced one through primary_, so
  // the counter depends neither on the log level nor on the interface used.
  EXPECT_EQ(Statistic(&CStatInfo::m_checkUserAppCount), 2);
}

TEST_F(OperationsTest, CheckUserAppReportsRunningAfterReset) {
  Connected();
  auto events = Events();
  // The event follows a change of the answer, not the poll itself. The answers 0, 0, 1 give "C",
  // nothing and "C".
  script_->stateAfterReset = 0;
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(events->order, "C");
  // Once: the flag is set now.
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(events->order, "C");
  script_->stateAfterReset = 1;
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(events->order, "CC");
}

TEST_F(OperationsTest, GetUserAppPCFromTheArmContext) {
  ArmConnected();
  // The program counter is planted directly in the context image, so the value can come only from
  // there. The trace pads it to eight digits: 0x2000ABC is logged as 0x02000ABC.
  ArmImage()[kArm7ContextPC] = 0x2000ABC;
  Log(100);
  ULONG pc = 0;
  EXPECT_EQ(primary_->GetUserAppPC(&pc), S_OK);
  EXPECT_EQ(pc, 0x2000ABCu);
  EXPECT_TRUE(Contains(LogTexts(), "GetUserAppPC, Result: 0x00000000, Time: 0, State: unknown, PC: 0x02000ABC"));
}

TEST_F(OperationsTest, GetUserAppPCWithoutAContextFails) {
  // Connected() is used without the ARM names here, so there is no context to take the program
  // counter from and the operation fails with its own error text.
  Connected();
  Errors();
  ULONG pc = 0;
  EXPECT_EQ(primary_->GetUserAppPC(&pc), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Failed get user application PC !"));
}

TEST_F(OperationsTest, EveryTargetOperationNeedsAConnection) {
  AddPrivateConfig(kTestFamilyName);
  // Feature bit 2 is switched on so that the monitor extension calls cannot fail for lack of
  // support; the missing connection is then the reason left for E_FAIL.
  script_->features = 4;
  // The object is initialised and has its core, but is not connected. Before Init the calls would
  // be stopped for a different reason.
  ASSERT_EQ(InitWithCore(), S_OK);
  ComPtr<IZEBHandleMonExt2> monExt;
  ComPtr<IRegister2> registers;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&monExt)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
  Log(100);
  ULONG state = 0, count = 0;
  BYTE buffer[4] = {};
  platform::Variant file("x.hex"), value;
  // Each operation is wrapped as a call without arguments, so one loop can put the same demands on
  // all of them. A new operation that needs the target belongs in this list.
  const std::vector<std::function<HRESULT()>> operations = {
      [&] { return primary_->StartUserApp(0, 0, &state); },
      [&] { return primary_->BreakUserApp(&state); },
      [&] { return primary_->SingleStep(0xFFFFFFFF, &state); },
      [&] { return primary_->UpdateBreakpoints(1); },
      [&] { return primary_->GetUserAppPC(&state); },
      [&] { return primary_->LoadFile(file, 0, 0); },
      [&] { return primary_->ExecSpecialCmd(Bstr("SRST").Get()); },
      [&] { return primary_->WriteMem(3, 0, 0, 0xFFFFFFFF); },
      [&] { return managed_->CheckUserApp(); },
      [&] { return monExt->LoadMonExt(file, 0, 0); },
      [&] { return monExt->ExecMonExt(0, 4, buffer, 0, 0); },
      [&] { return monExt->GetMonExtResult(4, buffer, 0, &count); },
      [&] { return registers->GetRegister(nullptr, &value); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    // A failure message then carries the index of the operation in the list, the only thing that
    // tells the rounds apart.
    SCOPED_TRACE(i);
    Errors();
    EXPECT_EQ(operations[i](), E_FAIL);
    EXPECT_TRUE(Contains(errors_->Descriptions(), "Target not connected or not ready for command !"));
  }
  // Nothing traced: the log holds the error alone.
  for (const std::string& text : LogTexts()) EXPECT_EQ(text, "Target not connected or not ready for command !");
  // The sum is zero only if neither a start nor a monitor extension reached the family.
  EXPECT_EQ(script_->starts + script_->monExtStarts, 0);
}

// ---------------------------------------------------------------- breakpoints

TEST_F(OperationsTest, BreakpointOperations) {
  // The table is followed through its whole life: creation of the breakpoint kinds, counting,
  // iteration, searching and removal. The three breakpoints data, empty and code stay in it until
  // the last part; the others are removed again at once.
  ArmConnected();
  ComPtr<IZEBBrpObject> data, empty, code, brp;
  // The arguments are address, range, write and read. Both accesses with a range give kind 23,
  // which is the 0x17 in the type checked below.
  EXPECT_EQ(primary_->CreateDataBreakpoint(0x400, 16, 1, 1, &data), S_OK);
  ULONG type = 0, range = 0;
  data->GetType(&type);
  data->GetRange(&range);
  EXPECT_EQ(type, 0x20000017u);  // "Data_All_Range", a user breakpoint
  EXPECT_EQ(range, 16u);
  struct DataCase {
    LONG write, read;
    ULONG range, kind;
  } const kinds[] = {{0, 1, 0, 17}, {1, 0, 0, 18}, {1, 1, 0, 19}, {0, 1, 4, 21}, {1, 0, 4, 22}};
  // The kind starts at 17 for read, 18 for write and 19 for both, and a range adds 4. Write only
  // with range 4, for example, is 18 + 4 = 22, so the type is 0x20000016.
  for (const auto& c : kinds) {
    ComPtr<IZEBBrpObject> b;
    ASSERT_EQ(primary_->CreateDataBreakpoint(0x500, c.range, c.write, c.read, &b), S_OK);
    b->GetType(&type);
    EXPECT_EQ(type, 0x20000000u | c.kind);
    // Removed in the same round so that the count of three further down still holds.
    EXPECT_EQ(primary_->RemoveBreakpoint(b.Get()), S_OK);
  }

  // A code breakpoint with no address is allowed, and the null array does no harm because the
  // count is 0. With a count of 2 the same null array is refused below.
  EXPECT_EQ(primary_->CreateCodeBreakpoint(0, nullptr, 0, &empty), S_OK);
  // Starts at a value that cannot be right, so a call that leaves it unwritten is noticed.
  ULONG addresses = 9;
  empty->GetAddressCount(&addresses);
  empty->GetType(&type);
  EXPECT_EQ(addresses, 0u);
  EXPECT_EQ(type, 0x20000001u);
  EXPECT_EQ(primary_->CreateCodeBreakpoint(2, nullptr, 1, &brp), E_INVALIDARG);
  const ULONG at[] = {0x100, 0x200};
  EXPECT_EQ(primary_->CreateCodeBreakpoint(2, at, 1, &code), S_OK);
  code->GetType(&type);
  EXPECT_EQ(type, 0x20000002u);
  code->SetDescription(Bstr("main").Get());

  LONG count = 0;
  EXPECT_EQ(primary_->GetBreakpointCount(&count), S_OK);
  // These are data, empty and code. The refused creation left nothing in the table.
  EXPECT_EQ(count, 3);
  // Iteration in creation order, S_FALSE and null after the last.
  std::vector<IZEBBrpObject*> seen;
  // The position of the iteration is kept by the object, not by the caller, so GetNextBreakpoint
  // continues from the last GetFirstBreakpoint. The raw pointers collected in seen are only
  // compared; the ComPtrs above keep the objects alive.
  HRESULT hr = primary_->GetFirstBreakpoint(&brp);
  while (hr == S_OK) {
    seen.push_back(brp.Get());
    hr = primary_->GetNextBreakpoint(&brp);
  }
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(brp.Get(), nullptr);
  EXPECT_EQ(seen, (std::vector<IZEBBrpObject*>{data.Get(), empty.Get(), code.Get()}));

  // 0x200 is the second of the breakpoint's two addresses, so the search has to look at the whole
  // list and not just at the first entry.
  EXPECT_EQ(primary_->FindBreakpointByAddress(0x200, &brp), S_OK);
  EXPECT_EQ(brp.Get(), code.Get());
  EXPECT_EQ(primary_->FindBreakpointByAddress(0x400, &brp), S_FALSE);  // a data breakpoint's
  EXPECT_EQ(primary_->FindBreakpointByName(Bstr("main").Get(), &brp), S_OK);
  EXPECT_EQ(brp.Get(), code.Get());
  // Names are compared with regard to case. Finding nothing is S_FALSE, a success code, while a
  // null name is an argument error.
  EXPECT_EQ(primary_->FindBreakpointByName(Bstr("Main").Get(), &brp), S_FALSE);
  EXPECT_EQ(primary_->FindBreakpointByName(nullptr, &brp), E_INVALIDARG);
  EXPECT_EQ(primary_->GetFailedBreakpoint(&brp), S_FALSE);
  EXPECT_EQ(primary_->RemoveBreakpoint(nullptr), E_POINTER);

  EXPECT_EQ(primary_->RemoveBreakpoint(empty.Get()), S_OK);
  EXPECT_EQ(primary_->GetBreakpointCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The ComPtrs in this test still hold data and code, so removal ends their membership in the
  // table but not their life.
  EXPECT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(primary_->GetBreakpointCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(code->SetType(1), E_FAIL);  // it has left its table
}

TEST_F(OperationsTest, WithoutATableTheBreakpointOperationsAreNotImplemented) {
  mcu_->family = "ARM";
  // Clearing this bit withholds the family's breakpoint interface. It has to happen before
  // Connected(), after which the tests expect a table or its absence to be settled.
  script_->offers = kOfferAll & ~kOfferBreakpoints;
  Connected();
  ComPtr<IZEBBrpObject> brp;
  LONG count = 0;
  const ULONG at = 0x100;
  EXPECT_EQ(primary_->CreateBreakpoint(&brp), E_NOTIMPL);
  EXPECT_EQ(primary_->CreateCodeBreakpoint(1, &at, 0, &brp), E_NOTIMPL);
  EXPECT_EQ(primary_->GetBreakpointCount(&count), E_NOTIMPL);
  EXPECT_EQ(primary_->RemoveAllBreakpoints(), E_NOTIMPL);
  // The table interface can still be had, since it belongs to the object's map whether or not a
  // table exists. Its methods answer E_FAIL where the client interface answers E_NOTIMPL.
  ComPtr<ITargIntfBrpTable> table;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&table)), S_OK);
  EXPECT_EQ(table->SetAllBreakpoints(1), E_FAIL);
  EXPECT_EQ(table->NewBreakpoint(&brp), E_FAIL);
}

TEST_F(OperationsTest, TheFamilySetsTheBreakpointsAndFindsTheOneHit) {
  // One breakpoint goes round the full cycle at address 0x10: the byte 0x55 is replaced by 0xBE on
  // start, the stop there is matched to the breakpoint, and the update after the removal brings
  // 0x55 back.
  ArmConnected();
  script_->memory[0x10] = 0x55;
  const ULONG at[] = {0x10};
  ComPtr<IZEBBrpObject> brp, hit;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, at, 0, &brp), S_OK);
  ULONG state = 0;
  EXPECT_EQ(primary_->StartUserApp(0, 1, &state), S_OK);
  EXPECT_EQ(script_->memory[0x10], 0xBE);  // patched in by the family's breakpoint interface
  // The next check reports a stop with the program counter at 0x10. During that check the family
  // asks which breakpoint was hit, and the script records the answer, so hitAnswer and hitUser
  // mean something only after the call.
  script_->checkAnswer = 1;
  script_->stopPC = 0x10;
  EXPECT_EQ(managed_->CheckUserApp(), 1);
  EXPECT_EQ(script_->hitAnswer, S_OK);
  EXPECT_TRUE(script_->hitUser);
  EXPECT_EQ(primary_->GetHitBreakpoint(&hit), S_OK);
  EXPECT_EQ(hit.Get(), brp.Get());
  // Removed while it is set: it goes with the next update, which takes the patch back.
  EXPECT_EQ(primary_->RemoveBreakpoint(brp.Get()), S_OK);
  ComPtr<ITargIntfBrpTable> table;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&table)), S_OK);
  EXPECT_EQ(table->UpdateBreakpoints(1), S_OK);
  EXPECT_EQ(script_->memory[0x10], 0x55);
}

TEST_F(OperationsTest, RemoveAllTakesSetBreakpointsOffTheTarget) {
  ArmConnected();
  script_->memory[0x20] = 0x77;
  const ULONG at[] = {0x20};
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, at, 0, &brp), S_OK);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(0, 1, &state), S_OK);
  ASSERT_EQ(script_->memory[0x20], 0xBE);
  // Unlike the removal of a single set breakpoint, this needs no further update: 0x77 is back in
  // memory as soon as the call returns.
  EXPECT_EQ(primary_->RemoveAllBreakpoints(), S_OK);
  EXPECT_EQ(script_->memory[0x20], 0x77);
}

// ---------------------------------------------------------------- monitor extension

class MonExtTest : public OperationsTest {
 protected:
  // The base fixture has to run first, because it creates family_, which the query needs.
  void SetUp() override {
    OperationsTest::SetUp();
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&monExt_)), S_OK);
  }
  void TearDown() override {
    // The interface belongs to the family object and holds a reference to it, so it has to be
    // released before the base fixture takes that object down.
    monExt_ = nullptr;
    OperationsTest::TearDown();
  }
  // Gives the readable text of the connection state; the numeric state that comes with it is
  // dropped because the tests read it from object_.
  std::string StateText() {
    Bstr text;
    LONG state = 0;
    EXPECT_EQ(primary_->GetConnectionState(&text, &state), S_OK);
    return text.Utf8();
  }
  ComPtr<IZEBHandleMonExt2> monExt_;
  BYTE params_[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(MonExtTest, WithoutFeatureBit2) {
  Connected();
  Errors();
  // script_->features is left alone in this test, so bit 2 (value 4) is not set. The call is
  // refused before the family sees it, and the connection stays as it was.
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 8, params_, 0, 0), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Monitor extensions not supported !"));
  EXPECT_EQ(object_->GetConnectState(), 1);
  EXPECT_EQ(script_->monExtStarts, 0);
}

TEST_F(MonExtTest, StartThenPollUntilFinished) {
  script_->features = 4;
  // The family answers "not finished" three times and delivers the three result bytes at the
  // fourth question.
  script_->monExtPolls = 3;
  script_->monExtResult = {0xAA, 0xBB, 0xCC};
  Connected();
  Log(100);
  // S_FALSE means started and still running, not failed. With a time-out of 0 the call does not
  // wait for the end, which is left to GetMonExtResult.
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 8, params_, 0, 5), S_FALSE);
  EXPECT_EQ(script_->monExtStart, 0x1000u);
  EXPECT_EQ(script_->monExtFlags, 5u);
  EXPECT_EQ(object_->GetConnectState(), 3);
  EXPECT_EQ(StateText(), "Executing Monitor Extension");
  EXPECT_TRUE(Contains(LogTexts(), "ExecMonExt(Start: 0x00001000, Bytes: 8 (0x8), Timeout: 0)"));
  // Other commands go on while it runs and leave the state alone.
  EXPECT_EQ(managed_->TestConnection(), S_OK);
  EXPECT_EQ(object_->GetConnectState(), 3);

  BYTE result[8] = {};
  ULONG count = 0;
  // Four questions to the family, each limited to 100, with a sleep of 20 after each of the three
  // unfinished ones: 3 * 20 = 60, the time in the trace. The buffer has room for eight bytes, but
  // count says that only three were delivered.
  EXPECT_EQ(monExt_->GetMonExtResult(8, result, 1000, &count), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(result[2], 0xCC);
  EXPECT_EQ(object_->GetConnectState(), 1);
  EXPECT_EQ(script_->monExtResultCalls, 4);
  EXPECT_EQ(script_->monExtTimeouts, std::vector<ULONG>(4, 100));
  EXPECT_EQ(clock_.sleeps, std::vector<DWORD>(3, 20));
  EXPECT_TRUE(Contains(LogTexts(), "GetMonExtResult, Result: 0x00000000, Time: 60, Bytes: 3, State: unknown"));
  // Nothing runs any more.
  EXPECT_EQ(monExt_->GetMonExtResult(8, result, 0, &count), E_FAIL);
}

TEST_F(MonExtTest, AnExtensionThatNeverFinishes) {
  script_->features = 4;
  // A negative count makes the script's extension run for ever, so only the time-outs can end the
  // waiting.
  script_->monExtPolls = -1;
  Connected();
  // A time-out of 0 asks the family twice.
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 8, params_, 0, 0), S_FALSE);
  BYTE result[8] = {};
  ULONG count = 0;
  EXPECT_EQ(monExt_->GetMonExtResult(8, result, 0, &count), S_FALSE);
  EXPECT_EQ(script_->monExtResultCalls, 2);
  // With a time-out the wait ends past it, the extension still running.
  const DWORD before = clock_.now;
  // A new start is accepted although the first extension has not finished. The wait advances in
  // steps of 20 and ends once more than 100 has passed: at 100 it goes on, at 120 it stops, hence
  // the two bounds below.
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 8, params_, 100, 0), S_FALSE);
  EXPECT_GT(clock_.now - before, 100u);
  EXPECT_LE(clock_.now - before, 120u);
  EXPECT_EQ(object_->GetConnectState(), 3);
}

TEST_F(MonExtTest, ArgumentAndStateChecks) {
  ULONG count = 0;
  BYTE result[4] = {};
  // Null pointers are refused before the lock, which an object before Init does not give.
  EXPECT_EQ(monExt_->GetMonExtResult(4, nullptr, 0, &count), E_POINTER);
  EXPECT_EQ(monExt_->GetMonExtResult(4, result, 0, nullptr), E_POINTER);
  EXPECT_EQ(monExt_->ExecMonExt(0, 4, nullptr, 0, 0), E_POINTER);
  // The feature bit says that extensions are supported while the family does not offer the
  // interface for them. That separates E_NOTIMPL here from the E_FAIL given when the bit is
  // missing.
  script_->features = 4;
  script_->offers = kOfferAll & ~kOfferMonExt;
  Connected();
  EXPECT_EQ(monExt_->GetMonExtResult(4, result, 0, &count), E_FAIL);  // none runs
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 4, result, 0, 0), E_NOTIMPL);
  // No extension was loaded: there is no start address for -1.
  EXPECT_EQ(monExt_->ExecMonExt(0xFFFFFFFF, 4, result, 0, 0), E_INVALIDARG);
  EXPECT_EQ(monExt_->CheckMonExt(0), S_FALSE);
  EXPECT_EQ(monExt_->MonExtCommand(1), E_NOTIMPL);
  EXPECT_EQ(monExt_->MonExtCommandEnd(), E_NOTIMPL);
  // The file argument has to be a string. A number is refused and not turned into a file name.
  platform::Variant number(LONG{5});
  EXPECT_EQ(monExt_->LoadMonExt(number, 0, 0), E_INVALIDARG);
  EXPECT_EQ(monExt_->SetMonExtClient(nullptr), E_POINTER);
}

TEST_F(MonExtTest, AStartThatFails) {
  script_->features = 4;
  // The family's own code has to reach the caller unchanged and not be flattened to E_FAIL. The
  // cast further down is needed because the literal is unsigned and HRESULT is signed.
  script_->monExtStartAnswer = 0x80040201;
  Connected();
  Errors();
  EXPECT_EQ(monExt_->ExecMonExt(0x1000, 8, params_, 0, 0), static_cast<HRESULT>(0x80040201));
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Failed to start monitor extension !"));
  // After a failed start the state must not stay at 3, or a later call would take an extension to
  // be running.
  EXPECT_EQ(object_->GetConnectState(), 1);
}

TEST(MonExtImageTest, TargetMonitorImage) {
  CZEBTargMon monitor;
  // The section covers 0x1000 to 0x100F. The next one would begin at 0x1008, inside it, and is
  // refused, so the count further down is still 1.
  EXPECT_TRUE(monitor.AddSection(0x1000, 0x10));
  EXPECT_FALSE(monitor.AddSection(0x1008, 0x10));  // overlaps
  const BYTE bytes[] = {1, 2, 3, 4};
  EXPECT_TRUE(monitor.InsertData(0x1004, 4, bytes));
  // 0x100E and 0x100F lie in the section, 0x1010 and 0x1011 do not. A partial fit counts as
  // failure.
  EXPECT_FALSE(monitor.InsertData(0x100E, 4, bytes));  // only two of the bytes have a place
  // The address need not be the start of a section or of inserted data. 0x1005 is the second byte
  // inserted at 0x1004, so the pointer leads to the value 2.
  BYTE* at = monitor.GetBufferByAddr(0x1005);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at[0], 2);
  EXPECT_EQ(monitor.GetBufferByAddr(0x2000), nullptr);
  EXPECT_EQ(monitor.GetSectionCount(), 1u);
  // The family's list is kept apart from the monitor's own sections, so Clear has to empty both.
  monitor.FamilyList().AddSection(0, 4, nullptr, SectionList::ADD_SEPARATE);
  monitor.Clear();
  EXPECT_EQ(monitor.GetSectionCount(), 0u);
  EXPECT_EQ(monitor.FamilyList().GetSectionCount(), 0u);
}

TEST(MonExtImageTest, LoadReadsAnIntelHexFile) {
  TempDir dir;
  CZEBMonExt image;
  // All bits set stands for "no start address", the same value that callers of ExecMonExt pass to
  // ask for the loaded one.
  EXPECT_EQ(image.GetMonExtStart(), 0xFFFFFFFFu);
  EXPECT_FALSE(image.Load((dir / "missing.hex").c_str()));
  // The first record only sets the upper half of the address to 0xD000 and the second ends the
  // file, so the file is well formed but holds no bytes.
  const std::string empty = dir.Write("empty.hex", ":02000004D0002A\n:00000001FF\n");
  EXPECT_FALSE(image.Load(empty.c_str()));  // no data records: nothing to start
  EXPECT_FALSE(image.IsLoaded());
  // The data record has offset 0 below the upper half 0xD000, which gives the start address
  // 0xD0000000.
  const std::string hex = dir.Write("monext.hex", ":02000004D0002A\n:0400000001020304F2\n:00000001FF\n");
  EXPECT_TRUE(image.Load(hex.c_str()));
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetMonExtStart(), 0xD0000000u);
  // A second file without data records leaves nothing of the first behind.
  EXPECT_FALSE(image.Load(empty.c_str()));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetSectionCount(), 0u);
  // Another file replaces the image rather than joining it.
  const std::string other = dir.Write("other.hex", ":02000004D0002A\n:02010000AABB98\n:00000001FF\n");
  EXPECT_TRUE(image.Load(hex.c_str()));
  EXPECT_TRUE(image.Load(other.c_str()));
  // Sections left over from the first file would make this 2 and would keep the start at
  // 0xD0000000 instead of 0xD0000100.
  EXPECT_EQ(image.GetSectionCount(), 1u);
  EXPECT_EQ(image.GetMonExtStart(), 0xD0000100u);
}

TEST_F(MonExtTest, LoadMonExtWritesThroughTheDefaultMapAndStartsAtItsFirstSection) {
  // Loading and starting are followed through three files in a row. The image kept from the last
  // successful load decides where a start with 0xFFFFFFFF begins, so each load has to replace it
  // completely, and a failed one has to leave none.
  script_->features = 4;
  script_->monExtResult = {0x5A};
  Connected();
  // A filter over the extension's range sees the write, as a flash module would.
  ComPtr<IZEBHandleMemoryFilter> filters;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&filters)), S_OK);
  auto module = hostfakes::Make<CTestExternalFilter>();
  // The range takes in the block at 0x100 but not those at 0x200 and 0x300, so one file exercises
  // both the installed filter and the standard path.
  const tagZEBMemRange range{0x100, 0x100};
  ULONG id = 0;
  ASSERT_EQ(filters->InstallFilter(16, 1, &range, 1, kMemFilterReadOnly, module.Get(), &id), S_OK);
  // Two data records give two sections, four bytes at 0x100 and four at 0x200.
  const std::string hex =
      install_.Write("monext.hex", ":0401000001020304F1\n:04020000AABBCCDDEC\n:00000001FF\n");
  EXPECT_EQ(monExt_->LoadMonExt(platform::Variant(hex.c_str()), 0, 0), S_OK);
  // Only the piece at 0x100 arrives here. The one at 0x200 goes on to the family's memory, where
  // 0x201 holds its second byte.
  ASSERT_EQ(module->taken.size(), 1u);
  EXPECT_EQ(module->taken[0].op, "WriteBlock");
  EXPECT_EQ(module->taken[0].address, 0x100u);
  EXPECT_EQ(module->taken[0].count, 4u);
  EXPECT_EQ(script_->memory[0x201], 0xBB);  // the standard filter's piece reached the family
  EXPECT_EQ(monExt_->ExecMonExt(0xFFFFFFFF, 8, params_, 0, 0), S_FALSE);
  EXPECT_EQ(script_->monExtStart, 0x100u);
  BYTE result[8] = {};
  ULONG count = 0;
  // Fetching the result ends the run, so the next load begins with no extension active.
  ASSERT_EQ(monExt_->GetMonExtResult(8, result, 1000, &count), S_OK);

  // The next file replaces the image: only its own bytes are written, and -1 starts it.
  const std::string next = install_.Write("next.hex", ":020300001122C8\n:00000001FF\n");
  EXPECT_EQ(monExt_->LoadMonExt(platform::Variant(next.c_str()), 0, 0), S_OK);
  // Still the one write from the first file. A second entry would mean that the old section at
  // 0x100 had been written again together with the new one.
  EXPECT_EQ(module->taken.size(), 1u);
  EXPECT_EQ(script_->memory[0x301], 0x22);
  EXPECT_EQ(monExt_->ExecMonExt(0xFFFFFFFF, 8, params_, 0, 0), S_FALSE);
  EXPECT_EQ(script_->monExtStart, 0x300u);
  ASSERT_EQ(monExt_->GetMonExtResult(8, result, 1000, &count), S_OK);
  // A file without data records cannot be read as a program: nothing of the one before is left to
  // start.
  const std::string empty = install_.Write("empty.hex", ":02000004D0002A\n:00000001FF\n");
  EXPECT_EQ(monExt_->LoadMonExt(platform::Variant(empty.c_str()), 0, 0), E_FAIL);
  // Without an image there is no address to put in place of 0xFFFFFFFF. Had the failed load kept
  // the old image, this would start at 0x300 again.
  EXPECT_EQ(monExt_->ExecMonExt(0xFFFFFFFF, 8, params_, 0, 0), E_INVALIDARG);

  Errors();
  EXPECT_EQ(monExt_->LoadMonExt(platform::Variant((install_ / "missing.hex").c_str()), 0, 0), E_FAIL);
  EXPECT_TRUE(Contains(errors_->Descriptions(), "Read file failed !"));
}

TEST_F(OperationsTest, MemoryPrimitivesGoToTheMapOfTheirSpace) {
  Connected();
  ULONG value = 0;
  // The first argument is the memory space. Writing and reading back through the same space shows
  // that both directions reach the same map.
  EXPECT_EQ(primary_->WriteMem(0, 0x40, 0x11223344, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(primary_->ReadMem(0, 0x40, &value), S_OK);
  EXPECT_EQ(value, 0x11223344u);
  const BYTE block[] = {9, 8, 7};
  BYTE back[3] = {};
  EXPECT_EQ(primary_->WriteBlock(0, 0x80, 3, block, nullptr), S_OK);
  EXPECT_EQ(primary_->ReadBlock(0, 0x80, 3, back, nullptr), S_OK);
  EXPECT_EQ(back[2], 7);
  ULONG host = 0, pattern = 0;
  // The first sum is taken over the host's bytes 9, 8, 7 and the second over three times the
  // pattern 9. They have to differ, which would not be so if the pattern call ignored its
  // arguments or both returned a constant.
  EXPECT_EQ(primary_->CalcBlockCRC(0x80, 3, block, &host), S_OK);
  EXPECT_EQ(primary_->CalcPatternCRC(0x80, 3, 9, &pattern), S_OK);
  EXPECT_NE(host, pattern);
  // A space no map serves.
  EXPECT_EQ(primary_->WriteMem(0x100, 0x40, 1, 0xFFFFFFFF), E_FAIL);
  // Argument checks come first.
  const ULONG addresses[] = {0x40};
  // The pointers and counts are wrong here while the connection is good, so the codes come from
  // the argument checks. A count of 0 is E_INVALIDARG, a missing buffer E_POINTER.
  EXPECT_EQ(primary_->ReadMem(3, 0x40, nullptr), E_POINTER);
  EXPECT_EQ(primary_->WriteMemMulti(3, 0, addresses, &value, nullptr), E_INVALIDARG);
  EXPECT_EQ(primary_->ReadMemMulti(3, 1, addresses, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(primary_->WriteBlock(3, 0x80, 3, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(primary_->CalcPatternCRC(0, 4, 0xFF, nullptr), E_POINTER);
}

TEST_F(OperationsTest, LoadFileWritesEverySection) {
  Connected();
  const std::string hex = install_.Write("app.hex", ":0401000001020304F1\n:00000001FF\n");
  // As with LoadMonExt, a variant that is not a string is refused before any file is opened.
  platform::Variant number(LONG{1});
  EXPECT_EQ(primary_->LoadFile(number, 0, 0), E_INVALIDARG);
  EXPECT_EQ(primary_->LoadFile(platform::Variant(hex.c_str()), 0, 0), S_OK);
  // The record puts 1, 2, 3, 4 at 0x100, so the last byte stands at 0x103. Checking the last one
  // shows that the block was written to its end.
  EXPECT_EQ(script_->memory[0x103], 0x04);
}

// ---------------------------------------------------------------- per-architecture parts

TEST_F(OperationsTest, ArmBaseAndContext) {
  ArmConnected();
  ComPtr<IArmTargIntfBase> arm;
  ComPtr<ITargIntfContext> context;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&arm)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
  ULONG* image = ArmImage();
  // Each word carries its own index, so a value read back tells which word an accessor uses:
  // 0x1000 + 38 for the context word and 0x1000 + 39 for the program counter.
  for (ULONG i = 0; i < kArm7ContextWords; ++i) image[i] = 0x1000 + i;
  ULONG word = 0;
  EXPECT_EQ(arm->GetContextWord(&word), S_OK);
  EXPECT_EQ(word, 0x1000u + 38);
  EXPECT_EQ(arm->SetContextWord(7), S_OK);
  EXPECT_EQ(image[38], 7u);
  // This interface answers a null pointer with E_FAIL, not with the E_POINTER that the client
  // interface gives further down.
  EXPECT_EQ(arm->GetContextWord(nullptr), E_FAIL);
  EXPECT_EQ(context->GetProgramCounter(&word), S_OK);
  EXPECT_EQ(word, 0x1000u + 39);
  EXPECT_EQ(context->SetProgramCounter(0x8000), S_OK);
  EXPECT_EQ(image[kArm7ContextPC], 0x8000u);
  EXPECT_EQ(arm->ClearRegisterImage(), S_OK);
  // The count equals the length of the image only if no word was left out. std::count returns a
  // signed type, hence the cast.
  EXPECT_EQ(std::count(image, image + kArm7ContextWords, 0u), static_cast<long>(kArm7ContextWords));
  // The contexts these reach do not exist on an ARM core.
  EXPECT_EQ(context->ReadRegister(3, 0, &word), E_FAIL);
  EXPECT_EQ(context->RestoreProgramCounter(), E_FAIL);
  EXPECT_EQ(context->IsSpecialRegister(0xFFAC), E_FAIL);

  ComPtr<IZEBArm7TargIntf> client;
  ComPtr<IUnknown> got;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&client)), S_OK);
  // GetContext hands out a plain IUnknown; the query that follows proves that it is the ARM
  // context and not just some object.
  EXPECT_EQ(client->GetContext(&got), S_OK);
  ComPtr<IZEBArm7Context> armContext;
  EXPECT_EQ(got->QueryInterface(IID_PPV_ARGS(&armContext)), S_OK);
  EXPECT_EQ(client->GetContext(nullptr), E_POINTER);
}

TEST_F(OperationsTest, EveryOtherArchitectureHasNoContext) {
  ArmConnected();
  // The argument is a null pointer that is never followed. Its type alone tells the lambda which
  // interface to ask for, since IID_PPV_ARGS takes the identifier from the pointer's type.
  auto image = [this](auto* tag) {
    using I = std::remove_pointer_t<decltype(tag)>;
    ComPtr<I> base;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    void* address = nullptr;
    return base->GetRegisterImage(&address);
  };
  EXPECT_EQ(image(static_cast<IOstrelxTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<IZircelTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<IPVXTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<IGTMTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<IPpcTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<IEtpuTargIntfBase*>(nullptr)), E_FAIL);
  EXPECT_EQ(image(static_cast<ISuperHTargIntfBase*>(nullptr)), E_FAIL);
  // The counterpart to the calls above: the same lambda succeeds for ARM, so their E_FAIL comes
  // from the missing contexts and not from the way of asking.
  EXPECT_EQ(image(static_cast<IArmTargIntfBase*>(nullptr)), S_OK);
  ComPtr<IZEBPpcTargIntf> ppc;
  ComPtr<IUnknown> got;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&ppc)), S_OK);
  EXPECT_EQ(ppc->GetContext(&got), E_FAIL);
  ComPtr<IZEBZrCoreTargIntf> zrCore;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&zrCore)), S_OK);
  EXPECT_EQ(zrCore->PVXCall(1), E_FAIL);  // the family offers no ITargIntfPVX
}

TEST_F(OperationsTest, WordsKeptWithoutAContext) {
  // No core and no connection are needed: these words are kept by the object itself, and the tests
  // read them back without a context.
  ASSERT_EQ(InitBare(), S_OK);
  ComPtr<IOstrelxTargIntfBase> ostrelx;
  ComPtr<IZircelTargIntfBase> zircel;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&ostrelx)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&zircel)), S_OK);
  const USHORT words[] = {0x1111, 0x2222, 0x3333};
  // The record needs bit 0 of the mode word, and takes at most two words.
  EXPECT_EQ(primary_->SetOstrelxRecord(2, words), E_NOTIMPL);
  EXPECT_EQ(ostrelx->IsSelectionUnset(), S_OK);
  // Sets bit 0 and thereby allows the record. Before this the same call was answered with
  // E_NOTIMPL, whatever its arguments.
  ostrelx->SetModeWord(1);
  EXPECT_EQ(primary_->SetOstrelxRecord(3, words), E_INVALIDARG);
  EXPECT_EQ(primary_->SetOstrelxRecord(1, nullptr), E_POINTER);
  EXPECT_EQ(primary_->SetOstrelxRecord(2, words), S_OK);
  void* address = nullptr;
  ASSERT_EQ(ostrelx->GetRecordAddress(&address), S_OK);
  // The address leads to the object's own record, so the test sees the stored words directly. The
  // selection is the number of words given, here 2.
  const auto* record = static_cast<const tagOstrelxRecord*>(address);
  EXPECT_EQ(record->selection, 2);
  EXPECT_EQ(record->words[1], 0x2222);
  EXPECT_EQ(ostrelx->IsSelectionUnset(), S_FALSE);

  // The 16-bit connection kind from the mode word, as capability 512 reads it.
  struct Case {
    ULONG mode, kind, cap513;
  } const cases[] = {{0, 0, 0}, {1, 1, 0}, {5, 2, 0}, {4, 0, 0}, {3, 1, 2}};
  // The kind depends on bit 0: mode 1 gives 1, mode 5 (bits 0 and 2) gives 2, while mode 4, bit 2
  // without bit 0, gives 0. In mode 3 bit 1 leaves the kind at 1 and shows up in capability 513 as
  // 2.
  for (const auto& c : cases) {
    ostrelx->SetModeWord(c.mode);
    // The 9 is no valid kind in the table, so a call that succeeds without writing its result is
    // caught.
    ULONG kind = 9, ids[] = {512, 513}, values[2] = {};
    EXPECT_EQ(primary_->GetOstrelxConnection(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    ASSERT_EQ(component_->QueryCapabilities(2, ids, values), S_OK);
    EXPECT_EQ(values[0], c.kind);
    EXPECT_EQ(values[1], c.cap513);
  }

  ULONG value = 0;
  // All bits set means "no value": it is accepted, and the getter then answers S_FALSE until a
  // real value such as 5 is stored.
  EXPECT_EQ(zircel->SetCap303Value(0xFFFFFFFF), S_OK);
  EXPECT_EQ(zircel->GetCap303Value(&value), S_FALSE);
  EXPECT_EQ(zircel->SetCap303Value(5), S_OK);
  EXPECT_EQ(zircel->GetCap303Value(&value), S_OK);
  EXPECT_EQ(value, 5u);
  ULONG ids[] = {302, 303}, values[2] = {};
  ASSERT_EQ(component_->QueryCapabilities(2, ids, values), S_OK);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], 5u);

  // Without a 16-bit context the trap code reads 0.
  ULONG code = 7;
  EXPECT_EQ(primary_->GetTrapCode(&code), S_FALSE);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ostrelx->SetTrapFlags(1u << 14, &code), E_FAIL);
}

TEST_F(OperationsTest, ExceptionBreakpoint) {
  // The order of calls matters: an address can be given only after the breakpoint has been
  // created, so the first call fails and the same call succeeds after CreateExceptionBreakpoint.
  ArmConnected();
  ComPtr<IZircelTargIntfBase> zircel;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&zircel)), S_OK);
  EXPECT_EQ(zircel->ExceptionBreakpointCall(0x40), E_FAIL);
  EXPECT_EQ(zircel->CreateExceptionBreakpoint(), S_OK);
  EXPECT_EQ(zircel->ExceptionBreakpointCall(0x40), S_OK);
  ComPtr<IZEBBrpObject> brp;
  // The breakpoint sits in the ordinary table under a fixed name, so clients find it like any
  // other, and the pointer obtained here follows the changes made through the other interface.
  ASSERT_EQ(primary_->FindBreakpointByName(Bstr("Exception Breakpoint").Get(), &brp), S_OK);
  EXPECT_EQ(brp->HasAddress(0x40), S_OK);
  // In spite of its name this call changes something: afterwards the breakpoint no longer has the
  // address 0x40.
  EXPECT_EQ(zircel->ExceptionBreakpointQuery(), S_OK);
  EXPECT_EQ(brp->HasAddress(0x40), S_FALSE);
}

// ---------------------------------------------------------------- registers

TEST_F(OperationsTest, RegistersThroughTheFamily) {
  Connected();
  ComPtr<IRegister2> registers;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
  Log(100);
  platform::Variant value;
  // A null name stands for the program counter. The script records the request as "PC" and the
  // trace shows the same name.
  EXPECT_EQ(registers->GetRegister(nullptr, &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI4);
  EXPECT_EQ(value.ulVal, 0x1234u);
  EXPECT_EQ(registers->SetRegister(Bstr("R3").Get(), platform::Variant(ULONG{0x55})), S_OK);
  EXPECT_EQ(script_->registerNames, (std::vector<std::string>{"PC", "R3"}));
  EXPECT_EQ(script_->registerWritten, 0x55u);
  EXPECT_TRUE(Contains(LogTexts(), "GetRegister(PC)"));
  EXPECT_TRUE(Contains(LogTexts(), "SetRegister, Result: 0x00000000, Time: 0, State: unknown"));
  // Only the name may be null; the place for the value is required.
  EXPECT_EQ(registers->GetRegister(nullptr, nullptr), E_POINTER);
}

TEST_F(OperationsTest, RegisterDescriptionsFromTheControllerInformation) {
  // No description of PSW: the core's name is tried in front of it.
  auto info = hostfakes::Make<fakes::CFakeControllerInfo>();
  info->registers.push_back({"CPU0_PSW", 16, 0xFFFFFFFF, {{0, 0x20}}, {}});
  info->registers.push_back({"BYTE", 8, 0xFFFFFFFF, {{0, 0x30}}, {}});
  // The information and the core's name are set before Connected(), as is the removal of the
  // family's register access. Without that access a value can come only from the description.
  core_->controllerInfo = static_cast<IZEBControllerInfo*>(info.Get());
  core_->name = "CPU0";
  script_->offers = kOfferAll & ~kOfferRegAccess;
  script_->memory[0x20] = 0x34;
  script_->memory[0x21] = 0x12;
  script_->memory[0x30] = 0x99;
  Connected();
  ComPtr<IRegister2> registers;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
  platform::Variant value;
  EXPECT_EQ(registers->GetRegister(Bstr("PSW").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI2);
  // The bytes 0x34 at 0x20 and 0x12 at 0x21 are put together low byte first, giving 0x1234. The
  // width of 16 bits decides the variant type VT_UI2.
  EXPECT_EQ(value.uiVal, 0x1234);
  // The value is cut to the register's 8 bits: of 0x1A5 only 0xA5 is written, and the call still
  // succeeds.
  EXPECT_EQ(registers->SetRegister(Bstr("BYTE").Get(), platform::Variant(ULONG{0x1A5})), S_OK);
  EXPECT_EQ(script_->memory[0x30], 0xA5);
  EXPECT_EQ(registers->GetRegister(Bstr("BYTE").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI1);
  // With neither a description nor the family's access there is nowhere left to ask.
  EXPECT_EQ(registers->GetRegister(Bstr("NONE").Get(), &value), E_FAIL);
}

// The second version of the 16-bit core: its context holds the status word and a copy of the
// current bank's general purpose registers, which answer without the family; the other banks are
// the family's.
TEST_F(OperationsTest, RegisterBanksAndRegistersOfTheSixteenBitContext) {
  // Both names are needed before Connected() for this test's context: the controller names the
  // second version, the core the 16-bit architecture.
  mcu_->family = "OstrelS-V2";
  core_->family = "OSTRELX";
  Connected();
  ComPtr<IOstrelxTargIntfBase> ostrelx;
  ComPtr<IZEBOstrelV2RegAcc> banks;
  ComPtr<IRegister2> registers;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&ostrelx)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&banks)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&registers)), S_OK);
  void* image = nullptr;
  ASSERT_EQ(ostrelx->GetRegisterImage(&image), S_OK);
  // The image is an array of 16-bit words in which general purpose register n stands at index 1 +
  // n, so R3 is regs[4].
  USHORT* regs = static_cast<USHORT*>(image);
  regs[CoOstrelxCtxObject::kPsw] = 0x0200;  // bank 2
  for (USHORT i = 0; i < 16; ++i) {
    regs[1 + i] = static_cast<USHORT>(0x2000 + i);
    // The image is filled from 0x2000 and the family's bank 3 from 0x3000, so the value read tells
    // which of the two answered.
    script_->banks[3][i] = static_cast<USHORT>(0x3000 + i);
  }
  Log(100);

  LONG bank = -1;
  EXPECT_EQ(banks->GetRegBank(&bank), S_OK);
  EXPECT_EQ(bank, 2);
  EXPECT_TRUE(Contains(LogTexts(), "GetRegBank, Result: 0x00000000, Time: 0, State: unknown, Bank: 2"));
  USHORT words[16] = {};
  EXPECT_EQ(banks->ReadRegBank(2, words), S_OK);
  EXPECT_EQ(words[15], 0x200F);
  EXPECT_EQ(banks->ReadRegBank(3, words), S_OK);
  EXPECT_EQ(words[15], 0x300F);
  // Bank 2 is current and was served from the image, so only the request for bank 3 shows up at
  // the family.
  EXPECT_EQ(script_->bankCalls, (std::vector<std::string>{"read 3"}));

  // A bank that is not current is written on the target only; the current one in the image too.
  const USHORT written[16] = {0xA0, 0xA1, 0xA2, 0xA3};
  EXPECT_EQ(banks->WriteRegBank(0, written), S_OK);
  EXPECT_EQ(regs[1], 0x2000);
  EXPECT_EQ(banks->WriteRegBank(2, written), S_OK);
  EXPECT_EQ(regs[1], 0xA0);
  EXPECT_EQ(regs[4], 0xA3);
  // Both writes reach the family. For the current bank the image has to follow as well, or the
  // next read, answered from the image, would return the old words.
  EXPECT_EQ(script_->bankCalls, (std::vector<std::string>{"read 3", "write 0", "write 2"}));
  EXPECT_EQ(script_->banks[2][3], 0xA3);

  // Without a description "R3" is the context's cached word; the family is not asked.
  platform::Variant value;
  EXPECT_EQ(registers->GetRegister(Bstr("R3").Get(), &value), S_OK);
  platform::Variant number;
  // The test does not depend on the variant type in which the context returns the word; it
  // converts the value first and compares the number.
  ASSERT_EQ(VariantChangeType(&number, &value, 0, VT_UI4), S_OK);
  EXPECT_EQ(number.ulVal, 0xA3u);
  EXPECT_EQ(registers->SetRegister(Bstr("R3").Get(), platform::Variant(ULONG{0x12345})), S_OK);
  // The image word has 16 bits, so 0x12345 is stored as 0x2345.
  EXPECT_EQ(regs[4], 0x2345);
  EXPECT_TRUE(script_->registerNames.empty());
  EXPECT_TRUE(Contains(LogTexts(), "SetRegister(R3)"));
  // Any other name still goes to the family.
  EXPECT_EQ(registers->GetRegister(Bstr("PSW").Get(), &value), S_OK);
  EXPECT_EQ(script_->registerNames, (std::vector<std::string>{"PSW"}));
}

// ---------------------------------------------------------------- target setup

class SetupTest : public OperationsTest {
 protected:
  // The target configuration file on disk (the profile's key with one entry).
  void WriteCfgFile() {
    // Gives the target configuration file a key with content under the family's name. The
    // assertions leave only this helper when they fail, not the test that called it.
    CZEBStorageWrapper node;
    ASSERT_TRUE(cfgRoot_.OpenKey(kTestFamilyName, TRUE, node));
    ASSERT_TRUE(node.WriteLong("Speed", 1, FALSE, 0));
  }
  HRESULT Show(LONG* changed, bool writeCfgFile = true) {
    // Tests that prepare the file themselves pass false; writing it again here would disturb what
    // they set up.
    if (writeCfgFile) WriteCfgFile();
    ComPtr<IZEBTargIntfSetupDlg> dialog;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
    return dialog->ShowSetupDlg(nullptr, 0, 0, changed);
  }
};

TEST_F(SetupTest, DisconnectedAndAnsweredYes) {
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  // While this object is in scope message boxes are answered with its value and recorded, so the
  // test never waits for a user and can check what was asked.
  platform::ScopedMessageBoxAnswer yes(IDYES);
  LONG changed = 0;
  EXPECT_EQ(Show(&changed), S_OK);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(yes.Requests().size(), 1u);
  EXPECT_EQ(yes.Requests()[0].text, "Save changes to target configuration file ?");
  ASSERT_EQ(script_->applied.size(), 1u);
  // The three flags belong together: the change is applied, it is marked for saving because the
  // answer was yes, and the family's save is then called once.
  EXPECT_EQ(script_->applied[0].apply, 1);
  EXPECT_EQ(script_->applied[0].noNotify, 1);  // not connected: the debug server is not told
  EXPECT_EQ(script_->applied[0].save, 1);
  EXPECT_EQ(script_->setupSaves, 1);
}

TEST_F(SetupTest, AnsweredNoAppliesWithoutSaving) {
  Connected();
  platform::ScopedMessageBoxAnswer no(IDNO);
  LONG changed = 0;
  EXPECT_EQ(Show(&changed), S_OK);
  ASSERT_EQ(script_->applied.size(), 1u);
  // With a live connection the debug server is told, the opposite of the disconnected case.
  // Answering no affects only the saving; the settings are applied all the same.
  EXPECT_EQ(script_->applied[0].noNotify, 0);
  EXPECT_EQ(script_->applied[0].save, 0);
  EXPECT_EQ(script_->setupSaves, 0);
}

TEST_F(SetupTest, SaveAlwaysStoresWithoutAsking) {
  const std::string ini = install_.Write("krv.ini", "[ZEBTargIntf]\nSaveAlways=1\n");
  // The registry value leads to the ini file. It is set before Connected() so that the object can
  // find the setting.
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  Connected();
  // The prepared answer is no, so the save counted below cannot come from a question that was
  // asked after all.
  platform::ScopedMessageBoxAnswer answers(IDNO);
  LONG changed = 0;
  EXPECT_EQ(Show(&changed), S_OK);
  EXPECT_TRUE(answers.Requests().empty());
  EXPECT_EQ(script_->setupSaves, 1);
}

TEST_F(SetupTest, AReadOnlyConfigurationIsNotWritten) {
  Connected();
  // The file has to exist before its mode is changed, and for the same reason Show is told not to
  // write it again.
  WriteCfgFile();
  const std::string cfg = install_ / "target.cfg";
  ASSERT_EQ(chmod(cfg.c_str(), 0444), 0);
  // Root may write any file; a configuration file that is gone is not writable either.
  if (geteuid() == 0) {
    ASSERT_EQ(unlink(cfg.c_str()), 0);
  }
  platform::ScopedMessageBoxAnswer yes(IDYES);
  LONG changed = 0;
  EXPECT_EQ(Show(&changed, false), S_OK);
  // The first request is the question whether to save, answered yes, and the second tells that the
  // file cannot be written. The settings are still applied, but with save 0.
  ASSERT_EQ(yes.Requests().size(), 2u);
  EXPECT_EQ(yes.Requests()[1].text,
            "Failed to write settings to target configuration file !\nPlease check read only flag !");
  ASSERT_EQ(script_->applied.size(), 1u);
  EXPECT_EQ(script_->applied[0].save, 0);
  EXPECT_EQ(script_->setupSaves, 0);
}

TEST_F(SetupTest, TheFamilysAnswersEndTheFlow) {
  Connected();
  platform::ScopedMessageBoxAnswer yes(IDYES);
  // Starts at 1 so that the 0 afterwards proves that the call itself resets the flag, even when
  // the family ends the flow in its preparation step.
  LONG changed = 1;
  script_->prepareAnswer = S_FALSE;
  EXPECT_EQ(Show(&changed), S_FALSE);
  EXPECT_EQ(changed, 0);
  script_->prepareAnswer = S_OK;
  script_->dialogAnswer = S_FALSE;  // nothing changed: no question, nothing applied
  EXPECT_EQ(Show(&changed), S_FALSE);
  EXPECT_TRUE(yes.Requests().empty());
  EXPECT_TRUE(script_->applied.empty());
}

TEST_F(SetupTest, WithoutTheFamilysDialog) {
  script_->offers = kOfferAll & ~kOfferCompSetupDlg;
  Connected();
  // The flag is cleared on this error path too, so a caller that looks only at it does not believe
  // in a change.
  LONG changed = 1;
  EXPECT_EQ(Show(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 0);
}

TEST_F(SetupTest, ComponentSetupValuesAndStorages) {
  Connected();
  ComPtr<IZEBCompSetup> setup;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&setup)), S_OK);
  platform::Variant value;
  LONG flag = 0;
  EXPECT_EQ(setup->GetSetupValue(Bstr("Speed").Get(), nullptr), E_POINTER);
  // A missing name and a missing result are told apart: the null name gives E_OUTOFMEMORY, the
  // null result E_POINTER.
  EXPECT_EQ(setup->GetSetupValue(nullptr, &value), E_OUTOFMEMORY);
  EXPECT_EQ(setup->GetSetupValue(Bstr("Speed").Get(), &value), E_NOTIMPL);  // no setup values in the family
  EXPECT_EQ(setup->Load(nullptr), E_POINTER);
  EXPECT_EQ(setup->Save(cfgRoot_.GetUnknown(), nullptr), E_POINTER);
  EXPECT_EQ(setup->Save(cfgRoot_.GetUnknown(), &flag), E_NOTIMPL);
  // The core object is a valid IUnknown but no storage, so Load has to notice that itself. The
  // inner cast settles which of the object's bases the IUnknown is taken from.
  EXPECT_EQ(setup->Load(static_cast<IUnknown*>(static_cast<IZEBCoreInfo*>(core_.Get()))), E_FAIL);
}

// ---------------------------------------------------------------- pattern events and statistics

TEST_F(OperationsTest, TargetPatternStartAndStopReachTheFamily) {
  ASSERT_EQ(InitBare(), S_OK);
  // Plays the event source: an event arrives as an Invoke call on the sink. IDispatch passes
  // arguments last one first, so the list is reversed and tests can write them in natural order.
  // raw is only a view of args, which lives until the call is over.
  auto fire = [this](DISPID id, std::vector<platform::Variant> args) {
    std::vector<VARIANT> raw(args.rbegin(), args.rend());
    DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    object_->PatternSink().Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  };
  fire(1, {platform::Variant(LONG{3})});
  EXPECT_EQ(script_->patternStarts, 1);
  // Event 4 must move neither counter. The sum of both is still the one start from before.
  fire(4, {platform::Variant(LONG{2}), platform::Variant(LONG{0})});
  EXPECT_EQ(script_->patternStarts + script_->patternStops, 1);
  fire(2, {platform::Variant(LONG{3}), platform::Variant(LONG{0})});
  EXPECT_EQ(script_->patternStops, 1);
}

TEST_F(OperationsTest, StatisticsNamesAndValues) {
  Connected();
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  EXPECT_EQ(managed_->CheckUserApp(), S_OK);
  // The statistics are handed out as IDispatch, and the typed interface is queried from it, the
  // way a client would obtain it.
  IDispatch* stats = static_cast<DIZEBCompInfo*>(object_->GetStatistics());
  ComPtr<DIZEBCompInfo> info;
  ASSERT_EQ(stats->QueryInterface(IID_PPV_ARGS(&info)), S_OK);
  LONG count = 0;
  EXPECT_EQ(info->Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  std::vector<std::string> names;
  // Names are reached by a zero-based index, so with three items 2 is the last valid one and 3 is
  // refused below.
  for (LONG i = 0; i < count; ++i) {
    Bstr name;
    EXPECT_EQ(info->Name(i, &name), S_OK);
    names.push_back(name.Utf8());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LastRunningTime", "CheckUserAppCount", "LastAccessTime"}));
  Bstr name;
  EXPECT_EQ(info->Name(3, &name), E_INVALIDARG);
  platform::Variant value;
  EXPECT_EQ(info->GetValue(Bstr("CheckUserAppCount").Get(), &value), S_OK);
  // One for each of the two CheckUserApp calls at the top; connecting has not added any.
  EXPECT_EQ(value.lVal, 2);
  // Starts as true so that the false afterwards must have been written by the call. An unknown
  // name is S_FALSE here, not an error.
  VARIANT_BOOL exists = VARIANT_TRUE;
  EXPECT_EQ(info->Exists(Bstr("Unknown").Get(), &exists), S_FALSE);
  EXPECT_EQ(exists, VARIANT_FALSE);
}

}  // namespace
}  // namespace targintftest
