// The class library's extended menu classes, as far as the framework's context menus use them:
// toolbar buttons and menu buttons (an item of a popup menu, with its submenu as an item list),
// the shared toolbar images with the command-to-image map, the popup menu bar and the popup menu
// window that this layer draws (images, check marks, greyed text, separators, submenu arrows,
// column breaks, a shadow strip), command usage counts, the context menu manager and the
// extended application class. Not in Afx.h: include this header.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

// Button styles (the toolbar state in the high word, as the class library keeps them).
inline constexpr UINT TBBS_BUTTON = 0x00000000;
inline constexpr UINT TBBS_SEPARATOR = 0x00000001;
inline constexpr UINT TBBS_CHECKED = 0x00010000;
inline constexpr UINT TBBS_PRESSED = 0x00020000;
inline constexpr UINT TBBS_DISABLED = 0x00040000;
inline constexpr UINT TBBS_BREAK = 0x20000000;

class CMFCPopupMenu;
class CMFCPopupMenuBar;
class CMFCToolBarMenuButton;

// An object of a run-time class (null when the class cannot be made by name).
inline CCmdTarget* AfxMenuCreateObject(const CRuntimeClass* cls) {
  return cls != nullptr ? dynamic_cast<CCmdTarget*>(cls->CreateObject()) : nullptr;
}

// One button of a toolbar or item of a popup menu bar. Copied with CopyFrom; made by run-time
// class (DECLARE_DYNCREATE, with GetRuntimeClass naming the class).
class CMFCToolBarButton : public CCmdTarget {
  DECLARE_DYNCREATE(CMFCToolBarButton)
 public:
  CMFCToolBarButton() = default;
  CMFCToolBarButton(UINT id, int image, LPCSTR text = nullptr, BOOL userImage = FALSE, BOOL locked = FALSE);
  ~CMFCToolBarButton() override = default;

  virtual void CopyFrom(const CMFCToolBarButton& source);
  // The menu button's face of this object (null for a plain button).
  virtual CMFCToolBarMenuButton* AsMenuButton() { return nullptr; }
  // A button whose own click logic handles it answers TRUE here (the menu bar then does not
  // send its command itself). Plain buttons have none.
  virtual BOOL OnClick(CWnd* wnd, BOOL delay = TRUE);
  virtual BOOL HasOwnClickLogic() const { return FALSE; }

  int GetImage() const { return m_iImage; }
  void SetImage(int image) { m_iImage = image; }
  BOOL IsSeparator() const { return (m_nStyle & TBBS_SEPARATOR) != 0; }
  const CRect& Rect() const { return m_rect; }
  void SetRect(const CRect& rect) { m_rect = rect; }

  UINT m_nID = 0;
  UINT m_nStyle = TBBS_BUTTON;
  std::string m_strText;
  BOOL m_bUserButton = FALSE;
  BOOL m_bLocked = FALSE;
  BOOL m_bImage = TRUE;
  BOOL m_bText = TRUE;
  DWORD_PTR m_dwdItemData = 0;

 protected:
  int m_iImage = -1;
  CRect m_rect;
};

// An item of a popup menu; with a submenu (a menu handle, or its item list) it opens a popup.
class CMFCToolBarMenuButton : public CMFCToolBarButton {
  DECLARE_DYNCREATE(CMFCToolBarMenuButton)
 public:
  CMFCToolBarMenuButton() = default;
  CMFCToolBarMenuButton(UINT id, HMENU menu, int image, LPCSTR text = nullptr, BOOL userTool = FALSE);
  CMFCToolBarMenuButton(const CMFCToolBarMenuButton& source);
  ~CMFCToolBarMenuButton() override;

  void CopyFrom(const CMFCToolBarButton& source) override;
  CMFCToolBarMenuButton* AsMenuButton() override { return this; }

  // The popup this item opens; the layer's own popup class unless a subclass says otherwise.
  virtual CMFCPopupMenu* CreatePopupMenu();
  // Opens the submenu beside the item (parent: the bar that holds it); TRUE when it opened.
  virtual BOOL OpenPopupMenu(CWnd* parent = nullptr);
  // The item list from a menu (a submenu becomes the list of an item of the same class).
  virtual void CreateFromMenu(HMENU menu);
  // A menu built from the item list (null for a plain command item).
  virtual HMENU CreateMenu() const;
  BOOL HasSubmenu() const { return !m_listCommands.empty() || m_nID == static_cast<UINT>(-1); }
  BOOL IsDefault() const { return m_bDefault; }
  void SetDefault(BOOL on) { m_bDefault = on; }
  void ClearItems();
  const std::vector<CMFCToolBarMenuButton*>& GetCommands() const { return m_listCommands; }
  CMFCPopupMenu* GetPopupMenu() const { return m_pPopupMenu; }

  std::vector<CMFCToolBarMenuButton*> m_listCommands;  // owned
  CMFCPopupMenu* m_pPopupMenu = nullptr;               // the open submenu, if any
  BOOL m_bMenuPaletteMode = FALSE;
  BOOL m_bDefault = FALSE;
  BOOL m_bUserTool = FALSE;
  CWnd* m_pWndParent = nullptr;  // the bar that holds the item
};

// The images the toolbars share, and one bar's own ones (locked): one size, a strip of images.
class CMFCToolBarImages {
 public:
  CMFCToolBarImages() = default;
  CMFCToolBarImages(const CMFCToolBarImages&) = delete;
  CMFCToolBarImages& operator=(const CMFCToolBarImages&) = delete;
  ~CMFCToolBarImages() { Clear(); }
  // Adds a bitmap's images (cut at the image size, light grey transparent); the first index.
  int AddBitmap(HBITMAP bitmap);
  BOOL Load(UINT bitmapId, HINSTANCE module);
  void SetImageSize(SIZE size) { m_sizeImage = size; }
  SIZE GetImageSize() const { return m_sizeImage; }
  int GetCount() const;
  BOOL IsValid() const { return m_list != nullptr; }
  void Clear();
  HIMAGELIST GetImageList() const { return m_list; }
  // Draws image `index` with its top left corner at (x, y); greyed draws it washed out.
  BOOL Draw(CDC* dc, int x, int y, int index, BOOL greyed = FALSE) const;

 private:
  HIMAGELIST m_list = nullptr;
  SIZE m_sizeImage{16, 15};
};

// The resources of a toolbar's images.
struct CMFCToolBarInfo {
  UINT m_uiColdResID = 0;
  UINT m_uiHotResID = 0;
  UINT m_uiDisabledResID = 0;
  UINT m_uiLargeColdResID = 0;
  UINT m_uiLargeHotResID = 0;
  UINT m_uiLargeDisabledResID = 0;
  UINT m_uiMenuResID = 0;
  UINT m_uiMenuDisabledResID = 0;
};

// Which image stands for a command (one map per process).
class CCommandManager {
 public:
  void SetCmdImage(UINT id, int image, BOOL userImage);
  int GetCmdImage(UINT id, BOOL userImage = FALSE) const;
  void ClearCmdImage(UINT id);
  void ClearAllCmdImages();

 private:
  std::map<UINT, int> m_images;
  std::map<UINT, int> m_userImages;
};
CCommandManager* GetCmdMgr();
#define afxCommandManager (GetCmdMgr())

// How often each command was chosen. A command counts as rarely used only when the program
// marks it so; by default every command is shown.
class CMFCCmdUsageCount {
 public:
  void AddCmd(UINT id);
  UINT GetCount(UINT id) const;
  void Reset();
  void SetRarelyUsed(UINT id, BOOL rarely);
  BOOL IsRarelyUsed(UINT id) const;

 private:
  std::map<UINT, UINT> m_counts;
  std::set<UINT> m_rarely;
};

// The user tools' command range (no user tools here: the range is empty).
class CUserToolsManager {
 public:
  BOOL IsUserToolCmd(UINT id) const { return id >= m_first && id <= m_last && m_first <= m_last; }
  UINT m_first = 1;
  UINT m_last = 0;
};
inline CUserToolsManager* afxUserToolsManager = nullptr;

// A toolbar's share of the class library: the images and sizes all toolbars share, the sizes a
// bar locks for itself, and its buttons. The framework's menus use it through the popup menu bar.
class CMFCToolBar : public CWnd {
 public:
  CMFCToolBar() = default;
  ~CMFCToolBar() override;

  static CMFCToolBarImages m_Images, m_ColdImages, m_DisabledImages, m_MenuImages, m_LargeImages, m_UserImages;
  static CMFCCmdUsageCount m_UsageCount;
  // Sizes of all toolbars' buttons and images.
  static void SetSizes(SIZE button, SIZE image);
  static SIZE GetMenuButtonSize() { return m_sizeMenuButton; }
  static SIZE GetMenuImageSize() { return m_sizeMenuImage; }
  static void SetMenuSizes(SIZE button, SIZE image);
  static void ResetAllImages();
  static BOOL IsCommandRarelyUsed(UINT id);
  // Whether a rarely used command is kept (hidden until all commands are shown).
  static BOOL IsCommandPermitted(UINT id);
  static BOOL AddToolBarForImageCollection(UINT resId, UINT bitmapId);

  void SetLockedSizes(SIZE button, SIZE image);
  BOOL IsLocked() const { return m_bLocked; }
  SIZE GetLockedImageSize() const { return m_sizeLockedImage; }
  CMFCToolBarImages& LockedImages() { return m_ImagesLocked; }
  // Loads the bitmap of `info` into the shared images (or this bar's, locked).
  BOOL LoadBitmapEx(CMFCToolBarInfo& info, BOOL locked, HINSTANCE module = nullptr);
  virtual BOOL LoadToolBarEx(UINT resId, CMFCToolBarInfo& info, BOOL locked = FALSE);

  int GetCount() const { return static_cast<int>(m_Buttons.size()); }
  CMFCToolBarButton* GetButton(int index) const;
  virtual int InsertButton(const CMFCToolBarButton& button, int index = -1);
  int InsertSeparator(int index = -1);
  void RemoveAllButtons();
  // The button under a client point (-1: none).
  int HitTest(CPoint point) const;

 protected:
  // Owned; the ones a subclass made by class are inserted as they are.
  int InsertOwnedButton(CMFCToolBarButton* button, int index);
  std::vector<CMFCToolBarButton*> m_Buttons;
  BOOL m_bLocked = FALSE;
  SIZE m_sizeLockedButton{0, 0};
  SIZE m_sizeLockedImage{0, 0};
  CMFCToolBarImages m_ImagesLocked;
  BOOL m_bLoadedBitmap = FALSE;

  static SIZE m_sizeButton, m_sizeImage, m_sizeMenuButton, m_sizeMenuImage;
};

// The bar inside a popup menu: its items (menu buttons), drawn and worked by this layer.
class CMFCPopupMenuBar : public CMFCToolBar {
 public:
  CMFCPopupMenuBar() = default;
  ~CMFCPopupMenuBar() override = default;

  BOOL Create(CMFCPopupMenu* popup);
  // Rebuilds the items from a menu (WM_INITMENUPOPUP to the window that updates them first).
  virtual BOOL ImportFromMenu(HMENU menu, BOOL showAllCommands = FALSE);
  // Sends the button's command (or opens its submenu); FALSE when nothing was done.
  virtual BOOL OnSendCommand(const CMFCToolBarButton* button);
  virtual void RestoreDelayedSubMenu();
  BOOL DestroyWindow() override;

  CMFCPopupMenu* GetParentMenu() const { return m_pParentMenu; }
  UINT GetDefaultMenuId() const { return m_uiDefaultMenuCmdId; }
  BOOL AreAllCommandsShown() const { return m_bAreAllCommandsShown; }
  // The hidden items' accelerator: the upper-cased mnemonic and the command.
  const std::map<UINT, UINT>& GetHiddenItemsAccel() const { return m_HiddenItemsAccel; }
  int GetHighlighted() const { return m_iHighlighted; }
  void SetHighlighted(int index);
  BOOL IsPaletteMode() const { return m_bPaletteMode; }
  void SetPaletteMode(BOOL on, int rows = 1) {
    m_bPaletteMode = on;
    m_nPaletteRows = rows > 0 ? rows : 1;
  }
  int GetPaletteColumns() const { return m_nPaletteColumns; }
  // Every command shown in every menu (rarely used ones too).
  static void SetShowAllCommands(BOOL on) { m_bShowAllCommandsAlways = on; }
  static BOOL IsShowAllCommands() { return m_bShowAllCommandsAlways; }
  // The size the items need (columns side by side).
  CSize CalcSize();
  // Chooses the item at `index` as a click would: opens its submenu or sends its command.
  BOOL ChooseItem(int index);

  BOOL m_bTrackMode = FALSE;
  BOOL m_bDisableSideBarInXPMode = FALSE;
  int m_iLastCommandIndex = -1;
  BOOL m_bInCommand = FALSE;

 protected:
  virtual void InvokeMenuCommand(UINT id, const CMFCToolBarButton* button);
  // The window that gets the menu's update messages.
  CWnd* GetUpdateWindow() const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintItems(CDC& dc);
  void Layout();
  void MoveHighlight(int step);
  void Choose(int index);

  CMFCPopupMenu* m_pParentMenu = nullptr;
  UINT m_uiDefaultMenuCmdId = 0;
  BOOL m_bAreAllCommandsShown = TRUE;
  std::map<UINT, UINT> m_HiddenItemsAccel;
  BOOL m_bPaletteMode = FALSE;
  int m_nPaletteRows = 1;
  int m_nPaletteColumns = 1;
  int m_iHighlighted = -1;
  CRect m_rectShowAll;  // the "show all commands" row while items are hidden
  int m_iMaxWidth = 0;
  static BOOL m_bShowAllCommandsAlways;
};

// A popup menu window the layer draws: a frame around its bar, the shadow strip of `depth`
// pixels right and below (saved and restored as bitmaps), submenus opened beside their item.
class CMFCPopupMenu : public CWnd {
  DECLARE_DYNCREATE(CMFCPopupMenu)
 public:
  CMFCPopupMenu();
  ~CMFCPopupMenu() override;

  // Makes the popup at a screen point for `parent` (the message window with ownMessage, else
  // its top-level window); imports `menu` (kept by the caller).
  virtual BOOL Create(CWnd* parent, int x, int y, HMENU menu, BOOL locked = FALSE, BOOL ownMessage = FALSE);
  // The bar that holds the items (a subclass may hold a bar of its own class).
  virtual CMFCPopupMenuBar* GetMenuBar() { return &m_wndMenuBar; }
  BOOL DestroyWindow() override;
  virtual void UpdateShadow(RECT* changed = nullptr);

  CWnd* GetMessageWnd() const { return m_pMessageWnd; }
  void SetMessageWnd(CWnd* wnd) { m_pMessageWnd = wnd; }
  CMFCPopupMenu* GetParentPopupMenu() const { return m_pParentPopup; }
  CMFCToolBarMenuButton* GetParentButton() const { return m_pParentBtn; }
  void SetParentButton(CMFCPopupMenu* parent, CMFCToolBarMenuButton* button) {
    m_pParentPopup = parent;
    m_pParentBtn = button;
  }
  HMENU GetHMenu() const { return m_hMenu; }
  void SetRightAlign(BOOL on = TRUE) { m_bRightAlign = on; }
  BOOL IsRightAlign() const { return m_bRightAlign; }
  BOOL AreAllCommandsShown() const { return m_bShowAllCommands; }
  // Shows the hidden items too (the "show all commands" row).
  void ShowAllCommands();
  int GetShadowDepth() const { return m_iShadowSize; }
  BOOL HasSavedShadow() const { return m_bmpShadowRight != nullptr; }
  // The open popup menu that is not a submenu (null: none).
  static CMFCPopupMenu* GetActiveMenu() { return m_pActivePopupMenu; }
  // Shadows outside the owner's top-level window too.
  static BOOL m_bForceShadow;
  static int m_nShadowDepth;

  BOOL m_bTrackMode = FALSE;  // tracked by the context menu manager's own loop
  BOOL m_bOwnsMenu = FALSE;   // m_hMenu was made for this popup (a submenu's)

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override { delete this; }
  void OnDestroy();
  void OnPaint();
  void DrawShadow(CDC& dc);
  void SaveShadow();
  void FreeShadow();
  void Resize();

  CMFCPopupMenuBar m_wndMenuBar;
  CWnd* m_pMessageWnd = nullptr;
  CMFCPopupMenu* m_pParentPopup = nullptr;
  CMFCToolBarMenuButton* m_pParentBtn = nullptr;
  HMENU m_hMenu = nullptr;
  BOOL m_bRightAlign = FALSE;
  BOOL m_bShowAllCommands = FALSE;
  int m_iShadowSize = 0;
  HBITMAP m_bmpShadowRight = nullptr;
  HBITMAP m_bmpShadowBottom = nullptr;
  HWND m_hwndFocusBefore = nullptr;
  CPoint m_ptLocation;
  static CMFCPopupMenu* m_pActivePopupMenu;

  DECLARE_MESSAGE_MAP()
};

// Shows popup menus of the extended classes for a window.
class CContextMenuManager {
 public:
  CContextMenuManager() = default;
  CContextMenuManager(const CContextMenuManager&) = delete;
  CContextMenuManager& operator=(const CContextMenuManager&) = delete;
  virtual ~CContextMenuManager() = default;
  // A popup of the layer's class at a screen point (null on failure).
  virtual CMFCPopupMenu* ShowPopupMenu(HMENU menu, int x, int y, CWnd* wnd, BOOL ownMessage = FALSE,
                                       BOOL rightAlign = FALSE);
};

// The application class of the extended classes: a context menu manager on request, the idle
// handler the menu loops call.
class CWinAppEx : public CWinApp {
 public:
  explicit CWinAppEx(const char* appName = nullptr) : CWinApp(appName) {}
  ~CWinAppEx() override;
  BOOL InitContextMenuManager();
  CContextMenuManager* GetContextMenuManager() const { return m_pContextMenuManager; }
  // Idle work; TRUE asks for more (count rises until then).
  virtual BOOL OnIdle(LONG count);

 protected:
  CContextMenuManager* m_pContextMenuManager = nullptr;
};

// The thread's menu-being-tracked and tracking-window state.
struct AFX_MENU_THREAD_STATE {
  HMENU m_hTrackingMenu = nullptr;
  HWND m_hTrackingWindow = nullptr;
};
AFX_MENU_THREAD_STATE* AfxGetMenuThreadState();

namespace platform::ui {

// The window the last mouse button went down over, before the mouse capture took the message.
HWND WindowUnderMouse();

}  // namespace platform::ui
