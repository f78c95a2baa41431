// The jobs of the flash module base over the test module: the target operations in order,
// progress, action and info texts, cancel, BeginJob failures, checksums on host and target, the
// empty test, protection and the boot header guard of the erase loop.
#include <algorithm>

#include "components/korvan/tests/FlashModJobsFixture.h"

namespace {

TEST_F(FlashModJobsTest, EraseSelectedSectors) {
  // Makes sector 1 software-protected. It is selected below, but the erase loop passes over it and
  // leaves it out of the total, so two sectors remain and progress goes 0, 50, 100.
  device_->numbers["SWProt1"] = 1;
  Init();
  for (ULONG i : {0u, 1u, 2u}) module_.GetSector(i)->SetSelected(TRUE);
  // Puts content into sector 2 (0x1200 to 0x12FF), so that reading 0xFF at 0x1201 afterwards
  // proves an erase and not just a recorded call.
  module_.Poke(0x1200, {1, 2, 3});
  EXPECT_EQ(module_.EraseSelectedJob(), S_OK);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "EraseSectorOnTarget(0)",
                                                     "EraseSectorOnTarget(2)", "EndJob"}));
  EXPECT_EQ(owner_.progress, (std::vector<LONG>{0, 50, 100}));
  EXPECT_EQ(owner_.events, (std::vector<std::string>{"action: Erase Sector 0", "info: 1 sectors erased",
                                                     "action: Erase Sector 2", "info: 2 sectors erased"}));
  // The server is told to clear once, then gets one address range per erased sector and a closing
  // report. The protected sector's range 0x1100 is absent.
  EXPECT_EQ(server_.changes, (std::vector<std::string>{"clear", "0x1000+0x100", "0x1200+0x100", "report"}));
  EXPECT_EQ(module_.Peek(0x1201), 0xFF);
  // The selection is dropped for all sectors, including the protected one that was not erased.
  for (CoFlashSector* sector : module_.Sectors()) EXPECT_FALSE(sector->IsSelected());

  // None selected: progress 0 and nothing else.
  owner_.progress.clear();
  module_.calls.clear();
  EXPECT_EQ(module_.EraseSelectedJob(), S_OK);
  // With a total of zero there is no step to report, so the progress stops at 0 and does not reach
  // 100. The BeginJob and EndJob pair still runs.
  EXPECT_EQ(owner_.progress, std::vector<LONG>{0});
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "EndJob"}));
}

TEST_F(FlashModJobsTest, EraseChipAndResults) {
  Init();
  EXPECT_EQ(module_.EraseChipJob(), S_OK);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "EraseChipOnTarget()", "EndJob"}));
  EXPECT_EQ(owner_.progress, (std::vector<LONG>{0, 100}));
  EXPECT_EQ(owner_.events, std::vector<std::string>{"action: Erase Chip"});
  EXPECT_EQ(server_.changes.size(), 6u);  // clear, four sectors, report

  struct Case {
    const char* what;
    // Answers to hand out per operation, taken from the front. 1 means done, 0 cancelled and -1
    // failed, which the jobs turn into S_OK, S_FALSE and E_FAIL. For example {1, -1} lets sector 0
    // succeed and sector 1 fail.
    std::map<std::string, std::deque<LONG>> script;
    BOOL eraseChip;
    HRESULT result;
    std::vector<std::string> calls;
  };
  // EndJob follows a failed or cancelled erase too, but not a failed BeginJob: the bracket is
  // closed only if it was opened. Without the chip erase capability the job goes sector by sector
  // and stops at the first failure, so sectors 2 and 3 are not touched.
  const std::vector<Case> cases = {
      {"BeginJob fails: no work", {{"BeginJob", {-1}}}, TRUE, E_FAIL, {"BeginJob(0, 0)"}},
      {"failed", {{"EraseChipOnTarget", {-1}}}, TRUE, E_FAIL, {"BeginJob(0, 0)", "EraseChipOnTarget()", "EndJob"}},
      {"cancelled", {{"EraseChipOnTarget", {0}}}, TRUE, S_FALSE, {"BeginJob(0, 0)", "EraseChipOnTarget()", "EndJob"}},
      {"sector by sector, the second fails",
       {{"EraseSectorOnTarget", {1, -1}}},
       FALSE,
       E_FAIL,
       {"BeginJob(0, 0)", "EraseSectorOnTarget(0)", "EraseSectorOnTarget(1)", "EndJob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.calls.clear();
    module_.script = c.script;
    module_.caps.eraseChip = c.eraseChip;
    EXPECT_EQ(module_.EraseChipJob(), c.result);
    EXPECT_EQ(module_.calls, c.calls);
  }

  // One sector: a software-protected one is refused without a call.
  module_.calls.clear();
  module_.GetSector(3)->SetSWProtected(TRUE);
  // The refusal happens inside the job bracket, which is why the list below starts with a BeginJob
  // and EndJob pair with nothing between them.
  EXPECT_EQ(module_.EraseSectorJob(3), E_FAIL);
  EXPECT_EQ(module_.EraseSectorJob(2), S_OK);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "EndJob", "BeginJob(0, 0)",
                                                     "EraseSectorOnTarget(2)", "EndJob"}));
}

TEST_F(FlashModJobsTest, EraseGuardKeepsTheSectorWithTheActiveHeader) {
  // The two header places are offsets from the module start 0x1000, which gives 0x1000 in sector 0
  // and 0x1100 in sector 1.
  device_->texts["AbmHeaderAt"] = "0x0,0x100";
  Init();
  // The mode has to be set before CheckAbmMode runs. The assertion after it stops the test early
  // if the handling is not active, since the guard would then have nothing to do.
  intf_.abmMode = 1;
  module_.CheckAbmMode();
  ASSERT_TRUE(module_.SafeHeaderHandlingActive());
  // The four bytes lie at offset 4 of the header and read 0xDEADBEEF in little-endian order. The
  // header at 0x1000 gets 0xDFADBEEF, wrong in a single byte, and is therefore not valid.
  module_.Poke(0x1104, {0xEF, 0xBE, 0xAD, 0xDE});  // a valid header at H2 only
  module_.Poke(0x1004, {0xEF, 0xBE, 0xAD, 0xDF});
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1100));
  EXPECT_FALSE(module_.IsValidHeaderOnTarget(0x1000));
  for (CoFlashSector* sector : module_.Sectors()) sector->SetSelected(TRUE);
  module_.calls.clear();
  EXPECT_EQ(module_.EraseSelectedJob(), S_OK);
  // The guard reads 32 bytes at a header place just before erasing the sector that holds it.
  // Sector 0 is erased because its header is invalid, sector 1 is kept, and sectors 2 and 3 hold
  // no header place and are erased without a read.
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "ReadMemory(0x1000, 32)",
                                                     "EraseSectorOnTarget(0)", "ReadMemory(0x1100, 32)",
                                                     "EraseSectorOnTarget(2)", "EraseSectorOnTarget(3)", "EndJob"}));
  EXPECT_EQ(module_.GetSkipCount(), 1);
  EXPECT_EQ(LogTexts().back(), "Erase sector 1 skipped due to active ABM header on target !");
  // The skipped sector sends no progress of its own but still counts: 50 is missing, and the next
  // erase reports 75.
  EXPECT_EQ(owner_.progress, (std::vector<LONG>{0, 25, 75, 100}));
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1100));

  // A family speaks of its own header; forced or without the handling nothing is kept.
  module_.eraseSkippedText = "Erase sector %d skipped: vector table !";
  module_.GetSector(1)->SetSelected(TRUE);
  EXPECT_EQ(module_.EraseSelectedJob(), S_OK);
  EXPECT_EQ(LogTexts().back(), "Erase sector 1 skipped: vector table !");
  // Switches the guard off. Sector 1 is now erased without the preceding header read, although a
  // valid header is still at 0x1100.
  module_.Settings().abmHeaderHandling = 0;
  module_.GetSector(1)->SetSelected(TRUE);
  module_.calls.clear();
  EXPECT_EQ(module_.EraseSelectedJob(), S_OK);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "EraseSectorOnTarget(1)", "EndJob"}));
}

TEST_F(FlashModJobsTest, ReadBackFillsPartlyLoadedBursts) {
  Init();
  CoFlashSector* sector = module_.GetSector(0);
  // The burst size decides how far the loaded data is extended: the two bytes at 0x1005 grow to
  // the burst 0x1000 to 0x100F.
  ASSERT_TRUE(sector->SetBurstAndFill(0x10, 0xFF));
  LoadAndPoke(0x1005, {1, 2});
  // These bytes go to the flash alone and are not loaded, so they can reach the sector's data only
  // through the read back.
  module_.Poke(0x1000, {9, 8, 7, 6, 5});
  module_.Poke(0x1007, {4});
  // This has to come before ReadSectors, because it creates the gaps that are read. Of 16 bytes
  // two are loaded, which leaves 5 at 0x1000 and 9 at 0x1007.
  ASSERT_TRUE(sector->FillToBursts());
  module_.calls.clear();
  EXPECT_EQ(module_.ReadSectors(), FlashJobDone);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"ReadMemory(0x1000, 5)", "ReadMemory(0x1007, 9)"}));
  EXPECT_EQ(owner_.events, (std::vector<std::string>{"action: Reading 00001000h - 00001004h",
                                                     "action: Reading 00001007h - 0000100Fh"}));
  EXPECT_EQ(owner_.progress.back(), 100);
  BYTE bytes[8] = {};
  ASSERT_EQ(sector->ReadLoaded(0x1000, 8, bytes), 8u);
  // The loaded 1 and 2 survive in the middle: the read back fills around loaded data and does not
  // replace it.
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8), (std::vector<BYTE>{9, 8, 7, 6, 5, 1, 2, 4}));
  // The gaps are read again on a second run, so the scripted failure is met even though they were
  // filled before.
  module_.script["ReadMemory"] = {-1};
  EXPECT_EQ(module_.ReadSectors(), FlashJobFailed);
  EXPECT_EQ(LogTexts().back(), "Failed to read data from target");
}

TEST_F(FlashModJobsTest, ChecksumsOfHostAndTargetAgree) {
  // This layout replaces the fixture's and must be in place before Init. It gives two sectors of
  // 0x100 bytes, a hole from 0x1200 to 0x1FFF and one sector of 0x9000 bytes at 0x2000.
  device_->texts["Sector0"] = "0x1000,0x100,2";
  device_->texts["Sector2"] = "0x2000,0x9000,1";
  Init();
  // The lengths and addresses cover the uneven cases: an odd length, an even one, and a large
  // section that also starts at an odd address. It runs from 0x2001 to 0xA801 and so stays inside
  // the last sector, which ends at 0xAFFF.
  std::vector<BYTE> odd(0x23), even(0x40), large(0x8801);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7 + 1);
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<BYTE>(0xA0 + i);
  for (size_t i = 0; i < even.size(); ++i) even[i] = static_cast<BYTE>(3 * i);
  LoadAndPoke(0x1010, odd);
  LoadAndPoke(0x1080, even);
  LoadAndPoke(0x1150, odd);
  LoadAndPoke(0x2001, large);
  for (ULONG mode : {ULONG{0}, ULONG{CZEBCRCCalculator::c_dwCRC16Polynom}}) {
    for (BOOL byDriver : {TRUE, FALSE}) {
      SCOPED_TRACE(platform::Format("mode 0x%X, by driver %d", mode, byDriver));
      server_.mode = mode;
      module_.caps.checksumByDriver = byDriver;
      // Both start at the same value, so two calls that wrote nothing would still compare equal.
      // The check against 0x1234 below rules that out.
      ULONG host = 0x1234, target = 0x1234;
      EXPECT_EQ(module_.CalcLoadedChecksum(&host), S_OK);
      EXPECT_EQ(module_.CalcSectionsChecksumJob(&target), S_OK);
      EXPECT_EQ(host, target);
      EXPECT_NE(host, 0x1234u);
      EXPECT_EQ(owner_.progress.back(), 100);
    }
  }
  // The whole module: by driver and by read alike.
  module_.caps.checksumByDriver = TRUE;
  ULONG byDriver = 7, byRead = 7;
  EXPECT_EQ(module_.CalcChecksumJob(&byDriver), S_OK);
  module_.caps.checksumByDriver = FALSE;
  EXPECT_EQ(module_.CalcChecksumJob(&byRead), S_OK);
  EXPECT_EQ(byDriver, byRead);

  // No way to a checksum; a failed read; BeginJob failing leaves the value.
  module_.caps.readFlash = FALSE;
  ULONG value = 5;
  EXPECT_EQ(module_.CalcSectionsChecksumJob(&value), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Can't calculate a checksum !");
  module_.caps.readFlash = TRUE;
  module_.script["ReadMemory"] = {-1};
  EXPECT_EQ(module_.CalcSectionsChecksumJob(&value), E_FAIL);
  EXPECT_EQ(LogTexts().back(), "Failed to read data from target");
  module_.script["BeginJob"] = {-1};
  EXPECT_EQ(module_.CalcChecksumJob(&value), E_FAIL);
  // The value has passed through three failing calls by now and still holds its 5.
  EXPECT_EQ(value, 5u);
  // A cancel during the read ends the job at the next piece.
  module_.beforeOperation = [&](const std::string& name) {
    // The hook runs inside the job's own operation, so the cancel arrives while a piece is in
    // progress, without a second thread.
    if (name == "ReadMemory") module_.Cancel();
  };
  EXPECT_EQ(module_.CalcChecksumJob(&value), S_FALSE);
  // So does a cancel during a checksum by the driver, of the loaded sections and of the module.
  module_.script.clear();
  module_.caps.checksumByDriver = TRUE;
  module_.beforeOperation = [&](const std::string& name) {
    if (name == "ChecksumByDriver") module_.Cancel();
  };
  for (bool sections : {true, false}) {
    module_.calls.clear();
    EXPECT_EQ(sections ? module_.CalcSectionsChecksumJob(&value) : module_.CalcChecksumJob(&value), S_FALSE);
    // Exactly one driver call shows that the cancel is noticed before the next piece. The prefix
    // is compared because the recorded call also carries its arguments.
    EXPECT_EQ(std::count_if(module_.calls.begin(), module_.calls.end(),
                            [](const std::string& call) { return call.rfind("ChecksumByDriver", 0) == 0; }),
              1);
  }
}

TEST_F(FlashModJobsTest, EmptyTestByEveryMethod) {
  Init();
  module_.Poke(0x1280, {0x00});  // sector 2 holds one programmed byte
  // The interface keeps a memory of its own, apart from the module's flash. The programmed byte
  // has to be in both, or the interface checksum case would find sector 2 empty.
  intf_.AddMemory(0x1000, 0x400, 0xFF);
  ASSERT_TRUE(intf_.Poke(0x1280, {0x00}));
  struct Case {
    const char* what;
    BOOL byDriver, checksumByDriver, intf16;
    // S_FALSE means that the chip was tested and is not empty, E_FAIL that no method was available
    // to find out.
    HRESULT chip;
  };
  const std::vector<Case> cases = {
      {"driver test", TRUE, FALSE, FALSE, S_FALSE},
      {"driver checksum", FALSE, TRUE, FALSE, S_FALSE},
      {"interface checksum", FALSE, FALSE, TRUE, S_FALSE},
      {"no checksum at all", FALSE, FALSE, FALSE, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.caps.testEmptyByDriver = c.byDriver;
    module_.caps.checksumByDriver = c.checksumByDriver;
    intf_.SetChecksumCaps(c.intf16, FALSE);
    EXPECT_EQ(module_.EmptyTestChipJob(), c.chip);
    if (c.chip == S_FALSE) {
      // The states are 1 for empty, 0 for not empty and -1 for untested. The chip test goes on
      // after the programmed sector 2, so sector 3 gets its own result.
      EXPECT_EQ(module_.GetSector(0)->GetEmptyState(), 1);
      EXPECT_EQ(module_.GetSector(2)->GetEmptyState(), 0);
      EXPECT_EQ(module_.GetSector(3)->GetEmptyState(), 1);
      EXPECT_EQ(module_.EmptyTestSectorJob(1), S_OK);
      EXPECT_EQ(module_.EmptyTestSectorJob(2), S_FALSE);
    }
  }
  // Selected sectors only: the others are marked untested.
  module_.caps.testEmptyByDriver = TRUE;
  module_.GetSector(1)->SetSelected(TRUE);
  EXPECT_EQ(module_.EmptyTestSelectedJob(), S_OK);
  // Sector 0 still held 1 from the chip tests above, so -1 shows that the selected test discards
  // older results of sectors it does not test.
  EXPECT_EQ(module_.GetSector(0)->GetEmptyState(), -1);
  EXPECT_EQ(module_.GetSector(1)->GetEmptyState(), 1);
  EXPECT_FALSE(module_.GetSector(1)->IsSelected());

  // Cancel during the chip test: the sector being tested is untested, the answer S_FALSE; the later
  // sectors are tested up to their first piece and keep no earlier state.
  module_.GetSector(3)->SetEmptyState(1);
  // The hook below counts the entries of this list, so it has to start empty.
  module_.calls.clear();
  module_.beforeOperation = [&](const std::string& name) {
    // The call is already recorded when the hook runs. Three entries are BeginJob, sector 0 and
    // sector 1, so the cancel falls into the test of sector 1.
    if (name == "TestEmptyByDriver" && module_.calls.size() == 3) module_.Cancel();
  };
  EXPECT_EQ(module_.EmptyTestChipJob(), S_FALSE);
  EXPECT_EQ(module_.GetSector(0)->GetEmptyState(), 1);
  EXPECT_EQ(module_.GetSector(1)->GetEmptyState(), -1);
  // A programmed byte found in the first piece settles the sector even after the cancel, so sector
  // 2 gets 0. Sector 3 looked empty so far, which is not enough for a 1.
  EXPECT_EQ(module_.GetSector(2)->GetEmptyState(), 0);
  EXPECT_EQ(module_.GetSector(3)->GetEmptyState(), -1);
  EXPECT_EQ(module_.calls, (std::vector<std::string>{"BeginJob(0, 0)", "TestEmptyByDriver(0x1000, 256)",
                                                     "TestEmptyByDriver(0x1100, 256)", "TestEmptyByDriver(0x1200, 256)",
                                                     "TestEmptyByDriver(0x1300, 256)", "EndJob"}));
}

TEST_F(FlashModJobsTest, ProtectionJobs) {
  Init();
  module_.GetSector(1)->SetSelected(TRUE);
  module_.GetSector(3)->SetSelected(TRUE);
  EXPECT_EQ(module_.ProtectSelectedJob(), S_OK);
  EXPECT_EQ(owner_.progress, (std::vector<LONG>{0, 50, 100}));
  EXPECT_EQ(module_.ProtectChipJob(), S_OK);
  // This job answers before the bracket: the list below has no BeginJob for it between the chip
  // protection and the installation.
  EXPECT_EQ(module_.ProtectSectorJob(0), E_NOTIMPL);
  module_.GetSector(0)->SetSelected(TRUE);
  // Installing and removing protection open the job with BeginJob(0, 1), the other jobs here with
  // (0, 0). The sector is selected beforehand to show that installing clears the selection.
  EXPECT_EQ(module_.InstallProtectionJob(1, 0), S_OK);
  EXPECT_FALSE(module_.GetSector(0)->IsSelected());
  EXPECT_EQ(module_.RemoveProtectionJob(), S_OK);
  EXPECT_EQ(module_.DisableProtectionJob(), S_OK);
  EXPECT_EQ(module_.FamilyCommandJob(9), S_OK);
  EXPECT_EQ(module_.calls,
            (std::vector<std::string>{"BeginJob(0, 0)", "ProtectSectorOnTarget(1)", "ProtectSectorOnTarget(3)", "EndJob",
                                      "BeginJob(0, 0)", "ProtectChipOnTarget()", "EndJob", "BeginJob(0, 1)",
                                      "InstallProtectionOnTarget(1, 0)", "EndJob", "BeginJob(0, 1)",
                                      "RemoveProtectionOnTarget(0)", "EndJob", "BeginJob(0, 0)",
                                      "DisableProtectionOnTarget()", "EndJob", "BeginJob(0, 0)", "FamilyCommand(9)",
                                      "EndJob"}));
  // Results: install maps 0 to S_FALSE; the commands answer failure for anything but done.
  module_.script = {{"InstallProtectionOnTarget", {0}}, {"RemoveProtectionOnTarget", {0}},
                    {"DisableProtectionOnTarget", {-1}}, {"FamilyCommand", {0}}};
  EXPECT_EQ(module_.InstallProtectionJob(1, 0), S_FALSE);
  EXPECT_EQ(module_.RemoveProtectionJob(), E_FAIL);
  EXPECT_EQ(module_.DisableProtectionJob(), E_FAIL);
  EXPECT_EQ(module_.FamilyCommandJob(1), E_FAIL);
}

}  // namespace
