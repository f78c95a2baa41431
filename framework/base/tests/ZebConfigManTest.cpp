// The layered configuration store and its sections and entries over real sources: profile
// storages of the storage handler (XML and compound files), the target configuration as the
// private configuration "DebugServer" of a fake core behind a fake debug server, the debugger's
// workspace through the host's service object, and ini files read back by Python's configparser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/base/config/ZebConfigMan.h"
#include "framework/base/config/ZebConfigObjSection.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/tests/FakeCfgProfile.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/profile/PrivateProfile.h"
#include "tests/support/OutsideTool.h"

using platform::ComPtr;

namespace {

// The values Python's configparser reads for the keys of a section, one line each ("<none>" for
// a missing key); empty when python3 is not there.
std::string IniValuesByConfigParser(const std::string& path, const std::string& section, const std::string& keys) {
  // The three arguments are put in single quotes for the shell, so none of them may contain a
  // single quote. Setting optionxform to str keeps the case of the keys, which configparser would
  // otherwise turn to lower case.
  const std::string command =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1]); "
      "print('\\n'.join(c.get(sys.argv[2], k, fallback='<none>') for k in sys.argv[3].split()))\" '" +
      path + "' '" + section + "' '" + keys + "' 2>/dev/null";
  // The command runs through the shell, so a missing python3 still yields a pipe, only one without
  // output. A null pipe also ends in an empty result.
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  // A line longer than the buffer arrives in several pieces, and appending them restores it.
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  return out;
}

// Sets up the three places a store can read from and write to: a profile storage, a target
// configuration and an ini file. The helpers reach each place directly, so that a test can check
// the store without relying on the store's own reading and writing.
class ConfigStoreTest : public RegisteredComponents {
 protected:
  // The components are registered before the instances are created. The target configuration is
  // then reached in steps: the server leads to the core, and the core's "DebugServer"
  // configuration leads to targetRoot_.
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
    ini_ = files_.File("zeb.ini");
    NewRoot(profileRoot_, ZEBStorageXml, "workspace.xml");
    NewRoot(targetRoot_, ZEBStorageXml, "target.xml");
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    core_->config["DebugServer"] = targetRoot_.GetUnknown();
    server_->core = core_->GetUnknown();
  }
  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and
  // the calling test goes on.
  void NewRoot(CZEBStorageWrapper& root, tagZEBStorageType type, const char* name) {
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.CreateFile(type, files_.File(name).c_str(), root));
  }
  // The key's text in the section of a storage root ("<none>" when missing).
  static std::string Stored(CZEBStorageWrapper& root, const char* section, const char* key) {
    // The section is opened with FALSE where the Put helpers pass TRUE, so looking for a value
    // does not create the section it is looked for in.
    CZEBStorageWrapper node;
    std::string text;
    if (!root.OpenKeyExt(section, FALSE, TRUE, node) || !node.ReadString(key, text)) return "<none>";
    return text;
  }
  // Stores the value in the section of a storage root with its type.
  static void Put(CZEBStorageWrapper& root, const char* section, const char* key, const char* text) {
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKeyExt(section, TRUE, TRUE, node));
    ASSERT_TRUE(node.WriteString(key, text));
  }
  static void Put(CZEBStorageWrapper& root, const char* section, const char* key, ULONG value) {
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKeyExt(section, TRUE, TRUE, node));
    ASSERT_TRUE(node.WriteLong(key, value, FALSE, 0));
  }
  // The flag writer has its own name because an int passed to Put would convert to ULONG and be
  // stored by WriteLong as a number.
  static void PutFlag(CZEBStorageWrapper& root, const char* section, const char* key, int flag) {
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKeyExt(section, TRUE, TRUE, node));
    ASSERT_TRUE(node.WriteFlag(key, flag));
  }
  void PutIni(const char* section, const char* key, const char* text) {
    ASSERT_TRUE(WritePrivateProfileString(section, key, text, ini_.c_str()));
  }
  // The buffer holds 63 characters and the terminator, so a longer value would come back cut.
  std::string IniText(const char* section, const char* key) {
    char buffer[64];
    GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, ini_.c_str());
    return buffer;
  }
  // A store over the profile storage, the target configuration and the ini file.
  std::unique_ptr<CZebConfigMan> FullStore() {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the store is still returned, with that source not attached.
    auto store = std::make_unique<CZebConfigMan>(ini_.c_str());
    EXPECT_EQ(store->Attach(profileRoot_.GetUnknown()), 1);
    EXPECT_EQ(store->OpenDgbCfgStorage(server_->GetUnknown()), 1);
    return store;
  }

  // Members are destroyed in reverse order, so the directory outlives the storage wrappers whose
  // files lie in it.
  TempDir files_;
  std::string ini_;
  CZEBStorageWrapper profileRoot_, targetRoot_;
  ComPtr<fakes::CFakeCoreInfo> core_;
  ComPtr<fakes::CFakeDebugServer> server_;
};

// With only an ini path, reads fall back to the caller's default and writes end up in the ini
// file.
TEST_F(ConfigStoreTest, NothingAttachedReadsDefaultsAndWritesTheIniFile) {
  CZebConfigMan store(ini_.c_str());
  EXPECT_EQ(store.GetActProfileType(), ProfileTypeNone);
  EXPECT_EQ(store.ReadInt("System", "REPORT_LEVEL", 10), 10);
  EXPECT_EQ(store.ReadFlag("System", "SERVICE", 1), 1);
  std::string text;
  store.ReadString("System", "Name", "none", text, 64);
  EXPECT_EQ(text, "none");
  EXPECT_FALSE(store.IsConfigProfileInitialized());

  store.WriteInt("System", "REPORT_LEVEL", 50);
  // The last argument is the number base and decides the stored text: base 16 gives 0x000000FF
  // with eight digits, and base 10 below gives 4886718345 for 0x123456789.
  store.WriteDword("System", "Mask", 0xFF, 16);
  store.WriteUInt64("System", "Big", 0x123456789ULL, 10);
  // The writes alone changed the type from ProfileTypeNone, as nothing was attached in between.
  EXPECT_EQ(store.GetActProfileType(), ProfileTypeIniFile);
  EXPECT_EQ(store.ReadInt64("System", "Big", 0), 4886718345LL);
  EXPECT_EQ(store.ReadInt64("System", "Missing", -5), -5);
  // The file is read by an independent parser, which shows that it is a regular ini file and not
  // merely one the store can read back. The comparison comes after the check for python3, since
  // without it the text is empty.
  const std::string parsed = IniValuesByConfigParser(ini_, "System", "REPORT_LEVEL Mask Big");
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  EXPECT_EQ(parsed, "50\n0x000000FF\n4886718345\n");
}

// The sources are asked in a fixed order: profile storage, target configuration, ini file. The
// same key gets a different value in each source, so the result tells which one answered.
TEST_F(ConfigStoreTest, ReadOrderAndWhatCountsAsFound) {
  PutFlag(profileRoot_, "System", "Flag", 1);
  PutFlag(targetRoot_, "System", "Flag", 0);
  Put(profileRoot_, "System", "Count", 7u);
  Put(targetRoot_, "System", "Count", 3u);
  Put(targetRoot_, "System", "Text", "target");
  // "Text" lies in the target configuration and the ini file, so the former must hide the latter.
  // "Ini" lies in the ini file alone and is reached last.
  PutIni("System", "Text", "ini");
  PutIni("System", "Ini", "4");
  auto store = FullStore();

  // A flag equal to its default is not found in the profile storage: the target configuration's
  // 0 wins. An integer equal to its default stops at the profile storage.
  EXPECT_EQ(store->ReadFlag("System", "Flag", 1), 0);
  // Had the search gone on past the profile storage, the target configuration's 3 would come back.
  EXPECT_EQ(store->ReadInt("System", "Count", 7), 7);
  std::string text;
  store->ReadString("System", "Text", "", text, 64);
  EXPECT_EQ(text, "target");
  EXPECT_EQ(store->ReadInt("System", "Ini", 0), 4);

  // A text cut to the buffer.
  Put(profileRoot_, "System", "Long", "ABCDEF");
  // Four bytes leave room for three characters and the terminator, so "ABCDEF" comes back as
  // "ABC".
  char buffer[4];
  store->ReadString("System", "Long", "", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "ABC");
}

// A value found while reading switches on writing to its kind of source, but a protection flag
// overrides what the read taught.
TEST_F(ConfigStoreTest, ReadsTeachWhereToWriteAndProtectionWins) {
  PutIni("System", "Flag", "1");
  CZebConfigMan store(ini_.c_str());
  // Both flags are cleared first, so that a later 1 can only come from the read.
  store.SetWriteToIniFlag(0);
  store.SetWriteToCfgFlag(0);
  EXPECT_EQ(store.ReadFlag("System", "Flag", 0), 1);
  EXPECT_EQ(store.GetWriteToIniFlag(), 1);
  EXPECT_EQ(store.GetWriteToCfgFlag(), 1);

  // Protection clears the ini flag at once. The same read is then repeated: it raises the
  // configuration flag again but can no longer raise the ini flag.
  store.SetProtectZEBIniGlobalFlag(1);
  EXPECT_EQ(store.GetWriteToIniFlag(), 0);
  store.SetWriteToCfgFlag(0);
  EXPECT_EQ(store.ReadFlag("System", "Flag", 0), 1);
  EXPECT_EQ(store.GetWriteToIniFlag(), 0);
  EXPECT_EQ(store.GetWriteToCfgFlag(), 1);

  store.SetProtectTargetCfgGlobalFlag(1);
  // Under protection even an explicit request to write is ignored, so the flag reads 0 afterwards.
  store.SetWriteToCfgFlag(1);
  EXPECT_EQ(store.GetWriteToCfgFlag(), 0);
  // The workspace-only state was never set here; it reads 1 once both the ini file and the target
  // configuration are protected.
  EXPECT_EQ(store.GetWriteToWspOnlyGlobalState(), 1);
  // Clearing the workspace-only state while the other two places are protected leaves the
  // workspace protected as well.
  store.SetWriteToWspOnlyGlobalFlagState(0);
  EXPECT_EQ(store.GetProtectWspGlobalFlag(), 1);

  // The target configuration teaches the same when its value differs from the default.
  Put(targetRoot_, "System", "Level", 5u);
  // This is a new store, so the protections set above do not apply to it.
  auto full = FullStore();
  full->SetWriteToCfgFlag(0);
  // The stored 5 equals the default, so this read teaches nothing and the flag stays 0. With the
  // default 1 below, the same 5 differs and raises the flag.
  EXPECT_EQ(full->ReadInt("System", "Level", 5), 5);
  EXPECT_EQ(full->GetWriteToCfgFlag(), 0);
  EXPECT_EQ(full->ReadInt("System", "Level", 1), 5);
  EXPECT_EQ(full->GetWriteToCfgFlag(), 1);
}

// A write goes to the profile storage and to one further place: the target configuration while its
// flag is set, otherwise the ini file.
TEST_F(ConfigStoreTest, WritesGoToTheTargetConfigurationOrTheIniFileAndToTheProfileStorage) {
  auto store = FullStore();
  store->WriteInt("System", "Level", 12);
  EXPECT_EQ(Stored(targetRoot_, "System", "Level"), "12");
  EXPECT_EQ(Stored(profileRoot_, "System", "Level"), "12");
  EXPECT_EQ(IniText("System", "Level"), "<none>");

  // With the configuration flag off, the ini file takes the place of the target configuration, and
  // the profile storage still gets its copy.
  store->SetWriteToCfgFlag(0);
  store->WriteString("System", "Name", "abc");
  EXPECT_EQ(IniText("System", "Name"), "abc");
  EXPECT_EQ(Stored(targetRoot_, "System", "Name"), "<none>");
  EXPECT_EQ(Stored(profileRoot_, "System", "Name"), "abc");

  // Removing an entry must reach the target configuration again, where "Level" was written, so the
  // flag is set back first.
  store->SetWriteToCfgFlag(1);
  store->RemoveEntry("System", "Level");
  EXPECT_EQ(Stored(targetRoot_, "System", "Level"), "<none>");
  EXPECT_EQ(Stored(profileRoot_, "System", "Level"), "<none>");
  // "Name" was written to the ini file while the configuration flag was off. The flag is on now,
  // yet removing the section clears the ini file too, so the removal reaches further than a write
  // would.
  store->RemoveSection("System");
  EXPECT_EQ(IniText("System", "Name"), "<none>");
  EXPECT_EQ(Stored(profileRoot_, "System", "Name"), "<none>");
}

// Whether the section exists before Open decides the write flags: an existing one limits writing
// to the workspace, a new one leaves all places open.
TEST_F(ConfigStoreTest, OpeningAnExistingSectionWritesOnlyThere) {
  CZEBStorageWrapper section;
  // TRUE creates the section beforehand, which is what makes the first Open find it.
  ASSERT_TRUE(profileRoot_.OpenKeyExt("DebugServer", TRUE, TRUE, section));
  CZebConfigMan store(ini_.c_str());
  ASSERT_EQ(store.Open("DebugServer", profileRoot_.GetUnknown()), 1);
  EXPECT_EQ(store.GetWriteToIniFlag(), 0);
  EXPECT_EQ(store.GetWriteToCfgFlag(), 0);
  EXPECT_EQ(store.GetWriteToWspFlag(), 1);
  store.WriteInt("System", "Level", 3);
  EXPECT_EQ(IniText("System", "Level"), "<none>");

  CZebConfigMan fresh(ini_.c_str());
  ASSERT_EQ(fresh.Open("Other", profileRoot_.GetUnknown()), 1);
  EXPECT_EQ(fresh.GetWriteToIniFlag(), 1);
  EXPECT_EQ(fresh.GetWriteToCfgFlag(), 1);
  // Opened with FALSE, so this succeeds only because Open itself created the section.
  EXPECT_TRUE(profileRoot_.OpenKeyExt("Other", FALSE, TRUE, section));

  // An object that is no framework storage node is refused.
  ComPtr<fakes::CCfgProfile> notANode;
  // The fake profile is a valid object but no storage node, so Attach must answer 0 for it.
  ASSERT_EQ(platform::CreateInstance(&notANode), S_OK);
  EXPECT_EQ(fresh.Attach(notANode->GetUnknown()), 0);
}

TEST_F(ConfigStoreTest, TheDebuggersWorkspaceComesFromTheHostsProfile) {
  // The host's service object is a profile over a compound file; its root storage is lent.
  CZEBStorageWrapper workspace;
  // A compound file is used because the host profile is initialized from an IStorage, which is
  // queried from this root below.
  NewRoot(workspace, ZEBStorageStruct, "debugger.stg");
  Put(workspace, "Memory", "Period", 250u);
  ComPtr<IStorage> storage;
  ASSERT_EQ(workspace.GetUnknown()->QueryInterface(IID_PPV_ARGS(&storage)), S_OK);
  ComPtr<CZebCfgProfile> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  ASSERT_EQ(host->InitStgObjProfile(storage.Get()), S_OK);
  // The service has to be in place before FullStore runs, because that is where the debug server's
  // storages are opened.
  server_->service = host->GetUnknown();

  auto store = FullStore();
  // "Period" was put into the debugger's workspace only, so 250 proves that the store got there
  // through the server and its service object.
  EXPECT_EQ(store->ReadDword("Memory", "Period", 0), 250u);

  // Without a debug server both debug-server storages are empty.
  EXPECT_EQ(store->OpenDgbCfgStorage(nullptr), 0);
  // Opening with null does not keep the earlier storages: the target configuration is no longer
  // valid, and the same read now falls back to its default.
  EXPECT_EQ(store->IsTargetCfgValid(), 0);
  EXPECT_EQ(store->ReadDword("Memory", "Period", 0), 0u);
}

// ---- sections and entries ----

class ConfigEntryTest : public ConfigStoreTest {
 protected:
  // An entry of section "System" over a store on the ini file (and the profile storage when
  // asked), with its default.
  CZebConfigObjEntry& Entry(const char* key, const platform::Variant& def) {
    const int index = section_->CreateEntry(key);
    CZebConfigObjEntry& entry = *section_->GetEntryAt(index);
    // The default also sets the type in which the entry reads its text: with a VT_UI2 default,
    // "65535" comes back as VT_UI2.
    entry.SetDefEntry(&def);
    return entry;
  }
  // Call this before Entry, which needs section_.
  void UseStore(bool withProfileStorage) {
    store_ = std::make_unique<CZebConfigMan>(ini_.c_str());
    if (withProfileStorage) {
      ASSERT_EQ(store_->Attach(profileRoot_.GetUnknown()), 1);
    }
    section_ = std::make_unique<CZebConfigObjSection>("System", *store_);
  }
  // section_ is built on *store_. Being declared after it, it is destroyed first.
  std::unique_ptr<CZebConfigMan> store_;
  std::unique_ptr<CZebConfigObjSection> section_;
};

// Only "on" and "off" are recognized, with outer blanks and case ignored. Other words, even
// "TRUE", give the default; "yes" is tried with both defaults to show this.
TEST_F(ConfigEntryTest, BooleansAreOnOrOffInAnyCase) {
  UseStore(false);
  const struct {
    const char* stored;
    bool def;
    bool expected;
  } cases[] = {{"  on ", false, true}, {"Off", true, false}, {"yes", true, true}, {"yes", false, false},
               {"TRUE", false, false}};
  for (const auto& c : cases) {
    PutIni("System", "Flag", c.stored);
    CZebConfigObjEntry& entry = Entry("Flag", platform::Variant(c.def));
    // ReadEntry answers 1 even for a word it does not recognize, so its result does not tell
    // whether the default was used.
    ASSERT_EQ(entry.ReadEntry(), 1);
    platform::Variant value;
    entry.GetEntry(&value);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal != 0, c.expected) << c.stored;
  }
}

// An entry at its default is kept out of the file, so writing the default deletes a key stored
// earlier.
TEST_F(ConfigEntryTest, ValuesEqualToTheDefaultAreRemovedAndReadOnlyIsNeverWritten) {
  UseStore(false);
  CZebConfigObjEntry& ratio = Entry("Ratio", platform::Variant(0.0));
  platform::Variant two(2.0), zero(0.0);
  ratio.SetEntry(&two);
  EXPECT_EQ(ratio.WriteEntry(), 1);
  EXPECT_EQ(IniText("System", "Ratio"), "2");
  // 0.0 is the default, so this write has to remove the "2" stored just before.
  ratio.SetEntry(&zero);
  ratio.WriteEntry();
  EXPECT_EQ(IniText("System", "Ratio"), "<none>");

  CZebConfigObjEntry& fixed = Entry("Fixed", platform::Variant(int32_t{1}));
  fixed.SetReadOnlyFlag(1);
  platform::Variant five(int32_t{5});
  fixed.SetEntry(&five);
  // The result is 1 although nothing is written, so success here does not mean that the value was
  // stored.
  EXPECT_EQ(fixed.WriteEntry(), 1);
  EXPECT_EQ(IniText("System", "Fixed"), "<none>");
}

// The limit belongs to the entry and not to the store it writes through.
TEST_F(ConfigEntryTest, AWorkspaceOnlyEntryWritesOnlyTheProfileStorage) {
  UseStore(true);
  CZebConfigObjEntry& entry = Entry("Window", platform::Variant(int32_t{0}));
  entry.SetWriteToWspOnlyState(1);
  EXPECT_EQ(entry.GetWriteToWspOnlyState(), 1);
  platform::Variant value(int32_t{9});
  entry.SetEntry(&value);
  ASSERT_EQ(entry.WriteEntry(), 1);
  EXPECT_EQ(Stored(profileRoot_, "System", "Window"), "9");
  EXPECT_EQ(IniText("System", "Window"), "<none>");
  // The store's own flags must be on again after the write; otherwise the next ordinary entry
  // would no longer reach the ini file.
  EXPECT_EQ(store_->GetWriteToIniFlag(), 1);
  EXPECT_EQ(store_->GetWriteToCfgFlag(), 1);
  EXPECT_EQ(store_->GetWriteToWspFlag(), 1);
}

// The entry holds an index into the names, while the file holds the name itself.
TEST_F(ConfigEntryTest, EnumerationsAreStoredByName) {
  UseStore(false);
  CZebConfigObjEntry& speed = Entry("Speed", platform::Variant(int32_t{0}));
  platform::Bstr names[] = {platform::Bstr("OFF"), platform::Bstr("SLOW"), platform::Bstr("FAST")};
  // The raw array only borrows the strings, so names has to live at least until SetEnumArray
  // returns.
  BSTR raw[] = {names[0], names[1], names[2]};
  ASSERT_EQ(speed.SetEnumArray(3, raw), 1);
  platform::Variant value;
  // " fast" matches FAST despite the blank and the case and gives index 2; "medium" matches no
  // name and gives the default 0.
  for (const auto& [stored, expected] : {std::pair{" fast", 2}, {"medium", 0}}) {
    PutIni("System", "Speed", stored);
    ASSERT_EQ(speed.ReadEntry(), 1);
    speed.GetEntry(&value);
    EXPECT_EQ(value.lVal, expected) << stored;
  }
  platform::Variant slow(int32_t{1}), beyond(int32_t{5});
  speed.SetEntry(&slow);
  speed.WriteEntry();
  EXPECT_EQ(IniText("System", "Speed"), "SLOW");
  std::string text;
  EXPECT_STREQ(speed.PrintEntry(text, 0), "SLOW");
  // Index 5 lies beyond the three names, so there is no text to store and the "SLOW" from the
  // earlier write stays.
  speed.SetEntry(&beyond);
  speed.WriteEntry();
  EXPECT_EQ(IniText("System", "Speed"), "SLOW");
}

TEST_F(ConfigEntryTest, PrintedForms) {
  UseStore(false);
  std::string text;
  CZebConfigObjEntry& mask = Entry("Mask", platform::Variant(uint32_t{0}));
  platform::Variant ten(uint32_t{10});
  mask.SetEntry(&ten);
  // The second argument selects what is printed: 0 gives the current value, here 10 as 0x000A, and
  // 1 gives the default.
  EXPECT_STREQ(mask.PrintEntry(text, 0), "0x000A");
  EXPECT_STREQ(mask.PrintEntry(text, 1), "0x0000");
  CZebConfigObjEntry& big = Entry("Big", platform::Variant(int64_t{0}));
  platform::Variant large(int64_t{1} << 40);
  big.SetEntry(&large);
  EXPECT_STREQ(big.PrintEntry(text, 0), "no valid config entry stored!");
  CZebConfigObjEntry& word = Entry("Word", platform::Variant(uint16_t{7}));
  // 65535 is the largest 16-bit unsigned value; conversion through a signed 16-bit type would not
  // preserve it.
  PutIni("System", "Word", "65535");
  ASSERT_EQ(word.ReadEntry(), 1);
  platform::Variant value;
  word.GetEntry(&value);
  EXPECT_EQ(value.vt, VT_UI2);
  EXPECT_EQ(value.uiVal, 0xFFFF);
}

// Copying uses the path calls when the other profile offers them and falls back to a plain entry
// when it does not.
TEST_F(ConfigEntryTest, PathEntriesCopyTheirRootPathWhereTheTargetKnowsIt) {
  UseStore(false);
  const int index = section_->CreateEntry("Home");
  CZebConfigObjEntry& home = *section_->GetEntryAt(index);
  platform::Variant def("");
  home.SetDefPathEntry(&def);
  platform::Variant folder("/data/home");
  home.SetEntry(&folder);
  // The temporary Bstr lives only until the end of this statement, so its pointer is valid just
  // for the call.
  home.SetDefRootPath(platform::Bstr("/data").Get());

  ComPtr<fakes::CCfgProfile> third;
  ASSERT_EQ(platform::CreateInstance(&third), S_OK);
  ASSERT_EQ(section_->CopyToOtherObject(third.Get()), S_OK);
  // The entry has to be created first, and its value and root path follow.
  EXPECT_EQ(third->calls, (std::vector<std::string>{"InitPathEntry System Home", "put_EntryValueID",
                                                    "put_RootPathOfEntry"}));

  // A profile of the first version only.
  class FirstVersionOnly : public fakes::CCfgProfile {
   public:
    // The map answers only the first version's IID, so a query for a newer profile interface fails
    // although the class implements one.
    BEGIN_COM_MAP(FirstVersionOnly)
      COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile, IZebCfgProfile4)
    END_COM_MAP()
  };
  ComPtr<FirstVersionOnly> first;
  ASSERT_EQ(platform::CreateInstance(&first), S_OK);
  ASSERT_EQ(section_->CopyToOtherObject(first.Get()), S_OK);
  // Without the newer interface the entry is created by InitEntry and the root path is left out,
  // but the value still arrives as the full path.
  EXPECT_EQ(first->calls, (std::vector<std::string>{"InitEntry System Home", "put_EntryValueID"}));
  EXPECT_EQ(platform::BstrToUtf8(first->entries[0].value.bstrVal), "/data/home");
}

}  // namespace
