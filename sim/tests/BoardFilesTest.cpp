// The files generated from a board file, judged by the tools that read such files elsewhere:
// python's configparser for the target configuration and krv.ini, objcopy for the example
// Intel hex, and krvsim's own board loader for the board copy with its driver image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "sim/DriverImage.h"
#include "sim/Model.h"
#include "sim/gen/BoardFiles.h"
#include "sim/gen/DemoImage.h"
#include "tests/support/TempDir.h"

namespace sim {
namespace {

// Output of a shell command (arguments are paths of our own temporary folder).
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// Every "section.key=value" of an ini file as configparser reads it (names keep their case).
std::map<std::string, std::string> ConfigParser(const std::string& path) {
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
  std::map<std::string, std::string> keys;
  std::string out = Shell("python3 -c \"" + script + "\" '" + path + "'");
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = out.substr(at, nl - at);
    size_t eq = line.find('=');
    keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

class BoardFilesTest : public ::testing::Test {
 protected:
  // Generated once for the suite: another board, with a different flash layout, controller name
  // and image name.
  static void SetUpTestSuite() {
    dir = new TempDir;
    board = dir->Write("mini.ini", ReadAll(std::string(KRV_SOURCE_DIR) + "/sim/boards/cm-sim.ini") +
                                      "\n[memory]\nflash=0x00000000,0x30000,sectors=4x0x4000+4x0x8000\n"
                                      "[driver]\nimage=drv-mini.bin\n[target]\nmcu=MINI\n");
    out = *dir / "share";
    EXPECT_EQ(Shell(std::string(KRV_BIN_DIR) + "/krvsimgen --board '" + board + "' --name mini --out '" + out + "'"), "");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static inline TempDir* dir = nullptr;
  static inline std::string board, out;
};

TEST_F(BoardFilesTest, TargetConfigurationAndKrvIni) {
  const auto cfg = ConfigParser(out + "/Targets/mini.cfg");
  const std::map<std::string, std::string> expected = {
      {"Main.Signature", "ZEB_TARGBASE_2.0"},
      {"Main.MCUs", "MINI"},
      {"MINI.Family", "ARM"},
      {"MINI.Type", "MINI"},
      {"MINI.Core.Enabled", "1"},
      {"MINI.Core.TargIntf", "KRV.ArmjtagIntf"},
      {"MINI.Core.ArmjtagIntf.PortType", "ZAN"},
      {"MINI.Core.ArmjtagIntf.DpType", "Jtag"},
      {"MINI.Core.ArmjtagIntf.ConnOption", "Default"},
      {"MINI.Core.ArmjtagIntf.MaxJtagClk", "10000"},
      {"MINI.Core.ArmjtagIntf.ZanDllPath", "zan_api.so"},
      {"MINI.Core.ArmjtagIntf.ZanHost", ""},
      {"MINI.Core.ArmjtagIntf.ZanTryStartSrv", "1"},
      {"MINI.Core.ArmjtagIntf.ZanSrvPath", "servers/LOMA/LOMA"},
      {"MINI.Core.ArmjtagIntf.ZanStopSrv", "1"},
      {"MINI.Core.ArmjtagIntf.ZanSrvSel", "-1"},
      {"MINI.Core.ArmjtagIntf.ZanPortType", "3"},
      {"MINI.Core.ArmjtagIntf.ZanPortSel", "0"},
  };
  EXPECT_EQ(cfg, expected);

  const std::string share = std::filesystem::canonical(out).string();
  const auto ini = ConfigParser(out + "/krv.ini");
  EXPECT_EQ(ini.at("Korvan.DrvLib"), share + "/FlashDrv_KRV.dat");
  EXPECT_EQ(ini.at("Targbase.TypesStgPath"), share + "/Types_KRV.dat");
  EXPECT_EQ(ini.at("Targbase.TargetsLibPath"), share + "/Targets.dat");
  EXPECT_EQ(ini.at("Path.Targets"), share + "/Targets");
}

TEST_F(BoardFilesTest, TheBoardCopyFindsItsDriverImage) {
  EXPECT_EQ(ReadAll(out + "/sim/mini.ini"), ReadAll(board));
  const std::string bytes = ReadAll(out + "/sim/drv-mini.bin");
  const std::vector<uint8_t> built = DriverImage::Build().Bytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), built);
  Board b;
  std::string error;
  ASSERT_TRUE(b.Load(out + "/sim/mini.ini", &error)) << error;
  Model model(b);
  EXPECT_TRUE(model.Start(&error)) << error;
  EXPECT_TRUE(model.driver.HasImage());
  // A board whose image is missing does not start.
  b.driver.image = "missing.bin";
  Model broken(b);
  EXPECT_FALSE(broken.Start(&error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}

// A board whose [driver] names no image (the 16-bit boards, zr-newer): the copy names the image
// the generator wrote, so that krvsim plays the driver on the generated board; the rest of the
// file is as it was.
TEST(BoardFilesCopyTest, ADriverWithoutImageNamesTheGeneratedOne) {
  TempDir dir;
  const std::string source = ReadAll(std::string(KRV_SOURCE_DIR) + "/sim/boards/pemrel.ini");
  ASSERT_EQ(source.find("\nimage="), std::string::npos);
  const std::string board = dir.Write("pemrel.ini", source);
  const std::string out = dir / "share";
  EXPECT_EQ(Shell(std::string(KRV_BIN_DIR) + "/krvsimgen --board '" + board + "' --name pemrel --out '" + out + "'"),
            "");
  const std::string copy = ReadAll(out + "/sim/pemrel.ini");
  const size_t at = source.find("\n[driver]\n") + 10;
  EXPECT_EQ(copy, source.substr(0, at) + "image=flashdrv-pemrel.bin\n" + source.substr(at));
  Board b;
  std::string error;
  ASSERT_TRUE(b.Load(out + "/sim/pemrel.ini", &error)) << error;
  Model model(b);
  ASSERT_TRUE(model.Start(&error)) << error;
  EXPECT_TRUE(model.driver.HasImage());
}

// Each board is generated by its core's row; a board of the maker's chain whose core the generator
// has no row for is refused and nothing is written, not given a Cortex-M's files.
TEST(BoardFilesCores, EachBoardByItsCoresRowAndACoreWithoutOneRefused) {
  const struct {
    const char* board;
    const char* row;  // null: refused
    DriverImage::Kind driver;
    bool vectorTable;
  } cases[] = {
      {"cm-sim.ini", "Cortex-M core", DriverImage::Kind::CortexM, true},
      {"zr-newer.ini", "32-bit core", DriverImage::Kind::Zircel, false},
      {"pemrel.ini", "16-bit core", DriverImage::Kind::Ostrel, false},
      {"skiff-zircel.ini", "serial boot", DriverImage::Kind::CortexM, true},
      {"bravel-bsl.ini", "serial boot", DriverImage::Kind::CortexM, true},
      {"bravel.ini", nullptr, DriverImage::Kind::CortexM, false},
      {"zr-older.ini", nullptr, DriverImage::Kind::CortexM, false},  // the maker's chain, no core section
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + c.board, &error)) << error;
    const gen::BoardFiles::CoreFamily* row = gen::BoardFiles::CoreFamilyOf(board);
    const auto vectors = gen::DemoImage::Build(board).begin()->second;
    const auto word = [&](size_t at) {
      return uint32_t(vectors[at]) | uint32_t(vectors[at + 1]) << 8 | uint32_t(vectors[at + 2]) << 16 |
             uint32_t(vectors[at + 3]) << 24;
    };
    const bool vectorTable = word(0) == board.ramBase + board.ramSize && word(4) == board.flashBase + 0x101;
    EXPECT_EQ(vectorTable, c.vectorTable);
    if (c.row == nullptr) {
      EXPECT_EQ(row, nullptr);
      TempDir dir;
      EXPECT_FALSE(gen::BoardFiles(board, "b")
                       .WriteAll(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + c.board, dir / "out", &error));
      EXPECT_EQ(error, "the generator has no files for the board's core");
      EXPECT_FALSE(std::filesystem::exists(dir / "out"));
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, c.row);
    EXPECT_EQ(row->driver, c.driver);
  }
}

// The serial boot mode's password reaches the monitor target interface on the serial line as it
// does on the communication device.
TEST(BoardFilesCopyTest, TheSerialBootPasswordIsInTheConfigurationOnEveryCarrier) {
  for (const char* board : {"skiff-ppc", "skiff-ppc-cd"}) {
    SCOPED_TRACE(board);
    const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + board;
    const auto cfg = ConfigParser(share + "/Targets/" + board + ".cfg");
    const std::string mcu = cfg.at("Main.MCUs");
    EXPECT_EQ(cfg.at(mcu + ".Core.SkiffTargIntf.BootPasswd0"), "0xFEEDFACE");
    EXPECT_EQ(cfg.at(mcu + ".Core.SkiffTargIntf.BootPasswd1"), "0xCAFEBEEF");
  }
}

TEST_F(BoardFilesTest, DescriptionsForTheDataFileWriter) {
  const std::string types = ReadAll(out + "/gen/mini-types.txt");
  for (const char* line :
       {"[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n", "[Protocols]\n", "[Types/ARM/MINI]\n",
        "MemDevs = str:FLASH\n", "[Types/ARM/MINI/Core]\nFamily = str:CORTEX\nType = str:CORTEXM3\n",
        "Handler = str:Korvan\nSector0 = str:0x00000000,0x4000,4\nSector4 = str:0x00010000,0x8000,4\n",
        "Range0Size = int:0x30000\n", "[Cores/CORTEX]\nWordSize = int:32\n", "[Cores/CORTEX/CORTEXM3]\n",
        // the limits the controller takes a clock within, the protocol the wizard offers for the core
        "IntClockMin = int:1000\nIntClockMax = int:100000\n", "ExtClockMin = int:1000\nExtClockMax = int:100000\n",
        "[Protocols/JTAG]\nTargIntf = str:KRV.ArmjtagIntf\nDescription = str:JTAG\n", "Protocols = str:JTAG\n"})
    EXPECT_NE(types.find(line), std::string::npos) << line << "\n---\n" << types;
  const std::string lib = ReadAll(out + "/gen/mini-flashdrv.txt");
  for (const char* line : {"Signature = str:ZEB_FLASHLIB_1.0\n", "[Intern/MINI/FLASH/Def]\n", "CRCCap = int:1\n",
                           "SecList = seclist:0x20000000:../sim/drv-mini.bin\n"})
    EXPECT_NE(lib.find(line), std::string::npos) << line << "\n---\n" << lib;
  // The targets library offers the configuration itself, byte for byte.
  const std::string targets = ReadAll(out + "/gen/mini-targets.txt");
  std::string cfg;
  for (const unsigned char c : ReadAll(out + "/Targets/mini.cfg")) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    cfg += hex;
  }
  for (const std::string& line : {std::string("[/]\nSignature = str:ZEB_TARGETS_1.0\n\n[Files]\n\n"),
                                  std::string("[Files/Simulated boards]\n\n[Files/Simulated boards/mini]\n"),
                                  std::string("Description = str:Simulated board mini#MINI, generated from its board file\n"),
                                  "Text = bin:" + cfg + "\n"})
    EXPECT_NE(targets.find(line), std::string::npos) << line << "\n---\n" << targets;
}

TEST(BoardFilesProtection, TheFlashDeviceGetsClassPasswordAreasAndTimeoutFromTarget) {
  struct Case {
    const char* board;
    std::vector<std::string> lines;
  } cases[] = {
      {"cm-sarnb.ini",
       {"Sector0 = str:0x10000000,0x8000,2,0\nSector2 = str:0x10010000,0x8000,2,1\nSector4 = "
        "str:0x10020000,0x8000,4,2\n"
        "FlashModClass = str:SarnB\nPasswordSize = int:64\nPasswordParts = int:4\n"
        "ProtArea0 = str:0,1,0,0x0001\nProtArea1 = str:2,3,0,0x0002\nProtArea2 = str:4,7,0,0x0004\n"}},
      {"cm-sarna.ini", {"FlashModClass = str:SarnA\nChipProtTimeout = int:300\n"}},
      {"fennic.ini",
       {"FlashModClass = str:Fennic\nSector0 = str:0x00C00000,0x8000,2,0\n", "ProtArea2 = str:4,7,1,0x0001\n"}},
      {"cm-sim.ini", {"Sector0 = str:0x00000000,0x8000,8\n\n"}},  // nothing more without the keys
  };
  for (const Case& c : cases) {
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + c.board, &error)) << error;
    const std::string types = gen::BoardFiles(board, "b").TypesDescription();
    for (const std::string& line : c.lines)
      EXPECT_NE(types.find(line), std::string::npos) << c.board << ": " << line << types;
  }
}

// A Cortex-A/R board's trigger unit goes into its core entry; a board without one gets none.
TEST(BoardFilesCortex, TheCoreEntryCarriesTheTriggerUnitWhereTheBoardGivesIt) {
  for (const char* name : {"ca-sim.ini", "cm-sim.ini"}) {
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + name, &error)) << error;
    const std::string types = gen::BoardFiles(board, "b").TypesDescription();
    const bool cortexAR = std::string(name) == "ca-sim.ini";
    const std::string core = cortexAR ? "[Types/ARM/CASIM/Core]\nFamily = str:CORTEX\nType = str:CORTEXA8\n"
                                        "Protocols = str:JTAG\nNumOfBcr = int:4\nNumOfWcr = int:4\n"
                                        "ContextMask = int:0x0C\n\n"
                                      : "[Types/ARM/CMSIM/Core]\nFamily = str:CORTEX\nType = str:CORTEXM3\n"
                                        "Protocols = str:JTAG\n\n";
    EXPECT_NE(types.find(core), std::string::npos) << name << ": " << types;
    EXPECT_EQ(types.find("NumOfBcr") != std::string::npos, cortexAR) << name;
  }
}

// A second-generation board names the modules its cores suspend and the modules' OCS words;
// without `[target] suspend` no core lists any.
TEST(BoardFilesZircel, EveryCoreSuspendsTheListedModulesWhoseWordsTheTypesName) {
  TempDir dir;
  const std::string plain = ReadAll(std::string(KRV_SOURCE_DIR) + "/sim/boards/zr2-multi.ini");
  std::string listed = plain;
  const size_t at = listed.find("\n[target]\n");
  ASSERT_NE(at, std::string::npos);
  listed.insert(at + 10, "suspend=STM0, ASC0\nregister=ASC0_OCS, 0xF8800F0C\n");
  for (const bool suspends : {true, false}) {
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(dir.Write("b.ini", suspends ? listed : plain), &error)) << error;
    const gen::BoardFiles files(board, "b");
    const std::string cfg = files.Cfg(), types = files.TypesDescription();
    size_t cores = 0;
    for (size_t next = 0; (next = cfg.find("\nSuspend=STM0, ASC0\n", next)) != std::string::npos; ++next) ++cores;
    EXPECT_EQ(cores, suspends ? 3u : 0u) << cfg;
    EXPECT_EQ(cfg.find("Suspend=") == std::string::npos, !suspends) << cfg;
    EXPECT_EQ(types.find("\nASC0_OCS = int:0xF8800F0C\n") != std::string::npos, suspends) << types;
  }
}

// A second-generation board names its clock calculator, timer mode and clock words only when its
// [target] has them.
TEST(BoardFilesZircel, ClockCalculatorTimerModeAndRegisterNamesFromTarget) {
  struct Case {
    const char* board;
    bool has;
  } cases[] = {{"zr-newer-ptm.ini", true}, {"zr-newer.ini", false}};
  for (const Case& c : cases) {
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + c.board, &error)) << error;
    const gen::BoardFiles files(board, "b");
    const std::string cfg = files.Cfg(), types = files.TypesDescription();
    EXPECT_EQ(cfg.find("HasWideQlk=0\nPllCalc=ZEB.ZRTAPllCalc\n\n[") != std::string::npos, c.has) << c.board << cfg;
    EXPECT_EQ(cfg.find("VglBaseAddr=0xF0000400\nPtmMode=2\n\n[ZRNEWER.CPU0.") != std::string::npos, c.has) << c.board;
    EXPECT_EQ(types.find("STM0_TIM3 = int:0xF000101C\nSCU_OSCCON = int:0xF0000580\n") != std::string::npos, c.has)
        << c.board << types;
    EXPECT_EQ(types.find("SCU_CCUCON9 = int:0xF00005C4\n") != std::string::npos, c.has) << c.board;
  }
}

// The controller's level-2 trace routing goes into the configuration only where the board names it.
TEST(BoardFilesZircel, TheTraceRoutingOnlyWhereTheBoardNamesIt) {
  for (const char* name : {"zr-newer.ini", "zr2-multi.ini"}) {
    Board board;
    std::string error;
    ASSERT_TRUE(board.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + name, &error)) << error;
    const std::string cfg = gen::BoardFiles(board, "b").Cfg();
    if (std::string(name) == "zr-newer.ini")
      EXPECT_NE(cfg.find("\nJtagId=0x1153C083\nPRAVL2Type=4\nHasQlk="), std::string::npos) << cfg;
    else
      EXPECT_EQ(cfg.find("PRAVL2Type"), std::string::npos) << cfg;
  }
}

TEST_F(BoardFilesTest, ExampleHexConvertsWithObjcopy) {
  Board b;
  std::string error;
  ASSERT_TRUE(b.Load(board, &error)) << error;
  const gen::DemoImage::Sections sections = gen::DemoImage::Build(b);
  ASSERT_GE(sections.size(), 3u);
  // A vector table first, a section over several sectors, one of odd length.
  const auto& vectors = sections.at(0);
  EXPECT_EQ(vectors[0] | vectors[1] << 8 | vectors[2] << 16 | vectors[3] << 24, 0x20010000);
  EXPECT_EQ(vectors[4] | vectors[5] << 8, 0x0101);
  bool odd = false, spans = false;
  for (const auto& [start, data] : sections) {
    odd = odd || data.size() % 2 == 1;
    spans = spans || data.size() > 0x8000;
  }
  EXPECT_TRUE(odd);
  EXPECT_TRUE(spans);

  const std::string bin = *dir / "demo.bin";
  Shell("objcopy -I ihex -O binary '" + out + "/examples/mini-demo.hex' '" + bin + "'");
  const std::string converted = ReadAll(bin);
  std::string expected;
  for (const auto& [start, data] : sections) {
    expected.resize(start, '\0');  // objcopy fills gaps with zeros
    expected.append(data.begin(), data.end());
  }
  EXPECT_EQ(converted.size(), expected.size());
  EXPECT_TRUE(converted == expected);
}

}  // namespace
}  // namespace sim
