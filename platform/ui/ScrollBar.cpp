// The scroll bar control ("ScrollBar": a horizontal or vertical bar, or a size box) and the
// header control on its own ("SysHeader32") as window classes whose windows are widgets. A bar
// tells its parent what the user did (WM_HSCROLL / WM_VSCROLL with the request and the bar's
// window, SB_ENDSCROLL when the mouse lets go) and shows the position the program sets; a header
// keeps its items and tells its parent of clicks and of a divider's drag.
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QStyleOptionSlider>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/ControlBase.h"

namespace platform::ui {

namespace {

using namespace qt;

// ---- The scroll bar control ----

struct ScrollBarControl;

// The toolkit side of a bar. Its mouse handlers set pressed and endPending in the owner, so that
// SB_ENDSCROLL goes out when the button is released and not after the first request.
class ControlBarWidget : public QScrollBar {
 public:
  ControlBarWidget(ScrollBarControl* owner, Qt::Orientation orientation, QWidget* parent)
      : QScrollBar(orientation, parent), m_owner(owner) {}
  // Where an arrow (or a page area) is drawn now; empty when there is no room for it.
  QRect PartRect(QStyle::SubControl part) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  ScrollBarControl* m_owner;
};

// A size box: the grip drawn in the corner the style draws it in.
class SizeBoxWidget : public QWidget {
 public:
  explicit SizeBoxWidget(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    option.corner = Qt::BottomRightCorner;
    style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, this);
  }
};

// The last position at which a full page still fits. With range 0..100 and page 10 it is 100 - 9 =
// 91; page 0 or 1 gives 100. A page larger than the range gives nMin, so the result is never below
// nMin and can serve as the upper bound of a clamp.
int LastPosition(const SCROLLINFO& i) {
  return std::max(i.nMin, i.nMax - std::max(0, static_cast<int>(i.nPage) - 1));
}

// The program's state (info, arrows) rules and the toolkit's bar only displays it. A user action
// runs through Action and Send to the parent; the parent answers with SBM_ messages, which go
// through SetInfo to Show; then Revert puts the thumb at whatever position is now set.
struct ScrollBarControl : Control {
  // A scroll bar control starts with an empty range (0 .. 0).
  SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
  // ESB_ bits. Both bits together grey the whole widget in Show; a single bit leaves it enabled,
  // and Action drops requests in that direction.
  UINT arrows = ESB_ENABLE_BOTH;
  // True from the first SB_THUMBTRACK until Released. Meanwhile Show leaves the thumb under the
  // mouse, and SBM_GETSCROLLINFO reports the dragged position.
  bool tracking = false;
  bool pressed = false;     // the mouse is down on the bar: SB_ENDSCROLL waits for its release
  // A request was finished while the mouse was still down. However many requests one press makes,
  // the release sends a single SB_ENDSCROLL.
  bool endPending = false;
  // Null for a size box; Show tests it because a size box receives the same messages.
  ControlBarWidget* bar = nullptr;

  bool IsSizeBox() const { return (style & (SBS_SIZEBOX | SBS_SIZEGRIP)) != 0; }
  bool IsVertical() const { return (style & SBS_VERT) != 0; }

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    if (IsSizeBox()) {
      widget = new SizeBoxWidget(parent);
      return;
    }
    bar = new ControlBarWidget(this, IsVertical() ? Qt::Vertical : Qt::Horizontal, parent);
    bar->setFocusPolicy(Qt::NoFocus);
    // This signal comes after the slider position has moved but before the value follows, so
    // Action can still put the old position back.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this](int action) { Action(action); });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this] { Released(); });
    widget = bar;
    Show();
  }

  // An aligned bar or size box takes the system's width (height) at that edge of its rectangle.
  void Created() override {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // GetWindowRect answers in screen coordinates while MoveWindow wants a child's place relative
    // to its parent, hence the conversion for children.
    POINT origin{r.left, r.top};
    if (style & WS_CHILD) ScreenToClient(GetParent(hwnd), &origin);
    RECT place{origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // The left and top flags share one value, as do the right and bottom flags, and the size box
    // flags repeat them. This one mask therefore covers the three branches below.
    const DWORD align = style & (SBS_TOPALIGN | SBS_BOTTOMALIGN);
    if (IsSizeBox()) {
      if (align == SBS_SIZEBOXBOTTOMRIGHTALIGN) place = RECT{place.right - cx, place.bottom - cy, place.right, place.bottom};
      else if (align == SBS_SIZEBOXTOPLEFTALIGN) place = RECT{place.left, place.top, place.left + cx, place.top + cy};
    } else if (IsVertical()) {
      // With edges 10 and 110 and a system width of 17, a right-aligned bar becomes 93..110 and a
      // left-aligned one 10..27.
      if (align == SBS_RIGHTALIGN) place.left = place.right - cx;
      else if (align == SBS_LEFTALIGN) place.right = place.left + cx;
    } else {
      if (align == SBS_BOTTOMALIGN) place.top = place.bottom - cy;
      else if (align == SBS_TOPALIGN) place.bottom = place.top + cy;
    }
    // A bar already in place is not moved, which spares it the messages of a move.
    if (place.left != origin.x || place.top != origin.y || place.right - place.left != r.right - r.left ||
        place.bottom - place.top != r.bottom - r.top)
      MoveWindow(hwnd, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
  }

  bool Scrollable() const { return LastPosition(info) > info.nMin; }

  // The bar as the state says: range, page, the position (not while the thumb is dragged).
  void Show() {
    if (bar == nullptr) return;
    // Setting the slider position raises actionTriggered just as a drag does. Unblocked, the
    // program's own change would come back through Action as a user request.
    bar->blockSignals(true);
    // The range goes before the position, because the toolkit clamps a position to the range it
    // has at that moment.
    bar->setRange(info.nMin, LastPosition(info));
    bar->setPageStep(std::max(1, static_cast<int>(info.nPage)));
    if (!tracking) bar->setSliderPosition(info.nPos);
    bar->blockSignals(false);
    bar->setEnabled(IsWindowEnabled(hwnd) && arrows != ESB_DISABLE_BOTH);
  }

  int SetInfo(const SCROLLINFO& in) {
    if (in.fMask & SIF_RANGE) {
      info.nMin = in.nMin;
      // A maximum below the minimum collapses the range: 10..5 becomes 10..10.
      info.nMax = std::max(in.nMin, in.nMax);
    }
    // The page is capped at the number of positions, counted with the range just stored: for 0..9
    // a page of 50 becomes 10.
    if (in.fMask & SIF_PAGE) info.nPage = std::min<UINT>(in.nPage, static_cast<UINT>(info.nMax - info.nMin + 1));
    if (in.fMask & SIF_POS) info.nPos = in.nPos;
    // Done on every call, since a new range or page can leave the old position too far along. With
    // range 0..100, position 95 and a new page of 20, the last position is 81 and the position
    // becomes 81.
    info.nPos = std::clamp(info.nPos, info.nMin, LastPosition(info));
    // A bar with nothing to scroll is disabled when asked (SIF_DISABLENOSCROLL); a new range that
    // scrolls enables it again.
    if (in.fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
      if (!Scrollable()) {
        if (in.fMask & SIF_DISABLENOSCROLL) arrows = ESB_DISABLE_BOTH;
      } else if ((in.fMask & ~SIF_DISABLENOSCROLL) != SIF_PAGE) {
        // A call that changes the page alone does not get here, so arrows that were disabled stay
        // so. A new range with room to scroll also lifts what SBM_ENABLE_ARROWS disabled, as both
        // use this field.
        arrows = ESB_ENABLE_BOTH;
      }
    }
    Show();
    return info.nPos;
  }

  // Returns true when r holds the answer. WM_ENABLE refreshes the bar but still returns false,
  // like a message not dealt with here.
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (m) {
      case SBM_SETPOS: {
        // Read before SetInfo changes it: the answer is the previous position, as it is for the
        // range messages below.
        r = info.nPos;
        // The initialisers follow the field order size, mask, minimum, maximum, page, position,
        // track position. The position is a full int here, not the 16 bits of a scroll message.
        SCROLLINFO in{sizeof in, SIF_POS, 0, 0, 0, static_cast<int>(w), 0};
        SetInfo(in);
        return true;
      }
      case SBM_GETPOS: r = info.nPos; return true;
      case SBM_SETRANGE: case SBM_SETRANGEREDRAW: {
        r = info.nPos;
        SCROLLINFO in{sizeof in, SIF_RANGE, static_cast<int>(w), static_cast<int>(l), 0, 0, 0};
        SetInfo(in);
        return true;
      }
      case SBM_GETRANGE:
        // Either pointer may be null, and that bound is then skipped.
        if (w != 0) *reinterpret_cast<int*>(w) = info.nMin;
        if (l != 0) *reinterpret_cast<int*>(l) = info.nMax;
        r = 0;
        return true;
      case SBM_ENABLE_ARROWS: {
        const UINT previous = arrows;
        arrows = static_cast<UINT>(w) & ESB_DISABLE_BOTH;
        Show();
        // Nonzero only when the arrow bits really changed.
        r = previous != arrows;
        return true;
      }
      case SBM_SETSCROLLINFO:
        // The answer is the position after clamping, which may differ from the one asked for.
        // Without a structure nothing changes and the current position is returned.
        r = l != 0 ? SetInfo(*reinterpret_cast<const SCROLLINFO*>(l)) : info.nPos;
        return true;
      case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(l);
        r = out != nullptr;
        if (out == nullptr) return true;
        // Only the fields named in the caller's mask are written; the others keep what the caller
        // had in them.
        if (out->fMask & SIF_RANGE) {
          out->nMin = info.nMin;
          out->nMax = info.nMax;
        }
        if (out->fMask & SIF_PAGE) out->nPage = info.nPage;
        if (out->fMask & SIF_POS) out->nPos = info.nPos;
        if (out->fMask & SIF_TRACKPOS) out->nTrackPos = tracking ? info.nTrackPos : info.nPos;
        return true;
      }
      case WM_ENABLE: Show(); return false;
      default: return false;
    }
  }

  // Tells the parent; false when the bar was destroyed meanwhile.
  bool Send(WORD code, int position) {
    // Copied first, because the parent's handler may destroy this bar and this object with it. A
    // caller that gets false must not touch a member again.
    HWND self = hwnd;
    HWND parent = GetParent(self);
    if (parent != nullptr)
      SendMessage(parent, IsVertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)),
                  reinterpret_cast<LPARAM>(self));
    return IsWindow(self) != FALSE;
  }

  void EndScroll() {
    // With the button down the mouse release sends the code later; a request made without the
    // mouse ends at once.
    if (pressed) endPending = true;
    else Send(SB_ENDSCROLL, 0);
  }

  void Action(int action) {
    WORD code = SB_ENDSCROLL;
    // Toolkit actions without a scroll code are ignored; the initial value of code only gives the
    // call something to overwrite.
    if (!qt::ScrollCodeOf(action, code)) return;
    // The left and right codes have the same values as the up and down codes, so these tests serve
    // horizontal bars too.
    const bool towardsStart = code == SB_LINEUP || code == SB_PAGEUP || code == SB_TOP;
    const bool towardsEnd = code == SB_LINEDOWN || code == SB_PAGEDOWN || code == SB_BOTTOM;
    if ((towardsStart && (arrows & ESB_DISABLE_UP)) || (towardsEnd && (arrows & ESB_DISABLE_DOWN))) {
      // The toolkit has already moved the slider, so refusing the request means moving it back,
      // and the parent hears nothing.
      Revert();
      return;
    }
    if (code == SB_THUMBTRACK) {
      if (!bar->isSliderDown()) return;  // the toolkit catching up after the thumb was let go
      // Both fields are set before the message, so a parent that sets the position in its handler
      // does not pull the thumb from the mouse, and one that asks for SIF_TRACKPOS gets the full
      // value. The message carries 16 bits: position 70000 arrives as 4464.
      tracking = true;
      info.nTrackPos = bar->sliderPosition();
      Send(code, info.nTrackPos);
      return;
    }
    if (!Send(code, 0)) return;
    // The parent has had its say by now. If the position was 5 and an arrow moved the slider to 6,
    // a parent that set 8 leaves the bar at 8, and one that did nothing sees it return to 5.
    Revert();
    EndScroll();
  }

  // The thumb let go where it was dragged.
  void Released() {
    // The thumb was pressed and let go without moving, so there is no new position to report.
    if (!tracking) return;
    // Cleared before the message, so that a position set in the parent's handler is shown at once.
    // If the parent sets none, Show below returns the thumb to the old position.
    tracking = false;
    if (!Send(SB_THUMBPOSITION, info.nTrackPos)) return;
    Show();
    EndScroll();
  }

  // The bar does not move by itself: it shows the position the program set.
  void Revert() {
    // Without the block, moving the slider would raise another action and enter Action again.
    bar->blockSignals(true);
    bar->setSliderPosition(info.nPos);
    bar->blockSignals(false);
  }
};

void ControlBarWidget::mousePressEvent(QMouseEvent* e) {
  m_owner->pressed = true;
  if (minimum() == maximum() && e->button() == Qt::LeftButton) {
    // Without a range the toolkit's bar takes no clicks; its arrows still ask to scroll, as
    // arrows of a bar used as a pair of step buttons do.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::SubControl part =
        style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, e->position().toPoint(), this);
    if (part == QStyle::SC_ScrollBarAddLine) triggerAction(SliderSingleStepAdd);
    else if (part == QStyle::SC_ScrollBarSubLine) triggerAction(SliderSingleStepSub);
    // The toolkit's handler is skipped, so its repeat timer does not start: one press makes one
    // request. The release still sends the SB_ENDSCROLL that was held back.
    return;
  }
  QScrollBar::mousePressEvent(e);
}

void ControlBarWidget::mouseReleaseEvent(QMouseEvent* e) {
  // The toolkit's release handler can call Released and so the parent, who may destroy the bar;
  // the saved handle is what can still be tested afterwards.
  HWND self = m_owner->hwnd;
  QScrollBar::mouseReleaseEvent(e);
  if (!IsWindow(self)) return;
  // Cleared after the toolkit's handler, so that the end of a drag raised inside it is held back
  // and SB_ENDSCROLL follows SB_THUMBPOSITION.
  m_owner->pressed = false;
  if (m_owner->endPending) {
    m_owner->endPending = false;
    m_owner->Send(SB_ENDSCROLL, 0);
  }
}

void PressAt(QWidget* target, const QPoint& at) {
  const QPointF local(at);
  const QPointF global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // The held buttons of an event are those after it, so the release of the single button reports
  // none.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// ---- The header control ----

struct HeaderControl;

class HeaderWidget : public QHeaderView {
 public:
  HeaderWidget(HeaderControl* owner, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), m_owner(owner) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  HeaderControl* m_owner;
};

struct HeaderItem {
  int width = 0;
  std::string text;
  int format = HDF_LEFT | HDF_STRING;
  LPARAM data = 0;
};

// The items vector holds the header's contents, and the model only carries text and alignment to
// the view. The two must have the same columns in the same order. A change made by the program
// runs under Quiet, so the view's signals are not reported as the user's doing.
struct HeaderControl : Control {
  HeaderWidget* header = nullptr;
  QStandardItemModel* model = nullptr;
  std::vector<HeaderItem> items;
  // The column whose divider is being dragged, or -1. It is set once the parent has accepted the
  // drag and cleared by EndTrack.
  int trackColumn = -1;

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    header = new HeaderWidget(this, parent);
    model = new QStandardItemModel(0, 0, header);
    header->setModel(model);
    header->setSectionsClickable(true);
    // Lets a column shrink to width 0, which Take allows; the style's own minimum would keep it
    // wider.
    header->setMinimumSectionSize(0);
    // A stretched last section would have a width different from the one stored in its item.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    widget = header;
    QObject::connect(header, &QHeaderView::sectionResized, header, [this](int column, int old, int width) {
      Resized(column, old, width);
    });
    QObject::connect(header, &QHeaderView::sectionClicked, header, [this](int column) {
      if (!quiet && Valid(column)) Notify(HDN_ITEMCLICK, column);
    });
    QObject::connect(header, &QHeaderView::sectionDoubleClicked, header, [this](int column) {
      if (!quiet && Valid(column)) Notify(HDN_ITEMDBLCLICK, column);
    });
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, header, [this](int column) {
      if (!quiet && Valid(column)) Notify(HDN_DIVIDERDBLCLICK, column);
    });
  }

  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items.size()); }

  LRESULT Notify(UINT code, int column) { return Notify(code, column, items[static_cast<size_t>(column)].width); }
  LRESULT Notify(UINT code, int column, int width) {
    // The item and the notification live on this stack frame, so the parent may use the pointers
    // only while it handles the message.
    HDITEM item{};
    item.mask = HDI_WIDTH;
    item.cxy = width;
    NMHEADER nm{};
    nm.iItem = column;
    nm.pitem = &item;
    return NotifyParent(hwnd, code, nm);
  }

  // The user drags a divider: the parent may refuse when the drag starts (the column keeps its
  // width); the tracked width goes with every move.
  void Resized(int column, int old, int width) {
    if (quiet || !Valid(column)) return;
    HWND self = hwnd;
    // The first move of a drag. Dragging column 0 from 100 to 120 sends HDN_BEGINTRACK with 100
    // and HDN_TRACK with 120, and the release sends HDN_ENDTRACK with 120.
    if (trackColumn != column) {
      EndTrack();
      if (!IsWindow(self)) return;
      if (Notify(HDN_BEGINTRACK, column, old) != 0) {
        if (!IsWindow(self)) return;
        Quiet q(this);
        // The stored width was not changed yet, so it restores the column. trackColumn stays
        // unset, and a further move asks the parent again.
        header->resizeSection(column, items[static_cast<size_t>(column)].width);
        return;
      }
      if (!IsWindow(self)) return;
      trackColumn = column;
    }
    // Stored before the notification, so a parent that queries the item in its handler reads the
    // new width.
    items[static_cast<size_t>(column)].width = width;
    Notify(HDN_TRACK, column, width);
  }

  void EndTrack() {
    if (trackColumn < 0) return;
    const int column = trackColumn;
    // Cleared before the parent is told, so that a handler leading back here does not send the end
    // twice.
    trackColumn = -1;
    if (Valid(column)) Notify(HDN_ENDTRACK, column);
  }

  void Apply(int index) {
    const HeaderItem& item = items[static_cast<size_t>(index)];
    // resizeSection raises sectionResized, which without this would look like a divider being
    // dragged.
    Quiet q(this);
    Qt::Alignment alignment = Qt::AlignLeft;
    if ((item.format & HDF_JUSTIFYMASK) == HDF_CENTER) alignment = Qt::AlignHCenter;
    else if ((item.format & HDF_JUSTIFYMASK) == HDF_RIGHT) alignment = Qt::AlignRight;
    model->setHeaderData(index, Qt::Horizontal, Q(item.text), Qt::DisplayRole);
    model->setHeaderData(index, Qt::Horizontal, QVariant::fromValue(Qt::Alignment(alignment | Qt::AlignVCenter)),
                         Qt::TextAlignmentRole);
    header->resizeSection(index, item.width);
  }

  static void Take(HeaderItem& item, const HDITEM& in) {
    // Only fields in the mask are taken over, which lets HDM_SETITEM change one and keep the rest.
    // A negative width becomes 0, and the text is copied out of the caller's buffer.
    if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
    if ((in.mask & HDI_TEXT) && in.pszText != nullptr) item.text = in.pszText;
    if (in.mask & HDI_FORMAT) item.format = in.fmt;
    if (in.mask & HDI_LPARAM) item.data = in.lParam;
  }

  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    const int index = static_cast<int>(w);
    switch (m) {
      case HDM_GETITEMCOUNT: r = static_cast<LRESULT>(items.size()); return true;
      case HDM_INSERTITEM: {
        if (l == 0 || index < 0) {
          r = -1;
          return true;
        }
        // An index past the end appends: with 3 items, index 99 inserts at 3, and 3 is the answer.
        const int at = std::min(index, static_cast<int>(items.size()));
        HeaderItem item;
        Take(item, *reinterpret_cast<const HDITEM*>(l));
        // A drag is ended while trackColumn still names the right column, as the insertion shifts
        // those after it.
        EndTrack();
        items.insert(items.begin() + at, item);
        {
          Quiet q(this);
          model->insertColumn(at);
        }
        // Needs both the item and the model's column to exist, so it comes after the two
        // insertions.
        Apply(at);
        r = at;
        return true;
      }
      case HDM_DELETEITEM:
        r = Valid(index);
        if (Valid(index)) {
          EndTrack();
          items.erase(items.begin() + index);
          Quiet q(this);
          model->removeColumn(index);
        }
        return true;
      case HDM_GETITEM: {
        auto* out = reinterpret_cast<HDITEM*>(l);
        r = out != nullptr && Valid(index);
        if (!r) return true;
        const HeaderItem& item = items[static_cast<size_t>(index)];
        if (out->mask & HDI_WIDTH) out->cxy = item.width;
        // Text is copied only into a real buffer of positive length; otherwise the call still
        // succeeds for the other fields.
        if ((out->mask & HDI_TEXT) && out->pszText != nullptr && out->cchTextMax > 0)
          CopyOut(item.text, static_cast<WPARAM>(out->cchTextMax), reinterpret_cast<LPARAM>(out->pszText));
        if (out->mask & HDI_FORMAT) out->fmt = item.format;
        if (out->mask & HDI_LPARAM) out->lParam = item.data;
        return true;
      }
      case HDM_SETITEM:
        r = l != 0 && Valid(index);
        if (r) {
          Take(items[static_cast<size_t>(index)], *reinterpret_cast<const HDITEM*>(l));
          Apply(index);
        }
        return true;
      default: return false;
    }
  }
};

void HeaderWidget::mouseReleaseEvent(QMouseEvent* e) {
  // A click handled inside the toolkit's release can make the parent destroy the header. EndTrack
  // does nothing when no divider was dragged.
  HWND self = m_owner->hwnd;
  QHeaderView::mouseReleaseEvent(e);
  if (IsWindow(self)) m_owner->EndTrack();
}

// Runs during static initialisation, so both classes are registered without a call from elsewhere.
const bool g_scrollBarClassesRegistered = [] {
  Register<ScrollBarControl>("ScrollBar");
  Register<HeaderControl>(WC_HEADER);
  return true;
}();

}  // namespace

// Works the bar as a user would and returns false when a user could not: not a bar, a size box,
// hidden or disabled. True means the request was made, even if the parent destroyed the bar over
// it.
bool TriggerScrollBarControl(HWND control, WORD code, int position) {
  auto* c = ControlOf<ScrollBarControl>(control);
  if (c == nullptr || c->bar == nullptr || c->bar->isHidden() || !c->bar->isEnabled()) return false;
  ControlBarWidget* b = c->bar;
  if (code == SB_LINEUP || code == SB_LINEDOWN) {
    // The arrow clicked where it is drawn.
    const QRect arrow = b->PartRect(code == SB_LINEUP ? QStyle::SC_ScrollBarSubLine : QStyle::SC_ScrollBarAddLine);
    if (arrow.isValid() && !arrow.isEmpty()) {
      PressAt(b, arrow.center());
      return true;
    }
  }
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  if (code != SB_THUMBPOSITION && !qt::SliderActionOf(code, action)) return false;
  // Stands in for the mouse button, so SB_ENDSCROLL is held back and sent once below.
  c->pressed = true;
  if (code == SB_THUMBPOSITION) {
    // The same signals as a real drag: the move leads to Action, the letting go to Released. A
    // position equal to the slider's current one raises no move, so the parent is told nothing.
    b->setSliderDown(true);
    b->setSliderPosition(position);
    if (IsWindow(control)) b->setSliderDown(false);
  } else {
    b->triggerAction(action);
  }
  if (!IsWindow(control)) return true;
  c->pressed = false;
  if (c->endPending) {
    c->endPending = false;
    c->Send(SB_ENDSCROLL, 0);
  }
  return true;
}

bool DragHeaderColumn(HWND header, int column, int width) {
  auto* c = ControlOf<HeaderControl>(header);
  if (c == nullptr || !c->Valid(column)) return false;
  // The divider dragged to the width and let go.
  c->header->resizeSection(column, std::max(0, width));
  // No mouse release follows here, so the drag is ended by hand. The resize itself went through
  // Resized, with the parent's right to refuse; an unchanged width raises no signal and no
  // notification.
  if (IsWindow(header)) c->EndTrack();
  return true;
}

}  // namespace platform::ui
