// The class library's window: CWnd with message maps (the usual macros, a map per class chained
// to its base's), command and notification routing with reflection to the control that sent
// them, attaching and subclassing of existing windows; CWaitCursor and AfxMessageBox.
#pragma once

#include <string>

#include "platform/ui/CmdTarget.h"
#include "platform/ui/Dialogs.h"

class CWnd;
class CDataExchange;
class CDC;
class CFont;

#define ON_CONTROL(code, id, memberFxn)                                                       \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, \
   AFX_SIG_CAST(void (CCmdTarget::*)(), memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn)                                                                \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vNMHDRpl, \
   AFX_SIG_CAST(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                                      \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_vNMHDRpl, \
   AFX_SIG_CAST(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_CONTROL_REFLECT(code, memberFxn) \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), memberFxn)},
#define ON_NOTIFY_REFLECT(code, memberFxn)                                    \
  {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, AfxSig_vNMHDRpl, \
   AFX_SIG_CAST(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl, AFX_SIG_CAST(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), memberFxn)},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                      \
  {WM_REGISTERED_MARK, 0, 0, 0, reinterpret_cast<UINT_PTR>(&nMessageVariable),                   \
   AFX_SIG_CAST(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), memberFxn)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AfxSig_vt, AFX_SIG_CAST(void (CCmdTarget::*)(UINT_PTR), &ThisClass::OnTimer)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), &ThisClass::OnDestroy)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), &ThisClass::OnClose)},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, AfxSig_vwii, AFX_SIG_CAST(void (CCmdTarget::*)(UINT, int, int), &ThisClass::OnSize)},
#define ON_WM_CREATE() \
  {WM_CREATE, 0, 0, 0, AfxSig_iCs, AFX_SIG_CAST(int (CCmdTarget::*)(LPCREATESTRUCT), &ThisClass::OnCreate)},
#define ON_WM_SHOWWINDOW() \
  {WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, AFX_SIG_CAST(void (CCmdTarget::*)(BOOL, UINT), &ThisClass::OnShowWindow)},

using LPCREATESTRUCT = CREATESTRUCTA*;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object attached to a window: FromHandlePermanent only an attached one; FromHandle also
  // makes a temporary object for a window nobody attached (kept until the window is destroyed).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);

  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the window's messages through this object (its procedure is swapped; the old one
  // handles what the map does not).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Makes a window of a registered class (null: a plain window class of the library) attached to
  // this object from its first message.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, UINT_PTR id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  // Makes a window of a registered class attached to this object from its first message (the
  // class's procedure handles what the map does not), so that the object sees WM_CREATE.
  BOOL CreateAttached(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                      int height, HWND parent, UINT_PTR id);

  // Window helpers over the window functions.
  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const;
  void SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR text, int size) const;
  void GetWindowText(std::string& text) const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, LPCSTR text);
  int GetDlgItemText(int id, std::string& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int check);
  int GetDlgCtrlID() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(RECT* rect) const;
  void ClientToScreen(RECT* rect) const;
  CWnd* SetFocus();
  LONG GetStyle() const;
  LONG GetExStyle() const;
  // Removes and adds style bits and tells the window (WM_STYLECHANGED); FALSE when nothing changed.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  // Lays the control bars among the children with ids first..last along their edges (top bars
  // top down, bottom bars bottom up) and the child leftOver in the rest; reposQuery only gives
  // the rest in clientOut. The bars are the children whose objects are CControlBar.
  void RepositionBars(UINT first, UINT last, UINT leftOver, UINT flags = 0, RECT* clientOut = nullptr,
                      const RECT* bounds = nullptr);
  // The window's measuring context (DC.h), released with ReleaseDC; the window's font.
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  CFont* GetFont() const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC function);
  BOOL KillTimer(UINT_PTR id);
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  // Data exchange between the controls and the object's members (DoDataExchange); FALSE when a
  // check failed (the control is focused and the exchange abandoned).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx);

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // WM_COMMAND: first reflected to the sending control, then this map (control notifications
  // and commands by id).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A notification the parent reflects: TRUE when this control's map handled it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // After the window's last message; a heap object that owns itself deletes itself here.
  virtual void PostNcDestroy() {}

  // Handlers the ON_WM_* entries bind; each does the default handling.
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  int OnCreate(LPCREATESTRUCT cs);
  void OnShowWindow(BOOL show, UINT status);

  // The current message's default handling.
  LRESULT Default();

  WNDPROC m_pfnSuper = nullptr;

 protected:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The procedure of windows whose messages go through their CWnd.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A message box owned by the active window, captioned with the program's name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The same with string `id` of the calling module's string table.
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT helpId = 0);

// Shows the busy cursor while it lives.
class CWaitCursor {
 public:
  CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  ~CWaitCursor();
  void Restore();

 private:
  bool m_shown = false;
};
