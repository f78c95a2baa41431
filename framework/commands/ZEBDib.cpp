/*
 * Keeps a picture as one run of bytes, a whole BMP file image, and reads its size and bit depth
 * from fixed offsets in it. Resources, archives, storage streams and base64 text are brought into
 * that form and checked by IsBmpImage before m_image is replaced, so a failed load leaves the
 * earlier picture in place. For drawing, CSysColorBitmapInfo maps a copy of the colour table and
 * the pixel rows are stretched into a new bitmap. SetShrinkParameter compares its limits with the
 * picture held at that moment, so it has to be called after loading.
 */
#include "framework/commands/ZEBDib.h"

#include <algorithm>
#include <cstring>

#include "framework/base/system/Base64.h"
#include "framework/commands/ImageReaders.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialogs.h"

IMPLEMENT_SERIAL(ZEBDib, CObject, 1)

namespace {

using platform::GetLE;
using platform::PutLE;

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr const char* kDefaultBitmapStream = "ToolbarBitmap";

const char* BitmapStreamName(const char* name) { return name == nullptr || *name == '\0' ? kDefaultBitmapStream : name; }

// The colour-table entries a header announces (at most 256).
DWORD DibTableEntries(const BITMAPINFOHEADER& h) {
  // A 4-bit picture with biClrUsed 0 gives 16 entries, a 24-bit one gives none. The cap of 256
  // also bounds what CopyInfo copies.
  const DWORD natural = h.biBitCount <= 8 ? (1u << h.biBitCount) : 0;
  return std::min<DWORD>(h.biClrUsed != 0 ? h.biClrUsed : natural, 256);
}

// The colour mapping table: a picture colour (as red, green, blue) and its system colour.
struct SysColorMapping {
  DWORD rgb;
  int sysColor;
};
constexpr SysColorMapping kSysColorMap[] = {
    {0x000000, COLOR_BTNTEXT}, {0x808080, COLOR_BTNSHADOW}, {0xC0C0C0, COLOR_BTNFACE}, {0xFFFFFF, COLOR_BTNHIGHLIGHT}};

void MapSysColor(RGBQUAD& entry, int mode) {
  const DWORD rgb = (static_cast<DWORD>(entry.rgbRed) << 16) | (entry.rgbGreen << 8) | entry.rgbBlue;
  for (const SysColorMapping& row : kSysColorMap) {
    if (row.rgb != rgb) continue;
    if (mode == 1) {
      // Black still matches its row, which ends the search, but the entry stays black.
      if (row.rgb != 0) entry.rgbRed = entry.rgbGreen = entry.rgbBlue = 0xFF;
    } else {
      // A COLORREF holds red in its low byte; the table holds blue first.
      const DWORD colour = GetSysColor(row.sysColor);
      // A colour of 0x00112233 gives red 0x33, green 0x22 and blue 0x11.
      entry.rgbRed = static_cast<BYTE>(colour & 0xFF);
      entry.rgbGreen = static_cast<BYTE>((colour >> 8) & 0xFF);
      entry.rgbBlue = static_cast<BYTE>((colour >> 16) & 0xFF);
    }
    return;
  }
}

}  // namespace

// The shortest image accepted has 54 bytes, the two headers alone. A 24-bit picture of 2 by 2
// passes with a total of 70, an information header of 40 and bits at 54, as each row takes 6 bytes
// padded to 8.
bool ZEBDib::IsBmpImage(const BYTE* data, size_t size) {
  if (data == nullptr || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const DWORD total = GetLE<DWORD>(data + 2), bits = GetLE<DWORD>(data + 10), info = GetLE<DWORD>(data + 14);
  // The total must match exactly, so trailing bytes are refused. info is bounded before it is
  // added to the file header's length, which keeps the sum from wrapping.
  return total == size && info >= kInfoHeader && info <= size - kFileHeader && bits >= kFileHeader + info &&
         bits <= size;
}

BOOL ZEBDib::SetImage(const BYTE* data, size_t size) {
  if (!IsBmpImage(data, size)) return FALSE;
  m_image.assign(data, data + size);
  return TRUE;
}

BOOL ZEBDib::LoadBitmapResource(HMODULE module, UINT id) { return LoadBitmapResource(module, MAKEINTRESOURCE(id)); }

BOOL ZEBDib::LoadBitmapResource(HMODULE module, LPCSTR name) {
  HRSRC found = FindResource(module, name, RT_BITMAP);
  if (found == nullptr) return FALSE;
  const auto* bits = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  if (bits == nullptr || size < kInfoHeader) return FALSE;
  // The bits follow the information header and the colour table.
  const DWORD info = GetLE<DWORD>(bits), bitCount = GetLE<WORD>(bits + 14), used = GetLE<DWORD>(bits + 32);
  if (info < kInfoHeader || info > size) return FALSE;
  const DWORD colours = used != 0 ? used : (bitCount <= 8 ? (1u << bitCount) : 0);
  // A bitmap resource begins with its information header, so 14 bytes are put in front; the
  // reserved fields stay zero.
  std::vector<BYTE> image(kFileHeader + size);
  image[0] = 'B';
  image[1] = 'M';
  PutLE<DWORD>(&image[2], static_cast<DWORD>(image.size()));
  // A 4-bit picture with a 40-byte header and no colour count gives 14 + 40 + 64 = 118.
  PutLE<DWORD>(&image[10], static_cast<DWORD>(kFileHeader + info + 4ull * colours));
  std::copy(bits, bits + size, image.begin() + kFileHeader);
  return SetImage(image.data(), image.size());
}

// Loading fills a local vector and moves it into m_image as the last step, so an exception on the
// way leaves the held picture untouched. Storing without a picture writes nothing.
void ZEBDib::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    if (!m_image.empty()) ar.Write(m_image.data(), static_cast<UINT>(m_image.size()));
    return;
  }
  BYTE header[kFileHeader];
  if (ar.Read(header, sizeof header) != sizeof header || header[0] != 'B' || header[1] != 'M')
    throw CArchiveException(CArchiveException::badClass);
  const DWORD total = GetLE<DWORD>(header + 2);
  // The announced size must fit into what the file holds at all before anything is allocated.
  const ULONGLONG available = ar.GetFile() != nullptr ? ar.GetFile()->GetLength() : 0;
  // An archive without a file counts as 0 bytes, so loading from one ends in this exception.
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
    file.Close();
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL ZEBDib::ReadFromStg(IStorage* storage, const char* name) {
  if (storage == nullptr) return FALSE;
  COleStreamFile file;
  // Streams of a compound file have to be opened for exclusive access.
  if (!file.OpenStream(storage, BitmapStreamName(name), STGM_READ | STGM_SHARE_EXCLUSIVE)) return FALSE;
  try {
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

BSTR ZEBDib::GenerateBase64Stream() const {
  std::u16string text;
  if (!GenerateBase64Stream(text)) return nullptr;
  return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
}

BOOL ZEBDib::ReadFromBase64Stream(const char* text) {
  return text != nullptr ? ReadFromBase64Stream(platform::Utf8ToUtf16(text)) : FALSE;
}

BOOL ZEBDib::ReadFromBase64Stream(const std::u16string& text) {
  const std::string narrow = platform::Utf16ToUtf8(text);
  std::vector<BYTE> data(Base64DecodedSize(narrow));
  size_t n = 0;
  if (data.empty() || !Base64Decode(narrow, data.data(), data.size(), &n)) return FALSE;
  // n is the number of bytes really decoded. It is passed instead of the buffer's size because the
  // total in the file header must equal it.
  return SetImage(data.data(), n);
}

BOOL ZEBDib::CopyZEBImage(const ZEBDib* other) {
  if (other == nullptr || !other->IsImageValid()) return FALSE;
  m_image = other->m_image;
  SetShrinkParameter(other->m_maxWidth, other->m_maxHeight);
  return TRUE;
}

// One side over its limit is enough: limits of 32 by 32 shrink a picture of 48 by 16. Without a
// picture the limits are stored and the flag keeps its value.
void ZEBDib::SetShrinkParameter(DWORD maxWidth, DWORD maxHeight) {
  m_maxWidth = maxWidth;
  m_maxHeight = maxHeight;
  if (IsImageValid()) {
    const LONG width = GetWidth(), height = GetHeight();
    m_bShrink = static_cast<LONGLONG>(maxWidth) < width || static_cast<LONGLONG>(maxHeight) < height;
  }
}

CSize ZEBDib::GetBitmapSize() const {
  // The limits are used as they are, without keeping proportions, so a picture of 48 by 16 limited
  // to 32 by 32 is drawn at 32 by 32.
  if (m_bShrink) return CSize(static_cast<LONG>(m_maxWidth), static_cast<LONG>(m_maxHeight));
  return CSize(GetWidth(), GetHeight());
}

// The width lies at offset 4 of the information header, behind the 14 bytes of the file header.
// Height and bit count follow the same sum at 22 and 28.
LONG ZEBDib::GetWidth() const { return IsImageValid() ? static_cast<LONG>(GetLE<DWORD>(&m_image[18])) : 0; }

LONG ZEBDib::GetHeight() const {
  if (!IsImageValid()) return 0;
  const auto height = static_cast<LONG>(GetLE<DWORD>(&m_image[22]));
  // A negative height marks rows stored top down, so -16 answers 16. INT32_MIN has no positive
  // counterpart and answers 0.
  return height == INT32_MIN ? 0 : (height < 0 ? -height : height);
}

WORD ZEBDib::GetBitCount() const { return IsImageValid() ? GetLE<WORD>(&m_image[28]) : 0; }

// The header starts at byte 14 of the image, no multiple of 4, so it is copied into DWORDs before
// being read as a BITMAPINFO. The size is rounded up to whole words.
std::vector<DWORD> ZEBDib::GetBitmapInfoBlock() const {
  imagefile::BmpLayout parts;
  if (!imagefile::LocateBmp(m_image.data(), m_image.size(), &parts)) return {};
  std::vector<DWORD> block((parts.infoSize + 3) / 4);
  std::memcpy(block.data(), m_image.data() + kFileHeader, parts.infoSize);
  return block;
}

// The pointer leads into m_image and holds only until the image is changed or cleared.
const BYTE* ZEBDib::GetBits() const {
  imagefile::BmpLayout parts;
  return imagefile::LocateBmp(m_image.data(), m_image.size(), &parts) ? m_image.data() + parts.bitsOffset : nullptr;
}

BOOL ZEBDib::FillSysColorBitmap(CBitmap& bitmap, BOOL fullTable) const {
  const std::vector<DWORD> block = GetBitmapInfoBlock();
  const BYTE* bits = GetBits();
  if (block.empty() || bits == nullptr) return FALSE;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(block.data());
  CSysColorBitmapInfo mapped(info, fullTable);
  if (mapped.GetBMInfoPtr() == nullptr) return FALSE;
  const CSize size = GetBitmapSize();
  HDC screen = ::GetWindowDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  // Made for the screen, since a new memory DC has a monochrome bitmap selected and a bitmap
  // compatible with it would be monochrome too.
  HBITMAP created = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
  BOOL result = FALSE;
  if (memory != nullptr && created != nullptr) {
    // The caller's old bitmap is given up only once its replacement exists. Attach passes the
    // handle on, and clearing created keeps the clean-up below from deleting it.
    bitmap.DeleteObject();
    bitmap.Attach(created);
    created = nullptr;
    HGDIOBJ previous = ::SelectObject(memory, bitmap.m_hObject);
    result = ::StretchDIBits(memory, 0, 0, size.cx, size.cy, 0, 0, GetWidth(), GetHeight(), bits, mapped.GetBMInfoPtr(),
                             DIB_RGB_COLORS, SRCCOPY) != 0;
    ::SelectObject(memory, previous);
  }
  if (created != nullptr) ::DeleteObject(created);
  if (memory != nullptr) ::DeleteDC(memory);
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return result;
}

// ---- CSysColorBitmapInfo ----

CSysColorBitmapInfo::CSysColorBitmapInfo(const BITMAPINFO* info, BOOL fullTable) {
  if (!fullTable || !CreateSECSyscolorInfo(info)) CreateMfcSyscolorInfo(info, 0);
}

void CSysColorBitmapInfo::ClearInfoHeader() { m_block.clear(); }

// The block is cleared first, so after a refusal GetBMInfoPtr answers null. The entries announced
// by the header must follow it in the caller's memory, because they are read from there.
BOOL CSysColorBitmapInfo::CopyInfo(const BITMAPINFO* info, DWORD minimumEntries) {
  ClearInfoHeader();
  if (info == nullptr) return FALSE;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < kInfoHeader || h.biSize > 124 || h.biSize % 4 != 0) return FALSE;
  // Only the header's own colour table is read; entries beyond it stay zero.
  const DWORD own = DibTableEntries(h);
  const DWORD entries = std::max(own, minimumEntries);
  // An 8-bit picture with a 40-byte header, 20 colours used and a minimum of 256 gets 10 + 256
  // words, the last 236 of them zero.
  m_block.assign(h.biSize / 4 + entries, 0);
  std::memcpy(m_block.data(), info, h.biSize);
  std::memcpy(m_block.data() + h.biSize / 4, reinterpret_cast<const BYTE*>(info) + h.biSize, own * sizeof(RGBQUAD));
  return TRUE;
}

BOOL CSysColorBitmapInfo::CreateSECSyscolorInfo(const BITMAPINFO* info) {
  if (info == nullptr || info->bmiHeader.biBitCount > 8) return FALSE;
  const DWORD entries = 1u << info->bmiHeader.biBitCount;
  if (!CopyInfo(info, entries)) return FALSE;
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(m_block.data() + GetBMInfoPtr()->bmiHeader.biSize / 4);
  for (DWORD i = 0; i < entries; ++i) MapSysColor(table[i], 0);
  return TRUE;
}

BOOL CSysColorBitmapInfo::CreateMfcSyscolorInfo(const BITMAPINFO* info, int mode) {
  // The minimum of 16 keeps the loop below inside the block, even for a 1-bit picture with 2
  // colours of its own.
  if (!CopyInfo(info, 16)) return FALSE;
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(m_block.data() + GetBMInfoPtr()->bmiHeader.biSize / 4);
  for (DWORD i = 0; i < 16; ++i) MapSysColor(table[i], mode);
  return TRUE;
}
