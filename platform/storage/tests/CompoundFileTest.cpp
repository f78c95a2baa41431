// The format engine on memory: round trips, the mini-stream cut-off, the DIFAT, the tree,
// and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "platform/storage/Backing.h"
#include "platform/storage/CompoundFile.h"
#include "platform/storage/tests/StorageTestUtil.h"

using namespace platform::storage;
using storage_test::Pattern;

namespace {

// Drives CompoundFile over a MemoryBacking and checks both what the engine reads back and the raw
// bytes it writes. Flush has to come before the bytes are taken or the backing is opened again.
// Tests that inspect or damage bytes use the file layout directly: sector n starts at (n + 1) *
// 512, and a directory entry takes 128 bytes. An entry's position in the directory is the id that
// the engine's methods take, with the root at 0.
std::vector<uint8_t> ReadAll(CompoundFile& cf, uint32_t id) {
  std::vector<uint8_t> v(static_cast<size_t>(cf.At(id).size));
  size_t got = 0;
  EXPECT_EQ(cf.Read(id, 0, v.data(), v.size(), &got), S_OK);
  EXPECT_EQ(got, v.size());
  return v;
}

// memcpy permits unaligned offsets. The value takes the host's byte order, so this fits a
// little-endian machine, and `off + 4` must lie within the buffer.
uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// A small file with a storage and streams on both sides of the cut-off.
std::vector<uint8_t> SampleFile() {
  MemoryBacking mem;
  std::unique_ptr<CompoundFile> cf;
  EXPECT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
  uint32_t st, small, big;
  EXPECT_EQ(cf->Add(0, u"Storage", kTypeStorage, 1, &st), S_OK);
  EXPECT_EQ(cf->Add(st, u"Small", kTypeStream, 0, &small), S_OK);
  EXPECT_EQ(cf->Add(0, u"Big", kTypeStream, 0, &big), S_OK);
  // 100 bytes stay below the 4096-byte cut-off and live in the mini stream; 5000 bytes get regular
  // sectors.
  auto a = Pattern(100, 1), b = Pattern(5000, 2);
  EXPECT_EQ(cf->Write(small, 0, a.data(), a.size()), S_OK);
  EXPECT_EQ(cf->Write(big, 0, b.data(), b.size()), S_OK);
  EXPECT_EQ(cf->Flush(), S_OK);
  return mem.Bytes();
}

}  // namespace

TEST(CompoundFileTest, NamesCompareByLengthThenUpperCase) {
  // Length decides before any letter does, so two characters sort ahead of three even though Z
  // follows A.
  EXPECT_LT(CompareElementNames(u"Zz", u"aaa"), 0);
  EXPECT_EQ(CompareElementNames(u"abc", u"ABC"), 0);
  EXPECT_LT(CompareElementNames(u"abc", u"ABD"), 0);
  EXPECT_EQ(CompareElementNames(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_GT(CompareElementNames(u"b", u"A"), 0);
}

TEST(CompoundFileTest, StreamsOnBothSidesOfTheCutoffSurviveReopen) {
  // The sizes sit around the 64-byte mini sector and the 4096-byte cut-off. 70000 bytes need 137
  // sectors, more than the 128 entries of one FAT sector.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000};
  MemoryBacking mem;
  {
    std::unique_ptr<CompoundFile> cf;
    ASSERT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
    for (size_t i = 0; i < std::size(sizes); ++i) {
      uint32_t id;
      std::u16string name = u"S" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      ASSERT_EQ(cf->Add(0, name, kTypeStream, 0, &id), S_OK);
      // The index is also the seed, so a mix-up between two streams would show as wrong data.
      auto data = Pattern(sizes[i], static_cast<uint32_t>(i));
      ASSERT_EQ(cf->Write(id, 0, data.data(), data.size()), S_OK);
    }
    ASSERT_EQ(cf->Flush(), S_OK);
  }
  // The file must consist of whole sectors.
  EXPECT_EQ(mem.Size() % 512, 0u);
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Open(&mem, false, &cf), S_OK);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    uint32_t id;
    std::u16string name = u"S" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    ASSERT_EQ(cf->Find(0, name, &id), S_OK);
    EXPECT_EQ(cf->At(id).size, sizes[i]);
    EXPECT_EQ(ReadAll(*cf, id), Pattern(sizes[i], static_cast<uint32_t>(i))) << sizes[i];
  }
}

TEST(CompoundFileTest, ResizeAcrossTheCutoffKeepsDataAndZeroFills) {
  MemoryBacking mem;
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
  uint32_t id;
  ASSERT_EQ(cf->Add(0, u"s", kTypeStream, 0, &id), S_OK);
  auto data = Pattern(3000, 7);
  ASSERT_EQ(cf->Write(id, 0, data.data(), data.size()), S_OK);
  // The move copies the 3000 bytes out of the mini stream, and the 6000 new bytes must read as
  // zero.
  ASSERT_EQ(cf->Resize(id, 9000), S_OK);  // mini -> regular
  auto all = ReadAll(*cf, id);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin()));
  EXPECT_TRUE(std::all_of(all.begin() + 3000, all.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(cf->Resize(id, 100), S_OK);  // regular -> mini
  all = ReadAll(*cf, id);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin()));
  // A write past the end leaves zeros in the gap.
  uint8_t x = 0x5A;
  // The stream has 100 bytes here, so writing one byte at 200 makes it 201 long with a gap from
  // 100 to 199.
  ASSERT_EQ(cf->Write(id, 200, &x, 1), S_OK);
  all = ReadAll(*cf, id);
  ASSERT_EQ(all.size(), 201u);
  EXPECT_TRUE(std::all_of(all.begin() + 100, all.begin() + 200, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(all[200], 0x5A);
  ASSERT_EQ(cf->Flush(), S_OK);
  std::unique_ptr<CompoundFile> again;
  ASSERT_EQ(CompoundFile::Open(&mem, false, &again), S_OK);
  // The old id is used on the reopened file, which works because ids are directory positions and
  // are stored unchanged.
  EXPECT_EQ(ReadAll(*again, id), all);
}

TEST(CompoundFileTest, LargeFileUsesDifatSectorsBeyondTheHeader) {
  // 110 FAT sectors describe more than 109 * 128 sectors: about 7 MiB.
  MemoryBacking mem;
  // 8 MiB fill 16384 sectors, which need at least 128 FAT sectors. The header has room for 109,
  // and the rest fit in one DIFAT sector.
  auto data = Pattern(8 << 20, 3);
  {
    std::unique_ptr<CompoundFile> cf;
    ASSERT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
    uint32_t id;
    ASSERT_EQ(cf->Add(0, u"big", kTypeStream, 0, &id), S_OK);
    ASSERT_EQ(cf->Write(id, 0, data.data(), data.size()), S_OK);
    ASSERT_EQ(cf->Flush(), S_OK);
  }
  const auto bytes = mem.Bytes();
  EXPECT_GT(Get32(bytes, 44), 109u);       // FAT sectors
  EXPECT_EQ(Get32(bytes, 72), 1u);         // DIFAT sectors
  // FFFFFFFE marks the end of a chain, so another value here means that a DIFAT chain exists.
  EXPECT_NE(Get32(bytes, 68), 0xFFFFFFFEu);
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Open(&mem, true, &cf), S_OK);
  uint32_t id;
  ASSERT_EQ(cf->Find(0, u"big", &id), S_OK);
  EXPECT_EQ(ReadAll(*cf, id), data);
  // Shrinking gives the sectors back: a second stream of the same size reuses them.
  uint64_t before = mem.Size();
  ASSERT_EQ(cf->Resize(id, 10), S_OK);
  uint32_t other;
  ASSERT_EQ(cf->Add(0, u"other", kTypeStream, 0, &other), S_OK);
  ASSERT_EQ(cf->Write(other, 0, data.data(), data.size()), S_OK);
  ASSERT_EQ(cf->Flush(), S_OK);
  // The slack of 4096 bytes, eight sectors, covers bookkeeping but is far too small for a second 8
  // MiB of data.
  EXPECT_LE(mem.Size(), before + 4096);
  EXPECT_EQ(ReadAll(*cf, other), data);
}

TEST(CompoundFileTest, ManyElementsFormAValidRedBlackTree) {
  MemoryBacking mem;
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
  for (int i = 0; i < 200; ++i) {
    uint32_t id;
    // The letter changes with i % 26 and the digit with i / 26, so the 200 names are distinct.
    // They have equal length, which leaves the order to the characters.
    std::u16string name = u"e" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    ASSERT_EQ(cf->Add(0, name, i % 3 ? kTypeStream : kTypeStorage, 0, &id), S_OK);
  }
  ASSERT_EQ(cf->Flush(), S_OK);
  // Walk the stored tree: in order it is sorted, no red node has a red child, and every path
  // has the same number of black nodes.
  const auto b = mem.Bytes();
  uint32_t dirSector = Get32(b, 48);
  std::vector<uint8_t> dir;
  std::vector<uint32_t> fat;
  // Reading the FAT list from the header alone is enough here, since this file needs far fewer
  // than 109 FAT sectors.
  for (uint32_t k = 0; k < Get32(b, 44); ++k) {
    uint32_t s = Get32(b, 76 + 4 * k);
    for (int i = 0; i < 128; ++i) fat.push_back(Get32(b, (s + 1) * 512 + 4 * i));
  }
  // The directory may be scattered, so its sectors are joined by following the FAT. 201 entries of
  // 128 bytes take 51 sectors.
  for (uint32_t s = dirSector; s != 0xFFFFFFFEu; s = fat[s]) dir.insert(dir.end(), b.begin() + (s + 1) * 512, b.begin() + (s + 2) * 512);
  auto name = [&](uint32_t i) {
    std::u16string n;
    for (int c = 0; c < 32; ++c) {
      char16_t ch = static_cast<char16_t>(dir[i * 128 + 2 * c] | (dir[i * 128 + 2 * c + 1] << 8));
      if (!ch) break;
      n.push_back(ch);
    }
    return n;
  };
  auto left = [&](uint32_t i) { return Get32(dir, i * 128 + 68); };
  auto right = [&](uint32_t i) { return Get32(dir, i * 128 + 72); };
  auto red = [&](uint32_t i) { return dir[i * 128 + 67] == 0; };
  std::vector<std::u16string> order;
  // Returns the number of black nodes on the way down, counting an empty link as one. Comparing
  // the two sides at each node proves equality for the whole tree.
  std::function<int(uint32_t, bool)> walk = [&](uint32_t n, bool parentRed) -> int {
    if (n == 0xFFFFFFFFu) return 1;
    EXPECT_FALSE(parentRed && red(n));
    int l = walk(left(n), red(n));
    order.push_back(name(n));
    int r = walk(right(n), red(n));
    EXPECT_EQ(l, r);
    return l + (red(n) ? 0 : 1);
  };
  // The root entry's child link, at offset 76, leads to the top of the tree.
  walk(Get32(dir, 76), false);
  ASSERT_EQ(order.size(), 200u);
  // Strictly less, so a node reached twice would fail as well.
  for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(CompareElementNames(order[i - 1], order[i]), 0);
}

TEST(CompoundFileTest, AnyTreeShapeIsAcceptedOnRead) {
  // Re-link the children of the root as a right-leaning list: still a valid tree to read.
  std::vector<uint8_t> bytes;
  {
    MemoryBacking mem;
    std::unique_ptr<CompoundFile> cf;
    ASSERT_EQ(CompoundFile::Create(&mem, &cf), S_OK);
    uint32_t id;
    for (auto n : {u"a", u"b", u"c"}) ASSERT_EQ(cf->Add(0, n, kTypeStream, 0, &id), S_OK);
    ASSERT_EQ(cf->Flush(), S_OK);
    bytes = mem.Bytes();
  }
  // A 512-byte sector holds four entries, so the root and its three children lie in this first
  // directory sector.
  size_t dir = (Get32(bytes, 48) + 1) * 512;
  // Entries 1, 2, 3 are a, b, c in that order.
  Put32(bytes, dir + 76, 1);
  // Each entry gets no left link and the next entry as its right link: 1, 2, 3, then the end.
  // Colours are left as they were, so this is no longer a balanced tree.
  for (uint32_t i = 1; i <= 3; ++i) {
    Put32(bytes, dir + i * 128 + 68, 0xFFFFFFFFu);
    Put32(bytes, dir + i * 128 + 72, i < 3 ? i + 1 : 0xFFFFFFFFu);
  }
  MemoryBacking mem(bytes);
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Open(&mem, false, &cf), S_OK);
  uint32_t id;
  // The search has to go down all three levels and ignore case to find c.
  EXPECT_EQ(cf->Find(0, u"C", &id), S_OK);
  EXPECT_EQ(cf->At(0).children.size(), 3u);
}

TEST(CompoundFileTest, DamagedFilesAreRefusedWithTheRightCode) {
  const auto good = SampleFile();
  {
    // The undamaged file must open, otherwise the refusals below would prove nothing.
    MemoryBacking mem(good);
    std::unique_ptr<CompoundFile> cf;
    ASSERT_EQ(CompoundFile::Open(&mem, false, &cf), S_OK);
  }
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    HRESULT expected;
  };
  size_t dir = (Get32(good, 48) + 1) * 512;
  // Most cases change one field. The directory loop makes the first directory sector's FAT entry
  // point to itself, taking sector 0 as the FAT. The tree loop puts entry 1 on top and links its
  // left side to the former top, so the walk comes back to an entry it has seen. The name length
  // 99 exceeds the 64-byte name field, and 200 FAT sectors exceed the header's 109 with no DIFAT
  // chain to hold the others.
  const Case cases[] = {
      {"short file", [](auto& b) { b.resize(100); }, STG_E_INVALIDHEADER},
      {"signature", [](auto& b) { b[0] = 0; }, STG_E_INVALIDHEADER},
      {"byte order", [](auto& b) { b[28] = 0; }, STG_E_INVALIDHEADER},
      {"sector shift", [](auto& b) { b[30] = 10; }, STG_E_INVALIDHEADER},
      {"mini cut-off", [](auto& b) { Put32(b, 56, 512); }, STG_E_INVALIDHEADER},
      {"FAT count", [](auto& b) { Put32(b, 44, 1000); }, STG_E_DOCFILECORRUPT},
      {"FAT sector", [](auto& b) { Put32(b, 76, 999); }, STG_E_DOCFILECORRUPT},
      {"directory start", [](auto& b) { Put32(b, 48, 777); }, STG_E_DOCFILECORRUPT},
      {"directory loop", [&](auto& b) { Put32(b, 512 + 4 * Get32(b, 48), Get32(b, 48)); }, STG_E_DOCFILECORRUPT},
      {"root type", [&](auto& b) { b[dir + 66] = 1; }, STG_E_DOCFILECORRUPT},
      {"name length", [&](auto& b) { b[dir + 128 + 64] = 99; }, STG_E_DOCFILECORRUPT},
      {"child out of range", [&](auto& b) { Put32(b, dir + 76, 5000); }, STG_E_DOCFILECORRUPT},
      {"tree loop", [&](auto& b) { Put32(b, dir + 128 + 68, Get32(b, dir + 76)); Put32(b, dir + 128 + 72, 0xFFFFFFFFu); Put32(b, dir + 76, 1); }, STG_E_DOCFILECORRUPT},
      {"DIFAT claims", [](auto& b) { Put32(b, 44, 200); }, STG_E_DOCFILECORRUPT},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so errors do not add up.
    auto bytes = good;
    c.damage(bytes);
    MemoryBacking mem(bytes);
    std::unique_ptr<CompoundFile> cf;
    EXPECT_EQ(CompoundFile::Open(&mem, false, &cf), c.expected) << c.what;
  }
}

TEST(CompoundFileTest, DamagedStreamChainsFailOnRead) {
  auto bytes = SampleFile();
  size_t dir = (Get32(bytes, 48) + 1) * 512;
  // The intact file is opened first to learn the ids, which then locate the entries to damage.
  MemoryBacking probe(bytes);
  std::unique_ptr<CompoundFile> cf;
  ASSERT_EQ(CompoundFile::Open(&probe, false, &cf), S_OK);
  uint32_t big, st, small;
  ASSERT_EQ(cf->Find(0, u"Big", &big), S_OK);
  ASSERT_EQ(cf->Find(0, u"Storage", &st), S_OK);
  ASSERT_EQ(cf->Find(st, u"Small", &small), S_OK);
  // Offset 116 of an entry is its start sector and 120 its size. Small needs two mini sectors, 128
  // bytes, so a mini stream of 64 is too short for it.
  struct Case {
    uint32_t id;
    size_t field;
    uint32_t value;
  } cases[] = {
      {big, 120, 1u << 30},      // size larger than the chain
      {big, 116, 0xFFFFFFFDu},   // start at a special value
      {small, 116, 4000},        // mini sector out of range
      {0, 120, 64},              // mini stream shorter than its users
  };
  for (const auto& c : cases) {
    auto b = bytes;
    Put32(b, dir + c.id * 128 + c.field, c.value);
    MemoryBacking mem(b);
    std::unique_ptr<CompoundFile> f;
    // Opening succeeds because this damage concerns stream data, which is checked on reading.
    ASSERT_EQ(CompoundFile::Open(&mem, false, &f), S_OK);
    // The root's chain is the mini stream itself, so its damage shows through a stream that lives
    // in it.
    uint32_t target = c.id == 0 ? small : c.id;
    std::vector<uint8_t> buf(16);
    size_t got;
    // Just 16 bytes are asked for, yet a size of 1 GiB over a short chain must still fail: the
    // chain is checked against the recorded size.
    EXPECT_EQ(f->Read(target, 0, buf.data(), buf.size(), &got), STG_E_DOCFILECORRUPT) << c.id << "/" << c.field;
  }
}
