// The server module's version information object: the texts and the four numbers of the
// module's version resource, in the resource's order.
#include <gtest/gtest.h>

#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"
#include "platform/com/ComPtr.h"

namespace {

TEST(KorvanVersionInfoTest, AnswersTheModulesVersionResource) {
  platform::ComPtr<IZEBVersionInfo> info;
  ASSERT_EQ(CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, &info), S_OK);
  platform::Bstr name, description;
  EXPECT_EQ(info->Name(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "ZEBKorvan");
  EXPECT_EQ(info->Description(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "KRV FLASH/OTP Memory Programming Tool");
  ULONG major = 0, minor = 0, revision = 0, build = 9;
  info->MJRelease(&major);
  info->MNRelease(&minor);
  info->Revision(&revision);
  info->Build(&build);
  EXPECT_EQ((std::vector<ULONG>{major, minor, revision, build}), (std::vector<ULONG>{1, 28, 6, 0}));
}

}  // namespace
