/*
 * Keeps one scroll position and range per column and per row, and passes scrolling on to the grids
 * held in m_pWnd. A bar message goes from OnHScroll or OnVScroll through NewScrollPos to HScroll
 * or VScroll, which store the position and call DoHScroll or DoVScroll on the grids. The grids
 * report their ranges back through SetHScrollInfo and SetVScrollInfo. Until m_bCreated is set at
 * the end of OnCreate, scrolling just stores positions; grids read them through GetScrollPos and
 * UpdateScrollbar copies them to the bars.
 */
#include "framework/controls/AdjWnd.h"

#include "framework/controls/ArrayWnd.h"

namespace {
// The vertical bar's control id (the row handle of row 0 with bit 24 set).
constexpr UINT kAdjVBarId = 0x01000000u;
// The id doubles as a handle in OnHScroll: 1 decodes to column 1, row 0.
constexpr UINT kAdjHBarId = 1;
constexpr UINT kAdjWndId = 0xE900;
}  // namespace

// GetKeyState returns a negative value while a key is down. Alt is not reported, so callers see
// Alt with a key as the key alone.
tagMODIFIER CurrentModifiers() {
  unsigned modifiers = 0;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= MODIFIER_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= MODIFIER_CTRL;
  return static_cast<tagMODIFIER>(modifiers);
}

BEGIN_MESSAGE_MAP(CAdjWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CAdjWnd::CAdjWnd() = default;

BOOL CAdjWnd::Create(RECT* rect, HWND parent) {
  RECT r = rect ? *rect : RECT{};
  return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                  kAdjWndId);
}

// Stores the pointer without taking ownership. A sink set earlier is passed on for focus events;
// one set later reaches the grid through SetEvtSink.
int CAdjWnd::InsertWnd(CArrayWnd* wnd, unsigned column, unsigned row, unsigned layer) {
  const unsigned mask = EvtFocus;
  if (GetCtrlEvtSink()) wnd->SetEvtSink(GetCtrlEvtSink(), 1, &mask);
  // Column 1 of row 0 in layer 0 gives slot 1. The mask keeps the index within the four slots, and
  // the layer's multiple of 4 drops out of it.
  m_pWnd[(layer * 4 + row * 2 + column) & 3] = wnd;
  wnd->SetAdjWnd(this, MakeHandle(column, row, layer));
  return 1;
}

CArrayWnd* CAdjWnd::GetWnd(unsigned long handle) const {
  return m_pWnd[(HandleLayer(handle) * 4 + HandleRow(handle) * 2 + HandleCol(handle)) & 3];
}

void CAdjWnd::SetFont(HFONT font, unsigned width, unsigned height) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  CWidget::SetFont(font, width, height);
  for (CArrayWnd* wnd : m_pWnd)
    if (wnd) wnd->SetFont(font, width, height);
}

void CAdjWnd::SetEvtSink(CCtrlEvt* sink, unsigned count, const unsigned* masks) {
  CWidget::SetEvtSink(sink, count, masks);
  if (!(GetEvtFlags() & EvtFocus)) return;
  // Focus events come from the grids.
  const unsigned mask = EvtFocus;
  for (CArrayWnd* wnd : m_pWnd)
    if (wnd) wnd->SetEvtSink(sink, 1, &mask);
  // Focus interest now rests with the grids, so it is removed from the container's own flags. This
  // must come after the check above, which reads them.
  ClearEvtFlags(EvtFocus);
}

void CAdjWnd::GetScrollPos(unsigned long handle, unsigned& horizontal, unsigned& vertical) const {
  horizontal = m_col[HandleCol(handle) & 1].pos;
  vertical = m_row[HandleRow(handle) & 1].pos;
}

int CAdjWnd::SetHScrollInfo(unsigned long handle, unsigned minimum, unsigned maximum, unsigned page) {
  const unsigned column = HandleCol(handle) & 1;
  ScrollState& state = m_col[column];
  state.min = minimum;
  // The last position that still fills a page: 0 to 99 with a page of 20 gives 80. When the page
  // exceeds the range, as with 0 to 4 and a page of 10, the minimum is used, which avoids an
  // unsigned underflow.
  state.maxPos = maximum + 1 >= minimum + page ? maximum + 1 - page : minimum;
  state.page = page;
  if (CScrollBar* bar = m_pHBar[column]; bar && bar->m_hWnd) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // SIF_POS is left out, so the thumb stays put until HScroll sets it. SIF_DISABLENOSCROLL greys
    // the bar instead of hiding it when there is nothing to scroll.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    info.nMin = static_cast<int>(minimum);
    info.nMax = static_cast<int>(maximum);
    info.nPage = page;
    bar->SetScrollInfo(&info, TRUE);
  }
  return 1;
}

int CAdjWnd::SetVScrollInfo(unsigned long handle, unsigned minimum, unsigned maximum, unsigned page) {
  const unsigned row = HandleRow(handle) & 1;
  ScrollState& state = m_row[row];
  state.min = minimum;
  state.maxPos = maximum + 1 >= minimum + page ? maximum + 1 - page : minimum;
  state.page = page;
  if (CScrollBar* bar = m_pVBar[row]; bar && bar->m_hWnd) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = 999;
    // Row2ScrollPos reads row 0's maxPos and page, so the state has to be stored first. With rows
    // 0 to 199 and a page of 20, the total is 180 + 20 and the page becomes 100.
    info.nPage = Row2ScrollPos(page);
    bar->SetScrollInfo(&info, TRUE);
  }
  return 1;
}

int CAdjWnd::HScroll(unsigned long handle, unsigned position) {
  const unsigned column = HandleCol(handle) & 1;
  m_col[column].pos = position;
  // Before creation has finished the position is just remembered; UpdateScrollbar shows it later.
  if (!m_bCreated) return 1;
  if (CScrollBar* bar = m_pHBar[column]; bar && bar->m_hWnd)
    bar->SetScrollPos(static_cast<int>(Col2ScrollPos(position)));
  return DoHScroll(handle, position);
}

int CAdjWnd::VScroll(unsigned long handle, unsigned position) {
  const unsigned row = HandleRow(handle) & 1;
  m_row[row].pos = position;
  if (!m_bCreated) return 1;
  const int result = DoVScroll(handle, position);
  // Set after the grids have scrolled, because they may report a new page on the way, and the
  // per-mille value depends on it.
  if (CScrollBar* bar = m_pVBar[row]; bar && bar->m_hWnd) bar->SetScrollPos(static_cast<int>(Row2ScrollPos(position)));
  return result;
}

int CAdjWnd::DoHScroll(unsigned long handle, unsigned position) {
  if (CArrayWnd* wnd = m_pWnd[HandleCol(handle) & 1]) wnd->DoHScroll(position);
  return 1;
}

int CAdjWnd::DoVScroll(unsigned long handle, unsigned position) {
  const unsigned row = HandleRow(handle) & 1;
  // The grids of the row share one vertical position, so each filled slot of the row gets it.
  for (unsigned column = 0; column < nCol; ++column)
    if (CArrayWnd* wnd = m_pWnd[row * 2 + column]) wnd->DoVScroll(position);
  return 1;
}

// Hides the CWnd method of the same name. Code that places the bars must call CWnd::GetClientRect,
// or their space would be taken off twice.
void CAdjWnd::GetClientRect(RECT* rect) const {
  CWnd::GetClientRect(rect);
  const int h = GetSystemMetrics(SM_CYHSCROLL);
  if (m_bHScroll) rect->bottom -= h;
  if (m_bVScroll) rect->right -= h;
}

// Rounds to the nearest unit: row 50 of 200 gives 250. With no rows the result is 0, which avoids
// the division.
unsigned CAdjWnd::Row2ScrollPos(unsigned row) const {
  const double rows = static_cast<double>(m_row[0].maxPos) + m_row[0].page;
  if (rows == 0) return 0;
  return static_cast<unsigned>(row / rows * 1000.0 + 0.5);
}

// The inverse of Row2ScrollPos. Beyond 1000 rows it cannot hit each row: with 5000 rows, positions
// 1 and 2 give rows 5 and 10.
unsigned CAdjWnd::ScrollPos2Row(unsigned position) const {
  const double rows = static_cast<double>(m_row[0].maxPos) + m_row[0].page;
  if (rows == 0) return 0;
  return static_cast<unsigned>(rows * position / 1000.0 + 0.5);
}

int CAdjWnd::FireProcessMouse(HWND from, LPARAM point, tagMOUSEEVT event, unsigned flags) {
  // The halves are read as signed shorts, since a point left of or above the window has negative
  // coordinates.
  POINT p{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
  ::ClientToScreen(from, &p);
  ::ScreenToClient(m_hWnd, &p);
  return ProcessMouse(p, event, flags);
}

// Takes Tab and Shift+Tab and returns 1 even if ProcessTab finds nowhere to go. Ctrl+Tab and other
// keys return 0 and take their normal way.
int CAdjWnd::ProcessKey(unsigned key, tagMODIFIER modifiers) {
  if (key != VK_TAB) return 0;
  if (modifiers == MODIFIER_NONE) {
    ProcessTab(PROCESSTAB_NEXT);
    return 1;
  }
  if (modifiers == MODIFIER_SHIFT) {
    ProcessTab(PROCESSTAB_PREV);
    return 1;
  }
  return 0;
}

int CAdjWnd::ProcessMouse(POINT, tagMOUSEEVT, unsigned) { return 0; }

// Each bar ends short of the corner when the other exists, leaving room for the size grip. An
// override that places grids must still call this, or the bars stay where OnCreate put them.
void CAdjWnd::RecalcLayout(RECT* rect) {
  if (!rect) return;
  const int h = GetSystemMetrics(SM_CYHSCROLL);
  if (m_HScroll.m_hWnd) {
    const int right = m_bVScroll ? rect->right - h : rect->right;
    m_HScroll.MoveWindow(rect->left, rect->bottom - h, right - rect->left + 1, h + 1, TRUE);
  }
  if (m_VScroll.m_hWnd) {
    const int bottom = m_bHScroll ? rect->bottom - h : rect->bottom;
    m_VScroll.MoveWindow(rect->right - h, rect->top, h + 1, bottom - rect->top + 1, TRUE);
  }
  if (m_hSizeGrip) ::MoveWindow(m_hSizeGrip, rect->right - h, rect->bottom - h, h + 1, h + 1, TRUE);
}

BOOL CAdjWnd::PreTranslateMessage(MSG* msg) {
  // Keys typed in a grid or its editor arrive with that child's window handle, so descendants are
  // tested too.
  if (msg->message == WM_KEYDOWN && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)) &&
      ProcessKey(static_cast<unsigned>(msg->wParam), CurrentModifiers()))
    return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

int CAdjWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  RECT client{};
  CWnd::GetClientRect(&client);
  const int h = GetSystemMetrics(SM_CYHSCROLL);
  if (m_bHScroll) {
    const int right = m_bVScroll ? client.right - h : client.right;
    RECT r{client.left, client.bottom - h, right, client.bottom};
    // Slot 1 matches the column in the bar's id. Slot 0 stays null, and the methods that use the
    // bars skip it.
    if (m_HScroll.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, r, this, kAdjHBarId)) m_pHBar[1] = &m_HScroll;
  }
  if (m_bVScroll) {
    const int bottom = m_bHScroll ? client.bottom - h : client.bottom;
    RECT r{client.right - h, client.top, client.right, bottom};
    if (m_VScroll.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, r, this, kAdjVBarId)) m_pVBar[0] = &m_VScroll;
  }
  if (m_bHScroll && m_bVScroll)
    m_hSizeGrip =
        ::CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN,
                         client.right - h, client.bottom - h, h, h, m_hWnd, nullptr, nullptr, nullptr);
  // The bars exist by now, so grids inserted here can report their ranges to them. UpdateScrollbar
  // then adds the stored positions, and m_bCreated goes last so that scrolling during creation is
  // just stored.
  CreateWnds();
  UpdateScrollbar();
  m_bCreated = 1;
  return 0;
}

void CAdjWnd::UpdateScrollbar() {
  for (unsigned row = 0; row < 2; ++row) {
    CScrollBar* bar = m_pVBar[row];
    if (!bar || !bar->m_hWnd) continue;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = 999;
    info.nPage = Row2ScrollPos(m_row[row].page);
    info.nPos = static_cast<int>(Row2ScrollPos(m_row[row].pos));
    bar->SetScrollInfo(&info, TRUE);
  }
  for (unsigned column = 0; column < 2; ++column) {
    CScrollBar* bar = m_pHBar[column];
    if (!bar || !bar->m_hWnd) continue;
    const ScrollState& state = m_col[column];
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = static_cast<int>(state.min);
    // Rebuilds the inclusive maximum from the stored values: 80 + 20 - 1 gives 99.
    info.nMax = static_cast<int>(state.maxPos + state.page) - 1;
    info.nPage = state.page;
    info.nPos = static_cast<int>(state.pos);
    bar->SetScrollInfo(&info, TRUE);
  }
}

void CAdjWnd::OnDestroy() {
  // The grids go first, while the container's window and its bars still exist.
  DestroyWnds();
  m_bCreated = 0;
  CWnd::OnDestroy();
}

void CAdjWnd::OnPaint() {
  // Nothing is drawn, but the pair validates the update region; without it Windows would keep
  // sending WM_PAINT.
  PAINTSTRUCT ps;
  ::BeginPaint(m_hWnd, &ps);
  ::EndPaint(m_hWnd, &ps);
}

// Works out the position a scroll code leads to. At an end, or for a code not listed such as
// SB_THUMBTRACK, it clears changed, so dragging scrolls on release and not before.
unsigned CAdjWnd::NewScrollPos(const ScrollState& s, UINT code, unsigned thumb, bool* changed) {
  *changed = true;
  switch (code) {
    case SB_LINEUP:
      if (s.pos > s.min) return s.pos - 1;
      break;
    case SB_LINEDOWN:
      if (s.pos < s.maxPos) return s.pos + 1;
      break;
    case SB_PAGEUP:
      // Comparing the distance first keeps the subtraction from wrapping: position 5 with minimum
      // 0 and page 20 goes to 0.
      if (s.pos > s.min) return s.pos - s.min > s.page ? s.pos - s.page : s.min;
      break;
    case SB_PAGEDOWN:
      if (s.pos < s.maxPos) return s.maxPos - s.pos > s.page ? s.pos + s.page : s.maxPos;
      break;
    case SB_THUMBPOSITION:
      return thumb;
    case SB_TOP:
      return s.min;
    case SB_BOTTOM:
      return s.maxPos;
    default:
      break;
  }
  *changed = false;
  return s.pos;
}

void CAdjWnd::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
  if (!bar) return;
  // The bar's control id is the handle that picks the scroll state and the grids.
  const unsigned long handle = static_cast<unsigned>(bar->GetDlgCtrlID());
  bool changed = false;
  const unsigned pos = NewScrollPos(m_col[HandleCol(handle) & 1], code, ScrollPos2Col(position), &changed);
  if (changed) HScroll(handle, pos);
}

void CAdjWnd::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
  if (!bar) return;
  const unsigned long handle = static_cast<unsigned>(bar->GetDlgCtrlID());
  bool changed = false;
  const unsigned pos = NewScrollPos(m_row[HandleRow(handle) & 1], code, ScrollPos2Row(position), &changed);
  if (changed) VScroll(handle, pos);
}

void CAdjWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RECT client{};
  CWnd::GetClientRect(&client);
  // Gets the full client area, since RecalcLayout takes off the bars itself.
  RecalcLayout(&client);
  FireOnSize(nullptr);
}

void CAdjWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (!ProcessKey(key, CurrentModifiers())) CWnd::OnKeyDown(key, repeat, flags);
}

void CAdjWnd::OnSetFocus(CWnd* previous) {
  CWnd::OnSetFocus(previous);
  FireOnFocus(1);
}

void CAdjWnd::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  FireOnFocus(0);
}
