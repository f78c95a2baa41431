/*
 * Posts a state change to registered windows through their message queues, so the sender does not
 * wait for them to handle it.
 */
#include "framework/commands/PostStateToWnd.h"

#include <new>

BOOL CPostStateToWnd::PostNewState(long wParam, long lParam) {
  // A null handle must stop here, because PostMessage would otherwise put the message in the
  // calling thread's own queue.
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return FALSE;
  return ::PostMessage(m_hWnd, m_nMessage, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) ? TRUE : FALSE;
}

CPostStateToWndList::~CPostStateToWndList() {
  for (CPostStateToWnd* entry : m_entries) delete entry;
}

BOOL CPostStateToWndList::AddhWndToList(HWND wnd, UINT message) {
  auto* entry = new (std::nothrow) CPostStateToWnd(wnd, message);
  if (entry == nullptr) return FALSE;
  try {
    m_entries.push_front(entry);
  } catch (const std::bad_alloc&) {
    delete entry;
    return FALSE;
  }
  return TRUE;
}

BOOL CPostStateToWndList::RemovehWndFromList(HWND wnd) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // One entry goes per call, so a window added twice needs two removals. The loop must end after
    // erase, which invalidates the iterator.
    if ((*it)->IsElement(wnd)) {
      delete *it;
      m_entries.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

int CPostStateToWndList::PostNewStateToAll(long wParam, long lParam) {
  int delivered = 0;
  for (CPostStateToWnd* entry : m_entries)
    if (entry->PostNewState(wParam, lParam)) ++delivered;
  return delivered;
}
