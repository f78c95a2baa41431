/*
 * Checks printf-style value formats, prints numbers through them and works out grid values and
 * formats for value axes. CheckValueFormat is the gate: FormatValueByMode calls it on each print
 * and picks the argument type by its verdict. The precision that ScalePrecisionOfFormat reads from
 * a format can feed both RoundToScaleValue and ValueAxisDisplayFormat, which keeps grid and labels
 * on the same decimal place. The functions share no state.
 */
#include "framework/charts/ValueFormat.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/charts/DataPoint.h"
#include "platform/core/Text.h"

namespace {

// Up to three digits at text[i]; false for more.
bool SkipDigits(const std::string& text, size_t& i) {
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  // No digits at all also pass, so "%f" and "%.f" are accepted.
  return digits <= 3;
}

}  // namespace

ValueConversion CheckValueFormat(const std::string& format) {
  ValueConversion found = ValueConversion::None;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    if (found != ValueConversion::None) return ValueConversion::None;  // a second conversion
    while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
    if (!SkipDigits(format, i)) return ValueConversion::None;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!SkipDigits(format, i)) return ValueConversion::None;
    }
    if (i < format.size() && format[i] == 'l') ++i;
    // Refuses a format that ends inside a conversion, such as "50%" or "%5.".
    if (i >= format.size()) return ValueConversion::None;
    if (std::strchr("eEfFgG", format[i]))
      found = ValueConversion::Floating;
    else if (std::strchr("diuxXo", format[i]))
      found = ValueConversion::Integer;
    else
      return ValueConversion::None;
  }
  // Text without a conversion ends here as None too, and so counts as refused.
  return found;
}

std::string FormatValueByMode(const std::string& format, double value, int mode) {
  const ValueConversion conversion = CheckValueFormat(format);
  if (conversion == ValueConversion::None) return {};
  const uint32_t low = static_cast<uint32_t>(CDataPoint::TruncateToLow64(value));
  if (conversion == ValueConversion::Floating) {
    // For -1.5 the whole part is -1 with the low bits 0xFFFFFFFF: mode 0 shows -1.5, mode 2 shows
    // 4294967295 and the other modes show -1.
    const double shown = mode == ValueAxisFmtFloat ? value
                         : mode == ValueAxisFmtHex ? static_cast<double>(low)
                                                   : static_cast<double>(static_cast<int32_t>(low));
    return platform::Format(format.c_str(), shown);
  }
  // An integer conversion reads 32 bits: mode 0 gives the whole part of the double.
  return platform::Format(format.c_str(), low);
}

LONG ScalePrecisionOfFormat(const std::string& format) {
  const size_t dot = format.find('.');
  if (dot == std::string::npos) return 0;
  // atoi stops at the first character that is no digit: "%5.3f" gives 3 and "%5.f" gives 0.
  return static_cast<LONG>(std::atoi(format.c_str() + dot + 1));
}

bool RoundToScaleValue(double v, int roundUp, LONG precision, int mode, double& out) {
  const double unit = mode != ValueAxisFmtFloat ? 1.0 : std::pow(10.0, -static_cast<double>(precision));
  const double h = 5 * unit;
  // With precision 1 in mode 0, h is 0.5: 1.3 is 2.6 steps and becomes 1.0, or 1.5 when rounding
  // up. In integer modes h is 5, so 7 becomes 5 or 10.
  if (v > h) {
    const double q = v / h;
    // A value on the grid may divide to just beside a whole number (0.15 / 0.05 gives
    // 2.9999999999999996): within a billionth of a step it counts as on the grid.
    constexpr double kOnGridTolerance = 1e-9;
    // Without this test 0.15 at precision 2 would be rounded down to 0.10.
    if (std::fabs(q - std::round(q)) <= kOnGridTolerance) return false;
    const double whole = std::floor(q);
    out = (roundUp ? whole + 1 : whole) * h;
    return true;
  }
  if (mode == ValueAxisFmtFloat) return false;
  const double i = std::trunc(v);
  const double f = v - i;
  if (f == 0) return false;
  // With h = 5, 3.7 becomes 4, and 3.2 becomes 3, or 4 when rounding up. A value of 0.3 becomes 1
  // either way, so it does not collapse to 0.
  out = i == 0 ? 1.0 : (f > 0.5 || roundUp ? i + 1 : i);
  return true;
}

std::string ValueAxisDisplayFormat(double low, double high, LONG powerOfSwitch, LONG precision, int mode) {
  if (mode == ValueAxisFmtDecimal) return "%d";
  if (mode != ValueAxisFmtFloat) return "0x%X";
  const double big = std::pow(10.0, static_cast<double>(powerOfSwitch));
  const double small = std::pow(10.0, -static_cast<double>(precision));
  // With powerOfSwitch 5 and precision 1 the limits are 100000 and 0.1: a range from 0 to 250000
  // takes the exponent form, one from 0.5 to 20 does not.
  const bool exponent = std::fabs(low) > big || std::fabs(high) > big || (std::fabs(low) < small && low != 0) ||
                        (std::fabs(high) < small && high != 0);
  // A negative precision would make no format at all: no decimals then.
  const int places = precision < 0 ? 0 : precision > 99 ? 99 : static_cast<int>(precision);
  // The doubled percent sign prints as one, so places 1 gives "%5.1f". The cap at 99 keeps the
  // precision within the three digits CheckValueFormat accepts.
  return platform::Format(exponent ? "%%5.%de" : "%%5.%df", places);
}
