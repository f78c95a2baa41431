// The tree view over the toolkit: the items are kept here (a handle is the item's record, and a
// deleted item's handle is refused) and shown by a tree widget. The user's clicks and keys are
// taken before the widget acts on them, so that the parent hears TVN_SELCHANGING and
// TVN_ITEMEXPANDING first and may refuse, as the host platform's tree lets it.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/TestDriver.h"

// Implements a tree control by keeping its own item records and mirroring each one into a toolkit
// tree item. Window messages come in through Handle and the user's mouse and keys through the
// widget's event handlers; both change the records by the same Select, Expand and ToggleCheck, and
// Show then copies a record to its toolkit item. The set of live records, the root list and the
// caret are the state they share. Parent notifications run in the middle of these steps and may
// delete items or the whole window, so handles are looked up again, or the window checked, before
// the work goes on.
struct _TREEITEM {
  std::string text;
  int image = 0;
  int selectedImage = 0;
  int children = 0;  // the cChildren hint: a button without children yet
  LPARAM data = 0;
  // TVIS_ bits; bits 12 to 15 hold the state image index, where 0 means no state picture.
  UINT state = 0;
  _TREEITEM* parent = nullptr;
  // Kept in the same order as the toolkit item's children, since Insert uses one index for both.
  std::vector<_TREEITEM*> kids;
  // Belongs to the widget's tree while the item lives; DeleteTree deletes it just before the
  // record.
  QTreeWidgetItem* shown = nullptr;
};

namespace platform::ui {

namespace {

using namespace qt;

struct TreeView;

// The handlers do not call the base class, so the toolkit does not select or expand by itself;
// each such change goes through the owner, which asks the parent first.
class TreeWidget : public QTreeWidget {
 public:
  TreeWidget(TreeView* owner, QWidget* parent) : QTreeWidget(parent), m_owner(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Left empty so that dragging with a button held does not make the toolkit move the selection
  // behind the caret's back.
  void mouseMoveEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TreeView* m_owner;
  // Item and part under the last press, kept for the release and the double click. The item may be
  // deleted in between, so it goes through Valid before use.
  HTREEITEM m_pressed = nullptr;
  UINT m_pressedWhere = 0;
  // The toolkit sends press, release, double click, release; this marks the last release so that
  // it is not told as a second click.
  bool m_afterDoubleClick = false;
};

struct TreeView : Control {
  TreeWidget* view = nullptr;
  // Owns the records and decides which handles are accepted; it holds collapsed and nested items
  // as well as the roots.
  std::unordered_set<HTREEITEM> items;
  std::vector<HTREEITEM> roots;
  // The selected item, or null. DeleteTree clears it when its record goes, because Fill reads
  // through it without a check.
  HTREEITEM caret = nullptr;
  HIMAGELIST normal = nullptr;
  // Either the program's list or ownChecks; a list given by the program is not destroyed here.
  HIMAGELIST stateImages = nullptr;

  HIMAGELIST ownChecks = nullptr;  // the check boxes of TVS_CHECKBOXES when the program gives none

  ~TreeView() override {
    // The flat set reaches each record exactly once, so the tree need not be walked.
    for (HTREEITEM i : items) delete i;
    if (ownChecks) ImageList_Destroy(ownChecks);
  }

  // State images 1 (unchecked) and 2 (checked), drawn in the toolkit's style.
  void MakeCheckBoxes() {
    // The leading blank picture makes index 1 the unchecked box and index 2 the checked one, as
    // index 0 stands for no picture.
    ownChecks = MakeCheckBoxImages(view, true);
    stateImages = ownChecks;
    view->setIconSize(IconSize());
  }

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    // The widget has to exist before ApplyStyles and MakeCheckBoxes, which both work on it.
    view = new TreeWidget(this, parent);
    view->setHeaderHidden(true);
    view->setColumnCount(1);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks expand through mouseDoubleClickEvent instead, so that the parent can refuse.
    view->setExpandsOnDoubleClick(false);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFrameShape((GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) || (style & WS_BORDER) ? QFrame::StyledPanel
                                                                                                       : QFrame::NoFrame);
    widget = view;
    ApplyStyles();
    if (style & TVS_CHECKBOXES) MakeCheckBoxes();
  }

  void ApplyStyles() { view->setRootIsDecorated((style & TVS_LINESATROOT) != 0); }

  // Looks up the pointer's value without reading through it, so a handle of a deleted item can be
  // passed in.
  bool Valid(HTREEITEM h) const { return h != nullptr && items.count(h) != 0; }
  // Returns the live list, not a copy: inserting or erasing through it changes the tree. The
  // handle must be valid, as it is read through.
  std::vector<HTREEITEM>& Siblings(HTREEITEM h) { return h->parent ? h->parent->kids : roots; }

  // ---- Showing ----

  QSize IconSize() const {
    HIMAGELIST s = (stateImages), n = (normal);
    int cx = 0, cy = 0, w = 0, h = 0;
    // The two pictures stand side by side, so widths add up and the larger height counts: a 16x16
    // state list with a 32x32 normal list gives 48x32.
    if (s && ImageList_GetIconSize(s, &w, &h)) cx += w, cy = std::max(cy, h);
    if (n && ImageList_GetIconSize(n, &w, &h)) cx += w, cy = std::max(cy, h);
    return QSize(cx, cy);
  }

  // Also the x at which the normal picture starts inside the composed icon.
  int StateWidth() const {
    int w = 0, h = 0;
    HIMAGELIST s = (stateImages);
    return s && ImageList_GetIconSize(s, &w, &h) ? w : 0;
  }

  // Copies the whole record to the toolkit item. The item must already be in the widget, because
  // expanding and selecting have no effect on one outside a tree.
  void Show(HTREEITEM h) {
    QTreeWidgetItem* q = h->shown;
    Quiet quietly(this);
    q->setText(0, Q(h->text));
    QFont font = view->font();
    font.setBold((h->state & TVIS_BOLD) != 0);
    q->setFont(0, font);
    // A positive hint forces a button on a childless item, so the user can open it and the parent
    // can add the children then; otherwise the button follows the real children.
    q->setChildIndicatorPolicy(h->children > 0 ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    const QSize size = IconSize();
    if (size.isEmpty()) {
      q->setIcon(0, QIcon());
    } else {
      // A toolkit item has one icon per column, so the state picture and the normal picture are
      // painted into a single image, each centred vertically.
      QImage canvas(size, QImage::Format_ARGB32);
      canvas.fill(Qt::transparent);
      QPainter p(&canvas);
      // For example a state of 0x2020 gives index 2, the checked box.
      const int stateIndex = static_cast<int>((h->state & TVIS_STATEIMAGEMASK) >> 12);
      if (stateIndex > 0) {
        const QImage s = ImageListImage((stateImages), stateIndex);
        if (!s.isNull()) p.drawImage(0, (size.height() - s.height()) / 2, s);
      }
      const QImage n = ImageListImage((normal), h == caret ? h->selectedImage : h->image);
      // The place of the state picture stays reserved even when this item has none, which keeps
      // the icons of all rows in line.
      if (!n.isNull()) p.drawImage(StateWidth(), (size.height() - n.height()) / 2, n);
      p.end();
      q->setIcon(0, QIcon(QPixmap::fromImage(canvas)));
    }
    q->setExpanded((h->state & TVIS_EXPANDED) != 0);
    q->setSelected(h == caret);
  }

  // Goes from parent to children and refreshes the full depth, for changes such as a new image
  // list that touch every row.
  void ShowAll(const std::vector<HTREEITEM>& list) {
    for (HTREEITEM h : list) {
      Show(h);
      ShowAll(h->kids);
    }
  }

  // ---- Items ----

  HTREEITEM Insert(const TVINSERTSTRUCT& in) {
    // TVI_ROOT and null both mean a top-level item; any other parent must be a live handle or
    // nothing is inserted.
    HTREEITEM parent = in.hParent == TVI_ROOT ? nullptr : in.hParent;
    if (parent != nullptr && !Valid(parent)) return nullptr;
    auto* h = new _TREEITEM;
    const TVITEM& i = in.item;
    if ((i.mask & TVIF_TEXT) && i.pszText != nullptr) h->text = i.pszText;
    if (i.mask & TVIF_IMAGE) h->image = i.iImage;
    if (i.mask & TVIF_SELECTEDIMAGE) h->selectedImage = i.iSelectedImage;
    if (i.mask & TVIF_PARAM) h->data = i.lParam;
    // The selected bit is dropped, since an item becomes the caret only through Select, which also
    // tells the parent.
    if (i.mask & TVIF_STATE) h->state = i.state & i.stateMask & ~TVIS_SELECTED;
    if (i.mask & TVIF_CHILDREN) h->children = i.cChildren;
    // A new item with check boxes starts unchecked.
    if ((style & TVS_CHECKBOXES) && !((i.mask & TVIF_STATE) && (i.stateMask & TVIS_STATEIMAGEMASK)))
      h->state |= INDEXTOSTATEIMAGEMASK(1);
    h->parent = parent;
    std::vector<HTREEITEM>& list = parent ? parent->kids : roots;
    size_t at = list.size();
    if (in.hInsertAfter == TVI_FIRST) {
      at = 0;
    } else if (in.hInsertAfter == TVI_SORT) {
      // Stops at the first sibling that sorts after the new text, so equal texts keep their order
      // of insertion: "b" put into "A", "B", "c" lands at index 2. This relies on the siblings
      // being sorted already.
      const QString text = Q(h->text);
      at = 0;
      while (at < list.size() && QString::compare(Q(list[at]->text), text, Qt::CaseInsensitive) <= 0) ++at;
    } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter != nullptr) {
      // The handle is only compared, so one that is not among these siblings does no harm and the
      // item goes to the end.
      auto it = std::find(list.begin(), list.end(), in.hInsertAfter);
      if (it != list.end()) at = static_cast<size_t>(it - list.begin()) + 1;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), h);
    items.insert(h);
    h->shown = new QTreeWidgetItem;
    {
      // The same index goes to the toolkit, so the record's list and the widget's children stay in
      // step.
      Quiet quietly(this);
      if (parent) parent->shown->insertChild(static_cast<int>(at), h->shown);
      else view->insertTopLevelItem(static_cast<int>(at), h->shown);
    }
    Show(h);
    if (parent) Show(parent);  // the parent's button
    return h;
  }

  // Gives the handle, state and item data but no text; for a null item the handle stays null and
  // the state 0.
  static void Fill(TVITEM& out, HTREEITEM h) {
    out = TVITEM{};
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    out.hItem = h;
    if (h != nullptr) {
      out.state = h->state;
      out.stateMask = 0xFFFF;
      out.lParam = h->data;
    }
  }

  // The caret moves to `h` (null: none); false when the parent refused it.
  bool Select(HTREEITEM h, UINT action) {
    // Selecting the caret again succeeds without any notification.
    if (h == caret) return true;
    NMTREEVIEW nm{};
    nm.action = action;
    Fill(nm.itemOld, caret);
    Fill(nm.itemNew, h);
    if (NotifyParent(hwnd, TVN_SELCHANGING, nm) != 0) return false;
    if (h != nullptr && !Valid(h)) return false;  // deleted meanwhile
    // The handler may have deleted the old caret, which is then reported as null in
    // TVN_SELCHANGED.
    HTREEITEM old = Valid(caret) ? caret : nullptr;
    // Set before Show runs, because Show picks the picture and the selection by comparing with the
    // caret.
    caret = h;
    if (old) {
      old->state &= ~TVIS_SELECTED;
      Show(old);
    }
    if (h) {
      h->state |= TVIS_SELECTED;
      // All ancestors are opened so that the new caret can be seen; the parent gets no
      // TVN_ITEMEXPANDING for these.
      for (HTREEITEM p = h->parent; p != nullptr; p = p->parent) {
        p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        Show(p);
      }
      Show(h);
      Quiet quietly(this);
      view->setCurrentItem(h->shown);
      view->scrollToItem(h->shown);
    }
    // Filled afresh so that the parent sees the states after the change: the old item without
    // TVIS_SELECTED, the new one with it.
    nm = NMTREEVIEW{};
    nm.action = action;
    Fill(nm.itemOld, old);
    Fill(nm.itemNew, caret);
    NotifyParent(hwnd, TVN_SELCHANGED, nm);
    return true;
  }

  // Expands or collapses; the user's change is told (and may be refused), the program's is not.
  bool Expand(HTREEITEM h, UINT code, bool user) {
    if (!Valid(h)) return false;
    const bool open = (h->state & TVIS_EXPANDED) != 0;
    // A toggle wants the opposite of the present state, otherwise TVE_EXPAND wants open. Any other
    // code is turned away on the next line before the result is used.
    const bool want = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
    if (code != TVE_TOGGLE && code != TVE_EXPAND && code != TVE_COLLAPSE) return false;
    // Already as wanted: returns false and the parent hears nothing.
    if (want == open) return false;
    NMTREEVIEW nm{};
    nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
    Fill(nm.itemNew, h);
    if (user && NotifyParent(hwnd, TVN_ITEMEXPANDING, nm) != 0) return false;
    // The handler may have deleted the item. It may also have added children, and those appear
    // with the Show below.
    if (!Valid(h)) return false;
    if (want) h->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else h->state &= ~TVIS_EXPANDED;
    Show(h);
    // A collapsed item takes the caret from a hidden descendant.
    if (!want && caret != nullptr) {
      // Climbs from the caret's parent, so the collapsed item itself being the caret needs no
      // move. The parent can refuse this move like any other, and the caret then stays where it
      // is.
      for (HTREEITEM p = caret->parent; p != nullptr; p = p->parent)
        if (p == h) {
          Select(h, TVC_UNKNOWN);
          break;
        }
    }
    // Select above also runs the parent's handlers, so the item is checked once more, and the
    // record is refilled to carry the new state.
    if (user && Valid(h)) {
      Fill(nm.itemNew, h);
      NotifyParent(hwnd, TVN_ITEMEXPANDED, nm);
    }
    return true;
  }

  void DeleteTree(HTREEITEM h) {
    // A copy, because each child erases itself from the real list. Children go first: deleting a
    // toolkit item also deletes the toolkit items below it, which would leave the children's
    // records with dangling pointers.
    const std::vector<HTREEITEM> kids = h->kids;
    for (HTREEITEM k : kids)
      if (Valid(k)) DeleteTree(k);
    if (!Valid(h)) return;
    NMTREEVIEW nm{};
    Fill(nm.itemOld, h);
    // Sent while the record still exists, so the parent can read lParam and release what belongs
    // to it. One such message goes out per item, children before their parent.
    NotifyParent(hwnd, TVN_DELETEITEM, nm);
    if (!Valid(h)) return;
    auto& list = Siblings(h);
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    // The caret is dropped without TVN_SELCHANGED; Delete has tried to move it before this.
    if (caret == h) caret = nullptr;
    items.erase(h);
    {
      Quiet quietly(this);
      delete h->shown;
    }
    delete h;
  }

  // An item counts as containing itself; a null item is contained in nothing.
  bool Contains(HTREEITEM root, HTREEITEM h) const {
    for (; h != nullptr; h = h->parent)
      if (h == root) return true;
    return false;
  }

  bool Delete(HTREEITEM h) {
    if (h == TVI_ROOT || h == nullptr) {
      // Clearing the whole tree drops the caret at once, so no selection messages are sent while
      // the items go.
      caret = nullptr;
      const std::vector<HTREEITEM> all = roots;
      for (HTREEITEM r : all)
        if (Valid(r)) DeleteTree(r);
      return true;
    }
    if (!Valid(h)) return false;
    if (Contains(h, caret)) {
      // The caret goes to the next sibling, else the previous one, else the parent.
      auto& list = Siblings(h);
      auto it = std::find(list.begin(), list.end(), h);
      // Among A, B, C, deleting B picks C and deleting C picks B. An only child gives its parent,
      // and an only root gives null, so no caret.
      HTREEITEM next = it + 1 != list.end() ? *(it + 1) : it != list.begin() ? *(it - 1) : h->parent;
      // A refusal does not stop the deletion; the caret is simply given up.
      if (!Select(next, TVC_UNKNOWN) && Valid(caret) && Contains(h, caret)) caret = nullptr;
    }
    HTREEITEM parent = h->parent;
    if (Valid(h)) DeleteTree(h);
    if (Valid(parent)) Show(parent);  // its button
    return true;
  }

  // ---- Walking ----

  HTREEITEM NextVisible(HTREEITEM h) const {
    // Visible here means that no ancestor is collapsed, not that the row is scrolled into view. An
    // open item leads to its first child; otherwise the walk climbs until some level has a next
    // sibling, and ends with null after the last row.
    if (h == nullptr) return nullptr;
    if ((h->state & TVIS_EXPANDED) && !h->kids.empty()) return h->kids.front();
    for (; h != nullptr; h = h->parent) {
      const auto& list = h->parent ? h->parent->kids : roots;
      auto it = std::find(list.begin(), list.end(), h);
      if (it != list.end() && it + 1 != list.end()) return *(it + 1);
    }
    return nullptr;
  }

  HTREEITEM PreviousVisible(HTREEITEM h) const {
    if (h == nullptr) return nullptr;
    const auto& list = h->parent ? h->parent->kids : roots;
    auto it = std::find(list.begin(), list.end(), h);
    // A first child is preceded by its parent; the first root has no parent and so gives null.
    if (it == list.begin()) return h->parent;
    // The row above is the previous sibling's last open descendant: if A is open with children A1
    // and A2, the row before the next sibling B is A2.
    HTREEITEM p = *(it - 1);
    while ((p->state & TVIS_EXPANDED) && !p->kids.empty()) p = p->kids.back();
    return p;
  }

  HTREEITEM Next(HTREEITEM h, UINT code) const {
    const auto sibling = [&](int step) -> HTREEITEM {
      if (h == nullptr) return nullptr;
      const auto& list = h->parent ? h->parent->kids : roots;
      auto it = std::find(list.begin(), list.end(), h);
      if (it == list.end()) return nullptr;
      if (step > 0) return it + 1 != list.end() ? *(it + 1) : nullptr;
      return it != list.begin() ? *(it - 1) : nullptr;
    };
    switch (code) {
      case TVGN_ROOT: return roots.empty() ? nullptr : roots.front();
      case TVGN_CARET: return caret;
      case TVGN_NEXT: return sibling(1);
      case TVGN_PREVIOUS: return sibling(-1);
      case TVGN_PARENT: return h ? h->parent : nullptr;
      case TVGN_CHILD:
        if (h == nullptr || h == TVI_ROOT) return roots.empty() ? nullptr : roots.front();
        return h->kids.empty() ? nullptr : h->kids.front();
      case TVGN_FIRSTVISIBLE: {
        // Asks the toolkit for the row at the viewport's top corner and finds its record by
        // search; with no row there the first root is the answer.
        QTreeWidgetItem* top = view->itemAt(1, 1);
        for (HTREEITEM i : items)
          if (i->shown == top) return i;
        return roots.empty() ? nullptr : roots.front();
      }
      case TVGN_NEXTVISIBLE: return NextVisible(h);
      case TVGN_PREVIOUSVISIBLE: return PreviousVisible(h);
      case TVGN_LASTVISIBLE: {
        // Follows the last child down as long as the items are open, so the result is the bottom
        // row of the list even when scrolled out.
        HTREEITEM last = roots.empty() ? nullptr : roots.back();
        while (last && (last->state & TVIS_EXPANDED) && !last->kids.empty()) last = last->kids.back();
        return last;
      }
      default: return nullptr;
    }
  }

  // ---- Places ----

  // The viewport's offset in the control.
  QPoint Offset() const { return view->viewport()->mapTo(view, QPoint(0, 0)); }

  // Rectangles in the control's coordinates; all are empty when the item is hidden under a
  // collapsed parent.
  struct Parts {
    QRect row, button, state, icon, label;
  };

  Parts PartsOf(HTREEITEM h) {
    Parts p;
    QRect r = view->visualItemRect(h->shown);
    if (r.isEmpty()) return p;
    // The toolkit's rectangle is relative to the viewport, while messages use the control's
    // coordinates.
    r.translate(Offset());
    const QSize icons = IconSize();
    const int indent = view->indentation();
    p.row = QRect(0, r.top(), view->width(), r.height());
    p.button = QRect(r.left() - indent, r.top(), indent, r.height());
    // Icons get 3 pixels of space on both sides. With the row starting at 20, an indent of 20 and
    // two 16-pixel pictures, the button covers 0 to 19, the state picture starts at 23, the icon
    // at 39 and the label at 58.
    int x = r.left() + (icons.isEmpty() ? 0 : 3);
    p.state = QRect(x, r.top(), StateWidth(), r.height());
    p.icon = QRect(x + StateWidth(), r.top(), icons.width() - StateWidth(), r.height());
    x += icons.width() + (icons.isEmpty() ? 0 : 3);
    p.label = QRect(x, r.top(), view->fontMetrics().horizontalAdvance(Q(h->text)) + 6, r.height());
    return p;
  }

  void HitTest(TVHITTESTINFO& info) {
    info.hItem = nullptr;
    const QPoint at(info.pt.x, info.pt.y);
    // The point comes in the control's coordinates and is taken to the viewport's, the reverse of
    // what PartsOf does.
    QTreeWidgetItem* q = view->itemAt(view->viewport()->mapFrom(view, at));
    HTREEITEM h = nullptr;
    for (HTREEITEM i : items)
      if (i->shown == q) h = i;
    if (h == nullptr) {
      info.flags = info.pt.y < 0 ? TVHT_ABOVE : TVHT_NOWHERE;
      return;
    }
    info.hItem = h;
    const Parts p = PartsOf(h);
    // The same condition under which Show gives the item a button, so a place without one counts
    // as indent.
    const bool hasButton = !h->kids.empty() || h->children > 0;
    // Exactly one flag is set. The width tests skip pictures that the tree does not have, and what
    // is left over is to the right of the label or indent.
    if (p.label.contains(at)) info.flags = TVHT_ONITEMLABEL;
    else if (p.icon.width() > 0 && p.icon.contains(at)) info.flags = TVHT_ONITEMICON;
    else if (p.state.width() > 0 && p.state.contains(at)) info.flags = TVHT_ONITEMSTATEICON;
    else if (hasButton && p.button.contains(at)) info.flags = TVHT_ONITEMBUTTON;
    else if (at.x() >= p.label.right()) info.flags = TVHT_ONITEMRIGHT;
    else info.flags = TVHT_ONITEMINDENT;
  }

  void ToggleCheck(HTREEITEM h) {
    // Index 0 means this item has no box and is left alone. Index 1 becomes 2 and any other
    // becomes 1, with the other state bits kept; the parent is not told.
    const UINT index = (h->state & TVIS_STATEIMAGEMASK) >> 12;
    if (index == 0) return;
    h->state = (h->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(index == 1 ? 2 : 1);
    Show(h);
  }

  bool GetItem(TVITEM& i) const {
    if (!Valid(i.hItem)) return false;
    HTREEITEM h = i.hItem;
    // Without a usable buffer the text is skipped and the call still succeeds.
    if ((i.mask & TVIF_TEXT) && i.pszText != nullptr && i.cchTextMax > 0)
      CopyOut(h->text, static_cast<WPARAM>(i.cchTextMax), reinterpret_cast<LPARAM>(i.pszText));
    if (i.mask & TVIF_IMAGE) i.iImage = h->image;
    if (i.mask & TVIF_SELECTEDIMAGE) i.iSelectedImage = h->selectedImage;
    if (i.mask & TVIF_PARAM) i.lParam = h->data;
    if (i.mask & TVIF_STATE) i.state = h->state & i.stateMask;
    // Real children win over the hint, and the answer is always 1 or 0.
    if (i.mask & TVIF_CHILDREN) i.cChildren = h->kids.empty() ? (h->children > 0 ? 1 : 0) : 1;
    return true;
  }

  bool SetItem(const TVITEM& i) {
    if (!Valid(i.hItem)) return false;
    HTREEITEM h = i.hItem;
    // A null text clears the item's text.
    if (i.mask & TVIF_TEXT) h->text = i.pszText ? i.pszText : "";
    if (i.mask & TVIF_IMAGE) h->image = i.iImage;
    if (i.mask & TVIF_SELECTEDIMAGE) h->selectedImage = i.iSelectedImage;
    if (i.mask & TVIF_PARAM) h->data = i.lParam;
    if (i.mask & TVIF_CHILDREN) h->children = i.cChildren;
    if (i.mask & TVIF_STATE) {
      const UINT mask = i.stateMask & ~TVIS_SELECTED;  // the caret moves only by selecting
      // Only bits in the mask change: state 0x1020 with mask 0xF000 and new state 0x2000 becomes
      // 0x2020, so checking a box leaves the item expanded.
      h->state = (h->state & ~mask) | (i.state & mask);
      // Setting the bit moves the caret with its notifications; a request to clear it is ignored.
      if (i.stateMask & i.state & TVIS_SELECTED) Select(h, TVC_UNKNOWN);
    }
    // The handlers called by Select may have deleted the item.
    if (Valid(h)) Show(h);
    return true;
  }

  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override;
};

// Returns true with the answer in r for the messages treated here and false for the rest.
bool TreeView::Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) {
  // Meaningful just for messages that carry a handle in lParam; the cast alone reads nothing, and
  // handles are checked before they are followed.
  auto item = reinterpret_cast<HTREEITEM>(l);
  switch (m) {
    case TVM_INSERTITEM: {
      const auto* in = reinterpret_cast<const TVINSERTSTRUCT*>(l);
      r = reinterpret_cast<LRESULT>(in ? Insert(*in) : nullptr);
      return true;
    }
    case TVM_DELETEITEM: r = Delete(item); return true;
    // The mask leaves collapse, expand or toggle and drops additional flags. As the program's own
    // change it sends no expanding messages, though a caret inside a collapsed branch still moves
    // with its own.
    case TVM_EXPAND: r = Expand(item, static_cast<UINT>(w) & 0x3, false); return true;
    case TVM_GETNEXTITEM:
      // The walks read through the handle, so a stale one is answered with null here. Null passes,
      // as the root, caret and last-visible queries need no item.
      if (item != nullptr && item != TVI_ROOT && !Valid(item)) { r = 0; return true; }
      r = reinterpret_cast<LRESULT>(Next(item == TVI_ROOT ? nullptr : item, static_cast<UINT>(w)));
      return true;
    case TVM_SELECTITEM:
      if (item != nullptr && !Valid(item)) { r = FALSE; return true; }
      if (w == TVGN_CARET) r = Select(item, TVC_UNKNOWN);
      else if (w == TVGN_FIRSTVISIBLE && item) {
        view->scrollToItem(item->shown, QAbstractItemView::PositionAtTop);
        r = TRUE;
      } else r = w == TVGN_DROPHILITE;
      return true;
    case TVM_GETITEM: {
      auto* i = reinterpret_cast<TVITEM*>(l);
      r = i && GetItem(*i);
      return true;
    }
    case TVM_SETITEM: {
      const auto* i = reinterpret_cast<const TVITEM*>(l);
      r = i && SetItem(*i);
      return true;
    }
    case TVM_GETITEMSTATE: {
      auto h = reinterpret_cast<HTREEITEM>(w);
      r = Valid(h) ? h->state & static_cast<UINT>(l) : 0;
      return true;
    }
    case TVM_GETCOUNT: r = static_cast<LRESULT>(items.size()); return true;
    case TVM_GETINDENT: r = view->indentation(); return true;
    case TVM_GETITEMHEIGHT: {
      const QSize icons = IconSize();
      r = std::max(view->fontMetrics().height() + 4, icons.height() + 2);
      return true;
    }
    case TVM_GETVISIBLECOUNT: {
      LRESULT height = 0;
      // Asks itself for the row height so that both messages agree; the lower limit of 1 rules out
      // a division by zero. A 200-pixel viewport with 20-pixel rows gives 10.
      Handle(TVM_GETITEMHEIGHT, 0, 0, height);
      r = view->viewport()->height() / std::max<LRESULT>(1, height);
      return true;
    }
    case TVM_SETIMAGELIST:
      if (w != static_cast<WPARAM>(TVSIL_NORMAL) && w != static_cast<WPARAM>(TVSIL_STATE)) { r = 0; return true; }
      // Returns the list used so far, which lets the program take it back. Replaced check boxes of
      // our own are still held in ownChecks and go with the control.
      r = reinterpret_cast<LRESULT>(w == TVSIL_NORMAL ? normal : stateImages);
      (w == TVSIL_NORMAL ? normal : stateImages) = reinterpret_cast<HIMAGELIST>(l);
      // The icon size depends on both lists and has to be set before the rows are painted again.
      view->setIconSize(IconSize());
      ShowAll(roots);
      return true;
    case TVM_GETIMAGELIST:
      r = reinterpret_cast<LRESULT>(w == TVSIL_NORMAL ? normal : w == TVSIL_STATE ? stateImages : nullptr);
      return true;
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(l);
      if (info == nullptr) { r = 0; return true; }
      HitTest(*info);
      // Outside any row, HitTest has set a flag that is not in this mask, so the result is null.
      r = reinterpret_cast<LRESULT>(info->flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)
                                        ? info->hItem
                                        : nullptr);
      return true;
    }
    case TVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(l);
      // The caller passes the item's handle in the first bytes of the rectangle, so it must be
      // read before the result overwrites it.
      HTREEITEM h = rect ? *reinterpret_cast<HTREEITEM*>(rect) : nullptr;
      if (!Valid(h)) { r = FALSE; return true; }
      const Parts p = PartsOf(h);
      if (p.row.isEmpty()) { r = FALSE; return true; }  // not shown: a collapsed parent
      // A nonzero wParam asks for the label alone. The right and bottom edges are computed from
      // width and height, because QRect::right() is one less than the exclusive edge a RECT holds.
      const QRect q = w ? p.label : p.row;
      *rect = RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
      r = TRUE;
      return true;
    }
    case TVM_ENSUREVISIBLE:
      if (!Valid(item)) { r = FALSE; return true; }
      // Opens the ancestors without asking the parent and leaves the caret where it is.
      for (HTREEITEM p = item->parent; p != nullptr; p = p->parent) {
        p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        Show(p);
      }
      view->scrollToItem(item->shown);
      r = TRUE;
      return true;
    case TVM_SORTCHILDREN: {
      HTREEITEM parent = item == TVI_ROOT ? nullptr : item;
      if (parent != nullptr && !Valid(parent)) { r = FALSE; return true; }
      auto& list = parent ? parent->kids : roots;
      // Stable, so items whose texts differ just in case keep their order. Only the direct
      // children are sorted, not the levels below.
      std::stable_sort(list.begin(), list.end(), [](HTREEITEM a, HTREEITEM b) {
        return QString::compare(Q(a->text), Q(b->text), Qt::CaseInsensitive) < 0;
      });
      Quiet quietly(this);
      // Fills the places from the front: when item i is put in, places 0 to i-1 are already final.
      for (size_t i = 0; i < list.size(); ++i) {
        QTreeWidgetItem* q = list[i]->shown;
        // A toolkit item must be taken out before it can be inserted elsewhere, and it loses its
        // expansion on the way; the Show calls below restore that for it and its descendants from
        // the records.
        QTreeWidgetItem* holder = q->parent();
        if (holder) holder->removeChild(q);
        else view->takeTopLevelItem(view->indexOfTopLevelItem(q));
        if (parent) parent->shown->insertChild(static_cast<int>(i), q);
        else view->insertTopLevelItem(static_cast<int>(i), q);
        Show(list[i]);
        ShowAll(list[i]->kids);
      }
      r = TRUE;
      return true;
    }
    case TVM_GETBKCOLOR: case TVM_GETTEXTCOLOR: r = -1; return true;  // the system's colours
    case WM_STYLECHANGED:
      if (w == static_cast<WPARAM>(GWL_STYLE) && l != 0) {
        style = reinterpret_cast<const STYLESTRUCT*>(l)->styleNew;
        ApplyStyles();
      }
      r = 0;
      return true;
    default: return false;
  }
}

void TreeWidget::mousePressEvent(QMouseEvent* event) {
  m_afterDoubleClick = false;
  setFocus(Qt::MouseFocusReason);
  TVHITTESTINFO hit{};
  const QPoint at = viewport()->mapTo(this, event->position().toPoint());
  hit.pt = POINT{at.x(), at.y()};
  m_owner->HitTest(hit);
  m_pressed = hit.hItem;
  m_pressedWhere = hit.flags;
  // A right press is remembered for the release but does not move the caret.
  if (hit.hItem == nullptr || event->button() != Qt::LeftButton) return;
  if (hit.flags & TVHT_ONITEMBUTTON) m_owner->Expand(hit.hItem, TVE_TOGGLE, true);
  else if (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) m_owner->Select(hit.hItem, TVC_BYMOUSE);  // not the box
}

void TreeWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (m_afterDoubleClick) {
    m_afterDoubleClick = false;
    return;
  }
  // Copied first, since the parent may destroy the control while it hears the notification; after
  // that, members can be used only if the window still exists.
  HWND hwnd = m_owner->hwnd;
  NMHDR nm{};
  const UINT code = event->button() == Qt::RightButton ? NM_RCLICK : NM_CLICK;
  const LRESULT answer = NotifyParent(hwnd, code, nm);
  if (!IsWindow(hwnd)) return;
  // With check boxes a click on the box turns it over, after the parent heard the click.
  if (code == NM_CLICK && answer == 0 && (m_owner->style & TVS_CHECKBOXES) && (m_pressedWhere & TVHT_ONITEMSTATEICON) &&
      m_owner->Valid(m_pressed))
    m_owner->ToggleCheck(m_pressed);
}

void TreeWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  m_afterDoubleClick = true;
  HWND hwnd = m_owner->hwnd;
  NMHDR nm{};
  const LRESULT answer = NotifyParent(hwnd, event->button() == Qt::RightButton ? NM_RDBLCLK : NM_DBLCLK, nm);
  if (!IsWindow(hwnd) || answer != 0 || event->button() != Qt::LeftButton) return;
  // Works on the item of the first press, as the second one arrives as this event. The button is
  // left out, since a press there has already toggled the item.
  if (m_owner->Valid(m_pressed) && (m_pressedWhere & TVHT_ONITEM)) m_owner->Expand(m_pressed, TVE_TOGGLE, true);
}

void TreeWidget::keyPressEvent(QKeyEvent* event) {
  HWND hwnd = m_owner->hwnd;
  const WORD vk = VirtualKey(event->key());
  // Keys without a virtual key code are not told to the parent and do nothing here.
  if (vk != 0) {
    NMTVKEYDOWN nm{};
    nm.wVKey = vk;
    NotifyParent(hwnd, TVN_KEYDOWN, nm);
    if (!IsWindow(hwnd)) return;
  }
  TreeView& t = *m_owner;
  // Read after the notification, because the parent may have moved or deleted the caret.
  HTREEITEM c = t.Valid(t.caret) ? t.caret : nullptr;
  HTREEITEM to = nullptr;
  switch (vk) {
    case VK_DOWN: to = c ? t.NextVisible(c) : t.Next(nullptr, TVGN_ROOT); break;
    case VK_UP: to = c ? t.PreviousVisible(c) : nullptr; break;
    case VK_HOME: to = t.Next(nullptr, TVGN_ROOT); break;
    case VK_END: to = t.Next(nullptr, TVGN_LASTVISIBLE); break;
    // An open item with children is closed first; the next press goes to the parent.
    case VK_LEFT:
      if (c && (c->state & TVIS_EXPANDED) && !c->kids.empty()) t.Expand(c, TVE_COLLAPSE, true);
      else if (c) to = c->parent;
      break;
    case VK_RIGHT:
      // The hint is enough to expand, which gives the parent its chance to add children. An item
      // already open leads to its first child.
      if (c && !(c->state & TVIS_EXPANDED) && (!c->kids.empty() || c->children > 0)) t.Expand(c, TVE_EXPAND, true);
      else if (c && !c->kids.empty()) to = c->kids.front();
      break;
    case VK_SPACE:
      if (c && (t.style & TVS_CHECKBOXES)) t.ToggleCheck(c);
      break;
    default: break;
  }
  // Stays null at the ends of the tree and after Expand, so the owner is not touched again after a
  // notification that may have destroyed it.
  if (to != nullptr) t.Select(to, TVC_BYKEYBOARD);
}

}  // namespace

HIMAGELIST MakeCheckBoxImages(QWidget* styled, bool leadingBlank) {
  // With the blank, the strip is 48 pixels wide: blank at 0, unchecked at 16, checked at 32.
  // Without it, the two boxes are at 0 and 16.
  const int first = leadingBlank ? 1 : 0;
  QImage strip((first + 2) * 16, 16, QImage::Format_ARGB32);
  strip.fill(Qt::white);
  QPainter p(&strip);
  for (int i = 1; i <= 2; ++i) {
    QStyleOptionButton box;
    box.rect = QRect((first + i - 1) * 16 + 1, 1, 14, 14);
    box.state = QStyle::State_Enabled | (i == 2 ? QStyle::State_On : QStyle::State_Off);
    styled->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, styled);
  }
  // The painter has to let go of the image before it is copied into the bitmap.
  p.end();
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 3, 0);
  auto* bitmap = new HBITMAP__{strip};
  AddBitmapHandle(bitmap);
  ImageList_Add(list, bitmap, nullptr);
  // The image list has its own copy of the pixels, so the bitmap can go at once. The list itself
  // is the caller's to destroy.
  DeleteObject(bitmap);
  return list;
}

void RegisterTreeClass() { Register<TreeView>(WC_TREEVIEW); }

// Sends real mouse events to the viewport, so a simulated click takes the same path as the user's,
// notifications included. It returns false if the item is not live, the tree is disabled or the
// part is not there, and true once the press was sent, even if a handler then destroyed the tree.
bool ClickTreeItem(HWND tree, HTREEITEM item, UINT part, bool twice, bool right) {
  auto* tv = ControlOf<TreeView>(tree);
  if (tv == nullptr || !tv->Valid(item) || !tv->view->isEnabled()) return false;
  const TreeView::Parts p = tv->PartsOf(item);
  // Any part other than button, state picture or icon means the label.
  const QRect target = part == TVHT_ONITEMBUTTON ? p.button
                       : part == TVHT_ONITEMSTATEICON ? p.state
                       : part == TVHT_ONITEMICON    ? p.icon
                                                    : p.label;
  if (target.width() <= 0 || p.row.isEmpty()) return false;
  const QPoint at = tv->view->viewport()->mapFrom(tv->view, target.center());
  const Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
  QWidget* viewport = tv->view->viewport();
  const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), b, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  };
  send(QEvent::MouseButtonPress, b);
  // Each event may lead the parent to destroy the tree, so the viewport is used again only while
  // the window exists.
  if (!IsWindow(tree)) return true;
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  if (twice && IsWindow(tree)) {
    send(QEvent::MouseButtonDblClick, b);
    if (IsWindow(tree)) send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  return true;
}

}  // namespace platform::ui
