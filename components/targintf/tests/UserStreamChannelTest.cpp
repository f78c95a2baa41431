// A user stream channel: its two rings as the family and host clients move bytes, the sink, the
// log files, the counters, and what a channel that left its handler answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <optional>

#include "components/targintf/tests/UserStreamTestSupport.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/core/Module.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Opens the channel in mode 0, the mode in which bytes can be transferred, before each test. The
// helpers read the ring sizes and the counters through the interfaces a client would use.
class ChannelTest : public UserStreamFixture {
 protected:
  void SetUp() override {
    UserStreamFixture::SetUp();
    ASSERT_EQ(Stream()->Open(0), S_OK);
  }
  tagUserStreamBufferSizes Sizes() {
    tagUserStreamBufferSizes sizes{};
    EXPECT_EQ(Stream()->GetBufferSizes(&sizes), S_OK);
    return sizes;
  }
  // Looks a counter up by its name in the channel's information object. Reading lVal directly
  // relies on the value being a 32-bit integer.
  int Counter(const char* name) {
    ComPtr<IDispatch> disp;
    EXPECT_EQ(channel_->Info(&disp), S_OK);
    ComPtr<DIZEBCompInfo> info = disp.As<DIZEBCompInfo>();
    Variant value;
    EXPECT_EQ(info->GetValue(Bstr(name), &value), S_OK);
    return value.lVal;
  }
};

TEST_F(ChannelTest, HostRingGrowsInKilobytesAndKeepsTheOrderAcrossTheWrap) {
  Write(Pattern(100, 200));
  EXPECT_EQ(Fetch(100), Pattern(100, 200));
  Fetch(0);  // nothing fetched last: no room held back for a return
  // The ring position is now 100, so 4090 bytes run past the end of the 4096-byte ring and the
  // last 94 land at its start.
  const Bytes first = Pattern(4090, 1), second = Pattern(10, 99);
  Write(first);  // wraps at the end of the ring
  EXPECT_EQ(Sizes().dwHostToTargetSize, 4096u);
  Write(second);
  // 4090 and 10 bytes need 4100, four more than fit, and the ring gains 2048. Growing must also
  // put the wrapped content back in order, which the fetch below checks.
  EXPECT_EQ(Sizes().dwHostToTargetSize, 4096u + 2048u);
  EXPECT_EQ(Fetch(), first + second);

  // A block larger than an empty ring, written at a position inside it, comes out whole.
  Write(Pattern(7000, 3));
  // 7000 bytes exceed the 6144 the ring had reached, so it has to grow once more while empty.
  EXPECT_EQ(Fetch(), Pattern(7000, 3));
}

TEST_F(ChannelTest, ReturnedHostBytesComeFirstAndAReturnNeedsFreeSpace) {
  const Bytes data = Pattern(300);
  Write(data);
  EXPECT_EQ(Fetch(100), Bytes(data.begin(), data.begin() + 100));
  // Returns the last 40 of the 100 fetched bytes: 200 waiting and 40 returned make 240, and the
  // next fetch starts at byte 60.
  EXPECT_TRUE(channel_->ReturnHostData(40));
  EXPECT_EQ(channel_->GetHostDataCount(), 240u);
  EXPECT_EQ(Fetch(), Bytes(data.begin() + 60, data.end()));

  // A write that makes the ring grow keeps the block just fetched in front of the waiting bytes.
  Write(Pattern(4000, 5));
  EXPECT_EQ(Fetch(50), Pattern(50, 5));
  Write(Pattern(4000, 9));
  // The 50 bytes go back in front of the 3950 left from the first write, ahead of the second
  // write, although the ring was enlarged in between.
  EXPECT_TRUE(channel_->ReturnHostData(50));
  EXPECT_EQ(Fetch(), Pattern(4000, 5) + Pattern(4000, 9));

  // A full ring: no return fits, and nothing changes.
  Fetch(0);
  const ULONG size = Sizes().dwHostToTargetSize;
  // Leaves exactly 10 bytes free, so returning 11 is refused as a whole and returning 10 succeeds.
  Write(Pattern(size - 10));
  EXPECT_FALSE(channel_->ReturnHostData(11));
  EXPECT_EQ(channel_->GetHostDataCount(), size - 10);
  EXPECT_TRUE(channel_->ReturnHostData(10));
}

TEST_F(ChannelTest, TargetRingGrowsToTheNeedAndStopsAtItsLimit) {
  EXPECT_EQ(Put(Pattern(4096)), 4096u);
  EXPECT_EQ(channel_->GetTargetDataSpace(), 0u);
  EXPECT_EQ(Put(Pattern(10, 4)), 10u);
  // The ring grows by what is missing plus 100 spare bytes: 4096 + 10 + 100 = 4206.
  EXPECT_EQ(Sizes().dwTargetToHostSize, 4096u + 10 + 100);
  EXPECT_EQ(ReadAll(), Pattern(4096) + Pattern(10, 4));

  // A target that sends more than the limit keeps the rest.
  const Bytes flood(CoUserStreamChannel::kMaxTargetRing + 1000, 0x55);
  // The ring was emptied above, so it accepts bytes up to the limit and reports that number; the
  // remaining 1000 stay with the caller. Once full, it takes 0.
  EXPECT_EQ(Put(flood), CoUserStreamChannel::kMaxTargetRing);
  EXPECT_EQ(Sizes().dwTargetToHostSize, CoUserStreamChannel::kMaxTargetRing);
  EXPECT_EQ(Put(Bytes{1}), 0u);
}

TEST_F(ChannelTest, OpenTwiceKeepsRingsAndModeAndCloseEmpties) {
  Write(B("abc"));
  // The channel is already open, so the call succeeds but the new mode is ignored: the status
  // below still shows mode 0 and the three waiting bytes.
  EXPECT_EQ(Stream()->Open(3), S_OK);
  EXPECT_EQ(channel_->GetHostDataCount(), 3u);
  tagUserStreamStatus status{};
  EXPECT_EQ(Stream()->GetStatus(&status), S_OK);
  EXPECT_EQ(status.bOpen, 1);
  EXPECT_EQ(status.nMode, 0);
  EXPECT_EQ(status.dwHostToTargetCount, 3u);

  EXPECT_EQ(Stream()->Close(), S_OK);
  EXPECT_EQ(Stream()->Open(3), S_OK);  // another mode: no byte transfers
  ULONG n = 0;
  BYTE byte = 1;
  // The errors tell the cases apart: E_NOTIMPL for a mode without byte transfers, E_FAIL for a
  // closed channel, and E_INVALIDARG or E_POINTER for bad arguments on an open one.
  EXPECT_EQ(Stream()->Write(1, &byte, &n), E_NOTIMPL);
  EXPECT_EQ(Stream()->Read(1, &byte, &n), E_NOTIMPL);
  EXPECT_FALSE(channel_->PutTargetData(1, &byte, &n));
  EXPECT_FALSE(channel_->GetHostData(1, &byte, &n));
  // Even a return of zero bytes fails in this mode.
  EXPECT_FALSE(channel_->ReturnHostData(0));
  EXPECT_EQ(Stream()->Close(), S_OK);
  EXPECT_EQ(Stream()->Write(1, &byte, &n), E_FAIL);
  EXPECT_EQ(Stream()->Read(1, &byte, &n), E_FAIL);
  EXPECT_EQ(Stream()->Open(0), S_OK);
  EXPECT_EQ(Stream()->Write(0, &byte, &n), E_INVALIDARG);
  EXPECT_EQ(Stream()->Write(1, nullptr, &n), E_POINTER);
}

TEST_F(ChannelTest, TextMembers) {
  VARIANT_BOOL flag = VARIANT_FALSE;
  // Numeric text is taken as the address, also on a channel that SetUp has already opened.
  EXPECT_EQ(channel_->Open(Variant("0x2000"), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ULONG address = 0;
  EXPECT_TRUE(channel_->GetAddress(&address));
  EXPECT_EQ(address, 0x2000u);
  // Opening again with a symbol name drops the address 0x2000 that was valid until now.
  EXPECT_EQ(channel_->Open(Variant("buffer"), &flag), S_OK);
  EXPECT_FALSE(channel_->IsAddressValid());  // a symbol waits for the symbol service

  EXPECT_EQ(channel_->WriteString(Bstr("hello"), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(Fetch(), B("hello"));

  Bstr text;
  EXPECT_EQ(channel_->ReadString(&text), S_FALSE);  // empty
  EXPECT_EQ(text.Utf8(), "");
  Put(B("from target"));
  EXPECT_EQ(channel_->HasTargetData(&flag), S_OK);
  EXPECT_EQ(channel_->ReadString(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "from target");
  EXPECT_EQ(channel_->HasTargetData(&flag), S_FALSE);

  // These bytes are still waiting when the channel closes, and ReadString no longer delivers them.
  Put(B("left"));
  EXPECT_EQ(channel_->Close(&flag), S_OK);
  EXPECT_EQ(channel_->ReadString(&text), S_FALSE);  // closed
  EXPECT_EQ(channel_->IsOpen(&flag), S_FALSE);
  // WriteString reports a closed channel with S_FALSE and a false flag, where Write of the stream
  // interface returns E_FAIL.
  EXPECT_EQ(channel_->WriteString(Bstr("x"), &flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(channel_->Close(nullptr), E_POINTER);
  LONG reserved = 0;
  EXPECT_EQ(channel_->Reserved1(0, &reserved), E_NOTIMPL);
  // The name remains available after closing.
  EXPECT_EQ(channel_->get_Name(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Channel0");
}

TEST_F(ChannelTest, SinkIsCalledWhenTheThresholdIsReached) {
  ComPtr<CRecordingSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  IZEBUserStream2* stream2 = channel_.Get();
  ASSERT_EQ(stream2->Advise(sink->GetUnknown()), S_OK);
  EXPECT_EQ(stream2->Advise(sink->GetUnknown()), E_FAIL);  // one sink per channel

  Put(B("abcd"));
  EXPECT_EQ(sink->calls, 0);  // no threshold: never called
  // Empties the ring, so that the four bytes above do not count towards the threshold set next.
  ReadAll();
  ASSERT_EQ(stream2->SetTargetDataThreshold(10), S_OK);
  Put(B("abcd"));
  EXPECT_EQ(sink->calls, 0);
  // Four waiting bytes and six new ones make exactly 10: the threshold applies to the total
  // waiting, not to a single block, and reaching it is enough.
  Put(B("efghij"));
  EXPECT_EQ(sink->calls, 1);

  EXPECT_EQ(stream2->Unadvise(), S_OK);
  Put(B("more"));
  EXPECT_EQ(sink->calls, 1);
  ComPtr<CRecordingSink> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  EXPECT_EQ(stream2->Advise(other->GetUnknown()), S_OK);
  // Nothing has been read since, so 15 bytes are waiting, more than the old threshold of 10; only
  // a cleared threshold explains the silence.
  Put(B("x"));
  EXPECT_EQ(other->calls, 0);  // Unadvise cleared the threshold
  EXPECT_EQ(stream2->Reserved1(1, 2), E_NOTIMPL);
}

TEST_F(ChannelTest, LogFilesRecordBothDirections) {
  TempDir folder;
  const std::string targetLog = folder / "target.log", hostLog = folder / "host.log";
  ASSERT_EQ(channel_->put_TargetLogFile(Bstr(targetLog)), S_OK);
  ASSERT_EQ(channel_->put_HostLogFile(Bstr(hostLog)), S_OK);
  Bstr path;
  EXPECT_EQ(channel_->get_TargetLogFile(&path), S_OK);
  EXPECT_EQ(path.Utf8(), targetLog);  // a full path stays as it is

  Put(B("before"));  // logging off
  EXPECT_EQ(channel_->SetLogging(VARIANT_TRUE, VARIANT_TRUE), S_OK);
  VARIANT_BOOL on = VARIANT_FALSE;
  EXPECT_EQ(channel_->TargetLogging(&on), S_OK);
  // Gives the file some content, so that the check below can tell restarting a log from appending
  // to it.
  folder.Write("target.log", "old content");
  EXPECT_EQ(channel_->RestartTargetLog(), S_FALSE);
  // Two blocks show that the restart drops the old content once and that the second block is
  // appended to the first.
  Put(B("abc"));
  Put(B("def"));
  EXPECT_EQ(::ReadAll(targetLog), "abcdef");  // truncated once

  Write(B("xyz"));
  // Fetching in parts of two bytes and one must leave each byte in the host log exactly once.
  Fetch(2);
  Fetch();
  EXPECT_EQ(::ReadAll(hostLog), "xyz");

  // The first argument belongs to the target log, the second to the host log; only the target log
  // is switched off here.
  EXPECT_EQ(channel_->SetLogging(VARIANT_FALSE, VARIANT_TRUE), S_OK);
  EXPECT_EQ(channel_->TargetLogging(&on), S_FALSE);
  Put(B("ghi"));
  EXPECT_EQ(::ReadAll(targetLog), "abcdef");
  EXPECT_EQ(channel_->ContinueTargetLog(), S_FALSE);
  // An empty name is refused and the previous path remains in use.
  EXPECT_EQ(channel_->put_TargetLogFile(Bstr("")), E_INVALIDARG);
  EXPECT_EQ(channel_->get_TargetLogFile(&path), S_OK);
  EXPECT_EQ(path.Utf8(), targetLog);
}

// A bare log file name goes into the installation's log folder.
class ChannelLogFolderTest : public ChannelTest {
 protected:
  std::optional<ScopedEnv> homeEnv_, registryEnv_;
  void SetUp() override {
    // Both variables are set before the base SetUp, so whatever it creates already sees the
    // private registry and home folders.
    registryEnv_.emplace("KRV_REGISTRY_DIR", registry_.Path());
    homeEnv_.emplace("HOME", home_.Path());
    ChannelTest::SetUp();
  }
  void TearDown() override {
    // The base fixture is taken down while the registry is still redirected.
    ChannelTest::TearDown();
    registryEnv_.reset();
  }
  // Provides the installation information a bare name needs: it registers the utilities module in
  // the private registry, stores the temporary folder as the installation path and puts a file
  // into its Log folder. The asserts end only this helper, not the calling test.
  void RegisterUtilities() {
    HMODULE module = LoadLibrary(KRV_BIN_DIR "/krvutils.so");
    ASSERT_NE(module, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
    install_.Write("Log/.keep");
  }
  TempDir registry_, home_, install_;
};

TEST_F(ChannelLogFolderTest, BareNameGoesIntoTheLogFolder) {
  // Without the installation information the path cannot be built; the old one stays.
  EXPECT_EQ(channel_->put_TargetLogFile(Bstr("first.log")), E_FAIL);
  // Done only after the failing call above, which needs a registry without this information.
  RegisterUtilities();
  EXPECT_EQ(channel_->put_TargetLogFile(Bstr("target.log")), S_OK);
  EXPECT_EQ(channel_->put_HostLogFile(Bstr("host.log")), S_OK);
  Bstr path;
  EXPECT_EQ(channel_->get_TargetLogFile(&path), S_OK);
  EXPECT_EQ(path.Utf8(), install_ / "Log/target.log");
  EXPECT_EQ(channel_->get_HostLogFile(&path), S_OK);
  EXPECT_EQ(path.Utf8(), install_ / "Log/host.log");
}

TEST_F(ChannelTest, CountersFollowTransfersAndResets) {
  Put(B("12345"));
  Write(B("abc"));
  Fetch(2);
  EXPECT_EQ(Counter("THCount"), 5);
  // Host bytes count when they are fetched, not when they are written: three were written, two
  // were fetched.
  EXPECT_EQ(Counter("HTCount"), 2);
  // The total does not follow a transfer at once; it is still 0 while the run counter shows 5.
  EXPECT_EQ(Counter("THCountTotal"), 0);
  handler_->ResetRunCounters();
  EXPECT_EQ(Counter("THCount"), 0);
  EXPECT_EQ(Counter("HTCount"), 0);
  // Makes the counter nonzero again, so that the second kind of reset has something to clear.
  Put(B("1"));
  handler_->ResetAllCounters();
  EXPECT_EQ(Counter("THCount"), 0);

  ComPtr<IDispatch> setup;
  EXPECT_EQ(channel_->Setup(&setup), S_OK);
  EXPECT_TRUE(setup.As<DIZEBCompSetup>());
}

TEST_F(ChannelTest, FlushEmptiesBothRingsAndKeepsTheRest) {
  Put(B("abc"));
  Write(B("def"));
  EXPECT_EQ(channel_->Flush(Variant()), S_OK);
  tagUserStreamStatus status{};
  Stream()->GetStatus(&status);
  // Both counts are unsigned, so a sum of 0 shows that both rings are empty.
  EXPECT_EQ(status.dwHostToTargetCount + status.dwTargetToHostCount, 0u);
  EXPECT_EQ(status.bOpen, 1);
  // The channel stays usable without being opened again, and none of the flushed bytes reappear.
  Put(B("ghi"));
  EXPECT_EQ(ReadAll(), B("ghi"));
}

TEST_F(ChannelTest, ChannelThatLeftItsHandler) {
  // The fixture still holds the channel, so the object lives on without a handler, and its methods
  // must answer instead of failing on the lost link.
  handler_->RemoveAll();
  BYTE byte = 0;
  ULONG n = 0;
  Bstr text;
  VARIANT_BOOL flag = VARIANT_FALSE;
  tagUserStreamBufferSizes sizes{};
  LONG enabled = 0;
  // The calls run while the array is being filled, in the order of the rows, so Open is tried
  // before Close. Transfers answer E_FAIL, state queries S_FALSE, and a null output pointer is
  // still reported as E_POINTER.
  const struct {
    const char* what;
    HRESULT got, expected;
  } cases[] = {
      {"Name", channel_->get_Name(&text), S_FALSE},
      {"IsOpen", channel_->IsOpen(&flag), S_FALSE},
      {"IsOpen null", channel_->IsOpen(nullptr), E_POINTER},
      {"Write", Stream()->Write(1, &byte, &n), E_FAIL},
      {"Read", Stream()->Read(1, &byte, &n), E_FAIL},
      {"Flush", Stream()->Flush(), E_FAIL},
      {"GetBufferSizes", Stream()->GetBufferSizes(&sizes), S_FALSE},
      {"Open", Stream()->Open(0), S_FALSE},
      {"Close", Stream()->Close(), S_OK},
      {"Advise", channel_->Advise(nullptr), E_FAIL},
      {"SetTargetDataThreshold", channel_->SetTargetDataThreshold(1), E_FAIL},
      {"GetEnabled", channel_->GetEnabled(&enabled), S_FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
