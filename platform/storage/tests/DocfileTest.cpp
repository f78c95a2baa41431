// Open storages and streams over files: modes, sharing, locks, the tree operations and
// transactions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

#include "platform/core/Text.h"
#include "platform/storage/Docfile.h"
#include "platform/storage/tests/StorageTestUtil.h"

using namespace platform::storage;
using storage_test::kRO;
using storage_test::kRW;
using storage_test::Pattern;
using storage_test::TempDir;

namespace {


// Exercises DocStorage and DocStream on files in a temporary folder, mostly by writing elements,
// releasing handles, opening again and comparing. PutStream and GetStream open an element and let
// it go on return, which matters because an element can be open only once. Describe turns a tree
// into text, so two trees can be compared as strings. Where a file is opened a second time, the
// first root is released beforehand, unless the test is about that very conflict.
void PutStream(DocStorage& st, std::u16string_view name, const std::vector<uint8_t>& data) {
  std::shared_ptr<DocStream> s;
  ASSERT_EQ(st.CreateStream(name, kRW | STGM_CREATE, &s), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &n), S_OK);
  ASSERT_EQ(n, data.size());
}

std::vector<uint8_t> GetStream(DocStorage& st, std::u16string_view name) {
  std::shared_ptr<DocStream> s;
  HRESULT hr = st.OpenStream(name, kRO, &s);
  EXPECT_EQ(hr, S_OK);
  // Without a stream there is nothing to ask, so the failure is recorded and an empty vector
  // returned.
  if (FAILED(hr)) return {};
  ElementInfo info;
  EXPECT_EQ(s->Stat(&info, STATFLAG_NONAME), S_OK);
  std::vector<uint8_t> v(static_cast<size_t>(info.size));
  ULONG n = 0;
  EXPECT_EQ(s->Read(v.data(), static_cast<ULONG>(v.size()), &n), S_OK);
  EXPECT_EQ(n, v.size());
  return v;
}

// A textual picture of a tree: one line per element with its type, size and a data checksum.
void Describe(DocStorage& st, const std::string& prefix, std::string* out) {
  std::vector<ElementInfo> kids;
  ASSERT_EQ(st.Elements(&kids), S_OK);
  for (const auto& k : kids) {
    // Narrowing each character is enough for the ASCII names used here.
    std::string name = prefix + std::string(k.name.begin(), k.name.end());
    if (k.type == STGTY_STORAGE) {
      *out += "D " + name + "\n";
      std::shared_ptr<DocStorage> sub;
      ASSERT_EQ(st.OpenStorage(k.name, kRO, &sub), S_OK);
      Describe(*sub, name + "/", out);
    } else {
      auto data = GetStream(st, k.name);
      // Each byte is mixed in by xor and a multiplication that wraps at 32 bits, so the order of
      // bytes matters. An empty stream gives this start value.
      uint32_t sum = 2166136261u;
      for (uint8_t b : data) sum = (sum ^ b) * 16777619u;
      *out += "F " + name + " " + std::to_string(k.size) + " " + std::to_string(sum) + "\n";
    }
  }
}

std::string Describe(DocStorage& st) {
  std::string out;
  // An ASSERT in the overload above leaves just that call, so after a failure the text may be
  // incomplete.
  Describe(st, "", &out);
  return out;
}

// The tree of the acceptance list: nested storages, empty and large streams on both sides of
// the cut-off, and 200 elements in one storage.
void BuildTree(DocStorage& root) {
  PutStream(root, u"Empty", {});
  // 4095 is the largest size kept in the mini stream and 4096 the smallest with regular sectors.
  PutStream(root, u"Small", Pattern(4095, 1));
  PutStream(root, u"Edge", Pattern(4096, 2));
  PutStream(root, u"Large", Pattern(300000, 3));
  // These handles close when the function returns; until then, Describe could not open A or Many.
  std::shared_ptr<DocStorage> a, b;
  ASSERT_EQ(root.CreateStorage(u"A", kRW, &a), S_OK);
  ASSERT_EQ(a->CreateStorage(u"B", kRW, &b), S_OK);
  PutStream(*b, u"Deep", Pattern(10, 4));
  std::shared_ptr<DocStorage> many;
  ASSERT_EQ(root.CreateStorage(u"Many", kRW, &many), S_OK);
  for (int i = 0; i < 200; ++i) {
    std::string n = "Item" + std::to_string(i);
    // Sizes grow by 37: Item0 is empty, Item110 has 4070 bytes, Item111 with 4107 is the first
    // past the cut-off, and Item199 has 7363.
    PutStream(*many, std::u16string(n.begin(), n.end()), Pattern(static_cast<size_t>(i * 37), static_cast<uint32_t>(i)));
  }
}

}  // namespace

TEST(DocfileTest, TreeSurvivesCloseAndReopen) {
  TempDir dir;
  std::string path = dir.File("tree.stg");
  std::string before;
  {
    std::shared_ptr<DocStorage> root;
    ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_CREATE, &root), S_OK);
    BuildTree(*root);
    // Taken while the file is still open; the root is released at the end of the block, before the
    // second open.
    before = Describe(*root);
  }
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::OpenFile(path.c_str(), kRO, &root), S_OK);
  EXPECT_EQ(Describe(*root), before);
  // A fixed expectation besides the comparison: two equally wrong descriptions would match each
  // other but not this line.
  EXPECT_NE(before.find("F Many/Item199 7363 "), std::string::npos);
  EXPECT_EQ(GetStream(*root, u"Large"), Pattern(300000, 3));
  ElementInfo info;
  ASSERT_EQ(root->Stat(&info, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(info.type, STGTY_STORAGE);
  // The root has no element name to report, so Stat gives the path of the file.
  EXPECT_EQ(info.name, platform::Utf8ToUtf16(path));
}

TEST(DocfileTest, CreateAndOpenFlagsBehaveAsOnThePlatform) {
  TempDir dir;
  std::string path = dir.File("f.stg");
  std::shared_ptr<DocStorage> root;
  EXPECT_EQ(DocStorage::OpenFile(path.c_str(), kRO, &root), STG_E_FILENOTFOUND);
  EXPECT_EQ(DocStorage::IsStorageFile(path.c_str()), STG_E_FILENOTFOUND);
  // Creating needs write access, so a read-only mode is refused as a bad flag.
  EXPECT_EQ(DocStorage::CreateFile(path.c_str(), kRO, &root), STG_E_INVALIDFLAG);
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW, &root), S_OK);
  PutStream(*root, u"x", {1, 2, 3});
  // Releases the exclusive hold on the file, which the calls below need.
  root.reset();
  EXPECT_EQ(DocStorage::IsStorageFile(path.c_str()), S_OK);
  EXPECT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_FAILIFTHERE, &root), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_CREATE, &root), S_OK);
  std::vector<ElementInfo> kids;
  ASSERT_EQ(root->Elements(&kids), S_OK);
  EXPECT_TRUE(kids.empty());  // replaced
  root.reset();

  // The temporary stream closes at the end of this statement, so the text is on disk for the next
  // call.
  std::ofstream(dir.File("text.txt")) << "not a compound file";
  // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would also accept a
  // foreign file.
  EXPECT_EQ(DocStorage::IsStorageFile(dir.File("text.txt").c_str()), S_FALSE);
  EXPECT_EQ(DocStorage::OpenFile(dir.File("text.txt").c_str(), kRO, &root), STG_E_INVALIDHEADER);
}

TEST(DocfileTest, ElementsOpenOnceAndRespectAccess) {
  TempDir dir;
  std::string path = dir.File("a.stg");
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW, &root), S_OK);
  std::shared_ptr<DocStream> s, again;
  std::shared_ptr<DocStorage> sub, sub2;
  ASSERT_EQ(root->CreateStream(u"s", kRW, &s), S_OK);
  EXPECT_EQ(root->OpenStream(u"s", kRO, &again), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStream(u"s", kRW, &again), STG_E_FILEALREADYEXISTS);
  // STGM_CREATE may replace an element, but not one that is open.
  EXPECT_EQ(root->CreateStream(u"s", kRW | STGM_CREATE, &again), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->RenameElement(u"s", u"t"), STG_E_ACCESSDENIED);
  // Elements have to be opened with exclusive sharing; a deny-write mode is accepted for files and
  // refused here.
  EXPECT_EQ(root->OpenStream(u"s", STGM_READ | STGM_SHARE_DENY_WRITE, &again), STG_E_INVALIDFLAG);
  EXPECT_EQ(root->CreateStream(u"bad/name", kRW, &again), STG_E_INVALIDNAME);
  // The name has 32 characters, one more than the longest permitted.
  EXPECT_EQ(root->CreateStream(u"abcdefghijklmnopqrstuvwxyz123456", kRW, &again), STG_E_INVALIDNAME);
  ASSERT_EQ(root->CreateStorage(u"sub", kRW, &sub), S_OK);
  EXPECT_EQ(root->OpenStorage(u"sub", kRW, &sub2), STG_E_ACCESSDENIED);
  // A name of the other type counts as not found, for storages and streams alike.
  EXPECT_EQ(root->OpenStorage(u"s", kRW, &sub2), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->OpenStream(u"sub", kRW, &again), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->OpenStream(u"missing", kRW, &again), STG_E_FILENOTFOUND);
  s.reset();
  sub.reset();
  ASSERT_EQ(root->OpenStream(u"s", kRO, &again), S_OK);  // closed, so it opens again
  // The root is writable, but the stream was opened for reading, and its own mode decides.
  EXPECT_EQ(again->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  again.reset();
  root.reset();

  ASSERT_EQ(DocStorage::OpenFile(path.c_str(), kRO, &root), S_OK);
  EXPECT_EQ(root->CreateStream(u"n", kRW, &again), STG_E_ACCESSDENIED);
  // A read-only root cannot hand out a writable element.
  EXPECT_EQ(root->OpenStream(u"s", kRW, &again), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"s"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->OpenStorage(u"sub", kRO, &sub), S_OK);
}

TEST(DocfileTest, FileLockKeepsOtherOpensOut) {
  TempDir dir;
  std::string path = dir.File("l.stg");
  std::shared_ptr<DocStorage> first, second;
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW, &first), S_OK);
  // The lock works between two opens in one process too, even when the second one wants to read.
  EXPECT_EQ(DocStorage::OpenFile(path.c_str(), kRO, &second), STG_E_LOCKVIOLATION);
  EXPECT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_CREATE, &second), STG_E_LOCKVIOLATION);
  // Another process sees the advisory lock too.
  std::string out;
  // The probe asks for a shared lock without waiting and exits with 3 when it is held. The check
  // is left out where Python is not installed.
  const std::string probe =
      "import fcntl,sys\nf=open(sys.argv[1],'rb')\ntry:\n fcntl.flock(f,fcntl.LOCK_SH|fcntl.LOCK_NB)\n"
      "except OSError:\n sys.exit(3)\n";
  if (access("/usr/bin/python3", X_OK) == 0) {
    EXPECT_EQ(storage_test::Run({"/usr/bin/python3", "-c", probe, path}, &out), 3);
  }
  first.reset();
  // Two readers that deny writing can share the file, while a writer must stay out as long as they
  // are open.
  ASSERT_EQ(DocStorage::OpenFile(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &first), S_OK);
  EXPECT_EQ(DocStorage::OpenFile(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &second), S_OK);
  std::shared_ptr<DocStorage> writer;
  EXPECT_EQ(DocStorage::OpenFile(path.c_str(), kRW, &writer), STG_E_LOCKVIOLATION);
}

TEST(DocfileTest, RenameDestroyAndRevertedHandles) {
  TempDir dir;
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::CreateFile(dir.File("r.stg").c_str(), kRW, &root), S_OK);
  PutStream(*root, u"one", {1});
  PutStream(*root, u"two", {2});
  // Names are compared without case, so TWO collides with the existing two.
  EXPECT_EQ(root->RenameElement(u"one", u"TWO"), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root->RenameElement(u"missing", u"x"), STG_E_FILENOTFOUND);
  ASSERT_EQ(root->RenameElement(u"one", u"uno"), S_OK);
  EXPECT_EQ(GetStream(*root, u"UNO"), std::vector<uint8_t>{1});
  std::shared_ptr<DocStorage> sub;
  std::shared_ptr<DocStream> inner;
  ASSERT_EQ(root->CreateStorage(u"sub", kRW, &sub), S_OK);
  ASSERT_EQ(sub->CreateStream(u"in", kRW, &inner), S_OK);
  // A storage can be destroyed while it and a stream inside it are open. Those handles stay valid
  // objects, but their calls now return STG_E_REVERTED.
  ASSERT_EQ(root->DestroyElement(u"sub"), S_OK);
  EXPECT_EQ(inner->Write("x", 1, nullptr), STG_E_REVERTED);
  EXPECT_EQ(sub->CreateStream(u"more", kRW, &inner), STG_E_REVERTED);
  EXPECT_EQ(root->DestroyElement(u"sub"), STG_E_FILENOTFOUND);
  std::vector<ElementInfo> kids;
  ASSERT_EQ(root->Elements(&kids), S_OK);
  // Both names have three characters, so here the letters decide and two comes before uno.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].name, u"two");  // shorter names sort first
  EXPECT_EQ(kids[1].name, u"uno");
}

TEST(DocfileTest, StreamSeekSizeAndClone) {
  TempDir dir;
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::CreateFile(dir.File("s.stg").c_str(), kRW, &root), S_OK);
  std::shared_ptr<DocStream> s, c;
  ASSERT_EQ(root->CreateStream(u"s", kRW, &s), S_OK);
  ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);
  uint64_t pos = 0;
  // The stream has 6 bytes, so two back from the end is position 4.
  EXPECT_EQ(s->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 4u);
  // 4 - 5 would be before the start. The call is refused and the position stays at 4, as the clone
  // shows below.
  EXPECT_EQ(s->Seek(-5, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  // The clone starts at the original's position but then moves on its own; both work on the same
  // data.
  ASSERT_EQ(s->Clone(&c), S_OK);
  char buf[8] = {};
  ULONG n = 0;
  ASSERT_EQ(c->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "ef");
  // Seeking past the end is permitted. The write at 10 then makes the stream 11 bytes long, and
  // the clone sees the new size.
  ASSERT_EQ(s->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
  ElementInfo info;
  ASSERT_EQ(c->Stat(&info, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(info.size, 11u);
  EXPECT_EQ(info.name, u"s");
  ASSERT_EQ(s->SetSize(3), S_OK);
  ASSERT_EQ(c->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  // Asking for 8 bytes when 3 are left still returns S_OK; the count tells how many arrived.
  ASSERT_EQ(c->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "abc");
  // The clone keeps the element open after the original is gone.
  s.reset();
  std::shared_ptr<DocStream> other;
  EXPECT_EQ(root->OpenStream(u"s", kRW, &other), STG_E_ACCESSDENIED);
}

TEST(DocfileTest, CopyToAnotherFileMergesAndReplaces) {
  TempDir dir;
  std::shared_ptr<DocStorage> src, dst;
  ASSERT_EQ(DocStorage::CreateFile(dir.File("src.stg").c_str(), kRW, &src), S_OK);
  BuildTree(*src);
  CLSID cls{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_EQ(src->SetClass(cls), S_OK);
  ASSERT_EQ(DocStorage::CreateFile(dir.File("dst.stg").c_str(), kRW, &dst), S_OK);
  PutStream(*dst, u"Small", {9, 9});       // replaced by the source's stream
  PutStream(*dst, u"Keep", {7});            // left alone
  std::shared_ptr<DocStorage> a;
  ASSERT_EQ(dst->CreateStorage(u"A", kRW, &a), S_OK);
  PutStream(*a, u"Own", {5});               // merged storage keeps its own element
  a.reset();
  // The names in the list are left out of the copy, so Many must not appear in the target.
  ASSERT_EQ(src->CopyTo(*dst, {u"Many"}), S_OK);
  std::string want = Describe(*src);
  std::string got = Describe(*dst);
  EXPECT_NE(got.find("F Keep 1 "), std::string::npos);
  EXPECT_NE(got.find("F A/Own 1 "), std::string::npos);
  EXPECT_EQ(got.find("Many"), std::string::npos);
  EXPECT_NE(got.find("F Small 4095 "), std::string::npos);
  EXPECT_NE(got.find("F A/B/Deep 10 "), std::string::npos);
  ElementInfo info;
  ASSERT_EQ(dst->Stat(&info, STATFLAG_NONAME), S_OK);
  // The copy carries the class id of the storage along with its elements.
  EXPECT_EQ(info.clsid, cls);
  // Copying a storage into itself is refused; moving an element works within one file.
  ASSERT_EQ(src->OpenStorage(u"A", kRW, &a), S_OK);
  // A lies inside src, so the copy would be copying into its own source.
  EXPECT_EQ(src->CopyTo(*a, {}), STG_E_ACCESSDENIED);
  a.reset();
  std::shared_ptr<DocStorage> many;
  ASSERT_EQ(src->OpenStorage(u"Many", kRW, &many), S_OK);
  // A move within one file: the data must appear under the new name and the old name must be gone.
  ASSERT_EQ(src->MoveElementTo(u"Large", *many, u"Moved", STGMOVE_MOVE), S_OK);
  EXPECT_EQ(GetStream(*many, u"Moved"), Pattern(300000, 3));
  std::shared_ptr<DocStream> gone;
  EXPECT_EQ(src->OpenStream(u"Large", kRO, &gone), STG_E_FILENOTFOUND);
  // A copy into another file leaves the source element in place, as the last line checks.
  ASSERT_EQ(many->MoveElementTo(u"Moved", *dst, u"Copied", STGMOVE_COPY), S_OK);
  EXPECT_EQ(GetStream(*dst, u"Copied"), Pattern(300000, 3));
  EXPECT_EQ(GetStream(*many, u"Moved"), Pattern(300000, 3));
}

TEST(DocfileTest, TransactedCommitAndRevert) {
  TempDir dir;
  std::string path = dir.File("t.stg");
  {
    std::shared_ptr<DocStorage> root;
    // In transacted mode changes stay pending until Commit, and Revert goes back to the last
    // commit.
    ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW | STGM_TRANSACTED, &root), S_OK);
    PutStream(*root, u"committed", Pattern(5000, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    PutStream(*root, u"reverted", Pattern(100, 2));
    std::shared_ptr<DocStream> open;
    ASSERT_EQ(root->OpenStream(u"committed", kRW, &open), S_OK);
    ASSERT_EQ(root->Revert(), S_OK);
    // This stream was opened before the Revert, so its handle is dead although the element itself
    // still exists.
    EXPECT_EQ(open->Write("x", 1, nullptr), STG_E_REVERTED);
    std::shared_ptr<DocStream> s;
    EXPECT_EQ(root->OpenStream(u"reverted", kRO, &s), STG_E_FILENOTFOUND);
    EXPECT_EQ(GetStream(*root, u"committed"), Pattern(5000, 1));
    PutStream(*root, u"dropped", Pattern(100, 3));  // released without a commit
  }
  {
    std::shared_ptr<DocStorage> root;
    ASSERT_EQ(DocStorage::OpenFile(path.c_str(), kRW | STGM_TRANSACTED, &root), S_OK);
    std::shared_ptr<DocStream> s;
    // The previous block released its root without a commit, which discards what was pending.
    EXPECT_EQ(root->OpenStream(u"dropped", kRO, &s), STG_E_FILENOTFOUND);
    // The removal and the new stream belong to one commit, so the reopened file must show both
    // changes: second alone is left.
    ASSERT_EQ(root->DestroyElement(u"committed"), S_OK);
    PutStream(*root, u"second", Pattern(70000, 4));
    // Until the commit, the file on disk still holds the old tree.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::OpenFile(path.c_str(), kRO, &root), S_OK);
  std::vector<ElementInfo> kids;
  ASSERT_EQ(root->Elements(&kids), S_OK);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0].name, u"second");
  EXPECT_EQ(GetStream(*root, u"second"), Pattern(70000, 4));
}

TEST(DocfileTest, DirectModeWritesReachTheFileWhenAStreamIsReleased) {
  TempDir dir;
  std::string path = dir.File("d.stg");
  std::shared_ptr<DocStorage> root;
  ASSERT_EQ(DocStorage::CreateFile(path.c_str(), kRW, &root), S_OK);
  // PutStream has released its stream on return, and that release is what brings the data to the
  // file; the root stays open with no Commit.
  PutStream(*root, u"value", {1, 2, 3, 4});
  // Read the file behind the open root's back: the stream is already there.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Plain file
  // reading gets through because the lock is advisory.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::shared_ptr<DocStorage> copy;
  ASSERT_EQ(DocStorage::OpenMemory(bytes, STGM_READ, &copy), S_OK);
  EXPECT_EQ(GetStream(*copy, u"value"), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(DocfileTest, TimesClassAndStateBits) {
  TempDir dir;
  std::shared_ptr<DocStorage> root, sub;
  ASSERT_EQ(DocStorage::CreateFile(dir.File("c.stg").c_str(), kRW, &root), S_OK);
  ASSERT_EQ(root->CreateStorage(u"sub", kRW, &sub), S_OK);
  // The second argument is a mask: of 0xF0 only the bits in 0x30 are taken, so the result is 0x30.
  ASSERT_EQ(sub->SetStateBits(0xF0, 0x30), S_OK);
  uint64_t c = 0x01D0000000000000ull, m = 0x01D1000000000000ull;
  // A null pointer leaves the access time alone. The call goes through the parent and works while
  // sub is open.
  ASSERT_EQ(root->SetElementTimes(u"sub", &c, nullptr, &m), S_OK);
  sub.reset();
  ElementInfo info;
  std::vector<ElementInfo> kids;
  ASSERT_EQ(root->Elements(&kids), S_OK);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0].stateBits, 0x30u);
  EXPECT_EQ(kids[0].ctime, c);
  EXPECT_EQ(kids[0].mtime, m);
  ASSERT_EQ(root->Stat(&info, STATFLAG_NONAME), S_OK);
  // STATFLAG_NONAME asks for no name, so the path that Stat would otherwise give stays empty.
  EXPECT_TRUE(info.name.empty());
  // Stat reports the mode that the storage was opened with.
  EXPECT_EQ(info.mode, kRW);
}
