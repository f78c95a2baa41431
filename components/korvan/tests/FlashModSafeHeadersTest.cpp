// The safe boot header handling over the test module: boot headers at 0x1000 (sector 0) and
// 0x1100 (sector 1), the target in alternate boot mode. At every step of a program or chip erase
// job one valid header stays on the target; header files come from a file or the driver library.
#include <algorithm>

#include "components/korvan/tests/FlashModJobsFixture.h"
#include "tests/support/TempDir.h"

namespace {

using Calls = std::vector<std::string>;

// 32 header bytes; a valid header has 0xDEADBEEF at offset 4.
std::vector<BYTE> Header(bool valid, BYTE tag) {
  std::vector<BYTE> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(tag + i);
  if (valid) {
    bytes[4] = 0xEF;
    bytes[5] = 0xBE;
    bytes[6] = 0xAD;
    bytes[7] = 0xDE;
  }
  return bytes;
}

size_t IndexOf(const Calls& calls, const std::string& call) {
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

size_t LastIndexOf(const Calls& calls, const std::string& call) {
  auto found = std::find(calls.rbegin(), calls.rend(), call);
  return found == calls.rend() ? calls.size() : static_cast<size_t>(calls.rend() - found - 1);
}

class FlashModSafeHeadersTest : public FlashModJobsTest {
 protected:
  void Prepare() {
    device_->texts["AbmHeaderAt"] = "0x0,0x100";
    device_->texts["DefAbmHeader1"] = "*Intern.Hdr.Header1";
    device_->texts["DefAbmHeader2"] = "*Intern.Hdr.Header2";
    server_.library["Intern.Hdr.Header1"] = {{0x1000, Header(true, 0x10)}};
    server_.library["Intern.Hdr.Header2"] = {{0x1100, Header(true, 0x20)}};
    Init();
    diag_.SetLogLevel(50, log_, nullptr);
    intf_.abmMode = 1;
    module_.CheckAbmMode();
    ASSERT_TRUE(module_.SafeHeaderHandlingActive());
    module_.calls.clear();
  }
};

TEST_F(FlashModSafeHeadersTest, WithoutAValidHeaderOnTheTargetTheJobGoesOnNormally) {
  Prepare();
  Load(0x1000, Header(false, 1));
  Load(0x1200, {1, 2, 3});
  // A chip erase would take a header: the sectors with data are erased instead.
  module_.Settings().autoErase = 0;
  module_.Settings().autoChipErase = 1;
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  EXPECT_TRUE(Logged("No valid ABM header on target"));
  EXPECT_EQ(module_.calls, (Calls{"BeginJob(0, 0)", "ReadMemory(0x1000, 32)", "ReadMemory(0x1100, 32)",
                                  "EraseSectorOnTarget(0)", "EraseSectorOnTarget(2)", "ProgramBlock(0x1000, 4, 4)",
                                  "ProgramBlock(0x1004, 4, 4)", "ProgramBlock(0x1008, 4, 4)",
                                  "ProgramBlock(0x100C, 4, 4)", "ProgramBlock(0x1010, 4, 4)",
                                  "ProgramBlock(0x1014, 4, 4)", "ProgramBlock(0x1018, 4, 4)",
                                  "ProgramBlock(0x101C, 4, 4)", "ProgramBlock(0x1200, 3, 3)", "EndJob"}));
  EXPECT_EQ(module_.Settings().autoChipErase, 0);
  EXPECT_EQ(module_.Settings().autoErase, 1);
}

TEST_F(FlashModSafeHeadersTest, TheValidHeaderStaysUntilTheNewOneIsProven) {
  Prepare();
  module_.maxBursts = 64;
  module_.Poke(0x1000, Header(true, 0x40));  // header 1 on the target
  Load(0x1100, Header(true, 0x50));          // the new data bring header 2 ...
  Load(0x1080, {7, 8});                      // ... and data for the sector of header 1
  Load(0x1200, {1, 2});
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  const Calls& calls = module_.calls;
  // The sector of header 1 is erased only after header 2 was read back valid.
  const size_t proven = LastIndexOf(calls, "ReadMemory(0x1100, 32)");
  ASSERT_LT(proven, calls.size());
  EXPECT_LT(IndexOf(calls, "EraseSectorOnTarget(1)"), proven);
  EXPECT_LT(IndexOf(calls, "EraseSectorOnTarget(2)"), proven);
  EXPECT_GT(IndexOf(calls, "EraseSectorOnTarget(0)"), proven);
  EXPECT_LT(IndexOf(calls, "EraseSectorOnTarget(0)"), calls.size());
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1100));
  EXPECT_FALSE(module_.IsValidHeaderOnTarget(0x1000));
  EXPECT_EQ(FlashAt(0x1080, 2), (std::vector<BYTE>{7, 8}));
  EXPECT_EQ(FlashAt(0x1200, 2), (std::vector<BYTE>{1, 2}));
  for (const char* text : {"Valid ABM header 1 found on target", "Valid ABM header 2 found in new data",
                           "Replacing safe ABM header ..."})
    EXPECT_TRUE(Logged(text)) << text;

  // Nothing new for the sector of header 1: it is neither erased nor programmed.
  module_.flash.clear();
  module_.Poke(0x1000, Header(true, 0x40));
  for (CoFlashSector* sector : module_.Sectors()) sector->RemoveLoaded(FALSE);
  Load(0x1100, Header(true, 0x50));
  module_.calls.clear();
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  EXPECT_FALSE(std::count(module_.calls.begin(), module_.calls.end(), "EraseSectorOnTarget(0)"));
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1000));
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1100));
}

TEST_F(FlashModSafeHeadersTest, NewDataWithoutHeaderOverTheActiveOneStopBeforeAnyErase) {
  Prepare();
  module_.Poke(0x1000, Header(true, 0x40));
  Load(0x1000, Header(false, 0x60));
  Load(0x1200, {1, 2});
  EXPECT_EQ(module_.ProgramSectionsJob(), E_FAIL);
  EXPECT_EQ(module_.calls, (Calls{"BeginJob(0, 0)", "ReadMemory(0x1000, 32)", "EndJob"}));
  EXPECT_EQ(LogTexts().back(), "No valid header in new data and can't keep header on target !");
  EXPECT_EQ(server_.changes.back(), "report");
}

TEST_F(FlashModSafeHeadersTest, ReplacingTheActiveHeaderGoesThroughATemporaryHeader) {
  Prepare();
  module_.maxBursts = 64;
  module_.Poke(0x1000, Header(true, 0x40));  // header 1 on the target
  module_.Poke(0x1180, {0x11, 0x22});         // earlier contents of the sector of header 2
  Load(0x1000, Header(true, 0x70));           // the new data replace header 1
  Load(0x1200, {1, 2});
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  const Calls& calls = module_.calls;
  // The temporary header 2 is programmed and proven before header 1 is erased.
  EXPECT_LT(IndexOf(calls, "ProgramBlock(0x1100, 32, 32)"), IndexOf(calls, "EraseSectorOnTarget(0)"));
  EXPECT_LT(IndexOf(calls, "EraseSectorOnTarget(0)"), calls.size());
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1000));
  EXPECT_EQ(FlashAt(0x1000, 32), Header(true, 0x70));
  EXPECT_EQ(FlashAt(0x1200, 2), (std::vector<BYTE>{1, 2}));
  // The sector of the temporary header has its earlier contents back.
  EXPECT_FALSE(module_.IsValidHeaderOnTarget(0x1100));
  EXPECT_EQ(FlashAt(0x1180, 2), (std::vector<BYTE>{0x11, 0x22}));
  EXPECT_EQ(module_.Peek(0x1104), 0xFF);
  for (const char* text : {"Valid ABM header 1 found in new data", "Program safe ABM header ...",
                           "Loading ABM header file Intern.Hdr.Header2", "Backup not-empty sector",
                           "Replacing safe ABM header ..."})
    EXPECT_TRUE(Logged(text)) << text;
  // The loaded data are those of the file again; no stash is left.
  EXPECT_EQ(module_.GetSector(0)->Bytes(FALSE), 32u);
  EXPECT_EQ(module_.GetSector(1)->Bytes(FALSE), 0u);
  for (CoFlashSector* sector : module_.Sectors()) EXPECT_FALSE(sector->HasStash());

  // The temporary header is on the target already: it is kept, not programmed again.
  module_.flash.clear();
  module_.Poke(0x1000, Header(true, 0x40));
  module_.Poke(0x1100, Header(true, 0x20));
  module_.calls.clear();
  log_->lines.clear();
  EXPECT_EQ(module_.ProgramSectionsJob(), S_OK);
  EXPECT_TRUE(Logged("Safe ABM header already on target --> try to keep it"));
  EXPECT_EQ(IndexOf(module_.calls, "ProgramBlock(0x1100, 32, 32)"), module_.calls.size());
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1000));
  EXPECT_TRUE(module_.IsValidHeaderOnTarget(0x1100));
}

TEST_F(FlashModSafeHeadersTest, HeaderFilesFromAFileOrTheDriverLibrary) {
  Prepare();
  TempDir dir;
  // Intel hex: 32 bytes at 0x1100, then the end record.
  const std::vector<BYTE> header = Header(true, 0x30);
  std::string record = ":20110000";
  BYTE sum = 0x20 + 0x11;
  for (BYTE b : header) {
    record += platform::Format("%02X", b);
    sum = static_cast<BYTE>(sum + b);
  }
  record += platform::Format("%02X", static_cast<BYTE>(-sum));
  const std::string file = dir.Write("header2.hex", record + "\r\n:00000001FF\r\n");
  server_.library["Intern.Hdr.Outside"] = {{0x9000, header}};
  struct Case {
    std::string name;
    LONG sector;  // -1: refused
    std::string message;
  };
  const std::vector<Case> cases = {
      {"*Intern.Hdr.Header2", 1, ""},
      {file, 1, ""},
      {"no-such-header.hex", -1, "Missing ABM header file no-such-header.hex !"},
      {"", -1, "Missing ABM header file  !"},
      {"*Intern.No.Such", -1, "Failed to load ABM header file Intern.No.Such !"},
      {"*Intern.Hdr.Outside", -1, "Invalid ABM header file Intern.Hdr.Outside !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup sheet's test of the same file leaves neither data nor a report behind.
    const size_t lines = LogTexts().size();
    EXPECT_EQ(module_.IsValidHeaderFile(c.name), c.sector >= 0 ? TRUE : FALSE);
    EXPECT_EQ(LogTexts().size(), lines);
    EXPECT_FALSE(module_.HasLoadedData(FALSE));
    CoFlashSector* sector = module_.LoadHeaderFile(c.name, FALSE);
    if (c.sector < 0) {
      EXPECT_EQ(sector, nullptr);
      EXPECT_EQ(LogTexts().back(), c.message);
      continue;
    }
    ASSERT_EQ(sector, module_.GetSector(static_cast<ULONG>(c.sector)));
    EXPECT_TRUE(module_.IsValidHeaderInData(0x1100));
    sector->RemoveLoaded(FALSE);
  }

  // The setting names the file; the programmed header is valid on the target.
  module_.Settings().abmHeader2 = file;
  EXPECT_EQ(module_.HeaderFile(2), file);
  EXPECT_EQ(module_.HeaderFile(1), "*Intern.Hdr.Header1");
  BOOL programmed = FALSE;
  EXPECT_EQ(module_.ProgramHeaderFile(module_.HeaderFile(2), FALSE, &programmed), module_.GetSector(1));
  EXPECT_TRUE(programmed);
  EXPECT_EQ(FlashAt(0x1100, 32), header);
  EXPECT_EQ(module_.GetSector(1)->Bytes(FALSE), 0u);  // the header data do not stay loaded
}

TEST_F(FlashModSafeHeadersTest, ChipEraseLeavesOnlyTheDefaultHeader2) {
  struct Case {
    const char* what;
    bool header1OnTarget;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {"header 2 only: a temporary header 1 first", false, true},
      {"header 1 on the target: no temporary header", true, false},
  };
  Prepare();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.flash.clear();
    if (c.header1OnTarget) module_.Poke(0x1000, Header(true, 0x40));
    module_.Poke(0x1100, Header(true, 0x41));
    module_.Poke(0x1200, {1, 2, 3});
    Load(0x1300, {9, 9});  // loaded data are kept through the erase
    module_.calls.clear();
    log_->lines.clear();
    EXPECT_EQ(module_.EraseChipJob(), S_OK);
    EXPECT_EQ(Logged("Program temp ABM header ..."), c.temporary);
    EXPECT_EQ(Logged("Valid ABM header found on target"), !c.temporary);
    // Header 2 is replaced by the default one before the other sectors go.
    EXPECT_LT(IndexOf(module_.calls, "EraseSectorOnTarget(1)"), IndexOf(module_.calls, "EraseSectorOnTarget(2)"));
    EXPECT_EQ(FlashAt(0x1100, 32), Header(true, 0x20));
    EXPECT_FALSE(module_.IsValidHeaderOnTarget(0x1000));
    EXPECT_EQ(FlashAt(0x1200, 3), (std::vector<BYTE>{0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(std::count(module_.calls.begin(), module_.calls.end(), "EraseChipOnTarget()"));
    EXPECT_EQ(module_.GetSector(3)->Bytes(FALSE), 2u);
    module_.GetSector(3)->RemoveLoaded(FALSE);
  }
}

}  // namespace
