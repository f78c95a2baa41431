// The control wrappers and the list view (ControlWrappers.h): each works its window through the
// control's messages.
#include "platform/ui/ControlWrappers.h"

#include "platform/ui/UiInternal.h"

#include <algorithm>

#include "platform/ui/DC.h"

namespace {

// Turns the rectangle's corners into the position and size CreateEx takes: {10, 20, 110, 45}
// becomes a window 100 by 25 at (10, 20). A null text becomes an empty string and a null parent a
// null window handle, so callers may pass either.
BOOL MakeControl(CWnd& object, LPCSTR className, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return object.CreateEx(0, className, text != nullptr ? text : "", style, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

// A reflected owner-draw request the control's map did not take goes to its virtual handlers.
template <typename Control>
BOOL OwnerDrawToObject(Control& control, UINT message, LPARAM lParam, LRESULT* result) {
  // Both requests carry their record in lParam, so without one there is nothing to hand over and
  // the message counts as not taken.
  if (lParam == 0) return FALSE;
  if (message == WM_DRAWITEM)
    control.DrawItem(reinterpret_cast<tagDRAWITEMSTRUCT*>(lParam));
  else if (message == WM_MEASUREITEM)
    control.MeasureItem(reinterpret_cast<tagMEASUREITEMSTRUCT*>(lParam));
  else
    return FALSE;
  // The caller may pass no place for the answer; TRUE as the return value still says that the
  // request was taken.
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

}  // namespace

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_STATIC, text, style, rect, parent, id);
}

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_BUTTON, caption, style, rect, parent, id);
}

// Does nothing unless a derived class draws; OnChildNotify still answers TRUE for the request.
void CButton::DrawItem(tagDRAWITEMSTRUCT*) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The message map has first claim; DrawItem gets only what the map left, so one request is never
  // drawn twice.
  if (CWnd::OnChildNotify(message, wParam, lParam, result)) return TRUE;
  if (message != WM_DRAWITEM || lParam == 0) return FALSE;
  DrawItem(reinterpret_cast<tagDRAWITEMSTRUCT*>(lParam));
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_EDIT, "", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  // The message writes both ends through DWORD pointers, which carry full 32-bit positions; its
  // return value packs each into 16 bits.
  DWORD s = 0, e = 0;
  Send(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

void CEdit::SetSel(int start, int end, BOOL) {
  // Going through intptr_t keeps the sign when widening, so a start of -1 (no selection) arrives
  // as -1 and not as a large positive position.
  Send(EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), end);
}

void CEdit::SetSel(DWORD selection, BOOL noScroll) {
  // The low word is the start and the high word the end, each sign-extended: 0xFFFF0000 gives 0
  // and -1, which selects the whole text.
  SetSel(static_cast<SHORT>(LOWORD(selection)), static_cast<SHORT>(HIWORD(selection)), noScroll);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_COMBOBOX, "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, std::string& text) const {
  const int length = GetLBTextLen(index);
  // A negative length is the control's error answer, as for an index out of range; the caller then
  // gets an empty string, not its old text.
  if (length < 0) {
    text.clear();
    return;
  }
  // One byte more than the length, because the control also writes a terminating null. A text of 5
  // characters gets a buffer of 6 and is cut back to the 5 copied; a failed copy leaves it empty.
  text.assign(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetLBText(index, text.data());
  text.resize(static_cast<size_t>(copied < 0 ? 0 : copied));
}

void CComboBox::DrawItem(tagDRAWITEMSTRUCT*) {}
void CComboBox::MeasureItem(tagMEASUREITEMSTRUCT*) {}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd::OnChildNotify(message, wParam, lParam, result)) return TRUE;
  return OwnerDrawToObject(*this, message, lParam, result);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_LISTBOX, "", style, rect, parent, id);
}

void CListBox::GetText(int index, std::string& text) const {
  const int length = GetTextLen(index);
  if (length < 0) {
    text.clear();
    return;
  }
  // Room for the terminating null as well; the resize below drops it again.
  text.assign(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetText(index, text.data());
  text.resize(static_cast<size_t>(copied < 0 ? 0 : copied));
}

BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Owner drawing makes the list ask for each row, which DrawItem paints with its box;
  // LBS_HASSTRINGS makes the list keep the strings that DrawItem reads back with GetText.
  if (!CListBox::Create(style | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, rect, parent, id)) return FALSE;
  SetCheckStyle(m_checkStyle);
  return TRUE;
}

BOOL CCheckListBox::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!CListBox::SubclassDlgItem(id, parent)) return FALSE;
  // No styles are added on this path: the window already exists and keeps those it was created
  // with. Only the check style is handed over.
  SetCheckStyle(m_checkStyle);
  return TRUE;
}

void CCheckListBox::SetCheckStyle(UINT style) {
  // Kept even while there is no window, so a style set early is sent later by Create or
  // SubclassDlgItem.
  m_checkStyle = style;
  if (m_hWnd != nullptr) ::SendMessage(m_hWnd, LBX_SETCHECKSTYLE, style, 0);
}

void CCheckListBox::SetCheck(int index, int check) {
  ::SendMessage(m_hWnd, LBX_SETCHECK, static_cast<WPARAM>(static_cast<intptr_t>(index)), check);
}

int CCheckListBox::GetCheck(int index) const {
  return static_cast<int>(::SendMessage(m_hWnd, LBX_GETCHECK, static_cast<WPARAM>(static_cast<intptr_t>(index)), 0));
}

// Paints from back to front: row background, box, mark, text, focus rectangle. Each step covers
// part of the one before, so the order matters.
void CCheckListBox::DrawItem(tagDRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT row = item->rcItem;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An item number of -1 means a list without items; the background is already filled by then, and
  // there is no check state or text to ask for.
  if (static_cast<int>(item->itemID) < 0) return;
  // The box: a square of the row's height less a margin, with a tick when checked.
  const int side = std::max(5, static_cast<int>(row.bottom - row.top) - 4);
  // Centres the box in the row's height: a row 16 high gives a side of 12 and 2 above it. The
  // right and bottom edges follow from the side below.
  RECT box{row.left + 2, row.top + (row.bottom - row.top - side) / 2, 0, 0};
  box.right = box.left + side;
  box.bottom = box.top + side;
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &box, GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  const int check = GetCheck(static_cast<int>(item->itemID));
  if (check == 1) {
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    // With the box at (2, 2) and a side of 12, the tick runs from (4, 8) down to (7, 11) and up to
    // (12, 4).
    MoveToEx(dc, box.left + 2, box.top + side / 2, nullptr);
    LineTo(dc, box.left + side / 2 - 1, box.bottom - 3);
    LineTo(dc, box.right - 2, box.top + 2);
    // The pen must leave the context before it is deleted, as a selected object may not be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  } else if (check == 2) {
    // The third state shows as a grey block 3 in from each edge: a side of 12 leaves 6 by 6.
    RECT inner{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    FillRect(dc, &inner, GetSysColorBrush(COLOR_GRAYTEXT));
  }
  std::string text;
  GetText(static_cast<int>(item->itemID), text);
  RECT label{box.right + 4, row.top, row.right, row.bottom};
  SetBkMode(dc, TRANSPARENT);
  // Disabled wins over selected, so a disabled row keeps grey text even on the highlight.
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawText(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
}

void CListBox::DrawItem(tagDRAWITEMSTRUCT*) {}
void CListBox::MeasureItem(tagMEASUREITEMSTRUCT*) {}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd::OnChildNotify(message, wParam, lParam, result)) return TRUE;
  // DrawItem is virtual, so a request passed on here reaches the override of a derived list such
  // as CCheckListBox.
  return OwnerDrawToObject(*this, message, lParam, result);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, "ScrollBar", "", style, rect, parent, id);
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) {
  if (info == nullptr) return FALSE;
  // The size and mask must be set before the call, and whatever the caller had in them is
  // overwritten.
  info->cbSize = sizeof(SCROLLINFO);
  info->fMask = mask;
  return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}

int CScrollBar::GetScrollLimit() {
  SCROLLINFO info{};
  if (!GetScrollInfo(&info, SIF_RANGE | SIF_PAGE)) return 0;
  const int page = static_cast<int>(info.nPage);
  // The last position that still shows a full page: a range up to 99 with a page of 10 stops at
  // 90. Without a page the limit is the maximum itself.
  return info.nMax - (page > 0 ? page - 1 : 0);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, UPDOWN_CLASS, "", style, rect, parent, id);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  Send(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  // A null buddy is sent as a null handle. The answer is the previous buddy's window, wrapped for
  // the caller.
  return CWnd::FromHandle(reinterpret_cast<HWND>(
      Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy != nullptr ? buddy->GetSafeHwnd() : nullptr))));
}

CWnd* CSpinButtonCtrl::GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(Send(UDM_GETBUDDY))); }

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, PROGRESS_CLASS, "", style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  // Each send returns a single limit, so two are needed: TRUE asks for the lower one, FALSE for
  // the upper.
  lower = static_cast<int>(Send(PBM_GETRANGE, TRUE));
  upper = static_cast<int>(Send(PBM_GETRANGE, FALSE));
}

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return MakeControl(*this, WC_HEADER, "", style, rect, parent, id);
}

// ---- CListView ----

CListView::~CListView() { m_list.m_hWnd = nullptr; }  // never attached: nothing to let go

CListCtrl& CListView::GetListCtrl() const {
  // The list object only borrows the view's window, and the handle is copied afresh on each call
  // so that it follows the view. The destructor clears it so that the borrowed handle is not let
  // go twice.
  m_list.m_hWnd = m_hWnd;
  return m_list;
}

BOOL CListView::Create(LPCSTR, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       CCreateContext* context) {
  // The class name passed in is ignored: the window is a list view whatever the caller names, with
  // the report style added to the caller's own.
  return CView::Create(WC_LISTVIEW, title, style | LVS_REPORT, rect, parent, id, context);
}

LRESULT CListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The list paints itself; only the map's own painting runs.
  if (message == WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
  return CView::WindowProc(message, wParam, lParam);
}
