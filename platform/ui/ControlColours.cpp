// Control colours: before a static, edit, list box or button paints, its parent is asked
// (WM_CTLCOLORSTATIC, EDIT, LISTBOX, BTN with a context on the control and the control). The text
// colour set on the context and the colour of the brush answered become the control's; a null
// brush, or the system's colours, leave the toolkit's own.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui {

namespace {

using namespace qt;

constexpr const char* kColoursBase = "krvColoursBase";  // the palette before any colours were given
constexpr const char* kColoursFill = "krvColoursFill";  // whether the widget filled its background
constexpr const char* kColoursKey = "krvColoursKey";    // the colours given last

bool IsFieldKind(UINT kind) { return kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX; }

// The message a control's widget asks its colours with; 0 for widgets that ask none. Check boxes,
// radio buttons, group boxes and read-only or disabled edits ask as statics do.
UINT ColourMessageOf(QWidget* w, HWND hwnd) {
  if (qobject_cast<QLabel*>(w) != nullptr) return WM_CTLCOLORSTATIC;
  if (qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QPlainTextEdit*>(w) != nullptr) {
    const bool readOnly = (GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY) != 0;
    return readOnly || !IsWindowEnabled(hwnd) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  }
  if (qobject_cast<QListWidget*>(w) != nullptr) return WM_CTLCOLORLISTBOX;
  if (qobject_cast<QPushButton*>(w) != nullptr) return WM_CTLCOLORBTN;
  if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr) return WM_CTLCOLORSTATIC;
  return 0;
}

// Gives the widget the colours (none: its own again); true when they changed.
bool GiveColours(QWidget* control, std::optional<QColor> text, std::optional<QColor> back) {
  const qint64 key = (text ? (static_cast<qint64>(text->rgb() & 0xFFFFFF) | (1LL << 24)) : 0) |
                     (back ? (static_cast<qint64>(back->rgb() & 0xFFFFFF) | (1LL << 24)) << 25 : 0);
  const QVariant last = control->property(kColoursKey);
  if ((last.isValid() ? last.toLongLong() : 0) == key) return false;
  QVariant base = control->property(kColoursBase);
  if (!base.isValid()) {
    base = QVariant::fromValue(control->palette());
    control->setProperty(kColoursBase, base);
    control->setProperty(kColoursFill, control->autoFillBackground());
  }
  control->setProperty(kColoursKey, key);
  QPalette p = base.value<QPalette>();
  if (text) {
    for (const auto group : {QPalette::Active, QPalette::Inactive})
      for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(group, role, *text);
  }
  if (back) {
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, *back);
  }
  control->setPalette(p);
  control->setAutoFillBackground(back ? true : control->property(kColoursFill).toBool());
  return true;
}

class ControlColourFilter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* w = qobject_cast<QWidget*>(object);
    if (w == nullptr) return false;
    // A list box paints its rows in its view port.
    QWidget* control = w->property(kWindowProperty).isValid() ? w : w->parentWidget();
    if (control == nullptr || !control->property(kWindowProperty).isValid()) return false;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(control->property(kWindowProperty).toULongLong()));
    if (!IsWindow(hwnd) || !(GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return false;
    const UINT message = ColourMessageOf(control, hwnd);
    HWND parent = GetParent(hwnd);
    if (message == 0 || parent == nullptr) return false;
    HDC dc = GetDC(hwnd);
    if (dc == nullptr) return false;
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessage(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    const HDC__::State given = dc->s;
    ReleaseDC(hwnd, dc);
    if (!IsWindow(hwnd)) return true;
    const UINT kind = message - WM_CTLCOLORMSGBOX;
    std::optional<QColor> text, back;
    // An edit that asks as a static (read-only or disabled) shows the dialog's face, not a field's.
    const bool fieldAsStatic = kind == CTLCOLOR_STATIC && (qobject_cast<QLineEdit*>(control) != nullptr ||
                                                           qobject_cast<QPlainTextEdit*>(control) != nullptr);
    if (brush != nullptr) {
      if (given.text != GetSysColor(IsFieldKind(kind) ? COLOR_WINDOWTEXT : COLOR_BTNTEXT))
        text = QColor(ToRgb(given.text));
      // The system's brush for the kind keeps the toolkit's background (but the edit's); a hollow
      // one shows what is behind the control.
      if (brush != DefaultControlBrush(kind) || fieldAsStatic) back = SolidBrushColour(brush);
    } else if (fieldAsStatic) {
      back = QColor(ToRgb(GetSysColor(COLOR_BTNFACE)));
    }
    if (GiveColours(control, text, back) && back) {
      // The widget filled its background before this paint: this paint shows the new one.
      QPainter painter(w);
      painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), *back);
    }
    return false;
  }
};

}  // namespace

HBRUSH DefaultControlBrush(UINT kind) { return GetSysColorBrush(IsFieldKind(kind) ? COLOR_WINDOW : COLOR_BTNFACE); }

HBRUSH DefaultControlColours(HDC dc, UINT kind) {
  if (dc != nullptr) {
    SetTextColor(dc, GetSysColor(IsFieldKind(kind) ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(IsFieldKind(kind) ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  return DefaultControlBrush(kind);
}

void WatchControlColours(QWidget* widget) {
  static auto* filter = new ControlColourFilter;
  widget->installEventFilter(filter);
  if (auto* area = qobject_cast<QListWidget*>(widget)) area->viewport()->installEventFilter(filter);
}

}  // namespace platform::ui
