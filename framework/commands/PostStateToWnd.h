// Posting state changes to windows: one window with its message (CPostStateToWnd), and a list of
// them that owns its entries (CPostStateToWndList).
//
//   CPostStateToWndList listeners;
//   listeners.AddhWndToList(hwnd, WM_APP + 1);
//   listeners.PostNewStateToAll(state, 0);
#pragma once

#include <list>

#include "platform/win/Window.h"

class CPostStateToWnd {
 public:
  CPostStateToWnd(HWND wnd, UINT message) : m_hWnd(wnd), m_nMessage(message) {}
  virtual ~CPostStateToWnd() = default;

  // Posts the message with the two values while the window still exists; FALSE for a destroyed
  // window or a failed post.
  virtual BOOL PostNewState(long wParam, long lParam);
  BOOL IsElement(HWND wnd) const { return m_hWnd == wnd; }

 private:
  HWND m_hWnd;
  UINT m_nMessage;
};

class CPostStateToWndList {
 public:
  CPostStateToWndList() = default;
  CPostStateToWndList(const CPostStateToWndList&) = delete;
  CPostStateToWndList& operator=(const CPostStateToWndList&) = delete;
  virtual ~CPostStateToWndList();

  // The new entry goes to the head: the window added last is told first. FALSE without memory.
  BOOL AddhWndToList(HWND wnd, UINT message);
  // Removes and deletes the first entry of the window; FALSE when there is none.
  BOOL RemovehWndFromList(HWND wnd);
  // PostNewState on every entry in list order; the number of delivered posts.
  int PostNewStateToAll(long wParam, long lParam);
  int GetCount() const { return static_cast<int>(m_entries.size()); }

 private:
  std::list<CPostStateToWnd*> m_entries;
};
