// The axis translation template through the value axis: label parts, step widths, cloning, the
// value formats with their fixed/exponent switch and scale values, the refused display formats,
// and the settings in the XML and ini backings.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/charts/AxisTranslation.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// The helpers use EXPECT because ASSERT returns without a value and so cannot stand in a function
// that returns one. After a failed creation the pointer is null, and the test goes on with it.
ComPtr<IZEBGraphAxisTranslation> NewValueAxis() {
  ComPtr<IZEBGraphAxisTranslation> axis;
  EXPECT_EQ(CZebGraphAxisTranslationImpl<CDefValueAxisTranslation>::CreateInstance(
                IID_IZEBGraphAxisTranslation, reinterpret_cast<void**>(&axis)),
            S_OK);
  return axis;
}

std::string Label(IZEBGraphAxisTranslation* axis) {
  Bstr text;
  EXPECT_EQ(axis->get_Label(&text), S_OK);
  return text.Utf8();
}

std::string DisplayFmt(IZEBGraphAxisTranslation* axis) {
  Bstr text;
  EXPECT_EQ(axis->get_DisplayFmt(&text), S_OK);
  return text.Utf8();
}

std::string AxisText(IZEBGraphAxisTranslation* axis, double value) {
  Bstr text;
  EXPECT_EQ(axis->FormatAxisValue(value, 0, &text), S_OK);
  return text.Utf8();
}

std::string CursorText(IZEBGraphAxisTranslation* axis, double value) {
  Bstr text;
  EXPECT_EQ(axis->FormatCursorValue(value, 0, &text), S_OK);
  return text.Utf8();
}

LONG Precision(IZEBGraphAxisTranslation* axis) {
  // Starts at -1, which no test expects, so a getter that leaves its output alone shows up.
  LONG precision = -1;
  axis->get_ScalePrecision(&precision);
  return precision;
}

TEST(AxisTranslation, LabelParts) {
  auto axis = NewValueAxis();
  EXPECT_EQ(axis->get_Label(nullptr), E_POINTER);
  axis->put_Label(Bstr("A"));
  axis->put_Label(Bstr("B"));
  // Each put_Label adds a part instead of replacing the text, and get_Label joins the parts with
  // line breaks. RemoveLabelPart takes out a whole part by its text.
  EXPECT_EQ(Label(axis.Get()), "A\nB");
  EXPECT_EQ(axis->RemoveLabelPart(Bstr("a")), S_FALSE);  // case-sensitive
  EXPECT_EQ(axis->RemoveLabelPart(Bstr("A")), S_OK);
  EXPECT_EQ(Label(axis.Get()), "B");
}

// The first three arguments are the range, a proposed step and a number of dividers. A proposal
// above 0 is used within its limits; with 0 the step comes from the range divided by the dividers.
TEST(AxisTranslation, StepWidths) {
  auto axis = NewValueAxis();
  double step = 0;
  ASSERT_EQ(axis->OptimizeStepWidth(100, 0, 40, 0, &step), S_OK);  // 20 dividers at most
  EXPECT_DOUBLE_EQ(step, 5.0);
  axis->OptimizeStepWidth(100, 80, 0, 0, &step);  // the proposal clamped to range / 2
  EXPECT_DOUBLE_EQ(step, 50.0);
  axis->OptimizeStepWidth(100, 1, 0, 0, &step);  // and to range / 20
  EXPECT_DOUBLE_EQ(step, 5.0);
  axis->OptimizeStepWidth(100, 0, 7, 0, &step);  // 14.28 up to the next multiple of 0.05
  // 100 / 7 is 14.2857, and 286 x 0.05 is 14.3. The comparison allows for the rounding of that
  // product, as 0.05 has no exact binary form.
  EXPECT_NEAR(step, 14.3, 1e-9);
  LONG dividers = 0;
  // These two limits explain the clamps above: 100 / 2 = 50 is the widest step and 100 / 20 = 5
  // the narrowest.
  axis->get_MinAxisDivider(&dividers);
  EXPECT_EQ(dividers, 2);
  axis->get_MaxAxisDivider(&dividers);
  EXPECT_EQ(dividers, 20);
  EXPECT_EQ(axis->OptimizeStepWidth(1, 1, 1, 0, nullptr), E_POINTER);
}

TEST(AxisTranslation, CloneKeepsItsOwnCursorFormat) {
  auto axis = NewValueAxis();
  // Sets three things at once: the axis format, the precision of 3 taken from it, and the
  // original's cursor format with the line break turned into a space.
  ASSERT_EQ(axis->put_DisplayFmt(Bstr("%6.3f\nV")), S_OK);
  axis->put_Label(Bstr("Volts"));
  axis->put_AxisFmtMode(ValueAxisFmtFloat);
  axis->put_PowerOfFmtSwitch(4);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(axis->CloneObj(&unknown), S_OK);
  ComPtr<IZEBGraphAxisTranslation> clone;
  ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&clone)), S_OK);
  EXPECT_NE(clone.Get(), axis.Get());
  EXPECT_EQ(DisplayFmt(clone.Get()), "%6.3f\nV");
  EXPECT_EQ(Label(clone.Get()), "Volts");
  EXPECT_EQ(Precision(clone.Get()), 3);
  LONG power = 0;
  clone->get_PowerOfFmtSwitch(&power);
  EXPECT_EQ(power, 4);
  EXPECT_EQ(AxisText(clone.Get(), 2.5), " 2.500\nV");
  EXPECT_EQ(CursorText(clone.Get(), 2.5), "  2.5");  // the clone's own one-line format
  EXPECT_EQ(CursorText(axis.Get(), 2.5), " 2.500 V");
  // A null output gives E_NOINTERFACE here, whereas get_Label and OptimizeStepWidth answer
  // E_POINTER.
  EXPECT_EQ(axis->CloneObj(nullptr), E_NOINTERFACE);
}

TEST(ValueAxis, ScaleValues) {
  // In mode 0 the grid is 0.05: 0.123 is 2.46 steps and goes to 0.15 or 0.1, while 0.03, less than
  // one step, stays as it is. In mode 1, 12 goes up to 15, and smaller values go to whole numbers:
  // 3.7 gives 4 even without roundUp, and 0.4 gives 1, not 0.
  struct Case {
    int mode;
    double value;
    int roundUp;
    double expected;
  } cases[] = {
      {0, 0.123, 1, 0.15}, {0, 0.123, 0, 0.1}, {0, 0.03, 1, 0.03}, {0, 0.2, 1, 0.2},
      {1, 12, 1, 15},      {1, 3.7, 0, 4},     {1, 3.2, 0, 3},     {1, 3.2, 1, 4},
      {1, 0.4, 0, 1},      {1, 3, 1, 3},       {2, 12, 0, 10},
  };
  for (const auto& c : cases) {
    auto axis = NewValueAxis();
    axis->put_AxisFmtMode(static_cast<tagValueAxisFmtMode>(c.mode));
    double result = -1;
    ASSERT_EQ(axis->ApproximateScaleValue(c.value, c.roundUp, 0, 0, &result), S_OK);
    EXPECT_NEAR(result, c.expected, 1e-12) << c.mode << " " << c.value << " " << c.roundUp;
  }
  // Values on the grid of half steps (0.05 at precision 2) stay where they are, however the
  // division by the step comes out; a value just beside the grid still moves to it.
  auto axis = NewValueAxis();
  for (int k = 2; k <= 200; ++k) {
    // The two expressions can differ in the last bit: 3 * 0.05 is slightly above 3 / 20.0. Both
    // have to come back bit for bit, hence the exact comparison below.
    for (const double value : {k * 0.05, k / 20.0}) {
      for (int roundUp : {0, 1}) {
        double result = -1;
        axis->ApproximateScaleValue(value, roundUp, 0, 0, &result);
        EXPECT_EQ(result, value) << k << " x 0.05, roundUp " << roundUp;
      }
    }
  }
  double result = -1;
  // 1e-9 is 2e-8 of a step. Whatever tolerance decides that a value lies on the grid must stay
  // below that, or the three checks here would all return the value they were given.
  axis->ApproximateScaleValue(0.15 + 1e-9, 0, 0, 0, &result);
  EXPECT_NEAR(result, 0.15, 1e-15);
  axis->ApproximateScaleValue(0.15 + 1e-9, 1, 0, 0, &result);
  EXPECT_NEAR(result, 0.2, 1e-15);
  axis->ApproximateScaleValue(0.15 - 1e-9, 0, 0, 0, &result);
  EXPECT_NEAR(result, 0.1, 1e-15);
}

TEST(ValueAxis, DisplayFormatFollowsTheRange) {
  // The switch of 6 means a million: 999999 keeps the fixed format and 2000000 does not, with the
  // sign ignored. At the small end 0.004 would print as 0.00 and so gets the exponent, but a range
  // of only zeros does not.
  struct Case {
    double low, high;
    const char* format;
  } cases[] = {{0.5, 2000000, "%5.2e"}, {0.5, 999999, "%5.2f"}, {0, 0.004, "%5.2e"}, {0, 0, "%5.2f"},
               {-2000000, 1, "%5.2e"}};
  for (const auto& c : cases) {
    auto axis = NewValueAxis();  // precision 2, switch 6
    ASSERT_EQ(axis->AdjustDisplayFormat(c.low, c.high), S_OK);
    EXPECT_EQ(DisplayFmt(axis.Get()), c.format) << c.low << ".." << c.high;
  }
  auto axis = NewValueAxis();
  axis->put_DisplayFmt(Bstr("%6.2f"));
  axis->AdjustDisplayFormat(0.5, 2000000);
  EXPECT_EQ(AxisText(axis.Get(), 1234.5), "1.23e+03");
  EXPECT_EQ(CursorText(axis.Get(), 1234.5), "1234.50");  // the cursor keeps the format set

  axis->put_AxisFmtMode(ValueAxisFmtDecimal);
  axis->AdjustDisplayFormat(0, 1);
  EXPECT_EQ(DisplayFmt(axis.Get()), "%d");
  // The value is cut toward zero, not rounded: -7.9 gives -7 and not -8.
  EXPECT_EQ(AxisText(axis.Get(), -7.9), "-7");
  axis->put_AxisFmtMode(ValueAxisFmtHex);
  axis->AdjustDisplayFormat(0, 1);
  EXPECT_EQ(DisplayFmt(axis.Get()), "0x%X");
  // 4294967297 is 2^32 + 1, and the low 32 bits, which are 1, are what gets printed.
  EXPECT_EQ(AxisText(axis.Get(), 4294967297.0), "0x1");

  Bstr largest;
  auto plain = NewValueAxis();
  // The longer text wins: "-1000.5" has seven characters against five for "  2.0". In the tie
  // below both texts have five.
  ASSERT_EQ(plain->LargestAxisLabel(-1000.5, 2, &largest), S_OK);
  EXPECT_EQ(largest.Utf8(), "-1000.5");
  plain->LargestAxisLabel(1, 2, &largest);  // a tie gives the low border's text
  EXPECT_EQ(largest.Utf8(), "  1.0");
}

TEST(ValueAxis, DisplayFormatsAreChecked) {
  auto axis = NewValueAxis();
  ASSERT_EQ(axis->put_DisplayFmt(Bstr("%8.4f")), S_OK);
  EXPECT_EQ(Precision(axis.Get()), 4);
  ASSERT_EQ(axis->put_DisplayFmt(Bstr("%d")), S_OK);
  EXPECT_EQ(Precision(axis.Get()), 0);
  ASSERT_EQ(axis->put_DisplayFmt(Bstr("%5.3f mV (100%%)")), S_OK);
  EXPECT_EQ(AxisText(axis.Get(), 1.25), "1.250 mV (100%)");
  // The accepted text is later used to print one number, so it must hold exactly one conversion
  // that reads one. The list covers conversions for other types, a second argument through "*" or
  // a second "%f", an excessive width, and a missing conversion letter. After each refusal the
  // format, precision and cursor text of the last accepted call still apply, unlike the time
  // format of the time-to-value axis, which stays set when refused.
  for (const char* refused : {"%s", "%n", "%f %f", "%ls", "%*d", "%1000f", "%5.1", "no conversion", "%hd", "%c"}) {
    EXPECT_EQ(axis->put_DisplayFmt(Bstr(refused)), E_INVALIDARG) << refused;
    EXPECT_EQ(DisplayFmt(axis.Get()), "%5.3f mV (100%%)") << refused;
    EXPECT_EQ(Precision(axis.Get()), 3) << refused;
    EXPECT_EQ(CursorText(axis.Get(), 1.25), "1.250 mV (100%)") << refused;
  }
  EXPECT_EQ(CheckValueFormat("%+08.3lf"), ValueConversion::Floating);
  EXPECT_EQ(CheckValueFormat("0x%08lX"), ValueConversion::Integer);
  // The conversion decides and not the mode: "%5.1f" reads a double, and passing it an integer
  // because the mode says decimal would be undefined behaviour.
  EXPECT_EQ(FormatValueByMode("%5.1f", 3.0, ValueAxisFmtDecimal), "  3.0");  // the type the conversion reads
  // 1e30 fits no integer type, and converting it directly would be undefined. The test asks only
  // for some text, not for a particular one.
  EXPECT_EQ(FormatValueByMode("%d", 1e30, ValueAxisFmtFloat).empty(), false);
}

class AxisSettings : public RegisteredComponents {
 protected:
  void SetUp() override { Register(KRV_BIN_DIR "/krvutils.so"); }
  // The name depends on the type alone, so a second call with create FALSE finds the file that the
  // first one wrote in the same test folder.
  std::string Open(CZEBLegacyStorageWrapper& file, tagZEBStorageType type, int create) {
    const std::string path = files_.File(type == ZEBStorageXml ? "axis.xml" : "axis.ini");
    EXPECT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), create, FALSE, type));
    return path;
  }
  TempDir files_;
};

TEST_F(AxisSettings, RoundTripInXmlAndIni) {
  for (tagZEBStorageType type : {ZEBStorageXml, ZEBStorageIni}) {
    {
      // The axis and the wrapper used for writing end with this scope, so what is restored further
      // down can come only from the file.
      auto axis = NewValueAxis();
      axis->put_DisplayFmt(Bstr("%7.3e"));
      axis->put_Label(Bstr("Pressure"));
      axis->put_AxisFmtMode(ValueAxisFmtDecimal);
      axis->put_PowerOfFmtSwitch(4);
      // Set after the format, which has already made the precision 3. Reading 5 at the end shows
      // that the precision is stored separately and that restoring the format does not overwrite
      // it.
      axis->put_ScalePrecision(5);
      CZEBLegacyStorageWrapper file;
      Open(file, type, TRUE);
      ASSERT_EQ(axis->StoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
      file.FullSave();
    }
    CZEBLegacyStorageWrapper file;
    Open(file, type, FALSE);
    auto restored = NewValueAxis();
    ASSERT_EQ(restored->RestoreSettings(static_cast<DIZEBStorage*>(file)), S_OK) << type;
    EXPECT_EQ(DisplayFmt(restored.Get()), "%7.3e");
    EXPECT_EQ(Label(restored.Get()), "Pressure");
    // Starts with a mode other than the expected one, so an output left alone would fail the
    // check.
    tagValueAxisFmtMode mode = ValueAxisFmtFloat;
    restored->get_AxisFmtMode(&mode);
    EXPECT_EQ(mode, ValueAxisFmtDecimal);
    LONG power = 0;
    restored->get_PowerOfFmtSwitch(&power);
    EXPECT_EQ(power, 4);
    EXPECT_EQ(Precision(restored.Get()), 5);
  }
}

TEST_F(AxisSettings, StoredTextsAreOutsideInput) {
  CZEBLegacyStorageWrapper file;
  Open(file, ZEBStorageXml, TRUE);
  // Written straight to the storage, past the check in put_DisplayFmt, so RestoreSettings has to
  // check for itself. It still returns S_OK and takes over the other entries.
  file.WriteString("DisplayFmt", "%s%s%n");
  file.WriteString("Label", "x\n\ny");
  auto axis = NewValueAxis();
  ASSERT_EQ(axis->RestoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
  EXPECT_EQ(DisplayFmt(axis.Get()), "%5.1f");  // refused: the old format stays
  EXPECT_EQ(Label(axis.Get()), "x\n\ny");
  EXPECT_EQ(axis->RemoveLabelPart(Bstr("")), S_OK);  // three parts, the middle one empty
  EXPECT_EQ(Label(axis.Get()), "x\ny");

  file.WriteString("Label", "x\n");  // a trailing line break adds no part
  // Restoring replaces the parts already there: afterwards the label is just "x", without the "y"
  // of the first restore.
  axis->RestoreSettings(static_cast<DIZEBStorage*>(file));
  EXPECT_EQ(axis->RemoveLabelPart(Bstr("")), S_FALSE);

  // No storage: E_FAIL and nothing changed.
  auto other = NewValueAxis();
  // An axis is a valid object but no storage, so this case fails on the missing interface and the
  // next on null.
  EXPECT_EQ(axis->RestoreSettings(other.Get()), E_FAIL);
  EXPECT_EQ(axis->RestoreSettings(nullptr), E_FAIL);
  EXPECT_EQ(Label(axis.Get()), "x");
  EXPECT_EQ(DisplayFmt(axis.Get()), "%5.1f");
}

}  // namespace
