// Debugger configurations from registry fixtures, and the hand-over from a front end to the
// test debug server of AddOnTestModule.so through a user profile and the running object table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/base/config/DbgSrvReg.h"
#include "framework/base/profile/RegKeyMan.h"
#include "framework/base/tests/AddOnTestObjects.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/ui/Afx.h"

using platform::ComPtr;

namespace {

// Writes debugger configurations as registry text and checks what the configuration classes make
// of them: which are valid, how they are listed, how masters chain and how icons load. The later
// tests put a workspace in the running object table, let a front end write a numbered user profile
// and create the debug server, then read the server's own record of what it found. Fixture builds
// the machine hive, Install writes it and registers the add-on module, and Profile and UserHive
// prepare and compare the user hive. The hive text has to be in place before a configuration
// object is constructed.
KRV_DEFINE_GUID(CLSID_TestWorkspace, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E20");
const std::string kAddOnTestModule = KRV_TEST_BIN_DIR "/AddOnTestModule.so";
const std::string kBase = "HKEY_LOCAL_MACHINE\\Software\\Quendra\\Korvan4\\4.5\\";

// One server sub-key of a configuration.
std::string Server(const std::string& configuration, const char* kind, const char* name, const char* clsid,
                   const char* extra = "") {
  // For "Zircel Debugger", "Debug Server" and "ZDS" this gives the key ...\4.5\Zircel
  // Debugger\Debug Server\ZDS with the class id as its default value and "ZDS server" as
  // Description. The extra text is pasted as it stands, so it must bring its own line end.
  return "[" + kBase + configuration + "\\" + kind + "\\" + name + "]\n@=\"" + clsid + "\"\n\"Description\"=\"" +
         name + " server\"\n" + extra + "\n";
}

// The three configurations: Zircel complete (a first debug-server sub-key without a class id, an
// icon with an id), PVX/DMA complete (an icon without an id), QZV without a symbol engine; the
// masters as given.
std::string Fixture(const char* zircelMaster, const char* pvxMaster, const char* debugServerClsid) {
  std::string text = "REGEDIT4\n\n";
  text += Server("Zircel Debugger", "Debug Server", "AAA", "not a class id");
  text += Server("Zircel Debugger", "Debug Server", "ZDS", debugServerClsid, "\"Icon\"=\"/opt/icons.so,105\"\n");
  text += Server("Zircel Debugger", "CPU Architecture Server", "Arch", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E04}");
  text += Server("Zircel Debugger", "Symbol Engine", "Sym", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E05}");
  text += Server("PVX/DMA Debugger", "Debug Server", "PDS", debugServerClsid, "\"Icon\"=\"icons.so\"\n");
  text += Server("PVX/DMA Debugger", "CPU Architecture Server", "Arch", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E04}");
  text += Server("PVX/DMA Debugger", "Symbol Engine", "Sym", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E05}");
  text += Server("QZV OstrelX Debugger", "Debug Server", "QDS", debugServerClsid);
  text += Server("QZV OstrelX Debugger", "CPU Architecture Server", "Arch", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E04}");
  // An empty master writes no key at all, so such a configuration has no Master Debugger sub-key
  // instead of one with an empty value.
  for (auto [name, master] : {std::pair{"Zircel Debugger", zircelMaster}, std::pair{"PVX/DMA Debugger", pvxMaster}}) {
    if (*master) text += "[" + kBase + name + "\\Master Debugger]\n@=\"" + master + "\"\n\n";
  }
  return text;
}

// The three configurations share the class id they are given, so the tests tell their servers
// apart by sub-key name (ZDS, PDS, QDS).
constexpr const char* kDebugServerClsid = "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E03}";

// A configuration with its protected fields in view.
class CTestCfg : public CDbgSrvReg {
 public:
  using CDbgSrvReg::CDbgSrvReg;
  LONG IconId() const { return m_nIconBitmapId; }
  // Lets a test ask for a bitmap the module does not have while the module path stays as read from
  // the registry.
  void SetIconId(LONG id) { m_nIconBitmapId = id; }
  const std::string& IconModule() const { return m_strIconModule; }
  const std::string& DebugServerDescription() const { return m_strDbgSrvDescr; }
};

// A front end (and, for the take-over cases, a debug server's side) of the hand-over.
class CTestFrontEnd : public CDbgSrvRegLoad {
 public:
  // Both arguments may be null: a debug server's side starts without a configuration and looks for
  // a waiting profile later.
  CTestFrontEnd(HKEY root, const char* name) : CDbgSrvRegLoad(root, name) {}
  using CDbgSrvRegLoad::CreateNewUserProfileToLoad;
  using CDbgSrvRegLoad::InsertWspIntoROT;
  using CDbgSrvRegLoad::IsDbgSrvLoaded;
  using CDbgSrvRegLoad::LoadDbgServer;
  using CDbgSrvRegLoad::LoadNextProfileWaitForLoading;
  using CDbgSrvRegLoad::ReleaseDbgSrv;
  // Lends the pointer without adding a reference; a test that keeps the server queries it for an
  // interface of its own.
  IUnknown* DebugServer() const { return m_pDbgSrv; }
};

// The registry is two text files below registry_.Path(): the tests write machine.reg directly,
// while user.reg changes through registry calls and is read back as text. Comparing the whole user
// hive also catches stray keys that a lookup of one key would miss.
class DbgSrvRegTest : public RegisteredComponents {
 protected:
  // Opening the stream truncates machine.reg, so the fixture is written before the module
  // registers its classes. The stream is a temporary, so the text is flushed and closed by the end
  // of its statement.
  void Install(const std::string& fixture) {
    std::ofstream(registry_.Path() + "/machine.reg") << fixture;
    Register(kAddOnTestModule);
  }
  // A user.reg that does not exist yet reads as the empty string.
  std::string UserHive() const {
    std::ifstream in(registry_.Path() + "/user.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A user profile key with that load flag.
  static void Profile(int n, DWORD flag) {
    // Profile(2, 1) makes ZEBProfile2 with LoadFlag 1. The tests use 1 for a profile still waiting
    // for its debug server and 13 for one already taken over. A failed ASSERT leaves only this
    // function, so the calling test goes on.
    CRegKeyMan key;
    ASSERT_EQ(key.OpenKey(HKEY_CURRENT_USER, (std::string(CDbgSrvReg::kBasePath) + "\\ZEBProfile" + std::to_string(n)).c_str(),
                          TRUE),
              0);
    ASSERT_EQ(key.SetDwordValue("LoadFlag", flag), 0);
  }
};

// Reads the configurations one at a time first, then through the collection, which keeps only the
// two valid ones.
TEST_F(DbgSrvRegTest, ConfigurationsFromTheRegistry) {
  Install(Fixture("", "Zircel Debugger", kDebugServerClsid));

  CTestCfg zircel(HKEY_LOCAL_MACHINE, "Zircel Debugger");
  ASSERT_TRUE(zircel.IsValidCfg());
  EXPECT_STREQ(zircel.GetDbgSrvName(), "ZDS");  // "AAA" has no class id and is skipped
  EXPECT_EQ(zircel.DebugServerDescription(), "ZDS server");
  // The value "/opt/icons.so,105" is split at the comma into the module path and the bitmap id.
  EXPECT_EQ(zircel.IconModule(), "/opt/icons.so");
  EXPECT_EQ(zircel.IconId(), 105);
  EXPECT_FALSE(zircel.MasterDbgNeeded());

  CTestCfg pvx(HKEY_LOCAL_MACHINE, "PVX/DMA Debugger");
  ASSERT_TRUE(pvx.IsValidCfg());
  EXPECT_EQ(pvx.IconModule(), "icons.so");
  EXPECT_EQ(pvx.IconId(), 0);  // no comma: id 0
  EXPECT_STREQ(pvx.GetMasterDbgCfg(), "Zircel Debugger");

  EXPECT_FALSE(CTestCfg(HKEY_LOCAL_MACHINE, "QZV OstrelX Debugger").IsValidCfg());  // no symbol engine
  EXPECT_FALSE(CTestCfg(HKEY_LOCAL_MACHINE, "Missing Debugger").IsValidCfg());
  EXPECT_FALSE(CTestCfg(HKEY_CLASSES_ROOT, "Zircel Debugger").IsValidCfg());  // any other root: empty

  CDbgSrvRegCollection configurations;
  ASSERT_EQ(configurations.NoOfConfigurations(), 2);
  // The order is that of the fixture and not of the alphabet, which would put PVX/DMA first.
  EXPECT_STREQ(configurations[0]->GetCfgName(), "Zircel Debugger");
  EXPECT_STREQ(configurations[1]->GetCfgName(), "PVX/DMA Debugger");
  // An unknown or invalid name and an index past the end (2 with two entries) both give null.
  EXPECT_EQ(configurations["QZV OstrelX Debugger"], nullptr);
  EXPECT_EQ(configurations[2], nullptr);
  EXPECT_EQ(configurations.GetDebugSrvName(), nullptr);  // nothing active yet
  ASSERT_EQ(configurations.SetActiveDebugger("PVX/DMA Debugger"), 1);
  EXPECT_STREQ(configurations.GetDebugSrvName(), "PDS");
  EXPECT_STREQ(configurations.GetMasterDbgCfg(), "Zircel Debugger");
  EXPECT_EQ(configurations.MasterDbgNeeded(), 1);
  // A failed switch also drops the earlier choice: PDS was active before this call, and no server
  // name is left after it.
  EXPECT_EQ(configurations.SetActiveDebugger("QZV OstrelX Debugger"), 0);
  EXPECT_EQ(configurations.GetDebugSrvName(), nullptr);
  configurations.DeleteDebuggerConfigurations();
  EXPECT_EQ(configurations.NoOfConfigurations(), 0);
}

// A configuration counts as valid only if the masters it leads to are valid too and the chain
// comes to an end.
TEST_F(DbgSrvRegTest, MasterChains) {
  struct Case {
    const char* zircelMaster;
    const char* pvxMaster;
    int zircelValid, pvxValid;
  };
  // The columns are Zircel's master, PVX/DMA's master and the expected validity of each. In the
  // first row PVX/DMA leans on Zircel, which names no master, so the chain ends and both are
  // valid; in the fourth each leans on the other and neither is.
  const Case cases[] = {
      {"", "Zircel Debugger", 1, 1},
      {"", "Nowhere", 1, 0},                                  // a missing master
      {"", "QZV OstrelX Debugger", 1, 0},                     // a master that is not valid itself
      {"PVX/DMA Debugger", "Zircel Debugger", 0, 0},          // two naming each other
      {"Zircel Debugger", "", 0, 1},                          // its own master
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zircelMaster) + " / " + c.pvxMaster);
    // The whole file is rewritten before the collection is built, so no master carries over from
    // the row before. No module is registered, because validity is expected from the registry text
    // alone.
    std::ofstream(registry_.Path() + "/machine.reg") << Fixture(c.zircelMaster, c.pvxMaster, kDebugServerClsid);
    CDbgSrvRegCollection configurations;
    EXPECT_EQ(configurations.IsValidConfiguration("Zircel Debugger"), c.zircelValid);
    EXPECT_EQ(configurations.IsValidConfiguration("PVX/DMA Debugger"), c.pvxValid);
    EXPECT_EQ(configurations.SetActiveDebugger("PVX/DMA Debugger"), c.pvxValid);
    EXPECT_EQ(configurations.GetDebugSrvName() != nullptr, c.pvxValid == 1);
  }
}

// The collection with its image lists in view.
class CTestCollection : public CDbgSrvRegCollection {
 public:
  using CDbgSrvRegCollection::ClearImageList;
  using CDbgSrvRegCollection::GetLargeIconList;
};

TEST_F(DbgSrvRegTest, ListBoxAndLargeIcons) {
  // Zircel's icon module is there (bitmap 105), PVX/DMA's is missing.
  std::string fixture = Fixture("", "", kDebugServerClsid);
  // These texts must match the ones in Fixture exactly: when find misses, replace throws
  // std::out_of_range.
  const std::string present = "\"Icon\"=\"/opt/icons.so,105\"", absent = "\"Icon\"=\"icons.so\"";
  fixture.replace(fixture.find(present), present.size(), "\"Icon\"=\"" + kAddOnTestModule + ",105\"");
  // The missing module gets id 105 as well, so it is the absent file and not a zero id that keeps
  // this icon out.
  fixture.replace(fixture.find(absent), absent.size(), "\"Icon\"=\"" KRV_TEST_BIN_DIR "/no-such-icons.so,105\"");
  Install(fixture);

  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Configurations", WS_POPUP | WS_CAPTION, 0, 0, 200, 150, nullptr, 0));
  CListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{5, 5, 195, 145}, &parent, 1));
  CTestCollection configurations;
  ASSERT_EQ(configurations.NoOfConfigurations(), 2);
  // The collection adds items 0 and 1 and returns how many; the next call adds a second PVX/DMA
  // item at index 2, which makes the count of 3 below.
  EXPECT_EQ(configurations.FillListBox(list), 2);
  EXPECT_EQ(configurations[1]->FillListBox(list), 2);  // one name: the new item's index
  std::string name;
  list.GetText(0, name);
  EXPECT_EQ(name, "Zircel Debugger");
  list.GetText(1, name);
  EXPECT_EQ(name, "PVX/DMA Debugger");
  EXPECT_EQ(list.GetCount(), 3);

  CImageList& icons = configurations.GetLargeIconList(RGB(255, 0, 255));
  ASSERT_NE(icons.GetSafeHandle(), nullptr);
  EXPECT_EQ(icons.GetImageCount(), 1);
  // Only icons that load take a place in the list, so a configuration's image index is not its
  // index in the collection; -1 means no image.
  EXPECT_EQ(configurations[0]->GetImageListIndex(), 0);
  EXPECT_EQ(configurations[1]->GetImageListIndex(), -1);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(icons, &cx, &cy));
  EXPECT_EQ(cx, 32);
  EXPECT_EQ(cy, 32);
  // RGB puts blue in the third byte, so 200 becomes 0x00C80000 and the opaque pixel is expected as
  // 0xFFC80000.
  EXPECT_EQ(ImageList_GetPixel(icons, 0, 16, 16), 0xFF000000u | RGB(0, 0, 200));
  EXPECT_EQ(ImageList_GetPixel(icons, 0, 1, 1), 0u);  // the mask colour is transparent
  // A different mask colour is passed on purpose: once the list exists, the argument no longer
  // matters.
  EXPECT_EQ(&configurations.GetLargeIconList(0), &icons);  // kept, not loaded again
  EXPECT_EQ(icons.GetImageCount(), 1);

  // The members one by one: a bitmap id the module lacks, and a configuration without a server.
  EXPECT_EQ(configurations[0]->AddDebugServerLargeIconToList(icons, RGB(255, 0, 255)), 1);
  // Adding the same icon again does not reuse image 0; a new image is appended and the
  // configuration's index moves to it.
  EXPECT_EQ(configurations[0]->GetImageListIndex(), 1);
  EXPECT_EQ(configurations[1]->AddDebugServerLargeIconToList(icons, RGB(255, 0, 255)), 0);
  CTestCfg missingBitmap(HKEY_LOCAL_MACHINE, "Zircel Debugger");
  missingBitmap.SetIconId(999);
  EXPECT_EQ(missingBitmap.AddDebugServerLargeIconToList(icons, RGB(255, 0, 255)), 0);
  EXPECT_EQ(missingBitmap.GetImageListIndex(), -1);
  CTestCfg none;
  EXPECT_EQ(none.AddDebugServerLargeIconToList(icons, RGB(255, 0, 255)), 0);  // bitmap id -1
  EXPECT_EQ(none.GetImageListIndex(), -1);
  // One image from GetLargeIconList and one from the direct call; the three failed calls added
  // nothing.
  EXPECT_EQ(icons.GetImageCount(), 2);

  // The reference still names the collection's own list object, so the emptied handle can be seen
  // through it.
  configurations.ClearImageList();
  EXPECT_EQ(icons.GetSafeHandle(), nullptr);
  parent.DestroyWindow();
}

TEST_F(DbgSrvRegTest, ProfileWrittenAndReadBack) {
  Install(Fixture("", "", kDebugServerClsid));
  // Numbers 0 and 2 are occupied, so the new profile has to land in the gap at 1 and not at 3.
  Profile(0, 13);
  Profile(2, 1);
  CTestFrontEnd frontEnd(HKEY_LOCAL_MACHINE, "Zircel Debugger");
  frontEnd.SetAlternateCfgPath("/work/alt.cfg");
  ComPtr<CTestHost> workspace;
  ASSERT_EQ(platform::CreateInstance(&workspace), S_OK);
  // The registration comes before the profile, which records its cookie and class id.
  ASSERT_EQ(frontEnd.InsertWspIntoROT(CLSID_TestWorkspace, workspace->GetUnknown()), S_OK);

  ASSERT_EQ(frontEnd.CreateNewUserProfileToLoad(), 1);
  EXPECT_EQ(frontEnd.GetCurrentProfile(), 1);  // the lowest free number
  CRegKeyMan key;
  ASSERT_EQ(key.OpenKey(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\ZEBProfile1", FALSE), 0);
  ULONG flag = 0, cookie = 0;
  char text[128] = {};
  EXPECT_EQ(key.GetDwordValue("LoadFlag", flag), 0);
  EXPECT_EQ(flag, 1u);
  // No debug server takes this profile over, so the test keeps the cookie and revokes the
  // registration itself at the end.
  EXPECT_EQ(key.GetDwordValue("WorkspaceObjectROTId", cookie), 0);
  ASSERT_EQ(key.GetSzValue("WorkspaceObjectROTCLSID", text, sizeof text), 0);
  EXPECT_STREQ(text, "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E20}");
  ASSERT_EQ(key.GetSzValue("Description", text, sizeof text), 0);
  EXPECT_STREQ(text, "Zircel Debugger");
  for (auto [sub, name, value] : {std::tuple{"Debug Server", "Server", "ZDS"},
                                  std::tuple{"Debug Server", "ConfigPath", "/work/alt.cfg"},
                                  std::tuple{"Debug Server", "", kDebugServerClsid},
                                  std::tuple{"Symbol Engine", "Description", "Sym server"}}) {
    ASSERT_EQ(key.GetSzValue(sub, name, text, sizeof text), 0) << sub << "\\" << name;
    EXPECT_STREQ(text, value);
  }
  // The alternate path is written for the debug server but not for this one.
  EXPECT_NE(key.GetSzValue("CPU Architecture Server", "ConfigPath", text, sizeof text), 0);
  key.CloseKey();

  // Read back, the servers' names and descriptions come from their class registrations.
  CDbgSrvReg profile(HKEY_CURRENT_USER, "ZEBProfile1");
  ASSERT_TRUE(profile.IsValidCfg());
  EXPECT_STREQ(profile.GetCfgName(), "Zircel Debugger");
  // The profile's Server value is ZDS, yet the name read back is the ProgID of the registered
  // class, so this check depends on Install having registered the module.
  EXPECT_STREQ(profile.GetDbgSrvName(), "KRV.TestDebugServer.4.5");
  EXPECT_EQ(profile.GetCurrentProfile(), 1);
  profile.DeleteUserCfg();
  EXPECT_NE(key.OpenKey(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\ZEBProfile1", FALSE), 0);
  // Deleting the profile also makes the object forget its number.
  EXPECT_EQ(profile.GetCurrentProfile(), static_cast<int>(CDbgSrvReg::kNoProfile));
  EXPECT_FALSE(CDbgSrvReg(HKEY_CURRENT_USER, "ZEBProfile1").IsValidCfg());
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
}

TEST_F(DbgSrvRegTest, HandOverToTheDebugServer) {
  Install(Fixture("", "", kDebugServerClsid));
  {
    CRegKeyMan key;
    // A value on the base key itself shows that removing a profile leaves its parent and
    // neighbours alone.
    ASSERT_EQ(key.OpenKey(HKEY_CURRENT_USER, CDbgSrvReg::kBasePath, TRUE), 0);
    ASSERT_EQ(key.SetSzValue("Keep", "me"), 0);
  }
  Profile(0, 13);  // taken over already: left alone
  const std::string before = UserHive();

  ComPtr<CTestHost> workspace;
  ASSERT_EQ(platform::CreateInstance(&workspace), S_OK);
  {
    // The inner scope ends the front end and the server pointer before the workspace's references
    // are counted.
    CTestFrontEnd frontEnd(HKEY_LOCAL_MACHINE, "Zircel Debugger");
    ASSERT_TRUE(frontEnd.IsValidCfg());
    ASSERT_EQ(frontEnd.InsertWspIntoROT(CLSID_TestWorkspace, workspace->GetUnknown()), S_OK);
    // The front end writes profile 1, since 0 is occupied, and creates the server, whose script
    // records the profiles before and after the take-over.
    ASSERT_EQ(frontEnd.LoadDbgServer(), S_OK);
    ASSERT_TRUE(frontEnd.IsDbgSrvLoaded());

    ComPtr<ITestScript> server;
    ASSERT_EQ(frontEnd.DebugServer()->QueryInterface(IID_PPV_ARGS(&server)), S_OK);
    const CAddOnTestScript& seen = *server->Script();
    EXPECT_EQ(seen.profilesBefore, (std::vector<std::string>{"ZEBProfile0=13", "ZEBProfile1=1"}));
    EXPECT_EQ(seen.takeOver, S_OK);
    // Taking over turns the flag from 1 into 13, and the profile is gone from the list afterwards.
    EXPECT_EQ(seen.loadFlag, 13u);
    EXPECT_EQ(seen.profilesAfter, (std::vector<std::string>{"ZEBProfile0=13"}));
    EXPECT_EQ(seen.workspace, workspace->GetUnknown());
    EXPECT_FALSE(seen.stillInTable);
    EXPECT_TRUE(seen.aggregated);

    ComPtr<IUnknown> active;
    EXPECT_EQ(GetActiveObject(CLSID_TestWorkspace, nullptr, &active), MK_E_UNAVAILABLE);
    // This gives up the front end's reference only; the local server pointer holds its own until
    // the scope ends.
    frontEnd.ReleaseDbgSrv();
    EXPECT_FALSE(frontEnd.IsDbgSrvLoaded());
  }
  // Every reference is given back, and the registry is as before.
  EXPECT_EQ(fakes::RefCount(workspace->GetUnknown()), 1u);
  EXPECT_EQ(UserHive(), before);
}

TEST_F(DbgSrvRegTest, NothingIsCreatedWithoutAFreeProfile) {
  Install(Fixture("", "", kDebugServerClsid));
  // Numbers 0 to 31 are all in use, which leaves LoadDbgServer no number to write a profile under.
  for (int n = 0; n < 32; ++n) Profile(n, 13);
  const std::string before = UserHive();
  CTestFrontEnd frontEnd(HKEY_LOCAL_MACHINE, "Zircel Debugger");
  EXPECT_EQ(frontEnd.LoadDbgServer(), E_INVALIDARG);
  EXPECT_FALSE(frontEnd.IsDbgSrvLoaded());
  EXPECT_EQ(UserHive(), before);

  // A debug server finds no waiting profile among them.
  CTestFrontEnd debugServer(nullptr, nullptr);
  // Every profile carries 13 and none carries 1, so the search fails, and it must not change the
  // hive.
  EXPECT_EQ(debugServer.LoadNextProfileWaitForLoading(nullptr), E_INVALIDARG);
  EXPECT_EQ(UserHive(), before);
}

TEST_F(DbgSrvRegTest, AFailedCreationRemovesTheProfileAndTheRegistration) {
  Install(Fixture("", "", "{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3EFF}"));  // no such class
  ComPtr<CTestHost> workspace;
  ASSERT_EQ(platform::CreateInstance(&workspace), S_OK);
  {
    CTestFrontEnd frontEnd(HKEY_LOCAL_MACHINE, "Zircel Debugger");
    ASSERT_EQ(frontEnd.InsertWspIntoROT(CLSID_TestWorkspace, workspace->GetUnknown()), S_OK);
    // The class id is well formed, so the configuration passes and the failure comes only from
    // creating the server.
    EXPECT_EQ(frontEnd.LoadDbgServer(), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(frontEnd.IsDbgSrvLoaded());
    ComPtr<IUnknown> active;
    // Checked while the front end still lives, so it is the failed call and not the destructor
    // that must have removed the table entry.
    EXPECT_EQ(GetActiveObject(CLSID_TestWorkspace, nullptr, &active), MK_E_UNAVAILABLE);
  }
  EXPECT_EQ(fakes::RefCount(workspace->GetUnknown()), 1u);
  CRegKeyMan key;
  // The user hive held no profiles, so number 0 was the lowest free one; its key must not remain.
  EXPECT_NE(key.OpenKey(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\ZEBProfile0", FALSE), 0);
}

}  // namespace
