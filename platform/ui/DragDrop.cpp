// Text drops from the toolkit to the drop targets windows registered (DragDrop.h).
#include "platform/ui/DragDrop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/TestDriver.h"

namespace {

using platform::ui::WidgetOfWindow;

// The data of one drag: the dropped text as CF_TEXT.
class DroppedText final : public IDataObject {
 public:
  // The text is taken by value and moved in, so the object owns its own copy, and a target that
  // keeps the object can still read it after the drag event is gone.
  explicit DroppedText(std::string text) : m_text(std::move(text)) {}
  // The out pointer is cleared before the interface is checked, so a refused query leaves null
  // behind; a granted one adds a reference the caller must release.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != platform::IidOf<IUnknown>() && iid != platform::IidOf<IDataObject>()) return E_NOINTERFACE;
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The new count is kept in a local because the members are gone after the delete; the atomic
    // decrement lets just one caller see zero.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!medium) return E_POINTER;
    // A null or unsupported format returns its error here, before the medium is touched.
    const HRESULT offered = QueryGetData(format);
    if (offered != S_OK) return offered;
    // One byte more than the text is allocated and copied for the terminator: "abc" takes 4 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m_text.size() + 1);
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(block), m_text.c_str(), m_text.size() + 1);
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object named, the block belongs to the receiver, which has to free it.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_POINTER;
    // tymed is a set of bits, so a request that lists several media passes as long as global
    // memory is among them.
    if (format->cfFormat != CF_TEXT || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    return S_OK;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  // Being private, the destructor is reached through Release alone, which also rules out instances
  // on the stack.
  ~DroppedText() = default;
  // The count starts at one: whoever creates the object holds that reference and must release it.
  std::atomic<ULONG> m_refs{1};
  std::string m_text;
};

// The target is a counted reference, taken on registering and released on revoking. The watch is a
// child of the window's widget and may die with it, so it is held by a pointer that then turns
// null.
struct DropRegistration {
  IDropTarget* target = nullptr;
  QPointer<QObject> watch;
};

std::unordered_map<HWND, DropRegistration>& DropTargets() {
  static std::unordered_map<HWND, DropRegistration> targets;
  return targets;
}

IDropTarget* DropTargetOf(HWND hwnd) {
  auto it = DropTargets().find(hwnd);
  return it == DropTargets().end() ? nullptr : it->second.target;
}

DWORD DropKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  DWORD keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// Hears the drag events of a registered window's widget and its children.
class DropWatch : public QObject {
 public:
  explicit DropWatch(HWND hwnd) : m_hwnd(hwnd) {}
  // True keeps the event from the widget itself, false lets it through. The target is looked up
  // anew for each event, so a revoked window is no longer served.
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        break;
      default:
        return false;
    }
    IDropTarget* target = DropTargetOf(m_hwnd);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!target || !widget) return false;
    // A target may revoke its window from inside a callback, which drops the registration's
    // reference and deletes this watch. The extra reference keeps the target alive, and the code
    // after the callbacks uses locals only.
    target->AddRef();
    // The leave comes first because its event is no QDropEvent and has neither position nor data;
    // the cast below fits the other three types, which derive from it.
    if (event->type() == QEvent::DragLeave) {
      target->DragLeave();
      target->Release();
      return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    // Client coordinates of the registered window, then the window layer's screen point.
    QWidget* root = WidgetOfWindow(m_hwnd);
    const QPoint at = drop->position().toPoint();
    // The position is relative to the widget that got the event. For a child at (10, 20) in the
    // window, (3, 4) becomes (13, 24); mapTo needs a real ancestor, hence the test.
    const QPoint client = root && widget != root && root->isAncestorOf(widget) ? widget->mapTo(root, at) : at;
    POINT screen{client.x(), client.y()};
    ::ClientToScreen(m_hwnd, &screen);
    const POINTL point{screen.x, screen.y};
    const DWORD keys = DropKeys(drop->buttons(), drop->modifiers());
    // The effect goes in as what is offered and comes back as what the target chose.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    if (event->type() == QEvent::DragMove) {
      target->DragOver(keys, point, &effect);
    } else {
      const QMimeData* mime = drop->mimeData();
      auto* data = new DroppedText(mime && mime->hasText() ? mime->text().toStdString() : std::string());
      if (mime && !mime->hasText()) {
        // Nothing the targets can take: an empty offer that answers no format.
        data->Release();
        data = nullptr;
      }
      if (data) {
        if (event->type() == QEvent::DragEnter)
          target->DragEnter(data, keys, point, &effect);
        else
          target->Drop(data, keys, point, &effect);
        // This gives up the creation reference; a target that added its own keeps the data.
        data->Release();
      } else {
        effect = DROPEFFECT_NONE;
      }
    }
    target->Release();
    if (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK)) {
      // A move is reported to the toolkit as a copy too, so the drag's source is not told to
      // remove its text.
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
    } else if (event->type() == QEvent::Drop) {
      drop->accept();  // the target has had it (its answer after a drop is none)
    } else {
      drop->ignore();
    }
    return true;
  }

 private:
  HWND m_hwnd;
};

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!::IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  if (DropTargets().count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
  DropRegistration reg;
  reg.target = target;
  // The reference is taken only after the checks have passed, so a refused registration leaves the
  // target's count unchanged.
  target->AddRef();
  if (QWidget* widget = WidgetOfWindow(hwnd)) {
    auto* watch = new DropWatch(hwnd);
    // The widget owns the watch from here on, which ends it with the widget if the window is never
    // revoked.
    watch->setParent(widget);
    widget->setAcceptDrops(true);
    widget->installEventFilter(watch);
    // The toolkit sends a drag to the child under the pointer, so the children present now get the
    // same filter and must accept drops themselves.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      child->setAcceptDrops(true);
      child->installEventFilter(watch);
    }
    reg.watch = watch;
  }
  // A window without a widget is registered as well, just with no watch to hear events.
  DropTargets()[hwnd] = reg;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  auto it = DropTargets().find(hwnd);
  if (it == DropTargets().end()) return DRAGDROP_E_NOTREGISTERED;
  // The entry is copied because erasing destroys it, and it is erased before the release so that
  // code run by the target's release already finds the window unregistered.
  DropRegistration reg = it->second;
  DropTargets().erase(it);
  delete reg.watch.data();  // its widget stops hearing it
  reg.target->Release();
  return S_OK;
}

namespace platform::ui {

bool DropText(HWND hwnd, POINT at, const std::string& text) {
  QWidget* widget = WidgetOfWindow(hwnd);
  if (!widget || !DropTargetOf(hwnd)) return false;
  // The drag arrives as a platform's would: at the top-level window, which hands it to the
  // widget under the point (and the leave to the widget it entered).
  QWidget* top = widget->window();
  QWindow* window = top->windowHandle();
  // Without a native window the events go straight to the widget, and the point then stays in the
  // widget's own coordinates.
  QObject* receiver = window ? static_cast<QObject*>(window) : static_cast<QObject*>(widget);
  const QPoint local(at.x, at.y);
  const QPoint p = window ? widget->mapTo(top, local) : local;
  QMimeData mime;
  mime.setText(QString::fromStdString(text));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(p, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(receiver, &enter);
  // A refused enter ends the drag with a leave; neither move nor drop follows.
  if (!enter.isAccepted()) {
    QDragLeaveEvent leave;
    QGuiApplication::sendEvent(receiver, &leave);
    return false;
  }
  // The answer to the move is not looked at; the drop is sent in either case and its acceptance is
  // the result.
  QDragMoveEvent move(p, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(receiver, &move);
  QDropEvent drop(QPointF(p), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(receiver, &drop);
  return drop.isAccepted();
}

}  // namespace platform::ui
