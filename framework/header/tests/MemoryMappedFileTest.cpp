/*
 * Tests a memory-mapped file class in its three uses: one view of a whole file, range reads that
 * go through windows, and shared memory found by name. The fixture writes a patterned file before
 * each test and keeps the same bytes in memory, so each read is compared with them. The
 * shared-memory test leaves that file alone and passes data between two objects.
 */
#include "framework/header/MemoryMappedFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/TempDir.h"

using Win32Ext::CMemoryMappedFile;

namespace {

class MemoryMappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "data.bin";
    // 150000 bytes: two full 64 KiB windows and a short last one.
    bytes_.resize(150000);
    // i * 7 alone repeats every 256 bytes, so all 64 KiB windows would look alike. i / 251 adds
    // 261 or 262 from one window to the next, 5 or 6 modulo 256, so a read from the wrong window
    // shows.
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(path_, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }
  TempDir dir_;
  std::string path_;
  std::vector<char> bytes_;
};

TEST_F(MemoryMappedFileTest, MapsAWholeFileOnce) {
  CMemoryMappedFile file;
  auto* view = static_cast<const char*>(file.MapFile(path_.c_str(), nullptr, 0, TRUE));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, bytes_.data(), bytes_.size()), 0);
  EXPECT_TRUE(file.IsMapped());
  EXPECT_EQ(file.GetFileSize(), 150000u);
  EXPECT_EQ(file.MapFile(path_.c_str(), nullptr, 0, TRUE), nullptr);
  EXPECT_FALSE(file.OpenFile(path_.c_str(), TRUE));
  EXPECT_EQ(file.MapFile(nullptr, nullptr, 0, TRUE), nullptr);
  EXPECT_TRUE(file.IsMapped());  // the first view stays
  file.Close();
  EXPECT_FALSE(file.IsMapped());
  EXPECT_EQ(file.MapFile((dir_ / "missing").c_str(), nullptr, 0, TRUE), nullptr);
  EXPECT_FALSE(file.IsFileOpen());
}

TEST_F(MemoryMappedFileTest, ReadsRangesThroughWindows) {
  CMemoryMappedFile file;
  std::vector<char> buffer(bytes_.size());
  EXPECT_EQ(file.GetFileSize(), 0u);
  EXPECT_EQ(file.GetFileSize64(), 0u);
  EXPECT_FALSE(file.ReadAt(0, 1, buffer.data()));
  ASSERT_TRUE(file.OpenFile(path_.c_str(), TRUE));
  EXPECT_FALSE(file.IsMapped());
  // 65530 + 20 crosses the first window edge at 65536; 100 + 140000 touches all three windows;
  // 131072 + 18928 is exactly the short last one; a count of 0 inside the file succeeds.
  struct Case {
    uint64_t offset;
    DWORD count;
  } const cases[] = {{0, 10}, {65530, 20}, {100, 140000}, {149990, 10}, {131072, 18928}, {0, 150000}, {5, 0}};
  for (const auto& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_TRUE(file.ReadAt(c.offset, c.count, buffer.data())) << c.offset;
    EXPECT_EQ(std::memcmp(buffer.data(), bytes_.data() + c.offset, c.count), 0) << c.offset;
  }
  // Past the end: refused.
  EXPECT_FALSE(file.ReadAt(149990, 11, buffer.data()));
  // Even a count of 0 is refused once the offset itself lies past the end.
  EXPECT_FALSE(file.ReadAt(150001, 0, buffer.data()));
  EXPECT_FALSE(file.ReadAt(0xFFFFFFFF, 1, 2, buffer.data()));
  DWORD high = 99;
  EXPECT_EQ(file.GetFileSize(&high), 150000u);
  EXPECT_EQ(high, 0u);
}

TEST_F(MemoryMappedFileTest, SharedMemoryByName) {
  const std::string name = "mmftest" + std::to_string(getpid());
  CMemoryMappedFile a, b;
  auto* va = static_cast<char*>(a.MapFile(nullptr, name.c_str(), 4096, FALSE));
  ASSERT_NE(va, nullptr);
  std::strcpy(va, "shared");
  // Mapped while a still holds the memory, so b sees what a wrote.
  auto* vb = static_cast<char*>(b.MapFile(nullptr, name.c_str(), 4096, TRUE));
  ASSERT_NE(vb, nullptr);
  EXPECT_STREQ(vb, "shared");
  EXPECT_EQ(a.GetFileSize(), 0u);  // no file
  CMemoryMappedFile anonymous;
  EXPECT_NE(anonymous.MapFile(nullptr, nullptr, 100, FALSE), nullptr);
  EXPECT_EQ(CMemoryMappedFile().MapFile(nullptr, "a/b", 100, FALSE), nullptr);
}

}  // namespace
