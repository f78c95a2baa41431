// Flash module settings against the storage handler's ini backing (the keys, their order and
// their text forms, read back by Python's configparser), the older driver keys, the remap range
// table and the configuration parameters.
#include "components/korvan/engine/FlashModSettings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// The steps of a test share one ini file rather than one object: a step writes through a key,
// calls Save and drops the key, and the next step or the Python reader opens the file anew.
class FlashModSettingsTest : public IniStorageHandlerTest {
 protected:
  // The settings key "FlashMod_FLASH" of the ini file (created when missing).
  CZEBStorageWrapper Key() {
    ComPtr<DIZEBStorage> root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path_).Get(), 1, 0, &root), S_OK);
    CZEBStorageWrapper rootKey, key;
    EXPECT_TRUE(rootKey.Create(root.Get()));
    EXPECT_TRUE(rootKey.OpenKey("FlashMod_FLASH", TRUE, key));
    return key;
  }
  // The key's entries as configparser reads the file: "name=value" lines in file order.
  std::string Entries() {
    // interpolation=None keeps a '%' in a value literal, and optionxform=str keeps the case of the
    // names, which configparser would otherwise turn to lower case.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "print(';'.join(k+'='+v for k,v in c['FlashMod_FLASH'].items()))\n";
    // The shell expands $KRV_SCRIPT inside double quotes and does not parse the result again, so
    // the script's own quotes need no escaping. The path stands in single quotes and must not hold
    // one itself.
    const std::string command = "/usr/bin/python3 -c \"$KRV_SCRIPT\" '" + path_ + "'";
    std::string text;
    {
      ScopedEnv scriptEnv("KRV_SCRIPT", script);
      FILE* pipe = popen(command.c_str(), "r");
      char buffer[4096];
      while (pipe && std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
      if (pipe) pclose(pipe);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Put(const char* name, const char* text) {
    CZEBStorageWrapper key = Key();
    key.WriteString(name, text);
    key.Save();
  }
};

TEST_F(FlashModSettingsTest, ResetRecordStoresThePartsKeysInOrder) {
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  CFlashModSettings settings;
  settings.Reset();
  {
    CZEBStorageWrapper key = Key();
    // With no password to save after Reset, Store has to remove the password and flag that an
    // earlier record left in the key: the list below has neither.
    key.WriteString("Password", "left over");
    key.WriteFlag("PasswordIsString", 1);
    ASSERT_TRUE(settings.Store(key));
    key.Save();
  }
  // Unset addresses and sizes appear as 0xFFFFFFFF, while BmiCfg is written as a signed number and
  // shows -1.
  EXPECT_EQ(Entries(),
            "AdvancedRemap=0;RemapRead=1;AllowOverwrite=1;UserRemap=0;RunTimeStart=0xFFFFFFFF;AutoChipErase=0;"
            "AutoErase=1;SimulateRAM=0;AutoVerify=0;AutoChipProt=0;SkipUnchangedSectors=0;AbmHeaderHandling=0;"
            "AbmHeader1=;AbmHeader2=;Driver=;DrvStart=0xFFFFFFFF;VerifyDrv=1;BakDrvRam=0;TrBufSize=0xFFFFFFFF;"
            "TrBufStart=0xFFFFFFFF;VerifyTrBuf=0;CheckTrBuf=0;TryReadCfi=0;VerifyByCrc=1;MarginControl=0;"
            "DisableProtection=0;BmiCfg=-1;BmiBls=1");

  // Advanced remap stores the table in place of user remap and run-time start; a saved password
  // is stored with its text flag.
  settings.advancedRemap = 1;
  // The third number is written only when it is not 0: this range becomes two numbers, the next
  // one three.
  settings.remapRanges.Add({0x2000, 0x200, 0});
  settings.remapRanges.Add({0x3000, 0x100, 0x10});
  settings.savePassword = 1;
  settings.password = "\"secret\"";
  std::remove(path_.c_str());
  {
    CZEBStorageWrapper key = Key();
    settings.Store(key);
    key.Save();
  }
  const std::string entries = Entries();
  // The count and the ranges, numbered from 0, take the place between AllowOverwrite and
  // AutoChipErase where UserRemap and RunTimeStart stood in the first record.
  EXPECT_NE(entries.find("AllowOverwrite=1;NumOfRemapRanges=2;RemapRange0=0x00002000,0x00000200;"
                         "RemapRange1=0x00003000,0x00000100,0x00000010;AutoChipErase=0"),
            std::string::npos)
      << entries;
  EXPECT_EQ(entries.find("UserRemap"), std::string::npos);
  EXPECT_NE(entries.find("MarginControl=0;Password=\"secret\";PasswordIsString=1;DisableProtection=0"),
            std::string::npos)
      << entries;
}

TEST_F(FlashModSettingsTest, LoadReadsBackWhatStoreWrote) {
  CFlashModSettings stored;
  stored.advancedRemap = 1;
  stored.remapRanges.Add({0x2000, 0x200, 0});
  stored.remapRanges.Add({0x4000, 0x100, 0x80});
  stored.autoVerify = 1;
  // The leading '*' marks a library entry: driver gets the text without it, useExtDriverFile is 0,
  // and GetDriverText puts the star back.
  stored.SetDriverText("*Intern.CMSIM.FLASH.Def");
  stored.trBufSize = 0x8000;
  stored.marginControl = 2;
  stored.savePassword = 1;
  stored.password = "\"pw\"";
  stored.bmiCfg = 0x34;
  {
    CZEBStorageWrapper key = Key();
    stored.Store(key);
    key.Save();
  }
  CFlashModSettings loaded;
  CZEBStorageWrapper key = Key();
  ASSERT_TRUE(loaded.Load(key));
  EXPECT_EQ(loaded.remapRanges, stored.remapRanges);
  EXPECT_EQ(loaded.autoVerify, 1);
  EXPECT_EQ(loaded.driver, "Intern.CMSIM.FLASH.Def");
  EXPECT_EQ(loaded.useExtDriverFile, 0);
  EXPECT_EQ(loaded.GetDriverText(), "*Intern.CMSIM.FLASH.Def");
  EXPECT_EQ(loaded.trBufSize, 0x8000u);
  EXPECT_EQ(loaded.marginControl, 2u);
  EXPECT_EQ(loaded.password, "\"pw\"");  // the ini backing drops the quotes, the text flag restores them
  EXPECT_EQ(loaded.savePassword, 1);
  EXPECT_EQ(loaded.bmiCfg, 0x34u);
  // Advanced remap kept RunTimeStart out of the record, so the load leaves it at its unset value.
  EXPECT_EQ(loaded.runTimeStart, CFlashModSettings::kNotSet);
}

TEST_F(FlashModSettingsTest, OlderDriverKeysMigrateAndBadTextsFailTheLoad) {
  Put("DrvPath", "/opt/drivers/flash.bin");
  {
    CZEBStorageWrapper key = Key();
    key.WriteFlag("UseExtDrv", 1);
    key.Save();
  }
  CFlashModSettings settings;
  {
    // Load changes the storage it reads: the value moves to Driver and both older entries go. The
    // same wrapper is asked afterwards, so the checks see this without a Save.
    CZEBStorageWrapper key = Key();
    ASSERT_TRUE(settings.Load(key));
    EXPECT_EQ(settings.driver, "/opt/drivers/flash.bin");
    EXPECT_EQ(settings.useExtDriverFile, 1);
    EXPECT_FALSE(key.ExistEntry("DrvPath"));
    EXPECT_FALSE(key.ExistEntry("UseExtDrv"));
    std::string driver;
    key.ReadString("Driver", driver);
    EXPECT_EQ(driver, "/opt/drivers/flash.bin");
  }
  // Without UseExtDrv the path names a library entry.
  Put("DrvPath", "Intern.X");
  {
    CZEBStorageWrapper key = Key();
    ASSERT_TRUE(settings.Load(key));
    EXPECT_EQ(settings.GetDriverText(), "*Intern.X");
  }
  // A lone '*' and a remap range text that does not parse end the load.
  Put("Driver", "*");
  {
    CZEBStorageWrapper key = Key();
    EXPECT_FALSE(settings.Load(key));
  }
  Put("Driver", "");
  Put("NumOfRemapRanges", "2");
  Put("RemapRange0", "0x2000,0x200");
  Put("RemapRange1", "0x3000");
  Put("AutoVerify", "1");
  // The object still holds what the earlier loads put in; after Reset the checks below see the
  // effect of this load alone.
  settings.Reset();
  CZEBStorageWrapper key = Key();
  // Nothing is rolled back on failure. RemapRange0 parses and is added, RemapRange1 has one number
  // where two are needed, and the load stops there, before AutoVerify=1 is read.
  EXPECT_FALSE(settings.Load(key));
  ASSERT_EQ(settings.remapRanges.Count(), 1u);  // read before the failing entry
  EXPECT_EQ(settings.remapRanges.At(0), (RemapRange{0x2000, 0x200, 0}));
  EXPECT_EQ(settings.autoVerify, 0);  // after it: the old value
}

TEST(RemapRangeTableTest, TextsAndValidity) {
  RemapRange range;
  ASSERT_TRUE(CRemapRangeTable::Parse("0x2000,0x200", range));
  EXPECT_EQ(range, (RemapRange{0x2000, 0x200, 0}));
  EXPECT_EQ(CRemapRangeTable::Format(range), "0x00002000,0x00000200");
  // Decimal and trailing-h numbers and blanks after the commas are accepted: 512 is 0x200 and 10h
  // is 0x10. Format brings them to eight hex digits.
  ASSERT_TRUE(CRemapRangeTable::Parse("0x2000, 512, 10h", range));
  EXPECT_EQ(range, (RemapRange{0x2000, 0x200, 0x10}));
  EXPECT_EQ(CRemapRangeTable::Format(range), "0x00002000,0x00000200,0x00000010");
  const std::string tooLong = std::string(32, '1') + ",1";
  for (const char* bad : {"", "0x2000", "1,2,3,4", "x,1", "1,", tooLong.c_str()})
    EXPECT_FALSE(CRemapRangeTable::Parse(bad, range)) << bad;

  // refused is the index of the range that IsValid blames. A range covers start to start + size -
  // 1: 0x1000 with size 0x100 ends at 0x10FF, so the next may start at 0x1100 but not at 0x10FF.
  // 0xFFFFFF00 + 0x100 ends on 0xFFFFFFFF and is valid, though the sum is 0 in 32 bits; 0xFFFFFFF8
  // + 0x10 runs 8 bytes past the end.
  struct Case {
    std::vector<RemapRange> ranges;
    bool valid;
    ULONG refused;
  } const cases[] = {
      {{{0x1000, 0x100, 0}, {0x1100, 0x100, 0}}, true, 0},
      {{{0x1000, 0x100, 0}, {0x10FF, 0x100, 0}}, false, 1},           // overlap: the later one
      {{{0x1000, 0, 0}}, false, 0},                                   // size 0
      {{{0, 0x80000001, 0}}, false, 0},                               // over 2 GiB
      {{{0, 0x80000000, 0}, {0x80000000, 0x80000000, 0}}, true, 0},   // 2 GiB each
      {{{0xFFFFF000, 0x2000, 0}}, false, 0},                          // past the address space
      {{{0xFFFFFF00, 0x100, 0}, {0, 0x10, 0}}, true, 0},              // up to its last byte, no wrap
      {{{0, 0x10, 0}, {0xFFFFFFF8, 0x10, 0}}, false, 1},             // wraps, not an overlap at 0
  };
  for (const Case& c : cases) {
    CRemapRangeTable table;
    for (const RemapRange& r : c.ranges) table.Add(r);
    // 99 lies outside these tables, so an index that IsValid did not write would be noticed.
    ULONG refused = 99;
    EXPECT_EQ(table.IsValid(&refused), c.valid ? TRUE : FALSE) << c.ranges.size();
    if (!c.valid) {
      EXPECT_EQ(refused, c.refused);
    }
  }
}

TEST(FlashModSettingsParamTest, ConfigurationParameters) {
  CFlashModSettings settings;
  Variant value;
  // The entries run in order on one object, and a refused value must leave the earlier one:
  // MarginControl stays 3 after 4 and -1. Names match without case. E_INVALIDARG stands for a
  // wrong type or range, E_NOTIMPL for a name that is read only or unknown.
  struct Set {
    const char* name;
    Variant value;
    HRESULT hr;
  } const sets[] = {
      {"autoverify", Variant(true), S_OK},
      {"AutoErase", Variant(int16_t{0}), S_OK},
      {"SavePassword", Variant(int32_t{5}), S_OK},
      {"AllowOverwrite", Variant("yes"), E_INVALIDARG},
      {"MarginControl", Variant(int32_t{3}), S_OK},
      {"MarginControl", Variant(int32_t{4}), E_INVALIDARG},
      {"MarginControl", Variant(int32_t{-1}), E_INVALIDARG},
      {"Password", Variant(int32_t{1234}), E_INVALIDARG},
      {"Password", Variant("\"abc\""), S_OK},
      {"BmiCfg", Variant(int32_t{0x1234}), S_OK},
      {"UserRemap", Variant(true), E_NOTIMPL},  // read only
      {"RunTimeStart", Variant(int32_t{0}), E_NOTIMPL},
      {"NoSuchName", Variant(true), E_NOTIMPL},
  };
  for (const Set& s : sets) EXPECT_EQ(settings.SetConfigParam(s.value, s.name), s.hr) << s.name;
  EXPECT_EQ(settings.autoVerify, 1);
  EXPECT_EQ(settings.autoErase, 0);
  EXPECT_EQ(settings.savePassword, 1);
  EXPECT_EQ(settings.allowOverwrite, 1);
  EXPECT_EQ(settings.marginControl, 3u);
  EXPECT_EQ(settings.password, "\"abc\"");
  // Only the low byte of 0x1234 is kept, but -1 passes whole as the unset value 0xFFFFFFFF.
  EXPECT_EQ(settings.bmiCfg, 0x34u);
  EXPECT_EQ(settings.SetConfigParam(Variant(int32_t{-1}), "BmiCfg"), S_OK);
  EXPECT_EQ(settings.bmiCfg, 0xFFFFFFFFu);

  ASSERT_TRUE(settings.GetConfigParam(value, "AUTOVERIFY"));
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  ASSERT_TRUE(settings.GetConfigParam(value, "MarginControl"));
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 3);
  ASSERT_TRUE(settings.GetConfigParam(value, "RunTimeStart"));
  EXPECT_EQ(value.vt, VT_R8);  // 0xFFFFFFFF does not fit a long
  ASSERT_TRUE(settings.GetConfigParam(value, "Password"));
  EXPECT_EQ(value.ToUtf8(), "\"abc\"");
  // The same bits as in RunTimeStart come back here as a signed long, since -1 is the form in
  // which SetConfigParam takes them.
  ASSERT_TRUE(settings.GetConfigParam(value, "BmiCfg"));
  EXPECT_EQ(value.lVal, -1);
  EXPECT_FALSE(settings.GetConfigParam(value, "NoSuchName"));
}

TEST(FlashModSettingsParamTest, DriverTextAndUpdates) {
  // SetDriverText and the two Update methods return whether a value that counts has changed, which
  // is not the same as whether anything was copied.
  CFlashModSettings a, b;
  EXPECT_TRUE(a.SetDriverText("*Lib.Entry"));
  EXPECT_FALSE(a.SetDriverText("*lib.entry"));  // names compare without case
  EXPECT_FALSE(a.SetDriverText("*"));
  // The last accepted spelling is kept although that call returned FALSE; the lone '*' changed
  // nothing.
  EXPECT_EQ(a.GetDriverText(), "*lib.entry");
  EXPECT_TRUE(a.SetDriverText("/x/drv.bin"));
  EXPECT_EQ(a.useExtDriverFile, 1);
  EXPECT_TRUE(a.SetDriverText(""));
  EXPECT_EQ(a.GetDriverText(), "");

  b.allowOverwrite = 0;
  EXPECT_FALSE(a.UpdateMapping(b));  // allow overwrite is taken without counting
  EXPECT_EQ(a.allowOverwrite, 0);
  b.runTimeStart = 0x1000;
  EXPECT_TRUE(a.UpdateMapping(b));
  EXPECT_EQ(a.runTimeStart, 0x1000u);
  b.verifyDrv = 0;
  // verifyDrv is copied without counting, like allowOverwrite above; trBufStart does count, and
  // the repeated call finds nothing left to change.
  EXPECT_FALSE(a.UpdateDriver(b));
  EXPECT_EQ(a.verifyDrv, 0);
  b.trBufStart = 0x20000000;
  EXPECT_TRUE(a.UpdateDriver(b));
  EXPECT_FALSE(a.UpdateDriver(b));
}

}  // namespace
