// The local storage file creator: filter texts, identifiers, the version rule, header entries
// read back by xmllint and olefile, the dialog runs answered by the window layer's test answers,
// and the storage messages.
#include <gtest/gtest.h>

#include <fstream>

#include "components/utils/LocalStgFileCreator.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using krvutils::CLocalStorageSelectFilter;

namespace {

TEST(LocalStgFilterTest, FilterTextForms) {
  struct Case {
    const char* text;
    const char* ext;
    const char* pattern;
    const char* line;
  };
  const Case cases[] = {
      {"Workspaces|wsp", "wsp", "*.wsp", "Workspaces (*.wsp)|*.wsp|"},
      {"Settings|*.KSET|KSET", "kset", "*.kset", "Settings (*.kset)|*.kset|"},
      {"All files", "*", "*.*", "All files (*.*)|*.*|"},
  };
  for (const auto& c : cases) {
    const auto entry = CLocalStorageSelectFilter::Parse(5, 5, c.text);
    EXPECT_EQ(entry.m_ext, c.ext) << c.text;
    EXPECT_EQ(entry.m_pattern, c.pattern) << c.text;
    EXPECT_EQ(entry.m_filterLine, c.line) << c.text;
  }
}

TEST(LocalStgFilterTest, VersionRule) {
  struct Case {
    const char* version;
    ULONG minimum;
    bool accepted;
  };
  const Case cases[] = {
      {"4", 0x04000000, true},       {"4", 0x04010000, false},     {"4.0.0", 0x04000000, true},
      {"4.1.0", 0x04010000, true},   {"4.0.9", 0x04010000, false}, {"4.1.0.7", 0x040100FF, true},
      {"5", 0x04FF0000, true},       {"x.y", 0x01000000, false},   {"", 0, true},
      {"4.2", 0x04010500, true},     {"4.1.4", 0x04010500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(krvutils::VersionAccepted(c.version, c.minimum), c.accepted) << c.version << " " << std::hex << c.minimum;
  }
}

TEST(LocalStgFilterTest, TypesIdentifiersAndTheBuiltFilter) {
  ComPtr<krvutils::CZEBLocalStgFileCreator> creator;
  ASSERT_EQ(platform::CreateInstance(&creator), S_OK);
  {
    // With no file types the dialog proposes nothing and shows an empty filter.
    krvutils::CZEBLocalStgFileDialog dialog(*creator, 0);
    EXPECT_EQ(dialog.FilterText(), "|");
    EXPECT_EQ(dialog.ChosenPath(), "");
  }
  creator->AddStorageTypeString(5, Bstr("Workspaces|wsp").Get());
  creator->AddStorageTypeString(4, Bstr("Settings|kset").Get());
  creator->AddLegacyTypeString(2, Bstr("Old settings|ini").Get());
  creator->AddStorageTypeString(4, Bstr("Binary workspaces|WSP").Get());  // replaces in place
  creator->AddLegacyTypeString(3, Bstr("Settings text|kset").Get());      // only the legacy type changes
  ASSERT_EQ(creator->m_filters.size(), 3u);
  EXPECT_EQ(creator->m_filters[0].m_filterLine, "Binary workspaces (*.wsp)|*.wsp|");
  EXPECT_EQ(creator->m_filters[0].m_storageType, 4);
  EXPECT_EQ(creator->m_filters[1].m_filterLine, "Settings (*.kset)|*.kset|");
  EXPECT_EQ(creator->m_filters[1].m_legacyType, 3);
  EXPECT_EQ(creator->GetStorageTypeFromExt("/a/b.KSET"), 4);
  EXPECT_EQ(creator->GetStorageTypeFromExt("/a/b.ini"), 0);  // legacy entry, not in the table
  EXPECT_EQ(creator->GetStorageTypeFromExt("/a/b.stg"), 4);
  EXPECT_EQ(creator->GetStorageTypeFromExt("/a/b.xml"), 5);
  EXPECT_EQ(creator->GetLegacyTypeFromExt("/a/b.ini"), 2);
  EXPECT_EQ(creator->GetLegacyTypeFromExt("/a/b"), 5);

  // The remembered file's type comes first.
  creator->SetLastStoragePath(Bstr("/work/Last.kset").Get());
  krvutils::CZEBLocalStgFileDialog dialog(*creator, 0);
  EXPECT_EQ(dialog.FilterText(),
            "Settings (*.kset)|*.kset|Binary workspaces (*.wsp)|*.wsp|Old settings (*.ini)|*.ini||");
  EXPECT_EQ(dialog.DefaultExtension(), "kset");
  EXPECT_EQ(dialog.ChosenPath(), "/work/Last.kset");

  // A type change puts its extension on the name; the all-files type changes nothing.
  creator->AddStorageTypeString(0, Bstr("All files").Get());
  krvutils::CZEBLocalStgFileDialog typed(*creator, 0);
  ASSERT_TRUE(typed.CreateFileDialog(nullptr));
  CZEBFileDialog* files = typed.FileDialog();
  files->m_fileNameBox = "Last.kset";
  files->m_filterIndex = 2;  // the workspaces
  typed.OnTypeChange();
  EXPECT_EQ(files->m_fileNameBox, "Last.wsp");
  EXPECT_EQ(files->m_defaultExtension, "wsp");
  files->m_filterIndex = 4;  // all files
  typed.OnTypeChange();
  EXPECT_EQ(files->m_fileNameBox, "Last.wsp");
  EXPECT_EQ(files->m_defaultExtension, "wsp");

  creator->SetStorageIdentifier(Bstr("Workspace;Settings, Layout").Get());
  creator->SetStorageIdentifier(Bstr("Layout.Extra").Get());
  EXPECT_EQ(creator->m_identifiers, (std::vector<std::string>{"Workspace", "Settings", "Layout", "Extra"}));
  Bstr identifier;
  creator->GetStorageIdentifier(&identifier);
  EXPECT_EQ(identifier.Utf8(), "Workspace");
}

// The creator as components make it: through the root object of the registered library, with
// the installation folder known, so that the product name is read.
class LocalStgFileCreatorTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path", files_.Path());
    creator_ = Create<IZEBLocalSettingsStorage>("ZEB.LocalStgFileCreator.4.5");
    ASSERT_NE(creator_, nullptr);
    creator_->SetStorageIdentifier(Bstr("Workspace").Get());
    creator_->AddStorageTypeString(5, Bstr("Workspaces|xml").Get());
    creator_->AddStorageTypeString(4, Bstr("Binary workspaces|stg").Get());
  }
  HRESULT Make(const std::string& path, LONG type, LONG create, ComPtr<IStorage>& storage) {
    storage.Reset();
    return creator_->CreateObject(Bstr(path).Get(), type, create, FALSE, &storage);
  }
  static std::string Xpath(const std::string& file, const std::string& path) {
    return CommandOutput("xmllint --xpath '" + path + "' " + file + " 2>&1");
  }

  TempDir files_;
  ComPtr<IZEBLocalSettingsStorage> creator_;
};

TEST_F(LocalStgFileCreatorTest, HeaderInTheXmlFile) {
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  creator_->SetComment(Bstr("Team layout").Get());
  Bstr comment;
  creator_->GetComment(&comment);
  EXPECT_EQ(comment.Utf8(), "Team layout");
  const std::string file = files_.File("ws.xml");
  ComPtr<IStorage> storage;
  ASSERT_EQ(Make(file, 5, TRUE, storage), S_OK);
  storage.Reset();
  const std::string all = CommandOutput("cat " + file);
  EXPECT_NE(all.find("Korvan"), std::string::npos) << all;
  EXPECT_NE(all.find("4.5.0"), std::string::npos) << all;
  EXPECT_NE(all.find("Team layout"), std::string::npos) << all;
  EXPECT_NE(all.find("Workspace"), std::string::npos) << all;
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
  Bstr last;
  creator_->GetLastStoragePath(&last);
  EXPECT_EQ(last.Utf8(), file);

  // Opened again without the create flag, the header is accepted.
  creator_->SetMinimumVersion(0x04050000);
  ASSERT_EQ(Make(file, 5, FALSE, storage), S_OK);
}

TEST_F(LocalStgFileCreatorTest, HeaderInTheCompoundFile) {
  KRV_NEED_TOOL(HaveOlefile(), "olefile (python3-olefile)");
  const std::string file = files_.File("ws.stg");
  ComPtr<IStorage> storage;
  ASSERT_EQ(Make(file, 4, TRUE, storage), S_OK);
  storage.Reset();
  const std::string script = files_.Write("list.py",
                                          "import olefile, sys\n"
                                          "ole = olefile.OleFileIO(sys.argv[1])\n"
                                          "for e in sorted(ole.listdir(streams=True, storages=True)):\n"
                                          "    print('/'.join(e))\n");
  const std::string listing = CommandOutput("/usr/bin/python3 " + script + " " + file);
  for (const char* entry : {"Header/Name", "Header/Version", "Header/Date", "Header/Identifier"}) {
    EXPECT_NE(listing.find(entry), std::string::npos) << entry << "\n" << listing;
  }
  EXPECT_EQ(listing.find("Header/Comment"), std::string::npos) << listing;  // none was set
}

TEST_F(LocalStgFileCreatorTest, ForeignHeadersAreNotTaken) {
  ComPtr<IStorage> storage;
  const std::string ours = files_.File("ours.xml");
  ASSERT_EQ(Make(ours, 5, TRUE, storage), S_OK);
  storage.Reset();
  // Another kind of file: its header is left alone and the file refused.
  creator_->AddStorageTypeString(5, Bstr("x|xml").Get());
  ComPtr<IZEBLocalSettingsStorage> other = Create<IZEBLocalSettingsStorage>("ZEB.LocalStgFileCreator.4.5");
  other->SetStorageIdentifier(Bstr("Settings").Get());
  const std::string before = ReadAll(ours);
  EXPECT_EQ(other->CreateObject(Bstr(ours).Get(), 5, FALSE, FALSE, &storage), E_FAIL);
  EXPECT_EQ(ReadAll(ours), before);
  // Too old for the minimum version: refused too.
  creator_->SetMinimumVersion(0x05000000);
  EXPECT_EQ(Make(ours, 5, FALSE, storage), E_FAIL);
  // A file without a header gets one.
  const std::string plain = files_.Write("plain.xml", "<?xml version=\"1.0\"?>\n<stg format=\"2.0\"/>\n");
  creator_->SetMinimumVersion(0);
  ASSERT_EQ(Make(plain, 5, FALSE, storage), S_OK);
  storage.Reset();
  EXPECT_NE(ReadAll(plain).find("Workspace"), std::string::npos);
  EXPECT_EQ(creator_->CreateObject(Bstr(plain).Get(), 5, FALSE, FALSE, nullptr), E_FAIL);
}

TEST_F(LocalStgFileCreatorTest, DialogRunsByMode) {
  ComPtr<IStorage> storage;
  LONG type = -1;
  Bstr path;
  {
    // Cancelled.
    platform::ScopedFileAnswer none(std::vector<std::string>{});
    EXPECT_EQ(creator_->ShowFileDialog(0, nullptr, &storage), E_INVALIDARG);
    EXPECT_EQ(creator_->ShowFileDialog(0, nullptr, nullptr), E_FAIL);
  }
  const std::string made = files_.File("new.stg");
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{made});
    ASSERT_EQ(creator_->ShowFileDialog(0, nullptr, &storage), S_OK);
    storage.Reset();
    const auto requests = answer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, platform::FileRequest::kOpen);
    EXPECT_EQ(requests[0].initialFolder, files_.Path());  // the installation folder
    ASSERT_EQ(requests[0].filters.size(), 2u);
    EXPECT_EQ(requests[0].filters[0].first, "Workspaces (*.xml)");
  }
  EXPECT_TRUE(std::filesystem::exists(made));
  {
    // Open existing: the file just made is accepted with its type; a missing one is refused in
    // mode 3 as in mode 1.
    platform::ScopedFileAnswer answer(std::vector<std::string>{made});
    ASSERT_EQ(creator_->ShowFileDialogPath(1, nullptr, &type, &path), S_OK);
    EXPECT_EQ(path.Utf8(), made);
    EXPECT_TRUE(type == ZEBStorageStruct || type == ZEBStorageStructTemp) << type;  // as the opened file reports
    // It was remembered under the identifier, in the registry without a settings storage.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\RecentlySelectedFiles", "Workspace"),
              made);
  }
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{files_.File("missing.stg")});
    EXPECT_EQ(creator_->ShowFileDialogPath(3, nullptr, &type, &path), E_INVALIDARG);
    EXPECT_EQ(creator_->ShowFileDialogPath(1, nullptr, &type, &path), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(files_.File("missing.stg")));
  }
  // The recently used path comes from the registry entry; setting it writes there.
  Bstr recent;
  ASSERT_EQ(creator_->GetRecentlyUsedPath(&recent), S_OK);
  EXPECT_EQ(recent.Utf8(), made);
  creator_->SetRecentlyUsedPath(Bstr("/elsewhere/w.stg").Get());
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\RecentlySelectedFiles", "Workspace"),
            "/elsewhere/w.stg");
}

// The user picks another type in the dialog: its extension replaces the one of the name in the
// name box, which the confirmation then takes; the all-files type leaves the name alone.
TEST_F(LocalStgFileCreatorTest, TypePickedInTheDialogRenamesTheFile) {
  creator_->AddStorageTypeString(0, Bstr("All files").Get());
  // The remembered path puts "stg" first: 1 stg, 2 xml, 3 all files.
  const std::string proposed = files_.File("a.stg");
  struct Case {
    int type;
    const char* chosen;
    LONG storageType;
  };
  for (const Case& c : {Case{3, "a.stg", 4}, Case{2, "a.xml", 5}}) {
    creator_->SetLastStoragePath(Bstr(proposed).Get());
    platform::ScopedFileAnswer answer({{platform::FileStep::kType, "", c.type}, {platform::FileStep::kOk, "", 0}},
                                      std::vector<std::string>{});
    LONG type = -1;
    Bstr path;
    ASSERT_EQ(creator_->ShowFileDialogPath(2, nullptr, &type, &path), S_OK) << c.type;
    EXPECT_EQ(path.Utf8(), files_.File(c.chosen));
    EXPECT_EQ(type, c.storageType);
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].fileName, "a.stg");
  }
}

TEST_F(LocalStgFileCreatorTest, LockedAndForeignFilesAreReported) {
  ComPtr<IStorage> storage;
  const std::string file = files_.File("busy.stg");
  ASSERT_EQ(Make(file, 4, TRUE, storage), S_OK);
  // The storage stays open (worked on in place, exclusively) while the dialog opens it again.
  platform::ScopedMessageBoxAnswer box(IDOK);
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{file});
    LONG type = 0;
    Bstr path;
    EXPECT_EQ(creator_->ShowFileDialogPath(1, nullptr, &type, &path), E_INVALIDARG);
  }
  storage.Reset();
  // A file of another kind is not compatible.
  ComPtr<IZEBLocalSettingsStorage> other = Create<IZEBLocalSettingsStorage>("ZEB.LocalStgFileCreator.4.5");
  other->SetStorageIdentifier(Bstr("Settings").Get());
  other->AddStorageTypeString(4, Bstr("Settings|stg").Get());
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{file});
    LONG type = 0;
    Bstr path;
    EXPECT_EQ(other->ShowFileDialogPath(1, nullptr, &type, &path), E_INVALIDARG);
  }
  const auto r = box.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "Selected ZEB local storage is in use - stop other ZEB process to  " + file);
  EXPECT_EQ(r[0].type & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(r[1].text, "Selected ZEB local storage " + file + " is not compatible with current ZEB version");
}

}  // namespace
