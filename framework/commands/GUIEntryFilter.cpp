/*
 * Keeps, in an XML file in the user's personal folder, which toolbar and menu items are shown and
 * with which texts, bitmaps and categories. An entry holds the component's own values beside
 * overrides. The enabled queries look an entry up by its unique name, create it when missing and
 * record that the item exists. A change that reaches the root node runs OnListModified, which
 * saves only while save-on-write is on, the list is writable and m_nHoldSave is 0. Opening the
 * list turns save-on-write off, and WorkspaceEvent switches it later.
 */
#include "framework/commands/GUIEntryFilter.h"

#include <sys/stat.h>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/com/Bstr.h"

namespace {

constexpr const char* kCreationDate = "Creation_Date";
constexpr const char* kDesktopSection = "Desktop";

BOOL DesktopFlag(const char* key) {
  std::string path;
  if (!ZEBGetIniFilePath(path) || path.empty()) return FALSE;
  Profile::CIniProfile ini(path.c_str());
  return ini.ReadFlag(kDesktopSection, key, FALSE) ? TRUE : FALSE;
}

// A text of the GUI object; empty when it has none.
template <class Get>
std::string ObjectText(Get get) {
  platform::Bstr text;
  if (FAILED(get(&text))) return {};
  return text.Utf8();
}

}  // namespace

// ---- CGUIEntryFilterEntry ----

const char* const CGUIEntryFilterEntry::kKeys[KeyCount_] = {
    m_cGUIEntryName,     m_cToobarKey,       m_cMenuEntryKey,        m_cTooltipKey,        m_cMenuTitleKey,
    m_cMessageStringKey, m_cAcceleratorKey,  m_cToolbarBitmap,       m_cToolbarCatKey,     m_cMenuCatKey,
    m_cOvrTooltipKey,    m_cOvrMenuTitleKey, m_cOvrMessageStringKey, m_cOvrToolbarBitmap,  m_cOvrAcceleratorKey,
    m_cOvrToolbarCatKey, m_cOvrMenuCatKey,   m_cToobarExistKey,      m_cMenuEntryExistKey, m_cEntryTypeKey,
};

CGUIEntryFilterEntry::CGUIEntryFilterEntry() : CXMLNode(m_cGUIEntryNode) {}

CGUIEntryFilterEntry::CGUIEntryFilterEntry(CXMLNode* parent, const char* uniqueName)
    : CXMLNode(parent, m_cGUIEntryNode, XMLNodeCreateOnly), m_strUniqueName(uniqueName ? uniqueName : "") {
  // The children must exist before the defaults below are written to them. A new entry shows both
  // items but marks neither as existing; GetEnabledItem does that when an item is asked for.
  BindChildren();
  Child(UniqueName_) = m_strUniqueName;
  EnableToolbarItem(TRUE);
  EnableMenuItem(TRUE);
  SetToolbarItemExists(FALSE);
  SetMenuItemExists(FALSE);
  OvrToolbarCat(kNoCategory);
  OvrMenuCat(kNoCategory);
}

CGUIEntryFilterEntry::CGUIEntryFilterEntry(CXMLNode* parent, const platform::XmlNode& node) : CXMLNode(parent, node) {
  // Children the file lacks are created, so entries with fewer keys can be used like new ones.
  BindChildren();
  m_strUniqueName = Child(UniqueName_).GetOwnText();
}

CGUIEntryFilterEntry::CGUIEntryFilterEntry(const CGUIEntryFilterEntry& other) : CXMLNode(other) { *this = other; }

CGUIEntryFilterEntry& CGUIEntryFilterEntry::operator=(const CGUIEntryFilterEntry& other) {
  // Without this test the clear below would destroy the very children about to be copied.
  if (this == &other) return *this;
  CXMLNode::operator=(other);
  m_children.clear();
  for (const auto& child : other.m_children) {
    m_children.push_back(std::make_unique<CXMLNode>(*child));
    // Names this entry as the copied child's root, as nothing else here ties the two together.
    m_children.back()->AssignNewRootNode(platform::XmlNode(), this);
  }
  m_strUniqueName = other.m_strUniqueName;
  m_ulMenuId = other.m_ulMenuId;
  return *this;
}

void CGUIEntryFilterEntry::BindChildren() {
  m_children.clear();
  for (const char* key : kKeys) m_children.push_back(std::make_unique<CXMLNode>(this, key, XMLNodeSelectOrCreate));
}

// Stores an override only where it differs from the component's own value. With the component text
// "Open", setting "Open file" stores that as the override, and setting "Open" afterwards empties
// it.
void CGUIEntryFilterEntry::SetActText(Key component, Key override, const char* text) {
  const std::string value = text ? text : "";
  Child(override) = value == Child(component).GetOwnText() ? "" : value.c_str();
}

// The same for categories, with kNoCategory for no override. With component category 5, a 7 is
// stored once and not written again while it stays 7; a 5 sets the override back to kNoCategory.
void CGUIEntryFilterEntry::SetActCat(Key component, Key override, ULONG category) {
  if (category == static_cast<ULONG>(Child(component))) {
    Child(override) = kNoCategory;
  } else if (category != static_cast<ULONG>(Child(override))) {
    Child(override) = category;
  }
}

void CGUIEntryFilterEntry::ClearOverwriteSettings() {
  for (Key key :
       {OvrTooltip_, OvrMenuTitle_, OvrMessageString_, OvrToolbarBitmap_, OvrAccelerator_, OvrToolbarCat_, OvrMenuCat_})
    Child(key) = "";
}

// Writes the values in effect to the GUI object; FALSE only when it has no IZEBGUIObject, as the
// results of the setters are not looked at.
BOOL CGUIEntryFilterEntry::FillGUIObjFromItem(IUnknown* guiObject) {
  const platform::ComPtr<IZEBGUIObject> gui = platform::QueryInterface<IZEBGUIObject>(guiObject);
  if (!gui) return FALSE;
  gui->SetTitle(platform::Bstr(m_strUniqueName).Get());
  gui->SetMenuString(platform::Bstr(GetActMenuTitle()).Get());
  gui->SetTooltipString(platform::Bstr(GetActTooltip()).Get());
  gui->SetMessageString(platform::Bstr(GetActMessageString()).Get());
  gui->SetToolbarCat(GetActToolbarCat());
  gui->SetMenuCat(GetActMenuCat());
  gui->SetDebugMode(FALSE);
  gui->SetScriptItem(FALSE);
  const std::string bitmap = GetActToolbarBitmap();
  if (!bitmap.empty()) gui->SetBitmapBase64(platform::Bstr(bitmap).Get());
  const std::string accelerator = GetActAccelerator();
  if (!accelerator.empty()) gui->SetAcceleratorString(platform::Bstr(accelerator).Get());
  gui->SetMenuEntryEnabled(ShowMenuItem());
  gui->SetMenuEntryAvailable(MenuItemExists());
  gui->SetToolbarEntryEnabled(ShowToolbarItem());
  gui->SetToolbarEntryAvailable(ToolbarItemExists());
  return TRUE;
}

// The way back from FillGUIObjFromItem: the SetAct methods turn what differs from the component's
// values into overrides. An item that does not exist is switched off and its values are left
// unread.
BOOL CGUIEntryFilterEntry::FillItemFromGUIObj(IUnknown* guiObject) {
  const platform::ComPtr<IZEBGUIObject> gui = platform::QueryInterface<IZEBGUIObject>(guiObject);
  if (!gui) return FALSE;
  const BOOL menu = MenuItemExists();
  const BOOL toolbar = ToolbarItemExists();
  if (menu) {
    SetActMenuTitle(ObjectText([&](BSTR* t) { return gui->GetMenuString(t); }).c_str());
    // Should the getter fail without writing, SetActMenuCat gets kNoCategory and ends with no
    // override.
    ULONG category = kNoCategory;
    gui->GetMenuCat(&category);
    SetActMenuCat(category);
    BOOL enabled = FALSE;
    gui->GetMenuEntryEnabled(&enabled);
    EnableMenuItem(enabled);
  } else {
    EnableMenuItem(FALSE);
  }
  if (toolbar) {
    SetActTooltip(ObjectText([&](BSTR* t) { return gui->GetTooltipString(t); }).c_str());
    ULONG category = kNoCategory;
    gui->GetToolbarCat(&category);
    SetActToolbarCat(category);
    SetActToolbarBitmap(ObjectText([&](BSTR* t) { return gui->GetBitmapBase64(t); }).c_str());
    BOOL enabled = FALSE;
    gui->GetToolbarEntryEnabled(&enabled);
    EnableToolbarItem(enabled);
  } else {
    EnableToolbarItem(FALSE);
  }
  // Message text and accelerator serve both items, so one existing item is enough to read them.
  if (menu || toolbar) {
    SetActMessageString(ObjectText([&](BSTR* t) { return gui->GetMessageString(t); }).c_str());
    SetActAccelerator(ObjectText([&](BSTR* t) { return gui->GetAcceleratorString(t); }).c_str());
  }
  return TRUE;
}

// ---- CGUIEntryFilter ----

void CGUIEntryFilter::CRootNode::SetModified(int modified) {
  // Only setting the mark reaches the filter; clearing it with 0 does not.
  CXMLNode::SetModified(modified);
  if (modified) m_owner.OnListModified();
}

CGUIEntryFilter::CGUIEntryFilter() { OpenGUIFilterList(); }

CGUIEntryFilter::~CGUIEntryFilter() {
  DropList();
  if (IsValid()) {
    try {
      if (!m_bGUIReadOnly) {
        FullSave();
      } else {
        SetSaveOnWrite(TRUE);
      }
    } catch (const CZEBException&) {
      // Nothing more can be done for the file here.
    }
  }
  Destroy();
}

BOOL CGUIEntryFilter::IsGUIFilterEnabled() { return DesktopFlag("FilterGUIElements"); }

BOOL CGUIEntryFilter::IsGUIFilterReadOnly() { return DesktopFlag("ReadOnlyGUIFilter"); }

void CGUIEntryFilter::DropList() {
  // Entries name the root as their parent and so go before it.
  m_entries.clear();
  m_root.reset();
}

BOOL CGUIEntryFilter::OpenGUIFilterList() {
  DropList();
  m_bFilterEnabled = IsGUIFilterEnabled();
  // Being switched off is no failure: TRUE is returned with nothing opened.
  if (!m_bFilterEnabled) return TRUE;
  std::string folder;
  if (!ZEBGetPersonalApplicationPath(folder) || folder.empty()) return FALSE;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  const std::string path = folder + m_cSaveFilterFile;
  BOOL opened = CreateOrOpenStorageFile(path.c_str(), 0, 0, ZEBStorageXml);
  if (!opened) {
    // A file that is there but cannot be opened (damaged by hand, say) is the user's: it is not
    // replaced by an empty list.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) opened = CreateOrOpenStorageFile(path.c_str(), 1, 0, ZEBStorageXml);
  }
  if (opened) BuildRootNode();
  // Read anew at each opening, so a reopen also ends a read-only state that came from
  // DiscardChanges alone.
  m_bGUIReadOnly = IsGUIFilterReadOnly();
  return opened;
}

void CGUIEntryFilter::BuildRootNode() {
  try {
    // Building the list must not write to the file. Save-on-write stays off afterwards until a
    // workspace event turns it on.
    SetSaveOnWrite(FALSE);
  } catch (const CZEBException&) {
    return;
  }
  const platform::XmlNode base = GetBaseNode();
  if (base.isNull()) return;
  ++m_nHoldSave;
  auto root = std::make_unique<CRootNode>(*this, base);
  if (root->SelectNode() != S_OK && SUCCEEDED(root->CreateOwnNode())) {
    CXMLTimeNode created(root.get(), kCreationDate, 0);
    created.SetCurrentTime();
  }
  // Without a valid root m_root stays null, and FindEntry then adds no entries.
  if (root->IsNodeValid()) {
    m_root = std::move(root);
    for (platform::XmlNode child = m_root->GetOwnNode().firstChild(); !child.isNull(); child = child.nextSibling())
      if (child.nodeType() == platform::NODE_ELEMENT && child.nodeName() == CGUIEntryFilterEntry::m_cGUIEntryNode)
        m_entries.push_back(std::make_unique<CGUIEntryFilterEntry>(m_root.get(), child));
  }
  --m_nHoldSave;
}

void CGUIEntryFilter::OnListModified() {
  if (m_nHoldSave > 0 || m_bGUIReadOnly || !IsValid()) return;
  try {
    if (GetSaveOnWrite()) FullSave();
  } catch (const CZEBException&) {
    // The change stays in the document and is saved with the next save.
  }
}

void CGUIEntryFilter::SaveFile() {
  try {
    if (IsValid()) FullSave();
  } catch (const CZEBException&) {
  }
}

CGUIEntryFilterEntry* CGUIEntryFilter::FindEntry(const char* uniqueName, ULONG kind, ULONG menuId) {
  if (!m_bFilterEnabled || !uniqueName) return nullptr;
  for (const auto& entry : m_entries) {
    if (!(*entry == uniqueName)) continue;
    // Written only when it differs, which spares a change of the document; kind 0 leaves the type
    // alone.
    if (kind != 0 && kind != entry->GetEntryType()) entry->EntryType(kind);
    if (menuId != CGUIEntryFilterEntry::kNoMenuId) entry->SetMenuId(menuId);
    return entry.get();
  }
  if (!m_root) return nullptr;
  // The constructor writes many nodes. The counter holds back a save for each, and the
  // OnListModified below makes at most one for the whole entry.
  ++m_nHoldSave;
  auto entry = std::make_unique<CGUIEntryFilterEntry>(m_root.get(), uniqueName);
  entry->EntryType(kind);
  --m_nHoldSave;
  if (menuId != CGUIEntryFilterEntry::kNoMenuId) entry->SetMenuId(menuId);
  m_entries.push_back(std::move(entry));
  OnListModified();
  // The entry lives on the heap, so the pointer survives growth of the vector; it ends with
  // DropList, which each reopening calls.
  return m_entries.back().get();
}

BOOL CGUIEntryFilter::GetEnabledItem(const char* uniqueName, ULONG kind, ULONG menuId, CGUIEntryFilterEntry** entry,
                                     bool toolbar) {
  if (entry) *entry = nullptr;
  CGUIEntryFilterEntry* found = FindEntry(uniqueName, kind, menuId);
  // No entry, for instance with the filter off, means the item is shown.
  if (!found) return TRUE;
  if (entry) *entry = found;
  if (toolbar) {
    // Asking is what records the item. The first toolbar query for "Zoom" creates the entry with
    // both items on, marks the toolbar item as existing and returns TRUE; the menu item stays
    // unmarked until a menu query.
    found->SetToolbarItemExists(TRUE);
    return found->ShowToolbarItem();
  }
  found->SetMenuItemExists(TRUE);
  return found->ShowMenuItem();
}

BOOL CGUIEntryFilter::GetEnabledToolbarItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry) {
  return GetEnabledItem(uniqueName, GUIFilterEntryCommand, menuId, entry, true);
}

BOOL CGUIEntryFilter::GetEnabledToolbarCtrl(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry) {
  return GetEnabledItem(uniqueName, GUIFilterEntryToolbarCtrl, menuId, entry, true);
}

BOOL CGUIEntryFilter::GetEnabledMenuItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry) {
  return GetEnabledItem(uniqueName, GUIFilterEntryCommand, menuId, entry, false);
}

BOOL CGUIEntryFilter::GetEnabledPopupMenuItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry) {
  return GetEnabledItem(uniqueName, GUIFilterEntryPopupMenu, menuId, entry, false);
}

void CGUIEntryFilter::EnableToolbarItem(const char* uniqueName, BOOL show) {
  if (CGUIEntryFilterEntry* entry = FindEntry(uniqueName, GUIFilterEntryCommand, CGUIEntryFilterEntry::kNoMenuId))
    entry->EnableToolbarItem(show);
}

void CGUIEntryFilter::EnableMenuItem(const char* uniqueName, BOOL show) {
  if (CGUIEntryFilterEntry* entry = FindEntry(uniqueName, GUIFilterEntryCommand, CGUIEntryFilterEntry::kNoMenuId))
    entry->EnableMenuItem(show);
}

CGUIEntryFilterEntry* CGUIEntryFilter::FindExisingEntry(ULONG menuId) {
  if (!m_bFilterEnabled) return nullptr;
  for (const auto& entry : m_entries)
    if (*entry == menuId) return entry.get();
  return nullptr;
}

CGUIEntryFilterEntry* CGUIEntryFilter::GetEntryFromIndex(LONG index) {
  if (!m_bFilterEnabled || index < 0 || static_cast<size_t>(index) >= m_entries.size()) return nullptr;
  return m_entries[static_cast<size_t>(index)].get();
}

LONG CGUIEntryFilter::GUIListEntryCount() const { return m_bFilterEnabled ? static_cast<LONG>(m_entries.size()) : 0; }

void CGUIEntryFilter::DiscardChanges(int) {
  // The list in memory is not reset; the flag makes OnListModified, the save-at-once event and the
  // destructor skip FullSave.
  if (m_bFilterEnabled) m_bGUIReadOnly = TRUE;
}

void CGUIEntryFilter::FlushChanges() { SaveFile(); }

void CGUIEntryFilter::WorkspaceEvent(tagGUIWorkspaceEvents event) {
  if (!m_bFilterEnabled) return;
  try {
    switch (event) {
      case GUIWorkspaceSaveAtOnce:
        if (!m_bGUIReadOnly && IsValid()) {
          FullSave();
          SetSaveOnWrite(TRUE);
        }
        break;
      case GUIWorkspaceReopen:
        // Changes made to the list so far are saved before it is read again.
        if (IsValid()) {
          SetSaveOnWrite(TRUE);
          if (!m_bGUIReadOnly) FullSave();
        }
        // Opening turned save-on-write off, so it is set again here, to on unless the list is now
        // read-only.
        if (OpenGUIFilterList() && IsValid()) {
          if (!m_bGUIReadOnly) FullSave();
          SetSaveOnWrite(!m_bGUIReadOnly);
        }
        break;
      case GUIWorkspaceHoldChanges:
        // Changes stay in the document from here on; OnListModified sees the switch off and does
        // not save.
        if (IsValid()) SetSaveOnWrite(FALSE);
        break;
    }
  } catch (const CZEBException&) {
    // The filter keeps working on the document it holds.
  }
}
