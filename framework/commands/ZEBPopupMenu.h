// The framework's popup menus over the class library's extended menu classes: every item and
// submenu is of the framework's classes, a command chosen in a menu the context menu manager
// tracks can go back to the tracker instead of being posted, a chain of open submenus closes at
// once, and a menu can take its images from a toolbar resource while it is shown.
//
//   CZEBPopupMenu* menu = manager->ShowPopupMenu(hmenu, x, y, owner, FALSE, TPM_RETURNCMD, 0);
//   static_cast<CZEBPopupMenuBar*>(menu->GetMenuBar())->GetExecCommands();   // 0: hand back
#pragma once

#include "platform/ui/MenuEx.h"

class CZEBPopupMenu;

class CZEBToolBarMenuButton : public CMFCToolBarMenuButton {
  DECLARE_DYNCREATE(CZEBToolBarMenuButton)
 public:
  CZEBToolBarMenuButton() = default;
  CZEBToolBarMenuButton(UINT id, HMENU menu, int image, LPCSTR text = nullptr, BOOL userTool = FALSE);
  CZEBToolBarMenuButton(const CZEBToolBarMenuButton& source);
  ~CZEBToolBarMenuButton() override = default;

  void CopyFrom(const CMFCToolBarButton& source) override;
  void SetUserImage(int image) { m_iUserImage = image; }
  int GetUserImage() const { return m_iUserImage; }

  CMFCPopupMenu* CreatePopupMenu() override;
  // Lets go of the mouse capture, then opens; the new bar executes commands as `parent` does.
  BOOL OpenPopupMenu(CWnd* parent = nullptr) override;
  void CreateFromMenu(HMENU menu) override;
  HMENU CreateMenu() const override;
  BOOL PtInRect(CPoint& point) const { return m_rect.PtInRect(point); }

 private:
  int m_iUserImage = -1;
};

class CZEBPopupMenuBar : public CMFCPopupMenuBar {
 public:
  CZEBPopupMenuBar() = default;

  void SetExecCommands(int exec) { m_iExecCommands = exec; }
  int GetExecCommands() const { return m_iExecCommands; }
  void SetTrackMode(BOOL track) { m_bTrackMode = track; }

  BOOL ImportFromMenu(HMENU menu, BOOL showAllCommands = FALSE) override;
  // Inserts a framework menu button copied from `button` (the copy is deleted when it fails).
  int InsertButton(const CMFCToolBarButton& button, int index = -1) override;
  // Reads TOOLBAR resource `resId` (a low word of 0 raises the invalid-argument exception).
  BOOL LoadToolBarEx(UINT resId, CMFCToolBarInfo& info, BOOL locked = FALSE) override;
  BOOL OnSendCommand(const CMFCToolBarButton* button) override;
  void RestoreDelayedSubMenu() override;
  BOOL DestroyWindow() override { return CMFCPopupMenuBar::DestroyWindow(); }
  // Empties the shared toolbar images and the command-to-image map.
  static void ClearCurrentImages();

 protected:
  void InvokeMenuCommand(UINT id, const CMFCToolBarButton* button) override;

  int m_iExecCommands = 0;
  int m_iRestoreDelayedSubMenu = 0;
};

class CZEBPopupMenu : public CMFCPopupMenu {
  DECLARE_DYNCREATE(CZEBPopupMenu)
 public:
  CZEBPopupMenu() = default;

  CMFCPopupMenuBar* GetMenuBar() override { return &m_wndZEBMenuBar; }
  // Destroys this menu and, from its WM_DESTROY, the parent menus it was opened from.
  BOOL DestroyPopupMenus();
  BOOL DestroyWindow() override { return CMFCPopupMenu::DestroyWindow(); }
  // Draws the shadow anew when `changed` (screen coordinates; null: always) touches its strips.
  void UpdateShadow(RECT* changed = nullptr) override;

 protected:
  void OnDestroy();

  CZEBPopupMenuBar m_wndZEBMenuBar;
  int m_iDestroyParents = 0;

  DECLARE_MESSAGE_MAP()
};
