// The GUI entry filter file in a user data folder of the test's own, switched by the framework
// ini file there: what is shown, what the file holds (judged by xmllint), the override rules and
// the exchange with the GUI object of the utility component.
#include "framework/commands/GUIEntryFilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/base/wrappers/ZEBGUIItemObjWrapper.h"
#include "platform/com/Bstr.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"

namespace {

// Gives each test a user data folder of its own and points the registry there, so that every
// filter object reads its switches and its saved list from temporary files. The helpers read the
// saved file back independently of the filter.
class GUIEntryFilterTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    // The GUI object used by the exchange test comes from this component, so it has to be
    // registered first.
    Register(KRV_BIN_DIR "/krvutils.so");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.IsOpen());
    // Must be set before a test constructs a filter, because it decides which folder the ini file
    // and the filter file are taken from.
    user.SetValue("UserData", files_.Path().c_str());
    Ini("FilterGUIElements=1\n");
    path_ = files_.File(CGUIEntryFilter::m_cSaveFilterFile);
  }
  // Replaces the whole ini file, so switches from an earlier call do not remain. A test calls it
  // before constructing the filter that is to see the change.
  void Ini(const std::string& desktop) { files_.Write("krv.ini", "[Main]\nX=1\n\n[Desktop]\n" + desktop); }

  // The saved list element.
  platform::XmlNode SavedList() {
    // Loads the file anew on each call, so the tests see what was saved and not what the filter
    // holds in memory. The document is a member so that it outlives the returned node.
    if (!doc_.load(path_)) return {};
    return doc_.documentElement().selectSingleNode(CGUIEntryFilter::m_cRootNode);
  }
  // Keeps three outcomes apart: no list could be read, the entry or its child is absent, or the
  // text, which may be empty. The name is placed between single quotes in the XPath and so must
  // not contain one.
  std::string SavedText(const std::string& name, const char* key) {
    const platform::XmlNode list = SavedList();
    if (list.isNull()) return "(no list)";
    const platform::XmlNode value = list.selectSingleNode("GUINode[UniqueName='" + name + "']/" + key);
    return value.isNull() ? "(missing)" : value.text();
  }

  TempDir files_;
  std::string path_;
  platform::XmlDocument doc_;
};

TEST_F(GUIEntryFilterTest, DisabledFilterShowsEverythingAndMakesNoFile) {
  // A missing switch and the value 0 must behave alike: the filter is off unless it is turned on.
  for (const char* desktop : {"", "FilterGUIElements=0\n"}) {
    Ini(desktop);
    CGUIEntryFilter filter;
    EXPECT_FALSE(filter.IsFilterEnabled());
    // A pointer that is not null, so the check shows that the query itself sets it to null.
    CGUIEntryFilterEntry* entry = reinterpret_cast<CGUIEntryFilterEntry*>(1);
    EXPECT_TRUE(filter.GetEnabledMenuItem("KRV.Korvan.Program", 7, &entry));
    EXPECT_EQ(entry, nullptr);
    // With the filter off this must leave no trace, neither an entry in the list nor, at the end,
    // a file.
    filter.EnableMenuItem("KRV.Korvan.Program", FALSE);
    EXPECT_EQ(filter.GUIListEntryCount(), 0);
    EXPECT_EQ(filter.FindExisingEntry(7), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GUIEntryFilterTest, FirstQueryMakesTheFileWithTheDefaults) {
  {
    // The inner block matters: the file is read after it, once the filter's destructor has saved
    // the new list.
    CGUIEntryFilter filter;
    ASSERT_TRUE(filter.IsFilterEnabled());
    CGUIEntryFilterEntry* entry = nullptr;
    // An unknown name is added with everything shown, so a query changes the list and not just
    // reads it.
    EXPECT_TRUE(filter.GetEnabledMenuItem("KRV.Korvan.Program", 7, &entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(filter.FindExisingEntry(7), entry);
    EXPECT_EQ(filter.GetEntryFromIndex(0), entry);
    EXPECT_EQ(filter.GetEntryFromIndex(1), nullptr);
  }
  const platform::XmlNode list = SavedList();
  ASSERT_FALSE(list.isNull()) << ReadAll(path_);
  // The time differs on every run, so only its form is compared, including the colon before the
  // last three digits.
  EXPECT_TRUE(std::regex_match(list.selectSingleNode("Creation_Date").text(),
                               std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3})")));
  const platform::XmlNodeList nodes = list.selectNodes("GUINode");
  ASSERT_EQ(nodes.length(), 1u);
  // Joining names and values into one text checks the order of the children as well as their
  // content. Both shown flags start as TRUE, but MenuItem alone is TRUE among the existence flags
  // because only a menu query was made. 0xFFFFFFFF stands for no override category.
  std::string children;
  for (platform::XmlNode child = nodes.item(0).firstChild(); !child.isNull(); child = child.nextSibling())
    children += child.nodeName() + "=" + child.text() + " ";
  EXPECT_EQ(children,
            "UniqueName=KRV.Korvan.Program ToolbarEntry=TRUE MenuEntry=TRUE Tooltip= MenuTitle= MessageString= "
            "Accelerator= ToolbarBitmap= ToolbarCategory= MenuCategory= OverwriteTooltip= OverwriteMenuTitle= "
            "OverwriteMessageString= OverwriteToolbarBitmap= OverwriteAccelerator= "
            "OverwriteToolbarCategory=0xFFFFFFFF OverwriteMenuCategory=0xFFFFFFFF ToolbarItem=FALSE MenuItem=TRUE "
            "EntryType=0x1 ");
  // The check with the outside tool is made only where that tool can be used; the rest of the test
  // does not depend on it.
  if (krvtest::UseTool(HaveXmllint(), "xmllint (libxml2-utils)")) {
    EXPECT_EQ(std::system(("xmllint --noout " + path_).c_str()), 0);
  }

  // Read again: the entry is there, but its command identifier only after a query.
  CGUIEntryFilter filter;
  ASSERT_EQ(filter.GUIListEntryCount(), 1);
  EXPECT_EQ(filter.GetEntryFromIndex(0)->GetUniqueName(), "KRV.Korvan.Program");
  EXPECT_EQ(filter.FindExisingEntry(7), nullptr);
  // The output pointer may be null when only the answer or the registration of the id is wanted.
  filter.GetEnabledMenuItem("KRV.Korvan.Program", 7, nullptr);
  EXPECT_EQ(filter.FindExisingEntry(7), filter.GetEntryFromIndex(0));
  // The query found the loaded entry by its name and gave it the id; it did not add a second one.
  EXPECT_EQ(filter.GUIListEntryCount(), 1);
}

TEST_F(GUIEntryFilterTest, KindsAndShownFlags) {
  {
    CGUIEntryFilter filter;
    CGUIEntryFilterEntry* entry = nullptr;
    // A toolbar query marks only the toolbar item as existing. The popup query below uses the same
    // name and changes the kind of the same entry.
    EXPECT_TRUE(filter.GetEnabledToolbarItem("Erase", 1, &entry));
    EXPECT_EQ(entry->GetEntryType(), ULONG{GUIFilterEntryCommand});
    EXPECT_TRUE(entry->ToolbarItemExists());
    EXPECT_FALSE(entry->MenuItemExists());
    EXPECT_TRUE(filter.GetEnabledPopupMenuItem("Erase", 1, &entry));
    EXPECT_EQ(entry->GetEntryType(), ULONG{GUIFilterEntryPopupMenu});
    EXPECT_EQ(filter.FindEntry("Erase", 0, CGUIEntryFilterEntry::kNoMenuId)->GetEntryType(),
              ULONG{GUIFilterEntryPopupMenu});  // kind 0 keeps the kind
    filter.GetEnabledToolbarCtrl("Target", 2, &entry);
    EXPECT_EQ(entry->GetEntryType(), ULONG{GUIFilterEntryToolbarCtrl});

    // Hides the menu item alone; the toolbar flag of the same entry stays TRUE.
    filter.EnableMenuItem("Erase", FALSE);
    // "Verify" is not in the list yet, so this call creates it already hidden, and the later query
    // must not bring back the default.
    filter.EnableToolbarItem("Verify", FALSE);
    EXPECT_FALSE(filter.GetEnabledMenuItem("Erase", 1, nullptr));
    EXPECT_TRUE(filter.GetEnabledToolbarItem("Erase", 1, nullptr));
    EXPECT_FALSE(filter.GetEnabledToolbarItem("Verify", 3, nullptr));
    // Erase, Target and Verify: several kinds under one name share one entry.
    EXPECT_EQ(filter.GUIListEntryCount(), 3);
  }
  EXPECT_EQ(SavedText("Target", "EntryType"), "0x3");
  EXPECT_EQ(SavedText("Erase", "EntryType"), "0x1");  // enabling finds the entry as a command
  EXPECT_EQ(SavedText("Verify", "ToolbarEntry"), "FALSE");

  // Flags edited by hand: the text counts upper-cased; missing children come back empty.
  std::string text = ReadAll(path_);
  // Only Erase has a hidden menu item, so this changes one place. The lower-case text must still
  // count as TRUE.
  text = std::regex_replace(text, std::regex("<MenuEntry>FALSE</MenuEntry>"), "<MenuEntry>true</MenuEntry>");
  // Removes the empty element from every entry; the OverwriteTooltip elements do not match because
  // their names begin differently.
  text = std::regex_replace(text, std::regex("<Tooltip\\s*/>"), "");
  files_.Write(CGUIEntryFilter::m_cSaveFilterFile, text);
  {
    CGUIEntryFilter filter;
    EXPECT_TRUE(filter.GetEnabledMenuItem("Erase", 1, nullptr));
  }
  EXPECT_EQ(SavedText("Erase", "MenuEntry"), "true");
  // An empty text and not "(missing)" shows that the file was written again with the child
  // restored, while the line above shows that the lower-case flag was kept as it stood.
  EXPECT_EQ(SavedText("Erase", "Tooltip"), "");
}

TEST_F(GUIEntryFilterTest, OverrideRules) {
  CGUIEntryFilter filter;
  // FindEntry makes the entry if the name is new.
  CGUIEntryFilterEntry* entry = filter.FindEntry("Program", GUIFilterEntryCommand, 5);
  ASSERT_NE(entry, nullptr);
  // Sets the component's own text. The SetAct methods compare with it to decide whether a value is
  // an override at all.
  entry->MenuTitle("&Program");
  entry->SetMenuCat(3);

  entry->SetActMenuTitle("&Flash");
  EXPECT_EQ(entry->GetOvrMenuTitle(), "&Flash");
  EXPECT_EQ(entry->GetActMenuTitle(), "&Flash");
  entry->SetActMenuTitle("&Program");  // the component's own text: no override
  EXPECT_FALSE(entry->IsValidOvrMenuTitle());
  EXPECT_EQ(entry->GetActMenuTitle(), "&Program");

  EXPECT_EQ(entry->GetActMenuCat(), 3u);  // 0xFFFFFFFF: none
  // 5 differs from the own category 3, so it becomes the override.
  entry->SetActMenuCat(5);
  EXPECT_EQ(entry->GetOvrMenuCat(), 5u);
  // Reset so that the next call alone decides the flag.
  entry->SetModified(FALSE);
  entry->SetActMenuCat(5);  // the present override: nothing changes
  EXPECT_FALSE(entry->GetModified());
  // Back to the own category 3, which removes the override by storing 0xFFFFFFFF.
  entry->SetActMenuCat(3);
  EXPECT_EQ(entry->GetOvrMenuCat(), 0xFFFFFFFFu);
  entry->OvrMenuCat(0);  // 0 counts as none too
  EXPECT_FALSE(entry->IsValidOvrMenuCat());
  EXPECT_EQ(entry->GetActMenuCat(), 3u);

  entry->OvrTooltip("tip");
  entry->OvrToolbarCat(4);
  entry->ClearOverwriteSettings();
  EXPECT_FALSE(entry->IsValidOvrTooltip());
  EXPECT_FALSE(entry->IsValidOvrToolbarCat());
  // Clearing leaves 0 and not 0xFFFFFFFF, so code must ask IsValidOvrToolbarCat instead of
  // comparing with one of the two values.
  EXPECT_EQ(entry->GetOvrToolbarCat(), 0u);

  // An entry compares with a text by its unique name, respecting case, and with a ULONG by its
  // menu id.
  EXPECT_TRUE(*entry == "Program");
  EXPECT_FALSE(*entry == "program");
  EXPECT_TRUE(*entry == ULONG{5});
  const CGUIEntryFilterEntry copy = *entry;
  EXPECT_EQ(copy.GetMenuId(), 5u);
  EXPECT_TRUE(copy == "Program");
}

TEST_F(GUIEntryFilterTest, DiscardChangesKeepsTheFile) {
  {
    CGUIEntryFilter filter;
    filter.EnableMenuItem("Program", FALSE);
  }
  const std::string before = ReadAll(path_);
  ASSERT_NE(before.find("Program"), std::string::npos);
  {
    CGUIEntryFilter filter;
    // One change to a saved entry and one new entry, so that both kinds of change have to be
    // dropped.
    filter.EnableMenuItem("Program", TRUE);
    filter.EnableMenuItem("Erase", FALSE);
    // Discarding also makes the filter read-only, which keeps its destructor from saving.
    filter.DiscardChanges();
    EXPECT_TRUE(filter.GetReadOnlyFlag());
  }
  // Compares the whole text, creation date included, so even rewriting the same entries would be
  // noticed.
  EXPECT_EQ(ReadAll(path_), before);

  // The ini's read-only switch does the same from the start.
  Ini("FilterGUIElements=1\nReadOnlyGUIFilter=1\n");
  {
    CGUIEntryFilter filter;
    EXPECT_TRUE(filter.GetReadOnlyFlag());
    // The change is accepted in memory without an error; only the saving is left out.
    filter.EnableMenuItem("Erase", FALSE);
  }
  EXPECT_EQ(ReadAll(path_), before);
}

TEST_F(GUIEntryFilterTest, WorkspaceEventsSaveAtOnceOrHold) {
  CGUIEntryFilter filter;
  filter.EnableMenuItem("Program", FALSE);
  // Without an event a change waits in memory. The file may already exist at this point, but the
  // changed entry must not be in it.
  EXPECT_FALSE(std::filesystem::exists(path_) && ReadAll(path_).find("Program") != std::string::npos);
  // Switches to saving at once and also writes the change that was already waiting.
  filter.WorkspaceEvent(GUIWorkspaceSaveAtOnce);
  EXPECT_EQ(SavedText("Program", "MenuEntry"), "FALSE");
  filter.EnableMenuItem("Erase", FALSE);  // saved at once
  EXPECT_EQ(SavedText("Erase", "MenuEntry"), "FALSE");
  filter.WorkspaceEvent(GUIWorkspaceHoldChanges);
  filter.EnableMenuItem("Verify", FALSE);
  EXPECT_EQ(SavedText("Verify", "MenuEntry"), "(missing)");
  filter.WorkspaceEvent(GUIWorkspaceReopen);  // held changes are saved, the list read again
  // Had the held change not been saved before the list was read again, Verify would be missing and
  // the count would be 2.
  EXPECT_EQ(filter.GUIListEntryCount(), 3);
  EXPECT_EQ(SavedText("Verify", "MenuEntry"), "FALSE");
  // After the reopen changes are again saved as they are made.
  filter.EnableMenuItem("Verify", TRUE);
  EXPECT_EQ(SavedText("Verify", "MenuEntry"), "TRUE");
  filter.WorkspaceEvent(GUIWorkspaceHoldChanges);
  filter.EnableMenuItem("Verify", FALSE);
  // Writes the held changes on request without waiting for an event or the destructor.
  filter.FlushChanges();
  EXPECT_EQ(SavedText("Verify", "MenuEntry"), "FALSE");
}

TEST_F(GUIEntryFilterTest, DamagedFileIsNotReplaced) {
  // Neither element is closed, so the file cannot be parsed.
  const std::string damaged = "<?xml version=\"1.0\"?>\r\n<stg format=\"2.0\"><GUIFilterList>\r\n";
  files_.Write(CGUIEntryFilter::m_cSaveFilterFile, damaged);
  {
    CGUIEntryFilter filter;
    CGUIEntryFilterEntry* entry = nullptr;
    // The item is shown although no entry can be kept for it, so a file that cannot be read never
    // hides a command.
    EXPECT_TRUE(filter.GetEnabledMenuItem("Program", 1, &entry));
    EXPECT_EQ(entry, nullptr);
    // Neither this call nor the destructor at the end of the block may write over the file, whose
    // content could still be repaired by hand.
    filter.FlushChanges();
  }
  EXPECT_EQ(ReadAll(path_), damaged);
}

TEST_F(GUIEntryFilterTest, ExchangeWithTheGUIObject) {
  CGUIEntryFilter filter;
  CGUIEntryFilterEntry* entry = nullptr;
  // A menu query alone, so the toolbar item does not exist. The second half of the test depends on
  // this.
  filter.GetEnabledMenuItem("Program", 1, &entry);
  ASSERT_NE(entry, nullptr);
  entry->MenuTitle("&Program");
  entry->Tooltip("Program the flash");
  entry->MessageString("Programs the loaded file");
  entry->Accelerator("Ctrl+F5");
  // Only the menu title and, below, the toolbar category get an override; the other values show
  // that the component's own are used when there is none.
  entry->OvrMenuTitle("&Flash");
  entry->SetMenuCat(2);
  entry->SetToolbarCat(4);
  entry->OvrToolbarCat(6);

  CZEBGUIItemObjWrapper gui;
  ASSERT_NE(gui.Get(), nullptr);
  EXPECT_FALSE(entry->FillGUIObjFromItem(nullptr));
  ASSERT_TRUE(entry->FillGUIObjFromItem(gui.Get()));
  // Calls the given getter with a fresh string each time, so no text can be left over from the
  // getter before.
  const auto text = [&](HRESULT (IZEBGUIObject::*get)(BSTR*)) {
    platform::Bstr value;
    ((*gui.Get()).*get)(&value);
    return value.Utf8();
  };
  // The title has no ampersand and does not follow the override, unlike the menu string.
  EXPECT_EQ(text(&IZEBGUIObject::GetTitle), "Program");
  EXPECT_EQ(text(&IZEBGUIObject::GetMenuString), "&Flash");
  EXPECT_EQ(text(&IZEBGUIObject::GetTooltipString), "Program the flash");
  EXPECT_EQ(text(&IZEBGUIObject::GetMessageString), "Programs the loaded file");
  EXPECT_EQ(text(&IZEBGUIObject::GetAcceleratorString), "Ctrl+F5");
  ULONG category = 0;
  gui->GetMenuCat(&category);
  EXPECT_EQ(category, 2u);
  gui->GetToolbarCat(&category);
  // The override 6 wins over the own category 4, whereas the menu category above is the own value
  // 2.
  EXPECT_EQ(category, 6u);
  BOOL flag = FALSE;
  gui->GetMenuEntryEnabled(&flag);
  EXPECT_TRUE(flag);
  // Available tells whether the item exists, enabled whether it is shown.
  gui->GetMenuEntryAvailable(&flag);
  EXPECT_TRUE(flag);
  gui->GetToolbarEntryAvailable(&flag);
  EXPECT_FALSE(flag);

  // Back from the object: only the menu item exists, so the toolbar values stay and its entry is
  // hidden; texts equal to the component's clear the override.
  gui->SetMenuString(platform::Bstr("&Program").Get());
  // Differs from the own category 2 and so becomes an override.
  gui->SetMenuCat(7);
  gui->SetMenuEntryEnabled(FALSE);
  // The tooltip counts as a toolbar value, so this text must not reach an entry without a toolbar
  // item.
  gui->SetTooltipString(platform::Bstr("ignored").Get());
  gui->SetMessageString(platform::Bstr("Burns it").Get());
  gui->SetAcceleratorString(platform::Bstr("Ctrl+Shift+F5").Get());
  ASSERT_TRUE(entry->FillItemFromGUIObj(gui.Get()));
  EXPECT_FALSE(entry->IsValidOvrMenuTitle());
  EXPECT_EQ(entry->GetActMenuCat(), 7u);
  EXPECT_FALSE(entry->ShowMenuItem());
  // Nothing above switched the toolbar entry off; reading the object back hides it because the
  // toolbar item does not exist.
  EXPECT_FALSE(entry->ShowToolbarItem());
  EXPECT_EQ(entry->GetActTooltip(), "Program the flash");
  EXPECT_EQ(entry->GetOvrMessageString(), "Burns it");
  EXPECT_EQ(entry->GetOvrAccelerator(), "Ctrl+Shift+F5");
  // The override set before the exchange is still in force.
  EXPECT_EQ(entry->GetActToolbarCat(), 6u);
}

}  // namespace
