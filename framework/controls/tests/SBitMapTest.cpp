// The stored bitmap: a BITMAP resource of the test program painted through a memory context.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/controls/SBitMap.h"
#include "framework/controls/tests/helpers_res/helpers_resource.h"

namespace {

// Paints a CSBitMap into a small grey memory bitmap and reads the pixels back. The expected
// colours come from decoding the .bmp file separately in FilePixels, so loading and painting are
// checked against the stored data. The grey marks whatever painting did not touch.
constexpr COLORREF kSBitMapGrey = RGB(1, 2, 3);

// A memory context over a 10 x 8 bitmap filled with one colour.
class SBitMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dc_.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(target_.CreateCompatibleBitmap(&dc_, 10, 8));
    old_ = dc_.SelectObject(&target_);
    dc_.FillSolidRect(0, 0, 10, 8, kSBitMapGrey);
  }
  // The old bitmap goes back first, because target_ is destroyed before dc_ and GDI does not
  // delete a bitmap that is still selected.
  void TearDown() override { dc_.SelectObject(old_); }
  CDC dc_;
  CBitmap target_;
  CBitmap* old_ = nullptr;
};

// The colours of the 8-bit test bitmap as the file stores them (bottom-up rows, a palette).
std::vector<std::vector<COLORREF>> FilePixels(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Puts the value together from single bytes, lowest first, so neither alignment nor the host's
  // byte order matters.
  auto u32 = [&](size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
  };
  const int32_t width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
  // The palette follows the 14-byte file header and the info header, whose size is stored at
  // offset 14; a 40-byte info header puts it at 54.
  const size_t bits = u32(10), palette = 14 + u32(14);
  // Stored rows are padded to a multiple of 4 bytes: width 4 stays 4, width 5 takes 8.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<std::vector<COLORREF>> rows(static_cast<size_t>(height),
                                          std::vector<COLORREF>(static_cast<size_t>(width)));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The file stores the bottom row first, so with height 3 the top row, y = 0, is stored row
      // 2.
      const size_t index = d[bits + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x)];
      const size_t entry = palette + 4 * index;
      // Palette entries are stored as blue, green, red and a spare byte.
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = RGB(d[entry + 2], d[entry + 1], d[entry]);
    }
  return rows;
}

TEST_F(SBitMapTest, AMissingResourceGivesNothing) {
  CSBitMap bitmap;
  EXPECT_EQ(bitmap.LoadBitmapA("NO_SUCH_BITMAP"), 0);
  EXPECT_EQ(bitmap.LoadBitmapA(5799u), 0);
  EXPECT_EQ(bitmap.GetBitmapWidth(), 0);
  EXPECT_EQ(bitmap.GetBitmapHeight(), 0);
  bitmap.PaintBitmapCore(&dc_, 0, 0);  // never loaded: paints nothing
  EXPECT_EQ(dc_.GetPixel(0, 0), kSBitMapGrey);
  EXPECT_EQ(bitmap.AttachBM(nullptr), 0);
}

TEST_F(SBitMapTest, ALoadedBitmapPaintsItsPixelsAtThePoint) {
  CSBitMap bitmap;
  ASSERT_EQ(bitmap.LoadBitmapA(static_cast<unsigned>(IDB_HELPERS_BITMAP8) | 0x10000u), 1);  // the low 16 bits
  CSize size;
  bitmap.Size(size);
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 3);
  POINT at{2, 1};
  bitmap.PaintBitmapCore(&dc_, at);
  // The path is relative, so the test depends on the working directory it is run from.
  const auto pixels = FilePixels("tests/helpers_res/bitmap8.bmp");
  ASSERT_EQ(pixels.size(), 3u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dc_.GetPixel(2 + x, 1 + y), pixels[y][x]) << x << "," << y;
  // The picture covers x 2 to 5 and y 1 to 3; these three points lie just outside its left, right
  // and bottom edges.
  EXPECT_EQ(dc_.GetPixel(1, 1), kSBitMapGrey);
  EXPECT_EQ(dc_.GetPixel(6, 1), kSBitMapGrey);
  EXPECT_EQ(dc_.GetPixel(2, 4), kSBitMapGrey);

  // Taking over a handle: the same picture, sized.
  CSBitMap other;
  // Detach makes the first object give up the handle, so only one of the two owns it.
  ASSERT_EQ(other.AttachBM(bitmap.Detach()), 1);
  EXPECT_EQ(other.GetBitmapWidth(), 4);
  EXPECT_EQ(other.GetBitmapHeight(), 3);
}

}  // namespace
