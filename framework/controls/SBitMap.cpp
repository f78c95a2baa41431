#include "framework/controls/SBitMap.h"

#include "platform/core/Module.h"

int CSBitMap::ReadDescription() {
  m_bm = BITMAP{};
  m_bmSize = ::GetObject(m_hObject, sizeof m_bm, &m_bm);
  // Complete: the whole record was read.
  return m_bmSize == static_cast<int>(sizeof m_bm) ? 1 : 0;
}

int CSBitMap::LoadFrom(HMODULE caller, const char* name) {
  // The resource of the calling module, else of the program.
  HBITMAP bitmap = nullptr;
  for (HMODULE module : {caller, static_cast<HMODULE>(nullptr)}) {
    bitmap = ::LoadBitmap(static_cast<HINSTANCE>(module), name);
    if (bitmap) break;
  }
  if (!bitmap) return 0;
  DeleteObject();
  if (!Attach(bitmap)) {
    ::DeleteObject(bitmap);
    return 0;
  }
  return ReadDescription();
}

int CSBitMap::LoadBitmapA(const char* name) {
  return LoadFrom(platform::ModuleFromAddress(__builtin_return_address(0)), name);
}

int CSBitMap::LoadBitmapA(unsigned id) {
  return LoadFrom(platform::ModuleFromAddress(__builtin_return_address(0)), MAKEINTRESOURCE(id & 0xFFFF));
}

int CSBitMap::AttachBM(void* handle) {
  DeleteObject();
  if (!Attach(static_cast<HBITMAP>(handle))) return 0;
  return ReadDescription();
}

void CSBitMap::PaintBitmapCore(CDC* dc, int x, int y) {
  if (!dc || !m_hObject) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  // A new memory context may hold no bitmap yet, so the previous one can be null: selecting
  // the bitmap a second time tells whether it was taken.
  HGDIOBJ previous = ::SelectObject(memory.m_hDC, m_hObject);
  if (::SelectObject(memory.m_hDC, m_hObject) != m_hObject) return;
  dc->BitBlt(x, y, m_bm.bmWidth, m_bm.bmHeight, &memory, 0, 0, SRCCOPY);
  if (previous) ::SelectObject(memory.m_hDC, previous);
}
