// The flash module base: the sector table in both forms from the device description, external
// devices, settings from the device's defaults and the workspace key, readiness reports and the
// alternate boot mode check.
#include <gtest/gtest.h>

#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/tests/FakeFlashIntf.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "components/korvan/ui/KorvanUi.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

using korvan_test::kServerId;

// Fixture for the module over a fake device, a fake MCU and a fake flash interface. A test fills
// the device's text and number maps and, where needed, the key "FlashMod_FLASH", and then calls
// Init, which reads them; later changes to the sector entries or stored settings need Exit and a
// new Init. The module shares workspace_ with the test, so what one side writes the other can read
// without a Save.
class FlashModTest : public IniStorageHandlerTest {
 protected:
  void SetUp() override {
    IniStorageHandlerTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&mcu_), S_OK);
    device_->name = "FLASH";
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(10, log_, nullptr);
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path_).Get(), 1, 0, &root_), S_OK);
    ASSERT_TRUE(workspace_.Create(root_.Get()));
  }
  void TearDown() override {
    // The module works on the storage and other fixture members, so it lets go of them before the
    // base class takes its part down. Exit may also be called on a module that is not initialised,
    // as the case loops do.
    module_.Exit();
    IniStorageHandlerTest::TearDown();
  }

  // The parameters carry pointers to fixture members, so these must outlive the module's use of
  // them. Without storage the module still initialises, but has no key to store into.
  HRESULT Init(bool withStorage = true) {
    mcuWrapper_.Attach(static_cast<IZEBMcuInfo*>(mcu_.Get()));
    CFlashModInitParams params;
    params.owner = &owner_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.mcuData = &mcuWrapper_;
    params.coreType = "Core2";
    params.settingsStorage = withStorage ? &workspace_ : nullptr;
    params.diag = &diag_;
    params.insideZeb = insideZeb_;
    params.flashIntf = &intf_;
    return module_.Init(params);
  }
  // The data start of every sector's first range, in table order.
  std::vector<ULONG> SectorStarts() {
    std::vector<ULONG> starts;
    for (CoFlashSector* sector : module_.Sectors()) starts.push_back(sector->FirstDataAddress());
    return starts;
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& line : log_->lines) texts.push_back(line.text);
    return texts;
  }
  // A key of the ini file as a storage object (the device's private information).
  ComPtr<DIZEBStorage> Key(const char* name) {
    CZEBStorageWrapper key;
    EXPECT_TRUE(workspace_.OpenKey(name, TRUE, key));
    return ComPtr<DIZEBStorage>(key.GetUnknown());
  }

  ComPtr<fakes::CFakeMemDevInfo> device_;
  ComPtr<fakes::CFakeMcuInfo> mcu_;
  CZEBMcuInfoWrapper mcuWrapper_;
  ComPtr<hostfakes::CLogSink> log_;
  CZEBDiagHelper diag_{&kServerId};
  ComPtr<DIZEBStorage> root_;
  CZEBStorageWrapper workspace_;
  CFakeFlashIntf intf_;
  CTestFlashModOwner owner_;
  CTestFlashMod module_;
  BOOL insideZeb_ = FALSE;
};

TEST_F(FlashModTest, SectorListEntriesDescribeRunsOfSectors) {
  // An entry is start, size, count and an optional parameter, and its number is the index of its
  // first sector: Sector0 with count 4 is followed by Sector4, and that with count 2 by Sector6.
  // The second run puts its sectors at 0x30000 and 0x30000 + 0x6000 = 0x36000.
  device_->texts["Sector0"] = "0x20000,0x2000,4";
  device_->texts["Sector4"] = "0x30000, 0x6000, 2, -2";
  device_->texts["Sector6"] = "0x40000,0x1000,0";  // no sectors: ends the list
  device_->texts["Sector7"] = "0x50000,0x1000,1";
  device_->texts["ProtArea0"] = "1,0x20000,0x4000,3";
  device_->texts["ProtArea1"] = "2,x,3";
  device_->numbers["PasswordSize"] = 8;
  device_->texts["AbmHeaderAt"] = "0x0, 0x2000";
  device_->texts["DefAbmHeader1"] = "hdr1.hex";
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(SectorStarts(), (std::vector<ULONG>{0x20000, 0x22000, 0x24000, 0x26000, 0x30000, 0x36000}));
  EXPECT_EQ(module_.GetSector(5)->Size(), 0x6000u);
  EXPECT_EQ(module_.GetSector(5)->GetRangeAt(0)->TargetStart(), 0x36000u);
  // Without a fourth number the parameter is -1; the -2 of the second run is what makes its
  // sectors locked.
  EXPECT_EQ(module_.GetSector(0)->GetParameter(), -1);
  EXPECT_TRUE(module_.GetSector(4)->IsLocked());
  EXPECT_EQ(module_.GetStartAddr(), 0x20000u);
  ASSERT_EQ(module_.ProtAreas().size(), 1u);
  EXPECT_EQ(module_.ProtAreas()[0].values[2], 0x4000u);
  EXPECT_EQ(module_.GetPasswordSize(), 8u);
  EXPECT_TRUE(module_.CanAbmHeaderHandling());
  EXPECT_EQ(module_.GetAbmHeader2Offset(), 0x2000u);
  EXPECT_EQ(module_.GetDefAbmHeader1(), "hdr1.hex");
  EXPECT_TRUE(module_.Settings().abmHeaderHandling);  // a device with header locations turns it on
  EXPECT_EQ(module_.GetMcuFamily(), "Zircel-Family");
  EXPECT_EQ(module_.GetIntMcuClock(), 40000000u);
  // Init makes one recorded call into the derived module; reading the description needs no read or
  // erase of the target.
  EXPECT_EQ(module_.calls, std::vector<std::string>{"InitFamily"});

  ULONG first = 0, last = 0;
  // The last address is inclusive: 0x36000 + 0x6000 - 1 = 0x3BFFF. The probe below, 0x2FFFF, falls
  // in the gap between the first run, which ends at 0x27FFF, and the second.
  EXPECT_TRUE(module_.FindSectorRange(0x37000, &first, &last));
  EXPECT_EQ(first, 0x36000u);
  EXPECT_EQ(last, 0x3BFFFu);
  EXPECT_FALSE(module_.FindSectorRange(0x2FFFF, &first, &last));
}

TEST_F(FlashModTest, BlockFormWhenTheListIsIncomplete) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> texts;
    std::map<std::string, ULONG> numbers;
    std::vector<ULONG> starts;
    BOOL remapAllowed;
  };
  // A Sector0 text without a count makes Init fall back to the block entries. A size text gives
  // size and repeat count, so 0x2000,8 makes eight sectors. A start address in sector 3 moves it
  // to 0x100000 and the sectors after it follow from there. Blocks of one sector add up: 0x1000 +
  // 0x3000 puts sector 1 at 0x4000. With no usable entry the table is empty, yet Init succeeds and
  // the start address is 0.
  const std::vector<Case> cases = {
      {"repeat count", {{"Sector0", "0x0,0x100"}, {"Sector0Block0Size", "0x2000,8"}}, {},
       {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000}, FALSE},
      {"a start address moves the rest",
       {{"Sector0Block0Size", "0x2000, 8"}},
       {{"Sector3Block0StartAddr", 0x100000}},
       {0, 0x2000, 0x4000, 0x100000, 0x102000, 0x104000, 0x106000, 0x108000},
       FALSE},
      {"blocks of one sector and numeric sizes",
       {},
       {{"Sector0Block0Size", 0x1000}, {"Sector0Block1Size", 0x3000}, {"Sector1Block0Size", 0x4000},
        {"Sector1Block0RemapStart", 0x80004000}},
       {0, 0x4000},
       TRUE},
      {"nothing at all", {{"Sector0", "0x1000,0x100"}}, {}, {}, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.Exit();
    device_->texts = c.texts;
    device_->numbers = c.numbers;
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(SectorStarts(), c.starts);
    EXPECT_EQ(module_.IsUserRemapAllowed(), c.remapAllowed);
    EXPECT_EQ(module_.GetStartAddr(), c.starts.empty() ? 0u : c.starts[0]);
  }
  // The last block-form case with a remap start: the target view takes it.
  device_->texts.clear();
  // Taken by position: cases[2] has to stay the case with the remap start.
  device_->numbers = cases[2].numbers;
  module_.Exit();
  ASSERT_EQ(Init(), S_OK);
  ASSERT_EQ(module_.GetSector(0)->RangeCount(), 2u);
  EXPECT_EQ(module_.GetSector(0)->GetRangeAt(1)->DataStart(), 0x1000u);
  EXPECT_EQ(module_.GetSector(1)->GetRangeAt(0)->TargetStart(), 0x80004000u);
}

TEST_F(FlashModTest, ExternalDeviceEntries) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> texts;
    std::map<std::string, ULONG> numbers;
    HRESULT result;
    const char* error;
    const char* type;
    BOOL autoDetect;
    ULONG start;
  };
  // A mode and a start address are required, and each failing case lacks just one valid entry, so
  // its message is certain. Range0Start wins over StartAddr: 0x2000000, not 0x1000000. The type
  // has a default, and "auto" is recognised without regard to case while the text keeps its
  // spelling.
  const std::vector<Case> cases = {
      {"defaults", {}, {{"Mode", 7}, {"StartAddr", 0x1000000}}, S_OK, nullptr, "AM29FX", FALSE, 0x1000000},
      {"range start first", {{"Type", "AuTo"}}, {{"Mode", 1}, {"StartAddr", 0x1000000}, {"Range0Start", 0x2000000}},
       S_OK, nullptr, "AuTo", TRUE, 0x2000000},
      {"mode 8", {}, {{"Mode", 8}, {"StartAddr", 0}}, E_FAIL, "No or invalid 'Mode' entry", nullptr, FALSE, 0},
      {"no mode", {}, {{"StartAddr", 0}}, E_FAIL, "No or invalid 'Mode' entry", nullptr, FALSE, 0},
      {"no start", {}, {{"Mode", 3}}, E_FAIL, "No or invalid 'StartAddr' entry", nullptr, FALSE, 0},
  };
  device_->onChip = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.Exit();
    log_->lines.clear();
    device_->texts = c.texts;
    device_->numbers = c.numbers;
    EXPECT_EQ(Init(), c.result);
    if (c.error) {
      ASSERT_FALSE(log_->lines.empty());
      EXPECT_EQ(log_->lines.back().text, c.error);
      EXPECT_EQ(log_->lines.back().source, "FLASH");
      continue;
    }
    EXPECT_EQ(module_.GetExtType(), c.type);
    EXPECT_EQ(module_.IsAutoDetect(), c.autoDetect);
    EXPECT_EQ(module_.GetStartAddr(), c.start);
    EXPECT_TRUE(module_.Sectors().empty());
  }
}

TEST_F(FlashModTest, SoftwareProtectionFromTheKeyBeforeTheDevice) {
  device_->texts["Sector0"] = "0,0x1000,5";
  // The device marks sectors 1 and 3; the key then clears 3 and adds 4. Sector 1 has no entry in
  // the key and keeps the device's mark, which leaves 1 and 4.
  device_->numbers["SWProt1"] = 1;
  device_->numbers["SWProt3"] = 1;
  {
    CZEBStorageWrapper key;
    ASSERT_TRUE(workspace_.OpenKey("FlashMod_FLASH", TRUE, key));
    key.WriteFlag("SWProt3", 0);
    key.WriteFlag("SWProt4", 1);
  }
  ASSERT_EQ(Init(), S_OK);
  std::vector<BOOL> marks;
  for (CoFlashSector* sector : module_.Sectors()) marks.push_back(sector->IsSWProtected());
  EXPECT_EQ(marks, (std::vector<BOOL>{FALSE, TRUE, FALSE, FALSE, TRUE}));
}

TEST_F(FlashModTest, EnabledDefaultsAndStoredSettings) {
  device_->texts["Sector0"] = "0,0x1000,1";
  // Outside the host the module is enabled by default, inside it is not.
  ASSERT_EQ(Init(), S_OK);
  EXPECT_TRUE(module_.IsEnabled());
  module_.Exit();
  insideZeb_ = TRUE;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_FALSE(module_.IsEnabled());

  // The device's defaults turn it on and set a setting; the workspace key comes last.
  module_.Exit();
  {
    // Settings are layered: built-in values, the device's FlashModDef key, then the workspace key.
    // AutoVerify is only in the second and stays 1; SimulateRAM is 1 there but 0 in the workspace,
    // which wins. insideZeb_ is still TRUE, so the module is enabled by the device's entry alone.
    CZEBStorageWrapper defaults;
    ASSERT_TRUE(workspace_.OpenKey("Defaults", TRUE, defaults));
    defaults.WriteFlag("EnableKorvanByDefault", 1);
    defaults.WriteFlag("AutoVerify", 1);
    defaults.WriteFlag("SimulateRAM", 1);
  }
  device_->info["FlashModDef"] = Key("Defaults");
  {
    CZEBStorageWrapper key;
    ASSERT_TRUE(workspace_.OpenKey("FlashMod_FLASH", TRUE, key));
    key.WriteFlag("SimulateRAM", 0);
  }
  ASSERT_EQ(Init(), S_OK);
  EXPECT_TRUE(module_.IsEnabled());
  EXPECT_EQ(module_.Settings().autoVerify, 1);
  EXPECT_EQ(module_.Settings().simulateRam, 0);

  // Stored: Enabled and the record; read back by a new module.
  module_.SetEnabled(FALSE);
  module_.Settings().autoErase = 0;
  ASSERT_TRUE(module_.StoreSettings());
  module_.Exit();
  ASSERT_EQ(Init(), S_OK);
  EXPECT_FALSE(module_.IsEnabled());
  EXPECT_EQ(module_.Settings().autoErase, 0);
}

TEST_F(FlashModTest, UnreadableSettingsWarnAndKeepTheDefaults) {
  device_->texts["Sector0"] = "0,0x1000,2";
  {
    CZEBStorageWrapper key;
    ASSERT_TRUE(workspace_.OpenKey("FlashMod_FLASH", TRUE, key));
    // A lone '*' names no library entry, so the load of the settings fails on it. Init carries on:
    // the sector table is built, and one warning is the whole log.
    key.WriteString("Driver", "*");
  }
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(module_.Sectors().size(), 2u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Failed to load settings, using defaults !"});
  EXPECT_EQ(module_.Settings().autoErase, 1);
  EXPECT_TRUE(module_.IsEnabled());
}

TEST_F(FlashModTest, SettingsWithoutAWritableKeyAreNotStored) {
  device_->texts["Sector0"] = "0,0x1000,1";
  ASSERT_EQ(Init(false), S_OK);  // no workspace: nothing to store into
  EXPECT_FALSE(module_.StoreSettings());
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Can't save settings, file not writable !"});
}

TEST_F(FlashModTest, InitNeedsOwnerAndFlashInterface) {
  // First the owner is missing, then the flash interface. Each alone must make Init fail; diag is
  // set so that the error code can be read afterwards.
  CFlashModInitParams params;
  params.diag = &diag_;
  params.flashIntf = &intf_;
  EXPECT_EQ(module_.Init(params), E_FAIL);
  params.owner = &owner_;
  params.flashIntf = nullptr;
  EXPECT_EQ(module_.Init(params), E_FAIL);
  EXPECT_EQ(diag_.GetLastErrorCode(), E_FAIL);
}

TEST_F(FlashModTest, ReadinessAndAlternateBootModeReports) {
  device_->texts["Sector0"] = "0,0x1000,1";
  device_->texts["AbmHeaderAt"] = "0,0x800";
  ASSERT_EQ(Init(), S_OK);
  // The reports go into one log, compared as a whole at the end, so a call that should stay silent
  // would show as an extra line. The state decides between the texts, with kind 1 for not
  // available and kind 2 for ready.
  EXPECT_FALSE(module_.ReportReady());
  module_.ReportDeactivated();  // not ready: says nothing
  module_.SetState(FlashModReady);
  EXPECT_TRUE(module_.ReportReady());
  module_.ReportDeactivated();
  device_->description = "Program flash";
  EXPECT_TRUE(module_.ReportReady());

  intf_.abmMode = 2;  // the external value: not for an on-chip device
  module_.CheckAbmMode();
  EXPECT_FALSE(module_.IsAbmModeDetected());
  intf_.abmMode = 1;
  // Init turned the handling on because of AbmHeaderAt; with it switched off, the check logs its
  // recommendation after the detection.
  module_.Settings().abmHeaderHandling = 0;
  module_.CheckAbmMode();
  EXPECT_TRUE(module_.IsAbmModeDetected());
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "FLASH programming for device 'FLASH' not available !",
                            "FLASH programming for device 'FLASH' ready",
                            "FLASH programming for device 'FLASH' deactivated",
                            "FLASH programming for device 'Program flash' ready",
                            "Alternate Boot Mode detected",
                            "It is recommended to use option 'Safe ABM header handling' !",
                        }));
  EXPECT_EQ(log_->lines[0].kind, 1);
  EXPECT_EQ(log_->lines[1].kind, 2);
}

TEST_F(FlashModTest, RunTimeAddressesOfAnExternalDevice) {
  device_->onChip = false;
  device_->numbers = {{"Mode", 3}, {"StartAddr", 0x1000000}};
  ASSERT_EQ(Init(), S_OK);
  // The driver-based module builds the sectors of an external device; here two by hand.
  ASSERT_TRUE(module_.AddExternalSector(0x1000));
  ASSERT_TRUE(module_.AddExternalSector(0x1000));
  module_.Settings().runTimeStart = 0x80000000u;
  // The data address is the run-time start plus the offset from the device start: the second
  // sector lies at 0x1000000 + 0x1000 on the target and so at 0x80000000 + 0x1000 in the data.
  module_.SetRunTimeAddresses();
  EXPECT_EQ(module_.GetSector(1)->GetRangeAt(0)->TargetStart(), 0x1001000u);
  EXPECT_EQ(module_.GetSector(1)->GetRangeAt(0)->DataStart(), 0x80001000u);
  module_.Settings().advancedRemap = 1;
  // Advanced remap sets the run-time start aside, and with no range in its table data and target
  // addresses are equal again.
  module_.SetRunTimeAddresses();
  EXPECT_EQ(module_.GetSector(1)->GetRangeAt(0)->DataStart(), 0x1001000u);
}

// A variant as text: its type and value.
std::string Show(const VARIANT& value) {
  // The type is part of the text, so a right number in the wrong variant type fails the
  // comparison.
  switch (value.vt) {
    case VT_BSTR: return "text:" + platform::BstrToUtf8(value.bstrVal);
    case VT_BOOL: return value.boolVal ? "bool:1" : "bool:0";
    case VT_I4: return platform::Format("i4:%d", value.lVal);
    case VT_UI4: return platform::Format("ui4:0x%X", value.ulVal);
    default: return platform::Format("vt %d", value.vt);
  }
}

TEST_F(FlashModTest, InternalValuesAndConfigurationParameters) {
  device_->texts["Sector0"] = "0x8000,0x1000,2";
  device_->texts["AbmHeaderAt"] = "0x0,0x800";
  device_->texts["DefAbmHeader1"] = "hdr1.hex";
  ASSERT_EQ(Init(), S_OK);
  // Names match without case. A missing DefAbmHeader2 gives an empty text, not a failure, and the
  // clock comes as a signed number while addresses come unsigned.
  const std::vector<std::pair<const char*, std::string>> values = {
      {"mcufamily", "text:Zircel-Family"}, {"McuType", "text:Zircel2"},     {"CoreType", "text:Core2"},
      {"IntMcuClock", "i4:40000000"},      {"StartAddr", "ui4:0x8000"},     {"UserRemapAllowed", "bool:0"},
      {"InsideZEB", "bool:0"},             {"ExtMode", "i4:0"},             {"CanAbmHeaderHandling", "bool:1"},
      {"AbmModeDetected", "bool:0"},       {"AbmHeader2Offset", "ui4:0x800"}, {"DefAbmHeader1", "text:hdr1.hex"},
      {"DefAbmHeader2", "text:"},          {"MarginCtrlSupported", "bool:0"}, {"LastMarginCtrlVal", "ui4:0x0"},
      {"ProtRegsCount", "ui4:0x0"},        {"VendorID", "ui4:0x0"},
  };
  for (const auto& [name, shown] : values) {
    platform::Variant value;
    EXPECT_TRUE(module_.GetInternalValue(value, name)) << name;
    EXPECT_EQ(Show(value), shown) << name;
  }
  platform::Variant value;
  EXPECT_FALSE(module_.GetInternalValue(value, "NoSuchValue"));

  // Configuration parameters are those of the settings.
  EXPECT_TRUE(module_.GetConfigParam(value, "AutoErase"));
  EXPECT_EQ(Show(value), "bool:1");
  EXPECT_EQ(module_.SetConfigParam(platform::Variant(true), "autoverify"), S_OK);
  EXPECT_EQ(module_.Settings().autoVerify, 1);
  EXPECT_EQ(module_.SetConfigParam(platform::Variant(int32_t{4}), "MarginControl"), E_INVALIDARG);
  EXPECT_EQ(module_.SetConfigParam(platform::Variant(true), "NoSuchParam"), E_NOTIMPL);
  EXPECT_FALSE(module_.GetConfigParam(value, "NoSuchParam"));
}

TEST_F(FlashModTest, SoftwareProtectionDialogStoresTheMarks) {
  device_->texts["Sector0"] = "0,0x1000,3";
  ASSERT_EQ(Init(), S_OK);
  // Without a display the dialog answers as cancelled.
  EXPECT_FALSE(module_.ShowSWProtDialog(nullptr));

  // Static, so that the lambda can read it without a capture and the test can change the answer
  // between calls.
  static BOOL answer = TRUE;
  // The hook is set by a free function and not per module, so the previous one is put back at the
  // end for the tests that follow.
  SWProtDialogHook before = SetSWProtDialogHook([](HWND, const std::vector<CoFlashSector*>& sectors) -> BOOL {
    if (answer) sectors[1]->SetSWProtected(TRUE);
    return answer;
  });
  EXPECT_TRUE(module_.ShowSWProtDialog(nullptr));
  CZEBStorageWrapper key;
  ASSERT_TRUE(workspace_.OpenKey("FlashMod_FLASH", FALSE, key));
  // The default 7 is neither flag value, so a missing entry would show. Sectors without a mark are
  // stored as 0, not left out.
  EXPECT_EQ(key.ReadFlag("SWProt0", 7), 0);
  EXPECT_EQ(key.ReadFlag("SWProt1", 7), 1);
  EXPECT_EQ(key.ReadFlag("SWProt2", 7), 0);
  answer = FALSE;
  module_.GetSector(2)->SetSWProtected(TRUE);
  EXPECT_FALSE(module_.ShowSWProtDialog(nullptr));
  EXPECT_EQ(key.ReadFlag("SWProt2", 7), 0);  // nothing stored on Cancel
  SetSWProtDialogHook(before);
}

// The server's own dialog through the hook korvan.so installs: OK's ticks become the sectors'
// flags, stored under "SWProt%d" as configparser reads the saved file; Cancel changes nothing.
TEST_F(FlashModTest, SoftwareProtectionDialogOfTheServerStoresTheTicks) {
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  std::optional<ScopedEnv> qpa;
  // The offscreen platform lets the dialog run without a display; a platform already chosen in the
  // environment is left alone.
  if (!std::getenv("QT_QPA_PLATFORM")) qpa.emplace("QT_QPA_PLATFORM", "offscreen");
  device_->texts["Sector0"] = "0,0x1000,3";
  ASSERT_EQ(Init(), S_OK);
  SWProtDialogHook before = SetSWProtDialogHook(nullptr);
  InstallKorvanDialogHooks();
  // Cancel comes first: after an OK pass sector 1 would already be marked, and the FALSE expected
  // for Cancel could not hold.
  for (bool ok : {false, true}) {
    // The responder has to be in place before the call, because ShowSWProtDialog returns only once
    // the dialog is closed. It clicks the box of sector 1 and then OK or Cancel.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(1));
      r.Item(ok ? IDOK : IDCANCEL).Click();
    });
    EXPECT_EQ(module_.ShowSWProtDialog(nullptr), ok ? TRUE : FALSE);
    EXPECT_EQ(module_.GetSector(1)->IsSWProtected(), ok ? TRUE : FALSE);
  }
  SetSWProtDialogHook(before);
  CZEBStorageWrapper key;
  ASSERT_TRUE(workspace_.OpenKey("FlashMod_FLASH", FALSE, key));
  // Python reads the file and not the open storage, so the entries have to be written out first.
  key.Save();
  // No optionxform is needed here: configparser lowers the names on reading and on lookup alike.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1])\n"
      "print(','.join(c['FlashMod_FLASH'][k] for k in ('SWProt0','SWProt1','SWProt2')))\n";
  ScopedEnv scriptEnv("KRV_SCRIPT", script);
  FILE* pipe = popen(("/usr/bin/python3 -c \"$KRV_SCRIPT\" '" + path_ + "'").c_str(), "r");
  char line[256] = {};
  const bool read = pipe && std::fgets(line, sizeof line, pipe);
  if (pipe) pclose(pipe);
  ASSERT_TRUE(read);
  EXPECT_STREQ(line, "0,1,0\n");
}

}  // namespace
