/*
 * Checks the building and testing of HRESULT values, the helpers that split and join words and
 * colours, the text form of GUIDs, and the millisecond tick counter. Results are compared as
 * unsigned 32-bit numbers where the top bit is set, since that bit makes an HRESULT a failure. The
 * cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/core/Core.h"

TEST(HResultTest, BuildersAndTests) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  // The severity goes to bit 31, facility 4 to bit 16 and up, and the code to the low 16 bits.
  EXPECT_EQ(static_cast<uint32_t>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x400)), 0x80040400u);
  EXPECT_EQ(HRESULT_FACILITY(MAKE_HRESULT(1, FACILITY_ITF, 0x401)), FACILITY_ITF);
  EXPECT_EQ(HRESULT_CODE(MAKE_HRESULT(1, FACILITY_ITF, 0x401)), 0x401u);
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
  // Zero means success and must not pick up the failure bit or a facility.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), static_cast<HRESULT>(0x80070008u));
}

TEST(TypesTest, WordHelpers) {
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  EXPECT_EQ(MAKELONG(0x5678, 0x1234), 0x12345678u);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(GuidTest, TextFormRoundTrip) {
  // In the text, the first two bytes of the array form the fourth group and the other six the
  // fifth.
  const GUID g = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  EXPECT_EQ(platform::GuidToString(g), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  auto back = platform::GuidFromString("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, g);
  EXPECT_TRUE(IsEqualGUID(*back, g));
  EXPECT_FALSE(g == GUID_NULL);
  EXPECT_EQ(platform::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, RejectsMalformedText) {
  // In turn: empty, no braces, no closing brace, a G among the hex digits, a plus for a dash, and
  // text after the end.
  for (const char* bad : {"", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}", "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}x"}) {
    EXPECT_FALSE(platform::GuidFromString(bad).has_value()) << bad;
  }
}

TEST(GuidTest, NewGuidsDifferAndAreVersionFour) {
  const GUID a = platform::NewGuid(), b = platform::NewGuid();
  EXPECT_NE(a, b);
  // The version number is the top four bits of Data3.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_TRUE(a < b || b < a);
}

TEST(TimeTest, TickCountAdvancesAndDifferencesWrap) {
  const DWORD t0 = GetTickCount();
  Sleep(20);
  const DWORD dt = GetTickCount() - t0;
  EXPECT_GE(dt, 19u);
  EXPECT_LT(dt, 5000u);
  // Differences in DWORD arithmetic survive the 49.7-day wrap.
  const DWORD before = 0xFFFFFFF0u, after = 0x00000010u;
  // There are 0x10 ticks up to the wrap and 0x10 after it.
  EXPECT_EQ(after - before, 0x20u);
}
