/*
 * Joins the cell grid to a model, to two scroll adjusts and to a controller that turns input into
 * cursor moves, scrolling and edits. The view takes its limits, sizes, texts and drawing from the
 * model and repaints when the model reports a change. Scrolling goes round through the adjust: the
 * view writes a position there and moves when the adjust reports it back. Return or Escape in the
 * edit field travels as WM_NOTIFY to the view, from there to its client, and ends in the
 * controller's EndEdit. A second controller reads typed text as an address and passes the matching
 * cell to its own client.
 */
#include "framework/controls/ArrayWnd2.h"

#include <cstring>

#include "framework/controls/Validator.h"

namespace {
// Cell and editor texts are read into this many characters.
constexpr unsigned kArrayWnd2TextSize = 128;
// WM_GETDLGCODE of the editor's edit field: every key, its selection, characters and arrows.
constexpr UINT kRetEditDlgCode = 141;

// One notification header shared by every edit field.
NMHDR g_retEditHeader{};
}  // namespace

// ---------------------------------------------------------------- CRetEdit

BEGIN_MESSAGE_MAP(CRetEdit, CEdit)
ON_WM_GETDLGCODE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

UINT CRetEdit::OnGetDlgCode() { return kRetEditDlgCode; }

// Tab, Return and Escape become notifications and never reach CEdit; other keys keep their normal
// handling. With a target set, the message carries m_ident and goes straight to that window;
// otherwise it goes to the field's parent with the field's own control id.
void CRetEdit::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  int code = 0;
  switch (key) {
    case VK_TAB:
      code = NotifyTab;
      break;
    case VK_RETURN:
      code = NotifyReturn;
      break;
    case VK_ESCAPE:
      code = NotifyEscape;
      break;
    default:
      CEdit::OnKeyDown(key, repeat, flags);
      return;
  }
  const UINT id = static_cast<UINT>(GetDlgCtrlID());
  // A static header is enough because SendMessage returns only after the receiver has finished
  // with it.
  g_retEditHeader.hwndFrom = m_hWnd;
  g_retEditHeader.idFrom = id;
  g_retEditHeader.code = static_cast<UINT>(code);
  if (m_hTarget)
    ::SendMessage(m_hTarget, WM_NOTIFY, m_ident, reinterpret_cast<LPARAM>(&g_retEditHeader));
  else
    ::SendMessage(::GetParent(m_hWnd), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&g_retEditHeader));
}

// ---------------------------------------------------------------- CArrayWnd2

BEGIN_MESSAGE_MAP(CArrayWnd2, CArrayWnd)
ON_NOTIFY(CRetEdit::NotifyEscape, CArrayWnd2::ClientNotifyId, &CArrayWnd2::OnEditEscape)
ON_NOTIFY(CRetEdit::NotifyReturn, CArrayWnd2::ClientNotifyId, &CArrayWnd2::OnEditReturn)
END_MESSAGE_MAP()

CArrayWnd2::CArrayWnd2() {
  m_modelObserver.owner = this;
  // The base starts with the row-name bit set in its style, so it has to be cleared here.
  SetRowName(0);
}

// The model and the adjusts hold plain pointers to this object, so it must leave their observer
// lists before it goes.
CArrayWnd2::~CArrayWnd2() {
  if (m_pModel) m_pModel->RemoveObserver(&m_modelObserver);
  if (m_pHAdjust) m_pHAdjust->RemoveObserver(static_cast<IObserver_HAdjust*>(this));
  if (m_pVAdjust) m_pVAdjust->RemoveObserver(static_cast<IObserver_VAdjust*>(this));
  // The edit field belongs to the base's editor, which is destroyed later than m_retEdit, so the
  // field gets its own window procedure back first.
  if (m_retEdit.m_hWnd && ::IsWindow(m_retEdit.m_hWnd)) m_retEdit.UnsubclassWindow();
}

// The pointer is stored before the refresh because OnChanged_Model ignores a sender other than
// m_pModel. Hint 0 then loads the new limits. A null model only detaches: limits and cursor keep
// their last values.
void CArrayWnd2::SetModel(CArrayModel* model) {
  if (m_pModel) m_pModel->RemoveObserver(&m_modelObserver);
  m_pModel = model;
  if (!model) return;
  model->AddObserver(&m_modelObserver);
  OnChanged_Model(0, 0, model);
}

// With a client the edit field reports to this window under ClientNotifyId; without one it falls
// back to notifying its parent.
void CArrayWnd2::SetCtrlClient(ICtrlClient* client) {
  m_pCtrlClient = client;
  if (client)
    m_retEdit.SetIdent(ClientNotifyId, m_hWnd);
  else
    m_retEdit.SetIdent(0, nullptr);
}

void CArrayWnd2::SetHAdjust(CAdjust* adjust) {
  if (m_pHAdjust) m_pHAdjust->RemoveObserver(static_cast<IObserver_HAdjust*>(this));
  m_pHAdjust = adjust;
  if (!adjust) return;
  adjust->AddObserver(static_cast<IObserver_HAdjust*>(this));
  OnChanged_HAdjust(CAdjust::HintVal, adjust->GetVal(), adjust);
}

// After registering, the adjust's present value is fed through the normal change handler, so the
// grid takes over a position that was set earlier.
void CArrayWnd2::SetVAdjust(CAdjust* adjust) {
  if (m_pVAdjust) m_pVAdjust->RemoveObserver(static_cast<IObserver_VAdjust*>(this));
  m_pVAdjust = adjust;
  if (!adjust) return;
  adjust->AddObserver(static_cast<IObserver_VAdjust*>(this));
  OnChanged_VAdjust(CAdjust::HintVal, adjust->GetVal(), adjust);
}

// Without a model a cell has no size, no text and no drawing, and it cannot be edited.
int CArrayWnd2::GetCellWidth(unsigned column) {
  return m_pModel ? static_cast<int>(m_pModel->GetCellWidth(column)) : 0;
}

int CArrayWnd2::GetCellHeight(unsigned row) { return m_pModel ? static_cast<int>(m_pModel->GetCellHeight(row)) : 0; }

void CArrayWnd2::DrawCell(HDC dc, unsigned row, unsigned column, RECT* rect) {
  if (m_pModel) m_pModel->DrawCell(dc, row, column, rect);
}

int CArrayWnd2::GetCellText(unsigned row, unsigned column, char* text, unsigned size) {
  return m_pModel ? m_pModel->GetCellText(row, column, text, static_cast<int>(size)) : 0;
}

int CArrayWnd2::CanEditCell(unsigned row, unsigned column) { return m_pModel ? m_pModel->CanEditCell(row, column) : 0; }

void CArrayWnd2::HScroll(unsigned column) {
  if (m_pHAdjust) m_pHAdjust->SetVal(column);
}

// Nothing scrolls here directly: the move happens in OnChanged_VAdjust. Without an adjust the call
// has no effect.
void CArrayWnd2::VScroll(unsigned row) {
  if (m_pVAdjust) m_pVAdjust->SetVal(row);
}

// The editor is a combo box whose first child is its edit field. That field is subclassed once, so
// that CRetEdit sees the keys before the combo box's own edit code does.
void CArrayWnd2::OnRealize() {
  HWND edit = GetEditor().m_hWnd ? ::GetWindow(GetEditor().m_hWnd, GW_CHILD) : nullptr;
  if (edit && !m_retEdit.m_hWnd) m_retEdit.SubclassWindow(edit);
  // A client set before the window existed targets the window now.
  if (m_pCtrlClient) m_retEdit.SetIdent(ClientNotifyId, m_hWnd);
}

int CArrayWnd2::ProcessKey(unsigned key, tagMODIFIER modifiers) {
  return m_pCtrl ? m_pCtrl->TranslateAcceleratorA(key, static_cast<int>(modifiers)) : 0;
}

int CArrayWnd2::ProcessMouse(POINT point, tagMOUSEEVT event, unsigned flags) {
  return m_pCtrl ? m_pCtrl->TranslateMouse(point, event, static_cast<int>(flags)) : 0;
}

// Hint 0 reloads limits and layout, hint 1 only repaints, hint 2 carries a new background colour
// in param, and higher hints are ignored.
void CArrayWnd2::OnChanged_Model(unsigned hint, intptr_t param, IModel* model) {
  if (model != m_pModel || !m_pModel) return;
  if (hint > 2) return;
  if (hint == 0) {
    ULONG minRow = 0, minCol = 0, maxRow = 0, maxCol = 0;
    m_pModel->GetMinCell(minRow, minCol);
    m_pModel->GetMaxCell(maxRow, maxCol);
    SetMinRow(minRow);
    SetMinCol(minCol);
    SetMaxCol(maxCol);
    SetMaxRow(maxRow);
    auto clamp = [](unsigned v, unsigned lo, unsigned hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The first displayed cell and the cursor are pulled into the new limits. With rows 10 to 50,
    // a display row of 0 becomes 10 and one of 80 becomes 50.
    SetDisplay(clamp(GetDisplayRow(), minRow, maxRow), clamp(GetDisplayCol(), minCol, maxCol));
    SetCurCell(clamp(GetCurRow(), minRow, maxRow), clamp(GetCurCol(), minCol, maxCol));
    if (IsRealize() && m_hWnd) {
      RECT client{};
      GetClientRect(&client);
      RecalcLayout(&client);
    }
  } else if (hint == 2) {
    SetBackground(static_cast<COLORREF>(param));
  }
  if (IsRealize() && m_hWnd) Invalidate();
}

void CArrayWnd2::OnChanged_VAdjust(unsigned hint, intptr_t, IModel* model) {
  if (model != m_pVAdjust || !m_pVAdjust || hint != CAdjust::HintVal) return;
  // The comparison stops a second scroll when the grid already stands at the adjust's value.
  if (m_pVAdjust->GetVal() != GetDisplayRow()) DoVScroll(m_pVAdjust->GetVal());
}

// The two codes are matched without looking at the sender's id, so they are also handled when they
// arrive under another control id. Tab and other notifications go on to the base class.
BOOL CArrayWnd2::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header) {
    const int code = static_cast<int>(header->code);
    if (code == CRetEdit::NotifyEscape || code == CRetEdit::NotifyReturn) {
      if (code == CRetEdit::NotifyEscape)
        OnEditEscape(const_cast<NMHDR*>(header), result);
      else
        OnEditReturn(const_cast<NMHDR*>(header), result);
      return TRUE;
    }
  }
  return CArrayWnd::OnNotify(wParam, lParam, result);
}

// The second argument tells the client how to end the edit: 0 here discards the input, 1 in
// OnEditReturn commits it.
void CArrayWnd2::OnEditEscape(NMHDR*, LRESULT* result) {
  if (m_pCtrlClient) m_pCtrlClient->Notify(0, 0, static_cast<ICtrl*>(this));
  if (result) *result = 1;
}

void CArrayWnd2::OnEditReturn(NMHDR*, LRESULT* result) {
  if (m_pCtrlClient) m_pCtrlClient->Notify(0, 1, static_cast<ICtrl*>(this));
  if (result) *result = 1;
}

// ---------------------------------------------------------------- CArrayWndCtrl

void CArrayWndCtrl::SetView(CArrayWnd2* view) {
  m_pView = view;
  if (view) view->SetCtrl(this);
}

unsigned CArrayWndCtrl::GetCurCol() const { return m_pView ? m_pView->GetCurCol() : 0; }

unsigned CArrayWndCtrl::GetCurRow() const { return m_pView ? m_pView->GetCurRow() : 0; }

// Counts only fully displayed cells: a row or column cut off at the edge is reported as not
// visible.
int CArrayWndCtrl::IsVisible(unsigned row, unsigned column) const {
  if (!m_pView) return 0;
  return row >= m_pView->GetDisplayRow() && row <= m_pView->GetMaxDisplayRow() && column >= m_pView->GetDisplayCol() &&
                 column <= m_pView->GetMaxDisplayCol()
             ? 1
             : 0;
}

int CArrayWndCtrl::Apply(unsigned row, unsigned column, const char* text) {
  return m_pModel ? m_pModel->Apply(row, column, text) : 0;
}

// The cursor must already stand on this cell, because EndEdit writes to the cursor's cell and not
// to the one given here. Returns 0 without touching the editor when the model refuses the edit.
int CArrayWndCtrl::EditCell(unsigned row, unsigned column) {
  if (!m_pView || !m_pModel || !m_pModel->CanEditCell(row, column)) return 0;
  CArrayWnd2& view = *m_pView;
  view.SetCtrlClient(this);
  CHistoryWnd& editor = view.GetEditor();
  editor.SetHistory(&view.GetInputHistory());
  char text[kArrayWnd2TextSize] = "";
  // A failed read starts the edit with empty text. The terminator set afterwards limits the text
  // to 127 characters.
  if (!m_pModel->GetCellText(row, column, text, sizeof text)) text[0] = '\0';
  text[sizeof text - 1] = '\0';
  editor.SetText(text);
  view.SetEditCellFlag(1);
  view.MoveEditWnd();
  if (editor.m_hWnd) {
    editor.SetFocus();
    // The cell's text selected whole: what the user types replaces it.
    editor.SetEditSel(0, -1);
  }
  return 1;
}

// Returns 0 when no cell is being edited, so callers may use it without asking first. The text is
// read before the editor is hidden.
int CArrayWndCtrl::EndEdit(int commit) {
  if (!m_pView || !m_pView->IsEditCell()) return 0;
  CArrayWnd2& view = *m_pView;
  CHistoryWnd& editor = view.GetEditor();
  char text[kArrayWnd2TextSize] = "";
  if (editor.m_hWnd) editor.GetText(text, sizeof text);
  text[sizeof text - 1] = '\0';
  if (commit) {
    // Refused input leaves the editor open with its text, so the user can correct it or press
    // Escape. The client and the history stay attached for that reason.
    if (!Apply(view.GetCurRow(), view.GetCurCol(), text)) {
      view.SetInputRefused(1);
      view.ShowCursor();
      MessageBeep(MB_OK);
      return 0;
    }
    editor.Commit();
    view.HideEditWnd();
    view.SetEditCellFlag(0);
  } else {
    // Cancelling after a refusal still calls Commit on the editor before the refused flag is
    // cleared.
    if (view.IsInputRefused()) editor.Commit();
    view.HideEditWnd();
    view.SetEditCellFlag(0);
    view.SetInputRefused(0);
  }
  // The grid takes the focus back only if it is still on the grid or one of its children; a focus
  // the user has moved elsewhere is left there.
  const HWND focus = ::GetFocus();
  if (view.m_hWnd && focus && (focus == view.m_hWnd || ::IsChild(view.m_hWnd, focus))) view.SetFocus(1);
  view.SetCtrlClient(nullptr);
  editor.SetHistory(nullptr);
  return 1;
}

// A result of 1 means the key is used up. During an edit only Return and Escape are taken, and
// Return counts as used even if the input is refused; all other keys are left to the editor.
int CArrayWndCtrl::TranslateAcceleratorA(unsigned key, int modifier) {
  if (!m_pView) return 0;
  CArrayWnd2& view = *m_pView;
  if (view.IsEditCell() || view.IsEditRowName()) {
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
      EditCell(view.GetCurRow(), view.GetCurCol());
      return 1;
    case VK_PRIOR: {
      // The page is one less than the number of full rows, so one row stays in view. With rows 20
      // to 29 shown the page is 9 and the new first row is 11.
      const unsigned page = view.GetMaxDisplayRow() - view.GetDisplayRow();
      const unsigned first = view.GetDisplayRow();
      // Comparing the distance to the minimum keeps the unsigned subtraction from wrapping: from
      // first row 5 with page 9 and minimum 0 the view goes to row 0.
      view.VScroll(first - view.GetMinRow() > page ? first - page : view.GetMinRow());
      view.MoveCursorRel(-static_cast<int>(page), 0);
      return 1;
    }
    case VK_NEXT: {
      const unsigned page = view.GetMaxDisplayRow() - view.GetDisplayRow();
      const unsigned before = view.GetDisplayRow();
      const unsigned maxRow = view.GetMaxRow();
      unsigned first = view.GetMaxDisplayRow();
      // Normally the last full row becomes the first. If less than a page remains, the view stops
      // with the maximum at the bottom: rows 20 to 29 with maximum 35 lead to first row 26, not
      // 29. A grid shorter than a page starts at its minimum.
      if (maxRow - view.GetMaxDisplayRow() < page)
        first = maxRow - view.GetMinRow() > page ? maxRow - page : view.GetMinRow();
      view.VScroll(first);
      // The cursor follows only if the view really moved, and by the page size measured after the
      // scroll, which can differ when row heights do.
      if (view.GetDisplayRow() != before)
        view.MoveCursorRel(static_cast<int>(view.GetMaxDisplayRow() - view.GetDisplayRow()), 0);
      return 1;
    }
    case VK_END:
      // Only Ctrl alone selects the whole grid; any other modifier value acts within the row.
      if (modifier == MODIFIER_CTRL)
        view.MoveCursorEnd();
      else
        view.MoveCursorLineEnd();
      return 1;
    case VK_HOME:
      if (modifier == MODIFIER_CTRL)
        view.MoveCursorHome();
      else
        view.MoveCursorPos1();
      return 1;
    case VK_LEFT:
      view.MoveCursorRel(0, -1);
      return 1;
    case VK_RIGHT:
      view.MoveCursorRel(0, 1);
      return 1;
    case VK_UP:
      view.MoveCursorRel(-1, 0);
      return 1;
    case VK_DOWN:
      view.MoveCursorRel(1, 0);
      return 1;
    default:
      return 0;
  }
}

int CArrayWndCtrl::TranslateMouse(POINT point, tagMOUSEEVT event, int) {
  if (!m_pView) return 0;
  CArrayWnd2& view = *m_pView;
  unsigned row = 0, column = 0;
  switch (event) {
    case MOUSEEVT_LBUTTONDOWN:
      if (view.Pnt2Cell(point, &row, &column)) {
        // A click on a cell discards an open edit before the cursor leaves the edited cell. A
        // click outside the cells keeps the edit but still gives the grid the focus.
        EndEdit(0);
        view.MoveCursor(row, column);
      }
      view.SetFocus(1);
      return 1;
    case MOUSEEVT_LBUTTONDBLCLK:
      if (!view.Pnt2Cell(point, &row, &column)) return 0;
      if (view.IsEditCell()) {
        view.MoveCursor(row, column);
      } else {
        // The cursor goes first, since a later commit writes to the cursor's cell.
        view.MoveCursor(row, column);
        EditCell(row, column);
      }
      return 1;
    default:
      return 0;
  }
}

void CArrayWndCtrl::Notify(unsigned code, intptr_t param, ICtrl*) {
  if (code == 0) EndEdit(param != 0 ? 1 : 0);
}

// ---------------------------------------------------------------- CAdrCtrl

CAdrCtrl::CAdrCtrl(const CAdrCtrl& other) : CArrayWndCtrl(other), IObserver_VAdjust() {
  m_pVAdjust = other.m_pVAdjust;
  m_pSite = other.m_pSite;
  // Each copy holds its own reference to the site, which its destructor releases.
  if (m_pSite) m_pSite->AddRef();
}

CAdrCtrl& CAdrCtrl::operator=(const CAdrCtrl& other) {
  if (this == &other) return *this;
  CArrayWndCtrl::operator=(other);
  m_pVAdjust = other.m_pVAdjust;
  // SetClientSite releases the site held so far and takes a reference to the new one.
  SetClientSite(other.m_pSite);
  return *this;
}

CAdrCtrl::~CAdrCtrl() {
  if (m_pVAdjust) m_pVAdjust->RemoveObserver(static_cast<IObserver_VAdjust*>(this));
  if (m_pSite) m_pSite->Release();
  m_pSite = nullptr;
}

void CAdrCtrl::SetVAdjust(CAdjust* adjust) {
  if (m_pVAdjust) m_pVAdjust->RemoveObserver(static_cast<IObserver_VAdjust*>(this));
  m_pVAdjust = adjust;
  if (!adjust) return;
  adjust->AddObserver(static_cast<IObserver_VAdjust*>(this));
  OnChanged_VAdjust(CAdjust::HintVal, adjust->GetVal(), adjust);
}

void CAdrCtrl::SetClientSite(IUnknown* site) {
  // AddRef comes before Release so that setting the same site again cannot drop its last
  // reference.
  if (site) site->AddRef();
  if (m_pSite) m_pSite->Release();
  m_pSite = site;
}

// Tells an address model which rows are about to be shown. Limits and page size count as well as
// the position, so HintInfo is handled too; models of other kinds are skipped.
void CAdrCtrl::OnChanged_VAdjust(unsigned hint, intptr_t, IModel* model) {
  if (model != m_pVAdjust || !m_pVAdjust || !m_pModel) return;
  if (hint != CAdjust::HintVal && hint != CAdjust::HintInfo) return;
  auto* adr = dynamic_cast<CAdrModel*>(m_pModel);
  if (!adr) return;
  const uint32_t first = m_pVAdjust->GetVal();
  uint32_t minimum = 0, maximum = 0, page = 0;
  m_pVAdjust->GetInfo(minimum, maximum, page);
  // One row beyond the page is included, capped at the maximum. First 100 and page 20 give 121;
  // with maximum 115 the distance 15 is within the page and the result is 115. The cap also
  // replaces a sum that wrapped.
  uint32_t last = first + page + 1;
  if (maximum < first || maximum - first <= page) last = maximum;
  adr->CacheHint(first, 0, last, 0);
}

// The typed text is an address to go to, so row and column are ignored and the model's contents
// are not changed. A result of 0 means the text was not accepted.
int CAdrCtrl::Apply(unsigned, unsigned, const char* text) {
  auto* adr = dynamic_cast<CAdrModel*>(m_pModel);
  if (!adr || !text) return 0;
  CValidator validator;
  validator.SetClientSite(m_pSite);
  unsigned char value[4] = {};
  // Only a complete conversion to a 32-bit value counts; its four bytes are then copied into the
  // address.
  if (validator.Str2Val(BASICTYPE_UINT32, value, text, nullptr) != CONVRES_CONVERTED) return 0;
  ULONG address = 0;
  std::memcpy(&address, value, sizeof value);
  if (address < adr->GetMinAdr() || address > adr->GetMaxAdr()) return 0;
  adr->AlignAdr(address);
  ULONG cell[2] = {0, 0};
  adr->Adr2Cell(cell[0], cell[1], address);
  unsigned record[2] = {static_cast<unsigned>(cell[0]), static_cast<unsigned>(cell[1])};
  // The client gets a pointer to the two cell numbers in place of the 0 or 1 used for ending an
  // edit. The record lives on the stack, so it must be read during the call. Without a client the
  // address is still accepted.
  if (m_pCtrlClient) m_pCtrlClient->Notify(0, reinterpret_cast<intptr_t>(record), this);
  return 1;
}
