// The window handle and the window and font records of the host platform, with their field
// names and order. Settings store placements and fonts field by field as text; interfaces pass
// window handles as opaque values. The windows themselves belong to the user-interface layer.
#pragma once

#include "platform/core/Types.h"

struct HWND__;
using HWND = HWND__*;

// The first message number that a window class or a dialog may give its own messages.
inline constexpr UINT WM_USER = 0x0400;

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

// Where a top-level window stands in its normal, minimised and maximised states.
struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

inline constexpr int LF_FACESIZE = 32;

// A logical font: the face name and the attributes a font is chosen by.
struct LOGFONT {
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
using LOGFONTA = LOGFONT;
