/*
 * Turns class library menus into framework menus, whose items are CZEBToolBarMenuButton objects
 * and open CZEBPopupMenu windows. A chosen item passes through OnSendCommand to InvokeMenuCommand,
 * which posts the command or hands its id to the context menu manager and then takes the menus
 * down. That runs from the innermost menu outwards, each one's OnDestroy destroying its parent.
 * The exec-commands setting, which helps decide between posting and handing over, is passed from
 * bar to bar as submenus open.
 */
#include "framework/commands/ZEBPopupMenu.h"

#include "framework/commands/ZEBContextMenuManager.h"
#include "framework/commands/ZEBMenuErrors.h"
#include "platform/core/Module.h"

namespace {

constexpr DWORD kZEBMenuLayoutRtl = 0x00400000;  // WS_EX_LAYOUTRTL: the shadow lies on the left

}  // namespace

IMPLEMENT_DYNCREATE(CZEBToolBarMenuButton, CMFCToolBarMenuButton)
IMPLEMENT_DYNCREATE(CZEBPopupMenu, CMFCPopupMenu)

// ---- CZEBToolBarMenuButton ----

CZEBToolBarMenuButton::CZEBToolBarMenuButton(UINT id, HMENU menu, int image, LPCSTR text, BOOL userTool)
    : CMFCToolBarMenuButton(id, nullptr, image, text, userTool) {
  // The submenu's items are made here, so that they are of this class too.
  if (menu != nullptr) CreateFromMenu(menu);
}

CZEBToolBarMenuButton::CZEBToolBarMenuButton(const CZEBToolBarMenuButton& source) : CMFCToolBarMenuButton() {
  CopyFrom(source);
}

// The base class copies the item list, then items of other classes are replaced in their slots,
// which keeps the order. The nested CopyFrom call does the same for their own items, so the
// conversion reaches each level below.
void CZEBToolBarMenuButton::CopyFrom(const CMFCToolBarButton& source) {
  CMFCToolBarMenuButton::CopyFrom(source);
  if (const auto* own = dynamic_cast<const CZEBToolBarMenuButton*>(&source)) m_iUserImage = own->m_iUserImage;
  // Items copied from a class library button become framework buttons too.
  for (CMFCToolBarMenuButton*& item : m_listCommands) {
    if (dynamic_cast<CZEBToolBarMenuButton*>(item) != nullptr) continue;
    auto* own = static_cast<CZEBToolBarMenuButton*>(AfxMenuCreateObject(RUNTIME_CLASS(CZEBToolBarMenuButton)));
    own->CopyFrom(*item);
    delete item;
    item = own;
  }
}

CMFCPopupMenu* CZEBToolBarMenuButton::CreatePopupMenu() { return new CZEBPopupMenu; }

BOOL CZEBToolBarMenuButton::OpenPopupMenu(CWnd* parent) {
  ::ReleaseCapture();
  const BOOL opened = CMFCToolBarMenuButton::OpenPopupMenu(parent);
  if (opened && m_pPopupMenu != nullptr) {
    const auto* parentBar = dynamic_cast<CZEBPopupMenuBar*>(parent);
    auto* bar = dynamic_cast<CZEBPopupMenuBar*>(m_pPopupMenu->GetMenuBar());
    // InvokeMenuCommand reads this setting, so a submenu has to take it over to treat a choice as
    // its parent would.
    if (parentBar != nullptr && bar != nullptr) bar->SetExecCommands(parentBar->GetExecCommands());
  }
  return opened;
}

// The item list (and the menu built from it) follow the class library's rules; the items are
// made by this button's run-time class, so every level is a framework button.
void CZEBToolBarMenuButton::CreateFromMenu(HMENU menu) { CMFCToolBarMenuButton::CreateFromMenu(menu); }

HMENU CZEBToolBarMenuButton::CreateMenu() const { return CMFCToolBarMenuButton::CreateMenu(); }

// ---- CZEBPopupMenuBar ----

BOOL CZEBPopupMenuBar::ImportFromMenu(HMENU menu, BOOL showAllCommands) {
  // The class library's import inserts through InsertButton, which makes framework buttons.
  return CMFCPopupMenuBar::ImportFromMenu(menu, showAllCommands);
}

// The bar gets a copy and the caller keeps its button. A negative position means the copy was not
// taken over, so it is deleted here.
int CZEBPopupMenuBar::InsertButton(const CMFCToolBarButton& button, int index) {
  auto* copy = static_cast<CZEBToolBarMenuButton*>(AfxMenuCreateObject(RUNTIME_CLASS(CZEBToolBarMenuButton)));
  if (copy == nullptr) return -1;
  copy->CopyFrom(button);
  const int at = InsertOwnedButton(copy, index);
  if (at < 0) delete copy;
  return at;
}

// Inlining must stay off: the return address has to lie in the module that called, or the resource
// would be looked up in the wrong one.
__attribute__((noinline)) BOOL CZEBPopupMenuBar::LoadToolBarEx(UINT resId, CMFCToolBarInfo& info, BOOL locked) {
  if (LOWORD(resId) == 0) ThrowZEBMenuInvalidArgument();
  // The resource of the module that asks, else the program's.
  HINSTANCE module = platform::ModuleFromAddress(__builtin_return_address(0));
  HRSRC found = ::FindResource(module, MAKEINTRESOURCE(resId), RT_TOOLBAR);
  if (found == nullptr) {
    module = nullptr;
    found = ::FindResource(module, MAKEINTRESOURCE(resId), RT_TOOLBAR);
  }
  if (found == nullptr) return FALSE;
  const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  const DWORD size = ::SizeofResource(module, found);
  if (data == nullptr || size < 8) return FALSE;
  // The resource is a row of little-endian words: version, image width, image height, item count,
  // then one id per item. Three items need at least 8 + 6 = 14 bytes.
  const auto word = [&](DWORD i) { return static_cast<WORD>(data[2 * i] | (data[2 * i + 1] << 8)); };
  const WORD count = word(3);
  if (size < 8u + 2u * count) return FALSE;
  const SIZE image{word(1), word(2)};
  // Images of 16 by 15 give buttons of 22 by 21.
  const SIZE button{image.cx + 6, image.cy + 6};
  if (locked) {
    SetLockedSizes(button, image);
  } else {
    SetSizes(button, image);
    SetMenuSizes(button, image);
  }
  // Newly loaded images follow those already in the list, so this count is the index of the first
  // new one.
  const int before = m_Images.GetCount();
  if (!m_bLoadedBitmap) {
    if (info.m_uiHotResID == 0) info.m_uiHotResID = resId;
    LoadBitmapEx(info, locked, module);
  }
  if (!locked) {
    // Id 0 is a separator and has no image, so it does not advance the index. With 5 images
    // before, the ids 101, 0, 102 get 101 the image 5 and 102 the image 6.
    int next = before;
    for (WORD i = 0; i < count; ++i)
      if (const UINT id = word(4 + i); id != 0) afxCommandManager->SetCmdImage(id, next++, FALSE);
  }
  return TRUE;
}

BOOL CZEBPopupMenuBar::OnSendCommand(const CMFCToolBarButton* button) {
  if (button == nullptr || (button->m_nStyle & TBBS_DISABLED) || button->m_nID == static_cast<UINT>(-1)) return FALSE;
  if (const auto* own = dynamic_cast<const CZEBToolBarMenuButton*>(button);
      own != nullptr && own->GetPopupMenu() != nullptr) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(GetSafeHwnd(), &cursor);
    // With its submenu open, a click on the item itself counts as handled and the submenu stays.
    // With the cursor elsewhere, the submenu is told to close and no command goes out.
    if (own->Rect().PtInRect(cursor)) return TRUE;
    own->GetPopupMenu()->PostMessage(WM_CLOSE);
    return FALSE;
  }
  if (button->HasOwnClickLogic()) return const_cast<CMFCToolBarButton*>(button)->OnClick(this, FALSE) ? TRUE : FALSE;
  // The bar may be gone when this returns, so none of its members may be used afterwards.
  InvokeMenuCommand(button->m_nID, button);
  return TRUE;
}

void CZEBPopupMenuBar::InvokeMenuCommand(UINT id, const CMFCToolBarButton* button) {
  CMFCPopupMenu* parent = GetParentMenu();
  // Id 0 sends nothing, but the menus are still closed below.
  if (id != 0) {
    // In track mode without exec commands the choice is not posted; its id goes to the context
    // menu manager instead.
    if (!m_bTrackMode || m_iExecCommands) {
      m_UsageCount.AddCmd(id);
      CWnd* target = parent != nullptr ? parent->GetMessageWnd() : nullptr;
      // Posting lets the menus be taken down before the command runs. Ids from 0xF000 to 0xF1EF go
      // out as system commands, for example 0xF060, which closes a window.
      if (target != nullptr && target->GetSafeHwnd() != nullptr)
        target->PostMessage(id >= 0xF000 && id <= 0xF1EF ? WM_SYSCOMMAND : WM_COMMAND, id, 0);
    } else if (CZEBContextMenuManager* manager = CZEBBaseWinApp::GetZEBContextMenuMgr()) {
      manager->CloseZEBContextMenu(id);
    }
  }
  m_iLastCommandIndex = -1;
  for (int i = 0; button != nullptr && i < GetCount(); ++i)
    if (GetButton(i) == button) m_iLastCommandIndex = i;
  m_bInCommand = FALSE;
  // Last: the bar goes with its menu.
  if (auto* own = dynamic_cast<CZEBPopupMenu*>(parent))
    own->DestroyPopupMenus();
  else if (parent != nullptr)
    parent->DestroyWindow();
}

void CZEBPopupMenuBar::RestoreDelayedSubMenu() {
  // The base class call may lead back here; the counter makes such a nested call return at once.
  if (m_iRestoreDelayedSubMenu > 0) return;
  ++m_iRestoreDelayedSubMenu;
  CMFCPopupMenuBar::RestoreDelayedSubMenu();
  --m_iRestoreDelayedSubMenu;
}

void CZEBPopupMenuBar::ClearCurrentImages() {
  for (CMFCToolBarImages* images :
       {&m_Images, &m_ColdImages, &m_DisabledImages, &m_MenuImages, &m_LargeImages, &m_UserImages})
    images->Clear();
  // LoadToolBarEx ties command ids to positions in the image list, and those mean nothing once the
  // list is empty.
  afxCommandManager->ClearAllCmdImages();
}

// ---- CZEBPopupMenu ----

BEGIN_MESSAGE_MAP(CZEBPopupMenu, CMFCPopupMenu)
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CZEBPopupMenu::DestroyPopupMenus() {
  // Set before DestroyWindow, because OnDestroy runs within that call and reads it.
  m_iDestroyParents = 1;
  return DestroyWindow();
}

void CZEBPopupMenu::OnDestroy() {
  // Fetched before the base class tears the menu down, as the link may be gone afterwards.
  CMFCPopupMenu* parent = GetParentPopupMenu();
  CMFCPopupMenu::OnDestroy();
  // A menu destroyed in the plain way closes alone; only DestroyPopupMenus takes the parents
  // along. In a chain of three, the innermost destroys the second, whose own OnDestroy then
  // destroys the first.
  if (!m_iDestroyParents || parent == nullptr || !::IsWindow(parent->GetSafeHwnd())) return;
  if (auto* own = dynamic_cast<CZEBPopupMenu*>(parent))
    own->DestroyPopupMenus();
  else
    parent->DestroyWindow();
}

// Refreshes what shows through the shadow after something beneath has been redrawn. changed is in
// screen coordinates like the window rectangle; null refreshes without testing the area.
void CZEBPopupMenu::UpdateShadow(RECT* changed) {
  if (m_iShadowSize <= 0 || GetSafeHwnd() == nullptr) return;
  CRect window;
  GetWindowRect(&window);
  // Only where the owner's top-level window lies under the menu, unless shadows go anywhere.
  HWND top = GetMessageWnd() != nullptr ? GetMessageWnd()->GetSafeHwnd() : nullptr;
  while (top != nullptr && (GetWindowLong(top, GWL_STYLE) & WS_CHILD) && ::GetParent(top) != nullptr)
    top = ::GetParent(top);
  CRect topRect;
  if (top != nullptr) ::GetWindowRect(top, &topRect);
  const bool inside = top != nullptr && window.left >= topRect.left && window.top >= topRect.top &&
                      window.right <= topRect.right && window.bottom <= topRect.bottom;
  if (!inside && !m_bForceShadow) return;
  const int depth = m_iShadowSize;
  const bool rtl = (static_cast<DWORD>(GetExStyle()) & kZEBMenuLayoutRtl) != 0;
  // A window from (100, 100) to (300, 400) with depth 4 has its side strip from (296, 104) to
  // (300, 400) and its bottom strip from (104, 396) to (300, 400).
  const CRect side = rtl ? CRect(window.left, window.top + depth, window.left + depth, window.bottom)
                         : CRect(window.right - depth, window.top + depth, window.right, window.bottom);
  const CRect bottom(window.left + depth, window.bottom - depth, window.right, window.bottom);
  // Rectangles that merely share an edge do not count as touching.
  const auto touches = [](const CRect& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  if (changed != nullptr && !touches(side, *changed) && !touches(bottom, *changed)) return;
  // Off: the saved background goes, the window shrinks, the parent draws the strips' area again.
  m_iShadowSize = 0;
  FreeShadow();
  // Taking the depth off both sides uncovers the strips: 200 by 300 becomes 196 by 296 at depth 4.
  // Otherwise the menu would still cover the area to be redrawn.
  SetWindowPos(nullptr, 0, 0, window.Width() - depth, window.Height() - depth,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (top != nullptr) {
    for (CRect strip : {side, bottom}) {
      // RedrawWindow expects client coordinates of the top-level window, while the strips are in
      // screen coordinates. RDW_UPDATENOW has the area painted before the shadow returns.
      POINT corner[2] = {{strip.left, strip.top}, {strip.right, strip.bottom}};
      ::ScreenToClient(top, &corner[0]);
      ::ScreenToClient(top, &corner[1]);
      const RECT area{corner[0].x, corner[0].y, corner[1].x, corner[1].y};
      ::RedrawWindow(top, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
  }
  // On again: the shadow is drawn over what lies there now.
  m_iShadowSize = depth;
  // window still holds the rectangle measured at the start, so the menu gets its full size back.
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
  UpdateWindow();
}
