/*
 * Turns a LOGFONT into one comma-separated line and reads such a line back. Both directions walk
 * the members in the same order, so a change to the order or the number of pieces must be made in
 * both.
 */
#include "framework/base/system/FontText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/StrSep.h"

std::string FormatFontText(const LOGFONT& font) {
  // The name may fill its whole array without a terminator, so its length is bounded here and
  // handed to "%.*s" as the precision.
  const size_t faceLength = strnlen(font.lfFaceName, LF_FACESIZE);
  // The longest text has 32 + 9 + 44 + 24 + 13 = 122 characters: name, height, four numbers, eight
  // bytes and the commas.
  char text[256];
  std::snprintf(text, sizeof text, "%.*s,%Xh,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d",
                static_cast<int>(faceLength), font.lfFaceName, static_cast<unsigned>(font.lfHeight),
                font.lfWidth, font.lfEscapement, font.lfOrientation, font.lfWeight, font.lfItalic,
                font.lfUnderline, font.lfStrikeOut, font.lfCharSet, font.lfOutPrecision,
                font.lfClipPrecision, font.lfQuality, font.lfPitchAndFamily);
  return text;
}

BOOL ParseFontText(const char* text, LOGFONT& font, bool skipEmpty) {
  if (!text) return FALSE;
  CStrSep pieces(text, ",");
  std::string piece;
  if (!pieces.GetNext(piece, skipEmpty)) return FALSE;
  const size_t faceLength = std::min<size_t>(piece.size(), LF_FACESIZE - 1);
  std::memcpy(font.lfFaceName, piece.data(), faceLength);
  font.lfFaceName[faceLength] = '\0';

  LONG* const longs[] = {&font.lfHeight, &font.lfWidth, &font.lfEscapement, &font.lfOrientation,
                         &font.lfWeight};
  // The parser wraps modulo 2^32, which brings negative heights back: -13 is written as FFFFFFF3h
  // and reads as -13.
  for (LONG* field : longs) {
    if (!pieces.GetNext(piece, skipEmpty)) return FALSE;
    *field = StrVal(piece.c_str(), NumTypeDetect);
  }
  BYTE* const bytes[] = {&font.lfItalic,       &font.lfUnderline,    &font.lfStrikeOut,
                         &font.lfCharSet,      &font.lfOutPrecision, &font.lfClipPrecision,
                         &font.lfQuality,      &font.lfPitchAndFamily};
  for (BYTE* field : bytes) {
    if (!pieces.GetNext(piece, skipEmpty)) return FALSE;
    *field = static_cast<BYTE>(StrVal(piece.c_str(), NumTypeDetect));
  }
  return TRUE;
}
