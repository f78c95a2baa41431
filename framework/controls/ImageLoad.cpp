/*
 * Turns image files into a BMP in memory and passes it to SetImage. OpenBitmapFile opens the file
 * and picks the format from the extension alone; LoadBitmapA, which needs that call first, reads
 * or decodes the contents. DIB and BMP data is used as it is once LocateBmp accepts it, and the
 * other formats go through converters whose empty result means failure. JPEG files are read twice,
 * first for the size and then for the pixels.
 */
#include "framework/controls/ImageLoad.h"

#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cctype>
#include <csetjmp>
#include <vector>

#include "framework/commands/ImageReaders.h"

namespace {

// Files larger than this are not read into memory.
constexpr long long kImageLoadMaxFileBytes = 256ll * 1024 * 1024;
// OpenBitmapFile uses the kind as index, so the order here must follow the values from kDib to
// kJpg.
constexpr const char* kImageLoadExtensions[] = {"DIB", "PCX", "TIFF", "TGA", "BMP", "JPG"};

bool ReadWholeImageFile(std::FILE* file, std::vector<uint8_t>& data) {
  struct stat info {};
  // The limit is checked before the buffer is sized. An empty file passes with no bytes and is
  // left for the format readers to judge.
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0 || info.st_size > kImageLoadMaxFileBytes) return false;
  data.resize(static_cast<size_t>(info.st_size));
  std::rewind(file);
  return std::fread(data.data(), 1, data.size(), file) == data.size();
}

// The library reports errors through this; the reader jumps back out of it.
struct ImageJpegError {
  // Must stay the first member: the library holds a pointer to it, which ImageJpegErrorExit casts
  // back to the whole structure.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

void ImageJpegErrorExit(j_common_ptr info) {
  // The library expects this handler not to return, and its default one ends the process. The jump
  // lands at the setjmp of whichever function is decoding, which then releases the decoder.
  auto* error = reinterpret_cast<ImageJpegError*>(info->err);
  std::longjmp(error->back, 1);
}

void ImageJpegNoMessage(j_common_ptr) {}

// Only plain objects live between setjmp and a jump back: the rows go into a buffer the caller
// owns, sized once the header is known.
bool DecodeJpegFile(std::FILE* file, std::vector<uint8_t>& rows, int32_t& width, int32_t& height) {
  jpeg_decompress_struct info{};
  ImageJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &ImageJpegErrorExit;
  error.manager.output_message = &ImageJpegNoMessage;
  // Has to be set before the first library call that can fail. The structure starts zeroed, so
  // destroying it works even when the jump comes from the create call.
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  std::rewind(file);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Set between header and start: reading the header fills in default output settings, and
  // starting the decoder fixes them.
  info.out_color_space = JCS_RGB;
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > imagefile::kMaxImageSide ||
      info.image_height > imagefile::kMaxImageSide ||
      static_cast<uint64_t>(info.image_width) * info.image_height > imagefile::kMaxImagePixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  width = static_cast<int32_t>(info.output_width);
  height = static_cast<int32_t>(info.output_height);
  uint8_t* base = rows.data();
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // The caller sized the buffer from its own reading of the header; this check keeps the rows
  // inside it should the two readings differ. An image of 100 by 50 needs 300 bytes a row and
  // 15000 in all.
  if (rows.size() < rowBytes * static_cast<size_t>(height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // The library advances output_scanline with each row read, so it serves both as loop counter
    // and as row index, with no padding between rows.
    JSAMPROW row = base + static_cast<size_t>(info.output_scanline) * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // The library gives red, green, blue; a BMP row holds blue first.
  for (size_t i = 0; i + 2 < rowBytes * static_cast<size_t>(height); i += 3) std::swap(base[i], base[i + 2]);
  rows.resize(rowBytes * static_cast<size_t>(height));
  return true;
}

std::vector<uint8_t> JpegToBmp(std::FILE* file) {
  // The size the header announces, read first so that the buffer is made outside the jumps.
  jpeg_decompress_struct info{};
  ImageJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &ImageJpegErrorExit;
  error.manager.output_message = &ImageJpegNoMessage;
  uint64_t pixels = 0;
  // The jump path must not use pixels, because a plain local changed after setjmp has no reliable
  // value once a jump has returned here.
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  std::rewind(file);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
  // The decoder is finished before the vector is made, so no jump can skip the vector's
  // destructor. At 640 by 480 the buffer becomes 921600 bytes.
  jpeg_destroy_decompress(&info);
  if (pixels == 0 || pixels > imagefile::kMaxImagePixels) return {};
  std::vector<uint8_t> rows(static_cast<size_t>(pixels) * 3);
  int32_t width = 0, height = 0;
  if (!DecodeJpegFile(file, rows, width, height)) return {};
  return imagefile::MakeBmp(width, height, 24, {}, rows);
}

std::vector<uint8_t> TiffToBmp(const std::string& path) {
  // The static's initialiser runs once, and the handlers it turns off are those of the whole
  // process, not of this file alone.
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return {};
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bmp;
  // The size is bounded before the raster is allocated, which takes 4 bytes per pixel.
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 &&
      width > 0 && height > 0 && width <= static_cast<uint32_t>(imagefile::kMaxImageSide) &&
      height <= static_cast<uint32_t>(imagefile::kMaxImageSide) &&
      static_cast<uint64_t>(width) * height <= imagefile::kMaxImagePixels) {
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The first raster row is the top of the image. The final 0 lets the library go on after a
    // read error, so a damaged file can still give a picture.
    if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
      std::vector<uint8_t> rows(raster.size() * 3);
      for (size_t i = 0; i < raster.size(); ++i) {
        // Stores blue first as a BMP row needs and drops the alpha value. Opaque red, 0xFF0000FF
        // in the raster, becomes the bytes 00 00 FF.
        rows[3 * i] = static_cast<uint8_t>(TIFFGetB(raster[i]));
        rows[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
        rows[3 * i + 2] = static_cast<uint8_t>(TIFFGetR(raster[i]));
      }
      bmp = imagefile::MakeBmp(static_cast<int32_t>(width), static_cast<int32_t>(height), 24, {}, rows);
    }
  }
  TIFFClose(tiff);
  return bmp;
}

}  // namespace

CImageLoad::CImageLoad(const char* path) {
  if (path != nullptr) OpenBitmapFile(path);
}

CImageLoad::~CImageLoad() { CloseFile(); }

void CImageLoad::CloseFile() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_bOpened = FALSE;
}

BOOL CImageLoad::OpenBitmapFile(const char* path) {
  CloseFile();
  if (path == nullptr) return FALSE;
  m_file = std::fopen(path, "rb");
  if (m_file == nullptr) return FALSE;
  m_bOpened = TRUE;
  // Kept because the TIFF library opens the file itself by name instead of using m_file.
  m_path = path;
  std::string extension;
  const std::string name(path);
  const size_t slash = name.find_last_of('/'), dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/data.dir/image" has its dot at 5 and
  // slash at 9, so it has no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    for (char c : name.substr(dot + 1)) extension += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Stays in force for a missing or unlisted extension; "JPEG", for example, matches no entry, and
  // the contents must then pass as a BMP.
  m_kind = kBmp;
  for (int kind = kDib; kind <= kJpg; ++kind) {
    if (extension == kImageLoadExtensions[kind]) {
      m_kind = kind;
      break;
    }
  }
  return m_bOpened;
}

BOOL CImageLoad::LoadBitmapA() {
  if (!m_bOpened || m_kind > kJpg) return FALSE;
  m_bOutOfSize = FALSE;
  std::vector<uint8_t> bmp;
  if (m_kind == kDib || m_kind == kBmp || m_kind == kPcx || m_kind == kTga) {
    std::vector<uint8_t> data;
    if (!ReadWholeImageFile(m_file, data)) return FALSE;
    if (m_kind == kPcx)
      bmp = imagefile::PcxToBmp(data.data(), data.size());
    else if (m_kind == kTga)
      bmp = imagefile::TargaToBmp(data.data(), data.size());
    else if (imagefile::LocateBmp(data.data(), data.size(), nullptr))
      bmp = std::move(data);
  } else if (m_kind == kJpg) {
    bmp = JpegToBmp(m_file);
  } else {
    bmp = TiffToBmp(m_path);
  }
  if (bmp.empty() || !SetImage(bmp.data(), bmp.size())) return FALSE;
  // Needs the new image's size, so it follows SetImage. An image of 16 by 16 sets the flag and one
  // of 16 by 15 does not; the load succeeds either way.
  m_bOutOfSize = GetWidth() != 16 || GetHeight() != 15;
  return TRUE;
}
