// The family flash modules of the 16-bit, Sarn and OTP memories over the fake flash interface and
// the scripted driver: their protection commands as the driver sees them and what the answers
// make of the module's flags and the sectors' marks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <typeinfo>

#include "components/korvan/engine/BravelFlashMod.h"
#include "components/korvan/engine/FamilyFlashMods.h"
#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/tests/ProtAreaFlashModFixture.h"

namespace {

// The fixture's device with area 2 (sector 3) at PROCON1 bit 2.
class FamilyFlashModTest : public ProtAreaFlashModTest {
 protected:
  // The base set-up has to run first, and the area text has to be in place before Make initialises
  // the module from the device. In the text, the third number is the PROCON register and the last
  // one the mask of the area's bit.
  void SetUp() override {
    ProtAreaFlashModTest::SetUp();
    device_->texts["ProtArea2"] = "3,3,1,0x0004";
  }
  // The module of the class, initialised (and activated) with the fixture's device.
  void Make(const char* flashModClass, bool activate = true) { MakeModule(flashModClass, "", nullptr, activate); }
  void PutTrBuf(ULONG offset, const std::vector<BYTE>& bytes) { ASSERT_TRUE(intf_.Poke(kTrBuf + offset, bytes)); }
};

// The bytes the install commands are expected to stage at the start of the transfer buffer.
const std::vector<BYTE> kFamilyPassword = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};

// ---- selection ----

TEST(FamilyFlashModSelection, TheTableGivesEachRowItsClass) {
  // The last three fields are compared for Fennic rows only, so the other rows leave them at zero.
  struct Case {
    const char* flashModClass;
    const char* core;
    const char* kind;  // "std" the plain module exactly, "none" refused, else the class
    ULONG regs = 0, mask = 0;
    BOOL bmi = FALSE;
  };
  // Names are matched with their case: "pemrelx" and the core "bravel" both end at the plain
  // module. The core "Bravel" takes precedence over the class, as the row with "Pemrelx" and
  // "Bravel" shows.
  const Case cases[] = {
      {"", "CORTEXM3", "std"},
      {"pemrelx", "", "std"},
      {"Pemrelx", "", "Pemrelx"},
      {"Fennic", "", "Fennic", 3, 0x03FF, FALSE},
      {"FennicM", "", "Fennic", 4, 0x1FFF, FALSE},
      {"FennicN", "", "Fennic", 2, 0x1FFF, FALSE},
      {"FennicH", "", "Fennic", 7, 0x1FFF, FALSE},
      {"FennicL", "", "Fennic", 2, 0x07FF, TRUE},
      {"FennicU", "", "Fennic", 1, 0x00FF, TRUE},
      {"FennicI", "", "Fennic", 5, 0x1FFF, FALSE},
      {"OstrelDOTP", "", "OTP"},
      {"SarnA", "", "SarnA"},
      {"SarnB", "", "SarnB"},
      {"Spc56xxTestFlash", "", "Spc"},
      {"", "Bravel", "Bravel"},
      {"Pemrelx", "Bravel", "Bravel"},
      {"", "bravel", "std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flashModClass) + " / " + c.core);
    std::unique_ptr<CFlashMod> module(CreateFlashMod(c.flashModClass, c.core));
    const std::string kind = c.kind;
    if (kind == "none") {
      EXPECT_EQ(module, nullptr);
      continue;
    }
    ASSERT_NE(module, nullptr);
    CFlashMod* m = module.get();
    // at() below throws for a kind that is not listed, so a new kind in the table needs its entry
    // here too.
    const std::map<std::string, const std::type_info*> types = {
        {"std", &typeid(CStdFlashMod)},        {"Pemrelx", &typeid(CPemrelxFlashMod)},
        {"Fennic", &typeid(CFennicFlashMod)},  {"OTP", &typeid(COstrelDOtpFlashMod)},
        {"SarnA", &typeid(CSarnAFlashMod)},    {"SarnB", &typeid(CSarnBPFlashMod)},
        {"Spc", &typeid(CSpc56xxTestFlashMod)}, {"Bravel", &typeid(CBravelFlashMod)}};
    // Compares the exact dynamic type. A dynamic_cast would also accept a derived class and could
    // not tell the plain module from one built on it.
    EXPECT_TRUE(typeid(*m) == *types.at(kind));
    if (kind == "SarnA") {
      // Checked straight after creation: this module reports its protection as installed before
      // any query has run.
      EXPECT_TRUE(m->IsSarnASeries());
      EXPECT_TRUE(m->IsProtectionInstalled());
    }
    if (kind == "Fennic") {
      EXPECT_EQ(m->GetProtRegsCount(), c.regs);
      EXPECT_EQ(m->GetProtRegsMask(), c.mask);
      VARIANT value;
      VariantInit(&value);
      ASSERT_TRUE(m->GetInternalValue(value, "BmiSupported"));
      // Both sides are reduced to a truth value, so any nonzero number counts as supported.
      EXPECT_EQ(value.lVal != 0, c.bmi != FALSE);
    }
    EXPECT_EQ(m->IsMarginCtrlSupported() != FALSE, kind == "Pemrelx" || kind == "Fennic");
  }
}

// ---- the program-flash protection (Pemrelx, SarnB) ----

TEST_F(FamilyFlashModTest, PemrelxStatusMarksTheSectors) {
  // Marks has one group per sector: P for protected, U for unlocked. PROCON bit 0 covers sectors 0
  // and 1, bit 1 sector 2 and bit 2 sector 3; bit 15 is the read protection. So 0x0002 marks
  // sector 2 alone. The read protection flag follows bit 15 even when nothing is installed, as the
  // first row expects.
  struct Case {
    USHORT fsr, procon;
    const char* marks;
    BOOL installed, readProt, readProtDisabled;
  } cases[] = {
      {0x0000, 0x8003, "-- -- -- -- ", FALSE, TRUE, FALSE},  // not installed: nothing marked
      {0x0800, 0x8000, "P- P- P- P- ", TRUE, TRUE, FALSE},   // read protection: every sector
      {0x0800, 0x0002, "-- -- P- -- ", TRUE, FALSE, FALSE},  // area 1 only
      {0x2C00, 0x8004, "-U -U -U PU ", TRUE, TRUE, TRUE},    // disabled: areas by mask, unlocked
  };
  ASSERT_NO_FATAL_FAILURE(Make("Pemrelx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks);
    // On the way in, w[2] holds the sub-command; the answer overwrites it with PROCON. The lambda
    // refers to the loop's case, so it may only run within this round.
    Answer([&](FlashDrvParamBlock& b) {
      b.w[1] = c.fsr;
      b.w[2] = c.procon;
    });
    EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(mod_->IsProtectionInstalled(), c.installed);
    EXPECT_EQ(mod_->IsReadProtectionInstalled(), c.readProt);
    EXPECT_EQ(mod_->IsReadProtectionDisabled(), c.readProtDisabled);
  }
}

// The sub-command in w[2] is 0 for the status, 1 for install, 2 for remove and 3 for disable. Sent
// finds a block by that number, not by its position in the sequence.
TEST_F(FamilyFlashModTest, PemrelxInstallSendsTheGlobalFlagAndTheSelectedAreas) {
  ASSERT_NO_FATAL_FAILURE(Make("Pemrelx"));
  mod_->Sectors()[2]->SetSelected(TRUE);
  mod_->Sectors()[3]->SetSelected(TRUE);
  EXPECT_EQ(mod_->InstallProtectionOnTarget(1, 1), FlashJobDone) << Errors();
  EXPECT_EQ(SubCommands(), (std::vector<USHORT>{2, 1, 0}));  // removed first, status after
  const FlashDrvParamBlock* install = Sent(1);
  ASSERT_TRUE(install);
  // The global flag gives 0x8000, sector 2 brings area 1's bit and sector 3 area 2's bit, 0x8006
  // in all. Both area bits share this one word, although area 2 names register 1.
  EXPECT_EQ(install->w[3], 0x8000 | 0x0002 | 0x0004);
  EXPECT_EQ(install->Pair(5), kTrBuf);
  EXPECT_EQ(intf_.Memory(kTrBuf, 8), kFamilyPassword);  // the password staged for the driver
  const FlashDrvParamBlock* remove = Sent(2);
  // w[1] is compared with itself, so its value is left open. Words 3 to 6 are zero: a removal
  // carries neither areas nor a password address.
  EXPECT_EQ(WordsOf(*remove), (std::vector<USHORT>{DRV_PROTECTION, remove->w[1], 2, 0, 0, 0, 0, 0x80FF}));
  EXPECT_TRUE(Logged("Protection installed successfully"));
  EXPECT_FALSE(Logged("You have to reset/reconnect"));

  // Nothing selected and no global flag: nothing is sent.
  for (CoFlashSector* s : mod_->Sectors()) s->SetSelected(FALSE);
  // The log still holds the first installation, so it is emptied to let the check below prove that
  // nothing more was sent.
  driver_->commands.clear();
  EXPECT_EQ(mod_->InstallProtectionOnTarget(0, 0), FlashJobCancelled);
  EXPECT_TRUE(driver_->commands.empty());
  EXPECT_TRUE(Logged("No protection flags selected --> skip installation !"));
}

TEST_F(FamilyFlashModTest, PemrelxDisableWithAWrongPasswordKeepsTheProtection) {
  ASSERT_NO_FATAL_FAILURE(Make("Pemrelx"));
  Answer([](FlashDrvParamBlock& b) {
    // The refusal is given as a result in w[0], with no error code set. The module then answers
    // cancelled rather than failed, and still asks for the status so that the marks are current.
    if (b.w[2] == 3) b.w[0] = 1;  // still protected
    // The sub-command is tested before w[2] is overwritten with PROCON; 0x0001 protects area 0,
    // which is sectors 0 and 1.
    if (b.w[2] == 0) b.w[1] = 0x0800, b.w[2] = 0x0001;
  });
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobCancelled);
  EXPECT_TRUE(Logged("Couldn't disable protection ! Wrong password ?"));
  EXPECT_EQ(SubCommands(), (std::vector<USHORT>{3, 0}));
  EXPECT_EQ(Sent(3)->Pair(5), kTrBuf);
  EXPECT_EQ(Marks(), "P- P- -- -- ");

  // A password that does not parse stops before any command.
  driver_->commands.clear();
  mod_->Settings().password = "\xC3\xA9t\xC3\xA9";  // neither words, bytes nor plain text
  // A malformed password counts as failed, whereas a wrong one, above, counts as cancelled.
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobFailed);
  EXPECT_TRUE(Logged("Invalid password format !"));
  EXPECT_TRUE(SubCommands().empty());
}

TEST_F(FamilyFlashModTest, SarnBQueryMarksUnlockedOnlyProtectedSectors) {
  ASSERT_NO_FATAL_FAILURE(Make("SarnB"));
  Answer([](FlashDrvParamBlock& b) {
    b.w[1] = 0x0000;
    // The status register is 32 bits wide here, with its upper half in w[3]: 0x0201 there stands
    // for 0x02010000.
    b.w[3] = 0x0201;  // FSR bits 16 (installed) and 25 (disabled)
    b.w[2] = 0x0001;
  });
  EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
  EXPECT_TRUE(mod_->IsProtectionInstalled());
  // Only the two sectors of area 0 get the U. With Pemrelx a disabled protection puts it on every
  // sector.
  EXPECT_EQ(Marks(), "PU PU -- -- ");

  Answer([](FlashDrvParamBlock& b) {
    // Only the status request is answered with zeros; the remove command keeps its words as they
    // were sent.
    if (b.w[2] == 0) b.w[1] = 0, b.w[3] = 0, b.w[2] = 0;
  });
  EXPECT_EQ(mod_->RemoveProtectionOnTarget(0), FlashJobDone);
  EXPECT_FALSE(mod_->IsProtectionInstalled());
  EXPECT_EQ(Marks(), "-- -- -- -- ");
  EXPECT_TRUE(Logged("You have to reset/reconnect the target to see changed protection settings"));
}

// ---- Fennic ----

// The 32-byte status answer in the transfer buffer.
std::vector<BYTE> FamilyFennicStatus(USHORT rpa, std::vector<USHORT> procon) {
  // Words are stored low byte first, with rpa at offset 8 and the PROCON words from offset 16. A
  // second PROCON word of 0x3FB becomes FB 03 at offsets 18 and 19. The 32 bytes have room for at
  // most eight PROCON words; a ninth would be written past the end.
  std::vector<BYTE> bytes(32, 0);
  bytes[8] = static_cast<BYTE>(rpa);
  bytes[9] = static_cast<BYTE>(rpa >> 8);
  for (size_t i = 0; i < procon.size(); ++i) {
    bytes[16 + 2 * i] = static_cast<BYTE>(procon[i]);
    bytes[17 + 2 * i] = static_cast<BYTE>(procon[i] >> 8);
  }
  return bytes;
}

TEST_F(FamilyFlashModTest, FennicStatusReadsTheWordsFromTheTransferBuffer) {
  ASSERT_NO_FATAL_FAILURE(Make("Fennic"));
  // The PROCON sense is the reverse of Pemrelx: a set bit leaves the area open. 0x3FE clears bit 0
  // and so protects sectors 0 and 1; 0x3FB in the second word clears bit 2, which is area 2 with
  // sector 3. In fsr, 0x0001 means installed and 0x0008 disabled; 0x4000 in rpa turns the read
  // protection on.
  struct Case {
    USHORT fsr, rpa;
    std::vector<USHORT> procon;
    const char* marks;
  } cases[] = {
      {0x0000, 0x4000, {0, 0, 0}, "-- -- -- -- "},              // not installed, whatever PROCON says
      {0x0001, 0x4000, {0x3FF, 0x3FF, 0x3FF}, "P- P- P- P- "},  // read protection active
      {0x0001, 0x0000, {0x3FE, 0x3FF, 0x3FF}, "P- P- -- -- "},  // a clear mask bit protects the area
      {0x0009, 0x0000, {0x3FF, 0x3FB, 0x3FF}, "-U -U -U PU "},  // PROCON1 for area 2; disabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks);
    Answer([&](FlashDrvParamBlock& b) {
      b.w[1] = c.fsr;
      // Only the FSR travels in the parameter block. The rest has to be in target memory by the
      // time the driver answers, because the module fetches it from the transfer buffer.
      intf_.Poke(kTrBuf, FamilyFennicStatus(c.rpa, c.procon));
    });
    EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
    EXPECT_EQ(Marks(), c.marks);
  }
  const FlashDrvParamBlock* query = Sent(0);
  ASSERT_TRUE(query);
  // The query tells the driver how many PROCON words to deliver, three for this variant.
  EXPECT_EQ(query->w[4], 3);
  EXPECT_EQ(query->Pair(5), kTrBuf);
}

TEST_F(FamilyFlashModTest, FennicInstallBlockCarriesPasswordControlWordProconAndBmi) {
  ASSERT_NO_FATAL_FAILURE(Make("FennicL"));
  mod_->Sectors()[2]->SetSelected(TRUE);
  mod_->Settings().bmiCfg = 0x12;
  mod_->Settings().bmiBls = 1;
  // With the global flag the control word is 0x4000, the value that the status reports as active
  // read protection; without it the word is 0x8000.
  struct Case {
    ULONG global;
    USHORT control;
  } cases[] = {{1, 16384}, {0, 32768}};
  for (const Case& c : cases) {
    // Emptied in each round so that the sequence and the blocks looked up below belong to this
    // installation alone.
    driver_->commands.clear();
    EXPECT_EQ(mod_->InstallProtectionOnTarget(c.global, 1), FlashJobDone) << Errors();
    // No status query follows the installation here, unlike Pemrelx, which ends with sub-command
    // 0.
    EXPECT_EQ(SubCommands(), (std::vector<USHORT>{2, 1}));
    const std::vector<BYTE> block = intf_.Memory(kTrBuf, 128);
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 8), kFamilyPassword);
    EXPECT_EQ(block[8] | block[9] << 8, c.control);
    // FennicL has two registers with the mask 0x07FF. Clearing area 1's bit 0x0002 gives 0x07FD in
    // the first word, and the second keeps all its bits.
    EXPECT_EQ(block[16] | block[17] << 8, 0x07FD);  // area 1's bit cleared in PROCON0
    EXPECT_EQ(block[18] | block[19] << 8, 0x07FF);
    // The BMI word joins 0x5000 for BLS on with the configuration 0x12. The next word is its
    // complement: 0xFFFF - 0x5012 = 0xAFED.
    EXPECT_EQ(block[32] | block[33] << 8, 0x5012);
    EXPECT_EQ(block[34] | block[35] << 8, 0xAFED);
    // The areas go through the transfer buffer, so the word that carries them for Pemrelx stays
    // zero.
    EXPECT_EQ(Sent(1)->w[3], 0);
  }
  EXPECT_TRUE(Logged("You have to reset/reconnect the target to see changed protection settings"));

  mod_->Settings().password = "\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(mod_->InstallProtectionOnTarget(1, 0), FlashJobFailed);
  EXPECT_TRUE(Logged("Invalid password format !"));
}

TEST_F(FamilyFlashModTest, FennicBmiIsReadWithTheStatus) {
  ASSERT_NO_FATAL_FAILURE(Make("FennicL"));
  // The top digit of w0 tells BLS on (5) from off (A), and w1 is the complement of w0: 0xFFFF -
  // 0xA012 = 0x5FED. The last pair is not complementary and reads as not configured, with -1 as
  // the configuration.
  struct Case {
    USHORT w0, w1;
    LONG config, bls;
    const char* line;
  } cases[] = {{0x5012, 0xAFED, 0x12, 1, "BMI configuration: 0x12, BMI.BLS: on"},
               {0xA012, 0x5FED, 0x12, 0, "BMI configuration: 0x12, BMI.BLS: off"},
               {0xFFFF, 0xFFFF, -1, 0, "BMI not configured"}};
  Answer([](FlashDrvParamBlock& b) { b.w[1] = 0x0001; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Set anew in each round because it refers to that round's case, which is gone once the loop
    // moves on.
    driver_->answers[DRV_GET_BMI_CFG] = [&](FlashDrvParamBlock& b) {
      b.w[0] = c.w0;
      b.w[1] = c.w1;
    };
    EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
    EXPECT_EQ(mod_->GetBmiCfgRead(), c.config);
    EXPECT_EQ(mod_->GetBmiBlsRead(), c.bls);
    EXPECT_TRUE(Logged(c.line));
  }
  // An error code in w[7] spoils the BMI part only: the query itself still ends as done, and -1
  // replaces the value of an earlier read.
  driver_->answers[DRV_GET_BMI_CFG] = [](FlashDrvParamBlock& b) { b.w[7] = 0x8002; };
  EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
  EXPECT_EQ(mod_->GetBmiCfgRead(), -1);
  EXPECT_TRUE(Logged("Failed to read current BMI configuration !"));
}

TEST_F(FamilyFlashModTest, FennicDisableTakesProtectionActiveAsAnAnswer) {
  ASSERT_NO_FATAL_FAILURE(Make("Fennic"));
  // Shared with the scripted answer by reference, so setting it later turns the same driver from
  // refusing the password to accepting it.
  bool right = false;
  Answer([&](FlashDrvParamBlock& b) {
    // The code in w[7] comes with a refused disable and has to be taken as "still protected", not
    // reported as a driver error; the missing error message below proves this.
    if (b.w[2] == 3 && !right) b.w[0] = 1, b.w[7] = 0x8011;
    if (b.w[2] == 0) {
      b.w[1] = right ? 0x0009 : 0x0001;
      intf_.Poke(kTrBuf, FamilyFennicStatus(0, {0x3FE, 0x3FF, 0x3FF}));
    }
  });
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobCancelled);
  EXPECT_TRUE(Logged("Couldn't disable protection ! Wrong password ?"));
  EXPECT_FALSE(Logged("Error message from FLASH driver"));
  right = true;
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobDone);
  // With 0x0009 the protection is disabled, so every sector gets the U; only sectors 0 and 1,
  // whose bit is clear, keep the P.
  EXPECT_EQ(Marks(), "PU PU -U -U ");
}

TEST_F(FamilyFlashModTest, FennicAreaBeyondTheRegistersBelongsToNoArea) {
  // The variant has PROCON0 to PROCON2, so register 3 lies just past its last one.
  device_->texts["ProtArea2"] = "3,3,3,0x0004";  // PROCON3 of a three-word variant
  // Activation is held back so that the message is seen to come from the initialisation.
  ASSERT_NO_FATAL_FAILURE(Make("Fennic", false));
  EXPECT_TRUE(Logged("Sector 3: protection area 2 names PROCON3"));
  ASSERT_TRUE(mod_->Activate());
  mod_->Sectors()[3]->SetSelected(TRUE);
  EXPECT_EQ(mod_->InstallProtectionOnTarget(0, 1), FlashJobDone);
  const std::vector<BYTE> block = intf_.Memory(kTrBuf + 16, 8);
  // Sector 3 is selected but has no area, so no bit is cleared: each of the three words keeps the
  // full mask 0x03FF, stored as FF 03, and the bytes after them stay zero.
  EXPECT_EQ(block, (std::vector<BYTE>{0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0, 0}));
}

// ---- OTP ----

TEST_F(FamilyFlashModTest, OtpIsInstalledOnceAndTheStartGoesOnWithIt) {
  // The scripted driver remembers an installation across commands. A status request gives 1 in
  // w[0] before it and 0 afterwards; any other sub-command gives 1.
  bool installed = false;
  driver_->answers[DRV_CHIP_PROT] = [&](FlashDrvParamBlock& b) {
    if (b.w[2] == 1) installed = true;
    b.w[0] = b.w[2] == 0 ? (installed ? 0 : 1) : 1;
  };
  ASSERT_NO_FATAL_FAILURE(Make("OstrelDOTP"));
  EXPECT_EQ(mod_->InstallProtectionOnTarget(0, 0), FlashJobDone);  // without the global flag: nothing
  EXPECT_TRUE(driver_->commands.empty());
  EXPECT_EQ(mod_->InstallProtectionOnTarget(1, 0), FlashJobDone);
  EXPECT_TRUE(Logged("OPT read protection is installed"));
  EXPECT_TRUE(mod_->IsChipProtectionActive());
  EXPECT_EQ(mod_->RemoveProtectionOnTarget(0), FlashJobDone);
  EXPECT_EQ(mod_->DisableProtectionOnTarget(), FlashJobDone);
  // The log is not cleared in this test, so these two commands are all that the four calls above
  // have sent.
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_CHIP_PROT, DRV_CHIP_PROT}));

  // The driver now reports the chip protection: the start goes on with it active.
  driver_->init.w[6] = CFG_CHIP_PROT_ACTIVE;
  EXPECT_EQ(mod_->StartDriver(TRUE, FALSE), FlashJobDone) << Errors();
  EXPECT_TRUE(mod_->IsChipProtectionActive());
  mod_->StopDriver();
}

// ---- SarnA ----

TEST_F(FamilyFlashModTest, SarnAReadsTheBmiWordAtEveryStart) {
  // The address has to be backed by a block of its own, otherwise the read would fail and no
  // configuration would be found.
  intf_.AddMemory(CSarnAFlashMod::kBmiAddress, 4);
  // Read low byte first this is 0x0037FFC8: the configuration 0xFFC8 in the lower half and its
  // complement 0x0037 in the upper half.
  ASSERT_TRUE(intf_.Poke(CSarnAFlashMod::kBmiAddress, {0xC8, 0xFF, 0x37, 0x00}));
  ASSERT_NO_FATAL_FAILURE(Make("SarnA"));
  EXPECT_EQ(mod_->StartDriver(TRUE, FALSE), FlashJobDone) << Errors();
  mod_->StopDriver();
  // One start gives exactly one read, so making the module does not read the word by itself.
  EXPECT_EQ(Calls("ReadValue").size(), 1u);
  EXPECT_EQ(Calls("ReadValue")[0], "ReadValue(0x00000002, 0x10000E00)");
  EXPECT_EQ(mod_->GetBmiCfgRead(), 0xFFC8);
  EXPECT_EQ(mod_->GetBmiBlsRead(), 1);
  EXPECT_TRUE(Logged("BMI configuration: 0xFFC8"));

  // The failed read does not fail the query, but the value from the start above must not survive
  // it.
  intf_.FailNext("ReadValue");
  EXPECT_EQ(mod_->QueryProtection(), FlashJobDone);
  EXPECT_EQ(mod_->GetBmiCfgRead(), -1);
  EXPECT_TRUE(Logged("Failed to read current BMI configuration !"));
}

TEST_F(FamilyFlashModTest, SarnAInstallsOnlyValidConfigurations) {
  // Set before Make, which initialises the module from this device.
  device_->numbers["ChipProtTimeout"] = 50;
  ASSERT_NO_FATAL_FAILURE(Make("SarnA"));
  EXPECT_EQ(mod_->InstallProtectionOnTarget(1, 0), FlashJobDone) << Errors();
  // The configuration 0xF8C1 is followed by its complement, 0xFFFF - 0xF8C1 = 0x073E, each low
  // byte first.
  EXPECT_EQ(intf_.Memory(kTrBuf, 4), (std::vector<BYTE>{0xC1, 0xF8, 0x3E, 0x07}));
  const FlashDrvParamBlock* install = Sent(1);
  ASSERT_TRUE(install);
  EXPECT_EQ(install->Pair(5), kTrBuf);
  EXPECT_TRUE(Logged("BMI installed successfully"));
  EXPECT_FALSE(Calls("GetTargetState").empty());

  driver_->commands.clear();
  mod_->Settings().bmiCfg = 0x1234;
  // The configuration is checked before anything is sent, so the emptied command log stays empty.
  EXPECT_EQ(mod_->InstallProtectionOnTarget(0, 0), FlashJobFailed);
  EXPECT_TRUE(Logged("Invlaid BMI configuration 0x00001234!"));
  EXPECT_TRUE(driver_->commands.empty());

  // The part restarts into the new boot mode and the driver never answers: done after the
  // time-out.
  mod_->Settings().bmiCfg = 0xF9C7;
  driver_->pollsToFinish = -1;
  // A missing answer is expected here, so the time-out must end as done and leave no driver error
  // in the log.
  EXPECT_EQ(mod_->InstallProtectionOnTarget(0, 0), FlashJobDone) << Errors();
  EXPECT_FALSE(Logged("Error message from FLASH driver"));
}

}  // namespace
