/*
 * An owner-drawn drag list whose rows are edited in place, and a title bar with four buttons that
 * drives it. Mouse, keys and bar buttons lead to StartEdit, which lays an edit control over a row;
 * that control reports back by a registered message to OnInPlaceCtrlMsg, which asks OnEndEdit and
 * closes with EndEdit. m_editIndex is the row under edit, or -1, and while it is set no second
 * edit and no drag starts. Text changes and moves delete and reinsert rows, so item data and
 * selection are put back by hand. The bar's buttons do nothing until SetListBox has named a list.
 */
#include "targintf/common/ListBoxEx.h"

#include <string>

#include "framework/header/ComponentResources.h"

namespace MfcExt {

namespace {

// LBS_HASSTRINGS makes the owner-drawn box keep its texts, which GetText relies on.
// LBS_EXTENDEDSEL makes it a multiple-selection box, so rows are selected with SetSel, and
// GetCurSel gives the row with the focus, selected or not.
constexpr DWORD kListBoxExStyles = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                                   LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL |
                                   LBS_DISABLENOSCROLL;

const UINT g_listBoxExCtrlMessage = InPlaceCtrlMessage();

// The buddy's button strip: four glyphs side by side.
constexpr int kBuddyGlyph = 22;
constexpr int kBuddyHeight = 20;
constexpr int kBuddyStrip = kBuddyGlyph * CListBoxExBuddy::kButtons;
// The order matches the case numbers in RunAction; the tooltip ids are one higher.
const char* const kBuddyTips[CListBoxExBuddy::kButtons] = {"New", "Delete", "Move Up", "Move Down"};

}  // namespace

// ---------------------------------------------------------------- CListBoxEx

BEGIN_MESSAGE_MAP(CListBoxEx, CDragListBox)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_SYSKEYDOWN, &CListBoxEx::OnSysKey)
ON_REGISTERED_MESSAGE(g_listBoxExCtrlMessage, &CListBoxEx::OnInPlaceCtrlMsg)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CListBoxEx::~CListBoxEx() { DestroyInPlaceControls(); }

BOOL CListBoxEx::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CListBox::Create(style | kListBoxExStyles, rect, parent, id)) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_EXSTYLE, ::GetWindowLong(m_hWnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  MakeDragList(m_hWnd);
  SetItemHeight(0, static_cast<UINT>(RowHeight()));
  CreateInPlaceControls();
  return TRUE;
}

// Serves a list box that is attached to this object instead of made by Create, such as a dialog's
// control. The setup is the same, and CreateInPlaceControls does nothing when the controls exist
// already.
void CListBoxEx::PreSubclassWindow() {
  CDragListBox::PreSubclassWindow();
  ModifyStyle(0, kListBoxExStyles);
  ::SetWindowLong(m_hWnd, GWL_EXSTYLE, ::GetWindowLong(m_hWnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  SetItemHeight(0, static_cast<UINT>(RowHeight()));
  CreateInPlaceControls();
}

// The in-place controls are children of this window, so they go while it still exists. The
// destructor's second call then finds null pointers.
void CListBoxEx::OnDestroy() {
  DestroyInPlaceControls();
  CDragListBox::OnDestroy();
}

// Measured with the list's own font, since a new DC starts with the system font. A text height of
// 13 and an external leading of 1 give rows of 14 pixels.
int CListBoxEx::RowHeight() {
  CClientDC dc(this);
  CFont* old = dc.SelectObject(GetFont());
  TEXTMETRIC metrics{};
  dc.GetTextMetrics(&metrics);
  dc.SelectObject(old);
  return metrics.tmHeight + metrics.tmExternalLeading;
}

void CListBoxEx::CreateInPlaceControls() {
  if (m_edit != nullptr || m_hWnd == nullptr) return;
  const RECT none{0, 0, 0, 0};
  m_edit = new CInPlaceEdit;
  // kBrowseButton is the list's own flag and is masked out so that the edit does not take it as a
  // window style. Both controls start with an empty rectangle; StartEdit places them.
  m_edit->Create((m_editStyle & ~kBrowseButton) | WS_CHILD | WS_BORDER, none, this, kEditId);
  m_edit->SetFont(GetFont());
  m_button = new CInPlaceButton;
  m_button->Create(none, this, kButtonId);
}

// The windows are destroyed before their objects are deleted. The pointers must end up null,
// because CreateInPlaceControls takes a set m_edit as a sign that there is nothing to do.
void CListBoxEx::DestroyInPlaceControls() {
  for (CWnd* control : {static_cast<CWnd*>(m_edit), static_cast<CWnd*>(m_button)}) {
    if (control != nullptr && control->m_hWnd != nullptr) control->DestroyWindow();
  }
  delete m_edit;
  delete m_button;
  m_edit = nullptr;
  m_button = nullptr;
}

// Before the list has a window only the style is stored; the controls made later pick it up.
void CListBoxEx::SetEditStyle(DWORD style) {
  if (style == m_editStyle) return;
  m_editStyle = style;
  DestroyInPlaceControls();
  CreateInPlaceControls();
}

// In a multiple-selection box GetCurSel alone would also report a focused row that is not
// selected, hence the GetSel test.
int CListBoxEx::SelectedRow() const {
  const int row = GetCurSel();
  return row >= 0 && GetSel(row) > 0 ? row : -1;
}

// Index -1 clears the selection of all rows first, so exactly one stays selected. OnSelChanged is
// not called from here.
void CListBoxEx::SelectRow(int index) {
  SetSel(-1, FALSE);
  SetSel(index, TRUE);
  SetCaretIndex(index);
}

void CListBoxEx::StartEdit(int index) {
  if (!m_editAllowed || m_editIndex != -1 || m_edit == nullptr) return;
  if (index == -1) index = m_current;
  if (index < 0) return;
  // With 3 rows, an index of 3 or more appends an empty row and goes on with the index AddString
  // returned.
  if (index >= GetCount()) index = AddString("");
  SelectRow(index);
  m_current = index;
  m_editIndex = index;
  CRect row;
  GetItemRect(index, &row);
  const bool browse = (m_editStyle & kBrowseButton) != 0;
  // The edit overlaps the row by 2 pixels above and below. In a row from 0 to 200 with a browse
  // button it spans 5 to 170 and the button 170 to 195; without one the edit reaches 195.
  CRect edit(row.left + 5, row.top - 2, row.right - (browse ? 30 : 5), row.bottom + 2);
  std::string text;
  GetText(index, text);
  m_edit->SetWindowText(text.c_str());
  m_edit->Show(edit);
  if (browse && m_button != nullptr) m_button->Show(CRect(edit.right, edit.top, row.right - 5, edit.bottom));
}

void CListBoxEx::StartEditNew() {
  if (!m_editAllowed || m_editIndex != -1) return;
  // Marks the row as new so that EndEdit can report it through OnItemAdded. The mark is taken back
  // when StartEdit could not begin.
  m_newIndex = GetCount();
  StartEdit(m_newIndex);
  if (m_editIndex == -1) m_newIndex = -1;
}

// Has an effect only while a row is being edited. The focus returns to the edit, for instance
// after the browse button had it.
void CListBoxEx::SetEditText(LPCSTR text) {
  if (m_edit == nullptr || !m_edit->IsWindowVisible()) return;
  m_edit->SetWindowText(text);
  m_edit->SetFocus();
}

// Closes the edit and settles the row. An empty text deletes the row even on cancel, so a new row
// left blank does not stay behind. The indexes are reset at the end, which permits the next edit.
void CListBoxEx::EndEdit(BOOL cancel) {
  const int row = m_editIndex;
  std::string text;
  if (m_edit != nullptr) {
    m_edit->GetWindowText(text);
    m_edit->Hide();
  }
  if (m_button != nullptr) m_button->Hide();
  if (row >= 0 && row < GetCount()) {
    if (text.empty()) {
      DeleteString(static_cast<UINT>(row));
      // Keeps the current row inside the list: deleting the last of 3 rows moves it from 2 to 1,
      // and deleting the sole row gives -1.
      if (m_current >= GetCount()) m_current = GetCount() - 1;
    } else if (!cancel) {
      SetItemText(row, text.c_str());
      // SetItemText deletes and reinserts the row, which loses its selection, so it is selected
      // again.
      SelectRow(row);
      // A new row is announced here, once its text is accepted, and not when StartEdit appends it
      // empty.
      if (row == m_newIndex) {
        OnItemAdded(row);
        OnSelChanged(row);
      }
    }
  }
  m_editIndex = -1;
  m_newIndex = -1;
  Invalidate();
}

// A list box has no message for changing a string, so the row is deleted and inserted again at the
// same index, with its data set anew. Redrawing is off in between to hide the gap. For the last
// row the index equals the reduced count, which InsertString accepts as an append.
void CListBoxEx::ReplaceItem(int index, LPCSTR text, DWORD_PTR data) {
  SendMessage(WM_SETREDRAW, FALSE);
  DeleteString(static_cast<UINT>(index));
  index = InsertString(index, text);
  SetItemData(index, data);
  SendMessage(WM_SETREDRAW, TRUE);
}

// The item data is read as an argument, before ReplaceItem deletes the row that holds it.
void CListBoxEx::SetItemText(int index, LPCSTR text) { ReplaceItem(index, text, GetItemData(index)); }

void CListBoxEx::SwapItems(int a, int b) {
  if (a == b) return;
  // Both rows are read in full before either is replaced, since the first ReplaceItem overwrites
  // row a.
  std::string textA, textB;
  GetText(a, textA);
  GetText(b, textB);
  const DWORD_PTR dataA = GetItemData(a), dataB = GetItemData(b);
  ReplaceItem(a, textB.c_str(), dataB);
  ReplaceItem(b, textA.c_str(), dataA);
  OnItemMoved(a, b);
}

// The first row and an index of -1 for no row are ignored. The selection and m_current follow the
// moved row, so repeated calls carry it further up.
void CListBoxEx::MoveUp(int index) {
  if (index <= 0 || index >= GetCount()) return;
  SwapItems(index, index - 1);
  SelectRow(index - 1);
  m_current = index - 1;
}

void CListBoxEx::MoveDown(int index) {
  // The last row has nowhere to go: with 3 rows, index 2 gives 2 + 1 >= 3 and returns.
  if (index < 0 || index + 1 >= GetCount()) return;
  SwapItems(index, index + 1);
  SelectRow(index + 1);
  m_current = index + 1;
}

void CListBoxEx::MeasureItem(tagMEASUREITEMSTRUCT* item) { item->itemHeight = static_cast<UINT>(RowHeight()); }

void CListBoxEx::DrawItem(tagDRAWITEMSTRUCT* item) {
  // Windows sends item -1 to have the focus drawn in an empty list; there is no text to fetch
  // then.
  if (item->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect rect(item->rcItem);
  // FillRect accepts a system colour index plus 1 in place of a brush handle, hence the + 1 below.
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  ::FillRect(item->hDC, &rect,
             reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((selected ? COLOR_ACTIVECAPTION : COLOR_WINDOW) + 1)));
  std::string text;
  GetText(static_cast<int>(item->itemID), text);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  CRect textRect(rect.left + 8, rect.top, rect.right, rect.bottom);
  // DT_NOPREFIX draws an ampersand as it is instead of underlining the next character.
  dc->DrawText(text.c_str(), -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
  if (selected) dc->DrawFocusRect(&rect);
}

// No marker is on screen yet. With m_insert at -1 the first DrawInsert has nothing to take away.
BOOL CListBoxEx::BeginDrag(CPoint) {
  m_insert = -1;
  m_nLast = -1;
  return TRUE;
}

void CListBoxEx::CancelDrag(CPoint) { DrawInsert(-1); }

// Off the rows the index is -1, which removes the marker and shows the stop cursor.
UINT CListBoxEx::Dragging(CPoint point) {
  const int index = ItemFromPt(point);
  DrawInsert(index);
  return index == -1 ? DL_STOPCURSOR : DL_MOVECURSOR;
}

void CListBoxEx::Dropped(int sourceIndex, CPoint point) {
  DrawInsert(-1);
  // FALSE keeps the list from scrolling while the target row is looked up.
  const int target = ItemFromPt(point, FALSE);
  if (sourceIndex < 0 || target < 0 || sourceIndex == target) return;
  std::string text;
  GetText(sourceIndex, text);
  const DWORD_PTR data = GetItemData(sourceIndex);
  DeleteString(static_cast<UINT>(sourceIndex));
  // The target index is used unchanged after the deletion. In A B C D, dropping row 0 on row 2
  // leaves B C D and gives B C A D; dropping row 3 on row 1 gives A D B C. Dropped on the last
  // row, the text is appended.
  const int placed = InsertString(target, text.c_str());
  SetItemData(placed, data);
  SelectRow(placed);
  m_current = placed;
  OnItemMoved(sourceIndex, placed);
}

// PATINVERT inverts the pixels, so drawing the same marker twice restores them; DrawInsert relies
// on this to erase. An index of -1 draws nothing.
void CListBoxEx::DrawInsertMarker(int index) {
  CRect row;
  if (index < 0 || GetItemRect(index, &row) == LB_ERR) return;
  CRect client;
  GetClientRect(&client);
  CClientDC dc(this);
  dc.IntersectClipRect(client.left, client.top, client.right, client.bottom);
  // The halftone marker: a bar on the row's top edge with a tick at each end.
  CBrush halftone(RGB(128, 128, 128));
  CBrush* old = dc.SelectObject(&halftone);
  const int left = row.left + 5, right = row.right - 5;
  // The bar covers top - 2 to top + 2, and the ticks cover the 4 pixels above and below it. They
  // must not overlap, because pixels inverted twice would vanish.
  dc.PatBlt(left, row.top - 2, right - left, 4, PATINVERT);
  dc.PatBlt(left, row.top - 6, 3, 4, PATINVERT);
  dc.PatBlt(left, row.top + 2, 3, 4, PATINVERT);
  dc.PatBlt(right - 3, row.top - 6, 3, 4, PATINVERT);
  dc.PatBlt(right - 3, row.top + 2, 3, 4, PATINVERT);
  dc.SelectObject(old);
}

void CListBoxEx::DrawInsert(int index) {
  // Drawing again at the same row would erase the marker, so an unchanged index returns early.
  if (index == m_insert) return;
  DrawInsertMarker(m_insert);
  DrawInsertMarker(index);
  m_insert = index;
}

BOOL CListBoxEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != DragListMessage() || lParam == 0) return CDragListBox::OnChildNotify(message, wParam, lParam, result);
  // No dragging while a row is edited or when it is not allowed.
  if (m_editIndex != -1 || !m_dragAllowed) {
    // A zero result to the begin-drag notification tells the drag list not to start dragging.
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CDragListBox::OnChildNotify(message, wParam, lParam, result);
}

void CListBoxEx::OnLButtonDown(UINT flags, CPoint point) {
  // The base class handles the click first, so the selection is up to date when OnSelChanged runs.
  // The hook is called only when the row differs from m_current.
  CDragListBox::OnLButtonDown(flags, point);
  BOOL outside = TRUE;
  const int row = static_cast<int>(ItemFromPoint(point, outside));
  if (!outside && row != m_current) {
    m_current = row;
    OnSelChanged(row);
  }
}

void CListBoxEx::OnLButtonDblClk(UINT flags, CPoint point) {
  BOOL outside = TRUE;
  const int row = static_cast<int>(ItemFromPoint(point, outside));
  if (outside) {
    CDragListBox::OnLButtonDblClk(flags, point);
    return;
  }
  // A double click on a row does not reach the base class: it starts an edit, or goes to
  // OnDblClickItem where editing is refused.
  if (m_editAllowed && CanEditItem(row))
    StartEdit(row);
  else
    OnDblClickItem(row);
}

void CListBoxEx::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const int selected = SelectedRow();
  // Plain arrow keys are handled by the base class and move the selection without touching
  // m_current, so it is brought up to date before a key acts on it.
  if (selected >= 0) m_current = selected;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  if (shift && key == VK_UP) {
    MoveUp(m_current);
  } else if (shift && key == VK_DOWN) {
    MoveDown(m_current);
  } else if (key == VK_INSERT) {
    StartEditNew();
  } else if (key == VK_DELETE) {
    if (m_current >= 0 && m_current < GetCount()) DeleteString(static_cast<UINT>(m_current));
  } else if (key == VK_F2) {
    if (m_editAllowed && m_current >= 0 && CanEditItem(m_current)) StartEdit(m_current);
  } else {
    CDragListBox::OnKeyDown(key, repeat, flags);
  }
}

LRESULT CListBoxEx::OnSysKey(WPARAM key, LPARAM) {
  // Alt with an arrow: Left and Up move the row up, Right and Down move it down.
  const int selected = SelectedRow();
  if (selected >= 0) m_current = selected;
  if (m_dragAllowed && (key == VK_LEFT || key == VK_UP)) {
    MoveUp(m_current);
    return 0;
  }
  if (m_dragAllowed && (key == VK_RIGHT || key == VK_DOWN)) {
    MoveDown(m_current);
    return 0;
  }
  // Other Alt combinations keep their system meaning, such as Alt+F4.
  return Default();
}

LRESULT CListBoxEx::OnInPlaceCtrlMsg(WPARAM, LPARAM lParam) {
  const auto* report = reinterpret_cast<const InPlaceCtrlMsg*>(lParam);
  if (report == nullptr) return 1;
  const int row = m_editIndex;
  switch (report->code) {
    case IPC_KEY:
      if (report->value == VK_ESCAPE) {
        OnEndEdit(row, TRUE);
        EndEdit(TRUE);
      } else {
        // OnEndEdit runs before EndEdit, while the edit still shows its text and m_editIndex is
        // still set. Its FALSE is inverted into a cancel.
        EndEdit(!OnEndEdit(row, FALSE));
      }
      return 1;
    case IPC_BUTTON:
      OnBrowse(row);
      return 0;
    case IPC_FOCUSLOST: {
      // For a lost focus the value is the window that receives it. Moving between the edit and its
      // browse button does not end the edit; going anywhere else accepts it, subject to OnEndEdit.
      const HWND to = reinterpret_cast<HWND>(report->value);
      if (to != nullptr &&
          ((m_edit != nullptr && to == m_edit->m_hWnd) || (m_button != nullptr && to == m_button->m_hWnd)))
        return 0;
      if (m_editIndex != -1) EndEdit(!OnEndEdit(row, FALSE));
      return 1;
    }
    default:
      return 1;
  }
}

// ---------------------------------------------------------------- CListBoxExBuddy

BEGIN_MESSAGE_MAP(CListBoxExBuddy, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_NOTIFY_RANGE(TTN_NEEDTEXTA, 1, CListBoxExBuddy::kButtons, &CListBoxExBuddy::OnNeedText)
END_MESSAGE_MAP()

BOOL CListBoxExBuddy::Create(LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The class has no background brush, as OnPaint fills the whole client area itself.
  const char* windowClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return CreateAttached(0, windowClass, title, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

int CListBoxExBuddy::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_strip.Attach(static_cast<HBITMAP>(::LoadImage(ZEBHeader::ComponentModule(), MAKEINTRESOURCE(m_stripId),
                                                  IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS)));
  m_tips.Create(this, 0);
  // The tools are added with rectangles that are still empty; Layout then sets the real ones, so
  // it has to come after this loop. The text callback makes the tooltip ask OnNeedText, with ids 1
  // to 4.
  for (int i = 0; i < kButtons; ++i)
    m_tips.AddTool(this, LPSTR_TEXTCALLBACK, &m_buttons[i], static_cast<UINT_PTR>(i + 1));
  CRect client;
  GetClientRect(&client);
  Layout(client.Width(), client.Height());
  return 0;
}

// Right-aligns the strip and centres it vertically. In a bar of 300 x 24 the top is 2, the strip
// begins at 300 - 88 = 212, the first button spans 212 to 234 and the last 278 to 300.
void CListBoxExBuddy::Layout(int cx, int cy) {
  const int top = (cy - kBuddyHeight) / 2;
  for (int i = 0; i < kButtons; ++i) {
    m_buttons[i] =
        CRect(cx - kBuddyStrip + kBuddyGlyph * i, top, cx - kBuddyStrip + kBuddyGlyph * (i + 1), top + kBuddyHeight);
    if (m_tips.m_hWnd != nullptr) m_tips.SetToolRect(this, static_cast<UINT_PTR>(i + 1), &m_buttons[i]);
  }
}

void CListBoxExBuddy::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout(cx, cy);
}

// Claims the erasing as done, which avoids a flash of background before OnPaint covers everything.
BOOL CListBoxExBuddy::OnEraseBkgnd(CDC*) { return TRUE; }

// The bar is composed in a memory bitmap and copied to the window in one step, so no half-drawn
// state shows.
void CListBoxExBuddy::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CDC memory;
  memory.CreateCompatibleDC(&paint);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
  CBitmap* oldCanvas = memory.SelectObject(&canvas);
  ::FillRect(memory.GetSafeHdc(), &client, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  std::string title;
  GetWindowText(title);
  HGDIOBJ oldFont = ::SelectObject(memory.GetSafeHdc(), ::GetStockObject(DEFAULT_GUI_FONT));
  memory.SetBkMode(TRANSPARENT);
  memory.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  CRect text(client.left + 2, client.top, m_buttons[0].left, client.bottom);
  memory.DrawText(title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  ::SelectObject(memory.GetSafeHdc(), oldFont);
  // Without a strip bitmap the title and the button edges are still drawn.
  if (m_strip.GetSafeHandle() != nullptr) {
    CDC glyphs;
    glyphs.CreateCompatibleDC(&paint);
    HGDIOBJ oldStrip = ::SelectObject(glyphs.GetSafeHdc(), m_strip.GetSafeHandle());
    memory.BitBlt(m_buttons[0].left, m_buttons[0].top, kBuddyStrip, kBuddyHeight, &glyphs, 0, 0, SRCCOPY);
    ::SelectObject(glyphs.GetSafeHdc(), oldStrip);
  }
  if (m_hot != kNone) {
    CRect edge = m_buttons[m_hot];
    memory.DrawEdge(&edge, m_pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  }
  paint.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  // The canvas is destroyed before the memory DC, and a bitmap still selected into a DC cannot be
  // deleted, so it is taken out here.
  memory.SelectObject(oldCanvas);
}

int CListBoxExBuddy::ButtonAt(CPoint point) const {
  for (int i = 0; i < kButtons; ++i) {
    if (m_buttons[i].PtInRect(point)) return i;
  }
  // kNone is 4, one past the last button, so a result must be compared with it before it indexes
  // m_buttons.
  return kNone;
}

void CListBoxExBuddy::InvalidateButton(int button) {
  if (button != kNone) InvalidateRect(&m_buttons[button], FALSE);
}

void CListBoxExBuddy::OnMouseMove(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  const int button = client.PtInRect(point) ? ButtonAt(point) : kNone;
  // While a button is held down it stays the hot one, wherever the mouse goes, because OnLButtonUp
  // compares against it.
  if (m_pressed || button == m_hot) return;
  InvalidateButton(m_hot);
  m_hot = button;
  InvalidateButton(m_hot);
}

void CListBoxExBuddy::OnLButtonDown(UINT, CPoint point) {
  const int button = ButtonAt(point);
  if (button == kNone) return;
  InvalidateButton(m_hot);
  m_hot = button;
  m_pressed = TRUE;
  // With the mouse captured, the release arrives here even when it happens outside the bar.
  SetCapture();
  InvalidateButton(m_hot);
}

void CListBoxExBuddy::OnLButtonUp(UINT, CPoint point) {
  if (!m_pressed) return;
  const int pressed = m_hot;
  // The action runs only when the mouse is released over the button that was pressed; dragging off
  // it first cancels the click.
  if (ButtonAt(point) == pressed) RunAction(pressed);
  m_pressed = FALSE;
  // The action may have moved the capture elsewhere, so it is released only if this window still
  // holds it.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  InvalidateButton(pressed);
}

void CListBoxExBuddy::RunAction(int button) {
  if (m_list == nullptr || m_list->m_hWnd == nullptr) return;
  int selected = m_list->GetCurSel();
  if (selected >= 0 && m_list->GetSel(selected) <= 0) selected = -1;
  switch (button) {
    case 0:
      m_list->StartEditNew();
      break;
    case 1: {
      if (selected < 0) break;
      // The hook runs before the deletion, while the row's text and data can still be read.
      m_list->OnDeleteItem(selected);
      m_list->DeleteString(static_cast<UINT>(selected));
      const int count = m_list->GetCount();
      if (count > 0) {
        // The row that moved up into the gap is selected, or the new last one: of 3 rows, deleting
        // row 1 selects 1 again, and deleting row 2 also selects 1.
        const int next = selected < count ? selected : count - 1;
        m_list->SetSel(-1, FALSE);
        m_list->SetSel(next, TRUE);
        m_list->SetCaretIndex(next);
      }
      break;
    }
    case 2:
      if (selected >= 0) m_list->MoveUp(selected);
      break;
    case 3:
      if (selected >= 0) m_list->MoveDown(selected);
      break;
    default:
      break;
  }
}

void CListBoxExBuddy::OnNeedText(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
  const UINT_PTR id = header->idFrom;
  // Id 1 gives "New" and id 4 "Move Down". The texts are static, so the pointer stays valid after
  // the return; the cast is needed because lpszText is not const.
  if (id >= 1 && id <= static_cast<UINT_PTR>(kButtons)) info->lpszText = const_cast<char*>(kBuddyTips[id - 1]);
  if (result != nullptr) *result = 0;
}

}  // namespace MfcExt
