// The common controls over the toolkit: bitmaps read from the module's stored device-independent
// bitmaps, icons, image lists, the list view in report mode (its rows are kept here and shown by
// a table view through a model) and the tab strip. Like the standard controls, each notifies its
// parent synchronously with the host platform's notifications.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"

// Bitmaps, icons and image lists are kept as QImage data behind handles, and two window classes, a
// report list and a tab strip, answer the host platform's messages with Qt widgets. Program
// messages reach a control's Handle, which changes the control's data and its widget; user input
// comes through Qt events and signals, which update the same data and notify the parent. The list
// holds its own rows and hands row and column changes to the model later, through Changed and
// Sync, so code that needs the view's geometry calls Sync first when dirty is set. Quiet guards
// mark changes whose Qt signals are not the user's.
struct HIMAGELIST__ {
  int cx = 0;
  int cy = 0;
  // The ILC_ flags from ImageList_Create. ILC_MASK decides whether AddImages makes any pixel
  // transparent.
  UINT flags = 0;
  // An image's index is its place here. AddImages cuts pieces of cx by cy and
  // ImageList_ReplaceIcon scales the icon to that size, so drawing code can lay images out by cx
  // and cy alone.
  std::vector<QImage> images;
  int version = 0;  // grows with every change, so that views draw the new images
};

namespace platform::ui {

namespace {

using namespace qt;

// The handles given out, so that a stale or foreign one is refused (UI thread).
std::unordered_set<void*>& Bitmaps() {
  // The set is made on first use and never deleted, so a handle can still be looked up while
  // static objects are destroyed at exit. An entry does not own its bitmap: DeleteObject takes the
  // entry out and deletes the object as well.
  static auto* set = new std::unordered_set<void*>;
  return *set;
}
// What an HICON points at. The handle is cast back to this type only after it was found in
// Icons().
struct IconRecord {
  QImage image;
  bool shared = false;  // a standard icon: never freed
};
std::unordered_set<void*>& Icons() {
  static auto* set = new std::unordered_set<void*>;
  return *set;
}
std::unordered_set<void*>& ImageLists() {
  static auto* set = new std::unordered_set<void*>;
  return *set;
}

// The list itself when the handle is live, otherwise null. The set is searched by address, so a
// destroyed list is not read to find out. Controls keep the program's handles for a long time and
// the program may destroy a list meanwhile, so they ask here again whenever they measure or draw.
HIMAGELIST ValidList(HIMAGELIST list) { return list != nullptr && ImageLists().count(list) ? list : nullptr; }

// Read byte by byte, so the data needs no alignment and the machine's byte order does not matter.
// The top byte is widened to unsigned before its shift, because a promoted int shifted by 24 could
// reach the sign bit. The bytes 28 00 00 00 give 40.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A stored bitmap is a device-independent bitmap without the file header: the header is made
// again (its only content is where the pixels start) and the toolkit's reader does the rest.
QImage DecodeStoredBitmap(const uint8_t* data, size_t size) {
  // Twelve bytes is the smallest header there is; with fewer, the reads below would run past the
  // data.
  if (size < 12) return {};
  const uint32_t headerSize = Le32(data);
  // The header must lie within the data and leave something after it, which also keeps the reads
  // at fixed offsets below inside the block.
  if (headerSize < 12 || headerSize >= size) return {};
  uint32_t bitCount = 0, colours = 0, entrySize = 4, masks = 0;
  // The 12-byte core header has its bit count at offset 10 and colour table entries of 3 bytes.
  // The longer headers have the count at 14 and entries of 4 bytes.
  if (headerSize == 12) {
    bitCount = Le16(data + 10);
    entrySize = 3;
    colours = bitCount <= 8 ? 1u << bitCount : 0;
  } else {
    // The furthest field read below is the number of colours used, at offsets 32 to 35, so a
    // header of 13 to 39 bytes is refused.
    if (headerSize < 40) return {};
    bitCount = Le16(data + 14);
    const uint32_t compression = Le32(data + 16);
    const uint32_t used = Le32(data + 32);
    // A zero count of used colours means a full table for 8 bits or fewer: 4 bits give 16 entries,
    // 8 bits give 256. At 24 bits a zero count means no table.
    colours = used != 0 ? used : (bitCount <= 8 ? 1u << bitCount : 0);
    // After a 40-byte header the channel masks stand between the header and the colour table:
    // three of 4 bytes here, four in the case below. Longer headers hold the masks inside
    // themselves and add nothing.
    if (headerSize == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (headerSize == 40 && compression == 6) masks = 16;  // BI_ALPHABITFIELDS
  }
  if (bitCount == 0 || bitCount > 32 || colours > 0x10000) return {};
  // Where the pixels start, counted from the header. A 40-byte header with 8 bits per pixel and no
  // count of used colours gives 40 + 0 + 256 * 4 = 1064, and the file header made below then says
  // 14 + 1064 = 1078.
  const uint64_t offset = headerSize + masks + static_cast<uint64_t>(colours) * entrySize;
  if (offset >= size) return {};
  QByteArray file;
  file.reserve(static_cast<qsizetype>(14 + size));
  // Appends a number low byte first, as the file format stores it.
  const auto put32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The 14 bytes of the file header: the two-letter mark, the size of the whole file, four
  // reserved bytes and the offset of the pixels from the file's start.
  file.append("BM", 2);
  put32(static_cast<uint32_t>(14 + size));
  put32(0);
  put32(static_cast<uint32_t>(14 + offset));
  file.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QImage image;
  if (!image.loadFromData(file, "BMP")) return {};
  // One pixel format whatever the stored depth, which is what lets GetObject report 32 bits for a
  // loaded bitmap.
  return image.convertToFormat(QImage::Format_ARGB32);
}

const void* ResourceData(HINSTANCE instance, LPCSTR name, LPCSTR type, size_t& size) {
  // size is written only when the resource is found, so callers start it at 0 and test the answer
  // for null. The pointer belongs to the module: callers decode from it and free nothing.
  HRSRC found = FindResource(instance, name, type);
  if (found == nullptr) return nullptr;
  size = SizeofResource(instance, found);
  return LockResource(LoadResource(instance, found));
}


// Cuts the bitmap into images of the list's size and appends them; the index of the first.
int AddImages(HIMAGELIST list, const QImage& source, const QImage* mask, bool useColour, COLORREF colour) {
  // An answer of -1 means that nothing was added: the list is not live or there is no picture.
  if (ValidList(list) == nullptr || source.isNull()) return -1;
  const int first = static_cast<int>(list->images.size());
  // What is left over at the right edge is dropped, but a bitmap narrower than one image still
  // gives one, filled up with transparent pixels. For images 16 wide, a width of 40 gives 2 and a
  // width of 10 gives 1.
  const int count = std::max(1, source.width() / list->cx);
  QRgb key = 0;
  // CLR_DEFAULT takes the colour of the top left pixel as the transparent one. Only the 24 colour
  // bits are kept, so alpha plays no part in the comparison.
  if (useColour) key = colour == CLR_DEFAULT ? source.pixel(0, 0) & 0xFFFFFF : ToRgb(colour) & 0xFFFFFF;
  for (int i = 0; i < count; ++i) {
    QImage piece(list->cx, list->cy, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    for (int y = 0; y < list->cy && y < source.height(); ++y) {
      for (int x = 0; x < list->cx && i * list->cx + x < source.width(); ++x) {
        // The source's alpha is overwritten with full opacity, so only the mask or the key colour
        // makes a pixel transparent. A 32-bit source with zero in its fourth byte would otherwise
        // vanish.
        QRgb p = source.pixel(i * list->cx + x, y) | 0xFF000000u;
        if (list->flags & ILC_MASK) {
          // With a mask bitmap, a white mask pixel means transparent and the key colour is not
          // looked at; pixels beyond the mask's edges stay opaque. Without one, the key colour
          // decides, if the caller gave one.
          const bool masked = mask != nullptr ? (x + i * list->cx < mask->width() && y < mask->height() &&
                                                 (mask->pixel(i * list->cx + x, y) & 0xFFFFFF) == 0xFFFFFF)
                                              : useColour && (p & 0xFFFFFF) == key;
          // Zero clears the alpha along with the colour; ImageList_GetPixel takes alpha 0 as no
          // pixel.
          if (masked) p = 0;
        }
        piece.setPixel(x, y, p);
      }
    }
    list->images.push_back(std::move(piece));
  }
  // Tells ListView::Decoration that the pixmaps it put together from this list are out of date.
  ++list->version;
  return first;
}

// The icon at the size asked for, without keeping its proportions; a null image when the handle is
// not a live icon. An icon that already has the size is returned unscaled, which spares it the
// smoothing.
QImage IconImage(HICON icon, int cx, int cy) {
  if (icon == nullptr || Icons().count(icon) == 0) return {};
  const QImage& image = static_cast<IconRecord*>(icon)->image;
  return image.size() == QSize(cx, cy) ? image : image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---- The list view ----

struct LvColumn {
  std::string text;
  int format = LVCFMT_LEFT;
  // The width that counts: Sync and SetColumnWidth put it into the header, and a divider dragged
  // by the user writes it back here.
  int width = 0;
  // The cell of a row this column shows. It need not equal the column's place: inserting or
  // deleting a column leaves the numbers of the others as they were, so code that starts from a
  // column goes through this to reach a cell.
  int subItem = 0;
};

struct LvCell {
  std::string text;
  // -1 means no image. A row's first cell starts at 0 instead (see LvRow's constructor), so an
  // item inserted without an image shows the small list's first one.
  int image = -1;
};

struct LvRow {
  std::vector<LvCell> cells;  // by sub-item
  // The selection and focus bits, and in bits 12 to 15 the state image counted from 1: state image
  // 2 is 0x2000, and 0 there means no state image.
  UINT state = 0;
  LPARAM data = 0;
  int indent = 0;
  // The item's own cell exists from the start, so InsertItem and FindItem use cells[0] without a
  // check.
  LvRow() { cells.resize(1); cells[0].image = 0; }
  // For writing: makes the cells up to the sub-item when they are missing. Setting sub-item 3 of a
  // new row makes cells 1, 2 and 3, of which 1 and 2 stay empty without an image. The number must
  // not be negative (SetItem refuses that), and the reference holds only until the row's cells
  // grow again.
  LvCell& Cell(int subItem) {
    if (static_cast<size_t>(subItem) >= cells.size()) cells.resize(static_cast<size_t>(subItem) + 1);
    return cells[static_cast<size_t>(subItem)];
  }
  // For reading: null for a sub-item that was never written, which callers show as an empty text
  // without image. The row does not grow.
  const LvCell* Find(int subItem) const {
    return subItem >= 0 && static_cast<size_t>(subItem) < cells.size() ? &cells[static_cast<size_t>(subItem)] : nullptr;
  }
};

struct ListView;

// What the view shows: the rows and columns as the model knew them at its last reset; the rows
// themselves are read from the control as they are now.
class ListModel : public QAbstractTableModel {
 public:
  explicit ListModel(ListView* owner) : m_owner(owner) {}
  // A table has no rows below its rows, so a valid parent has none.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_columns; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The counts change between the begin and end calls, since that is where the view lets go of its
  // old indexes. Until the next reset they may differ from the control's own counts, which is why
  // data and headerData test against the control.
  void Reset(int rows, int columns) {
    beginResetModel();
    m_rows = rows;
    m_columns = columns;
    endResetModel();
  }
  // A row added since the last reset is unknown to the view and gets no signal here; the Sync that
  // is pending shows it.
  void RowChanged(int row) {
    if (row < m_rows && m_columns > 0) Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
  }
  void AllChanged() {
    if (m_rows > 0 && m_columns > 0) Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
  }
  void HeaderChanged() {
    if (m_columns > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
  }
  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }

 private:
  ListView* m_owner;
  int m_rows = 0;
  int m_columns = 0;
};

// The list's widget. Its mouse and key handlers raise inUserEvent around the toolkit's own
// handling, so the selection changes made there are gathered and told to the parent together by
// UserEventDone, before any click notification goes out.
class ListTable : public QTableView {
 public:
  explicit ListTable(ListView* owner, QWidget* parent) : QTableView(parent), m_owner(owner) {}
  // The scroll ranges, and the scroll bars shown or hidden by them, brought up to date now
  // rather than when control returns to the toolkit: a row scrolled into view then lies within
  // the view port the bars leave.
  void Settle() {
    updateGeometries();
    // Work that the first update posted to the table or its view port is done here, and the second
    // update then counts from the size this leaves.
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(viewport());
    updateGeometries();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The view makes its first row current when it gets the focus; the host's list does not.
  void focusInEvent(QFocusEvent* event) override;
  // Owner data: the cache hint; custom drawing: the paint's stages around the view's own.
  void paintEvent(QPaintEvent* event) override;

 private:
  ListView* m_owner;
  // Set by a double click so that the release ending it sends no NM_CLICK or NM_RCLICK; the next
  // press clears it too.
  bool m_afterDoubleClick = false;
};

// Draws each cell with what the parent said at its item's and sub-item's stages.
class ListDelegate : public QStyledItemDelegate {
 public:
  ListDelegate(ListView* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  ListView* m_owner;
};

// The header's mouse: the end of a divider's drag.
class HeaderWatch : public QObject {
 public:
  explicit HeaderWatch(ListView* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  ListView* m_owner;
};

// The modifier keys held during a click, in the bits NMITEMACTIVATE reports them with.
UINT KeyFlags(Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (modifiers & Qt::AltModifier) flags |= LVKF_ALT;
  if (modifiers & Qt::ControlModifier) flags |= LVKF_CONTROL;
  if (modifiers & Qt::ShiftModifier) flags |= LVKF_SHIFT;
  return flags;
}

// The list control. rows and columns are what counts, and the model and the view follow them. A
// notification runs program code that may change or delete rows or destroy the window, so SetState
// and DeleteItem test Valid again after one, and longer sequences ask IsWindow before they go on.
struct ListView : Control {
  ListTable* view = nullptr;
  ListModel* model = nullptr;
  // In the order the program gave them. Dragging a header section changes only the order on
  // screen, which LVM_GETCOLUMN reads from the header.
  std::vector<LvColumn> columns;
  std::vector<LvRow> rows;
  DWORD exStyle = 0;
  // Indexed by LVSIL_*. Lists set by the program stay the program's and may be destroyed while
  // they are still named here, so measuring and drawing go through ValidList.
  HIMAGELIST lists[3] = {nullptr, nullptr, nullptr};
  HIMAGELIST ownChecks = nullptr;  // the check boxes of LVS_EX_CHECKBOXES when the program gives none
  COLORREF textColour = RGB(0, 0, 0), textBack = RGB(255, 255, 255), back = RGB(255, 255, 255);
  // The row a Shift click extends the selection from, or -1. Being an index, it is moved along by
  // inserting, deleting and sorting rows.
  int selectionMark = -1;
  bool dirty = false;           // the rows or columns changed since the model's last reset
  bool syncScheduled = false;
  bool scrolledBack = false;    // the list was emptied since the model's last reset
  // A depth rather than a flag: with handlers nested in one another, only the end of the outermost
  // takes the gathered rows over.
  int inUserEvent = 0;          // inside a mouse or key handler of the view
  std::vector<int> userRows;    // rows whose selection or focus the toolkit changed meanwhile
  // The state image and small image of a cell drawn side by side, by state image (-1 in a column
  // that shows none) and image index. Mutable, because the model asks for them through a const
  // list.
  mutable std::map<std::pair<int, int>, QPixmap> decorations;
  mutable int decorationVersion = -1;
  int hintFrom = -1, hintTo = -1;  // the rows of the last cache hint
  int trackColumn = -1;            // the column whose divider the user drags
  // One paint with custom drawing: the answers, the item being drawn, its record and context.
  struct Drawing {
    // Not null only while a paint runs. SetState puts off its changes to the view then, and
    // ListDelegate::paint draws plainly when it is null.
    HDC dc = nullptr;
    LRESULT paintAnswer = 0;
    int row = -1;
    LRESULT itemAnswer = 0;
    NMLVCUSTOMDRAW record{};
    std::vector<int> touched;  // rows whose state changed during the paint
  } draw;
  // The cell being drawn: its colours and font as the parent gave them.
  struct CellLook {
    // True only while ListDelegate::paint lets the toolkit draw a cell, so initStyleOption leaves
    // the options alone at other times.
    bool active = false;
    std::optional<QColor> text, back;
    std::optional<QFont> font;
  } look;

  ~ListView() override {
    // Only the check boxes made by the layer are freed; the lists the program set are not.
    if (ownChecks) ImageList_Destroy(ownChecks);
  }

  bool OwnerData() const { return (style & LVS_OWNERDATA) != 0; }
  bool CheckBoxes() const { return (exStyle & LVS_EX_CHECKBOXES) != 0; }

  // Check boxes taken on: the layer's own state images unless the program set some, and every
  // row without a state image unchecked (state image 1).
  void TakeCheckBoxes() {
    if (lists[LVSIL_STATE] == nullptr) {
      // Made once and kept, so that turning the style off and on again does not make a second
      // list.
      if (ownChecks == nullptr) ownChecks = MakeCheckBoxImages(view, false);
      lists[LVSIL_STATE] = ownChecks;
      // The state images may be taller than the text, and RowHeight counts them only now that the
      // list is set.
      view->verticalHeader()->setDefaultSectionSize(RowHeight());
    }
    for (LvRow& row : rows)
      if ((row.state & LVIS_STATEIMAGEMASK) == 0) row.state |= INDEXTOSTATEIMAGEMASK(1);
  }

  // A click on the check box or Space: state image 1 and 2 turn over (LVN_ITEMCHANGING may refuse).
  void ToggleCheck(int item) {
    if (!Valid(item)) return;
    // The state image number: 0x1000 gives 1 (unchecked), 0x2000 gives 2 (checked). An item with 0
    // has no box and is left alone; any number but 1 turns to 1.
    const UINT index = (rows[static_cast<size_t>(item)].state & LVIS_STATEIMAGEMASK) >> 12;
    if (index == 0) return;
    SetState(item, INDEXTOSTATEIMAGEMASK(index == 1 ? 2 : 1), LVIS_STATEIMAGEMASK);
  }
  int FocusedRow() const {
    for (int i = 0; i < Count(); ++i)
      if (rows[static_cast<size_t>(i)].state & LVIS_FOCUSED) return i;
    return -1;
  }

  // A cell's text and image: kept by the list, or (owner data) asked of the parent.
  std::string CellText(int row, int subItem) const {
    if (!OwnerData()) {
      const LvCell* cell = rows[static_cast<size_t>(row)].Find(subItem);
      return cell ? cell->text : std::string();
    }
    // An owner-data list keeps no texts, so the parent is asked at each call, with room for 1024
    // bytes. The buffer starts as zeros: a parent that does not answer gives an empty text, and
    // one that fills it to the last byte is still read only to the buffer's end.
    char buffer[1024] = {};
    NMLVDISPINFO nm{};
    nm.item.mask = LVIF_TEXT;
    nm.item.iItem = row;
    nm.item.iSubItem = subItem;
    nm.item.pszText = buffer;
    nm.item.cchTextMax = sizeof buffer;
    NotifyParent(hwnd, LVN_GETDISPINFO, nm);
    if (nm.item.pszText == nullptr) return {};
    // The parent fills the buffer or points at a text of its own.
    if (nm.item.pszText == buffer) return std::string(buffer, strnlen(buffer, sizeof buffer));
    return nm.item.pszText;
  }
  int CellImage(int row, int subItem) const {
    if (!OwnerData()) {
      const LvCell* cell = rows[static_cast<size_t>(row)].Find(subItem);
      return cell ? cell->image : -1;
    }
    NMLVDISPINFO nm{};
    nm.item.mask = LVIF_IMAGE;
    nm.item.iItem = row;
    nm.item.iSubItem = subItem;
    // Stays -1, no image, when the parent does not answer.
    nm.item.iImage = -1;
    NotifyParent(hwnd, LVN_GETDISPINFO, nm);
    return nm.item.iImage;
  }

  // A header notification: to the list (the header's parent), which passes it to its parent.
  LRESULT HeaderNotify(UINT code, int column, int width, int button = 0) {
    HDITEM item{};
    item.mask = HDI_WIDTH;
    item.cxy = width;
    NMHEADER nm{};
    // The list's own handle and the id 0 stand for the header.
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = 0;
    nm.hdr.code = code;
    nm.iItem = column;
    nm.iButton = button;
    nm.pitem = &item;
    // Sent to the list's own window first, so that a program which subclassed the list sees it
    // before the parent does.
    const LRESULT own = SendMessage(hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    // The handler may have destroyed the window; nothing is passed on then.
    if (!IsWindow(hwnd)) return own;
    NMHEADER forward = nm;
    // The answers are joined, so either side can refuse: for HDN_BEGINTRACK a non-zero answer from
    // the list's window or from the parent stops the drag.
    return own | NotifyParent(hwnd, code, forward);
  }

  void EndTrack() {
    // Called at the mouse's release, when another column starts to be resized and at the end of
    // DragListColumn; without a drag in progress it does nothing.
    if (trackColumn < 0) return;
    const int column = trackColumn;
    // Cleared before the notification, so that a call made while the parent handles it sends no
    // second HDN_ENDTRACK.
    trackColumn = -1;
    if (column < static_cast<int>(columns.size()))
      HeaderNotify(HDN_ENDTRACK, column, columns[static_cast<size_t>(column)].width);
  }

  // The row over the view port's whole width, moved into the client coordinates the parent draws
  // in. The two differ by what lies around the view port, the header above all.
  QRect RowRect(int row) const {
    const QPoint offset = view->viewport()->mapTo(view, QPoint(0, 0));
    return QRect(0, view->rowViewportPosition(row), view->viewport()->width(), view->rowHeight(row)).translated(offset);
  }

  // RECT's right and bottom lie one past the last pixel, while QRect::right() names the last pixel
  // itself. So the width is added instead: left 10 and width 20 give right 30.
  static void PutRect(const QRect& q, RECT& r) { r = RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }

  // The item's stages of a custom-drawn paint.
  void StartRow(int row) {
    draw.row = row;
    draw.itemAnswer = 0;
    NMLVCUSTOMDRAW& r = draw.record;
    r = NMLVCUSTOMDRAW{};
    r.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    r.nmcd.hdc = draw.dc;
    PutRect(RowRect(row), r.nmcd.rc);
    r.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    const UINT state = rows[static_cast<size_t>(row)].state;
    r.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    r.nmcd.lItemlParam = rows[static_cast<size_t>(row)].data;
    // The list's colours go in beforehand. The parent changes them in this same record, and
    // ListDelegate::paint reads them from there, so an untouched record draws the row as usual.
    r.clrText = textColour;
    r.clrTextBk = textBack;
    draw.itemAnswer = NotifyParent(hwnd, NM_CUSTOMDRAW, r);
  }

  // Closes the row StartRow began, telling the parent when it asked for that. Called when the
  // delegate comes to another row and after the toolkit's paint; the row set to -1 makes a further
  // call do nothing.
  void FinishRow() {
    if (draw.row >= 0 && (draw.itemAnswer & CDRF_NOTIFYPOSTPAINT) && Valid(draw.row)) {
      draw.record.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      draw.record.iSubItem = 0;
      NotifyParent(hwnd, NM_CUSTOMDRAW, draw.record);
    }
    draw.row = -1;
  }

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    view = new ListTable(this, parent);
    model = new ListModel(this);
    view->setModel(model);
    view->setParent(parent);
    // The view owns the model from here on and deletes it with itself.
    model->setParent(view);
    // Though hidden, the vertical header still sets the height of the rows, through its default
    // section size.
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setTabKeyNavigation(false);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setStretchLastSection(false);
    // Allows a column of width 0, which SetColumnWidth may ask for.
    view->horizontalHeader()->setMinimumSectionSize(0);
    ApplyStyles();
    view->setItemDelegate(new ListDelegate(this, view));
    view->horizontalHeader()->viewport()->installEventFilter(new HeaderWatch(this, view));
    // Sync and SetColumnWidth resize sections as well; the quiet test keeps those from being taken
    // for a drag.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, [this](int column, int old, int width) {
      // The user dragged a divider: the parent may refuse the drag when it starts; the column
      // keeps the width.
      if (quiet || column >= static_cast<int>(columns.size())) return;
      // The first resize of a drag, or one of another column, opens a track with HDN_BEGINTRACK.
      // The resizes after it send only HDN_TRACK, until EndTrack.
      if (trackColumn != column) {
        EndTrack();
        if (HeaderNotify(HDN_BEGINTRACK, column, old) != 0) {
          // Refused: the section goes back to its old width without being heard again. trackColumn
          // is still -1, so the next movement asks the parent anew.
          Quiet q(this);
          view->horizontalHeader()->resizeSection(column, old);
          return;
        }
        trackColumn = column;
      }
      columns[static_cast<size_t>(column)].width = width;
      HeaderNotify(HDN_TRACK, column, width);
    });
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionDoubleClicked, [this](int column) {
      if (!quiet && column < static_cast<int>(columns.size()))
        HeaderNotify(HDN_ITEMDBLCLICK, column, columns[static_cast<size_t>(column)].width);
    });
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, [this](int column) {
      if (!quiet && column < static_cast<int>(columns.size()))
        HeaderNotify(HDN_DIVIDERDBLCLICK, column, columns[static_cast<size_t>(column)].width);
    });
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, [this](int column) {
      if (quiet || (style & LVS_NOSORTHEADER)) return;
      if (column < static_cast<int>(columns.size())) HeaderNotify(HDN_ITEMCLICK, column, columns[static_cast<size_t>(column)].width);
      // HDN_ITEMCLICK goes first, and its handler may have destroyed the list. LVN_COLUMNCLICK
      // then names the column in iSubItem and no item.
      if (!IsWindow(hwnd)) return;
      NMLISTVIEW nm{};
      nm.iItem = -1;
      nm.iSubItem = column;
      NotifyParent(hwnd, LVN_COLUMNCLICK, nm);
    });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                       if (quiet) return;
                       for (const QItemSelection* s : {&selected, &deselected})
                         for (const QItemSelectionRange& r : *s)
                           for (int row = r.top(); row <= r.bottom(); ++row) userRows.push_back(row);
                       // Inside a mouse or key handler the rows are only noted, as the toolkit may
                       // change the selection several times before it is done; UserEventDone takes
                       // them up. A change from elsewhere is taken over at once.
                       if (inUserEvent == 0) TakeUserSelection();
                     });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this](const QModelIndex& current, const QModelIndex& previous) {
                       if (quiet) return;
                       // Both the row that gets the focus and the one that loses it need a new
                       // state.
                       if (current.isValid()) userRows.push_back(current.row());
                       if (previous.isValid()) userRows.push_back(previous.row());
                       if (inUserEvent == 0) TakeUserSelection();
                     });
    widget = view;
  }

  int Count() const { return static_cast<int>(rows.size()); }
  bool Valid(int item) const { return item >= 0 && item < Count(); }
  // The text's height plus 4, or the tallest live small or state image plus 2, whichever is more.
  // A font 15 pixels high gives 19; with images 24 high the rows are 26.
  int RowHeight() const {
    int h = view->fontMetrics().height() + 4;
    for (int kind : {LVSIL_SMALL, LVSIL_STATE})
      if (HIMAGELIST l = ValidList(lists[kind])) h = std::max(h, l->cy + 2);
    return h;
  }

  void ApplyStyles() {
    // Everything is set from both styles each time, so this can be called again after either
    // changed. Signals raised on the way are not the user's.
    Quiet q(this);
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    view->horizontalHeader()->setVisible(!(style & LVS_NOCOLUMNHEADER));
    view->horizontalHeader()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    view->horizontalHeader()->setSectionsMovable((exStyle & LVS_EX_HEADERDRAGDROP) != 0);
    view->setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
    view->setFrameShape(((style & WS_BORDER) || (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
                            ? QFrame::StyledPanel
                            : QFrame::NoFrame);
    view->verticalHeader()->setDefaultSectionSize(RowHeight());
    // Lets rows be as low as RowHeight says where the toolkit's style has a greater minimum.
    view->verticalHeader()->setMinimumSectionSize(1);
  }

  // Rows or columns changed: the view learns it once, when control returns to the toolkit or
  // when something needs the view.
  void Changed() {
    dirty = true;
    // One queued call serves all the changes made before it runs: a thousand rows inserted in a
    // loop reset the model once.
    if (syncScheduled) return;
    syncScheduled = true;
    // Queued on the view, so the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(view, [this] { Sync(); }, Qt::QueuedConnection);
  }

  void Sync() {
    // Code that needs the view now calls this directly. The queued call still arrives later, finds
    // dirty false and returns.
    syncScheduled = false;
    if (!dirty) return;
    dirty = false;
    Quiet q(this);
    // Read before the reset, which would lose it, and set again at the end, since setting the
    // current row may scroll the view. A list that was emptied meanwhile starts at the top.
    const int scroll = scrolledBack ? 0 : view->verticalScrollBar()->value();
    scrolledBack = false;
    model->Reset(Count(), static_cast<int>(columns.size()));
    // The header gets the kept widths again after the reset. The guard above keeps this from
    // looking like a drag of every divider.
    for (size_t c = 0; c < columns.size(); ++c) view->horizontalHeader()->resizeSection(static_cast<int>(c), columns[c].width);
    SelectionToView();
    view->verticalScrollBar()->setValue(scroll);
  }

  // The view's selection and current row from the rows' states.
  void SelectionToView() {
    Quiet q(this);
    QItemSelection selection;
    const int lastColumn = std::max(0, model->Columns() - 1);
    int focused = -1;
    // Bounded by both counts, because the rows may have changed since the model's last reset.
    for (int i = 0; i < model->Rows() && i < Count(); ++i) {
      const UINT state = rows[static_cast<size_t>(i)].state;
      if (state & LVIS_FOCUSED) focused = i;
      if (!(state & LVIS_SELECTED)) continue;
      // Neighbouring selected rows are joined into one range: with rows 2, 3 and 4 selected, i is
      // 2, j becomes 4 and the loop goes on from there. A list with every row selected makes one
      // range instead of one per row.
      int j = i;
      while (j + 1 < model->Rows() && j + 1 < Count() && (rows[static_cast<size_t>(j + 1)].state & LVIS_SELECTED)) ++j;
      selection.select(model->index(i, 0), model->index(j, lastColumn));
      // The outer loop skips the rest of the run, so a focused row within it has to be found here.
      for (int k = i + 1; k <= j; ++k)
        if (rows[static_cast<size_t>(k)].state & LVIS_FOCUSED) focused = k;
      i = j;
    }
    if (model->Columns() == 0) selection.clear();
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell without touching the selection made in the line before.
    view->selectionModel()->setCurrentIndex(focused >= 0 && model->Columns() > 0 ? model->index(focused, 0) : QModelIndex(),
                                            QItemSelectionModel::NoUpdate);
  }

  // Sends LVN_ITEMCHANGING and LVN_ITEMCHANGED around a change of an item; false when the parent
  // refused it.
  bool Notify2(int item, UINT changed, UINT oldState, UINT newState, const std::function<void()>& apply) {
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uChanged = changed;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.lParam = rows[static_cast<size_t>(item)].data;
    // A non-zero answer refuses the change: apply does not run and the row stays as it was.
    if (NotifyParent(hwnd, LVN_ITEMCHANGING, nm) != 0) return false;
    apply();
    if (!Valid(item)) return true;  // the parent deleted it meanwhile
    // A fresh record, so that nothing the parent wrote into the first reaches the second.
    nm = NMLISTVIEW{};
    nm.iItem = item;
    nm.uChanged = changed;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    // Looked up again, since apply may have changed the data word (SetItem with LVIF_PARAM).
    nm.lParam = rows[static_cast<size_t>(item)].data;
    NotifyParent(hwnd, LVN_ITEMCHANGED, nm);
    return true;
  }

  // The view's selection and current row for one row (the rest are as they were).
  void RowToView(int row) {
    // The view does not know this row yet; the pending Sync brings its state along with the rest.
    if (row >= model->Rows() || model->Columns() == 0) return;
    Quiet q(this);
    QItemSelectionModel* selection = view->selectionModel();
    const UINT state = rows[static_cast<size_t>(row)].state;
    selection->select(QItemSelection(model->index(row, 0), model->index(row, model->Columns() - 1)),
                      (state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    // The focus is taken away below only when the view has it on this very row; a current row
    // elsewhere is left alone.
    if (state & LVIS_FOCUSED) selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    else if (selection->currentIndex().row() == row) selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }

  // The path that changes by the program, by the user and by a check box share. Only the bits of
  // mask change: 0x1001 with state 0x2000 and mask 0xF000 becomes 0x2001. A state that stays the
  // same sends nothing and counts as success; false means a wrong row or a refusal by the parent.
  bool SetState(int item, UINT state, UINT mask) {
    if (!Valid(item)) return false;
    const UINT old = rows[static_cast<size_t>(item)].state;
    const UINT next = (old & ~mask) | (state & mask);
    if (next == old) return true;
    const bool ok = Notify2(item, LVIF_STATE, old, next, [&] { rows[static_cast<size_t>(item)].state = next; });
    // The parent may have deleted the row while it was told, and then there is nothing left to
    // show.
    if (!ok || !Valid(item)) return ok;
    if (draw.dc != nullptr) {
      // Changed while the list paints (custom drawing): the view learns it after the paint.
      draw.touched.push_back(item);
      return true;
    }
    model->RowChanged(item);
    // A new state image needs only the redraw above. Selection and focus are also kept by the
    // view's selection model, which must follow.
    if ((old ^ next) & (LVIS_SELECTED | LVIS_FOCUSED)) RowToView(item);
    return true;
  }

  // The program sets states: one selection in a single-selection list, one focused item.
  void ProgramState(int item, UINT state, UINT mask) {
    // Other rows give up the selection or the focus first and the item takes it last, so the
    // parent does not hear of two at once. The tests need the bit in both mask and state: clearing
    // a bit leaves the other rows alone.
    const auto apply = [&](int i) {
      if ((mask & state & LVIS_SELECTED) && (style & LVS_SINGLESEL))
        for (int k = 0; k < Count(); ++k)
          if (k != i && (rows[static_cast<size_t>(k)].state & LVIS_SELECTED)) SetState(k, 0, LVIS_SELECTED);
      if (mask & state & LVIS_FOCUSED)
        for (int k = 0; k < Count(); ++k)
          if (k != i && (rows[static_cast<size_t>(k)].state & LVIS_FOCUSED)) SetState(k, 0, LVIS_FOCUSED);
      SetState(i, state, mask);
      // A later Shift click extends from the row the program selected.
      if ((mask & state & LVIS_SELECTED) && Valid(i)) selectionMark = i;
    };
    if (item == -1) {
      // Every item; one item has the focus, and a single-selection list selects none this way.
      UINT all = mask & ~LVIS_FOCUSED;
      // Only setting the selection is held back. Clearing it (state 0, mask LVIS_SELECTED) still
      // reaches every row of a single-selection list.
      if ((style & LVS_SINGLESEL) && (state & LVIS_SELECTED)) all &= ~LVIS_SELECTED;
      for (int i = 0; i < Count(); ++i) SetState(i, state, all);
    } else {
      apply(item);
    }
  }

  // The user changed the selection or the focus in the view: the rows take the view's states,
  // rows that lose a state first, each change told to the parent (which may refuse it).
  void TakeUserSelection() {
    std::vector<int> candidates;
    // Taken out first: rows noted while the parent is being told go into a fresh list and are not
    // mixed into this pass.
    candidates.swap(userRows);
    std::sort(candidates.begin(), candidates.end());
    // Both signals may have noted the same row, more than once; each row is judged once, by where
    // it ended up.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const QModelIndex current = view->selectionModel()->currentIndex();
    struct Change {
      int row;
      UINT next;
    };
    std::vector<Change> losing, gaining;
    for (int row : candidates) {
      if (!Valid(row) || row >= model->Rows()) continue;
      const UINT old = rows[static_cast<size_t>(row)].state;
      UINT next = old & ~(LVIS_SELECTED | LVIS_FOCUSED);
      if (model->Columns() > 0 && view->selectionModel()->isSelected(model->index(row, 0))) next |= LVIS_SELECTED;
      if (current.isValid() && current.row() == row) next |= LVIS_FOCUSED;
      // The view's outcome is compared with the kept state, so a row selected and deselected again
      // within one event sends nothing. A row that gains a bit counts as gaining even if it loses
      // another. When focus and selection go from row 2 to row 5, the parent hears of row 2 first.
      if (next == old) continue;
      (next & ~old ? gaining : losing).push_back({row, next});
    }
    bool refused = false;
    for (const auto* list : {&losing, &gaining}) {
      for (const Change& c : *list) {
        if (!SetState(c.row, c.next, LVIS_SELECTED | LVIS_FOCUSED)) refused = true;
      }
    }
    // The view already shows what the parent refused, so it is set back from the rows' states.
    if (refused) SelectionToView();
  }

  void UserEventDone() {
    // Ends what ++inUserEvent began; the calls must be paired. The parent hears of the changes
    // only here, when the toolkit's handler has finished with the selection.
    if (--inUserEvent == 0 && !userRows.empty()) TakeUserSelection();
  }

  // Where a point of the client area falls.
  void HitTest(LVHITTESTINFO& info, bool subItems) {
    // Rows and columns not yet given to the model have no place in the view.
    if (dirty) Sync();
    info.flags = 0;
    info.iItem = -1;
    info.iSubItem = 0;
    const QPoint client(info.pt.x, info.pt.y);
    const QPoint p = view->viewport()->mapFrom(view, client);
    const QRect area = view->viewport()->rect();
    // Outside the client area the flags name the direction, and two can be set together: the point
    // (-1, -1) is both above and to the left.
    if (client.y() < 0 || client.y() >= view->height() || client.x() < 0 || client.x() >= view->width()) {
      if (client.y() < 0) info.flags |= LVHT_ABOVE;
      if (client.y() >= view->height()) info.flags |= LVHT_BELOW;
      if (client.x() < 0) info.flags |= LVHT_TOLEFT;
      if (client.x() >= view->width()) info.flags |= LVHT_TORIGHT;
      return;
    }
    // In view port coordinates a point over the header has a negative y, so it falls on no row and
    // is answered as nowhere.
    const int row = p.y() >= 0 && p.y() < area.height() ? view->rowAt(p.y()) : -1;
    const int column = view->columnAt(p.x());
    if (row < 0 || column < 0 || !Valid(row)) {
      info.flags = LVHT_NOWHERE;
      return;
    }
    const int sub = columns[static_cast<size_t>(column)].subItem;
    // Without full-row selection, LVM_HITTEST counts only the column that shows the item itself.
    // LVM_SUBITEMHITTEST answers for the others too.
    if (!subItems && sub != 0 && !(exStyle & LVS_EX_FULLROWSELECT)) {
      info.flags = LVHT_NOWHERE;
      return;
    }
    info.iItem = row;
    // The sub-item answered is the column's place.
    info.iSubItem = subItems ? column : 0;
    info.flags = LVHT_ONITEMLABEL;
    if (sub == 0) {
      const int x = p.x() - view->columnViewportPosition(column);
      // The images lie side by side from 3 pixels in. With state and small images 16 wide, x below
      // 19 is the check box, 19 to 34 the icon, and from 35 on the label.
      int edge = 3;
      if (HIMAGELIST l = ValidList(lists[LVSIL_STATE])) {
        if (x < edge + l->cx) info.flags = LVHT_ONITEMSTATEICON;
        edge += l->cx;
      }
      if (HIMAGELIST l = ValidList(lists[LVSIL_SMALL]); l && info.flags == LVHT_ONITEMLABEL && x < edge + l->cx)
        info.flags = LVHT_ONITEMICON;
    }
  }

  // A cell's rectangle in client coordinates.
  QRect CellRect(int item, int column) {
    if (dirty) Sync();
    QRect r = view->visualRect(model->index(item, column));
    return r.translated(view->viewport()->mapTo(view, QPoint(0, 0)));
  }

  QRect ItemRect(int item, int code, int column = -1) {
    // Without columns there are no cells and the rectangle is null.
    if (columns.empty()) return {};
    QRect r;
    // No column means the item as a whole: its bounds join the cells of all columns, while its
    // icon and label are measured in column 0.
    if (column < 0) {
      for (size_t c = 0; c < columns.size(); ++c) r |= CellRect(item, static_cast<int>(c));
      column = 0;
      if (code == LVIR_BOUNDS || code == LVIR_SELECTBOUNDS) return r;
    }
    r = CellRect(item, column);
    // A sub-item that shows no images has an icon rectangle of width 0, and its label is the whole
    // cell.
    if (columns[static_cast<size_t>(column)].subItem != 0 && !(exStyle & LVS_EX_SUBITEMIMAGES)) {
      if (code == LVIR_ICON) return QRect(r.topLeft(), QSize(0, r.height()));
      return r;
    }
    int icons = 0;
    for (int kind : {LVSIL_STATE, LVSIL_SMALL})
      if (HIMAGELIST l = ValidList(lists[kind]); l && (kind == LVSIL_SMALL || columns[static_cast<size_t>(column)].subItem == 0))
        icons += l->cx;
    // The icon part covers the state and the small image together. In a cell 80 wide starting at
    // 100, with both lists 16 wide, it runs from 100 to 132 and the label takes the remaining 48.
    if (code == LVIR_ICON) return QRect(r.left(), r.top(), icons, r.height());
    if (code == LVIR_LABEL) return QRect(r.left() + icons, r.top(), std::max(0, r.width() - icons), r.height());
    return r;
  }

  static void PutRect(const QRect& q, RECT* r) {
    r->left = q.left();
    r->top = q.top();
    r->right = q.left() + q.width();
    r->bottom = q.top() + q.height();
  }

  int ContentWidth(int column, bool header) const {
    const QFontMetrics metrics = view->fontMetrics();
    const int sub = columns[static_cast<size_t>(column)].subItem;
    // Texts get 12 pixels of room, and sub-item 0 also the width of its images. A header text of
    // 40 gives 52; a cell text of 60 beside a small image of 16 gives 88, which wins.
    int width = header ? metrics.horizontalAdvance(Q(columns[static_cast<size_t>(column)].text)) + 12 : 0;
    int icons = 0;
    if (sub == 0)
      for (int kind : {LVSIL_STATE, LVSIL_SMALL})
        if (HIMAGELIST l = ValidList(lists[kind])) icons += l->cx;
    for (const LvRow& row : rows)
      if (const LvCell* cell = row.Find(sub)) width = std::max(width, icons + metrics.horizontalAdvance(Q(cell->text)) + 12);
    return width;
  }

  void SetColumnWidth(int column, int width) {
    if (width == LVSCW_AUTOSIZE) width = ContentWidth(column, false);
    else if (width == LVSCW_AUTOSIZE_USEHEADER) {
      width = ContentWidth(column, true);
      // The last column also takes the width that is left: with a view port of 300 and 180 used by
      // the others it gets 120, unless its content needs more.
      if (column + 1 == static_cast<int>(columns.size())) {
        int used = 0;
        for (int c = 0; c < column; ++c) used += columns[static_cast<size_t>(c)].width;
        width = std::max(width, view->viewport()->width() - used);
      }
    }
    // Kept before the view is touched, so a column the model does not know yet gets its width at
    // the next Sync. Other negative widths become 0.
    columns[static_cast<size_t>(column)].width = std::max(0, width);
    Quiet q(this);
    if (column < model->Columns()) view->horizontalHeader()->resizeSection(column, columns[static_cast<size_t>(column)].width);
  }

  int InsertColumn(int at, const LVCOLUMN& info) {
    LvColumn c;
    // A place past the end appends the column and a negative one puts it first.
    at = std::clamp(at, 0, static_cast<int>(columns.size()));
    if ((info.mask & LVCF_TEXT) && info.pszText != nullptr) c.text = info.pszText;
    if (info.mask & LVCF_FMT) c.format = info.fmt;
    // Without a sub-item number the column shows the one that equals its place.
    c.subItem = (info.mask & LVCF_SUBITEM) ? std::max(0, info.iSubItem) : at;
    columns.insert(columns.begin() + at, c);
    // The automatic width in the branch below can be measured only after the insertion, because
    // ContentWidth looks the column up by its place.
    if (info.mask & LVCF_WIDTH) columns[static_cast<size_t>(at)].width = std::max(0, info.cx);
    else columns[static_cast<size_t>(at)].width = ContentWidth(at, true);
    Changed();
    return at;
  }

  int InsertItem(const LVITEM& item) {
    // Only whole items are inserted; the texts of sub-items are set afterwards through SetItem.
    if (item.iSubItem != 0) return -1;
    int at = std::clamp(item.iItem, 0, Count());
    LvRow row;
    if ((item.mask & LVIF_TEXT) && item.pszText != nullptr) row.cells[0].text = item.pszText;
    if (item.mask & LVIF_IMAGE) row.cells[0].image = item.iImage;
    if (item.mask & LVIF_PARAM) row.data = item.lParam;
    if (item.mask & LVIF_INDENT) row.indent = item.iIndent;
    if (item.mask & LVIF_STATE) row.state = item.state & item.stateMask;
    // A new row in a list with check boxes starts unchecked, unless the program named the state
    // image bits in the mask; it may then also ask for 0, no box.
    if (CheckBoxes() && !((item.mask & LVIF_STATE) && (item.stateMask & LVIS_STATEIMAGEMASK)))
      row.state |= INDEXTOSTATEIMAGEMASK(1);
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      const bool down = (style & LVS_SORTDESCENDING) != 0;
      const QString text = Q(row.cells[0].text);
      at = 0;
      // In a sorted list the place the program asked for is ignored. Texts are compared without
      // regard to case, and an equal text goes after those already there: "b" put into "a", "B",
      // "c" lands at 2.
      while (at < Count()) {
        const int c = QString::compare(Q(rows[static_cast<size_t>(at)].cells[0].text), text, Qt::CaseInsensitive);
        if (down ? c < 0 : c > 0) break;
        ++at;
      }
    }
    rows.insert(rows.begin() + at, std::move(row));
    // The rows from here on moved down by one, and the mark stays with its item.
    if (selectionMark >= at) ++selectionMark;
    Changed();
    NMLISTVIEW nm{};
    nm.iItem = at;
    nm.lParam = rows[static_cast<size_t>(at)].data;
    NotifyParent(hwnd, LVN_INSERTITEM, nm);
    return at;
  }

  bool DeleteItem(int item) {
    if (!Valid(item)) return false;
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.lParam = rows[static_cast<size_t>(item)].data;
    NotifyParent(hwnd, LVN_DELETEITEM, nm);
    // The parent is told while the row still exists, and may itself have deleted rows by now, so
    // the index is tested again before the erase.
    if (!Valid(item)) return true;
    rows.erase(rows.begin() + item);
    if (selectionMark == item) selectionMark = -1;
    else if (selectionMark > item) --selectionMark;
    if (rows.empty()) scrolledBack = true;
    Changed();
    return true;
  }

  void DeleteAll() {
    NMLISTVIEW nm{};
    nm.iItem = -1;
    // A non-zero answer to LVN_DELETEALLITEMS spares the parent one LVN_DELETEITEM per item.
    if (NotifyParent(hwnd, LVN_DELETEALLITEMS, nm) == 0) {
      // The rows are cleared only after the loop, so an index told to the parent still names the
      // same item.
      for (int i = 0; i < Count(); ++i) {
        NMLISTVIEW one{};
        one.iItem = i;
        one.lParam = rows[static_cast<size_t>(i)].data;
        NotifyParent(hwnd, LVN_DELETEITEM, one);
      }
    }
    rows.clear();
    selectionMark = -1;
    scrolledBack = true;  // an empty list shows its top: rows added next show from the first
    Changed();
  }

  bool GetItem(LVITEM& item) const {
    if (!Valid(item.iItem) || item.iSubItem < 0) return false;
    const LvRow& row = rows[static_cast<size_t>(item.iItem)];
    // Null when the sub-item was never written, which is not an error: the text is then empty and
    // the image -1. An owner-data list asks the parent for both, while data, state and indent come
    // from the kept row.
    const LvCell* cell = row.Find(item.iSubItem);
    if (item.mask & LVIF_TEXT) {
      if (item.pszText != nullptr && item.cchTextMax > 0)
        CopyOut(OwnerData() ? CellText(item.iItem, item.iSubItem) : cell ? cell->text : std::string(),
                static_cast<WPARAM>(item.cchTextMax), reinterpret_cast<LPARAM>(item.pszText));
    }
    if (item.mask & LVIF_IMAGE) item.iImage = OwnerData() ? CellImage(item.iItem, item.iSubItem) : cell ? cell->image : -1;
    if (item.mask & LVIF_PARAM) item.lParam = row.data;
    if (item.mask & LVIF_STATE) item.state = row.state & item.stateMask;
    if (item.mask & LVIF_INDENT) item.iIndent = row.indent;
    return true;
  }

  bool SetItem(const LVITEM& item) {
    if (!Valid(item.iItem) || item.iSubItem < 0) return false;
    LvRow& row = rows[static_cast<size_t>(item.iItem)];
    UINT changed = 0;
    const std::string text = (item.mask & LVIF_TEXT) && item.pszText != nullptr ? item.pszText : "";
    // Only real differences are told: setting the text a cell already has sends nothing. A cell
    // never written counts as different, even from an empty text.
    const LvCell* cell = row.Find(item.iSubItem);
    if ((item.mask & LVIF_TEXT) && (cell == nullptr || cell->text != text)) changed |= LVIF_TEXT;
    if ((item.mask & LVIF_IMAGE) && (cell == nullptr || cell->image != item.iImage)) changed |= LVIF_IMAGE;
    if ((item.mask & LVIF_PARAM) && item.iSubItem == 0 && row.data != item.lParam) changed |= LVIF_PARAM;
    const int index = item.iItem;
    // Run by Notify2 between its two notifications, or directly for a sub-item. The row is looked
    // up by its index inside, not through the reference taken before the parent was told.
    const auto apply = [&] {
      LvRow& r = rows[static_cast<size_t>(index)];
      if (changed & LVIF_TEXT) r.Cell(item.iSubItem).text = text;
      if (changed & LVIF_IMAGE) r.Cell(item.iSubItem).image = item.iImage;
      if (changed & LVIF_PARAM) r.data = item.lParam;
      if ((item.mask & LVIF_INDENT) && item.iSubItem == 0) r.indent = item.iIndent;
    };
    // Sub-items change without notifications; the item itself tells the parent.
    if (changed != 0) {
      if (item.iSubItem == 0) {
        if (!Notify2(index, changed, row.state, row.state, apply)) return false;
      } else {
        apply();
      }
      model->RowChanged(index);
    }
    // The state goes last and separately, because ProgramState sends its own notifications and
    // keeps a single-selection list to one row.
    if ((item.mask & LVIF_STATE) && item.iSubItem == 0) ProgramState(index, item.state, item.stateMask);
    return true;
  }

  int NextItem(int start, int flags) const {
    const UINT want = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
    const int step = (flags & LVNI_ABOVE) ? -1 : 1;
    // The search starts beside the given item, so feeding the last answer back walks through the
    // matches: with rows 1 and 4 selected, -1 gives 1, 1 gives 4, and 4 gives -1. Without
    // selection or focus flags the neighbouring row matches at once.
    for (int i = start < 0 ? (step > 0 ? 0 : -1) : start + step; i >= 0 && i < Count(); i += step)
      if ((rows[static_cast<size_t>(i)].state & want) == want) return i;
    return -1;
  }

  int FindItem(int start, const LVFINDINFO& find) const {
    if (OwnerData()) {
      // The list has no texts or data of its own to search here, so the parent searches and its
      // answer is passed on.
      NMLVFINDITEM nm{};
      nm.iStart = start;
      nm.lvfi = find;
      return static_cast<int>(NotifyParent(hwnd, LVN_ODFINDITEM, nm));
    }
    const int n = Count();
    if (n == 0) return -1;
    const QString wanted = (find.flags & (LVFI_STRING | LVFI_PARTIAL)) && find.psz ? QString::fromUtf8(find.psz) : QString();
    // The search begins after the start row. With LVFI_WRAP it goes round and ends on the start
    // row itself: 5 rows and start 3 give the order 4, 0, 1, 2, 3. Without it, row 4 alone is
    // looked at.
    const int first = start < 0 ? 0 : start + 1;
    const int span = (find.flags & LVFI_WRAP) ? n : n - first;
    for (int k = 0; k < span; ++k) {
      const int i = (first + k) % n;
      const LvRow& row = rows[static_cast<size_t>(i)];
      // A search by data word takes no notice of the texts.
      if (find.flags & LVFI_PARAM) {
        if (row.data == find.lParam) return i;
      } else if (find.flags & (LVFI_STRING | LVFI_PARTIAL)) {
        const QString text = Q(row.cells[0].text);
        if ((find.flags & LVFI_PARTIAL) ? text.startsWith(wanted, Qt::CaseInsensitive)
                                        : text.compare(wanted, Qt::CaseInsensitive) == 0)
          return i;
      }
    }
    return -1;
  }

  bool Sort(PFNLVCOMPARE compare, LPARAM param) {
    if (compare == nullptr || OwnerData()) return false;
    // The comparison sees the data words only; the rows move once it is done.
    std::vector<LPARAM> data(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) data[i] = rows[i].data;
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so items the comparison calls equal keep their order, and sorting by one column and
    // then another leaves the first order within equal items.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return compare(data[a], data[b], param) < 0; });
    std::vector<LvRow> sorted;
    sorted.reserve(rows.size());
    int mark = -1;
    for (size_t i = 0; i < order.size(); ++i) {
      // order[i] is the old place of the row that now stands at i. With the mark at 2 and the
      // order 2, 0, 1, the mark becomes 0. Selection and focus travel inside the rows.
      if (static_cast<int>(order[i]) == selectionMark) mark = static_cast<int>(i);
      sorted.push_back(std::move(rows[order[i]]));
    }
    rows.swap(sorted);
    selectionMark = mark;
    Changed();
    return true;
  }

  QPixmap Decoration(int stateImage, int image, bool withState) const {
    const HIMAGELIST stateList = withState ? ValidList(lists[LVSIL_STATE]) : nullptr;
    const HIMAGELIST smallList = ValidList(lists[LVSIL_SMALL]);
    // Both lists' versions in one number, 3 and 5 giving 3 * 65536 + 5 = 196613, so a change in
    // either list makes it differ and drops the pixmaps kept so far.
    const int version = (stateList ? stateList->version : 0) * 65536 + (smallList ? smallList->version : 0);
    if (version != decorationVersion) {
      decorations.clear();
      decorationVersion = version;
    }
    const auto key = std::make_pair(withState ? stateImage : -1, image);
    auto it = decorations.find(key);
    if (it != decorations.end()) return it->second;
    // Room is kept for each live list even when this cell has no image from it, so the texts of a
    // column start at the same place.
    const int width = (stateList ? stateList->cx : 0) + (smallList ? smallList->cx : 0);
    const int height = std::max(stateList ? stateList->cy : 0, smallList ? smallList->cy : 0);
    QPixmap pixmap;
    if (width > 0 && height > 0) {
      QImage canvas(width, height, QImage::Format_ARGB32);
      canvas.fill(Qt::transparent);
      QPainter painter(&canvas);
      int x = 0;
      if (stateList) {
        // State images are counted from 1, with 0 for none; small images are counted from 0.
        if (stateImage > 0 && stateImage <= static_cast<int>(stateList->images.size()))
          painter.drawImage(0, (height - stateList->cy) / 2, stateList->images[static_cast<size_t>(stateImage - 1)]);
        x = stateList->cx;
      }
      if (smallList && image >= 0 && image < static_cast<int>(smallList->images.size()))
        painter.drawImage(x, (height - smallList->cy) / 2, smallList->images[static_cast<size_t>(image)]);
      // The painter has to be done with the canvas before the canvas is turned into a pixmap.
      painter.end();
      pixmap = QPixmap::fromImage(canvas);
    }
    decorations.emplace(key, pixmap);
    return pixmap;
  }

  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override;

  void ClickCell(int item, int column, bool twice, UINT keyFlags);
};

QVariant ListModel::data(const QModelIndex& index, int role) const {
  const ListView& lv = *m_owner;
  // The view can still ask for rows or columns deleted since the last reset; until Sync runs they
  // answer with nothing.
  if (!index.isValid() || index.row() >= lv.Count() || index.column() >= static_cast<int>(lv.columns.size())) return {};
  const LvRow& row = lv.rows[static_cast<size_t>(index.row())];
  const LvColumn& column = lv.columns[static_cast<size_t>(index.column())];
  const LvCell* cell = lv.OwnerData() ? nullptr : row.Find(column.subItem);
  switch (role) {
    case Qt::DisplayRole:
      if (lv.OwnerData()) return Q(lv.CellText(index.row(), column.subItem));
      return cell ? Q(cell->text) : QString();
    case Qt::DecorationRole: {
      const bool first = column.subItem == 0;
      if (!first && !(lv.exStyle & LVS_EX_SUBITEMIMAGES)) return {};
      const int image = lv.OwnerData() ? lv.CellImage(index.row(), column.subItem) : cell ? cell->image : -1;
      // The first column goes on even without an image, because its blank decoration keeps the
      // texts in line.
      if (!first && image < 0) return {};
      const QPixmap p = lv.Decoration(static_cast<int>((row.state & LVIS_STATEIMAGEMASK) >> 12), image, first);
      return p.isNull() ? QVariant() : QVariant(p);
    }
    case Qt::TextAlignmentRole: {
      // The column at place 0 is left-aligned whatever format it was given.
      const int fmt = index.column() == 0 ? LVCFMT_LEFT : (column.format & LVCFMT_JUSTIFYMASK);
      const Qt::Alignment h = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
      return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case Qt::ForegroundRole:
      // Black text, and below a white or absent text background, answer nothing, which leaves the
      // colours to the view's palette.
      return lv.textColour == RGB(0, 0, 0) ? QVariant() : QVariant(QColor(ToRgb(lv.textColour)));
    case Qt::BackgroundRole:
      return lv.textBack == RGB(255, 255, 255) || lv.textBack == CLR_NONE ? QVariant() : QVariant(QColor(ToRgb(lv.textBack)));
    default: return {};
  }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const ListView& lv = *m_owner;
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(lv.columns.size())) return {};
  const LvColumn& column = lv.columns[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return Q(column.text);
  if (role == Qt::TextAlignmentRole) {
    const int fmt = section == 0 ? LVCFMT_LEFT : (column.format & LVCFMT_JUSTIFYMASK);
    const Qt::Alignment h = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
    return QVariant::fromValue(h | Qt::AlignVCenter);
  }
  return {};
}

// A click tells the parent NM_CLICK (NM_RCLICK) once the button is released, after the
// selection changed; a double click NM_DBLCLK (NM_RDBLCLK), and its release no further click.
void SendClick(ListView* lv, QMouseEvent* event, UINT code) {
  NMITEMACTIVATE nm{};
  const QPoint client = lv->view->viewport()->mapTo(lv->view, event->position().toPoint());
  LVHITTESTINFO hit{};
  hit.pt = POINT{client.x(), client.y()};
  // Tested now, after the toolkit handled the button, so it tells what lies under the pointer at
  // this moment. A click beside the rows is sent as well, with item -1 and sub-item 0.
  lv->HitTest(hit, true);
  nm.iItem = hit.iItem;
  nm.iSubItem = hit.iItem >= 0 ? hit.iSubItem : 0;
  nm.ptAction = hit.pt;
  nm.uKeyFlags = KeyFlags(event->modifiers());
  NotifyParent(lv->hwnd, code, nm);
}

void ListTable::mousePressEvent(QMouseEvent* event) {
  // The toolkit selects first, then a Shift selection is corrected, and then UserEventDone tells
  // the parent. Mark, check box and WM_RBUTTONDOWN follow, so their handlers find the selection
  // already made.
  ++m_owner->inUserEvent;
  m_afterDoubleClick = false;
  QTableView::mousePressEvent(event);
  const QModelIndex pressed = indexAt(event->position().toPoint());
  const Qt::KeyboardModifiers keys = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  if (pressed.isValid() && selectionMode() == ExtendedSelection && keys == Qt::ShiftModifier &&
      m_owner->Valid(m_owner->selectionMark) && m_owner->selectionMark < model()->rowCount()) {
    // Shift selects from the selection mark to the row, and nothing else, as the host's list does.
    const int from = std::min(m_owner->selectionMark, pressed.row()), to = std::max(m_owner->selectionMark, pressed.row());
    // With the mark at 5 and row 2 pressed, rows 2 to 5 are selected and ClearAndSelect drops any
    // others. This still counts as part of the user's event, so the parent hears only the outcome.
    selectionModel()->select(QItemSelection(model()->index(from, 0), model()->index(to, model()->columnCount() - 1)),
                             QItemSelectionModel::ClearAndSelect);
  }
  m_owner->UserEventDone();
  // A plain Shift click leaves the mark where it is, so the next one extends from the same row.
  // Any other press on a row, Shift with Control included, moves it.
  if (pressed.isValid() && keys != Qt::ShiftModifier) m_owner->selectionMark = pressed.row();
  if (m_owner->CheckBoxes() && event->button() == Qt::LeftButton) {
    const QPoint client = viewport()->mapTo(this, event->position().toPoint());
    LVHITTESTINFO hit{};
    hit.pt = POINT{client.x(), client.y()};
    m_owner->HitTest(hit, false);
    if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON)) m_owner->ToggleCheck(hit.iItem);
  }
  if (event->button() == Qt::RightButton) {
    // The list's window hears the button as the host's list does (a program that subclassed it
    // opens its context menu there); the selection is made already.
    const QPoint client = viewport()->mapTo(this, event->position().toPoint());
    WPARAM keys = MK_RBUTTON;
    if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
    SendMessage(m_owner->hwnd, WM_RBUTTONDOWN, keys,
                MAKELPARAM(static_cast<WORD>(client.x()), static_cast<WORD>(client.y())));
  }
}

void ListTable::mouseReleaseEvent(QMouseEvent* event) {
  ++m_owner->inUserEvent;
  QTableView::mouseReleaseEvent(event);
  m_owner->UserEventDone();
  if (m_afterDoubleClick) {
    m_afterDoubleClick = false;
    return;
  }
  if (event->button() == Qt::LeftButton) SendClick(m_owner, event, NM_CLICK);
  else if (event->button() == Qt::RightButton) SendClick(m_owner, event, NM_RCLICK);
}

void ListTable::mouseDoubleClickEvent(QMouseEvent* event) {
  ++m_owner->inUserEvent;
  QTableView::mouseDoubleClickEvent(event);
  m_owner->UserEventDone();
  m_afterDoubleClick = true;
  if (event->button() == Qt::LeftButton) SendClick(m_owner, event, NM_DBLCLK);
  else if (event->button() == Qt::RightButton) SendClick(m_owner, event, NM_RDBLCLK);
}

void ListTable::focusInEvent(QFocusEvent* event) {
  // Quiet keeps the row the toolkit makes current here out of userRows, so no row gets the focus
  // state and the parent is told nothing.
  Control::Quiet q(m_owner);
  QTableView::focusInEvent(event);
}

void ListTable::keyPressEvent(QKeyEvent* event) {
  // The parent hears the key before the list acts on it; a key without a virtual key code is not
  // told.
  if (const WORD vk = VirtualKey(event->key())) {
    NMLVKEYDOWN nm{};
    nm.wVKey = vk;
    NotifyParent(m_owner->hwnd, LVN_KEYDOWN, nm);
  }
  // With check boxes a plain Space only turns the box over and does not reach the toolkit, which
  // could change the selection by it.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_owner->CheckBoxes()) {
    const int focused = m_owner->FocusedRow();
    // Without a focused row the view's current one is taken; ToggleCheck ignores -1.
    m_owner->ToggleCheck(focused >= 0 ? focused : currentIndex().row());
    return;
  }
  ++m_owner->inUserEvent;
  QTableView::keyPressEvent(event);
  m_owner->UserEventDone();
}

void ListTable::paintEvent(QPaintEvent* event) {
  ListView& lv = *m_owner;
  HWND hwnd = lv.hwnd;
  if (lv.OwnerData() && model()->rowCount() > 0) {
    const int top = std::max(0, rowAt(0));
    int bottom = rowAt(viewport()->height() - 1);
    // rowAt finds nothing at the bottom edge when the rows end above it; the last row then closes
    // the range.
    if (bottom < 0) bottom = model()->rowCount() - 1;
    // The hint goes out before the rows' texts are asked for, and only when the visible range
    // differs from the last one told.
    if (top != lv.hintFrom || bottom != lv.hintTo) {
      lv.hintFrom = top;
      lv.hintTo = bottom;
      NMLVCACHEHINT hint{};
      hint.iFrom = top;
      hint.iTo = bottom;
      NotifyParent(hwnd, LVN_ODCACHEHINT, hint);
      if (!IsWindow(hwnd)) return;
    }
  }
  HDC dc = GetDC(hwnd);
  lv.draw = ListView::Drawing{};
  lv.draw.dc = dc;
  // Lends the context a painter for the length of one notification only. The toolkit opens its own
  // painter on the view port in QTableView::paintEvent, and two cannot be active on it at once.
  const auto stage = [&](DWORD which) {
    QPainter painter(viewport());
    painter.translate(-viewport()->mapTo(this, QPoint(0, 0)));  // the context draws in client coordinates
    dc->painter = &painter;
    NMCUSTOMDRAW nm{};
    nm.dwDrawStage = which;
    nm.hdc = dc;
    nm.rc = RECT{0, 0, width(), height()};
    const LRESULT answer = NotifyParent(hwnd, NM_CUSTOMDRAW, nm);
    dc->painter = nullptr;
    return answer;
  };
  // This answer steers the rest: CDRF_SKIPDEFAULT leaves out the toolkit's drawing,
  // CDRF_NOTIFYITEMDRAW makes the delegate send the item stages, and CDRF_NOTIFYPOSTPAINT asks for
  // the closing stage below.
  lv.draw.paintAnswer = stage(CDDS_PREPAINT);
  if (!IsWindow(hwnd)) return;
  if (!(lv.draw.paintAnswer & CDRF_SKIPDEFAULT)) QTableView::paintEvent(event);
  // No further row comes to close the last one drawn, so it is closed here.
  lv.FinishRow();
  if ((lv.draw.paintAnswer & CDRF_NOTIFYPOSTPAINT) && IsWindow(hwnd)) stage(CDDS_POSTPAINT);
  if (!IsWindow(hwnd)) return;
  // Taken out before draw is reset, which would drop them. After the reset the paint counts as
  // over, and only then does the view learn the selection and focus that changed during it.
  const std::vector<int> touched = std::move(lv.draw.touched);
  lv.draw = ListView::Drawing{};
  ReleaseDC(hwnd, dc);
  for (int row : touched)
    if (lv.Valid(row)) lv.RowToView(row);
}

void ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  ListView& lv = *m_owner;
  if (lv.draw.dc == nullptr || !(lv.draw.paintAnswer & CDRF_NOTIFYITEMDRAW) || !lv.Valid(index.row()) ||
      index.column() >= static_cast<int>(lv.columns.size())) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const int row = index.row();
  HDC dc = lv.draw.dc;
  // The context draws in client coordinates on the view's painter.
  painter->save();
  // Moves the origin to the client area's corner. Below a header 24 high the view port starts at
  // client y 24, so a parent drawing at y 24 hits the view port's top line.
  painter->translate(-lv.view->viewport()->mapTo(lv.view, QPoint(0, 0)));
  dc->painter = painter;
  // A cell of another row closes the item drawn before it and opens this one, so the item stages
  // go out once while the cells of a row come one after another.
  if (row != lv.draw.row) {
    lv.FinishRow();
    if (lv.Valid(row)) lv.StartRow(row);
  }
  NMLVCUSTOMDRAW& record = lv.draw.record;
  LRESULT answer = 0;
  // Sent only when the item's answer asked for sub-items. The same record serves the whole row, so
  // colours the parent set for one cell hold for the next until it sets others.
  if (lv.Valid(row) && !(lv.draw.itemAnswer & CDRF_SKIPDEFAULT) && (lv.draw.itemAnswer & CDRF_NOTIFYSUBITEMDRAW)) {
    record.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    record.iSubItem = lv.columns[static_cast<size_t>(index.column())].subItem;
    ListView::PutRect(option.rect.translated(lv.view->viewport()->mapTo(lv.view, QPoint(0, 0))), record.nmcd.rc);
    answer = NotifyParent(lv.hwnd, NM_CUSTOMDRAW, record);
  }
  // The context gives the painter up and its state is restored before the toolkit draws the cell
  // in view port coordinates.
  dc->painter = nullptr;
  painter->restore();
  // The parent may have deleted rows during the stages, or drawn the item or this cell itself.
  if (!lv.Valid(row) || (lv.draw.itemAnswer & CDRF_SKIPDEFAULT) || (answer & CDRF_SKIPDEFAULT)) return;
  // The record's colours; the context's font when the parent said it chose one. A row still
  // selected is drawn selected, as the host's list does.
  lv.look.active = true;
  lv.look.text = record.clrText != CLR_DEFAULT ? std::optional<QColor>(QColor(ToRgb(record.clrText))) : std::nullopt;
  lv.look.back = record.clrTextBk != CLR_DEFAULT && record.clrTextBk != CLR_NONE
                     ? std::optional<QColor>(QColor(ToRgb(record.clrTextBk)))
                     : std::nullopt;
  lv.look.font.reset();
  if (((answer | lv.draw.itemAnswer) & CDRF_NEWFONT) && dc->s.font != nullptr && IsFontHandle(dc->s.font))
    lv.look.font = dc->s.font->Font();
  // The selection is read from the row and not from the option: the parent may have changed it
  // during this paint, and SetState leaves the view behind until the paint ends.
  QStyleOptionViewItem cell = option;
  if (lv.rows[static_cast<size_t>(row)].state & LVIS_SELECTED) cell.state |= QStyle::State_Selected;
  else cell.state &= ~QStyle::State_Selected;
  QStyledItemDelegate::paint(painter, cell, index);
  // Cleared at once, so that the colours and font of this cell do not reach another.
  lv.look = ListView::CellLook{};
  if (answer & CDRF_NOTIFYPOSTPAINT) {
    painter->save();
    painter->translate(-lv.view->viewport()->mapTo(lv.view, QPoint(0, 0)));
    dc->painter = painter;
    record.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
    NotifyParent(lv.hwnd, NM_CUSTOMDRAW, record);
    dc->painter = nullptr;
    painter->restore();
  }
}

void ListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const ListView::CellLook& look = m_owner->look;
  // The toolkit calls this from inside QStyledItemDelegate::paint, whose arguments have no room
  // for the parent's colours and font; look carries them here.
  if (!look.active) return;
  if (look.text) option->palette.setColor(QPalette::Text, *look.text);
  if (look.back) option->backgroundBrush = QBrush(*look.back);
  if (look.font) option->font = *look.font;
}

bool HeaderWatch::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) m_owner->EndTrack();
  // The release goes on to the header, which still has to end its own drag.
  return false;
}

bool ListView::Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) {
  // Many of the messages carry an item or column number in w. The cast keeps a negative one, so -1
  // arrives as -1, which LVM_SETITEMSTATE takes as every item and LVM_GETNEXTITEM as the start.
  const int item = static_cast<int>(static_cast<intptr_t>(w));
  switch (m) {
    case LVM_GETITEMCOUNT: r = Count(); return true;
    case LVM_SETITEMCOUNT: {
      // Owner data: the rows the list has (their states kept); otherwise only room to come.
      const auto count = static_cast<size_t>(std::max(0, static_cast<int>(static_cast<intptr_t>(w))));
      if (!OwnerData()) {
        rows.reserve(count);
      } else if (count != rows.size()) {
        // Rows that stay keep their state; new ones start without selection or focus.
        rows.resize(count);
        if (selectionMark >= static_cast<int>(count)) selectionMark = -1;
        Changed();
      }
      r = TRUE;
      return true;
    }
    case LVM_INSERTCOLUMN: {
      const auto* info = reinterpret_cast<const LVCOLUMN*>(l);
      r = info ? InsertColumn(item, *info) : -1;
      return true;
    }
    case LVM_DELETECOLUMN:
      if (item < 0 || item >= static_cast<int>(columns.size())) { r = FALSE; return true; }
      // The rows keep their cells, so a column with the same sub-item number shows them again.
      columns.erase(columns.begin() + item);
      Changed();
      r = TRUE;
      return true;
    case LVM_GETCOLUMN: case LVM_SETCOLUMN: {
      auto* info = reinterpret_cast<LVCOLUMN*>(l);
      if (info == nullptr || item < 0 || item >= static_cast<int>(columns.size())) { r = FALSE; return true; }
      LvColumn& c = columns[static_cast<size_t>(item)];
      if (m == LVM_GETCOLUMN) {
        if (info->mask & LVCF_FMT) info->fmt = c.format;
        if (info->mask & LVCF_WIDTH) info->cx = c.width;
        if (info->mask & LVCF_SUBITEM) info->iSubItem = c.subItem;
        if ((info->mask & LVCF_TEXT) && info->pszText && info->cchTextMax > 0)
          CopyOut(c.text, static_cast<WPARAM>(info->cchTextMax), reinterpret_cast<LPARAM>(info->pszText));
        // The place on screen, which differs from the column's index once the user has dragged
        // sections about.
        if (info->mask & LVCF_ORDER) info->iOrder = view->horizontalHeader()->visualIndex(item);
      } else {
        if (info->mask & LVCF_FMT) c.format = info->fmt;
        if (info->mask & LVCF_SUBITEM) c.subItem = std::max(0, info->iSubItem);
        if (info->mask & LVCF_TEXT) c.text = info->pszText ? info->pszText : "";
        if (info->mask & LVCF_WIDTH) SetColumnWidth(item, info->cx);
        model->HeaderChanged();
        // A new format or sub-item changes what the cells show, not only the header.
        model->AllChanged();
      }
      r = TRUE;
      return true;
    }
    case LVM_GETCOLUMNWIDTH:
      r = item >= 0 && item < static_cast<int>(columns.size()) ? columns[static_cast<size_t>(item)].width : 0;
      return true;
    case LVM_SETCOLUMNWIDTH:
      if (item < 0 || item >= static_cast<int>(columns.size())) { r = FALSE; return true; }
      // The width is the low word taken as a signed number: LVSCW_AUTOSIZE is -1 and may arrive as
      // 0xFFFF, which must turn back into -1.
      SetColumnWidth(item, static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)))));
      r = TRUE;
      return true;
    case LVM_INSERTITEM: {
      const auto* info = reinterpret_cast<const LVITEM*>(l);
      r = info ? InsertItem(*info) : -1;
      return true;
    }
    case LVM_DELETEITEM: r = DeleteItem(item); return true;
    case LVM_DELETEALLITEMS: DeleteAll(); r = TRUE; return true;
    case LVM_GETITEM: {
      auto* info = reinterpret_cast<LVITEM*>(l);
      r = info && GetItem(*info);
      return true;
    }
    case LVM_SETITEM: {
      const auto* info = reinterpret_cast<const LVITEM*>(l);
      r = info && SetItem(*info);
      return true;
    }
    case LVM_GETITEMTEXT: {
      auto* info = reinterpret_cast<LVITEM*>(l);
      if (info == nullptr || !Valid(item)) { r = 0; return true; }
      r = info->pszText && info->cchTextMax > 0 && info->iSubItem >= 0
              ? CopyOut(CellText(item, info->iSubItem), static_cast<WPARAM>(info->cchTextMax), reinterpret_cast<LPARAM>(info->pszText))
              : 0;
      return true;
    }
    case LVM_SETITEMTEXT: {
      const auto* info = reinterpret_cast<const LVITEM*>(l);
      if (info == nullptr) { r = FALSE; return true; }
      // A record of its own, since this message names the item in w and only the sub-item and text
      // of the program's record count.
      LVITEM set{};
      set.mask = LVIF_TEXT;
      set.iItem = item;
      set.iSubItem = info->iSubItem;
      set.pszText = info->pszText;
      r = SetItem(set);
      return true;
    }
    case LVM_GETITEMSTATE: r = Valid(item) ? rows[static_cast<size_t>(item)].state & static_cast<UINT>(l) : 0; return true;
    case LVM_SETITEMSTATE: {
      const auto* info = reinterpret_cast<const LVITEM*>(l);
      if (info == nullptr || (item != -1 && !Valid(item))) { r = FALSE; return true; }
      ProgramState(item, info->state, info->stateMask);
      r = TRUE;
      return true;
    }
    case LVM_GETNEXTITEM: r = NextItem(item, static_cast<int>(LOWORD(static_cast<DWORD>(l)))); return true;
    case LVM_GETSELECTEDCOUNT:
      r = std::count_if(rows.begin(), rows.end(), [](const LvRow& row) { return (row.state & LVIS_SELECTED) != 0; });
      return true;
    case LVM_GETSELECTIONMARK: r = selectionMark; return true;
    case LVM_SETSELECTIONMARK: r = selectionMark; selectionMark = Valid(static_cast<int>(l)) ? static_cast<int>(l) : -1; return true;
    case LVM_FINDITEM: {
      const auto* find = reinterpret_cast<const LVFINDINFO*>(l);
      r = find ? FindItem(item, *find) : -1;
      return true;
    }
    case LVM_SORTITEMS: r = Sort(reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w)); return true;
    case LVM_ENSUREVISIBLE:
      if (!Valid(item) || columns.empty()) { r = FALSE; return true; }
      if (dirty) Sync();
      // Whether the row is in view depends on the rows waiting for Sync and on the room the scroll
      // bars take, so both are settled before scrolling.
      view->Settle();
      view->scrollTo(model->index(item, 0), QAbstractItemView::EnsureVisible);
      r = TRUE;
      return true;
    case LVM_GETTOPINDEX: {
      if (dirty) Sync();
      const int top = view->rowAt(0);
      // An empty view has no row at its top and answers 0.
      r = top < 0 ? 0 : top;
      return true;
    }
    // Whole rows only: a height of 200 with rows of 19 gives 10.
    case LVM_GETCOUNTPERPAGE: r = std::max(0, view->viewport()->height() / std::max(1, RowHeight())); return true;
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(l);
      if (rect == nullptr || !Valid(item) || columns.empty()) { r = FALSE; return true; }
      // The caller names the part it wants (LVIR_*) in left. It is read for the call before
      // PutRect writes over it.
      PutRect(ItemRect(item, rect->left), rect);
      r = TRUE;
      return true;
    }
    case LVM_GETSUBITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(l);
      if (rect == nullptr || !Valid(item) || rect->top < 0 || rect->top >= static_cast<LONG>(columns.size())) { r = FALSE; return true; }
      // On the way in, left holds the part wanted and top the column; both are copied out before
      // the rectangle is overwritten.
      const int code = rect->left;
      const int sub = rect->top;
      // Column 0 is asked for as the whole item, so its bounds cover the full row, while the other
      // columns give their own cell.
      PutRect(sub == 0 ? ItemRect(item, code) : ItemRect(item, code, sub), rect);
      r = TRUE;
      return true;
    }
    case LVM_HITTEST: case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(l);
      if (info == nullptr) { r = -1; return true; }
      HitTest(*info, m == LVM_SUBITEMHITTEST);
      r = info->iItem;
      return true;
    }
    case LVM_UPDATE: case LVM_REDRAWITEMS: model->AllChanged(); view->viewport()->update(); r = TRUE; return true;
    case LVM_SETIMAGELIST: {
      if (item < 0 || item > LVSIL_STATE) { r = 0; return true; }
      r = reinterpret_cast<LRESULT>(lists[item]);
      // A handle that is not a live list is kept as null, which takes the images away. The rows'
      // height below depends on the new list.
      lists[item] = ValidList(reinterpret_cast<HIMAGELIST>(l));
      view->verticalHeader()->setDefaultSectionSize(RowHeight());
      model->AllChanged();
      return true;
    }
    case LVM_GETIMAGELIST: r = item >= 0 && item <= LVSIL_STATE ? reinterpret_cast<LRESULT>(lists[item]) : 0; return true;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: r = static_cast<LRESULT>(exStyle); return true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      r = static_cast<LRESULT>(exStyle);
      // A zero mask means all bits. Otherwise only the masked ones change: the value 0x24 with
      // mask 0x04 sets 0x04 and leaves 0x20 as it was.
      const DWORD mask = w == 0 ? 0xFFFFFFFF : static_cast<DWORD>(w);
      exStyle = (exStyle & ~mask) | (static_cast<DWORD>(l) & mask);
      // Only when the style goes from off to on, judged by the old value just put in r; rows that
      // have a box already are not touched.
      if (CheckBoxes() && !(static_cast<DWORD>(r) & LVS_EX_CHECKBOXES)) TakeCheckBoxes();
      ApplyStyles();
      model->AllChanged();
      return true;
    }
    case WM_STYLECHANGED:
      if (w == static_cast<WPARAM>(GWL_STYLE) && l != 0) {
        // The kept copy must follow, because owner data, sorting and single selection are decided
        // from it at each call.
        style = reinterpret_cast<const STYLESTRUCT*>(l)->styleNew;
        ApplyStyles();
      }
      r = 0;
      return true;
    case LVM_GETTEXTCOLOR: r = textColour; return true;
    case LVM_SETTEXTCOLOR: textColour = static_cast<COLORREF>(l); model->AllChanged(); r = TRUE; return true;
    case LVM_GETTEXTBKCOLOR: r = textBack; return true;
    case LVM_SETTEXTBKCOLOR: textBack = static_cast<COLORREF>(l); model->AllChanged(); r = TRUE; return true;
    case LVM_GETBKCOLOR: r = back; return true;
    case LVM_SETBKCOLOR: {
      back = static_cast<COLORREF>(l);
      QPalette palette = view->palette();
      // The palette's base colour fills the area around the cells. The cells' own background is
      // the text background, which the model answers.
      palette.setColor(QPalette::Base, QColor(ToRgb(back)));
      view->setPalette(palette);
      r = TRUE;
      return true;
    }
    case LVM_GETSTRINGWIDTH:
      r = l ? view->fontMetrics().horizontalAdvance(QString::fromUtf8(reinterpret_cast<const char*>(l))) : 0;
      return true;
    default: return false;
  }
}

void PressAndRelease(QWidget* target, const QPoint& at, Qt::KeyboardModifiers modifiers, bool twice) {
  const QPointF local(at);
  const QPointF global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, modifiers);
  // Sent straight to the widget and handled before the call returns, so the parent has its
  // notifications by then. A double click is a whole single click followed by the second press and
  // its release, as the toolkit delivers a real one.
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  if (!twice) return;
  QMouseEvent again(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &again);
  QApplication::sendEvent(target, &release);
}

void ListView::ClickCell(int item, int column, bool twice, UINT keyFlags) {
  if (dirty) Sync();
  // Scrolling moves the cell, so its rectangle is read afterwards.
  view->scrollTo(model->index(item, column));
  const QPoint at = view->visualRect(model->index(item, column)).center();
  Qt::KeyboardModifiers modifiers;
  if (keyFlags & LVKF_CONTROL) modifiers |= Qt::ControlModifier;
  if (keyFlags & LVKF_SHIFT) modifiers |= Qt::ShiftModifier;
  view->setFocus(Qt::MouseFocusReason);
  PressAndRelease(view->viewport(), at, modifiers, twice);
}

// ---- The tab strip ----

struct TabCtrl;

// Asks the parent before a press or key reaches the toolkit, because currentChanged comes only
// when the tab has already changed. A refusal drops the event.
class TabBar : public QTabBar {
 public:
  TabBar(TabCtrl* owner, QWidget* parent) : QTabBar(parent), m_owner(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent*) override {}  // the host's strips do not turn with the wheel

 private:
  TabCtrl* m_owner;
};

// The strip and the frame of the display area below it.
class TabWidget : public QWidget {
 public:
  explicit TabWidget(QWidget* parent) : QWidget(parent) {}
  TabBar* bar = nullptr;
  int barHeight = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame begins one pixel above the strip's lower edge, so that the two meet: with a strip
    // of 28 and a height of 200 it starts at 27 and is 173 high.
    frame.rect = QRect(0, barHeight - 1, width(), std::max(0, height() - barHeight + 1));
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }
  void resizeEvent(QResizeEvent*) override { bar->setGeometry(0, 0, width(), barHeight); }
};

struct TabCtrl : Control {
  TabWidget* frame = nullptr;
  TabBar* bar = nullptr;
  // The program's data word for each tab. It is inserted and erased together with the bar's tabs
  // and must stay as long as they are; a tab's image index is kept in the bar's own tab data.
  std::vector<LPARAM> data;
  HIMAGELIST images = nullptr;

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    frame = new TabWidget(parent);
    bar = new TabBar(this, frame);
    frame->bar = bar;
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setUsesScrollButtons(!(style & TCS_MULTILINE));
    bar->setFocusPolicy((style & TCS_FOCUSNEVER) ? Qt::NoFocus : Qt::StrongFocus);
    {
      // The strip's height as it is with tabs, also while it has none.
      Quiet q(this);
      // A tab is put in only to be measured. Quiet keeps the change of the current tab it causes
      // from reaching the parent.
      bar->addTab("X");
      frame->barHeight = bar->sizeHint().height();
      bar->removeTab(0);
    }
    QObject::connect(bar, &QTabBar::currentChanged, [this](int) {
      // Handle is quiet from start to end, so only the user's changes send TCN_SELCHANGE, not
      // TCM_SETCURSEL or the insertion of a first tab.
      if (quiet) return;
      NMHDR nm{};
      NotifyParent(hwnd, TCN_SELCHANGE, nm);
    });
    widget = frame;
  }
  // The user is about to change the tab: true when the parent allows it.
  bool MayChange() {
    NMHDR nm{};
    // Zero allows the change; any other answer refuses it.
    return NotifyParent(hwnd, TCN_SELCHANGING, nm) == 0;
  }
  int Count() const { return bar->count(); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  void SetImage(int i, int image) {
    // An index outside the list, or no live list, takes the icon away. The index itself stays in
    // the tab data, so a list set later can still show it.
    if (HIMAGELIST l = ValidList(images); l && image >= 0 && image < static_cast<int>(l->images.size()))
      bar->setTabIcon(i, QIcon(QPixmap::fromImage(l->images[static_cast<size_t>(image)])));
    else
      bar->setTabIcon(i, QIcon());
  }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    const int i = static_cast<int>(static_cast<intptr_t>(w));
    Quiet q(this);
    switch (m) {
      case TCM_GETITEMCOUNT: r = Count(); return true;
      // One row: the strip scrolls its tabs.
      case TCM_GETROWCOUNT: r = 1; return true;
      case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(l);
        if (item == nullptr || i < 0) { r = -1; return true; }
        // A place past the end appends the tab.
        const int at = std::min(i, Count());
        bar->insertTab(at, (item->mask & TCIF_TEXT) && item->pszText ? WithoutAmpersands(item->pszText) : QString());
        data.insert(data.begin() + at, (item->mask & TCIF_PARAM) ? item->lParam : 0);
        // -1 records that the tab has no image, and TCM_GETITEM gives it back so.
        bar->setTabData(at, (item->mask & TCIF_IMAGE) ? item->iImage : -1);
        if (item->mask & TCIF_IMAGE) SetImage(at, item->iImage);
        r = at;
        return true;
      }
      case TCM_DELETEITEM:
        if (!Valid(i)) { r = FALSE; return true; }
        bar->removeTab(i);
        data.erase(data.begin() + i);
        r = TRUE;
        return true;
      case TCM_DELETEALLITEMS:
        while (Count() > 0) bar->removeTab(0);
        data.clear();
        r = TRUE;
        return true;
      case TCM_GETITEM: case TCM_SETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(l);
        if (item == nullptr || !Valid(i)) { r = FALSE; return true; }
        if (m == TCM_GETITEM) {
          if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
            CopyOut(bar->tabText(i).toStdString(), static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(item->pszText));
          if (item->mask & TCIF_PARAM) item->lParam = data[static_cast<size_t>(i)];
          if (item->mask & TCIF_IMAGE) item->iImage = bar->tabData(i).toInt();
        } else {
          if (item->mask & TCIF_TEXT) bar->setTabText(i, item->pszText ? WithoutAmpersands(item->pszText) : QString());
          if (item->mask & TCIF_PARAM) data[static_cast<size_t>(i)] = item->lParam;
          if (item->mask & TCIF_IMAGE) {
            bar->setTabData(i, item->iImage);
            SetImage(i, item->iImage);
          }
        }
        r = TRUE;
        return true;
      }
      case TCM_GETCURSEL: case TCM_GETCURFOCUS: r = bar->currentIndex(); return true;
      case TCM_SETCURSEL: case TCM_SETCURFOCUS: {
        if (!Valid(i)) { r = -1; return true; }
        // The answer is the tab selected before, read ahead of the change.
        r = bar->currentIndex();
        bar->setCurrentIndex(i);
        return true;
      }
      case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(l);
        if (rect == nullptr || !Valid(i)) { r = FALSE; return true; }
        ListView::PutRect(bar->tabRect(i).translated(bar->pos()), rect);
        r = TRUE;
        return true;
      }
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(l);
        if (info == nullptr) { r = -1; return true; }
        const int at = bar->tabAt(bar->mapFrom(frame, QPoint(info->pt.x, info->pt.y)));
        info->flags = at < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
        r = at;
        return true;
      }
      case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(l);
        if (rect == nullptr) { r = 0; return true; }
        // With w zero a window rectangle shrinks to the display area; otherwise the same steps run
        // backwards. With a strip of 28, the rectangle 0, 0, 200, 100 becomes 2, 30, 198, 98, and
        // w set turns that back.
        const int sign = w ? -1 : 1;
        rect->left += sign * 2;
        rect->right -= sign * 2;
        rect->top += sign * (frame->barHeight + 2);
        rect->bottom -= sign * 2;
        r = 0;
        return true;
      }
      case TCM_SETIMAGELIST:
        r = reinterpret_cast<LRESULT>(images);
        images = ValidList(reinterpret_cast<HIMAGELIST>(l));
        // The tabs' icons are made again from the image indexes kept with them.
        for (int k = 0; k < Count(); ++k) SetImage(k, bar->tabData(k).toInt());
        return true;
      case TCM_GETIMAGELIST: r = reinterpret_cast<LRESULT>(images); return true;
      default: return false;
    }
  }
  static QString WithoutAmpersands(const char* text) {
    // A tab shows "&&" as one '&' and no mnemonic marks, as the strip's label does.
    std::string out;
    // "&Open" becomes "Open". "R&&D" keeps both marks, which the bar shows as one. A single '&' at
    // the end is dropped: the character after it is the closing zero, so the pair test fails.
    for (const char* p = text; *p; ++p) {
      if (*p == '&' && p[1] == '&') {
        out += "&&";
        ++p;
      } else if (*p != '&') {
        out.push_back(*p);
      }
    }
    return Q(out);
  }
};

void TabBar::mousePressEvent(QMouseEvent* event) {
  const int at = tabAt(event->position().toPoint());
  // Only a left press on a tab other than the current one asks. A refused press is not passed on,
  // so the bar stays as it is.
  if (event->button() == Qt::LeftButton && at >= 0 && at != currentIndex() && !m_owner->MayChange()) return;
  QTabBar::mousePressEvent(event);
}

void TabBar::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
  // Asked before the toolkit works out where the key leads, so the parent may be asked although
  // the tab then stays the same, as with Left on the first one.
  if (moves && count() > 1 && !m_owner->MayChange()) return;
  QTabBar::keyPressEvent(event);
}

}  // namespace

void RegisterCommonControlClasses() {
  Register<ListView>(WC_LISTVIEW);
  Register<TabCtrl>(WC_TABCONTROL);
  RegisterTreeClass();
  RegisterFrameClasses();
}

// Compares the address only, so any pointer may be asked about.
bool IsBitmapHandle(const void* object) { return Bitmaps().count(const_cast<void*>(object)) != 0; }

QImage DecodeDib(const uint8_t* data, size_t size) { return DecodeStoredBitmap(data, size); }
// For bitmaps made elsewhere than in LoadBitmap: once entered here, they are accepted by
// DeleteObject and the image list functions. DeleteObject deletes them, so they must have been
// made with new.
void AddBitmapHandle(HBITMAP bitmap) { Bitmaps().insert(bitmap); }

QImage IconImageAt(HICON icon, int cx, int cy) { return IconImage(icon, cx, cy); }

// A null image for a list that is not live or an index outside it.
QImage ImageListImage(HIMAGELIST list, int index) {
  list = ValidList(list);
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->images.size()) return {};
  return list->images[static_cast<size_t>(index)];
}

void SyncViews() {
  // Brings the waiting rows and columns of every list into its view now, without waiting for the
  // event loop. Other kinds of control fail the cast and are passed over.
  for (auto& [hwnd, control] : Controls())
    if (auto* lv = dynamic_cast<ListView*>(control); lv && lv->dirty) lv->Sync();
}

bool ClickListItem(HWND list, int item, int subItem, bool doubleClick, UINT keyFlags) {
  auto* lv = ControlOf<ListView>(list);
  // A user could not click a hidden or disabled list, so neither does this.
  if (lv == nullptr || !lv->Valid(item) || !lv->view->isVisible() || !lv->view->isEnabled()) return false;
  int column = -1;
  // The click needs a column, found by the sub-item it shows. When several show the same one, the
  // last of them is clicked.
  for (size_t c = 0; c < lv->columns.size(); ++c)
    if (lv->columns[c].subItem == subItem) column = static_cast<int>(c);
  if (column < 0) return false;
  lv->ClickCell(item, column, doubleClick, keyFlags);
  return true;
}

bool ClickListItemCheckBox(HWND list, int item) {
  auto* lv = ControlOf<ListView>(list);
  if (lv == nullptr || !lv->Valid(item) || !lv->CheckBoxes() || !lv->view->isVisible() || !lv->view->isEnabled())
    return false;
  HIMAGELIST states = ValidList(lv->lists[LVSIL_STATE]);
  int column = -1;
  for (size_t c = 0; c < lv->columns.size(); ++c)
    if (lv->columns[c].subItem == 0) column = static_cast<int>(c);
  if (states == nullptr || column < 0) return false;
  if (lv->dirty) lv->Sync();
  lv->view->scrollTo(lv->model->index(item, column));
  const QRect cell = lv->view->visualRect(lv->model->index(item, column));
  lv->view->setFocus(Qt::MouseFocusReason);
  // The middle of the box: 3 pixels in, as HitTest counts, plus half the state image. With images
  // 16 wide that is 11 from the cell's left edge, within the part below 19 that HitTest takes for
  // the box.
  PressAndRelease(lv->view->viewport(), QPoint(cell.left() + 3 + states->cx / 2, cell.center().y()), Qt::NoModifier,
                  false);
  return true;
}

bool ClickListColumn(HWND list, int column) {
  auto* lv = ControlOf<ListView>(list);
  if (lv == nullptr || column < 0 || column >= static_cast<int>(lv->columns.size())) return false;
  if (lv->dirty) lv->Sync();
  QHeaderView* header = lv->view->horizontalHeader();
  if (!header->isVisible()) return false;
  // The middle of the section, well away from the dividers, where a press would begin a drag
  // instead.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  PressAndRelease(header->viewport(), at, Qt::NoModifier, false);
  return true;
}

bool DoubleClickListColumn(HWND list, int column) {
  auto* lv = ControlOf<ListView>(list);
  if (lv == nullptr || column < 0 || column >= static_cast<int>(lv->columns.size())) return false;
  if (lv->dirty) lv->Sync();
  QHeaderView* header = lv->view->horizontalHeader();
  if (header->isHidden()) return false;
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  PressAndRelease(header->viewport(), at, Qt::NoModifier, true);
  return true;
}

bool DragListColumn(HWND list, int column, int width) {
  auto* lv = ControlOf<ListView>(list);
  if (lv == nullptr || column < 0 || column >= static_cast<int>(lv->columns.size())) return false;
  if (lv->dirty) lv->Sync();
  // The header resizes the section as a drag of its divider does, and the drag ends.
  lv->view->horizontalHeader()->resizeSection(column, std::max(0, width));
  // The resize was heard like a user's drag and sent HDN_BEGINTRACK and HDN_TRACK, but no mouse
  // release follows to end it. The parent may have destroyed the list in answer, so the window is
  // tested before lv is used again.
  if (IsWindow(list)) lv->EndTrack();
  return true;
}

bool ClickTab(HWND tab, int index) {
  auto* tc = ControlOf<TabCtrl>(tab);
  if (tc == nullptr || !tc->Valid(index) || !tc->frame->isEnabled()) return false;
  // The press goes through TabBar::mousePressEvent, so the parent is asked and may refuse. The
  // answer true means that the click was sent, not that the tab changed.
  PressAndRelease(tc->bar, tc->bar->tabRect(index).center(), Qt::NoModifier, false);
  return true;
}

}  // namespace platform::ui

using namespace platform::ui;

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  size_t size = 0;
  const void* data = ResourceData(instance, name, RT_BITMAP, size);
  if (data == nullptr) return nullptr;
  QImage image = DecodeStoredBitmap(static_cast<const uint8_t*>(data), size);
  if (image.isNull()) return nullptr;
  auto* bitmap = new HBITMAP__{std::move(image)};
  // Entered in the set so that the other functions accept the handle. The caller owns the bitmap
  // until DeleteObject.
  Bitmaps().insert(bitmap);
  return bitmap;
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT flags) {
  if (type == IMAGE_ICON) return LoadIcon(instance, name);
  // Bitmaps and icons only. The size asked for is not used: the picture keeps the one it is stored
  // with.
  if (type != IMAGE_BITMAP) return nullptr;
  HBITMAP bitmap = LoadBitmap(instance, name);
  if (bitmap == nullptr || !(flags & LR_LOADMAP3DCOLORS)) return bitmap;
  const struct {
    QRgb grey;
    int colour;
  } map[] = {{qRgb(128, 128, 128), COLOR_3DSHADOW}, {qRgb(192, 192, 192), COLOR_3DFACE}, {qRgb(223, 223, 223), COLOR_3DLIGHT}};
  QImage& image = bitmap->image;
  // The lines are read as 32-bit pixels below, so any other format is converted first.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      for (const auto& m : map) {
        // Compared without alpha, and the replaced pixel keeps the alpha it had.
        if ((line[x] & 0xFFFFFF) != (m.grey & 0xFFFFFF)) continue;
        const COLORREF c = GetSysColor(m.colour);
        line[x] = qRgba(GetRValue(c), GetGValue(c), GetBValue(c), qAlpha(line[x]));
        // A pixel is replaced once at most. Without the break, a shadow colour of 192, 192, 192
        // would be matched again as the next grey and turned into the face colour.
        break;
      }
    }
  }
  return bitmap;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return FALSE;
  // erase answers how many entries it removed, so the test and the removal are one step and a
  // bitmap is deleted once. A handle not found here is tried as a font and then as a paint object.
  if (Bitmaps().erase(object)) {
    delete static_cast<HBITMAP>(object);
    return TRUE;
  }
  return DeleteFontObject(object) || DeletePaintObject(object) ? TRUE : FALSE;
}

int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
  if (object == nullptr) return 0;
  if (Bitmaps().count(object)) {
    // A null buffer asks only for the size needed; a buffer that is too small gets nothing and the
    // answer is 0.
    if (buffer == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    const QImage& image = static_cast<HBITMAP>(object)->image;
    BITMAP b{};
    b.bmWidth = image.width();
    b.bmHeight = image.height();
    // Reported as 4 bytes per pixel, in keeping with the 32 bits below: a width of 10 gives 40.
    b.bmWidthBytes = image.width() * 4;
    b.bmPlanes = 1;
    b.bmBitsPixel = 32;
    std::memcpy(buffer, &b, sizeof b);
    return sizeof b;
  }
  // Whatever is not a bitmap is treated as a font from here on.
  if (buffer == nullptr) return sizeof(LOGFONT);
  if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
  return GetFontDescription(static_cast<HFONT>(object), static_cast<LOGFONT*>(buffer)) ? sizeof(LOGFONT) : 0;
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  // The standard icons are drawn by the application's style into pixmaps, which need the
  // application object.
  EnsureApplication();
  auto* icon = new IconRecord;
  if (instance == nullptr && IS_INTRESOURCE(name) && reinterpret_cast<uintptr_t>(name) >= 32512 &&
      reinterpret_cast<uintptr_t>(name) <= 32516) {
    // The standard icons, as the toolkit's style draws them; shared, as the host platform's are.
    static std::map<uintptr_t, IconRecord*> standard;
    const auto id = reinterpret_cast<uintptr_t>(name);
    delete icon;
    // A standard icon is made once per number and the same handle is answered from then on.
    if (auto it = standard.find(id); it != standard.end()) return it->second;
    // The desktop picture stays for 32512; the four numbers after it get the message box pictures.
    QStyle::StandardPixmap kind = QStyle::SP_DesktopIcon;
    if (id == 32513) kind = QStyle::SP_MessageBoxCritical;
    if (id == 32514) kind = QStyle::SP_MessageBoxQuestion;
    if (id == 32515) kind = QStyle::SP_MessageBoxWarning;
    if (id == 32516) kind = QStyle::SP_MessageBoxInformation;
    icon = new IconRecord;
    icon->image = QApplication::style()->standardIcon(kind).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    icon->shared = true;
    standard[id] = icon;
    Icons().insert(icon);
    return icon;
  }
  size_t size = 0;
  const void* data = ResourceData(instance, name, RT_GROUP_ICON, size);
  QImage image;
  // The resource's bytes are read as a complete icon file. When they are missing or cannot be
  // read, the record is given up and the answer is null.
  if (data == nullptr || !image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size), "ICO")) {
    delete icon;
    return nullptr;
  }
  icon->image = image.convertToFormat(QImage::Format_ARGB32);
  Icons().insert(icon);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  if (icon == nullptr || Icons().count(icon) == 0) return FALSE;
  // Reported as destroyed but kept, because LoadIcon answers the same record again from its own
  // map.
  if (static_cast<IconRecord*>(icon)->shared) return TRUE;
  Icons().erase(icon);
  delete static_cast<IconRecord*>(icon);
  return TRUE;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
  // AddImages divides by the width, so a size of zero must not get through.
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
  auto* list = new HIMAGELIST__;
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  // Only room for the images to come: the list starts empty whatever number is asked for.
  list->images.reserve(static_cast<size_t>(std::clamp(initial, 0, 1024)));
  ImageLists().insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (ValidList(list) == nullptr) return FALSE;
  // Controls that still name the list are not told; ValidList gives them null from now on.
  ImageLists().erase(list);
  delete list;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  return ValidList(list) ? static_cast<int>(list->images.size()) : 0;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  if (image == nullptr || Bitmaps().count(image) == 0) return -1;
  // A mask that is not a live bitmap is left out, and the images are then added fully opaque.
  const bool hasMask = mask != nullptr && Bitmaps().count(mask) != 0;
  return AddImages(list, image->image, hasMask ? &mask->image : nullptr, false, 0);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  if (image == nullptr || Bitmaps().count(image) == 0) return -1;
  // CLR_NONE turns the key colour off. The key has an effect only in a list made with ILC_MASK.
  return AddImages(list, image->image, nullptr, mask != CLR_NONE, mask);
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  if (ValidList(list) == nullptr) return -1;
  QImage image = IconImage(icon, list->cx, list->cy);
  if (image.isNull()) return -1;
  // -1 appends the icon; any other index must name an image already there, which is replaced.
  if (index == -1) {
    list->images.push_back(std::move(image));
    index = static_cast<int>(list->images.size()) - 1;
  } else if (index >= 0 && index < static_cast<int>(list->images.size())) {
    list->images[static_cast<size_t>(index)] = std::move(image);
  } else {
    return -1;
  }
  ++list->version;
  return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  if (ValidList(list) == nullptr) return FALSE;
  // -1 empties the list. Removing a single image moves those after it down by one, so indexes kept
  // by rows and tabs then name other images.
  if (index == -1) list->images.clear();
  else if (index >= 0 && index < static_cast<int>(list->images.size())) list->images.erase(list->images.begin() + index);
  else return FALSE;
  ++list->version;
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (ValidList(list) == nullptr || cx == nullptr || cy == nullptr) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

DWORD ImageList_GetPixel(HIMAGELIST list, int index, int x, int y) {
  if (ValidList(list) == nullptr || index < 0 || index >= static_cast<int>(list->images.size()) || x < 0 || y < 0 ||
      x >= list->cx || y >= list->cy)
    return 0;
  const QRgb p = list->images[static_cast<size_t>(index)].pixel(x, y);
  // A transparent pixel answers 0, like a point outside the image. An opaque one has its top byte
  // set, so black (0xFF000000) can be told from none, and pure red gives 0xFF0000FF because RGB
  // puts red lowest.
  if (qAlpha(p) == 0) return 0;
  return 0xFF000000u | RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}
