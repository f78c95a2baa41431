// The profile client against an in-memory configuration profile: entry definitions, declaration
// on connection and on the profile's events, values with and without a profile, protections.
#include "framework/header/ZebCfgProfileClient.h"

#include <gtest/gtest.h>

#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/base/tests/FakeCfgProfile.h"
#include "framework/header/tests/HostFakes.h"
#include "tests/support/TempDir.h"

using fakes::CCfgProfile;
using platform::ComPtr;
using platform::Variant;

namespace {

// Each test starts with a fresh in-memory profile that logs the calls made on it as text. Tests
// check the client's requests by counting or comparing entries in that log.
class ProfileClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the tests can use the
  // profile without checking it.
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&profile_), S_OK); }
  // The pointer carries no reference of its own; profile_ keeps the object alive, and the
  // reference count checked in EventsFollowTheProfile relies on that.
  IUnknown* Profile() { return static_cast<IZebCfgProfile4*>(profile_.Get()); }
  // Only a complete match counts, arguments included, so "InitEntry Sec Flag" does not count a
  // call for another key.
  size_t Count(const std::string& call) {
    size_t n = 0;
    for (const std::string& c : profile_->calls) n += c == call;
    return n;
  }
  ComPtr<CCfgProfile> profile_;
};

// A specification reads key/type:default. Blanks before the key are dropped, and type names are
// accepted in either case, as bool, PATH and DWORD show.
TEST_F(ProfileClientTest, KeySpecificationsGiveTypeAndDefault) {
  CZebCfgProfileClientImpl flag("Sec", "  Flag/bool:1");
  EXPECT_EQ(flag.GetKey(), "Flag");
  EXPECT_TRUE(flag.HasDefault());
  EXPECT_EQ(flag.GetDefaultValue().vt, VT_BOOL);
  EXPECT_EQ(flag.GetDefaultValue().boolVal, VARIANT_FALSE);  // only ON, TRUE, YES are true
  CZebCfgProfileClientImpl on("Sec", "Flag/bool:on");
  EXPECT_EQ(on.GetDefaultValue().boolVal, VARIANT_TRUE);
  CZebCfgProfileClientImpl path("Sec", "Home/PATH:/opt/targets");
  EXPECT_TRUE(path.IsPathEntry());
  // DWORD text is read as hexadecimal, so "10" gives 16; int text such as "9600" in the later
  // tests is decimal.
  CZebCfgProfileClientImpl number("Sec", "Speed/DWORD:10");
  EXPECT_EQ(number.GetDefaultValue().vt, VT_UI4);
  EXPECT_EQ(number.GetDefaultValue().ulVal, 16u);
  // A key without a type and a key with an unknown type both lack a default. Connecting still
  // succeeds, but the entry is not declared, so no InitEntry reaches the profile.
  for (const char* spec : {"Plain", "Speed/long:1"}) {
    CZebCfgProfileClientImpl none("Sec", spec);
    EXPECT_FALSE(none.HasDefault()) << spec;
    EXPECT_EQ(none.Connect(Profile()), S_OK);
    EXPECT_FALSE(none.IsDeclared()) << spec;
  }
  EXPECT_EQ(Count("InitEntry Sec Plain"), 0u);
  // The third argument supplies a boolean default for a key whose text names no type.
  CZebCfgProfileClientImpl boolDefault("Sec", "Plain", TRUE);
  EXPECT_TRUE(boolDefault.HasDefault());
  EXPECT_EQ(boolDefault.GetDefaultValue().boolVal, VARIANT_TRUE);
}

TEST_F(ProfileClientTest, EntriesOfTheTableAndOfTheStringTable) {
  // The number 2 becomes part of the key, which gives PROGRAM2_SERVICE_MODE.
  CZebCfgProfileClientImpl mode(ZEBCFG_SYSTEM_PROGRAMN_SERVICE_MODE, 2);
  EXPECT_EQ(mode.GetSection(), "System");
  EXPECT_EQ(mode.GetKey(), "PROGRAM2_SERVICE_MODE");
  EXPECT_TRUE(mode.IsDebugServerValue());
  EXPECT_EQ(mode.GetDefaultValue().vt, VT_I4);
  CZebCfgProfileClientImpl loader(ZEBCFG_LOADER_LOADER_REGKEY_INI);
  EXPECT_TRUE(loader.ProtectsWorkspace());
  EXPECT_FALSE(loader.ProtectsIniFile());
  EXPECT_TRUE(loader.ProtectsTargetCfg());
  EXPECT_TRUE(loader.HasDefault());  // BSTR without a default: the empty text

  // The first two ids name the section and the specification; the last two are an inclusive range,
  // so 112 to 114 gives three enumeration strings.
  CZebCfgProfileClientImpl parity(110u, 111u, 112u, 114u);
  EXPECT_EQ(parity.GetSection(), "Serial");
  EXPECT_EQ(parity.GetKey(), "Parity");
  EXPECT_EQ(parity.GetEnumStrings(), (std::vector<std::string>{"None", "Odd", "Even"}));
  // Loading replaces the earlier strings. A missing id makes the result false but keeps its place:
  // 113 to 116 gives four elements, and the first is now "Odd" instead of "None".
  EXPECT_FALSE(parity.LoadEnumStrings(113u, 116u));  // 115 is missing
  EXPECT_EQ(parity.GetEnumStrings().size(), 4u);
  EXPECT_EQ(parity.GetEnumStrings()[0], "Odd");
}

TEST_F(ProfileClientTest, ConnectionDeclaresTheEntryWithItsProtections) {
  CZebCfgProfileClientImpl parity(110u, 111u, 112u, 114u);
  // Both flags are set before connecting, because the declaration made by Connect passes the
  // protections on. Writing to the workspace only means protecting the other two stores, the ini
  // file and the target configuration.
  parity.SetReadOnly(TRUE);
  parity.SetWriteToWspOnly(TRUE);
  EXPECT_TRUE(parity.ProtectsIniFile());
  EXPECT_TRUE(parity.ProtectsTargetCfg());
  EXPECT_FALSE(parity.ProtectsWorkspace());
  ASSERT_EQ(parity.Connect(Profile()), S_OK);  // the host is the profile
  EXPECT_TRUE(parity.IsDeclared());
  // Comparing the whole log also fixes the order: the entry is created first, then its strings,
  // then its flags. The workspace protection is off and causes no call.
  EXPECT_EQ(profile_->calls, (std::vector<std::string>{"InitEntry Serial Parity", "InitEnumArray 3 None Odd Even",
                                                       "put_ReadOnlyFlag 1", "put_ProtectIniFlagID 1",
                                                       "put_ProtectCfgFlagID 1"}));
  // The default is the 2 of the string table's "Parity/int:2".
  EXPECT_EQ(profile_->entries.at(0).defaultValue.lVal, 2);
  EXPECT_EQ(profile_->events.SinkCount(), 1u);

  // Through a debug server: its service object is the profile.
  ComPtr<hostfakes::CDebugServer> server = hostfakes::Make<hostfakes::CDebugServer>();
  CZebCfgProfileClientImpl flag("Sec", "Flag/bool:yes");
  // The failed attempt leaves the client usable: the same object connects below once the server
  // has a service object.
  EXPECT_EQ(flag.Connect(static_cast<IZEBDebugServer*>(server.Get())), E_NOINTERFACE);  // no service object
  server->service = Profile();
  EXPECT_EQ(flag.Connect(static_cast<IZEBDebugServer*>(server.Get())), S_OK);
  EXPECT_EQ(Count("InitEntry Sec Flag"), 1u);

  // A debug-server value takes only a debug server as its profile.
  CZebCfgProfileClientImpl service(ZEBCFG_SYSTEM_INT_LEVEL_CHK);
  // Both ways of connecting must refuse a plain profile here and leave the client unconnected.
  EXPECT_EQ(service.Connect(Profile()), E_NOINTERFACE);
  EXPECT_EQ(service.ConnectProfile(Profile()), E_NOINTERFACE);
  EXPECT_FALSE(service.IsConnected());
}

// The profile's events alone drive the declared, loaded and saved flags; the client is connected
// once and never asked to refresh.
TEST_F(ProfileClientTest, EventsFollowTheProfile) {
  CZebCfgProfileClientImpl flag("Sec", "Flag/bool:TRUE");
  ASSERT_EQ(flag.Connect(Profile()), S_OK);
  profile_->Fire(PROFILE_LOADED);
  EXPECT_TRUE(flag.IsLoaded());
  profile_->Fire(PROFILE_SAVED);
  EXPECT_TRUE(flag.IsSaved());
  // Clearing drops the declaration, so the next initialization event must make the client declare
  // its entry again. That explains two InitEntry calls for a single entry.
  profile_->Fire(PROFILE_CLEARED);
  EXPECT_FALSE(flag.IsDeclared());
  EXPECT_FALSE(flag.IsLoaded());
  profile_->Fire(PROFILE_INITIALIZED);
  EXPECT_TRUE(flag.IsDeclared());
  EXPECT_EQ(Count("InitEntry Sec Flag"), 2u);
  EXPECT_EQ(profile_->entries.size(), 1u);  // the same entry, the same default
  EXPECT_EQ(profile_->entries[0].defaultValue.boolVal, VARIANT_TRUE);
  profile_->Fire(static_cast<tagPROFILECHANGES>(9));  // ignored
  EXPECT_EQ(flag.Disconnect(), S_OK);
  EXPECT_EQ(profile_->events.SinkCount(), 0u);
  // The one remaining reference is the fixture's, so disconnecting has released everything the
  // client held.
  EXPECT_EQ(hostfakes::RefCount(Profile()), 1u);
}

TEST_F(ProfileClientTest, ValuesWithAndWithoutAProfile) {
  CZebCfgProfileClientImpl speed("Serial", "Speed/int:9600");
  Variant value;
  // Without a profile the client works on its own cached value. It starts empty, and the default
  // of 9600 is not handed out in its place.
  EXPECT_EQ(speed.GetValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);  // nothing put yet
  EXPECT_EQ(speed.PutValue(Variant(int32_t{4800})), S_OK);
  EXPECT_EQ(speed.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 4800);

  ASSERT_EQ(speed.Connect(Profile()), S_OK);
  // The 4800 put before connecting is not carried into the profile; the entry starts at its
  // declared default.
  EXPECT_TRUE(speed.IsDefaultValue());
  EXPECT_EQ(speed.PutValue(Variant(int32_t{115200})), S_OK);  // read once, then written
  EXPECT_FALSE(speed.IsDefaultValue());
  // The test fires no event, yet the entry counts as loaded once its value has been accessed.
  EXPECT_TRUE(speed.IsLoaded());
  EXPECT_EQ(speed.Disconnect(), S_OK);
  EXPECT_EQ(speed.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 115200);  // what the profile held at disconnection
  // As a given type: converted when it can be, else as read.
  EXPECT_EQ(speed.GetValue(&value, VT_BSTR), S_OK);
  EXPECT_EQ(value.ToUtf8(), "115200");
  speed.PutValue(Variant("fast"));
  // The result is S_OK even though "fast" cannot become a number, so a caller that needs a given
  // type must check vt afterwards.
  EXPECT_EQ(speed.GetValue(&value, VT_I4), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(value.ToUtf8(), "fast");

  // An entry whose value the profile cannot hand out is not written.
  CZebCfgProfileClientImpl name("Serial", "Port/BSTR:COM1");
  // PutValue reads the entry before writing it, so an unreadable value makes the put fail too. The
  // same client succeeds below without connecting again.
  profile_->valuesUnreadable = true;
  ASSERT_EQ(name.Connect(Profile()), S_OK);
  EXPECT_EQ(name.PutValue(Variant("COM2")), E_FAIL);
  EXPECT_EQ(Count("put_EntryValueID"), 1u);  // only Speed's write
  profile_->valuesUnreadable = false;
  EXPECT_TRUE(name.IsDefaultValue());
  EXPECT_EQ(name.PutValue(Variant("COM2")), S_OK);
  EXPECT_FALSE(name.IsDefaultValue());

  EXPECT_FALSE(name.IsIniProfile());
  // The type changes after the connection was made, so the answer must come from the profile at
  // each call and not from a copy taken by Connect.
  profile_->type = ProfileTypeIniFile;
  EXPECT_TRUE(name.IsIniProfile());
}

TEST(ProfileClientEdgeTest, SpecificationsDefaultsAndDisconnection) {
  const struct {
    const char* spec;
    BOOL hasDefault;
    VARTYPE type;
    const char* key;
  } specs[] = {{"Name/BSTR", TRUE, VT_BSTR, "Name"},  // no ":": the value of an empty text
               {"  Count/DWORD:", TRUE, VT_EMPTY, "Count"},  // a number of no text: the value stays
               {"Plain", FALSE, VT_EMPTY, "Plain"},
               {"Odd/nosuchtype:5", FALSE, VT_EMPTY, "Odd"}};
  for (const auto& c : specs) {
    SCOPED_TRACE(c.spec);
    CZebCfgProfileClientImpl client;
    client.SetEntry("Sec", c.spec);
    EXPECT_EQ(client.GetKey(), c.key);
    EXPECT_EQ(client.HasDefault(), c.hasDefault);
    // VT_EMPTY in the table means that the type of the default is not checked for that row.
    if (c.type != VT_EMPTY) {
      EXPECT_EQ(client.GetDefaultValue().vt, c.type);
    }
  }
  CZebCfgProfileClientImpl name("Sec", "Name/BSTR");
  EXPECT_EQ(Variant(name.GetDefaultValue()).ToUtf8(), "");
  CZebCfgProfileClientImpl byIds;
  // A client built without an entry takes one later, by text or by string ids, with the same
  // parsing as the constructors.
  byIds.SetEntry(110u, 111u);  // "Serial", "Parity/int:2"
  EXPECT_EQ(byIds.GetSection(), "Serial");
  EXPECT_EQ(byIds.GetKey(), "Parity");
  EXPECT_EQ(byIds.GetDefaultValue().lVal, 2);

  // The cached value against the default: the types must be equal.
  const struct {
    const char* spec;
    Variant current;
    BOOL isDefault;
  } values[] = {{"N/int:0", Variant(uint32_t{0}), FALSE},
                {"N/int:0", Variant(int32_t{0}), TRUE},
                {"N/DWORD:10", Variant(uint32_t{16}), TRUE},
                {"N/BSTR:abc", Variant("abc"), TRUE},
                {"N/BSTR:abc", Variant("abd"), FALSE}};
  // No profile is connected, so PutValue fills the cache that IsDefaultValue compares. An unsigned
  // 0 differs from the int default 0 by type alone, while "N/DWORD:10" matches 16.
  for (const auto& v : values) {
    CZebCfgProfileClientImpl client("Sec", v.spec);
    client.PutValue(v.current);
    EXPECT_EQ(client.IsDefaultValue(), v.isDefault) << v.spec;
  }
}

// The same flags are driven here by the real profile object, with an ini file on disk, so its
// events must arrive in an order the client can follow.
TEST(ProfileClientEdgeTest, RealProfileEventsReachTheFlags) {
  TempDir dir;
  ComPtr<CZebCfgProfile> profile, second;
  ASSERT_EQ(platform::CreateInstance(&profile), S_OK);
  ASSERT_EQ(platform::CreateInstance(&second), S_OK);
  IUnknown* first = static_cast<IZebCfgProfile4*>(profile.Get());
  CZebCfgProfileClientImpl client("Serial", "Baud/int:9600");
  ASSERT_EQ(client.Connect(first), S_OK);
  EXPECT_TRUE(client.IsDeclared());
  const std::string ini = dir.Write("zeb.ini", "[Serial]\nBaud=4800\n");
  ASSERT_EQ(profile->InitIniFileProfile(platform::Bstr(ini)), S_OK);  // events 0, 1
  EXPECT_TRUE(client.IsDeclared());
  EXPECT_TRUE(client.IsLoaded());
  EXPECT_FALSE(client.IsSaved());
  ASSERT_EQ(client.PutValue(Variant(int32_t{19200})), S_OK);
  // Saving before the reset matters: the value read after LoadProfile is 19200 and not the file's
  // original 4800 only because this call wrote it.
  ASSERT_EQ(profile->SaveProfile(), S_OK);
  EXPECT_TRUE(client.IsSaved());
  ASSERT_EQ(profile->ResetProfileContent(), S_OK);  // event 3 clears both flags
  EXPECT_FALSE(client.IsDeclared());
  EXPECT_FALSE(client.IsLoaded());
  EXPECT_FALSE(client.IsSaved());
  ASSERT_EQ(profile->LoadProfile(), S_OK);
  Variant value;
  ASSERT_EQ(client.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 19200);

  // Connected already: a debug server hands its profile over again; ConnectProfile takes only a
  // debug server, and the object it refuses leaves the connection as it was.
  ComPtr<hostfakes::CDebugServer> server = hostfakes::Make<hostfakes::CDebugServer>();
  server->service = first;
  EXPECT_EQ(client.Connect(static_cast<IZEBDebugServer*>(server.Get())), S_OK);
  EXPECT_EQ(client.ConnectProfile(static_cast<IZebCfgProfile4*>(second.Get())), E_NOINTERFACE);
  EXPECT_TRUE(client.IsConnected());
  ASSERT_EQ(client.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 19200);  // still the first profile's value
  // Connect replaces an existing connection. The second profile has no stored Baud, so the client
  // reads its default instead of 19200.
  ASSERT_EQ(client.Connect(static_cast<IZebCfgProfile4*>(second.Get())), S_OK);
  ASSERT_EQ(client.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 9600);  // the new profile's default

  // Disconnecting twice keeps the value of the first.
  ASSERT_EQ(client.PutValue(Variant(int32_t{38400})), S_OK);
  EXPECT_EQ(client.Disconnect(), S_OK);
  // No profile is left to read from at the second call, which must not overwrite the 38400 kept by
  // the first.
  EXPECT_EQ(client.Disconnect(), S_OK);
  ASSERT_EQ(client.GetValue(&value), S_OK);
  EXPECT_EQ(value.lVal, 38400);
}

}  // namespace
