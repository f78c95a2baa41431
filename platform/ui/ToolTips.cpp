// The tool tip control ("tooltips_class32"): tools, the mouse the program relays (or the control
// hears itself with TTF_SUBCLASS), the delays, TTN_NEEDTEXT / TTN_SHOW / TTN_POP to the tool's
// owner, and the tip drawn in the tool's top-level window (and by the tip's own window, for its
// picture); CWnd::EnableToolTips with OnToolHitTest; the tip wrappers.
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ToolTips.h"

namespace platform::ui {

namespace {

using namespace qt;

constexpr UINT_PTR kTipShowTimer = 1;
constexpr UINT_PTR kTipPopTimer = 2;
constexpr int kTipMargin = 4;
constexpr int kTipBelowCursor = 20;  // the tip's top below the mouse, clear of the cursor
constexpr int kTipDefaultInitialMs = 500;

struct TipTool {
  UINT flags = 0;
  HWND owner = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  std::string text;
  bool callback = false;
  LPARAM lParam = 0;

  HWND Window() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : owner; }
  bool Is(HWND h, UINT_PTR i) const { return owner == h && id == i; }
};

// A tool's record from a TOOLINFO (its text resolved when it is a string id of a module).
bool ToolFromInfo(const TOOLINFOA* info, TipTool& tool) {
  if (info == nullptr || info->cbSize < TTTOOLINFOA_V1_SIZE) return false;
  tool.flags = info->uFlags;
  tool.owner = info->hwnd;
  tool.id = info->uId;
  tool.rect = info->rect;
  tool.hinst = info->hinst;
  tool.lParam = info->cbSize >= TTTOOLINFOA_V2_SIZE ? info->lParam : 0;
  tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
  tool.text.clear();
  if (tool.callback || info->lpszText == nullptr) return true;
  const auto word = reinterpret_cast<uintptr_t>(info->lpszText);
  if (info->hinst != nullptr && word >> 16 == 0) {
    char text[1024] = {};
    LoadString(info->hinst, static_cast<UINT>(word), text, sizeof text);
    tool.text = text;
  } else {
    tool.text = info->lpszText;
  }
  return true;
}

struct ToolTipControl;

// The tip as drawn: in the tool's top-level window (shown), and the tip window's own picture
// (never shown on its own: the window stands for the tip).
class TipFace : public QWidget {
 public:
  TipFace(ToolTipControl* owner, QWidget* parent, bool picture) : QWidget(parent), m_owner(owner), m_picture(picture) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  ~TipFace() override;
  void setVisible(bool visible) override { QWidget::setVisible(!m_picture && visible); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ToolTipControl* m_owner;
  bool m_picture;
};

struct ToolTipControl : Control {
  std::vector<TipTool> tools;
  TipTool hitTool;  // the tool a window's hit test named (EnableToolTips)
  bool hitToolSet = false;
  int current = -2;  // the tool under the mouse: an index, -1 the hit test's, -2 none
  bool active = true;
  bool shown = false;
  bool clicked = false;  // a button went down on the tool: no tip until the mouse leaves it
  int initialMs = kTipDefaultInitialMs;
  int autopopMs = kTipDefaultInitialMs * 10;
  int reshowMs = kTipDefaultInitialMs / 5;
  int maxWidth = -1;
  HWND mouseWindow = nullptr;  // where the mouse was last relayed, and its client point
  POINT mousePoint{};
  std::string title;
  std::string description;
  QPointer<TipFace> face;  // in the tool's top-level window while shown

  bool dying = false;

  ~ToolTipControl() override {
    dying = true;
    if (face) delete face.data();
  }

  void Create(const CREATESTRUCTA&, QWidget*) override {
    widget = new TipFace(this, nullptr, true);
    widget->setWindowFlags(Qt::ToolTip);
  }
  // The tip window's place is the tip's; its widget is never shown on its own.
  void Place() override {
    RECT r{};
    GetWindowRect(hwnd, &r);
    widget->resize(std::max(1, static_cast<int>(r.right - r.left)), std::max(1, static_cast<int>(r.bottom - r.top)));
  }
  std::optional<std::string> Text() const override { return shown ? title : std::string(); }

  TipTool* Current() {
    if (current == -1) return hitToolSet ? &hitTool : nullptr;
    if (current >= 0 && current < static_cast<int>(tools.size())) return &tools[static_cast<size_t>(current)];
    return nullptr;
  }
  int Find(HWND owner, UINT_PTR id) const {
    for (size_t i = 0; i < tools.size(); ++i)
      if (tools[i].Is(owner, id)) return static_cast<int>(i);
    return -2;
  }
  // The tool under a point of a window's client area; -2 for none.
  int ToolAt(HWND window, POINT at) const {
    for (size_t i = 0; i < tools.size(); ++i) {
      const TipTool& t = tools[i];
      if (t.flags & TTF_IDISHWND) {
        if (reinterpret_cast<HWND>(t.id) == window) return static_cast<int>(i);
      } else if (t.owner == window && at.x >= t.rect.left && at.x < t.rect.right && at.y >= t.rect.top &&
                 at.y < t.rect.bottom) {
        return static_cast<int>(i);
      }
    }
    return -2;
  }

  void StopTimers() {
    KillTimer(hwnd, kTipShowTimer);
    KillTimer(hwnd, kTipPopTimer);
  }

  // The mouse is over `tool` now (-2: over none).
  void Hover(int tool) {
    if (tool == current) {
      if (!shown && !clicked && tool != -2 && active)
        SetTimer(hwnd, kTipShowTimer, static_cast<UINT>(std::max(1, initialMs)), nullptr);
      return;
    }
    const bool wasShown = shown;
    Pop();
    clicked = false;
    current = tool;
    if (tool == -2 || !active) return;
    SetTimer(hwnd, kTipShowTimer, static_cast<UINT>(std::max(1, wasShown ? reshowMs : initialMs)), nullptr);
  }

  void Relay(const MSG& msg) {
    if (!IsWindow(msg.hwnd)) return;
    switch (msg.message) {
      case WM_MOUSEMOVE: {
        const POINT at{static_cast<SHORT>(LOWORD(static_cast<DWORD>(msg.lParam))),
                       static_cast<SHORT>(HIWORD(static_cast<DWORD>(msg.lParam)))};
        mouseWindow = msg.hwnd;
        mousePoint = at;
        if (current == -1) return;  // the window's hit test decides
        Hover(ToolAt(msg.hwnd, at));
        break;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        StopTimers();
        Pop();
        clicked = true;
        break;
      default:
        break;
    }
  }

  // The text of the tool: its own, or its owner's answer to TTN_NEEDTEXT.
  std::string TextOf(TipTool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = hwnd;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_NEEDTEXTA;
    info.lpszText = info.szText;
    info.uFlags = tool.flags;
    info.lParam = tool.lParam;
    const HWND self = hwnd;
    SendMessage(tool.owner, WM_NOTIFY, static_cast<WPARAM>(tool.id), reinterpret_cast<LPARAM>(&info));
    if (!IsWindow(self)) return {};
    std::string text;
    const auto word = reinterpret_cast<uintptr_t>(info.lpszText);
    if (info.lpszText == nullptr || info.lpszText == LPSTR_TEXTCALLBACK) {
      text.clear();
    } else if (info.hinst != nullptr && word >> 16 == 0) {
      char buffer[1024] = {};
      LoadString(info.hinst, static_cast<UINT>(word), buffer, sizeof buffer);
      text = buffer;
    } else if (info.lpszText == info.szText) {
      text.assign(info.szText, strnlen(info.szText, sizeof info.szText));
    } else {
      text = info.lpszText;
    }
    if (info.uFlags & TTF_DI_SETITEM) {
      tool.text = text;
      tool.callback = false;
    }
    return text;
  }

  QSize TipSize() const;

  void Show() {
    StopTimers();
    TipTool* tool = Current();
    if (tool == nullptr || !active || clicked) return;
    const HWND self = hwnd;
    const std::string text = TextOf(*tool);
    if (!IsWindow(self) || (tool = Current()) == nullptr) return;
    description.clear();
    if (auto* extended = dynamic_cast<CMFCToolTipCtrl*>(CWnd::FromHandlePermanent(hwnd)))
      description = extended->GetDescription();
    if (text.empty() && description.empty()) return;
    title = text;
    NMHDR header{hwnd, tool->id, TTN_SHOW};
    SendMessage(tool->owner, WM_NOTIFY, static_cast<WPARAM>(tool->id), reinterpret_cast<LPARAM>(&header));
    if (!IsWindow(self) || (tool = Current()) == nullptr) return;
    Present(*tool);
    if (autopopMs > 0) SetTimer(hwnd, kTipPopTimer, static_cast<UINT>(autopopMs), nullptr);
  }

  // Draws the tip below the mouse in the tool's top-level window; the tip window takes the place.
  void Present(const TipTool& tool) {
    const QSize size = TipSize();
    HWND over = IsWindow(mouseWindow) ? mouseWindow : tool.Window();
    POINT at = mouseWindow != nullptr ? mousePoint : POINT{0, 0};
    QWidget* overWidget = WidgetOfWindow(over);
    if (overWidget == nullptr) {
      over = tool.Window();
      at = POINT{0, 0};
      overWidget = WidgetOfWindow(over);
    }
    POINT screen{at.x, at.y + kTipBelowCursor};
    ClientToScreen(over, &screen);
    shown = true;
    SetWindowPos(hwnd, nullptr, screen.x, screen.y, size.width(), size.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNA);
    if (overWidget == nullptr) return;
    QWidget* host = overWidget->window();
    QPoint place = overWidget->mapTo(host, QPoint(at.x, at.y + kTipBelowCursor));
    place.setX(std::clamp(place.x(), 0, std::max(0, host->width() - size.width())));
    place.setY(std::clamp(place.y(), 0, std::max(0, host->height() - size.height())));
    if (face && face->parentWidget() != host) delete face.data();
    if (!face) face = new TipFace(this, host, false);
    face->setGeometry(QRect(place, size));
    face->raise();
    face->show();
    face->update();
  }

  void Pop() {
    StopTimers();
    if (!shown) return;
    shown = false;
    if (face) face->hide();
    ShowWindow(hwnd, SW_HIDE);
    if (TipTool* tool = Current()) {
      NMHDR header{hwnd, tool->id, TTN_POP};
      SendMessage(tool->owner, WM_NOTIFY, static_cast<WPARAM>(tool->id), reinterpret_cast<LPARAM>(&header));
    }
  }

  // A window's hit test named a tool (null: none) with the mouse at a client point of `window`.
  void HitTool(const TOOLINFOA* info, HWND window, POINT at) {
    mouseWindow = window;
    mousePoint = at;
    if (info == nullptr) {
      if (current == -1) Hover(-2);
      hitToolSet = false;
      return;
    }
    TipTool tool;
    ToolFromInfo(info, tool);
    if (current == -1 && hitToolSet && tool.owner == hitTool.owner && tool.id == hitTool.id) {
      if (!tool.callback) hitTool.text = tool.text;
      Hover(-1);
      return;
    }
    Hover(-2);
    hitTool = tool;
    hitToolSet = true;
    Hover(-1);
  }

  void SetDelay(WPARAM which, int ms) {
    switch (which) {
      case TTDT_AUTOMATIC: {
        const int initial = ms < 0 ? kTipDefaultInitialMs : ms;
        initialMs = initial;
        autopopMs = initial * 10;
        reshowMs = initial / 5;
        break;
      }
      case TTDT_INITIAL:
        initialMs = ms < 0 ? kTipDefaultInitialMs : ms;
        break;
      case TTDT_AUTOPOP:
        autopopMs = ms < 0 ? initialMs * 10 : ms;
        break;
      case TTDT_RESHOW:
        reshowMs = ms < 0 ? initialMs / 5 : ms;
        break;
      default:
        break;
    }
  }

  void Watch(HWND window);

  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
    switch (message) {
      case WM_TIMER:
        if (wParam == kTipShowTimer)
          Show();
        else if (wParam == kTipPopTimer)
          Pop();
        else
          return false;
        result = 0;
        return true;
      case TTM_ACTIVATE:
        active = wParam != 0;
        if (!active) Pop();
        result = 0;
        return true;
      case TTM_SETDELAYTIME:
        SetDelay(wParam, static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))));
        result = 0;
        return true;
      case TTM_GETDELAYTIME:
        result = wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC ? initialMs
                 : wParam == TTDT_AUTOPOP                           ? autopopMs
                                                                    : reshowMs;
        return true;
      case TTM_ADDTOOLA: {
        TipTool tool;
        result = FALSE;
        if (!ToolFromInfo(info, tool)) return true;
        if (const int existing = Find(tool.owner, tool.id); existing >= 0)
          tools[static_cast<size_t>(existing)] = tool;
        else
          tools.push_back(tool);
        if (tool.flags & TTF_SUBCLASS) Watch(tool.Window());
        result = TRUE;
        return true;
      }
      case TTM_DELTOOLA: {
        result = 0;
        if (info == nullptr) return true;
        const int index = Find(info->hwnd, info->uId);
        if (index < 0) return true;
        if (index == current) {
          Pop();
          current = -2;
        } else if (current > index) {
          --current;
        }
        tools.erase(tools.begin() + index);
        return true;
      }
      case TTM_NEWTOOLRECTA:
        if (info != nullptr)
          if (const int index = Find(info->hwnd, info->uId); index >= 0)
            tools[static_cast<size_t>(index)].rect = info->rect;
        result = 0;
        return true;
      case TTM_GETTOOLINFOA:
      case TTM_SETTOOLINFOA: {
        result = FALSE;
        if (info == nullptr || info->cbSize < TTTOOLINFOA_V1_SIZE) return true;
        const int index = Find(info->hwnd, info->uId);
        if (index < 0) return true;
        TipTool& tool = tools[static_cast<size_t>(index)];
        if (message == TTM_SETTOOLINFOA) {
          ToolFromInfo(info, tool);
        } else {
          info->uFlags = tool.flags;
          info->rect = tool.rect;
          info->hinst = tool.hinst;
          if (tool.callback) info->lpszText = LPSTR_TEXTCALLBACK;
          if (info->cbSize >= TTTOOLINFOA_V2_SIZE) info->lParam = tool.lParam;
        }
        result = TRUE;
        return true;
      }
      case TTM_UPDATETIPTEXTA: {
        result = 0;
        if (info == nullptr) return true;
        if (const int index = Find(info->hwnd, info->uId); index >= 0) {
          TipTool& tool = tools[static_cast<size_t>(index)];
          TipTool given;
          if (ToolFromInfo(info, given)) {
            tool.text = given.text;
            tool.callback = given.callback;
          }
          if (shown && index == current) {
            title = tool.text;
            Present(tool);
          }
        }
        return true;
      }
      case TTM_GETTEXTA: {
        // The text of a tool into lpszText: at most wParam characters (0: the old unbounded form,
        // taken as 80, the size the host's own record holds).
        result = 0;
        if (info == nullptr || info->lpszText == nullptr || info->lpszText == LPSTR_TEXTCALLBACK) return true;
        const int index = Find(info->hwnd, info->uId);
        const std::string text = index >= 0 ? tools[static_cast<size_t>(index)].text : std::string();
        const size_t room = wParam != 0 ? static_cast<size_t>(wParam) : 80;
        const size_t n = platform::Utf8FitLength(text, room - 1);
        std::memcpy(info->lpszText, text.data(), n);
        info->lpszText[n] = '\0';
        result = static_cast<LRESULT>(n);
        return true;
      }
      case TTM_GETTOOLCOUNT:
        result = static_cast<LRESULT>(tools.size());
        return true;
      case TTM_SETMAXTIPWIDTH:
        result = maxWidth;
        maxWidth = static_cast<int>(lParam);
        return true;
      case TTM_GETMAXTIPWIDTH:
        result = maxWidth;
        return true;
      case TTM_POP:
        Pop();
        result = 0;
        return true;
      case TTM_RELAYEVENT:
        if (auto* msg = reinterpret_cast<const MSG*>(lParam)) Relay(*msg);
        result = 0;
        return true;
      case WM_DESTROY:
        StopTimers();
        break;
      default:
        break;
    }
    return false;
  }
};

// The tip's lines: the title (bold when a description follows) and the description's lines.
QSize ToolTipControl::TipSize() const {
  QFont plain = widget->font();
  QFont bold = plain;
  bold.setBold(!description.empty());
  const QFontMetrics titleMetrics(bold);
  const QFontMetrics lineMetrics(plain);
  int width = 0;
  int height = 0;
  const QStringList titleLines = Q(title).split('\n');
  for (const QString& line : titleLines) {
    width = std::max(width, titleMetrics.horizontalAdvance(line));
    height += titleMetrics.lineSpacing();
  }
  if (!description.empty()) {
    height += kTipMargin;
    for (const QString& line : Q(description).split('\n')) {
      width = std::max(width, lineMetrics.horizontalAdvance(line));
      height += lineMetrics.lineSpacing();
    }
  }
  if (maxWidth > 0) width = std::min(width, maxWidth);
  return QSize(width + 2 * kTipMargin, height + 2 * kTipMargin);
}

// The window the tip showed in goes (its widgets with it): the tip is no longer shown.
TipFace::~TipFace() {
  if (m_picture || m_owner->dying || m_owner->face.data() != this || !m_owner->shown) return;
  m_owner->shown = false;
  m_owner->StopTimers();
  ShowWindow(m_owner->hwnd, SW_HIDE);
}

void TipFace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor ground(ToRgb(GetSysColor(COLOR_INFOBK)));
  const QColor ink(ToRgb(GetSysColor(COLOR_INFOTEXT)));
  painter.fillRect(rect(), ground);
  painter.setPen(ink);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  QFont plain = m_owner->widget->font();
  QFont bold = plain;
  bold.setBold(!m_owner->description.empty());
  int y = kTipMargin;
  const int lineWidth = width() - 2 * kTipMargin;
  painter.setFont(bold);
  for (const QString& line : Q(m_owner->title).split('\n')) {
    const QFontMetrics metrics(bold);
    painter.drawText(QRect(kTipMargin, y, lineWidth, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.lineSpacing();
  }
  if (m_owner->description.empty()) return;
  y += kTipMargin;
  painter.setFont(plain);
  const QFontMetrics metrics(plain);
  for (const QString& line : Q(m_owner->description).split('\n')) {
    painter.drawText(QRect(kTipMargin, y, lineWidth, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.lineSpacing();
  }
}

// ---- The mouse of watched windows ----
// Tools with TTF_SUBCLASS hear their window's mouse through the toolkit (a control's mouse never
// reaches its procedure), as do windows with EnableToolTips, whose hit test is asked on every move.

struct HitTipWindow {
  HWND tip = nullptr;
};

std::unordered_map<HWND, std::vector<HWND>>& SubclassedTools() {
  static std::unordered_map<HWND, std::vector<HWND>> tools;
  return tools;
}

std::unordered_map<HWND, HitTipWindow>& HitTipWindows() {
  static std::unordered_map<HWND, HitTipWindow> windows;
  return windows;
}

// Mouse moves reach a widget without a button held only while it tracks the mouse.
void TrackMouseOf(HWND window) {
  QWidget* w = WidgetOfWindow(window);
  if (w == nullptr) return;
  w->setMouseTracking(true);
  for (QWidget* child : w->findChildren<QWidget*>()) child->setMouseTracking(true);
}

UINT MouseMessageOf(const QMouseEvent& e) {
  const bool right = e.button() == Qt::RightButton;
  const bool middle = e.button() == Qt::MiddleButton;
  switch (e.type()) {
    case QEvent::MouseMove:
      return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    case QEvent::MouseButtonRelease:
      return right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : WM_LBUTTONUP;
    default:
      return 0;
  }
}

// A point of a widget in the client coordinates of the window whose widget holds it.
bool ClientPointOf(QWidget* widget, const QPoint& local, HWND window, POINT& at) {
  QWidget* windowWidget = WidgetOfWindow(window);
  if (windowWidget == nullptr || (widget != windowWidget && !windowWidget->isAncestorOf(widget))) return false;
  const QPoint p = widget->mapTo(windowWidget, local);
  at = POINT{p.x(), p.y()};
  return true;
}

void AskHitTest(HWND window, HWND tip, UINT message, POINT at) {
  auto* control = ControlOf<ToolTipControl>(tip);
  CWnd* object = CWnd::FromHandlePermanent(window);
  if (control == nullptr || object == nullptr) return;
  if (message != WM_MOUSEMOVE) {
    MSG msg{window, message, 0, MAKELPARAM(at.x, at.y), 0, {}};
    control->Relay(msg);
    return;
  }
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  const INT_PTR hit = object->OnToolHitTest(CPoint(at), &info);
  if (!IsWindow(tip) || (control = ControlOf<ToolTipControl>(tip)) == nullptr) return;
  control->HitTool(hit == -1 ? nullptr : &info, window, at);
  if (hit != -1 && info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACK &&
      !(info.hinst != nullptr && reinterpret_cast<uintptr_t>(info.lpszText) >> 16 == 0))
    std::free(info.lpszText);
}

class ToolTipMouseFilter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::Leave)
      return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWidgetType()) return false;
    HWND window = WindowOfWidget(widget);
    if (window == nullptr) return false;
    if (type == QEvent::Leave) {
      if (WidgetOfWindow(window) != widget) return false;
      Left(window);
      return false;
    }
    const auto& e = static_cast<const QMouseEvent&>(*event);
    const UINT message = MouseMessageOf(e);
    const QPoint local = e.position().toPoint();
    // Tools of this window that hear it themselves.
    if (auto it = SubclassedTools().find(window); it != SubclassedTools().end()) {
      POINT at{};
      if (ClientPointOf(widget, local, window, at)) {
        const std::vector<HWND> tips = it->second;
        MSG msg{window, message, 0, MAKELPARAM(at.x, at.y), 0, {}};
        for (HWND tip : tips)
          if (auto* control = ControlOf<ToolTipControl>(tip)) control->Relay(msg);
      }
    }
    // The nearest window (this one or a parent) that finds its tools itself.
    for (HWND h = window; h != nullptr && IsWindow(h); h = GetParent(h)) {
      auto hit = HitTipWindows().find(h);
      if (hit == HitTipWindows().end()) continue;
      POINT at{};
      if (ClientPointOf(widget, local, h, at)) AskHitTest(h, hit->second.tip, message, at);
      break;
    }
    return false;
  }

 private:
  // The mouse left a window: a tip for a tool of that window goes.
  static void Left(HWND window) {
    for (auto& [owner, tips] : SubclassedTools()) {
      if (owner != window) continue;
      for (HWND tip : tips)
        if (auto* control = ControlOf<ToolTipControl>(tip); control != nullptr && control->mouseWindow == window)
          control->Hover(-2);
    }
    if (auto hit = HitTipWindows().find(window); hit != HitTipWindows().end())
      if (auto* control = ControlOf<ToolTipControl>(hit->second.tip)) control->HitTool(nullptr, window, POINT{-1, -1});
  }
};

void InstallToolTipMouseFilter() {
  static ToolTipMouseFilter* filter = nullptr;
  if (filter != nullptr) return;
  EnsureApplication();
  filter = new ToolTipMouseFilter;
  QApplication::instance()->installEventFilter(filter);
}

// Forgets the tools' windows that went, and the tips of windows with their own tool tips that
// went (those tips are owned, not children: they go here).
void PruneToolTipWindows() {
  auto& tools = SubclassedTools();
  for (auto it = tools.begin(); it != tools.end();) it = IsWindow(it->first) ? std::next(it) : tools.erase(it);
  auto& windows = HitTipWindows();
  for (auto it = windows.begin(); it != windows.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    if (IsWindow(it->second.tip)) DestroyWindow(it->second.tip);
    it = windows.erase(it);
  }
}

void ToolTipControl::Watch(HWND window) {
  if (!IsWindow(window)) return;
  InstallToolTipMouseFilter();
  PruneToolTipWindows();
  auto& tips = SubclassedTools()[window];
  if (std::find(tips.begin(), tips.end(), hwnd) == tips.end()) tips.push_back(hwnd);
  TrackMouseOf(window);
}

const bool g_toolTipClassRegistered = [] {
  Register<ToolTipControl>(TOOLTIPS_CLASS);
  return true;
}();

// The visible child of a window under a client point with a dialog id (statics without one are
// not tools); null for none.
HWND ToolChildAt(HWND window, POINT at) {
  HWND found = nullptr;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child) || static_cast<WORD>(GetDlgCtrlID(child)) == 0xFFFF) continue;
    RECT r{};
    GetWindowRect(child, &r);
    POINT p = at;
    ClientToScreen(window, &p);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) found = child;
  }
  return found;
}

}  // namespace

bool MouseHover(HWND hwnd, POINT at) {
  QWidget* w = WidgetOfWindow(hwnd);
  if (w == nullptr) return false;
  // The mouse leaves the window it was over before (unless it moves into a child of it).
  static HWND lastHovered = nullptr;
  if (lastHovered != nullptr && lastHovered != hwnd && IsWindow(lastHovered) && !IsChild(lastHovered, hwnd)) {
    if (QWidget* last = WidgetOfWindow(lastHovered)) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(last, &leave);
    }
  }
  lastHovered = hwnd;
  const QPoint p(at.x, at.y);
  QWidget* target = w->childAt(p);
  if (target == nullptr) target = w;
  const QPoint local = target->mapFrom(w, p);
  QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  return true;
}

HWND ShownToolTip() {
  for (const auto& [hwnd, control] : Controls())
    if (auto* tip = dynamic_cast<ToolTipControl*>(control); tip != nullptr && tip->shown) return hwnd;
  return nullptr;
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

void InitCommonControls() {}

// ---- CWnd's own tool tips ----

BOOL CWnd::EnableToolTips(BOOL enable) {
  auto& windows = HitTipWindows();
  auto it = windows.find(m_hWnd);
  if (!enable) {
    if (it == windows.end()) return TRUE;
    const HWND tip = it->second.tip;
    windows.erase(it);
    if (IsWindow(tip)) ::DestroyWindow(tip);
    return TRUE;
  }
  if (m_hWnd == nullptr) return FALSE;
  if (it != windows.end() && IsWindow(it->second.tip)) return TRUE;
  PruneToolTipWindows();
  const HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, "", WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, m_hWnd,
                                  nullptr, nullptr, nullptr);
  if (tip == nullptr) return FALSE;
  windows[m_hWnd].tip = tip;
  InstallToolTipMouseFilter();
  TrackMouseOf(m_hWnd);
  return TRUE;
}

INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFOA* info) const {
  HWND child = ToolChildAt(m_hWnd, point);
  if (child == nullptr) return -1;
  if (info != nullptr && info->cbSize >= TTTOOLINFOA_V1_SIZE) {
    info->hwnd = m_hWnd;
    info->uId = reinterpret_cast<UINT_PTR>(child);
    info->uFlags |= TTF_IDISHWND;
    info->lpszText = LPSTR_TEXTCALLBACK;
  }
  return ::GetDlgCtrlID(child);
}

// ---- Wrappers ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  return CreateEx(0, TOOLTIPS_CLASS, "", WS_POPUP | TTS_NOPREFIX | style, 0, 0, 0, 0,
                  parent != nullptr ? parent->GetSafeHwnd() : nullptr, 0);
}

void CToolTipCtrl::FillToolInfo(TOOLINFOA& info, CWnd* window, UINT_PTR id) {
  info = TOOLINFOA{};
  info.cbSize = sizeof info;
  if (id == 0) {
    info.hwnd = window != nullptr ? ::GetParent(window->GetSafeHwnd()) : nullptr;
    info.uFlags = TTF_IDISHWND;
    info.uId = reinterpret_cast<UINT_PTR>(window != nullptr ? window->GetSafeHwnd() : nullptr);
  } else {
    info.hwnd = window != nullptr ? window->GetSafeHwnd() : nullptr;
    info.uId = id;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCSTR text, const RECT* rect, UINT_PTR id) {
  TOOLINFOA info;
  FillToolInfo(info, window, id);
  if (rect != nullptr) info.rect = *rect;
  info.uFlags |= TTF_SUBCLASS;
  info.lpszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(::SendMessage(m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

__attribute__((noinline)) BOOL CToolTipCtrl::AddTool(CWnd* window, UINT textId, const RECT* rect, UINT_PTR id) {
  std::string text;  // a string of the calling module
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), textId, text);
  return AddTool(window, text.c_str(), rect, id);
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR id) {
  TOOLINFOA info;
  FillToolInfo(info, window, id);
  ::SendMessage(m_hWnd, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::RelayEvent(MSG* msg) { ::SendMessage(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }

void CToolTipCtrl::Activate(BOOL activate) { ::SendMessage(m_hWnd, TTM_ACTIVATE, activate, 0); }

void CToolTipCtrl::SetDelayTime(UINT delay) {
  ::SendMessage(m_hWnd, TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay));
}

void CToolTipCtrl::SetDelayTime(DWORD duration, int time) {
  ::SendMessage(m_hWnd, TTM_SETDELAYTIME, duration, MAKELPARAM(time, 0));
}

int CToolTipCtrl::GetDelayTime(DWORD duration) const {
  return static_cast<int>(::SendMessage(m_hWnd, TTM_GETDELAYTIME, duration, 0));
}

void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id) {
  TOOLINFOA info;
  FillToolInfo(info, window, id);
  info.lpszText = const_cast<LPSTR>(text);
  ::SendMessage(m_hWnd, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(std::string& text, CWnd* window, UINT_PTR id) const {
  TOOLINFOA info;
  FillToolInfo(info, window, id);
  char buffer[1024] = {};
  info.lpszText = buffer;
  ::SendMessage(m_hWnd, TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&info));
  text = buffer;
}

void CToolTipCtrl::SetToolRect(CWnd* window, UINT_PTR id, const RECT* rect) {
  TOOLINFOA info;
  FillToolInfo(info, window, id);
  if (rect != nullptr) info.rect = *rect;
  ::SendMessage(m_hWnd, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&info));
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(::SendMessage(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }

int CToolTipCtrl::SetMaxTipWidth(int width) {
  return static_cast<int>(::SendMessage(m_hWnd, TTM_SETMAXTIPWIDTH, 0, width));
}

void CToolTipCtrl::Pop() { ::SendMessage(m_hWnd, TTM_POP, 0, 0); }

void CMFCToolTipCtrl::SetDescription(const std::string& description) { m_strDescription = description; }
