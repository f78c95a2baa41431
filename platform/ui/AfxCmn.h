// The class library's wrappers of the common controls: CBitmap, CImageList, CListCtrl (report
// view) and CTabCtrl. Each is a thin object over the handle or window; the controls themselves
// are the window classes of CommonControls.h.
#pragma once

#include <string>

#include "platform/ui/CommonControls.h"
#include "platform/ui/DC.h"
#include "platform/ui/Wnd.h"

// Declares owning objects over bitmap and image list handles, and window wrappers that add a
// control's messages to CWnd. CBitmap and CImageList hold one handle, delete it in the destructor
// and cannot be copied, since a copy would free it twice; Attach and Detach move it in and out.
// The control classes add no data: their state lives in the window behind m_hWnd, so creation must
// come before the other calls. The two groups meet in SetImageList, which lends an image list's
// handle to a control.
class CBitmap {
 public:
  CBitmap() = default;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;
  ~CBitmap() { DeleteObject(); }
  HBITMAP m_hObject = nullptr;
  // Lets the object stand where the API wants an HBITMAP, as in ImageList_AddMasked. Ownership
  // stays here, so the handle must not be used after the object deletes or replaces its bitmap.
  operator HBITMAP() const { return m_hObject; }
  HBITMAP GetSafeHandle() const { return m_hObject; }
  // A BITMAP resource of the module of the code that calls it.
  BOOL LoadBitmap(UINT id);
  BOOL LoadBitmap(LPCSTR name);
  // From the given module.
  BOOL LoadBitmap(HINSTANCE instance, UINT id);
  // Answers with the number of bytes filled in, 0 on failure, so CImageList::Create can test it
  // like a BOOL.
  int GetBitmap(BITMAP* bitmap) const { return ::GetObject(m_hObject, sizeof(BITMAP), bitmap); }
  BOOL DeleteObject();
  BOOL Attach(HBITMAP bitmap);
  HBITMAP Detach();
  // A black bitmap of that size for memory contexts.
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // An object for a bitmap nobody attached: it lives until the library ends and never frees it.
  static CBitmap* FromHandle(HBITMAP bitmap);
};

// Owns one image list by the same rules as CBitmap owns a bitmap. Images are addressed by index
// from 0, and removing one moves those behind it down by one.
class CImageList {
 public:
  CImageList() = default;
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() { DeleteImageList(); }
  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }

  // cx and cy are the size of one image, initial is the room reserved at the start, and grow is
  // how many images are added to it when it runs out.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // From a BITMAP resource of the caller's module cut into images cx pixels wide; the mask
  // colour's pixels are transparent (CLR_NONE: none).
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
  BOOL Create(HINSTANCE instance, UINT bitmapId, int cx, int grow, COLORREF mask);
  BOOL DeleteImageList();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  // The second argument picks the overload: nullptr selects this one and adds images without a
  // mask bitmap, while a COLORREF selects the next. A bare 0 fits both equally and does not
  // compile.
  int Add(CBitmap* image, CBitmap* mask) { return ImageList_Add(m_hImageList, image ? image->m_hObject : nullptr, mask ? mask->m_hObject : nullptr); }
  int Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, image ? image->m_hObject : nullptr, mask); }
  // Like the other Add calls, answers with the index of the new image, or -1 on failure.
  int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  // An index of -1 appends the icon instead of replacing an image.
  int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  BOOL SetImageCount(UINT count);
};

// Wraps a list view window. Rows and columns count from 0, and subitem 0 is the row's own label;
// item data belongs to the whole row, not to a cell.
class CListCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  using CWnd::CreateEx;

  // Columns.
  int InsertColumn(int column, const LVCOLUMN* info);
  // Leave width or subItem at -1 to keep the control's own value for it.
  int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int column);
  BOOL GetColumn(int column, LVCOLUMN* info) const;
  BOOL SetColumn(int column, const LVCOLUMN* info);
  int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width);

  // Items.
  int GetItemCount() const;
  int InsertItem(const LVITEM* item);
  int InsertItem(int item, LPCSTR text);
  int InsertItem(int item, LPCSTR text, int image);
  int InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM data);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  BOOL GetItem(LVITEM* item) const;
  BOOL SetItem(const LVITEM* item);
  BOOL SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask, LPARAM data);
  // Returns the text by retrying with a larger buffer; the overload below fills a buffer of fixed
  // size and cuts what does not fit.
  std::string GetItemText(int item, int subItem) const;
  int GetItemText(int item, int subItem, LPSTR text, int size) const;
  BOOL SetItemText(int item, int subItem, LPCSTR text);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  UINT GetItemState(int item, UINT mask) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  // Only state and stateMask need filling in, since the row is given separately.
  BOOL SetItemState(int item, LVITEM* state);
  // Check boxes (LVS_EX_CHECKBOXES): state image 2 is checked, 1 unchecked.
  BOOL GetCheck(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) == 2; }
  BOOL SetCheck(int item, BOOL check = TRUE) {
    // The state image index starts at bit 12, so checked is 2 << 12 = 0x2000 and unchecked 1 << 12
    // = 0x1000, and GetCheck shifts the same bits back. The mask keeps selection and focus as they
    // are.
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
  }
  int GetNextItem(int item, int flags) const;
  UINT GetSelectedCount() const;
  int GetSelectionMark() const;
  // Owner data (LVS_OWNERDATA): the rows the list has; LVSICF_* flags.
  BOOL SetItemCountEx(int count, DWORD flags = LVSICF_NOINVALIDATEALL) {
    // The default flag asks the control not to repaint everything when the count changes, which
    // suits a list that only grows at its end.
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), static_cast<LPARAM>(flags)));
  }
  // Passes 0 instead of the default flag, so the control may repaint all its rows.
  void SetItemCount(int count) { SetItemCountEx(count, 0); }
  int SetSelectionMark(int item);
  // The search begins after start, so -1 takes in row 0 and a previous result continues from
  // there.
  int FindItem(LVFINDINFO* find, int start = -1) const;
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  BOOL EnsureVisible(int item, BOOL partialOK);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  BOOL GetItemRect(int item, RECT* rect, UINT code) const;
  BOOL GetSubItemRect(int item, int subItem, int code, RECT& rect) const;
  int HitTest(LVHITTESTINFO* info) const;
  int HitTest(POINT point, UINT* flags = nullptr) const;
  int SubItemHitTest(LVHITTESTINFO* info);
  BOOL Update(int item);
  BOOL RedrawItems(int first, int last);

  // Images, styles, colours.
  // The list the control had of that kind.
  HIMAGELIST SetImageList(CImageList* list, int kind);
  // Gives a bare handle without ownership. Attaching it to a second CImageList would have it
  // destroyed twice.
  HIMAGELIST GetImageList(int kind) const;
  DWORD GetExtendedStyle() const;
  DWORD SetExtendedStyle(DWORD exStyle);
  COLORREF GetTextColor() const;
  BOOL SetTextColor(COLORREF colour);
  COLORREF GetTextBkColor() const;
  BOOL SetTextBkColor(COLORREF colour);
  COLORREF GetBkColor() const;
  BOOL SetBkColor(COLORREF colour);
  int GetStringWidth(LPCSTR text) const;
};

// Wraps the strip of tabs only. The pages are the owner's business: it shows the page for the
// selected tab and can place it with AdjustRect.
class CTabCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetItemCount() const;
  // The rows the tabs take (the layer's strip scrolls its tabs in one row).
  int GetRowCount() const;
  LONG InsertItem(int item, LPCSTR text);
  LONG InsertItem(int item, LPCSTR text, int image);
  // The other two overloads end here. Use it directly for members they do not fill, such as lParam
  // with TCIF_PARAM.
  LONG InsertItem(int item, TCITEM* info);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  BOOL GetItem(int item, TCITEM* info) const;
  BOOL SetItem(int item, TCITEM* info);
  int GetCurSel() const;
  // Selects a tab without notifications; the previous selection.
  int SetCurSel(int item);
  int GetCurFocus() const;
  void SetCurFocus(int item);
  BOOL GetItemRect(int item, RECT* rect) const;
  // larger FALSE: the window rectangle becomes the display area; TRUE: the other way round.
  void AdjustRect(BOOL larger, RECT* rect);
  int HitTest(TCHITTESTINFO* info) const;
  // The list stays owned by the CImageList, which must outlive its use by the tabs.
  HIMAGELIST SetImageList(CImageList* list);
  HIMAGELIST GetImageList() const;
};

// The tree view's wrapper ("SysTreeView32"; CommonControls.h for its messages).
class CTreeCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CreateEx(0, style, rect, parent, id); }
  BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Naming CWnd matters: it selects the base call that takes a class name and a size instead of
    // this overload.
    return CWnd::CreateEx(exStyle, WC_TREEVIEW, "", style, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id);
  }
  using CWnd::CreateEx;

  HTREEITEM InsertItem(const TVINSERTSTRUCT* insert) { return Item(::SendMessage(m_hWnd, TVM_INSERTITEM, 0, P(insert))); }
  HTREEITEM InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM data,
                       HTREEITEM parent, HTREEITEM after);
  // The defaults append at the top level. The returned handle can serve as parent for further
  // items, and null means that nothing was inserted.
  HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
  }
  // selectedImage is shown while the item is selected; pass the same index twice for a picture
  // that does not change.
  HTREEITEM InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
  }
  BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_DELETEITEM, 0, P(item))); }
  // Deleting TVI_ROOT stands for deleting every item, so item handles kept elsewhere are invalid
  // afterwards.
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_EXPAND, code, P(item))); }
  // In a tree the selected item is the caret item, hence TVGN_CARET; Select takes other codes,
  // such as TVGN_FIRSTVISIBLE to scroll.
  BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
  BOOL Select(HTREEITEM item, UINT code) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_SELECTITEM, code, P(item))); }
  BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_ENSUREVISIBLE, 0, P(item))); }
  BOOL SortChildren(HTREEITEM item) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_SORTCHILDREN, 0, P(item))); }

  // The getters below differ only in the TVGN_ code they pass. A null result means there is no
  // such item, which ends a walk over children: GetChildItem first, then GetNextSiblingItem until
  // null.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return Item(::SendMessage(m_hWnd, TVM_GETNEXTITEM, code, P(item)));
  }
  // The root, the caret and the first visible item belong to the tree as a whole, so these calls
  // pass no starting item.
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
  BOOL ItemHasChildren(HTREEITEM item) const;
  UINT GetCount() const { return static_cast<UINT>(::SendMessage(m_hWnd, TVM_GETCOUNT, 0, 0)); }
  UINT GetVisibleCount() const { return static_cast<UINT>(::SendMessage(m_hWnd, TVM_GETVISIBLECOUNT, 0, 0)); }

  // The caller sets hItem and mask beforehand, and for text also a buffer and its size; this call
  // does not add TVIF_HANDLE itself.
  BOOL GetItem(TVITEM* item) const { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_GETITEM, 0, P(item))); }
  BOOL SetItem(TVITEM* item) { return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_SETITEM, 0, P(item))); }
  BOOL SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM data);
  std::string GetItemText(HTREEITEM item) const;
  // Only TVIF_TEXT is named, so the zeros do not reset the item's images, state or data.
  BOOL SetItemText(HTREEITEM item, LPCSTR text) { return SetItem(item, TVIF_TEXT, text, 0, 0, 0, 0, 0); }
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data) {
    return SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
  }
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(::SendMessage(m_hWnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
  }
  // Bits outside mask keep their value, which is what lets SetCheck change the box without
  // touching selection or expansion.
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask) { return SetItem(item, TVIF_STATE, nullptr, 0, 0, state, mask, 0); }
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage) {
    return SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, image, selectedImage, 0, 0, 0);
  }
  // Check boxes (TVS_CHECKBOXES): state image 2 is checked, 1 unchecked.
  BOOL GetCheck(HTREEITEM item) const { return (GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) == 2; }
  BOOL SetCheck(HTREEITEM item, BOOL check = TRUE) {
    // Uses the same encoding as the list view: 0x2000 checked, 0x1000 unchecked.
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
  }

  // The previous list.
  HIMAGELIST SetImageList(CImageList* list, int kind);
  HIMAGELIST GetImageList(int kind) const {
    return reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, TVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
  }
  HTREEITEM HitTest(POINT point, UINT* flags = nullptr) const;
  // The structure's pt must be set before the call; the control fills in flags.
  HTREEITEM HitTest(TVHITTESTINFO* info) const { return Item(::SendMessage(m_hWnd, TVM_HITTEST, 0, P(info))); }
  // The item's line, or with textOnly its label; FALSE when it is not shown.
  BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;

 private:
  // Inside this class the name hides the helper of the same name in the source file, and the
  // inline methods here need one visible in the header.
  static LPARAM P(const void* p) { return reinterpret_cast<LPARAM>(p); }
  // Turns a message's result into an item handle; a result of 0 becomes null.
  static HTREEITEM Item(LRESULT r) { return reinterpret_cast<HTREEITEM>(r); }
};

// The extended combo box's wrapper ("ComboBoxEx32"; Controls.h for its messages).
class CComboBoxEx : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, WC_COMBOBOXEX, "", style, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id);
  }
  using CWnd::CreateEx;
  // The position is in the structure's iItem, where -1 appends. The result is the index of the new
  // entry, or -1 on failure.
  int InsertItem(const COMBOBOXEXITEM* item) {
    return static_cast<int>(::SendMessage(m_hWnd, CBEM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
  }
  int DeleteItem(int index) { return static_cast<int>(::SendMessage(m_hWnd, CBEM_DELETEITEM, static_cast<WPARAM>(index), 0)); }
  BOOL GetItem(COMBOBOXEXITEM* item) { return static_cast<BOOL>(::SendMessage(m_hWnd, CBEM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(const COMBOBOXEXITEM* item) {
    return static_cast<BOOL>(::SendMessage(m_hWnd, CBEM_SETITEM, 0, reinterpret_cast<LPARAM>(item)));
  }
  // A null list sends a null handle. Otherwise the CImageList keeps ownership and must stay alive
  // while the box uses it.
  HIMAGELIST SetImageList(CImageList* list) {
    return reinterpret_cast<HIMAGELIST>(
        ::SendMessage(m_hWnd, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
  }
  // The plain combo box messages go to the extended box's own window, not to the combo box inside
  // it.
  int GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0)); }
  int GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0)); }
  // An index of -1 clears the selection.
  int SetCurSel(int index) { return static_cast<int>(::SendMessage(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0)); }
  // The combo box inside and its edit control (null for a drop-down list).
  CWnd* GetComboBoxCtrl() const { return FromHandle(reinterpret_cast<HWND>(::SendMessage(m_hWnd, CBEM_GETCOMBOCONTROL, 0, 0))); }
  CWnd* GetEditCtrl() const { return FromHandle(reinterpret_cast<HWND>(::SendMessage(m_hWnd, CBEM_GETEDITCONTROL, 0, 0))); }
};

