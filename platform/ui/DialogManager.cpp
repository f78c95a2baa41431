// The dialog manager: dialogs from templates, their modal loop, dialog units, the dialog
// keyboard and the control helpers. The toolkit is reached only through UiInternal.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/core/HResult.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ole.h"
#include "platform/ui/UiInternal.h"

namespace platform::ui {

namespace {

// Dialogs live on the UI thread; their states are kept here until WM_NCDESTROY.
std::unordered_map<HWND, DialogState>& States() {
  // The map is allocated once and never deleted, so it is still usable if windows are destroyed
  // while static objects are being torn down at exit.
  static auto* states = new std::unordered_map<HWND, DialogState>;
  return *states;
}

// a * b / c rounded half away from zero, as the host platform's MulDiv.
int MulDiv(int a, int b, int c) {
  // The product is formed in 64 bits so it cannot overflow. With a = 7, b = 6, c = 4 it is 42,
  // plus half of 4 is 44, giving 11 for 10.5; a = -7 gives -11.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// Controls count as visible and enabled by their own style: a dialog still hidden has tab stops.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) children.push_back(h);
  return children;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

bool IsEditControl(HWND hwnd) {
  char name[16];
  return GetClassName(hwnd, name, sizeof name) > 0 && platform::CompareNoCase(name, WC_EDIT) == 0;
}

}  // namespace

// The pointer stays valid when other dialogs are added, since unordered_map does not move its
// elements, but not once WM_NCDESTROY erases the entry. Callers therefore look the state up again
// after running code that may destroy the dialog.
DialogState* FindDialogState(HWND dialog) {
  auto& states = States();
  auto it = states.find(dialog);
  return it == states.end() || !IsWindow(dialog) ? nullptr : &it->second;
}

// Climbs from the window itself through its parents to the nearest dialog. It stops at the first
// window without WS_CHILD, because GetParent of such a window gives its owner, which may be an
// unrelated dialog.
HWND DialogOf(HWND hwnd) {
  while (hwnd != nullptr) {
    if (FindDialogState(hwnd) != nullptr) return hwnd;
    if (!(StyleOf(hwnd) & WS_CHILD)) return nullptr;
    hwnd = GetParent(hwnd);
  }
  return nullptr;
}

// A group runs from a control with WS_GROUP up to the next one that has it. For siblings A
// (group), B, C, D (group), E, asking for C gives A, B, C and asking for D gives D, E. Without any
// WS_GROUP before the control the group starts at the first sibling.
std::vector<HWND> GroupMembers(HWND control) {
  const std::vector<HWND> siblings = Children(GetParent(control));
  size_t start = 0, i = 0;
  for (; i < siblings.size() && siblings[i] != control; ++i)
    if (StyleOf(siblings[i]) & WS_GROUP) start = i;
  // The control was not found among its parent's children, so it forms a group by itself.
  if (i == siblings.size()) return {control};
  if (StyleOf(control) & WS_GROUP) start = i;
  std::vector<HWND> members{siblings[start]};
  for (size_t k = start + 1; k < siblings.size() && !(StyleOf(siblings[k]) & WS_GROUP); ++k)
    members.push_back(siblings[k]);
  return members;
}

// Creates the window hidden, registers its state, attaches the caller's object, makes the controls
// and finally sends WM_INITDIALOG. The result is null if any of the windows cannot be made or if
// the dialog was destroyed during initialization.
HWND MakeDialog(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param,
                void (*created)(HWND, void*), void* context, bool show) {
  EnsureApplication();
  DialogState state;
  state.proc = proc;
  state.fontFace = dialog.fontFace.empty() ? "MS Shell Dlg" : dialog.fontFace;
  state.fontSize = dialog.fontSize > 0 ? dialog.fontSize : 8;
  // The base units come from the dialog's font, so they must be known before the first coordinate
  // is mapped. One horizontal dialog unit is a quarter of baseX and one vertical unit an eighth of
  // baseY.
  FontBaseUnits(state.fontFace, state.fontSize, state.baseX, state.baseY);
  const auto mapX = [&](int v) { return MulDiv(v, state.baseX, 4); };
  const auto mapY = [&](int v) { return MulDiv(v, state.baseY, 8); };
  int x = mapX(dialog.x), y = mapY(dialog.y);
  if (!(dialog.style & WS_CHILD) && owner != nullptr) {
    // The position of a dialog that is not a child is relative to the owner's client area, while a
    // top-level window is placed in screen coordinates.
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    x += origin.x;
    y += origin.y;
  }
  const char* className = dialog.className.empty() ? WC_DIALOG : dialog.className.c_str();
  // WS_VISIBLE is held back so the window does not appear before its controls exist; the
  // template's wish is honoured at the end, or by RunModal.
  HWND hwnd = CreateWindowEx(dialog.exStyle, className, dialog.caption.c_str(), dialog.style & ~WS_VISIBLE, x, y,
                             mapX(dialog.cx), mapY(dialog.cy), owner, nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  // Messages sent during CreateWindowEx above find no state yet, so the dialog procedure does not
  // see them.
  States()[hwnd] = state;
  SetWindowFont(hwnd, state.fontFace, state.fontSize);
  // The template's menu (a number names the resource by id).
  if (!dialog.menu.empty() && !(dialog.style & WS_CHILD)) {
    // A resource id is a 16-bit number and has at most five digits; longer digit strings and other
    // text are looked up as names.
    const bool byId = dialog.menu.size() <= 5 && dialog.menu.find_first_not_of("0123456789") == std::string::npos;
    HMENU menu = byId ? LoadMenu(instance, MAKEINTRESOURCE(std::atoi(dialog.menu.c_str())))
                      : LoadMenu(instance, dialog.menu.c_str());
    if (menu != nullptr) SetMenu(hwnd, menu);
  }
  // Attaching here means the object is in place for the messages its controls cause and for
  // WM_INITDIALOG.
  if (created != nullptr) created(hwnd, context);
  for (const auto& c : dialog.controls) {
    // For a child window the menu argument of CreateWindowEx carries the control id, which
    // GetDlgItem later searches for.
    HWND control = CreateWindowEx(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, mapX(c.x),
                                  mapY(c.y), mapX(c.cx), mapY(c.cy), hwnd,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), instance, nullptr);
    if (control == nullptr) {
      std::fprintf(stderr, "%s: control %d of class \"%s\" could not be made\n", dialog.caption.c_str(), c.id,
                   c.className.c_str());
      // One missing control fails the whole dialog, and destroying the dialog window takes the
      // controls already made with it.
      DestroyWindow(hwnd);
      return nullptr;
    }
  }
  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  // The procedure learns the proposed focus window in wParam and answers nonzero to accept it. It
  // may also destroy the dialog, so the handle is tested before the focus is set and again before
  // it is returned.
  if (SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first != nullptr && IsWindow(hwnd))
    SetFocus(first);
  if (!IsWindow(hwnd)) return nullptr;
  if (show && (dialog.style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

// A message of the modal loop before it is dispatched: one for the dialog or a window in it goes
// through PreTranslateMessage of the objects from its window up to the dialog (the dialog's own
// runs the dialog manager), as the class library's loop walks them; a dialog without an object
// hands it to the dialog manager (through the container manager when it holds controls). True
// when taken.
bool PreTranslateInDialog(HWND dialog, MSG& msg) {
  CWnd* dialogObject = CWnd::FromHandlePermanent(dialog);
  if (dialogObject != nullptr && (msg.hwnd == dialog || IsChild(dialog, msg.hwnd))) {
    // The walk ends after the dialog itself and never goes on to its owner.
    for (HWND w = msg.hwnd; w != nullptr && IsWindow(w); w = w == dialog ? nullptr : GetParent(w))
      if (CWnd* object = CWnd::FromHandlePermanent(w); object != nullptr && object->PreTranslateMessage(&msg))
        return true;
    return false;
  }
  // Reached by a dialog without an object, and also for messages of windows outside the dialog,
  // which IsDialogMessage declines so that the loop dispatches them normally.
  const bool throughManager = dialogObject != nullptr && dialogObject->m_pCtrlCont != nullptr && AfxGetOccManager();
  return throughManager ? AfxGetOccManager()->IsDialogMessage(dialogObject, &msg) : IsDialogMessage(dialog, &msg);
}

// Runs until EndDialog sets the flag, the window disappears or the thread is told to quit. The
// window is destroyed before returning; -1 means the loop ended without an EndDialog result.
INT_PTR RunModal(HWND dialog, HWND owner, bool visible) {
  CancelMode();
  // Remembered so that an owner which was already disabled, for instance by another modal dialog,
  // is not enabled on the way out.
  const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  if (visible) ShowWindow(dialog, SW_SHOW);
  // Posted, not called, so the responder runs from inside the loop with the dialog fully set up.
  if (HasResponder()) PostMessage(dialog, ResponderMessage(), 0, 0);
  DialogState* state = nullptr;
  MSG msg{};
  // The state is looked up afresh each round because any dispatched message may have destroyed the
  // dialog and its entry.
  while ((state = FindDialogState(dialog)) != nullptr && !state->ended) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      // GetMessage has consumed the quit message, so it is posted again with the same exit code.
      PostQuitMessage(static_cast<int>(msg.wParam));  // the loop outside ends too
      break;
    }
    if (got < 0) break;
    if (msg.hwnd == dialog && msg.message == ResponderMessage()) {
      RunResponder(dialog);
      // The responder may have ended or destroyed the dialog, so the earlier pointer cannot be
      // reused. Closing a dialog left open keeps the loop from waiting for input that nobody
      // gives.
      if ((state = FindDialogState(dialog)) != nullptr && !state->ended) {
        std::fprintf(stderr, "the test responder left the dialog open: closed as cancelled\n");
        EndDialog(dialog, IDCANCEL);
      }
      continue;
    }
    if (!PreTranslateInDialog(dialog, msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  const INT_PTR result = state != nullptr && state->ended ? state->result : -1;
  // The owner is enabled before the dialog is destroyed, since a disabled window cannot take over
  // the activation.
  if (ownerEnabled) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

// A registered responder can stand in for the user, so it counts even without a display.
bool CanShowDialogs() { return platform::HasDisplay() || HasResponder(); }

}  // namespace platform::ui

using namespace platform::ui;

bool platform::CanShowDialogs() { return platform::ui::CanShowDialogs(); }

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner, DLGPROC proc,
                               LPARAM param) {
  if (!platform::CanShowDialogs()) {
    std::fprintf(stderr, "%s: not shown (no display)\n", dialog.caption.c_str());
    return -1;
  }
  // Created hidden, because RunModal is the one to show it.
  HWND hwnd = MakeDialog(instance, dialog, owner, proc, param, nullptr, nullptr, false);
  return hwnd == nullptr ? -1 : RunModal(hwnd, owner, true);
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  platform::DialogTemplate dialog;
  if (!platform::LoadDialogTemplate(instance, templateName, dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  return DialogBoxIndirectParam(instance, dialog, owner, proc, param);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const platform::DialogTemplate& dialog, HWND owner, DLGPROC proc,
                               LPARAM param) {
  // Passing true shows the dialog only if its template has WS_VISIBLE; otherwise the caller has to
  // show it.
  return MakeDialog(instance, dialog, owner, proc, param, nullptr, nullptr, true);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  platform::DialogTemplate dialog;
  if (!platform::LoadDialogTemplate(instance, templateName, dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParam(instance, dialog, owner, proc, param);
}

// Does not destroy the window: RunModal reads the result from the state and destroys the dialog
// afterwards. On a modeless dialog the visible effect is only that it is hidden.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* state = FindDialogState(dialog);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  ShowWindow(dialog, SW_HIDE);
  PostMessage(dialog, WM_NULL, 0, 0);  // a loop waiting for messages looks at the flag again
  return TRUE;
}

// Offers each message to the dialog's own procedure first and applies the defaults below when that
// returns zero. Messages that arrive before the state is registered go straight to the defaults.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = FindDialogState(dialog);
  if (state != nullptr && state->proc != nullptr) {
    const INT_PTR handled = state->proc(dialog, message, wParam, lParam);
    // For these messages the procedure's return value is itself the answer, such as the brush of a
    // WM_CTLCOLOR message. For others it only says "handled", and the answer is read from
    // DWLP_MSGRESULT.
    if (message == WM_INITDIALOG || (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC)) return handled;
    if (handled) return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    // The procedure may have destroyed the dialog, which would leave the earlier pointer dangling.
    state = FindDialogState(dialog);
  }
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
      // Closing the window takes the same route as the Cancel button, so a CDialog ends up in
      // OnCancel. The command is posted, so it is handled after WM_CLOSE has returned.
      PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case DM_GETDEFID: {
      // An id set by DM_SETDEFID wins over the button styles. The id goes in the low word and
      // DC_HASDEFID in the high word, which is how IsDialogMessage tells an answer from 0, no
      // default.
      if (state != nullptr && state->defaultId != 0) return MAKELONG(static_cast<WORD>(state->defaultId), DC_HASDEFID);
      for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        char name[16];
        if (GetClassName(h, name, sizeof name) && platform::CompareNoCase(name, WC_BUTTON) == 0 &&
            (StyleOf(h) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          return MAKELONG(static_cast<WORD>(GetDlgCtrlID(h)), DC_HASDEFID);
      }
      return 0;
    }
    case DM_SETDEFID:
      if (state != nullptr) state->defaultId = static_cast<UINT>(wParam);
      return TRUE;
    case WM_NCDESTROY: {
      // The state is erased last, so it is still there while the default handling runs.
      const LRESULT r = DefWindowProc(dialog, message, wParam, lParam);
      States().erase(dialog);
      return r;
    }
    default: return DefWindowProc(dialog, message, wParam, lParam);
  }
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  DialogState* state = FindDialogState(dialog);
  if (state == nullptr || rect == nullptr) return FALSE;
  // With base units of 6 by 13, a left of 10 becomes 60 / 4 = 15 and a top of 14 becomes 182 / 8 =
  // 22.75, rounded to 23.
  rect->left = MulDiv(rect->left, state->baseX, 4);
  rect->right = MulDiv(rect->right, state->baseX, 4);
  rect->top = MulDiv(rect->top, state->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, state->baseY, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  EnsureApplication();
  int x = 0, y = 0;
  FontBaseUnits("MS Shell Dlg", 8, x, y);
  // The horizontal unit is in the low word, the vertical one in the high word.
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

namespace {

// The tab stops of a dialog in order; a visible child dialog that is a control of its parent
// (DS_CONTROL, a property page) and any child window marked WS_EX_CONTROLPARENT give their own
// tab stops in their place.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND h : Children(parent)) {
    const DWORD style = StyleOf(h);
    // A hidden or disabled container is skipped here with everything in it, so the controls of a
    // hidden page are not tab stops.
    if ((style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE) continue;
    const bool controlParent = (static_cast<DWORD>(GetWindowLong(h, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT) != 0;
    // The low style bits mean different things in different window classes, so DS_CONTROL counts
    // only if the window really is a registered dialog.
    if (((style & DS_CONTROL) && FindDialogState(h) != nullptr) || controlParent) CollectTabStops(h, stops);
    else if (style & WS_TABSTOP) stops.push_back(h);
  }
}

// The character a text marks as its mnemonic ('&' before it; "&&" is none), upper-cased; 0: none.
WPARAM MnemonicOfText(const std::string& text) {
  // The bound leaves out the last character, so a trailing '&' marks nothing. In "Save && &Exit"
  // the pair is skipped and the result is 'E'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

// The control a label's mnemonic names: the first visible, enabled tab stop after the label whose
// text marks the character (a label without SS_NOPREFIX); null when no label has it.
HWND LabelledControl(HWND dialog, WPARAM character) {
  const WPARAM wanted = static_cast<WPARAM>(std::toupper(static_cast<int>(character & 0xFF)));
  const std::vector<HWND> children = Children(dialog);
  for (size_t i = 0; i < children.size(); ++i) {
    HWND label = children[i];
    char name[16] = {};
    if ((StyleOf(label) & (WS_VISIBLE | 0x80 /* SS_NOPREFIX */)) != WS_VISIBLE ||
        GetClassName(label, name, sizeof name) == 0 || platform::CompareNoCase(name, "Static") != 0)
      continue;
    std::string text(static_cast<size_t>(GetWindowTextLength(label)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowText(label, text.data(), static_cast<int>(text.size()))));
    if (MnemonicOfText(text) != wanted) continue;
    // If no usable control follows this label, the outer loop goes on to the next label with the
    // same mnemonic.
    for (size_t k = i + 1; k < children.size(); ++k)
      if ((StyleOf(children[k]) & (WS_VISIBLE | WS_DISABLED | WS_TABSTOP)) == (WS_VISIBLE | WS_TABSTOP))
        return children[k];
  }
  return nullptr;
}

}  // namespace

// Steps through the collected tab stops and wraps at both ends. A control that is not among them,
// including null, leads to the first stop, or to the last when going backwards; MakeDialog uses
// this to find the initial focus.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  CollectTabStops(dialog, stops);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  const size_t i = static_cast<size_t>(it - stops.begin());
  // The size is added before subtracting because the index is unsigned: with three stops, going
  // back from 0 gives (0 + 3 - 1) % 3 = 2.
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

HWND GetNextDlgGroupItem(HWND, HWND control, BOOL previous) {
  std::vector<HWND> group;
  // The starting control is kept even when hidden or disabled, because its place in the group is
  // needed to find its neighbour.
  for (HWND h : GroupMembers(control))
    if (h == control || (StyleOf(h) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE) group.push_back(h);
  auto it = std::find(group.begin(), group.end(), control);
  if (it == group.end()) return nullptr;
  const size_t i = static_cast<size_t>(it - group.begin());
  return previous ? group[(i + group.size() - 1) % group.size()] : group[(i + 1) % group.size()];
}

// TRUE means the message has been dealt with, including by dispatching it, so the caller must not
// dispatch it again. FALSE leaves it entirely to the caller.
BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  if (msg == nullptr || !IsWindow(dialog) || OfferingKeyToObjects()) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  // A dialog inside another (a sheet's page, a dialog control) takes Return and Escape as part of
  // the outermost one: Return presses that one's default button, Escape cancels it. Tab goes round
  // the dialog it was given (a sheet hands its own; a page asked on its own moves among its controls).
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    while (StyleOf(dialog) & WS_CHILD) {
      // The search starts at the parent, since DialogOf would otherwise return the dialog itself.
      // A child dialog with no dialog above it remains the target.
      HWND outer = DialogOf(GetParent(dialog));
      if (outer == nullptr) break;
      dialog = outer;
    }
  }
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    // A control that asks for the key gets it.
    const auto wants =
        static_cast<UINT>(SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
    // The key is dispatched to the control in place of its dialog meaning, so a control that wants
    // all keys can receive Return without pressing the default button.
    if ((wants & DLGC_WANTALLKEYS) || (msg->wParam == VK_TAB && (wants & DLGC_WANTTAB))) {
      DispatchMessage(msg);
      return TRUE;
    }
  }
  // F1 asks for help: WM_HELP goes to the window with the focus and, while a window leaves it
  // (answers 0), on to its parent up to the dialog's top-level window.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    for (HWND window = msg->hwnd; window != nullptr; window = GetParent(window)) {
      if (SendMessage(window, WM_HELP, 0, 0) != 0 || !(StyleOf(window) & WS_CHILD)) break;
    }
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_TAB: {
        HWND next = GetNextDlgTabItem(dialog, GetFocus(), (msg->lParam & 1) != 0);
        if (next != nullptr) {
          SetFocus(next);
          // Selecting the whole text lets typing replace the old entry after tabbing into an edit.
          if (IsEditControl(next)) SendMessage(next, EM_SETSEL, 0, -1);
        }
        return TRUE;
      }
      case VK_RETURN: case VK_ESCAPE: {
        int id = IDCANCEL;
        if (msg->wParam == VK_RETURN) {
          const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
          // Without a default button Return counts as IDOK.
          id = HIWORD(static_cast<DWORD>(def)) == DC_HASDEFID ? LOWORD(static_cast<DWORD>(def)) : IDOK;
        }
        HWND button = GetDlgItem(dialog, id);
        // A disabled button blocks the command, but the key still counts as taken. If no button
        // has the id, the command is sent all the same, so Escape also cancels a dialog that has
        // no Cancel button.
        if (button == nullptr || IsWindowEnabled(button))
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
      }
      default: break;
    }
  }
  // Alt with a label's mnemonic: the control after the label takes the focus.
  if (msg->message == kSysChar) {
    if (HWND named = LabelledControl(dialog, msg->wParam)) {
      SetFocus(named);
      if (IsEditControl(named)) SendMessage(named, EM_SETSEL, 0, -1);
      return TRUE;
    }
  }
  DispatchMessage(msg);
  return TRUE;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && SetWindowText(control, text);
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR text, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // The caller's buffer gets an empty string, so it is readable even when the control is
    // missing.
    if (text != nullptr && size > 0) *text = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowText(control, text, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The flag only chooses how the same 32 bits are read: 4294967295 is written as "-1" when
  // signed.
  const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemText(dialog, id, text.c_str());
}

// Returns 0 for text that is not a number as well as for "0"; only translated tells the two apart.
// It starts as FALSE and becomes TRUE once every check has passed.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  std::string text(static_cast<size_t>(GetWindowTextLength(control)) + 1, '\0');
  GetWindowText(control, text.data(), static_cast<int>(text.size()));
  // Going through c_str() ends the text at its first null, which drops the terminator that was
  // part of the buffer.
  text = std::string(platform::Trim(text.c_str()));
  bool negative = false;
  size_t i = 0;
  if (isSigned && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return 0;
  unsigned long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Testing after every digit keeps the 64-bit value from overflowing, however long the text is.
    if (value > 0xFFFFFFFFull) return 0;
  }
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
  if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated != nullptr) *translated = TRUE;
  // A negative number comes back as its 32-bit pattern, so "-5" gives 0xFFFFFFFB, which the caller
  // casts to int.
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessage(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(SendMessage(control, BM_GETCHECK, 0, 0)) : 0;
}

// Covers the ids from first to last inclusive and passes over ids without a control. If check lies
// outside that range, every button in it is cleared.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    if (HWND control = GetDlgItem(dialog, id))
      SendMessage(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control answers 0, which the caller cannot tell from a control that returned 0.
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}
