// The installation information: folders from the registry, krv.ini and the desktop's folders,
// each test in its own registry and home folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "components/utils/tests/UtilitiesFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
namespace fs = std::filesystem;

// The same path is used under both the machine and the current user hive.
constexpr const char* kKey = "Software\\Quendra\\Korvan4\\4.5";

// A test first arranges the sources (registry values, environment, files on disk) and only then
// creates the object, because an object keeps what it has looked up. The home folder is temporary,
// so the per-user defaults, Documents and .local/share, fall inside it and start out empty.
class InstInfoTest : public UtilitiesFixture {
 protected:
  std::optional<ScopedEnv> desktopEnv_, dataEnv_;
  void SetUp() override {
    UtilitiesFixture::SetUp();
    home_ = home.Path();
    // HOME alone is not enough: the two XDG variables would name the desktop folders instead, so
    // they are overridden as well, and before a test creates its object.
    setenv("HOME", home_.c_str(), 1);
    desktopEnv_.emplace("XDG_DOCUMENTS_DIR", nullptr);
    dataEnv_.emplace("XDG_DATA_HOME", nullptr);
  }
  void TearDown() override {
    if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
    UtilitiesFixture::TearDown();
  }

  // A fresh object: each one looks up once.
  ComPtr<DIZEBInstInfo> Info() { return Create<DIZEBInstInfo>("ZEB.InstInfo"); }
  static std::string Path(DIZEBInstInfo* info, const Variant& id, HRESULT expect = S_OK) {
    BSTR text = nullptr;
    EXPECT_EQ(info->GetPath(id, &text), expect);
    std::string s = text ? platform::BstrToUtf8(text) : "<none>";
    SysFreeString(text);
    return s;
  }
  // Creates the folder with its parents, since the lookup passes over configured folders that are
  // not on disk.
  std::string Folder(const std::string& relative) {
    const std::string p = home_ + "/" + relative;
    fs::create_directories(p);
    return p;
  }

  TempDir home;
  std::string home_;
  // Read while the fixture is constructed, before SetUp replaces HOME. The value is copied because
  // the pointer from getenv may not outlast a later setenv.
  std::optional<std::string> savedHome_ = getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
};

TEST_F(InstInfoTest, WithNothingConfiguredEverythingIsTheLibraryFolder) {
  auto info = Info();
  // Both sides are normalized because the build's spelling of the folder may differ from the one
  // the object reports. The later checks compare with base as reported.
  const std::string bin = fs::path(KRV_BIN_DIR).lexically_normal().string();
  const std::string base = Path(info.Get(), Variant(int32_t{0}));
  EXPECT_EQ(fs::path(base).lexically_normal().string(), bin);
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{1})), base);
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{2}), S_FALSE), "<none>");
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{3})), base + "/krv.ini");
  // Names and numbers reach the same table, and case does not matter: "targets" here and "Targets"
  // in the next test both work.
  EXPECT_EQ(Path(info.Get(), Variant("targets")), Path(info.Get(), Variant(int32_t{7})));
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{13})), base);
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{14}), S_FALSE), "<none>");
  EXPECT_EQ(Path(info.Get(), Variant(""), E_INVALIDARG), "<none>");
  EXPECT_EQ(Path(info.Get(), Variant(uint32_t{0xFFFFFFFF}), E_INVALIDARG), "<none>");
  EXPECT_EQ(Path(info.Get(), Variant(true), E_INVALIDARG), "<none>");
  const std::string temp = Path(info.Get(), Variant("Temp"));
  // This fallback ends with a slash, unlike the Temp folder found below the user data in the next
  // test.
  EXPECT_EQ(temp.back(), '/');
  LONG known = 5;
  EXPECT_EQ(info->CheckUserData(&known), S_FALSE);
  EXPECT_EQ(known, 0);
  BSTR text = nullptr;
  EXPECT_EQ(info->GetProduct(&text), S_FALSE);  // no release.ver beside the library
  // The version is known even without release.ver, while the product name is not.
  EXPECT_EQ(info->GetProductVersion(&text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "4.5");
  SysFreeString(text);
  LONG registered = -1;
  EXPECT_EQ(info->CheckCompReg(Bstr("KRV.Utilities.4.5").Get(), &registered), S_OK);
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(info->CheckCompReg(Bstr("KRV.Nothing.4.5").Get(), &registered), S_FALSE);
  EXPECT_EQ(info->CheckCompReg(Bstr("").Get(), &registered), E_INVALIDARG);
}

TEST_F(InstInfoTest, RegistryValuesIniAndDefaultFoldersInTheirOrder) {
  const std::string base = Folder("install");
  Folder("install/Help");
  Folder("install/Targets");
  SetString(HKEY_LOCAL_MACHINE, kKey, "Path", base);
  SetString(HKEY_LOCAL_MACHINE, kKey, "UserData", home_ + "/missing");  // skipped: not on disk
  // With the registry value for UserData pointing nowhere, the lookup moves on to this default
  // below Documents.
  const std::string personal = Folder("Documents/Quendra/KRV 4.5");
  const std::string appData = Folder(".local/share/Quendra/KRV 4.5");
  Folder("Documents/Quendra/KRV 4.5/Targets");
  Folder("Documents/Quendra/KRV 4.5/Temp");
  const std::string cpu = Folder("cpudbs");
  SetString(HKEY_LOCAL_MACHINE, kKey, "CpuDbs", cpu);
  // Read from the installation folder, so it has to lie in the folder that the Path value names.
  std::ofstream(base + "/release.ver") << "[Version]\nProduct=Korvan\nRelease=4.5\nUpdate=b\nBuild=77\n";

  auto info = Info();
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{0})), base);
  EXPECT_EQ(Path(info.Get(), Variant("UserData")), personal);
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{1})), appData);
  EXPECT_EQ(Path(info.Get(), Variant(int32_t{3})), base + "/krv.ini");  // no krv.ini anywhere yet
  EXPECT_EQ(Path(info.Get(), Variant("Targets")), personal + "/Targets");  // user data first
  EXPECT_EQ(Path(info.Get(), Variant("Help")), base + "/Help");
  EXPECT_EQ(Path(info.Get(), Variant("Log")), base);  // nowhere: the installation folder
  EXPECT_EQ(Path(info.Get(), Variant("CpuDbs")), cpu);
  EXPECT_EQ(Path(info.Get(), Variant("Temp")), personal + "/Temp");
  BSTR text = nullptr;
  EXPECT_EQ(info->GetProduct(&text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "Korvan");
  SysFreeString(text);
  LONG build = 0;
  EXPECT_EQ(info->GetBuild(&build), S_OK);
  EXPECT_EQ(build, 77);

  // A krv.ini in the application data folder: its [Path] entries win, Base moves the
  // installation folder; the current user's value comes before the machine's.
  const std::string other = Folder("other");
  Folder("other/Html");
  const std::string help = Folder("helpfiles");
  std::ofstream(appData + "/krv.ini") << "[Path]\nBase=" << other << "\nHelp=" << help << "\nTemp=" << home_
                                      << "/nope\n";
  const std::string mine = Folder("mine");
  SetString(HKEY_CURRENT_USER, kKey, "UserData", mine);
  // The first object has already done its lookups, so the new ini and registry value are checked
  // with another one.
  auto again = Info();
  EXPECT_EQ(Path(again.Get(), Variant(int32_t{2})), mine);
  // The user data folder is now mine, which has no krv.ini, so the one in the application data
  // folder is found.
  EXPECT_EQ(Path(again.Get(), Variant("ZebIni")), appData + "/krv.ini");
  // Base in krv.ini beats the registry's Path value, which still names the install folder.
  EXPECT_EQ(Path(again.Get(), Variant(int32_t{0})), other);
  EXPECT_EQ(Path(again.Get(), Variant(int32_t{5})), help);
  EXPECT_EQ(Path(again.Get(), Variant("Html")), other + "/Html");
  EXPECT_EQ(Path(again.Get(), Variant("Anything")), other);  // a name outside the table
}

TEST_F(InstInfoTest, XdgVariablesNameTheDesktopFolders) {
  const std::string docs = Folder("xdocs");
  const std::string data = Folder("xdata");
  // These overrides end with the test body, before the fixture undoes its own, so the variables
  // are restored in reverse order.
  ScopedEnv docsEnv("XDG_DOCUMENTS_DIR", docs);
  ScopedEnv dataEnv("XDG_DATA_HOME", data);
  ComPtr<IZEBInstInfo> info = Create<IZEBInstInfo>("ZEB.InstInfo");
  BSTR text = nullptr;
  // The default is built from the desktop folder and returned although nothing has created it,
  // whereas GetPath accepts a default only if it exists.
  EXPECT_EQ(info->GetDefUserDataPath(1, &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), docs + "/Quendra/KRV 4.5");
  SysFreeString(text);
  EXPECT_EQ(info->GetDefUserDataPath(0, &text), S_OK);  // shared documents: per-user data here
  EXPECT_EQ(platform::BstrToUtf8(text), data + "/Quendra/KRV 4.5");
  SysFreeString(text);
  // This default stops at the vendor folder and has no version folder below it.
  EXPECT_EQ(info->GetDefVokDataPath(&text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), data + "/Quendra");
  SysFreeString(text);
}

TEST_F(InstInfoTest, CreateMembersMakeTheFoldersAndRecordChoices) {
  SetString(HKEY_LOCAL_MACHINE, kKey, "Path", Folder("install"));
  ComPtr<IZEBInstInfo> info = Create<IZEBInstInfo>("ZEB.InstInfo");
  LONG created = -1;
  // The shared default (per-user data here) with the header, Log and Targets, no registry value.
  ASSERT_EQ(info->CreateUserData(Variant(false), &created), S_OK);
  EXPECT_EQ(created, 1);
  const std::string shared = home_ + "/.local/share/Quendra/KRV 4.5";
  EXPECT_EQ(ReadAll(shared + "/krv.ini"),
            ";-----------------------------------------------------------\r\n"
            ";  Quendra Korvan - Common Configuration\r\n"
            ";-----------------------------------------------------------\r\n\r\n");
  EXPECT_TRUE(fs::is_directory(shared + "/Log") && fs::is_directory(shared + "/Targets"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kKey, "UserData"), "<missing>");
  // The shared default is the per-user application data folder here: a new object finds it as
  // the application data folder with its krv.ini (the shared documents have no counterpart).
  auto fresh = Info();
  EXPECT_EQ(Path(fresh.Get(), Variant(int32_t{1})), shared);
  EXPECT_EQ(Path(fresh.Get(), Variant(int32_t{3})), shared + "/krv.ini");

  // An explicit folder gets a copy of the current krv.ini and is recorded for the machine.
  std::ofstream(shared + "/krv.ini", std::ios::app) << "[Mark]\nx=1\n";
  ComPtr<IZEBInstInfo> creator;
  // creator is another interface of the same object as fresh. That matters below: CreateUserData
  // must also update what the object had already looked up, so fresh answers with the chosen
  // folder at once.
  ASSERT_EQ(fresh->QueryInterface(IID_PPV_ARGS(&creator)), S_OK);
  const std::string chosen = home_ + "/chosen/deep";
  ASSERT_EQ(creator->CreateUserData(Variant(chosen), &created), S_OK);
  EXPECT_NE(ReadAll(chosen + "/krv.ini").find("[Mark]"), std::string::npos);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kKey, "UserData"), chosen);
  EXPECT_EQ(Path(fresh.Get(), Variant(int32_t{2})), chosen);
  EXPECT_EQ(Path(fresh.Get(), Variant(int32_t{3})), chosen + "/krv.ini");
  ComPtr<DIZEBInstInfo> disp;
  ASSERT_EQ(info->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);

  ASSERT_EQ(info->CreateAppData(Variant(""), &created), S_OK);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kKey, "AppData"), "<missing>");  // the default
  // An explicit folder is recorded in the registry and receives an empty file named createdir. The
  // same object then gives it for number 13, which falls back to the library folder when nothing
  // is configured.
  ASSERT_EQ(info->CreateVokData(Variant(home_ + "/vok"), &created), S_OK);
  EXPECT_TRUE(fs::is_regular_file(home_ + "/vok/createdir"));
  EXPECT_EQ(fs::file_size(home_ + "/vok/createdir"), 0u);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kKey, "VokData"), home_ + "/vok");
  EXPECT_EQ(Path(disp.Get(), Variant(int32_t{13})), home_ + "/vok");
  EXPECT_EQ(info->CreateUserData(Variant(), nullptr), E_POINTER);
}

TEST_F(InstInfoTest, RegistryEntriesAreReadSetAndRemoved) {
  ComPtr<IZEBInstInfo> info = Create<IZEBInstInfo>("ZEB.InstInfo");
  EXPECT_EQ(info->SetAppDataRegEntry(1, Bstr("/x").Get()), S_FALSE);  // the key must exist
  MakeKey(HKEY_CURRENT_USER, kKey);
  // The argument 1 selects the current user's hive, as the last check of this test confirms by
  // reading there.
  EXPECT_EQ(info->SetAppDataRegEntry(1, Bstr("/x").Get()), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(info->GetAppDataRegEntry(1, &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "/x");
  SysFreeString(text);
  // Cleared after the free so that the null check below shows that the failed read stored nothing.
  text = nullptr;
  // The value written with 1 is not visible with 0; the two are separate entries and neither
  // stands in for the other.
  EXPECT_EQ(info->GetAppDataRegEntry(0, &text), S_FALSE);
  EXPECT_EQ(text, nullptr);
  // An empty string deletes the value instead of storing an empty one.
  EXPECT_EQ(info->SetAppDataRegEntry(1, Bstr("").Get()), S_OK);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, kKey, "AppData"), "<missing>");
}

}  // namespace
