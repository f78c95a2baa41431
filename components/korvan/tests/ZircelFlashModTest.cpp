// The 32-bit family's flash modules over the fake flash interface and the scripted driver: the
// class table, the margin control register, the ZRTA boot header, the security module's vector
// tables and the program-flash protection of ZRSA, ZRSB and ZRSC.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "components/korvan/engine/BravelFlashMod.h"
#include "components/korvan/engine/FamilyFlashMods.h"
#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/engine/ZircelFlashMods.h"
#include "components/korvan/tests/ProtAreaFlashModFixture.h"
#include "platform/core/Text.h"

namespace {

// The flash of the fixture's device (sectors 0-3 of 0x100 at 0x1000) as interface memory, the
// margin control page, and the protection area 2 (sector 3) at bit 18, in the high half of a
// 32-bit PROCON0.
class ZircelFlashModTest : public ProtAreaFlashModTest {
 protected:
  void SetUp() override {
    ProtAreaFlashModTest::SetUp();
    device_->texts["ProtArea2"] = "3,3,0,0x40000";
    // One block covers all four sectors, 4 * 0x100 = 0x400 bytes, filled with 0xFF so that flash
    // no test has written reads as erased.
    intf_.AddMemory(0x1000, 0x400, 0xFF);
    // The two register pages hold the margin registers the tests expect: 0xF8002018 and 0xF800201C
    // in the first, 0xF8004018 in the second.
    intf_.AddMemory(0xF8002000, 0x100);
    intf_.AddMemory(0xF8004000, 0x100);
  }
  // Over another interface the module is only initialised.
  void Make(const char* flashModClass, CFlashIntf* intf = nullptr) { MakeModule(flashModClass, "FLASH", intf, !intf); }
  // Loads bytes into the module's sectors.
  void LoadInto(ULONG address, const std::vector<BYTE>& bytes) {
    // Only a sector that contains the start address is given the bytes. The address is not
    // advanced, so a run must fit into one sector, and an address outside every sector loads
    // nothing without failing the test.
    for (CoFlashSector* sector : mod_->Sectors()) {
      if (!sector->ContainsDataAddress(address)) continue;
      ULONG taken = 0;
      ASSERT_EQ(sector->Load(address, static_cast<ULONG>(bytes.size()), bytes.data(), FALSE, &taken), 0);
    }
  }
};

// Lays each word out least significant byte first, as the target's memory holds it: 0x12345678
// becomes 78 56 34 12.
std::vector<BYTE> ZircelWords(std::initializer_list<ULONG> words) {
  std::vector<BYTE> bytes;
  for (ULONG w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
  return bytes;
}

// ---- selection ----

TEST(ZircelFlashModSelection, TheNineRowsAndTheirRegisters) {
  // Class and device names are matched with regard to case: "PFLASH1" moves ZRSB to the register
  // at 0xF8004018 while "pflash1" leaves it at 0xF8002018, and "zrsa" falls through to the
  // standard module. ZRSA stays at 0xF8002018 even for PFLASH1, and the data flash rows give
  // 0xF800201C whatever the device is called.
  struct Case {
    const char* flashModClass;
    const char* device;
    const std::type_info& type;
    ULONG reg;
  } cases[] = {
      {"ZRSA", "PFLASH1", typeid(CZRSAPFlashMod), 0xF8002018},
      {"ZRSADflash", "DFLASH", typeid(CZRSADFlashMod), 0xF800201C},
      {"ZRSB", "PFLASH0", typeid(CZRSBPFlashMod), 0xF8002018},
      {"ZRSB", "PFLASH1", typeid(CZRSBPFlashMod), 0xF8004018},
      {"ZRSB", "pflash1", typeid(CZRSBPFlashMod), 0xF8002018},
      {"ZRSBDflash", "PFLASH1", typeid(CZRSBDFlashMod), 0xF800201C},
      {"ZRSC", "PFLASH1", typeid(CZRSCPFlashMod), 0xF8004018},
      {"ZRSCDflash", "", typeid(CZRSCDFlashMod), 0xF800201C},
      {"ZRTAxHsm", "PFLASH1", typeid(CZRTAxHsmPFlashMod), 0},
      {"ZRTA", "PFLASH1", typeid(CZRTAPFlashMod), 0xF8004018},
      {"ZRTA", "FLASH", typeid(CZRTAPFlashMod), 0xF8002018},
      {"ZRTADflash", "", typeid(CZRTADFlashMod), 0xF800201C},
      {"zrsa", "", typeid(CStdFlashMod), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flashModClass) + " / " + c.device);
    std::unique_ptr<CFlashMod> module(CreateFlashMod(c.flashModClass, "", c.device));
    ASSERT_NE(module, nullptr);
    CFlashMod* m = module.get();
    // typeid needs the dereferenced object to yield the class that was really created; applied to
    // the pointer it would only give the pointer's static type.
    EXPECT_TRUE(typeid(*m) == c.type);
    EXPECT_EQ(m->GetAddrOfMar(), c.reg);
    // A register address of 0 stands for no margin control, so both queries must agree with it.
    const bool margin = c.reg != 0;
    EXPECT_EQ(m->IsMarginCtrlSupported() != FALSE, margin);
    EXPECT_EQ(m->CanSetMarginLevel() != FALSE, margin);
  }
  // The 8-bit core wins over the class.
  std::unique_ptr<CFlashMod> eightBit(CreateFlashMod("ZRSA", "Bravel", "PFLASH1"));
  ASSERT_NE(eightBit, nullptr);
  EXPECT_TRUE(typeid(*eightBit) == typeid(CBravelFlashMod));
}

// ---- margin control ----

TEST_F(ZircelFlashModTest, MarginLevelsAreWrittenToTheRegisterAndReadBack) {
  // The values are 0x8000 plus the level's bits: nothing for level 1, 1 for level 2, 4 for level
  // 3. The data flash modules add 0x10 for sector 1, so level 2 there gives 0x8000 + 1 + 0x10 =
  // 0x8011 = 32785, while ZRSB writes a plain 0x8000 for the same index. The unknown level 7 still
  // succeeds, writing 0 under an empty mode name.
  struct Case {
    const char* flashModClass;
    ULONG level, index;
    const char* name;
    DWORD access;
    ULONG reg, value;
  } cases[] = {
      {"ZRSB", 1, 1, "Normal read", 0x20000003, 0xF8002018, 32768},
      {"ZRSC", 2, 0, "Detect weak zeros", 0x20000003, 0xF8002018, 32769},
      {"ZRSADflash", 3, 0, "Detect weak ones", 3, 0xF800201C, 32772},
      {"ZRTADflash", 1, 1, "Normal read", 3, 0xF800201C, 32784},  // the bank bit of sector 1
      {"ZRSBDflash", 2, 1, "Detect weak zeros", 3, 0xF800201C, 32785},
      {"ZRSA", 7, 0, "", 0x20000003, 0xF8002018, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flashModClass);
    ASSERT_NO_FATAL_FAILURE(Make(c.flashModClass));
    EXPECT_TRUE(mod_->SetMarginLevel(c.level, c.index, mod_->Sectors()[c.index]));
    // Comparing with a one-element list also proves that a level takes a single write. The access
    // word differs between program flash (0x20000003) and data flash (3), but the read-back uses 3
    // for both.
    EXPECT_EQ(Calls("WriteValue"), std::vector<std::string>{platform::Format("WriteValue(0x%08X, 0x%08X, 0x%08X, 0)",
                                                                             c.access, c.reg, c.value)});
    EXPECT_EQ(Calls("ReadValue"), std::vector<std::string>{platform::Format("ReadValue(0x00000003, 0x%08X)", c.reg)});
    EXPECT_TRUE(Logged(std::string("  Margin control set to '") + c.name + "' mode"));
    EXPECT_TRUE(Logged(platform::Format("  WriteReg: 0x%08x, 0x%08X", c.reg, c.value)));
    EXPECT_TRUE(driver_->commands.empty());  // never the driver's MarginCtrl
    mod_->Exit();
    mod_.reset();
  }
}

// A register that keeps some bits of what is written.
class ZircelStuckRegisterIntf : public CFakeFlashIntf {
 public:
  // Clears bit 0 of whatever the fake returns, so a value written with that bit set can never read
  // back equal.
  BOOL ReadValue(DWORD access, ULONG address, ULONG* value) override {
    const BOOL ok = CFakeFlashIntf::ReadValue(access, address, value);
    *value &= ~ULONG{1};
    return ok;
  }
};

TEST_F(ZircelFlashModTest, AMarginLevelThatDoesNotReadBackFails) {
  ZircelStuckRegisterIntf stuck;
  // This interface is separate from the fixture's and starts without memory, so it needs its own
  // copy of the register page.
  stuck.AddMemory(0xF8002000, 0x100);
  ASSERT_NO_FATAL_FAILURE(Make("ZRSA", &stuck));
  // Level 2 writes 0x8001 but reads back 0x8000, and the mismatch is reported as a failure.
  EXPECT_FALSE(mod_->SetMarginLevel(2, 0, nullptr));
  EXPECT_TRUE(mod_->SetMarginLevel(1, 0, nullptr));  // 0x8000 has no stuck bit
  // The same level has just succeeded, so the failure that follows can only come from the refused
  // write.
  stuck.FailNext("WriteValue");
  EXPECT_FALSE(mod_->SetMarginLevel(1, 0, nullptr));
  // The module uses the local interface, which is destroyed before the fixture is, so the module
  // has to go first.
  mod_->Exit();
  mod_.reset();
}

// The class table reports margin support for ZRTA on this device, yet the verify ends with E_FAIL
// before any register is written.
TEST_F(ZircelFlashModTest, AVerifyWithTheMarginOptionOnTheZrtaProgramFlashFails) {
  ASSERT_NO_FATAL_FAILURE(Make("ZRTA"));
  LoadInto(0x1200, {1, 2, 3, 4});
  mod_->Settings().marginControl = 2;
  ULONG differences = 0;
  EXPECT_EQ(mod_->VerifyJob("", &differences), E_FAIL);
  EXPECT_TRUE(Logged("Failed to set margin level control !"));
  EXPECT_TRUE(Calls("WriteValue").empty());
}

// ---- the ZRTA boot header ----

TEST_F(ZircelFlashModTest, ZrtaHeaderNeedsTheMarkerAndInNewDataTheCrc) {
  // The CRC word of these words 0-5 (zlib.crc32 over their bytes, most significant first).
  const ULONG crc = 0x5143224B;
  // The temporary vector lives until the end of the full expression, so its data pointer stays
  // valid during the call. Words 6 and 7 are zero here and filled in below, which does not matter
  // because the CRC stops at word 5.
  EXPECT_EQ(CZRTAPFlashMod::HeaderCrc(ZircelWords({0x12345678, 0xB3590000, 0, 0xFFFFFFFF, 0xA5A5A5A5, 1, 0, 0}).data()),
            crc);
  ASSERT_NO_FATAL_FAILURE(Make("ZRTA"));
  const auto header = [&](ULONG marker, ULONG crcWord, ULONG complement) {
    return ZircelWords({0x12345678, marker, 0, 0xFFFFFFFF, 0xA5A5A5A5, 1, crcWord, complement});
  };
  // The marker alone decides for the target, while new data must also have the right CRC word and
  // its complement. The second row keeps word 7 consistent with the wrong CRC, so only the CRC
  // comparison can refuse it; the third has the right CRC and fails on word 7 alone.
  struct Case {
    std::vector<BYTE> bytes;
    bool onTarget, inData;
  } cases[] = {
      {header(0xB3590000, crc, ~crc), true, true},
      {header(0xB3590000, crc + 1, ~(crc + 1)), true, false},  // a wrong CRC word
      {header(0xB3590000, crc, crc), true, false},             // word 7 not the complement
      {header(0xB3580000, crc, ~crc), false, false},           // no marker
  };
  for (const Case& c : cases) {
    // Target and loaded data get the same bytes, so a different verdict comes from the check and
    // not from the contents. The data of the previous row is dropped first.
    ASSERT_TRUE(intf_.Poke(0x1100, c.bytes));
    mod_->ClearLoadedData(FALSE);
    LoadInto(0x1100, c.bytes);
    EXPECT_EQ(mod_->IsValidHeaderOnTarget(0x1100) != FALSE, c.onTarget);
    EXPECT_EQ(mod_->IsValidHeaderInData(0x1100) != FALSE, c.inData);
  }
}

TEST_F(ZircelFlashModTest, ZrtaTestsHeaderTwoFirst) {
  // The two header positions are offsets from the start of the flash at 0x1000, which puts header
  // 1 at 0x1000 in sector 0 and header 2 at 0x1100 in sector 1.
  device_->texts["AbmHeaderAt"] = "0x0,0x100";
  intf_.abmMode = 1;
  const ULONG crc = 0x5143224B;
  const std::vector<BYTE> valid = ZircelWords({0x12345678, 0xB3590000, 0, 0xFFFFFFFF, 0xA5A5A5A5, 1, crc, ~crc});
  ASSERT_NO_FATAL_FAILURE(Make("ZRTA"));
  ASSERT_EQ(mod_->StartDriver(TRUE, FALSE), FlashJobDone) << Errors();
  mod_->StopDriver();
  ASSERT_TRUE(mod_->SafeHeaderHandlingActive());
  ASSERT_TRUE(intf_.Poke(0x1000, valid));
  ASSERT_TRUE(intf_.Poke(0x1100, valid));
  // Both on the target: header 2 is the active one, and new data for the sector of header 1 only
  // keep it.
  LoadInto(0x1000, valid);
  EXPECT_EQ(mod_->ProgramSectionsJob(), S_OK) << Errors();
  EXPECT_TRUE(Logged("Valid ABM header 2 found on target"));
  EXPECT_TRUE(Logged("Valid ABM header 1 found in new data"));
  // Header 1 is just as valid on the target, but the search ended at header 2 and never reported
  // it.
  EXPECT_FALSE(Logged("Valid ABM header 1 found on target"));
}

// ---- protection ----

TEST_F(ZircelFlashModTest, ZrtaProgramFlashHasNoProtectionAndCannotStartWhileOneIsInstalled) {
  // Install, disable and remove fail outright while the query is merely cancelled, and none of
  // them reaches the driver. In the last step the driver's own start answer says that protection
  // is installed, and the start is refused.
  ASSERT_NO_FATAL_FAILURE(Make("ZRTA"));
  EXPECT_EQ(mod_->InstallProtectionOnTarget(1, 1), FlashJobFailed);
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobFailed);
  EXPECT_EQ(mod_->RemoveProtectionOnTarget(0), FlashJobFailed);
  EXPECT_EQ(mod_->QueryProtection(), FlashJobCancelled);
  EXPECT_TRUE(driver_->commands.empty());
  driver_->init.w[6] = CFG_PROT_INSTALLED;
  EXPECT_NE(mod_->StartDriver(TRUE, FALSE), FlashJobDone);
  mod_->StopDriver();
}

TEST_F(ZircelFlashModTest, InstallSendsTheFlagsOfEachShape) {
  // w3 and w4 are the low and high halves of the protection flags. Sectors 0 and 3 on ZRSC give
  // 0x1 | 0x40000 = 0x40001, sent as 0x0001 and 0x0004. ZRSA has only the low half, so sector 3
  // alone leaves 0 and nothing is installed. The global flag is the top bit of the width in use:
  // 0x8000 for ZRSA, 0x80000000 for ZRSC.
  struct Case {
    const char* flashModClass;
    ULONG global;
    std::vector<LONG> selected;
    USHORT w3, w4;
  } cases[] = {
      {"ZRSA", 1, {}, 0x8000, 0},  // the global flag alone: no area bits
      {"ZRSB", 0, {2}, 0x0002, 0},
      {"ZRSA", 0, {3}, 0x0000, 0},          // a high mask bit does not fit the 16-bit flags
      {"ZRSC", 1, {}, 0x0000, 0x8000},      // bit 31
      {"ZRSC", 0, {0, 3}, 0x0001, 0x0004},  // bits 0 and 18
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flashModClass);
    ASSERT_NO_FATAL_FAILURE(Make(c.flashModClass));
    for (LONG s : c.selected) mod_->Sectors()[static_cast<size_t>(s)]->SetSelected(TRUE);
    const LONG result = mod_->InstallProtectionOnTarget(c.global, 1);
    if (c.w3 == 0 && c.w4 == 0) {
      EXPECT_EQ(result, FlashJobCancelled);
      EXPECT_TRUE(driver_->commands.empty());
      EXPECT_TRUE(Logged("No protection flags selected --> skip installation !"));
    } else {
      EXPECT_EQ(result, FlashJobDone) << Errors();
      // The old protection is removed (2) before the new one is installed (1), and the status is
      // read last (0).
      EXPECT_EQ(SubCommands(), (std::vector<USHORT>{2, 1, 0}));
      // Sent looks a block up by its sub-command, not by its place in the sequence.
      const FlashDrvParamBlock* install = Sent(1);
      ASSERT_TRUE(install);
      EXPECT_EQ(install->w[3], c.w3);
      EXPECT_EQ(install->w[4], c.w4);
      EXPECT_EQ(install->Pair(5), kTrBuf);
      // Remove carries nothing but its sub-command.
      const FlashDrvParamBlock* remove = Sent(2);
      // The expected w[1] is taken from the block itself, so that word is left unchecked.
      EXPECT_EQ(WordsOf(*remove), (std::vector<USHORT>{DRV_PROTECTION, remove->w[1], 2, 0, 0, 0, 0, 0x80FF}));
      EXPECT_TRUE(Logged("Protection installed successfully"));
      EXPECT_TRUE(Logged("You have to reset/reconnect the target to see changed protection settings"));
    }
    mod_->Exit();
    mod_.reset();
  }
}

TEST_F(ZircelFlashModTest, ZrscStatusReadsA32BitProcon) {
  ASSERT_NO_FATAL_FAILURE(Make("ZRSC"));
  diag_.SetLogLevel(10, log_, nullptr);
  // The status registers arrive in halves: w[1] and w[3] make FSR 0x02010000, w[2] and w[4] make
  // PROCON0 0x80040001. Bit 0 marks sectors 0 and 1, bit 18 marks sector 3, and sector 2 stays
  // unmarked because bit 1 is clear. The U in each mark comes from the disabled bit.
  Answer([](FlashDrvParamBlock& b) {
    b.w[1] = 0x0000;
    b.w[3] = 0x0201;  // FSR bits 16 (installed) and 25 (disabled)
    b.w[2] = 0x0001;  // PROCON0 bit 0
    b.w[4] = 0x8004;  // PROCON0 bits 31 (read protection) and 18
  });
  EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
  EXPECT_EQ(Marks(), "PU PU -- PU ");
  EXPECT_TRUE(mod_->IsProtectionInstalled());
  EXPECT_TRUE(mod_->IsReadProtectionInstalled());
  EXPECT_TRUE(Logged("Protection is installed"));  // at the results level
}

TEST_F(ZircelFlashModTest, DisableWithAWrongPasswordKeepsTheProtection) {
  for (const char* flashModClass : {"ZRSA", "ZRSB"}) {
    SCOPED_TRACE(flashModClass);
    ASSERT_NO_FATAL_FAILURE(Make(flashModClass));
    // Captured by reference below, so switching it to true changes the answers of the same
    // scripted driver.
    bool right = false;
    Answer([&](FlashDrvParamBlock& b) {
      if (b.w[2] == 3) b.w[0] = right ? 0 : 1;
      // w[2] carries the sub-command on the way in and the low half of PROCON0 on the way out. The
      // status is 0x0001 for installed only and 0x0201 for installed and disabled; PROCON0 bit 1
      // belongs to sector 2.
      if (b.w[2] == 0) b.w[3] = right ? 0x0201 : 0x0001, b.w[2] = 0x0002;
    });
    EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobCancelled);
    EXPECT_TRUE(Logged("Couldn't disable protection ! Wrong password ?"));
    // The status is read even after the refused password, so the marks show sector 2 as still
    // protected ("P-") and not as unlocked ("PU").
    EXPECT_EQ(SubCommands(), (std::vector<USHORT>{3, 0}));
    EXPECT_EQ(Sent(3)->Pair(5), kTrBuf);
    EXPECT_EQ(Marks(), "-- -- P- -- ");
    right = true;
    EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobDone);
    EXPECT_EQ(Marks(), "-- -- PU -- ");
    EXPECT_TRUE(Logged("Protection successfully disabled"));
    mod_->Exit();
    mod_.reset();
  }
}

// ---- the security module's vector tables ----

TEST(ZircelVectorTable, TheStackAndResetBounds) {
  // Each refused row breaks one word only. The stack rows fail for an odd address and for one just
  // below 0x20000000. Reset is accepted from 0x80018000 to 0x8001BFFF and refused right outside,
  // at 0x80017FFE and 0x8001C000; 0x8006FFFE and 0x80070100 pass again, and 0x80080000 is too
  // high. An odd reset address is no reason for refusal.
  struct Case {
    ULONG stack, reset;
    bool valid;
  } cases[] = {
      {0x2000A000, 0x80018000, true},  {0x2000A001, 0x80018000, false}, {0x20000000, 0x8001BFFF, true},
      {0x1FFFFFFC, 0x80018000, false}, {0x20001000, 0x8001C000, false}, {0x20001000, 0x80017FFE, false},
      {0x20001000, 0x8006FFFE, true},  {0x20001000, 0x80070100, true},  {0x20001000, 0x80080000, false},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> table = ZircelWords({c.stack, c.reset, 0, 0});
    EXPECT_EQ(CZRTAxHsmPFlashMod::IsValidVectorTable(table.data()) != FALSE, c.valid)
        << std::hex << c.stack << " " << c.reset;
  }
}

// Vector tables at H1 = 0x1000 (sector 0) and H2 = 0x1100 (sector 1); the default table files of
// both locations in the driver library.
class ZircelVectorTableTest : public ZircelFlashModTest {
 protected:
  void SetUp() override {
    ZircelFlashModTest::SetUp();
    device_->texts["AbmHeaderAt"] = "0x0,0x100";
    device_->texts["DefAbmHeader1"] = "*Intern.Svt.Table1";
    device_->texts["DefAbmHeader2"] = "*Intern.Svt.Table2";
    server_.library["Intern.Svt.Table1"] = {{0x1000, kTemporary1}};
    server_.library["Intern.Svt.Table2"] = {{0x1100, kTemporary2}};
    intf_.abmMode = 1;
    // GoogleTest skips the test body after a fatal failure in SetUp, so the tests can rely on a
    // module with active table handling and a stopped driver.
    ASSERT_NO_FATAL_FAILURE(Make("ZRTAxHsm"));
    ASSERT_EQ(mod_->StartDriver(TRUE, FALSE), FlashJobDone) << Errors();
    mod_->StopDriver();
    ASSERT_TRUE(mod_->SafeHeaderHandlingActive());
  }
  // Programs the loaded data with the handling; every program command's address in order.
  HRESULT Program() {
    const HRESULT hr = mod_->ProgramSectionsJob();
    // The addresses are appended, so a second call in one test would keep those of the first.
    for (const FlashDrvParamBlock& b : driver_->commands)
      if (b.w[0] == DRV_PROGRAM) programmed_.push_back(b.Pair(2));
    return hr;
  }
  bool ProgrammedAt(ULONG address) {
    return std::find(programmed_.begin(), programmed_.end(), address) != programmed_.end();
  }

  // All four tables pass the stack and reset bounds and differ in every word, so a memory
  // comparison tells which of them is in place.
  const std::vector<BYTE> kTemporary1 = ZircelWords({0x20000100, 0x80018001, 0x11, 0x11});
  const std::vector<BYTE> kTemporary2 = ZircelWords({0x20000200, 0x80018002, 0x22, 0x22});
  const std::vector<BYTE> kOld = ZircelWords({0x20000300, 0x80018003, 0x33, 0x33});
  const std::vector<BYTE> kNew = ZircelWords({0x20000400, 0x80018004, 0x44, 0x44});
  std::vector<ULONG> programmed_;
};

TEST_F(ZircelVectorTableTest, ATableAtH1IsReplacedBehindATemporaryTableAtH2) {
  ASSERT_TRUE(intf_.Poke(0x1000, kOld));
  // This makes sector 1 non-empty, which is what forces its contents to be saved before the
  // temporary table goes in and put back afterwards.
  ASSERT_TRUE(intf_.Poke(0x1180, {1, 2, 3, 4}));  // sector 1 holds other data
  LoadInto(0x1000, kNew);
  LoadInto(0x1200, {5, 6});
  EXPECT_EQ(Program(), S_OK) << Errors();
  for (const char* text : {"Programing with Safe vector table handling ...", "Valid vector tabele 1 found on target",
                           "Program safe vector table ...", "Loading safe vector table file Intern.Svt.Table2",
                           "Program main data ...", "Replacing safe vector table ..."})
    EXPECT_TRUE(Logged(text)) << text;
  // At the end the memory at 0x1100 is 0xFF again, so only the recorded commands can show that the
  // table was ever there.
  EXPECT_TRUE(ProgrammedAt(0x1100));  // the temporary table went on the target
  EXPECT_EQ(intf_.Memory(0x1000, 16), kNew);
  EXPECT_EQ(intf_.Memory(0x1200, 2), (std::vector<BYTE>{5, 6}));
  // The sector of the temporary table has its earlier contents back.
  EXPECT_EQ(intf_.Memory(0x1100, 16), std::vector<BYTE>(16, 0xFF));
  EXPECT_EQ(intf_.Memory(0x1180, 4), (std::vector<BYTE>{1, 2, 3, 4}));
}

// The sector of the temporary table is erased (the driver's 0xFF): it is not read back and put
// aside, so nothing is put back there: the temporary table stays in the otherwise erased sector.
TEST_F(ZircelVectorTableTest, AnErasedSectorOfTheTemporaryTableIsNotBackedUp) {
  ASSERT_TRUE(intf_.Poke(0x1000, kOld));
  LoadInto(0x1000, kNew);
  EXPECT_EQ(Program(), S_OK) << Errors();
  EXPECT_TRUE(Logged("Program safe vector table ..."));
  EXPECT_FALSE(Logged("Backup not-empty sector"));
  EXPECT_FALSE(Logged("Replacing safe vector table ..."));
  EXPECT_EQ(intf_.Memory(0x1000, 16), kNew);
  EXPECT_EQ(intf_.Memory(0x1100, 16), kTemporary2);
  // The 0xF0 bytes from 0x1110 are the rest of sector 1 behind the 16-byte table, up to 0x1200.
  EXPECT_EQ(intf_.Memory(0x1110, 0xF0), std::vector<BYTE>(0xF0, 0xFF));
}

TEST_F(ZircelVectorTableTest, ATableAtH2StaysWhenItsSectorGetsNothing) {
  ASSERT_TRUE(intf_.Poke(0x1100, kOld));
  // The data goes to sector 2 only, so the table in sector 1 remains valid throughout and no
  // temporary one is needed: the single program command is the one for 0x1200.
  LoadInto(0x1200, {5, 6});
  EXPECT_EQ(Program(), S_OK) << Errors();
  EXPECT_TRUE(Logged("Check vector table 2 ..."));
  EXPECT_TRUE(Logged("Valid vector tabele 2 found on target"));
  EXPECT_FALSE(Logged("Program safe vector table ..."));
  EXPECT_EQ(programmed_, std::vector<ULONG>{0x1200});
  EXPECT_EQ(intf_.Memory(0x1100, 16), kOld);
}

TEST_F(ZircelVectorTableTest, WithoutAValidTableTheTableOfLocationOneIsForced) {
  // The target is still all 0xFF, which fails the table bounds at both locations. The forced
  // default table goes to H1, the very place the new data covers, so the new table is what remains
  // there.
  LoadInto(0x1000, kNew);
  EXPECT_EQ(Program(), S_OK) << Errors();
  EXPECT_TRUE(Logged("No valid Save Vector Table on target !"));
  EXPECT_TRUE(Logged("Force program safe vector table !"));
  EXPECT_TRUE(Logged("Loading safe vector table file Intern.Svt.Table1"));
  EXPECT_EQ(intf_.Memory(0x1000, 16), kNew);
}

TEST_F(ZircelVectorTableTest, TheSectorOfTheOnlyValidTableIsKeptFromErase) {
  ASSERT_TRUE(intf_.Poke(0x1000, kOld));
  // While H1 holds the only valid table, erasing sector 0 would leave the target with none. A
  // second table at H2 lifts that, and then neither sector is held back.
  EXPECT_TRUE(mod_->SectorHoldsActiveHeader(mod_->Sectors()[0]));
  EXPECT_FALSE(mod_->SectorHoldsActiveHeader(mod_->Sectors()[1]));
  ASSERT_TRUE(intf_.Poke(0x1100, kOld));  // two valid tables: either sector may go
  EXPECT_FALSE(mod_->SectorHoldsActiveHeader(mod_->Sectors()[0]));
  EXPECT_FALSE(mod_->SectorHoldsActiveHeader(mod_->Sectors()[1]));
  EXPECT_EQ(mod_->NoValidHeadersError(), 0x913Du);
  EXPECT_STREQ(mod_->EraseSkippedText(), "Erase sector %d skipped due to active Safe Vector Table on target !");
}

}  // namespace
