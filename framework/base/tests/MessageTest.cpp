#include <gtest/gtest.h>

#include <cstring>

#include "framework/base/comext/Message.h"
#include "platform/core/HResult.h"

namespace {

TEST(MessageTest, SystemTexts) {
  // A system code and the HRESULT that wraps it have the same text.
  const std::string notFound = Win32Ext::FormatMessageA(ERROR_FILE_NOT_FOUND, nullptr);
  EXPECT_FALSE(notFound.empty());
  EXPECT_EQ(Win32Ext::FormatMessageA(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), nullptr),
            notFound);
  EXPECT_FALSE(Win32Ext::FormatMessageA(static_cast<DWORD>(E_OUTOFMEMORY), nullptr).empty());
  EXPECT_EQ(Win32Ext::FormatMessageA(static_cast<DWORD>(E_FAIL), nullptr), "Unspecified error");
  EXPECT_EQ(Win32Ext::FormatMessageA(0xDEAD, nullptr), "");  // no text: empty

  // The format takes the text as its one string argument; other conversions stay as written.
  std::string out;
  Win32Ext::FormatMessageA(static_cast<DWORD>(E_FAIL), out, "Error: %s (%d%%)");
  EXPECT_EQ(out, "Error: Unspecified error (%d%)");
  char buf[8];
  EXPECT_STREQ(Win32Ext::FormatMessageA(static_cast<DWORD>(E_FAIL), buf, sizeof buf, nullptr), "Unspeci");
}

TEST(MessageTest, MessageBuffer) {
  Win32Ext::CMessage empty;
  EXPECT_STREQ(empty, "");
  Win32Ext::CMessage m(ERROR_ACCESS_DENIED);
  EXPECT_STREQ(m, Win32Ext::FormatMessageA(ERROR_ACCESS_DENIED, nullptr).c_str());
  // A code without text: result 0 and the text of the look-up's own failure.
  EXPECT_EQ(m.FormatMessageA(0xDEAD), 0);
  EXPECT_STREQ(m, Win32Ext::FormatMessageA(Win32Ext::ERROR_MR_MID_NOT_FOUND, nullptr).c_str());
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(m.GetLastError(), 1);
  EXPECT_STREQ(m, Win32Ext::FormatMessageA(ERROR_DISK_FULL, nullptr).c_str());
  EXPECT_LT(std::strlen(m), 256u);
}

}  // namespace
