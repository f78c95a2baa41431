// A toolbar picture read from an image file. The kind comes from the file's extension: "DIB",
// "PCX", "TIFF", "TGA", "BMP" or "JPG" (any case); anything else is read as BMP. Whatever the
// kind, the picture becomes the BMP file image the ZEBDib holds.
#pragma once

#include <cstdio>
#include <string>

#include "framework/commands/ZEBDib.h"

class CImageLoad : public ZEBDib {
 public:
  enum FileKind { kDib = 0, kPcx = 1, kTiff = 2, kTga = 3, kBmp = 4, kJpg = 5, kNoFile = 99 };

  // With a path: OpenBitmapFile.
  explicit CImageLoad(const char* path = nullptr);
  ~CImageLoad() override;
  CImageLoad(const CImageLoad&) = delete;
  CImageLoad& operator=(const CImageLoad&) = delete;

  // Closes a file opened before and opens this one for reading; the opened flag.
  BOOL OpenBitmapFile(const char* path);
  // Reads the picture of the open file; FALSE when none is open or it cannot be read (the image
  // is then left as it was). A picture other than 16 x 15 pixels is out of size.
  BOOL LoadBitmapA();
  ZEBDib* GetBitMap() { return this; }
  BOOL IsOutOfSize() const { return m_bOutOfSize; }
  int GetFileKind() const { return m_kind; }

 private:
  void CloseFile();

  std::FILE* m_file = nullptr;
  std::string m_path;
  int m_kind = kNoFile;
  BOOL m_bOpened = FALSE;
  BOOL m_bOutOfSize = FALSE;
};
