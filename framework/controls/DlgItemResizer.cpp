// The anchor resizer and the resizable property sheet.
#include "framework/controls/DlgItemResizer.h"

#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

// ---- CDlgItemResizer ----

CDlgItemResizer::~CDlgItemResizer() {
  // The resizer owns its Item records, not the windows they refer to.
  for (Item* item : m_items) delete item;
}

void CDlgItemResizer::Add(CWnd* item, UINT flags) {
  if (flags == 0 || item == nullptr || item->m_hWnd == nullptr) return;
  CWnd* parent = item->GetParent();
  if (parent == nullptr) return;
  CRect rc;
  item->GetWindowRect(&rc);
  parent->ScreenToClient(&rc);
  // The parent's client size at the first successful Add is the reference for all items, so add
  // them all before the parent changes size; an item added later would have its rectangle paired
  // with the wrong reference. While either dimension is still 0, the next Add measures again.
  if (m_initialWidth == 0 || m_initialHeight == 0) {
    CRect client;
    parent->GetClientRect(&client);
    m_initialWidth = client.right;
    m_initialHeight = client.bottom;
  }
  // Keeps the window handle, so the CWnd passed in need not outlive this call.
  m_items.push_back(new Item{flags, item->m_hWnd, rc});
}

void CDlgItemResizer::Add(CWnd* parent, UINT id, UINT flags) {
  if (parent == nullptr) return;
  Add(parent->GetDlgItem(static_cast<int>(id)), flags);
}

void CDlgItemResizer::Resize(CWnd* parent) {
  // A minimised parent is skipped because its client area says nothing about the layout.
  if (m_initialWidth == 0 || m_initialHeight == 0 || parent == nullptr || parent->IsIconic()) return;
  CRect client;
  parent->GetClientRect(&client);
  // Both differences are taken from the reference size, not from the previous call, so repeated
  // resizing does not accumulate drift.
  const int dx = client.right - m_initialWidth;
  const int dy = client.bottom - m_initialHeight;
  // One axis: both anchors stretch, the far one moves, the near one keeps the size in place.
  const auto place = [](LONG& nearEdge, LONG& farEdge, LONG initialNear, LONG initialFar, int size, UINT flags,
                        UINT keepNear, UINT moveFar, int delta) {
    // Example with an item at 210..290 and a parent grown by 60: with both flags it becomes
    // 210..350, with only the far one 270..350, with only the near one it stays 210..290. Without
    // either flag the axis keeps its current position.
    if ((flags & keepNear) && (flags & moveFar)) {
      nearEdge = initialNear;
      farEdge = initialFar + delta;
    } else if (flags & moveFar) {
      farEdge = initialFar + delta;
      nearEdge = farEdge - size;
    } else if (flags & keepNear) {
      nearEdge = initialNear;
      farEdge = nearEdge + size;
    }
  };
  for (const Item* item : m_items) {
    // Handles of controls destroyed since Add stay in the list and are passed over here.
    if (!::IsWindow(item->hwnd)) continue;
    CRect current;
    ::GetWindowRect(item->hwnd, &current);
    parent->ScreenToClient(&current);
    // Invalidates the old position before the move, so the parent repaints the area the item
    // leaves.
    parent->InvalidateRect(&current, TRUE);
    CRect rc = current;
    // The size passed is the current one, so an item resized by other code since Add keeps that
    // size unless both of its edges are anchored.
    place(rc.left, rc.right, item->initial.left, item->initial.right, current.Width(), item->flags, DLGRESIZE_KEEPLEFT,
          DLGRESIZE_MOVERIGHT, dx);
    place(rc.top, rc.bottom, item->initial.top, item->initial.bottom, current.Height(), item->flags, DLGRESIZE_KEEPTOP,
          DLGRESIZE_MOVEBOTTOM, dy);
    if (!(item->flags & DLGRESIZE_HIDEOUTSIDE)) {
      ::MoveWindow(item->hwnd, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
      continue;
    }
    // An item sticking out of the client area on any side is hidden whole, not clipped. An empty
    // rectangle counts as inside.
    const bool inside = rc.IsRectEmpty() || (rc.left >= client.left && rc.top >= client.top &&
                                             rc.right <= client.right && rc.bottom <= client.bottom);
    if (inside) {
      // An item carrying DLGRESIZE_HIDEOUTSIDE that other code has hidden is shown again by the
      // next Resize in which it fits.
      if (!::IsWindowVisible(item->hwnd)) ::ShowWindow(item->hwnd, SW_SHOWNORMAL);
      ::MoveWindow(item->hwnd, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
    } else {
      ::ShowWindow(item->hwnd, SW_HIDE);
    }
  }
}

// ---- CResizablePropertySheet ----

BEGIN_MESSAGE_MAP(CResizablePropertySheet, CPropertySheet)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// The wizard's separator lines.
constexpr int kSheetSeparatorTop = 0x3026;
constexpr int kSheetSeparatorBottom = 0x3027;

}  // namespace

CResizablePropertySheet::CResizablePropertySheet() : CPropertySheet(static_cast<LPCSTR>(nullptr)) {}

CResizablePropertySheet::CResizablePropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(static_cast<LPCSTR>(nullptr), parent, selectPage) {
  // The caption is the caller's string, not this library's.
  std::string caption;
  // Relies on the return address lying in the caller's module, so the constructor has to be called
  // from the module that holds the caption string.
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), captionId, caption);
  SetTitle(caption.c_str());
}

CResizablePropertySheet::CResizablePropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {}

BOOL CResizablePropertySheet::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  // The opening client and page rectangles are the baseline for GetPageRect and the minimum size.
  // Until this runs, an empty m_rcClient tells PlacePage and OnSize to leave the layout alone.
  GetClientRect(&m_rcClient);
  if (CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr) {
    page->GetWindowRect(&m_rcPage);
    ScreenToClient(&m_rcPage);
  }
  // Buttons follow the lower right corner, the strip stretches both ways, the wizard's lines
  // stretch along the bottom.
  const struct {
    int id;
    UINT flags;
  } items[] = {{ID_APPLY_NOW, 0x0A},
               {ID_WIZBACK, 0x0A},
               {ID_WIZNEXT, 0x0A},
               {ID_WIZFINISH, 0x0A},
               {IDOK, 0x0A},
               {IDHELP, 0x0A},
               {IDCANCEL, 0x0A},
               {AFX_IDC_TAB_CONTROL, 0x0F},
               {kSheetSeparatorTop, 0x0B},
               {kSheetSeparatorBottom, 0x0B}};
  // Which of these controls exist depends on the kind of sheet, so absent ones are skipped.
  for (const auto& item : items)
    if (::GetDlgItem(m_hWnd, item.id) != nullptr) m_resizer.Add(this, static_cast<UINT>(item.id), item.flags);
  ModifyStyle(0, WS_THICKFRAME);
  // The sheet has put the focus on the page's first control; that stays.
  return result;
}

void CResizablePropertySheet::GetPageRect(RECT* rc) const {
  if (rc == nullptr) return;
  CRect client;
  GetClientRect(&client);
  *rc = m_rcPage;
  // The page grows by as much as the client area has. With an opening client of 400x300 and a page
  // at 10,30..390,250, a client of 460x340 puts the page at 10,30..450,290.
  rc->right += client.right - m_rcClient.right;
  rc->bottom += client.bottom - m_rcClient.bottom;
}

void CResizablePropertySheet::PlacePage(HWND page) const {
  if (page == nullptr || m_rcClient.IsRectEmpty()) return;
  CRect rc;
  GetPageRect(&rc);
  ::MoveWindow(page, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
}

void CResizablePropertySheet::OnSize(UINT, int, int) {
  ModifyStyle(0, WS_THICKFRAME);
  Default();
  // m_rcGrip still holds the place of the last painted grip, so this erases the old one; OnPaint
  // then computes the new place.
  InvalidateRect(&m_rcGrip, TRUE);
  if (SendMessage(PSM_GETTABCONTROL) == 0 || m_rcClient.IsRectEmpty()) return;
  // Hidden pages are placed too, so they already fit when shown. Pages without a window yet are
  // left to WindowProc.
  for (int i = 0; i < GetPageCount(); ++i)
    if (CPropertyPage* page = GetPage(i); page->m_hWnd != nullptr) PlacePage(page->m_hWnd);
  m_resizer.Resize(this);
}

LRESULT CResizablePropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Back, Next and Finish (and a tab picked on the strip) show another page: it takes the
  // current page area.
  const bool wizardStep = message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == 0 &&
                          LOWORD(static_cast<DWORD>(wParam)) >= ID_WIZBACK &&
                          LOWORD(static_cast<DWORD>(wParam)) <= ID_WIZFINISH;
  const bool tabChange = message == WM_NOTIFY && lParam != 0 &&
                         reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(TCN_SELCHANGE);
  // The base class has to switch pages first; only afterwards does GetActivePage return the page
  // that needs placing. If the switch is refused, the same page is merely placed again.
  const LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
  if (wizardStep || tabChange)
    if (CPropertyPage* page = GetActivePage(); page != nullptr) PlacePage(page->m_hWnd);
  return result;
}

void CResizablePropertySheet::OnGetMinMaxInfo(MINMAXINFO* info) {
  // Never smaller than at opening (windows have no non-client parts here).
  CRect rc = m_rcClient;
  ::AdjustWindowRectEx(&rc, static_cast<DWORD>(GetStyle()), FALSE, static_cast<DWORD>(GetExStyle()));
  // The tracking size covers the whole window, so the opening client size is first widened by the
  // frame that the current styles call for.
  info->ptMinTrackSize = POINT{rc.Width(), rc.Height()};
  Default();
}

void CResizablePropertySheet::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Stored in a member because OnSize needs the old position after the client area has changed.
  m_rcGrip = CRect(client.right - ::GetSystemMetrics(SM_CXHSCROLL), client.bottom - ::GetSystemMetrics(SM_CYVSCROLL),
                   client.right, client.bottom);
  dc.DrawFrameControl(&m_rcGrip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}
