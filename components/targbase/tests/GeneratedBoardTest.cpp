// The simulated board's generated types file and configuration (build/share) through the
// framework's wrappers, as the flash programming server and the target interfaces read them:
// every key answers from the configuration first, then from the description.
#include <gtest/gtest.h>

#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/wrappers/ZEBMemDevKeys.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "platform/com/Runtime.h"

namespace {

// Loads the generated cm-sim configuration and compares what the database answers with fixed
// expectations. The fixture hands over a types text and starts the database; a test then loads a
// copy of the board file made by Board and reaches the controller through Mcu(0), from there its
// core and flash device. One test uses the wrappers, one the raw core interface and the class
// registration, and the last the in-process object behind local_, which lists the catalogue
// without a loaded configuration.
class GeneratedBoardTest : public TargbaseFixture {
 protected:
  void SetUp() override {
    TargbaseFixture::SetUp();
    UseTypes("");
    Start();
  }
  // The board's configuration, with `extra` appended.
  std::string Board(const std::string& extra = "") {
    // The text goes behind the last line of the copy, so an addition has to bring its own section
    // header, and a leading newline in case the file does not end with one.
    return WriteCfg(ReadAll(KRV_BIN_DIR "/../share/Targets/cm-sim.cfg") + extra, "board.cfg");
  }
};

TEST_F(GeneratedBoardTest, ControllerCoreAndFlashAnswerThroughTheWrappers) {
  ASSERT_EQ(Load(Board("\n[CMSIM.FLASH]\nInitTimeout=777\n")), S_OK) << LastError();
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(Mcu(0).Get()));
  std::string text;
  mcu.GetName(text);
  EXPECT_EQ(text, "CMSIM");
  mcu.GetFamily(text);
  EXPECT_EQ(text, "ARM");
  // The query returns plain numbers here, so a missing clock entry would show as a wrong value and
  // not as a failed call.
  EXPECT_EQ(mcu.GetIntClock(), 8000u);
  EXPECT_EQ(mcu.GetNumOfCores(), 1u);
  ASSERT_EQ(mcu.GetNumOfMemDevs(), 1u);

  CZEBCoreInfoWrapper core;
  ASSERT_TRUE(mcu.GetCoreInfo(0, core));
  core.GetName(text);
  EXPECT_EQ(text, "Core");
  core.GetFamily(text);
  EXPECT_EQ(text, "CORTEX");
  core.GetType(text);
  EXPECT_EQ(text, "CORTEXM3");
  EXPECT_EQ(core.GetWordSize(), 32u);
  EXPECT_TRUE(core.IsEnabled());
  EXPECT_TRUE(core.IsMasterCore());
  core.GetVisibleName(text, 1);
  EXPECT_EQ(text, "CMSIM.Core");
  EXPECT_TRUE(core.QueryStringEntry("TargIntf", text));
  EXPECT_EQ(text, "KRV.ArmjtagIntf");
  platform::ComPtr<DIZEBStorage> setup;
  ASSERT_TRUE(core.AccPrivateConfig("ArmjtagIntf", &setup));
  CZEBStorageWrapper setupKey;
  ASSERT_TRUE(setupKey.Create(setup.Get()));
  EXPECT_TRUE(setupKey.ReadString("PortType", text));
  EXPECT_EQ(text, "ZAN");

  CZEBMemDevInfoWrapper flash;
  ASSERT_TRUE(mcu.GetMemDevInfo(0, flash));
  flash.GetName(text);
  EXPECT_EQ(text, "FLASH");
  EXPECT_TRUE(flash.IsEnabled());
  EXPECT_TRUE(flash.IsOnChip());
  EXPECT_TRUE(flash.QueryStringEntry(MemDevKeys::kHandler, text));
  EXPECT_EQ(text, MemDevKeys::kHandlerKorvan);
  EXPECT_TRUE(flash.QueryStringEntry("Sector0", text));
  EXPECT_EQ(text, "0x00000000,0x8000,8");
  ULONG value = 0;
  // True means that an entry was found; 777 was appended under CMSIM.FLASH above, so it can be
  // told from the default.
  EXPECT_TRUE(flash.QueryNumEntry(MemDevKeys::kInitTimeout, MemDevKeys::kInitTimeoutDefault, value));
  EXPECT_EQ(value, 777u);  // the configuration's
  // False means no entry, yet value is overwritten with the default, so a caller may use it
  // without looking at the result.
  EXPECT_FALSE(flash.QueryNumEntry(MemDevKeys::kChipEraseTimeout, MemDevKeys::kChipEraseTimeoutDefault, value));
  EXPECT_EQ(value, MemDevKeys::kChipEraseTimeoutDefault);
  ASSERT_EQ(flash.GetNumOfRanges(), 1u);
  // Agrees with the sector entry: 8 sectors of 0x8000 bytes are 0x40000.
  EXPECT_EQ(flash.GetRangeSize(0), 0x40000u);
  // Starts at 1 because the expected start is 0 and an untouched variable must not pass.
  ULONG start = 1;
  EXPECT_TRUE(flash.GetRangeStart(0, 0, start));
  EXPECT_EQ(start, 0u);

  // The automation twin answers IsEnabled and IsOnChip inverted, as its wrapper expects.
  LONG answer = 7;
  ASSERT_NE(flash.GetDisp(), nullptr);
  // 0 stands for yes in these two calls, where the wrapper returned true for the same device; the
  // 7 shows that the call wrote its answer.
  EXPECT_EQ(flash.GetDisp()->IsEnabled(&answer), S_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(flash.GetDisp()->IsOnChip(&answer), S_OK);
  EXPECT_EQ(answer, 0);
}

TEST_F(GeneratedBoardTest, TargetInterfaceClassComesFromTheRegisteredProgId) {
  ASSERT_EQ(Load(Board()), S_OK) << LastError();
  platform::ComPtr<IZEBCoreInfo> core;
  ASSERT_EQ(Mcu(0)->GetCoreInfo(0, &core), S_OK);
  GUID clsid{};
  EXPECT_EQ(core->GetTargIntfGuid(&clsid), E_FAIL);  // nothing registered as KRV.ArmjtagIntf.4.5
  EXPECT_NE(LastError().find("ZEB Component 'KRV.ArmjtagIntf' not available !"), std::string::npos);

  // The board names KRV.ArmjtagIntf, while the class is looked up with the version suffix .4.5
  // added. The same core object is asked again, so the earlier failure must not be remembered.
  SetString(HKEY_CLASSES_ROOT, "KRV.ArmjtagIntf.4.5\\CLSID", nullptr, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(core->GetTargIntfGuid(&clsid), S_OK);
  GUID expected{};
  ASSERT_EQ(CLSIDFromString(platform::Bstr("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}").Get(), &expected), S_OK);
  EXPECT_EQ(clsid, expected);

  // A configuration naming several target interfaces is served by the first.
  ASSERT_EQ(db_->CloseInfoFile(), S_OK);
  std::string cfg = ReadAll(KRV_BIN_DIR "/../share/Targets/cm-sim.cfg");
  // 24 is the length of the text searched for. If the board file no longer held it, find would
  // return npos and replace would throw.
  cfg.replace(cfg.find("TargIntf=KRV.ArmjtagIntf"), 24, "TargIntf=KRV.ArmjtagIntf, KRV.Other");
  ASSERT_EQ(Load(WriteCfg(cfg, "two.cfg")), S_OK);
  core = nullptr;
  ASSERT_EQ(Mcu(0)->GetCoreInfo(0, &core), S_OK);
  // Cleared, as the class found before would otherwise satisfy the comparison below.
  clsid = GUID{};
  EXPECT_EQ(core->GetTargIntfGuid(&clsid), S_OK);
  EXPECT_EQ(clsid, expected);
  EXPECT_EQ(core->GetDbgSrvGuid(&clsid), E_FAIL);  // the board names no debug server
}

TEST_F(GeneratedBoardTest, CatalogueListsTheBoardsFamilyAndType) {
  StartLocal();
  struct Lister : IInfoLister {
    std::vector<std::string> rows;
    void Clear() override { rows.clear(); }
    void Add(int position, const std::string& name, const std::string& text) override {
      rows.push_back(std::to_string(position) + ":" + name + (text.empty() ? "" : "=" + text));
    }
  } lister;
  EXPECT_TRUE(local_->ListFamilies(lister));
  EXPECT_EQ(lister.rows, std::vector<std::string>{"0:ARM=ARM"});
  EXPECT_TRUE(local_->ListTypes("ARM", nullptr, lister));
  // The family row is gone, so the listing calls Clear on the lister before it adds its own rows.
  // A type comes without text, hence no equals sign.
  EXPECT_EQ(lister.rows, std::vector<std::string>{"0:CMSIM"});
  EXPECT_FALSE(local_->ListSteps("ARM", "CMSIM", lister));  // the board names no steps
  EXPECT_FALSE(local_->ListHandlers(lister));
}

}  // namespace
