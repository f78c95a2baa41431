// Toolbar bitmaps: image files of the six kinds (images/make_images.py wrote the BMP, PCX and
// Targa fixtures; JPEG and TIFF files are written here by their libraries), the shrink size, the
// system-colour drawing and the storage stream.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/commands/ZEBDib.h"
#include "framework/controls/ImageLoad.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Text.h"
#include "platform/storage/Storage.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The trailing slash lets a test append a bare file name such as "tool8.bmp". These fixtures are
// only read; anything a test alters is first copied into a temporary directory.
const std::string kToolbarImages = std::string(KRV_SOURCE_DIR) + "/framework/controls/tests/images/";

// The picture of the fixtures: the top row red, below it bands of black, grey, light grey, white.
DWORD ExpectedToolbarPixel(int x, int y) {
  // Each band is four pixels wide and the pattern repeats every 16: x = 5 gives band 1, 0x808080,
  // x = 13 gives band 3, white, and x = 16 would be black again. Row 0 is decided before the
  // bands, so it is red at every x.
  static const DWORD bands[] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
  return y == 0 ? 0xFF0000 : bands[x / 4 % 4];
}

// A pixel of the held BMP image (8 or 24 bits, bottom up) as 0xRRGGBB.
DWORD ToolbarImagePixel(const ZEBDib& dib, int x, int y) {
  const std::vector<BYTE>& image = dib.GetImage();
  const BYTE* bits = dib.GetBits();
  const int bitCount = dib.GetBitCount();
  // BMP rows are padded to a multiple of four bytes: 16 pixels of 24 bits need 48 bytes and stay
  // 48, while 17 pixels of 8 bits would take 20.
  const size_t stride = (static_cast<size_t>(dib.GetWidth()) * bitCount / 8 + 3) & ~size_t{3};
  // Rows are stored from the bottom up, so y counts from the other end: in a picture 15 high, y =
  // 0 is stored row 14.
  const BYTE* row = bits + stride * static_cast<size_t>(dib.GetHeight() - 1 - y);
  // With 8 bits the row holds indexes into the colour table, which follows the 14-byte file header
  // and the 40-byte info header in four-byte entries; index 2 is therefore at byte 62. With 24
  // bits the three bytes are the colour itself. Both forms store blue first, which is why p[2]
  // supplies the red.
  const BYTE* p = bitCount == 8 ? &image[14 + 40 + 4 * row[x]] : row + 3 * x;
  return (static_cast<DWORD>(p[2]) << 16) | (p[1] << 8) | p[0];
}

// Draws ExpectedToolbarPixel row by row through libjpeg, so a loaded file can be checked against
// the same function. The return type must stay void because ASSERT_NE returns from the function; a
// failure there ends this helper but not the calling test.
void WriteToolbarJpeg(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_compress, which already reports
  // through it. The standard one ends the process on a fatal error, so no return codes are checked
  // here.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. Quality and sampling factors come
  // afterwards because this call would overwrite them; with the default sampling the colour of the
  // red top row would be averaged with the row below it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;  // full colour resolution
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own, and the
  // same number serves as y for the picture.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      const DWORD c = ExpectedToolbarPixel(x, static_cast<int>(info.next_scanline));
      row[3 * x] = static_cast<JSAMPLE>(c >> 16);
      row[3 * x + 1] = static_cast<JSAMPLE>(c >> 8);
      row[3 * x + 2] = static_cast<JSAMPLE>(c);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Finishing writes out the data still buffered and the end marker, so it must come before the
  // file is closed.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// The TIFF counterpart of WriteToolbarJpeg, with the same picture and the same need for a void
// return. LZW is lossless, so the test can demand exact colours from these files.
void WriteToolbarTiff(const std::string& path, int width, int height) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // As many rows per strip as the picture has puts all of it into one strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const DWORD c = ExpectedToolbarPixel(x, y);
      row[3 * x] = static_cast<uint8_t>(c >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  // Closing also writes the directory with the tags set above; without it the file could not be
  // read back.
  TIFFClose(tiff);
}

// The largest difference in one colour channel, not a sum: 0xFF0000 against 0xF80305 differs by 7,
// 3 and 5, which gives 7. A tolerance of 0 thus demands equality.
int ToolbarColourDistance(DWORD a, DWORD b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return d;
}

// Loads every listed file and compares each pixel with the expected picture. Copies and generated
// files vary the name while the content stays known, which shows that the extension picks the
// reader, in either letter case.
TEST(ToolbarImageFiles, SixKindsByExtension) {
  TempDir dir;
  WriteToolbarJpeg(dir.File("tool.JPG"), 16, 15);
  WriteToolbarJpeg(dir.File("lower.jpg"), 16, 15);
  WriteToolbarJpeg(dir.File("x.jpeg"), 16, 15);
  WriteToolbarTiff(dir.File("tool.tiff"), 16, 15);
  WriteToolbarTiff(dir.File("large.TIFF"), 16, 16);
  fs::copy_file(kToolbarImages + "tool8.bmp", dir.File("tool.dib"));
  fs::copy_file(kToolbarImages + "tool24.bmp", dir.File("noextension"));
  struct Case {
    std::string path;
    int kind;
    // True for the files with 16 rows instead of 15. They must still load, so the flag also
    // chooses the height expected below.
    bool outOfSize;
    int tolerance;  // JPEG is lossy
    // Rows of the table that omit this value get false. For the grey file the red top row has
    // green 0 and is expected black, while the bands have equal channels and keep their values.
    bool grey = false;
  } cases[] = {
      {kToolbarImages + "tool8.bmp", CImageLoad::kBmp, false, 0},
      {kToolbarImages + "tool24.bmp", CImageLoad::kBmp, false, 0},
      {dir.File("tool.dib"), CImageLoad::kDib, false, 0},
      {dir.File("noextension"), CImageLoad::kBmp, false, 0},
      {kToolbarImages + "tool8.pcx", CImageLoad::kPcx, false, 0},
      {kToolbarImages + "tool24.pcx", CImageLoad::kPcx, false, 0},
      {kToolbarImages + "large24.pcx", CImageLoad::kPcx, true, 0},
      {kToolbarImages + "tool8.tga", CImageLoad::kTga, false, 0},
      {kToolbarImages + "tool24.tga", CImageLoad::kTga, false, 0},
      {kToolbarImages + "large8.tga", CImageLoad::kTga, true, 0, true},
      {dir.File("tool.JPG"), CImageLoad::kJpg, false, 12},
      {dir.File("lower.jpg"), CImageLoad::kJpg, false, 12},
      {dir.File("tool.tiff"), CImageLoad::kTiff, false, 0},
      {dir.File("large.TIFF"), CImageLoad::kTiff, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CImageLoad image(c.path.c_str());
    EXPECT_EQ(image.GetFileKind(), c.kind);
    ASSERT_TRUE(image.LoadBitmapA());
    EXPECT_EQ(image.IsOutOfSize(), c.outOfSize);
    EXPECT_EQ(image.GetBitMap()->GetWidth(), 16);
    EXPECT_EQ(image.GetBitMap()->GetHeight(), c.outOfSize ? 16 : 15);
    for (int y = 0; y < image.GetHeight(); ++y) {
      for (int x = 0; x < 16; ++x) {
        // A grey picture keeps the green of each colour.
        const DWORD expected =
            c.grey ? ((ExpectedToolbarPixel(x, y) >> 8) & 0xFF) * 0x010101u : ExpectedToolbarPixel(x, y);
        // The assertion ends the whole test at the first wrong pixel, so one bad file does not
        // print hundreds of failures; the trace names the file.
        ASSERT_LE(ToolbarColourDistance(ToolbarImagePixel(image, x, y), expected), c.tolerance) << x << "," << y;
      }
    }
  }

  // A four-letter extension is not JPEG: read as BMP, it fails and leaves the image.
  CImageLoad jpeg(dir.File("x.jpeg").c_str());
  EXPECT_EQ(jpeg.GetFileKind(), CImageLoad::kBmp);
  EXPECT_FALSE(jpeg.LoadBitmapA());
  EXPECT_FALSE(jpeg.IsImageValid());
  CImageLoad none;
  EXPECT_EQ(none.GetFileKind(), CImageLoad::kNoFile);
  EXPECT_FALSE(none.LoadBitmapA());
  EXPECT_FALSE(none.OpenBitmapFile(dir.File("missing.bmp").c_str()));
}

// Each case takes an intact fixture, shortens it or changes one byte, and saves it under the same
// extension so that the same reader gets it. Loading must fail and leave no valid image.
TEST(ToolbarImageFiles, DamagedFilesAreRefused) {
  TempDir dir;
  struct Case {
    const char* fixture;
    size_t keep;  // bytes kept of the file
    size_t at;    // a byte changed, or SIZE_MAX
    BYTE value;
  } cases[] = {
      {"tool8.pcx", 300, SIZE_MAX, 0},   // runs cut short, the palette lost
      {"tool24.pcx", 600, SIZE_MAX, 0},  // plain rows cut short
      {"tool8.pcx", SIZE_MAX, 8, 0xFF},  // 256 columns the stream does not hold
      {"tool8.tga", 100, SIZE_MAX, 0},   // packets cut short
      {"tool8.tga", SIZE_MAX, 5, 2},     // indexes beyond a map of two entries
      {"tool24.tga", SIZE_MAX, 16, 16},  // 16 bits per pixel: not read
      {"tool8.bmp", SIZE_MAX, 11, 0},    // the bits start inside the colour table
      {"tool8.bmp", 1000, SIZE_MAX, 0},  // rows cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.keep) + " " + std::to_string(c.at));
    std::vector<BYTE> data;
    {
      FILE* in = std::fopen((kToolbarImages + c.fixture).c_str(), "rb");
      ASSERT_NE(in, nullptr);
      // An int, not a BYTE, so that EOF stays distinct from a data byte of 0xFF.
      int ch;
      while ((ch = std::fgetc(in)) != EOF) data.push_back(static_cast<BYTE>(ch));
      std::fclose(in);
    }
    // SIZE_MAX is never below the size of the data, so it switches off the cut here and the byte
    // change in the next step.
    if (c.keep < data.size()) data.resize(c.keep);
    if (c.at < data.size()) data[c.at] = c.value;
    // The extension is returned with its dot, which substr(1) drops: "tool8.pcx" becomes
    // "damaged.pcx". Cases of the same kind overwrite each other's file, which is harmless because
    // each is written completely before it is loaded.
    const std::string path = dir.File(std::string("damaged.") + fs::path(c.fixture).extension().string().substr(1));
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    CImageLoad image(path.c_str());
    EXPECT_FALSE(image.LoadBitmapA());
    EXPECT_FALSE(image.IsImageValid());
  }
}

TEST(ToolbarDib, ShrinkSizeAndSystemColours) {
  CImageLoad image((kToolbarImages + "tool8.bmp").c_str());
  ASSERT_TRUE(image.LoadBitmapA());
  // The limits are larger than the 16 x 15 picture in both directions, so nothing shrinks and the
  // bitmap keeps its own size.
  image.SetShrinkParameter(20, 20);
  EXPECT_FALSE(image.IsShrunk());
  EXPECT_EQ(image.GetBitmapSize().cx, 16);
  EXPECT_EQ(image.GetBitmapSize().cy, 15);

  // In the order of the picture's bands: black becomes the button text, grey the shadow, light
  // grey the face and white the highlight. Both table modes must draw the same result.
  const int systemColours[] = {COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT};
  for (BOOL fullTable : {TRUE, FALSE}) {
    SCOPED_TRACE(fullTable);
    CBitmap bitmap;
    ASSERT_TRUE(image.FillSysColorBitmap(bitmap, fullTable));
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap.m_hObject);
    EXPECT_EQ(GetPixel(memory, 3, 0), RGB(255, 0, 0)) << "no table colour";
    // The sample columns are 1, 5, 9 and 13, one inside each four-pixel band, and row 7 is well
    // below the red row.
    for (int band = 0; band < 4; ++band)
      EXPECT_EQ(GetPixel(memory, band * 4 + 1, 7), GetSysColor(systemColours[band])) << band;
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject(memory, previous);
    DeleteDC(memory);
  }

  // Shrunk to 8 x 20: the bitmap has that size and the picture is stretched into it.
  image.SetShrinkParameter(8, 20);
  // One smaller side is enough: 8 is below 16 although 20 is above 15. The requested size is then
  // taken as a whole, height included.
  EXPECT_TRUE(image.IsShrunk());
  EXPECT_EQ(image.GetBitmapSize().cx, 8);
  EXPECT_EQ(image.GetBitmapSize().cy, 20);
  CBitmap shrunk;
  ASSERT_TRUE(image.FillSysColorBitmap(shrunk, TRUE));
  BITMAP info{};
  ASSERT_TRUE(shrunk.GetBitmap(&info));
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmHeight, 20);

  // A 24-bit picture has no table to map: full-table mode falls back and the colours stay.
  CImageLoad truecolour((kToolbarImages + "tool24.bmp").c_str());
  ASSERT_TRUE(truecolour.LoadBitmapA());
  // The block must outlive the pointer cast from it, hence the named variable. DWORD elements also
  // give the header its alignment.
  const std::vector<DWORD> block = truecolour.GetBitmapInfoBlock();
  CSysColorBitmapInfo mapped(reinterpret_cast<const BITMAPINFO*>(block.data()), TRUE);
  ASSERT_NE(mapped.GetBMInfoPtr(), nullptr);
  EXPECT_EQ(mapped.GetBMInfoPtr()->bmiHeader.biBitCount, 24);
  CBitmap bitmap;
  ASSERT_TRUE(truecolour.FillSysColorBitmap(bitmap, TRUE));
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap.m_hObject);
  // Column 5 lies in the grey band, so the picture's own 0x808080 is expected here and not the
  // system's shadow colour.
  EXPECT_EQ(GetPixel(memory, 5, 7), RGB(0x80, 0x80, 0x80));
  SelectObject(memory, previous);
  DeleteDC(memory);
}

TEST(ToolbarDib, SysColorInfoModesAndCopies) {
  CImageLoad image((kToolbarImages + "tool8.bmp").c_str());
  ASSERT_TRUE(image.LoadBitmapA());
  const std::vector<DWORD> block = image.GetBitmapInfoBlock();
  const auto* info = reinterpret_cast<const BITMAPINFO*>(block.data());
  // Reads one entry of the mapped table as a COLORREF. RGBQUAD stores blue first, so the members
  // are passed by name to compare with GetSysColor and RGB.
  const auto colour = [](const CSysColorBitmapInfo& mapped, int i) {
    const RGBQUAD q = mapped.GetBMInfoPtr()->bmiColors[i];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  CSysColorBitmapInfo full(info, TRUE);
  EXPECT_EQ(colour(full, 1), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(colour(full, 4), RGB(255, 0, 0));
  CSysColorBitmapInfo whitened(info, FALSE);
  // Replaces the table made by the constructor. In this mode the greys at entries 1 and 2 turn
  // white, while black and the red at entry 4 stay.
  ASSERT_TRUE(whitened.CreateMfcSyscolorInfo(info, 1));
  EXPECT_EQ(colour(whitened, 0), RGB(0, 0, 0)) << "black stays in mode 1";
  EXPECT_EQ(colour(whitened, 1), RGB(255, 255, 255));
  EXPECT_EQ(colour(whitened, 2), RGB(255, 255, 255));
  EXPECT_EQ(colour(whitened, 4), RGB(255, 0, 0));
  // Copying and assigning must each produce a separate block. The last check proves it: after
  // whitened is cleared, the copy assigned from it still has its colours.
  CSysColorBitmapInfo copy(full);
  EXPECT_NE(copy.GetBMInfoPtr(), full.GetBMInfoPtr());
  EXPECT_EQ(colour(copy, 1), colour(full, 1));
  copy = whitened;
  EXPECT_NE(copy.GetBMInfoPtr(), whitened.GetBMInfoPtr());
  EXPECT_EQ(colour(copy, 1), RGB(255, 255, 255));
  whitened.ClearInfoHeader();
  EXPECT_EQ(whitened.GetBMInfoPtr(), nullptr);
  EXPECT_EQ(colour(copy, 2), RGB(255, 255, 255));
}

TEST(ToolbarDib, DefaultStreamNameReadByOlefileAndBase64) {
  CImageLoad image((kToolbarImages + "tool8.bmp").c_str());
  ASSERT_TRUE(image.LoadBitmapA());
  TempDir dir;
  const std::string path = dir.File("bitmap.stg");
  {
    platform::ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(path).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                               0, &storage),
              S_OK);
    ASSERT_TRUE(image.WriteToStg(storage.Get(), ""));
    ZEBDib back;
    ASSERT_TRUE(back.ReadFromStg(storage.Get(), nullptr));
    EXPECT_EQ(back.GetImage(), image.GetImage());
    // Committed before the block releases the storage, because the file was opened for exclusive
    // use and Python later opens it by its path.
    ASSERT_EQ(storage->Commit(0), S_OK);
  }
  std::u16string text;
  ASSERT_TRUE(image.GenerateBase64Stream(text));
  ZEBDib copy;
  EXPECT_FALSE(copy.ReadFromBase64Stream("%%%%")) << "no image: a failure, not a success";
  EXPECT_FALSE(copy.IsImageValid());
  ASSERT_TRUE(copy.ReadFromBase64Stream(text));
  // This overload returns a BSTR that the caller owns and must free. Its length is taken from
  // SysStringLen, and the text must equal that of the other overload.
  BSTR automation = image.GenerateBase64Stream();
  ASSERT_NE(automation, nullptr);
  EXPECT_EQ(std::u16string(automation, SysStringLen(automation)), text);
  SysFreeString(automation);
  EXPECT_EQ(copy.GetImage(), image.GetImage());
  EXPECT_FALSE(copy.ReadFromBase64Stream("QUJD"));
  EXPECT_EQ(copy.GetImage(), image.GetImage()) << "text without an image leaves the image";

  KRV_NEED_TOOL(HaveOlefile(), "olefile (python3-olefile)");
  // An independent reader opens the stream by its literal name and prints its length; print adds
  // the line end that the comparison includes.
  const std::string out = CommandOutput(
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print(len(o.openstream('ToolbarBitmap').read()))\" " +
      path);
  EXPECT_EQ(out, std::to_string(image.GetImage().size()) + "\n");
}

}  // namespace
