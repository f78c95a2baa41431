/*
 * Implements the main window framework of a document application: frames that lay out toolbars,
 * status bars and dialog bars around a view, and documents that keep a list of their views. A
 * template opens a document by making document, frame and view in turn, then lets the document's
 * answer to new or open decide whether they stay. Commands travel from a bar to its frame, then to
 * the active view, its document, the frame itself and the application. After a command the frame
 * posts one idle message, and its handling asks each visible bar to refresh its items along the
 * same route. Layout runs whenever a frame is created or resized or a bar is shown or hidden, and
 * gives the view what the bars leave.
 */
#include "platform/ui/Frame.h"

#include <algorithm>

#include "platform/core/Module.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiInternal.h"

namespace {

std::string StringOf(HINSTANCE module, UINT id) {
  std::string text;
  platform::LoadStringText(module, id, text);
  return text;
}

// The rectangle starts zeroed, so a failed call yields an empty area rather than stray values.
RECT ClientRect(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return r;
}

}  // namespace

// ---- RepositionBars ----

void CWnd::RepositionBars(UINT first, UINT last, UINT leftOver, UINT flags, RECT* clientOut, const RECT* bounds) {
  // Bars are cut from this area one after another, and what remains goes to the leftOver child.
  // With a 400 pixel high client area, a 20 pixel menu, a 26 pixel toolbar on top and a 22 pixel
  // status bar below, top moves from 0 to 20 to 46 and bottom from 400 to 378, leaving 332 pixels.
  RECT area = bounds ? *bounds : ClientRect(m_hWnd);
  // The menu bar takes its height out of the client area, so the bars start below it. A caller
  // that passes its own bounds must already have allowed for that.
  if (bounds == nullptr) area.top += platform::ui::MenuBarHeight(m_hWnd);
  std::vector<CControlBar*> bars;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const auto id = static_cast<UINT>(::GetDlgCtrlID(child));
    // The leftOver child is skipped here because it is sized last, from what the bars did not use.
    if (id < first || id > last || id == leftOver) continue;
    // The bar's own visibility: the frame may not be shown yet.
    if (auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(child)); bar && (bar->GetStyle() & WS_VISIBLE))
      bars.push_back(bar);
  }
  const int width = area.right - area.left;
  // Top bars in the order they were made, bottom bars likewise from the bottom edge.
  for (CControlBar* bar : bars) {
    const int h = bar->BarHeight();
    if (bar->GetBarStyle() & CBRS_ALIGN_BOTTOM) {
      // A query does the same arithmetic but moves nothing, so the caller learns the remaining
      // area without any change on screen.
      if (flags != reposQuery) bar->MoveWindow(area.left, area.bottom - h, width, h);
      area.bottom -= h;
    } else {
      if (flags != reposQuery) bar->MoveWindow(area.left, area.top, width, h);
      area.top += h;
    }
  }
  // Bars taller than the window would turn the area inside out; it is held at zero height so that
  // no negative height reaches MoveWindow.
  if (area.bottom < area.top) area.bottom = area.top;
  if (clientOut) *clientOut = area;
  if (flags == reposQuery) return;
  if (HWND rest = ::GetDlgItem(m_hWnd, static_cast<int>(leftOver)))
    ::MoveWindow(rest, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  // The children are collected before any message is sent, so a handler that changes the sibling
  // order cannot disturb the walk. Bars are left out, having been placed above.
  std::vector<HWND> others;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
    if (dynamic_cast<CControlBar*>(FromHandlePermanent(child)) == nullptr) others.push_back(child);
  for (HWND child : others) ::SendMessage(child, WM_SIZEPARENT, 0, 0);
}

// ---- CControlBar ----

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Commands of the bar's controls that the bar does not handle go to the frame, as menu
  // commands do.
  if (message == WM_COMMAND) {
    // The bar's own handlers come first, and what they take never reaches the frame. Both outcomes
    // return here, so the control's default processing does not see the command.
    if (OnCommand(wParam, lParam)) return 0;
    if (HWND owner = ::GetParent(m_hWnd)) return ::SendMessage(owner, WM_COMMAND, wParam, lParam);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- CToolBar ----

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, {0, 0, 0, 0}, id); }

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, RECT, UINT id) {
  if (parent == nullptr) return FALSE;
  // Only these bar bits are kept for layout and tips. They are not window styles, which is why the
  // window style below is built separately from the visible and disabled bits.
  m_dwStyle = style & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
  const DWORD windowStyle = (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD | ctrlStyle;
  // The bar is made with no size; RepositionBars gives it one at the frame's next layout.
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, "", windowStyle, 0, 0, 0, 0, parent->GetSafeHwnd(), id)) return FALSE;
  // The common control needs the structure size before any button is added, so this must come
  // ahead of SetButtons and LoadToolBar.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
  return TRUE;
}

// The return address identifies the module that called, whose resources are then searched.
// Inlining would make it the address of some outer caller, possibly in another module, so the
// attribute must stay.
__attribute__((noinline)) BOOL CToolBar::LoadToolBar(UINT id) {
  return LoadToolBar(MAKEINTRESOURCE(id), platform::ModuleFromAddress(__builtin_return_address(0)));
}

// Reads a toolbar resource as 16-bit words: a version that must be 1, the image width, the image
// height, the number of items, then one command id per item. The bitmap with the same name
// supplies the pictures. Returns FALSE before changing anything when the resource is absent or too
// short.
BOOL CToolBar::LoadToolBar(LPCSTR name, HINSTANCE module) {
  HRSRC found = FindResource(module, name, RT_TOOLBAR);
  if (found == nullptr) return FALSE;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  // Assembles each word from two bytes, low byte first, so the data needs no particular alignment.
  // It must not be called before the null and size checks below have passed for the index used.
  const auto word = [&](DWORD i) { return static_cast<WORD>(data[2 * i] | (data[2 * i + 1] << 8)); };
  if (data == nullptr || size < 8 || word(0) != 1) return FALSE;
  const WORD count = word(3);
  // The four header words take 8 bytes and each id 2 more, so three items need at least 14 bytes.
  if (size < 8u + 2u * count) return FALSE;
  m_buttonSize = {word(1), word(2)};
  std::vector<UINT> ids;
  for (WORD i = 0; i < count; ++i) ids.push_back(word(4 + i));
  // The image list is made once. A later load replaces buttons and sizes but keeps the first
  // pictures.
  if (m_images == nullptr) {
    m_images = ImageList_Create(m_buttonSize.cx, m_buttonSize.cy, ILC_COLOR24 | ILC_MASK, count, 0);
    if (HBITMAP bitmap = LoadBitmap(module, name)) {
      // Light grey pixels in the bitmap become transparent. The list takes its own copy of the
      // image, so the bitmap can be deleted straight after.
      ImageList_AddMasked(m_images, bitmap, RGB(192, 192, 192));
      DeleteObject(bitmap);
    }
    SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_images));
  }
  // Each button gets 7 pixels more than its image in both directions: a 16 by 15 image makes a 23
  // by 22 button. BarHeight counts the same 7, so the two must change together.
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(static_cast<WORD>(m_buttonSize.cx + 7), static_cast<WORD>(m_buttonSize.cy + 7)));
  return SetButtons(ids.data(), static_cast<int>(ids.size()));
}

// Replaces the whole button row. An id of 0 makes a separator, and a null ids array makes count
// separators, to be filled in later through other calls.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON b{};
    b.idCommand = static_cast<int>(ids ? ids[i] : 0);
    if (b.idCommand == 0) {
      b.fsStyle = TBSTYLE_SEP;
      // For a separator this field is its width in pixels, not a picture index.
      b.iBitmap = 8;
    } else {
      b.fsStyle = TBSTYLE_BUTTON;
      b.fsState = TBSTATE_ENABLED;
      // Only real buttons use up a picture, so the bitmap holds none for separators. Ids 100, 0,
      // 101 give picture 0, a gap, then picture 1.
      b.iBitmap = image++;
    }
    buttons.push_back(b);
  }
  if (!buttons.empty())
    SendMessage(TB_ADDBUTTONS, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  return TRUE;
}

int CToolBar::GetCount() const { return static_cast<int>(const_cast<CToolBar*>(this)->SendMessage(TB_BUTTONCOUNT)); }

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b{};
  if (!const_cast<CToolBar*>(this)->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b)))
    return 0;
  return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

int CToolBar::CommandToIndex(UINT id) const {
  return static_cast<int>(const_cast<CToolBar*>(this)->SendMessage(TB_COMMANDTOINDEX, id));
}

UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON b{};
  if (!const_cast<CToolBar*>(this)->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b)))
    return 0;
  // Packs style into the low 16 bits and state into the high 16, the layout that SetButtonStyle
  // unpacks. An enabled check button, with style 2 and state 4, comes back as 0x00040002.
  return b.fsStyle | (static_cast<UINT>(b.fsState) << 16);
}

// Changes a button by taking it and its right-hand neighbours off the bar and adding them back in
// order. An index without a button leaves the bar untouched.
void CToolBar::SetButtonStyle(int index, UINT style) {
  TBBUTTON b{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return;
  b.fsStyle = static_cast<BYTE>(style);
  // A zero high half means that the caller gave only a style, so the button keeps its present
  // state. A plain style value therefore does not disable the button by accident.
  b.fsState = static_cast<BYTE>(style >> 16) ? static_cast<BYTE>(style >> 16) : b.fsState;
  SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index));
  // Re-adding at the end would reorder: put the button back where it was.
  std::vector<TBBUTTON> rest;
  // The next button slides into index after each delete, so the same index is read every time.
  // With five buttons and index 2, the changed one is already gone and this loop lifts off old
  // buttons 3 and 4; the bar keeps 0 and 1.
  while (SendMessage(TB_BUTTONCOUNT) > index) {
    TBBUTTON r{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    rest.push_back(r);
    SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index));
  }
  rest.insert(rest.begin(), b);
  SendMessage(TB_ADDBUTTONS, rest.size(), reinterpret_cast<LPARAM>(rest.data()));
}

void CToolBar::GetItemRect(int index, RECT* rect) const {
  const_cast<CToolBar*>(this)->SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

// Image height plus the 7 pixels of button padding and 4 more for the bar itself, so 15 pixel
// images give a bar 26 pixels high. RepositionBars relies on this value instead of asking the
// control.
int CToolBar::BarHeight() const { return m_buttonSize.cy + 7 + 4; }

namespace {

// A toolbar button's update: enabling and checking through the toolbar's messages.
class CToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    // Records that a handler has decided the state of this item. The toolbar messages below find
    // the button by command id, not by position.
    m_bEnableChanged = TRUE;
    m_pOther->SendMessage(TB_ENABLEBUTTON, m_nID, on ? 1 : 0);
  }
  // A toolbar button is either checked or not here, so any nonzero value, including an
  // indeterminate 2, shows as checked.
  void SetCheck(int check) override { m_pOther->SendMessage(TB_CHECKBUTTON, m_nID, check ? 1 : 0); }
  void SetText(LPCSTR) override {}
};

// A status pane's update: enabling shows or hides the text, SetText sets it.
class CStatusCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    // The other style bits are read back and kept, so enabling a pane leaves its border and
    // stretching alone. The pane keeps its text while disabled and shows it again when enabled.
    const UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    bar->SetPaneStyle(static_cast<int>(m_nIndex), on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED));
  }
  // A pane has no check mark, so a checked one is drawn with a raised border instead.
  void SetCheck(int check) override {
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    const UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    bar->SetPaneStyle(static_cast<int>(m_nIndex), check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT));
  }
  void SetText(LPCSTR text) override { static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), text); }
};

}  // namespace

// Offers each button to the target by its command id; the handler found there answers through
// CToolCmdUI, which changes the button on this bar.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CToolCmdUI ui;
  ui.m_pOther = this;
  const int count = GetCount();
  ui.m_nIndexMax = static_cast<UINT>(count);
  for (int i = 0; i < count; ++i) {
    const UINT id = GetItemID(i);
    if (id == ID_SEPARATOR) continue;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_nID = id;
    ui.DoUpdate(target, disableIfNoHandler);
  }
}

// ---- CStatusBar ----

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (parent == nullptr) return FALSE;
  // The bar sits at the bottom unless the top bit is given.
  m_dwStyle = (style & CBRS_ALIGN_TOP) ? CBRS_ALIGN_TOP : CBRS_ALIGN_BOTTOM;
  // Remembered so that SetIndicators can later find the pane strings in the module that created
  // the bar.
  m_module = platform::ModuleFromAddress(__builtin_return_address(0));
  const DWORD windowStyle = (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD;
  return CWnd::CreateEx(0, STATUSCLASSNAME, "", windowStyle, 0, 0, 0, 0, parent->GetSafeHwnd(), id);
}

// Rebuilds the panes from a list of ids. The first pane stretches, separators are borderless, and
// the others are as wide as their string. A count of 0 is accepted and empties the list.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && ids == nullptr)) return FALSE;
  // A pane's text is the string of its id (the idle prompt for the first), which sizes it.
  HINSTANCE module = m_module;
  m_panes.clear();
  CDC* dc = GetDC();
  for (int i = 0; i < count; ++i) {
    Pane p;
    p.id = ids[i];
    if (p.id != ID_SEPARATOR) {
      p.text = StringOf(module, p.id);
      // A string missing from the creating module is looked up again with a null module handle.
      if (p.text.empty()) p.text = StringOf(nullptr, p.id);
    }
    if (i == 0 || p.id == ID_SEPARATOR) {
      p.style = SBPS_NOBORDERS | (i == 0 ? SBPS_STRETCH : 0);
      p.width = 1;
    } else {
      // Without a device context the width is estimated at 8 pixels a character, so a three letter
      // indicator gets 24.
      p.width = dc ? dc->GetTextExtent(p.text.c_str(), static_cast<int>(p.text.size())).cx : 8 * static_cast<int>(p.text.size());
    }
    m_panes.push_back(std::move(p));
  }
  if (dc) ReleaseDC(dc);
  // The first pane shows the idle prompt until a message replaces it.
  if (!m_panes.empty() && m_panes[0].text.empty()) m_panes[0].text = StringOf(module, AFX_IDS_IDLEMESSAGE);
  // The parts must exist in the control before text can be put in them, so Layout runs ahead of
  // the SetPaneText loop.
  Layout();
  for (size_t i = 0; i < m_panes.size(); ++i) SetPaneText(static_cast<int>(i), m_panes[i].text.c_str());
  return TRUE;
}

// Turns pane widths into the right-hand edges the control expects. At a width of 400, a stretching
// pane followed by panes of 30 and 24 has 38 + 32 = 70 fixed, so it gets 330 and the edges are
// 330, 368 and -1.
void CStatusBar::Layout() {
  RECT r = ClientRect(m_hWnd);
  const int total = r.right - r.left;
  int fixed = 0;
  for (const Pane& p : m_panes)
    if (!(p.style & SBPS_STRETCH)) fixed += p.width + 8;
  std::vector<int> edges;
  int x = 0;
  for (const Pane& p : m_panes) {
    // In a window narrower than the fixed panes the difference goes negative; the pane then falls
    // back to its own width, so the edges never run backwards because of it.
    x += (p.style & SBPS_STRETCH) ? std::max(total - fixed, p.width) : p.width + 8;
    edges.push_back(x);
  }
  if (!edges.empty()) edges.back() = -1;  // the last pane runs to the edge
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

int CStatusBar::GetCount() const { return static_cast<int>(m_panes.size()); }
UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].id : 0;
}
// The first pane with the id wins, and -1 means none has it.
int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].id == id) return static_cast<int>(i);
  return -1;
}

// Stores the text and then shows it. GetPaneText returns the stored text even while the pane is
// disabled and displays nothing.
BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL) {
  if (index < 0 || index >= GetCount()) return FALSE;
  Pane& p = m_panes[static_cast<size_t>(index)];
  p.text = text ? text : "";
  // The control takes the pane index and the border flags combined in one parameter, so the flags
  // must be sent again with every text.
  WPARAM kind = static_cast<WPARAM>(index);
  if (p.style & SBPS_NOBORDERS) kind |= SBT_NOBORDERS;
  if (p.style & SBPS_POPOUT) kind |= SBT_POPOUT;
  // A disabled pane shows no text.
  const std::string shown = (p.style & SBPS_DISABLED) ? std::string() : p.text;
  return static_cast<BOOL>(SendMessage(SB_SETTEXT, kind, reinterpret_cast<LPARAM>(shown.c_str())));
}

std::string CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].text : std::string();
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = m_panes[static_cast<size_t>(index)];
  p.id = id;
  p.style = style;
  p.width = width;
  // New widths move the edges first; sending the stored text again then applies the new border
  // style.
  Layout();
  SetPaneText(index, p.text.c_str());
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  // A bad index leaves the caller's variables as they were, so they should be set beforehand.
  if (index < 0 || index >= GetCount()) return;
  const Pane& p = m_panes[static_cast<size_t>(index)];
  id = p.id;
  style = p.style;
  width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = m_panes[static_cast<size_t>(index)];
  // Update handlers run again and again with the same answer; stopping here spares the pane a
  // redraw each time.
  if (p.style == style) return;
  p.style = style;
  // Border and visibility are applied along with the text, so resending it is what makes the style
  // take effect. The pane edges are not worked out again here, as they are in SetPaneInfo.
  SetPaneText(index, p.text.c_str());
}

void CStatusBar::GetItemRect(int index, RECT* rect) const {
  const_cast<CStatusBar*>(this)->SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

int CStatusBar::BarHeight() const { return 22; }

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The control handles its new size first, and Layout then measures the resulting client area.
  const LRESULT r = CControlBar::WindowProc(message, wParam, lParam);
  // The stretching pane follows the bar's width.
  if (message == WM_SIZE && !m_panes.empty()) Layout();
  return r;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CStatusCmdUI ui;
  ui.m_pOther = this;
  ui.m_nIndexMax = static_cast<UINT>(m_panes.size());
  for (size_t i = 0; i < m_panes.size(); ++i) {
    if (m_panes[i].id == ID_SEPARATOR) continue;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_nID = m_panes[i].id;
    // Indicators have no command: without an update handler they stay as they are.
    ui.DoUpdate(target, FALSE);
  }
  (void)disableIfNoHandler;
}

// ---- CDialogBar ----

__attribute__((noinline)) BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
  return Create(parent, MAKEINTRESOURCE(templateId), platform::ModuleFromAddress(__builtin_return_address(0)), style,
                id);
}

// Makes a child dialog from a template and attaches it to this object as a bar. The id is written
// to the window afterwards, because RepositionBars and GetControlBar find bars by their control
// id.
BOOL CDialogBar::Create(CWnd* parent, LPCSTR templateName, HINSTANCE module, UINT style, UINT id) {
  platform::DialogTemplate t;
  if (parent == nullptr || !platform::LoadDialogTemplate(module, templateName, t)) return FALSE;
  // Unlike a status bar, a dialog bar goes to the top unless the bottom bit is given.
  m_dwStyle = (style & CBRS_ALIGN_BOTTOM) ? CBRS_ALIGN_BOTTOM : CBRS_ALIGN_TOP;
  // A template may describe a free-standing dialog. Its popup, caption and border bits are removed
  // so that the window can live inside the frame, and visibility follows the caller's style
  // instead of being forced.
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_BORDER)) | WS_CHILD | DS_CONTROL |
            ((style & WS_VISIBLE) ? WS_VISIBLE : 0);
  HWND hwnd = platform::ui::MakeDialog(module, t, parent->GetSafeHwnd(), nullptr, 0, nullptr, nullptr, true);
  if (hwnd == nullptr) return FALSE;
  ::SetWindowLongPtr(hwnd, GWLP_ID, static_cast<LONG_PTR>(id));
  // The template measures in dialog units, which depend on the dialog's font, so the conversion
  // needs the finished window. With a vertical base unit of 16, a height of 20 units becomes 20 *
  // 16 / 8 = 40 pixels.
  RECT r{0, 0, t.cx, t.cy};
  ::MapDialogRect(hwnd, &r);
  m_height = r.bottom;
  if (!SubclassWindow(hwnd)) return FALSE;
  // The bar's buttons speak to the frame: their commands route as menu commands do.
  return TRUE;
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CCmdUI ui;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    // Children without a positive id cannot stand for a command and are passed over.
    if (id <= 0) continue;
    ui.m_nID = static_cast<UINT>(id);
    ui.m_pOther = FromHandle(child);
    // Controls without a handler keep their state: only buttons are commands.
    char className[16] = {};
    ::GetClassName(child, className, sizeof className);
    const bool button = std::string(className) == "Button";
    // The automatic disabling applies to buttons alone, so an edit box or a label without an
    // update handler stays usable.
    ui.DoUpdate(target, disableIfNoHandler && button);
  }
}

// ---- CFrameWnd ----

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  if (m_hAccelTable) DestroyAcceleratorTable(m_hAccelTable);
  // Destroying a window also destroys the menu attached to it, so the window goes first and the
  // menu is deleted below only if it still exists.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (m_hMenuDefault && IsMenu(m_hMenuDefault)) ::DestroyMenu(m_hMenuDefault);
}

__attribute__((noinline)) BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  return LoadFrame(id, platform::ModuleFromAddress(__builtin_return_address(0)), style, parent, context);
}

// Uses one resource id for the title string, the menu and the accelerators, and passes a null menu
// name to Create because the menu is already loaded here.
BOOL CFrameWnd::LoadFrame(UINT id, HINSTANCE module, DWORD style, CWnd* parent, CCreateContext* context) {
  m_module = module;
  std::string title = StringOf(module, id);
  // The string may hold several fields separated by newlines, as GetDocString reads them; the
  // title is the first.
  if (size_t nl = title.find('\n'); nl != std::string::npos) title.resize(nl);
  m_strTitle = title;
  m_hMenuDefault = ::LoadMenu(module, MAKEINTRESOURCE(id));
  // A table that is already set is kept.
  if (!m_hAccelTable) m_hAccelTable = LoadAccelerators(module, MAKEINTRESOURCE(id));
  return Create(nullptr, title.c_str(), style, DefaultPlaceRect(640, 480), parent, nullptr, 0, context);
}

BOOL CFrameWnd::Create(LPCSTR, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCSTR menuName,
                       DWORD exStyle, CCreateContext* context) {
  // A title set earlier by LoadFrame wins, as OnUpdateFrameTitle uses it for the rest of the
  // frame's life.
  if (m_strTitle.empty() && title) m_strTitle = title;
  if (menuName != nullptr && m_hMenuDefault == nullptr) {
    if (m_module == nullptr) m_module = platform::ModuleFromAddress(__builtin_return_address(0));
    m_hMenuDefault = ::LoadMenu(m_module, menuName);
  }
  // Set only while the window is being made, so that code running during creation can reach the
  // context. It is cleared straight after because the frame does not own it.
  m_pCreating = context;
  // The window starts hidden and is shown at the end, once the menu, view and bars are in place.
  // FWS_ADDTOTITLE is a bit for frames, not a window style, and is taken out too.
  const DWORD windowStyle = style & ~(FWS_ADDTOTITLE | WS_VISIBLE);
  const BOOL made = CreateAttached(exStyle, platform::ui::kFrameClass, title, windowStyle, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top,
                                   parent ? parent->GetSafeHwnd() : nullptr, 0);
  m_pCreating = nullptr;
  if (!made) return FALSE;
  // The menu must be attached before RecalcLayout, which subtracts the menu's height from the room
  // for bars and view.
  if (m_hMenuDefault) ::SetMenu(m_hWnd, m_hMenuDefault);
  // OnCreateClient receives a null structure here, so an override must not read through it.
  LPCREATESTRUCT cs = nullptr;
  if (context != nullptr && !OnCreateClient(cs, context)) {
    ::DestroyWindow(m_hWnd);
    return FALSE;
  }
  RecalcLayout();
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  PostIdleUpdate();
  return TRUE;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // Having no view class to create counts as success, so a frame may do without a view.
  return context == nullptr || context->m_pNewViewClass == nullptr || CreateView(context) != nullptr;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (context == nullptr || context->m_pNewViewClass == nullptr) return nullptr;
  auto* view = dynamic_cast<CView*>(context->m_pNewViewClass->CreateObject());
  if (view == nullptr) return nullptr;
  // The view is now deleted by its own PostNcDestroy when its window goes, and the frame must not
  // delete it later.
  view->m_bAutoDelete = true;
  RECT r = ClientRect(m_hWnd);
  if (!view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, this, id, context)) {
    // Create may already have joined the view to its document; the view's destructor takes it off
    // that list again.
    delete view;
    return nullptr;
  }
  // Only the first view becomes active by itself, so adding another does not redirect commands.
  if (m_pViewActive == nullptr) SetActiveView(view, FALSE);
  return view;
}

// Changes only where commands and titles look. It neither moves the focus nor redraws, and the
// frame does not take ownership of the view.
void CFrameWnd::SetActiveView(CView* view, BOOL) { m_pViewActive = view; }

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout(BOOL) {
  if (m_hWnd == nullptr) return;
  // The whole range of ids is searched for bars, and the child with id AFX_IDW_PANE_FIRST fills
  // the rest.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST);
}

// Runs after the document has been filled: picks an active view if none is set, gives each view
// its first update, then sets the title, shows the window and refreshes the bars at once without
// waiting for the idle message.
void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
  if (m_pViewActive == nullptr) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
      if (auto* view = dynamic_cast<CView*>(FromHandlePermanent(child))) {
        SetActiveView(view, FALSE);
        break;
      }
  }
  // The loop runs over a copy of the list, so a view that adds or removes views during its first
  // update does not upset it.
  if (doc != nullptr)
    for (CView* view : std::vector<CView*>(doc->Views())) view->OnInitialUpdate();
  OnUpdateFrameTitle(TRUE);
  if (makeVisible) ShowWindow(SW_SHOW);
  UpdateControlBars();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  CDocument* doc = GetActiveDocument();
  // An untitled or missing document leaves the frame's own title alone. Otherwise a document
  // "a.txt" in a frame titled "Editor" shows as "a.txt - Editor".
  if (!addToTitle || doc == nullptr || doc->GetTitle().empty()) {
    SetWindowText(m_strTitle.c_str());
    return;
  }
  SetWindowText((doc->GetTitle() + " - " + m_strTitle).c_str());
}

void CFrameWnd::SetMessageText(LPCSTR text) {
  if (auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR))) {
    const std::string idle = StringOf(m_module, AFX_IDS_IDLEMESSAGE);
    // A null text brings back the idle prompt, while an empty string really blanks the pane.
    bar->SetPaneText(0, text ? text : idle.c_str());
  }
}

void CFrameWnd::SetMessageText(UINT id) {
  std::string text = StringOf(m_module, id);
  // A command's string is "prompt\ntip": the prompt goes to the status bar.
  if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  SetMessageText(text.c_str());
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  // The result is null both when no child has the id and when the child is not a control bar.
  return dynamic_cast<CControlBar*>(FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id))));
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
  if (bar == nullptr) return;
  bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
  // RepositionBars ignores hidden bars, so this closes the gap of a hidden bar or makes room for a
  // shown one.
  RecalcLayout();
}

void CFrameWnd::UpdateControlBars() {
  // Cleared before the bars are asked, so that a command arising during the update can post a new
  // request instead of being lost.
  m_idlePosted = false;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
    if (auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(child)); bar && (bar->GetStyle() & WS_VISIBLE))
      bar->OnUpdateCmdUI(this, m_bAutoMenuEnable);
}

// Many commands in a row lead to a single waiting message. If posting fails the flag stays false,
// and the next command tries again.
void CFrameWnd::PostIdleUpdate() {
  if (m_idlePosted || m_hWnd == nullptr) return;
  m_idlePosted = PostMessage(WM_IDLEUPDATECMDUI, TRUE) != FALSE;
}

void CFrameWnd::OnInitMenuPopup(HMENU popup) {
  CCmdUI ui;
  ui.m_pMenu = CMenu::FromHandle(popup);
  if (ui.m_pMenu == nullptr) return;
  const UINT count = ui.m_pMenu->GetMenuItemCount();
  ui.m_nIndexMax = count;
  for (UINT i = 0; i < count; ++i) {
    ui.m_nIndex = i;
    ui.m_nID = ui.m_pMenu->GetMenuItemID(static_cast<int>(i));
    if (ui.m_nID == 0) continue;  // separator
    if (ui.m_nID == static_cast<UINT>(-1)) continue;  // a submenu updates when it opens
    ui.m_pSubMenu = nullptr;
    ui.DoUpdate(this, m_bAutoMenuEnable);
  }
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra) {
  // The active view first (it asks its document), then the frame, then the application.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(id, code, extra)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra)) return TRUE;
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->OnCmdMsg(id, code, extra)) return TRUE;
  if (id != ID_APP_EXIT || code != CN_COMMAND) return FALSE;
  // The application's exit, which no one on the way handled: its main window (else this frame)
  // is asked to close, as its close box asks.
  if (extra != nullptr) {
    // A non-null extra asks who would handle the command rather than running it, so the frame
    // names itself and nothing is closed.
    static_cast<AFX_CMDHANDLERINFO*>(extra)->pTarget = this;
    return TRUE;
  }
  // The close request is posted, not sent, so the command being handled finishes before the window
  // starts to go away.
  CWnd* main = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd : this;
  ::PostMessage(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
  return TRUE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || m_hAccelTable == nullptr) return FALSE;
  // Keys meant for windows outside this frame are left alone, so the frame's shortcuts do not fire
  // there.
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  return TranslateAccelerator(m_hWnd, m_hAccelTable, msg) != 0;
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_IDLEUPDATECMDUI:
      UpdateControlBars();
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_SIZE: {
      // The base class handles the size first, then the bars and the view are fitted to it.
      const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
      RecalcLayout();
      return r;
    }
    case WM_SETFOCUS:
      // The active view takes the focus; the frame's own handling would take it back.
      if (m_pViewActive != nullptr && m_pViewActive->GetSafeHwnd()) {
        m_pViewActive->SetFocus();
        return 0;
      }
      break;
    case WM_COMMAND: {
      // Commands change what the bars show: they are brought up to date at the next idle time.
      const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
      PostIdleUpdate();
      return r;
    }
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy() {
  // Detached first so that the destructor does not deal with the dead window again. Nothing may
  // touch the object after the delete.
  Detach();
  if (m_bAutoDelete) delete this;
}

// ---- CDocument ----

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // The views may outlive the document; without this their destructors would call RemoveView on a
  // document that is gone.
  for (CView* view : m_views) view->m_pDocument = nullptr;
}

// Renames the frame only where this document's view is the active one, since a frame's title
// follows its active view.
void CDocument::SetTitle(LPCSTR title) {
  m_strTitle = title ? title : "";
  for (CView* view : m_views)
    if (CFrameWnd* frame = view->GetParentFrame(); frame && frame->GetActiveView() == view)
      frame->OnUpdateFrameTitle(TRUE);
}

void CDocument::SetPathName(LPCSTR path, BOOL) {
  m_strPathName = path ? path : "";
  std::string name = m_strPathName;
  // Both kinds of slash count as separators: "docs/old\a.txt" gives the title "a.txt". A path
  // without any is used whole.
  if (size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  SetTitle(name.c_str());
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// Ignores the path and only resets the document, so a document class that reads files does so in
// its override.
BOOL CDocument::OnOpenDocument(LPCSTR) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCSTR) {
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  DeleteContents();
  // Destroying a frame also deletes its automatically deleted views, and each takes itself off
  // m_views; the loop therefore walks a copy.
  for (CView* view : std::vector<CView*>(m_views))
    if (CFrameWnd* frame = view->GetParentFrame()) frame->DestroyWindow();
}

// The sender is left out because it made the change and already shows it. A null sender updates
// every view on the list.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CCmdTarget* hintObject) {
  for (CView* view : std::vector<CView*>(m_views))
    if (view != sender) view->OnUpdate(sender, hint, hintObject);
}

void CDocument::AddView(CView* view) {
  // Adding a view twice has no effect, so each is updated once per change.
  if (view == nullptr || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  // A view belongs to one document at a time, so it leaves its former one before joining this one.
  if (view->m_pDocument != nullptr && view->m_pDocument != this) view->m_pDocument->RemoveView(view);
  m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
}

// ---- CView ----

CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

BOOL CView::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   CCreateContext* context) {
  // The document is linked before the window exists, so that handlers running during creation
  // already find it.
  if (context != nullptr && context->m_pCurrentDoc != nullptr) context->m_pCurrentDoc->AddView(this);
  return CreateAttached(0, className ? className : platform::ui::kViewClass, title, style | WS_CHILD, rect.left,
                        rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        parent ? parent->GetSafeHwnd() : nullptr, id);
}

CFrameWnd* CView::GetParentFrame() const {
  for (HWND w = ::GetParent(m_hWnd); w != nullptr; w = ::GetParent(w))
    if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(w))) return frame;
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

// The base update ignores the hint and repaints the whole client area, background included. A view
// that can redraw less overrides this.
void CView::OnUpdate(CView*, LPARAM, CCmdTarget*) { ::InvalidateRect(m_hWnd, nullptr, TRUE); }

void CView::OnDraw(CDC*) {}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra) {
  if (CWnd::OnCmdMsg(id, code, extra)) return TRUE;
  // The document is asked only after the view's own handlers have declined.
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, code, extra);
}

LRESULT CView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    // Unless the view's map paints itself, OnDraw draws on the painting context.
    LRESULT result = 0;
    // This must come before the paint context: making one begins painting and marks the area as
    // valid, leaving nothing for a handler in the map to paint.
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    CPaintDC dc(this);
    // Runs ahead of OnDraw so that a scrolling view can shift the origin first and OnDraw can work
    // in document coordinates.
    OnPrepareDC(&dc);
    OnDraw(&dc);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CView::OnPrepareDC(CDC*) {}

void CView::PostNcDestroy() {
  Detach();
  if (m_bAutoDelete) delete this;
}

// ---- CScrollView ----

void CScrollView::SetScrollSizes(int, SIZE total, SIZE page, SIZE line) {
  m_total = total;
  m_page = page;
  m_line = line;
  // A smaller document may put the old position out of range, so it is limited again.
  ScrollToPosition(m_position);
}

// Keeps the view inside the document. For a document of 1000 by 800 in a 400 by 300 window the
// limits are 600 and 500, so a request for (700, -5) ends at (600, 0). A document smaller than the
// window has limit 0 and stays at the corner.
void CScrollView::ScrollToPosition(POINT position) {
  RECT r = ClientRect(m_hWnd);
  const int maxX = std::max(0, static_cast<int>(m_total.cx) - (r.right - r.left));
  const int maxY = std::max(0, static_cast<int>(m_total.cy) - (r.bottom - r.top));
  m_position.x = std::clamp(static_cast<int>(position.x), 0, maxX);
  m_position.y = std::clamp(static_cast<int>(position.y), 0, maxY);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CScrollView::OnPrepareDC(CDC* dc) {
  // The document's point at the scroll position shows at the top left corner.
  if (dc != nullptr) dc->SetViewportOrg(-m_position.x, -m_position.y);
}

LRESULT CScrollView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A larger window lowers the furthest position, so the old one is checked against the new size
  // before the view handles the message.
  if (message == WM_SIZE) ScrollToPosition(m_position);
  return CView::WindowProc(message, wParam, lParam);
}

// ---- CFormView ----

__attribute__((noinline)) CFormView::CFormView(UINT templateId)
    : m_templateName("#" + std::to_string(templateId)), m_module(platform::ModuleFromAddress(__builtin_return_address(0))) {}

// The module is taken from whoever constructs the view, since that is where Create later looks for
// the template. Inlining would change the return address.
__attribute__((noinline)) CFormView::CFormView(LPCSTR templateName)
    : m_templateName(templateName ? templateName : ""),
      m_module(platform::ModuleFromAddress(__builtin_return_address(0))) {}

BOOL CFormView::Create(LPCSTR, LPCSTR, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       CCreateContext* context) {
  platform::DialogTemplate t;
  // An integer id was stored as text in the form "#130", which Windows resource names accept for
  // the number 130, so both constructors lead to the same lookup.
  if (parent == nullptr || !platform::LoadDialogTemplate(m_module, m_templateName.c_str(), t)) return FALSE;
  // The document is joined once the template has loaded but before the dialog exists, so code
  // running during its creation can use it.
  if (context != nullptr && context->m_pCurrentDoc != nullptr) context->m_pCurrentDoc->AddView(this);
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_BORDER)) | WS_CHILD | DS_CONTROL | (style & WS_VISIBLE);
  HWND hwnd = platform::ui::MakeDialog(m_module, t, parent->GetSafeHwnd(), nullptr, 0, nullptr, nullptr, true);
  if (hwnd == nullptr) return FALSE;
  ::SetWindowLongPtr(hwnd, GWLP_ID, static_cast<LONG_PTR>(id));
  ::MoveWindow(hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  return SubclassWindow(hwnd);
}

void CFormView::OnInitialUpdate() {
  // Copies the members into the controls before the first repaint, so the form opens with current
  // values.
  UpdateData(FALSE);
  CView::OnInitialUpdate();
}

// ---- Templates ----

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

// Returns one newline-separated field of the resource string, counting from 0. For
// "Editor\nUntitled\nText", index 1 gives "Untitled"; an index past the last field gives an empty
// string.
std::string CDocTemplate::GetDocString(int index) const {
  const std::string all = StringOf(m_module, m_nIDResource);
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = all.find('\n', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

__attribute__((noinline)) CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass,
                                                                 const CRuntimeClass* frameClass,
                                                                 const CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, docClass, frameClass, viewClass) {
  // Kept because the frame's resources and GetDocString are loaded from this module later on, when
  // the caller is a different one.
  m_module = platform::ModuleFromAddress(__builtin_return_address(0));
}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The frame (and with its window the view) goes before the document.
  delete m_pFrame;
  delete m_pOnlyDoc;
}

// Opens a file, or a new document when path is null, always in the same document object. Missing
// pieces are made first and undone if a later step fails; null means that nothing was opened.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
  bool madeDocument = false;
  if (m_pOnlyDoc == nullptr) {
    m_pOnlyDoc = m_pDocClass ? dynamic_cast<CDocument*>(m_pDocClass->CreateObject()) : nullptr;
    if (m_pOnlyDoc == nullptr) return nullptr;
    m_pOnlyDoc->m_pDocTemplate = this;
    madeDocument = true;
  }
  bool madeFrame = false;
  // A frame object without a window cannot show anything, so it is replaced by a new one.
  if (m_pFrame == nullptr || m_pFrame->GetSafeHwnd() == nullptr) {
    auto* frame = m_pFrameClass ? dynamic_cast<CFrameWnd*>(m_pFrameClass->CreateObject()) : nullptr;
    if (frame == nullptr) return nullptr;
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    // Through this context the new view joins the document while LoadFrame is still running.
    context.m_pCurrentDoc = m_pOnlyDoc;
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = frame;
    if (!frame->LoadFrame(m_nIDResource, m_module, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
      delete frame;
      // Only a document made by this call is thrown away; one from an earlier call is kept for the
      // next.
      if (madeDocument) {
        delete m_pOnlyDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
    m_pFrame = frame;
    madeFrame = true;
  }
  // The document's own answer decides: a refused open leaves the frame for a new document.
  BOOL ok;
  if (path == nullptr) {
    // The default title first, as the class library gives it: a document may set its own.
    m_pOnlyDoc->SetTitle(GetDocString(1).empty() ? "Untitled" : GetDocString(1).c_str());
    ok = m_pOnlyDoc->OnNewDocument();
  } else {
    ok = m_pOnlyDoc->OnOpenDocument(path);
    // The path is recorded only after success, so a refused file does not change the document's
    // name.
    if (ok) m_pOnlyDoc->SetPathName(path);
  }
  if (!ok) {
    // A frame made for this attempt is removed again, while one that was already open stays. The
    // document object is kept in both cases and reused by the next call.
    if (madeFrame) {
      ::DestroyWindow(m_pFrame->GetSafeHwnd());
      delete m_pFrame;
      m_pFrame = nullptr;
    }
    return nullptr;
  }
  // Comes after the document has its contents, so the views' first update shows them. It also runs
  // when an existing frame is reused.
  m_pFrame->InitialUpdateFrame(m_pOnlyDoc, makeVisible);
  return m_pOnlyDoc;
}
