// A device-independent bitmap held in its serialised form, a BMP file image (the 14-byte file
// header, the information header with its colour table, the pixel rows). Only the headers are
// checked: the sizes they give must lie within the data. Drawing comes with the window layer.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "platform/storage/Archive.h"

class ZEBDib : public CObject {
  DECLARE_SERIAL(ZEBDib)

 public:
  ZEBDib() = default;

  void ClearImage() { m_image.clear(); }
  BOOL IsImageValid() const { return !m_image.empty(); }
  const std::vector<BYTE>& GetImage() const { return m_image; }
  // Takes a BMP file image; FALSE (image unchanged) when its headers do not fit the data.
  BOOL SetImage(const BYTE* data, size_t size);
  // A BITMAP resource of the module (the 14-byte file header is added).
  BOOL LoadBitmapResource(HMODULE module, LPCSTR name);
  // The serialised image as the stream name (null or empty: "ToolbarBitmap") of the storage.
  BOOL ReadFromStg(IStorage* storage, const char* name);
  BOOL WriteToStg(IStorage* storage, const char* name) const;
  // The serialised image as base64 text; FALSE without an image or for text that does not
  // decode to an image.
  BOOL GenerateBase64Stream(std::u16string& text) const;
  BOOL ReadFromBase64Stream(const std::u16string& text);
  BOOL CopyZEBImage(const ZEBDib* other);
  void SetShrinkParameter(DWORD maxWidth, DWORD maxHeight);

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
