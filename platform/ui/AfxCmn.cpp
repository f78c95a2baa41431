// The class library's wrappers of bitmaps, image lists, list views and tab strips: each call is
// the control's message.
#include "platform/ui/AfxCmn.h"

#include <cstring>
#include <vector>

namespace {

// Packs arguments into the common controls' structures, sends them to the window in m_hWnd and
// casts the answer back. Many short overloads of the list, tab and tree classes fill a zeroed
// structure and hand it to the overload that sends it, so the mask tells the control which members
// count. Bitmaps and image lists instead own a handle, which they release before loading or
// creating another. Resource loads given no module look up the one that holds their own return
// address, which is the caller's.
HINSTANCE CallerModule(void* address) { return platform::ModuleFromAddress(address); }

// Serves both directions: the control reads some structures and writes into others, such as the
// LVITEM of GetItem. The cast drops const, so the compiler no longer guards what is passed.
LPARAM P(const void* p) { return reinterpret_cast<LPARAM>(p); }

}  // namespace

// ---- CBitmap ----

BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(CallerModule(__builtin_return_address(0)), id); }

// The return address has to be taken in this function itself; one call deeper it would name this
// code's module instead of the caller's.
BOOL CBitmap::LoadBitmap(LPCSTR name) {
  // The old bitmap goes first, so a failed load leaves the object empty instead of holding its
  // former bitmap.
  DeleteObject();
  m_hObject = ::LoadBitmap(CallerModule(__builtin_return_address(0)), name);
  return m_hObject != nullptr;
}

BOOL CBitmap::LoadBitmap(HINSTANCE instance, UINT id) {
  DeleteObject();
  // The leading :: is needed because the member overloads hide the API function of the same name.
  m_hObject = ::LoadBitmap(instance, MAKEINTRESOURCE(id));
  return m_hObject != nullptr;
}

BOOL CBitmap::DeleteObject() {
  // An empty object answers FALSE, so the destructor does not free the bitmap again after an
  // explicit delete.
  if (m_hObject == nullptr) return FALSE;
  const BOOL ok = ::DeleteObject(m_hObject);
  // The handle is cleared whatever the API answered; the return value is the only trace of a
  // failure.
  m_hObject = nullptr;
  return ok;
}

// Takes over ownership, so the destructor will delete the bitmap. An object that already holds one
// refuses and keeps it: Detach or DeleteObject must come first.
BOOL CBitmap::Attach(HBITMAP bitmap) {
  if (m_hObject != nullptr || bitmap == nullptr) return FALSE;
  m_hObject = bitmap;
  return TRUE;
}

// Hands ownership to the caller, who must delete the bitmap from then on. An empty object returns
// null.
HBITMAP CBitmap::Detach() {
  HBITMAP bitmap = m_hObject;
  m_hObject = nullptr;
  return bitmap;
}

// ---- CImageList ----

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // A list held before is destroyed even if the creation then fails, which leaves the handle null.
  DeleteImageList();
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList != nullptr;
}

// Takes the return address at this level and goes straight to the overload with a module, as
// LoadBitmap does.
BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
  return Create(CallerModule(__builtin_return_address(0)), bitmapId, cx, grow, mask);
}

// Creates an empty list sized from the bitmap, then adds the whole strip at once. A bitmap 100
// wide and 16 high with cx 16 gives images of 16 by 16 and initial room for 100 / 16 = 6. The
// local CBitmap can go on return because the list keeps its own copy of the pixels.
BOOL CImageList::Create(HINSTANCE instance, UINT bitmapId, int cx, int grow, COLORREF mask) {
  CBitmap bitmap;
  BITMAP info{};
  // The test of cx must stay ahead of the division below. Failing here leaves a list the object
  // already held in place, since it is the inner Create that destroys it.
  if (!bitmap.LoadBitmap(instance, bitmapId) || !bitmap.GetBitmap(&info) || cx <= 0) return FALSE;
  if (!Create(cx, info.bmHeight, ILC_COLOR24 | (mask != CLR_NONE ? ILC_MASK : 0), info.bmWidth / cx, grow)) return FALSE;
  // If the add fails the new list is deleted, so the object ends up empty rather than holding a
  // list without images.
  if (ImageList_AddMasked(m_hImageList, bitmap, mask) < 0) {
    DeleteImageList();
    return FALSE;
  }
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  const BOOL ok = ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return ok;
}

// Succeeds only on an empty object with a non-null list; the destructor then destroys that list.
BOOL CImageList::Attach(HIMAGELIST list) {
  if (m_hImageList != nullptr || list == nullptr) return FALSE;
  m_hImageList = list;
  return TRUE;
}

// The caller must destroy the returned list, as the destructor will find nothing left.
HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

// Only shrinks: a count above the present one is refused, and an equal one succeeds without a
// change.
BOOL CImageList::SetImageCount(UINT count) {
  const int n = GetImageCount();
  if (static_cast<int>(count) > n) return FALSE;
  // Going from the end keeps the indexes still to be removed valid: from 5 images to 3 it removes
  // 4, then 3.
  for (int i = n - 1; i >= static_cast<int>(count); --i) Remove(i);
  return TRUE;
}

// ---- CListCtrl ----

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CreateEx(0, style, rect, parent, id); }

// The window call wants a position and a size, so left 10 and right 110 become x 10 and width 100.
// A null parent passes a null window handle.
BOOL CListCtrl::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::CreateEx(exStyle, WC_LISTVIEW, "", style, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id);
}

int CListCtrl::InsertColumn(int column, const LVCOLUMN* info) {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTCOLUMN, static_cast<WPARAM>(column), P(info)));
}

// A width or subItem of -1 means not given: its mask bit stays off and the control does not read
// the member. Zero is therefore a real value for both.
int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMN c{};
  c.mask = LVCF_TEXT | LVCF_FMT;
  c.pszText = const_cast<LPSTR>(heading);
  c.fmt = format;
  if (width != -1) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  if (subItem != -1) {
    c.mask |= LVCF_SUBITEM;
    c.iSubItem = subItem;
  }
  return InsertColumn(column, &c);
}

BOOL CListCtrl::DeleteColumn(int column) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0));
}
BOOL CListCtrl::GetColumn(int column, LVCOLUMN* info) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(column), P(info)));
}
BOOL CListCtrl::SetColumn(int column, const LVCOLUMN* info) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETCOLUMN, static_cast<WPARAM>(column), P(info)));
}
int CListCtrl::GetColumnWidth(int column) const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}
// The width travels in the low word only, so LVSCW_AUTOSIZE (-1) goes out as 0xFFFF.
BOOL CListCtrl::SetColumnWidth(int column, int width) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                                         MAKELPARAM(static_cast<WORD>(width), 0)));
}

int CListCtrl::GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

int CListCtrl::InsertItem(const LVITEM* item) { return static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTITEM, 0, P(item))); }

// With LVIF_TEXT alone the zeros are not read, so this does not ask for image 0.
int CListCtrl::InsertItem(int item, LPCSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int item, LPCSTR text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}

// A parameter whose LVIF_ bit is missing from mask is stored in the structure but ignored by the
// control. The const_cast is needed because LVITEM serves reading and writing alike; an insertion
// only reads the text.
int CListCtrl::InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM data) {
  LVITEM i{};
  i.mask = mask;
  i.iItem = item;
  i.pszText = const_cast<LPSTR>(text);
  i.state = state;
  i.stateMask = stateMask;
  i.iImage = image;
  i.lParam = data;
  return InsertItem(&i);
}

BOOL CListCtrl::DeleteItem(int item) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(item), 0));
}
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
BOOL CListCtrl::GetItem(LVITEM* item) const { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETITEM, 0, P(item))); }
BOOL CListCtrl::SetItem(const LVITEM* item) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEM, 0, P(item))); }

// Changes only the parts named in mask, so callers may pass zeros or null for the rest.
BOOL CListCtrl::SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask,
                        LPARAM data) {
  LVITEM i{};
  i.mask = mask;
  i.iItem = item;
  i.iSubItem = subItem;
  i.pszText = const_cast<LPSTR>(text);
  i.iImage = image;
  i.state = state;
  i.stateMask = stateMask;
  i.lParam = data;
  return SetItem(&i);
}

// The row goes in WPARAM and the message itself implies text, so iItem and mask stay zero. A text
// longer than size allows is cut; the result is the length copied.
int CListCtrl::GetItemText(int item, int subItem, LPSTR text, int size) const {
  LVITEM i{};
  i.iSubItem = subItem;
  i.pszText = text;
  i.cchTextMax = size;
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(item), P(&i)));
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
  // Grows the buffer until the text fits.
  for (int size = 256;; size *= 4) {
    std::vector<char> buffer(static_cast<size_t>(size));
    const int n = GetItemText(item, subItem, buffer.data(), size);
    // A length within four bytes of the buffer's size may mean a cut text, so it is read again
    // with four times the room: at 256 bytes a length of 251 is accepted, while 252 leads to 1024.
    // The second test ends the growth: the first size above 1 << 24 is 1 << 26, and its result is
    // returned as it is.
    if (n < size - 4 || size > (1 << 24)) return std::string(buffer.data(), static_cast<size_t>(n));
  }
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
  LVITEM i{};
  i.iSubItem = subItem;
  i.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMTEXT, static_cast<WPARAM>(item), P(&i)));
}

// A failed read gives 0, which the caller cannot tell from a stored 0.
DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEM i{};
  i.mask = LVIF_PARAM;
  i.iItem = item;
  return GetItem(&i) ? static_cast<DWORD_PTR>(i.lParam) : 0;
}

// LVIF_PARAM alone is set, so the row's text, image and state survive the null and zeros passed
// here.
BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  return SetItem(item, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  return static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}

// Only the bits in mask change: state 0 with mask LVIS_SELECTED deselects the row and leaves its
// focus alone.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEM i{};
  i.state = state;
  i.stateMask = mask;
  return SetItemState(item, &i);
}

BOOL CListCtrl::SetItemState(int item, LVITEM* state) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item), P(state)));
}

// Starting from -1 includes row 0 in the search. Feeding each result back in walks the matching
// rows until -1 comes back.
int CListCtrl::GetNextItem(int item, int flags) const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(static_cast<WORD>(flags), 0)));
}
UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)); }
int CListCtrl::GetSelectionMark() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETSELECTIONMARK, 0, 0)); }
int CListCtrl::SetSelectionMark(int item) {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(item)));
}
int CListCtrl::FindItem(LVFINDINFO* find, int start) const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_FINDITEM, static_cast<WPARAM>(start), P(find)));
}
// The message takes data in WPARAM and the function in LPARAM. The function is given the item data
// of two rows, not their indexes, so that data must be set before sorting.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}
BOOL CListCtrl::EnsureVisible(int item, BOOL partialOK) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOK));
}
int CListCtrl::GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETTOPINDEX, 0, 0)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0)); }

BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const {
  if (rect == nullptr) return FALSE;
  // The rectangle is input as well as output: left carries the LVIR_ code of the wanted part,
  // hence the null check before this write.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(item), P(rect)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, RECT& rect) const {
  // Two inputs ride in the rectangle, the subitem in top and the part code in left, so the
  // caller's former values are lost even when the call fails.
  rect.top = subItem;
  rect.left = code;
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), P(&rect)));
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const { return static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, P(info))); }

int CListCtrl::HitTest(POINT point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  const int item = HitTest(&info);
  // The flags are copied also when no row is hit, where they tell which side of the rows the point
  // lies on.
  if (flags != nullptr) *flags = info.flags;
  return item;
}

int CListCtrl::SubItemHitTest(LVHITTESTINFO* info) {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_SUBITEMHITTEST, 0, P(info)));
}
BOOL CListCtrl::Update(int item) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(item), 0)); }
BOOL CListCtrl::RedrawItems(int first, int last) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)));
}

// Only the handle is passed. The CImageList still owns it and destroys it in its destructor, so it
// must live as long as the control draws with it. A null list sends a null handle.
HIMAGELIST CListCtrl::SetImageList(CImageList* list, int kind) {
  return reinterpret_cast<HIMAGELIST>(
      ::SendMessage(m_hWnd, LVM_SETIMAGELIST, static_cast<WPARAM>(kind), P(list ? list->m_hImageList : nullptr)));
}
HIMAGELIST CListCtrl::GetImageList(int kind) const {
  return reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
}
DWORD CListCtrl::GetExtendedStyle() const {
  return static_cast<DWORD>(::SendMessage(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}
// The zero WPARAM means that the whole set of extended styles is replaced. To add one, combine it
// with GetExtendedStyle first.
DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
  return static_cast<DWORD>(::SendMessage(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(exStyle)));
}
COLORREF CListCtrl::GetTextColor() const { return static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETTEXTCOLOR, 0, 0)); }
BOOL CListCtrl::SetTextColor(COLORREF c) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETTEXTCOLOR, 0, c)); }
COLORREF CListCtrl::GetTextBkColor() const { return static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETTEXTBKCOLOR, 0, 0)); }
BOOL CListCtrl::SetTextBkColor(COLORREF c) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETTEXTBKCOLOR, 0, c)); }
COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETBKCOLOR, 0, 0)); }
BOOL CListCtrl::SetBkColor(COLORREF c) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETBKCOLOR, 0, c)); }
int CListCtrl::GetStringWidth(LPCSTR text) const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETSTRINGWIDTH, 0, P(text)));
}

// ---- CTabCtrl ----

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::CreateEx(0, WC_TABCONTROL, "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        parent ? parent->m_hWnd : nullptr, id);
}

int CTabCtrl::GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT, 0, 0)); }
int CTabCtrl::GetRowCount() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETROWCOUNT, 0, 0)); }

LONG CTabCtrl::InsertItem(int item, LPCSTR text) {
  TCITEM t{};
  t.mask = TCIF_TEXT;
  t.pszText = const_cast<LPSTR>(text);
  return InsertItem(item, &t);
}

// TCIF_IMAGE is what makes the control read iImage; the overload without an image leaves that bit
// off.
LONG CTabCtrl::InsertItem(int item, LPCSTR text, int image) {
  TCITEM t{};
  t.mask = TCIF_TEXT | TCIF_IMAGE;
  t.pszText = const_cast<LPSTR>(text);
  t.iImage = image;
  return InsertItem(item, &t);
}

LONG CTabCtrl::InsertItem(int item, TCITEM* info) {
  return static_cast<LONG>(::SendMessage(m_hWnd, TCM_INSERTITEM, static_cast<WPARAM>(item), P(info)));
}
BOOL CTabCtrl::DeleteItem(int item) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_DELETEITEM, static_cast<WPARAM>(item), 0));
}
BOOL CTabCtrl::DeleteAllItems() { return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_DELETEALLITEMS, 0, 0)); }
BOOL CTabCtrl::GetItem(int item, TCITEM* info) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEM, static_cast<WPARAM>(item), P(info)));
}
BOOL CTabCtrl::SetItem(int item, TCITEM* info) {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_SETITEM, static_cast<WPARAM>(item), P(info)));
}
int CTabCtrl::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURSEL, 0, 0)); }
int CTabCtrl::SetCurSel(int item) {
  return static_cast<int>(::SendMessage(m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(item), 0));
}
int CTabCtrl::GetCurFocus() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURFOCUS, 0, 0)); }
void CTabCtrl::SetCurFocus(int item) { ::SendMessage(m_hWnd, TCM_SETCURFOCUS, static_cast<WPARAM>(item), 0); }
BOOL CTabCtrl::GetItemRect(int item, RECT* rect) const {
  return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(item), P(rect)));
}
// The rectangle is rewritten in place, so a caller that still needs the original must keep a copy.
void CTabCtrl::AdjustRect(BOOL larger, RECT* rect) { ::SendMessage(m_hWnd, TCM_ADJUSTRECT, static_cast<WPARAM>(larger), P(rect)); }
int CTabCtrl::HitTest(TCHITTESTINFO* info) const { return static_cast<int>(::SendMessage(m_hWnd, TCM_HITTEST, 0, P(info))); }
HIMAGELIST CTabCtrl::SetImageList(CImageList* list) {
  return reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, TCM_SETIMAGELIST, 0, P(list ? list->m_hImageList : nullptr)));
}
HIMAGELIST CTabCtrl::GetImageList() const {
  return reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, TCM_GETIMAGELIST, 0, 0));
}

// ---- CTreeCtrl ----

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM data, HTREEITEM parent, HTREEITEM after) {
  // Parent and position stand outside the item and are not governed by mask, so both must be
  // meaningful on every call.
  TVINSERTSTRUCT insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = mask;
  insert.item.pszText = const_cast<LPSTR>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  insert.item.state = state;
  insert.item.stateMask = stateMask;
  insert.item.lParam = data;
  return InsertItem(&insert);
}

// A failed query also answers FALSE, so a bad item looks like one without children.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  TVITEM i{};
  i.mask = TVIF_CHILDREN | TVIF_HANDLE;
  i.hItem = item;
  return GetItem(&i) && i.cChildren != 0;
}

BOOL CTreeCtrl::SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state,
                        UINT stateMask, LPARAM data) {
  TVITEM i{};
  // TVIF_HANDLE is added here because the tree finds the item by hItem; callers name only the
  // parts to change.
  i.mask = mask | TVIF_HANDLE;
  i.hItem = item;
  i.pszText = const_cast<LPSTR>(text);
  i.iImage = image;
  i.iSelectedImage = selectedImage;
  i.state = state;
  i.stateMask = stateMask;
  i.lParam = data;
  return SetItem(&i);
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
  // The buffer holds 1024 bytes with the terminator, which bounds the text this can return.
  std::string text(1024, '\0');
  TVITEM i{};
  i.mask = TVIF_TEXT | TVIF_HANDLE;
  i.hItem = item;
  i.pszText = text.data();
  i.cchTextMax = static_cast<int>(text.size());
  if (!GetItem(&i)) return {};
  // Cuts the string back to the text before the terminator; otherwise it would keep the unused
  // bytes and a size of 1024.
  text.resize(std::strlen(text.c_str()));
  return text;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEM i{};
  i.mask = TVIF_PARAM | TVIF_HANDLE;
  i.hItem = item;
  return GetItem(&i) ? static_cast<DWORD_PTR>(i.lParam) : 0;
}

// On failure both references keep the values they had, so test the result before using them.
BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEM i{};
  i.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  i.hItem = item;
  if (!GetItem(&i)) return FALSE;
  image = i.iImage;
  selectedImage = i.iSelectedImage;
  return TRUE;
}

HIMAGELIST CTreeCtrl::SetImageList(CImageList* list, int kind) {
  return reinterpret_cast<HIMAGELIST>(
      ::SendMessage(m_hWnd, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), P(list ? list->m_hImageList : nullptr)));
}

// The zeroed structure goes to the overload that sends the message; a null item means the point
// met none.
HTREEITEM CTreeCtrl::HitTest(POINT point, UINT* flags) const {
  TVHITTESTINFO info{};
  info.pt = point;
  HTREEITEM item = HitTest(&info);
  if (flags) *flags = info.flags;
  return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  if (rect == nullptr) return FALSE;
  *reinterpret_cast<HTREEITEM*>(rect) = item;
  // WPARAM is taken by textOnly, so the item handle goes in through the rectangle's own memory,
  // written just above, and the control replaces it with the coordinates. With 64-bit pointers the
  // handle covers left and top.
  return static_cast<BOOL>(::SendMessage(m_hWnd, TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), P(rect)));
}

