/*
 * Shows a scrollable grid of cells with a cursor and one combo box that is moved over the cell or
 * row name being edited. SetDisplay works out the visible rows and columns, and painting, hit
 * tests and ShowCursor rely on that range. HScroll and VScroll send scroll requests through the
 * adjust window when there is one, which calls back DoHScroll and DoVScroll; ScrollInfoToAdj
 * reports ranges to it. Moving the cursor during an edit first commits through EndEdit and then
 * opens the editor on the new cell.
 */
#include "framework/controls/ArrayWnd.h"

#include <climits>
#include <cstring>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/controls/AdjWnd.h"
#include "platform/ui/Clipboard.h"

namespace {
constexpr UINT kArrayWndId = 0xE900;
// The editor: child, sizing frame, drop-down combo box scrolling its field; not visible.
constexpr DWORD kArrayEditorStyle = 0x40040042;
// Texts of cells and row names are read into this many characters.
constexpr unsigned kArrayTextSize = 128;
}  // namespace

BEGIN_MESSAGE_MAP(CArrayWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEWHEEL()
ON_CONTROL(CBN_SETFOCUS, CArrayWnd::EditorId, &CArrayWnd::OnEditorSetFocus)
ON_CONTROL(CBN_KILLFOCUS, CArrayWnd::EditorId, &CArrayWnd::OnEditorKillFocus)
END_MESSAGE_MAP()

CArrayWnd::CArrayWnd() {
  // SetStg gives both histories the same storage, so their key names have to differ.
  m_inputHistory.SetKeyName("Input");
  m_adrHistory.SetKeyName("Adr");
}

CArrayWnd::~CArrayWnd() {
  if (m_hBackground) DeleteObject(m_hBackground);
  m_hBackground = nullptr;
  if (m_editor.m_hWnd) m_editor.DestroyWindow();
}

BOOL CArrayWnd::Create(RECT* rect, HWND parent) {
  RECT r = rect ? *rect : RECT{};
  return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                  kArrayWndId);
}

int CArrayWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Created without a size or position; MoveEditWnd places it when an edit begins.
  m_editor.CreateEx(WS_EX_CLIENTEDGE, "COMBOBOX", "", kArrayEditorStyle, 0, 0, 0, 0, m_hWnd, EditorId);
  OnRealize();
  // Must be set before RecalcLayout, because SetDisplay stops after storing the first cell while
  // the grid is not realized.
  m_bRealized = 1;
  RECT client{};
  GetClientRect(&client);
  RecalcLayout(&client);
  return 0;
}

// ---- settings

void CArrayWnd::SetMaxRow(unsigned row) {
  m_maxRow = row;
  // A cursor below the new last row is pulled up to it: with the cursor on row 40, a maximum of 20
  // moves it to row 20.
  if (m_curRow > row) SetCurCell(row, m_curCol);
  if (m_firstRow > row) SetDisplay(row, m_curCol);
}

// The first row may begin further right than the others, so its bound comes from GetMinCell; other
// rows use m_minCol.
unsigned CArrayWnd::GetMinCol(unsigned row) {
  unsigned r0 = 0, c0 = 0;
  GetMinCell(r0, c0);
  return row == r0 ? c0 : m_minCol;
}

// The mirror of GetMinCol: the last row may end earlier than m_maxCol.
unsigned CArrayWnd::GetMaxCol(unsigned row) {
  unsigned r1 = 0, c1 = 0;
  GetMaxCell(r1, c1);
  return row == r1 ? c1 : m_maxCol;
}

void CArrayWnd::GetMinCell(unsigned& row, unsigned& column) {
  row = m_minRow;
  column = m_minCol;
}

void CArrayWnd::GetMaxCell(unsigned& row, unsigned& column) {
  row = m_maxRow;
  column = m_maxCol;
}

void CArrayWnd::SetStg(Win32Ext::CStorage* storage) {
  m_pStg = storage;
  m_inputHistory.SetStg(storage);
  m_adrHistory.SetStg(storage);
}

void CArrayWnd::SetFont(HFONT font, unsigned width, unsigned height) {
  if (m_editor.m_hWnd) m_editor.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (m_hWnd) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  CWidget::SetFont(font, width, height);
}

void CArrayWnd::SetBackground(COLORREF colour) {
  // The grid owns the brush, so the old one is deleted before it is replaced. OnPaint deselects it
  // after use, so no device context still holds it here.
  if (m_hBackground) DeleteObject(m_hBackground);
  m_hBackground = CreateSolidBrush(colour);
}

// Takes over the position its row and column already have. It calls the Do methods directly, since
// going through the adjust window would scroll the neighbouring grids too. A null adj detaches the
// grid.
void CArrayWnd::SetAdjWnd(CAdjWnd* adj, unsigned long handle) {
  m_pAdj = adj;
  m_hAdj = handle;
  if (!adj) return;
  unsigned horizontal = 0, vertical = 0;
  adj->GetScrollPos(handle, horizontal, vertical);
  DoVScroll(vertical);
  DoHScroll(horizontal);
  // A grid made before it was placed tells the adjust window its ranges now.
  if (m_bRealized) {
    ScrollInfoToAdj(true);
    ScrollInfoToAdj(false);
  }
}

// ---- layout

void CArrayWnd::GetDataRect(RECT* rect) {
  // The area of the cells alone: row names take a strip on the left and column names one at the
  // top.
  GetClientRect(rect);
  if (GetRowName()) rect->left += m_rowNameWidth;
  if (GetColName()) rect->top += m_colNameHeight;
}

// Returns the last row that fits and stores the last one at least begun in lastPartly. With 100
// pixels and rows of 30, remain runs 71, 41, 11, -19, so from row 0 it returns 2 and stores 3. The
// + 1 lets a row that lacks one pixel count as full.
unsigned CArrayWnd::iGetMaxDisplayRow(unsigned* lastPartly) {
  RECT data;
  GetDataRect(&data);
  unsigned row = m_firstRow;
  long remain = static_cast<long>(data.bottom - data.top) - GetCellHeight(row) + 1;
  while (remain > 0 && row < m_maxRow) {
    ++row;
    remain -= GetCellHeight(row);
  }
  if (lastPartly) *lastPartly = row;
  // A first row taller than the area is still returned, so the last full row is not above the
  // first and page sizes computed from the two cannot wrap.
  return remain < 0 && row != m_firstRow ? row - 1 : row;
}

// The same count as for rows, over column widths.
unsigned CArrayWnd::iGetMaxDisplayCol(unsigned* lastPartly) {
  RECT data;
  GetDataRect(&data);
  unsigned column = m_firstCol;
  long remain = static_cast<long>(data.right - data.left) - GetCellWidth(column) + 1;
  while (remain > 0 && column < m_maxCol) {
    ++column;
    remain -= GetCellWidth(column);
  }
  if (lastPartly) *lastPartly = column;
  return remain < 0 && column != m_firstCol ? column - 1 : column;
}

void CArrayWnd::SetDisplay(unsigned firstRow, unsigned firstColumn) {
  m_firstRow = firstRow;
  m_firstCol = firstColumn;
  // Before creation there is no client area to measure, so the first row and column are kept for
  // OnCreate's RecalcLayout.
  if (!m_bRealized) return;
  m_lastFullRow = iGetMaxDisplayRow(&m_lastPartRow);
  m_lastFullCol = iGetMaxDisplayCol(&m_lastPartCol);
  DisplayChange(m_firstRow, m_firstCol, m_lastPartRow, m_lastPartCol);
}

void CArrayWnd::ScrollInfoToAdj(bool horizontal) {
  if (!m_pAdj) return;
  // The page is the number of full columns or rows and is at least 1, because the last full one is
  // not before the first.
  if (horizontal)
    m_pAdj->SetHScrollInfo(m_hAdj, m_minCol, m_maxCol, m_lastFullCol - m_firstCol + 1);
  else
    m_pAdj->SetVScrollInfo(m_hAdj, m_minRow, m_maxRow, m_lastFullRow - m_firstRow + 1);
}

void CArrayWnd::RecalcLayout(RECT*) {
  // The rectangle passed in is ignored; SetDisplay measures the client area itself. It runs first
  // because the ranges reported below depend on the last full row and column.
  SetDisplay(m_firstRow, m_firstCol);
  ScrollInfoToAdj(true);
  ScrollInfoToAdj(false);
}

// Finds the topmost first row that still shows the given row in full, by adding heights upwards.
// With 100 pixels and rows of 30, row 9 gives 7: three rows make 90 and a fourth would pass the
// limit of 101. The extra pixel matches iGetMaxDisplayRow.
unsigned CArrayWnd::Row2MinScrollPos(unsigned row) {
  RECT data;
  GetDataRect(&data);
  const long limit = static_cast<long>(data.bottom - data.top) + 1;
  long sum = GetCellHeight(row);
  unsigned first = row;
  while (first > m_minRow) {
    const long above = GetCellHeight(first - 1);
    if (sum + above > limit) break;
    sum += above;
    --first;
  }
  return first;
}

// The column counterpart of Row2MinScrollPos; it stops at m_minCol.
unsigned CArrayWnd::Col2MinScrollPos(unsigned column) {
  RECT data;
  GetDataRect(&data);
  const long limit = static_cast<long>(data.right - data.left) + 1;
  long sum = GetCellWidth(column);
  unsigned first = column;
  while (first > m_minCol) {
    const long left = GetCellWidth(first - 1);
    if (sum + left > limit) break;
    sum += left;
    --first;
  }
  return first;
}

// ---- painting

void CArrayWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  // The previous font and brush are kept and selected again before EndPaint. ClearRect depends on
  // the brush chosen here.
  HGDIOBJ oldFont = CWidget::GetFont() ? ::SelectObject(dc, CWidget::GetFont()) : nullptr;
  HGDIOBJ oldBrush = m_hBackground ? ::SelectObject(dc, m_hBackground) : nullptr;
  // The frame of the last paint is gone with what is painted over it.
  DrawFocus(dc, 0);
  SetBkMode(dc, TRANSPARENT);
  RECT client;
  GetClientRect(&client);
  if (GetColName() && m_colNameHeight > 0) {
    // Column names only reserve their strip.
    RECT strip{client.left, client.top, client.right, client.top + m_colNameHeight};
    ClearRect(dc, &strip);
    // The sheet starts below the strip. Row names need no such step, since DrawSheet draws them
    // itself.
    client.top = strip.bottom;
  }
  DrawSheet(dc, m_firstRow, m_firstCol, &client);
  // Drawn last, because it inverts pixels the cells have already painted.
  DrawFocus(dc, 1);
  if (oldBrush) ::SelectObject(dc, oldBrush);
  if (oldFont) ::SelectObject(dc, oldFont);
  ::EndPaint(m_hWnd, &ps);
}

// Paints rows until the rectangle is full or the rows run out, then clears what is left to the
// right of each row and below the last one, so nothing old remains visible.
void CArrayWnd::DrawSheet(HDC dc, unsigned firstRow, unsigned firstColumn, RECT* rect) {
  int y = rect->top;
  unsigned row = firstRow;
  for (;;) {
    if (y >= rect->bottom || row > m_maxRow) break;
    const int height = GetCellHeight(row);
    int x = rect->left;
    if (GetRowName()) {
      RECT name{x, y, x + m_rowNameWidth, y + height};
      DrawRowName(dc, row, &name);
      x += m_rowNameWidth;
    }
    for (unsigned column = firstColumn; x < rect->right && column <= m_maxCol; ++column) {
      const int width = GetCellWidth(column);
      RECT cell{x, y, x + width, y + height};
      DrawCell(dc, row, column, &cell);
      x += width;
      // With a maximum of UINT_MAX the increment would wrap to 0 and the loop would start over;
      // the row loop has the same stop.
      if (column == UINT_MAX) break;
    }
    if (x < rect->right) {
      RECT rest{x, y, rect->right, y + height};
      ClearRect(dc, &rest);
    }
    y += height;
    if (row == UINT_MAX) break;
    ++row;
  }
  if (y < rect->bottom) {
    RECT rest{rect->left, y, rect->right, rect->bottom};
    ClearRect(dc, &rest);
  }
}

// PATCOPY fills with the brush selected in the device context, so the caller must have selected
// the background.
void CArrayWnd::ClearRect(HDC dc, RECT* rect) {
  ::PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, PATCOPY);
}

void CArrayWnd::DrawFocus(HDC dc, int on) {
  on = on ? 1 : 0;
  // Inverting twice restores the pixels, so drawing and erasing are the same operation. The flag
  // keeps them in turn; a second draw in a row would erase the frame.
  if (m_bFocusDrawn == on) return;
  m_bFocusDrawn = on;
  RECT r;
  if (!GetFocusRect(&r)) return;
  const RECT edges[] = {{r.left, r.bottom - 1, r.right, r.bottom},
                        {r.left, r.top, r.right, r.top + 1},
                        {r.left, r.top, r.left + 1, r.bottom},
                        {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& edge : edges) ::InvertRect(dc, &edge);
}

// Returns 0 and leaves rect untouched when the cursor is out of view. A partly visible cell still
// gets its full rectangle, which may reach past the client area.
int CArrayWnd::GetFocusRect(RECT* rect) {
  if (m_curCol < m_firstCol || m_curRow < m_firstRow) return 0;
  RECT data;
  GetDataRect(&data);
  long x = data.left;
  // The sum stops at the right edge, so a cursor far outside the view does not cost a walk over
  // all columns between.
  for (unsigned column = m_firstCol; column < m_curCol && x < data.right; ++column) x += GetCellWidth(column);
  long y = data.top;
  for (unsigned row = m_firstRow; row < m_curRow && y < data.bottom; ++row) y += GetCellHeight(row);
  if (x >= data.right || y >= data.bottom) return 0;
  rect->left = static_cast<int>(x);
  rect->top = static_cast<int>(y);
  rect->right = static_cast<int>(x + GetCellWidth(m_curCol));
  rect->bottom = static_cast<int>(y + GetCellHeight(m_curRow));
  return 1;
}

// Like GetFocusRect, but for the name of the cursor's row, which lies just left of the data area.
int CArrayWnd::GetRowNameRect(RECT* rect) {
  if (!GetRowName() || m_curRow < m_firstRow) return 0;
  RECT data;
  GetDataRect(&data);
  long y = data.top;
  for (unsigned row = m_firstRow; row < m_curRow && y < data.bottom; ++row) y += GetCellHeight(row);
  if (y >= data.bottom) return 0;
  rect->left = data.left - m_rowNameWidth;
  rect->right = data.left;
  rect->top = static_cast<int>(y);
  rect->bottom = static_cast<int>(y + GetCellHeight(m_curRow));
  return 1;
}

// ---- hit tests

int CArrayWnd::Pnt2Row(POINT point, unsigned* row) {
  RECT data;
  GetDataRect(&data);
  if (point.y < data.top) return 0;
  long y = data.top;
  // Walks the rows on display down to the partly visible one. A point below them, or in the column
  // name strip, hits nothing and leaves the output unset.
  for (unsigned r = m_firstRow; r <= m_lastPartRow; ++r) {
    const long bottom = y + GetCellHeight(r);
    if (point.y < bottom) {
      *row = r;
      return 1;
    }
    y = bottom;
    if (r == UINT_MAX) break;
  }
  return 0;
}

int CArrayWnd::Pnt2Col(POINT point, unsigned* column) {
  RECT data;
  GetDataRect(&data);
  if (point.x < data.left) return 0;
  long x = data.left;
  for (unsigned c = m_firstCol; c <= m_lastPartCol; ++c) {
    const long right = x + GetCellWidth(c);
    if (point.x < right) {
      *column = c;
      return 1;
    }
    x = right;
    if (c == UINT_MAX) break;
  }
  return 0;
}

int CArrayWnd::Pnt2Cell(POINT point, unsigned* row, unsigned* column) {
  unsigned r = 0, c = 0;
  // The outputs are written after both tests succeed, so a miss leaves the caller's values alone.
  if (!Pnt2Row(point, &r) || !Pnt2Col(point, &c)) return 0;
  *row = r;
  *column = c;
  return 1;
}

int CArrayWnd::Pnt2RowName(POINT point, unsigned* row) {
  if (!GetRowName()) return 0;
  RECT data;
  GetDataRect(&data);
  if (point.x >= data.left || point.x < data.left - m_rowNameWidth) return 0;
  // The strip's width has been checked above; Pnt2Row checks the height.
  return Pnt2Row(point, row);
}

// ---- cursor

int CArrayWnd::CanMoveCursor(unsigned row, unsigned column) {
  unsigned r0 = 0, c0 = 0, r1 = 0, c1 = 0;
  GetMinCell(r0, c0);
  GetMaxCell(r1, c1);
  // The cells run in reading order from the minimum to the maximum cell. With (0,3) and (5,2) as
  // ends and columns 0 to 7, row 0 column 2 is refused, row 1 column 2 is allowed and row 5 column
  // 3 is refused.
  const bool fromStart = (row == r0 && column >= c0) || (row > r0 && column >= m_minCol);
  const bool toEnd = (row == r1 && column <= c1) || (row < r1 && column <= m_maxCol);
  return fromStart && toEnd ? 1 : 0;
}

int CArrayWnd::CanMoveCursorRel(int rows, int columns) {
  // Computed in 64 bits, so a step up from row 0 gives -1 and is refused instead of wrapping to a
  // huge row.
  const long long row = static_cast<long long>(m_curRow) + rows;
  const long long column = static_cast<long long>(m_curCol) + columns;
  if (row < 0 || row > UINT_MAX || column < 0 || column > UINT_MAX) return 0;
  return CanMoveCursor(static_cast<unsigned>(row), static_cast<unsigned>(column));
}

void CArrayWnd::SetCurCell(unsigned row, unsigned column) {
  // Called before the members change, so the old cursor position can still be read during the
  // call.
  SetCellActive(row, column, 1);
  m_curRow = row;
  m_curCol = column;
}

void CArrayWnd::ShowCursor() {
  // Scrolls no further than needed: a cell before the view becomes the first one, a cell behind it
  // the last full one.
  if (m_curCol < m_firstCol)
    HScroll(m_curCol);
  else if (m_curCol > m_lastFullCol)
    HScroll(Col2MinScrollPos(m_curCol));
  if (m_curRow < m_firstRow)
    VScroll(m_curRow);
  else if (m_curRow > m_lastFullRow)
    VScroll(Row2MinScrollPos(m_curRow));
}

// Moves without checking the range or a running edit; the callers do both.
void CArrayWnd::iMoveCursor(unsigned row, unsigned column) {
  SetCurCell(row, column);
  ShowCursor();
  if (m_hWnd) Invalidate();
}

int CArrayWnd::iMoveCursorRel(int rows, int columns) {
  if (!CanMoveCursorRel(rows, columns)) return 0;
  iMoveCursor(m_curRow + rows, m_curCol + columns);
  return 1;
}

// Returns 0 if the target is outside the grid or the running edit is refused; the cursor then
// stays. If the new cell cannot be edited, the cursor has moved all the same and the result is 1.
int CArrayWnd::MoveCursor(unsigned row, unsigned column) {
  if (!CanMoveCursor(row, column)) return 0;
  if (!IsEdit()) {
    iMoveCursor(row, column);
    return 1;
  }
  // The edit ends before the move because EndEdit validates against the current cell.
  if (!EndEdit(1)) return 0;
  iMoveCursor(row, column);
  EditCell();
  return 1;
}

int CArrayWnd::MoveCursorRel(int rows, int columns) {
  if (!CanMoveCursorRel(rows, columns)) return 0;
  return MoveCursor(m_curRow + rows, m_curCol + columns);
}

int CArrayWnd::MoveCursorPos1() { return MoveCursor(m_curRow, GetMinCol(m_curRow)); }

int CArrayWnd::MoveCursorHome() { return MoveCursor(m_minRow, GetMinCol(m_minRow)); }

int CArrayWnd::MoveCursorLineEnd() { return MoveCursor(m_curRow, GetMaxCol(m_curRow)); }

int CArrayWnd::MoveCursorEnd() { return MoveCursor(m_maxRow, GetMaxCol(m_maxRow)); }

// ---- scrolling

void CArrayWnd::HScroll(unsigned column) {
  // The adjust window stores the position and calls DoHScroll on the grid of that column. Until it
  // is created it just stores the position, and the grid does not move.
  if (m_pAdj)
    m_pAdj->HScroll(m_hAdj, column);
  else
    DoHScroll(column);
}

void CArrayWnd::VScroll(unsigned row) {
  if (m_pAdj)
    m_pAdj->VScroll(m_hAdj, row);
  else
    DoVScroll(row);
}

void CArrayWnd::DoHScroll(unsigned column) {
  if (column == m_firstCol) return;
  SetDisplay(m_firstRow, column);
  ScrollInfoToAdj(true);
  // The editor is a window of its own, so it has to follow its cell or be hidden when the cell
  // leaves the view.
  MoveEditWnd();
  if (m_hWnd) Invalidate();
}

void CArrayWnd::DoVScroll(unsigned row) {
  // Ends the round trip when the grid already stands at this row, for example after the adjust
  // window repeats a position.
  if (row == m_firstRow) return;
  SetDisplay(row, m_firstCol);
  ScrollInfoToAdj(false);
  MoveEditWnd();
  if (m_hWnd) Invalidate();
}

// Positive rows scroll up, negative ones down. From first row 5 with minimum 0, 3 leads to row 2;
// another 3 stops at 0.
int CArrayWnd::VScrollRel(int rows) {
  unsigned first = m_firstRow;
  if (rows > 0) {
    const unsigned up = static_cast<unsigned>(rows);
    first = m_firstRow - m_minRow > up ? m_firstRow - up : m_minRow;
  } else if (rows < 0) {
    const unsigned down = static_cast<unsigned>(-static_cast<long long>(rows));
    // The lowest useful first row, at which the last row is just visible in full. A view already
    // past it is left where it is.
    const unsigned limit = Row2MinScrollPos(m_maxRow);
    if (m_firstRow < limit) first = limit - m_firstRow > down ? m_firstRow + down : limit;
  }
  if (first != m_firstRow) VScroll(first);
  return 1;
}

// ---- editing

void CArrayWnd::HideEditor() {
  if (m_editor.m_hWnd) m_editor.ShowWindow(SW_HIDE);
}

int CArrayWnd::EditCell() {
  // Runs before the check, so it is called for cells that turn out not to be editable as well.
  OnEditCell(m_curRow, m_curCol);
  if (!CanEditCell(m_curRow, m_curCol)) return 0;
  m_editor.SetHistory(&m_inputHistory);
  char text[kArrayTextSize] = "";
  // If no text can be had, the edit starts empty. The line below ends the buffer even if the text
  // filled it.
  if (!GetCellText(m_curRow, m_curCol, text, sizeof text)) text[0] = '\0';
  text[sizeof text - 1] = '\0';
  m_editor.SetText(text);
  // Must be set before MoveEditWnd, which does nothing unless an edit is open.
  m_bEditCell = 1;
  MoveEditWnd();
  if (m_editor.m_hWnd) m_editor.SetFocus();
  return 1;
}

int CArrayWnd::EditCell(unsigned row, unsigned column) {
  if (!MoveCursor(row, column)) return 0;
  if (m_bEditCell) return 1;  // moving while editing edits the new cell already
  return EditCell();
}

int CArrayWnd::EditRowName(unsigned row) {
  // The cursor goes to the row first, because GetRowNameRect and EndEdit both work on the cursor's
  // row.
  if (!MoveCursor(row, m_minCol)) return 0;
  m_editor.SetHistory(&m_adrHistory);
  char text[kArrayTextSize] = "";
  if (!GetRowNameText(row, text, sizeof text)) text[0] = '\0';
  text[sizeof text - 1] = '\0';
  m_editor.SetText(text);
  m_bEditRowName = 1;
  MoveEditWnd();
  if (m_editor.m_hWnd) m_editor.SetFocus();
  return 1;
}

// Closes an open edit, with commit validating the text first. A refused text returns 0 and leaves
// the edit open, so callers can stop what they were about to do.
int CArrayWnd::EndEdit(int commit) {
  char text[kArrayTextSize] = "";
  if (m_editor.m_hWnd) m_editor.GetText(text, sizeof text);
  if (m_bEditCell) {
    if (commit) {
      if (!ValidateInp(m_curRow, m_curCol, text)) {
        // Remembers the refusal for a later cancel and scrolls the cell back into view, so the
        // user can see what was refused.
        m_bInputRefused = 1;
        ShowCursor();
        MessageBeep(MB_OK);
        return 0;
      }
      m_editor.Commit();
    } else {
      if (m_bInputRefused) m_editor.Commit();
      m_bInputRefused = 0;
    }
    HideEditor();
    m_bEditCell = 0;
  } else if (m_bEditRowName) {
    if (commit) {
      if (!ValidateRowNameInp(m_curRow, text)) {
        m_bInputRefused = 1;
        ShowCursor();
        MessageBeep(MB_OK);
        return 0;
      }
      m_editor.Commit();
    } else {
      if (m_bInputRefused) m_editor.Commit();
      m_bInputRefused = 0;
    }
    HideEditor();
    m_bEditRowName = 0;
  }
  // Also reached when no edit was open; the result is then 1 as well.
  OnEndEdit();
  return 1;
}

void CArrayWnd::MoveEditWnd() {
  if (!m_editor.m_hWnd) return;
  if (!IsEdit()) return;
  RECT target;
  // If both flags are set, the cell wins.
  const int visible = m_bEditRowName && !m_bEditCell ? GetRowNameRect(&target) : GetFocusRect(&target);
  if (!visible) {
    // Hides the window but keeps the edit open; scrolling the cell back into view shows the editor
    // again.
    HideEditor();
    return;
  }
  const int height = target.bottom - target.top;
  // The height of a combo box includes its drop-down list, so a cell of 20 pixels gives 120.
  target.bottom = target.top + 6 * height;  // the list shows below
  RECT window{}, client{};
  m_editor.GetWindowRect(&window);
  m_editor.GetClientRect(&client);
  target.right += client.bottom - client.top;  // the drop-down button
  // Half the difference between window and client size is one side of the frame. A window of 106
  // over a client of 100 gives 3, and moving the edges out by that much lines the field up with
  // the cell.
  const int frameX = ((window.right - window.left) - (client.right - client.left)) / 2;
  const int frameY = ((window.bottom - window.top) - (client.bottom - client.top)) / 2;
  target.left -= frameX;
  target.right += frameX;
  target.top -= frameY;
  m_editor.MoveWindow(target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
  m_editor.ShowWindow(SW_SHOW);
}

int CArrayWnd::CanEdit(unsigned command) {
  if (!IsEdit() || !m_editor.m_hWnd) return 0;
  switch (command) {
    case CmdCut:
    case CmdCopy: {
      DWORD start = 0, end = 0;
      // Equal start and end mean an empty selection, with nothing to cut or copy.
      m_editor.SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      return start != end ? 1 : 0;
    }
    case CmdPaste:
      return IsClipboardFormatAvailable(CF_TEXT) ? 1 : 0;
    default:
      return 0;
  }
}

int CArrayWnd::Edit(unsigned command) {
  if (!IsEdit() || !m_editor.m_hWnd) return 0;
  switch (command) {
    case CmdCut:
      m_editor.SendMessage(WM_CUT);
      return 1;
    case CmdCopy:
      m_editor.SendMessage(WM_COPY);
      return 1;
    case CmdPaste:
      m_editor.SendMessage(WM_PASTE);
      return 1;
    default:
      return 0;
  }
}

// ---- focus, keys, mouse

int CArrayWnd::SetFocus(int on) {
  if (!on) {
    // Losing the focus hides the editor without ending the edit. SetFocus(1) shows it again with
    // the text as it was.
    if (IsEdit()) HideEditor();
    m_bHasFocus = 0;
    return 0;
  }
  if (IsEdit() && m_editor.m_hWnd) {
    m_editor.ShowWindow(SW_SHOW);
    m_editor.SetFocus();
  } else if (m_hWnd) {
    CWnd::SetFocus();
  }
  m_bHasFocus = 1;
  return 1;
}

int CArrayWnd::ProcessKey(unsigned key, tagMODIFIER modifiers) {
  if (IsEdit()) {
    // Return counts as handled even when the input is refused. Other keys, apart from Escape,
    // return 0 so that the editor gets them.
    if (key == VK_RETURN) {
      EndEdit(1);
      return 1;
    }
    if (key == VK_ESCAPE) {
      EndEdit(0);
      return 1;
    }
    return 0;
  }
  switch (key) {
    case VK_RETURN:
    case VK_SPACE:
    case VK_F2:
      EditCell();
      return 1;
    case VK_PRIOR: {
      // One less than the number of full rows, so one row stays in view as overlap. With rows 20
      // to 29 on display the page is 9 and the view moves to row 11.
      const unsigned page = m_lastFullRow - m_firstRow;
      VScroll(m_firstRow - m_minRow > page ? m_firstRow - page : m_minRow);
      MoveCursorRel(-static_cast<int>(page), 0);
      return 1;
    }
    case VK_NEXT: {
      const unsigned page = m_lastFullRow - m_firstRow;
      const unsigned before = m_firstRow;
      unsigned first = m_lastFullRow;
      // Normally the last full row becomes the first. Near the end the view stops so that the last
      // row closes it: with rows 20 to 29 shown and a maximum of 35, 6 is less than 9 and the view
      // starts at 26.
      if (m_maxRow - m_lastFullRow < page) first = m_maxRow - m_minRow > page ? m_maxRow - page : m_minRow;
      VScroll(first);
      // The cursor moves only if the view did, by the page measured after scrolling, since row
      // heights may differ.
      if (m_firstRow != before) MoveCursorRel(static_cast<int>(m_lastFullRow - m_firstRow), 0);
      return 1;
    }
    case VK_END:
      if (modifiers == MODIFIER_CTRL)
        MoveCursorEnd();
      else
        MoveCursorLineEnd();
      return 1;
    case VK_HOME:
      if (modifiers == MODIFIER_CTRL)
        MoveCursorHome();
      else
        MoveCursorPos1();
      return 1;
    case VK_LEFT:
      MoveCursorRel(0, -1);
      return 1;
    case VK_RIGHT:
      MoveCursorRel(0, 1);
      return 1;
    case VK_UP:
      MoveCursorRel(-1, 0);
      return 1;
    case VK_DOWN:
      MoveCursorRel(1, 0);
      return 1;
    default:
      return 0;
  }
}

int CArrayWnd::ProcessMouse(POINT point, tagMOUSEEVT event, unsigned) {
  unsigned row = 0, column = 0;
  switch (event) {
    case MOUSEEVT_LBUTTONDOWN:
      if (Pnt2RowName(point, &row)) {
        // A click on a row name commits an open cell edit but cancels an open row name edit.
        if (IsEdit()) EndEdit(m_bEditCell ? 1 : 0);
        EditRowName(row);
      } else if (Pnt2Cell(point, &row, &column)) {
        MoveCursor(row, column);
      } else {
        return 0;
      }
      // Gives the focus to the editor if an edit is open, otherwise to the grid's window.
      SetFocus(1);
      return 1;
    case MOUSEEVT_LBUTTONDBLCLK:
      if (!Pnt2Cell(point, &row, &column)) return 0;
      // During an edit MoveCursor already commits and reopens the editor on the new cell.
      if (IsEdit())
        MoveCursor(row, column);
      else
        EditCell(row, column);
      return 1;
    default:
      return 0;
  }
}

int CArrayWnd::ProcessTab(tagPROCESSTAB kind) {
  switch (kind) {
    case PROCESSTAB_NEXT:
      return TabNext();
    case PROCESSTAB_FIRST:
      return TabFirst();
    case PROCESSTAB_PREV:
      return TabPrev();
    case PROCESSTAB_LAST:
      return TabLast();
    default:
      return 0;
  }
}

int CArrayWnd::TabNext() {
  if (m_bEditRowName) {
    EndEdit(1);
    if (m_bEditCell) EditCell(m_curRow, GetMinCol(m_curRow));
    return 1;
  }
  if (m_bEditCell) {
    // At the row's end 0 tells the caller that this grid has no next cell. A refused commit still
    // returns 1, since the edit stays open here.
    if (!CanMoveCursorRel(0, 1)) return 0;
    MoveCursorRel(0, 1);  // commits, moves and edits the next cell
    return 1;
  }
  return MoveCursorRel(0, 1);
}

int CArrayWnd::TabFirst() {
  if (m_bRowNameEditable && !m_bEditRowName) {
    // Returns 1 on a refused commit, so the Tab counts as handled and the user stays in the cell.
    if (m_bEditCell && !EndEdit(1)) return 1;
    return EditRowName(m_curRow);
  }
  if (!m_bRowNameEditable && m_curCol != GetMinCol(m_curRow)) return MoveCursor(m_curRow, GetMinCol(m_curRow));
  return 0;
}

BOOL CArrayWnd::PreTranslateMessage(MSG* msg) {
  // Keys typed in the editor carry the window handle of a child, so IsChild is needed for Return
  // and Escape to reach ProcessKey.
  if (msg->message == WM_KEYDOWN && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)) &&
      ProcessKey(static_cast<unsigned>(msg->wParam), CurrentModifiers()))
    return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

void CArrayWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (!ProcessKey(key, CurrentModifiers())) CWnd::OnKeyDown(key, repeat, flags);
}

void CArrayWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RECT client{};
  GetClientRect(&client);
  RecalcLayout(&client);
  FireOnSize(nullptr);
}

void CArrayWnd::OnSetFocus(CWnd* previous) {
  CWnd::OnSetFocus(previous);
  FireOnFocus(1);
}

void CArrayWnd::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  FireOnFocus(0);
}

void CArrayWnd::OnEditorSetFocus() {
  // The editor is part of the grid, so its focus is reported as the grid's own.
  m_bHasFocus = 1;
  FireOnFocus(1);
}

void CArrayWnd::OnEditorKillFocus() {
  m_bHasFocus = 0;
  FireOnFocus(0);
}

void CArrayWnd::OnLButtonDown(UINT flags, CPoint point) {
  ProcessMouse(POINT{point.x, point.y}, MOUSEEVT_LBUTTONDOWN, flags);
}

void CArrayWnd::OnLButtonUp(UINT flags, CPoint point) {
  ProcessMouse(POINT{point.x, point.y}, MOUSEEVT_LBUTTONUP, flags);
}

void CArrayWnd::OnLButtonDblClk(UINT flags, CPoint point) {
  ProcessMouse(POINT{point.x, point.y}, MOUSEEVT_LBUTTONDBLCLK, flags);
}

BOOL CArrayWnd::OnMouseWheel(UINT, short delta, CPoint) {
  // One wheel notch is 120 and scrolls three rows; turning away from the user is positive and
  // scrolls up. Multiplying first lets a delta of 40 still move one row, while smaller ones give
  // 0.
  VScrollRel(delta * 3 / 120);
  return TRUE;
}
