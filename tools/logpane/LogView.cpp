/*
 * Shows log entries in a list control that knows only a row count: text, images and colours are
 * fetched through the frame when the list asks for a row. Change notices enter at PostRefresh,
 * which posts a message, and OnLogListChanged then rereads the count and first index from the
 * frame. A row becomes a log index by adding m_nFirstIndex, so painting, copying and saving all
 * depend on that field matching the rows on show. SetFrame has to come before OnInitialUpdate, or
 * the first refresh is not asked for.
 */
#include "tools/logpane/LogView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/commands/ZEBContextMenuManager.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Menu.h"
#include "tools/logpane/LogpaneFrame.h"
#include "tools/logpane/res/resource.h"

namespace {

constexpr UINT kLogViewEditCopy = 57634;       // ID_EDIT_COPY
constexpr UINT kLogViewEditSelectAll = 57642;  // ID_EDIT_SELECT_ALL
constexpr const char* kLogViewFilter = "Log-Files (*.log)|*.log|Text Files (*.txt)|*.txt||";

// Passes its own address, so the module looked up is the one this code is linked into; the menu
// and the bitmaps are loaded from there.
HMODULE LogViewModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&LogViewModule)); }

// The entry's UTC time as the local time of the zone read when the view was made.
BOOL LogViewLocalTime(const FILETIME& utc, SYSTEMTIME& local) {
  // The split UTC time serves two ends: it rejects times that cannot be converted, and it supplies
  // the milliseconds further down.
  SYSTEMTIME split{};
  if (!FileTimeToSystemTime(&utc, &split)) return FALSE;
  // The two halves form one 64-bit count, high half first: high 1 and low 0 give 4294967296 ticks.
  const uint64_t ticks = (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  const timespec ts = platform::PosixTimeOfFileTimeTicks(ticks);
  struct tm t {};
  if (!localtime_r(&ts.tv_sec, &t)) return FALSE;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. The weekday needs
  // no shift, as both structures start at Sunday with 0.
  local.wYear = static_cast<WORD>(t.tm_year + 1900);
  local.wMonth = static_cast<WORD>(t.tm_mon + 1);
  local.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  local.wDay = static_cast<WORD>(t.tm_mday);
  local.wHour = static_cast<WORD>(t.tm_hour);
  local.wMinute = static_cast<WORD>(t.tm_min);
  local.wSecond = static_cast<WORD>(t.tm_sec);
  // struct tm has no field below the second, so the milliseconds come from the UTC split.
  local.wMilliseconds = split.wMilliseconds;
  return TRUE;
}

}  // namespace

// The pane's own copy command and the standard edit command share one handler and one enabling
// rule. The level commands arrive as a range of ids and are told apart in LogViewLevelOf.
BEGIN_MESSAGE_MAP(CLogView, CListView)
ON_MESSAGE(WM_LOGVIEW_REFRESH, &CLogView::OnLogListChanged)
ON_WM_RBUTTONDOWN()
ON_COMMAND(ID_LOG_PAUSE, &CLogView::OnPause)
ON_UPDATE_COMMAND_UI(ID_LOG_PAUSE, &CLogView::OnUpdatePause)
ON_COMMAND_RANGE(ID_LOG_LEVEL_MINIMAL, ID_LOG_LEVEL_MAXIMAL, &CLogView::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(ID_LOG_LEVEL_MINIMAL, ID_LOG_LEVEL_MAXIMAL, &CLogView::OnUpdateLevel)
ON_COMMAND(ID_LOG_CLEAR, &CLogView::OnClear)
ON_UPDATE_COMMAND_UI(ID_LOG_CLEAR, &CLogView::OnUpdateNeedsEntries)
ON_COMMAND(ID_LOG_SAVE, &CLogView::OnSave)
ON_UPDATE_COMMAND_UI(ID_LOG_SAVE, &CLogView::OnUpdateNeedsEntries)
ON_COMMAND(ID_LOG_COPY, &CLogView::OnCopy)
ON_UPDATE_COMMAND_UI(ID_LOG_COPY, &CLogView::OnUpdateNeedsSelection)
ON_COMMAND(kLogViewEditCopy, &CLogView::OnCopy)
ON_UPDATE_COMMAND_UI(kLogViewEditCopy, &CLogView::OnUpdateNeedsSelection)
ON_COMMAND(ID_LOG_SAVESELECTED, &CLogView::OnSaveSelected)
ON_UPDATE_COMMAND_UI(ID_LOG_SAVESELECTED, &CLogView::OnUpdateNeedsSelection)
ON_COMMAND(ID_LOG_SETUP, &CLogView::OnSetup)
ON_UPDATE_COMMAND_UI(ID_LOG_SETUP, &CLogView::OnUpdateSetup)
ON_COMMAND(ID_LOG_HIDECOLUMN, &CLogView::OnHideColumn)
ON_UPDATE_COMMAND_UI(ID_LOG_HIDECOLUMN, &CLogView::OnUpdateHideColumn)
ON_COMMAND(kLogViewEditSelectAll, &CLogView::OnSelectAll)
ON_UPDATE_COMMAND_UI(kLogViewEditSelectAll, &CLogView::OnUpdateSelectAll)
END_MESSAGE_MAP()

CLogView::CLogView() = default;

CLogView::~CLogView() {
  m_images.DeleteImageList();
  m_colours.clear();
  // The menu is never attached to a window, so no window destroys it along with itself.
  if (m_hMenu) ::DestroyMenu(m_hMenu);
}

BOOL CLogView::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context) {
  // LVS_OWNERDATA has to be given at creation; a list control cannot be switched to it later.
  style |= WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_OWNERDATA;
  if (!CListView::Create(className, title, style, rect, parent, id, context)) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE,
                     ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  CListCtrl& list = GetListCtrl();
  list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_hMenu = ::LoadMenu(LogViewModule(), MAKEINTRESOURCE(IDR_LOGVIEW));
  // The context menu is required, so the window already made is destroyed again. The images below
  // are optional, and the list works without them.
  if (m_hMenu == nullptr) {
    DestroyWindow();
    return FALSE;
  }
  // RebuildColumns below inserts what this table holds, so the table is filled first.
  m_columns.Defaults();
  tzset();  // the zone the view converts entry times to
  if (m_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 0)) {
    // The order fixes the image numbers: information 0, warning 1, error 2. kImageOfKind in
    // OnChildNotify relies on it.
    for (UINT bitmapId : {IDB_KIND_INFO, IDB_KIND_WARNING, IDB_KIND_ERROR}) {
      HBITMAP bitmap = ::LoadBitmap(LogViewModule(), MAKEINTRESOURCE(bitmapId));
      if (bitmap) {
        // Black pixels become the transparent part. The image list keeps its own copy, so the
        // bitmap can be deleted right after.
        ImageList_AddMasked(m_images.m_hImageList, bitmap, RGB(0, 0, 0));
        ::DeleteObject(bitmap);
      }
    }
    list.SetImageList(&m_images, LVSIL_SMALL);
  }
  RebuildColumns(FALSE);
  m_defaultText = list.GetTextColor();
  m_defaultBackground = list.GetBkColor();
  // Each row gives a kind, its text colour and its background. A kind without a row, such as 3, is
  // drawn in the list's default colours read just above.
  m_colours = {{0, RGB(255, 0, 0), m_defaultBackground},
               {1, RGB(0, 0, 255), m_defaultBackground},
               {4, RGB(0, 128, 0), m_defaultBackground},
               {2, m_defaultText, m_defaultBackground}};
  return TRUE;
}

void CLogView::OnInitialUpdate() {
  ULONG count = 0;
  LONG first = 0;
  // Entries already in the log when the view appears are shown through this first request, without
  // waiting for a change notice.
  if (m_pFrame && m_pFrame->GetCountAndFirst(count, first)) PostRefresh(count, first);
}

// Of three calls made before the message is handled, the first posts it and the other two only set
// m_bMore, for which the handler posts one more message. The count and index sent along are not
// read by the handler, so a late message cannot bring old numbers.
void CLogView::PostRefresh(ULONG count, LONG firstIndex) {
  if (m_bPending) {
    m_bMore = TRUE;
    return;
  }
  m_bMore = FALSE;
  m_bPending = TRUE;
  ::PostMessage(m_hWnd, WM_LOGVIEW_REFRESH, static_cast<WPARAM>(count), static_cast<LPARAM>(firstIndex));
}

LRESULT CLogView::OnLogListChanged(WPARAM, LPARAM) {
  // Cleared before the frame is asked, so that a notice arriving from here on posts a message of
  // its own.
  m_bPending = FALSE;
  ULONG count = 0;
  LONG first = 0;
  // A frame that is absent or cannot answer is treated like an empty log.
  if (!m_pFrame || !m_pFrame->GetCountAndFirst(count, first)) count = 0, first = 0;
  // Kept up to date even while paused, because the save and clear commands are enabled by it.
  m_nCount = count;
  // The list may have been cleared and refilled since the cached entry was fetched.
  m_nCacheIndex = -1;
  // While paused, the list's row count and m_nFirstIndex both stay as they are, so the rows on
  // show keep their log indexes.
  if (!m_bPaused) {
    CListCtrl& list = GetListCtrl();
    if (count == 0) {
      m_nFirstIndex = 0;
      list.DeleteAllItems();
    } else {
      const DWORD now = static_cast<DWORD>(m_pClock->Milliseconds());
      // With an unmoved head the row count grows at once. If the head moves from 0 to 5 only 40 ms
      // after the last full redraw, the list and m_nFirstIndex are left alone, and the next
      // refresh compares again. The unsigned difference also holds when the millisecond count
      // wraps: 20 minus 4294967286 gives 30.
      const BOOL due = first == m_nFirstIndex || now - m_dwLastFullRefresh >= 100;
      if (due) {
        list.SetItemCountEx(static_cast<int>(count), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
        list.EnsureVisible(static_cast<int>(count) - 1, FALSE);
        if (first != m_nFirstIndex) {
          // Every row now stands for another entry: after a move from 0 to 5, row 0 is entry 5.
          // The new index is stored before the rows are put back, since FetchEntry uses it to
          // answer the list.
          m_nFirstIndex = first;
          list.DeleteAllItems();
          // Deleting the items of an owner-data list also empties its count: the rows are put
          // back at once, so that the view does not stay empty until the next change.
          list.SetItemCountEx(static_cast<int>(count), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
          list.EnsureVisible(static_cast<int>(count) - 1, FALSE);
          m_dwLastFullRefresh = now;
        }
      }
    }
  }
  if (m_bMore) {
    m_bMore = FALSE;
    ::PostMessage(m_hWnd, WM_LOGVIEW_REFRESH, 0, 0);
  }
  return 0;
}

// Row 3 with a first index of 120 asks for entry 123. The cells of a row are requested one by one,
// and the cache lets them share one fetch and one time conversion. A failed fetch leaves the
// cached entry and its index as they were.
BOOL CLogView::FetchEntry(int row) {
  const LONG index = static_cast<LONG>(row) + m_nFirstIndex;
  if (index == m_nCacheIndex) return TRUE;
  ZEBLogEntry entry{};
  if (!m_pFrame || !m_pFrame->GetEntry(index, entry)) return FALSE;
  m_cacheEntry = entry;
  m_nCacheIndex = index;
  LogViewLocalTime(entry.time, m_cacheLocal);
  return TRUE;
}

BOOL CLogView::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_NOTIFY) return CListView::OnChildNotify(message, wParam, lParam, result);
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  // Notices from another window, such as the list's header control, go to the base class.
  if (header == nullptr || header->hwndFrom != m_hWnd) return CListView::OnChildNotify(message, wParam, lParam, result);
  switch (header->code) {
    case LVN_GETDISPINFO: {
      LVITEM& item = reinterpret_cast<NMLVDISPINFO*>(lParam)->item;
      if (!FetchEntry(item.iItem)) return TRUE;
      // The list numbers only the columns it shows, so the subitem number is a position among the
      // visible columns.
      const CColumnInfo* column = m_columns.VisibleAt(item.iSubItem);
      if (column == nullptr) return TRUE;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        std::string text;
        column->Format(m_cacheEntry, m_nCacheIndex, m_cacheLocal, text);
        // cchTextMax includes the terminator: a buffer of 260 takes at most 259 bytes of text.
        const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        memcpy(item.pszText, text.data(), n);
        item.pszText[n] = '\0';
      }
      if ((item.mask & LVIF_IMAGE) && m_bImages) {
        // Indexed by the entry's kind: 0 shows the error image, 1 the warning and 2 the
        // information. Other kinds leave the image unset.
        static const int kImageOfKind[] = {2, 1, 0};
        if (m_cacheEntry.kind >= 0 && m_cacheEntry.kind <= 2) item.iImage = kImageOfKind[m_cacheEntry.kind];
      }
      if (result) *result = 0;
      return TRUE;
    }
    case LVN_ODFINDITEM:
    case LVN_ODCACHEHINT:
      if (result) *result = 0;
      return TRUE;
    case NM_CUSTOMDRAW: {
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
      LRESULT answer = CDRF_DODEFAULT;
      if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        // Asks for a notice per row; without this answer the list would not send the
        // CDDS_ITEMPREPAINT stage handled below.
        answer = CDRF_NOTIFYITEMDRAW;
      } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        if (FetchEntry(static_cast<int>(draw->nmcd.dwItemSpec))) {
          COLORREF text = m_defaultText, background = m_defaultBackground;
          for (const KindColour& row : m_colours)
            if (row.kind == m_cacheEntry.kind) text = row.text, background = row.background;
          draw->clrText = text;
          draw->clrTextBk = background;
          answer = CDRF_NEWFONT;
        }
      }
      if (result) *result = answer;
      return TRUE;
    }
    default:
      break;
  }
  return CListView::OnChildNotify(message, wParam, lParam, result);
}

std::vector<int> CLogView::SelectedRows() const {
  std::vector<int> rows;
  CListCtrl& list = GetListCtrl();
  // Starting at -1 includes row 0. The rows come out in ascending order, which IsContiguous needs.
  for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = list.GetNextItem(row, LVNI_SELECTED))
    rows.push_back(row);
  return rows;
}

// Rows 4, 5, 6 pass and 4, 6 do not. An empty or single-row selection also passes, so callers deal
// with the empty case first.
BOOL CLogView::IsContiguous(const std::vector<int>& rows) {
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i] != rows[i - 1] + 1) return FALSE;
  return TRUE;
}

std::string CLogView::SelectedText(const std::vector<int>& rows) {
  std::string all;
  for (int row : rows) {
    std::string text;
    // Entries whose text cannot be fetched are left out, and no separator is added between the
    // texts.
    if (m_pFrame && m_pFrame->GetEntryText(static_cast<LONG>(row) + m_nFirstIndex, text)) all += text;
  }
  return all;
}

std::string CLogView::AskFileName() {
  platform::ComPtr<IUnknown> server;
  if (m_pFrame) m_pFrame->GetDbgServer(&server);
  CZebDlgParentWindow parent(this, server.Get(), ZEB_DESKTOP_ANY);
  // The dialog asks before an existing file is replaced, so the callers do not ask again. A name
  // typed without an extension gets "log".
  CFileDialog dialog(FALSE, "log", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, kLogViewFilter,
                     &parent);
  dialog.m_ofn.nFilterIndex = 1;
  dialog.m_ofn.lpstrTitle = "Save messages to file";
  if (dialog.DoModal() != IDOK) return std::string();
  return dialog.GetPathName();
}

void CLogView::ReadColumnWidths() {
  CListCtrl& list = GetListCtrl();
  for (int i = 0; i < m_columns.VisibleCount(); ++i) m_columns.VisibleAt(i)->m_width = list.GetColumnWidth(i);
}

void CLogView::OnRButtonDown(UINT, CPoint point) {
  // The list handles the click first, so the selection is up to date when the menu's commands are
  // enabled.
  Default();
  // The user may have dragged column borders since the widths were last read, and the hit test
  // below must match what is on screen.
  ReadColumnWidths();
  m_nHitColumn = m_columns.HitTest(point.x);
  if (m_pFrame == nullptr || m_hMenu == nullptr) return;
  CPoint screen = point;
  ::ClientToScreen(m_hWnd, &screen);
  HMENU popup = ::GetSubMenu(m_hMenu, 0);
  if (popup == nullptr) return;
  CZEBTrackPopupMenu menu(popup);
  menu.TrackPopupMenu(screen, m_pFrame, TPM_RIGHTBUTTON);
}

void CLogView::OnPause() { m_bPaused = !m_bPaused; }
void CLogView::OnUpdatePause(CCmdUI* ui) { ui->SetCheck(m_bPaused ? 1 : 0); }

namespace {
// Ids without a level of their own give -1, which OnLevel ignores and OnUpdateLevel shows as
// disabled.
LONG LogViewLevelOf(UINT id) {
  switch (id) {
    case ID_LOG_LEVEL_MINIMAL:
      return 10;
    case ID_LOG_LEVEL_MEDIUM:
      return 50;
    case ID_LOG_LEVEL_MORE:
      return 75;
    case ID_LOG_LEVEL_MAXIMAL:
      return 100;
    default:
      return -1;
  }
}
}  // namespace

void CLogView::OnLevel(UINT id) {
  const LONG level = LogViewLevelOf(id);
  if (level >= 0 && m_pFrame) m_pFrame->SetLogLevel(level);
}

void CLogView::OnUpdateLevel(CCmdUI* ui) {
  const LONG level = LogViewLevelOf(ui->m_nID);
  if (level < 0) {
    ui->Enable(FALSE);
    return;
  }
  const LONG current = m_pFrame ? m_pFrame->GetLogLevel() : 10;
  ui->Enable(TRUE);
  // The mark needs an exact match: a current level of 60 leaves all four levels unmarked.
  ui->SetRadio(current == level);
}

void CLogView::OnClear() {
  if (m_pFrame) m_pFrame->ClearList();
}

void CLogView::OnSave() {
  if (m_pFrame == nullptr) return;
  const std::string path = AskFileName();
  // The frame is tested again because messages are handled while the dialog is open, and SetFrame
  // may have been called meanwhile.
  if (!path.empty() && m_pFrame) m_pFrame->SaveList(path);
}

void CLogView::OnUpdateNeedsEntries(CCmdUI* ui) { ui->Enable(m_nCount > 0); }

void CLogView::OnCopy() {
  if (m_pFrame == nullptr) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (IsContiguous(rows)) {
    // An unbroken selection is passed on as a range: rows 3 to 5 with a first index of 100 become
    // start 103, count 3. Only selections with gaps are put together here.
    m_pFrame->CopyRange(static_cast<LONG>(rows.front()) + m_nFirstIndex, static_cast<LONG>(rows.size()));
    return;
  }
  const std::string text = SelectedText(rows);
  if (text.empty()) return;
  // Clipboard data has to be in movable memory, and CF_TEXT ends with a zero byte, hence the extra
  // one.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
  if (block == nullptr) return;
  char* data = static_cast<char*>(GlobalLock(block));
  if (data == nullptr) {
    GlobalFree(block);
    return;
  }
  memcpy(data, text.data(), text.size());
  data[text.size()] = '\0';
  GlobalUnlock(block);
  if (!::OpenClipboard(m_hWnd)) {
    GlobalFree(block);
    return;
  }
  ::EmptyClipboard();
  // Once this succeeds the system owns the block and it must not be freed here. On failure it
  // still belongs to this method.
  if (::SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
  ::CloseClipboard();
}

void CLogView::OnSaveSelected() {
  if (m_pFrame == nullptr) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (IsContiguous(rows)) {
    const std::string path = AskFileName();
    if (!path.empty() && m_pFrame)
      m_pFrame->SaveRange(path, static_cast<LONG>(rows.front()) + m_nFirstIndex, static_cast<LONG>(rows.size()));
    return;
  }
  // The text is gathered before the dialog opens, so entries arriving meanwhile do not change what
  // is saved.
  const std::string text = SelectedText(rows);
  if (text.empty()) return;
  const std::string path = AskFileName();
  if (path.empty()) return;
  if (FILE* file = fopen(path.c_str(), "w")) {
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
}

void CLogView::OnUpdateNeedsSelection(CCmdUI* ui) { ui->Enable(GetListCtrl().GetSelectedCount() > 0); }

void CLogView::OnSetup() {
  if (m_pFrame) m_pFrame->ShowSetupDialog(m_hWnd);
}

void CLogView::OnUpdateSetup(CCmdUI* ui) { ui->Enable(TRUE); }

void CLogView::OnHideColumn() {
  CColumnInfo* column = m_columns.VisibleAt(m_nHitColumn);
  if (column == nullptr) return;
  column->m_visible = FALSE;
  // Rebuilding empties the list, so a refresh is requested to bring the rows back.
  RebuildColumns(TRUE);
}

void CLogView::OnUpdateHideColumn(CCmdUI* ui) { ui->Enable(m_nHitColumn >= 0); }

void CLogView::OnSelectAll() {
  CListCtrl& list = GetListCtrl();
  // Counts the rows in the list rather than m_nCount, which runs ahead of them while the view is
  // paused.
  const int count = list.GetItemCount();
  for (int row = 0; row < count; ++row) list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

void CLogView::OnUpdateSelectAll(CCmdUI* ui) {
  CListCtrl& list = GetListCtrl();
  // Enabled while at least one row is unselected; an empty list compares 0 with 0 and disables the
  // command.
  ui->Enable(static_cast<int>(list.GetSelectedCount()) < list.GetItemCount());
}

// A width raised here goes to the list only, as the column is const; its m_width follows when
// ReadColumnWidths next runs.
void CLogView::InsertColumn(int position, const CColumnInfo& column) {
  CListCtrl& list = GetListCtrl();
  int width = column.m_width;
  // The time column at its default width: as wide as its text needs in the list's font (the
  // default is narrower than "00:00:00.000" there), the cell's margins included.
  if (dynamic_cast<const CTimeColumnInfo*>(&column) != nullptr && width == column.GetDefaultWidth())
    width = std::max(width, list.GetStringWidth("00:00:00.000") + 16);
  list.InsertColumn(position, column.GetHeader(), LVCFMT_LEFT, width, -1);
}

void CLogView::RebuildColumns(BOOL refresh) {
  CListCtrl& list = GetListCtrl();
  // As many times as there are columns: the first one.
  LVCOLUMN info{};
  info.mask = LVCF_WIDTH;
  int columns = 0;
  while (list.GetColumn(columns, &info)) ++columns;
  // After each deletion the remaining columns move down one place, so position 0 is right every
  // time.
  for (int i = 0; i < columns; ++i) list.DeleteColumn(0);
  list.DeleteAllItems();
  m_columns.Build(*this);
  if (refresh) PostRefresh(m_nCount, m_nFirstIndex);
}

void CLogView::StoreColumns(CZEBStorageWrapper& node) {
  // Without a window there are no widths to read, and the ones already in the table are stored.
  if (m_hWnd) ReadColumnWidths();
  m_columns.Store(node);
}

void CLogView::RestoreColumns(CZEBStorageWrapper& node) {
  m_columns.Load(node);
  if (m_hWnd) RebuildColumns(FALSE);
}
