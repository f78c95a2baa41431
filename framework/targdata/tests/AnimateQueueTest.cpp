// Refresh queues against the fake debug server: the period rules, finding and creating queues with
// every lock released once, the communication object in its queue, the wait for a busy object on
// an injected clock, and the settings in the XML and compound-file backings of krvutils.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/targdata/AnimateQueue.h"
#include "tests/support/FakeDebuggerHost.h"
#include "tests/support/SteppingClock.h"
#include "tests/support/TempDir.h"

using fakes::CFakeCommDebugServer;
using fakes::CFakeRegCommObject;
using platform::ComPtr;

namespace {

enum class Access { None, Running, Fast };

// A debug server whose core's target interface offers the given reading while running.
ComPtr<CFakeCommDebugServer> MakeServer(Access access) {
  ComPtr<CFakeCommDebugServer> server;
  EXPECT_EQ(platform::CreateInstance(&server), S_OK);
  ComPtr<fakes::CFakeTargIntf> target;
  EXPECT_EQ(platform::CreateInstance(&target), S_OK);
  target->capabilities = {{289, access == Access::Fast}, {278, access != Access::None}};
  server->targIntfObject = target->GetUnknown();
  return server;
}

IUnknown* Unknown(const ComPtr<CFakeCommDebugServer>& server) { return static_cast<IZEBExecutionQueue*>(server.Get()); }

TEST(AnimateQueue, CapabilitiesOfTheCoresTargetInterface) {
  struct Case {
    Access access;
    int fast, running;
    ULONG minimum;
  };
  for (const Case& c :
       {Case{Access::Fast, 1, 0, 25}, Case{Access::Running, 0, 1, 500}, Case{Access::None, 0, 0, 500}}) {
    auto server = MakeServer(c.access);
    CAnimateQueueHelper queue(Unknown(server));
    EXPECT_EQ(queue.HasFastRunningAccess(), c.fast);
    EXPECT_EQ(queue.HasRunningAccess(), c.running);
    queue.InitSettings(1, 0);
    queue.ChkPeriodRunning(0, CAnimateQueueHelper::kNoValue);
    EXPECT_EQ(queue.GetPeriod(TRUE), c.minimum);
  }
  // Without the access face (or any target interface) nothing is offered.
  ComPtr<CFakeCommDebugServer> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  CAnimateQueueHelper queue(Unknown(bare));
  EXPECT_EQ(queue.HasFastRunningAccess() + queue.HasRunningAccess(), 0);
  EXPECT_EQ(CAnimateQueueBaseHelper::GetTargetState(TRUE), TARGETSTATE_RUNNING);
  EXPECT_EQ(CAnimateQueueBaseHelper::GetTargetState(FALSE), TARGETSTATE_HALTED);
}

TEST(AnimateQueue, PeriodRules) {
  struct Case {
    const char* what;
    Access access;
    int running;  // which period
    ULONG start;
    int enabled;
    int steps;
    ULONG value;
    ULONG expected;
    int changed;
  };
  const ULONG none = CAnimateQueueHelper::kNoValue;
  const Case cases[] = {
      {"one fast step", Access::Fast, TRUE, 25, TRUE, 1, none, 50, 1},
      {"raised to the minimum", Access::Running, TRUE, 130, TRUE, 0, none, 500, 1},
      {"disabled is left alone", Access::Running, TRUE, 10, FALSE, 0, none, 10, 0},
      {"halted lowered to the maximum", Access::None, FALSE, 61234, TRUE, 0, none, 60000, 1},
      {"fast grid of 25", Access::Fast, TRUE, 25, TRUE, 0, 130, 125, 1},
      {"grid of 100", Access::Running, TRUE, 500, TRUE, 0, 1234, 1200, 1},
      {"halted steps of 100", Access::Fast, FALSE, 100, TRUE, 3, none, 400, 1},
      {"steps down never wrap", Access::Running, TRUE, 500, TRUE, -10, none, 500, 0},
      {"steps down while disabled stop at 0", Access::Running, TRUE, 250, FALSE, -5, none, 0, 1},
      {"same value unchanged", Access::Running, TRUE, 800, TRUE, 0, 800, 800, 0},
  };
  for (const Case& c : cases) {
    auto server = MakeServer(c.access);
    CAnimateQueueHelper queue(Unknown(server));
    queue.GetPeriod(c.running) = c.start;
    queue.GetPeriodEnableFlag(c.running) = c.enabled;
    const int changed = c.running ? queue.ChkPeriodRunning(c.steps, c.value) : queue.ChkPeriodHolded(c.steps, c.value);
    EXPECT_EQ(queue.GetPeriod(c.running), c.expected) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
  }
}

TEST(AnimateQueue, FindQueueMatchesPeriodsAndUnlocksTheOthers) {
  auto server = MakeServer(Access::Fast);
  const LONG other = server->AddRefreshQueue(250, 400);
  const LONG unreadable = server->AddRefreshQueue(250, 500);
  server->SetQueueUnreadable(unreadable);
  const LONG wanted = server->AddRefreshQueue(250, 500);
  {
    CAnimateQueueHelper queue(Unknown(server));
    EXPECT_EQ(queue.FindQueue(250, 500), wanted);
    EXPECT_EQ(server->Queue(wanted).locks, 1);  // kept for the caller
    EXPECT_EQ(server->Queue(other).locks, 0);
    EXPECT_EQ(server->Queue(unreadable).locks, 0);
    EXPECT_EQ(queue.FindQueue(100, 100), 0);
    EXPECT_EQ(queue.UnlockQueue(wanted), 0);
  }

  // Without fast running access the running period counts as 0: a queue matches on its halted
  // period alone, and only when no running period is wanted.
  auto slow = MakeServer(Access::Running);
  const LONG first = slow->AddRefreshQueue(250, 500);
  CAnimateQueueHelper queue(Unknown(slow));
  EXPECT_EQ(queue.FindQueue(250, 500), 0);
  EXPECT_EQ(queue.FindQueue(0, 500), first);
  queue.UnlockQueue(first);
  EXPECT_EQ(slow->Queue(first).locks, 0);
  EXPECT_EQ(slow->overUnlocks, 0);
}

TEST(AnimateQueue, ApplyingSettingsSharesQueuesAndReleasesEveryLockOnce) {
  auto server = MakeServer(Access::Fast);
  LONG handle = 0;
  {
    CAnimateQueueHelper first(Unknown(server));
    ASSERT_EQ(first.InitQueue(250, 500), 1);
    handle = first.GetObj();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(server->Queue(handle).running, 250u);
    EXPECT_EQ(server->Queue(handle).halted, 500u);
    EXPECT_EQ(server->Queue(handle).kind, 4);
    EXPECT_EQ(server->Queue(handle).flags, 2);

    CAnimateQueueHelper second(Unknown(server));
    ASSERT_EQ(second.InitQueue(250, 500), 1);  // found, not created
    EXPECT_EQ(second.GetObj(), handle);
    EXPECT_EQ(server->QueueCount(), 1u);
    EXPECT_EQ(server->Queue(handle).locks, 2);

    // Copies share the handle without a lock of their own.
    {
      CAnimateQueueHelper copy(second);
      CAnimateQueueHelper assigned;
      assigned = first;
      EXPECT_EQ(copy.GetObj(), handle);
      EXPECT_EQ(assigned.GetObj(), handle);
    }
    EXPECT_EQ(server->Queue(handle).locks, 2);

    // Attaching to the same queue again keeps the count: the new lock replaces the old one.
    ASSERT_EQ(second.ApplySettingsToQueue(), 1);
    EXPECT_EQ(server->Queue(handle).locks, 2);

    // No period wanted: the queue is freed.
    EXPECT_EQ(second.InitSettings(0, 0), 0);
    EXPECT_EQ(second.ApplySettingsToQueue(), 0);
    EXPECT_FALSE(second.IsQueueActive());
    EXPECT_EQ(server->Queue(handle).locks, 1);

    // Other periods: another queue.
    EXPECT_EQ(second.InitQueue(1000, 0), 1);
    EXPECT_NE(second.GetObj(), handle);
    EXPECT_EQ(server->QueueCount(), 2u);
  }
  EXPECT_EQ(server->Queue(handle).locks, 0);
  EXPECT_EQ(server->Queue(handle + 1).locks, 0);
  EXPECT_EQ(server->overUnlocks, 0);

  // A queue whose periods cannot be set is unlocked and not kept; none can be created at all.
  server->failSetPeriod = true;
  CAnimateQueueHelper failing(Unknown(server));
  EXPECT_EQ(failing.InitQueue(50, 700), 0);
  EXPECT_FALSE(failing.IsQueueActive());
  EXPECT_EQ(server->Queue(handle + 2).locks, 0);
  server->failSetPeriod = false;
  server->createQueues = false;
  EXPECT_EQ(failing.InitQueue(75, 700), 0);
}

TEST(AnimateQueue, PeriodsOfTheQueueAndWhileDisconnected) {
  auto server = MakeServer(Access::None);
  CAnimateQueueHelper queue(Unknown(server));
  ASSERT_EQ(queue.InitQueue(250, 300), 1);
  // Without reading while running only the halted period reaches the queue.
  const LONG handle = queue.GetObj();
  EXPECT_EQ(server->Queue(handle).running, 0u);
  EXPECT_EQ(server->Queue(handle).halted, 300u);
  EXPECT_EQ(queue.GetQueuePeriod(0), 1);
  EXPECT_EQ(queue.GetPeriod(FALSE), 300u);
  EXPECT_EQ(queue.GetPeriod(TRUE), 0u);
  EXPECT_EQ(queue.GetPeriodEnableFlag(TRUE), 0);

  EXPECT_EQ(queue.SetQueueHoldedPeriod(0, 0), 1);  // disables the halted period
  EXPECT_EQ(server->Queue(handle).halted, 0u);
  EXPECT_EQ(queue.GetPeriodEnableFlag(FALSE), 0);
  EXPECT_EQ(queue.SetQueueHoldedPeriod(700, 0), 1);
  queue.Atach(queue.Detach());  // caches the queue's periods
  server->targetConnected = FALSE;
  server->SetQueueUnreadable(handle);
  EXPECT_EQ(queue.GetQueuePeriodHoldedState(0), 700u);  // the cached period
  server->targetConnected = TRUE;
  EXPECT_EQ(queue.GetQueuePeriodHoldedState(0), 0u);  // asked, and the queue cannot answer
}

class AnimateObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = MakeServer(Access::Fast);
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&other_), S_OK);
    queue_.SetDebugSrvUnknown(Unknown(server_));
    ASSERT_EQ(queue_.InitQueue(100, 200), 1);
    handle_ = queue_.GetObj();
  }
  static IUnknown* Obj(const ComPtr<CFakeRegCommObject>& o) { return static_cast<IZEBCommObject*>(o.Get()); }
  std::vector<std::pair<IUnknown*, LONG>> InQueue() {
    std::vector<std::pair<IUnknown*, LONG>> list;
    for (auto& [object, mode] : server_->Queue(handle_).objects) list.emplace_back(object.Get(), mode);
    return list;
  }

  ComPtr<CFakeCommDebugServer> server_;
  ComPtr<CFakeRegCommObject> object_, other_;
  CAnimateQueueHelper queue_;
  LONG handle_ = 0;
};

TEST_F(AnimateObjectTest, ObjectInItsQueue) {
  {
    CAnimateObjectHelper refresh(Unknown(server_));
    EXPECT_EQ(refresh.AddCommObjToQueue(), 0);  // no object, no queue
    ASSERT_EQ(refresh.PrepareCommObj(Obj(object_), tagQUEUE_OBJ_EXEC_MODE(3)), 1);
    EXPECT_EQ(refresh.AddCommObjToQueue(), 0);  // no queue yet
    refresh.CopyTo(handle_, TRUE, TRUE);
    EXPECT_EQ(server_->Queue(handle_).locks, 2);
    EXPECT_EQ(InQueue(), (std::vector<std::pair<IUnknown*, LONG>>{{Obj(object_), 3}}));
    EXPECT_EQ(refresh.IsQueueWorking(), 1);
    EXPECT_EQ(refresh.PrepareCommObj(Obj(other_), tagQUEUE_OBJ_EXEC_MODE(1)), 0);  // queued: refused

    refresh.CopyTo(handle_, TRUE, TRUE);  // queued in this queue already: nothing happens
    EXPECT_EQ(server_->Queue(handle_).locks, 2);
    EXPECT_EQ(refresh.AddCommObjToQueue(Obj(object_), tagQUEUE_OBJ_EXEC_MODE(3)), 1);
    EXPECT_EQ(InQueue().size(), 1u);
    EXPECT_EQ(refresh.AddCommObjToQueue(Obj(other_), tagQUEUE_OBJ_EXEC_MODE(5)), 1);  // replaces
    EXPECT_EQ(InQueue(), (std::vector<std::pair<IUnknown*, LONG>>{{Obj(other_), 5}}));

    {
      CAnimateObjectHelper copy(refresh);  // its end leaves the queue to the original
    }
    EXPECT_EQ(InQueue().size(), 1u);
    EXPECT_EQ(server_->Queue(handle_).locks, 2);

    // CopyFrom hands the lock to the caller and takes the object out.
    const LONG handed = refresh.CopyFrom();
    EXPECT_EQ(handed, handle_);
    EXPECT_TRUE(InQueue().empty());
    EXPECT_EQ(server_->Queue(handle_).locks, 2);
    refresh.CopyToAndInsertAlways(handed, FALSE);  // takes that lock back over
    EXPECT_EQ(InQueue().size(), 1u);
    EXPECT_EQ(server_->Queue(handle_).locks, 2);
  }
  // The end of the helper took the object out and released its lock and reference.
  EXPECT_TRUE(InQueue().empty());
  EXPECT_EQ(server_->Queue(handle_).locks, 1);
  EXPECT_EQ(object_->AddRef(), 2u);
  object_->Release();
  EXPECT_EQ(server_->overUnlocks, 0);
}

int g_pumps = 0;

TEST_F(AnimateObjectTest, BusyObjectIsAddedAfterThreeSeconds) {
  CSteppingClock clock;
  CAnimateObjectHelper::SetMessagePump([] { ++g_pumps; });
  CAnimateObjectHelper refresh(Unknown(server_));
  refresh.SetClock(clock);
  refresh.CopyTo(handle_, TRUE, FALSE);
  object_->busyInQueue = TRUE;
  ASSERT_EQ(refresh.PrepareCommObj(Obj(object_), tagQUEUE_OBJ_EXEC_MODE(2)), 1);
  g_pumps = 0;
  const ULONGLONG start = clock.now;
  EXPECT_EQ(refresh.AddCommObjToQueue(), 1);
  EXPECT_EQ(clock.now - start, 3000u);
  EXPECT_EQ(g_pumps, 12);  // one pass of the messages per 250 ms pause
  EXPECT_EQ(InQueue().size(), 1u);
  CAnimateObjectHelper::SetMessagePump(nullptr);
}

class AnimateQueueStorageTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
  }
  TempDir files_;
};

TEST_F(AnimateQueueStorageTest, SettingsRoundTripInXmlAndCompoundFiles) {
  for (tagZEBStorageType type : {ZEBStorageXml, ZEBStorageStruct}) {
    const std::string path = files_.File(type == ZEBStorageXml ? "queue.xml" : "queue.stg");
    auto server = MakeServer(Access::Fast);
    {
      CAnimateQueueHelper queue(Unknown(server));
      ASSERT_EQ(queue.InitQueue(275, 900), 1);
      CZEBLegacyStorageWrapper file;
      ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), TRUE, FALSE, type));
      EXPECT_EQ(queue.WriteToProfile(file), 1);
      EXPECT_EQ(queue.WriteToStorage(7, file), 1);
      file.FullSave();
    }
    CZEBLegacyStorageWrapper file;
    ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), FALSE, FALSE, type));
    {
      CAnimateQueueHelper restored(Unknown(server));
      ASSERT_EQ(restored.ReadFromProfile(file), 1) << path;
      EXPECT_EQ(restored.GetPeriod(TRUE), 275u);
      EXPECT_EQ(restored.GetPeriod(FALSE), 900u);
      EXPECT_TRUE(restored.IsQueueActive());  // connected: applied

      CAnimateQueueHelper indexed(Unknown(server));
      indexed.SetDoNotApplyAfterReadFromProfileFlag(TRUE);
      EXPECT_EQ(indexed.ReadFromStorage(7, file, TRUE), 1);
      EXPECT_EQ(indexed.GetPeriod(TRUE), 275u);
      EXPECT_FALSE(indexed.IsQueueActive());                  // not applied
      EXPECT_EQ(indexed.ReadFromStorage(8, file, FALSE), 0);  // no such entries
      EXPECT_EQ(indexed.RemoveStorageEntries(7, file), 1);
      EXPECT_FALSE(file.ExistEntry("RunningPeriod7"));
      EXPECT_EQ(indexed.ReadFromStorage(7, file, FALSE), 0);

      // Without a queue to read, writing the profile removes the settings.
      CAnimateQueueHelper idle(Unknown(server));
      EXPECT_EQ(idle.WriteToProfile(file), 0);
      CZEBLegacyStorageWrapper key;
      EXPECT_FALSE(key.OpenExisting("AnimateQueue", file, TRUE)) << path;
    }
    CZEBLegacyStorageWrapper empty;
    CAnimateQueueHelper none(Unknown(server));
    EXPECT_EQ(none.ReadFromProfile(empty), 0);  // a wrapper without storage opens nothing
    EXPECT_EQ(server->overUnlocks, 0);
  }
}

}  // namespace
