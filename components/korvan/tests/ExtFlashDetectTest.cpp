// External flash chips of the standard module: the database's sector layouts, aliases and
// time-outs, the CFI table, the geometry query, bad blocks, directly written RAM and the family
// autodetection, over ExtFlash.dat fixtures and the scripted driver.
#include <fstream>

#include "components/korvan/tests/StdFlashModFixture.h"

namespace {

// Start address of the chip in the tests that do not set a range of their own. Its upper half,
// 0x8000, shows up again in the driver's parameter words.
constexpr ULONG kChipBase = 0x80000000;

// Turns the standard fixture's device into an external chip. The scripted driver answers with
// ids_, the ids select a section of the database, and that section gives the sectors, the burst
// size and the time-outs. A test changes ids_, the device or the driver's answers and then calls
// Detect(); a second detection in the same test comes after module_.Exit().
class ExtFlashDetectTest : public StdFlashModTest {
 protected:
  void SetUp() override {
    StdFlashModTest::SetUp();
    device_->onChip = false;
    // Without this text the device describes no sectors itself, so the lists checked below come
    // from the database, the CFI table, the geometry query or the RAM range.
    device_->texts.erase("Sector0");
    device_->texts["Type"] = "AM29FX";
    device_->numbers["Mode"] = 1;
    device_->numbers["Range0Start"] = kChipBase;
    driver_->init.w[3] = 0x00FF;  // the burst size comes from the database
    // The ids are read when the driver is asked, not here, so a test can change ids_ at any time
    // before Detect() without setting a new answer.
    driver_->answers[DRV_GET_TYPE] = [this](FlashDrvParamBlock& b) {
      for (int i = 0; i < 4; ++i) b.w[i] = ids_[i];
    };
    WriteDatabase("");
    // The server gets the address of db_. WriteDatabase() reopens the same object, so a changed
    // database reaches the module without setting this again.
    server_.extFlashDb = &db_;
  }
  // Rewrites the whole file and opens it again; the fixed sections stay and the new ones follow
  // them. Chip B has an alias that exists, Chip C one that does not, and the burst chip gives no
  // burst size. A bank is written as sector size and count, and the number in its key is the count
  // of sectors before it.
  void WriteDatabase(const std::string& more) {
    std::ofstream(files_.File("ExtFlash.dat")) << "[AM29FX.01_22D7]\nName=Chip A\nBurstSize=2\nBank0=0x6000,8\n"
                                                  "SectorEraseTimeout=7000\n"
                                                  "[AM29FX.01_2249_0001]\nName=Chip B\nAlias=AM29FX.04_0049\n"
                                                  "BurstSize=8\nBank0=0x1000,1\n"
                                                  "[AM29FX.04_0049]\nName=Chip B base\nBurstSize=4\n"
                                                  "ChipEraseTimeout=9000\nBank0=0x2000,2 dummy\nBank2=0x20000,7\n"
                                                  "[AM29FX.01_2250]\nName=Chip C\nAlias=AM29FX.99_9999\n"
                                                  "[M58BWX.20_0080]\nName=Burst chip\nBank0=0x10000,4\n"
                                               << more;
    ASSERT_TRUE(db_.Open(files_.File("ExtFlash.dat").c_str()));
  }
  // Init with the library's driver; false when activation fails.
  bool Detect() {
    if (Init() != S_OK) return false;
    // The driver path goes in between the two calls, because the detection and the loading of the
    // driver happen in Activate(), while Init() succeeds even for a chip that is unknown.
    module_.Settings().driver = "Intern.CMSIM.FLASH.Def";
    return module_.Activate() != FALSE;
  }
  // Start address and size of each sector in the module's order, which is not bound to be the
  // order of the chip's own layout.
  std::vector<std::pair<ULONG, ULONG>> SectorList() {
    std::vector<std::pair<ULONG, ULONG>> sectors;
    for (CoFlashSector* s : module_.Sectors()) sectors.emplace_back(s->FirstTargetAddress(), s->Size());
    return sectors;
  }
  // Puts bytes into the transfer buffer when the driver answers the command.
  void AnswerInBuffer(USHORT command, std::vector<BYTE> bytes, USHORT word0 = 0) {
    // The bytes are copied into the answer. A test that changes its vector afterwards must call
    // this again, or the driver goes on giving the old bytes. word0 is the result word that the
    // driver returns beside the buffer, for example the number of bad blocks.
    driver_->answers[command] = [this, bytes, word0](FlashDrvParamBlock& b) {
      intf_.Poke(kTrBuf, bytes);
      b.w[0] = word0;
    };
  }

  // Vendor id, chip id and two further ids that stay zero for a plain chip. These defaults select
  // Chip A.
  USHORT ids_[4] = {0x01, 0x22D7, 0, 0};
  CExtFlashDatHandler db_;
};

TEST_F(ExtFlashDetectTest, TheDatabaseLayoutGivesTheSectorsDoubledForTwoChips) {
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_EQ(module_.GetExtFlashName(), "Chip A");
  EXPECT_EQ(module_.GetExtTypeId(), "AM29FX.01_22D7");
  ASSERT_EQ(module_.Sectors().size(), 8u);
  // Sector 1 starts one sector size above the base: in bus mode 1 the sizes of the database are
  // taken as they are.
  EXPECT_EQ(SectorList()[1], std::make_pair(kChipBase + 0x6000, 0x6000u));
  EXPECT_EQ(module_.GetBurstSize(), 2u);
  EXPECT_EQ(module_.GetTimeout(CStdFlashMod::SectorEraseTO), 7000u);
  // The search starts with all four ids, and the section found is named by the first two alone:
  // the shorter name is accepted where the remaining ids are zero.
  EXPECT_TRUE(Logged("Looking for 'AM29FX.01_22D7_0000_0000' in extflash.dat ..."));
  EXPECT_TRUE(Logged("FLASH Type 'Chip A' found"));
  // The upper half of the chip's base address 0x80000000.
  EXPECT_EQ(driver_->Last(DRV_GET_TYPE).w[1], 0x8000);
  // Bus mode 5: two 16-bit chips side by side, all four ids asked for.
  module_.Exit();
  device_->numbers["Mode"] = 5;
  // Ids three and four are no longer zero, so this detection needs the section with all four ids
  // that is added below.
  ids_[2] = 0x2200;
  ids_[3] = 0x2201;
  WriteDatabase("[AM29FX.01_22D7_2200_2201]\nName=Chip A x2\nBurstSize=2\nBank0=0x6000,8\n");
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_EQ(module_.GetExtFlashName(), "Chip A x2");
  // Both chips are erased together, so a sector covers 2 * 0x6000 = 0xC000 bytes and sector 7
  // starts 0x54000 above the base. The burst doubles in the same way, from 2 to 4.
  EXPECT_EQ(SectorList()[7], std::make_pair(kChipBase + 7 * 0xC000, 0xC000u));
  EXPECT_EQ(module_.GetBurstSize(), 4u);
}

TEST_F(ExtFlashDetectTest, AnAliasGivesLayoutBurstAndTimeoutsButNotTheName) {
  // With ids three asked for in mode 3, the name becomes 01_2249_0001, which is Chip B.
  ids_[1] = 0x2249;
  ids_[2] = 0x0001;
  device_->numbers["Mode"] = 3;
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_EQ(module_.GetExtFlashName(), "Chip B");
  EXPECT_EQ(module_.GetExtTypeId(), "AM29FX.01_2249_0001");
  EXPECT_TRUE(Logged("FLASH alias type 'AM29FX.04_0049' used"));
  // Chip B's own section says BurstSize=8 and one sector of 0x1000. Both are overruled by the
  // alias, which gives 4 here and the nine sectors below.
  EXPECT_EQ(module_.GetBurstSize(), 4u);
  EXPECT_EQ(module_.GetTimeout(CStdFlashMod::ChipEraseTO), 9000u);
  // Neither section sets a sector erase time-out, so the module keeps its default.
  EXPECT_EQ(module_.GetTimeout(CStdFlashMod::SectorEraseTO), 20000u);
  // Two dummy sectors of 0x2000 (locked), then the key numbered 2: seven of 0x20000.
  ASSERT_EQ(module_.Sectors().size(), 9u);
  EXPECT_TRUE(module_.GetSector(0)->IsLocked());
  EXPECT_TRUE(module_.GetSector(1)->IsLocked());
  EXPECT_FALSE(module_.GetSector(2)->IsLocked());
  // The two dummy sectors are locked but still take up addresses: 2 * 0x2000 puts the first usable
  // sector at 0x4000 above the base.
  EXPECT_EQ(SectorList()[2], std::make_pair(kChipBase + 0x4000, 0x20000u));
}

TEST_F(ExtFlashDetectTest, UnknownChipsAndMissingAliasesAreUnknownTypes) {
  // Chip C is in the database, but its alias names a section that is not. The module has no layout
  // then and reports the chip as unknown, just as it does for an id without a section.
  ids_[1] = 0x2250;
  EXPECT_FALSE(Detect());
  EXPECT_TRUE(Logged("Unknown external FLASH type\nVendor-ID: 01h, Chip-ID: 2250h"));
  // A failed activation falls back to the attached state and leaves no sectors behind, so the
  // module can be left with Exit() and tried again.
  EXPECT_EQ(module_.GetState(), FlashModAttached);
  EXPECT_TRUE(module_.Sectors().empty());
  module_.Exit();
  log_->lines.clear();
  ids_[1] = 0x7777;
  EXPECT_FALSE(Detect());
  EXPECT_TRUE(Logged("Unknown external FLASH type\nVendor-ID: 01h, Chip-ID: 7777h"));
}

TEST_F(ExtFlashDetectTest, TheDeviceCanNameItsDatabaseSection) {
  device_->texts["ExtTypeId"] = "M58BWX.20_0080";
  // The burst chip's section has no BurstSize, so the driver's start answer must supply the burst
  // code in the upper byte. The next test leaves it at zero and is refused.
  driver_->init.w[3] = 0x10FF;
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_TRUE(Logged("External FLASH type defined in config file -> skip detection"));
  EXPECT_EQ(module_.GetExtFlashName(), "Burst chip");
  EXPECT_EQ(module_.Sectors().size(), 4u);
  const std::vector<USHORT> codes = driver_->Codes();
  // The section named by the device replaces the question to the chip: the driver is never asked
  // for the ids.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DRV_GET_TYPE), 0);
}

TEST_F(ExtFlashDetectTest, NoBurstSizeFromDriverOrDatabaseRefusesTheModule) {
  device_->texts["ExtTypeId"] = "M58BWX.20_0080";
  EXPECT_FALSE(Detect());
  EXPECT_TRUE(Logged("Can't determine programming burst size"));
  EXPECT_EQ(module_.GetState(), FlashModAttached);
}

TEST_F(ExtFlashDetectTest, CfiTablesGiveTheSectorsAndABadTableFallsBackToTheIds) {
  // A layout from the CFI table has no database section behind it, so the burst size must come
  // from the driver here as well.
  driver_->init.w[3] = 0x10FF;
  driver_->init.w[5] = CAPS2_READ_CFI;
  std::vector<BYTE> cfi(1024, 0);
  const BYTE table[] = {'Q', 'R', 'Y'};
  // Table byte n lies at buffer offset 2 * n, as a 16-bit chip delivers one table byte in each
  // word. "QRY" therefore starts at offset 32.
  for (int k = 0; k < 3; ++k) cfi[(16 + k) * 2] = table[k];
  cfi[44 * 2] = 2;                                            // two regions
  // Each region takes four bytes, low byte first: the number of sectors less one, then the sector
  // size in units of 256 bytes. 0x0003 and 0x0020 give 4 sectors of 0x2000, 0x0001 and 0x0100 give
  // 2 of 0x10000. Together they make the 0x28000 bytes of the log line.
  const BYTE regions[] = {0x03, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x01};  // 4 x 0x2000, 2 x 0x10000
  for (int i = 0; i < 8; ++i) cfi[(45 + i) * 2] = regions[i];
  AnswerInBuffer(DRV_READ_CFI, cfi);
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().driver = "Intern.CMSIM.FLASH.Def";
  // The driver's capability bit and this setting are both on for the CFI read.
  module_.Settings().tryReadCfi = 1;
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(module_.GetExtFlashName(), "CFI defined FLASH");
  EXPECT_TRUE(Logged("CFI defined FLASH detected, size: 0x28000"));
  EXPECT_EQ(SectorList(), (std::vector<std::pair<ULONG, ULONG>>{{kChipBase, 0x2000},
                                                               {kChipBase + 0x2000, 0x2000},
                                                               {kChipBase + 0x4000, 0x2000},
                                                               {kChipBase + 0x6000, 0x2000},
                                                               {kChipBase + 0x8000, 0x10000},
                                                               {kChipBase + 0x18000, 0x10000}}));
  EXPECT_EQ(WordsOf(driver_->Last(DRV_READ_CFI)), (std::vector<USHORT>{17, 0x8000, 0, 0, 256, 0x2000, 0x1000, 0x80FF}));
  // Without "QRY" the chip is looked up by its ids.
  module_.Exit();
  cfi[16 * 2] = 'X';
  // Set again because the answer holds its own copy of the table, which still begins with "QRY".
  AnswerInBuffer(DRV_READ_CFI, cfi);
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().driver = "Intern.CMSIM.FLASH.Def";
  module_.Settings().tryReadCfi = 1;
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_TRUE(Logged("Failed to read CFI information !"));
  // The bad table does not fail the activation. It is logged, and the default ids then lead to
  // Chip A.
  EXPECT_EQ(module_.GetExtFlashName(), "Chip A");
}

TEST_F(ExtFlashDetectTest, GeometryQueriesBuildSectorsAndAnEmptyAnswerFallsBack) {
  driver_->init.w[5] = CAPS2_GET_TYPE2;
  driver_->answers[DRV_GET_TYPE2] = [](FlashDrvParamBlock& b) {
    b.w[0] = 0x800;  // page size
    b.w[1] = 64;     // pages per block
    b.w[2] = 16;     // blocks
    b.w[3] = 0x200;  // burst size
  };
  ASSERT_TRUE(Detect()) << Errors();
  // 0x800 bytes times 64 pages make a block of 0x20000, and 16 blocks make 0x200000. The name is
  // built from that size and the chip type, as no database section is involved.
  EXPECT_EQ(module_.GetExtFlashName(), "2 MByte AM29FX FLASH");
  EXPECT_EQ(module_.Sectors().size(), 16u);
  EXPECT_EQ(SectorList()[15], std::make_pair(kChipBase + 15 * 0x20000, 0x20000u));
  EXPECT_EQ(module_.GetBurstSize(), 0x200u);
  module_.Exit();
  // Zero blocks give no sectors. The module logs that and goes on to look the chip up by its ids.
  driver_->answers[DRV_GET_TYPE2] = [](FlashDrvParamBlock& b) { b.w[0] = b.w[1] = 0x100, b.w[2] = 0; };
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_TRUE(Logged("Failed to create FLASH sector list !"));
  EXPECT_EQ(module_.GetExtFlashName(), "Chip A");
  // A geometry beyond the 32-bit address space is refused the same way.
  module_.Exit();
  // The previous detection logged the same message, so without clearing the log the check below
  // would pass on the old line.
  log_->lines.clear();
  // The product is 2 to the power of 45. Computed in 32 bits it would wrap to zero, so the size
  // has to be checked against the address space.
  driver_->answers[DRV_GET_TYPE2] = [](FlashDrvParamBlock& b) { b.w[0] = b.w[1] = b.w[2] = 0x8000; };
  ASSERT_TRUE(Detect()) << Errors();
  EXPECT_TRUE(Logged("Failed to create FLASH sector list !"));
}

TEST_F(ExtFlashDetectTest, BadBlocksAreLockedAndTheirCountChecked) {
  driver_->init.w[5] = CAPS2_BAD_BLOCK_CHECK | CAPS2_GET_TYPE2;
  driver_->answers[DRV_GET_TYPE2] = [](FlashDrvParamBlock& b) {
    b.w[0] = 0x200;
    b.w[1] = 32;
    b.w[2] = 40;
    b.w[3] = 0x200;
  };
  // One bit for each block, lowest bit first: 0x05 in byte 0 marks blocks 0 and 2, and 0x01 in
  // byte 4 marks block 32. The 40 blocks take two 32-bit words. The 3 at the end is the driver's
  // own count, which must agree with the bits.
  AnswerInBuffer(DRV_GET_BAD_BLOCKS, {0x05, 0, 0, 0, 0x01, 0, 0, 0}, 3);  // blocks 0, 2 and 32
  ASSERT_TRUE(Detect()) << Errors();
  // The fifth word, 40, is the number of blocks to check, taken from the geometry answer.
  EXPECT_EQ(WordsOf(driver_->Last(DRV_GET_BAD_BLOCKS)), (std::vector<USHORT>{21, 0x8000, 0, 0, 40, 0x2000, 0x1000, 0x80FF}));
  for (ULONG i = 0; i < 40; ++i) EXPECT_EQ(module_.GetSector(i)->IsLocked(), i == 0 || i == 2 || i == 32) << i;
  EXPECT_TRUE(Logged("3 bad blocks found"));
  // Two bits set, three announced.
  module_.Exit();
  AnswerInBuffer(DRV_GET_BAD_BLOCKS, {0x05, 0, 0, 0, 0, 0, 0, 0}, 3);
  // A map that disagrees with its count cannot be relied on to lock the right blocks, so the
  // activation fails instead of going on with two locked sectors.
  EXPECT_FALSE(Detect());
  EXPECT_TRUE(Logged("Check for bad blocks: invalid result !"));
}

TEST_F(ExtFlashDetectTest, RamIsWrittenDirectlyWithoutADriver) {
  device_->texts["Type"] = "RAM";
  // RAM has neither ids nor a database section, so the range's size is needed: it becomes the one
  // sector. No driver path is set either.
  device_->numbers["Range0Size"] = 0x2000;
  device_->numbers["Range0Start"] = 0xA0000000;
  intf_.AddMemory(0xA0000000, 0x2000, 0);
  ASSERT_EQ(Init(), S_OK);
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_EQ(module_.GetExtFlashName(), "RAM");
  EXPECT_EQ(SectorList(), (std::vector<std::pair<ULONG, ULONG>>{{0xA0000000, 0x2000}}));
  EXPECT_TRUE(driver_->commands.empty());
  EXPECT_TRUE(module_.IsRamType());
  const std::vector<BYTE> data = {1, 2, 3, 4};
  EXPECT_EQ(module_.ProgramBlock(0xA0000010, 4, 4, data.data()), FlashJobDone);
  EXPECT_EQ(intf_.Memory(0xA0000010, 4), data);
  // Checked again after programming: the bytes went through the interface, and activation as well
  // as writing did without the driver.
  EXPECT_TRUE(driver_->commands.empty());
}

TEST_F(ExtFlashDetectTest, AutodetectionFindsTheFamilyByTheIds) {
  platform::ComPtr<fakes::CFakeMcuInfo> mcu;
  ASSERT_EQ(platform::CreateInstance(&mcu), S_OK);
  mcu->family = "Zircel";
  CZEBMcuInfoWrapper mcuWrapper;
  mcuWrapper.Attach(static_cast<IZEBMcuInfo*>(mcu.Get()));
  device_->texts["Type"] = "auto";
  // As above, the burst chip's section gives no burst size, so the driver must.
  driver_->init.w[3] = 0x10FF;
  using Node = sim::dat::Node;
  auto entry = [&](const char* name) {
    return Node::Key(name, {Node::String("Title", name), Node::Sections("SecList", {{kRam, Bytes(image_)}})});
  };
  // Autodetection takes two drivers. The one under "Auto" reads the ids; once they name a family,
  // the driver for that family is used, here the one under "m58". The core part of both paths
  // comes from the MCU family Zircel.
  const std::vector<Node> root = {
      Node::String("Signature", CDrvLibHandler::kSignature), Node::String("Version", "1"),
      Node::Key("Extern", {Node::Key("Auto", {Node::Key("Arch1", {Node::Key("Zircel", {entry("IRAM")})})}),
                           Node::Key("m58", {Node::Key("Arch1", {Node::Key("Zircel", {entry("IRAM")})})})})};
  std::ofstream(files_.File("auto.dat"), std::ios::binary) << sim::dat::File(root);
  ASSERT_TRUE(library_.Open(files_.File("auto.dat").c_str()));
  // Together with the chip id below this matches M58BWX.20_0080, so the family is found by trying
  // the ids against the database and not from the device's type, which says "auto".
  ids_[0] = 0x20;
  ids_[1] = 0x0080;
  ASSERT_EQ(Init(&mcuWrapper), S_OK);
  ASSERT_TRUE(module_.Activate()) << Errors();
  EXPECT_TRUE(Logged("FLASH Family 'M58BWX' detected"));
  EXPECT_EQ(module_.GetExtType(), "M58BWX");
  // No driver was set in the settings; the module worked out this path from the detected family,
  // bus mode 1 and the MCU.
  EXPECT_EQ(module_.GetDrvPath(), "Extern.m58.Arch1.Zircel.IRAM");
  EXPECT_EQ(module_.GetExtFlashName(), "Burst chip");
  // No family knows the ids: the autodetection fails.
  module_.Exit();
  ids_[1] = 0x0081;
  device_->texts["Type"] = "auto";
  ASSERT_EQ(Init(&mcuWrapper), S_OK);
  EXPECT_FALSE(module_.Activate());
  EXPECT_TRUE(Logged("Failed to autodetect FLASH type !"));
}

TEST_F(ExtFlashDetectTest, AMisalignedStartWrapsTheLowerSectorsAboveTheLast) {
  platform::ComPtr<fakes::CFakeMcuInfo> mcu;
  ASSERT_EQ(platform::CreateInstance(&mcu), S_OK);
  mcu->type = "OstrelTV";
  CZEBMcuInfoWrapper mcuWrapper;
  mcuWrapper.Attach(static_cast<IZEBMcuInfo*>(mcu.Get()));
  // The chip has eight sectors of 0x20000, but 0x410000 is no multiple of 0x20000: the start lies
  // 0x10000 into a sector.
  device_->numbers["Range0Start"] = 0x410000;
  WriteDatabase("[AM29FX.01_22D8]\nName=Chip D\nBurstSize=2\nBank0=0x20000,8\n");
  ids_[1] = 0x22D8;
  ASSERT_EQ(Init(&mcuWrapper), S_OK);
  module_.Settings().driver = "Intern.CMSIM.FLASH.Def";
  ASSERT_TRUE(module_.Activate()) << Errors();
  const std::vector<std::pair<ULONG, ULONG>> sectors = SectorList();
  ASSERT_EQ(sectors.size(), 9u);
  // The sector that holds the start is split. Its upper half comes first at 0x410000, the seven
  // whole sectors follow from 0x420000, and the lower half appears above them at 0x500000. That
  // makes nine entries for eight sectors, still 0x100000 bytes in all.
  EXPECT_EQ(sectors[0], std::make_pair(0x410000u, 0x10000u));
  EXPECT_EQ(sectors[1], std::make_pair(0x420000u, 0x20000u));
  EXPECT_EQ(sectors[8], std::make_pair(0x500000u, 0x10000u));
  EXPECT_TRUE(Logged("Misaligned FLASH start address 0x00410000 detected ! Reordering FLASH sectors"));
  EXPECT_TRUE(Logged("This may lead to problems when using Sector Erase function !"));
}

TEST(ExtFlashDatHandler, LayoutKeysCountTheSectorsDefinedSoFar) {
  TempDir files;
  std::ofstream(files.File("ExtFlash.dat")) << "[A]\nBank0=0x2000,2\nBank2=0x20000,7\n"
                                               "[B]\nSize0=0x1000,8\nBank1=0x9999,1\nSize8=0x2000\nBank9= \n"
                                               "[C]\nBank0=0x2000,2 dummy\nBank2=0,4\nBank6=0x100,1\n"
                                               "[D]\nName=Long name of a chip that is far longer than allowed\n";
  CExtFlashDatHandler db;
  EXPECT_FALSE(db.Open(files.File("missing.dat").c_str()));
  ASSERT_TRUE(db.Open(files.File("ExtFlash.dat").c_str()));
  // Writes a bank as the size in hexadecimal, the count in decimal and the dummy mark, so "2000*2"
  // is two sectors of 0x2000.
  auto layout = [&](const char* section) {
    std::vector<std::string> banks;
    for (const ExtFlashBank& b : db.ReadLayout(section))
      banks.push_back(platform::Format("%X*%u%s", b.size, b.count, b.dummy ? " dummy" : ""));
    return banks;
  };
  // Bank0 defines two sectors, so the next key looked for is the one numbered 2.
  EXPECT_EQ(layout("A"), (std::vector<std::string>{"2000*2", "20000*7"}));
  // Size and Bank keys are both accepted. After eight sectors number 8 is next, so Bank1 is passed
  // over; a missing count means one sector, and the blank Bank9 ends the list.
  EXPECT_EQ(layout("B"), (std::vector<std::string>{"1000*8", "2000*1"}));
  // A sector size of zero ends the list, and Bank6 after it is not reached.
  EXPECT_EQ(layout("C"), (std::vector<std::string>{"2000*2 dummy"}));
  // Longer names are cut to 32 characters, and a section that does not exist gives an empty name.
  EXPECT_EQ(db.ChipName("D").size(), 32u);
  EXPECT_EQ(db.ChipName("E"), "");
}

}  // namespace
