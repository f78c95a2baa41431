/*
 * Keeps menus, menu bars, system menus and accelerator tables as plain in-process records, and
 * passes what is chosen from them to windows as messages. A menu handle is a key into one shared
 * map, and nearly every menu function first resolves its handle there and then its item by
 * position or command. The map from windows to bars tells which windows to report to the bar
 * listener when a bar changes. A popup is run by asking the owner to prepare it, getting a command
 * from a scoped answer or the presenter, checking that command against the menu and then returning
 * or sending it. CMenu and CCmdUI are layers over the same functions, so state set through them is
 * what the plain calls read.
 */
#include "platform/ui/Menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/Wnd.h"

namespace {

// One entry of a menu. MakeItem fills it and leaves the id at 0 for popups and separators, so
// lookups by command have to test the kind bits as well as the id.
struct MenuItem {
  UINT flags = 0;  // MF_* state and kind bits
  UINT id = 0;
  // Set for a popup entry. Destroying the parent menu destroys this one too, while RemoveMenu only
  // drops the entry and leaves the submenu alive.
  HMENU popup = nullptr;
  std::string text;
  ULONG_PTR data = 0;  // MIIM_DATA
};

struct MenuData {
  bool popup = false;
  // The index in this vector is the item's position. Inserting or erasing invalidates the MenuItem
  // pointers that Locate returned.
  std::vector<MenuItem> items;
};

// The records sit behind unique_ptr so that their addresses stay put when the map rehashes: the
// address of a record is its handle.
std::unordered_map<HMENU, std::unique_ptr<MenuData>>& Menus() {
  static std::unordered_map<HMENU, std::unique_ptr<MenuData>> menus;
  return menus;
}

// The validity test for every handle: an unknown or destroyed menu gives null here and is not
// dereferenced.
MenuData* Find(HMENU menu) {
  auto& menus = Menus();
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
  auto data = std::make_unique<MenuData>();
  data->popup = popup;
  // Taken before the move in the next line, which leaves data empty.
  HMENU handle = data.get();
  Menus().emplace(handle, std::move(data));
  return handle;
}

// The item a position or command names; a command is looked for in the submenus too.
MenuItem* Locate(HMENU menu, UINT item, UINT flags, MenuData** owner = nullptr, size_t* index = nullptr) {
  MenuData* data = Find(menu);
  if (data == nullptr) return nullptr;
  // MF_BYCOMMAND is zero, so a lookup is by command whenever this bit is absent. A position counts
  // only in the given menu and is not carried into submenus.
  if (flags & MF_BYPOSITION) {
    if (item >= data->items.size()) return nullptr;
    if (owner) *owner = data;
    if (index) *index = item;
    return &data->items[item];
  }
  // The menu's own items are tried before any submenu, so an id used on both levels resolves to
  // the outer one.
  for (size_t i = 0; i < data->items.size(); ++i) {
    MenuItem& m = data->items[i];
    if (!(m.flags & MF_POPUP) && !(m.flags & MF_SEPARATOR) && m.id == item) {
      if (owner) *owner = data;
      if (index) *index = i;
      return &m;
    }
  }
  // Depth first, in item order. The owner and index handed back are those of the submenu that
  // really holds the item, which InsertMenu and RemoveMenu depend on.
  for (MenuItem& m : data->items)
    if (m.popup != nullptr)
      if (MenuItem* found = Locate(m.popup, item, flags, owner, index)) return found;
  return nullptr;
}

// The state bits an item may store. Lookup bits such as MF_BYPOSITION are masked away and do not
// end up in an item's flags.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_DEFAULT |
                            MF_RADIOCHECK | MF_HELP;

// Builds an entry from the arguments of the append, insert and modify calls. With MF_POPUP the
// item argument is a menu handle, otherwise a command id. It fails for an unknown popup handle,
// and callers run it before they touch the menu, so a failed call leaves the items as they were.
bool MakeItem(UINT flags, UINT_PTR item, LPCSTR text, MenuItem& out) {
  out.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) {
    out.popup = reinterpret_cast<HMENU>(item);
    if (Find(out.popup) == nullptr) return false;
    Find(out.popup)->popup = true;
  } else if (!(flags & MF_SEPARATOR)) {
    out.id = static_cast<UINT>(item);
  }
  if (!(flags & MF_SEPARATOR) && text != nullptr) out.text = text;
  return true;
}

void DestroyTree(HMENU menu) {
  auto& menus = Menus();
  auto it = menus.find(menu);
  if (it == menus.end()) return;
  // The record is taken out of the map before the submenus are walked. The recursion erases from
  // the same map, and a menu met a second time is simply not found, which ends the walk.
  std::unique_ptr<MenuData> data = std::move(it->second);
  menus.erase(it);
  for (const MenuItem& m : data->items)
    if (m.popup != nullptr) DestroyTree(m.popup);
}

// Which menu is the bar of which window. The map does not own the menus; GetMenu drops an entry
// when it finds the window gone.
std::unordered_map<HWND, HMENU>& Bars() {
  static std::unordered_map<HWND, HMENU> bars;
  return bars;
}

platform::ui::PopupPresenter g_presenter = nullptr;
platform::ui::MenuBarChanged g_barListener = nullptr;
// The innermost live ScopedMenuAnswer of this thread, or null. While one is set, TrackPopupMenu
// takes its command from it and does not call the presenter.
thread_local platform::ui::ScopedMenuAnswer* t_menuAnswer = nullptr;
// The modifiers held, as last told by SetHeldModifiers on this thread; GetKeyState and
// TranslateAccelerator read them.
thread_local bool t_shift = false, t_control = false, t_alt = false;

// ---- menu resources (the original's layout) ----

struct Reader {
  const BYTE* p;
  size_t size;
  size_t pos = 0;
  // Reads a little-endian word: the bytes 34 12 give 0x1234. With fewer than two bytes left it
  // fails and does not move.
  bool Word(WORD& w) {
    if (pos + 2 > size) return false;
    w = static_cast<WORD>(p[pos] | (p[pos + 1] << 8));
    pos += 2;
    return true;
  }
  // Reads UTF-16 units up to a zero unit, which is consumed. If the data ends first it fails and
  // leaves the output unchanged.
  bool Text(std::string& text) {
    std::u16string t;
    for (WORD w = 0;;) {
      if (!Word(w)) return false;
      if (w == 0) break;
      t.push_back(static_cast<char16_t>(w));
    }
    text = platform::Utf16ToUtf8(t);
    return true;
  }
};

// Marks the last entry, both of one menu level and of an accelerator table.
constexpr WORD kResEnd = 0x80;

// Reads one menu level into the given menu, up to and including the entry with the end bit. On
// failure the menu may be partly filled, and the caller destroys it.
bool ReadItems(Reader& r, HMENU menu, int depth) {
  // Bounds the recursion on nested data: levels 0 to 16 are read, a deeper one fails the whole
  // load.
  if (depth > 16) return false;
  for (;;) {
    WORD flags = 0, id = 0;
    if (!r.Word(flags)) return false;
    const bool popup = flags & MF_POPUP;
    // A popup entry has no id word; its text follows the flags directly. Reading an id here would
    // shift everything after it.
    if (!popup && !r.Word(id)) return false;
    std::string text;
    if (!r.Text(text)) return false;
    // Keeps only state bits, so that the end bit and the popup bit of the resource do not reach
    // AppendMenu.
    const UINT state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP);
    if (popup) {
      HMENU sub = CreatePopupMenu();
      if (!ReadItems(r, sub, depth + 1)) {
        // The submenu is not attached to its parent yet, so destroying the parent would not reach
        // it.
        DestroyMenu(sub);
        return false;
      }
      // Attached only once its items are complete; from here on destroying the parent destroys it
      // too.
      AppendMenu(menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if (id == 0 && text.empty() && (flags & ~kResEnd) == 0) {
      // An entry counts as a separator when its id is 0, its text empty and no flag but the end
      // bit set. With a text, an id of 0 still makes an ordinary item.
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenu(menu, MF_STRING | state, id, text.c_str());
    }
    // Tested after a popup's own items were read, since the end bit belongs to this level and the
    // nested one has its own.
    if (flags & kResEnd) return true;
  }
}

}  // namespace

// The handle is the address of this object, and membership in Tables() tells whether a handle is
// still live.
struct HACCEL__ {
  std::vector<ACCEL> entries;
};

namespace {
std::unordered_set<HACCEL>& Tables() {
  static std::unordered_set<HACCEL> tables;
  return tables;
}
}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  if (Find(menu) == nullptr) return FALSE;
  // Windows that had this menu as their bar keep a null entry, so GetMenu answers null and not a
  // dead handle.
  for (auto& [hwnd, bar] : Bars())
    if (bar == menu) bar = nullptr;
  DestroyTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return Find(menu) != nullptr; }

HMENU LoadMenu(HINSTANCE module, LPCSTR name) {
  HRSRC found = FindResource(module, name, RT_MENU);
  if (found == nullptr) return nullptr;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  Reader r{data, static_cast<size_t>(SizeofResource(module, found))};
  WORD version = 0, header = 0;
  if (data == nullptr || !r.Word(version) || !r.Word(header) || version != 0) return nullptr;
  // The second word of the resource is the count of bytes to skip before the first item. A
  // resource that ends there loads as an empty menu.
  r.pos += header;
  HMENU menu = CreateMenu();
  if (r.pos >= r.size) return menu;
  if (!ReadItems(r, menu, 0)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
  MenuData* data = Find(menu);
  MenuItem m;
  if (data == nullptr || !MakeItem(flags, item, text, m)) return FALSE;
  data->items.push_back(std::move(m));
  // Only windows whose bar is this very menu are reported; an item added to a submenu tells the
  // listener nothing.
  if (g_barListener)
    for (const auto& [hwnd, bar] : Bars())
      if (bar == menu) g_barListener(hwnd);
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  MenuData* data = Find(menu);
  if (data == nullptr) return FALSE;
  size_t at = data->items.size();
  if (flags & MF_BYPOSITION) {
    // A position of -1 appends, and one past the end is cut to the end: position 10 in a menu of 3
    // items inserts at 3.
    if (position != static_cast<UINT>(-1)) at = std::min<size_t>(position, data->items.size());
  } else {
    MenuData* owner = nullptr;
    size_t index = 0;
    // By command the new item goes in front of the one found, in whichever submenu that is, so
    // both the target menu and the index are replaced.
    if (Locate(menu, position, MF_BYCOMMAND, &owner, &index) == nullptr) return FALSE;
    data = owner;
    at = index;
  }
  MenuItem m;
  if (!MakeItem(flags & ~MF_BYPOSITION, item, text, m)) return FALSE;
  data->items.insert(data->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(m));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  MenuItem* m = Locate(menu, position, flags);
  MenuItem replacement;
  if (m == nullptr || !MakeItem(flags & ~MF_BYPOSITION, item, text, replacement)) return FALSE;
  // The old submenu goes with the entry unless the same handle is given again. The entry is
  // replaced whole, so its flags come from this call and its item data returns to 0.
  if (m->popup != nullptr && m->popup != replacement.popup) DestroyTree(m->popup);
  *m = std::move(replacement);
  return TRUE;
}

// Takes the entry out but leaves its submenu alive, so the caller can put it elsewhere or destroy
// it. DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  MenuData* owner = nullptr;
  size_t index = 0;
  if (Locate(menu, position, flags, &owner, &index) == nullptr) return FALSE;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  MenuItem* m = Locate(menu, position, flags);
  if (m == nullptr) return FALSE;
  // Read before the removal, because erasing the entry invalidates m.
  HMENU popup = m->popup;
  RemoveMenu(menu, position, flags);
  if (popup != nullptr) DestroyTree(popup);
  return TRUE;
}

// Answers -1 for an unknown menu, which makes loops counting up to the result run zero times.
int GetMenuItemCount(HMENU menu) {
  MenuData* data = Find(menu);
  return data ? static_cast<int>(data->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuItem* m = position < 0 ? nullptr : Locate(menu, static_cast<UINT>(position), MF_BYPOSITION);
  if (m == nullptr || m->popup != nullptr) return static_cast<UINT>(-1);
  return m->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  MenuItem* m = position < 0 ? nullptr : Locate(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return m ? m->popup : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuItem* m = Locate(menu, item, flags);
  if (m == nullptr) return static_cast<UINT>(-1);
  if (m->popup != nullptr) {
    // A popup's count of items in the high byte, as the host platform answers.
    const int count = GetMenuItemCount(m->popup);
    // A grayed popup of 3 items gives 0x0311. Callers must test MF_POPUP before reading the higher
    // bits, since a count of 8 gives 0x0800, the value of MF_SEPARATOR.
    return (static_cast<UINT>(count) << 8) | (m->flags & 0xFF) | MF_POPUP;
  }
  return m->flags;
}

int GetMenuString(HMENU menu, UINT item, LPSTR text, int size, UINT flags) {
  MenuItem* m = Locate(menu, item, flags);
  if (m == nullptr) return 0;
  // Without a buffer the call only measures: the length in bytes, terminator not counted.
  // CMenu::GetMenuString uses this to size its string.
  if (text == nullptr || size <= 0) return static_cast<int>(m->text.size());
  // The size includes the terminator, so a buffer of 6 takes at most 5 bytes of text. The result
  // is the count really copied.
  const size_t n = platform::Utf8FitLength(m->text, static_cast<size_t>(size) - 1);
  std::memcpy(text, m->text.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
  MenuItem* m = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  // The caller must set cbSize to the exact structure size; then only the fields named in fMask
  // are filled.
  if (m == nullptr || info == nullptr || info->cbSize != sizeof(MENUITEMINFOA)) return FALSE;
  if (info->fMask & MIIM_ID) info->wID = m->popup != nullptr ? 0 : m->id;
  if (info->fMask & MIIM_STATE) info->fState = m->flags & (MFS_GRAYED | MF_CHECKED | MF_DEFAULT);
  if (info->fMask & MIIM_FTYPE)
    info->fType = m->flags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_RADIOCHECK);
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = m->popup;
  if (info->fMask & MIIM_DATA) info->dwItemData = m->data;
  if (info->fMask & MIIM_STRING) {
    if (info->dwTypeData != nullptr && info->cch > 0) {
      const size_t n = platform::Utf8FitLength(m->text, static_cast<size_t>(info->cch) - 1);
      std::memcpy(info->dwTypeData, m->text.data(), n);
      info->dwTypeData[n] = '\0';
    }
    // The full length is given even when the copy above was cut or no buffer was passed, so a
    // caller can measure first and fetch afterwards.
    info->cch = static_cast<UINT>(m->text.size());
  }
  return TRUE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  MenuItem* m = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (m == nullptr || info == nullptr || info->cbSize != sizeof(MENUITEMINFOA)) return FALSE;
  if (info->fMask & MIIM_DATA) m->data = info->dwItemData;
  if (info->fMask & MIIM_STATE)
    m->flags = (m->flags & ~(MFS_GRAYED | MF_CHECKED | MF_DEFAULT)) | (info->fState & (MFS_GRAYED | MF_CHECKED | MF_DEFAULT));
  if ((info->fMask & MIIM_ID) && m->popup == nullptr) m->id = info->wID;
  return TRUE;
}

// Looks only at this menu's own items, not into submenus. A default item that opens a popup has no
// command, so by command the answer is -1.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
  MenuData* data = Find(menu);
  if (data == nullptr) return static_cast<UINT>(-1);
  for (size_t i = 0; i < data->items.size(); ++i)
    if (data->items[i].flags & MF_DEFAULT)
      return byPosition ? static_cast<UINT>(i) : (data->items[i].popup != nullptr ? static_cast<UINT>(-1) : data->items[i].id);
  return static_cast<UINT>(-1);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  MenuData* data = Find(menu);
  if (data == nullptr) return FALSE;
  MenuItem* target = item == static_cast<UINT>(-1) ? nullptr : Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  // An item of -1 means no default. Any other item must exist, and this is checked before the old
  // mark is cleared, so a failed call changes nothing.
  if (item != static_cast<UINT>(-1) && target == nullptr) return FALSE;
  for (MenuItem& m : data->items) m.flags &= ~MF_DEFAULT;
  if (target != nullptr) target->flags |= MF_DEFAULT;
  return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  MenuItem* m = Locate(menu, item, check);
  if (m == nullptr) return static_cast<DWORD>(-1);
  const DWORD was = m->flags & MF_CHECKED;
  // The check argument carries the lookup bit and the new state together. The radio mark is
  // cleared too, so an item once set by CheckMenuRadioItem goes back to an ordinary check.
  m->flags = (m->flags & ~(MF_CHECKED | MF_RADIOCHECK)) | (check & MF_CHECKED);
  return was;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  MenuItem* m = Locate(menu, item, enable);
  if (m == nullptr) return -1;
  const UINT was = m->flags & (MF_GRAYED | MF_DISABLED);
  m->flags = (m->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  // The listener hears only of a real change, so setting the same state again, as repeated updates
  // do, costs no notification.
  if (g_barListener && was != (m->flags & (MF_GRAYED | MF_DISABLED)))
    for (const auto& [hwnd, bar] : Bars())
      if (bar == menu) g_barListener(hwnd);
  return static_cast<BOOL>(was);
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  MenuData* data = Find(menu);
  if (data == nullptr) return FALSE;
  bool found = false;
  for (size_t i = 0; i < data->items.size(); ++i) {
    MenuItem& m = data->items[i];
    // The range is inclusive and covers only this level. With ids 10 to 12 and 11 to check, 10 and
    // 12 lose their marks and 11 gets the radio mark. If the item to check is not in the range,
    // the marks are cleared all the same and the result is FALSE.
    const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : m.id;
    if (m.popup != nullptr || (m.flags & MF_SEPARATOR) || key < first || key > last) continue;
    m.flags &= ~(MF_CHECKED | MF_RADIOCHECK);
    if (key == check) {
      m.flags |= MF_CHECKED | MF_RADIOCHECK;
      found = true;
    }
  }
  return found;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (Find(menu) == nullptr || !IsWindow(owner)) return FALSE;
  // Sent before the choice is made, so the owner can fill the menu or set its states; the check of
  // the chosen command further down then sees those states.
  if (!(flags & TPM_NONOTIFY)) SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  UINT command = 0;
  if (t_menuAnswer != nullptr) command = t_menuAnswer->Answer(menu);
  else if (platform::HasDisplay() && g_presenter != nullptr) command = g_presenter(menu, x, y, owner);
  // Only a command the menu holds, enabled, is chosen.
  if (command != 0) {
    const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP))) command = 0;
  }
  // The caller gets the command itself, 0 if nothing was chosen, and no WM_COMMAND is sent.
  // Without this flag TRUE tells only that the menu was run.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  if (command != 0 && !(flags & TPM_NONOTIFY)) SendMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd) || (menu != nullptr && Find(menu) == nullptr)) return FALSE;
  // Taking the bar off or replacing it does not destroy the old menu; that stays with the caller.
  if (menu == nullptr) Bars().erase(hwnd);
  else Bars()[hwnd] = menu;
  if (g_barListener) g_barListener(hwnd);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  auto& bars = Bars();
  auto it = bars.find(hwnd);
  if (it == bars.end()) return nullptr;
  if (!IsWindow(hwnd)) {
    bars.erase(it);
    return nullptr;
  }
  return it->second;
}

namespace {
// System menus by window. GetSystemMenu creates them on demand and destroys them on revert or once
// their window is gone.
std::unordered_map<HWND, HMENU>& SystemMenus() {
  static std::unordered_map<HWND, HMENU> menus;
  return menus;
}
}  // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  auto& menus = SystemMenus();
  // The menus of windows that are gone go with them.
  for (auto it = menus.begin(); it != menus.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    DestroyMenu(it->second);
    // Going on from the iterator that erase returns keeps the walk valid.
    it = menus.erase(it);
  }
  if (!IsWindow(hwnd) || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
  auto it = menus.find(hwnd);
  // Reverting throws the window's own menu away and returns null; the next plain call makes a new
  // one.
  if (revert) {
    if (it != menus.end()) {
      DestroyMenu(it->second);
      menus.erase(it);
    }
    return nullptr;
  }
  if (it != menus.end()) return it->second;
  // The menu starts empty and holds only what the program adds, which is why OfferSystemMenu
  // declines when there are no items.
  return menus[hwnd] = CreatePopupMenu();
}

namespace platform::ui {

bool OfferSystemMenu(HWND hwnd, POINT at) {
  auto& menus = SystemMenus();
  auto it = menus.find(hwnd);
  if (it == menus.end() || !IsWindow(hwnd) || GetMenuItemCount(it->second) <= 0) return false;
  // TPM_RETURNCMD keeps TrackPopupMenu from sending WM_COMMAND, as a choice from this menu has to
  // arrive as WM_SYSCOMMAND.
  const UINT command = static_cast<UINT>(TrackPopupMenu(it->second, TPM_RETURNCMD, at.x, at.y, 0, hwnd, nullptr));
  if (command == 0) return false;
  SendMessage(hwnd, WM_SYSCOMMAND, command, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  return true;
}

bool ChooseSystemMenuCommand(HWND window, UINT command) {
  // Answers the menu in place of a user and must live until OfferSystemMenu has returned. A
  // command that is missing or disabled still counts as no choice, and the result is false.
  ScopedMenuAnswer answer(command);
  RECT r{};
  GetWindowRect(window, &r);
  return OfferSystemMenu(window, POINT{r.left + 1, r.top + 1});
}

}  // namespace platform::ui

// Hands the window to the bar listener. InsertMenu, ModifyMenu and RemoveMenu do not call the
// listener themselves, so this is how their changes to a bar can be announced.
BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  if (g_barListener) g_barListener(hwnd);
  return TRUE;
}

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name) {
  HRSRC found = FindResource(module, name, RT_ACCELERATOR);
  if (found == nullptr) return nullptr;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  Reader r{data, static_cast<size_t>(SizeofResource(module, found))};
  std::vector<ACCEL> entries;
  for (;;) {
    WORD flags = 0, key = 0, cmd = 0, pad = 0;
    if (data == nullptr || !r.Word(flags) || !r.Word(key) || !r.Word(cmd) || !r.Word(pad)) return nullptr;
    // Each entry is four words: flags, key, command and padding. The mask takes off the end bit,
    // so flags of 0x89 are stored as 0x09, FVIRTKEY with FCONTROL.
    entries.push_back({static_cast<BYTE>(flags & 0x7F), key, cmd});
    if (flags & kResEnd) break;
  }
  return CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (entries == nullptr || count <= 0) return nullptr;
  // The entries are copied, so the caller's array may go. The table lives until
  // DestroyAcceleratorTable.
  auto* table = new HACCEL__{std::vector<ACCEL>(entries, entries + count)};
  Tables().insert(table);
  return table;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  // Leaving the set comes first and proves the handle live, so destroying the same handle twice
  // returns FALSE and does not delete twice.
  if (Tables().erase(table) == 0) return FALSE;
  delete table;
  return TRUE;
}

int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count) {
  if (Tables().count(table) == 0) return 0;
  const int n = static_cast<int>(table->entries.size());
  // A null array asks only for the number of entries.
  if (entries == nullptr) return n;
  const int copied = std::min(n, count);
  std::copy_n(table->entries.begin(), std::max(copied, 0), entries);
  return copied;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (msg == nullptr || !IsWindow(hwnd) || Tables().count(table) == 0) return 0;
  const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool character = msg->message == WM_CHAR;
  if (!keyDown && !character) return 0;
  const BYTE held = static_cast<BYTE>((t_shift ? FSHIFT : 0) | (t_control ? FCONTROL : 0) | (t_alt ? FALT : 0));
  for (const ACCEL& a : table->entries) {
    if (a.fVirt & FVIRTKEY) {
      // The modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is held as
      // well.
      if (!keyDown || a.key != msg->wParam || (a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
    } else {
      // A character entry: the character, with Alt as its only modifier.
      if (!character || a.key != msg->wParam || ((a.fVirt & FALT) != 0) != t_alt) continue;
    }
    // The first matching entry wins. The 1 in the high word marks the command as coming from an
    // accelerator, where menus send 0, and the return value 1 tells the message loop that the
    // message is used up.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

SHORT GetKeyState(int virtualKey) {
  bool down = false;
  switch (virtualKey) {
    case static_cast<int>(VK_SHIFT): down = t_shift; break;
    case static_cast<int>(VK_CONTROL): down = t_control; break;
    case static_cast<int>(VK_MENU): down = t_alt; break;
    default: break;
  }
  // The high bit makes the SHORT negative, so callers may test for less than zero. Keys other than
  // the three modifiers are reported as up.
  return static_cast<SHORT>(down ? 0x8000 : 0);
}

namespace platform::ui {

// The state holds for the calling thread until the next call, so whoever sets a modifier must also
// clear it.
void SetHeldModifiers(bool shift, bool control, bool alt) {
  t_shift = shift;
  t_control = control;
  t_alt = alt;
}

ScopedMenuAnswer::ScopedMenuAnswer(UINT (*choose)(HMENU, void*), void* context)
    : m_choose(choose), m_context(context), m_previous(t_menuAnswer) {
  t_menuAnswer = this;
}

ScopedMenuAnswer::ScopedMenuAnswer(UINT command) : m_command(command), m_previous(t_menuAnswer) { t_menuAnswer = this; }

// Restores the answer that was in force before, so answers nest. They must end in reverse order on
// the thread that made them, as local objects do.
ScopedMenuAnswer::~ScopedMenuAnswer() { t_menuAnswer = m_previous; }

UINT ScopedMenuAnswer::Answer(HMENU menu) {
  ++m_calls;
  // A chooser function wins over the fixed command; each call is counted either way.
  return m_choose ? m_choose(menu, m_context) : m_command;
}

void SetPopupPresenter(PopupPresenter presenter) { g_presenter = presenter; }
void SetMenuBarListener(MenuBarChanged listener) { g_barListener = listener; }

}  // namespace platform::ui

// ---- CMenu ----

namespace {
// Wrappers that FromHandle gives out for menus it does not own; it does not mark them as owned,
// and the same live menu gets the same wrapper.
std::unordered_map<HMENU, std::unique_ptr<CMenu>>& TemporaryMenus() {
  static std::unordered_map<HMENU, std::unique_ptr<CMenu>> menus;
  return menus;
}
}  // namespace

CMenu::~CMenu() {
  if (m_owned && m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!IsMenu(menu)) return nullptr;
  auto& temporary = TemporaryMenus();
  for (auto it = temporary.begin(); it != temporary.end();) {
    // Wrappers of destroyed menus are dropped here, so a CMenu pointer from this function must not
    // be kept beyond the life of its menu.
    if (!IsMenu(it->first)) it = temporary.erase(it);
    else ++it;
  }
  auto& slot = temporary[menu];
  if (!slot) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = menu;
  }
  return slot.get();
}

BOOL CMenu::Attach(HMENU menu) {
  // An object that already holds a menu refuses another. After success the destructor destroys the
  // menu unless Detach gives it up first.
  if (m_hMenu != nullptr || !IsMenu(menu)) return FALSE;
  m_hMenu = menu;
  m_owned = true;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  m_owned = false;
  return menu;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

// Must stay out of line: the return address is used to find the module of the caller, whose
// resources hold the menu. Inlined, it would be the address of some outer caller.
__attribute__((noinline)) BOOL CMenu::LoadMenu(UINT id) {
  return LoadMenu(MAKEINTRESOURCE(id), platform::ModuleFromAddress(__builtin_return_address(0)));
}

BOOL CMenu::LoadMenu(LPCSTR name, HINSTANCE module) { return Attach(::LoadMenu(module, name)); }

BOOL CMenu::DestroyMenu() {
  // Detaching first leaves the object empty, so the destructor does not destroy the menu again.
  HMENU menu = Detach();
  return menu != nullptr && ::DestroyMenu(menu);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR item, LPCSTR text) { return ::AppendMenu(m_hMenu, flags, item, text); }
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  return ::InsertMenu(m_hMenu, position, flags, item, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
  return ::ModifyMenu(m_hMenu, position, flags, item, text);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
int CMenu::GetMenuString(UINT item, std::string& text, UINT flags) const {
  const int n = ::GetMenuString(m_hMenu, item, nullptr, 0, flags);
  // One byte more than the measured length, for the terminator the second call writes: a text of 5
  // bytes gets a buffer of 6 and is then cut back to 5. A missing item gives an empty text.
  text.assign(static_cast<size_t>(n) + 1, '\0');
  text.resize(static_cast<size_t>(::GetMenuString(m_hMenu, item, text.data(), n + 1, flags)));
  return static_cast<int>(text.size());
}
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
UINT CMenu::EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  return ::CheckMenuRadioItem(m_hMenu, first, last, check, flags);
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->GetSafeHwnd() : nullptr, rect);
}

// ---- CCmdUI over menus and other windows ----

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu != nullptr) {
    // When m_pSubMenu is set the menu item is left as it is, here and in SetCheck and SetText.
    if (m_pSubMenu == nullptr) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  } else if (m_pOther != nullptr) {
    m_pOther->EnableWindow(on);
  }
  // Tells DoUpdate that the state was decided, so it does not apply its own default.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu != nullptr) {
    if (m_pSubMenu == nullptr) m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther != nullptr) {
    // The value goes on unchanged, so 2 can reach a three-state button; a menu item knows only
    // checked or not.
    m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
  }
}

void CCmdUI::SetText(LPCSTR text) {
  if (m_pMenu != nullptr) {
    if (m_pSubMenu != nullptr) return;
    // ModifyMenu replaces all flags, so the present state is read and passed back. Without it a
    // new text would enable a grayed item and drop its check.
    const UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
  } else if (m_pOther != nullptr) {
    m_pOther->SetWindowText(text);
  }
}

namespace {

BOOL CallUpdateHandler(CCmdTarget* target, const AFX_MSGMAP_ENTRY* entry, void* extra) {
  auto* ui = static_cast<CCmdUI*>(extra);
  // Cleared before the call so that a set flag afterwards can come only from the handler. If it is
  // set, the entry counts as not handled and routing goes on to the next target.
  ui->m_bContinueRouting = FALSE;
  (target->*AfxHandlerAs<void (CCmdTarget::*)(CCmdUI*)>(entry->pfn))(ui);
  const BOOL routeOn = ui->m_bContinueRouting;
  ui->m_bContinueRouting = FALSE;
  return !routeOn;
}

// The variable exists for the side effect of its initializer, which installs the function above as
// the caller of update handlers.
const bool g_updateHandlerInstalled = (afxUpdateHandlerCall = &CallUpdateHandler, true);

}  // namespace

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (target == nullptr || m_nID == 0 || (m_nID & 0xF000) == 0xF000) return TRUE;  // separators, system commands
  m_bEnableChanged = FALSE;
  const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info;
    // With no update handler and no call to Enable, the item is enabled exactly when some target
    // handles the command. Passing the info structure makes OnCmdMsg look the handler up without
    // running it.
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, &info));
  }
  return handled;
}

namespace platform::ui {

namespace {

// The chain of popups from a menu down to the one that holds the command.
bool PopupPath(HMENU menu, UINT command, std::vector<std::pair<HMENU, int>>& path) {
  for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
    HMENU sub = ::GetSubMenu(menu, i);
    if (sub == nullptr) continue;
    // Each step records the popup and its position in its parent. A branch without the command is
    // popped again, so on success the path holds just the chain from the bar down.
    path.emplace_back(sub, i);
    for (int j = 0, n = GetMenuItemCount(sub); j < n; ++j)
      if (::GetSubMenu(sub, j) == nullptr && GetMenuItemID(sub, j) == command) return true;
    if (PopupPath(sub, command, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

bool ChooseMenuCommand(HWND frame, UINT command) {
  HMENU bar = GetMenu(frame);
  std::vector<std::pair<HMENU, int>> path;
  if (bar == nullptr || command == 0 || !PopupPath(bar, command, path)) return false;
  // Each popup on the way opens (and is updated) before the next.
  for (const auto& [popup, index] : path)
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), static_cast<LPARAM>(index));
  // Asked only after the popups were opened, because their handlers may enable, gray or remove the
  // command. The last popup on the path is the one that held it.
  const UINT state = GetMenuState(path.back().first, command, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return false;
  SendMessage(frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  return true;
}

}  // namespace platform::ui
