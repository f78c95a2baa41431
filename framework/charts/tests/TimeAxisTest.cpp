// Time axes: the step table at each resolution, boundary snapping, the display span limits, the
// label format by the shown range with its start value text, and the rounding of labels and
// scale values to ten units of the resolution.
#include <gtest/gtest.h>

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/charts/TimeAxisTranslation.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Drives time axis objects with times and spans held as doubles in days; the two constants convert
// seconds and milliseconds into that unit, and multiplying by 86400 turns results back into
// seconds. Resolution, display format and the format chosen for the shown range are state inside
// the axis, so the order of calls matters wherever one axis is used for several checks. The
// settings test stores one axis in an XML file and restores another from it.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMs = kSecond / 1000;

// A fresh time axis with its class reachable for the table helpers.
ComPtr<CDefTimeAxisTranslation> NewTimeAxis() {
  ComPtr<CDefTimeAxisTranslation> axis;
  // EXPECT is needed here: the fatal ASSERT form returns without a value and so does not compile
  // in a function that returns one.
  EXPECT_EQ(platform::CreateInstance(&axis), S_OK);
  return axis;
}

// The return converts the date object to its double in days, the form the axis methods take.
double At(int h, int m, int s, int ms) {
  COleDateTimeMS when;
  when.SetDateTime(2024, 6, 14, h, m, s, ms);
  return when;
}

std::string Clock(double date) { return COleDateTimeMS(date).Format("%H:%M:%S.%MS"); }

TEST(TimeAxis, StepsFitIntoTheTable) {
  // A step goes up to the next table entry, so 0.006 s gives 0.01 s, while a step already in the
  // table stays. A step beyond the table, 2e9 s, gives 0.005 s and not the largest entry.
  struct Case {
    tagTimeAxisMinResolution resolution;
    double seconds;
    double expected;
  } cases[] = {
      {TimeAxisResolutionMilliSeconds, 0.003, 0.005}, {TimeAxisResolutionMilliSeconds, 0.006, 0.01},
      {TimeAxisResolutionMilliSeconds, 7, 10},        {TimeAxisResolutionMilliSeconds, 2e9, 0.005},
      {TimeAxisResolutionMilliSeconds, 0.01, 0.01},   {TimeAxisResolutionMicroSeconds, 3e-6, 5e-6},
      {TimeAxisResolutionNanoSeconds, 3e-9, 5e-9},    {TimeAxisResolutionNanoSeconds, 6e-9, 1e-8},
  };
  for (const auto& c : cases) {
    auto axis = NewTimeAxis();
    axis->put_TimeAxisResolution(c.resolution);
    EXPECT_DOUBLE_EQ(axis->FitTimeStepIntoSteptable(c.seconds) * 86400, c.expected) << c.seconds;
  }
  auto axis = NewTimeAxis();
  double step = 0;
  ASSERT_EQ(axis->OptimizeStepWidth(60 * kSecond, 7 * kSecond, 10, 0, &step), S_OK);  // k = 9: 7 s kept
  // The 7 s step is kept by the division count but is not a table entry, so fitting raises it to
  // 10 s.
  EXPECT_DOUBLE_EQ(step * 86400, 10.0);
  axis->OptimizeStepWidth(60 * kSecond, 1 * kSecond, 10, 0, &step);  // k = 60: 6 s from the dividers
  EXPECT_DOUBLE_EQ(step * 86400, 10.0);
  // With no step given, the range sets it: 60 s / 40 = 1.5 s, which the table raises to 2 s.
  axis->OptimizeStepWidth(60 * kSecond, 0, 40, 1, &step);  // at least range / 40
  EXPECT_DOUBLE_EQ(step * 86400, 2.0);
}

TEST(TimeAxis, BoundariesSnapToTheStep) {
  auto axis = NewTimeAxis();
  const double t = At(10, 0, 0, 123);
  double snapped = 0;
  // On a 50 ms grid, 123 ms lies between 100 and 150. The third argument picks the side: 0 goes
  // down, 1 goes up.
  ASSERT_EQ(axis->AdjustTimeRangeBoundary(t, 50 * kMs, 0, &snapped), S_OK);
  EXPECT_EQ(Clock(snapped), "10:00:00.100");
  axis->AdjustTimeRangeBoundary(t, 50 * kMs, 1, &snapped);
  EXPECT_EQ(Clock(snapped), "10:00:00.150");
  // A fraction of a day such as this has no exact binary form. The result must still be 150, not
  // the next step at 200.
  axis->AdjustTimeRangeBoundary(At(10, 0, 0, 150), 50 * kMs, 1, &snapped);  // already on the step
  EXPECT_EQ(Clock(snapped), "10:00:00.150");
  // A zero step defines no grid, so the time comes back unchanged.
  axis->AdjustTimeRangeBoundary(t, 0, 1, &snapped);
  EXPECT_EQ(snapped, t);
  EXPECT_EQ(axis->AdjustTimeRangeBoundary(t, 1, 1, nullptr), E_POINTER);
}

TEST(TimeAxis, WindowLimits) {
  auto axis = NewTimeAxis();
  // Sizes are held between 5 s and 2 h: 3 h is cut, 1 s is raised and 60 s passes. Zero and
  // negative sizes are not raised to the minimum but give the default of 150 s.
  struct Case {
    double size, expected;
  } cases[] = {{3 * 3600 * kSecond, 2 * 3600 * kSecond}, {kSecond, 5 * kSecond}, {0, 150 * kSecond},
               {-1, 150 * kSecond}, {60 * kSecond, 60 * kSecond}};
  for (const auto& c : cases) {
    double size = 0;
    ASSERT_EQ(axis->CheckTimeAxisMaxWindowSize(c.size, &size), S_OK);
    // The tolerance is in days as well; 1e-12 of a day is about 0.09 microseconds.
    EXPECT_NEAR(size, c.expected, 1e-12) << c.size * 86400;
  }
  double size = 0;
  axis->put_TimeAxisMaxWindowSize(60 * kSecond);  // not kept here
  axis->get_TimeAxisMaxWindowSize(&size);
  EXPECT_NEAR(size, 150 * kSecond, 1e-12);
  axis->get_MinTimeFloatingWindowSize(&size);
  EXPECT_NEAR(size, 100 * kMs, 1e-12);
  axis->get_MaxTimeDisplaySpan(&size);
  EXPECT_NEAR(size, 7200 * kSecond, 1e-12);
  tagRangeAutoMode mode{};
  axis->get_TimeAxisAutoScaleMode(&mode);
  EXPECT_EQ(mode, 1);
}

TEST(TimeAxis, LevelsOfTheShownRange) {
  using Impl = CZebGraphTimeAxisTranslationImpl<CDefTimeAxisTranslation>;
  // The level rises as the span gets shorter, from 0 for days to 5 for microseconds. The sign does
  // not matter, and a zero span gives 99, which lies outside these levels.
  struct Case {
    double span;
    int level;
  } cases[] = {{2.5, 0},          {3 * 3600 * kSecond, 1}, {90 * kSecond, 2}, {0.5 * kSecond, 3},
               {0.01 * kSecond, 4}, {-0.01 * kSecond, 4}, {3e-6 * kSecond, 5}, {0, 99}};
  for (const auto& c : cases) EXPECT_EQ(Impl::GetInternalMaximumResolution(c.span), c.level) << c.span * 86400;
}

TEST(TimeAxis, LabelsRoundTheCursorDoesNot) {
  auto axis = NewTimeAxis();
  const double t = At(10, 20, 30, 456);
  Bstr text;
  // At millisecond resolution labels round to 10 ms, so 456 reads 460. The cursor text keeps 456
  // and has a space where the label breaks the line.
  ASSERT_EQ(axis->FormatAxisValue(t, 0, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "10:20.\n30.460");
  ASSERT_EQ(axis->FormatCursorValue(t, 0, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "10:20. 30.456");

  // A shown range of 2 s in steps of 0.1 s: seconds and milliseconds only.
  ASSERT_EQ(axis->OptimizeTimeFormat(2 * kSecond, 0.1 * kSecond), S_OK);
  axis->FormatAxisValue(t, 0, &text);
  EXPECT_EQ(text.Utf8(), "30.460");
  ASSERT_EQ(axis->FormatTimeStartValue(t, &text), S_OK);
  // The start value shows the full date and time, and its last line names the fields that the
  // shortened labels contain.
  EXPECT_EQ(text.Utf8(), COleDateTimeMS(t).Format("%c") + "\nTime axis format:\nseconds.milliseconds");
  axis->OptimizeTimeFormat(0.5 * kSecond, 0.01 * kSecond);  // levels 3 and 4 give 3
  axis->FormatAxisValue(t, 0, &text);
  EXPECT_EQ(text.Utf8(), "30.460");
  // In a range this short only the milliseconds are left in the label, still rounded from 456 to
  // 460.
  axis->OptimizeTimeFormat(0.05 * kSecond, 0.01 * kSecond);
  axis->FormatAxisValue(t, 0, &text);
  EXPECT_EQ(text.Utf8(), "460");

  // A display format that is no time format is refused; a valid one drops the optimised one.
  EXPECT_EQ(axis->put_DisplayFmt(Bstr("%5.1f")), E_INVALIDARG);
  axis->FormatAxisValue(t, 0, &text);
  EXPECT_EQ(text.Utf8(), "10:20.\n30.460");  // the display format stays, the optimised one is gone
  // An optimised format is set again so that the valid display format below has one to replace.
  axis->OptimizeTimeFormat(0.05 * kSecond, 0.01 * kSecond);
  ASSERT_EQ(axis->put_DisplayFmt(Bstr("%H:%M:%S")), S_OK);
  axis->FormatAxisValue(t, 0, &text);
  EXPECT_EQ(text.Utf8(), "10:20:30");
  axis->FormatTimeStartValue(t, &text);
  // With the optimised format gone, the start text has no line naming the fields.
  EXPECT_EQ(text.Utf8(), COleDateTimeMS(t).Format("%c"));
  EXPECT_EQ(axis->put_DisplayFmt(Bstr("%5.1f")), E_INVALIDARG);
  Bstr format;
  axis->get_DisplayFmt(&format);
  EXPECT_EQ(format.Utf8(), "%H:%M:%S");
}

TEST(TimeAxis, ScaleValuesOnTenUnits) {
  auto axis = NewTimeAxis();
  // Without rounding up, the value goes to the nearest ten, and 125 goes up to 130. With it, 123
  // goes to 130 while 120 is already on a ten and stays.
  struct Case {
    double ms;
    int roundUp;
    double expected;
  } cases[] = {{123, 0, 120}, {123, 1, 130}, {125, 0, 130}, {120, 1, 120}};
  for (const auto& c : cases) {
    double result = 0;
    ASSERT_EQ(axis->ApproximateScaleValue(c.ms * kMs, c.roundUp, 1, 0, &result), S_OK);
    EXPECT_EQ(COleDateTimeMSSpan(result).GetTotalMilliSeconds(), c.expected) << c.ms;
  }
  double result = 0;
  // The third argument is 1 for the spans above and 0 for this date.
  axis->ApproximateScaleValue(At(10, 0, 0, 123), 0, 0, 0, &result);
  EXPECT_EQ(Clock(result), "10:00:00.120");
  axis->put_TimeAxisResolution(TimeAxisResolutionMicroSeconds);
  COleDateTimeMSSpan us;
  us.SetFromTotalMicroSeconds(1234);
  axis->ApproximateScaleValue(us, 0, 1, 0, &result);
  // The unit follows the resolution: ten microseconds now, so 1234 becomes 1230.
  EXPECT_EQ(COleDateTimeMSSpan(result).GetTotalMicroSeconds(), 1230.0);
}

class TimeAxisSettings : public RegisteredComponents {
 protected:
  // The storage wrapper used below relies on components from this library; the other tests here
  // run without it.
  void SetUp() override { Register(KRV_BIN_DIR "/krvutils.so"); }
  TempDir files_;
};

TEST_F(TimeAxisSettings, ResolutionAndFormatRoundTrip) {
  const std::string path = files_.File("time.xml");
  {
    auto axis = NewTimeAxis();
    axis->put_TimeAxisResolution(TimeAxisResolutionNanoSeconds);
    axis->put_DisplayFmt(Bstr("%M:%S.%MS%US%NS"));
    axis->put_Label(Bstr("Time"));
    CZEBLegacyStorageWrapper file;
    ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), TRUE, FALSE, ZEBStorageXml));
    ASSERT_EQ(axis->StoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
    EXPECT_FALSE(file.ExistEntry("ScalePrecision"));  // a time axis keeps no value settings
    // Replaces the label after the axis has stored its settings and before the save, so that
    // reading it back also tests a line break passing through the XML file.
    file.WriteString("Label", "Time\nin s");
    file.FullSave();
  }
  CZEBLegacyStorageWrapper file;
  // The writing wrapper and axis are gone by now, so the values can only come from the file.
  ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), FALSE, FALSE, ZEBStorageXml));
  auto axis = NewTimeAxis();
  ASSERT_EQ(axis->RestoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
  tagTimeAxisMinResolution resolution{};
  axis->get_TimeAxisResolution(&resolution);
  EXPECT_EQ(resolution, TimeAxisResolutionNanoSeconds);
  Bstr text;
  axis->get_DisplayFmt(&text);
  EXPECT_EQ(text.Utf8(), "%M:%S.%MS%US%NS");
  axis->get_Label(&text);
  EXPECT_EQ(text.Utf8(), "Time\nin s");

  // A stored format that is no time format is not taken.
  file.WriteString("DisplayFmt", "%5.1f");
  // A fresh axis still has its default format, which makes it visible that the stored "%5.1f" was
  // ignored and the default stayed.
  auto other = NewTimeAxis();
  other->RestoreSettings(static_cast<DIZEBStorage*>(file));
  other->get_DisplayFmt(&text);
  EXPECT_EQ(text.Utf8(), "%H:%M.\n%S.%MS");

  // A clone keeps the resolution.
  ComPtr<IUnknown> clone;
  ASSERT_EQ(axis->CloneObj(&clone), S_OK);
  ComPtr<IZEBGraphTimeAxisTranslation> time;
  ASSERT_EQ(clone->QueryInterface(IID_PPV_ARGS(&time)), S_OK);
  time->get_TimeAxisResolution(&resolution);
  EXPECT_EQ(resolution, TimeAxisResolutionNanoSeconds);
}

}  // namespace
