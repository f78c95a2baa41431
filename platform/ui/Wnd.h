// The class library's window: CWnd with message maps (the usual macros, a map per class chained
// to its base's), command and notification routing with reflection to the control that sent
// them, attaching and subclassing of existing windows; CWaitCursor and AfxMessageBox.
#pragma once

#include <string>

#include "platform/ui/CmdTarget.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialogs.h"

class CWnd;
class CDataExchange;
class CFile;
class COleControlSite;
class COleControlContainer;
class CDC;
class CFont;
class CScrollBar;
class CPoint;
struct TOOLINFOA;
struct tagDRAWITEMSTRUCT;
struct tagMEASUREITEMSTRUCT;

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
#define ON_WM_GETMINMAXINFO() \
  {WM_GETMINMAXINFO, 0, 0, 0, AfxSig_vP, AFX_SIG_CAST(void (CCmdTarget::*)(MINMAXINFO*), &ThisClass::OnGetMinMaxInfo)},
#define ON_WM_CREATE() \
  {WM_CREATE, 0, 0, 0, AfxSig_iCs, AFX_SIG_CAST(int (CCmdTarget::*)(LPCREATESTRUCT), &ThisClass::OnCreate)},
#define ON_WM_SHOWWINDOW() \
  {WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, AFX_SIG_CAST(void (CCmdTarget::*)(BOOL, UINT), &ThisClass::OnShowWindow)},

#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), &ThisClass::OnPaint)},
#define ON_WM_ERASEBKGND() \
  {WM_ERASEBKGND, 0, 0, 0, AfxSig_bD, AFX_SIG_CAST(BOOL (CCmdTarget::*)(CDC*), &ThisClass::OnEraseBkgnd)},
#define AFX_ON_MOUSE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_vwp, AFX_SIG_CAST(void (CCmdTarget::*)(UINT, CPoint), &ThisClass::memberFxn)},
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL() \
  {WM_MOUSEWHEEL, 0, 0, 0, AfxSig_bwsp, AFX_SIG_CAST(BOOL (CCmdTarget::*)(UINT, short, CPoint), &ThisClass::OnMouseWheel)},
#define AFX_ON_KEY(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_vwww, AFX_SIG_CAST(void (CCmdTarget::*)(UINT, UINT, UINT), &ThisClass::memberFxn)},
#define ON_WM_KEYDOWN() AFX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_ON_KEY(WM_CHAR, OnChar)
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, AfxSig_vW, AFX_SIG_CAST(void (CCmdTarget::*)(CWnd*), &ThisClass::OnSetFocus)},
#define ON_WM_KILLFOCUS() \
  {WM_KILLFOCUS, 0, 0, 0, AfxSig_vW, AFX_SIG_CAST(void (CCmdTarget::*)(CWnd*), &ThisClass::OnKillFocus)},
#define ON_WM_CAPTURECHANGED() \
  {WM_CAPTURECHANGED, 0, 0, 0, AfxSig_vW, AFX_SIG_CAST(void (CCmdTarget::*)(CWnd*), &ThisClass::OnCaptureChanged)},
#define ON_WM_VSCROLL() \
  {WM_VSCROLL, 0, 0, 0, AfxSig_vwwx, AFX_SIG_CAST(void (CCmdTarget::*)(UINT, UINT, CScrollBar*), &ThisClass::OnVScroll)},
#define ON_WM_HSCROLL() \
  {WM_HSCROLL, 0, 0, 0, AfxSig_vwwx, AFX_SIG_CAST(void (CCmdTarget::*)(UINT, UINT, CScrollBar*), &ThisClass::OnHScroll)},
#define ON_WM_SETCURSOR() \
  {WM_SETCURSOR, 0, 0, 0, AfxSig_bWww, AFX_SIG_CAST(BOOL (CCmdTarget::*)(CWnd*, UINT, UINT), &ThisClass::OnSetCursor)},
#define ON_WM_CANCELMODE() {WM_CANCELMODE, 0, 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), &ThisClass::OnCancelMode)},
#define ON_WM_NCDESTROY() {WM_NCDESTROY, 0, 0, 0, AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), &ThisClass::OnNcDestroy)},
// The display is true colour: these two are never sent (DC.h), the entries only bind.
#define ON_WM_QUERYNEWPALETTE() \
  {WM_QUERYNEWPALETTE, 0, 0, 0, AfxSig_bv, AFX_SIG_CAST(BOOL (CCmdTarget::*)(), &ThisClass::OnQueryNewPalette)},
#define ON_WM_PALETTECHANGED() \
  {WM_PALETTECHANGED, 0, 0, 0, AfxSig_vW, AFX_SIG_CAST(void (CCmdTarget::*)(CWnd*), &ThisClass::OnPaletteChanged)},
#define ON_WM_GETDLGCODE() {WM_GETDLGCODE, 0, 0, 0, AfxSig_wv, AFX_SIG_CAST(UINT (CCmdTarget::*)(), &ThisClass::OnGetDlgCode)},
#define ON_WM_DRAWITEM()             \
  {WM_DRAWITEM, 0, 0, 0, AfxSig_vOWNER, \
   AFX_SIG_CAST(void (CCmdTarget::*)(int, tagDRAWITEMSTRUCT*), &ThisClass::OnDrawItem)},
#define ON_WM_MEASUREITEM()             \
  {WM_MEASUREITEM, 0, 0, 0, AfxSig_vOWNER, \
   AFX_SIG_CAST(void (CCmdTarget::*)(int, tagMEASUREITEMSTRUCT*), &ThisClass::OnMeasureItem)},
// In a control's own map: its parent's WM_DRAWITEM / WM_MEASUREITEM for it, reflected.
#define ON_WM_DRAWITEM_REFLECT()                                  \
  {WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0, AfxSig_vP,              \
   AFX_SIG_CAST(void (CCmdTarget::*)(tagDRAWITEMSTRUCT*), &ThisClass::DrawItem)},
#define ON_WM_MEASUREITEM_REFLECT()                                  \
  {WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0, AfxSig_vP,              \
   AFX_SIG_CAST(void (CCmdTarget::*)(tagMEASUREITEMSTRUCT*), &ThisClass::MeasureItem)},
// A control's colours (WM_CTLCOLORSTATIC, EDIT, LISTBOX, BTN, ...): OnCtlColor in the parent,
// CtlColor in the control's own map, which is asked first (a null brush leaves it to the parent).
#define ON_WM_CTLCOLOR()                                 \
  {WM_CTLCOLOR, 0, 0, 0, AfxSig_hDWw,                     \
   AFX_SIG_CAST(HBRUSH (CCmdTarget::*)(CDC*, CWnd*, UINT), &ThisClass::OnCtlColor)},
#define ON_WM_CTLCOLOR_REFLECT()                          \
  {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, AfxSig_hDw,     \
   AFX_SIG_CAST(HBRUSH (CCmdTarget::*)(CDC*, UINT), &ThisClass::CtlColor)},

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
  // The owner a modal window gets: the first ancestor of parent (null: of the application's main
  // window) without WS_CHILD. With top: that owner's topmost ancestor when it is enabled and not
  // the owner itself, which is then disabled (the caller enables it again); else null.
  static CWnd* GetSafeOwner(CWnd* parent = nullptr, HWND* top = nullptr);

  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the window's messages through this object (its procedure is swapped; the old one
  // handles what the map does not).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  // Called as SubclassWindow (and so CreateEx with a class name, SubclassDlgItem, DDX_Control)
  // takes a window: the object holds it, its procedure is not swapped yet.
  virtual void PreSubclassWindow() {}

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
  BOOL IsIconic() const;
  // The window's big or small icon (WM_SETICON, WM_GETICON); the previous one.
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  BOOL RedrawWindow(const RECT* rect = nullptr, CRgn* region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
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
  // Painting (DC.h): the window is drawn again (WM_PAINT) when control returns to the toolkit,
  // or at once with UpdateWindow.
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void UpdateWindow();
  // The mouse to this window until ReleaseCapture; the window that has it.
  CWnd* SetCapture();
  static CWnd* GetCapture();
  // The window's own scroll bars (WS_HSCROLL, WS_VSCROLL).
  BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL);
  int SetScrollPos(int bar, int position, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void SetScrollRange(int bar, int minimum, int maximum, BOOL redraw = TRUE);
  void GetScrollRange(int bar, int* minimum, int* maximum) const;
  void ShowScrollBar(UINT bar, BOOL show = TRUE);
  // The window's measuring context (DC.h), released with ReleaseDC; the window's font.
  CDC* GetDC();
  // The whole window's context (the client area is the whole window here).
  CDC* GetWindowDC();
  int ReleaseDC(CDC* dc);
  CFont* GetFont() const;
  // WM_SETFONT: the window draws with the font from now on (redrawn at once with `redraw`).
  void SetFont(CFont* font, BOOL redraw = TRUE);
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
  // Tool tips the window finds itself (ToolTips.h): as the mouse moves over the window or its
  // children, OnToolHitTest (client point) names the tool under it, shown in a tip of the
  // window's own. The default finds the child there (TTF_IDISHWND, text by TTN_NEEDTEXT to this
  // window); -1 for none. A text other than LPSTR_TEXTCALLBACK is the caller's malloc'd copy.
  BOOL EnableToolTips(BOOL enable = TRUE);
  virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFOA* info) const;

  // Handlers the ON_WM_* entries bind; each does the default handling.
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  int OnCreate(LPCREATESTRUCT cs);
  void OnShowWindow(BOOL show, UINT status);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT character, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);
  void OnCaptureChanged(CWnd* window);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  UINT OnGetDlgCode();
  // The palette messages (never sent: the display is true colour): the default handling.
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* focusWindow);
  // WM_CANCELMODE (a modal loop or box starts): the default releases the mouse capture.
  void OnCancelMode();
  // The window's last message: the default handling, then the object lets go of the window and
  // PostNcDestroy runs (a handler that deletes its object calls this first).
  void OnNcDestroy();
  // An owner-drawn control's drawing and measuring: first the control's own object
  // (OnChildNotify, as a reflected message), else the default handling.
  void OnDrawItem(int id, tagDRAWITEMSTRUCT* item);
  void OnMeasureItem(int id, tagMEASUREITEMSTRUCT* item);
  // A control's colours: the default handling, else the system's colours for its kind (the
  // context's text and background colours set, the brush of the background answered).
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

  // An owner-draw request (WM_DRAWITEM, WM_MEASUREITEM) handed to the control's own object;
  // FALSE when it has none or its map does not take it.
  BOOL ReflectOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The current message's default handling.
  LRESULT Default();

  WNDPROC m_pfnSuper = nullptr;

  // Controls (Ole.h): a control of a class (by CLSID or ProgID) made as a child of parent at
  // rect with the id, activated in place; this object stands for its window, and destroying it
  // closes and releases the control. FALSE when it cannot be made (no container manager, the
  // class is not registered: no window and nothing held).
  BOOL CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                     CFile* persist = nullptr, BOOL storage = FALSE, BSTR licenseKey = nullptr);
  BOOL CreateControl(LPCSTR progId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                     CFile* persist = nullptr, BOOL storage = FALSE, BSTR licenseKey = nullptr);
  // The control's IUnknown (no reference added); null for a window that is not a control.
  LPUNKNOWN GetControlUnknown();
  COleControlSite* GetControlSite() const { return m_pCtrlSite; }
  // The control's dispatch interface (COleDispatchDriver's rules).
  void InvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...);
  void GetProperty(DISPID id, VARTYPE vtProp, void* value) const;
  // The value follows as in a variable argument list; the list itself starts after a promoted
  // word (a va_list may not start after a VARTYPE).
  template <typename... Value>
  void SetProperty(DISPID id, VARTYPE vtProp, Value... value) {
    SetPropertyList(id, vtProp, value...);
  }
  void SetPropertyList(DISPID id, UINT vtProp, ...);
  COleControlSite* m_pCtrlSite = nullptr;       // this window is a control of a container
  COleControlContainer* m_pCtrlCont = nullptr;  // this window hosts controls

 protected:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The control support's part of a window's end (Ole.cpp): a control's window closes its control,
// a container's window deletes its container.
void AfxOleWindowGone(CWnd* wnd);

// The procedure of windows whose messages go through their CWnd.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A message box owned by the active window, captioned with the program's name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The same with string `id` of the calling module's string table.
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT helpId = 0);

// The name of a window class with that style, cursor, background brush and icon whose procedure
// is DefWindowProc, registered on the first call ("Afx:" and the four values); null when it
// cannot be registered. The name stays valid for the process.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);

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
