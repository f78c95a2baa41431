// The test driver's user input: mouse buttons, keys and the window manager's close handed to the
// toolkit as its window system's events, so that they take the user's path through the layer
// (the widget under the pointer or with the focus, focus changes, context menus, popups, the
// layer's key routing into the dialog manager).
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include "platform/ui/ControlBase.h"
#include "platform/ui/TestDriver.h"

// The toolkit's own entry for synthesised window-system input (exported by QtGui for its test
// library): delivered at once, as the platform's events are.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace platform::ui {

namespace {

// The events' clock: each input a step later; after a click the double-click interval has passed.
int g_inputTime = 100000;

int NextTime(int step = 1) { return g_inputTime += step; }

// The toolkit window a user sees the widget in; null while it is not shown.
QWindow* ShownWindowOf(QWidget* widget) {
  if (widget == nullptr || !widget->isVisible()) return nullptr;
  QWidget* top = widget->window();
  return top->windowHandle();
}

}  // namespace

bool UserClick(HWND hwnd, POINT at, bool right, bool twice, UINT keys) {
  QPointer<QWidget> w = WidgetOfWindow(hwnd);
  QWindow* window = ShownWindowOf(w);
  if (window == nullptr) return false;
  QPointer<QWindow> guard = window;
  const QPointF local = QPointF(w->mapTo(w->window(), QPoint(at.x, at.y)));
  const QPointF global = QPointF(w->mapToGlobal(QPoint(at.x, at.y)));
  const Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
  Qt::KeyboardModifiers m;
  if (keys & MK_SHIFT) m |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) m |= Qt::ControlModifier;
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  NextTime(interval + 1);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, m, NextTime());
  for (int i = 0; i < (twice ? 2 : 1) && guard; ++i) {
    qt_handleMouseEvent(guard, local, global, b, b, QEvent::MouseButtonPress, m, NextTime());
    if (!guard) break;
    qt_handleMouseEvent(guard, local, global, Qt::NoButton, b, QEvent::MouseButtonRelease, m, NextTime());
  }
  NextTime(interval + 1);
  return true;
}

namespace {

// A toolkit window and its points for a client point of a shown window.
struct UserPoint {
  QPointer<QWindow> window;
  QPointF local, global;
};

bool UserPointOf(HWND hwnd, POINT at, UserPoint& point) {
  QWidget* w = WidgetOfWindow(hwnd);
  QWindow* window = ShownWindowOf(w);
  if (window == nullptr) return false;
  point.window = window;
  point.local = QPointF(w->mapTo(w->window(), QPoint(at.x, at.y)));
  point.global = QPointF(w->mapToGlobal(QPoint(at.x, at.y)));
  return true;
}

}  // namespace

bool UserDrag(HWND hwnd, POINT from, POINT to, bool letGo) {
  UserPoint start, end;
  if (!UserPointOf(hwnd, from, start) || !UserPointOf(hwnd, to, end)) return false;
  qt_handleMouseEvent(start.window, start.local, start.global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, {},
                      NextTime());
  if (!start.window) return true;
  qt_handleMouseEvent(start.window, start.local, start.global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                      {}, NextTime());
  if (!end.window) return true;
  qt_handleMouseEvent(end.window, end.local, end.global, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove, {},
                      NextTime());
  if (letGo && end.window)
    qt_handleMouseEvent(end.window, end.local, end.global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                        NextTime());
  return true;
}

bool UserRelease(HWND hwnd, POINT at) {
  UserPoint point;
  if (!UserPointOf(hwnd, at, point)) return false;
  qt_handleMouseEvent(point.window, point.local, point.global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                      {}, NextTime());
  return true;
}

bool UserKey(HWND hwnd, WPARAM virtualKey, bool shift, bool control) {
  QWidget* w = WidgetOfWindow(hwnd);
  QWindow* window = ShownWindowOf(w);
  int key = QtKey(virtualKey);
  if (window == nullptr || key == 0) return false;
  // An open popup (a menu) has the keyboard, as the window system gives it.
  if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && popup->windowHandle() != nullptr)
    window = popup->windowHandle();
  Qt::KeyboardModifiers m;
  if (shift) m |= Qt::ShiftModifier;
  if (control) m |= Qt::ControlModifier;
  if (key == Qt::Key_Tab && shift) key = Qt::Key_Backtab;
  QString text;
  if (!control) {
    if (virtualKey >= 'A' && virtualKey <= 'Z')
      text = QChar(static_cast<char16_t>(shift ? virtualKey : virtualKey + 32));
    else if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE)
      text = QChar(static_cast<char16_t>(virtualKey));
    else if (virtualKey == VK_RETURN)
      text = "\r";
    else if (virtualKey == VK_TAB)
      text = "\t";
    else if (virtualKey == VK_BACK)
      text = "\b";
    else if (virtualKey == VK_ESCAPE)
      text = QChar(27);
  }
  QPointer<QWindow> guard = window;
  qt_handleKeyEvent(window, QEvent::KeyPress, key, m, text, false, 1);
  if (guard) qt_handleKeyEvent(guard, QEvent::KeyRelease, key, m, text, false, 1);
  return true;
}

bool UserAltKey(HWND hwnd, WPARAM virtualKey) {
  QWidget* w = WidgetOfWindow(hwnd);
  QWindow* window = ShownWindowOf(w);
  const int key = virtualKey == VK_MENU ? 0 : QtKey(virtualKey);
  if (window == nullptr || (virtualKey != VK_MENU && key == 0)) return false;
  if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && popup->windowHandle() != nullptr)
    window = popup->windowHandle();
  // As the window system reports them: Alt's own press before it is held, its release while it
  // is; the key between them with Alt held and the character it stands for as its text.
  QPointer<QWindow> guard = window;
  qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, QString(), false, 1);
  if (key != 0) {
    QString text;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
      text = QChar(static_cast<char16_t>(virtualKey + 32));
    else if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE)
      text = QChar(static_cast<char16_t>(virtualKey));
    if (guard) qt_handleKeyEvent(guard, QEvent::KeyPress, key, Qt::AltModifier, text, false, 1);
    if (guard) qt_handleKeyEvent(guard, QEvent::KeyRelease, key, Qt::AltModifier, text, false, 1);
  }
  if (guard) qt_handleKeyEvent(guard, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, QString(), false, 1);
  return true;
}

bool UserClose(HWND hwnd) {
  QWidget* w = WidgetOfWindow(hwnd);
  QWindow* window = ShownWindowOf(w);
  if (window == nullptr) return false;
  // What the toolkit makes of the window manager's close request: the close event to the window.
  QCloseEvent event;
  QCoreApplication::sendEvent(window, &event);
  return true;
}

bool UserActivate(HWND hwnd) {
  QWidget* w = WidgetOfWindow(hwnd);
  if (ShownWindowOf(w) == nullptr) return false;
  w->window()->activateWindow();
  QWindow* window = w->window()->windowHandle();
  PumpToolkit(0);
  return QGuiApplication::focusWindow() == window;
}

}  // namespace platform::ui
