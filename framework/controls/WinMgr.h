// The window layout manager: a static map of rectangles (WINRECT) nesting row and column groups,
// whose entries are fixed, percent, rest or to-fit sized; CWinMgr computes every rectangle for a
// client area, moves the dialog's controls in one deferred batch and reports the tracking sizes;
// CSizerBar lets the user drag the border between two neighbouring entries. User-interface
// thread only.
#pragma once

#include "platform/ui/Afx.h"

// Entry kinds (low four bits of the flags).
inline constexpr WORD WINRECT_FIXED = 0x0001;    // parameter: pixels (negative: may shrink to 0)
inline constexpr WORD WINRECT_PERCENT = 0x0002;  // parameter: percent of the group
inline constexpr WORD WINRECT_REST = 0x0003;     // what is left in the group
inline constexpr WORD WINRECT_TOFIT = 0x0004;    // parameter: width low 16 bits, height high 16 bits
inline constexpr WORD WINRECT_TYPEMASK = 0x000F;
// Group kinds (bits 4 to 7); a group is closed by WINRECT_ENDGROUP, the map by WINRECT_END.
inline constexpr WORD WINRECT_ROWS = 0x0010;
inline constexpr WORD WINRECT_COLUMNS = 0x0020;
inline constexpr WORD WINRECT_GROUPMASK = 0x00F0;
inline constexpr WORD WINRECT_ENDGROUP = 0x00F0;
inline constexpr WORD WINRECT_END = 0x0000;

// The largest size along a direction: no limit.
inline constexpr LONG WINMGR_MAXSIZE = 0x7FFF;

// The ID the maps give spacers and closing entries: never looked up as a dialog item, because
// it is also the ID of every static text.
inline constexpr UINT WINRECT_NOWINDOW = static_cast<UINT>(-1);

// One entry of a layout map (a contiguous array ending with a WINRECT_END entry).
class WINRECT {
 public:
  WINRECT(WORD flags, UINT id, LONG param) : m_flags(flags), m_nID(id), m_param(param) {}
  WINRECT(const WINRECT&) = default;
  WINRECT& operator=(const WINRECT&) = default;

  // Links the entries of a group (the map when parent is null) from `map` up to its closing
  // entry; the closing entry of the group when a parent is given, else null.
  static WINRECT* InitMap(WINRECT* map, WINRECT* parent = nullptr);

  WINRECT* Prev() const { return m_prev; }
  WINRECT* Next() const { return m_next; }
  // The group holding this entry (the entry before its first sibling); not for the root.
  WINRECT* Parent();
  // The first child of a group; null for an entry that is no group.
  WINRECT* Children() { return IsGroup() ? this + 1 : nullptr; }

  WORD GetFlags() const { return m_flags; }
  WORD SetFlags(WORD flags) { return m_flags = flags; }
  LONG GetParam() const { return m_param; }
  LONG SetParam(LONG param) { return m_param = param; }
  UINT GetID() const { return m_nID; }
  UINT SetID(UINT id) { return m_nID = id; }
  CRect& GetRect() { return m_rc; }
  void SetRect(const CRect& rc) { m_rc = rc; }

  WORD Type() const { return m_flags & WINRECT_TYPEMASK; }
  WORD GroupType() const { return m_flags & WINRECT_GROUPMASK; }
  BOOL IsGroup() const { return GroupType() != 0 && GroupType() != WINRECT_ENDGROUP; }
  BOOL IsEndGroup() const { return m_flags == WINRECT_END || m_flags == WINRECT_ENDGROUP; }
  BOOL IsEnd() const { return m_flags == WINRECT_END; }
  BOOL IsWindow() const { return m_nID != 0; }
  // An entry placing a dialog item: an ID other than 0 and the spacer ID.
  BOOL HasDlgItem() const { return m_nID != 0 && m_nID != WINRECT_NOWINDOW; }
  BOOL IsRowGroup() const { return GroupType() == WINRECT_ROWS; }
  BOOL IsFlickerFree() const { return m_bFlickerFree; }
  void SetFlickerFree(BOOL flickerFree) { m_bFlickerFree = flickerFree; }

  void SetWidth(LONG width) { m_rc.right = m_rc.left + width; }
  void SetHeight(LONG height) { m_rc.bottom = m_rc.top + height; }
  void SetHeightOrWidth(LONG size, BOOL height) { height ? SetHeight(size) : SetWidth(size); }
  LONG GetHeightOrWidth(BOOL height) const { return height ? m_rc.Height() : m_rc.Width(); }

  BOOL HasToFitSize() const { return m_param != 0; }
  void SetToFitSize(SIZE size) {
    m_param = static_cast<LONG>(MAKELONG(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
  }
  SIZE GetToFitSize() const { return SIZE{LOWORD(static_cast<DWORD>(m_param)), HIWORD(static_cast<DWORD>(m_param))}; }
  // A group's margins (signed halves of the parameter) and TRUE; 0, 0 and FALSE otherwise.
  BOOL GetMargins(int& x, int& y) const;

 private:
  WINRECT* m_next = nullptr;
  WINRECT* m_prev = nullptr;
  CRect m_rc;
  WORD m_flags;
  UINT m_nID;
  LONG m_param;
  BOOL m_bFlickerFree = FALSE;
};
using pWINRECT = WINRECT*;

// Sizes of an entry: the group's size (filled before a control is asked), desired, minimum and
// maximum.
struct SIZEINFO {
  SIZE szAvail;
  SIZE szDesired;
  SIZE szMin;
  SIZE szMax;
};
using PSIZEINFO = SIZEINFO*;

// Notification codes of WM_WINMGR.
inline constexpr UINT WINMGR_GETSIZEINFO = 1;
inline constexpr UINT WINMGR_SIZERMOVED = 2;

// The record WM_WINMGR carries in lParam (wParam: the entry's ID).
struct WINMGRNOTIFY {
  NMHDR hdr;
  union {
    SIZEINFO sizeinfo;
    POINT ptMoved;
  };
};
using LPWINMGRNOTIFY = WINMGRNOTIFY*;

// The registered message "WM_WINMGR".
extern const UINT WM_WINMGR;

// Walks the children of a group.
class CWinGroupIterator {
 public:
  CWinGroupIterator() = default;
  CWinGroupIterator& operator=(WINRECT* group) {
    m_pCur = group ? group->Children() : nullptr;
    return *this;
  }
  CWinGroupIterator(const CWinGroupIterator&) = default;
  CWinGroupIterator& operator=(const CWinGroupIterator&) = default;
  operator WINRECT*() const { return m_pCur; }
  WINRECT* pWINRECT() const { return m_pCur; }
  WINRECT* Next() { return m_pCur = m_pCur ? m_pCur->Next() : nullptr; }

 private:
  WINRECT* m_pCur = nullptr;
};

class CWinMgr {
 public:
  // The map is the caller's (a static array); it is linked here.
  explicit CWinMgr(WINRECT* map);
  CWinMgr(const CWinMgr&) = delete;
  CWinMgr& operator=(const CWinMgr&) = delete;
  virtual ~CWinMgr() = default;

  // Computes every rectangle for the window's client area, for (0, 0, width, height) or for a
  // rectangle; no window moves.
  void CalcLayout(CWnd* wnd);
  void CalcLayout(int width, int height, CWnd* wnd);
  void CalcLayout(CRect rc, CWnd* wnd);

  // Moves the dialog items to their entries' rectangles in one deferred batch.
  virtual void SetWindowPositions(CWnd* wnd);
  // The entries' rectangles from where the dialog items are now.
  virtual void GetWindowPositions(CWnd* wnd);
  // Takes the items' current sizes as the to-fit sizes of WINRECT_TOFIT entries.
  void InitToFitSizeFromCurrent(CWnd* wnd);
  // Keeps the visible flicker-free items out of the background erasing.
  void EraseBkgndHelper(CWnd* wnd, CDC* dc);
  // The window's minimum and maximum tracking sizes from the map.
  void GetMinMaxInfo(CWnd* wnd, SIZEINFO& si);
  void GetMinMaxInfo(CWnd* wnd, MINMAXINFO* info);
  // Moves the border between an entry's neighbours (a sizer bar's) by a distance; windows do not
  // move (SetWindowPositions does).
  void MoveRect(WINRECT* entry, POINT distance, CWnd* wnd);
  void MoveRect(int id, POINT distance, CWnd* wnd);
  virtual void OnGetSizeInfo(SIZEINFO& si, WINRECT* entry, CWnd* wnd);

  // The first entry with the ID, null when none. An ID not in the map: GetRect gives an empty
  // rectangle and SetRect does nothing.
  WINRECT* FindRect(int id);
  CRect GetRect(int id);
  void SetRect(int id, const CRect& rc);

  // Lays out a group whose own rectangle is set.
  virtual void CalcGroup(WINRECT* group, CWnd* wnd);
  void TRACEDump() const {}
  void TRACEDump(const WINRECT*) const {}

 protected:
  virtual void AdjustSize(WINRECT* entry, BOOL row, int& remaining, CWnd* wnd);
  virtual void PositionRects(WINRECT* group, const CRect& rc, BOOL row);
  int CountWindows() const;
  BOOL SendGetSizeInfo(SIZEINFO& si, CWnd* wnd, UINT id);

  WINRECT* m_map;
};

// A bar between two neighbouring entries of a layout map that the user drags to move the border
// between them (made with SS_NOTIFY, so that it hears the mouse). On release the parent gets
// WM_WINMGR with WINMGR_SIZERMOVED and the distance; Escape or cancel mode end the drag silently.
class CSizerTracker;

class CSizerBar : public CStatic {
 public:
  CSizerBar();
  ~CSizerBar() override;
  BOOL Create(DWORD style, CWnd* parent, CWinMgr& manager, UINT id, const RECT& rc = RECT{0, 0, 0, 0});
  BOOL IsDragging() const { return m_bDragging; }

  DECLARE_DYNCREATE(CSizerBar)

 protected:
  // Draws the tracking bar (rc, in the context's coordinates) inverted over a white ground: the
  // bar shows in a window of its own above the parent's controls while the mouse holds it.
  virtual void OnDrawBar(CDC& dc, CRect& rc);

  BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnCancelMode();
  void OnChar(UINT character, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL IsHorizontal();
  void KeepRestricted(CPoint& point);
  void KeepInside(CPoint& point) const;
  // Shows the tracking bar at m_rcBar over the parent's controls (made, else moved there); hides it.
  void ShowTracker();
  void HideTracker();
  void CancelDrag();
  friend class CSizerTracker;

  CWinMgr* m_pWinMgr = nullptr;
  int m_bHorizontal = -1;
  BOOL m_bDragging = FALSE;
  CRect m_rcBar;  // screen coordinates while dragging
  CPoint m_ptOriginal;
  CPoint m_ptPrevious;
  CRect m_rcConstrain;
  HWND m_hwndPrevFocus = nullptr;
  CSizerTracker* m_pTracker = nullptr;
};
