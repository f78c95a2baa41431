// Tracked context menus: the chosen command comes back as a number, as with TPM_RETURNCMD, but the
// menu is one of the framework's popup menus, tracked in a message loop of the manager's own.
// Views use CZEBTrackPopupMenu; without an application manager it asks the window layer.
//
//   CZEBTrackPopupMenu menu;                       // an empty popup of its own
//   menu.AppendMenuA(MF_STRING, 32768, "first");
//   UINT id = menu.TrackPopupMenu(point, this, TPM_RIGHTBUTTON | TPM_RETURNCMD, nullptr);
#pragma once

#include <string>

#include "framework/commands/ZEBPopupMenu.h"

class CZEBContextMenuManager : public CContextMenuManager {
 public:
  CZEBContextMenuManager() = default;

  using CContextMenuManager::ShowPopupMenu;
  // A framework popup at a screen point; a null menu raises the invalid-argument exception.
  CMFCPopupMenu* ShowPopupMenu(HMENU menu, int x, int y, CWnd* wnd, BOOL ownMessage, UINT flags, UINT toolbarRes);
  // Shows the menu and runs its own loop until an item is chosen or the menu goes; the command
  // chosen (0: none).
  UINT TrackPopupMenu(HMENU menu, int x, int y, CWnd* wnd, UINT flags, const RECT* exclude, UINT toolbarRes);
  // The menu bar hands the chosen command over (a tracked menu that does not execute commands).
  void CloseZEBContextMenu(UINT id);

 protected:
  int m_iClosed = 0;
  UINT m_uiChosen = 0;
  int m_iTracking = 0;
};

class CZEBTrackPopupMenu {
 public:
  // An empty popup menu of its own.
  CZEBTrackPopupMenu();
  // A menu that stays the caller's.
  explicit CZEBTrackPopupMenu(CMenu& menu);
  explicit CZEBTrackPopupMenu(HMENU menu);
  CZEBTrackPopupMenu(const CZEBTrackPopupMenu&) = delete;
  CZEBTrackPopupMenu& operator=(const CZEBTrackPopupMenu&) = delete;
  ~CZEBTrackPopupMenu();

  BOOL CreatePopupMenu();
  BOOL IsValid() const { return m_menu.m_hMenu != nullptr && ::IsMenu(m_menu.m_hMenu); }
  // (Both non-const: where a menu handle is asked for, the handle is given, not the CMenu.)
  operator HMENU() const { return m_menu.m_hMenu; }
  operator HMENU() { return m_menu.m_hMenu; }
  operator CMenu*() { return &m_menu; }
  CMenu* GetMenu() { return &m_menu; }
  BOOL AppendMenuA(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
  UINT CheckMenuItem(UINT id, UINT check);
  UINT GetMenuItemCount() const;
  // The toolbar resource whose images the menu shows (0: none).
  void SetTBResource(UINT resId) { m_uiTBResource = resId; }

  UINT TrackPopupMenu(int x, int y, CWnd* wnd, UINT flags, const RECT* rect = nullptr);
  UINT TrackPopupMenu(CPoint& point, CWnd* wnd, UINT flags, const RECT* rect = nullptr);
  UINT TrackPopupMenu(int x, int y, HWND wnd, UINT flags, const RECT* rect = nullptr);
  UINT TrackPopupMenu(CPoint& point, HWND wnd, UINT flags, const RECT* rect = nullptr);
  // The class library's CMenu order; the thread's tracking state names this menu meanwhile.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, const RECT* rect = nullptr);

 private:
  UINT m_uiLastResult = 0;
  int m_iUseWindows = 0;
  int m_iOwnsMenu = 0;
  CZEBContextMenuManager* m_pManager = nullptr;
  CMenu m_menu;
  UINT m_uiTBResource = 0;
};

class CZEBBaseWinApp : public CWinAppEx {
 public:
  explicit CZEBBaseWinApp(const char* appName = nullptr) : CWinAppEx(appName) {}
  ~CZEBBaseWinApp() override;

  // The class library's start, then the process's one context menu manager: FALSE when another
  // application object made it already.
  BOOL InitInstance() override;
  int ExitInstance() override;
  static CZEBContextMenuManager* GetZEBContextMenuMgr() { return s_pZEBContextMenuMgr; }
  const char* GetActualPrinter() const { return m_strActualPrinter.c_str(); }
  void SetActualPrinter(const char* name) { m_strActualPrinter = name != nullptr ? name : ""; }

 protected:
  BOOL InitZEBContextMenuMgr();

  std::string m_strActualPrinter;
  int m_iOwnsMgr = 0;

 private:
  static CZEBContextMenuManager* s_pZEBContextMenuMgr;
  void ReleaseManager();
};
