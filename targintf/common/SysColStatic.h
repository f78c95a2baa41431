// A bitmap static whose greys follow the system's 3-D colours: the bitmap is loaded with
// LR_LOADMAP3DCOLORS and loaded again when the system colours change.
#pragma once

#include "platform/ui/Afx.h"

namespace MfcExt {

class CSysColStatic : public CStatic {
 public:
  // A BITMAP resource of the module the class is linked into (-1: the stored id again), made the
  // static's image; the image before is deleted. FALSE when it cannot be loaded.
  BOOL LoadBitmap(UINT id);
  UINT GetBitmapId() const { return m_bitmapId; }

 protected:
  LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  UINT m_bitmapId = 0;
};

}  // namespace MfcExt
