/*
 * Paints a combo box by hand, in two separate paths that share the four colour members. List items
 * arrive as WM_DRAWITEM and go through DrawItem(), which picks the highlight or the normal pair by
 * the item's selected state. The closed field is painted by OnPaint(), which uses the normal pair
 * alone and takes its text from the window. The colour setters only store values, except
 * SetBackgroundColor(), which repaints on a change. The focus handlers let the control act first
 * and then force a repaint.
 */
#include "framework/controls/ColoredComboBox.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CColoredComboBox, CComboBox)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_DRAWITEM, &CColoredComboBox::OnOwnDrawItem)
ON_MESSAGE(WM_MEASUREITEM, &CColoredComboBox::OnOwnMeasureItem)
ON_MESSAGE(WM_COMPAREITEM, &CColoredComboBox::OnCompareItemMessage)
ON_MESSAGE(WM_DELETEITEM, &CColoredComboBox::OnDeleteItemMessage)
END_MESSAGE_MAP()

CColoredComboBox::CColoredComboBox()
    : m_crHilightBk(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crNormalText(::GetSysColor(COLOR_WINDOWTEXT)),
      m_crHilightText(::GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_crNormalBk(::GetSysColor(COLOR_SCROLLBAR)) {}

void CColoredComboBox::SetHilightColors(COLORREF background, COLORREF text) {
  m_crHilightBk = background;
  m_crHilightText = text;
}

void CColoredComboBox::SetNormalColors(COLORREF background, COLORREF text) {
  m_crNormalBk = background;
  m_crNormalText = text;
}

// Returning early for an unchanged colour avoids needless flicker. Before the window exists the
// colour is just stored, and the first paint picks it up.
void CColoredComboBox::SetBackgroundColor(COLORREF colour) {
  if (colour == m_crNormalBk) return;
  m_crNormalBk = colour;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

// The style bits go in before Default(), which hands the same message on to the control's own
// creation handling.
int CColoredComboBox::OnCreate(LPCREATESTRUCT cs) {
  cs->style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
  cs->dwExStyle |= WS_EX_NOPARENTNOTIFY;
  return static_cast<int>(Default());
}

void CColoredComboBox::OnDestroy() { CComboBox::OnDestroy(); }

void CColoredComboBox::DrawItem(tagDRAWITEMSTRUCT* item) {
  std::string text;
  // An item id of -1 means there is no item, as in an empty list. The text then stays empty, but
  // the background is still filled.
  if (static_cast<int>(item->itemID) >= 0) GetLBText(static_cast<int>(item->itemID), text);
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect rect(item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom);
  if (item->itemState & ODS_FOCUS) dc->DrawFocusRect(&rect);
  // RestoreDC() at the end brings back the font and the background mode, which are not saved one
  // by one.
  const int saved = dc->SaveDC();
  const COLORREF oldText = dc->GetTextColor();
  const COLORREF oldBk = dc->GetBkColor();
  dc->SelectStockObject(DEFAULT_GUI_FONT);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF textColour = selected ? m_crHilightText : m_crNormalText;
  const COLORREF background = selected ? m_crHilightBk : m_crNormalBk;
  CBrush brush(background);
  dc->FillRect(&rect, &brush);
  dc->SetTextColor(textColour);
  dc->SetBkMode(TRANSPARENT);
  dc->DrawText(text, &rect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBk);
  dc->RestoreDC(saved);
}

// Leaves the structure as it came, so the item height already in it stands.
void CColoredComboBox::MeasureItem(tagMEASUREITEMSTRUCT*) {}

int CColoredComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }

void CColoredComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}

// For the 4 by 2 rectangle OnPaint() passes with direction 0, the corners are (left, top), (left +
// 4, top) and (left + 2, top + 2). Any direction other than 1 to 3 also points down.
void CColoredComboBox::DrawArrow(CDC* dc, const RECT& rect, int direction, COLORREF colour) {
  const int middleX = (rect.left + rect.right) / 2;
  const int middleY = (rect.top + rect.bottom) / 2;
  POINT points[3];
  switch (direction) {
    case 1:  // up
      points[0] = {rect.left, rect.bottom};
      points[1] = {rect.right, rect.bottom};
      points[2] = {middleX, rect.top};
      break;
    case 2:  // left
      points[0] = {rect.right, rect.top};
      points[1] = {rect.right, rect.bottom};
      points[2] = {rect.left, middleY};
      break;
    case 3:  // right
      points[0] = {rect.left, rect.top};
      points[1] = {rect.left, rect.bottom};
      points[2] = {rect.right, middleY};
      break;
    default:  // down
      points[0] = {rect.left, rect.top};
      points[1] = {rect.right, rect.top};
      points[2] = {middleX, rect.bottom};
      break;
  }
  CBrush brush(colour);
  // The pen has the fill colour, so the outline merges with the triangle. Both old objects must be
  // selected back before the brush and pen go out of scope, as GDI does not delete an object that
  // is still selected.
  CPen pen(PS_SOLID, 1, colour);
  CBrush* oldBrush = dc->SelectObject(&brush);
  CPen* oldPen = dc->SelectObject(&pen);
  dc->Polygon(points, 3);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

void CColoredComboBox::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  // Item -1 is the selection field, so the height follows the closed field and not a list row.
  rect.bottom = rect.top + GetItemHeight(-1) + 2;
  dc.DrawFrameControl(&rect, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
  const int edge = ::GetSystemMetrics(SM_CXEDGE);
  CRect arrow;
  // The layout runs from right to left. If the adjusted right is 100 and the edge 2, the arrow
  // spans 92 to 96, the etched separator is at 88 and the text area ends at 83.
  arrow.right = rect.right - 2 * edge;
  arrow.left = arrow.right - 4;
  arrow.top = (rect.top + rect.bottom) / 2 - 1;
  arrow.bottom = arrow.top + 2;
  DrawArrow(&dc, arrow, 0, RGB(0, 0, 0));
  rect.right = arrow.left - 2 * edge;
  dc.DrawEdge(&rect, EDGE_ETCHED, BF_RIGHT);
  rect.right -= 2 * edge + 1;
  const COLORREF oldText = dc.GetTextColor();
  const COLORREF oldBk = dc.GetBkColor();
  dc.FillSolidRect(&rect, m_crNormalBk);
  HGDIOBJ oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
  std::string text;
  GetWindowText(text);
  CRect textRect = rect;
  textRect.left += 2;
  dc.SetBkColor(m_crNormalBk);
  dc.SetTextColor(m_crNormalText);
  dc.DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  // The sunken frame around the text.
  rect.top -= 1;
  rect.right += 1;
  rect.left -= 3;
  CPen light(PS_SOLID, 2, ::GetSysColor(COLOR_3DLIGHT));
  CPen dark(PS_SOLID, 2, ::GetSysColor(COLOR_3DDKSHADOW));
  CPen* oldPen = dc.SelectObject(&light);
  // One continuous line: the light pen draws the bottom and right sides, then the dark pen goes on
  // from the current position along the top and left. Changing the order of the calls would move
  // the sides.
  dc.MoveTo(rect.left, rect.bottom);
  dc.LineTo(rect.right, rect.bottom);
  dc.LineTo(rect.right, rect.top);
  dc.SelectObject(&dark);
  dc.LineTo(rect.left, rect.top);
  dc.LineTo(rect.left, rect.bottom);
  dc.SelectObject(oldPen);
  ::SelectObject(dc.GetSafeHdc(), oldFont);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBk);
}

// Default() comes first so that whatever the control draws while taking the focus is painted over
// by OnPaint().
void CColoredComboBox::OnSetFocus(CWnd*) {
  Default();
  Invalidate(TRUE);
}

void CColoredComboBox::OnKillFocus(CWnd*) {
  Default();
  Invalidate(TRUE);
}

LRESULT CColoredComboBox::OnOwnDrawItem(WPARAM, LPARAM lParam) {
  DrawItem(reinterpret_cast<tagDRAWITEMSTRUCT*>(lParam));
  return TRUE;
}

LRESULT CColoredComboBox::OnOwnMeasureItem(WPARAM, LPARAM lParam) {
  MeasureItem(reinterpret_cast<tagMEASUREITEMSTRUCT*>(lParam));
  return TRUE;
}

// The result of CompareItem() is the answer to the message, so it is returned as it is, unlike the
// TRUE of the other handlers.
LRESULT CColoredComboBox::OnCompareItemMessage(WPARAM, LPARAM lParam) {
  return CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
}

LRESULT CColoredComboBox::OnDeleteItemMessage(WPARAM, LPARAM lParam) {
  DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
  return TRUE;
}
