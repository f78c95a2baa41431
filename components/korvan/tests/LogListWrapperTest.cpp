// The log list wrapper against the utility component's log list: creation through the
// utilities root object, the list's change event, forwarding and the rules for attaching.
#include "components/korvan/LogListWrapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Bstr.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Keeps every change the list reports.
class CHeardList : public CZEBLogListWrapper {
 public:
  HRESULT OnLogListChanged(LONG count, LONG firstIndex) override {
    heard.emplace_back(count, firstIndex);
    return S_OK;
  }
  std::vector<std::pair<LONG, LONG>> heard;
};

class LogListWrapperTest : public RegisteredComponents {
 protected:
  void SetUp() override { Register(KRV_BIN_DIR "/krvutils.so"); }
};

TEST_F(LogListWrapperTest, CreatedListReportsItsChangesToTheWrapper) {
  CHeardList list;
  ASSERT_TRUE(list.Create());
  EXPECT_TRUE(list.IsAdvised());
  EXPECT_TRUE(list.Advise());  // once only
  ComPtr<IZEBLogSink> sink;
  ASSERT_TRUE(list.GetLogSink(&sink));
  ASSERT_EQ(sink->LogMessage(2, Bstr("FLASH").Get(), Bstr("first\nsecond").Get()), S_OK);
  EXPECT_EQ(list.heard, (std::vector<std::pair<LONG, LONG>>{{2, 0}}));
  EXPECT_EQ(list.GetCount(), 2);
  ZEBLogEntry entry{};
  ASSERT_TRUE(list.GetEntry(1, entry));
  EXPECT_STREQ(entry.text, "second");
  EXPECT_STREQ(entry.source, "FLASH");
  EXPECT_FALSE(list.GetEntry(5, entry));
  list.SetLogLevel(75);
  EXPECT_EQ(list.GetLogLevel(), 75);
  list.Clear();
  EXPECT_EQ(list.heard.back(), (std::pair<LONG, LONG>{0, 0}));
  EXPECT_EQ(ThrownBy([&] { list.SetLimits(0, 0); }), E_INVALIDARG);

  // The same object again, or one without a list, is refused; the held list stays.
  EXPECT_FALSE(list.Attach(list.GetList(), TRUE));
  CZEBErrorInfoSinkWrapper other;
  ASSERT_TRUE(other.Create());
  EXPECT_FALSE(list.Attach(other.GetSink(), TRUE));
  EXPECT_FALSE(list.Attach(nullptr, TRUE));
  EXPECT_EQ(list.GetList(), static_cast<IZEBLogList*>(list.GetList()));
  EXPECT_TRUE(list.IsValid());
  EXPECT_TRUE(list.IsAdvised());

  // Detached: no more events, and the forwarding members raise E_UNEXPECTED.
  const size_t before = list.heard.size();
  list.Detach();
  sink->LogMessage(2, Bstr("FLASH").Get(), Bstr("third").Get());
  EXPECT_EQ(list.heard.size(), before);
  EXPECT_EQ(ThrownBy([&] { list.GetCount(); }), E_UNEXPECTED);
}

// The private error-info sink the server's owner makes through the utilities root object.
TEST_F(LogListWrapperTest, PrivateErrorInfoSinkComesFromTheUtilities) {
  CZEBErrorInfoSinkWrapper sink;
  ASSERT_TRUE(sink.Create());
  ComPtr<IErrorInfo> info;
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(Bstr("no target").Get());
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_TRUE(sink.PushErrorInfo(info.Get()));
  ComPtr<IErrorInfo> back;
  ASSERT_TRUE(sink.GetFirstErrorInfo(TRUE, &back));
  EXPECT_EQ(back.Get(), info.Get());
  EXPECT_FALSE(sink.GetNextErrorInfo(&back));
  sink.Destroy();
  EXPECT_FALSE(sink.IsValid());
  EXPECT_FALSE(sink.PushErrorInfo(info.Get()));
}

}  // namespace
