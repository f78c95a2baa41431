// The root of every class that handles commands through a message map: windows, documents and
// the application. Header only over the window layer, since the application object is used
// without the dialogs; the update objects of menus and bars (CCmdUI) are the dialog layer's.
#pragma once

#include "platform/win/Window.h"

class CCmdTarget;
class CCmdUI;

// A handler as the map stores it; the entry's signature says how it is called.
using AFX_PMSG = void (CCmdTarget::*)();

enum AfxSig : UINT_PTR {
  AfxSig_end = 0,
  AfxSig_vv,        // void ()            commands and control notifications, WM_DESTROY, WM_CLOSE
  AfxSig_vw,        // void (UINT)        command ranges: the id
  AfxSig_vNMHDRpl,  // void (NMHDR*, LRESULT*)  notifications
  AfxSig_lwl,       // LRESULT (WPARAM, LPARAM) ON_MESSAGE, ON_REGISTERED_MESSAGE
  AfxSig_vt,        // void (UINT_PTR)    WM_TIMER
  AfxSig_vwii,      // void (UINT, int, int)  WM_SIZE
  AfxSig_iCs,       // int (LPCREATESTRUCT)   WM_CREATE
  AfxSig_vbw,       // void (BOOL, UINT)  WM_SHOWWINDOW
  AfxSig_cmdui,     // void (CCmdUI*)     ON_UPDATE_COMMAND_UI
  AfxSig_vwp,       // void (UINT, CPoint)          mouse buttons and moves
  AfxSig_bwsp,      // BOOL (UINT, short, CPoint)   WM_MOUSEWHEEL
  AfxSig_vwww,      // void (UINT, UINT, UINT)      keys and characters
  AfxSig_vW,        // void (CWnd*)                 focus and capture changes
  AfxSig_vwwx,      // void (UINT, UINT, CScrollBar*)  WM_HSCROLL, WM_VSCROLL
  AfxSig_bD,        // BOOL (CDC*)                  WM_ERASEBKGND
  AfxSig_bWww,      // BOOL (CWnd*, UINT, UINT)     WM_SETCURSOR
  AfxSig_wv,        // UINT ()                      WM_GETDLGCODE
  AfxSig_vOWNER,    // void (int, void*)            WM_DRAWITEM, WM_MEASUREITEM (the control id, the record)
  AfxSig_vP,        // void (void*)                 the reflected WM_DRAWITEM, WM_MEASUREITEM
  AfxSig_bv,        // BOOL ()                      WM_QUERYNEWPALETTE
  AfxSig_hDWw,      // HBRUSH (CDC*, CWnd*, UINT)   WM_CTLCOLOR (the control, CTLCOLOR_*)
  AfxSig_hDw,       // HBRUSH (CDC*, UINT)          the reflected WM_CTLCOLOR
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND, WM_NOTIFY, a reflected or plain message; 0xC000 with a registered one
  UINT nCode;
  UINT nID;
  UINT nLastID;
  UINT_PTR nSig;  // AfxSig, or for a registered message the address of its number
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Reflected messages: a control's own map handles what it sent its parent.
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;
inline constexpr UINT WM_REGISTERED_MARK = 0xC000;

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                              \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }         \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                         \
    typedef theClass ThisClass;                                                             \
    typedef baseClass TheBaseClass;                                                         \
    static_assert(sizeof(ThisClass) > 0);                                                   \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                   \
  {0, 0, 0, 0, AfxSig_end, nullptr}                                                         \
  }                                                                                         \
  ;                                                                                         \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                       \
  }

// Handlers of every signature are stored as AFX_PMSG and called back with their own signature.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
template <typename F>
AFX_PMSG AfxStoreHandler(F handler) {
  return reinterpret_cast<AFX_PMSG>(handler);
}
template <typename F>
F AfxHandlerAs(AFX_PMSG handler) {
  return reinterpret_cast<F>(handler);
}
#pragma GCC diagnostic pop

#define AFX_SIG_CAST(type, memberFxn) AfxStoreHandler(static_cast<type>(memberFxn))

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, AFX_SIG_CAST(void (CCmdTarget::*)(), memberFxn)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                  \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_vw,                  \
   AFX_SIG_CAST(void (CCmdTarget::*)(UINT), memberFxn)},
// Command codes of OnCmdMsg beside control notification codes: a command, and the update of a
// command's user-interface item (extra: the CCmdUI).
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

#define ON_COMMAND(id, memberFxn)                                                            \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv,                   \
   AFX_SIG_CAST(void (CCmdTarget::*)(), memberFxn)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                              \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_vw,              \
   AFX_SIG_CAST(void (CCmdTarget::*)(UINT), memberFxn)},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                  \
  {WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id), static_cast<UINT>(id), \
   AfxSig_cmdui, AFX_SIG_CAST(void (CCmdTarget::*)(CCmdUI*), memberFxn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                    \
  {WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id), static_cast<UINT>(idLast), \
   AfxSig_cmdui, AFX_SIG_CAST(void (CCmdTarget::*)(CCmdUI*), memberFxn)},

// The entry of a map (or of its bases) for a message, code and id; null when none.
inline const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage == WM_REGISTERED_MARK) {
        if (message != 0 && code == 0 && *reinterpret_cast<const UINT*>(e->nSig) == message) return e;
        continue;
      }
      if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
  }
  return nullptr;
}

// Passed as OnCmdMsg's extra with a command code: the target that has a handler is named and
// nothing is called (a query, as the update of a menu item without its own handler asks).
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

// Calls an update entry's handler with the CCmdUI; FALSE when the handler asked for the item to
// be routed on. Installed by the dialog layer, which owns CCmdUI; without it no update is handled.
inline BOOL (*afxUpdateHandlerCall)(CCmdTarget* target, const AFX_MSGMAP_ENTRY* entry, void* cmdUI) = nullptr;

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Handles a command (CN_COMMAND or a control's notification code) or the update of its item
  // (CN_UPDATE_COMMAND_UI, extra: the CCmdUI) by this object's map; FALSE when it has no entry.
  // A command with extra (AFX_CMDHANDLERINFO) only asks whether there is a handler.
  // Windows that route commands further (frames, views) extend it.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(code), id);
    if (e == nullptr) return FALSE;
    if (e->nSig == AfxSig_cmdui) return extra != nullptr && afxUpdateHandlerCall != nullptr && afxUpdateHandlerCall(this, e, extra);
    if (code == CN_UPDATE_COMMAND_UI) return FALSE;
    if (extra != nullptr) {
      static_cast<AFX_CMDHANDLERINFO*>(extra)->pTarget = this;
      return TRUE;
    }
    if (e->nSig == AfxSig_vw) (this->*AfxHandlerAs<void (CCmdTarget::*)(UINT)>(e->pfn))(id);
    else (this->*e->pfn)();
    return TRUE;
  }

 protected:
  static const AFX_MSGMAP* GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
  }
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

};

// What updates one user-interface item of a command: a menu item, a toolbar button, a status
// pane or another window. The handler the item's update entry names sets its state.
class CMenu;
class CWnd;
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  CMenu* m_pMenu = nullptr;     // a menu item: the menu and the item's place
  CMenu* m_pSubMenu = nullptr;  // a popup item: its popup
  CWnd* m_pOther = nullptr;     // a bar or another window
  UINT m_nIndexMax = 0;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
  virtual void SetText(LPCSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Asks the target's route for the item's update; with no handler the item is disabled when
  // disableIfNoHandler and no command handler exists either. TRUE when someone handled it.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};
