// The grid window of the memory views: rows and columns of cells, an optional column of row
// names, a cursor cell with a focus frame, and in-place editing of a cell or a row name with a
// history combo box (the input history "Input" for cells, the address history "Adr" for row
// names). A derived class gives the cell sizes and draws the cells. Placed in an adjust window
// the grid scrolls through it (with the other grids of its row and column); alone it scrolls
// itself.
//
// Rows and columns are numbered from the minimum to the maximum (inclusive); the first and the
// last row may be partial (GetMinCell, GetMaxCell). A row is fully displayed when it ends at
// most one pixel below the data area. Column names only reserve their height: nothing is
// drawn there.
#pragma once

#include <string>

#include "framework/controls/History.h"
#include "framework/controls/HistoryWnd.h"
#include "framework/controls/Widget.h"
#include "platform/ui/Afx.h"

namespace Win32Ext {
class CStorage;
}
class CAdjWnd;

class CArrayWnd : public CWnd, public CWidget {
 public:
  // The editor's control id and the clipboard commands of CanEdit / Edit.
  static constexpr UINT EditorId = 100;
  static constexpr unsigned CmdCut = 11;
  static constexpr unsigned CmdCopy = 12;
  static constexpr unsigned CmdPaste = 13;

  CArrayWnd();
  ~CArrayWnd() override;

  // A visible child of the library's window class, id 0xE900.
  BOOL Create(RECT* rect, HWND parent);

  int IsRealize() const { return m_bRealized; }
  unsigned GetDisplayRow() const { return m_firstRow; }
  unsigned GetDisplayCol() const { return m_firstCol; }
  unsigned GetMaxDisplayRowPlus() const { return m_lastPartRow; }
  unsigned GetMaxDisplayColPlus() const { return m_lastPartCol; }
  unsigned GetMaxDisplayRow() const { return m_lastFullRow; }
  unsigned GetMaxDisplayCol() const { return m_lastFullCol; }
  int GetColNameHeight() const { return m_colNameHeight; }
  int GetRowNameWidth() const { return m_rowNameWidth; }
  void SetRowName(int shown) { SetStyleBit(2, shown); }
  int GetRowName() const { return (m_style & 2) ? 1 : 0; }
  void SetColName(int shown) { SetStyleBit(4, shown); }
  int GetColName() const { return (m_style & 4) ? 1 : 0; }
  void SetRowNameWidth(int width) { m_rowNameWidth = width; }
  void SetColNameHeight(int height) { m_colNameHeight = height; }
  void SetCurRow(unsigned row) { m_curRow = row; }
  unsigned GetCurRow() const { return m_curRow; }
  void SetCurCol(unsigned column) { m_curCol = column; }
  unsigned GetCurCol() const { return m_curCol; }
  void SetMinRow(unsigned row) { m_minRow = row; }
  unsigned GetMinRow() const { return m_minRow; }
  void SetMinCol(unsigned column) { m_minCol = column; }
  unsigned GetMinCol() const { return m_minCol; }
  void SetMaxCol(unsigned column) { m_maxCol = column; }
  unsigned GetMaxCol() const { return m_maxCol; }
  unsigned GetMaxRow() const { return m_maxRow; }
  void SetMaxRow(unsigned row);
  void SetnCol(unsigned count) { m_maxCol = m_minCol + count - 1; }
  unsigned GetnCol() const { return m_maxCol - m_minCol + 1; }
  // The allowed columns of a row (the first and the last row may be partial).
  unsigned GetMinCol(unsigned row);
  unsigned GetMaxCol(unsigned row);
  Win32Ext::CStorage* GetStg() const { return m_pStg; }
  int IsEdit() const { return m_bEditCell || m_bEditRowName; }
  int IsEditCell() const { return m_bEditCell; }
  int IsEditRowName() const { return m_bEditRowName; }
  int IsEditColName() const { return m_bEditColName; }
  // For controllers that edit through a model (CArrayWndCtrl): the flags and the editor's
  // visibility the grid's own EndEdit keeps.
  void SetEditCellFlag(int on) { m_bEditCell = on; }
  void SetInputRefused(int on) { m_bInputRefused = on; }
  int IsInputRefused() const { return m_bInputRefused; }
  void HideEditWnd() { HideEditor(); }
  int CanEditColName() const { return m_bColNameEditable; }
  int CanEditRowName() const { return m_bRowNameEditable; }
  void SetDrawFocus(int on) { SetStyleBit(1, on); }
  int GetDrawFocus() const { return m_style & 1; }
  CAdjWnd* GetArrayWndEvt() const { return m_pAdj; }
  int HasFocus() const { return m_bHasFocus; }
  CHistoryWnd& GetEditor() { return m_editor; }
  CHistory& GetInputHistory() { return m_inputHistory; }
  CHistory& GetAdrHistory() { return m_adrHistory; }

  // Binds both histories to the storage (each loads its list).
  void SetStg(Win32Ext::CStorage* storage);
  void SetFont(HFONT font, unsigned width, unsigned height);
  void SetBackground(COLORREF colour);
  void SetEvtSink(CCtrlEvt* sink, unsigned count, const unsigned* masks) { CWidget::SetEvtSink(sink, count, masks); }
  // Stores the adjust window and this grid's handle in it and takes its stored positions.
  void SetAdjWnd(CAdjWnd* adj, unsigned long handle);

  // ---- cursor
  int CanMoveCursor(unsigned row, unsigned column);
  int CanMoveCursorRel(int rows, int columns);
  int MoveCursor(unsigned row, unsigned column);
  int MoveCursorRel(int rows, int columns);
  int MoveCursorPos1();
  int MoveCursorHome();
  int MoveCursorLineEnd();
  int MoveCursorEnd();
  void iMoveCursor(unsigned row, unsigned column);
  int iMoveCursorRel(int rows, int columns);
  void ShowCursor();
  void SetCurCell(unsigned row, unsigned column);

  // ---- scrolling
  void DoHScroll(unsigned column);
  void DoVScroll(unsigned row);
  int HScrollRel(int) { return 0; }
  int VScrollRel(int rows);

  // ---- editing
  int EditCell();
  int EditCell(unsigned row, unsigned column);
  int EditRowName(unsigned row);
  int EditColName(unsigned) { return 0; }
  int EndEdit(int commit);
  int CanEdit(unsigned command);
  int Edit(unsigned command);
  void MoveEditWnd();

  // ---- drawing and geometry (client coordinates)
  void DrawSheet(HDC dc, unsigned firstRow, unsigned firstColumn, RECT* rect);
  void DrawFocus(HDC dc, int on);
  void ClearRect(HDC dc, RECT* rect);
  int GetFocusRect(RECT* rect);
  int GetRowNameRect(RECT* rect);
  int Pnt2Row(POINT point, unsigned* row);
  int Pnt2Col(POINT point, unsigned* column);
  int Pnt2Cell(POINT point, unsigned* row, unsigned* column);
  int Pnt2RowName(POINT point, unsigned* row);
  unsigned Row2MinScrollPos(unsigned row);
  unsigned Col2MinScrollPos(unsigned column);
  unsigned iGetMaxDisplayRow(unsigned* lastPartly);
  unsigned iGetMaxDisplayCol(unsigned* lastPartly);
  void SetDisplay(unsigned firstRow, unsigned firstColumn);
  unsigned Col2ScrollPos(unsigned column) const { return column; }
  unsigned Row2ScrollPos(unsigned row) const { return row; }
  unsigned ScrollPos2Col(unsigned position) const { return position; }
  unsigned ScrollPos2Row(unsigned position) const { return position; }

  // ---- what a derived class gives
  virtual int GetCellWidth(unsigned column) = 0;
  virtual int GetCellHeight(unsigned row) = 0;
  virtual void DrawCell(HDC dc, unsigned row, unsigned column, RECT* rect) = 0;
  virtual void DrawColName(HDC, unsigned, RECT*) {}
  virtual void DrawRowName(HDC, unsigned, RECT*) {}
  virtual int GetRowNameText(unsigned, char*, unsigned) { return 0; }
  virtual int GetCellText(unsigned, unsigned, char*, unsigned) { return 0; }
  virtual int SetCellActive(unsigned, unsigned, int) { return 1; }
  virtual void DisplayChange(unsigned, unsigned, unsigned, unsigned) {}
  virtual void HScroll(unsigned column);
  virtual void VScroll(unsigned row);
  virtual void OnRealize() = 0;
  using CWnd::SetFocus;
  virtual int SetFocus(int on);
  virtual int ProcessKey(unsigned key, tagMODIFIER modifiers);
  virtual int ProcessMouse(POINT point, tagMOUSEEVT event, unsigned flags);
  virtual int ProcessTab(tagPROCESSTAB kind);
  virtual void RecalcLayout(RECT* rect);
  virtual void GetMinCell(unsigned& row, unsigned& column);
  virtual void GetMaxCell(unsigned& row, unsigned& column);
  virtual int ValidateRowNameInp(unsigned, const char*) { return 1; }
  virtual int ValidateInp(unsigned, unsigned, const char*) { return 1; }
  virtual void OnEditCell(unsigned, unsigned) {}
  virtual int CanEditCell(unsigned, unsigned) { return 1; }
  virtual void OnEndEdit() {}
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  unsigned long GethAdj() const { return m_hAdj; }
  int TabNext();
  int TabFirst();
  int TabPrev() { return 0; }
  int TabLast() { return 0; }

  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnEditorSetFocus();
  void OnEditorKillFocus();
  DECLARE_MESSAGE_MAP()

 private:
  void SetStyleBit(unsigned bit, int on) { m_style = on ? (m_style | bit) : (m_style & ~bit); }
  // The data area: the client rectangle without the row-name column and the column-name strip.
  void GetDataRect(RECT* rect);
  void HideEditor();
  void ScrollInfoToAdj(bool horizontal);

  unsigned m_style = 2;
  int m_bHasFocus = 0;
  int m_bFocusDrawn = 0;
  CAdjWnd* m_pAdj = nullptr;
  unsigned long m_hAdj = 0;
  Win32Ext::CStorage* m_pStg = nullptr;
  CHistoryWnd m_editor;
  CHistory m_inputHistory;
  CHistory m_adrHistory;
  int m_bEditCell = 0;
  int m_bEditColName = 0;
  int m_bEditRowName = 0;
  int m_bInputRefused = 0;
  unsigned m_firstCol = 0;
  unsigned m_firstRow = 0;
  unsigned m_lastFullRow = 0;
  unsigned m_lastFullCol = 0;
  unsigned m_lastPartRow = 0;
  unsigned m_lastPartCol = 0;
  unsigned m_curCol = 0;
  unsigned m_curRow = 0;
  int m_rowNameWidth = 0;
  int m_colNameHeight = 0;
  unsigned m_minRow = 0;
  unsigned m_minCol = 0;
  unsigned m_maxRow = 0;
  unsigned m_maxCol = 0;
  int m_bColNameEditable = 0;
  int m_bRowNameEditable = 1;
  int m_bRealized = 0;
  HBRUSH m_hBackground = nullptr;
};
