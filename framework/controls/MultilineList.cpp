/*
 * Stores cell texts, column settings and measured row heights in sparse maps and paints the
 * visible rows from them. A change drops the heights it affects, measures them again, and then
 * lets UpdateChildControls bring the header and scroll bars into line. Scrolling, hit testing and
 * painting share the same pixel offsets, m_nVertPos and m_nHorzPos, counted from the top left of
 * the whole grid. Heights have to be measured before they are summed, and measuring needs the
 * memory DC and the cell font, which are set up when the window is attached.
 */
#include "framework/controls/MultilineList.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Measuring and drawing must use the same flags, or the stored row heights would not match the
// painted text. DT_NOPREFIX shows an ampersand as it is.
constexpr UINT kMultilineCellFormat = DT_WORDBREAK | DT_NOPREFIX;
constexpr int kMultilineLineStep = 25;  // pixels a horizontal line step scrolls

}  // namespace

IMPLEMENT_DYNCREATE(CMultilineList, CWnd)

BEGIN_MESSAGE_MAP(CMultilineList, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_HSCROLL()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CMultilineList::CMultilineList() { RegisterWindowClass(); }

// The header window uses m_headerFont, so the child windows go before the fonts. IsWindow skips
// children that were already destroyed along with the parent window.
CMultilineList::~CMultilineList() {
  for (CWnd* child : {static_cast<CWnd*>(&m_header), static_cast<CWnd*>(&m_vertBar), static_cast<CWnd*>(&m_horzBar)}) {
    if (child->m_hWnd != nullptr && ::IsWindow(child->m_hWnd)) child->DestroyWindow();
  }
  m_cellFont.DeleteObject();
  m_headerFont.DeleteObject();
  m_gridPen.DeleteObject();
  m_bitmap.DeleteObject();
  m_memDC.DeleteDC();
}

void CMultilineList::RegisterWindowClass() {
  WNDCLASSA existing{};
  // Each constructor comes through here, and registering the same class twice fails, so an
  // existing registration is enough.
  if (::GetClassInfo(nullptr, kClassName, &existing)) return;
  WNDCLASSA wc{};
  // Without CS_DBLCLKS Windows sends no double click messages, and OnLButtonDblClk would not run.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &::DefWindowProc;
  wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  if (!::RegisterClass(&wc)) throw std::runtime_error("the window class CMultilineList cannot be registered");
}

BOOL CMultilineList::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
  return CreateEx(0, kClassName, "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent ? parent->m_hWnd : nullptr, id);
}

// Sets up everything the later steps rely on, in order: the memory DC for measuring, the fonts,
// then the children, whose header takes the bold font. Placing the children comes last because the
// header height is read from that font.
void CMultilineList::PreSubclassWindow() {
  ModifyStyle(0, WS_BORDER);
  CRect window;
  GetWindowRect(&window);
  // ModifyStyle alone does not make Windows recompute the frame. The width goes down by one and
  // back, and these real size changes bring the new border into the client area calculation.
  SetWindowPos(nullptr, 0, 0, window.Width() - 1, window.Height(), SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER);
  PrepareOffscreenSurface();
  CreatePens();
  LOGFONT font{};
  CWnd* parent = GetParent();
  CFont* parentFont = parent ? parent->GetFont() : GetFont();
  // Without a parent font the LOGFONT stays zeroed, and GDI then picks a default face and height.
  if (parentFont != nullptr) parentFont->GetLogFont(&font);
  m_cellFont.CreateFontIndirect(&font);
  font.lfWeight = FW_BOLD;
  m_headerFont.CreateFontIndirect(&font);
  CreateChildControls();
  PositionChildControls();
  CWnd::PreSubclassWindow();
}

void CMultilineList::CreatePens() {
  m_gridColour = ::GetSysColor(COLOR_WINDOWTEXT);
  m_gridPen.DeleteObject();
  m_gridPen.CreatePen(PS_SOLID, 1, m_gridColour);
}

void CMultilineList::CreateChildControls() {
  // The children start with empty rectangles; PositionChildControls gives them their real places.
  const CRect none;
  m_header.Create(WS_CHILD | WS_VISIBLE | CCS_TOP, none, this, kHeaderId);
  m_header.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_headerFont.GetSafeHandle()), TRUE);
  m_vertBar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT | SBS_RIGHTALIGN, none, this, kVertBarId);
  m_horzBar.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ | SBS_BOTTOMALIGN, none, this, kHorzBarId);
}

void CMultilineList::PositionChildControls() {
  if (m_header.m_hWnd == nullptr || m_vertBar.m_hWnd == nullptr || m_horzBar.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  int headerHeight = 0;
  {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_headerFont);
    TEXTMETRIC metrics{};
    dc.GetTextMetrics(&metrics);
    dc.SelectObject(old);
    headerHeight = metrics.tmHeight + 6;
  }
  m_header.SetWindowPos(nullptr, client.left, client.top, client.Width(), headerHeight, SWP_NOZORDER);
  const int vertWidth = ::GetSystemMetrics(SM_CXVSCROLL);
  const int horzHeight = ::GetSystemMetrics(SM_CYHSCROLL);
  const int vertTop = client.top + horzHeight;
  m_vertBar.SetWindowPos(nullptr, client.right - vertWidth, vertTop, vertWidth, std::max(0, client.bottom - vertTop),
                         SWP_NOZORDER);
  // With the vertical bar hidden, the horizontal one runs to the right edge of the client area.
  const int horzRight = client.right - (m_vertBar.IsWindowVisible() ? vertWidth : 0);
  m_horzBar.SetWindowPos(nullptr, client.left, client.bottom - horzHeight, std::max(0, horzRight - client.left),
                         horzHeight, SWP_NOZORDER);
  // A scrolled grid needs its header moved left by the same amount, while its right edge stays in
  // place. With a client width of 300 and m_nHorzPos 50, the header starts at -50 and is 350 wide.
  if (m_nHorzPos >= 1) {
    const CRect content = GetContentRect();
    CRect header;
    m_header.GetWindowRect(&header);
    ScreenToClient(&header);
    m_header.SetWindowPos(nullptr, content.left - m_nHorzPos, header.top, header.right - (content.left - m_nHorzPos),
                          header.Height(), SWP_NOZORDER);
  }
}

// The client area less the header and whichever bars are visible. The result changes when a bar is
// shown or hidden, so ask again after that. In a tiny window the size is cut to zero, not
// negative.
CRect CMultilineList::GetContentRect() const {
  CRect content;
  GetClientRect(&content);
  if (m_header.m_hWnd != nullptr) {
    CRect header;
    m_header.GetWindowRect(&header);
    content.top += header.Height();
  }
  if (m_vertBar.m_hWnd != nullptr && m_vertBar.IsWindowVisible()) content.right -= ::GetSystemMetrics(SM_CXVSCROLL);
  if (m_horzBar.m_hWnd != nullptr && m_horzBar.IsWindowVisible()) content.bottom -= ::GetSystemMetrics(SM_CYHSCROLL);
  if (content.bottom < content.top) content.bottom = content.top;
  if (content.right < content.left) content.right = content.left;
  return content;
}

int CMultilineList::ColWidth(int column) const {
  const auto it = m_columns.find(column);
  return it == m_columns.end() ? kDefaultColWidth : it->second.first;
}

std::string CMultilineList::ColHeading(int column) const {
  const auto it = m_columns.find(column);
  return it == m_columns.end() ? std::string(" ") : it->second.second;
}

// A height of 0 means the row has not been measured yet.
int CMultilineList::RowHeight(int row) const {
  const auto it = m_rowHeights.find(row);
  return it == m_rowHeights.end() ? 0 : it->second;
}

// Sums only measured rows, so CalculateRowHeights has to run first.
int CMultilineList::TotalHeight() const {
  int total = 0;
  for (const auto& [row, height] : m_rowHeights) total += height;
  return total;
}

// Walks the column numbers and not the map, because a column that was never set still takes the
// default width.
int CMultilineList::TotalWidth() const {
  int total = 0;
  for (int column = 0; column < m_nCols; ++column) total += ColWidth(column);
  return total;
}

std::string CMultilineList::GetCellText(int column, int row) const {
  const auto it = m_cells.find({column, row});
  return it == m_cells.end() ? std::string(" ") : it->second;
}

// Measures only rows without a stored height; erasing a row's entry is how other methods ask for a
// new measurement. Without a memory DC nothing is measured.
void CMultilineList::CalculateRowHeights() {
  if (m_memDC.GetSafeHdc() == nullptr) return;
  CFont* old = m_memDC.SelectObject(&m_cellFont);
  for (int row = 0; row < m_nRows; ++row) {
    if (m_rowHeights.count(row)) continue;
    int tallest = 0;
    for (int column = 0; column < m_nCols; ++column) {
      // The 4 pixels are the margins of 2 on each side that RenderContent leaves around the text.
      CRect text(0, 0, std::max(0, ColWidth(column) - 4), 0);
      m_memDC.DrawText(GetCellText(column, row), &text, kMultilineCellFormat | DT_CALCRECT);
      tallest = std::max(tallest, static_cast<int>(text.Height()));
    }
    // The 5 pixels match RenderContent, which starts text 2 below the row top and ends the row 3
    // below the text. Text 13 high gives a row of 18 in both places; change the two together, or
    // scrolling and hit testing drift from the picture.
    m_rowHeights[row] = tallest + 5;
  }
  m_memDC.SelectObject(old);
}

// Brings the header items, header position and both bars into line with the current columns,
// heights and scroll offsets. Call it after changing any of these; it does nothing until all three
// children exist.
void CMultilineList::UpdateChildControls() {
  if (m_header.m_hWnd == nullptr || m_vertBar.m_hWnd == nullptr || m_horzBar.m_hWnd == nullptr) return;
  // The header's items follow the columns.
  int count = m_header.GetItemCount();
  while (count > m_nCols) m_header.DeleteItem(--count);
  while (count < m_nCols) {
    char empty[] = "";
    HDITEM item{};
    item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    item.cxy = kDefaultColWidth;
    item.pszText = empty;
    item.fmt = HDF_CENTER | HDF_STRING;
    m_header.InsertItem(count++, &item);
  }
  const CRect content = GetContentRect();
  CRect header;
  m_header.GetWindowRect(&header);
  ScreenToClient(&header);
  const int headerLeft = content.left - m_nHorzPos;
  if (header.left != headerLeft)
    m_header.SetWindowPos(nullptr, headerLeft, header.top, header.right - headerLeft, header.Height(), SWP_NOZORDER);
  for (int column = 0; column < m_nCols; ++column) {
    char text[260] = {};
    HDITEM item{};
    item.mask = HDI_WIDTH | HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    m_header.GetItem(column, &item);
    std::string title = ColHeading(column);
    const int width = ColWidth(column);
    // Items are written only when width or title differs, so an unchanged header is not redrawn.
    if (item.cxy != width || title != text) {
      item.mask = HDI_WIDTH | HDI_TEXT;
      item.cxy = width;
      item.pszText = title.data();
      m_header.SetItem(column, &item);
    }
  }
  // The bars: shown and enabled only while the content does not fit.
  const auto updateBar = [](CScrollBar& bar, int total, int page, int position) {
    if (page < total) {
      // The enabled state stands for whether the bar is in use, so a bar that is already shown is
      // not shown again.
      if (!bar.IsWindowEnabled()) {
        bar.EnableWindow(TRUE);
        bar.ShowWindow(SW_SHOW);
      }
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_ALL;
      bar.GetScrollInfo(&info, SIF_ALL);
      if (info.nMin != 0 || info.nMax != total || static_cast<int>(info.nPage) != page || info.nPos != position) {
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = total;
        info.nPage = static_cast<UINT>(page);
        info.nPos = position;
        bar.SetScrollInfo(&info, TRUE);
      }
    } else {
      bar.EnableWindow(FALSE);
      bar.ShowWindow(SW_HIDE);
    }
  };
  updateBar(m_vertBar, TotalHeight(), GetContentRect().Height(), m_nVertPos);
  // The content rectangle is fetched again because the line above may have shown or hidden the
  // vertical bar, which changes the width left for the columns.
  updateBar(m_horzBar, TotalWidth(), GetContentRect().Width(), m_nHorzPos);
}

// Keeps the bitmap while the client size is unchanged, so calling it for each paint is cheap.
BOOL CMultilineList::PrepareOffscreenSurface() {
  CRect client;
  GetClientRect(&client);
  if (m_bitmap.GetSafeHandle() != nullptr && m_nBitmapWidth == client.Width() && m_nBitmapHeight == client.Height())
    return TRUE;
  CClientDC screen(this);
  if (m_memDC.GetSafeHdc() == nullptr && !m_memDC.CreateCompatibleDC(&screen)) return FALSE;
  m_bitmap.DeleteObject();
  // Cleared before the new bitmap is created, so that after a failure the stored size does not
  // describe a bitmap that is gone.
  m_nBitmapWidth = m_nBitmapHeight = 0;
  // The bitmap is made from the screen DC: a new memory DC holds a monochrome bitmap, and one
  // compatible with it would lose the colours.
  if (!m_bitmap.CreateCompatibleBitmap(&screen, client.Width(), client.Height())) return FALSE;
  m_nBitmapWidth = client.Width();
  m_nBitmapHeight = client.Height();
  return TRUE;
}

// Reports the background as erased without drawing; OnPaint covers the content area from the
// bitmap, which avoids flicker.
BOOL CMultilineList::OnEraseBkgnd(CDC*) { return TRUE; }

void CMultilineList::OnPaint() {
  // Constructed before the early return, since it validates the update region; otherwise Windows
  // would keep sending WM_PAINT.
  CPaintDC dc(this);
  if (!PrepareOffscreenSurface()) return;
  // Picks up a changed system text colour at the next paint.
  if (::GetSysColor(COLOR_WINDOWTEXT) != m_gridColour) CreatePens();
  CalculateRowHeights();
  CFont* oldFont = m_memDC.SelectObject(&m_cellFont);
  CBitmap* oldBitmap = m_memDC.SelectObject(&m_bitmap);
  const CRect content = GetContentRect();
  RenderContent(&m_memDC, content);
  dc.BitBlt(content.left, content.top, content.Width(), content.Height(), &m_memDC, content.left, content.top, SRCCOPY);
  // The bitmap must not stay selected, because PrepareOffscreenSurface deletes it when the size
  // changes and GDI does not delete a selected bitmap.
  m_memDC.SelectObject(oldBitmap);
  m_memDC.SelectObject(oldFont);
}

void CMultilineList::RenderContent(CDC* dc, const CRect& content) {
  dc->FillSolidRect(&content, ::GetSysColor(COLOR_WINDOW));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  CPen* oldPen = dc->SelectObject(&m_gridPen);
  // The memory DC lives on between paints, so the clip set here has to be undone, or each paint
  // would narrow the previous one's clip further.
  const int saved = dc->SaveDC();
  dc->IntersectClipRect(content.left, content.top, content.right, content.bottom);
  // The first row reaching below the scroll position.
  int row = 0;
  int rowTop = 0;
  while (row < m_nRows && rowTop + RowHeight(row) <= m_nVertPos) rowTop += RowHeight(row++);
  // With rows 18 and 31 high and m_nVertPos 20, the loop stops at row 1 with rowTop 18, so drawing
  // starts 2 pixels above the content and the clip hides the rest.
  int y = content.top + rowTop - m_nVertPos;
  const int gridRight = content.left - m_nHorzPos + TotalWidth();
  for (const int first = row; row < m_nRows && y < content.bottom; ++row) {
    const bool selected = row == m_nSelRow;
    int rowBottom = y;
    int x = content.left - m_nHorzPos;
    for (int column = 0; column < m_nCols; ++column) {
      const int width = ColWidth(column);
      const std::string text = GetCellText(column, row);
      CRect cell(x + 2, y + 2, x + width - 2, y + 2);
      dc->DrawText(text, &cell, kMultilineCellFormat | DT_CALCRECT);
      // DT_CALCRECT may change the right edge, for instance widening it for a long word, so the
      // column's own edge is put back before drawing.
      cell.right = x + width - 2;
      if (selected) {
        // Fills one column at a time, before its text, so the text of columns already drawn is
        // kept.
        const CRect fill(x, y + 1, x + width, y + 1 + RowHeight(row));
        dc->FillSolidRect(&fill, ::GetSysColor(COLOR_HIGHLIGHT));
        dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
      }
      rowBottom = std::max(rowBottom, static_cast<int>(cell.bottom) + 3);
      dc->DrawText(text, &cell, kMultilineCellFormat);
      x += width;
    }
    dc->MoveTo(content.left, rowBottom + 1);
    dc->LineTo(gridRight, rowBottom + 1);
    // The fill of a selected row starts at y + 1 and covers the line drawn under the row above, so
    // that line is drawn again. The first painted row has no such line.
    if (row != first) {
      dc->MoveTo(content.left, y + 1);
      dc->LineTo(gridRight, y + 1);
    }
    x = content.left - m_nHorzPos;
    for (int column = 0; column < m_nCols; ++column) {
      if (x > content.right) break;
      x += ColWidth(column);
      dc->MoveTo(x, y + 1);
      dc->LineTo(x, rowBottom + 1);
    }
    y = rowBottom;
  }
  dc->RestoreDC(saved);
  dc->SelectObject(oldPen);
}

void CMultilineList::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  PositionChildControls();
  UpdateChildControls();
  Invalidate(FALSE);
}

// Finds the first row that is at least partly visible and its top, so that line steps follow the
// row heights. Codes not listed change nothing and cause no repaint.
void CMultilineList::ScrollVertically(UINT code, int position) {
  CalculateRowHeights();
  const int page = GetContentRect().Height();
  const int total = TotalHeight();
  int top = 0;
  int row = 0;
  while (row < m_nRows && top + RowHeight(row) <= m_nVertPos) top += RowHeight(row++);
  switch (code) {
    case SB_LINEDOWN:
      // Steps only while more than a page lies below the top of that row. With rows of 18, 31 and
      // 18 and a page of 40, the first step goes from 0 to 18.
      if (row < m_nRows && total - top > page) m_nVertPos += RowHeight(row);
      break;
    case SB_LINEUP:
      m_nVertPos = row > 0 ? m_nVertPos - RowHeight(row - 1) : 0;
      break;
    case SB_PAGEUP:
      m_nVertPos -= page;
      break;
    case SB_PAGEDOWN:
      // With less than a full page remaining after the jump, the end of the content is aligned
      // with the bottom: total 500, page 200 and position 150 give 300, not 350.
      if (total - (m_nVertPos + page) < page)
        m_nVertPos = total - page;
      else
        m_nVertPos += page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      m_nVertPos = position;
      break;
    default:
      return;
  }
  // Paging up near the top, or paging down over content shorter than a page, gives a negative
  // offset, which becomes 0.
  m_nVertPos = std::max(0, m_nVertPos);
  Invalidate(TRUE);
  UpdateChildControls();
}

void CMultilineList::ScrollHorizontally(UINT code, int position) {
  const int page = GetContentRect().Width();
  const int total = TotalWidth();
  switch (code) {
    case SB_LINELEFT:
      m_nHorzPos -= kMultilineLineStep;
      break;
    case SB_LINERIGHT:
      // Moves right only while columns still extend beyond the right edge of the page.
      if (page < total - m_nHorzPos) m_nHorzPos += kMultilineLineStep;
      break;
    case SB_PAGELEFT:
      m_nHorzPos -= page;
      break;
    case SB_PAGERIGHT:
      if (total - (m_nHorzPos + page) < page)
        m_nHorzPos = total - page;
      else
        m_nHorzPos += page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      m_nHorzPos = position;
      break;
    default:
      return;
  }
  m_nHorzPos = std::max(0, m_nHorzPos);
  Invalidate(TRUE);
  UpdateChildControls();
}

void CMultilineList::OnVScroll(UINT code, UINT position, CScrollBar*) {
  Default();
  ScrollVertically(code, static_cast<int>(position));
}

void CMultilineList::OnHScroll(UINT code, UINT position, CScrollBar*) {
  Default();
  ScrollHorizontally(code, static_cast<int>(position));
}

BOOL CMultilineList::OnMouseWheel(UINT, short delta, CPoint) {
  // Each wheel message moves one row whatever the size of delta; only its sign counts.
  ScrollVertically(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
  return static_cast<BOOL>(Default());
}

void CMultilineList::SetSize(int columns, int rows) {
  if (columns == m_nCols && rows == m_nRows) return;
  if (columns < m_nCols || rows < m_nRows) {
    for (auto it = m_cells.begin(); it != m_cells.end();) {
      // Keys are ordered by column first, so cells of removed rows are scattered through the map
      // and the whole map is walked.
      if (it->first.first >= columns || it->first.second >= rows)
        it = m_cells.erase(it);
      else
        ++it;
    }
  }
  if (columns < m_nCols) {
    m_columns.erase(m_columns.lower_bound(columns), m_columns.end());
    // A removed column may have held the tallest cell of any row, so every height is measured
    // again. Removing only rows leaves the others as they are.
    m_rowHeights.clear();
  } else if (rows < m_nRows) {
    m_rowHeights.erase(m_rowHeights.lower_bound(rows), m_rowHeights.end());
  }
  m_nCols = columns;
  m_nRows = rows;
  Invalidate(FALSE);
  CalculateRowHeights();
  UpdateChildControls();
}

void CMultilineList::GetSize(int& columns, int& rows) const {
  columns = m_nCols;
  rows = m_nRows;
}

void CMultilineList::SetColWidth(int column, int width) {
  const auto it = m_columns.find(column);
  if (it != m_columns.end() && it->second.first == width) return;
  if (it == m_columns.end())
    m_columns[column] = {width, " "};
  else
    it->second.first = width;
  // A new width can wrap the text of every row differently.
  m_rowHeights.clear();
  Invalidate(TRUE);
  CalculateRowHeights();
  UpdateChildControls();
}

void CMultilineList::SetColHeading(int column, const std::string& text) {
  const auto it = m_columns.find(column);
  if (it != m_columns.end() && it->second.second == text) return;
  if (it == m_columns.end())
    m_columns[column] = {kDefaultColWidth, text};
  else
    it->second.second = text;
  Invalidate(TRUE);
  UpdateChildControls();
}

// Only the changed row is measured again. A cell outside the current size is stored too, but not
// measured or drawn.
void CMultilineList::SetCellText(int column, int row, const std::string& text) {
  const auto it = m_cells.find({column, row});
  if (it != m_cells.end() && it->second == text) return;
  m_cells[{column, row}] = text;
  m_rowHeights.erase(row);
  Invalidate(TRUE);
  CalculateRowHeights();
  UpdateChildControls();
}

BOOL CMultilineList::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHEADER*>(lParam);
  // The window and the code are checked before pitem is read, because other notifications may
  // carry a smaller structure than NMHEADER.
  if (header != nullptr && m_header.m_hWnd != nullptr && header->hdr.hwndFrom == m_header.m_hWnd &&
      (header->hdr.code == HDN_TRACK || header->hdr.code == HDN_ENDTRACK) && header->pitem != nullptr &&
      (header->pitem->mask & HDI_WIDTH)) {
    const auto it = m_columns.find(header->iItem);
    if (it == m_columns.end())
      m_columns[header->iItem] = {header->pitem->cxy, " "};
    else
      it->second.first = header->pitem->cxy;
    Invalidate(TRUE);
    UpdateChildControls();
    // During the drag only the column width follows the mouse; the costly measuring of all rows
    // waits until the button is released.
    if (header->hdr.code == HDN_ENDTRACK) {
      m_rowHeights.clear();
      CalculateRowHeights();
      UpdateChildControls();
    }
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

int CMultilineList::GetRowFromPoint(CPoint point) {
  CalculateRowHeights();
  const CRect content = GetContentRect();
  if (!content.PtInRect(point)) return -1;
  // Turns the client point into a grid offset. With content.top 19, m_nVertPos 20 and point.y 30
  // this is 31, which falls in row 1 when the first two rows are 18 and 31 high.
  const int y = m_nVertPos + (point.y - content.top);
  int top = 0;
  for (int row = 0; row < m_nRows; ++row) {
    const int bottom = top + RowHeight(row);
    if (y >= top && y < bottom) return row;
    top = bottom;
  }
  return -1;
}

// Scrolls as little as needed: a row above the view goes to its top, a row below it to its bottom.
// A row at 180, 30 high, with a page of 100 at position 50, gives 110. A row taller than the page
// is aligned at its top.
void CMultilineList::EnsureRowIsVisible(int row) {
  CalculateRowHeights();
  if (row < 0 || row >= m_nRows) return;
  int top = 0;
  for (int r = 0; r < row; ++r) top += RowHeight(r);
  const int height = RowHeight(row);
  const int page = GetContentRect().Height();
  if (top < m_nVertPos)
    m_nVertPos = top;
  else if (top + height > m_nVertPos + page)
    m_nVertPos = height > page ? top : top + height - page;
  else
    return;
  Invalidate(TRUE);
  UpdateChildControls();
}

// Stores the row unchecked and does not scroll to it; -1 leaves no row highlighted.
void CMultilineList::SetSelRow(int row) {
  m_nSelRow = row;
  Invalidate(FALSE);
  UpdateChildControls();
}

// With nothing selected (-1), Up goes to the last row and Down to the first.
BOOL CMultilineList::HandleKeyDown(UINT key) {
  switch (key) {
    case VK_UP:
      m_nSelRow = m_nSelRow <= 0 ? m_nRows - 1 : m_nSelRow - 1;
      break;
    case VK_DOWN:
      m_nSelRow = m_nSelRow >= m_nRows - 1 ? 0 : m_nSelRow + 1;
      break;
    case VK_HOME:
      m_nSelRow = 0;
      break;
    case VK_END:
      m_nSelRow = m_nRows - 1;
      break;
    default:
      return FALSE;
  }
  Invalidate(FALSE);
  UpdateChildControls();
  EnsureRowIsVisible(m_nSelRow);
  return TRUE;
}

void CMultilineList::OnKeyDown(UINT key, UINT, UINT) {
  // Unused keys go on to the default handling.
  if (!HandleKeyDown(key)) Default();
}

void CMultilineList::OnLButtonDown(UINT, CPoint point) {
  // A click below the last row gives -1 and so clears the selection.
  m_nSelRow = GetRowFromPoint(point);
  Invalidate(FALSE);
  UpdateChildControls();
  if (m_nSelRow >= 0) EnsureRowIsVisible(m_nSelRow);
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), 1), reinterpret_cast<LPARAM>(m_hWnd));
}

void CMultilineList::OnLButtonDblClk(UINT, CPoint point) {
  NMITEMACTIVATE notice{};
  notice.hdr.hwndFrom = m_hWnd;
  notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  notice.hdr.code = NM_DBLCLK;
  notice.iItem = GetRowFromPoint(point);
  notice.ptAction = point;
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&notice));
}

// In a dialog, the dialog manager would otherwise take arrows, Tab and Enter for itself, and
// OnKeyDown would not see them.
UINT CMultilineList::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_HASSETSEL | DLGC_WANTCHARS; }
