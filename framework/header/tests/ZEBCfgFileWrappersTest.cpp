// The configuration file wrappers against krvutils's configuration file utilities (with the
// stand-in utilities object of its tests for the folders and the zip object), and the zip file
// wrapper against fakes.
#include "framework/header/ZEBCfgFileWrappers.h"
#include "framework/header/ZEBZipFileWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "components/utils/tests/CfgFileFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "sim/gen/DatWriter.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Checks that the wrappers turn the results of COM objects into BOOLs, filled strings, exceptions
// that carry the result code, and calls of virtual handlers. The fixture tests attach a recording
// subclass to a utilities object working on a small library file, and the listings come back
// through its handlers. The tests with fakes use fixed result codes to show which become FALSE and
// which are thrown: S_FALSE is a plain no, and a failure code throws unless throwing is switched
// off. The listings and the zip wrapper also need a second, direct interface beside the automation
// one.
const char kBoardCfg[] = "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nArchitecture=ArchA\r\nVendor=VendorB\r\n";

// Records what the listings report; a file named "Bad" makes the handler throw.
class CRecordingUtils : public CZEBCfgFileUtilsWrapper {
 public:
  std::vector<std::string> calls;
  void OnOpenFolder(const char* name) override { calls.push_back(std::string("open ") + name); }
  void OnCloseFolder() override { calls.push_back("close"); }
  void OnAddFile(const char* name, const char* description) override {
    // Thrown before the call is recorded, so a file named "Bad" never appears in calls, although
    // the handler was reached.
    if (std::string(name).find("Bad") != std::string::npos) throw std::runtime_error("handler failure");
    calls.push_back(std::string("file ") + name + "#" + description);
  }
  void OnAddTargetSelection(const char* text) override { calls.push_back(std::string("target ") + text); }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    // Keeps only the entries that begin with "file ", so comparisons of files do not depend on the
    // folder calls around them.
    for (const std::string& call : calls)
      if (call.rfind("file ", 0) == 0) files.push_back(call);
    return files;
  }
};

class CfgFileWrappersTest : public CfgFileFixture {
 protected:
  void SetUp() override {
    // The base class goes first, because the lines below use the folders and the object factory it
    // provides.
    CfgFileFixture::SetUp();
    ComPtr<DIZEBCfgFileUtils> object;
    ASSERT_EQ(Make(CLSID_CoCfgFileUtils, &object), S_OK);
    ASSERT_TRUE(utils_.Attach(object.Get()));

    using sim::dat::Node;
    // In the library a configuration file is a key with two entries: its whole text and a
    // description.
    auto file = [](const char* name, const char* description) {
      return Node::Key(name, {Node::Binary("Text", kBoardCfg), Node::String("Description", description)});
    };
    // The keys below Files become the path of a file: ArchA, VendorB, BoardC and MyBoard are
    // listed as ArchA\VendorB\BoardC\MyBoard.cfg. Other hangs directly below ArchZ, so paths of
    // different depth occur.
    std::ofstream(install_ + "/Targets.dat", std::ios::binary) << sim::dat::File(
        {Node::String("Signature", "ZEB_TARGETS_1.0"),
         Node::Key("Files", {Node::Key("ArchA", {Node::Key("VendorB", {Node::Key("BoardC", {file("MyBoard", "Mine"),
                                                                                           file("Bad", "Throws")})})}),
                             Node::Key("ArchZ", {file("Other", "Theirs")})})});
  }
  CRecordingUtils utils_;
};

TEST_F(CfgFileWrappersTest, LibraryListingsReachTheHandlers) {
  EXPECT_TRUE(utils_.HasTargetsLib());
  std::string path = "old";
  EXPECT_TRUE(utils_.GetTargetsLibPath(path));
  EXPECT_EQ(path, install_ + "/Targets.dat");

  utils_.ListLibCfgFiles("");  // the thrower's exception stays in the wrapper
  // Other comes after the file whose handler throws, so its presence shows that the listing
  // carries on after the exception.
  EXPECT_EQ(utils_.Files(), (std::vector<std::string>{"file ArchA\\VendorB\\BoardC\\MyBoard.cfg#Mine",
                                                      "file ArchZ\\Other.cfg#Theirs"}));
  EXPECT_EQ(utils_.calls.front(), "open ArchA");
  utils_.calls.clear();
  // Both files contain the same text with Architecture=ArchA, yet this filter finds Other. In the
  // library the filter goes by the folder a file lies in, not by what the text says.
  utils_.ListLibCfgFiles("Architecture=ArchZ");
  EXPECT_EQ(utils_.Files(), std::vector<std::string>{"file ArchZ\\Other.cfg#Theirs"});

  ComPtr<DIZEBStringCollection> names;
  // This form collects the names as well. The two are MyBoard and Bad, since a handler that throws
  // does not take the name out, and Other does not lie below VendorB.
  EXPECT_TRUE(utils_.ListLibCfgFiles("Vendor=VendorB", &names));
  LONG count = 0;
  names->GetCount(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(CfgFileWrappersTest, ExtractAndOpenConfigurationFiles) {
  // An empty destination lets the utilities choose the place: the file lands in the targets folder
  // and its path comes back here. A destination that is filled, as with copy.cfg, is used as it
  // is.
  std::string destination;
  ASSERT_TRUE(utils_.ExtractCfgFile("ArchA\\VendorB\\BoardC\\MyBoard.cfg", FALSE, destination));
  EXPECT_EQ(std::filesystem::path(destination).parent_path(), std::filesystem::path(targets_));
  std::string other = dir_ + "/copy.cfg";
  ASSERT_TRUE(utils_.ExtractCfgFile("ArchZ\\Other.cfg", FALSE, other));
  EXPECT_EQ(other, dir_ + "/copy.cfg");
  std::string missing = dir_ + "/none.cfg";
  EXPECT_FALSE(utils_.ExtractCfgFile("ArchQ\\None.cfg", FALSE, missing));
  EXPECT_EQ(missing, dir_ + "/none.cfg");  // left as it was

  CZEBCfgFileWrapper file;
  ComPtr<DIZEBCfgFile> opened;
  ASSERT_TRUE(utils_.OpenCfgFile(destination.c_str(), &opened));
  ASSERT_TRUE(file.Attach(opened.Get()));
  EXPECT_TRUE(file.IsValid());
  std::string text;
  EXPECT_TRUE(file.GetVendor(text));
  EXPECT_EQ(text, "VendorB");
  // The text has no entry for this name. It comes from the file name without its extension.
  EXPECT_TRUE(file.GetCfgName(text));
  EXPECT_EQ(text, "MyBoard");
  CZEBStorageWrapper storage, main;
  ASSERT_TRUE(file.OpenStorage(storage));
  ASSERT_TRUE(storage.OpenKey("Main", FALSE, main));
  // The entry does not exist, so the default of 7 comes back.
  EXPECT_EQ(main.ReadLong("Missing", 7u), 7u);
  std::string architecture;
  EXPECT_TRUE(main.ReadString("Architecture", architecture));
  EXPECT_EQ(architecture, "ArchA");

  // A file that does not exist: S_FALSE answers with empty texts.
  ASSERT_TRUE(utils_.OpenCfgFile((dir_ + "/absent.cfg").c_str(), &opened));
  ASSERT_TRUE(file.Attach(opened.Get()));
  EXPECT_FALSE(file.IsValid());
  // Filled beforehand so that the check below can tell an emptied text from an untouched one.
  text = "x";
  EXPECT_FALSE(file.GetBoard(text));
  EXPECT_EQ(text, "");

  std::ofstream(targets_ + "/Local.cfg") << kBoardCfg;
  utils_.calls.clear();
  utils_.ListCfgFiles(targets_.c_str(), "Architecture=ArchA");
  const auto files = utils_.Files();
  // Files on disk are reported with their full path and an empty description. The test looks for
  // this one only, because the folder may hold others.
  EXPECT_NE(std::find(files.begin(), files.end(), "file " + targets_ + "/Local.cfg#"), files.end());
}


// ---- failures and the zip file wrapper against fakes ----

// Offers only the automation interface of the utilities.
class CDispatchOnlyUtils : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBCfgFileUtils> {
 public:
  // Only the automation interface is in the map, so a query for the direct one is refused. The
  // E_NOINTERFACE at the end of the test depends on that.
  BEGIN_COM_MAP(CDispatchOnlyUtils)
    COM_INTERFACE_ENTRY(DIZEBCfgFileUtils)
  END_COM_MAP()
  HRESULT HasTargetsLib(VARIANT_BOOL* found) override {
    *found = VARIANT_FALSE;
    return S_FALSE;
  }
  HRESULT GetTargetsLibPath(BSTR* path) override {
    *path = nullptr;
    // A null path together with S_FALSE makes the wrapper deal with a string it never received.
    return S_FALSE;
  }
  HRESULT ExtractCfgFile(BSTR, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) override { return E_ACCESSDENIED; }
  HRESULT ListLibCfgFiles(VARIANT filter, DIZEBStringCollection**) override {
    lastFilter = filter.vt;
    return S_FALSE;
  }
  HRESULT ListCfgFiles(BSTR, VARIANT, DIZEBStringCollection**) override { return E_NOTIMPL; }
  HRESULT GetTargetSelections(DIZEBStringCollection**) override { return E_NOTIMPL; }
  HRESULT GetBrowsedFolders(DIZEBStringCollection**) override { return E_NOTIMPL; }
  HRESULT OpenCfgFile(BSTR, DIZEBCfgFile**) override { return E_INVALIDARG; }
  // 99 is neither VT_EMPTY nor VT_BSTR, so the test fails if the call never arrives.
  VARTYPE lastFilter = 99;
};

TEST(CfgFileUtilsWrapperTest, ResultRulesAndTheDirectInterface) {
  // Nothing is attached, so calls raise E_UNEXPECTED before any object could be asked.
  CZEBCfgFileUtilsWrapper empty;
  std::string text;
  EXPECT_EQ(ThrownBy([&] { empty.HasTargetsLib(); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { empty.ListTargetSelections(); }), E_UNEXPECTED);

  ComPtr<CDispatchOnlyUtils> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBCfgFileUtilsWrapper utils;
  ASSERT_TRUE(utils.Attach(static_cast<DIZEBCfgFileUtils*>(fake.Get())));
  EXPECT_FALSE(utils.HasTargetsLib());
  text = "old";
  EXPECT_FALSE(utils.GetTargetsLibPath(text));
  EXPECT_EQ(text, "");  // emptied first
  ComPtr<DIZEBStringCollection> names;
  // An empty filter text travels as an empty variant, meaning no filter, and any other text as a
  // string.
  EXPECT_FALSE(utils.ListLibCfgFiles("", &names));
  EXPECT_EQ(fake->lastFilter, VT_EMPTY);
  EXPECT_FALSE(utils.ListLibCfgFiles("Board=X", &names));
  EXPECT_EQ(fake->lastFilter, VT_BSTR);
  std::string destination = "kept";
  EXPECT_EQ(ThrownBy([&] { utils.ExtractCfgFile("a.cfg", FALSE, destination); }), E_ACCESSDENIED);
  // From here a failure code gives FALSE instead of an exception, and the destination keeps its
  // text either way.
  utils.SetThrow(FALSE);
  EXPECT_FALSE(utils.ExtractCfgFile("a.cfg", FALSE, destination));
  EXPECT_EQ(destination, "kept");
  // Without the direct interface the listings raise whatever the flag.
  EXPECT_EQ(ThrownBy([&] { utils.ListBrowsedFolders(); }), E_NOINTERFACE);
}

class CFakeZip : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBZipFile>, public IZEBZipFile {
 public:
  BEGIN_COM_MAP(CFakeZip)
    COM_INTERFACE_ENTRY(DIZEBZipFile)
    COM_INTERFACE_ENTRY(IZEBZipFile)
  END_COM_MAP()
  std::vector<std::string> members{"boards/", "boards/a.cfg"};
  bool open = false;
  HRESULT IsOpen(LONG* out) override {
    *out = open ? 1 : 0;
    return open ? S_OK : S_FALSE;
  }
  HRESULT Open(BSTR path, LONG) override {
    // Only this name opens. Any other name also clears the flag, so a failed Open leaves the fake
    // closed.
    open = platform::BstrToUtf8(path) == "lib.zpp";
    return open ? S_OK : E_FAIL;
  }
  HRESULT Close() override {
    open = false;
    return S_OK;
  }
  HRESULT ExtractFileByName(BSTR member, BSTR) override {
    // An unknown name gives E_FAIL and a bad index below gives E_INVALIDARG, so the test can tell
    // which of the two methods the wrapper called.
    return std::find(members.begin(), members.end(), platform::BstrToUtf8(member)) != members.end() ? S_OK : E_FAIL;
  }
  HRESULT GetFileCount(LONG* count) override {
    *count = static_cast<LONG>(members.size());
    return S_OK;
  }
  HRESULT ExtractFile(LONG index, BSTR) override {
    return index >= 0 && index < static_cast<LONG>(members.size()) ? S_OK : E_INVALIDARG;
  }
  HRESULT ListFiles(IZEBZipFileLister* lister) override {
    if (!lister) return E_POINTER;
    // A trailing slash marks a member as a folder, so "boards/" is reported with the flag and
    // "boards/a.cfg" without it.
    for (size_t i = 0; i < members.size(); ++i)
      lister->OnFile(static_cast<LONG>(i), Bstr(members[i]), members[i].back() == '/');
    return S_OK;
  }
};

class CDispatchOnlyZip : public CFakeZip {
 public:
  // The class still inherits both interfaces in C++, but this map replaces the inherited one and
  // answers for the automation interface only.
  BEGIN_COM_MAP(CDispatchOnlyZip)
    COM_INTERFACE_ENTRY(DIZEBZipFile)
  END_COM_MAP()
};

class CEntryList : public CZEBZipFileWrapper {
 public:
  std::vector<std::string> entries;
  // Builds one text per entry, such as "0 boards/ folder", so that index, name and folder flag are
  // compared together.
  HRESULT OnListEntry(LONG index, const OLECHAR* name, BYTE folder) override {
    entries.push_back(std::to_string(index) + " " + platform::BstrToUtf8(name) + (folder ? " folder" : ""));
    return S_OK;
  }
};

TEST(ZipFileWrapperTest, BothInterfacesOrNothing) {
  ComPtr<CDispatchOnlyZip> half;
  ASSERT_EQ(platform::CreateInstance(&half), S_OK);
  CEntryList zip;
  EXPECT_FALSE(zip.Attach(static_cast<DIZEBZipFile*>(half.Get())));
  EXPECT_FALSE(zip.IsValid());
  // Only half holds the object, so the failed Attach has given back whatever it had taken.
  EXPECT_EQ(fakes::RefCount(static_cast<DIZEBZipFile*>(half.Get())), 1u);
  EXPECT_EQ(ThrownBy([&] { zip.IsOpen(); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { zip.GetCount(); }), E_UNEXPECTED);

  ComPtr<CFakeZip> whole;
  ASSERT_EQ(platform::CreateInstance(&whole), S_OK);
  ASSERT_TRUE(zip.Attach(static_cast<DIZEBZipFile*>(whole.Get())));
  EXPECT_EQ(ThrownBy([&] { zip.Open("other.zpp", 1); }), E_FAIL);
  zip.Open("lib.zpp", 1);
  EXPECT_EQ(zip.IsOpen(), 1);
  EXPECT_EQ(zip.GetCount(), 2);
  zip.ExtractFile("boards/a.cfg", "/tmp/x");
  EXPECT_EQ(ThrownBy([&] { zip.ExtractFile("missing", "/tmp/x"); }), E_FAIL);
  EXPECT_EQ(ThrownBy([&] { zip.ExtractEntry(5, "/tmp/x"); }), E_INVALIDARG);
  // Without an argument the entries go to the handler of the wrapper itself. Below, other is
  // attached to nothing and serves only as the receiver.
  zip.ListEntries();
  EXPECT_EQ(zip.entries, (std::vector<std::string>{"0 boards/ folder", "1 boards/a.cfg"}));
  CEntryList other;
  zip.ListEntries(&other);
  EXPECT_EQ(other.entries.size(), 2u);
  zip.Close();
  EXPECT_EQ(zip.IsOpen(), 0);
  zip.Destroy();
  // Back to the single reference of whole, so Destroy() has released both interfaces the wrapper
  // held.
  EXPECT_EQ(fakes::RefCount(static_cast<DIZEBZipFile*>(whole.Get())), 1u);
}

}  // namespace
