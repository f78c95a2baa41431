// Workspace file associations: reading, status against an installation folder, writing and
// removing, per scope.
#include "tools/admin/FileAssoc.h"

#include <gtest/gtest.h>

#include "platform/registry/tests/RegistryFixture.h"

namespace {

class FileAssocTest : public RegistryFixture {
 protected:
  static std::string Classes(const std::string& key) { return "Software\\Classes\\" + key; }
  // An association of .E to K with the given open command, as another tool would write it.
  static void Associate(HKEY root, const std::string& ext, const std::string& key, const std::string& command) {
    SetString(root, Classes("." + ext).c_str(), nullptr, key);
    SetString(root, Classes(key).c_str(), nullptr, "Some File");
    SetString(root, Classes(key + "\\shell\\open\\command").c_str(), nullptr, command);
  }
};

TEST_F(FileAssocTest, FreshUserHasNoAssociationAndAssociatingWritesTheLayout) {
  FileAssocPair pair(0);
  pair.SetFolder("/opt/korvan");
  pair.ReadStatus();
  EXPECT_EQ(pair.m_wsp.m_status, asNone);
  EXPECT_EQ(pair.m_wsx.m_status, asNone);

  pair.AssociateAll();
  ASSERT_TRUE(pair.Apply());
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes(".wsp").c_str(), nullptr), "zeb_wsp_file");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("zeb_wsp_file").c_str(), nullptr), "ZEB Workspace File");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("zeb_wsp_file\\shell\\open\\command").c_str(), nullptr),
            "\"/opt/korvan/ZEBVisualPlatform\" -p\"%1\"");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("zeb_wsx_file\\DefaultIcon").c_str(), nullptr),
            "\"/opt/korvan/ZEBVisualPlatform\",0");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, ".wsx", nullptr), "zeb_wsx_file");
  // The machine scope stays untouched.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes(".wsp").c_str(), nullptr), "<missing>");

  // Read back, the association points into the folder with the default host.
  FileAssocPair again(0);
  again.SetFolder("/opt/korvan/");
  again.ReadStatus();
  EXPECT_EQ(again.m_wsp.m_status, asInstFolder);
  EXPECT_EQ(again.m_wsp.GetHostKind(), FileAssocEntry::kHostVisualPlatform);
}

TEST_F(FileAssocTest, StatusTellsTheInstallationFolderFromOtherProgramsAndIncompleteEntries) {
  struct Case {
    const char* command;
    tagAssocStatus status;
    int hostKind;
  } cases[] = {
      {"\"/opt/korvan/zebdesktop\" -p\"%1\"", asInstFolder, FileAssocEntry::kHostDesktop},
      {"\"/opt/korvan/ZEBVisualPlatform.exe\" \"%1\"", asInstFolder, FileAssocEntry::kHostVisualPlatform},
      {"C:\\korvan\\ZebDesktop.exe %1", asOtherProgram, FileAssocEntry::kHostDesktop},
      {"\"/usr/bin/editor\" \"%1\"", asOtherProgram, FileAssocEntry::kHostOther},
      {"\"/opt/korvan/sub/ZebDesktop\"", asOtherProgram, FileAssocEntry::kHostDesktop},
  };
  for (const auto& c : cases) {
    Associate(HKEY_CURRENT_USER, "wsp", "other_wsp", c.command);
    FileAssocEntry entry = FileAssocEntry::Workspace(0, "wsp");
    entry.ReadStatus("/opt/korvan");
    EXPECT_EQ(entry.m_status, c.status) << c.command;
    EXPECT_EQ(entry.GetHostKind(), c.hostKind) << c.command;
    // Only the suite's own association lends its key; another program's key stays that program's.
    EXPECT_EQ(entry.m_strFileTypeKey, c.status == asInstFolder ? "other_wsp" : "zeb_wsp_file");
    EXPECT_EQ(entry.m_strDescription, c.status == asInstFolder ? "Some File" : "ZEB Workspace File");
  }
  // A file-type key without an open command is no association.
  SetString(HKEY_CURRENT_USER, Classes(".wsx").c_str(), nullptr, "half_wsx");
  SetString(HKEY_CURRENT_USER, Classes("half_wsx").c_str(), nullptr, "Half");
  FileAssocEntry half = FileAssocEntry::Workspace(0, "wsx");
  half.ReadStatus("/opt/korvan");
  EXPECT_EQ(half.m_status, asNone);
}

TEST_F(FileAssocTest, ActionsFollowTheStatusAndRemovingLeavesNoKeys) {
  Associate(HKEY_LOCAL_MACHINE, "wsp", "zeb_wsp_file", "\"/opt/old/ZebDesktop\" -p\"%1\"");
  Associate(HKEY_LOCAL_MACHINE, "wsx", "theirs_wsx", "\"/usr/bin/theirs\" \"%1\"");
  SetString(HKEY_LOCAL_MACHINE, Classes("zeb_wsp_file\\DefaultIcon").c_str(), nullptr, "x");

  // Registering elsewhere: the entry of the old folder moves along with its host, the other stays.
  FileAssocPair pair(1);
  pair.SetFolder("/opt/old");
  pair.ReadStatus();
  pair.SetActionsFromStatus(false);
  EXPECT_EQ(pair.m_wsp.m_action, aaAssociate);
  EXPECT_EQ(pair.m_wsx.m_action, aaLeaveUnchanged);
  pair.SetFolder("/opt/new");
  ASSERT_TRUE(pair.Apply());
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes("zeb_wsp_file\\shell\\open\\command").c_str(), nullptr),
            "\"/opt/new/ZebDesktop\" -p\"%1\"");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes("theirs_wsx\\shell\\open\\command").c_str(), nullptr),
            "\"/usr/bin/theirs\" \"%1\"");

  // Unregistering the new folder removes its association whole, and only in that scope.
  Associate(HKEY_CURRENT_USER, "wsp", "zeb_wsp_file", "\"/opt/new/ZebDesktop\" -p\"%1\"");
  FileAssocPair machine(1);
  machine.SetFolder("/opt/new");
  machine.ReadStatus();
  machine.SetActionsFromStatus(true);
  EXPECT_EQ(machine.m_wsp.m_action, aaRemove);
  ASSERT_TRUE(machine.Apply());
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes("zeb_wsp_file").c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes(".wsp").c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes(".wsx").c_str(), nullptr), "theirs_wsx");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes(".wsp").c_str(), nullptr), "zeb_wsp_file");
}

TEST_F(FileAssocTest, LeavingUnchangedWritesNothingAndWriteNeedsItsParts) {
  FileAssocPair pair(0);
  pair.SetFolder("/opt/korvan");
  EXPECT_TRUE(pair.Apply());
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Classes", nullptr), "<missing>");

  FileAssocEntry noCommand("dat");
  EXPECT_EQ(noCommand.m_strFileTypeKey, "dat_file");
  EXPECT_FALSE(noCommand.Write());
  // Removing what is not there succeeds.
  EXPECT_TRUE(noCommand.Remove());
}

}  // namespace
