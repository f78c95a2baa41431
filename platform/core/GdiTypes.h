// The drawing records that settings and storages keep: rectangles and font descriptions.
// Fields, order and widths are those of the original 32-bit platform; whatever stores them
// writes them field by field.
#pragma once

#include "platform/core/Types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The length of a font's face name buffer, terminator included.
inline constexpr int LF_FACESIZE = 32;

// A logical font with an 8-bit face name.
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTA;
