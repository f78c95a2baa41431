/*
 * Keeps a bitmap as one block of BMP file bytes and moves it between resources, archives, storage
 * streams and base64 text. The resource, archive, stream and text loaders pass IsBmpImage before
 * m_image is replaced, so a failed load leaves the previous image in place. WriteToStg writes the
 * same raw bytes that Serialize stores, which lets ReadFromStg load them through Serialize. The
 * shrink flag is worked out from the width and height in the held header, so the image must be set
 * before SetShrinkParameter.
 */
#include "framework/controls/ZEBDib.h"

#include "framework/base/Base64.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

IMPLEMENT_SERIAL(ZEBDib, CObject, 1)

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr const char* kDefaultBitmapStream = "ToolbarBitmap";

// Little-endian: the bytes 36 04 00 00 give 0x436, which is 1078. The top byte is widened before
// its shift because 0x80 or more would otherwise reach the sign bit of int.
DWORD Dword(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

void PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

const char* BitmapStreamName(const char* name) { return name == nullptr || *name == '\0' ? kDefaultBitmapStream : name; }

}  // namespace

bool ZEBDib::IsBmpImage(const BYTE* data, size_t size) {
  if (data == nullptr || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const DWORD total = Dword(data + 2), bits = Dword(data + 10), info = Dword(data + 14);
  // The bound on info is tested before kFileHeader + info is formed, so that sum stays within
  // size. The total must match exactly: trailing bytes are refused as well as missing ones.
  return total == size && info >= kInfoHeader && info <= size - kFileHeader && bits >= kFileHeader + info &&
         bits <= size;
}

BOOL ZEBDib::SetImage(const BYTE* data, size_t size) {
  if (!IsBmpImage(data, size)) return FALSE;
  m_image.assign(data, data + size);
  return TRUE;
}

BOOL ZEBDib::LoadBitmapResource(HMODULE module, LPCSTR name) {
  HRSRC found = FindResource(module, name, RT_BITMAP);
  if (found == nullptr) return FALSE;
  const auto* bits = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  if (bits == nullptr || size < kInfoHeader) return FALSE;
  // The bits follow the information header and the colour table.
  const DWORD info = Dword(bits), bitCount = bits[14] | (bits[15] << 8), used = Dword(bits + 32);
  if (info < kInfoHeader || info > size) return FALSE;
  // A used count of 0 means the full table for up to 8 bits per pixel. With 8 bits and a 40-byte
  // header that is 256 entries of 4 bytes, so the bits start at 14 + 40 + 1024 = 1078.
  const DWORD colours = used != 0 ? used : (bitCount <= 8 ? (1u << bitCount) : 0);
  std::vector<BYTE> image(kFileHeader + size);
  image[0] = 'B';
  image[1] = 'M';
  PutDword(&image[2], static_cast<DWORD>(image.size()));
  PutDword(&image[10], static_cast<DWORD>(kFileHeader + info + 4ull * colours));
  std::copy(bits, bits + size, image.begin() + kFileHeader);
  return SetImage(image.data(), image.size());
}

void ZEBDib::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // No length is written in front, since bytes 2 to 5 of the image already hold it. An empty
    // image writes nothing.
    if (!m_image.empty()) ar.Write(m_image.data(), static_cast<UINT>(m_image.size()));
    return;
  }
  BYTE header[kFileHeader];
  if (ar.Read(header, sizeof header) != sizeof header || header[0] != 'B' || header[1] != 'M')
    throw CArchiveException(CArchiveException::badClass);
  const DWORD total = Dword(header + 2);
  // The announced size must fit into what the file holds at all before anything is allocated.
  const ULONGLONG available = ar.GetFile() != nullptr ? ar.GetFile()->GetLength() : 0;
  // An archive without a file has 0 available, so loading from it ends here. The length is that of
  // the whole file, not of what is left after the current position; the second read catches that
  // shortage.
  if (total < kFileHeader + kInfoHeader || total > available) throw CArchiveException(CArchiveException::endOfFile);
  std::vector<BYTE> image(total);
  std::copy(header, header + kFileHeader, image.begin());
  const UINT rest = static_cast<UINT>(total - kFileHeader);
  if (ar.Read(image.data() + kFileHeader, rest) != rest) throw CArchiveException(CArchiveException::endOfFile);
  if (!IsBmpImage(image.data(), image.size())) throw CArchiveException(CArchiveException::badClass);
  m_image = std::move(image);
}

BOOL ZEBDib::WriteToStg(IStorage* storage, const char* name) const {
  if (storage == nullptr || m_image.empty()) return FALSE;
  COleStreamFile file;
  if (!file.CreateStream(storage, BitmapStreamName(name))) return FALSE;
  try {
    file.Write(m_image.data(), static_cast<UINT>(m_image.size()));
    // Closing inside the try turns an exception raised by it into FALSE as well.
    file.Close();
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL ZEBDib::ReadFromStg(IStorage* storage, const char* name) {
  if (storage == nullptr) return FALSE;
  COleStreamFile file;
  if (!file.OpenStream(storage, BitmapStreamName(name), STGM_READ | STGM_SHARE_EXCLUSIVE)) return FALSE;
  try {
    // Declared after the file, the archive is destroyed before the stream it reads from.
    CArchive ar(&file, CArchive::load);
    Serialize(ar);
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL ZEBDib::GenerateBase64Stream(std::u16string& text) const {
  if (m_image.empty()) return FALSE;
  text = platform::Utf8ToUtf16(Base64Encode(m_image.data(), m_image.size()));
  return TRUE;
}

BOOL ZEBDib::ReadFromBase64Stream(const std::u16string& text) {
  const std::string narrow = platform::Utf16ToUtf8(text);
  std::vector<BYTE> data(Base64DecodedSize(narrow));
  size_t n = 0;
  if (data.empty() || !Base64Decode(narrow, data.data(), data.size(), &n)) return FALSE;
  // Passes the decoded count n, not the buffer size, because the size in the header must equal the
  // length exactly.
  return SetImage(data.data(), n);
}

BOOL ZEBDib::CopyZEBImage(const ZEBDib* other) {
  if (other == nullptr || !other->IsImageValid()) return FALSE;
  m_image = other->m_image;
  // Follows the image copy because the limits are compared with the dimensions in m_image.
  SetShrinkParameter(other->m_maxWidth, other->m_maxHeight);
  return TRUE;
}

void ZEBDib::SetShrinkParameter(DWORD maxWidth, DWORD maxHeight) {
  m_maxWidth = maxWidth;
  m_maxHeight = maxHeight;
  if (m_image.size() >= kFileHeader + kInfoHeader) {
    const DWORD width = Dword(&m_image[18]), height = Dword(&m_image[22]);
    // One exceeded limit is enough: a 32 by 16 image with limits of 16 and 16 sets the flag.
    m_bShrink = maxWidth < width || maxHeight < height;
  }
}
