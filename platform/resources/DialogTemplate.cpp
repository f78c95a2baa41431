/*
 * Turns a dialog template into its resource bytes and back. Encoder and decoder handle the fields
 * in the same order with no tags between them, so a change to one needs the same change in the
 * other. The control count comes just before the controls and tells the decoder how many to read.
 */
#include "platform/resources/DialogTemplate.h"

#include "platform/resources/ResourceBlob.h"

namespace platform {

namespace {
void PutRect(std::vector<BYTE>& out, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  for (SHORT v : {x, y, cx, cy}) PutWord(out, static_cast<WORD>(v));
}

bool ReadRect(ByteReader& in, SHORT& x, SHORT& y, SHORT& cx, SHORT& cy) {
  WORD w[4];
  for (WORD& v : w)
    if (!in.Word(v)) return false;
  // The casts bring back negative coordinates: -5 is stored as 0xFFFB and read as -5 again.
  x = static_cast<SHORT>(w[0]);
  y = static_cast<SHORT>(w[1]);
  cx = static_cast<SHORT>(w[2]);
  cy = static_cast<SHORT>(w[3]);
  return true;
}
}  // namespace

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& d) {
  std::vector<BYTE> out;
  PutDword(out, d.style);
  PutDword(out, d.exStyle);
  PutRect(out, d.x, d.y, d.cx, d.cy);
  PutWord(out, d.fontSize);
  PutText(out, d.caption);
  PutText(out, d.fontFace);
  PutText(out, d.menu);
  PutText(out, d.className);
  PutWord(out, static_cast<WORD>(d.controls.size()));
  for (const DialogControl& c : d.controls) {
    PutDword(out, static_cast<DWORD>(c.id));
    PutDword(out, c.style);
    PutDword(out, c.exStyle);
    PutRect(out, c.x, c.y, c.cx, c.cy);
    PutText(out, c.className);
    PutText(out, c.text);
  }
  return out;
}

bool DecodeDialogTemplate(const BYTE* data, size_t size, DialogTemplate& d) {
  if (!data) return false;
  ByteReader in(data, size);
  // Filled in place of d, so the caller's template stays unchanged when the data ends early.
  DialogTemplate t;
  WORD count = 0;
  if (!in.Dword(t.style) || !in.Dword(t.exStyle) || !ReadRect(in, t.x, t.y, t.cx, t.cy) || !in.Word(t.fontSize) ||
      !in.Text(t.caption) || !in.Text(t.fontFace) || !in.Text(t.menu) || !in.Text(t.className) || !in.Word(count))
    return false;
  for (WORD i = 0; i < count; ++i) {
    DialogControl c;
    DWORD id = 0;
    if (!in.Dword(id) || !in.Dword(c.style) || !in.Dword(c.exStyle) || !ReadRect(in, c.x, c.y, c.cx, c.cy) ||
        !in.Text(c.className) || !in.Text(c.text))
      return false;
    c.id = static_cast<INT>(id);
    t.controls.push_back(std::move(c));
  }
  d = std::move(t);
  return true;
}

}  // namespace platform
