// The extended menu classes: buttons, shared images, the popup menu bar and the popup window,
// drawn with the layer's own contexts (no toolkit header here).
#include "platform/ui/MenuEx.h"

#include <algorithm>
#include <cctype>

namespace {

// Pixel sizes of the menu rows. Layout measures with the text gap and arrow width, and PaintItems
// places text with the same two, so measuring and drawing have to keep using the same constants.
constexpr int kMenuSeparatorHeight = 8;
constexpr int kMenuShowAllHeight = 14;
constexpr int kMenuArrowWidth = 16;
constexpr int kMenuAccelGap = 24;
constexpr int kMenuTextGap = 8;
// What the user chose is done once the input event is over (a command closes the menus, and the
// window that got the input with them): posted to the bar, wParam the item, or with lParam 1 the
// command of a hidden item.
constexpr UINT kMenuBarChooseMessage = WM_USER + 0x3F1;

// The character after the '&' of a text, upper-cased (0: none).
UINT MenuMnemonic(const std::string& text) {
  // Only the first '&' counts: "Save &As" gives 'A'. A text without one, or with it as the last
  // character, gives 0, which ImportFromMenu takes as nothing to remember.
  const size_t amp = text.find('&');
  if (amp == std::string::npos || amp + 1 >= text.size()) return 0;
  return static_cast<UINT>(std::toupper(static_cast<unsigned char>(text[amp + 1])));
}

// The label as Layout measures it: everything from the first tab on is cut, and an '&' that marks
// a letter is dropped. "&Open\tCtrl+O" becomes "Open", and "R&&D" becomes "R&D" because the first
// of a doubled '&' is kept.
std::string MenuLabel(const std::string& text) {
  std::string out;
  const size_t tab = text.find('\t');
  const std::string head = text.substr(0, tab);
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '&' && i + 1 < head.size() && head[i + 1] != '&') continue;
    out += head[i];
  }
  return out;
}

// The part after the first tab, "Ctrl+O" for "&Open\tCtrl+O"; empty when the text has no tab.
std::string MenuAccelText(const std::string& text) {
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// Climbs the parent links to the popup that opened first. Destroying that one closes the whole
// chain, because OnDestroy takes the open submenus with it. Null in gives null out.
CMFCPopupMenu* RootPopupOf(CMFCPopupMenu* popup) {
  while (popup != nullptr && popup->GetParentPopupMenu() != nullptr) popup = popup->GetParentPopupMenu();
  return popup;
}

// Stops at the first window without WS_CHILD. The style has to be tested because GetParent answers
// the owner for a popup window, and the climb would otherwise run past it.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd != nullptr && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) && GetParent(hwnd) != nullptr)
    hwnd = GetParent(hwnd);
  return hwnd;
}

// One state per thread, so a pointer from AfxGetMenuThreadState refers to the state of the thread
// that asked.
thread_local AFX_MENU_THREAD_STATE t_menuThreadState;

}  // namespace

// ---- Buttons ----

IMPLEMENT_DYNCREATE(CMFCToolBarButton, CCmdTarget)
IMPLEMENT_DYNCREATE(CMFCToolBarMenuButton, CMFCToolBarButton)

CMFCToolBarButton::CMFCToolBarButton(UINT id, int image, LPCSTR text, BOOL userImage, BOOL locked)
    : m_nID(id), m_strText(text ? text : ""), m_bUserButton(userImage), m_bLocked(locked), m_iImage(image) {}

// InsertButton fills a newly created object through this, so a field added to the button has to be
// copied here too or it is lost on insertion.
void CMFCToolBarButton::CopyFrom(const CMFCToolBarButton& source) {
  m_nID = source.m_nID;
  m_nStyle = source.m_nStyle;
  m_strText = source.m_strText;
  m_bUserButton = source.m_bUserButton;
  m_bLocked = source.m_bLocked;
  m_bImage = source.m_bImage;
  m_bText = source.m_bText;
  m_dwdItemData = source.m_dwdItemData;
  m_iImage = source.m_iImage;
  m_rect = source.m_rect;
}

// The base button handles no click. OnSendCommand asks here only when HasOwnClickLogic says so;
// other buttons go out as a command message.
BOOL CMFCToolBarButton::OnClick(CWnd*, BOOL) { return FALSE; }

// The items of the menu are copied into m_listCommands at once and the handle is not kept, so the
// caller may change or destroy the menu afterwards. A null menu leaves the list empty.
CMFCToolBarMenuButton::CMFCToolBarMenuButton(UINT id, HMENU menu, int image, LPCSTR text, BOOL userTool)
    : CMFCToolBarButton(id, image, text, userTool) {
  m_bUserTool = userTool;
  if (menu != nullptr) CreateFromMenu(menu);
}

// The base part starts from its defaults because CopyFrom fills in the base fields as well as the
// item tree.
CMFCToolBarMenuButton::CMFCToolBarMenuButton(const CMFCToolBarMenuButton& source) : CMFCToolBarButton() {
  CopyFrom(source);
}

// An open popup is cut loose before its window is destroyed: CMFCPopupMenu::OnDestroy writes
// through its parent button, and that button is the object going away here. The popup is still
// given its own parent popup, so only the button link changes.
CMFCToolBarMenuButton::~CMFCToolBarMenuButton() {
  if (m_pPopupMenu != nullptr) {
    CMFCPopupMenu* popup = m_pPopupMenu;
    m_pPopupMenu = nullptr;
    popup->SetParentButton(popup->GetParentPopupMenu(), nullptr);
    if (IsWindow(popup->GetSafeHwnd())) popup->DestroyWindow();
  }
  ClearItems();
}

// The list owns its items. Deleting one runs its destructor, which clears that item's own list, so
// the whole tree below goes.
void CMFCToolBarMenuButton::ClearItems() {
  for (CMFCToolBarMenuButton* b : m_listCommands) delete b;
  m_listCommands.clear();
}

// Deep copy: each item of the source is recreated, and its own items through the nested CopyFrom.
// A plain button as source gives only the base fields. An open popup and the parent window are not
// carried over.
void CMFCToolBarMenuButton::CopyFrom(const CMFCToolBarButton& source) {
  CMFCToolBarButton::CopyFrom(source);
  const auto* menuSource = dynamic_cast<const CMFCToolBarMenuButton*>(&source);
  // Copying onto itself has to stop here, since ClearItems would delete the very items about to be
  // copied.
  if (menuSource == nullptr || menuSource == this) return;
  ClearItems();
  for (const CMFCToolBarMenuButton* item : menuSource->m_listCommands) {
    // Created from the item's runtime class, so an item of a derived type keeps its type in the
    // copy.
    auto* copy = static_cast<CMFCToolBarMenuButton*>(AfxMenuCreateObject(item->GetRuntimeClass()));
    copy->CopyFrom(*item);
    m_listCommands.push_back(copy);
  }
  m_bMenuPaletteMode = menuSource->m_bMenuPaletteMode;
  m_bDefault = menuSource->m_bDefault;
  m_bUserTool = menuSource->m_bUserTool;
}

// Rebuilds the item tree from a menu, one level per call, with popups handled by recursion. Old
// items go first, so a handle that is not a menu leaves the list empty.
void CMFCToolBarMenuButton::CreateFromMenu(HMENU menu) {
  ClearItems();
  if (!IsMenu(menu)) return;
  const UINT defaultId = GetMenuDefaultItem(menu, FALSE, 0);
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Items take the runtime class of this button, so a derived button gets children of its own
    // kind.
    auto* item = static_cast<CMFCToolBarMenuButton*>(AfxMenuCreateObject(GetRuntimeClass()));
    char text[512] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    item->m_strText = text;
    // A popup's state holds its item count in the high byte, which may read as MF_SEPARATOR.
    if ((state & MF_SEPARATOR) && !(state & MF_POPUP)) {
      // Id 0 together with the style marks a separator; CreateMenu accepts either of the two when
      // it turns the list back into a menu.
      item->m_nID = 0;
      item->m_nStyle |= TBBS_SEPARATOR;
    } else if (HMENU sub = GetSubMenu(menu, i)) {
      // The id -1 marks an item that opens a submenu. CreateMenu, ChooseItem, OnSendCommand and
      // PaintItems test for it, so no real command may use that value.
      item->m_nID = static_cast<UINT>(-1);
      item->CreateFromMenu(sub);
    } else {
      item->m_nID = GetMenuItemID(menu, i);
      // Without a default item GetMenuDefaultItem answers -1; the second test keeps that answer
      // from matching an item.
      item->m_bDefault = item->m_nID == defaultId && defaultId != static_cast<UINT>(-1);
    }
    if (state & MF_MENUBREAK) item->m_nStyle |= TBBS_BREAK;
    // Disabled and greyed both become the one disabled style, and CreateMenu writes that back as
    // MF_GRAYED.
    if (state & (MF_DISABLED | MF_GRAYED)) item->m_nStyle |= TBBS_DISABLED;
    if (state & MF_CHECKED) item->m_nStyle |= TBBS_CHECKED;
    m_listCommands.push_back(item);
  }
}

// The reverse of CreateFromMenu: builds a new popup menu that the caller has to destroy. A button
// with no items and an ordinary command id gives null unless it is in palette mode, which is how
// OpenPopupMenu learns there is nothing to open. Submenus are built by recursion and attached with
// MF_POPUP, so destroying the outer menu destroys them too.
HMENU CMFCToolBarMenuButton::CreateMenu() const {
  if (m_listCommands.empty() && m_nID != 0 && m_nID != static_cast<UINT>(-1) && !m_bMenuPaletteMode) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  UINT defaultId = static_cast<UINT>(-1);
  for (const CMFCToolBarMenuButton* item : m_listCommands) {
    UINT flags = 0;
    if (item->m_nStyle & TBBS_BREAK) flags |= MF_MENUBREAK;
    if (item->m_nStyle & TBBS_DISABLED) flags |= MF_GRAYED;
    if (item->m_nStyle & TBBS_CHECKED) flags |= MF_CHECKED;
    if (item->m_nID == 0 || (item->m_nStyle & TBBS_SEPARATOR)) {
      ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    } else if (item->m_nID == static_cast<UINT>(-1)) {
      ::AppendMenu(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(item->CreateMenu()), item->m_strText.c_str());
    } else {
      ::AppendMenu(menu, flags | MF_STRING, item->m_nID, item->m_strText.c_str());
      // Only remembered here, because the default is set by command once the items are in the
      // menu. If several items carry the mark, the last one wins.
      if (item->m_bDefault) defaultId = item->m_nID;
    }
  }
  if (defaultId != static_cast<UINT>(-1)) SetMenuDefaultItem(menu, defaultId, FALSE);
  return menu;
}

CMFCPopupMenu* CMFCToolBarMenuButton::CreatePopupMenu() { return new CMFCPopupMenu; }

// Opens the submenu of this item and links both sides: the button holds the popup, the popup knows
// its parent popup and button. FALSE when one is already open, when there is no menu to show or
// when the window cannot be made. A null parent falls back to the window that InsertOwnedButton
// recorded.
BOOL CMFCToolBarMenuButton::OpenPopupMenu(CWnd* parent) {
  if (m_pPopupMenu != nullptr) return FALSE;
  if (parent == nullptr) parent = m_pWndParent;
  auto* bar = dynamic_cast<CMFCPopupMenuBar*>(parent);
  CMFCPopupMenu* parentPopup = bar != nullptr ? bar->GetParentMenu() : nullptr;
  HMENU menu = CreateMenu();
  if (menu == nullptr) return FALSE;
  // Beside the item, on the right of the menu it belongs to.
  CRect item = m_rect;
  // The corner is in the bar's coordinates until ClientToScreen. Inside a popup the x is then
  // replaced by the visible right edge: with a frame ending at 300 and a shadow depth of 4, the
  // submenu starts at 296 and the y of the item stays.
  POINT at{item.right, item.top};
  if (bar != nullptr) ::ClientToScreen(bar->GetSafeHwnd(), &at);
  if (parentPopup != nullptr) {
    CRect frame;
    parentPopup->GetWindowRect(&frame);
    at.x = frame.right - parentPopup->GetShadowDepth();
  }
  CMFCPopupMenu* popup = CreatePopupMenu();
  // The links, the track mode and the message window are set before Create, which reads them: a
  // popup with a parent does not become the active menu, a message window already present is kept,
  // and the bar copies the track mode.
  popup->SetParentButton(parentPopup, this);
  // The menu was built by CreateMenu for this popup alone, so the popup's destructor has to
  // destroy it.
  popup->m_bOwnsMenu = TRUE;
  if (parentPopup != nullptr) {
    popup->m_bTrackMode = parentPopup->m_bTrackMode;
    popup->SetMessageWnd(parentPopup->GetMessageWnd());
  }
  m_pPopupMenu = popup;
  // The message window is handed down from level to level, so a command chosen in a nested submenu
  // reaches the same window as one from the first popup.
  CWnd* messageWnd = parentPopup != nullptr ? parentPopup->GetMessageWnd() : parent;
  if (!popup->Create(messageWnd, at.x, at.y, menu, FALSE, TRUE)) {
    // The button must forget the popup before it is deleted, or later calls would take it for an
    // open submenu.
    m_pPopupMenu = nullptr;
    ::DestroyMenu(menu);
    delete popup;
    return FALSE;
  }
  return TRUE;
}

// ---- Images ----

CMFCToolBarImages CMFCToolBar::m_Images, CMFCToolBar::m_ColdImages, CMFCToolBar::m_DisabledImages,
    CMFCToolBar::m_MenuImages, CMFCToolBar::m_LargeImages, CMFCToolBar::m_UserImages;
// Shared by all toolbars and menu bars: InvokeMenuCommand counts into it and IsCommandRarelyUsed
// reads its marks.
CMFCCmdUsageCount CMFCToolBar::m_UsageCount;
// Starting sizes in pixels, shared by all toolbars until SetSizes or SetMenuSizes replaces them.
SIZE CMFCToolBar::m_sizeButton{23, 22}, CMFCToolBar::m_sizeImage{16, 15}, CMFCToolBar::m_sizeMenuButton{22, 22},
    CMFCToolBar::m_sizeMenuImage{16, 16};

// Adds a strip of images and answers the index of the first, or -1. The list is made on the first
// call with the image size of that moment, so the size has to be set before. Pixels of RGB(192,
// 192, 192) become transparent. With 16-pixel images a strip 64 pixels wide adds four.
int CMFCToolBarImages::AddBitmap(HBITMAP bitmap) {
  if (bitmap == nullptr) return -1;
  if (m_list == nullptr) m_list = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR24 | ILC_MASK, 4, 4);
  return ImageList_AddMasked(m_list, bitmap, RGB(192, 192, 192));
}

BOOL CMFCToolBarImages::Load(UINT bitmapId, HINSTANCE module) {
  HBITMAP bitmap = ::LoadBitmap(module, MAKEINTRESOURCE(bitmapId));
  if (bitmap == nullptr) return FALSE;
  // The image list takes a copy of the pixels, so the bitmap is deleted whether or not adding it
  // worked.
  const int first = AddBitmap(bitmap);
  ::DeleteObject(bitmap);
  return first >= 0;
}

int CMFCToolBarImages::GetCount() const { return m_list != nullptr ? ImageList_GetImageCount(m_list) : 0; }

// With the pointer null again, the next AddBitmap makes a new list, which is how a changed image
// size takes effect.
void CMFCToolBarImages::Clear() {
  if (m_list != nullptr) ImageList_Destroy(m_list);
  m_list = nullptr;
}

// Copies the image pixel by pixel. FALSE without a context, without a list or for an index out of
// range, and then nothing is drawn.
BOOL CMFCToolBarImages::Draw(CDC* dc, int x, int y, int index, BOOL greyed) const {
  if (dc == nullptr || m_list == nullptr || index < 0 || index >= GetCount()) return FALSE;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(m_list, &cx, &cy);
  for (int py = 0; py < cy; ++py)
    for (int px = 0; px < cx; ++px) {
      const DWORD pixel = ImageList_GetPixel(m_list, index, px, py);
      // A zero top byte means the mask hides this pixel, so what is already on the context shows
      // through.
      if ((pixel & 0xFF000000u) == 0) continue;
      COLORREF colour = pixel & 0x00FFFFFFu;
      if (greyed) {
        const int grey = (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3;
        // Maps the average brightness onto the upper half of the range for a pale look: black
        // gives 128, an average of 100 gives 178 and white gives 255.
        const int washed = 128 + grey / 2;
        colour = RGB(washed, washed, washed);
      }
      dc->SetPixel(x + px, y + py, colour);
    }
  return TRUE;
}

// Standard and user images are kept in separate maps, so one command can have both. Setting an
// image again replaces the index in that map.
void CCommandManager::SetCmdImage(UINT id, int image, BOOL userImage) {
  (userImage ? m_userImages : m_images)[id] = image;
}

// Answers -1 for a command without an image; PaintItems draws an image only for an index of 0 or
// more.
int CCommandManager::GetCmdImage(UINT id, BOOL userImage) const {
  const auto& map = userImage ? m_userImages : m_images;
  const auto it = map.find(id);
  return it == map.end() ? -1 : it->second;
}

void CCommandManager::ClearCmdImage(UINT id) {
  m_images.erase(id);
  m_userImages.erase(id);
}

void CCommandManager::ClearAllCmdImages() {
  m_images.clear();
  m_userImages.clear();
}

// Made on the first call and shared by every caller from then on. The pointer stays with the
// function and must not be deleted.
CCommandManager* GetCmdMgr() {
  static CCommandManager manager;
  return &manager;
}

// A command seen for the first time starts at 0 in the map, so its first use counts as 1.
void CMFCCmdUsageCount::AddCmd(UINT id) { ++m_counts[id]; }
// Looks up with find so that asking about an unused command does not add an entry.
UINT CMFCCmdUsageCount::GetCount(UINT id) const {
  const auto it = m_counts.find(id);
  return it == m_counts.end() ? 0 : it->second;
}
// Clears the counts only; the marks set by SetRarelyUsed stay.
void CMFCCmdUsageCount::Reset() { m_counts.clear(); }
void CMFCCmdUsageCount::SetRarelyUsed(UINT id, BOOL rarely) {
  if (rarely)
    m_rarely.insert(id);
  else
    m_rarely.erase(id);
}
BOOL CMFCCmdUsageCount::IsRarelyUsed(UINT id) const { return m_rarely.count(id) != 0; }

// ---- Toolbars ----

CMFCToolBar::~CMFCToolBar() { RemoveAllButtons(); }

// The sizes are shared, so this changes them for all toolbars. A list that already exists keeps
// its images until it is cleared, so sizes belong before the first bitmap is loaded.
void CMFCToolBar::SetSizes(SIZE button, SIZE image) {
  m_sizeButton = button;
  m_sizeImage = image;
  m_Images.SetImageSize(image);
}

// Read by Layout and PaintItems for bars that are not locked; menus already laid out change at
// their next Layout.
void CMFCToolBar::SetMenuSizes(SIZE button, SIZE image) {
  m_sizeMenuButton = button;
  m_sizeMenuImage = image;
}

void CMFCToolBar::ResetAllImages() {
  for (CMFCToolBarImages* images :
       {&m_Images, &m_ColdImages, &m_DisabledImages, &m_MenuImages, &m_LargeImages, &m_UserImages})
    images->Clear();
  m_Images.SetImageSize(m_sizeImage);
}

// Goes by the explicit marks alone; the usage counts do not enter into it. ImportFromMenu leaves
// marked commands out of the short menu.
BOOL CMFCToolBar::IsCommandRarelyUsed(UINT id) { return m_UsageCount.IsRarelyUsed(id); }
// Permits every command. ImportFromMenu asks this about items it leaves out, and only permitted
// ones bring up the row that shows all commands.
BOOL CMFCToolBar::IsCommandPermitted(UINT) { return TRUE; }

// Has to come before LoadBitmapEx with locked set, because the image list takes its size when the
// first bitmap is added. From here on Layout and PaintItems use the locked image size for this
// bar.
void CMFCToolBar::SetLockedSizes(SIZE button, SIZE image) {
  m_bLocked = TRUE;
  m_sizeLockedButton = button;
  m_sizeLockedImage = image;
  m_ImagesLocked.SetImageSize(image);
}

BOOL CMFCToolBar::LoadBitmapEx(CMFCToolBarInfo& info, BOOL locked, HINSTANCE module) {
  // The hot bitmap is preferred and the cold one serves only when no hot id is given; with neither
  // there is nothing to load.
  const UINT bitmapId = info.m_uiHotResID != 0 ? info.m_uiHotResID : info.m_uiColdResID;
  if (bitmapId == 0) return FALSE;
  CMFCToolBarImages& images = locked ? m_ImagesLocked : m_Images;
  if (!images.Load(bitmapId, module)) return FALSE;
  m_bLoadedBitmap = TRUE;
  return TRUE;
}

BOOL CMFCToolBar::LoadToolBarEx(UINT resId, CMFCToolBarInfo& info, BOOL locked) {
  // Fills the caller's record, so the id is still in it after the call.
  if (info.m_uiHotResID == 0) info.m_uiHotResID = resId;
  return LoadBitmapEx(info, locked);
}

// Null for an index out of range. Callers rely on that, for instance with a highlight of -1 when
// no item is highlighted.
CMFCToolBarButton* CMFCToolBar::GetButton(int index) const {
  return index >= 0 && index < GetCount() ? m_Buttons[static_cast<size_t>(index)] : nullptr;
}

// Takes ownership of the button; RemoveAllButtons deletes it later. An index that is negative or
// past the end appends. Menu buttons learn their bar here, which OpenPopupMenu uses when called
// without a parent.
int CMFCToolBar::InsertOwnedButton(CMFCToolBarButton* button, int index) {
  if (button == nullptr) return -1;
  if (index < 0 || index > GetCount()) index = GetCount();
  m_Buttons.insert(m_Buttons.begin() + index, button);
  if (CMFCToolBarMenuButton* menuButton = button->AsMenuButton()) menuButton->m_pWndParent = this;
  return index;
}

// Inserts a copy made from the runtime class, so the caller keeps its own button, which may be a
// local variable as in ImportFromMenu, and a derived type survives.
int CMFCToolBar::InsertButton(const CMFCToolBarButton& button, int index) {
  const CRuntimeClass* cls = button.GetRuntimeClass();
  auto* copy = static_cast<CMFCToolBarButton*>(AfxMenuCreateObject(cls));
  if (copy == nullptr) return -1;
  copy->CopyFrom(button);
  const int at = InsertOwnedButton(copy, index);
  if (at < 0) delete copy;
  return at;
}

int CMFCToolBar::InsertSeparator(int index) {
  CMFCToolBarButton separator;
  separator.m_nStyle = TBBS_SEPARATOR;
  return InsertButton(separator, index);
}

void CMFCToolBar::RemoveAllButtons() {
  std::vector<CMFCToolBarButton*> buttons;
  // The list is emptied before the buttons are deleted. A menu button's destructor may destroy an
  // open popup window, and code run by those messages then finds no half-deleted buttons in the
  // bar.
  buttons.swap(m_Buttons);
  for (CMFCToolBarButton* b : buttons) delete b;
}

// The first button whose rectangle holds the point, or -1. Right and bottom edges do not belong to
// a rectangle, so neighbouring rows do not both match.
int CMFCToolBar::HitTest(CPoint point) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_Buttons[static_cast<size_t>(i)]->Rect().PtInRect(point)) return i;
  return -1;
}

// ---- The popup menu bar ----

BOOL CMFCPopupMenuBar::m_bShowAllCommandsAlways = FALSE;

// The track mode is copied from the popup at this moment, so it must be set on the popup earlier.
// The size of 1 by 1 is a placeholder until the popup's Resize.
BOOL CMFCPopupMenuBar::Create(CMFCPopupMenu* popup) {
  m_pParentMenu = popup;
  m_bTrackMode = popup != nullptr && popup->m_bTrackMode;
  return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 1, 1, 1, 1, popup != nullptr ? popup->GetSafeHwnd() : nullptr,
                  0xE800);
}

// The window told about the menu before it is shown: the popup's message window, else the
// top-level window unless that is the popup itself, else the main window of the application. May
// be null.
CWnd* CMFCPopupMenuBar::GetUpdateWindow() const {
  if (m_pParentMenu != nullptr && m_pParentMenu->GetMessageWnd() != nullptr) return m_pParentMenu->GetMessageWnd();
  HWND top = TopLevelOf(GetSafeHwnd());
  if (top != nullptr && top != (m_pParentMenu ? m_pParentMenu->GetSafeHwnd() : nullptr)) return CWnd::FromHandle(top);
  return AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr;
}

// Replaces the buttons of the bar with the items of a menu. The old state is cleared before the
// handle is checked, so a bad menu leaves an empty bar and FALSE. Rarely used commands are left
// out unless all are to be shown, and what was left out is recorded for CalcSize and for WM_CHAR.
BOOL CMFCPopupMenuBar::ImportFromMenu(HMENU menu, BOOL showAllCommands) {
  RemoveAllButtons();
  m_bAreAllCommandsShown = TRUE;
  m_HiddenItemsAccel.clear();
  m_iHighlighted = -1;
  if (menu == nullptr || !IsMenu(menu)) return FALSE;
  CWnd* update = GetUpdateWindow();
  if (m_pParentMenu != nullptr && m_pParentMenu->AreAllCommandsShown()) showAllCommands = TRUE;
  // Sent, not posted, so the owner can add, enable or check items before they are read. The
  // handler may also destroy the menu, so the handle is tested again and the count taken only
  // afterwards.
  if (update != nullptr && update->GetSafeHwnd() != nullptr)
    update->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  if (!IsMenu(menu)) return FALSE;
  const int count = GetMenuItemCount(menu);
  // Rounds items per row count to the nearest whole number, at least 1: 10 items over 4 rows give
  // 3, and 9 items give 2.
  if (m_bPaletteMode)
    m_nPaletteColumns = std::max(1, static_cast<int>(static_cast<double>(count) / m_nPaletteRows + 0.5));
  bool previousSeparator = false;
  int inColumn = 0;
  for (int i = 0; i < count; ++i) {
    char text[512] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_DATA;
    if (!GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) {
      // Drops separators at either end of the menu, in palette mode and after another separator.
      // The flag is reset only by an item that is shown, so a separator, a hidden item and a
      // second separator leave a single line.
      if (!previousSeparator && i != 0 && i != count - 1 && !m_bPaletteMode) {
        InsertSeparator();
        previousSeparator = true;
      }
      continue;
    }
    // Submenus get the id -1 the rest of the bar tests for, so the lookups for rare use and images
    // also see -1 for them.
    const UINT id = info.hSubMenu != nullptr ? static_cast<UINT>(-1) : info.wID;
    if (m_bTrackMode || showAllCommands || IsShowAllCommands() || !IsCommandRarelyUsed(id)) {
      const int image = afxCommandManager->GetCmdImage(id, FALSE);
      int at;
      if (m_bPaletteMode) {
        CMFCToolBarButton button(id, image, text);
        // With a value of 3, the inserted items 3, 6, 9 and so on carry a break, and Layout starts
        // a new column at each.
        if (inColumn > 0 && inColumn % m_nPaletteColumns == 0) button.m_nStyle |= TBBS_BREAK;
        at = InsertButton(button);
        ++inColumn;
      } else {
        // A temporary that reads the whole submenu tree; InsertButton then makes a deep copy of it
        // for the bar.
        CMFCToolBarMenuButton button(id, info.hSubMenu, image, text);
        at = InsertButton(button);
      }
      // Data and state go on the inserted copy, the object the bar keeps. A user tool command
      // stays enabled even when the menu has it greyed.
      if (CMFCToolBarButton* inserted = GetButton(at)) {
        inserted->m_dwdItemData = info.dwItemData;
        const bool userTool = afxUserToolsManager != nullptr && afxUserToolsManager->IsUserToolCmd(id);
        if ((info.fState & MFS_GRAYED) && !userTool) inserted->m_nStyle |= TBBS_DISABLED;
        if (info.fState & MFS_CHECKED) inserted->m_nStyle |= TBBS_CHECKED;
        if (info.fType & MFT_MENUBREAK) inserted->m_nStyle |= TBBS_BREAK;
      }
      previousSeparator = false;
    } else if (IsCommandPermitted(id)) {
      // Makes CalcSize add the row that shows all commands. The mnemonic is kept so that the key
      // still runs the hidden command; if two hidden items share a letter, the later one wins.
      m_bAreAllCommandsShown = FALSE;
      if (const UINT mnemonic = MenuMnemonic(text)) m_HiddenItemsAccel[mnemonic] = id;
    }
  }
  m_uiDefaultMenuCmdId = GetMenuDefaultItem(menu, FALSE, 0);
  // In this member 0 stands for no default, in place of the -1 the menu function answers.
  if (m_uiDefaultMenuCmdId == static_cast<UINT>(-1)) m_uiDefaultMenuCmdId = 0;
  return TRUE;
}

// Lays out the buttons and answers the size they need, at least 40 by 8. When commands are hidden,
// a row of 14 pixels is added below the items; otherwise its rectangle is empty, which the paint
// and click code read as no such row.
CSize CMFCPopupMenuBar::CalcSize() {
  Layout();
  int width = 0, height = 0;
  for (CMFCToolBarButton* b : m_Buttons) {
    width = std::max(width, static_cast<int>(b->Rect().right));
    height = std::max(height, static_cast<int>(b->Rect().bottom));
  }
  if (!m_bAreAllCommandsShown) {
    width = std::max(width, 40);
    m_rectShowAll = CRect(0, height, width, height + kMenuShowAllHeight);
    height += kMenuShowAllHeight;
  } else {
    m_rectShowAll = CRect();
  }
  return CSize(std::max(width, 40), std::max(height, 8));
}

void CMFCPopupMenuBar::Layout() {
  CDC* dc = GetSafeHwnd() != nullptr ? GetDC() : nullptr;
  TEXTMETRIC tm{};
  if (dc != nullptr) dc->GetTextMetrics(&tm);
  const SIZE image = m_bLocked ? m_sizeLockedImage : m_sizeMenuImage;
  // A row fits the text and the image with 6 pixels to spare and is at least 20 high: text of 13
  // and an image of 16 give 22. Without a window there is no context, the text height is 0 and the
  // other two decide.
  const int rowHeight = std::max({static_cast<int>(tm.tmHeight) + 6, static_cast<int>(image.cy) + 6, 20});
  const int iconColumn = std::max(rowHeight, static_cast<int>(image.cx) + 6);
  // Columns: a break starts a new one; each column is as wide as its widest item.
  std::vector<std::vector<CMFCToolBarButton*>> columns(1);
  for (CMFCToolBarButton* b : m_Buttons) {
    // A break on the first item is ignored, since it would leave an empty column in front.
    if ((b->m_nStyle & TBBS_BREAK) && !columns.back().empty()) columns.emplace_back();
    columns.back().push_back(b);
  }
  int x = 0;
  for (auto& column : columns) {
    int width = iconColumn + 40;
    int y = 0;
    for (CMFCToolBarButton* b : column) {
      if (!b->IsSeparator() && dc != nullptr) {
        const int label = dc->GetTextExtent(MenuLabel(b->m_strText)).cx;
        const std::string accel = MenuAccelText(b->m_strText);
        const int accelWidth = accel.empty() ? 0 : kMenuAccelGap + dc->GetTextExtent(accel).cx;
        // For an icon column of 22, a label of 50 and a shortcut of 30, this is 22 + 8 + 50 + (24
        // + 30) + 16 = 150. The arrow's room is counted for every item, so labels and shortcuts
        // end at one line.
        width = std::max(width, iconColumn + kMenuTextGap + label + accelWidth + kMenuArrowWidth);
      }
      const int h = b->IsSeparator() ? kMenuSeparatorHeight : rowHeight;
      b->SetRect(CRect(x, y, x, y + h));
      y += h;
    }
    // A second pass, because the width is known only after every item of the column was measured.
    // It stretches separators too, so the pointer finds a row across the whole column.
    for (CMFCToolBarButton* b : column) b->SetRect(CRect(x, b->Rect().top, x + width, b->Rect().bottom));
    x += width;
  }
  m_iMaxWidth = x;
  if (dc != nullptr) ReleaseDC(dc);
}

// Repaints only on a change, so setting the same index again costs nothing. The index is not
// checked here; -1 means no highlight.
void CMFCPopupMenuBar::SetHighlighted(int index) {
  if (index == m_iHighlighted) return;
  m_iHighlighted = index;
  if (GetSafeHwnd() != nullptr) Invalidate();
}

// Moves by one and wraps: with 5 items, down from 4 goes to 0 and up from 0 goes to 4. Without a
// highlight it starts at the first or the last item. The loop makes at most one round, so a bar
// holding only separators is left as it is. Disabled items can be highlighted.
void CMFCPopupMenuBar::MoveHighlight(int step) {
  const int count = GetCount();
  if (count == 0) return;
  int at = m_iHighlighted;
  for (int n = 0; n < count; ++n) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (!m_Buttons[static_cast<size_t>(at)]->IsSeparator()) {
      SetHighlighted(at);
      return;
    }
  }
}

// Opens the submenu of a popup item, or sends the command of any other. TRUE also when the submenu
// is open already, so a repeated call does no harm. Separators, disabled items and bad indexes
// give FALSE.
BOOL CMFCPopupMenuBar::ChooseItem(int index) {
  CMFCToolBarButton* button = GetButton(index);
  if (button == nullptr || button->IsSeparator()) return FALSE;
  CMFCToolBarMenuButton* menuButton = button->AsMenuButton();
  if (menuButton != nullptr && menuButton->m_nID == static_cast<UINT>(-1)) {
    if (button->m_nStyle & TBBS_DISABLED) return FALSE;
    if (menuButton->GetPopupMenu() != nullptr) return TRUE;
    return menuButton->OpenPopupMenu(this);
  }
  return OnSendCommand(button);
}

BOOL CMFCPopupMenuBar::OnSendCommand(const CMFCToolBarButton* button) {
  if (button == nullptr || (button->m_nStyle & TBBS_DISABLED) || button->m_nID == static_cast<UINT>(-1)) return FALSE;
  // OnClick is not const, hence the cast; such a button decides for itself what happens, and the
  // menus are not closed here.
  if (button->HasOwnClickLogic()) return const_cast<CMFCToolBarButton*>(button)->OnClick(this, FALSE);
  InvokeMenuCommand(button->m_nID, button);
  return TRUE;
}

// Counts the command, posts it to the message window and closes all the popups. Id 0 only closes
// them. The button is null for a hidden item, which has none, and the last index then stays -1.
void CMFCPopupMenuBar::InvokeMenuCommand(UINT id, const CMFCToolBarButton* button) {
  CMFCPopupMenu* parent = m_pParentMenu;
  if (id != 0) {
    m_UsageCount.AddCmd(id);
    CWnd* target = parent != nullptr ? parent->GetMessageWnd() : nullptr;
    if (target != nullptr && target->GetSafeHwnd() != nullptr) {
      // Ids from 0xF000 up to, but not including, 0xF1F0 go out as system commands. Both kinds are
      // posted, so the target handles them after the popups below are gone.
      if (id >= 0xF000 && id < 0xF1F0)
        target->PostMessage(WM_SYSCOMMAND, id, 0);
      else
        target->PostMessage(WM_COMMAND, id, 0);
    }
  }
  m_iLastCommandIndex = -1;
  for (int i = 0; button != nullptr && i < GetCount(); ++i)
    if (m_Buttons[static_cast<size_t>(i)] == button) m_iLastCommandIndex = i;
  m_bInCommand = FALSE;
  // The whole chain of popups closes (this bar goes with its own).
  if (CMFCPopupMenu* root = RootPopupOf(parent)) root->DestroyWindow();
}

void CMFCPopupMenuBar::RestoreDelayedSubMenu() {
  // Submenus open at once here: nothing waits to be restored.
}

BOOL CMFCPopupMenuBar::DestroyWindow() { return CWnd::DestroyWindow(); }

// Draws from the rectangles Layout left, so CalcSize must have run since the buttons last changed.
void CMFCPopupMenuBar::PaintItems(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const SIZE image = m_bLocked ? m_sizeLockedImage : m_sizeMenuImage;
  // A locked bar without locked images of its own draws from the shared set.
  const CMFCToolBarImages& images = m_bLocked && m_ImagesLocked.IsValid() ? m_ImagesLocked : m_Images;
  dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < GetCount(); ++i) {
    CMFCToolBarButton* b = m_Buttons[static_cast<size_t>(i)];
    const CRect r = b->Rect();
    // The same sum as in Layout. Separators are lower than rows, so for them the image width
    // usually decides: 16 + 6 = 22.
    const int iconColumn = std::max(r.Height(), static_cast<int>(image.cx) + 6);
    dc.FillSolidRect(r.left, r.top, iconColumn, r.Height(), GetSysColor(COLOR_BTNFACE));
    if (b->IsSeparator()) {
      const int y = r.top + r.Height() / 2;
      dc.FillSolidRect(r.left + iconColumn + 2, y, r.Width() - iconColumn - 4, 1, GetSysColor(COLOR_BTNSHADOW));
      continue;
    }
    const bool disabled = (b->m_nStyle & TBBS_DISABLED) != 0;
    const bool checked = (b->m_nStyle & TBBS_CHECKED) != 0;
    // Drawn before the image and the text so that both lie on top of it.
    if (i == m_iHighlighted) {
      CRect h = r;
      h.DeflateRect(1, 1);
      dc.FillSolidRect(&h, GetSysColor(COLOR_HIGHLIGHT));
    }
    const int imageIndex = b->GetImage();
    const int ix = r.left + (iconColumn - image.cx) / 2, iy = r.top + (r.Height() - image.cy) / 2;
    if (imageIndex >= 0 && images.IsValid()) {
      // With an image, the check shows as a sunken frame around it; the drawn mark below serves
      // items without one.
      if (checked)
        dc.Draw3dRect(CRect(ix - 2, iy - 2, ix + image.cx + 2, iy + image.cy + 2), GetSysColor(COLOR_BTNSHADOW),
                      GetSysColor(COLOR_BTNHIGHLIGHT));
      images.Draw(&dc, ix, iy, imageIndex, disabled);
    } else if (checked) {
      // A check mark in the image column.
      const COLORREF mark = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT);
      // Two strokes, each drawn twice one pixel apart for thickness: three pixels down to the
      // right, then six up to the right.
      const int cx = r.left + iconColumn / 2, cy = r.top + r.Height() / 2;
      for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) dc.SetPixel(cx - 4 + k, cy - 1 + k + t, mark);
        for (int k = 0; k < 6; ++k) dc.SetPixel(cx - 1 + k, cy + 1 - k + t, mark);
      }
    }
    COLORREF textColour = GetSysColor(i == m_iHighlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    // Comes after the highlight colour so that a disabled item stays grey even when highlighted.
    if (disabled) textColour = GetSysColor(COLOR_GRAYTEXT);
    dc.SetTextColor(textColour);
    CRect text(r.left + iconColumn + kMenuTextGap, r.top, r.right - kMenuArrowWidth, r.bottom);
    // The '&' is left in, because DrawText turns it into the underline of the mnemonic. Layout
    // measures the label without it.
    dc.DrawText(b->m_strText.substr(0, b->m_strText.find('\t')), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const std::string accel = MenuAccelText(b->m_strText);
    // Uses the same rectangle as the label, aligned right; the gap Layout added to the width keeps
    // the two apart.
    if (!accel.empty()) dc.DrawText(accel, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    CMFCToolBarMenuButton* menuButton = b->AsMenuButton();
    if (menuButton != nullptr && menuButton->m_nID == static_cast<UINT>(-1)) {
      // The submenu arrow.
      const int ax = r.right - kMenuArrowWidth / 2 - 2, ay = r.top + r.Height() / 2;
      // Four columns of 7, 5, 3 and 1 pixels make a triangle pointing right.
      for (int k = 0; k < 4; ++k) dc.FillSolidRect(ax - 2 + k, ay - 3 + k, 1, 7 - 2 * k, textColour);
    }
  }
  if (!m_rectShowAll.IsRectEmpty()) {
    // The "show all commands" row: a double chevron.
    dc.FillSolidRect(&m_rectShowAll, GetSysColor(COLOR_BTNFACE));
    const int cx = m_rectShowAll.left + m_rectShowAll.Width() / 2, cy = m_rectShowAll.top + 4;
    for (int row = 0; row < 2; ++row)
      for (int k = 0; k < 3; ++k) {
        dc.SetPixel(cx - k, cy + row * 4 + k, GetSysColor(COLOR_WINDOWTEXT));
        dc.SetPixel(cx + k, cy + row * 4 + k, GetSysColor(COLOR_WINDOWTEXT));
      }
  }
}

// Used for mouse releases, Return and mnemonic keys. The posted index is looked up again when the
// message arrives, so an index that has gone out of range by then is refused.
void CMFCPopupMenuBar::Choose(int index) {
  // A submenu opens at once; a command waits until the input event is over.
  CMFCToolBarButton* button = GetButton(index);
  CMFCToolBarMenuButton* menuButton = button != nullptr ? button->AsMenuButton() : nullptr;
  if (menuButton != nullptr && menuButton->m_nID == static_cast<UINT>(-1))
    ChooseItem(index);
  else if (button != nullptr)
    PostMessage(kMenuBarChooseMessage, static_cast<WPARAM>(index), 0);
}

LRESULT CMFCPopupMenuBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The halves are read as signed, since a captured mouse can report positions left of or above
  // the bar. The point means something only for the mouse messages.
  const CPoint point(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
  switch (message) {
    case WM_PAINT: {
      CPaintDC dc(this);
      PaintItems(dc);
      return 0;
    }
    case WM_ERASEBKGND:
      // PaintItems fills the whole client area, so erasing first would only flicker.
      return 1;
    case WM_MOUSEMOVE: {
      const int hit = HitTest(point);
      // Between items, on a separator or on the item already highlighted nothing changes, so an
      // open submenu stays open while the pointer crosses to it.
      if (hit < 0 || m_Buttons[static_cast<size_t>(hit)]->IsSeparator() || hit == m_iHighlighted) return 0;
      SetHighlighted(hit);
      // The pointer on an item opens its submenu and closes the one another item opened.
      for (int i = 0; i < GetCount(); ++i) {
        CMFCToolBarMenuButton* other = m_Buttons[static_cast<size_t>(i)]->AsMenuButton();
        if (i != hit && other != nullptr && other->GetPopupMenu() != nullptr) other->GetPopupMenu()->DestroyWindow();
      }
      CMFCToolBarMenuButton* item = m_Buttons[static_cast<size_t>(hit)]->AsMenuButton();
      if (item != nullptr && item->m_nID == static_cast<UINT>(-1)) ChooseItem(hit);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      CRect client;
      GetClientRect(&client);
      // A press inside does nothing yet; the choice is made when the button is released.
      if (client.PtInRect(point)) return 0;
      if (m_bTrackMode) {
        // The tracking loop of the context menu manager sees it in the queue, as it would see
        // the captured click on the host platform.
        PostMessage(message, wParam, lParam);
        return 0;
      }
      // A click outside closes the menus.
      if (CMFCPopupMenu* root = RootPopupOf(m_pParentMenu)) root->DestroyWindow();
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      // Tested before the items and left at once, because ShowAllCommands rebuilds the bar and
      // deletes the present buttons.
      if (!m_rectShowAll.IsRectEmpty() && m_rectShowAll.PtInRect(point)) {
        if (m_pParentMenu != nullptr) m_pParentMenu->ShowAllCommands();
        return 0;
      }
      const int hit = HitTest(point);
      if (hit >= 0) Choose(hit);
      return 0;
    }
    case kMenuBarChooseMessage:
      // With lParam 1 the wParam is a command id, since a hidden item has no button; otherwise it
      // is the index Choose posted.
      if (lParam == 1)
        InvokeMenuCommand(static_cast<UINT>(wParam), nullptr);
      else
        ChooseItem(static_cast<int>(wParam));
      return 0;
    case WM_KEYDOWN: {
      switch (wParam) {
        case VK_DOWN:
          MoveHighlight(1);
          break;
        case VK_UP:
          MoveHighlight(-1);
          break;
        case VK_RIGHT:
          if (CMFCToolBarButton* b = GetButton(m_iHighlighted))
            if (CMFCToolBarMenuButton* mb = b->AsMenuButton(); mb != nullptr && mb->m_nID == static_cast<UINT>(-1)) {
              // Opens the submenu if needed, then moves its highlight down by one, which in a
              // newly opened submenu lands on its first item that is not a separator.
              if (mb->GetPopupMenu() == nullptr) ChooseItem(m_iHighlighted);
              if (CMFCPopupMenu* sub = mb->GetPopupMenu()) sub->GetMenuBar()->MoveHighlight(1);
            }
          break;
        case VK_LEFT:
          // Closes only a submenu; the first popup ignores the key. The close is posted so that
          // this handler is finished before the window goes.
          if (m_pParentMenu != nullptr && m_pParentMenu->GetParentPopupMenu() != nullptr)
            m_pParentMenu->PostMessage(WM_CLOSE);
          break;
        case VK_RETURN:
          if (m_iHighlighted >= 0) Choose(m_iHighlighted);
          break;
        case VK_ESCAPE:
          // Closes this level and its open submenus; a parent popup stays.
          if (m_pParentMenu != nullptr) m_pParentMenu->PostMessage(WM_CLOSE);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_CHAR: {
      // Upper-cased to match what MenuMnemonic answers. Visible items are searched first and the
      // first match wins; hidden items come after them.
      const UINT c = static_cast<UINT>(std::toupper(static_cast<int>(wParam & 0xFF)));
      for (int i = 0; i < GetCount(); ++i)
        if (!m_Buttons[static_cast<size_t>(i)]->IsSeparator() &&
            MenuMnemonic(m_Buttons[static_cast<size_t>(i)]->m_strText) == c) {
          Choose(i);
          return 0;
        }
      const auto hidden = m_HiddenItemsAccel.find(c);
      if (hidden != m_HiddenItemsAccel.end()) PostMessage(kMenuBarChooseMessage, hidden->second, 1);
      return 0;
    }
    default:
      return CMFCToolBar::WindowProc(message, wParam, lParam);
  }
}

// ---- The popup menu ----

IMPLEMENT_DYNCREATE(CMFCPopupMenu, CCmdTarget)

CMFCPopupMenu* CMFCPopupMenu::m_pActivePopupMenu = nullptr;
BOOL CMFCPopupMenu::m_bForceShadow = FALSE;
// Each popup takes this depth over when it is created, so a new value reaches only menus opened
// later.
int CMFCPopupMenu::m_nShadowDepth = 4;

BEGIN_MESSAGE_MAP(CMFCPopupMenu, CWnd)
ON_WM_DESTROY()
ON_WM_PAINT()
END_MESSAGE_MAP()

CMFCPopupMenu::CMFCPopupMenu() = default;

// Destroys the menu only when m_bOwnsMenu was set, as OpenPopupMenu does; otherwise the handle
// stays with whoever passed it in.
CMFCPopupMenu::~CMFCPopupMenu() {
  FreeShadow();
  if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
  if (m_bOwnsMenu && m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
}

// Makes the window, fills its bar, sizes it and shows it, in that order. FALSE for a bad menu or a
// failed window, and the caller then still has to delete the object.
BOOL CMFCPopupMenu::Create(CWnd* parent, int x, int y, HMENU menu, BOOL locked, BOOL ownMessage) {
  (void)locked;
  if (menu == nullptr || !IsMenu(menu)) return FALSE;
  m_hMenu = menu;
  // A message window set earlier, as for submenus, is kept. Otherwise it is the given parent when
  // ownMessage is set, or the top-level window above that parent.
  if (m_pMessageWnd == nullptr) {
    if (ownMessage || parent == nullptr) {
      m_pMessageWnd = parent;
    } else {
      HWND top = TopLevelOf(parent->GetSafeHwnd());
      m_pMessageWnd = top != nullptr ? CWnd::FromHandle(top) : parent;
    }
  }
  m_ptLocation = CPoint(x, y);
  m_iShadowSize = m_nShadowDepth;
  // Taken before the window exists, so that OnDestroy can give the focus back to where it was.
  m_hwndFocusBefore = ::GetFocus();
  if (!CreateEx(0, nullptr, "", WS_POPUP, x, y, 1, 1, parent != nullptr ? parent->GetSafeHwnd() : nullptr, 0))
    return FALSE;
  // Only the first popup of a chain is the active menu; submenus hang below it and close with it.
  if (m_pParentPopup == nullptr) m_pActivePopupMenu = this;
  GetMenuBar()->Create(this);
  // Needs the bar's window and the message window in place, since it notifies the owner. Resize
  // follows because the size depends on the imported items, and the window is shown last, without
  // activation.
  GetMenuBar()->ImportFromMenu(menu, m_bShowAllCommands);
  Resize();
  ShowWindow(SW_SHOWNA);
  return TRUE;
}

// Adds one pixel of frame on each side and the shadow on the right and bottom: a bar of 100 by 60
// with a shadow of 4 gives 106 by 66. Aligned right at 300, the window starts at 194. The shadow
// bitmaps fit the old size only, so they are dropped.
void CMFCPopupMenu::Resize() {
  const CSize size = GetMenuBar()->CalcSize();
  const int width = size.cx + 2 + m_iShadowSize, height = size.cy + 2 + m_iShadowSize;
  const int x = m_bRightAlign ? m_ptLocation.x - width : m_ptLocation.x;
  SetWindowPos(nullptr, x, m_ptLocation.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  GetMenuBar()->SetWindowPos(nullptr, 1, 1, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  FreeShadow();
  Invalidate();
}

// The flag is set first because ImportFromMenu also asks the popup for it. The import replaces all
// buttons, so pointers to the old ones end here.
void CMFCPopupMenu::ShowAllCommands() {
  m_bShowAllCommands = TRUE;
  if (m_hMenu != nullptr && IsMenu(m_hMenu)) GetMenuBar()->ImportFromMenu(m_hMenu, TRUE);
  Resize();
}

BOOL CMFCPopupMenu::DestroyWindow() { return CWnd::DestroyWindow(); }

void CMFCPopupMenu::UpdateShadow(RECT*) {
  FreeShadow();
  Invalidate();
}

void CMFCPopupMenu::OnDestroy() {
  // Open submenus go first; the item that opened this one forgets it.
  for (int i = 0; i < GetMenuBar()->GetCount(); ++i)
    if (CMFCToolBarMenuButton* b = GetMenuBar()->GetButton(i)->AsMenuButton();
        b != nullptr && b->m_pPopupMenu != nullptr) {
      CMFCPopupMenu* sub = b->m_pPopupMenu;
      // Both links are cut before the window is destroyed, so the submenu's own OnDestroy does not
      // reach back into this button.
      b->m_pPopupMenu = nullptr;
      sub->m_pParentBtn = nullptr;
      sub->DestroyWindow();
    }
  if (m_pParentBtn != nullptr) {
    // Lets the item open its submenu again, since OpenPopupMenu refuses while this pointer is set.
    m_pParentBtn->m_pPopupMenu = nullptr;
    m_pParentBtn = nullptr;
  }
  if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
  // The window that had the focus may be gone by now, so it is tested before the focus returns to
  // it.
  if (m_hwndFocusBefore != nullptr && IsWindow(m_hwndFocusBefore) && ::GetFocus() != m_hwndFocusBefore)
    ::SetFocus(m_hwndFocusBefore);
  // The second test matters when the bar has no window: its null handle would equal the null that
  // GetCapture answers when nothing is captured.
  if (::GetCapture() == GetMenuBar()->GetSafeHwnd() && GetMenuBar()->GetSafeHwnd() != nullptr) ::ReleaseCapture();
  CWnd::OnDestroy();
}

void CMFCPopupMenu::SaveShadow() {
  // The right bitmap doubles as the sign that the strips exist; FreeShadow resets it and the next
  // paint makes new ones. The heights and widths below are at least 1, so an empty client area
  // still yields bitmaps.
  if (m_iShadowSize <= 0 || m_bmpShadowRight != nullptr) return;
  CRect client;
  GetClientRect(&client);
  HDC screen = ::GetDC(GetSafeHwnd());
  m_bmpShadowRight = CreateCompatibleBitmap(screen, m_iShadowSize, std::max(1, client.Height()));
  m_bmpShadowBottom = CreateCompatibleBitmap(screen, std::max(1, client.Width()), m_iShadowSize);
  // What lies under the strips: the owner's face (the desktop is not read here).
  HDC memory = CreateCompatibleDC(screen);
  for (HBITMAP bitmap : {m_bmpShadowRight, m_bmpShadowBottom}) {
    // The former bitmap is put back after each fill, since a bitmap still selected into a context
    // cannot be deleted.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    CDC* dc = CDC::FromHandle(memory);
    dc->FillSolidRect(0, 0, std::max(static_cast<int>(client.Width()), m_iShadowSize),
                      std::max(static_cast<int>(client.Height()), m_iShadowSize), GetSysColor(COLOR_BTNFACE));
    ::SelectObject(memory, old);
  }
  DeleteDC(memory);
  ::ReleaseDC(GetSafeHwnd(), screen);
}

void CMFCPopupMenu::FreeShadow() {
  if (m_bmpShadowRight != nullptr) ::DeleteObject(m_bmpShadowRight);
  if (m_bmpShadowBottom != nullptr) ::DeleteObject(m_bmpShadowBottom);
  m_bmpShadowRight = m_bmpShadowBottom = nullptr;
}

// Puts the background strips down first and the grey over them, making the strips on demand.
void CMFCPopupMenu::DrawShadow(CDC& dc) {
  if (m_iShadowSize <= 0) return;
  SaveShadow();
  CRect client;
  GetClientRect(&client);
  const int d = m_iShadowSize;
  // The saved background, then the shadow over it, starting `d` pixels in from the corner.
  HDC memory = CreateCompatibleDC(dc.GetSafeHdc());
  HGDIOBJ old = ::SelectObject(memory, m_bmpShadowRight);
  ::BitBlt(dc.GetSafeHdc(), client.right - d, 0, d, client.Height(), memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, m_bmpShadowBottom);
  ::BitBlt(dc.GetSafeHdc(), 0, client.bottom - d, client.Width(), d, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  DeleteDC(memory);
  const COLORREF shade = RGB(128, 128, 128);
  // For a window of 106 by 66 and a depth of 4, the right bar starts at (102, 4) and the bottom
  // one at (4, 62). The corners left uncovered show the background, which makes the shadow look
  // shifted.
  dc.FillSolidRect(client.right - d, d, d, client.Height() - d, shade);
  dc.FillSolidRect(d, client.bottom - d, client.Width() - d, d, shade);
}

void CMFCPopupMenu::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Leaves out the shadow strips. The bar is a child window placed one pixel in, so inside the
  // shadow only the border stays visible.
  const CRect frame(0, 0, client.right - m_iShadowSize, client.bottom - m_iShadowSize);
  dc.FillSolidRect(&frame, GetSysColor(COLOR_WINDOW));
  dc.Draw3dRect(&frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
  DrawShadow(dc);
}

LRESULT CMFCPopupMenu::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // OnPaint covers the client area itself, so the background is not erased first.
  if (message == WM_ERASEBKGND) return 1;
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- The context menu manager and the application ----

CMFCPopupMenu* CContextMenuManager::ShowPopupMenu(HMENU menu, int x, int y, CWnd* wnd, BOOL ownMessage,
                                                  BOOL rightAlign) {
  // Opens a context menu and answers its popup, or null when there is no menu or the window cannot
  // be made.
  if (menu == nullptr) return nullptr;
  auto* popup = new CMFCPopupMenu;
  // Set before Create, which places the window through Resize.
  popup->SetRightAlign(rightAlign);
  // Sent, so the old menu has closed and returned the focus before Create records which window has
  // it and makes the new popup the active one.
  if (CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu()) active->SendMessage(WM_CLOSE);
  if (!popup->Create(wnd, x, y, menu, FALSE, ownMessage)) {
    delete popup;
    return nullptr;
  }
  return popup;
}

CWinAppEx::~CWinAppEx() { delete m_pContextMenuManager; }

BOOL CWinAppEx::InitContextMenuManager() {
  // Made once; a repeated call keeps the existing manager, which the destructor deletes.
  if (m_pContextMenuManager == nullptr) m_pContextMenuManager = new CContextMenuManager;
  return TRUE;
}

// FALSE tells the message loop that no further idle work is wanted.
BOOL CWinAppEx::OnIdle(LONG) { return FALSE; }

// The address belongs to the calling thread's copy and is valid only while that thread runs.
AFX_MENU_THREAD_STATE* AfxGetMenuThreadState() { return &t_menuThreadState; }
