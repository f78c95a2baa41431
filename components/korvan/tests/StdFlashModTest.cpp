// The standard flash module's driver protocol over a scripted driver: the command blocks, the
// polling, time-outs, cancel and the result texts, the driver start and stop, activation, the
// jobs of the base through the module, monitor mode, and the module class selection.
#include <algorithm>
#include <chrono>
#include <functional>

#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/tests/StdFlashModFixture.h"
#include "platform/com/Variant.h"

namespace {

using Words = std::vector<USHORT>;

// ---- command blocks ----

TEST_F(StdFlashModTest, EveryCommandSendsItsBlockWithItsPreset) {
  Activate();
  // Sector 2 starts at 0x1200 and is 0x100 bytes long, because the fixture's sectors follow each
  // other from 0x1000 in steps of 0x100. Both numbers reappear in the SectorErase block, as words
  // 3 and 6.
  CoFlashSector* sector = module_.GetSector(2);
  // The checksum command takes its start value from the variable that later receives the result,
  // so 0x1234 has to show up as word 5 of the CalcCrc block.
  ULONG value = 0x1234, differences = 0;
  const std::vector<BYTE> data(32, 0x5A);
  struct Case {
    const char* name;
    std::function<void()> run;
    Words block;
  };
  // A block is eight words: the command code, its arguments and a last word preset before the
  // start. For Program, 32 bytes at 0x1020 in bursts of 16 give the burst count 2 in word 4, the
  // transfer buffer 0x20001000 in words 5 and 6, high half first, and the burst size 16 as the
  // last word. Verify has the same layout but carries the byte length 32 in word 4. CalcCrc
  // differs in its address: 0x00031020 is sent low half first, as 0x1020 and 0x0003.
  const std::vector<Case> cases = {
      {"ChipErase", [&] { module_.EraseChipOnTarget(); }, {1, 0, 0, 0, 0, 0, 0, 0x80FF}},
      {"SectorErase", [&] { module_.EraseSectorOnTarget(2, sector); }, {2, 0, 0, 0x1200, 2, 0, 0x100, 0x80FF}},
      {"Program", [&] { module_.ProgramBlock(0x1020, 32, 2, data.data()); }, {3, 0, 0, 0x1020, 2, 0x2000, 0x1000, 16}},
      {"Verify",
       [&] { module_.VerifyBlockByDriver(0x1020, 32, data.data(), &differences); },
       {4, 0, 0, 0x1020, 32, 0x2000, 0x1000, 16}},
      {"ChipProt protect", [&] { module_.ProtectChipOnTarget(); }, {6, 0, 1, 0, 0, 0, 0, 0x80FF}},
      {"ChipProt disable", [&] { module_.DisableChipProtection(); }, {6, 0, 2, 0, 0, 0, 0, 0x80FF}},
      {"SectorProt protect", [&] { module_.ProtectSectorOnTarget(2, sector); }, {7, 0, 0, 0, 2, 1, 0, 0x80FF}},
      {"SectorProt remove", [&] { module_.UnlockSector(3, sector); }, {7, 0, 0, 0, 3, 2, 0, 0x80FF}},
      {"CalcCrc",
       [&] { module_.ChecksumByDriver(0x00031020, 0x8000, 0x6003, &value); },
       {10, 0x1020, 0x0003, 0x8000, 0x6003, 0x1234, 0, 0x80FF}},
      {"TestEmpty", [&] { module_.TestEmptyByDriver(0x1000, 0x100); }, {15, 0, 0, 0x1000, 0, 0, 0x100, 0x80FF}},
      {"MarginCtrl", [&] { module_.SetMarginLevel(3, 2, sector); }, {16, 0, 0, 0x1200, 3, 3, 0, 0x80FF}},
  };
  for (const Case& c : cases) {
    // The record is emptied for each case so that the count of one proves that the call sends a
    // single command, with no hidden start or follow-up. The count is asserted, not just expected,
    // because the next line indexes the record.
    driver_->commands.clear();
    c.run();
    ASSERT_EQ(driver_->commands.size(), 1u) << c.name;
    EXPECT_EQ(WordsOf(driver_->commands[0]), c.block) << c.name;
  }
}

TEST_F(StdFlashModTest, InitCarriesTheUpperAddressAndTheClockWords) {
  platform::ComPtr<fakes::CFakeMcuInfo> mcu;
  ASSERT_EQ(platform::CreateInstance(&mcu), S_OK);
  CZEBMcuInfoWrapper mcuWrapper;
  // The wrapper is attached to the fake's interface pointer, while the ComPtr above holds the fake
  // for the whole test.
  mcuWrapper.Attach(static_cast<IZEBMcuInfo*>(mcu.Get()));
  // The upper half of 0x00081000 is 8, which is what word 1 of the blocks below must carry. The
  // text is set before Init, where the device description is taken over.
  device_->texts["Sector0"] = "0x00081000,0x100,4";
  ASSERT_EQ(Init(&mcuWrapper), S_OK);
  // The module's own Activate is called here because the Init command itself is examined. After
  // the fixture's Activate() the command record is already empty. The clock 40000000 is
  // 0x02625A00, so the low half is 0x5A00, 1,000,000 / 40000000 gives 0 in integer arithmetic, and
  // 40000000 / 1000 gives 40000.
  ASSERT_TRUE(module_.Activate()) << Errors();
  // The fake controller's clock is 40000000: low half, 1,000,000 / clock, clock / 1000.
  EXPECT_EQ(WordsOf(driver_->commands[0]), (Words{0, 8, 0x5A00, 0, 40000, 0, 0, 0x80FF}));
  // Every command names the module's upper address half.
  module_.EraseChipOnTarget();
  EXPECT_EQ(driver_->Last(DRV_CHIP_ERASE).w[1], 8);
}

TEST_F(StdFlashModTest, DriverFunctionsOfTheExternalChipSendTheirBlocks) {
  Activate();
  USHORT ids[4] = {};
  EXPECT_TRUE(module_.SendGetType(500, ids));
  EXPECT_EQ(WordsOf(driver_->Last(DRV_GET_TYPE)), (Words{9, 0, 0, 0, 0, 0, 0, 0x80FF}));
  BYTE bytes[16];
  // The module takes its capabilities from the driver's answer to Init, so changing the script has
  // no effect until Reset and a new Activate have fetched that answer again.
  driver_->init.w[4] |= CAPS_READ;
  module_.Reset();
  ASSERT_TRUE(module_.Activate());
  // With the read capability the data come through the driver: address 0x1010, 16 bytes, and the
  // transfer buffer 0x20001000 split into words 5 and 6.
  ASSERT_TRUE(module_.ReadMemory(0x1010, 16, bytes, 0));
  EXPECT_EQ(WordsOf(driver_->Last(DRV_READ)), (Words{11, 0, 0, 0x1010, 16, 0x2000, 0x1000, 0x80FF}));
  // Stopping a driver that announces Cleanup sends it.
  driver_->init.w[4] |= CAPS_CLEANUP;
  module_.Reset();
  // Activation both starts and stops the driver, so no separate StopDriver is needed to see the
  // Cleanup command.
  ASSERT_TRUE(module_.Activate());
  EXPECT_EQ(WordsOf(driver_->Last(DRV_CLEANUP)), (Words{14, 0, 0, 0, 0, 0, 0, 0x80FF}));
}

// ---- polling, time-out, cancel ----

// The module polls itself: the start alone, then the polls.
TEST_F(StdFlashModTest, PolledCommandsStartAndThenPoll) {
  Activate();
  driver_->pollsToFinish = 3;
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobDone);
  // The block of eight 2-byte words is 16 bytes, which is the size in each call. Three polls are
  // expected because the script finishes at the third one. The whole call list is compared, so an
  // additional poll or a second start would fail the test.
  EXPECT_EQ(intf_.calls, (std::vector<std::string>{"ExecuteMonitorExtension(0x20000000, 16, 0, 0)",
                                                    "ExchangeMonitorData(16, 0)", "ExchangeMonitorData(16, 0)",
                                                    "ExchangeMonitorData(16, 0)"}));
  EXPECT_EQ(Errors(), "");
}

// A command is polled when its answer is due, not every 10 ms: after a few sector erases that
// take 30 ms each, an erase is answered at its first poll.
TEST_F(StdFlashModTest, ACommandIsPolledWhenItsAnswerIsDue) {
  using Clock = std::chrono::steady_clock;
  Activate();
  // One poll is enough for the scripted driver itself. The delay of 30 ms comes from the two hooks
  // below.
  driver_->pollsToFinish = 1;
  Clock::time_point readyAt;
  int polls = 0;
  // The fixture's handlers are copied before they are replaced. The new hooks call these copies,
  // since a call through intf_.driver or intf_.poll would lead back into the hooks themselves.
  const auto start = intf_.driver;
  const auto poll = intf_.poll;
  // Each start sets the moment at which the command counts as finished, 30 ms from now, and then
  // lets the scripted driver take the block.
  intf_.driver = [&, start](ULONG at, std::vector<BYTE>& block) {
    readyAt = Clock::now() + std::chrono::milliseconds(30);
    return start(at, block);
  };
  // Every poll is counted, early ones too. The scripted driver is asked only after the 30 ms have
  // passed, because the && skips it before that, so its own poll count is not used up by early
  // polls.
  intf_.poll = [&, poll](ULONG count, std::vector<BYTE>& answer) {
    ++polls;
    return Clock::now() >= readyAt && poll(count, answer);
  };
  std::vector<int> pollsPerErase;
  // Six erases give one with an unknown duration and five in which the module can use what it has
  // measured. That is why the evaluation starts at the second element.
  for (int i = 0; i < 6; ++i) {
    polls = 0;
    ASSERT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobDone) << Errors();
    pollsPerErase.push_back(polls);
  }
  // Once the command's time is known, an erase is found done by its first poll; a loaded machine
  // may shift one start, so the best of the later erases counts (polling every 10 ms takes 3).
  EXPECT_EQ(*std::min_element(pollsPerErase.begin() + 1, pollsPerErase.end()), 1)
      << ::testing::PrintToString(pollsPerErase);
}

TEST_F(StdFlashModTest, ADriverThatNeverAnswersTimesOutWithTheElapsedTime) {
  // Long enough that a loaded machine still polls more than once before the time-out.
  device_->numbers["SectorEraseTimeout"] = 300;
  // The time-out is placed in the device's numbers before this call, which runs Init and the
  // activation.
  Activate();
  // A negative number of polls means that the scripted driver never reports the command as
  // finished.
  driver_->pollsToFinish = -1;
  EXPECT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobFailed);
  ASSERT_TRUE(Logged("No response from FLASH driver within ")) << Errors();
  int elapsed = 0;
  // The elapsed time is parsed out of the first matching log line. If no line matches, elapsed
  // stays 0 and the comparison with 300 fails.
  for (const auto& line : log_->lines)
    if (sscanf(line.text.c_str(), "No response from FLASH driver within %d ms", &elapsed) == 1) break;
  EXPECT_GE(elapsed, 300);
  EXPECT_GE(driver_->polls, 2);
}

TEST_F(StdFlashModTest, CancelEndsThePollingWithinOnePollWithoutAnError) {
  Activate();
  driver_->pollsToFinish = -1;
  // Cancel is called from inside the third poll, so the request arrives while the module waits for
  // an answer. The hook still returns FALSE, not finished, and a count that stays at 3 shows that
  // the module asks no fourth time. As the hook replaces the fixture's handler, it has to advance
  // driver_->polls itself.
  intf_.poll = [&](ULONG, std::vector<BYTE>&) {
    if (++driver_->polls == 3) module_.Cancel();
    return FALSE;
  };
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobCancelled);
  EXPECT_EQ(driver_->polls, 3);
  EXPECT_EQ(Errors(), "");
  EXPECT_TRUE(Logged("FlashDrv cancelled"));
  // The driver is left running: nothing stops or unloads it.
  EXPECT_TRUE(Calls("UnloadMonitorExtension").empty());
}

TEST_F(StdFlashModTest, AFailingTargetInterfaceIsAnExecutionFailure) {
  Activate();
  // The first failure hits the start of the command, before there is anything to poll.
  intf_.FailNext("ExecuteMonitorExtension");
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobFailed);
  EXPECT_TRUE(Logged("Executing FLASH driver function failed"));
  // Two polls are required so that the start alone does not complete the command and the failure
  // lands on an exchange. A failing exchange ends the job as failed, unlike a poll that answers
  // FALSE, which only means that the command is still running.
  driver_->pollsToFinish = 2;
  intf_.FailNext("ExchangeMonitorData");
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobFailed);
}

// ---- result texts ----

TEST_F(StdFlashModTest, DriverErrorsNameTheCommandAndTheResultText) {
  // The device can supply its own text for a result code. The key ends in the code's four hex
  // digits, so this one serves the 0x8013 case below.
  device_->texts["Message_8013"] = "Tuning area locked";
  Activate();
  struct Case {
    USHORT code;
    const char* text;
  };
  // The four cases cover the ways to a text: 0x80FF is the value preset in the block, so an answer
  // that leaves it untouched reads as a command that was not executed, 0x8011 has a built-in text,
  // 0x8013 takes the device's text, and 0x8021 has neither and is shown as hex digits.
  for (const Case& c : {Case{0x80FF, "Failed to execute FLASH driver"}, Case{0x8011, "FLASH protection is active"},
                        Case{0x8013, "Tuning area locked"}, Case{0x8021, "Unknown driver return code 8021"}}) {
    driver_->answers[DRV_CHIP_ERASE] = [&](FlashDrvParamBlock& b) { b.w[7] = c.code; };
    // Clearing the log lets the next check compare the complete error output, which proves that
    // one failure gives one message.
    log_->lines.clear();
    EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobFailed);
    EXPECT_EQ(Errors(), std::string("Error message from FLASH driver, command 'ChipErase':\n") + c.text + "\n");
  }
}

TEST_F(StdFlashModTest, CantProgramShowsTheDataAsTheBusModeHoldsThem) {
  FlashDrvParamBlock answer;
  // The address is split over two words, and words 5 and 6 hold the new and the current data.
  answer.SetPair(2, 0x00011234);
  answer.w[5] = 0x1255;
  answer.w[6] = 0x34AA;
  // In mode 1 only the low byte of each data word is shown, so 0x1255 becomes 55h and 0x34AA
  // becomes AAh. Mode 3 below prints the full words.
  EXPECT_EQ(FlashDrv::CantProgramText(answer, 1),
            "Can't program at address 00011234h\nnew data: 55h, current: AAh\nPlease erase first !");
  EXPECT_EQ(FlashDrv::CantProgramText(answer, 3),
            "Can't program at address 00011234h\nnew data: 1255h, current: 34AAh\nPlease erase first !");
  // In these modes the text leaves out the address and the data altogether, although the answer
  // block still contains values there.
  for (LONG mode : {5, 6}) EXPECT_EQ(FlashDrv::CantProgramText(answer, mode), "Can't program !\nPlease erase first !");
  EXPECT_EQ(FlashDrv::CommandName(18), "CheclBlock");
  // A code without a name is returned as its decimal number.
  EXPECT_EQ(FlashDrv::CommandName(23), "23");
}

TEST_F(StdFlashModTest, ChecksumAndEmptyTestReadTheResultWord) {
  Activate();
  struct Case {
    USHORT command, result;
    LONG expected;
  };
  // A driver error fails the checksum; the empty test reads every code but 0 as not empty.
  for (const Case& c : {Case{DRV_CALC_CRC, 0, 1}, Case{DRV_CALC_CRC, 0x80FF, 1}, Case{DRV_CALC_CRC, 0x8001, -1},
                        Case{DRV_TEST_EMPTY, 0, 1}, Case{DRV_TEST_EMPTY, 0x800C, 0}, Case{DRV_TEST_EMPTY, 0x80FF, 0},
                        Case{DRV_TEST_EMPTY, 0x8001, 0}}) {
    // Word 0 carries the checksum and word 7 the result. Both commands get the same answer, so the
    // difference in the expected values comes from the module's reading of word 7 alone.
    driver_->answers[c.command] = [&](FlashDrvParamBlock& b) {
      b.w[0] = 0xBEEF;
      b.w[7] = c.result;
    };
    log_->lines.clear();
    ULONG crc = 0;
    const LONG result =
        c.command == DRV_CALC_CRC ? module_.ChecksumByDriver(0x1000, 16, 0x6003, &crc) : module_.TestEmptyByDriver(0x1000, 16);
    EXPECT_EQ(result, c.expected) << c.command << " " << c.result;
    // Only the result -1 goes with a logged error. A sector that is not empty is an ordinary
    // answer and must leave the log without errors.
    EXPECT_EQ(Errors().empty(), c.expected != -1);
    if (c.command == DRV_CALC_CRC && c.expected == 1) {
      EXPECT_EQ(crc, 0xBEEFu);
    }
  }
}

// ---- driver start and stop ----

TEST_F(StdFlashModTest, ADriverStartAboveTheImageMovesEverySection) {
  ASSERT_EQ(Init(), S_OK);
  // The start address is overridden after Init and before activation, which is when the driver is
  // placed and downloaded.
  module_.Settings().drvStart = kRam + 0x200;
  // The scripted driver is built anew for the moved address, because the module will now start its
  // code at kRam + 0x200 and no longer at kRam.
  driver_ = std::make_unique<CScriptedDriver>(intf_, kRam + 0x200, image_);
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(Calls("WriteMemory(0x40000001, 0x2000")[0], "WriteMemory(0x40000001, 0x20000200, 64)");
  EXPECT_EQ(intf_.Memory(kRam + 0x200, 64), image_);
  EXPECT_EQ(module_.GetDrvStart(), kRam + 0x200);
}

TEST_F(StdFlashModTest, VerifyDriverFindsACorruptedReadBack) {
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().verifyDrv = 1;
  // One bit of byte 5 is flipped in the buffer that the read returns, while the target memory
  // keeps the correct image. The driver occupies 64 bytes, hence the reported section
  // 0x20000000-0x2000003F.
  intf_.afterRead = [](ULONG address, ULONG, BYTE* buffer) {
    if (address == kRam) buffer[5] ^= 0x10;
  };
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Driver section 0x20000000-0x2000003F invalid on target"));
  EXPECT_TRUE(Logged("Initializing FLASH driver on target failed"));
  // The comparison comes before the first command, so a driver that was not loaded correctly is
  // not run, not even for Init.
  EXPECT_TRUE(driver_->commands.empty());
}

TEST_F(StdFlashModTest, BackedUpDriverRamIsRestoredAtTheStop) {
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().bakDrvRam = 1;
  // The 0x2000 bytes compared include the driver image at the start of the RAM and the transfer
  // buffer at offset 0x1000.
  const std::vector<BYTE> before = intf_.Memory(kRam, 0x2000);
  ASSERT_TRUE(module_.Activate()) << Errors();
  // Activation stops the driver again after reading its information, so the RAM already holds its
  // old contents here.
  EXPECT_EQ(intf_.Memory(kRam, 0x2000), before);
  // A start by hand keeps the driver loaded until StopDriver. The image is therefore visible in
  // between, and the second backup is restored just like the first.
  EXPECT_TRUE(module_.StartDriver(FALSE, FALSE) == FlashJobDone);
  EXPECT_EQ(intf_.Memory(kRam, 64), image_);
  EXPECT_TRUE(module_.StopDriver());
  EXPECT_EQ(intf_.Memory(kRam, 0x2000), before);
}

TEST_F(StdFlashModTest, CheckTransferBufferWritesItsPatternAndRefusesABadBuffer) {
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().checkTrBuf = 1;
  ASSERT_TRUE(module_.Activate()) << Errors();
  const std::vector<BYTE> buffer = intf_.Memory(kTrBuf, 0x400);
  // The pattern adds the page number to the offset, modulo 256. Offset 0x101 gives 1 + 0x101 =
  // 0x102, stored as 0x02, and 0x100 gives 0x01 where a plain counter would repeat the 0x00 of
  // offset 0. This makes neighbouring pages differ.
  for (ULONG i : {0u, 1u, 0xFFu, 0x100u, 0x101u, 0x3FFu}) EXPECT_EQ(buffer[i], static_cast<BYTE>((i >> 8) + i)) << i;
  module_.Reset();
  // Offset 0x123 should hold 1 + 0x123 = 0x124, stored as 0x24, so the 0 put in here is a certain
  // mismatch.
  intf_.afterRead = [](ULONG address, ULONG, BYTE* bytes) {
    if (address == kTrBuf) bytes[0x123] = 0;
  };
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Invalid transfer buffer contents on target !"));
  EXPECT_TRUE(Logged("Can't use transfer buffer 0x20001000-0x200013FF !"));
}

TEST_F(StdFlashModTest, ATransferBufferOverTheDriverIsRefusedBeforeDataGoesThere) {
  // The buffer of 0x400 bytes would run from 0x20000020 to 0x2000041F, while the driver image
  // fills 0x20000000 to 0x2000003F, so 32 bytes overlap.
  driver_->init.SetPair(1, kRam + 0x20);
  ASSERT_EQ(Init(), S_OK);
  // With the buffer check on, the module would write its pattern into the buffer. That write must
  // not happen here, because it would destroy the driver.
  module_.Settings().checkTrBuf = 1;
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Can't use transfer buffer 0x20000020-0x2000041F !"));
  EXPECT_EQ(intf_.Memory(kRam, 64), image_);
  // The one write is the download of the driver.
  EXPECT_EQ(Calls("WriteMemory").size(), 1u);
}

TEST_F(StdFlashModTest, InitAnswerGivesBurstSizeBufferAndCapabilities) {
  struct Case {
    USHORT word3;
    ULONG burst;
    BYTE fill;
  };
  // The high byte of word 3 is a code for the burst size and the low byte is the fill byte. Code
  // 0x10 is the size itself, 16, whereas 0xFF stands for 256 and 0xFE for 512. With the buffer of
  // 0x400 bytes this gives 4, 2 and 64 bursts per command.
  for (const Case& c : {Case{0xFF00, 256, 0}, Case{0xFEFF, 512, 0xFF}, Case{0x10A5, 16, 0xA5}}) {
    driver_->init.w[3] = c.word3;
    // Exit followed by Init starts from a fresh module, so nothing read from the previous driver
    // answer can satisfy the checks.
    module_.Exit();
    ASSERT_EQ(Init(), S_OK);
    ASSERT_TRUE(module_.Activate()) << Errors();
    EXPECT_EQ(module_.GetBurstSize(), c.burst);
    EXPECT_EQ(module_.GetFillByte(), c.fill);
    EXPECT_EQ(module_.GetTrBufStart(), kTrBuf);
    EXPECT_EQ(module_.GetTrBufSize(), 0x400u);
    EXPECT_EQ(module_.GetMaxBursts(), 0x400u / c.burst);
  }
  // Code 0 keeps the database's burst size, which an on-chip device does not have.
  driver_->init.w[3] = 0x00FF;
  module_.Exit();
  ASSERT_EQ(Init(), S_OK);
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Can't determine programming burst size"));
  // A transfer buffer of 0 bytes.
  driver_->init.w[3] = 0x10FF;
  driver_->init.w[0] = 0;
  module_.Exit();
  log_->lines.clear();
  ASSERT_EQ(Init(), S_OK);
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Invalid transfer buffer size !"));
  // A failed activation falls back to the attached state, not to a half-active one.
  EXPECT_EQ(module_.GetState(), FlashModAttached);
}

TEST_F(StdFlashModTest, ActiveChipProtectionIsDisabledAtEveryStart) {
  driver_->init.w[6] = CFG_CHIP_PROT_ACTIVE;
  // Word 0 of the answer is the protection state after the command: 0 is off and 1 is still on.
  // Word 2 of the request, checked below, is 2 for disable.
  driver_->answers[DRV_CHIP_PROT] = [](FlashDrvParamBlock& b) { b.w[0] = 0; };
  ASSERT_EQ(Init(), S_OK);
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_INIT, DRV_CHIP_PROT}));
  EXPECT_EQ(driver_->Last(DRV_CHIP_PROT).w[2], 2);
  EXPECT_FALSE(module_.IsChipProtectionActive());
  // A driver that keeps the protection: a warning, and the start goes on.
  driver_->answers[DRV_CHIP_PROT] = [](FlashDrvParamBlock& b) { b.w[0] = 1; };
  // The first start had already cleared the protection state, yet the disable command is sent
  // again. The warning can only come from this second command, since the script answered 0 before.
  EXPECT_EQ(module_.StartDriver(FALSE, FALSE), FlashJobDone);
  EXPECT_TRUE(Logged("WARNING: Couldn't disable chip protection !"));
  EXPECT_TRUE(module_.IsChipProtectionActive());
  // A failing disable fails the start.
  driver_->answers[DRV_CHIP_PROT] = [](FlashDrvParamBlock& b) { b.w[7] = 0x8001; };
  EXPECT_EQ(module_.StartDriver(FALSE, FALSE), FlashJobFailed);
  EXPECT_TRUE(Logged("Failed to disable chip protection"));
}

TEST_F(StdFlashModTest, CleanupOnlyWhenAnnouncedAndArbitrationOnlyWhenOffered) {
  ASSERT_EQ(Init(), S_OK);
  ASSERT_TRUE(module_.Activate());
  // The complete list is compared, so a Cleanup sent to a driver that does not announce it would
  // be noticed.
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_INIT}));
  EXPECT_TRUE(Calls("LockArbitration").empty());
  driver_->init.w[4] |= CAPS_CLEANUP;
  intf_.arbitration = TRUE;
  module_.Reset();
  // Both records are emptied after Reset so that the counts below belong to the second activation
  // alone. One lock and one unlock then show that the arbitration is held for the driver session
  // and released at its end.
  driver_->commands.clear();
  intf_.calls.clear();
  ASSERT_TRUE(module_.Activate());
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_INIT, DRV_CLEANUP}));
  EXPECT_EQ(Calls("LockArbitration").size(), 1u);
  EXPECT_EQ(Calls("UnlockArbitration").size(), 1u);
  EXPECT_FALSE(intf_.arbitrationLocked);
  // A refused lock fails the start before the driver is downloaded.
  intf_.FailNext("LockArbitration");
  intf_.calls.clear();
  EXPECT_EQ(module_.StartDriver(FALSE, FALSE), FlashJobFailed);
  EXPECT_TRUE(Logged("Failed to lock debug interface arbitration !"));
  EXPECT_TRUE(Calls("WriteMemory").empty());
}

// ---- activation ----

TEST_F(StdFlashModTest, ActivationRefusesARunningTarget) {
  ASSERT_EQ(Init(), S_OK);
  intf_.connected = TRUE;
  // State 0 is a running target and state 1 is one that may be programmed. The check comes before
  // any driver command, and after the refusal the same module can be activated without another
  // Init.
  intf_.executionState = 0;
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Can't activate FLASH programming while target is running !"));
  EXPECT_TRUE(driver_->commands.empty());
  intf_.executionState = 1;
  EXPECT_TRUE(module_.Activate()) << Errors();
}

TEST_F(StdFlashModTest, ActivationQueriesSectorProtectionAndInstallsTheFilters) {
  driver_->init.w[4] |= CAPS_SECTOR_PROT;
  // The script reports sector 1 as protected and the others as free. Word 4 of the request is the
  // sector index, and word 0 of the answer is the state.
  driver_->answers[DRV_SECTOR_PROT] = [](FlashDrvParamBlock& b) { b.w[0] = b.w[4] == 1 ? 1 : 0; };
  // The text gives start, size and number of sectors. The key carries the index of the first one,
  // which is 4 because the fixture's first entry already covers sectors 0 to 3.
  device_->texts["Sector4"] = "0x2000,0x200,1";
  ASSERT_EQ(Init(), S_OK);
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(module_.GetState(), FlashModReady);
  std::vector<USHORT> indexes;
  for (const FlashDrvParamBlock& b : driver_->commands)
    if (b.w[0] == DRV_SECTOR_PROT) indexes.push_back(b.w[4]);
  EXPECT_EQ(indexes, (std::vector<USHORT>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(module_.GetSector(0)->IsHWProtected());
  EXPECT_TRUE(module_.GetSector(1)->IsHWProtected());
  // Merged ranges: the four sectors at 0x1000 and the one at 0x2000 apart.
  ASSERT_EQ(intf_.filterRanges.size(), 4u);
  EXPECT_EQ(intf_.filterRanges[0].start, 0x1000u);
  EXPECT_EQ(intf_.filterRanges[0].size, 0x400u);
  EXPECT_EQ(intf_.filterRanges[1].start, 0x2000u);
  EXPECT_EQ(Calls("InstallMemoryFilter"), (std::vector<std::string>{"InstallMemoryFilter(0, 2, 1, 0x80000000)",
                                                                    "InstallMemoryFilter(0, 2, 2, 0x00000000)"}));
  ASSERT_EQ(intf_.filters.size(), 2u);
  for (const auto& [handle, name] : intf_.filters) EXPECT_EQ(name, "Korvan(FLASH)");
  // Every job takes the filters away and puts them back.
  intf_.calls.clear();
  module_.BeginTargetAccess(TRUE);
  EXPECT_TRUE(intf_.filters.empty());
  module_.EndTargetAccess(TRUE);
  EXPECT_EQ(intf_.filters.size(), 2u);
  EXPECT_EQ(Calls("BeginCmdSequence").size(), 1u);
  EXPECT_EQ(Calls("EndCmdSequence").size(), 1u);
  // Reset removes them and forgets the driver.
  module_.Reset();
  EXPECT_TRUE(intf_.filters.empty());
  EXPECT_EQ(module_.GetState(), FlashModAttached);
  // The capabilities came from the driver's answer, so they are gone together with the driver
  // until the next activation.
  EXPECT_EQ(module_.GetFlashCaps(), 0u);
}

TEST_F(StdFlashModTest, AMissingDriverFailsActivationWithItsPath) {
  device_->driver = "Intern.CMSIM.FLASH.Other";
  ASSERT_EQ(Init(), S_OK);
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Failed to load FLASH driver\nIntern.CMSIM.FLASH.Other"));
}

// ---- jobs through the standard module ----

TEST_F(StdFlashModTest, ProgramAndVerifyJobsRunThroughTheDriver) {
  intf_.AddMemory(0x1000, 0x400, 0xFF);
  Activate();
  std::vector<BYTE> data(0x180);
  // Multiplying by 7 gives neighbouring bytes different values, so data written to a shifted
  // address would not pass the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  // The data cover 0x1040 to 0x11BF and thus cross the border between sectors 0 and 1 at 0x1100.
  Load(0x1040, data);
  module_.Settings().autoErase = 1;
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK) << Errors();
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(driver_->Peek(0x1040 + static_cast<ULONG>(i)), data[i]) << i;
  // The start value 99 proves that the job really writes its count, since a 0 left over from the
  // initialisation would look like success.
  ULONG differences = 99;
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK) << Errors();
  EXPECT_EQ(differences, 0u);
  // A changed byte on the target is counted by the driver's verify.
  module_.Settings().verifyByCrc = 0;
  driver_->Put(0x1100, static_cast<BYTE>(driver_->Peek(0x1100) ^ 0xFF));
  EXPECT_EQ(module_.VerifyJob("", &differences), S_OK);
  EXPECT_EQ(differences, 1u);
  // A job starts the driver without reading its information and stops it.
  const std::vector<USHORT> codes = driver_->Codes();
  EXPECT_EQ(codes.front(), DRV_INIT);
  // The three starts belong to the program job and the two verify jobs. The automatic erase runs
  // within the program job's driver session and adds no start of its own.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DRV_INIT), 3);
}

TEST_F(StdFlashModTest, VerifyPiecesFollowTheTransferBuffer) {
  struct Case {
    USHORT trBuf;
    std::vector<USHORT> pieces;
  };
  std::vector<BYTE> data(5000, 0xFF);
  // A piece is limited by the transfer buffer and by 2048 bytes, whichever is smaller. A buffer of
  // 4096 bytes therefore gives 2048 + 2048 + 904 = 5000, and one of 1024 bytes gives four full
  // pieces and the same rest of 904.
  for (const Case& c : {Case{0x1000, {2048, 2048, 904}}, Case{0x400, {1024, 1024, 1024, 1024, 904}}}) {
    driver_->init.w[0] = c.trBuf;
    // The buffer size is part of the driver's answer to Init, so the module is taken down and
    // activated again for each case.
    module_.Exit();
    Activate();
    ULONG differences = 0;
    EXPECT_EQ(module_.VerifyBlockByDriver(0x1000, 5000, data.data(), &differences), FlashJobDone);
    std::vector<USHORT> pieces;
    for (const FlashDrvParamBlock& b : driver_->commands) pieces.push_back(b.w[4]);
    EXPECT_EQ(pieces, c.pieces);
  }
  // Differences of the pieces add up; a driver error ends the verify.
  driver_->answers[DRV_VERIFY] = [](FlashDrvParamBlock& b) {
    b.w[0] = 3;
    b.w[7] = DRV_VERIFY_DIFFERENCES;
  };
  ULONG differences = 0;
  EXPECT_EQ(module_.VerifyBlockByDriver(0x1000, 2000, data.data(), &differences), FlashJobDone);
  EXPECT_EQ(differences, 6u);
  EXPECT_EQ(Errors(), "");
}

TEST_F(StdFlashModTest, SectorEraseSkipsSoftwareProtectionAndUnprotectsProtectedSectors) {
  driver_->init.w[4] |= CAPS_SECTOR_PROT | CAPS_TICKS;
  // The erase answer returns the driver's run time as two words, low half first: 0x10 and 1 make
  // 0x10010 ticks.
  driver_->answers[DRV_SECTOR_ERASE] = [](FlashDrvParamBlock& b) {
    b.w[4] = 0x10;
    b.w[5] = 1;
  };
  Activate();
  module_.GetSector(1)->SetSWProtected(TRUE);
  // A sector protected by software is left alone, but the call still returns done, so a job over
  // many sectors goes on. The skip shows only in the log and in the counter.
  EXPECT_EQ(module_.EraseSectorOnTarget(1, module_.GetSector(1)), FlashJobDone);
  EXPECT_TRUE(Logged("Sector 1 is protected --> skip sector !"));
  EXPECT_EQ(module_.GetSectorsSkipped(), 1);
  EXPECT_TRUE(driver_->commands.empty());
  module_.GetSector(2)->SetHWProtected(TRUE);
  EXPECT_EQ(module_.EraseSectorOnTarget(2, module_.GetSector(2)), FlashJobDone);
  // For a sector protected in hardware the one command sent is the removal of the protection. No
  // separate erase command follows it here.
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_SECTOR_PROT}));
  EXPECT_FALSE(module_.GetSector(2)->IsHWProtected());
  EXPECT_EQ(module_.EraseSectorOnTarget(3, module_.GetSector(3)), FlashJobDone);
  EXPECT_EQ(module_.GetLastDrvTicks(), 0x10010u);
}

TEST_F(StdFlashModTest, AFailedReadFailsTheJobThatReads) {
  // Without verify by the driver and without CRC the verify reads the flash back.
  driver_->init.w[4] = CAPS_SECTOR_ERASE | CAPS_PROGRAM | CAPS_READABLE;
  intf_.AddMemory(0x1000, 0x400, 0x5A);
  Activate();
  // Verifying the driver also reads target memory after the download. With this off, the failure
  // injected below hits the read of the flash data and not that one.
  module_.Settings().verifyDrv = 0;
  Load(0x1010, {0x5A});
  ULONG differences = 0;
  ASSERT_EQ(module_.VerifyJob("", &differences), S_OK) << Errors();
  intf_.FailNext("ReadMemory");
  EXPECT_EQ(module_.VerifyJob("", &differences), E_FAIL);
  EXPECT_TRUE(Logged("Failed to read data from target")) << Errors();
}

TEST_F(StdFlashModTest, LoadedDataGoToTheirSectorsButNeverIntoALockedOne) {
  device_->texts["Sector0"] = "0x1000,0x100,3";
  // A negative last number in the sector text marks the sector as locked, here the one from 0x1300
  // to 0x13FF.
  device_->texts["Sector3"] = "0x1300,0x100,1,-2";
  Activate();
  std::vector<BYTE> data(0x180, 0x42);
  ULONG taken = 0;
  // The range 0x10C0 to 0x123F puts 0x40 bytes into sector 0, the full 0x100 into sector 1 and the
  // remaining 0x40 into sector 2, together 0x180.
  EXPECT_TRUE(module_.LoadData(0x10C0, 0x180, data.data(), &taken));
  EXPECT_EQ(taken, 0x180u);
  EXPECT_EQ(module_.GetSector(0)->Bytes(FALSE), 0x40u);
  EXPECT_EQ(module_.GetSector(1)->Bytes(FALSE), 0x100u);
  EXPECT_EQ(module_.GetSector(2)->Bytes(FALSE), 0x40u);
  // Without AllowOverwrite other bytes over loaded ones are skipped with a warning.
  module_.Settings().allowOverwrite = 0;
  std::vector<BYTE> other(0x10, 0x17);
  // Skipping the overlapping bytes is a success for the caller: the call returns TRUE and leaves
  // just a warning.
  EXPECT_TRUE(module_.LoadData(0x1100, 0x10, other.data(), &taken));
  EXPECT_TRUE(Logged("Section overlap detected at 0x00001100, data skipped"));
  // The first 0x10 bytes, 0x12F0 to 0x12FF, still fit into sector 2. The rest starts in the locked
  // sector, so the call fails but reports the 0x10 bytes already taken.
  EXPECT_FALSE(module_.LoadData(0x12F0, 0x20, data.data(), &taken));
  EXPECT_TRUE(Logged("Can't load data to locked sector !"));
  EXPECT_EQ(taken, 0x10u);
}

TEST_F(StdFlashModTest, TheFiltersReadsStartTheDriverOnlyWhenItReads) {
  intf_.AddMemory(0x1000, 0x400, 0x33);
  Activate();
  BYTE bytes[4] = {};
  ASSERT_TRUE(module_.FilterRead(bytes, 0x1004, 4, 0));
  EXPECT_EQ(bytes[3], 0x33);
  // Without the read capability the bytes come straight through the debug interface, and no driver
  // has to be loaded for them.
  EXPECT_TRUE(driver_->commands.empty());
  driver_->init.w[4] |= CAPS_READ;
  module_.Reset();
  ASSERT_TRUE(module_.Activate());
  driver_->commands.clear();
  ASSERT_TRUE(module_.FilterRead(bytes, 0x1004, 4, 0));
  // When the driver does the reading, the filter starts it for this one access, which is why Init
  // comes before the read command.
  EXPECT_EQ(driver_->Codes(), (std::vector<USHORT>{DRV_INIT, DRV_READ}));
}

// ---- monitor mode ----

TEST_F(StdFlashModTest, MonitorModeKeepsEveryExchangeWithinItsBuffer) {
  // This target value switches the module to monitor mode. It is set before the activation, like
  // the driver's buffer size below.
  intf_.targetValues[296] = 1;
  driver_->init.w[0] = 0x1000;
  Activate();
  EXPECT_TRUE(module_.IsMonitorMode());
  // Without exact exchanges: parts of 1024 bytes, every exchange 1040 bytes.
  EXPECT_EQ(module_.GetMaxBursts(), 1024u / 16);
  std::vector<BYTE> data(3000, 0x11);
  ULONG differences = 0;
  ASSERT_TRUE(module_.StartDriver(FALSE, FALSE) == FlashJobDone);
  EXPECT_EQ(module_.VerifyBlockByDriver(0x1000, 3000, data.data(), &differences), FlashJobDone) << Errors();
  EXPECT_EQ(Calls("LoadMonitorExtension"), (std::vector<std::string>{"LoadMonitorExtension(0x20000000)"}));
  // The last three sizes are taken because the start of the driver adds exchanges of its own in
  // front. The third piece carries only 952 bytes, yet its exchange is still 1040 bytes long.
  std::vector<ULONG> sizes(driver_->exchangeSizes.end() - 3, driver_->exchangeSizes.end());
  EXPECT_EQ(sizes, (std::vector<ULONG>{1040, 1040, 1040}));
  std::vector<USHORT> pieces;
  for (const FlashDrvParamBlock& b : driver_->commands)
    if (b.w[0] == DRV_VERIFY) pieces.push_back(b.w[4]);
  EXPECT_EQ(pieces, (std::vector<USHORT>{1024, 1024, 952}));
  EXPECT_TRUE(module_.StopDriver());
  EXPECT_EQ(Calls("UnloadMonitorExtension").size(), 1u);
  // With exact exchanges: 16 bytes plus the data, parts of at most 4080 bytes.
  driver_->init.w[5] = CAPS2_EXACT_EXCHANGE;
  module_.Reset();
  ASSERT_TRUE(module_.Activate());
  // The limit of 4080 data bytes plus the 16 bytes of the block fills an exchange of 4096 bytes,
  // and 4080 / 16 makes 255 bursts.
  EXPECT_EQ(module_.GetMaxBursts(), 4080u / 16);
  driver_->exchangeSizes.clear();
  ASSERT_TRUE(module_.StartDriver(FALSE, FALSE) == FlashJobDone);
  // The array is 16 bytes longer than the largest part, so the oversized call at the end has 4081
  // real bytes behind its pointer.
  std::vector<BYTE> block(4080 + 16, 0);
  EXPECT_EQ(module_.ProgramBlock(0x1000, 4080, 255, block.data()), FlashJobDone) << Errors();
  EXPECT_EQ(driver_->exchangeSizes.back(), 4096u);
  // One byte above the limit is refused by the module instead of being cut off or split, so
  // callers have to divide their data themselves.
  EXPECT_EQ(module_.ExecDrvCmdSendData(driver_->commands.back(), block.data(), 4081, 500), FlashJobFailed);
}

TEST_F(StdFlashModTest, MonitorModeReadBackMustHaveTheAskedSize) {
  intf_.targetValues[296] = 1;
  driver_->init.w[4] |= CAPS_READ;
  Activate();
  driver_->readData = {1, 2, 3, 4, 5, 6, 7, 8};
  driver_->pollsToFinish = 1;
  BYTE bytes[8] = {};
  ASSERT_TRUE(module_.ReadMemory(0x1000, 8, bytes, 0)) << Errors();
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8), driver_->readData);
  // A driver that hands out fewer bytes.
  intf_.poll = [](ULONG, std::vector<BYTE>& answer) {
    answer.assign(16, 0);
    return TRUE;
  };
  EXPECT_FALSE(module_.ReadMemory(0x1000, 8, bytes, 0));
  EXPECT_TRUE(Logged("Executing FLASH driver function failed"));
}

// ---- values, parameters and capabilities ----

TEST_F(StdFlashModTest, CapabilitiesFollowTheDriverWords) {
  // All the bits in these words are set at once, so each query below must find its own bit in one
  // of the three capability and state words.
  driver_->init.w[4] = 0xFFFF;
  driver_->init.w[5] = 0x001F;
  driver_->init.w[6] = 0x0007;
  Activate();
  const std::vector<BOOL> caps = {
      module_.CanEraseChip(),  module_.CanEraseSector(),  module_.CanProgram(),        module_.CanVerifyByDriver(),
      module_.CanReadFlash(),  module_.CanReadFlashNow(), module_.FamilyCapability1(), module_.CanProtectChip(),
      module_.CanProtectSectors(), module_.FamilyCapability2(), module_.CanChecksumByDriver(),
      module_.CanReadByDriver(), module_.CanInstallRemoveProtection(), module_.FamilyCapability3(),
      module_.WantsExitCommand(), module_.CanTestEmptyByDriver(), module_.CanSetMarginLevel(), module_.FamilyState(),
      module_.IsProtectionInstalled()};
  for (size_t i = 0; i < caps.size(); ++i) EXPECT_TRUE(caps[i]) << i;
  EXPECT_FALSE(module_.ForbidIntfCrc32());
  EXPECT_EQ(module_.GetBadBlocksCaps(), 0x15u);
  VARIANT value;
  VariantInit(&value);
  ASSERT_TRUE(module_.GetInternalValue(value, "flashcaps"));
  // The value named flashcaps contains word 4 of the driver's answer and none of the bits set in
  // words 5 and 6.
  EXPECT_EQ(platform::Variant(value).ulVal, 0xFFFFu);
  // The variant is cleared before each reuse, since clearing is what releases the string that it
  // may hold.
  VariantClear(&value);
  ASSERT_TRUE(module_.GetInternalValue(value, "DrvPath"));
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "Intern.CMSIM.FLASH.Def");
  VariantClear(&value);
  ASSERT_TRUE(module_.GetInternalValue(value, "SectorEraseTimeout"));
  EXPECT_EQ(value.ulVal, 20000u);
  VariantClear(&value);
}

TEST_F(StdFlashModTest, ADriverParameterMustLoadBeforeTheSettingsTakeIt) {
  // A second driver named Fast is provided with the same image at the same address, so the switch
  // further down has a target that the scripted driver can also serve.
  WriteLibrary(files_.File("FlashDrv_KRV.dat"),
               {sim::dat::Node::Key("Fast", {sim::dat::Node::String("Title", "Fast"),
                                            sim::dat::Node::Sections("SecList", {{kRam, Bytes(image_)}})})});
  ASSERT_TRUE(library_.Open(files_.File("FlashDrv_KRV.dat").c_str()));
  Activate();
  // The new driver is loaded on trial first. On failure the call returns E_INVALIDARG, and neither
  // the setting nor the driver in use changes.
  EXPECT_EQ(module_.SetConfigParam(platform::Variant("*Intern.CMSIM.FLASH.Missing"), "Driver"), E_INVALIDARG);
  EXPECT_TRUE(Logged("Failed to load FLASH driver\nIntern.CMSIM.FLASH.Missing"));
  EXPECT_EQ(module_.Settings().driver, "");
  // The refused driver leaves the one in force loaded: the next job still starts it.
  EXPECT_EQ(module_.GetDrvPath(), "Intern.CMSIM.FLASH.Def");
  EXPECT_EQ(module_.StartDriver(FALSE, FALSE), FlashJobDone) << Errors();
  module_.StopDriver();
  // The parameter name is matched without regard to case, as "driver" and "Driver" reach the same
  // setting. The leading star belongs to the setting's text and is kept there, while GetDrvPath
  // returns the path without it.
  EXPECT_EQ(module_.SetConfigParam(platform::Variant("*Intern.CMSIM.FLASH.Fast"), "driver"), S_OK) << Errors();
  EXPECT_EQ(module_.GetState(), FlashModReady);
  EXPECT_EQ(module_.GetDrvPath(), "Intern.CMSIM.FLASH.Fast");
  VARIANT value;
  VariantInit(&value);
  ASSERT_TRUE(module_.GetConfigParam(value, "Driver"));
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "*Intern.CMSIM.FLASH.Fast");
  VariantClear(&value);
  EXPECT_EQ(module_.SetConfigParam(platform::Variant("/no/such/header.hex"), "AbmHeader1"), E_INVALIDARG);
  EXPECT_EQ(module_.SetConfigParam(platform::Variant(""), "AbmHeader1"), S_OK);
}

TEST_F(StdFlashModTest, RelativeDriverFilesStayBelowTheInstallation) {
  server_.installFolder = files_.Path();
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().useExtDriverFile = 1;
  // The path leads one level up from the installation folder set above, so the driver load is
  // refused with the path in the message as it was given.
  module_.Settings().driver = "../outside.hex";
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Failed to load FLASH driver\n../outside.hex"));
}

// ---- module class selection ----

TEST(FlashModSelection, EveryClassOfTheTableGivesADriverBasedModule) {
  struct Case {
    const char* flashModClass;
    const char* core;
    bool standard;
  };
  for (const Case& c : {Case{"", "CORTEXM3", true}, Case{"Unknown", "CORTEXM3", true}, Case{"pemrelx", "", true},
                        Case{"ZRSB", "", true}, Case{"ZRSC", "", true}, Case{"ZRTADflash", "", true},
                        Case{"", "bravel", true}}) {
    // The factory returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<CFlashMod> module(CreateFlashMod(c.flashModClass, c.core));
    EXPECT_EQ(module != nullptr, c.standard) << c.flashModClass << " " << c.core;
    if (module) {
      // The cast also succeeds for classes derived from the standard module. The test therefore
      // fixes the common base and not which derived class was chosen.
      EXPECT_NE(dynamic_cast<CStdFlashMod*>(module.get()), nullptr);
    }
  }
}

}  // namespace
