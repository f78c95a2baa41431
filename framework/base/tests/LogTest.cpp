/*
 * Drives the logging functions with a recording sink and checks what reaches the sink, the
 * thread's error information, a stream or stderr. The registered sink and the level outlive a
 * single test, so the fixture resets both before and after each one. A message is first held
 * against the level; one that passes goes to the sink or, with no sink registered, becomes error
 * information. Reference counts show that registration holds the sink exactly as long as it is
 * registered.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/system/Log.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/Com.h"

namespace {

// A log sink that records what it is given.
class FakeLogSink : public platform::ObjectRoot, public IZEBLogSink {
 public:
  BEGIN_COM_MAP(FakeLogSink)
  COM_INTERFACE_ENTRY(IZEBLogSink)
  END_COM_MAP()

  struct Entry {
    LONG kind;
    std::string source, text;
  };
  std::vector<Entry> entries;

  // The lock is needed because ConcurrentLoggingAndSinkChanges calls in from four threads at once.
  // Both strings are stored as UTF-8 so that tests can compare them with plain literals.
  HRESULT LogMessage(LONG kind, BSTR source, BSTR text) override {
    if (!text) return E_INVALIDARG;
    auto lock = LockObject();
    entries.push_back({kind, platform::Utf16ToUtf8(platform::Bstr(source).View()),
                       platform::Utf16ToUtf8(platform::Bstr(text).View())});
    return S_OK;
  }
  HRESULT RegisterSource(IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT UnregisterSource(DWORD) override { return E_NOTIMPL; }
  HRESULT AddOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT RemoveOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  // The sink reports 10, yet ThresholdAndKinds expects a level 4 message to be dropped, so the
  // cut-off under test is the one given to SetLogLevel.
  HRESULT GetLogLevel(LONG* level) override {
    if (!level) return E_POINTER;
    *level = 10;
    return S_OK;
  }
};

// An object without IZEBLogSink.
class NotASink : public platform::ObjectRoot, public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(NotASink)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

// The thread's error description, taken from the thread ("" when there is none).
std::string TakeDescription() {
  const auto text = platform::TakeErrorInfo();
  return text.present ? text.description : "<none>";
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink(nullptr);
    SetLogLevel(4);
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    SetLogSink(nullptr);
    SetLogLevel(4);
  }
};

TEST_F(LogTest, ThresholdAndKinds) {
  platform::ComPtr<FakeLogSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  SetLogSink(sink->GetUnknown());

  // A message passes only when its level is below the threshold: with 4 set, level 4 is dropped
  // and level 3 arrives.
  Log(4, "dropped %d", 4);
  Log(3, "detail %lu 0x%08lX", 7u, 0xBEEFu);
  LogSrc(1, "KRV.Korvan.4.5", "warning %s", "w");
  Log(2, "info");
  ASSERT_EQ(sink->entries.size(), 3u);
  EXPECT_EQ(sink->entries[0].kind, ZEBLogMsgMessage);
  EXPECT_EQ(sink->entries[0].text, "detail 7 0x0000BEEF");
  EXPECT_EQ(sink->entries[0].source, "");
  EXPECT_EQ(sink->entries[1].kind, ZEBLogMsgWarning);
  EXPECT_EQ(sink->entries[1].source, "KRV.Korvan.4.5");
  EXPECT_EQ(sink->entries[2].kind, ZEBLogMsgMessage);
  // Below the error level, a sink leaves the thread's error information alone.
  EXPECT_EQ(TakeDescription(), "<none>");

  Log(0, "failed: %s", "disk full");
  ASSERT_EQ(sink->entries.size(), 4u);
  EXPECT_EQ(sink->entries[3].kind, ZEBLogMsgError);
  EXPECT_EQ(TakeDescription(), "failed: disk full");  // an error also becomes error information

  // SetLogLevel returns the previous level. At 0 even errors are dropped, because 0 is not below
  // 0; at 100 a level 99 message passes.
  EXPECT_EQ(SetLogLevel(0), 4);
  Log(0, "nothing passes");
  EXPECT_EQ(sink->entries.size(), 4u);
  EXPECT_EQ(SetLogLevel(100), 0);
  Log(99, "level 99");
  EXPECT_EQ(sink->entries.size(), 5u);
}

TEST_F(LogTest, WithoutSinkMessagesBecomeErrorInfo) {
  Log(1, "warn %d", 1);
  EXPECT_EQ(TakeDescription(), "warn 1");
  LogSrc(2, "src", "info");
  const auto text = platform::TakeErrorInfo();
  EXPECT_EQ(text.description, "info");
  EXPECT_EQ(text.source, "");  // only the description is set

  // Registering then unregistering releases the sink; messages go to error information again.
  platform::ComPtr<FakeLogSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  // Release returns the remaining count, so an AddRef and Release pair reads the count without
  // changing it.
  sink->AddRef();
  const ULONG before = sink->Release();
  SetLogSink(sink->GetUnknown());
  sink->AddRef();
  EXPECT_EQ(sink->Release(), before + 1);  // the registration holds one reference
  SetLogSink(nullptr);
  sink->AddRef();
  EXPECT_EQ(sink->Release(), before);
  Log(2, "after");
  EXPECT_TRUE(sink->entries.empty());
  EXPECT_EQ(TakeDescription(), "after");

  // An object without the sink interface leaves no sink registered.
  platform::ComPtr<NotASink> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  SetLogSink(other->GetUnknown());
  Log(2, "still error info");
  EXPECT_EQ(TakeDescription(), "still error info");
}

TEST_F(LogTest, LongMessagesAreWhole) {
  platform::ComPtr<FakeLogSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  SetLogSink(sink->GetUnknown());
  // The two brackets make 7002 characters, which must arrive uncut.
  const std::string big(7000, 'x');
  Log(2, "[%s]", big.c_str());
  ASSERT_EQ(sink->entries.size(), 1u);
  EXPECT_EQ(sink->entries[0].text, "[" + big + "]");
  // A text with conversions passed as an argument is not interpreted.
  Log(2, "%s", "100% %s %n");
  EXPECT_EQ(sink->entries[1].text, "100% %s %n");
}

TEST_F(LogTest, ConcurrentLoggingAndSinkChanges) {
  platform::ComPtr<FakeLogSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) Log(2, "msg %d", i);
    });
  // Even passes register the sink and odd ones remove it while the threads log. How many of the
  // 2000 messages reach it depends on timing, so only the reference count is checked.
  for (int i = 0; i < 200; ++i) SetLogSink(i % 2 ? nullptr : sink->GetUnknown());
  // The threads must have ended before the count is read, and destroying an unjoined std::thread
  // would end the program.
  for (auto& t : threads) t.join();
  SetLogSink(nullptr);
  sink->AddRef();
  EXPECT_EQ(sink->Release(), 1u);  // no reference leaked or lost
}

TEST_F(LogTest, StreamForms) {
  // The stream form obeys the same threshold and adds no line end, whereas Log2 below ends its
  // stderr text with one.
  std::ostringstream out;
  sLog2(out, LOGLEVEL_DETAIL, 0, "a=%d ", 1);
  sLog2(out, static_cast<tagLOGLEVEL>(4), 0, "dropped");
  EXPECT_EQ(out.str(), "a=1 ");
  std::ostringstream all;
  SetLogLevel(0);
  sLog2(all, LOGLEVEL_ERROR, 0, "dropped too");
  EXPECT_EQ(all.str(), "");
  // Capture starts while the level is still 0, so "hidden" would show up in the text if it got
  // through. The level must return to 4 before "shown here" can pass.
  testing::internal::CaptureStderr();
  Log2(0, 0, "hidden");
  SetLogLevel(4);
  Log2(1, 0, "shown %s", "here");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown here\n");
}

}  // namespace
