// Frames and their bars over the toolkit: the frame window with its menu bar (built from the
// window's menu, popups updated through WM_INITMENUPOPUP as they open), popup menus, the view
// surface, toolbars and status bars. Buttons and menu items speak to their window as the host
// platform's do: WM_COMMAND, synchronously on the UI thread.
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolButton>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"

namespace platform::ui {

namespace {

using namespace qt;

// A menu's items as toolkit actions; a popup's own items are refreshed as it opens.
void FillMenu(QMenu* menu, HMENU source, HWND owner);

// Walks the source menu by position and appends one action per item to target, which may be a menu
// bar or a popup. Submenus go through FillMenu, which calls back here, so the whole menu tree is
// built depth first. Nothing is cleared first: callers empty the target when they refill it.
void AddItems(QWidget* target, HMENU source, HWND owner) {
  const int count = GetMenuItemCount(source);
  for (int i = 0; i < count; ++i) {
    // For a popup item the high byte is a count: eight items read as 0x0800, the very bit of
    // MF_SEPARATOR. The grayed, disabled and checked flags tested below sit in the low byte, so
    // the count can't disturb them.
    const UINT state = GetMenuState(source, static_cast<UINT>(i), MF_BYPOSITION);
    char text[256] = {};
    GetMenuString(source, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    // A popup's state holds its item count in the high byte, which may read as MF_SEPARATOR.
    if ((state & MF_SEPARATOR) && !(state & MF_POPUP)) {
      auto* separator = new QAction(target);
      separator->setSeparator(true);
      target->addAction(separator);
      continue;
    }
    // A tab separates the text from the accelerator's name.
    QString label = QString::fromUtf8(text);
    label.replace('\t', "\t");
    if (HMENU sub = GetSubMenu(source, i)) {
      auto* popup = new QMenu(label, target);
      popup->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
      // The owner hears WM_INITMENUPOPUP before the items are read again, so whatever it enables,
      // checks or adds in its handler shows in this same opening. The handle is captured by value
      // and must stay valid as long as the popup exists.
      QObject::connect(popup, &QMenu::aboutToShow, popup, [popup, sub, owner, i] {
        SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), i);
        FillMenu(popup, sub, owner);
      });
      // Filled now as well as on opening, so the submenu already has its items before it is first
      // shown.
      FillMenu(popup, sub, owner);
      target->addAction(popup->menuAction());
      continue;
    }
    auto* action = new QAction(label, target);
    const UINT id = GetMenuItemID(source, i);
    action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
    action->setCheckable((state & MF_CHECKED) != 0);
    action->setChecked((state & MF_CHECKED) != 0);
    // The id travels with the action because PresentPopup reads it back from the chosen one.
    action->setData(static_cast<uint>(id));
    // A zero high word and a zero LPARAM mark the command as coming from a menu; a toolbar click
    // carries the toolbar's handle there instead. The id is cut to 16 bits to fit the low word.
    QObject::connect(action, &QAction::triggered, action, [owner, id] {
      SendMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    });
    target->addAction(action);
  }
}

void FillMenu(QMenu* menu, HMENU source, HWND owner) {
  // actions() returns a copy of the list, so removing from the menu inside the loop doesn't upset
  // the iteration.
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    // Only actions parented to this menu are deleted here; a submenu's menuAction belongs to the
    // submenu. Deletion waits for the event loop, as a refill can run while the toolkit is still
    // handling the menu.
    if (a->parent() == menu) a->deleteLater();
  }
  AddItems(menu, source, owner);
}

// Shows the menu at a global screen position and blocks until it closes. Returns the chosen item's
// id, or 0 when it was dismissed, so an item whose id is 0 can't be told from a dismissal.
UINT PresentPopup(HMENU menu, int x, int y, HWND owner) {
  QMenu popup;
  AddItems(&popup, menu, owner);
  // The chosen command is answered, not sent: TrackPopupMenu sends it when asked to.
  for (QAction* a : popup.findChildren<QAction*>()) QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
  QAction* chosen = popup.exec(QPoint(x, y));
  return chosen ? chosen->data().toUInt() : 0;
}

// The toolkit widget behind a top-level frame. It turns the system's close, resize and move events
// into calls on the window it stands for.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND hwnd) : QWidget(nullptr, Qt::Window), m_hwnd(hwnd) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the window decides: WM_CLOSE destroys it by default
    // The last statement on purpose: handling WM_CLOSE may destroy the window, so nothing here may
    // use the widget or its members afterwards.
    if (UserMayClose(m_hwnd)) SendMessage(m_hwnd, WM_CLOSE, 0, 0);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    FollowSystemPlace(m_hwnd, this);
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    FollowSystemPlace(m_hwnd, this);
  }

 private:
  HWND m_hwnd;
};

// A frame and its menu bar. The bar is a plain child laid over the top of the widget, with no
// layout managing it, so Place and Rebuild set its geometry by hand.
struct FrameWindow : Control {
  QMenuBar* bar = nullptr;
  void Create(const CREATESTRUCTA& cs, QWidget* parent) override {
    const bool child = (cs.style & WS_CHILD) != 0;
    // A child frame lives inside its parent and gets a plain widget; only a top-level one needs
    // the close and move handling of FrameWidget.
    widget = child ? new QWidget(parent) : new FrameWidget(hwnd);
    widget->setWindowTitle(QString::fromUtf8(cs.lpszName ? cs.lpszName : ""));
    widget->setAutoFillBackground(true);
    bar = new QMenuBar(widget);
    // Keeps the bar inside the window even on desktops with a global menu bar, so the height
    // MenuBarHeight reports is really taken up.
    bar->setNativeMenuBar(false);
    bar->hide();
  }
  void SetText(const std::string& text) override { widget->setWindowTitle(Q(text)); }
  void Place() override {
    Control::Place();
    if (bar->isVisible()) bar->setGeometry(0, 0, widget->width(), bar->sizeHint().height());
  }
  // Fills the bar afresh from the window's current menu, or hides it when the window has none.
  // Reached through RebuildMenuBar, the listener set in RegisterFrameClasses.
  void Rebuild() {
    bar->clear();
    HMENU menu = GetMenu(hwnd);
    if (menu == nullptr) {
      bar->hide();
      return;
    }
    AddItems(bar, menu, hwnd);
    bar->setGeometry(0, 0, widget->width(), bar->sizeHint().height());
    bar->show();
  }
};

// The view: a surface the view object draws on (WM_PAINT) and takes the mouse and keys on.
struct ViewWindow : Control {
  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    widget = MakeSurface(hwnd, parent);
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, Qt::white);
    widget->setPalette(p);
  }
};

// A toolbar whose TBBUTTON records hold the truth. The toolkit buttons only display them: messages
// and clicks change a record, then Show copies its state to the widget.
struct Toolbar : Control {
  struct Button {
    TBBUTTON data{};
    // Null for a separator, which takes up room but has no widget. Otherwise the toolbar's widget
    // is its parent.
    QToolButton* widget = nullptr;
  };
  std::vector<Button> buttons;
  HIMAGELIST images = nullptr;
  int buttonWidth = 23;
  int buttonHeight = 22;

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
  }

  // Index of the first button with this command, or -1. Separators are passed over, since their
  // idCommand could equal a real button's.
  int Find(int id) const {
    for (size_t i = 0; i < buttons.size(); ++i)
      if (!(buttons[i].data.fsStyle & TBSTYLE_SEP) && buttons[i].data.idCommand == id) return static_cast<int>(i);
    return -1;
  }

  // Sums the widths before index, hidden entries counting as zero; a separator's width is its
  // iBitmap. With the default size, a button after one button and a separator of 8 starts at 23 +
  // 8 = 31 and gets {33, 2, 56, 24}. The index must be in range.
  RECT ItemRect(size_t index) const {
    int x = 0;
    for (size_t i = 0; i < index; ++i)
      if (!(buttons[i].data.fsState & TBSTATE_HIDDEN))
        x += (buttons[i].data.fsStyle & TBSTYLE_SEP) ? buttons[i].data.iBitmap : buttonWidth;
    const TBBUTTON& b = buttons[index].data;
    const int w = (b.fsStyle & TBSTYLE_SEP) ? b.iBitmap : buttonWidth;
    return {x + 2, 2, x + 2 + w, 2 + buttonHeight};
  }

  void Show(size_t index) {
    Button& b = buttons[index];
    if (b.widget == nullptr) return;
    const RECT r = ItemRect(index);
    b.widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    b.widget->setVisible(!(b.data.fsState & TBSTATE_HIDDEN));
    b.widget->setEnabled(b.data.fsState & TBSTATE_ENABLED);
    // setChecked doesn't emit clicked, so copying the record to the widget can't start another
    // Clicked.
    b.widget->setChecked(b.data.fsState & TBSTATE_CHECKED);
  }

  void Relayout() {
    for (size_t i = 0; i < buttons.size(); ++i) Show(i);
  }

  // The path shared by a real click and ClickToolbarButton. The record is flipped and shown before
  // the parent is told, so a handler asking TB_ISBUTTONCHECKED gets the new state. The message
  // goes last because the handler may change the buttons.
  void Clicked(int id) {
    const int at = Find(id);
    if (at < 0) return;
    TBBUTTON& b = buttons[static_cast<size_t>(at)].data;
    if (b.fsStyle & TBSTYLE_CHECK) b.fsState ^= TBSTATE_CHECKED;
    // For a button without TBSTYLE_CHECK this undoes the toolkit's own toggle, as its record
    // didn't change.
    Show(static_cast<size_t>(at));
    HWND parent = GetParent(hwnd);
    if (parent != nullptr)
      SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
  }

  void Add(const TBBUTTON& data) {
    Button b;
    b.data = data;
    if (!(data.fsStyle & TBSTYLE_SEP)) {
      b.widget = new QToolButton(widget);
      b.widget->setAutoRaise(true);
      // Every button is checkable, whatever its style, because TB_CHECKBUTTON and TB_SETSTATE can
      // set the checked state on any of them.
      b.widget->setCheckable(true);
      // The icon is taken from the image list once, here, so TB_SETIMAGELIST has to come before
      // TB_ADDBUTTONS. Without an image the button shows its command number.
      const QImage image = ImageListImage(images, data.iBitmap);
      if (!image.isNull()) b.widget->setIcon(QIcon(QPixmap::fromImage(image)));
      else b.widget->setText(QString::number(data.idCommand));
      const int id = data.idCommand;
      // Captures the command, not the index, because TB_DELETEBUTTON shifts the indexes of later
      // buttons.
      QObject::connect(b.widget, &QToolButton::clicked, b.widget, [this, id](bool) {
        // The toolkit toggled its own check: the record decides.
        Clicked(id);
      });
    }
    buttons.push_back(b);
  }

  // Some messages name a button by index (delete, get, item rectangle), others by command through
  // Find (enable, check, state). A false return means the message wasn't handled here.
  bool Handle(UINT message, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (message) {
      case TB_BUTTONSTRUCTSIZE: r = 0; return true;
      case TB_SETIMAGELIST:
        r = reinterpret_cast<LRESULT>(images);
        images = reinterpret_cast<HIMAGELIST>(l);
        return true;
      case TB_SETBUTTONSIZE:
        // Width in the low word, height in the high one: 0x00160018 makes buttons 24 wide and 22
        // high.
        buttonWidth = LOWORD(static_cast<DWORD>(l));
        buttonHeight = HIWORD(static_cast<DWORD>(l));
        Relayout();
        r = TRUE;
        return true;
      case TB_ADDBUTTONS: {
        const auto* list = reinterpret_cast<const TBBUTTON*>(l);
        if (list == nullptr) return r = FALSE, true;
        for (WPARAM i = 0; i < w; ++i) Add(list[i]);
        Relayout();
        r = TRUE;
        return true;
      }
      case TB_DELETEBUTTON:
        if (w >= buttons.size()) return r = FALSE, true;
        // The widget goes before its record, which holds the only pointer to it here; for a
        // separator this deletes null, which does nothing. Relayout then closes the gap.
        delete buttons[w].widget;
        buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(w));
        Relayout();
        r = TRUE;
        return true;
      case TB_BUTTONCOUNT: r = static_cast<LRESULT>(buttons.size()); return true;
      case TB_GETBUTTON:
        if (w >= buttons.size() || l == 0) return r = FALSE, true;
        *reinterpret_cast<TBBUTTON*>(l) = buttons[w].data;
        r = TRUE;
        return true;
      case TB_COMMANDTOINDEX: r = Find(static_cast<int>(w)); return true;
      case TB_GETITEMRECT:
        if (w >= buttons.size() || l == 0) return r = FALSE, true;
        *reinterpret_cast<RECT*>(l) = ItemRect(w);
        r = TRUE;
        return true;
      case TB_ENABLEBUTTON:
      case TB_CHECKBUTTON:
      case TB_SETSTATE: {
        const int at = Find(static_cast<int>(w));
        if (at < 0) return r = FALSE, true;
        BYTE& state = buttons[static_cast<size_t>(at)].data.fsState;
        const bool on = LOWORD(static_cast<DWORD>(l)) != 0;
        // TB_SETSTATE replaces the whole state byte, while the other two change one bit and leave
        // the rest alone.
        if (message == TB_SETSTATE) state = static_cast<BYTE>(l);
        else if (message == TB_ENABLEBUTTON) state = on ? (state | TBSTATE_ENABLED) : (state & ~TBSTATE_ENABLED);
        else state = on ? (state | TBSTATE_CHECKED) : (state & ~TBSTATE_CHECKED);
        Show(static_cast<size_t>(at));
        r = TRUE;
        return true;
      }
      case TB_GETSTATE:
      case TB_ISBUTTONENABLED:
      case TB_ISBUTTONCHECKED: {
        const int at = Find(static_cast<int>(w));
        // An unknown command answers -1, distinct from the 0 of a button whose flag is off.
        if (at < 0) return r = -1, true;
        const BYTE state = buttons[static_cast<size_t>(at)].data.fsState;
        r = message == TB_GETSTATE ? state : (state & (message == TB_ISBUTTONENABLED ? TBSTATE_ENABLED : TBSTATE_CHECKED)) != 0;
        return true;
      }
      default: return false;
    }
  }
};

// A status bar split into parts, each drawn by a label. It has no parts until SB_SETPARTS, so
// SB_SETTEXT fails before that.
struct StatusBar : Control {
  struct Part {
    // Right edge measured from the bar's left; a negative value runs to the bar's end.
    int right = -1;
    std::string text;
    WPARAM kind = 0;
    QLabel* label = nullptr;
  };
  std::vector<Part> parts;

  void Create(const CREATESTRUCTA&, QWidget* parent) override {
    widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
  }

  // A part starts at its predecessor's edge, both edges are held to the bar's width, and 2 pixels
  // are taken off all round. With edges 100, 200, -1 and a width of 300, part 1 spans 102 to 198
  // and part 2 spans 202 to 298. At width 150, part 2 collapses to zero width at 152 instead of
  // going negative.
  RECT PartRect(size_t i) const {
    const int width = widget->width();
    const int left = i == 0 ? 0 : std::min(parts[i - 1].right < 0 ? width : parts[i - 1].right, width);
    const int right = parts[i].right < 0 ? width : std::min(parts[i].right, width);
    return {left + 2, 2, std::max(left + 2, right - 2), widget->height() - 2};
  }

  void Relayout() {
    for (size_t i = 0; i < parts.size(); ++i) {
      Part& p = parts[i];
      // Labels are made on demand, since SB_SETPARTS leaves new parts without one.
      if (p.label == nullptr) {
        p.label = new QLabel(widget);
        p.label->setContentsMargins(3, 0, 3, 0);
        p.label->show();
      }
      const RECT r = PartRect(i);
      p.label->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
      p.label->setText(Q(p.text));
      p.label->setFrameStyle((p.kind & SBT_NOBORDERS) ? QFrame::NoFrame
                                                      : (QFrame::Panel | ((p.kind & SBT_POPOUT) ? QFrame::Raised : QFrame::Sunken)));
    }
  }

  void Place() override {
    Control::Place();
    // Part rectangles depend on the widget's current size, so the labels are laid out again after
    // the base placement.
    Relayout();
  }

  bool Handle(UINT message, WPARAM w, LPARAM l, LRESULT& r) override {
    switch (message) {
      case SB_SETPARTS: {
        const auto* edges = reinterpret_cast<const int*>(l);
        // At most 256 parts, matching the one-byte index that SB_SETTEXT can address.
        if (edges == nullptr || w == 0 || w > 256) return r = FALSE, true;
        // All the old labels go, including those of parts about to be dropped. Parts that keep
        // their index carry over text and kind only, and Relayout gives them new labels.
        for (Part& p : parts) delete p.label;
        std::vector<Part> next(w);
        for (WPARAM i = 0; i < w; ++i) {
          next[i].right = edges[i];
          if (i < parts.size()) {
            next[i].text = parts[i].text;
            next[i].kind = parts[i].kind;
          }
        }
        parts = std::move(next);
        Relayout();
        r = TRUE;
        return true;
      }
      case SB_GETPARTS: {
        auto* edges = reinterpret_cast<int*>(l);
        // Copies no more than w edges but answers the full count, so a null pointer just asks how
        // many parts there are.
        for (size_t i = 0; edges != nullptr && i < parts.size() && i < w; ++i) edges[i] = parts[i].right;
        r = static_cast<LRESULT>(parts.size());
        return true;
      }
      case SB_SETTEXT: {
        // The low byte is the part and the rest its drawing kind: 0x0102 addresses part 2 with
        // kind 0x0100.
        const size_t i = w & 0xFF;
        if (i >= parts.size()) return r = FALSE, true;
        parts[i].text = l ? reinterpret_cast<const char*>(l) : "";
        parts[i].kind = w & ~static_cast<WPARAM>(0xFF);
        Relayout();
        r = TRUE;
        return true;
      }
      case SB_GETTEXTLENGTH:
      case SB_GETTEXT: {
        if (w >= parts.size()) return r = 0, true;
        const std::string& text = parts[w].text;
        if (message == SB_GETTEXT && l != 0) {
          // Copies the terminator too, so the caller's buffer must hold one byte more than the
          // length SB_GETTEXTLENGTH answers.
          std::memcpy(reinterpret_cast<char*>(l), text.c_str(), text.size() + 1);
        }
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(text.size()), 0));
        return true;
      }
      case SB_GETRECT:
        if (w >= parts.size() || l == 0) return r = FALSE, true;
        *reinterpret_cast<RECT*>(l) = PartRect(w);
        r = TRUE;
        return true;
      default: return false;
    }
  }
};

// Called when a window's menu bar needs rebuilding. A window that isn't a FrameWindow is passed on
// to the dialog code.
void RebuildMenuBar(HWND hwnd) {
  if (auto* frame = ControlOf<FrameWindow>(hwnd))
    frame->Rebuild();
  else
    RebuildDialogMenuBar(hwnd);
}

}  // namespace

// Fills a bar that its caller owns. The old actions are taken off first because AddItems only
// appends.
void FillMenuBar(QWidget* bar, HMENU menu, HWND owner) {
  for (QAction* action : bar->actions()) bar->removeAction(action);
  AddItems(bar, menu, owner);
}

// Ties the window classes to their controls and hooks this code into the menu functions: one
// callback rebuilds bars, the other shows popups.
void RegisterFrameClasses() {
  Register<FrameWindow>(kFrameClass);
  Register<ViewWindow>(kViewClass);
  Register<Toolbar>(TOOLBARCLASSNAME);
  Register<StatusBar>(STATUSCLASSNAME);
  SetMenuBarListener(&RebuildMenuBar);
  SetPopupPresenter(&PresentPopup);
}

// Goes by whether the frame has a menu, not by the bar's visibility, since a bar doesn't count as
// visible while its frame is still hidden. Gives 0 for other windows.
int MenuBarHeight(HWND frame) {
  auto* f = ControlOf<FrameWindow>(frame);
  return f != nullptr && GetMenu(frame) != nullptr ? f->bar->sizeHint().height() : 0;
}

// Clicks as a user could: an unknown, disabled or hidden button is refused with false. Otherwise
// Clicked runs synchronously, so the parent has handled the command by the time this returns true.
bool ClickToolbarButton(HWND toolbar, UINT command) {
  auto* t = ControlOf<Toolbar>(toolbar);
  const int at = t ? t->Find(static_cast<int>(command)) : -1;
  if (at < 0) return false;
  QToolButton* b = t->buttons[static_cast<size_t>(at)].widget;
  const BYTE state = t->buttons[static_cast<size_t>(at)].data.fsState;
  if (b == nullptr || !(state & TBSTATE_ENABLED) || (state & TBSTATE_HIDDEN)) return false;
  t->Clicked(static_cast<int>(command));
  return true;
}

}  // namespace platform::ui

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  QWidget* w = platform::ui::WidgetOfWindow(hwnd);
  // A window without a widget has nothing to repaint, so the call succeeds as long as the handle
  // is a window.
  if (w == nullptr) return IsWindow(hwnd);
  platform::ui::InvalidateShown(hwnd, rect);  // what was drawn outside the paint there goes
  // Queues a repaint of the whole widget, whatever rect says; the toolkit may merge several such
  // calls into one paint.
  w->update();
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  QWidget* w = platform::ui::WidgetOfWindow(hwnd);
  if (w == nullptr) return IsWindow(hwnd);
  // Paints before returning, unlike the queued update() in InvalidateRect.
  w->repaint();
  return TRUE;
}
