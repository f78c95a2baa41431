// The server's diagnostics: error reports by code with the server's texts reach the error-info
// sink (or the thread's error object) and the log with kind and source, and a private
// error-info sink collects them for walking back.
#include <gtest/gtest.h>

#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/ErrorInfo.h"

using platform::ComPtr;

namespace {

using korvan_test::kServerId;

std::string Description(IErrorInfo* info) {
  platform::Bstr text;
  info->GetDescription(&text);
  return text.Utf8();
}

TEST(KorvanDiagnosticsTest, ErrorsByCodeReachTheSinkAndTheLog) {
  ComPtr<hostfakes::CLogSink> log = hostfakes::Make<hostfakes::CLogSink>();
  ComPtr<IZEBErrorInfoSink> sinkObject;
  ASSERT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(&sinkObject), S_OK);
  CZEBErrorInfoSinkWrapper sink;
  ASSERT_TRUE(sink.Attach(sinkObject.Get()));

  CZEBDiagHelper diag(&kServerId);
  diag.SetSourceName("Korvan");
  diag.SetLogLevel(10, log, nullptr);
  diag.SetErrorInfoSink(sink);
  // Outside texts are arguments: a '%' in a file name stays as it is.
  EXPECT_EQ(diag.FormatResourceError(KE_OPEN_FILE_FAILED, E_FAIL, 0, "100%s.hex"), E_FAIL);
  EXPECT_EQ(diag.FormatResourceErrorEx(KE_SECTOR_PROTECTED_SKIP, E_ABORT, "FLASH", nullptr, 0, 3), E_ABORT);
  EXPECT_EQ(diag.GetLastErrorCode(), E_ABORT);
  EXPECT_EQ(diag.ResourceError(0x9014, E_FAIL, nullptr, nullptr, 0), E_FAIL);  // a code without text

  ASSERT_EQ(log->lines.size(), 3u);
  EXPECT_EQ(log->lines[0].text, "Failed to open file 100%s.hex");
  EXPECT_EQ(log->lines[0].source, "Korvan");
  EXPECT_EQ(log->lines[0].kind, 0);
  EXPECT_EQ(log->lines[1].text, "Sector 3 is protected --> skip sector !");
  EXPECT_EQ(log->lines[1].source, "FLASH");

  // The private sink gives them back, last first.
  ComPtr<IErrorInfo> info;
  ASSERT_TRUE(sink.GetLastErrorInfo(FALSE, &info));
  EXPECT_EQ(Description(info.Get()), "(No message found !)");
  ASSERT_TRUE(sink.GetPrevErrorInfo(&info));
  EXPECT_EQ(Description(info.Get()), "Sector 3 is protected --> skip sector !");
  ASSERT_TRUE(sink.GetPrevErrorInfo(&info));
  EXPECT_EQ(Description(info.Get()), "Failed to open file 100%s.hex");
  GUID source{};
  info->GetGUID(&source);
  EXPECT_EQ(source, kServerId);
  EXPECT_FALSE(sink.GetPrevErrorInfo(&info));
  EXPECT_TRUE(sink.Clear());
  EXPECT_FALSE(sink.GetFirstErrorInfo(FALSE, &info));

  // Without a sink the report becomes the thread's error object.
  CZEBDiagHelper alone(&kServerId);
  alone.FormatResourceError(KE_DRIVER_TIMEOUT, E_FAIL, 0, 500);
  platform::ErrorText thread = platform::TakeErrorInfo();
  ASSERT_TRUE(thread.present);
  EXPECT_EQ(thread.description, "No response from FLASH driver within 500 ms !");

  CZEBErrorInfoSinkWrapper empty;
  EXPECT_FALSE(empty.Attach(static_cast<IZEBLogSink*>(log.Get())));  // no sink there
  EXPECT_FALSE(empty.Clear());
}

}  // namespace
