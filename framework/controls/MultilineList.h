// A read-only grid of word-wrapped cells: each row is as high as its tallest cell. A header with
// resizable column titles (child 101), its own vertical and horizontal scroll bars (102, 103),
// one selected row, keys and the wheel; drawn through an off-screen bitmap. The window class
// "CMultilineList" is registered by the constructor, so templates may name it; the object then
// takes the template's window with SubclassDlgItem (or DDX_Control).
// The parent hears a left click as WM_COMMAND (the control's id, code 1, the control's window) and
// a double click as WM_NOTIFY NM_DBLCLK with an NMITEMACTIVATE (the row under the point or -1).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/ui/Afx.h"

class CMultilineList : public CWnd {
  DECLARE_DYNCREATE(CMultilineList)

 public:
  CMultilineList();
  ~CMultilineList() override;

  BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP);

  void SetSize(int columns, int rows);
  void GetSize(int& columns, int& rows) const;
  void SetColWidth(int column, int width);
  void SetColHeading(int column, const std::string& text);
  void SetCellText(int column, int row, const std::string& text);
  // A cell never set reads " ".
  std::string GetCellText(int column, int row) const;

  void SetSelRow(int row);
  int GetSelRow() const { return m_nSelRow; }
  void EnsureRowIsVisible(int row);
  // The row under a client point, -1 outside the content or below the rows.
  int GetRowFromPoint(CPoint point);
  // Up, Down (both wrap), Home, End: TRUE when the key was used.
  virtual BOOL HandleKeyDown(UINT key);

  void PreSubclassWindow() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  UINT OnGetDlgCode();

  static constexpr const char* kClassName = "CMultilineList";
  static constexpr UINT kHeaderId = 101;
  static constexpr UINT kVertBarId = 102;
  static constexpr UINT kHorzBarId = 103;
  static constexpr int kDefaultColWidth = 100;

 protected:
  static void RegisterWindowClass();
  void CreateChildControls();
  void PositionChildControls();
  void UpdateChildControls();
  CRect GetContentRect() const;
  BOOL PrepareOffscreenSurface();
  void CalculateRowHeights();
  void RenderContent(CDC* dc, const CRect& content);

  int ColWidth(int column) const;
  std::string ColHeading(int column) const;
  int TotalHeight() const;
  int TotalWidth() const;
  int RowHeight(int row) const;
  void ScrollVertically(UINT code, int position);
  void ScrollHorizontally(UINT code, int position);
  void CreatePens();

  int m_nSelRow = -1;
  int m_nVertPos = 0;
  int m_nHorzPos = 0;
  int m_nCols = 0;
  int m_nRows = 0;
  std::map<int, std::pair<int, std::string>> m_columns;
  std::map<std::pair<int, int>, std::string> m_cells;  // (column, row)
  std::map<int, int> m_rowHeights;
  CDC m_memDC;
  CBitmap m_bitmap;
  int m_nBitmapWidth = 0;
  int m_nBitmapHeight = 0;
  CHeaderCtrl m_header;
  CScrollBar m_vertBar;
  CScrollBar m_horzBar;
  CPen m_gridPen;
  COLORREF m_gridColour = CLR_INVALID;
  CFont m_cellFont;
  CFont m_headerFont;

  DECLARE_MESSAGE_MAP()
};
