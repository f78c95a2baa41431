// A report list whose cells, rows and columns carry their own text colour, background colour and
// font, and whose selected rows are painted by the control with colours and fonts of its own. The
// style records hide behind each item's data: the list's own slot always holds the row record,
// the caller's data lives in it. CStyledListView is a view holding one such list (control 100)
// over its whole client area.
#pragma once

#include <vector>

#include "platform/ui/Afx.h"

namespace MfcExt {

inline constexpr DWORD LIS_BOLD = 0x01;
inline constexpr DWORD LIS_ITALIC = 0x02;
inline constexpr DWORD LIS_UNDERLINE = 0x04;
inline constexpr DWORD LIS_STRIKEOUT = 0x08;
inline constexpr DWORD LIS_TEXTCOLOR = 0x10;
inline constexpr DWORD LIS_BKCOLOR = 0x20;
inline constexpr DWORD LIS_NOCOLUMNSTYLE = 0x40;
inline constexpr DWORD LIS_NOROWSTYLE = 0x80;
inline constexpr DWORD LIS_FONTSTYLE = 0x0F;

// One style record: a row record (item data, the cells of columns 1..n, the row's style), a cell,
// row or column style, or the selected-state style of one of them.
struct iLS_item {
  DWORD dwItemData = 0;
  bool bHasItemData = false;
  DWORD dwStyle = 0;
  bool bFontSet = false;
  COLORREF crText = 0;
  COLORREF crBk = 0;
  std::vector<iLS_item*> aSubItems;
  iLS_item* pRow = nullptr;
  iLS_item* pSelected = nullptr;
  CFont* pFont = nullptr;
  bool bFontOwned = false;
  CFont* pCombinedFont = nullptr;
};

class CListCtrlStyled : public CListCtrl {
 public:
  CListCtrlStyled();
  ~CListCtrlStyled() override;

  int InsertItem(const LVITEM* item);
  int InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM data);
  int InsertItem(int item, LPCSTR text);
  int InsertItem(int item, LPCSTR text, int image);
  BOOL SetItem(const LVITEM* item);
  BOOL SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask, LPARAM data,
               int indent = 0);
  BOOL GetItem(LVITEM* item) const;
  DWORD_PTR GetItemData(int item) const;
  // Stores the data only on a row that already has some; 0 when nothing was stored.
  BOOL SetItemData(int item, DWORD_PTR data);
  int FindItem(LVFINDINFO* find, int start = -1) const;
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  int InsertColumn(int column, const LVCOLUMN* info);
  int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int column);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  BOOL SetColumnOrderArray(int count, const int* order);

  // Cell styles (sub-item 0 is the row record itself).
  void SetItemStyle(int item, int subItem, DWORD style, BOOL redraw = TRUE);
  void SetItemTextColor(int item, int subItem, COLORREF colour, BOOL redraw = TRUE);
  void SetItemBkColor(int item, int subItem, COLORREF colour, BOOL redraw = TRUE);
  void SetItemFont(int item, int subItem, CFont* font, BOOL redraw = TRUE);
  void SetItemSelStyle(int item, int subItem, DWORD style, BOOL redraw = TRUE);
  void SetItemSelTextColor(int item, int subItem, COLORREF colour, BOOL redraw = TRUE);
  void SetItemSelBkColor(int item, int subItem, COLORREF colour, BOOL redraw = TRUE);
  void SetItemSelFont(int item, int subItem, CFont* font, BOOL redraw = TRUE);
  // Row styles.
  void SetRowStyle(int item, DWORD style, BOOL redraw = TRUE);
  void SetRowTextColor(int item, COLORREF colour, BOOL redraw = TRUE);
  void SetRowBkColor(int item, COLORREF colour, BOOL redraw = TRUE);
  void SetRowFont(int item, CFont* font, BOOL redraw = TRUE);
  void SetRowSelStyle(int item, DWORD style, BOOL redraw = TRUE);
  void SetRowSelTextColor(int item, COLORREF colour, BOOL redraw = TRUE);
  void SetRowSelBkColor(int item, COLORREF colour, BOOL redraw = TRUE);
  void SetRowSelFont(int item, CFont* font, BOOL redraw = TRUE);
  // Column styles.
  void SetColumnStyle(int column, DWORD style, BOOL redraw = TRUE);
  void SetColumnTextColor(int column, COLORREF colour, BOOL redraw = TRUE);
  void SetColumnBkColor(int column, COLORREF colour, BOOL redraw = TRUE);
  void SetColumnFont(int column, CFont* font, BOOL redraw = TRUE);
  void SetColumnSelStyle(int column, DWORD style, BOOL redraw = TRUE);
  void SetColumnSelTextColor(int column, COLORREF colour, BOOL redraw = TRUE);
  void SetColumnSelBkColor(int column, COLORREF colour, BOOL redraw = TRUE);
  void SetColumnSelFont(int column, CFont* font, BOOL redraw = TRUE);

  void SetSelTextColor(COLORREF colour) { m_crSelText = colour; }
  void SetSelBkColor(COLORREF colour) { m_crSelBk = colour; }

  // The row record of an item (null when the list has no such item).
  iLS_item* GetRowRecord(int item) const;
  const std::vector<iLS_item*>& ColumnStyles() const { return m_aColumns; }
  int HeaderColumnCount() const;

 protected:
  void OnCustomDraw(NMHDR* header, LRESULT* result);
  void OnDestroy();

  CFont* m_pOldItemFont = nullptr;
  CFont* m_pOldSubItemFont = nullptr;
  CFont* m_pDefaultFont = nullptr;
  LOGFONT m_lfBase{};
  bool m_bDrawSelected = false;
  COLORREF m_crSelBk;
  COLORREF m_crSelText;
  std::vector<iLS_item*> m_aColumns;

 private:
  static void FreeRecord(iLS_item* record);
  static void DropStyleFonts(iLS_item* record);
  iLS_item* CellRecord(int item, int subItem) const;
  iLS_item* ColumnRecord(int column) const;
  static iLS_item* Selected(iLS_item* record);
  // Sets one attribute: 0 style, 1 text colour, 2 background colour, 3 font.
  static void Apply(iLS_item* record, int what, DWORD style, COLORREF colour, CFont* font);
  void RedrawItem(int item, BOOL redraw);
  void RedrawAll(BOOL redraw);
  void ResolveCell(iLS_item* row, int subItem, NMLVCUSTOMDRAW& draw, CFont*& font);
  CFont* StyleFont(DWORD style) const;
  CFont* CombineFonts(CFont* cell, CFont* row, CFont* column) const;
  void TakeBaseFont(HDC dc);
  void CustomDraw(NMLVCUSTOMDRAW* draw, LRESULT* result);

  DECLARE_MESSAGE_MAP()
};

// A view showing one styled list over its whole client area.
class CStyledListView : public CView {
 public:
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  void OnDraw(CDC* dc) override;
  CListCtrlStyled& GetListCtrl() { return m_ListCtrl; }

  CListCtrlStyled m_ListCtrl;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);

  DECLARE_DYNCREATE(CStyledListView)
  DECLARE_MESSAGE_MAP()
};

}  // namespace MfcExt
