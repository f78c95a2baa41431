// The configuration entry table, its director, the type vocabulary and the profile client
// wrapper (against an in-memory profile).
#include <gtest/gtest.h>

#include "framework/base/config/ZebCfgProfBaseWrapper.h"
#include "framework/base/config/ZebConfigDirector.h"
#include "framework/base/tests/FakeCfgProfile.h"
#include "framework/base/tests/FakeComponents.h"

namespace {

// ZEBCFG_NONE selects no table row, and every accessor called here must cope with that: the texts
// come back null, the flags 0, and GetDefaultValue answers 0.
TEST(ZebConfigDirectorTest, NoRowAnswersNothing) {
  CZebConfigDirector director(ZEBCFG_NONE);
  EXPECT_FALSE(director.IsValid());
  EXPECT_EQ(director.GetSection(), nullptr);
  EXPECT_EQ(director.GetKey(), nullptr);
  EXPECT_EQ(director.GetKey(3), nullptr);
  EXPECT_EQ(director.IsDebugServerValue() + director.ProtectWriteToWsp() + director.ProtectWriteToIni() +
                director.ProtectWriteToCfg(),
            0);
  // Both outputs start with values that cannot pass (5 and 7), so the checks show that a failing
  // GetDefaultValue resets them instead of leaving the caller's contents in place.
  platform::Variant value(5);
  int isPath = 7;
  EXPECT_EQ(director.GetDefaultValue(value, isPath), 0);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(isPath, 0);
}

// A row can be chosen by id or by its pair of names, and a choice that matches nothing leaves the
// current row selected.
TEST(ZebConfigDirectorTest, SelectionByIdAndBySectionAndKey) {
  CZebConfigDirector director(ZEBCFG_SYSTEM_TARGETCFG_WRITE_PROTECTION);
  director.SetConfigEntry(static_cast<tagZEBConfigEntryId>(999));  // unknown: keeps the row
  EXPECT_STREQ(director.GetSection(), "System");
  EXPECT_STREQ(director.GetKey(), "TARGETCFG_WRITE_PROTECTION");

  // The lookup by name ignores case: these lower-case names must still reach row 105.
  CZebConfigDirector byName("system", "targetcfg_write_protection");
  EXPECT_EQ(byName.GetConfigEntryId(), 105);
  byName.SetConfigEntry("ZEBGraphWin", "HoldedPeriod");  // the first row with both names
  EXPECT_EQ(byName.GetConfigEntryId(), 420);
  // The key exists but the section does not, so the pair matches no row. The 420 checked next is
  // left over from the call before, which makes the order of these calls matter.
  byName.SetConfigEntry("Nowhere", "HoldedPeriod");
  EXPECT_EQ(byName.GetConfigEntryId(), 420);
  CZebConfigDirector wide(u"Monitor", u"CRC_CHECK");
  EXPECT_EQ(wide.GetConfigEntryId(), 2);

  // The four digits are checked in this order: debug-server value, then protection of the
  // workspace, the ini file and the target configuration.
  CZebConfigDirector flags(ZEBCFG_LOADER_LOADER_REGKEY_INI);  // row 280: 0 1 0 1
  EXPECT_EQ(flags.IsDebugServerValue(), 0);
  EXPECT_EQ(flags.ProtectWriteToWsp(), 1);
  EXPECT_EQ(flags.ProtectWriteToIni(), 0);
  EXPECT_EQ(flags.ProtectWriteToCfg(), 1);
  EXPECT_EQ(CZebConfigDirector(ZEBCFG_SYSTEM_SERVICE).IsDebugServerValue(), 1);
}

// A row's key may hold a placeholder. GetKey with an argument fills it in, while GetKey without
// one returns the pattern untouched.
TEST(ZebConfigDirectorTest, KeysFormattedWithAnIndexOrAText) {
  CZebConfigDirector director(ZEBCFG_MONITOR_PROGRAMN_CRC_CHECK);
  EXPECT_STREQ(director.GetKey(3), "PROGRAM3_CRC_CHECK");
  EXPECT_STREQ(director.GetKey("x%s"), "PROGRAMx%s_CRC_CHECK");  // the text is never a format
  EXPECT_STREQ(director.GetKey(), "PROGRAM%d_CRC_CHECK");
  director.SetConfigEntry(ZEBCFG_SYSTEM_REPORT_LEVEL);
  // This key has no placeholder, so the index is ignored and a caller may pass one for any row.
  EXPECT_STREQ(director.GetKey(3), "REPORT_LEVEL");
}

// The type of a default matters as much as its value, so each case checks both. A row without a
// default still answers 1 with a typed zero, unlike the missing row above, which answers 0.
TEST(ZebConfigDirectorTest, TypedDefaultsOfTheRows) {
  struct Case {
    tagZEBConfigEntryId id;
    VARTYPE type;
    double value;  // numbers and flags (true as 1)
    int isPath;
  } cases[] = {
      {ZEBCFG_DBGFRAMEWORK_FRAMEWORK_COLOR, VT_UI4, 0xFFFFFF, 0},
      {ZEBCFG_SYSTEM_DEBUGGER_CHANGE_FLAGS, VT_UI4, 0xFFFF, 0},
      {ZEBCFG_REGISTERDOC_HOLDEDPERIOD, VT_UI4, 0, 0},
      {ZEBCFG_SYSTEM_INT_LEVEL_CHK, VT_BOOL, 1, 0},
      {ZEBCFG_SYSTEM_ENABLE_TARGET_FILE_SYSTEM, VT_BOOL, 1, 0},
      {ZEBCFG_SYSTEM_DEFAULT_HW_BREAKPOINT, VT_BOOL, 0, 0},
      {ZEBCFG_SYSTEM_SERVICE, VT_BOOL, 0, 0},  // no default
      {ZEBCFG_SYSTEM_REPORT_LEVEL, VT_I4, 10, 0},
      {ZEBCFG_ZEBGRAPHWIN_FLOATINGWINDOWSIZE, VT_R8, 2.893518519e-7, 0},
      {ZEBCFG_ZEBGRAPHWIN_MAXWINDOWSIZE, VT_R8, 0, 0},
  };
  for (const Case& c : cases) {
    CZebConfigDirector director(c.id);
    platform::Variant value;
    // Starting at -1 exposes a call that never writes isPath, because every case expects 0.
    int isPath = -1;
    ASSERT_EQ(director.GetDefaultValue(value, isPath), 1) << c.id;
    EXPECT_EQ(value.vt, c.type) << c.id;
    EXPECT_EQ(isPath, c.isPath) << c.id;
    // A true boolVal is stored as -1, so it is mapped to 1 before the comparison with the shared
    // double column.
    EXPECT_DOUBLE_EQ(c.type == VT_BOOL ? (value.boolVal ? 1 : 0) : value.ToDouble(), c.value) << c.id;
  }
  // A path default has the same VT_BSTR type as a plain text; only isPath tells the two apart.
  CZebConfigDirector path(ZEBCFG_SYSTEM_HOMEPATH_TARGET_FILE_SYSTEM);
  platform::Variant value;
  int isPath = 0;
  ASSERT_EQ(path.GetDefaultValue(value, isPath), 1);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(value.ToUtf8(), "");
  EXPECT_EQ(isPath, 1);
}

// GetDefType maps a type word to a VARTYPE after dropping outer blanks and ignoring case.
// SetDefValue then reads a default text according to such a type.
TEST(ZebCfgProfBaseWrapperTest, TypeVocabularyAndDefaultTexts) {
  int isPath = -1;
  EXPECT_EQ(CZebCfgProfBaseWrapper::GetDefType(" uint64 ", isPath), VT_UI8);
  EXPECT_EQ(isPath, 0);
  EXPECT_EQ(CZebCfgProfBaseWrapper::GetDefType("Int", isPath), VT_I4);
  EXPECT_EQ(CZebCfgProfBaseWrapper::GetDefType("path", isPath), VT_BSTR);
  EXPECT_EQ(isPath, 1);
  // An unknown word gives VT_EMPTY and also clears the isPath left at 1 by the call before, so the
  // same variable can be reused between calls.
  EXPECT_EQ(CZebCfgProfBaseWrapper::GetDefType("long", isPath), VT_EMPTY);
  EXPECT_EQ(isPath, 0);

  // expectedType differs from type only in the row whose text does not parse. The VT_I8 row is
  // read as hexadecimal like the unsigned ones, so 100000000 becomes 4294967296, while VT_I4 reads
  // 10 as ten.
  struct Case {
    const char* text;
    VARTYPE type;
    VARTYPE expectedType;
    int64_t expected;
  } cases[] = {
      {"10", VT_UI4, VT_UI4, 16},        // unsigned defaults are hexadecimal
      {"10D", VT_UI4, VT_UI4, 10},       // unless the text says otherwise
      {"0xFFFF", VT_UI2, VT_UI2, 0xFFFF},
      {"10", VT_I4, VT_I4, 10},
      {" -3 ", VT_I2, VT_I2, -3},
      {"1", VT_BOOL, VT_BOOL, 0},        // only ON, TRUE and YES are true
      {"yes", VT_BOOL, VT_BOOL, -1},
      {"ABC", VT_I4, VT_I2, 99},         // does not parse: the value stays
      {"100000000", VT_I8, VT_I8, 0x100000000LL},
  };
  for (const Case& c : cases) {
    // The VT_I2 value 99 is a marker: after the text that does not parse, both its type and its
    // number must still be there.
    platform::Variant value(static_cast<int16_t>(99));
    CZebCfgProfBaseWrapper::SetDefValue(c.text, c.type, value);
    EXPECT_EQ(value.vt, c.expectedType) << c.text;
    // The boolean is compared in its raw form here, so true is -1 in the table and not 1.
    EXPECT_EQ(c.expectedType == VT_BOOL ? int64_t{value.boolVal} : value.ToInt64(), c.expected) << c.text;
  }
  // Texts keep their outer blanks, whereas the number " -3 " above is accepted with its blanks
  // dropped.
  platform::Variant text;
  CZebCfgProfBaseWrapper::SetDefValue("  As It Stands ", VT_BSTR, text);
  EXPECT_EQ(text.ToUtf8(), "  As It Stands ");
}

TEST(ZebCfgProfBaseWrapperTest, ForwardsWithTextsAndAnswersNoInterfaceWhenEmpty) {
  CZebCfgProfBaseWrapper wrapper;
  ULONG id = 0;
  platform::Variant def(1);
  // Without a connected interface the wrapper answers E_NOINTERFACE itself. These two calls must
  // leave no trace in the list of recorded calls compared later.
  EXPECT_EQ(wrapper.SaveProfile(), E_NOINTERFACE);
  EXPECT_EQ(wrapper.InitEntry("S", "K", &def, &id), E_NOINTERFACE);

  platform::ComPtr<fakes::CCfgProfile> profile;
  ASSERT_EQ(platform::CreateInstance(&profile), S_OK);
  // This object is a dispatch sink without the profile interface, so it gives ConnectInterface
  // something valid to refuse.
  platform::ComPtr<IUnknown> notAProfile;
  ASSERT_EQ(platform::CreateDispatchSink(IID_IUnknown, [](DISPID, DISPPARAMS*) { return S_OK; },
                                         reinterpret_cast<IDispatch**>(&notAProfile)),
            S_OK);
  ASSERT_EQ(wrapper.ConnectInterface(static_cast<IZebCfgProfile4*>(profile.Get())), S_OK);
  EXPECT_EQ(wrapper.ConnectInterface(notAProfile), E_NOINTERFACE);  // and the old one is gone
  EXPECT_FALSE(wrapper.IsConnected());
  // The refused object dropped the earlier connection, so the wrapper has to be connected again
  // before anything can be forwarded.
  ASSERT_EQ(wrapper.ConnectInterface(static_cast<IZebCfgProfile4*>(profile.Get())), S_OK);

  EXPECT_EQ(wrapper.InitEntry("Sec", "Key", &def, &id), S_OK);
  EXPECT_EQ(id, 1u);
  // An empty list is forwarded as a count of 0 with a null array, which the fake records as "0
  // null".
  EXPECT_EQ(wrapper.InitEnumArray(id, std::vector<std::string>{}), S_OK);
  const char* names[] = {"Low", "High"};
  EXPECT_EQ(wrapper.InitEnumArray(id, names, 2), S_OK);
  // Null texts must arrive as null; the fake records them as <null>.
  EXPECT_EQ(wrapper.PutWriteWspOnlyFlagKey(nullptr, nullptr, 0), S_OK);
  // The preset text shows that GetProfileType writes the path only when the profile's type is
  // ProfileTypeIniFile.
  std::string path = "kept";
  tagProfileType type;
  EXPECT_EQ(wrapper.GetProfileType(&type, path), S_OK);
  EXPECT_EQ(path, "kept");  // not an ini-file profile
  profile->type = ProfileTypeIniFile;
  profile->iniPath = "/etc/zeb.ini";
  EXPECT_EQ(wrapper.GetProfileType(&type, path), S_OK);
  EXPECT_EQ(path, "/etc/zeb.ini");
  EXPECT_EQ(wrapper.GetProfilePath(&type, nullptr), E_POINTER);
  EXPECT_EQ(wrapper.InitFromProfile(&wrapper), S_OK);
  EXPECT_EQ(wrapper.SetLogLevel(100, 1), S_OK);
  const std::vector<std::string> expected = {"InitEntry Sec Key",   "InitEnumArray 0 null",
                                             "InitEnumArray 2 Low High", "put_WriteWspOnlyFlagKey <null> <null> 0",
                                             "get_ProfileType",     "get_ProfileType",
                                             "put_CfgProfile profile", "SetLogLevel 100 1"};
  EXPECT_EQ(profile->calls, expected);

  // Copying a wrapper shares its interface pointer and makes no call on the profile.
  CZebCfgProfBaseWrapper copy(wrapper);
  EXPECT_EQ(copy.GetInterface(), wrapper.GetInterface());
  wrapper.ReleaseInterface();
  // Assigning the now empty wrapper must release the reference that copy held. The count of 1
  // checked below is then the test's own pointer; a leaked reference would make it higher.
  copy = wrapper;
  EXPECT_EQ(profile->calls.size(), expected.size());
  EXPECT_EQ(fakes::RefCount(static_cast<IZebCfgProfile4*>(profile.Get())), 1u);
}

}  // namespace
