// The user's filter and override list of the menu and toolbar entries that components put into
// the host, kept in "ZEBGuiItems.xml" in the user's data folder. The host asks, while it builds
// its menus and toolbars, whether an entry is shown; every entry it ever asked about is one
// "GUINode" of the file, found by its unique name. The switches "FilterGUIElements" and
// "ReadOnlyGUIFilter" of section "Desktop" of the framework ini file turn the filter on and keep
// it from writing.
//
//   CGUIEntryFilter filter;
//   CGUIEntryFilterEntry* entry = nullptr;
//   if (filter.GetEnabledMenuItem("KRV.Korvan.Program", commandId, &entry)) AddMenuItem(...);
//
// A disabled filter shows everything and makes no file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/XMLNode.h"
#include "framework/base/storage/XMLStorageWrapper.h"

// The kinds of entries.
enum tagGUIFilterEntryType : int32_t {
  GUIFilterEntryCommand = 1,      // a toolbar button or menu item
  GUIFilterEntryPopupMenu = 2,    // a popup menu item
  GUIFilterEntryToolbarCtrl = 3,  // a toolbar control
};

// What the host's workspace tells the filter.
enum tagGUIWorkspaceEvents : int32_t {
  GUIWorkspaceSaveAtOnce = 0,   // save now and every later change at once
  GUIWorkspaceReopen = 1,       // open the file again
  GUIWorkspaceHoldChanges = 2,  // stop saving every change at once
};

class CGUIEntryFilterEntry : public CXMLNode {
 public:
  static constexpr const char* m_cGUIEntryNode = "GUINode";
  static constexpr const char* m_cGUIEntryName = "UniqueName";
  static constexpr const char* m_cToobarKey = "ToolbarEntry";
  static constexpr const char* m_cMenuEntryKey = "MenuEntry";
  static constexpr const char* m_cTooltipKey = "Tooltip";
  static constexpr const char* m_cMenuTitleKey = "MenuTitle";
  static constexpr const char* m_cMessageStringKey = "MessageString";
  static constexpr const char* m_cAcceleratorKey = "Accelerator";
  static constexpr const char* m_cToolbarBitmap = "ToolbarBitmap";
  static constexpr const char* m_cToolbarCatKey = "ToolbarCategory";
  static constexpr const char* m_cMenuCatKey = "MenuCategory";
  static constexpr const char* m_cOvrTooltipKey = "OverwriteTooltip";
  static constexpr const char* m_cOvrMenuTitleKey = "OverwriteMenuTitle";
  static constexpr const char* m_cOvrMessageStringKey = "OverwriteMessageString";
  static constexpr const char* m_cOvrToolbarBitmap = "OverwriteToolbarBitmap";
  static constexpr const char* m_cOvrAcceleratorKey = "OverwriteAccelerator";
  static constexpr const char* m_cOvrToolbarCatKey = "OverwriteToolbarCategory";
  static constexpr const char* m_cOvrMenuCatKey = "OverwriteMenuCategory";
  static constexpr const char* m_cToobarExistKey = "ToolbarItem";
  static constexpr const char* m_cMenuEntryExistKey = "MenuItem";
  static constexpr const char* m_cEntryTypeKey = "EntryType";

  static constexpr ULONG kNoCategory = 0xFFFFFFFF;
  static constexpr ULONG kNoMenuId = 0xFFFFFFFF;

  // Not bound.
  CGUIEntryFilterEntry();
  // A new "GUINode" under the parent with the defaults of a new entry.
  CGUIEntryFilterEntry(CXMLNode* parent, const char* uniqueName);
  // An existing "GUINode"; its missing child elements are created empty.
  CGUIEntryFilterEntry(CXMLNode* parent, const platform::XmlNode& node);
  CGUIEntryFilterEntry(const CGUIEntryFilterEntry& other);
  CGUIEntryFilterEntry& operator=(const CGUIEntryFilterEntry& other);

  bool operator==(const char* uniqueName) const { return uniqueName && m_strUniqueName == uniqueName; }
  bool operator==(ULONG menuId) const { return m_ulMenuId == menuId; }
  const std::string& GetUniqueName() const { return m_strUniqueName; }
  ULONG GetMenuId() const { return m_ulMenuId; }
  void SetMenuId(ULONG menuId) { m_ulMenuId = menuId; }

  // The component's values.
  std::string GetTooltip() { return Child(Tooltip_).GetOwnText(); }
  std::string GetMenuTitle() { return Child(MenuTitle_).GetOwnText(); }
  std::string GetMessageString() { return Child(MessageString_).GetOwnText(); }
  std::string GetAccelerator() { return Child(Accelerator_).GetOwnText(); }
  std::string GetToolbarBitmap() { return Child(ToolbarBitmap_).GetOwnText(); }
  ULONG GetMenuCat() { return Child(MenuCat_); }
  ULONG GetToolbarCat() { return Child(ToolbarCat_); }
  ULONG GetEntryType() { return Child(EntryType_); }
  void Tooltip(const char* text) { Child(Tooltip_) = text; }
  void MenuTitle(const char* text) { Child(MenuTitle_) = text; }
  void MessageString(const char* text) { Child(MessageString_) = text; }
  void Accelerator(const char* text) { Child(Accelerator_) = text; }
  void ToolbarBitmap(const char* text) { Child(ToolbarBitmap_) = text; }
  void SetMenuCat(ULONG category) { Child(MenuCat_) = category; }
  void SetToolbarCat(ULONG category) { Child(ToolbarCat_) = category; }
  void EntryType(ULONG type) { Child(EntryType_) = type; }

  // The user's overrides: an empty text or a category of 0 or 0xFFFFFFFF is none.
  std::string GetOvrTooltip() { return Child(OvrTooltip_).GetOwnText(); }
  std::string GetOvrMenuTitle() { return Child(OvrMenuTitle_).GetOwnText(); }
  std::string GetOvrMessageString() { return Child(OvrMessageString_).GetOwnText(); }
  std::string GetOvrAccelerator() { return Child(OvrAccelerator_).GetOwnText(); }
  std::string GetOvrToolbarBitmap() { return Child(OvrToolbarBitmap_).GetOwnText(); }
  ULONG GetOvrMenuCat() { return Child(OvrMenuCat_); }
  ULONG GetOvrToolbarCat() { return Child(OvrToolbarCat_); }
  void OvrTooltip(const char* text) { Child(OvrTooltip_) = text; }
  void OvrMenuTitle(const char* text) { Child(OvrMenuTitle_) = text; }
  void OvrMessageString(const char* text) { Child(OvrMessageString_) = text; }
  void OvrAccelerator(const char* text) { Child(OvrAccelerator_) = text; }
  void OvrToolbarBitmap(const char* text) { Child(OvrToolbarBitmap_) = text; }
  void OvrMenuCat(ULONG category) { Child(OvrMenuCat_) = category; }
  void OvrToolbarCat(ULONG category) { Child(OvrToolbarCat_) = category; }
  BOOL IsValidOvrTooltip() { return !GetOvrTooltip().empty(); }
  BOOL IsValidOvrMenuTitle() { return !GetOvrMenuTitle().empty(); }
  BOOL IsValidOvrMessageString() { return !GetOvrMessageString().empty(); }
  BOOL IsValidOvrAccelerator() { return !GetOvrAccelerator().empty(); }
  BOOL IsValidOvrToolbarBitmap() { return !GetOvrToolbarBitmap().empty(); }
  BOOL IsValidOvrMenuCat() { return IsCategory(GetOvrMenuCat()); }
  BOOL IsValidOvrToolbarCat() { return IsCategory(GetOvrToolbarCat()); }

  // The effective values: the override when there is one, else the component's.
  std::string GetActTooltip() { return IsValidOvrTooltip() ? GetOvrTooltip() : GetTooltip(); }
  std::string GetActMenuTitle() { return IsValidOvrMenuTitle() ? GetOvrMenuTitle() : GetMenuTitle(); }
  std::string GetActMessageString() { return IsValidOvrMessageString() ? GetOvrMessageString() : GetMessageString(); }
  std::string GetActAccelerator() { return IsValidOvrAccelerator() ? GetOvrAccelerator() : GetAccelerator(); }
  std::string GetActToolbarBitmap() { return IsValidOvrToolbarBitmap() ? GetOvrToolbarBitmap() : GetToolbarBitmap(); }
  ULONG GetActMenuCat() { return IsValidOvrMenuCat() ? GetOvrMenuCat() : GetMenuCat(); }
  ULONG GetActToolbarCat() { return IsValidOvrToolbarCat() ? GetOvrToolbarCat() : GetToolbarCat(); }
  // The text becomes the override, or none when it equals the component's value.
  void SetActTooltip(const char* text) { SetActText(Tooltip_, OvrTooltip_, text); }
  void SetActMenuTitle(const char* text) { SetActText(MenuTitle_, OvrMenuTitle_, text); }
  void SetActMessageString(const char* text) { SetActText(MessageString_, OvrMessageString_, text); }
  void SetActAccelerator(const char* text) { SetActText(Accelerator_, OvrAccelerator_, text); }
  void SetActToolbarBitmap(const char* text) { SetActText(ToolbarBitmap_, OvrToolbarBitmap_, text); }
  // The component's category: no override; the present override: no change; else the override.
  void SetActMenuCat(ULONG category) { SetActCat(MenuCat_, OvrMenuCat_, category); }
  void SetActToolbarCat(ULONG category) { SetActCat(ToolbarCat_, OvrToolbarCat_, category); }
  void ClearOverwriteSettings();

  // "ToolbarEntry" and "MenuEntry": shown; "ToolbarItem" and "MenuItem": present in the host.
  BOOL ShowToolbarItem() { return static_cast<int>(Child(ToolbarEntry_)); }
  BOOL ShowMenuItem() { return static_cast<int>(Child(MenuEntry_)); }
  void EnableToolbarItem(BOOL show) { Child(ToolbarEntry_) = show ? 1 : 0; }
  void EnableMenuItem(BOOL show) { Child(MenuEntry_) = show ? 1 : 0; }
  BOOL ToolbarItemExists() { return static_cast<int>(Child(ToolbarItem_)); }
  BOOL MenuItemExists() { return static_cast<int>(Child(MenuItem_)); }
  void SetToolbarItemExists(BOOL exists) { Child(ToolbarItem_) = exists ? 1 : 0; }
  void SetMenuItemExists(BOOL exists) { Child(MenuItem_) = exists ? 1 : 0; }

  // Exchange with a GUI object (IZEBGUIObject); FALSE when the object has none.
  BOOL FillGUIObjFromItem(IUnknown* guiObject);
  BOOL FillItemFromGUIObj(IUnknown* guiObject);

 private:
  // The child elements in file order.
  enum Key : size_t {
    UniqueName_,
    ToolbarEntry_,
    MenuEntry_,
    Tooltip_,
    MenuTitle_,
    MessageString_,
    Accelerator_,
    ToolbarBitmap_,
    ToolbarCat_,
    MenuCat_,
    OvrTooltip_,
    OvrMenuTitle_,
    OvrMessageString_,
    OvrToolbarBitmap_,
    OvrAccelerator_,
    OvrToolbarCat_,
    OvrMenuCat_,
    ToolbarItem_,
    MenuItem_,
    EntryType_,
    KeyCount_
  };
  static const char* const kKeys[KeyCount_];

  static BOOL IsCategory(ULONG category) { return category != 0 && category != kNoCategory; }
  CXMLNode& Child(Key key) { return *m_children[key]; }
  // Binds one node per child element (looked up, created when missing).
  void BindChildren();
  void SetActText(Key component, Key override, const char* text);
  void SetActCat(Key component, Key override, ULONG category);

  std::vector<std::unique_ptr<CXMLNode>> m_children;
  std::string m_strUniqueName;
  ULONG m_ulMenuId = kNoMenuId;  // the host's command identifier while the program runs
};

class CGUIEntryFilter : public CXMLStorageWrapper {
 public:
  static constexpr const char* m_cSaveFilterFile = "ZEBGuiItems.xml";
  static constexpr const char* m_cRootNode = "GUIFilterList";

  CGUIEntryFilter();
  CGUIEntryFilter(const CGUIEntryFilter&) = delete;
  CGUIEntryFilter& operator=(const CGUIEntryFilter&) = delete;
  // Saves the file unless the filter is read-only.
  ~CGUIEntryFilter() override;

  // "FilterGUIElements" and "ReadOnlyGUIFilter" of section "Desktop" of the framework ini file.
  static BOOL IsGUIFilterEnabled();
  static BOOL IsGUIFilterReadOnly();

  // Whether the entry is shown (TRUE without an entry); the entry (found or made with its kind
  // and command identifier) is handed out and marked present in the host.
  BOOL GetEnabledToolbarItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry);
  BOOL GetEnabledToolbarCtrl(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry);
  BOOL GetEnabledMenuItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry);
  BOOL GetEnabledPopupMenuItem(const char* uniqueName, ULONG menuId, CGUIEntryFilterEntry** entry);
  void EnableToolbarItem(const char* uniqueName, BOOL show);
  void EnableMenuItem(const char* uniqueName, BOOL show);

  // The entry of the name, made when there is none; null while the filter is disabled or has no
  // file. A kind other than 0 replaces the stored one; a command identifier other than
  // 0xFFFFFFFF is remembered.
  CGUIEntryFilterEntry* FindEntry(const char* uniqueName, ULONG kind, ULONG menuId);
  CGUIEntryFilterEntry* FindExisingEntry(ULONG menuId);
  CGUIEntryFilterEntry* GetEntryFromIndex(LONG index);
  LONG GUIListEntryCount() const;

  BOOL IsFilterEnabled() const { return m_bFilterEnabled; }
  BOOL GetReadOnlyFlag() const { return m_bGUIReadOnly; }
  void SetReadOnlyFlag(BOOL readOnly) { m_bGUIReadOnly = readOnly; }
  // Nothing changed since the last save reaches the file.
  void DiscardChanges(int unused = 0);
  // Saves the file now.
  void FlushChanges();
  void WorkspaceEvent(tagGUIWorkspaceEvents event);

 protected:
  // Drops the list, reads the switches and opens (or creates) the file; TRUE when disabled.
  BOOL OpenGUIFilterList();

 private:
  // The list element: tells the filter of every change.
  class CRootNode : public CXMLNode {
   public:
    // The list element's name under the storage's element, not bound yet.
    CRootNode(CGUIEntryFilter& owner, const platform::XmlNode& base) : CXMLNode(m_cRootNode), m_owner(owner) {
      SetParentNode(base);
    }
    using CXMLNode::operator=;
    void SetModified(int modified) override;

   private:
    CGUIEntryFilter& m_owner;
  };

  void BuildRootNode();
  void DropList();
  BOOL GetEnabledItem(const char* uniqueName, ULONG kind, ULONG menuId, CGUIEntryFilterEntry** entry, bool toolbar);
  // Saves when every change is to be saved at once.
  void OnListModified();
  void SaveFile();

  BOOL m_bFilterEnabled = FALSE;
  std::unique_ptr<CRootNode> m_root;
  std::vector<std::unique_ptr<CGUIEntryFilterEntry>> m_entries;
  BOOL m_bGUIReadOnly = FALSE;
  int m_nHoldSave = 0;  // changes being made that are saved together afterwards
};
