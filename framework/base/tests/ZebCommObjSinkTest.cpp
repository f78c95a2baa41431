// The communication-object sink against an event source of the component runtime, and the
// reset-event firer against a fake host object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/comext/ZebCommObjSink.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

class CRecordingSink : public CZebCommObjSink {
 public:
  void NotifyCommObjProccessed(IUnknown* obj, LONG value, LONG flag) override {
    calls.push_back(platform::Format("processed %d %d %d", obj == expected ? 1 : 0, value, flag));
  }
  void NotifyCommObjRemoved(IUnknown* obj, LONG value) override {
    calls.push_back(platform::Format("removed %d %d", obj == expected ? 1 : 0, value));
  }
  IUnknown* expected = nullptr;
  std::vector<std::string> calls;
};

// Waits (bounded) until done() holds.
template <class F>
bool WaitFor(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

ComPtr<fakes::CFakeCommObject> NewCommObject() {
  ComPtr<fakes::CFakeCommObject> object;
  EXPECT_EQ(platform::CreateInstance(&object), S_OK);
  return object;
}

TEST(CommObjSink, EventsReachTheHandlersWithTheirParameterTypes) {
  auto source = NewCommObject();
  CRecordingSink sink;
  sink.expected = source->GetUnknown();
  ASSERT_EQ(sink.AdviseSource(source->GetUnknown()), 1);
  EXPECT_TRUE(sink.IsConnected());

  EXPECT_EQ(source->FireProcessed(7, true), 1u);
  EXPECT_EQ(source->FireProcessed(8, false), 1u);
  EXPECT_EQ(source->FireRemoved(9), 1u);
  // A number in the flag's place arrives as a boolean.
  EXPECT_EQ(source->events_.Fire(DISPID_NotifyCommObjProccessed, source->GetUnknown(), LONG{1}, LONG{5}), 1u);
  // An event without a handler is accepted and calls nothing.
  EXPECT_EQ(source->events_.Fire(3, source->GetUnknown(), LONG{1}), 1u);
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"processed 1 7 -1", "processed 1 8 0", "removed 1 9", "processed 1 1 -1"}));

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(sink.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink.calls.size(), 4u);
}

TEST(CommObjSink, IdentityOfTheSink) {
  CZebCommObjSink sink;
  void* out = nullptr;
  for (const IID& iid : {IID_IUnknown, IID_IDispatch, DIID__ZebCommObjectEvents}) {
    EXPECT_EQ(sink.QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDispatch*>(&sink));
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  }
  EXPECT_EQ(sink.QueryInterface(IID_NULL, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sink.QueryInterface(IID_IServiceProvider, &out), E_NOINTERFACE);
  EXPECT_EQ(sink.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(sink.AddRef(), 1u);
  EXPECT_EQ(sink.Release(), 1u);
}

// A source that fires from a thread of its own while the sink's owner goes away: the sink waits
// for the call in progress, which still finds the owner whole.
TEST(CommObjSink, DestructionWaitsForAnEventInProgress) {
  auto source = NewCommObject();
  std::atomic<int> stage{0};
  struct CSlowSink : CZebCommObjSink {
    std::atomic<int>* stage = nullptr;
    std::string owned = "alive";
    void NotifyCommObjRemoved(IUnknown*, LONG) override {
      stage->store(1);
      EXPECT_TRUE(WaitFor([&] { return stage->load() >= 2; }));
      EXPECT_EQ(owned, "alive");
      stage->store(3);
    }
    ~CSlowSink() override { EndEvents(); }
  };
  auto* sink = new CSlowSink;
  sink->stage = &stage;
  ASSERT_EQ(sink->AdviseSource(source->GetUnknown()), 1);
  std::thread firing([&] { source->FireRemoved(1); });
  ASSERT_TRUE(WaitFor([&] { return stage.load() == 1; }));
  std::thread ending([&] { delete sink; });
  // The owner is being destroyed: it has disconnected and waits for the handler.
  EXPECT_TRUE(WaitFor([&] { return source->SinkCount() == 0; }));
  stage.store(2);
  firing.join();
  ending.join();
  EXPECT_EQ(stage.load(), 3);
  EXPECT_EQ(source->SinkCount(), 0u);
}

TEST(CommObjSink, OneSourceAtATimeAndDisconnectOnDestruction) {
  auto first = NewCommObject();
  auto second = NewCommObject();
  {
    CRecordingSink sink;
    EXPECT_EQ(sink.UnadviseSource(), 1);  // never connected
    ASSERT_EQ(sink.AdviseSource(first->GetUnknown()), 1);
    ASSERT_EQ(sink.AdviseSource(second->GetUnknown()), 1);
    EXPECT_EQ(first->SinkCount(), 0u);  // advising again ended the first connection
    EXPECT_EQ(second->SinkCount(), 1u);
    EXPECT_EQ(sink.GetSource(), second->GetUnknown());

    // A copy is not connected; assigning over a connected sink ends its own connection.
    CRecordingSink copy(sink);
    EXPECT_FALSE(copy.IsConnected());
    EXPECT_EQ(copy.UnadviseSource(), 1);
    EXPECT_EQ(second->SinkCount(), 1u);
    ASSERT_EQ(copy.AdviseSource(first->GetUnknown()), 1);
    copy = sink;
    EXPECT_EQ(first->SinkCount(), 0u);
    EXPECT_FALSE(copy.IsConnected());

    EXPECT_EQ(sink.UnadviseSource(), 1);
    EXPECT_FALSE(sink.IsConnected());
    EXPECT_EQ(second->SinkCount(), 0u);
    ASSERT_EQ(sink.AdviseSource(second->GetUnknown()), 1);
  }
  EXPECT_EQ(second->SinkCount(), 0u);  // the destructor disconnected

  // Sources without the connection point, and no source at all.
  ComPtr<fakes::CFakeExprClipboard> noEvents;
  ASSERT_EQ(platform::CreateInstance(&noEvents), S_OK);
  CRecordingSink sink;
  EXPECT_EQ(sink.AdviseSource(noEvents->GetUnknown()), 0);
  EXPECT_EQ(sink.AdviseSource(nullptr), 0);
  EXPECT_FALSE(sink.IsConnected());
}

TEST(ResetEventFirer, WithoutTheInterfaceNothingIsRaised) {
  ComPtr<fakes::CFakeExprClipboard> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  for (IUnknown* object : {static_cast<IUnknown*>(nullptr), other->GetUnknown()}) {
    CZebFireResetEvent firer(object, TRUE);
    EXPECT_EQ(firer.FireResetEvent(tagRESETTYPE(1), 2), E_NOINTERFACE);
    EXPECT_EQ(firer.FireLastStoredEvent(), E_NOINTERFACE);
  }  // and the destructor raises nothing (there is nothing to reach)
}

TEST(ResetEventFirer, KindsValuesAndTheScopeEnd) {
  ComPtr<fakes::CFakeResetEventHost> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  {
    CZebFireResetEvent firer(host->GetUnknown(), TRUE);
    EXPECT_EQ(firer.FireResetEvent(tagRESETTYPE(3), 42), S_OK);
    host->result = E_ACCESSDENIED;
    EXPECT_EQ(firer.FireLastStoredEvent(), E_ACCESSDENIED);  // the host's result
    host->result = S_OK;
    EXPECT_EQ(host->events, (std::vector<std::pair<LONG, LONG>>{{3, 42}, {99, 0}}));
  }
  EXPECT_EQ(host->events, (std::vector<std::pair<LONG, LONG>>{{3, 42}, {99, 0}, {5, 0}}));  // once

  host->events.clear();
  { CZebFireResetEvent quiet(host->GetUnknown(), FALSE); }
  EXPECT_TRUE(host->events.empty());
}

}  // namespace
