// The message box wrapper over the utility component's message box object; the boxes are
// answered by the window layer's test answers, which the object reaches without a presenter.
#include <gtest/gtest.h>

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/ZEBMsgBoxWrapper.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"

namespace {

class MsgBoxWrapperTest : public RegisteredComponents {};

TEST_F(MsgBoxWrapperTest, WithoutTheUtilityComponentNothingIsMade) {
  CZEBMsgBoxWrapper box;
  EXPECT_EQ(box.Create(), 0);
  EXPECT_EQ(box.Create(nullptr), 0);
  EXPECT_FALSE(box.IsValid());
}

TEST_F(MsgBoxWrapperTest, ShowsTextsFromArgumentsStringsAndTheSink) {
  Register(KRV_BIN_DIR "/krvutils.so");
  CZEBMsgBoxWrapper box;
  ASSERT_EQ(box.Create(), 1);
  ASSERT_NE(box.GetUnknown(), nullptr);
  platform::ScopedMessageBoxAnswer answer(IDNO);

  box.SetCaption(2u);  // "Flash programming"
  EXPECT_EQ(box.Show(nullptr, 1u, nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(box.Show(nullptr, 999u, nullptr, MB_YESNO), -1);  // no such string
  EXPECT_EQ(box.Show(nullptr, static_cast<const char*>(nullptr), nullptr, MB_OK), -1);

  platform::ComPtr<IZEBErrorInfoSink> sink;
  ASSERT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(&sink), S_OK);
  platform::ComPtr<IErrorInfo> info;
  ASSERT_EQ(AtlExt::CreateErrorInfo(&info, "Timeout", "Flash", GUID{}, nullptr, 0), 1);
  sink->PushErrorInfo(info.Get());
  EXPECT_EQ(box.AttachErrorInfoSink(sink.Get()), 1);
  box.SetCaption(std::string("Korvan"));
  EXPECT_EQ(box.Show(nullptr, std::string("Failed"), nullptr, MB_OK), IDNO);
  // A text in the third argument goes to the details in place of the sink's entries.
  EXPECT_EQ(box.Show(nullptr, "Failed", "own details", MB_OK), IDNO);

  CZEBMsgBoxWrapper copy(box);
  box.Destroy();
  EXPECT_TRUE(copy.IsValid());

  const auto r = answer.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].text, "Erase the flash?");
  EXPECT_EQ(r[0].caption, "Flash programming");
  EXPECT_EQ(r[1].text, "Failed\n\nTimeout\n\nMessage from component 'Flash' :\r\nTimeout\r\n\r\n");
  EXPECT_EQ(r[1].caption, "Korvan");
  EXPECT_EQ(r[2].text, "Failed\n\nown details");
}

}  // namespace
