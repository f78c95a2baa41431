// The window layout manager and its sizer bar.
#include "framework/controls/WinMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The number is assigned at run time, so it cannot be a case label; handlers have to compare with
// this variable.
const UINT WM_WINMGR = RegisterWindowMessage("WM_WINMGR");

// ---- WINRECT ----

WINRECT* WINRECT::InitMap(WINRECT* map, WINRECT* parent) {
  // Links the siblings of one level and recurses into each group. The nested call returns the
  // entry that closed the group, so the caller goes on right behind it: for group, a, b, end of
  // group, the inner call links a and b and returns the end of the group. The outermost call,
  // which has no parent, returns null.
  WINRECT* previous = nullptr;
  WINRECT* w = map;
  while (!w->IsEndGroup()) {
    w->m_prev = previous;
    w->m_next = nullptr;
    if (previous != nullptr) previous->m_next = w;
    previous = w;
    if (w->IsGroup()) {
      WINRECT* closing = InitMap(w + 1, w);
      if (closing->IsEnd()) {  // a group left open ends with the map
        w = closing;
        break;
      }
      w = closing + 1;
    } else {
      ++w;
    }
  }
  return parent != nullptr ? w : nullptr;
}

WINRECT* WINRECT::Parent() {
  // A group's first child is stored directly behind the group entry, so one step back from the
  // first sibling is the parent. The root must not be asked: the step would leave the array, which
  // is why callers compare with m_map first.
  WINRECT* first = this;
  while (first->m_prev != nullptr) first = first->m_prev;
  return first - 1;
}

BOOL WINRECT::GetMargins(int& x, int& y) const {
  if (!IsGroup()) {
    x = y = 0;
    return FALSE;
  }
  // The two margins are packed as signed 16-bit halves, so a low word of 0xFFFC comes back as -4.
  // The sign matters to OnGetSizeInfo.
  x = static_cast<SHORT>(LOWORD(static_cast<DWORD>(m_param)));
  y = static_cast<SHORT>(HIWORD(static_cast<DWORD>(m_param)));
  return TRUE;
}

// ---- CWinMgr ----

namespace {

// Compares as unsigned numbers: a negative desired size counts as huge and ends at the maximum, so
// -1 within 0 to 100 gives 100. The minimum is applied last and wins over a smaller maximum.
LONG WinMgrClampUnsigned(LONG desired, LONG minimum, LONG maximum) {
  const auto d = static_cast<ULONG>(desired), lo = static_cast<ULONG>(minimum), hi = static_cast<ULONG>(maximum);
  return static_cast<LONG>(std::max(lo, std::min(d, hi)));
}

HWND WinMgrItem(CWnd* wnd, const WINRECT* entry) {
  if (wnd == nullptr || wnd->m_hWnd == nullptr || !entry->HasDlgItem()) return nullptr;
  return ::GetDlgItem(wnd->m_hWnd, static_cast<int>(entry->GetID()));
}

}  // namespace

// The map is linked in place and not copied, so the array must outlive the manager. Its entries
// also hold the calculated rectangles.
CWinMgr::CWinMgr(WINRECT* map) : m_map(map) {
  if (m_map != nullptr) WINRECT::InitMap(m_map);
}

void CWinMgr::CalcLayout(CWnd* wnd) {
  CRect rc;
  if (wnd != nullptr) wnd->GetClientRect(&rc);
  CalcLayout(rc, wnd);
}

void CWinMgr::CalcLayout(int width, int height, CWnd* wnd) { CalcLayout(CRect(0, 0, width, height), wnd); }

void CWinMgr::CalcLayout(CRect rc, CWnd* wnd) {
  if (m_map == nullptr) return;
  // The root gets the whole area first, because CalcGroup takes the space it divides from the
  // group's own rectangle.
  m_map->SetRect(rc);
  CalcGroup(m_map, wnd);
}

void CWinMgr::OnGetSizeInfo(SIZEINFO& si, WINRECT* entry, CWnd* wnd) {
  si.szAvail = SIZE{0, 0};
  si.szMin = SIZE{0, 0};
  si.szMax = SIZE{WINMGR_MAXSIZE, WINMGR_MAXSIZE};
  // The current size is the starting wish; it stands for entries that have neither a size rule
  // below nor an answer from the window.
  si.szDesired = SIZE{entry->GetRect().Width(), entry->GetRect().Height()};

  if (entry->IsGroup()) {
    // A group takes its children's sizes: summed along its direction, the largest (smallest
    // maximum) across it; along its direction it sets no maximum.
    const BOOL row = entry->IsRowGroup();
    si.szDesired = SIZE{0, 0};
    CWinGroupIterator it;
    for (it = entry; it; it.Next()) {
      SIZEINFO c;
      OnGetSizeInfo(c, it, wnd);
      // The references pick the axis once, so the same sums serve both directions. In a row group,
      // children that want 100x20 and 80x30 make the group want 100x50.
      LONG& minAlong = row ? si.szMin.cy : si.szMin.cx;
      LONG& minAcross = row ? si.szMin.cx : si.szMin.cy;
      LONG& maxAlong = row ? si.szMax.cy : si.szMax.cx;
      LONG& maxAcross = row ? si.szMax.cx : si.szMax.cy;
      LONG& desiredAlong = row ? si.szDesired.cy : si.szDesired.cx;
      LONG& desiredAcross = row ? si.szDesired.cx : si.szDesired.cy;
      minAlong += row ? c.szMin.cy : c.szMin.cx;
      minAcross = std::max(minAcross, row ? c.szMin.cx : c.szMin.cy);
      maxAlong = std::min<LONG>(maxAlong + (row ? c.szMax.cy : c.szMax.cx), WINMGR_MAXSIZE);
      maxAcross = std::min(maxAcross, row ? c.szMax.cx : c.szMax.cy);
      desiredAlong += row ? c.szDesired.cy : c.szDesired.cx;
      desiredAcross = std::max(desiredAcross, row ? c.szDesired.cx : c.szDesired.cy);
    }
    int mx = 0, my = 0;
    entry->GetMargins(mx, my);
    // A positive margin is part of the minimum, a negative one only of the desired size: with -4
    // the minimum grows by 0 and the desired size by 8.
    if (mx > 0) si.szMin.cx += 2 * mx;
    if (my > 0) si.szMin.cy += 2 * my;
    si.szDesired.cx += std::abs(2 * mx);
    si.szDesired.cy += std::abs(2 * my);
    return;
  }

  // Parent() is not valid for the root, which therefore measures against its own rectangle.
  WINRECT* parent = entry == m_map ? nullptr : entry->Parent();
  const CRect parentRect = parent != nullptr ? parent->GetRect() : entry->GetRect();
  const BOOL vertical = parent != nullptr && parent->IsRowGroup();
  switch (entry->Type()) {
    // A positive parameter pins all three sizes. A negative one lets the entry shrink: -30 gives
    // desired 30, maximum 30 and minimum 0.
    case WINRECT_FIXED: {
      const LONG p = entry->GetParam();
      const LONG size = std::abs(p);
      (vertical ? si.szDesired.cy : si.szDesired.cx) = size;
      (vertical ? si.szMax.cy : si.szMax.cx) = size;
      (vertical ? si.szMin.cy : si.szMin.cx) = p >= 0 ? p : 0;
      break;
    }
    // The share is taken from the parent's full rectangle, margins included, and rounded down. In
    // a parent 200 wide with margins of 10, two entries of 50 percent want 100 each but share 180,
    // so the first gets 100 and the second 80.
    case WINRECT_PERCENT: {
      const LONG p = entry->GetParam();
      if (vertical) {
        si.szDesired.cy = parentRect.Height() * p / 100;
        si.szDesired.cx = parentRect.Width();
      } else {
        si.szDesired.cx = parentRect.Width() * p / 100;
        si.szDesired.cy = parentRect.Height();
      }
      break;
    }
    case WINRECT_TOFIT:
      if (entry->HasToFitSize()) si.szDesired = entry->GetToFitSize();
      break;
    default:
      break;
  }

  if (HWND item = WinMgrItem(wnd, entry)) {
    // The item's own style bit is read because IsWindowVisible would also be false for a child of
    // a hidden window. While the parent is not shown yet, hidden items are still asked for their
    // size.
    const bool itemVisible = (::GetWindowLong(item, GWL_STYLE) & WS_VISIBLE) != 0;
    if (itemVisible || !::IsWindowVisible(wnd->m_hWnd)) {
      si.szAvail = SIZE{parentRect.Width(), parentRect.Height()};
      SendGetSizeInfo(si, wnd, entry->GetID());
    } else {
      si.szDesired = SIZE{0, 0};  // hidden in a shown window: no space
    }
  }
  si.szDesired.cx = WinMgrClampUnsigned(si.szDesired.cx, si.szMin.cx, si.szMax.cx);
  si.szDesired.cy = WinMgrClampUnsigned(si.szDesired.cy, si.szMin.cy, si.szMax.cy);
}

// Asks the parent window first and the control itself only when the parent answers 0. `si` is
// overwritten only after a non-zero answer, so the sizes worked out so far stand otherwise. The
// notification lives on the stack, which works because SendMessage returns only after the handler
// has run.
BOOL CWinMgr::SendGetSizeInfo(SIZEINFO& si, CWnd* wnd, UINT id) {
  if (wnd == nullptr || wnd->m_hWnd == nullptr) return FALSE;
  WINMGRNOTIFY notify;
  std::memset(&notify, 0, sizeof notify);
  notify.hdr.idFrom = id;
  notify.hdr.code = WINMGR_GETSIZEINFO;
  notify.sizeinfo = si;
  const auto lParam = reinterpret_cast<LPARAM>(&notify);
  LRESULT answered = ::SendMessage(wnd->m_hWnd, WM_WINMGR, id, lParam);
  if (answered == 0) {
    if (HWND item = ::GetDlgItem(wnd->m_hWnd, static_cast<int>(id)))
      answered = ::SendMessage(item, WM_WINMGR, id, lParam);
  }
  if (answered == 0) return FALSE;
  si = notify.sizeinfo;
  return TRUE;
}

void CWinMgr::CalcGroup(WINRECT* group, CWnd* wnd) {
  CRect rc = group->GetRect();
  int mx = 0, my = 0;
  if (group->GetMargins(mx, my)) {
    // Limits each margin to half the extent, so that a small group ends empty and not inverted:
    // width 10 with margin 8 is deflated by 5 on each side.
    const int dx = std::min(std::abs(mx), rc.Width() / 2);
    const int dy = std::min(std::abs(my), rc.Height() / 2);
    rc.DeflateRect(dx, dy);
  }
  const BOOL row = group->IsRowGroup();
  int remaining = row ? rc.Height() : rc.Width();

  // Every child gets its minimum first (as far as there is room), then grows towards its
  // desired size in order; the (last) rest entry takes what is left at the end.
  CWinGroupIterator it;
  for (it = group; it; it.Next()) {
    WINRECT* w = it;
    SIZEINFO si;
    OnGetSizeInfo(si, w, wnd);
    // Entries are served in map order, so when the room runs out the later ones get less than
    // their minimum, down to 0. For example, a row group 100 high with fixed 20, a rest entry
    // without a minimum and fixed 30 leaves 50 after this pass, which the rest entry receives at
    // the end.
    const int size = std::min<int>(row ? si.szMin.cy : si.szMin.cx, remaining);
    w->SetHeightOrWidth(size, row);
    remaining -= size;
  }
  WINRECT* rest = nullptr;
  for (it = group; it; it.Next()) {
    WINRECT* w = it;
    if (w->Type() == WINRECT_REST)
      rest = w;
    else
      AdjustSize(w, row, remaining, wnd);
  }
  if (rest != nullptr) AdjustSize(rest, row, remaining, wnd);

  // Must come before the recursion: a nested group divides the rectangle that is written here.
  PositionRects(group, rc, row);
  for (it = group; it; it.Next())
    if (static_cast<WINRECT*>(it)->IsGroup()) CalcGroup(it, wnd);
}

// Only grows an entry, by no more than what is left, and takes the growth off `remaining` for the
// entries after it. With current 20, wanted 50 and 10 left, the entry ends at 30. A rest entry
// wants everything left, whatever its maximum.
void CWinMgr::AdjustSize(WINRECT* entry, BOOL row, int& remaining, CWnd* wnd) {
  SIZEINFO si;
  OnGetSizeInfo(si, entry, wnd);
  const int current = entry->GetHeightOrWidth(row);
  const int wanted = entry->Type() == WINRECT_REST ? current + remaining : (row ? si.szDesired.cy : si.szDesired.cx);
  const int growth = std::max(0, std::min(std::max(wanted - current, 0), remaining));
  entry->SetHeightOrWidth(current + growth, row);
  remaining -= growth;
}

void CWinMgr::PositionRects(WINRECT* group, const CRect& rc, BOOL row) {
  LONG position = row ? rc.top : rc.left;
  CWinGroupIterator it;
  for (it = group; it; it.Next()) {
    WINRECT* w = it;
    CRect& r = w->GetRect();
    // The size has to be read before `r` is assigned, since `r` refers to the entry's own
    // rectangle. Across the group's direction each child gets the full extent.
    const LONG size = w->GetHeightOrWidth(row);
    if (row)
      r = CRect(rc.left, position, rc.right, position + size);
    else
      r = CRect(position, rc.top, position + size, rc.bottom);
    position += size;
  }
}

int CWinMgr::CountWindows() const {
  int count = 0;
  if (m_map == nullptr) return 0;
  for (const WINRECT* w = m_map; !w->IsEnd(); ++w)
    if (w->IsWindow()) ++count;
  return count;
}

void CWinMgr::SetWindowPositions(CWnd* wnd) {
  const int count = CountWindows();
  if (m_map == nullptr || wnd == nullptr || wnd->m_hWnd == nullptr || count == 0) return;
  // The count is only a starting size for the batch. DeferWindowPos may return another handle, so
  // the result replaces `batch` each time; after a null the batch is given up and must not be
  // ended.
  HDWP batch = ::BeginDeferWindowPos(count);
  for (WINRECT* w = m_map; !w->IsEnd(); ++w) {
    if (w->IsEndGroup()) continue;
    const CRect& rc = w->GetRect();
    if (!w->HasDlgItem()) {
      // Groups, rest fillers and spacers: their area is drawn again.
      ::InvalidateRect(wnd->m_hWnd, &rc, TRUE);
      continue;
    }
    HWND item = ::GetDlgItem(wnd->m_hWnd, static_cast<int>(w->GetID()));
    if (item == nullptr) continue;
    if (batch != nullptr)
      batch = ::DeferWindowPos(batch, item, nullptr, rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()),
                               SWP_NOZORDER);
    ::InvalidateRect(item, nullptr, TRUE);
  }
  if (batch != nullptr) ::EndDeferWindowPos(batch);
}

void CWinMgr::GetWindowPositions(CWnd* wnd) {
  if (m_map == nullptr) return;
  for (WINRECT* w = m_map; !w->IsEnd(); ++w) {
    HWND item = WinMgrItem(wnd, w);
    if (item == nullptr) continue;
    CRect rc;
    ::GetWindowRect(item, &rc);
    // Map rectangles are in the parent's client coordinates, while GetWindowRect delivers screen
    // coordinates.
    wnd->ScreenToClient(&rc);
    w->SetRect(rc);
  }
}

void CWinMgr::InitToFitSizeFromCurrent(CWnd* wnd) {
  if (m_map == nullptr) return;
  // Reads the real control sizes into the map first, then keeps them as the to-fit sizes. Called
  // after a layout has been applied, it would store the laid-out sizes instead of the initial
  // ones.
  GetWindowPositions(wnd);
  for (WINRECT* w = m_map; !w->IsEnd(); ++w)
    if (w->Type() == WINRECT_TOFIT && !w->IsGroup()) w->SetToFitSize(SIZE{w->GetRect().Width(), w->GetRect().Height()});
}

void CWinMgr::EraseBkgndHelper(CWnd* wnd, CDC* dc) {
  if (m_map == nullptr || dc == nullptr) return;
  // Takes the visible flicker-free controls out of the clip region, so a background fill does not
  // paint over them. It affects only what is drawn on this context afterwards.
  for (WINRECT* w = m_map; !w->IsEnd(); ++w) {
    HWND item = WinMgrItem(wnd, w);
    if (item == nullptr || !::IsWindowVisible(item) || !w->IsFlickerFree()) continue;
    CRect rc;
    ::GetWindowRect(item, &rc);
    wnd->ScreenToClient(&rc);
    dc->ExcludeClipRect(&rc);
  }
}

void CWinMgr::GetMinMaxInfo(CWnd* wnd, SIZEINFO& si) {
  // The window has no non-client parts here (its client area is the whole window), so the
  // root's sizes are the window's.
  if (m_map == nullptr) {
    si = SIZEINFO{{0, 0}, {0, 0}, {0, 0}, {WINMGR_MAXSIZE, WINMGR_MAXSIZE}};
    return;
  }
  OnGetSizeInfo(si, m_map, wnd);
}

void CWinMgr::GetMinMaxInfo(CWnd* wnd, MINMAXINFO* info) {
  if (info == nullptr) return;
  SIZEINFO si;
  GetMinMaxInfo(wnd, si);
  // Only the two tracking limits are written; the other fields keep what the caller had in them.
  info->ptMinTrackSize = POINT{si.szMin.cx, si.szMin.cy};
  info->ptMaxTrackSize = POINT{si.szMax.cx, si.szMax.cy};
}

// Shifts the entry and the facing edges of its two neighbours, so their total extent stays the
// same: 0-100, 100-105, 105-200 moved by 10 become 0-110, 110-115, 115-200. No size limits are
// checked here, and the windows themselves move only with SetWindowPositions.
void CWinMgr::MoveRect(WINRECT* entry, POINT distance, CWnd* wnd) {
  if (entry == nullptr || entry == m_map) return;
  WINRECT* previous = entry->Prev();
  WINRECT* next = entry->Next();
  if (entry->Parent()->IsRowGroup()) {
    if (previous != nullptr) previous->GetRect().bottom += distance.y;
    if (next != nullptr) next->GetRect().top += distance.y;
    entry->GetRect().OffsetRect(0, distance.y);
  } else {
    if (previous != nullptr) previous->GetRect().right += distance.x;
    if (next != nullptr) next->GetRect().left += distance.x;
    entry->GetRect().OffsetRect(distance.x, 0);
  }
  // A neighbour that is a group has a new area now and must divide it among its children again.
  if (previous != nullptr && previous->IsGroup()) CalcGroup(previous, wnd);
  if (next != nullptr && next->IsGroup()) CalcGroup(next, wnd);
}

void CWinMgr::MoveRect(int id, POINT distance, CWnd* wnd) { MoveRect(FindRect(id), distance, wnd); }

WINRECT* CWinMgr::FindRect(int id) {
  if (m_map == nullptr) return nullptr;
  // Walks the flat array, so entries in nested groups are found too; with duplicate ids the first
  // one wins.
  for (WINRECT* w = m_map; !w->IsEnd(); ++w)
    if (w->GetID() == static_cast<UINT>(id)) return w;
  return nullptr;
}

CRect CWinMgr::GetRect(int id) {
  WINRECT* w = FindRect(id);
  return w != nullptr ? w->GetRect() : CRect();
}

void CWinMgr::SetRect(int id, const CRect& rc) {
  if (WINRECT* w = FindRect(id)) w->SetRect(rc);
}

// ---- CSizerBar ----

// The tracking bar while the mouse holds a sizer bar: a window of its own, made last among the
// parent's children so that it lies above them (a context of the parent draws below them), that
// the bar draws.
class CSizerTracker : public CWnd {
 public:
  // The tracker keeps a reference to the bar, which owns it and deletes it in its destructor.
  explicit CSizerTracker(CSizerBar& bar) : m_bar(bar) {}
  void OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // OnDrawBar inverts what lies below, so a plain white ground makes the result the same
    // everywhere: a button face of 0xF0F0F0 shows as 0x0F0F0F.
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    m_bar.OnDrawBar(dc, rc);
  }
  // OnPaint covers the whole area, so erasing first would only add flicker.
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

 private:
  CSizerBar& m_bar;
};

BEGIN_MESSAGE_MAP(CSizerTracker, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

IMPLEMENT_DYNCREATE(CSizerBar, CStatic)

CSizerBar::CSizerBar() = default;

CSizerBar::~CSizerBar() {
  // The window goes first, while the object that handles its messages still exists.
  if (m_pTracker != nullptr && m_pTracker->m_hWnd != nullptr) m_pTracker->DestroyWindow();
  delete m_pTracker;
}

BEGIN_MESSAGE_MAP(CSizerBar, CStatic)
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CANCELMODE()
ON_WM_CHAR()
END_MESSAGE_MAP()

BOOL CSizerBar::Create(DWORD style, CWnd* parent, CWinMgr& manager, UINT id, const RECT& rc) {
  // The manager is kept by pointer and must outlive the bar.
  m_pWinMgr = &manager;
  // Without SS_NOTIFY a static control is transparent to hit tests and would receive no mouse
  // messages.
  return CStatic::Create("", style | SS_NOTIFY, rc, parent, id);
}

BOOL CSizerBar::IsHorizontal() {
  // A negative value means not determined yet. The first call decides for good from the window's
  // shape, so the bar must have its real size by then; a square one counts as vertical.
  if (m_bHorizontal < 0) {
    CRect rc;
    GetWindowRect(&rc);
    m_bHorizontal = rc.Width() > rc.Height() ? 1 : 0;
  }
  return m_bHorizontal == 1;
}

// Every drag point passes through here, so the coordinate the bar cannot move in is 0 in all of
// them and drops out of the differences.
void CSizerBar::KeepRestricted(CPoint& point) {
  if (IsHorizontal())
    point.x = 0;
  else
    point.y = 0;
}

void CSizerBar::KeepInside(CPoint& point) const {
  point.x = std::max(m_rcConstrain.left, std::min(point.x, m_rcConstrain.right));
  point.y = std::max(m_rcConstrain.top, std::min(point.y, m_rcConstrain.bottom));
}

BOOL CSizerBar::OnSetCursor(CWnd*, UINT, UINT) {
  static const HCURSOR northSouth = ::LoadCursor(nullptr, IDC_SIZENS);
  static const HCURSOR westEast = ::LoadCursor(nullptr, IDC_SIZEWE);
  ::SetCursor(IsHorizontal() ? northSouth : westEast);
  // TRUE ends the handling of the message, so default processing does not put another cursor back.
  return TRUE;
}

void CSizerBar::OnLButtonDown(UINT, CPoint point) {
  // Keeps both coordinates of the click; KeepRestricted sets one of them to 0 in `point`, but the
  // limits below need the real offset within the bar.
  const CPoint pressed = point;
  m_bDragging = TRUE;
  KeepRestricted(point);
  m_ptOriginal = m_ptPrevious = point;
  GetWindowRect(&m_rcBar);
  ShowTracker();
  // The capture keeps mouse moves coming once the pointer leaves the narrow bar, and the focus
  // brings the Esc key to OnChar.
  SetCapture();
  m_hwndPrevFocus = ::SetFocus(m_hWnd);

  // The bar's edges may go as far as both neighbours' minimum and maximum sizes allow.
  m_rcConstrain = CRect(pressed.x, pressed.y, pressed.x, pressed.y);
  CWnd* parent = GetParent();
  WINRECT* entry = m_pWinMgr != nullptr ? m_pWinMgr->FindRect(GetDlgCtrlID()) : nullptr;
  WINRECT* previous = entry != nullptr ? entry->Prev() : nullptr;
  WINRECT* next = entry != nullptr ? entry->Next() : nullptr;
  // Without both neighbours the limits stay the single pressed point, so the drag runs but the bar
  // cannot move.
  if (parent == nullptr || previous == nullptr || next == nullptr) return;
  SIZEINFO sp, sn;
  m_pWinMgr->OnGetSizeInfo(sp, previous, parent);
  m_pWinMgr->OnGetSizeInfo(sn, next, parent);
  const CRect& p = previous->GetRect();
  const CRect& n = next->GetRect();
  // The range holds the bar's outer edges. With neighbours at 0-100 (minimum 20) and 105-200
  // (minimum 30) and no tight maximum, the bar may lie between 20 and 170. For a click 2 below the
  // top of the 5 high bar, the pointer may then go from -78 to 67 in the bar's coordinates.
  CRect range(
      std::max(p.left + sp.szMin.cx, n.right - sn.szMax.cx), std::max(p.top + sp.szMin.cy, n.bottom - sn.szMax.cy),
      std::min(p.left + sp.szMax.cx, n.right - sn.szMin.cx), std::min(p.top + sp.szMax.cy, n.bottom - sn.szMin.cy));
  parent->ClientToScreen(&range);
  ScreenToClient(&range);
  // The bar's client area is its whole window: the pressed point is its offset in the bar.
  m_rcConstrain = CRect(range.left + pressed.x, range.top + pressed.y, range.right - (m_rcBar.Width() - pressed.x),
                        range.bottom - (m_rcBar.Height() - pressed.y));
}

void CSizerBar::OnMouseMove(UINT, CPoint point) {
  if (!m_bDragging) return;
  // The order matters: limiting to the range could move the zeroed coordinate away from 0 again,
  // so KeepRestricted comes last.
  KeepInside(point);
  KeepRestricted(point);
  // The bar window itself stays put during the drag, so successive points share one origin and
  // their difference can shift the screen rectangle directly.
  m_rcBar.OffsetRect(point.x - m_ptPrevious.x, point.y - m_ptPrevious.y);
  ShowTracker();
  m_ptPrevious = point;
}

void CSizerBar::OnLButtonUp(UINT, CPoint point) {
  if (!m_bDragging) return;
  KeepInside(point);
  KeepRestricted(point);
  // Ends the drag before the parent is told, so tracker, capture and focus are already cleared up
  // when the parent lays out again. m_ptOriginal survives this and still gives the total distance.
  CancelDrag();
  const UINT id = static_cast<UINT>(GetDlgCtrlID());
  WINMGRNOTIFY notify;
  std::memset(&notify, 0, sizeof notify);
  notify.hdr.idFrom = id;
  notify.hdr.code = WINMGR_SIZERMOVED;
  notify.ptMoved = POINT{point.x - m_ptOriginal.x, point.y - m_ptOriginal.y};
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_WINMGR, id, reinterpret_cast<LPARAM>(&notify));
}

// A drag broken off here or by Esc sends no WINMGR_SIZERMOVED, so the layout stays as it was.
void CSizerBar::OnCancelMode() {
  if (m_bDragging)
    CancelDrag();
  else
    CStatic::OnCancelMode();
}

void CSizerBar::OnChar(UINT character, UINT repeat, UINT flags) {
  if (m_bDragging && character == 27)
    CancelDrag();
  else
    CStatic::OnChar(character, repeat, flags);
}

void CSizerBar::CancelDrag() {
  HideTracker();
  // Cleared before the capture and focus calls, because those send messages whose handlers should
  // find the drag over.
  m_bDragging = FALSE;
  if (GetCapture() == this) ::ReleaseCapture();
  // The window that had the focus may have been destroyed during the drag.
  if (m_hwndPrevFocus != nullptr && ::IsWindow(m_hwndPrevFocus)) ::SetFocus(m_hwndPrevFocus);
  m_hwndPrevFocus = nullptr;
}

void CSizerBar::ShowTracker() {
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  CRect rc = m_rcBar;
  parent->ScreenToClient(&rc);
  if (m_pTracker == nullptr) m_pTracker = new CSizerTracker(*this);
  // The tracker object is kept between drags but its window is made anew for each. It is a child
  // of the parent, hence the conversion from screen coordinates, and is disabled so that it takes
  // no input.
  if (m_pTracker->m_hWnd == nullptr) {
    if (!m_pTracker->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_DISABLED, rc.left, rc.top, rc.Width(),
                              rc.Height(), parent->m_hWnd, 0))
      return;
  } else {
    m_pTracker->MoveWindow(rc.left, rc.top, rc.Width(), rc.Height());
  }
  // Paints at once; a queued paint message would wait behind the mouse moves and the tracker would
  // lag.
  m_pTracker->UpdateWindow();
}

void CSizerBar::HideTracker() {
  if (m_pTracker != nullptr && m_pTracker->m_hWnd != nullptr) m_pTracker->DestroyWindow();
}

void CSizerBar::OnDrawBar(CDC& dc, CRect& rc) {
  CBrush brush(::GetSysColor(COLOR_BTNFACE));
  CBrush* old = dc.SelectObject(&brush);
  dc.PatBlt(rc.left, rc.top, rc.Width(), rc.Height(), PATINVERT);
  // The brush must be out of the context before its destructor deletes it.
  dc.SelectObject(old);
}
