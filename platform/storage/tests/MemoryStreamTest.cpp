// Memory streams over global memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/storage/Storage.h"

using platform::ComPtr;

TEST(MemoryStreamTest, WritesGrowTheBlockAndClonesShareIt) {
  ComPtr<IStream> s;
  // A null handle makes the stream allocate its own block, and TRUE makes the last release free
  // it. The test therefore never calls GlobalFree.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(s->Write("hello world", 11, nullptr), S_OK);
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s.Get(), &block), S_OK);
  EXPECT_EQ(GlobalSize(block), 11u);
  auto* p = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::string(p, 11), "hello world");
  GlobalUnlock(block);

  LARGE_INTEGER move{};
  move.QuadPart = 6;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> c;
  // The clone starts at the original's position, 6, so it reads the five bytes of "world". From
  // then on each has its own position over the same bytes.
  ASSERT_EQ(s->Clone(&c), S_OK);
  char buf[16] = {};
  ULONG n = 0;
  ASSERT_EQ(c->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  // Seeking past the end and writing leaves zeros in the gap.
  move.QuadPart = 4;
  // The end is 11, so the position becomes 15 and the one-byte write makes the size 16. The
  // original stream must report that size too.
  ASSERT_EQ(c->Seek(move, STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(c->Write("!", 1, nullptr), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 16u);
  EXPECT_EQ(st.pwcsName, nullptr);
  // Locked again because the block may have moved when it grew, so the earlier pointer can't be
  // reused.
  p = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(p + 11, "\0\0\0\0!", 5), 0);
  GlobalUnlock(block);
  move.QuadPart = -1;
  EXPECT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  ULARGE_INTEGER size{};
  size.QuadPart = 5;
  // Shrinking through the original stream cuts the shared block itself from 16 bytes to 5.
  ASSERT_EQ(s->SetSize(size), S_OK);
  EXPECT_EQ(GlobalSize(block), 5u);
  // Both streams released: the block goes with them (checked by the leak sanitizer).
}

TEST(MemoryStreamTest, ExistingBlockKeepsItsContentAndOwner) {
  HGLOBAL block = GlobalAlloc(GHND, 4);
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(p, "\x01\x02\x03\x04", 4);
  GlobalUnlock(block);
  {
    ComPtr<IStream> s;
    // FALSE leaves ownership with the caller: the block must outlive the stream and is freed at
    // the end of the test.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &s), S_OK);
    uint8_t buf[8];
    ULONG n = 0;
    // Asking for 8 bytes when 4 are left still succeeds; only the count tells of the short read.
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 4);
    // A memory stream copies into another stream.
    ComPtr<IStream> other;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &other), S_OK);
    LARGE_INTEGER zero{};
    // CopyTo starts at the current position, which the read above left at the end, so without this
    // rewind it would copy nothing.
    ASSERT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER all{}, r{}, w{};
    // The largest possible count means "up to the end", so both totals come back as 4.
    all.QuadPart = ~0ull;
    ASSERT_EQ(s->CopyTo(other.Get(), all, &r, &w), S_OK);
    EXPECT_EQ(r.QuadPart, 4u);
    EXPECT_EQ(w.QuadPart, 4u);
  }
  EXPECT_EQ(GlobalSize(block), 4u);  // still ours
  HGLOBAL none = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(GlobalFree(block), nullptr);
}
