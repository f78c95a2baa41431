// Print formats of data set values: texts of each type, reading them back, dates at the three
// resolutions, differences, and the stored settings block with the formats it refuses.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/XMLNodePrintFmt.h"
#include "framework/charts/tests/XMLDataSetFixtures.h"
#include "platform/com/Variant.h"

using platform::Variant;

namespace {

std::string Print(const CXMLNodePrintFmtArray& f, const VARIANT& v) {
  std::string text;
  return f.PrintToString(v, text) ? text : "<none>";
}

// Reads a text as the wanted type and hands the raw VARIANT result to a Variant holder. The tests
// below expect VT_EMPTY for a text that cannot be read, so check vt before using a value member.
Variant Read(const CXMLNodePrintFmtArray& f, VARTYPE vt, const char* text) {
  VARIANT v = f.GetVariantValue(vt, text, FALSE, FALSE);
  Variant held;
  held.Attach(&v);
  return held;
}

}  // namespace

TEST(XMLNodePrintFmt, PrintsEachTypeByItsFormat) {
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  EXPECT_EQ(Print(f, Variant(uint32_t(255))), "FFh");
  // Hexadecimal texts are not padded: 10 gives "Ah", not "0Ah".
  EXPECT_EQ(Print(f, Variant(uint8_t(10))), "Ah");
  EXPECT_EQ(Print(f, Variant(int16_t(-5))), "-5");
  EXPECT_EQ(Print(f, Variant(int32_t(-70000))), "-70000");
  EXPECT_EQ(Print(f, Variant(1.5)), "1.5");
  EXPECT_EQ(Print(f, Variant(int8_t(-1))), "-1");
  // A true VARIANT bool is VARIANT_TRUE, which is -1 in 16 bits, so it prints as "-1" and not "1".
  EXPECT_EQ(Print(f, Variant(true)), "-1");
  // The magnitude is 2^53 + 1, which a double cannot hold. The last digit survives only if the
  // value stays a 64-bit integer all the way to the text.
  EXPECT_EQ(Print(f, Variant(int64_t(-9007199254740993))), "-9007199254740993");
  EXPECT_EQ(Print(f, Variant(uint64_t(0xFEDCBA9876543210))), "FEDCBA9876543210h");
  EXPECT_EQ(Print(f, Variant("text")), "<none>");  // no format for the type
  EXPECT_EQ(Print(f, Date(At(2024, 3, 5, 14, 3, 7, 45))), "05.03.2024 14:03:07:045");
  // TRUE selects decimal and FALSE goes back to hexadecimal. The switch covers both the 32-bit and
  // the 64-bit unsigned formats.
  f.SwitchUnsignedFmtDecimalHex(TRUE);
  EXPECT_EQ(Print(f, Variant(uint32_t(255))), "255");
  EXPECT_EQ(Print(f, Variant(uint64_t(0xFEDCBA9876543210))), "18364758544493064720");
  f.SwitchUnsignedFmtDecimalHex(FALSE);
  EXPECT_EQ(Print(f, Variant(uint32_t(255))), "FFh");

  // Time-only formats print the time of day, with the resolution's fields.
  CXMLNodePrintFmtArray t(FALSE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  EXPECT_EQ(Print(t, Date(At(2024, 3, 5, 14, 3, 7, 45))), "14:03:07:045");
  // Nanoseconds show on values small enough to carry them (a date of this century carries
  // about a microsecond).
  t.SetTimeResolution(TimeAxisResolutionNanoSeconds);
  // With zero days the value is about 0.585, where neighbouring doubles lie roughly 0.00001
  // microseconds apart, so all nine fractional digits survive.
  const double time = COleDateTimeMSSpan(0, 14, 3, 7, 45, 123, 456);
  EXPECT_EQ(Print(t, Date(time)), "14:03:07:045:123:456");
  std::string text;
  // The day is printed although the formats are time-only. A value below 1 falls on day zero of
  // OLE dates, 30 December 1899.
  t.PrintfDateWithDay(time, text);
  EXPECT_EQ(text, "30.12.1899 14:03:07:045:123:456");
}

TEST(XMLNodePrintFmt, ReadsTextsBackWithFallbacks) {
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  // For rows that expect VT_EMPTY the last column is filler and is not compared. "1Fh" gives 1 *
  // 16 + 15 = 31, and " 2.25 " shows that blanks around a number are accepted.
  struct Case {
    VARTYPE vt;
    const char* text;
    VARTYPE expectedType;
    double expected;
  } cases[] = {
      {VT_I4, "0x1F", VT_I4, 0},       // "%d" reads the leading 0; the fallback is not tried
      {VT_UI4, "1Fh", VT_UI4, 31},
      {VT_I4, "G7", VT_EMPTY, 0},
      {VT_I2, "-12", VT_I2, -12},
      {VT_R8, "1.500000", VT_R8, 1.5},
      {VT_R8, "abc", VT_EMPTY, 0},
      {VT_R4, " 2.25 ", VT_R4, 2.25},
      {VT_UI1, "FFh", VT_UI1, 255},
      {VT_BSTR, "1", VT_EMPTY, 0},     // no format: nothing reads
  };
  for (const auto& c : cases) {
    const Variant v = Read(f, c.vt, c.text);
    EXPECT_EQ(v.vt, c.expectedType) << c.text;
    if (v.vt != VT_EMPTY) {
      // Exact comparison works because the fractions used, 1.5 and 2.25, have exact binary forms
      // in both float and double.
      EXPECT_EQ(v.ToDouble(), c.expected) << c.text;
    }
  }
  // After the switch "%u" fails on a hexadecimal text and the hexadecimal fallback reads it.
  f.SwitchUnsignedFmtDecimalHex(TRUE);
  EXPECT_EQ(Read(f, VT_UI4, "FFh").ulVal, 255u);
  // The decimal format must be tried before the hexadecimal one: read as hexadecimal, "255" would
  // give 597.
  EXPECT_EQ(Read(f, VT_UI4, "255").ulVal, 255u);
}

// The whole text has to be one number. Blanks and tabs on either side are allowed, but a trailing
// letter, an empty text or a lone sign makes the parse fail.
TEST(XMLNodePrintFmt, SimpleFloatParse) {
  struct Case {
    const char* text;
    BOOL ok;
    double value;
  } cases[] = {{"abc", FALSE, 0}, {" 1.5x", FALSE, 0}, {" \t1.5 \t", TRUE, 1.5}, {"0", TRUE, 0},
               {"-2e3", TRUE, -2000}, {"", FALSE, 0},   {"-", FALSE, 0}};
  for (const auto& c : cases) {
    // No accepted case expects -1, so a parse that reports success without storing a value is
    // caught, also for "0".
    double v = -1;
    EXPECT_EQ(CXMLNodePrintFmt::SimpleFloatParse(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(XMLNodePrintFmt, AnalysesDateTexts) {
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  // Day and month may have one digit. A two-digit year is placed in a century: 24 becomes 2024,
  // while 51 in the next check becomes 1951.
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("5.3.24 14:03:07:045", FALSE), At(2024, 3, 5, 14, 3, 7, 45));
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("5.3.51 14:03:07:045", FALSE), At(1951, 3, 5, 14, 3, 7, 45));
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("05/03/2024  14:03:07:045", FALSE), At(2024, 3, 5, 14, 3, 7, 45));
  // A text that cannot be read gives 0.0. At millisecond resolution a date with time needs seven
  // fields, day to milliseconds.
  EXPECT_EQ(f.AnalyseDateString("5.3.24 14:03", FALSE), 0.0);            // five fields
  EXPECT_EQ(f.AnalyseDateString("31.2.2024 14:03:07:045", FALSE), 0.0);  // no such day
  // A text with only the time fields gives a fraction of a day, so noon is 0.5.
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("12:00:00:000", FALSE), 0.5);
  // With TRUE a bare number counts units of the current resolution. Here 250 milliseconds are
  // divided by the 86400e3 milliseconds of a day; at microsecond resolution the divisor becomes
  // 86400e6.
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("250", TRUE), 250 / 86400e3);
  // Absurd fields are bounded, not overflowed.
  EXPECT_EQ(f.AnalyseDateString("99999999999:99999999999:0:0", FALSE) > 0, true);

  f.SetTimeResolution(TimeAxisResolutionMicroSeconds);
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("05.03.2024 14:03:07:045:123", FALSE), At(2024, 3, 5, 14, 3, 7, 45, 123));
  EXPECT_EQ(f.AnalyseDateString("05.03.2024 14:03:07:045", FALSE), 0.0);  // a field short
  EXPECT_DOUBLE_EQ(f.AnalyseDateString("1500", TRUE), 1500 / 86400e6);
}

TEST(XMLNodePrintFmt, DifferencesAndTheirLimits) {
  CXMLNodePrintFmtArray f(FALSE, CXMLNodePrintFmtArray::m_cDefPrintFmt);  // time-only
  f.SetTimeResolution(TimeAxisResolutionMicroSeconds);
  std::string text;
  // Differences are printed as a count of the resolution's unit: 2.5 milliseconds are 2500
  // microseconds.
  f.PrintDateDiffString(2.5 / 86400e3, text);
  EXPECT_EQ(text, "2500");
  // The second value is subtracted from the first: 13 - 10 = 3.
  ASSERT_TRUE(f.PrintDifferenceToString(Variant(int32_t(13)), Variant(int32_t(10)), text));
  EXPECT_EQ(text, "3");
  // 32-bit values wrap like the reader adds them back.
  ASSERT_TRUE(f.PrintDifferenceToString(Variant(int32_t(INT32_MIN)), Variant(int32_t(INT32_MAX)), text));
  // INT32_MIN - INT32_MAX wraps to 1, and adding 1 to INT32_MAX wraps back to INT32_MIN. Printing
  // and reading must wrap alike for the value to return.
  VARIANT back = f.GetVariantDiffValue(text.c_str(), Variant(int32_t(INT32_MAX)));
  EXPECT_EQ(back.lVal, INT32_MIN);
  // 2.2 s do not fit 32 bits of nanoseconds: no text.
  f.SetTimeResolution(TimeAxisResolutionNanoSeconds);
  // 2.2 s are 2200000000 ns, above the limit of 2147483647. The next check exceeds the negative
  // limit, and 2.1 s still fit.
  EXPECT_FALSE(f.PrintDifferenceToString(Date(2.2 / 86400), Date(0), text));
  EXPECT_FALSE(f.PrintDifferenceToString(Date(0), Date(2.2 / 86400), text));
  EXPECT_TRUE(f.PrintDifferenceToString(Date(2.1 / 86400), Date(0), text));
  EXPECT_EQ(text, "2100000000");
}

TEST(XMLNodePrintFmt, StartTimeMovesTimesOfDayOntoTheDay) {
  CXMLNodePrintFmtArray f(FALSE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  f.SetStartTime(At(2024, 3, 5, 0, 0, 0, 0));
  // A bare time of day is added to the start day, so 0.5 becomes noon of 5 March. A value that
  // already carries a day, as in the next check, is returned unchanged.
  EXPECT_DOUBLE_EQ(f.TimeShiftTimeOnlyValue(0.5), At(2024, 3, 5, 12, 0, 0, 0));
  EXPECT_DOUBLE_EQ(f.TimeShiftTimeOnlyValue(At(2024, 3, 6, 1, 0, 0, 0)), At(2024, 3, 6, 1, 0, 0, 0));
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests that need the storage
// fixture run under a name of their own.
class XMLNodePrintFmtSettings : public XmlStorageTest {};

TEST_F(XMLNodePrintFmtSettings, StoresAndRestoresTheBlock) {
  CXMLNodePrintFmtArray stored(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  // Resolution and number base are both changed from the defaults, so the comparison after
  // restoring covers more than default settings.
  stored.SetTimeMode(FALSE, TRUE, TimeAxisResolutionMicroSeconds);
  stored.SwitchUnsignedFmtDecimalHex(TRUE);
  ASSERT_TRUE(stored.StoreSettings(file_));
  const std::string text = Saved();
  EXPECT_NE(text.find("<FmtStgObjCount type=\"int\">12</FmtStgObjCount>"), std::string::npos) << text;
  EXPECT_NE(text.find("<TimeAxisRes type=\"int\">1</TimeAxisRes>"), std::string::npos) << text;

  // Starts from a different format table, so the equal entries and the decimal "255" below must
  // come from the stored block.
  CXMLNodePrintFmtArray restored(TRUE, CXMLNodePrintFmtArray::m_cUnsignedIntHexPrintFmt);
  ASSERT_TRUE(restored.RestoreSettings(file_));
  ASSERT_EQ(restored.GetSize(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(restored[i], stored[i]) << i;
  EXPECT_EQ(Print(restored, Variant(uint32_t(255))), "255");
}

TEST_F(XMLNodePrintFmtSettings, SkipsKeysItCannotUse) {
  // Key 1 without a format, key 2 of type 0, and formats that would let the file decide what
  // printf or sscanf reads.
  OpenText(
      "<DataStgFmt type=\"key\"><FmtStgObjCount type=\"int\">9</FmtStgObjCount>"
      "<FmtStgObj_0 type=\"key\"><VarType type=\"int\">3</VarType><NodeFmt type=\"string\">[%d]</NodeFmt></FmtStgObj_0>"
      "<FmtStgObj_1 type=\"key\"><VarType type=\"int\">5</VarType><NodeFmt type=\"string\"></NodeFmt></FmtStgObj_1>"
      "<FmtStgObj_2 type=\"key\"><VarType type=\"int\">0</VarType><NodeFmt type=\"string\">%f</NodeFmt></FmtStgObj_2>"
      "<FmtStgObj_3 type=\"key\"><VarType type=\"int\">2</VarType><NodeFmt type=\"string\">%s</NodeFmt></FmtStgObj_3>"
      "<FmtStgObj_4 type=\"key\"><VarType type=\"int\">2</VarType><NodeFmt type=\"string\">%d%n</NodeFmt></FmtStgObj_4>"
      "<FmtStgObj_5 type=\"key\"><VarType type=\"int\">5</VarType><NodeFmt type=\"string\">%d</NodeFmt></FmtStgObj_5>"
      "<FmtStgObj_6 type=\"key\"><VarType type=\"int\">7</VarType><NodeFmt type=\"string\">%Q</NodeFmt></FmtStgObj_6>"
      "<FmtStgObj_7 type=\"key\"><VarType type=\"int\">65539</VarType><NodeFmt type=\"string\">%d</NodeFmt></FmtStgObj_7>"
      "<FmtStgObj_8 type=\"key\"><VarType type=\"int\">7</VarType><NodeFmt type=\"string\">%H:%M</NodeFmt></FmtStgObj_8>"
      "</DataStgFmt>");
  // Of the nine keys only 0 (VT_I4) and 8 (VT_DATE) are usable. Key 5 pairs an integer conversion
  // with VT_R8, and key 7 has type 65539 = 65536 + 3, which would pass for VT_I4 if it were cut to
  // 16 bits.
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  ASSERT_TRUE(f.RestoreSettings(file_));
  ASSERT_EQ(f.GetSize(), 6);  // the two usable keys, then the char, bool and 64-bit formats kept
  EXPECT_EQ(Print(f, Variant(int32_t(7))), "[7]");
  // The literal brackets around the conversion are matched when reading as well as written when
  // printing.
  EXPECT_EQ(Read(f, VT_I4, "[42]").lVal, 42);
  // Skipped keys leave no gaps: the date format stored under key 8 becomes entry 1.
  EXPECT_EQ(f[1].GetVarType(), VT_DATE);
  EXPECT_EQ(f[1].GetAbsoluteTime(), TRUE);  // missing flag reads as set

  // Without a block, or without its count, the formats stay as they are.
  OpenText("<DataStgFmt type=\"key\"></DataStgFmt>");
  EXPECT_FALSE(f.RestoreSettings(file_));
  OpenText("");
  EXPECT_FALSE(f.RestoreSettings(file_));
  // Still the six entries of the first restore: a refused block neither clears the list nor brings
  // back the defaults.
  EXPECT_EQ(f.GetSize(), 6);
}

TEST_F(XMLNodePrintFmtSettings, ABlockStoredBeforeCharBoolAnd64BitFormatsKeepsTheirFormats) {
  // A block of the eight formats of old: the values of the later types still print and read.
  CXMLNodePrintFmtArray old(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  // The VT_EMPTY entry ends the table. The date entry holds two formats parted by a tab, one with
  // the day and one with the time alone.
  const tagXMLNodePrintFmt kOld[] = {
      {VT_UI1, "%Xh"},    {VT_I2, "%d"}, {VT_UI2, "%Xh"}, {VT_I4, "%d"},
      {VT_UI4, "%Xh"},    {VT_R4, "%f"}, {VT_R8, "%f"},   {VT_DATE, "%d.%m.%Y %H:%M:%S:%MS\t%H:%M:%S:%MS"},
      {VT_EMPTY, nullptr}};
  old.BuildDefPrintFmtArray(kOld);
  ASSERT_TRUE(old.StoreSettings(file_));
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  ASSERT_TRUE(f.RestoreSettings(file_));
  // Eight stored formats plus the four kept ones: VT_I1, VT_BOOL and the two 64-bit types.
  EXPECT_EQ(f.GetSize(), 12);
  Variant big;
  big.vt = VT_I8;
  // Lies outside the 32-bit range, so a fallback to the stored VT_I4 format would change the
  // number.
  big.llVal = -5000000000LL;
  EXPECT_EQ(Print(f, big), "-5000000000");
  Variant flag;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  EXPECT_EQ(Print(f, flag), "-1");
  EXPECT_EQ(Read(f, VT_I1, "-3").cVal, -3);
}

TEST_F(XMLNodePrintFmtSettings, AHugeCountStops) {
  // The count of -1 would be 4294967295 if taken as unsigned. Restoring has to end after the one
  // key present, yet still use that key.
  OpenText(
      "<DataStgFmt type=\"key\"><FmtStgObjCount type=\"int\">-1</FmtStgObjCount>"
      "<FmtStgObj_0 type=\"key\"><VarType type=\"int\">3</VarType><NodeFmt type=\"string\">%d</NodeFmt></FmtStgObj_0>"
      "</DataStgFmt>");
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  ASSERT_TRUE(f.RestoreSettings(file_));
  EXPECT_EQ(f.GetSize(), 5);  // the one key, then the char, bool and 64-bit formats kept
}

TEST(XMLNodePrintFmt, DefaultRealFormatsKeepTheValue) {
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  // These values need more than six decimals or an exponent: "%f" would print 1.5e-7 as
  // "0.000000", and 5e-324 is the smallest positive double.
  for (double d : {1.5e-7, 0.1, -1e300, 5e-324, 1.0 / 3, 123456789.125}) {
    const std::string text = Print(f, Variant(d));
    EXPECT_EQ(Read(f, VT_R8, text.c_str()).dblVal, d) << text;
  }
  // 16777217 is 2^24 + 1, which a float rounds to 16777216, so the round trip starts from the
  // rounded value.
  for (float r : {1.5e-7f, 0.1f, -3.4e38f, 16777217.0f}) {
    const std::string text = Print(f, Variant(r));
    EXPECT_EQ(Read(f, VT_R4, text.c_str()).fltVal, r) << text;
  }
}

TEST_F(XMLNodePrintFmtSettings, AStoredRealFormatStillRules) {
  OpenText(
      "<DataStgFmt type=\"key\"><FmtStgObjCount type=\"int\">1</FmtStgObjCount>"
      "<FmtStgObj_0 type=\"key\"><VarType type=\"int\">5</VarType><NodeFmt type=\"string\">%f</NodeFmt></FmtStgObj_0>"
      "</DataStgFmt>");
  CXMLNodePrintFmtArray f(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  ASSERT_TRUE(f.RestoreSettings(file_));
  // The stored "%f" replaces the default format for VT_R8, which would print "1.5", so the six
  // decimals show which one is in use.
  EXPECT_EQ(Print(f, Variant(1.5)), "1.500000");
  EXPECT_EQ(Read(f, VT_R8, "1.500000").dblVal, 1.5);
}
