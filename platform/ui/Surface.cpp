// Windows of the program's own classes over the toolkit: each gets a surface that turns the
// toolkit's events into the host platform's messages (WM_PAINT with WM_ERASEBKGND before it,
// mouse buttons, moves and the wheel with WM_SETCURSOR, keys and characters, focus), the
// window's scroll bars (WM_HSCROLL, WM_VSCROLL), cursors and the mouse capture.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <unordered_map>

#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"

namespace platform::ui {

namespace {

using namespace qt;

// ---- Scroll bars ----

struct ScrollState {
  // Indexed by SB_HORZ and SB_VERT like the arrays below. A window's own bar starts with the range
  // 0..100, unlike a scroll bar control, which starts with 0..0.
  SCROLLINFO info[2] = {{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}, {sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}};
  bool shown[2] = {false, false};
  // Keeps a bar with nothing to scroll visible but greyed, where it would otherwise be hidden.
  bool disableNoScroll[2] = {false, false};
  // True while the thumb is dragged: ShowBars then leaves the thumb alone and GetScrollInfo
  // reports the dragged position.
  bool tracking[2] = {false, false};
  bool disabled[2] = {false, false};  // EnableScrollBar
};

std::unordered_map<HWND, ScrollState>& ScrollStates() {
  // Allocated once and never freed, so windows destroyed late in the program's exit still find the
  // map.
  static auto* map = new std::unordered_map<HWND, ScrollState>;
  return *map;
}

// Finds a window's scroll state, or creates it when make is set and the window exists. The pointer
// survives the adding of other windows, since the map does not move its elements, and ends when
// the surface's destructor erases the entry.
ScrollState* StateOf(HWND hwnd, bool make) {
  auto& states = ScrollStates();
  auto it = states.find(hwnd);
  if (it != states.end()) return &it->second;
  if (!make || !IsWindow(hwnd)) return nullptr;
  ScrollState& s = states[hwnd];
  const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  // The style bits decide visibility once, when the entry is made; from then on ShowScrollBar
  // changes it.
  s.shown[SB_HORZ] = (style & WS_HSCROLL) != 0;
  s.shown[SB_VERT] = (style & WS_VSCROLL) != 0;
  return &s;
}

// The largest position that still shows a whole page: range 0..100 with page 25 gives 100 - 24 =
// 76. A page beyond the range gives nMin, so clamping to nMin and this value is well defined.
int MaxPosition(const SCROLLINFO& i) {
  return std::max(i.nMin, i.nMax - std::max(0, static_cast<int>(i.nPage) - 1));
}

// ---- Cursors and capture (UI thread) ----

HWND g_capture = nullptr;
// The cursor last given to SetCursor, kept so that the next call can return it.
HCURSOR g_cursor = nullptr;
HWND g_mouseWindow = nullptr;  // the window whose mouse message is being delivered

// The MK_ keys of a mouse message.
WPARAM Keys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

struct StandardCursor {
  WORD id;
  Qt::CursorShape shape;
};
// A cursor handle is the address of an entry here: LoadCursor hands one out by id and ShapeOf
// recognises it by address. The table therefore has to stay in one place for the whole run.
constexpr StandardCursor kCursors[] = {
    {32512, Qt::ArrowCursor},  {32513, Qt::IBeamCursor},   {32514, Qt::WaitCursor},     {32515, Qt::CrossCursor},
    {32642, Qt::SizeFDiagCursor}, {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor}, {32645, Qt::SizeVerCursor},
    {32646, Qt::SizeAllCursor}, {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor}};

Qt::CursorShape ShapeOf(HCURSOR cursor) {
  for (const StandardCursor& c : kCursors)
    if (cursor == &c) return c.shape;
  // Null and handles from elsewhere show as the arrow.
  return Qt::ArrowCursor;
}

class SurfaceWidget;
SurfaceWidget* SurfaceOf(HWND hwnd);

// The widget behind a window of the program's own class. Toolkit events come in, become MSG
// structures and leave through Deliver, and painting goes through Paint. The widget holds the
// handle, not the window, so code that goes on after a message has to ask IsWindow first.
class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(HWND hwnd, QWidget* parent) : QWidget(parent, parent ? Qt::Widget : Qt::Window), m_hwnd(hwnd) {
    // Without tracking the toolkit reports moves only while a button is down, and WM_MOUSEMOVE and
    // WM_SETCURSOR would be missing in between.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);  // focus comes through SetFocus, as on the host platform
    for (int bar : {SB_HORZ, SB_VERT}) {
      auto* b = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
      b->setFocusPolicy(Qt::NoFocus);
      b->hide();
      QObject::connect(b, &QScrollBar::actionTriggered, b, [this, bar](int action) { Action(bar, action); });
      QObject::connect(b, &QScrollBar::sliderReleased, b, [this, bar] { Released(bar); });
      m_bars[bar] = b;
    }
  }
  // The scroll state ends with the surface, so a later window with the same handle value does not
  // inherit it.
  ~SurfaceWidget() override { ScrollStates().erase(m_hwnd); }

  HWND Hwnd() const { return m_hwnd; }
  QScrollBar* Bar(int bar) const { return m_bars[bar]; }

  // The bars as the window's scroll state says, along the right and bottom edges.
  void ShowBars() {
    const ScrollState* s = StateOf(m_hwnd, false);
    for (int bar : {SB_HORZ, SB_VERT}) {
      QScrollBar* b = m_bars[bar];
      // No scroll state has been made for this window yet, so there is nothing to show. Asking
      // with make unset keeps this function from creating it.
      if (s == nullptr) {
        b->hide();
        continue;
      }
      const SCROLLINFO& i = s->info[bar];
      // More positions than one page holds: range 0..99 with page 100 does not scroll, with page
      // 99 it does. Page 0 counts as one position.
      const bool scrollable = i.nMax - i.nMin + 1 > static_cast<int>(std::max<UINT>(i.nPage, 1)) || (i.nPage == 0 && i.nMax > i.nMin);
      b->blockSignals(true);
      b->setRange(i.nMin, MaxPosition(i));
      b->setPageStep(std::max(1, static_cast<int>(i.nPage)));
      // After the range, because the toolkit clamps the value to it; a thumb being dragged stays
      // under the mouse.
      if (!s->tracking[bar]) b->setValue(i.nPos);
      b->blockSignals(false);
      b->setEnabled(scrollable && !s->disabled[bar]);
      // A bar the program wants shown still hides when nothing scrolls, unless SIF_DISABLENOSCROLL
      // was given; then it stays and the line above has greyed it.
      b->setVisible(s->shown[bar] && (scrollable || s->disableNoScroll[bar]));
    }
    // Last, because the layout depends on which of the two bars are visible now.
    PlaceBars();
  }

  // What the window shows, once something drew on it outside its paint (see ShownImage).
  QImage* Shown() {
    if (m_shown.isNull() || m_shown.size() != size()) {
      // Emptied before render, so that the paintEvent it causes takes the direct way and paints
      // into the new image instead of copying an old one.
      m_shown = QImage();
      m_invalid = QRegion();
      // A surface without area has no image, so callers must expect null.
      if (width() <= 0 || height() <= 0) return nullptr;
      QImage image(size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(palette().color(QPalette::Window));
      render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // its paint, not its children
      m_shown = std::move(image);
    }
    return &m_shown;
  }
  void Invalidate(const QRect& area) {
    // Without a kept image an ordinary paint draws the area anyway, so there is nothing to
    // remember.
    if (!m_shown.isNull()) m_invalid += area.intersected(rect());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!m_shown.isNull() && m_shown.size() != size()) m_shown = QImage();
    if (m_shown.isNull()) {
      // The usual case: nothing was drawn outside the paint, and the window paints straight onto
      // the widget.
      QPainter painter(this);
      Paint(painter, event->rect());
      return;
    }
    // Drawn on outside its paint: the parts made invalid are painted into what it shows.
    if (!m_invalid.isEmpty()) {
      // Taken out before painting, so an area the window invalidates during its own WM_PAINT is
      // kept for the next round.
      const QRegion invalid = std::exchange(m_invalid, QRegion());
      QPainter painter(&m_shown);
      // The window is told the bounding rectangle, which can be larger than the region; the clip
      // protects what was drawn between the invalid parts.
      painter.setClipRegion(invalid);
      Paint(painter, invalid.boundingRect());
    }
    QPainter painter(this);
    painter.drawImage(event->rect(), m_shown, event->rect());
  }
  void resizeEvent(QResizeEvent*) override {
    m_shown = QImage();  // painted afresh at the new size
    PlaceBars();
    FollowSystemPlace(m_hwnd, this);
  }
  void moveEvent(QMoveEvent*) override { FollowSystemPlace(m_hwnd, this); }
  // The image is dropped with the hiding, and the window paints afresh when it is shown again.
  void hideEvent(QHideEvent*) override { m_shown = QImage(); }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the window decides: WM_CLOSE destroys it by default
    // A disabled window, such as one behind a modal dialog, gets no WM_CLOSE.
    if (UserMayClose(m_hwnd)) SendMessage(m_hwnd, WM_CLOSE, 0, 0);
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, Down(e->button())); }
  // The messages of a button are numbered in a row: down, up (+1), double click (+2).
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, Down(e->button()) + 1); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, Down(e->button()) + 2); }
  void mouseMoveEvent(QMouseEvent* e) override {
    HWND target = Target();
    // Set before WM_SETCURSOR, so that a SetCursor call in the handler acts on this window.
    g_mouseWindow = target;
    // The cursor question is skipped while another window has the capture. A nonzero answer means
    // the procedure chose the cursor; otherwise the class's cursor is used.
    if (target == m_hwnd &&
        !SendMessage(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE))) {
      char name[256] = {};
      WNDCLASSA wc{};
      const bool found = GetClassName(m_hwnd, name, sizeof name) > 0 && GetClassInfo(nullptr, name, &wc);
      setCursor(ShapeOf(found ? wc.hCursor : nullptr));
    }
    Mouse(e, WM_MOUSEMOVE);
  }
  void wheelEvent(QWheelEvent* e) override {
    const QPoint global = e->globalPosition().toPoint();
    MSG m{};
    m.hwnd = Target();
    m.message = WM_MOUSEWHEEL;
    // The high word is the signed wheel turn: -120 passes through SHORT and becomes 65416, which
    // the receiver reads back as -120.
    m.wParam = MAKEWPARAM(static_cast<WORD>(Keys(e->buttons(), e->modifiers())), static_cast<WORD>(static_cast<SHORT>(e->angleDelta().y())));
    // The wheel carries screen coordinates, unlike the other mouse messages, whose position is
    // relative to the window.
    m.lParam = MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y()));
    Deliver(m, e->modifiers());
  }
  void keyPressEvent(QKeyEvent* e) override {
    MSG m{};
    m.hwnd = m_hwnd;
    // Alt and the keys pressed while it is held are system keys, as are the characters they type.
    const bool alt = (e->modifiers() & Qt::AltModifier) != 0 || e->key() == Qt::Key_Alt;
    // A key without a virtual key code sends no key message, but the characters it typed still
    // follow below.
    if (const WORD vk = VirtualKey(e->key())) {
      m.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
      m.wParam = vk;
      m.lParam = alt ? kAltContext | 1 : 1;
      // True means the delivery already dealt with the key's characters, so they must not be sent
      // a second time.
      if (Deliver(m, e->modifiers())) return;
    }
    // The key may have destroyed the window, and this widget with it: only m's copy is read.
    if (!IsWindow(m.hwnd)) return;
    for (const QChar c : e->text()) {
      // Alt combinations produce system characters for printable text only.
      if (alt && !c.isPrint()) continue;
      // One message for each UTF-16 unit; a character outside the basic plane arrives as two.
      m.message = alt ? kSysChar : WM_CHAR;
      m.wParam = c.unicode();
      m.lParam = alt ? kAltContext | 1 : 1;
      Deliver(m, e->modifiers());
    }
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (const WORD vk = VirtualKey(e->key())) {
      MSG m{};
      m.hwnd = m_hwnd;
      const bool alt = (e->modifiers() & Qt::AltModifier) != 0 || e->key() == Qt::Key_Alt;
      m.message = alt ? WM_SYSKEYUP : WM_KEYUP;
      m.wParam = vk;
      // The lParam of a key going up: repeat count 1, with bits 30 and 31 saying that it was down
      // and is now released.
      m.lParam = static_cast<LPARAM>(0xC0000001u) | (alt ? kAltContext : 0);
      Deliver(m, e->modifiers());
    }
  }

 private:
  // WM_ERASEBKGND (unanswered: the class's background brush), then WM_PAINT.
  void Paint(QPainter& painter, const QRect& area) {
    HDC dc = BeginWindowPaint(m_hwnd, &painter, area);
    if (dc == nullptr) return;
    // Zero means the procedure did not erase, so the whole client area is filled with the class's
    // brush. A class without a brush keeps the background the toolkit put there.
    if (!SendMessage(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
      char name[256] = {};
      WNDCLASSA wc{};
      if (GetClassName(m_hwnd, name, sizeof name) > 0 && GetClassInfo(nullptr, name, &wc) && wc.hbrBackground != nullptr) {
        RECT r{0, 0, width(), height()};
        FillRect(dc, &r, wc.hbrBackground);
      }
    }
    SendMessage(m_hwnd, WM_PAINT, 0, 0);
    EndWindowPaint(dc);
  }

  static UINT Down(Qt::MouseButton b) { return MouseDownMessage(b); }
  // The window with the mouse capture, else this one.
  HWND Target() const { return g_capture != nullptr && IsWindow(g_capture) ? g_capture : m_hwnd; }

  void Mouse(QMouseEvent* e, UINT message) {
    MSG m = MouseMessage(m_hwnd, e, message);
    Deliver(m, e->modifiers());
  }

  // Static and fed from the message's own copy of the handle, so it can finish after the handler
  // destroyed the window and this widget.
  static bool Deliver(MSG& m, Qt::KeyboardModifiers modifiers) {
    SetHeldModifiers(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier);
    // Mouse messages alone set this, so a SetCursor during a key message falls back to the capture
    // window. It is cleared again once the message is delivered.
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) g_mouseWindow = m.hwnd;
    const bool translated = DeliverInput(m);
    SetHeldModifiers(false, false, false);
    g_mouseWindow = nullptr;
    return translated;
  }

  // Each bar gives way to the other, leaving the corner free. In a 200 by 100 window with bars of
  // 17, both visible, the horizontal one is 183 wide at y 83 and the vertical one 83 high at x
  // 183.
  void PlaceBars() {
    const int size = GetSystemMetrics(SM_CXVSCROLL);
    const bool h = m_bars[SB_HORZ]->isVisible(), v = m_bars[SB_VERT]->isVisible();
    m_bars[SB_HORZ]->setGeometry(0, height() - size, width() - (v ? size : 0), size);
    m_bars[SB_VERT]->setGeometry(width() - size, 0, size, height() - (h ? size : 0));
  }

  // The user worked a bar: the window is told; the bar shows the position the window sets.
  void Action(int bar, int action) {
    ScrollState* s = StateOf(m_hwnd, true);
    if (s == nullptr) return;
    WORD code = SB_ENDSCROLL;
    if (!qt::ScrollCodeOf(action, code)) return;
    const UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    if (code == SB_THUMBTRACK) {
      s->tracking[bar] = true;
      // The full position is kept for SIF_TRACKPOS, as the message has room for 16 bits only. No
      // SB_ENDSCROLL here: the drag goes on until Released.
      s->info[bar].nTrackPos = m_bars[bar]->sliderPosition();
      SendMessage(m_hwnd, message, MAKEWPARAM(code, static_cast<WORD>(s->info[bar].nTrackPos)), 0);
      return;
    }
    SendMessage(m_hwnd, message, MAKEWPARAM(code, 0), 0);
    // The first message may have destroyed the window, so the closing one is sent only if it still
    // exists.
    if (IsWindow(m_hwnd)) SendMessage(m_hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    Resync();
  }

  void Released(int bar) {
    ScrollState* s = StateOf(m_hwnd, true);
    if (s == nullptr) return;
    // Cleared first, so that the position the window sets in answer moves the thumb.
    s->tracking[bar] = false;
    const UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    SendMessage(m_hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->info[bar].nTrackPos)), 0);
    if (IsWindow(m_hwnd)) SendMessage(m_hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    Resync();
  }

  // After the toolkit moved the bar itself, it goes back to what the window set.
  void Resync() {
    HWND hwnd = m_hwnd;
    // Queued, so the toolkit has finished its own move before the bar is corrected. The surface is
    // looked up again by handle because the window may be gone by then.
    QMetaObject::invokeMethod(this, [hwnd] {
      if (SurfaceWidget* s = SurfaceOf(hwnd)) s->ShowBars();
    }, Qt::QueuedConnection);
  }

  HWND m_hwnd;
  QScrollBar* m_bars[2] = {nullptr, nullptr};
  QImage m_shown;     // null until drawn on outside the paint
  QRegion m_invalid;  // the parts of m_shown to paint again
};

SurfaceWidget* SurfaceOf(HWND hwnd) { return dynamic_cast<SurfaceWidget*>(WidgetOfWindow(hwnd)); }

// A window of the program's own class: its surface, and its procedure after the surface's.
struct Hosted : Control {
  // The window's procedure from before ControlProc took its place; Fallback passes the messages on
  // to it.
  WNDPROC original = nullptr;
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    widget = new SurfaceWidget(hwnd, parent);
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, QColor(ToRgb(GetSysColor(COLOR_BTNFACE))));
    widget->setPalette(p);
  }
  void Created() override {
    if (auto* s = dynamic_cast<SurfaceWidget*>(widget)) s->ShowBars();
  }
  // A top-level window with a caption and no sizing border (WS_THICKFRAME) keeps the size the
  // program gives it: the window manager is told so and offers neither resizing nor maximising.
  bool FixedSize() const {
    // WS_CAPTION consists of two bits, so both are compared; testing for nonzero would accept a
    // window with just a border.
    const auto s = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    return !(s & WS_CHILD) && (s & WS_CAPTION) == WS_CAPTION && !(s & WS_THICKFRAME) &&
           QGuiApplication::platformName() != QLatin1String("offscreen");
  }
  void Place() override {
    const bool fixed = FixedSize();
    if (fixed) {
      // Limits from an earlier setFixedSize would hold the widget at its old size, so they are
      // lifted, the new place is applied, and the new size is fixed again.
      widget->setMinimumSize(0, 0);
      widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    Control::Place();
    if (fixed) widget->setFixedSize(widget->size());
  }
  void Showing() override {
    if (FixedSize()) widget->setFixedSize(widget->size());
  }
  LRESULT Fallback(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The last message a window receives: a capture it still holds is dropped before the handle
    // becomes invalid.
    if (message == WM_NCDESTROY && g_capture == hwnd) g_capture = nullptr;
    return CallWindowProc(original, hwnd, message, wParam, lParam);
  }
};

// Called when a window is created. It gives a surface to children whose parent has a widget and to
// top-level windows with a caption or popup style, on the toolkit's thread only; other windows
// work on without one.
void GiveSurface(HWND hwnd, const CREATESTRUCTA& cs) {
  if (Controls().count(hwnd) != 0) return;  // a control draws itself
  QWidget* parent = nullptr;
  if (cs.style & WS_CHILD) {
    if (!HasApplication() || QThread::currentThread() != QApplication::instance()->thread()) return;
    parent = WidgetOfWindow(GetParent(hwnd));
    if (parent == nullptr) return;
  } else {
    // Top-level windows with a caption or popups; hidden helper windows stay without a surface.
    if (!(cs.style & (WS_CAPTION | WS_POPUP))) return;
    // Must come before the thread check, which needs an application object to ask.
    EnsureApplication();
    if (QThread::currentThread() != QApplication::instance()->thread()) return;
  }
  auto* c = new Hosted;
  c->hwnd = hwnd;
  c->style = static_cast<DWORD>(cs.style);
  // Saved before the procedure is replaced at the end; read any later it would be ControlProc
  // itself, and Fallback would call back into it.
  c->original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
  Controls()[hwnd] = c;
  c->Create(cs, parent);
  // Lets code that has just the widget find its window; the paint filter for self-drawn controls
  // reads this property.
  c->widget->setProperty(kWindowProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(hwnd)));
  c->widget->setEnabled(!(cs.style & WS_DISABLED));
  c->widget->setWindowTitle(Q(cs.lpszName ? cs.lpszName : ""));
  // The last step: from here on messages reach the record, so its widget and the saved procedure
  // have to be in place.
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc<Hosted>));
}

const bool g_hookInstalled = [] {
  platform::SetWindowCreationHook(&GiveSurface);
  return true;
}();

}  // namespace

QWidget* MakeSurface(HWND hwnd, QWidget* parent) { return new SurfaceWidget(hwnd, parent); }

namespace {
// True while FollowSystemPlace runs. The SetWindowPos in it can resize the widget, whose event
// would otherwise lead straight back there.
bool g_followingSystemPlace = false;
}  // namespace

bool UserMayClose(HWND hwnd) { return IsWindow(hwnd) && IsWindowEnabled(hwnd); }

// Carries a move or resize made by the system over to the window's own record. Children, hidden
// and minimised windows are left out, as their widget's place is not one the user gave.
void FollowSystemPlace(HWND hwnd, QWidget* widget) {
  if (g_followingSystemPlace || !widget->isWindow() || !widget->isVisible() || widget->isMinimized() ||
      !IsWindow(hwnd) || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) || IsIconic(hwnd))
    return;
  const QRect now = widget->geometry();
  const bool was = std::exchange(g_followingSystemPlace, true);
  platform::NoteWindowPlaced(hwnd, now.x(), now.y());
  RECT r{};
  // The window is tested again because recording the place may run its code. The size is set only
  // when it differs, and SWP_NOMOVE leaves the position just recorded.
  if (IsWindow(hwnd) && GetWindowRect(hwnd, &r) &&
      (now.width() != r.right - r.left || now.height() != r.bottom - r.top))
    SetWindowPos(hwnd, nullptr, 0, 0, now.width(), now.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  g_followingSystemPlace = was;
}

UINT MouseDownMessage(Qt::MouseButton button) {
  // Buttons other than right and middle count as left.
  return button == Qt::RightButton ? WM_RBUTTONDOWN : button == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
}

// The window a mouse button last went down over, before the capture took the message.
HWND g_pressedWindow = nullptr;

HWND WindowUnderMouse() { return IsWindow(g_pressedWindow) ? g_pressedWindow : nullptr; }

MSG MouseMessage(HWND hwnd, const QMouseEvent* event, UINT message) {
  MSG m{};
  // Recorded before the capture redirects the message, which is how WindowUnderMouse can name the
  // window really pressed. Moves and releases leave it alone.
  if (event->type() == QEvent::MouseButtonPress) g_pressedWindow = hwnd;
  m.hwnd = g_capture != nullptr && IsWindow(g_capture) ? g_capture : hwnd;
  QPoint at = event->position().toPoint();
  if (m.hwnd != hwnd) {
    // The event's position is relative to the widget it hit, so it goes by way of the screen to
    // the capturing window. If that window has no widget, the position stays as it was.
    if (QWidget* w = WidgetOfWindow(m.hwnd)) at = w->mapFromGlobal(event->globalPosition().toPoint());
  }
  m.message = message;
  m.wParam = Keys(event->buttons(), event->modifiers());
  // With a capture the mouse can be left of or above the window: -5 is stored as 65531 and reads
  // back as -5 from a signed word.
  m.lParam = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(at.x())), static_cast<WORD>(static_cast<SHORT>(at.y())));
  return m;
}

// Returns the previous window so that the caller can put it back after a nested delivery.
HWND SetMouseWindow(HWND hwnd) {
  const HWND previous = g_mouseWindow;
  g_mouseWindow = hwnd;
  return previous;
}

// Null off the toolkit's thread, for a window without a surface and for one without area. The
// pointer is to the surface's own image, which a resize or hide empties.
QImage* ShownImage(HWND hwnd) {
  if (!HasApplication() || QThread::currentThread() != QApplication::instance()->thread()) return nullptr;
  SurfaceWidget* s = SurfaceOf(hwnd);
  return s != nullptr ? s->Shown() : nullptr;
}

void ShowDrawn(HWND hwnd) {
  // Asks for a repaint, which copies the kept image to the screen.
  if (SurfaceWidget* s = SurfaceOf(hwnd)) s->update();
}

void InvalidateShown(HWND hwnd, const RECT* rect) {
  SurfaceWidget* s = SurfaceOf(hwnd);
  if (s == nullptr) return;
  // A null rectangle stands for the whole surface. This only marks the area; the painting happens
  // at the next paint event.
  s->Invalidate(rect != nullptr ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : s->rect());
}

WORD VirtualKey(int key) {
  // Letters and digits have the same codes on both sides, so the value passes through.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<WORD>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Shift with Tab arrives from the toolkit as a key of its own, though the program expects
    // VK_TAB with Shift held.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The reverse of VirtualKey, found by trying it on a list. Where two toolkit keys share a code the
// list names one, so VK_RETURN gives the main Return key and VK_TAB the plain Tab. Unknown codes
// give 0.
int QtKey(WPARAM vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  for (int key : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp,
                  Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down,
                  Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt})
    if (VirtualKey(key) == vk) return key;
  return 0;
}

bool TriggerScrollBar(HWND hwnd, int bar, WORD code, int position) {
  if (bar == SB_CTL) return TriggerScrollBarControl(hwnd, code, position);
  SurfaceWidget* s = SurfaceOf(hwnd);
  if (s == nullptr || (bar != SB_HORZ && bar != SB_VERT) || s->Bar(bar)->isHidden() || !s->Bar(bar)->isEnabled())
    return false;
  QScrollBar* b = s->Bar(bar);
  if (code == SB_THUMBPOSITION) {
    // The thumb dragged to the position and let go.
    b->setSliderDown(true);
    // Moving a slider that is held down raises the action of a drag, and letting go raises
    // sliderReleased, so the window hears the same messages as from a real mouse.
    b->setSliderPosition(position);
    b->setSliderDown(false);
    return true;
  }
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  if (!qt::SliderActionOf(code, action)) return false;
  b->triggerAction(action);
  return true;
}

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, modifiers);
  // Delivered before the call returns, so the window may be gone afterwards and callers test it
  // between events.
  QApplication::sendEvent(w, &event);
}

// A window the test driver's mouse works: a surface, a drag list, or a static with SS_NOTIFY.
QWidget* MouseTargetOf(HWND hwnd) {
  if (QWidget* s = SurfaceOf(hwnd)) return s;
  if (QWidget* v = DragListMouseWidget(hwnd)) return v;
  return IsNotifyingStatic(hwnd) ? WidgetOfWindow(hwnd) : nullptr;
}

Qt::KeyboardModifiers ModifiersOf(UINT keys) {
  Qt::KeyboardModifiers m;
  if (keys & MK_SHIFT) m |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) m |= Qt::ControlModifier;
  return m;
}

}  // namespace

// The position is relative to the window. A double click is the full sequence of press, release,
// double click and release, cut short if a handler destroys the window. False means only that
// there was no widget to click.
bool MouseClick(HWND hwnd, POINT at, UINT keys, bool right, bool twice) {
  QWidget* w = MouseTargetOf(hwnd);
  if (w == nullptr) return false;
  const Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
  const QPoint p(at.x, at.y);
  const Qt::KeyboardModifiers m = ModifiersOf(keys);
  SendMouse(w, QEvent::MouseButtonPress, p, b, b, m);
  if (IsWindow(hwnd)) SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
  if (twice && IsWindow(hwnd)) {
    SendMouse(w, QEvent::MouseButtonDblClick, p, b, b, m);
    if (IsWindow(hwnd)) SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
  }
  return true;
}

bool MouseDrag(HWND hwnd, POINT from, POINT to) {
  QWidget* w = MouseTargetOf(hwnd);
  if (w == nullptr) return false;
  SendMouse(w, QEvent::MouseButtonPress, QPoint(from.x, from.y), Qt::LeftButton, Qt::LeftButton, {});
  // One move straight to the end point. A move is caused by no button, while the left one is
  // reported as held.
  if (IsWindow(hwnd)) SendMouse(w, QEvent::MouseMove, QPoint(to.x, to.y), Qt::NoButton, Qt::LeftButton, {});
  if (IsWindow(hwnd)) SendMouse(w, QEvent::MouseButtonRelease, QPoint(to.x, to.y), Qt::LeftButton, Qt::NoButton, {});
  return true;
}

bool MouseWheel(HWND hwnd, POINT at, int delta) {
  QWidget* w = SurfaceOf(hwnd);
  if (w == nullptr) return false;
  const QPointF p(at.x, at.y);
  QWheelEvent event(p, QPointF(w->mapToGlobal(QPoint(at.x, at.y))), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
  return true;
}

bool KeyStroke(HWND hwnd, WPARAM virtualKey, bool shift, bool control) {
  QWidget* w = WidgetOfWindow(hwnd);
  const int key = QtKey(virtualKey);
  if (w == nullptr || key == 0) return false;
  Qt::KeyboardModifiers m;
  if (shift) m |= Qt::ShiftModifier;
  if (control) m |= Qt::ControlModifier;
  QString text;
  // With Control held no text goes along, so the press makes a key message without characters.
  if (!control) {
    // The virtual key of a letter is its capital, and 32 more is the small letter: 65 (A) becomes
    // 97 (a).
    if (virtualKey >= 'A' && virtualKey <= 'Z') text = QChar(static_cast<char16_t>(shift ? virtualKey : virtualKey + 32));
    else if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE) text = QChar(static_cast<char16_t>(virtualKey));
    else if (virtualKey == VK_RETURN) text = "\r";
    else if (virtualKey == VK_BACK) text = "\b";
    else if (virtualKey == VK_ESCAPE) text = QChar(27);
  }
  QKeyEvent press(QEvent::KeyPress, key, m, text);
  QApplication::sendEvent(w, &press);
  // The press may have destroyed the window; the stroke still counts as done.
  if (!IsWindow(hwnd)) return true;
  QKeyEvent release(QEvent::KeyRelease, key, m, text);
  QApplication::sendEvent(w, &release);
  return true;
}

bool ScrollBarAction(HWND hwnd, int bar, WORD code, int position) {
  const bool done = TriggerScrollBar(hwnd, bar, code, position);
  if (done) PumpToolkit(0);  // the bar goes back to the window's position
  return done;
}

COLORREF WindowPixel(HWND hwnd, POINT at) {
  QWidget* w = WidgetOfWindow(hwnd);
  if (w == nullptr) return CLR_INVALID;
  // Brings the views up to date before the picture is taken.
  SyncViews();
  const QImage image = w->grab().toImage();
  // A point outside the picture gives CLR_INVALID, as does a window without a widget.
  if (!image.rect().contains(at.x, at.y)) return CLR_INVALID;
  return FromRgb(image.pixel(at.x, at.y));
}

}  // namespace platform::ui

using namespace platform::ui;

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  // Cursors of a program's own module are not found here; only the standard ones exist.
  if (instance != nullptr) return nullptr;
  // The name is a number in pointer form. The loop also checks that nothing stands above the low
  // 16 bits, so a pointer to a real name cannot match by its low half.
  const auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  for (const StandardCursor& c : kCursors)
    if (c.id == id && reinterpret_cast<uintptr_t>(name) >> 16 == 0) return const_cast<StandardCursor*>(&c);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_cursor;
  g_cursor = cursor;
  // The window whose mouse message is being handled comes first, then the capturing one. With
  // neither, the cursor is remembered but no widget changes.
  HWND over = g_mouseWindow != nullptr ? g_mouseWindow : g_capture;
  if (QWidget* w = WidgetOfWindow(over)) {
    // A null cursor hides the pointer, which is not the same as the arrow that ShapeOf gives for
    // null.
    if (cursor == nullptr) w->setCursor(Qt::BlankCursor);
    else w->setCursor(ShapeOf(cursor));
  }
  return previous;
}

HCURSOR GetCursor() { return g_cursor; }

HWND SetCapture(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  HWND previous = g_capture;
  // Changed before the old window is told, so GetCapture in its handler already names the new one.
  // Capturing again for the same window sends nothing, and an invalid handle leaves the capture as
  // it was.
  g_capture = hwnd;
  if (previous != nullptr && previous != hwnd && IsWindow(previous))
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = g_capture;
  // Cleared before the message, so a handler that releases the capture again finds none and does
  // not loop.
  g_capture = nullptr;
  if (previous != nullptr && IsWindow(previous)) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  // Forgets a window destroyed while it had the capture, so callers do not get a dead handle.
  if (g_capture != nullptr && !IsWindow(g_capture)) g_capture = nullptr;
  return g_capture;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (bar == SB_CTL)
    return info == nullptr ? 0 : static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw), reinterpret_cast<LPARAM>(info)));
  ScrollState* s = StateOf(hwnd, true);
  if (s == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  SCROLLINFO& i = s->info[bar];
  if (info->fMask & SIF_RANGE) {
    i.nMin = info->nMin;
    i.nMax = std::max(info->nMin, info->nMax);
  }
  // Counted against the range stored just above: for 0..9 a page of 50 becomes 10.
  if (info->fMask & SIF_PAGE) i.nPage = std::min<UINT>(info->nPage, static_cast<UINT>(i.nMax - i.nMin + 1));
  if (info->fMask & SIF_POS) i.nPos = info->nPos;
  // Needed whichever field changed: position 90 in 0..100 moves to 51 when the page becomes 50.
  // This clamped value is also what the function returns.
  i.nPos = std::clamp(i.nPos, i.nMin, MaxPosition(i));
  // Follows each call, so a call without the flag turns it off again.
  s->disableNoScroll[bar] = (info->fMask & SIF_DISABLENOSCROLL) != 0;
  (void)redraw;  // the bar is always drawn again
  if (SurfaceWidget* w = SurfaceOf(hwnd)) w->ShowBars();
  return i.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (bar == SB_CTL) return info != nullptr && SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
  // Creates the state when there is none yet, so a window that never set its bars reports the
  // starting range 0..100.
  const ScrollState* s = StateOf(hwnd, true);
  if (s == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const SCROLLINFO& i = s->info[bar];
  if (info->fMask & SIF_RANGE) {
    info->nMin = i.nMin;
    info->nMax = i.nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = i.nPage;
  if (info->fMask & SIF_POS) info->nPos = i.nPos;
  // Outside a drag the track position is simply the current one.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->tracking[bar] ? i.nTrackPos : i.nPos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw) {
  // Read before the change, since SetScrollInfo returns the new position and not the old one.
  const int previous = GetScrollPos(hwnd, bar);
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, position, 0};
  SetScrollInfo(hwnd, bar, &info, redraw);
  return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  // Zero also stands for failure, so a caller cannot tell it from a bar at position 0.
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw) {
  SCROLLINFO info{sizeof info, SIF_RANGE, minimum, maximum, 0, 0, 0};
  return SetScrollInfo(hwnd, bar, &info, redraw) >= minimum;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum) {
  SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
  // Either pointer may be null when the caller wants one bound.
  if (minimum) *minimum = info.nMin;
  if (maximum) *maximum = info.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) {
    if (!IsWindow(hwnd)) return FALSE;
    // For SB_CTL the handle is the scroll bar control itself, so the window as a whole is shown or
    // hidden.
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  ScrollState* s = StateOf(hwnd, true);
  if (s == nullptr) return FALSE;
  // Records the program's wish; ShowBars still hides a bar with nothing to scroll unless
  // SIF_DISABLENOSCROLL was given.
  for (int b : {SB_HORZ, SB_VERT})
    if (bar == b || bar == SB_BOTH) s->shown[b] = show != FALSE;
  if (SurfaceWidget* w = SurfaceOf(hwnd)) w->ShowBars();
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == static_cast<UINT>(SB_CTL)) return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  // A window's own bar: disabled only as a whole (both arrows).
  ScrollState* s = StateOf(hwnd, true);
  if (s == nullptr) return FALSE;
  BOOL changed = FALSE;
  for (int b : {SB_HORZ, SB_VERT}) {
    if (static_cast<int>(bar) != b && bar != static_cast<UINT>(SB_BOTH)) continue;
    // Both bits are required: ESB_DISABLE_UP alone leaves the bar enabled.
    const bool disabled = (arrows & ESB_DISABLE_BOTH) == ESB_DISABLE_BOTH;
    // With SB_BOTH one changed bar is enough for the answer TRUE; repeating the same call gives
    // FALSE.
    if (s->disabled[b] != disabled) changed = TRUE;
    s->disabled[b] = disabled;
  }
  if (SurfaceWidget* w = SurfaceOf(hwnd)) w->ShowBars();
  return changed;
}
