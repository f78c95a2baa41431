// The files generated from the maker's three-core board (build/share/zr2-multi) through the
// database and its wrappers, compared with the board file as krvsim reads it: the controller, the
// three cores and the master, the co-processor, the timer's register names, the flash device with
// its sectors, and the driver library's entry for it.
#include <gtest/gtest.h>

#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "sim/Board.h"
#include "sim/DriverImage.h"
#include "tests/support/TempDir.h"

namespace {

// Compares generated files of the 32-bit boards with the ini files they share with the simulator.
// For the three-core board the fixture loads the ini into board_; one test then walks controller,
// cores, co-processor, timer registers and flash through the database, the other opens the driver
// library directly. The first-generation boards follow as a parameterised test that loads its own
// board and repeats the walk for a single core and its co-processor. Expected addresses mostly
// come from the ini, expected names are literals.
class GeneratedZircelBoardTest : public TargbaseFixture {
 protected:
  // Joined by literal concatenation, so KRV_BIN_DIR must be defined as a quoted string.
  static constexpr const char* kShare = KRV_BIN_DIR "/../share/zr2-multi";
  void SetUp() override {
    TargbaseFixture::SetUp();
    std::string error;
    // Stops the test before its body when the ini cannot be read; board_ would otherwise hold
    // nothing worth comparing.
    ASSERT_TRUE(board_.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/zr2-multi.ini", &error)) << error;
  }
  sim::Board board_;
};

TEST_F(GeneratedZircelBoardTest, CoresCoprocessorAndFlashAgreeWithTheBoardFile) {
  UseTypes(ReadAll(std::string(kShare) + "/Types_KRV.dat"));
  Start();
  ASSERT_EQ(Load(std::string(kShare) + "/Targets/zr2-multi.cfg"), S_OK) << LastError();
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(Mcu(0).Get()));
  std::string text;
  mcu.GetFamily(text);
  EXPECT_EQ(text, "Zircel");
  ULONG value = 0;
  EXPECT_TRUE(mcu.QueryNumEntry("JtagId", 0, value));
  EXPECT_EQ(value, board_.maker.idcode);
  // The default of 7 is there to be missed: the entry must exist and hold 0, not merely be absent.
  EXPECT_TRUE(mcu.QueryNumEntry("HasQlk", 7, value));
  EXPECT_EQ(value, 0u);
  // The co-processor counts as a core of the controller and stands behind the CPUs, so its index
  // equals the number of CPUs.
  ASSERT_EQ(mcu.GetNumOfCores(), board_.zircel.cores + 1);

  for (ULONG n = 0; n < board_.zircel.cores; ++n) {
    CZEBCoreInfoWrapper core;
    ASSERT_TRUE(mcu.GetCoreInfo(n, core));
    core.GetName(text);
    EXPECT_EQ(text, "CPU" + std::to_string(n));
    core.GetType(text);
    EXPECT_EQ(text, "ZR-1-6E");
    EXPECT_TRUE(core.QueryStringEntry("TargIntf", text));
    EXPECT_EQ(text, "KRV.Zr2CoreTargIntf");
    // Each core carries its own position; 9 as default lies outside the range of n, so it cannot
    // pass for an index.
    EXPECT_TRUE(core.QueryNumEntry("BsCoreIdx", 9, value));
    EXPECT_EQ(value, n);
    EXPECT_TRUE(core.QueryNumEntry("RegsBaseAddr", 0, value));
    // Each core has its own register base, so the ini must list at least as many bases as cores.
    // The addresses checked next are the same for each core.
    EXPECT_EQ(value, board_.zircel.regsBases[n]);
    EXPECT_TRUE(core.QueryNumEntry("VglBaseAddr", 0, value));
    EXPECT_EQ(value, board_.zircel.vglBase);
    EXPECT_TRUE(core.QueryNumEntry("StmBaseAddr", 0, value));
    EXPECT_EQ(value, board_.stm.base);
    // Here the presence of the entries is what counts; value is overwritten on each pass and not
    // compared.
    for (const char* key : {"PsprBaseAddr", "DsprBaseAddr", "IcacheBaseAddr", "ScuBaseAddr"})
      EXPECT_TRUE(core.QueryNumEntry(key, 0, value)) << key;
    // The master entry: core 0 is the master, the others name it as the target manager links.
    if (n == 0) {
      EXPECT_TRUE(core.QueryNumEntry("IsMaster", 0, value));
      EXPECT_EQ(value, 1u);
    } else {
      // A slave names its master by controller and core, joined with a dot.
      EXPECT_TRUE(core.QueryStringEntry("Master", text));
      EXPECT_EQ(text, "ZR2MULTI.CPU0");
    }
    // Declared inside the loop, so each core's setup storage is released before the next core is
    // asked.
    platform::ComPtr<DIZEBStorage> setup;
    EXPECT_TRUE(core.AccPrivateConfig("Zr2CoreTargIntf", &setup));
  }
  CZEBCoreInfoWrapper pvx;
  // With three CPUs, indexes 0 to 2, this asks for index 3.
  ASSERT_TRUE(mcu.GetCoreInfo(board_.zircel.cores, pvx));
  pvx.GetName(text);
  EXPECT_EQ(text, "PVX");
  EXPECT_TRUE(pvx.QueryStringEntry("TargIntf", text));
  EXPECT_EQ(text, "KRV.Zr2PVXTargIntf");
  const std::pair<const char*, uint32_t> pvxKeys[] = {{"RegsBaseAddr", board_.pvx.regsBase},
                                                      {"DataBaseAddr", board_.pvx.data},
                                                      {"CodeBaseAddr", board_.pvx.code},
                                                      {"StepIntReg", board_.pvx.srn},
                                                      {"JtagClient", 1}};
  for (const auto& [key, expected] : pvxKeys) {
    // The result is checked beside the value, so an expected address of 0 could not be met by the
    // default alone.
    EXPECT_TRUE(pvx.QueryNumEntry(key, 0, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }

  // The timer's words under every core's register names.
  platform::ComPtr<IZEBCoreInfo> core0;
  // Register names are resolved by the core's raw interface, so the core is fetched once more
  // without its wrapper.
  ASSERT_EQ(Mcu(0)->GetCoreInfo(0, &core0), S_OK);
  for (unsigned t = 0; t < 4; ++t) {
    ULONG address = 0;
    const std::string name = "STM2_TIM" + std::to_string(t);
    EXPECT_EQ(core0->GetRegAddrFromName(platform::Bstr(name).Get(), &address), S_OK) << name;
    // The words lie 4 bytes apart from offset 0x10: STM2_TIM0 is at base + 0x10 and STM2_TIM3 at
    // base + 0x10 + 12, that is base + 0x1C.
    EXPECT_EQ(address, board_.stm.base + 0x10 + 4 * t) << name;
  }

  CZEBMemDevInfoWrapper flash;
  ASSERT_TRUE(mcu.GetMemDevInfo(0, flash));
  ULONG start = 0;
  ASSERT_TRUE(flash.GetRangeStart(0, 0, start));
  EXPECT_EQ(start, board_.flashBase);
  EXPECT_EQ(flash.GetRangeSize(0), board_.flashSize);
  EXPECT_TRUE(flash.QueryStringEntry("Sector0", text));
  // Base, sector size and count: 8 sectors of 0x8000 bytes cover 0x40000 bytes from 0x80000000.
  EXPECT_EQ(text, "0x80000000,0x8000,8");
}

TEST_F(GeneratedZircelBoardTest, TheDriverEntryHoldsTheZircelImage) {
  platform::ComPtr<DIZEBStorage> lib = OpenFile(ZEBStorageDataFile, std::string(kShare) + "/FlashDrv_KRV.dat", 0, 1);
  ASSERT_TRUE(lib);
  // Same path as for the 16-bit boards, with the controller's name ZR2MULTI as the driver key.
  platform::ComPtr<DIZEBStorage> def =
      Key(Key(Key(Key(lib.Get(), "Intern", 0).Get(), "ZR2MULTI", 0).Get(), "FLASH", 0).Get(), "Def", 0);
  ASSERT_TRUE(def);
  // The driver begins at the RAM base itself; there is no offset for a stub as on the 16-bit
  // boards.
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "DrvStart")), board_.ramBase);
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "TrBufStart")), board_.driver.trbufStart);
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "TrBufSize")), board_.driver.trbufSize);
  // krvsim's image beside the board copy is one for the 32-bit core.
  sim::DriverImage image;
  std::string error;
  // The image's file name is taken from the ini file, so renaming the image there is enough for
  // this test to follow.
  ASSERT_TRUE(image.Load(std::string(kShare) + "/sim/" + board_.driver.image, &error)) << error;
  EXPECT_EQ(image.CoreKind(), sim::DriverImage::Kind::Zircel);
}

// The first-generation boards (build/share/zr13, zr131, zr16-first): the core's type, target
// interface and base addresses, the controller's invalidation, permission, time measurement,
// suspend and clock entries, and the register names the first-generation target interface resolves.
struct FirstGenBoard {
  // Used for three paths, which must agree: the ini file, the share directory and the
  // configuration file in it.
  const char* name;
  const char* type;
};

// Has no SetUp of its own, as its single test loads the board into a local variable.
class GeneratedFirstGenBoardTest : public TargbaseFixture, public ::testing::WithParamInterface<FirstGenBoard> {};

TEST_P(GeneratedFirstGenBoardTest, CoreControllerAndRegistersAgreeWithTheBoardFile) {
  const FirstGenBoard& c = GetParam();
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + c.name;
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + c.name + ".ini", &error)) << error;
  UseTypes(ReadAll(share + "/Types_KRV.dat"));
  Start();
  ASSERT_EQ(Load(share + "/Targets/" + c.name + ".cfg"), S_OK) << LastError();
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(Mcu(0).Get()));
  ULONG value = 0;
  std::string text;
  EXPECT_TRUE(mcu.QueryNumEntry("JtagId", 0, value));
  EXPECT_EQ(value, board.maker.idcode);
  EXPECT_TRUE(mcu.QueryNumEntry("InvalidateCacheType", 0, value));
  EXPECT_EQ(value, 2u);
  EXPECT_TRUE(mcu.QueryNumEntry("InvalidateCacheAddr", 0, value));
  // The entry lies 20 bytes below the first cache word of the ini file. Adding on the left avoids
  // an unsigned wrap on the right, and at(0) throws if the ini lists no cache words.
  EXPECT_EQ(value + 20, board.zircel.cacheWords.at(0));
  EXPECT_TRUE(mcu.QueryNumEntry("AllowHandleSwBrpCacheBug", 0, value));
  EXPECT_EQ(value, 1u);
  // Expected to be absent: the query returns true for an entry that exists, even one holding 0.
  EXPECT_FALSE(mcu.QueryNumEntry("AllowHandlePravZr028Bug", 0, value));
  EXPECT_TRUE(mcu.QueryNumEntry("UseStmForPtm", 0, value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(mcu.QueryStringEntry("Suspend", text));
  EXPECT_EQ(text, "STM,PVX");
  EXPECT_TRUE(mcu.QueryStringEntry("PllCalc", text));
  EXPECT_EQ(text, "ZEB.ZRKFPllCalc");
  // One CPU at index 0 and the co-processor at index 1.
  ASSERT_EQ(mcu.GetNumOfCores(), 2u);

  CZEBCoreInfoWrapper core;
  ASSERT_TRUE(mcu.GetCoreInfo(0, core));
  core.GetType(text);
  EXPECT_EQ(text, c.type);
  EXPECT_TRUE(core.QueryStringEntry("TargIntf", text));
  EXPECT_EQ(text, "KRV.ZrCoreTargIntf");
  // The ScuBaseAddr value is written out; the other three follow the ini file.
  const std::pair<const char*, uint32_t> keys[] = {{"RegsBaseAddr", board.zircel.regsBase},
                                                   {"ScuBaseAddr", 0xF0000000},
                                                   {"StmBaseAddr", board.stm.base},
                                                   {"VglBaseAddr", board.zircel.vglBase}};
  for (const auto& [key, expected] : keys) {
    EXPECT_TRUE(core.QueryNumEntry(key, 0, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }
  CZEBCoreInfoWrapper pvx;
  ASSERT_TRUE(mcu.GetCoreInfo(1, pvx));
  EXPECT_TRUE(pvx.QueryStringEntry("TargIntf", text));
  EXPECT_EQ(text, "KRV.ZrPVXTargIntf");
  EXPECT_TRUE(pvx.QueryNumEntry("StepIntReg", 0, value));
  EXPECT_EQ(value, board.pvx.srn);

  // The registers by name, where krvsim has them.
  platform::ComPtr<IZEBCoreInfo> core0;
  ASSERT_EQ(Mcu(0)->GetCoreInfo(0, &core0), S_OK);
  // Doubles as the list of known addresses for the check of protected registers below. STM_TIM3 is
  // the fourth word: 0x10 + 3 * 4 = 0x1C.
  const std::pair<const char*, uint32_t> registers[] = {{"PC", board.zircel.regsBase + 0xFE08},
                                                        {"STM_CLC", board.stm.base},
                                                        {"STM_TIM0", board.stm.base + 0x10},
                                                        {"STM_TIM3", board.stm.base + 0x1C},
                                                        {"PVX_CLC", board.pvx.regsBase},
                                                        {"PLL_CLC", 0xF0000040},
                                                        {"EBU_CLC", 0xF8000000}};
  for (const auto& [name, expected] : registers) {
    ULONG address = 0;
    EXPECT_EQ(core0->GetRegAddrFromName(platform::Bstr(name).Get(), &address), S_OK) << name;
    EXPECT_EQ(address, expected) << name;
  }
  // Every protected register of the board is one the configuration names.
  for (const uint32_t reg : board.zircel.protectedRegs) {
    // Seeded with one co-processor register that the table above does not list; without it, a
    // board protecting that address would fail.
    bool named = reg == board.pvx.regsBase + 0x10;
    for (const auto& [name, address] : registers) named = named || address == reg;
    // One direction is checked: a protected register needs a name, while a named one need not be
    // protected. The address is printed in hex for comparison with the ini file.
    EXPECT_TRUE(named) << std::hex << reg;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, GeneratedFirstGenBoardTest,
                         ::testing::Values(FirstGenBoard{"zr13", "ZR-1-3"}, FirstGenBoard{"zr131", "ZR-1-3-1"},
                                           FirstGenBoard{"zr16-first", "ZR-1-6"}),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so zr16-first has to become zr16_first; the other two names
                           // pass unchanged.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
