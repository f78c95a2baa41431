// Symbolic values and the address resolution cache against a fake debug server whose command
// 205 makes expression evaluators over a table of symbols and counts what they are asked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/targintf/streams/AddressResolutionCache.h"
#include "framework/header/SymbolicValue.h"
#include "tests/support/FakeSymbolServer.h"

using platform::ComPtr;
using platform::Variant;

namespace {

using fakes::CoFakeDebugServer;
using fakes::CoFakeEvaluator;

class SymbolResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    server_->symbols.table["&main"] = {0x1000, 2};
    server_->symbols.table["&buffer"] = {0x20000400, 4};
  }
  IUnknown* Server() { return server_->GetUnknown(); }
  ComPtr<CoFakeDebugServer> server_;
};

TEST_F(SymbolResolutionTest, SymbolicValueResolves) {
  CSymbolicValue number("0x2A");
  EXPECT_TRUE(number.Resolve(nullptr));
  EXPECT_EQ(number.GetValue(), 42u);
  EXPECT_EQ(number.GetSize(), 4u);
  EXPECT_TRUE(number.Resolve(Server()));
  EXPECT_EQ(server_->symbols.created, 0);  // numbers never reach the debug server

  for (const char* text : {"main", "&main"}) {
    CSymbolicValue symbol(text);
    EXPECT_FALSE(symbol.Resolve(nullptr)) << text;
    EXPECT_TRUE(symbol.Resolve(Server())) << text;
    EXPECT_EQ(symbol.GetValue(), 0x1000u);
    EXPECT_EQ(symbol.GetSize(), 2u);
    EXPECT_TRUE(symbol.IsValid());
  }
  EXPECT_EQ(server_->symbols.parsed, (std::vector<std::string>{"&main", "&main"}));

  CSymbolicValue unknown("nowhere");
  unknown.SetValue(5, 4);
  EXPECT_FALSE(unknown.Resolve(Server()));
  EXPECT_FALSE(unknown.IsValid());

  CSymbolicValue plain;
  plain.SetValue(123, 4);
  EXPECT_FALSE(plain.HasText());
  EXPECT_EQ(plain.GetText(), "0x0000007B");
  EXPECT_TRUE(plain.HasText());

  // An object without a command target gives no evaluator.
  ComPtr<CoFakeEvaluator> notAServer;
  platform::CreateInstance(&notAServer);
  CSymbolicValue symbol("main");
  EXPECT_FALSE(symbol.Resolve(notAServer->GetUnknown()));
}

TEST_F(SymbolResolutionTest, CacheEvaluatesOnceUntilAPatternEventClearsIt) {
  CSimpleAddressResolutionCache cache;
  cache.Attach(Server());
  DWORD address = 0;
  EXPECT_TRUE(cache.Lookup("buffer", &address));
  EXPECT_EQ(address, 0x20000400u);
  EXPECT_TRUE(cache.Lookup("buffer", &address));
  EXPECT_EQ(server_->symbols.evaluations, 1);

  EXPECT_FALSE(cache.Lookup("missing", &address));
  EXPECT_FALSE(cache.Lookup("missing", &address));
  EXPECT_EQ(server_->symbols.evaluations, 2);  // a failure is not asked again

  server_->symbols.table["&missing"] = {0x300, 4};
  server_->patterns.Fire(1, Variant(1));  // a pattern starts: the cache is cleared
  EXPECT_FALSE(cache.Lookup("missing", &address));  // nothing is evaluated while it runs
  EXPECT_EQ(server_->symbols.evaluations, 2);
  server_->patterns.Fire(2, Variant(1), Variant(0));
  EXPECT_TRUE(cache.Lookup("missing", &address));
  EXPECT_EQ(address, 0x300u);
  EXPECT_EQ(server_->symbols.created, 2);  // one evaluator per name

  for (DISPID event : {6, 7}) {
    const int before = server_->symbols.evaluations;
    server_->patterns.Fire(event, Variant(0));
    EXPECT_TRUE(cache.Lookup("buffer", &address)) << event;
    EXPECT_EQ(server_->symbols.evaluations, before + 1) << event;
  }
  server_->patterns.Fire(5);  // hold: the cache stays
  const int before = server_->symbols.evaluations;
  cache.Lookup("buffer", &address);
  EXPECT_EQ(server_->symbols.evaluations, before);

  cache.Detach();
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  EXPECT_FALSE(cache.Lookup("buffer", &address));  // no debug server
}

}  // namespace
