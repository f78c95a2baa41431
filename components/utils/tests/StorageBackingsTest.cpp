// One scenario on every backing through the storage handler: values of every kind, keys and
// sub-keys, removal, renaming and enumeration are written, the file is closed and opened again
// read-only, and the same contents read back. The binary data file, which nothing writes, is
// made by the fixture generator with the contents the scenario leaves behind. XML files must
// pass xmllint and compound files must list the same in olefile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "sim/gen/DatWriter.h"
#include "components/utils/tests/HandlerFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Runs one write-and-read-back scenario on the storage formats listed at the end, each described
// by a Backing record. Write fills a new storage, which is released before its file is opened
// again, and Check compares what the reopened root returns. DataFile builds matching contents for
// the format that nothing writes, so Write, Check, DataFile and the expected olefile listing must
// change together. A second test hands the XML and compound files to outside programs.
struct Backing {
  LONG type;
  const char* name;
  const char* file;
};

// Test listings show the backing's name rather than the record's bytes, whose pointers change
// from run to run.
void PrintTo(const Backing& backing, std::ostream* os) { *os << backing.name; }

// The 100 bytes are the low eight bits of i * 7, so they start with a zero byte and go past 127; i
// = 37 gives 259, stored as 3. A backing that stopped at a zero byte or altered high bytes would
// fail the comparison.
std::string Blob() {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

// The answer is the HRESULT alone: a backing without the extended interface, or one whose
// CanBinary returns anything but S_OK, counts as having no binary support, and the number in can
// is ignored.
bool CanBinary(DIZEBStorage* node) {
  ComPtr<IZEBStorage> ext;
  LONG can = 0;
  return SUCCEEDED(node->QueryInterface(IID_PPV_ARGS(&ext))) && ext->CanBinary(&can) == S_OK;
}

bool CanEnumKeys(DIZEBStorage* node) {
  ComPtr<DIZEBStorageEnum> e;
  LONG can = 0;
  return node->CreateEnum(&e) == S_OK && e->CanEnumKeys(&can) == S_OK;
}

// Lets one expected text serve for Notes, which Write stores with a line feed at its end and
// DataFile without one.
std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

class StorageBackingsTest : public HandlerFixture, public ::testing::WithParamInterface<Backing> {
 protected:
  std::string Path() const { return dir_ + "/" + GetParam().file; }

  // The writes of the scenario, on a new, empty storage.
  static void Write(DIZEBStorage* root) {
    EXPECT_EQ(root->WriteLong(Bstr("Count").Get(), 3, 0, 0), S_OK);
    EXPECT_EQ(root->WriteLong(Bstr("Neg").Get(), -5, 1, 8), S_OK);
    // The value needs 41 bits, so a backing that kept only 32 would return 0x456789AB.
    EXPECT_EQ(root->WriteInt64(Bstr("Big").Get(), 0x123456789ABLL, 0, 0), S_OK);
    EXPECT_EQ(root->WriteDouble(Bstr("Pi").Get(), 3.25), S_OK);
    EXPECT_EQ(root->WriteString(Bstr("Name").Get(), Bstr("Grüße Welt").Get()), S_OK);
    EXPECT_EQ(root->WriteString(Bstr("Last File").Get(), Bstr("a.hex").Get()), S_OK);
    EXPECT_EQ(root->WriteFlag(Bstr("On").Get(), 1, 0), S_OK);
    EXPECT_EQ(root->WriteText(Bstr("Notes").Get(), Bstr("first line\n").Get()), S_OK);
    EXPECT_EQ(root->WriteString(Bstr("Old").Get(), Bstr("renamed").Get()), S_OK);
    EXPECT_EQ(root->WriteLong(Bstr("Temp").Get(), 1, 0, 0), S_OK);
    // Check asks the reopened root the same question, so a backing without binary support neither
    // writes Blob nor is expected to return it.
    if (CanBinary(root)) {
      const std::string blob = Blob();
      EXPECT_EQ(Ext(root)->WriteBinary(Bstr("Blob").Get(), static_cast<LONG>(blob.size()),
                                       reinterpret_cast<const BYTE*>(blob.data())),
                S_OK);
    }
    ComPtr<DIZEBStorage> targets = Key(root, "Targets");
    EXPECT_EQ(targets->WriteString(Bstr("T").Get(), Bstr("1").Get()), S_OK);
    // The dot separates levels: X is made inside Targets, which the olefile listing shows as
    // Targets/X.
    EXPECT_EQ(Key(root, "Targets.X")->WriteLong(Bstr("x").Get(), 2, 0, 0), S_OK);
    EXPECT_EQ(Key(root, "Gone")->WriteLong(Bstr("g").Get(), 1, 0, 0), S_OK);

    EXPECT_EQ(root->RemoveEntry(Bstr("Temp").Get()), S_OK);
    // S_FALSE marks a missing name as opposed to an error, both for this second removal and for
    // the second rename below.
    EXPECT_EQ(root->RemoveEntry(Bstr("Temp").Get()), S_FALSE);
    EXPECT_EQ(root->RemoveKey(Bstr("Gone").Get()), S_OK);
    EXPECT_EQ(root->RenameElement(Bstr("Old").Get(), Bstr("New").Get()), S_OK);
    EXPECT_EQ(root->RenameElement(Bstr("Old").Get(), Bstr("Other").Get()), S_FALSE);
  }

  // What the scenario leaves behind, as every backing must read it.
  static void Check(DIZEBStorage* root, LONG type) {
    EXPECT_EQ(ReadLong(root, "Count"), 3);
    EXPECT_EQ(ReadLong(root, "Neg"), -5);
    LONGLONG big = 0;
    EXPECT_EQ(root->ReadInt64(Bstr("Big").Get(), 0, &big), S_OK);
    EXPECT_EQ(big, 0x123456789ABLL);
    double pi = 0;
    EXPECT_EQ(root->ReadDouble(Bstr("Pi").Get(), 0, &pi), S_OK);
    // 3.25 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(pi, 3.25);
    EXPECT_EQ(ReadString(root, "Name"), "Grüße Welt");
    EXPECT_EQ(ReadString(root, "Last File"), "a.hex");
    EXPECT_EQ(ReadString(root, "New"), "renamed");
    EXPECT_EQ(ReadString(root, "Old"), "S_FALSE:<untouched>");
    EXPECT_EQ(ReadLong(root, "Temp", S_FALSE), -77);
    LONG flag = 0;
    EXPECT_EQ(root->ReadFlag(Bstr("On").Get(), 0, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    Bstr text;
    EXPECT_EQ(root->ReadText(Bstr("Notes").Get(), &text), S_OK);
    EXPECT_EQ(TrimEnd(text.Utf8()), "first line");

    const bool binary = CanBinary(root);
    if (binary) {
      const std::string blob = Blob();
      std::string read(blob.size(), '\0');
      LONG count = 0;
      EXPECT_EQ(Ext(root)->ReadBinary(Bstr("Blob").Get(), static_cast<LONG>(read.size()),
                                      reinterpret_cast<BYTE*>(read.data()), &count),
                S_OK);
      EXPECT_EQ(count, static_cast<LONG>(blob.size()));
      EXPECT_EQ(read, blob);
      LONG size = 0;
      // The structured storage does not report sizes; its callers pass the size they know.
      EXPECT_EQ(Ext(root)->GetBinarySize(Bstr("Blob").Get(), &size), type == ZEBStorageStructTemp ? S_FALSE : S_OK);
      EXPECT_EQ(size, type == ZEBStorageStructTemp ? 0 : 100);
    }

    EXPECT_EQ(ReadString(Key(root, "Targets", 0), "T"), "1");
    EXPECT_EQ(ReadLong(Key(root, "Targets.X", 0), "x"), 2);
    // An ini key always opens (its section is then simply empty); other backings find no key.
    ComPtr<DIZEBStorage> gone;
    if (root->OpenKey(Bstr("Gone").Get(), 0, &gone) == S_OK) {
      EXPECT_EQ(type, ZEBStorageIni);
      EXPECT_EQ(ReadLong(gone, "g", S_FALSE), -77);
    }
    LONG exists = 0;
    EXPECT_EQ(root->ExistEntry(Bstr("Count").Get(), &exists), S_OK);
    EXPECT_EQ(root->ExistEntry(Bstr("Temp").Get(), &exists), S_FALSE);

    // Compared as sets, so the order in which a backing lists its entries does not matter. Targets
    // is a key and therefore not among them.
    std::set<std::string> entries{"Big", "Count", "Last File", "Name", "Neg", "New", "On", "Pi"};
    if (binary) entries.insert("Blob");
    if (type != ZEBStorageIni) entries.insert("Notes");  // an ini text is a section of its own
    const std::vector<std::string> listed = Names(root, false);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), entries);
    if (CanEnumKeys(root)) {
      EXPECT_EQ(Names(root, true), std::vector<std::string>{"Targets"});
    }

    // Opened read-only: every change is refused.
    EXPECT_EQ(root->WriteLong(Bstr("Count").Get(), 4, 0, 0), S_FALSE);
    EXPECT_EQ(root->RemoveKey(Bstr("Targets").Get()), S_FALSE);
    EXPECT_EQ(ReadLong(root, "Count"), 3);
  }
};

// The same contents as a binary data file.
std::string DataFile() {
  using sim::dat::Node;
  // Matches the state after Write's removals and rename, so Temp, Old and Gone do not appear. The
  // -5 is passed as its unsigned 32-bit pattern, 0xFFFFFFFB, and must read back as -5.
  return sim::dat::File({
      Node::Long("Count", 3),
      Node::Long("Neg", static_cast<uint32_t>(-5), 3),
      Node::Int64("Big", 0x123456789ABull),
      Node::Double("Pi", 3.25),
      Node::String("Name", "Grüße Welt"),
      Node::String("Last File", "a.hex"),
      Node::Long("On", 1),
      Node::String("Notes", "first line"),
      Node::String("New", "renamed"),
      Node::Binary("Blob", Blob()),
      Node::Key("Targets", {Node::String("T", "1"), Node::Key("X", {Node::Long("x", 2)})}),
  });
}

TEST_P(StorageBackingsTest, ScenarioReadsBackAfterReopening) {
  const Backing& b = GetParam();
  if (b.type == ZEBStorageDataFile) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // OpenFile runs.
    std::ofstream(Path(), std::ios::binary) << DataFile();
  } else {
    // This root belongs to the inner block so that its reference is released before the file is
    // opened again; otherwise the writing storage would still be held during the read-back.
    ComPtr<DIZEBStorage> root;
    ASSERT_EQ(handler_->CreateFile(b.type, Bstr(Path()).Get(), &root), S_OK);
    Write(root);
  }
  ComPtr<DIZEBStorage> root = OpenFile(b.type, Path(), 0, 1);
  ASSERT_TRUE(root);
  LONG type = 0;
  EXPECT_EQ(root->GetType(&type), S_OK);
  // A compound file opened as ZEBStorageStruct reports ZEBStorageStructTemp. Check receives the
  // reported type, so its one test for that value covers both compound backings.
  EXPECT_EQ(type, b.type == ZEBStorageStruct ? ZEBStorageStructTemp : b.type);
  Check(root, type);
}

TEST_P(StorageBackingsTest, OtherToolsReadTheFile) {
  const Backing& b = GetParam();
  if (b.type != ZEBStorageXml && b.type != ZEBStorageStruct) GTEST_SKIP() << "no outside tool for this format";
  {
    ComPtr<DIZEBStorage> root;
    ASSERT_EQ(handler_->CreateFile(b.type, Bstr(Path()).Get(), &root), S_OK);
    Write(root);
  }
  if (b.type == ZEBStorageXml) {
    KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
    // xmllint exits with 0 when the file parses as well-formed XML; --noout keeps it from printing
    // the document.
    EXPECT_EQ(std::system(("xmllint --noout " + Path()).c_str()), 0);
    return;
  }
  KRV_NEED_TOOL(HaveOlefile(), "olefile (python3-olefile)");
  const std::string script = dir_ + "/list.py";
  // With raise_defects at DEFECT_INCORRECT, olefile raises an exception for defects it would
  // otherwise pass over, so a malformed file spoils the listing. Sorting fixes the order; streams
  // print with their bytes in hex, storages by path alone.
  std::ofstream(script) << "import olefile, sys\n"
                           "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
                           "for e in sorted(ole.listdir(streams=True, storages=True)):\n"
                           "    p = '/'.join(e)\n"
                           "    if ole.get_type(e) == olefile.STGTY_STREAM:\n"
                           "        print(p, ole.openstream(e).read().hex())\n"
                           "    else:\n"
                           "        print(p)\n";
  const std::string blob = Blob();
  std::string blobHex;
  // The loop variable is unsigned because a plain char may be negative: 0x8C, the byte for i = 20,
  // could then print as ffffff8c.
  for (unsigned char c : blob) blobHex += platform::Format("%02x", c);
  // Numbers appear little-endian, so -5 is fbffffff, and texts as UTF-16 with a closing zero, so
  // "1" is 31000000. Notes keeps its line feed as 0a00, which Check trims away.
  EXPECT_EQ(CommandOutput("/usr/bin/python3 " + script + " " + Path()),
            "Big ab89674523010000\n"
            "Blob " + blobHex + "\n"
            "Count 03000000\n"
            "Last File 61002e006800650078000000\n"
            "Name 47007200fc00df0065002000570065006c0074000000\n"
            "Neg fbffffff\n"
            "New 720065006e0061006d00650064000000\n"
            "Notes 6600690072007300740020006c0069006e0065000a000000\n"
            "On 01000000\n"
            "Pi 0000000000000a40\n"
            "Targets\n"
            "Targets/T 31000000\n"
            "Targets/X\n"
            "Targets/X/x 02000000\n");
}

// The last argument turns name into part of the test's name, so names must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backings, StorageBackingsTest,
                         ::testing::Values(Backing{ZEBStorageIni, "Ini", "s.ini"},
                                           Backing{ZEBStorageStructTemp, "CompoundCopy", "s.stg"},
                                           Backing{ZEBStorageStruct, "Compound", "s.stg"},
                                           Backing{ZEBStorageXml, "Xml", "s.xml"},
                                           Backing{ZEBStorageDataFile, "DataFile", "s.dat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
