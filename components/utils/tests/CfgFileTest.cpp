// Target configuration files and target libraries: names, property filters, the configuration
// file object, listing and extracting from Targets.dat and Targets.zpp (read by the zip file
// object), folder listings and the recent lists in the registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "components/utils/CfgFileDesc.h"
#include "framework/header/PropMap.h"
#include "sim/gen/DatWriter.h"
#include "components/utils/tests/CfgFileFixture.h"
#include "components/utils/tests/ZipSupport.h"
#include "interfaces/ZEBCfgFile.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Records every lister call as a line.
class RecordingLister : public platform::ObjectRoot, public IZEBCfgFileLister {
 public:
  BEGIN_COM_MAP(RecordingLister)
    COM_INTERFACE_ENTRY(IZEBCfgFileLister)
  END_COM_MAP()
  HRESULT OpenFolder(BSTR name) override { return Add("open " + platform::BstrToUtf8(name)); }
  HRESULT CloseFolder() override { return Add("close"); }
  HRESULT AddFile(BSTR name, BSTR description) override {
    // A null description leaves the # out and an empty one leaves it bare, so the expected lines
    // tell the two apart.
    return Add("file " + platform::BstrToUtf8(name) + (description ? "#" + platform::BstrToUtf8(description) : ""));
  }
  HRESULT AddTargetSelection(BSTR text) override { return Add("target " + platform::BstrToUtf8(text)); }
  HRESULT AddBrowsedFolder(BSTR folder) override { return Add("folder " + platform::BstrToUtf8(folder)); }
  std::vector<std::string> calls;

 private:
  HRESULT Add(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
};

// Accepts by vendor alone: S_OK lets VendorB through, S_FALSE turns the rest away. It serves the
// tests that pass the filter as an object instead of a text.
class VendorFilter : public platform::ObjectRoot, public IZEBCfgFileFilter {
 public:
  BEGIN_COM_MAP(VendorFilter)
    COM_INTERFACE_ENTRY(IZEBCfgFileFilter)
  END_COM_MAP()
  HRESULT Accept(BSTR, BSTR vendor, BSTR) override { return platform::BstrToUtf8(vendor) == "VendorB" ? S_OK : S_FALSE; }
};

// The text stored in the test libraries. It names the architecture Other and no vendor or board,
// so an extracted copy that reads ArchA, VendorB or BoardC got those from its library path.
const char kBoardCfg[] = "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nArchitecture=Other\r\nDescription=Library copy\r\n";

// Names come in two forms. A path gives up to three folders as architecture, vendor and board, and
// deeper ones are dropped: A\B\C\D\E\F.cfg keeps A, B, C and F. The form starting with * needs all
// four dotted parts. A path without a folder, or with nothing before .cfg, is refused.
TEST(CfgFileNamesTest, ParseCfgName) {
  struct Case {
    const char* name;
    bool ok;
    const char *arch, *vendor, *board, *cfg;
  } cases[] = {
      {"ArchA\\VendorB\\BoardC\\MyBoard.cfg", true, "ArchA", "VendorB", "BoardC", "MyBoard"},
      {"\\ArchA\\My.cfg", true, "ArchA", "", "", "My"},
      {"A\\B\\C\\D\\E\\F.cfg", true, "A", "B", "C", "F"},
      {"*ArchA.VendorB.BoardC.Name", true, "ArchA", "VendorB", "BoardC", "Name"},
      {"*ArchA.VendorB.BoardC", false, "", "", "", ""},
      {"Loose.cfg", false, "", "", "", "Loose"},
      {"ArchA\\.cfg", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    krvutils::CCfgFileDesc d;
    EXPECT_EQ(krvutils::ParseCfgName(c.name, &d), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(d.architecture, c.arch);
    EXPECT_EQ(d.vendor, c.vendor);
    EXPECT_EQ(d.board, c.board);
    EXPECT_EQ(d.cfgName, c.cfg);
  }
}

// Each filter entry must be found in the file's own properties, so an empty filter matches. Blanks
// do not count, and an empty item or a name without a value makes no entry. In "Vendor==V=W,
// Vendor=Z" the value V is kept and the rest adds nothing, so one entry remains and matches vendor
// V.
TEST(CfgFileNamesTest, PropertyFilters) {
  krvutils::CCfgFileDesc d{"X", "V", "B", "Name", ""};
  const krvutils::CCfgFilePropMap file(d);
  struct Case {
    const char* filter;
    size_t entries;
    bool matches;
  } cases[] = {
      {" Architecture = X , , Board= ", 1, true},
      {"Architecture=x", 1, true},  // values compare without regard to case
      {"architecture=X", 1, false},  // names do not
      {"Category=Eval", 1, false},   // a library entry has no category
      {"Vendor==V=W, Vendor=Z", 1, true},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    MfcExt::CPropMap filter;
    filter.Parse(c.filter);
    EXPECT_EQ(filter.Size(), c.entries);
    EXPECT_EQ(file.Matches(filter), c.matches);
  }
  // Join appends to the text already there, with a comma between and the names in alphabetical
  // order.
  std::string joined = "x";
  file.Join(joined);
  EXPECT_EQ(joined, "x,Architecture=X,Board=B,CfgName=Name,Vendor=V");
}

class CfgFileTest : public CfgFileFixture {
 protected:
  // The base SetUp makes the installation folder and its registry value before the object under
  // test is created. utils_ and list_ are two interfaces of that one object.
  void SetUp() override {
    CfgFileFixture::SetUp();
    ASSERT_EQ(Make(CLSID_CoCfgFileUtils, &utils_), S_OK);
    ASSERT_EQ(utils_->QueryInterface(IID_PPV_ARGS(&list_)), S_OK);
  }

  // Writes Targets.dat with four files: one three folders deep, one directly under ArchA, one
  // under ArchZ with an empty description and one at the root. Calling it again replaces the file,
  // which is how a test changes the signature.
  void WriteDatLibrary(const std::string& signature = "ZEB_TARGETS_1.0") {
    using sim::dat::Node;
    auto file = [](const char* name, const char* description) {
      return Node::Key(name, {Node::Binary("Text", kBoardCfg), Node::String("Description", description)});
    };
    std::ofstream(install_ + "/Targets.dat", std::ios::binary) << sim::dat::File({
        Node::String("Signature", signature),
        Node::Key("Files", {Node::Key("ArchA", {Node::Key("VendorB", {Node::Key("BoardC", {file("MyBoard", "Mine")})}),
                                                file("Flat", "In A")}),
                            Node::Key("ArchZ", {file("Other", "")}), file("Loose", "Root")}),
    });
  }
  // The listing comes from the toc text, not from the archive's entries, so toc may name files
  // that the archive does not hold. The inputs folder is needed only while the archive is made.
  void WriteZppLibrary(const std::string& toc) {
    TempDir inputs;
    ASSERT_TRUE(zipsupport::MakeZip(inputs, install_ + "/Targets.zpp",
                                    {{"toc.cfg", toc}, {"ArchA\\VendorB\\B\\Z.cfg", kBoardCfg}}));
  }
  // Uses a new lister for each call, so the returned calls belong to this listing alone. The
  // result is handed back unchecked because S_FALSE is expected in places.
  std::pair<HRESULT, std::vector<std::string>> ListLibrary(const Variant& filter, LONG* count) {
    ComPtr<RecordingLister> lister;
    platform::CreateInstance(&lister);
    const HRESULT hr = list_->ListLibCfgFiles(lister, filter, count);
    return {hr, lister->calls};
  }
  std::pair<HRESULT, std::string> Extract(const char* name, const std::string& destination, bool keep) {
    // The destination is an in and out argument: Detach gives the string up, the call may exchange
    // it, and Attach takes back whatever is there so that it is freed once.
    BSTR dest = Bstr(destination).Detach();
    VARIANT_BOOL done = VARIANT_FALSE;
    const HRESULT hr = utils_->ExtractCfgFile(Bstr(name).Get(), keep ? VARIANT_TRUE : VARIANT_FALSE, &dest, &done);
    EXPECT_EQ(done == VARIANT_TRUE, hr == S_OK);
    Bstr result;
    result.Attach(dest);
    return {hr, result.Utf8()};
  }

  ComPtr<DIZEBCfgFileUtils> utils_;
  ComPtr<IZEBCfgFileUtils> list_;
};

TEST_F(CfgFileTest, ConfigurationFileObject) {
  const std::string path = targets_ + "/Board.cfg";
  // The signature matches in lower case too. Description2 is left out, so the full description
  // ends after Second and Fourth must not show up.
  std::ofstream(path) << "[Main]\nSignature=zeb_targbase_1.0\nArchitecture=ArchA\nDescription=First\n"
                         "Description1=Second\nDescription3=Fourth\n[Other]\nx=1\n";
  ComPtr<DIZEBCfgFile> file;
  // A bare file name is looked up in the targets folder.
  ASSERT_EQ(utils_->OpenCfgFile(Bstr("Board.cfg").Get(), &file), S_OK);
  VARIANT_BOOL valid = VARIANT_FALSE;
  EXPECT_EQ(file->IsValid(&valid), S_OK);
  Bstr text;
  EXPECT_EQ(file->GetPath(&text), S_OK);
  EXPECT_EQ(text.Utf8(), path);
  EXPECT_EQ(file->GetArchitecture(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "ArchA");
  EXPECT_EQ(file->GetCfgName(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Board");
  EXPECT_EQ(file->GetFullDescription(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "First\nSecond");
  ComPtr<DIZEBStorage> storage;
  ASSERT_EQ(file->OpenStorage(&storage), S_OK);
  EXPECT_EQ(ReadLong(Key(storage, "Other", 0), "x"), 1);

  for (const char* signature : {"ZEB_TARGBASE_3.0", ""}) {
    // The file is rewritten under the object opened above, so IsValid has to look at its present
    // content. A higher version and an empty signature are both refused.
    std::ofstream(path) << "[Main]\nSignature=" << signature << "\n";
    EXPECT_EQ(file->IsValid(&valid), S_FALSE) << signature;
    EXPECT_EQ(valid, VARIANT_FALSE);
  }
  ASSERT_EQ(utils_->OpenCfgFile(Bstr(dir_ + "/none.cfg").Get(), &file), S_OK);  // need not exist
  EXPECT_EQ(file->IsValid(&valid), S_FALSE);
  // Without a file the getter answers S_FALSE and gives an empty text.
  EXPECT_EQ(file->GetVendor(&text), S_FALSE);
  EXPECT_EQ(text.Utf8(), "");
}

TEST_F(CfgFileTest, DataFileLibrary) {
  VARIANT_BOOL found = VARIANT_TRUE;
  EXPECT_EQ(utils_->HasTargetsLib(&found), S_FALSE);
  WriteDatLibrary("ZEB_Targets_1.0");  // the signature must match exactly
  LONG count = -1;
  EXPECT_EQ(ListLibrary(Variant(), &count).first, S_FALSE);
  WriteDatLibrary();
  EXPECT_EQ(utils_->HasTargetsLib(&found), S_OK);
  Bstr path;
  EXPECT_EQ(utils_->GetTargetsLibPath(&path), S_OK);
  EXPECT_EQ(path.Utf8(), install_ + "/Targets.dat");

  auto [hr, calls] = ListLibrary(Variant(), &count);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(calls, (std::vector<std::string>{"open ArchA", "open VendorB", "open BoardC",
                                             "file ArchA\\VendorB\\BoardC\\MyBoard.cfg#Mine", "close", "close",
                                             "file ArchA\\Flat.cfg#In A", "close", "open ArchZ",
                                             "file ArchZ\\Other.cfg#", "close", "file Loose.cfg#Root"}));
  // A filter text; the root entry has no record and passes every filter.
  std::tie(hr, calls) = ListLibrary(Variant("Architecture = archa"), &count);
  // MyBoard and Flat match whatever the letter case, Loose passes as a root entry, and Other under
  // ArchZ is rejected.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("file", 0) == 0; }), 3);
  // A filter object.
  ComPtr<VendorFilter> vendor;
  platform::CreateInstance(&vendor);
  std::tie(hr, calls) = ListLibrary(Variant(static_cast<IUnknown*>(vendor->GetUnknown())), &count);
  EXPECT_EQ(count, 2);  // MyBoard and Loose
  ComPtr<RecordingLister> notAFilter;
  platform::CreateInstance(&notAFilter);
  // The object passed as filter has no filter interface, so the listing is refused instead of
  // running unfiltered.
  EXPECT_EQ(list_->ListLibCfgFiles(notAFilter, Variant(static_cast<IUnknown*>(notAFilter->GetUnknown())), &count),
            S_FALSE);
  EXPECT_EQ(list_->ListLibCfgFiles(nullptr, Variant(), nullptr), E_POINTER);

  ComPtr<DIZEBStringCollection> names;
  ASSERT_EQ(utils_->ListLibCfgFiles(Variant("Board=BoardC"), &names), S_OK);
  Bstr first;
  EXPECT_EQ(names->GetItem(0, &first), S_OK);
  EXPECT_EQ(first.Utf8(), "ArchA\\VendorB\\BoardC\\MyBoard.cfg");
}

// The library the build generates beside the simulated board's files offers its configuration.
TEST_F(CfgFileTest, TheGeneratedBoardsLibraryOffersItsConfiguration) {
  // Needs the library that the build put into share beside the binaries; the copy places it where
  // the object looks, in the test's installation folder.
  std::filesystem::copy_file(std::string(KRV_BIN_DIR) + "/../share/Targets.dat", install_ + "/Targets.dat");
  LONG count = -1;
  auto [hr, calls] = ListLibrary(Variant(), &count);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"open Simulated boards",
                                             "file Simulated boards\\cm-sim.cfg#Simulated board cm-sim#CMSIM, "
                                             "generated from its board file",
                                             "close"}));
  std::string dest;
  // The listing above shows the library's record; extracting shows that the stored text is itself
  // a valid configuration naming its target interface.
  std::tie(hr, dest) = Extract("Simulated boards\\cm-sim.cfg", "", false);
  ASSERT_EQ(hr, S_OK);
  ComPtr<DIZEBCfgFile> file;
  ASSERT_EQ(utils_->OpenCfgFile(Bstr(dest).Get(), &file), S_OK);
  VARIANT_BOOL valid = VARIANT_FALSE;
  EXPECT_EQ(file->IsValid(&valid), S_OK);
  EXPECT_NE(ReadAll(dest).find("TargIntf=KRV.ArmjtagIntf"), std::string::npos) << ReadAll(dest);
}

TEST_F(CfgFileTest, ExtractingEntries) {
  WriteDatLibrary();
  // Into the targets folder; "Main" then names the library folders, whatever the copy said.
  auto [hr, dest] = Extract("ArchA\\VendorB\\BoardC\\MyBoard.cfg", "", false);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(dest, targets_ + "/MyBoard.cfg");
  ComPtr<DIZEBCfgFile> file;
  ASSERT_EQ(utils_->OpenCfgFile(Bstr(dest).Get(), &file), S_OK);
  Bstr text;
  EXPECT_EQ(file->GetArchitecture(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "ArchA");
  EXPECT_EQ(file->GetBoard(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "BoardC");
  EXPECT_EQ(file->GetDescription(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Library copy");

  // An existing file is kept when asked; a write-protected one is not replaced.
  std::ofstream(dest) << "mine";
  // The trailing slash makes the destination a folder, and the entry's file name is added to it.
  // With keep set, a file already there counts as success and dest names it.
  std::tie(hr, dest) = Extract("*ArchA.VendorB.BoardC.MyBoard", targets_ + "/", true);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ReadAll(dest), "mine");
  ASSERT_EQ(chmod(dest.c_str(), 0444), 0);
  EXPECT_EQ(Extract("*ArchA.VendorB.BoardC.MyBoard", dest, false).first, S_FALSE);
  EXPECT_EQ(ReadAll(dest), "mine");
  ASSERT_EQ(chmod(dest.c_str(), 0644), 0);
  EXPECT_EQ(Extract("*ArchA.VendorB.BoardC.MyBoard", dest, false).first, S_OK);
  EXPECT_NE(ReadAll(dest), "mine");

  // A missing entry leaves the destination alone and nothing beside it.
  std::ofstream(dest) << "mine";
  EXPECT_EQ(Extract("ArchA\\VendorB\\BoardC\\None.cfg", dest, false), (std::pair<HRESULT, std::string>{S_FALSE, ""}));
  EXPECT_EQ(ReadAll(dest), "mine");
  // One entry in the folder means that no temporary file was left beside MyBoard.cfg.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(targets_), {}), 1);
  // A root entry has no folders and cannot be extracted.
  EXPECT_EQ(Extract("Loose.cfg", "", false).first, S_FALSE);
  // A folder named as destination is no file to keep or replace.
  for (bool keep : {true, false}) {
    // Without the trailing slash targets_ is taken as the file's own path, unlike the folder form
    // used above.
    EXPECT_EQ(Extract("ArchA\\VendorB\\BoardC\\MyBoard.cfg", targets_, keep),
              (std::pair<HRESULT, std::string>{S_FALSE, ""}));
  }
  // Followed literally, the / and .. in this name would lead out of the targets folder, so it must
  // be refused.
  EXPECT_EQ(Extract("ArchA\\x/../../escape.cfg", "", false).first, S_FALSE);
}

TEST_F(CfgFileTest, ZipLibraryAndItsTableOfContents) {
  KRV_NEED_TOOL(zipsupport::HaveTools(), "python3, zip or unzip");
  // A line must start with its command, so the indented OpenFolder is ignored, and AddFile needs a
  // #, so NoHash is left out. The description runs to the last parenthesis, which keeps "The (zip)
  // board" whole, and both line endings are accepted.
  WriteZppLibrary(
      "OpenFolder(ArchA)\r\n"
      "AddFile(ArchA\\VendorB\\B\\Z.cfg#The (zip) board)\n"
      "AddFile(ArchA\\NoHash.cfg)\n"
      "AddFile(ArchA\\Empty.cfg#)\n"
      " OpenFolder(Ignored)\n"
      "Comment without parentheses\n"
      "CloseFolder()\n");
  LONG count = 0;
  auto [hr, calls] = ListLibrary(Variant(), &count);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(calls, (std::vector<std::string>{"open ArchA", "file ArchA\\VendorB\\B\\Z.cfg#The (zip) board",
                                             "file ArchA\\Empty.cfg#", "close"}));
  EXPECT_EQ(count, 2);
  // Every AddFile line counts, also when the filter rejects it.
  std::tie(hr, calls) = ListLibrary(Variant("Architecture=None"), &count);
  // The data file library counts differently: there a rejected file lowers the count, from 4 to 3
  // in DataFileLibrary.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"open ArchA", "close"}));

  const auto [extracted, dest] = Extract("ArchA\\VendorB\\B\\Z.cfg", "", false);
  ASSERT_EQ(extracted, S_OK);
  struct stat st {};
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);  // the archive's read-only flag does not stay
  ComPtr<DIZEBCfgFile> file;
  // The bare name finds the copy just extracted into the targets folder. The stored text has no
  // vendor, so VendorB comes from the library path.
  ASSERT_EQ(utils_->OpenCfgFile(Bstr("Z.cfg").Get(), &file), S_OK);
  Bstr vendor;
  EXPECT_EQ(file->GetVendor(&vendor), S_OK);
  EXPECT_EQ(vendor.Utf8(), "VendorB");
}

TEST_F(CfgFileTest, FolderListing) {
  std::ofstream(targets_ + "/a.cfg") << "[Main]\nArchitecture=X\n";
  // The extension matches in any letter case. c.txt has another extension and sub.cfg is a folder,
  // so two of the four names are listed.
  std::ofstream(targets_ + "/b.CFG") << "[Main]\nArchitecture=Y\n";
  std::ofstream(targets_ + "/c.txt") << "[Main]\nArchitecture=X\n";
  std::filesystem::create_directories(targets_ + "/sub.cfg");
  // The working directory belongs to the whole process, so a listing must leave it as it was.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ComPtr<DIZEBStringCollection> names;
  // A null folder means the targets folder.
  ASSERT_EQ(utils_->ListCfgFiles(nullptr, Variant(), &names), S_OK);
  LONG count = 0;
  names->GetCount(&count);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(utils_->ListCfgFiles(Bstr(targets_).Get(), Variant("Architecture=x"), &names), S_OK);
  Bstr name;
  EXPECT_EQ(names->GetItem(0, &name), S_OK);
  EXPECT_EQ(name.Utf8(), targets_ + "/a.cfg");
  EXPECT_EQ(names->GetItem(1, &name), S_FALSE);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(utils_->ListCfgFiles(Bstr(dir_ + "/missing").Get(), Variant(), &names), S_FALSE);
}

// A sink that starts another listing on the same object while a listing runs: both listings
// report to their own sink through their own filter, and the outer one goes on to its end.
TEST_F(CfgFileTest, ListingStartedFromASink) {
  WriteDatLibrary();
  std::ofstream(targets_ + "/a.cfg") << "[Main]\nArchitecture=ArchA\nVendor=VendorB\n";
  std::ofstream(targets_ + "/b.cfg") << "[Main]\nArchitecture=Y\n";
  std::ofstream(targets_ + "/d.cfg") << "[Main]\nArchitecture=ArchA\nVendor=VendorB\n";
  class Reentering : public RecordingLister {
   public:
    HRESULT AddFile(BSTR name, BSTR description) override {
      // entered is set before inner runs, so the nested listing starts once, at the first file;
      // the outer file is recorded after it returns.
      if (!entered && inner) {
        entered = true;
        inner();
      }
      return RecordingLister::AddFile(name, description);
    }
    std::function<void()> inner;
    bool entered = false;
  };
  // list runs the outer listing into the given sink; expected holds the calls that sink must see,
  // whatever the nested listing does.
  struct Case {
    const char* outer;
    std::function<HRESULT(IZEBCfgFileLister*, LONG*)> list;
    std::vector<std::string> expected;
  };
  ComPtr<VendorFilter> vendor;
  platform::CreateInstance(&vendor);
  // The nested listing looks for b.cfg, which the outer folder listing rejects. With a filter or
  // sink shared between the two, b.cfg could turn up in the outer calls, or d.cfg and the later
  // library entries could go missing.
  const Case cases[] = {
      {"folder listing with a filter text",
       [&](IZEBCfgFileLister* sink, LONG* count) {
         return list_->ListCfgFiles(Bstr(targets_).Get(), sink, Variant("Architecture=archa"), count);
       },
       {"file " + targets_ + "/a.cfg", "file " + targets_ + "/d.cfg"}},
      {"library listing with a filter object",
       [&](IZEBCfgFileLister* sink, LONG* count) {
         return list_->ListLibCfgFiles(sink, Variant(static_cast<IUnknown*>(vendor->GetUnknown())), count);
       },
       {"open ArchA", "open VendorB", "open BoardC", "file ArchA\\VendorB\\BoardC\\MyBoard.cfg#Mine", "close",
        "close", "close", "open ArchZ", "close", "file Loose.cfg#Root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outer);
    ComPtr<Reentering> outer;
    ComPtr<RecordingLister> inner;
    platform::CreateInstance(&outer);
    platform::CreateInstance(&inner);
    // Starts as a failure, so the check below also fails when the nested listing never ran.
    HRESULT innerResult = E_FAIL;
    LONG innerCount = 0;
    outer->inner = [&] {
      innerResult = list_->ListCfgFiles(Bstr(targets_).Get(), inner, Variant("Architecture=y"), &innerCount);
    };
    LONG count = 0;
    EXPECT_EQ(c.list(outer, &count), S_OK);
    EXPECT_EQ(outer->calls, c.expected);
    EXPECT_EQ(innerResult, S_OK);
    EXPECT_EQ(innerCount, 1);
    EXPECT_EQ(inner->calls, (std::vector<std::string>{"file " + targets_ + "/b.cfg"}));
  }
}

TEST_F(CfgFileTest, RecentListsFromTheRegistry) {
  ComPtr<DIZEBStringCollection> names;
  // No key at all gives S_FALSE, while a key without the size value gives S_OK and an empty list,
  // as the end of the test shows.
  EXPECT_EQ(utils_->GetTargetSelections(&names), S_FALSE);
  const char* key = "Software\\Quendra\\Korvan4\\4.5\\Targbase";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  // The size covers slots 0 to 2. Slot 1 is not written and is skipped, so two texts remain and
  // item 1 is the text of slot 2.
  const DWORD three = 3;
  RegSetValueEx(k, "TargetSelectionSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 4);
  RegCloseKey(k);
  SetString(HKEY_CURRENT_USER, key, "TargetSelection0", "Newest");
  SetString(HKEY_CURRENT_USER, key, "TargetSelection2", "Oldest");
  SetString(HKEY_CURRENT_USER, key, "BrowsedFolder0", "/not/counted");
  ASSERT_EQ(utils_->GetTargetSelections(&names), S_OK);
  LONG count = 0;
  names->GetCount(&count);
  EXPECT_EQ(count, 2);
  Bstr text;
  EXPECT_EQ(names->GetItem(1, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "Oldest");
  ASSERT_EQ(utils_->GetBrowsedFolders(&names), S_OK);  // no size value: none
  names->GetCount(&count);
  EXPECT_EQ(count, 0);
}

}  // namespace
