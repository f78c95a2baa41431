// BSTR allocation: a 32-bit byte length, the UTF-16 text, and a terminating null character.
#include <cstdlib>
#include <cstring>

#include "platform/com/Automation.h"
#include "platform/core/Text.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// The cap is checked before any size is summed, so the length stored in the 32-bit prefix and the
// block size built from it cannot wrap.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;  // keeps the prefix and terminator inside 32 bits

BSTR AllocBytes(const void* data, UINT byteLength) {
  if (byteLength > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  const uint32_t len = byteLength;
  std::memcpy(block, &len, kPrefix);
  if (data)
    std::memcpy(block + kPrefix, data, byteLength);
  else
    std::memset(block + kPrefix, 0, byteLength);
  // Three zero bytes cover a terminator at an even offset even after an odd length: 5 bytes of
  // data end inside the third 16-bit unit, byte 5 completes it, and bytes 6 and 7 form the null.
  std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR) + 1);  // odd byte lengths too
  return reinterpret_cast<BSTR>(block + kPrefix);
}

char* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }

}  // namespace

// A zero size still asks for one byte, so a null result means failure and not an empty block.
void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void* CoTaskMemRealloc(void* block, SIZE_T size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(platform::Utf16Length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Dividing the limit avoids overflow in the multiplication below: a length of 0x80000001 would
  // double to 2 in 32 bits and pass the check in AllocBytes.
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (!target) return FALSE;
  // The new string is built before the old one is freed, so text may point into *target, and a
  // failed allocation leaves *target as it was.
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  return SysReAllocStringLen(target, text, text ? static_cast<UINT>(platform::Utf16Length(text)) : 0);
}

void SysFreeString(BSTR text) {
  if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t len;
  std::memcpy(&len, BlockOf(text), kPrefix);
  return len;
}

// An odd trailing byte is dropped: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace platform {

BSTR AllocBstr(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(const OLECHAR* text) {
  if (!text) return {};
  return Utf16ToUtf8(std::u16string_view(text, Utf16Length(text)));
}

}  // namespace platform
