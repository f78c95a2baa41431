// The administration tool's tab window: a child of the main frame over its client area that draws
// a strip of tabs along its top edge and holds one view per tab below it; one view is shown and
// active at a time.
#pragma once

#include <vector>

#include "platform/ui/Afx.h"

// Posted to itself by the tab window to lay the views out (after the frame placed its bars).
inline constexpr UINT WM_TABWND_LAYOUT = WM_USER + 71;
// Sent to a view that is left (wParam 0, lParam the new view) or chosen (1, lParam the old one).
inline constexpr UINT WM_TABWND_SELECT = WM_USER + 72;
inline constexpr UINT kTabWndFirstViewId = 13576;

struct TABWND_MEMBER {
  CWnd* pView = nullptr;  // owned by its window once made
  char szName[40] = {};   // a longer name is cut
  int left = 0;
  int right = 0;
};

class CTabWnd : public CWnd {
 public:
  CTabWnd();
  ~CTabWnd() override;

  BOOL Create(CWnd* parent, UINT id);
  BOOL AddView(LPCSTR name, const CRuntimeClass* viewClass, CCreateContext* context);
  void SelectTab(int index);
  int GetSelectedTab() const { return m_nSelected; }
  int GetTabCount() const { return static_cast<int>(m_members.size()); }
  const TABWND_MEMBER* GetMember(int index) const;
  int GetTabsWidth() const;

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  LRESULT OnSizeParent(WPARAM, LPARAM);
  LRESULT OnLayout(WPARAM, LPARAM);

 private:
  int DrawTab(CDC& dc, int x, const char* name, bool selected);
  CFrameWnd* Frame() const;

  std::vector<TABWND_MEMBER*> m_members;
  int m_nSelected = 0;
  bool m_bRepositioning = false;
  CBrush m_brBlack, m_brHighlight, m_brFace, m_brShadow, m_brText;
  CPen m_penBlack, m_penFace, m_pen3dLight, m_penHighlight, m_penHighlight2, m_penShadow, m_penShadow2;
  CFont m_fontSelected, m_fontNormal;

  DECLARE_MESSAGE_MAP()
};
