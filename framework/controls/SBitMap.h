// A bitmap that knows its size and paints itself at a point of a device context. It is loaded
// from a BITMAP resource (of the calling module, else of the program) or takes over a bitmap
// handle.
#pragma once

#include "platform/ui/Afx.h"

class CSBitMap : public CBitmap {
 public:
  CSBitMap() = default;
  virtual ~CSBitMap() = default;

  // 1 when the resource was loaded and its description read completely.
  int LoadBitmapA(const char* name);
  int LoadBitmapA(unsigned id);
  int AttachBM(void* handle);
  int GetBitmapWidth() const { return m_hObject ? m_bm.bmWidth : 0; }
  int GetBitmapHeight() const { return m_hObject ? m_bm.bmHeight : 0; }
  void Size(CSize& size) const {
    size.cx = GetBitmapWidth();
    size.cy = GetBitmapHeight();
  }
  // Copies the whole bitmap to (x, y) of the context through a memory context.
  void PaintBitmapCore(CDC* dc, int x, int y);
  void PaintBitmapCore(CDC* dc, POINT& point) { PaintBitmapCore(dc, point.x, point.y); }

 private:
  int ReadDescription();
  int LoadFrom(HMODULE caller, const char* name);

  BITMAP m_bm{};
  int m_bmSize = 0;
};
