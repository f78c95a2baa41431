// A combo box that lets the user pick a GUI item category (CZEBGUICatNames). With the skip-first
// flag the first category ("Main") is not offered and list position p stands for category p + 1.
// A box the object creates itself fills itself in WM_CREATE; a subclassed template control is
// filled by calling Init.
#pragma once

#include "framework/commands/ZEBGUICatNames.h"
#include "platform/ui/Afx.h"

class CGUIItemCAT : public CComboBox {
 public:
  static constexpr UINT kNoCategory = 0xFFFFFFFF;

  explicit CGUIItemCAT(UINT category = kNoCategory, BOOL skipFirst = FALSE);

  // Fills the box from category 1 (skip first) or 0 to the last and selects the current category
  // unless it is none.
  void Init();
  // Makes the box attached from its first message, so that it fills itself at creation.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // No category becomes 6 ("Tools"). With a window the category is kept only when the box can
  // select it; without one it is kept as it is.
  void SetMenuCAT(UINT category);
  UINT GetMenuCAT() const { return m_category; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSelChange();
  DECLARE_MESSAGE_MAP()

  UINT m_category;
  BOOL m_skipFirst;
};
