// Our readers and writers against objcopy (binutils) and srec_cat (srecord): images those tools
// write read into the same bytes, and files we write convert back to the same binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"
#include "platform/core/Process.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using namespace SectionList;
using seclist_test::Bytes;
namespace fs = std::filesystem;

namespace {

// Returns the first executable of that name, or an empty string when there is none. The tests turn
// the empty string into the condition of KRV_NEED_TOOL.
std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// Shared ground for the comparisons: the tool paths, a directory for the files of one test, and
// helpers to make an image, run a tool and check the result. GoogleTest builds a new fixture for
// each test, so file names need to be unique only within one.
class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    objcopy_ = FindTool("objcopy");
    srecCat_ = FindTool("srec_cat");
  }
  std::string Path(const char* name) const { return dir_ / name; }

  // Runs a tool to its end and expects exit code 0 within the wait limit. A failing ASSERT returns
  // from this function only; the test that called it goes on with its next statement.
  void Run(const std::string& tool, const std::vector<std::string>& args) {
    platform::Process p;
    ASSERT_TRUE(p.Start(tool, args));
    ASSERT_EQ(WAIT_OBJECT_0, p.Wait(60000));
    ASSERT_EQ(0u, p.ExitCode()) << tool;
  }

  // The same seed gives the same bytes on every platform, as the standard fixes the output of
  // mt19937, so a failure can be repeated. Each 32-bit number supplies its low byte.
  static std::vector<BYTE> Random(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> out(size);
    for (BYTE& b : out) b = static_cast<BYTE>(rng());
    return out;
  }

  // Opening the stream this way truncates the file, so a shorter image leaves no bytes of a longer
  // one behind.
  void WriteBin(const std::string& path, const std::vector<BYTE>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), data.size());
  }

  static std::vector<BYTE> ReadBin(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
  }

  // Reads path with reader and expects one section at address holding image.
  void ExpectImage(CSectionListReader& reader, const std::string& path, ULONG address,
                   const std::vector<BYTE>& image) {
    CSectionList list;
    ASSERT_EQ(ERR_NONE, reader.ReadFile(list, path.c_str(), 1, ADD_JOIN)) << path;
    // The tools split the image into many records. ADD_JOIN has to bring them back to a single
    // section, so a gap or a misplaced record shows up here as a second one.
    ASSERT_EQ(1u, list.GetSectionCount()) << path;
    EXPECT_EQ(address, list.GetFirstSection(FALSE)->GetStartAddr()) << path;
    EXPECT_EQ(image.size(), list.GetFirstSection(FALSE)->GetSize()) << path;
    // Comparing inside EXPECT_TRUE reports just the path on a mismatch, without listing bytes of a
    // large image.
    EXPECT_TRUE(Bytes(list, address, image.size()) == image) << path;
  }

  TempDir dir_;
  std::string objcopy_, srecCat_;
};

// Both tools take addresses in this form. With a minus sign in front it also serves as a negative
// offset for srec_cat.
std::string Hex(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace

TEST_F(Interop, ObjcopyFilesReadIntoTheSameBytes) {
  KRV_NEED_TOOL(!objcopy_.empty(), "objcopy (binutils)");
  struct Case {
    const char* format;
    ULONG address;
    size_t size;
    std::vector<std::string> extra;
  };
  // The addresses choose the record kinds. The first image runs from 0x1F000 to 0x439F0 and so
  // crosses several 64 KB boundaries. 0x100 + 30000 still fits 16 bits, 0x12345 + 70000 needs 24,
  // and 0x01234567 needs 32. The last case forces S3 records for a range that S1 would cover.
  const Case cases[] = {
      {"ihex", 0x0001F000, 150000, {}},
      {"ihex", 0x80000000, 70000, {}},
      {"srec", 0x00000100, 30000, {}},                       // S1
      {"srec", 0x00012345, 70000, {}},                       // S2
      {"srec", 0x01234567, 70000, {}},                       // S3
      {"srec", 0x00000100, 30000, {"--srec-forceS3", "--srec-len=64"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " at " + Hex(c.address));
    // The counter is part of the seed, so the cases use different images; it goes up when the
    // output name is made below.
    auto image = Random(c.size, 100 + n);
    std::string bin = Path("image.bin"), out = Path(("out" + std::to_string(n++)).c_str());
    WriteBin(bin, image);
    // A raw binary has no addresses and would start at 0, so the option moves it to the wanted
    // one. Options have to come before the two file names.
    std::vector<std::string> args = {"-I", "binary", "-O", c.format, "--change-addresses", Hex(c.address)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(bin);
    args.push_back(out);
    Run(objcopy_, args);
    CIntelHexReader hex;
    CMotorolaSreReader srec;
    if (std::string(c.format) == "ihex")
      ExpectImage(hex, out, c.address, image);
    else
      ExpectImage(srec, out, c.address, image);
  }
}

TEST_F(Interop, SrecCatFilesReadIntoTheSameBytes) {
  KRV_NEED_TOOL(!srecCat_.empty(), "srec_cat (srecord)");
  struct Case {
    const char* format;
    const char* addressLength;
    ULONG address;
    size_t size;
  };
  // The Intel image ends at 0x639F0, below 1 MB, so segment address records can reach it as well.
  const Case cases[] = {
      {"-Intel", nullptr, 0x0003F000, 150000},            // linear address records
      {"-Intel", "-address-length=3", 0x0003F000, 150000},  // segment address records
      {"-Motorola", "-address-length=2", 0x00000100, 30000},
      {"-Motorola", "-address-length=3", 0x00012345, 70000},
      {"-Motorola", "-address-length=4", 0x81234567, 70000},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The length option may be null, and adding a null pointer to a std::string is undefined,
    // hence the test.
    SCOPED_TRACE(std::string(c.format) + (c.addressLength ? c.addressLength : ""));
    auto image = Random(c.size, 200 + n);
    std::string bin = Path("image.bin"), out = Path(("cat" + std::to_string(n++)).c_str());
    WriteBin(bin, image);
    std::vector<std::string> args = {bin, "-binary", "-offset", Hex(c.address), "-o", out, c.format};
    // The option belongs to the output format and therefore has to follow it.
    if (c.addressLength) args.push_back(c.addressLength);
    Run(srecCat_, args);
    CIntelHexReader hex;
    CMotorolaSreReader srec;
    if (std::string(c.format) == "-Intel")
      ExpectImage(hex, out, c.address, image);
    else
      ExpectImage(srec, out, c.address, image);
  }
}

TEST_F(Interop, OurFilesConvertBackToTheSameBinary) {
  KRV_NEED_TOOL(!objcopy_.empty() && !srecCat_.empty(), "objcopy (binutils) or srec_cat (srecord)");
  struct Case {
    bool intel;
    ULONG address;
    size_t size;
    ULONG bytesPerRecord;
    BOOL segments;
  };
  // The third and fifth images end exactly at 4 GB: 0xFFFE0000 + 131072 and 0xFFFF0000 + 65536.
  // The record sizes include the largest of both formats, 255 for Intel hex and 250 for S-records.
  // The segment case ends at 173728, within the 1 MB that segments cover.
  const Case cases[] = {
      {true, 0x0001FFF0, 200000, 32, FALSE}, {true, 0x00012000, 100000, 255, TRUE},
      {true, 0xFFFE0000, 131072, 16, FALSE},  {false, 0x0001FFF0, 200000, 32, FALSE},
      {false, 0xFFFF0000, 65536, 250, FALSE},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.intel ? "hex" : "srec") + " at " + Hex(c.address));
    auto image = Random(c.size, 300 + n);
    CSectionList list;
    ASSERT_EQ(ERR_NONE, list.AddSection(c.address, c.size, image.data(), ADD_JOIN));
    std::string file = Path(("ours" + std::to_string(n++)).c_str());
    if (c.intel) {
      CIntelHexWriter writer;
      writer.SetUseSegRec(c.segments);
      ASSERT_EQ(ERR_NONE, writer.WriteFile(list, c.bytesPerRecord, file.c_str()));
    } else {
      CMotorolaSreWriter writer;
      ASSERT_EQ(ERR_NONE, writer.WriteFile(list, c.bytesPerRecord, file.c_str()));
    }
    std::string viaObjcopy = Path("objcopy.bin"), viaSrecCat = Path("sreccat.bin");
    // objcopy starts its binary output at the lowest address used, so the image comes out without
    // padding.
    Run(objcopy_, {"-I", c.intel ? "ihex" : "srec", "-O", "binary", file, viaObjcopy});
    EXPECT_TRUE(ReadBin(viaObjcopy) == image);
    // srec_cat places binary output by address, counted from 0. Without the negative offset the
    // file would begin with a gap as long as the start address.
    Run(srecCat_, {file, c.intel ? "-Intel" : "-Motorola", "-offset", "-" + Hex(c.address), "-o",
                   viaSrecCat, "-binary"});
    EXPECT_TRUE(ReadBin(viaSrecCat) == image);
  }
}
