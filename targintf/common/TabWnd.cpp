/*
 * Hosts several views in one window and shows one at a time under a hand-drawn row of tabs.
 * AddView creates the views, a click goes through HitTest to SelectTab, and m_current decides
 * which view is visible and which tab is drawn raised. Size and position come from OnLayout, which
 * is reached by a posted message after creation and whenever the parent arranges its bars.
 * MeasureTabs sets the tab edges that both painting and hit testing rely on.
 */
#include "targintf/common/TabWnd.h"

#include <cstring>
#include <string>

namespace MfcExt {

namespace {

// Needs at least one point. LineTo leaves out the end pixel, so the last point of a list lies one
// past the last pixel drawn.
void TabWndLine(CDC& dc, CPen& pen, std::initializer_list<POINT> points) {
  CPen* old = dc.SelectObject(&pen);
  auto it = points.begin();
  dc.MoveTo(it->x, it->y);
  for (++it; it != points.end(); ++it) dc.LineTo(it->x, it->y);
  dc.SelectObject(old);
}

// FillRect accepts a system colour index plus one in place of a brush; the one keeps index 0 from
// looking like a null handle, and there is no brush to delete.
void TabWndFill(CDC& dc, int x, int y, int cx, int cy, int colour) {
  RECT r{x, y, x + cx, y + cy};
  ::FillRect(dc.GetSafeHdc(), &r, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(colour + 1)));
}

void TabWndFont(CFont& font, int weight) {
  LOGFONT lf{};
  lf.lfHeight = 12;
  lf.lfWeight = weight;
  // Copies at most one byte less than the field, and the zeroed structure supplies the terminator.
  std::strncpy(lf.lfFaceName, "MS Sans Serif", sizeof lf.lfFaceName - 1);
  font.CreateFontIndirect(&lf);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTabWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_TABWND_LAYOUT, &CTabWnd::OnLayout)
ON_MESSAGE(WM_SIZEPARENT, &CTabWnd::OnSizeParent)
END_MESSAGE_MAP()

CTabWnd::CTabWnd() {
  m_black.CreateSolidBrush(RGB(0, 0, 0));
  m_highlight.CreateSysColorBrush(COLOR_BTNHIGHLIGHT);
  m_face.CreateSysColorBrush(COLOR_BTNFACE);
  m_shadow.CreateSysColorBrush(COLOR_BTNSHADOW);
  m_text.CreateSysColorBrush(COLOR_BTNTEXT);
  m_blackPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  m_facePen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
  m_lightPen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_3DLIGHT));
  m_highlightPen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  m_highlightPen2.CreatePen(PS_SOLID, 2, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  m_shadowPen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  m_shadowPen2.CreatePen(PS_SOLID, 2, ::GetSysColor(COLOR_BTNSHADOW));
  TabWndFont(m_currentFont, FW_BOLD);
  TabWndFont(m_otherFont, FW_NORMAL);
}

CTabWnd::~CTabWnd() {
  // Frees the tab records only; the views were marked m_bAutoDelete in AddView.
  for (Tab* tab : m_tabs) delete tab;
}

BOOL CTabWnd::Create(CWnd* owner, CWnd* parent, UINT id) {
  const char* windowClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!CreateAttached(0, windowClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                      parent != nullptr ? parent->GetSafeHwnd() : nullptr, id))
    return FALSE;
  m_owner = owner;
  // The window is created with size 0 by 0. Posting delays the layout until the caller has
  // returned to the message loop, when views added meanwhile are sized too.
  PostMessage(WM_TABWND_LAYOUT);
  return TRUE;
}

// The permanent map yields only objects that already exist for a handle, so the cast sees the real
// class; the result is null when the parent is not a frame.
CFrameWnd* CTabWnd::Frame() const { return dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))); }

CWnd* CTabWnd::AddView(LPCSTR title, const CRuntimeClass* viewClass, CCreateContext* context) {
  if (viewClass == nullptr) return nullptr;
  auto* view = dynamic_cast<CView*>(viewClass->CreateObject());
  if (view == nullptr) return nullptr;
  CRect client;
  GetClientRect(&client);
  const UINT id = kFirstViewId + static_cast<UINT>(m_tabs.size());
  // Leaves 32 pixels for the tab band and 2 for the frame on each side. Before the first layout
  // the client area is empty and the rectangle meaningless; OnLayout corrects it.
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(2, 34, client.Width() - 2, client.Height() - 2),
                    this, id, context)) {
    delete view;
    return nullptr;
  }
  // Set only after Create has succeeded; the failure path above deletes the view itself.
  view->m_bAutoDelete = true;
  auto* tab = new Tab;
  tab->view = view;
  std::strncpy(tab->title, title != nullptr ? title : "", sizeof tab->title - 1);
  m_tabs.push_back(tab);
  // The first view becomes current and active at once; later ones start disabled and hidden until
  // SelectTab reaches them.
  if (m_tabs.size() == 1) {
    m_current = 0;
    if (CFrameWnd* frame = Frame()) frame->SetActiveView(view);
  } else {
    view->EnableWindow(FALSE);
    view->ShowWindow(SW_HIDE);
  }
  Invalidate();
  return view;
}

CWnd* CTabWnd::GetActiveView() const {
  return m_current >= 0 && m_current < GetTabCount() ? m_tabs[static_cast<size_t>(m_current)]->view : nullptr;
}

void CTabWnd::SelectTab(int index) {
  if (index == m_current || index < 0 || index >= GetTabCount()) return;
  CWnd* old = GetActiveView();
  CWnd* next = m_tabs[static_cast<size_t>(index)]->view;
  if (old != nullptr) {
    old->EnableWindow(FALSE);
    old->ShowWindow(SW_HIDE);
    // Sent while m_current still names the old tab, so during this message GetActiveView returns
    // the view being left. wParam 0 means leaving and 1 entering; lParam is the other view.
    old->SendMessage(WM_TABWND_SELECT, 0, reinterpret_cast<LPARAM>(next));
  }
  m_current = index;
  next->EnableWindow(TRUE);
  next->ShowWindow(SW_SHOW);
  next->SetFocus();
  if (CFrameWnd* frame = Frame()) frame->SetActiveView(dynamic_cast<CView*>(next));
  next->SendMessage(WM_TABWND_SELECT, 1, reinterpret_cast<LPARAM>(old));
  // Only the band is redrawn, at a width beyond any window, since the bold font moves the edges of
  // other tabs as well.
  CRect band(0, 0, 32000, 32);
  InvalidateRect(&band);
}

void CTabWnd::MeasureTabs(CDC& dc) {
  int x = 0;
  for (size_t i = 0; i < m_tabs.size(); ++i) {
    // The current tab is measured in bold, so a change of m_current shifts the tabs after it and
    // old edges become stale.
    CFont* old = dc.SelectObject(static_cast<int>(i) == m_current ? &m_currentFont : &m_otherFont);
    const int w = dc.GetTextExtent(m_tabs[i]->title).cx;
    dc.SelectObject(old);
    m_tabs[i]->left = x;
    // The 17 pixels are the room around the text: text widths of 40 and 30 give tabs from 0 to 57
    // and from 57 to 104.
    m_tabs[i]->right = x + w + 17;
    x += w + 17;
  }
}

int CTabWnd::HitTest(CPoint point) {
  CClientDC dc(this);
  // Measured again here, so that a click does not depend on an earlier paint.
  MeasureTabs(dc);
  for (int i = 0; i < GetTabCount(); ++i) {
    const Tab& tab = *m_tabs[static_cast<size_t>(i)];
    // The current tab is two pixels taller. Right and bottom edges are exclusive, so x = 57 in the
    // example of MeasureTabs belongs to the second tab.
    const int top = i == m_current ? 5 : 7;
    if (point.x >= tab.left && point.x < tab.right && point.y >= top && point.y < 27) return i;
  }
  return -1;
}

void CTabWnd::OnLButtonUp(UINT, CPoint point) {
  const int hit = HitTest(point);
  if (hit >= 0) SelectTab(hit);
}

LRESULT CTabWnd::OnLayout(WPARAM, LPARAM) {
  CWnd* parent = GetParent();
  if (parent == nullptr) return 0;
  // RepositionBars sends WM_SIZEPARENT to the parent's children, which can include this window;
  // without the flag OnSizeParent would post another layout each time, without end.
  m_layingOut = TRUE;
  // The frame's client area less its bars (bounded by the client area, so that the views stay
  // inside the frame).
  CRect free, bounds;
  parent->GetClientRect(&bounds);
  parent->RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &free, &bounds);
  MoveWindow(free.left, free.top, free.Width(), free.Height());
  // The same margins as in AddView: a free area of 400 by 300 gives views of 396 by 264 at (2,
  // 34).
  for (Tab* tab : m_tabs) tab->view->MoveWindow(2, 34, free.Width() - 4, free.Height() - 36);
  m_layingOut = FALSE;
  return 0;
}

LRESULT CTabWnd::OnSizeParent(WPARAM, LPARAM) {
  // Posted, not done here, because the parent is still in the middle of arranging its bars.
  if (!m_layingOut) PostMessage(WM_TABWND_LAYOUT);
  return 0;
}

// Claims the erasing as done to avoid flicker; OnPaint fills the band, and the views cover the
// inside of the frame.
BOOL CTabWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CTabWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int width = client.Width(), height = client.Height();
  // The band above the views, the etched top line and the frame around the views.
  TabWndFill(dc, 0, 0, width, 32, COLOR_BTNFACE);
  CRect etched(0, 0, width, 2);
  dc.DrawEdge(&etched, EDGE_ETCHED, BF_TOP);
  // Two nested one-pixel rectangles, which is why the views start at 2 and 34.
  const CRect outer(0, 32, width, height), inner(1, 33, width - 1, height - 1);
  dc.Draw3dRect(&outer, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  dc.Draw3dRect(&inner, RGB(0, 0, 0), ::GetSysColor(COLOR_3DLIGHT));
  MeasureTabs(dc);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < GetTabCount(); ++i) {
    const Tab& tab = *m_tabs[static_cast<size_t>(i)];
    // Takes the 17 pixels off again to get the text width that the drawing offsets are based on.
    const int x = tab.left, w = tab.right - tab.left - 17;
    CFont* oldFont = dc.SelectObject(i == m_current ? &m_currentFont : &m_otherFont);
    const int textHeight = dc.GetTextExtent(tab.title).cy;
    if (i == m_current) {
      TabWndLine(dc, m_blackPen, {{x, 26}, {x, 5}, {x + w + 16, 5}, {x + w + 16, 27}});
      TabWndLine(dc, m_highlightPen2, {{x + 2, 26}, {x + 2, 7}, {x + w + 13, 7}});
      TabWndLine(dc, m_shadowPen2, {{x + w + 15, 7}, {x + w + 15, 26}});
      // These two face-coloured lines cover the band's lower edge below the tab, so that the
      // current tab seems open to its view.
      TabWndLine(dc, m_facePen, {{x - 1, 27}, {x + w + 17, 27}});
      TabWndLine(dc, m_facePen, {{x - 1, 28}, {x + w + 17, 28}});
      TabWndLine(dc, m_blackPen, {{0, 26}, {x, 26}});
      TabWndLine(dc, m_blackPen, {{x + w + 18, 26}, {width, 26}});
      if (x > 0) TabWndLine(dc, m_highlightPen2, {{0, 28}, {x, 28}});
      TabWndLine(dc, m_highlightPen2, {{x + w + 17, 28}, {width, 28}});
      TabWndFill(dc, x + 3, 8, w + 11, 22, COLOR_BTNFACE);
      // Centres the text in 20 pixels: a height of 12 gives y = 10 here and 11 for the other tabs,
      // so the current title sits one pixel higher.
      dc.TextOut(x + 8, (20 - textHeight) / 2 + 6, tab.title, static_cast<int>(std::strlen(tab.title)));
    } else {
      CRect frame(x, 7, x + w + 17, 27);
      dc.FrameRect(&frame, &m_black);
      TabWndLine(dc, m_highlightPen, {{x + 1, 8}, {x + 1, 26}});
      TabWndLine(dc, m_highlightPen, {{x + 1, 8}, {x + w + 15, 8}});
      TabWndLine(dc, m_shadowPen, {{x + w + 15, 8}, {x + w + 15, 26}});
      CRect inside(x + 2, 9, x + 2 + w + 13, 9 + 17);
      dc.FillRect(&inside, &m_face);
      // Clears the two rows above the lower tabs, where a formerly current tab reached up to y =
      // 5.
      TabWndFill(dc, x, 5, w + 17, 2, COLOR_BTNFACE);
      dc.TextOut(x + 8, (20 - textHeight) / 2 + 7, tab.title, static_cast<int>(std::strlen(tab.title)));
    }
    // Puts the previous font back, so that the window's own font is not left selected in the
    // device context.
    dc.SelectObject(oldFont);
  }
}

}  // namespace MfcExt
