// The time measurement object as the family (fields, IZEBProgExecTime) and a client
// (DIZEBTimeMeasurement, also through IDispatch) use it.
#include "components/targintf/timing/TimeMeasurement.h"

#include <gtest/gtest.h>

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Gives each test a newly created object, whose fields the tests set directly in the role of the
// family.
class TimeMeasurementTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&time_), S_OK); }
  // Takes the getter as a member pointer and returns result and text as a pair, so that one
  // comparison checks both.
  std::pair<HRESULT, std::string> Text(HRESULT (CoTimeMeasurement::*get)(BSTR*)) {
    Bstr text;
    const HRESULT hr = (time_.Get()->*get)(&text);
    return {hr, text.Utf8()};
  }
  ComPtr<CoTimeMeasurement> time_;
};

TEST_F(TimeMeasurementTest, TimesAndTheirTexts) {
  EXPECT_EQ(Text(&CoTimeMeasurement::get_TickPeriodText), std::make_pair(S_FALSE, std::string("invalid")));
  EXPECT_EQ(Text(&CoTimeMeasurement::get_TimeText), std::make_pair(S_FALSE, std::string("invalid")));
  double value = 1;
  EXPECT_EQ(time_->get_Time(&value), S_FALSE);
  // The 1 stored beforehand shows that the getter writes 0 even when it answers S_FALSE.
  EXPECT_EQ(value, 0);

  // One tick at 20 MHz lasts 50 ns, so the full range of 0xFFFFFFFF ticks is about 214.748 s.
  time_->m_dwFrequency = 20000000;
  time_->m_dwRangeTicks = 0xFFFFFFFF;
  EXPECT_EQ(Text(&CoTimeMeasurement::get_TickPeriodText), std::make_pair(S_OK, std::string("50.000 ns")));
  EXPECT_EQ(time_->get_TickPeriod(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 50.0);
  EXPECT_EQ(Text(&CoTimeMeasurement::get_RangeTimeText), std::make_pair(S_OK, std::string("214.748 s")));
  // The rows straddle the change of unit: 19999 ticks are 999.950 us, and one tick more makes
  // exactly 1 ms. Zero is still shown in microseconds.
  const struct {
    ULONG ticks;
    const char* text;
  } cases[] = {{0, "0.000 us"}, {1000, "50.000 us"}, {19999, "999.950 us"}, {20000, "1.000 ms"},
               {30000000, "1.500 s"}};
  for (const auto& c : cases) {
    time_->SetTicks(c.ticks);
    EXPECT_EQ(Text(&CoTimeMeasurement::get_TimeText).second, c.text) << c.ticks;
  }
  EXPECT_EQ(time_->get_Time(&value), S_OK);
  // The time is in microseconds, 30000000 ticks of 50 ns being 1.5 s, whereas the tick period
  // above is in nanoseconds.
  EXPECT_DOUBLE_EQ(value, 1.5e6);

  time_->m_dwFrequency = 1000;  // a slow timer: a tick is a millisecond
  EXPECT_EQ(Text(&CoTimeMeasurement::get_TickPeriodText).second, "1.000 ms");
  time_->m_dwFrequency = 50000;
  EXPECT_EQ(Text(&CoTimeMeasurement::get_TickPeriodText).second, "20.000 us");
  EXPECT_EQ(time_->get_TickPeriodText(nullptr), E_POINTER);
}

TEST_F(TimeMeasurementTest, SwitchesAndTicks) {
  // Not supported: the switch changes nothing.
  EXPECT_EQ(time_->Enable(1), S_FALSE);
  EXPECT_EQ(time_->put_Enabled(VARIANT_TRUE), S_FALSE);
  // Starts as true, so the check below proves that the getter stored false.
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(time_->get_Enabled(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  ULONG out = 9;
  EXPECT_EQ(time_->IsSupported(&out), S_FALSE);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(time_->GetFrequency(&out), S_FALSE);
  Variant frequency;
  EXPECT_EQ(time_->get_Frequency(&frequency), S_FALSE);
  // The variant gets its type even though the frequency is not available.
  EXPECT_EQ(frequency.vt, VT_UI4);

  // From here the measurement counts as supported, and the same calls that answered S_FALSE take
  // effect.
  time_->m_dwSupported = 1;
  time_->m_dwFrequency = 1000;
  EXPECT_EQ(time_->put_Enabled(VARIANT_TRUE), S_OK);
  EXPECT_EQ(time_->get_Enabled(&flag), S_OK);
  EXPECT_EQ(time_->put_Enabled(static_cast<VARIANT_BOOL>(1)), S_OK);  // only VARIANT_TRUE switches on
  // VARIANT_TRUE is -1, so the 1 passed before switched the measurement off although the call
  // returned S_OK.
  EXPECT_EQ(time_->get_Enabled(&flag), S_FALSE);
  EXPECT_EQ(time_->Enable(1), S_OK);
  EXPECT_EQ(time_->GetFrequency(&out), S_OK);
  EXPECT_EQ(out, 1000u);
  EXPECT_EQ(time_->get_Valid(&flag), S_FALSE);
  // Validity is a field of its own: support, frequency and the switch were all set above, and the
  // object still answered S_FALSE.
  time_->m_dwValid = 1;
  EXPECT_EQ(time_->get_Valid(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  EXPECT_EQ(time_->put_Ticks(Variant(1234)), S_OK);
  // The first argument asks for clearing, and the output pointer may then be null; the next read
  // finds 0 instead of 1234.
  EXPECT_EQ(time_->GetTicks(TRUE, nullptr), S_OK);  // cleared without being read
  EXPECT_EQ(time_->GetTicks(FALSE, &out), S_OK);
  EXPECT_EQ(out, 0u);
  // Text that is no number is refused.
  EXPECT_EQ(time_->put_Ticks(Variant("lots")), E_INVALIDARG);
  time_->SetTicks(77);
  EXPECT_EQ(time_->ResetTicks(), S_OK);
  EXPECT_EQ(time_->m_dwTicks, 0u);
  EXPECT_EQ(time_->IsSupported(nullptr), E_POINTER);
  EXPECT_EQ(time_->get_Valid(nullptr), E_POINTER);

  // A client's view through IDispatch.
  time_->SetTicks(5);
  std::vector<Variant> none;
  Variant ticks;
  // The property read by name must return the same counter that SetTicks filled.
  EXPECT_EQ(platform::InvokeByName(time_.Get(), "Ticks", DISPATCH_PROPERTYGET, none, &ticks), S_OK);
  EXPECT_EQ(ticks.ToInt32(), 5);
}

}  // namespace
