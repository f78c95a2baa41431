// The trace, source code and paged trace sinks against a fake trace object, and the refresh
// period on a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/targdata/TraceEventSinkImpl.h"
#include "framework/targdata/TraceUseCaseRefreshPeriod.h"
#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

// The host's trace object: the trace and source code events, and the paged trace events when
// it has them.
class CFakeTraceObject : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl {
 public:
  explicit CFakeTraceObject(bool paged) {
    if (!paged) pagedOff = true;
  }
  BEGIN_COM_MAP(CFakeTraceObject)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (pagedOff && iid == IID_IPagedTraceEvtSink) {
      if (point) *point = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    return ConnectionPointContainerImpl::FindConnectionPoint(iid, point);
  }
  bool pagedOff = false;
  platform::EventSource<ITraceEvtSinkEx> trace{this};
  platform::EventSource<ISrcCodeEvt> source{this};
  platform::EventSource<IPagedTraceEvtSink> paged{this};
};

class CTraceRecorder : public CTraceEventSinkExImpl {
 public:
  std::vector<std::string> calls;

 protected:
  void _OnRefresh(ULONG a, ULONG b) override { calls.push_back(platform::Format("refresh %u %u", a, b)); }
  void _OnStatusChanged(tagTRACESTATE s) override { calls.push_back(platform::Format("state %u", ULONG(s))); }
};

class CSourceRecorder : public CSrcCodeEvtImpl {
 public:
  std::vector<ULONG> refreshes;

 protected:
  void _OnRefresh(ULONG value) override { refreshes.push_back(value); }
};

class CPagedRecorder : public CPagedTraceEvtSinkImpl {
 public:
  std::vector<std::string> calls;

 protected:
  LONG _PagedTraceEvtSink_OnSizeChanged(int n) override {
    calls.push_back(platform::Format("size %d", n));
    return 7;
  }
  LONG _PagedTraceEvtSink_OnPageChanged(UINT page) override {
    calls.push_back(platform::Format("page %u", page));
    return E_ABORT;
  }
};

// A view that is a counted object of its own, as a host's view is.
class CCountedView : public platform::ObjectRoot, public CTraceEventSinkExImpl {
 public:
  BEGIN_COM_MAP(CCountedView)
  COM_INTERFACE_ENTRY(ITraceEvtSinkEx)
  END_COM_MAP()
  int refreshes = 0;

 protected:
  void _OnRefresh(ULONG, ULONG) override { ++refreshes; }
};

ComPtr<CFakeTraceObject> NewTraceObject(bool paged) {
  ComPtr<CFakeTraceObject> object;
  EXPECT_EQ(platform::CreateInstance(&object, paged), S_OK);
  return object;
}

TEST(TraceSinks, EventsReachTheirVirtuals) {
  auto traceObject = NewTraceObject(true);
  CTraceRecorder trace;
  CSourceRecorder source;
  CPagedRecorder paged;
  EXPECT_EQ(trace.SetConnectionPoint(traceObject->GetUnknown()), S_OK);
  EXPECT_EQ(source.SetConnectionPoint(traceObject->GetUnknown()), S_OK);
  EXPECT_EQ(paged.SetConnectionPoint(traceObject->GetUnknown()), S_OK);

  traceObject->trace.Fire([](ITraceEvtSinkEx* s) { return s->OnRefresh(1, 2); });
  traceObject->trace.Fire([](ITraceEvtSinkEx* s) { return s->OnStatusChanged(3); });
  traceObject->source.Fire([](ISrcCodeEvt* s) { return s->OnRefresh(4); });
  HRESULT sizeResult = S_FALSE, pageResult = S_FALSE;
  traceObject->paged.Fire([&](IPagedTraceEvtSink* s) { return sizeResult = s->OnSizeChanged(-5); });
  traceObject->paged.Fire([&](IPagedTraceEvtSink* s) { return pageResult = s->OnPageChanged(6); });

  EXPECT_EQ(trace.calls, (std::vector<std::string>{"refresh 1 2", "state 3"}));
  EXPECT_EQ(source.refreshes, std::vector<ULONG>{4});
  EXPECT_EQ(paged.calls, (std::vector<std::string>{"size -5", "page 6"}));
  EXPECT_EQ(sizeResult, 7);  // the paged sink answers what its virtuals return
  EXPECT_EQ(pageResult, E_ABORT);

  // Disconnecting: the paged sink answers the disconnect's result.
  EXPECT_EQ(trace.SetConnectionPoint(nullptr), S_OK);
  EXPECT_EQ(paged.SetConnectionPoint(nullptr), S_OK);
  EXPECT_EQ(traceObject->trace.SinkCount(), 0u);
  EXPECT_EQ(traceObject->paged.SinkCount(), 0u);
  EXPECT_EQ(traceObject->source.SinkCount(), 1u);
}

TEST(TraceSinks, ConnectionRules) {
  // Never connected: null does nothing and answers S_OK, for every kind.
  CTraceRecorder trace;
  CSourceRecorder source;
  CPagedRecorder paged;
  EXPECT_EQ(trace.SetConnectionPoint(nullptr), S_OK);
  EXPECT_EQ(source.SetConnectionPoint(nullptr), S_OK);
  EXPECT_EQ(paged.SetConnectionPoint(nullptr), S_OK);

  // A source without the paged point: the connect's failure, not connected; the other sinks
  // still answer S_OK.
  auto unpaged = NewTraceObject(false);
  EXPECT_EQ(paged.SetConnectionPoint(unpaged->GetUnknown()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(paged.IsConnected());
  ComPtr<CFakeTraceObject> plain;
  CSourceRecorder other;
  ComPtr<IUnknown> notASource;
  ASSERT_EQ(platform::CreateDispatchSink(
                IID_IDispatch, [](DISPID, DISPPARAMS*) { return S_OK; }, reinterpret_cast<IDispatch**>(&notASource)),
            S_OK);
  EXPECT_EQ(other.SetConnectionPoint(notASource.Get()), S_OK);
  EXPECT_FALSE(other.IsConnected());

  // Connecting to a second source leaves the first; a copy starts unconnected; assigning over
  // a connected sink ends its connection; destruction ends it too.
  auto first = NewTraceObject(true);
  auto second = NewTraceObject(true);
  ASSERT_EQ(trace.SetConnectionPoint(first->GetUnknown()), S_OK);
  ASSERT_EQ(trace.SetConnectionPoint(second->GetUnknown()), S_OK);
  EXPECT_EQ(first->trace.SinkCount(), 0u);
  EXPECT_EQ(second->trace.SinkCount(), 1u);
  {
    CTraceRecorder copy(trace);
    EXPECT_FALSE(copy.IsConnected());
    ASSERT_EQ(copy.SetConnectionPoint(first->GetUnknown()), S_OK);
    copy = trace;
    EXPECT_FALSE(copy.IsConnected());
    EXPECT_EQ(first->trace.SinkCount(), 0u);
    ASSERT_EQ(copy.SetConnectionPoint(first->GetUnknown()), S_OK);
  }
  EXPECT_EQ(first->trace.SinkCount(), 0u);
  EXPECT_EQ(second->trace.SinkCount(), 1u);
}

TEST(TraceSinks, ACountedViewIsHeldWhileConnected) {
  auto traceObject = NewTraceObject(true);
  ComPtr<CCountedView> view;
  ASSERT_EQ(platform::CreateInstance(&view), S_OK);
  ASSERT_EQ(view->SetConnectionPoint(traceObject->GetUnknown()), S_OK);
  traceObject->trace.Fire([](ITraceEvtSinkEx* s) { return s->OnRefresh(0, 0); });
  EXPECT_EQ(view->refreshes, 1);
  EXPECT_EQ(view->AddRef(), 3u);  // ours, the connection's, this one
  view->Release();
  ASSERT_EQ(view->SetConnectionPoint(nullptr), S_OK);
  EXPECT_EQ(view->AddRef(), 2u);
  view->Release();
}

// A clock the test moves.
class CFakeClock : public CZebClock {
 public:
  ULONGLONG Milliseconds() const override { return now; }
  ULONGLONG now = 1000000;
};

TEST(RefreshPeriod, ElapsesAfterItsSpanInEitherUnit) {
  struct Case {
    LONG period;
    int milliseconds;
    ULONGLONG notYet;
    ULONGLONG elapsed;
  };
  const Case cases[] = {{500, TRUE, 500, 501}, {500, FALSE, 500000, 500001}, {1, TRUE, 1, 2}};
  for (const Case& c : cases) {
    CFakeClock clock;
    CTraceUseCaseRefreshPeriod period(c.period, c.milliseconds, clock);
    EXPECT_TRUE(period.RefreshPeriodEnabled());
    EXPECT_EQ(period.GetRefreshPeriod(), c.period);
    clock.now += c.notYet;
    EXPECT_FALSE(period.RefreshPeriodElapsed()) << c.period << " " << c.milliseconds;
    clock.now += c.elapsed - c.notYet;
    EXPECT_TRUE(period.RefreshPeriodElapsed()) << c.period << " " << c.milliseconds;
    EXPECT_NEAR(double(period.GetRefreshSpan()) * 86400000.0, double(c.elapsed - 1), 0.01);

    // The same period again starts nothing new; a reset does.
    period.SetRefreshPeriod(c.period);
    EXPECT_TRUE(period.RefreshPeriodElapsed());
    period.ResetRefreshPeriod();
    EXPECT_FALSE(period.RefreshPeriodElapsed());
  }
}

TEST(RefreshPeriod, OffUnsetAndCopies) {
  CFakeClock clock;
  CTraceUseCaseRefreshPeriod unset(-1, TRUE, clock);
  EXPECT_EQ(unset.GetRefreshPeriod(), -1);
  EXPECT_FALSE(unset.RefreshPeriodEnabled());
  EXPECT_EQ(double(unset.GetLastRefreshTime()), 0.0);  // the zero date

  CTraceUseCaseRefreshPeriod period(500, TRUE, clock);
  EXPECT_GT(double(period.GetLastRefreshTime()), 40000.0);  // a date of this century
  clock.now += 10000;
  ASSERT_TRUE(period.RefreshPeriodElapsed());
  period.SetRefreshPeriod(0);  // off at once, the span kept
  EXPECT_FALSE(period.RefreshPeriodElapsed());
  EXPECT_FALSE(period.RefreshPeriodEnabled());
  EXPECT_NEAR(double(period.GetRefreshSpan()) * 86400000.0, 500.0, 0.01);
  period.SetRefreshPeriod(-3);
  EXPECT_FALSE(period.RefreshPeriodElapsed());

  // Switched on again: a new period starts now.
  period.SetRefreshPeriod(500);
  EXPECT_FALSE(period.RefreshPeriodElapsed());
  CTraceUseCaseRefreshPeriod copy(period);
  clock.now += 501;
  EXPECT_TRUE(copy.RefreshPeriodElapsed());
  EXPECT_EQ(copy.GetRefreshPeriod(), 500);
  EXPECT_TRUE(copy.IsMilliseconds());
}

}  // namespace
