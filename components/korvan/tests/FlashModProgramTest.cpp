// The program and verify jobs of the flash module base over the test module: the steps in order,
// erase, read back and SimulateRAM, protected sectors, skipping unchanged sectors, failures and
// cancel; the verify methods with exact difference counts, the verify log file and margin levels.
#include <algorithm>

#include "components/korvan/tests/FlashModJobsFixture.h"
#include "tests/support/TempDir.h"

namespace {

using Calls = std::vector<std::string>;

// Compares the whole recorded text, arguments included, so "ProgramBlock(0x1000, 4, 4)" does not
// match a call for the same address with another size. Expected texts must follow the exact format
// in which the test module records a call.
bool Has(const Calls& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The cast keeps the low eight bits, so long patterns wrap instead of overflowing. Neighbouring
// bytes differ by 3 and a value returns only after 256 bytes, which makes data written at a
// shifted address show up. Example: Pattern(0x40, 0x10) holds 0x13 at index 1, 0x70 at 0x20 and
// 0xCD at 0x3F.
std::vector<BYTE> Pattern(size_t size, BYTE seed) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(seed + 3 * i);
  return bytes;
}

using FlashModProgramTest = FlashModJobsTest;

// Follows one job through all its records: the calls on the target, the flash contents, the
// owner's messages, the changes given to the server, and the sector's state afterwards.
TEST_F(FlashModProgramTest, ProgramErasesProgramsInBurstBlocksAndVerifies) {
  Init();
  // With bursts of 16 bytes, the data at 0x1004 to 0x1053 widen to 0x1000 to 0x105F: 96 bytes or
  // six bursts, written as a block of 64 bytes (4 bursts) and one of 32 (2 bursts). The 4 bytes
  // before and 12 after the data are fill.
  SetBursts(0x10);
  module_.Poke(0x1000, {0, 0, 0, 0});  // old contents, erased by the job
  const std::vector<BYTE> first = Pattern(0x50, 1), second = Pattern(0x10, 7);
  Load(0x1004, first);
  Load(0x1200, second);
  module_.Settings().autoVerify = 1;
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  // The order matters as much as the calls: both sectors are erased before the first block is
  // programmed, and sector 1, which has no loaded data, is not touched at all.
  EXPECT_EQ(module_.calls,
            (Calls{"BeginJob(0, 0)", "EraseSectorOnTarget(0)", "EraseSectorOnTarget(2)", "ProgramBlock(0x1000, 64, 4)",
                   "ProgramBlock(0x1040, 32, 2)", "ProgramBlock(0x1200, 16, 1)", "BeginVerify()",
                   // the loaded section and the fill sections around it, one block without gaps
                   "ChecksumByDriver(0x1000, 96, 0x6003, 0x0)", "ChecksumByDriver(0x1200, 16, 0x6003, 0x0)",
                   "EndVerify()", "EndJob"}));
  // The zeros poked before the job must be gone: the erase set them to 0xFF, and the fill in front
  // of the data must leave them that way.
  EXPECT_EQ(FlashAt(0x1000, 4), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(FlashAt(0x1004, 0x50), first);
  EXPECT_EQ(FlashAt(0x1200, 0x10), second);
  // The byte count in the messages is a running total over the job and includes fill: 64, then 64
  // + 32 = 96, then 96 + 16 = 112, although only 0x60 = 96 bytes were loaded.
  Calls programming;
  for (const std::string& event : owner_.events)
    if (event.find("Programming") != std::string::npos || event.find("programmed") != std::string::npos)
      programming.push_back(event);
  EXPECT_EQ(programming, (Calls{"action: Programming 00001000h - 0000103Fh", "info: 64 bytes programmed",
                                "action: Programming 00001040h - 0000105Fh", "info: 96 bytes programmed",
                                "action: Programming 00001200h - 0000120Fh", "info: 112 bytes programmed"}));
  // An erase is noted as the whole sector of 0x100 bytes, a program step as its block. The list is
  // cleared before the first entry and reported once, after the last one.
  EXPECT_EQ(server_.changes, (Calls{"clear", "0x1000+0x100", "0x1200+0x100", "0x1000+0x40", "0x1040+0x20",
                                    "0x1200+0x10", "report"}));
  EXPECT_EQ(owner_.progress.back(), 100);
  // The fill sections are gone, the loaded data stay; no selection is left behind.
  EXPECT_EQ(module_.GetSector(0)->Bytes(TRUE), 0u);
  EXPECT_EQ(module_.GetSector(0)->Bytes(FALSE), 0x50u);
  for (CoFlashSector* sector : module_.Sectors()) EXPECT_FALSE(sector->IsSelected());
}

// A burst can only be written whole, so the bytes beside the loaded data need a value. The cases
// show where it comes from: the target's old contents if they are still wanted, or 0xFF after a
// plain sector erase.
TEST_F(FlashModProgramTest, ReadBackKeepsTheTargetsBytesBesideTheData) {
  struct Case {
    const char* what;
    int autoErase, simulateRam;
    // Whether the four bytes in front of the data, 0x1000 to 0x1003, are expected to be read from
    // the target.
    bool readBack;
    std::vector<BYTE> atStart;  // the bytes before the data in its burst
    BYTE elsewhere;             // a byte of the same sector outside the data's bursts
  };
  const std::vector<Case> cases = {
      {"no erase: partly loaded bursts read back", 0, 0, true, {0x12, 0x34, 0x56, 0x78}, 0xAB},
      {"sector erase: the sector's rest goes", 1, 0, false, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFF},
      {"SimulateRAM with sector erase: the whole sector read back and rewritten", 1, 1, true,
       {0x12, 0x34, 0x56, 0x78}, 0xAB},
  };
  Init();
  SetBursts(0x10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes absent from the simulated flash read as 0xFF, so clearing it equals an erased chip.
    // The pokes must come after this, or the old contents each case relies on would be lost.
    module_.flash.clear();
    module_.calls.clear();
    module_.Poke(0x1000, {0x12, 0x34, 0x56, 0x78});
    module_.Poke(0x1080, {0xAB});
    Load(0x1004, Pattern(8, 0x40));
    module_.Settings().autoErase = c.autoErase;
    module_.Settings().simulateRam = c.simulateRam;
    EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
    EXPECT_EQ(Has(module_.calls, "ReadMemory(0x1000, 4)"), c.readBack);
    EXPECT_EQ(FlashAt(0x1000, 4), c.atStart);
    EXPECT_EQ(FlashAt(0x1004, 8), Pattern(8, 0x40));
    // 0x1080 lies far outside the data's only burst, 0x1000 to 0x100F. Without an erase it is
    // simply left alone; with SimulateRAM it survives only because the whole sector is read before
    // the erase and written again.
    EXPECT_EQ(module_.Peek(0x1080), c.elsewhere);
    // The module is shared by all cases, so the loaded data must go before the next case loads the
    // same addresses.
    module_.GetSector(0)->RemoveLoaded(FALSE);
  }
}

// A protected sector does not stop the job: it is skipped and the rest is programmed, but the
// result is still E_FAIL because loaded bytes did not reach the flash.
TEST_F(FlashModProgramTest, LoadedBytesOfProtectedSectorsFailTheJob) {
  struct Case {
    const char* what;
    // Only hardware protection can be lifted for programming, and only if the module can protect
    // sectors. Software protection holds in the first case even though that capability is on.
    BOOL swProtected, hwProtected, canProtectSectors;
    HRESULT result;
    bool unlocked;
  };
  const std::vector<Case> cases = {
      {"software-protected", TRUE, FALSE, TRUE, E_FAIL, false},
      {"protected, unlocked for programming", FALSE, TRUE, TRUE, S_OK, true},
      {"protected, the module cannot unlock", FALSE, TRUE, FALSE, E_FAIL, false},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.flash.clear();
    module_.calls.clear();
    CoFlashSector* sector = module_.GetSector(1);
    sector->SetSWProtected(c.swProtected);
    sector->SetHWProtected(c.hwProtected);
    // The second case unlocks the sector. Without this reset the third would start with an
    // unlocked sector and could not show that the module is unable to unlock it.
    sector->SetUnlocked(FALSE);
    module_.caps.protectSectors = c.canProtectSectors;
    Load(0x1000, {1, 2});
    Load(0x1100, {3, 4});
    EXPECT_EQ(module_.ProgramSectionsJob(), c.result);
    // The other sectors are programmed in either case.
    EXPECT_EQ(FlashAt(0x1000, 2), (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(FlashAt(0x1100, 2), c.unlocked ? (std::vector<BYTE>{3, 4}) : (std::vector<BYTE>{0xFF, 0xFF}));
    EXPECT_EQ(Has(module_.calls, "UnlockSector(1)"), c.unlocked);
    if (!c.unlocked) {
      EXPECT_TRUE(Logged("Sector 1 is protected --> skip sector !"));
      // The module serves all cases, yet the first and the third both expect 1: the count belongs
      // to a single job and does not add up.
      EXPECT_EQ(module_.GetSkipCount(), 1);
    }
    // Otherwise the skip message of an earlier case could satisfy the check of a later one.
    log_->lines.clear();
    for (CoFlashSector* s : module_.Sectors()) s->RemoveLoaded(FALSE);
  }
}

// Sector 0 gets the same bytes in the loaded data and on the target, so it counts as unchanged.
// Sector 2 gets loaded data over erased flash, so it counts as changed. Only in the chip erase
// case must sector 0 be programmed again, since the erase wipes it too.
TEST_F(FlashModProgramTest, SkipUnchangedSectors) {
  struct Case {
    const char* what;
    int autoErase, autoChipErase;
    // When false, nothing is loaded at 0x1200, so the unchanged sector 0 is the only one with
    // data.
    bool secondChanged;
    Calls present, absent;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"sector erase: only the changed sector is erased and programmed", 1, 0, true,
       {"EraseSectorOnTarget(2)", "ProgramBlock(0x1200, 4, 4)"},
       {"EraseSectorOnTarget(0)", "ProgramBlock(0x1000, 4, 4)"},
       "Sector 0 is not changed --> skip sector !"},
      {"no erase: every sector with data is compared", 0, 0, true,
       {"ProgramBlock(0x1200, 4, 4)"},
       {"EraseSectorOnTarget(2)", "ProgramBlock(0x1000, 4, 4)"},
       "Sector 0 is not changed --> skip sector !"},
      {"nothing changed: no erase, no program, protection still applied", 1, 0, false,
       {"InstallProtectionOnTarget(1, 0)"},
       {"EraseSectorOnTarget(0)", "ProgramBlock(0x1000, 4, 4)"},
       "No changed sectors found --> nothing to do"},
      {"auto chip erase: no skipping", 0, 1, true,
       {"EraseChipOnTarget()", "ProgramBlock(0x1000, 4, 4)", "ProgramBlock(0x1200, 4, 4)"},
       {},
       "Can't skip unchanged sectors when auto chip erase is active !"},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unchanged sector is reported at the lowest level, the other texts from level 10.
    diag_.SetLogLevel(std::string(c.logged).find("not changed") != std::string::npos ? 1 : 10, log_, nullptr);
    module_.flash.clear();
    module_.calls.clear();
    log_->lines.clear();
    LoadAndPoke(0x1000, {1, 2, 3, 4});
    if (c.secondChanged) Load(0x1200, {5, 6, 7, 8});
    module_.Settings().skipUnchangedSectors = 1;
    module_.Settings().autoErase = c.autoErase;
    module_.Settings().autoChipErase = c.autoChipErase;
    module_.Settings().autoChipProt = 1;
    EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
    for (const std::string& call : c.present) EXPECT_TRUE(Has(module_.calls, call)) << call;
    for (const std::string& call : c.absent) EXPECT_FALSE(Has(module_.calls, call)) << call;
    EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(LogTexts());
    // Holds for two different reasons: in the first three cases the sector was never touched, in
    // the last it was erased with the chip and programmed anew.
    EXPECT_EQ(FlashAt(0x1000, 4), (std::vector<BYTE>{1, 2, 3, 4}));
    if (c.secondChanged) {
      EXPECT_EQ(FlashAt(0x1200, 4), (std::vector<BYTE>{5, 6, 7, 8}));
    }
    for (CoFlashSector* s : module_.Sectors()) s->RemoveLoaded(FALSE);
  }
}

TEST_F(FlashModProgramTest, ProgramFailuresAndCancel) {
  Init();
  struct Case {
    const char* what;
    // Results for the named calls, used up in order: {1, -1} lets the first ProgramBlock succeed
    // and the second fail. With the 6 loaded bytes these are the blocks of 4 and 2 bytes.
    std::map<std::string, std::deque<LONG>> script;
    bool cancelAtProgram;
    HRESULT result;
    // The complete expected sequence. EndJob must close every job whose BeginJob succeeded, on
    // failure and cancel too, and must not follow a BeginJob that failed.
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"BeginJob fails: no work", {{"BeginJob", {-1}}}, false, E_FAIL, {"BeginJob(0, 0)"}},
      {"the erase fails", {{"EraseSectorOnTarget", {-1}}}, false, E_FAIL,
       {"BeginJob(0, 0)", "EraseSectorOnTarget(0)", "EndJob"}},
      {"a block fails", {{"ProgramBlock", {1, -1}}}, false, E_FAIL,
       {"BeginJob(0, 0)", "EraseSectorOnTarget(0)", "ProgramBlock(0x1000, 4, 4)", "ProgramBlock(0x1004, 2, 2)",
        "EndJob"}},
      {"cancelled at the next block", {}, true, S_FALSE,
       {"BeginJob(0, 0)", "EraseSectorOnTarget(0)", "ProgramBlock(0x1000, 4, 4)", "EndJob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.calls.clear();
    module_.script = c.script;
    // Cancels from inside the first ProgramBlock. That block still completes and is recorded; the
    // job notices the request before the next one and returns S_FALSE, not an error.
    module_.beforeOperation = [&](const std::string& name) {
      if (c.cancelAtProgram && name == "ProgramBlock") module_.Cancel();
    };
    Load(0x1000, Pattern(6, 1));
    EXPECT_EQ(module_.ProgramSectionsJob(), c.result);
    EXPECT_EQ(module_.calls, c.calls);
    EXPECT_EQ(module_.GetSector(0)->Bytes(TRUE), 0u);  // fill sections removed whatever the outcome
    module_.GetSector(0)->RemoveLoaded(FALSE);
  }
  // The hook of the last case cancels at ProgramBlock; left in place, it would also cancel the
  // jobs below.
  module_.beforeOperation = nullptr;

  // A byte the program could not change: the verify after programming finds it.
  module_.calls.clear();
  // With reading off and verifyByCrc at 0, the difference count has to come from the driver's own
  // verify.
  module_.caps.readFlash = module_.caps.readFlashNow = module_.caps.readByDriver = FALSE;
  module_.Settings().autoErase = 0;
  module_.Settings().autoVerify = 1;
  module_.Settings().verifyByCrc = 0;
  module_.flash.clear();
  // Programming can only clear bits, so 0x00 cannot become 0x55 without an erase. 0x1000 is still
  // 0xFF and takes its 0x55, which leaves exactly one difference.
  module_.Poke(0x1001, {0x00});
  Load(0x1000, {0x55, 0x55});
  EXPECT_EQ(module_.ProgramSectionsJob(), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Programming failed: 1 differences !");
  EXPECT_EQ(server_.changes.back(), "0x1000+0x2");  // changes reported only after success

  // Loaded bytes at the sector's end that no whole burst inside the range holds.
  for (CoFlashSector* sector : module_.Sectors()) sector->RemoveLoaded(FALSE);
  // Bursts of 0x30 bytes do not divide a sector of 0x100: five of them reach from 0x1000 to
  // 0x10EF, and the sixth would run to 0x111F, past the sector's end at 0x10FF. The data at 0x10F8
  // fall into that remainder of 16 bytes, which must be refused, not written as a short burst.
  SetBursts(0x30);
  Load(0x10F8, {1, 2, 3, 4});
  module_.calls.clear();
  EXPECT_EQ(module_.ProgramSectionsJob(), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Loaded data at 0x000010F0 do not fill whole programming bursts !");
  EXPECT_FALSE(Has(module_.calls, "ProgramBlock(0x10F0, 16, 1)"));
}

// Checks options and capabilities against each other without running a job. An option fits as long
// as one way to carry it out is left, even if the direct one is missing.
TEST_F(FlashModProgramTest, CheckOptionsAgainstCapabilities) {
  Init();
  struct Case {
    const char* what;
    // Changes start from the defaults, so each case names only what differs.
    std::function<void(CFlashModSettings&, CTestFlashMod::Caps&)> change;
    BOOL fits;
  };
  const std::vector<Case> cases = {
      {"defaults", [](CFlashModSettings&, CTestFlashMod::Caps&) {}, TRUE},
      {"cannot program", [](CFlashModSettings&, CTestFlashMod::Caps& c) { c.program = FALSE; }, FALSE},
      {"AutoErase without sector erase", [](CFlashModSettings&, CTestFlashMod::Caps& c) { c.eraseSector = FALSE; },
       FALSE},
      {"AutoChipErase by sector erase",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         // The chip erase can be made up of sector erases, so a missing chip erase alone is no
         // obstacle.
         s.autoErase = 0;
         s.autoChipErase = 1;
         c.eraseChip = FALSE;
       },
       TRUE},
      {"SimulateRAM without reading",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         // SimulateRAM has to save the rest of a sector before erasing it, which is impossible
         // without a way to read.
         s.simulateRam = 1;
         c.readFlash = c.readByDriver = FALSE;
       },
       FALSE},
      {"AutoVerify by driver only",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         // The driver can compare the data itself, so verifying does not depend on reading. The
         // next case takes the driver's verify away as well, and nothing is left.
         s.autoVerify = 1;
         c.readFlash = c.readByDriver = FALSE;
       },
       TRUE},
      {"AutoVerify with no way to verify",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         s.autoVerify = 1;
         c.readFlash = c.readByDriver = c.verifyByDriver = FALSE;
       },
       FALSE},
      {"AutoChipProt by install",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         // Installing protection can stand in for the chip protection call; the option fails only
         // when both are off, as in the last case.
         s.autoChipProt = 1;
         c.protectChip = FALSE;
       },
       TRUE},
      {"AutoChipProt without protection",
       [](CFlashModSettings& s, CTestFlashMod::Caps& c) {
         s.autoChipProt = 1;
         c.protectChip = c.installRemove = FALSE;
       },
       FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings and capabilities both go back to their defaults, or the changes of one case would
    // carry over into the next.
    module_.Settings().Reset();
    module_.caps = CTestFlashMod::Caps();
    c.change(module_.Settings(), module_.caps);
    EXPECT_EQ(module_.CheckOptions(), c.fits);
  }
}

// Adds a known set of differences to the jobs fixture, so that each verify method can be held to
// the same exact count.
class FlashModVerifyTest : public FlashModJobsTest {
 protected:
  // 0x40 loaded bytes at 0x1000; the flash (and the interface's memory) differ in three bytes.
  void Prepare() {
    Init();
    loaded_ = Pattern(0x40, 0x10);
    Load(0x1000, loaded_);
    std::vector<BYTE> onTarget = loaded_;
    // The flipped bits change a byte whatever its value, e.g. 0x13 to 0x1C. The offsets include
    // the last byte, 0x3F, so a comparison that stops one short would count 2 instead of 3.
    for (size_t at : {1u, 0x20u, 0x3Fu}) onTarget[at] ^= 0x0F;
    module_.Poke(0x1000, onTarget);
    // The interface computes its checksums over its own memory, not over the module's flash, so
    // both must hold the same contents.
    intf_.AddMemory(0x1000, 0x400, 0xFF);
    ASSERT_TRUE(intf_.Poke(0x1000, onTarget));
    module_.calls.clear();
  }
  std::vector<BYTE> loaded_;
};

// The cases switch the ways to compare on and off and check which one is taken. A driver verify or
// checksum that finds a mismatch is followed by a read comparison if the flash can be read, since
// only that finds the single bytes.
TEST_F(FlashModVerifyTest, EveryMethodCountsExactly) {
  Prepare();
  struct Case {
    const char* what;
    int byCrc;
    BOOL byDriver, checksumByDriver, readable, intf16, intf32;
    // 3 where the single bytes can be counted. A checksum mismatch alone does not tell which bytes
    // differ, so on an unreadable flash the whole piece of 0x40 bytes counts.
    ULONG differences;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"driver verify, then the read comparison", 0, TRUE, FALSE, TRUE, FALSE, FALSE, 3,
       {"BeginJob(0, 0)", "BeginVerify()", "VerifyBlockByDriver(0x1000, 64)", "ReadMemory(0x1000, 64)", "EndVerify()",
        "EndJob"}},
      {"driver checksum mismatch, then the read comparison", 1, TRUE, TRUE, TRUE, FALSE, FALSE, 3,
       {"BeginJob(0, 0)", "BeginVerify()", "ChecksumByDriver(0x1000, 64, 0x6003, 0x0)", "ReadMemory(0x1000, 64)",
        "EndVerify()", "EndJob"}},
      {"interface 16-bit checksum on a flash that cannot be read: the whole piece", 1, FALSE, FALSE, FALSE, TRUE,
       FALSE, 0x40, {"BeginJob(0, 0)", "BeginVerify()", "EndVerify()", "EndJob"}},
      {"interface CRC-32 mismatch, then the read comparison", 1, FALSE, FALSE, TRUE, TRUE, TRUE, 3,
       {"BeginJob(0, 0)", "BeginVerify()", "ReadMemory(0x1000, 64)", "EndVerify()", "EndJob"}},
      {"no checksum anywhere: the driver's count", 1, TRUE, FALSE, FALSE, FALSE, FALSE, 3,
       {"BeginJob(0, 0)", "BeginVerify()", "VerifyBlockByDriver(0x1000, 64)", "EndVerify()", "EndJob"}},
      {"read only", 0, FALSE, FALSE, TRUE, FALSE, FALSE, 3,
       {"BeginJob(0, 0)", "BeginVerify()", "ReadMemory(0x1000, 64)", "EndVerify()", "EndJob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.calls.clear();
    module_.Settings().verifyByCrc = c.byCrc;
    module_.caps.verifyByDriver = c.byDriver;
    module_.caps.checksumByDriver = c.checksumByDriver;
    module_.caps.readFlash = module_.caps.readFlashNow = module_.caps.readByDriver = c.readable;
    intf_.SetChecksumCaps(c.intf16, c.intf32);
    // A value no case expects, so the check fails if the job leaves the output unwritten.
    ULONG differences = 99;
    // Differences are a finding here, not a failure: VerifyJob still returns S_OK and the caller
    // must look at the count. The verify inside ProgramSectionsJob differs, as it fails the job.
    EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
    EXPECT_EQ(differences, c.differences);
    EXPECT_EQ(module_.calls, c.calls);
    EXPECT_EQ(module_.GetSector(0)->Differences(), c.differences);
    EXPECT_EQ(owner_.events.back(), platform::Format("info: %u differences", c.differences));
  }
  // The interface's checksums ran over the target memory.
  EXPECT_TRUE(Has(intf_.calls, "Checksum(1, 0x00001000, 64)"));

  // Equal checksums need no read; a forbidden interface CRC-32 fails the verify.
  module_.Poke(0x1000, loaded_);
  module_.calls.clear();
  module_.Settings().verifyByCrc = 1;
  module_.caps.checksumByDriver = TRUE;
  intf_.SetChecksumCaps(FALSE, FALSE);
  module_.caps.readFlash = module_.caps.readFlashNow = module_.caps.readByDriver = TRUE;
  ULONG differences = 99;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
  EXPECT_EQ(differences, 0u);
  EXPECT_FALSE(Has(module_.calls, "ReadMemory(0x1000, 64)"));
  intf_.SetChecksumCaps(TRUE, TRUE);
  module_.caps.forbidIntfCrc32 = TRUE;
  // Fails although the flash now equals the loaded data and the driver's checksum is available:
  // the job does not quietly turn to another method.
  EXPECT_EQ(module_.VerifyJob("", &differences), E_FAIL);

  // No method can compare the bytes: they do not count as verified.
  intf_.SetChecksumCaps(FALSE, FALSE);
  // Fresh capabilities also drop the ban on the interface CRC-32, so the failure below comes only
  // from having no method left.
  module_.caps = CTestFlashMod::Caps();
  module_.caps.verifyByDriver = module_.caps.checksumByDriver = FALSE;
  module_.caps.readFlash = module_.caps.readFlashNow = module_.caps.readByDriver = FALSE;
  EXPECT_EQ(module_.VerifyJob("", &differences), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Korvan command not supported");
}

TEST_F(FlashModVerifyTest, VerifyLogFileAppendsByteForByte) {
  Prepare();
  // Leaves the read comparison as the only method, the one that knows the value of each differing
  // byte for the log.
  module_.Settings().verifyByCrc = 0;
  module_.caps.verifyByDriver = FALSE;
  TempDir dir;
  // Earlier contents must survive, as the job appends to an existing file.
  const std::string path = dir.Write("verify.log", "old line\r\n");
  ULONG differences = 0;
  EXPECT_EQ(module_.VerifyJob(path.c_str(), &differences), S_OK);
  EXPECT_EQ(differences, 3u);
  const std::string expected =
      "old line\r\n"
      "FlashMod: FLASH\r\n"
      "\r\n"
      "Address: expected: is:\r\n"
      "0x00001001  0x13       0x1C\r\n"
      "0x00001020  0x70       0x7F\r\n"
      "0x0000103F  0xCD       0xC2\r\n"
      "3 differences\r\n"
      "\r\n";
  EXPECT_EQ(ReadAll(path), expected);

  // A folder that does not exist: the job does not run.
  module_.calls.clear();
  const std::string missing = dir / "no/such/folder/verify.log";
  EXPECT_EQ(module_.VerifyJob(missing.c_str(), &differences), E_FAIL);
  // Not even BeginJob was called, so the log file is opened before the target is touched.
  EXPECT_TRUE(module_.calls.empty());
  EXPECT_EQ(LogTexts().back(), "Failed to open verify log file\n" + missing);
}

TEST_F(FlashModProgramTest, SectionsWithinABurstAreComparedInOneStepAndTheirGapsCountForNothing) {
  Init();
  SetBursts(0x10);
  // Three odd-length sections at most a burst apart make one run; the fourth is far away.
  LoadAndPoke(0x1000, {1, 2, 3});
  LoadAndPoke(0x1008, {4, 5, 6});
  LoadAndPoke(0x1010, {7});
  LoadAndPoke(0x1080, {8, 9});
  // The run is 0x1000 to 0x1010, 17 bytes of which only 7 are loaded. This byte would spoil a
  // checksum over the whole run, but must not count as a difference.
  module_.Poke(0x1004, {0x00});  // a gap byte: no loaded data
  ULONG host = 0;
  ASSERT_EQ(module_.CalcLoadedChecksum(&host), S_OK);
  // Matches only at the start of the text, so a prefix counts calls whatever their arguments.
  auto count = [&](const std::string& prefix) {
    return std::count_if(module_.calls.begin(), module_.calls.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  // Verify, then the target's checksum against the host's.
  auto check = [&](ULONG expectedDifferences, bool checksumEqual) {
    // Cleared once for both jobs, so the list afterwards holds the verify's calls followed by
    // those of the checksum job.
    module_.calls.clear();
    ULONG differences = 99, target = 0;
    EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
    EXPECT_EQ(differences, expectedDifferences);
    EXPECT_EQ(module_.CalcSectionsChecksumJob(&target), S_OK);
    EXPECT_EQ(target == host, checksumEqual);
  };
  check(0, true);
  // Must stop the test on a mismatch, since calls[8] is used as an index below.
  ASSERT_EQ(module_.calls.size(), 10u);
  // Entry 8 is compared with itself because its last argument is not fixed here; the check after
  // it covers the rest of that call. The lone section at 0x1080 has no gaps and can go by
  // checksum, while the run is read.
  EXPECT_EQ(module_.calls,
            (Calls{"BeginJob(0, 0)", "BeginVerify()", "ReadMemory(0x1000, 17)", "ChecksumByDriver(0x1080, 2, 0x6003, 0x0)",
                   "EndVerify()", "EndJob", "BeginJob(0, 0)", "ReadMemory(0x1000, 17)", module_.calls[8], "EndJob"}));
  EXPECT_EQ(module_.calls[8].rfind("ChecksumByDriver(0x1080, 2, 0x6003, ", 0), 0u);
  // 0x1009 is the middle byte of the second section, loaded as 5, so unlike the gap byte it
  // changes both the count and the checksum.
  module_.Poke(0x1009, {0x55});
  check(1, false);
  module_.Poke(0x1009, {5});

  // A flash that cannot be read: section by section.
  module_.caps.readFlash = module_.caps.readFlashNow = module_.caps.readByDriver = FALSE;
  check(0, true);
  // Four sections, each checksummed once by the verify and once by the checksum job. The gap byte
  // is still 0x00 and has no effect, as no gap is covered.
  EXPECT_EQ(count("ChecksumByDriver"), 8);
  EXPECT_EQ(count("ReadMemory"), 0);
}

// The level is set sector by sector: raised before the sector's data are read and put back to 1
// before the next sector, so no sector stays at the test level.
TEST_F(FlashModVerifyTest, MarginLevelsAreSetAndReset) {
  Prepare();
  Load(0x1200, {1, 2});
  module_.Poke(0x1200, {1, 2});
  module_.Settings().verifyByCrc = 0;
  module_.caps.verifyByDriver = FALSE;
  module_.caps.setMarginLevel = TRUE;
  module_.Settings().marginControl = 2;
  ULONG differences = 0;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
  EXPECT_EQ(module_.calls, (Calls{"BeginJob(0, 0)", "BeginVerify()", "SetMarginLevel(2, 0)", "ReadMemory(0x1000, 64)",
                                  "SetMarginLevel(1, 0)", "SetMarginLevel(2, 2)", "ReadMemory(0x1200, 2)",
                                  "SetMarginLevel(1, 2)", "EndVerify()", "EndJob"}));
  EXPECT_EQ(module_.GetLastMarginCtrlVal(), 0x8002u);

  // The normal level needs no reset; a level the target refuses fails the verify.
  module_.calls.clear();
  module_.Settings().marginControl = 1;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
  // One call for each of the two sectors with data; at level 2 there were four, because each
  // sector was also reset.
  EXPECT_EQ(std::count_if(module_.calls.begin(), module_.calls.end(),
                          [](const std::string& c) { return c.rfind("SetMarginLevel", 0) == 0; }),
            2);
  // A single refusal, met at the first sector, is enough to fail the job.
  module_.script["SetMarginLevel"] = {-1};
  EXPECT_EQ(module_.VerifyJob("", &differences), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Failed to set margin level control !");
  // A driver without margin control is no error: the job logs a note and verifies without setting
  // a level.
  module_.caps.setMarginLevel = FALSE;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
  EXPECT_EQ(LogTexts().back(), "  FLASH driver doesn't support margin control !");
}

TEST_F(FlashModVerifyTest, LockedDataAreReportedAndFailTheVerify) {
  Prepare();
  module_.Settings().verifyByCrc = 0;
  module_.caps.verifyByDriver = FALSE;
  Load(0x1100, {1, 2});
  module_.GetSector(1)->SetHWProtected(TRUE);
  ULONG differences = 0;
  // Loaded data that could not be compared must not pass as verified, so the job fails even though
  // the output still holds the count of the other sectors.
  EXPECT_EQ(module_.VerifyJob("", &differences), E_FAIL);
  EXPECT_EQ(differences, 3u);  // the other sectors were compared
  EXPECT_TRUE(Logged("Sector 1 is protected --> skip sector !"));
  EXPECT_FALSE(Has(module_.calls, "ReadMemory(0x1100, 2)"));
  // Unlocked, it is compared.
  module_.GetSector(1)->SetUnlocked(TRUE);
  // The flash gets the loaded bytes, so the sector now matches; the three differences in sector 0
  // remain and do not affect the S_OK.
  module_.Poke(0x1100, {1, 2});
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);

  // A cancel during the read comparison.
  module_.beforeOperation = [&](const std::string& name) {
    if (name == "ReadMemory") module_.Cancel();
  };
  EXPECT_EQ(module_.VerifyJob("", &differences), S_FALSE);
}

}  // namespace
