// A drop-down list combo box that draws its items and its closed field itself, in colours of the
// caller's choice: the selected item in the highlight colours, the others and the closed field
// in the normal colours. The closed field is a flat push button with a drop-down arrow and the
// selected text. Its template (or Create) gives CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
// CBS_HASSTRINGS; a window the object creates itself gets them in WM_CREATE.
#pragma once

#include "platform/ui/Afx.h"

class CColoredComboBox : public CComboBox {
 public:
  CColoredComboBox();
  ~CColoredComboBox() override = default;

  // The colours of the selected item; of the other items and the closed field. Neither repaints.
  void SetHilightColors(COLORREF background, COLORREF text);
  void SetNormalColors(COLORREF background, COLORREF text);
  // The normal background; a change repaints the whole control.
  void SetBackgroundColor(COLORREF colour);

  void DrawItem(tagDRAWITEMSTRUCT* item) override;
  void MeasureItem(tagMEASUREITEMSTRUCT* item) override;
  // Every pair of items is equal: the list never sorts by item data.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT item);
  virtual void DeleteItem(LPDELETEITEMSTRUCT item);

  // A filled triangle between the rectangle's corners: 0 down, 1 up, 2 left, 3 right.
  static void DrawArrow(CDC* dc, const RECT& rect, int direction, COLORREF colour);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);
  LRESULT OnOwnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnOwnMeasureItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnCompareItemMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeleteItemMessage(WPARAM wParam, LPARAM lParam);

  COLORREF m_crHilightBk;
  COLORREF m_crNormalText;
  COLORREF m_crHilightText;
  COLORREF m_crNormalBk;

  DECLARE_MESSAGE_MAP()
};
