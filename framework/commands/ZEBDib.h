// A device-independent bitmap held in its serialised form, a BMP file image (the 14-byte file
// header, the information header with its colour table, the pixel rows). Only the headers are
// checked: the sizes they give must lie within the data. It is drawn into a screen-compatible
// bitmap in the current system colours (FillSysColorBitmap), optionally shrunk to a maximum size.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Automation.h"
#include "platform/core/Module.h"
#include "platform/storage/Archive.h"
#include "platform/ui/DC.h"
#include "platform/win/Bitmaps.h"

class CBitmap;

class ZEBDib : public CObject {
  DECLARE_SERIAL(ZEBDib)

 public:
  ZEBDib() = default;

  void ClearImage() { m_image.clear(); }
  BOOL IsImageValid() const { return !m_image.empty(); }
  const std::vector<BYTE>& GetImage() const { return m_image; }
  // Takes a BMP file image; FALSE (image unchanged) when its headers do not fit the data.
  BOOL SetImage(const BYTE* data, size_t size);
  // A BITMAP resource of the module (null: the program; the 14-byte file header is added).
  BOOL LoadBitmapResource(HMODULE module, LPCSTR name);
  BOOL LoadBitmapResource(HMODULE module, UINT id);
  // The serialised image as the stream name (null or empty: "ToolbarBitmap") of the storage.
  BOOL ReadFromStg(IStorage* storage, const char* name);
  BOOL WriteToStg(IStorage* storage, const char* name) const;
  // The serialised image as base64 text; FALSE without an image or for text that does not
  // decode to an image.
  BOOL GenerateBase64Stream(std::u16string& text) const;
  // The same text as a new automation string (the caller frees it); null without an image.
  BSTR GenerateBase64Stream() const;
  BOOL ReadFromBase64Stream(const std::u16string& text);
  BOOL ReadFromBase64Stream(const char* text);
  BOOL CopyZEBImage(const ZEBDib* other);
  // Stores the maximum size; the image is shrunk when it is wider or higher.
  void SetShrinkParameter(DWORD maxWidth, DWORD maxHeight);
  BOOL IsShrunk() const { return m_bShrink; }
  // The maximum size when shrunk, else the image's size.
  CSize GetBitmapSize() const;
  // The image's size from its information header (0 without an image) and its bits per pixel.
  LONG GetWidth() const;
  LONG GetHeight() const;
  WORD GetBitCount() const;
  // The information header with its colour table, copied into 4-byte aligned words, and the
  // pixel rows; both empty when the headers do not describe bits within the image.
  std::vector<DWORD> GetBitmapInfoBlock() const;
  const BYTE* GetBits() const;
  // Draws the image in the system colours into a new screen-compatible bitmap of
  // GetBitmapSize attached to bitmap; fullTable maps the whole colour table of 8 bits or fewer,
  // else the first 16 entries.
  BOOL FillSysColorBitmap(CBitmap& bitmap, BOOL fullTable) const;

  // Store: the image bytes. Load: a file header, then as many bytes as it announces, bounded by
  // the archive's file; raises CArchiveException for a damaged image.
  void Serialize(CArchive& ar) override;

  // Whether data is a BMP file image whose headers fit its size.
  static bool IsBmpImage(const BYTE* data, size_t size);

 private:
  std::vector<BYTE> m_image;
  BOOL m_bShrink = FALSE;
  DWORD m_maxWidth = 0, m_maxHeight = 0;
};

// The copy of a bitmap's information header and colour table whose entries of black, grey,
// light grey and white are replaced by the button text, shadow, face and highlight colours. Each
// object owns its own block.
class CSysColorBitmapInfo {
 public:
  // fullTable: the whole table (8 bits per pixel or fewer); otherwise, or when that fails, the
  // 16-entry form in mode 0.
  CSysColorBitmapInfo(const BITMAPINFO* info, BOOL fullTable);
  virtual ~CSysColorBitmapInfo() = default;

  BITMAPINFO* GetBMInfoPtr() const {
    return m_block.empty() ? nullptr : reinterpret_cast<BITMAPINFO*>(const_cast<DWORD*>(m_block.data()));
  }
  void ClearInfoHeader();
  // The full table (2 to the bit count entries); FALSE above 8 bits per pixel.
  BOOL CreateSECSyscolorInfo(const BITMAPINFO* info);
  // 16 entries mapped; mode 0 by the table, mode 1 every table colour but black becomes white.
  // The block keeps the rest of the header's own colour table unmapped, so that a drawing reads
  // no entry beyond it.
  BOOL CreateMfcSyscolorInfo(const BITMAPINFO* info, int mode);

 private:
  BOOL CopyInfo(const BITMAPINFO* info, DWORD minimumEntries);
  std::vector<DWORD> m_block;
};
