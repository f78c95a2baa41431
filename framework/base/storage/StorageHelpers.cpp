/*
 * Moves text between UTF-8 strings and null-terminated UTF-16 little-endian stream data, and
 * copies decoded text into fixed buffers.
 */
#include "framework/base/storage/StorageHelpers.h"

#include <cstring>

#include "platform/core/LittleEndian.h"

namespace storage_helpers {

HRESULT ReadWideText(IStream* stream, ULONG maxChars, std::u16string& text) {
  // Piece by piece up to the terminator, so a large maximum costs nothing.
  text.clear();
  BYTE piece[4096];
  for (ULONG left = maxChars; left > 0;) {
    // A maxChars of 3000 asks for 4096 bytes first, then for the remaining 952 characters as 1904
    // bytes.
    const ULONG want = left < sizeof piece / 2 ? left * 2 : ULONG(sizeof piece);
    ULONG got = 0;
    HRESULT hr = stream->Read(piece, want, &got);
    if (hr != S_OK) return hr;
    // An odd last byte is half a character and is dropped.
    for (ULONG i = 0; i + 1 < got; i += 2) {
      const char16_t c = platform::GetLE<char16_t>(piece + i);
      if (c == 0) return S_OK;
      text.push_back(c);
    }
    if (got < want) break;
    left -= want / 2;
  }
  return S_OK;
}

std::string WideTextBytes(const char* text) {
  const std::u16string wide = platform::Utf8ToUtf16(text ? text : "");
  // The extra zero unit is the terminator, so "ab" gives 6 bytes.
  std::string bytes((wide.size() + 1) * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) platform::PutLE(reinterpret_cast<BYTE*>(&bytes[2 * i]), wide[i]);
  return bytes;
}

void CopyTextCut(const std::u16string& text, char* buffer, size_t maxBytes) {
  const std::string utf8 = platform::Utf16ToUtf8(text);
  const size_t n = platform::Utf8FitLength(utf8, maxBytes);
  std::memcpy(buffer, utf8.data(), n);
  buffer[n] = '\0';
}

}  // namespace storage_helpers
