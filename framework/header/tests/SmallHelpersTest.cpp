// The small shared pieces of the target interfaces: IPv4 address texts and the version object
// made from a version resource read already.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/base/system/ModuleVersion.h"
#include "framework/header/IpAddrText.h"
#include "framework/header/ZEBVersionInfo.h"
#include "platform/com/Com.h"

namespace {

TEST(IpAddrTextTest, NetworkByteOrderBothWays) {
  DWORD address = 0;
  ASSERT_TRUE(TextToIpAddr("10.0.0.1", address));
  unsigned char bytes[4];
  std::memcpy(bytes, &address, 4);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[3], 1);
  std::string text;
  ASSERT_TRUE(IpAddrToText(address, text));
  EXPECT_EQ(text, "10.0.0.1");
  address = 7;
  EXPECT_FALSE(TextToIpAddr("255.255.255.255", address));
  EXPECT_FALSE(TextToIpAddr("10.0.0.x", address));
  EXPECT_FALSE(TextToIpAddr(nullptr, address));
  EXPECT_EQ(address, 7u);
}

TEST(VersionInfoTest, CreateVersionInfoFromAVersionRead) {
  Win32Ext::CModuleVersion version;  // nothing read: no texts
  version.dwFileVersionMS = 0x00010002;
  version.dwFileVersionLS = 0x00030004;
  platform::ComPtr<IZEBVersionInfo> info;
  ASSERT_EQ(CreateVersionInfo(version, &info, TRUE), S_OK);
  ULONG parts[4] = {};
  info->MJRelease(&parts[0]);
  info->MNRelease(&parts[1]);
  info->Revision(&parts[2]);
  info->Build(&parts[3]);
  EXPECT_EQ(parts[0], 1u);
  EXPECT_EQ(parts[1], 2u);
  EXPECT_EQ(parts[2], 3u);
  EXPECT_EQ(parts[3], 4u);
  platform::Bstr name, description, path;
  ASSERT_EQ(info->Name(&name), S_OK);
  ASSERT_EQ(info->Description(&description), S_OK);
  EXPECT_NE(name.Get(), nullptr);  // empty, not null
  EXPECT_EQ(name.Utf8(), "");
  EXPECT_NE(description.Get(), nullptr);
  ASSERT_EQ(info->ModulePath(&path), S_OK);
  EXPECT_FALSE(path.Utf8().empty());  // the module these classes are linked into
  BOOL debug = FALSE;
  info->IsDebug(&debug);
  EXPECT_TRUE(debug);
  EXPECT_EQ(CreateVersionInfo(version, nullptr, FALSE), E_POINTER);
}

}  // namespace
