// Drag lists: a list box whose rows the user drags. Made with MakeDragList, the list box hands
// the mouse to its window's procedure; what reaches the list's own procedure selects the row and
// tells the parent with the registered message "commctrl_DragListMsg" (wParam the list's id,
// lParam a DRAGLISTINFO with the cursor in screen coordinates): DL_BEGINDRAG on the left button
// (a non-zero answer starts the drag and captures the mouse), DL_DRAGGING as it moves,
// DL_DROPPED where it is let go, DL_CANCELDRAG for Escape or the right button. The parent's
// object hands the message to the list's object (OnChildNotify), as `CDragListBox` expects.
#pragma once

#include "platform/ui/ControlWrappers.h"
#include "platform/ui/DC.h"

inline constexpr const char* DRAGLISTMSGSTRING = "commctrl_DragListMsg";
inline constexpr UINT DL_BEGINDRAG = WM_USER + 133;
inline constexpr UINT DL_DRAGGING = WM_USER + 134;
inline constexpr UINT DL_DROPPED = WM_USER + 135;
inline constexpr UINT DL_CANCELDRAG = WM_USER + 136;
// Answers to DL_DRAGGING: the cursor to show.
inline constexpr UINT DL_CURSORSET = 0;
inline constexpr UINT DL_STOPCURSOR = 1;
inline constexpr UINT DL_COPYCURSOR = 2;
inline constexpr UINT DL_MOVECURSOR = 3;

struct DRAGLISTINFO {
  UINT uNotification;
  HWND hWnd;
  POINT ptCursor;
};
using LPDRAGLISTINFO = DRAGLISTINFO*;

// Makes the list box a drag list; FALSE for a window that is no list box.
BOOL MakeDragList(HWND list);
// The registered message's id.
UINT DragListMessage();
// The row under a screen point, -1 when none; with autoScroll a point above or below the list
// scrolls it by one row toward the point (and answers -1).
int LBItemFromPt(HWND list, POINT screen, BOOL autoScroll);
// Draws the insertion arrow of a drag list in its parent, to the left of the row's top edge;
// the previous arrow is taken away first; -1: none.
void DrawInsert(HWND parent, HWND list, int item);

// The class library's drag list box: the drag list's notifications as virtual operations.
class CDragListBox : public CListBox {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int ItemFromPt(CPoint point, BOOL autoScroll = TRUE) const;
  // The row under the point gets the marker; TRUE starts the drag.
  virtual BOOL BeginDrag(CPoint point);
  virtual void CancelDrag(CPoint point);
  // The marker follows the row under the point; DL_MOVECURSOR there, DL_STOPCURSOR elsewhere.
  virtual UINT Dragging(CPoint point);
  virtual void DrawInsert(int item);
  // The source row moves before the row under the point and is selected there.
  virtual void Dropped(int sourceIndex, CPoint point);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  void PreSubclassWindow() override;
  int m_nLast = -1;
};
