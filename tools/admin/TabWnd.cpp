/*
 * Shows one of several child views at a time beneath a hand-drawn strip of tabs. AddView creates
 * the views in tab order, SelectTab swaps the visible one, and a posted WM_TABWND_LAYOUT fits the
 * window into the space the frame's bars leave. Painting also stores where each tab lies, and
 * OnLButtonUp uses those positions to turn a click into a SelectTab call. Geometry is shared by
 * fixed numbers: the strip is 32 high and views start at (2, 34), so a change must be made in
 * layout, drawing and hit test together.
 */
#include "tools/admin/TabWnd.h"

#include <cstring>

#include "platform/ui/Dialogs.h"

namespace {

constexpr int kTabStripHeight = 32;

void TabFontInit(CFont& font) {
  LOGFONT lf{};
  lf.lfHeight = 12;
  lf.lfWeight = FW_NORMAL;
  // The structure starts zeroed and one byte is held back, so the name stays terminated.
  std::strncpy(lf.lfFaceName, "MS Sans Serif", sizeof lf.lfFaceName - 1);
  font.CreateFontIndirect(&lf);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTabWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_SIZEPARENT, &CTabWnd::OnSizeParent)
ON_MESSAGE(WM_TABWND_LAYOUT, &CTabWnd::OnLayout)
END_MESSAGE_MAP()

CTabWnd::CTabWnd()
    : m_brBlack(RGB(0, 0, 0)),
      m_brHighlight(::GetSysColor(COLOR_BTNHIGHLIGHT)),
      m_brFace(::GetSysColor(COLOR_BTNFACE)),
      m_brShadow(::GetSysColor(COLOR_BTNSHADOW)),
      m_brText(::GetSysColor(COLOR_BTNTEXT)),
      m_penBlack(PS_SOLID, 1, RGB(0, 0, 0)),
      m_penFace(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE)),
      m_pen3dLight(PS_SOLID, 1, ::GetSysColor(COLOR_3DLIGHT)),
      m_penHighlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT)),
      m_penHighlight2(PS_SOLID, 2, ::GetSysColor(COLOR_BTNHIGHLIGHT)),
      m_penShadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW)),
      m_penShadow2(PS_SOLID, 2, ::GetSysColor(COLOR_BTNSHADOW)) {
  TabFontInit(m_fontSelected);
  TabFontInit(m_fontNormal);
}

CTabWnd::~CTabWnd() {
  // Only the tab records are freed here; the views were created with m_bAutoDelete set and are not
  // deleted by this window.
  for (TABWND_MEMBER* member : m_members) delete member;
}

BOOL CTabWnd::Create(CWnd* parent, UINT id) {
  if (parent == nullptr) return FALSE;
  if (!CWnd::CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent->GetSafeHwnd(), id)) return FALSE;
  // The window is created with no size. Posting the layout lets the caller finish adding views and
  // bars before the space is measured.
  PostMessage(WM_TABWND_LAYOUT, 0, 0);
  return TRUE;
}

// Null when the parent is not a frame window known to the framework, so callers test the result.
CFrameWnd* CTabWnd::Frame() const { return dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))); }

BOOL CTabWnd::AddView(LPCSTR name, const CRuntimeClass* viewClass, CCreateContext* context) {
  if (viewClass == nullptr) return FALSE;
  auto* view = dynamic_cast<CView*>(viewClass->CreateObject());
  if (view == nullptr) return FALSE;
  view->m_bAutoDelete = true;
  RECT client{};
  GetClientRect(&client);
  // Leaves 32 for the strip and 2 on each side for the border lines that OnPaint draws.
  const RECT place{2, 34, client.right - 2, client.bottom - 2};
  // Ids run on from the first view id in the order of adding, so a view's id gives its tab index.
  const UINT id = kTabWndFirstViewId + static_cast<UINT>(m_members.size());
  if (!view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, place, this, id, context)) {
    delete view;
    return FALSE;
  }
  auto* member = new TABWND_MEMBER;
  member->pView = view;
  std::strncpy(member->szName, name ? name : "", sizeof member->szName - 1);
  m_members.push_back(member);
  // The first view becomes the frame's active view; later ones start disabled and hidden until
  // their tab is selected.
  if (m_members.size() == 1) {
    if (CFrameWnd* frame = Frame()) frame->SetActiveView(view);
  } else {
    view->EnableWindow(FALSE);
    view->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

const TABWND_MEMBER* CTabWnd::GetMember(int index) const {
  if (index < 0 || index >= GetTabCount()) return nullptr;
  return m_members[static_cast<size_t>(index)];
}

int CTabWnd::GetTabsWidth() const {
  int width = 0;
  for (const TABWND_MEMBER* member : m_members) width += member->right - member->left;
  return width;
}

void CTabWnd::SelectTab(int index) {
  // Selecting the current tab again does nothing, so the views get no second notification.
  if (index == -1 || index == m_nSelected || index < 0 || index >= GetTabCount()) return;
  CWnd* oldView =
      m_nSelected >= 0 && m_nSelected < GetTabCount() ? m_members[static_cast<size_t>(m_nSelected)]->pView : nullptr;
  CWnd* newView = m_members[static_cast<size_t>(index)]->pView;
  // The old view is hidden and told before the new one appears. Both get WM_TABWND_SELECT, with 0
  // for leaving or 1 for arriving and the other view as lParam.
  if (oldView != nullptr) {
    oldView->EnableWindow(FALSE);
    oldView->ShowWindow(SW_HIDE);
    oldView->SendMessage(WM_TABWND_SELECT, 0, reinterpret_cast<LPARAM>(newView));
  }
  newView->EnableWindow(TRUE);
  newView->ShowWindow(SW_SHOW);
  newView->SetFocus();
  if (CFrameWnd* frame = Frame()) frame->SetActiveView(dynamic_cast<CView*>(newView));
  newView->SendMessage(WM_TABWND_SELECT, 1, reinterpret_cast<LPARAM>(oldView));
  // Set after both messages, so a view handling them still sees the previous index.
  m_nSelected = index;
  // Only the strip needs repainting, as the views draw themselves; the width of 32000 simply
  // reaches past the window's edge.
  const RECT strip{0, 0, 32000, kTabStripHeight};
  ::InvalidateRect(m_hWnd, &strip, FALSE);
}

LRESULT CTabWnd::OnSizeParent(WPARAM, LPARAM) {
  // RepositionBars in OnLayout sends this same message to the frame's children, this window
  // included. Without the flag every layout would post the next one, without end.
  if (!m_bRepositioning) PostMessage(WM_TABWND_LAYOUT, 0, 0);
  return 0;
}

LRESULT CTabWnd::OnLayout(WPARAM, LPARAM) {
  m_bRepositioning = true;
  if (CFrameWnd* frame = Frame()) {
    RECT rect{0, 0, 32000, 32000};
    // With reposQuery the free rectangle is only calculated; the window is moved afterwards.
    frame->RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &rect);
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // A window of 400 by 300 gives views of 396 by 264 at (2, 34), the same place AddView
    // calculates.
    for (TABWND_MEMBER* member : m_members)
      if (member->pView != nullptr) member->pView->MoveWindow(2, 34, width - 4, height - 36);
  }
  m_bRepositioning = false;
  return 0;
}

BOOL CTabWnd::OnEraseBkgnd(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  // Only the strip is filled; the views cover the page and OnPaint draws its border.
  dc->FillSolidRect(0, 0, client.right, kTabStripHeight, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CTabWnd::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  const int width = client.right;
  const int height = client.bottom;
  RECT top{0, 0, width, 2};
  dc.DrawEdge(&top, EDGE_ETCHED, BF_TOP);
  const RECT outer{0, kTabStripHeight, width, height};
  dc.Draw3dRect(&outer, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  const RECT inner{1, kTabStripHeight + 1, width - 1, height - 1};
  dc.Draw3dRect(&inner, RGB(0, 0, 0), ::GetSysColor(COLOR_3DLIGHT));
  int x = 0;
  for (size_t i = 0; i < m_members.size(); ++i) {
    TABWND_MEMBER* member = m_members[i];
    const int w = DrawTab(dc, x, member->szName, static_cast<int>(i) == m_nSelected);
    // The positions are those of the last painting, and GetTabsWidth and the hit test depend on
    // them. Each tab starts where the previous one ends.
    member->left = x;
    member->right = x + w;
    x += w;
  }
}

// Draws one tab at x; its width (the text's width plus 17).
int CTabWnd::DrawTab(CDC& dc, int x, const char* name, bool selected) {
  RECT client{};
  GetClientRect(&client);
  const int right = client.right;
  // Both fonts are set up alike, so a tab keeps its width when it is selected and its neighbours
  // do not move.
  CFont* oldFont = dc.SelectObject(selected ? &m_fontSelected : &m_fontNormal);
  const CSize extent = dc.GetTextExtent(name, static_cast<int>(std::strlen(name)));
  const int w = extent.cx;
  const int th = extent.cy;
  const COLORREF black = RGB(0, 0, 0);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  if (selected) {
    dc.FillSolidRect(x, 5, 1, 22, black);            // left edge, (x, 26) up to (x, 5)
    dc.FillSolidRect(x, 5, w + 16, 1, black);        // top edge to (x+w+16, 5)
    dc.FillSolidRect(x + w + 16, 5, 1, 22, black);   // right edge down to (x+w+16, 27)
    dc.FillSolidRect(x + 2, 7, 2, 20, light);        // (x+2, 26) up to (x+2, 7)
    dc.FillSolidRect(x + 2, 7, w + 11, 2, light);    // on to (x+w+13, 7)
    dc.FillSolidRect(x + w + 14, 7, 2, 20, shadow);  // (x+w+15, 7) down to (x+w+15, 26)
    // The selected tab's base reaches one pixel to the left, except at the window's edge. With x
    // 57 and w 40 the fill covers 56 to 113.
    const int faceLeft = x > 0 ? x - 1 : 0;
    dc.FillSolidRect(faceLeft, 27, x + w + 17 - faceLeft, 2, face);  // joins the tab to the page
    // The page's top line is drawn in two parts, left and right of the tab, so that the selected
    // tab stays open towards its page.
    if (x > 0) dc.FillSolidRect(0, 26, x, 1, black);
    if (right > x + w + 18) dc.FillSolidRect(x + w + 18, 26, right - (x + w + 18), 1, black);
    if (x > 0) dc.FillSolidRect(0, 27, x, 2, light);
    if (right > x + w + 17) dc.FillSolidRect(x + w + 17, 27, right - (x + w + 17), 2, light);
    // The face is filled after the edges and before the text, which would otherwise be covered.
    dc.FillSolidRect(x + 3, 8, w + 11, 22, face);
    // Centres the text in 20 pixels: a height of 12 gives a top of 10 here and 11 on an unselected
    // tab, so the selected text sits one pixel higher.
    dc.TextOut(x + 8, (20 - th) / 2 + 6, name, static_cast<int>(std::strlen(name)));
  } else {
    const RECT frame{x, 7, x + w + 17, 27};
    dc.Draw3dRect(&frame, black, black);
    dc.FillSolidRect(x + 1, 8, 1, 18, light);
    dc.FillSolidRect(x + 1, 8, w + 14, 1, light);
    dc.FillSolidRect(x + w + 15, 8, 1, 18, shadow);
    dc.FillSolidRect(x + 2, 9, w + 13, 17, face);
    // An unselected tab starts two pixels lower. These two rows are cleared because the strip is
    // invalidated without erasing, and a tab that was selected before would leave its top edge
    // there.
    dc.FillSolidRect(x, 5, w + 17, 2, face);
    dc.TextOut(x + 8, (20 - th) / 2 + 7, name, static_cast<int>(std::strlen(name)));
  }
  // The previous font goes back into the device context before the caller goes on with it.
  dc.SelectObject(oldFont);
  return w + 17;
}

void CTabWnd::OnLButtonUp(UINT, CPoint point) {
  for (size_t i = 0; i < m_members.size(); ++i) {
    const TABWND_MEMBER* member = m_members[i];
    // Matches the drawn tops: a selected tab reacts from row 5 and the others from row 7.
    const int top = static_cast<int>(i) == m_nSelected ? 4 : 6;
    // Both ends count, so the column where two tabs meet belongs to both; the loop stops at the
    // first hit and takes the left one.
    if (point.x >= member->left && point.x <= member->right && point.y <= 27 && point.y > top) {
      SelectTab(static_cast<int>(i));
      break;
    }
  }
  Default();
}
