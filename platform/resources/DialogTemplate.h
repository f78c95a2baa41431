// A dialog template: the dialog's frame and its controls, with rectangles in dialog units.
// Stored in a module as an RT_DIALOG resource in the encoding below (little endian; text =
// u16 length and UTF-8 bytes):
//
//   u32 style, u32 extended style, i16 x, y, cx, cy, u16 font size,
//   text caption, text font face, text menu, text window class, u16 control count,
//   controls: i32 id, u32 style, u32 extended style, i16 x, y, cx, cy, text class, text text
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

namespace platform {

struct DialogControl {
  INT id = 0;
  std::string className;  // "Button", "Edit", "Static", "ComboBox", "ListBox", "msctls_updown32", ...
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  WORD fontSize = 0;
  std::string caption;
  std::string fontFace;
  std::string menu;
  std::string className;
  std::vector<DialogControl> controls;
};

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& dialog);
// False when the bytes are not a whole template.
bool DecodeDialogTemplate(const BYTE* data, size_t size, DialogTemplate& dialog);

}  // namespace platform
