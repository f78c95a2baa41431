// Menus and accelerator tables: the host platform's menu functions over menus kept by this layer
// (menu bars, popups, checks, enabling, separators, submenus; menus from a module's MENU
// resources), TrackPopupMenu, accelerator tables (ACCELERATORS resources, TranslateAccelerator)
// and the class library's CMenu.
#pragma once

#include <string>

#include "platform/resources/Resources.h"
#include "platform/ui/CmdTarget.h"

using HACCEL = struct HACCEL__*;

// Item flags (the MF_* words; MF_BYCOMMAND is 0).
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;
inline constexpr UINT MF_RADIOCHECK = 0x0200;
inline constexpr UINT MF_HELP = 0x4000;
inline constexpr UINT MFS_GRAYED = 0x0003;
// TrackPopupMenu flags.
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
// ACCEL and its flags live with the resource types (platform/resources/Resources.h).

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys a menu and its popups; FALSE for a handle that is not a live menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// A MENU resource of the module (null: the program) by MAKEINTRESOURCE id or name; null when
// absent or damaged.
HMENU LoadMenu(HINSTANCE module, LPCSTR name);
// item: a command id, or a popup (HMENU) with MF_POPUP.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
// RemoveMenu keeps a removed popup alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
// The command of the item at a place: 0 for a separator, -1 (as UINT) for a popup or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's flags (MF_CHECKED, MF_GRAYED, MF_SEPARATOR, MF_POPUP, ...); -1 (as UINT) when absent.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuString(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
// The previous state (MF_CHECKED / MF_GRAYED...), or -1 (as DWORD/UINT) when the item is absent.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// Shows a popup at a screen point and lets the user choose; with TPM_RETURNCMD the chosen command
// is returned (0: none), else it is sent to the owner as WM_COMMAND and TRUE returned. The owner
// gets WM_INITMENUPOPUP first. Without a display and without a test answer nothing is chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// The item's record (MENUITEMINFOA; cbSize checked): MIIM_ID, MIIM_STATE (MFS_*), MIIM_FTYPE
// (MFT_*), MIIM_SUBMENU, MIIM_DATA (a word the program keeps with the item), MIIM_STRING (the
// text into dwTypeData, cch its size; cch answers the length).
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MIIM_FTYPE = 0x0100;
inline constexpr UINT MFT_STRING = MF_STRING;
inline constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
inline constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
inline constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
inline constexpr UINT MFT_RADIOCHECK = MF_RADIOCHECK;
inline constexpr UINT MFS_DISABLED = MFS_GRAYED;
inline constexpr UINT MFS_CHECKED = MF_CHECKED;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;
struct MENUITEMINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  void* hbmpChecked;
  void* hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPSTR dwTypeData;
  UINT cch;
  void* hbmpItem;
};
using MENUITEMINFO = MENUITEMINFOA;
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
// Sets MIIM_DATA, MIIM_STATE and MIIM_ID of an item.
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
// The default item (MF_DEFAULT): its command, or its position with byPosition; -1 (as UINT) when
// none. Setting -1 clears it.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// A top-level window's menu bar (the window draws it; the window owns the menu from then on).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// A top-level window's system menu: a popup menu of its own, empty at first (the window manager
// draws the window menu with its own entries). Items the program appends are offered in the
// window's context menu (a right click on the window's own area); the one chosen reaches the
// window as WM_SYSCOMMAND (its id, the point). Revert drops the menu and answers null. Null for
// a child or a bad window.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
// A key message (WM_KEYDOWN / WM_SYSKEYDOWN for virtual keys, WM_CHAR for characters) that an
// entry matches, with the modifiers of GetKeyState, becomes WM_COMMAND (high word 1) sent to the
// window; TRUE then.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);
// The state of a key as the last key message left it: high bit set while pressed. This layer
// tracks Shift, Control and Alt (VK_SHIFT, VK_CONTROL, VK_MENU).
SHORT GetKeyState(int virtualKey);

namespace platform::ui {

// The modifier keys (VK_SHIFT, VK_CONTROL, VK_MENU) held from now on, as GetKeyState reports them;
// the toolkit's key events set them, tests may too.
void SetHeldModifiers(bool shift, bool control, bool alt);

// While it lives, TrackPopupMenu asks `choose` instead of the user: it sees the menu and answers
// the command chosen (0: the menu is dismissed).
class ScopedMenuAnswer {
 public:
  explicit ScopedMenuAnswer(UINT (*choose)(HMENU menu, void* context), void* context = nullptr);
  explicit ScopedMenuAnswer(UINT command);
  ScopedMenuAnswer(const ScopedMenuAnswer&) = delete;
  ScopedMenuAnswer& operator=(const ScopedMenuAnswer&) = delete;
  ~ScopedMenuAnswer();
  UINT Answer(HMENU menu);
  int Calls() const { return m_calls; }

 private:
  UINT (*m_choose)(HMENU, void*) = nullptr;
  void* m_context = nullptr;
  UINT m_command = 0;
  int m_calls = 0;
  ScopedMenuAnswer* m_previous;
};

// The toolkit's side, installed by the drawing files: shows a popup and answers the command.
using PopupPresenter = UINT (*)(HMENU menu, int x, int y, HWND owner);
void SetPopupPresenter(PopupPresenter presenter);
// Tells the window that draws a menu bar that its menu changed.
using MenuBarChanged = void (*)(HWND hwnd);
void SetMenuBarListener(MenuBarChanged listener);

}  // namespace platform::ui

class CMenu {
 public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  // A menu this object made or attached is destroyed with it unless detached.
  ~CMenu();

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  // A temporary object for a menu nobody attached (kept while the menu lives).
  static CMenu* FromHandle(HMENU menu);

  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  // A MENU resource of the module that calls it.
  BOOL LoadMenu(UINT id);
  BOOL LoadMenu(LPCSTR name, HINSTANCE module);
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr);
  BOOL RemoveMenu(UINT position, UINT flags);
  BOOL DeleteMenu(UINT position, UINT flags);
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  CMenu* GetSubMenu(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuString(UINT item, std::string& text, UINT flags) const;
  UINT CheckMenuItem(UINT item, UINT check);
  UINT EnableMenuItem(UINT item, UINT enable);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

 private:
  bool m_owned = false;
};
