// The text form in which settings and storages keep a font:
// "face,heighth,width,escapement,orientation,weight,italic,underline,strike-out,character set,
// output precision,clip precision,quality,pitch and family", the height in upper-case
// hexadecimal (a negative height as its 32-bit two's complement) with an "h" suffix, the
// others in decimal. A face name that holds a comma does not survive the round trip.
#pragma once

#include <string>

#include "platform/core/WindowTypes.h"

// The text of font.
std::string FormatFontText(const LOGFONT& font);

// Reads the fourteen pieces of a font text into font, in the order written. The face name takes
// at most 31 bytes; the numbers are read by the number parser's detecting mode (so the height's
// "h" suffix reads as hexadecimal) and the byte fields keep their low 8 bits; conversion failures
// are not checked. With skipEmpty, runs of commas count as one. FALSE at the first missing
// piece, with the fields before it already assigned.
BOOL ParseFontText(const char* text, LOGFONT& font, bool skipEmpty);
