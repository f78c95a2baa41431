// The files generated from the maker's 16-bit boards (build/share/pemrel, build/share/fennic)
// through the database and its wrappers, compared with the board files as krvsim reads them: the
// controller's family, the 16-bit core with the entries its target interface reads, the flash
// device with its module class and sectors, and the driver library's entry under the key the
// driver library handler looks for.
#include <gtest/gtest.h>

#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "sim/Board.h"
#include "sim/DriverImage.h"

namespace {

// Runs the same two tests for each 16-bit board, one row of this struct per board. SetUp reads the
// board's ini file into board_, which supplies most expected numbers; the row supplies the names
// that the ini is not asked for. The first test starts the database with the board's own types
// file and walks from controller to core to flash. The second needs no database object: it opens
// the driver library as a storage and loads the simulator's driver image beside it.
struct OstrelBoard {
  const char* name;
  const char* family;
  const char* driverKey;
  const char* flashModClass;
  // Compared directly with the IsFennik entry, so it has to be 0 or 1; it also selects the
  // expected PllCalc name.
  ULONG fennic;
};

class GeneratedOstrelBoardTest : public TargbaseFixture, public ::testing::WithParamInterface<OstrelBoard> {
 protected:
  std::string Share() const { return std::string(KRV_BIN_DIR) + "/../share/" + GetParam().name; }
  void SetUp() override {
    TargbaseFixture::SetUp();
    std::string error;
    // A fatal failure here keeps the test body from running, so the tests can rely on a filled
    // board_.
    ASSERT_TRUE(board_.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + GetParam().name + ".ini", &error)) << error;
  }
  sim::Board board_;
};

TEST_P(GeneratedOstrelBoardTest, TheCoreAndTheFlashAgreeWithTheBoardFile) {
  const OstrelBoard& b = GetParam();
  UseTypes(ReadAll(Share() + "/Types_KRV.dat"));
  Start();
  ASSERT_EQ(Load(Share() + "/Targets/" + b.name + ".cfg"), S_OK) << LastError();
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(Mcu(0).Get()));
  std::string text;
  mcu.GetFamily(text);
  EXPECT_EQ(text, b.family);
  ASSERT_EQ(mcu.GetNumOfCores(), 1u);
  CZEBCoreInfoWrapper core;
  ASSERT_TRUE(mcu.GetCoreInfo(0, core));
  core.GetType(text);
  EXPECT_EQ(text, "OstrelV2");
  EXPECT_TRUE(core.QueryStringEntry("TargIntf", text));
  EXPECT_EQ(text, "KRV.OstrelV2TargIntf");
  ULONG value = 0;
  EXPECT_TRUE(core.QueryNumEntry("JtagId", 0, value));
  EXPECT_EQ(value, board_.maker.idcode);
  // HasQlk follows the link direction in the ini file and IsFennik follows the row; the others are
  // expected to be 0 on both boards.
  const std::pair<const char*, ULONG> flags[] = {{"HasQlk", board_.qlk.dir != sim::QlkSetup::Dir::None ? 1u : 0u},
                                                 {"HasXwp", 0},
                                                 {"HasXwpCan", 0},
                                                 {"HasVetr", 0},
                                                 {"HasIcache", 0},
                                                 {"IsFennik", b.fennic},
                                                 {"IsFennicULE", 0},
                                                 {"SuspCaps", 0},
                                                 {"AllowPtm", 0}};
  for (const auto& [key, expected] : flags) {
    // The default of 99 differs from each expected flag, and the result must be true, so a flag
    // has to be written out even when it is 0.
    EXPECT_TRUE(core.QueryNumEntry(key, 99, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }
  EXPECT_TRUE(core.QueryStringEntry("PllCalc", text));
  EXPECT_EQ(text, b.fennic ? "ZEB.FennicxPllCalc" : "ZEB.PemrelxPllCalc");
  platform::ComPtr<DIZEBStorage> setup;
  EXPECT_TRUE(core.AccPrivateConfig("OstrelV2TargIntf", &setup));

  CZEBMemDevInfoWrapper flash;
  ASSERT_TRUE(mcu.GetMemDevInfo(0, flash));
  ULONG start = 0;
  ASSERT_TRUE(flash.GetRangeStart(0, 0, start));
  EXPECT_EQ(start, board_.flashBase);
  // Size and start come from the ini file, while the sector text below is a literal shared by both
  // boards.
  EXPECT_EQ(flash.GetRangeSize(0), board_.flashSize);
  EXPECT_TRUE(flash.QueryStringEntry("FlashModClass", text));
  EXPECT_EQ(text, b.flashModClass);
  EXPECT_TRUE(flash.QueryStringEntry("Sector0", text));
  EXPECT_EQ(text, "0x00C00000,0x8000,2,0");  // the first two sectors: protection area 0
}

TEST_P(GeneratedOstrelBoardTest, TheDriverEntryHoldsThe16BitImageBehindTheStub) {
  const OstrelBoard& b = GetParam();
  platform::ComPtr<DIZEBStorage> lib = OpenFile(ZEBStorageDataFile, Share() + "/FlashDrv_KRV.dat", 0, 1);
  ASSERT_TRUE(lib);
  // Walks Intern, the driver key, FLASH, Def, each key opened from the one before. The driver key
  // is not the board's name: pemrel is filed under Pemrelx and fennic under FENNIC.
  platform::ComPtr<DIZEBStorage> def =
      Key(Key(Key(Key(lib.Get(), "Intern", 0).Get(), b.driverKey, 0).Get(), "FLASH", 0).Get(), "Def", 0);
  ASSERT_TRUE(def);
  // The driver starts 16 bytes behind the stub address of the ini file; moving the stub moves this
  // entry too. The cast keeps the comparison unsigned.
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "DrvStart")), board_.core16.stub + 16);
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "TrBufStart")), board_.driver.trbufStart);
  EXPECT_EQ(static_cast<ULONG>(ReadLong(def.Get(), "TrBufSize")), board_.driver.trbufSize);
  sim::DriverImage image;
  std::string error;
  ASSERT_TRUE(image.Load(Share() + "/sim/flashdrv-" + b.name + ".bin", &error)) << error;
  EXPECT_EQ(image.CoreKind(), sim::DriverImage::Kind::Ostrel);
  EXPECT_EQ(image.Bytes()[image.StopOffset()], 0x8C);
}

// The last argument turns the board name into the test's suffix. GoogleTest takes letters, digits
// and underscores there, which both names satisfy.
INSTANTIATE_TEST_SUITE_P(Boards, GeneratedOstrelBoardTest,
                         ::testing::Values(OstrelBoard{"pemrel", "OstrelS-V2", "Pemrelx", "Pemrelx", 0},
                                           OstrelBoard{"fennic", "QZV-Ostrelx", "FENNIC", "Fennic", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
