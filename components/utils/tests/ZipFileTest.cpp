// The zip file object against archives made by zip(1) and Python's zipfile: extraction byte for
// byte as unzip -p gives it, lookups by name, and the safe outcome for hostile or damaged
// archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "components/utils/tests/UtilitiesFixture.h"
#include "components/utils/tests/ZipSupport.h"
#include "tests/support/OutsideTool.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using zipsupport::Member;
namespace fs = std::filesystem;

// Receives the callbacks of ListFiles and turns each into one string, such as "0:dir/ (folder)",
// so that index, name and folder mark can be compared in a single check.
class CNameList : public platform::ObjectRoot, public IZEBZipFileLister {
 public:
  BEGIN_COM_MAP(CNameList)
    COM_INTERFACE_ENTRY(IZEBZipFileLister)
  END_COM_MAP()
  HRESULT OnFile(LONG index, BSTR name, BYTE folder) override {
    names.push_back(std::to_string(index) + ":" + platform::BstrToUtf8(name) + (folder ? " (folder)" : ""));
    return S_OK;
  }
  std::vector<std::string> names;
};

// Fixture with one zip object seen through two interfaces: zip_ opens archives and extracts by
// name, ext_ works by index and lists. Both share the open archive. Everything a test writes lies
// below files_, with out_ as the extraction target.
class ZipFileTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    // Has to come before the rest, because the tests build their archives and expected bytes with
    // these programs.
    KRV_NEED_TOOL(zipsupport::HaveTools(), "python3, zip or unzip");
    zip_ = Create<DIZEBZipFile>("ZEB.ZipFile");
    ASSERT_TRUE(zip_);
    ASSERT_EQ(zip_->QueryInterface(IID_PPV_ARGS(&ext_)), S_OK);
    out_ = files_ / "out";
    fs::create_directories(out_);
  }
  // The files below out/ and its parent, as relative paths (the archives' inputs left out).
  std::vector<std::string> Written() {
    std::vector<std::string> found;
    // Walks the parent of out/ as well, so a file that left the target folder by one level would
    // show up.
    for (const auto& e : fs::recursive_directory_iterator(files_.Path())) {
      const std::string rel = fs::relative(e.path(), files_.Path()).string();
      // A result of 0 from rfind with position 0 means that the path starts with that prefix.
      if (e.is_regular_file() && rel.rfind("zip-in/", 0) != 0 && rel.rfind("src/", 0) != 0 &&
          rel.find(".zip") == std::string::npos && rel != "unzip-p.out")
        found.push_back(rel);
    }
    // The directory iterator gives no fixed order, so the list is sorted before it is compared.
    std::sort(found.begin(), found.end());
    return found;
  }
  HRESULT Open(const std::string& archive) { return zip_->Open(Bstr(archive).Get(), 1); }
  HRESULT ExtractByName(const std::string& name, const std::string& target) {
    return zip_->ExtractFileByName(Bstr(name).Get(), Bstr(target).Get());
  }

  TempDir files_;
  std::string out_;
  ComPtr<DIZEBZipFile> zip_;
  ComPtr<IZEBZipFile> ext_;
};

TEST_F(ZipFileTest, ArchivesOfZipAndZipfileExtractAsUnzipGivesThem) {
  std::string big;
  // A pattern that repeats after 251 bytes and takes each value from 0 to 250, so it compresses
  // well and contains zeros and line-end bytes.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7) % 251);
  fs::create_directories(files_ / "src/sub");
  std::ofstream(files_ / "src/sub/Data.BIN", std::ios::binary) << big;
  std::ofstream(files_ / "src/a.txt", std::ios::binary) << "line\r\nline2\n";
  std::ofstream(files_ / "src/empty", std::ios::binary);
  const std::string deflated = files_ / "deflated.zip", stored = files_ / "stored.zip", py = files_ / "py.zip";
  const std::string src = files_ / "src";
  // Run inside src, so the entries get relative names. The second archive holds the same files
  // uncompressed by way of -0, so both ways of storing are read.
  ASSERT_TRUE(zipsupport::Run("zip", {"-q", "-r", deflated, "sub", "a.txt", "empty"}, "", src));
  ASSERT_TRUE(zipsupport::Run("zip", {"-q", "-0", "-r", stored, "sub", "a.txt", "empty"}, "", src));
  ASSERT_TRUE(zipsupport::MakeZip(files_, py, {{"dir/", "", true}, {"dir/Big.bin", big}, {"x.txt", "text"}}));

  // Most lookups differ from the entry in upper and lower case and must still find it.
  struct Case {
    std::string archive, entry, lookup;
  } cases[] = {
      {deflated, "sub/Data.BIN", "SUB/data.bin"}, {deflated, "a.txt", "A.TXT"}, {deflated, "empty", "empty"},
      {stored, "sub/Data.BIN", "sub/data.bin"},   {stored, "a.txt", "a.txt"},  {py, "dir/Big.bin", "DIR/BIG.BIN"},
      {py, "x.txt", "X.txt"},
  };
  for (const Case& c : cases) {
    // Opens the next archive on the same object without a Close in between.
    ASSERT_EQ(Open(c.archive), S_OK) << c.archive;
    const std::string name = fs::path(c.entry).filename().string();
    // A folder target takes the entry's own file name, without its stored folders.
    ASSERT_EQ(ExtractByName(c.lookup, out_ + "/"), S_OK) << c.entry;
    EXPECT_EQ(ReadAll(out_ + "/" + name), zipsupport::UnzipP(files_, c.archive, c.entry)) << c.entry;
    // A file target names the file.
    ASSERT_EQ(ExtractByName(c.lookup, out_ + "/renamed"), S_OK) << c.entry;
    EXPECT_EQ(ReadAll(out_ + "/renamed"), zipsupport::UnzipP(files_, c.archive, c.entry)) << c.entry;
    // One extra letter must find nothing: names are compared whole.
    EXPECT_EQ(ExtractByName(c.lookup + "x", out_ + "/"), E_FAIL);
  }

  ASSERT_EQ(Open(py), S_OK);
  LONG count = 0;
  EXPECT_EQ(ext_->GetFileCount(&count), S_OK);
  // The folder entry counts too and has its own index 0.
  EXPECT_EQ(count, 3);
  ComPtr<CNameList> lister;
  ASSERT_EQ(platform::CreateInstance(&lister), S_OK);
  EXPECT_EQ(ext_->ListFiles(lister.Get()), S_OK);
  EXPECT_EQ(lister->names, (std::vector<std::string>{"0:dir/ (folder)", "1:dir/Big.bin", "2:x.txt"}));
  EXPECT_EQ(ext_->ExtractFile(0, Bstr(out_ + "/").Get()), E_FAIL);  // a folder entry is no file
  EXPECT_EQ(ext_->ExtractFile(3, Bstr(out_ + "/").Get()), E_FAIL);
  EXPECT_EQ(ext_->ListFiles(nullptr), E_POINTER);
}

// The target already exists with other content, which extraction must replace. The result must
// also be writable by its owner.
TEST_F(ZipFileTest, ExtractedFilesAreWritableAndReplaceTheTarget) {
  const std::string archive = files_ / "ro.zip";
  ASSERT_TRUE(zipsupport::MakeZip(files_, archive, {{"ro.txt", "new"}}, false));
  std::ofstream(out_ + "/ro.txt") << "old";
  ASSERT_EQ(Open(archive), S_OK);
  ASSERT_EQ(ext_->ExtractFile(0, Bstr(out_ + "/").Get()), S_OK);
  EXPECT_EQ(ReadAll(out_ + "/ro.txt"), "new");
  struct stat st {};
  ASSERT_EQ(stat((out_ + "/ro.txt").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// Extraction into a folder keeps just the last part of the stored name, with both slash and
// backslash as separators: "../up.txt" becomes "up.txt" and "a\..\back.txt" becomes "back.txt".
TEST_F(ZipFileTest, HostileNamesStayInsideTheTargetFolder) {
  const std::string archive = files_ / "hostile.zip";
  ASSERT_TRUE(zipsupport::MakeZip(files_, archive, {{"../up.txt", "u"}, {"/etc/abs.txt", "a"}, {"..", "d"}, {".", "e"},
                                                    {"a\\..\\back.txt", "b"}}));
  ASSERT_EQ(Open(archive), S_OK);
  for (LONG i = 0; i < 5; ++i) ext_->ExtractFile(i, Bstr(out_ + "/").Get());
  // The names ".." and "." have no file name to keep, so these entries fail. The loop above
  // ignores the results and lets the list of files speak.
  EXPECT_EQ(ext_->ExtractFile(2, Bstr(out_ + "/").Get()), E_FAIL);
  EXPECT_EQ(ext_->ExtractFile(3, Bstr(out_ + "/").Get()), E_FAIL);
  EXPECT_EQ(Written(), (std::vector<std::string>{"out/abs.txt", "out/back.txt", "out/up.txt"}));
  EXPECT_EQ(ReadAll(out_ + "/up.txt"), "u");
}

TEST_F(ZipFileTest, DamagedEntriesFailAndLeaveNoFile) {
  const std::string content(5000, 'q');
  const std::string crc = files_ / "crc.zip", shortEntry = files_ / "short.zip";
  ASSERT_TRUE(zipsupport::MakeZip(files_, crc, {{"c.bin", content}}, false));
  ASSERT_TRUE(zipsupport::MakeZip(files_, shortEntry, {{"s.bin", content}}, false));
  // A stored entry with one byte changed fails its CRC.
  {
    std::fstream f(crc, std::ios::in | std::ios::out | std::ios::binary);
    // The local header takes 30 bytes and the name "c.bin" 5, so this changes the data byte at
    // index 100.
    f.seekp(30 + 5 + 100);
    f.put('Z');
  }
  // An entry whose sizes claim more than its data holds is cut short.
  {
    std::string bytes = ReadAll(shortEntry);
    // The size 5000 is 0x1388, stored as 88 13 00 00. Changing 13 to 14 makes it 5256, which is
    // 256 more than the data. Each match is changed, so the recorded sizes still agree with one
    // another.
    for (size_t at = 0; (at = bytes.find("\x88\x13\x00\x00", at)) != std::string::npos; ++at) bytes[at + 1] = 0x14;
    std::ofstream(shortEntry, std::ios::binary) << bytes;
  }
  for (const std::string& archive : {crc, shortEntry}) {
    // The damage does not show on opening; it is found when the entry is extracted.
    ASSERT_EQ(Open(archive), S_OK) << archive;
    EXPECT_EQ(ext_->ExtractFile(0, Bstr(out_ + "/").Get()), E_FAIL) << archive;
    EXPECT_EQ(ext_->ExtractFile(0, Bstr(out_ + "/kept").Get()), E_FAIL) << archive;
  }
  // Neither the folder target nor the named target may keep a partly written file.
  EXPECT_TRUE(Written().empty());

  // Not an archive at all, and a closed object.
  std::ofstream(files_ / "plain.zip") << "plain text";
  // The failed Open also ends the use of the archive opened before, as the closed state below
  // shows.
  EXPECT_EQ(Open(files_ / "plain.zip"), E_FAIL);
  LONG open = 1, count = 5;
  EXPECT_EQ(zip_->IsOpen(&open), S_FALSE);
  EXPECT_EQ(open, 0);
  // On a closed object the count succeeds with 0, while listing and extracting fail.
  EXPECT_EQ(ext_->GetFileCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  ComPtr<CNameList> lister;
  ASSERT_EQ(platform::CreateInstance(&lister), S_OK);
  EXPECT_EQ(ext_->ListFiles(lister.Get()), E_FAIL);
  EXPECT_EQ(ext_->ExtractFile(0, Bstr(out_).Get()), E_FAIL);
  EXPECT_EQ(ExtractByName("c.bin", out_), E_FAIL);
  EXPECT_EQ(zip_->Open(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(zip_->ExtractFileByName(nullptr, nullptr), E_INVALIDARG);
  // Closing an object that is not open is no error.
  EXPECT_EQ(zip_->Close(), S_OK);
}

}  // namespace
