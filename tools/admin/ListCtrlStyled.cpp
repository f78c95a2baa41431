/*
 * Draws a report list in which cells, rows and columns can have their own colours and fonts, with
 * a second set for selected items. Each item's lParam points to a record owned by the control, and
 * the caller's own item data is kept inside that record and exchanged by the overridden item
 * calls. Setters store styles in the records, and the custom draw handler resolves them at paint
 * time, cell before row before column. Row records are freed while the window still exists, column
 * records in the destructor. A small view at the end hosts such a list.
 */
#include "tools/admin/ListCtrlStyled.h"

#include <cstring>

#include "platform/storage/Archive.h"
#include "platform/ui/Dialogs.h"

namespace MfcExt {

namespace {

// Raises the class library's invalid-argument exception when an index lies outside.
void StyledCheckIndex(int index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) >= size) AfxThrowInvalidArgException();
}

// The list's column order (LVM_SETCOLUMNORDERARRAY).
constexpr UINT kStyledSetColumnOrder = LVM_FIRST + 58;

// Tells Apply which of its value arguments counts, since the setters pass a style, a colour and a
// font each time.
enum StyledAttribute { kStyledStyle = 0, kStyledText = 1, kStyledBack = 2, kStyledFont = 3 };

}  // namespace

BEGIN_MESSAGE_MAP(CListCtrlStyled, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CListCtrlStyled::OnCustomDraw)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CListCtrlStyled::CListCtrlStyled()
    : m_crSelBk(::GetSysColor(COLOR_HIGHLIGHT)), m_crSelText(::GetSysColor(COLOR_HIGHLIGHTTEXT)) {}

// Only the column records are left here. Row records can be reached through the list items alone,
// so OnDestroy has to free them while the window is alive.
CListCtrlStyled::~CListCtrlStyled() {
  for (iLS_item* column : m_aColumns) FreeRecord(column);
  m_aColumns.clear();
}

// Frees a record with everything below it: its cells, its row style and its selected style, each
// of which may have fonts of its own. A null record is accepted, so callers need not test optional
// parts.
void CListCtrlStyled::FreeRecord(iLS_item* record) {
  if (record == nullptr) return;
  for (iLS_item* cell : record->aSubItems) FreeRecord(cell);
  record->aSubItems.clear();
  DropStyleFonts(record);
  FreeRecord(record->pRow);
  FreeRecord(record->pSelected);
  delete record;
}

void CListCtrlStyled::DropStyleFonts(iLS_item* record) {
  // Only a font built from style bits is deleted. One passed in through a font setter belongs to
  // the caller and stays in place.
  if (record->bFontOwned) {
    delete record->pFont;
    record->pFont = nullptr;
    record->bFontOwned = false;
  }
  delete record->pCombinedFont;
  record->pCombinedFont = nullptr;
}

// Counts by asking for column 0, 1, 2 and so on until the list refuses, so the answer comes from
// the control itself and not from m_aColumns.
int CListCtrlStyled::HeaderColumnCount() const {
  int count = 0;
  LVCOLUMN column{};
  column.mask = LVCF_WIDTH;
  while (CListCtrl::GetColumn(count, &column)) ++count;
  return count;
}

iLS_item* CListCtrlStyled::GetRowRecord(int item) const {
  LVITEM request{};
  request.mask = LVIF_PARAM;
  request.iItem = item;
  // The base class call is needed here, because this class's GetItem would replace the record
  // pointer with the caller's data.
  if (!CListCtrl::GetItem(&request)) return nullptr;
  return reinterpret_cast<iLS_item*>(request.lParam);
}

// ---- Items ----

int CListCtrlStyled::InsertItem(const LVITEM* item) {
  if (item == nullptr) return -1;
  LVITEM copy = *item;
  auto* row = new iLS_item;
  if (copy.mask & LVIF_PARAM) {
    row->dwItemData = static_cast<DWORD>(copy.lParam);
    // Remembers that the caller supplied data, so that GetItem can tell data of 0 from no data.
    row->bHasItemData = true;
  }
  copy.mask |= LVIF_PARAM;
  // From here on the list's lParam is the record. Code that writes lParam directly would lose the
  // record and break the casts in GetRowRecord and the sort.
  copy.lParam = reinterpret_cast<LPARAM>(row);
  // The row record itself serves column 0, so cells are made from column 1 on. With three columns
  // a row gets two cells, and column n is found at index n - 1.
  for (int i = 1; i < HeaderColumnCount(); ++i) row->aSubItems.push_back(new iLS_item);
  const int index = CListCtrl::InsertItem(&copy);
  if (index == -1) FreeRecord(row);  // the list refused: nobody else holds the record
  return index;
}

int CListCtrlStyled::InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM data) {
  LVITEM record{};
  record.mask = mask;
  record.iItem = item;
  record.pszText = const_cast<LPSTR>(text);
  if ((mask & LVIF_TEXT) && text != nullptr) record.cchTextMax = static_cast<int>(std::strlen(text));
  record.state = state;
  record.stateMask = stateMask;
  record.iImage = image;
  record.lParam = data;
  return InsertItem(&record);
}

int CListCtrlStyled::InsertItem(int item, LPCSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }

int CListCtrlStyled::InsertItem(int item, LPCSTR text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}

BOOL CListCtrlStyled::SetItem(const LVITEM* item) {
  if (item == nullptr) return FALSE;
  // Without item data in the request there is nothing to redirect, and the list can take it
  // unchanged.
  if (!(item->mask & LVIF_PARAM)) return CListCtrl::SetItem(item);
  iLS_item* row = GetRowRecord(item->iItem);
  if (row == nullptr) return FALSE;
  row->dwItemData = static_cast<DWORD>(item->lParam);
  row->bHasItemData = true;
  LVITEM copy = *item;
  // The data is now in the record, so the flag is removed before the call goes on. Otherwise the
  // list would overwrite its pointer to the record.
  copy.mask &= ~LVIF_PARAM;
  copy.lParam = 0;
  return CListCtrl::SetItem(&copy);
}

BOOL CListCtrlStyled::SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask,
                              LPARAM data, int indent) {
  LVITEM record{};
  record.mask = mask;
  record.iItem = item;
  record.iSubItem = subItem;
  record.pszText = const_cast<LPSTR>(text);
  record.iImage = image;
  record.state = state;
  record.stateMask = stateMask;
  record.lParam = data;
  record.iIndent = indent;
  return SetItem(&record);
}

BOOL CListCtrlStyled::GetItem(LVITEM* item) const {
  if (item == nullptr) return FALSE;
  const BOOL result = CListCtrl::GetItem(item);
  // The list has just returned the record pointer. It is replaced by the caller's data, or the
  // flag is cleared if the item has none, so the pointer does not leave the control.
  if (result && (item->mask & LVIF_PARAM)) {
    auto* row = reinterpret_cast<iLS_item*>(item->lParam);
    if (row != nullptr && row->bHasItemData) {
      item->lParam = static_cast<LPARAM>(row->dwItemData);
    } else {
      item->mask &= ~LVIF_PARAM;
      item->lParam = 0;
    }
  }
  return result;
}

DWORD_PTR CListCtrlStyled::GetItemData(int item) const {
  const iLS_item* row = GetRowRecord(item);
  return row != nullptr && row->bHasItemData ? row->dwItemData : 0;
}

BOOL CListCtrlStyled::SetItemData(int item, DWORD_PTR data) {
  iLS_item* row = GetRowRecord(item);
  // Data can be changed only on an item that got some through InsertItem or SetItem; for others
  // the call returns FALSE.
  if (row == nullptr || !row->bHasItemData) return FALSE;
  row->dwItemData = static_cast<DWORD>(data);
  return TRUE;
}

int CListCtrlStyled::FindItem(LVFINDINFO* find, int start) const {
  if (find == nullptr) return -1;
  // A search by item data cannot be left to the list, which would compare record pointers. The
  // other searches go straight through.
  if (!(find->flags & LVFI_PARAM)) return CListCtrl::FindItem(find, start);
  const int count = GetItemCount();
  // The search begins after the start index, so -1 covers the whole list, and it does not wrap
  // round at the end.
  for (int i = start + 1; i < count; ++i) {
    const iLS_item* row = GetRowRecord(i);
    if (row != nullptr && row->dwItemData == static_cast<DWORD>(find->lParam)) return i;
  }
  return -1;
}

namespace {
// Carries the caller's compare function and its argument through the single value that the list
// hands to a sort callback.
struct StyledSortCall {
  PFNLVCOMPARE compare;
  DWORD_PTR data;
};
// The list passes the two records. The caller's function gets the item data stored in them, as it
// would from a plain list control.
int StyledSortThunk(LPARAM a, LPARAM b, LPARAM call) {
  const auto* c = reinterpret_cast<const StyledSortCall*>(call);
  return c->compare(static_cast<LPARAM>(reinterpret_cast<iLS_item*>(a)->dwItemData),
                    static_cast<LPARAM>(reinterpret_cast<iLS_item*>(b)->dwItemData), static_cast<LPARAM>(c->data));
}
}  // namespace

BOOL CListCtrlStyled::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  if (compare == nullptr) return FALSE;
  // A local object is enough, because the list finishes sorting before the call returns.
  StyledSortCall call{compare, data};
  return CListCtrl::SortItems(&StyledSortThunk, reinterpret_cast<DWORD_PTR>(&call));
}

BOOL CListCtrlStyled::DeleteItem(int item) {
  iLS_item* row = GetRowRecord(item);
  if (row == nullptr) return FALSE;
  // The slot is emptied first, so that the list never holds a freed record.
  LVITEM clear{};
  clear.mask = LVIF_PARAM;
  clear.iItem = item;
  CListCtrl::SetItem(&clear);
  FreeRecord(row);
  return CListCtrl::DeleteItem(item);
}

BOOL CListCtrlStyled::DeleteAllItems() {
  // Items go one at a time from the front, so that each record is freed. The list's own call alone
  // would drop the pointers.
  for (int n = GetItemCount(); n > 0; --n) DeleteItem(0);
  return CListCtrl::DeleteAllItems();
}

// ---- Columns ----

int CListCtrlStyled::InsertColumn(int column, const LVCOLUMN* info) {
  // The list may place the column elsewhere than asked, so the index it returns is used from here
  // on.
  const int c = CListCtrl::InsertColumn(column, info);
  if (c == -1) return -1;
  // This count already includes the new column, so the style array is first brought to one entry
  // less and then gets its own new entry. With three columns now in the header, it is set to two
  // entries and grows to three.
  const size_t count = static_cast<size_t>(HeaderColumnCount());
  // The array follows the header: entries past its end are freed, missing ones empty.
  while (m_aColumns.size() + 1 > count && !m_aColumns.empty()) {
    FreeRecord(m_aColumns.back());
    m_aColumns.pop_back();
  }
  m_aColumns.resize(count - 1, nullptr);
  m_aColumns.insert(m_aColumns.begin() + std::min<size_t>(static_cast<size_t>(c), m_aColumns.size()), nullptr);
  const int items = GetItemCount();
  for (int i = 0; i < items; ++i) {
    iLS_item* row = GetRowRecord(i);
    if (row == nullptr) continue;
    // Column c has its cell at c - 1, so a new column 2 goes in at index 1 and later cells move up
    // by one. For column 0 the new cell goes to the front, since the row record has no place in
    // this array.
    const size_t at = std::min<size_t>(c > 0 ? static_cast<size_t>(c - 1) : 0, row->aSubItems.size());
    row->aSubItems.insert(row->aSubItems.begin() + static_cast<std::ptrdiff_t>(at), new iLS_item);
  }
  return c;
}

int CListCtrlStyled::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMN record{};
  record.mask = LVCF_FMT | LVCF_TEXT;
  record.fmt = format;
  record.pszText = const_cast<LPSTR>(heading);
  record.cchTextMax = heading ? static_cast<int>(std::strlen(heading)) : 0;
  // A width or subitem of -1 means not given: the mask bit stays clear and the list uses its own
  // default.
  if (width != -1) {
    record.mask |= LVCF_WIDTH;
    record.cx = width;
  }
  if (subItem != -1) {
    record.mask |= LVCF_SUBITEM;
    record.iSubItem = subItem;
  }
  return InsertColumn(column, &record);
}

BOOL CListCtrlStyled::DeleteColumn(int column) {
  // A column outside the column styles raises before anything changes.
  StyledCheckIndex(column, m_aColumns.size());
  FreeRecord(m_aColumns[static_cast<size_t>(column)]);
  m_aColumns.erase(m_aColumns.begin() + column);
  // Counted before the list removes the column, so a count of 1 means that the last column is
  // going.
  const int headerColumns = HeaderColumnCount();
  const int items = GetItemCount();
  for (int i = 0; i < items; ++i) {
    iLS_item* row = GetRowRecord(i);
    if (row == nullptr) continue;
    if (column > 0) {
      if (static_cast<size_t>(column - 1) < row->aSubItems.size()) {
        FreeRecord(row->aSubItems[static_cast<size_t>(column - 1)]);
        row->aSubItems.erase(row->aSubItems.begin() + (column - 1));
      }
    } else if (headerColumns > 1) {
      if (!row->aSubItems.empty()) {
        FreeRecord(row->aSubItems.front());
        row->aSubItems.erase(row->aSubItems.begin());
      }
    } else {
      // With the last column all items go as well. The loop must stop here, since its item count
      // no longer holds.
      DeleteAllItems();
      break;
    }
  }
  return CListCtrl::DeleteColumn(column);
}

BOOL CListCtrlStyled::SetColumnOrderArray(int count, const int* order) {
  if (order == nullptr || count < 0) return FALSE;
  // The whole order is checked first: a style moved twice or left out would be freed twice or
  // never.
  if (static_cast<size_t>(count) > m_aColumns.size()) AfxThrowInvalidArgException();
  std::vector<bool> named(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) {
    // The indexes are checked against the count passed, not against all columns, so a shorter
    // order must be a permutation of the first entries. With three columns, {1, 0} swaps the first
    // two and leaves the third.
    StyledCheckIndex(order[i], named.size());
    if (named[static_cast<size_t>(order[i])]) AfxThrowInvalidArgException();
    named[static_cast<size_t>(order[i])] = true;
  }
  // The copy is needed because slots are overwritten while others are still to be read. With {1,
  // 0} and no copy, both slots would end up with the same record, and it would be freed twice.
  const std::vector<iLS_item*> before = m_aColumns;
  for (int i = 0; i < count; ++i) m_aColumns[static_cast<size_t>(i)] = before[static_cast<size_t>(order[i])];
  return static_cast<BOOL>(
      ::SendMessage(m_hWnd, kStyledSetColumnOrder, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(order)));
}

// ---- Style setters ----

iLS_item* CListCtrlStyled::CellRecord(int item, int subItem) const {
  iLS_item* row = GetRowRecord(item);
  if (row == nullptr) AfxThrowInvalidArgException();
  if (subItem == 0) return row;
  StyledCheckIndex(subItem - 1, row->aSubItems.size());
  iLS_item*& cell = row->aSubItems[static_cast<size_t>(subItem - 1)];
  if (cell == nullptr) cell = new iLS_item;
  return cell;
}

// Column entries start as null and get a record at the first style set on them, so a null entry
// means a column without a style.
iLS_item* CListCtrlStyled::ColumnRecord(int column) const {
  StyledCheckIndex(column, m_aColumns.size());
  auto& entry = const_cast<std::vector<iLS_item*>&>(m_aColumns)[static_cast<size_t>(column)];
  if (entry == nullptr) entry = new iLS_item;
  return entry;
}

// The selected style is a record of its own, hung below the plain one and freed with it by
// FreeRecord.
iLS_item* CListCtrlStyled::Selected(iLS_item* record) {
  if (record->pSelected == nullptr) record->pSelected = new iLS_item;
  return record->pSelected;
}

void CListCtrlStyled::Apply(iLS_item* record, int what, DWORD style, COLORREF colour, CFont* font) {
  switch (what) {
    case kStyledStyle:
      record->dwStyle = style;
      record->bFontSet = (style & LIS_FONTSTYLE) != 0;
      // Fonts built from the old bits no longer fit, so they are dropped and the next paint builds
      // them again. A font set by the caller stays and still takes precedence over the style bits.
      DropStyleFonts(record);
      break;
    case kStyledText:
      // Storing the colour does not switch it on: drawing uses it only while the record's style
      // holds LIS_TEXTCOLOR. The background works the same way with LIS_BKCOLOR.
      record->crText = colour;
      break;
    case kStyledBack:
      record->crBk = colour;
      break;
    default:
      // The font built from style bits must go before the pointer is replaced, or it would be
      // lost. The new font is marked as not owned, so the caller has to keep it alive while it is
      // set.
      DropStyleFonts(record);
      record->pFont = font;
      record->bFontOwned = false;
      record->bFontSet = true;
      break;
  }
}

void CListCtrlStyled::RedrawItem(int item, BOOL redraw) {
  if (redraw && m_hWnd != nullptr) CListCtrl::Update(item);
}

void CListCtrlStyled::RedrawAll(BOOL redraw) {
  if (!redraw || m_hWnd == nullptr) return;
  const int count = GetItemCount();
  if (count > 0) CListCtrl::RedrawItems(0, count - 1);
  ::UpdateWindow(m_hWnd);
}

// The Record argument is pasted into the body, so it can name the local variable itself or wrap
// it, as in Selected(cell). The record is looked up before anything is stored, so a bad index
// raises the exception with no style changed.
#define KRV_STYLED_CELL_SETTER(Name, Type, What, Record)                                                      \
  void CListCtrlStyled::Name(int item, int subItem, Type value, BOOL redraw) {                                \
    iLS_item* cell = CellRecord(item, subItem);                                                               \
    Apply(Record, What, StyledValue<DWORD>(value), StyledValue<COLORREF>(value), StyledValue<CFont*>(value)); \
    RedrawItem(item, redraw);                                                                                 \
  }
// A row's style lives in a separate record, pRow, made on first use. The row record itself carries
// the style of the cell in column 0, so the two must not be mixed up.
#define KRV_STYLED_ROW_SETTER(Name, Type, What, Record)                                                       \
  void CListCtrlStyled::Name(int item, Type value, BOOL redraw) {                                             \
    iLS_item* row = GetRowRecord(item);                                                                       \
    if (row == nullptr) AfxThrowInvalidArgException();                                                        \
    if (row->pRow == nullptr) row->pRow = new iLS_item;                                                       \
    Apply(Record, What, StyledValue<DWORD>(value), StyledValue<COLORREF>(value), StyledValue<CFont*>(value)); \
    RedrawItem(item, redraw);                                                                                 \
  }
// A column style touches every item, so the whole list is redrawn and not a single line.
#define KRV_STYLED_COLUMN_SETTER(Name, Type, What, Record)                                                    \
  void CListCtrlStyled::Name(int column, Type value, BOOL redraw) {                                           \
    iLS_item* col = ColumnRecord(column);                                                                     \
    Apply(Record, What, StyledValue<DWORD>(value), StyledValue<COLORREF>(value), StyledValue<CFont*>(value)); \
    RedrawAll(redraw);                                                                                        \
  }

namespace {
// Lets one macro body serve styles, colours and fonts: the value passes through when the types
// agree and becomes zero or null otherwise. DWORD and COLORREF are the same type, so a colour
// arrives in both arguments, and the attribute code decides which one Apply stores.
template <typename To, typename From>
To StyledValue(From value) {
  if constexpr (std::is_same_v<To, From>)
    return value;
  else
    return To{};
}
}  // namespace

KRV_STYLED_CELL_SETTER(SetItemStyle, DWORD, kStyledStyle, cell)
KRV_STYLED_CELL_SETTER(SetItemTextColor, COLORREF, kStyledText, cell)
KRV_STYLED_CELL_SETTER(SetItemBkColor, COLORREF, kStyledBack, cell)
KRV_STYLED_CELL_SETTER(SetItemFont, CFont*, kStyledFont, cell)
KRV_STYLED_CELL_SETTER(SetItemSelStyle, DWORD, kStyledStyle, Selected(cell))
KRV_STYLED_CELL_SETTER(SetItemSelTextColor, COLORREF, kStyledText, Selected(cell))
KRV_STYLED_CELL_SETTER(SetItemSelBkColor, COLORREF, kStyledBack, Selected(cell))
KRV_STYLED_CELL_SETTER(SetItemSelFont, CFont*, kStyledFont, Selected(cell))
KRV_STYLED_ROW_SETTER(SetRowStyle, DWORD, kStyledStyle, row->pRow)
KRV_STYLED_ROW_SETTER(SetRowTextColor, COLORREF, kStyledText, row->pRow)
KRV_STYLED_ROW_SETTER(SetRowBkColor, COLORREF, kStyledBack, row->pRow)
KRV_STYLED_ROW_SETTER(SetRowFont, CFont*, kStyledFont, row->pRow)
KRV_STYLED_ROW_SETTER(SetRowSelStyle, DWORD, kStyledStyle, Selected(row->pRow))
KRV_STYLED_ROW_SETTER(SetRowSelTextColor, COLORREF, kStyledText, Selected(row->pRow))
KRV_STYLED_ROW_SETTER(SetRowSelBkColor, COLORREF, kStyledBack, Selected(row->pRow))
KRV_STYLED_ROW_SETTER(SetRowSelFont, CFont*, kStyledFont, Selected(row->pRow))
KRV_STYLED_COLUMN_SETTER(SetColumnStyle, DWORD, kStyledStyle, col)
KRV_STYLED_COLUMN_SETTER(SetColumnTextColor, COLORREF, kStyledText, col)
KRV_STYLED_COLUMN_SETTER(SetColumnBkColor, COLORREF, kStyledBack, col)
KRV_STYLED_COLUMN_SETTER(SetColumnFont, CFont*, kStyledFont, col)
KRV_STYLED_COLUMN_SETTER(SetColumnSelStyle, DWORD, kStyledStyle, Selected(col))
KRV_STYLED_COLUMN_SETTER(SetColumnSelTextColor, COLORREF, kStyledText, Selected(col))
KRV_STYLED_COLUMN_SETTER(SetColumnSelBkColor, COLORREF, kStyledBack, Selected(col))
KRV_STYLED_COLUMN_SETTER(SetColumnSelFont, CFont*, kStyledFont, Selected(col))

#undef KRV_STYLED_CELL_SETTER
#undef KRV_STYLED_ROW_SETTER
#undef KRV_STYLED_COLUMN_SETTER

// ---- Drawing ----

void CListCtrlStyled::TakeBaseFont(HDC dc) {
  HFONT current = nullptr;
  if (dc != nullptr) {
    // The context's font, read by selecting another one for a moment.
    current = static_cast<HFONT>(::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT)));
    if (current != nullptr) ::SelectObject(dc, current);
  }
  if (current == nullptr) current = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  if (current == nullptr) current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  // CustomDraw tests this pointer for null, so the base font is taken once, at the first item
  // painted.
  m_pDefaultFont = CFont::FromHandle(current);
  ::GetFontDescription(current, &m_lfBase);
}

CFont* CListCtrlStyled::StyleFont(DWORD style) const {
  // Starts from the list's font and sets weight, italic, underline and strike-out from the bits
  // alone. Size and face stay as in the list, while LIS_ITALIC without LIS_BOLD gives normal
  // weight even if the base font is bold. The caller owns the new font.
  LOGFONT lf = m_lfBase;
  lf.lfWeight = (style & LIS_BOLD) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & LIS_ITALIC) ? 1 : 0;
  lf.lfUnderline = (style & LIS_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (style & LIS_STRIKEOUT) ? 1 : 0;
  auto* font = new CFont;
  font->CreateFontIndirect(&lf);
  return font;
}

CFont* CListCtrlStyled::CombineFonts(CFont* cell, CFont* row, CFont* column) const {
  LOGFONT result = m_lfBase;
  // The order sets the priority: a later font overwrites an earlier one, so the cell wins over the
  // row and the row over the column. Only fields that differ from the base font count. A bold
  // column and an italic cell give bold italic, but a cell of normal weight over a normal base
  // does not undo the column's bold.
  for (CFont* font : {column, row, cell}) {
    if (font == nullptr) continue;
    LOGFONT lf{};
    if (!font->GetLogFont(&lf)) continue;
#define KRV_STYLED_TAKE(field) \
  if (lf.field != m_lfBase.field) result.field = lf.field;
    KRV_STYLED_TAKE(lfHeight)
    KRV_STYLED_TAKE(lfWidth)
    KRV_STYLED_TAKE(lfEscapement)
    KRV_STYLED_TAKE(lfOrientation)
    KRV_STYLED_TAKE(lfWeight)
    KRV_STYLED_TAKE(lfItalic)
    KRV_STYLED_TAKE(lfUnderline)
    KRV_STYLED_TAKE(lfStrikeOut)
    KRV_STYLED_TAKE(lfCharSet)
    KRV_STYLED_TAKE(lfOutPrecision)
    KRV_STYLED_TAKE(lfClipPrecision)
    KRV_STYLED_TAKE(lfQuality)
    KRV_STYLED_TAKE(lfPitchAndFamily)
#undef KRV_STYLED_TAKE
    if (std::strncmp(lf.lfFaceName, m_lfBase.lfFaceName, sizeof lf.lfFaceName) != 0)
      std::memcpy(result.lfFaceName, lf.lfFaceName, sizeof result.lfFaceName);
  }
  auto* font = new CFont;
  font->CreateFontIndirect(&result);
  return font;
}

namespace {
// Works out whether column and row styles may reach a cell, given the cell (c), row (p) and column
// (q) records. The cell is asked first.
void StyledPermissions(const iLS_item* c, const iLS_item* p, const iLS_item* q, bool& columnAllowed, bool& rowAllowed) {
  columnAllowed = true;
  rowAllowed = true;
  if (c != nullptr) {
    columnAllowed = !(c->dwStyle & LIS_NOCOLUMNSTYLE);
    rowAllowed = !(c->dwStyle & LIS_NOROWSTYLE);
  }
  // A bar already set by the cell ends the matter. Otherwise the row may shut out the column, and
  // the column may shut out the row only if the row has not done so first, so the two never cancel
  // each other.
  if (p != nullptr && columnAllowed && rowAllowed) columnAllowed = !(p->dwStyle & LIS_NOCOLUMNSTYLE);
  if (q != nullptr && columnAllowed && rowAllowed) rowAllowed = !(q->dwStyle & LIS_NOROWSTYLE);
}
}  // namespace

void CListCtrlStyled::ResolveCell(iLS_item* row, int subItem, NMLVCUSTOMDRAW& draw, CFont*& result) {
  result = nullptr;
  if (row == nullptr) return;
  iLS_item* p = row->pRow;
  // Raises the exception for a column without a style entry, which OnCustomDraw catches.
  StyledCheckIndex(subItem, m_aColumns.size());
  iLS_item* q = m_aColumns[static_cast<size_t>(subItem)];
  iLS_item* c = row;
  if (subItem > 0) {
    StyledCheckIndex(subItem - 1, row->aSubItems.size());
    c = row->aSubItems[static_cast<size_t>(subItem - 1)];
  }
  iLS_item* plainC = c;
  iLS_item* plainP = p;
  iLS_item* plainQ = q;
  // For a selected item the selected records take the place of the plain ones. The plain ones are
  // kept aside, because fonts fall back to them further down while colours do not.
  if (m_bDrawSelected) {
    c = c ? c->pSelected : nullptr;
    p = p ? p->pSelected : nullptr;
    q = q ? q->pSelected : nullptr;
  }
  bool columnAllowed = true, rowAllowed = true;
  StyledPermissions(c, p, q, columnAllowed, rowAllowed);

  // Without any matching style the text gets the highlight colour or the list's own colour. A
  // cell's colour is used whatever the permissions say, as they limit only the row and the column.
  COLORREF text = m_bDrawSelected ? m_crSelText : GetTextColor();
  if (c && (c->dwStyle & LIS_TEXTCOLOR))
    text = c->crText;
  else if (rowAllowed && p && (p->dwStyle & LIS_TEXTCOLOR))
    text = p->crText;
  else if (columnAllowed && q && (q->dwStyle & LIS_TEXTCOLOR))
    text = q->crText;
  COLORREF back = m_bDrawSelected ? m_crSelBk : GetTextBkColor();
  if (c && (c->dwStyle & LIS_BKCOLOR))
    back = c->crBk;
  else if (rowAllowed && p && (p->dwStyle & LIS_BKCOLOR))
    back = p->crBk;
  else if (columnAllowed && q && (q->dwStyle & LIS_BKCOLOR))
    back = q->crBk;
  draw.clrText = text;
  draw.clrTextBk = back;

  if (m_bDrawSelected) {
    // A level whose selected style sets no font uses its plain record instead, so a bold cell
    // stays bold when selected. The permissions are then worked out again, since the records may
    // have changed.
    if (c == nullptr || !c->bFontSet) c = plainC;
    if (p == nullptr || !p->bFontSet) p = plainP;
    if (q == nullptr || !q->bFontSet) q = plainQ;
    StyledPermissions(c, p, q, columnAllowed, rowAllowed);
  }
  bool created = false;
  // Gives a record's font, building it from the style bits on first use and keeping it in the
  // record. It is marked as owned so that DropStyleFonts deletes it.
  auto fontOf = [&](iLS_item* record) -> CFont* {
    if (record == nullptr) return nullptr;
    if (record->pFont != nullptr) return record->pFont;
    if (record->dwStyle & LIS_FONTSTYLE) {
      record->pFont = StyleFont(record->dwStyle);
      record->bFontOwned = true;
      created = true;
      return record->pFont;
    }
    return nullptr;
  };
  CFont* cellFont = fontOf(c);
  CFont* rowFont = rowAllowed ? fontOf(p) : nullptr;
  CFont* columnFont = columnAllowed ? fontOf(q) : nullptr;
  const int fonts = (cellFont ? 1 : 0) + (rowFont ? 1 : 0) + (columnFont ? 1 : 0);
  if (fonts == 0) return;
  // A font built just now cannot be part of a combination cached earlier, so that combination is
  // thrown away.
  if (c && c->pCombinedFont && created) {
    delete c->pCombinedFont;
    c->pCombinedFont = nullptr;
  }
  // One font can be used directly, with no need to build a combination.
  if (fonts == 1) {
    result = cellFont ? cellFont : (rowFont ? rowFont : columnFont);
    return;
  }
  if (c == nullptr) return;
  // The combination is cached in the cell's record, so later paints reuse it. Without a cell
  // record there is no place for it, and the result stays null.
  if (c->pCombinedFont == nullptr) c->pCombinedFont = CombineFonts(cellFont, rowFont, columnFont);
  result = c->pCombinedFont;
}

void CListCtrlStyled::OnCustomDraw(NMHDR* header, LRESULT* result) {
  // A cell without a style record (a column the list got past this control) draws plainly: no
  // exception leaves a paint.
  try {
    // The result starts as CDRF_DODEFAULT and gets a stage's own answer only after ResolveCell has
    // returned, so after an exception the list draws the part in its default way.
    CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header), result);
  } catch (const CInvalidArgException&) {
  }
}

void CListCtrlStyled::CustomDraw(NMLVCUSTOMDRAW* draw, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  const DWORD stage = draw->nmcd.dwDrawStage;
  CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
  const int item = static_cast<int>(draw->nmcd.dwItemSpec);
  if (stage == CDDS_PREPAINT) {
    m_pOldItemFont = nullptr;
    m_pOldSubItemFont = nullptr;
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (stage == CDDS_ITEMPREPAINT) {
    m_pOldItemFont = nullptr;
    if (m_pDefaultFont == nullptr) TakeBaseFont(draw->nmcd.hdc);
    LRESULT answer = CDRF_NOTIFYSUBITEMDRAW;
    m_bDrawSelected = (GetItemState(item, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    // The selected state is taken off while the item is painted, because the list would otherwise
    // draw its own highlight over the colours chosen here. The post-paint notice is requested so
    // that the state can be put back.
    if (m_bDrawSelected) {
      SetItemState(item, 0, LVIS_SELECTED);
      answer |= CDRF_NOTIFYPOSTPAINT;
    }
    CFont* font = nullptr;
    // The item notice carries the list's lParam, which is the record itself, so no look-up is
    // needed while painting.
    ResolveCell(reinterpret_cast<iLS_item*>(draw->nmcd.lItemlParam), 0, *draw, font);
    if (font != nullptr) {
      m_pOldItemFont = dc->SelectObject(font);
      answer |= CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
    }
    *result = answer;
  } else if (stage == CDDS_ITEMPOSTPAINT) {
    if (m_pOldItemFont != nullptr) {
      dc->SelectObject(m_pOldItemFont);
      m_pOldItemFont = nullptr;
    }
    if (m_bDrawSelected) {
      // The flag stays set through all subitem stages in between, so that they use the selected
      // styles, and is cleared when the item is done.
      m_bDrawSelected = false;
      SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    }
  } else if (stage == (CDDS_SUBITEM | CDDS_ITEMPREPAINT)) {
    m_pOldSubItemFont = nullptr;
    CFont* font = nullptr;
    ResolveCell(reinterpret_cast<iLS_item*>(draw->nmcd.lItemlParam), draw->iSubItem, *draw, font);
    // The item stage may have left the font of column 0 in the context. A cell without a font of
    // its own gets the font that was there before, so it does not take over that of the first
    // column.
    if (font == nullptr && m_pOldItemFont != nullptr) font = m_pOldItemFont;
    if (font != nullptr) {
      // The previous font is kept until the subitem's post-paint stage, which is asked for in the
      // answer and puts it back.
      m_pOldSubItemFont = dc->SelectObject(font);
      *result = CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
    }
  } else if (stage == (CDDS_SUBITEM | CDDS_ITEMPOSTPAINT)) {
    if (m_pOldSubItemFont != nullptr) {
      dc->SelectObject(m_pOldSubItemFont);
      m_pOldSubItemFont = nullptr;
    }
  }
}

void CListCtrlStyled::OnDestroy() {
  // The last moment at which the row records can still be reached through the list. Default must
  // come after it.
  DeleteAllItems();
  Default();
}

// ---- The view ----

IMPLEMENT_DYNCREATE(CStyledListView, CView)
BEGIN_MESSAGE_MAP(CStyledListView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStyledListView::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                             CCreateContext* context) {
  // WS_CLIPCHILDREN keeps the view from painting over the list that covers it.
  return CView::Create(className, title, style | WS_CLIPCHILDREN, rect, parent, id, context);
}

int CStyledListView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RECT client{};
  GetClientRect(&client);
  // Returning -1 makes the creation of the view fail, so there is no view without its list.
  if (!m_ListCtrl.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, client, this, 100)) return -1;
  m_ListCtrl.ShowWindow(SW_SHOW);
  return 0;
}

void CStyledListView::OnSize(UINT, int cx, int cy) {
  Default();
  // A size message may arrive before the list has a window, hence the test. The list then fills
  // the whole client area at each change of size.
  if (m_ListCtrl.GetSafeHwnd() != nullptr) m_ListCtrl.MoveWindow(0, 0, cx, cy);
}

// CView requires this function, but the list paints itself and covers the view.
void CStyledListView::OnDraw(CDC*) {}

}  // namespace MfcExt
