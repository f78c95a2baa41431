// Number formats of chart values: the check of a printf-style value format that comes from a
// user or a stored file, printing a value by the axis format mode through such a format, and the
// scale value and format rules of value axes.
//
// A value format is literal text with exactly one conversion: a floating conversion (e E f F g
// G) or an integer conversion (d i u x X o) with flags, a width and a precision of at most three
// digits each and an optional "l"; "%%" stands for a percent sign. Anything else ("%s", "%n",
// "%ls", "*" widths, two conversions) is refused, so no text from a file decides what a printf
// reads.
#pragma once

#include <string>

#include "platform/core/Types.h"

enum class ValueConversion { None, Floating, Integer };

// The kind of the one conversion of format, or None when the format is refused.
ValueConversion CheckValueFormat(const std::string& format);

// How an axis prints its values: 0 floating point, 1 decimal integer, 2 hexadecimal, 10 time;
// other non-zero values act like 2 where a case distinction is made and like an integer mode
// elsewhere.
enum tagValueAxisFmtMode : int32_t {
  ValueAxisFmtFloat = 0,
  ValueAxisFmtDecimal = 1,
  ValueAxisFmtHex = 2,
  ValueAxisFmtTime = 10,
};

// The value by the mode (mode 0 the double, mode 2 the low 32 bits of its whole part, other
// modes its whole part as a signed 32-bit number) printed through a checked format; the
// argument takes the type the conversion reads. Empty for a refused format.
std::string FormatValueByMode(const std::string& format, double value, int mode);

// The decimal places a display format asks for: the number after its first "." (read like
// atoi), 0 without a ".".
LONG ScalePrecisionOfFormat(const std::string& format);

// The scale value rule of value axes, for a value v above half a step h = 5 units of the last
// displayed place (unit 1 in integer modes, 10^-precision in mode 0), or a fractional v in an
// integer mode: true with the rounded value in out; false when v itself is the scale value.
bool RoundToScaleValue(double v, int roundUp, LONG precision, int mode, double& out);

// The display format for an axis range: "%d" (mode 1), "0x%X" (other integer modes), or
// "%5.<precision>e" when a border lies beyond 10^powerOfSwitch or below 10^-precision (and is
// not 0), else "%5.<precision>f".
std::string ValueAxisDisplayFormat(double low, double high, LONG powerOfSwitch, LONG precision, int mode);
