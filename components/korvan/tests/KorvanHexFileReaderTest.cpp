// The hooked readers: images objcopy and srec_cat write stream into the modules as the same
// bytes; a filter of selected sections cuts straddling records at the sections' edges; a module
// error ends the read with the module's HRESULT; bytes no module takes are reported.
#include "components/korvan/KorvanHexFileReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "components/korvan/tests/KorvanTestTools.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using korvan_test::RunTool;
using korvan_test::Tool;

namespace {

// A module of [first, last] that keeps the bytes it takes.
class RecordingModules : public CKorvanDataSink {
 public:
  RecordingModules(ULONG first, ULONG last) : first_(first), last_(last) {}
  HRESULT WriteToFlashModules(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override {
    // A scripted failure returns before *taken is written, so the caller gets the HRESULT alone
    // and no byte is stored.
    if (fail) return fail;
    *taken = 0;
    for (ULONG i = 0; i < length; ++i) {
      // Both ends of the range are inclusive. A byte outside it is skipped while the call still
      // returns S_OK, so a *taken smaller than length is the one sign that data found no module.
      if (address + i < first_ || address + i > last_) continue;
      bytes[address + i] = data[i];
      ++*taken;
    }
    return S_OK;
  }
  // Ordered by address, so begin() and rbegin() give the lowest and highest byte written. A second
  // write to an address replaces the first.
  std::map<ULONG, BYTE> bytes;
  HRESULT fail = S_OK;

 private:
  ULONG first_, last_;
};

// The pattern takes 256 different values before it repeats (3, 10, 17, ...; index 37 wraps from
// 262 to 6), so data shifted by a few bytes fails the comparison.
std::vector<BYTE> Image(size_t size) {
  std::vector<BYTE> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 7 + 3);
  return image;
}

class KorvanHexFileReaderTest : public ::testing::Test {
 protected:
  std::string Binary(const std::vector<BYTE>& image) {
    const std::string path = dir_ / "image.bin";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return path;
  }
  TempDir dir_;
};

TEST_F(KorvanHexFileReaderTest, ToolImagesReachTheModulesAsTheSameBytes) {
  const std::string objcopy = Tool("objcopy"), srecCat = Tool("srec_cat");
  KRV_NEED_TOOL(!objcopy.empty() && !srecCat.empty(), "objcopy (binutils) or srec_cat (srecord)");
  // 1000 bytes are 0x3E8, so the image ends at 0x800103E7, inside the module range below that runs
  // to 0x800103FF. No byte may be reported as outside.
  const std::vector<BYTE> image = Image(1000);
  const std::string bin = Binary(image);
  const std::string hex = dir_ / "image.hex", sre = dir_ / "image.sre";
  ASSERT_TRUE(RunTool(objcopy, {"-I", "binary", "-O", "ihex", "--change-addresses", "0x80010000", bin, hex}));
  ASSERT_TRUE(RunTool(srecCat, {bin, "-binary", "-offset", "0x80010000", "-o", sre, "-motorola"}));

  for (int format = 0; format < 2; ++format) {
    RecordingModules modules(0x80010000, 0x800103FF);
    std::string error;
    HRESULT hr;
    if (format == 0) {
      CKorvanIntelHexReader reader(modules, FALSE);
      hr = reader.Read(hex.c_str(), nullptr, FALSE, SectionList::ADD_JOIN, error);
      EXPECT_FALSE(reader.DataOutsideModules());
    } else {
      CKorvanMotorolaSreReader reader(modules, FALSE);
      hr = reader.Read(sre.c_str(), nullptr, FALSE, SectionList::ADD_JOIN, error);
    }
    ASSERT_EQ(hr, S_OK) << format << " " << error;
    // Checked before the loop because operator[] would add a missing address with the value 0.
    ASSERT_EQ(modules.bytes.size(), image.size());
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(modules.bytes[0x80010000 + i], image[i]) << i;
  }
}

TEST_F(KorvanHexFileReaderTest, SelectedSectionsCutRecordsAtTheirEdges) {
  // Two records of 16 bytes at 0x100 and 0x110; the selected section 0x108..0x117 takes the
  // second half of the first and the first half of the second. An unselected one takes nothing.
  const std::string hex = dir_.Write("two.hex",
                                     ":10010000000102030405060708090A0B0C0D0E0F77\r\n"
                                     ":10011000101112131415161718191A1B1C1D1E1F67\r\n"
                                     ":00000001FF\r\n");
  SectionList::CSectionList filter;
  ASSERT_EQ(filter.AddSection(0x108, 0x10, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  // This section covers 0x11C..0x11F, inside the second record, and stays unselected, so its four
  // bytes must not arrive.
  ASSERT_EQ(filter.AddSection(0x11C, 0x4, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  filter.GetSectionByAddr(0x108)->SetSelection(TRUE);
  RecordingModules modules(0, 0xFFFF);
  CKorvanIntelHexReader reader(modules, FALSE);
  std::string error;
  ASSERT_EQ(reader.Read(hex.c_str(), &filter, TRUE, SectionList::ADD_JOIN, error), S_OK) << error;
  // Eight bytes come from each record: 0x08..0x0F at 0x108..0x10F and 0x10..0x17 at 0x110..0x117.
  // Each value is its address less 0x100, so the first and last pair prove the cut.
  ASSERT_EQ(modules.bytes.size(), 16u);
  EXPECT_EQ(modules.bytes.begin()->first, 0x108u);
  EXPECT_EQ(modules.bytes.begin()->second, 0x08);
  EXPECT_EQ(modules.bytes.rbegin()->first, 0x117u);
  EXPECT_EQ(modules.bytes.rbegin()->second, 0x17);

  // Not selected-only: the filter is not used.
  RecordingModules all(0, 0x10F);
  CKorvanIntelHexReader whole(all, FALSE);
  // The module ends at 0x10F, so it takes the first record whole and nothing of the second. The
  // read still succeeds, and the loss shows in DataOutsideModules.
  ASSERT_EQ(whole.Read(hex.c_str(), &filter, FALSE, SectionList::ADD_JOIN, error), S_OK);
  EXPECT_EQ(all.bytes.size(), 16u);
  EXPECT_TRUE(whole.DataOutsideModules());
}

TEST_F(KorvanHexFileReaderTest, ModuleErrorsAndFileErrors) {
  const std::string hex = dir_.Write("one.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
  RecordingModules modules(0, 0xFFFF);
  modules.fail = static_cast<HRESULT>(0x80049110);
  CKorvanIntelHexReader reader(modules, FALSE);
  std::string error;
  EXPECT_EQ(reader.Read(hex.c_str(), nullptr, FALSE, SectionList::ADD_JOIN, error), static_cast<HRESULT>(0x80049110));
  // The text is for faults in the file. A module's failure is told by its HRESULT alone.
  EXPECT_TRUE(error.empty());

  modules.fail = S_OK;
  // The bytes before the checksum add up to 0x0E, whose two's complement is 0xF2 as in one.hex.
  // 0xF3 makes the same record faulty.
  const std::string bad = dir_.Write("bad.hex", ":0400000001020304F3\r\n:00000001FF\r\n");
  EXPECT_EQ(reader.Read(bad.c_str(), nullptr, FALSE, SectionList::ADD_JOIN, error), E_FAIL);
  EXPECT_FALSE(error.empty());
  CKorvanIntelHexReader lenient(modules, TRUE);  // faulty records ignored
  EXPECT_EQ(lenient.Read(bad.c_str(), nullptr, FALSE, SectionList::ADD_JOIN, error), S_OK);
  // The four data bytes were delivered in spite of the wrong checksum.
  EXPECT_EQ(modules.bytes.size(), 4u);
}

}  // namespace
