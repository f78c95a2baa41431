// The server's program file: opening Intel hex and S-records (files objcopy and srec_cat wrote),
// load offsets, overlap modes, streaming into modules, the file data on demand and its
// checksum, saving in three formats (checked by converting back with srec_cat), and reading
// the sections from a target with cancel and unreadable blocks.
#include "components/korvan/KorvanProgFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/tests/FakeFlashIntf.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "platform/com/Variant.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Variant;

using korvan_test::RunTool;
using korvan_test::Tool;

namespace {

// A server with one module over [first, last] that keeps the bytes it takes.
class FakeProgFileServer : public CKorvanProgFileServer {
 public:
  KorvanFileOptions GetFileOptions() override { return options; }
  // Keeps the specific code when there is one and falls back to the HRESULT when code is 0, so
  // errors.back() is usable either way. hr comes back unchanged, which lets the caller report and
  // return in one step. A null argument leaves lastText as the previous error set it.
  HRESULT RecordFileError(HRESULT hr, ULONG code, const char* argument) override {
    errors.push_back(code ? code : static_cast<ULONG>(hr));
    if (argument) lastText = argument;
    return hr;
  }
  void TraceFile(ULONG, const std::string&) override {}
  void FireFileActionText(const std::string& text) override { actions.push_back(text); }
  // The cancel is raised from inside the progress report, so it lands at the same point on each
  // run instead of depending on timing. A negative cancelAt switches this off.
  void FireFileProgress(LONG percent) override {
    progress.push_back(percent);
    if (cancelAt >= 0 && percent >= cancelAt) cancelled = TRUE;
  }
  BOOL IsFileReadCancelled() override { return cancelled; }
  // After a cancelled read the flag stays TRUE until this is called. The tests don't reset it
  // themselves, so a read that follows a cancelled one succeeds only if the program file clears it
  // first.
  void ClearFileReadCancel() override { cancelled = FALSE; }
  // Bytes outside [first, last] are passed over without an error: the answer is S_OK and *taken
  // tells how many were kept. With last = 1, two bytes at address 1 give *taken = 1, and the
  // caller has to notice the shortfall by comparing it with length.
  HRESULT WriteToFlashModules(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override {
    *taken = 0;
    for (ULONG i = 0; i < length; ++i) {
      if (address + i < first || address + i > last) continue;
      bytes[address + i] = data[i];
      ++*taken;
    }
    return S_OK;
  }

  KorvanFileOptions options;
  // Both ends are inclusive, so the defaults accept the whole 32-bit address range.
  ULONG first = 0, last = 0xFFFFFFFF;
  // Ordered by address, so begin() is the lowest byte written. Writing an address twice replaces
  // the byte and leaves size() as it was.
  std::map<ULONG, BYTE> bytes;
  std::vector<ULONG> errors;
  std::string lastText;
  std::vector<std::string> actions;
  std::vector<LONG> progress;
  BOOL cancelled = FALSE;
  LONG cancelAt = -1;
};

// Neighbouring bytes differ by 13 and, as 13 is odd, the pattern repeats only after 256 bytes.
// Shifted, swapped or dropped bytes therefore show up in a comparison. The image starts 5, 18, 31.
std::vector<BYTE> FileImage(size_t size) {
  std::vector<BYTE> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 13 + 5);
  return image;
}

// A file that can't be opened reads as an empty vector.
std::vector<BYTE> ReadBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Gives the list as "start+size" items in hex, in list order with a blank between them: 3000 bytes
// at 0x80004000 read "80004000+BB8". An empty list gives "". The iteration position is kept in the
// list itself, so nothing else may walk the same list inside this loop.
std::string Sections(CKorvanProgFile& file) {
  std::string text;
  SectionList::CSectionList& list = file.Sections();
  for (SectionList::CSection* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE)) {
    char item[40];
    std::snprintf(item, sizeof item, "%s%X+%X", text.empty() ? "" : " ", s->GetStartAddr(), s->GetSize());
    text += item;
  }
  return text;
}

class KorvanProgFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objcopy_ = Tool("objcopy");
    srecCat_ = Tool("srec_cat");
  }
  // The image as Intel hex (objcopy) and S-records (srec_cat) at address.
  bool WriteImages(const std::vector<BYTE>& image, ULONG address) {
    const std::string bin = dir_ / "image.bin";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the tools below open the file.
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", address);
    // Both tools get the same binary and the same address text, so the two files describe the same
    // memory. A failing objcopy ends the step before srec_cat runs.
    return RunTool(objcopy_, {"-I", "binary", "-O", "ihex", "--change-addresses", at, bin, dir_ / "image.hex"}) &&
           RunTool(srecCat_, {bin, "-binary", "-offset", at, "-o", dir_ / "image.sre", "-motorola"});
  }
  bool ToolsMissing() const { return objcopy_.empty() || srecCat_.empty(); }

  TempDir dir_;
  std::string objcopy_, srecCat_;
  FakeProgFileServer server_;
  CKorvanProgFile file_;
};

TEST(KorvanProgFileOffsetTest, OffsetArguments) {
  struct Case {
    Variant offset;
    ULONG value;
    BOOL negative;
  };
  // byRef points at inner instead of copying it, so inner has to live until the loop below has
  // finished. This is the shape in which a script host passes a variable by reference.
  Variant inner(int32_t{0x200});
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_VARIANT | VT_BYREF;
  byRef.pvarVal = &inner;
  // The 16-bit -1 is widened without its sign: 0xFFFF, not 0xFFFFFFFF, and not marked negative.
  // The double is cut towards zero and its sign is reported apart, so -4096.7 becomes 4096 with
  // negative TRUE. Text and an empty variant mean offset 0.
  const Case cases[] = {{Variant(int16_t{-1}), 0xFFFF, FALSE},   {Variant(int32_t{0x1000}), 0x1000, FALSE},
                        {Variant(-4096.7), 4096, TRUE},          {Variant(12.9), 12, FALSE},
                        {Variant("100"), 0, FALSE},              {Variant(), 0, FALSE},
                        {Variant(static_cast<const VARIANT&>(byRef)), 0x200, FALSE}};
  for (const Case& c : cases) {
    // 7 is expected by none of the cases, so an output that ParseOffset leaves untouched fails the
    // comparison.
    ULONG value = 7;
    BOOL negative = 7;
    CKorvanProgFile::ParseOffset(c.offset, value, negative);
    EXPECT_EQ(value, c.value) << c.offset.vt;
    EXPECT_EQ(negative, c.negative) << c.offset.vt;
  }
  // The format is chosen by its text, and an argument that is not text, here the number 2, falls
  // back to Intel hex.
  EXPECT_EQ(CKorvanProgFile::ParseFormat(Variant("SRE")), CKorvanProgFile::SaveMotorolaSre);
  EXPECT_EQ(CKorvanProgFile::ParseFormat(Variant("bin")), CKorvanProgFile::SaveBinary);
  EXPECT_EQ(CKorvanProgFile::ParseFormat(Variant("hex")), CKorvanProgFile::SaveIntelHex);
  EXPECT_EQ(CKorvanProgFile::ParseFormat(Variant(2)), CKorvanProgFile::SaveIntelHex);
}

TEST_F(KorvanProgFileTest, ToolFilesOpenStreamAndLoadTheSameBytes) {
  KRV_NEED_TOOL(!ToolsMissing(), "objcopy (binutils) or srec_cat (srecord)");
  const std::vector<BYTE> image = FileImage(3000);
  // The start needs more than the 16 address bits of an Intel hex data record, so the upper half
  // must be picked up from the extended address record. The 3000 bytes span many records, which
  // have to join into one section.
  ASSERT_TRUE(WriteImages(image, 0x80004000));
  // The expected checksum is taken from the image in memory and not from either file, so a parsing
  // error can't cancel itself out.
  CZEBCRCCalculator crc;
  const LONG expectedCrc = static_cast<LONG>(crc.CalcBlock(static_cast<ULONG>(image.size()), image.data()));

  for (const char* name : {"image.hex", "image.sre"}) {
    FakeProgFileServer server;
    CKorvanProgFile file;
    ASSERT_EQ(file.Open(server, (dir_ / name).c_str(), Variant()), S_OK) << name << server.lastText;
    // "image." is six characters long, so name[6] is the first letter of the extension: 'h' for
    // hex, 's' for sre.
    EXPECT_EQ(file.GetType(), name[6] == 'h' ? CKorvanProgFile::FileIntelHex : CKorvanProgFile::FileMotorolaSre);
    EXPECT_EQ(Sections(file), "80004000+BB8");
    EXPECT_FALSE(file.Sections().GetFirstSection(FALSE)->HasData());  // structure only

    ASSERT_EQ(file.StreamToModules(server, FALSE), S_OK);
    // The count has to be checked before the bytes are looked at, because operator[] of the map
    // adds an entry for an address that is absent. It also proves that nothing was written outside
    // the image.
    ASSERT_EQ(server.bytes.size(), image.size());
    EXPECT_EQ(server.bytes[0x80004000], image[0]);
    EXPECT_EQ(server.bytes[0x80004000 + 2999], image[2999]);

    LONG checksum = 0;
    // Open read the structure alone, so the checksum has to bring in the data first. The data stay
    // loaded afterwards, which HasTargetData shows.
    ASSERT_EQ(file.CalcCheckSum(server, FALSE, 0, &checksum), S_OK);
    EXPECT_EQ(checksum, expectedCrc);
    EXPECT_TRUE(file.HasTargetData());
  }
}

TEST_F(KorvanProgFileTest, LoadOffsetsMoveSectionsStreamedDataAndLoadedData) {
  KRV_NEED_TOOL(!ToolsMissing(), "objcopy (binutils) or srec_cat (srecord)");
  const std::vector<BYTE> image = FileImage(64);
  ASSERT_TRUE(WriteImages(image, 0x1000));
  const std::string hex = dir_ / "image.hex";

  // 0x1000 - 2048 = 0x800. The same offset must reach the section list, the streamed bytes and the
  // loaded data, and each of them is checked in turn.
  ASSERT_EQ(file_.Open(server_, hex.c_str(), Variant(-2048.0)), S_OK);
  EXPECT_EQ(Sections(file_), "800+40");
  ASSERT_EQ(file_.StreamToModules(server_, FALSE), S_OK);
  EXPECT_EQ(server_.bytes.begin()->first, 0x800u);
  ASSERT_TRUE(file_.LoadFileData(server_));
  EXPECT_EQ(file_.Sections().GetFirstSection(FALSE)->GetBuffer(0, FALSE)[1], image[1]);

  // Opening again starts afresh: the new offset counts from the file's own 0x1000 and not from the
  // 0x800 of the last open, and the data loaded before are gone.
  ASSERT_EQ(file_.Open(server_, hex.c_str(), Variant(int16_t{0x100})), S_OK);
  EXPECT_EQ(Sections(file_), "1100+40");
  EXPECT_FALSE(file_.HasTargetData());

  // An offset that would move the data below address 0: the list is emptied.
  EXPECT_EQ(file_.Open(server_, hex.c_str(), Variant(-8192.0)), E_FAIL);
  // 8192 is 0x2000, more than the 0x1000 the file starts at. The failed open also clears the type
  // and the offset, so nothing of the previously opened file remains in use.
  EXPECT_EQ(server_.errors.back(), static_cast<ULONG>(KE_INVALID_LOAD_OFFSET));
  EXPECT_EQ(Sections(file_), "");
  EXPECT_EQ(file_.GetType(), CKorvanProgFile::FileNone);
  EXPECT_EQ(file_.GetOffset(), 0u);
}

TEST_F(KorvanProgFileTest, FailuresOverlapsAndDataOutsideTheModules) {
  const std::string junk = dir_.Write("notes.txt", "neither hex nor S-records\n");
  EXPECT_EQ(file_.Open(server_, junk.c_str(), Variant()), E_FAIL);
  EXPECT_EQ(server_.errors.back(), static_cast<ULONG>(KE_LOAD_FILE_FAILED));
  EXPECT_EQ(file_.GetType(), CKorvanProgFile::FileNone);
  // The name survives a failed open although the type is FileNone. Loading data must go by the
  // type, and so it is refused here.
  EXPECT_EQ(file_.GetName(), junk);
  EXPECT_FALSE(file_.LoadFileData(server_));

  // Two records over the same two bytes: refused unless AllowOverwrite merges them.
  const std::string overlap = dir_.Write("overlap.hex", ":020000000102FB\r\n:020001000304F6\r\n:00000001FF\r\n");
  EXPECT_EQ(file_.Open(server_, overlap.c_str(), Variant()), E_FAIL);
  server_.options.allowOverwrite = TRUE;
  ASSERT_EQ(file_.Open(server_, overlap.c_str(), Variant()), S_OK);
  // The records cover addresses 0 to 1 and 1 to 2. They share address 1, so the merged section is
  // three bytes long.
  EXPECT_EQ(Sections(file_), "0+3");

  // Only bytes 0 and 1 lie inside the module.
  server_.first = 0;
  server_.last = 1;
  // The byte at address 2 finds no module, which makes the result S_FALSE and not an error. With
  // ignoreMappingErrors the same partial write counts as S_OK.
  EXPECT_EQ(file_.StreamToModules(server_, FALSE), S_FALSE);
  server_.options.ignoreMappingErrors = TRUE;
  EXPECT_EQ(file_.StreamToModules(server_, FALSE), S_OK);

  CKorvanProgFile none;
  // Without an open file streaming is an error with a code of its own, while saving just has
  // nothing to do and answers S_FALSE.
  EXPECT_EQ(none.StreamToModules(server_, FALSE), E_FAIL);
  EXPECT_EQ(server_.errors.back(), static_cast<ULONG>(KE_NO_FILE_OPEN));
  EXPECT_EQ(none.Save(server_, (dir_ / "x.hex").c_str(), Variant()), S_FALSE);
}

TEST_F(KorvanProgFileTest, SaveCopiesOrWritesFormatsSrecCatReads) {
  KRV_NEED_TOOL(!ToolsMissing(), "objcopy (binutils) or srec_cat (srecord)");
  const std::vector<BYTE> image = FileImage(700);
  ASSERT_TRUE(WriteImages(image, 0x2000));
  ASSERT_EQ(file_.Open(server_, (dir_ / "image.sre").c_str(), Variant()), S_OK);

  // Without data the open file is copied as it is.
  const std::string copy = dir_ / "copy.sre";
  // The format argument has no effect here: although "hex" is asked for, the result is the
  // S-record file byte for byte.
  ASSERT_EQ(file_.Save(server_, copy.c_str(), Variant("hex")), S_OK);
  EXPECT_EQ(ReadBinary(copy), ReadBinary(dir_ / "image.sre"));

  // Once the data are loaded, Save writes them from the section list, and the format argument
  // starts to count.
  ASSERT_TRUE(file_.LoadFileData(server_));
  struct Case {
    const char* format;
    const char* name;
    const char* toolFormat;
  };
  for (const Case& c : {Case{"hex", "out.hex", "-intel"}, Case{"SRE", "out.sre", "-motorola"}, Case{"bin", "out.bin", ""}}) {
    const std::string path = dir_ / c.name;
    ASSERT_EQ(file_.Save(server_, path.c_str(), Variant(c.format)), S_OK) << c.format;
    std::vector<BYTE> back;
    if (*c.toolFormat) {
      const std::string bin = path + ".bin";
      // A binary from srec_cat begins at address 0, so without the negative offset it would open
      // with 0x2000 bytes of filler and not match the image. The offset brings the data from
      // 0x2000 down to 0.
      ASSERT_TRUE(RunTool(srecCat_, {path, c.toolFormat, "-offset", "-0x2000", "-o", bin, "-binary"})) << c.name;
      back = ReadBinary(bin);
    } else {
      // The binary format is compared directly: it must begin with the section's first byte, with
      // no gap for the addresses below 0x2000.
      back = ReadBinary(path);
    }
    EXPECT_EQ(back, image) << c.name;
  }
  EXPECT_EQ(file_.Save(server_, "", Variant()), E_INVALIDARG);
}

TEST_F(KorvanProgFileTest, ReadFromTargetMarksReadSectionsAndDropsUnreadOnes) {
  // Two records with a gap between them give two sections of equal size, 0+2 and 10+2. The cancel
  // step below depends on the equal halves.
  const std::string hex = dir_.Write("two.hex",
                                     ":020000000102FB\r\n"
                                     ":020010000304E7\r\n"
                                     ":00000001FF\r\n");
  CFakeFlashIntf target;
  // 0x11 does not occur among the file's own bytes 1 to 4, so finding it in a section proves that
  // the data came from the target.
  target.AddMemory(0, 0x3000, 0x11);
  ASSERT_EQ(file_.Open(server_, hex.c_str(), Variant()), S_OK);
  EXPECT_EQ(file_.ReadFromTarget(server_, target, FALSE), E_FAIL);  // not connected
  EXPECT_EQ(server_.errors.back(), static_cast<ULONG>(KE_TARGET_NOT_READY));

  target.connected = TRUE;
  ASSERT_EQ(file_.ReadFromTarget(server_, target, FALSE), S_OK);
  SectionList::CSection* s = file_.Sections().GetFirstSection(FALSE);
  EXPECT_EQ(s->GetBuffer(0, FALSE)[0], 0x11);
  EXPECT_FALSE(s->IsSelected());
  // 0x22 equals the sum of the two bytes read, 0x11 + 0x11; bit 31 is set on top of it.
  EXPECT_EQ(s->GetAddData(), 0x80000022u);
  EXPECT_EQ(server_.progress.back(), 100);
  EXPECT_TRUE(file_.HasTargetData());

  // Cancelled after the first section: the second is dropped.
  server_.cancelAt = 50;
  ASSERT_EQ(file_.ReadFromTarget(server_, target, TRUE), S_FALSE);
  EXPECT_EQ(Sections(file_), "0+2");

  // A block the target refuses: zeros while the connection lives and IgnoreReadMemErrors is set,
  // else the read fails and the section goes.
  server_.cancelAt = -1;
  // Arms a single failure, so it is set again before the next read that has to fail.
  target.FailNext("ReadMemory");
  server_.options.ignoreReadMemErrors = TRUE;
  ASSERT_EQ(file_.ReadFromTarget(server_, target, FALSE), S_OK);
  EXPECT_EQ(file_.Sections().GetFirstSection(FALSE)->GetBuffer(0, FALSE)[0], 0);
  server_.options.ignoreReadMemErrors = FALSE;
  target.FailNext("ReadMemory");
  EXPECT_EQ(file_.ReadFromTarget(server_, target, FALSE), E_FAIL);
  EXPECT_EQ(server_.errors.back(), static_cast<ULONG>(KE_READ_TARGET_FAILED));
  // The section that was left after the cancel was the last one, so the list is now empty.
  EXPECT_EQ(Sections(file_), "");
}

TEST_F(KorvanProgFileTest, SelectedSectionsStreamOnlyTheirBytes) {
  const std::string hex = dir_.Write("one.hex", ":080000000102030405060708D4\r\n:00000001FF\r\n");
  ASSERT_EQ(file_.Open(server_, hex.c_str(), Variant()), S_OK);
  // Replace the structure with two sections, one of them selected, that split the record.
  file_.Sections().RemoveSections(FALSE);
  // ADD_SEPARATE keeps the touching sections apart; joined they would be a single 0+8 and
  // selecting one part would be impossible. Without a data pointer they hold no bytes, so what is
  // streamed must come from the file's record.
  ASSERT_EQ(file_.Sections().AddSection(0, 3, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  ASSERT_EQ(file_.Sections().AddSection(3, 5, nullptr, SectionList::ADD_SEPARATE), SectionList::ERR_NONE);
  file_.Sections().GetSectionByAddr(3)->SetSelection(TRUE);
  ASSERT_EQ(file_.StreamToModules(server_, TRUE), S_OK);
  ASSERT_EQ(server_.bytes.size(), 5u);
  EXPECT_EQ(server_.bytes.begin()->first, 3u);
  // Address 3 holds the record's fourth byte, 4. Cutting the record at the wrong end would deliver
  // 1 here.
  EXPECT_EQ(server_.bytes.begin()->second, 4);
}

}  // namespace
