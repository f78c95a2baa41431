/*
 * Answers both sides of an execution time measurement from one set of fields: the measuring side's
 * calls and the clients' properties. The ticks, the range and the frequency are the raw values;
 * periods, times and texts are computed from them on each call and not stored. Methods take the
 * object lock, but the fields can also be written directly as atomics, so the lock orders only the
 * methods among themselves. S_FALSE marks an answer that is off, unsupported or unknown, and is no
 * failure.
 */
#include "components/targintf/timing/TimeMeasurement.h"

#include <string>

#include "framework/base/comext/AtlExtVariant.h"
#include "platform/core/Text.h"

KRV_DISPATCH_TABLE(DIZEBTimeMeasurement) {
  using D = DIZEBTimeMeasurement;
  // Built once, on the first call. The get and put of a property share one id, since IDispatch
  // tells them apart by the invoke flags; clients may have bound to the ids, so renumbering breaks
  // them.
  static const platform::DispatchTable table{
      platform::DispGet("Enabled", 1, &D::get_Enabled),
      platform::DispPut("Enabled", 1, &D::put_Enabled),
      platform::DispGet("Supported", 2, &D::get_Supported),
      platform::DispGet("Valid", 3, &D::get_Valid),
      platform::DispGet("Frequency", 4, &D::get_Frequency),
      platform::DispGet("RangeTicks", 5, &D::get_RangeTicks),
      platform::DispGet("Ticks", 6, &D::get_Ticks),
      platform::DispPut("Ticks", 6, &D::put_Ticks),
      platform::DispMethod("ResetTicks", 7, &D::ResetTicks),
      platform::DispGet("TickPeriod", 8, &D::get_TickPeriod),
      platform::DispGet("TickPeriodText", 9, &D::get_TickPeriodText),
      platform::DispGet("RangeTime", 10, &D::get_RangeTime),
      platform::DispGet("RangeTimeText", 11, &D::get_RangeTimeText),
      platform::DispGet("Time", 12, &D::get_Time),
      platform::DispGet("TimeText", 13, &D::get_TimeText)};
  return table;
}

namespace {

HRESULT Flag(bool on, VARIANT_BOOL* out) {
  *out = on ? VARIANT_TRUE : VARIANT_FALSE;
  // The answer is given twice, in the out value and in the status, so a plain false returns
  // S_FALSE and still passes SUCCEEDED.
  return on ? S_OK : S_FALSE;
}

void PutCount(ULONG value, VARIANT* out) {
  // Clearing frees whatever the caller's VARIANT holds, so it must arrive initialised.
  VariantClear(out);
  out->vt = VT_UI4;
  out->ulVal = value;
}

HRESULT PutText(const std::string& text, HRESULT hr, BSTR* out) {
  *out = platform::AllocBstr(text);
  return *out ? hr : E_OUTOFMEMORY;
}

// value × scale / frequency; 0 and S_FALSE for an unknown frequency.
HRESULT Quotient(ULONG value, double scale, ULONG frequency, double* out) {
  if (!out) return E_POINTER;
  // Keeps the division from running on a zero frequency, the initial value of the field.
  if (frequency == 0) {
    *out = 0;
    return S_FALSE;
  }
  *out = static_cast<double>(value) * scale / static_cast<double>(frequency);
  return S_OK;
}

// The text of a time in the unit given, switching to the next units (each 1000 times larger) while
// the value reaches 1000; "invalid" for an unknown frequency.
HRESULT TimeText(ULONG value, double scale, ULONG frequency, const char* const* units, int unitCount, BSTR* out) {
  if (!out) return E_POINTER;
  double t = 0;
  // t is never null here, so anything but S_OK means frequency 0.
  if (Quotient(value, scale, frequency, &t) != S_OK) return PutText("invalid", S_FALSE, out);
  int unit = 0;
  // Stops at the last unit however large the value is. 2500000 ticks at 1 MHz start as 2500000 us,
  // pass 2500 ms and end as "2.500 s"; a 1 Hz tick period ends as "1000.000 ms", because kNsUnits
  // has no seconds.
  while (t >= 1000.0 && unit + 1 < unitCount) {
    t /= 1000.0;
    ++unit;
  }
  return PutText(platform::Format("%.03f %s", t, units[unit]), S_OK, out);
}

// Each list starts with the unit its caller's scale yields: 1e9 gives ns, 1000 gives ms, 1e6 gives
// us. Scale, list and the count passed with it must change together.
constexpr const char* kNsUnits[] = {"ns", "us", "ms"};
constexpr const char* kMsUnits[] = {"ms", "s"};
constexpr const char* kUsUnits[] = {"us", "ms", "s"};

}  // namespace

// ---------------------------------------------------------------- IZEBProgExecTime

HRESULT CoTimeMeasurement::IsSupported(ULONG* supported) {
  if (!supported) return E_POINTER;
  auto lock = LockObject();
  *supported = 0;
  if (!m_dwSupported) return S_FALSE;
  *supported = 1;
  return S_OK;
}

HRESULT CoTimeMeasurement::GetFrequency(ULONG* frequency) {
  if (!frequency) return E_POINTER;
  auto lock = LockObject();
  *frequency = 0;
  if (!m_dwSupported) return S_FALSE;
  *frequency = m_dwFrequency;
  return S_OK;
}

HRESULT CoTimeMeasurement::Enable(ULONG enable) {
  auto lock = LockObject();
  if (!m_dwSupported) return S_FALSE;
  // Stored as given, not reduced to 0 or 1; get_Valid later combines its bits.
  m_dwEnabled = enable;
  return S_OK;
}

HRESULT CoTimeMeasurement::GetTicks(BOOL clear, ULONG* ticks) {
  auto lock = LockObject();
  // Reading and clearing happen under one lock, so a SetTicks from another thread cannot fall
  // between them. A null ticks with clear set just resets the count.
  if (ticks) *ticks = m_dwTicks;
  if (clear) m_dwTicks = 0;
  return S_OK;
}

HRESULT CoTimeMeasurement::SetTicks(ULONG ticks) {
  auto lock = LockObject();
  m_dwTicks = ticks;
  return S_OK;
}

// ---------------------------------------------------------------- DIZEBTimeMeasurement

HRESULT CoTimeMeasurement::get_Enabled(VARIANT_BOOL* enabled) {
  if (!enabled) return E_POINTER;
  auto lock = LockObject();
  return Flag(m_dwEnabled != 0, enabled);
}

HRESULT CoTimeMeasurement::put_Enabled(VARIANT_BOOL enabled) {
  auto lock = LockObject();
  if (!m_dwSupported) return S_FALSE;
  // Only VARIANT_TRUE, which is -1, switches on; a caller passing 1 stores 0.
  m_dwEnabled = enabled == VARIANT_TRUE ? 1 : 0;
  return S_OK;
}

HRESULT CoTimeMeasurement::get_Supported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  auto lock = LockObject();
  return Flag(m_dwSupported != 0, supported);
}

HRESULT CoTimeMeasurement::get_Valid(VARIANT_BOOL* valid) {
  if (!valid) return E_POINTER;
  auto lock = LockObject();
  // A bitwise test: the three words must have a set bit in common. 1, 1 and 1 give true, while an
  // enabled word of 2 beside 1 and 1 gives false.
  return Flag((m_dwValid & m_dwEnabled & m_dwSupported) != 0, valid);
}

HRESULT CoTimeMeasurement::get_Frequency(VARIANT* frequency) {
  if (!frequency) return E_POINTER;
  auto lock = LockObject();
  // load() gives both branches a plain number; atomic and int convert into each other, so the
  // conditional would be ambiguous without it.
  PutCount(m_dwSupported ? m_dwFrequency.load() : 0, frequency);
  return m_dwSupported ? S_OK : S_FALSE;
}

HRESULT CoTimeMeasurement::get_RangeTicks(VARIANT* ticks) {
  if (!ticks) return E_POINTER;
  auto lock = LockObject();
  PutCount(m_dwSupported ? m_dwRangeTicks.load() : 0, ticks);
  return m_dwSupported ? S_OK : S_FALSE;
}

HRESULT CoTimeMeasurement::get_Ticks(VARIANT* ticks) {
  if (!ticks) return E_POINTER;
  auto lock = LockObject();
  PutCount(m_dwTicks, ticks);
  return S_OK;
}

HRESULT CoTimeMeasurement::put_Ticks(VARIANT ticks) {
  DWORD value = 0;
  // Converted before the lock is taken and the field touched, so a value that does not convert
  // leaves the count as it was.
  if (!AtlExt::GetDwordFromVariant(ticks, value)) return E_INVALIDARG;
  auto lock = LockObject();
  m_dwTicks = value;
  return S_OK;
}

HRESULT CoTimeMeasurement::ResetTicks() {
  auto lock = LockObject();
  m_dwTicks = 0;
  return S_OK;
}

HRESULT CoTimeMeasurement::get_TickPeriod(double* period) {
  auto lock = LockObject();
  // The duration of one tick in ns: 8 MHz gives 1e9 / 8000000 = 125. The derived values depend on
  // the frequency alone and do not look at m_dwSupported.
  return Quotient(1, 1e9, m_dwFrequency, period);
}

HRESULT CoTimeMeasurement::get_TickPeriodText(BSTR* text) {
  auto lock = LockObject();
  return TimeText(1, 1e9, m_dwFrequency, kNsUnits, 3, text);
}

HRESULT CoTimeMeasurement::get_RangeTime(double* time) {
  auto lock = LockObject();
  // In ms: 65536 ticks at 1 MHz give 65.536.
  return Quotient(m_dwRangeTicks, 1000.0, m_dwFrequency, time);
}

HRESULT CoTimeMeasurement::get_RangeTimeText(BSTR* text) {
  auto lock = LockObject();
  return TimeText(m_dwRangeTicks, 1000.0, m_dwFrequency, kMsUnits, 2, text);
}

HRESULT CoTimeMeasurement::get_Time(double* time) {
  auto lock = LockObject();
  return Quotient(m_dwTicks, 1e6, m_dwFrequency, time);
}

HRESULT CoTimeMeasurement::get_TimeText(BSTR* text) {
  auto lock = LockObject();
  return TimeText(m_dwTicks, 1e6, m_dwFrequency, kUsUnits, 3, text);
}
