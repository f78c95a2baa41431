// Debug output into the host's global log message buffer, against a fake host object.
#include <gtest/gtest.h>

#include <new>

#include "framework/targdata/DbgOutputString.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

class DbgOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&buffer_), S_OK);
    host_->Offer(IID_IZebGlobalLogMessageBuffer, buffer_->GetUnknown());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : buffer_->messages) texts.push_back(m.text);
    return texts;
  }
  ComPtr<fakes::CFakeServiceProvider> host_;
  ComPtr<fakes::CFakeLogBuffer> buffer_;
};

TEST_F(DbgOutputTest, TheMessageRecord) {
  CGlobalLogMessageBufferWrapper wrapper(host_->GetUnknown());
  ASSERT_TRUE(wrapper.IsValid());
  EXPECT_EQ(wrapper.OutMsg("first"), S_OK);
  EXPECT_EQ(wrapper.OutMsg(u"zweite \u00fc"), S_OK);
  EXPECT_EQ(wrapper.OutMsg(static_cast<const OLECHAR*>(nullptr)), S_OK);
  buffer_->result = E_OUTOFMEMORY;
  EXPECT_EQ(wrapper.OutMsg("refused"), E_OUTOFMEMORY);  // the buffer's result comes back

  ASSERT_EQ(buffer_->messages.size(), 4u);
  for (const auto& m : buffer_->messages) {
    EXPECT_EQ(m.time, 0.0);
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.reserved, 0);
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "zweite \xc3\xbc", "", "refused"}));
  EXPECT_TRUE(buffer_->messages[2].nullText);
  EXPECT_FALSE(buffer_->messages[0].nullText);

  // Copies share the buffer; SetSink(null) lets it go.
  CGlobalLogMessageBufferWrapper copy(wrapper);
  wrapper.SetSink(nullptr);
  EXPECT_EQ(wrapper.OutMsg("gone"), E_NOINTERFACE);
  buffer_->result = S_OK;
  EXPECT_EQ(copy.OutMsg("copy"), S_OK);
  EXPECT_EQ(buffer_->messages.back().text, "copy");
}

TEST_F(DbgOutputTest, FormatsSendAtOnce) {
  CDbgOutputString out(host_->GetUnknown());
  out.DbgOut("Stopped at 0x%08X after %d cycles", 0x1234u, 17);
  EXPECT_TRUE(out.empty());
  out.DbgOut(4001u, 75, 0xABCDu);  // the format from the test's string table
  out.DbgOut(4999u);               // no such string: an empty message
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Stopped at 0x00001234 after 17 cycles",
                                               "Trace buffer 75% full at 0x0000ABCD", ""}));
  buffer_->result = E_FAIL;  // ignored; the text is gone all the same
  out.DbgOut("lost %s", "anyway");
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(buffer_->messages.size(), 4u);
}

TEST_F(DbgOutputTest, PendingTextsAndMissingBuffers) {
  {
    CDbgOutputString out(host_->GetUnknown());
    out.Flush();  // nothing pending: nothing sent
    EXPECT_TRUE(buffer_->messages.empty());
    out += "pending";
    CDbgOutputString copy(out);  // copies the text, shares the buffer
    copy.Flush();
    EXPECT_EQ(Texts(), std::vector<std::string>{"pending"});
  }  // the destructor sends what is pending
  EXPECT_EQ(Texts(), (std::vector<std::string>{"pending", "pending"}));

  // Without a host object, or one without the service: formatted, dropped, nothing sent.
  ComPtr<fakes::CFakeServiceProvider> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  for (IUnknown* object : {static_cast<IUnknown*>(nullptr), bare->GetUnknown(), buffer_->GetUnknown()}) {
    CDbgOutputString out(object);
    out.DbgOut("value %d", 5);
    EXPECT_TRUE(out.empty());
    CGlobalLogMessageBufferWrapper wrapper(object);
    EXPECT_EQ(wrapper.OutMsg("x"), E_NOINTERFACE);
  }
  EXPECT_EQ(buffer_->messages.size(), 2u);
}

}  // namespace
