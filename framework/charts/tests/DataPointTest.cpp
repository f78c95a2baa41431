// Data points: the variant conversions, the raw value decoding with its byte-order fix-up, the
// type vocabularies, the time bookkeeping of a recording and the array point searches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/charts/DataPoint.h"
#include "platform/com/Com.h"

using platform::Variant;

namespace {

// Makes a variant that has only its type set. The caller fills the matching member, or passes it
// to ConvertDoubleToVariant, which reads the type as the wanted target.
VARIANT Typed(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// Fills the bytes from offset zero and leaves the rest zero. The index is not checked, so the list
// must not be longer than the byte array.
TValues Raw(std::initializer_list<int> bytes) {
  TValues raw{};
  int i = 0;
  for (int b : bytes) raw.bytes[i++] = static_cast<BYTE>(b);
  return raw;
}

TEST(DataPointConversions, VariantToDouble) {
  VARIANT b = Typed(VT_BOOL);
  b.boolVal = static_cast<VARIANT_BOOL>(1);  // not VARIANT_TRUE
  // A boolean counts as true only when it equals VARIANT_TRUE, which is -1; other non-zero values
  // give 0.
  EXPECT_EQ(CDataPoint::ConvertVariantToDouble(b), 0.0);
  b.boolVal = VARIANT_TRUE;
  EXPECT_EQ(CDataPoint::ConvertVariantToDouble(b), 1.0);
  VARIANT u = Typed(VT_UI4);
  u.ulVal = 0xFFFFFFFFu;
  EXPECT_EQ(CDataPoint::ConvertVariantToDouble(u), 4294967295.0);
  VARIANT i8 = Typed(VT_I8);  // carries a double in the chart data
  i8.dblVal = -7.9;
  // The fraction is cut toward zero: -7.9 gives -7, not -8.
  EXPECT_EQ(CDataPoint::ConvertVariantToDouble(i8), -7.0);
  // Text is not parsed here and gives 0, unlike assignment to a point, which does convert numeric
  // text.
  EXPECT_EQ(CDataPoint::ConvertVariantToDouble(Variant("12")), 0.0);
}

TEST(DataPointConversions, DoubleToVariantKeepsTheType) {
  struct Case {
    VARTYPE vt;
    double in;
    uint64_t expectBits;  // the variant's value bits compared in its width
  } cases[] = {
      {VT_UI4, 4294967296.0, 0},           // low 32 bits of the 64-bit truncation
      {VT_UI4, -1.0, 0xFFFFFFFFu},
      {VT_I4, 2147483648.0, 0x80000000u},  // wraps, no undefined conversion
      {VT_I2, 70000.9, 70000 - 65536},
      {VT_UI1, 258.0, 2},
      {VT_BOOL, 0.5, 0xFFFF},
  };
  for (const auto& c : cases) {
    VARIANT v = Typed(c.vt);
    ASSERT_EQ(CDataPoint::ConvertDoubleToVariant(c.in, v), 1) << c.vt;
    EXPECT_EQ(v.vt, c.vt);
    // Compares only the bytes that the type owns, since the wider ulVal may hold unrelated bits
    // above them. For VT_I2, 70000.9 is cut to 70000, whose low 16 bits are 4464.
    const uint64_t mask = c.vt == VT_UI1 ? 0xFF : (c.vt == VT_I2 || c.vt == VT_BOOL) ? 0xFFFF : 0xFFFFFFFFu;
    EXPECT_EQ(static_cast<uint64_t>(v.ulVal) & mask, c.expectBits) << c.vt << " " << c.in;
  }
  VARIANT huge = Typed(VT_UI4);
  // NaN counts as converted and becomes 0 rather than a failure.
  EXPECT_EQ(CDataPoint::ConvertDoubleToVariant(NAN, huge), 1);
  EXPECT_EQ(huge.ulVal, 0u);
  VARIANT ui8 = Typed(VT_UI8);
  CDataPoint::ConvertDoubleToVariant(12.75, ui8);
  // The 64-bit types carry a double, so the truncated value is read from dblVal.
  EXPECT_EQ(ui8.dblVal, 12.0);
  VARIANT r4 = Typed(VT_R4);
  CDataPoint::ConvertDoubleToVariant(1e300, r4);
  // A value beyond the float range becomes infinity and is not clamped.
  EXPECT_TRUE(std::isinf(r4.fltVal));
  VARIANT text = Typed(VT_BSTR);
  text.bstrVal = nullptr;
  // A string target is refused and left untouched; the null pointer set above makes any write
  // visible.
  EXPECT_EQ(CDataPoint::ConvertDoubleToVariant(1.0, text), 0);
  EXPECT_EQ(text.bstrVal, nullptr);
}

TEST(DataPointConversions, RawValues) {
  struct Case {
    BASIC_TYPE type;
    TValues raw;
    VARTYPE vt;
    double value;
  } cases[] = {
      {108, Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), VT_UI8, 18446744073709551615.0},
      {107, Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), VT_I8, -1.0},
      {6, Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), VT_UI4, 4294967295.0},
      {5, Raw({0xFE, 0xFF, 0xFF, 0xFF}), VT_I4, -2.0},
      {1, Raw({0xFF, 0x01}), VT_I1, -1.0},
      {15, Raw({0x34, 0x12, 0xFF}), VT_UI2, 0x1234},
      {7, Raw({0x00, 0x00, 0x80, 0x3F}), VT_R4, 1.0},
      {99, Raw({0x01}), VT_EMPTY, 0.0},
  };
  // Several rows carry more bytes than their type uses, and the surplus must not count: type 15
  // reads 34 12 as 0x1234 and ignores the FF behind it.
  for (const auto& c : cases) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(CDataPoint::ConvertToDouble(c.type, c.raw, v), c.value) << c.type;
    EXPECT_EQ(v.vt, c.vt) << c.type;
    // Reading the filled variant back must give the same number, so the decoder and
    // ConvertVariantToDouble have to agree on which member holds it. An unknown type leaves the
    // variant empty, which reads as 0.
    EXPECT_EQ(CDataPoint::ConvertVariantToDouble(v), c.vt == VT_EMPTY ? 0.0 : c.value) << c.type;
  }
}

TEST(DataPointConversions, TypeVocabularies) {
  struct Case {
    BASIC_TYPE type;
    const char* name;
    int size;
  } cases[] = {{107, "???", 8}, {0, "<uVar>", 15}, {99, "<Var>", 15}, {1, "char", 1}, {2, "uchar", 1},
               {6, "ulong", 4},  {8, "double", 8},  {7, "float", 4},  {13, "<uVar>", 15}, {104, "<uVar>", 15}};
  // Name and size are answered independently: type 107 has no proper name, yet its size is 8.
  for (const auto& c : cases) {
    CDataPoint point;
    point.SetZebDataType(c.type);
    platform::Bstr name;
    ASSERT_EQ(point.GetSignalVarTypeString(&name), S_OK);
    EXPECT_EQ(name.Utf8(), c.name) << c.type;
    EXPECT_EQ(point.GetSizeOfVariable(), c.size) << c.type;
  }
  EXPECT_EQ(CDataPoint().GetSignalVarTypeString(nullptr), E_POINTER);
  EXPECT_EQ(CDataPoint::ConvertVariantTypeToVarType(Variant(uint16_t{3})), 15);
  EXPECT_EQ(CDataPoint::ConvertVariantTypeToVarType(Variant("x")), 0);

  CDataPoint point;
  point = Variant(int16_t{-3});  // the Y value's type becomes the variable type
  EXPECT_EQ(point.GetZebtype(), 3);
  // Depends on the assignment above, which set type 3. The non-zero second byte lies within its
  // two bytes; in the next check the third byte does not.
  EXPECT_TRUE(point.ConvertToBool(Raw({0x00, 0x01})));
  EXPECT_FALSE(point.ConvertToBool(Raw({0x00, 0x00, 0x01})));  // only two bytes count
}

TEST(DataPointConversions, ByteOrderFixUpOfOneCompiler) {
  CDataPoint point;
  point.SetZebDataType(7);
  TValues other = Raw({0x80, 0x3F, 0x00, 0x00});
  // Assignment corrects the caller's raw value in place, so it needs a variable, and the checks
  // read that variable afterwards.
  point = other;  // any other compiler: left alone
  EXPECT_EQ(std::memcmp(other.bytes, Raw({0x80, 0x3F, 0x00, 0x00}).bytes, 8), 0);

  point.m_compilerId = GUID_TaskingOstrelxCompiler;
  ASSERT_TRUE(point.IsTaskingOstrelxCompiler());
  // Swapping the two 16-bit words gives 00 00 80 3F, which is 1.0 as a little-endian float.
  TValues flt = Raw({0x80, 0x3F, 0x00, 0x00});
  point = flt;
  EXPECT_EQ(flt.flt, 1.0f);

  point.SetZebDataType(8);
  TValues dbl = Raw({0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 1.5 with its words reversed
  point = dbl;
  EXPECT_EQ(dbl.dbl, 1.5);

  // The fix-up concerns the floating-point types 7 and 8; this integer type keeps its byte order
  // even for the same compiler.
  point.SetZebDataType(5);
  TValues word = Raw({1, 2, 3, 4});
  point = word;
  EXPECT_EQ(word.u32, 0x04030201u);
}

TEST(DataPointConversions, OnlyByValueVariantsAreKept) {
  CDataPoint point(1.0, 2.0);
  point = Variant("2.5");  // converts: kept as a double
  EXPECT_EQ(point.GetYType(), VT_R8);
  EXPECT_EQ(point.GetYVal(), 2.5);
  point = Variant("no number");  // refused: Y unchanged
  EXPECT_EQ(point.GetYVal(), 2.5);
  EXPECT_FALSE(point.SetXVar(Variant("abc")));
  EXPECT_EQ(point.GetXVal(), 1.0);
  EXPECT_TRUE(point.SetXVar(Variant(int32_t{9})));
  EXPECT_EQ(point.GetXType(), VT_I4);

  tagGraphDataVariantPoint pair{};
  pair.x.vt = VT_DATE;
  pair.x.date = 45000.5;
  pair.y.vt = VT_UI4;
  pair.y.ulVal = 7;
  CDataPoint fromPair(pair);
  // A date in X switches time mode on by itself, but sets no start date.
  EXPECT_EQ(fromPair.GetTimeMode(), 1);
  EXPECT_FALSE(fromPair.IsStartDateValid());
  const tagGraphDataPoint plain = fromPair;
  EXPECT_EQ(plain.x, 45000.5);
  EXPECT_EQ(plain.y, 7.0);

  CDataPoint typed({3.9, 2.5}, VT_I4, VT_R4);
  EXPECT_EQ(typed.GetXType(), VT_I4);
  // The constructor converts to the requested types, so 3.9 is stored as 3, and adding 2.0 below
  // gives 5.
  EXPECT_EQ(typed.GetXVal(), 3.0);
  EXPECT_EQ(typed.GetYVal(), 2.5);
  typed += 2.0;  // outside time mode in X's own type
  EXPECT_EQ(typed.GetXVal(), 5.0);
}

// The fake clock in days, shared by all tests here. It keeps its value between tests, so a test
// that depends on it sets it first.
double g_fakeNow = 45000.0;
double FakeNow() { return g_fakeNow; }
// One millisecond as a fraction of a day, which has 24 * 60 * 60 * 1000 = 86400000 of them.
constexpr double kMs = 1.0 / 86400000.0;

// The time source is static and thus shared by all points, so the fixture puts the previous one
// back after each test.
class HostClock : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = CDataPoint::SetLocalTimeSource(&FakeNow); }
  void TearDown() override { CDataPoint::SetLocalTimeSource(previous_); }
  CDataPoint::LocalTimeSource previous_ = nullptr;
};

TEST_F(HostClock, HostTimeModeStampsEveryValue) {
  CDataPoint point;
  EXPECT_FALSE(point.IsActualHostTimeSpanConsumed(0));  // X is no date
  point.SetHostTimeMode(1);
  g_fakeNow = 45000.0;
  point = Variant(5.0);
  EXPECT_EQ(point.GetXType(), VT_DATE);
  EXPECT_EQ(point.GetXVal(), 45000.0);
  g_fakeNow += 98 * kMs;
  // With 98 ms gone, a span of 100 counts as consumed but 102 does not, so the check tolerates a
  // shortfall of about 2 ms but not 4.
  EXPECT_TRUE(point.IsActualHostTimeSpanConsumed(100));
  EXPECT_FALSE(point.IsActualHostTimeSpanConsumed(102));
  point.SetIndex(Variant(int32_t{3}));  // in time mode the clock wins
  EXPECT_NEAR(point.GetLastTimeSpan(), 98 * kMs, 1e-10);
}

TEST_F(HostClock, TicksBecomeTimes) {
  CDataPoint point;
  point.SetStartDate(45000.25, 1000, 0);
  // 1500 - 1000 ticks are 500 ms after the start date.
  point = ULONG{1500};
  EXPECT_NEAR(point.GetXVal(), 45000.25 + 500 * kMs, 1e-9);
  point.SetStartDate(45000.25, 0xFFFFFF00u, 1);  // span mode; the counter wraps
  // The unsigned difference 0x100 - 0xFFFFFF00 wraps to 0x200, or 512 ms. In span mode X is that
  // span alone, without the start date.
  point = ULONG{0x100};
  EXPECT_NEAR(point.GetXVal(), 512 * kMs, 1e-12);
  point += 0.5;
  // The offset is added to the start date, not to the previous X: 45000.25 + 0.5, with the 512 ms
  // gone.
  EXPECT_EQ(point.GetXVal(), 45000.75);
  point.InvalidateStartDate();
  EXPECT_FALSE(point.IsStartDateValid());
  EXPECT_EQ(point.GetTimeMode(), 1);

  CDataPoint index;
  index = ULONG{77};  // outside time mode: X's integer
  EXPECT_EQ(index.GetXVal(), 77.0);
}

TEST(ArrayPoints, SearchKinds) {
  Variant seven(int32_t{7});
  Variant nine(uint32_t{9});
  tagGraphDataArrayMemberByVar member{};
  VARIANT found;
  VariantInit(&found);

  CDataArrayDataPoint value(tagGraphDataPoint{1.0, 7.0});
  EXPECT_EQ(value.DoSearch(ARRAY_SEARCH_VALUE, seven, &found, &member), 1);
  EXPECT_EQ(found.vt, VT_R8);
  EXPECT_EQ(found.dblVal, 7.0);
  EXPECT_EQ(member.point.x.vt, VT_R8);
  EXPECT_EQ(member.point.x.dblVal, 1.0);
  // A plain point has no second value, so this kind finds nothing even though Y is 7.
  EXPECT_EQ(value.DoSearch(ARRAY_SEARCH_SECOND_VALUE, seven, &found, &member), 0);
  EXPECT_EQ(value.DoSearch(ARRAY_SEARCH_VALUE, Variant("x"), &found, &member), 0);

  CTimeUlongUlongArrayDataPoint trace(tagGraphDataPoint{45000.0, 7.0});
  trace.SetSecYVal(9);
  EXPECT_EQ(trace.DoSearch(ARRAY_SEARCH_VALUE, seven, &found, &member), 1);
  EXPECT_EQ(found.vt, VT_UI4);
  EXPECT_EQ(found.ulVal, 7u);
  EXPECT_EQ(member.point.x.vt, VT_DATE);
  // Each kind looks at its own value only: 7 is the Y value, while the second value is 9.
  EXPECT_EQ(trace.DoSearch(ARRAY_SEARCH_SECOND_VALUE, seven, &found, &member), 0);
  EXPECT_EQ(trace.DoSearch(ARRAY_SEARCH_SECOND_VALUE, nine, &found, &member), 1);
  EXPECT_EQ(found.ulVal, 9u);
  EXPECT_EQ(trace.DoSearch(static_cast<tagKindOfArraySearch>(1), seven, &found, &member), 0);

  int a = 0, b = 0;
  const auto packed = CDataArrayDataPointHelper::CreateArraySearchParm(ARRAY_SEARCH_SECOND_VALUE, 1, 0);
  // The kind and the first flag share one number: the flag adds 0x100, and the second one, being
  // 0, adds nothing. AnalyzeArraySearchParm takes them apart again.
  EXPECT_EQ(packed, 4096 | 0x100);
  EXPECT_EQ(CDataArrayDataPointHelper::AnalyzeArraySearchParm(packed, a, b), ARRAY_SEARCH_SECOND_VALUE);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

TEST(ArrayPoints, TracePointsKeepThirtyTwoBits) {
  // Only the low 32 bits stay: 4294967296 is 2 to the power of 32 and gives 0, while -1 gives all
  // bits set.
  EXPECT_EQ(CTimeUlongUlongArrayDataPoint(tagGraphDataPoint{0, 4294967296.0}).GetYULONGVal(), 0u);
  EXPECT_EQ(CTimeUlongUlongArrayDataPoint(tagGraphDataPoint{0, -1.0}).GetYULONGVal(), 0xFFFFFFFFu);
  CDataPoint recorded;
  recorded.SetTimeMode(1);
  recorded = Variant(uint32_t{0xFFFFFFF0u});
  // The value is above the signed 32-bit range and must come through the recorded point unchanged.
  EXPECT_EQ(CTimeUlongUlongArrayDataPoint(recorded).GetYULONGVal(), 0xFFFFFFF0u);
  const tagGraphDataVariantPoint pair = CTimeUlongUlongArrayDataPoint(tagGraphDataPoint{2.5, 3.0});
  EXPECT_EQ(pair.x.vt, VT_DATE);
  EXPECT_EQ(pair.y.vt, VT_UI4);
  EXPECT_EQ(pair.y.ulVal, 3u);
}

}  // namespace
