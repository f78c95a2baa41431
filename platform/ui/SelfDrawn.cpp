// Controls whose faces the program draws: owner-drawn buttons (BS_OWNERDRAW: the parent draws
// the face in WM_DRAWITEM), controls whose subclassed procedure answers WM_PAINT (and
// WM_ERASEBKGND) itself, and statics with SS_NOTIFY, whose procedure gets the mouse, the cursor
// question and the capture. And the end of a mouse capture when a modal loop or box starts
// (WM_CANCELMODE).
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <unordered_map>

#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

namespace {

using namespace qt;

// ---- Owner-drawn buttons ----

class OwnerDrawnButton : public QPushButton {
 public:
  OwnerDrawnButton(HWND hwnd, QWidget* parent) : QPushButton(parent), m_hwnd(hwnd) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    HWND parent = GetParent(m_hwnd);
    QPainter painter(this);
    if (parent == nullptr) return;
    HDC dc = GetDC(m_hwnd);
    if (dc == nullptr) return;
    dc->painter = &painter;
    UINT state = 0;
    if (isDown()) state |= ODS_SELECTED;
    if (hasFocus() || GetFocus() == m_hwnd) state |= ODS_FOCUS;
    if (!isEnabled()) state |= ODS_DISABLED;
    // What changed since the last drawing: the pressed look, the focus, else everything.
    UINT action = ODA_DRAWENTIRE;
    if (m_drawn && ((state ^ m_state) & ODS_SELECTED)) action = ODA_SELECT;
    else if (m_drawn && ((state ^ m_state) & ODS_FOCUS)) action = ODA_FOCUS;
    m_drawn = true;
    m_state = state;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(m_hwnd));
    dis.itemID = 0;
    dis.itemAction = action;
    dis.itemState = state;
    dis.hwndItem = m_hwnd;
    dis.hDC = dc;
    dis.rcItem = RECT{0, 0, width(), height()};
    painter.save();
    SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    painter.restore();
    dc->painter = nullptr;
    ReleaseDC(m_hwnd, dc);
  }

 private:
  HWND m_hwnd;
  bool m_drawn = false;
  UINT m_state = 0;
};

// ---- Statics that notify ----

class NotifyingLabel : public QLabel {
 public:
  NotifyingLabel(HWND hwnd, QWidget* parent) : QLabel(parent), m_hwnd(hwnd) { setMouseTracking(true); }

 protected:
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, Down(e->button())); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, Down(e->button()) + 1); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, Down(e->button()) + 2); }
  void mouseMoveEvent(QMouseEvent* e) override {
    HWND target = Target();
    if (target == m_hwnd) {
      // The procedure chooses the cursor (SetCursor); unanswered, the arrow.
      const HWND previous = SetMouseWindow(m_hwnd);
      if (!SendMessage(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) &&
          IsWindow(m_hwnd))
        setCursor(Qt::ArrowCursor);
      SetMouseWindow(previous);
      if (!IsWindow(m_hwnd)) return;
    }
    Mouse(e, WM_MOUSEMOVE);
  }

 private:
  static UINT Down(Qt::MouseButton b) { return MouseDownMessage(b); }
  HWND Target() const {
    HWND capture = GetCapture();
    return capture != nullptr ? capture : m_hwnd;
  }
  void Mouse(QMouseEvent* e, UINT message) {
    e->accept();
    MSG m = MouseMessage(m_hwnd, e, message);
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    SetHeldModifiers(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier);
    const HWND previous = SetMouseWindow(m.hwnd);
    DeliverInput(m);
    SetMouseWindow(previous);
    SetHeldModifiers(false, false, false);
  }

  HWND m_hwnd;
};

// ---- Controls a program draws in its own WM_PAINT ----

// The windows being drawn through their procedure, and whether the control's own procedure was
// reached (the program's procedure left the drawing to it).
std::unordered_map<HWND, bool>& SelfPainting() {
  static auto* map = new std::unordered_map<HWND, bool>;
  return *map;
}

// True when the window's procedure is not its class's: a program subclassed it.
bool IsSubclassed(HWND hwnd) {
  char name[256] = {};
  WNDCLASSA wc{};
  if (GetClassName(hwnd, name, sizeof name) <= 0 || !GetClassInfo(nullptr, name, &wc)) return false;
  return reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)) != wc.lpfnWndProc;
}

class SelfPaintFilter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* w = qobject_cast<QWidget*>(object);
    const QVariant v = object->property(kWindowProperty);
    if (w == nullptr || !v.isValid() || object->property("krvPaintsThroughProc").toBool()) return false;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
    if (!IsWindow(hwnd) || SelfPainting().count(hwnd) != 0 || !IsSubclassed(hwnd)) return false;
    SelfPainting()[hwnd] = false;
    {
      QPainter painter(w);
      const QRect area = static_cast<QPaintEvent*>(event)->rect();
      HDC dc = BeginWindowPaint(hwnd, &painter, area);
      if (dc != nullptr) {
        if (!SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) && IsWindow(hwnd))
          painter.fillRect(area, w->palette().color(QPalette::Window));
        if (IsWindow(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
        EndWindowPaint(dc);
      }
    }
    auto it = SelfPainting().find(hwnd);
    const bool byControl = it == SelfPainting().end() || it->second;
    if (it != SelfPainting().end()) SelfPainting().erase(it);
    return !byControl;  // the control's own drawing follows unless the program drew
  }
};

HWND g_cancelling = nullptr;

void CancelModeForBox() {
  if (!HasApplication() || QThread::currentThread() != QApplication::instance()->thread()) return;
  CancelMode();
}

const bool g_modalStartHooked = [] {
  platform::SetModalStartHook(&CancelModeForBox);
  return true;
}();

}  // namespace

QPushButton* MakeOwnerDrawnButton(HWND hwnd, QWidget* parent) { return new OwnerDrawnButton(hwnd, parent); }

QLabel* MakeStaticLabel(HWND hwnd, DWORD style, QWidget* parent) {
  if (style & SS_NOTIFY) return new NotifyingLabel(hwnd, parent);
  return new QLabel(parent);
}

bool IsNotifyingStatic(HWND hwnd) { return dynamic_cast<NotifyingLabel*>(WidgetOfWindow(hwnd)) != nullptr; }

void WatchSelfPainting(QWidget* widget) {
  static auto* filter = new SelfPaintFilter;
  widget->installEventFilter(filter);
  WatchControlColours(widget);
}

bool NoteControlPaint(HWND hwnd) {
  auto it = SelfPainting().find(hwnd);
  if (it == SelfPainting().end()) return false;
  it->second = true;
  return true;
}

void CancelMode() {
  HWND capture = GetCapture();
  if (capture == nullptr || capture == g_cancelling) return;
  g_cancelling = capture;
  SendMessage(capture, WM_CANCELMODE, 0, 0);
  g_cancelling = nullptr;
  // Whatever the window did, the mouse is the modal loop's from now on.
  if (GetCapture() == capture) ReleaseCapture();
}

}  // namespace platform::ui
