/*
 * Turns list boxes into drag lists, finds the row under the cursor and paints the insertion arrow
 * beside it in the parent. The list's notifications reach CDragListBox::OnChildNotify, which
 * passes them to the virtual operations for beginning, dragging, cancelling and dropping. These
 * ask LBItemFromPt for the row and move the arrow through DrawInsert. The arrow's row is
 * remembered twice, per window in a map and per object in m_nLast, and the member DrawInsert keeps
 * the two in step.
 */
#include "platform/ui/DragList.h"

#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {

bool IsListBoxWindow(HWND hwnd) {
  char name[64] = {};
  return ::GetClassName(hwnd, name, sizeof name) > 0 && platform::CompareNoCase(name, WC_LISTBOX) == 0;
}

// The arrow each drag list shows now (its row), for DrawInsert to take it away.
std::unordered_map<HWND, int>& DragListArrows() {
  // The map is never destroyed, so a call during the program's static destruction still finds it.
  static auto* arrows = new std::unordered_map<HWND, int>;
  return *arrows;
}

// The arrow's place in the parent's client coordinates: left of the list, pointing at the row's
// top edge; false for a row that is not there.
bool DragListArrowRect(HWND parent, HWND list, int item, RECT& out) {
  RECT row{};
  // The sign is tested first because a negative row would turn into a huge unsigned index in the
  // cast.
  if (item < 0 ||
      ::SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)) == LB_ERR)
    return false;
  POINT top{0, row.top};
  ::ClientToScreen(list, &top);
  RECT frame{};
  ::GetWindowRect(list, &frame);
  POINT left{frame.left, top.y};
  ::ScreenToClient(parent, &left);
  // For a list edge at x 100 and a row top at y 50 this gives 91, 45, 99, 56: 8 wide, 11 high,
  // centred on the row's top edge.
  out = RECT{left.x - 9, left.y - 5, left.x - 1, left.y + 6};
  return true;
}

}  // namespace

BOOL MakeDragList(HWND list) {
  if (!::IsWindow(list) || !IsListBoxWindow(list)) return FALSE;
  DragListMessage();
  return static_cast<BOOL>(::SendMessage(list, LBX_MAKEDRAGLIST, 0, 0));
}

UINT DragListMessage() {
  static const UINT message = ::RegisterWindowMessage(DRAGLISTMSGSTRING);
  return message;
}

int LBItemFromPt(HWND list, POINT screen, BOOL autoScroll) {
  if (!::IsWindow(list)) return -1;
  POINT at = screen;
  ::ScreenToClient(list, &at);
  RECT client{};
  ::GetClientRect(list, &client);
  // A point beside the list never scrolls it; only one above or below does.
  if (at.x < client.left || at.x >= client.right) return -1;
  if (at.y < client.top || at.y >= client.bottom) {
    if (autoScroll) {
      const int top = static_cast<int>(::SendMessage(list, LB_GETTOPINDEX, 0, 0));
      const int count = static_cast<int>(::SendMessage(list, LB_GETCOUNT, 0, 0));
      const int next = at.y < client.top ? top - 1 : top + 1;
      // At the first row a step up would give -1 and is not sent.
      if (next >= 0 && next < count) ::SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(next), 0);
    }
    return -1;
  }
  // A non-zero high word means the point lies on no row, such as in the blank area below the last
  // one.
  const LRESULT found = ::SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
  return HIWORD(static_cast<DWORD>(found)) != 0 ? -1 : static_cast<int>(LOWORD(static_cast<DWORD>(found)));
}

void DrawInsert(HWND parent, HWND list, int item) {
  if (!::IsWindow(parent) || !::IsWindow(list)) return;
  auto& arrows = DragListArrows();
  auto it = arrows.find(list);
  const int previous = it == arrows.end() ? -1 : it->second;
  if (previous == item) return;
  RECT place{};
  // The old arrow is only invalidated here; the parent's next paint removes it.
  if (DragListArrowRect(parent, list, previous, place)) ::InvalidateRect(parent, &place, TRUE);
  if (item < 0) {
    arrows.erase(list);
    return;
  }
  arrows[list] = item;
  if (!DragListArrowRect(parent, list, item, place)) return;
  HDC dc = ::GetDC(parent);
  if (dc == nullptr) return;
  // With the rectangle 91, 45, 99, 56 the corners are (91, 45), (98, 50) and (91, 55), so the tip
  // points at the list.
  const POINT arrow[3] = {
      {place.left, place.top}, {place.right - 1, (place.top + place.bottom) / 2}, {place.left, place.bottom - 1}};
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
  ::Polygon(dc, arrow, 3);
  ::SelectObject(dc, oldBrush);
  ::ReleaseDC(parent, dc);
}

// ---------------------------------------------------------------- CDragListBox

BOOL CDragListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CListBox::Create(style, rect, parent, id)) return FALSE;
  return MakeDragList(m_hWnd);
}

void CDragListBox::PreSubclassWindow() {
  CListBox::PreSubclassWindow();
  // A list box attached to this object instead of being made by Create becomes a drag list here.
  MakeDragList(m_hWnd);
}

int CDragListBox::ItemFromPt(CPoint point, BOOL autoScroll) const { return LBItemFromPt(m_hWnd, point, autoScroll); }

BOOL CDragListBox::BeginDrag(CPoint point) {
  // Forgetting the last row makes the first marker of a new drag reach the drawing function.
  m_nLast = -1;
  DrawInsert(ItemFromPt(point));
  return TRUE;
}

void CDragListBox::CancelDrag(CPoint) { DrawInsert(-1); }

UINT CDragListBox::Dragging(CPoint point) {
  const int item = ItemFromPt(point, FALSE);
  DrawInsert(item);
  return item == -1 ? DL_STOPCURSOR : DL_MOVECURSOR;
}

void CDragListBox::DrawInsert(int item) {
  if (m_nLast == item) return;
  ::DrawInsert(::GetParent(m_hWnd), m_hWnd, item);
  m_nLast = item;
}

void CDragListBox::Dropped(int sourceIndex, CPoint point) {
  // The marker goes first, while the row positions it was drawn from still hold.
  DrawInsert(-1);
  int target = ItemFromPt(point);
  // Dropping before the row that already follows the source would change nothing, so it counts as
  // no move, like a drop on the source itself.
  if (sourceIndex == -1 || target == -1 || target == sourceIndex || target == sourceIndex + 1) return;
  std::string text;
  GetText(sourceIndex, text);
  const DWORD_PTR data = GetItemData(sourceIndex);
  DeleteString(static_cast<UINT>(sourceIndex));
  // Deleting the source shifts later rows up by one. In A B C D, row 0 dropped on row 3 is
  // inserted at 2, giving B C A D; row 3 dropped on row 1 needs no shift.
  if (sourceIndex < target) --target;
  target = InsertString(target, text.c_str());
  SetItemData(target, data);
  SetCurSel(target);
}

BOOL CDragListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The id is registered at run time and so cannot be a case label.
  if (message != DragListMessage() || lParam == 0) return CListBox::OnChildNotify(message, wParam, lParam, result);
  const auto* info = reinterpret_cast<const DRAGLISTINFO*>(lParam);
  const CPoint point(info->ptCursor);
  LRESULT answer = 0;
  switch (info->uNotification) {
    case DL_BEGINDRAG:
      answer = BeginDrag(point);
      break;
    case DL_CANCELDRAG:
      CancelDrag(point);
      break;
    case DL_DRAGGING:
      answer = static_cast<LRESULT>(Dragging(point));
      break;
    case DL_DROPPED:
      // The notification carries no source row; the list's selection stands for it.
      Dropped(GetCurSel(), point);
      break;
    default:
      return FALSE;
  }
  if (result != nullptr) *result = answer;
  return TRUE;
}
