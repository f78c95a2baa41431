// Resizing by anchors: CDlgItemResizer remembers registered child windows with the edges that
// follow their parent's right and bottom edges and moves them by the change of the parent's
// client size; CResizablePropertySheet is a property sheet with a sizing frame and a size grip
// that keeps its tab strip, pages and buttons in place and does not become smaller than it was
// when it opened. User-interface thread only.
#pragma once

#include <vector>

#include "platform/ui/Afx.h"

// Anchor flags of an item.
inline constexpr UINT DLGRESIZE_KEEPLEFT = 0x01;     // the left edge stays
inline constexpr UINT DLGRESIZE_MOVERIGHT = 0x02;    // the right edge follows the parent's
inline constexpr UINT DLGRESIZE_KEEPTOP = 0x04;      // the top edge stays
inline constexpr UINT DLGRESIZE_MOVEBOTTOM = 0x08;   // the bottom edge follows the parent's
inline constexpr UINT DLGRESIZE_HIDEOUTSIDE = 0x10;  // hidden while not wholly inside the parent

class CDlgItemResizer {
 public:
  CDlgItemResizer() = default;
  CDlgItemResizer(const CDlgItemResizer&) = delete;
  CDlgItemResizer& operator=(const CDlgItemResizer&) = delete;
  virtual ~CDlgItemResizer();

  // Registers an item with its current rectangle (flags 0: nothing). The first item fixes the
  // initial size to the parent's client size unless it is known.
  void Add(CWnd* item, UINT flags);
  void Add(CWnd* parent, UINT id, UINT flags);
  void SetInitialSize(const CSize& size) { SetInitialSize(size.cx, size.cy); }
  void SetInitialSize(int cx, int cy) {
    m_initialWidth = cx;
    m_initialHeight = cy;
  }
  CSize GetInitialSize() const { return CSize(m_initialWidth, m_initialHeight); }
  // Moves the items by the change of the parent's client size; nothing while it is minimised.
  void Resize(CWnd* parent);

 private:
  struct Item {
    UINT flags;
    HWND hwnd;
    CRect initial;  // in the parent's client coordinates
  };
  std::vector<Item*> m_items;
  int m_initialWidth = 0;
  int m_initialHeight = 0;
};

class CResizablePropertySheet : public CPropertySheet {
 public:
  CResizablePropertySheet();
  // The caption string is the calling module's.
  explicit CResizablePropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CResizablePropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

  // Where pages lie now: the page rectangle at opening grown with the sheet.
  void GetPageRect(RECT* rc) const;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnPaint();
  DECLARE_MESSAGE_MAP()

  CDlgItemResizer m_resizer;
  CRect m_rcPage;    // the active page at opening, client coordinates
  CRect m_rcClient;  // the client rectangle at opening
  CRect m_rcGrip;    // where the grip was last drawn

 private:
  void PlacePage(HWND page) const;
};
