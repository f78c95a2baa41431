// The board file reader and the flash image loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "sim/IntelHex.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

// The sector checks agree with each other: eight sectors of 0x8000 make the 0x40000 flash size, so
// the last one, index 7, starts at 7 * 0x8000 = 0x38000.
TEST(BoardTest, DefaultBoardFile) {
  Board b = test::DefaultBoard();
  EXPECT_EQ(b.description, "ZAN JTAG SIM");
  EXPECT_TRUE(b.chipH);
  EXPECT_EQ(b.dpIdcode, 0x4BA00477U);
  EXPECT_EQ(b.flashSize, 0x40000U);
  EXPECT_EQ(b.SectorText(), "8x0x8000");
  EXPECT_EQ(b.ramBase, 0x20000000U);
  EXPECT_TRUE(b.nsrst.valid && b.nsrst.high && b.nsrst.bit == 1);
  EXPECT_EQ(b.driver.image, "flashdrv-cm-sim.bin");
  EXPECT_EQ(b.driver.trbufStart, 0x20008000U);
  EXPECT_EQ(b.driver.trbufSize, 0x8000U);
  EXPECT_EQ(b.driver.BurstSize(), 256U);
  EXPECT_EQ(b.driver.caps, 0x84DF);
  EXPECT_EQ(b.driver.caps2, 0x0001);
  EXPECT_EQ(b.driver.sectorEraseUs, 20000U);
  EXPECT_EQ(b.driver.programUsPerBurst, 200U);
  EXPECT_EQ(b.SectorList()[7], std::make_pair(0x38000U, 0x8000U));
}

// Each text must fail in one of two stages, the INI syntax or the board's own checks, and the
// stage that refuses it must leave a message. For example, 7 * 0x8000 is 0x38000, short of the
// 0x40000 declared, and 0xFFFFF000 + 0x2000 runs past 32 bits.
TEST(BoardTest, RejectsInconsistentFiles) {
  const char* bad[] = {
      "[memory]\nflash=0,0x40000,sectors=7x0x8000\n",       // sectors do not add up
      "[memory]\nflash=0,0x40000\nram=0x20000,0x40000\n",   // overlap
      "[memory]\nram=0x20000000\n",
      "[memory]\nram=0x20000000,0x10000\nextra_ram=0x2000F000,0x2000\n",  // overlaps the RAM
      "[memory]\nextra_ram=0x30000000,0x1000\nextra_ram=0x30000800,0x10\n",  // overlaps another
      "[memory]\nextra_ram=0xFFFFF000,0x2000\n",                        // past the top
      "[probe]\nchip=FT232R\n",
      "[probe]\nnsrst=L1\n",                                 // a JTAG pin
      "[jtag]\ndp_idcode=0x1FFFFFFFF\n",
      "[jtag]\nvendor_ir=1\n",
      "key=value\n",                                         // outside a section
      "[probe\n",
      "[driver]\ntrbuf=0x2000F000,0x2000\n",                // transfer buffer past the RAM
      "[driver]\ntrbuf=0x20000000,0x10000\n",              // too large for Init's 16-bit answer
      "[driver]\ntype_ids=1,2,3,4,5\n",
      "[driver]\nburst=0x100\n",
  };
  for (const char* text : bad) {
    IniFile ini;
    Board b;
    std::string error;
    // The && skips FromIni once Parse has failed, so a syntax error's message is the one checked
    // below.
    EXPECT_FALSE(ini.Parse(text, &error) && b.FromIni(ini, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(BoardTest, SectorGroupsAndComments) {
  IniFile ini;
  Board b;
  std::string error;
  // Mixed case, spaces around the separators and a trailing comment must all be accepted. The
  // groups fill the flash exactly: 4 * 0x4000 + 0x10000 + 0x10000 = 0x30000.
  ASSERT_TRUE(ini.Parse("[Memory]\nFLASH = 0x08000000, 0x30000, sectors=4x0x4000+1x0x10000+1x0x10000  ; mixed\n",
                        &error));
  ASSERT_TRUE(b.FromIni(ini, &error)) << error;
  EXPECT_EQ(b.flashBase, 0x08000000U);
  // Two neighbouring groups of equal size stay separate and are not merged into 2x0x10000.
  EXPECT_EQ(b.SectorText(), "4x0x4000+1x0x10000+1x0x10000");
  // A group without an @ suffix gets -1, one entry per group.
  EXPECT_EQ(b.sectorAreas, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(BoardTest, SectorGroupsNameProtectionAreas) {
  IniFile ini;
  Board b;
  std::string error;
  ASSERT_TRUE(ini.Parse("[memory]\nflash=0,0x40000,sectors=2x0x8000@0+ 1x0x8000@1+5x0x8000@0\n", &error));
  ASSERT_TRUE(b.FromIni(ini, &error)) << error;
  // Areas are kept per group, not per sector: three entries for 2 + 1 + 5 = 8 sectors.
  EXPECT_EQ(b.sectorAreas, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(b.SectorList().size(), 8u);  // the areas change nothing of the flash itself
  // The counts still add up to eight sectors, so only the area suffix can be at fault. Parse must
  // succeed, which leaves the refusal to FromIni.
  for (const char* bad : {"sectors=2x0x8000@+6x0x8000", "sectors=2@0x0x8000+6x0x8000", "sectors=8x0x8000@x"}) {
    IniFile badIni;
    Board other;
    ASSERT_TRUE(badIni.Parse(std::string("[memory]\nflash=0,0x40000,") + bad + "\n", &error));
    EXPECT_FALSE(other.FromIni(badIni, &error)) << bad;
  }
}

TEST(IntelHexTest, ReadsRecordsAndRejectsBadChecksums) {
  std::string path = ::testing::TempDir() + "/krvsim-image.hex";
  {
    // The inner scope closes the stream, so the records are on disk before the reader opens the
    // file.
    std::ofstream f(path);
    // The first record sets the upper address half to 0x0800, so the four data bytes land at
    // 0x08000010 to 0x08000013. The data record's bytes sum to 0x1E, and 0xE2 brings that to 0
    // modulo 256.
    f << ":020000040800F2\n:0400100001020304E2\n:00000001FF\n";
  }
  std::map<uint32_t, uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadIntelHex(path, &bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), 4U);
  EXPECT_EQ(bytes[0x08000010], 1);
  EXPECT_EQ(bytes[0x08000013], 4);
  {
    std::ofstream f(path);
    // The same data record with its checksum one too high: the sum ends in 0x01 instead of 0.
    f << ":0400100001020304E3\n";
  }
  EXPECT_FALSE(ReadIntelHex(path, &bytes, &error));
  std::remove(path.c_str());
}

TEST(IntelHexTest, FlashLoadPlacesTheImage) {
  Model model(test::DefaultBoard());
  std::string path = ::testing::TempDir() + "/krvsim-image2.hex";
  {
    std::ofstream f(path);
    f << ":0400100001020304E2\n:00000001FF\n";
  }
  std::string error;
  ASSERT_TRUE(model.LoadFlash(path, &error)) << error;
  EXPECT_EQ(model.bus.Flash()[0x10], 1);
  // The byte just below the image keeps the erased value.
  EXPECT_EQ(model.bus.Flash()[0x0F], 0xFF);
  {
    std::ofstream f(path);
    // Both checksums are right; the upper half 0x2000 puts the byte at 0x20000000, the RAM base.
    f << ":020000042000DA\n:0100000001FE\n";  // RAM, not flash
  }
  EXPECT_FALSE(model.LoadFlash(path, &error));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace sim
