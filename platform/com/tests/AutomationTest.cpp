// BSTR, VARIANT conversion and SAFEARRAY.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/tests/TestInterfaces.h"

using platform::Bstr;
using platform::Variant;

namespace {

// Checks that a BSTR carries its length in bytes in front of the text. SysStringLen is that byte
// count halved, so neither a zero inside the text nor an odd byte count confuses it.
TEST(BstrTest, LengthPrefixNullAndEmbeddedZeros) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  const char16_t text[] = {u'a', 0, u'b'};
  // The array has no terminator of its own, so the length is passed and the allocation has to add
  // the final zero checked at b[3].
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], 0);  // terminated
  // The length is passed on explicitly, because a scan for the terminator would stop after the
  // first character and give 1 instead of 3.
  Bstr copy(b, SysStringLen(b));
  EXPECT_EQ(copy.Length(), 3u);
  SysFreeString(b);

  // Three bytes hold one whole 16-bit character and one byte left over: 3 / 2 = 1.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);

  // The text takes 7 bytes in UTF-8, two each for ü and ß, but 5 UTF-16 units, so Length() counts
  // units and not input bytes.
  Bstr utf(std::string_view("Grüße"));
  EXPECT_EQ(utf.Length(), 5u);
  EXPECT_EQ(utf.Utf8(), "Grüße");
  Bstr empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Utf8(), "");
  // The preset non-null value makes sure that CopyTo really writes the null of an empty string,
  // and does not just leave the output alone.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(empty.CopyTo(&out), S_OK);
  EXPECT_EQ(out, nullptr);
}

// One row of the conversion table. flags stands last with a default, so that only a row which
// needs a flag has to name it.
struct Conversion {
  Variant from;
  VARTYPE to;
  HRESULT hr;
  Variant expected;  // when hr succeeded
  USHORT flags = 0;
};

// Runs each row through VariantChangeType and compares the result code first, then either the
// converted value or the untouched destination.
TEST(VariantTest, ChangeTypeTable) {
  // Integers are converted by value and not by bit pattern: 0xFFFFFFFF overflows VT_I4 instead of
  // becoming -1, yet fits VT_I8. True is -1 as a number and as text, unless VARIANT_ALPHABOOL asks
  // for the word. Text may have blanks around it, but the rest must be a number to the end, so
  // "12abc" is a type mismatch and not 12.
  const Conversion cases[] = {
      {Variant(int32_t{-1}), VT_UI1, DISP_E_OVERFLOW, Variant()},
      {Variant(int32_t{255}), VT_UI1, S_OK, Variant(uint8_t{255})},
      {Variant(int32_t{40000}), VT_I2, DISP_E_OVERFLOW, Variant()},
      {Variant(uint32_t{0xFFFFFFFFu}), VT_I4, DISP_E_OVERFLOW, Variant()},
      {Variant(uint32_t{0xFFFFFFFFu}), VT_I8, S_OK, Variant(int64_t{0xFFFFFFFF})},
      {Variant(uint64_t{18446744073709551615ull}), VT_BSTR, S_OK, Variant("18446744073709551615")},
      {Variant("18446744073709551615"), VT_UI8, S_OK, Variant(uint64_t{18446744073709551615ull})},
      {Variant("-9223372036854775808"), VT_I8, S_OK, Variant(int64_t{INT64_MIN})},
      {Variant(2.5), VT_I4, S_OK, Variant(int32_t{2})},  // half to even
      {Variant(3.5), VT_I4, S_OK, Variant(int32_t{4})},
      {Variant(-2.5f), VT_I2, S_OK, Variant(int16_t{-2})},
      {Variant(3e9), VT_I4, DISP_E_OVERFLOW, Variant()},
      {Variant(1e300), VT_R4, DISP_E_OVERFLOW, Variant()},
      {Variant(int32_t{7}), VT_R8, S_OK, Variant(7.0)},
      {Variant(true), VT_I4, S_OK, Variant(int32_t{-1})},
      {Variant(int32_t{5}), VT_BOOL, S_OK, Variant(true)},
      {Variant(0.0), VT_BOOL, S_OK, Variant(false)},
      {Variant(true), VT_BSTR, S_OK, Variant("-1")},
      {Variant(true), VT_BSTR, S_OK, Variant("True"), VARIANT_ALPHABOOL},
      {Variant(" FALSE "), VT_BOOL, S_OK, Variant(false)},
      {Variant("12"), VT_BOOL, S_OK, Variant(true)},
      {Variant(" 42 "), VT_I4, S_OK, Variant(int32_t{42})},
      {Variant("&HFF"), VT_I4, S_OK, Variant(int32_t{255})},
      {Variant("+1.25e2"), VT_R8, S_OK, Variant(125.0)},
      {Variant("2.5"), VT_I4, S_OK, Variant(int32_t{2})},
      {Variant("12abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("inf"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("1e999"), VT_R8, DISP_E_OVERFLOW, Variant()},
      {Variant(0.1), VT_BSTR, S_OK, Variant("0.1")},
      {Variant(1e20), VT_BSTR, S_OK, Variant("1E+20")},
      {Variant(-0.0), VT_BSTR, S_OK, Variant("0")},
      {Variant(1.5f), VT_BSTR, S_OK, Variant("1.5")},
      {Variant(int16_t{-3}), VT_BSTR, S_OK, Variant("-3")},
      {Variant(), VT_I4, S_OK, Variant(int32_t{0})},
      {Variant(), VT_BSTR, S_OK, Variant("")},
      {Variant(), VT_BOOL, S_OK, Variant(false)},
      {Variant(int32_t{3}), VT_EMPTY, S_OK, Variant()},
      {Variant("x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(int32_t{1}), VT_VARIANT, DISP_E_BADVARTYPE, Variant()},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(testing::Message() << "from vt " << c.from.vt << " '" << c.from.ToUtf8() << "' to vt " << c.to);
    // A new, empty destination for each row is what lets the failure branch below expect VT_EMPTY.
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, c.flags, c.to), c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_TRUE(out == c.expected) << "got '" << out.ToUtf8() << "' vt " << out.vt;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);  // the destination is untouched
    }
  }
}

// VT_NULL differs from VT_EMPTY, which the table converts to 0, "" or false: it has no value to
// convert, so the call fails.
TEST(VariantTest, NullConvertsToNothingAndInPlaceWorks) {
  Variant null;
  null.vt = VT_NULL;
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);

  Variant v("123");
  // The string has to be parsed before the destination is cleared, because here clearing the
  // destination frees the source.
  ASSERT_EQ(v.ChangeType(VT_I4), S_OK);  // source and destination the same
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 123);
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(v.ToUtf8(), "123");
}

// A VT_BYREF variant only points at a value elsewhere. Conversion and VariantCopyInd must follow
// the pointer, and clearing must leave the target alone.
TEST(VariantTest, ByReferenceSourceIsReadThrough) {
  LONG value = 77;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(out.ToUtf8(), "77");
  Variant copy;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  // The type no longer has VT_BYREF: the copy holds 77 itself and does not depend on the local
  // variable.
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(VariantClear(&ref), S_OK);  // a reference owns nothing
  EXPECT_EQ(value, 77);
}

// A DATE counts days from 1899-12-30, with the time of day as the fraction: 45000.5 is noon on day
// 45000.
TEST(VariantTest, DatesFormatAndParse) {
  Variant d(45000.5);
  ASSERT_EQ(d.ChangeType(VT_DATE), S_OK);
  Variant text;
  ASSERT_EQ(VariantChangeType(&text, &d, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text.ToUtf8(), "2023-03-15 12:00:00");
  Variant back;
  ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK);
  EXPECT_DOUBLE_EQ(back.date, 45000.5);
  DATE parsed;
  EXPECT_TRUE(platform::ParseDate("1899-12-30", &parsed));
  EXPECT_EQ(parsed, 0.0);
  // The day must exist in its month, not merely lie between 1 and 31.
  EXPECT_FALSE(platform::ParseDate("2023-02-30", &parsed));
  // Before day zero the fraction still counts forward within the day: -1.25 is day -1, 1899-12-29,
  // plus a quarter of a day, 06:00. Plain subtraction would give 18:00 on the 28th.
  EXPECT_EQ(platform::FormatDate(-1.25), "1899-12-29 06:00:00");
}

// Follows one array through element access, resizing, locking and the handover to a VARIANT, which
// from then on is its owner.
TEST(SafeArrayTest, VectorOfVariantsLivesAndDies) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  ASSERT_NE(a, nullptr);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  VARTYPE vt;
  SafeArrayGetVartype(a, &vt);
  EXPECT_EQ(vt, VT_VARIANT);

  Variant text("hello");
  LONG index = 2;
  ASSERT_EQ(SafeArrayPutElement(a, &index, &text), S_OK);
  index = 3;
  EXPECT_EQ(SafeArrayPutElement(a, &index, &text), DISP_E_BADINDEX);
  index = 2;
  Variant got;
  ASSERT_EQ(SafeArrayGetElement(a, &index, &got), S_OK);
  EXPECT_EQ(got.ToUtf8(), "hello");

  // Four elements from 1 give the bounds 1 to 4. The new elements start out as VT_EMPTY, and index
  // 4 is data[4 - 1].
  SAFEARRAYBOUND bigger{4, 1};
  ASSERT_EQ(SafeArrayRedim(a, &bigger), S_OK);
  SafeArrayGetUBound(a, 1, &hi);
  EXPECT_EQ(hi, 4);
  void* data = nullptr;
  // Access locks the array, so it can be neither destroyed nor resized until
  // SafeArrayUnaccessData, as either could invalidate the data pointer.
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<VARIANT*>(data)[3].vt, VT_EMPTY);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayRedim(a, &bigger), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(a);

  // Inside a VARIANT the array is copied deeply and destroyed with it.
  Variant holder;
  // From here holder owns the array and destroys it, which is why the test does not call
  // SafeArrayDestroy at the end.
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = a;
  Variant copy(holder);
  ASSERT_NE(copy.parray, a);
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &got), S_OK);
  EXPECT_EQ(got.ToUtf8(), "hello");
  SAFEARRAYBOUND smaller{1, 1};
  EXPECT_EQ(SafeArrayRedim(copy.parray, &smaller), S_OK);  // frees the string element
}

TEST(SafeArrayTest, TwoDimensionsKeepTheFirstFastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};  // dimension 1: 2 elements from 0; dimension 2: 3 from 1
  SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  // -9 is not a bound of this array, so a call that reports success without writing its output is
  // noticed.
  LONG lo = -9, hi = -9;
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // Dimensions are numbered from 1, so both 0 and 3 are out of range.
  EXPECT_EQ(SafeArrayGetUBound(a, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &hi), DISP_E_BADINDEX);

  LONG at[2] = {1, 2};  // the first dimension first
  platform::Bstr text("x");
  // text keeps its own string, so the array has to store a copy; otherwise both would free the
  // same one.
  BSTR value = text.Get();
  EXPECT_EQ(SafeArrayPutElement(a, at, &value), S_OK);
  BSTR* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(data[3]), "x");  // (1, 2): 1 + (2 - 1) * 2
  SafeArrayUnaccessData(a);
  // Each index is checked against its own dimension. The combined offset 2 + (1 - 1) * 2 = 2 would
  // lie inside the six elements, but dimension 1 ends at 1.
  LONG outside[2] = {2, 1};
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(a, outside, &got), DISP_E_BADINDEX);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  // The element comes back as a new string that belongs to the caller, hence the SysFreeString.
  EXPECT_EQ(SafeArrayGetElement(copy, at, &got), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(got), "x");
  SysFreeString(got);
  SAFEARRAYBOUND grow{4, 0};
  // The refused resize leaves the array usable, and it is destroyed normally afterwards.
  EXPECT_EQ(SafeArrayRedim(copy, &grow), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);  // frees the strings of all six elements
}

TEST(SafeArrayTest, NumericArrayAndUnsupportedType) {
  SAFEARRAYBOUND bound{3, 0};
  SAFEARRAY* a = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(a, nullptr);
  // The elements lie one byte apart, which is what allows the plain BYTE pointer below.
  EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
  BYTE* bytes = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&bytes)), S_OK);
  bytes[0] = 1;
  bytes[2] = 3;
  SafeArrayUnaccessData(a);
  LONG index = 2;
  BYTE b = 0;
  SafeArrayGetElement(a, &index, &b);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 1), nullptr);
  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);  // no dimension
  EXPECT_EQ(SafeArrayCreate(VT_RECORD, 2, two), nullptr);
  // 2147483647 elements of 8 bytes would need just under 16 GiB; the call must return null rather
  // than a smaller block.
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x7FFFFFFF), nullptr);  // more than the size limit
}

}  // namespace
