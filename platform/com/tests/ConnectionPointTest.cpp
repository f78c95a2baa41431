// Connection points with custom and dispatch event interfaces.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/tests/TestInterfaces.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// Exercises event delivery from one source object to connected sinks through COM connection
// points. The ticker owns a custom-interface source and a dispatch source, and a single Add fires
// both. A test therefore connects sinks with Advise, calls Add and compares what the sinks
// recorded. The cookie that Advise fills in is what Unadvise later needs to end the connection.
// The fixture creates a new ticker for each test, so cookies and connections do not carry over.
class CTicker : public platform::ObjectRoot, public ICounter, public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CTicker)
    COM_INTERFACE_ENTRY(ICounter)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT Add(LONG n) override {
    ticks_.Fire([&](ITickEvents* sink) { return sink->OnTick(n); });
    // Goes out as DISPID 7, the id under which CDispSink's table lists OnTick. The arguments are
    // given in declaration order here and reach a sink reversed in rgvarg.
    dispTicks_.Fire(7, n, "tick");
    return S_OK;
  }
  HRESULT get_Value(LONG* v) override {
    *v = 0;
    return S_OK;
  }
  // Each source takes the owning object and accounts for one connection point, which is why the
  // enumeration in RefusalsAndLookups finds two.
  platform::EventSource<ITickEvents> ticks_{this};
  platform::DispEventSource dispTicks_{this, DIID_DTickEvents};
};

class CTickSink : public platform::ObjectRoot, public ITickEvents {
 public:
  BEGIN_COM_MAP(CTickSink)
    COM_INTERFACE_ENTRY(ITickEvents)
  END_COM_MAP()
  HRESULT OnTick(LONG n) override {
    received.push_back(n);
    // Runs after the value is stored, so a sink that disconnects itself here still keeps the tick
    // that triggered it.
    if (onTick) onTick();
    return S_OK;
  }
  std::vector<LONG> received;
  std::function<void()> onTick;
};

// A dispatch event sink whose handlers are named in its own table.
class CDispSink : public platform::ObjectRoot, public platform::DispEventSinkImpl<CDispSink> {
 public:
  BEGIN_COM_MAP(CDispSink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(DIID_DTickEvents, IDispatch)
  END_COM_MAP()
  HRESULT OnTick(LONG n, BSTR text) {
    seen.push_back(platform::Format("%ld %s", n, platform::BstrToUtf8(text).c_str()));
    return S_OK;
  }
  std::vector<std::string> seen;
};

}  // namespace

KRV_DISPATCH_TABLE(CDispSink) {
  // A local static is built once, on first use, and then shared by all CDispSink objects. The id
  // has to match the one CTicker fires.
  static const platform::DispatchTable table{platform::DispMethod("OnTick", 7, &CDispSink::OnTick)};
  return table;
}

namespace {

class ConnectionPointTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&ticker_), S_OK); }
  IUnknown* Container() { return ticker_->GetUnknown(); }
  ComPtr<CTicker> ticker_;
};

TEST_F(ConnectionPointTest, TwoSinksOneUnadvisesItselfWhileCalled) {
  ComPtr<CTickSink> first, second;
  ASSERT_EQ(platform::CreateInstance(&first), S_OK);
  ASSERT_EQ(platform::CreateInstance(&second), S_OK);
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(platform::Advise(Container(), first->GetUnknown(), IID_ITickEvents, &firstCookie), S_OK);
  ASSERT_EQ(platform::Advise(Container(), second->GetUnknown(), IID_ITickEvents, &secondCookie), S_OK);
  EXPECT_EQ(firstCookie, 1u);
  EXPECT_EQ(secondCookie, 2u);
  // Unadvise runs from inside Fire, while the source is still delivering. The removal must not
  // disturb delivery to the second sink. The lambda captures by reference, so firstCookie itself
  // is reset.
  first->onTick = [&] { EXPECT_EQ(platform::Unadvise(Container(), IID_ITickEvents, &firstCookie), S_OK); };

  ticker_->Add(1);
  ticker_->Add(2);
  // Add(1) reaches first, which then leaves, and goes on to second. Add(2) finds only second,
  // hence {1} here and {1, 2} below.
  EXPECT_EQ(first->received, std::vector<LONG>{1});
  EXPECT_EQ(second->received, (std::vector<LONG>{1, 2}));
  EXPECT_EQ(firstCookie, platform::kCookieNotConnected);
  EXPECT_EQ(ticker_->ticks_.SinkCount(), 1u);

  // The free slot is used again.
  DWORD again = 0;
  ASSERT_EQ(platform::Advise(Container(), first->GetUnknown(), IID_ITickEvents, &again), S_OK);
  EXPECT_EQ(again, 1u);
  ComPtr<IEnumConnections> connections;
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(ticker_->FindConnectionPoint(IID_ITickEvents, &point), S_OK);
  ASSERT_EQ(point->EnumConnections(&connections), S_OK);
  CONNECTDATA data[3] = {};
  ULONG fetched = 0;
  // Three connections are asked for and two exist, so Next hands over those two and signals the
  // shortfall with S_FALSE.
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  // The sum 1 + 2 covers both cookies without depending on the order of enumeration.
  EXPECT_EQ(data[0].dwCookie + data[1].dwCookie, 3u);
  // Next hands out each pUnk with a reference that the caller owns, so it has to be released here.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
}

TEST_F(ConnectionPointTest, DispatchEventsReachEverySink) {
  std::vector<std::string> calls;
  auto handler = [&](const char* who) {
    // The name is captured by value because the returned lambda outlives this call's parameter;
    // calls outlives both sinks' use and is captured by reference.
    return [&calls, who](DISPID id, DISPPARAMS* p) {
      // Arguments arrive in reverse order.
      calls.push_back(platform::Format("%s:%ld:%ld:%s", who, id, p->rgvarg[1].lVal,
                                       platform::BstrToUtf8(p->rgvarg[0].bstrVal).c_str()));
      return S_OK;
    };
  };
  ComPtr<IDispatch> a, b;
  ASSERT_EQ(platform::CreateDispatchSink(DIID_DTickEvents, handler("a"), &a), S_OK);
  ASSERT_EQ(platform::CreateDispatchSink(DIID_DTickEvents, handler("b"), &b), S_OK);
  DWORD ca, cb;
  ASSERT_EQ(platform::Advise(Container(), a, DIID_DTickEvents, &ca), S_OK);
  ASSERT_EQ(platform::Advise(Container(), b, DIID_DTickEvents, &cb), S_OK);
  ticker_->Add(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:7:5:tick", "b:7:5:tick"}));

  // A sink with a table; events it does not list are accepted and ignored.
  ComPtr<CDispSink> tableSink;
  ASSERT_EQ(platform::CreateInstance(&tableSink), S_OK);
  DWORD cs;
  ASSERT_EQ(platform::Advise(Container(), tableSink->GetUnknown(), DIID_DTickEvents, &cs), S_OK);
  ticker_->Add(6);
  EXPECT_EQ(tableSink->seen, std::vector<std::string>{"6 tick"});
  // The result counts a, b and the table sink, so a sink that ignores an event still counts as
  // having accepted it.
  EXPECT_EQ(ticker_->dispTicks_.Fire(99, 1, "x"), 3u);  // the table sink ignores DISPID 99
}

TEST_F(ConnectionPointTest, RefusalsAndLookups) {
  ComPtr<CTickSink> tickOnly;
  ASSERT_EQ(platform::CreateInstance(&tickOnly), S_OK);
  DWORD cookie = 0;
  // The sink lacks the dispatch event interface.
  EXPECT_EQ(platform::Advise(Container(), tickOnly->GetUnknown(), DIID_DTickEvents, &cookie),
            CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, platform::kCookieNotConnected);
  EXPECT_EQ(platform::Advise(Container(), tickOnly->GetUnknown(), IID_INamed, &cookie), CONNECT_E_NOCONNECTION);
  // No sink is connected at this point, so 5 is a cookie the source does not know.
  cookie = 5;
  EXPECT_EQ(platform::Unadvise(Container(), IID_ITickEvents, &cookie), CONNECT_E_NOCONNECTION);

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(ticker_->EnumConnectionPoints(&points), S_OK);
  ComPtr<IConnectionPoint> point;
  ULONG fetched = 0;
  int count = 0;
  while (points->Next(1, &point, &fetched) == S_OK) {
    ++count;
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    // The container interface and the object's IUnknown may be different pointers, so the
    // comparison is by object identity and not by address.
    EXPECT_TRUE(back.IsEqualObject(Container()));
  }
  EXPECT_EQ(count, 2);
  // Skipping nothing is refused as a bad argument instead of being treated as a successful no-op.
  EXPECT_EQ(points->Skip(0), E_INVALIDARG);
}

}  // namespace
