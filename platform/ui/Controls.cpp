// The standard controls and the dialog frame as window classes whose windows are widgets:
// button, check box, radio button, group box, static, edit (single and multi-line), combo box,
// list box, progress bar and up-down control. Each notifies its parent synchronously, as the
// host platform's controls do (see README.md for who sends what).
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/DragList.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

namespace qt {

// Gives the standard control classes and the dialog frame their behaviour by pairing a window
// handle with a Qt widget through one struct per class. A message reaches the struct's Handle,
// which answers it from the widget; the user's actions go the other way, from a Qt signal or event
// through Notify or SendMessage to the parent. Many changes made by the program run under Quiet,
// which signal handlers test to stay silent. Create builds the widget, Created does what needs the
// finished window, and Place fits the widget to the window's rectangle. Functions near the end
// find a window's widget and drive it as a user would.
std::unordered_map<HWND, Control*>& Controls() {
  // Made on first use and not freed at exit, so the map stays usable while other static objects
  // are built or torn down.
  static auto* controls = new std::unordered_map<HWND, Control*>;
  return *controls;
}

}  // namespace qt

namespace {

using namespace qt;

// Copies an entry's text into a buffer the caller sized with the ...GETTEXTLEN message.
LRESULT CopyEntry(const QString& text, LPARAM buffer) {
  // The length is counted in UTF-8 bytes and not in characters: a euro sign takes three, so the
  // answer is 3 and the copy writes 4 with the terminator.
  const std::string s = text.toStdString();
  if (buffer == 0) return -1;
  std::memcpy(reinterpret_cast<char*>(buffer), s.c_str(), s.size() + 1);
  return static_cast<LRESULT>(s.size());
}

// A static's text without the mnemonic marks ("&&" is one '&').
QString WithoutMnemonics(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A mark with a character behind it is skipped and that character kept, whatever it is:
    // "&File" gives "File" and "A&&B" gives "A&B". A mark at the very end has nothing to keep and
    // is dropped.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out.push_back(text[i]);
  }
  return Q(out);
}

// Case-blind prefix or exact search from after `start`, wrapping, as the list controls do.
int FindEntry(const QStringList& entries, int start, const char* text, bool exact) {
  if (text == nullptr) return -1;
  const QString wanted = QString::fromUtf8(text);
  const int n = static_cast<int>(entries.size());
  for (int k = 1; k <= n; ++k) {
    // Adding n keeps the sum from going negative for a start of -1: with n = 3 the first index is
    // (-1 + 1 + 3) % 3 = 0. The last round, k = n, comes back to start itself. An empty list
    // doesn't enter the loop, so there is no division by zero.
    const int i = (start + k + n) % n;
    const QString& e = entries[i];
    if (exact ? e.compare(wanted, Qt::CaseInsensitive) == 0 : e.startsWith(wanted, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

// The place for a new entry in a sorted box: behind the leading entries that compare less or
// equal, case-blind. Equal texts thus keep the order they were added in, and a text greater than
// the rest gets the size of the list. It relies on the entries being in order already.
int SortedPosition(const QStringList& entries, const QString& text) {
  int i = 0;
  while (i < entries.size() && entries[i].compare(text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

// The dialog frame: a top-level window (or a child for DS_CONTROL pages) whose default handling
// is the dialog manager's. It paints through its procedure (WM_ERASEBKGND, then WM_PAINT); a
// top-level frame takes the user's size changes only with WS_THICKFRAME, bounded by what
// WM_GETMINMAXINFO answers, and the user's minimising and restoring.
class DialogWidget : public QWidget {
 public:
  DialogWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_hwnd(hwnd) {
    setProperty("krvPaintsThroughProc", true);  // not through the self-painting watch
  }
  bool placing = false;  // the program's own move or size is being shown

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the dialog decides: WM_CLOSE becomes IDCANCEL
    if (UserMayClose(m_hwnd)) SendMessage(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  void paintEvent(QPaintEvent* event) override {
    // The background is filled already (unanswered WM_ERASEBKGND leaves it so).
    QPainter painter(this);
    // The widget includes the menu bar but the client area starts below it, so the painter moves
    // down by the bar's height and the update rectangle up by as much. With a bar of 20 pixels, a
    // dirty strip at widget y 50 is reported as client y 30.
    const int menu = DialogMenuHeight(m_hwnd);
    painter.translate(0, menu);
    HDC dc = BeginWindowPaint(m_hwnd, &painter, event->rect().translated(0, -menu));
    if (dc == nullptr) return;
    SendMessage(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    // Erasing runs program code, which may destroy the window; WM_PAINT is left out then, while
    // EndWindowPaint still closes the context opened above.
    if (IsWindow(m_hwnd)) SendMessage(m_hwnd, WM_PAINT, 0, 0);
    EndWindowPaint(dc);
  }
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // Leaves out moves the program made itself (placing), child dialogs and windows not yet shown,
    // so that what is recorded comes from the window manager or the user.
    if (placing || !isWindow() || !isVisible() || !IsWindow(m_hwnd)) return;
    platform::NoteWindowPlaced(m_hwnd, x(), y());  // where the window manager put its frame
  }
  void changeEvent(QEvent* event) override;
  // A right click on the dialog's own area offers the items of its system menu.
  void contextMenuEvent(QContextMenuEvent* event) override {
    const QPoint at = event->globalPos();
    // An event that isn't used must be ignored explicitly, or Qt would take the right click as
    // handled and not offer it to the parent widget.
    if (!isWindow() || !OfferSystemMenu(m_hwnd, POINT{at.x(), at.y()})) event->ignore();
  }

 private:
  HWND m_hwnd;
};

// Backs a dialog window. The window's own rectangle leaves out the menu bar, while the Qt widget
// is taller by MenuHeight; RecordSize and the SetWindowPos calls below convert between the two.
// Place carries the rectangle to the widget, and UserResized carries the user's change back.
struct Frame : Control {
  QMenuBar* bar = nullptr;  // made when a top-level dialog gets a menu
  void Create(const CREATESTRUCTA& cs, QWidget* parent) override {
    // A child dialog, such as a page, sits in its parent's widget; a top-level one gets no Qt
    // parent and becomes a window of its own.
    const bool child = (cs.style & WS_CHILD) != 0;
    widget = new DialogWidget(hwnd, child ? parent : nullptr, child ? Qt::Widget : Qt::Dialog);
    widget->setWindowTitle(QString::fromUtf8(cs.lpszName ? cs.lpszName : ""));
    widget->setAutoFillBackground(true);
  }
  // Asks isHidden and not isVisible: once shown, the bar counts even while the dialog itself isn't
  // on screen yet, so sizes are right before the first show.
  int MenuHeight() const { return bar != nullptr && !bar->isHidden() ? bar->sizeHint().height() : 0; }
  // The menu changed: the bar shows its items above the client area, the children move below it.
  void RebuildBar() {
    // Child dialogs get no bar. A dialog with neither a menu nor a bar returns at once; one that
    // lost its menu keeps the bar, hidden, for a later menu.
    HMENU menu = TopLevel() ? GetMenu(hwnd) : nullptr;
    if (menu == nullptr && bar == nullptr) return;
    const int before = MenuHeight();
    if (bar == nullptr) {
      bar = new QMenuBar(widget);
      bar->setNativeMenuBar(false);
    }
    if (menu != nullptr) {
      FillMenuBar(bar, menu, hwnd);
      bar->show();
    } else {
      bar->hide();
    }
    // Other items may leave the bar's height as it was, and then nothing needs to move. Otherwise
    // the frame goes first and its children after it.
    if (MenuHeight() == before) return;
    Place();
    for (HWND h = GetWindow(hwnd, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
      if (Control* child = ControlOf<Control>(h)) child->Place();
  }
  void SetText(const std::string& text) override { widget->setWindowTitle(Q(text)); }
  HICON icons[2] = {};  // ICON_SMALL, ICON_BIG
  LRESULT Fallback(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The dialog's own handling runs first, so an answer from the program wins over the default
    // icon below.
    const LRESULT r = DefDlgProc(hwnd, message, wParam, lParam);
    // Unanswered, the drag icon is the window's big icon.
    if (message == WM_QUERYDRAGICON && r == 0 && IsWindow(hwnd)) return reinterpret_cast<LRESULT>(icons[ICON_BIG]);
    return r;
  }
  // The window's icons; the toolkit's window shows the big one (else the small one).
  void SetIcon(WPARAM kind, HICON icon, LRESULT& previous) {
    // A kind other than ICON_BIG falls into the small slot. The earlier handle goes back to the
    // caller through previous, and the frame frees neither.
    HICON& slot = icons[kind == ICON_BIG ? ICON_BIG : ICON_SMALL];
    previous = reinterpret_cast<LRESULT>(slot);
    slot = icon;
    HICON shown = icons[ICON_BIG] != nullptr ? icons[ICON_BIG] : icons[ICON_SMALL];
    const QImage image = shown != nullptr ? IconImageAt(shown, 32, 32) : QImage();
    widget->setWindowIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
  bool TopLevel() const { return !(GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD); }
  bool Resizable() const { return (GetWindowLong(hwnd, GWL_STYLE) & WS_THICKFRAME) != 0; }

  // Asks the window for its tracking sizes; the toolkit's window takes them (a frame without
  // WS_THICKFRAME keeps its size). The range always holds the size the window has.
  void TrackingSizes(QSize& minimum, QSize& maximum) {
    // The structure starts with the screen size and a limit of 32767, which the program may
    // overwrite in its handler. Afterwards a negative minimum is raised to 0 and the maximum to at
    // least the minimum, so a minimum of 400 with a maximum of 300 gives 400 for both.
    MINMAXINFO info{};
    info.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    info.ptMaxTrackSize = POINT{kNoTrackingLimit, kNoTrackingLimit};
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    minimum = QSize(std::max(0, static_cast<int>(info.ptMinTrackSize.x)),
                    std::max(0, static_cast<int>(info.ptMinTrackSize.y)));
    maximum = QSize(std::max(minimum.width(), static_cast<int>(info.ptMaxTrackSize.x)),
                    std::max(minimum.height(), static_cast<int>(info.ptMaxTrackSize.y)));
  }
  // The toolkit's window keeps the user's drag within the range (a display's window manager
  // asks it); offscreen, the size a resize gives is bounded when it arrives (UserResized).
  void Constrain(const QSize& current, const QSize& minimum, const QSize& maximum) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    if (!Resizable()) {
      widget->setFixedSize(current);
      return;
    }
    // The current size is kept inside the limits, so that setting them doesn't resize the widget:
    // with a current width of 300 and a minimum of 400 the widget's minimum becomes 300. A size
    // the program chose thus stands until the user drags the border.
    widget->setMinimumSize(minimum.boundedTo(current));
    widget->setMaximumSize(maximum.expandedTo(current).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
  }
  // The size of the toolkit's window: the record's and the menu bar.
  QSize RecordSize() const {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return QSize(r.right - r.left, r.bottom - r.top + MenuHeight());
  }

  // While placing is set, the resize, move and state events of the widget are taken as the
  // program's own. The earlier value is saved and put back rather than cleared, so a nested call
  // doesn't end the outer one's protection.
  void Place() override {
    auto* frame = static_cast<DialogWidget*>(widget);
    const bool was = std::exchange(frame->placing, true);
    if (TopLevel() &&
        (widget->minimumSize() != QSize(0, 0) || widget->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))) {
      // Limits left from an earlier Constrain, above all the fixed size of a frame without
      // WS_THICKFRAME, would clip the new size, so they are lifted before the resize and set again
      // below.
      widget->setMinimumSize(0, 0);
      widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    Control::Place();
    // The window's rectangle has no room for the bar, so the widget grows by its height and the
    // bar takes the full width at the top.
    if (const int menu = MenuHeight()) {
      widget->resize(widget->width(), widget->height() + menu);
      bar->setGeometry(0, 0, widget->width(), menu);
    }
    if (TopLevel()) {
      // Brings the widget's minimised state in line with the window's. changeEvent doesn't answer
      // with another ShowWindow, because placing is still set.
      if (IsIconic(hwnd) != widget->isMinimized())
        widget->setWindowState(IsIconic(hwnd) ? (widget->windowState() | Qt::WindowMinimized)
                                              : (widget->windowState() & ~Qt::WindowMinimized));
      // A hidden frame isn't asked for its tracking sizes here; Showing does that just before it
      // appears.
      if (widget->isVisible()) {
        QSize minimum, maximum;
        TrackingSizes(minimum, maximum);
        Constrain(RecordSize(), minimum, maximum);
      }
    }
    frame->placing = was;
  }

  // Before a top-level frame shows: a resizable one is brought within its tracking sizes.
  void Showing() override {
    if (!TopLevel()) return;
    QSize minimum, maximum;
    TrackingSizes(minimum, maximum);
    const QSize current = RecordSize();
    // A correction goes through SetWindowPos, so the window's own record changes and not just the
    // widget. A width of 200 against a minimum of 320 becomes 320; without WS_THICKFRAME the size
    // stays as made.
    const QSize bounded = Resizable() ? current.expandedTo(minimum).boundedTo(maximum) : current;
    if (bounded != current)
      SetWindowPos(hwnd, nullptr, 0, 0, bounded.width(), bounded.height() - MenuHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Constrain(bounded, minimum, maximum);
  }

  // The user gave the toolkit's window a new size: within the tracking sizes it becomes the
  // window's (WM_SIZE); without WS_THICKFRAME the window keeps its size.
  void UserResized(const QSize& size) {
    const QSize current = RecordSize();
    // An equal size is the echo of a change already recorded, and the size of a minimised window
    // says nothing about its restored one.
    if (size == current || IsIconic(hwnd)) return;
    QSize wanted = current;
    if (Resizable()) {
      QSize minimum, maximum;
      TrackingSizes(minimum, maximum);
      wanted = size.expandedTo(minimum).boundedTo(maximum);
    }
    if (wanted != current)
      SetWindowPos(hwnd, nullptr, 0, 0, wanted.width(), wanted.height() - MenuHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // When the size was refused or bounded, the widget still has the one the user gave it, so
    // Place puts it back. The IsWindow test comes first because the size messages may have ended
    // the dialog.
    if (IsWindow(hwnd) && widget->size() != RecordSize()) Place();
  }

  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& r) override {
    // Doesn't return here: the style change is merely watched, and the false at the end lets the
    // message go on to its default handling.
    if (message == WM_STYLECHANGED && wParam == static_cast<WPARAM>(GWL_STYLE) && TopLevel() && widget->isVisible())
      Place();  // WS_THICKFRAME given or taken
    if (message == WM_SETICON) {
      SetIcon(wParam, reinterpret_cast<HICON>(lParam), r);
      return true;
    }
    if (message == WM_GETICON) {
      r = reinterpret_cast<LRESULT>(icons[wParam == ICON_BIG ? ICON_BIG : ICON_SMALL]);
      return true;
    }
    return false;
  }
  static constexpr LONG kNoTrackingLimit = 32767;
};

void DialogWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With placing set the size came from Place and the window has it already, so there is nothing
  // to report back.
  if (placing || !isWindow() || !IsWindow(m_hwnd)) return;
  if (Frame* frame = ControlOf<Frame>(m_hwnd)) frame->UserResized(event->size());
}

void DialogWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ShowWindow follows below if widget and window disagree, so a state change that began on the
  // window's side isn't sent back to it.
  if (event->type() != QEvent::WindowStateChange || placing || !isWindow() || !IsWindow(m_hwnd)) return;
  // The user minimised or restored the window.
  if (isMinimized() != (IsIconic(m_hwnd) != FALSE)) ShowWindow(m_hwnd, isMinimized() ? SW_MINIMIZE : SW_RESTORE);
}

// One struct serves push buttons, check boxes, radio buttons and group boxes, told apart by the
// type bits of the style. A group box isn't a QAbstractButton, so button() is null for it, and
// code that can meet one has to test the pointer.
struct Button : Control {
  DWORD type() const { return style & BS_TYPEMASK; }
  bool IsRadio() const { return type() == BS_RADIOBUTTON || type() == BS_AUTORADIOBUTTON; }
  bool IsAuto() const { return type() == BS_AUTOCHECKBOX || type() == BS_AUTO3STATE || type() == BS_AUTORADIOBUTTON; }
  QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget); }

  void Create(const CREATESTRUCTA& cs, QWidget* parent) override {
    const QString text = QString::fromUtf8(cs.lpszName ? cs.lpszName : "");
    switch (type()) {
      // Returns before the clicked connection below, which needs a QAbstractButton. Mouse events
      // pass through the group box to what lies under it.
      case BS_GROUPBOX:
        widget = new QGroupBox(WithoutMnemonics(cs.lpszName ? cs.lpszName : ""), parent);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE: {
        auto* box = new QCheckBox(text, parent);
        box->setTristate(type() == BS_3STATE || type() == BS_AUTO3STATE);
        widget = box;
        break;
      }
      case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: {
        auto* radio = new QRadioButton(text, parent);
        radio->setAutoExclusive(false);  // groups follow WS_GROUP, below
        widget = radio;
        break;
      }
      default: {
        // An owner-drawn button's face is its parent's drawing (WM_DRAWITEM).
        auto* push = type() == BS_OWNERDRAW ? MakeOwnerDrawnButton(hwnd, parent) : new QPushButton(text, parent);
        push->setAutoDefault(false);  // Enter is the dialog manager's
        widget = push;
        break;
      }
    }
    QObject::connect(button(), &QAbstractButton::clicked, [this] { Clicked(); });
  }

  void Clicked() {
    // Qt has already changed the check state when clicked arrives, so the steps below correct it
    // and tell the parent last; a BN_CLICKED handler that sends BM_GETCHECK sees the settled
    // state.
    QAbstractButton* b = button();
    if (!IsAuto() && b->isCheckable()) {
      // Only automatic buttons change their own state; the program sets the others.
      Quiet q(this);
      if (auto* box = qobject_cast<QCheckBox*>(b); box && box->isTristate()) {
        // Takes back Qt's step of (state + 1) % 3 by adding 2: from unchecked (0) Qt went to 1,
        // and (1 + 2) % 3 is 0 again.
        box->setCheckState(static_cast<Qt::CheckState>((box->checkState() + 2) % 3));
      } else {
        b->setChecked(!b->isChecked());
      }
    }
    if (type() == BS_AUTORADIOBUTTON) {
      // Qt's own exclusive groups are off, so a click on a checked radio button has just unchecked
      // it; it is checked again here.
      b->setChecked(true);
      // The other buttons of the group (up to the next WS_GROUP) are cleared.
      for (HWND h : GroupMembers(hwnd)) {
        // Plain BS_RADIOBUTTON members and other kinds of button in the group are left alone, as
        // their state is the program's. The change goes by message, so a subclassed button sees it
        // too.
        if (h != hwnd && (GetWindowLong(h, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    Notify(hwnd, BN_CLICKED);
  }

  void SetText(const std::string& text) override {
    // Push buttons, check boxes and radio buttons keep the marks, since Qt reads them the same way
    // for its shortcuts; a group box's title has them removed.
    if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(WithoutMnemonics(text));
    else button()->setText(Q(text));
  }

  bool Handle(UINT m, WPARAM w, LPARAM, LRESULT& r) override {
    QAbstractButton* b = button();
    switch (m) {
      // A push button or group box has no check state and answers 0, which is BST_UNCHECKED.
      case BM_GETCHECK:
        r = 0;
        if (auto* box = qobject_cast<QCheckBox*>(widget))
          r = box->checkState() == Qt::Checked ? BST_CHECKED
              : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
        else if (b && b->isCheckable()) r = b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
      case BM_SETCHECK: {
        // Setting the state raises no clicked signal, so the parent isn't notified. An
        // indeterminate request on a box without the third state ends as unchecked.
        Quiet q(this);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
          box->setCheckState(w == BST_CHECKED ? Qt::Checked
                             : (w == BST_INDETERMINATE && box->isTristate()) ? Qt::PartiallyChecked : Qt::Unchecked);
        else if (b && b->isCheckable()) b->setChecked(w == BST_CHECKED);
        r = 0;
        return true;
      }
      case BM_GETSTATE:
        // Starts from the check state in the low bits, then adds 8 for the focus and 4 for the
        // pushed look: a checked box with the focus answers 1 | 8 = 9.
        Handle(BM_GETCHECK, 0, 0, r);
        if (widget->hasFocus()) r |= 8;
        if (b && b->isDown()) r |= 4;
        return true;
      case BM_CLICK:
        // Takes the same road as a real click, through the clicked signal to Clicked, so automatic
        // states change and BN_CLICKED is sent. A disabled button does nothing.
        if (b && widget->isEnabled()) b->click();
        r = 0;
        return true;
      case BM_SETSTATE:
        // Shown pushed (or not) without a click.
        if (b) b->setDown(w != 0);
        r = 0;
        return true;
      case WM_SETFOCUS:
        // The notice goes out if BS_NOTIFY is set; false is returned either way, so that the
        // default handling of the focus still runs.
        if (style & BS_NOTIFY) Notify(hwnd, BN_SETFOCUS);
        return false;
      case WM_KILLFOCUS:
        if (style & BS_NOTIFY) Notify(hwnd, BN_KILLFOCUS);
        return false;
      default: return false;
    }
  }
};

// Backs a static with a label that shows text, an etched line, a frame, an icon or a bitmap,
// chosen by the type bits of the style. An icon is drawn to the label's size, so Place has to show
// it anew after a resize.
struct Static : Control {
  void Create(const CREATESTRUCTA& cs, QWidget* parent) override {
    auto* label = MakeStaticLabel(hwnd, style, parent);
    const DWORD kind = style & SS_TYPEMASK;
    if (kind == SS_CENTER) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    else if (kind == SS_RIGHT) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    else label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Left-aligned, centred and right-aligned text, the three lowest kinds, wraps at the label's
    // width; the kinds above them don't wrap.
    label->setWordWrap(kind <= SS_RIGHT);
    if (kind >= 0x10 && kind <= 0x12) label->setFrameStyle(QFrame::HLine | QFrame::Sunken);  // etched
    else if (kind >= 7 && kind <= 9) label->setFrameStyle(QFrame::Box | QFrame::Plain);  // frames
    else if (style & SS_SUNKEN)
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    widget = label;
    if (kind == SS_ICON) {
      // The template's text names an ICON resource of the dialog's module.
      if (cs.lpszName && *cs.lpszName) icon = LoadIcon(cs.hInstance, cs.lpszName);
      // Returns before SetText, as the name is a resource here and not text to show.
      return;
    }
    SetText(cs.lpszName ? cs.lpszName : "");
  }
  void SetText(const std::string& text) override {
    // Icon and bitmap statics ignore text, because a label holds either and the text would replace
    // the picture.
    if ((style & SS_TYPEMASK) == SS_ICON || (style & SS_TYPEMASK) == SS_BITMAP) return;
    auto* label = static_cast<QLabel*>(widget);
    label->setText((style & 0x80) ? Q(text) : WithoutMnemonics(text));  // SS_NOPREFIX
  }
  void Place() override {
    Control::Place();
    ShowIcon();
  }
  void ShowIcon() {
    if ((style & SS_TYPEMASK) != SS_ICON || widget == nullptr) return;
    auto* label = static_cast<QLabel*>(widget);
    // At least 1 by 1 is asked for, so that a label without a size yet doesn't make an empty
    // request. A null image clears the label.
    const QImage image = IconImageAt(icon, std::max(1, label->width()), std::max(1, label->height()));
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
  }
  void ShowBitmap() {
    auto* label = static_cast<QLabel*>(widget);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // GetObject without a buffer serves as a test that the handle still names an object; a null or
    // dead handle clears the label instead of having its image read.
    label->setPixmap(bitmap == nullptr || !GetObject(bitmap, 0, nullptr) ? QPixmap()
                                                                         : QPixmap::fromImage(bitmap->image));
  }
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& r) override {
    if ((style & SS_TYPEMASK) == SS_BITMAP && (message == STM_SETIMAGE || message == STM_GETIMAGE)) {
      // Both messages answer the bitmap shown until now, so a caller that sets a new one gets the
      // old handle back. The static keeps the handle but doesn't delete it. A type other than
      // IMAGE_BITMAP answers 0 and changes nothing.
      r = reinterpret_cast<LRESULT>(bitmap);
      if (message == STM_GETIMAGE) return true;
      if (wParam != IMAGE_BITMAP) {
        r = 0;
        return true;
      }
      bitmap = reinterpret_cast<HBITMAP>(lParam);
      ShowBitmap();
      return true;
    }
    if ((style & SS_TYPEMASK) != SS_ICON) return false;
    if (message == STM_GETICON) {
      r = reinterpret_cast<LRESULT>(icon);
      return true;
    }
    if (message != STM_SETICON) return false;
    r = reinterpret_cast<LRESULT>(icon);
    icon = reinterpret_cast<HICON>(wParam);
    ShowIcon();
    return true;
  }
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;  // SS_BITMAP
};

struct Edit;

// Keys typed in an edit whose window a program subclassed go through its procedure first
// (WM_KEYDOWN, then WM_CHAR for what the key types): the edit acts on the key only when the
// message reaches the edit's own procedure (the subclass passed it on).
// An editable combo box hands the keys typed in it to its edit the same way (`forwarded`); a key
// the edit's widget had first and passed up to the combo box is not routed twice.
class KeysThrough : public QObject {
 public:
  explicit KeysThrough(Edit* owner, QObject* parent, bool forwarded = false)
      : QObject(parent), m_owner(owner), m_forwarded(forwarded) {}
  // Returning true swallows the event, false lets the widget act on it. Key presses for a
  // subclassed edit are sent through its procedure, and the result then depends on whether the
  // messages came out at the other end.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  Edit* m_owner;
  bool m_forwarded;
  // An address kept for comparison and not read through; being static, it is shared by the edits'
  // filters and the combo boxes' filters.
  static inline const QEvent* s_routed = nullptr;  // the key press the edit's widget routed last
};

// Backs both kinds of edit: line is set for a single-line one and multi for a multi-line one, and
// the other pointer stays null, so the methods choose by testing them. To the program a line break
// is two characters (CR LF) but Qt stores one; Text, SetText and the position messages convert
// between the two counts.
struct Edit : Control {
  QLineEdit* line = nullptr;
  QPlainTextEdit* multi = nullptr;
  bool reached = false;  // a routed key reached the edit's own procedure
  // Who made the edit part of itself hears its focus changes (WM_SETFOCUS, WM_KILLFOCUS) and the
  // keys that reach it (WM_KEYDOWN with the toolkit's key).
  std::function<void(UINT, int)> watch;

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    if (style & ES_MULTILINE) {
      multi = new QPlainTextEdit(parent);
      multi->setReadOnly(style & ES_READONLY);
      // Either style of horizontal scrolling lets lines run on; without one the text wraps at the
      // widget's width.
      multi->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                     : QPlainTextEdit::WidgetWidth);
      // Tab moves on to the next control, as a dialog expects, instead of typing a tab.
      multi->setTabChangesFocus(true);
      // As the host's edits: a frame only with a border, scroll bars only with their styles.
      const bool framed = (style & WS_BORDER) || (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
      if (!framed) {
        multi->setFrameStyle(QFrame::NoFrame);
        multi->document()->setDocumentMargin(0);
      }
      multi->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      multi->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      QObject::connect(multi, &QPlainTextEdit::textChanged, [this] { Changed(); });
      widget = multi;
    } else {
      line = new QLineEdit(parent);
      line->setReadOnly(style & ES_READONLY);
      if (style & ES_PASSWORD) line->setEchoMode(QLineEdit::Password);
      // The pattern also accepts an empty field. It holds for what the user types; a text given
      // through SetText isn't checked by Qt.
      if (style & ES_NUMBER)
        line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), line));
      if ((style & 3) == ES_CENTER) line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      if ((style & 3) == ES_RIGHT) line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->setFrame((style & WS_BORDER) || (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
      // The limit until EM_LIMITTEXT sets another.
      line->setMaxLength(30000);
      QObject::connect(line, &QLineEdit::textChanged, [this] { Changed(); });
      widget = line;
    }
    // Installed for both kinds. The widget is the filter's Qt parent, so the two are deleted
    // together.
    widget->installEventFilter(new KeysThrough(this, widget));
  }
  void Changed() {
    // Set while the program changes the text itself; the code that makes the change then decides
    // which notices go out.
    if (quiet) return;
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
  // A multi-line edit's position in the text as read (CR LF breaks) in the toolkit's text.
  int PlainPosition(int withCr) const {
    // Walks Qt's text, counting 2 for a line break and 1 for other characters, until withCr is
    // reached. With the lines "ab" and "cd", position 4 counts 1, 2, 4 and stops at index 3, the
    // "c"; position 3, between CR and LF, lands there too. A position past the end stops at the
    // end.
    const QString plain = multi->toPlainText();
    int read = 0, at = 0;
    for (; at < plain.size() && read < withCr; ++at) read += plain[at] == QLatin1Char('\n') ? 2 : 1;
    return at;
  }
  bool ReadOnly() const { return line ? line->isReadOnly() : multi->isReadOnly(); }
  bool CanUndo() const {
    return !ReadOnly() && (line ? line->isUndoAvailable() : multi->document()->isUndoAvailable());
  }
  // WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR: the selection with the clipboard's text, as the user's
  // editing keys do (a change notifies the parent); a read-only edit only copies.
  void ClipboardAction(UINT m) {
    if (m != WM_COPY && ReadOnly()) return;
    if (line) {
      if (m == WM_CUT) line->cut();
      else if (m == WM_COPY) line->copy();
      else if (m == WM_PASTE) line->paste();
      else line->del();
    } else {
      if (m == WM_CUT) multi->cut();
      else if (m == WM_COPY) multi->copy();
      else if (m == WM_PASTE) multi->paste();
      else multi->textCursor().removeSelectedText();
    }
  }
  // Forgets what could be undone; the text, the selection and the modified flag stay.
  void EmptyUndo() {
    if (multi) {
      multi->document()->clearUndoRedoStacks();
      return;
    }
    Quiet q(this);
    // setText moves the caret, drops the selection and resets the modified flag, so these are read
    // before it and put back after it.
    const int cursor = line->cursorPosition();
    const int start = line->selectionStart();
    const int length = static_cast<int>(line->selectedText().size());
    const bool modified = line->isModified();
    line->setText(line->text());  // setting the text clears the toolkit's undo history
    // A selection made backwards has its caret at the start: one from 2 with length 3 and the
    // caret at 2 is rebuilt as setSelection(5, -3).
    if (start >= 0 && length > 0) {
      // The caret stays at the end it was at.
      if (cursor == start) line->setSelection(start + length, -length);
      else line->setSelection(start, length);
    } else {
      line->setCursorPosition(cursor);
    }
    line->setModified(modified);
  }
  std::optional<std::string> Text() const override {
    if (line) return line->text().toStdString();
    // Lines end in CR LF, as the host platform's edits give them.
    std::string text = multi->toPlainText().toStdString(), out;
    // The lines "a" and "b" come out as the four bytes a, CR, LF, b. Walking single bytes works
    // because in UTF-8 no byte of a longer character equals a line feed.
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return out;
  }
  void SetText(const std::string& text) override {
    if (line) {
      // EN_CHANGE is sent for a text set by the program too, after the change.
      Quiet q(this);
      line->setText(Q(text));
    } else {
      // A multi-line edit sends no EN_CHANGE for a text the program sets.
      Quiet q(this);
      std::string plain;
      // Drops CR and keeps LF, the reverse of Text, so a text that was read and set again stays
      // the same.
      for (char c : text)
        if (c != '\r') plain.push_back(c);
      multi->setPlainText(Q(plain));
      return;
    }
    // Sent by hand because the signal was silenced above. The pair goes out once for a call, even
    // when the new text equals the old.
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (m) {
      case EM_SETSEL:
        if (line) {
          const int len = static_cast<int>(line->text().size());
          int start = static_cast<int>(static_cast<intptr_t>(w)), end = static_cast<int>(l);
          if (start < 0) { line->deselect(); r = 0; return true; }
          // An end of -1 or past the text stands for the text's end. With 5 characters, start 2
          // and end -1 give setSelection(2, 3); an end before the start gives a negative length,
          // which selects backwards.
          if (end < 0 || end > len) end = len;
          line->setSelection(std::min(start, len), end - std::min(start, len));
        } else {
          // Positions in the text as read (a line break is CR LF); -1 start: nothing selected.
          const int start = static_cast<int>(static_cast<intptr_t>(w)), end = static_cast<int>(l);
          QTextCursor cursor = multi->textCursor();
          if (start < 0) {
            cursor.clearSelection();
          } else {
            // The anchor is set first and the end with KeepAnchor, so the caret lands at the end
            // that was given.
            cursor.setPosition(PlainPosition(start));
            cursor.setPosition(end < 0 ? static_cast<int>(multi->toPlainText().size()) : PlainPosition(end),
                               QTextCursor::KeepAnchor);
          }
          multi->setTextCursor(cursor);
        }
        r = 0;
        return true;
      case EM_LINEINDEX: {
        if (line) { r = static_cast<intptr_t>(w) > 0 ? -1 : 0; return true; }
        const int at = static_cast<intptr_t>(w) < 0 ? multi->textCursor().blockNumber() : static_cast<int>(w);
        const QTextBlock block = multi->document()->findBlockByNumber(at);
        r = block.isValid() ? block.position() + block.blockNumber() : -1;
        return true;
      }
      case EM_GETSEL: {
        int start = 0, end = 0;
        if (line) {
          // Without a selection, start and end are both the caret's position.
          start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
          end = start + static_cast<int>(line->selectedText().size());
        } else {
          // Positions in the text as read (a line break is CR LF, two characters).
          const QString plain = multi->toPlainText();
          // Adds the number of line breaks before the position, so index 3 behind one break
          // becomes 4; the reverse of PlainPosition.
          const auto withCr = [&](int at) { return at + static_cast<int>(plain.left(at).count(QLatin1Char('\n'))); };
          start = withCr(multi->textCursor().selectionStart());
          end = withCr(multi->textCursor().selectionEnd());
        }
        // The caller may pass pointers to get full 32-bit positions, and either may be null. The
        // packed answer cuts both to 16 bits.
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(start);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(end);
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end)));
        return true;
      }
      case EM_LIMITTEXT:
        // 0 asks for the largest limit, and greater values are capped at it, so the cast to int
        // can't turn negative.
        if (line) line->setMaxLength(w == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(w, 0x7FFFFFFE)));
        r = 0;
        return true;
      case EM_GETLIMITTEXT: r = line ? line->maxLength() : 0x7FFFFFFE; return true;
      case EM_SETREADONLY:
        if (line) line->setReadOnly(w != 0);
        else multi->setReadOnly(w != 0);
        // Keeps the struct's style and the window's style word in step with the widget, so
        // GetWindowLong shows ES_READONLY as it really is.
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(w ? (style |= ES_READONLY) : (style &= ~ES_READONLY)));
        r = TRUE;
        return true;
      case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(l);
        // Uses Qt's editing call, so the text replaces the selection, and outside Quiet, so a
        // change is notified as typing is. A null text counts as empty.
        if (line) line->insert(QString::fromUtf8(text ? text : ""));
        else multi->insertPlainText(QString::fromUtf8(text ? text : ""));
        r = 0;
        return true;
      }
      case EM_GETMODIFY: r = line ? line->isModified() : multi->document()->isModified(); return true;
      case EM_SETMODIFY:
        if (line) line->setModified(w != 0);
        else multi->document()->setModified(w != 0);
        r = 0;
        return true;
      case EM_GETLINECOUNT: r = line ? 1 : multi->document()->blockCount(); return true;
      case WM_CUT: case WM_COPY: case WM_PASTE: case WM_CLEAR: ClipboardAction(m); r = 0; return true;
      case EM_CANUNDO: r = CanUndo() ? TRUE : FALSE; return true;
      case EM_UNDO: case WM_UNDO:
        r = CanUndo() ? TRUE : FALSE;
        // The answer tells whether there was something to undo; a read-only edit refuses even if
        // its history isn't empty.
        if (r) {
          if (line) line->undo();
          else multi->undo();
        }
        return true;
      case EM_EMPTYUNDOBUFFER: EmptyUndo(); r = 0; return true;
      case EM_SCROLLCARET:
        if (multi) multi->ensureCursorVisible();
        r = TRUE;
        return true;
      case EM_POSFROMCHAR: {
        // A single-line edit: the client point of the character's top left (of the end of the
        // text for its length), as the toolkit lays the text out; -1 past the end.
        const int at = static_cast<int>(w);
        if (line == nullptr || at < 0 || at > static_cast<int>(line->text().size())) { r = -1; return true; }
        const QFontMetrics metrics(line->font());
        const QRect inside = line->contentsRect().marginsRemoved(line->textMargins());
        const int x = inside.left() + 2 + metrics.horizontalAdvance(line->text().left(at));
        const int y = inside.top() + std::max(0, (inside.height() - metrics.height()) / 2);
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
        return true;
      }
      case EM_LINESCROLL:
        // The scroll bar of a QPlainTextEdit counts in lines, so the number of lines is added to
        // its value directly; Qt keeps the result within the bar's range.
        if (multi) multi->verticalScrollBar()->setValue(multi->verticalScrollBar()->value() + static_cast<int>(l));
        r = multi ? TRUE : FALSE;
        return true;
      case EM_GETFIRSTVISIBLELINE: r = multi ? multi->verticalScrollBar()->value() : 0; return true;
      case EM_SETTABSTOPS: {
        // The first tab stop gives the distance for the whole text; without a list it is 32 dialog
        // units. MapDialogRect turns the units into pixels of the parent dialog.
        const int units = w != 0 && l != 0 ? *reinterpret_cast<const int*>(l) : 32;
        RECT stop{0, 0, units, 0};
        MapDialogRect(GetParent(hwnd), &stop);
        if (multi) multi->setTabStopDistance(stop.right);
        r = multi ? TRUE : FALSE;
        return true;
      }
      case WM_SETFOCUS: case WM_KILLFOCUS:
        // Edits send these without asking for a style, unlike buttons and list boxes. watch is
        // called after the parent has heard, and false lets the default focus handling go on.
        Notify(hwnd, m == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
        if (watch) watch(m, 0);
        return false;
      // Tells KeysThrough that the message came through a subclass. Nothing is inserted here: the
      // widget edits from the Qt event afterwards.
      case WM_KEYDOWN: case WM_CHAR: reached = true; r = 0; return true;
      default: return false;
    }
  }
};

bool KeysThrough::eventFilter(QObject*, QEvent* event) {
  // The address is forgotten once the key is up, so that a later event at the same address isn't
  // mistaken for the routed one.
  if (event->type() == QEvent::KeyRelease && !m_forwarded) s_routed = nullptr;
  if (event->type() != QEvent::KeyPress) return false;
  // This is the combo box's filter, and the field's own filter has already offered the same key
  // press; it goes on untouched.
  if (m_forwarded && event == s_routed) return false;
  if (!m_forwarded) s_routed = event;
  const auto watched = [&] {
    if (m_owner->watch) m_owner->watch(WM_KEYDOWN, static_cast<QKeyEvent*>(event)->key());
    return false;
  };
  HWND hwnd = m_owner->hwnd;
  // An unchanged window procedure means that nobody subclassed the edit, so the messages would
  // just come back; watch alone is told.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == &ControlProc<Edit>) return watched();
  const auto* key = static_cast<QKeyEvent*>(event);
  if (const WORD vk = VirtualKey(key->key())) {
    // Cleared before each message, because it reports on that one. If the window is gone or the
    // subclass kept the message, the key ends here. IsWindow is asked first, since the owner may
    // be gone with its window.
    m_owner->reached = false;
    SendMessage(hwnd, WM_KEYDOWN, vk, 1);
    if (!IsWindow(hwnd) || !m_owner->reached) return true;
  }
  // One key press may type several characters, and each goes out as its own WM_CHAR; a key without
  // text, such as an arrow, skips the loop.
  for (const QChar c : key->text()) {
    m_owner->reached = false;
    SendMessage(hwnd, WM_CHAR, c.unicode(), 1);
    if (!IsWindow(hwnd) || !m_owner->reached) return true;
  }
  return watched();
}

// An owner-drawn item: the parent draws it (WM_DRAWITEM) on a context over the toolkit's painter,
// in the control's client coordinates.
void DrawOwnerItem(HWND hwnd, UINT type, int item, UINT state, const QRect& rect, QPainter* painter, LPARAM data) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;
  // Lends Qt's painter to the window's context for the length of the call, so the parent's drawing
  // lands in the current paint event. It is taken back before ReleaseDC, since the painter belongs
  // to the caller.
  dc->painter = painter;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  dis.itemID = static_cast<UINT>(item);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state;
  dis.hwndItem = hwnd;
  dis.hDC = dc;
  // Right and bottom lie one past the item, as a RECT wants, whereas QRect::right would be one
  // less: an item of 100 by 16 at 0,0 gives 0, 0, 100, 16.
  dis.rcItem = RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
  dis.itemData = static_cast<ULONG_PTR>(data);
  // The parent may change the pen, the font or the clipping; save and restore keep that from
  // reaching the next item.
  painter->save();
  SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  painter->restore();
  dc->painter = nullptr;
  ReleaseDC(hwnd, dc);
}

// The height of an owner-drawn control's items (WM_MEASUREITEM): of all of them once, or of one
// item of a variable-height control, or (item -1) of a combo box's selection field.
int MeasureOwnerItems(HWND hwnd, UINT type, int width, int height, int item = 0, LPARAM data = 0) {
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = type;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  mis.itemID = static_cast<UINT>(item);
  mis.itemData = static_cast<ULONG_PTR>(data);
  mis.itemWidth = static_cast<UINT>(std::max(0, width));
  // The caller's height goes in as the proposal and stands if the parent leaves it or there is no
  // parent. The result is at least 1, so an answer of 0 doesn't make the rows vanish.
  mis.itemHeight = static_cast<UINT>(height);
  if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  return std::max(1, static_cast<int>(mis.itemHeight));
}

// The items of an owner-drawn list (a list box's, a combo box's drop-down).
class OwnerDrawn : public QStyledItemDelegate {
 public:
  OwnerDrawn(HWND hwnd, UINT type, QObject* parent) : QStyledItemDelegate(parent), m_hwnd(hwnd), m_type(type) {}
  int height = 16;
  int extent = 0;  // a list box's horizontal extent: its items are at least this wide
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    UINT state = 0;
    if (option.state & QStyle::State_Selected) state |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
    if (!(option.state & QStyle::State_Enabled)) state |= ODS_DISABLED;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // option.rect is in the viewport's coordinates but the parent expects the control's. With the
    // viewport at 1,1 a row at 0,16 is announced as 1,17 while the painter is shifted by -1,-1, so
    // the drawing still lands at 0,16.
    const QPoint offset = view ? view->viewport()->mapTo(view, QPoint(0, 0)) : QPoint();
    painter->save();
    painter->translate(-offset);
    DrawOwnerItem(m_hwnd, m_type, index.row(), state, option.rect.translated(offset), painter,
                  static_cast<LPARAM>(index.data(Qt::UserRole).toLongLong()));
    painter->restore();
  }
  // A variable-height item keeps its own height.
  static constexpr int kHeightRole = Qt::UserRole + 1;
  // A height stored with the item under kHeightRole goes before the shared one. The width grows to
  // extent when that is larger than the width offered.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant own = index.data(kHeightRole);
    return QSize(std::max(option.rect.width(), extent), own.isValid() ? own.toInt() : height);
  }

 private:
  HWND m_hwnd;
  UINT m_type;
};

// What the combo and list boxes share: entries with their data words.
template <typename Derived>
struct EntryList : Control {
  bool sorted = false;
  virtual QStringList Entries() const = 0;
  virtual void Insert(int index, const QString& text) = 0;
  virtual void Remove(int index) = 0;
  virtual void Clear() = 0;
  virtual int Current() const = 0;
  virtual void SetCurrent(int index) = 0;
  virtual void SetData(int index, LPARAM data) = 0;
  virtual LPARAM Data(int index) const = 0;
  // Owner-drawn without strings: what is added is the item's data word, which is also what the
  // text messages give back and what the find messages compare.
  virtual bool DataOnly() const { return false; }
  // Called once a new item has its text and its data, so an override may measure the item from
  // both.
  virtual void Inserted(int) {}

  int Count() const { return static_cast<int>(Entries().size()); }
  bool Valid(WPARAM index) const { return static_cast<intptr_t>(index) >= 0 && static_cast<int>(index) < Count(); }

  // The messages both kinds answer, with their own numbers.
  bool HandleEntries(UINT m, WPARAM w, LPARAM l, LRESULT& r, const UINT (&codes)[12]) {
    // The order must match the codes arrays of Combo and List, which tie each name to its CB_ or
    // LB_ message by position alone.
    enum { kAdd, kInsert, kDelete, kReset, kCount, kGetCur, kSetCur, kText, kTextLen, kFind, kFindExact, kSelect };
    const auto is = [&](int k) { return m == codes[k]; };
    // Covers the whole call: what the program asks for by message makes the signal handlers send
    // no notices to the parent.
    Quiet q(this);
    const bool bare = DataOnly();
    if (is(kAdd) || is(kInsert)) {
      const QString text = bare ? QString() : QString::fromUtf8(l ? reinterpret_cast<const char*>(l) : "");
      int index = Count();
      // Sorting applies to adding and not to inserting. Data-only items have no text to sort by,
      // so they go to the end.
      if (is(kAdd) && sorted && !bare) index = SortedPosition(Entries(), text);
      if (is(kInsert) && static_cast<intptr_t>(w) >= 0) {
        // A negative index keeps the default of appending, and one equal to the count appends too:
        // with 3 items, 3 is accepted and 4 answers -1.
        if (static_cast<int>(w) > Count()) { r = -1; return true; }
        index = static_cast<int>(w);
      }
      Insert(index, text);
      // The data must be stored before Inserted runs, as the combo box passes it to the parent
      // when it measures the item.
      if (bare) SetData(index, l);
      Inserted(index);
      r = index;
    } else if (bare && (is(kText) || is(kTextLen))) {
      if (!Valid(w)) { r = -1; return true; }
      const LPARAM data = Data(static_cast<int>(w));
      // The raw data word is copied without a terminator, so the buffer needs sizeof(LPARAM)
      // bytes, which is also what the length message answers.
      if (is(kText) && l != 0) std::memcpy(reinterpret_cast<void*>(l), &data, sizeof data);
      r = sizeof data;
    } else if (bare && (is(kFind) || is(kFindExact) || is(kSelect))) {
      const int start = static_cast<intptr_t>(w) < 0 ? -1 : static_cast<int>(w);
      const int n = Count();
      r = -1;
      for (int k = 0; k < n && r < 0; ++k) {
        // Begins behind start and wraps, as FindEntry does: start 1 of 3 items visits 2, 0, 1. The
        // loop ends at the first match, because r is no longer negative then.
        const int i = (start + 1 + k) % n;
        if (Data(i) == l) r = i;
      }
      if (is(kSelect) && r >= 0) SetCurrent(static_cast<int>(r));
    } else if (is(kDelete)) {
      if (!Valid(w)) { r = -1; return true; }
      Remove(static_cast<int>(w));
      r = Count();
    } else if (is(kReset)) {
      Clear();
      r = 0;
    } else if (is(kCount)) {
      r = Count();
    } else if (is(kGetCur)) {
      r = Current();
    } else if (is(kSetCur)) {
      if (!Valid(w)) {
        // An invalid index clears the selection and answers -1; passing -1 is how a program asks
        // for no selection.
        SetCurrent(-1);
        r = -1;
      } else {
        SetCurrent(static_cast<int>(w));
        r = static_cast<LRESULT>(w);
      }
    } else if (is(kText)) {
      r = Valid(w) ? CopyEntry(Entries()[static_cast<int>(w)], l) : -1;
    } else if (is(kTextLen)) {
      r = Valid(w) ? static_cast<LRESULT>(Entries()[static_cast<int>(w)].toStdString().size()) : -1;
    } else if (is(kFind) || is(kFindExact) || is(kSelect)) {
      const int start = static_cast<intptr_t>(w) < 0 ? -1 : static_cast<int>(w);
      r = FindEntry(Entries(), start, reinterpret_cast<const char*>(l), is(kFindExact));
      if (is(kSelect) && r >= 0) SetCurrent(static_cast<int>(r));
    } else {
      return false;
    }
    return true;
  }
};

// An owner-drawn combo box: the parent draws the chosen item in the selection field of a
// drop-down list (ODS_COMBOBOXEDIT), the toolkit the frame and the arrow.
// A combo box whose list, as it opens, is announced to the parent first (CBN_DROPDOWN), so that
// the parent may fill it then.
class DropDownCombo : public QComboBox {
 public:
  DropDownCombo(HWND hwnd, QWidget* parent) : QComboBox(parent), m_dropHwnd(hwnd) {}
  void showPopup() override {
    // Copied to the stack, since the parent may destroy the combo box while it handles the notice
    // and the member can't be read after that.
    const HWND self = m_dropHwnd;
    Notify(self, CBN_DROPDOWN);
    if (IsWindow(self)) QComboBox::showPopup();
  }

 private:
  HWND m_dropHwnd;
};

class OwnerCombo : public DropDownCombo {
 public:
  OwnerCombo(HWND hwnd, QWidget* parent) : DropDownCombo(hwnd, parent), m_hwnd(hwnd) {}
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int item = currentIndex();
    // An editable box shows its line edit in the field, and without a chosen item there is nothing
    // to ask the parent to draw.
    if (isEditable() || item < 0) return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    UINT state = ODS_COMBOBOXEDIT;
    if (hasFocus()) state |= ODS_SELECTED | ODS_FOCUS;
    if (!isEnabled()) state |= ODS_DISABLED;
    DrawOwnerItem(m_hwnd, ODT_COMBOBOX, item, state, field, &painter, static_cast<LPARAM>(itemData(item).toLongLong()));
  }

 private:
  HWND m_hwnd;
};

// Backs the combo box. The editable field is a real Edit window whose line edit is handed to the
// QComboBox, so edit messages can be passed on to it; a drop-down list has no such window and edit
// stays null. An owner-drawn box keeps two heights apart, field for the closed box and
// drawn->height for the rows of its list.
struct Combo : EntryList<Combo> {
  QComboBox* combo = nullptr;
  OwnerDrawn* drawn = nullptr;  // CBS_OWNERDRAWFIXED or CBS_OWNERDRAWVARIABLE
  int field = 0;                // the owner-drawn selection field's height
  bool variable() const { return drawn != nullptr && (style & CBS_OWNERDRAWVARIABLE); }
  bool DataOnly() const override { return drawn != nullptr && !(style & CBS_HASSTRINGS); }
  int TextHeight() const { return combo->fontMetrics().height(); }
  // The parent gives the selection field's height and the items' (variable: each item's, as it
  // is added).
  void Created() override {
    MakeEdit();
    if (drawn == nullptr) return;
    // Item -1 asks for the selection field. A fixed box then asks once more for the height its
    // items share, while a variable one asks in Inserted for each item. Place comes last because
    // the closed height depends on field.
    field = MeasureOwnerItems(hwnd, ODT_COMBOBOX, combo->width(), TextHeight(), -1);
    if (!variable()) drawn->height = MeasureOwnerItems(hwnd, ODT_COMBOBOX, combo->width(), TextHeight());
    Place();
  }
  void Inserted(int index) override {
    if (variable())
      combo->setItemData(index, MeasureOwnerItems(hwnd, ODT_COMBOBOX, combo->width(), TextHeight(), index, Data(index)),
                         OwnerDrawn::kHeightRole);
  }
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
      combo = new OwnerCombo(hwnd, parent);
      drawn = new OwnerDrawn(hwnd, ODT_COMBOBOX, combo);
      combo->setItemDelegate(drawn);
    } else {
      combo = new DropDownCombo(hwnd, parent);
    }
    combo->setEditable((style & 3) != CBS_DROPDOWNLIST);
    // Keeps Return from adding the typed text to the list, which is the program's to fill.
    combo->setInsertPolicy(QComboBox::NoInsert);
    sorted = (style & CBS_SORT) != 0;
    // The signal comes from the user's choice, even of the item already chosen, and not from
    // setCurrentIndex. The parent hears CBN_SELENDOK before CBN_SELCHANGE.
    QObject::connect(combo, &QComboBox::activated, [this](int) {
      if (quiet) return;
      Notify(hwnd, CBN_SELENDOK);
      Notify(hwnd, CBN_SELCHANGE);
    });
    if (combo->lineEdit() != nullptr) ConnectField(combo->lineEdit());
    widget = combo;
  }
  void ConnectField(QLineEdit* field) {
    // textEdited follows the user's typing and not setText, so a text the program sets doesn't
    // come back as CBN_EDITCHANGE.
    QObject::connect(field, &QLineEdit::textEdited, [this] {
      if (quiet) return;
      Notify(hwnd, CBN_EDITUPDATE);
      Notify(hwnd, CBN_EDITCHANGE);
    });
  }
  // The editable field is an "Edit" window, the combo box's child (id 1001, as on the host
  // platform): a program may subclass it and then sees the keys typed in the box first.
  HWND edit = nullptr;
  void MakeEdit() {
    if (!combo->isEditable() || edit != nullptr) return;
    HWND made = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
    Edit* e = ControlOf<Edit>(made);
    if (e == nullptr || e->line == nullptr) {
      // If no single-line Edit came out, the window made is removed again and the box keeps the
      // field Qt gave it, with edit still null.
      if (made != nullptr) DestroyWindow(made);
      return;
    }
    edit = made;
    // The box takes over the Edit window's widget and deletes the field it had, so the connections
    // made in Create are gone and have to be made again.
    combo->setLineEdit(e->line);
    ConnectField(e->line);
    combo->installEventFilter(new KeysThrough(e, combo, true));
  }
  // The closed box is as high as the toolkit draws it; the template's height includes the list.
  void Place() override {
    Control::Place();
    // A size hint of 24 with text 16 high and a field of 20 gives 24 + 4 = 28. The rectangle's own
    // height is the upper bound, so a height of 100 ends as 28 and one of 20 stays 20.
    const int wanted = combo->sizeHint().height() + std::max(0, field - TextHeight());
    combo->resize(combo->width(), std::min(combo->height(), wanted));
  }
  QStringList Entries() const override {
    QStringList list;
    for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
    return list;
  }
  void Insert(int index, const QString& text) override { combo->insertItem(index, text); }
  void Remove(int index) override { combo->removeItem(index); }
  void Clear() override { combo->clear(); }
  int Current() const override { return combo->currentIndex(); }
  void SetCurrent(int index) override {
    combo->setCurrentIndex(index);
    // With the index already at -1 Qt would leave typed text in the field, so it is emptied
    // explicitly.
    if (index < 0 && combo->isEditable()) combo->setEditText(QString());
  }
  void SetData(int index, LPARAM data) override { combo->setItemData(index, QVariant::fromValue<qlonglong>(data)); }
  LPARAM Data(int index) const override { return static_cast<LPARAM>(combo->itemData(index).toLongLong()); }
  std::optional<std::string> Text() const override { return combo->currentText().toStdString(); }
  void SetText(const std::string& text) override {
    Quiet q(this);
    // The text of a drop-down list is that of its chosen item, so setting it changes nothing.
    if (combo->isEditable()) combo->setEditText(Q(text));
  }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    static const UINT codes[12] = {CB_ADDSTRING,     CB_INSERTSTRING, CB_DELETESTRING,   CB_RESETCONTENT,
                                   CB_GETCOUNT,      CB_GETCURSEL,    CB_SETCURSEL,      CB_GETLBTEXT,
                                   CB_GETLBTEXTLEN,  CB_FINDSTRING,   CB_FINDSTRINGEXACT, CB_SELECTSTRING};
    if (HandleEntries(m, w, l, r, codes)) return true;
    switch (m) {
      case CB_SETITEMDATA:
        if (!Valid(w)) { r = CB_ERR; return true; }
        SetData(static_cast<int>(w), l);
        r = 0;
        return true;
      case CB_GETITEMDATA: r = Valid(w) ? Data(static_cast<int>(w)) : CB_ERR; return true;
      case CB_GETITEMHEIGHT:
        // -1 names the selection field, whose answer is the font's height as long as none has been
        // measured or set.
        if (static_cast<intptr_t>(w) == -1) r = field > 0 ? field : TextHeight();
        else if (variable()) r = Valid(w) ? combo->itemData(static_cast<int>(w), OwnerDrawn::kHeightRole).toInt() : CB_ERR;
        else r = drawn != nullptr ? drawn->height : TextHeight();
        return true;
      case CB_SETITEMHEIGHT:
        // Refused without owner drawing, for a height outside 1 to 255, and for an item a variable
        // box doesn't have. A fixed box doesn't check the index, since its items share one height.
        if (drawn == nullptr || l <= 0 || l > 255 || (variable() && static_cast<intptr_t>(w) != -1 && !Valid(w))) {
          r = CB_ERR;
          return true;
        }
        if (static_cast<intptr_t>(w) == -1) field = static_cast<int>(l);
        else if (variable()) combo->setItemData(static_cast<int>(w), static_cast<int>(l), OwnerDrawn::kHeightRole);
        else drawn->height = static_cast<int>(l);
        // The rows of the list are laid out anew; then Place fits the closed box to field, and the
        // box is repainted.
        combo->view()->doItemsLayout();
        Place();
        combo->update();
        r = 0;
        return true;
      case CB_SHOWDROPDOWN:
        if (w != 0) combo->showPopup();
        else combo->hidePopup();
        r = TRUE;
        return true;
      case CB_GETDROPPEDSTATE: r = combo->view()->isVisible() ? TRUE : FALSE; return true;
      case CB_LIMITTEXT:
        if (combo->lineEdit()) combo->lineEdit()->setMaxLength(w == 0 ? 30000 : static_cast<int>(w));
        r = TRUE;
        return true;
      case CB_GETEDITSEL:
        if (edit == nullptr) { r = CB_ERR; return true; }
        r = SendMessage(edit, EM_GETSEL, w, l);
        return true;
      case CB_SETEDITSEL: {
        // LOWORD the start (-1: no selection), HIWORD the end (-1: the end of the text).
        if (edit == nullptr) { r = CB_ERR; return true; }
        // Read as signed 16-bit values, so that 0xFFFF becomes -1 and, once widened, the -1 that
        // EM_SETSEL understands.
        const auto start = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
        const auto end = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), end);
        r = TRUE;
        return true;
      }
      case WM_CUT: case WM_COPY: case WM_PASTE: case WM_CLEAR:
        // These act on the field's text; a drop-down list has none and answers 0.
        r = edit != nullptr ? SendMessage(edit, m, w, l) : 0;
        return true;
      case WM_SETFOCUS: Notify(hwnd, CBN_SETFOCUS); return false;
      case WM_KILLFOCUS: Notify(hwnd, CBN_KILLFOCUS); return false;
      default: return false;
    }
  }
};

// A check list box's clicks on item boxes and its Space key, and a drag list's mouse, handed to the list.
class CheckListEvents : public QObject {
 public:
  CheckListEvents(QObject* parent, std::function<bool(QObject*, QEvent*)> handle)
      : QObject(parent), m_handle(std::move(handle)) {}
  bool eventFilter(QObject* object, QEvent* event) override { return m_handle(object, event); }

 private:
  std::function<bool(QObject*, QEvent*)> m_handle;
};

// Backs list boxes, check list boxes and drag lists with one QListWidget; LBX_SETCHECKSTYLE and
// LBX_MAKEDRAGLIST switch the extras on after creation. The data word is kept under Qt::UserRole
// and the check state under kCheckRole, so both stay with their item when others are inserted or
// removed before it.
struct List : EntryList<List> {
  QListWidget* list = nullptr;
  OwnerDrawn* drawn = nullptr;  // LBS_OWNERDRAWFIXED
  int checkStyle = 0;           // LBX_SETCHECKSTYLE; 0: no check boxes
  bool dragList = false;        // LBX_MAKEDRAGLIST
  bool dragging = false;        // DL_BEGINDRAG answered non-zero, until dropped or cancelled
  int extent = 0;               // LB_SETHORIZONTALEXTENT
  CheckListEvents* checks = nullptr;
  // The filter goes before the widget, which the base deletes.
  ~List() override { delete checks; }
  static constexpr int kCheckRole = Qt::UserRole + 2;
  int CheckOf(int index) const { return list->item(index)->data(kCheckRole).toInt(); }
  void SetCheckOf(int index, int state) {
    list->item(index)->setData(kCheckRole, state);
    list->viewport()->update();
  }
  // The user toggled an item's box.
  void ToggleCheck(int index) {
    if (index < 0 || index >= list->count() || !IsWindowEnabled(hwnd)) return;
    // A checked box becomes unchecked, while 0 and 2 both become 1, so the user can leave the
    // indeterminate state but not enter it.
    SetCheckOf(index, CheckOf(index) == 1 ? 0 : 1);
    Notify(hwnd, CLBN_CHKCHANGE);
  }
  // A drag list hands the mouse to its window's procedure; what reaches the list's own procedure
  // selects, double-clicks and drags (HandleMouse). The toolkit's handling is left out.
  bool DragListEvent(QObject* object, QEvent* event) {
    // In a drag list, presses, releases, double clicks and moves are diverted, and the answer true
    // keeps Qt from acting on them as well; other events go on to Qt.
    if (!dragList || (object != list->viewport() && object != list)) return false;
    UINT message = 0;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove)
      return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress: message = MouseDownMessage(mouse->button()); break;
      // The button messages follow one another as down, up and double click: from WM_LBUTTONDOWN
      // (0x0201), adding 1 gives WM_LBUTTONUP and adding 2 gives WM_LBUTTONDBLCLK. The right and
      // middle buttons follow the same pattern.
      case QEvent::MouseButtonRelease: message = MouseDownMessage(mouse->button()) + 1; break;
      case QEvent::MouseButtonDblClick: message = MouseDownMessage(mouse->button()) + 2; break;
      case QEvent::MouseMove: message = WM_MOUSEMOVE; break;
      default: return false;
    }
    MSG m = MouseMessage(hwnd, mouse, message);
    // A message meant for another window, as under a capture, keeps the point MouseMessage gave
    // it.
    if (m.hwnd == hwnd) {
      // In the window's client coordinates (the rows' area starts inside the frame).
      const QPoint at = mouse->position().toPoint() + (object == list ? QPoint() : RowsOrigin());
      m.lParam = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(at.x())), static_cast<WORD>(static_cast<SHORT>(at.y())));
    }
    const Qt::KeyboardModifiers modifiers = mouse->modifiers();
    // The event's modifiers are held for the length of the delivery, so that the window's
    // procedure can ask for them, and cleared right after.
    SetHeldModifiers(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier);
    DeliverInput(m);
    SetHeldModifiers(false, false, false);
    return true;
  }
  // Where the rows' area lies in the window's client coordinates.
  QPoint RowsOrigin() const { return list->viewport()->mapTo(list, QPoint(0, 0)); }
  // Sends the parent the drag list's message (DRAGLISTINFO with the cursor); its answer.
  LRESULT NotifyDrag(UINT code) {
    DRAGLISTINFO info{code, hwnd, {}};
    GetCursorPos(&info.ptCursor);
    HWND parent = GetParent(hwnd);
    return parent != nullptr ? SendMessage(parent, DragListMessage(), static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
                                           reinterpret_cast<LPARAM>(&info))
                             : 0;
  }
  void EndDrag(UINT code) {
    // The flag and the capture are cleared before the parent is told, so whatever it does in
    // answer, such as opening a dialog, finds no drag under way.
    dragging = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    NotifyDrag(code);
  }
  bool HandleMouse(UINT m, WPARAM w, LPARAM l, LRESULT& r) {
    // The halves are read as signed, since a captured mouse can be left of or above the list and
    // give negative coordinates. Taking off RowsOrigin turns client coordinates into those of the
    // rows' area, which indexAt needs.
    const QPoint at =
        QPoint(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))) -
        RowsOrigin();
    r = 0;
    switch (m) {
      case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        const QModelIndex index = list->indexAt(at);
        if (index.isValid()) {
          // With multiple selection and Ctrl held the row is toggled and the others keep their
          // state; otherwise it becomes the sole selection.
          if (multiple() && (w & MK_CONTROL))
            list->setCurrentRow(index.row(), QItemSelectionModel::Toggle);
          else
            list->setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
        }
        if (dragList && IsWindow(hwnd)) {
          // Asked after the selection has changed, so the parent finds the row under the mouse
          // selected. After an answer of 0 the moves and the release send nothing.
          dragging = NotifyDrag(DL_BEGINDRAG) != 0;
          if (dragging && IsWindow(hwnd)) SetCapture(hwnd);
        }
        return true;
      }
      case WM_MOUSEMOVE:
        if (dragging) NotifyDrag(DL_DRAGGING);
        return true;
      case WM_LBUTTONUP:
        if (dragging) EndDrag(DL_DROPPED);
        return true;
      case WM_RBUTTONDOWN:
        if (dragging) EndDrag(DL_CANCELDRAG);
        return true;
      case WM_KEYDOWN:
        // Outside a drag, or with another key, the message goes on to the list's usual handling.
        if (!dragging || w != VK_ESCAPE) return false;
        EndDrag(DL_CANCELDRAG);
        return true;
      case WM_LBUTTONDBLCLK:
        if (style & LBS_NOTIFY) Notify(hwnd, LBN_DBLCLK);
        return true;
      default: return false;
    }
  }
  bool CheckEvent(QEvent* event) {
    if (checkStyle == 0) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      const QModelIndex index = list->indexAt(at);
      if (mouse->button() == Qt::LeftButton && index.isValid()) {
        const QRect rect = list->visualRect(index);
        // The box is a square as wide as the row is high: with rows of 16 pixels, the offsets 0 to
        // 15 toggle it. The method still returns false, so Qt selects the row with the same press.
        if (at.x() - rect.left() < rect.height()) ToggleCheck(index.row());
      }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
      ToggleCheck(list->currentRow());
      return true;
    }
    return false;
  }
  bool multiple() const { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  bool DataOnly() const override { return drawn != nullptr && !(style & LBS_HASSTRINGS); }
  void Created() override {
    if (drawn == nullptr) return;
    // Asked once, because the rows share one height; the font's height is the proposal.
    drawn->height = MeasureOwnerItems(hwnd, ODT_LISTBOX, list->viewport()->width(), list->fontMetrics().height());
    list->doItemsLayout();
  }
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    list = new QListWidget(parent);
    if (style & LBS_OWNERDRAWFIXED) {
      drawn = new OwnerDrawn(hwnd, ODT_LISTBOX, list);
      list->setItemDelegate(drawn);
      list->setUniformItemSizes(true);
    }
    sorted = (style & LBS_SORT) != 0;
    list->setSelectionMode((style & LBS_MULTIPLESEL)   ? QAbstractItemView::MultiSelection
                           : (style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                                                       : QAbstractItemView::SingleSelection);
    QObject::connect(list, &QListWidget::itemSelectionChanged, [this] {
      // Silent while the program changes the selection under Quiet; the user's change reaches the
      // parent if LBS_NOTIFY is set.
      if (!quiet && (style & LBS_NOTIFY)) Notify(hwnd, LBN_SELCHANGE);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, [this] {
      if (style & LBS_NOTIFY) Notify(hwnd, LBN_DBLCLK);
    });
    checks = new CheckListEvents(list, [this](QObject* object, QEvent* event) {
      return DragListEvent(object, event) || CheckEvent(event);
    });
    // The viewport receives the mouse and the list itself the keys, so the filter sits on both.
    list->viewport()->installEventFilter(checks);
    list->installEventFilter(checks);
    widget = list;
  }
  QStringList Entries() const override {
    QStringList l;
    for (int i = 0; i < list->count(); ++i) l << list->item(i)->text();
    return l;
  }
  void Insert(int index, const QString& text) override { list->insertItem(index, text); }
  // takeItem gives the item up without deleting it, and it would leak otherwise.
  void Remove(int index) override { delete list->takeItem(index); }
  void Clear() override { list->clear(); }
  int Current() const override {
    const int row = list->currentRow();
    if (row < 0) return -1;
    // With single selection, a current row that isn't selected counts as no selection. With
    // multiple selection the focused row is answered, selected or not.
    return multiple() || list->item(row)->isSelected() ? row : -1;
  }
  void SetCurrent(int index) override {
    if (index < 0) {
      // Clears the highlight and the focused row separately, as either can be there without the
      // other.
      list->clearSelection();
      list->setCurrentRow(-1);
    } else {
      list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    }
  }
  void SetData(int index, LPARAM data) override {
    list->item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
  }
  LPARAM Data(int index) const override { return static_cast<LPARAM>(list->item(index)->data(Qt::UserRole).toLongLong()); }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    static const UINT codes[12] = {LB_ADDSTRING,  LB_INSERTSTRING, LB_DELETESTRING,   LB_RESETCONTENT,
                                   LB_GETCOUNT,   LB_GETCURSEL,    LB_SETCURSEL,      LB_GETTEXT,
                                   LB_GETTEXTLEN, LB_FINDSTRING,   LB_FINDSTRINGEXACT, LB_SELECTSTRING};
    // Tested before HandleEntries, which would otherwise take the message for a multiple-selection
    // list as well.
    if (m == LB_SETCURSEL && multiple()) { r = LB_ERR; return true; }
    if (HandleEntries(m, w, l, r, codes)) return true;
    if ((m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) || m == WM_KEYDOWN) {
      // Runs before Quiet is set up below: a selection made by the mouse is the user's and has to
      // send LBN_SELCHANGE.
      if (dragList && HandleMouse(m, w, l, r)) return true;
      if (m == WM_KEYDOWN) return false;
    }
    Quiet q(this);
    switch (m) {
      case LB_SETITEMDATA:
        if (!Valid(w)) { r = LB_ERR; return true; }
        SetData(static_cast<int>(w), l);
        r = 0;
        return true;
      case LB_GETITEMDATA: r = Valid(w) ? Data(static_cast<int>(w)) : LB_ERR; return true;
      case LB_GETSEL: r = Valid(w) ? (list->item(static_cast<int>(w))->isSelected() ? 1 : 0) : LB_ERR; return true;
      case LB_SETSEL:
        if (!multiple()) { r = LB_ERR; return true; }
        if (l == -1) {
          for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(w != 0);
        } else if (l >= 0 && l < list->count()) {
          list->item(static_cast<int>(l))->setSelected(w != 0);
        } else {
          r = LB_ERR;
          return true;
        }
        r = 0;
        return true;
      case LB_GETSELCOUNT: r = multiple() ? static_cast<LRESULT>(list->selectedItems().size()) : LB_ERR; return true;
      case LB_GETITEMHEIGHT: r = drawn ? drawn->height : list->fontMetrics().height(); return true;
      case LB_GETTOPINDEX: {
        if (list->count() == 0) { r = 0; return true; }
        // Qt may put the layout off, so it is done now; after recent changes the row found at
        // point 1,1 could otherwise be out of date.
        list->doItemsLayout();
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        r = top.isValid() ? top.row() : 0;
        return true;
      }
      case LB_SETTOPINDEX:
        if (!Valid(w)) { r = LB_ERR; return true; }
        list->doItemsLayout();
        list->scrollTo(list->model()->index(static_cast<int>(w), 0), QAbstractItemView::PositionAtTop);
        r = 0;
        return true;
      case LB_GETHORIZONTALEXTENT: r = extent; return true;
      case LB_SETHORIZONTALEXTENT:
        extent = static_cast<int>(w);
        if (drawn != nullptr) {
          // The number is remembered in either case, but it widens the rows just for an
          // owner-drawn list with WS_HSCROLL.
          drawn->extent = (style & WS_HSCROLL) ? extent : 0;
          list->doItemsLayout();
        }
        r = 0;
        return true;
      case LBX_SETCHECKSTYLE: checkStyle = static_cast<int>(w); r = 0; return true;
      case LBX_MAKEDRAGLIST: dragList = true; r = TRUE; return true;
      case LB_GETITEMRECT: {
        RECT* out = reinterpret_cast<RECT*>(l);
        if (!Valid(w) || out == nullptr) { r = LB_ERR; return true; }
        // visualRect is relative to the rows' area and is moved into the window's coordinates. A
        // RECT ends one past the last pixel, hence bottom + 1 below, and the item reaches across
        // the full width of the area.
        const QRect item = list->visualRect(list->model()->index(static_cast<int>(w), 0)).translated(RowsOrigin());
        *out = RECT{item.left(), item.top(), RowsOrigin().x() + list->viewport()->width(), item.bottom() + 1};
        r = 0;
        return true;
      }
      case LB_ITEMFROMPOINT: {
        const QPoint at =
            QPoint(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))) -
            RowsOrigin();
        const QModelIndex index = list->indexAt(at);
        if (index.isValid()) { r = MAKELONG(index.row(), 0); return true; }
        // Outside every item: the nearest one, flagged.
        const int count = list->count();
        int nearest = 0;
        // Below the rows the last item is nearest, at the top edge or above it the first. Between
        // those the loop takes the first row whose bottom reaches the point. An empty list answers
        // item 0 with the flag set.
        if (count > 0 && at.y() > 0) nearest = count - 1;
        for (int i = 0; i < count && at.y() > 0; ++i) {
          if (list->visualRect(list->model()->index(i, 0)).bottom() >= at.y()) { nearest = i; break; }
        }
        r = MAKELONG(nearest, 1);
        return true;
      }
      case LB_SETCARETINDEX:
        if (!Valid(w)) { r = LB_ERR; return true; }
        // NoUpdate moves the focused row without touching the selection.
        list->setCurrentRow(static_cast<int>(w), QItemSelectionModel::NoUpdate);
        r = 0;
        return true;
      case LB_GETCARETINDEX: r = list->currentRow() < 0 ? LB_ERR : list->currentRow(); return true;
      case LBX_SETCHECK:
        if (!Valid(w)) { r = LB_ERR; return true; }
        SetCheckOf(static_cast<int>(w), static_cast<int>(l));
        r = 0;
        return true;
      case LBX_GETCHECK: r = Valid(w) ? CheckOf(static_cast<int>(w)) : LB_ERR; return true;
      case LB_SETITEMHEIGHT:
        // The low word carries the height. A height of 0 is refused, as is a list that isn't
        // owner-drawn, whose rows follow the font.
        if (drawn == nullptr || LOWORD(static_cast<DWORD>(l)) == 0) { r = LB_ERR; return true; }
        drawn->height = LOWORD(static_cast<DWORD>(l));
        list->doItemsLayout();
        r = 0;
        return true;
      case WM_SETFOCUS: if (style & LBS_NOTIFY) Notify(hwnd, LBN_SETFOCUS); return false;
      case WM_KILLFOCUS: if (style & LBS_NOTIFY) Notify(hwnd, LBN_KILLFOCUS); return false;
      default: return false;
    }
  }
};

// The extended combo box: a combo box window inside, whose editable field is an edit window. The
// combo box is owner-drawn: the extended box draws each item with its indent, its image from the
// image list (the selected image while highlighted) and its text; text or images given as
// callbacks are asked of the parent (CBEN_GETDISPINFO) each time they are needed.
struct ComboEx : Control {
  HWND combo = nullptr;
  HWND edit = nullptr;
  HIMAGELIST images = nullptr;
  bool editing = false;  // the user is in the edit (CBEN_BEGINEDIT sent)
  std::string begun;     // the edit's text then
  // An item's extra fields live in the inner box's item data. The numbers start at + 2 because
  // Qt::UserRole itself holds the data word and + 1 is the row height OwnerDrawn uses.
  static constexpr int kImage = Qt::UserRole + 2;
  static constexpr int kSelectedImage = Qt::UserRole + 3;
  static constexpr int kIndent = Qt::UserRole + 4;
  static constexpr int kOverlay = Qt::UserRole + 5;
  static constexpr int kTextCallback = Qt::UserRole + 6;
  static constexpr int kIndentWidth = 10;

  QComboBox* Box() const { return qobject_cast<QComboBox*>(WidgetOfWindow(combo)); }
  bool Valid(int index) const { return Box() != nullptr && index >= 0 && index < Box()->count(); }
  // Fills in the extended box as the sender and returns the parent's answer. The header has to be
  // the first member of the notice, as its address is sent as that of the whole structure.
  LRESULT NotifyParent(NMHDR& header, UINT code) const {
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    HWND parent = GetParent(hwnd);
    return parent != nullptr ? SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
  }

  void Create(const CREATESTRUCTA&, QWidget* parent) override { widget = new QWidget(parent); }
  void Created() override {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Style bits of 0 name no kind of combo box, so a drop-down with an edit is taken.
    const DWORD kind = (style & 3) == 0 ? CBS_DROPDOWN : (style & 3);
    // The inner box is a child of this window, so its WM_DRAWITEM, WM_MEASUREITEM and WM_COMMAND
    // arrive in Handle below. CBS_HASSTRINGS makes it keep the texts, which the find messages
    // need.
    combo = CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | kind,
                           0, 0, r.right - r.left, r.bottom - r.top, hwnd,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(GetDlgCtrlID(hwnd))), nullptr, nullptr);
    QComboBox* box = Box();
    if (box == nullptr || kind == CBS_DROPDOWNLIST) return;
    // Combo::MakeEdit makes the edit as a child of the inner box, so it is found as that box's
    // first child.
    edit = GetWindow(combo, GW_CHILD);  // the combo box's own edit
    if (Edit* e = ControlOf<Edit>(edit)) e->watch = [this](UINT message, int key) { Watch(message, key); };
  }
  void Place() override {
    Control::Place();
    if (combo != nullptr) MoveWindow(combo, 0, 0, widget->width(), widget->height(), TRUE);
    // The inner box shrinks to its closed height in its own Place, and the outer widget follows so
    // that no empty strip is left below it.
    if (QWidget* c = WidgetOfWindow(combo)) widget->resize(widget->width(), c->height());
  }
  std::optional<std::string> Text() const override {
    if (combo == nullptr) return std::string();
    char text[1024] = {};
    GetWindowText(edit != nullptr ? edit : combo, text, sizeof text);
    return std::string(text);
  }
  void SetText(const std::string& text) override {
    if (edit != nullptr) SetWindowText(edit, text.c_str());
  }

  // The user's editing: begun when the edit takes the focus, ended by Return, Escape or the
  // focus leaving (CBEN_ENDEDIT; an answer of FALSE selects the item whose text was typed).
  void Watch(UINT message, int key) {
    if (message == WM_SETFOCUS) {
      if (editing) return;
      editing = true;
      begun = Text().value_or("");
      NMHDR header{};
      NotifyParent(header, CBEN_BEGINEDIT);
    } else if (message == WM_KILLFOCUS) {
      EndEdit(CBENF_KILLFOCUS);
    } else {
      if (key == Qt::Key_Return || key == Qt::Key_Enter) EndEdit(CBENF_RETURN);
      else if (key == Qt::Key_Escape) EndEdit(CBENF_ESCAPE);
      else if (!editing) {
        // Return and Escape end the editing while the focus stays. The next other key starts it
        // again, with the text as it is before that key acts; CBEN_BEGINEDIT isn't sent for this.
        editing = true;
        begun = Text().value_or("");
      }
    }
  }
  void EndEdit(int why) {
    if (!editing) return;
    // Cleared before the parent is told, so a loss of focus caused by its handler doesn't send a
    // second CBEN_ENDEDIT.
    editing = false;
    const std::string text = Text().value_or("");
    NMCBEENDEDIT info{};
    info.fChanged = text != begun;
    // The item whose whole text matches, case-blind, or -1 when the user typed something the list
    // doesn't have.
    info.iNewSelection = static_cast<int>(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                      reinterpret_cast<LPARAM>(text.c_str())));
    CopyOut(text, sizeof info.szText, reinterpret_cast<LPARAM>(info.szText));
    info.iWhy = why;
    // Held on the stack because the parent may destroy the box in its handler; the IsWindow test
    // then stops the selection.
    const HWND self = hwnd;
    if (NotifyParent(info.hdr, CBEN_ENDEDIT) == 0 && IsWindow(self) && info.iNewSelection >= 0)
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(info.iNewSelection), 0);
  }

  // An item as the program gave it: text (or LPSTR_TEXTCALLBACK), images, indent, data.
  void Store(QComboBox* box, int index, const COMBOBOXEXITEM& item) {
    const UINT mask = item.mask;
    if (mask & CBEIF_TEXT) {
      // A callback text is stored empty with a mark under kTextCallback, which tells Fetch to ask
      // the parent; storing a real text clears the mark. Fields left out of the mask stay as they
      // were.
      const bool callback = item.pszText == LPSTR_TEXTCALLBACK;
      box->setItemText(index, callback || item.pszText == nullptr ? QString() : QString::fromUtf8(item.pszText));
      box->setItemData(index, callback, kTextCallback);
    }
    if (mask & CBEIF_IMAGE) box->setItemData(index, item.iImage, kImage);
    if (mask & CBEIF_SELECTEDIMAGE) box->setItemData(index, item.iSelectedImage, kSelectedImage);
    if (mask & CBEIF_OVERLAY) box->setItemData(index, item.iOverlay, kOverlay);
    if (mask & CBEIF_INDENT) box->setItemData(index, item.iIndent, kIndent);
    if (mask & CBEIF_LPARAM) box->setItemData(index, QVariant::fromValue<qlonglong>(item.lParam), Qt::UserRole);
  }
  static int Number(QComboBox* box, int index, int role, int none) {
    // A field that wasn't stored has an invalid value, and none is answered in its place.
    const QVariant v = box->itemData(index, role);
    return v.isValid() ? v.toInt() : none;
  }
  // The item's fields asked for in item.mask, with callbacks answered by the parent; the text goes
  // to `text` (item.pszText is left alone).
  void Fetch(QComboBox* box, int index, COMBOBOXEXITEM& item, std::string& text) {
    // Stored values are read first. Those fields in the mask whose value is the callback mark are
    // then asked of the parent together, in one CBEN_GETDISPINFO; with plain values no message is
    // sent.
    const UINT asked = item.mask;
    item.iItem = index;
    text = box->itemText(index).toStdString();
    item.iImage = Number(box, index, kImage, 0);
    item.iSelectedImage = Number(box, index, kSelectedImage, 0);
    item.iOverlay = Number(box, index, kOverlay, 0);
    item.iIndent = Number(box, index, kIndent, 0);
    item.lParam = static_cast<LPARAM>(box->itemData(index, Qt::UserRole).toLongLong());
    UINT callbacks = 0;
    if ((asked & CBEIF_TEXT) && box->itemData(index, kTextCallback).toBool()) callbacks |= CBEIF_TEXT;
    if ((asked & CBEIF_IMAGE) && item.iImage == I_IMAGECALLBACK) callbacks |= CBEIF_IMAGE;
    if ((asked & CBEIF_SELECTEDIMAGE) && item.iSelectedImage == I_IMAGECALLBACK) callbacks |= CBEIF_SELECTEDIMAGE;
    if ((asked & CBEIF_OVERLAY) && item.iOverlay == I_IMAGECALLBACK) callbacks |= CBEIF_OVERLAY;
    if ((asked & CBEIF_INDENT) && item.iIndent == I_INDENTCALLBACK) callbacks |= CBEIF_INDENT;
    if (callbacks == 0) return;
    char buffer[CBEMAXSTRLEN] = {};
    NMCOMBOBOXEX info{};
    info.ceItem = item;
    // Tells the parent which fields to fill. It may add CBEIF_DI_SETITEM to have its answer
    // stored.
    info.ceItem.mask = callbacks;
    info.ceItem.pszText = buffer;
    info.ceItem.cchTextMax = sizeof buffer;
    const HWND self = hwnd;
    NotifyParent(info.hdr, CBEN_GETDISPINFO);
    // With the window gone, the item keeps the values read before the question.
    if (!IsWindow(self)) return;
    const COMBOBOXEXITEM& answer = info.ceItem;
    if (callbacks & CBEIF_TEXT) {
      // The parent may fill the buffer or point pszText at a string of its own. The length is
      // bounded by the buffer's size in the first case and by 65536 bytes in the second; a null or
      // callback pointer gives an empty text.
      text = answer.pszText != nullptr && answer.pszText != LPSTR_TEXTCALLBACK
                 ? std::string(answer.pszText, strnlen(answer.pszText, answer.pszText == buffer ? sizeof buffer : 1u << 16))
                 : std::string();
    }
    if (callbacks & CBEIF_IMAGE) item.iImage = answer.iImage;
    if (callbacks & CBEIF_SELECTEDIMAGE) item.iSelectedImage = answer.iSelectedImage;
    if (callbacks & CBEIF_OVERLAY) item.iOverlay = answer.iOverlay;
    if (callbacks & CBEIF_INDENT) item.iIndent = answer.iIndent;
    // The index is checked again, since the parent may have removed items while answering.
    if ((answer.mask & CBEIF_DI_SETITEM) && Valid(index)) {
      // The parent's answers are kept: no more asking for them.
      COMBOBOXEXITEM keep = item;
      keep.mask = callbacks;
      std::string copy = text;
      keep.pszText = copy.data();
      Store(box, index, keep);
    }
  }

  // The items' height fits the text and the images.
  void Measure(MEASUREITEMSTRUCT& m) const {
    int cx = 0, cy = 0;
    if (images != nullptr) ImageList_GetIconSize(images, &cx, &cy);
    // Two pixels more than the image, but not less than the height given: images of 16 pixels
    // raise a height of 15 to 18 and leave one of 20 alone.
    m.itemHeight = static_cast<UINT>(std::max(static_cast<int>(m.itemHeight), cy + 2));
  }
  void Draw(const DRAWITEMSTRUCT& d) {
    QComboBox* box = Box();
    // The painter is the one DrawOwnerItem lends for the call; without it, or for an item that
    // doesn't exist, nothing is drawn.
    if (box == nullptr || d.hDC == nullptr || d.hDC->painter == nullptr || !Valid(static_cast<int>(d.itemID))) return;
    QPainter& p = *d.hDC->painter;
    const int index = static_cast<int>(d.itemID);
    COMBOBOXEXITEM item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY | CBEIF_INDENT;
    std::string text;
    Fetch(box, index, item, text);
    const QRect rect(d.rcItem.left, d.rcItem.top, d.rcItem.right - d.rcItem.left, d.rcItem.bottom - d.rcItem.top);
    const bool selected = (d.itemState & ODS_SELECTED) != 0;
    const QPalette palette = box->palette();
    p.fillRect(rect, selected ? palette.highlight() : palette.base());
    // The field of a closed box shows its item without the indent.
    int x = rect.left() + 2 + ((d.itemState & ODS_COMBOBOXEDIT) ? 0 : item.iIndent * kIndentWidth);
    int cx = 0, cy = 0;
    if (images != nullptr && ImageList_GetIconSize(images, &cx, &cy)) {
      const int image = selected ? item.iSelectedImage : item.iImage;
      if (image >= 0 && image < ImageList_GetImageCount(images))
        p.drawImage(QPoint(x, rect.top() + (rect.height() - cy) / 2), ImageListImage(images, image));
      // An item without a valid image still leaves the image's width free, so the texts line up.
      x += cx + 4;
    }
    p.setPen(selected ? palette.highlightedText().color() : palette.text().color());
    p.setFont(box->font());
    p.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(text));
  }
  // Has to run while the item is still there: the notice carries its data word, which the program
  // may need to release what it points to.
  void Deleting(int index) {
    QComboBox* box = Box();
    if (box == nullptr || !Valid(index)) return;
    NMCOMBOBOXEX info{};
    info.ceItem.mask = CBEIF_LPARAM;
    info.ceItem.iItem = index;
    info.ceItem.lParam = static_cast<LPARAM>(box->itemData(index, Qt::UserRole).toLongLong());
    NotifyParent(info.hdr, CBEN_DELETEITEM);
  }

  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    QComboBox* box = Box();
    switch (m) {
      case CBEM_GETCOMBOCONTROL: r = reinterpret_cast<LRESULT>(combo); return true;
      case CBEM_GETEDITCONTROL: r = reinterpret_cast<LRESULT>(edit); return true;
      case CBEM_SETIMAGELIST: {
        r = reinterpret_cast<LRESULT>(images);
        images = reinterpret_cast<HIMAGELIST>(l);
        MEASUREITEMSTRUCT measure{};
        // Starts from the height the inner box has now, so a later list with smaller images
        // doesn't lower it again.
        measure.itemHeight = static_cast<UINT>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
        Measure(measure);
        SendMessage(combo, CB_SETITEMHEIGHT, 0, static_cast<LPARAM>(measure.itemHeight));
        // Without an edit the closed box draws its item with the image too, so the field needs the
        // same height as the rows.
        if (edit == nullptr) SendMessage(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), static_cast<LPARAM>(measure.itemHeight));
        Place();
        return true;
      }
      case CBEM_GETIMAGELIST: r = reinterpret_cast<LRESULT>(images); return true;
      case CBEM_INSERTITEM: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEM*>(l);
        // -1 appends and the count itself is allowed; what lies outside answers -1 before the
        // inner box is touched.
        if (item == nullptr || box == nullptr || item->iItem < -1 || item->iItem > box->count()) { r = -1; return true; }
        // Inserted with an empty text just to get an index; Store then fills in the fields.
        r = SendMessage(combo, CB_INSERTSTRING, static_cast<WPARAM>(item->iItem), reinterpret_cast<LPARAM>(""));
        if (r < 0) return true;
        Store(box, static_cast<int>(r), *item);
        NMCOMBOBOXEX info{};
        info.ceItem = *item;
        info.ceItem.iItem = r;
        const LRESULT index = r;
        NotifyParent(info.hdr, CBEN_INSERTITEM);
        r = index;
        return true;
      }
      case CBEM_DELETEITEM:  // also CB_DELETESTRING
        if (!Valid(static_cast<int>(w))) { r = CB_ERR; return true; }
        Deleting(static_cast<int>(w));
        r = SendMessage(combo, CB_DELETESTRING, w, 0);
        return true;
      case CB_RESETCONTENT:
        // The items are announced from the last to the first while they still exist; then the
        // inner box is emptied in one go.
        for (int i = box != nullptr ? box->count() - 1 : -1; i >= 0; --i) Deleting(i);
        r = SendMessage(combo, CB_RESETCONTENT, 0, 0);
        return true;
      case CBEM_GETITEM: case CBEM_SETITEM: {
        auto* item = reinterpret_cast<COMBOBOXEXITEM*>(l);
        if (item == nullptr || !Valid(static_cast<int>(item->iItem))) { r = FALSE; return true; }
        const int index = static_cast<int>(item->iItem);
        if (m == CBEM_SETITEM) {
          Store(box, index, *item);
          box->update();
          box->view()->viewport()->update();
        } else {
          std::string text;
          char* out = item->pszText;
          Fetch(box, index, *item, text);
          item->pszText = out;
          if ((item->mask & CBEIF_TEXT) && out != nullptr && item->cchTextMax > 0)
            CopyOut(text, static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(out));
        }
        r = TRUE;
        return true;
      }
      case WM_MEASUREITEM:
        if (l != 0) Measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(l));
        r = TRUE;
        return true;
      case WM_DRAWITEM:
        if (l != 0) Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        r = TRUE;
        return true;
      case WM_COMMAND:
        // The combo box's notifications go on as the extended box's.
        if (reinterpret_cast<HWND>(l) == combo) {
          // The high word keeps the notice's code, while the identifier and the handle become the
          // extended box's, so the parent deals with one control.
          if (HWND parent = GetParent(hwnd))
            r = SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), HIWORD(static_cast<DWORD>(w))),
                            reinterpret_cast<LPARAM>(hwnd));
          return true;
        }
        return false;
      default:
        // Combo box messages without a case of their own go to the inner box as they are; those
        // that also concern images or the items' notices are handled above.
        if (m >= CB_GETEDITSEL && m <= CB_FINDSTRINGEXACT + 0x10 && combo != nullptr) {
          r = SendMessage(combo, m, w, l);
          return true;
        }
        return false;
    }
  }
};

// Keeps the range and position itself and hands them to the bar, because QProgressBar drops its
// value when a new range leaves it out. After each message low <= pos <= high holds.
struct Progress : Control {
  QProgressBar* bar = nullptr;
  int step = 10;
  int low = 0, high = 100, pos = 0;  // the bar's own value is not kept across range changes
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    if (style & PBS_VERTICAL) bar->setOrientation(Qt::Vertical);
    widget = bar;
  }
  int SetPos(int value) {
    const int previous = pos;
    pos = std::clamp(value, low, high);
    bar->setValue(pos);
    return previous;
  }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (m) {
      case PBM_SETRANGE: case PBM_SETRANGE32: {
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high)));
        // The short form packs both ends as 16-bit halves of lParam, the 32-bit form uses wParam
        // and lParam. An upper end below the lower one is raised to it, and SetPos then brings the
        // position into the new range.
        low = m == PBM_SETRANGE ? LOWORD(static_cast<DWORD>(l)) : static_cast<int>(w);
        high = std::max(low, m == PBM_SETRANGE ? static_cast<int>(HIWORD(static_cast<DWORD>(l))) : static_cast<int>(l));
        bar->setRange(low, high);
        SetPos(pos);
        return true;
      }
      case PBM_SETPOS: r = SetPos(static_cast<int>(w)); return true;
      case PBM_DELTAPOS: r = SetPos(pos + static_cast<int>(static_cast<intptr_t>(w))); return true;
      case PBM_SETSTEP: r = step; step = static_cast<int>(static_cast<intptr_t>(w)); return true;
      case PBM_STEPIT: {
        // Stepping past the end starts again at the beginning.
        int next = pos + step;
        // The overshoot carries on from the start: from 95 with a step of 10 in 0 to 100, 105
        // becomes 0 + 5 = 5.
        if (next > high) next = low + (next - high);
        r = SetPos(next);
        return true;
      }
      case PBM_GETPOS: r = pos; return true;
      case PBM_GETRANGE: r = w ? low : high; return true;
      default: return false;
    }
  }
};

// Two arrow buttons that move a position, with an optional buddy window that shows it. lower may
// be greater than upper, as it is in the defaults 100 and 0, and the up arrow then counts down;
// code that needs the ends in order takes their min and max.
struct UpDown : Control {
  int lower = 100, upper = 0, pos = 0;
  HWND buddy = nullptr;
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int direction : {+1, -1}) {
      auto* arrow = new QToolButton(widget);
      arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
      arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      // A click on an arrow leaves the focus where it is, such as in the buddy being edited.
      arrow->setFocusPolicy(Qt::NoFocus);
      layout->addWidget(arrow);
      QObject::connect(arrow, &QToolButton::clicked, [this, direction] { Step(direction); });
    }
  }
  void Created() override {
    // The sibling just before this window in the z-order becomes the buddy, so in a dialog the
    // order of the controls matters.
    if (style & UDS_AUTOBUDDY) SetBuddy(GetWindow(hwnd, GW_HWNDPREV));
  }
  // The up arrow moves towards the upper end of the range.
  void Step(int direction) {
    // With lower 100 and upper 0 the sign is -1, so the up arrow proposes -1 and 50 becomes 49.
    const int sign = upper >= lower ? 1 : -1;
    // The parent hears the position and the proposed change before anything moves. A non-zero
    // answer refuses the step; it may also write another iDelta, which is read below.
    NMUPDOWN nm{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS}, pos, direction * sign};
    HWND parent = GetParent(hwnd);
    if (parent && SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(&nm)))
      return;
    const int low = std::min(lower, upper), high = std::max(lower, upper);
    int next = pos + nm.iDelta;
    // Past an end the position stays there or, with UDS_WRAP, jumps to the other end without
    // carrying the overshoot over. In 0 to 100 a change of 5 from 98 gives 100, or 0 with
    // wrapping.
    if (next > high) next = (style & UDS_WRAP) ? low : high;
    if (next < low) next = (style & UDS_WRAP) ? high : low;
    if (next == pos) return;
    SetPos(next);
    if (parent)
      SendMessage(parent, (style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                  MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(hwnd));
  }
  int SetPos(int value) {
    const int previous = pos;
    pos = std::clamp(value, std::min(lower, upper), std::max(lower, upper));
    if (buddy != nullptr && (style & UDS_SETBUDDYINT)) {
      std::string text = std::to_string(pos < 0 ? -pos : pos);
      // Commas go in from the right, before the sign is added: 1234567 has 7 digits, so they are
      // put at 4 and then at 1 and give 1,234,567.
      if (!(style & UDS_NOTHOUSANDS))
        for (int i = static_cast<int>(text.size()) - 3; i > 0; i -= 3) text.insert(static_cast<size_t>(i), ",");
      if (pos < 0) text.insert(0, "-");
      SetWindowText(buddy, text.c_str());
    }
    return previous;
  }
  // With an integer buddy the position is read from its text: a number in the range becomes the
  // position; any other text (empty, not a number, out of range) is an error and leaves it.
  bool ReadBuddy() {
    // Without a buddy that holds the number the stored position counts, and that is no error.
    if (buddy == nullptr || !(style & UDS_SETBUDDYINT)) return true;
    char text[64] = {};
    GetWindowText(buddy, text, sizeof text);
    // Undoes what SetPos writes: " 1,234 " loses its comma and the blanks round it and is read as
    // 1234. With UDS_NOTHOUSANDS a comma stays and makes the text invalid.
    std::string digits;
    for (const char* c = text; *c; ++c)
      if (*c != ',' || (style & UDS_NOTHOUSANDS)) digits += *c;
    size_t start = 0;
    while (start < digits.size() && (digits[start] == ' ' || digits[start] == '\t')) ++start;
    size_t end = digits.size();
    while (end > start && (digits[end - 1] == ' ' || digits[end - 1] == '\t')) --end;
    digits = digits.substr(start, end - start);
    const bool negative = !digits.empty() && digits[0] == '-';
    // Refuses an empty text, a minus sign alone and more than 11 characters. Eleven are enough for
    // -2147483648, and so few digits can't overflow the long long below before the range is
    // checked.
    if (digits.size() == (negative ? 1u : 0u) || digits.size() > 11) return false;
    long long value = 0;
    for (size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
      if (digits[i] < '0' || digits[i] > '9') return false;
      value = value * 10 + (digits[i] - '0');
    }
    if (negative) value = -value;
    if (value < std::min(lower, upper) || value > std::max(lower, upper)) return false;
    pos = static_cast<int>(value);
    return true;
  }
  HWND SetBuddy(HWND h) {
    const HWND previous = buddy;
    // A handle that names no window counts as no buddy.
    buddy = IsWindow(h) ? h : nullptr;
    if (buddy != nullptr && (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) {
      // The control moves onto the buddy's edge and the buddy gives up that width.
      RECT b{}, self{};
      GetWindowRect(buddy, &b);
      GetWindowRect(hwnd, &self);
      POINT origin{b.left, b.top};
      ScreenToClient(GetParent(buddy), &origin);
      const int width = self.right - self.left, bw = b.right - b.left, bh = b.bottom - b.top;
      // The two overlap by 2 pixels: a buddy 100 wide and a control 18 wide give 84, and on the
      // right the control starts at 82, so together they still cover the 100. A buddy narrower
      // than the control ends at 0 at the least.
      const int newBuddyWidth = std::max(0, bw - width + 2);
      if (style & UDS_ALIGNRIGHT) {
        SetWindowPos(buddy, nullptr, 0, 0, newBuddyWidth, bh, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(hwnd, nullptr, origin.x + newBuddyWidth - 2, origin.y, width, bh, SWP_NOZORDER);
      } else {
        SetWindowPos(hwnd, nullptr, origin.x, origin.y, width, bh, SWP_NOZORDER);
        SetWindowPos(buddy, nullptr, origin.x + width - 2, origin.y, newBuddyWidth, bh, SWP_NOZORDER);
      }
    }
    // Shows the current position in the new buddy right away.
    if (buddy != nullptr && (style & UDS_SETBUDDYINT)) SetPos(pos);
    return previous;
  }
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (m) {
      case UDM_SETRANGE:
        // The upper end is the low word, and both are read as signed, so -10 to 10 works. The
        // position is brought into the range, but the buddy's text stays until SetPos writes it.
        upper = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
        lower = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
        pos = std::clamp(pos, std::min(lower, upper), std::max(lower, upper));
        r = 0;
        return true;
      case UDM_SETRANGE32:
        lower = static_cast<int>(static_cast<intptr_t>(w));
        upper = static_cast<int>(l);
        pos = std::clamp(pos, std::min(lower, upper), std::max(lower, upper));
        r = 0;
        return true;
      case UDM_GETRANGE:
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(upper), static_cast<WORD>(lower)));
        return true;
      case UDM_GETRANGE32:
        if (w) *reinterpret_cast<int*>(w) = lower;
        if (l) *reinterpret_cast<int*>(l) = upper;
        r = 0;
        return true;
      case UDM_SETPOS: r = SetPos(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)))); return true;
      case UDM_SETPOS32: r = SetPos(static_cast<int>(l)); return true;
      case UDM_GETPOS: {
        // Reading the buddy may change pos, so it has to come before pos is packed. The high word
        // is 1 when the text was no valid position, and pos then keeps its last value.
        const bool bad = !ReadBuddy();
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(pos), bad ? 1 : 0));
        return true;
      }
      case UDM_GETPOS32: {
        const bool bad = !ReadBuddy();
        if (l) *reinterpret_cast<BOOL*>(l) = bad ? TRUE : FALSE;
        r = pos;
        return true;
      }
      case UDM_SETBUDDY: r = reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(w))); return true;
      case UDM_GETBUDDY: r = reinterpret_cast<LRESULT>(buddy); return true;
      default: return false;
    }
  }
};

}  // namespace

int DialogMenuHeight(HWND dialog) {
  // Null and windows that aren't dialog frames answer 0, so callers can subtract the height
  // without asking first.
  const Frame* frame = dialog != nullptr ? ControlOf<Frame>(dialog) : nullptr;
  return frame != nullptr ? frame->MenuHeight() : 0;
}

void RebuildDialogMenuBar(HWND dialog) {
  if (Frame* frame = ControlOf<Frame>(dialog)) frame->RebuildBar();
}

HWND WindowOfWidget(const QWidget* widget) {
  // Climbs to the nearest widget that carries a window handle, so an inner part such as a viewport
  // or an arrow button leads to its control. The first handle found decides: if its window is gone
  // the answer is null, and the search doesn't go further up.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant v = widget->property(kWindowProperty);
    if (v.isValid()) {
      HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
      return IsWindow(hwnd) ? hwnd : nullptr;
    }
  }
  return nullptr;
}

QWidget* WidgetOfWindow(HWND hwnd) {
  auto& controls = Controls();
  // Uses find and not the index operator, which would add an empty entry for an unknown handle.
  auto it = controls.find(hwnd);
  return it == controls.end() ? nullptr : it->second->widget;
}

QWidget* DragListMouseWidget(HWND hwnd) {
  List* list = ControlOf<List>(hwnd);
  // Null until LBX_MAKEDRAGLIST has turned the list box into a drag list.
  return list != nullptr && list->dragList ? list->list : nullptr;
}

void RegisterControlClasses() {
  // The static initialiser below makes one call, and others may follow; the flag lets the
  // registration run once, even with several threads.
  static std::once_flag once;
  std::call_once(once, [] {
  Register<Frame>(WC_DIALOG);
  Register<Button>(WC_BUTTON);
  Register<Static>(WC_STATIC);
  Register<Edit>(WC_EDIT);
  Register<ComboEx>(WC_COMBOBOXEX);
  Register<Combo>(WC_COMBOBOX);
  Register<List>(WC_LISTBOX);
  Register<Progress>(PROGRESS_CLASS);
  Register<UpDown>(UPDOWN_CLASS);
  RegisterCommonControlClasses();
  });
}

namespace {

// The classes exist as soon as the library is loaded, so that a program can make a control with
// CreateWindowEx before any dialog; the toolkit starts with the first window.
const bool g_classesRegistered = (RegisterControlClasses(), true);

}  // namespace

void TypeInto(HWND control, const std::string& text) {
  // Replaces the text as a user would: the focus first, then select and type over, so the change
  // signals run and the parent is notified. A combo box without a field to type in keeps its text.
  SetFocus(control);
  QWidget* w = WidgetOfWindow(control);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->selectAll();
    line->insert(Q(text));
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
    multi->selectAll();
    multi->insertPlainText(Q(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
    combo->lineEdit()->insert(Q(text));
    Q_EMIT combo->lineEdit()->textEdited(combo->lineEdit()->text());
  }
}

void ClickControl(HWND control) {
  QWidget* w = WidgetOfWindow(control);
  if (w == nullptr || !w->isEnabled()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // The focus moves before the click, as with a mouse, so the control that had it reports the
    // loss before BN_CLICKED.
    SetFocus(control);
    b->click();
  } else if (auto* arrow = w->findChild<QToolButton*>()) {
    // Meant for an up-down control, whose first button made is the up arrow, so this steps towards
    // the upper end.
    arrow->click();
  }
}

void SelectEntry(HWND control, int index) {
  QWidget* w = WidgetOfWindow(control);
  if (w == nullptr || !w->isEnabled()) return;
  SetFocus(control);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (index < 0 || index >= combo->count()) return;
    // setCurrentIndex doesn't emit activated, and the notices to the parent hang on that signal,
    // so it is emitted by hand.
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    if (index < 0 || index >= list->count()) return;
    // Outside single selection the entry is toggled, so a second call with the same index takes it
    // out again.
    list->setCurrentRow(index, list->selectionMode() == QAbstractItemView::SingleSelection
                                   ? QItemSelectionModel::ClearAndSelect
                                   : QItemSelectionModel::Toggle);
  }
}

bool DoubleClickListBoxItem(HWND list, int item) {
  auto* box = qobject_cast<QListWidget*>(WidgetOfWindow(list));
  if (box == nullptr || item < 0 || item >= box->count() || !box->isEnabled()) return false;
  SyncViews();
  // Brought into view first, because the events below need a point inside the visible part of the
  // list.
  box->scrollToItem(box->item(item));
  const QRect rect = box->visualRect(box->model()->index(item, 0));
  if (!rect.isValid()) return false;
  QWidget* viewport = box->viewport();
  const QPointF at(rect.center()), global(viewport->mapToGlobal(rect.center()));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent again(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // The order a real double click gives: press, release, the second press as a double click,
  // release. The parent may destroy the window along the way, so it is tested before each event.
  for (QMouseEvent* e : {&press, &release, &again, &release}) {
    if (!IsWindow(list)) break;
    QApplication::sendEvent(viewport, e);
  }
  return true;
}

bool ClickListBoxCheckBox(HWND list, int item) {
  auto* box = qobject_cast<QListWidget*>(WidgetOfWindow(list));
  if (box == nullptr || item < 0 || item >= box->count() || !box->isEnabled()) return false;
  SyncViews();
  const QRect rect = box->visualRect(box->model()->index(item, 0));
  if (!rect.isValid()) return false;
  // Half a row's height from the left is the middle of the square CheckEvent takes as the box: in
  // a row of 16 pixels the offset is 8, below the limit of 16.
  const QPoint at(rect.left() + rect.height() / 2, rect.center().y());
  QWidget* viewport = box->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  // The press has already toggled the box, so the click counts as done even if the parent
  // destroyed the list in answer.
  if (!IsWindow(list)) return true;
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
  return true;
}

COLORREF DropDownPixel(HWND combo, POINT at) {
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  // The pixel comes from a picture of the open list's rows, with the point relative to them; a
  // closed list or a point outside the picture answers CLR_INVALID.
  if (box == nullptr || !box->view()->isVisible()) return CLR_INVALID;
  const QImage image = box->view()->viewport()->grab().toImage();
  if (!image.rect().contains(at.x, at.y)) return CLR_INVALID;
  return FromRgb(image.pixel(at.x, at.y));
}

bool ResizeWindow(HWND hwnd, int cx, int cy) {
  Frame* frame = ControlOf<Frame>(hwnd);
  if (frame != nullptr && frame->TopLevel()) {
    // The size includes the menu bar. It reaches UserResized, which applies the tracking sizes, so
    // the window may end up with another size than the one asked for.
    frame->widget->resize(std::max(cx, 0), std::max(cy, 0));  // as a drag of its border
  } else {
    // Windows of the program's own classes: a shown one's border dragged to that size (the
    // window hears it as the window system's change), a hidden one sized so.
    if (!IsWindow(hwnd) || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return false;
    QWidget* widget = WidgetOfWindow(hwnd);
    if (widget != nullptr && widget->isVisible())
      widget->resize(std::max(cx, 0), std::max(cy, 0));
    else
      SetWindowPos(hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Lets the events of the change run before the caller looks at the result.
  PumpToolkit(0);
  return true;
}

namespace {

bool SetMinimized(HWND hwnd, bool minimized) {
  if (!IsWindow(hwnd) || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return false;
  Frame* frame = ControlOf<Frame>(hwnd);
  if (frame != nullptr) {
    // Changes the minimised bit alone and keeps the others, such as maximised.
    const Qt::WindowStates state = frame->widget->windowState();
    frame->widget->setWindowState(minimized ? (state | Qt::WindowMinimized) : (state & ~Qt::WindowMinimized));
  }
  // The widget's change may already have brought the window along through changeEvent; ShowWindow
  // runs if the two still differ, as for a window without a Frame.
  if ((IsIconic(hwnd) != FALSE) != minimized) ShowWindow(hwnd, minimized ? SW_MINIMIZE : SW_RESTORE);
  PumpToolkit(0);
  return true;
}

}  // namespace

bool MinimizeWindow(HWND hwnd) { return SetMinimized(hwnd, true); }
bool RestoreWindow(HWND hwnd) { return SetMinimized(hwnd, false); }

bool ControlHasToolkitFocus(HWND control) {
  QWidget* w = WidgetOfWindow(control);
  // A control also counts as focused when a widget inside it has the focus, as with the field of
  // an editable combo box.
  return w != nullptr && (w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace platform::ui
