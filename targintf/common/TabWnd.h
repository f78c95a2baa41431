// A tab window inside a frame: a strip of tabs drawn above the views it switches between. Each
// view is made from its run-time class as a child; the tab's view is enabled, shown and the
// frame's active view, the others disabled and hidden; a switch tells both views (WM_USER + 72).
#pragma once

#include <vector>

#include "platform/ui/Afx.h"

namespace MfcExt {

// Sent to the tab window to lay itself and its views out in the frame's free space.
inline constexpr UINT WM_TABWND_LAYOUT = WM_USER + 71;
// Sent to a view losing its tab (wParam 0, lParam the new view) and gaining it (wParam 1, lParam
// the view before).
inline constexpr UINT WM_TABWND_SELECT = WM_USER + 72;

class CTabWnd : public CWnd {
 public:
  // The id of the first view; each further view takes the next one.
  static constexpr UINT kFirstViewId = 13576;

  CTabWnd();
  ~CTabWnd() override;
  // A visible child of the parent without a title; the layout is posted.
  BOOL Create(CWnd* owner, CWnd* parent, UINT id);
  // A view of the class as a child at (2, 34); the title is cut to 39 characters. The first
  // becomes the frame's active view, later ones start disabled and hidden. Null when the view
  // cannot be made.
  CWnd* AddView(LPCSTR title, const CRuntimeClass* viewClass, CCreateContext* context);
  void SelectTab(int index);
  // The tab at a client point, -1 when none.
  int HitTest(CPoint point);
  int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
  int GetCurrentTab() const { return m_current; }
  const char* GetTabTitle(int index) const { return m_tabs[static_cast<size_t>(index)]->title; }
  // The view of the current tab, or none.
  CWnd* GetActiveView() const;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonUp(UINT flags, CPoint point);
  LRESULT OnLayout(WPARAM wParam, LPARAM lParam);
  LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  struct Tab {
    CWnd* view = nullptr;
    char title[40] = {};
    int left = 0;
    int right = 0;
  };
  // Each tab's x range: from 0, the title's width in its font plus 17.
  void MeasureTabs(CDC& dc);
  CFrameWnd* Frame() const;

  std::vector<Tab*> m_tabs;
  int m_current = -1;
  CWnd* m_owner = nullptr;
  BOOL m_layingOut = FALSE;
  CFont m_currentFont;
  CFont m_otherFont;
  CBrush m_black, m_highlight, m_face, m_shadow, m_text;
  CPen m_blackPen, m_facePen, m_lightPen, m_highlightPen, m_highlightPen2, m_shadowPen, m_shadowPen2;
};

}  // namespace MfcExt
