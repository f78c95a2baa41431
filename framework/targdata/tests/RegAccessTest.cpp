// Synchronous immediate execution and the register word access, against a fake debug server
// whose communication thread processes the queued objects and fires their events from its own
// thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/targdata/RegAccess.h"
#include "tests/support/FakeDebuggerHost.h"
#include "tests/support/SteppingClock.h"

using platform::ComPtr;

namespace {

// The execution base with its object in the test's hands.
class CExec : public CSyncExecImmediateCommObj {
 public:
  using CSyncExecImmediateCommObj::AttachCommObj;
  using CSyncExecImmediateCommObj::CSyncExecImmediateCommObj;
  using CSyncExecImmediateCommObj::GetCommObj;
};

class SyncExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
  }
  IUnknown* Server() { return static_cast<IZEBExecutionQueue*>(server_.Get()); }
  // The object for exec, with a reference of its own.
  void Attach(CExec& exec) {
    object_->AddRef();
    exec.AttachCommObj(object_->GetUnknown());
    exec.SetDebugSrv(Server());
  }
  // Waits (bounded) until the object's sink is gone.
  bool SinkGone() {
    for (int i = 0; i < 1000 && object_->SinkCount() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return object_->SinkCount() == 0;
  }
  ComPtr<fakes::CFakeCommDebugServer> server_;
  ComPtr<fakes::CFakeRegCommObject> object_;
};

TEST_F(SyncExecTest, AWaitingCallCompletesOnTheCommunicationThread) {
  CExec exec;
  EXPECT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE), E_FAIL);  // no object yet
  Attach(exec);
  for (int round = 0; round < 20; ++round)
    ASSERT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(3), TRUE), S_OK) << round;
  EXPECT_EQ(server_->ProcessedModes(), std::vector<LONG>(20, 3));
  EXPECT_TRUE(SinkGone());  // the removal ended the connection
  const auto calls = object_->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "attached");
  EXPECT_EQ(calls[1], "queued");
  EXPECT_EQ(calls[2], "unqueued");

  // Without waiting the object is queued and let go.
  EXPECT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(4), FALSE), S_OK);
  EXPECT_EQ(exec.GetCommObj(), nullptr);
  EXPECT_TRUE(server_->WaitProcessed(21));
  EXPECT_EQ(object_->Calls().back(), "detached");
}

TEST_F(SyncExecTest, ASecondCallWhileQueuedRequeuesAfterTheRemoval) {
  CExec exec;
  Attach(exec);
  server_->SetProcessing(false);
  ASSERT_EQ(exec.InsertToExecImmediate(tagQUEUE_OBJ_EXEC_MODE(7)), S_OK);
  ASSERT_EQ(exec.InsertToExecImmediate(tagQUEUE_OBJ_EXEC_MODE(8)), S_OK);  // remembered, not queued twice
  EXPECT_EQ(server_->QueuedCount(), 1u);
  server_->SetProcessing(true);
  ASSERT_TRUE(server_->WaitProcessed(2));
  EXPECT_EQ(server_->ProcessedModes(), (std::vector<LONG>{7, 8}));
  EXPECT_EQ(server_->QueuedCount(), 2u);
  EXPECT_TRUE(SinkGone());
}

TEST_F(SyncExecTest, WaitsThatGiveUp) {
  struct Case {
    const char* what;
    std::function<void(fakes::CFakeCommDebugServer&)> arrange;
    int slices;  // of 50 ms before the wait gives up
  };
  const Case cases[] = {
      {"target disconnected", [](auto& s) { s.targetConnected = FALSE; }, 1},
      {"thread stalled", [](auto& s) { s.threadStalled = true; }, 1},
      {"thread gone", [](auto& s) { s.threadAlive = FALSE; }, 0},
      {"thread without the check",
       [](auto& s) {
         s.offerCommThread = false;
         s.offerTargetState = false;
       },
       601},
  };
  for (const Case& c : cases) {
    SetUp();
    server_->SetProcessing(false);
    c.arrange(*server_);
    CSteppingClock clock;
    CExec exec(clock);
    Attach(exec);
    EXPECT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE), RPC_E_TIMEOUT) << c.what;
    EXPECT_EQ(clock.slices, c.slices) << c.what;
    EXPECT_EQ(object_->SinkCount(), 1u) << c.what;  // still queued: the removal disconnects later
    server_->SetProcessing(true);
    EXPECT_TRUE(server_->WaitProcessed(1));
    EXPECT_TRUE(SinkGone()) << c.what;
  }
}

TEST_F(SyncExecTest, QueueRefusals) {
  CExec exec;
  Attach(exec);
  server_->addResult = E_ACCESSDENIED;
  EXPECT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE), E_ACCESSDENIED);
  EXPECT_EQ(object_->SinkCount(), 0u);
  server_->addResult = S_OK;
  EXPECT_EQ(exec.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE), S_OK);  // not stuck as "queued"

  // A debug server without a queue.
  CExec lone;
  object_->AddRef();
  lone.AttachCommObj(object_->GetUnknown());
  lone.SetDebugSrv(object_->GetUnknown());
  EXPECT_EQ(lone.ExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0), TRUE), E_FAIL);
  lone.SetDebugSrv(nullptr);
  EXPECT_EQ(lone.InsertToExecImmediate(tagQUEUE_OBJ_EXEC_MODE(0)), E_FAIL);
}

class RegAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&server_), S_OK); }
  IUnknown* Server() { return static_cast<IZEBExecutionQueue*>(server_.Get()); }
  ComPtr<fakes::CFakeCommDebugServer> server_;
};

TEST_F(RegAccessTest, ReadsAndWritesThroughTheQueue) {
  CRegAccess access;
  access.SetSink(Server(), FALSE);  // the target is connected: the object is made
  ASSERT_EQ(server_->kinds, std::vector<unsigned int>{1});
  server_->SetRegister(0xF0000010, 0xCAFE);

  ULONG value = 0;
  ASSERT_EQ(access.ReadRegister(0xF0000010, &value), READRES_READ);
  EXPECT_EQ(value, 0xCAFEu);
  EXPECT_EQ(access.WriteRegister(0xF0000014, 0x1234, 1), 1);
  EXPECT_EQ(access.WriteRegister(0xF0000018, 0x5678, 0), 1);
  EXPECT_EQ(server_->Register(0xF0000014), 0x1234u);
  EXPECT_EQ(server_->ProcessedModes(), (std::vector<LONG>{0, 5, 2}));

  // Statuses: the three of success, any other fails.
  for (HRESULT status : {HRESULT(0x00040400), HRESULT(0x00040402)}) {
    server_->accessStatus = status;
    EXPECT_EQ(access.ReadRegister(0xF0000010, &value), READRES_READ);
  }
  server_->accessStatus = HRESULT(0x00040401);
  value = 7;
  EXPECT_EQ(access.ReadRegister(0xF0000010, &value), READRES_NOTARGET);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(access.WriteRegister(0xF0000010, 1, 0), 0);
  server_->accessStatus = S_OK;

  // A refused address fails before anything is queued.
  server_->made.back()->addressAnswer = 1;
  const size_t before = server_->ProcessedModes().size();
  EXPECT_EQ(access.ReadRegister(0xF0000010, &value), READRES_NOTARGET);
  EXPECT_EQ(server_->ProcessedModes().size(), before);
}

TEST_F(RegAccessTest, States) {
  CRegAccess access;
  ULONG value = 0;
  EXPECT_EQ(access.ReadRegister(0, &value), READRES_NOTARGET);  // no debug server

  server_->targetConnected = FALSE;
  access.SetSink(Server(), FALSE);  // not connected: no object yet
  EXPECT_TRUE(server_->kinds.empty());
  EXPECT_EQ(access.ReadRegister(0, &value), READRES_NOTARGET);
  access.Connect(TRUE);
  EXPECT_EQ(server_->kinds.size(), 1u);
  server_->targetConnected = TRUE;
  EXPECT_EQ(access.ReadRegister(0, &value), READRES_READ);

  // A copy has its own lock and the same object; SetSink(null) goes back to the start. The
  // copy takes over once the original's execution has ended (its removal arrived): the two
  // share one object, whose events carry no caller.
  auto& object = *server_->made.back();
  for (int i = 0; i < 2000 && object.SinkCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(object.SinkCount(), 0u);
  CRegAccess copy(access);
  EXPECT_EQ(copy.WriteRegister(8, 9, 0), 1);
  EXPECT_EQ(copy.GetLastValue(), 9u);
  access.SetSink(nullptr, TRUE);
  EXPECT_EQ(access.ReadRegister(0, &value), READRES_NOTARGET);
  EXPECT_EQ(copy.ReadRegister(8, &value), READRES_READ);
  EXPECT_EQ(value, 9u);
}

}  // namespace
