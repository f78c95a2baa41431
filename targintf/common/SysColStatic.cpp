/*
 * Shows a bitmap resource and loads it again on a system colour change, because the greys are
 * mapped only at load time.
 */
#include "targintf/common/SysColStatic.h"

#include "framework/header/ComponentResources.h"

namespace MfcExt {

BEGIN_MESSAGE_MAP(CSysColStatic, CStatic)
ON_MESSAGE(WM_SYSCOLORCHANGE, &CSysColStatic::OnSysColorChange)
END_MESSAGE_MAP()

BOOL CSysColStatic::LoadBitmap(UINT id) {
  if (id != static_cast<UINT>(-1)) m_bitmapId = id;
  auto* bitmap = static_cast<HBITMAP>(
      ::LoadImage(ZEBHeader::ComponentModule(), MAKEINTRESOURCE(m_bitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  if (bitmap == nullptr) return FALSE;
  // The control hands back the image it showed before; it is deleted here, or each colour change
  // would leave one more bitmap behind.
  auto* previous = reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (previous != nullptr && previous != bitmap) ::DeleteObject(previous);
  return TRUE;
}

LRESULT CSysColStatic::OnSysColorChange(WPARAM, LPARAM) {
  if (m_bitmapId != 0) LoadBitmap(static_cast<UINT>(-1));
  return Default();
}

}  // namespace MfcExt
