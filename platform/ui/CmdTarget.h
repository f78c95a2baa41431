// The root of every class that handles commands through a message map: windows, documents and
// the application. Header only over the window layer, since the application object is used
// without the dialogs; the update objects of menus and bars (CCmdUI) are the dialog layer's.
#pragma once

#include <cstddef>

#include "platform/com/Automation.h"
#include "platform/storage/Archive.h"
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

// The OLE side of a command target (Ole.h): interface maps name the nested interface parts of a
// class by IID and their place in the object; the dispatch and connection maps are Ole.h's.
struct AFX_INTERFACEMAP_ENTRY {
  const IID* piid;  // null: an aggregate (the member at nOffset is its IUnknown*)
  size_t nOffset;
};
struct AFX_INTERFACEMAP {
  const AFX_INTERFACEMAP* (*pfnGetBaseMap)();
  const AFX_INTERFACEMAP_ENTRY* pEntry;  // ends with {nullptr, (size_t)-1}
};
using LPUNKNOWN = IUnknown*;
using LPDISPATCH = IDispatch*;
struct AFX_DISPMAP;
struct AFX_CONNECTIONMAP;
// The automation, connection and inner-unknown parts, made when first needed (libkrvui); freed
// through this hook so that the class stays header only for those who never use them.
struct AfxOleParts;
inline void (*afxFreeOleParts)(AfxOleParts* parts) = nullptr;

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() {
    if (m_pOleParts != nullptr && afxFreeOleParts != nullptr) afxFreeOleParts(m_pOleParts);
  }

  // ---- The OLE side (Ole.h; libkrvui) ----
  // Gives the object an IDispatch over its dispatch map (GetIDispatch), and a connection point
  // container over its connection map.
  void EnableAutomation();
  void EnableConnections();
  LPDISPATCH GetIDispatch(BOOL addRef);
  static CCmdTarget* FromIDispatch(LPDISPATCH dispatch);
  // The object's interfaces: the parts of its interface maps (the most derived first), the
  // dispatch and connection parts when enabled, then its aggregates. IUnknown is the first part.
  LPUNKNOWN GetInterface(const void* iid);
  LPUNKNOWN GetControllingUnknown();
  HRESULT InternalQueryInterface(const void* iid, LPVOID* object);
  ULONG InternalAddRef();
  ULONG InternalRelease();
  // The same through the outer object when aggregated.
  HRESULT ExternalQueryInterface(const void* iid, LPVOID* object);
  ULONG ExternalAddRef();
  ULONG ExternalRelease();
  // The inner (non-delegating) IUnknown an aggregating outer object holds.
  LPUNKNOWN GetInnerUnknown();
  // The last reference went: the default deletes the object.
  virtual void OnFinalRelease() { delete this; }
  // Asked after the maps: an interface the class finds itself (null: none).
  virtual LPUNKNOWN GetInterfaceHook(const void* iid) {
    (void)iid;
    return nullptr;
  }

  LONG m_dwRef = 1;                    // the creator holds the first reference
  LPUNKNOWN m_pOuterUnknown = nullptr;  // the aggregating object, when there is one
  AfxOleParts* m_pOleParts = nullptr;

 protected:
  static const AFX_INTERFACEMAP* GetThisInterfaceMap() {
    static const AFX_INTERFACEMAP_ENTRY entries[] = {{nullptr, static_cast<size_t>(-1)}};
    static const AFX_INTERFACEMAP map = {nullptr, &entries[0]};
    return &map;
  }
  static const AFX_DISPMAP* GetThisDispatchMap() { return nullptr; }
  static const AFX_CONNECTIONMAP* GetThisConnectionMap() { return nullptr; }

 public:
  virtual const AFX_INTERFACEMAP* GetInterfaceMap() const { return GetThisInterfaceMap(); }
  virtual const AFX_DISPMAP* GetDispatchMap() const { return GetThisDispatchMap(); }
  virtual const AFX_CONNECTIONMAP* GetConnectionMap() const { return GetThisConnectionMap(); }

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
