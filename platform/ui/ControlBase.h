// What the files that draw controls share: the record of a control window and its widget, the
// window procedure that drives every control class, and the notification helper. Includes the
// toolkit: only this folder's drawing files (Controls.cpp, CommonControls.cpp) include it.
#pragma once

#include <QAbstractSlider>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/UiInternal.h"

class QLabel;
class QMouseEvent;
class QPushButton;

namespace platform::ui {

// An image of an image list (a null image for a stale list or an index out of range).
QImage ImageListImage(HIMAGELIST list, int index);
// An icon at that size (a null image for what is no icon).
QImage IconImageAt(HICON icon, int cx, int cy);

// The window of a widget (or of its nearest ancestor that has one), and the widget of a window.
HWND WindowOfWidget(const QWidget* widget);
QWidget* WidgetOfWindow(HWND hwnd);

// A top-level dialog's menu bar (a template's MENU, or SetMenu): the dialog's toolkit window
// shows it above the client area, whose children stand that much lower (Controls.cpp). The bar's
// height (0 without one); the bar's items from a menu (Bars.cpp); rebuilt when the menu changes.
int DialogMenuHeight(HWND dialog);
void FillMenuBar(QWidget* bar, HMENU menu, HWND owner);
void RebuildDialogMenuBar(HWND dialog);

// The surface of a window that draws itself: the toolkit's events become its messages.
QWidget* MakeSurface(HWND hwnd, QWidget* parent);
// The button-down message of a toolkit button (WM_LBUTTONDOWN ...; up is +1, double click +2).
UINT MouseDownMessage(Qt::MouseButton button);
// A toolkit mouse event on a window's widget as that message: to the window with the capture,
// else the window, at the point in the target's client coordinates, with the MK_ keys.
MSG MouseMessage(HWND hwnd, const QMouseEvent* event, UINT message);
// The window system moved or sized a top-level window's widget (the window manager placing it,
// the user dragging its title or border): the window's record follows, with WM_MOVE and
// WM_SIZE (so a frame lays out its bars and view again). Nothing while the program's own change
// is being shown (the record is already so) or the widget is minimised.
void FollowSystemPlace(HWND hwnd, QWidget* widget);
// The window manager's close for a top-level window (its close box, Alt+F4): false while the
// window is disabled (a modal dialog over it has the user), so the request is ignored, as the
// user cannot reach a disabled window's close.
bool UserMayClose(HWND hwnd);
// The virtual key of a toolkit key (0 for none), and back.
WORD VirtualKey(int key);
int QtKey(WPARAM virtualKey);

// Controls the program draws (SelfDrawn.cpp): an owner-drawn button's widget; a static's label
// (with SS_NOTIFY one that hands the mouse to the window's procedure). Every control's widget is
// watched: while a program's procedure before the control's draws the face (WM_PAINT), the
// control's own drawing waits; NoteControlPaint (the control's procedure got WM_PAINT) is true
// while such a drawing is under way, and the control then draws itself.
QPushButton* MakeOwnerDrawnButton(HWND hwnd, QWidget* parent);
QLabel* MakeStaticLabel(HWND hwnd, DWORD style, QWidget* parent);
void WatchSelfPainting(QWidget* widget);
// Before a control's widget paints, its parent gives its colours (ControlColours.cpp).
void WatchControlColours(QWidget* widget);
bool NoteControlPaint(HWND hwnd);
// The widget the test driver's mouse works for a drag list (client points); null for others.
QWidget* DragListMouseWidget(HWND hwnd);

namespace qt {

inline constexpr const char* kWindowProperty = "krvHwnd";

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// Sends a control notification to the parent (WM_COMMAND with the id and the code).
inline void Notify(HWND hwnd, WORD code) {
  if (!(GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return;
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
              reinterpret_cast<LPARAM>(hwnd));
}

// Sends a WM_NOTIFY record (whose header is filled here) to the control's parent; its answer.
template <typename Record>
LRESULT NotifyParent(HWND hwnd, UINT code, Record& record) {
  NMHDR& header = reinterpret_cast<NMHDR&>(record);
  header.hwndFrom = hwnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header.code = code;
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return 0;
  return SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&record));
}

inline LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) return 0;
  const size_t n = platform::Utf8FitLength(text, size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

struct Control {
  HWND hwnd = nullptr;
  DWORD style = 0;
  QWidget* widget = nullptr;
  bool quiet = false;  // set while the program (not the user) changes the control

  virtual ~Control() { delete widget; }
  virtual void Create(const CREATESTRUCTA& cs, QWidget* parent) = 0;
  // After WM_CREATE, when the window has its place.
  virtual void Created() {}
  // WM_SHOWWINDOW showing the window, before its widget shows.
  virtual void Showing() {}
  // The text the control shows; nullopt: the window record's text.
  virtual std::optional<std::string> Text() const { return std::nullopt; }
  virtual void SetText(const std::string&) {}
  virtual bool Handle(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
  virtual LRESULT Fallback(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  // Places the widget where the window record says.
  virtual void Place() {
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (!(style & WS_CHILD) && platform::HasDefaultPlace(hwnd)) {
      widget->resize(r.right - r.left, r.bottom - r.top);  // where the window manager puts it
      return;
    }
    POINT origin{r.left, r.top};
    if (style & WS_CHILD) {
      ScreenToClient(GetParent(hwnd), &origin);
      origin.y += DialogMenuHeight(GetParent(hwnd));
    }
    widget->setGeometry(origin.x, origin.y, r.right - r.left, r.bottom - r.top);
  }
  struct Quiet {
    explicit Quiet(Control* c) : c(c), was(c->quiet) { c->quiet = true; }
    ~Quiet() { c->quiet = was; }
    Control* c;
    bool was;
  };
};

// The control records of the UI thread by window.
std::unordered_map<HWND, Control*>& Controls();

// The record of a window if it is a control of that kind.
template <typename T>
T* ControlOf(HWND hwnd) {
  auto& controls = Controls();
  auto it = controls.find(hwnd);
  return it == controls.end() ? nullptr : dynamic_cast<T*>(it->second);
}

template <typename T>
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& controls = Controls();
  if (message == WM_NCCREATE) {
    EnsureApplication();
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* c = new T;
    c->hwnd = hwnd;
    c->style = static_cast<DWORD>(cs->style);
    controls[hwnd] = c;
    QWidget* parent = (cs->style & WS_CHILD) ? WidgetOfWindow(GetParent(hwnd)) : nullptr;
    c->Create(*cs, parent);
    c->widget->setProperty(kWindowProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(hwnd)));
    c->widget->setEnabled(!(cs->style & WS_DISABLED));
    WatchSelfPainting(c->widget);
    return c->Fallback(message, wParam, lParam);
  }
  auto it = controls.find(hwnd);
  if (it == controls.end()) return DefWindowProc(hwnd, message, wParam, lParam);
  Control* c = it->second;
  switch (message) {
    case WM_CREATE:
      c->Place();
      c->widget->setVisible(c->style & WS_VISIBLE);
      c->Created();
      break;
    case WM_SETTEXT: {
      const LRESULT r = c->Fallback(message, wParam, lParam);
      c->SetText(lParam ? reinterpret_cast<const char*>(lParam) : "");
      return r;
    }
    case WM_GETTEXT:
      if (auto text = c->Text()) return CopyOut(*text, wParam, lParam);
      break;
    case WM_GETTEXTLENGTH:
      if (auto text = c->Text()) return static_cast<LRESULT>(text->size());
      break;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(WindowFont(hwnd));
    case WM_PAINT:
      if (NoteControlPaint(hwnd)) return 0;
      break;
    case WM_SETFONT:  // then the control's (or the program's) procedure sees it too
      GiveWindowFont(hwnd, reinterpret_cast<HFONT>(wParam), LOWORD(static_cast<DWORD>(lParam)) != 0);
      break;
    case WM_ENABLE: c->widget->setEnabled(wParam != 0); break;
    case WM_SHOWWINDOW:
      c->style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
      if (wParam != 0) c->Showing();
      c->widget->setVisible(wParam != 0);
      break;
    case WM_WINDOWPOSCHANGED: c->Place(); break;
    case WM_SETFOCUS:
      // Only while the focus is still this window's: a procedure before it may have handed it on.
      if (!c->widget->hasFocus() && GetFocus() == hwnd) c->widget->setFocus(Qt::OtherFocusReason);
      break;
    case WM_NCDESTROY: {
      controls.erase(it);
      ForgetWindowFont(hwnd);
      const LRESULT r = c->Fallback(message, wParam, lParam);
      delete c;
      return r;
    }
    default: break;
  }
  LRESULT result = 0;
  if (c->Handle(message, wParam, lParam, result)) return result;
  return c->Fallback(message, wParam, lParam);
}

template <typename T>
void Register(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ControlProc<T>;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

// The scroll code a user's action on a toolkit slider stands for (SB_LINEUP ... SB_THUMBTRACK);
// false for actions that stand for none.
inline bool ScrollCodeOf(int action, WORD& code) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; return true;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; return true;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; return true;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; return true;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; return true;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; return true;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; return true;
    default: return false;
  }
}

// The toolkit slider action a scroll code stands for (SB_LINEUP ... SB_BOTTOM); false for codes
// that stand for none.
inline bool SliderActionOf(WORD code, QAbstractSlider::SliderAction& action) {
  switch (code) {
    case SB_LINEDOWN: action = QAbstractSlider::SliderSingleStepAdd; return true;
    case SB_LINEUP: action = QAbstractSlider::SliderSingleStepSub; return true;
    case SB_PAGEDOWN: action = QAbstractSlider::SliderPageStepAdd; return true;
    case SB_PAGEUP: action = QAbstractSlider::SliderPageStepSub; return true;
    case SB_TOP: action = QAbstractSlider::SliderToMinimum; return true;
    case SB_BOTTOM: action = QAbstractSlider::SliderToMaximum; return true;
    default: return false;
  }
}

}  // namespace qt
}  // namespace platform::ui
