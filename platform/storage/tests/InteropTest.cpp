// Our files against tools nobody here wrote: olefile (strict) and gsf list/cat read what we
// write, and what `gsf createole` writes opens in ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Text.h"
#include "platform/storage/Docfile.h"
#include "platform/storage/tests/StorageTestUtil.h"
#include "tests/support/OutsideTool.h"

using namespace platform::storage;
using storage_test::kRO;
using storage_test::kRW;
using storage_test::Pattern;

const auto& RunTool = storage_test::Run;
using storage_test::TempDir;

namespace {

const char* kPython = "/usr/bin/python3";
const char* kGsf = "/usr/bin/gsf";

// Both halves are needed, since an interpreter may be installed without the module. The access
// check comes first, so no process is started when python3 is missing.
bool HaveOlefile() {
  std::string out;
  return access(kPython, X_OK) == 0 && RunTool({kPython, "-c", "import olefile"}, &out) == 0;
}
bool HaveGsf() { return access(kGsf, X_OK) == 0; }

// XOR comes before the multiply, and uint32_t wraparound does the modulo 2^32. The Python script
// in OlefileReadsWhatWeWrite repeats this with an explicit 0xffffffff mask, so the two must change
// together. Empty data returns the start value, 2166136261.
uint32_t Fnv(const std::vector<uint8_t>& data) {
  uint32_t h = 2166136261u;
  for (uint8_t b : data) h = (h ^ b) * 16777619u;
  return h;
}

// A failed ASSERT leaves only this helper, and the caller carries on. WriteSampleFile therefore
// reaches its listing even after a failed write.
void WriteStream(DocStorage& st, std::u16string_view name, const std::vector<uint8_t>& data) {
  std::shared_ptr<DocStream> s;
  ASSERT_EQ(st.CreateStream(name, kRW | STGM_CREATE, &s), S_OK);
  ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
}

// A stream that can't be opened comes back as an empty vector, the same as a stream of no bytes.
// Callers notice the failure only by comparing with non-empty data.
std::vector<uint8_t> ReadStream(DocStorage& st, std::u16string_view name) {
  std::shared_ptr<DocStream> s;
  if (FAILED(st.OpenStream(name, kRO, &s))) return {};
  ElementInfo info;
  s->Stat(&info, STATFLAG_NONAME);
  std::vector<uint8_t> v(static_cast<size_t>(info.size));
  ULONG n = 0;
  s->Read(v.data(), static_cast<ULONG>(v.size()), &n);
  // Trims to the count actually read, so a short read shows up as a size mismatch and not as
  // trailing zeros.
  v.resize(n);
  return v;
}

// Lines "D path" and "F path size fnv" for the whole tree, sorted.
void List(DocStorage& st, const std::string& prefix, std::vector<std::string>* out) {
  std::vector<ElementInfo> kids;
  ASSERT_EQ(st.Elements(&kids), S_OK);
  for (const auto& k : kids) {
    std::string name = prefix + platform::Utf16ToUtf8(k.name);
    if (k.type == STGTY_STORAGE) {
      out->push_back("D " + name);
      std::shared_ptr<DocStorage> sub;
      ASSERT_EQ(st.OpenStorage(k.name, kRO, &sub), S_OK);
      // The prefix grows by one level per call: "A/" gives "A/B", then "A/B/" gives "A/B/Deep".
      // This is the path form that the olefile script builds with '/'.join and that gsf prints.
      List(*sub, name + "/", out);
    } else {
      auto data = ReadStream(st, k.name);
      out->push_back("F " + name + " " + std::to_string(data.size()) + " " + std::to_string(Fnv(data)));
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) v.push_back(line);
  return v;
}

// Writes the acceptance tree, then changes it so that freed sectors and renamed entries are
// part of what the tools must read.
void WriteSampleFile(const std::string& path, std::vector<std::string>* listing) {
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_CREATE, &root), S_OK);
  WriteStream(*root, u"Empty", {});
  // 4095 and 4096 bytes sit on either side of the compound file cutoff: streams below 4096 bytes
  // live in the mini stream, the others in ordinary sectors.
  WriteStream(*root, u"Small", Pattern(4095, 1));
  WriteStream(*root, u"Edge", Pattern(4096, 2));
  WriteStream(*root, u"Large", Pattern(300000, 3));
  WriteStream(*root, u"Doomed", Pattern(50000, 9));
  std::shared_ptr<DocStorage> a, b, many;
  ASSERT_EQ(root->CreateStorage(u"A", kRW, &a), S_OK);
  ASSERT_EQ(a->CreateStorage(u"B", kRW, &b), S_OK);
  WriteStream(*b, u"Deep", Pattern(10, 4));
  // A name outside ASCII, so the comparison also covers the UTF-16 names in the directory and
  // their conversion to UTF-8.
  WriteStream(*a, u"Caf\u00e9", Pattern(700, 5));
  b.reset();
  a.reset();
  ASSERT_EQ(root->CreateStorage(u"Many", kRW, &many), S_OK);
  // Sizes step by 37 bytes from an empty Item0 and cross the 4096 cutoff between Item110 (4070)
  // and Item111 (4107). The 200 siblings also give the tools a large directory to walk.
  for (int i = 0; i < 200; ++i)
    WriteStream(*many, platform::Utf8ToUtf16("Item" + std::to_string(i)), Pattern(static_cast<size_t>(i * 37), static_cast<uint32_t>(i)));
  many.reset();
  // Removed after the last stream is written, so nothing later in this function can fill the space
  // it gives up.
  ASSERT_EQ(root->DestroyElement(u"Doomed"), S_OK);
  ASSERT_EQ(root->RenameElement(u"Edge", u"Renamed"), S_OK);
  // Lists through the root that is still open, under the new name "Renamed". The root is released
  // on return, before a caller starts any tool on the file.
  List(*root, "", listing);
  std::sort(listing->begin(), listing->end());
}

}  // namespace

TEST(InteropTest, OlefileReadsWhatWeWrite) {
  KRV_NEED_TOOL(HaveOlefile(), "olefile (python3-olefile)");
  TempDir dir;
  std::string path = dir.File("ours.stg");
  std::vector<std::string> ours;
  WriteSampleFile(path, &ours);
  // Three storages (A, A/B, Many), six single streams (Empty, Small, Renamed, Large, A/B/Deep and
  // the accented one) and 200 items make 209. The check also stops the test if WriteSampleFile
  // gave up early, when two short lists might still agree.
  ASSERT_EQ(ours.size(), 209u);
  // raise_defects makes olefile throw on defects of that level or worse, so a malformed file ends
  // the script with a non-zero exit code. The printed lines must match the format of List exactly,
  // because they are compared as text.
  const std::string script = R"(
import olefile, sys
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for entry in ole.listdir(streams=True, storages=True):
    path = '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        print('D', path)
    else:
        data = ole.openstream(entry).read()
        h = 2166136261
        for b in data:
            h = ((h ^ b) * 16777619) & 0xffffffff
        print('F', path, len(data), h)
)";
  std::string out;
  ASSERT_EQ(RunTool({kPython, "-c", script, path}, &out), 0) << out;
  auto theirs = Lines(out);
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(theirs, ours);
}

TEST(InteropTest, GsfListsAndCatsWhatWeWrite) {
  KRV_NEED_TOOL(HaveGsf(), "gsf (libgsf-bin)");
  TempDir dir;
  std::string path = dir.File("ours.stg");
  std::vector<std::string> ours;
  WriteSampleFile(path, &ours);
  std::string out;
  ASSERT_EQ(RunTool({kGsf, "list", path}, &out), 0);
  // gsf prints "d <size> <path>" and "f [date time] <size> <path>"; compare type, size, path.
  std::vector<std::string> theirs;
  for (const auto& line : Lines(out)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() < 3 || (words[0] != "d" && words[0] != "f")) continue;
    // Fields are taken from the end because the date and time are optional: the path is last and
    // the size just before it. This works only while no sample name contains a space.
    const std::string& name = words.back();
    // gsf reports the root storage as an entry of its own, while List starts with the root's
    // children.
    if (name == "*root*") continue;
    theirs.push_back(words[0] == "d" ? "D " + name : "F " + name + " " + words[words.size() - 2]);
  }
  std::vector<std::string> expected;
  // gsf list gives no hash, so the last field is cut from stream lines: "F A/B/Deep 10 <hash>"
  // becomes "F A/B/Deep 10". Storage lines have no such field and stay whole.
  for (const auto& l : ours) expected.push_back(l[0] == 'D' ? l : l.substr(0, l.rfind(' ')));
  std::sort(theirs.begin(), theirs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(theirs, expected);

  // The listing proves only names and sizes, so a few streams are compared byte by byte: one
  // large, one just under the cutoff, one two storages deep, and one of 5550 bytes among the many
  // siblings.
  for (auto [name, data] : {std::pair{"Large", Pattern(300000, 3)}, std::pair{"Small", Pattern(4095, 1)},
                            std::pair{"A/B/Deep", Pattern(10, 4)}, std::pair{"Many/Item150", Pattern(150 * 37, 150)}}) {
    ASSERT_EQ(RunTool({kGsf, "cat", path, name}, &out), 0) << name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), data) << name;
  }
}

TEST(InteropTest, FilesGsfWritesOpenInOurs) {
  KRV_NEED_TOOL(HaveGsf(), "gsf (libgsf-bin)");
  TempDir dir;
  std::filesystem::create_directories(dir.File("in/sub"));
  auto write = [&](const std::string& name, const std::vector<uint8_t>& data) {
    // The temporary ofstream is closed at the end of the statement, so the bytes are in the file
    // before gsf is started.
    std::ofstream(dir.File("in/" + name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                                 static_cast<std::streamsize>(data.size()));
  };
  write("tiny", Pattern(5, 1));
  write("cutoff", Pattern(4096, 2));
  write("large", Pattern(200000, 3));
  write("sub/inner", Pattern(1000, 4));
  std::string out;
  std::string ole = dir.File("gsf.ole");
  // The directory is passed as a single argument and is expected to arrive as a storage "sub"
  // holding "inner".
  ASSERT_EQ(RunTool({kGsf, "createole", ole, dir.File("in/tiny"), dir.File("in/cutoff"), dir.File("in/large"),
                 dir.File("in/sub")},
                &out),
            0);
  {
    std::shared_ptr<DocStorage> root;
    ASSERT_EQ(DocStorage::OpenFile(ole.c_str(), kRO, &root), S_OK);
    EXPECT_EQ(ReadStream(*root, u"tiny"), Pattern(5, 1));
    EXPECT_EQ(ReadStream(*root, u"cutoff"), Pattern(4096, 2));
    EXPECT_EQ(ReadStream(*root, u"large"), Pattern(200000, 3));
    std::shared_ptr<DocStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"sub", kRO, &sub), S_OK);
    EXPECT_EQ(ReadStream(*sub, u"inner"), Pattern(1000, 4));
  }
  // Edit the gsf file in place; gsf still reads it afterwards.
  {
    std::shared_ptr<DocStorage> root;
    ASSERT_EQ(DocStorage::OpenFile(ole.c_str(), kRW, &root), S_OK);
    // Written while "large" still exists, so the new stream can't simply take over that stream's
    // sectors. The end of the scope releases the root before gsf opens the file.
    WriteStream(*root, u"added", Pattern(6000, 5));
    ASSERT_EQ(root->DestroyElement(u"large"), S_OK);
  }
  ASSERT_EQ(RunTool({kGsf, "cat", ole, "added"}, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), Pattern(6000, 5));
  // A stream the edit never touched must still be reachable after the directory and sector tables
  // have changed.
  ASSERT_EQ(RunTool({kGsf, "cat", ole, "sub/inner"}, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), Pattern(1000, 4));
}
